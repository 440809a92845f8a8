// CShader: parsing (facts recorded per instruction), validation of each instruction against the
// declarations and the IR version, and the PreCompile / PostCompile steps around the compiler.
#include "GHAL3D/shader/Shader.h"

namespace GHAL3D
{
namespace
{
// Both ends are included.
bool InRange(unsigned op, unsigned first, unsigned last)
{
    return op >= first && op <= last;
}
} // namespace

// Finds the instructions, then reads, parses and validates them one at a time in stream order, and
// checks the shader as a whole last. The first failure ends the run and is returned, and facts
// already recorded in the block stay there.
RETVAL CShader::PreCompile()
{
    CShaderInstructionList* list = B().pInstructions;
    if (list == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    RETVAL r = list->FindInstructionPointers();
    if (!Succeeded(r))
    {
        return r;
    }
    m_pBlock->InstructionCount = list->GetInstructionCount();
    // One object is reused for every instruction, so nothing may keep a reference into it beyond
    // its own pass through the loop.
    CShaderInstruction ins;
    for (unsigned i = 0; i < list->GetInstructionCount(); ++i)
    {
        // An entry without a pointer is neither parsed nor validated, though it still counts in
        // InstructionCount.
        if (list->GetInstructionPointer(i) == nullptr)
        {
            continue;
        }
        r = list->ReadInstruction(i, ins);
        if (Succeeded(r))
        {
            // Parsing comes before validation on purpose: it can declare sampler slots that
            // ValidateInstruction then looks up.
            r = ParseInstruction(ins);
        }
        if (Succeeded(r))
        {
            r = ValidateInstruction(ins);
        }
        if (!Succeeded(r))
        {
            return r;
        }
    }
    // Reached only when every instruction that was read has passed.
    return ValidateShader();
}

// The shader is marked compiled only after Compress succeeds. On failure the flag keeps its
// earlier value and the error is returned.
RETVAL CShader::PostCompile()
{
    const RETVAL r = Compress();
    if (Succeeded(r) && m_pBlock != nullptr)
    {
        m_pBlock->Compiled = true;
    }
    return r;
}

// Records what an instruction uses and judges nothing, so it returns success on every path. The
// depth counters and the subroutine state carry over from call to call, so instructions must
// arrive in stream order and once each.
RETVAL CShader::ParseInstruction(const CShaderInstruction& ins)
{
    if (m_pBlock == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    SShaderPrivateBlock& b = *m_pBlock;
    const unsigned op = ins.GetOpcode();
    if (op == SHADER_OPCODE_LD_RAW || op == SHADER_OPCODE_LD_STRUCTURED)
    {
        b.HasRawOrStructuredLoads = true;
    }
    if (ins.GetHeader().IsPredicated())
    {
        b.HasPredicatedInstructions = true;
    }
    // A plain RET is left out, so a straight-line shader that ends in one is not marked as having
    // flow control. The conditional RETC does count.
    if (InRange(op, 102, 132) && op != SHADER_OPCODE_RET)
    {
        b.HasFlowControl = true;
    }
    switch (op)
    {
    // The IF forms (102 to 105) and SWITCH (120) share one counter, so a switch inside an if gives
    // a depth of 2. ELSE leaves it alone, since it neither opens nor closes a block.
    case 102:
    case 103:
    case 104:
    case 105:
    case 120:
        ++b.IfDepth;
        break;
    case 107:
    case 123:
        --b.IfDepth;
        break;
    // LOOP, WHILE, DO and FOR share the second counter, and each has its closing opcode in the
    // group below.
    case 108:
    case 124:
    case 126:
    case 128:
        ++b.LoopDepth;
        break;
    case 109:
    case 125:
    case 127:
    case 129:
        --b.LoopDepth;
        break;
    case 115:
    case 116:
        b.HasCalls = true;
        break;
    case 117:
        b.InsideSubroutine = true;
        break;
    case 118:
    case 119:
        b.InsideSubroutine = false;
        break;
    default:
        break;
    }

    // Opcodes in the gaps, such as RESINFO (149) and LD_MS (154), are not included, so they add
    // nothing to the sampler sets.
    const bool sampling =
        InRange(op, 134, 147) || op == 155 || op == 156 || op == 199 || op == 200 || op == 201;
    if (sampling)
    {
        // Opcodes 200 and 201 have one more operand ahead of the resource: resource and sampler
        // are sources 2 and 3 there, and 1 and 2 in the others.
        const unsigned resourceSlot = (op == 200 || op == 201) ? 2 : 1;
        const unsigned samplerSlot = resourceSlot + 1;
        const SShaderSourceRegisterToken& res = ins.GetSourceRegister(resourceSlot);
        unsigned type;
        if (res.HasIndirectRegister())
        {
            // With an indirect register the token's number does not settle which resource is read,
            // so the type comes from the instruction instead of the declaration.
            type = ins.GetResourceType();
        }
        else
        {
            // Without a resource set the type is 0 (none), which matches neither the cube test nor
            // the 1D to 3D test below.
            type = b.pResources ? b.pResources->GetRecord(res.GetRegister()).GetResourceType() : 0;
        }
        const unsigned sampler = ins.GetSourceRegister(samplerSlot).GetRegister();
        // The sampler sets are filled only for slots 0 to 15. The rest of the instruction is still
        // recorded.
        if (sampler <= 15)
        {
            if (type == SHADER_RESOURCE_CUBE || type == SHADER_RESOURCE_CUBE_ARRAY)
            {
                b.pCubeSamplers->Set(sampler);
            }
            // 1D, 1D array, 2D, 2D array and 3D. Buffers (1) and cubes (7 and 8) fall outside. The
            // sets do not exclude each other: a sampler used with a cube and later with a 2D
            // texture ends up in both.
            if (type >= 2 && type <= 6)
            {
                b.p1D3DSamplers->Set(sampler);
            }
            // Sampling with a bias (135) or an explicit level (137) sets this, while SAMPLE_D
            // (136) does not.
            if (op == 135 || op == 137)
            {
                b.HasLODSampling = true;
            }
            // One instruction puts its sampler in either the comparison set or the plain set, but
            // two instructions sharing a sampler can put it in both.
            if (InRange(op, 139, 143) || op == 146 || op == 147 || op == 199 || op == 201)
            {
                b.pComparisonSamplers->Set(sampler);
            }
            else
            {
                b.pPlainSamplers->Set(sampler);
            }
        }
    }

    for (unsigned s = 0; s < ins.GetSourceCount(); ++s)
    {
        const SShaderSourceRegisterToken& t = ins.GetSourceRegister(s);
        const unsigned f = t.GetFile();
        if (f == SHADER_FILE_IMMEDIATE)
        {
            continue; // immediates carry no indexing words
        }
        if (t.HasAccessRegister())
        {
            const SShaderSourceRegisterToken& a = ins.GetSourceAccessRegister(s);
            if (f == SHADER_FILE_TEMPORARY)
            {
                b.TemporariesIndexedByRegister = true;
            }
            // This looks at the indexing register, not at the operand: a constant buffer indexed
            // by a temporary that has its own offset sets the flag too.
            if (a.HasOwnOffset() && a.GetFile() == SHADER_FILE_TEMPORARY)
            {
                b.TemporariesIndexedWithOffset = true;
            }
            if (f == SHADER_FILE_CONSTANT_BUFFER)
            {
                b.HasIndexedConstantBuffer = true;
            }
        }
        if (t.HasIndirectRegister())
        {
            const SShaderSourceRegisterToken& x = ins.GetSourceIndirectRegister(s);
            if (f == SHADER_FILE_TEMPORARY)
            {
                b.TemporariesIndexedByRegister = true;
            }
            if (x.GetFile() == SHADER_FILE_TEMPORARY && x.HasOwnOffset())
            {
                b.TemporariesIndexedWithOffset = true;
            }
            if (f == SHADER_FILE_RESOURCE)
            {
                b.HasIndexedResource = true;
            }
            if (f == SHADER_FILE_SAMPLER)
            {
                b.HasIndexedSampler = true;
                // An indexed sampler may reach a slot not known here, so each of the 16 slots is
                // declared. Slots already declared are skipped and keep their declaration. A later
                // direct use of one of these slots then passes validation.
                for (unsigned k = 0; k < 16; ++k)
                {
                    if (b.pSamplers && !b.pSamplers->IsDeclared(k))
                    {
                        b.pSamplers->Declare(k);
                    }
                }
            }
        }
        // Covers a temporary whose own token carries an offset, with or without an indexing
        // register.
        if (t.HasIndirectOffset() && f == SHADER_FILE_TEMPORARY)
        {
            b.TemporariesIndexedWithOffset = true;
        }
    }
    for (unsigned d = 0; d < ins.GetDestinationCount(); ++d)
    {
        const SShaderDestinationRegisterToken& t = ins.GetDestinationRegister(d);
        // Only temporaries matter for the facts gathered here, so writes to other files are passed
        // over.
        if (t.GetFile() != SHADER_FILE_TEMPORARY)
        {
            continue;
        }
        if (t.HasIndirectRegister())
        {
            b.TemporariesIndexedByRegister = true;
            // The indexing register of a destination is read, not written, so it is described by a
            // source token.
            const SShaderSourceRegisterToken& x = ins.GetDestinationIndirectRegister(d);
            if (x.GetFile() == SHADER_FILE_TEMPORARY && x.HasOwnOffset())
            {
                b.TemporariesIndexedWithOffset = true;
            }
        }
        if (t.HasIndirectOffset())
        {
            b.TemporariesIndexedWithOffset = true;
        }
    }
    return RETVAL_SUCCESS;
}

// Checks the opcode against the version, then each destination, then each source, and returns at
// the first failure. It only reads the block, so the declarations must be in place beforehand.
RETVAL CShader::ValidateInstruction(const CShaderInstruction& ins)
{
    const unsigned op = ins.GetOpcode();
    const unsigned v = m_Version;
    const SShaderPrivateBlock& b = B();
    // The bound on the opcode must stay first, because it protects the table lookup after it. The
    // cast keeps the version comparison signed, like the table entries.
    if (op >= kShaderOpcodeCount || g_cShaderOpcodeCaps[op] > int32_t(v) || v > 3)
    {
        return RETVAL_FAILURE;
    }
    if (v == 0)
    {
        const unsigned cmp = ins.GetHeader().GetComparison();
        // Version 0 has no MOVCND, no opcode from 102 to 132 (which includes RET), no plain
        // DISCARD and no predication.
        if (op == 5 || InRange(op, 102, 132) || op == 165 || ins.GetHeader().IsPredicated())
        {
            return RETVAL_FAILURE;
        }
        // Of the three conditional moves only MOVC with GE passes. IMOVC and UMOVC fail whatever
        // their comparison.
        if (InRange(op, 2, 4) && !(op == 2 && cmp == SHADER_COMPARISON_GE))
        {
            return RETVAL_FAILURE;
        }
        if (InRange(op, 98, 100))
        {
            return RETVAL_FAILURE;
        }
        // DISCARD_CMP with LT is the one form of 162 to 164 that version 0 accepts.
        if (InRange(op, 162, 164) && !(op == 162 && cmp == SHADER_COMPARISON_LT))
        {
            return RETVAL_FAILURE;
        }
    }

    // File 1: a declared temporary, or, indexed, a declared indexed temporary array (version 1 on).
    auto temporaryOk = [&](unsigned reg, bool indexed)
    {
        // For an indexed temporary `reg` is the number of the array, so it is looked up in the
        // other set and the offset plays no part.
        if (!indexed)
        {
            return b.pTemporaries != nullptr && b.pTemporaries->IsDeclared(reg);
        }
        return v > 0 && b.pIndexedTemporaryArrays != nullptr && b.pIndexedTemporaryArrays->IsDeclared(reg);
    };
    // Files 2 and 3: indexed through a register needs the set's has-indexed flag; otherwise the
    // register number plus the indirect offset must be declared.
    auto ioOk = [&](const CShaderDecl* set, bool hasIndexed, unsigned reg, bool byRegister, int64_t offset)
    {
        if (set == nullptr)
        {
            return false;
        }
        if (byRegister)
        {
            // The register's value is not known at this point, so the single slot cannot be
            // checked and the set's flag decides instead.
            return v > 0 && hasIndexed;
        }
        // A stream can carry any 64-bit offset: bound it before adding so the sum cannot overflow.
        if (offset < -0xFFFFFFFFll || offset > 0xFFFFFFFFll)
        {
            return false;
        }
        // Register 3 with offset 2 needs slot 5 to be declared, while offset -4 gives -1 and
        // fails. The upper bound keeps the cast to unsigned from wrapping to a low slot.
        const int64_t r = int64_t(reg) + offset;
        return r >= 0 && r <= 0xFFFFFFFFll && set->IsDeclared(unsigned(r));
    };
    const bool inputsIndexed = b.pInputs != nullptr && b.pInputs->HasIndexed();
    const bool outputsIndexed = b.pOutputs != nullptr && b.pOutputs->HasIndexed();

    for (unsigned d = 0; d < ins.GetDestinationCount(); ++d)
    {
        const SShaderDestinationRegisterToken& t = ins.GetDestinationRegister(d);
        const unsigned reg = t.GetRegister();
        // Without an offset word this is 0, so the input and output check looks up the register
        // itself.
        const int64_t offset = t.HasIndirectOffset() ? ins.GetDestinationIndirectOffset(d) : 0;
        bool ok;
        switch (t.GetFile())
        {
        case SHADER_FILE_TEMPORARY:
            // An offset alone is enough to make this an access to an indexed array.
            ok = temporaryOk(reg, t.HasIndirectRegister() || t.HasIndirectOffset());
            break;
        case SHADER_FILE_INPUT:
            ok = ioOk(b.pInputs, inputsIndexed, reg, t.HasIndirectRegister(), offset);
            break;
        case SHADER_FILE_OUTPUT:
            ok = ioOk(b.pOutputs, outputsIndexed, reg, t.HasIndirectRegister(), offset);
            break;
        case SHADER_FILE_RESOURCE:
            ok = b.pResources != nullptr && b.pResources->IsDeclared(reg);
            break;
        case SHADER_FILE_PREDICATE:
            ok = v > 0;
            break;
        case SHADER_FILE_UAV:
            // UAVs need version 3 as well as a declaration. The same rule applies when one is a
            // source.
            ok = v >= 3 && b.pUAVs != nullptr && b.pUAVs->IsDeclared(reg);
            break;
        default:
            ok = false; // file 20: no TGSM slot is ever declared
            break;
        }
        if (!ok)
        {
            return RETVAL_FAILURE;
        }
    }

    for (unsigned s = 0; s < ins.GetSourceCount(); ++s)
    {
        const SShaderSourceRegisterToken& t = ins.GetSourceRegister(s);
        const unsigned reg = t.GetRegister();
        const unsigned f = t.GetFile();
        // Indexing bits are ignored for immediates, in line with ParseInstruction, which skips
        // them because no indexing words follow.
        const bool immediate = f == SHADER_FILE_IMMEDIATE;
        const int64_t offset = (!immediate && t.HasIndirectOffset()) ? ins.GetSourceIndirectOffset(s) : 0;
        const bool byRegister = !immediate && t.HasIndirectRegister();
        bool ok;
        switch (f)
        {
        case SHADER_FILE_TEMPORARY:
            ok = temporaryOk(reg, byRegister || t.HasIndirectOffset());
            break;
        case SHADER_FILE_INPUT:
            ok = ioOk(b.pInputs, inputsIndexed, reg, byRegister, offset);
            break;
        case SHADER_FILE_OUTPUT:
            ok = ioOk(b.pOutputs, outputsIndexed, reg, byRegister, offset);
            break;
        case SHADER_FILE_SAMPLER:
            // An indexed sampler or resource passes on the flag alone; only a direct one must name
            // a declared slot.
            ok = byRegister || (b.pSamplers != nullptr && b.pSamplers->IsDeclared(reg));
            break;
        case SHADER_FILE_RESOURCE:
            ok = byRegister || (b.pResources != nullptr && b.pResources->IsDeclared(reg));
            break;
        case SHADER_FILE_CONSTANT_BUFFER:
            // Constant buffers start at version 1. With an access register the buffer number is
            // not looked up.
            ok = v > 0 && (t.HasAccessRegister() ||
                           (b.pConstantBuffers != nullptr && b.pConstantBuffers->IsDeclared(reg)));
            break;
        case SHADER_FILE_CONSTANT_REGISTER:
            // Constant registers have no version limit, so they remain usable in version 0, where
            // constant buffers are refused.
            ok = b.pConstantRegisters != nullptr && b.pConstantRegisters->IsDeclared(reg);
            break;
        case SHADER_FILE_PREDICATE:
            ok = v > 0;
            break;
        case SHADER_FILE_IMMEDIATE:
            ok = true;
            break;
        case SHADER_FILE_PRIMITIVE_ID:
            ok = b.DeclaresPrimitiveID;
            break;
        case SHADER_FILE_SAMPLE_INFO:
            // Needs version 2 and a declared output 0, whatever register number the token holds.
            ok = v >= 2 && b.pOutputs != nullptr && b.pOutputs->IsDeclared(0);
            break;
        case SHADER_FILE_TESSELLATION_13:
        case SHADER_FILE_TESSELLATION_14:
            // `f` was read as a plain number, so it is cast back to the enumeration. The offset is
            // not passed on.
            ok = ValidateTessellationInput(SHADER_REGISTER_FILE(f), reg, byRegister);
            break;
        case SHADER_FILE_15:
        case SHADER_FILE_16:
        case SHADER_FILE_17:
        case SHADER_FILE_18:
        case SHADER_FILE_21:
        case SHADER_FILE_22:
        case SHADER_FILE_23:
        case SHADER_FILE_24:
            // These files depend only on the version; no declaration is looked up.
            ok = v >= 3;
            break;
        case SHADER_FILE_UAV:
            ok = v >= 3 && b.pUAVs != nullptr && b.pUAVs->IsDeclared(reg);
            break;
        case SHADER_FILE_GS_INSTANCE_ID:
            ok = v >= 3 && b.DeclaresInstancing;
            break;
        default:
            ok = false; // 0, 11, 20 (no TGSM slot) and above 25
            break;
        }
        if (!ok)
        {
            return RETVAL_FAILURE;
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

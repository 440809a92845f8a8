// CGen4ChannelParallelShaderDecomposer: the math router, the minimum/maximum entry and the unary SIMD
// lowering. A whole-register move with no
// modifier is a register copy; every other unary opcode loads its source, preloads a partly written
// destination, and becomes one channel-parallel instruction (math opcodes over the register width,
// bracketed by a join and a split), then the result is stored.
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"

#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"

namespace GHAL3D
{

namespace
{

constexpr uint32_t kLog2E = 0x3FB8AA3Bu; // log2(e)
constexpr uint32_t kLn2 = 0x3F317218u;   // ln(2)

uint32_t& RegSourceSlot(CGen4LIRInstruction& instruction, unsigned int source, unsigned int part = 0)
{
    return instruction.m_pSourceSlots[instruction.m_pSourceFirstSlot[instruction.RegSource(source)] + part];
}

uint32_t& RegDestSlot(CGen4LIRInstruction& instruction, unsigned int destination, unsigned int part = 0)
{
    return instruction.m_pDestSlots[instruction.m_pDestFirstSlot[instruction.RegDest(destination)] + part];
}

bool IsFullWrite(const CShaderInstruction& instruction)
{
    return !instruction.GetHeader().IsPredicated() &&
           instruction.GetDestinationRegister(0).GetWriteMask() == 0xFu;
}

// The unary opcodes: the channel-parallel opcode and whether it is a math opcode over the width.
bool UnaryForm(unsigned int opcode, GEN4_CPIL_OPCODE& out, bool& math)
{
    math = true;
    switch (opcode)
    {
    case SHADER_OPCODE_COS: out = GEN4_CPIL_FCOS; return true;
    case SHADER_OPCODE_EXP2:
    case SHADER_OPCODE_EXP: out = GEN4_CPIL_FEXP; return true;
    case SHADER_OPCODE_FRC: out = GEN4_CPIL_FFRC; return true;
    case SHADER_OPCODE_LOG2:
    case SHADER_OPCODE_LN: out = GEN4_CPIL_FLOG; return true;
    case SHADER_OPCODE_RCP: out = GEN4_CPIL_FRCP; return true;
    case SHADER_OPCODE_RSQ: out = GEN4_CPIL_FRSQ; return true;
    case SHADER_OPCODE_SIN: out = GEN4_CPIL_FSIN; return true;
    case SHADER_OPCODE_SQRT: out = GEN4_CPIL_FSQRT; return true;
    default: break;
    }
    math = false;
    switch (opcode)
    {
    case SHADER_OPCODE_MOV: out = GEN4_CPIL_FMOV; return true;
    case 67: out = GEN4_CPIL_IMOV; return true; // integer negation
    case SHADER_OPCODE_FTOI: out = GEN4_CPIL_FTOI; return true;
    case 86: out = GEN4_CPIL_FTOU; return true;
    case SHADER_OPCODE_ITOF: out = GEN4_CPIL_ITOF; return true;
    case SHADER_OPCODE_UTOF: out = GEN4_CPIL_UTOF; return true;
    case SHADER_OPCODE_NOT: out = GEN4_CPIL_NOT; return true;
    default: return false;
    }
}

} // namespace

RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeMathInstruction(const CShaderInstruction& instruction,
                                                                      CGen4LIRInstructionList* list)
{
    switch (instruction.GetOpcode())
    {
    case SHADER_OPCODE_ACOS:
    case 12:
    case SHADER_OPCODE_ATAN:
        return DecomposeInvTrigSIMDInstruction(instruction, list);
    case SHADER_OPCODE_COS:
    case SHADER_OPCODE_EXP2:
    case SHADER_OPCODE_EXP:
    case SHADER_OPCODE_LOG2:
    case SHADER_OPCODE_LN:
    case SHADER_OPCODE_RCP:
    case SHADER_OPCODE_RSQ:
    case SHADER_OPCODE_SIN:
    case SHADER_OPCODE_SQRT:
        return DecomposeUnarySIMDInstruction(instruction, list);
    case SHADER_OPCODE_POW:
        return DecomposeBinarySIMDInstruction(instruction, list);
    case SHADER_OPCODE_SCS:
        return DecomposeFSINCOSInstruction(instruction, list);
    case 50:
        return DecomposeUnaryTwoLValueInstruction(instruction, list);
    case 52:
        return DecomposeUnaryFTANInstruction(instruction, list);
    case SHADER_OPCODE_IDIV:
    case SHADER_OPCODE_UDIV:
        return DecomposeBinaryTwoLValueInstruction(instruction, list);
    default:
        return RETVAL_FAILURE;
    }
}

RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeMinMaxInstruction(const CShaderInstruction& instruction,
                                                                        CGen4LIRInstructionList* list)
{
    return DecomposeBinarySIMDInstruction(instruction, list);
}

RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeUnarySIMDInstruction(const CShaderInstruction& instruction,
                                                                           CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const unsigned int opcode = instruction.GetOpcode();
    GEN4_CPIL_OPCODE cpil = GEN4_CPIL_FMOV;
    bool math = false;
    if (!UnaryForm(opcode, cpil, math))
    {
        return RETVAL_FAILURE;
    }
    const SShaderDestinationRegisterToken& destination = instruction.GetDestinationRegister(0);
    const SShaderSourceRegisterToken& source = instruction.GetSourceRegister(0);
    const SShaderWriteMask mask = {uint8_t(destination.GetWriteMask())};
    const bool predicated = instruction.GetHeader().IsPredicated();
    const bool full = IsFullWrite(instruction);
    const unsigned int n = Width();

    RETVAL result = LoadSourceRegister(init, instruction, 0, mask, list);
    if (Succeeded(result) && !full)
    {
        result = LoadDestinationRegister(init, instruction, 0, list);
    }
    if (Succeeded(result) && predicated)
    {
        result = LoadPredicateRegister(init, instruction, 0, list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // A plain copy of the whole value.
    if (opcode == SHADER_OPCODE_MOV && full && !destination.GetSaturate() && !source.GetNegate() &&
        !source.GetAbsolute() && source.GetSwizzle().IsIdentity())
    {
        result = EmitCopy(init, D(0, 0), S(0, 0), list);
        return Succeeded(result) ? StoreDestinationRegister(init, instruction, 0, list, {0xF}) : result;
    }
    SGen4LIRInstructionFlags flags = init;
    if (instruction.GetHeader().GetInstructionFlag())
    {
        flags.Value |= SGen4LIRInstructionFlags::kFamily0;
    }
    if (opcode == SHADER_OPCODE_EXP)
    {
        // e^x = 2^(x log2 e): the source scaled in place.
        CGen4CPALUInstruction* scale = nullptr;
        result = CGen4CPALUInstruction::Create(GetPlatform(), GEN4_CPIL_FMUL_I, GetExecutionSize(), n, false, scale);
        if (!Succeeded(result))
        {
            return result;
        }
        scale->m_Flags = flags;
        for (unsigned int p = 0; p < scale->m_pDestSize[scale->RegDest(0)]; ++p)
        {
            RegDestSlot(*scale, 0, p) = S(0, p);
        }
        RegSourceSlot(*scale, 0) = S(0, 0);
        scale->m_pImmediates[0] = kLog2E;
        result = AddToList(scale, list);
        if (!Succeeded(result))
        {
            return result;
        }
    }
    CGen4CPALUInstruction* alu = nullptr;
    result = math ? CreateMathInstruction(cpil, GetExecutionSize(), n, predicated, alu)
                  : CGen4CPALUInstruction::Create(GetPlatform(), cpil, GetExecutionSize(), 1, predicated, alu);
    if (!Succeeded(result) || alu == nullptr)
    {
        return Succeeded(result) ? RETVAL_FAILURE : result;
    }
    uint32_t pool[8] = {};
    for (unsigned int p = 0; p < n && p < 8; ++p)
    {
        pool[p] = D(0, p);
    }
    const bool bracket = math && n >= 2;
    if (bracket && !full)
    {
        result = EmitJoin(pool, pool, list);
        if (!Succeeded(result))
        {
            alu->Release();
            return result;
        }
    }
    alu->m_Flags = flags;
    RegSourceSlot(*alu, 0) = S(0, 0);
    alu->m_pSwizzle[alu->RegSource(0)] = source.GetSwizzle().Value;
    if (!IsIntegerSourceWorkaroundRequired(instruction, 0))
    {
        alu->SetSourceNegate(0, opcode == 67 ? !source.GetNegate() : source.GetNegate());
        alu->SetSourceAbsolute(0, source.GetAbsolute());
    }
    else if (opcode == 67)
    {
        // The loader applied the source's modifiers; the negation is the instruction's own.
        alu->SetSourceNegate(0, true);
    }
    for (unsigned int p = 0; p < alu->m_pDestSize[alu->RegDest(0)]; ++p)
    {
        RegDestSlot(*alu, 0, p) = D(0, p);
    }
    alu->m_pWriteMask[alu->RegDest(0)] = mask.Value;
    alu->SetDestinationSaturate(0, opcode != SHADER_OPCODE_LN && destination.GetSaturate());
    if (predicated)
    {
        const SShaderSourceRegisterToken& predicate = instruction.GetPredicateRegister();
        alu->SetPredicateInverse(predicate.GetNegate());
        alu->m_pSourceSlots[alu->m_pSourceFirstSlot[0]] = F(0);
        alu->m_pSwizzle[0] = predicate.GetSwizzle().Value;
    }
    result = AddToList(alu, list);
    if (Succeeded(result) && bracket)
    {
        result = EmitSplit(pool, pool, list);
    }
    if (Succeeded(result) && opcode == SHADER_OPCODE_LN)
    {
        // ln x = log2(x) ln 2, carrying the saturate.
        CGen4CPALUInstruction* scale = nullptr;
        result = CGen4CPALUInstruction::Create(GetPlatform(), GEN4_CPIL_FMUL_I, GetExecutionSize(), 1, predicated,
                                               scale);
        if (Succeeded(result))
        {
            scale->m_Flags = flags;
            RegDestSlot(*scale, 0) = D(0, 0);
            RegSourceSlot(*scale, 0) = D(0, 0);
            scale->m_pImmediates[0] = kLn2;
            scale->m_pWriteMask[scale->RegDest(0)] = mask.Value;
            scale->SetDestinationSaturate(0, destination.GetSaturate());
            if (predicated)
            {
                const SShaderSourceRegisterToken& predicate = instruction.GetPredicateRegister();
                scale->SetPredicateInverse(predicate.GetNegate());
                scale->m_pSourceSlots[scale->m_pSourceFirstSlot[0]] = F(0);
                scale->m_pSwizzle[0] = predicate.GetSwizzle().Value;
            }
            result = AddToList(scale, list);
        }
    }
    return Succeeded(result) ? StoreDestinationRegister(init, instruction, 0, list, {0xF}) : result;
}

} // namespace GHAL3D

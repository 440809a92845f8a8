// The setup kernel program's generated code: determinant inverse, barycentric constants, the
// flat-shading jump table, point sprites, working registers and the coefficients of every element
// pair with its URB write.
#include "GHAL3D/kernel/Gen4SetupKernelProgram.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Emits the code that turns a primitive's vertex blocks into plane coefficients in m2 to m4 and
// writes them to the URB, two vertex elements at a time. GenerateCoefficients drives it: it first
// adjusts the vertex data (provoking vertex or sprite corners), then takes each pair through
// SetupWorkingRegisters, the z and 1/w patch, the perspective multiply and EmitCoefficients. The
// steps share the element records, m_ElementCursor and the flag register, which several of them
// overwrite, so their order matters. The element list with its locations and defaults must be
// settled before this runs.
constexpr uint32_t kMathSharedFunction = 1;
constexpr uint32_t kBackFacingBit = 0x20000;

} // namespace

RETVAL CGen4SetupKernelProgram::AppendRaw(const SEUInstruction& instruction)
{
    return AddInstruction(&instruction, EU_INSTRUCTION_SIZE);
}

// Emits one eight-channel reciprocal of r1 into reg. Render cores 8 and 9 use the math opcode with
// the function in the instruction; the others send the operand to the math function through m1, so
// m1 must hold nothing live here.
RETVAL CGen4SetupKernelProgram::InvertDeterminant(uint32_t reg)
{
    CGen4EUInstructionEncoder_Align1* encoder = m_pLibrary->m_pAlign1Encoder;
    const bool gen6 = m_Platform.RenderCore == 8 || m_Platform.RenderCore == 9;
    encoder->Init();
    SEUInstruction& instruction = encoder->Instruction();
    instruction.Set(EUField::Opcode, gen6 ? EU_OPCODE_MATH : EU_OPCODE_SEND);
    instruction.Set(EUField::ExecSize, 3);
    instruction.Set(EUField::DstRegFile, EU_REGISTER_FILE_GRF);
    instruction.Set(EUField::DstType, EU_REGISTER_TYPE_F);
    instruction.Set(EUField::DstRegNum, reg);
    instruction.Set(EUField::DstHorzStride, 1);
    encoder->SetSrc(0, EU_REGISTER_FILE_GRF, 1, 0, EU_REGISTER_TYPE_F);
    if (gen6)
    {
        encoder->SetFunctionControl(EU_MATHBOX_FUNCTION_INV);
        encoder->SetSrc(1, EU_REGISTER_FILE_ARF, 0, 0, EU_REGISTER_TYPE_F);
    }
    else
    {
        encoder->SetMessageDstRegisterNumber(1);
        encoder->SetSharedFunctionID(kMathSharedFunction);
        instruction.Set(EUField::Src1RegFile, EU_REGISTER_FILE_IMM);
        instruction.Set(EUField::Src1Type, EU_REGISTER_TYPE_UD);
        instruction.DW[3] = m_pLibrary->m_pMessageDescriptorLibrary->Mathbox(
            1, 1, EU_MATHBOX_FUNCTION_INV, EU_MATHBOX_INTEGER_TYPE_UNSIGNED, EU_MATHBOX_PRECISION_FULL,
            EU_MATHBOX_SATURATE_CONTROL_NONE, EU_MATHBOX_DATA_TYPE_VECTOR);
    }
    return AppendRaw(instruction);
}

// Builds one constant register per vertex for the barycentric record. In the low four dwords b is
// all zero, b + 1 is (1/w1, 0, 1, 0) and b + 2 is (0, 1/w2, 0, 1), with the 1/w values from
// payload entries 10 and 12.
RETVAL CGen4SetupKernelProgram::GenerateBaryCoordinates()
{
    const uint32_t b = m_pLibrary->RegisterAllocator()->AllocateGRFRegisters(3);
    m_BarycentricRegister = b;
    RETVAL result = m_pLibrary->CopyImmediatePackedRestrictedFloatVector(Grf(b), 8, 0);
    if (Succeeded(result))
    {
        // Byte 0x30 is 1.0 in the packed float format and the lowest byte goes to dword 0, so this
        // reads 1, 0, 1, 0. It has to precede the copy, which replaces dword 0 only.
        result = m_pLibrary->CopyImmediatePackedRestrictedFloatVector(Grf(b + 1), 8, 0x00300030);
    }
    if (Succeeded(result))
    {
        result = m_pLibrary->Copy(Grf(b + 1, 0), m_Payload[10], 1, 0, 1, 0, EU_REGISTER_TYPE_F, 0, false);
    }
    if (Succeeded(result))
    {
        result = m_pLibrary->CopyImmediatePackedRestrictedFloatVector(Grf(b + 2), 8, 0x30003000);
    }
    if (Succeeded(result))
    {
        result = m_pLibrary->Copy(Grf(b + 2, 1), m_Payload[12], 1, 0, 1, 0, EU_REGISTER_TYPE_F, 0, false);
    }
    for (uint32_t e = 0; e < m_ElementCount; ++e)
    {
        if (m_Elements[e].Barycentric != 0)
        {
            // ElementSource adds the block number to this offset, so vertex 2 reads b + 2.
            m_Elements[e].RegisterOffset = b;
            m_Elements[e].SubRegister = 0;
            break;
        }
    }
    return result;
}

// Copies only the flat-shaded halves of block from over block to; the rest must keep its own
// values to be interpolated. It makes one Copy per register with a non-zero FlatCopyKind, the test
// CaluculateProvVtxInstructionsRequired counts with, and the jump distances rest on that match.
RETVAL CGen4SetupKernelProgram::CopyProvokingVertexRegisters(uint32_t from, uint32_t to, uint32_t activeCount,
                                                            uint32_t registersPerVertex)
{
    RETVAL result = RETVAL_SUCCESS;
    for (uint32_t r = 0; r < registersPerVertex && Succeeded(result); ++r)
    {
        const uint32_t kind = FlatCopyKind(r, activeCount);
        if (kind == 0)
        {
            continue;
        }
        const uint32_t src = m_FirstVertexRegister + from * registersPerVertex + r;
        const uint32_t dst = m_FirstVertexRegister + to * registersPerVertex + r;
        const uint32_t exec = kind == 3 ? 8 : 4, dword = kind == 2 ? 4 : 0;
        result = m_pLibrary->Copy(Grf(dst, dword), Grf(src, dword), exec, exec, exec, 1, EU_REGISTER_TYPE_F, 0,
                                  false);
    }
    return result;
}

// Selects the flat attributes' source at run time: a jump indexed by the provoking vertex lands in
// the case that copies this vertex over the others. With nothing flat, no code is emitted.
// Otherwise the scaled jump distance replaces the vertex number in payload entry 2, so later code
// can't read it there.
RETVAL CGen4SetupKernelProgram::CopyProvokingVertex(uint32_t vertexBlocks, uint32_t activeCount,
                                                    uint32_t registersPerVertex)
{
    const uint32_t n = CaluculateProvVtxInstructionsRequired(activeCount, registersPerVertex);
    if (n == 0)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t unit = m_pLibrary->KernelCapabilities().JumpCountUnit;
    // Instructions in one case with its closing jump. With n = 2 a triangle case is four copies
    // and a jump, so provoking vertex 2 jumps over 2 * 5 = 10; a line case has 3.
    const uint32_t caseLength = vertexBlocks == 3 ? 2 * n + 1 : n + 1;
    // mul (1) r1.1:ud r1.1:ud caseLength:ud, the provoking vertex scaled to its case.
    CGen4EUInstructionEncoder_Align1* encoder = m_pLibrary->m_pAlign1Encoder;
    encoder->Init();
    SEUInstruction& mul = encoder->Instruction();
    mul.Set(EUField::Opcode, EU_OPCODE_MUL);
    mul.Set(EUField::ExecSize, 0);
    mul.Set(EUField::DstRegFile, EU_REGISTER_FILE_GRF);
    mul.Set(EUField::DstType, EU_REGISTER_TYPE_UD);
    mul.Set(EUField::DstRegNum, m_Payload[2].RegisterNumber);
    mul.Set(EUField::DstSubReg, EUSubRegToBytes(m_Payload[2].SubRegister, EU_REGISTER_TYPE_UD));
    mul.Set(EUField::DstHorzStride, 1);
    encoder->SetSrc(0, EU_REGISTER_FILE_GRF, m_Payload[2].RegisterNumber, m_Payload[2].SubRegister,
                    EU_REGISTER_TYPE_UD);
    mul.Set(EUField::Src1RegFile, EU_REGISTER_FILE_IMM);
    mul.Set(EUField::Src1Type, EU_REGISTER_TYPE_UD);
    // The distance in the register needs JumpCountUnit applied here, while the skips below are
    // passed as plain instruction counts.
    mul.DW[3] = caseLength * unit;
    RETVAL result = AppendRaw(mul);
    if (Succeeded(result))
    {
        result = m_pLibrary->IndexedJump(m_Payload[2]);
    }
    if (vertexBlocks == 3)
    {
        const uint32_t cases[3][2] = {{1, 2}, {0, 2}, {0, 1}};
        // Distances from a case to the end of the table. With n = 2, case 0 skips 9 instructions
        // (5 of case 1, 4 of case 2) and case 1 skips 4. Case 2 falls through without a jump. An
        // instruction added to a case changes caseLength and both skips.
        const uint32_t skips[2] = {4 * n + 1, 2 * n};
        for (uint32_t c = 0; c < 3 && Succeeded(result); ++c)
        {
            result = CopyProvokingVertexRegisters(c, cases[c][0], activeCount, registersPerVertex);
            if (Succeeded(result))
            {
                result = CopyProvokingVertexRegisters(c, cases[c][1], activeCount, registersPerVertex);
            }
            if (Succeeded(result) && c < 2)
            {
                result = m_pLibrary->IndexedJump(skips[c]);
            }
        }
        return result;
    }
    if (Succeeded(result))
    {
        result = CopyProvokingVertexRegisters(0, 1, activeCount, registersPerVertex);
    }
    if (Succeeded(result))
    {
        result = m_pLibrary->IndexedJump(n);
    }
    if (Succeeded(result))
    {
        result = CopyProvokingVertexRegisters(1, 0, activeCount, registersPerVertex);
    }
    return result;
}

// Expands a point to three vertices for sprite coordinates. Block 0 is copied over blocks 1 and 2,
// so ordinary attributes have zero differences and stay constant, while replaced texture
// coordinates read a corner table. Blocks 1 and 2 need registers of their own, or the copies
// overwrite other data.
RETVAL CGen4SetupKernelProgram::PointSprites(uint32_t registersPerVertex, bool& sprites)
{
    sprites = m_pKey->SpriteCoordinateReplace != 0;
    if (!sprites)
    {
        return RETVAL_SUCCESS;
    }
    RETVAL result = RETVAL_SUCCESS;
    for (uint32_t i = 0; i < registersPerVertex && Succeeded(result); ++i)
    {
        const uint32_t v0 = m_FirstVertexRegister + i;
        result = m_pLibrary->Copy(Grf(v0 + registersPerVertex), Grf(v0), 8, 8, 8, 1, EU_REGISTER_TYPE_F, 0, false);
        if (Succeeded(result))
        {
            result = m_pLibrary->Copy(Grf(v0 + 2 * registersPerVertex), Grf(v0), 8, 8, 8, 1, EU_REGISTER_TYPE_F, 0,
                                      false);
        }
    }
    const uint32_t corners = m_pLibrary->RegisterAllocator()->AllocateGRFRegisters(6);
    // Two sets of corners as (u, v, 0, 1): first (0,0), (1,1), (0,1), then the same with v
    // replaced by 1 - v, (0,1), (1,0), (0,0). A set SpriteOrigin bit picks the second.
    const uint32_t values[6] = {0x30000000, 0x30003030, 0x30003000, 0x30003000, 0x30000030, 0x30000000};
    for (uint32_t c = 0; c < 6 && Succeeded(result); ++c)
    {
        result = m_pLibrary->CopyImmediatePackedRestrictedFloatVector(Grf(corners + c), 4, values[c]);
    }
    for (uint32_t e = 0; e < m_ElementCount; ++e)
    {
        SGen4SetupVertexElement& element = m_Elements[e];
        const uint32_t input = element.PixelInputIndex;
        const uint32_t u = element.UsageIndex;
        if (element.Barycentric != 0 || input >= 32 || m_pKey->InputUsage(input, 0) != 8 || u >= 16 ||
            ((m_pKey->SpriteCoordinateReplace >> u) & 1u) == 0)
        {
            continue;
        }
        element.ConstantSource = 1;
        element.PerVertexConstant = 1;
        element.Default = 0;
        element.SubRegister = 0;
        element.RegisterOffset = ((m_pKey->SpriteOrigin >> u) & 1u) != 0 ? corners + 3 : corners;
    }
    return result;
}

// Finds an element's register for one vertex. Constants use an absolute register, vertex data an
// offset into its block: with the first vertex register 4 and 3 registers per vertex, block 2 and
// offset 1 give 4 + 6 + 1 = 11.
SKernelProgramRegister CGen4SetupKernelProgram::ElementSource(const SGen4SetupVertexElement& element,
                                                              uint32_t block) const
{
    if (element.ConstantSource != 0)
    {
        return Grf(element.RegisterOffset + (element.PerVertexConstant != 0 ? block : 0), element.SubRegister);
    }
    return Grf(m_FirstVertexRegister + block * m_RegistersPerVertex + element.RegisterOffset, element.SubRegister);
}

// Chooses between front and back colour without a jump: the front is copied unconditionally, then
// the back overwrites it where the AND found the facing bit set. A constant colour has one
// version, so both copies read the same register. The flag register is changed on return.
RETVAL CGen4SetupKernelProgram::TwoSidedColorCopy(EKind kind, const SGen4SetupVertexElement& element,
                                                  uint32_t vertex, const SKernelProgramRegister& dst)
{
    const uint32_t block = kind == EKind::Point ? 0 : vertex;
    const SKernelProgramRegister front = ElementSource(element, block);
    SKernelProgramRegister back = front;
    if (element.ConstantSource == 0)
    {
        const uint32_t reg = element.FrontColor != 0 ? element.BackColorRegister : element.BackSecondaryRegister;
        const uint32_t sub =
            element.FrontColor != 0 ? element.BackColorSubRegister : element.BackSecondarySubRegister;
        back = Grf(m_FirstVertexRegister + block * m_RegistersPerVertex + reg, sub);
    }
    RETVAL result = m_pLibrary->AndRegisterImmediate(NULL_REGISTER, Grf(1, 0), kBackFacingBit, 4, 0, 1, 0,
                                                     EU_CONDITIONAL_MODIFIER_NZ, 0);
    if (Succeeded(result))
    {
        result = m_pLibrary->Copy(dst, front, 4, 4, 4, 1, EU_REGISTER_TYPE_F, 0, false);
    }
    if (Succeeded(result))
    {
        result = m_pLibrary->Copy(dst, back, 4, 4, 4, 1, EU_REGISTER_TYPE_F, 1, false);
    }
    return result;
}

// Gathers the next two elements of each vertex into one register, dwords 0 to 3 and 4 to 7, and
// reports the channels that hold data. With 5 elements the calls start at 0, 2 and 4 and give
// masks 0xFF, 0xFF and 0x0F. The cursor moves past all but the last pair, so the caller saves it
// first.
RETVAL CGen4SetupKernelProgram::SetupWorkingRegisters(EKind kind, const uint32_t* working, bool sprites,
                                                      uint32_t& mask)
{
    const uint32_t e = m_ElementCursor;
    const bool last = e + 2 >= m_ElementCount;
    const uint32_t halves = e + 1 < m_ElementCount ? 2 : 1;
    RETVAL result = RETVAL_SUCCESS;
    for (uint32_t v = 0; v < m_VertexBlocks && Succeeded(result); ++v)
    {
        for (uint32_t h = 0; h < halves && Succeeded(result); ++h)
        {
            const SGen4SetupVertexElement& element = m_Elements[e + h];
            const SKernelProgramRegister dst = Grf(working[v], 4 * h);
            const uint32_t input = element.PixelInputIndex;
            const uint32_t xUsage = input < 32 ? m_pKey->InputUsage(input, 0) : 0;
            if (m_pKey->TwoSidedColor() && element.Barycentric == 0 && (xUsage == 12 || xUsage == 13))
            {
                result = TwoSidedColorCopy(kind, element, v, dst);
                continue;
            }
            const uint32_t block = kind == EKind::Point && !sprites ? 0 : v;
            result = m_pLibrary->Copy(dst, ElementSource(element, block), 4, 4, 4, 1, EU_REGISTER_TYPE_F, 0, false);
        }
    }
    mask = last && halves == 1 ? 0x0F : 0xFF;
    if (!last)
    {
        m_ElementCursor += 2;
    }
    return result;
}

// Moves two neighbouring floats at once, so src must name z with 1/w in the next dword.
RETVAL CGen4SetupKernelProgram::CopyZInvW(const SKernelProgramRegister& dst, const SKernelProgramRegister& src)
{
    CGen4EUInstructionEncoder_Align1* encoder = m_pLibrary->m_pAlign1Encoder;
    encoder->Init();
    SEUInstruction& mov = encoder->Instruction();
    mov.Set(EUField::Opcode, EU_OPCODE_MOV);
    mov.Set(EUField::ExecSize, 1);
    mov.Set(EUField::DstRegFile, dst.RegisterFile);
    mov.Set(EUField::DstType, EU_REGISTER_TYPE_F);
    mov.Set(EUField::DstRegNum, dst.RegisterNumber);
    mov.Set(EUField::DstSubReg, EUSubRegToBytes(dst.SubRegister, EU_REGISTER_TYPE_F));
    mov.Set(EUField::DstHorzStride, 1);
    encoder->SetSrc(0, EU_REGISTER_FILE(src.RegisterFile), src.RegisterNumber, src.SubRegister, EU_REGISTER_TYPE_F);
    encoder->SetSrcRegion(0, 2, 2, 1);
    return AppendRaw(mov);
}

// Writes Cx, Cy and C0 for eight channels at once. For a triangle component of 2, 5 and 4, t1 is 3
// and t2 is 2; with P for payload entries, m2 is (3 * P6 + 2 * P5) * inverse, m3 is (2 * P3 + 3 *
// P4) * inverse and m4 is 2. Points take this path too, so anything but a line needs three working
// registers.
RETVAL CGen4SetupKernelProgram::EmitCoefficients(EKind kind, bool deltasOnly, uint32_t temporaries,
                                                 const uint32_t* working, const SKernelProgramRegister& inverse,
                                                 uint32_t p)
{
    const bool line = kind == EKind::Line;
    const SKernelProgramRegister t1 = Grf(temporaries), t2 = Grf(temporaries + 1), t3 = Grf(temporaries + 2);
    const SKernelProgramRegister w0 = Grf(working[0]), w1 = Grf(working[1]), w2 = Grf(working[2]);
    RETVAL result = RETVAL_SUCCESS;
    // Each instruction only while the previous one was appended.
    auto then = [&result](auto&& emit) {
        if (Succeeded(result))
        {
            result = emit();
        }
    };
    CGen4SetupKernelLibrary& l = *m_pLibrary;
    if (deltasOnly)
    {
        then([&] { return l.Subtract(Mrf(2), w1, w0, p); });
        then([&] {
            return line ? l.CopyImmediatePackedRestrictedFloatVector(Mrf(3), 8, 0) : l.Subtract(Mrf(3), w2, w0, p);
        });
    }
    else if (line)
    {
        // A line must not touch t3, since GenerateCoefficients allocates only two temporaries for
        // it.
        then([&] { return l.Subtract(t1, w1, w0, p); });
        then([&] { return l.ScalarMultiply(t2, t1, m_Payload[3], p); });
        then([&] { return l.ScalarMultiply(Mrf(2), t2, inverse, p); });
        then([&] { return l.ScalarMultiply(t2, t1, m_Payload[5], p); });
        then([&] { return l.ScalarMultiply(Mrf(3), t2, inverse, p); });
    }
    else
    {
        then([&] { return l.Subtract(t1, w1, w0, p); });
        then([&] { return l.Subtract(t2, w2, w0, p); });
        // The product sent to the null register stays in the accumulator, where the next
        // instruction adds to it. Nothing that writes the accumulator may come between the two;
        // the same holds for the Cy pair.
        then([&] { return l.ScalarMultiply(NULL_REGISTER, t1, m_Payload[6], p); });
        then([&] { return l.ScalarMultiplyAccumulate(t3, t2, m_Payload[5], p); });
        then([&] { return l.ScalarMultiply(Mrf(2), t3, inverse, p); });
        then([&] { return l.ScalarMultiply(NULL_REGISTER, t2, m_Payload[3], p); });
        then([&] { return l.ScalarMultiplyAccumulate(t3, t1, m_Payload[4], p); });
        then([&] { return l.ScalarMultiply(Mrf(3), t3, inverse, p); });
    }
    then([&] { return l.Copy(Mrf(4), w0, 8, 8, 8, 1, EU_REGISTER_TYPE_F, p, false); });
    return result;
}

// Needs m_ElementCursor at 0 on entry, because the pair count covers the list from its start. The
// position record is always in the list, so at least one pair is written.
RETVAL CGen4SetupKernelProgram::GenerateCoefficients(EKind kind, uint32_t registersPerVertex,
                                                     const SKernelProgramRegister& inverse)
{
    CGen4EURegisterAllocator* allocator = m_pLibrary->RegisterAllocator();
    const bool line = kind == EKind::Line;
    const uint32_t temporaries = allocator->AllocateGRFRegisters(line ? 2 : 3);
    uint32_t working[3] = {};
    working[0] = allocator->AllocateGRFRegisters(m_VertexBlocks);
    for (uint32_t v = 1; v < m_VertexBlocks; ++v)
    {
        working[v] = working[0] + v;
    }
    bool sprites = false;
    // Runs before the first pair is gathered, because both branches change vertex blocks in place
    // and PointSprites also redirects element records.
    RETVAL result = kind == EKind::Point
                        ? PointSprites(registersPerVertex, sprites)
                        : CopyProvokingVertex(m_VertexBlocks, ActiveElementCount(), registersPerVertex);
    const bool barycentric = m_pKey->BarycentricMode() != 0;
    const uint32_t stride = m_pLibrary->UrbWriteStride();
    const uint32_t pairs = (m_ElementCount + 1) / 2;
    uint32_t offset = 0;
    const SKernelProgramRegister inverseW[3] = {m_Payload[8], m_Payload[10], m_Payload[12]};
    for (uint32_t k = 0; k < pairs && Succeeded(result); ++k)
    {
        const uint32_t e = m_ElementCursor;
        uint32_t mask = 0;
        result = SetupWorkingRegisters(kind, working, sprites, mask);
        // In barycentric mode the first pair is the position and the barycentric record. It gets
        // full plane coefficients; later pairs get differences to vertex 0.
        const bool plain = barycentric && k == 0;
        const uint32_t predicate = mask == 0xFF || plain ? 0 : 1;
        if (Succeeded(result) && predicate != 0)
        {
            // Has to follow SetupWorkingRegisters, whose two-sided copy overwrites the flag
            // register.
            result = m_pLibrary->SetFlagRegister(0, 0, mask);
        }
        // z and 1/w of each vertex replace the position's z and w.
        const SGen4SetupVertexElement& first = m_Elements[e];
        const bool secondInUse = (mask & 0xF0u) != 0;
        uint32_t positionDword = 0xFFFFFFFF;
        if (plain || m_pKey->OutputUsage(first.VertexOutputIndex, 0) == 1)
        {
            positionDword = 2;
        }
        else if (secondInUse && m_pKey->OutputUsage(m_Elements[e + 1].VertexOutputIndex, 0) == 1)
        {
            positionDword = 6;
        }
        if (!barycentric || plain)
        {
            const bool pointDepth = kind == EKind::Point && !barycentric;
            for (uint32_t v = 0; v < m_VertexBlocks && Succeeded(result) && positionDword != 0xFFFFFFFF; ++v)
            {
                result = CopyZInvW(Grf(working[v], positionDword), pointDepth ? m_Payload[7] : m_Payload[7 + 2 * v]);
            }
        }
        if (!barycentric && Succeeded(result))
        {
            // An absent second element goes in as kNoPixelInput and adds no bits.
            const uint32_t perspective = PerspectiveCorrectionMask(
                first.VertexOutputIndex, first.PixelInputIndex, secondInUse ? m_Elements[e + 1].VertexOutputIndex : 0,
                secondInUse ? m_Elements[e + 1].PixelInputIndex : kNoPixelInput, mask);
            if (perspective != 0)
            {
                uint32_t mulPredicate = predicate;
                // With mask 0x0F and perspective 0x08 only w is multiplied, and the flag register
                // then gets 0x0F back for EmitCoefficients. With mask 0xFF and perspective 0x0F no
                // restore is needed, as the coefficient code runs unpredicated.
                if (perspective != mask && perspective != 0xFF)
                {
                    result = m_pLibrary->SetFlagRegister(0, 0, perspective);
                    mulPredicate = 1;
                }
                else if (perspective != mask)
                {
                    mulPredicate = 0;
                }
                for (uint32_t v = 0; v < m_VertexBlocks && Succeeded(result); ++v)
                {
                    result = m_pLibrary->ScalarMultiply(Grf(working[v]), Grf(working[v]), inverseW[v], mulPredicate);
                }
                if (Succeeded(result) && predicate != 0 && perspective != mask)
                {
                    result = m_pLibrary->SetFlagRegister(0, 0, mask);
                }
            }
        }
        if (Succeeded(result))
        {
            result = EmitCoefficients(kind, barycentric && !plain, temporaries, working, inverse,
                                      plain ? 0 : predicate);
        }
        if (Succeeded(result))
        {
            const bool lastPair = k + 1 == pairs;
            // Sends m2 to m4. Only the last pair raises the two flags, as its write ends the
            // thread.
            result = m_pLibrary->WriteUrb(3, lastPair, lastPair, offset);
        }
        offset += stride;
    }
    // One stride per pair: 5 elements make 3 pairs and a size of 3 * stride.
    m_URBAllocationSize = offset;
    return result;
}

} // namespace GHAL3D

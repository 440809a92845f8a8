// The generation 6 channel-parallel sampler instruction (see Gen6CPSampleInstruction.h).
#include "GHAL3D/lir/instructions/Gen6CPSampleInstruction.h"

#include "GHAL3D/lir/instructions/CPSampleEmission.h"

namespace GHAL3D
{

using namespace G4HDL;
using CPSample::CSampleEmitter;

namespace
{

// Marks a parameter that the opcode does not carry. The positions in use are small numbers, so all
// ones cannot be mistaken for one.
constexpr uint32_t kNoPosition = ~0u;

// The swizzle that broadcasts the component `swizzle` selects for channel c.
uint32_t Replicate(uint32_t swizzle, uint32_t c)
{
    // Multiplying a two-bit selector by 0x55 copies it into all four channel fields. With swizzle
    // 0xE4 and c = 2 the selector is 2 and the result is 0xAA.
    return ((swizzle >> (2 * c)) & 3) * 0x55;
}

} // namespace

// Another render core is refused before anything is allocated, with the out-of-memory code and a
// null out, so callers cannot tell the two causes apart from the result.
RETVAL CGen6CPSampleInstruction::Create(PLATFORM_STR platform, GEN4_CPIL_OPCODE opcode, unsigned int coordinates,
                                        bool array, unsigned int executionSize, unsigned int size,
                                        CGen6CPSampleInstruction*& out)
{
    out = nullptr;
    if (platform.RenderCore != GFXCORE_GEN6)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(new CGen6CPSampleInstruction(opcode, executionSize, coordinates, array),
                        [size](CGen6CPSampleInstruction& i) { return i.Initialize(size); }, out);
}

void CGen6CPSampleInstruction::Delete(CGen6CPSampleInstruction*& instruction)
{
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

// Initialize and Convert both use this table, which keeps the allocated sources and the emitted
// message in step. The header is the source right after the counted ones, at index `parameters`. A
// new opcode needs a row here and a case in the layout switch of Initialize. Without a row both
// outputs are left untouched.
bool CGen6CPSampleInstruction::Row(unsigned int& parameters, uint32_t& messageType) const
{
    switch (m_Opcode)
    {
    case GEN4_CPIL_LD:
        parameters = 1;
        messageType = 7;
        return true;
    case GEN4_CPIL_SAMPLE_L:
        parameters = 1;
        messageType = 2;
        return true;
    // Same message type as SAMPLE_L. The extra source is the level of detail in an operand of its
    // own instead of the fourth coordinate component.
    case GEN4_CPIL_SAMPLE_L_OPERAND:
        parameters = 2;
        messageType = 2;
        return true;
    case GEN4_CPIL_SAMPLE_C:
        parameters = 2;
        messageType = 6;
        return true;
    case GEN4_CPIL_SAMPLE_D:
        parameters = 3;
        messageType = 4;
        return true;
    case GEN4_CPIL_SAMPLE_C_L:
        parameters = 3;
        messageType = 6;
        return true;
    case GEN4_CPIL_RESINFO_UINT:
        parameters = 1;
        messageType = 10;
        return true;
    case GEN4_CPIL_LD_PARAMETER:
        parameters = 2;
        messageType = 7;
        return true;
    // No parameters at all: the header is source 0 and the message consists of it alone.
    case GEN4_CPIL_SAMPLEINFO:
    case GEN4_CPIL_SAMPLEINFO_COLOR0:
        parameters = 0;
        messageType = 11;
        return true;
    case GEN4_CPIL_SAMPLE_C_LW:
        parameters = 2;
        messageType = 6;
        return true;
    case GEN4_CPIL_GATHER4:
        parameters = 1;
        messageType = 8;
        return true;
    default:
        return false;
    }
}

// Chooses the payload layout for the opcode, then sizes the operands. An opcode without a row
// still gets a layout with just the header source, and the failure is reported only when Convert
// looks up the row again.
RETVAL CGen6CPSampleInstruction::Initialize(unsigned int size)
{
    m_Gen6MessageForm = 1;
    for (unsigned int p = 0; p < kParameters; ++p)
    {
        m_PayloadPosition[p] = kNoPosition;
        m_SourcePosition[p] = kNoPosition;
    }
    const auto at = [this](EParameter p, uint32_t payload, uint32_t source) {
        m_PayloadPosition[p] = payload;
        m_SourcePosition[p] = source;
    };
    unsigned int parameters = 0;
    uint32_t type = 0;
    if (!Row(parameters, type))
    {
        parameters = 0;
    }
    switch (m_Opcode)
    {
    case GEN4_CPIL_LD:
        m_PayloadRegisters = 1;
        // Position 3 on both sides: the level of detail is the fourth component of source 0 and
        // stays in the fourth channel of m(B+1), so the coordinate move normally carries it along.
        at(kLevelOfDetail, 3, 3);
        m_ReplicateLevelOfDetail = true;
        break;
    case GEN4_CPIL_SAMPLE_L:
        m_PayloadRegisters = 2;
        at(kLevelOfDetail, 4, 3);
        m_ReplicateLevelOfDetail = true;
        break;
    case GEN4_CPIL_SAMPLE_L_OPERAND:
        m_PayloadRegisters = 2;
        at(kLevelOfDetail, 4, 4);
        break;
    case GEN4_CPIL_SAMPLE_C:
        m_PayloadRegisters = 2;
        at(kReference, 4, 4);
        break;
    case GEN4_CPIL_SAMPLE_D:
        // Gradients need two values per coordinate, not counting the array index, at four values
        // to a register. Two coordinates give 4 values and one extra register, three give 6 values
        // and two extra registers.
        m_PayloadRegisters = m_CoordinateCount - (m_Array ? 1 : 0) >= 3 ? 3 : 2;
        break;
    case GEN4_CPIL_SAMPLE_C_L:
        m_PayloadRegisters = 2;
        at(kReference, 4, 4);
        // Payload 5 is the second channel of m(B+2), beside the reference in the first. Source
        // position 8 is the first channel of source 2.
        at(kLevelOfDetail, 5, 8);
        break;
    case GEN4_CPIL_RESINFO_UINT:
    case GEN4_CPIL_GATHER4:
        m_PayloadRegisters = 1;
        break;
    case GEN4_CPIL_LD_PARAMETER:
        m_PayloadRegisters = 2;
        at(kSecondLoad, 4, 4);
        at(kLevelOfDetail, 3, 3);
        m_ReplicateLevelOfDetail = true;
        break;
    case GEN4_CPIL_SAMPLE_C_LW:
        m_PayloadRegisters = 2;
        at(kReference, 4, 4);
        at(kLevelOfDetail, 5, 3);
        m_ReplicateLevelOfDetail = true;
        break;
    default:
        m_PayloadRegisters = 0;
        break;
    }
    // The extra source is the header, placed last.
    m_RegSourceCount = parameters + 1;
    m_RegDestCount = 1;
    if (m_ImmediateCount < m_RegSourceCount)
    {
        m_ImmediateCount = m_RegSourceCount;
    }
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    for (unsigned int i = 0; i < parameters; ++i)
    {
        m_pSourceSize[RegSource(i)] = 1;
    }
    // The parameters take one register each, while the header source and the destination take
    // `size`.
    m_pSourceSize[RegSource(parameters)] = size;
    m_pDestSize[RegDest(0)] = size;
    result = AllocateOperandArrays();
    if (Succeeded(result))
    {
        // The added one is the header register. SAMPLE_C with size 1 needs 2 * 1 + 1 = 3
        // registers, B to B + 2.
        m_MRFCount = m_PayloadRegisters * size + 1;
    }
    return result;
}

// Fills the payload from B + 1 upwards, then the header at B, and sends. Sources already placed in
// message registers are skipped in the coordinate, reference, level of detail and second load
// moves. The first failing step stops those after it.
RETVAL CGen6CPSampleInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    unsigned int parameters = 0;
    uint32_t type = 0;
    // The source count must be the one Initialize derived from the same row, because the header is
    // found by that index.
    if (!Row(parameters, type) || m_RegSourceCount != parameters + 1)
    {
        return RETVAL_FAILURE;
    }
    CSampleEmitter e(*this, context);
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    const uint32_t n = m_ExecutionSize;
    const bool integer = m_Opcode == GEN4_CPIL_LD || m_Opcode == GEN4_CPIL_LD_PARAMETER ||
                         m_Opcode == GEN4_CPIL_RESINFO_UINT;
    // m(B + 1 + p / 4), channel p mod 4.
    const auto payload = [](uint32_t p, uint32_t& k, uint32_t& mask) {
        k = 1 + p / 4;
        mask = 1u << (p % 4);
    };
    RETVAL result = RETVAL_SUCCESS;
    if (parameters > 0 && !e.Direct(0))
    {
        result = e.Move(n, 1, kAllChannels, 0, m_AddressNegate, m_AddressAbsolute, integer);
    }
    const uint32_t refPos = m_PayloadPosition[kReference];
    if (Succeeded(result) && refPos != kNoPosition)
    {
        const unsigned int s = m_SourcePosition[kReference] / 4;
        if (!e.Direct(s))
        {
            uint32_t k = 0;
            uint32_t mask = 0;
            payload(refPos, k, mask);
            result = e.Move(n, k, mask, s, m_ReferenceNegate, m_ReferenceAbsolute, false);
        }
    }
    // SAMPLE_C shares message type 6 with SAMPLE_C_L, which carries its level of detail in the
    // second channel of m(B+2). SAMPLE_C has no such source, so that channel is set to zero
    // instead of being sent with stale contents.
    if (Succeeded(result) && m_Opcode == GEN4_CPIL_SAMPLE_C)
    {
        e.BeginMove(n, e.B() + 2, 0x2, EU_REGISTER_TYPE_UD, false);
        e.WriteEnable();
        KernelLibraryInstructions::SetImmediate(e.Word(), 0, EU_REGISTER_TYPE_UD, 0);
        result = e.Append();
    }
    const uint32_t lodPos = m_PayloadPosition[kLevelOfDetail];
    // For the two loads the coordinate move has already put the level of detail in place. If that
    // move negated the address it negated the level of detail too, so this second move writes the
    // value again without modifiers.
    const bool lodMove = lodPos != kNoPosition && ((m_Opcode != GEN4_CPIL_LD && m_Opcode != GEN4_CPIL_LD_PARAMETER) ||
                                                   m_AddressNegate);
    if (Succeeded(result) && lodMove)
    {
        const unsigned int s = m_SourcePosition[kLevelOfDetail] / 4;
        if (!e.Direct(s))
        {
            uint32_t k = 0;
            uint32_t mask = 0;
            payload(lodPos, k, mask);
            const uint32_t swizzle = m_pSwizzle[RegSource(s)];
            e.BeginMove(n, e.B() + k, mask, EU_REGISTER_TYPE_UD, false);
            // The destination channel can differ from the source channel, so the wanted component
            // is broadcast to all four and the write mask picks one. For SAMPLE_L, source position
            // 3 with swizzle 0xE4 gives 0xFF, written to the first channel.
            e.Source(s, EU_REGISTER_TYPE_UD, false, false, !m_ReplicateLevelOfDetail,
                     Replicate(swizzle, m_SourcePosition[kLevelOfDetail] % 4));
            result = e.Append();
        }
    }
    // Interleaves the two gradient sources, even values from source 1 and odd ones from source 2.
    // Three coordinates fill m(B+2) with s1.x, s2.x, s1.y, s2.y and then m(B+3) with s1.z, s2.z.
    if (m_Opcode == GEN4_CPIL_SAMPLE_D)
    {
        const unsigned int count = 2 * (m_CoordinateCount - (m_Array ? 1 : 0));
        for (unsigned int i = 0; i < count && Succeeded(result); ++i)
        {
            const unsigned int s = (i % 2) == 0 ? 1 : 2;
            e.BeginMove(n, e.B() + 2 + i / 4, 1u << (i % 4), EU_REGISTER_TYPE_UD, false);
            e.Source(s, EU_REGISTER_TYPE_UD, false, false, false, Replicate(m_pSwizzle[RegSource(s)], i / 2));
            result = e.Append();
        }
    }
    if (Succeeded(result) && m_Opcode == GEN4_CPIL_LD_PARAMETER && !e.Direct(1))
    {
        // Register B + 2 and mask 0x1 are payload position 4 written out, so they must agree with
        // the kSecondLoad entry made in Initialize.
        e.BeginMove(n, e.B() + 2, 0x1, EU_REGISTER_TYPE_UD, false);
        e.Source(1, EU_REGISTER_TYPE_UD, false, false, false, Replicate(m_pSwizzle[RegSource(1)], 0));
        result = e.Append();
    }
    if (Succeeded(result))
    {
        e.BeginMove(8, e.B(), kAllChannels, EU_REGISTER_TYPE_UD, false);
        e.WriteEnable();
        context.m_pAlign16Encoder->SetSrc(0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(e.SourceReg(parameters)),
                                          0, EU_REGISTER_TYPE_UD);
        result = e.Append();
    }
    // Must follow the header copy, which would otherwise overwrite the offsets. Mask 0x4 touches
    // only the third dword of each group of four and keeps the rest of the header.
    if (Succeeded(result) && HasOffsets())
    {
        e.BeginMove(8, e.B(), 0x4, EU_REGISTER_TYPE_UD, false);
        e.WriteEnable();
        KernelLibraryInstructions::SetImmediate(e.Word(), 0, EU_REGISTER_TYPE_UD, OffsetBits());
        result = e.Append();
    }
    if (Succeeded(result))
    {
        const uint32_t table = m_Opcode == GEN4_CPIL_SAMPLEINFO_COLOR0 ? context.GetColorBufferBindingTableIndex(0)
                                                                       : e.BindingTable();
        const uint32_t descriptor =
            e.Descriptors().SamplerGen6(m_PayloadRegisters + 1, 1, true, EU_GEN6_SAMPLER_SIMD_MODE_SIMD4X2,
                                        static_cast<EU_GEN6_SAMPLER_MESSAGE_TYPE>(type), m_SamplerIndex, table);
        result = e.Send(e.B(), descriptor);
    }
    return result;
}

} // namespace GHAL3D

// The channel-parallel sampler instruction (see Gen4CPSampleInstruction.h).
#include "GHAL3D/lir/instructions/Gen4CPSampleInstruction.h"

#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/kernel/MessageDescriptorKernelLibrary.h"
#include "GHAL3D/lir/instructions/CPSampleEmission.h"
#include "GHAL3D/lir/instructions/LIRFamilyHashKey.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

namespace GHAL3D
{

using namespace G4HDL;
using CPSample::CSampleEmitter;

namespace
{


// Operand shape of one opcode, read by Initialize to size the arrays. The header is counted
// separately as the last register source, so an entry of {3, 1, 0} means four register sources.
// destMultiple scales the caller's size into the destination size, and a nonzero payload fixes the
// message register count instead of letting it follow the source slots.
struct SLayout
{
    unsigned int sources; // register sources before the header
    unsigned int destMultiple;
    unsigned int payload; // 0: the source slots
};

// Maps an opcode to its shape and leaves layout unwritten when it returns false. The opcodes
// accepted here are the same set that Convert dispatches, so a new opcode needs an entry in both;
// one missing here already fails in Initialize.
bool LayoutOf(GEN4_CPIL_OPCODE opcode, SLayout& layout)
{
    switch (opcode)
    {
    case GEN4_CPIL_LD:
    case GEN4_CPIL_SAMPLE_L:
    case GEN4_CPIL_RESINFO:
    case GEN4_CPIL_RESINFO_UINT:
    case GEN4_CPIL_RESINFO_RCPFLOAT:
    case GEN4_CPIL_GEN6_LD:
    case GEN4_CPIL_GEN6_RESINFO:
        layout = {1, 1, 0};
        return true;
    case GEN4_CPIL_SAMPLE_C:
    case GEN4_CPIL_GEN6_SAMPLE_L:
    case GEN4_CPIL_GEN6_SAMPLE_D1:
    case GEN4_CPIL_GEN6_SAMPLE_L_C:
        layout = {2, 1, 0};
        return true;
    case GEN4_CPIL_SAMPLE_D:
    case GEN4_CPIL_GEN6_SAMPLE_D2:
        layout = {3, 1, 0};
        return true;
    // Six payload registers: the header, one each for x, y, z and w, and the reference value. This
    // equals the message length 6 in Convert_SAMPLE_x_SIMD8, and the fourfold destination holds up
    // to four returned channels.
    case GEN4_CPIL_SAMPLE_C_LZ_SIMD8:
        layout = {2, 4, 6};
        return true;
    // One address source yields four results, hence the fourfold destination. Four payload
    // registers cover the longer of the two encodings, Convert_Load_SIMD8, which sends four;
    // Convert_Load_SIMD8_TBX sends two.
    case GEN4_CPIL_LD_MERGED_SIMD8:
        layout = {1, 4, 4};
        return true;
    default:
        return false;
    }
}

// Return format of a load from the resource's declared return type; false for a type above 4.
bool LoadReturnFormat(uint32_t returnType, uint32_t& format)
{
    if (returnType <= 2)
    {
        format = 0;
    }
    else if (returnType == 3)
    {
        format = 2;
    }
    else if (returnType == 4)
    {
        format = 3;
    }
    else
    {
        return false;
    }
    return true;
}

} // namespace

// Clears out before the core check, so a caller on an unsupported core gets null along with the
// error. The size reaches Initialize through the lambda, which captures it by value.
RETVAL CGen4CPSampleInstruction::Create(PLATFORM_STR platform, GEN4_CPIL_OPCODE opcode, unsigned int executionSize,
                                        unsigned int size, CGen4CPSampleInstruction*& out)
{
    out = nullptr;
    if (!IsLIRRenderCore(platform.RenderCore))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(new CGen4CPSampleInstruction(opcode, executionSize),
                        [size](CGen4CPSampleInstruction& i) { return i.Initialize(size); }, out);
}

void CGen4CPSampleInstruction::Delete(CGen4CPSampleInstruction*& instruction)
{
    // The base class gets a local copy of the pointer, so the caller's own pointer has to be
    // cleared separately afterwards.
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

// Works in a fixed order: the counts are set first, then the size arrays are allocated and filled,
// then the operand arrays are allocated. The message register count is written only when all of
// that succeeded.
RETVAL CGen4CPSampleInstruction::Initialize(unsigned int size)
{
    SLayout layout;
    if (!LayoutOf(m_Opcode, layout))
    {
        return RETVAL_FAILURE;
    }
    const bool merged = m_Opcode == GEN4_CPIL_LD_MERGED_SIMD8;
    m_RegSourceCount = layout.sources + 1;
    m_RegDestCount = 1;
    const unsigned int immediates = merged ? 4 : m_RegSourceCount;
    // A merged load gets exactly four immediates, one address offset per result, which
    // MergedLoadAddresses reads as m_pImmediates[0] to [3]. For the other opcodes the count is
    // only raised, so a larger count already in place survives.
    if (merged || m_ImmediateCount < immediates)
    {
        m_ImmediateCount = immediates;
    }
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    unsigned int slots = 0;
    for (unsigned int i = 0; i < layout.sources; ++i)
    {
        m_pSourceSize[RegSource(i)] = 1;
        ++slots;
    }
    // The header of a merged load takes one slot whatever the size, while the other opcodes give
    // it size slots.
    const unsigned int header = merged ? 1 : size;
    m_pSourceSize[RegSource(layout.sources)] = header;
    slots += header;
    m_pDestSize[RegDest(0)] = layout.destMultiple * size;
    result = AllocateOperandArrays();
    if (Succeeded(result))
    {
        // Without a fixed payload the message needs one register per source slot. For SAMPLE_D
        // with size 1 that is three sources plus the header, so 4, the message length
        // Convert_SAMPLE_x sends.
        m_MRFCount = layout.payload != 0 ? layout.payload : slots;
    }
    return result;
}

RETVAL CGen4CPSampleInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    switch (m_Opcode)
    {
    case GEN4_CPIL_LD:
    case GEN4_CPIL_SAMPLE_L:
    case GEN4_CPIL_SAMPLE_C:
    case GEN4_CPIL_SAMPLE_D:
        return Convert_SAMPLE_x(context);
    case GEN4_CPIL_SAMPLE_C_LZ_SIMD8:
        return Convert_SAMPLE_x_SIMD8(context);
    case GEN4_CPIL_RESINFO:
    case GEN4_CPIL_RESINFO_UINT:
    case GEN4_CPIL_RESINFO_RCPFLOAT:
        return Convert_RESINFO(context);
    case GEN4_CPIL_LD_MERGED_SIMD8:
        // Only the merged load picks its encoding by render core. A core outside these four fails
        // here, although Create may have accepted it.
        switch (context.Platform().RenderCore)
        {
        case GFXCORE_GEN5:
            return Convert_Load_SIMD8(context);
        case GFXCORE_GEN5_75:
        case GFXCORE_GEN6:
        case GFXCORE_GEN7:
            return Convert_Load_SIMD8_TBX(context);
        default:
            return RETVAL_FAILURE;
        }
    case GEN4_CPIL_GEN6_LD:
    case GEN4_CPIL_GEN6_SAMPLE_L:
    case GEN4_CPIL_GEN6_SAMPLE_D1:
    case GEN4_CPIL_GEN6_SAMPLE_D2:
    case GEN4_CPIL_GEN6_SAMPLE_L_C:
    case GEN4_CPIL_GEN6_RESINFO:
        return Convert_Gen6SAMPLEn(context);
    default:
        return RETVAL_FAILURE;
    }
}

// Builds the message from e.B() upward: header at +0, address at +1 and, for SAMPLE_D, sources 1
// and 2 at +2 and +3. A source that Direct reports gets no move. Each step runs only while result
// is still a success, so the first failure is the one returned.
RETVAL CGen4CPSampleInstruction::Convert_SAMPLE_x(CGen4CodeGeneratorContext& context) const
{
    CSampleEmitter e(*this, context);
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    uint32_t type = 0;
    uint32_t format = 0;
    switch (m_Opcode)
    {
    case GEN4_CPIL_LD:
        type = 3;
        if (!LoadReturnFormat(context.GetResourceReturnType(m_ResourceIndex), format))
        {
            return RETVAL_FAILURE;
        }
        break;
    case GEN4_CPIL_SAMPLE_L:
        type = 1;
        break;
    case GEN4_CPIL_SAMPLE_C:
        type = 0;
        break;
    default:
        type = 2;
        break;
    }
    const uint32_t n = m_ExecutionSize;
    const bool integer = m_Opcode == GEN4_CPIL_LD;
    RETVAL result = RETVAL_SUCCESS;
    if (!e.Direct(0))
    {
        // With negation on, the move is split by write mask: 0x7 writes x, y and z with the
        // modifiers, and 0x8 writes w from the same source without them.
        if ((m_Opcode == GEN4_CPIL_LD || m_Opcode == GEN4_CPIL_SAMPLE_L) && m_AddressNegate)
        {
            // The level of detail in w is never negated.
            result = e.Move(n, 1, 0x7, 0, true, m_AddressAbsolute, integer);
            if (Succeeded(result))
            {
                result = e.Move(n, 1, 0x8, 0, false, false, integer);
            }
        }
        else
        {
            result = e.Move(n, 1, kAllChannels, 0, m_AddressNegate, m_AddressAbsolute, integer);
        }
    }
    // The reference value shares the address register and takes over its w channel. It must follow
    // the address move, which writes all four channels and would otherwise overwrite it.
    if (Succeeded(result) && m_Opcode == GEN4_CPIL_SAMPLE_C && !e.Direct(1))
    {
        result = e.Move(n, 1, 0x8, 1, m_ReferenceNegate, m_ReferenceAbsolute, false);
    }
    if (m_Opcode == GEN4_CPIL_SAMPLE_D)
    {
        for (unsigned int k = 1; k <= 2 && Succeeded(result); ++k)
        {
            if (!e.Direct(k))
            {
                result = e.Move(n, 1 + k, kAllChannels, k, false, false, false);
            }
        }
    }
    const unsigned int header = m_RegSourceCount - 1;
    if (Succeeded(result))
    {
        result = e.HeaderCopy(header);
    }
    // Dword 2 is written after the header copy, because a later copy would replace it. SAMPLE_C
    // needs the write even with no offsets, since bit 16 has to be set for it.
    if (Succeeded(result) && (HasOffsets() || m_Opcode == GEN4_CPIL_SAMPLE_C))
    {
        result = e.HeaderDword2(OffsetBits() | (m_Opcode == GEN4_CPIL_SAMPLE_C ? 0x10000u : 0u));
    }
    if (Succeeded(result))
    {
        // Length 4 counts the header, the address and two more sources; the other opcodes fit in
        // header plus one register. The response is one register.
        const uint32_t descriptor = e.Descriptors().Sampler(
            m_Opcode == GEN4_CPIL_SAMPLE_D ? 4 : 2, 1, static_cast<EU_SAMPLER_MESSAGE_TYPE>(type),
            static_cast<EU_SAMPLER_RETURN_FORMAT>(format), m_SamplerIndex, e.BindingTable());
        result = e.Send(e.B(), descriptor);
    }
    if (Succeeded(result))
    {
        result = e.DependencyRead(0);
    }
    return result;
}

// Spreads the address over four registers, +1 to +4, one channel in each, with the reference value
// at +5 and the header at +0. Unlike Convert_SAMPLE_x, it can return fewer than four channels, as
// m_ChannelMask selects.
RETVAL CGen4CPSampleInstruction::Convert_SAMPLE_x_SIMD8(CGen4CodeGeneratorContext& context) const
{
    CSampleEmitter e(*this, context);
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    const uint32_t swizzle = m_pSwizzle[RegSource(0)];
    // Negate and absolute must act on the value as a float. With neither set, an unsigned move
    // copies the bits unchanged.
    const uint32_t type = (m_AddressNegate || m_AddressAbsolute) ? EU_REGISTER_TYPE_F : EU_REGISTER_TYPE_UD;
    if (!e.Direct(0))
    {
        for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
        {
            // x, y, z spread with the address modifiers, then the level of detail in w.
            const uint32_t select = (swizzle >> (2 * c)) & 3;
            // A swizzle holds two bits per channel, and multiplying by 0x55 repeats one selector
            // in all four fields. With swizzle 0xE4 and c = 2, select is 2 and the result is 0xAA,
            // so z is read in every channel.
            const uint32_t replicated = select * 0x55;
            const bool modifiers = c < 3;
            const uint32_t t = modifiers ? type : EU_REGISTER_TYPE_UD;
            e.BeginMove(8, e.B() + 1 + c, kAllChannels, t, true);
            e.Source(0, t, modifiers && m_AddressNegate, modifiers && m_AddressAbsolute, false, replicated);
            result = e.Append();
        }
    }
    if (Succeeded(result) && !e.Direct(1))
    {
        result = e.Move(8, 5, kAllChannels, 1, m_ReferenceNegate, m_ReferenceAbsolute, false, true);
    }
    if (Succeeded(result))
    {
        result = e.HeaderCopy(2);
    }
    uint32_t responseLength = 4;
    // With a full mask and no offsets the header is left as copied and the response length stays
    // 4.
    if (Succeeded(result) && (HasOffsets() || m_ChannelMask != 0xF))
    {
        uint32_t value = OffsetBits();
        responseLength = 0;
        for (unsigned int c = 0; c < 4; ++c)
        {
            if ((m_ChannelMask & (1u << c)) == 0)
            {
                // Header bits 12 to 15 are set for channels that are not wanted, the inverse of
                // m_ChannelMask. A mask of 0x5 sets bits 13 and 15, giving 0xA000 and a response
                // length of 2. The two must agree, which is why one loop computes both.
                value |= 1u << (12 + c);
            }
            else
            {
                ++responseLength;
            }
        }
        result = e.HeaderDword2(value, 8);
    }
    if (Succeeded(result))
    {
        const uint32_t descriptor =
            e.Descriptors().Sampler(6, responseLength, static_cast<EU_SAMPLER_MESSAGE_TYPE>(1),
                                    static_cast<EU_SAMPLER_RETURN_FORMAT>(0), m_SamplerIndex, e.BindingTable());
        result = e.Send(e.B(), descriptor);
    }
    // The index passed is that of the last returned register. An empty mask returns nothing, and
    // the unsigned subtraction would wrap without this guard.
    if (Succeeded(result) && responseLength > 0)
    {
        result = e.DependencyRead(responseLength - 1);
    }
    return result;
}

RETVAL CGen4CPSampleInstruction::Convert_RESINFO(CGen4CodeGeneratorContext& context) const
{
    CSampleEmitter e(*this, context);
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    const uint32_t format = m_Opcode == GEN4_CPIL_RESINFO_UINT ? 2 : 0;
    RETVAL result = RETVAL_SUCCESS;
    if (!e.Direct(0))
    {
        // The address is an integer here, so modifiers need the signed type; the plain copy stays
        // unsigned.
        const uint32_t type = (m_AddressNegate || m_AddressAbsolute) ? EU_REGISTER_TYPE_D : EU_REGISTER_TYPE_UD;
        e.BeginMove(m_ExecutionSize, e.B() + 1, kAllChannels, type, false);
        e.Source(0, type, m_AddressNegate, m_AddressAbsolute, false);
        result = e.Append();
    }
    if (Succeeded(result))
    {
        // Message type 2 is also the code SAMPLE_D uses; here it goes with length 2 instead of 4.
        const uint32_t descriptor =
            e.Descriptors().Sampler(2, 1, static_cast<EU_SAMPLER_MESSAGE_TYPE>(2),
                                    static_cast<EU_SAMPLER_RETURN_FORMAT>(format), m_SamplerIndex, e.BindingTable());
        // No HeaderCopy is issued on this path. Send is given the physical register of source 1,
        // the header, instead.
        result = e.Send(e.B(), descriptor, true, context.GetPhysicalRegister(e.SourceReg(1)));
    }
    if (Succeeded(result))
    {
        result = e.DependencyRead(0);
    }
    return result;
}

// Packs one register per source after the header register, with p as the next message register and
// s as the next source. The header is sent only when there are offsets; otherwise the message
// starts one register later and is one shorter.
RETVAL CGen4CPSampleInstruction::Convert_Gen6SAMPLEn(CGen4CodeGeneratorContext& context) const
{
    CSampleEmitter e(*this, context);
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    uint32_t type = 0;
    switch (m_Opcode)
    {
    case GEN4_CPIL_GEN6_LD:
        type = 7;
        break;
    case GEN4_CPIL_GEN6_SAMPLE_L:
        type = 2;
        break;
    case GEN4_CPIL_GEN6_SAMPLE_L_C:
        type = 6;
        break;
    case GEN4_CPIL_GEN6_RESINFO:
        type = 10;
        break;
    default:
        type = 4;
        break;
    }
    // Texel-load coordinates and levels are integers; the other parameters are floats.
    const bool integer = m_Opcode == GEN4_CPIL_GEN6_LD || m_Opcode == GEN4_CPIL_GEN6_RESINFO;
    const uint32_t n = m_ExecutionSize;
    uint32_t p = 1;
    unsigned int s = 0;
    RETVAL result = RETVAL_SUCCESS;
    if (m_RegSourceCount >= 2)
    {
        if (!e.Direct(0))
        {
            result = e.Move(n, 1, kAllChannels, 0, m_AddressNegate, m_AddressAbsolute, integer);
        }
        p = 2;
        s = 1;
    }
    // Stops before the last source, which is the header, so s ends as the header's index. For
    // SAMPLE_D2 with four register sources, p goes from 2 to 4 and s from 1 to 3.
    while (Succeeded(result) && m_RegSourceCount >= 3 && s + 1 < m_RegSourceCount)
    {
        if (!e.Direct(s))
        {
            result = e.Move(n, p, kAllChannels, s, m_AddressNegate, m_AddressAbsolute, integer);
        }
        ++p;
        ++s;
    }
    if (Succeeded(result))
    {
        result = e.HeaderCopy(s);
    }
    const bool header = HasOffsets();
    if (Succeeded(result) && header)
    {
        result = e.HeaderDword2(OffsetBits());
    }
    if (Succeeded(result))
    {
        // p is one past the last parameter register, so it equals the length counted with the
        // header. For SAMPLE_D2 that is 4 with the header and 3 without, and the start register in
        // Send has to shift to match.
        const uint32_t length = header ? p : p - 1;
        const uint32_t descriptor = e.Descriptors().Sampler(length, 1, header, static_cast<G6HDL::EU_SAMPLER_SIMD_MODE>(0),
                                                            static_cast<G6HDL::EU_SAMPLER_MESSAGE_TYPE>(type),
                                                            m_SamplerIndex, e.BindingTable());
        result = e.Send(header ? e.B() : e.B() + 1, descriptor, false, 0, true);
    }
    if (Succeeded(result))
    {
        result = e.DependencyRead(0);
    }
    return result;
}

// Computes four addresses from one with four adds, each writing a single channel of the register
// at +1. It does not test Ready itself, so callers do that first. With address 100 and immediates
// 0, 4, 8 and 12 the channels hold 100, 104, 108 and 112.
RETVAL CGen4CPSampleInstruction::MergedLoadAddresses(CGen4CodeGeneratorContext& context) const
{
    CSampleEmitter e(*this, context);
    RETVAL result = RETVAL_SUCCESS;
    const uint32_t type = m_AddressNegate || m_AddressAbsolute ? EU_REGISTER_TYPE_D : EU_REGISTER_TYPE_UD;
    // Every channel, whatever the direct-MRF mask says: address + offset c into channel c.
    for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
    {
        LIRFlow::Begin(*context.m_pAlign16Encoder, EU_OPCODE_ADD, m_ExecutionSize);
        // The adds ignore the execution mask, so all four addresses are written even when some
        // channels are disabled.
        context.m_pAlign16Encoder->SetMaskControl(EU_MASK_CONTROL_NOMASK);
        SetCompressionOrQtrControl(*context.m_pAlign16Encoder, EU_COMPRESSION_CONTROL_NONE);
        LIRFlow::SetDestination(e.Word(), EU_REGISTER_FILE_MRF, e.B() + 1, 0, type, true);
        e.Word().Set(EUField::DstWriteMask, 1u << c);
        // Swizzle 0x00 reads the x channel everywhere, so each add starts from the same address.
        e.Source(0, type, m_AddressNegate, m_AddressAbsolute, false, 0x00);
        KernelLibraryInstructions::SetImmediate(e.Word(), 1, type, m_pImmediates[c]);
        result = e.Append();
    }
    return result;
}

RETVAL CGen4CPSampleInstruction::Convert_Load_SIMD8(CGen4CodeGeneratorContext& context) const
{
    CSampleEmitter e(*this, context);
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    uint32_t format = 0;
    // An unsupported return type is rejected before any address or payload instruction is
    // appended.
    if (!LoadReturnFormat(context.GetResourceReturnType(m_ResourceIndex), format))
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = MergedLoadAddresses(context);
    // The message is four registers long, but the addresses fill only one, so the remaining two
    // are set to zero rather than sent with stale contents.
    for (unsigned int k = 2; k <= 3 && Succeeded(result); ++k)
    {
        e.BeginMove(8, e.B() + k, kAllChannels, EU_REGISTER_TYPE_UD, true);
        KernelLibraryInstructions::SetImmediate(e.Word(), 0, EU_REGISTER_TYPE_UD, 0);
        result = e.Append();
    }
    if (Succeeded(result))
    {
        const uint32_t descriptor =
            e.Descriptors().Sampler(4, 4, static_cast<EU_SAMPLER_MESSAGE_TYPE>(3),
                                    static_cast<EU_SAMPLER_RETURN_FORMAT>(format), m_SamplerIndex, e.BindingTable());
        result = e.Send(e.B(), descriptor, true, context.GetPhysicalRegister(e.SourceReg(1)), false, m_ExecutionSize);
    }
    if (Succeeded(result))
    {
        result = e.DependencyRead(3);
    }
    return result;
}

// Sends just the header and the address register and gets four registers back. Both branches below
// encode the same length, response and message type 7; only the descriptor builder depends on the
// core.
RETVAL CGen4CPSampleInstruction::Convert_Load_SIMD8_TBX(CGen4CodeGeneratorContext& context) const
{
    CSampleEmitter e(*this, context);
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = MergedLoadAddresses(context);
    if (Succeeded(result))
    {
        result = e.HeaderCopy(1);
    }
    if (Succeeded(result))
    {
        const uint32_t descriptor =
            context.Platform().RenderCore == GFXCORE_GEN5_75
                ? e.Descriptors().Sampler(2, 4, true, static_cast<G6HDL::EU_SAMPLER_SIMD_MODE>(1),
                                          static_cast<G6HDL::EU_SAMPLER_MESSAGE_TYPE>(7), m_SamplerIndex,
                                          e.BindingTable())
                : e.Descriptors().SamplerGen6(2, 4, true, EU_GEN6_SAMPLER_SIMD_MODE_SIMD8,
                                              static_cast<EU_GEN6_SAMPLER_MESSAGE_TYPE>(7), m_SamplerIndex,
                                              e.BindingTable());
        result = e.Send(e.B(), descriptor);
    }
    return result;
}

// Records the state that tells two sampler instructions apart for value numbering. A new field
// that affects the emitted code has to be copied here too, or differing instructions could be
// treated as equal.
RETVAL CGen4CPSampleInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    using Key = SGen4CPSampleValueNumberingHashKey;
    key = nullptr;
    // The key's arrays have fixed capacity, so the counts are checked before anything is created
    // or copied. On this failure key stays null.
    if (m_SourceSlotCount > Key::kSourceSlots || m_RegSourceCount > Key::kRegSources)
    {
        return RETVAL_FAILURE;
    }
    Key* k = nullptr;
    const RETVAL result = CreateFamilyHashKey(*this, key, k);
    if (Failed(result))
    {
        return result;
    }
    k->Opcode = m_Opcode;
    k->AddressNegate = m_AddressNegate;
    k->AddressAbsolute = m_AddressAbsolute;
    k->ReferenceNegate = m_ReferenceNegate;
    k->ReferenceAbsolute = m_ReferenceAbsolute;
    k->ResourceIndex = m_ResourceIndex;
    k->SamplerIndex = m_SamplerIndex;
    k->Offsets[0] = m_OffsetU;
    k->Offsets[1] = m_OffsetV;
    k->Offsets[2] = m_OffsetR;
    k->ChannelMask = m_ChannelMask;
    for (unsigned int s = 0; s < m_SourceSlotCount; ++s)
    {
        k->SourceSlots[s] = m_pSourceSlots[s];
    }
    for (unsigned int i = 0; i < m_RegSourceCount; ++i)
    {
        // Sizes and swizzles are indexed through RegSource, whereas the replicate arrays use the
        // plain register source number.
        k->SourceSizes[i] = m_pSourceSize[RegSource(i)];
        k->ReplicatedComponents[i] = m_pReplicatedComponent[i];
        k->ReplicateVector[i] = m_pReplicateVector[i];
        k->Swizzles[i] = m_pSwizzle[RegSource(i)];
    }
    return result;
}

} // namespace GHAL3D

// CGen4CSSampleInstruction: creation and operand layouts, the dispatch of Convert, pruning of
// returned channels, folding of known parameters into positional immediates, and value numbering.
#include "GHAL3D/lir/instructions/Gen4CSSampleInstruction.h"

#include "GHAL3D/lir/Gen4RegImmedMap.h"
#include "GHAL3D/lir/instructions/LIRFamilyHashKey.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// The test is a plain range check, so it holds only while the sampler opcodes stay contiguous in
// the enumeration, from the first plain sample to the generation 6 size query. Initialize relies
// on it to turn away every other opcode before any layout is computed.
bool IsSampleOpcode(uint32_t op)
{
    return op >= GEN4_CSIL_SAMPLE1 && op <= GEN4_CSIL_GEN6_RESINFO;
}

// Bias, level, compare, load and size-query forms of render cores 3 to 6: two registers per channel.
bool HasPairedChannels(uint32_t op)
{
    // For these opcodes Initialize sets two registers per returned channel whatever the operand
    // size. Prune then treats the reply as packed, because it does so whenever the count is not 1.
    return (op >= GEN4_CSIL_SAMPLE1_B && op <= GEN4_CSIL_SAMPLE3_B) ||
           (op >= GEN4_CSIL_SAMPLE1_L && op <= GEN4_CSIL_SAMPLE3_C) ||
           (op >= GEN4_CSIL_LOAD1 && op <= GEN4_CSIL_RESINFO_UD);
}

bool IsKillPixel(uint32_t op)
{
    return (op >= GEN4_CSIL_SAMPLE1_KILLPIX && op <= GEN4_CSIL_SAMPLE3_KILLPIX) ||
           (op >= GEN4_CSIL_GEN6_SAMPLE1_KILLPIX && op <= GEN4_CSIL_GEN6_SAMPLE3_KILLPIX);
}

// Register sources of the opcode, the header included.
unsigned int RegisterSources(uint32_t op)
{
    // The count is the parameters plus one for the header. SAMPLE3 has three parameters and gives
    // 4; SAMPLE2_G has two coordinates and four gradients and gives 7. The largest result, 11 for
    // GEN6_SAMPLE3_G, equals kMaxRegSources, which sizes the arrays in ConstantFolding, so a
    // longer form needs that constant raised too.
    switch (op)
    {
    case GEN4_CSIL_SAMPLE1:
    case GEN4_CSIL_SAMPLE1_KILLPIX:
    case GEN4_CSIL_LOAD_BUFFER:
    case GEN4_CSIL_RESINFO_F:
    case GEN4_CSIL_RESINFO_F_ALT:
    case GEN4_CSIL_RESINFO_UD:
    case GEN4_CSIL_GEN6_LD_BUFFER:
    case GEN4_CSIL_GEN6_SAMPLE1:
    case GEN4_CSIL_GEN6_SAMPLE1_KILLPIX:
    case GEN4_CSIL_GEN6_RESINFO: return 2;
    case GEN4_CSIL_SAMPLE2:
    case GEN4_CSIL_SAMPLE1_B:
    case GEN4_CSIL_SAMPLE1_L:
    case GEN4_CSIL_SAMPLE1_C:
    case GEN4_CSIL_SAMPLE2_KILLPIX:
    case GEN4_CSIL_LOAD1:
    case GEN4_CSIL_GEN6_SAMPLE2:
    case GEN4_CSIL_GEN6_SAMPLE2_KILLPIX: return 3;
    case GEN4_CSIL_SAMPLE3:
    case GEN4_CSIL_SAMPLE2_B:
    case GEN4_CSIL_SAMPLE2_L:
    case GEN4_CSIL_SAMPLE2_C:
    case GEN4_CSIL_SAMPLE1_BC:
    case GEN4_CSIL_SAMPLE1_LC:
    case GEN4_CSIL_SAMPLE3_KILLPIX:
    case GEN4_CSIL_LOAD2:
    case GEN4_CSIL_GEN6_SAMPLE3:
    case GEN4_CSIL_GEN6_SAMPLE3_KILLPIX: return 4;
    case GEN4_CSIL_SAMPLE3_B:
    case GEN4_CSIL_SAMPLE3_L:
    case GEN4_CSIL_SAMPLE3_C:
    case GEN4_CSIL_SAMPLE2_BC:
    case GEN4_CSIL_SAMPLE2_LC:
    case GEN4_CSIL_LOAD3:
    case GEN4_CSIL_GEN6_LD:
    case GEN4_CSIL_GEN6_SAMPLE4: return 5;
    case GEN4_CSIL_SAMPLE3_LC:
    case GEN4_CSIL_GEN6_SAMPLE_B:
    case GEN4_CSIL_GEN6_SAMPLE_C:
    case GEN4_CSIL_GEN6_SAMPLE_L: return 6;
    case GEN4_CSIL_SAMPLE2_G:
    case GEN4_CSIL_GEN6_SAMPLE1_G:
    case GEN4_CSIL_GEN6_SAMPLE_BC:
    case GEN4_CSIL_GEN6_SAMPLE_LC: return 7;
    case GEN4_CSIL_GEN6_SAMPLE2_G: return 9;
    case GEN4_CSIL_SAMPLE3_G: return 10;
    case GEN4_CSIL_GEN6_SAMPLE3_G: return 11;
    default: return 0;
    }
}

// The message-register count of the fixed generation 4 layouts; 0: the sum of the source sizes.
unsigned int FixedMessageLength(uint32_t op)
{
    // These lengths do not depend on the operand size. SAMPLE3_B with one register per operand has
    // only 5 source registers, yet its message takes 9.
    if ((op >= GEN4_CSIL_SAMPLE1_B && op <= GEN4_CSIL_SAMPLE3_B) ||
        (op >= GEN4_CSIL_SAMPLE1_L && op <= GEN4_CSIL_SAMPLE3_C) || (op >= GEN4_CSIL_LOAD1 && op <= GEN4_CSIL_LOAD3))
    {
        return 9;
    }
    if (op >= GEN4_CSIL_SAMPLE1_BC && op <= GEN4_CSIL_SAMPLE3_LC)
    {
        return 6;
    }
    if (op >= GEN4_CSIL_RESINFO_F && op <= GEN4_CSIL_RESINFO_UD)
    {
        return 5;
    }
    return 0;
}

} // namespace

bool CGen4CSSampleInstruction::ReferencePosition(GEN4_CSIL_OPCODE opcode, unsigned int& position)
{
    // The reference follows the coordinates and, where the form has one, the bias or level:
    // SAMPLE2_C has it at 2, SAMPLE2_LC at 3. Generation 6 forms have four leading parameters
    // whatever the texture dimension, so it sits at 4 there. For other opcodes `position` is left
    // unwritten, so callers must look at the return value first.
    switch (opcode)
    {
    case GEN4_CSIL_SAMPLE1_C: position = 1; return true;
    case GEN4_CSIL_SAMPLE2_C: position = 2; return true;
    case GEN4_CSIL_SAMPLE3_C: position = 3; return true;
    case GEN4_CSIL_SAMPLE1_BC:
    case GEN4_CSIL_SAMPLE1_LC: position = 2; return true;
    case GEN4_CSIL_SAMPLE2_BC:
    case GEN4_CSIL_SAMPLE2_LC: position = 3; return true;
    case GEN4_CSIL_SAMPLE3_LC: position = 4; return true;
    case GEN4_CSIL_GEN6_SAMPLE_C:
    case GEN4_CSIL_GEN6_SAMPLE_BC:
    case GEN4_CSIL_GEN6_SAMPLE_LC: position = 4; return true;
    default: return false;
    }
}

CGen4CSSampleInstruction::CGen4CSSampleInstruction(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode,
                                                   unsigned int executionSize)
    : CGen4LIRInstruction(GEN4_LIR_CS_SAMPLE, executionSize), m_Opcode(opcode), m_Platform(platform)
{
}

RETVAL CGen4CSSampleInstruction::Create(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode, unsigned int executionSize,
                                        unsigned int operandSize, CGen4CSSampleInstruction*& out)
{
    out = nullptr;
    // The core is checked before anything is allocated, and `out` is already null here, so a
    // rejected platform leaves the caller nothing to release.
    if (platform.RenderCore < GFXCORE_GEN4_0 || platform.RenderCore > GFXCORE_GEN5_75)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(new CGen4CSSampleInstruction(platform, opcode, executionSize),
                        [operandSize](CGen4CSSampleInstruction& i) { return i.Initialize(operandSize); }, out);
}

void CGen4CSSampleInstruction::Delete(CGen4CSSampleInstruction*& instruction)
{
    // The base Delete takes its pointer by reference, and a derived pointer cannot bind to that,
    // so a base copy is passed. Only the copy can be changed by that call, which is why the
    // caller's pointer is cleared separately.
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

RETVAL CGen4CSSampleInstruction::Initialize(unsigned int size)
{
    if (!IsSampleOpcode(m_Opcode))
    {
        return RETVAL_FAILURE;
    }
    // The paired forms ignore `size` here, but their sources still use it: SAMPLE1_B made with
    // size 1 has one-register parameters and two-register reply channels.
    m_ChannelRegisterCount = HasPairedChannels(m_Opcode) ? 2 : size;
    // Kept apart from the per-operand sizes because those drop to 0 when a source is folded into
    // an immediate.
    m_SourceRegisterCount = size;
    const unsigned int k = RegisterSources(m_Opcode);
    m_RegSourceCount = k;
    m_RegDestCount = 1;
    // Every register source needs an immediate slot at its own position, since folding stores the
    // value under the same index. The counts must be final before the array allocation, which
    // takes no sizes as arguments.
    if (m_ImmediateCount < k)
    {
        m_ImmediateCount = k;
    }
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    unsigned int slots = 0;
    for (unsigned int i = 0; i < k; ++i)
    {
        // The last source is the header and takes one register at any width. SAMPLE3 with size 2
        // gets sizes 2, 2, 2 and 1, which makes 7 slots.
        m_pSourceSize[RegSource(i)] = i + 1 < k ? size : 1;
        slots += m_pSourceSize[RegSource(i)];
    }
    // Kill-pixel forms return a fifth group after the four channels. SAMPLE1_KILLPIX with size 2
    // gets 5 * 2 = 10 registers, a plain SAMPLE1 gets 8.
    m_pDestSize[RegDest(0)] = (IsKillPixel(m_Opcode) ? 5 : 4) * m_ChannelRegisterCount;
    result = AllocateOperandArrays();
    if (Failed(result))
    {
        return result;
    }
    const unsigned int fixed = FixedMessageLength(m_Opcode);
    m_MRFCount = fixed != 0 ? fixed : slots;
    return RETVAL_SUCCESS;
}

RETVAL CGen4CSSampleInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    // The first argument of each converter is its number of leading parameters and must agree with
    // RegisterSources, which laid out the operands that the converter reads.
    switch (m_Opcode)
    {
    case GEN4_CSIL_SAMPLE1: return Convert_SAMPLEn(1, context);
    case GEN4_CSIL_SAMPLE2: return Convert_SAMPLEn(2, context);
    case GEN4_CSIL_SAMPLE3: return Convert_SAMPLEn(3, context);
    case GEN4_CSIL_SAMPLE1_B: return Convert_SAMPLEn_B(1, context);
    case GEN4_CSIL_SAMPLE2_B: return Convert_SAMPLEn_B(2, context);
    case GEN4_CSIL_SAMPLE3_B: return Convert_SAMPLEn_B(3, context);
    case GEN4_CSIL_SAMPLE2_G: return Convert_SAMPLEn_G(2, context);
    case GEN4_CSIL_SAMPLE3_G: return Convert_SAMPLEn_G(3, context);
    case GEN4_CSIL_SAMPLE1_L: return Convert_SAMPLEn_L(1, context);
    case GEN4_CSIL_SAMPLE2_L: return Convert_SAMPLEn_L(2, context);
    case GEN4_CSIL_SAMPLE3_L: return Convert_SAMPLEn_L(3, context);
    case GEN4_CSIL_SAMPLE1_C: return Convert_SAMPLEn_C(1, context);
    case GEN4_CSIL_SAMPLE2_C: return Convert_SAMPLEn_C(2, context);
    case GEN4_CSIL_SAMPLE3_C: return Convert_SAMPLEn_C(3, context);
    // The bias and level compare forms share one converter and differ only in the message type: 0
    // for bias, 1 for level.
    case GEN4_CSIL_SAMPLE1_BC: return Convert_SAMPLEn_xC(1, static_cast<EU_SAMPLER_MESSAGE_TYPE>(0), context);
    case GEN4_CSIL_SAMPLE2_BC: return Convert_SAMPLEn_xC(2, static_cast<EU_SAMPLER_MESSAGE_TYPE>(0), context);
    case GEN4_CSIL_SAMPLE1_LC: return Convert_SAMPLEn_xC(1, static_cast<EU_SAMPLER_MESSAGE_TYPE>(1), context);
    case GEN4_CSIL_SAMPLE2_LC: return Convert_SAMPLEn_xC(2, static_cast<EU_SAMPLER_MESSAGE_TYPE>(1), context);
    case GEN4_CSIL_SAMPLE3_LC: return Convert_SAMPLEn_xC(3, static_cast<EU_SAMPLER_MESSAGE_TYPE>(1), context);
    case GEN4_CSIL_SAMPLE1_KILLPIX: return Convert_SAMPLEn_KILLPIX(1, context);
    case GEN4_CSIL_SAMPLE2_KILLPIX: return Convert_SAMPLEn_KILLPIX(2, context);
    case GEN4_CSIL_SAMPLE3_KILLPIX: return Convert_SAMPLEn_KILLPIX(3, context);
    case GEN4_CSIL_LOAD1: return Convert_LOADn(1, context);
    case GEN4_CSIL_LOAD2: return Convert_LOADn(2, context);
    case GEN4_CSIL_LOAD3: return Convert_LOADn(3, context);
    case GEN4_CSIL_LOAD_BUFFER: return Convert_LOADn(1, context);
    case GEN4_CSIL_RESINFO_F:
    case GEN4_CSIL_RESINFO_F_ALT:
    case GEN4_CSIL_RESINFO_UD: return Convert_RESINFO(context);
    // For this converter the three numbers plus one for the header add up to the register source
    // count. GEN6_SAMPLE3_G passes 4, 0 and 6, giving 11; GEN6_SAMPLE_BC passes 4, 1 and 1, giving
    // 7.
    case GEN4_CSIL_GEN6_LD: return Convert_Gen6SAMPLEn(4, 0, 0, context);
    case GEN4_CSIL_GEN6_LD_BUFFER:
    case GEN4_CSIL_GEN6_SAMPLE1: return Convert_Gen6SAMPLEn(1, 0, 0, context);
    case GEN4_CSIL_GEN6_SAMPLE2: return Convert_Gen6SAMPLEn(2, 0, 0, context);
    case GEN4_CSIL_GEN6_SAMPLE3: return Convert_Gen6SAMPLEn(3, 0, 0, context);
    case GEN4_CSIL_GEN6_SAMPLE4: return Convert_Gen6SAMPLEn(4, 0, 0, context);
    case GEN4_CSIL_GEN6_SAMPLE1_G: return Convert_Gen6SAMPLEn(4, 0, 2, context);
    case GEN4_CSIL_GEN6_SAMPLE2_G: return Convert_Gen6SAMPLEn(4, 0, 4, context);
    case GEN4_CSIL_GEN6_SAMPLE3_G: return Convert_Gen6SAMPLEn(4, 0, 6, context);
    case GEN4_CSIL_GEN6_SAMPLE1_KILLPIX: return Convert_Gen6SAMPLEn_KILLPIX(1, context);
    case GEN4_CSIL_GEN6_SAMPLE2_KILLPIX: return Convert_Gen6SAMPLEn_KILLPIX(2, context);
    case GEN4_CSIL_GEN6_SAMPLE3_KILLPIX: return Convert_Gen6SAMPLEn_KILLPIX(3, context);
    case GEN4_CSIL_GEN6_SAMPLE_B:
    case GEN4_CSIL_GEN6_SAMPLE_L: return Convert_Gen6SAMPLEn(4, 0, 1, context);
    case GEN4_CSIL_GEN6_SAMPLE_C: return Convert_Gen6SAMPLEn(4, 1, 0, context);
    case GEN4_CSIL_GEN6_SAMPLE_BC:
    case GEN4_CSIL_GEN6_SAMPLE_LC: return Convert_Gen6SAMPLEn(4, 1, 1, context);
    case GEN4_CSIL_GEN6_RESINFO: return Convert_Gen6SAMPLEn(1, 0, 0, context);
    default: return RETVAL_FAILURE;
    }
}

bool CGen4CSSampleInstruction::PruneChannels(const CLIRBitSet& liveRegisters, uint32_t& mask,
                                             unsigned int channelRegisterCount, bool compact)
{
    if (m_RegDestCount == 0 || channelRegisterCount == 0)
    {
        return false;
    }
    const unsigned int d = RegDest(0);
    const unsigned int size = m_pDestSize[d], first = m_pDestFirstSlot[d];
    uint32_t kept = 0;
    unsigned int offset = 0;
    // Only channels x to w are examined. The fifth group of a kill-pixel reply is never removed,
    // and a live register in it does not keep any channel.
    for (unsigned int c = 0; c < 4; ++c)
    {
        const uint32_t bit = 1u << c;
        if ((mask & bit) == 0)
        {
            // A disabled channel takes no room in a compact reply but leaves a gap otherwise. With
            // mask 10 (y and w) and two registers per channel, y and w start at 0 and 2 when
            // compact, at 2 and 6 when not.
            offset += compact ? 0 : channelRegisterCount;
            continue;
        }
        // One live register is enough to keep the whole group. The bound on `size` stops the walk
        // from reading slots of another operand when the destination is shorter than the mask
        // suggests.
        for (unsigned int r = 0; r < channelRegisterCount && offset + r < size; ++r)
        {
            if (liveRegisters.Test(m_pDestSlots[first + offset + r]))
            {
                kept |= bit;
                break;
            }
        }
        offset += channelRegisterCount;
    }
    // A reply with no live channel is left as it is, so this method never produces an empty mask.
    // When all enabled channels are live there is nothing to drop.
    if (kept == 0 || kept == mask)
    {
        return false;
    }
    if (compact)
    {
        // Remove the dropped channels' registers; `at` walks the old packed layout.
        unsigned int at = 0;
        for (unsigned int c = 0; c < 4; ++c)
        {
            const uint32_t bit = 1u << c;
            if ((mask & bit) == 0)
            {
                continue;
            }
            if ((kept & bit) != 0)
            {
                at += channelRegisterCount;
                continue;
            }
            // `at` stays put while registers are removed, because the following ones move down
            // into its place. With mask 15, two registers per channel and only x and z live, x
            // moves `at` to 2, y is removed there twice, z moves `at` to 4 and w is removed there
            // twice, leaving 4 of 8 registers. The size is read again on each pass because it
            // shrinks.
            for (unsigned int r = 0; r < channelRegisterCount && at < m_pDestSize[d]; ++r)
            {
                RemoveDestSlot(m_pDestFirstSlot[d] + at);
            }
        }
    }
    // Written last, since the removal loop still needs the old mask to know which channels the
    // packed reply held.
    mask = kept;
    return true;
}

void CGen4CSSampleInstruction::Prune(const CLIRBitSet& liveRegisters, const CLIRBitSet&)
{
    // With one register per channel the reply keeps its full four-channel layout and only the mask
    // narrows. With more, the registers of the dropped channels go as well.
    PruneChannels(liveRegisters, m_ChannelMask, m_ChannelRegisterCount, m_ChannelRegisterCount != 1);
}

void CGen4CSSampleInstruction::ConvertRegSourceToImmediate(unsigned int position, unsigned int bits)
{
    // The null test comes first, so a call on an object without a layout does nothing. A position
    // that is already an immediate keeps its present value.
    if (m_pSourceSize == nullptr || position >= m_RegSourceCount || position >= m_ImmediateCount ||
        IsImmediatePosition(position))
    {
        return;
    }
    const unsigned int operand = RegSource(position);
    // Always removes the operand's first slot, as the rest move down. The operand itself stays
    // with size 0, so later sources keep their positions.
    while (m_pSourceSize[operand] != 0)
    {
        const uint32_t before = m_pSourceSize[operand];
        RemoveSourceSlot(m_pSourceFirstSlot[operand]);
        // Ends the loop if a removal did not shrink the operand, which would otherwise repeat
        // forever.
        if (m_pSourceSize[operand] == before)
        {
            break;
        }
    }
    if (m_ImmediateSources.SetGrowing(position))
    {
        m_pImmediates[position] = bits;
    }
}

RETVAL CGen4CSSampleInstruction::ConstantFolding(CGen4LIRInstruction*& replacement, CGen4SSAMappingTable*,
                                                 CGen4RegImmedMap* constants)
{
    replacement = nullptr;
    // Folding is optional, so an instruction with added sources, or a call without a constant
    // table, counts as success with nothing changed.
    if (m_AddedSourceCount != 0 || constants == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    bool found[kMaxRegSources] = {};
    uint32_t value[kMaxRegSources] = {};
    // The header (the last register source) is copied as a register by every message form.
    const unsigned int parameters = m_RegSourceCount != 0 ? m_RegSourceCount - 1 : 0;
    const unsigned int positions = m_ImmediateCount < parameters ? m_ImmediateCount : parameters;
    unsigned int referencePosition = 0;
    const bool hasReference = ReferencePosition(m_Opcode, referencePosition);
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; k < positions && k < kMaxRegSources; ++k)
    {
        if (IsImmediatePosition(k))
        {
            continue;
        }
        // The reference value has its own absolute and negate modifiers; all other parameters take
        // the address ones. In SAMPLE2_C, positions 0 and 1 use the address pair and position 2
        // the reference pair.
        const bool reference = hasReference && k == referencePosition;
        result = FindImmediate(k, EU_REGISTER_TYPE_F, reference ? m_ReferenceAbsolute : m_AddressAbsolute,
                               reference ? m_ReferenceNegate : m_AddressNegate, constants, found[k], value[k]);
        if (Failed(result))
        {
            found[k] = false;
            continue;
        }
        // Every register of a sixteen-channel value must hold the same constant.
        const unsigned int s = RegSource(k);
        uint32_t first = 0, other = 0;
        bool here = false;
        // A replicated scalar or a one-register source has nothing further to compare. Otherwise
        // the raw constants are compared, which is enough because the same modifiers apply to
        // every register of the operand. If the second register of a pair is unknown or differs
        // from the first, the source stays in registers.
        if (found[k] && m_pReplicateScalar[k] == 0 && m_pSourceSize[s] > 1)
        {
            constants->GetRegisterImmedMapping(m_pSourceSlots[m_pSourceFirstSlot[s]], here, first);
            for (unsigned int r = 1; found[k] && r < m_pSourceSize[s]; ++r)
            {
                constants->GetRegisterImmedMapping(m_pSourceSlots[m_pSourceFirstSlot[s] + r], here, other);
                found[k] = here && other == first;
            }
        }
    }
    if (Failed(result))
    {
        return result;
    }
    // Conversion waits until all lookups are done, because it removes source slots that the
    // lookups index. The countdown tests before it decrements, so the unsigned index ends after
    // position 0, and zero positions skip the loop.
    for (unsigned int k = positions; k-- > 0;)
    {
        if (k < kMaxRegSources && found[k])
        {
            ConvertRegSourceToImmediate(k, value[k]);
        }
    }
    return result;
}

// The scalar fields come in as arguments, so a subclass can supply its own, while immediates,
// slots and per-source data are read from this object. The loops stop silently at the key's
// capacity, so the caller must have checked the counts. Entries past the counts are not written
// and must already be equal in keys meant to compare equal.
void CGen4CSSampleInstruction::FillSampleHashKey(SGen4CSSampleValueNumberingHashKey& key, uint32_t opcode,
                                                 uint32_t channelRegisterCount, bool addressNegate,
                                                 bool addressAbsolute, bool referenceNegate, bool referenceAbsolute,
                                                 uint32_t resourceIndex, uint32_t samplerIndex, int64_t u, int64_t v,
                                                 int64_t r, uint32_t channelMask) const
{
    using Key = SGen4CSSampleValueNumberingHashKey;
    key.Opcode = opcode;
    key.ChannelRegisterCount = channelRegisterCount;
    key.AddressNegate = addressNegate ? 1 : 0;
    key.AddressAbsolute = addressAbsolute ? 1 : 0;
    key.ReferenceNegate = referenceNegate ? 1 : 0;
    key.ReferenceAbsolute = referenceAbsolute ? 1 : 0;
    key.ResourceIndex = resourceIndex;
    key.SamplerIndex = samplerIndex;
    key.Offsets[0] = u;
    key.Offsets[1] = v;
    key.Offsets[2] = r;
    key.ChannelMask = channelMask;
    // Every immediate, marked or not: the conversion reads them all.
    for (unsigned int k = 0; k < m_ImmediateCount && k < Key::kImmediates; ++k)
    {
        key.Immediates[k] = m_pImmediates[k];
    }
    for (unsigned int s = 0; s < m_SourceSlotCount && s < Key::kSourceSlots; ++s)
    {
        key.SourceSlots[s] = m_pSourceSlots[s];
    }
    for (unsigned int i = 0; i < m_RegSourceCount && i < Key::kRegSources; ++i)
    {
        // The slot list alone is ambiguous. In a SAMPLE2 with two registers per parameter, folding
        // the first leaves sizes 0, 2, 1 and folding the second leaves 2, 0, 1. Both have three
        // slots, and only the sizes tell which parameter is still in registers.
        key.SourceSizes[i] = m_pSourceSize[RegSource(i)];
        key.ReplicatedComponents[i] = m_pReplicatedComponent[i];
        key.ReplicateScalar[i] = m_pReplicateScalar[i];
    }
}

RETVAL CGen4CSSampleInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    using Key = SGen4CSSampleValueNumberingHashKey;
    key = nullptr;
    // A layout wider than the key would make different instructions look alike.
    if (m_ImmediateCount > Key::kImmediates || m_SourceSlotCount > Key::kSourceSlots ||
        m_RegSourceCount > Key::kRegSources)
    {
        return RETVAL_FAILURE;
    }
    Key* k = nullptr;
    // `k` is the typed pointer through which the fields of this family are filled in after the
    // shared part has been made.
    const RETVAL result = CreateFamilyHashKey(*this, key, k);
    if (Failed(result))
    {
        return result;
    }
    FillSampleHashKey(*k, m_Opcode, m_ChannelRegisterCount, m_AddressNegate, m_AddressAbsolute, m_ReferenceNegate,
                      m_ReferenceAbsolute, m_ResourceIndex, m_SamplerIndex, m_OffsetU, m_OffsetV, m_OffsetR,
                      m_ChannelMask);
    return result;
}

bool CGen4CSSampleInstruction::SupportsGlobalValueNumbering() const
{
    // A narrowed mask with one register per channel leaves destination registers that the reply
    // does not cover, so such an instruction is refused: mask 5 with one register per channel
    // fails, but passes with two, where pruning has packed the reply.
    return SupportsLocalValueNumbering() && !IsWriteMaskPredicateInstruction() && !IsMoveImmediateInstruction() &&
           m_FlagDestCount == 0 && (m_ChannelMask == kAllChannels || m_ChannelRegisterCount != 1);
}

} // namespace GHAL3D

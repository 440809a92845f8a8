// CGen6CSSampleInstruction: the two maps per message, the operand layout they give, the table-driven
// payload and send, pruning of messages with a header, folding with the parameters' modifiers, the
// SIMD-mask codes and the key (see Gen6CSSampleInstruction.h).
#include "GHAL3D/lir/instructions/Gen6CSSampleInstruction.h"

#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/lir/Gen4RegImmedMap.h"
#include "GHAL3D/lir/instructions/CSSampleEmission.h"
#include "GHAL3D/lir/instructions/LIRFamilyHashKey.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

#include <initializer_list>

namespace GHAL3D
{

using namespace G4HDL;
using CSSample::CCSSampleEmitter;
using Sample = CGen6CSSampleInstruction;

namespace
{

// Lays out, optimizes and encodes sampler messages from two maps of parameter codes: one in source
// order, one in message order. Initialize fills both maps and reserves registers, and Convert
// walks the message map, looks up each code in the source map and writes the value or a zero.
// Folding turns sources into immediates with their modifiers already applied, which lets Convert
// drop trailing zeros. Whether a header exists is decided once in Initialize, and pruning and
// conversion rely on that decision.
constexpr unsigned int kEntries = Sample::kMapEntries;

// The message type of an opcode, or false for one outside the table.
bool MessageType(uint32_t op, uint32_t& type)
{
    // The loads share type 7 and differ just in their parameters. For an unknown opcode the output
    // is left untouched, so callers must test the return value.
    switch (op)
    {
    case GEN4_CSIL_GEN6_LD_BUFFER:
    case GEN4_CSIL_MSG_LD:
    case GEN4_CSIL_MSG_LD_MS: type = 7; return true;
    case GEN4_CSIL_GEN6_RESINFO: type = 10; return true;
    case GEN4_CSIL_MSG_SAMPLE: type = 0; return true;
    case GEN4_CSIL_MSG_SAMPLE_B: type = 1; return true;
    case GEN4_CSIL_MSG_SAMPLE_D: type = 4; return true;
    case GEN4_CSIL_MSG_SAMPLE_L: type = 2; return true;
    case GEN4_CSIL_MSG_SAMPLE_C: type = 3; return true;
    case GEN4_CSIL_MSG_SAMPLE_B_C: type = 5; return true;
    case GEN4_CSIL_MSG_SAMPLE_L_C: type = 6; return true;
    case GEN4_CSIL_MSG_SAMPLE_KILLPIX: type = 12; return true;
    case GEN4_CSIL_MSG_SAMPLEINFO:
    case GEN4_CSIL_MSG_SAMPLEINFO_RT: type = 11; return true;
    case GEN4_CSIL_MSG_TYPE8: type = 8; return true;
    case GEN4_CSIL_MSG_TYPE9: type = 9; return true;
    default: return false;
    }
}

// The messages that are sent eight channels wide whatever the instruction's width.
bool IsSimd8Only(uint32_t op)
{
    // Convert handles these in a 16-channel program by encoding one half, chosen by the
    // instruction's second-half flag.
    return op == GEN4_CSIL_MSG_SAMPLE_D || op == GEN4_CSIL_MSG_SAMPLE_B_C || op == GEN4_CSIL_MSG_SAMPLE_L_C ||
           op == GEN4_CSIL_MSG_SAMPLE_KILLPIX;
}

// The parameter count of the message: where it ends when no position has a value to send.
unsigned int ParameterCount(uint32_t op, unsigned int n, bool array)
{
    switch (op)
    {
    case GEN4_CSIL_MSG_LD:
    case GEN4_CSIL_MSG_SAMPLE_B:
    case GEN4_CSIL_MSG_SAMPLE_L:
    case GEN4_CSIL_MSG_SAMPLE_C: return n + 1;
    case GEN4_CSIL_MSG_LD_MS:
    case GEN4_CSIL_MSG_SAMPLE_B_C:
    case GEN4_CSIL_MSG_SAMPLE_L_C: return n + 2;
    // An array index has no gradients, so it saves two parameters: n = 3 gives 9 without an array
    // and 7 with one. The test on 3 * n keeps the unsigned subtraction from wrapping when n is 0.
    case GEN4_CSIL_MSG_SAMPLE_D: return array && 3 * n >= 2 ? 3 * n - 2 : 3 * n;
    default: return n;
    }
}

// Gradients of the sample-with-derivatives message in source order: the coordinates, then the
// x-gradients, then the y-gradients (the array index has none).
const uint32_t kDerivativeSources[4][2][10] = {
    {{1, 9, 10}, {1, 9, 10}},
    {{1, 2, 9, 11, 10, 12}, {1, 2, 9, 10}},
    {{1, 2, 3, 9, 11, 13, 10, 12, 14}, {1, 2, 3, 9, 11, 10, 12}},
    {{1, 2, 3, 4, 9, 10, 11, 12, 13, 14}, {1, 2, 3, 4, 9, 10, 11, 12, 13, 14}},
};

// Fills both maps of a message and gives its parameter-source count and the payload parameters the
// table reserves.
void FillMaps(uint32_t op, unsigned int n, bool array, uint32_t (&source)[kEntries], uint32_t (&message)[kEntries],
              unsigned int& sources, unsigned int& payload)
{
    // Writes from entry 0 without a bounds check, so a list must not be longer than the map.
    // Entries beyond the list keep the kNone that Initialize stored.
    const auto put = [](uint32_t(&map)[kEntries], std::initializer_list<uint32_t> codes) {
        unsigned int i = 0;
        for (uint32_t code : codes)
        {
            map[i++] = code;
        }
    };
    // Codes 1..n, then `tail`, into the map; only for the coordinate counts given.
    const auto coordinates = [n](uint32_t(&map)[kEntries], unsigned int most, std::initializer_list<uint32_t> tail) {
        // A count outside the range leaves the map as it was, tail included.
        if (n < 1 || n > most)
        {
            return;
        }
        unsigned int i = 0;
        for (; i < n; ++i)
        {
            map[i] = i + 1;
        }
        // The tail follows directly after the coordinates: with n = 2 and a load level the map
        // reads 1, 2, kLoadLevel.
        for (uint32_t code : tail)
        {
            map[i++] = code;
        }
    };
    sources = 0;
    payload = 0;
    switch (op)
    {
    // Source and message order are the same here, so a value's position in the message equals its
    // source number.
    case GEN4_CSIL_GEN6_LD_BUFFER:
    case GEN4_CSIL_MSG_SAMPLE:
    case GEN4_CSIL_MSG_SAMPLE_KILLPIX:
    case GEN4_CSIL_MSG_TYPE8:
    case GEN4_CSIL_MSG_TYPE9:
        coordinates(source, 4, {});
        coordinates(message, 4, {});
        sources = n;
        payload = n;
        break;
    case GEN4_CSIL_GEN6_RESINFO:
        put(source, {Sample::kLoadLevel});
        put(message, {Sample::kLoadLevel});
        sources = n;
        payload = n;
        break;
    // The level has a fixed fourth place in the message but follows the coordinates in the
    // sources. With n = 2 the sources are 1, 2, level and the message is 1, 2, 3, level, so
    // Convert fills the third place with zero.
    case GEN4_CSIL_MSG_LD:
        coordinates(source, 3, {Sample::kLoadLevel});
        put(message, {1, 2, 3, Sample::kLoadLevel});
        sources = n + 1;
        payload = n == 4 ? 5 : 4;
        break;
    case GEN4_CSIL_MSG_LD_MS:
        coordinates(source, 3, {Sample::kLoadLevel, Sample::kSampleIndex});
        put(message, {1, 2, 3, Sample::kLoadLevel, Sample::kSampleIndex});
        sources = n + 2;
        payload = 5;
        break;
    // The extra value has its fixed place after four coordinates, so five parameters are reserved
    // even for n = 1.
    case GEN4_CSIL_MSG_SAMPLE_B:
    case GEN4_CSIL_MSG_SAMPLE_L:
        coordinates(source, 4, {Sample::kBiasOrLevel});
        put(message, {1, 2, 3, 4, Sample::kBiasOrLevel});
        sources = n + 1;
        payload = 5;
        break;
    case GEN4_CSIL_MSG_SAMPLE_C:
        coordinates(source, 4, {Sample::kReference});
        put(message, {1, 2, 3, 4, Sample::kReference});
        sources = n + 1;
        payload = 5;
        break;
    // The reference comes before the bias or level in both maps, and the unused coordinates in
    // front of it are still sent as zeros.
    case GEN4_CSIL_MSG_SAMPLE_B_C:
    case GEN4_CSIL_MSG_SAMPLE_L_C:
        coordinates(source, 4, {Sample::kReference, Sample::kCompareBiasOrLevel});
        put(message, {1, 2, 3, 4, Sample::kReference, Sample::kCompareBiasOrLevel});
        sources = n + 2;
        payload = 6;
        break;
    case GEN4_CSIL_MSG_SAMPLE_D:
        put(message, {1, 2, 3, 4, 9, 10, 11, 12, 13, 14});
        // The check also protects the index n - 1 from wrapping at n = 0; outside the range there
        // are no sources.
        if (n >= 1 && n <= 4)
        {
            // Shorter rows end at their first 0. The rows for n = 4 use all ten entries and have
            // no 0, so the bound of 10 is what stops the loop there.
            for (unsigned int i = 0; i < 10 && kDerivativeSources[n - 1][array ? 1 : 0][i] != 0; ++i)
            {
                source[i] = kDerivativeSources[n - 1][array ? 1 : 0][i];
                ++sources;
            }
        }
        // For n = 2 without an array this is 8: the last gradient, code 12, is the eighth entry of
        // the message map. For n = 1 with an array it gives 4 while code 10 sits sixth, and
        // Initialize raises the reservation to 6.
        payload = array ? 2 * n + 2 : 2 * n + 4;
        break;
    default:
        break;
    }
}

// Prune asks this to decide how the reply registers are treated when channels are dropped. The
// range tests depend on the numeric order of the opcodes, so a new opcode placed inside a range is
// included automatically.
bool IsCompactReplyOpcode(uint32_t op)
{
    return op == GEN4_CSIL_GEN6_LD_BUFFER || (op >= GEN4_CSIL_GEN6_RESINFO && op <= GEN4_CSIL_MSG_SAMPLE_L) ||
           op == GEN4_CSIL_MSG_SAMPLE_C || op == GEN4_CSIL_MSG_SAMPLE_B_C || op == GEN4_CSIL_MSG_SAMPLE_L_C ||
           op == GEN4_CSIL_MSG_SAMPLE_KILLPIX || (op >= GEN4_CSIL_MSG_SAMPLEINFO && op <= GEN4_CSIL_MSG_TYPE9) ||
           op == 144;
}

} // namespace

// The offsets and the requested mask have to be in place before Initialize, which derives the need
// for a header from them.
CGen6CSSampleInstruction::CGen6CSSampleInstruction(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode,
                                                   unsigned int coordinateCount, bool arrayFlag,
                                                   unsigned int executionSize, long offsetU, long offsetV,
                                                   long offsetR, unsigned int requestedChannelMask)
    : CGen4CSSampleInstruction(platform, opcode, executionSize), m_ArrayFlag(arrayFlag),
      m_RequestedChannelMask(requestedChannelMask), m_CoordinateCount(coordinateCount)
{
    m_OffsetU = offsetU;
    m_OffsetV = offsetV;
    m_OffsetR = offsetR;
}

// The unnamed parameters are accepted but have no effect. The output is null unless FinishCreate
// sets it.
RETVAL CGen6CSSampleInstruction::Create(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode, unsigned int coordinateCount,
                                        bool arrayFlag, unsigned int executionSize, unsigned int operandSize,
                                        unsigned int, bool, bool, long offsetU, long offsetV, long offsetR,
                                        unsigned int requestedChannelMask, bool, SHADER_CHANNEL,
                                        CGen6CSSampleInstruction*& out)
{
    out = nullptr;
    if (platform.RenderCore != GFXCORE_GEN6)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(new CGen6CSSampleInstruction(platform, opcode, coordinateCount, arrayFlag, executionSize,
                                                     offsetU, offsetV, offsetR, requestedChannelMask),
                        [operandSize](CGen6CSSampleInstruction& i) { return i.Initialize(operandSize); }, out);
}

void CGen6CSSampleInstruction::Delete(CGen6CSSampleInstruction*& instruction)
{
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

// Changes one entry of the source map and nothing else: source counts and reserved registers stay
// as Initialize set them. An index beyond the map is ignored.
void CGen6CSSampleInstruction::SetShaderSrc(unsigned int index, unsigned int code)
{
    if (index < kMapEntries)
    {
        m_ShaderSrc[index] = code;
    }
}

// The counterpart for the message map, with the same limits. Storing kNone ends the message there,
// because the loops over this map stop at the first kNone.
void CGen6CSSampleInstruction::SetSendMrfSrc(unsigned int index, unsigned int code)
{
    if (index < kMapEntries)
    {
        m_SendMrfSrc[index] = code;
    }
}

// Evaluates the current state on each call, unlike m_HasHeader, which keeps the answer from
// Initialize. Convert compares the two.
bool CGen6CSSampleInstruction::IsHeaderRequired() const
{
    return m_OffsetU != 0 || m_OffsetV != 0 || m_OffsetR != 0 || m_RequestedChannelMask != kAllChannels ||
           m_Opcode == GEN4_CSIL_MSG_SAMPLEINFO || m_Opcode == GEN4_CSIL_MSG_SAMPLEINFO_RT ||
           IsSourceChannelSelectEnabled();
}

// Selects D instead of F for these parameters, both when constants are folded and when a modified
// value is moved.
bool CGen6CSSampleInstruction::HasIntegerParameters() const
{
    return m_Opcode == GEN4_CSIL_GEN6_LD_BUFFER || m_Opcode == GEN4_CSIL_GEN6_RESINFO || m_Opcode == GEN4_CSIL_MSG_LD ||
           m_Opcode == GEN4_CSIL_MSG_LD_MS;
}

// The header is the last source, so leaving it out of the count keeps parameter positions starting
// at 0. The comparison avoids wrapping when there are no sources yet.
unsigned int CGen6CSSampleInstruction::ParameterSourceCount() const
{
    const unsigned int header = m_HasHeader ? 1 : 0;
    return m_RegSourceCount > header ? m_RegSourceCount - header : 0;
}

// Finds the first source carrying a code. kNone matches nothing, so an unused map entry cannot be
// taken for a source, and the output is unchanged when the result is false.
bool CGen6CSSampleInstruction::SourceOf(uint32_t code, unsigned int& source) const
{
    const unsigned int count = ParameterSourceCount();
    for (unsigned int j = 0; code != kNone && j < count && j < kMapEntries; ++j)
    {
        if (m_ShaderSrc[j] == code)
        {
            source = j;
            return true;
        }
    }
    return false;
}

// The order matters: the header decision and the maps give the counts, the counts precede
// AllocateSizeArrays, and the sizes precede AllocateOperandArrays.
RETVAL CGen6CSSampleInstruction::Initialize(unsigned int size)
{
    const bool header = IsHeaderRequired();
    m_HasHeader = header;
    // Both maps are cleared first because FillMaps writes just the used entries and kNone marks
    // the end of the message.
    for (unsigned int i = 0; i < kMapEntries; ++i)
    {
        m_ShaderSrc[i] = kNone;
        m_SendMrfSrc[i] = kNone;
    }
    m_Gen6MessageForm = 1;
    unsigned int sources = 0;
    unsigned int payload = 0;
    FillMaps(m_Opcode, m_CoordinateCount, m_ArrayFlag, m_ShaderSrc, m_SendMrfSrc, sources, payload);
    // The reservation covers every position Convert can write: the last one a source reaches, and the
    // parameter count of a message without values.
    const unsigned int count = ParameterCount(m_Opcode, m_CoordinateCount, m_ArrayFlag);
    uint32_t type = 0;
    // The type itself is not needed here; the call serves as a test that the opcode has a message
    // at all.
    if (MessageType(m_Opcode, type) && count > payload)
    {
        payload = count;
    }
    // Looks for the last message position that a source feeds, since Convert writes everything up
    // to it, gaps included.
    for (unsigned int i = 0; i < kMapEntries && m_SendMrfSrc[i] != kNone; ++i)
    {
        for (unsigned int j = 0; j < sources && j < kMapEntries; ++j)
        {
            if (m_ShaderSrc[j] == m_SendMrfSrc[i] && i + 1 > payload)
            {
                payload = i + 1;
            }
        }
    }

    m_ChannelRegisterCount = size;
    m_SourceRegisterCount = size;
    // The header takes the place after the parameters, so parameter j is always source j.
    m_RegSourceCount = sources + (header ? 1 : 0);
    m_RegDestCount = 1;
    // Leaves room for one immediate per source, because folding can turn any parameter into one.
    if (m_ImmediateCount < m_RegSourceCount)
    {
        m_ImmediateCount = m_RegSourceCount;
    }
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    for (unsigned int i = 0; i < sources; ++i)
    {
        m_pSourceSize[RegSource(i)] = size;
    }
    if (header)
    {
        m_pSourceSize[RegSource(sources)] = 1;
    }
    // Four channels of `size` registers each, or five units for the kill-pixel message: size 2
    // gives 8 and 10.
    m_pDestSize[RegDest(0)] = (m_Opcode == GEN4_CSIL_MSG_SAMPLE_KILLPIX ? 5 : 4) * size;
    // Each parameter takes `size` registers and the header one: a sample with level, size 2 and a
    // header reserves 5 * 2 + 1 = 11.
    m_MRFCount = payload * size + (header ? 1 : 0);
    return AllocateOperandArrays();
}

void CGen6CSSampleInstruction::Prune(const CLIRBitSet& liveRegisters, const CLIRBitSet&)
{
    // The channel mask travels in the header, so a message without one returns all four channels
    // and nothing can be pruned.
    if (!m_HasHeader)
    {
        return;
    }
    PruneChannels(liveRegisters, m_ChannelMask, m_ChannelRegisterCount,
                  m_ChannelRegisterCount != 1 && IsCompactReplyOpcode(m_Opcode));
}

void CGen6CSSampleInstruction::UpdateRegDestinationSimdMaskTable(unsigned int destination, CSimdMaskTable& table) const
{
    // An unmasked instruction or an intermediate destination gets no entry in the table.
    if (NoMask() || destination >= m_RegDestCount || IsDestinationRegIntermediate(destination))
    {
        return;
    }
    uint32_t code = 0;
    if (m_ExecutionSize == 8)
    {
        // Eight channels map quarters 0 to 3 to codes 3 to 6. Sixteen channels map quarter 0 to
        // code 1 and quarter 2 to code 2. Other combinations are written as 0.
        code = m_QuarterControl <= 3 ? 3 + m_QuarterControl : 0;
    }
    else if (m_ExecutionSize == 16)
    {
        code = m_QuarterControl == 0 ? 1 : m_QuarterControl == 2 ? 2 : 0;
    }
    WriteSimdMaskCode(RegDest(destination), code, table);
}

// Works in two passes: the first examines all parameters, the second converts those found
// constant. No replacement instruction is made; the sources of this one are changed in place.
RETVAL CGen6CSSampleInstruction::ConstantFolding(CGen4LIRInstruction*& replacement, CGen4SSAMappingTable*,
                                                 CGen4RegImmedMap* constants)
{
    replacement = nullptr;
    // Without a constant map, or once sources have been added, nothing is folded and the call
    // still succeeds.
    if (m_AddedSourceCount != 0 || constants == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    // The modifiers are worked into the constant in the same type Convert would use for a
    // register. This is needed because Convert moves immediates as plain bits, without negate or
    // absolute.
    const EU_REGISTER_TYPE type = HasIntegerParameters() ? EU_REGISTER_TYPE_D : EU_REGISTER_TYPE_F;
    const unsigned int count = ParameterSourceCount();
    bool found[kEntries] = {};
    uint32_t value[kEntries] = {};
    for (unsigned int k = 0; k < count && k < m_ImmediateCount && k < kEntries; ++k)
    {
        if (IsImmediatePosition(k) || m_ShaderSrc[k] == kNone)
        {
            continue;
        }
        const bool reference = m_ShaderSrc[k] == kReference;
        const RETVAL result = FindImmediate(k, type, reference ? m_ReferenceAbsolute : m_AddressAbsolute,
                                            reference ? m_ReferenceNegate : m_AddressNegate, constants, found[k],
                                            value[k]);
        if (Failed(result))
        {
            return result;
        }
        // Every register of a sixteen-channel value must hold the same constant.
        const unsigned int s = RegSource(k);
        // A replicated scalar reads one component, so the value found is enough. Otherwise the
        // parameter spans several registers but an immediate holds one value for all channels.
        if (found[k] && m_pReplicateScalar[k] == 0)
        {
            bool here = false;
            uint32_t first = 0;
            uint32_t other = 0;
            constants->GetRegisterImmedMapping(m_pSourceSlots[m_pSourceFirstSlot[s]], here, first);
            // The raw constants are compared, before modifiers. For size 2 with 1.0 in the first
            // register and 2.0 in the second, the source stays a register.
            for (unsigned int r = 1; found[k] && r < m_pSourceSize[s]; ++r)
            {
                constants->GetRegisterImmedMapping(m_pSourceSlots[m_pSourceFirstSlot[s] + r], here, other);
                found[k] = here && other == first;
            }
        }
    }
    // Runs from the last parameter to the first, after the loop above has finished reading the
    // source slots. The decrement inside the test lets the unsigned counter stop properly at 0.
    for (unsigned int k = count < kEntries ? count : kEntries; k-- > 0;)
    {
        if (found[k])
        {
            ConvertRegSourceToImmediate(k, value[k]);
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen6CSSampleInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    using Key = SGen6CSSampleValueNumberingHashKey;
    key = nullptr;
    // Refuses an instruction that exceeds the fixed capacity of the key before anything is
    // allocated for it.
    if (m_ImmediateCount > Key::kImmediates || m_SourceSlotCount > Key::kSourceSlots ||
        m_RegSourceCount > Key::kRegSources)
    {
        return RETVAL_FAILURE;
    }
    Key* k = nullptr;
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

// Parameters are written first, then the header into the register kept free in front of them, then
// the send. The running offset o doubles as the message length, so each parameter position must
// advance it even if no move is emitted.
RETVAL CGen6CSSampleInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    uint32_t messageType = 0;
    // Offsets changed after the layout was made would need a header it does not have.
    if (!MessageType(m_Opcode, messageType) || IsHeaderRequired() != m_HasHeader)
    {
        return RETVAL_FAILURE;
    }
    uint32_t n = 0;
    uint32_t responseLength = 0;
    uint32_t simdMode = 0;
    EU_COMPRESSION_CONTROL cc = EU_COMPRESSION_CONTROL_NONE;
    uint32_t sendType = EU_REGISTER_TYPE_UD;
    switch (m_ExecutionSize)
    {
    // Four channels of 16 values fill 8 registers; at width 8 they fill 4.
    case 16:
        n = 16;
        responseLength = 8;
        simdMode = 2;
        cc = EU_COMPRESSION_CONTROL_COMPRESSED;
        sendType = EU_REGISTER_TYPE_UW;
        break;
    case 8:
        n = 8;
        responseLength = 4;
        simdMode = 1;
        break;
    default:
        return RETVAL_FAILURE;
    }
    // Overrides the choices above: the message covers 8 channels, and in a 16-channel program the
    // flag picks which half the moves and the send apply to.
    if (IsSimd8Only(m_Opcode))
    {
        n = 8;
        simdMode = 1;
        cc = (m_Flags.Value & SGen4LIRInstructionFlags::kSecondHalf) != 0 ? EU_COMPRESSION_CONTROL_SECHALF
                                                                          : EU_COMPRESSION_CONTROL_NONE;
        responseLength = m_Opcode == GEN4_CSIL_MSG_SAMPLE_KILLPIX ? 5 : 4;
        sendType = EU_REGISTER_TYPE_UD;
    }
    CCSSampleEmitter e(*this, context);
    // The encoder and descriptor library are used through the emitter, so this check has to come
    // before they are fetched.
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    const bool header = m_HasHeader;
    const uint32_t s = m_ChannelRegisterCount;

    // The message ends at the last position whose value is there and is not the immediate 0.
    int last = -1;
    // The sampler takes parameters that are not sent as 0, so trailing zeros can be left off. For
    // a sample with level and n = 2, an immediate level of 0 gives last = 1, while a level in a
    // register gives last = 4 and zeros at positions 2 and 3. The bits are compared, so an
    // immediate -0.0 is still sent.
    for (unsigned int i = 0; i < kMapEntries && m_SendMrfSrc[i] != kNone; ++i)
    {
        unsigned int j = 0;
        if (SourceOf(m_SendMrfSrc[i], j) && !(IsImmediatePosition(j) && m_pImmediates[j] == 0))
        {
            last = static_cast<int>(i);
        }
    }
    // With no value to send, the message keeps its nominal length and is filled as the loop below
    // finds its positions.
    if (last < 0)
    {
        last = static_cast<int>(ParameterCount(m_Opcode, m_CoordinateCount, m_ArrayFlag)) - 1;
    }

    CGen4EUInstructionEncoder_Align1& encoder = e.Encoder();
    SEUInstruction& word = e.Word();
    const uint32_t payloadFile = encoder.GetSendPayloadRegisterFile();
    const bool integer = HasIntegerParameters();
    // Starts a move into the payload at offset o from the first message register. The compression
    // setting lets one 16-channel move fill two registers.
    const auto begin = [&](uint32_t o, uint32_t type) {
        LIRFlow::Begin(encoder, EU_OPCODE_MOV, n);
        SetCompressionOrQtrControl(encoder, cc);
        encoder.SetMaskControl(NoMask() ? EU_MASK_CONTROL_NOMASK : EU_MASK_CONTROL_NORMAL);
        LIRFlow::SetDestination(word, payloadFile, e.M0() + o, 0, type, false);
    };
    RETVAL result = RETVAL_SUCCESS;
    uint32_t o = header ? 1 : 0;
    // The offset advances in the loop header, so the `continue` paths below keep the later
    // parameters in their places.
    for (int i = 0; i <= last && Succeeded(result); ++i, o += s)
    {
        const uint32_t code = i < static_cast<int>(kMapEntries) ? m_SendMrfSrc[i] : kNone;
        unsigned int j = 0;
        // The hardware knows parameters by position, so a gap before a later value must be written
        // as zero rather than left with old register contents.
        if (!SourceOf(code, j))
        {
            begin(o, EU_REGISTER_TYPE_UD);
            KernelLibraryInstructions::SetImmediate(word, 0, EU_REGISTER_TYPE_UD, 0);
            result = LIRFlow::Append(context, encoder);
            continue;
        }
        if (!IsSendPayloadMovRequired(o, s))
        {
            continue;
        }
        // The immediate goes in as raw bits, so a folded float keeps its pattern and its modifiers
        // are not applied again.
        if (IsImmediatePosition(j))
        {
            begin(o, EU_REGISTER_TYPE_UD);
            KernelLibraryInstructions::SetImmediate(word, 0, EU_REGISTER_TYPE_UD, m_pImmediates[j]);
            result = LIRFlow::Append(context, encoder);
            continue;
        }
        // A value already placed in its message register needs no copy, and a source without
        // registers has nothing to copy.
        if (e.InMessageRegister(j) || m_pSourceSize[RegSource(j)] == 0)
        {
            continue;
        }
        const bool reference = code == kReference;
        const bool negate = reference ? m_ReferenceNegate : m_AddressNegate;
        const bool absolute = reference ? m_ReferenceAbsolute : m_AddressAbsolute;
        // Modifiers act on the value: a float moves as F, an integer as D; plain values as UD.
        const uint32_t type = !negate && !absolute ? EU_REGISTER_TYPE_UD
                              : integer            ? EU_REGISTER_TYPE_D
                                                   : EU_REGISTER_TYPE_F;
        begin(o, type);
        const uint32_t reg = m_pSourceSlots[m_pSourceFirstSlot[RegSource(j)]];
        encoder.SetSrc(0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(reg), m_pReplicatedComponent[j],
                       static_cast<EU_REGISTER_TYPE>(type));
        if (m_pReplicateScalar[j] != 0)
        {
            LIRFlow::SetRegion(word, 0, 0, 1, 0);
        }
        else
        {
            LIRFlow::SetRegion(word, 0, 8, 8, 1);
        }
        // With both modifiers set the hardware takes the absolute value first, so 3 and -3 both
        // become -3.
        word.Set(EUField::SrcField(0, EUField::Src::Negate), negate ? 1 : 0);
        word.Set(EUField::SrcField(0, EUField::Src::Abs), absolute ? 1 : 0);
        result = LIRFlow::Append(context, encoder);
    }
    if (Succeeded(result) && header)
    {
        // The header source is the last one. The mask passed is the current one, so channels
        // removed by pruning are masked off in the message too.
        result = e.Header(m_RegSourceCount - 1, HeaderDword(m_OffsetU, m_OffsetV, m_OffsetR, m_ChannelMask));
        for (unsigned int c = 0; c < 4; ++c)
        {
            // Each channel that is masked off shortens a two-register-per-channel reply by 2: mask
            // 0x3 turns 8 into 4. With one register per channel the reply length stays as it was.
            if ((m_ChannelMask & (1u << c)) == 0 && s == 2 && responseLength >= 2)
            {
                responseLength -= 2;
            }
        }
    }
    if (Failed(result))
    {
        return result;
    }
    uint32_t table = IsUAVResource() ? context.GetUAViewBindingTableIndex(m_ResourceIndex)
                                     : context.GetResourceBindingTableIndex(m_ResourceIndex);
    // This query is about the render target, so it uses the first color buffer's table entry and
    // ignores the resource index set on the instruction.
    if (m_Opcode == GEN4_CSIL_MSG_SAMPLEINFO_RT)
    {
        table = context.GetColorBufferBindingTableIndex(0);
    }
    // After the loop o counts the header and all parameters: a header and two parameters of size 2
    // give 5. A message that wrote nothing is still sent with length 1.
    const uint32_t descriptor = e.Descriptors().SamplerGen6(
        o != 0 ? o : 1, responseLength, header, static_cast<EU_GEN6_SAMPLER_SIMD_MODE>(simdMode),
        static_cast<EU_GEN6_SAMPLER_MESSAGE_TYPE>(messageType), m_SamplerIndex, table);
    return e.Send(0, n, cc, sendType, descriptor, false, 0);
}

} // namespace GHAL3D

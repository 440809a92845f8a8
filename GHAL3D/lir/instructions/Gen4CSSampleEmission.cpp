// The sampler messages of CGen4CSSampleInstruction: per message form the payload moves into the
// message registers, the header when offsets or a narrowed mask need one, the send, and the
// dependency read of the reply on the devices that want it.
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/lir/instructions/CSSampleEmission.h"
#include "GHAL3D/lir/instructions/Gen4CSSampleInstruction.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace CSSample
{

// Message register numbers passed to the emitter count from m_M0, the physical register behind the
// instruction's first message register. With m_M0 at 2, element k = 3 lands in message register 5.
CCSSampleEmitter::CCSSampleEmitter(const CGen4LIRInstruction& instruction, CGen4CodeGeneratorContext& context)
    : m_I(instruction), m_Context(context), m_pEncoder(context.m_pAlign1Encoder),
      m_M0(context.GetPhysicalRegister(instruction.m_FirstMRF))
{
}

// EmitMessage asks this before it emits anything, because Word and Begin use the encoder without
// testing it for null.
bool CCSSampleEmitter::Ready() const
{
    return m_pEncoder != nullptr && m_Context.m_pMessageDescriptorLibrary != nullptr;
}

SEUInstruction& CCSSampleEmitter::Word()
{
    return m_pEncoder->Instruction();
}

// Maps the first slot of destination 0 to its physical register. An instruction without a
// destination yields 0, so the send then names register 0.
uint32_t CCSSampleEmitter::DestinationRegister() const
{
    if (m_I.m_RegDestCount == 0)
    {
        return 0;
    }
    return m_Context.GetPhysicalRegister(m_I.m_pDestSlots[m_I.m_pDestFirstSlot[m_I.RegDest(0)]]);
}

bool CCSSampleEmitter::IsImmediate(unsigned int p) const
{
    return p < m_I.m_ImmediateCount && m_I.m_ImmediateSources.Test(p);
}

// Tells whether the allocator already placed source p in its message register, so that PayloadMove
// can leave the move out. With one flag slot, two registers per source and position 0 folded to an
// immediate, p = 2 gives slot 1 + 0 + 2 = 3, which is bit 3 of the first mask word.
bool CCSSampleEmitter::InMessageRegister(unsigned int p) const
{
    const auto* sample = dynamic_cast<const CGen4CSSampleInstruction*>(&m_I);
    if (sample == nullptr || p >= m_I.m_RegSourceCount)
    {
        return false;
    }
    // The mask counts the slots the sources had when the allocator placed them (flag slots, then the
    // same register count per source not folded to an immediate); dropping the sources written in
    // place shifts the later ones down, so the slot is counted rather than read.
    uint32_t slot = 0;
    for (unsigned int f = 0; f < m_I.m_FlagSourceCount; ++f)
    {
        slot += m_I.m_pSourceSize[f];
    }
    for (unsigned int q = 0; q < p; ++q)
    {
        slot += sample->IsImmediatePosition(q) ? 0 : sample->GetSourceRegisterCount();
    }
    // The mask is read as two 32-bit words. A slot from 64 up counts as not placed, and the source
    // gets an ordinary move.
    return slot < 64 && (m_I.m_DirectMRFSlotMask[slot / 32] & (1u << (slot % 32))) != 0;
}

// Starts a new instruction word. Init comes first, so a field set before Begin does not survive
// and operands must be set after it. noMask makes the write ignore the channel enables even when
// the instruction itself runs under them.
void CCSSampleEmitter::Begin(uint32_t opcode, uint32_t executionSize, EU_COMPRESSION_CONTROL cc, bool noMask)
{
    m_pEncoder->Init();
    Word().Set(EUField::Opcode, opcode);
    Word().Set(EUField::ExecSize, EUExecSizeCode(executionSize));
    m_I.SetCompressionOrQtrControl(*m_pEncoder, cc);
    m_pEncoder->SetMaskControl(noMask || m_I.NoMask() ? EU_MASK_CONTROL_NOMASK : EU_MASK_CONTROL_NORMAL);
}

// byteSubReg is in bytes, not in elements of the type; Header converts its dword index before the
// call.
void CCSSampleEmitter::MessageDestination(uint32_t k, uint32_t byteSubReg, uint32_t type)
{
    LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_MRF, m_M0 + k, byteSubReg, type, false);
}

RETVAL CCSSampleEmitter::Append()
{
    return LIRFlow::Append(m_Context, *m_pEncoder);
}

// The order of the tests matters: an immediate has no register to look up, and a source already in
// place needs no code and counts as success. Negate and absolute take part only in the register
// move at the end.
RETVAL CCSSampleEmitter::PayloadMove(unsigned int p, uint32_t k, uint32_t executionSize, EU_COMPRESSION_CONTROL cc,
                                     bool negate, bool absolute)
{
    if (IsImmediate(p))
    {
        Begin(EU_OPCODE_MOV, executionSize, cc, false);
        MessageDestination(k, 0, EU_REGISTER_TYPE_F);
        KernelLibraryInstructions::SetImmediate(Word(), 0, EU_REGISTER_TYPE_F, m_I.m_pImmediates[p]);
        return Append();
    }
    if (InMessageRegister(p))
    {
        return RETVAL_SUCCESS;
    }
    // A position past the sources, or a source without registers, fails here before its slot is
    // looked up.
    if (p >= m_I.m_RegSourceCount || m_I.m_pSourceSize[m_I.RegSource(p)] == 0)
    {
        return RETVAL_FAILURE;
    }
    Begin(EU_OPCODE_MOV, executionSize, cc, false);
    MessageDestination(k, 0, EU_REGISTER_TYPE_F);
    const uint32_t reg = m_I.m_pSourceSlots[m_I.m_pSourceFirstSlot[m_I.RegSource(p)]];
    m_pEncoder->SetSrc(0, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg), m_I.m_pReplicatedComponent[p],
                       EU_REGISTER_TYPE_F);
    // A replicated scalar uses the region 0;1,0, which feeds the one element at the chosen
    // component to every channel. Other sources use 8;8,1 and step through consecutive elements,
    // one per channel.
    if (m_I.m_pReplicateScalar[p] != 0)
    {
        LIRFlow::SetRegion(Word(), 0, 0, 1, 0);
    }
    else
    {
        LIRFlow::SetRegion(Word(), 0, 8, 8, 1);
    }
    Word().Set(EUField::SrcField(0, EUField::Src::Negate), negate ? 1 : 0);
    Word().Set(EUField::SrcField(0, EUField::Src::Abs), absolute ? 1 : 0);
    return Append();
}

// Runs with the same execution size and compression as the real moves, so a compressed fill clears
// both registers of a sixteen-channel parameter.
RETVAL CCSSampleEmitter::ZeroFill(uint32_t k, uint32_t executionSize, EU_COMPRESSION_CONTROL cc)
{
    Begin(EU_OPCODE_MOV, executionSize, cc, false);
    MessageDestination(k, 0, EU_REGISTER_TYPE_F);
    KernelLibraryInstructions::SetImmediate(Word(), 0, EU_REGISTER_TYPE_F, kFloatZero);
    return Append();
}

// Builds the header in two steps: a copy of source p into the first message register, then the
// offset and mask dword over dword 2 of that copy. Swapping them would let the copy overwrite the
// dword. Both moves ignore the channel enables, since the header belongs to the whole message and
// a disabled channel would leave a gap in it.
RETVAL CCSSampleEmitter::Header(unsigned int p, uint32_t dword)
{
    if (p >= m_I.m_RegSourceCount || m_I.m_pSourceSize[m_I.RegSource(p)] == 0)
    {
        return RETVAL_FAILURE;
    }
    Begin(EU_OPCODE_MOV, 8, EU_COMPRESSION_CONTROL_NONE, true);
    MessageDestination(0, 0, EU_REGISTER_TYPE_UD);
    const uint32_t reg = m_I.m_pSourceSlots[m_I.m_pSourceFirstSlot[m_I.RegSource(p)]];
    m_pEncoder->SetSrc(0, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg), 0, EU_REGISTER_TYPE_UD);
    LIRFlow::SetRegion(Word(), 0, 8, 8, 1);
    RETVAL result = Append();
    if (Succeeded(result))
    {
        Begin(EU_OPCODE_MOV, 1, EU_COMPRESSION_CONTROL_NONE, true);
        MessageDestination(0, EUSubRegToBytes(2, EU_REGISTER_TYPE_D), EU_REGISTER_TYPE_D);
        KernelLibraryInstructions::SetImmediate(Word(), 0, EU_REGISTER_TYPE_D, dword);
        result = Append();
    }
    return result;
}

// With impliedMove the send itself copies source p into the first message register, so p must be a
// source with registers. Otherwise the operand names the message register that is already filled,
// and p is not looked at.
RETVAL CCSSampleEmitter::Send(uint32_t k, uint32_t executionSize, EU_COMPRESSION_CONTROL cc, uint32_t type,
                              uint32_t descriptor, bool impliedMove, unsigned int p)
{
    if (impliedMove && (p >= m_I.m_RegSourceCount || m_I.m_pSourceSize[m_I.RegSource(p)] == 0))
    {
        return RETVAL_FAILURE;
    }
    m_pEncoder->InitSend();
    Word().Set(EUField::Opcode, EU_OPCODE_SEND);
    Word().Set(EUField::ExecSize, EUExecSizeCode(executionSize));
    m_I.SetCompressionOrQtrControl(*m_pEncoder, cc);
    m_pEncoder->SetMaskControl(m_I.NoMask() ? EU_MASK_CONTROL_NOMASK : EU_MASK_CONTROL_NORMAL);
    m_pEncoder->SetMessageDstRegisterNumber(m_M0 + k);
    m_pEncoder->SetSharedFunctionID(kSamplerSharedFunction);
    LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_GRF, DestinationRegister(), 0, type, false);
    if (impliedMove)
    {
        const uint32_t reg = m_I.m_pSourceSlots[m_I.m_pSourceFirstSlot[m_I.RegSource(p)]];
        m_pEncoder->SetSrc(0, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg), 0,
                           static_cast<EU_REGISTER_TYPE>(type));
        LIRFlow::SetRegion(Word(), 0, 8, 8, 1);
    }
    else
    {
        m_pEncoder->SetSendSrc0NoMove(m_M0 + k, static_cast<EU_REGISTER_TYPE>(type));
    }
    // The descriptor travels as the immediate second operand and carries the lengths, so it has to
    // agree with the registers written before.
    KernelLibraryInstructions::SetImmediate(Word(), 1, EU_REGISTER_TYPE_UD, descriptor);
    return Append();
}

// Moves one reply register to the null register. The value is dropped; the read makes the thread
// wait until the sampler has written that register. With the destination at 20 and reply 3,
// register 23 is read. An empty channel mask, no destination or a device without the workaround
// bit gives success and no code.
RETVAL CCSSampleEmitter::DependencyRead(uint32_t reply, uint32_t channelMask)
{
    if (channelMask == 0 || m_I.m_RegDestCount == 0 ||
        !IsWorkaroundSet(static_cast<const GhalInterface*>(m_Context.GlobalData()), kDependencyReadByte,
                         kDependencyReadBit))
    {
        return RETVAL_SUCCESS;
    }
    Begin(EU_OPCODE_MOV, 8, EU_COMPRESSION_CONTROL_NONE, false);
    LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_ARF, LIRFlow::kNull, 0, EU_REGISTER_TYPE_F, false);
    m_pEncoder->SetSrc(0, EU_REGISTER_FILE_GRF, DestinationRegister() + reply, 0, EU_REGISTER_TYPE_F);
    LIRFlow::SetRegion(Word(), 0, 8, 8, 1);
    return Append();
}

} // namespace CSSample

using CSSample::CCSSampleEmitter;

namespace
{

constexpr uint32_t kNoReply = 0xFFFFFFFFu;
constexpr uint32_t kMaxPayload = 12;

// One payload element: position p (or a zero fill) into message register k.
struct SPayload
{
    // No source has this position, so EmitMessage can test for it before it looks up a source.
    static constexpr unsigned int kZero = 0xFFFFFFFFu;
    unsigned int Position;
    uint32_t Register;
    // Selects the reference modifiers instead of the address modifiers when the element is moved.
    bool Reference;
};

// The whole message of one converter.
struct SMessage
{
    uint32_t ExecutionSize = 8;
    EU_COMPRESSION_CONTROL Compression = EU_COMPRESSION_CONTROL_NONE;
    // Compression of the send: the second-half flag for the eight-channel-only forms.
    EU_COMPRESSION_CONTROL SendCompression = EU_COMPRESSION_CONTROL_NONE;
    SPayload Payload[kMaxPayload] = {};
    unsigned int Count = 0;
    // Source position of the register that becomes the header. The converters place it right after
    // their last parameter.
    unsigned int HeaderPosition = 0;
    // In the older layout this includes the header register. With Gen6Layout it leaves the header
    // out, and EmitMessage adds one when a header is written.
    uint32_t MessageLength = 0;
    uint32_t ResponseLength = 0;
    // Reply registers a disabled channel takes out when a header is written (0: none).
    uint32_t PerDisabledChannel = 0;
    // Reply register of the dependency read, counted before the header shortening; kNoReply: none.
    bool DependencyReadLast = false;
    uint32_t DependencyRead = kNoReply;
    bool Gen6Layout = false;
    uint32_t MessageType = 0;
    uint32_t ReturnFormat = 0;

    void Add(unsigned int position, uint32_t reg, bool reference = false)
    {
        // An element past the twelfth is dropped without an error, so a converter whose count
        // comes from its caller must check it first, as Convert_Gen6SAMPLEn does.
        if (Count < kMaxPayload)
        {
            Payload[Count++] = {position, reg, reference};
        }
    }
};

unsigned int DisabledChannels(uint32_t mask)
{
    // Looks at the low four bits only: a mask of binary 0101 gives 2.
    unsigned int n = 0;
    for (unsigned int c = 0; c < 4; ++c)
    {
        n += (mask & (1u << c)) == 0 ? 1 : 0;
    }
    return n;
}

// Execution size 8 (no compression) or 16 (compressed); false for another.
bool SplitOrCompressed(uint32_t executionSize, SMessage& m)
{
    // On failure the message keeps its defaults, and the converters return before they emit
    // anything.
    if (executionSize != 8 && executionSize != 16)
    {
        return false;
    }
    m.ExecutionSize = executionSize;
    m.Compression = executionSize == 16 ? EU_COMPRESSION_CONTROL_COMPRESSED : EU_COMPRESSION_CONTROL_NONE;
    return true;
}

// Eight channels, the second-half flag as compression of the moves and the send.
void EightOnly(const CGen4LIRInstruction& i, SMessage& m)
{
    m.ExecutionSize = 8;
    m.Compression = (i.m_Flags.Value & SGen4LIRInstructionFlags::kSecondHalf) != 0 ? EU_COMPRESSION_CONTROL_SECHALF
                                                                                   : EU_COMPRESSION_CONTROL_NONE;
    // SplitOrCompressed leaves the send without compression even for sixteen channels. Here the
    // send follows the moves, so the second half's reply is written under the same channel enables
    // as its payload.
    m.SendCompression = m.Compression;
}

} // namespace

// The common frame: payload moves, the header when needed, the send, the dependency read.
static RETVAL EmitMessage(const CGen4CSSampleInstruction& i, CGen4CodeGeneratorContext& context, const SMessage& m)
{
    CCSSampleEmitter e(i, context);
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    const uint32_t mask = i.GetChannelMask();
    int64_t u = 0, v = 0, r = 0;
    i.GetAddressOffsetImmediate(u, v, r);
    const bool header = CGen4CSSampleInstruction::HeaderNeeded(u, v, r, mask);
    uint32_t responseLength = m.ResponseLength;
    // The reply shrinks only when a header carries the channel mask to the sampler. With a length
    // of 8, two registers per channel and one channel disabled, 8 - 2 = 6 remain. The comparison
    // keeps the unsigned subtraction from wrapping and stops at 0.
    if (header)
    {
        const uint32_t less = m.PerDisabledChannel * DisabledChannels(mask);
        responseLength = less < responseLength ? responseLength - less : 0;
    }
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; k < m.Count && Succeeded(result); ++k)
    {
        const SPayload& p = m.Payload[k];
        if (p.Position == SPayload::kZero)
        {
            result = e.ZeroFill(p.Register, m.ExecutionSize, m.Compression);
        }
        else
        {
            const bool negate = p.Reference ? i.GetReferenceNegate() : i.GetAddressNegate();
            const bool absolute = p.Reference ? i.GetReferenceAbsolute() : i.GetAddressAbsolute();
            result = e.PayloadMove(p.Position, p.Register, m.ExecutionSize, m.Compression, negate, absolute);
        }
    }
    if (Failed(result))
    {
        return result;
    }
    if (header)
    {
        result = e.Header(m.HeaderPosition, CGen4CSSampleInstruction::HeaderDword(u, v, r, mask));
        if (Failed(result))
        {
            return result;
        }
    }
    // Sixteen words fill one 32-byte register just as eight dwords do, so the operand type narrows
    // as the channel count doubles.
    const bool wide = m.ExecutionSize == 16;
    const uint32_t type = wide ? EU_REGISTER_TYPE_UW : EU_REGISTER_TYPE_UD;
    const uint32_t binding = e.BindingTable(i.GetResourceIndex());
    if (m.Gen6Layout)
    {
        // No header: the message starts at m1 and leaves m0 out.
        const uint32_t length = header ? m.MessageLength + 1 : (m.MessageLength != 0 ? m.MessageLength : 1);
        // Two one-register parameters give a length of 2, or 3 with a header. A message with no
        // parameters still gets length 1.
        const uint32_t descriptor = e.Descriptors().Sampler(
            length, responseLength, header, static_cast<G6HDL::EU_SAMPLER_SIMD_MODE>(wide ? 2 : 1),
            static_cast<G6HDL::EU_SAMPLER_MESSAGE_TYPE>(m.MessageType), i.GetSamplerIndex(), binding);
        // Header has already filled m0 when it is needed, so this layout uses no implied move. The
        // start register must match the length above: m0 when the header is counted, m1 when it is
        // not.
        result = e.Send(header ? 0 : 1, m.ExecutionSize, m.SendCompression, type, descriptor, false, 0);
    }
    else
    {
        const uint32_t descriptor = e.Descriptors().Sampler(
            m.MessageLength, responseLength, static_cast<EU_SAMPLER_MESSAGE_TYPE>(m.MessageType),
            static_cast<EU_SAMPLER_RETURN_FORMAT>(m.ReturnFormat), i.GetSamplerIndex(), binding);
        // This layout always has a header register. If Header did not write it, the send's implied
        // move copies it from the source. If Header did, the implied move must stay off, or the
        // plain copy would replace the offsets and mask.
        result = e.Send(0, m.ExecutionSize, m.SendCompression, type, descriptor, !header, m.HeaderPosition);
    }
    if (Succeeded(result))
    {
        // Uses the shortened length, so the register read is one the sampler really returns: a
        // length of 4 reads reply 3. A length of 0 leaves nothing to wait for.
        if (m.DependencyReadLast && responseLength != 0)
        {
            result = e.DependencyRead(responseLength - 1, mask);
        }
        else if (m.DependencyRead != kNoReply)
        {
            // The forms that set a fixed register leave PerDisabledChannel at 0, so their reply is
            // not shortened and the fixed number stays its last register.
            result = e.DependencyRead(m.DependencyRead, mask);
        }
    }
    return result;
}

// Packs each offset as four bits of two's complement, u in bits 8 to 11, v in 4 to 7 and r in 0 to
// 3, and sets bit 12 + c for each disabled channel c. For u = -1, v = 2, r = 0 and a mask of 7 the
// result is 0x8F20. Higher offset bits are cut off, so values must lie in -8 to 7.
uint32_t CGen4CSSampleInstruction::HeaderDword(int64_t u, int64_t v, int64_t r, uint32_t mask)
{
    uint32_t dword = ((uint32_t(u) & 15u) << 8) | ((uint32_t(v) & 15u) << 4) | (uint32_t(r) & 15u);
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((mask & (1u << c)) == 0)
        {
            dword |= 1u << (12 + c);
        }
    }
    return dword;
}

// A mask with any channel missing needs the header too, because the disable bits travel in the
// same dword as the offsets.
bool CGen4CSSampleInstruction::HeaderNeeded(int64_t u, int64_t v, int64_t r, uint32_t mask)
{
    return u != 0 || v != 0 || r != 0 || (mask & kAllChannels) != kAllChannels;
}

RETVAL CGen4CSSampleInstruction::Convert_SAMPLEn(unsigned int n, CGen4CodeGeneratorContext& context) const
{
    SMessage m;
    if (m_Opcode < GEN4_CSIL_SAMPLE1 || m_Opcode > GEN4_CSIL_SAMPLE3 || n < 1 || n > 3 ||
        !SplitOrCompressed(m_ExecutionSize, m))
    {
        return RETVAL_FAILURE;
    }
    const uint32_t s = m_ChannelRegisterCount;
    for (unsigned int c = 0; c < n; ++c)
    {
        // Each coordinate takes s registers after the header: with s = 2 the coordinates start at
        // m1, m3 and m5.
        m.Add(c, 1 + c * s);
    }
    m.HeaderPosition = n;
    m.MessageLength = 1 + n * s;
    // An eight-channel message is counted as if it had three coordinates: with n = 1 and s = 1 the
    // length rises from 2 to 4.
    if (m_ExecutionSize == 8 && m.MessageLength < 1 + 3 * s)
    {
        m.MessageLength = 1 + 3 * s;
    }
    m.ResponseLength = m_ExecutionSize == 8 ? 4 : 8;
    // With one register per channel count the reply keeps its full length whatever the mask; with
    // two, each disabled channel takes two registers out.
    m.PerDisabledChannel = s == 2 ? 2 : 0;
    m.DependencyReadLast = s == 1;
    m.MessageType = 0;
    return EmitMessage(*this, context, m);
}

// The bias, level and compare forms: coordinate i at m(1+2i), the fourth parameter at m7.
static RETVAL ConvertSlotForm(const CGen4CSSampleInstruction& i, unsigned int n, uint32_t type, bool zeroFill,
                              bool reference, CGen4CodeGeneratorContext& context)
{
    // Slots are two registers wide at either execution size, hence the fixed length of 9: one
    // header and four slots. For n = 2 the coordinates go to m1 and m3 and the fourth parameter to
    // m7; m5 is written only when zeroFill is set.
    SMessage m;
    if (n < 1 || n > 3 || !SplitOrCompressed(i.m_ExecutionSize, m))
    {
        return RETVAL_FAILURE;
    }
    for (unsigned int c = 0; c < n; ++c)
    {
        m.Add(c, 1 + 2 * c);
    }
    for (unsigned int c = n; zeroFill && c < 3; ++c)
    {
        m.Add(SPayload::kZero, 1 + 2 * c);
    }
    m.Add(n, 7, reference);
    m.HeaderPosition = n + 1;
    m.MessageLength = 9;
    m.ResponseLength = 8;
    m.PerDisabledChannel = 2;
    m.MessageType = type;
    return EmitMessage(i, context, m);
}

RETVAL CGen4CSSampleInstruction::Convert_SAMPLEn_B(unsigned int n, CGen4CodeGeneratorContext& context) const
{
    // Uses the same message type as Convert_SAMPLEn; the two differ in payload layout and message
    // length.
    return ConvertSlotForm(*this, n, 0, false, false, context);
}

RETVAL CGen4CSSampleInstruction::Convert_SAMPLEn_L(unsigned int n, CGen4CodeGeneratorContext& context) const
{
    // The one slot form that fills the unused coordinates with zero.
    return ConvertSlotForm(*this, n, 1, true, false, context);
}

RETVAL CGen4CSSampleInstruction::Convert_SAMPLEn_C(unsigned int n, CGen4CodeGeneratorContext& context) const
{
    // The fourth parameter is moved with the reference modifiers here, while the coordinates keep
    // the address modifiers.
    return ConvertSlotForm(*this, n, 2, false, true, context);
}

RETVAL CGen4CSSampleInstruction::Convert_SAMPLEn_G(unsigned int n, CGen4CodeGeneratorContext& context) const
{
    SMessage m;
    if (n < 2 || n > 3)
    {
        return RETVAL_FAILURE;
    }
    EightOnly(*this, m);
    // The 3n parameters follow each other, one register each. For n = 3 they fill m1 to m9, source
    // 9 is the header and the length is 10, which stays within kMaxPayload.
    for (unsigned int p = 0; p < 3 * n; ++p)
    {
        m.Add(p, 1 + p);
    }
    m.HeaderPosition = 3 * n;
    m.MessageLength = 3 * n + 1;
    m.ResponseLength = 4;
    m.DependencyRead = 3;
    m.MessageType = 2;
    return EmitMessage(*this, context, m);
}

RETVAL CGen4CSSampleInstruction::Convert_SAMPLEn_xC(unsigned int n, EU_SAMPLER_MESSAGE_TYPE type,
                                                    CGen4CodeGeneratorContext& context) const
{
    SMessage m;
    if (n < 1 || n > 3)
    {
        return RETVAL_FAILURE;
    }
    EightOnly(*this, m);
    // For n = 2, sources 0 and 1 go to m1 and m2, zero to m3, source 2 to m4 and source 3, with
    // the reference modifiers, to m5. Source 4 is the header. The zero fill keeps the last two at
    // fixed places for every n.
    for (unsigned int c = 0; c < n; ++c)
    {
        m.Add(c, 1 + c);
    }
    for (unsigned int c = n; c < 3; ++c)
    {
        m.Add(SPayload::kZero, 1 + c);
    }
    m.Add(n, 4);
    m.Add(n + 1, 5, true);
    m.HeaderPosition = n + 2;
    m.MessageLength = 6;
    m.ResponseLength = 4;
    m.DependencyRead = 3;
    m.MessageType = type;
    return EmitMessage(*this, context, m);
}

RETVAL CGen4CSSampleInstruction::Convert_SAMPLEn_KILLPIX(unsigned int n, CGen4CodeGeneratorContext& context) const
{
    SMessage m;
    if (n < 1 || n > 3)
    {
        return RETVAL_FAILURE;
    }
    EightOnly(*this, m);
    for (unsigned int c = 0; c < n; ++c)
    {
        m.Add(c, 1 + c);
    }
    m.HeaderPosition = n;
    m.MessageLength = 4;
    // One register more than the other eight-channel forms. PerDisabledChannel stays 0, so
    // disabled channels do not shorten this reply.
    m.ResponseLength = 5;
    m.DependencyRead = 4;
    m.MessageType = 1;
    return EmitMessage(*this, context, m);
}

RETVAL CGen4CSSampleInstruction::Convert_LOADn(unsigned int n, CGen4CodeGeneratorContext& context) const
{
    SMessage m;
    if (n < 1 || n > 3 || !SplitOrCompressed(m_ExecutionSize, m))
    {
        return RETVAL_FAILURE;
    }
    // The resource's return type picks the reply format: 0 to 2 give 0, 3 gives 2 and 4 gives 3.
    // Any other type fails before code is emitted.
    const uint32_t returnType = context.GetResourceReturnType(m_ResourceIndex);
    if (returnType <= 2)
    {
        m.ReturnFormat = 0;
    }
    else if (returnType == 3)
    {
        m.ReturnFormat = 2;
    }
    else if (returnType == 4)
    {
        m.ReturnFormat = 3;
    }
    else
    {
        return RETVAL_FAILURE;
    }
    const bool buffer = m_Opcode == GEN4_CSIL_LOAD_BUFFER;
    for (unsigned int c = 0; c < n; ++c)
    {
        m.Add(c, 1 + 2 * c);
    }
    // The buffer form has a single parameter, so its fixed header position and length fit n = 1
    // only. The other loads fill up to three coordinates and put source n in m7: for n = 1 zeros
    // go to m3 and m5, and source 2 is the header.
    if (buffer)
    {
        m.HeaderPosition = 1;
        m.MessageLength = 3;
    }
    else
    {
        for (unsigned int c = n; c < 3; ++c)
        {
            m.Add(SPayload::kZero, 1 + 2 * c);
        }
        m.Add(n, 7);
        m.HeaderPosition = n + 1;
        m.MessageLength = 9;
    }
    m.ResponseLength = 8;
    m.PerDisabledChannel = 2;
    m.MessageType = 3;
    return EmitMessage(*this, context, m);
}

RETVAL CGen4CSSampleInstruction::Convert_RESINFO(CGen4CodeGeneratorContext& context) const
{
    SMessage m;
    if (m_Opcode < GEN4_CSIL_RESINFO_F || m_Opcode > GEN4_CSIL_RESINFO_UD || !SplitOrCompressed(m_ExecutionSize, m))
    {
        return RETVAL_FAILURE;
    }
    m.Add(0, 1);
    m.HeaderPosition = 1;
    m.MessageLength = 3;
    m.ResponseLength = 8;
    m.PerDisabledChannel = 2;
    // The compare form uses this message type as well, but with a length of 9 instead of 3.
    m.MessageType = 2;
    m.ReturnFormat = m_Opcode == GEN4_CSIL_RESINFO_UD ? 2 : 0;
    return EmitMessage(*this, context, m);
}

// The sources come in the order n address parameters, r reference parameters, e further ones, then
// the header. Only the middle group takes the reference modifiers. The opcode chooses the message
// type alone; the caller's counts must match it.
RETVAL CGen4CSSampleInstruction::Convert_Gen6SAMPLEn(unsigned int n, unsigned int r, unsigned int e,
                                                     CGen4CodeGeneratorContext& context) const
{
    SMessage m;
    switch (m_Opcode)
    {
    case GEN4_CSIL_GEN6_LD:
    case GEN4_CSIL_GEN6_LD_BUFFER: m.MessageType = 7; break;
    case GEN4_CSIL_GEN6_SAMPLE1:
    case GEN4_CSIL_GEN6_SAMPLE2:
    case GEN4_CSIL_GEN6_SAMPLE3:
    case GEN4_CSIL_GEN6_SAMPLE4: m.MessageType = 0; break;
    case GEN4_CSIL_GEN6_SAMPLE1_G:
    case GEN4_CSIL_GEN6_SAMPLE2_G:
    case GEN4_CSIL_GEN6_SAMPLE3_G: m.MessageType = 4; break;
    case GEN4_CSIL_GEN6_SAMPLE_B: m.MessageType = 1; break;
    case GEN4_CSIL_GEN6_SAMPLE_C: m.MessageType = 3; break;
    case GEN4_CSIL_GEN6_SAMPLE_L: m.MessageType = 2; break;
    case GEN4_CSIL_GEN6_SAMPLE_BC: m.MessageType = 5; break;
    case GEN4_CSIL_GEN6_SAMPLE_LC: m.MessageType = 6; break;
    case GEN4_CSIL_GEN6_RESINFO: m.MessageType = 10; break;
    default: return RETVAL_FAILURE;
    }
    const unsigned int parameters = n + r + e;
    // The header source must exist even if this message turns out not to need one, hence the extra
    // 1. The kMaxPayload test keeps Add from dropping parameters.
    if (!SplitOrCompressed(m_ExecutionSize, m) || parameters + 1 > m_RegSourceCount || parameters > kMaxPayload)
    {
        return RETVAL_FAILURE;
    }
    if (m_ExecutionSize == 8)
    {
        // An eight-pixel half of a sixteen-pixel pass runs under that half's channel enables.
        EightOnly(*this, m);
    }
    const uint32_t s = m_ChannelRegisterCount;
    for (unsigned int p = 0; p < parameters; ++p)
    {
        // For n = 2, r = 1, e = 1 and s = 2 the parameters start at m1, m3, m5 and m7, and the one
        // at m5 takes the reference modifiers. The length is 8, or 9 once EmitMessage adds a
        // header.
        m.Add(p, 1 + p * s, p >= n && p < n + r);
    }
    m.Gen6Layout = true;
    m.HeaderPosition = parameters;
    m.MessageLength = parameters * s;
    m.ResponseLength = m_ExecutionSize == 8 ? 4 : 8;
    m.PerDisabledChannel = s == 2 ? 2 : 0;
    m.DependencyReadLast = s == 1;
    return EmitMessage(*this, context, m);
}

RETVAL CGen4CSSampleInstruction::Convert_Gen6SAMPLEn_KILLPIX(unsigned int n, CGen4CodeGeneratorContext& context) const
{
    SMessage m;
    // Only eight channels are accepted, and as in Convert_Gen6SAMPLEn the header source must be
    // present.
    if (m_ExecutionSize != 8 || m_Opcode < GEN4_CSIL_GEN6_SAMPLE1_KILLPIX ||
        m_Opcode > GEN4_CSIL_GEN6_SAMPLE3_KILLPIX || n < 1 || n > 3 || n + 1 > m_RegSourceCount)
    {
        return RETVAL_FAILURE;
    }
    EightOnly(*this, m);
    const uint32_t s = m_ChannelRegisterCount;
    for (unsigned int c = 0; c < n; ++c)
    {
        m.Add(c, 1 + c * s);
    }
    m.Gen6Layout = true;
    m.HeaderPosition = n;
    // Follows the number of coordinates, unlike the fixed length of 4 in Convert_SAMPLEn_KILLPIX:
    // n = 2 with s = 1 gives 2, or 3 with a header.
    m.MessageLength = n * s;
    m.ResponseLength = 5;
    m.PerDisabledChannel = s == 2 ? 2 : 0;
    // With s = 1 the reply keeps its five registers, so the dependency read takes reply 4, the
    // last one.
    m.DependencyReadLast = s == 1;
    m.MessageType = 12;
    return EmitMessage(*this, context, m);
}

} // namespace GHAL3D

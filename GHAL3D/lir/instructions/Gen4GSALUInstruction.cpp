// The geometry counters and flags (see Gen4GSALUInstruction.h).
#include "GHAL3D/lir/instructions/Gen4GSALUInstruction.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/kernel/MessageDescriptorKernelLibrary.h"
#include "GHAL3D/kernel/StageCodeGeneratorContexts.h"
#include "GHAL3D/lir/instructions/GSEmission.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

namespace GHAL3D
{

using namespace G4HDL;
using GSEmission::Map;
using GSEmission::SGrf;
using KernelLibraryInstructions::SetImmediate;

namespace
{

constexpr uint32_t kDataPortWriteSharedFunction = 5;
constexpr uint32_t kFlagArf = 0x30;
constexpr uint32_t kThreadIdByte = 20;
// Header dword 2, as a word.
constexpr uint32_t kOffsetWordByte = 8;
// Workaround: geometry code makes no scattered data-port writes.
constexpr uint32_t kNoScatteredWriteByte = 41;
constexpr uint32_t kNoScatteredWriteBit = 7;

// A 16-bit immediate, its value in both halves.
uint32_t Word16(uint32_t value)
{
    // The value is cut to 16 bits before it is doubled: 0x0020 becomes 0x00200020, and 0x12345
    // becomes 0x23452345.
    return (value & 0xFFFF) | ((value & 0xFFFF) << 16);
}

// The powers of two up to 32, the widths an execution size can express. A dword count such as 3
// has to be replaced before it is encoded.
bool IsSendSize(uint32_t n)
{
    return n == 1 || n == 2 || n == 4 || n == 8 || n == 16 || n == 32;
}

// Align1 word building of the data-port forms.
class CAlign1
{
public:
    // The encoder pointer is taken unchecked: the three conversions that build a CAlign1 test
    // m_pAlign1Encoder for null beforehand.
    explicit CAlign1(CGen4CodeGeneratorContext& context) : m_Context(context), m_pEncoder(context.m_pAlign1Encoder) {}

    // The encoder holds one current instruction, so this reference stays usable while other
    // encoder calls change the same word, until Append emits it.
    SEUInstruction& Word() { return m_pEncoder->Instruction(); }
    CGen4EUInstructionEncoder_Align1& Encoder() { return *m_pEncoder; }
    // NoMask is set for each instruction started here, since message headers, offsets and flag
    // words must be written whichever channels are enabled.
    void Begin(uint32_t op, uint32_t n)
    {
        LIRFlow::Begin(*m_pEncoder, op, n);
        m_pEncoder->SetMaskControl(EU_MASK_CONTROL_NOMASK);
    }
    void Dest(uint32_t file, uint32_t reg, uint32_t byteSub, uint32_t type)
    {
        LIRFlow::SetDestination(Word(), file, reg, byteSub, type, false);
    }
    void Src(unsigned int p, uint32_t file, SGrf at, uint32_t type, uint32_t v, uint32_t w, uint32_t h)
    {
        LIRFlow::SetSource(Word(), p, file, at.reg, at.byteSub, type);
        LIRFlow::SetRegion(Word(), p, v, w, h);
    }
    RETVAL Append() { return LIRFlow::Append(m_Context, *m_pEncoder); }

    // mov (n) to:ud from:ud {NoMask} over whole registers.
    RETVAL Copy(uint32_t n, uint32_t file, SGrf to, SGrf from, bool scalar = false)
    {
        // With n = 8 this moves one 32-byte register. The scalar form reads the region <0;1,0>, so
        // the one dword at from is repeated in all n channels of the destination.
        Begin(EU_OPCODE_MOV, n);
        Dest(file, to.reg, to.byteSub, EU_REGISTER_TYPE_UD);
        if (scalar)
        {
            Src(0, EU_REGISTER_FILE_GRF, from, EU_REGISTER_TYPE_UD, 0, 1, 0);
        }
        else
        {
            Src(0, EU_REGISTER_FILE_GRF, from, EU_REGISTER_TYPE_UD, 8, 8, 1);
        }
        return Append();
    }
    // mul (n) to:type g.20:ub step:uw {NoMask}: the thread id times a step.
    RETVAL ThreadIdTimes(uint32_t n, uint32_t mrf, uint32_t byteSub, uint32_t type, SGrf header, uint32_t step)
    {
        // The thread id is read as a single byte with a scalar region, so with n = 8 the eight
        // results are equal: thread id 3 and step 2 put 6 into each of them. The step is a word
        // immediate and therefore goes through Word16.
        Begin(EU_OPCODE_MUL, n);
        Dest(EU_REGISTER_FILE_MRF, mrf, byteSub, type);
        Src(0, EU_REGISTER_FILE_GRF, {header.reg, header.byteSub + kThreadIdByte}, EU_REGISTER_TYPE_UB, 0, 1, 0);
        SetImmediate(Word(), 1, EU_REGISTER_TYPE_UW, Word16(step));
        return Append();
    }

private:
    CGen4CodeGeneratorContext& m_Context;
    CGen4EUInstructionEncoder_Align1* m_pEncoder;
};

// Align16 word building of the simple operations: destination (the message register when the
// result goes straight into the payload), sources with their swizzles, the carry-over move.
class CSimple
{
public:
    CSimple(const CGen4LIRInstruction& i, CGen4CodeGeneratorContext& context)
        : m_I(i), m_Context(context), m_pEncoder(context.m_pAlign16Encoder)
    {
    }

    // The conversions test this before they start any instruction; the other methods use the
    // encoder without a check.
    bool Ready() const { return m_pEncoder != nullptr; }
    SEUInstruction& Word() { return m_pEncoder->Instruction(); }
    CGen4EUInstructionEncoder_Align16& Encoder() { return *m_pEncoder; }
    bool HasDestination() const { return m_I.m_RegDestCount > 0; }
    // Without a register destination the mask covers all channels. The conversions use the mask to
    // tell which channels the operation writes itself and which ones an added source has to
    // supply.
    uint32_t Written() const { return HasDestination() ? m_I.CombinedMask(m_I.RegDest(0)) : kAll; }

    void Begin(uint32_t op, uint32_t n)
    {
        LIRFlow::Begin(*m_pEncoder, op, n);
        m_pEncoder->SetMaskControl(EU_MASK_CONTROL_NOMASK);
    }
    // CarryOver also sets its destination here, so when the result is built in the payload, the
    // carried channels go to the same message register as the operation's own.
    void Dest(uint32_t type, uint32_t mask)
    {
        const bool mrf = m_I.m_DirectMRFSlotCount != 0;
        const SGrf d = Map(m_Context, mrf ? m_I.m_FirstMRF : GSEmission::DestReg(m_I, 0));
        LIRFlow::SetDestination(Word(), mrf ? EU_REGISTER_FILE_MRF : EU_REGISTER_FILE_GRF, d.reg, d.byteSub, type,
                                true);
        Word().Set(EUField::DstWriteMask, mask);
    }
    void NullDest(uint32_t type)
    {
        LIRFlow::SetDestination(Word(), EU_REGISTER_FILE_ARF, LIRFlow::kNull, 0, type, true);
        Word().Set(EUField::DstWriteMask, kAll);
    }
    // Register source r at operand position p, with its swizzle.
    void Src(unsigned int p, unsigned int r, uint32_t type)
    {
        const uint32_t reg = GSEmission::SourceReg(m_I, r);
        m_pEncoder->SetSrc(p, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg),
                           m_Context.GetPhysicalSubRegister(reg) + m_I.m_pReplicatedComponent[r],
                           static_cast<EU_REGISTER_TYPE>(type));
        // A vertical stride of 0 reads the same four-channel group again for the upper channels; a
        // stride of 4 steps on to the next group.
        m_pEncoder->SetSrcRegion(p, m_I.m_pReplicateVector[r] != 0 ? 0 : 4);
        // Two bits per channel, x in the lowest: 0xE4 selects x, y, z, w in order, and 0x00 copies
        // x to all four.
        const uint32_t swizzle = m_I.m_pSwizzle[m_I.RegSource(r)];
        Word().Set(EUField::SrcField(p, EUField::Src::ChanX), swizzle & 3);
        Word().Set(EUField::SrcField(p, EUField::Src::ChanY), (swizzle >> 2) & 3);
        Word().Set(EUField::SrcField(p, EUField::Src::ChanZ), (swizzle >> 4) & 3);
        Word().Set(EUField::SrcField(p, EUField::Src::ChanW), (swizzle >> 6) & 3);
    }
    RETVAL Append() { return LIRFlow::Append(m_Context, *m_pEncoder); }

    // The first added source, when it carries channels into a destination other than its own.
    bool NeedsCarryOver() const
    {
        if (m_I.m_AddedSourceCount == 0 || !HasDestination())
        {
            return false;
        }
        // Added sources stand at the end of the register sources: with two sources of which one is
        // added, the index is 1.
        const unsigned int added = m_I.m_RegSourceCount - m_I.m_AddedSourceCount;
        // An added source in the destination's own register already has its channels in place, and
        // one of size 0 has nothing to carry, so neither needs a move.
        return m_I.m_pSourceSize[m_I.RegSource(added)] != 0 &&
               GSEmission::SourceReg(m_I, added) != GSEmission::DestReg(m_I, 0);
    }
    // Valid only when there is an added source; the conversions ask NeedsCarryOver first. The size
    // is in slots of four dwords, so four times it is the width of the move.
    uint32_t AddedSize() const
    {
        return m_I.m_pSourceSize[m_I.RegSource(m_I.m_RegSourceCount - m_I.m_AddedSourceCount)];
    }
    // mov (n) d.mask:ud a:ud {NoMask} from the first added source.
    RETVAL CarryOver(uint32_t n, uint32_t mask)
    {
        // Takes the source with no swizzle of its own, so each channel lands in the position it
        // had.
        const unsigned int added = m_I.m_RegSourceCount - m_I.m_AddedSourceCount;
        Begin(EU_OPCODE_MOV, n);
        Dest(EU_REGISTER_TYPE_UD, mask);
        const uint32_t reg = GSEmission::SourceReg(m_I, added);
        m_pEncoder->SetSrc(0, EU_REGISTER_FILE_GRF, m_Context.GetPhysicalRegister(reg),
                           m_Context.GetPhysicalSubRegister(reg), EU_REGISTER_TYPE_UD);
        return Append();
    }

    static constexpr uint32_t kAll = CGen4LIRInstruction::kAllChannels;

private:
    const CGen4LIRInstruction& m_I;
    CGen4CodeGeneratorContext& m_Context;
    CGen4EUInstructionEncoder_Align16* m_pEncoder;
};

} // namespace

RETVAL CGen4GSALUInstruction::Create(PLATFORM_STR platform, GEN4_GSIL_OPCODE opcode, unsigned int executionSize,
                                     unsigned int size, CGen4GSALUInstruction*& out)
{
    return Create(platform, opcode, executionSize, size, false, out);
}

RETVAL CGen4GSALUInstruction::Create(PLATFORM_STR platform, GEN4_GSIL_OPCODE opcode, unsigned int executionSize,
                                     unsigned int size, bool endOfThread, CGen4GSALUInstruction*& out)
{
    // Cleared before the platform test, so that a refused render core leaves the caller with null.
    out = nullptr;
    if (!IsLIRRenderCore(platform.RenderCore))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(new CGen4GSALUInstruction(opcode, executionSize, endOfThread),
                        [size](CGen4GSALUInstruction& i) { return i.Initialize(size); }, out);
}

void CGen4GSALUInstruction::Delete(CGen4GSALUInstruction*& instruction)
{
    // The base Delete takes a reference to a base pointer, to which a derived pointer cannot bind.
    // The local copy is passed instead, and the caller's pointer is then cleared by hand.
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

RETVAL CGen4GSALUInstruction::Initialize(unsigned int size)
{
    // Register sources and destinations by opcode; flag operands of one slot.
    unsigned int sources[2] = {0, 0};
    unsigned int regSources = 0;
    unsigned int flagSources = 0;
    unsigned int flagDests = 0;
    unsigned int regDests = 1;
    unsigned int immediates = 1;
    switch (m_Opcode)
    {
    case GEN4_GSIL_READ_SVBI:
    case GEN4_GSIL_READ_STATISTICS:
    case GEN4_GSIL_READ_PRIMITIVE_ID:
        // The header and the result have the same number of slots here.
        sources[regSources++] = size;
        break;
    case GEN4_GSIL_WRITE_SVBI:
    case GEN4_GSIL_WRITE_STATISTICS:
    case GEN4_GSIL_WRITE_PRIMITIVE_ID:
        // Header and data are two slots each, one whole register, whatever size says. For a write,
        // size only decides on a destination: above 0 there is a register for the reply, and
        // Convert_DATAPORT_WRITE takes the presence of that register as the request for a commit;
        // 0 means no reply.
        sources[regSources++] = 2;
        sources[regSources++] = 2;
        regDests = size > 0 ? 1 : 0;
        immediates = 2;
        break;
    case GEN4_GSIL_FLAGTOREG:
        flagSources = 1;
        immediates = 0;
        break;
    case GEN4_GSIL_MOV_IMMEDIATE:
        break;
    case GEN4_GSIL_OR_IMMEDIATE:
    case GEN4_GSIL_AND_IMMEDIATE:
    case GEN4_GSIL_MOV:
        sources[regSources++] = size;
        break;
    case GEN4_GSIL_CMP_GE_IMMEDIATE:
        // The result is the flag alone; with no register destination the conversion writes to the
        // null register.
        sources[regSources++] = size;
        flagDests = 1;
        regDests = 0;
        break;
    case GEN4_GSIL_PREDICATED_ADD_IMMEDIATE:
        flagSources = 1;
        sources[regSources++] = size;
        break;
    case GEN4_GSIL_ADD_IMMEDIATE_OVERFLOW:
        // Gives two results, the sum in a register and the overflow in a flag.
        sources[regSources++] = size;
        flagDests = 1;
        break;
    default:
        // An unknown opcode leaves before any count of the instruction is changed.
        return RETVAL_FAILURE;
    }
    m_FlagSourceCount = flagSources;
    m_RegSourceCount = regSources;
    m_FlagDestCount = flagDests;
    m_RegDestCount = regDests;
    // The count is only ever raised, so room for more immediates set up earlier is kept.
    if (m_ImmediateCount < immediates)
    {
        m_ImmediateCount = immediates;
    }
    // The order matters: counts, size arrays, sizes, operand arrays. The slot count used for the
    // reads below is taken only after the last of these steps.
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    for (unsigned int r = 0; r < regSources; ++r)
    {
        m_pSourceSize[RegSource(r)] = sources[r];
    }
    if (regDests > 0)
    {
        m_pDestSize[RegDest(0)] = size;
    }
    result = AllocateOperandArrays();
    if (Failed(result))
    {
        return result;
    }
    // The payload length follows the dword count in force now; SetDataPortDwordCount works it out
    // again when the count changes later.
    if (IsWrite(m_Opcode))
    {
        SetWritePayloadLength();
    }
    else if (m_Opcode <= GEN4_GSIL_READ_PRIMITIVE_ID)
    {
        // The reads: the header's slots.
        m_MRFCount = m_SourceSlotCount - m_FlagSourceCount;
    }
    return result;
}

void CGen4GSALUInstruction::SetDataPortDwordCount(unsigned int count)
{
    m_DwordCount = count;
    if (IsWrite(m_Opcode))
    {
        SetWritePayloadLength();
    }
}

// The length is in slots of half a register: 8 dwords need 4 slots, header and data, while 1 dword
// needs 6, with the offsets register between them. It follows from the count alone, so it stays at
// 6 for 1 dword even where the workaround turns the write into the block form.
void CGen4GSALUInstruction::SetWritePayloadLength()
{
    // Header and data registers, and the offsets register of the scattered form.
    m_MRFCount = m_DwordCount % 4 != 0 ? 6 : 4;
}

// A read and a write of the same counter resolve to the same index. Only the stream buffer indices
// depend on m_StreamVertexBufferIndex; the default serves the two primitive id opcodes, as Convert
// lets no others reach the data-port conversions.
uint32_t CGen4GSALUInstruction::BindingTableIndex(const CGen4GeometryShaderCodeGeneratorContext& context) const
{
    switch (m_Opcode)
    {
    case GEN4_GSIL_READ_SVBI:
    case GEN4_GSIL_WRITE_SVBI:
        return context.GetStreamBufferIndexBindingTableIndex(m_StreamVertexBufferIndex);
    case GEN4_GSIL_READ_STATISTICS:
    case GEN4_GSIL_WRITE_STATISTICS:
        return context.GetStreamOutputStatisticsBindingTableIndex();
    default:
        return context.GetPrimitiveIDBindingTableIndex();
    }
}

RETVAL CGen4GSALUInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    // Null for a context of another kind. That fails only the data-port opcodes, which need its
    // binding table indices; the register and flag operations work with the general context.
    auto* geometry = dynamic_cast<CGen4GeometryShaderCodeGeneratorContext*>(&context);
    switch (m_Opcode)
    {
    case GEN4_GSIL_READ_SVBI:
    case GEN4_GSIL_READ_STATISTICS:
    case GEN4_GSIL_READ_PRIMITIVE_ID:
        return geometry != nullptr ? Convert_DATAPORT_READ(*geometry) : RETVAL_FAILURE;
    case GEN4_GSIL_WRITE_SVBI:
    case GEN4_GSIL_WRITE_STATISTICS:
    case GEN4_GSIL_WRITE_PRIMITIVE_ID:
        return geometry != nullptr ? Convert_DATAPORT_WRITE(*geometry) : RETVAL_FAILURE;
    case GEN4_GSIL_FLAGTOREG:
        return Convert_FLAGTOREG(context);
    case GEN4_GSIL_MOV_IMMEDIATE:
        return Convert_SimpleUnaryInstruction(context, EU_OPCODE_MOV, EU_REGISTER_TYPE_UD, true);
    case GEN4_GSIL_OR_IMMEDIATE:
        return Convert_SimpleBinaryInstruction(context, EU_OPCODE_OR, EU_REGISTER_TYPE_UD, true);
    case GEN4_GSIL_AND_IMMEDIATE:
        return Convert_SimpleBinaryInstruction(context, EU_OPCODE_AND, EU_REGISTER_TYPE_UD, true);
    case GEN4_GSIL_MOV:
        return Convert_SimpleUnaryInstruction(context, EU_OPCODE_MOV, EU_REGISTER_TYPE_UD, false);
    case GEN4_GSIL_CMP_GE_IMMEDIATE:
        // The comparison is made on floats, unlike the other simple operations here, which work on
        // unsigned dwords.
        return Convert_SimpleBinaryInstructionConditional(context, EU_OPCODE_CMPN, EU_REGISTER_TYPE_F,
                                                          EU_CONDITIONAL_MODIFIER_GE, true, false);
    case GEN4_GSIL_PREDICATED_ADD_IMMEDIATE:
        return Convert_SimpleBinaryInstructionConditional(context, EU_OPCODE_ADD, EU_REGISTER_TYPE_UD,
                                                          EU_CONDITIONAL_MODIFIER_NONE, true, true);
    case GEN4_GSIL_ADD_IMMEDIATE_OVERFLOW:
        return Convert_SimpleBinaryInstructionConditional(context, EU_OPCODE_ADD, EU_REGISTER_TYPE_UD,
                                                          EU_CONDITIONAL_MODIFIER_O, true, false);
    default:
        return RETVAL_FAILURE;
    }
}

RETVAL CGen4GSALUInstruction::Convert_DATAPORT_WRITE(CGen4GeometryShaderCodeGeneratorContext& context) const
{
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if (context.m_pAlign1Encoder == nullptr || descriptors == nullptr || m_RegSourceCount < 2)
    {
        return RETVAL_FAILURE;
    }
    // Three cases choose the message. Under the workaround each count takes the block form, so
    // even 1 dword goes out as a block write with control 0. Otherwise 4 and 8 are block writes,
    // and 1 to 3 and 5 to 7 are scattered ones. Counts of 0 or above 8 are refused there.
    const uint32_t c = m_DwordCount;
    bool block = true;
    uint32_t control = 0;
    if (IsWorkaroundSet(static_cast<const GhalInterface*>(context.GlobalData()), kNoScatteredWriteByte,
                        kNoScatteredWriteBit))
    {
        control = c == 8 ? 2 : 0;
    }
    else if (c % 4 == 0)
    {
        if (c != 4 && c != 8)
        {
            return RETVAL_FAILURE;
        }
        control = c == 8 ? 2 : 0;
    }
    else
    {
        if (c > 8)
        {
            return RETVAL_FAILURE;
        }
        block = false;
        control = 2;
    }
    CAlign1 a(context);
    // The per-thread step in the unit of the message, as the reads of the same entries count it.
    const uint32_t step = a.Encoder().AdjustDataPortMessageOffset(
        c * 4, block ? DATA_PORT_MESSAGE_ALIGN_OWORD : DATA_PORT_MESSAGE_ALIGN_DWORD);
    const uint32_t b = context.GetPhysicalRegister(m_FirstMRF);
    const SGrf header = Map(context, GSEmission::SourceReg(*this, 0));
    // The header is copied before the offset is put in: the product below replaces one word of the
    // copy, and the header register itself stays intact for later messages.
    RETVAL result = a.Copy(8, EU_REGISTER_FILE_MRF, {b, 0}, header);
    if (Succeeded(result) && block && m_IndexedByThreadId)
    {
        // The block form has a single offset, held in the header, so one word is enough.
        result = a.ThreadIdTimes(1, b, kOffsetWordByte, EU_REGISTER_TYPE_UW, header, step);
    }
    if (Succeeded(result) && !block)
    {
        if (m_IndexedByThreadId)
        {
            // The scattered form takes its offsets from a register of its own behind the header.
            // The thread's offset is repeated in all eight dwords of it.
            result = a.ThreadIdTimes(8, b + 1, 0, EU_REGISTER_TYPE_UD, header, step);
        }
        else
        {
            // Without thread indexing the offsets register is still part of the message and must
            // hold zeros instead of what an earlier payload left there.
            a.Begin(EU_OPCODE_MOV, 8);
            a.Dest(EU_REGISTER_FILE_MRF, b + 1, 0, EU_REGISTER_TYPE_UD);
            SetImmediate(a.Word(), 0, EU_REGISTER_TYPE_UD, 0);
            result = a.Append();
        }
    }
    // Data follows the header directly in the block form and the offsets register in the scattered
    // one, which gives the message lengths 2 and 3 in the descriptor below.
    const uint32_t d = block ? 1 : 2;
    if (Succeeded(result))
    {
        // One dword comes from the source's replicated component (the index of an SVBI pair sits in y).
        SGrf data = Map(context, GSEmission::SourceReg(*this, 1));
        if (c == 1 && m_pReplicatedComponent != nullptr)
        {
            // Components are dwords, so component 1 moves the source on by 4 bytes. The scalar
            // copy below then repeats that dword through the data register.
            data.byteSub += 4 * m_pReplicatedComponent[1];
        }
        result = a.Copy(8, EU_REGISTER_FILE_MRF, {b + d, 0}, data, c == 1);
    }
    const bool reply = m_RegDestCount > 0;
    if (Succeeded(result))
    {
        // The reply length, the commit request and the send's destination all hang on reply and
        // have to agree: without a destination register the length is 0 and the send names the
        // null register.
        const uint32_t descriptor = descriptors->DataPortWrite(
            block ? 2 : 3, reply ? 1 : 0, true, reply, m_EndOfThread,
            block ? EU_DATA_PORT_WRITE_MESSAGE_TYPE_OWORD_BLOCK : EU_DATA_PORT_WRITE_MESSAGE_TYPE_DWORD_SCATTERED,
            control, BindingTableIndex(context));
        SEUInstruction& word = a.Word();
        a.Encoder().InitSend();
        word.Set(EUField::ExecSize, EUExecSizeCode(IsSendSize(c) ? c : 1));
        a.Encoder().SetMaskControl(EU_MASK_CONTROL_NOMASK);
        a.Encoder().SetMessageDstRegisterNumber(b);
        a.Encoder().SetSharedFunctionID(kDataPortWriteSharedFunction);
        if (reply)
        {
            const SGrf r = Map(context, GSEmission::DestReg(*this, 0));
            a.Dest(EU_REGISTER_FILE_GRF, r.reg, r.byteSub, EU_REGISTER_TYPE_UD);
        }
        else
        {
            a.Dest(EU_REGISTER_FILE_ARF, LIRFlow::kNull, 0, EU_REGISTER_TYPE_UD);
        }
        // The payload was already built from register b on by the moves above, so the send takes
        // it as it stands.
        a.Encoder().SetSendSrc0NoMove(b, EU_REGISTER_TYPE_UD);
        SetImmediate(word, 1, EU_REGISTER_TYPE_UD, descriptor);
        result = a.Append();
    }
    if (Succeeded(result) && reply)
    {
        // The thread waits for the write commit.
        const SGrf r = Map(context, GSEmission::DestReg(*this, 0));
        // The move reads the register that the send writes, and this dependency holds the thread
        // until the reply has arrived. The value itself does not matter, so the register is copied
        // onto itself.
        result = a.Copy(8, EU_REGISTER_FILE_GRF, r, r);
    }
    return result;
}

RETVAL CGen4GSALUInstruction::Convert_DATAPORT_READ(CGen4GeometryShaderCodeGeneratorContext& context) const
{
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if (context.m_pAlign1Encoder == nullptr || descriptors == nullptr || m_RegSourceCount == 0 ||
        m_RegDestCount == 0)
    {
        return RETVAL_FAILURE;
    }
    CAlign1 a(context);
    const uint32_t b = context.GetPhysicalRegister(m_FirstMRF);
    const SGrf header = Map(context, GSEmission::SourceReg(*this, 0));
    RETVAL result = a.Copy(8, EU_REGISTER_FILE_MRF, {b, 0}, header);
    if (Succeeded(result) && m_IndexedByThreadId)
    {
        // The step is computed as in the block form of the write, so with equal dword counts a
        // thread finds the entry it wrote.
        const uint32_t step = a.Encoder().AdjustDataPortMessageOffset(m_DwordCount * 4, DATA_PORT_MESSAGE_ALIGN_OWORD);
        result = a.ThreadIdTimes(1, b, kOffsetWordByte, EU_REGISTER_TYPE_UW, header, step);
    }
    if (Succeeded(result))
    {
        // The message is the header alone. The reply length is counted in registers of two slots,
        // so a destination of size 2 asks for 1 register.
        const uint32_t descriptor =
            descriptors->DataPortRead(1, m_pDestSize[RegDest(0)] / 2, true, EU_DATA_PORT_READ_MESSAGE_TYPE_OWORD_BLOCK,
                                      2, false, DATA_PORT_TARGET_RENDER_CACHE, BindingTableIndex(context));
        SEUInstruction& word = a.Word();
        a.Encoder().InitSend();
        word.Set(EUField::ExecSize, EUExecSizeCode(8));
        a.Encoder().SetMaskControl(EU_MASK_CONTROL_NOMASK);
        a.Encoder().SetMessageDstRegisterNumber(b);
        // The target must be the one named in the descriptor, here the render cache.
        a.Encoder().SetSharedFunctionID_DataPortRead(DATA_PORT_TARGET_RENDER_CACHE);
        const SGrf r = Map(context, GSEmission::DestReg(*this, 0));
        a.Dest(EU_REGISTER_FILE_GRF, r.reg, r.byteSub, EU_REGISTER_TYPE_UD);
        a.Encoder().SetSendSrc0NoMove(b, EU_REGISTER_TYPE_UD);
        SetImmediate(word, 1, EU_REGISTER_TYPE_UD, descriptor);
        result = a.Append();
    }
    return result;
}

RETVAL CGen4GSALUInstruction::Convert_FLAGTOREG(CGen4CodeGeneratorContext& context) const
{
    if (context.m_pAlign1Encoder == nullptr || m_FlagSourceCount == 0 || m_RegDestCount == 0)
    {
        return RETVAL_FAILURE;
    }
    CAlign1 a(context);
    const SGrf d = Map(context, GSEmission::DestReg(*this, 0));
    // Flag operands come before register operands, so index 0 is the flag.
    const uint32_t flag = m_pSourceSlots[m_pSourceFirstSlot[0]];
    a.Begin(EU_OPCODE_MOV, 1);
    a.Dest(EU_REGISTER_FILE_GRF, d.reg, d.byteSub, EU_REGISTER_TYPE_UW);
    // The low bit of the flag number picks the 16-bit half: flag 1 is read at byte 2. Only one
    // word of the destination is written; the rest of the register keeps its content.
    a.Src(0, EU_REGISTER_FILE_ARF, {kFlagArf, 2 * (flag & 1)}, EU_REGISTER_TYPE_UW, 0, 1, 0);
    return a.Append();
}

RETVAL CGen4GSALUInstruction::Convert_SimpleUnaryInstruction(CGen4CodeGeneratorContext& context, EU_OPCODE op,
                                                             EU_REGISTER_TYPE type, bool immediate) const
{
    CSimple e(*this, context);
    if (!e.Ready() || m_RegDestCount == 0 || (!immediate && m_RegSourceCount == 0))
    {
        return RETVAL_FAILURE;
    }
    const uint32_t wm = e.Written();
    if (!immediate && m_DirectMRFSlotCount == 0 && GSEmission::SourceReg(*this, 0) == GSEmission::DestReg(*this, 0))
    {
        // A move onto itself that keeps every written channel in place.
        const uint32_t swizzle = m_pSwizzle[RegSource(0)];
        // Only written channels count. Mask 0x1 with swizzle 0x00 is in place, since x takes x;
        // mask 0x3 with the same swizzle is not, since y would take x.
        bool inPlace = true;
        for (unsigned int c = 0; c < 4; ++c)
        {
            if (((wm >> c) & 1) != 0 && ((swizzle >> (2 * c)) & 3) != c)
            {
                inPlace = false;
            }
        }
        if (inPlace)
        {
            return RETVAL_SUCCESS;
        }
    }
    // An added source wider than the operation: its uncovered half keeps every channel, so the whole
    // source is copied first (unless that would overwrite the operation's own source).
    const bool carryFirst = e.NeedsCarryOver() && 4 * e.AddedSize() > m_ExecutionSize &&
                            (immediate || GSEmission::SourceReg(*this, 0) != GSEmission::DestReg(*this, 0));
    // Take a 4-wide operation and an added source of two slots: 8 is more than 4, so all eight
    // channels are copied and the operation then overwrites its own among the first four.
    RETVAL result = carryFirst ? e.CarryOver(4 * e.AddedSize(), CSimple::kAll) : RETVAL_SUCCESS;
    if (!Succeeded(result))
    {
        return result;
    }
    e.Begin(op, m_ExecutionSize);
    e.Dest(type, wm);
    if (immediate)
    {
        SetImmediate(e.Word(), 0, type, m_pImmediates[0]);
    }
    else
    {
        e.Src(0, 0, type);
    }
    result = e.Append();
    if (Succeeded(result) && !carryFirst && e.NeedsCarryOver())
    {
        // Here the operation has run already, so the copy must leave its channels alone: a written
        // mask of 0x3 gives 0xC. Running it second also lets the operation read a source that
        // shares the destination register.
        result = e.CarryOver(4 * e.AddedSize(), ~wm & CSimple::kAll);
    }
    return result;
}

RETVAL CGen4GSALUInstruction::Convert_SimpleBinaryInstruction(CGen4CodeGeneratorContext& context, EU_OPCODE op,
                                                              EU_REGISTER_TYPE type, bool immediate) const
{
    CSimple e(*this, context);
    // Added sources do not count as operands, so they are taken off before the check for one
    // source, or two without an immediate.
    if (!e.Ready() || m_RegDestCount == 0 || m_RegSourceCount - m_AddedSourceCount < (immediate ? 1u : 2u))
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    if (e.NeedsCarryOver())
    {
        // The copy takes all channels and comes first; the operation then overwrites the ones it
        // writes and leaves the rest as carried.
        result = e.CarryOver(4 * e.AddedSize(), CSimple::kAll);
    }
    if (Succeeded(result))
    {
        e.Begin(op, m_ExecutionSize);
        e.Dest(type, e.Written());
        e.Src(0, 0, type);
        if (immediate)
        {
            SetImmediate(e.Word(), 1, type, m_pImmediates[0]);
        }
        else
        {
            e.Src(1, 1, type);
        }
        result = e.Append();
    }
    return result;
}

RETVAL CGen4GSALUInstruction::Convert_SimpleBinaryInstructionConditional(CGen4CodeGeneratorContext& context,
                                                                         EU_OPCODE op, EU_REGISTER_TYPE type,
                                                                         EU_CONDITIONAL_MODIFIER modifier,
                                                                         bool immediate, bool predicated) const
{
    CSimple e(*this, context);
    if (!e.Ready() || m_RegSourceCount - m_AddedSourceCount < (immediate ? 1u : 2u) ||
        (predicated && m_FlagSourceCount == 0))
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    if (e.NeedsCarryOver())
    {
        // Copied without a predicate and before the operation, so that in a predicated add the
        // channels whose flag is off end up with the added source's value.
        result = e.CarryOver(e.AddedSize() == 2 ? 8 : m_ExecutionSize, CSimple::kAll);
    }
    if (Failed(result))
    {
        return result;
    }
    e.Begin(op, m_ExecutionSize);
    SEUInstruction& word = e.Word();
    word.Set(EUField::ConditionalModifier, modifier);
    // The flag number set here says where the conditional modifier writes, and the one below where
    // the predicate reads. Both go through the same setter, which works because no opcode has a
    // flag source and a flag destination together.
    if (m_FlagDestCount > 0)
    {
        e.Encoder().SetFlagRegisterNumber(m_pDestSlots[m_pDestFirstSlot[0]]);
    }
    if (predicated)
    {
        e.Encoder().SetFlagRegisterNumber(m_pSourceSlots[m_pSourceFirstSlot[0]]);
        // The flag's own swizzle, at index 0 of the combined source list, chooses the channels
        // that the predicate tests.
        word.Set(EUField::PredicateControl, LIRFlow::PredicateControlOfSwizzle(m_pSwizzle[0]));
    }
    if (e.HasDestination())
    {
        e.Dest(type, e.Written());
    }
    else
    {
        e.NullDest(type);
    }
    e.Src(0, 0, type);
    if (immediate)
    {
        SetImmediate(word, 1, type, m_pImmediates[0]);
    }
    else
    {
        e.Src(1, 1, type);
    }
    return e.Append();
}

RETVAL CGen4GSALUInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    return GSEmission::CreateOperandKey<CGen4GSALUValueNumberingHashKey>(
        *this, key, [this](CGen4GSALUValueNumberingHashKey& k) {
            // These fields are not operands but change the result. Without the buffer index, for
            // instance, reads of two stream buffers with equal operands would have equal keys and
            // could be taken for one value.
            k.Opcode = m_Opcode;
            k.StreamVertexBufferIndex = m_StreamVertexBufferIndex;
            k.IndexedByThreadId = m_IndexedByThreadId ? 1 : 0;
            k.DwordCount = m_DwordCount;
        });
}

} // namespace GHAL3D

// CGen4CommonDataMovementInstruction: the dword-scattered scratch messages (channel-serial fill,
// register-offset read, write) and the oword dual-block messages of channel-parallel code. The
// header reaches the message by the send's implied move on generations 4 to 5.75 and by an explicit
// move on generation 6.
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/kernel/MessageDescriptorKernelLibrary.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/LIRMoveEmission.h"

namespace GHAL3D
{

using namespace G4HDL;
using KernelLibraryInstructions::SetDestination;
using KernelLibraryInstructions::SetImmediate;

namespace
{

// Each scratch read or write here becomes a short run of EU instructions that fill consecutive
// message registers and end in one or more data port sends to surface 255. PayloadRegister names
// the first message register, which holds the header; offsets follow in the next, and a write's
// data comes after them. The Convert methods choose widths, masks and offsets, EmitAlu encodes the
// moves and arithmetic, and the send helpers finish the message. Payload steps must precede their
// send, so each step runs only if the one before succeeded. A failure stops further emission, but
// nothing here takes back instructions already added.
constexpr uint32_t kScratchSurface = 255;
// Workaround bit: a dependency read of what a dual-block scratch read returned.
constexpr uint32_t kResponseFenceByte = 15, kResponseFenceBit = 1;
// The per-channel dword indices 0 to 7 as a packed signed half-byte vector (element i in bits 4i to
// 4i + 3).
constexpr uint32_t kChannelRamp = 0x76543210u;

// Means generation 6 or later, since the test is an ordering and not an equality.
// EmitGen6HeaderMove and EmitImpliedMoveSend must both use this same test: one supplies the header
// exactly when the other leaves it out.
bool IsGen6(const CGen4CodeGeneratorContext& context)
{
    return context.Platform().RenderCore >= GFXCORE_GEN6;
}

} // namespace

// The virtual register is mapped to its physical one here. The extra count is added to the
// sub-register and is in elements of the operand's type, so 4 with a dword type starts at the
// second vec4 of the register.
CGen4CommonDataMovementInstruction::SAluOperand CGen4CommonDataMovementInstruction::Grf(
    const CGen4CodeGeneratorContext& context, uint32_t reg, EU_REGISTER_TYPE type, uint32_t extra) const
{
    SAluOperand op;
    op.file = EU_REGISTER_FILE_GRF;
    op.reg = context.GetPhysicalRegister(reg);
    op.sub = context.GetPhysicalSubRegister(reg) + extra;
    op.type = type;
    return op;
}

// Message registers are not allocated through the context, so the number is used as given, without
// the physical lookup that Grf does.
CGen4CommonDataMovementInstruction::SAluOperand CGen4CommonDataMovementInstruction::Mrf(uint32_t reg, uint32_t sub,
                                                                                        EU_REGISTER_TYPE type)
{
    SAluOperand op;
    op.file = EU_REGISTER_FILE_MRF;
    op.reg = reg;
    op.sub = sub;
    op.type = type;
    return op;
}

// File and register keep their defaults, which is harmless because EmitAlu tests the immediate
// flag before it looks at either of them.
CGen4CommonDataMovementInstruction::SAluOperand CGen4CommonDataMovementInstruction::Immediate(uint32_t value,
                                                                                              EU_REGISTER_TYPE type)
{
    SAluOperand op;
    op.immediate = true;
    op.value = value;
    op.type = type;
    return op;
}

// Works on a copy, so the caller's operand keeps its own state. The fill relies on this when it
// uses one operand as the destination and its Region copy as the source of the same instruction.
CGen4CommonDataMovementInstruction::SAluOperand CGen4CommonDataMovementInstruction::Region(SAluOperand op,
                                                                                           unsigned int vstride,
                                                                                           unsigned int width,
                                                                                           unsigned int hstride)
{
    op.hasRegion = true;
    op.vstride = vstride;
    op.width = width;
    op.hstride = hstride;
    return op;
}

// Gives source i the region its replication flags ask for. The caller must already have added the
// replicated component to the sub-register: for scalar component 2 the operand starts at element 2
// and the region makes all channels read that element. An index past the register sources leaves
// the operand unchanged.
CGen4CommonDataMovementInstruction::SAluOperand CGen4CommonDataMovementInstruction::Replicated(SAluOperand op,
                                                                                               unsigned int i) const
{
    if (i < m_RegSourceCount && m_pReplicateScalar[i] != 0)
    {
        // Vertical stride 0, width 1, horizontal stride 0: one element is read for every channel.
        return Region(op, 0, 1, 0);
    }
    if (i < m_RegSourceCount && m_pReplicateVector[i] != 0)
    {
        // Vertical stride 0 with width 4 and horizontal stride 1 rereads the same four elements
        // for each group of four channels, giving x y z w x y z w at width 8.
        return Region(op, 0, 4, 1);
    }
    return op;
}

// Encodes one instruction with one or two sources and appends it. The operand descriptions carry
// everything except width, compression and mask, which are given separately because one converter
// often mixes several widths.
RETVAL CGen4CommonDataMovementInstruction::EmitAlu(CGen4CodeGeneratorContext& context, uint32_t opcode,
                                                   unsigned int n, EU_COMPRESSION_CONTROL compression,
                                                   EU_MASK_CONTROL mask, const SAluOperand& dst,
                                                   const SAluOperand& src0, const SAluOperand* src1) const
{
    CGen4EUInstructionEncoder_Align1* encoder = Start(context, opcode, n, compression, mask);
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // The destination wants its sub-register in bytes, while SetSrc below gets the element count
    // as it is. Sub-register 4 of a dword type therefore becomes byte 16 here. A region set on the
    // destination operand is ignored.
    SetDestination(encoder->Instruction(), dst.file, dst.reg, EUSubRegToBytes(dst.sub, dst.type), dst.type);
    const SAluOperand* sources[2] = {&src0, src1};
    // A null second source ends the loop, which is how moves are encoded with the same code as ADD
    // and MUL.
    for (unsigned int s = 0; s < 2 && sources[s] != nullptr; ++s)
    {
        const SAluOperand& src = *sources[s];
        if (src.immediate)
        {
            SetImmediate(encoder->Instruction(), s, src.type, src.value);
            continue;
        }
        encoder->SetSrc(s, static_cast<EU_REGISTER_FILE>(src.file), src.reg, src.sub, src.type);
        if (src.hasRegion)
        {
            encoder->SetSrcRegion(s, src.vstride, src.width, src.hstride);
        }
        else
        {
            // The default region follows the instruction's own execution size, not the width n
            // passed in. An operand whose layout must not depend on that size needs an explicit
            // Region.
            SetLIRSourceRegion(*encoder, s, m_ExecutionSize);
        }
    }
    return AppendLIRInstruction(context, *encoder);
}

// Asked for by the dual-block reads alone; the dword-scattered reads decide on their trailing
// register touch with WriteCommit instead.
bool CGen4CommonDataMovementInstruction::ResponseFence(const CGen4CodeGeneratorContext& context) const
{
    return IsWorkaroundSet(static_cast<const GhalInterface*>(context.GlobalData()), kResponseFenceByte,
                           kResponseFenceBit);
}

// Copies the header source into the first message register on generation 6 and later, and does
// nothing, successfully, before that. It must run before EmitImpliedMoveSend, which on those
// generations points the send at the payload register and copies nothing. Callers pass width and
// type so that one 32-byte register is moved: 8 dwords or 16 words.
RETVAL CGen4CommonDataMovementInstruction::EmitGen6HeaderMove(CGen4CodeGeneratorContext& context, unsigned int width,
                                                              EU_REGISTER_TYPE type,
                                                              EU_COMPRESSION_CONTROL compression, bool align16,
                                                              bool replicate) const
{
    if (!IsGen6(context))
    {
        // Success and not failure, so that callers can call this on every generation without a
        // test of their own.
        return RETVAL_SUCCESS;
    }
    if (context.GetProgramStream() == nullptr)
    {
        return RETVAL_FAILURE;
    }
    if (m_RegSourceCount == 0)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t header = SourceReg(0);
    const uint32_t reg = context.GetPhysicalRegister(header);
    // With replication the move starts at the chosen component; without it the header is taken
    // from the start of its register allocation.
    const uint32_t sub = context.GetPhysicalSubRegister(header) + (replicate ? m_pReplicatedComponent[0] : 0);
    const uint32_t payload = PayloadRegister(context);
    RETVAL result = RETVAL_SUCCESS;
    if (align16)
    {
        CGen4EUInstructionEncoder_Align16* encoder = nullptr;
        result = CGen4EUInstructionEncoder_Align16::Create(context.Platform(), encoder);
        if (Failed(result) || encoder == nullptr)
        {
            // No move, no message: the data port would read a stale header.
            return RETVAL_OUT_OF_MEMORY;
        }
        EU_CHANNEL scalar[4] = {EU_CHANNEL_X, EU_CHANNEL_X, EU_CHANNEL_X, EU_CHANNEL_X};
        const bool isScalar = replicate && m_pReplicateScalar[0] != 0;
        const bool isVector = replicate && m_pReplicateVector[0] != 0;
        // A replicated source gets vertical stride 0, so its first four elements serve all
        // channels; otherwise stride 4 walks through the register. The all-X swizzle is added for
        // a scalar only, since a replicated vector must keep its four distinct components.
        encoder->EncodeGen6SendMove(payload, reg, sub, width, type, false, false, isScalar || isVector ? 0 : 4,
                                    isScalar ? scalar : nullptr);
        SetCompressionOrQtrControl(*encoder, compression);
        // The result is kept in a variable so that the encoder, which this method created, is
        // deleted whether or not the instruction could be added.
        result = context.AddInstruction(&encoder->Instruction(), EU_INSTRUCTION_SIZE);
        CGen4EUInstructionEncoder_Align16::Delete(encoder);
        return result;
    }
    CGen4EUInstructionEncoder_Align1* encoder = nullptr;
    result = CGen4EUInstructionEncoder_Align1::Create(context.Platform(), encoder);
    if (Failed(result) || encoder == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    unsigned int region[3] = {8, 8, 1};
    encoder->EncodeGen6SendMove(payload, reg, sub, width, type, false, false, region);
    SetCompressionOrQtrControl(*encoder, compression);
    result = context.AddInstruction(&encoder->Instruction(), EU_INSTRUCTION_SIZE);
    CGen4EUInstructionEncoder_Align1::Delete(encoder);
    return result;
}

// Emits the send for a payload whose offsets, and data for a write, are already in the message
// registers. Only the header is handled here, and only before generation 6. The descriptor is
// built by the caller and must agree with the send's read and commit settings, because these
// choose the destination register and the shared function.
RETVAL CGen4CommonDataMovementInstruction::EmitImpliedMoveSend(CGen4CodeGeneratorContext& context,
                                                               const SScratchSend& s, uint32_t descriptor,
                                                               bool replicate) const
{
    CGen4EUInstructionEncoder_Align1* encoder = Start(context, EU_OPCODE_SEND, s.width, s.compression, s.mask);
    if (encoder == nullptr || m_RegSourceCount == 0)
    {
        return RETVAL_FAILURE;
    }
    SEUInstruction& word = encoder->Instruction();
    const uint32_t payload = PayloadRegister(context);
    const uint32_t header = SourceReg(0);
    if (s.read)
    {
        // The response is written to the destination register, so a later instruction that reads
        // it waits for the data port to answer.
        SetDestination(word, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(s.destination),
                       EUSubRegToBytes(context.GetPhysicalSubRegister(s.destination), s.type), s.type);
        encoder->SetSharedFunctionID_DataPortRead(DATA_PORT_TARGET_RENDER_CACHE);
    }
    else
    {
        if (s.commit)
        {
            // A committed write returns a response and so needs a real register; the header
            // source's own register receives it. An instruction that later reads that register
            // waits until the write has been committed.
            SetDestination(word, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(header),
                           EUSubRegToBytes(context.GetPhysicalSubRegister(header), s.type), s.type);
        }
        else
        {
            // Without a commit no response comes back, and the null register is the destination,
            // so nothing waits on the write.
            SetDestination(word, EU_REGISTER_FILE_ARF, 0, 0, s.type);
        }
        encoder->SetSharedFunctionID(GetDataPortWriteSharedFunctionID());
    }
    encoder->SetMessageDstRegisterNumber(payload);
    if (IsGen6(context))
    {
        // The header is already in the message register, put there by EmitGen6HeaderMove, so the
        // source names the payload itself.
        encoder->SetSendSrc0NoMove(payload, s.type);
    }
    else
    {
        // The send's implied move copies the header register into the first message register.
        encoder->SetSrc(0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(header),
                        context.GetPhysicalSubRegister(header) + (replicate ? m_pReplicatedComponent[0] : 0),
                        s.type);
        // The plain case reads eight consecutive elements. The two tests below replace this region
        // when the header source is replicated, using the same strides as Replicated.
        encoder->SetSrcRegion(0, 8, 8, 1);
        if (replicate && m_pReplicateScalar[0] != 0)
        {
            encoder->SetSrcRegion(0, 0, 1, 0);
        }
        if (replicate && m_pReplicateVector[0] != 0)
        {
            encoder->SetSrcRegion(0, 0, 4, 1);
        }
    }
    // The second source of a send carries the message descriptor, as an unsigned dword immediate.
    SetImmediate(word, 1, EU_REGISTER_TYPE_UD, descriptor);
    return AppendLIRInstruction(context, *encoder);
}

// Makes the thread wait for a pending response by reading the register it lands in. With a null
// destination the value is dropped; otherwise it is moved back to the same register, starting at
// sub-register 0.
RETVAL CGen4CommonDataMovementInstruction::EmitRegisterTouch(CGen4CodeGeneratorContext& context, uint32_t reg,
                                                             bool nullDestination) const
{
    const SAluOperand src = Region(Grf(context, reg, EU_REGISTER_TYPE_UD, 0), 8, 8, 1);
    SAluOperand dst = src;
    dst.sub = 0;
    if (nullDestination)
    {
        dst.file = EU_REGISTER_FILE_ARF;
        dst.reg = 0;
    }
    return EmitAlu(context, EU_OPCODE_MOV, 8, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NORMAL, dst, src,
                   nullptr);
}

// Builds header, per-channel offsets and per-channel data from sources 0, 1 and 2, hence the
// minimum of three. Compiled sizes 16 and 32 both send a 16-wide message, and size 8 an 8-wide
// one.
RETVAL CGen4CommonDataMovementInstruction::Convert_WRITESCATTEREDSCRATCHREG(CGen4CodeGeneratorContext& context) const
{
    const uint32_t compiled = context.GetCompiledExecutionSize();
    if ((compiled != 8 && compiled != 16 && compiled != 32) || m_RegSourceCount < 3)
    {
        return RETVAL_FAILURE;
    }
    const bool wide = compiled != 8;
    const unsigned int w = wide ? 16 : 8;
    // Sixteen words and eight dwords both fill 32 bytes, so the header operand stays one register
    // long at either width.
    const EU_REGISTER_TYPE t = wide ? EU_REGISTER_TYPE_UW : EU_REGISTER_TYPE_UD;
    const EU_COMPRESSION_CONTROL compression = wide ? EU_COMPRESSION_CONTROL_COMPRESSED : EU_COMPRESSION_CONTROL_NONE;
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if (encoder == nullptr || descriptors == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t payload = PayloadRegister(context);
    // The immediate offset counts 32-byte registers, so 2 becomes 64 bytes before the adjustment
    // to the data port's unit. Only this immediate is adjusted: the offsets in source 1 are added
    // as they are and must already be in that unit.
    const SAluOperand offset =
        Immediate(encoder->AdjustDataPortMessageOffset(ImmediateOffset() * 32, DATA_PORT_MESSAGE_ALIGN_DWORD),
                  EU_REGISTER_TYPE_D);
    RETVAL result =
        EmitAlu(context, EU_OPCODE_ADD, w, compression, EU_MASK_CONTROL_NORMAL, Mrf(payload + 1, 0, EU_REGISTER_TYPE_D),
                Replicated(Grf(context, SourceReg(1), EU_REGISTER_TYPE_D, m_pReplicatedComponent[1]), 1), &offset);
    if (Succeeded(result))
    {
        // The data starts after the offsets, which take one register at width 8 and two at width
        // 16, so it goes to payload + 2 or payload + 3.
        result = EmitAlu(context, EU_OPCODE_MOV, w, compression, EU_MASK_CONTROL_NORMAL,
                         Mrf(payload + 1 + w / 8, 0, EU_REGISTER_TYPE_D),
                         Replicated(Grf(context, SourceReg(2), EU_REGISTER_TYPE_D, m_pReplicatedComponent[2]), 2),
                         nullptr);
    }
    if (Succeeded(result))
    {
        result = EmitGen6HeaderMove(context, w, t, EU_COMPRESSION_CONTROL_NONE, false, true);
    }
    if (Succeeded(result))
    {
        SScratchSend send;
        send.width = w;
        send.type = t;
        // One header register plus offsets and data of w / 8 registers each: 3 at width 8, 5 at
        // width 16.
        send.length = 1 + 2 * w / 8;
        const uint32_t descriptor =
            descriptors->DataPortWrite(send.length, 0, true, false, false, EU_DATA_PORT_WRITE_MESSAGE_TYPE_DWORD_SCATTERED,
                                       wide ? 3 : 2, kScratchSurface);
        result = EmitImpliedMoveSend(context, send, descriptor, true);
    }
    return result;
}

// The size of the destination, not the execution size, decides the message width: one register is
// read 8-wide and two are read 16-wide. Other sizes fail, because one message returns at most 16
// dwords.
RETVAL CGen4CommonDataMovementInstruction::Convert_READSCATTEREDSCRATCHREG(CGen4CodeGeneratorContext& context) const
{
    if (m_RegDestCount == 0 || m_RegSourceCount < 2)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int size = m_pDestSize[RegDest(0)];
    if (size != 1 && size != 2)
    {
        return RETVAL_FAILURE;
    }
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if (encoder == nullptr || descriptors == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const bool wide = size == 2;
    const unsigned int w = wide ? 16 : 8;
    const EU_COMPRESSION_CONTROL half = SecondHalf();
    // A 16-wide add writes two offset registers and has to be compressed. An 8-wide one writes a
    // single register and uses the channel half given by SecondHalf, as does its send below.
    const EU_COMPRESSION_CONTROL offsetCompression = wide ? EU_COMPRESSION_CONTROL_COMPRESSED : half;
    const uint32_t payload = PayloadRegister(context);
    const SAluOperand offset =
        Immediate(encoder->AdjustDataPortMessageOffset(ImmediateOffset() * 32, DATA_PORT_MESSAGE_ALIGN_DWORD),
                  EU_REGISTER_TYPE_D);
    // The offsets are computed under the same mask as the send, so a channel that takes part in
    // the read also has a valid offset.
    RETVAL result =
        EmitAlu(context, EU_OPCODE_ADD, w, offsetCompression, MaskFromFlags(), Mrf(payload + 1, 0, EU_REGISTER_TYPE_D),
                Replicated(Grf(context, SourceReg(1), EU_REGISTER_TYPE_D, m_pReplicatedComponent[1]), 1), &offset);
    const EU_REGISTER_TYPE t = wide ? EU_REGISTER_TYPE_UW : EU_REGISTER_TYPE_UD;
    if (Succeeded(result))
    {
        result = EmitGen6HeaderMove(context, w, t, offsetCompression, true, true);
    }
    if (Succeeded(result))
    {
        SScratchSend send;
        send.read = true;
        send.width = w;
        send.type = t;
        send.compression = wide ? EU_COMPRESSION_CONTROL_NONE : half;
        send.mask = MaskFromFlags();
        send.destination = DestReg(0);
        const uint32_t length = 1 + m_pSourceSize[RegSource(1)];
        const uint32_t descriptor =
            descriptors->DataPortRead(length, size, true, EU_DATA_PORT_READ_MESSAGE_TYPE_DWORD_SCATTERED, wide ? 3 : 2,
                                      false, DATA_PORT_TARGET_RENDER_CACHE, kScratchSurface);
        result = EmitImpliedMoveSend(context, send, descriptor, true);
    }
    if (Succeeded(result) && WriteCommit(context))
    {
        // The last register of the response is the one touched: index 0 for a one-register read, 1
        // for a two-register read.
        result = EmitRegisterTouch(context, DestReg(0, size - 1), false);
    }
    return result;
}

// Reads n whole registers back with no offset source: each channel's address is its index times
// one dword plus the register's slot. The destination registers themselves hold the offsets while
// the messages are built, so no temporary register is needed, but the order of the reads matters.
RETVAL CGen4CommonDataMovementInstruction::Convert_READSCATTEREDSCRATCHREG_FILL_I(
    CGen4CodeGeneratorContext& context) const
{
    if (m_RegDestCount == 0)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int n = m_pDestSize[RegDest(0)];
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if (encoder == nullptr || descriptors == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // An empty destination is valid and emits nothing.
    if (n == 0)
    {
        return RETVAL_SUCCESS;
    }
    const EU_MASK_CONTROL mask = MaskFromFlags();
    const EU_COMPRESSION_CONTROL half = SecondHalf();
    // The channel indices, then their byte (dword on generation 6) offsets, built in the first
    // destination register (and the next one for channels 8 to 15).
    const SAluOperand d = Grf(context, DestReg(0), EU_REGISTER_TYPE_UD, 0);
    SAluOperand next = d;
    next.reg += 1;
    const SAluOperand ramp = Immediate(kChannelRamp, EU_REGISTER_TYPE_V);
    RETVAL result = EmitAlu(context, EU_OPCODE_MOV, 8, EU_COMPRESSION_CONTROL_NONE, mask, d, ramp, nullptr);
    if (Succeeded(result) && n > 1)
    {
        // Elements of the packed vector are signed 4-bit values and end at 7, so channels 8 to 15
        // cannot be written directly. They get 0 to 7 first and then 8 is added: channel 9 gets 1
        // + 8 = 9.
        result = EmitAlu(context, EU_OPCODE_MOV, 8, EU_COMPRESSION_CONTROL_SECHALF, mask, next, ramp, nullptr);
        const SAluOperand eight = Immediate(8, EU_REGISTER_TYPE_UD);
        if (Succeeded(result))
        {
            result = EmitAlu(context, EU_OPCODE_ADD, 8, EU_COMPRESSION_CONTROL_SECHALF, mask, next,
                             Region(next, 8, 8, 1), &eight);
        }
    }
    if (Succeeded(result))
    {
        // The unit is one dword expressed in the data port's offset unit. With byte offsets
        // channel 9 gets 9 * 4 = 36; with dword offsets it stays 9.
        const SAluOperand unit =
            Immediate(encoder->AdjustDataPortMessageOffset(4, DATA_PORT_MESSAGE_ALIGN_DWORD), EU_REGISTER_TYPE_UD);
        result = EmitAlu(context, EU_OPCODE_MUL, n < 2 ? 8 : 16, n < 2 ? half : EU_COMPRESSION_CONTROL_COMPRESSED, mask,
                         d, Region(d, 8, 8, 1), &unit);
    }
    // One message per odd register, two per pair, from the last register down: the first message
    // overwrites the offsets. A pair's second register takes channels 8 to 15, which an 8-wide
    // thread runs only without the mask: there each register has its own message.
    const bool pairs = m_ExecutionSize > 8 || mask == EU_MASK_CONTROL_NOMASK;
    unsigned int lastReturned = 0;
    // Counting down leaves an odd register at the top: with pairs and n = 5 the messages read
    // register 4, then 2 and 3, then 0 and 1. Registers 0 and 1, which hold the offsets, are thus
    // overwritten last. Without pairs, register 1 may be overwritten before register 0, since
    // single messages take their offsets from register 0 alone.
    for (unsigned int r = n; r > 0 && Succeeded(result);)
    {
        const bool pair = pairs && (r % 2) == 0;
        const unsigned int registers = pair ? 2 : 1;
        const unsigned int j = r - registers;
        const unsigned int w = pair ? 16 : 8;
        const EU_REGISTER_TYPE t = pair ? EU_REGISTER_TYPE_UW : EU_REGISTER_TYPE_UD;
        const EU_COMPRESSION_CONTROL offsetCompression = pair ? EU_COMPRESSION_CONTROL_COMPRESSED : half;
        SAluOperand offsets = Grf(context, DestReg(0), EU_REGISTER_TYPE_D, 0);
        // Each register has its own 32-byte slot. With immediate offset 1 and j = 2 the base is 96
        // bytes, and channel 9 of the pair reads at 96 + 36 = 132, the second dword of slot 4.
        const SAluOperand base = Immediate(
            encoder->AdjustDataPortMessageOffset((ImmediateOffset() + j) * 32, DATA_PORT_MESSAGE_ALIGN_DWORD),
            EU_REGISTER_TYPE_D);
        result = EmitAlu(context, EU_OPCODE_ADD, w, offsetCompression, mask,
                         Mrf(PayloadRegister(context) + 1, 0, EU_REGISTER_TYPE_D), Region(offsets, 8, 8, 1), &base);
        if (Succeeded(result))
        {
            // No replication here: the header is copied as a whole register.
            result = EmitGen6HeaderMove(context, w, t, offsetCompression, true, false);
        }
        if (Succeeded(result))
        {
            SScratchSend send;
            send.read = true;
            send.width = w;
            send.type = t;
            send.compression = pair ? EU_COMPRESSION_CONTROL_NONE : half;
            send.mask = mask;
            send.destination = DestReg(0, j);
            // The length is the header plus one offset register for each register returned: 3 for
            // a pair, 2 for a single one.
            const uint32_t descriptor =
                descriptors->DataPortRead(pair ? 3 : 2, registers, true, EU_DATA_PORT_READ_MESSAGE_TYPE_DWORD_SCATTERED,
                                          pair ? 3 : 2, false, DATA_PORT_TARGET_RENDER_CACHE, kScratchSurface);
            result = EmitImpliedMoveSend(context, send, descriptor, false);
        }
        // Ends as the highest register of the final message, which is 1 after a pair and 0 after a
        // single read. The touch after the loop thus waits for the message sent last.
        lastReturned = j + registers - 1;
        r -= registers;
    }
    if (Succeeded(result) && WriteCommit(context))
    {
        result = EmitRegisterTouch(context, DestReg(0, lastReturned), false);
    }
    return result;
}

// Reads two 16-byte blocks, one for each half of the destination register. Each block has its own
// offset, in elements 0 and 4 of the message register after the header. The offset comes from the
// immediate alone or from source 1 plus the immediate.
RETVAL CGen4CommonDataMovementInstruction::ConvertDualRead(CGen4CodeGeneratorContext& context,
                                                           bool registerOffset) const
{
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if (encoder == nullptr || descriptors == nullptr || m_RegDestCount == 0 ||
        m_RegSourceCount < (registerOffset ? 2u : 1u))
    {
        return RETVAL_FAILURE;
    }
    const bool es4 = m_ExecutionSize == 4;
    // The immediate offset counts vec4 slots of 16 bytes at execution size 4 and full registers of
    // 32 bytes otherwise.
    const unsigned int unit = es4 ? 16 : 32;
    const uint32_t payload = PayloadRegister(context);
    const auto adj = [&](uint32_t bytes) {
        return Immediate(encoder->AdjustDataPortMessageOffset(bytes, DATA_PORT_MESSAGE_ALIGN_OWORD), EU_REGISTER_TYPE_D);
    };
    RETVAL result = RETVAL_SUCCESS;
    if (!registerOffset)
    {
        const uint32_t o = ImmediateOffset() * unit;
        if (es4)
        {
            // At execution size 4 both blocks use the same offset, so one vec4 is returned in both
            // halves. Immediate offset 3 gives 48 for each block.
            result = EmitAlu(context, EU_OPCODE_MOV, 8, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK,
                             Mrf(payload + 1, 0, EU_REGISTER_TYPE_D), adj(o), nullptr);
        }
        else
        {
            result = EmitAlu(context, EU_OPCODE_MOV, 4, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK,
                             Mrf(payload + 1, 0, EU_REGISTER_TYPE_D), adj(o), nullptr);
            if (Succeeded(result))
            {
                // At the larger size the second block follows the first by 16 bytes: immediate
                // offset 3 gives 96 and 112.
                result = EmitAlu(context, EU_OPCODE_MOV, 4, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK,
                                 Mrf(payload + 1, 4, EU_REGISTER_TYPE_D), adj(o + 16), nullptr);
            }
        }
    }
    else
    {
        // The base counts only when immediate 0 is marked as an immediate source.
        const uint32_t b = m_ImmediateSources.Test(0) ? ImmediateOffset() * unit : 0;
        const SAluOperand first = Region(Grf(context, SourceReg(1), EU_REGISTER_TYPE_D, 0), 4, 4, 1);
        // At execution size 8 the second block has its own offsets in elements 4 to 7. Otherwise
        // the first four elements serve both blocks, and only the added immediate keeps the two 16
        // bytes apart.
        const SAluOperand second =
            m_ExecutionSize == 8 ? Region(Grf(context, SourceReg(1), EU_REGISTER_TYPE_D, 4), 4, 4, 1) : first;
        const SAluOperand low = adj(b), high = adj(b + 16);
        result = EmitAlu(context, EU_OPCODE_ADD, 4, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK,
                         Mrf(payload + 1, 0, EU_REGISTER_TYPE_D), first, &low);
        if (Succeeded(result))
        {
            result = EmitAlu(context, EU_OPCODE_ADD, 4, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK,
                             Mrf(payload + 1, 4, EU_REGISTER_TYPE_D), second, &high);
        }
    }
    if (Succeeded(result))
    {
        // The header is moved explicitly on every generation here, so neither EmitGen6HeaderMove
        // nor the implied move is used. The mask is off so that the full register is copied even
        // when some channels are disabled.
        result = EmitAlu(context, EU_OPCODE_MOV, 8, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK,
                         Mrf(payload, 0, EU_REGISTER_TYPE_D),
                         Region(Grf(context, SourceReg(0), EU_REGISTER_TYPE_D, 0), 8, 8, 1), nullptr);
    }
    if (Succeeded(result))
    {
        SScratchSend send;
        send.read = true;
        send.width = 8;
        send.type = EU_REGISTER_TYPE_UD;
        // The immediate read at execution size 4 fills both halves with one vec4, so it must
        // ignore the channel enables; otherwise the half outside the four running channels could
        // keep old contents.
        send.mask = !registerOffset && es4 ? EU_MASK_CONTROL_NOMASK : EU_MASK_CONTROL_NORMAL;
        send.length = 2;
        send.response = 1;
        send.destination = DestReg(0);
        send.destinationSub = true;
        const uint32_t descriptor =
            descriptors->DataPortRead(2, 1, true, EU_DATA_PORT_READ_MESSAGE_TYPE_OWORD_DUAL_BLOCK, 0, false,
                                      DATA_PORT_TARGET_RENDER_CACHE, kScratchSurface);
        result = EmitSendWithDescriptor(context, send, descriptor);
    }
    if (Succeeded(result) && ResponseFence(context))
    {
        // The null destination makes this a pure wait: the returned data is read but not written
        // again.
        result = EmitRegisterTouch(context, DestReg(0), true);
    }
    return result;
}

// Writes two 16-byte blocks from a payload of header, offsets and data. The data is source 1 when
// the address is immediate and source 2 when source 1 holds the offsets, which explains the
// differing minimum counts.
RETVAL CGen4CommonDataMovementInstruction::ConvertDualWrite(CGen4CodeGeneratorContext& context,
                                                            bool registerOffset) const
{
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if (encoder == nullptr || descriptors == nullptr || m_RegSourceCount < (registerOffset ? 3u : 2u))
    {
        return RETVAL_FAILURE;
    }
    const bool es4 = m_ExecutionSize == 4;
    const unsigned int unit = es4 ? 16 : 32;
    const uint32_t o = ImmediateOffset() * unit;
    const uint32_t payload = PayloadRegister(context);
    const auto adj = [&](uint32_t bytes) {
        return Immediate(encoder->AdjustDataPortMessageOffset(bytes, DATA_PORT_MESSAGE_ALIGN_OWORD), EU_REGISTER_TYPE_D);
    };
    // One vec4 written to both halves at one offset.
    const bool repeated = !registerOffset && es4 && m_ScratchSize == 1;
    RETVAL result = RETVAL_SUCCESS;
    if (repeated)
    {
        result = EmitAlu(context, EU_OPCODE_MOV, 8, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK,
                         Mrf(payload + 1, 0, EU_REGISTER_TYPE_D), adj(o), nullptr);
    }
    else if (!registerOffset)
    {
        // Two distinct blocks at consecutive addresses. Immediate offset 3 gives 48 and 64 at
        // execution size 4, and 96 and 112 at the larger size.
        result = EmitAlu(context, EU_OPCODE_MOV, 4, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK,
                         Mrf(payload + 1, 0, EU_REGISTER_TYPE_D), adj(o), nullptr);
        if (Succeeded(result))
        {
            result = EmitAlu(context, EU_OPCODE_MOV, 4, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK,
                             Mrf(payload + 1, 4, EU_REGISTER_TYPE_D), adj(o + 16), nullptr);
        }
    }
    else
    {
        // At execution size 4 the second block reads the same offsets 16 bytes further, as the dual
        // read does, so that no block goes to a stale address.
        const SAluOperand first = Region(Grf(context, SourceReg(1), EU_REGISTER_TYPE_D, 0), 4, 4, 1);
        const SAluOperand second =
            es4 ? first : Region(Grf(context, SourceReg(1), EU_REGISTER_TYPE_D, 4), 4, 4, 1);
        const SAluOperand low = adj(o), high = adj(o + 16);
        result = EmitAlu(context, EU_OPCODE_ADD, 4, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK,
                         Mrf(payload + 1, 0, EU_REGISTER_TYPE_D), first, &low);
        if (Succeeded(result))
        {
            result = EmitAlu(context, EU_OPCODE_ADD, 4, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK,
                             Mrf(payload + 1, 4, EU_REGISTER_TYPE_D), second, &high);
        }
    }
    if (Succeeded(result))
    {
        const uint32_t data = SourceReg(registerOffset ? 2 : 1);
        // The repeated form rereads four elements to fill both halves and ignores the channel
        // enables, since both blocks must carry the same complete vec4. The other form copies
        // eight consecutive dwords under the instruction's mask, and the send below uses that mask
        // as well.
        result = repeated ? EmitAlu(context, EU_OPCODE_MOV, 8, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK,
                                    Mrf(payload + 2, 0, EU_REGISTER_TYPE_UD),
                                    Region(Grf(context, data, EU_REGISTER_TYPE_UD, 0), 0, 4, 1), nullptr)
                          : EmitAlu(context, EU_OPCODE_MOV, 8, EU_COMPRESSION_CONTROL_NONE, MaskFromFlags(),
                                    Mrf(payload + 2, 0, EU_REGISTER_TYPE_UD),
                                    Region(Grf(context, data, EU_REGISTER_TYPE_UD, 0), 8, 8, 1), nullptr);
    }
    if (Succeeded(result))
    {
        result = EmitGen6HeaderMove(context, 8, EU_REGISTER_TYPE_UD, EU_COMPRESSION_CONTROL_NONE, false, false);
    }
    if (Succeeded(result))
    {
        // Asked once and used for both the send and the descriptor. The two must agree: a response
        // length of 1 needs the real destination register that the commit setting selects, and a
        // length of 0 goes with the null register.
        const bool commit = WriteCommit(context);
        SScratchSend send;
        send.width = 8;
        send.type = EU_REGISTER_TYPE_UD;
        send.mask = repeated ? EU_MASK_CONTROL_NOMASK : MaskFromFlags();
        send.commit = commit;
        const uint32_t descriptor =
            descriptors->DataPortWrite(3, commit ? 1 : 0, true, commit, false,
                                       EU_DATA_PORT_WRITE_MESSAGE_TYPE_OWORD_DUAL_BLOCK, 0, kScratchSurface);
        result = EmitImpliedMoveSend(context, send, descriptor, false);
    }
    return result;
}

// The address is the immediate alone, so the header is the only source needed.
RETVAL CGen4CommonDataMovementInstruction::Convert_READDUALSCRATCHREG_I(CGen4CodeGeneratorContext& context) const
{
    return ConvertDualRead(context, false);
}

// Needs the header and an offset register as sources 0 and 1; the immediate is added as a base
// only if it is marked as present.
RETVAL CGen4CommonDataMovementInstruction::Convert_READDUALSCRATCHREG(CGen4CodeGeneratorContext& context) const
{
    return ConvertDualRead(context, true);
}

// Needs the header and the data. Only this form can take the repeated path, which writes one vec4
// through both blocks.
RETVAL CGen4CommonDataMovementInstruction::Convert_WRITEDUALSCRATCHREG_I(CGen4CodeGeneratorContext& context) const
{
    return ConvertDualWrite(context, false);
}

// Needs header, offsets and data, in that order, and always writes two blocks whose immediate
// parts differ by 16 bytes.
RETVAL CGen4CommonDataMovementInstruction::Convert_WRITEDUALSCRATCHREG(CGen4CodeGeneratorContext& context) const
{
    return ConvertDualWrite(context, true);
}

} // namespace GHAL3D

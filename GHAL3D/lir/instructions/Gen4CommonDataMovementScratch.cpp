// CGen4CommonDataMovementInstruction: the oword-block scratch messages: register spill and fill,
// block writes in chunks of 4, 2 and 1 registers, block reads. Offsets are relative to the thread's
// scratch space (binding-table index 255), in the data port's offset unit of the generation.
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

constexpr uint32_t kScratchBindingTableIndex = 255;
// Workaround bit: a scratch write waits for its commit.
constexpr uint32_t kWriteCommitByte = 13, kWriteCommitBit = 7;


} // namespace

// NoMask is tested first and wins when both bits are set. With neither bit, the normal channel
// mask applies.
EU_MASK_CONTROL CGen4CommonDataMovementInstruction::MaskFromFlags() const
{
    const uint8_t flags = m_Flags.Value;
    return (flags & SGen4LIRInstructionFlags::kNoMask) != 0    ? EU_MASK_CONTROL_NOMASK
           : (flags & SGen4LIRInstructionFlags::kNoCMask) != 0 ? EU_MASK_CONTROL_NOCMASK
                                                                : EU_MASK_CONTROL_NORMAL;
}

// Every instruction built from an encoder in this class's scratch messages begins here. The
// context's single encoder is set up again on each call, so a started instruction must be appended
// before the next Start or it is lost. A SEND needs its own initialisation, and the common fields
// are set after it.
CGen4EUInstructionEncoder_Align1* CGen4CommonDataMovementInstruction::Start(CGen4CodeGeneratorContext& context,
                                                                            uint32_t opcode, unsigned int n,
                                                                            EU_COMPRESSION_CONTROL compression,
                                                                            EU_MASK_CONTROL mask) const
{
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    if (encoder == nullptr)
    {
        return nullptr;
    }
    if (opcode == EU_OPCODE_SEND)
    {
        encoder->InitSend();
    }
    else
    {
        encoder->Init();
    }
    encoder->Instruction().Set(EUField::Opcode, opcode);
    encoder->Instruction().Set(EUField::ExecSize, EUExecSizeCode(n));
    SetCompressionOrQtrControl(*encoder, compression);
    encoder->SetMaskControl(mask);
    return encoder;
}

// Tells whether the workaround applies. The cast is unchecked, so the context's global data must
// point to a GhalInterface. Writes use the answer to request a commit, and block reads use it to
// add a move after the message.
bool CGen4CommonDataMovementInstruction::WriteCommit(const CGen4CodeGeneratorContext& context) const
{
    return IsWorkaroundSet(static_cast<const GhalInterface*>(context.GlobalData()), kWriteCommitByte, kWriteCommitBit);
}

// The first register of the message. The header goes here and the data starts at the next
// register, so the callers write data to payload + 1 and up.
uint32_t CGen4CommonDataMovementInstruction::PayloadRegister(const CGen4CodeGeneratorContext& context) const
{
    return context.GetPhysicalRegister(m_FirstMRF);
}

// Copies source 0, the header, into the message's first register. NoMask is needed because the
// header is not channel data: its dwords must arrive even when some channels are off. It has to
// run before EmitBlockOffset, which replaces dword 2 of the copy.
RETVAL CGen4CommonDataMovementInstruction::EmitHeaderCopy(CGen4CodeGeneratorContext& context, bool replicate) const
{
    CGen4EUInstructionEncoder_Align1* encoder =
        Start(context, EU_OPCODE_MOV, 8, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK);
    if (encoder == nullptr || m_RegSourceCount == 0)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t header = SourceReg(0);
    SetDestination(encoder->Instruction(), EU_REGISTER_FILE_MRF, PayloadRegister(context), 0, EU_REGISTER_TYPE_UD);
    encoder->SetSrc(0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(header),
                    context.GetPhysicalSubRegister(header) + (replicate ? m_pReplicatedComponent[0] : 0),
                    EU_REGISTER_TYPE_UD);
    // The plain region copies all eight dwords. The replicate marks of source 0 override it only
    // when the caller asks; spill and fill pass false and get the register as it stands.
    encoder->SetSrcRegion(0, 8, 8, 1);
    if (replicate && m_pReplicateScalar[0] != 0)
    {
        encoder->SetSrcRegion(0, 0, 1, 0);
    }
    if (replicate && m_pReplicateVector[0] != 0)
    {
        encoder->SetSrcRegion(0, 0, 4, 1);
    }
    return AppendLIRInstruction(context, *encoder);
}

// Writes the block's offset into dword 2 of the header, at byte 8. The move is one channel wide,
// so the other seven dwords of the header copy stay. A negative offsetSource means that the offset
// is the constant alone; otherwise it is the index of the source operand to add.
RETVAL CGen4CommonDataMovementInstruction::EmitBlockOffset(CGen4CodeGeneratorContext& context, uint32_t bytes,
                                                           int offsetSource) const
{
    CGen4EUInstructionEncoder_Align1* encoder =
        Start(context, offsetSource < 0 ? EU_OPCODE_MOV : EU_OPCODE_ADD, 1, EU_COMPRESSION_CONTROL_NONE,
              EU_MASK_CONTROL_NOMASK);
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // Only the constant is converted from bytes to the data port's unit. The register value below
    // is added unchanged, so it must already be in that unit.
    const uint32_t offset = encoder->AdjustDataPortMessageOffset(bytes, DATA_PORT_MESSAGE_ALIGN_OWORD);
    SetDestination(encoder->Instruction(), EU_REGISTER_FILE_MRF, PayloadRegister(context),
                   EUSubRegToBytes(2, EU_REGISTER_TYPE_D), EU_REGISTER_TYPE_D);
    if (offsetSource < 0)
    {
        SetImmediate(encoder->Instruction(), 0, EU_REGISTER_TYPE_D, offset);
    }
    else
    {
        const unsigned int i = static_cast<unsigned int>(offsetSource);
        const uint32_t reg = SourceReg(i);
        encoder->SetSrc(0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(reg),
                        context.GetPhysicalSubRegister(reg) + m_pReplicatedComponent[i], EU_REGISTER_TYPE_UD);
        encoder->SetSrcRegion(0, 0, 1, 0);
        SetImmediate(encoder->Instruction(), 1, EU_REGISTER_TYPE_D, offset);
    }
    return AppendLIRInstruction(context, *encoder);
}

// Builds the descriptor from the request and passes it on to be sent. The length counts the header
// as well as the data. A write has a response of one register when it asks for a commit and none
// otherwise; s.response is used only for reads.
RETVAL CGen4CommonDataMovementInstruction::EmitScratchSend(CGen4CodeGeneratorContext& context, const SScratchSend& s) const
{
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if (descriptors == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t descriptor =
        s.read ? descriptors->DataPortRead(s.length, s.response, true, EU_DATA_PORT_READ_MESSAGE_TYPE_OWORD_BLOCK,
                                           s.control, false, DATA_PORT_TARGET_RENDER_CACHE, kScratchBindingTableIndex)
               : descriptors->DataPortWrite(s.length, s.commit ? 1 : 0, true, s.commit, false,
                                            EU_DATA_PORT_WRITE_MESSAGE_TYPE_OWORD_BLOCK, s.control,
                                            kScratchBindingTableIndex);
    return EmitSendWithDescriptor(context, s, descriptor);
}

RETVAL CGen4CommonDataMovementInstruction::EmitSendWithDescriptor(CGen4CodeGeneratorContext& context,
                                                                  const SScratchSend& s, uint32_t descriptor) const
{
    CGen4EUInstructionEncoder_Align1* encoder = Start(context, EU_OPCODE_SEND, s.width, s.compression, s.mask);
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SEUInstruction& word = encoder->Instruction();
    const uint32_t payload = PayloadRegister(context);
    if (s.read)
    {
        // Unless destinationSub is set, the reply is placed from byte 0 of the register, whatever
        // the destination's subregister is.
        const uint32_t sub = s.destinationSub ? EUSubRegToBytes(context.GetPhysicalSubRegister(s.destination), s.type) : 0;
        SetDestination(word, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(s.destination), sub, s.type);
        encoder->SetSharedFunctionID_DataPortRead(DATA_PORT_TARGET_RENDER_CACHE);
    }
    else
    {
        // A committed write returns a response, so it needs a real destination, and the header's
        // register is named for it. Whatever reads that register next, such as the header copy for
        // the next chunk in ConvertBlockWrite, then waits for the commit. Without a commit the
        // destination is the null register.
        if (s.commit && m_RegSourceCount != 0)
        {
            const uint32_t header = SourceReg(0);
            SetDestination(word, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(header),
                           EUSubRegToBytes(context.GetPhysicalSubRegister(header), s.type), s.type);
        }
        else
        {
            SetDestination(word, EU_REGISTER_FILE_ARF, 0, 0, s.type);
        }
        encoder->SetSharedFunctionID(GetDataPortWriteSharedFunctionID());
    }
    encoder->SetMessageDstRegisterNumber(payload);
    encoder->SetSendSrc0NoMove(payload, s.type);
    SetImmediate(word, 1, EU_REGISTER_TYPE_UD, descriptor);
    return AppendLIRInstruction(context, *encoder);
}

// Moves data into a message register. replicateSource is the index of the operand whose replicate
// marks apply; an index beyond the register sources gives a plain copy.
RETVAL CGen4CommonDataMovementInstruction::EmitPayloadMove(CGen4CodeGeneratorContext& context, uint32_t mrf,
                                                           uint32_t src, unsigned int n,
                                                           EU_COMPRESSION_CONTROL compression, EU_MASK_CONTROL mask,
                                                           unsigned int replicateSource) const
{
    CGen4EUInstructionEncoder_Align1* encoder = Start(context, EU_OPCODE_MOV, n, compression, mask);
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const bool replicate = replicateSource < m_RegSourceCount;
    SetDestination(encoder->Instruction(), EU_REGISTER_FILE_MRF, mrf, 0, EU_REGISTER_TYPE_UD);
    encoder->SetSrc(0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(src),
                    context.GetPhysicalSubRegister(src) + (replicate ? m_pReplicatedComponent[replicateSource] : 0),
                    EU_REGISTER_TYPE_UD);
    // A 16-wide move asks for the region of an 8-wide one: a GRF holds eight dwords, and each half
    // of the compressed move reads its own register.
    SetLIRSourceRegion(*encoder, 0, n == 16 ? 8 : n);
    if (replicate && m_pReplicateScalar[replicateSource] != 0)
    {
        encoder->SetSrcRegion(0, 0, 1, 0);
    }
    if (replicate && m_pReplicateVector[replicateSource] != 0)
    {
        encoder->SetSrcRegion(0, 0, 4, 1);
    }
    return AppendLIRInstruction(context, *encoder);
}

// Sends one message for each GRF. The header is copied once, and for each unit only its offset,
// the data and the send are emitted again. Source 0 is the header, source 1 the data of a spill,
// and destination 0 the target of a fill.
RETVAL CGen4CommonDataMovementInstruction::ConvertSpillOrFill(CGen4CodeGeneratorContext& context, bool spill) const
{
    const unsigned int es = m_ExecutionSize;
    // At execution size 4 a unit is half a GRF, 16 bytes; otherwise it is a full GRF of 32 bytes.
    const unsigned int unit = es == 4 ? 16 : 32;
    // A missing operand gives a count of 0, and then only the header copy is emitted.
    const unsigned int n = spill ? (m_RegSourceCount > 1 ? m_pSourceSize[RegSource(1)] : 0)
                                 : (m_RegDestCount != 0 ? m_pDestSize[RegDest(0)] : 0);
    RETVAL result = EmitHeaderCopy(context, false);
    const bool commit = spill && WriteCommit(context);
    const uint32_t payload = PayloadRegister(context);
    for (unsigned int k = 0; k < n && Succeeded(result);)
    {
        // Two 4-wide units travel as one 32-byte block. The block uses the GRF of unit k, so both
        // units must lie in it. With 3 units and an immediate offset of 5, the messages are units
        // 0 and 1 at byte 80 and unit 2 at byte 112.
        const unsigned int units = es == 4 && k + 1 < n ? 2 : 1;
        // At SIMD16 every odd register belongs to channels 8 to 15, so its moves and its send must
        // use that half of the mask.
        const EU_COMPRESSION_CONTROL q =
            es == 16 && (k % 2) == 1 ? EU_COMPRESSION_CONTROL_SECHALF : EU_COMPRESSION_CONTROL_NONE;
        const uint32_t reg = spill ? SourceReg(1, k) : DestReg(0, k);
        SScratchSend send;
        send.read = !spill;
        send.width = 8;
        send.compression = q;
        send.mask = MaskFromFlags();
        send.type = EU_REGISTER_TYPE_UD;
        // A spill sends the header and one data register and expects no data back. A fill sends
        // the header alone and gets one register.
        send.length = spill ? 2 : 1;
        send.response = spill ? 0 : 1;
        send.commit = commit;
        send.destination = reg;
        send.control = 2;
        if (es == 4 && units == 1)
        {
            // A lone 16-byte unit: the low oword, or the high one under NoMask.
            const bool high = context.GetPhysicalSubRegister(reg) != 0;
            send.control = high ? 1 : 0;
            if (high)
            {
                send.mask = EU_MASK_CONTROL_NOMASK;
            }
        }
        result = EmitBlockOffset(context, (ImmediateOffset() + k) * unit, -1);
        if (Succeeded(result) && spill && KeepsChannelsOffTheMask())
        {
            // What the slot held, for every channel; the data below replaces the enabled ones, so
            // the block write stores the channels off the mask unchanged.
            SAluOperand kept = Region(Grf(context, SourceReg(2, k), EU_REGISTER_TYPE_UD, 0), 8, 8, 1);
            kept.sub = 0;
            result = EmitAlu(context, EU_OPCODE_MOV, 8, q, EU_MASK_CONTROL_NOMASK,
                             Mrf(payload + 1, 0, EU_REGISTER_TYPE_UD), kept, nullptr);
        }
        if (Succeeded(result) && spill)
        {
            // The whole GRF of the unit: a lone high unit is the message's high oword.
            SAluOperand data = Region(Grf(context, reg, EU_REGISTER_TYPE_UD, 0), 8, 8, 1);
            data.sub = 0;
            // This move is eight wide even at execution size 4, where the unit may sit in the
            // upper half of the GRF. NoMask makes sure that both halves reach the message; at the
            // other sizes the flags decide which channels are stored.
            result = EmitAlu(context, EU_OPCODE_MOV, 8, q, es == 4 ? EU_MASK_CONTROL_NOMASK : MaskFromFlags(),
                             Mrf(payload + 1, 0, EU_REGISTER_TYPE_UD), data, nullptr);
        }
        if (Succeeded(result))
        {
            result = EmitScratchSend(context, send);
        }
        k += units;
    }
    return result;
}

// Writes m_ScratchSize units with as few messages as the chunk sizes allow. Operand 0 is the
// header, 1 the data and 2, if used, the offset register. Header, offset and data all have to be
// in place before each send, and any failure ends the loop.
RETVAL CGen4CommonDataMovementInstruction::ConvertBlockWrite(CGen4CodeGeneratorContext& context,
                                                             bool registerOffset) const
{
    const unsigned int es = m_ExecutionSize;
    const unsigned int unit = es == 4 ? 16 : 32;
    const unsigned int n = m_ScratchSize;
    const bool commit = WriteCommit(context);
    const uint32_t payload = PayloadRegister(context);
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; k < n && Succeeded(result);)
    {
        const unsigned int remaining = n - k;
        // Takes the largest chunk that still fits. Seven 32-byte units go as 4, 2 and 1, starting
        // at k = 0, 4 and 6, which is 0, 128 and 192 bytes past the immediate offset.
        const unsigned int chunk = remaining >= 4 ? 4 : (remaining >= 2 ? 2 : 1);
        result = EmitHeaderCopy(context, true);
        if (Succeeded(result))
        {
            result = EmitBlockOffset(context, (ImmediateOffset() + k) * unit, registerOffset ? 2 : -1);
        }
        if (Succeeded(result))
        {
            if (chunk == 1)
            {
                result = EmitPayloadMove(context, payload + 1, SourceReg(1, k), es, EU_COMPRESSION_CONTROL_NONE,
                                         MaskFromFlags(), 1);
            }
            else
            {
                // One compressed move fills two message registers, so a chunk of 4 needs a second
                // one. The data then occupies payload + 1 to payload + 4, and the message is 5
                // registers long with its header.
                result = EmitPayloadMove(context, payload + 1, SourceReg(1, k), 16,
                                         EU_COMPRESSION_CONTROL_COMPRESSED, MaskFromFlags(), 1);
                if (Succeeded(result) && chunk == 4)
                {
                    result = EmitPayloadMove(context, payload + 3, SourceReg(1, k + 2), 16,
                                             EU_COMPRESSION_CONTROL_COMPRESSED, MaskFromFlags(), 1);
                }
            }
        }
        if (Succeeded(result))
        {
            SScratchSend send;
            send.width = 16;
            send.mask = MaskFromFlags();
            send.type = EU_REGISTER_TYPE_UW;
            send.length = chunk + 1;
            send.commit = commit;
            // The size code follows the chunk: 4 for four registers, 3 for two and 2 for one. A
            // single unit at execution size 4 is only the low oword and uses code 0.
            send.control = chunk == 4 ? 4 : (chunk == 2 ? 3 : (es == 4 ? 0 : 2));
            result = EmitScratchSend(context, send);
        }
        k += chunk;
    }
    return result;
}

// Reads one or two registers with a single message. There is no data to send, so the offset
// register, if used, is operand 1 here and not 2 as in the block write. The offset counts in full
// 32-byte registers at every execution size.
RETVAL CGen4CommonDataMovementInstruction::ConvertBlockRead(CGen4CodeGeneratorContext& context,
                                                            bool registerOffset) const
{
    if (m_RegDestCount == 0)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = EmitHeaderCopy(context, true);
    if (Succeeded(result))
    {
        result = EmitBlockOffset(context, ImmediateOffset() * 32, registerOffset ? 1 : -1);
    }
    if (Failed(result))
    {
        return result;
    }
    const unsigned int size = m_pDestSize[RegDest(0)];
    if (size != 1 && size != 2)
    {
        return RETVAL_FAILURE;
    }
    SScratchSend send;
    send.read = true;
    send.width = 16;
    send.mask = MaskFromFlags();
    send.type = EU_REGISTER_TYPE_UW;
    send.length = 1;
    send.response = size;
    send.control = size == 1 ? 2 : 3;
    send.destination = DestReg(0);
    result = EmitScratchSend(context, send);
    // Under the workaround, the last register of the reply is moved onto itself. Reading it makes
    // the thread wait until the reply has arrived, and the value does not change. For a
    // two-register read this is the second register.
    if (Succeeded(result) && WriteCommit(context))
    {
        const uint32_t last = DestReg(0, size - 1);
        CGen4EUInstructionEncoder_Align1* encoder =
            Start(context, EU_OPCODE_MOV, 8, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NORMAL);
        if (encoder == nullptr)
        {
            return RETVAL_FAILURE;
        }
        const uint32_t reg = context.GetPhysicalRegister(last);
        SetDestination(encoder->Instruction(), EU_REGISTER_FILE_GRF, reg, 0, EU_REGISTER_TYPE_UD);
        encoder->SetSrc(0, EU_REGISTER_FILE_GRF, reg, 0, EU_REGISTER_TYPE_UD);
        encoder->SetSrcRegion(0, 8, 8, 1);
        result = AppendLIRInstruction(context, *encoder);
    }
    return result;
}

// Needs the data in source 1, and the slot's earlier contents in source 2 when channels off the
// mask must be kept.
RETVAL CGen4CommonDataMovementInstruction::Convert_WRITEBLOCKSCRATCHREG_SPILL_I(CGen4CodeGeneratorContext& context) const
{
    return ConvertSpillOrFill(context, true);
}

RETVAL CGen4CommonDataMovementInstruction::Convert_READBLOCKSCRATCHREG_FILL_I(CGen4CodeGeneratorContext& context) const
{
    return ConvertSpillOrFill(context, false);
}

RETVAL CGen4CommonDataMovementInstruction::Convert_WRITEBLOCKSCRATCHREG_I(CGen4CodeGeneratorContext& context) const
{
    return ConvertBlockWrite(context, false);
}

// The block's position is the immediate offset plus the value in source 2; the _I form uses the
// immediate alone.
RETVAL CGen4CommonDataMovementInstruction::Convert_WRITEBLOCKSCRATCHREG(CGen4CodeGeneratorContext& context) const
{
    return ConvertBlockWrite(context, true);
}

RETVAL CGen4CommonDataMovementInstruction::Convert_READBLOCKSCRATCHREG_I(CGen4CodeGeneratorContext& context) const
{
    return ConvertBlockRead(context, false);
}

// Adds the value in source 1 to the immediate offset; the _I form reads at the immediate alone.
RETVAL CGen4CommonDataMovementInstruction::Convert_READBLOCKSCRATCHREG(CGen4CodeGeneratorContext& context) const
{
    return ConvertBlockRead(context, true);
}

} // namespace GHAL3D

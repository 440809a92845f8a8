// CGen4CommonDataMovementInstruction: constant-buffer loads through the data port (dword scattered,
// oword dual block and oword block reads, each with an immediate or a register offset), the read
// cache they take and the keys of the loads the constant-buffer merging may combine.
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/kernel/MessageDescriptorKernelLibrary.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/LIRMoveEmission.h"

#include <algorithm>

namespace GHAL3D
{

using namespace G4HDL;
using KernelLibraryInstructions::SetDestination;
using KernelLibraryInstructions::SetImmediate;

namespace
{

// Turns a constant load into instructions that build a message in consecutive message registers
// and SEND it to the data port, which writes the answer to the destination registers. The first
// payload register holds a header copied from source 0; the offsets go in the register after it,
// except in block reads, which keep theirs in dword 2 of the header. The conversions stop at the
// first step that fails. They work through encoders held by the context, so an instruction must be
// appended before the same encoder starts another. The load keys emit nothing and are computed
// from the immediate offset, the buffer index and, for indirect loads, the destination size.
bool IsGen6Core(const CGen4CodeGeneratorContext& context)
{
    return context.Platform().RenderCore >= GFXCORE_GEN6;
}

// The static_cast does no check at run time, so the context's global data must really point to a
// GhalInterface.
bool Workaround(const CGen4CodeGeneratorContext& context, uint32_t byte, uint32_t bit)
{
    return IsWorkaroundSet(static_cast<const GhalInterface*>(context.GlobalData()), byte, bit);
}

} // namespace

// Depends on the numeric order of the opcodes: a new opcode placed inside or beyond the compared
// ranges silently changes its cache. The SEND and its descriptor both take their cache from here,
// so the two agree within a load.
DATA_PORT_TARGET_CACHE CGen4CommonDataMovementInstruction::GetDataPortReadTargetCache(
    CGen4CodeGeneratorContext& context) const
{
    // The scratch reads are tested first, so they get the render cache wherever their values lie
    // relative to the block constant loads.
    if (m_Opcode >= GEN4_COMMONIL_READSCATTEREDSCRATCHREG_FILL_I && m_Opcode <= GEN4_COMMONIL_READBLOCKSCRATCHREG)
    {
        return DATA_PORT_TARGET_RENDER_CACHE;
    }
    const bool block = m_Opcode == GEN4_COMMONIL_LOADBLOCKCONSTANT_I || m_Opcode == GEN4_COMMONIL_LOADBLOCKCONSTANT;
    if (m_Opcode > GEN4_COMMONIL_LOADBLOCKCONSTANT)
    {
        return DATA_PORT_TARGET_CACHE(0); // the data cache
    }
    // From here on the opcode is at or below the block constant loads. This workaround comes
    // before the sampler cache ones and wins when several are set.
    if (Workaround(context, 14, 1))
    {
        return DATA_PORT_TARGET_RENDER_CACHE;
    }
    // Bit 1 moves the scattered and dual loads to the sampler cache and leaves block loads alone;
    // bit 2 moves block loads as well.
    if ((!block && Workaround(context, 41, 1)) || Workaround(context, 41, 2))
    {
        return DATA_PORT_TARGET_CACHE(2); // the sampler cache
    }
    return DATA_PORT_TARGET_CONSTANT_CACHE;
}

// The payload beyond the header must be written before this call. With impliedHeader the caller
// leaves the header to the SEND on cores before Gen6 and to EmitConstantHeader from Gen6 on;
// without it the caller has already placed the header in the payload.
RETVAL CGen4CommonDataMovementInstruction::EmitConstantSend(CGen4CodeGeneratorContext& context, unsigned int width,
                                                            EU_MASK_CONTROL mask, EU_REGISTER_TYPE type,
                                                            uint32_t destination, uint32_t descriptor,
                                                            bool impliedHeader) const
{
    CGen4EUInstructionEncoder_Align1* encoder =
        Start(context, EU_OPCODE_SEND, width, EU_COMPRESSION_CONTROL_NONE, mask);
    // Source 0 is required even when the header is already in the payload, so every form of the
    // load fails alike without it.
    if (encoder == nullptr || m_RegSourceCount == 0)
    {
        return RETVAL_FAILURE;
    }
    SEUInstruction& word = encoder->Instruction();
    const uint32_t payload = PayloadRegister(context);
    // The sub-register is converted to bytes in units of the given type, so the type affects where
    // the result starts as well as how it is encoded.
    SetDestination(word, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(destination),
                   EUSubRegToBytes(context.GetPhysicalSubRegister(destination), type), type);
    encoder->SetSharedFunctionID_DataPortRead(GetDataPortReadTargetCache(context));
    encoder->SetMessageDstRegisterNumber(payload);
    // Before Gen6 a SEND can copy its source 0 into the first message register by itself, so
    // naming the header's GRF here saves a MOV. Gen6 has no such implied move, and the other
    // branch points source 0 at the payload instead.
    if (impliedHeader && !IsGen6Core(context))
    {
        const uint32_t header = SourceReg(0);
        encoder->SetSrc(0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(header),
                        context.GetPhysicalSubRegister(header), type);
        encoder->SetSrcRegion(0, 8, 8, 1);
    }
    else
    {
        encoder->SetSendSrc0NoMove(payload, impliedHeader ? type : EU_REGISTER_TYPE_UW);
    }
    // The descriptor travels as the immediate in source 1 and carries the message length, response
    // length, message type and binding table index.
    SetImmediate(word, 1, EU_REGISTER_TYPE_UD, descriptor);
    return AppendLIRInstruction(context, *encoder);
}

// Pass explicitHeader when the header must be edited before the SEND. Otherwise nothing is emitted
// before Gen6, and success means that the SEND will move the header itself.
RETVAL CGen4CommonDataMovementInstruction::EmitConstantHeader(CGen4CodeGeneratorContext& context, unsigned int width,
                                                              EU_REGISTER_TYPE type, bool explicitHeader) const
{
    if (!explicitHeader && !IsGen6Core(context))
    {
        return RETVAL_SUCCESS;
    }
    // The copy ignores the channel mask, because the header belongs to the whole message: with
    // masking, disabled channels would leave stale dwords in it. Width and type together must
    // cover one 32-byte register, as 8 UD or 16 UW do.
    return EmitAlu(context, EU_OPCODE_MOV, width, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK,
                   Mrf(PayloadRegister(context), 0, type), Region(Grf(context, SourceReg(0), type, 0), 8, 8, 1),
                   nullptr);
}

// Gives every channel its own dword offset. The order is offsets, header, SEND, and the immediate
// and register forms differ in how the offsets are made and which mask is used.
RETVAL CGen4CommonDataMovementInstruction::ConvertScatteredConstant(CGen4CodeGeneratorContext& context,
                                                                    bool registerOffset) const
{
    const unsigned int n = m_ExecutionSize;
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    // The register form needs source 1 for the offsets besides the header in source 0. All of this
    // is checked before the first instruction is emitted.
    if ((n != 8 && n != 16) || encoder == nullptr || descriptors == nullptr || m_RegDestCount == 0 ||
        m_RegSourceCount < (registerOffset ? 2u : 1u))
    {
        return RETVAL_FAILURE;
    }
    const bool wide = n == 16;
    // The same mask governs the offset write and the SEND, so a channel that takes part in the
    // read also has its offset written.
    const EU_MASK_CONTROL mask = registerOffset ? EU_MASK_CONTROL_NORMAL : MaskFromFlags();
    const EU_COMPRESSION_CONTROL compression = wide ? EU_COMPRESSION_CONTROL_COMPRESSED : EU_COMPRESSION_CONTROL_NONE;
    const uint32_t payload = PayloadRegister(context);
    // Constants are 16 bytes and channels 4, so constant 5, channel 2 lies at byte 5 x 16 + 2 x 4
    // = 88. The encoder then adjusts the byte offset to what a dword-aligned message expects.
    const SAluOperand offset = Immediate(
        encoder->AdjustDataPortMessageOffset(ImmediateOffset() * 16 + m_ConstantBufferChannel * 4,
                                             DATA_PORT_MESSAGE_ALIGN_DWORD),
        EU_REGISTER_TYPE_D);
    RETVAL result =
        registerOffset
            ? EmitAlu(context, EU_OPCODE_ADD, n, compression, mask, Mrf(payload + 1, 0, EU_REGISTER_TYPE_D),
                      Region(Grf(context, SourceReg(1), EU_REGISTER_TYPE_D, 0), 8, 8, 1), &offset)
            : EmitAlu(context, EU_OPCODE_MOV, n, compression, mask, Mrf(payload + 1, 0, EU_REGISTER_TYPE_UD), offset,
                      nullptr);
    // Sixteen UW fill exactly one register. With UD the 16-wide header copy would span 64 bytes
    // and overwrite the offsets already written to payload + 1.
    const EU_REGISTER_TYPE type = wide ? EU_REGISTER_TYPE_UW : EU_REGISTER_TYPE_UD;
    if (Succeeded(result))
    {
        result = EmitConstantHeader(context, n, type, false);
    }
    if (Succeeded(result))
    {
        // The message length counts the header plus the offsets: 8 dword offsets fill one register
        // and give 2, while 16 fill two and give 3. The response length is the destination's own
        // size.
        const uint32_t descriptor = descriptors->DataPortRead(
            wide ? 3 : 2, m_pDestSize[RegDest(0)], true, EU_DATA_PORT_READ_MESSAGE_TYPE_DWORD_SCATTERED,
            wide ? 3 : 2, false, GetDataPortReadTargetCache(context),
            context.GetConstantBufferBindingTableIndex(m_ConstantBufferIndex));
        result = EmitConstantSend(context, n, mask, type, DestReg(0), descriptor, true);
    }
    return result;
}

RETVAL CGen4CommonDataMovementInstruction::Convert_LOADSCATTEREDCONSTANT_I(CGen4CodeGeneratorContext& context) const
{
    return ConvertScatteredConstant(context, false);
}

RETVAL CGen4CommonDataMovementInstruction::Convert_LOADSCATTEREDCONSTANT(CGen4CodeGeneratorContext& context) const
{
    return ConvertScatteredConstant(context, true);
}

// Reads one 16-byte constant for each half of an 8-wide instruction. The message takes its two
// offsets from the two halves of payload + 1, so both halves must be filled even when they want
// the same constant.
RETVAL CGen4CommonDataMovementInstruction::Convert_LOADDUALCONSTANT_I(CGen4CodeGeneratorContext& context) const
{
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if (m_ExecutionSize != 8 || encoder == nullptr || descriptors == nullptr || m_RegDestCount == 0 ||
        m_RegSourceCount == 0)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t payload = PayloadRegister(context);
    const auto adj = [&](uint32_t bytes) {
        return Immediate(encoder->AdjustDataPortMessageOffset(bytes, DATA_PORT_MESSAGE_ALIGN_OWORD), EU_REGISTER_TYPE_D);
    };
    // A missing second immediate counts as constant 0; the value is used only when two offsets are
    // asked for.
    const uint32_t second = m_ImmediateCount > 1 ? m_pImmediates[1] : 0;
    // With one offset the 8-wide MOV puts it in both halves. With two, immediates 3 and 7 give
    // byte offset 48 for dwords 0 to 3 here and 112 for dwords 4 to 7 in the next MOV, both before
    // adjustment.
    RETVAL result =
        m_TwoOffsets == 0
            ? EmitAlu(context, EU_OPCODE_MOV, 8, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK,
                      Mrf(payload + 1, 0, EU_REGISTER_TYPE_D), adj(ImmediateOffset() * 16), nullptr)
            : EmitAlu(context, EU_OPCODE_MOV, 4, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK,
                      Mrf(payload + 1, 0, EU_REGISTER_TYPE_D), adj(ImmediateOffset() * 16), nullptr);
    if (Succeeded(result) && m_TwoOffsets != 0)
    {
        result = EmitAlu(context, EU_OPCODE_MOV, 4, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK,
                         Mrf(payload + 1, 4, EU_REGISTER_TYPE_D), adj(second * 16), nullptr);
    }
    if (Succeeded(result))
    {
        result = EmitConstantHeader(context, 8, EU_REGISTER_TYPE_UD, false);
    }
    if (Succeeded(result))
    {
        // Length 2 is the header and the offset register; response 1 is enough because two
        // constants of 16 bytes fill one 32-byte register.
        const uint32_t descriptor =
            descriptors->DataPortRead(2, 1, true, EU_DATA_PORT_READ_MESSAGE_TYPE_OWORD_DUAL_BLOCK, 0, false,
                                      GetDataPortReadTargetCache(context),
                                      context.GetConstantBufferBindingTableIndex(m_ConstantBufferIndex));
        // With two offsets the halves are loaded regardless of the channel mask, matching the
        // unmasked offset writes; with one offset the result follows the channel mask.
        result = EmitConstantSend(context, 8, m_TwoOffsets != 0 ? EU_MASK_CONTROL_NOMASK : EU_MASK_CONTROL_NORMAL,
                                  EU_REGISTER_TYPE_UD, DestReg(0), descriptor, true);
    }
    return result;
}

// The register form of the dual read, mostly in align16 so that the offset source can be swizzled.
// It can load up to four consecutive constants, with one message for a count of 1 or 4 and one
// message per constant for 2 or 3.
RETVAL CGen4CommonDataMovementInstruction::Convert_LOADDUALCONSTANT(CGen4CodeGeneratorContext& context) const
{
    CGen4EUInstructionEncoder_Align1* align1 = context.m_pAlign1Encoder;
    CGen4EUInstructionEncoder_Align16* encoder = context.m_pAlign16Encoder;
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    const bool twoOffsets = m_TwoOffsets != 0;
    if ((!twoOffsets && m_ExecutionSize != 8 && m_ExecutionSize != 4) || align1 == nullptr || encoder == nullptr ||
        descriptors == nullptr || m_RegDestCount == 0 || m_RegSourceCount < 2)
    {
        return RETVAL_FAILURE;
    }
    // At execution size 4 the destination counts two registers per constant, hence the halving
    // here and the step of 2 at the SEND: size 6 gives n = 3 and destinations 0, 2 and 4.
    const unsigned int n = m_ExecutionSize == 4 ? m_pDestSize[RegDest(0)] / 2 : m_pDestSize[RegDest(0)];
    if (n < 1 || n > 4)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int messages = n == 4 ? 1 : n;
    const uint32_t payload = PayloadRegister(context);
    const uint32_t offsets = SourceReg(1);
    const uint32_t buffer = context.GetConstantBufferBindingTableIndex(m_ConstantBufferIndex);
    const DATA_PORT_TARGET_CACHE cache = GetDataPortReadTargetCache(context);
    const auto adj = [&](uint32_t bytes) {
        return align1->AdjustDataPortMessageOffset(bytes, DATA_PORT_MESSAGE_ALIGN_OWORD);
    };
    // Restarts the shared align16 encoder, discarding what it held, so append must have run for
    // the previous instruction. SEND has its own initialisation, and the common fields are set
    // after it.
    const auto begin = [&](uint32_t opcode, unsigned int width, EU_MASK_CONTROL mask) -> CGen4EUInstructionEncoder_Align16* {
        if (opcode == EU_OPCODE_SEND)
        {
            encoder->InitSend();
        }
        else
        {
            encoder->Init();
        }
        encoder->Instruction().Set(EUField::Opcode, opcode);
        encoder->Instruction().Set(EUField::ExecSize, EUExecSizeCode(width));
        encoder->Instruction().Set(EUField::DstWriteMask, 0xF);
        SetCompressionOrQtrControl(*encoder, EU_COMPRESSION_CONTROL_NONE);
        encoder->SetMaskControl(mask);
        return encoder;
    };
    // Adds whatever the align16 encoder currently holds, and fails if the context has no program
    // stream to take it.
    const auto append = [&]() -> RETVAL {
        if (context.GetProgramStream() == nullptr)
        {
            return RETVAL_FAILURE;
        }
        return context.AddInstruction(&encoder->Instruction(), EU_INSTRUCTION_SIZE);
    };
    const uint32_t second = m_ImmediateCount > 1 ? m_pImmediates[1] : 0;
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; k < messages && Succeeded(result); ++k)
    {
        if (!twoOffsets)
        {
            begin(EU_OPCODE_ADD, m_ExecutionSize, EU_MASK_CONTROL_NORMAL);
            SEUInstruction& word = encoder->Instruction();
            SetDestination(word, EU_REGISTER_FILE_MRF, payload + 1, 0, EU_REGISTER_TYPE_D);
            // In align16 the write mask occupies bits that align1 uses for the destination
            // sub-register, so it is set again after SetDestination to keep all four channels
            // enabled.
            word.Set(EUField::DstWriteMask, 0xF);
            encoder->SetSrc(0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(offsets),
                            context.GetPhysicalSubRegister(offsets), EU_REGISTER_TYPE_D);
            encoder->SetSrcRegion(0, 4);
            // Two bits per channel, lowest first: 0xE4 selects 0, 1, 2, 3 and leaves the order
            // unchanged, while 0x00 gives every channel the first one.
            const uint32_t swizzle = m_pSwizzle[RegSource(1)];
            word.Set(EUField::SrcField(0, EUField::Src::ChanX), swizzle & 3);
            word.Set(EUField::SrcField(0, EUField::Src::ChanY), (swizzle >> 2) & 3);
            word.Set(EUField::SrcField(0, EUField::Src::ChanZ), (swizzle >> 4) & 3);
            word.Set(EUField::SrcField(0, EUField::Src::ChanW), (swizzle >> 6) & 3);
            // Each message moves on by one constant: with immediate 2 and n = 3 the added byte
            // offsets are 32, 48 and 64 before adjustment.
            SetImmediate(word, 1, EU_REGISTER_TYPE_D, adj(ImmediateOffset() * 16 + 16 * k));
            result = append();
        }
        else if (k == 0)
        {
            // One offset register, a vec4 per vertex: both dwords from the same scalar.
            const SAluOperand scalar = Region(Grf(context, offsets, EU_REGISTER_TYPE_D, 0), 0, 1, 0);
            const SAluOperand low = Immediate(adj(ImmediateOffset() * 16), EU_REGISTER_TYPE_D);
            const SAluOperand high = Immediate(adj(second * 16), EU_REGISTER_TYPE_D);
            result = EmitAlu(context, EU_OPCODE_ADD, 4, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK,
                             Mrf(payload + 1, 0, EU_REGISTER_TYPE_D), scalar, &low);
            if (Succeeded(result))
            {
                result = EmitAlu(context, EU_OPCODE_ADD, 4, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK,
                                 Mrf(payload + 1, 4, EU_REGISTER_TYPE_D), scalar, &high);
            }
        }
        // The header is the same for every message, so it is copied once and later messages reuse
        // it. The copy is explicit on every core, which is why the SEND below uses the form
        // without an implied move.
        if (Succeeded(result) && k == 0)
        {
            begin(EU_OPCODE_MOV, 8, EU_MASK_CONTROL_NOMASK);
            SEUInstruction& word = encoder->Instruction();
            SetDestination(word, EU_REGISTER_FILE_MRF, payload, 0, EU_REGISTER_TYPE_D);
            word.Set(EUField::DstWriteMask, 0xF);
            const uint32_t header = SourceReg(0);
            encoder->SetSrc(0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(header),
                            context.GetPhysicalSubRegister(header), EU_REGISTER_TYPE_D);
            encoder->SetSrcRegion(0, 4);
            result = append();
        }
        if (Succeeded(result))
        {
            begin(EU_OPCODE_SEND, 8, twoOffsets ? EU_MASK_CONTROL_NOMASK : EU_MASK_CONTROL_NORMAL);
            SEUInstruction& word = encoder->Instruction();
            const uint32_t destination = DestReg(0, m_ExecutionSize == 4 ? 2 * k : k);
            SetDestination(word, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(destination), 0, EU_REGISTER_TYPE_UD);
            word.Set(EUField::DstWriteMask, 0xF);
            encoder->SetSharedFunctionID_DataPortRead(cache);
            encoder->SetMessageDstRegisterNumber(payload);
            encoder->SetSendSrc0NoMove(payload, EU_REGISTER_TYPE_UD);
            // A count of 4 is fetched by a single message with a four-register response; otherwise
            // each message returns one register.
            SetImmediate(word, 1, EU_REGISTER_TYPE_UD,
                         descriptors->DataPortRead(2, n == 4 ? 4 : 1, true, EU_DATA_PORT_READ_MESSAGE_TYPE_OWORD_DUAL_BLOCK,
                                                   n == 4 ? 2 : 0, false, cache, buffer));
            result = append();
        }
    }
    return result;
}

// Reads a contiguous block from a single offset shared by all channels. The register form loads
// one register and returns early, while the immediate form loads one to four.
RETVAL CGen4CommonDataMovementInstruction::ConvertBlockConstant(CGen4CodeGeneratorContext& context,
                                                                bool registerOffset) const
{
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if (encoder == nullptr || descriptors == nullptr || m_RegDestCount == 0 ||
        m_RegSourceCount < (registerOffset ? 2u : 1u))
    {
        return RETVAL_FAILURE;
    }
    const uint32_t payload = PayloadRegister(context);
    const uint32_t buffer = context.GetConstantBufferBindingTableIndex(m_ConstantBufferIndex);
    const DATA_PORT_TARGET_CACHE cache = GetDataPortReadTargetCache(context);
    // Writes the block's offset into dword 2 of the payload header and leaves the other dwords as
    // they are, so it can be called again to aim a further SEND. The register form adds the first
    // dword of source 1.
    const auto offsetTo = [&](uint32_t bytes) {
        const SAluOperand offset =
            Immediate(encoder->AdjustDataPortMessageOffset(bytes, DATA_PORT_MESSAGE_ALIGN_OWORD), EU_REGISTER_TYPE_D);
        const SAluOperand dst = Mrf(payload, 2, EU_REGISTER_TYPE_D);
        return registerOffset
                   ? EmitAlu(context, EU_OPCODE_ADD, 1, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK, dst,
                             Region(Grf(context, SourceReg(1), EU_REGISTER_TYPE_D, 0), 0, 1, 0), &offset)
                   : EmitAlu(context, EU_OPCODE_MOV, 1, EU_COMPRESSION_CONTROL_NONE, EU_MASK_CONTROL_NOMASK, dst, offset,
                             nullptr);
    };
    // The header must be copied explicitly and first: the offset lives inside it, and a later copy
    // or an implied move in the SEND would overwrite dword 2.
    RETVAL result = EmitConstantHeader(context, 8, EU_REGISTER_TYPE_UD, true);
    if (Succeeded(result))
    {
        result = offsetTo(ImmediateOffset() * 16);
    }
    if (Failed(result))
    {
        return result;
    }
    if (registerOffset)
    {
        const uint32_t descriptor =
            descriptors->DataPortRead(1, 1, true, EU_DATA_PORT_READ_MESSAGE_TYPE_OWORD_BLOCK, 0, false, cache, buffer);
        return EmitConstantSend(context, 8, EU_MASK_CONTROL_NOMASK, EU_REGISTER_TYPE_UW, DestReg(0), descriptor, false);
    }
    const unsigned int n = m_ExecutionSize == 4 ? m_pDestSize[RegDest(0)] / 2 : m_pDestSize[RegDest(0)];
    if (n < 1 || n > 4)
    {
        return RETVAL_FAILURE;
    }
    // No response of three registers is used: n = 3 first reads two registers, and the remaining
    // one gets its own SEND below.
    const uint32_t response = n == 1 ? 1 : (n == 4 ? 4 : 2);
    const uint32_t control = n == 1 ? 2 : (n == 4 ? 4 : 3);
    result = EmitConstantSend(context, 16, EU_MASK_CONTROL_NOMASK, EU_REGISTER_TYPE_UW, DestReg(0),
                              descriptors->DataPortRead(1, response, true, EU_DATA_PORT_READ_MESSAGE_TYPE_OWORD_BLOCK,
                                                        control, false, cache, buffer),
                              false);
    if (Succeeded(result) && n == 3)
    {
        // The first SEND covered two registers of 32 bytes, so the rest starts 64 bytes on: with
        // immediate 5 the reads begin at bytes 80 and 144 before adjustment. The header is still
        // in the payload, so only its offset changes.
        result = offsetTo(ImmediateOffset() * 16 + 64);
        if (Succeeded(result))
        {
            // The third constant register goes two registers into the destination, or four at
            // execution size 4, where the destination counts double.
            const uint32_t third = DestReg(0, m_ExecutionSize == 4 ? 4 : 2);
            result = EmitConstantSend(context, 16, EU_MASK_CONTROL_NOMASK, EU_REGISTER_TYPE_UW, third,
                                      descriptors->DataPortRead(1, 1, true, EU_DATA_PORT_READ_MESSAGE_TYPE_OWORD_BLOCK,
                                                                2, false, cache, buffer),
                                      false);
        }
    }
    return result;
}

RETVAL CGen4CommonDataMovementInstruction::Convert_LOADBLOCKCONSTANT_I(CGen4CodeGeneratorContext& context) const
{
    return ConvertBlockConstant(context, false);
}

RETVAL CGen4CommonDataMovementInstruction::Convert_LOADBLOCKCONSTANT(CGen4CodeGeneratorContext& context) const
{
    return ConvertBlockConstant(context, true);
}

// Key of a load with a fixed offset: constant 10 with blocks of 4 gives block 2, channel 2 and
// mask 0x4. blockSize must not be zero, and must not exceed 32, or the shift can go past the
// mask's width.
void CGen4CommonDataMovementInstruction::CreateConstantBufferLoadKey(unsigned int blockSize,
                                                                     SGen4ConstantBufferLoadKey* key) const
{
    const uint32_t offset = ImmediateOffset();
    key->BufferIndex = m_ConstantBufferIndex;
    key->Offset = offset;
    key->BlockIndex = offset / blockSize;
    const uint32_t c = offset % blockSize;
    key->ChannelMask = 1u << c;
    key->Reserved[0] = 0;
    key->Reserved[1] = 0;
    // The marks array is optional and belongs to the caller, who must give it room for blockSize
    // entries. Entries are set here and never cleared, so marks from earlier calls remain.
    if (key->pChannelMarks != nullptr)
    {
        key->pChannelMarks[c] = 1;
    }
    key->ReservedByte = 0;
    // A direct load has no index register, so these fields take fixed values: register 0 and 0xE4,
    // the swizzle that keeps the channel order. Direct loads therefore never differ in them.
    key->Indirect = 0;
    key->IndexRegister = 0;
    key->Swizzle = 0xE4;
}

// Key of a load relative to an index register. The offset is taken as signed, since a constant can
// lie below the one the index names, and the mask covers every register loaded instead of a single
// one.
void CGen4CommonDataMovementInstruction::CreateConstantBufferLoadKey(unsigned int blockSize, unsigned int indexRegister,
                                                                     const SShaderSwizzle& swizzle,
                                                                     SGen4ConstantBufferLoadKey* key) const
{
    const int32_t offset = static_cast<int32_t>(ImmediateOffset());
    const int32_t size = static_cast<int32_t>(blockSize);
    // Floor division: offset = block x size + c with 0 <= c < size.
    int32_t block = offset / size;
    int32_t c = offset % size;
    // C++ division rounds toward zero, so a negative offset needs a correction: -3 with blocks of
    // 4 gives block 0 and c = -3, which become block -1 and c = 1.
    if (c < 0)
    {
        c += size;
        block -= 1;
    }
    key->BufferIndex = m_ConstantBufferIndex;
    key->Offset = static_cast<uint32_t>(offset);
    key->BlockIndex = static_cast<uint32_t>(block);
    const unsigned int registers =
        m_RegDestCount == 0 ? 0 : (m_ExecutionSize == 4 ? m_pDestSize[RegDest(0)] / 2 : m_pDestSize[RegDest(0)]);
    // The range is cut at the end of the block: c = 6 with 4 registers and blocks of 8 marks
    // channels 6 and 7, mask 0xC0. Registers that reach into the next block are not recorded, and
    // a load without a destination gets mask 0.
    const uint32_t end = std::min<uint32_t>(static_cast<uint32_t>(c) + registers, blockSize);
    key->ChannelMask = 0;
    // The limit of 32 keeps the shift within the mask's width; channels beyond it get neither a
    // bit nor a mark.
    for (uint32_t k = static_cast<uint32_t>(c); k < end && k < 32; ++k)
    {
        key->ChannelMask |= 1u << k;
        if (key->pChannelMarks != nullptr)
        {
            key->pChannelMarks[k] = 1;
        }
    }
    key->Reserved[0] = 0;
    key->Reserved[1] = 0;
    key->ReservedByte = 0;
    // Unlike the direct key, this one records the index register and its swizzle, because the same
    // immediate offset names different constants when either of them differs.
    key->Indirect = 1;
    key->IndexRegister = indexRegister;
    key->Swizzle = swizzle.Value;
}

} // namespace GHAL3D

// Register moves of the split and join conversions (see LIRMoveEmission.h).
#include "GHAL3D/lir/instructions/LIRMoveEmission.h"

#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"

namespace GHAL3D
{

using namespace G4HDL;

// Encodes one Align1 instruction at a time in the encoder that the context points to.
// BeginLIRInstruction resets that encoder and fills in the opcode, execution size, compression and
// mask control. The caller then sets the operands, and AppendLIRInstruction hands the finished
// word to the context. EmitLIRRegisterMove runs this whole sequence for a mov. Because the encoder
// is shared, a word has to be appended before the next one is begun, or it is lost.
CGen4EUInstructionEncoder_Align1* BeginLIRInstruction(CGen4CodeGeneratorContext& context,
                                                      const CGen4LIRInstruction& instruction, uint32_t opcode,
                                                      const SLIRMove& form)
{
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    if (encoder == nullptr)
    {
        return nullptr;
    }
    // The reset has to come before the fields are set, since the encoder still holds the previous
    // instruction.
    encoder->Init();
    encoder->Instruction().Set(EUField::Opcode, opcode);
    encoder->Instruction().Set(EUField::ExecSize, EUExecSizeCode(form.ExecSize));
    instruction.SetCompressionOrQtrControl(*encoder, form.Compression);
    const uint8_t flags = instruction.m_Flags.Value;
    // NoMask is tested first, so it wins when an instruction carries both flags.
    encoder->SetMaskControl((flags & SGen4LIRInstructionFlags::kNoMask) != 0    ? EU_MASK_CONTROL_NOMASK
                            : (flags & SGen4LIRInstructionFlags::kNoCMask) != 0 ? EU_MASK_CONTROL_NOCMASK
                                                                                 : EU_MASK_CONTROL_NORMAL);
    return encoder;
}

RETVAL AppendLIRInstruction(CGen4CodeGeneratorContext& context, CGen4EUInstructionEncoder_Align1& encoder)
{
    // Without a stream the word stays in the encoder and AddInstruction is not reached.
    if (context.GetProgramStream() == nullptr)
    {
        return RETVAL_FAILURE;
    }
    return context.AddInstruction(&encoder.Instruction(), EU_INSTRUCTION_SIZE);
}

RETVAL EmitLIRRegisterMove(CGen4CodeGeneratorContext& context, const CGen4LIRInstruction& instruction,
                           uint32_t dst, uint32_t src, const SLIRMove& form)
{
    CGen4EUInstructionEncoder_Align1* encoder = BeginLIRInstruction(context, instruction, EU_OPCODE_MOV, form);
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SEUInstruction& word = encoder->Instruction();
    word.Set(EUField::DstRegFile, EU_REGISTER_FILE_GRF);
    word.Set(EUField::DstType, EU_REGISTER_TYPE_UD);
    word.Set(EUField::DstRegNum, context.GetPhysicalRegister(dst));
    // The destination field takes a byte offset while the mapping gives a sub-register in
    // elements: element 2 of the four-byte type UD becomes byte 8. SetSrc below takes the element
    // number as it is.
    word.Set(EUField::DstSubReg, EUSubRegToBytes(context.GetPhysicalSubRegister(dst), EU_REGISTER_TYPE_UD));
    word.Set(EUField::DstHorzStride, 1);
    encoder->SetSrc(0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(src), context.GetPhysicalSubRegister(src),
                    EU_REGISTER_TYPE_UD);
    SetLIRSourceRegion(*encoder, 0, form.ExecSize);
    return AppendLIRInstruction(context, *encoder);
}

void SetLIRSourceRegion(CGen4EUInstructionEncoder_Align1& encoder, unsigned int source, uint32_t n)
{
    // A single channel uses zero strides and so reads one element. Sizes 8 and 16 both take the
    // last branch, where 16 channels are read as two rows of eight.
    if (n == 1)
    {
        encoder.SetSrcRegion(source, 0, 1, 0);
    }
    else if (n == 2 || n == 4)
    {
        encoder.SetSrcRegion(source, n, n, 1);
    }
    else
    {
        encoder.SetSrcRegion(source, 8, 8, 1);
    }
}

} // namespace GHAL3D

// Word fields of the flow-control and subroutine conversions (see LIRFlowEmission.h).
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"

namespace GHAL3D
{
namespace LIRFlow
{

using namespace G4HDL;

// Every word starts here, because Init resets the encoder and would discard fields set earlier.
// The setters below then each write their own fields into the same word, and Append hands it to
// the context. Access mode is not a parameter here, so an Align16 caller has to set it on the word
// before calling SetSource, which reads it back.
void Begin(CGen4EUInstructionEncoder& encoder, uint32_t euOpcode, uint32_t executionSize)
{
    encoder.Init();
    SEUInstruction& word = encoder.Instruction();
    word.Set(EUField::Opcode, euOpcode);
    word.Set(EUField::ExecSize, EUExecSizeCode(executionSize));
}

void SetDestination(SEUInstruction& word, uint32_t file, uint32_t reg, uint32_t byteSubReg, uint32_t type,
                    bool align16)
{
    word.Set(EUField::DstRegFile, file);
    word.Set(EUField::DstType, type);
    word.Set(EUField::DstRegNum, reg);
    if (align16)
    {
        // Align16 can only address half registers, so the byte offset shrinks to one bit: byte 16
        // gives 1, byte 0 gives 0, and the low four bits are dropped.
        word.Set(EUField::DstSubRegHalf, (byteSubReg >> 4) & 1u);
    }
    else
    {
        word.Set(EUField::DstSubReg, byteSubReg);
    }
    word.Set(EUField::DstAddrMode, 0);
    word.Set(EUField::DstHorzStride, 1);
}

// The register number comes from a0.7 at run time, so an earlier instruction must have loaded it.
// SetIndirectSource0 uses the same address word, so one instruction using both reads and writes
// through the same address.
void SetIndirectDestination(SEUInstruction& word, uint32_t type)
{
    word.Set(EUField::DstRegFile, EU_REGISTER_FILE_GRF);
    word.Set(EUField::DstType, type);
    word.Set(EUField::DstAddrMode, 1);
    word.Set(EUField::DstIndirectAddrSubReg, kAddressWord);
    word.Set(EUField::DstIndirectImm, 0);
    word.Set(EUField::DstHorzStride, 1);
}

void SetSource(SEUInstruction& word, unsigned int index, uint32_t file, uint32_t reg, uint32_t byteSubReg,
               uint32_t type)
{
    word.Set(index == 0 ? EUField::Src0RegFile : EUField::Src1RegFile, file);
    word.Set(index == 0 ? EUField::Src0Type : EUField::Src1Type, type);
    word.Set(EUField::SrcField(index, EUField::Src::RegNum), reg);
    // Unlike SetDestination, the mode is taken from the word itself; setting it after this call
    // would leave the sub-register in the wrong form.
    if (word.Get(EUField::AccessMode) != 0)
    {
        word.Set(EUField::SrcField(index, EUField::Src::SubRegHalf), (byteSubReg >> 4) & 1u);
    }
    else
    {
        word.Set(EUField::SrcField(index, EUField::Src::SubReg), byteSubReg);
    }
    word.Set(EUField::SrcField(index, EUField::Src::AddrMode), 0);
}

void SetIndirectSource0(SEUInstruction& word, uint32_t type)
{
    word.Set(EUField::Src0RegFile, EU_REGISTER_FILE_GRF);
    word.Set(EUField::Src0Type, type);
    word.Set(EUField::SrcField(0, EUField::Src::AddrMode), 1);
    word.Set(EUField::SrcField(0, EUField::Src::IndirectAddrSubReg), kAddressWord);
    word.Set(EUField::SrcField(0, EUField::Src::IndirectImm), 0);
}

void SetRegion(SEUInstruction& word, unsigned int index, uint32_t vstride, uint32_t width, uint32_t hstride)
{
    word.Set(EUField::SrcField(index, EUField::Src::VertStride), EUVertStrideCode(vstride));
    word.Set(EUField::SrcField(index, EUField::Src::Width), EUWidthCode(width));
    word.Set(EUField::SrcField(index, EUField::Src::HorzStride), EUHorzStrideCode(hstride));
}

void SetRegionBySize(SEUInstruction& word, unsigned int index, uint32_t executionSize)
{
    if (executionSize <= 1)
    {
        SetRegion(word, index, 0, 1, 0);
    }
    else if (executionSize == 2 || executionSize == 4)
    {
        SetRegion(word, index, executionSize, executionSize, 1);
    }
    else
    {
        // Size 16 also lands here: rows of eight with a vertical stride of 8 run on contiguously
        // into the next register.
        SetRegion(word, index, 8, 8, 1);
    }
}

void SetImmediate1(SEUInstruction& word, uint32_t type, uint32_t value)
{
    word.Set(EUField::Src1RegFile, EU_REGISTER_FILE_IMM);
    word.Set(EUField::Src1Type, type);
    // This replaces the whole last dword, where the source 1 register and region fields also live,
    // so do not call SetSource or SetRegion for source 1 afterwards.
    word.DW[3] = value;
}

uint32_t PredicateControlOfSwizzle(uint32_t swizzle)
{
    const uint32_t c = swizzle & 3u;
    for (unsigned int k = 1; k < 4; ++k)
    {
        // Each select is two bits. 0x55 names channel 1 four times and yields X + 1; 0xE4 differs
        // at k = 1 and yields the normal control.
        if (((swizzle >> (2 * k)) & 3u) != c)
        {
            return EU_PREDICATE_CONTROL_ALIGN16_NORMAL;
        }
    }
    // The addition relies on the four replicate codes being consecutive in channel order.
    return EU_PREDICATE_CONTROL_ALIGN16_X + c;
}

RETVAL Append(CGen4CodeGeneratorContext& context, const CGen4EUInstructionEncoder& encoder)
{
    if (context.GetProgramStream() == nullptr)
    {
        return RETVAL_FAILURE;
    }
    return context.AddInstruction(&encoder.Instruction(), EU_INSTRUCTION_SIZE);
}

} // namespace LIRFlow
} // namespace GHAL3D

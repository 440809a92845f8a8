// The generation 6 decoder: quarter control, write enable, accumulator write control, the math
// function, and the three-source layout of mad, lrp and opcodes 24 and 26.
#include "GHAL3D/isa/EUInstructionDecoder.h"

namespace GHAL3D
{

using namespace G4HDL;

// Answers questions about one generation 6 instruction, either with a constant for what this
// generation has or lacks, or by reading a bit field and casting it to its enumeration.
// InitializeTernaryFlag decides from the opcode whether the three-source layout applies. The
// ternary getters do not check that flag, so their results mean something only for such an opcode.
// Source indexes run from 0 to 2, and a larger one gives a zero or false result instead of a read.
bool CGen6EUInstructionDecoder::SupportsTR() const
{
    return true;
}

const DisassemblerOpcodeInfo* CGen6EUInstructionDecoder::GetDisassemblerOpcodeInfo() const
{
    return opcodeInfoTableGen6;
}

bool CGen6EUInstructionDecoder::HasMessageDestination() const
{
    return false;
}

bool CGen6EUInstructionDecoder::HasAccWrControl() const
{
    return true;
}

bool CGen6EUInstructionDecoder::HasMaskControl() const
{
    return false;
}

EU_QTR_CONTROL CGen6EUInstructionDecoder::GetQtrControl() const
{
    return EU_QTR_CONTROL(Read(EUField::QtrControl));
}

EU_MASK_CONTROL CGen6EUInstructionDecoder::GetMaskControl() const
{
    // A constant that agrees with HasMaskControl; GetWrEnControl reads the field used in its
    // place.
    return EU_MASK_CONTROL_NORMAL;
}

G6HDL::EU_WREN_CONTROL CGen6EUInstructionDecoder::GetWrEnControl() const
{
    return G6HDL::EU_WREN_CONTROL(Read(EUField::WrEnControl));
}

EU_MATHBOX_FUNCTION CGen6EUInstructionDecoder::GetFunctionControl_func() const
{
    return EU_MATHBOX_FUNCTION(Read(EUField::MathFunction));
}

G6HDL::EU_ACCWR_CONTROL CGen6EUInstructionDecoder::GetAccWrControl() const
{
    return G6HDL::EU_ACCWR_CONTROL(Read(EUField::AccWrControl));
}

void CGen6EUInstructionDecoder::InitializeTernaryFlag()
{
    const uint32_t opcode = Read(EUField::Opcode);
    // The flag is computed from the opcode alone, so it has to be set again when another
    // instruction is decoded.
    m_bTernary = opcode == EU_OPCODE_MAD || opcode == EU_OPCODE_LRP || opcode == EU_OPCODE_TERNARY24 ||
                 opcode == EU_OPCODE_TERNARY26;
}

EU_REGISTER_FILE CGen6EUInstructionDecoder::GetTernaryDstRegisterFile() const
{
    // The stored field is one less than the register file code: a stored 0 gives code 1.
    return EU_REGISTER_FILE(Read(EUField::Ternary::DstRegFile) + 1);
}

unsigned CGen6EUInstructionDecoder::GetTernaryDstRegisterNumber() const
{
    return Read(EUField::Ternary::DstRegNum);
}

unsigned CGen6EUInstructionDecoder::GetTernaryDstSubRegisterNumber() const
{
    return Read(EUField::Ternary::DstSubReg);
}

bool CGen6EUInstructionDecoder::GetTernaryDstChannelWriteMaskX() const
{
    // The four write-mask bits lie side by side, X in bit 49 to W in bit 52, so bits 49 and 52
    // alone enable X and W.
    return Read(Bit(49)) != 0;
}

bool CGen6EUInstructionDecoder::GetTernaryDstChannelWriteMaskY() const
{
    return Read(Bit(50)) != 0;
}

bool CGen6EUInstructionDecoder::GetTernaryDstChannelWriteMaskZ() const
{
    return Read(Bit(51)) != 0;
}

bool CGen6EUInstructionDecoder::GetTernaryDstChannelWriteMaskW() const
{
    return Read(Bit(52)) != 0;
}

bool CGen6EUInstructionDecoder::GetTernarySrcModifierNegate(unsigned src) const
{
    // The index test comes first, so no field position is computed for a source above 2.
    return src <= 2 && Read(EUField::Ternary::SrcNegate(src)) != 0;
}

bool CGen6EUInstructionDecoder::GetTernarySrcModifierAbsolute(unsigned src) const
{
    return src <= 2 && Read(EUField::Ternary::SrcAbs(src)) != 0;
}

EU_REGISTER_FILE CGen6EUInstructionDecoder::GetTernarySrcRegisterFile(unsigned src) const
{
    // No field is read here: sources 0 to 2 are taken to be in the general register file.
    return src <= 2 ? EU_REGISTER_FILE_GRF : EU_REGISTER_FILE_ARF;
}

unsigned CGen6EUInstructionDecoder::GetTernarySrcRegisterNumber(unsigned src) const
{
    return src <= 2 ? Read(EUField::Ternary::SrcRegNum(src)) : 0;
}

unsigned CGen6EUInstructionDecoder::GetTernarySrcSubRegisterNumber(unsigned src) const
{
    return src <= 2 ? Read(EUField::Ternary::SrcSubReg(src)) : 0;
}

EU_CHANNEL CGen6EUInstructionDecoder::GetTernarySrcChannelSelectX(unsigned src) const
{
    // The second argument of SrcChan is the channel position, 0 for X up to 3 for W; the value
    // read is the channel selected for it.
    return EU_CHANNEL(src <= 2 ? Read(EUField::Ternary::SrcChan(src, 0)) : 0);
}

EU_CHANNEL CGen6EUInstructionDecoder::GetTernarySrcChannelSelectY(unsigned src) const
{
    return EU_CHANNEL(src <= 2 ? Read(EUField::Ternary::SrcChan(src, 1)) : 0);
}

EU_CHANNEL CGen6EUInstructionDecoder::GetTernarySrcChannelSelectZ(unsigned src) const
{
    return EU_CHANNEL(src <= 2 ? Read(EUField::Ternary::SrcChan(src, 2)) : 0);
}

EU_CHANNEL CGen6EUInstructionDecoder::GetTernarySrcChannelSelectW(unsigned src) const
{
    return EU_CHANNEL(src <= 2 ? Read(EUField::Ternary::SrcChan(src, 3)) : 0);
}

unsigned CGen6EUInstructionDecoder::GetTernaryFlagRegisterNumber() const
{
    // The value comes from the flag subregister field.
    return Read(EUField::Ternary::FlagSubRegNum);
}

EU_MATHBOX_DATA_TYPE CGen6EUInstructionDecoder::GetTernarySrcMathboxDataType(unsigned src) const
{
    // The result is the source's replicate field, cast to the data type enumeration.
    return EU_MATHBOX_DATA_TYPE(src <= 2 ? Read(EUField::Ternary::SrcReplicate(src)) : 0);
}

} // namespace GHAL3D

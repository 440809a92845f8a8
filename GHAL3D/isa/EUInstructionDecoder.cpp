// The decoder base class with the generation 4 answers, the generation 4.0 and 5.75 forms, and the
// factory.
#include "GHAL3D/isa/EUInstructionDecoder.h"

namespace GHAL3D
{

using namespace G4HDL;

RETVAL CGen4EUInstructionDecoder::Create(PLATFORM_STR platform, CGen4EUInstructionDecoder*& out)
{
    out = nullptr;
    CGen4EUInstructionDecoder* decoder = nullptr;
    switch (platform.RenderCore)
    {
    case GHAL3D::GFXCORE_GEN4_0:
    case GHAL3D::GFXCORE_GEN4_5:
    case GHAL3D::GFXCORE_GEN5:
        decoder = new CGen4_0EUInstructionDecoder();
        break;
    case GHAL3D::GFXCORE_GEN5_75:
        decoder = new CGen5_75EUInstructionDecoder();
        break;
    case GHAL3D::GFXCORE_GEN6:
        decoder = new CGen6EUInstructionDecoder();
        break;
    default:
        return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
    }
    if (decoder == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    decoder->AddRef();
    const RETVAL result = decoder->Initialize();
    if (Failed(result))
    {
        decoder->Release();
        return result;
    }
    out = decoder;
    return result;
}

void CGen4EUInstructionDecoder::Delete(CGen4EUInstructionDecoder*& decoder)
{
    if (decoder != nullptr)
    {
        decoder->Release();
    }
    decoder = nullptr;
}

bool CGen4EUInstructionDecoder::SupportsTR() const
{
    return false;
}

const DisassemblerOpcodeInfo* CGen4EUInstructionDecoder::GetDisassemblerOpcodeInfo() const
{
    return opcodeInfoTable;
}

bool CGen4EUInstructionDecoder::HasMessageDestination() const
{
    return true;
}

bool CGen4EUInstructionDecoder::HasAccWrControl() const
{
    return false;
}

bool CGen4EUInstructionDecoder::HasMaskControl() const
{
    return true;
}

bool CGen4EUInstructionDecoder::HasExtendedMessageDescriptor() const
{
    return true;
}

unsigned CGen4EUInstructionDecoder::GetFlagRegisterNumber() const
{
    if (m_bTernary)
    {
        return GetTernaryFlagRegisterNumber();
    }
    return Read(EUField::FlagSubRegNum) + 2 * Read(EUField::FlagRegNum);
}

EU_QTR_CONTROL CGen4EUInstructionDecoder::GetQtrControl() const
{
    return EU_QTR_CONTROL_Q1;
}

EU_MASK_CONTROL CGen4EUInstructionDecoder::GetMaskControl() const
{
    return EU_MASK_CONTROL(Read(EUField::MaskControl) + 2 * Read(EUField::MaskControlNoCMask));
}

G6HDL::EU_WREN_CONTROL CGen4EUInstructionDecoder::GetWrEnControl() const
{
    return G6HDL::EU_WREN_CONTROL_NORMAL;
}

unsigned CGen4EUInstructionDecoder::GetSharedFunctionId() const
{
    return Read(G4HDL::Field(24, 27));
}

EU_MATHBOX_FUNCTION CGen4EUInstructionDecoder::GetFunctionControl_func() const
{
    return EU_MATHBOX_FUNCTION_INV;
}

G6HDL::EU_ACCWR_CONTROL CGen4EUInstructionDecoder::GetAccWrControl() const
{
    return G6HDL::EU_ACCWR_CONTROL_OFF;
}

RETVAL CGen4EUInstructionDecoder::Initialize()
{
    return RETVAL_SUCCESS;
}

void CGen4EUInstructionDecoder::InitializeTernaryFlag()
{
    m_bTernary = false;
}

EU_REGISTER_FILE CGen4EUInstructionDecoder::GetTernaryDstRegisterFile() const
{
    return EU_REGISTER_FILE_GRF;
}

unsigned CGen4EUInstructionDecoder::GetTernaryDstRegisterNumber() const
{
    return 0;
}

unsigned CGen4EUInstructionDecoder::GetTernaryDstSubRegisterNumber() const
{
    return 0;
}

bool CGen4EUInstructionDecoder::GetTernaryDstChannelWriteMaskX() const
{
    return true;
}

bool CGen4EUInstructionDecoder::GetTernaryDstChannelWriteMaskY() const
{
    return true;
}

bool CGen4EUInstructionDecoder::GetTernaryDstChannelWriteMaskZ() const
{
    return true;
}

bool CGen4EUInstructionDecoder::GetTernaryDstChannelWriteMaskW() const
{
    return true;
}

bool CGen4EUInstructionDecoder::GetTernarySrcModifierNegate(unsigned) const
{
    return true;
}

bool CGen4EUInstructionDecoder::GetTernarySrcModifierAbsolute(unsigned) const
{
    return true;
}

EU_REGISTER_FILE CGen4EUInstructionDecoder::GetTernarySrcRegisterFile(unsigned) const
{
    return EU_REGISTER_FILE_GRF;
}

unsigned CGen4EUInstructionDecoder::GetTernarySrcRegisterNumber(unsigned) const
{
    return 0;
}

unsigned CGen4EUInstructionDecoder::GetTernarySrcSubRegisterNumber(unsigned) const
{
    return 0;
}

EU_CHANNEL CGen4EUInstructionDecoder::GetTernarySrcChannelSelectX(unsigned) const
{
    return EU_CHANNEL_X;
}

EU_CHANNEL CGen4EUInstructionDecoder::GetTernarySrcChannelSelectY(unsigned) const
{
    return EU_CHANNEL_X;
}

EU_CHANNEL CGen4EUInstructionDecoder::GetTernarySrcChannelSelectZ(unsigned) const
{
    return EU_CHANNEL_X;
}

EU_CHANNEL CGen4EUInstructionDecoder::GetTernarySrcChannelSelectW(unsigned) const
{
    return EU_CHANNEL_X;
}

unsigned CGen4EUInstructionDecoder::GetTernaryFlagRegisterNumber() const
{
    return 0;
}

EU_MATHBOX_DATA_TYPE CGen4EUInstructionDecoder::GetTernarySrcMathboxDataType(unsigned) const
{
    return EU_MATHBOX_DATA_TYPE_VECTOR;
}

// Generation 4.0: the shared-function id is inside the message descriptor.

bool CGen4_0EUInstructionDecoder::HasExtendedMessageDescriptor() const
{
    return false;
}

unsigned CGen4_0EUInstructionDecoder::GetSharedFunctionId() const
{
    return Read(EUField::Gen4SharedFunctionId);
}

// Generation 5.75: the shared-function id is in bits 92-95.

unsigned CGen5_75EUInstructionDecoder::GetSharedFunctionId() const
{
    return Read(EUField::Gen5_75SharedFunctionId);
}

} // namespace GHAL3D

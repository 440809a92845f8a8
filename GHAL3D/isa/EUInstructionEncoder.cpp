// The encoder base classes: the generation 4.0 answers of the virtual operations, the Align1 and
// Align16 initial words, source operands and regions, and the factories.
#include "GHAL3D/isa/EUInstructionEncoder.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Picks the encoder class for a render core, hands it out with one reference held, and supplies
// the answers that generation 4.0 gives to the virtual operations. Both Create functions pass
// their three forms to CreateEncoder, which starts the object through Initialize and sets out once
// that has succeeded; cores 4.0, 4.5 and 5 share one form. The empty base bodies let a caller
// issue the same setters on any generation, since a form overrides just the operations it has a
// use for. Delete gives the reference from Create back.
template <class T, class Gen4_0, class Gen5_75, class Gen6>
RETVAL CreateEncoder(uint32_t renderCore, T*& out)
{
    out = nullptr;
    T* encoder = nullptr;
    switch (renderCore)
    {
    case GHAL3D::GFXCORE_GEN4_0:
    case GHAL3D::GFXCORE_GEN4_5:
    case GHAL3D::GFXCORE_GEN5:
        encoder = new Gen4_0();
        break;
    case GHAL3D::GFXCORE_GEN5_75:
        encoder = new Gen5_75();
        break;
    case GHAL3D::GFXCORE_GEN6:
        encoder = new Gen6();
        break;
    default:
        return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
    }
    if (encoder == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // The reference is taken before Initialize so that the Release on the failure path has one to
    // drop; on success the same reference passes to the caller.
    encoder->AddRef();
    const RETVAL result = encoder->Initialize();
    if (Failed(result))
    {
        encoder->Release();
        return result;
    }
    out = encoder;
    return result;
}

} // namespace

// Base answers (generation 4.0).

void CGen4EUInstructionEncoder::SetQtrControl(EU_QTR_CONTROL) {}

// No form in the header overrides this setter, so the value is dropped on all generations.
void CGen4EUInstructionEncoder::SetNibControl(unsigned) {}

void CGen4EUInstructionEncoder::SetWrEnControl(G6HDL::EU_WREN_CONTROL) {}

// Generation 6 keeps this empty body: its forms name the message register in source 0, through
// SetSendSrc0NoMove.
void CGen4EUInstructionEncoder::SetMessageDstRegisterNumber(unsigned) {}

void CGen4EUInstructionEncoder::SetSharedFunctionID(unsigned) {}

void CGen4EUInstructionEncoder::SetSharedFunctionID_DataPortRead(DATA_PORT_TARGET_CACHE) {}

void CGen4EUInstructionEncoder::SetConditionalBranchJIP(unsigned) {}

void CGen4EUInstructionEncoder::SetBreakJIP(unsigned) {}

void CGen4EUInstructionEncoder::SetBreakUIP(unsigned) {}

void CGen4EUInstructionEncoder::SetFunctionControl(EU_MATHBOX_FUNCTION) {}

void CGen4EUInstructionEncoder::SetAccWrControl(G6HDL::EU_ACCWR_CONTROL) {}

unsigned CGen4EUInstructionEncoder::AdjustDataPortMessageOffset(unsigned offset, DATA_PORT_MESSAGE_ALIGN)
{
    return offset;
}

bool CGen4EUInstructionEncoder::SupportsPlatform(GFXCORE_FAMILY family)
{
    // Both ends are inclusive, and the 4.0 and 5.75 forms share this answer because neither
    // overrides it.
    return family >= 1 && family <= 7;
}

void CGen4EUInstructionEncoder::EncodeGen6SendMove(unsigned, unsigned, unsigned, unsigned, EU_REGISTER_TYPE,
                                                   bool, bool, unsigned*)
{
}

// The two overloads split by access mode: the Align1 form of generation 6 overrides the one with a
// region, the Align16 form this one with a swizzle. The other overload stays empty in each.
void CGen4EUInstructionEncoder::EncodeGen6SendMove(unsigned, unsigned, unsigned, unsigned, EU_REGISTER_TYPE,
                                                   bool, bool, unsigned, EU_CHANNEL*)
{
}

void CGen4EUInstructionEncoder::SetSendSrc0NoMove(unsigned, EU_REGISTER_TYPE) {}

RETVAL CGen4EUInstructionEncoder::Initialize()
{
    // Init is pure virtual in this class, so it can't run from the base constructor; calling it
    // here, on the finished object, reaches the override of the concrete form.
    Init();
    return RETVAL_SUCCESS;
}

// Align1.

RETVAL CGen4EUInstructionEncoder_Align1::Create(PLATFORM_STR platform, CGen4EUInstructionEncoder_Align1*& out)
{
    return CreateEncoder<CGen4EUInstructionEncoder_Align1, CGen4_0EUInstructionEncoder_Align1,
                         CGen5_75EUInstructionEncoder_Align1, CGen6EUInstructionEncoder_Align1>(
        platform.RenderCore, out);
}

void CGen4EUInstructionEncoder_Align1::Delete(CGen4EUInstructionEncoder_Align1*& encoder)
{
    // A null pointer is accepted. The object outlives this call if someone else still holds a
    // reference, but the caller's pointer is cleared either way.
    if (encoder != nullptr)
    {
        encoder->Release();
    }
    encoder = nullptr;
}

void CGen4EUInstructionEncoder_Align1::SetIndirectSrcRegion(unsigned index, unsigned vstride, unsigned width,
                                                            unsigned hstride)
{
    // Writes the region alone: the addressing mode of the source stays as it was.
    SetSrcRegion(index, vstride, width, hstride);
}

// Align16.

RETVAL CGen4EUInstructionEncoder_Align16::Create(PLATFORM_STR platform,
                                                 CGen4EUInstructionEncoder_Align16*& out)
{
    return CreateEncoder<CGen4EUInstructionEncoder_Align16, CGen4_0EUInstructionEncoder_Align16,
                         CGen5_75EUInstructionEncoder_Align16, CGen6EUInstructionEncoder_Align16>(
        platform.RenderCore, out);
}

void CGen4EUInstructionEncoder_Align16::Delete(CGen4EUInstructionEncoder_Align16*& encoder)
{
    if (encoder != nullptr)
    {
        encoder->Release();
    }
    encoder = nullptr;
}

// Generation 4.0 and 5.75 forms.

void CGen4_0EUInstructionEncoder_Align1::SetMessageDstRegisterNumber(unsigned value)
{
    m_Instruction.Set(EUField::MessageRegister, value);
}

void CGen4_0EUInstructionEncoder_Align16::SetMessageDstRegisterNumber(unsigned value)
{
    m_Instruction.Set(EUField::MessageRegister, value);
}

void CGen5_75EUInstructionEncoder_Align1::SetMessageDstRegisterNumber(unsigned value)
{
    m_Instruction.Set(EUField::MessageRegister, value);
}

void CGen5_75EUInstructionEncoder_Align1::SetSharedFunctionID_DataPortRead(DATA_PORT_TARGET_CACHE)
{
    // The target is ignored. This is the same field that SetSharedFunctionID writes, so whichever
    // of the two is called last decides its value.
    m_Instruction.Set(EUField::Gen5_75SharedFunctionId, 4);
}

void CGen5_75EUInstructionEncoder_Align16::SetMessageDstRegisterNumber(unsigned value)
{
    m_Instruction.Set(EUField::MessageRegister, value);
}

void CGen5_75EUInstructionEncoder_Align16::SetSharedFunctionID_DataPortRead(DATA_PORT_TARGET_CACHE)
{
    m_Instruction.Set(EUField::Gen5_75SharedFunctionId, 4);
}

} // namespace GHAL3D

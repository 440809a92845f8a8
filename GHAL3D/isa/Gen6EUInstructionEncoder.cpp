// The generation 6 encoders (render core 8): quarter control in place of compression, write enable in
// place of mask control, the shared-function id and math function in word 0, the JIP and UIP jump
// fields, and the separate move of a send payload into the message registers.
#include "GHAL3D/isa/EUInstructionEncoder.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

constexpr uint32_t kExec8 = 3, kExec16 = 4;

uint32_t DataPortReadFunction(DATA_PORT_TARGET_CACHE target)
{
    switch (target)
    {
    case DATA_PORT_TARGET_SAMPLER_CACHE:
    case DATA_PORT_TARGET_DATA_CACHE:
        return 4;
    case DATA_PORT_TARGET_RENDER_CACHE:
        return 5;
    case DATA_PORT_TARGET_CONSTANT_CACHE:
        return 9;
    default:
        return 0;
    }
}

unsigned AdjustOffset(unsigned offset, DATA_PORT_MESSAGE_ALIGN align)
{
    switch (align)
    {
    case DATA_PORT_MESSAGE_ALIGN_OWORD:
        return offset / 16;
    case DATA_PORT_MESSAGE_ALIGN_DWORD:
        return offset / 4;
    default:
        return offset;
    }
}

// The part of both payload moves that is the same: opcode, execution size, destination file and type,
// source 0 file, type, register and modifiers.
void BeginSendMove(SEUInstruction& inst, unsigned dstMrf, unsigned execSize, EU_REGISTER_TYPE type,
                   EU_REGISTER_FILE payloadFile)
{
    inst.Set(EUField::Opcode, EU_OPCODE_MOV);
    const uint32_t code = EUExecSizeCode(execSize);
    if (code != EU_NO_CODE)
    {
        inst.Set(EUField::ExecSize, code);
    }
    inst.Set(EUField::DstRegFile, payloadFile);
    inst.Set(EUField::DstType, type);
    inst.Set(EUField::DstRegNum, dstMrf);
    inst.Set(EUField::DstHorzStride, 1);
    inst.Set(EUField::DstAddrMode, 0);
}

void SetSrc0Modifiers(SEUInstruction& inst, bool negate, bool abs)
{
    inst.Set(EUField::SrcField(0, EUField::Src::Negate), negate ? 1 : 0);
    inst.Set(EUField::SrcField(0, EUField::Src::Abs), abs ? 1 : 0);
}

} // namespace

// Both access modes.

template <class Align>
void CGen6EUInstructionEncoder<Align>::SetMaskControl(EU_MASK_CONTROL value)
{
    if (value == EU_MASK_CONTROL_NOMASK)
    {
        SetWrEnControl(G6HDL::EU_WREN_CONTROL_WRITE_ENABLE);
    }
    else if (value == EU_MASK_CONTROL_NORMAL)
    {
        SetWrEnControl(G6HDL::EU_WREN_CONTROL_NORMAL);
    }
}

template <class Align>
void CGen6EUInstructionEncoder<Align>::SetWrEnControl(G6HDL::EU_WREN_CONTROL value)
{
    this->m_Instruction.Set(EUField::WrEnControl, value);
}

template <class Align>
void CGen6EUInstructionEncoder<Align>::SetSharedFunctionID(unsigned value)
{
    this->m_Instruction.Set(EUField::Gen6SharedFunctionId, value);
}

template <class Align>
void CGen6EUInstructionEncoder<Align>::SetSharedFunctionID_DataPortRead(DATA_PORT_TARGET_CACHE target)
{
    this->m_Instruction.Set(EUField::Gen6SharedFunctionId, DataPortReadFunction(target));
}

template <class Align>
void CGen6EUInstructionEncoder<Align>::SetConditionalBranchJIP(unsigned value)
{
    this->m_Instruction.Set(EUField::Gen6JIP, value & 0xFFFFu);
    this->m_Instruction.Set(EUField::DstRegFile, EU_REGISTER_FILE_ARF);
    this->m_Instruction.Set(EUField::DstType, EU_REGISTER_TYPE_W);
}

template <class Align>
void CGen6EUInstructionEncoder<Align>::SetBreakJIP(unsigned value)
{
    this->m_Instruction.Set(EUField::Gen6BreakJIP, value & 0xFFFFu);
}

template <class Align>
void CGen6EUInstructionEncoder<Align>::SetBreakUIP(unsigned value)
{
    this->m_Instruction.Set(EUField::Gen6BreakUIP, value & 0xFFFFu);
}

template <class Align>
void CGen6EUInstructionEncoder<Align>::SetFunctionControl(EU_MATHBOX_FUNCTION value)
{
    this->m_Instruction.Set(EUField::MathFunction, value);
}

template <class Align>
void CGen6EUInstructionEncoder<Align>::SetAccWrControl(G6HDL::EU_ACCWR_CONTROL value)
{
    this->m_Instruction.Set(EUField::AccWrControl, value);
}

template <class Align>
unsigned CGen6EUInstructionEncoder<Align>::AdjustDataPortMessageOffset(unsigned offset,
                                                                       DATA_PORT_MESSAGE_ALIGN align)
{
    return AdjustOffset(offset, align);
}

template <class Align>
bool CGen6EUInstructionEncoder<Align>::SupportsPlatform(GFXCORE_FAMILY family)
{
    return family == GHAL3D::GFXCORE_GEN6;
}

template <class Align>
void CGen6EUInstructionEncoder<Align>::SetSendSrc0NoMove(unsigned messageRegister, EU_REGISTER_TYPE type)
{
    this->WriteSendSrc0(this->GetSendPayloadRegisterFile(), messageRegister, type);
}

template class CGen6EUInstructionEncoder<CGen4EUInstructionEncoder_Align1>;
template class CGen6EUInstructionEncoder<CGen4EUInstructionEncoder_Align16>;

// Align1.

void CGen6EUInstructionEncoder_Align1::EncodeGen6SendMove(unsigned dstMrf, unsigned srcGrf,
                                                          unsigned srcSubreg, unsigned execSize,
                                                          EU_REGISTER_TYPE type, bool negate, bool abs,
                                                          unsigned* region)
{
    Init();
    BeginSendMove(m_Instruction, dstMrf, execSize, type, GetSendPayloadRegisterFile());
    m_Instruction.Set(EUField::DstSubReg, 0);
    SetSrc(0, EU_REGISTER_FILE_GRF, srcGrf, srcSubreg, type);
    SetSrc0Modifiers(m_Instruction, negate, abs);
    SetWrEnControl(G6HDL::EU_WREN_CONTROL_WRITE_ENABLE);
    if (region != nullptr)
    {
        SetSrcRegion(0, region[0], region[1], region[2]);
    }
}

// Align16.

void CGen6EUInstructionEncoder_Align16::Init()
{
    CGen4EUInstructionEncoder_Align16::Init();
    m_Instruction.Set(EUField::DstHorzStride, 1);
}

void CGen6EUInstructionEncoder_Align16::InitSend()
{
    CGen4EUInstructionEncoder_Align16::InitSend();
    m_Instruction.Set(EUField::DstHorzStride, 1);
}

void CGen6EUInstructionEncoder_Align16::SetQtrControl(EU_QTR_CONTROL value)
{
    const uint32_t exec = ExecSizeCode();
    const uint32_t opcode = m_Instruction.Get(EUField::Opcode);
    uint32_t quarter = 0;
    if (exec == kExec8 && value < 4)
    {
        quarter = value;
    }
    else if (exec == kExec16 && (opcode == EU_OPCODE_TERNARY24 || opcode == EU_OPCODE_TERNARY26))
    {
        quarter = value;
    }
    m_Instruction.Set(EUField::QtrControl, quarter);
}

void CGen6EUInstructionEncoder_Align16::EncodeGen6SendMove(unsigned dstMrf, unsigned srcGrf,
                                                           unsigned srcSubreg, unsigned execSize,
                                                           EU_REGISTER_TYPE type, bool negate, bool abs,
                                                           unsigned vstride, EU_CHANNEL* swizzle)
{
    Init();
    BeginSendMove(m_Instruction, dstMrf, execSize, type, GetSendPayloadRegisterFile());
    m_Instruction.Set(EUField::DstSubRegHalf, 0);
    SetSrc(0, EU_REGISTER_FILE_GRF, srcGrf, srcSubreg, type);
    SetSrcRegion(0, vstride);
    SetSrc0Modifiers(m_Instruction, negate, abs);
    SetWrEnControl(G6HDL::EU_WREN_CONTROL_WRITE_ENABLE);
    if (swizzle != nullptr)
    {
        m_Instruction.Set(EUField::SrcField(0, EUField::Src::ChanX), swizzle[0]);
        m_Instruction.Set(EUField::SrcField(0, EUField::Src::ChanY), swizzle[1]);
        m_Instruction.Set(EUField::SrcField(0, EUField::Src::ChanZ), swizzle[2]);
        m_Instruction.Set(EUField::SrcField(0, EUField::Src::ChanW), swizzle[3]);
    }
}

// Three-source layout.

void CGen6EUInstructionEncoder_Align16::InitTernary()
{
    m_Instruction = g_cInitEUTernaryInstruction_Align16;
}

void CGen6EUInstructionEncoder_Align16::SetTernarySrcAbsolute(unsigned src, bool on)
{
    if (src <= 2)
    {
        m_Instruction.Set(EUField::Ternary::SrcAbs(src), on ? 1 : 0);
    }
}

void CGen6EUInstructionEncoder_Align16::SetTernarySrcNegate(unsigned src, bool on)
{
    if (src <= 2)
    {
        m_Instruction.Set(EUField::Ternary::SrcNegate(src), on ? 1 : 0);
    }
}

void CGen6EUInstructionEncoder_Align16::SetTernarySrcDataType(unsigned src, EU_MATHBOX_DATA_TYPE type)
{
    if (src <= 2)
    {
        m_Instruction.Set(EUField::Ternary::SrcReplicate(src), type);
    }
}

void CGen6EUInstructionEncoder_Align16::SetTernaryFlagRegisterNumber(unsigned value)
{
    m_Instruction.Set(EUField::Ternary::FlagSubRegNum, value & 1u);
}

void CGen6EUInstructionEncoder_Align16::SetTernaryDst(EU_REGISTER_FILE file, unsigned reg, unsigned subreg,
                                                      EU_REGISTER_TYPE type)
{
    if (file == EU_REGISTER_FILE_MRF)
    {
        m_Instruction.Set(EUField::Ternary::DstRegFile, 1);
    }
    else if (file == EU_REGISTER_FILE_GRF)
    {
        m_Instruction.Set(EUField::Ternary::DstRegFile, 0);
    }
    m_Instruction.Set(EUField::Ternary::DstRegNum, reg);
    m_Instruction.Set(EUField::Ternary::DstSubReg, EUSubRegToBytes(subreg, type) / 4);
}

void CGen6EUInstructionEncoder_Align16::SetTernarySrc(unsigned src, EU_REGISTER_FILE, unsigned reg,
                                                      unsigned subreg, EU_REGISTER_TYPE type)
{
    if (src <= 2)
    {
        m_Instruction.Set(EUField::Ternary::SrcRegNum(src), reg);
        m_Instruction.Set(EUField::Ternary::SrcSubReg(src), EUSubRegToBytes(subreg, type) / 4);
    }
}

void CGen6EUInstructionEncoder_Align16::SetTernaryDstWriteMask(bool x, bool y, bool z, bool w)
{
    m_Instruction.Set(Bit(49), x ? 1 : 0);
    m_Instruction.Set(Bit(50), y ? 1 : 0);
    m_Instruction.Set(Bit(51), z ? 1 : 0);
    m_Instruction.Set(Bit(52), w ? 1 : 0);
}

void CGen6EUInstructionEncoder_Align16::SetTernarySrcSwizzle(unsigned src, EU_CHANNEL x, EU_CHANNEL y,
                                                             EU_CHANNEL z, EU_CHANNEL w)
{
    if (src <= 2)
    {
        m_Instruction.Set(EUField::Ternary::SrcChan(src, 0), x);
        m_Instruction.Set(EUField::Ternary::SrcChan(src, 1), y);
        m_Instruction.Set(EUField::Ternary::SrcChan(src, 2), z);
        m_Instruction.Set(EUField::Ternary::SrcChan(src, 3), w);
    }
}

} // namespace GHAL3D

// The generation 6 encoders (render core 8): quarter control in place of compression, write enable in
// place of mask control, the shared-function id and math function in word 0, the JIP and UIP jump
// fields, and the separate move of a send payload into the message registers.
#include "GHAL3D/isa/EUInstructionEncoder.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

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

// A byte offset is signed: a relative element below its address register is a negative offset that
// the message adds to the address in the unit of the message.
unsigned AdjustOffset(unsigned offset, DATA_PORT_MESSAGE_ALIGN align)
{
    const int32_t bytes = static_cast<int32_t>(offset);
    switch (align)
    {
    case DATA_PORT_MESSAGE_ALIGN_OWORD:
        return static_cast<unsigned>(bytes >> 4);
    case DATA_PORT_MESSAGE_ALIGN_DWORD:
        return static_cast<unsigned>(bytes >> 2);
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
void CGen6EUInstructionEncoder<Align>::SetSharedFunctionID_DataPortRead(DATA_PORT_TARGET_CACHE target)
{
    this->m_Instruction.Set(EUField::Gen6SharedFunctionId, DataPortReadFunction(target));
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

} // namespace GHAL3D

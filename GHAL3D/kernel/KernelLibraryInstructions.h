// Builders of the few instructions the kernel library writes itself (system-routine invocations,
// repair blocks, long jumps): one-channel Align1 instructions without channel mask.
#pragma once

#include "GHAL3D/isa/EUInstruction.h"

#include <stdint.h>

namespace GHAL3D
{
namespace KernelLibraryInstructions
{

using namespace G4HDL;

inline constexpr uint32_t kRegisterIp = 0xA0;
inline constexpr uint32_t kRegisterMaskStack = 0x50;
inline constexpr uint32_t kRegisterControl = 0x80;
inline constexpr uint32_t kRegisterFlag = 0x30; // f0; sub-register 0 or 1 is the 16-bit flag

// A one-channel Align1 instruction without channel mask.
inline SEUInstruction ScalarInstruction(uint32_t opcode)
{
    SEUInstruction instruction = g_cInitEUInstruction_Align1;
    instruction.Set(EUField::Opcode, opcode);
    instruction.Set(EUField::ExecSize, 0);
    instruction.Set(EUField::MaskControl, EU_MASK_CONTROL_NOMASK);
    return instruction;
}

// Destination with horizontal stride 1; the sub-register in bytes.
inline void SetDestination(SEUInstruction& instruction, uint32_t file, uint32_t reg, uint32_t byteSubReg,
                           uint32_t type)
{
    instruction.Set(EUField::DstRegFile, file);
    instruction.Set(EUField::DstType, type);
    instruction.Set(EUField::DstRegNum, reg);
    instruction.Set(EUField::DstSubReg, byteSubReg);
    instruction.Set(EUField::DstHorzStride, 1);
}

// Source 0 as a scalar <0;1,0>; the sub-register in bytes.
inline void SetScalarSource0(SEUInstruction& instruction, uint32_t file, uint32_t reg, uint32_t byteSubReg,
                             uint32_t type)
{
    instruction.Set(EUField::Src0RegFile, file);
    instruction.Set(EUField::Src0Type, type);
    instruction.Set(EUField::SrcField(0, EUField::Src::RegNum), reg);
    instruction.Set(EUField::SrcField(0, EUField::Src::SubReg), byteSubReg);
    instruction.Set(EUField::SrcField(0, EUField::Src::VertStride), 0);
    instruction.Set(EUField::SrcField(0, EUField::Src::Width), 0);
    instruction.Set(EUField::SrcField(0, EUField::Src::HorzStride), 0);
}

// An immediate in the last dword, as source 0 or source 1.
inline void SetImmediate(SEUInstruction& instruction, unsigned source, uint32_t type, uint32_t value)
{
    instruction.Set(source == 0 ? EUField::Src0RegFile : EUField::Src1RegFile, EU_REGISTER_FILE_IMM);
    instruction.Set(source == 0 ? EUField::Src0Type : EUField::Src1Type, type);
    instruction.DW[3] = value;
}

// or (1) dst dst imm {NoMask}.
inline SEUInstruction OrScalar(uint32_t file, uint32_t reg, uint32_t byteSubReg, uint32_t value)
{
    SEUInstruction instruction = ScalarInstruction(EU_OPCODE_OR);
    SetDestination(instruction, file, reg, byteSubReg, EU_REGISTER_TYPE_UD);
    SetScalarSource0(instruction, file, reg, byteSubReg, EU_REGISTER_TYPE_UD);
    SetImmediate(instruction, 1, EU_REGISTER_TYPE_UD, value);
    return instruction;
}

// add (1) ip ip imm:d or jmpi (1) ip ip imm:d.
inline SEUInstruction InstructionPointerStep(uint32_t opcode, uint32_t immediate)
{
    SEUInstruction instruction = ScalarInstruction(opcode);
    SetDestination(instruction, EU_REGISTER_FILE_ARF, kRegisterIp, 0, EU_REGISTER_TYPE_D);
    SetScalarSource0(instruction, EU_REGISTER_FILE_ARF, kRegisterIp, 0, EU_REGISTER_TYPE_D);
    SetImmediate(instruction, 1, EU_REGISTER_TYPE_D, immediate);
    return instruction;
}

} // namespace KernelLibraryInstructions
} // namespace GHAL3D

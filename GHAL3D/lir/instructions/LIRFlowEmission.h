// Fields shared by the flow-control and subroutine conversions: the architecture registers they name,
// region and immediate words, the predicate control a flag swizzle selects, indirect operands through
// a0.7, and the append of a finished word.
#pragma once

#include "GHAL3D/isa/EUInstruction.h"
#include "GHAL3D/lir/Gen4LIRInstruction.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4EUInstructionEncoder;

namespace LIRFlow
{

constexpr uint32_t kNull = 0x00;
constexpr uint32_t kAddress = 0x10; // a0; a0.7 is the word at byte 14
constexpr uint32_t kState = 0x70;
constexpr uint32_t kIp = 0xA0;
constexpr uint32_t kAddressWord = 7; // a0.7
constexpr uint32_t kAddressWordByte = 14;

// Starts the word: the encoder's Init, the opcode in bits 0-6 (bit 7 kept), the execution size.
void Begin(CGen4EUInstructionEncoder& encoder, uint32_t euOpcode, uint32_t executionSize);
// A direct destination: file, register, byte sub-register, type and horizontal stride 1 (the Align16
// write mask is left as it is).
void SetDestination(G4HDL::SEUInstruction& word, uint32_t file, uint32_t reg, uint32_t byteSubReg,
                    uint32_t type, bool align16);
// The destination addressed by a0.7 plus 0 (GRF), horizontal stride 1.
void SetIndirectDestination(G4HDL::SEUInstruction& word, uint32_t type);
// Source 0 or 1: file, register, byte sub-register and type; the region and channel selects stay.
void SetSource(G4HDL::SEUInstruction& word, unsigned int index, uint32_t file, uint32_t reg,
               uint32_t byteSubReg, uint32_t type);
// Source 0 addressed by a0.7 plus 0 (GRF).
void SetIndirectSource0(G4HDL::SEUInstruction& word, uint32_t type);
// The Align1 region <vstride;width,hstride> of a source.
void SetRegion(G4HDL::SEUInstruction& word, unsigned int index, uint32_t vstride, uint32_t width,
               uint32_t hstride);
// The Align1 region an execution size reads: <0;1,0>, <2;2,1>, <4;4,1>, <8;8,1> from 8 on.
void SetRegionBySize(G4HDL::SEUInstruction& word, unsigned int index, uint32_t executionSize);
// Source 1 as an immediate in the last word.
void SetImmediate1(G4HDL::SEUInstruction& word, uint32_t type, uint32_t value);
// 2 + c when all four channel selects of the swizzle name channel c, else 1 (normal).
uint32_t PredicateControlOfSwizzle(uint32_t swizzle);
// Appends the encoder's word; 2 without a code stream.
RETVAL Append(CGen4CodeGeneratorContext& context, const CGen4EUInstructionEncoder& encoder);

} // namespace LIRFlow
} // namespace GHAL3D

// The register moves the value-shaping instructions emit after register allocation: an Align1 mov of
// whole registers (type UD) through the context's encoder, with the instruction's compression or
// quarter control and mask control, appended to the code stream.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4EUInstructionEncoder_Align1;

struct SLIRMove
{
    uint32_t ExecSize = 8; // channels
    G4HDL::EU_COMPRESSION_CONTROL Compression = G4HDL::EU_COMPRESSION_CONTROL_NONE;
};

// Starts an Align1 instruction of the opcode and execution size with the instruction's mask control
// and compression; null when the context has no encoder.
CGen4EUInstructionEncoder_Align1* BeginLIRInstruction(CGen4CodeGeneratorContext& context,
                                                      const CGen4LIRInstruction& instruction, uint32_t opcode,
                                                      const SLIRMove& form);
// mov dst:ud <- src:ud, both GRF through the context's register mapping; the source region follows
// the execution size (<0;1,0>, <2;2,1>, <4;4,1>, <8;8,1>).
RETVAL EmitLIRRegisterMove(CGen4CodeGeneratorContext& context, const CGen4LIRInstruction& instruction,
                           uint32_t dst, uint32_t src, const SLIRMove& form);
// The Align1 region of a source read at an execution size: <0;1,0>, <2;2,1>, <4;4,1>, else <8;8,1>.
void SetLIRSourceRegion(CGen4EUInstructionEncoder_Align1& encoder, unsigned int source, uint32_t executionSize);
// Appends the encoder's instruction to the code stream; 2 without a stream.
RETVAL AppendLIRInstruction(CGen4CodeGeneratorContext& context, CGen4EUInstructionEncoder_Align1& encoder);

} // namespace GHAL3D

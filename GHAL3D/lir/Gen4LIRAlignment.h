// The GRF base-parity rules of render core 8 by instruction family and opcode: which register sources
// must start on an even and which on an odd register.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

#include <stdint.h>

namespace GHAL3D
{

struct SGrfAlignmentRule
{
    // Register source (counted after the flag sources) and the class its live range takes.
    struct SOperand
    {
        unsigned int Source;
        uint32_t Alignment; // IG_NODE_ALIGNMENT_TYPE
    };
    SOperand Operands[2];
};

// The rule of an instruction of `family` (GEN4_LIR_INSTRUCTION_TYPE) and `opcode` with or without an
// immediate source; false when its operands have no rule.
bool FindGrfAlignmentRule(uint32_t family, uint32_t opcode, bool immediate, SGrfAlignmentRule& rule);

// The opcode by which the rules know an instruction; false for an instruction of no family the rules
// name (the channel-parallel ALU family has no class yet, so none of its instructions is known).
bool GrfAlignmentOpcode(const CGen4LIRInstruction& instruction, uint32_t& opcode);

} // namespace GHAL3D

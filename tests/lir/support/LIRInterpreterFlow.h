// What the LIR interpreter does at a flow-control instruction, from the definitions of the families:
// the test stand-in, the generation 4 structured forms (if, else and endif matched by nesting; while,
// break, continue and jmpi to the label in immediate 0) and the generation 6 instruction-pointer forms
// (an if or else goes to its JIP label, break and continue to their UIP label, a loop end back to its
// label, a case is an if on its comparison with the signed immediate; conditions on a flag or a
// comparison in the branch). The interpreter runs one channel at a
// time, so every branch is the channel's own.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"
#include "GHAL3D/shader/ShaderTokens.h"
#include "tests/lir/support/TestLIRFamilies.h"

#include <stdint.h>
#include <string>

namespace lirtest
{

struct SLIRFlowMeaning
{
    enum class ECondition
    {
        Always,
        Flag,    // flag source 0, the bit its swizzle selects for x, inverted by the predicate inverse
        Compare, // register source 0 against register source 1 or the constant in immediate 0
    };

    EFlowKind kind = EFlowKind::Other;
    ECondition condition = ECondition::Always;
    bool inverse = false;
    // If and else of the instruction-pointer form go to `target` (the if when its condition fails);
    // the structured forms find their else or endif by nesting.
    bool ipForm = false;
    // The label of a jump: while, break, continue, jmpi; an if or else of the instruction-pointer form;
    // a conditional loop start when its condition fails.
    uint32_t target = 0;
    // A comparison in the branch: how, as which type (G4HDL::EU_REGISTER_TYPE: UD, D or F), and whether
    // the second operand is the constant in immediate 0.
    GHAL3D::SHADER_COMPARISON comparison = GHAL3D::SHADER_COMPARISON_NONE;
    uint32_t type = 1;
    bool immediate = false;
};

// The meaning of a flow-control instruction; false with what the interpreter does not run.
bool DescribeFlow(const GHAL3D::CGen4LIRInstruction& instruction, SLIRFlowMeaning& meaning,
                  std::string& error);

// A register word as a comparison reads it: the absolute value, then the negation, by type (UD takes
// neither).
uint32_t ModifiedWord(uint32_t value, uint32_t type, bool negate, bool absolute);
// Whether a compares to b by the comparison, as the type; false for no comparison.
bool CompareWords(GHAL3D::SHADER_COMPARISON comparison, uint32_t type, uint32_t a, uint32_t b);

// How the interpreter names an instruction of the real flow-control and function families ("generation
// 6 flow control 41"); "" for any other one, which the text form writes.
std::string FamilyName(const GHAL3D::CGen4LIRInstruction& instruction);

// A function instruction that only sets up the return stack: it changes no value the LIR holds.
bool IsStackSetup(const GHAL3D::CGen4LIRInstruction& instruction);

} // namespace lirtest

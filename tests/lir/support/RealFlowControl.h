// Listings with the real flow-control and function families: the test stand-ins of a listing (if,
// else, endif, do, while, break, continue, jmpi, call, func, ret) replaced by the instructions a
// decomposer makes for the render core, so that the graph builder, the passes and the interpreter meet
// the families themselves.
//
// Render cores 3 to 7: the generation 4 structured forms, one for one (the flag source, its swizzle and
// the inverse carried over; a loop end, break, continue or jmpi keeps its label in immediate 0); calls
// and returns over the return stack in the stack-pointer register.
// Render core 8: the instruction-pointer forms, channel-serial. A stand-in with destination labels keeps
// them (immediates 0 and 1). Otherwise an if goes to a label put after its else (or before its endif),
// an else to a label put before its endif, and an endif to a label put after it; a loop end goes back
// to its label; break and continue name their label as both JIP and UIP. Calls and returns take the
// stack forms.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "tests/lir/support/TestDecomposer.h"

#include <stdint.h>
#include <string>
#include <vector>

namespace lirtest
{

struct SRealFlowOptions
{
    uint32_t core = 7;
    // The register every call and return reads as the stack pointer (all of their register sources).
    uint32_t stackPointer = 40;
    // Main only: a SETIPSTACK first, its immediate naming this register as the stack base.
    bool setStack = false;
    uint32_t stackBase = 41;
    // Labels the instruction-pointer form adds start here.
    uint32_t firstLabel = 5000;
};

// New references for every instruction of `in` (a stand-in replaced, any other one itself); false with
// `error` for a stand-in the family has no form of (a flagless if, a case, a retargeted return, ...).
bool MakeRealFlow(const std::vector<GHAL3D::CGen4LIRInstruction*>& in, const SRealFlowOptions& options,
                  std::vector<GHAL3D::CGen4LIRInstruction*>& out, std::string& error);

// A listing's list with the real families; null with `error` when it does not assemble or convert.
GHAL3D::CGen4LIRInstructionList* AssembleRealFlow(const CLIRText& text, const std::string& listing,
                                                  const SRealFlowOptions& options, std::string& error);

// The test decomposer whose functions get the real families; main (the function at index 0) also sets
// the stack. Each decomposition converts anew, with its own added labels.
class CRealFlowDecomposer : public CTestDecomposer
{
public:
    CRealFlowDecomposer(const CLIRText& text, const std::string& listing, const SRealFlowOptions& options)
        : CTestDecomposer(text, listing, options.core == 8), m_Options(options)
    {
    }

    GHAL3D::RETVAL DecomposeFunction(GHAL3D::CShaderFunction* function, GHAL3D::CGen4LIRInstructionList* list) override;

private:
    SRealFlowOptions m_Options;
    uint32_t m_NextLabel = 0;
};

} // namespace lirtest

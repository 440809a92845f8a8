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

#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/RandomLIRProgram.h"
#include "tests/lir/support/TestDecomposer.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdint.h>
#include <string>
#include <vector>

namespace lirtest
{

struct SRealFlowOptions
{
    uint32_t core = 7;
    // The register every call and return reads as the stack pointer (all of their register sources).
    uint32_t stackPointer = 24;
    // Main only: a SETIPSTACK first, its immediate naming this register as the stack base.
    bool setStack = false;
    uint32_t stackBase = 25;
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

    GHAL3D::RETVAL DecomposeFunction(GHAL3D::CShaderFunction* function,
                                     GHAL3D::CGen4LIRInstructionList* list) override;

private:
    SRealFlowOptions m_Options;
    uint32_t m_NextLabel = 0;
};

// A kernel-function list of a program (STestFunctionList's counterpart) decomposed with the real
// families of the core.
struct SRealFlowFunctionList
{
    SRealFlowFunctionList(const CLIRText& text, const SRandomProgram& program,
                          const SRealFlowOptions& options)
        : shader(program), decomposer(text, program.listing, options)
    {
        EXPECT_EQ(1u, GHAL3D::CGen4KernelFunctionList::Create(kerneltest::Platform(options.core),
                                                              shader.Get(), GHAL3D::SKernelCompilerControls{},
                                                              &decomposer, list));
    }
    ~SRealFlowFunctionList() { GHAL3D::CGen4KernelFunctionList::Delete(list); }
    SRealFlowFunctionList(const SRealFlowFunctionList&) = delete;
    SRealFlowFunctionList& operator=(const SRealFlowFunctionList&) = delete;

    CRandomProgramShader shader;
    CRealFlowDecomposer decomposer;
    GHAL3D::CGen4KernelFunctionList* list = nullptr;
};

// Options for a core: the stack pointer and base in registers 24 and 25, which the random programs
// leave free (they use r0-r23 and, for flags, 30-41).
inline SRealFlowOptions RealFlowFor(uint32_t core)
{
    SRealFlowOptions options;
    options.core = core;
    options.stackPointer = 24;
    options.stackBase = 25;
    return options;
}

// The list of a random program for a core: core 3 keeps the stand-in branches, cores 7 and 8 take their
// real families (the program should then be made with `realFlow`), with `RealFlowFor(core)` unless
// other options are given.
struct SCoreFunctionList
{
    SCoreFunctionList(uint32_t core, const CLIRText& text, const SRandomProgram& program,
                      const SRealFlowOptions* options = nullptr)
    {
        if (core == 3)
        {
            standIns = std::make_unique<STestFunctionList>(text, program);
            list = standIns->list;
            decomposer = &standIns->decomposer;
        }
        else
        {
            real = std::make_unique<SRealFlowFunctionList>(text, program,
                                                           options != nullptr ? *options : RealFlowFor(core));
            list = real->list;
            decomposer = &real->decomposer;
        }
    }

    std::unique_ptr<STestFunctionList> standIns;
    std::unique_ptr<SRealFlowFunctionList> real;
    GHAL3D::CGen4KernelFunctionList* list = nullptr;
    CTestDecomposer* decomposer = nullptr;
};

} // namespace lirtest

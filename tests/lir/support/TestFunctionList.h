// A kernel-function list made from a listing with "func N:" sections and the call graph of a program
// (SRandomProgram: function count, callees, call sites), through its own test decomposer (lists made
// by one decomposer share their instructions).
#pragma once

#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/RandomLIRProgram.h"
#include "tests/lir/support/TestDecomposer.h"

#include <gtest/gtest.h>

namespace lirtest
{

struct STestFunctionList
{
    STestFunctionList(const CLIRText& text, const SRandomProgram& program)
        : shader(program), decomposer(text, program.listing)
    {
        EXPECT_EQ(1u, GHAL3D::CGen4KernelFunctionList::Create(kerneltest::Platform(text.RenderCore()), shader.Get(),
                                                              GHAL3D::SKernelCompilerControls{}, &decomposer, list));
    }
    ~STestFunctionList() { GHAL3D::CGen4KernelFunctionList::Delete(list); }
    STestFunctionList(const STestFunctionList&) = delete;
    STestFunctionList& operator=(const STestFunctionList&) = delete;

    GHAL3D::CGen4KernelFunction& Function(unsigned int k) const { return *list->m_Functions.GetElement(k); }
    GHAL3D::CGen4LIRControlFlowGraph& Graph(unsigned int k) const { return *Function(k).m_pGraph; }

    CRandomProgramShader shader;
    CTestDecomposer decomposer;
    GHAL3D::CGen4KernelFunctionList* list = nullptr;
};

// A program of the given listing: `functions` functions, function 0 calling every other one, and the
// call-site count of each.
inline SRandomProgram Program(const std::string& listing, std::vector<unsigned int> callSites)
{
    SRandomProgram program;
    program.listing = listing;
    program.functions = static_cast<unsigned int>(callSites.size());
    program.callees.assign(program.functions, {});
    for (unsigned int f = 1; f < program.functions; ++f)
    {
        program.callees[0].push_back(f);
    }
    program.callSites = callSites;
    return program;
}

} // namespace lirtest

// A kernel-function list made from a listing with "func N:" sections and the call graph of a program
// (SRandomProgram: function count, callees, call sites), through its own test decomposer (lists made
// by one decomposer share their instructions).
#pragma once

#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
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

// Steps 2 to 5 of the pass driver: dominance, dataflow on virtual registers, SSA construction and (with
// `refresh`) the dataflow refresh over the values.
inline void DriverThroughSSA(GHAL3D::CGen4KernelFunctionList& list, GHAL3D::CGen4SSAMappingTable& table,
                             GHAL3D::CGen4ShaderSymbolTable& symbols, bool refresh = true)
{
    unsigned int instructions = 0;
    for (unsigned int k = list.m_Functions.GetUsedExtent(); k-- > 0;)
    {
        GHAL3D::CGen4KernelFunction* f = list.m_Functions.GetElement(k);
        ASSERT_EQ(1u, f->m_pGraph->ComputeDominance());
        ASSERT_EQ(1u, f->m_pGraph->ComputeReverseDominance());
        ASSERT_EQ(1u, f->m_pGraph->ComputeDominanceFrontiers());
        instructions += f->m_pInstructions->GetInstructionCount();
    }
    const unsigned int n = symbols.GetRegisterCount();
    ASSERT_EQ(1u, list.ComputeKillSets(n));
    ASSERT_EQ(1u, list.ComputeLivenessSets(n, false, false));
    ASSERT_EQ(1u, list.RemoveDeadInstructions());
    ASSERT_EQ(1u, list.InsertInitInstructions(symbols.m_FixedRegisterCount, 0));
    ASSERT_EQ(1u, list.ComputeDefUseSets(n));
    ASSERT_EQ(1u, table.CreateRegInstMapping(instructions));
    ASSERT_EQ(1u, list.VirtualRegistersToValues(8, n, &symbols, &table));
    if (!refresh)
    {
        return;
    }
    const unsigned int values = symbols.GetValueCount();
    ASSERT_EQ(1u, list.ComputeKillSets(values));
    ASSERT_EQ(1u, list.ComputeLivenessSets(values, false, false));
    ASSERT_EQ(1u, list.ComputeDefUseSets(values));
    ASSERT_EQ(1u, list.RemoveDeadInstructions());
}

// A shader of stage type 3 (hull), which needs no end-of-thread instruction, for passes that refuse
// lists without one otherwise.
struct SHullStage
{
    SHullStage() : shader(new GHAL3D::CShader(GHAL3D::SHADER_VERSION_3, GHAL3D::SHADER_TYPE_HULL)) { shader->AddRef(); }
    ~SHullStage() { shader->Release(); }
    SHullStage(const SHullStage&) = delete;
    SHullStage& operator=(const SHullStage&) = delete;
    GHAL3D::CShader* shader;
};

} // namespace lirtest

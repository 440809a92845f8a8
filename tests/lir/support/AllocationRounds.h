// The register allocator's rounds as the pass driver runs them, for the tests until the driver
// exists: live ranges from the values, then rounds of graph building with coalescing, renaming to
// live ranges, liveness, spill costs, simplify and select under a growing GRF budget, and either
// renaming to registers (with the spill clean-up after spill rounds) or spill code and another round
// over fresh identity sets without coalescing. The rounds end on a failed status and are capped.
#pragma once

#include "GHAL3D/decomposer/Gen4ShaderDecomposer.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/regalloc/InterferenceGraph.h"

#include <functional>
#include <string>
#include <vector>

namespace lirtest
{

struct SAllocationSettings
{
    unsigned int maximumGrf = 128;
    unsigned int granule = 16;
    unsigned int flagRegisters = 2;
    bool spillingAllowed = true;
    unsigned int roundCap = 24;
};

struct SAllocationOutcome
{
    GHAL3D::RETVAL status = GHAL3D::RETVAL_SUCCESS;
    bool spillFlag = false;
    unsigned int grfCount = 0;
    unsigned int flagCount = 0;
    unsigned int pressure = 0;
    unsigned int spillRounds = 0;
    bool capped = false;
    // The step whose status ended the rounds ("" when they ended in success).
    std::string failedStep;
    // Every GRF budget simplify and select ran with, in order, over all rounds.
    std::vector<unsigned int> budgets;
};

// What a successful select leaves, before the operands are renamed to registers: the graph, the
// colours of every live range and the end-of-thread payload list; the operands still hold live ranges.
struct SSelectView
{
    const GHAL3D::CGen4KernelFunctionList& list;
    const GHAL3D::CGen4LIRInterferenceGraph& graph;
    const GHAL3D::CLIRColorArray& colours;
    const GHAL3D::CLIRColorArray& payloads;
    unsigned int budget;
};

// Runs the live-range numbering and the rounds on a list whose dataflow over values is fresh (the
// driver's steps 27 and 28). `onColoured` sees every select that coloured everything.
SAllocationOutcome RunAllocationRounds(GHAL3D::CGen4KernelFunctionList& list, GHAL3D::CGen4ShaderDecomposer& decomposer,
                                       GHAL3D::CGen4ShaderSymbolTable& symbols, const SAllocationSettings& settings,
                                       const std::function<void(const SSelectView&)>& onColoured = {});

// The first GRF budget of a round: the pressure raised to the granule and the fixed registers,
// rounded up to the granule, at most the maximum.
unsigned int FirstGrfBudget(unsigned int pressure, unsigned int fixed, unsigned int granule, unsigned int maximum);

} // namespace lirtest

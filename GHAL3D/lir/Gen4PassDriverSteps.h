// What the pass driver tells of its run, and the small rules of its allocation rounds that stand on
// their own. The driver reports every step it runs to an optional recorder (tests set one; the
// plug-in leaves it null). The GRF budget rules: a round starts from the register pressure, raised
// to at least one granule and to the fixed registers and rounded up to whole granules, at most the
// maximum; every colouring that needs more registers raises it by one granule, and a colouring that
// needs more at the maximum sets the spill flag. Implementation: Gen4PassDriverSteps.cpp.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Array.h"
#include "kstd/SparseSet.h"

#include <stdint.h>

namespace GHAL3D
{

// The driver's steps in its order (values are the positions in that order); round steps from 101.
enum GEN4_PASS_DRIVER_STEP : uint32_t
{
    GEN4_DRIVER_STEP_DOMINANCE = 2,
    GEN4_DRIVER_STEP_REGISTER_DATAFLOW = 3,
    GEN4_DRIVER_STEP_SSA_CONSTRUCTION = 4,
    GEN4_DRIVER_STEP_SSA_REFRESH = 5,
    GEN4_DRIVER_STEP_FIRST_COPY_PROPAGATION = 6,
    GEN4_DRIVER_STEP_SCALAR_DETECTION = 7,
    GEN4_DRIVER_STEP_SIMD_REDUCTION = 8,
    GEN4_DRIVER_STEP_INDIRECT_CB_LOADS = 9,
    GEN4_DRIVER_STEP_SUBROUTINES = 10,
    GEN4_DRIVER_STEP_PATTERN_REPLACE = 11,
    GEN4_DRIVER_STEP_FIRST_CB_MERGING = 12,
    GEN4_DRIVER_STEP_FIRST_REPLICATES = 13,
    GEN4_DRIVER_STEP_CONSTANT_FOLDING = 14,
    GEN4_DRIVER_STEP_SECOND_COPY_PROPAGATION = 15,
    GEN4_DRIVER_STEP_VALUE_NUMBERING = 16,
    GEN4_DRIVER_STEP_FLOAT_MOVES = 17,
    GEN4_DRIVER_STEP_SECOND_CB_MERGING = 18,
    GEN4_DRIVER_STEP_SECOND_REPLICATES = 19,
    GEN4_DRIVER_STEP_PEEPHOLE = 20,
    GEN4_DRIVER_STEP_LOAD_BUFFER_MERGING = 21,
    GEN4_DRIVER_STEP_REORDERING_REFRESH = 22,
    GEN4_DRIVER_STEP_REORDERING = 23,
    GEN4_DRIVER_STEP_LOOP_INVARIANT_MOTION = 24,
    GEN4_DRIVER_STEP_MRF_ALLOCATION = 25,
    GEN4_DRIVER_STEP_ALLOCATION_REFRESH = 26,
    GEN4_DRIVER_STEP_LIVE_RANGES = 27,
    GEN4_DRIVER_STEP_ALLOCATION_ROUNDS = 28,
    GEN4_DRIVER_STEP_ATOMICS = 29,

    GEN4_DRIVER_ROUND_RELABEL = 101, // rounds after a spill round only
    GEN4_DRIVER_ROUND_CREATE_GRAPH = 102,
    GEN4_DRIVER_ROUND_ALIGNMENT_RESTRICTIONS = 103,
    GEN4_DRIVER_ROUND_BUILD_COALESCE = 104,
    GEN4_DRIVER_ROUND_RENAME_LIVE_RANGES = 105,
    GEN4_DRIVER_ROUND_LIVENESS = 106,
    GEN4_DRIVER_ROUND_SPILL_COSTS = 107,
    GEN4_DRIVER_ROUND_COLOURING = 108, // once per budget tried
    GEN4_DRIVER_ROUND_RENAME_REGISTERS = 109,
    GEN4_DRIVER_ROUND_SPILL_CODE_CLEANUP = 110,
    GEN4_DRIVER_ROUND_SPILL_CODE = 111,
    GEN4_DRIVER_ROUND_DELETE_GRAPH = 112,
};

// The list-level optimisation passes, as the recorder hears of their visits.
enum GEN4_LIR_PASS : uint32_t
{
    GEN4_LIR_PASS_COPY_PROPAGATION = 1,
    GEN4_LIR_PASS_INDIRECT_CB_LOADS = 2,
    GEN4_LIR_PASS_PATTERN_REPLACE = 3,
    GEN4_LIR_PASS_CONSTANT_FOLDING = 4,
    GEN4_LIR_PASS_VALUE_NUMBERING = 5,
    GEN4_LIR_PASS_FLOAT_MOVES = 6,
    GEN4_LIR_PASS_PEEPHOLE = 7,
    GEN4_LIR_PASS_LOAD_BUFFER_MERGING = 8,
    GEN4_LIR_PASS_REORDERING = 9,
    GEN4_LIR_PASS_LOOP_INVARIANT_MOTION = 10,
};

// The step's name ("dominance", "colouring", ...); "unknown step" for any other value.
const char* Gen4PassDriverStepName(GEN4_PASS_DRIVER_STEP step);

class CGen4PassDriverStepRecorder
{
public:
    virtual ~CGen4PassDriverStepRecorder() {}
    // One call as each step starts. `detail`: the budget of a colouring attempt, the round (from 0)
    // of the other round steps, 0 for the driver's own steps.
    virtual void Step(GEN4_PASS_DRIVER_STEP step, uint32_t detail) = 0;
    // One call after a list-level pass handed function `function` (its array position) to the graph
    // or function level, with that level's result; the pass goes on with the answer. A test may answer
    // a failure to stand for a function that fails.
    virtual RETVAL Visit(GEN4_LIR_PASS, unsigned int, RETVAL result) { return result; }
};

// The first budget of a round (a granule of 0 counts as 1).
uint32_t Gen4FirstGrfBudget(uint32_t pressure, uint32_t fixedRegisters, uint32_t granule, uint32_t maxGrfCount);
// The budget after one that was too small: a granule more, at most the maximum.
uint32_t Gen4NextGrfBudget(uint32_t budget, uint32_t granule, uint32_t maxGrfCount);
// The GRF count of a coloured round: the register end (one past the last register used), at least the
// fixed registers and one granule, rounded up to whole granules; not limited to the maximum.
uint32_t Gen4AllocatedGrfCount(uint32_t registerEnd, uint32_t fixedRegisters, uint32_t granule);

// The colouring of one round over growing budgets. `colour(budget, needsMoreRegisters&, spillNeeded&)`
// is called with both flags cleared and returns its status. The GRF count out follows the budget;
// a colouring that needs more registers at the maximum sets the spill flag and ends the loop, as does
// a failed status or a colouring that needs no more registers. Returns the last status.
template <class Colour>
RETVAL Gen4ColourOverBudgets(uint32_t pressure, uint32_t fixedRegisters, uint32_t granule, uint32_t maxGrfCount,
                             uint32_t& grfCount, bool& spillFlag, bool& needsMoreRegisters, bool& spillNeeded,
                             Colour colour)
{
    uint32_t budget = Gen4FirstGrfBudget(pressure, fixedRegisters, granule, maxGrfCount);
    grfCount = budget;
    for (;;)
    {
        needsMoreRegisters = false;
        spillNeeded = false;
        const RETVAL result = colour(budget, needsMoreRegisters, spillNeeded);
        if (!needsMoreRegisters)
        {
            return result;
        }
        if (budget >= maxGrfCount)
        {
            spillFlag = true;
            return result;
        }
        budget = Gen4NextGrfBudget(budget, granule, maxGrfCount);
        grfCount = budget;
        if (Failed(result))
        {
            return result;
        }
    }
}

// Whether spilling the set can change anything: true when one of its live ranges may be spilled (a
// live range outside the no-spill array counts as spillable). Rounds whose spill set holds only
// no-spill ranges would repeat forever.
bool Gen4SpillSetHasSpillableRange(const kSTD::CSparseSet<CAllocator>& spillSet,
                                   const kSTD::CArray<bool, CAllocator>& noSpill);

class CGen4LIRInterferenceGraph;

// For a spill set of no-spill ranges only (a short value needing a block of registers, such as the
// ten of an arc function, under high pressure): the spill set becomes the cheapest spillable values
// interfering with them, as many registers as the ranges take (live ranges below `fixed` never).
// False when there is none.
bool Gen4SpillNeighboursOfUnspillable(kSTD::CSparseSet<CAllocator>& spillSet,
                                      const kSTD::CArray<bool, CAllocator>& noSpill,
                                      const kSTD::CArray<float, CAllocator>& costs,
                                      const CGen4LIRInterferenceGraph& graph, uint32_t fixed);

// The pass driver's limit on allocation rounds (spill rounds + 1); a run that reaches it ends with 2.
constexpr unsigned int kGen4MaxAllocationRounds = 100;

} // namespace GHAL3D

// Pass-driver step names, GRF budgets and the spill-set progress check.
#include "GHAL3D/lir/Gen4PassDriverSteps.h"

#include "GHAL3D/lir/regalloc/InterferenceGraph.h"

#include <algorithm>
#include <vector>

namespace GHAL3D
{

// Gives the pass driver its step names, its GRF arithmetic and its way out when a spill set cannot
// make progress. The budget functions work in whole granules: one picks a starting budget from the
// pressure, one raises it, and one turns the highest register used into the count to report. The
// two spill-set functions are used in order: the first asks whether anything in the set may be
// spilled, and only if not does the second swap the set for cheap neighbors.
const char* Gen4PassDriverStepName(GEN4_PASS_DRIVER_STEP step)
{
    switch (step)
    {
    case GEN4_DRIVER_STEP_DOMINANCE: return "dominance";
    case GEN4_DRIVER_STEP_REGISTER_DATAFLOW: return "register dataflow";
    case GEN4_DRIVER_STEP_SSA_CONSTRUCTION: return "SSA construction";
    case GEN4_DRIVER_STEP_SSA_REFRESH: return "SSA refresh";
    case GEN4_DRIVER_STEP_FIRST_COPY_PROPAGATION: return "first copy propagation";
    case GEN4_DRIVER_STEP_SCALAR_DETECTION: return "scalar detection";
    case GEN4_DRIVER_STEP_SIMD_REDUCTION: return "SIMD reduction";
    case GEN4_DRIVER_STEP_INDIRECT_CB_LOADS: return "indirect constant-buffer loads";
    case GEN4_DRIVER_STEP_SUBROUTINES: return "subroutines";
    case GEN4_DRIVER_STEP_PATTERN_REPLACE: return "pattern replace";
    case GEN4_DRIVER_STEP_FIRST_CB_MERGING: return "first constant-buffer merging";
    case GEN4_DRIVER_STEP_FIRST_REPLICATES: return "first replicates";
    case GEN4_DRIVER_STEP_CONSTANT_FOLDING: return "constant folding";
    case GEN4_DRIVER_STEP_SECOND_COPY_PROPAGATION: return "second copy propagation";
    case GEN4_DRIVER_STEP_VALUE_NUMBERING: return "value numbering";
    case GEN4_DRIVER_STEP_FLOAT_MOVES: return "float moves";
    case GEN4_DRIVER_STEP_SECOND_CB_MERGING: return "second constant-buffer merging";
    case GEN4_DRIVER_STEP_SECOND_REPLICATES: return "second replicates";
    case GEN4_DRIVER_STEP_PEEPHOLE: return "peephole";
    case GEN4_DRIVER_STEP_LOAD_BUFFER_MERGING: return "load-buffer merging";
    case GEN4_DRIVER_STEP_REORDERING_REFRESH: return "refresh before reordering";
    case GEN4_DRIVER_STEP_REORDERING: return "reordering";
    case GEN4_DRIVER_STEP_LOOP_INVARIANT_MOTION: return "loop-invariant motion";
    case GEN4_DRIVER_STEP_MRF_ALLOCATION: return "message registers";
    case GEN4_DRIVER_STEP_ALLOCATION_REFRESH: return "refresh before allocation";
    case GEN4_DRIVER_STEP_LIVE_RANGES: return "live ranges";
    case GEN4_DRIVER_STEP_ALLOCATION_ROUNDS: return "allocation rounds";
    case GEN4_DRIVER_STEP_ATOMICS: return "atomics";
    case GEN4_DRIVER_ROUND_RELABEL: return "relabel";
    case GEN4_DRIVER_ROUND_CREATE_GRAPH: return "interference graph";
    case GEN4_DRIVER_ROUND_ALIGNMENT_RESTRICTIONS: return "alignment restrictions";
    case GEN4_DRIVER_ROUND_BUILD_COALESCE: return "build and coalesce";
    case GEN4_DRIVER_ROUND_RENAME_LIVE_RANGES: return "rename with live ranges";
    case GEN4_DRIVER_ROUND_LIVENESS: return "round liveness";
    case GEN4_DRIVER_ROUND_SPILL_COSTS: return "spill costs";
    case GEN4_DRIVER_ROUND_COLOURING: return "colouring";
    case GEN4_DRIVER_ROUND_RENAME_REGISTERS: return "rename with registers";
    case GEN4_DRIVER_ROUND_SPILL_CODE_CLEANUP: return "spill-code clean-up";
    case GEN4_DRIVER_ROUND_SPILL_CODE: return "spill code";
    case GEN4_DRIVER_ROUND_DELETE_GRAPH: return "delete graph";
    }
    // Reached for a value outside the listed steps. The switch has no default, so a compiler with
    // switch warnings on can point out a step added without a name.
    return "unknown step";
}

namespace
{

// Rounds in 64 bits so that the addition cannot wrap, and treats a granule of 0 as 1. With granule
// 16, 37 becomes 48, while 0xFFFFFFFF would pass 32 bits and gives 0xFFFFFFF0, the largest
// multiple that fits.
uint32_t RoundUp(uint64_t value, uint32_t granule)
{
    const uint64_t g = granule != 0 ? granule : 1;
    const uint64_t rounded = (value + g - 1) / g * g;
    return rounded > 0xFFFFFFFFu ? 0xFFFFFFFFu / static_cast<uint32_t>(g) * static_cast<uint32_t>(g)
                                 : static_cast<uint32_t>(rounded);
}

uint32_t AtLeast(uint32_t value, uint32_t floor)
{
    return value < floor ? floor : value;
}

} // namespace

uint32_t Gen4FirstGrfBudget(uint32_t pressure, uint32_t fixedRegisters, uint32_t granule, uint32_t maxGrfCount)
{
    // At least one granule and at least the fixed registers, even for zero pressure. Pressure 37
    // with granule 16 gives 48 under a maximum of 128, but 40 under a maximum of 40: the cap wins
    // over the rounding.
    const uint32_t budget = RoundUp(AtLeast(AtLeast(pressure, granule), fixedRegisters), granule);
    return budget < maxGrfCount ? budget : maxGrfCount;
}

uint32_t Gen4NextGrfBudget(uint32_t budget, uint32_t granule, uint32_t maxGrfCount)
{
    // Steps by one granule and stops at the maximum: from 120 with granule 16 and maximum 128 the
    // result is 128. At the maximum it returns the same budget again, so a caller's loop must end
    // there by itself.
    const uint64_t next = static_cast<uint64_t>(budget) + (granule != 0 ? granule : 1);
    return next < maxGrfCount ? static_cast<uint32_t>(next) : maxGrfCount;
}

uint32_t Gen4AllocatedGrfCount(uint32_t registerEnd, uint32_t fixedRegisters, uint32_t granule)
{
    // Not capped by a maximum, unlike the budgets above.
    return RoundUp(AtLeast(AtLeast(registerEnd, fixedRegisters), granule), granule);
}

bool Gen4SpillSetHasSpillableRange(const kSTD::CSparseSet<CAllocator>& spillSet,
                                   const kSTD::CArray<bool, CAllocator>& noSpill)
{
    // An empty set gives false. noSpill needs an entry for every member of the set.
    const uint32_t* dense = spillSet.GetDense();
    for (uint32_t k = 0; k < spillSet.GetCount(); ++k)
    {
        if (!noSpill.GetElement(dense[k]))
        {
            return true;
        }
    }
    return false;
}

bool Gen4SpillNeighboursOfUnspillable(kSTD::CSparseSet<CAllocator>& spillSet,
                                      const kSTD::CArray<bool, CAllocator>& noSpill,
                                      const kSTD::CArray<float, CAllocator>& costs,
                                      const CGen4LIRInterferenceGraph& graph, uint32_t fixed)
{
    // Registers past the end of the arrays count as spillable and as costing nothing.
    const auto spillable = [&](uint32_t v) { return v >= noSpill.GetUsedExtent() || !noSpill.GetElement(v); };
    const auto cost = [&](uint32_t v) { return v < costs.GetUsedExtent() ? costs.GetElement(v) : 0.0f; };
    // (cost, head, size) of every spillable value meeting a register of the set.
    std::vector<uint32_t> heads;
    // Counts the members of the set, one register each: this is how much room the neighbors have
    // to give up.
    unsigned int needed = 0;
    const uint32_t* dense = spillSet.GetDense();
    for (uint32_t k = 0; k < spillSet.GetCount(); ++k)
    {
        const CGen4LIRInterferenceGraphNode* part = graph.GetNode(dense[k]);
        ++needed;
        for (uint32_t e = 0; part != nullptr && e < part->m_AdjacencyCount; ++e)
        {
            const CGen4LIRInterferenceGraphNode* neighbour = graph.GetNode(part->m_pAdjacency[e].Neighbour);
            // A value of several registers is handled through its head, which stands for the
            // registers from h to h + m_Size - 1.
            const uint32_t h = neighbour != nullptr ? neighbour->m_Head : 0xFFFFFFFFu;
            const CGen4LIRInterferenceGraphNode* head = graph.GetNode(h);
            // Passes over fixed registers, values already in the set and nodes that are not GRF,
            // since spilling those would not free the room wanted.
            if (head == nullptr || h < fixed || spillSet.Contains(h) || head->m_Kind != IG_NODE_KIND_GRF)
            {
                continue;
            }
            // One register that must not spill rules out the whole value, as its registers are
            // spilled together. A size of 0 is read as 1.
            bool all = true;
            for (uint32_t r = 0; r < (head->m_Size != 0 ? head->m_Size : 1u) && all; ++r)
            {
                all = spillable(h + r);
            }
            // Several members can meet the same neighbor, so a head is listed only once.
            if (all && std::find(heads.begin(), heads.end(), h) == heads.end())
            {
                heads.push_back(h);
            }
        }
    }
    // On this path the caller's set is left as it was.
    if (heads.empty())
    {
        return false;
    }
    // Cheapest first; the stable sort keeps equal costs in the order they were found, so the
    // choice is repeatable.
    std::stable_sort(heads.begin(), heads.end(), [&](uint32_t a, uint32_t b) { return cost(a) < cost(b); });
    // Cleared only after the search, which reads the set through `dense` and Contains.
    spillSet.Clear();
    unsigned int freed = 0;
    // Takes whole values until enough registers are freed. With 3 needed and sizes 1, 2 and 4 in
    // cost order, the first two are taken and the third stays.
    for (size_t i = 0; i < heads.size() && freed < needed; ++i)
    {
        const uint32_t s = graph.GetNode(heads[i])->m_Size != 0 ? graph.GetNode(heads[i])->m_Size : 1u;
        for (uint32_t r = 0; r < s; ++r)
        {
            // A register beyond the set's capacity ends the choice, and what was inserted up to
            // then decides the result.
            if (heads[i] + r >= spillSet.GetCapacity())
            {
                return spillSet.GetCount() != 0;
            }
            spillSet.Insert(heads[i] + r);
        }
        freed += s;
    }
    return spillSet.GetCount() != 0;
}

} // namespace GHAL3D

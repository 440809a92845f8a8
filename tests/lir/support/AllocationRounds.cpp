// The allocation rounds of the pass driver, step by step.
#include "tests/lir/support/AllocationRounds.h"

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"

using namespace GHAL3D;

namespace lirtest
{

unsigned int FirstGrfBudget(unsigned int pressure, unsigned int fixed, unsigned int granule, unsigned int maximum)
{
    unsigned int budget = pressure > granule ? pressure : granule;
    budget = budget > fixed ? budget : fixed;
    budget = (budget + granule - 1) / granule * granule;
    return budget < maximum ? budget : maximum;
}

namespace
{

bool Sized(kSTD::CArray<unsigned int, CAllocator>& a, unsigned int n, unsigned int value)
{
    for (unsigned int k = 0; k < n; ++k)
    {
        if (!a.SetElement(k, value))
        {
            return false;
        }
    }
    return true;
}

} // namespace

SAllocationOutcome RunAllocationRounds(CGen4KernelFunctionList& list, CGen4ShaderDecomposer& decomposer,
                                       CGen4ShaderSymbolTable& symbols, const SAllocationSettings& settings,
                                       const std::function<void(const SSelectView&)>& onColoured)
{
    SAllocationOutcome out;
    RETVAL& status = out.status;
    const unsigned int fixed = symbols.m_FixedRegisterCount;

    // Live ranges from the values, as the pass driver makes them.
    status = list.SeparateValueBlocks(&symbols, decomposer.GetExecutionSize());
    if (Failed(status))
    {
        out.failedStep = "separating value blocks";
        return out;
    }
    unsigned int setCount = symbols.GetValueCount();
    CLIRDisjointSet* sets = CLIRDisjointSet::CreateForest(setCount);
    if (sets == nullptr)
    {
        status = RETVAL_OUT_OF_MEMORY;
        return out;
    }
    symbols.m_LiveRangeCounter = 0;
    status = list.Renumber(&symbols, sets);
    const auto note = [&](const char* step) {
        if (Failed(status) && out.failedStep.empty())
        {
            out.failedStep = step;
        }
    };
    note("renumbering");

    unsigned int previousCount = 0;
    for (;;)
    {
        if (Failed(status))
        {
            break;
        }
        if (out.spillRounds != 0)
        {
            // Identity sets over the live ranges of the last round; no coalescing any more.
            setCount = previousCount;
            sets = CLIRDisjointSet::CreateForest(setCount);
            if (sets == nullptr)
            {
                status = RETVAL_OUT_OF_MEMORY;
                break;
            }
            while (symbols.m_LiveRangeCounter < previousCount)
            {
                sets[symbols.m_LiveRangeCounter].SetValue(symbols.m_LiveRangeCounter);
                ++symbols.m_LiveRangeCounter;
            }
            // Fills and flag homes are new definitions: a callee's must be known at its calls.
            status = list.ComputeKillSets(previousCount);
            if (Succeeded(status))
            {
                status = list.ComputeLivenessSets(previousCount, true, false);
            }
            if (Succeeded(status))
            {
                status = list.ComputeDefUseSets(previousCount);
            }
            list.m_Controls.Flags[1] &= static_cast<uint8_t>(~0x07u);
            note("dataflow after spilling");
            if (Failed(status))
            {
                break;
            }
        }
        const unsigned int count = symbols.m_LiveRangeCounter;
        CGen4LIRInterferenceGraph* graph = nullptr;
        status = CGen4LIRInterferenceGraph::Create(list.m_Platform, count, graph);
        if (Succeeded(status))
        {
            status = list.BuildCoalesce(&symbols, sets, graph, false, false);
        }
        note("graph building");
        CLIRColorArray payloads;
        if (Succeeded(status))
        {
            status = list.RenameWithLiveRanges(count, sets, payloads, setCount);
            if (list.m_Platform.RenderCore != GFXCORE_GEN7)
            {
                payloads.Delete();
            }
        }
        note("renaming to live ranges");
        CLIRDisjointSet::DeleteForest(sets);
        sets = nullptr;
        if (Succeeded(status))
        {
            status = list.ComputeLivenessSets(count, true, false);
        }
        if (Succeeded(status) && list.m_pShader != nullptr && list.m_pShader->GetStage() != SHADER_TYPE_PIXEL)
        {
            status = list.RemoveDeadInstructions();
        }

        kSTD::CArray<float, CAllocator> costs;
        CLIRBoolArray noSpill;
        CLIRColorArray colours;
        CLIRSparseSet spilled(count);
        for (unsigned int k = 0; k < count && Succeeded(status); ++k)
        {
            if (!costs.SetElement(k, 0.0f) || !noSpill.SetElement(k, false))
            {
                status = RETVAL_OUT_OF_MEMORY;
            }
        }
        if (Succeeded(status) && (!Sized(colours, count, 0) || spilled.GetCapacity() != count))
        {
            status = RETVAL_OUT_OF_MEMORY;
        }
        unsigned int registerEnd = 0;
        unsigned int pressure = 0;
        if (Succeeded(status))
        {
            status = list.SpillCosts(costs, noSpill, &pressure);
        }
        note("spill costs");

        bool grfSpill = false;
        bool flagSpill = false;
        if (Succeeded(status))
        {
            out.flagCount = settings.flagRegisters;
            unsigned int budget = FirstGrfBudget(pressure, fixed, settings.granule, settings.maximumGrf);
            out.grfCount = budget;
            for (;;)
            {
                spilled.Clear();
                grfSpill = false;
                flagSpill = false;
                out.budgets.push_back(budget);
                const bool rotate = (list.m_Controls.Flags[2] & 0x08) != 0;
                status = list.SimplifySelect(&symbols, budget, settings.flagRegisters, costs, noSpill, payloads,
                                             colours, spilled, grfSpill, flagSpill, graph, registerEnd, rotate,
                                             list.m_Controls.Value);
                note("simplify and select");
                if (Succeeded(status) && !grfSpill && !flagSpill && onColoured)
                {
                    onColoured(SSelectView{list, *graph, colours, payloads, budget});
                }
                if (!grfSpill || flagSpill)
                {
                    break;
                }
                if (budget == settings.maximumGrf)
                {
                    out.spillFlag = true;
                    break;
                }
                budget = budget + settings.granule < settings.maximumGrf ? budget + settings.granule
                                                                          : settings.maximumGrf;
                out.grfCount = budget;
                if (Failed(status))
                {
                    break;
                }
            }
        }
        const bool spilling = grfSpill || flagSpill;
        if (!spilling && Succeeded(status))
        {
            status = list.RenameWithRegisters(colours);
            registerEnd = registerEnd > fixed ? registerEnd : fixed;
            out.pressure = pressure > fixed ? pressure : fixed;
            const unsigned int end = registerEnd > settings.granule ? registerEnd : settings.granule;
            out.grfCount = (end + settings.granule - 1) / settings.granule * settings.granule;
            if (Succeeded(status) && out.spillRounds != 0)
            {
                status = list.SpillCodeCleanup(&decomposer, settings.flagRegisters, settings.maximumGrf);
            }
            note("renaming to registers and clean-up");
        }
        const bool goOn = spilling && !(out.spillFlag && !settings.spillingAllowed);
        if (goOn && Succeeded(status))
        {
            status = list.SpillCode(&decomposer, &symbols, graph, spilled, &noSpill);
            note("spill code");
        }
        CGen4LIRInterferenceGraph::Delete(graph);
        if (!goOn || Failed(status))
        {
            break;
        }
        if (out.spillRounds + 1 >= settings.roundCap)
        {
            out.capped = true;
            status = RETVAL_FAILURE;
            note("round cap");
            break;
        }
        previousCount = symbols.m_LiveRangeCounter;
        symbols.Reset();
        ++out.spillRounds;
    }
    CLIRDisjointSet::DeleteForest(sets);
    return out;
}

} // namespace lirtest

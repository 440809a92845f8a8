// The back end's pass driver: from virtual registers to values, through the optimisation passes the
// compiler controls switch on, to GRF and flag registers.
#include "GHAL3D/lir/Gen4LIRDecomposerInterface.h"
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4KernelFunctionWalk.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "GHAL3D/lir/regalloc/InterferenceGraph.h"

namespace GHAL3D
{

namespace
{

// Drives a shader from virtual registers to colored GRF and flag registers. The driver makes one
// run object, and nearly all the work goes through its Step, which skips every later body once one
// has failed; bodies act on the kernel function list and share one SSA mapping table. Dataflow is
// recomputed between passes because rewriting outdates the sets. The SSA passes come first, then
// live ranges, then allocation rounds that build a graph, color it and either write the registers
// or add spill code and go round again. The table, the forest and each graph are freed on failure
// paths too.
bool ControlSet(const SKernelCompilerControls& controls, unsigned int byte, uint8_t mask)
{
    return (controls.Flags[byte] & mask) != 0;
}

// The instructions in the blocks of every function's graph.
unsigned int CountBlockInstructions(const CGen4KernelFunctionList& list)
{
    unsigned int total = 0;
    for (unsigned int k = 0; k < list.m_Functions.GetUsedExtent(); ++k)
    {
        const CGen4KernelFunction* function = list.m_Functions.GetElement(k);
        // A null function or one without a graph adds nothing: the null test sits in the inner
        // loop's condition, so the walk goes on to the next function.
        const CGen4LIRControlFlowGraph* graph = function != nullptr ? function->m_pGraph : nullptr;
        for (unsigned int b = 0; graph != nullptr && b < graph->GetBlockCount(); ++b)
        {
            const CGen4LIRBasicBlock* block = graph->GetBlock(b);
            total += block != nullptr ? block->GetInstructionCount() : 0;
        }
    }
    return total;
}

// One run of the driver: its status, the counts it reads and the working objects.
class CPassDriverRun
{
public:
    // Takes no ownership. The decomposer and symbols must be non-null, which the driver checks
    // before it builds the run.
    CPassDriverRun(CGen4KernelFunctionList& list, CGen4LIRDecomposerInterface* decomposer,
                   CGen4ShaderSymbolTable* symbols)
        : m_List(list), m_pDecomposer(decomposer), m_pSymbols(symbols)
    {
    }

    unsigned int Fixed() const { return m_pSymbols->m_FixedRegisterCount; }
    // Asked afresh at each use, since passes create values. A count kept from before a pass could
    // be too small for the sets computed after it.
    unsigned int Values() const { return m_pSymbols->GetValueCount(); }
    bool Ok() const { return Succeeded(m_Status); }

    // `body` runs when the status holds; its result becomes the status.
    template <class Body>
    void Step(GEN4_PASS_DRIVER_STEP step, Body body, uint32_t detail = 0)
    {
        // Bodies run at once, not later, so code after a Step call can test what the body changed.
        // After a failure nothing more is reported or run, and the first failing status is the one
        // that stays.
        if (Ok())
        {
            m_List.ReportStep(step, detail);
            m_Status = body();
        }
    }

    // Runs a pass over the functions through ForEachKernelFunction. One without a graph counts as
    // success, so passes can use f.m_pGraph without a test.
    template <class Pass>
    RETVAL PerFunction(bool lastFirst, Pass pass)
    {
        return ForEachKernelFunction(m_List, lastFirst,
                                     [&](CGen4KernelFunction& f) -> RETVAL
                                     { return f.m_pGraph != nullptr ? pass(f) : RETVAL_SUCCESS; });
    }

    // Kill sets, liveness (with or without channel masks), def-use and dead code in the given order:
    // 'k', 'l', 'm' (masks), 'u', 'd', 'i' (init).
    RETVAL Dataflow(const char* order, unsigned int count)
    {
        // The letters run strictly left to right and stop at the first failure. Every order string
        // in the driver puts 'k' before 'l' or 'm', because liveness is worked out from the kill
        // sets. `count` is the number of registers, values or live ranges that the code uses at
        // that point.
        RETVAL result = RETVAL_SUCCESS;
        for (const char* c = order; *c != '\0' && Succeeded(result); ++c)
        {
            switch (*c)
            {
            case 'k':
                result = m_List.ComputeKillSets(count);
                break;
            case 'l':
                result = m_List.ComputeLivenessSets(count, false, false);
                break;
            case 'm':
                result = m_List.ComputeLivenessSets(count, true, false);
                break;
            case 'u':
                result = m_List.ComputeDefUseSets(count);
                break;
            case 'd':
                result = m_List.RemoveDeadInstructions();
                break;
            case 'i':
                // Takes the fixed register count, not `count`, unlike the other set-building
                // letters.
                result = m_List.InsertInitInstructions(Fixed(), 0);
                break;
            // An unknown letter fails the step instead of being passed over, so a mistyped order
            // string shows up at once.
            default:
                result = RETVAL_FAILURE;
                break;
            }
        }
        return result;
    }

    CGen4KernelFunctionList& m_List;
    CGen4LIRDecomposerInterface* m_pDecomposer;
    CGen4ShaderSymbolTable* m_pSymbols;
    // The driver holds a reference to this and also writes it directly, so both ways of failing
    // stop the later steps.
    RETVAL m_Status = RETVAL_SUCCESS;
};

} // namespace

RETVAL CGen4KernelFunctionList::VirtualRegistersToRegisters(
    CGen4EURegisterAllocator* allocator, bool spillingAllowed, CGen4LIRDecomposerInterface* decomposer,
    CGen4ShaderSymbolTable* symbols, const S3DKernelHardwareCapabilities& capabilities,
    unsigned int maxGrfCount, unsigned int granule, unsigned int flagRegisterCount, bool& spillFlag,
    unsigned int& grfCount, unsigned int& usedFlagRegisterCount, unsigned int& pressure,
    SHADER_TYPE shaderType)
{
    // These returns come before anything is allocated. Past the creation of the table the function
    // has a single exit at the bottom, so that the clean-up there is reached; a new early return
    // would leak the table.
    if (decomposer == nullptr || symbols == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CGen4SSAMappingTable* table = nullptr;
    if (Failed(CGen4SSAMappingTable::Create(table)) || table == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    CPassDriverRun run(*this, decomposer, symbols);
    // An alias, not a copy: an assignment to `status` is what the next Step tests.
    RETVAL& status = run.m_Status;
    const unsigned int executionSize = decomposer->GetExecutionSize();
    // Cleared before any pass sees it, because the allocation rounds read it back to decide
    // whether they may go on.
    spillFlag = false;
    CLIRBitSet phiRegisters;
    // True for pixel and compute kernels of 32 channels or more on Gen7. It is used only when the
    // interference graph is built.
    const bool widePixel = (shaderType == SHADER_TYPE_PIXEL || shaderType == SHADER_TYPE_COMPUTE) &&
                           executionSize >= 32 && m_Platform.RenderCore == GFXCORE_GEN7;
    // A snapshot for choosing the passes. The allocation rounds read m_Controls instead, because
    // the relabel step clears bits there.
    const SKernelCompilerControls controls = m_Controls;
    bool simdReduction = ControlSet(controls, 2, KERNEL_COMPILER_CONTROL2_SIMD_REDUCTION);
    INDIRECTCBOPTIMIZATION_MODE mode = GetIndirectCBOptimizationMode(controls);
    const unsigned int functionCount = CountKernelFunctions(*this);

    // Dominance, the instruction total and whether main loops.
    unsigned int instructions = 0;
    // Goes first because the later passes rely on the dominance data. The same walk adds up the
    // instructions, which size the mapping table during SSA construction.
    run.Step(GEN4_DRIVER_STEP_DOMINANCE,
             [&]() -> RETVAL
             {
                 return run.PerFunction(true,
                                        [&](CGen4KernelFunction& f) -> RETVAL
                                        {
                                            RETVAL result = f.m_pGraph->ComputeDominance();
                                            if (Succeeded(result))
                                            {
                                                result = f.m_pGraph->ComputeReverseDominance();
                                            }
                                            if (Succeeded(result))
                                            {
                                                result = f.m_pGraph->ComputeDominanceFrontiers();
                                            }
                                            instructions += f.m_pInstructions != nullptr
                                                                ? f.m_pInstructions->GetInstructionCount()
                                                                : 0;
                                            return result;
                                        });
             });
    // Asked outside a step, so it runs even after a failure. The answer only gates loop-invariant
    // motion.
    const bool mainLoops = MainFunctionHasLoops();

    // Still counted in virtual registers, as no values exist yet. Def-use comes last so that it
    // describes the code after dead instructions have gone and init instructions have come in.
    run.Step(GEN4_DRIVER_STEP_REGISTER_DATAFLOW,
             [&]() -> RETVAL { return run.Dataflow("kldiu", symbols->GetRegisterCount()); });
    run.Step(GEN4_DRIVER_STEP_SSA_CONSTRUCTION,
             [&]() -> RETVAL
             {
                 // The mapping gets twice the room from 16 channels up: 100 instructions ask for
                 // 100 entries at execution size 8, and for 200 at 16 or 32.
                 RETVAL result =
                     table->CreateRegInstMapping(executionSize >= 16 ? instructions * 2 : instructions);
                 if (Succeeded(result))
                 {
                     result =
                         VirtualRegistersToValues(executionSize, symbols->GetRegisterCount(), symbols, table);
                 }
                 return result;
             });
    // The code now names values instead of registers, so the sets from the register dataflow no
    // longer fit and are rebuilt with the value count.
    run.Step(GEN4_DRIVER_STEP_SSA_REFRESH, [&]() -> RETVAL { return run.Dataflow("klud", run.Values()); });

    run.Step(GEN4_DRIVER_STEP_FIRST_COPY_PROPAGATION,
             [&]() -> RETVAL
             {
                 // Copy propagation needs to know which registers take part in phi functions, so
                 // the set is filled first. The same set object serves the second propagation and
                 // value numbering.
                 const RETVAL result = FindPhiFunctionRegs(phiRegisters);
                 return Failed(result) ? result : SSACopyPropagation(table, phiRegisters);
             });

    // Both SIMD reduction and the indirect loads depend on knowing the scalars, so detection runs
    // if either is wanted.
    if (mode != INDIRECTCBOPTIMIZATION_OFF || simdReduction)
    {
        run.Step(GEN4_DRIVER_STEP_SCALAR_DETECTION,
                 [&]() -> RETVAL
                 {
                     const RETVAL result = run.PerFunction(false,
                                                           [&](CGen4KernelFunction& f) -> RETVAL
                                                           { return f.DetectScalars(table, symbols); });
                     // A failed detection is not an error for the kernel. It turns off the two
                     // optimisations that need its result, and the step reports success so that
                     // the compile goes on without them.
                     if (Failed(result))
                     {
                         simdReduction = false;
                         mode = INDIRECTCBOPTIMIZATION_OFF;
                     }
                     return RETVAL_SUCCESS;
                 });
    }
    // Reads simdReduction after detection may have cleared it. Kernels with subroutines are left
    // out.
    if (simdReduction && functionCount == 1)
    {
        run.Step(GEN4_DRIVER_STEP_SIMD_REDUCTION,
                 [&]() -> RETVAL
                 {
                     // The result is dropped on purpose of the step's own success: a reduction
                     // that reports failure does not stop the driver.
                     run.PerFunction(
                         false, [&](CGen4KernelFunction& f) -> RETVAL { return f.DoSimdReduction(table); });
                     return RETVAL_SUCCESS;
                 });
    }
    if (mode != INDIRECTCBOPTIMIZATION_OFF)
    {
        run.Step(GEN4_DRIVER_STEP_INDIRECT_CB_LOADS,
                 [&]() -> RETVAL
                 {
                     const RETVAL result = OptimizeIndirectConstantBufferLoads(
                         symbols, table, GetIndirectCBOptimizationMode(m_Controls));
                     // Rebuilds the sets whether or not the value count grew, unlike pattern
                     // replacement and the peephole pass below.
                     return Succeeded(result) ? run.Dataflow("klud", run.Values()) : result;
                 });
    }
    // Only kernels with callees need this. Liveness is brought up to date first, since merging the
    // copies depends on which values are live together.
    if (functionCount > 1)
    {
        run.Step(GEN4_DRIVER_STEP_SUBROUTINES,
                 [&]() -> RETVAL
                 {
                     const RETVAL result = run.Dataflow("kldi", run.Values());
                     return Succeeded(result) ? MergeRegisterCopies(run.Values(), executionSize) : result;
                 });
    }
    if (ControlSet(m_Controls, 2, KERNEL_COMPILER_CONTROL2_PATTERN_REPLACE))
    {
        run.Step(GEN4_DRIVER_STEP_PATTERN_REPLACE,
                 [&]() -> RETVAL
                 {
                     // The count is taken before the pass so that growth can be seen. Going from
                     // 300 to 304 values triggers a refresh, because the existing sets were
                     // computed for 300; with no new values the result is returned as it is.
                     const unsigned int before = run.Values();
                     const RETVAL result = PatternMatchReplace(table, symbols);
                     return Succeeded(result) && run.Values() > before ? run.Dataflow("klud", run.Values())
                                                                       : result;
                 });
    }
    if (ControlSet(controls, 0, KERNEL_COMPILER_CONTROL0_FIRST_CB_MERGING))
    {
        run.Step(GEN4_DRIVER_STEP_FIRST_CB_MERGING,
                 [&]() -> RETVAL {
                     // The second merging step below makes the same call with the last two
                     // arguments swapped, so the two steps are separate phases and not a repeat.
                     return OptimizeConstantBufferLoads(run.Values(), executionSize, symbols, capabilities,
                                                        true, false);
                 });
    }
    if (ControlSet(controls, 0, KERNEL_COMPILER_CONTROL0_REPLICATES))
    {
        run.Step(GEN4_DRIVER_STEP_FIRST_REPLICATES,
                 [&]() -> RETVAL { return OptimizeReplicateInstructions(run.Values()); });
    }
    if (ControlSet(controls, 1, KERNEL_COMPILER_CONTROL1_CONSTANT_FOLDING))
    {
        run.Step(GEN4_DRIVER_STEP_CONSTANT_FOLDING,
                 [&]() -> RETVAL
                 {
                     // The passes since construction may have changed the instructions the table
                     // refers to, so it is refreshed before folding looks up definitions in it.
                     RefreshSSAMappingTable(table);
                     return ConstantFolding(table);
                 });
    }
    run.Step(GEN4_DRIVER_STEP_SECOND_COPY_PROPAGATION,
             [&]() -> RETVAL
             {
                 // The phi registers are collected again, since the passes in between may have
                 // changed the code. This step has no control bit, so value numbering can count on
                 // a fresh set.
                 const RETVAL result = FindPhiFunctionRegs(phiRegisters);
                 return Failed(result) ? result : SSACopyPropagation(table, phiRegisters);
             });
    if (ControlSet(controls, 0, KERNEL_COMPILER_CONTROL0_VALUE_NUMBERING))
    {
        run.Step(GEN4_DRIVER_STEP_VALUE_NUMBERING,
                 [&]() -> RETVAL
                 {
                     // Merging, replicates, folding and copy propagation above rewrite code
                     // without recomputing dataflow here, so value numbering starts with a full
                     // refresh.
                     const RETVAL result = run.Dataflow("klud", run.Values());
                     return Succeeded(result) ? ValueNumbering(executionSize, table, phiRegisters) : result;
                 });
    }
    if (ControlSet(controls, 0, KERNEL_COMPILER_CONTROL0_FLOAT_MOVES))
    {
        run.Step(GEN4_DRIVER_STEP_FLOAT_MOVES,
                 [&]() -> RETVAL { return OptimizeFmov(run.Values()); });
    }
    if (ControlSet(controls, 0, KERNEL_COMPILER_CONTROL0_SECOND_CB_MERGING))
    {
        run.Step(GEN4_DRIVER_STEP_SECOND_CB_MERGING,
                 [&]() -> RETVAL {
                     return OptimizeConstantBufferLoads(run.Values(), executionSize, symbols, capabilities,
                                                        false, true);
                 });
    }
    // The same control bit as the first replicates step: one switch turns both on or off. This run
    // sees what the passes in between produced.
    if (ControlSet(controls, 0, KERNEL_COMPILER_CONTROL0_REPLICATES))
    {
        run.Step(GEN4_DRIVER_STEP_SECOND_REPLICATES,
                 [&]() -> RETVAL { return OptimizeReplicateInstructions(run.Values()); });
    }
    run.Step(GEN4_DRIVER_STEP_PEEPHOLE,
             [&]() -> RETVAL
             {
                 const unsigned int before = run.Values();
                 // Same pattern as constant folding and pattern replacement: refresh the table,
                 // run the pass, then recompute dataflow only if values were added.
                 RefreshSSAMappingTable(table);
                 const RETVAL result = Peephole(table, symbols);
                 return Succeeded(result) && run.Values() > before ? run.Dataflow("klud", run.Values())
                                                                   : result;
             });
    if (ControlSet(controls, 2, KERNEL_COMPILER_CONTROL2_LOAD_BUFFER_MERGING))
    {
        run.Step(GEN4_DRIVER_STEP_LOAD_BUFFER_MERGING,
                 [&]() -> RETVAL
                 {
                     // From here on liveness is computed with channel masks ('m') instead of whole
                     // values ('l'), and it stays so through allocation.
                     const RETVAL result = run.Dataflow("kmd", run.Values());
                     return Succeeded(result) ? MergeLoadBufferInstruction(decomposer, symbols) : result;
                 });
    }
    // Runs whether or not reordering is on. With reordering off, loop-invariant motion and
    // message-register allocation still find current sets.
    run.Step(GEN4_DRIVER_STEP_REORDERING_REFRESH,
             [&]() -> RETVAL { return run.Dataflow("kmdiu", run.Values()); });
    const bool reordering = ControlSet(controls, 0, KERNEL_COMPILER_CONTROL0_REORDERING);
    // Has an effect only together with reordering: it is handed to the reordering pass and later
    // gates the marking of atomics.
    const bool atomicGroups = ControlSet(controls, 0, KERNEL_COMPILER_CONTROL0_ATOMIC_GROUPS);
    if (reordering)
    {
        run.Step(GEN4_DRIVER_STEP_REORDERING,
                 [&]() -> RETVAL
                 { return ReorderInstructions(run.Values(), executionSize, maxGrfCount, symbols, atomicGroups); });
    }
    // Without loops in the main function the step is skipped, and the renumbering it needs is not
    // paid for.
    if (ControlSet(controls, 2, KERNEL_COMPILER_CONTROL2_LOOP_INVARIANT_MOTION) && mainLoops)
    {
        run.Step(GEN4_DRIVER_STEP_LOOP_INVARIANT_MOTION,
                 [&]() -> RETVAL
                 {
                     // The order matters: the table's instruction count and the ids in the graphs
                     // are reset first, then the definition mapping is rebuilt on the new ids.
                     // Motion with old ids would look up the wrong instructions.
                     table->ResetNumInstructions();
                     RETVAL result = run.PerFunction(false,
                                                     [&](CGen4KernelFunction& f) -> RETVAL
                                                     { return f.m_pGraph->ResetInstructionId(); });
                     if (Succeeded(result))
                     {
                         result = RefreshSSARegDefMappingTable(run.Values(), table);
                     }
                     if (Succeeded(result))
                     {
                         result = LoopInvariantCodeMotion(symbols, table, granule, maxGrfCount);
                     }
                     // Moved instructions change where values are live, so everything is
                     // recomputed before the allocation steps.
                     return Succeeded(result) ? run.Dataflow("ukmdi", run.Values()) : result;
                 });
    }
    if (ControlSet(controls, 0, KERNEL_COMPILER_CONTROL0_MRF_ALLOCATION))
    {
        run.Step(GEN4_DRIVER_STEP_MRF_ALLOCATION,
                 [&]() -> RETVAL
                 {
                     return AllocateMrfRegisters(spillingAllowed, spillFlag, allocator, run.Values(),
                                                 executionSize, capabilities);
                 });
    }
    // Unconditional, so that live ranges are built on current sets whichever of the optional
    // passes above ran.
    run.Step(GEN4_DRIVER_STEP_ALLOCATION_REFRESH,
             [&]() -> RETVAL { return run.Dataflow("kmdiu", run.Values()); });

    // Declared outside the steps because the forest is built in one step and used by the rounds.
    // setCount goes with it and gives the number of sets.
    CLIRDisjointSet* sets = nullptr;
    unsigned int setCount = 0;
    run.Step(GEN4_DRIVER_STEP_LIVE_RANGES,
             [&]() -> RETVAL
             {
                 const RETVAL separated = SeparateValueBlocks(symbols, executionSize);
                 if (Failed(separated))
                 {
                     return separated;
                 }
                 // Read after the value blocks have been separated, as that may add values. The
                 // forest needs one set for each value.
                 setCount = run.Values();
                 sets = CLIRDisjointSet::CreateForest(setCount);
                 if (sets == nullptr)
                 {
                     return RETVAL_OUT_OF_MEMORY;
                 }
                 // Renumbering counts up from here; each round reads the counter as its number of
                 // live ranges.
                 symbols->m_LiveRangeCounter = 0;
                 return Renumber(symbols, sets);
             });

    run.Step(GEN4_DRIVER_STEP_ALLOCATION_ROUNDS,
             [&]() -> RETVAL
             {
                 const unsigned int fixed = run.Fixed();
                 unsigned int spillRounds = 0;
                 unsigned int previousCount = 0;
                 // One pass of the loop is one allocation round. It ends when coloring needs no
                 // spill, when a needed spill is not allowed, on a failure, or when the round
                 // limit is reached. Nested steps skip themselves after a failure, so the body
                 // runs through to its clean-up before it breaks.
                 for (;;)
                 {
                     if (spillRounds != 0)
                     {
                         // Identity sets over the last round's live ranges: nothing is coalesced after
                         // spilling.
                         run.Step(
                             GEN4_DRIVER_ROUND_RELABEL,
                             [&]() -> RETVAL
                             {
                                 setCount = previousCount;
                                 sets = CLIRDisjointSet::CreateForest(setCount);
                                 if (sets == nullptr)
                                 {
                                     return RETVAL_OUT_OF_MEMORY;
                                 }
                                 // Raises the counter from where Reset left it up to
                                 // previousCount, making each set its own label on the way.
                                 // `count` below then covers last round's ranges together with
                                 // those the spill code added.
                                 while (symbols->m_LiveRangeCounter < previousCount)
                                 {
                                     sets[symbols->m_LiveRangeCounter].SetValue(symbols->m_LiveRangeCounter);
                                     ++symbols->m_LiveRangeCounter;
                                 }
                                 // Fills and flag homes are new definitions: a callee's must be seen at its
                                 // calls.
                                 const RETVAL result = run.Dataflow("kmu", previousCount);
                                 // Cleared in the member, since the local snapshot is invisible to
                                 // the methods called later. The bits stay cleared for all the
                                 // rounds that follow.
                                 m_Controls.Flags[1] &=
                                     static_cast<uint8_t>(~KERNEL_COMPILER_CONTROL1_COALESCE_MODES);
                                 return result;
                             },
                             spillRounds);
                     }
                     // Fixed for the whole round. Spill code can raise the counter, but this
                     // round's graph, costs and colors are indexed up to this value.
                     const unsigned int count = symbols->m_LiveRangeCounter;
                     CGen4LIRInterferenceGraph* graph = nullptr;
                     run.Step(
                         GEN4_DRIVER_ROUND_CREATE_GRAPH,
                         [&]() -> RETVAL
                         { return CGen4LIRInterferenceGraph::Create(m_Platform, count, graph); },
                         spillRounds);
                     // Must come after the graph exists and before coalescing, while the sets
                     // still describe the code's own numbering. It yields no status, so it is
                     // reported by hand and needs its own success test.
                     if (Succeeded(status) && graph != nullptr &&
                         ControlSet(m_Controls, 2, KERNEL_COMPILER_CONTROL2_GRF_ALIGNMENT) &&
                         shaderType != SHADER_TYPE_GEOMETRY && shaderType != SHADER_TYPE_HULL)
                     {
                         ReportStep(GEN4_DRIVER_ROUND_ALIGNMENT_RESTRICTIONS, spillRounds);
                         SetupGrfAlignmentRestrictions(graph, sets, setCount, executionSize);
                     }
                     run.Step(
                         GEN4_DRIVER_ROUND_BUILD_COALESCE,
                         [&]() -> RETVAL { return BuildCoalesce(symbols, sets, graph, false, widePixel); },
                         spillRounds);
                     CLIRColorArray payloads;
                     bool removedDead = false;
                     run.Step(
                         GEN4_DRIVER_ROUND_RENAME_LIVE_RANGES,
                         [&]() -> RETVAL
                         {
                             // Writes the merged sets into the code. Payload data is kept only for
                             // Gen7; for other cores the array is emptied, and coloring receives
                             // it empty.
                             const RETVAL result = RenameWithLiveRanges(count, sets, payloads, setCount);
                             if (m_Platform.RenderCore != GFXCORE_GEN7)
                             {
                                 payloads.Delete();
                             }
                             return result;
                         },
                         spillRounds);
                     // The code now carries live-range numbers, so the forest has done its work.
                     // It is freed outside a step so that a failed round releases it too.
                     CLIRDisjointSet::DeleteForest(sets);
                     run.Step(
                         GEN4_DRIVER_ROUND_LIVENESS,
                         [&]() -> RETVAL
                         {
                             // The rename changed the numbers, so liveness is computed again. Dead
                             // instructions are removed only for a known shader that is not a
                             // pixel shader.
                             const RETVAL result = ComputeLivenessSets(count, true, false);
                             if (!Succeeded(result) || m_pShader == nullptr ||
                                 m_pShader->GetStage() == SHADER_TYPE_PIXEL)
                             {
                                 return result;
                             }
                             const unsigned int before = CountBlockInstructions(*this);
                             const RETVAL removed = RemoveDeadInstructions();
                             // Removal gives back only a status, so the change is found by
                             // counting: 250 instructions before and 247 after sets the flag. The
                             // spill step uses it to decide whether another round is worth trying.
                             removedDead = CountBlockInstructions(*this) != before;
                             return removed;
                         },
                         spillRounds);

                     kSTD::CArray<float, CAllocator> costs;
                     CLIRBoolArray noSpill;
                     CLIRColorArray colours;
                     CLIRSparseSet spillSet(count);
                     unsigned int roundPressure = 0;
                     unsigned int registerEnd = 0;
                     run.Step(
                         GEN4_DRIVER_ROUND_SPILL_COSTS,
                         [&]() -> RETVAL
                         {
                             for (unsigned int k = 0; k < count; ++k)
                             {
                                 // Every live range gets a default entry in the three arrays, so
                                 // that costs and coloring can index any of them below `count`.
                                 if (!costs.SetElement(k, 0.0f) || !noSpill.SetElement(k, false) ||
                                     !colours.SetElement(k, 0))
                                 {
                                     return RETVAL_OUT_OF_MEMORY;
                                 }
                             }
                             // A constructor cannot return a status, so a capacity other than the
                             // one asked for is how a failed allocation shows.
                             if (spillSet.GetCapacity() != count)
                             {
                                 return RETVAL_OUT_OF_MEMORY;
                             }
                             return SpillCosts(costs, noSpill, &roundPressure);
                         },
                         spillRounds);

                     bool needsMoreRegisters = false;
                     bool spillNeeded = false;
                     if (Succeeded(status))
                     {
                         usedFlagRegisterCount = flagRegisterCount;
                         // Assigned directly, not through a Step, hence the success test around
                         // it. The callback is one coloring attempt at a given GRF budget, and its
                         // reported detail is that budget, not the round.
                         status = Gen4ColourOverBudgets(
                             roundPressure, fixed, granule, maxGrfCount, grfCount, spillFlag,
                             needsMoreRegisters, spillNeeded,
                             [&](uint32_t budget, bool& more, bool& spill) -> RETVAL
                             {
                                 ReportStep(GEN4_DRIVER_ROUND_COLOURING, budget);
                                 // Each attempt starts with an empty spill set, otherwise ranges
                                 // picked under a smaller budget would be spilled as well.
                                 spillSet.Clear();
                                 return SimplifySelect(
                                     symbols, budget, flagRegisterCount, costs, noSpill, payloads, colours,
                                     spillSet, more, spill, graph, registerEnd,
                                     ControlSet(m_Controls, 2, KERNEL_COMPILER_CONTROL2_ROUND_ROBIN_COLOURS),
                                     GetColourReserve(m_Controls));
                             });
                     }
                     const bool spilling = needsMoreRegisters || spillNeeded;
                     // Also taken when an earlier step of the round failed, as both flags are then
                     // false; the steps inside skip themselves.
                     if (!spilling)
                     {
                         run.Step(
                             GEN4_DRIVER_ROUND_RENAME_REGISTERS,
                             [&]() -> RETVAL
                             {
                                 const RETVAL result = RenameWithRegisters(colours);
                                 // The fixed registers count as used even if no color reaches that
                                 // far. With registerEnd 37, 5 fixed registers and a granule of
                                 // 16, the reported GRF count is 48.
                                 registerEnd = registerEnd > fixed ? registerEnd : fixed;
                                 pressure = roundPressure > fixed ? roundPressure : fixed;
                                 grfCount = Gen4AllocatedGrfCount(registerEnd, fixed, granule);
                                 return result;
                             },
                             spillRounds);
                         // Only rounds after the first can contain spill code to clean up.
                         if (spillRounds != 0)
                         {
                             run.Step(
                                 GEN4_DRIVER_ROUND_SPILL_CODE_CLEANUP,
                                 [&]() -> RETVAL
                                 { return SpillCodeCleanup(decomposer, flagRegisterCount, maxGrfCount); },
                                 spillRounds);
                         }
                     }
                     // If spillFlag is set and spilling is not allowed, the rounds stop with the
                     // status still good and no registers written; the caller learns of it from
                     // spillFlag. With spillFlag clear they go on even where spilling is not
                     // allowed.
                     const bool goOn = spilling && !(spillFlag && !spillingAllowed);
                     if (goOn)
                     {
                         run.Step(
                             GEN4_DRIVER_ROUND_SPILL_CODE,
                             [&]() -> RETVAL
                             {
                                 // Spilling only ranges that must not spill changes nothing: another round
                                 // would end the same way.
                                 if (!Gen4SpillSetHasSpillableRange(spillSet, noSpill) &&
                                     !Gen4SpillNeighboursOfUnspillable(spillSet, noSpill, costs, *graph,
                                                                       symbols->m_FixedRegisterCount))
                                 {
                                     // The graph was built before this round's dead instructions went,
                                     // so their sources still interfere there: a round over the code
                                     // as it is now may colour without a spill.
                                     return removedDead ? RETVAL_SUCCESS : RETVAL_FAILURE;
                                 }
                                 return SpillCode(decomposer, symbols, graph, spillSet, &noSpill);
                             },
                             spillRounds);
                     }
                     // Freed only now because choosing neighbors and writing spill code both read
                     // the graph. It stands outside the steps, so a failed round frees it as well.
                     if (graph != nullptr)
                     {
                         ReportStep(GEN4_DRIVER_ROUND_DELETE_GRAPH, spillRounds);
                         CGen4LIRInterferenceGraph::Delete(graph);
                     }
                     if (!goOn || Failed(status))
                     {
                         break;
                     }
                     // Bounds the loop. With a limit of 3, rounds 0, 1 and 2 may run, and a third
                     // one that still wants to go on fails.
                     if (spillRounds + 1 >= kGen4MaxAllocationRounds)
                     {
                         status = RETVAL_FAILURE;
                         break;
                     }
                     // Has to be read before Reset, which prepares the symbols for the next round.
                     // The relabel step rebuilds the counter from it.
                     previousCount = symbols->m_LiveRangeCounter;
                     symbols->Reset();
                     ++spillRounds;
                 }
                 // The nested steps have already written the shared status, so the outer step
                 // stores the same value back.
                 return status;
             });
    // If renumbering fails the rounds never start, and the forest is released here.
    CLIRDisjointSet::DeleteForest(sets);

    // Comes after allocation, on the final code, and only if reordering formed the groups. It
    // returns its own status, so it can still fail the whole run.
    if (reordering && atomicGroups && Succeeded(status))
    {
        ReportStep(GEN4_DRIVER_STEP_ATOMICS);
        status = MarkAtomics();
    }

    CGen4SSAMappingTable::Delete(table);
    return status;
}

} // namespace GHAL3D

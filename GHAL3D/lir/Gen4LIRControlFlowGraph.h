// CGen4LIRControlFlowGraph: the basic blocks of one kernel function, built from its instruction list
// right after decomposition, with the entry and exit blocks, the two depth-first traversal orders,
// dominators and post-dominators and the dominance frontiers. Every pass of the back end works on
// these graphs. Implementation: Gen4LIRControlFlowGraph.cpp (life, copies, traversals),
// Gen4LIRControlFlowGraphBuild.cpp (Build), Gen4LIRControlFlowGraphDominance.cpp (dominance).
#pragma once

#include "GHAL3D/lir/Gen4KernelCompilerControls.h"
#include "GHAL3D/lir/Gen4LIRBasicBlock.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"

namespace GHAL3D
{

class CGen4KernelFunction;
class CGen4LIRDecomposerInterface;
class CGen4EURegisterAllocator;
struct S3DKernelHardwareCapabilities;
struct S3DDataPortCapabilities;

// One loop of a function as loop-invariant code motion sees it: the nesting depth of its own blocks,
// the block holding its loop-start instruction, whether it or a loop in it writes scratch, and its
// blocks at exactly its depth in discovery order.
struct LoopElement
{
    using CBlockList = kSTD::CLinkedList<CGen4LIRBasicBlock*, CAllocator>;
    uint32_t m_LoopDepth = 0;
    CGen4LIRBasicBlock* m_pLoopStartBlock = nullptr;
    uint8_t m_ScratchWrite = 0;
    CBlockList m_Blocks;
};

class CGen4LIRControlFlowGraph : public kSTD::CObject<CAllocator>
{
public:
    using CIdArray = kSTD::CArray<unsigned int, CAllocator>;

    // 8 and a null out when out of memory.
    static RETVAL Create(PLATFORM_STR platform, const void* globalData, CGen4KernelFunction* function,
                         CGen4LIRControlFlowGraph*& out);
    static void Delete(CGen4LIRControlFlowGraph*& graph);

    ~CGen4LIRControlFlowGraph() override;
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }

    // Cuts the list into blocks and links them: structured edges, or with `ipBased` the destination
    // labels of each flow-control instruction. 8 when out of memory; 2 for malformed flow control
    // (an else or endif without if, an if never closed, a loop end or jump whose label never comes,
    // a flow-control instruction of no known kind, a destination label without block) and for a
    // function-body call without a label after it, without targets, or with a target that has no
    // kernel function in the function's list. Each body call takes copies of its bodies' graphs
    // (Gen4LIRControlFlowGraphBuild.cpp). Blocks made so far stay.
    RETVAL Build(const CGen4LIRInstructionList* list, bool ipBased);

    // A copy whose blocks are copies (ids from `firstId`, depths raised) linked as here; it does not
    // own its blocks. 2 for a hole in the block array or a neighbour outside the graph, 8 when out of
    // memory; out null on failure.
    RETVAL CreateCopy(unsigned int firstId, unsigned int ifDepthAddition, unsigned int loopDepthAddition,
                      CGen4LIRControlFlowGraph*& out) const;

    // Appends a block (its id should be its position); when the array cannot grow the block is
    // deleted and 8 returned.
    RETVAL AddBasicBlock(CGen4LIRBasicBlock* block);

    // Depth-first post-order from the start block over successors (from the last) or predecessors.
    RETVAL ComputeForwardTraversalIds(CGen4LIRBasicBlock* start, CLIRBitSet& visited);
    RETVAL ComputeBackwardTraversalIds(CGen4LIRBasicBlock* start, CLIRBitSet& visited);

    // Immediate dominators and the dominator tree; post-dominators and their tree; frontiers.
    RETVAL ComputeDominance();
    RETVAL ComputeReverseDominance();
    RETVAL ComputeDominanceFrontiers();

    // Every instruction id back to 0, last block first; stops at the first failure.
    RETVAL ResetInstructionId();
    void SetInstructionIndexes(unsigned int* indexes);
    // For every block, last first, its parallel blocks up to the exit's dominator chain. 1.
    RETVAL ComputeParallelBlockSets();
    void Print() const {}
    void PrintCFG() const {}

    // Dataflow (Gen4LIRBasicBlockDataflow.cpp); blocks last first unless said, stopping at the first
    // failure.
    RETVAL ComputeDefUseSets(unsigned int count);
    RETVAL AddDefUseSets(CLIRBitSet& defs, CLIRBitSet& uses) const;
    // Block steps in reverse post-order until none changes; then the exit block's kill set into the
    // function's, `changed` when that grew.
    RETVAL ComputeKillSets(CLIRBitSet& work, unsigned int count, bool& changed);
    // Block steps in reverse post-order of the reversed graph until no live-in changes; then the entry
    // block's live-in into the function's entry-live sets, `changed` when they grew (never for main).
    RETVAL ComputeLivenessSets(SGen4LivenessSets& sets, unsigned int count, bool channelMasks, bool parallel,
                               bool finalPass, bool isMain, bool& changed);
    RETVAL RemoveDeadInstructions();
    // On the entry block.
    RETVAL InsertInitInstructions(CGen4LIRInstructionList* list, unsigned int registerLimit, unsigned int flagLimit);

    // SSA construction (Gen4LIRControlFlowGraphSSA.cpp).
    // The dominator tree in preorder onto out, children from the last; 8 when out cannot grow.
    RETVAL ComputePreorderDominance(kSTD::CStack<CGen4LIRBasicBlock*, CAllocator>& out) const;
    // Pruned phis on the iterated dominance frontiers for the values below `count`, each appended to
    // the list.
    RETVAL InsertPhiInstructions(unsigned int count, CGen4LIRInstructionList* list);
    // A register phi of `callSites` sources for the value, at the end of the entry block's phis and in
    // the function's instruction list.
    RETVAL AddEntryPhiInstruction(unsigned int value, unsigned int callSites);
    // The exit block's copy in front of its last instruction, in the function's instruction list.
    RETVAL AddExitCopyInstruction(unsigned int executionSize, unsigned int size, unsigned int destination,
                                  unsigned int source);
    RETVAL FindPhiFunctionRegs(CGen4LIRInstructionList* list, CLIRBitSet& set) const;
    // Phis, then renaming (GHAL3D/lir/Gen4LIRValueRenaming.cpp).
    RETVAL VirtualRegistersToValues(unsigned int executionSize, unsigned int count, CGen4ShaderSymbolTable* symbols,
                                    CGen4LIRInstructionList* list, CGen4SSAMappingTable* table, bool singleBlock);
    RETVAL RenameWithValues(unsigned int executionSize, unsigned int count, CGen4ShaderSymbolTable* symbols,
                            CGen4LIRInstructionList* list, CGen4SSAMappingTable* table, bool singleBlock);
    // Blocks in id order; the first failure.
    RETVAL ValidateRegisterDependency(CGen4SSAMappingTable* table, bool annotate) const;

    unsigned int GetBlockCount() const { return m_Blocks.GetUsedExtent(); }
    CGen4LIRBasicBlock* GetBlock(unsigned int id) const
    {
        return id < GetBlockCount() ? m_Blocks.GetElement(id) : nullptr;
    }

    CGen4KernelFunction* m_pKernelFunction;
    PLATFORM_STR m_Platform;
    const void* m_pGlobalData;
    CGen4LIRBasicBlock::CBlockArray m_Blocks;
    CGen4LIRBasicBlock* m_pEntry = nullptr;
    CGen4LIRBasicBlock* m_pExit = nullptr;
    CIdArray m_ForwardTraversal;
    CIdArray m_BackwardTraversal;
    void* m_pIndirectLoadContexts = nullptr;
    uint8_t m_HasLoops = 0;
    uint8_t m_OwnsBlocks = 1;
    // Liveness: the stamp of the sweeps running now with one set of flags (0 outside
    // ComputeLivenessSets), and the last stamp given.
    uint32_t m_LivenessStamp = 0;
    uint32_t m_LastLivenessStamp = 0;
    // Set while a liveness run makes only its final pass, in one sweep (see ComputeLivenessSets).
    uint8_t m_FinalLivenessAlone = 0;

    // Register allocation: the block operations of the same names, blocks last first, stopping at the
    // first failure (GHAL3D/lir/regalloc/Gen4LIRLiveRanges.cpp).
    RETVAL Renumber(CGen4ShaderSymbolTable* symbols, CLIRDisjointSet* sets, CLIRBitSet& representatives);
    RETVAL RenameWithLiveRanges(CLIRDisjointSet* sets, CLIRBitSet& scratch,
                                kSTD::CArray<unsigned int, CAllocator>& payloadList,
                                unsigned int valueCount = 0xFFFFFFFFu);
    // Register sizes of the copy merge (GHAL3D/lir/regalloc/Gen4LIRCoalescing.cpp): the block operations,
    // blocks last first, stopping at the first failure; the merge itself runs on the exit block only.
    RETVAL FindRegisterSizes(CGen4RegisterSizeTable& sizes);
    RETVAL PropagateRegisterSizes(CGen4RegisterSizeTable& sizes, bool& changed);
    RETVAL MergeRegisterCopies(unsigned int executionSize, CGen4RegisterSizeTable& sizes, bool& merged);

    // Emission: every block's Convert in block-array order, stopping at the first failure.
    RETVAL Convert(CGen4CodeGeneratorContext& context) const;

    // Optimisation passes over one graph, called by the pass driver per function (fmov folding in
    // Gen4LIRFmovOptimization.cpp, peephole fusion in Gen4LIRPeephole.cpp, pattern replacement in
    // GHAL3D/lir/Gen4LIRPatternReplacement.cpp, reordering in Gen4LIRInstructionReordering.cpp).
    RETVAL SSACopyPropagation(CGen4LIRInstructionList* list, CGen4SSAMappingTable* table, CLIRBitSet& phiRegisters);
    RETVAL PatternMatchReplace(CGen4LIRInstructionList* list, CGen4SSAMappingTable* table,
                               CGen4ShaderSymbolTable* symbols);
    RETVAL ConstantFolding(CGen4LIRInstructionList* list, CGen4SSAMappingTable* table);
    RETVAL ValueNumbering(unsigned int executionSize, CGen4LIRInstructionList* list, CGen4SSAMappingTable* table,
                          CLIRBitSet& phiRegisters);
    RETVAL OptimizeFmov(unsigned int valueCount, CGen4LIRInstructionList* list);
    RETVAL Peephole(CGen4LIRInstructionList* list, CGen4SSAMappingTable* table, CGen4ShaderSymbolTable* symbols);
    RETVAL MergeLoadBufferInstruction(CGen4LIRDecomposerInterface* decomposer, CGen4ShaderSymbolTable* symbols,
                                      CGen4LIRInstructionList* list);
    RETVAL ReorderInstructions(unsigned int valueCount, unsigned int executionSize, unsigned int maxGrfCount,
                               CGen4ShaderSymbolTable* symbols, CGen4LIRInstructionList* list, bool keepAtomicGroups);
    RETVAL LoopInvariantCodeMotion(CGen4LIRInstructionList* list, CGen4ShaderSymbolTable* symbols,
                                   CGen4SSAMappingTable* table, unsigned int grfGranule, unsigned int maxGrfCount);
    // Loop-invariant code motion (GHAL3D/lir/Gen4LIRLoopInvariantCodeMotion.cpp).
    // The largest count of registers live at once in any of the blocks, walked from their live-out
    // sets backwards; 0 for none.
    unsigned int ComputeMaxRegisterUse(const LoopElement::CBlockList& blocks, CGen4ShaderSymbolTable* symbols) const;
    // Marks the loop's instructions whose sources do not change in it; `found` when there is one. Sets
    // the loop's scratch-write flag when one of its blocks writes scratch.
    RETVAL FindLoopInvariantCode(LoopElement& loop, CLIRBitSet& invariant, bool& found,
                                 CGen4ShaderSymbolTable* symbols, CGen4SSAMappingTable* table);
    // One instruction (marked visited): whether it computes the same in every iteration of a loop of
    // `depth`. 2 for a source that is neither a fixed register nor defined.
    RETVAL ComputeLoopInvariant(CLIRBitSet& invariant, CLIRBitSet& visited, bool scratchWrite,
                                CGen4LIRInstruction* instruction, unsigned int depth, bool& isInvariant,
                                CGen4ShaderSymbolTable* symbols, CGen4SSAMappingTable* table);
    // Moves the invariant instructions of the loop's blocks in front of its loop-start instruction
    // while the estimate stays within the budget. 2 when the loop-start block has no loop start.
    RETVAL MoveLoopInvariantCode(LoopElement& loop, CLIRBitSet& motionCopies, CLIRBitSet& moved,
                                 CIdArray& remap, CLIRBitSet& invariant, unsigned int budget, unsigned int* estimate,
                                 CGen4LIRInstructionList* list, CGen4ShaderSymbolTable* symbols,
                                 CGen4SSAMappingTable* table);
    // Spilling (regalloc/Gen4LIRSpillCosts.cpp, regalloc/Gen4LIRSpilling.cpp): the block operations,
    // blocks last first, stopping at the first failure. SpillCosts sizes its work sets to the no-spill
    // array (8 when they cannot take it); the exit block of the main function starts with nothing live.
    RETVAL SpillCosts(kSTD::CArray<float, CAllocator>& costs, kSTD::CArray<bool, CAllocator>& noSpill,
                      unsigned int* pressure);
    RETVAL RenameWithRegisters(const kSTD::CArray<unsigned int, CAllocator>& colours);
    RETVAL SpillCode(const kSTD::CArray<unsigned int, CAllocator>& slots,
                     const kSTD::CArray<unsigned int, CAllocator>& flagHomes, const kSTD::CSparseSet<CAllocator>& spilled,
                     const CGen4LIRInterferenceGraph* graph, CGen4LIRDecomposerInterface* decomposer,
                     CGen4ShaderSymbolTable* symbols, CGen4LIRInstructionList* list,
                     kSTD::CArray<unsigned char, CAllocator>& sizes);
    RETVAL SpillCodeCleanup(CGen4LIRDecomposerInterface* decomposer, CGen4LIRInstructionList* list, unsigned int flagCount,
                            unsigned int grfCount);
    // MRF allocation (regalloc/Gen4LIRMrfAllocation.cpp): the storage for `valueCount` values and the capability's
    // MRFs (twice as many slots at execution size 4), then the blocks of the post-dominator tree from the
    // exit, each when first reached. 8, with no block processed, when the storage cannot be had.
    RETVAL AllocateMrfRegisters(bool spillingAllowed, bool spilled, CGen4EURegisterAllocator* allocator,
                                unsigned int valueCount, unsigned int executionSize,
                                const S3DKernelHardwareCapabilities& caps);

    // Scalar detection (GHAL3D/lir/Gen4LIRScalarDetection.cpp): iterations over the blocks
    // until no scalar value changes; 1, or 0 when twelve iterations do not settle.
    RETVAL DetectScalars(CGen4SSAMappingTable* table, CGen4ShaderSymbolTable* symbols);
    // One iteration; the number of instructions whose scalar value changed.
    unsigned int DetectDominanceTreeScalars(CGen4SSAMappingTable* table);
    RETVAL MarkScalarInstructionsNomask();
    // SIMD reduction (Gen4LIRSimdReduction.cpp): verification, then the rewriting.
    RETVAL DoSimdReduction(CGen4SSAMappingTable* table, CGen4LIRInstructionList* list);
    // Replicate folding (Gen4LIRReplicateOptimization.cpp), blocks in array order.
    RETVAL FindReplicateInstructions(CIdArray& registers, CIdArray& components, CLIRBitSet& scalars,
                                     CLIRBitSet& vectors);
    RETVAL RemapReplicateInstructions(const CIdArray& registers, const CIdArray& components,
                                      const CLIRBitSet& scalars, const CLIRBitSet& vectors);

    // Constant-buffer load merging (GHAL3D/lir/Gen4LIRConstantBufferMerging.cpp): the block
    // level over the dominator tree (children last first), withdrawing the pending keys when the walk
    // leaves a block; the value count is not used.
    RETVAL MergeConstantBufferLoads(unsigned int valueCount, unsigned int executionSize, CGen4ShaderSymbolTable* symbols,
                                    const S3DDataPortCapabilities& dataPort, CGen4RenameStack* stacks,
                                    CLIRBitSet& upperHalves, CGen4LIRInstructionList* list, bool mergeDirect,
                                    bool mergeIndirect);
    // The block remapping, blocks last first.
    RETVAL RemapConstantBufferLoads(CGen4RenameStack* stacks, const CLIRBitSet& upperHalves, unsigned int valueCount);
    // Indirect constant-buffer loads (GHAL3D/lir/Gen4LIRIndirectConstantLoads.cpp). One group of
    // candidates that share a load.
    struct OptDCBContext;
    using COptDCBContextList = kSTD::CLinkedList<OptDCBContext*, CAllocator>;
    // Groups the uniform candidates of the dominator tree under the mode into the finished list
    // (kept in m_pIndirectLoadContexts until the rewriting). 8 when a list cannot be made.
    RETVAL DetectIndirectConstantBufferLoads(CGen4SSAMappingTable* table, INDIRECTCBOPTIMIZATION_MODE mode);
    // The open group that takes the candidate (newest first), or null.
    OptDCBContext* MatchDCBContext(COptDCBContextList& open, OptDCBInstRef* candidate, CGen4SSAMappingTable* table,
                                   unsigned int openedHere, INDIRECTCBOPTIMIZATION_MODE mode);
    // Each finished group becomes one shared load and a replicate per member; the list is released.
    RETVAL OptimizeIndirectConstantBufferLoads(CGen4ShaderSymbolTable* symbols, CGen4LIRInstructionList* list,
                                               CGen4SSAMappingTable* table);
    // Whether the detection left finished groups.
    bool HasIndirectConstantBufferGroups() const;

private:
    CGen4LIRControlFlowGraph(PLATFORM_STR platform, const void* globalData, CGen4KernelFunction* function)
        : m_pKernelFunction(function), m_Platform(platform), m_pGlobalData(globalData)
    {
    }
    RETVAL Traverse(CGen4LIRBasicBlock* start, CLIRBitSet& visited, bool forward);
    RETVAL Dominance(bool forward);
};

// Walks the dominator tree below `root` in preorder with explicit stacks, children from the last:
// `enter(block)` on the way down (a result without the success bit ends the walk and is returned),
// `leave(block)` once all the block's children are done. 8 when a stack cannot grow.
template <class Enter, class Leave>
RETVAL WalkDominatorTree(CGen4LIRBasicBlock* root, Enter enter, Leave leave)
{
    kSTD::CStack<CGen4LIRBasicBlock*, CAllocator> blocks;
    kSTD::CStack<unsigned int, CAllocator> counters;
    const auto descend = [&](CGen4LIRBasicBlock* block) -> RETVAL {
        if (!blocks.Push(block) || !counters.Push(block->m_DominatorTreeChildren.GetUsedExtent()))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        return enter(block);
    };
    RETVAL result = root != nullptr ? descend(root) : RETVAL_SUCCESS;
    while (Succeeded(result) && !blocks.IsEmpty())
    {
        const unsigned int counter = counters.Top();
        CGen4LIRBasicBlock* top = blocks.Top();
        counters.Pop();
        if (counter == 0)
        {
            blocks.Pop();
            leave(top);
            continue;
        }
        result = counters.Push(counter - 1) ? descend(top->m_DominatorTreeChildren.GetElement(counter - 1))
                                            : RETVAL_OUT_OF_MEMORY;
    }
    return result;
}

// Runs `step(block)` on the blocks in the reverse of the forward traversal order: 2 for an entry
// that names no block, else the first result without the success bit, else the last result.
template <class Step>
RETVAL WalkReverseForwardTraversal(CGen4LIRControlFlowGraph& graph, Step step)
{
    const unsigned int n = graph.m_ForwardTraversal.GetUsedExtent();
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int i = 0; i < n; ++i)
    {
        const unsigned int id = graph.m_ForwardTraversal.GetElement(n - 1 - i);
        CGen4LIRBasicBlock* block = id < graph.GetBlockCount() ? graph.GetBlock(id) : nullptr;
        if (block == nullptr)
        {
            return RETVAL_FAILURE;
        }
        result = step(*block);
        if (Failed(result))
        {
            return result;
        }
    }
    return result;
}

} // namespace GHAL3D

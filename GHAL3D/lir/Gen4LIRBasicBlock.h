// CGen4LIRBasicBlock: one basic block of a kernel function's control-flow graph. It holds its
// instructions in program order (not owned: the function's instruction list owns them), a second
// view of its phis, its neighbours in edge order, its places in the dominator and post-dominator
// trees, and the sets the dataflow passes fill. The graph builder makes and links blocks; the passes
// insert, mark dead and unlink instructions through it.
#pragma once

#include "GHAL3D/base/Platform.h"
#include "GHAL3D/base/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/lir/Gen4LIRInstruction.h"
#include "GHAL3D/shader/ShaderTokens.h"
#include "kstd/Array.h"
#include "kstd/BitSet.h"
#include "kstd/HashTable.h"
#include "kstd/LinkedList.h"
#include "kstd/Object.h"
#include "kstd/SparseSet.h"
#include "kstd/Stack.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4LIRControlFlowGraph;
class CGen4LIRInstructionList;
class CGen4SSAMappingTable;
class CGen4ShaderSymbolTable;
class CGen4CommonDataMovementInstruction;
class CGen4LIRInterferenceGraph;
class CGen4LIRDecomposerInterface;
class CGen4EURegisterAllocator;
class CGen4LIRValueNumberingHashTable;
class CGen4RegImmedMap;
class CGen4CSComparisonInstruction;
class CGen4CPALUInstruction;
class CGen4CSALUInstruction;
class CGen4CPComparisonInstruction;
class CGen6CommonFlowControlInstruction;
class CGen4ConstantBufferBlock;
struct OptDCBInstRef;

// The live channels (x, y, z, w in bits 0-3) of every value, one byte per value; a byte means
// something only while its value is in the live set beside it.
struct SGen4ChannelTable
{
    SGen4ChannelTable() = default;
    SGen4ChannelTable(const SGen4ChannelTable&) = delete;
    SGen4ChannelTable& operator=(const SGen4ChannelTable&) = delete;
    ~SGen4ChannelTable() { CAllocator::Free(bytes); }

    // Room for values 0..n-1 at least, the bytes below the old size kept; false when it cannot grow.
    bool Reserve(uint64_t n);

    uint8_t* bytes = nullptr;
    uint64_t size = 0;
};

// The working sets of a liveness run, sized to the value count by the caller: live registers and
// their channels, live flags and theirs.
struct SGen4LivenessSets
{
    CLIRBitSet registers;
    SGen4ChannelTable registerChannels;
    CLIRBitSet flags;
    SGen4ChannelTable flagChannels;
    // Scratch of one block's step (a successor's live-in and the phi operands it keeps), kept here so
    // that the blocks of a run reuse their storage.
    CLIRBitSet successorRegisters;
    CLIRBitSet successorFlags;
    CLIRBitSet phiKeep;

    // Every set above the scratch sized to n bits and emptied; false when one cannot take the size.
    bool Create(unsigned int n);
};

// One byte per register: the largest operand size it is read with.
using CGen4RegisterSizeTable = kSTD::CArray<unsigned char, CAllocator>;
// One rename stack per virtual register.
using CGen4RenameStack = kSTD::CStack<unsigned int, CAllocator>;
// Value to value: a use of the key is to read the element (entries may chain).
using CGen4CopyReplacementMap = kSTD::CHashTable<unsigned int, unsigned int, CAllocator>;
// The available and pending blocks of the constant-buffer load merging.
using CGen4ConstantBufferBlockList = kSTD::CLinkedList<CGen4ConstantBufferBlock*, CAllocator>;

class CGen4LIRBasicBlock : public kSTD::CObject<CAllocator>
{
public:
    using CInstructionList = CLIRInstructionNodeList;
    using CIterator = CInstructionList::CIterator;
    using CBlockArray = kSTD::CArray<CGen4LIRBasicBlock*, CAllocator>;
    static constexpr uint32_t kNoTraversalId = 0xFFFFFFFFu;

    // 8 and a null out when out of memory.
    static RETVAL Create(PLATFORM_STR platform, const void* globalData, unsigned int id, unsigned int ifDepthInLoop,
                         unsigned int ifDepth, unsigned int loopDepth, CGen4LIRBasicBlock*& out);
    static void Delete(CGen4LIRBasicBlock*& block);

    ~CGen4LIRBasicBlock() override;
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }

    // A block with the given id, the if depths and loop depth raised by the additions (the if depth
    // inside the loop kept), and the same instructions, shared; neighbours, trees and sets are not
    // copied. A failure of Create is returned as it came; 8 when the instructions cannot be listed.
    RETVAL CreateCopy(unsigned int id, unsigned int ifDepthAddition, unsigned int loopDepthAddition,
                      CGen4LIRBasicBlock*& out) const;

    // 8 when no list node can be had, else 1.
    RETVAL AddInstruction(CGen4LIRInstruction* instruction);
    // Inserts behind the iterator's node; the iterator moves on to the node that followed it, which
    // now stands behind the inserted instruction.
    RETVAL AddInstructionAfter(CIterator& position, CGen4LIRInstruction* instruction);
    // Inserts in front of the iterator's node; the iterator stays.
    RETVAL AddInstructionBefore(CIterator& position, CGen4LIRInstruction* instruction);
    // Unlinks a dead instruction (and a dead phi from the phi list too); a live one stays. 1.
    RETVAL RemoveInstruction(CIterator position);

    // Appends to the named array without a duplicate check; 8 when it cannot grow, else 1.
    RETVAL AddPredecessorBlock(CGen4LIRBasicBlock* block) { return Append(m_Predecessors, block); }
    RETVAL AddSuccessorBlock(CGen4LIRBasicBlock* block) { return Append(m_Successors, block); }
    RETVAL AddDominatorTreeBlock(CGen4LIRBasicBlock* block) { return Append(m_DominatorTreeChildren, block); }
    RETVAL AddReverseDominatorTreeBlock(CGen4LIRBasicBlock* block)
    {
        return Append(m_ReverseDominatorTreeChildren, block);
    }
    RETVAL AddParallelBlock(CGen4LIRBasicBlock* block) { return Append(m_ParallelBlocks, block); }
    bool IsAPredecessorBlock(const CGen4LIRBasicBlock* block) const;
    // Inside an if or a loop, where channels may be off the mask: a depth above 0, or the head of a
    // loop (a predecessor at or after it), which keeps the depths outside the loop.
    bool IsUnderFlow() const;

    // From the immediate dominator up: the other dominator-tree children of each dominator, last
    // first, until a dominator lies on the limit block's immediate-dominator chain or is the root. 1.
    RETVAL ComputeParallelBlocks(const CGen4LIRBasicBlock* limit);
    // With two or more predecessors: this block's id enters the frontier set (sized to the block
    // count) of every block from each predecessor up to, not including, this block's immediate
    // dominator. 8 when a set cannot be sized, else 1.
    RETVAL ComputeDominanceFrontierSet(unsigned int blockCount);
    // Every instruction's id back to 0. 1.
    RETVAL ResetInstructionId();
    // Empties the kill set (its size stays). 1.
    RETVAL ClearKillSets()
    {
        m_KillSet.ClearAll();
        return RETVAL_SUCCESS;
    }
    void SetInstructionIndexes(unsigned int*) {}
    void Print() const {}
    void PrintCFG() const {}

    // Dataflow (Gen4LIRBasicBlockDataflow.cpp). Sets that cannot take their size give 8; a call whose
    // callee is not in the function's list gives 2.
    // Def and use sets of `count` bits: every destination and source slot, a call adding its callee's
    // sets (those including the callee's callees).
    RETVAL ComputeDefUseSets(CGen4LIRControlFlowGraph* graph, unsigned int count);
    // ORs the def and use sets into the two sets, growing them.
    RETVAL AddDefUseSets(CLIRBitSet& defs, CLIRBitSet& uses) const;
    // One kill-set step: the intersection of the predecessors' kill sets (empty without predecessors)
    // plus every written slot and the kill sets of the callees; `changed` when the set changed.
    RETVAL ComputeKillSets(CLIRBitSet& work, CGen4LIRControlFlowGraph* graph, bool& changed, bool& functionChanged);
    // One liveness step over the block, walked backwards from its live-out: live channel masks (with
    // `channelMasks`), dead marks, pruning (`prune`: Prune, else FindPruneableSources), the callees'
    // exit-live sets at calls (`functionChanged` when one grew); `changed` when the live-in changed.
    // `ignoreLiveOut` leaves the function's exit-live sets out at the exit block. `widenMath` false
    // keeps every generation 6 math write's mask (the live-out may still grow).
    RETVAL ComputeLivenessSets(SGen4LivenessSets& sets, bool channelMasks, bool parallel, bool prune,
                               bool ignoreLiveOut, bool isExit, CGen4LIRControlFlowGraph* graph, bool& changed,
                               bool& functionChanged, bool widenMath = true);
    // With `parallel`, the parallel live-in set becomes the union of the parallel blocks' live-in. 1.
    RETVAL ParallelLiveIn(bool parallel);
    // Empties the live-in, live-out and parallel live-in sets. 1.
    RETVAL ClearLivenessSets();
    // Unlinks every dead instruction (a phi from the phi list too); the instruction list keeps them. 1.
    RETVAL RemoveDeadInstructions();
    // An init at the front for every live-in register from `registerLimit` and flag from `flagLimit`
    // on, each appended to the list: the block then starts with the flag inits, then the register
    // inits, each ascending. The value leaves the live-in set and joins the def set.
    RETVAL InsertInitInstructions(CGen4LIRInstructionList* list, unsigned int registerLimit, unsigned int flagLimit);
    // Every source slot's register gets at least its operand's size (flag sources: size of the first).
    RETVAL FindRegisterSizes(CGen4RegisterSizeTable& sizes) const;
    // Phi sources take the size of the phi's destination register when larger.
    RETVAL PropagateRegisterSizes(CGen4RegisterSizeTable& sizes, bool& changed) const;
    // A run of one-register copies d+k <- e+k (k < s, s the size recorded for d) becomes one copy of s
    // registers, made into the list; a run that is not such a run is left alone.
    RETVAL MergeRegisterCopies(unsigned int executionSize, CGen4RegisterSizeTable& sizes, CGen4LIRInstructionList* list,
                               bool& changed);

    // SSA construction (Gen4LIRBasicBlockSSA.cpp).
    // Into the phi list (at its end with `atEnd`, else its front) and the instructions: in front of the
    // first, or with `atEnd` behind the leading labels and function starts and the phis after them.
    // 8 when a list node cannot be had (the phi released when it is not in the phi list).
    RETVAL AddPhiInstruction(CGen4LIRInstruction* phi, bool atEnd);
    // A move of immediate 0 into `value` in front of the position, appended to the list; out the move.
    RETVAL AddDefInstruction(unsigned int value, CIterator position, unsigned int executionSize,
                             CGen4LIRInstructionList* list, CGen4LIRInstruction*& out);
    // A copy of `size` registers destination + j <- source + j in front of the position, appended to
    // the list (when given).
    RETVAL CreateCopyInstruction(unsigned int executionSize, unsigned int size, unsigned int destination,
                                 unsigned int source, CIterator& position, CGen4LIRInstructionList* list,
                                 CGen4CommonDataMovementInstruction*& out);
    // The copy in front of the block's last instruction.
    RETVAL AddExitCopyInstruction(unsigned int executionSize, unsigned int size, unsigned int destination,
                                  unsigned int source, CGen4LIRInstructionList* list);
    // Every source and destination of every phi joins the set. 1, 8 when it cannot grow.
    RETVAL FindPhiFunctionRegs(CGen4LIRInstructionList* list, CLIRBitSet& set) const;
    // From the last instruction up: the last assignment of each register below n not in the set gets
    // its last-definition mark and joins the set.
    void FindLastSsaAssignments(CGen4LIRControlFlowGraph* graph, unsigned int n, CLIRBitSet& set);
    // Renames the block's registers to values (GHAL3D/lir/Gen4LIRValueRenaming.cpp).
    RETVAL RenameWithValues(unsigned int executionSize, unsigned int n, CGen4RenameStack* stacks,
                            CGen4ShaderSymbolTable* symbols, CGen4LIRControlFlowGraph* graph, CLIRBitSet& pushed,
                            CGen4LIRInstructionList* list, CGen4SSAMappingTable* table, bool singleBlock);
    // Every instruction's definitions and uses are in the table (debug check); 1 or 2.
    RETVAL ValidateRegisterDependency(CGen4SSAMappingTable* table, bool annotate) const;
    static bool ValidateRegDefMapping(const CGen4SSAMappingTable* table, const CGen4LIRInstruction* instruction, bool);
    static bool ValidateRegUseMapping(const CGen4SSAMappingTable* table, const CGen4LIRInstruction* instruction, bool);

    unsigned int GetInstructionCount() const { return m_Instructions.GetCount(); }
    CIterator Begin() { return m_Instructions.Begin(); }
    CIterator End() { return m_Instructions.End(); }

    uint32_t m_Id;
    uint32_t m_ForwardTraversalId = kNoTraversalId;
    uint32_t m_BackwardTraversalId = kNoTraversalId;
    uint32_t m_IfDepthInLoop;
    uint32_t m_IfDepth;
    uint32_t m_LoopDepth;
    CInstructionList m_Instructions;
    CInstructionList m_Phis;
    CBlockArray m_Predecessors;
    CBlockArray m_Successors;
    CBlockArray m_DominatorTreeChildren;
    CBlockArray m_ReverseDominatorTreeChildren;
    CBlockArray m_ParallelBlocks;
    CGen4LIRBasicBlock* m_pImmediateDominator = nullptr;
    CGen4LIRBasicBlock* m_pImmediateReverseDominator = nullptr;
    CLIRBitSet m_DominanceFrontier;
    CLIRBitSet m_LiveInRegisters;
    CLIRBitSet m_LiveInFlags;
    CLIRBitSet m_LiveOutRegisters;
    CLIRBitSet m_LiveOutFlags;
    CLIRBitSet m_ParallelLiveInRegisters;
    // The graph's liveness sweep stamp of this block's last walk when that walk changed no instruction
    // (0 otherwise): a walk with the same stamp and live-out would repeat it exactly.
    uint32_t m_SettledLivenessStamp = 0;
    CLIRBitSet m_KillSet;
    CLIRBitSet m_DefSet;
    CLIRBitSet m_UseSet;
    uint32_t m_ScalarWord = 0;
    PLATFORM_STR m_Platform;
    const void* m_pGlobalData;

    // Register allocation (GHAL3D/lir/regalloc/Gen4LIRLiveRanges.cpp, Gen4LIRInterferenceBuild.cpp,
    // Gen4LIRCoalescing.cpp, which read the symbol table).
    // Unites every phi's destination with its sources in the value forest (a fixed register stays the
    // root and keeps its representative bit; the set that absorbs clears the other's bit) and removes
    // the phis. 1.
    RETVAL Renumber(CGen4ShaderSymbolTable* symbols, CLIRDisjointSet* sets, CLIRBitSet& representatives);
    // Every operand slot (destinations, then sources) becomes its set's live-range number; the first
    // payload register of every end-of-thread instruction is appended to the list; the liveness sets
    // are renamed. 8 when the list cannot grow.
    RETVAL RenameWithLiveRanges(CLIRDisjointSet* sets, CLIRBitSet& scratch, CGen4LIRControlFlowGraph* graph,
                                kSTD::CArray<unsigned int, CAllocator>& payloadList,
                                unsigned int valueCount = 0xFFFFFFFFu);
    // The backward walk that adds the block's interferences to the graph (every register of a
    // definition against every live register slot) and, in the first pass, records node kinds and
    // sizes. 1, or 8 when a pair cannot be recorded (matrix or record array out of memory). The
    // divergent switch is not used: the pass driver never turns it on. `divergentRegs` holds, for a
    // block under flow with a fill, what the channels off the mask may hold (the fill keeps out).
    RETVAL Build(bool isEntryBlock, bool isExitBlock, bool firstPass, bool divergent, bool flagQuarterAlignment,
                 CGen4LIRControlFlowGraph* cfg, CGen4ShaderSymbolTable* symbols, CLIRDisjointSet* sets,
                 kSTD::CSparseSet<CAllocator>& liveRegs, kSTD::CSparseSet<CAllocator>& liveFlags,
                 kSTD::CSparseSet<CAllocator>& divergentRegs, kSTD::CArray<unsigned char, CAllocator>& sizes,
                 kSTD::CArray<unsigned char, CAllocator>& simdMasks, unsigned int& endOfThreadCount,
                 CGen4LIRInterferenceGraph* graph);
    // Unites what the switches allow (copies and predicated writes, splits, joins, coalescable sends,
    // end-of-thread sends among them) where the live ranges do not conflict; united and null copies
    // leave the block. `changed` when anything was united. 1, or 8 from a failed graph merge.
    RETVAL Coalesce(bool copies, bool splits, bool joins, bool coalescable, bool endOfThread,
                    CGen4ShaderSymbolTable* symbols, CLIRDisjointSet* sets, CGen4LIRInterferenceGraph* graph,
                    bool& changed);
    // True on render core 8 when a source and a destination of two or more registers need opposite
    // base parity. Operands are mapped through `sets` (its first `setCount` elements) to live ranges.
    bool HasSrcDstAlignmentMismatch(const CGen4LIRInstruction* instruction, CLIRDisjointSet* sets,
                                    const CGen4LIRInterferenceGraph* graph, unsigned int setCount = 0xFFFFFFFFu) const;
    // Render core 8: the base-parity classes the instructions' operands need, into the nodes of their
    // live ranges (through `sets`, its first `setCount` elements), instructions last first. 1.
    RETVAL SetupGrfAlignmentRestrictions(CGen4LIRInterferenceGraph* graph, CLIRDisjointSet* sets,
                                         unsigned int setCount = 0xFFFFFFFFu);

    // Emission (Gen4LIREmission.cpp): each instruction's Convert in order, stopping at the first
    // failure; then, with a current block-end array, the index of the stream's last EU instruction
    // unless the stream is empty or the index was the last recorded.
    RETVAL Convert(CGen4CodeGeneratorContext& context) const;

    // Marks the atomic runs of the block after register allocation (Gen4LIRInstructionReordering.cpp). 1.
    RETVAL MarkAtomics();
    // Reordering of the block (Gen4LIRInstructionReordering.cpp): hoists candidates within `budget`
    // source registers and sinks render-target sources, with the graph's position array and
    // used-value set. 1; 8 when a list node or set cannot be had, 2 for an empty list entry.
    RETVAL ReorderInstructions(unsigned int budget, kSTD::CArray<unsigned int, CAllocator>& positions,
                               kSTD::CBitSet<CAllocator>& used, CGen4ShaderSymbolTable* symbols,
                               CGen4LIRInstructionList* list, bool keepAtomicGroups);

    // The instruction's SSA mappings restored and its destination registers defined at `node` of
    // this block (Gen4LIRPeephole.cpp). The first failure.
    RETVAL RestoreSSAMappingsAt(CGen4LIRInstruction* instruction, CIterator node, CGen4SSAMappingTable* table);
    // Peephole fusion (Gen4LIRPeephole.cpp): the block's nodes first to last, a replacement put into
    // the node of the instruction it replaces and looked at again. 1, or the first failure.
    RETVAL Peephole(CGen4LIRInstructionList* list, CGen4SSAMappingTable* table, CGen4ShaderSymbolTable* symbols);
    // The rules: each leaves `replacement` null or sets the instruction to put in the node; 1 when a
    // precondition fails, a creation's failure else.
    RETVAL PeepMovAluFusion(CGen4LIRInstruction& instruction, CGen4SSAMappingTable* table,
                            CGen4LIRInstruction*& replacement) const;
    RETVAL PeepAluAluFusion(CGen4LIRInstruction& instruction, CGen4SSAMappingTable* table,
                            CGen4LIRInstruction*& replacement) const;
    RETVAL PeepAluMovFusion(const CGen4CPALUInstruction& move, CGen4SSAMappingTable* table,
                            CGen4LIRInstruction*& replacement) const;
    RETVAL PeepAluCmpFusion(const CGen4CSComparisonInstruction& comparison, CGen4SSAMappingTable* table,
                            CGen4LIRInstruction*& replacement) const;
    RETVAL PeepCmpDiscardFusion(const CGen4CSComparisonInstruction& discard, CGen4SSAMappingTable* table,
                                CGen4LIRInstruction*& replacement) const;
    RETVAL PeepIndirectConstantBufferLoad(CGen4CommonDataMovementInstruction& load, CGen4SSAMappingTable* table,
                                          CGen4LIRInstruction*& replacement) const;
    // The comparison a 0.0/1.0 float value was made from (a select of 1.0 and 0.0 by its flag, or a
    // saturated sum of such values of one comparison); null else.
    const CGen4LIRInstruction* FindZeroOneCompare(const CGen4LIRInstruction* instruction,
                                                  const CGen4SSAMappingTable* table) const;

    // Pattern replacement (GHAL3D/lir/Gen4LIRPatternReplacement.cpp, which reads the symbol
    // table): the block's nodes first to last; a replacement (and an instruction put before it)
    // takes the node and is not looked at again.
    RETVAL PatternMatchReplace(CGen4LIRInstructionList* list, CGen4SSAMappingTable* table,
                               CGen4ShaderSymbolTable* symbols);
    RETVAL CSPowerMatchReplace(const CGen4CSALUInstruction& exp2, CGen4SSAMappingTable* table,
                               CGen4ShaderSymbolTable* symbols, CGen4LIRInstruction*& replacement,
                               CGen4LIRInstruction*& before) const;
    RETVAL CPPowerMatchReplace(const CGen4CPALUInstruction& exp2, CGen4SSAMappingTable* table,
                               CGen4ShaderSymbolTable* symbols, CGen4LIRInstruction*& replacement,
                               CGen4LIRInstruction*& before) const;
    RETVAL Gen4CPComparisonMatchReplace(const CGen4CPComparisonInstruction& comparison,
                                        CGen4SSAMappingTable* table) const;
    RETVAL Gen4CSComparisonMatchReplace(const CGen4CSComparisonInstruction& comparison,
                                        CGen4SSAMappingTable* table) const;
    RETVAL Gen6CSComparisonMatchReplace(const CGen6CommonFlowControlInstruction& branch, CGen4SSAMappingTable* table,
                                        CGen4LIRInstruction*& replacement) const;
    RETVAL CSSelectMatchReplace(const CGen4CSALUInstruction& conjunction, CGen4SSAMappingTable* table,
                                CGen4LIRInstruction*& replacement) const;
    RETVAL CSCreateSelectInstruction(const CGen4CSALUInstruction& conjunction, const CGen4CSALUInstruction& mask,
                                     uint32_t value, CGen4SSAMappingTable* table,
                                     CGen4LIRInstruction*& replacement) const;

    // Read-only queries of the optimisation passes (Gen4LIRBasicBlockQueries.cpp).
    // The instruction that writes `channel` of the value in every lane: its definition, or through
    // single one-register carried sources the one before; null for none, for a predicated writer
    // without a carried source and for a carried source of several registers.
    const CGen4LIRInstruction* FindChannelDefInst(unsigned int value, G4HDL::EU_CHANNEL channel,
                                                  const CGen4SSAMappingTable* table) const;
    // The one instruction that writes every channel register source `source` reads; null when the
    // channels come from different instructions, one has none, or the source has no register.
    const CGen4LIRInstruction* FindSourceDefInst(const CGen4LIRInstruction* instruction, unsigned int source,
                                                 const CGen4SSAMappingTable* table) const;
    // The copy or non-saturating move that defines the channel and may be propagated: null when
    // there is none, when a copy touches a value of the excluded set, or for a move with its own
    // flag sources.
    CGen4LIRInstruction* FindChannelCopyAssignment(unsigned int value, G4HDL::EU_CHANNEL channel,
                                                   const CGen4SSAMappingTable* table, const CLIRBitSet& excluded) const;
    // The value that first held the channel, walking back from the instruction before `position`
    // through copies and carried sources to the front of the block.
    unsigned int FindDefForRegChannel(unsigned int value, SHADER_CHANNEL channel,
                                      CInstructionList::CConstIterator position) const;
    // Whether the operands hold the same registers in the same order.
    static bool _is_eq_reg_src_dst(const CGen4LIRInstruction* a, unsigned int source, const CGen4LIRInstruction* b,
                                   unsigned int destination);
    static bool _is_eq_reg_src_src(const CGen4LIRInstruction* a, unsigned int source, const CGen4LIRInstruction* b,
                                   unsigned int otherSource);
    // Whether a flow-control instruction (families 3 and 5) of the block starts or ends a loop.
    bool HasLoopInstruction() const;
    bool HasEndLoopInstruction() const;

    // Copy propagation (Gen4LIRCopyPropagation.cpp). Over the block's instructions front to back;
    // this form reads only the table and the phi-register set. 1.
    RETVAL SSACopyPropagation(CGen4CopyReplacementMap* map, CGen4LIRInstructionList* list, bool singleBlock,
                              CGen4SSAMappingTable* table, CLIRBitSet& phiRegisters);
    // One instruction of the pass form: its own register sources read what the copies defining them
    // copied, where families, modifiers, swizzles and replicates allow.
    void SSACopyPropagation2(CGen4CopyReplacementMap* map, CGen4LIRInstruction* instruction, bool singleBlock,
                             CGen4SSAMappingTable* table, CLIRBitSet& phiRegisters);
    // The per-instruction form of value numbering: sources follow the map; a full copy's destinations
    // enter it.
    void SSACopyPropagation(CGen4CopyReplacementMap* map, CGen4LIRInstruction* instruction, bool singleBlock,
                            CGen4SSAMappingTable* table, CLIRBitSet& phiRegisters);
    // Value numbering of the block (Gen4LIRValueNumbering.cpp): repeats of a key in the table are
    // dropped, their values redirected through the map (one block) or register and flag copies.
    RETVAL ValueNumbering(unsigned int executionSize, CGen4LIRValueNumberingHashTable* numbers,
                          CGen4CopyReplacementMap* map, CGen4LIRInstructionList* list, bool singleBlock,
                          CGen4SSAMappingTable* table, CLIRBitSet& phiRegisters);
    // Constant folding of the block (Gen4LIRConstantFolding.cpp): each instruction's family folds it
    // over the map; a replacement takes its place and joins the list.
    RETVAL ConstantFolding(CGen4LIRInstructionList* list, CGen4SSAMappingTable* table, CGen4RegImmedMap* map);
    // Loop-invariant code motion of the block (GHAL3D/lir/Gen4LIRLoopInvariantCodeMotion.cpp):
    // its invariant instructions, front to back, in front of `insertAt` (the loop start of `loopStart`) while the
    // estimate is below the budget; `done` collects what was moved or refused for this loop.
    RETVAL MoveLoopInvariantCode(CGen4LIRBasicBlock* loopStart, CIterator insertAt, CLIRBitSet& done,
                                 CLIRBitSet& motionCopies, CLIRBitSet& moved, kSTD::CArray<unsigned int, CAllocator>& remap,
                                 CLIRBitSet& invariant, unsigned int budget, unsigned int* estimate,
                                 CGen4LIRInstructionList* list, CGen4ShaderSymbolTable* symbols,
                                 CGen4SSAMappingTable* table);
    // The instruction at `position` (with the invariant ones it reads first): moved with fresh result
    // values and copies into the old ones left in its place, or marked done; `position` then stands
    // behind what stays in its place.
    RETVAL MoveLoopInvariant(CIterator& position, CGen4LIRBasicBlock* loopStart, CIterator insertAt, CLIRBitSet& done,
                             CLIRBitSet& motionCopies, CLIRBitSet& moved, kSTD::CArray<unsigned int, CAllocator>& remap,
                             CLIRBitSet& invariant, unsigned int budget, unsigned int* estimate,
                             CGen4LIRInstructionList* list, CGen4ShaderSymbolTable* symbols,
                             CGen4SSAMappingTable* table);

    // Spill costs, renaming to registers (regalloc/Gen4LIRSpillCosts.cpp), spill code and its clean-up
    // (regalloc/Gen4LIRSpilling.cpp), MRF allocation (regalloc/Gen4LIRMrfAllocation.cpp).
    // The backward walk of one block: no-spill marks (spill code's own registers, values defined and
    // used with no GRF live range ending in between, values never used) and the largest count of
    // GRF live ranges live at the sources; each definition and use adds 2 to the cost. A call (of a
    // function of the block's graph's list) makes what its callee reads live before it. 1.
    RETVAL SpillCosts(bool isExitBlock, bool isMainFunction, kSTD::CArray<float, CAllocator>& costs,
                      kSTD::CArray<bool, CAllocator>& noSpill, kSTD::CSparseSet<CAllocator>& liveRegs,
                      kSTD::CSparseSet<CAllocator>& liveFlags, kSTD::CSparseSet<CAllocator>& regUses,
                      kSTD::CSparseSet<CAllocator>& flagUses, CLIRBitSet& liveOut, unsigned int* pressure,
                      const CGen4LIRControlFlowGraph* graph = nullptr);
    // Every destination and source slot v becomes colours[v] (0 past the array); the liveness sets
    // shrink to 0 bits. 1.
    RETVAL RenameWithRegisters(const kSTD::CArray<unsigned int, CAllocator>& colours);
    // A store after every definition and a fill before every use of a spilled live range, last
    // instruction first. 2 for a spilled node of neither kind, 8 when out of memory.
    RETVAL SpillCode(const kSTD::CArray<unsigned int, CAllocator>& slots,
                     const kSTD::CArray<unsigned int, CAllocator>& flagHomes, const kSTD::CSparseSet<CAllocator>& spilled,
                     const CGen4LIRInterferenceGraph* graph, CGen4LIRDecomposerInterface* decomposer,
                     CGen4ShaderSymbolTable* symbols, CGen4LIRInstructionList* list,
                     kSTD::CArray<unsigned char, CAllocator>& sizes, bool callee = false);
    // `underMask`: the definition may leave channels unwritten, so a register store keeps them from
    // the slot (a fill of every channel before the definition, a third source of the store).
    RETVAL InsertSpill(const CGen4LIRInterferenceGraph* graph, const kSTD::CArray<unsigned int, CAllocator>& slots,
                       const kSTD::CArray<unsigned int, CAllocator>& flagHomes, CIterator& position, unsigned int value,
                       unsigned int count, const CGen4LIRInstruction* definition, CGen4LIRDecomposerInterface* decomposer,
                       CGen4ShaderSymbolTable* symbols, CGen4LIRInstructionList* list, bool underMask);
    // The fill covers the widest source of the using instruction that starts at the value.
    RETVAL InsertFill(const CGen4LIRInterferenceGraph* graph, const kSTD::CArray<unsigned int, CAllocator>& slots,
                      CIterator& position, unsigned int value, unsigned int count, CGen4LIRInstruction* use,
                      CGen4LIRDecomposerInterface* decomposer, CGen4ShaderSymbolTable* symbols,
                      CGen4LIRInstructionList* list);
    // After renaming to registers: fills whose slot a register of this block still holds become
    // copies or go, and so do flag fills whose flag a register still holds. 8 when out of memory.
    // `callee`: the block's function is one a call may enter with channels off.
    RETVAL SpillCodeCleanup(CGen4LIRDecomposerInterface* decomposer, CGen4LIRInstructionList* list, unsigned int flagCount,
                            unsigned int grfCount, bool callee = false);

    // MRF allocation of one block, last instruction first: each send's payload placed in free MRFs,
    // and the instructions that compute a payload value written straight into its MRF where the
    // value has no other reader (the send then drops that source). 2 for a send of an unsupported
    // kind, 8 when a list node cannot be had. The four stack arrays hold, per value, the MRF, the
    // send's source slot, the saturate flag and the send of each pending in-place write.
    using CMrfStack = kSTD::CStack<unsigned int, CAllocator>;
    using CMrfFlagStack = kSTD::CStack<bool, CAllocator>;
    using CMrfSendStack = kSTD::CStack<CGen4LIRInstruction*, CAllocator>;
    RETVAL AllocateMrfRegisters(bool spillingAllowed, bool spilled, CGen4EURegisterAllocator* allocator,
                                unsigned int valueCount, unsigned int& freeCount, unsigned int mrfTotal,
                                unsigned int step, CLIRBitSet& held, CLIRBitSet& occupancy, CLIRBitSet& usedLater,
                                kSTD::CArray<unsigned int, CAllocator>& positions,
                                kSTD::CArray<bool, CAllocator>& saturate, CMrfStack* mrfStacks,
                                CMrfStack* slotStacks, CMrfFlagStack* saturateStacks, CMrfSendStack* sendStacks);
    // Ends the value's innermost pending in-place write (its MRF freed, its held bit cleared); the
    // two unnamed counts are not used. The second form also gives the source slot back to its send.
    void ClearAllocatedMrfRegister(unsigned int value, unsigned int& freeCount, unsigned int, unsigned int,
                                   CLIRBitSet& held, CLIRBitSet& occupancy, CMrfStack* mrfStacks, CMrfStack* slotStacks,
                                   CMrfFlagStack* saturateStacks, CMrfSendStack* sendStacks);
    void ClearAllocatedMrfRegisterAndInstruction(unsigned int value, unsigned int& freeCount, unsigned int,
                                                 unsigned int, CLIRBitSet& held, CLIRBitSet& occupancy,
                                                 CMrfStack* mrfStacks, CMrfStack* slotStacks,
                                                 CMrfFlagStack* saturateStacks, CMrfSendStack* sendStacks);

    // Scalar detection (GHAL3D/lir/Gen4LIRScalarDetection.cpp). A scalar value is 0 (the same
    // in every lane), a block id (the same among the lanes of the region that block opens) or
    // 0xFFFFFFFF (not uniform); the entry scalar value is m_ScalarWord.
    using CIdArray = kSTD::CArray<unsigned int, CAllocator>;
    // The block's id, then its immediate dominators' up to the root. 8 when the array cannot grow.
    RETVAL BuildDominatorChain(CIdArray& chain) const;
    // a when a = b; of two values on the chain the one nearer the block; else 0xFFFFFFFF.
    static unsigned int meet(unsigned int a, unsigned int b, const CIdArray& chain);
    // The meet over the definitions of the instruction's source registers, then flag sources.
    unsigned int meets(const CGen4LIRInstruction* instruction, const CGen4SSAMappingTable* table,
                       const CIdArray& chain) const;
    // One pass over the block: each instruction's scalar value and candidate state (a change counted
    // in `changes`); the scalar value of the control the block ends in.
    unsigned int DetectBlockScalars(CGen4SSAMappingTable* table, unsigned int& changes);
    // The no-mask bit on every instruction whose scalar value is 0. 1.
    RETVAL MarkScalarInstructionsNomask();

    // SIMD reduction (Gen4LIRSimdReduction.cpp). States: 1 candidate, 2 verified, 3 to be turned
    // off, 4 reduced.
    // Walks back from the end (or from `resume`, which is looked at again) keeping wide what a
    // reader needs wide; an instruction to revisit in another block is returned, null when done.
    // `resume` not in the block is returned as it is.
    CGen4LIRInstruction* VerifySimdReductionCandidates(CGen4SSAMappingTable* table, CGen4LIRInstruction* resume);
    // The definitions of the instruction's sources not verified get state 3; the one of the highest
    // such register above the instruction's first destination register, else the instruction.
    CGen4LIRInstruction* TurnOffSimdReducibleForAllSources(CGen4LIRInstruction* instruction,
                                                           CGen4SSAMappingTable* table);
    // The candidates over reduced sources become 8-wide replacements; readers of reduced values read
    // their channel 0. `orphans` collects the registers no reduced instruction writes any more (the
    // phis of them go). An instruction reading a flag of `flagsUnderFlow` stays wide, and so does one
    // whose destination `widePhiSources` holds: the sources of the phis the walk leaves wide.
    RETVAL DoSimdReduction(CGen4SSAMappingTable* table, CGen4LIRInstructionList* list);
    RETVAL DoSimdReduction(CGen4SSAMappingTable* table, CGen4LIRInstructionList* list, CLIRBitSet& orphans,
                           const CLIRBitSet* flagsUnderFlow = nullptr, CLIRBitSet* widePhiSources = nullptr);

    // Fmov folding (Gen4LIRFmovOptimization.cpp): per register, the fmov that is its only reader.
    using CFmovTable = kSTD::CArray<CGen4LIRInstruction*, CAllocator>;
    // From the last instruction up: table[r] the fmov reading r when every reader met is one (the
    // first met), `read` the registers met as read; with `clearDefinitions` a definition clears its
    // registers' bits. 1.
    RETVAL GatherFmov(CGen4LIRInstructionList* list, CFmovTable& table, CLIRBitSet& read, bool clearDefinitions);
    // Front to back: a float-result channel-serial instruction read only by fmovs saturates itself,
    // and the fmovs' readers read its registers. 1.
    RETVAL OptimizeFmov(CGen4LIRInstructionList* list, CFmovTable& table);

    // Replicate folding (Gen4LIRReplicateOptimization.cpp): per replicate result register, the
    // replicated register and component and whether it is a scalar or a vector.
    RETVAL FindReplicateInstructions(CIdArray& registers, CIdArray& components, CLIRBitSet& scalars,
                                     CLIRBitSet& vectors);
    RETVAL RemapReplicateInstructions(const CIdArray& registers, const CIdArray& components,
                                      const CLIRBitSet& scalars, const CLIRBitSet& vectors);

    // Constant-buffer load merging (GHAL3D/lir/Gen4LIRConstantBufferMerging.cpp): the block's
    // loads join the available blocks of loads (phase 1), then each load either stands in for its
    // block's merged load, gets a new one after it, or only records the remapping of its registers
    // (phase 2); every load's key also joins the pending list.
    RETVAL MergeConstantBufferLoads(unsigned int executionSize, CGen4RenameStack* stacks, CGen4ShaderSymbolTable* symbols,
                                    CLIRBitSet& upperHalves, CGen4ConstantBufferBlockList& available,
                                    CGen4ConstantBufferBlockList& pending, const kSTD::CArray<unsigned int, CAllocator>& directSizes,
                                    const kSTD::CArray<unsigned int, CAllocator>& indirectSizes,
                                    CGen4LIRInstructionList* list, bool mergeDirect, bool mergeIndirect);
    // Every source register below `valueCount` with a remapping reads its stack's top; a remapped
    // register in an upper half adds 4 to the replicated component of the source that holds it.
    RETVAL RemapConstantBufferLoads(CGen4RenameStack* stacks, const CLIRBitSet& upperHalves, unsigned int valueCount);
    // Indirect constant-buffer loads (GHAL3D/lir/Gen4LIRIndirectConstantLoads.cpp): the block's scattered
    // constant loads whose index is scaled by the render core's oword size, appended in order. 1, or
    // 8 when a candidate cannot be recorded.
    RETVAL DetectIndirectConstantBufferLoads(kSTD::CLinkedList<OptDCBInstRef*, CAllocator>& candidates,
                                             CGen4SSAMappingTable* table);
    // Load-buffer merging (GHAL3D/lir/Gen4LIRLoadBufferMerging.cpp): buffer reads of one base
    // register plus constants, four at a time, become one load message, a split and one-channel moves.
    RETVAL MergeLoadBufferInstruction(CGen4LIRDecomposerInterface* decomposer, CGen4ShaderSymbolTable* symbols,
                                      CGen4LIRInstructionList* list);
    // The register, channel and constant of the address that the load at `position` reads, found
    // walking back through integer moves, copies, carried sources and one add of an immediate.
    void MapRegToRegPlusConst(CInstructionList::CConstIterator position, unsigned int& base, SHADER_CHANNEL& channel,
                              int& constant) const;

private:
    CGen4LIRBasicBlock(PLATFORM_STR platform, const void* globalData, unsigned int id, unsigned int ifDepthInLoop,
                       unsigned int ifDepth, unsigned int loopDepth)
        : m_Id(id), m_IfDepthInLoop(ifDepthInLoop), m_IfDepth(ifDepth), m_LoopDepth(loopDepth),
          m_Platform(platform), m_pGlobalData(globalData)
    {
    }
    static RETVAL Append(CBlockArray& array, CGen4LIRBasicBlock* block)
    {
        return array.AddElement(block) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
    }
};

} // namespace GHAL3D

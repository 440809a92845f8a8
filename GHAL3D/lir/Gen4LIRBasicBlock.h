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
#include "kstd/Array.h"
#include "kstd/BitSet.h"
#include "kstd/LinkedList.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4LIRBasicBlock : public kSTD::CObject<CAllocator>
{
public:
    using CInstructionList = kSTD::CLinkedList<CGen4LIRInstruction*, CAllocator>;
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
    CLIRBitSet m_KillSet;
    CLIRBitSet m_DefSet;
    CLIRBitSet m_UseSet;
    uint32_t m_ScalarWord = 0;
    PLATFORM_STR m_Platform;
    const void* m_pGlobalData;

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

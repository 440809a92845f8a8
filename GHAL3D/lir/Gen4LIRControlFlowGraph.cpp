// CGen4LIRControlFlowGraph: creation and release, copies, the block array, the depth-first
// traversals and the walks over every block.
#include "GHAL3D/lir/Gen4LIRControlFlowGraph.h"

#include "GHAL3D/base/ObjectProtocol.h"
#include "kstd/HashTable.h"
#include "kstd/Stack.h"

#include <initializer_list>

namespace GHAL3D
{

RETVAL CGen4LIRControlFlowGraph::Create(PLATFORM_STR platform, const void* globalData, CGen4KernelFunction* function,
                                        CGen4LIRControlFlowGraph*& out)
{
    return CompleteCreate(new CGen4LIRControlFlowGraph(platform, globalData, function), out);
}

void CGen4LIRControlFlowGraph::Delete(CGen4LIRControlFlowGraph*& graph)
{
    DeleteObject(graph);
}

CGen4LIRControlFlowGraph::~CGen4LIRControlFlowGraph()
{
    // A graph made by CreateCopy has this flag at 0 and leaves its blocks alone, so whoever takes
    // the copy must see to them.
    if (m_OwnsBlocks != 0)
    {
        for (unsigned int id = 0; id < m_Blocks.GetUsedExtent(); ++id)
        {
            CGen4LIRBasicBlock* block = m_Blocks.GetElement(id);
            CGen4LIRBasicBlock::Delete(block);
            // Delete gets a local pointer, so the array slot would otherwise still point at the
            // freed block.
            m_Blocks.SetElement(id, nullptr);
        }
    }
    m_pEntry = m_pExit = nullptr;
    m_Blocks.Delete();
    m_ForwardTraversal.Delete();
    m_BackwardTraversal.Delete();
}

RETVAL CGen4LIRControlFlowGraph::AddBasicBlock(CGen4LIRBasicBlock* block)
{
    if (!m_Blocks.SetElement(m_Blocks.GetUsedExtent(), block))
    {
        CGen4LIRBasicBlock::Delete(block);
        return RETVAL_OUT_OF_MEMORY;
    }
    return RETVAL_SUCCESS;
}

namespace
{

// Old block to new block; the table's bucket count follows the block count (53 below 97 blocks, then
// 97, 193, ... up to 6151).
struct SBlockKey
{
    const CGen4LIRBasicBlock* block;
};

} // namespace

// Works in two passes: the first copies the blocks and notes old to new, the second links the
// copies. Edges may lead to later blocks, so linking cannot start until the table is complete.
// With a firstId of 10, the copy of block 2 has id 12 but stays at position 2 of the new array.
// The traversal orders are not copied and start empty.
RETVAL CGen4LIRControlFlowGraph::CreateCopy(unsigned int firstId, unsigned int ifDepthAddition,
                                            unsigned int loopDepthAddition, CGen4LIRControlFlowGraph*& out) const
{
    out = nullptr;
    kSTD::CHashTable<SBlockKey, CGen4LIRBasicBlock*, CAllocator> table(GetBlockCount());
    CGen4LIRControlFlowGraph* copy = nullptr;
    RETVAL result = Create(m_Platform, m_pGlobalData, m_pKernelFunction, copy);
    if (Failed(result))
    {
        return result;
    }
    // Cleared before any block is added: the failure path below frees the blocks itself, and an
    // owning destructor would free them a second time.
    copy->m_OwnsBlocks = 0;
    const auto fail = [&](RETVAL failure) {
        // The copy owns nothing, so its blocks go one by one.
        for (unsigned int id = 0; id < copy->GetBlockCount(); ++id)
        {
            CGen4LIRBasicBlock* block = copy->m_Blocks.GetElement(id);
            CGen4LIRBasicBlock::Delete(block);
        }
        Delete(copy);
        return failure;
    };
    for (unsigned int id = 0; id < GetBlockCount(); ++id)
    {
        const CGen4LIRBasicBlock* block = m_Blocks.GetElement(id);
        if (block == nullptr)
        {
            return fail(RETVAL_FAILURE);
        }
        CGen4LIRBasicBlock* made = nullptr;
        result = block->CreateCopy(firstId + id, ifDepthAddition, loopDepthAddition, made);
        if (Failed(result))
        {
            return fail(result);
        }
        if (!copy->m_Blocks.SetElement(id, made))
        {
            // This block never reached the array, so the failure path would not find it. When the
            // table refuses an entry further down, the block is already in the array and is freed
            // there.
            CGen4LIRBasicBlock::Delete(made);
            return fail(RETVAL_OUT_OF_MEMORY);
        }
        if (!table.Add(SBlockKey{block}, made))
        {
            return fail(RETVAL_OUT_OF_MEMORY);
        }
    }
    for (unsigned int id = 0; id < GetBlockCount(); ++id)
    {
        const CGen4LIRBasicBlock* block = m_Blocks.GetElement(id);
        CGen4LIRBasicBlock* made = copy->m_Blocks.GetElement(id);
        // Both lists are copied in their original order. Traverse tries neighbours from the last,
        // so another order could change the traversal of the copy.
        for (const CGen4LIRBasicBlock::CBlockArray* side : {&block->m_Predecessors, &block->m_Successors})
        {
            for (unsigned int k = 0; k < side->GetUsedExtent(); ++k)
            {
                CGen4LIRBasicBlock* neighbour = nullptr;
                if (!table.Get(SBlockKey{side->GetElement(k)}, neighbour))
                {
                    return fail(RETVAL_FAILURE);
                }
                result = side == &block->m_Predecessors ? made->AddPredecessorBlock(neighbour)
                                                        : made->AddSuccessorBlock(neighbour);
                if (Failed(result))
                {
                    return fail(result);
                }
            }
        }
    }
    SBlockKey entry{m_pEntry};
    SBlockKey exit{m_pExit};
    // Unlike a missing neighbour, a miss for the entry or exit does not fail the copy.
    table.Get(entry, copy->m_pEntry);
    table.Get(exit, copy->m_pExit);
    out = copy;
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRControlFlowGraph::ComputeForwardTraversalIds(CGen4LIRBasicBlock* start, CLIRBitSet& visited)
{
    return Traverse(start, visited, true);
}

RETVAL CGen4LIRControlFlowGraph::ComputeBackwardTraversalIds(CGen4LIRBasicBlock* start, CLIRBitSet& visited)
{
    return Traverse(start, visited, false);
}

// Depth-first walk with an explicit stack, so a long chain of blocks does not deepen the call
// stack. Blocks already set in `visited` are not entered, and the order array is appended to, not
// cleared; a caller that wants a fresh order must empty it first.
RETVAL CGen4LIRControlFlowGraph::Traverse(CGen4LIRBasicBlock* start, CLIRBitSet& visited, bool forward)
{
    if (start == nullptr)
    {
        return RETVAL_FAILURE;
    }
    struct SFrame
    {
        CGen4LIRBasicBlock* block;
        unsigned int next; // neighbours still to try, counted down
    };
    CIdArray& order = forward ? m_ForwardTraversal : m_BackwardTraversal;
    const auto neighbours = [forward](const CGen4LIRBasicBlock* b) -> const CGen4LIRBasicBlock::CBlockArray& {
        return forward ? b->m_Successors : b->m_Predecessors;
    };
    kSTD::CStack<SFrame, CAllocator> stack;
    unsigned int finished = 0;
    visited.Set(start->m_Id);
    if (!stack.Push(SFrame{start, neighbours(start).GetUsedExtent()}))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    while (!stack.IsEmpty())
    {
        // This refers to the frame inside the stack, so counting `next` down is remembered when
        // the walk returns to the block. It must not be used after a push or a pop.
        SFrame& top = *stack.Begin();
        CGen4LIRBasicBlock* descend = nullptr;
        while (top.next > 0 && descend == nullptr)
        {
            CGen4LIRBasicBlock* n = neighbours(top.block).GetElement(--top.next);
            if (n != nullptr && !visited.Test(n->m_Id))
            {
                descend = n;
            }
        }
        if (descend != nullptr)
        {
            // Marked when pushed, not when finished, so a loop's back edge cannot enter a block
            // that is still on the stack.
            visited.Set(descend->m_Id);
            if (!stack.Push(SFrame{descend, neighbours(descend).GetUsedExtent()}))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            continue;
        }
        // The block is read out before the pop, which ends the life of the frame.
        CGen4LIRBasicBlock* done = top.block;
        stack.Pop();
        (forward ? done->m_ForwardTraversalId : done->m_BackwardTraversalId) = GetBlockCount() - finished;
        ++finished;
        // The block's own id is stored, and readers pass it to GetBlock, so those walks need ids
        // that equal array positions.
        if (!order.AddElement(done->m_Id))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRControlFlowGraph::ResetInstructionId()
{
    for (unsigned int id = GetBlockCount(); id-- > 0;)
    {
        CGen4LIRBasicBlock* block = m_Blocks.GetElement(id);
        // A hole in the array counts as success, whereas CreateCopy fails on one.
        const RETVAL result = block != nullptr ? block->ResetInstructionId() : RETVAL_SUCCESS;
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

// Goes from position 0 upwards, against the direction of the neighbouring walks. The blocks share
// one pointer, so what one block writes through it is there for the next.
void CGen4LIRControlFlowGraph::SetInstructionIndexes(unsigned int* indexes)
{
    for (unsigned int id = 0; id < GetBlockCount(); ++id)
    {
        if (CGen4LIRBasicBlock* block = m_Blocks.GetElement(id))
        {
            block->SetInstructionIndexes(indexes);
        }
    }
}

// Relies on the exit block and its dominator chain, so the dominators have to be computed first.
RETVAL CGen4LIRControlFlowGraph::ComputeParallelBlockSets()
{
    for (unsigned int id = GetBlockCount(); id-- > 0;)
    {
        if (CGen4LIRBasicBlock* block = m_Blocks.GetElement(id))
        {
            block->ComputeParallelBlocks(m_pExit);
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

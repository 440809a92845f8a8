// Dominance over a built graph: immediate dominators and post-dominators by the iterative
// intersection over the traversal ids, the two dominator trees, and the dominance frontiers.
#include "GHAL3D/lir/Gen4LIRControlFlowGraph.h"

namespace GHAL3D
{
namespace
{

using CBlock = CGen4LIRBasicBlock;

// One direction of dominance: forward over predecessors from the entry, reverse over successors from
// the exit.
struct SDirection
{
    bool forward;

    // Returns the field itself by reference, so that the solver can assign through it.
    CBlock*& Dominator(CBlock* b) const { return forward ? b->m_pImmediateDominator : b->m_pImmediateReverseDominator; }
    uint32_t Id(const CBlock* b) const { return forward ? b->m_ForwardTraversalId : b->m_BackwardTraversalId; }
    const CBlock::CBlockArray& Inputs(const CBlock* b) const { return forward ? b->m_Predecessors : b->m_Successors; }

    // Walks both up their dominators, the one of larger traversal id first, until they meet.
    CBlock* Intersect(CBlock* a, CBlock* b) const
    {
        // Relies on distinct ids and on a dominator having a smaller id than the blocks below it.
        // Say block 4 has dominator 2, while 3 and 2 have dominator 1. Intersecting 4 and 3 moves
        // 4 to 2, then 3 to 1, then 2 to 1, and they meet at 1.
        while (a != b)
        {
            while (a != nullptr && b != nullptr && Id(a) > Id(b))
            {
                // The root is its own dominator. Stepping beyond it gives null, which ends the
                // walk where it would otherwise stay at the root for good.
                a = Dominator(a) == a ? nullptr : Dominator(a);
            }
            while (a != nullptr && b != nullptr && Id(b) > Id(a))
            {
                b = Dominator(b) == b ? nullptr : Dominator(b);
            }
            if (a == nullptr || b == nullptr)
            {
                return nullptr;
            }
        }
        return a;
    }
};

} // namespace

RETVAL CGen4LIRControlFlowGraph::ComputeDominance()
{
    return Dominance(true);
}

RETVAL CGen4LIRControlFlowGraph::ComputeReverseDominance()
{
    return Dominance(false);
}

// Solves one direction by repeated passes until no dominator changes, then hangs each block under
// its dominator. The traversals must have been computed, as both the order and the ids come from
// them.
RETVAL CGen4LIRControlFlowGraph::Dominance(bool forward)
{
    const SDirection direction{forward};
    CBlock* root = forward ? m_pEntry : m_pExit;
    const CIdArray& order = forward ? m_ForwardTraversal : m_BackwardTraversal;
    if (root == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // The root dominates itself from the start, also when edges lead back into it.
    direction.Dominator(root) = root;
    bool changed = true;
    while (changed)
    {
        changed = false;
        for (unsigned int k = order.GetUsedExtent(); k-- > 0;)
        {
            CBlock* block = GetBlock(order.GetElement(k));
            if (block == nullptr || block == root)
            {
                continue;
            }
            const CBlock::CBlockArray& inputs = direction.Inputs(block);
            // A block without inputs in this direction is placed directly under the root.
            CBlock* candidate = inputs.GetUsedExtent() == 0 ? root : nullptr;
            for (unsigned int p = inputs.GetUsedExtent(); p-- > 0;)
            {
                CBlock* input = inputs.GetElement(p);
                // An input without a dominator has not been reached yet, such as the source of a
                // back edge in the first pass. It is skipped now and counts in a later pass.
                if (input == nullptr || direction.Dominator(input) == nullptr)
                {
                    continue;
                }
                candidate = candidate == nullptr ? input : direction.Intersect(input, candidate);
            }
            if (candidate != nullptr && candidate != direction.Dominator(block))
            {
                direction.Dominator(block) = candidate;
                changed = true;
            }
        }
    }
    // The tree is filled only after the dominators have settled, since they may still move during
    // the passes. The root and blocks without a dominator get no parent.
    for (unsigned int id = GetBlockCount(); id-- > 0;)
    {
        CBlock* block = GetBlock(id);
        CBlock* dominator = block != nullptr ? direction.Dominator(block) : nullptr;
        if (dominator == nullptr || dominator == block)
        {
            continue;
        }
        const RETVAL result =
            forward ? dominator->AddDominatorTreeBlock(block) : dominator->AddReverseDominatorTreeBlock(block);
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

// Needs the immediate dominators, so ComputeDominance has to run first.
RETVAL CGen4LIRControlFlowGraph::ComputeDominanceFrontiers()
{
    for (unsigned int id = GetBlockCount(); id-- > 0;)
    {
        CBlock* block = GetBlock(id);
        const RETVAL result = block != nullptr ? block->ComputeDominanceFrontierSet(GetBlockCount()) : RETVAL_SUCCESS;
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

// Enters this block into the frontiers of others. From each predecessor it walks up the dominators
// and stops at this block's own. In a diamond 0 to 1 and 2 to 3, block 3 has dominator 0, so
// blocks 1 and 2 get 3 in their frontier and block 0 does not.
RETVAL CGen4LIRBasicBlock::ComputeDominanceFrontierSet(unsigned int blockCount)
{
    if (m_Predecessors.GetUsedExtent() < 2)
    {
        return RETVAL_SUCCESS;
    }
    for (unsigned int p = m_Predecessors.GetUsedExtent(); p-- > 0;)
    {
        for (CGen4LIRBasicBlock* runner = m_Predecessors.GetElement(p);
             runner != nullptr && runner != m_pImmediateDominator;)
        {
            // Frontier sets are created on first use, so only blocks that have a frontier get one
            // sized here.
            if (runner->m_DominanceFrontier.GetSize() != blockCount)
            {
                runner->m_DominanceFrontier.Create(blockCount);
                if (runner->m_DominanceFrontier.GetSize() != blockCount)
                {
                    return RETVAL_OUT_OF_MEMORY;
                }
            }
            runner->m_DominanceFrontier.Set(m_Id);
            // The root is its own dominator: the walk ends there.
            runner = runner->m_pImmediateDominator == runner ? nullptr : runner->m_pImmediateDominator;
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

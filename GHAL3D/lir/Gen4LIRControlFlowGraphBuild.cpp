// CGen4LIRControlFlowGraph::Build: cuts a kernel function's instruction list into basic blocks at
// labels, flow control and synchronisation, links them by the structured flow control (or by the
// destination labels of the instruction-pointer form), and numbers the traversals.
#include "GHAL3D/lir/Gen4LIRControlFlowGraph.h"

#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4LIRControlInstructions.h"
#include "kstd/HashTable.h"
#include "kstd/Stack.h"

namespace GHAL3D
{
namespace
{

using CBlock = CGen4LIRBasicBlock;

// Run hands the instructions one by one to Step, which appends each to m_pCurrent and starts a new
// block where control can split or join. Fall-through edges are made at once. An edge to a place
// not yet reached waits: m_IfStack holds the blocks of open ifs, m_Pending the blocks that end in
// a jump. In the structured form a label resolves its jumps as it arrives. In the
// instruction-pointer form all destinations are linked after the last instruction. One builder
// serves one run, as its stacks and depths are not reset.
class CGraphBuilder
{
public:
    CGraphBuilder(CGen4LIRControlFlowGraph& graph, bool ipBased) : m_Graph(graph), m_IpBased(ipBased) {}

    RETVAL Run(const CGen4LIRInstructionList* list)
    {
        // The first block exists before any instruction is read, so a null or empty list still
        // gives a graph of one empty block that is both entry and exit.
        RETVAL result = NewBlock();
        if (Failed(result))
        {
            return result;
        }
        m_Graph.m_pEntry = m_pCurrent;
        const unsigned int count = list != nullptr ? list->GetInstructionCount() : 0;
        for (unsigned int k = 0; k < count; ++k)
        {
            result = Step(list->GetInstruction(k), list->GetInstruction(k + 1), k + 1 == count);
            if (Failed(result))
            {
                return result;
            }
        }
        // The exit is whatever block is open after the last instruction. A trailing sync or break
        // therefore leaves an empty block as the exit.
        m_Graph.m_pExit = m_pCurrent;
        // Open ifs and jumps whose label never came leave edges unmade.
        if (!m_IfStack.IsEmpty() || (!m_IpBased && !m_Pending.IsEmpty()))
        {
            return RETVAL_FAILURE;
        }
        if (m_IpBased)
        {
            // Destinations may name labels further down the list, so they can only be looked up
            // once all labels are in m_Labels.
            result = LinkDestinationLabels();
            if (Failed(result))
            {
                return result;
            }
        }
        CLIRBitSet visited;
        visited.Create(m_Graph.GetBlockCount());
        if (visited.GetSize() != m_Graph.GetBlockCount())
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        result = m_Graph.ComputeForwardTraversalIds(m_Graph.m_pEntry, visited);
        if (Failed(result))
        {
            return result;
        }
        // Both traversals share one bit set. Without the clearing, the backward one would start
        // with the blocks of the forward one already marked as visited.
        visited.ClearAll();
        return m_Graph.ComputeBackwardTraversalIds(m_Graph.m_pExit, visited);
    }

private:
    // Sorts an instruction by kind. Labels and syncs come first because they may have to close the
    // current block before they are added. The others are added first and end the block
    // afterwards, if at all.
    RETVAL Step(CGen4LIRInstruction* instruction, const CGen4LIRInstruction* next, bool last)
    {
        if (instruction == nullptr)
        {
            return RETVAL_FAILURE;
        }
        if (instruction->IsLabelInstruction())
        {
            return Label(instruction);
        }
        if (instruction->IsSyncInstruction())
        {
            // A sync gets a block to itself: a, sync, b become the three blocks {a}, {sync}, {b}.
            // A current block that is still empty is used for the sync instead of leaving an empty
            // one behind.
            RETVAL result = m_pCurrent->GetInstructionCount() != 0 ? NewBlockAfter() : RETVAL_SUCCESS;
            if (Succeeded(result))
            {
                result = m_pCurrent->AddInstruction(instruction);
            }
            return Succeeded(result) ? NewBlockAfter() : result;
        }
        RETVAL result = m_pCurrent->AddInstruction(instruction);
        // Body calls must be caught before the flow control test, since they are expanded by
        // BodyCall and not linked by Flow.
        if (Succeeded(result) && instruction->IsFunctionBodyCallInstruction())
        {
            return BodyCall(*instruction, next);
        }
        if (Failed(result) || !instruction->IsFlowControlInstruction())
        {
            return result;
        }
        return Flow(static_cast<const CGen4LIRFlowControlInstruction&>(*instruction), last);
    }

    // The first immediate of a label is its id. The label becomes the first instruction of its
    // block, so that an edge to the block is an edge to the label.
    RETVAL Label(CGen4LIRInstruction* label)
    {
        if (label->m_ImmediateCount == 0)
        {
            return RETVAL_FAILURE;
        }
        const uint32_t id = label->m_pImmediates[0];
        // Right after a jump the current block is empty and already linked to the jump, so the
        // label moves into it. Otherwise the open block is closed and falls through to the label.
        RETVAL result = m_pCurrent->GetInstructionCount() != 0 ? NewBlockAfter() : RETVAL_SUCCESS;
        if (Failed(result))
        {
            return result;
        }
        // Loop ends look back for their target here, and LinkDestinationLabels reads the table
        // after the run.
        if (!m_Labels.Add(id, m_pCurrent))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        result = m_pCurrent->AddInstruction(label);
        if (Failed(result) || m_IpBased)
        {
            return result;
        }
        // Every waiting jump to this id is linked and taken off the list. What is left at the end
        // of the run is a jump whose label never came, which Run turns into a failure.
        for (auto it = m_Pending.Begin(); it != m_Pending.End();)
        {
            CBlock* pending = *it;
            if (pending == nullptr)
            {
                return RETVAL_FAILURE;
            }
            // The successor is taken before Remove, because the removed position can't be stepped
            // from any more.
            auto next = it;
            ++next;
            // Flow opens a new block straight after it queues a structured jump, so the jump is
            // still the last instruction of its block here. One without immediates matches no
            // label and stays pending.
            const CGen4LIRInstruction* jump = *--pending->End();
            if (jump->m_ImmediateCount != 0 && jump->m_pImmediates[0] == id)
            {
                m_Pending.Remove(it);
                result = Edge(pending, m_pCurrent);
                if (Failed(result))
                {
                    return result;
                }
            }
            it = next;
        }
        return RETVAL_SUCCESS;
    }

    // The instruction is already in m_pCurrent when this runs. A flow control kind that no branch
    // below handles fails the build.
    RETVAL Flow(const CGen4LIRFlowControlInstruction& flow, bool last)
    {
        // In the instruction-pointer form the kind doesn't matter: whatever carries destination
        // labels is queued here, and the branches below add only the fall-through edges.
        if (m_IpBased && flow.GetNumDestinationLabels() != 0 && !m_Pending.AddTail(m_pCurrent))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        if (flow.IsIfStartInstruction())
        {
            // The depths go up before the new block is made, as NewBlock stamps them on it. For an
            // outermost if, the block holding the if keeps depth 0 and the block after it gets 1.
            ++m_IfDepthInLoop;
            ++m_IfDepth;
            if (!m_IfStack.Push(m_pCurrent))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            return NewBlockAfter();
        }
        if (flow.IsElseInstruction())
        {
            // With the if in block 0, the else in 1 and the endif in 2, the structured form gets
            // the edges 0-1, 0-2, 1-2, 2-3 and 1-3. The else swaps block 0 on the stack for block
            // 1, which the endif then links to block 3.
            CBlock* popped = Pop();
            if (popped == nullptr)
            {
                return RETVAL_FAILURE;
            }
            CBlock* thenEnd = m_pCurrent;
            if (!m_IfStack.Push(thenEnd))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            RETVAL result = NewBlock();
            if (Succeeded(result) && !m_IpBased)
            {
                result = Edge(popped, m_pCurrent);
            }
            return Succeeded(result) ? Edge(thenEnd, m_pCurrent) : result;
        }
        if (flow.IsIfEndInstruction())
        {
            --m_IfDepthInLoop;
            --m_IfDepth;
            // The block behind the endif is made after the depths went down, so it is back at the
            // outer depth. An endif at the very end of the list opens no block, and its own block
            // serves as the join.
            RETVAL result = last ? RETVAL_SUCCESS : NewBlockAfter();
            if (Failed(result))
            {
                return result;
            }
            CBlock* popped = Pop();
            if (popped == nullptr)
            {
                return RETVAL_FAILURE;
            }
            return m_IpBased ? RETVAL_SUCCESS : Edge(popped, m_pCurrent);
        }
        if (flow.IsLoopStartInstruction())
        {
            // The if depth at the loop start is kept so that the loop end can work out how many
            // ifs are open inside the enclosing loop.
            if (!m_LoopStack.Push(m_IfDepth))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            m_Graph.m_HasLoops = 1;
            ++m_LoopDepth;
            m_IfDepthInLoop = 0;
            // A loop start that jumps past the loop ends its block: the block after it is the loop's
            // first, at the loop's depth.
            return m_IpBased && flow.GetNumDestinationLabels() != 0 ? NewBlockAfter() : RETVAL_SUCCESS;
        }
        if (flow.IsBreakInstruction() || flow.IsContinueInstruction() || flow.IsCaseInstruction() ||
            flow.IsJmpiInstruction())
        {
            // In the structured form only a label that comes later can resolve these jumps, since
            // Label is where the list is searched.
            if (!m_IpBased && !m_Pending.AddTail(m_pCurrent))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            // The next block is linked as a fall-through for all four kinds, so the code behind a
            // jump stays connected to it.
            return NewBlockAfter();
        }
        if (flow.IsLoopEndInstruction())
        {
            // A loop end with no open loop is malformed, as a stray else or endif is.
            if (m_LoopStack.IsEmpty())
            {
                return RETVAL_FAILURE;
            }
            if (!m_IpBased)
            {
                CBlock* target = nullptr;
                // The back edge goes to a label already passed. An id not yet seen fails here,
                // because a loop end is never queued in the structured form.
                if (flow.m_ImmediateCount == 0 || !m_Labels.Get(flow.m_pImmediates[0], target) || target == nullptr)
                {
                    return RETVAL_FAILURE;
                }
                const RETVAL result = Edge(m_pCurrent, target);
                if (Failed(result))
                {
                    return result;
                }
            }
            m_LoopStack.Pop();
            // Outside any loop the ifs open since the function began count, as before the first loop.
            m_IfDepthInLoop = m_LoopStack.IsEmpty() ? m_IfDepth : m_IfDepth - m_LoopStack.Top();
            // The depths change only for blocks made from now on. The block holding the loop end
            // keeps the depth it was created with.
            --m_LoopDepth;
            return RETVAL_SUCCESS;
        }
        return RETVAL_FAILURE;
    }

    // The call ends its block; each target body's graph is copied in at the current block count with
    // the call's depths added, between the call block and the block of the label that must follow.
    // The copies' last returns go on to that label, all but the last one's, which is unlinked.
    RETVAL BodyCall(const CGen4LIRInstruction& call, const CGen4LIRInstruction* next)
    {
        unsigned int count = 0;
        const unsigned int* targets = nullptr;
        const CGen4KernelFunction* function = m_Graph.m_pKernelFunction;
        const CGen4KernelFunctionList* functions = function != nullptr ? function->m_pList : nullptr;
        // The id of the following label is needed as the new target of the copied returns, and the
        // function list to find the bodies by number.
        if (next == nullptr || !next->IsLabelInstruction() || next->m_ImmediateCount == 0 || functions == nullptr ||
            Failed(call.GetFunctionBodyTargets(count, targets)) || count == 0 || targets == nullptr)
        {
            return RETVAL_FAILURE;
        }
        CBlock* callBlock = m_pCurrent;
        CGen4LIRBasicBlock::CBlockArray exits;
        for (unsigned int k = 0; k < count; ++k)
        {
            const CGen4KernelFunction* body = functions->GetFunctionBodyByNumber(targets[k]);
            CGen4LIRControlFlowGraph* copy = nullptr;
            // The block count is read afresh for each target, as Adopt has enlarged the graph.
            // With 5 blocks and a first body of 3, the copies start at 5 and then at 8.
            RETVAL result = body != nullptr && body->m_pGraph != nullptr
                                ? body->m_pGraph->CreateCopy(m_Graph.GetBlockCount(), m_IfDepth, m_LoopDepth, copy)
                                : RETVAL_FAILURE;
            if (Succeeded(result))
            {
                result = Adopt(*copy);
            }
            if (Succeeded(result))
            {
                // With two targets, the return of the first copy is pointed at the label and the
                // return of the second is dropped.
                result = EndReturn(*copy, k + 1 == count ? nullptr : next);
            }
            if (Succeeded(result))
            {
                result = Edge(callBlock, copy->m_pEntry);
            }
            // The exits are collected because the block they lead to can't be made until all
            // bodies have their ids.
            if (Succeeded(result) && !exits.AddElement(copy->m_pExit))
            {
                result = RETVAL_OUT_OF_MEMORY;
            }
            // Adopt has emptied the block slots by now, so this releases the copy without the
            // blocks that the graph took over.
            CGen4LIRControlFlowGraph::Delete(copy);
            if (Failed(result))
            {
                exits.Delete();
                return result;
            }
        }
        // NewBlock and not NewBlockAfter: the call block reaches this one only through the bodies.
        // It is still empty when Step gets the label, so Label puts the label into it.
        RETVAL result = NewBlock();
        for (unsigned int k = 0; Succeeded(result) && k < exits.GetUsedExtent(); ++k)
        {
            result = Edge(exits.GetElement(k), m_pCurrent);
        }
        exits.Delete();
        return result;
    }

    // The last return of a copied body: retargeted to the label (its first immediate becomes a
    // source) or, without label, unlinked from its block.
    static RETVAL EndReturn(CGen4LIRControlFlowGraph& copy, const CGen4LIRInstruction* label)
    {
        CBlock* exit = copy.m_pExit;
        if (exit == nullptr)
        {
            return RETVAL_FAILURE;
        }
        // Searched from the end, so the last return is the one found. An exit block without a
        // return is left as it is and counts as success.
        for (auto it = exit->End(); it != exit->Begin();)
        {
            --it;
            CGen4LIRInstruction* instruction = *it;
            if (instruction == nullptr || !instruction->IsFunctionInstruction() ||
                !static_cast<const CGen4LIRFunctionInstruction*>(instruction)->IsFunctionReturnInstruction())
            {
                continue;
            }
            if (label == nullptr)
            {
                return exit->m_Instructions.Remove(it) ? RETVAL_SUCCESS : RETVAL_FAILURE;
            }
            if (instruction->m_ImmediateCount == 0)
            {
                return RETVAL_FAILURE;
            }
            if (!instruction->m_ImmediateSources.SetGrowing(0))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            instruction->m_pImmediates[0] = label->m_pImmediates[0];
            return RETVAL_SUCCESS;
        }
        return RETVAL_SUCCESS;
    }

    // Moves the copy's blocks into the graph; once one cannot be taken the rest are deleted.
    RETVAL Adopt(CGen4LIRControlFlowGraph& copy)
    {
        RETVAL result = RETVAL_SUCCESS;
        for (unsigned int id = 0; id < copy.GetBlockCount(); ++id)
        {
            CBlock* block = copy.m_Blocks.GetElement(id);
            // The slot is cleared before the block is passed on, so that deleting the copy can't
            // release a block the graph now holds.
            copy.m_Blocks.SetElement(id, nullptr);
            if (Succeeded(result))
            {
                result = m_Graph.AddBasicBlock(block);
            }
            else
            {
                CBlock::Delete(block);
            }
        }
        return result;
    }

    // Goes over the queued blocks and makes an edge for each destination label of their last
    // instruction. A label that was never defined fails the build.
    RETVAL LinkDestinationLabels()
    {
        for (auto it = m_Pending.Begin(); it != m_Pending.End(); ++it)
        {
            CBlock* pending = *it;
            if (pending == nullptr || pending->GetInstructionCount() == 0)
            {
                return RETVAL_FAILURE;
            }
            const auto* flow = static_cast<const CGen4LIRFlowControlInstruction*>(*--pending->End());
            for (unsigned int k = 0; k < flow->GetNumDestinationLabels(); ++k)
            {
                CBlock* target = nullptr;
                if (!m_Labels.Get(flow->GetDestinationLabel(k), target) || target == nullptr)
                {
                    return RETVAL_FAILURE;
                }
                // The edge may exist already, when the label opens the very next block and the
                // fall-through was linked, or when two destinations lead to one block.
                if (!target->IsAPredecessorBlock(pending))
                {
                    const RETVAL result = Edge(pending, target);
                    if (Failed(result))
                    {
                        return result;
                    }
                }
            }
        }
        return RETVAL_SUCCESS;
    }

    // Null means no if is open. The else and endif branches turn that into a failure.
    CBlock* Pop()
    {
        if (m_IfStack.IsEmpty())
        {
            return nullptr;
        }
        CBlock* top = m_IfStack.Top();
        m_IfStack.Pop();
        return top;
    }

    // Makes the block current but links nothing. The depths are read at this moment, so callers
    // adjust them first. The id is the block count, and m_pCurrent stays unchanged on failure.
    RETVAL NewBlock()
    {
        CBlock* block = nullptr;
        RETVAL result = CBlock::Create(m_Graph.m_Platform, m_Graph.m_pGlobalData, m_Graph.GetBlockCount(),
                                       m_IfDepthInLoop, m_IfDepth, m_LoopDepth, block);
        if (Succeeded(result))
        {
            result = m_Graph.AddBasicBlock(block);
        }
        if (Succeeded(result))
        {
            m_pCurrent = block;
        }
        return result;
    }

    // A new block that the current one falls through to.
    RETVAL NewBlockAfter()
    {
        CBlock* previous = m_pCurrent;
        const RETVAL result = NewBlock();
        return Succeeded(result) ? Edge(previous, m_pCurrent) : result;
    }

    // An edge is kept on both blocks, since forward dominance reads the predecessors and reverse
    // dominance the successors.
    static RETVAL Edge(CBlock* from, CBlock* to)
    {
        const RETVAL result = from->AddSuccessorBlock(to);
        return Succeeded(result) ? to->AddPredecessorBlock(from) : result;
    }

    CGen4LIRControlFlowGraph& m_Graph;
    bool m_IpBased;
    CBlock* m_pCurrent = nullptr;
    // Label id to the block that the label opens.
    kSTD::CHashTable<uint32_t, CBlock*, CAllocator> m_Labels;
    // One entry per open if: the block ending in the if or, once its else was met, the block
    // ending in the else.
    kSTD::CStack<CBlock*, CAllocator> m_IfStack;
    // One entry per open loop: the value of m_IfDepth when the loop started.
    kSTD::CStack<uint32_t, CAllocator> m_LoopStack;
    // Blocks whose last instruction jumps to a label they are not linked to yet.
    kSTD::CLinkedList<CBlock*, CAllocator> m_Pending;
    // Ifs opened since the innermost open loop began, or since the function began when no loop is
    // open.
    uint32_t m_IfDepthInLoop = 0;
    uint32_t m_IfDepth = 0;
    uint32_t m_LoopDepth = 0;
};

} // namespace

RETVAL CGen4LIRControlFlowGraph::Build(const CGen4LIRInstructionList* list, bool ipBased)
{
    // The builder lives for this call only. After a failure the blocks made so far stay in the
    // graph.
    return CGraphBuilder(*this, ipBased).Run(list);
}

} // namespace GHAL3D

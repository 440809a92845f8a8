// CGen4LIRBasicBlock: creation and copies, instruction insertion and unlinking, neighbour queries,
// parallel blocks and the instruction-id reset.
#include "GHAL3D/lir/Gen4LIRBasicBlock.h"

#include "GHAL3D/base/ObjectProtocol.h"

#include <initializer_list>

namespace GHAL3D
{

// The constructor is private, so blocks come into being here; CreateCopy takes this way too. Note
// the order: the if depth inside the loop stands before the total if depth.
RETVAL CGen4LIRBasicBlock::Create(PLATFORM_STR platform, const void* globalData, unsigned int id,
                                  unsigned int ifDepthInLoop, unsigned int ifDepth, unsigned int loopDepth,
                                  CGen4LIRBasicBlock*& out)
{
    return CompleteCreate(new CGen4LIRBasicBlock(platform, globalData, id, ifDepthInLoop, ifDepth, loopDepth), out);
}

void CGen4LIRBasicBlock::Delete(CGen4LIRBasicBlock*& block)
{
    DeleteObject(block);
}

// Frees only what the block itself holds, list nodes and array storage; the instructions belong to
// the function's list and the neighbours are left alone.
CGen4LIRBasicBlock::~CGen4LIRBasicBlock()
{
    m_Instructions.Clear();
    m_Instructions.DeleteFreePool();
    m_Phis.Clear();
    m_Phis.DeleteFreePool();
    for (CBlockArray* array : {&m_Predecessors, &m_Successors, &m_DominatorTreeChildren,
                               &m_ReverseDominatorTreeChildren, &m_ParallelBlocks})
    {
        array->Delete();
    }
}

RETVAL CGen4LIRBasicBlock::CreateCopy(unsigned int id, unsigned int ifDepthAddition, unsigned int loopDepthAddition,
                                      CGen4LIRBasicBlock*& out) const
{
    const RETVAL result = Create(m_Platform, m_pGlobalData, id, m_IfDepthInLoop, m_IfDepth + ifDepthAddition,
                                 m_LoopDepth + loopDepthAddition, out);
    if (Failed(result))
    {
        return result;
    }
    // Only the instruction list is filled: a shared phi stands in it, while the copy's phi list
    // stays empty.
    for (auto it = m_Instructions.Begin(); it != m_Instructions.End(); ++it)
    {
        if (!out->m_Instructions.AddTail(*it))
        {
            // A half-filled copy is not handed out.
            Delete(out);
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRBasicBlock::AddInstruction(CGen4LIRInstruction* instruction)
{
    return m_Instructions.AddTail(instruction) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

RETVAL CGen4LIRBasicBlock::AddInstructionAfter(CIterator& position, CGen4LIRInstruction* instruction)
{
    // The list inserts in front of a node, so inserting behind one means inserting in front of its
    // follower. With A, B and the iterator at A, adding X gives A, X, B and leaves the iterator at
    // B; a loop that then increments it passes over B. On failure the iterator has not moved.
    CIterator next = position;
    ++next;
    if (!m_Instructions.Add(next, instruction))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    position = next;
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRBasicBlock::AddInstructionBefore(CIterator& position, CGen4LIRInstruction* instruction)
{
    return m_Instructions.Add(position, instruction) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

RETVAL CGen4LIRBasicBlock::RemoveInstruction(CIterator position)
{
    // The end test must come first, as the end cannot be dereferenced. A live instruction also
    // gives success, so the result does not tell whether anything was unlinked.
    if (position == m_Instructions.End() || *position == nullptr || (*position)->m_Dead == 0)
    {
        return RETVAL_SUCCESS;
    }
    // Read before the node goes, since the phi test and the phi list still need the pointer. The
    // iterator is passed by value: a caller walking the list has to step on before the call.
    CGen4LIRInstruction* instruction = *position;
    m_Instructions.Remove(position);
    if (instruction->IsPhiInstruction())
    {
        m_Phis.Remove(instruction);
    }
    return RETVAL_SUCCESS;
}

bool CGen4LIRBasicBlock::IsAPredecessorBlock(const CGen4LIRBasicBlock* block) const
{
    for (unsigned int k = 0; k < m_Predecessors.GetUsedExtent(); ++k)
    {
        if (m_Predecessors.GetElement(k) == block)
        {
            return true;
        }
    }
    return false;
}

bool CGen4LIRBasicBlock::IsUnderFlow() const
{
    if (m_IfDepth != 0 || m_LoopDepth != 0)
    {
        return true;
    }
    for (unsigned int k = 0; k < m_Predecessors.GetUsedExtent(); ++k)
    {
        const CGen4LIRBasicBlock* p = m_Predecessors.GetElement(k);
        // Relies on ids rising in program order: for block 3 a predecessor 5 is a back edge, and
        // so is 3 itself in a one-block loop.
        if (p != nullptr && p->m_Id >= m_Id)
        {
            return true;
        }
    }
    return false;
}

RETVAL CGen4LIRBasicBlock::ComputeParallelBlocks(const CGen4LIRBasicBlock* limit)
{
    // The chain includes the limit itself and ends at a null or self-referring dominator. A null
    // limit matches nothing, so the walk below then runs to the root.
    const auto onLimitChain = [limit](const CGen4LIRBasicBlock* d) {
        for (const CGen4LIRBasicBlock* b = limit; b != nullptr; b = b->m_pImmediateDominator)
        {
            if (b == d)
            {
                return true;
            }
            if (b->m_pImmediateDominator == b)
            {
                break;
            }
        }
        return false;
    };
    // A root that is its own immediate dominator has nothing above it, so the walk does not start.
    CGen4LIRBasicBlock* d = m_pImmediateDominator == this ? nullptr : m_pImmediateDominator;
    while (d != nullptr)
    {
        // The test reads k before the decrement: 3 children give 2, 1, 0, and none give no pass,
        // without unsigned wrap-around.
        for (unsigned int k = d->m_DominatorTreeChildren.GetUsedExtent(); k-- > 0;)
        {
            CGen4LIRBasicBlock* child = d->m_DominatorTreeChildren.GetElement(k);
            if (child != this)
            {
                AddParallelBlock(child);
            }
        }
        // Tested after the children were added, so the dominator that stops the walk still
        // contributes its own.
        if (onLimitChain(d) || d->m_pImmediateDominator == d)
        {
            break;
        }
        d = d->m_pImmediateDominator;
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRBasicBlock::ResetInstructionId()
{
    for (CIterator it = m_Instructions.Begin(); it != m_Instructions.End(); ++it)
    {
        // The list may hold null entries, which are passed over here as in RemoveInstruction.
        if (*it != nullptr)
        {
            (*it)->m_InstructionId = 0;
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

// List scheduling of one block's graph: program-order timing, a topological sort without recursion,
// critical-path priorities, and the top-down placement that fills earlier gaps of the new order.
// Each step costs the picked node's edges and a heap step, not a walk of the ready set or the order.
#include "GHAL3D/isa/ISADependenceDAG.h"

namespace GHAL3D
{
namespace ISAScheduler
{

// Words 0 and 1 switch the program-order timing pass on; the others are not read.
const uint32_t g_cISControls[8] = {0, 0, 0, 0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0};

void CDependenceDAG::ComputeNonScheduledCycles()
{
    uint32_t cycle = 0;
    for (auto* e = m_Nodes.First(); !m_Nodes.IsEnd(e); e = e->next)
    {
        CDagNode* node = e->value;
        uint32_t at = cycle;
        for (auto* p = node->m_Predecessors.First(); !node->m_Predecessors.IsEnd(p); p = p->next)
        {
            const uint32_t ready = p->value->m_Latency + p->value->m_pFrom->m_ProgramOrderCycle;
            at = ready > at ? ready : at;
        }
        node->m_ProgramOrderCycle = at;
        m_ProgramOrderCycles = at > m_ProgramOrderCycles ? at : m_ProgramOrderCycles;
        cycle = at + node->m_Latency;
    }
}

struct CDependenceDAG::SSortFrame
{
    CDagNode* node;
    CISLinkedList<CEdge*>::SElement* next;
};

// Depth-first from one node, every successor before the node, with an explicit stack: long
// unrolled blocks would otherwise recurse as deep as they are long.
RETVAL CDependenceDAG::Order(CDagNode* root, SSortFrame* stack, uint32_t capacity)
{
    uint32_t depth = 0;
    root->m_VisitMark = m_SortGeneration;
    stack[depth++] = SSortFrame{root, root->m_Successors.First()};
    while (depth > 0)
    {
        SSortFrame& top = stack[depth - 1];
        if (!top.node->m_Successors.IsEnd(top.next))
        {
            CDagNode* target = top.next->value->m_pTo;
            top.next = top.next->next;
            if (target->m_VisitMark != m_SortGeneration && depth < capacity)
            {
                target->m_VisitMark = m_SortGeneration;
                stack[depth++] = SSortFrame{target, target->m_Successors.First()};
            }
            continue;
        }
        if (!m_TopologicalOrder.Append(top.node))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        --depth;
    }
    return RETVAL_SUCCESS;
}

RETVAL CDependenceDAG::TopologicalSort()
{
    ++m_SortGeneration;
    if (m_Roots.IsEmpty())
    {
        return RETVAL_SUCCESS;
    }
    // One stack serves every root: a path holds each node at most once.
    const uint32_t capacity = m_Nodes.Count() + 1;
    SSortFrame* stack = static_cast<SSortFrame*>(Pool().Allocate(sizeof(SSortFrame) * capacity));
    if (stack == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    RETVAL result = RETVAL_SUCCESS;
    for (auto* e = m_Roots.First(); Succeeded(result) && !m_Roots.IsEnd(e); e = e->next)
    {
        result = Order(e->value, stack, capacity);
    }
    Pool().Free(stack);
    return result;
}

void CDependenceDAG::ComputeNodeDelays()
{
    for (auto* e = m_TopologicalOrder.First(); !m_TopologicalOrder.IsEnd(e); e = e->next)
    {
        CDagNode* node = e->value;
        if (node->m_Successors.IsEmpty())
        {
            node->m_Priority = node->m_Latency;
            continue;
        }
        // The node's delay toward a target is the largest of its latency and the latencies of its
        // edges to it, so the longest path is the largest of those per edge.
        uint32_t best = 0;
        for (auto* s = node->m_Successors.First(); !node->m_Successors.IsEnd(s); s = s->next)
        {
            const CEdge* edge = s->value;
            const uint32_t delay = edge->m_Latency > node->m_Latency ? edge->m_Latency : node->m_Latency;
            const uint32_t path = delay + edge->m_pTo->m_Priority;
            best = path > best ? path : best;
        }
        node->m_Priority = best;
    }
}

// The ready nodes as a binary heap ordered as the critical-path choice reads them: highest
// priority, then earliest time, then first to become ready. A ready node's priority and earliest
// time no longer change, so the heap order holds while it waits.
class CDependenceDAG::CReadySet
{
public:
    CReadySet(CPool& pool, uint32_t capacity)
        : m_Pool(pool), m_Capacity(capacity),
          m_Heap(static_cast<CDagNode**>(pool.Allocate(sizeof(CDagNode*) * (capacity ? capacity : 1))))
    {
    }
    CReadySet(const CReadySet&) = delete;
    CReadySet& operator=(const CReadySet&) = delete;
    ~CReadySet() { m_Pool.Free(m_Heap); }

    bool IsValid() const { return m_Heap != nullptr; }
    bool IsEmpty() const { return m_Count == 0; }

    bool Push(CDagNode* node)
    {
        if (m_Count == m_Capacity)
        {
            return false;
        }
        node->m_ReadySequence = m_Arrivals++;
        uint32_t i = m_Count++;
        while (i > 0 && Before(node, m_Heap[(i - 1) / 2]))
        {
            m_Heap[i] = m_Heap[(i - 1) / 2];
            i = (i - 1) / 2;
        }
        m_Heap[i] = node;
        return true;
    }

    CDagNode* Top() const { return m_Heap[0]; }

    void Pop()
    {
        CDagNode* last = m_Heap[--m_Count];
        uint32_t i = 0;
        for (;;)
        {
            uint32_t child = 2 * i + 1;
            if (child >= m_Count)
            {
                break;
            }
            if (child + 1 < m_Count && Before(m_Heap[child + 1], m_Heap[child]))
            {
                ++child;
            }
            if (!Before(m_Heap[child], last))
            {
                break;
            }
            m_Heap[i] = m_Heap[child];
            i = child;
        }
        m_Heap[i] = last;
    }

private:
    static bool Before(const CDagNode* a, const CDagNode* b)
    {
        if (a->m_Priority != b->m_Priority)
        {
            return a->m_Priority > b->m_Priority;
        }
        if (a->m_EarliestTime != b->m_EarliestTime)
        {
            return a->m_EarliestTime < b->m_EarliestTime;
        }
        return a->m_ReadySequence < b->m_ReadySequence;
    }

    CPool& m_Pool;
    uint32_t m_Capacity;
    CDagNode** m_Heap;
    uint32_t m_Count = 0;
    uint32_t m_Arrivals = 0;
};

RETVAL CDependenceDAG::CriticalPathHeu(CReadySet& ready, unsigned, CDagNode*& best) const
{
    best = ready.IsEmpty() ? nullptr : ready.Top();
    return RETVAL_SUCCESS;
}

uint32_t CBasicBlock::TryToInsertEarlier(CDagNode* node, CNodeList::SElement*& before)
{
    if (m_Scheduled.IsEmpty())
    {
        before = m_Scheduled.First();
        return 0;
    }
    auto fits = [node](const CDagNode* A, const CDagNode* B, int64_t room, uint32_t& cycle)
    {
        if (B->m_ScheduledCycle <= node->m_EarliestTime || int64_t(node->m_Latency) > room)
        {
            return false;
        }
        cycle = A->m_ScheduledCycle < node->m_EarliestTime ? node->m_EarliestTime
                                                           : A->m_ScheduledCycle + A->m_Latency;
        return true;
    };
    // The gap before the scheduled element b, if it holds the node.
    auto place = [&fits](CNodeList::SElement* b, uint32_t& cycle)
    {
        const CDagNode* A = b->prev->value;
        const CDagNode* B = b->value;
        const int64_t room =
            int64_t(B->m_ScheduledCycle) - int64_t(A->m_ScheduledCycle) - int64_t(A->m_Latency);
        return fits(A, B, room, cycle);
    };
    uint32_t cycle = 0;
    if (m_ScanWholeOrder)
    {
        for (auto* b = m_Scheduled.First()->next; !m_Scheduled.IsEnd(b); b = b->next)
        {
            if (place(b, cycle))
            {
                before = b;
                return cycle;
            }
        }
        return 0xFFFFFFFFu;
    }
    // Every node takes a cycle or more, so only gaps of a cycle or more can hold it.
    for (auto* g = m_Gaps.First(); !m_Gaps.IsEnd(g); g = g->next)
    {
        if (place(g->value->m_pScheduledAt, cycle))
        {
            before = g->value->m_pScheduledAt;
            return cycle;
        }
    }
    return 0xFFFFFFFFu;
}

bool CBasicBlock::NotePlaced(CNodeList::SElement* e)
{
    CDagNode* N = e->value;
    N->m_pScheduledAt = e;
    N->m_pGapAt = nullptr;
    if (m_ScanWholeOrder || m_Scheduled.IsEnd(e->prev))
    {
        return true;
    }
    auto gap = [](const CDagNode* A, const CDagNode* B)
    { return int64_t(B->m_ScheduledCycle) - int64_t(A->m_ScheduledCycle) - int64_t(A->m_Latency); };
    const bool opens = gap(e->prev->value, N) >= 1;
    if (m_Scheduled.IsEnd(e->next))
    {
        if (opens)
        {
            if (!m_Gaps.Append(N))
            {
                return false;
            }
            N->m_pGapAt = m_Gaps.Last();
        }
        return true;
    }
    // Inserted before B, which held a gap and so is in the list.
    CDagNode* B = e->next->value;
    if (opens)
    {
        if (!m_Gaps.InsertBefore(B->m_pGapAt, N))
        {
            return false;
        }
        N->m_pGapAt = B->m_pGapAt->prev;
    }
    if (gap(N, B) < 1)
    {
        m_Gaps.RemoveElement(B->m_pGapAt);
        B->m_pGapAt = nullptr;
    }
    return true;
}

RETVAL CDependenceDAG::ListSchedule()
{
    if (g_cISControls[0] != 0 || g_cISControls[1] != 0)
    {
        ComputeNonScheduledCycles();
    }
    RETVAL result = TopologicalSort();
    if (Failed(result))
    {
        return result;
    }
    ComputeNodeDelays();
    CReadySet ready(Pool(), m_Nodes.Count());
    if (!ready.IsValid())
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    CBasicBlock& block = *m_pBlock;
    block.m_Gaps.RemoveAll();
    block.m_ScanWholeOrder = false;
    for (auto* e = m_Nodes.First(); !m_Nodes.IsEnd(e); e = e->next)
    {
        block.m_ScanWholeOrder = block.m_ScanWholeOrder || e->value->m_Latency == 0;
    }
    for (auto* e = m_Roots.First(); !m_Roots.IsEnd(e); e = e->next)
    {
        if (!ready.Push(e->value))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    CNodeList& scheduled = block.m_Scheduled;
    uint32_t current = 0;
    while (Succeeded(result) && !ready.IsEmpty())
    {
        CDagNode* picked = nullptr;
        CriticalPathHeu(ready, 0, picked);
        ready.Pop();
        uint32_t t = current;
        if (!scheduled.IsEmpty())
        {
            // The last node's delay toward the picked one, read from the picked node's edges.
            const CDagNode* last = scheduled.Last()->value;
            uint32_t delay = last->m_Latency;
            for (auto* p = picked->m_Predecessors.First(); !picked->m_Predecessors.IsEnd(p); p = p->next)
            {
                if (p->value->m_pFrom == last && p->value->m_Latency > delay)
                {
                    delay = p->value->m_Latency;
                }
            }
            const uint32_t after = last->m_ScheduledCycle + delay;
            t = after > t ? after : t;
        }
        if (picked->m_pCriticalPredecessor != nullptr && picked->m_EarliestTime > t)
        {
            t = picked->m_EarliestTime;
        }
        bool placed = false;
        if (picked->m_EarliestTime < t)
        {
            CNodeList::SElement* before = nullptr;
            const uint32_t e = block.TryToInsertEarlier(picked, before);
            if (e < t)
            {
                if (!scheduled.InsertBefore(before, picked))
                {
                    result = RETVAL_OUT_OF_MEMORY;
                    break;
                }
                picked->m_ScheduledCycle = e;
                if (!block.NotePlaced(before->prev))
                {
                    result = RETVAL_OUT_OF_MEMORY;
                    break;
                }
                m_ScheduledCycles = e > m_ScheduledCycles ? e : m_ScheduledCycles;
                placed = true;
            }
        }
        if (!placed)
        {
            if (!scheduled.Append(picked))
            {
                result = RETVAL_OUT_OF_MEMORY;
                break;
            }
            picked->m_ScheduledCycle = t;
            if (!block.NotePlaced(scheduled.Last()))
            {
                result = RETVAL_OUT_OF_MEMORY;
                break;
            }
            m_ScheduledCycles = t > m_ScheduledCycles ? t : m_ScheduledCycles;
            current = t;
        }
        // The picked node's delay toward each successor: its latency or its largest edge latency.
        for (auto* s = picked->m_Successors.First(); !picked->m_Successors.IsEnd(s); s = s->next)
        {
            s->value->m_pTo->m_Delay = picked->m_Latency;
        }
        for (auto* s = picked->m_Successors.First(); !picked->m_Successors.IsEnd(s); s = s->next)
        {
            CDagNode* target = s->value->m_pTo;
            target->m_Delay = s->value->m_Latency > target->m_Delay ? s->value->m_Latency : target->m_Delay;
        }
        for (auto* s = picked->m_Successors.First(); !picked->m_Successors.IsEnd(s); s = s->next)
        {
            CDagNode* target = s->value->m_pTo;
            const bool nowReady = --target->m_UnscheduledPredecessorCount == 0;
            const uint32_t d = target->m_Delay + picked->m_ScheduledCycle;
            if (target->m_EarliestTime <= d || target->m_pCriticalPredecessor == nullptr)
            {
                target->m_pCriticalPredecessor = picked;
            }
            target->m_EarliestTime = d > target->m_EarliestTime ? d : target->m_EarliestTime;
            if (nowReady && !ready.Push(target))
            {
                result = RETVAL_OUT_OF_MEMORY;
                break;
            }
        }
    }
    block.m_Gaps.RemoveAll();
    return result;
}

} // namespace ISAScheduler
} // namespace GHAL3D

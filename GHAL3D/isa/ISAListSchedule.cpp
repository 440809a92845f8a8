// List scheduling of one block's graph: program-order timing, a topological sort without recursion,
// critical-path priorities, and the top-down placement that fills earlier gaps of the new order.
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

// Depth-first from one node, every successor before the node, with an explicit stack: long
// unrolled blocks would otherwise recurse as deep as they are long.
RETVAL CDependenceDAG::Order(CDagNode* root)
{
    struct SFrame
    {
        CDagNode* node;
        CISLinkedList<CEdge*>::SElement* next;
    };
    const uint32_t capacity = m_Nodes.Count() + 1;
    SFrame* stack = static_cast<SFrame*>(Pool().Allocate(sizeof(SFrame) * capacity));
    if (stack == nullptr)
    {
        return 8;
    }
    uint32_t depth = 0;
    root->m_VisitMark = m_SortGeneration;
    stack[depth++] = SFrame{root, root->m_Successors.First()};
    RETVAL result = 1;
    while (depth > 0)
    {
        SFrame& top = stack[depth - 1];
        if (!top.node->m_Successors.IsEnd(top.next))
        {
            CDagNode* target = top.next->value->m_pTo;
            top.next = top.next->next;
            if (target->m_VisitMark != m_SortGeneration && depth < capacity)
            {
                target->m_VisitMark = m_SortGeneration;
                stack[depth++] = SFrame{target, target->m_Successors.First()};
            }
            continue;
        }
        if (!m_TopologicalOrder.Append(top.node))
        {
            result = 2;
            break;
        }
        --depth;
    }
    Pool().Free(stack);
    return result;
}

RETVAL CDependenceDAG::TopologicalSort()
{
    ++m_SortGeneration;
    for (auto* e = m_Roots.First(); !m_Roots.IsEnd(e); e = e->next)
    {
        const RETVAL result = Order(e->value);
        if ((result & 1) == 0)
        {
            return result;
        }
    }
    return 1;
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
        uint32_t best = 0;
        for (auto* s = node->m_Successors.First(); !node->m_Successors.IsEnd(s); s = s->next)
        {
            const CDagNode* target = s->value->m_pTo;
            const uint32_t path = node->GetDAGLatency(target) + target->m_Priority;
            best = path > best ? path : best;
        }
        node->m_Priority = best;
    }
}

RETVAL CDependenceDAG::CriticalPathHeu(CNodeList& list, unsigned, CDagNode*& best) const
{
    best = nullptr;
    for (auto* e = list.First(); !list.IsEnd(e); e = e->next)
    {
        CDagNode* n = e->value;
        if (best == nullptr || n->m_Priority > best->m_Priority ||
            (n->m_Priority == best->m_Priority && n->m_EarliestTime < best->m_EarliestTime))
        {
            best = n;
        }
    }
    return 1;
}

uint32_t CBasicBlock::TryToInsertEarlier(CDagNode* node, uint32_t& position)
{
    if (m_Scheduled.IsEmpty())
    {
        return 0;
    }
    uint32_t i = 1;
    for (auto* b = m_Scheduled.First()->next; !m_Scheduled.IsEnd(b); b = b->next, ++i)
    {
        const CDagNode* A = b->prev->value;
        const CDagNode* B = b->value;
        if (B->m_ScheduledCycle <= node->m_EarliestTime)
        {
            continue;
        }
        const int64_t room =
            int64_t(B->m_ScheduledCycle) - int64_t(A->m_ScheduledCycle) - int64_t(A->m_Latency);
        if (int64_t(node->m_Latency) <= room)
        {
            position = i;
            return A->m_ScheduledCycle < node->m_EarliestTime ? node->m_EarliestTime
                                                              : A->m_ScheduledCycle + A->m_Latency;
        }
    }
    return 0xFFFFFFFFu;
}

RETVAL CDependenceDAG::ListSchedule()
{
    if (g_cISControls[0] != 0 || g_cISControls[1] != 0)
    {
        ComputeNonScheduledCycles();
    }
    RETVAL result = TopologicalSort();
    if ((result & 1) == 0)
    {
        return result;
    }
    ComputeNodeDelays();
    CNodeList ready(Pool());
    for (auto* e = m_Roots.First(); !m_Roots.IsEnd(e); e = e->next)
    {
        if (!ready.Append(e->value))
        {
            return 2;
        }
    }
    CNodeList& scheduled = m_pBlock->m_Scheduled;
    uint32_t current = 0;
    while ((result & 1) != 0 && !ready.IsEmpty())
    {
        CDagNode* picked = nullptr;
        CriticalPathHeu(ready, 0, picked);
        uint32_t t = current;
        if (!scheduled.IsEmpty())
        {
            const CDagNode* last = scheduled.Last()->value;
            const uint32_t after = last->m_ScheduledCycle + last->GetDAGLatency(picked);
            t = after > t ? after : t;
        }
        if (picked->m_pCriticalPredecessor != nullptr && picked->m_EarliestTime > t)
        {
            t = picked->m_EarliestTime;
        }
        bool placed = false;
        if (picked->m_EarliestTime < t)
        {
            uint32_t position = 0;
            const uint32_t e = m_pBlock->TryToInsertEarlier(picked, position);
            if (e < t)
            {
                if (!scheduled.InsertBefore(scheduled.At(position), picked))
                {
                    result = 2;
                    break;
                }
                picked->m_ScheduledCycle = e;
                m_ScheduledCycles = e > m_ScheduledCycles ? e : m_ScheduledCycles;
                placed = true;
            }
        }
        if (!placed)
        {
            if (!scheduled.Append(picked))
            {
                result = 2;
                break;
            }
            picked->m_ScheduledCycle = t;
            m_ScheduledCycles = t > m_ScheduledCycles ? t : m_ScheduledCycles;
            current = t;
        }
        ready.Remove(picked);
        for (auto* s = picked->m_Successors.First(); !picked->m_Successors.IsEnd(s); s = s->next)
        {
            CDagNode* target = s->value->m_pTo;
            if (--target->m_UnscheduledPredecessorCount == 0 && !ready.Append(target))
            {
                result = 2;
                break;
            }
            const uint32_t d = picked->GetDAGLatency(target) + picked->m_ScheduledCycle;
            if (target->m_EarliestTime <= d || target->m_pCriticalPredecessor == nullptr)
            {
                target->m_pCriticalPredecessor = picked;
            }
            target->m_EarliestTime = d > target->m_EarliestTime ? d : target->m_EarliestTime;
        }
    }
    ready.RemoveAll();
    return result;
}

} // namespace ISAScheduler
} // namespace GHAL3D

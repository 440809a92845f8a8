// Edges and nodes of the dependence graph: creation, register maps, bundle membership with the
// node's latency and barrier kind, predecessor and successor bookkeeping.
#include "GHAL3D/isa/ISADependenceDAG.h"

namespace GHAL3D
{
namespace ISAScheduler
{

using namespace G4HDL;

// ---- Edges ----

RETVAL CEdge::Create(CPool& pool, CDagNode* from, CDagNode* to, EdgeType type, uint32_t latency,
                     RegisterType regType, CEdge*& out)
{
    return CompleteCreateNoInit(new (&pool) CEdge(pool, from, to, type, latency, regType), out);
}

// Pairs the registers by position and stops at the shorter run, so surplus registers of a keep
// their bits. Both iterators are copies; the caller's positions do not move.
void CEdge::UpdateRegMap(CRegIterator a, CRegIterator b)
{
    uint32_t ra, rb;
    while (a.GetNextRegister(ra) && b.GetNextRegister(rb))
    {
        // Register 70 is bit 6 of word 2; the mask keeps the word index within four words, or 128
        // registers.
        m_RegMap[(ra / 32) & 3] &= ~(1u << (ra % 32));
        SetRegister(rb);
    }
}

// An empty iterator gives true here, but false in DoesMatchAnyRegister.
bool CEdge::DoesMatchAllRegisters(CRegIterator it) const
{
    uint32_t r;
    while (it.GetNextRegister(r))
    {
        if (!HasRegister(r))
        {
            return false;
        }
    }
    return true;
}

bool CEdge::DoesMatchAnyRegister(CRegIterator it) const
{
    uint32_t r;
    while (it.GetNextRegister(r))
    {
        if (HasRegister(r))
        {
            return true;
        }
    }
    return false;
}

// ---- Nodes ----

RETVAL CDagNode::Create(CPool& pool, uint32_t id, CInstInfo* info, CDependenceDAG& dag, CDagNode*& out)
{
    out = new (&pool) CDagNode(pool, id, dag);
    if (out == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // This reference passes to the caller; if Initialize fails, ISRelease gives it up again.
    out->AddRef();
    const RETVAL result = out->Initialize(info);
    if (Failed(result))
    {
        ISRelease(out);
    }
    return result;
}

CDagNode::~CDagNode()
{
    while (!m_Instructions.IsEmpty())
    {
        // Read before RemoveElement takes the list element away. Delete then gives up the
        // reference that AddToBundle took.
        CInstInfo* info = m_Instructions.First()->value;
        m_Instructions.RemoveElement(m_Instructions.First());
        CInstInfo::Delete(info);
    }
    m_Predecessors.RemoveAll();
    m_Successors.RemoveAll();
}

RETVAL CDagNode::AddToBundle(CInstInfo* info, BundleType type)
{
    m_BundleType = type;
    if (!m_Instructions.Append(info))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // Taken only after Append has succeeded. It keeps the instruction alive when Build lets go of
    // its own references in m_InstInfo.
    info->AddRef();
    m_Latency += m_pDAG->GetPlatform().GetIssueCycles(info->m_ExecSize);
    CheckBarrier(*info);
    return RETVAL_SUCCESS;
}

RETVAL CDagNode::AddPredecessor(CEdge* e)
{
    if (!m_Predecessors.PushFront(e))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    ++m_PredecessorCount;
    ++m_UnscheduledPredecessorCount;
    return RETVAL_SUCCESS;
}

RETVAL CDagNode::AddSuccessor(CEdge* e)
{
    if (!m_Successors.Append(e))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // Four counters, picked by the low two bits of the edge type.
    ++m_SuccessorCounts[e->m_Type & 3];
    return RETVAL_SUCCESS;
}

void CDagNode::RemovePredecessor(CEdge* e)
{
    // The counts drop only if the edge was in the list, so a repeated call changes nothing.
    if (m_Predecessors.Remove(e))
    {
        --m_PredecessorCount;
        --m_UnscheduledPredecessorCount;
    }
}

void CDagNode::RemoveSuccessor(CEdge* e)
{
    if (m_Successors.Remove(e))
    {
        --m_SuccessorCounts[e->m_Type & 3];
    }
}

void CDagNode::CheckBarrier(const CInstInfo& info)
{
    if (info.m_IsSend)
    {
        const SendMsgDescriptor* d = info.m_pSendDescriptor;
        // A send with a missing or undecoded descriptor gives no knowledge of what it touches, so
        // it is kept in order, just like the three marked kinds.
        const bool plain =
            d != nullptr && d->m_IsDecoded && !d->m_EndOfThread && !d->m_UrbMark && !d->m_IsGateway;
        m_BarrierKind = plain ? BARRIER_KIND_NONE : BARRIER_KIND_ORDER;
        return;
    }
    if (info.m_IsFlowControl)
    {
        m_BarrierKind = BARRIER_KIND_FLOW;
        return;
    }
    const COpndInfo& dst = info.Opnd(OPND_DST);
    const COpndInfo& src0 = info.Opnd(OPND_SRC0);
    const COpndInfo& src1 = info.Opnd(OPND_SRC1);
    // 0xA0 as source 0 counts only beside an immediate source 1; as destination it counts by
    // itself.
    if (dst.IsArf(0xA0) || (src0.IsArf(0xA0) && src1.m_Used && src1.m_RegFile == EU_REGISTER_FILE_IMM) ||
        dst.IsArf(0x80))
    {
        m_BarrierKind = BARRIER_KIND_ORDER;
        return;
    }
    m_BarrierKind = BARRIER_KIND_NONE;
}

uint32_t CDagNode::GetDAGLatency(const CDagNode* later) const
{
    // The node's own latency is the floor, and several edges may lead to the same node, differing
    // in type or register type. Own latency 6 with edges of 4 and 14 gives 14; with no edge it
    // gives 6.
    uint32_t latency = m_Latency;
    for (const auto* e = m_Successors.First(); !m_Successors.IsEnd(e); e = e->next)
    {
        if (e->value->m_pTo == later && e->value->m_Latency > latency)
        {
            latency = e->value->m_Latency;
        }
    }
    return latency;
}

bool CDagNode::IsUnanalysable() const
{
    // One such instruction is enough for the whole node; Build then clears m_Schedule of the
    // block.
    for (const auto* e = m_Instructions.First(); !m_Instructions.IsEnd(e); e = e->next)
    {
        if (e->value->m_Unanalysable)
        {
            return true;
        }
    }
    return false;
}

} // namespace ISAScheduler
} // namespace GHAL3D

// The dependence graph of one basic block: the backward build that keeps the nearest later readers
// and writers of every register, memory and the URB, making RAW, WAR, WAW and barrier edges with
// the latencies of the platform.
#include "GHAL3D/isa/ISADependenceDAG.h"

#include <cstring>

namespace GHAL3D
{
namespace ISAScheduler
{

using namespace G4HDL;

namespace
{

// A single entry through which memory and the URB use the same edge and tracking code as
// registers. TrackedEdges gets a count of 1 with it.
const CRegIterator s_cSingle(IMM, 0, 0, 1);

} // namespace

// ---- The graph ----

CDependenceDAG::CDependenceDAG(CPool& pool, CBasicBlock& block)
    : CISObject(pool), m_pBlock(&block), m_Edges(pool), m_Nodes(pool), m_Roots(pool), m_TopologicalOrder(pool)
{
}

RETVAL CDependenceDAG::Create(CPool& pool, CBasicBlock& block, CDependenceDAG*& out)
{
    return CompleteCreateNoInit(new (&pool) CDependenceDAG(pool, block), out);
}

// Also runs after a Build that stopped early, so it frees whatever exists by then. The order and
// root lists only refer to nodes; the objects themselves are deleted through m_Nodes and m_Edges.
CDependenceDAG::~CDependenceDAG()
{
    m_TopologicalOrder.RemoveAll();
    m_Roots.RemoveAll();
    LinkedListRemoveAll(m_Nodes, true);
    LinkedListRemoveAll(m_Edges, true);
    CGen4EUInstructionDecoder::Delete(m_pDecoder);
    DeleteDagBuildData();
    if (m_InstInfo != nullptr)
    {
        // Build sets m_InstCount only once m_InstInfo is allocated and zeroed, so the count fits
        // the table.
        for (uint32_t i = 0; i < m_InstCount; ++i)
        {
            CInstInfo::Delete(m_InstInfo[i]);
        }
        Pool().Free(m_InstInfo);
        m_InstInfo = nullptr;
    }
    Pool().Free(m_Placed);
    m_Placed = nullptr;
}

const CISPlatform& CDependenceDAG::GetPlatform() const
{
    return m_pBlock->m_Platform;
}

// Gives the reader lists, nearest writers and register count of one register type. GRF has a
// reader table for each source slot, and other slots fall back to table 0. ARF_ACC and ARF_OTHER
// share the ARF tables. An unlisted type gets count 0, so loops that test r >= count skip it and
// do not touch the null tables.
void CDependenceDAG::Tables(uint32_t regType, unsigned slot, CNodeList**& readers, CDagNode**& writers,
                            uint32_t& count) const
{
    STracking& t = *m_pTracking;
    const CISPlatform& p = GetPlatform();
    switch (regType)
    {
    case GRF:
        readers = t.grfReaders[slot < 3 ? slot : 0];
        writers = t.grfWriters;
        count = p.GrfCount;
        break;
    case MRF:
        readers = t.mrfReaders;
        writers = t.mrfWriters;
        count = p.MrfCount;
        break;
    case ARF_ACC:
    case ARF_OTHER:
        readers = t.arfReaders;
        writers = t.arfWriters;
        count = p.ArfCount;
        break;
    case ARF_FLAG:
        readers = t.flagReaders;
        writers = t.flagWriters;
        count = p.FlagCount;
        break;
    default:
        readers = nullptr;
        writers = nullptr;
        count = 0;
        break;
    }
}

// Links an earlier node to a later one. Edges with the same ends, type and register type are
// merged: a node that writes registers 4 and 5, both read by one later node, gets a single RAW
// edge with two registers marked.
RETVAL CDependenceDAG::AddEdge(CDagNode* from, CDagNode* to, EdgeType type, uint32_t latency,
                               RegisterType regType, uint32_t reg)
{
    // An edge of this kind between the two nodes is in both the successors of one and the
    // predecessors of the other: look through the shorter list.
    const bool viaSuccessors = from->m_Successors.Count() <= to->m_Predecessors.Count();
    const CISLinkedList<CEdge*>& edges = viaSuccessors ? from->m_Successors : to->m_Predecessors;
    for (auto* e = edges.First(); !edges.IsEnd(e); e = e->next)
    {
        CEdge* edge = e->value;
        if (edge->m_pTo == to && edge->m_pFrom == from && edge->m_Type == type && edge->m_RegType == regType)
        {
            edge->SetRegister(reg);
            return RETVAL_SUCCESS;
        }
    }
    CEdge* edge = nullptr;
    if (Failed(CEdge::Create(Pool(), from, to, type, latency, regType, edge)))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    edge->SetRegister(reg);
    // Once this succeeds m_Edges holds the edge for the destructor to free, so only a failure here
    // has to delete it; the two insertions that follow just return.
    if (!m_Edges.PushFront(edge))
    {
        CEdge::Delete(edge);
        return RETVAL_OUT_OF_MEMORY;
    }
    if (!from->m_Successors.Append(edge))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    ++from->m_SuccessorCounts[type & 3];
    if (!to->m_Predecessors.PushFront(edge))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    ++to->m_PredecessorCount;
    ++to->m_UnscheduledPredecessorCount;
    return RETVAL_SUCCESS;
}

// Adds edges from node to the later nodes tracked on each register. The build runs backward, so
// node is the earlier end: tracked readers give RAW when node writes, tracked writers give WAW
// when it writes and WAR when it reads. A null table leaves out that kind.
RETVAL CDependenceDAG::TrackedEdges(CDagNode* node, const CInstInfo& info, CRegIterator it, CNodeList** lists,
                                    EdgeType listType, CDagNode** writers, EdgeType writerType,
                                    uint32_t count)
{
    const RegisterType regType = RegisterType(it.m_Type);
    bool listLatencyKnown = false, writerLatencyKnown = false;
    uint32_t listLatency = 0, writerLatency = 0;
    uint32_t r;
    while (it.GetNextRegister(r))
    {
        if (r >= count)
        {
            continue; // never tracked; the instruction is marked unanalysable
        }
        if (lists != nullptr && lists[r] != nullptr && !lists[r]->IsEmpty())
        {
            // The latency depends on the instruction, edge type and register type, all fixed
            // during the call, so it is fetched once and only if an edge is needed.
            if (!listLatencyKnown)
            {
                listLatency = GetPlatform().GetEdgeLatency(info, listType, regType);
                listLatencyKnown = true;
            }
            for (auto* e = lists[r]->First(); !lists[r]->IsEnd(e); e = e->next)
            {
                const RETVAL result = AddEdge(node, e->value, listType, listLatency, regType, r);
                if (Failed(result))
                {
                    return result;
                }
            }
        }
        if (writers != nullptr && writers[r] != nullptr)
        {
            if (!writerLatencyKnown)
            {
                writerLatency = GetPlatform().GetEdgeLatency(info, writerType, regType);
                writerLatencyKnown = true;
            }
            const RETVAL result = AddEdge(node, writers[r], writerType, writerLatency, regType, r);
            if (Failed(result))
            {
                return result;
            }
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CDependenceDAG::AddEdges(CDagNode* node, const CInstInfo* info, CRegIterator it, CNodeList** lists,
                                EdgeType listType, CDagNode** writers, EdgeType writerType)
{
    CNodeList** unusedReaders;
    CDagNode** unusedWriters;
    uint32_t count;
    // Only the count is wanted, as the caller brings its own tables; any slot would do.
    Tables(it.m_Type, 0, unusedReaders, unusedWriters, count);
    return TrackedEdges(node, *info, it, lists, listType, writers, writerType, count);
}

// Turns one operand into edges. A source must stay ahead of the next writer (WAR), a destination
// ahead of the tracked readers (RAW) and the next writer (WAW). An MRF payload counts as a read.
RETVAL CDependenceDAG::OperandEdges(CDagNode* node, const CInstInfo& info, unsigned slot, const COpndInfo& o)
{
    CNodeList** readers;
    CDagNode** writers;
    uint32_t count;
    Tables(o.m_RegType, slot, readers, writers, count);
    const CRegIterator& it = o.m_RegIterator;
    if (slot <= OPND_SRC2)
    {
        if (o.m_RegType == MRF)
        {
            return RETVAL_SUCCESS;
        }
        return TrackedEdges(node, info, it, nullptr, WAR, writers, WAR, count);
    }
    if (slot == OPND_DST)
    {
        if (o.m_RegType == GRF)
        {
            STracking& t = *m_pTracking;
            RETVAL result = TrackedEdges(node, info, it, t.grfReaders[0], RAW, t.grfWriters, WAW, count);
            // Writers were covered along with table 0, so the other two tables are searched for
            // readers only.
            for (unsigned s = 1; s < 3 && Succeeded(result); ++s)
            {
                result = TrackedEdges(node, info, it, t.grfReaders[s], RAW, nullptr, WAW, count);
            }
            return result;
        }
        return TrackedEdges(node, info, it, readers, RAW, writers, WAW, count);
    }
    if (slot == OPND_MSG_PAYLOAD && o.m_RegType == MRF)
    {
        return TrackedEdges(node, info, it, nullptr, WAR, writers, WAR, count);
    }
    return RETVAL_SUCCESS; // the implicit accumulator stays together through bundling
}

// Links node to what the trackers hold, which must still be later nodes only. AddNodeDeps records
// node itself and therefore has to run afterwards.
RETVAL CDependenceDAG::AddNodeEdges(CDagNode* node, CDagNode* nearestBarrier)
{
    STracking& t = *m_pTracking;
    const CISPlatform& p = GetPlatform();
    for (auto* e = node->m_Instructions.First(); !node->m_Instructions.IsEnd(e); e = e->next)
    {
        const CInstInfo& info = *e->value;
        RETVAL result = RETVAL_SUCCESS;
        for (unsigned k = 0; k < OPND_COUNT && Succeeded(result); ++k)
        {
            const COpndInfo& o = info.Opnd(OpndRegType(k));
            if (o.m_Used && o.m_RegFile != EU_REGISTER_FILE_IMM)
            {
                result = OperandEdges(node, info, k, o);
            }
        }
        // A flag write stays ahead of later flag readers and the next flag writer; a predicate,
        // being a read, only ahead of the next writer.
        if (Succeeded(result) && info.m_WritesFlag)
        {
            result = TrackedEdges(node, info, info.GetFlagRegIterator(true), t.flagReaders, RAW,
                                  t.flagWriters, WAW, p.FlagCount);
        }
        if (Succeeded(result) && info.m_IsPredicated)
        {
            result = TrackedEdges(node, info, info.GetFlagRegIterator(true), nullptr, WAR, t.flagWriters, WAR,
                                  p.FlagCount);
        }
        if (Succeeded(result) && info.m_IsSend && info.IsSendDecoded())
        {
            const SendMsgDescriptor& d = *info.m_pSendDescriptor;
            // Two memory reads get no edge between them. A read stays ahead of the next writer; a
            // write stays ahead of the tracked readers and the next writer. Function 10 goes by
            // its descriptor flags and is handled as a write here if it does both.
            const bool reads = d.m_SharedFunctionId == 4 || (d.m_SharedFunctionId == 10 && d.m_ReadsMemory);
            const bool writes = d.m_SharedFunctionId == 5 || (d.m_SharedFunctionId == 10 && d.m_WritesMemory);
            if (reads && !writes)
            {
                result = TrackedEdges(node, info, s_cSingle, nullptr, BARRIER, t.memoryWriter, BARRIER, 1);
            }
            else if (writes)
            {
                result =
                    TrackedEdges(node, info, s_cSingle, t.memoryReaders, BARRIER, t.memoryWriter, BARRIER, 1);
            }
            else if (d.m_SharedFunctionId == 6)
            {
                // AddNodeDeps keeps the same node in urbSends and urbWriter, so both lookups meet
                // one later send and AddEdge folds them into one edge. URB sends thus stay in
                // order among themselves.
                result = TrackedEdges(node, info, s_cSingle, t.urbSends, BARRIER, t.urbWriter, BARRIER, 1);
            }
        }
        // Build has already set nearestBarrier to node if node is a barrier, hence the test
        // against an edge to itself. Latency 0 asks for order without a wait.
        if (Succeeded(result) && nearestBarrier != nullptr && nearestBarrier != node &&
            nearestBarrier->m_BarrierKind != BARRIER_KIND_NONE)
        {
            result = AddEdge(node, nearestBarrier, BARRIER, 0, IMM, 0);
        }
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

// The list is built in pool storage by placement new, so it must end with an explicit destructor
// call and Pool().Free, as DeleteDagBuildData does.
RETVAL CDependenceDAG::LiveListInitialize(CNodeList*& list)
{
    void* storage = Pool().Allocate(sizeof(CNodeList));
    if (storage == nullptr)
    {
        list = nullptr;
        return RETVAL_OUT_OF_MEMORY;
    }
    list = new (storage) CNodeList(Pool());
    return RETVAL_SUCCESS;
}

RETVAL CDependenceDAG::LiveRegsAdd(CDagNode* node, CRegIterator it, CNodeList** lists)
{
    CNodeList** unusedReaders;
    CDagNode** unusedWriters;
    uint32_t count = 1;
    // IMM stands for the memory and URB lists. Tables would give count 0 for it, but these lists
    // have one entry, so count stays 1.
    if (it.m_Type != IMM)
    {
        Tables(it.m_Type, 0, unusedReaders, unusedWriters, count);
    }
    RETVAL result = RETVAL_SUCCESS;
    uint32_t r;
    while (it.GetNextRegister(r))
    {
        if (r >= count)
        {
            continue;
        }
        if (lists[r] == nullptr && Failed(LiveListInitialize(lists[r])))
        {
            result = RETVAL_OUT_OF_MEMORY;
            continue;
        }
        // A node is only added while it is being visited, so a repeat is always the last element.
        if (!lists[r]->IsEmpty() && lists[r]->Last()->value == node)
        {
            result = RETVAL_SUCCESS;
            continue;
        }
        result = lists[r]->Append(node) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
    }
    return result;
}

// Makes node the nearest later writer. The readers listed so far lie behind this write, so an
// earlier writer needs no edge to them and they are dropped.
RETVAL CDependenceDAG::LiveRegsRemove(CDagNode* node, CRegIterator it, CNodeList** lists, CDagNode** writers)
{
    CNodeList** unusedReaders;
    CDagNode** unusedWriters;
    uint32_t count = 1;
    if (it.m_Type != IMM)
    {
        Tables(it.m_Type, 0, unusedReaders, unusedWriters, count);
    }
    uint32_t r;
    while (it.GetNextRegister(r))
    {
        if (r >= count)
        {
            continue;
        }
        if (lists != nullptr && lists[r] != nullptr)
        {
            // A node that also reads the register must stay listed. For an add with register 5 as
            // source and destination, the source step lists the node; the destination step empties
            // the list and puts the node back, so an earlier write of 5 still gets its RAW edge.
            // MRF lists are left empty.
            bool wasReader = false;
            while (!lists[r]->IsEmpty())
            {
                wasReader = wasReader || lists[r]->First()->value == node;
                lists[r]->RemoveElement(lists[r]->First());
            }
            if (wasReader && it.m_Type != MRF && !lists[r]->Append(node))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
        }
        if (writers != nullptr)
        {
            writers[r] = node;
        }
    }
    return RETVAL_SUCCESS;
}

// Records for the nodes visited next what OperandEdges has matched for this one. Sources come
// before the destination in slot order, so LiveRegsRemove can see that node is also a reader.
RETVAL CDependenceDAG::OperandDeps(CDagNode* node, const CInstInfo&, unsigned slot, const COpndInfo& o)
{
    CNodeList** readers;
    CDagNode** writers;
    uint32_t count;
    Tables(o.m_RegType, slot, readers, writers, count);
    const CRegIterator& it = o.m_RegIterator;
    if (slot <= OPND_SRC2)
    {
        return o.m_RegType == MRF ? 1 : LiveRegsAdd(node, it, readers);
    }
    if (slot == OPND_DST)
    {
        if (o.m_RegType == GRF)
        {
            STracking& t = *m_pTracking;
            RETVAL result = RETVAL_SUCCESS;
            for (unsigned s = 0; s < 3 && Succeeded(result); ++s)
            {
                result = LiveRegsRemove(node, it, t.grfReaders[s], t.grfWriters);
            }
            return result;
        }
        if (o.m_RegType == MRF)
        {
            return LiveRegsRemove(node, it, readers, writers);
        }
        // This call leaves the reader list alone, so an earlier writer still gets edges to readers
        // beyond this write.
        return LiveRegsRemove(node, it, nullptr, writers);
    }
    if (slot == OPND_MSG_PAYLOAD && o.m_RegType == MRF)
    {
        return LiveRegsRemove(node, it, readers, writers);
    }
    return RETVAL_SUCCESS;
}

RETVAL CDependenceDAG::AddNodeDeps(CDagNode* node)
{
    STracking& t = *m_pTracking;
    for (auto* e = node->m_Instructions.First(); !node->m_Instructions.IsEnd(e); e = e->next)
    {
        const CInstInfo& info = *e->value;
        RETVAL result = RETVAL_SUCCESS;
        for (unsigned k = 0; k < OPND_COUNT && Succeeded(result); ++k)
        {
            const COpndInfo& o = info.Opnd(OpndRegType(k));
            if (o.m_Used && o.m_RegFile != EU_REGISTER_FILE_IMM)
            {
                result = OperandDeps(node, info, k, o);
            }
        }
        // A predicated flag writer ends up as both tracked writer and reader: the write empties
        // the list, then the predicate adds the node.
        if (Succeeded(result) && info.m_WritesFlag)
        {
            result = LiveRegsRemove(node, info.GetFlagRegIterator(true), t.flagReaders, t.flagWriters);
        }
        if (Succeeded(result) && info.m_IsPredicated)
        {
            result = LiveRegsAdd(node, info.GetFlagRegIterator(true), t.flagReaders);
        }
        if (Succeeded(result) && info.m_IsSend && info.IsSendDecoded())
        {
            const SendMsgDescriptor& d = *info.m_pSendDescriptor;
            const uint32_t sfid = d.m_SharedFunctionId;
            // A send that reads and writes is first listed as a reader; LiveRegsRemove then drops
            // the other readers, keeps this node and makes it the writer too.
            if (sfid == 4 || (sfid == 10 && d.m_ReadsMemory))
            {
                result = LiveRegsAdd(node, s_cSingle, t.memoryReaders);
            }
            if (Succeeded(result) && (sfid == 5 || (sfid == 10 && d.m_WritesMemory)))
            {
                result = LiveRegsRemove(node, s_cSingle, t.memoryReaders, t.memoryWriter);
            }
            if (Succeeded(result) && sfid == 6)
            {
                result = LiveRegsRemove(node, s_cSingle, t.urbSends, t.urbWriter);
                if (Succeeded(result))
                {
                    result = LiveRegsAdd(node, s_cSingle, t.urbSends);
                }
            }
        }
        if (Failed(result))
        {
            return result;
        }
    }
    // A flow-control node also counts as the writer of ARF_IP_ENTRY, even if none of its operands
    // names it.
    if (node->m_BarrierKind == BARRIER_KIND_FLOW)
    {
        t.arfWriters[ARF_IP_ENTRY] = node;
    }
    return RETVAL_SUCCESS;
}

// Ties the barrier to the nodes still tracked on registers and empties those tables. Nodes ahead
// of the barrier then find nothing behind it in the trackers; AddNodeEdges links them to the
// barrier instead.
RETVAL CDependenceDAG::AddBarrierEdgeToLiveNodes(CDagNode* barrier)
{
    STracking& t = *m_pTracking;
    const CISPlatform& p = GetPlatform();
    // Drains one reader list and one writer entry, either of which may be null. A node tracked on
    // several registers still gets a single edge, because AddEdge finds the one made before.
    auto drain = [&](CNodeList*& list, CDagNode*& writer) -> RETVAL
    {
        if (list != nullptr)
        {
            while (!list->IsEmpty())
            {
                CDagNode* n = list->First()->value;
                list->RemoveElement(list->First());
                const RETVAL result = AddEdge(barrier, n, BARRIER, 0, IMM, 0);
                if (Failed(result))
                {
                    return result;
                }
            }
        }
        if (writer != nullptr)
        {
            CDagNode* n = writer;
            writer = nullptr;
            return AddEdge(barrier, n, BARRIER, 0, IMM, 0);
        }
        return RETVAL_SUCCESS;
    };
    CDagNode* none = nullptr;
    RETVAL result = RETVAL_SUCCESS;
    for (uint32_t r = 0; r < p.GrfCount && Succeeded(result); ++r)
    {
        for (unsigned s = 0; s < 3 && Succeeded(result); ++s)
        {
            // Three reader tables share one writer entry, so they are drained with a null writer
            // and grfWriters[r] follows once.
            result = drain(t.grfReaders[s][r], none);
        }
        if (Succeeded(result))
        {
            CNodeList* noList = nullptr;
            result = drain(noList, t.grfWriters[r]);
        }
    }
    for (uint32_t r = 0; r < p.MrfCount && Succeeded(result); ++r)
    {
        result = drain(t.mrfReaders[r], t.mrfWriters[r]);
    }
    for (uint32_t r = 0; r < p.ArfCount && Succeeded(result); ++r)
    {
        result = drain(t.arfReaders[r], t.arfWriters[r]);
    }
    for (uint32_t r = 0; r < p.FlagCount && Succeeded(result); ++r)
    {
        result = drain(t.flagReaders[r], t.flagWriters[r]);
    }
    if (Succeeded(result))
    {
        for (CNodeList* list : {t.memoryReaders[0], t.urbSends[0]})
        {
            if (list != nullptr)
            {
                list->RemoveAll();
            }
        }
        t.memoryWriter[0] = nullptr;
        t.urbWriter[0] = nullptr;
    }
    return result;
}

// Clears the writers only. The reader lists are still null from the memset in Build and are
// created on first use.
void CDependenceDAG::InitDagBuildData()
{
    STracking& t = *m_pTracking;
    std::memset(t.grfWriters, 0, sizeof(t.grfWriters));
    std::memset(t.mrfWriters, 0, sizeof(t.mrfWriters));
    std::memset(t.arfWriters, 0, sizeof(t.arfWriters));
    std::memset(t.flagWriters, 0, sizeof(t.flagWriters));
    t.memoryWriter[0] = nullptr;
    t.urbWriter[0] = nullptr;
}

// Build calls this at its end, and the destructor calls it for a Build that returned early; after
// a full run the null test makes the second call do nothing.
void CDependenceDAG::DeleteDagBuildData()
{
    if (m_pTracking == nullptr)
    {
        return;
    }
    // Walks the GRF, MRF, ARF and flag reader tables as one array, so they must follow each other
    // in STracking without gaps. The asserts check where the MRF and flag tables begin; a table
    // inserted among them must be counted in listCount.
    CNodeList** lists = &m_pTracking->grfReaders[0][0];
    const size_t listCount = 3 * MAX_GRF + MAX_MRF + MAX_ARF + MAX_FLAG;
    static_assert(offsetof(STracking, mrfReaders) == sizeof(CNodeList*) * 3 * MAX_GRF,
                  "reader tables in a row");
    static_assert(offsetof(STracking, flagReaders) == sizeof(CNodeList*) * (3 * MAX_GRF + MAX_MRF + MAX_ARF),
                  "reader tables in a row");
    auto destroy = [this](CNodeList*& list)
    {
        if (list != nullptr)
        {
            list->~CNodeList();
            Pool().Free(list);
            list = nullptr;
        }
    };
    for (size_t i = 0; i < listCount; ++i)
    {
        destroy(lists[i]);
    }
    destroy(m_pTracking->memoryReaders[0]);
    destroy(m_pTracking->urbSends[0]);
    Pool().Free(m_pTracking);
    m_pTracking = nullptr;
}

RETVAL CDependenceDAG::AppendRoot(CDagNode* node)
{
    return m_Roots.Append(node) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

// Both nodes must drop the edge before it is deleted, since their lists hold pointers to it. The
// caller must not use e afterwards.
void CDependenceDAG::RemoveEdge(CEdge* e)
{
    e->m_pFrom->RemoveSuccessor(e);
    e->m_pTo->RemovePredecessor(e);
    if (m_Edges.Remove(e))
    {
        CEdge::Delete(e);
    }
}

// Works in three passes: describe all instructions, bundle them forward into nodes, then visit the
// nodes backward to make the edges. An early return leaves tables and finished members to the
// destructor; only the local work list is emptied here.
RETVAL CDependenceDAG::Build()
{
    RETVAL result = CGen4EUInstructionDecoder::Create(GetPlatform().Platform, m_pDecoder);
    if (Failed(result))
    {
        return result;
    }
    const uint32_t n = m_pBlock->m_InstCount;
    // Each table is cleared as soon as it exists, so that a failure after it leaves nothing stale.
    m_Placed = static_cast<uint8_t*>(Pool().Allocate(n == 0 ? 1 : n));
    if (m_Placed == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    std::memset(m_Placed, 0, n);
    // An empty block still asks for one entry, so null can mean only a failed allocation.
    m_InstInfo = static_cast<CInstInfo**>(Pool().Allocate(sizeof(CInstInfo*) * (n == 0 ? 1 : n)));
    if (m_InstInfo == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    std::memset(m_InstInfo, 0, sizeof(CInstInfo*) * n);
    m_InstCount = n;
    m_pTracking = static_cast<STracking*>(Pool().Allocate(sizeof(STracking)));
    if (m_pTracking == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    std::memset(m_pTracking, 0, sizeof(STracking));
    for (uint32_t i = 0; i < n; ++i)
    {
        result = CInstInfo::Create(Pool(), m_pBlock->m_pInstructions + i, *this, m_InstInfo[i]);
        if (Failed(result))
        {
            return result;
        }
    }
    // PushFront reverses the nodes, so the last one is visited first: for A, B, C in the block,
    // work holds C, B, A. Pushing each visited node to the front of m_Nodes turns the order round
    // again, and m_Nodes ends as A, B, C.
    CNodeList work(Pool());
    for (uint32_t index = 0; index < n;)
    {
        CDagNode* node = nullptr;
        result = Bundle(index, node);
        if (Failed(result))
        {
            LinkedListRemoveAll(work, true);
            return result;
        }
        if (node->IsUnanalysable())
        {
            m_pBlock->m_Schedule = false;
        }
        if (!work.PushFront(node))
        {
            // The node is in no list yet, so emptying work would miss it.
            CDagNode::Delete(node);
            LinkedListRemoveAll(work, true);
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    Pool().Free(m_Placed);
    m_Placed = nullptr;
    // The nodes hold their own references, so the ones from Create can go once Bundle, which reads
    // m_InstInfo, has finished.
    for (uint32_t i = 0; i < n; ++i)
    {
        CInstInfo::Delete(m_InstInfo[i]);
    }
    InitDagBuildData();
    CDagNode* nearestBarrier = nullptr;
    while (Succeeded(result) && !work.IsEmpty())
    {
        CDagNode* node = work.First()->value;
        // The node passes from work to m_Nodes. If the insertion fails neither list holds it, so
        // it is deleted on the spot.
        work.RemoveElement(work.First());
        if (!m_Nodes.PushFront(node))
        {
            CDagNode::Delete(node);
            result = RETVAL_OUT_OF_MEMORY;
            break;
        }
        if (node->m_BarrierKind != BARRIER_KIND_NONE)
        {
            result = AddBarrierEdgeToLiveNodes(node);
            nearestBarrier = node;
        }
        if (Succeeded(result))
        {
            // Edges come before tracking: with AddNodeDeps first, the node would meet itself in
            // the tables and get edges to itself.
            result = AddNodeEdges(node, nearestBarrier);
        }
        if (Succeeded(result))
        {
            result = AddNodeDeps(node);
        }
    }
    // Already empty after a full run; after a failure it still holds the nodes not yet visited.
    LinkedListRemoveAll(work, true);
    // Predecessors are earlier nodes, which are visited later, so roots are known only when the
    // loop has ended. They are listed in block order.
    for (auto* e = m_Nodes.First(); Succeeded(result) && !m_Nodes.IsEnd(e); e = e->next)
    {
        if (e->value->m_PredecessorCount == 0)
        {
            result = AppendRoot(e->value);
        }
    }
    DeleteDagBuildData();
    return result;
}

} // namespace ISAScheduler
} // namespace GHAL3D

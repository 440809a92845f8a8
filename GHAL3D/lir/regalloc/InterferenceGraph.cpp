// CGen4LIRInterferenceGraph and its nodes: life, the edge matrix, adjacency records and weights, the
// building-pass reset, live sizes, weighted degrees, node merges and the colour search.
#include "GHAL3D/lir/regalloc/InterferenceGraph.h"

#include "GHAL3D/base/ObjectProtocol.h"
#include "kstd/LinkedList.h"

#include <string.h>

namespace GHAL3D
{

namespace
{

// Widening the count to 64 bits before the multiplication keeps a large count from wrapping to a
// small allocation. The memory comes back uninitialised, so callers track how many records are
// filled.
SGen4LIRAdjacency* AllocateRecords(uint32_t count)
{
    return static_cast<SGen4LIRAdjacency*>(CAllocator::Allocate(static_cast<uint64_t>(count) * sizeof(SGen4LIRAdjacency)));
}

} // namespace

// Node.

RETVAL CGen4LIRInterferenceGraphNode::Create(CGen4LIRInterferenceGraphNode*& out)
{
    return CompleteCreate(new CGen4LIRInterferenceGraphNode(), out);
}

void CGen4LIRInterferenceGraphNode::Delete(CGen4LIRInterferenceGraphNode*& node)
{
    DeleteObject(node);
}

CGen4LIRInterferenceGraphNode::~CGen4LIRInterferenceGraphNode()
{
    CAllocator::Free(m_pAdjacency);
}

// Replaces the record array without copying it, so the existing records are dropped whether or not
// the allocation succeeds. A capacity of 0 just releases the array. On failure the node is left
// empty, with pointer, count and capacity agreeing.
bool CGen4LIRInterferenceGraphNode::Reserve(uint32_t capacity)
{
    SGen4LIRAdjacency* records = capacity != 0 ? AllocateRecords(capacity) : nullptr;
    if (capacity != 0 && records == nullptr)
    {
        CAllocator::Free(m_pAdjacency);
        m_pAdjacency = nullptr;
        m_AdjacencyCapacity = 0;
        m_AdjacencyCount = 0;
        return false;
    }
    CAllocator::Free(m_pAdjacency);
    m_pAdjacency = records;
    m_AdjacencyCapacity = capacity;
    m_AdjacencyCount = 0;
    return true;
}

// The record is read after the old array has been freed, so it must not refer to an element of
// this node's own array. m_EdgeCount is left to the caller, because the graph also counts edges
// that have no record.
bool CGen4LIRInterferenceGraphNode::AppendAdjacency(const SGen4LIRAdjacency& record)
{
    if (m_AdjacencyCount == m_AdjacencyCapacity)
    {
        // Capacity runs 0, 4, 8, 16 and so on, which keeps repeated appends cheap. A reserved
        // capacity of 3 also moves to 4.
        const uint32_t capacity = m_AdjacencyCapacity < 4 ? 4 : m_AdjacencyCapacity * 2;
        SGen4LIRAdjacency* records = AllocateRecords(capacity);
        if (records == nullptr)
        {
            // Nothing has been changed yet, so after a failure the old records are still valid.
            return false;
        }
        if (m_AdjacencyCount != 0)
        {
            memcpy(records, m_pAdjacency, static_cast<size_t>(m_AdjacencyCount) * sizeof(SGen4LIRAdjacency));
        }
        CAllocator::Free(m_pAdjacency);
        m_pAdjacency = records;
        m_AdjacencyCapacity = capacity;
    }
    m_pAdjacency[m_AdjacencyCount++] = record;
    return true;
}

// Linear search that returns the first match. The pointer lasts only until the array is next
// regrown, reserved or merged.
SGen4LIRAdjacency* CGen4LIRInterferenceGraphNode::FindAdjacency(unsigned int neighbour)
{
    for (uint32_t i = 0; i < m_AdjacencyCount; ++i)
    {
        if (m_pAdjacency[i].Neighbour == neighbour)
        {
            return &m_pAdjacency[i];
        }
    }
    return nullptr;
}

// Appends the other node's records to this one's and leaves the other node empty. Records are
// concatenated without removing duplicates, and neighbours' records that name the other node are
// not rewritten.
RETVAL CGen4LIRInterferenceGraphNode::Coalesce(CGen4LIRInterferenceGraphNode* other, bool unionSizes, bool)
{
    if (other == nullptr || other == this)
    {
        return RETVAL_SUCCESS;
    }
    // Only a pair in which exactly one side has no kind is unified here; two different real kinds
    // leave this node's kind as it was.
    if (m_Kind != other->m_Kind && (m_Kind == IG_NODE_KIND_NONE || other->m_Kind == IG_NODE_KIND_NONE))
    {
        m_Kind = other->m_Kind = m_Kind | other->m_Kind;
    }
    const uint32_t total = m_AdjacencyCount + other->m_AdjacencyCount;
    // A new array is needed only when neither existing one can hold both lists. With counts 3 and
    // 2 and capacities 4 and 8, the total of 5 fits in the other node's array, so nothing is
    // allocated.
    if (m_AdjacencyCapacity < total && other->m_AdjacencyCapacity < total)
    {
        SGen4LIRAdjacency* records = AllocateRecords(total);
        if (records == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        if (m_AdjacencyCount != 0)
        {
            memcpy(records, m_pAdjacency, static_cast<size_t>(m_AdjacencyCount) * sizeof(SGen4LIRAdjacency));
        }
        CAllocator::Free(m_pAdjacency);
        m_pAdjacency = records;
        m_AdjacencyCapacity = total;
    }
    // The array with the larger capacity is sure to hold the total at this point: either one of
    // them already did, or this node's was just grown to it. In the 4 and 8 case this node's 3
    // records go behind the other's 2, so record order is not preserved.
    if (m_AdjacencyCapacity < other->m_AdjacencyCapacity)
    {
        if (m_AdjacencyCount != 0)
        {
            memcpy(other->m_pAdjacency + other->m_AdjacencyCount, m_pAdjacency,
                   static_cast<size_t>(m_AdjacencyCount) * sizeof(SGen4LIRAdjacency));
        }
        // The arrays swap owners, so the free further down releases the smaller one and this node
        // keeps the one holding the merged list.
        SGen4LIRAdjacency* const records = m_pAdjacency;
        const uint32_t capacity = m_AdjacencyCapacity;
        m_pAdjacency = other->m_pAdjacency;
        m_AdjacencyCapacity = other->m_AdjacencyCapacity;
        other->m_pAdjacency = records;
        other->m_AdjacencyCapacity = capacity;
    }
    else if (other->m_AdjacencyCount != 0)
    {
        memcpy(m_pAdjacency + m_AdjacencyCount, other->m_pAdjacency,
               static_cast<size_t>(other->m_AdjacencyCount) * sizeof(SGen4LIRAdjacency));
    }
    m_AdjacencyCount = total;
    m_EdgeCount = total;
    CAllocator::Free(other->m_pAdjacency);
    other->m_pAdjacency = nullptr;
    other->m_AdjacencyCount = 0;
    other->m_AdjacencyCapacity = 0;
    // The merged size is the larger of the two, not their sum, since both nodes will share the
    // same registers. The mask gathers the sizes allowed by either. Without unionSizes this node
    // keeps its own values.
    if (unionSizes)
    {
        m_Size = m_Size > other->m_Size ? m_Size : other->m_Size;
        m_SizeMask |= other->m_SizeMask;
    }
    other->m_Kind = IG_NODE_KIND_NONE;
    other->m_WeightedDegree = 0;
    other->m_PreviousEdgeCount = 0;
    other->m_EdgeCount = 0;
    other->m_Size = 0;
    other->m_SizeMask = 0;
    // This value matches no node index, so the head search in UpdateSizes walks past a merged
    // node.
    other->m_Head = 0xFFFFFFFFu;
    return RETVAL_SUCCESS;
}

// Graph.

CGen4LIRInterferenceGraph::CGen4LIRInterferenceGraph(PLATFORM_STR platform, unsigned int nodeCount)
    : m_NodeCount(nodeCount), m_Platform(platform)
{
}

RETVAL CGen4LIRInterferenceGraph::Create(PLATFORM_STR platform, unsigned int nodeCount,
                                         CGen4LIRInterferenceGraph*& out)
{
    return CompleteCreate(new CGen4LIRInterferenceGraph(platform, nodeCount), out);
}

void CGen4LIRInterferenceGraph::Delete(CGen4LIRInterferenceGraph*& graph)
{
    DeleteObject(graph);
}

// Node destructors run by hand because the nodes were placement-built in one block, and they must
// run before the block is freed so that each can release its records. m_BuiltNodes limits the loop
// to nodes that were really constructed, which covers an Initialize that failed part way.
CGen4LIRInterferenceGraph::~CGen4LIRInterferenceGraph()
{
    for (unsigned int i = 0; i < m_BuiltNodes; ++i)
    {
        m_pNodeBlock[i].~CGen4LIRInterferenceGraphNode();
    }
    CAllocator::Free(m_pNodeBlock);
    CLIRDisjointSet::DeleteForest(m_pForest);
    m_Nodes.Delete();
}

// One bit per unordered pair: 4 nodes need 4 * 3 / 2 = 6 bits. The result must fit a 32-bit index,
// so 92682 nodes is the largest count accepted.
bool CGen4LIRInterferenceGraph::EdgeMatrixBits(unsigned int n, uint32_t& bits)
{
    const uint64_t total = static_cast<uint64_t>(n) * (n == 0 ? 0 : n - 1) / 2;
    bits = static_cast<uint32_t>(total);
    return total <= 0xFFFFFFFFull;
}

// Position of a pair in a lower triangular matrix, the same for either argument order. For (5, 2),
// hi is odd, so the index is (4 / 2) * 5 + 2 = 12. The two nodes must differ: (3, 3) would give 6,
// which is the bit of (4, 0).
uint32_t CGen4LIRInterferenceGraph::EdgeIndex(unsigned int a, unsigned int b)
{
    const uint32_t hi = a > b ? a : b;
    const uint32_t lo = a > b ? b : a;
    // Halving whichever factor is even keeps the division exact and avoids forming the full
    // product, which could exceed 32 bits.
    const uint32_t product = (hi % 2 != 0) ? ((hi - 1) / 2) * hi : (hi - 1) * (hi / 2);
    return product + lo;
}

// Builds the matrix, the nodes and the merge forest; the constructor only stores the count and
// platform. A failure may leave the graph partly built, and the destructor copes with that state.
// A graph of zero nodes succeeds with no block and no forest.
RETVAL CGen4LIRInterferenceGraph::Initialize()
{
    uint32_t bits = 0;
    if (!EdgeMatrixBits(m_NodeCount, bits))
    {
        return RETVAL_FAILURE;
    }
    m_EdgeMatrix.Create(bits);
    // Comparing the size afterwards is how a failed allocation is noticed here.
    if (m_EdgeMatrix.GetSize() != bits)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    m_EdgeMatrix.ClearAll();
    if (m_NodeCount != 0)
    {
        // Every node in one block: one allocation per graph instead of one per live range.
        m_pNodeBlock = static_cast<CGen4LIRInterferenceGraphNode*>(
            CAllocator::Allocate(uint64_t(m_NodeCount) * sizeof(CGen4LIRInterferenceGraphNode)));
        if (m_pNodeBlock == nullptr || !m_Nodes.CreateArray(m_NodeCount))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        // The member itself is the loop counter, so the number of constructed nodes is right at
        // whatever point the build stops.
        for (; m_BuiltNodes < m_NodeCount; ++m_BuiltNodes)
        {
            CGen4LIRInterferenceGraphNode* node = new (&m_pNodeBlock[m_BuiltNodes]) CGen4LIRInterferenceGraphNode();
            node->AddRef();
            m_Nodes.SetElement(m_BuiltNodes, node);
        }
        m_pForest = CLIRDisjointSet::CreateForest(m_NodeCount);
        if (m_pForest == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    return RETVAL_SUCCESS;
}

// Records an edge in the matrix and in both edge counts, without adjacency records. Reset can then
// use the counts to size the record arrays before a pass that fills them. A self edge or a
// repeated edge is a success and is not counted twice; false means the matrix could not grow.
bool CGen4LIRInterferenceGraph::AddInterferenceEdge(unsigned int a, unsigned int b)
{
    if (a == b || HasEdge(a, b))
    {
        return true;
    }
    if (!m_EdgeMatrix.SetGrowing(EdgeIndex(a, b)))
    {
        return false;
    }
    if (CGen4LIRInterferenceGraphNode* node = GetNode(a))
    {
        ++node->m_EdgeCount;
    }
    if (CGen4LIRInterferenceGraphNode* node = GetNode(b))
    {
        ++node->m_EdgeCount;
    }
    return true;
}

// Adds the edge together with one weighted record on each node, using the live sizes. A self edge,
// a zero size or an absent node yields success with no edge.
RETVAL CGen4LIRInterferenceGraph::AddInterferenceAdjacency(const CLIRSizeArray& sizes, unsigned int a,
                                                           unsigned int b, bool useNodeSize)
{
    uint32_t sizeB = useNodeSize ? NodeSize(b) : sizes.GetElement(b);
    // A zero size can mean that b lies inside a wider value, so the edge is moved to the register
    // that carries the size. With sizes {2, 0}, b = 1 becomes b = 0 with size 2. The first operand
    // gets no such search.
    if (sizeB == 0 && !useNodeSize)
    {
        while (b > 0 && sizes.GetElement(b) == 0)
        {
            --b;
        }
        sizeB = sizes.GetElement(b);
    }
    const uint32_t sizeA = sizes.GetElement(a);
    CGen4LIRInterferenceGraphNode* nodeA = GetNode(a);
    CGen4LIRInterferenceGraphNode* nodeB = GetNode(b);
    if (sizeB == 0 || a == b || sizeA == 0 || nodeA == nullptr || nodeB == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    // The weights differ by direction, so each record stores its own node's weight first and the
    // opposite one second.
    const uint32_t wa = BlockingWeight(sizeA, sizeB);
    const uint32_t wb = BlockingWeight(sizeB, sizeA);
    if (HasEdge(a, b))
    {
        // Refreshed only when a node starts operands of two or more sizes.
        const auto mixed = [](uint32_t mask) {
            // Bit k of the mask stands for size k, and bit 0 is ignored. Clearing the lowest
            // remaining bit leaves something only if two or more are set: 0b0110 gives 0b0100,
            // which is mixed, while 0b0101 reduces to a single bit and is not.
            mask &= ~1u;
            return (mask & (mask - 1)) != 0;
        };
        if (!mixed(nodeA->m_SizeMask) && !mixed(nodeB->m_SizeMask))
        {
            return RETVAL_SUCCESS;
        }
        // A weight is only ever raised, so a record keeps the heaviest overlap seen, along with
        // the neighbour size that went with it. The lookup can return null because an edge may
        // exist in the matrix without a record.
        SGen4LIRAdjacency* recordA = nodeA->FindAdjacency(b);
        if (recordA != nullptr && recordA->Weight < wa)
        {
            *recordA = {b, static_cast<uint8_t>(wa), static_cast<uint8_t>(wb), static_cast<uint8_t>(sizeB)};
        }
        SGen4LIRAdjacency* recordB = nodeB->FindAdjacency(a);
        if (recordB != nullptr && recordB->Weight < wb)
        {
            *recordB = {a, static_cast<uint8_t>(wb), static_cast<uint8_t>(wa), static_cast<uint8_t>(sizeA)};
        }
        return RETVAL_SUCCESS;
    }
    if (!m_EdgeMatrix.SetGrowing(EdgeIndex(a, b)) ||
        !nodeA->AppendAdjacency({b, static_cast<uint8_t>(wa), static_cast<uint8_t>(wb), static_cast<uint8_t>(sizeB)}))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    if (!nodeB->AppendAdjacency({a, static_cast<uint8_t>(wb), static_cast<uint8_t>(wa), static_cast<uint8_t>(sizeA)}))
    {
        // Undoes the first half, so that no one-sided record or matrix bit remains. The edge
        // counts need no undoing because they are raised only after both appends succeed.
        --nodeA->m_AdjacencyCount;
        m_EdgeMatrix.Clear(EdgeIndex(a, b));
        return RETVAL_OUT_OF_MEMORY;
    }
    ++nodeA->m_EdgeCount;
    ++nodeB->m_EdgeCount;
    return RETVAL_SUCCESS;
}

// Prepares for another building pass: records and matrix bits go, while the last edge count is
// kept to size the arrays. A node with 10 edges and capacity 4 gets room for 10, so a pass of
// similar size need not regrow it.
RETVAL CGen4LIRInterferenceGraph::Reset()
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int i = m_NodeCount; i-- > 0 && Succeeded(result);)
    {
        CGen4LIRInterferenceGraphNode* node = GetNode(i);
        if (node == nullptr)
        {
            continue;
        }
        node->m_AdjacencyCount = 0;
        node->m_PreviousEdgeCount = node->m_EdgeCount;
        node->m_EdgeCount = 0;
        // Reserve discards records, which costs nothing here because the count was just set to
        // zero.
        if (node->m_PreviousEdgeCount > node->m_AdjacencyCapacity && !node->Reserve(node->m_PreviousEdgeCount))
        {
            result = RETVAL_OUT_OF_MEMORY;
        }
    }
    m_EdgeMatrix.ClearAll();
    return result;
}

// Splits the range into live groups, writing each group's size at its first register and 0 at the
// rest. AddInterferenceAdjacency relies on those zeros to find the start of a group.
void CGen4LIRInterferenceGraph::CalculateSizes(unsigned int first, unsigned int end, const CLIRSparseSet& liveRegs,
                                               const CLIRSparseSet& liveFlags, CLIRSizeArray& sizes) const
{
    unsigned int v = first;
    while (v < end)
    {
        // A group is measured in one set only, and a register present in both is treated as
        // belonging to liveRegs.
        const CLIRSparseSet* set = liveRegs.Contains(v) ? &liveRegs : (liveFlags.Contains(v) ? &liveFlags : nullptr);
        if (set == nullptr)
        {
            sizes.SetElement(v, 0);
            ++v;
            continue;
        }
        const uint32_t s = NodeSize(v);
        const uint32_t limit = s == 0 ? 1 : s;
        uint32_t k = 1;
        while (k < limit && set->Contains(v + k))
        {
            ++k;
        }
        if (s != 0)
        {
            const CGen4LIRInterferenceGraphNode* node = GetNode(v);
            const uint32_t mask = node != nullptr ? node->m_SizeMask : 1;
            // Shrinks the run to a size the node allows. If 3 registers are live and the mask is
            // 0b10110, allowing 1, 2 and 4, then k drops to 2 and the scan resumes at v + 2. The
            // test against 32 comes first because shifting by 32 or more is undefined.
            while (k > 0 && (k >= 32 || (mask & (1u << k)) == 0))
            {
                --k;
            }
        }
        const uint32_t current = sizes.GetElement(v);
        if (k != 0 && k != current)
        {
            sizes.SetElement(v, static_cast<unsigned char>(k));
            for (uint32_t j = 1; j < k; ++j)
            {
                sizes.SetElement(v + j, 0);
            }
            v += k;
        }
        else
        {
            // With no allowed size, or one equal to the stored size, nothing is written and the
            // scan steps over the stored group. Advancing by at least 1 guarantees that the loop
            // ends.
            v += current != 0 ? current : 1;
        }
    }
}

// When v heads a node of exactly oldSize registers, the new size is written directly and the live
// sets are not consulted. Otherwise the change touches part of a wider node, and the whole node is
// measured again from its head.
void CGen4LIRInterferenceGraph::UpdateSizes(unsigned int v, unsigned int newSize, unsigned int oldSize,
                                            const CLIRSparseSet& liveRegs, const CLIRSparseSet& liveFlags,
                                            CLIRSizeArray& sizes) const
{
    const CGen4LIRInterferenceGraphNode* node = GetNode(v);
    if (node != nullptr && node->m_Head == v && node->m_Size == oldSize)
    {
        sizes.SetElement(v, static_cast<unsigned char>(newSize));
        for (unsigned int j = 1; j < oldSize; ++j)
        {
            sizes.SetElement(v + j, 0);
        }
        return;
    }
    unsigned int head = v;
    // Walks down to the nearest register that is its own head, stopping at index 0 if there is
    // none.
    while (head > 0 && (GetNode(head) == nullptr || GetNode(head)->m_Head != head))
    {
        --head;
    }
    const CGen4LIRInterferenceGraphNode* headNode = GetNode(head);
    const unsigned int size = headNode != nullptr && headNode->m_Size != 0 ? headNode->m_Size : 1;
    CalculateSizes(head, head + size, liveRegs, liveFlags, sizes);
}

// A node's degree is the sum of its record weights plus, for a node of two or more registers, the
// weight of neighbours that touch only its later registers. Each such neighbour must count once,
// so the edge matrix serves as a temporary visited set and is restored before the next node.
RETVAL CGen4LIRInterferenceGraph::CalculateNodeDegrees()
{
    RETVAL result = RETVAL_SUCCESS;
    kSTD::CArray<unsigned int, CAllocator> marked;
    for (unsigned int i = m_NodeCount; i-- > 0;)
    {
        CGen4LIRInterferenceGraphNode* node = GetNode(i);
        if (node == nullptr)
        {
            continue;
        }
        uint32_t degree = 0;
        for (uint32_t r = 0; r < node->m_AdjacencyCount; ++r)
        {
            degree += node->m_pAdjacency[r].Weight;
        }
        marked.Delete();
        unsigned int markedCount = 0;
        const uint32_t s = node->m_Size;
        bool stop = false;
        for (uint32_t j = i + 1; s >= 2 && j < i + s && j < m_NodeCount && !stop; ++j)
        {
            const CGen4LIRInterferenceGraphNode* part = GetNode(j);
            for (uint32_t r = part->m_AdjacencyCount; r-- > 0;)
            {
                const unsigned int t = part->m_pAdjacency[r].Neighbour;
                // The bit is set either for a real edge of i, already counted through its own
                // records, or for a neighbour marked earlier in this walk. If i + 1 and i + 2 both
                // touch t, t is added once.
                if (t == i || HasEdge(t, i))
                {
                    continue;
                }
                if (!m_EdgeMatrix.SetGrowing(EdgeIndex(t, i)) || !marked.SetElement(markedCount, t))
                {
                    result = static_cast<RETVAL>(RETVAL_OUT_OF_MEMORY | RETVAL_FAILURE);
                    // The bit may have been set without reaching the marked list, so the cleanup
                    // loop would miss it.
                    m_EdgeMatrix.Clear(EdgeIndex(t, i));
                    stop = true;
                    break;
                }
                ++markedCount;
                degree += BlockingWeight(s, NodeSize(t));
            }
        }
        for (unsigned int m = 0; m < markedCount; ++m)
        {
            // Only bits added by this walk are in the list, so the real edges survive.
            m_EdgeMatrix.Clear(EdgeIndex(marked.GetElement(m), i));
        }
        node->m_WeightedDegree = degree;
    }
    marked.Delete();
    return result;
}

// Merges b into a. The matrix edges are added first, because the node merge empties b's record
// list. The forest is joined last, only once the merge has succeeded.
RETVAL CGen4LIRInterferenceGraph::Coalesce(unsigned int a, unsigned int b, bool unionSizes, bool retainSizes)
{
    CGen4LIRInterferenceGraphNode* nodeA = GetNode(a);
    CGen4LIRInterferenceGraphNode* nodeB = GetNode(b);
    if (nodeA == nullptr || nodeB == nullptr || a == b)
    {
        return RETVAL_SUCCESS;
    }
    for (uint32_t r = nodeB->m_AdjacencyCount; r-- > 0;)
    {
        // A record may still name a node that has since been merged away, so the edge goes to that
        // node's representative. If the representative is a itself, the edge has become internal
        // and is dropped.
        const unsigned int root = Representative(nodeB->m_pAdjacency[r].Neighbour);
        if (root != a && !HasEdge(root, a))
        {
            if (!m_EdgeMatrix.SetGrowing(EdgeIndex(root, a)))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            ++nodeA->m_EdgeCount;
        }
    }
    const uint32_t edges = nodeA->m_EdgeCount;
    const RETVAL merged = nodeA->Coalesce(nodeB, unionSizes, retainSizes);
    if (Failed(merged))
    {
        return merged;
    }
    // The merge sums the record counts; the edge count keeps the new matrix edges as well.
    nodeA->m_EdgeCount = nodeA->m_EdgeCount > edges ? nodeA->m_EdgeCount : edges;
    if (m_pForest != nullptr)
    {
        m_pForest[b].Join(m_pForest[a]);
    }
    return RETVAL_SUCCESS;
}

// True only if every register of the node is marked. For size 3 with only the first two marked the
// answer is false, as it is for a size of 0. The extent is checked before the read, so entries
// past the end count as unmarked.
bool CGen4LIRInterferenceGraph::IsInfiniteSpillCost(unsigned int node, const CLIRBoolArray& noSpill) const
{
    const uint32_t size = NodeSize(node);
    if (size == 0)
    {
        return false;
    }
    for (uint32_t k = 0; k < size; ++k)
    {
        if (node + k >= noSpill.GetUsedExtent() || !noSpill.GetElement(node + k))
        {
            return false;
        }
    }
    return true;
}

// Three-way comparison where 0xFFFFFFFF is minus one in signed form. The lower colour compares as
// less, and on equal colours the larger node does: sizes 1 and 4 give 1. Without colours, size
// alone decides.
uint32_t CGen4LIRInterferenceGraph::CGen4LIRInterferenceGraphUtil::Compare(unsigned int a, unsigned int b) const
{
    if (m_pColours != nullptr && m_pColours->GetUsedExtent() != 0)
    {
        const unsigned int ca = m_pColours->GetElement(a);
        const unsigned int cb = m_pColours->GetElement(b);
        if (ca != cb)
        {
            return ca > cb ? 1u : 0xFFFFFFFFu;
        }
    }
    const uint32_t sa = m_pGraph->NodeSize(a);
    const uint32_t sb = m_pGraph->NodeSize(b);
    if (sa != sb)
    {
        return sa > sb ? 0xFFFFFFFFu : 1u;
    }
    return 0;
}

namespace
{

// Judges a base register only, not the span above it, because the forbidden set already holds
// bases ruled out for the whole node. Bit 0x40 selects the block, so 64 to 127 count as upper and
// 0 to 63 as lower. Other alignment and block values add no restriction.
bool BaseAllowed(unsigned int base, IG_NODE_ALIGNMENT_TYPE alignment, IG_NODE_GRF_BLOCK block,
                 const CLIRBitSet& forbidden)
{
    const bool odd = (base & 1) != 0;
    if ((alignment == IG_NODE_ALIGNMENT_EVEN || alignment == IG_NODE_ALIGNMENT_EVEN_DEFAULT) && odd)
    {
        return false;
    }
    if ((alignment == IG_NODE_ALIGNMENT_ODD || alignment == IG_NODE_ALIGNMENT_ODD_FLAG) && !odd)
    {
        return false;
    }
    if (block == IG_NODE_GRF_BLOCK_UPPER && (base & 0x40) == 0)
    {
        return false;
    }
    if (block == IG_NODE_GRF_BLOCK_LOWER && (base & 0x40) != 0)
    {
        return false;
    }
    return !forbidden.Test(base);
}

} // namespace

// Finds a base for size consecutive registers that avoids all coloured neighbours, and returns
// limit if there is none. The forbidden set is rebuilt on each call, even for a probe. With
// probeOnly the colours stay untouched.
unsigned int CGen4LIRInterferenceGraph::ColorNode(unsigned int node, unsigned int limit, unsigned int size,
                                                  IG_NODE_ALIGNMENT_TYPE alignment, IG_NODE_GRF_BLOCK block,
                                                  CLIRBitSet& forbidden, CLIRColorArray& colours, unsigned int start,
                                                  bool probeOnly, SHADER_TYPE) const
{
    forbidden.ClearAll();
    const int64_t m = limit;
    for (unsigned int k = size; k >= 1; --k)
    {
        CGen4LIRInterferenceGraphNode* part = GetNode(node + k - 1);
        if (part == nullptr)
        {
            continue;
        }
        // A non-head register has size 0 of its own; it still occupies one register.
        const int64_t sz = part->m_Size != 0 ? part->m_Size : 1;
        for (uint32_t r = part->m_AdjacencyCount; r-- > 0;)
        {
            const SGen4LIRAdjacency& record = part->m_pAdjacency[r];
            const unsigned int c = colours.GetElement(record.Neighbour);
            // A colour equal to limit means not coloured yet, as does an index past the used
            // extent; such neighbours block nothing.
            if (c == limit || record.Neighbour >= colours.GetUsedExtent())
            {
                continue;
            }
            // Part k sits at base + k - 1, so the bases that would overlap the neighbour form the
            // range from low up to but not including high. For k = 1, sz = 2, c = 5 and a
            // neighbour of size 2, low is 4 and high is 7: bases 4, 5 and 6 are barred, while 3
            // and 7 fit. Signed 64-bit arithmetic lets low go negative before it is clamped.
            int64_t low = static_cast<int64_t>(c) - k + 2 - sz;
            low = low < 0 ? 0 : low;
            int64_t high = static_cast<int64_t>(c) + record.NeighbourSize + 1 - k;
            high = high < m ? high : m;
            high = high < 0 ? 0 : high;
            for (int64_t b = low; b < high; ++b)
            {
                forbidden.SetGrowing(static_cast<unsigned int>(b));
            }
        }
    }
    unsigned int found = limit;
    // The search begins at start and then wraps to the bases below it. With limit 8, size 2 and
    // start 5 it tries 5 and 6, then 0 to 4. The 64-bit counter keeps b + size from wrapping.
    for (uint64_t b = start; b + size <= limit; ++b)
    {
        if (BaseAllowed(static_cast<unsigned int>(b), alignment, block, forbidden))
        {
            found = static_cast<unsigned int>(b);
            break;
        }
    }
    // Finding a base changes found, which ends the loop, so no break is needed.
    for (uint64_t b = 0; found == limit && b < start && b + size <= limit; ++b)
    {
        if (BaseAllowed(static_cast<unsigned int>(b), alignment, block, forbidden))
        {
            found = static_cast<unsigned int>(b);
        }
    }
    if (found == limit)
    {
        return limit;
    }
    if (!probeOnly)
    {
        // Every register of the node gets its own colour, so a neighbour that records any one of
        // them sees the right position.
        for (unsigned int k = 0; k < size; ++k)
        {
            colours.SetElement(node + k, found + k);
        }
    }
    return found;
}

} // namespace GHAL3D

// Graph colouring of one allocation round: simplification by weighted degree into two selection
// stacks (GRF and flag values), optimistic pushes by the select heuristic, then the colour search
// for each value as it comes off its stack. Weighted degrees count registers (every register pair
// has its own record), so a value's key is its register count plus the registers its neighbours
// can block.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/regalloc/InterferenceGraph.h"

namespace GHAL3D
{

namespace
{

// A selection stack in one block that doubles when full (a linked stack took a block per value).
class CSelectStack
{
public:
    explicit CSelectStack(unsigned int capacity) { Reserve(capacity); }
    CSelectStack(const CSelectStack&) = delete;
    CSelectStack& operator=(const CSelectStack&) = delete;
    ~CSelectStack() { CAllocator::Free(m_pValues); }

    // False when the stack is full and cannot grow (stack unchanged).
    bool Push(unsigned int value)
    {
        if (m_Count == m_Capacity && !Reserve(m_Capacity < 8 ? 8 : 2 * uint64_t(m_Capacity)))
        {
            return false;
        }
        m_pValues[m_Count++] = value;
        return true;
    }
    bool IsEmpty() const { return m_Count == 0; }
    unsigned int Top() const { return m_pValues[m_Count - 1]; }
    void Pop() { --m_Count; }

private:
    bool Reserve(uint64_t capacity)
    {
        if (capacity <= m_Capacity || capacity > 0xFFFFFFFFu)
        {
            return capacity <= m_Capacity;
        }
        auto* values = static_cast<unsigned int*>(CAllocator::Allocate(capacity * sizeof(unsigned int)));
        if (values == nullptr)
        {
            return false;
        }
        for (uint32_t k = 0; k < m_Count; ++k)
        {
            values[k] = m_pValues[k];
        }
        CAllocator::Free(m_pValues);
        m_pValues = values;
        m_Capacity = static_cast<uint32_t>(capacity);
        return true;
    }

    unsigned int* m_pValues = nullptr;
    uint32_t m_Capacity = 0;
    uint32_t m_Count = 0;
};

class CSimplifier
{
public:
    CSimplifier(const CGen4LIRInterferenceGraph& graph, unsigned int grfLimit, unsigned int flagLimit)
        : m_Graph(graph), m_GrfLimit(grfLimit), m_FlagLimit(flagLimit)
    {
    }

    uint32_t Key(unsigned int n) const
    {
        const CGen4LIRInterferenceGraphNode* node = m_Graph.GetNode(n);
        const uint32_t base = node->m_Size + node->m_WeightedDegree;
        if (node->m_Kind == IG_NODE_KIND_FLAG &&
            (node->m_Alignment == IG_NODE_ALIGNMENT_EVEN_DEFAULT || node->m_Alignment == IG_NODE_ALIGNMENT_ODD_FLAG))
        {
            return 2 * base;
        }
        return base + ((node->m_Alignment == IG_NODE_ALIGNMENT_EVEN || node->m_Alignment == IG_NODE_ALIGNMENT_ODD) ? 1 : 0);
    }
    uint32_t Limit(unsigned int n) const
    {
        return m_Graph.GetNode(n)->m_Kind == IG_NODE_KIND_FLAG ? m_FlagLimit : m_GrfLimit;
    }
    bool Fits(unsigned int n) const { return Key(n) <= Limit(n); }

private:
    const CGen4LIRInterferenceGraph& m_Graph;
    unsigned int m_GrfLimit;
    unsigned int m_FlagLimit;
};

// The alignment a value colours with: its own, or by its size when unset.
IG_NODE_ALIGNMENT_TYPE SelectAlignment(const CGen4LIRInterferenceGraphNode& node, uint32_t size)
{
    return EffectiveAlignment(node.m_Alignment, size);
}

// Registers m .. m+s-1 into the spilled set, which grows to take them.
bool Spill(CLIRSparseSet& spilled, unsigned int m, uint32_t s)
{
    if (s != 0 && m + s > spilled.GetCapacity())
    {
        spilled.Create(m + s);
        if (spilled.GetCapacity() < m + s)
        {
            return false;
        }
    }
    for (uint32_t k = 0; k < s; ++k)
    {
        spilled.Insert(m + k);
    }
    return true;
}

} // namespace

RETVAL CGen4KernelFunctionList::SimplifySelect(CGen4ShaderSymbolTable* symbols, unsigned int grfBudget,
                                               unsigned int flagBudget, const kSTD::CArray<float, CAllocator>&,
                                               const CLIRBoolArray& noSpill, const CLIRColorArray& payloads,
                                               CLIRColorArray& colours, CLIRSparseSet& spilled, bool& grfSpill,
                                               bool& flagSpill, CGen4LIRInterferenceGraph* graph,
                                               unsigned int& registerEnd, bool rotateStart, unsigned int reserved)
{
    if (graph == nullptr || symbols == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int n = graph->m_NodeCount;
    const uint32_t fixed = symbols->m_FixedRegisterCount;
    CLIRSparseSet precoloured(n);
    CLIRSparseSet low(n);
    CLIRSparseSet high(n);
    // Every value is pushed once, on one of the two stacks.
    CSelectStack grfStack(n);
    CSelectStack flagStack(0);
    if (precoloured.GetCapacity() != n || low.GetCapacity() != n || high.GetCapacity() != n)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    RETVAL result = graph->CalculateNodeDegrees();
    if (Failed(result))
    {
        return result;
    }
    result = RETVAL_SUCCESS;
    const bool core8 = m_Platform.RenderCore == GFXCORE_GEN6;
    const CSimplifier simplifier(*graph, core8 && grfBudget != 0 ? grfBudget - 1 : grfBudget, flagBudget);

    // Classification.
    for (unsigned int i = n; i-- > 0 && Succeeded(result);)
    {
        const CGen4LIRInterferenceGraphNode* node = graph->GetNode(i);
        if (node == nullptr || node->m_Head != i)
        {
            continue;
        }
        if (i < fixed)
        {
            precoloured.Insert(i);
        }
        else if (node->m_Kind == IG_NODE_KIND_GRF || node->m_Kind == IG_NODE_KIND_FLAG)
        {
            (simplifier.Fits(i) ? low : high).Insert(i);
        }
        else
        {
            result = RETVAL_FAILURE;
        }
    }

    // Simplification.
    while (Succeeded(result))
    {
        if (low.GetCount() != 0)
        {
            const unsigned int m = low.GetDense()[0];
            low.Remove(m);
            const CGen4LIRInterferenceGraphNode* node = graph->GetNode(m);
            if (node->m_Kind != IG_NODE_KIND_GRF && node->m_Kind != IG_NODE_KIND_FLAG)
            {
                result = RETVAL_FAILURE;
                break;
            }
            if (!(node->m_Kind == IG_NODE_KIND_GRF ? grfStack : flagStack).Push(m))
            {
                result = RETVAL_OUT_OF_MEMORY;
                break;
            }
            for (unsigned int r = m + node->m_Size; r-- > m;)
            {
                const CGen4LIRInterferenceGraphNode* part = graph->GetNode(r);
                for (uint32_t e = part != nullptr ? part->m_AdjacencyCount : 0; e-- > 0;)
                {
                    const SGen4LIRAdjacency& record = part->m_pAdjacency[e];
                    CGen4LIRInterferenceGraphNode* neighbour = graph->GetNode(record.Neighbour);
                    if (neighbour != nullptr)
                    {
                        neighbour->m_WeightedDegree = neighbour->m_WeightedDegree > record.NeighbourWeight
                                                          ? neighbour->m_WeightedDegree - record.NeighbourWeight
                                                          : 0;
                    }
                }
            }
            for (uint32_t p = high.GetCount(); p-- > 0;)
            {
                const unsigned int h = high.GetDense()[p];
                if (simplifier.Fits(h))
                {
                    high.Remove(h);
                    low.Insert(h);
                }
            }
        }
        else if (high.GetCount() != 0)
        {
            // Optimistic push: the lowest heuristic, or the smallest key when all are wholly no-spill.
            unsigned int q = high.GetDense()[0];
            uint32_t h = graph->MinimizingSelectHeuristic(q, noSpill);
            uint32_t kmin = simplifier.Key(q);
            unsigned int k = q;
            for (uint32_t p = high.GetCount(); p-- > 1;)
            {
                const unsigned int m = high.GetDense()[p];
                const uint32_t hm = graph->MinimizingSelectHeuristic(m, noSpill);
                const uint32_t km = simplifier.Key(m);
                if (km < kmin)
                {
                    kmin = km;
                    k = m;
                }
                if (hm < h)
                {
                    h = hm;
                    q = m;
                }
            }
            if (h == 0xFFFFFFFFu)
            {
                q = k;
            }
            high.Remove(q);
            low.Insert(q);
        }
        else
        {
            break;
        }
    }
    for (uint32_t p = precoloured.GetCount(); p-- > 0 && Succeeded(result);)
    {
        if (!grfStack.Push(precoloured.GetDense()[p]))
        {
            result = RETVAL_OUT_OF_MEMORY;
        }
    }
    if (Failed(result))
    {
        return result;
    }

    // Select.
    const unsigned int none = grfBudget > flagBudget ? grfBudget : flagBudget;
    CLIRBitSet occupancy;
    occupancy.Create(none);
    if (occupancy.GetSize() != none)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    for (unsigned int i = n; i-- > 0;)
    {
        if (!colours.SetElement(i, i < fixed ? i : none))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    for (unsigned int p = 0; p < payloads.GetUsedExtent(); ++p)
    {
        const unsigned int x = payloads.GetElement(p);
        const CGen4LIRInterferenceGraphNode* node = graph->GetNode(x);
        const uint32_t s = node != nullptr ? node->m_Size : 0;
        for (uint32_t k = 0; k < s && s <= none; ++k)
        {
            colours.SetElement(x + k, none - s + k);
        }
    }
    const SHADER_TYPE type = m_pShader != nullptr ? m_pShader->GetStage() : SHADER_TYPE_PIXEL;
    const unsigned int colourLimit = grfBudget > reserved ? grfBudget - reserved : 0;
    unsigned int hint = 0;
    bool compactionAllowed = true;
    while (!grfStack.IsEmpty())
    {
        const unsigned int m = grfStack.Top();
        grfStack.Pop();
        if (colours.GetElement(m) != none)
        {
            continue;
        }
        const CGen4LIRInterferenceGraphNode* node = graph->GetNode(m);
        const uint32_t s = node->m_Size;
        IG_NODE_ALIGNMENT_TYPE alignment = SelectAlignment(*node, s);
        if (m_Platform.RenderCore >= GFXCORE_GEN6 && type == SHADER_TYPE_GEOMETRY && symbols->m_RegistersPerChannel == 2 &&
            alignment == IG_NODE_ALIGNMENT_ANY)
        {
            alignment = IG_NODE_ALIGNMENT_EVEN;
        }
        unsigned int limit = colourLimit;
        unsigned int r = graph->ColorNode(m, colourLimit, s, alignment, static_cast<IG_NODE_GRF_BLOCK>(node->m_GrfBlock),
                                          occupancy, colours, hint, false, type);
        if (r == colourLimit && compactionAllowed)
        {
            // Move coloured neighbours out of a window of the whole budget and try once more there,
            // with the weaker alignment and any register half.
            const unsigned int p = graph->CompactAssignedColors(m, s, colours, occupancy, grfBudget, symbols, type);
            if (p < grfBudget)
            {
                const IG_NODE_ALIGNMENT_TYPE relaxed =
                    alignment == IG_NODE_ALIGNMENT_EVEN || alignment == IG_NODE_ALIGNMENT_ODD ? IG_NODE_ALIGNMENT_ANY
                                                                                              : alignment;
                const IG_NODE_GRF_BLOCK block =
                    node->m_GrfBlock == IG_NODE_GRF_BLOCK_UPPER || node->m_GrfBlock == IG_NODE_GRF_BLOCK_LOWER
                        ? IG_NODE_GRF_BLOCK_ANY
                        : static_cast<IG_NODE_GRF_BLOCK>(node->m_GrfBlock);
                limit = grfBudget;
                r = graph->ColorNode(m, grfBudget, s, relaxed, block, occupancy, colours, p, false, type);
            }
            else
            {
                compactionAllowed = false;
            }
        }
        if (r == limit)
        {
            grfSpill = true;
            if (!Spill(spilled, m, s))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            continue;
        }
        const unsigned int end = colours.GetElement(m) + s;
        registerEnd = registerEnd > end ? registerEnd : end;
        if (rotateStart && colourLimit != 0)
        {
            hint = end % colourLimit;
        }
    }
    while (!flagStack.IsEmpty())
    {
        const unsigned int m = flagStack.Top();
        flagStack.Pop();
        if (colours.GetElement(m) != none)
        {
            continue;
        }
        const CGen4LIRInterferenceGraphNode* node = graph->GetNode(m);
        const uint32_t s = node->m_Size;
        const unsigned int r = graph->ColorNode(m, flagBudget, s, SelectAlignment(*node, s), IG_NODE_GRF_BLOCK_ANY,
                                                occupancy, colours, 0, false, type);
        if (r == flagBudget)
        {
            flagSpill = true;
            if (!Spill(spilled, m, s))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            continue;
        }
        const unsigned int end = colours.GetElement(m) + s;
        registerEnd = registerEnd > end ? registerEnd : end;
    }
    return result;
}

} // namespace GHAL3D

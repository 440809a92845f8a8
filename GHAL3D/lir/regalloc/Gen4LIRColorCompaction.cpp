// Colour compaction: room for a value that found no base, made by moving already coloured neighbours
// out of a window of colours (it reads the fixed-register count of the symbol table).
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/regalloc/InterferenceGraph.h"
#include "kstd/LinkedList.h"

namespace GHAL3D
{

namespace
{

using CGroup = kSTD::CLinkedList<unsigned int, CAllocator>;

// The registers a node's value occupies from it: its size, at least 1 (a non-head register has size 0
// of its own).
unsigned int Registers(const CGen4LIRInterferenceGraph& graph, unsigned int i)
{
    const CGen4LIRInterferenceGraphNode* node = graph.GetNode(i);
    return node != nullptr && node->m_Size != 0 ? node->m_Size : 1;
}

// The head of the value node i belongs to: the first node from i down whose head is itself.
unsigned int HeadOf(const CGen4LIRInterferenceGraph& graph, unsigned int i)
{
    for (unsigned int h = i + 1; h-- > 0;)
    {
        const CGen4LIRInterferenceGraphNode* node = graph.GetNode(h);
        if (node != nullptr && node->m_Head == h)
        {
            return h;
        }
    }
    return i;
}

// Some register of a is a register of b or has an edge with one.
bool RegistersMeet(const CGen4LIRInterferenceGraph& graph, unsigned int a, unsigned int b)
{
    for (unsigned int i = a; i < a + Registers(graph, a); ++i)
    {
        for (unsigned int j = b; j < b + Registers(graph, b); ++j)
        {
            if (i == j || graph.HasEdge(i, j))
            {
                return true;
            }
        }
    }
    return false;
}

} // namespace

unsigned int CGen4LIRInterferenceGraph::CompactAssignedColors(unsigned int node, unsigned int size,
                                                              CLIRColorArray& colours, CLIRBitSet& forbidden,
                                                              unsigned int limit,
                                                              CGen4ShaderSymbolTable* symbols,
                                                              SHADER_TYPE type)
{
    const unsigned int fixed = symbols != nullptr ? symbols->m_FixedRegisterCount : 0;
    const auto colourOf = [&](unsigned int i)
    { return i < colours.GetUsedExtent() ? colours.GetElement(i) : limit; };
    // The coloured neighbours of the value's registers, in one list of the counted size.
    unsigned int count = 0;
    for (unsigned int k = 0; k < size; ++k)
    {
        const CGen4LIRInterferenceGraphNode* part = GetNode(node + k);
        for (uint32_t r = 0; part != nullptr && r < part->m_AdjacencyCount; ++r)
        {
            count += colourOf(part->m_pAdjacency[r].Neighbour) != limit ? 1 : 0;
        }
    }
    CLIRColorArray list;
    if (count == 0 || !list.Resize(count))
    {
        return limit;
    }
    unsigned int used = 0;
    const CGen4LIRInterferenceGraphUtil util(this, &colours);
    for (unsigned int k = 0; k < size; ++k)
    {
        const CGen4LIRInterferenceGraphNode* part = GetNode(node + k);
        for (uint32_t r = 0; part != nullptr && r < part->m_AdjacencyCount; ++r)
        {
            const unsigned int neighbour = part->m_pAdjacency[r].Neighbour;
            if (colourOf(neighbour) == limit)
            {
                continue;
            }
            // Insertion sort: ascending colour, on equal colours the larger value first, else stable.
            unsigned int at = used;
            while (at > 0 && util.Compare(list.GetElement(at - 1), neighbour) == 1)
            {
                list.SetElement(at, list.GetElement(at - 1));
                --at;
            }
            list.SetElement(at, neighbour);
            ++used;
        }
    }
    // One entry per neighbour (a neighbour of several registers of the value is listed by each).
    unsigned int unique = 0;
    for (unsigned int i = 0; i < used; ++i)
    {
        bool seen = false;
        for (unsigned int j = 0; j < unique && !seen; ++j)
        {
            seen = list.GetElement(j) == list.GetElement(i);
        }
        if (!seen)
        {
            list.SetElement(unique++, list.GetElement(i));
        }
    }

    CGen4LIRInterferenceGraphNode* value = GetNode(node);
    CLIRBitSet scratch;
    CLIRColorArray moved;
    CGroup group;
    unsigned int result = limit;
    unsigned int cursor = 0;
    while (result == limit && cursor < unique)
    {
        const unsigned int x = list.GetElement(cursor);
        const unsigned int cx = colourOf(x);
        if (x < fixed)
        {
            // A fixed register never moves: its window is not tried.
            for (++cursor; cursor < unique && colourOf(list.GetElement(cursor)) < cx + Registers(*this, x);
                 ++cursor)
            {
            }
            continue;
        }
        if (!group.AddTail(x))
        {
            return limit;
        }
        for (++cursor; cursor < unique; ++cursor)
        {
            const unsigned int y = list.GetElement(cursor);
            bool stop = y < fixed || colourOf(y) >= cx + Registers(*this, x);
            for (auto it = group.Begin(); !stop && it != group.End(); ++it)
            {
                stop = RegistersMeet(*this, y, *it);
            }
            if (stop)
            {
                break;
            }
            if (!group.AddTail(y))
            {
                return limit;
            }
        }
        const unsigned int end = cursor < unique ? colourOf(list.GetElement(cursor)) : limit;

        // The free colours directly below the window add to it.
        unsigned int below = 0;
        while (below < cx && !forbidden.Test(cx - 1 - below))
        {
            ++below;
        }
        if (value != nullptr)
        {
            value->m_Alignment = IG_NODE_ALIGNMENT_UNSET;
        }
        const IG_NODE_ALIGNMENT_TYPE alignment = EffectiveAlignment(IG_NODE_ALIGNMENT_UNSET, size);
        const unsigned int gap = alignment == IG_NODE_ALIGNMENT_EVEN_DEFAULT && (cx - below) % 2 != 0 ? 1 : 0;
        if (static_cast<uint64_t>(size) + gap <= static_cast<uint64_t>(end) - (cx - below) && end >= cx)
        {
            // Every member must find registers wholly below the window or at or above its end. Members
            // move one after another, each seeing where the earlier ones went, as two members may
            // interfere (one carried from an earlier window); on a failure every member goes back.
            bool all = true;
            unsigned int saved = 0;
            for (auto it = group.Begin(); all && it != group.End(); ++it)
            {
                const unsigned int z = *it;
                const unsigned int h = HeadOf(*this, z);
                const CGen4LIRInterferenceGraphNode* head = GetNode(h);
                const unsigned int headSize = Registers(*this, h);
                scratch.Create(limit);
                if (scratch.GetSize() != limit)
                {
                    all = false;
                    break;
                }
                const unsigned int offset = z - h;
                const unsigned int start = end >= offset ? end - offset : 0;
                const unsigned int base =
                    ColorNode(h, limit, headSize,
                              EffectiveAlignment(
                                  head != nullptr ? head->m_Alignment : IG_NODE_ALIGNMENT_UNSET, headSize),
                              static_cast<IG_NODE_GRF_BLOCK>(head != nullptr ? head->m_GrfBlock
                                                                             : IG_NODE_GRF_BLOCK_ANY),
                              scratch, colours, start, true, type);
                const uint64_t first = static_cast<uint64_t>(base) + offset;
                const uint64_t last = first + Registers(*this, z);
                // A value headed by a fixed register never moves either.
                all = base != limit && h >= fixed && (last <= cx || first >= end);
                for (unsigned int i = 0; all && i < headSize; ++i)
                {
                    all = moved.SetElement(saved, h + i) && moved.SetElement(saved + 1, colours.GetElement(h + i));
                    if (all)
                    {
                        saved += 2;
                        colours.SetElement(h + i, base + i);
                    }
                }
            }
            if (all)
            {
                result = cx;
            }
            else
            {
                while (saved != 0)
                {
                    saved -= 2;
                    colours.SetElement(moved.GetElement(saved), moved.GetElement(saved + 1));
                }
                if (scratch.GetSize() != limit)
                {
                    return limit;
                }
            }
        }
        // Members that end inside the window are done with; the others wait for the next one.
        for (auto it = group.Begin(); it != group.End();)
        {
            auto next = it;
            ++next;
            if (result != limit || static_cast<uint64_t>(colourOf(*it)) + Registers(*this, *it) <= end)
            {
                group.Remove(it);
            }
            it = next;
        }
    }
    return result;
}

} // namespace GHAL3D

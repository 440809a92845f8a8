/*
 * Rewrites a draw's geometry for the cases where no vertex kernel runs or the primitives are
 * rectangles. VertexShaderDisabled tells whether the fetched vertices can stand in for shader
 * output, PassThroughEntries then makes one entry per vertex, and RectanglesAsTriangles expands
 * each three vertices into six. Vertices and entries are parallel arrays throughout: index k in
 * one belongs to index k in the other.
 */
#include "tools/GpuModel/PassThrough.h"

#include <string.h>

namespace gpuModel
{

namespace
{

constexpr uint32_t kRectangleList = 0xF, kTriangleList = 4;

float Float(uint32_t u)
{
    float f;
    memcpy(&f, &u, 4);
    return f;
}

uint32_t Word(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

} // namespace

bool VertexShaderDisabled(const SContextState& state, const std::string& where)
{
    auto vs = state.commands.find(StateKey(0x78100000u));
    // Without the command, or with the enable in bit 0 of dword 5 set, the unit does not count as
    // disabled.
    if (vs == state.commands.end() || (vs->second[5] & 1u) != 0)
    {
        return false;
    }
    // Dwords 4 (dispatch start register, URB read length and offset) and 5 (thread count, statistics,
    // vertex cache) belong to the kernel a disabled unit does not run: a previous kernel's values may stay.
    for (size_t i = 1; i < vs->second.size(); ++i)
    {
        if (vs->second[i] != 0 && i != 4 && i != 5)
        {
            throw CModelFault(where + "vertex shader: the disabled unit's state dword " + std::to_string(i) +
                              " is " + Hex(vs->second[i]));
        }
    }
    return true;
}

std::vector<SVertexEntry> PassThroughEntries(const std::vector<SFetchedVertex>& vertices)
{
    std::vector<SVertexEntry> out(vertices.size());
    for (size_t v = 0; v < vertices.size(); ++v)
    {
        // A cut keeps its empty entry, so later entries still line up with their vertices.
        if (vertices[v].cut)
            continue;
        out[v].slots = vertices[v].slots;
        out[v].written.assign(vertices[v].slots.size(), true);
    }
    return out;
}

SDraw RectanglesAsTriangles(const SDraw& draw, const std::string& where)
{
    if (draw.primitive.topology != kRectangleList)
    {
        return draw;
    }
    SDraw out;
    out.primitive = draw.primitive;
    out.primitive.topology = kTriangleList;
    // One or two vertices left at the end form no rectangle: 7 vertices give 2. Adding to first,
    // not subtracting from size(), keeps an empty draw from wrapping round.
    for (size_t first = 0; first + 2 < draw.vertices.size(); first += 3)
    {
        const std::string which =
            where + "rectangle list: the rectangle of vertices from " + std::to_string(first);
        for (size_t k = first; k < first + 3; ++k)
        {
            const SFetchedVertex& f = draw.vertices[k];
            if (f.cut || f.instance != draw.vertices[first].instance)
            {
                throw CModelFault(which + " is split by a cut or an instance");
            }
            const SVertexEntry& e = draw.entries.at(k);
            // Slot 1 holds the position. With w exactly 1 at all three corners the fourth also
            // gets 1 - 1 + 1 = 1, so the sums below need no perspective correction.
            if (e.slots.size() < 2 || !e.written[1] || Float(e.slots[1][3]) != 1.0f)
            {
                throw CModelFault(which + ": a vertex without a position of w 1");
            }
        }
        const SVertexEntry &a = draw.entries[first], &b = draw.entries[first + 1],
                           &c = draw.entries[first + 2];
        if (a.slots.size() != b.slots.size() || a.slots.size() != c.slots.size())
        {
            throw CModelFault(which + ": the vertices have entries of different sizes");
        }
        SVertexEntry d = a;
        for (size_t s = 0; s < d.slots.size(); ++s)
        {
            // The fourth corner's slot counts as written only if all three sources were.
            d.written[s] = a.written[s] && b.written[s] && c.written[s];
            // Corners (8, 6), (0, 6) and (0, 0) give (8 - 0 + 0, 6 - 6 + 0) = (8, 0).
            for (size_t i = 0; i < 4; ++i)
                d.slots[s][i] = Word(Float(a.slots[s][i]) - Float(b.slots[s][i]) + Float(c.slots[s][i]));
        }
        // The vertex count, an index no real vertex has, stands for the computed corner. Both
        // triangles start at the first vertex and wind the same way, so they agree on facing.
        const size_t order[6] = {first, first + 1, first + 2, first, first + 2, draw.vertices.size()};
        for (size_t k : order)
        {
            // The computed corner has no fetched vertex, so it borrows the first one's record,
            // instance included; its slots come from d.
            out.vertices.push_back(k < draw.vertices.size() ? draw.vertices[k] : draw.vertices[first]);
            out.entries.push_back(k < draw.vertices.size() ? draw.entries[k] : d);
        }
    }
    return out;
}

} // namespace gpuModel

/*
 * Turns a draw's triangles, quads and polygons into set-up primitives and finds the pixels those
 * cover. SetUpTriangles reads the clipper, strips-and-fans and drawing-rectangle state, assembles
 * the draw run by run, clips, projects to snapped window positions, culls, and writes plane
 * coefficients for the attributes. Point and line draws leave for SetUpPointsLines, while
 * wireframe and point fill turn a triangle into line or point primitives in the same output list.
 * RasterizeSamples then takes one primitive and the inclusive rectangle from RasterBounds and
 * returns 2x2 subspans with coverage, weights, depth and W. The two halves share one convention:
 * an attribute is its value at vertex 0 plus two changes scaled by the weights of vertices 1 and
 * 2. State outside the model raises CModelFault instead of being approximated.
 */
#include "tools/GpuModel/Raster.h"

#include "tools/GpuModel/Clip.h"
#include "tools/GpuModel/GpuModel.h"

#include <string.h>

#include <algorithm>
#include <cmath>

namespace gpuModel
{

namespace
{

constexpr uint32_t kTriangleList = 4, kTriangleStrip = 5, kTriangleFan = 6, kQuadList = 7, kQuadStrip = 8,
                   kPolygon = 14;
// The largest size_t, which no index into a draw's vertices reaches, so it can mark a triangle
// without a flat vertex of its own.
constexpr size_t kNoVertex = ~size_t(0);

// Gives the dwords of the command with this header, or a fault naming the state. The result refers
// into the context's map, so it holds only while that entry stays in place.
const std::vector<uint32_t>& Command(const SContextState& state, uint32_t header, const char* name,
                                     const std::string& where)
{
    auto it = state.commands.find(StateKey(header));
    if (it == state.commands.end())
    {
        throw CModelFault(where + "no " + name + " state");
    }
    return it->second;
}

// An assembled triangle: the indices of its vertices in the draw, whether its winding is reversed
// (the odd triangles of a strip), and for a triangle of a quad or polygon the draw vertex whose values
// its flat attributes take (else the strips-and-fans state's provoking vertex of the triangle).
struct SAssembled
{
    // Kept in draw order even when the winding is reversed, because provoking vertex numbers and
    // clip weights index this array directly.
    std::array<size_t, 3> v;
    bool reversed;
    size_t flatFrom = kNoVertex;
};

// Quads and polygons are drawn as fans from their first vertex in GL's order about them (a quad
// strip's quad i is 2i, 2i + 1, 2i + 3, 2i + 2); their flat attributes come from the last vertex of
// each quad and from a polygon's first vertex, GL's provoking vertices of quads that do not follow the
// convention and of a polygon.
std::vector<SAssembled> Assemble(const SDraw& draw, const std::string& where)
{
    const uint32_t topology = draw.primitive.topology;
    if (topology != kTriangleList && topology != kTriangleStrip && topology != kTriangleFan && topology != kQuadList &&
        topology != kQuadStrip && topology != kPolygon)
    {
        throw CModelFault(where + "topology " + Hex(topology) +
                          ": only point lists, line lists, strips and loops, triangle lists, strips and fans, quad "
                          "lists and strips and polygons are modelled after the vertex shader");
    }
    std::vector<SAssembled> out;
    // The quad a, b, c, d in order about it, its flat attributes from `last`.
    const auto quad = [&](size_t a, size_t b, size_t c, size_t d, size_t last)
    {
        // Both halves start at a and share the diagonal a-c, so they wind the same way and neither
        // needs the reversed flag.
        out.push_back({{a, b, c}, false, last});
        out.push_back({{a, c, d}, false, last});
    };
    for (const std::vector<size_t>& run : VertexRuns(draw))
    {
        if (topology == kQuadList)
        {
            // An incomplete last quad is dropped: a run of 10 vertices gives quads at k 0 and 4,
            // and vertices 8 and 9 draw nothing.
            for (size_t k = 0; k + 3 < run.size(); k += 4)
                quad(run[k], run[k + 1], run[k + 2], run[k + 3], run[k + 3]);
            continue;
        }
        if (topology == kQuadStrip)
        {
            // Neighbouring quads share two vertices. A run of 6 gives 0, 1, 3, 2 with flat values
            // from 3, then 2, 3, 5, 4 with flat values from 5.
            for (size_t k = 0; k + 3 < run.size(); k += 2)
                quad(run[k], run[k + 1], run[k + 3], run[k + 2], run[k + 3]);
            continue;
        }
        // Written as k + 2 < size, not k < size - 2, because the unsigned subtraction would wrap
        // for a run of fewer than two vertices.
        for (size_t k = 0; k + 2 < run.size(); ++k)
        {
            if (topology == kTriangleList)
            {
                // k visits each vertex but only multiples of 3 start a triangle; a run of 7 gives
                // 0 1 2 and 3 4 5 and leaves vertex 6 out.
                if (k % 3 == 0)
                    out.push_back({{run[k], run[k + 1], run[k + 2]}, false});
            }
            else if (topology == kTriangleStrip)
            {
                // A run of 5 gives 0 1 2, then 1 2 3 reversed, then 2 3 4. The flag carries the
                // alternating winding; swapping two vertices would instead change which one is
                // provoking.
                out.push_back({{run[k], run[k + 1], run[k + 2]}, k % 2 == 1});
            }
            else if (topology == kPolygon)
            {
                out.push_back({{run[0], run[k + 1], run[k + 2]}, false, run[0]});
            }
            else
            {
                // A fan leaves flatFrom unset, so its flat values follow the state's own provoking
                // field for fans.
                out.push_back({{run[0], run[k + 1], run[k + 2]}, false});
            }
        }
    }
    return out;
}

// The values of the two fill mode fields in strips-and-fans dword 2; kPointFill is the highest one
// accepted.
constexpr uint32_t kSolid = 0, kWireframe = 1, kPointFill = 2;

// What wireframe and point fill draw with: the fill modes of both faces, the line width and last-pixel
// enable, the point width, the point rasterization rule and the sprite coordinate origin.
struct SUnfilled
{
    uint32_t frontMode = kSolid, backMode = kSolid;
    // In whole pixels and at least 1. A field of 192 (1.5 pixels) becomes (192 + 64) / 128 = 2; a
    // field of 63 becomes 0 and is raised to 1.
    uint32_t lineWidth = 1;
    bool lastPixel = false;
    // In pixels, in steps of 1/8.
    double pointWidth = 1;
    bool upperRight = false;
    bool lowerLeft = true;
};

// Runs once per draw, before any triangle is assembled, so an unmodelled setting faults even when
// culling would have removed the triangles using it. Apart from the fill mode itself, a setting is
// checked only if one of the faces selects the mode it affects, so a solid draw may carry any line
// or point state.
SUnfilled ReadUnfilled(const SContextState& state, const std::vector<uint32_t>& clip, const std::vector<uint32_t>& sf,
                       const std::string& setup)
{
    SUnfilled u;
    u.frontMode = Bits(sf[2], 6, 5);
    u.backMode = Bits(sf[2], 4, 3);
    if (u.frontMode > kPointFill || u.backMode > kPointFill)
    {
        throw CModelFault(setup + "state " + Hex(sf[2]) + ": fill mode 3");
    }
    const bool wireframe = u.frontMode == kWireframe || u.backMode == kWireframe;
    const bool points = u.frontMode == kPointFill || u.backMode == kPointFill;
    if ((wireframe && (sf[2] & (1u << 8)) != 0) || (points && (sf[2] & (1u << 7)) != 0))
    {
        throw CModelFault(setup + "state " + Hex(sf[2]) + ": depth offset on wireframe and point fill is not modelled");
    }
    // The windower state may be absent here, unlike the state read through Command: stipple then
    // counts as off and the point rule as not upper right.
    auto wm = state.commands.find(StateKey(0x78140000u));
    if (wireframe && (sf[3] & (1u << 31)) != 0)
    {
        throw CModelFault(setup + "state " + Hex(sf[3]) + ": antialiased wireframe is not modelled");
    }
    if (wireframe && wm != state.commands.end() && (wm->second[5] & (1u << 11)) != 0)
    {
        throw CModelFault(setup + "windower state " + Hex(wm->second[5]) + ": stippled wireframe is not modelled");
    }
    if (points && (sf[4] & (1u << 11)) == 0)
    {
        throw CModelFault(setup + "state " + Hex(sf[4]) + ": point widths from the vertices are not modelled");
    }
    // As lines and points of their own: the line width (unsigned 3.7) rounded to whole pixels, 0
    // drawing as 1; the point width (unsigned 8.3) within the clipper's minimum and maximum.
    u.lineWidth = std::max(1u, (Bits(sf[3], 27, 18) + 64) / 128);
    u.lastPixel = (sf[4] & (1u << 31)) != 0;
    // Fields and limits are in eighths of a pixel: a field of 20 between limits 8 and 2040 gives
    // 20 / 8 = 2.5 pixels. The maximum is applied last, so it wins if the limits cross.
    u.pointWidth =
        std::min(std::max(double(Bits(sf[4], 10, 0)), double(Bits(clip[3], 27, 17))), double(Bits(clip[3], 16, 6))) /
        8.0;
    u.upperRight = wm != state.commands.end() && (wm->second[6] & (1u << 9)) != 0;
    u.lowerLeft = (sf[1] & (1u << 20)) == 0;
    return u;
}

// The triangle `s` (its window vertices set, in the draw's order t) in wireframe, its three edges from
// vertex 0 to 1, 1 to 2 and 2 to 0 as lines, or in point fill its three vertices as points; each of
// the triangle's face. Along an edge an attribute runs linearly between its ends' values; a flat one
// is the triangle's provoking vertex's, a point's is its vertex's (or its sprite coordinate).
void SetUpUnfilled(const SUnfilled& u, uint32_t fill, const SSetupTriangle& s, const SAssembled& t, const SDraw& draw,
                   const std::vector<uint32_t>& sf, uint32_t provoking, const std::string& setup,
                   std::vector<SSetupTriangle>* out)
{
    const uint32_t count = Bits(sf[1], 27, 22), readLength = Bits(sf[1], 15, 11), readOffset = Bits(sf[1], 9, 4);
    const bool swizzle = (sf[1] & (1u << 21)) != 0;
    const bool points = fill == kPointFill;
    // e is the number of an edge for lines and of a vertex for points, so a triangle gives at most
    // three primitives.
    for (int e = 0; e < 3; ++e)
    {
        // The remainder closes the outline: e = 2 runs from vertex 2 back to vertex 0.
        const int ends[2] = {e, (e + 1) % 3};
        SSetupTriangle p;
        p.kind = points ? EPrimitiveKind::Point : EPrimitiveKind::Line;
        // A line or point has no winding to take a facing from, so it keeps the triangle's.
        p.backFacing = s.backFacing;
        // All three settings are copied whatever the kind: RasterizeLine reads the width and
        // last-pixel flag, RasterizePoint the upper-right rule.
        p.lineWidth = u.lineWidth;
        p.lastPixel = u.lastPixel;
        p.upperRight = u.upperRight;
        if (points)
        {
            // The square's corners: top left, top right, bottom left.
            const int64_t half = int64_t(std::llround(u.pointWidth * kSubpixel / 2));
            // Such a square has no extent and covers no pixel centre. Only a width of 0 gives
            // this, as the next one, 1/8 pixel, gives 0.125 * 256 / 2 = 16 subpixels.
            if (half == 0)
                continue;
            // Copying the whole vertex gives the corners one z and one inverseW, so depth and W
            // are constant over the square. A width of 2 pixels makes half 256 subpixels, one
            // pixel to each side of the centre.
            const SWindowVertex centre = s.vertices[size_t(e)];
            p.vertices = {centre, centre, centre};
            p.vertices[0].x = p.vertices[2].x = centre.x - half;
            p.vertices[1].x = centre.x + half;
            p.vertices[0].y = p.vertices[1].y = centre.y - half;
            p.vertices[2].y = centre.y + half;
        }
        else
        {
            // A line needs two vertices; the third repeats the first, which is why the change
            // towards vertex 2 stays 0 below.
            p.vertices = {s.vertices[size_t(ends[0])], s.vertices[size_t(ends[1])], s.vertices[size_t(ends[0])]};
            // The comparison is on snapped positions, so a very short edge can vanish here too. It
            // also keeps the squared length that RasterizeLine divides by above zero.
            if (p.vertices[0].x == p.vertices[1].x && p.vertices[0].y == p.vertices[1].y)
                continue; // no pixel exits a diamond
        }
        p.registers.resize(2 * count);
        p.defined.resize(2 * count);
        for (uint32_t j = 0; j < count; ++j)
        {
            const SAttributeEntry a = ReadAttributeEntry(sf, j, swizzle, setup);
            // One bit per attribute. SetUpTriangles has already limited count to 32, which keeps
            // these shifts below the width of the dword.
            const bool flat = (sf[17] & (1u << j)) != 0;
            const bool sprite = points && (sf[16] & (1u << j)) != 0;
            // The read offset counts rows of two slots: offset 1 and source 3 give slot 5.
            const uint32_t slot = 2 * readOffset + a.source;
            for (uint32_t comp = 0; comp < 4; ++comp)
            {
                // Plane coefficients: the change towards vertex 1, towards vertex 2, 0, the value at vertex 0.
                float plane[3] = {0, 0, 0};
                // Cleared when one of the triangle's vertices did not write the slot. That is no
                // fault here: the coefficients are still stored, with 0 for the missing value, and
                // marked undefined.
                bool known = true;
                // Bits 15:12 of the entry replace w, z, y and x separately, so one attribute can
                // mix constants with vertex values.
                const bool overridden = (a.entry & (1u << (12 + comp))) != 0;
                if (sprite)
                {
                    // (s, t, 0, 1): s from 0 at the left edge to 1 at the right, t from 0 at the origin's edge.
                    if (comp == 0)
                        plane[0] = 1;
                    else if (comp == 1)
                    {
                        // The second weight of a point grows from 0 at the top edge to 1 at the
                        // bottom. With a lower-left origin t is 1 minus that weight, so it is 1 at
                        // the top; otherwise it is the weight itself.
                        plane[1] = u.lowerLeft ? -1.0f : 1.0f;
                        plane[2] = u.lowerLeft ? 1.0f : 0.0f;
                    }
                    else
                        plane[2] = comp == 3 ? 1.0f : 0.0f;
                }
                else if (overridden)
                {
                    // Constant source 0 gives (0, 0, 0, 0), 1 gives (0, 0, 0, 1) and 2 gives (1,
                    // 1, 1, 1); ReadAttributeEntry has refused 3.
                    plane[2] = a.constantSource == 2 || (a.constantSource == 1 && comp == 3) ? 1.0f : 0.0f;
                }
                else
                {
                    // Checked only for a component that really reads the vertex, since a constant
                    // or sprite coordinate needs no slot. A read length of 2 rows allows sources 0
                    // to 3.
                    if (a.source >= 2 * readLength)
                    {
                        throw CModelFault(setup + "attribute " + std::to_string(j) + " reads slot " +
                                          std::to_string(a.source) + " past the read length of " +
                                          std::to_string(readLength) + " rows");
                    }
                    float original[3] = {0, 0, 0};
                    for (int i = 0; i < 3; ++i)
                    {
                        const SVertexEntry& entry = draw.entries.at(t.v[size_t(i)]);
                        if (slot < entry.slots.size() && entry.written[slot])
                            original[i] = AsFloat(entry.slots[slot][comp]);
                        else
                            known = false;
                    }
                    if (flat)
                        plane[2] = original[provoking];
                    else if (points)
                        plane[2] = original[e];
                    else
                    {
                        // With 2 at the start and 5 at the end the coefficients are 3, 0, 0, 2, so
                        // halfway along the value is 2 + 0.5 * 3 = 3.5. Unclipped end values are
                        // right because SetUpTriangles refuses unfilled triangles that were cut.
                        plane[0] = original[ends[1]] - original[ends[0]];
                        plane[2] = original[ends[0]];
                    }
                }
                // Four dwords per component: x and y share the attribute's first register, z and w
                // its second. The z of attribute 3 starts at dword 0 of register 7.
                uint32_t* coefficients = &p.registers[2 * j + comp / 2][4 * (comp % 2)];
                coefficients[0] = AsBits(plane[0]);
                coefficients[1] = AsBits(plane[1]);
                coefficients[2] = 0;
                coefficients[3] = AsBits(plane[2]);
                for (uint32_t d = 0; d < 4; ++d)
                    p.defined[2 * j + comp / 2][4 * (comp % 2) + d] = known;
            }
        }
        out->push_back(std::move(p));
    }
}

} // namespace

// Splits the draw into stretches within which vertices may be joined, for triangles here and for
// points and lines in their own assembly. The entries are indices into the draw, not vertices. A
// run can be empty, after a leading cut or two cuts in a row, so callers must check the size
// before using one.
std::vector<std::vector<size_t>> VertexRuns(const SDraw& draw)
{
    // Starting with one empty run lets back() be used from the first vertex on.
    std::vector<std::vector<size_t>> runs(1);
    for (size_t i = 0; i < draw.vertices.size(); ++i)
    {
        // A cut index and a new instance start the topology again.
        if (draw.vertices[i].cut)
        {
            runs.emplace_back();
            // The cut marker itself joins no run, so no primitive can refer to it.
            continue;
        }
        // Compared with the last vertex kept in this run; an empty run has none and simply takes
        // the new vertex. Instances 0 0 0 1 1 1 give the runs 0 1 2 and 3 4 5.
        if (!runs.back().empty() && draw.vertices[i].instance != draw.vertices[runs.back().back()].instance)
        {
            runs.emplace_back();
        }
        runs.back().push_back(i);
    }
    return runs;
}

SAttributeEntry ReadAttributeEntry(const std::vector<uint32_t>& sf, uint32_t j, bool swizzle, const std::string& setup)
{
    // Without the swizzle, attribute j reads source j and its zero entry overrides no component.
    SAttributeEntry a{j, 0, 0};
    if (swizzle)
    {
        // The entries fill dwords 8 to 15, two to a dword, which makes 16; a larger j would run on
        // into the sprite and flat masks in dwords 16 and 17.
        if (j >= 16)
        {
            throw CModelFault(setup + "attribute " + std::to_string(j) + " with the swizzle enabled has no entry");
        }
        // An even attribute has the low half of the dword, an odd one the high half: attribute 5
        // is bits 31:16 of dword 10.
        a.entry = (sf[8 + j / 2] >> (16 * (j % 2))) & 0xFFFFu;
        a.source = a.entry & 0x1Fu;
        // Refuses an entry with any of bits 8:5 set, which leaves the source in bits 4:0 to be
        // used as it stands.
        if (Bits(a.entry, 7, 6) != 0 || (a.entry & 0x0120u) != 0)
        {
            throw CModelFault(setup + "attribute " + std::to_string(j) + " entry " + Hex(a.entry) +
                              ": swizzle selects other than the normal one are not modelled");
        }
    }
    a.constantSource = Bits(a.entry, 10, 9);
    // Refused even when no component is overridden, so users of the entry need handle only 0, 1
    // and 2.
    if (a.constantSource == 3)
    {
        throw CModelFault(setup + "attribute " + std::to_string(j) + " constant source 3");
    }
    return a;
}

std::array<float, 4> ClipPosition(const SDraw& draw, size_t v, const std::string& where)
{
    const SVertexEntry& e = draw.entries.at(v);
    // The position is slot 1 of the vertex's entry. Clipping and projection have nothing to work
    // on without it, so a missing one is a fault, whereas a missing attribute is only marked
    // undefined.
    if (e.slots.size() < 2 || !e.written[1])
    {
        throw CModelFault(where + "clipper: the vertex shader did not write the position of vertex " +
                          std::to_string(v));
    }
    return {AsFloat(e.slots[1][0]), AsFloat(e.slots[1][1]), AsFloat(e.slots[1][2]), AsFloat(e.slots[1][3])};
}

// Primitives come out in draw order, the pieces of a clipped triangle or the edges of an unfilled
// one next to each other. Rejected, culled and zero-area triangles leave nothing. The checks on
// state come before the loop, so those faults do not depend on the geometry.
std::vector<SSetupTriangle> SetUpTriangles(const SContextState& state, const SDraw& draw, const CGpuMemory& memory,
                                           const std::string& where)
{
    const std::string setup = where + "strips-and-fans: ";
    const std::vector<uint32_t>& clip = Command(state, 0x78120000u, "clipper", where);
    const std::vector<uint32_t>& sf = Command(state, 0x78130000u, "strips-and-fans", where);
    const std::vector<uint32_t>& rect = Command(state, 0x79000000u, "drawing-rectangle", where);
    // Dword 2 bit 9: the perspective divide disabled (positions already in window space). Points and
    // lines pass undivided; triangles only with the clipper off (bit 31 clear) and w 1, which the divide
    // leaves alone.
    const bool noDivide = (clip[2] & (1u << 9)) != 0;
    if ((clip[2] & (1u << 30)) != 0 ||
        (noDivide && (clip[2] & (1u << 31)) != 0 && !IsPointOrLineTopology(draw.primitive.topology)))
    {
        throw CModelFault(where + "clipper state " + Hex(clip[1]) + " " + Hex(clip[2]) +
                          ": the other API mode and the disabled perspective divide with clipping are not modelled");
    }
    // Dword 2 bit 9, the depth offset enable of solid fill, is the pixel stage's.
    // Dword 3 bits 9:8, the multisample rasterization mode, the pixel stage reads with the sample count.
    if (sf[18] != 0 || sf[19] != 0)
    {
        throw CModelFault(setup + "state " + Hex(sf[2]) + " " + Hex(sf[3]) + ": wrap shortest is not modelled");
    }
    const std::string when = where + "clipper: ";
    // Stays zero with bit 26 clear; the clip viewport is then not read, and its address need not
    // be valid.
    std::array<float, 4> guardBand{};
    if ((clip[2] & (1u << 26)) != 0)
    {
        const uint8_t* gb = memory.Bytes(state.dynamicBase + state.clipViewport, 16, when + "clip viewport");
        for (int i = 0; i < 4; ++i)
        {
            uint32_t u;
            // Copied byte by byte into a dword because the pointer into model memory carries no
            // promise of alignment.
            memcpy(&u, gb + 4 * i, 4);
            guardBand[i] = AsFloat(u);
        }
    }
    // This identity applies when dword 2 bit 1 is clear: positions after the divide are then
    // window positions already, apart from the drawing origin.
    std::array<float, 6> viewport = {1, 1, 1, 0, 0, 0}; // x, y, z scale; x, y, z offset
    if ((sf[2] & 2u) != 0)
    {
        const uint8_t* vp =
            memory.Bytes(state.dynamicBase + state.stripsFansViewport, 24, setup + "strips-and-fans viewport");
        for (int i = 0; i < 6; ++i)
        {
            uint32_t u;
            memcpy(&u, vp + 4 * i, 4);
            viewport[i] = AsFloat(u);
        }
    }
    // The origin's halves are signed: 0xFFF0 moves the drawing by -16 pixels.
    const int32_t originX = int16_t(rect[3] & 0xFFFFu), originY = int16_t(rect[3] >> 16);
    // Leaves before the triangle-only fields (cull, triangle provoking vertex, fill modes) are
    // read, so their values cannot fault a point or line draw.
    if (IsPointOrLineTopology(draw.primitive.topology))
    {
        return SetUpPointsLines(state, draw, clip, sf, guardBand, viewport, originX, originY, where);
    }

    // Attributes: the setup outputs read from the entry rows after the read offset.
    const uint32_t count = Bits(sf[1], 27, 22), readLength = Bits(sf[1], 15, 11), readOffset = Bits(sf[1], 9, 4);
    const bool swizzle = (sf[1] & (1u << 21)) != 0;
    const uint32_t cullMode = Bits(sf[3], 30, 29);
    const bool frontCounterClockwise = (sf[2] & 1u) != 0;
    // Fans have a provoking field of their own, and the value indexes the triangle's three
    // vertices, hence the limit of 2. Solid quads and polygons take their flat vertex from
    // flatFrom instead.
    const uint32_t provoking = draw.primitive.topology == kTriangleFan ? Bits(sf[4], 26, 25) : Bits(sf[4], 30, 29);
    if (provoking > 2)
    {
        throw CModelFault(setup + "provoking vertex " + std::to_string(provoking));
    }
    const SUnfilled unfilled = ReadUnfilled(state, clip, sf, setup);
    if (count > 32)
    {
        throw CModelFault(setup + std::to_string(count) + " attributes");
    }

    std::vector<SSetupTriangle> out;
    std::vector<SClipPlane> planes;
    for (const SAssembled& t : Assemble(draw, where))
    {
        std::array<std::array<float, 4>, 3> clipPosition;
        for (int i = 0; i < 3; ++i)
            clipPosition[i] = ClipPosition(draw, t.v[i], where);
        const SClipDistances distances = ReadClipDistances(
            clip, {&draw.entries.at(t.v[0]), &draw.entries.at(t.v[1]), &draw.entries.at(t.v[2])}, when);
        // Fills `planes` for the Clip case, the only one in which the list is read; the vector is
        // reused from triangle to triangle.
        const EClip decision = ClipTest(clip, clipPosition, distances, guardBand, &planes, when);
        if (decision == EClip::Reject)
        {
            continue;
        }
        std::vector<SClipVertex> polygon;
        if (decision == EClip::Clip)
        {
            // Each vertex of the result carries weights over the triangle's three original
            // vertices, from which its attributes are worked out below.
            polygon = ClipTriangle(clipPosition, distances, planes);
        }
        else
        {
            for (int i = 0; i < 3; ++i)
            {
                SClipVertex v{{clipPosition[i][0], clipPosition[i][1], clipPosition[i][2], clipPosition[i][3]},
                              {0, 0, 0}};
                // A weight of 1 on its own vertex makes the weighted sums below return the
                // vertex's values unchanged.
                v.weights[i] = 1;
                polygon.push_back(v);
            }
        }
        // A vertex behind the eye that no plane removed is divided as any other (its triangle is the one
        // its divided positions span); one with w 0 has no window position.
        for (const SClipVertex& v : polygon)
        {
            if (v.position[3] == 0.0)
            {
                throw CModelFault(when + "a vertex with w 0 is left after clipping: it has no window position");
            }
        }
        // The polygon is drawn as a fan from its first vertex.
        for (size_t k = 1; k + 1 < polygon.size(); ++k)
        {
            const std::array<const SClipVertex*, 3> fan = {&polygon[0], &polygon[k], &polygon[k + 1]};
            SSetupTriangle s;
            for (int i = 0; i < 3; ++i)
            {
                const std::array<float, 4> p = {float(fan[i]->position[0]), float(fan[i]->position[1]),
                                                float(fan[i]->position[2]), float(fan[i]->position[3])};
                if (noDivide && p[3] != 1.0f)
                {
                    throw CModelFault(when + "a vertex of w " + std::to_string(p[3]) +
                                      " with the perspective divide disabled is not modelled");
                }
                // Kept with the vertex for perspective weights later. With the divide disabled w
                // has just been checked to be 1, so the same formula leaves the position alone.
                const float inverseW = 1.0f / p[3];
                // With scale 320, offset 320 and origin 0, a divided x of 0.5 lands at 480 pixels,
                // stored as 480 * 256 = 122880 subpixels.
                const double x = double(viewport[0]) * (p[0] * inverseW) + viewport[3] + originX;
                const double y = double(viewport[1]) * (p[1] * inverseW) + viewport[4] + originY;
                // Written as a negation so that a NaN position fails as well. The limit also keeps
                // snapped coordinates within 2^23, so the products in the area and edge functions
                // stay near 2^48, well inside 64 bits.
                if (!(std::fabs(x) < 32768.0 && std::fabs(y) < 32768.0))
                {
                    throw CModelFault(setup + "a vertex at window " + std::to_string(x) + ", " + std::to_string(y) +
                                      " lies outside the rasterizer's range");
                }
                // Snapping comes before the area, facing and edges are worked out, so all of them
                // and the coverage agree on one integer triangle.
                s.vertices[i].x = int64_t(std::llround(x * kSubpixel));
                s.vertices[i].y = int64_t(std::llround(y * kSubpixel));
                s.vertices[i].z = viewport[2] * (p[2] * inverseW) + viewport[5];
                s.vertices[i].inverseW = inverseW;
            }
            const SWindowVertex &a = s.vertices[0], &b = s.vertices[1], &c = s.vertices[2];
            // Twice the signed area in subpixels: (0, 0), (256, 0), (0, 256) gives 65536, positive
            // and so clockwise on screen.
            const int64_t area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            // Includes slivers that snapping flattened. They have no facing, and RasterizeSamples
            // divides by the area.
            if (area == 0)
            {
                continue;
            }
            // With y down, a negative area winds counter-clockwise as the surface is seen (first row at the
            // top); the odd triangles of a strip wind the other way.
            const bool counterClockwise = (area < 0) != t.reversed;
            s.backFacing = counterClockwise != frontCounterClockwise;
            // Mode 0 drops both faces, 1 neither, 2 the front and 3 the back.
            if (cullMode == 0 || (cullMode == 2 && !s.backFacing) || (cullMode == 3 && s.backFacing))
            {
                continue;
            }
            // The face's fill mode: dword 2 bits 6:5 front, 4:3 back (0 solid, 1 wireframe, 2 point).
            const uint32_t fill = s.backFacing ? unfilled.backMode : unfilled.frontMode;
            if (fill != kSolid)
            {
                // A cut triangle becomes a fan whose inner edges and new corners are not its own,
                // so drawing them would add lines and points. Uncut, the fan is a single piece
                // with its vertices in t's order, which SetUpUnfilled relies on when it pairs
                // window vertices with draw vertices.
                if (decision == EClip::Clip)
                {
                    throw CModelFault(when + "a wireframe or point-filled triangle cut by a clip plane is not "
                                             "modelled");
                }
                SetUpUnfilled(unfilled, fill, s, t, draw, sf, provoking, setup, &out);
                continue;
            }
            s.registers.resize(2 * count);
            s.defined.resize(2 * count);
            for (uint32_t j = 0; j < count; ++j)
            {
                const SAttributeEntry a = ReadAttributeEntry(sf, j, swizzle, setup);
                const uint32_t source = a.source, entry = a.entry, constantSource = a.constantSource;
                const bool flat = (sf[17] & (1u << j)) != 0;
                const uint32_t slot = 2 * readOffset + source;
                for (uint32_t comp = 0; comp < 4; ++comp)
                {
                    const bool overridden = (entry & (1u << (12 + comp))) != 0;
                    float v[3] = {0, 0, 0};
                    bool known = true;
                    if (overridden)
                    {
                        const float value = constantSource == 2 || (constantSource == 1 && comp == 3) ? 1.0f : 0.0f;
                        v[0] = v[1] = v[2] = value;
                    }
                    else
                    {
                        if (source >= 2 * readLength)
                        {
                            throw CModelFault(setup + "attribute " + std::to_string(j) + " reads slot " +
                                              std::to_string(source) + " past the read length of " +
                                              std::to_string(readLength) + " rows");
                        }
                        // The triangle's values, weighted for each fan vertex; a flat one is the provoking
                        // vertex's of the triangle.
                        float original[3] = {0, 0, 0};
                        for (int i = 0; i < 3; ++i)
                        {
                            const SVertexEntry& e = draw.entries.at(t.v[i]);
                            if (slot < e.slots.size() && e.written[slot])
                                original[i] = AsFloat(e.slots[slot][comp]);
                            else
                                known = false;
                        }
                        // For quads and polygons the flat value may come from outside the
                        // triangle: a quad list's first half 0 1 2 takes it from vertex 3. That
                        // vertex must then have written the slot too for the component to count as
                        // defined.
                        float flatValue = original[provoking];
                        if (flat && t.flatFrom != kNoVertex)
                        {
                            const SVertexEntry& e = draw.entries.at(t.flatFrom);
                            const bool written = slot < e.slots.size() && e.written[slot];
                            flatValue = written ? AsFloat(e.slots[slot][comp]) : 0.0f;
                            known = known && written;
                        }
                        for (int i = 0; i < 3; ++i)
                        {
                            if (flat)
                            {
                                v[i] = flatValue;
                                continue;
                            }
                            double sum = 0;
                            // Vertices of weight 0 are skipped, not multiplied, because 0 times an
                            // infinity or NaN would spoil the sum. Weights 0.25 and 0.75 on values
                            // 4 and 8 give 7.
                            for (int o = 0; o < 3; ++o)
                                if (fan[i]->weights[o] != 0)
                                    sum += fan[i]->weights[o] * double(original[o]);
                            v[i] = float(sum);
                        }
                    }
                    uint32_t* coefficients = &s.registers[2 * j + comp / 2][4 * (comp % 2)];
                    if (flat || overridden)
                    {
                        // Zero changes make the value the same at each pixel, whatever the
                        // weights.
                        coefficients[0] = 0;
                        coefficients[1] = 0;
                        coefficients[3] = AsBits(v[0]);
                    }
                    else
                    {
                        // Values 1, 3 and 5 give changes 2 and 4 from a base of 1; at weights 0.5
                        // and 0.25 the result is 1 + 1 + 1 = 3.
                        coefficients[0] = AsBits(v[1] - v[0]);
                        coefficients[1] = AsBits(v[2] - v[0]);
                        coefficients[3] = AsBits(v[0]);
                    }
                    coefficients[2] = 0;
                    for (uint32_t d = 0; d < 4; ++d)
                        s.defined[2 * j + comp / 2][4 * (comp % 2) + d] = known;
                }
            }
            out.push_back(std::move(s));
        }
    }
    return out;
}

} // namespace gpuModel

namespace gpuModel
{

// Both ends of the rectangle are inclusive. If the scissor and drawing rectangle do not meet, a
// minimum ends up above its maximum, and the rasterizers find no pixel in it.
SPixelRect RasterBounds(const SContextState& state, const CGpuMemory& memory, const std::string& where)
{
    const std::vector<uint32_t>& sf = Command(state, 0x78130000u, "strips-and-fans", where);
    const std::vector<uint32_t>& rect = Command(state, 0x79000000u, "drawing-rectangle", where);
    SPixelRect r;
    r.x0 = int32_t(rect[1] & 0xFFFFu);
    r.y0 = int32_t(rect[1] >> 16);
    r.x1 = int32_t(rect[2] & 0xFFFFu);
    r.y1 = int32_t(rect[2] >> 16);
    if ((sf[3] & (1u << 11)) != 0)
    {
        const uint64_t at = state.dynamicBase + state.scissor;
        const uint32_t lo = memory.Read32(at, where + "scissor rectangle");
        const uint32_t hi = memory.Read32(at + 4, where + "scissor rectangle");
        // The scissor can only shrink the rectangle: x 0 to 639 with a scissor of 100 to 199
        // leaves 100 to 199.
        r.x0 = std::max(r.x0, int32_t(lo & 0xFFFFu));
        r.y0 = std::max(r.y0, int32_t(lo >> 16));
        r.x1 = std::min(r.x1, int32_t(hi & 0xFFFFu));
        r.y1 = std::min(r.y1, int32_t(hi >> 16));
    }
    return r;
}

// Shares the routine below, so both entry points follow the same edge rule.
std::vector<SSubspan> Rasterize(const SSetupTriangle& t, const SPixelRect& bounds)
{
    return RasterizeSamples(t, bounds, SSamplePattern{});
}

// Coverage is decided at pixel centres unless the pattern has several samples placed off centre,
// when each sample is tested. Weights, depth and W are taken at the centre in both cases. A
// triangle must have a non-zero area, as those from SetUpTriangles do.
std::vector<SSubspan> RasterizeSamples(const SSetupTriangle& t, const SPixelRect& bounds, const SSamplePattern& pattern)
{
    const bool perSample = pattern.count > 1 && !pattern.atCentre;
    if (pattern.count > 1 && t.kind != EPrimitiveKind::Triangle)
        throw CModelFault("multisample rasterization of points and lines is not modelled");
    if (t.kind == EPrimitiveKind::Point)
        return RasterizePoint(t, bounds);
    if (t.kind == EPrimitiveKind::Line)
        return RasterizeLine(t, bounds);
    const SWindowVertex* v = t.vertices.data();
    // Edge k runs from vertex k + 1 to vertex k + 2 (opposite vertex k); its function at p is positive
    // inside a triangle of positive area.
    const int64_t area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[1].y - v[0].y) * (v[2].x - v[0].x);
    // Multiplying the edges by this makes the inside positive for either winding, so one test
    // serves front and back faces.
    const int64_t sign = area > 0 ? 1 : -1;
    struct SEdge
    {
        int64_t ax, ay, dx, dy;
        // Whether a point exactly on this edge belongs to the triangle.
        bool topLeft;
    };
    SEdge edges[3];
    for (int k = 0; k < 3; ++k)
    {
        // Opposite vertex k, so that this edge's function divided by the area is vertex k's
        // weight.
        const SWindowVertex& a = v[(k + 1) % 3];
        const SWindowVertex& b = v[(k + 2) % 3];
        SEdge& e = edges[k];
        e.ax = a.x;
        e.ay = a.y;
        e.dx = (b.x - a.x) * sign;
        e.dy = (b.y - a.y) * sign;
        // With y down: a top edge is horizontal with the inside below it, a left edge has the inside to
        // its right.
        e.topLeft = (e.dy == 0 && e.dx > 0) || e.dy < 0;
    }
    // Zero on the edge's line and growing with distance to the inside. For (0, 0), (1024, 0), (0,
    // 1024) the centre (128, 128) gives 786432, 131072 and 131072, which add up to the area,
    // 1048576.
    auto edge = [&](const SEdge& e, int64_t px, int64_t py) { return e.dx * (py - e.ay) - e.dy * (px - e.ax); };

    int64_t minX = std::min({v[0].x, v[1].x, v[2].x}), maxX = std::max({v[0].x, v[1].x, v[2].x});
    int64_t minY = std::min({v[0].y, v[1].y, v[2].y}), maxY = std::max({v[0].y, v[1].y, v[2].y});
    // Pixels whose centres (x + 1/2) can lie inside.
    const int64_t x0 = std::max<int64_t>(bounds.x0, (minX - kSubpixel / 2) / kSubpixel - 1);
    // The extra pixel on each side makes up for integer division rounding towards zero; the exact
    // test comes per pixel.
    const int64_t x1 = std::min<int64_t>(bounds.x1, (maxX - kSubpixel / 2) / kSubpixel + 1);
    const int64_t y0 = std::max<int64_t>(bounds.y0, (minY - kSubpixel / 2) / kSubpixel - 1);
    const int64_t y1 = std::min<int64_t>(bounds.y1, (maxY - kSubpixel / 2) / kSubpixel + 1);
    std::vector<SSubspan> out;
    if (x0 > x1 || y0 > y1)
    {
        return out;
    }
    const double inverseArea = 1.0 / double(area);
    // Subspans start on even pixels, so y0 = 5 starts at row 4. Row 4 is then outside the bounds
    // and is kept out by the test on each pixel.
    for (int64_t sy = y0 & ~int64_t(1); sy <= y1; sy += 2)
    {
        for (int64_t sx = x0 & ~int64_t(1); sx <= x1; sx += 2)
        {
            SSubspan s;
            s.x = int32_t(sx);
            s.y = int32_t(sy);
            for (uint32_t k = 0; k < 4; ++k)
            {
                // k is 0 top left, 1 top right, 2 bottom left, 3 bottom right, and is also the bit
                // in `covered`.
                const int64_t px = sx + k % 2, py = sy + k / 2;
                const int64_t cx = px * kSubpixel + kSubpixel / 2, cy = py * kSubpixel + kSubpixel / 2;
                bool inside = px >= bounds.x0 && px <= bounds.x1 && py >= bounds.y0 && py <= bounds.y1;
                int64_t e[3];
                for (int i = 0; i < 3; ++i)
                {
                    // The loop does not stop at the first failed edge, because all three functions
                    // are needed for the weights of uncovered pixels too. A centre on an edge
                    // shared by triangles on opposite sides counts for just one of them, since the
                    // edge is top-left for only one.
                    e[i] = edge(edges[i], cx, cy);
                    inside = inside && (e[i] > 0 || (e[i] == 0 && edges[i].topLeft));
                }
                if (perSample)
                {
                    // Bounds are tested again because `inside` already includes the centre's edge
                    // tests, and a sample can be covered when the centre is not.
                    const bool within = px >= bounds.x0 && px <= bounds.x1 && py >= bounds.y0 && py <= bounds.y1;
                    for (uint32_t n = 0; n < pattern.count && within; ++n)
                    {
                        // Offsets are sixteenths of a pixel from its top left corner: an offset of
                        // 4 adds 4 * 256 / 16 = 64 subpixels.
                        const int64_t qx = px * kSubpixel + pattern.offsets[n][0] * kSubpixel / 16;
                        const int64_t qy = py * kSubpixel + pattern.offsets[n][1] * kSubpixel / 16;
                        bool in = true;
                        for (int i = 0; i < 3; ++i)
                        {
                            const int64_t f = edge(edges[i], qx, qy);
                            in = in && (f > 0 || (f == 0 && edges[i].topLeft));
                        }
                        if (in)
                            s.samples[k] |= uint8_t(1u << n);
                    }
                    // Replaces the centre's result: one covered sample is enough to cover the
                    // pixel.
                    inside = s.samples[k] != 0;
                }
                else if (pattern.count > 1 && inside)
                {
                    // Samples placed at the centre share its coverage, so a covered pixel gets
                    // them all: 0x0F for 4 samples.
                    s.samples[k] = uint8_t((1u << pattern.count) - 1);
                }
                if (inside)
                    s.covered |= 1u << k;
                // Barycentric weights: the edge function over the area (both signed).
                double l[3];
                // The second sign cancels the one in the edges, leaving the true ratio for either
                // winding. The example above gives 0.75, 0.125 and 0.125. Outside the triangle a
                // weight can be negative.
                for (int i = 0; i < 3; ++i)
                    l[i] = double(e[i] * sign) * inverseArea;
                // Weights divided by w and brought back to a sum of 1. Halfway between vertices of
                // w 1 and w 4 the terms are 0.5 and 0.125, so vertex 1's weight is 0.125 / 0.625 =
                // 0.2 and the pixel's w is 1.6.
                const double q[3] = {l[0] * v[0].inverseW, l[1] * v[1].inverseW, l[2] * v[2].inverseW};
                const double sum = q[0] + q[1] + q[2];
                // Hides the result vector of the same name until the end of this block.
                SPixelValues& out = s.pixels[k];
                // Vertex 0's weight is not stored: the coefficients are changes from vertex 0, so
                // the other two suffice.
                out.linear[0] = float(l[1]);
                out.linear[1] = float(l[2]);
                out.perspective[0] = float(q[1] / sum);
                out.perspective[1] = float(q[2] / sum);
                // Depth after the divide is linear across the window, so it takes the plain
                // weights, not the perspective ones.
                out.z = float(l[0] * v[0].z + l[1] * v[1].z + l[2] * v[2].z);
                out.w = float(1.0 / sum);
            }
            if (s.covered != 0)
                out.push_back(s);
        }
    }
    return out;
}

} // namespace gpuModel

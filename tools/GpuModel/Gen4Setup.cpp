// Render core 7 strips-and-fans unit. Each primitive's vertices are read from their header rows (x/w,
// y/w, z/w, 1/w in dwords 4 to 7; a point's width in dword 3 unless the state gives it), put through the
// viewport transform of strips-and-fans viewport 0 when the state enables it, snapped to 1/256 pixel and
// moved by the drawing-rectangle origin; a primitive with a NaN in a vertex's position is dropped.
// Triangles of zero area are dropped and the others culled by the state's cull mode and front winding; a
// point becomes the square about its centre (corners bottom left, top right, top left), a line its two
// ends, a rectangle (v0, v1, v2) the triangles (v0, v1, v2) and (v0, v2, v3) with v3 = v0 - v1 + v2 in
// every dword (its vertices at w 1). Then a thread of the setup kernel gets the primitive's entry of the
// unit's URB area in r0, in r1 the back-facing bit (dword 0 bit 17), the provoking vertex and the
// determinant with the x and y deltas from vertex 0 (a line's: dx^2 + dy^2, dx, dy), in r2 z and 1/w of
// each vertex, the constant rows and the URB read of each vertex; the entry it completes holds the
// primitive's coefficients for the windower.
#include "tools/GpuModel/Gen4Pipeline.h"
#include "tools/GpuModel/Gen4Threads.h"
#include "tools/GpuModel/GpuModel.h"

#include <math.h>
#include <string.h>

namespace gpuModel
{

namespace
{

constexpr uint32_t kStripsFansDwords = 8;
constexpr uint32_t kDrawingRectangle = 0x79000000u;
// Render core 7's setup thread has four fixed payload registers.
constexpr uint32_t kFixedPayload = 4;

struct SVertexIn
{
    double x = 0, y = 0; // window, before snapping
    float z = 0, inverseW = 1, pointWidth = 0;
};

// A vertex as the unit reads it: its header row and the rows the state's URB read gives the thread (none
// when the header's position holds a NaN).
struct SVertexRows
{
    std::vector<uint32_t> header, data;
};
SVertexRows ReadVertex(const SGen4Run& run, const SGen4UnitState& unit, uint32_t handle, const std::string& fail)
{
    SVertexRows r;
    r.header = run.urb.Read(handle, 0, 1, fail + "vertex header");
    for (int k = 4; k < 8; ++k)
    {
        if (isnan(AsFloat(r.header[k])))
        {
            return r; // no position: the primitive is dropped before its data is read
        }
    }
    r.data = run.urb.Read(handle, unit.vertexReadOffset, unit.vertexReadLength, fail + "URB read of a vertex");
    return r;
}

// One primitive the unit sets up.
struct SSetupInput
{
    uint32_t topology = 0;
    bool reversed = false;
    std::vector<SVertexRows> vertices;
};

enum class EKind
{
    Point,
    Line,
    Triangle,
};

EKind KindOf(uint32_t topology, bool& backFacing, const std::string& fail)
{
    backFacing = false;
    switch (topology)
    {
    case kG4PointListBackFacing:
        backFacing = true;
        return EKind::Point;
    case kG4PointList:
        return EKind::Point;
    case kG4LineStripBackFacing:
        backFacing = true;
        return EKind::Line;
    case kG4LineList:
    case kG4LineStrip:
    case kG4LineLoop:
        return EKind::Line;
    case kG4TriangleList:
    case kG4TriangleStrip:
    case kG4TriangleStripReversed:
    case kG4TriangleFan:
    case kG4Polygon:
    case kG4RectangleList:
        return EKind::Triangle;
    default:
        throw CModelFault(fail + "primitive topology " + Hex(topology) + " is not modelled");
    }
}

int64_t Snap(double v, const std::string& fail)
{
    if (!(fabs(v) < 32768.0))
    {
        throw CModelFault(fail + "a vertex at window coordinate " + std::to_string(v) +
                          " lies outside the rasterizer's range");
    }
    return int64_t(llround(v * kSubpixel));
}

} // namespace

std::vector<SGen4SetupPrimitive> RunGen4Setup(SGen4Run& run, const std::vector<SGen4Primitive>& in)
{
    const SGen4UnitState unit = ReadGen4UnitState(run, run.state.stripsFansState, kStripsFansDwords, "strips-and-fans");
    const std::vector<uint32_t>& d = unit.dwords;
    if ((d[6] & (1u << 31)) != 0)
    {
        throw CModelFault(unit.name + "dword 6 " + Hex(d[6]) + ": antialiased lines are not modelled");
    }
    const bool frontCounterClockwise = (d[5] & 1u) != 0, transform = (d[5] & 2u) != 0;
    const uint32_t cullMode = Bits(d[6], 30, 29);
    const uint32_t lineWidthField = Bits(d[6], 27, 24); // pixels x 2
    const bool statePointWidth = (d[7] & (1u << 11)) != 0;
    const float stateWidth = float(Bits(d[7], 10, 0)) / 8.0f;
    const bool lastPixel = (d[7] & (1u << 31)) != 0;
    std::array<float, 6> viewport = {1, 1, 1, 0, 0, 0}; // x, y, z scale; x, y, z offset
    if (transform)
    {
        const uint8_t* vp =
            run.memory.Bytes(run.state.generalBase + Gen4Pointer(d[5]), 24, unit.name + "strips-and-fans viewport");
        for (int i = 0; i < 6; ++i)
        {
            uint32_t u;
            memcpy(&u, vp + 4 * i, 4);
            viewport[i] = AsFloat(u);
        }
    }
    int32_t originX = 0, originY = 0;
    auto rect = run.state.commands.find(StateKey(kDrawingRectangle));
    if (rect != run.state.commands.end() && rect->second.size() > 3)
    {
        originX = int16_t(rect->second[3] & 0xFFFFu);
        originY = int16_t(rect->second[3] >> 16);
    }

    std::vector<SGen4SetupPrimitive> out;
    for (const SGen4Primitive& p : in)
    {
        bool backFacingTopology = false;
        const EKind kind = KindOf(p.topology, backFacingTopology, unit.name);
        std::vector<SSetupInput> primitives;
        for (const SGen4Assembled& a : AssembleGen4(p, unit.name))
        {
            SSetupInput input;
            input.topology = a.topology;
            input.reversed = a.reversed;
            for (uint32_t h : a.handles)
            {
                input.vertices.push_back(ReadVertex(run, unit, h, unit.name));
            }
            if (a.topology != kG4RectangleList)
            {
                primitives.push_back(input);
                continue;
            }
            // A rectangle: (v0, v1, v2) and (v0, v2, v3), v3 = v0 - v1 + v2 in every dword.
            for (const SVertexRows& r : input.vertices)
            {
                if (AsFloat(r.header[7]) != 1.0f)
                {
                    throw CModelFault(unit.name + "a rectangle whose vertex has 1/w " +
                                      std::to_string(AsFloat(r.header[7])) + " is not modelled");
                }
            }
            SVertexRows fourth = input.vertices[0];
            const auto combine = [](std::vector<uint32_t>& d, const std::vector<uint32_t>& a,
                                    const std::vector<uint32_t>& b, const std::vector<uint32_t>& c) {
                for (size_t k = 0; k < d.size(); ++k)
                {
                    d[k] = AsBits(AsFloat(a[k]) - AsFloat(b[k]) + AsFloat(c[k]));
                }
            };
            combine(fourth.header, input.vertices[0].header, input.vertices[1].header, input.vertices[2].header);
            combine(fourth.data, input.vertices[0].data, input.vertices[1].data, input.vertices[2].data);
            SSetupInput first = input, second = input;
            second.vertices = {input.vertices[0], input.vertices[2], fourth};
            primitives.push_back(first);
            primitives.push_back(second);
        }
        for (const SSetupInput& a : primitives)
        {
            const std::string fail = unit.name + "primitive " + std::to_string(out.size()) + ": ";
            std::vector<SVertexIn> v(a.vertices.size());
            bool undefined = false;
            for (size_t i = 0; i < v.size(); ++i)
            {
                const std::vector<uint32_t>& header = a.vertices[i].header;
                for (int k = 4; k < 8; ++k)
                {
                    undefined = undefined || isnan(AsFloat(header[k]));
                }
                v[i].x = double(viewport[0]) * AsFloat(header[4]) + viewport[3] + originX;
                v[i].y = double(viewport[1]) * AsFloat(header[5]) + viewport[4] + originY;
                v[i].z = viewport[2] * AsFloat(header[6]) + viewport[5];
                v[i].inverseW = AsFloat(header[7]);
                v[i].pointWidth = AsFloat(header[3]);
            }
            if (undefined)
            {
                continue; // a vertex without a position (the clipper's stand-in for a dropped primitive)
            }
            SGen4SetupPrimitive s;
            SSetupTriangle& t = s.triangle;
            uint32_t provoking = 0;
            // Window positions (1/256 pixel) of the three vertices the kernel's deltas come from.
            std::array<int64_t, 3> wx{}, wy{};
            std::array<float, 3> wz{}, ww{};
            if (kind == EKind::Point)
            {
                t.kind = EPrimitiveKind::Point;
                const float width = statePointWidth ? stateWidth : v[0].pointWidth;
                if (!(width > 0.0f) || !isfinite(width))
                {
                    throw CModelFault(fail + "point width " + std::to_string(width) + " is not modelled");
                }
                const int64_t cx = Snap(v[0].x, fail), cy = Snap(v[0].y, fail);
                const int64_t half = int64_t(llround(double(width) * kSubpixel / 2));
                // Corners bottom left, top right, top left (y down): the order both sprite-corner
                // layouts of the kernel give GL's origins for.
                wx = {cx - half, cx + half, cx - half};
                wy = {cy + half, cy - half, cy - half};
                wz = {v[0].z, v[0].z, v[0].z};
                ww = {v[0].inverseW, v[0].inverseW, v[0].inverseW};
                t.backFacing = backFacingTopology;
            }
            else if (kind == EKind::Line)
            {
                t.kind = EPrimitiveKind::Line;
                t.lineWidth = std::max<uint32_t>(1, (lineWidthField + 1) / 2);
                t.lastPixel = lastPixel;
                wx = {Snap(v[0].x, fail), Snap(v[1].x, fail), Snap(v[0].x, fail)};
                wy = {Snap(v[0].y, fail), Snap(v[1].y, fail), Snap(v[0].y, fail)};
                wz = {v[0].z, v[1].z, v[0].z};
                ww = {v[0].inverseW, v[1].inverseW, v[0].inverseW};
                provoking = Bits(d[7], 28, 27);
                if (provoking > 1)
                {
                    throw CModelFault(fail + "line provoking vertex " + std::to_string(provoking));
                }
                t.backFacing = backFacingTopology;
            }
            else
            {
                for (int i = 0; i < 3; ++i)
                {
                    wx[i] = Snap(v[i].x, fail);
                    wy[i] = Snap(v[i].y, fail);
                    wz[i] = v[i].z;
                    ww[i] = v[i].inverseW;
                }
                const int64_t area = (wx[1] - wx[0]) * (wy[2] - wy[0]) - (wy[1] - wy[0]) * (wx[2] - wx[0]);
                if (area == 0)
                {
                    continue;
                }
                // With y down, a negative area winds counter-clockwise as the surface is seen; the odd
                // triangles of a strip wind the other way.
                const bool counterClockwise = (area < 0) != a.reversed;
                t.backFacing = counterClockwise != frontCounterClockwise;
                if (cullMode == 0 || (cullMode == 2 && !t.backFacing) || (cullMode == 3 && t.backFacing))
                {
                    continue;
                }
                const bool fan = a.topology == kG4TriangleFan || a.topology == kG4Polygon;
                provoking = a.topology == kG4Polygon ? 0 : fan ? Bits(d[7], 26, 25) : Bits(d[7], 30, 29);
                if (provoking > 2)
                {
                    throw CModelFault(fail + "triangle provoking vertex " + std::to_string(provoking));
                }
            }
            for (int i = 0; i < 3; ++i)
            {
                t.vertices[i].x = wx[i];
                t.vertices[i].y = wy[i];
                t.vertices[i].z = wz[i];
                t.vertices[i].inverseW = ww[i];
            }

            // The setup thread.
            const float dx1 = float(double(wx[1] - wx[0]) / kSubpixel), dx2 = float(double(wx[2] - wx[0]) / kSubpixel);
            const float dy1 = float(double(wy[1] - wy[0]) / kSubpixel), dy2 = float(double(wy[2] - wy[0]) / kSubpixel);
            const float determinant = kind == EKind::Line ? dx1 * dx1 + dy1 * dy1 : dx1 * dy2 - dx2 * dy1;
            if (unit.kernel == 0)
            {
                out.push_back(s);
                continue;
            }
            SGen4Payload payload(kFixedPayload);
            for (auto& r : payload)
            {
                r.fill(0);
            }
            s.setupHandle = run.urb.Allocate(EUrbUnit::StripsFans, fail + "setup entry");
            payload[0][0] = s.setupHandle;
            payload[1][0] = t.backFacing ? 1u << 17 : 0u;
            payload[1][1] = provoking;
            payload[1][2] = AsBits(determinant);
            payload[1][3] = AsBits(dx1);
            payload[1][4] = AsBits(dx2);
            payload[1][5] = AsBits(dy1);
            payload[1][6] = AsBits(dy2);
            for (int i = 0; i < 3; ++i)
            {
                payload[2][2 * i] = AsBits(wz[i]);
                payload[2][2 * i + 1] = AsBits(ww[i]);
            }
            if (unit.payloadStart != payload.size())
            {
                throw CModelFault(unit.name + "URB payload start register " + std::to_string(unit.payloadStart) +
                                  ": the setup thread's payload has " + std::to_string(kFixedPayload) +
                                  " fixed registers");
            }
            AppendConstants(run, unit, payload);
            for (const SVertexRows& r : a.vertices)
            {
                for (size_t k = 0; k < r.data.size(); k += 8)
                {
                    std::array<uint32_t, 8> row;
                    std::copy(r.data.begin() + std::ptrdiff_t(k), r.data.begin() + std::ptrdiff_t(k + 8), row.begin());
                    payload.push_back(row);
                }
            }
            RunGen4Thread(run, unit, payload, EUrbUnit::StripsFans, "setup thread", false);
            if (!run.urb.Completed(s.setupHandle))
            {
                throw CModelFault(fail + "the setup thread ended without completing its entry");
            }
            out.push_back(s);
        }
    }
    ReleaseConsumed(run, in, {}, unit.name);
    return out;
}

} // namespace gpuModel

// Points and lines between the vertex shader and the pixel shader: their assembly, the clipper's
// decision (a point whose centre lies outside a plane is dropped, a line crossing one is cut), the
// viewport transform, the attribute setup and the pixels GL's rules give them.
#include "tools/GpuModel/Raster.h"

#include "tools/GpuModel/Clip.h"
#include "tools/GpuModel/GpuModel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace gpuModel
{

namespace
{

constexpr uint32_t kPointList = 1, kLineList = 2, kLineStrip = 3, kLineLoop = 0x10;

// The vertices of each point (one, twice) or line (two) of the draw, in order: a cut index and a new
// instance start the topology again.
std::vector<std::array<size_t, 2>> Assemble(const SDraw& draw)
{
    const uint32_t topology = draw.primitive.topology;
    std::vector<std::array<size_t, 2>> out;
    for (const std::vector<size_t>& run : VertexRuns(draw))
    {
        if (topology == kPointList)
        {
            for (size_t v : run)
                out.push_back({v, v});
        }
        for (size_t k = 0; topology != kPointList && k + 1 < run.size(); ++k)
        {
            if (topology != kLineList || k % 2 == 0)
                out.push_back({run[k], run[k + 1]});
        }
        if (topology == kLineLoop && run.size() >= 2)
            out.push_back({run.back(), run.front()});
    }
    return out;
}

// Not negative inside the plane.
double Distance(const SClipPlane& plane, const std::array<double, 4>& p)
{
    const double limit = double(plane.bound) * p[3];
    return plane.upper ? limit - p[plane.axis] : p[plane.axis] - limit;
}

// A value a + b e + c e^2 for an infinitesimal e > 0: the endpoints of a line are moved by (-e, -e^2)
// so that no end lies on the edge of a pixel's diamond.
struct SPerturbed
{
    int64_t a = 0, b = 0, c = 0;
};

SPerturbed operator+(SPerturbed x, SPerturbed y) { return {x.a + y.a, x.b + y.b, x.c + y.c}; }
SPerturbed operator-(SPerturbed x, SPerturbed y) { return {x.a - y.a, x.b - y.b, x.c - y.c}; }
SPerturbed operator*(SPerturbed x, int64_t k) { return {x.a * k, x.b * k, x.c * k}; }

int Sign(const SPerturbed& v)
{
    const int64_t s = v.a != 0 ? v.a : v.b != 0 ? v.b : v.c;
    return (s > 0) - (s < 0);
}

bool Less(const SPerturbed& x, const SPerturbed& y) { return Sign(x - y) < 0; }

SPerturbed Abs(const SPerturbed& v) { return Sign(v) < 0 ? v * -1 : v; }

// Positions in 1/512 pixels, so that pixel centres and the diamonds' corners are whole.
constexpr int64_t kFine = 2 * kSubpixel, kHalfPixel = kFine / 2;

// GL's diamond-exit rule: whether the segment from a to b, both moved by (-e, -e^2), meets the open
// diamond |x - cx| + |y - cy| < 1/2 around the centre of pixel (px, py), and b does not lie in it
// (unless the last pixel is drawn).
bool Exits(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py, bool last)
{
    const int64_t cx = px * kFine + kHalfPixel, cy = py * kFine + kHalfPixel;
    const SPerturbed aX{ax, -1, 0}, aY{ay, 0, -1}, bX{bx, -1, 0}, bY{by, 0, -1};
    const SPerturbed radius{kHalfPixel, 0, 0};
    if (!last && Less(Abs(bX - SPerturbed{cx, 0, 0}) + Abs(bY - SPerturbed{cy, 0, 0}), radius))
        return false;
    // Separating axes: the diamond's two edge normals and the segment's normal.
    const int64_t dx = bx - ax, dy = by - ay;
    const int64_t axes[3][2] = {{1, 1}, {1, -1}, {-dy, dx}};
    for (const auto& n : axes)
    {
        const SPerturbed pa = aX * n[0] + aY * n[1], pb = bX * n[0] + bY * n[1];
        const SPerturbed lo = Less(pa, pb) ? pa : pb, hi = Less(pa, pb) ? pb : pa;
        const int64_t centre = n[0] * cx + n[1] * cy;
        const int64_t extent = kHalfPixel * std::max(std::llabs(n[0]), std::llabs(n[1]));
        if (!Less(lo, SPerturbed{centre + extent, 0, 0}) || !Less(SPerturbed{centre - extent, 0, 0}, hi))
            return false;
    }
    return true;
}

// The covered pixels inside the bounds in subspans, row by row from the top; `values` gives each
// pixel's payload values.
template <class F>
std::vector<SSubspan> Subspans(const std::vector<std::pair<int64_t, int64_t>>& pixels, const SPixelRect& bounds,
                               F values)
{
    std::map<std::pair<int64_t, int64_t>, SSubspan> spans;
    for (const auto& [px, py] : pixels)
    {
        if (px < bounds.x0 || px > bounds.x1 || py < bounds.y0 || py > bounds.y1)
            continue;
        const int64_t sx = px & ~int64_t(1), sy = py & ~int64_t(1);
        auto it = spans.find({sy, sx});
        if (it == spans.end())
        {
            SSubspan s;
            s.x = int32_t(sx);
            s.y = int32_t(sy);
            for (uint32_t k = 0; k < 4; ++k)
                s.pixels[k] = values(sx + k % 2, sy + k / 2);
            it = spans.emplace(std::make_pair(sy, sx), s).first;
        }
        it->second.covered |= 1u << uint32_t(2 * (py - sy) + (px - sx));
    }
    std::vector<SSubspan> out;
    for (const auto& [key, span] : spans)
        out.push_back(span);
    return out;
}

} // namespace

bool IsPointOrLineTopology(uint32_t topology)
{
    return topology == kPointList || topology == kLineList || topology == kLineStrip || topology == kLineLoop;
}

std::vector<SSetupTriangle> SetUpPointsLines(const SContextState& state, const SDraw& draw,
                                             const std::vector<uint32_t>& clip, const std::vector<uint32_t>& sf,
                                             const std::array<float, 4>& guardBand,
                                             const std::array<float, 6>& viewport, int32_t originX, int32_t originY,
                                             const std::string& where)
{
    const std::string setup = where + "strips-and-fans: ";
    const std::string when = where + "clipper: ";
    const bool points = draw.primitive.topology == kPointList;
    if (Bits(sf[2], 9, 7) != 0)
    {
        throw CModelFault(setup + "state " + Hex(sf[2]) + ": depth offset on points and lines is not modelled");
    }
    auto wm = state.commands.find(StateKey(0x78140000u));
    if (!points && (sf[3] & (1u << 31)) != 0)
    {
        throw CModelFault(setup + "state " + Hex(sf[3]) + ": antialiased lines are not modelled");
    }
    if (!points && wm != state.commands.end() && (wm->second[5] & (1u << 11)) != 0)
    {
        throw CModelFault(where + "windower state " + Hex(wm->second[5]) + ": line stipple is not modelled");
    }
    // The point rasterization rule: set, upper right.
    const bool upperRight = points && wm != state.commands.end() && (wm->second[6] & (1u << 9)) != 0;
    if (points && (sf[4] & (1u << 11)) == 0)
    {
        throw CModelFault(setup + "state " + Hex(sf[4]) + ": point widths from the vertices are not modelled");
    }
    // The point width (unsigned 8.3) within the clipper's minimum and maximum; the line width (unsigned
    // 3.7) rounded to whole pixels as GL rounds a non-antialiased width, 0 drawing as 1.
    const double pointWidth = std::min(std::max(double(Bits(sf[4], 10, 0)), double(Bits(clip[3], 27, 17))),
                                       double(Bits(clip[3], 16, 6))) /
                              8.0;
    const uint32_t lineWidth = std::max(1u, (Bits(sf[3], 27, 18) + 64) / 128);
    const bool lastPixel = (sf[4] & (1u << 31)) != 0;
    const uint32_t provoking = Bits(sf[4], 28, 27);
    if (!points && provoking > 1)
    {
        throw CModelFault(setup + "line provoking vertex " + std::to_string(provoking));
    }
    const bool lowerLeft = (sf[1] & (1u << 20)) == 0; // sprite coordinate origin: set upper left
    const uint32_t count = Bits(sf[1], 27, 22), readLength = Bits(sf[1], 15, 11), readOffset = Bits(sf[1], 9, 4);
    const bool swizzle = (sf[1] & (1u << 21)) != 0;
    if (count > 32)
    {
        throw CModelFault(setup + std::to_string(count) + " attributes");
    }

    std::vector<SSetupTriangle> out;
    std::vector<SClipPlane> planes;
    for (const std::array<size_t, 2>& prim : Assemble(draw))
    {
        const std::array<float, 4> a = ClipPosition(draw, prim[0], where), b = ClipPosition(draw, prim[1], where);
        const SClipDistances distances = ReadClipDistances(
            clip, {&draw.entries.at(prim[0]), &draw.entries.at(prim[1]), &draw.entries.at(prim[1])}, when);
        const EClip decision = ClipTest(clip, {a, b, b}, distances, guardBand, &planes, when);
        if (decision == EClip::Reject)
            continue;
        // The line's part inside every plane, as parameters from a to b.
        double t0 = 0, t1 = 1;
        if (decision == EClip::Clip)
        {
            const std::array<double, 4> pa = {a[0], a[1], a[2], a[3]}, pb = {b[0], b[1], b[2], b[3]};
            for (const SClipPlane& plane : planes)
            {
                const double da = plane.axis < 0 ? double(distances[0][plane.distance]) : Distance(plane, pa);
                const double db = plane.axis < 0 ? double(distances[1][plane.distance]) : Distance(plane, pb);
                if (da < 0 && db < 0)
                    t0 = 2;
                else if (da < 0)
                    t0 = std::max(t0, da / (da - db));
                else if (db < 0)
                    t1 = std::min(t1, da / (da - db));
            }
            if (t0 > t1)
                continue;
        }
        const double ends[2] = {t0, t1};
        SSetupTriangle s;
        s.kind = points ? EPrimitiveKind::Point : EPrimitiveKind::Line;
        s.lineWidth = lineWidth;
        s.lastPixel = lastPixel;
        s.upperRight = upperRight;
        for (int i = 0; i < (points ? 1 : 2); ++i)
        {
            const double t = ends[i];
            std::array<float, 4> p;
            for (int c = 0; c < 4; ++c)
                p[c] = float(double(a[c]) + t * (double(b[c]) - double(a[c])));
            if (!(p[3] > 0.0f))
            {
                throw CModelFault(when + "a vertex with w " + std::to_string(p[3]) +
                                  " is left after clipping, which is not modelled");
            }
            // The clipper's perspective divide disable (dword 2 bit 9) passes x, y and z on undivided.
            const float inverseW = (clip[2] & (1u << 9)) != 0 ? 1.0f : 1.0f / p[3];
            const double x = double(viewport[0]) * (p[0] * inverseW) + viewport[3] + originX;
            const double y = double(viewport[1]) * (p[1] * inverseW) + viewport[4] + originY;
            if (!(std::fabs(x) < 32768.0 && std::fabs(y) < 32768.0))
            {
                throw CModelFault(setup + "a vertex at window " + std::to_string(x) + ", " + std::to_string(y) +
                                  " lies outside the rasterizer's range");
            }
            s.vertices[i].x = int64_t(std::llround(x * kSubpixel));
            s.vertices[i].y = int64_t(std::llround(y * kSubpixel));
            s.vertices[i].z = viewport[2] * (p[2] * inverseW) + viewport[5];
            s.vertices[i].inverseW = inverseW;
        }
        if (points)
        {
            // The square's corners: top left, top right, bottom left.
            const int64_t half = int64_t(std::llround(pointWidth * kSubpixel / 2));
            const SWindowVertex centre = s.vertices[0];
            s.vertices = {centre, centre, centre};
            s.vertices[0].x = s.vertices[2].x = centre.x - half;
            s.vertices[1].x = centre.x + half;
            s.vertices[0].y = s.vertices[1].y = centre.y - half;
            s.vertices[2].y = centre.y + half;
            if (half == 0)
                continue;
        }
        else
        {
            s.vertices[2] = s.vertices[0];
            if (s.vertices[0].x == s.vertices[1].x && s.vertices[0].y == s.vertices[1].y)
                continue; // no pixel exits a diamond
        }

        s.registers.resize(2 * count);
        s.defined.resize(2 * count);
        for (uint32_t j = 0; j < count; ++j)
        {
            const SAttributeEntry a = ReadAttributeEntry(sf, j, swizzle, setup);
            const uint32_t source = a.source, entry = a.entry, constantSource = a.constantSource;
            const bool flat = (sf[17] & (1u << j)) != 0;
            const bool sprite = points && (sf[16] & (1u << j)) != 0;
            const uint32_t slot = 2 * readOffset + source;
            for (uint32_t comp = 0; comp < 4; ++comp)
            {
                uint32_t* coefficients = &s.registers[2 * j + comp / 2][4 * (comp % 2)];
                bool known = true;
                // Plane coefficients: the change towards vertex 1, towards vertex 2, 0, the value at
                // vertex 0.
                float plane[3] = {0, 0, 0};
                const bool overridden = (entry & (1u << (12 + comp))) != 0;
                if (sprite)
                {
                    // The sprite coordinate (s, t, 0, 1): s from 0 at the left edge to 1 at the right,
                    // t from 0 at the origin's edge.
                    if (comp == 0)
                        plane[0] = 1;
                    else if (comp == 1)
                    {
                        plane[1] = lowerLeft ? -1.0f : 1.0f;
                        plane[2] = lowerLeft ? 1.0f : 0.0f;
                    }
                    else
                        plane[2] = comp == 3 ? 1.0f : 0.0f;
                }
                else if (overridden)
                {
                    plane[2] = constantSource == 2 || (constantSource == 1 && comp == 3) ? 1.0f : 0.0f;
                }
                else
                {
                    if (source >= 2 * readLength)
                    {
                        throw CModelFault(setup + "attribute " + std::to_string(j) + " reads slot " +
                                          std::to_string(source) + " past the read length of " +
                                          std::to_string(readLength) + " rows");
                    }
                    float original[2] = {0, 0};
                    for (int i = 0; i < 2; ++i)
                    {
                        const SVertexEntry& e = draw.entries.at(prim[size_t(i)]);
                        if (slot < e.slots.size() && e.written[slot])
                            original[i] = AsFloat(e.slots[slot][comp]);
                        else
                            known = false;
                    }
                    if (points || flat)
                    {
                        plane[2] = original[points ? 0 : provoking];
                    }
                    else
                    {
                        // Linear in clip space along the line: the values at the clipped ends.
                        const float v0 = float((1 - t0) * original[0] + t0 * double(original[1]));
                        const float v1 = float((1 - t1) * original[0] + t1 * double(original[1]));
                        plane[0] = v1 - v0;
                        plane[2] = v0;
                    }
                }
                coefficients[0] = AsBits(plane[0]);
                coefficients[1] = AsBits(plane[1]);
                coefficients[2] = 0;
                coefficients[3] = AsBits(plane[2]);
                for (uint32_t d = 0; d < 4; ++d)
                    s.defined[2 * j + comp / 2][4 * (comp % 2) + d] = known;
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<SSubspan> RasterizePoint(const SSetupTriangle& p, const SPixelRect& bounds)
{
    // The square's corners in any order.
    const int64_t x0 = std::min({p.vertices[0].x, p.vertices[1].x, p.vertices[2].x});
    const int64_t x1 = std::max({p.vertices[0].x, p.vertices[1].x, p.vertices[2].x});
    const int64_t y0 = std::min({p.vertices[0].y, p.vertices[1].y, p.vertices[2].y});
    const int64_t y1 = std::max({p.vertices[0].y, p.vertices[1].y, p.vertices[2].y});
    const double size = double(x1 - x0);
    std::vector<std::pair<int64_t, int64_t>> pixels;
    const int64_t firstX = std::max<int64_t>(bounds.x0, x0 / kSubpixel - 1);
    const int64_t lastX = std::min<int64_t>(bounds.x1, x1 / kSubpixel + 1);
    const int64_t firstY = std::max<int64_t>(bounds.y0, y0 / kSubpixel - 1);
    const int64_t lastY = std::min<int64_t>(bounds.y1, y1 / kSubpixel + 1);
    for (int64_t py = firstY; py <= lastY; ++py)
    {
        for (int64_t px = firstX; px <= lastX; ++px)
        {
            const int64_t cx = px * kSubpixel + kSubpixel / 2, cy = py * kSubpixel + kSubpixel / 2;
            const bool inX = p.upperRight ? cx > x0 && cx <= x1 : cx >= x0 && cx < x1;
            if (inX && cy >= y0 && cy < y1)
                pixels.push_back({px, py});
        }
    }
    return Subspans(pixels, bounds,
                    [&](int64_t px, int64_t py)
                    {
                        SPixelValues v;
                        v.linear[0] = v.perspective[0] = float(double(px * kSubpixel + kSubpixel / 2 - x0) / size);
                        v.linear[1] = v.perspective[1] = float(double(py * kSubpixel + kSubpixel / 2 - y0) / size);
                        v.z = p.vertices[0].z;
                        v.w = 1.0f / p.vertices[0].inverseW;
                        return v;
                    });
}

std::vector<SSubspan> RasterizeLine(const SSetupTriangle& l, const SPixelRect& bounds)
{
    const SWindowVertex &a = l.vertices[0], &b = l.vertices[1];
    const int64_t ax = 2 * a.x, ay = 2 * a.y, bx = 2 * b.x, by = 2 * b.y;
    const bool xMajor = std::llabs(bx - ax) >= std::llabs(by - ay);
    // A wide line: the thin line moved by (w - 1) / 2 pixels against the minor axis, each of its pixels
    // repeated w times along it.
    const int64_t shift = int64_t(l.lineWidth - 1) * kHalfPixel;
    const int64_t sax = xMajor ? ax : ax - shift, say = xMajor ? ay - shift : ay;
    const int64_t sbx = xMajor ? bx : bx - shift, sby = xMajor ? by - shift : by;
    // Along the major axis, the pixels within the bounds and one past the ends; across it, the two
    // either side of the line's minor coordinate there.
    const int64_t majorA = xMajor ? sax : say, majorB = xMajor ? sbx : sby;
    const int64_t minorA = xMajor ? say : sax, minorB = xMajor ? sby : sbx;
    const int64_t lowBound = xMajor ? bounds.x0 : bounds.y0, highBound = xMajor ? bounds.x1 : bounds.y1;
    const int64_t first = std::max<int64_t>(lowBound, std::min(majorA, majorB) / kFine - 1);
    const int64_t last = std::min<int64_t>(highBound, std::max(majorA, majorB) / kFine + 1);
    std::vector<std::pair<int64_t, int64_t>> pixels;
    for (int64_t m = first; m <= last; ++m)
    {
        const double along = std::min(std::max(double(m * kFine + kHalfPixel), double(std::min(majorA, majorB))),
                                      double(std::max(majorA, majorB)));
        const double minor =
            majorA == majorB ? double(minorA) : minorA + (along - majorA) * double(minorB - minorA) / double(majorB - majorA);
        const int64_t centre = int64_t(std::floor(minor / kFine));
        for (int64_t n = centre - 2; n <= centre + 2; ++n)
        {
            const int64_t px = xMajor ? m : n, py = xMajor ? n : m;
            if (!Exits(sax, say, sbx, sby, px, py, l.lastPixel))
                continue;
            for (uint32_t k = 0; k < l.lineWidth; ++k)
                pixels.push_back(xMajor ? std::make_pair(px, py + k) : std::make_pair(px + k, py));
        }
    }
    // GL's t: the centre's projection onto the line, from a to b.
    const double dx = double(b.x - a.x), dy = double(b.y - a.y), length2 = dx * dx + dy * dy;
    return Subspans(pixels, bounds,
                    [&](int64_t px, int64_t py)
                    {
                        const double cx = double(px * kSubpixel + kSubpixel / 2), cy = double(py * kSubpixel + kSubpixel / 2);
                        const double t = ((cx - a.x) * dx + (cy - a.y) * dy) / length2;
                        const double q0 = (1 - t) * a.inverseW, q1 = t * b.inverseW;
                        SPixelValues v;
                        v.linear[0] = float(t);
                        v.perspective[0] = float(q1 / (q0 + q1));
                        v.z = float((1 - t) * a.z + t * b.z);
                        v.w = float(1.0 / (q0 + q1));
                        return v;
                    });
}

} // namespace gpuModel

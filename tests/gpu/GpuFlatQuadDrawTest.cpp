// Flat-shaded triangles, strips and fans, quads, quad strips and polygons drawn by the plug-in through
// the framework stand-in on render cores 8 and 7 and run by the GPU model: every pixel of a primitive
// holds the colour of the vertex GL's provoking-vertex rules pick for it under either convention, and
// culling across a strip follows GL's winding of each of its triangles (the odd ones reversed).
#include "platform/framework/DrawSession.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/GpuModel/GpuModel.h"

#include <gtest/gtest.h>

#include <string.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace
{

constexpr uint16_t kFloat = 0x1406;
constexpr uint32_t kWindowWidth = 1024, kWindowHeight = 768, kWindowBytes = kWindowWidth * kWindowHeight * 4;
// GL primitive modes.
constexpr uint32_t kTriangles = 4, kTriangleStrip = 5, kTriangleFan = 6, kQuads = 7, kQuadStrip = 8,
                   kPolygon = 9;
constexpr uint32_t kFlat = 0x1D00, kSmooth = 0x1D01, kFirstVertex = 0x8E4D, kLastVertex = 0x8E4E;
constexpr uint16_t kCcw = 0x901, kFront = 0x404, kBack = 0x405, kFill = 0x1B02;
// The viewport: GL window x = 64 (xd + 1), y = 48 (yd + 1); positions on a 1/8-pixel grid map exactly.
constexpr uint32_t kViewW = 128, kViewH = 96;
constexpr uint8_t kUntouched = 0x5A;

struct SPoint
{
    double x, y; // GL window coordinates
};

// Distinct colours, each channel a whole number of 255ths, none near the window's fill.
std::array<float, 4> VertexColour(size_t v)
{
    static const uint8_t c[][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 255, 0},
                                   {0, 255, 255}, {255, 0, 255}, {200, 30, 10}, {10, 200, 30},
                                   {30, 10, 200}, {140, 220, 0}, {0, 140, 220}, {220, 0, 140}};
    const uint8_t* k = c[v % (sizeof c / sizeof c[0])];
    return {k[0] / 255.0f, k[1] / 255.0f, k[2] / 255.0f, 1.0f};
}

// Twice the signed area of the polygon (positive counter-clockwise in GL's window).
double Area(const std::vector<SPoint>& p)
{
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i)
        a += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
    return a;
}

// Where the point lies against the convex polygon: 1 inside, 0 outside, -1 on an edge (a tie the
// shapes keep clear of).
int Where(const SPoint& q, const std::vector<SPoint>& p)
{
    bool positive = false, negative = false, zero = false;
    for (size_t i = 0; i < p.size(); ++i)
    {
        const SPoint& a = p[i];
        const SPoint& b = p[(i + 1) % p.size()];
        const double e = (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
        positive = positive || e > 0;
        negative = negative || e < 0;
        zero = zero || e == 0;
    }
    if (positive && negative)
        return 0;
    return zero ? -1 : 1;
}

// A primitive GL assembles: its vertices in GL's order (for a strip's odd triangle the first two
// swapped) and the vertex whose colour a flat primitive takes.
struct SPrimitive
{
    std::vector<size_t> v;
    size_t provoking;
};

// GL's primitives of the mode over n vertices, with the provoking vertex of the convention; quads and
// quad strips take the last vertex of each quad whatever the convention unless `quadsFollow`, and a
// polygon its first vertex.
std::vector<SPrimitive> GlPrimitives(uint32_t mode, size_t n, uint32_t convention, bool quadsFollow)
{
    const bool first = convention == kFirstVertex;
    std::vector<SPrimitive> out;
    switch (mode)
    {
    case kTriangles:
        for (size_t i = 0; i + 3 <= n; i += 3)
            out.push_back({{i, i + 1, i + 2}, first ? i : i + 2});
        break;
    case kTriangleStrip:
        for (size_t i = 0; i + 3 <= n; ++i)
            out.push_back(
                {i % 2 ? std::vector<size_t>{i + 1, i, i + 2} : std::vector<size_t>{i, i + 1, i + 2},
                 first ? i : i + 2});
        break;
    case kTriangleFan:
        for (size_t i = 0; i + 3 <= n; ++i)
            out.push_back({{0, i + 1, i + 2}, first ? i + 1 : i + 2});
        break;
    case kQuads:
        for (size_t i = 0; i + 4 <= n; i += 4)
            out.push_back({{i, i + 1, i + 2, i + 3}, first && quadsFollow ? i : i + 3});
        break;
    case kQuadStrip:
        for (size_t i = 0; i + 4 <= n; i += 2)
            out.push_back({{i, i + 1, i + 3, i + 2}, first && quadsFollow ? i : i + 3});
        break;
    case kPolygon:
    {
        SPrimitive p{{}, 0};
        for (size_t i = 0; i < n; ++i)
            p.v.push_back(i);
        if (n >= 3)
            out.push_back(p);
        break;
    }
    default:
        ADD_FAILURE() << "mode " << mode;
    }
    return out;
}

// The state of one draw.
struct SDrawState
{
    uint32_t shade = kFlat;
    uint32_t convention = kLastVertex;
    std::optional<uint16_t> cull; // the culled face, when culling is on
    bool oneColour = false;       // every vertex in the first vertex's colour
    std::vector<float> z{};       // each vertex's normalized depth (0 when empty)
};

class GpuFlatQuadDraw : public ::testing::TestWithParam<uint32_t>, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(GetParam()); }
    void TearDown() override { UnloadPlugin(); }
    uint32_t RenderCore() const { return GetParam() == ksim::kDeviceGen575 ? 7 : 8; }

    // The context with the colour-passing programs, the viewport and GL's fill modes and winding.
    void Prepare(framework::DrawSession& gl)
    {
        ASSERT_TRUE(gl.Ready());
        ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(gl, gputest::kPassPositionAndColour,
                                                     "input c primary\noutput o color\nMOV.MAIN O[o], I[c]"));
        gputest::SetViewport(gl, 0, 0, kViewW, kViewH);
        target_ = MakeWindowObjects(kWindowBytes);
    }

    // Draws the vertices (GL window positions, the colours of VertexColour) in the mode and state and
    // runs the submitted buffers on the model from a window filled with 0x5A; the colour buffer's
    // RGBA of GL pixel (i, j) for i < kViewW, j < kViewH.
    void DrawAndRun(framework::DrawSession& gl, uint32_t mode, const std::vector<SPoint>& points,
                    const SDrawState& s, std::vector<std::array<uint8_t, 4>>* image)
    {
        std::vector<float> positions, colours;
        for (size_t v = 0; v < points.size(); ++v)
        {
            positions.insert(positions.end(),
                             {float(points[v].x / (kViewW / 2) - 1), float(points[v].y / (kViewH / 2) - 1),
                              v < s.z.size() ? s.z[v] : 0.0f, 1});
            const std::array<float, 4> c = VertexColour(s.oneColour ? 0 : v);
            colours.insert(colours.end(), c.begin(), c.end());
        }
        const auto bytes = [](const std::vector<float>& f)
        {
            std::vector<uint8_t> b(f.size() * 4);
            memcpy(b.data(), f.data(), b.size());
            return b;
        };
        ASSERT_EQ(gl.SetArray(0, bytes(positions), kFloat, 4, 16), kGLDNoError);
        ASSERT_EQ(gl.SetArray(2, bytes(colours), kFloat, 4, 16), kGLDNoError);
        uint8_t* state = reinterpret_cast<uint8_t*>(gl.Records().valueA.data());
        memcpy(state + kGLDStateShadeModel, &s.shade, 4);
        memcpy(state + kGLDStateProvokingVertex, &s.convention, 4);
        gl.MarkChanged(0, 1u << 27);
        const uint16_t fill[2] = {kFill, kFill};
        memcpy(state + kGLDStatePolygonModes, fill, sizeof fill);
        memcpy(state + kGLDStateFrontFace, &kCcw, 2);
        state[kGLDStateCullEnable] = s.cull.has_value();
        const uint16_t face = s.cull.value_or(kBack);
        memcpy(state + kGLDStateCullFace, &face, 2);
        gl.MarkChanged(0, 1u << 23);

        const framework::SessionDraw draw = gl.DrawArrays(mode, uint32_t(points.size()));
        if (RenderCore() == 8)
            ASSERT_EQ(draw.rendered, 1u) << "the plug-in drew the vertex array";
        else
            ASSERT_TRUE(draw.immediate) << "the framework drew the vertices through Begin and End";
        ASSERT_FALSE(draw.submitted.empty());

        gpuModel::CGpuModel model(RenderCore());
        gputest::GiveWindows(model, draw.submitted, target_.first, target_.second);
        gputest::FillWindow(model, target_.first, target_.second, kWindowBytes, kUntouched);
        ASSERT_NO_THROW(model.Run(draw.submitted));
        const uint8_t* c = model.Memory().Bytes(target_.first.gpu, kWindowBytes, "colour buffer");
        image->assign(size_t(kViewW) * kViewH, {});
        for (uint32_t j = 0; j < kViewH; ++j)
            for (uint32_t i = 0; i < kViewW; ++i)
            {
                const size_t at = 4 * (size_t(kWindowHeight - 1 - j) * kWindowWidth + i);
                (*image)[size_t(j) * kViewW + i] = {c[at + 2], c[at + 1], c[at], c[at + 3]}; // B8G8R8A8
            }
    }

    // GL's image of the primitives (later ones over earlier ones) drawn flat from the vertices, the
    // primitives for which `drawn` is false left out: each covered pixel the provoking vertex's colour,
    // every other pixel the fill. Counts the covered pixels. With depths `z` (w 1) a triangle keeps only
    // its part in front of the far plane z = 1, z interpolated across it in the window.
    static std::vector<std::array<uint8_t, 4>> GlImage(const std::vector<SPoint>& points,
                                                       const std::vector<SPrimitive>& primitives,
                                                       const std::vector<bool>& drawn, uint64_t* covered,
                                                       const std::vector<float>& z = {})
    {
        std::vector<std::array<uint8_t, 4>> want(size_t(kViewW) * kViewH,
                                                 {kUntouched, kUntouched, kUntouched, kUntouched});
        *covered = 0;
        for (uint32_t j = 0; j < kViewH; ++j)
            for (uint32_t i = 0; i < kViewW; ++i)
            {
                bool in = false;
                for (size_t k = 0; k < primitives.size(); ++k)
                {
                    std::vector<SPoint> shape;
                    for (size_t v : primitives[k].v)
                        shape.push_back(points[v]);
                    int where = Where({i + 0.5, j + 0.5}, shape);
                    EXPECT_NE(where, -1)
                        << "pixel " << i << ", " << j << " lies on an edge of primitive " << k;
                    if (where == 1 && !z.empty() && shape.size() == 3)
                    {
                        // The depth at the centre from the triangle's barycentric weights, and its
                        // distance in pixels from the far plane's line.
                        const SPoint &a = shape[0], &b = shape[1], &c = shape[2];
                        const double area = Area(shape);
                        const double wa = Area({{i + 0.5, j + 0.5}, b, c}) / area,
                                     wb = Area({a, {i + 0.5, j + 0.5}, c}) / area;
                        const double za = z[primitives[k].v[0]], zb = z[primitives[k].v[1]],
                                     zc = z[primitives[k].v[2]];
                        const double depth = wa * za + wb * zb + (1 - wa - wb) * zc;
                        const double gx = ((zb - za) * (c.y - a.y) - (zc - za) * (b.y - a.y)) / area,
                                     gy = ((zc - za) * (b.x - a.x) - (zb - za) * (c.x - a.x)) / area;
                        const double gradient = std::hypot(gx, gy);
                        if (gradient > 0)
                        {
                            EXPECT_GT(std::fabs(depth - 1) / gradient, 0.01)
                                << "pixel " << i << ", " << j << " lies on the far plane's line in primitive "
                                << k;
                        }
                        where = depth < 1 ? 1 : 0;
                    }
                    if (where == 1 && drawn[k])
                    {
                        const std::array<float, 4> c = VertexColour(primitives[k].provoking);
                        want[size_t(j) * kViewW + i] = {
                            uint8_t(std::lround(c[0] * 255)), uint8_t(std::lround(c[1] * 255)),
                            uint8_t(std::lround(c[2] * 255)), uint8_t(std::lround(c[3] * 255))};
                        in = true;
                    }
                }
                *covered += in;
            }
        return want;
    }

    // The pixels of `got` off `want` by more than one unit in a channel; the first 8 reported.
    static uint64_t Wrong(const std::vector<std::array<uint8_t, 4>>& got,
                          const std::vector<std::array<uint8_t, 4>>& want)
    {
        uint64_t wrong = 0;
        for (size_t p = 0; p < want.size(); ++p)
        {
            bool off = false;
            for (int c = 0; c < 4; ++c)
                off = off || std::abs(int(got[p][c]) - int(want[p][c])) > 1;
            if (off && wrong++ < 8)
                ADD_FAILURE() << "GL pixel " << p % kViewW << ", " << p / kViewW << ": " << int(got[p][0])
                              << " " << int(got[p][1]) << " " << int(got[p][2]) << " " << int(got[p][3])
                              << ", not " << int(want[p][0]) << " " << int(want[p][1]) << " "
                              << int(want[p][2]) << " " << int(want[p][3]);
        }
        return wrong;
    }

    std::pair<gputest::SObject, gputest::SObject> target_;
};

// Shapes of each mode. Their vertices lie 1/8 pixel past whole positions and no edge's x and y
// extents differ by a multiple of 8, so no pixel centre lies on an edge.
struct SShape
{
    const char* name;
    uint32_t mode;
    std::vector<SPoint> points;
};

std::vector<SShape> Shapes()
{
    return {
        {"triangles",
         kTriangles,
         {{8.125, 6.125},
          {50.125, 12.125},
          {20.125, 60.125},
          {70.125, 20.125},
          {121.125, 30.125},
          {92.125, 88.125}}},
        {"a triangle strip",
         kTriangleStrip,
         {{6.125, 10.125},
          {11.125, 70.125},
          {36.125, 12.125},
          {41.125, 80.125},
          {70.125, 8.125},
          {76.125, 74.125},
          {110.125, 14.125}}},
        {"a triangle fan",
         kTriangleFan,
         {{60.125, 6.125},
          {120.125, 30.125},
          {101.125, 70.125},
          {64.125, 88.125},
          {25.125, 72.125},
          {6.125, 34.125}}},
        {"quads",
         kQuads,
         {{6.125, 8.125},
          {54.125, 4.125},
          {60.125, 44.125},
          {10.125, 40.125},
          {66.125, 30.125},
          {118.125, 36.125},
          {112.125, 90.125},
          {71.125, 80.125}}},
        {"a quad strip",
         kQuadStrip,
         {{6.125, 10.125},
          {8.125, 80.125},
          {40.125, 6.125},
          {44.125, 86.125},
          {80.125, 12.125},
          {77.125, 78.125},
          {120.125, 8.125},
          {117.125, 84.125}}},
        {"a polygon",
         kPolygon,
         {{30.125, 6.125}, {100.125, 10.125}, {123.125, 56.125}, {70.125, 90.125}, {13.125, 60.125}}},
    };
}

// Each mode drawn flat under both conventions: every pixel a primitive covers holds the colour of its
// provoking vertex by GL's table (a triangle's first or last vertex, a strip's triangle i vertex i or
// i + 2, a fan's i + 1 or i + 2, a polygon's first under both), quads and quad strips the last
// vertex of each quad under both (the plug-in does not have quads follow the convention), and every
// other pixel untouched.
TEST_P(GpuFlatQuadDraw, FlatPrimitivesTakeTheirProvokingVertexColour)
{
    framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_NO_FATAL_FAILURE(Prepare(gl));
    for (const SShape& shape : Shapes())
    {
        for (const uint32_t convention : {kLastVertex, kFirstVertex})
        {
            SCOPED_TRACE(std::string(shape.name) +
                         (convention == kLastVertex ? ", last vertex" : ", first vertex"));
            const std::vector<SPrimitive> primitives =
                GlPrimitives(shape.mode, shape.points.size(), convention, /*quadsFollow=*/false);
            uint64_t covered = 0;
            const auto want =
                GlImage(shape.points, primitives, std::vector<bool>(primitives.size(), true), &covered);
            EXPECT_GT(covered, 1500u);
            std::vector<std::array<uint8_t, 4>> got;
            ASSERT_NO_FATAL_FAILURE(
                DrawAndRun(gl, shape.mode, shape.points, {kFlat, convention, std::nullopt}, &got));
            EXPECT_EQ(Wrong(got, want), 0u);
        }
    }
}

// Flat triangles, a strip and a fan with a vertex past the far plane (z 2.5, the rest at 0): the
// clipper cuts every triangle holding it at z = w, and the part left keeps the colour of the
// triangle's provoking vertex under either convention (a fan triangle i's vertex i + 1 under the
// first-vertex one), as the triangles it leaves whole do.
TEST_P(GpuFlatQuadDraw, ClippedFlatTrianglesKeepTheirProvokingVertexColour)
{
    framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_NO_FATAL_FAILURE(Prepare(gl));
    struct SCase
    {
        uint32_t mode;
        size_t far; // the vertex past the far plane
    };
    const std::vector<SCase> cases = {{kTriangles, 1}, {kTriangleStrip, 3}, {kTriangleFan, 2}};
    for (const SShape& shape : Shapes())
    {
        for (const SCase& c : cases)
        {
            if (c.mode != shape.mode)
                continue;
            for (const uint32_t convention : {kLastVertex, kFirstVertex})
            {
                SCOPED_TRACE(std::string(shape.name) +
                             (convention == kLastVertex ? ", last vertex" : ", first vertex"));
                std::vector<float> z(shape.points.size(), 0.0f);
                z[c.far] = 2.5f;
                const std::vector<SPrimitive> primitives =
                    GlPrimitives(shape.mode, shape.points.size(), convention, false);
                uint64_t covered = 0, whole = 0;
                const std::vector<bool> all(primitives.size(), true);
                const auto want = GlImage(shape.points, primitives, all, &covered, z);
                GlImage(shape.points, primitives, all, &whole);
                EXPECT_GT(covered, 1000u);
                EXPECT_LT(covered, whole) << "the far plane cuts some of it";
                std::vector<std::array<uint8_t, 4>> got;
                SDrawState state{kFlat, convention, std::nullopt};
                state.z = z;
                ASSERT_NO_FATAL_FAILURE(DrawAndRun(gl, shape.mode, shape.points, state, &got));
                EXPECT_EQ(Wrong(got, want), 0u);
            }
        }
    }
}

// A strip whose triangles face both ways (one vertex pair out of the zig-zag's order): GL winds a
// strip's odd triangle from its second vertex, so with culling of the back faces, of the front faces
// or none, the triangles left are those GL's winding keeps, each in its provoking vertex's colour.
TEST_P(GpuFlatQuadDraw, CullingAcrossAStripFollowsGLsWindingOfEachTriangle)
{
    framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_NO_FATAL_FAILURE(Prepare(gl));
    const std::vector<SPoint> strip = {{8.125, 8.125},   {10.125, 40.125}, {30.125, 9.125},
                                       {32.125, 41.125}, {58.125, 44.125}, {54.125, 10.125},
                                       {81.125, 12.125}, {78.125, 46.125}, {104.125, 14.125}};
    const std::vector<SPrimitive> primitives = GlPrimitives(kTriangleStrip, strip.size(), kLastVertex, false);
    std::vector<bool> front;
    for (const SPrimitive& p : primitives)
        front.push_back(Area({strip[p.v[0]], strip[p.v[1]], strip[p.v[2]]}) > 0);
    // Both facings among the even and among the odd triangles.
    bool seen[2][2] = {};
    for (size_t k = 0; k < front.size(); ++k)
        seen[k % 2][front[k]] = true;
    ASSERT_TRUE(seen[0][0] && seen[0][1] && seen[1][0] && seen[1][1]);

    struct SCase
    {
        const char* name;
        std::optional<uint16_t> cull;
    };
    for (const SCase& c : {SCase{"no culling", std::nullopt}, SCase{"back faces culled", kBack},
                           SCase{"front faces culled", kFront}})
    {
        SCOPED_TRACE(c.name);
        std::vector<bool> drawn;
        for (bool f : front)
            drawn.push_back(!c.cull || (*c.cull == kBack ? f : !f));
        uint64_t covered = 0;
        const auto want = GlImage(strip, primitives, drawn, &covered);
        EXPECT_GT(covered, 300u);
        std::vector<std::array<uint8_t, 4>> got;
        ASSERT_NO_FATAL_FAILURE(DrawAndRun(gl, kTriangleStrip, strip, {kFlat, kLastVertex, c.cull}, &got));
        EXPECT_EQ(Wrong(got, want), 0u);
    }
}

// Smooth quads, quad strips and polygons of one colour (render core 7 draws smooth quads as
// polygons of four vertices and a smooth quad strip as a triangle strip, not through the geometry
// kernel) cover the pixels whose centres lie inside them, each once, and no other.
TEST_P(GpuFlatQuadDraw, SmoothQuadsAndPolygonsCoverThePixelsInsideThem)
{
    framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_NO_FATAL_FAILURE(Prepare(gl));
    for (const SShape& shape : Shapes())
    {
        if (shape.mode != kQuads && shape.mode != kQuadStrip && shape.mode != kPolygon)
            continue;
        SCOPED_TRACE(shape.name);
        std::vector<SPrimitive> primitives = GlPrimitives(shape.mode, shape.points.size(), kLastVertex, false);
        for (SPrimitive& p : primitives)
            p.provoking = 0;
        uint64_t covered = 0;
        const auto want = GlImage(shape.points, primitives, std::vector<bool>(primitives.size(), true), &covered);
        EXPECT_GT(covered, 1500u);
        std::vector<std::array<uint8_t, 4>> got;
        SDrawState state{kSmooth, kLastVertex, std::nullopt};
        state.oneColour = true;
        ASSERT_NO_FATAL_FAILURE(DrawAndRun(gl, shape.mode, shape.points, state, &got));
        EXPECT_EQ(Wrong(got, want), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, GpuFlatQuadDraw, ::testing::Values(ksim::kDeviceGen6, ksim::kDeviceGen575),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return std::string(info.param == ksim::kDeviceGen575 ? "Core7" : "Core8"); });

} // namespace

// The GPU model's points and lines: point lists drawn as squares of the state's point width (pixel
// centres inside, the left and top edges in), with sprite coordinates where the strips-and-fans state
// asks; line lists, strips and loops by GL's diamond-exit rule at width 1 and by replicating that
// line's pixels across the minor axis when wider; their attributes flat, linear or perspective-correct
// along the line; the clipper dropping a point whose centre is outside and cutting a line at a plane.
// Hand-made batches and draws of the plug-in through the framework, the expected pixels computed here
// from GL's rules.
#include "tests/gpu/RasterScene.h"
#include "tests/gpu/GlPointLine.h"

#include "platform/framework/DrawSession.h"
#include "tests/gpu/LoadedPlugin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace
{

using namespace gpuraster;

using gputest::GlLine;
using gputest::GlPoint;
using gputest::GlThinLine;
using gputest::Pixel;

std::array<uint8_t, 4> Colour(const std::array<float, 4>& c) { return {Code(c[0]), Code(c[1]), Code(c[2]), Code(c[3])}; }

// The segments of a list, strip or loop of the vertices.
std::vector<std::pair<SVertex, SVertex>> Segments(uint32_t topology, const std::vector<SVertex>& v)
{
    std::vector<std::pair<SVertex, SVertex>> out;
    for (size_t k = 0; k + 1 < v.size(); k += topology == kLineList ? 2 : 1)
        out.push_back({v[k], v[k + 1]});
    if (topology == kLineLoop && v.size() >= 2)
        out.push_back({v.back(), v.front()});
    return out;
}

class GpuModelPointLine : public GpuModelRaster
{
protected:
    // The image must be `want` (a colour per covered pixel), every other pixel untouched.
    void ExpectImage(const gpuModel::SImage& image, const std::map<Pixel, std::array<uint8_t, 4>>& want, int tolerance = 0)
    {
        uint64_t wrong = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
        {
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                auto it = want.find({int(x), int(y)});
                const std::array<uint8_t, 4> expected = it == want.end() ? kUntouched : it->second;
                for (int c = 0; c < 4; ++c)
                {
                    if (std::abs(int(image.At(x, y)[c]) - int(expected[c])) > tolerance && wrong++ < 8)
                        ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << ": " << int(image.At(x, y)[c])
                                      << ", not " << int(expected[c]);
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }

    static std::map<Pixel, std::array<uint8_t, 4>> Inside(const std::set<Pixel>& pixels, const std::array<uint8_t, 4>& colour)
    {
        std::map<Pixel, std::array<uint8_t, 4>> out;
        for (const Pixel& p : pixels)
            if (p.first >= 0 && p.first < int(kWidth) && p.second >= 0 && p.second < int(kHeight))
                out[p] = colour;
        return out;
    }
};

// Points of a list, each its own colour whatever the interpolation, cover the pixels whose centres lie
// in the square of the state's width (unsigned 8.3) around them, held within the clipper's minimum and
// maximum point width; a centre on the top edge is in, on the bottom edge out, on the left edge in and
// the right edge out, or with the windower's upper-right rule (dword 6 bit 9) the other way round.
TEST_F(GpuModelPointLine, PointsCoverTheCentresInTheirSquare)
{
    struct SCase
    {
        const char* name;
        double width;                  // the strips-and-fans width
        double minimum = 0.125, maximum = 255.875; // the clipper's
        double drawn = 0;              // the side drawn (0: the width)
        uint32_t flat = 0;
        bool upperRight = false;
    };
    const std::vector<SCase> cases = {
        {"width 1", 1.0},
        {"width 2", 2.0},
        {"width 3, flat", 3.0, 0.125, 255.875, 0, 1},
        {"width 5.5", 5.5},
        {"width 0.625", 0.625},
        {"width 6 within a maximum of 2", 6.0, 0.125, 2.0, 2.0},
        {"width 1 within a minimum of 3.25", 1.0, 3.25, 255.875, 3.25},
        {"width 2, upper-right rule", 2.0, 0.125, 255.875, 0, 0, true},
        {"width 3, upper-right rule", 3.0, 0.125, 255.875, 0, 0, true},
    };
    // Centres on pixel centres, on pixel edges and between.
    const std::vector<SVertex> points = {
        At(4.5f, 4.5f, {1, 0, 0, 1}), At(12.0f, 3.0f, {0, 1, 0, 1}), At(20.25f, 4.75f, {0, 0, 1, 1}),
        At(27.5f, 11.0f, {1, 1, 0, 1}), At(8.125f, 11.625f, {0, 1, 1, 1}), At(0.0f, 15.0f, {1, 0, 1, 1}),
    };
    PutPixelKernels(false);
    for (const SCase& c : cases)
    {
        for (const auto& [name, width] : kWidths)
        {
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            SScene s;
            s.topology = kPointList;
            s.vertices = points;
            s.flatMask = c.flat;
            s.sfBits[4] = (1u << 11) | uint32_t(c.width * 8);
            s.clip3 = (uint32_t(c.minimum * 8) << 17) | (uint32_t(c.maximum * 8) << 6);
            s.wm6 = c.upperRight ? 1u << 9 : 0u;
            const gpuModel::SImage image = Draw(s, width);
            const double side = c.drawn != 0 ? c.drawn : c.width;
            std::map<Pixel, std::array<uint8_t, 4>> want;
            uint64_t covered = 0;
            for (const SVertex& p : points)
            {
                const std::map<Pixel, std::array<uint8_t, 4>> mine = Inside(GlPoint(p.x, p.y, side, c.upperRight), Colour(p.attribute));
                covered += mine.size();
                want.insert(mine.begin(), mine.end());
            }
            ASSERT_EQ(want.size(), covered) << "the squares overlap";
            ExpectImage(image, want);
            ASSERT_FALSE(model.Draws().empty());
            EXPECT_EQ(model.Draws().back().pixels.covered, covered);
            EXPECT_EQ(model.Draws().back().triangles.size(), points.size());
        }
    }
}

// A point's sprite coordinate (where the strips-and-fans state enables it for the attribute) is
// (s, t, 0, 1): s from 0 at the square's left edge to 1 at its right, t from 0 at its top edge (origin
// upper left, dword 1 bit 20) or its bottom edge (lower left), at each pixel centre. Without the enable
// the attribute is the vertex's.
TEST_F(GpuModelPointLine, SpriteCoordinatesRunAcrossThePointFromTheOriginTheStateNames)
{
    PutPixelKernels(false);
    const double x = 9.0, y = 7.0, side = 8.0;
    const std::array<float, 4> colour = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int mode : {0, 1, 2})
    {
        for (const auto& [name, width] : kWidths)
        {
            SCOPED_TRACE(std::string(mode == 0 ? "no sprite" : mode == 1 ? "upper left" : "lower left") + ", " + name);
            SScene s;
            s.topology = kPointList;
            s.vertices = {At(float(x), float(y), colour)};
            s.sfBits[4] = (1u << 11) | uint32_t(side * 8);
            s.sfBits[16] = mode != 0 ? 1u : 0u;
            s.sfBits[1] = mode == 1 ? 1u << 20 : 0u;
            const gpuModel::SImage image = Draw(s, width);
            std::map<Pixel, std::array<uint8_t, 4>> want;
            for (const Pixel& p : GlPoint(x, y, side))
            {
                const double sx = (p.first + 0.5 - (x - side / 2)) / side, ty = (p.second + 0.5 - (y - side / 2)) / side;
                want[p] = mode == 0 ? Colour(colour)
                                    : Colour({float(sx), float(mode == 1 ? ty : 1 - ty), 0.0f, 1.0f});
            }
            ASSERT_EQ(want.size(), 64u);
            ExpectImage(image, want, 1);
        }
    }
}

// Lines of a list, a strip and a loop at width 1 (the state's 0 and 1 alike) cover the pixels GL's
// diamond-exit rule gives: a strip's shared vertex once, a loop closed from its last vertex to its
// first. Ties (a line along a pixel edge, an end on a pixel centre) break by moving the ends by
// (-e, -e^2) in the target's frame (x right, y down the rows): a line along an edge takes the row above
// it or the column left of it; a line ending on a centre leaves that pixel out unless the last pixel
// is drawn (strips-and-fans dword 4 bit 31).
TEST_F(GpuModelPointLine, ThinLinesCoverThePixelsTheDiamondExitRuleGives)
{
    PutPixelKernels(true);
    const std::array<uint8_t, 4> colour = {Code(0.25f), Code(0.5f), Code(0.75f), 255};
    struct SCase
    {
        const char* name;
        uint32_t topology;
        std::vector<SVertex> vertices;
        uint32_t widthField = 0;  // strips-and-fans dword 3 bits 27:18
        std::vector<Pixel> ties{}; // the pixels by hand where the rule breaks a tie (else computed)
        bool lastPixel = false;
    };
    const std::vector<SCase> cases = {
        {"a list: shallow, steep, backwards, upwards",
         kLineList,
         {At(1.0625f, 2.1875f), At(29.9375f, 6.8125f), At(3.9375f, 1.1875f), At(6.0625f, 14.8125f),
          At(30.0625f, 13.1875f), At(12.9375f, 9.8125f), At(20.0625f, 14.8125f), At(24.9375f, 8.1875f)}},
        {"a list at width field 1.0", kLineList, {At(1.0625f, 2.1875f), At(29.9375f, 6.8125f)}, 128},
        {"a strip", kLineStrip, {At(2.0625f, 1.1875f), At(14.9375f, 7.8125f), At(9.0625f, 14.8125f), At(29.9375f, 12.1875f)}},
        {"a loop", kLineLoop, {At(3.0625f, 2.1875f), At(27.9375f, 4.8125f), At(16.0625f, 13.8125f)}},
        {"along a row edge", kLineList, {At(2.0f, 1.0f), At(6.0f, 1.0f)}, 0, {{2, 0}, {3, 0}, {4, 0}, {5, 0}}},
        {"along a column edge", kLineList, {At(3.0f, 1.0f), At(3.0f, 5.0f)}, 0, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}},
        {"a strip from centre to centre",
         kLineStrip,
         {At(1.5f, 2.5f), At(5.5f, 2.5f), At(5.5f, 6.5f)},
         0,
         {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {5, 3}, {5, 4}, {5, 5}}},
        {"centre to centre with the last pixel", kLineList, {At(1.5f, 2.5f), At(5.5f, 2.5f)}, 0,
         {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}, true},
    };
    for (const SCase& c : cases)
    {
        for (const auto& [name, width] : kWidths)
        {
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            SScene s;
            s.topology = c.topology;
            s.vertices = c.vertices;
            s.sfBits[3] = c.widthField << 18;
            s.sfBits[4] = c.lastPixel ? 1u << 31 : 0u;
            std::set<Pixel> pixels(c.ties.begin(), c.ties.end());
            uint64_t covered = pixels.size();
            if (c.ties.empty())
            {
                for (const auto& [a, b] : Segments(c.topology, c.vertices))
                {
                    const std::set<Pixel> line = GlThinLine(a.x, a.y, b.x, b.y);
                    covered += line.size();
                    pixels.insert(line.begin(), line.end());
                }
            }
            const gpuModel::SImage image = Draw(s, width);
            ExpectImage(image, Inside(pixels, colour));
            ASSERT_FALSE(model.Draws().empty());
            EXPECT_EQ(model.Draws().back().pixels.covered, covered);
        }
    }
}

// Wider lines (the state's width, unsigned 3.7, rounded to whole pixels as GL rounds) replicate the
// thin line of ends moved by (w - 1) / 2 across the minor axis, w pixels of each column (x-major) or
// row (y-major).
TEST_F(GpuModelPointLine, WideLinesReplicateTheThinLineAcrossTheMinorAxis)
{
    PutPixelKernels(true);
    const std::array<uint8_t, 4> colour = {Code(0.25f), Code(0.5f), Code(0.75f), 255};
    const std::vector<SVertex> lines = {At(1.0625f, 2.1875f), At(29.9375f, 8.1875f), At(24.0625f, 1.1875f),
                                        At(18.9375f, 14.8125f)};
    for (const auto& [field, whole] : std::vector<std::pair<uint32_t, int>>{{3 * 128, 3}, {2 * 128, 2}, {352, 3}, {288, 2}, {5 * 128 + 32, 5}})
    {
        SCOPED_TRACE("width field " + std::to_string(field));
        SScene s;
        s.topology = kLineList;
        s.vertices = lines;
        s.sfBits[3] = field << 18;
        std::set<Pixel> pixels;
        uint64_t covered = 0;
        for (const auto& [a, b] : Segments(kLineList, lines))
        {
            const std::set<Pixel> line = GlLine(a.x, a.y, b.x, b.y, whole);
            covered += line.size();
            pixels.insert(line.begin(), line.end());
        }
        const gpuModel::SImage image = Draw(s, EPixelWidth::Automatic);
        ExpectImage(image, Inside(pixels, colour));
        EXPECT_EQ(model.Draws().back().pixels.covered, covered);
    }
}

// A line's attribute at each pixel: GL's t, the centre's projection onto the line, weights the ends
// (1 - t, t) in screen space for the linear barycentrics, over each end's w and normalised for the
// perspective ones; a flat attribute is the provoking vertex's (dword 4 bits 28:27, 0 or 1).
TEST_F(GpuModelPointLine, LineAttributesInterpolateAlongTheLineAsTheStatesSay)
{
    PutPixelKernels(false);
    const SVertex a{2.0625f, 3.1875f, 0.5f, 1.0f, {1.0f, 0.0f, 0.25f, 1.0f}};
    const SVertex b{29.9375f, 12.8125f, 0.5f, 4.0f, {0.0f, 1.0f, 0.75f, 0.5f}};
    struct SCase
    {
        const char* name;
        uint32_t modes;
        bool perspective;
        int flat; // the provoking vertex, -1 none
        uint32_t topology = kLineList;
    };
    const std::vector<SCase> cases = {
        {"perspective", 1, true, -1},      {"linear", 8, false, -1},        {"flat, vertex 0", 1, true, 0},
        {"flat, vertex 1", 8, false, 1},  {"a strip, perspective", 1, true, -1, kLineStrip},
        {"a strip, flat from vertex 1", 1, true, 1, kLineStrip},
    };
    for (const SCase& c : cases)
    {
        for (const auto& [name, width] : kWidths)
        {
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            SScene s;
            s.topology = c.topology;
            s.vertices = {a, b};
            s.barycentricModes = c.modes;
            if (c.flat >= 0)
            {
                s.flatMask = 1;
                s.sfBits[4] = uint32_t(c.flat) << 27;
                s.provoking = uint32_t(1 - c.flat) * 2; // the triangles' field says otherwise
            }
            const gpuModel::SImage image = Draw(s, width);
            std::map<Pixel, std::array<uint8_t, 4>> want;
            const double dx = b.x - a.x, dy = b.y - a.y;
            for (const Pixel& p : GlThinLine(a.x, a.y, b.x, b.y))
            {
                const double t = ((p.first + 0.5 - a.x) * dx + (p.second + 0.5 - a.y) * dy) / (dx * dx + dy * dy);
                double w0 = 1 - t, w1 = t;
                if (c.perspective)
                {
                    const double q0 = w0 / a.w, q1 = w1 / b.w;
                    w0 = q0 / (q0 + q1);
                    w1 = q1 / (q0 + q1);
                }
                std::array<float, 4> v;
                for (int ch = 0; ch < 4; ++ch)
                    v[ch] = c.flat >= 0 ? (c.flat == 0 ? a : b).attribute[ch]
                                        : float(w0 * a.attribute[ch] + w1 * b.attribute[ch]);
                want[p] = Colour(v);
            }
            ASSERT_GT(want.size(), 20u);
            ExpectImage(image, want, 1);
        }
    }
}

// The clipper: a line crossing the near plane or (with the viewport test in x and y) the viewport's
// left edge is cut where it meets the plane, its attribute there linear in clip space, and drawn from
// the cut; a line outside a plane and a point whose centre is outside one are dropped, a point whose
// centre is inside is drawn whole (its square may reach past the viewport).
TEST_F(GpuModelPointLine, TheClipperCutsLinesAndDropsPointsOutsideAPlane)
{
    PutPixelKernels(false);
    const std::array<float, 4> red = {1, 0, 0, 1}, blue = {0, 0, 1, 1};
    const uint32_t viewportZ = (1u << 31) | (1u << 27) | (1u << 26), viewportXY = (1u << 31) | (1u << 28);
    struct SCase
    {
        const char* name;
        uint32_t clip2;
        uint32_t topology;
        std::vector<SVertex> vertices;
        double cut = 0; // the parameter of the line's first end after the cut (the line from a to b)
        size_t drawn;   // primitives set up
    };
    // Window positions over the viewport (x 0 to 32, y 0 to 16); w 1.
    const std::vector<SCase> cases = {
        {"a line before the near plane at its first half", viewportZ, kLineList,
         {SVertex{2.0625f, 2.1875f, -2.5f, 1, red}, SVertex{29.9375f, 13.8125f, 0.5f, 1, blue}}, 0.5, 1},
        {"a line past the viewport's left edge", viewportXY, kLineList,
         {SVertex{-32.0f, 2.1875f, 0.5f, 1, red}, SVertex{32.0f, 12.5625f, 0.5f, 1, blue}}, 0.5, 1},
        {"a line behind the near plane", viewportZ, kLineList,
         {SVertex{2.1875f, 2.3125f, -2.5f, 1, red}, SVertex{29.8125f, 13.5625f, -1.5f, 1, blue}}, 0, 0},
        {"a line past the right guard band", viewportZ, kLineList,
         {SVertex{150.0f, 2.3125f, 0.5f, 1, red}, SVertex{160.0f, 13.5625f, 0.5f, 1, blue}}, 0, 0},
        {"a point left of the viewport", viewportXY, kPointList, {SVertex{-0.5f, 5.0f, 0.5f, 1, red}}, 0, 0},
        {"a point inside the viewport's left edge", viewportXY, kPointList, {SVertex{0.5f, 5.0f, 0.5f, 1, red}}, 0, 1},
        {"a point beyond the far plane", viewportZ, kPointList, {SVertex{9.5f, 5.0f, 1.5f, 1, red}}, 0, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SScene s;
        s.clip2 = c.clip2;
        s.topology = c.topology;
        s.vertices = c.vertices;
        s.sfBits[4] = (1u << 11) | (4u * 8);
        const gpuModel::SImage image = Draw(s, EPixelWidth::Automatic);
        ASSERT_FALSE(model.Draws().empty());
        EXPECT_EQ(model.Draws().back().triangles.size(), c.drawn);
        std::map<Pixel, std::array<uint8_t, 4>> want;
        if (c.drawn != 0 && c.topology == kPointList)
        {
            want = Inside(GlPoint(c.vertices[0].x, c.vertices[0].y, 4.0), Colour(red));
        }
        else if (c.drawn != 0)
        {
            const SVertex &a = c.vertices[0], &b = c.vertices[1];
            const double ax = a.x + c.cut * (b.x - a.x), ay = a.y + c.cut * (b.y - a.y);
            std::array<double, 4> start;
            for (int ch = 0; ch < 4; ++ch)
                start[ch] = (1 - c.cut) * a.attribute[ch] + c.cut * b.attribute[ch];
            const double dx = b.x - ax, dy = b.y - ay;
            for (const Pixel& p : GlThinLine(ax, ay, b.x, b.y))
            {
                const double t = ((p.first + 0.5 - ax) * dx + (p.second + 0.5 - ay) * dy) / (dx * dx + dy * dy);
                std::array<float, 4> v;
                for (int ch = 0; ch < 4; ++ch)
                    v[ch] = float((1 - t) * start[ch] + t * b.attribute[ch]);
                if (p.first >= 0 && p.first < int(kWidth) && p.second >= 0 && p.second < int(kHeight))
                    want[p] = Colour(v);
            }
            ASSERT_GT(want.size(), 10u);
        }
        ExpectImage(image, want, 1);
        EXPECT_EQ(model.Draws().back().pixels.covered, want.size());
    }
}

TEST_F(GpuModelPointLine, FailsLoudlyOnWhatItDoesNotDraw)
{
    const SScene line = []
    {
        SScene s;
        s.topology = kLineList;
        s.vertices = {At(4, 2), At(20, 9)};
        return s;
    }();
    const SScene point = []
    {
        SScene s;
        s.topology = kPointList;
        s.vertices = {At(4, 2)};
        s.sfBits[4] = (1u << 11) | 8u;
        return s;
    }();
    auto with = [&](const SScene& base, std::function<void(SScene&)> change)
    {
        return [this, base, change]
        {
            SScene s = base;
            change(s);
            return Batch(s);
        };
    };
    const std::vector<gputest::SFaultCase> cases = {
        {"an antialiased line", with(line, [](SScene& s) { s.sfBits[3] = 1u << 31; }), {"antialiased lines are not modelled"}},
        {"a stippled line", with(line, [](SScene& s) { s.wm5 = 1u << 11; }), {"line stipple is not modelled"}},
        {"depth offset on a line", with(line, [](SScene& s) { s.depthOffset = 1u << 9; }),
         {"depth offset on points and lines is not modelled"}},
        {"line provoking vertex 2", with(line, [](SScene& s) { s.sfBits[4] = 2u << 27; }), {"line provoking vertex 2"}},
        {"point widths from the vertices", with(point, [](SScene& s) { s.sfBits[4] = 8u; }),
         {"point widths from the vertices are not modelled"}},
        {"a line strip with adjacency", with(line, [](SScene& s) { s.topology = 0x0A; }), {"topology 0xa"}},
        {"a continued line strip", with(line, [](SScene& s) { s.topology = 0x12; }), {"topology 0x12"}},
    };
    gputest::ExpectFaults(model, cases, "offset 0x");
}

// Points and lines drawn through the framework (glPointSize, glLineWidth, GL_POINTS, GL_LINES,
// GL_LINE_STRIP, GL_LINE_LOOP) with a constant-colour fragment program, run by the model: the window's
// pixels are those GL's rules give in the viewport's window coordinates (the window's first row in
// memory is GL row height - 1), every other pixel keeps its value.
// On either render core: 8 draws them with its own setup, 7 through the plug-in's clipper and
// strips-and-fans kernels.
class GpuPointLineDraw : public ::testing::TestWithParam<uint32_t>, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(GetParam()); }
    void TearDown() override { UnloadPlugin(); }
    uint32_t RenderCore() const { return GetParam() == ksim::kDeviceGen575 ? 7 : 8; }
    // Core 8 draws the arrays from the render entry; core 7's leaves the draw to the framework, which
    // writes the `count` vertices into Begin's room.
    void ExpectDrawn(const framework::SessionDraw& draw, uint32_t count) const
    {
        if (RenderCore() == 8)
        {
            ASSERT_EQ(draw.rendered, 1u);
            return;
        }
        ASSERT_TRUE(draw.immediate);
        ASSERT_EQ(draw.rendered, 0u);
        ASSERT_TRUE(draw.beginRoom);
        ASSERT_EQ(draw.written, count);
    }
    // Runs the draw's buffers on `model` over the window `colour` (filled with 0x5A) and reads it back:
    // core 8's render target (which must be the window), core 7's window as the linear B8G8R8A8 rows it
    // is.
    void RunDraw(gpuModel::CGpuModel& model, const framework::SessionDraw& draw, const gputest::SObject& colour,
                 const gputest::SObject& depth, uint32_t width, uint32_t height, gpuModel::SImage* image) const
    {
        if (RenderCore() == 8)
        {
            gputest::SWindowImage window;
            ASSERT_NO_FATAL_FAILURE(gputest::RunOnWindow(model, draw, colour, depth, uint64_t(width) * height * 4, &window));
            ASSERT_EQ(window.surface.base, colour.gpu);
            *image = window.image;
            return;
        }
        gputest::GiveWindow(model, draw.submitted.at(0).connection, colour, depth, uint64_t(width) * height * 4);
        ASSERT_NO_THROW(model.Run(draw.submitted));
        const uint8_t* bytes = model.Memory().Bytes(colour.gpu, uint64_t(width) * height * 4, "colour buffer");
        image->width = width;
        image->height = height;
        image->pixels.resize(size_t(width) * height);
        for (size_t k = 0; k < image->pixels.size(); ++k)
            image->pixels[k] = {bytes[4 * k + 2], bytes[4 * k + 1], bytes[4 * k], bytes[4 * k + 3]};
    }
    // The draw's topology and covered pixels, over every draw core 7's immediate mode made of it.
    static std::pair<uint32_t, uint64_t> Drawn(const gpuModel::CGpuModel& model)
    {
        uint64_t covered = 0;
        std::set<uint32_t> topologies;
        for (const gpuModel::SDraw& d : model.Draws())
        {
            covered += d.pixels.covered;
            topologies.insert(d.primitive.topology);
        }
        for (const gpuModel::SGen4Draw& d : model.Gen4Draws())
        {
            covered += d.pixels.covered;
            topologies.insert(d.topology);
        }
        EXPECT_EQ(topologies.size(), 1u);
        return {topologies.empty() ? ~0u : *topologies.begin(), covered};
    }
};

TEST_P(GpuPointLineDraw, PointsAndLinesLeaveThePixelsGLsRulesGive)
{
    constexpr uint16_t kFloat = 0x1406;
    constexpr uint32_t kWindowWidth = 1024, kWindowHeight = 768, kWindowBytes = kWindowWidth * kWindowHeight * 4;
    framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(gl.Ready());
    ASSERT_NO_FATAL_FAILURE(
        gputest::SetPrograms(gl, "input p position\noutput o position\nMOV.MAIN O[o], I[p]",
                             "input c primary\noutput o color\nliteral 1 0.25 0 1\nMOV.MAIN O[o], P[0]"));
    // Normalized device positions; the viewport (8, 4, 64, 48) puts them at window x = 32 (n + 1) + 8,
    // y = 24 (n + 1) + 4 (GL rows from the bottom).
    const float positions[12] = {-0.8203125f, -0.6796875f, 0, 0.6328125f, -0.3046875f, 0,
                                 0.1796875f, 0.7421875f, 0, -0.4296875f, 0.3671875f, 0};
    const uint32_t count = 4;
    std::vector<uint8_t> bytes(sizeof positions);
    memcpy(bytes.data(), positions, sizeof positions);
    ASSERT_EQ(gl.SetArray(0, bytes, kFloat, 3, 12), kGLDNoError);
    gputest::SetViewport(gl, 8, 4, 64, 48);
    double x[count], y[count];
    for (uint32_t v = 0; v < count; ++v)
    {
        x[v] = 32.0 * (positions[3 * v] + 1) + 8;
        y[v] = 24.0 * (positions[3 * v + 1] + 1) + 4;
    }
    struct SCase
    {
        const char* name;
        uint32_t mode;
        float size;        // the point size or the line width
        uint32_t topology; // the primitive's: point list, line list, line strip, line loop
    };
    const std::vector<SCase> cases = {
        {"GL_POINTS of size 5", 0, 5.0f, kPointList}, {"GL_POINTS of size 1", 0, 1.0f, kPointList},
        {"GL_LINES", 1, 1.0f, kLineList},             {"GL_LINES of width 3", 1, 3.0f, kLineList},
        {"GL_LINE_STRIP", 3, 1.0f, kLineStrip},       {"GL_LINE_LOOP", 2, 1.0f, kLineLoop},
    };
    const auto [target, depth] = MakeWindowObjects(kWindowBytes);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.mode == 0)
            gl.SetPointSize(c.size);
        else
            gl.SetLineWidth(c.size);
        std::set<Pixel> pixels;
        uint64_t covered = 0;
        auto add = [&](const std::set<Pixel>& some)
        {
            covered += some.size();
            pixels.insert(some.begin(), some.end());
        };
        if (c.mode == 0)
        {
            for (uint32_t v = 0; v < count; ++v)
                add(GlPoint(x[v], y[v], c.size));
        }
        else
        {
            const uint32_t step = c.mode == 1 ? 2 : 1;
            for (uint32_t v = 0; v + 1 < count; v += step)
                add(GlLine(x[v], y[v], x[v + 1], y[v + 1], int(c.size)));
            if (c.mode == 2)
                add(GlLine(x[count - 1], y[count - 1], x[0], y[0], 1));
        }
        ASSERT_GT(covered, 3u);

        const framework::SessionDraw draw = gl.DrawArrays(c.mode, count);
        ASSERT_NO_FATAL_FAILURE(ExpectDrawn(draw, count));
        gpuModel::CGpuModel model(RenderCore());
        gpuModel::SImage image;
        ASSERT_NO_FATAL_FAILURE(RunDraw(model, draw, target, depth, kWindowWidth, kWindowHeight, &image));
        const std::array<uint8_t, 4> colour = {255, 64, 0, 255}, untouched = {0x5A, 0x5A, 0x5A, 0x5A};
        const uint64_t wrong = gputest::WrongPixels(image, int(kWindowWidth), int(kWindowHeight),
                                                    [&](int i, int j) {
                                                        return pixels.count({i, j}) != 0 ? colour : untouched;
                                                    });
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(model.Draws().size() + model.Gen4Draws().size(), 1u);
        EXPECT_EQ(Drawn(model), std::make_pair(c.topology, covered));
    }
}


// Points and lines that leave the viewport (8, 4, 64, 48) through the framework: GL clips a line to
// the view volume, so it ends where it crosses x = w or y = w (window x 72, y 52) and its pixels are those
// of the diamond-exit rule (widened by GL's rule) up to there; a point is kept while its centre is inside
// and dropped, square and all, when its centre is outside. Nothing but the window bounds what is kept:
// a wide point's square and a wide line's width reach past the viewport's edge.
TEST_P(GpuPointLineDraw, PointsAndLinesLeavingTheViewportAreClippedAsGLClipsThem)
{
    constexpr uint16_t kFloat = 0x1406;
    constexpr uint32_t kWindowWidth = 1024, kWindowHeight = 768, kWindowBytes = kWindowWidth * kWindowHeight * 4;
    framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(gl.Ready());
    ASSERT_NO_FATAL_FAILURE(
        gputest::SetPrograms(gl, "input p position\noutput o position\nMOV.MAIN O[o], I[p]",
                             "input c primary\noutput o color\nliteral 1 0.25 0 1\nMOV.MAIN O[o], P[0]"));
    gputest::SetViewport(gl, 8, 4, 64, 48);
    struct SCase
    {
        const char* name;
        uint32_t mode; // GL_POINTS 0, GL_LINES 1
        float size;
        std::vector<float> ndc; // x, y of each vertex
        bool core8Only = false;
    };
    const std::vector<SCase> cases = {
        {"a line out through the right edge", 1, 1.0f, {0.1015625f, -0.3046875f, 1.5390625f, 0.2421875f}},
        {"a line out through the top edge", 1, 1.0f, {-0.6015625f, 0.1171875f, -0.2265625f, 1.7421875f}},
        {"a line in from the left edge", 1, 1.0f, {-1.4609375f, -0.8046875f, -0.3984375f, -0.1796875f}},
        {"a point of size 5 by the right edge", 0, 5.0f, {0.9140625f, 0.03125f}},
        {"a point of size 5 whose centre is past the right edge", 0, 5.0f, {1.03125f, -0.5f}},
        {"points of size 6 whose centres are past the left and top edges", 0, 6.0f,
         {-1.0625f, 0.0f, -0.25f, 1.0625f}},
        {"a point of size 5 reaching past the right edge", 0, 5.0f, {0.984375f, -0.484375f}},
        {"a point of size 6 reaching past the top edge", 0, 6.0f, {-0.59375f, 0.953125f}},
        {"a point of size 7 reaching past the bottom left corner", 0, 7.0f, {-0.9765625f, -0.9375f}},
        // Render core 7 does not cut a wide line at the viewport's edge (the scissor does, width and
        // all).
        {"a line of width 3 out through the right edge by the top edge", 1, 3.0f,
         {0.1015625f, 0.96875f, 1.5390625f, 0.9765625f}, true},
    };
    const auto windowX = [](double n) { return 32.0 * (n + 1) + 8; };
    const auto windowY = [](double n) { return 24.0 * (n + 1) + 4; };
    const auto [target, depth] = MakeWindowObjects(kWindowBytes);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.core8Only && RenderCore() != 8)
            continue;
        std::vector<float> positions;
        for (size_t k = 0; k < c.ndc.size(); k += 2)
            positions.insert(positions.end(), {c.ndc[k], c.ndc[k + 1], 0.0f});
        std::vector<uint8_t> bytes(positions.size() * sizeof(float));
        memcpy(bytes.data(), positions.data(), bytes.size());
        ASSERT_EQ(gl.SetArray(0, bytes, kFloat, 3, 12), kGLDNoError);
        std::set<Pixel> pixels;
        uint64_t covered = 0;
        if (c.mode == 0)
        {
            gl.SetPointSize(c.size);
            for (size_t k = 0; k < c.ndc.size(); k += 2)
            {
                if (std::fabs(c.ndc[k]) > 1 || std::fabs(c.ndc[k + 1]) > 1)
                    continue; // the centre is outside: the point is dropped
                const std::set<Pixel> square = GlPoint(windowX(c.ndc[k]), windowY(c.ndc[k + 1]), c.size);
                covered += square.size();
                pixels.insert(square.begin(), square.end());
            }
        }
        else
        {
            gl.SetLineWidth(c.size);
            // The segment's part with -1 <= x, y <= 1 (w = 1), by its parameter along it.
            double a[2] = {c.ndc[0], c.ndc[1]}, b[2] = {c.ndc[2], c.ndc[3]};
            double t0 = 0, t1 = 1;
            for (int axis = 0; axis < 2; ++axis)
            {
                const double d = b[axis] - a[axis];
                for (const double edge : {-1.0, 1.0})
                {
                    if (d == 0)
                        continue;
                    const double t = (edge - a[axis]) / d;
                    const bool entering = (edge < 0) == (d > 0);
                    if (entering)
                        t0 = std::max(t0, t);
                    else
                        t1 = std::min(t1, t);
                }
            }
            ASSERT_LT(t0, t1);
            ASSERT_TRUE(t0 > 0 || t1 < 1) << "the line leaves the view volume";
            const double ax = a[0] + t0 * (b[0] - a[0]), ay = a[1] + t0 * (b[1] - a[1]);
            const double bx = a[0] + t1 * (b[0] - a[0]), by = a[1] + t1 * (b[1] - a[1]);
            pixels = GlLine(windowX(ax), windowY(ay), windowX(bx), windowY(by), int(c.size));
            covered = pixels.size();
        }
        if (c.mode == 1)
        {
            ASSERT_GT(covered, 3u);
        }
        const uint32_t count = uint32_t(c.ndc.size() / 2);
        const framework::SessionDraw draw = gl.DrawArrays(c.mode, count);
        ASSERT_NO_FATAL_FAILURE(ExpectDrawn(draw, count));
        gpuModel::CGpuModel model(RenderCore());
        gpuModel::SImage image;
        ASSERT_NO_FATAL_FAILURE(RunDraw(model, draw, target, depth, kWindowWidth, kWindowHeight, &image));
        const std::array<uint8_t, 4> colour = {255, 64, 0, 255}, untouched = {0x5A, 0x5A, 0x5A, 0x5A};
        const uint64_t wrong = gputest::WrongPixels(image, 128, 96, [&](int i, int j)
                                                    { return pixels.count({i, j}) != 0 ? colour : untouched; });
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(Drawn(model).second, covered);
    }
}

// A point sprite through the framework (GL_POINT_SPRITE on, coordinate replacement on unit 0, a
// fragment program writing texture coordinate 0 as its colour): each pixel of the square holds GL's
// sprite coordinate (s, t, 0, 1) at its centre, s = 1/2 + (x + 1/2 - xw) / size and, with the origin
// upper left, t = 1/2 - (y + 1/2 - yw) / size (GL rows from the bottom), lower left t = 1/2 + ..., within
// one unit of 8 bits.
TEST_P(GpuPointLineDraw, APointSpriteCarriesGLsSpriteCoordinateFromTheOriginGLNames)
{
    constexpr uint16_t kFloat = 0x1406, kUpperLeft = 0x8CA1, kLowerLeft = 0x8CA2;
    constexpr uint32_t kWindowWidth = 1024, kWindowHeight = 768, kWindowBytes = kWindowWidth * kWindowHeight * 4;
    framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(gl.Ready());
    ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(gl,
                                                 "input p position\noutput o position\nMOV.MAIN O[o], I[p]",
                                                 "input t texcoord 0\noutput o color\nMOV.MAIN O[o], I[t]"));
    const float position[3] = {-0.8203125f, -0.6796875f, 0};
    std::vector<uint8_t> bytes(sizeof position);
    memcpy(bytes.data(), position, sizeof position);
    ASSERT_EQ(gl.SetArray(0, bytes, kFloat, 3, 12), kGLDNoError);
    uint8_t* state = reinterpret_cast<uint8_t*>(gl.Records().valueA.data());
    gputest::SetViewport(gl, 8, 4, 64, 48);
    const double xw = 32.0 * (position[0] + 1) + 8, yw = 24.0 * (position[1] + 1) + 4, size = 8;
    const auto [target, depth] = MakeWindowObjects(kWindowBytes);
    for (const uint16_t origin : {kUpperLeft, kLowerLeft})
    {
        SCOPED_TRACE(origin == kUpperLeft ? "upper left" : "lower left");
        state[kGLDStatePointSmooth + 1] = 1;
        memcpy(state + kGLDStatePointOrigin, &origin, sizeof origin);
        state[kGLDStatePointSpriteReplace] = 1;
        gl.SetPointSize(float(size));
        const framework::SessionDraw draw = gl.DrawArrays(0, 1);
        ASSERT_NO_FATAL_FAILURE(ExpectDrawn(draw, 1));
        const io_connect_t connection = draw.submitted.at(0).connection;
        gpuModel::CGpuModel model(RenderCore());
        gpuModel::SImage image;
        ASSERT_NO_FATAL_FAILURE(RunDraw(model, draw, target, depth, kWindowWidth, kWindowHeight, &image));
        if (RenderCore() == 8)
        {
            // The strips-and-fans state enables the sprite coordinate and names the origin (bit 20 upper left).
            const std::vector<uint32_t>& sf = model.Context(connection).commands.at(gpuModel::StateKey(0x78130000u));
            EXPECT_NE(sf[16], 0u);
            EXPECT_EQ((sf[1] >> 20) & 1u, origin == kUpperLeft ? 1u : 0u);
        }
        const std::set<Pixel> pixels = GlPoint(xw, yw, size);
        ASSERT_EQ(pixels.size(), 64u);
        const uint64_t wrong =
            gputest::WrongChannels(image, 64, 64, 1.0,
                                   [&](int i, int j)
                                   {
                                       std::array<double, 4> want = {0x5A, 0x5A, 0x5A, 0x5A};
                                       if (pixels.count({i, j}) != 0)
                                       {
                                           const double sCoord = 0.5 + (i + 0.5 - xw) / size,
                                                        d = (j + 0.5 - yw) / size;
                                           const double tCoord = origin == kUpperLeft ? 0.5 - d : 0.5 + d;
                                           want = {255 * sCoord, 255 * tCoord, 0, 255};
                                       }
                                       return want;
                                   });
        EXPECT_EQ(wrong, 0u);
    }
}


// Flat-shaded lines through the framework (glShadeModel(GL_FLAT), vertex colours passed on by the
// vertex program): every pixel of each line of GL_LINES and GL_LINE_STRIP holds the colour of its
// provoking vertex, the line's second vertex by GL's default last-vertex convention, its first by the
// first-vertex convention.
TEST_P(GpuPointLineDraw, FlatLinesTakeTheColourOfTheProvokingVertexGLNames)
{
    constexpr uint16_t kFloat = 0x1406;
    constexpr uint32_t kFlat = 0x1D00, kFirstVertex = 0x8E4D, kLastVertex = 0x8E4E;
    constexpr uint32_t kWindowWidth = 1024, kWindowHeight = 768, kWindowBytes = kWindowWidth * kWindowHeight * 4;
    framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(gl.Ready());
    ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(gl, gputest::kPassPositionAndColour,
                                                 "input c primary\noutput o color\nMOV.MAIN O[o], I[c]"));
    const float positions[16] = {-0.8203125f, -0.6796875f, 0, 1, 0.6328125f, -0.3046875f, 0, 1,
                                 0.1796875f,  0.7421875f,  0, 1, -0.4296875f, 0.3671875f, 0, 1};
    const float colours[16] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0.5f, 0.25f, 0.75f, 1};
    const auto bytesOf = [](const float* f, size_t n)
    { return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(f), reinterpret_cast<const uint8_t*>(f + n)); };
    ASSERT_EQ(gl.SetArray(0, bytesOf(positions, 16), kFloat, 4, 16), kGLDNoError);
    ASSERT_EQ(gl.SetArray(2, bytesOf(colours, 16), kFloat, 4, 16), kGLDNoError);
    uint8_t* state = reinterpret_cast<uint8_t*>(gl.Records().valueA.data());
    gputest::SetViewport(gl, 8, 4, 64, 48);
    double x[4], y[4];
    for (uint32_t v = 0; v < 4; ++v)
    {
        x[v] = 32.0 * (positions[4 * v] + 1) + 8;
        y[v] = 24.0 * (positions[4 * v + 1] + 1) + 4;
    }
    const auto [target, depth] = MakeWindowObjects(kWindowBytes);
    for (const uint32_t convention : {kLastVertex, kFirstVertex})
    {
        for (const uint32_t mode : {1u, 3u})
        {
            SCOPED_TRACE(std::string(convention == kLastVertex ? "last vertex" : "first vertex") +
                         (mode == 1 ? ", GL_LINES" : ", GL_LINE_STRIP"));
            memcpy(state + kGLDStateShadeModel, &kFlat, sizeof kFlat);
            memcpy(state + kGLDStateProvokingVertex, &convention, sizeof convention);
            gl.MarkChanged(0, 1u << 27);
            std::map<Pixel, std::array<uint8_t, 4>> want;
            for (uint32_t v = 0; v + 1 < 4; v += mode == 1 ? 2 : 1)
            {
                const uint32_t provoking = convention == kLastVertex ? v + 1 : v;
                const std::array<uint8_t, 4> colour = Colour({colours[4 * provoking], colours[4 * provoking + 1],
                                                              colours[4 * provoking + 2], colours[4 * provoking + 3]});
                for (const Pixel& p : GlThinLine(x[v], y[v], x[v + 1], y[v + 1]))
                    want[p] = colour;
            }
            const framework::SessionDraw draw = gl.DrawArrays(mode, 4);
            ASSERT_NO_FATAL_FAILURE(ExpectDrawn(draw, 4));
            gpuModel::CGpuModel model(RenderCore());
            gpuModel::SImage image;
            ASSERT_NO_FATAL_FAILURE(RunDraw(model, draw, target, depth, kWindowWidth, kWindowHeight, &image));
            const uint64_t wrong = gputest::WrongPixels(image, 80, 64,
                                                        [&](int i, int j)
                                                        {
                                                            auto it = want.find({i, j});
                                                            return it == want.end() ? kUntouched : it->second;
                                                        });
            EXPECT_EQ(wrong, 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, GpuPointLineDraw, ::testing::Values(ksim::kDeviceGen6, ksim::kDeviceGen575),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return std::string(info.param == ksim::kDeviceGen575 ? "Core7" : "Core8"); });

} // namespace

// Polygon modes drawn through the framework on both render cores and run by the GPU model: each face of
// a triangle filled, outlined or marked at its vertices as glPolygonMode names for it, the face decided
// by the winding in window coordinates and glFrontFace, culled faces dropped before the mode; the
// expected pixels computed here from GL's rules (pixel centres for a filled triangle, the diamond-exit
// rule for an edge, a point's square for a vertex).
#include "platform/framework/DrawSession.h"
#include "tests/gpu/GlClip.h"
#include "tests/gpu/GlPointLine.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tests/gpu/RasterScene.h"
#include "tools/GpuModel/GpuModel.h"

#include <gtest/gtest.h>

#include <string.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{

using gputest::GlLine;
using gputest::GlPoint;
using gputest::Pixel;

constexpr uint16_t kFloat = 0x1406;
constexpr uint32_t kWindowWidth = 1024, kWindowHeight = 768, kWindowBytes = kWindowWidth * kWindowHeight * 4;
constexpr uint32_t kNoIndices = 0x14FF;
constexpr uint32_t kTriangles = 4, kTriangleStrip = 5, kTriangleFan = 6;
constexpr uint16_t kPoint = 0x1B00, kLine = 0x1B01, kFill = 0x1B02;
constexpr uint16_t kCw = 0x900, kCcw = 0x901;
constexpr uint16_t kFront = 0x404, kBack = 0x405, kFrontAndBack = 0x408;
constexpr uint32_t kSmooth = 0x1D01, kFlat = 0x1D00;
constexpr uint8_t kUntouched = 0x5A;
// The viewport (8, 4, 64, 48): window x = 32 (x_ndc + 1) + 8, y = 24 (y_ndc + 1) + 4 (rows from the bottom).
constexpr int32_t kViewX = 8, kViewY = 4, kViewW = 64, kViewH = 48;

// A vertex in GL window coordinates and its colour.
struct SVertex
{
    double x, y;
    std::array<float, 4> colour;
};

constexpr std::array<float, 4> kRed = {1, 0, 0, 1}, kGreen = {0, 1, 0, 1}, kBlue = {0, 0, 1, 1},
                               kWhite = {1, 1, 1, 1};

struct SCase
{
    const char* name;
    uint32_t mode; // GL primitive mode
    std::vector<SVertex> vertices;
    uint16_t front = kFill, back = kFill; // glPolygonMode of each face
    bool cull = false;
    uint16_t cullFace = kBack;
    uint16_t frontFace = kCcw;
    float lineWidth = 1, pointSize = 1;
    uint32_t shade = kSmooth;
};

// The colour GL's 8-bit target stores.
double Code(double c) { return std::floor(std::min(std::max(c, 0.0), 1.0) * 255.0 + 0.5); }

// The triangles of a list, strip or fan, their vertices in GL's order (a strip's odd triangles as
// n + 1, n, n + 2, so that every triangle of it winds as its first).
std::vector<std::array<size_t, 3>> Triangles(uint32_t mode, size_t count)
{
    std::vector<std::array<size_t, 3>> out;
    for (size_t k = 0; k + 2 < count; ++k)
    {
        if (mode == kTriangles && k % 3 == 0)
            out.push_back({k, k + 1, k + 2});
        else if (mode == kTriangleStrip)
            out.push_back(k % 2 == 0 ? std::array<size_t, 3>{k, k + 1, k + 2} : std::array<size_t, 3>{k + 1, k, k + 2});
        else if (mode == kTriangleFan)
            out.push_back({0, k + 1, k + 2});
    }
    return out;
}

// GL's image of the case: for each window pixel the colours it may hold (where primitives overlap,
// any of theirs); a pixel missing from the map keeps the window's fill. `fragments` counts the
// fragments of every primitive (a pixel once for each that covers it).
struct SGlImage
{
    std::map<Pixel, std::vector<std::array<double, 4>>> pixels;
    uint64_t fragments = 0;
};

SGlImage GlImage(const SCase& c)
{
    SGlImage image;
    std::map<Pixel, std::vector<std::array<double, 4>>> alternates; // colours of the other direction
    const auto put = [&](const Pixel& p, const std::array<double, 4>& colour)
    {
        if (p.first >= 0 && p.second >= 0 && p.first < int(kWindowWidth) && p.second < int(kWindowHeight))
        {
            image.pixels[p].push_back(colour);
            ++image.fragments;
        }
    };
    const auto coded = [](const std::array<double, 4>& v)
    { return std::array<double, 4>{Code(v[0]), Code(v[1]), Code(v[2]), Code(v[3])}; };
    const auto colourOf = [](const SVertex& v)
    { return std::array<double, 4>{v.colour[0], v.colour[1], v.colour[2], v.colour[3]}; };
    for (const std::array<size_t, 3>& t : Triangles(c.mode, c.vertices.size()))
    {
        const SVertex& a = c.vertices[t[0]];
        const SVertex& b = c.vertices[t[1]];
        const SVertex& d = c.vertices[t[2]];
        // GL's provoking vertex of a triangle (the last-vertex convention): the last of the ones the
        // primitive was given, a strip's and a fan's vertex k + 2.
        const SVertex& provoking = c.vertices[std::max({t[0], t[1], t[2]})];
        const double area = (b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y);
        const bool counterClockwise = area > 0;
        const bool front = counterClockwise == (c.frontFace == kCcw);
        if (c.cull && (c.cullFace == kFrontAndBack || (c.cullFace == kFront) == front))
            continue;
        const uint16_t mode = front ? c.front : c.back;
        const std::array<const SVertex*, 3> v = {&a, &b, &d};
        if (mode == kFill)
        {
            const double x[3] = {a.x, b.x, d.x}, y[3] = {a.y, b.y, d.y};
            const int x0 = int(std::floor(std::min({a.x, b.x, d.x}))), x1 = int(std::ceil(std::max({a.x, b.x, d.x})));
            const int y0 = int(std::floor(std::min({a.y, b.y, d.y}))), y1 = int(std::ceil(std::max({a.y, b.y, d.y})));
            for (int j = y0; j <= y1; ++j)
                for (int i = x0; i <= x1; ++i)
                {
                    if (!gputest::CoversCentre(x, y, i, j))
                        continue;
                    // The barycentric weights at the centre (the window is flat: w is 1).
                    const double px = i + 0.5, py = j + 0.5;
                    const double l1 = ((px - a.x) * (d.y - a.y) - (d.x - a.x) * (py - a.y)) / area;
                    const double l2 = ((b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y)) / area;
                    std::array<double, 4> colour;
                    for (int k = 0; k < 4; ++k)
                        colour[k] = c.shade == kFlat ? provoking.colour[k]
                                                     : (1 - l1 - l2) * a.colour[k] + l1 * b.colour[k] + l2 * d.colour[k];
                    put({i, j}, coded(colour));
                }
        }
        else if (mode == kLine)
        {
            // Each edge a segment of the line width, its colour interpolated along it by the centre's
            // projection onto the segment. GL leaves the direction an edge is drawn in open: at width 1
            // the loop covers the same pixels either way (each end pixel left out of one edge starts the
            // next), but a vertex's pixel takes its colour from the edge that starts there, so either
            // direction's colour is taken.
            for (int e = 0; e < 3; ++e)
            {
                for (bool reverse : {false, true})
                {
                    const SVertex& p = *v[size_t(reverse ? (e + 1) % 3 : e)];
                    const SVertex& q = *v[size_t(reverse ? e : (e + 1) % 3)];
                    const double dx = q.x - p.x, dy = q.y - p.y;
                    for (const Pixel& pixel : GlLine(p.x, p.y, q.x, q.y, int(c.lineWidth)))
                    {
                        const double s = ((pixel.first + 0.5 - p.x) * dx + (pixel.second + 0.5 - p.y) * dy) /
                                         (dx * dx + dy * dy);
                        std::array<double, 4> colour;
                        for (int k = 0; k < 4; ++k)
                            colour[k] =
                                c.shade == kFlat ? provoking.colour[k] : (1 - s) * p.colour[k] + s * q.colour[k];
                        if (reverse)
                            alternates[pixel].push_back(coded(colour));
                        else
                            put(pixel, coded(colour));
                    }
                }
            }
        }
        else
        {
            for (const SVertex* p : v)
                for (const Pixel& pixel : GlPoint(p->x, p->y, c.pointSize))
                    put(pixel, coded(c.shade == kFlat ? colourOf(provoking) : colourOf(*p)));
        }
    }
    for (auto& [pixel, colours] : alternates)
    {
        auto it = image.pixels.find(pixel);
        if (it != image.pixels.end())
            it->second.insert(it->second.end(), colours.begin(), colours.end());
    }
    return image;
}

bool Filled(const SCase& c) { return c.front == kFill && c.back == kFill; }

class GpuPolygonModeDraw : public ::testing::TestWithParam<uint32_t>, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(GetParam()); }
    void TearDown() override { UnloadPlugin(); }
    uint32_t RenderCore() const { return GetParam() == ksim::kDeviceGen575 ? 7 : 8; }

    // Ends the test as skipped when a case was not drawn.
    void SkipUndrawn()
    {
        if (undrawn_)
            GTEST_SKIP() << "render core 7 leaves triangles with a face not filled to the framework's own "
                            "processing, which the framework stand-in does not do: only the routing was checked";
    }
    bool undrawn_ = false;

    // Draws the case through the render entry (on render core 7 the framework's Begin and End) with a
    // vertex program passing the position and colour on and a fragment program writing the colour,
    // flushes, runs the buffers on the model with both dispatch widths and compares the window with
    // GL's image (within one unit of 8 bits).
    void DrawAndCompare(const SCase& c)
    {
        const SGlImage gl = GlImage(c);
        const std::map<Pixel, std::vector<std::array<double, 4>>>& want = gl.pixels;
        ASSERT_GT(gl.fragments, 0u);
        framework::DrawSession client(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
        ASSERT_TRUE(client.Ready());
        ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(client, gputest::kPassPositionAndColour,
                                                     "input c primary\noutput o color\nMOV.MAIN O[o], I[c]"));
        std::vector<float> positions, colours;
        for (const SVertex& v : c.vertices)
        {
            positions.insert(positions.end(), {float((v.x - kViewX) / (kViewW / 2) - 1),
                                               float((v.y - kViewY) / (kViewH / 2) - 1), 0.0f, 1.0f});
            colours.insert(colours.end(), v.colour.begin(), v.colour.end());
        }
        const auto bytes = [](const std::vector<float>& f)
        {
            return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(f.data()),
                                        reinterpret_cast<const uint8_t*>(f.data() + f.size()));
        };
        ASSERT_EQ(client.SetArray(0, bytes(positions), kFloat, 4, 16), kGLDNoError);
        ASSERT_EQ(client.SetArray(2, bytes(colours), kFloat, 4, 16), kGLDNoError);
        gputest::SetViewport(client, kViewX, kViewY, kViewW, kViewH);
        uint8_t* state = reinterpret_cast<uint8_t*>(client.Records().valueA.data());
        const uint16_t modes[2] = {c.front, c.back};
        memcpy(state + kGLDStatePolygonModes, modes, sizeof modes);
        memcpy(state + kGLDStateFrontFace, &c.frontFace, sizeof c.frontFace);
        memcpy(state + kGLDStateCullFace, &c.cullFace, sizeof c.cullFace);
        state[kGLDStateCullEnable] = c.cull ? 1 : 0;
        memcpy(state + kGLDStateShadeModel, &c.shade, sizeof c.shade);
        client.MarkChanged(0, (1u << 23) | (1u << 27));
        client.SetLineWidth(c.lineWidth);
        client.SetPointSize(c.pointSize);

        ksim::ClearSubmittedBuffers();
        ASSERT_TRUE(client.Update());
        if (RenderCore() == 7)
        {
            // Render core 7 draws only filled triangles itself: with a face in another mode the
            // primitive groups hand GL's points and lines to a group of kind 1 and every other mode to
            // one of kind 3 (the framework-assisted path), else modes 0 to 9 to kind 1 and the adjacency
            // modes to kind 3.
            uint32_t groups[4];
            memcpy(groups, reinterpret_cast<const uint8_t*>(client.Records().valueB.data()) + kGLDFrameworkPrimitiveGroups,
                   sizeof groups);
            const std::array<uint32_t, 4> fill = {0x0CB983FFu, 0x0CB9BC00u, 0, 0}, other = {0x0CB9800Fu, 0x0CB9BFF0u, 0, 0};
            EXPECT_EQ((std::array<uint32_t, 4>{groups[0], groups[1], groups[2], groups[3]}), Filled(c) ? fill : other);
            if (!Filled(c))
            {
                undrawn_ = true;
                return;
            }
        }
        const framework::SessionDraw drawn = client.Render(c.mode, 0, int32_t(c.vertices.size()), kNoIndices);
        if (RenderCore() == 8)
            ASSERT_EQ(drawn.rendered, 1u) << "the plug-in drew the vertex array";
        else
            ASSERT_EQ(drawn.written, c.vertices.size()) << "the framework wrote every vertex into Begin's room";
        ASSERT_TRUE(client.Flush());
        const std::vector<ksim::SubmittedBuffer> buffers = ksim::SubmittedBuffers();
        ASSERT_FALSE(buffers.empty());

        const auto [colour, depth] = MakeWindowObjects(kWindowBytes);
        for (const auto& [name, width] : gputest::kPixelWidths)
        {
            SCOPED_TRACE(name);
            gpuModel::CGpuModel model(RenderCore());
            model.SetPixelWidth(width);
            gputest::GiveWindows(model, buffers, colour, depth);
            gputest::FillWindow(model, colour, depth, kWindowBytes, kUntouched);
            try
            {
                model.Run(buffers);
            }
            catch (const gpuModel::CModelFault& fault)
            {
                ADD_FAILURE() << fault.what();
                continue;
            }
            const uint8_t* image = model.Memory().Bytes(colour.gpu, kWindowBytes, "colour buffer");
            uint64_t wrong = 0;
            for (int j = 0; j < kViewY + kViewH + 8; ++j)
                for (int i = 0; i < kViewX + kViewW + 8; ++i)
                {
                    const size_t at = 4 * (size_t(kWindowHeight - 1 - uint32_t(j)) * kWindowWidth + uint32_t(i));
                    const double got[4] = {double(image[at + 2]), double(image[at + 1]), double(image[at]),
                                            double(image[at + 3])}; // B8G8R8A8
                    auto it = want.find({i, j});
                    bool ok = false;
                    if (it == want.end())
                        ok = got[0] == kUntouched && got[1] == kUntouched && got[2] == kUntouched && got[3] == kUntouched;
                    else
                        for (const std::array<double, 4>& w : it->second)
                        {
                            bool near = true;
                            for (int k = 0; k < 4; ++k)
                                near = near && std::fabs(got[k] - w[k]) <= 1;
                            ok = ok || near;
                        }
                    if (!ok && wrong++ < 8)
                        ADD_FAILURE() << "GL pixel " << i << ", " << j << ": " << got[0] << " " << got[1] << " "
                                      << got[2] << " " << got[3] << ", not "
                                      << (it == want.end() ? std::string("untouched")
                                                           : std::to_string(it->second[0][0]) + " " +
                                                                 std::to_string(it->second[0][1]) + " " +
                                                                 std::to_string(it->second[0][2]) + " " +
                                                                 std::to_string(it->second[0][3]));
                }
            EXPECT_EQ(wrong, 0u);
            if (RenderCore() == 8)
            {
                ASSERT_EQ(model.Draws().size(), 1u);
                EXPECT_EQ(model.Draws()[0].pixels.covered, gl.fragments) << "fragments of every primitive";
            }
        }
    }
};

// Two triangles of a list, the first counter-clockwise in window coordinates, the second clockwise.
const std::vector<SVertex> kTwoFaces = {
    {12.140625, 8.296875, kRed},   {38.296875, 12.671875, kGreen}, {20.671875, 27.296875, kBlue},
    {44.140625, 9.828125, kWhite}, {50.296875, 44.140625, kRed},   {68.828125, 20.828125, kGreen},
};

// Each face drawn in its own mode, every pair of the three, with GL's default front face
// (counter-clockwise) and no culling; the edges at width 1 by the diamond-exit rule, the vertices as
// points of size 1 and of size 4.
TEST_P(GpuPolygonModeDraw, EachFaceIsDrawnInItsMode)
{
    const uint16_t all[3] = {kFill, kLine, kPoint};
    for (const uint16_t front : all)
        for (const uint16_t back : all)
            for (const float size : {1.0f, 4.0f})
            {
                if (front != kPoint && back != kPoint && size != 1.0f)
                    continue;
                SCase c{"", kTriangles, kTwoFaces, front, back};
                c.pointSize = size;
                SCOPED_TRACE("front " + std::to_string(front) + ", back " + std::to_string(back) + ", point size " +
                             std::to_string(size));
                ASSERT_NO_FATAL_FAILURE(DrawAndCompare(c));
            }
    SkipUndrawn();
}

// The face is decided by the winding in window coordinates and glFrontFace, and culling drops a face
// before its mode applies: the culled face draws nothing whatever its mode, the other keeps its mode.
TEST_P(GpuPolygonModeDraw, CullingDropsTheFaceBeforeItsMode)
{
    struct SRow
    {
        const char* name;
        uint16_t frontFace;
        bool cull;
        uint16_t cullFace;
    };
    const SRow rows[] = {
        {"front clockwise", kCw, false, kBack},
        {"back culled", kCcw, true, kBack},
        {"front culled", kCcw, true, kFront},
        {"both culled", kCcw, true, kFrontAndBack},
        {"front clockwise, back culled", kCw, true, kBack},
        {"front clockwise, front culled", kCw, true, kFront},
    };
    const std::array<uint16_t, 2> pairs[] = {{kLine, kPoint}, {kPoint, kFill}, {kFill, kLine}};
    for (const SRow& r : rows)
        for (const std::array<uint16_t, 2>& modes : pairs)
        {
            SCase c{r.name, kTriangles, kTwoFaces, modes[0], modes[1], r.cull, r.cullFace, r.frontFace};
            c.pointSize = 3;
            SCOPED_TRACE(std::string(r.name) + ", front " + std::to_string(modes[0]) + ", back " +
                         std::to_string(modes[1]));
            if (r.cullFace == kFrontAndBack)
            {
                ASSERT_EQ(GlImage(c).fragments, 0u);
                continue; // nothing to compare
            }
            ASSERT_NO_FATAL_FAILURE(DrawAndCompare(c));
        }
    SkipUndrawn();
}

// Strips and fans: a strip's odd triangles wind as its even ones (GL takes them as n + 1, n, n + 2), so
// a strip that stays flat keeps one face; a fan folded over itself turns its later triangles to the
// other face. Each triangle's edges are its own (a shared edge is drawn by both).
TEST_P(GpuPolygonModeDraw, StripsAndFansDrawEachTriangleByItsFace)
{
    const std::vector<SVertex> strip = {
        {10.140625, 10.296875, kRed},  {16.671875, 40.140625, kGreen}, {30.296875, 12.671875, kBlue},
        {38.828125, 44.296875, kWhite}, {52.140625, 9.828125, kRed},   {64.671875, 38.296875, kGreen},
    };
    // Counter-clockwise to vertex 3, then folded back (vertices 4 and 5 wind the other way round the centre).
    const std::vector<SVertex> fan = {
        {40.296875, 28.140625, kWhite}, {66.140625, 22.671875, kRed},  {56.828125, 48.296875, kGreen},
        {24.671875, 47.140625, kBlue},  {58.296875, 42.828125, kRed},  {68.671875, 9.296875, kGreen},
    };
    const struct
    {
        const char* name;
        uint32_t mode;
        const std::vector<SVertex>* vertices;
        uint16_t front, back;
    } rows[] = {
        {"strip, front lines", kTriangleStrip, &strip, kLine, kFill},
        {"strip, front points", kTriangleStrip, &strip, kPoint, kLine},
        {"strip, back lines (clockwise front)", kTriangleStrip, &strip, kFill, kLine},
        {"fan, front lines, back points", kTriangleFan, &fan, kLine, kPoint},
        {"fan, front points, back lines", kTriangleFan, &fan, kPoint, kLine},
        {"fan, front filled, back lines", kTriangleFan, &fan, kFill, kLine},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        SCase c{r.name, r.mode, *r.vertices, r.front, r.back};
        c.pointSize = 2;
        if (std::string(r.name).find("clockwise front") != std::string::npos)
            c.frontFace = kCw;
        ASSERT_NO_FATAL_FAILURE(DrawAndCompare(c));
    }
    SkipUndrawn();
}

// The lines of a face in line mode are of the line width (a wide one replicated across its minor
// axis), its points of the point size; along an edge the colour runs between its ends' colours, a
// point has its vertex's; flat shading gives every edge and point the triangle's provoking vertex's
// colour (its last).
TEST_P(GpuPolygonModeDraw, EdgesAndPointsCarryTheirVerticesAttributes)
{
    const struct
    {
        const char* name;
        uint16_t front, back;
        float lineWidth, pointSize;
        uint32_t shade;
    } rows[] = {
        {"lines of width 3, points of size 5", kLine, kPoint, 3, 5, kSmooth},
        {"lines of width 2, filled back", kLine, kFill, 2, 1, kSmooth},
        {"flat lines and points", kLine, kPoint, 1, 3, kFlat},
        {"flat points and lines of width 3", kPoint, kLine, 3, 4, kFlat},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        SCase c{r.name, kTriangles, kTwoFaces, r.front, r.back};
        c.lineWidth = r.lineWidth;
        c.pointSize = r.pointSize;
        c.shade = r.shade;
        ASSERT_NO_FATAL_FAILURE(DrawAndCompare(c));
    }
    SkipUndrawn();
}

// What the model does not draw of wireframe and point fill fails loudly: the fourth fill mode, depth
// offset on them, antialiased or stippled wireframe, point widths from the vertices, and a wireframe
// triangle a clip plane cuts (GL's edges along the plane are not modelled).
class GpuModelPolygonMode : public gpuraster::GpuModelRaster
{
};

TEST_F(GpuModelPolygonMode, FailsLoudlyOnWhatItDoesNotDraw)
{
    using gpuraster::SScene;
    const auto with = [this](uint32_t frontMode, std::function<void(SScene&)> change)
    {
        return [this, frontMode, change]
        {
            SScene s;
            s.vertices = {gpuraster::At(4, 2), gpuraster::At(20, 9), gpuraster::At(9, 14)};
            s.sfBits[2] = frontMode << 5 | frontMode << 3;
            s.sfBits[4] = (1u << 11) | 8u;
            change(s);
            return Batch(s);
        };
    };
    const auto none = [](SScene&) {};
    const std::vector<gputest::SFaultCase> cases = {
        {"fill mode 3", with(3, none), {"fill mode 3"}},
        {"depth offset on wireframe", with(1, [](SScene& s) { s.depthOffset = 1u << 8; }),
         {"depth offset on wireframe and point fill is not modelled"}},
        {"depth offset on point fill", with(2, [](SScene& s) { s.depthOffset = 1u << 7; }),
         {"depth offset on wireframe and point fill is not modelled"}},
        {"antialiased wireframe", with(1, [](SScene& s) { s.sfBits[3] = 1u << 31; }),
         {"antialiased wireframe is not modelled"}},
        {"stippled wireframe", with(1, [](SScene& s) { s.wm5 = 1u << 11; }), {"stippled wireframe is not modelled"}},
        {"point fill with widths from the vertices", with(2, [](SScene& s) { s.sfBits[4] = 0; }),
         {"point widths from the vertices are not modelled"}},
        {"a wireframe triangle cut by a side plane",
         with(1, [](SScene& s) { s.vertices[1].x = -4000; }),
         {"a wireframe or point-filled triangle cut by a clip plane is not modelled"}},
    };
    gputest::ExpectFaults(model, cases, "offset 0x");
}

INSTANTIATE_TEST_SUITE_P(Cores, GpuPolygonModeDraw, ::testing::Values(ksim::kDeviceGen6, ksim::kDeviceGen575),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return std::string(info.param == ksim::kDeviceGen575 ? "Core7" : "Core8"); });

} // namespace

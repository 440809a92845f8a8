// The GPU model's stages after the vertex shader on hand-made batches: triangles of a list, strip or fan
// taken through the strips-and-fans viewport, culled by the front winding and cull mode, rasterized by
// pixel centres with the top-left rule inside the scissor and drawing rectangles, their attributes set up
// for the plane instruction, pixels dispatched SIMD8 or SIMD16 with the windower payload, and the
// render-target writes stored in the surface the binding table names. What the model does not draw
// fails loudly.
#include "tests/gpu/RasterScene.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

using namespace gpuraster;

// Rectangles with corners at pixel centres, drawn as two triangles of a list (both windings), a strip
// and a fan: the top-left rule covers exactly the pixels whose centres lie in the rectangle with its
// right and bottom edges left out, each once; the scissor rectangle cuts it further.
TEST_F(GpuModelRaster, RectanglesCoverTheCentresTheTopLeftRuleGives)
{
    PutPixelKernels(true);
    struct SCase
    {
        const char* name;
        SScene scene;
        int x0, y0, x1, y1; // covered: x0 <= x < x1, y0 <= y < y1
    };
    auto rectangle = [](uint32_t topology, float l, float t, float r, float b, bool reverse)
    {
        SScene s;
        s.topology = topology;
        if (topology == kTriangleList)
            s.vertices = reverse ? std::vector<SVertex>{At(l, t), At(l, b), At(r, t), At(r, t), At(l, b), At(r, b)}
                                 : std::vector<SVertex>{At(l, t), At(r, t), At(l, b), At(r, t), At(r, b), At(l, b)};
        else if (topology == kTriangleStrip)
            s.vertices = {At(l, t), At(r, t), At(l, b), At(r, b)};
        else
            s.vertices = {At(l, t), At(r, t), At(r, b), At(l, b)};
        return s;
    };
    SScene moved = rectangle(kTriangleList, 2.5f, 1.5f, 6.5f, 4.5f, false);
    moved.origin = (2u << 16) | 3u;
    SScene rgba = rectangle(kTriangleList, 2.5f, 1.5f, 6.5f, 4.5f, false);
    rgba.surface0 = (1u << 29) | (0x0C7u << 18);
    SScene noGreen = rgba;
    noGreen.blend1 = 1u << 25;
    SScene scissored = rectangle(kTriangleList, 0.5f, 0.5f, 20.5f, 12.5f, false);
    scissored.scissor = true;
    scissored.scissorLo = (3u << 16) | 5u;  // x 5, y 3
    scissored.scissorHi = (9u << 16) | 30u; // x 30, y 9 (inclusive)
    const std::vector<SCase> cases = {
        {"list, clockwise on screen", rectangle(kTriangleList, 2.5f, 1.5f, 6.5f, 4.5f, false), 2, 1, 6, 4},
        {"list, counter-clockwise", rectangle(kTriangleList, 2.5f, 1.5f, 6.5f, 4.5f, true), 2, 1, 6, 4},
        {"strip", rectangle(kTriangleStrip, 10.5f, 3.5f, 17.5f, 11.5f, false), 10, 3, 17, 11},
        {"fan", rectangle(kTriangleFan, 0.5f, 8.5f, 31.5f, 15.5f, false), 0, 8, 31, 15},
        {"corners between centres", rectangle(kTriangleList, 3.0f, 2.0f, 7.25f, 5.75f, false), 3, 2, 7, 6},
        {"scissored", scissored, 5, 3, 20, 10},
        {"moved by the drawing-rectangle origin", moved, 5, 3, 9, 6},
        {"an RGBA target", rgba, 2, 1, 6, 4},
        {"green write disabled", noGreen, 2, 1, 6, 4},
    };
    for (const SCase& c : cases)
    {
        for (const auto& [name, width] : kWidths)
        {
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            const bool bgra = ((c.scene.surface0 >> 18) & 0x1FFu) == 0x0C0;
            const bool green = (c.scene.blend1 & (1u << 25)) == 0;
            const std::array<uint8_t, 4> colour = {Code(0.25f), green ? Code(0.5f) : uint8_t(0x5A), Code(0.75f), 255};
            const gpuModel::SImage image = Draw(c.scene, width);
            // Memory order: blue first in a BGRA target, red first in an RGBA one.
            const uint8_t* first = model.Memory().Bytes(target.gpu + uint64_t(c.y0) * kPitch + 4u * uint32_t(c.x0), 4, "");
            EXPECT_EQ(first[0], bgra ? colour[2] : colour[0]);
            EXPECT_EQ(first[2], bgra ? colour[0] : colour[2]);
            for (uint32_t y = 0; y < kHeight; ++y)
            {
                for (uint32_t x = 0; x < kWidth; ++x)
                {
                    const bool in = int(x) >= c.x0 && int(x) < c.x1 && int(y) >= c.y0 && int(y) < c.y1;
                    EXPECT_EQ(image.At(x, y), in ? colour : kUntouched) << "pixel " << x << ", " << y;
                }
            }
            // Each pixel once: the two triangles' shared diagonal covers no pixel twice.
            ASSERT_FALSE(model.Draws().empty());
            EXPECT_EQ(model.Draws().back().pixels.covered, uint64_t((c.x1 - c.x0) * (c.y1 - c.y0)));
        }
    }
}

// A triangle is drawn unless the cull mode removes its face: front when it winds on screen (first row
// at the top) the way the front winding says.
TEST_F(GpuModelRaster, CullingRemovesTheFacesTheCullModeNames)
{
    PutPixelKernels(true);
    for (uint32_t mode : {kCullBoth, kCullNone, kCullFront, kCullBack})
    {
        for (bool frontCcw : {false, true})
        {
            for (bool ccw : {false, true})
            {
                SCOPED_TRACE("cull mode " + std::to_string(mode) + (frontCcw ? ", front CCW" : ", front CW") +
                             (ccw ? ", counter-clockwise" : ", clockwise"));
                SScene s;
                s.cullMode = mode;
                s.frontCounterClockwise = frontCcw;
                // With y down, (4, 2) -> (4, 12) -> (20, 2) turns counter-clockwise as seen.
                s.vertices = ccw ? std::vector<SVertex>{At(4, 2), At(4, 12), At(20, 2)}
                                 : std::vector<SVertex>{At(4, 2), At(20, 2), At(4, 12)};
                const bool front = ccw == frontCcw;
                const bool drawn = mode == kCullNone || (mode == kCullFront && !front) || (mode == kCullBack && front);
                uint64_t centres = 0;
                for (uint32_t y = 0; y < kHeight; ++y)
                {
                    for (uint32_t x = 0; x < kWidth; ++x)
                    {
                        double l[3];
                        centres += CentreWeights(s.vertices.data(), x, y, l);
                    }
                }
                Draw(s, EPixelWidth::Automatic);
                ASSERT_FALSE(model.Draws().empty());
                EXPECT_EQ(model.Draws().back().triangles.size(), drawn ? 1u : 0u);
                EXPECT_EQ(model.Draws().back().pixels.covered, drawn ? centres : 0u);

                // The two triangles of a strip face the same way: the second's vertex order turns the
                // other way.
                SScene strip = s;
                strip.topology = kTriangleStrip;
                strip.vertices = ccw ? std::vector<SVertex>{At(4, 2), At(4, 12), At(20, 2), At(20, 12)}
                                     : std::vector<SVertex>{At(4, 2), At(20, 2), At(4, 12), At(20, 12)};
                Draw(strip, EPixelWidth::Automatic);
                EXPECT_EQ(model.Draws().back().triangles.size(), drawn ? 2u : 0u);
                EXPECT_EQ(model.Draws().back().pixels.covered, drawn ? 160u : 0u) << "16 x 10 pixels";
            }
        }
    }
}

// The clipper drops a triangle whose three vertices lie outside one plane, draws one inside them all.
TEST_F(GpuModelRaster, TrianglesOutsideAPlaneAreRejected)
{
    PutPixelKernels(true);
    struct SCase
    {
        const char* name;
        std::vector<SVertex> vertices;
        size_t triangles;
    };
    // The guard band spans -8 to 8 in normalized x and y: window x from -112 to 144, y from -56 to 72.
    const std::vector<SCase> cases = {
        {"past the right guard band", {At(150, 2), At(160, 2), At(150, 12)}, 0},
        {"above the top guard band", {At(4, -60), At(20, -60), At(4, -58)}, 0},
        {"inside the guard band, off the target", {At(40, 2), At(60, 2), At(40, 12)}, 1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SScene s;
        s.vertices = c.vertices;
        const gpuModel::SImage image = Draw(s, EPixelWidth::Automatic);
        ASSERT_FALSE(model.Draws().empty());
        EXPECT_EQ(model.Draws().back().triangles.size(), c.triangles);
        EXPECT_EQ(model.Draws().back().pixels.covered, 0u);
        for (const std::array<uint8_t, 4>& p : image.pixels)
            ASSERT_EQ(p, kUntouched);
    }
}

// The colour is attribute 0 through the plane instruction: with the perspective barycentrics GL's
// perspective-correct interpolation (weights over w, normalised), with the linear ones the screen-space
// weights, and with constant interpolation the provoking vertex's value.
TEST_F(GpuModelRaster, AttributesInterpolateAsTheSetupAndWindowerStatesSay)
{
    const std::array<SVertex, 3> triangle = {
        SVertex{1.0f, 1.0f, 0.5f, 1.0f, {1.0f, 0.0f, 0.0f, 1.0f}},
        SVertex{31.0f, 3.5f, 0.5f, 4.0f, {0.0f, 1.0f, 0.0f, 0.5f}},
        SVertex{5.0f, 15.0f, 0.5f, 2.0f, {0.0f, 0.0f, 1.0f, 0.0f}},
    };
    struct SCase
    {
        const char* name;
        uint32_t modes, flat, provoking;
        bool perspective;
        uint32_t topology = kTriangleList;
    };
    // A fan of one triangle takes its provoking vertex from the fan field (1 here), the others from the
    // list and strip field.
    const std::vector<SCase> cases = {
        {"perspective", 1, 0, 0, true},
        {"linear", 8, 0, 0, false},
        {"flat, vertex 0", 1, 1, 0, true},
        {"flat, vertex 1", 1, 1, 1, true},
        {"flat, vertex 2", 8, 1, 2, false},
        {"flat fan, vertex 1", 1, 1, 1, true, kTriangleFan},
        {"perspective fan", 1, 0, 0, true, kTriangleFan},
    };
    for (const SCase& c : cases)
    {
        for (const auto& [name, width] : kWidths)
        {
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            SScene s;
            s.vertices.assign(triangle.begin(), triangle.end());
            s.barycentricModes = c.modes;
            s.flatMask = c.flat;
            s.topology = c.topology;
            s.provoking = c.topology == kTriangleFan ? (c.provoking + 1) % 3 : c.provoking;
            s.fanProvoking = c.topology == kTriangleFan ? c.provoking : (c.provoking + 1) % 3;
            const gpuModel::SImage image = Draw(s, width);
            uint32_t covered = 0;
            for (uint32_t y = 0; y < kHeight; ++y)
            {
                for (uint32_t x = 0; x < kWidth; ++x)
                {
                    double l[3];
                    const SVertex* v = triangle.data();
                    if (!CentreWeights(v, x, y, l))
                    {
                        EXPECT_EQ(image.At(x, y), kUntouched) << "pixel " << x << ", " << y;
                        continue;
                    }
                    ++covered;
                    double weight[3];
                    double sum = 0;
                    for (int k = 0; k < 3; ++k)
                    {
                        weight[k] = c.perspective ? l[k] / v[k].w : l[k];
                        sum += weight[k];
                    }
                    for (int ch = 0; ch < 4; ++ch)
                    {
                        double want = 0;
                        for (int k = 0; k < 3; ++k)
                            want += weight[k] / sum * v[k].attribute[ch];
                        if (c.flat != 0)
                            want = v[c.provoking].attribute[ch];
                        EXPECT_NEAR(image.At(x, y)[ch], Code(float(want)), 1)
                            << "pixel " << x << ", " << y << " channel " << ch;
                    }
                }
            }
            EXPECT_GT(covered, 100u);
        }
    }
}

// Blending combines the kernel's colour s = (0.25, 0.5, 0.75, 0.5) with the target's d (0x5A in every
// channel) by GL's blend equation: s x source factor (+, -, reverse -) d x destination factor, or the
// minimum or maximum, alpha by its own factors and function when independent.
TEST_F(GpuModelRaster, BlendingCombinesTheColourWithTheTargetByTheBlendEquation)
{
    PutPixelKernels(true, 4, 6, 0.5f);
    const double src[4] = {0.25, 0.5, 0.75, 0.5}, d = 0x5A / 255.0;
    const double k[4] = {0.5, 0.25, 1.0, 0.75};
    auto state = [](uint32_t function, uint32_t source, uint32_t destination)
    { return (1u << 31) | (function << 11) | (source << 5) | destination; };
    struct SCase
    {
        const char* name;
        uint32_t blend0;
        std::function<double(int c)> expected;
    };
    const std::vector<SCase> cases = {
        {"source alpha, one minus source alpha", state(0, 3, 0x13),
         [&](int c) { return src[c] * src[3] + d * (1 - src[3]); }},
        {"additive", state(0, 1, 1), [&](int c) { return src[c] + d; }},
        {"subtract", state(1, 1, 1), [&](int c) { return src[c] - d; }},
        {"reverse subtract, destination colour", state(2, 5, 1), [&](int c) { return d - src[c] * d; }},
        {"constant colour and one minus constant alpha", state(0, 7, 0x18),
         [&](int c) { return src[c] * k[c] + d * (1 - k[3]); }},
        {"minimum", state(3, 0x11, 0x11), [&](int c) { return std::min(src[c], d); }},
        {"maximum", state(4, 0x11, 0x11), [&](int c) { return std::max(src[c], d); }},
        {"independent alpha: colour replaced, alpha kept", state(0, 1, 0x11) | (1u << 30) | (0x11u << 20) | (1u << 15),
         [&](int c) { return c == 3 ? d : src[c]; }},
        {"source alpha saturate", state(0, 6, 0x11),
         [&](int c) { return src[c] * (c == 3 ? 1.0 : std::min(src[3], 1 - d)); }},
    };
    for (const SCase& c : cases)
    {
        for (const auto& [name, width] : kWidths)
        {
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            SScene s;
            s.vertices = {At(2, 1), At(10, 1), At(2, 9)};
            s.blend0 = c.blend0;
            s.constant = {float(k[0]), float(k[1]), float(k[2]), float(k[3])};
            const gpuModel::SImage image = Draw(s, width);
            ASSERT_EQ(image.At(1, 1), kUntouched);
            for (int ch = 0; ch < 4; ++ch)
            {
                const double want = std::min(1.0, std::max(0.0, c.expected(ch)));
                EXPECT_NEAR(image.At(3, 2)[ch], std::lround(want * 255), 1) << "channel " << ch;
            }
        }
    }

    // A source alpha of 1.5 is clamped to 1 before blending into a fixed-point target: the colour
    // replaces the target's.
    PutPixelKernels(true, 4, 6, 1.5f);
    SScene s;
    s.vertices = {At(2, 1), At(10, 1), At(2, 9)};
    s.blend0 = state(0, 3, 0x13);
    const gpuModel::SImage image = Draw(s, EPixelWidth::Automatic);
    const std::array<uint8_t, 4> replaced = {64, 128, 191, 255};
    EXPECT_EQ(image.At(3, 2), replaced);
}

// Three overlapping triangles of one list, each of one colour and one depth, drawn over a depth buffer
// of 1.0: by GL's depth test each pixel takes the colour of the last triangle whose depth passed the
// function against the depth stored there (the depth of the last that passed and wrote); without writes
// the cleared depth decides every test. The depth count adds the pixels that passed.
TEST_F(GpuModelRaster, TheDepthTestKeepsThePixelsWhoseDepthPassesTheFunction)
{
    const std::array<std::array<float, 4>, 3> colours = {
        std::array<float, 4>{1, 0, 0, 1}, std::array<float, 4>{0, 1, 0, 1}, std::array<float, 4>{0, 0, 1, 1}};
    const float depths[3] = {0.5f, 0.25f, 0.75f};
    const SVertex corners[3][3] = {{At(1, 1), At(20, 1), At(1.25f, 14)},
                                   {At(6.25f, 3), At(28, 5.5f), At(9, 15)},
                                   {At(2, 7.25f), At(30, 2), At(24.75f, 14)}};
    struct SCase
    {
        const char* name;
        uint32_t function;
        bool write;
        std::function<bool(double source, double stored)> pass;
    };
    const std::vector<SCase> cases = {
        {"less, writing", 2, true, [](double s, double d) { return s < d; }},
        {"greater or equal, writing", 7, true, [](double s, double d) { return s >= d; }},
        {"less or equal, not writing", 4, false, [](double s, double d) { return s <= d; }},
        {"never", 1, true, [](double, double) { return false; }},
        {"always, writing", 0, true, [](double, double) { return true; }},
    };
    for (const SCase& c : cases)
    {
        for (const auto& [name, width] : kWidths)
        {
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            SScene s;
            for (int t = 0; t < 3; ++t)
            {
                for (SVertex v : corners[t])
                {
                    v.z = depths[t];
                    v.attribute = colours[t];
                    s.vertices.push_back(v);
                }
            }
            s.depthStencil2 = (1u << 31) | (c.function << 27) | (c.write ? 1u << 26 : 0u);
            const uint32_t cleared = 0x3CFFFFFFu; // depth 1.0, stencil 0x3C
            for (uint32_t i = 0; i < kWidth * kHeight; ++i)
                Put(depth, 4 * i, cleared);
            const uint64_t before = model.DepthCount();
            const gpuModel::SImage image = Draw(s, width);

            // GL's rule, triangle by triangle in order, on 24-bit depth codes.
            std::vector<double> stored(kWidth * kHeight, double(cleared & 0xFFFFFFu));
            std::vector<std::array<uint8_t, 4>> want(kWidth * kHeight, kUntouched);
            uint64_t passed = 0;
            for (int t = 0; t < 3; ++t)
            {
                const double code = std::lround(double(depths[t]) * 0xFFFFFF);
                for (uint32_t y = 0; y < kHeight; ++y)
                {
                    for (uint32_t x = 0; x < kWidth; ++x)
                    {
                        double l[3];
                        if (!CentreWeights(corners[t], x, y, l) || !c.pass(code, stored[y * kWidth + x]))
                            continue;
                        ++passed;
                        for (int ch = 0; ch < 4; ++ch)
                            want[y * kWidth + x][ch] = Code(colours[t][ch]);
                        if (c.write)
                            stored[y * kWidth + x] = code;
                    }
                }
            }
            for (uint32_t y = 0; y < kHeight; ++y)
            {
                for (uint32_t x = 0; x < kWidth; ++x)
                {
                    EXPECT_EQ(image.At(x, y), want[y * kWidth + x]) << "pixel " << x << ", " << y;
                    const uint32_t got = model.Memory().Read32(depth.gpu + 4 * (y * kWidth + x), "depth");
                    EXPECT_EQ(double(got & 0xFFFFFFu), stored[y * kWidth + x]) << "depth of pixel " << x << ", " << y;
                    EXPECT_EQ(got >> 24, 0x3Cu) << "stencil of pixel " << x << ", " << y;
                }
            }
            EXPECT_EQ(model.DepthCount() - before, passed);
            ASSERT_FALSE(model.Draws().empty());
            EXPECT_EQ(model.Draws().back().pixels.passed, passed);
        }
    }
}

// A triangle crossing the near or the far plane or the guard band, or with a vertex behind the eye,
// with the viewport z and guard-band tests on: the model's image is GL's, computed here by clipping the triangle to the view volume (the
// viewport is the target), dividing and covering pixel centres, the attribute perspective-correct in
// the clipped polygon within one unit of 8 bits (or, flat, the provoking vertex's). The model's polygon, cut by the guard band where GL
// cuts by the viewport, is drawn as a fan of its vertex count less two triangles.
TEST_F(GpuModelRaster, ATriangleCrossingThePlanesIsClippedAsGLClipsIt)
{
    const std::array<float, 4> red = {1, 0, 0, 1}, green = {0, 1, 0, 0.5f}, blue = {0, 0, 1, 0};
    struct SCase
    {
        const char* name;
        std::array<SVertex, 3> vertices; // window x, y (y down), normalized z, w
        size_t triangles;
        int flat = -1; // constant interpolation from this provoking vertex
    };
    const std::vector<SCase> cases = {
        {"one vertex before the near plane",
         {SVertex{2, 2, -3, 1, red}, SVertex{30, 3.5f, 0.5f, 2, green}, SVertex{6, 15, 0.25f, 1, blue}}, 2},
        {"two vertices before the near plane",
         {SVertex{2, 2, -3, 1, red}, SVertex{30, 3.5f, -1.5f, 2, green}, SVertex{6, 15, 0.25f, 1, blue}}, 1},
        {"one vertex past the far plane",
         {SVertex{2, 2, 0.5f, 1, red}, SVertex{30, 3.5f, 0.5f, 2, green}, SVertex{6, 15, 2.5f, 0.5f, blue}}, 2},
        {"a vertex past the right guard band",
         {SVertex{2, 2, 0.5f, 1, red}, SVertex{200, 3.5f, 0.5f, 2, green}, SVertex{6.3f, 15.4f, 0.25f, 1, blue}}, 2},
        {"one vertex past the guard band and before the near plane",
         {SVertex{2, 2, -3, 1, red}, SVertex{200, 3.5f, 0.5f, 2, green}, SVertex{6.3f, 15.4f, 0.25f, 1, blue}}, 3},
        {"one vertex before the near plane, flat from vertex 2",
         {SVertex{2, 2, -3, 1, red}, SVertex{30, 3.5f, 0.5f, 2, green}, SVertex{6, 15, 0.25f, 1, blue}}, 2, 2},
        {"a vertex behind the eye", // clip z -5, w -1
         {SVertex{16, 8, 5, -1, red}, SVertex{29, 3.3f, 0.5f, 2, green}, SVertex{6, 15, 0.25f, 1, blue}}, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::array<gputest::SGlVertex, 3> triangle;
        for (int v = 0; v < 3; ++v)
        {
            const SVertex& s = c.vertices[v];
            triangle[v].clip = {(s.x / 16.0 - 1) * s.w, (s.y / 8.0 - 1) * s.w, double(s.z) * s.w, s.w};
            for (int ch = 0; ch < 4; ++ch)
                triangle[v].attribute[ch] = s.attribute[ch];
        }
        const std::vector<gputest::SGlVertex> clipped = gputest::GlClip(triangle);
        ASSERT_GE(clipped.size(), 3u);
        const gputest::SGlPolygon polygon(clipped, [](double nx, double ny, double& wx, double& wy)
                                          { wx = (nx + 1) * 16; wy = (ny + 1) * 8; });
        std::vector<std::array<double, 4>> want(kWidth * kHeight);
        std::vector<bool> inside(kWidth * kHeight);
        uint64_t covered = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
        {
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                if (polygon.Covers(x + 0.5, y + 0.5, &want[y * kWidth + x]))
                {
                    inside[y * kWidth + x] = true;
                    ++covered;
                    if (c.flat >= 0)
                        want[y * kWidth + x] = triangle[size_t(c.flat)].attribute;
                }
            }
        }
        ASSERT_GT(covered, 10u);
        for (const auto& [name, width] : kWidths)
        {
            SCOPED_TRACE(name);
            SScene s;
            s.clip2 = (1u << 31) | (1u << 27) | (1u << 26);
            if (c.flat >= 0)
            {
                s.flatMask = 1;
                s.provoking = uint32_t(c.flat);
            }
            s.vertices.assign(c.vertices.begin(), c.vertices.end());
            const gpuModel::SImage image = Draw(s, width);
            ASSERT_FALSE(model.Draws().empty());
            if (c.triangles != 0)
            {
                EXPECT_EQ(model.Draws().back().triangles.size(), c.triangles);
            }
            EXPECT_EQ(model.Draws().back().pixels.covered, covered);
            uint64_t wrong = 0;
            for (uint32_t y = 0; y < kHeight; ++y)
            {
                for (uint32_t x = 0; x < kWidth; ++x)
                {
                    const std::array<uint8_t, 4>& got = image.At(x, y);
                    for (int ch = 0; ch < 4; ++ch)
                    {
                        const double expected = inside[y * kWidth + x] ? 255.0 * want[y * kWidth + x][ch] : 0x5A;
                        if (std::fabs(got[ch] - expected) > 1.0 && wrong++ < 8)
                            ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << ch << ": " << int(got[ch])
                                          << ", not " << expected;
                    }
                }
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

TEST_F(GpuModelRaster, FailsLoudlyOnWhatItDoesNotDraw)
{
    const SScene base = [] {
        SScene s;
        s.vertices = {At(4, 2), At(20, 2), At(4, 12)};
        return s;
    }();
    auto with = [&](std::function<void(SScene&)> change)
    {
        return [this, base, change]
        {
            SScene s = base;
            change(s);
            return Batch(s);
        };
    };
    const std::vector<gputest::SFaultCase> cases = {
        {"a dual-source blend factor", with([](SScene& s) { s.blend0 = (1u << 31) | (9u << 5); }),
         {"blend state 0", "blend factor 0x9 is not modelled"}},
        {"a stencil test on depth without stencil", with([](SScene& s) { s.depthStencil0 = 1u << 31; s.depthFormat = 3; }),
         {"depth buffer", "a stencil test on depth format 3, which has no stencil"}},
        {"a tiled depth buffer", with([](SScene& s) { s.depthStencil2 = 1u << 31; s.depthBufferFlags = 1u << 27; }),
         {"depth buffer", "tiling, separate stencil, hierarchical depth"}},
        {"a tiled target of partial tiles", with([](SScene& s) { s.surface3 |= 2u; }), {"is not made of whole 512-byte tiles"}},
        {"an integer target", with([](SScene& s) { s.surface0 = (1u << 29) | (0x0CAu << 18); }), {"render-target format 0xca is not modelled"}},
        {"a vertex at w 0 with no plane enabled",
         with([](SScene& s) { s.clip2 = 1u << 31; s.vertices[1].w = 0.0f; }),
         {"clipper: a vertex with w 0 is left after clipping: it has no window position"}},
        {"a point list with backface culling", with([](SScene& s) { s.topology = 0x11; }), {"topology 0x11"}},
        {"a payload overlapping the barycentrics",
         with([](SScene& s) { s.simd8Start = 3; s.dispatch = 1; }),
         {"SIMD8 dispatch start register 3 overlaps the 4-register payload"}},
        {"setup and windower attribute counts apart",
         with([](SScene& s) { s.wmAttributes = 2; }),
         {"the windower state's 2 setup attributes differ"}},
        {"a kernel reading the unwritten second attribute",
         [&]
         {
             PutPixelKernels(false, 6, 8);
             return Batch(base);
         },
         {"pixel shader: the SIMD", "does not reach its end of thread"}},
    };
    gputest::ExpectFaults(model, cases, "offset 0x");

    // A width the windower state does not enable.
    PutPixelKernels(true);
    SScene simd8 = base;
    simd8.dispatch = 1;
    model.SetPixelWidth(EPixelWidth::Simd16);
    EXPECT_THAT(gputest::RunFault(model, Batch(simd8)), HasSubstr("SIMD16 dispatch is not enabled"));
}

} // namespace

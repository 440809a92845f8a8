// Fragment programs on a quad and a vertex program transforming a mesh, drawn through the framework
// stand-in on both render cores and run by the GPU model. The expected image is computed per pixel in
// the test: the fragment program's few instructions evaluated by the program rules on the inputs GL
// interpolates, and the mesh transformed by the matrix and rasterized by GL's rules.
#include "platform/framework/DrawSession.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/GpuModel/GpuModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{

constexpr uint16_t kFloat = 0x1406, kNearest = 0x2600, kClampToEdge = 0x812F;
constexpr uint32_t kTriangles = 4, kTriangleStrip = 5;
constexpr uint32_t kWindowBytes = 1024 * 768 * 4;
constexpr int kView = 64; // the viewport: 64 x 64 at the origin

using Vec4 = std::array<double, 4>;

std::vector<uint8_t> BytesOf(const std::vector<float>& f)
{
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(f.data()),
                                reinterpret_cast<const uint8_t*>(f.data() + f.size()));
}

// A colour output clamped to [0, 1] and scaled to the 8-bit target's codes.
Vec4 Codes(const Vec4& v)
{
    Vec4 out;
    for (int c = 0; c < 4; ++c)
        out[c] = 255 * std::min(std::max(v[c], 0.0), 1.0);
    return out;
}

double Dp3(const Vec4& a, const Vec4& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

class GpuProgramDraw : public ::testing::TestWithParam<uint32_t>, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(GetParam()); }
    void TearDown() override { UnloadPlugin(); }
    uint32_t RenderCore() const { return GetParam() == ksim::kDeviceGen575 ? 7 : 8; }

    void ExpectRendered(const framework::SessionDraw& draw) const
    {
        if (RenderCore() == 8)
            EXPECT_EQ(draw.rendered, 1u) << "the plug-in drew the vertex array";
        else
            EXPECT_TRUE(draw.immediate) << "the framework drew the vertices through Begin and End";
    }
};

// The 4 x 4 texture of the modulate case: every texel's channels differ.
std::array<uint8_t, 4> Texel(uint32_t x, uint32_t y)
{
    return {uint8_t(40 + 60 * x), uint8_t(230 - 50 * y), uint8_t(20 + 15 * (x + 4 * y)), uint8_t(255 - 30 * x)};
}

// A square of 32 x 32 pixels at 8, 8 in the viewport, drawn as a strip; texture coordinate 0 runs from
// 0 to 1 across it (z 0.5, w 1) and the colour is affine in it, so that either triangulation gives
// the same inputs: at pixel centre (u, v) the program reads t = (u, v, 0.5, 1) and c(u, v).
struct SQuadCase
{
    const char* name;
    const char* program; // after the inputs and output
    bool texture;
    std::vector<Vec4> locals;
    // GL's colour at (u, v) from t, c and the texel; nothing when the pixel is killed.
    std::function<std::optional<Vec4>(const Vec4& t, const Vec4& c, const Vec4& texel)> rule;
};

Vec4 QuadColour(double u, double v)
{
    return {0.25 + 0.5 * u, 0.875 - 0.5 * v, 0.125 + 0.25 * u + 0.5 * v, 0.5 + 0.375 * u};
}

TEST_P(GpuProgramDraw, FragmentProgramsOnAQuadLeaveTheProgramsColourPerPixel)
{
    const Vec4 light = {0.5, 0.25, 1.0, 0};
    const std::vector<SQuadCase> cases = {
        {"texture modulate", "TEX.MAIN T0, I[t], texture[0], 2D\nMUL O[o], T0, I[c]", true, {},
         [](const Vec4&, const Vec4& c, const Vec4& texel) -> std::optional<Vec4> {
             return Vec4{texel[0] * c[0], texel[1] * c[1], texel[2] * c[2], texel[3] * c[3]};
         }},
        {"per-pixel diffuse lighting", "local 0\nDP3.MAIN T0, I[t], P[0]\nMUL O[o], I[c], T0", false, {light},
         [light](const Vec4& t, const Vec4& c, const Vec4&) -> std::optional<Vec4> {
             const double d = Dp3(t, light);
             return Vec4{c[0] * d, c[1] * d, c[2] * d, c[3] * d};
         }},
        {"kill where s is below 0.5 or t below 0.25",
         "literal -0.5 -0.25 0 0\nADD.MAIN T0, I[t], P[0]\nKIL T0.xyxy\nMOV O[o], I[c]", false, {},
         [](const Vec4& t, const Vec4& c, const Vec4&) -> std::optional<Vec4> {
             if (t[0] - 0.5 < 0 || t[1] - 0.25 < 0)
                 return std::nullopt;
             return c;
         }},
    };
    // Window corners of the square and their normalized device coordinates.
    const double x0 = 8, x1 = 40, y0 = 8, y1 = 40;
    const auto ndc = [](double w) { return float(w / (kView / 2) - 1); };
    const double corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}}; // (u, v) in strip order
    std::vector<float> positions, colours, coordinates;
    for (const auto& uv : corners)
    {
        positions.insert(positions.end(), {ndc(x0 + uv[0] * (x1 - x0)), ndc(y0 + uv[1] * (y1 - y0)), 0, 1});
        const Vec4 c = QuadColour(uv[0], uv[1]);
        colours.insert(colours.end(), {float(c[0]), float(c[1]), float(c[2]), float(c[3])});
        coordinates.insert(coordinates.end(), {float(uv[0]), float(uv[1]), 0.5f, 1});
    }
    for (const SQuadCase& k : cases)
    {
        SCOPED_TRACE(k.name);
        for (const auto& [widthName, width] : gputest::kPixelWidths)
        {
            SCOPED_TRACE(widthName);
            framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
            ASSERT_TRUE(gl.Ready());
            ASSERT_EQ(gl.SetProgram(framework::Stage::Vertex,
                                    gputest::Assemble("input p position\ninput c primary\ninput t texcoord 0\n"
                                                      "output o position\noutput k color\noutput u texcoord 0\n"
                                                      "MOV.MAIN O[o], I[p]\nMOV O[k], I[c]\nMOV O[u], I[t]")),
                      kGLDNoError);
            const std::string text =
                std::string("input c primary\ninput t texcoord 0\noutput o color\ntemps 1\n") + k.program;
            const int fragment = gl.AddProgram(framework::Stage::Fragment, gputest::Assemble(text.c_str()));
            ASSERT_GE(fragment, 0);
            gl.UseProgram(framework::Stage::Fragment, fragment);
            for (size_t n = 0; n < k.locals.size(); ++n)
            {
                const float v[4] = {float(k.locals[n][0]), float(k.locals[n][1]), float(k.locals[n][2]),
                                    float(k.locals[n][3])};
                gl.SetParameter(fragment, uint32_t(n), v);
            }
            if (k.texture)
            {
                ASSERT_NO_FATAL_FAILURE(
                    gputest::BindTexture2D(gl, 4, kNearest, kClampToEdge, kClampToEdge, Texel));
            }
            ASSERT_EQ(gl.SetArray(0, BytesOf(positions), kFloat, 4, 16), kGLDNoError);
            ASSERT_EQ(gl.SetArray(2, BytesOf(colours), kFloat, 4, 16), kGLDNoError);
            ASSERT_EQ(gl.SetArray(16, BytesOf(coordinates), kFloat, 4, 16), kGLDNoError);
            gputest::SetViewport(gl, 0, 0, kView, kView);
            const framework::SessionDraw draw = gl.DrawArrays(kTriangleStrip, 4);
            ExpectRendered(draw);

            const auto [target, depth] = MakeWindowObjects(kWindowBytes);
            gpuModel::CGpuModel model(RenderCore());
            gpuModel::SImage window;
            ASSERT_NO_FATAL_FAILURE(gputest::RunOnFilledWindow(model, draw, target, depth, width, window));
            uint64_t killed = 0, kept = 0;
            const uint64_t wrong = gputest::WrongChannels(
                window, kView, kView, 1.0,
                [&](int i, int j) -> std::array<double, 4>
                {
                    const double px = i + 0.5, py = j + 0.5;
                    if (px < x0 || px > x1 || py < y0 || py > y1)
                        return {0x5A, 0x5A, 0x5A, 0x5A};
                    const double u = (px - x0) / (x1 - x0), v = (py - y0) / (y1 - y0);
                    // Pixel centres lie inside texels (u and v are never a multiple of 1/4).
                    const std::array<uint8_t, 4> t8 = Texel(uint32_t(u * 4), uint32_t(v * 4));
                    const Vec4 texel = {t8[0] / 255.0, t8[1] / 255.0, t8[2] / 255.0, t8[3] / 255.0};
                    const std::optional<Vec4> out = k.rule({u, v, 0.5, 1}, QuadColour(u, v), texel);
                    ++(out ? kept : killed);
                    return out ? Codes(*out) : std::array<double, 4>{0x5A, 0x5A, 0x5A, 0x5A};
                });
            EXPECT_EQ(wrong, 0u);
            EXPECT_GT(kept, 0u);
        }
    }
}

// GL's window position of clip-space p in the viewport and its clip w.
struct SWindowVertex
{
    double x, y, w;
};

// A 3 x 3 grid of vertices in object space (two triangles a cell, each vertex its own colour) drawn
// as a triangle list with a vertex program that multiplies the position by the matrix held in local
// parameters 0 to 3 (its rows); the matrix rotates, scales, translates and gives w a slope, so the
// colours are interpolated perspective-correct. Every pixel centre lies inside at most one triangle
// and away from every edge, so coverage is exact.
TEST_P(GpuProgramDraw, AVertexProgramTransformsAMeshByTheMatrixInItsParameters)
{
    const double angle = 0.5, scale = 0.7;
    const double rows[4][4] = {
        {scale * std::cos(angle), -scale * std::sin(angle), 0, 0.05},
        {scale * std::sin(angle), scale * std::cos(angle), 0, -0.1},
        {0, 0, 0.5, 0.25},
        {0.15, -0.1, 0, 1.05},
    };
    std::vector<Vec4> grid;
    std::vector<Vec4> gridColour;
    for (int gy = 0; gy < 3; ++gy)
    {
        for (int gx = 0; gx < 3; ++gx)
        {
            grid.push_back({-0.9 + 0.9 * gx + 0.03 * gy, -0.85 + 0.85 * gy - 0.02 * gx, 0.1 * gx - 0.05 * gy, 1});
            const int n = 3 * gy + gx;
            gridColour.push_back({(n % 3) / 2.0, ((n * 5) % 9) / 8.0, ((n * 7) % 4) / 3.0, 1.0 - n / 16.0});
        }
    }
    std::vector<std::array<int, 3>> triangles;
    for (int gy = 0; gy < 2; ++gy)
    {
        for (int gx = 0; gx < 2; ++gx)
        {
            const int a = 3 * gy + gx, b = a + 1, c = a + 3, d = a + 4;
            triangles.push_back({a, b, d});
            triangles.push_back({a, d, c});
        }
    }
    std::vector<float> positions, colours;
    for (const auto& t : triangles)
    {
        for (int v : t)
        {
            for (int c = 0; c < 4; ++c)
            {
                positions.push_back(float(grid[v][c]));
                colours.push_back(float(gridColour[v][c]));
            }
        }
    }
    // GL's transform of the float inputs, the perspective division and the viewport transform.
    std::vector<SWindowVertex> window;
    for (int v = 0; v < 9; ++v)
    {
        double clip[4];
        for (int r = 0; r < 4; ++r)
        {
            clip[r] = 0;
            for (int c = 0; c < 4; ++c)
                clip[r] += double(float(rows[r][c])) * double(float(grid[v][c]));
        }
        ASSERT_GT(clip[3], 0.5);
        for (int r = 0; r < 3; ++r)
            ASSERT_LT(std::fabs(clip[r] / clip[3]), 0.98) << "inside the view volume";
        window.push_back({(clip[0] / clip[3] + 1) * kView / 2, (clip[1] / clip[3] + 1) * kView / 2, clip[3]});
    }
    // Per pixel: the triangle containing the centre and its perspective-correct colour.
    std::vector<std::array<double, 4>> want(size_t(kView) * kView, {0x5A, 0x5A, 0x5A, 0x5A});
    uint64_t covered = 0;
    for (int j = 0; j < kView; ++j)
    {
        for (int i = 0; i < kView; ++i)
        {
            const double px = i + 0.5, py = j + 0.5;
            for (const auto& t : triangles)
            {
                const SWindowVertex& a = window[t[0]];
                const SWindowVertex& b = window[t[1]];
                const SWindowVertex& c = window[t[2]];
                const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
                const double l0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
                const double l1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
                const double l2 = 1 - l0 - l1;
                const double nearest = std::min({std::fabs(l0), std::fabs(l1), std::fabs(l2)}) * std::fabs(area);
                ASSERT_GT(nearest, 1e-3) << "pixel " << i << ", " << j << " lies on an edge";
                if (l0 < 0 || l1 < 0 || l2 < 0)
                    continue;
                ++covered;
                const double q0 = l0 / a.w, q1 = l1 / b.w, q2 = l2 / c.w, sum = q0 + q1 + q2;
                Vec4 colour;
                for (int ch = 0; ch < 4; ++ch)
                    colour[ch] = (q0 * gridColour[t[0]][ch] + q1 * gridColour[t[1]][ch] + q2 * gridColour[t[2]][ch]) /
                                 sum;
                want[size_t(j) * kView + i] = Codes(colour);
            }
        }
    }
    ASSERT_GT(covered, 800u);

    for (const auto& [widthName, width] : gputest::kPixelWidths)
    {
        SCOPED_TRACE(widthName);
        framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
        ASSERT_TRUE(gl.Ready());
        const int vertex = gl.AddProgram(
            framework::Stage::Vertex,
            gputest::Assemble("input p position\ninput c primary\noutput o position\noutput k color\n"
                              "local 0\nlocal 1\nlocal 2\nlocal 3\n"
                              "DP4.MAIN O[o].x, P[0], I[p]\nDP4 O[o].y, P[1], I[p]\nDP4 O[o].z, P[2], I[p]\n"
                              "DP4 O[o].w, P[3], I[p]\nMOV O[k], I[c]"));
        ASSERT_GE(vertex, 0);
        gl.UseProgram(framework::Stage::Vertex, vertex);
        for (uint32_t r = 0; r < 4; ++r)
        {
            const float v[4] = {float(rows[r][0]), float(rows[r][1]), float(rows[r][2]), float(rows[r][3])};
            gl.SetParameter(vertex, r, v);
        }
        ASSERT_EQ(gl.SetProgram(framework::Stage::Fragment,
                                gputest::Assemble("input c primary\noutput o color\nMOV.MAIN O[o], I[c]")),
                  kGLDNoError);
        ASSERT_EQ(gl.SetArray(0, BytesOf(positions), kFloat, 4, 16), kGLDNoError);
        ASSERT_EQ(gl.SetArray(2, BytesOf(colours), kFloat, 4, 16), kGLDNoError);
        gputest::SetViewport(gl, 0, 0, kView, kView);
        const framework::SessionDraw draw = gl.DrawArrays(kTriangles, uint32_t(3 * triangles.size()));
        ExpectRendered(draw);

        const auto [target, depth] = MakeWindowObjects(kWindowBytes);
        gpuModel::CGpuModel model(RenderCore());
        gpuModel::SImage image;
        ASSERT_NO_FATAL_FAILURE(gputest::RunOnFilledWindow(model, draw, target, depth, width, image));
        const uint64_t wrong = gputest::WrongChannels(image, kView, kView, 1.0,
                                                      [&](int i, int j) { return want[size_t(j) * kView + i]; });
        EXPECT_EQ(wrong, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, GpuProgramDraw, ::testing::Values(ksim::kDeviceGen575, ksim::kDeviceGen6),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return std::string(info.param == ksim::kDeviceGen575 ? "Core7" : "Core8"); });

} // namespace

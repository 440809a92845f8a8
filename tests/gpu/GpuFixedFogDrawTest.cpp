// GL's fixed-function fog drawn through the framework stand-in on both render cores and run by the GPU
// model. With no fragment program current the plug-in runs the framework's fixed-function fragment
// program (here the one the framework makes for fog on and no texture: the primary colour under the
// fog option of glFog's mode), and the framework's vertex program of the fixed-function transform,
// which writes the fog coordinate from the fog coordinate source: the eye distance, approximated by
// |z_eye| as GL allows, or the GL_FOG_COORDINATE attribute. The fog colour, density, start and end are
// glFog's, from the GL state record. Each covered pixel takes f C + (1 - f) Cf, f clamped to [0, 1];
// alpha is not fogged.
#include "platform/framework/DrawSession.h"
#include "platform/framework/ProgramState.h"
#include "tests/gpu/GlFog.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/GpuModel/GpuModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

using gputest::EFog;
using gputest::FogFactor;
using gputest::SFog;

constexpr uint16_t kFloat = 0x1406;
constexpr uint32_t kWindowBytes = 1024 * 768 * 4;
constexpr uint32_t kFogCoordinate = 5; // the framework's attribute of GL_FOG_COORDINATE

class GpuFixedFogDraw : public ::testing::TestWithParam<uint32_t>, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(GetParam()); }
    void TearDown() override { UnloadPlugin(); }
};

// The framework's vertex program of the fixed-function transform: the position by the
// model-view-projection rows, the primary colour, and the fog coordinate of the source.
std::string FixedVertexProgram(bool eyeDistance)
{
    std::string t = "input p position\ninput c primary\ninput g fog\noutput o position\noutput k color\n"
                    "output f fog\ntemps 1\nmatrix 0 0\nmatrix 0 1\nmatrix 0 2\nmatrix 0 3\nmatrix 3 2\n"
                    "DP4.MAIN O[o].x, P[0], I[p]\nDP4 O[o].y, P[1], I[p]\nDP4 O[o].z, P[2], I[p]\n"
                    "DP4 O[o].w, P[3], I[p]\nMOV O[k], I[c]\n";
    if (eyeDistance)
        t += "DP4 T0, P[4], I[p]\nMOV O[f], |T0|\n";
    else
        t += "MOV O[f], I[g].xxxx\n";
    return t;
}

// A triangle in a 64 x 48 viewport at 8, 4 under an orthographic projection (w stays 1) and a
// model-view that scales and moves z, so that z_eye runs from -0.25 to -2.75 across it; its fog
// coordinate attribute runs from 0 to 2.5. Every glFog mode, from either source, on a flat colour.
// The plug-in interpolates the coordinate per vertex and takes f per pixel: with w = 1 the window-space
// interpolation is GL's, and |z_eye| is linear over the triangle (z_eye keeps its sign), so the
// expected colour is GL's per-pixel fog to one unit.
TEST_P(GpuFixedFogDraw, EachFogModeFromEitherSourceBlendsByGlsFactor)
{
    static const SFog modes[] = {
        {"linear from 0.5 to 2.25", EFog::Linear, 1, 0.5f, 2.25f},
        {"exp of density 0.75", EFog::Exp, 0.75f, 0, 1},
        {"exp2 of density 0.6", EFog::Exp2, 0.6f, 0, 1},
    };
    static const char* const options[] = {"option ARB_fog_linear\n", "option ARB_fog_exp\n", "option ARB_fog_exp2\n"};
    const float positions[12] = {-0.75f, -0.75f, 1, 1, 0.875f, -0.5f, -1, 1, -0.25f, 0.875f, 0.2f, 1};
    const float fogCoordinates[3] = {0, 2.5f, 1.0f};
    const float colour[4] = {0.875f, 0.25f, 0.125f, 0.75f};
    const float colours[12] = {colour[0], colour[1], colour[2], colour[3], colour[0], colour[1],
                               colour[2], colour[3], colour[0], colour[1], colour[2], colour[3]};
    const float fogColour[4] = {0.125f, 0.5f, 1.0f, 0.25f};
    // Column-major: the model-view scales z by 1.25 and moves it by -1.5; the projection is GL's
    // glOrtho(-1, 1, -1, 1, 0, 3).
    const float modelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.25f, 0, 0, 0, -1.5f, 1};
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2.0f / 3, 0, 0, 0, -1, 1};
    const auto bytesOf = [](const float* f, size_t n)
    { return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(f), reinterpret_cast<const uint8_t*>(f + n)); };

    double x[3], y[3], eye[3];
    for (int v = 0; v < 3; ++v)
    {
        const float* p = positions + 4 * v;
        double e[4], c[4];
        for (int r = 0; r < 4; ++r)
            e[r] = modelView[r] * p[0] + modelView[4 + r] * p[1] + modelView[8 + r] * p[2] + modelView[12 + r] * p[3];
        for (int r = 0; r < 4; ++r)
            c[r] = projection[r] * e[0] + projection[4 + r] * e[1] + projection[8 + r] * e[2] + projection[12 + r] * e[3];
        x[v] = (c[0] / c[3] + 1) * 32 + 8;
        y[v] = (c[1] / c[3] + 1) * 24 + 4;
        eye[v] = std::fabs(e[2]);
    }
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    for (const auto& [widthName, width] : gputest::kPixelWidths)
    for (const bool eyeDistance : {true, false})
    for (const SFog& k : modes)
    {
        SCOPED_TRACE(widthName);
        SCOPED_TRACE(eyeDistance ? "eye distance" : "fog coordinate");
        SCOPED_TRACE(k.name);
        framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
        ASSERT_TRUE(gl.Ready());
        framework::ProgramState state(gl.Records());
        state.MatrixMode(framework::ProgramState::Matrix::Projection);
        state.LoadMatrix(projection);
        state.MatrixMode(framework::ProgramState::Matrix::ModelView);
        state.LoadMatrix(modelView);
        state.Fog(fogColour, k.density, k.start, k.end);
        gl.MarkChanged(0, 1u << 13);
        ASSERT_EQ(gl.SetProgram(framework::Stage::Vertex, gputest::Assemble(FixedVertexProgram(eyeDistance).c_str())),
                  kGLDNoError);
        const std::string fixedFragment = std::string(options[int(k.mode)]) +
                                          "input c primary\noutput o color\nMOV.MAIN O[o], I[c]";
        const int fixed = gl.AddProgram(framework::Stage::Fragment, gputest::Assemble(fixedFragment.c_str()));
        ASSERT_GE(fixed, 0);
        gl.UseFixedFragmentProgram(fixed);
        ASSERT_EQ(gl.CurrentProgram(framework::Stage::Fragment), -1) << "no fragment program is current";
        ASSERT_EQ(gl.SetArray(0, bytesOf(positions, 12), kFloat, 4, 16), kGLDNoError);
        ASSERT_EQ(gl.SetArray(2, bytesOf(colours, 12), kFloat, 4, 16), kGLDNoError);
        ASSERT_EQ(gl.SetArray(kFogCoordinate, bytesOf(fogCoordinates, 3), kFloat, 1, 4), kGLDNoError);
        gputest::SetViewport(gl, 8, 4, 64, 48);
        const framework::SessionDraw draw = gl.Draw();
        if (GetParam() == ksim::kDeviceGen6)
            ASSERT_EQ(draw.rendered, 1u) << "the plug-in drew the vertex array";
        else
            ASSERT_TRUE(draw.immediate) << "the framework drew the vertices through Begin and End";

        const auto [target, depth] = MakeWindowObjects(kWindowBytes);
        gpuModel::CGpuModel model(GetParam() == ksim::kDeviceGen575 ? 7 : 8);
        gpuModel::SImage window;
        ASSERT_NO_FATAL_FAILURE(gputest::RunOnFilledWindow(model, draw, target, depth, width, window));
        const double* source = eyeDistance ? eye : nullptr;
        const double attribute[3] = {fogCoordinates[0], fogCoordinates[1], fogCoordinates[2]};
        if (!source)
            source = attribute;
        std::vector<std::array<double, 4>> want(80 * 60, {0x5A, 0x5A, 0x5A, 0x5A});
        uint64_t covered = 0, clamped = 0, between = 0;
        for (int j = 0; j < 60; ++j)
        {
            for (int i = 0; i < 80; ++i)
            {
                const double px = i + 0.5, py = j + 0.5;
                double l[3];
                bool inside = true;
                for (int e = 0; e < 3; ++e)
                {
                    const int a = (e + 1) % 3, b = (e + 2) % 3;
                    l[e] = ((x[a] - px) * (y[b] - py) - (y[a] - py) * (x[b] - px)) / area;
                    inside = inside && l[e] > 0;
                }
                if (!inside)
                    continue;
                ++covered;
                const double f = FogFactor(k, l[0] * source[0] + l[1] * source[1] + l[2] * source[2]);
                clamped += f == 0 || f == 1 ? 1 : 0;
                between += f > 0.05 && f < 0.95 ? 1 : 0;
                std::array<double, 4>& w = want[j * 80 + i];
                for (int ch = 0; ch < 3; ++ch)
                    w[ch] = 255 * (f * colour[ch] + (1 - f) * fogColour[ch]);
                w[3] = 255 * colour[3];
            }
        }
        ASSERT_GT(covered, 600u);
        ASSERT_GT(between, 300u) << "the fog factor varies across the triangle";
        if (k.mode == EFog::Linear)
        {
            ASSERT_GT(clamped, 50u) << "the linear factor is clamped at both ends";
        }
        const uint64_t wrong =
            gputest::WrongChannels(window, 80, 60, 1.0, [&](int i, int j) { return want[j * 80 + i]; });
        EXPECT_EQ(wrong, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, GpuFixedFogDraw, ::testing::Values(ksim::kDeviceGen575, ksim::kDeviceGen6),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return std::string(info.param == ksim::kDeviceGen575 ? "Core7" : "Core8"); });

} // namespace

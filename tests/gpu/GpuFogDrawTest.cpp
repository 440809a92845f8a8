// Fog of a fragment program's fog option, drawn through the framework stand-in on both render cores and
// run by the GPU model: each covered pixel takes GL's fogged colour, f C + (1 - f) Cf with f from the
// interpolated fog coordinate by the fog mode, clamped to [0, 1]; alpha is not fogged.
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
using SFogCase = gputest::SFog;

// Checks fogged drawing end to end by comparing the modelled window with an image computed on the
// CPU. For each pixel width and fog mode the test opens a fresh session, writes the fog state,
// sets the programs and arrays, and draws. The resulting draw then runs on a GPU model writing
// into a prefilled window. The expected image is built per pixel centre from barycentric weights,
// and counts of covered and partly fogged pixels keep the comparison from passing on a trivial
// picture.
constexpr uint16_t kFloat = 0x1406;
constexpr uint32_t kWindowBytes = 1024 * 768 * 4;

// The parameter is the device the plug-in is loaded for; it also decides which draw path is
// expected and which render core the model runs.
class GpuFogDraw : public ::testing::TestWithParam<uint32_t>, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(GetParam()); }
    void TearDown() override { UnloadPlugin(); }
};

// A triangle in a 64 x 48 viewport at 8, 4 whose fog coordinates (texture coordinate 0's s, passed to
// the fog output by the vertex program) run from 0 to 2.5 across it, with a flat colour and the fog
// colour of a different alpha.
TEST_P(GpuFogDraw, EachFogModeBlendsTheFogColourByGlsFactor)
{
    static const SFogCase cases[] = {
        {"linear from 0.25 to 1.75", EFog::Linear, 1, 0.25f, 1.75f},
        {"exp of density 0.75", EFog::Exp, 0.75f, 0, 1},
        {"exp2 of density 0.6", EFog::Exp2, 0.6f, 0, 1},
    };
    // Indexed by the integer value of the case's mode, so the order here must follow that of EFog.
    static const char* const options[] = {"option ARB_fog_linear\n", "option ARB_fog_exp\n", "option ARB_fog_exp2\n"};
    // Every w is 1, so there is no perspective and the fog coordinate varies linearly in window
    // space, as the expected image assumes.
    const float positions[12] = {-0.75f, -0.75f, 0, 1, 0.875f, -0.5f, 0, 1, -0.25f, 0.875f, 0, 1};
    // Four components per vertex with s first, so the s values sit at indices 0, 4 and 8.
    const float fogs[12] = {0, 0, 0, 1, 2.5f, 0, 0, 1, 1.0f, 0, 0, 1};
    const float colour[4] = {0.875f, 0.25f, 0.125f, 0.75f};
    const float colours[12] = {colour[0], colour[1], colour[2], colour[3], colour[0], colour[1],
                               colour[2], colour[3], colour[0], colour[1], colour[2], colour[3]};
    const float fogColour[4] = {0.125f, 0.5f, 1.0f, 0.25f};
    const auto bytesOf = [](const float* f, size_t n)
    { return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(f), reinterpret_cast<const uint8_t*>(f + n)); };

    double x[3], y[3];
    for (int v = 0; v < 3; ++v)
    {
        // Clip to window coordinates: half the viewport's size plus its origin. Vertex 0 lands at
        // (0.25 * 32 + 8, 0.25 * 24 + 4) = (16, 10), the others at (68, 16) and (32, 49).
        x[v] = (positions[4 * v] + 1) * 32 + 8;
        y[v] = (positions[4 * v + 1] + 1) * 24 + 4;
    }
    // Twice the signed area: 52 * 39 - 6 * 16 = 1932, so about 966 pixels are covered.
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    for (const auto& [widthName, width] : gputest::kPixelWidths)
    for (const SFogCase& k : cases)
    {
        SCOPED_TRACE(widthName);
        SCOPED_TRACE(k.name);
        framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
        ASSERT_TRUE(gl.Ready());
        framework::ProgramState state(gl.Records());
        state.Fog(fogColour, k.density, k.start, k.end);
        gl.MarkChanged(0, 1u << 13);
        // The program itself only copies the primary colour; any blend towards the fog colour
        // comes from the option line in front.
        const std::string fragment = std::string(options[int(k.mode)]) +
                                     "input c primary\noutput o color\nMOV.MAIN O[o], I[c]";
        ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(
            gl,
            "input p position\ninput c primary\ninput t texcoord 0\noutput o position\noutput k color\n"
            "output f fog\nMOV.MAIN O[o], I[p]\nMOV O[k], I[c]\nMOV O[f], I[t].xxxx",
            fragment.c_str()));
        ASSERT_EQ(gl.SetArray(0, bytesOf(positions, 12), kFloat, 4, 16), kGLDNoError);
        ASSERT_EQ(gl.SetArray(2, bytesOf(colours, 12), kFloat, 4, 16), kGLDNoError);
        ASSERT_EQ(gl.SetArray(16, bytesOf(fogs, 12), kFloat, 4, 16), kGLDNoError);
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
        // Pixels outside the triangle must keep the fill value 0x5A. The 80 x 60 region reaches
        // past the viewport's far corner at (72, 52), so stray writes just beyond it are caught
        // too.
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
                    // Weight of vertex e, from the sub-triangle opposite it. Dividing by the
                    // signed area makes all three positive inside for either winding. No pixel
                    // centre lies on an edge of this triangle, so no fill rule is needed.
                    l[e] = ((x[a] - px) * (y[b] - py) - (y[a] - py) * (x[b] - px)) / area;
                    inside = inside && l[e] > 0;
                }
                if (!inside)
                    continue;
                ++covered;
                const double c = l[0] * fogs[0] + l[1] * fogs[4] + l[2] * fogs[8];
                const double f = FogFactor(k, c);
                clamped += f == 0 || f == 1 ? 1 : 0;
                between += f > 0.05 && f < 0.95 ? 1 : 0;
                std::array<double, 4>& w = want[j * 80 + i];
                // With f = 0.5 red is 255 * (0.5 * 0.875 + 0.5 * 0.125) = 127.5, while alpha stays
                // 191.25 whatever f is.
                for (int ch = 0; ch < 3; ++ch)
                    w[ch] = 255 * (f * colour[ch] + (1 - f) * fogColour[ch]);
                w[3] = 255 * colour[3];
            }
        }
        ASSERT_GT(covered, 600u);
        ASSERT_GT(between, 300u) << "the fog factor varies across the triangle";
        // Only the linear mode can clamp here: the exponential factors reach 1 only at coordinate
        // 0, which no interior pixel has, and never reach 0.
        if (k.mode == EFog::Linear)
        {
            ASSERT_GT(clamped, 50u) << "the linear factor is clamped at both ends";
        }
        const uint64_t wrong =
            gputest::WrongChannels(window, 80, 60, 1.0, [&](int i, int j) { return want[j * 80 + i]; });
        EXPECT_EQ(wrong, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, GpuFogDraw, ::testing::Values(ksim::kDeviceGen575, ksim::kDeviceGen6),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return std::string(info.param == ksim::kDeviceGen575 ? "Core7" : "Core8"); });

} // namespace

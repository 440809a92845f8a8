// A draw of the plug-in on render core 8 through the framework stand-in whose fragment program kills
// pixels, run by the GPU model: the window keeps the pixels GL discards.
#include "platform/framework/DrawSession.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/RenderTarget.h"

#include <gtest/gtest.h>

#include <string.h>

#include <cmath>

namespace
{

using gputest::Assemble;

constexpr uint16_t kFloat = 0x1406;
constexpr uint32_t kWindowBytes = 1024 * 768 * 4;

class GpuKillDraw : public ::testing::Test, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(ksim::kDeviceGen6); }
    void TearDown() override { UnloadPlugin(); }
};

// A triangle in normalized device coordinates whose vertex colours have red 0, 1 and 0.75, drawn in a
// 64 x 48 viewport at 8, 4 with a fragment program that kills where red less 0.5 is negative and
// writes the colour: by GL's rules a covered pixel keeps its value where the interpolated red is below
// 0.5, and takes the colour elsewhere.
TEST_F(GpuKillDraw, AFragmentProgramsKillLeavesTheDiscardedPixels)
{
    framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(gl.Ready());
    ASSERT_NO_FATAL_FAILURE(
        gputest::SetPrograms(gl, gputest::kPassPositionAndColour,
                             "input c primary\noutput o color\ntemps 1\nliteral -0.5 0 0 0\n"
                             "ADD.MAIN T0, I[c], P[0]\nKIL T0.xxxx\nMOV O[o], I[c]"));
    const float positions[12] = {-0.75f, -0.25f, 0, 1, 0.5f, -0.5f, 0.25f, 1, 0.125f, 0.875f, 0.5f, 1};
    const float colours[12] = {0, 0.25f, 0, 1, 1, 0.25f, 0, 1, 0.75f, 0.25f, 0, 1};
    const auto bytesOf = [](const float* f, size_t n)
    { return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(f), reinterpret_cast<const uint8_t*>(f + n)); };
    ASSERT_EQ(gl.SetArray(0, bytesOf(positions, 12), kFloat, 4, 16), kGLDNoError);
    ASSERT_EQ(gl.SetArray(2, bytesOf(colours, 12), kFloat, 4, 16), kGLDNoError);
    gputest::SetViewport(gl, 8, 4, 64, 48);
    const framework::SessionDraw draw = gl.Draw();
    ASSERT_EQ(draw.rendered, 1u);

    double x[3], y[3];
    for (int v = 0; v < 3; ++v)
    {
        x[v] = (positions[4 * v] + 1) * 32 + 8;
        y[v] = (positions[4 * v + 1] + 1) * 24 + 4;
    }
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    const auto [target, depth] = MakeWindowObjects(kWindowBytes);
    gpuModel::CGpuModel model;
    gputest::SWindowImage window;
    ASSERT_NO_FATAL_FAILURE(gputest::RunOnWindow(model, draw, target, depth, kWindowBytes, &window));
    uint64_t kept = 0, killed = 0;
    std::vector<std::array<double, 4>> want(80 * 60, {0x5A, 0x5A, 0x5A, 0x5A});
    for (int j = 0; j < 60; ++j)
    {
        for (int i = 0; i < 80; ++i)
        {
            const double px = i + 0.5, py = j + 0.5;
            double l[3];
            bool inside = true;
            for (int k = 0; k < 3; ++k)
            {
                const int a = (k + 1) % 3, b = (k + 2) % 3;
                l[k] = ((x[a] - px) * (y[b] - py) - (y[a] - py) * (x[b] - px)) / area;
                inside = inside && l[k] > 0;
            }
            if (inside)
            {
                const double red = l[1] + 0.75 * l[2];
                ASSERT_GT(std::fabs(red - 0.5), 1e-4) << "pixel " << i << ", " << j << " too near the kill threshold";
                if (red < 0.5)
                {
                    ++killed;
                }
                else
                {
                    ++kept;
                    want[j * 80 + i] = {255 * red, 255 * 0.25, 0, 255};
                }
            }
        }
    }
    const uint64_t wrong =
        gputest::WrongChannels(window.image, 80, 60, 1.0, [&](int i, int j) { return want[j * 80 + i]; });
    EXPECT_GT(kept, 200u);
    EXPECT_GT(killed, 200u);
    EXPECT_EQ(wrong, 0u);
    ASSERT_EQ(model.Draws().size(), 1u);
    EXPECT_EQ(model.Draws()[0].pixels.written, kept);
}

} // namespace

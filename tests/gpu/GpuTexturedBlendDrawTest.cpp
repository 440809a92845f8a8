// A textured quad blended (source alpha, one minus source alpha) over a cleared colour, drawn through
// the plug-in on render cores 7 and 8 and run by the GPU model: every covered pixel holds GL's blend of
// the texel over the clear colour, every other pixel the clear colour.
#include "platform/framework/DrawSession.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/GpuModel/GpuModel.h"

#include <gtest/gtest.h>

#include <string.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using gputest::Assemble;

constexpr uint16_t kFloat = 0x1406;
constexpr uint32_t kWidth = 1024, kHeight = 768, kWindowBytes = kWidth * kHeight * 4;
constexpr uint32_t kClearColour = 0x4000, kTriangleStrip = 5, kNoIndices = 0x14FF;
constexpr uint16_t kSrcAlpha = 0x302, kOneMinusSrcAlpha = 0x303, kFuncAdd = 0x8006;
constexpr uint16_t kNearest = 0x2600, kClampToEdge = 0x812F;
// The quad lies strictly inside this viewport, which spans x 8 to 71 and y 4 to 51, so a border of
// pixels holding only the clear colour surrounds it and is checked too.
constexpr int32_t kViewX = 8, kViewY = 4, kViewW = 64, kViewH = 48;
// The quad in window coordinates (pixel edges, so that coverage is plain).
constexpr int32_t kX0 = 20, kX1 = 52, kY0 = 10, kY1 = 38;
// The texel (every texel of the 2 x 2 texture) and the clear colour, as bytes; 8-bit exact values.
constexpr std::array<uint8_t, 4> kTexel = {0, 255, 0, 200}, kClear = {51, 102, 153, 204};

// Runs once per device; the parameter picks both the plug-in's device and, through RenderCore, the
// model that executes its buffers, so the two have to agree.
class GpuTexturedBlendDraw : public ::testing::TestWithParam<uint32_t>, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(GetParam()); }
    void TearDown() override { UnloadPlugin(); }
    uint32_t RenderCore() const { return GetParam() == ksim::kDeviceGen575 ? 7 : 8; }
};

TEST_P(GpuTexturedBlendDraw, TheTexelBlendsOverTheClearColourByItsAlpha)
{
    framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(gl.Ready());
    ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(
        gl,
        "input p position\ninput t texcoord 0\noutput o position\n"
        "output u texcoord 0\nMOV.MAIN O[o], I[p]\nMOV O[u], I[t]",
        "input t texcoord 0\noutput o color\nTEX.MAIN O[o], I[t], texture[0], 2D"));
    ASSERT_NO_FATAL_FAILURE(gputest::BindTexture2D(gl, 2, kNearest, kClampToEdge, kClampToEdge,
                                                   [](uint32_t, uint32_t) { return kTexel; }));
    // Inverse of the viewport transform, so that the quad's corners land on whole window
    // coordinates: x = 20 gives (20 - 8) / 32 - 1 = -0.625, and y = 10 gives (10 - 4) / 24 - 1 =
    // -0.75.
    const auto ndcX = [](double x) { return float((x - kViewX) / (kViewW / 2.0) - 1); };
    const auto ndcY = [](double y) { return float((y - kViewY) / (kViewH / 2.0) - 1); };
    // Strip order: the second and third vertices form the diagonal both triangles share. A pixel
    // blended twice along it would miss the expected value.
    const float positions[16] = {ndcX(kX0), ndcY(kY0), 0, 1, ndcX(kX1), ndcY(kY0), 0, 1,
                                 ndcX(kX0), ndcY(kY1), 0, 1, ndcX(kX1), ndcY(kY1), 0, 1};
    // The coordinates vary over the quad, but every texel is the same, so the expected colour does
    // not depend on which one is sampled.
    const float coordinates[16] = {0.1f, 0.2f, 0, 1, 0.9f, 0.2f, 0, 1, 0.1f, 0.8f, 0, 1, 0.9f, 0.8f, 0, 1};
    std::vector<uint8_t> p(sizeof positions), t(sizeof coordinates);
    memcpy(p.data(), positions, sizeof positions);
    memcpy(t.data(), coordinates, sizeof coordinates);
    ASSERT_EQ(gl.SetArray(0, p, kFloat, 4, 16), kGLDNoError);
    ASSERT_EQ(gl.SetArray(16, t, kFloat, 4, 16), kGLDNoError);
    gputest::SetViewport(gl, kViewX, kViewY, kViewW, kViewH);

    uint8_t* state = reinterpret_cast<uint8_t*>(gl.Records().valueA.data());
    // The same pair of factors is given twice, so alpha is blended by the same formula as the
    // colour components.
    const uint16_t factors[4] = {kSrcAlpha, kOneMinusSrcAlpha, kSrcAlpha, kOneMinusSrcAlpha};
    const uint16_t equations[2] = {kFuncAdd, kFuncAdd};
    memcpy(state + kGLDStateBlendFactors, factors, sizeof factors);
    memcpy(state + kGLDStateBlendEquations, equations, sizeof equations);
    state[kGLDStateBlendEnables] = 1;
    // The blend state above was written straight into the record, so the change is reported
    // separately, before the update that precedes the draw.
    gl.MarkChanged(0, 1u << 1);

    // Empties the record of submissions, so that the buffers read after the flush start with this
    // clear and draw.
    ksim::ClearSubmittedBuffers();
    const float clear[4] = {kClear[0] / 255.0f, kClear[1] / 255.0f, kClear[2] / 255.0f, kClear[3] / 255.0f};
    memcpy(state + kGLDStateClearColor, clear, sizeof clear);
    uint32_t answer = 0;
    ASSERT_TRUE(gl.Clear(kClearColour, &answer));
    ASSERT_EQ(answer, 1u);
    ASSERT_TRUE(gl.Update());
    const framework::SessionDraw drawn = gl.Render(kTriangleStrip, 0, 4, kNoIndices, 0, 0);
    if (RenderCore() == 8)
        ASSERT_EQ(drawn.rendered, 1u);
    else
        ASSERT_EQ(drawn.written, 4u); // the framework writes the vertices into Begin's room
    // The buffers are collected only after the flush, so that they include the commands of both
    // the clear and the quad.
    ASSERT_TRUE(gl.Flush());
    const std::vector<ksim::SubmittedBuffer> buffers = ksim::SubmittedBuffers();
    ASSERT_FALSE(buffers.empty());

    // GL: C = Cs * As + Cd * (1 - As), each component, with As the texel's alpha.
    std::array<double, 4> blended;
    // With alpha 200 / 255, the components come to 11, 222, 33 and about 200.9: green, for
    // example, is 255 * 200 / 255 + 102 * 55 / 255 = 200 + 22.
    const double as = kTexel[3] / 255.0;
    for (int c = 0; c < 4; ++c)
        blended[c] = 255.0 * (kTexel[c] / 255.0 * as + kClear[c] / 255.0 * (1 - as));

    const auto [colour, depth] = MakeWindowObjects(kWindowBytes);
    // The same buffers run once per pixel width, each time on a new model with a refilled window,
    // so no result carries over from the first run.
    for (gpuModel::EPixelWidth width : {gpuModel::EPixelWidth::Simd8, gpuModel::EPixelWidth::Simd16})
    {
        SCOPED_TRACE(width == gpuModel::EPixelWidth::Simd8 ? "SIMD8" : "SIMD16");
        gpuModel::CGpuModel model(RenderCore());
        model.SetPixelWidth(width);
        gputest::GiveWindows(model, buffers, colour, depth);
        // The fill byte, 90, matches no component of the clear colour or of the blend, so a pixel
        // that nothing wrote fails either check.
        gputest::FillWindow(model, colour, depth, kWindowBytes, 0x5A);
        ASSERT_NO_THROW(model.Run(buffers));
        const uint8_t* c = model.Memory().Bytes(colour.gpu, kWindowBytes, "colour buffer");
        uint64_t wrong = 0, covered = 0;
        for (int32_t y = kViewY; y < kViewY + kViewH; ++y)
            for (int32_t x = kViewX; x < kViewX + kViewW; ++x)
            {
                // Half-open bounds: pixel x has its centre at x + 0.5, so columns 20 to 51 are
                // inside and column 52 is not.
                const bool inside = x >= kX0 && x < kX1 && y >= kY0 && y < kY1;
                covered += inside;
                // GL counts rows from the bottom and the buffer stores the top row first: y = 4 is
                // row 763.
                const size_t at = 4 * (size_t(kHeight - 1 - uint32_t(y)) * kWidth + uint32_t(x));
                const int got[4] = {c[at + 2], c[at + 1], c[at], c[at + 3]}; // B8G8R8A8 in memory
                bool ok = true;
                // Blended components may be off by one for rounding; the clear colour must match
                // exactly.
                for (int k = 0; k < 4; ++k)
                    ok = ok && (inside ? std::fabs(got[k] - blended[k]) <= 1.0 : got[k] == kClear[k]);
                // Reports the first eight bad pixels in detail, while the count goes on for the
                // final check.
                if (!ok && wrong++ < 8)
                    ADD_FAILURE() << "GL pixel " << x << ", " << y << ": " << got[0] << " " << got[1] << " "
                                  << got[2] << " " << got[3] << (inside ? ", not GL's blend " : ", not the clear ")
                                  << (inside ? blended[0] : kClear[0]) << " " << (inside ? blended[1] : kClear[1])
                                  << " " << (inside ? blended[2] : kClear[2]) << " "
                                  << (inside ? blended[3] : kClear[3]);
            }
        // Counted from the bounds, not the image: 32 * 28 = 896 shows that the loop visited the
        // whole quad.
        EXPECT_EQ(covered, uint64_t(kX1 - kX0) * uint64_t(kY1 - kY0));
        EXPECT_EQ(wrong, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, GpuTexturedBlendDraw, ::testing::Values(ksim::kDeviceGen575, ksim::kDeviceGen6),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return info.param == ksim::kDeviceGen575 ? "Core7" : "Core8"; });

} // namespace

// Occlusion counts and clears. On hand-made batches, the GPU model's depth count adds the pixels that
// pass the depth test only in draws whose windower state enables statistics, with or without a
// pixel-shader thread. Through the framework stand-in on render cores 8 and 7, a samples-passed query begun
// before colour, depth and scissored clears and ended after a draw counts the draw's pixels alone: GL's
// clears produce no fragments.
#include "platform/framework/DrawSession.h"
#include "tests/gpu/GlClip.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tests/gpu/RasterScene.h"
#include "tools/GpuModel/GpuModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <cmath>
#include <string>

namespace
{

using namespace gpuraster;

// One triangle at depth 0.5 over a depth buffer of 1.0 with the depth test less and writing: each
// pixel whose centre it covers passes (GL's rule) and takes depth 0.5. The depth count adds those
// pixels when the windower's statistics enable is set, whether a pixel-shader thread runs or the
// draw only tests and writes depth, and adds nothing when it is clear; the depth is written either way.
TEST_F(GpuModelRaster, TheDepthCountAddsPassedPixelsOnlyWithTheWindowersStatisticsEnable)
{
    const SVertex corners[3] = {At(1, 1), At(27, 3.5f), At(6.25f, 15)};
    struct SCase
    {
        const char* name;
        bool statistics, dispatch;
    };
    const SCase cases[] = {
        {"statistics, shaded", true, true},
        {"statistics, depth only", true, false},
        {"no statistics, shaded", false, true},
        {"no statistics, depth only", false, false},
    };
    const uint32_t cleared = 0x3CFFFFFFu, code = uint32_t(std::lround(0.5 * 0xFFFFFF));
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SScene s;
        for (SVertex v : corners)
        {
            v.z = 0.5f;
            v.attribute = {1, 0, 0, 1};
            s.vertices.push_back(v);
        }
        s.depthStencil2 = (1u << 31) | (2u << 27) | (1u << 26);
        s.wm4 = c.statistics ? 1u << 31 : 0u;
        s.threadDispatch = c.dispatch;
        for (uint32_t i = 0; i < kWidth * kHeight; ++i)
            Put(depth, 4 * i, cleared);
        model.SetDepthCount(0x0123456789ull);
        const gpuModel::SImage image = Draw(s, EPixelWidth::Simd16);

        uint64_t passed = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
        {
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                double l[3];
                const bool in = CentreWeights(corners, x, y, l);
                passed += in ? 1 : 0;
                const uint32_t got = model.Memory().Read32(depth.gpu + 4 * (y * kWidth + x), "depth");
                EXPECT_EQ(got, in ? (0x3C000000u | code) : cleared) << "depth of pixel " << x << ", " << y;
                const std::array<uint8_t, 4> want =
                    in && c.dispatch ? std::array<uint8_t, 4>{255, 0, 0, 255} : kUntouched;
                EXPECT_EQ(image.At(x, y), want) << "pixel " << x << ", " << y;
            }
        }
        ASSERT_GT(passed, 100u);
        EXPECT_EQ(model.DepthCount(), 0x0123456789ull + (c.statistics ? passed : 0));
    }
}

constexpr uint32_t kColourBuffer = 0, kDepthBuffer = 4;
constexpr uint32_t kWindowWidth = 1024, kWindowHeight = 768, kWindowBytes = kWindowWidth * kWindowHeight * 4;
constexpr uint32_t kClearColour = 0x4000, kClearDepth = 0x100;
constexpr uint32_t kSamplesPassed = 0, kResult = 0x8866;
constexpr uint16_t kFloat = 0x1406;

class GpuOcclusionClear : public ::testing::TestWithParam<uint32_t>, protected gputest::LoadedPlugin
{
protected:
    uint32_t RenderCore() const { return GetParam() == ksim::kDeviceGen575 ? 7 : 8; }
    void SetUp() override { LoadPlugin(GetParam()); }
    void TearDown() override { UnloadPlugin(); }
};

// A samples-passed query begun before a clear of colour and depth over the whole window, a clear of
// the colour inside a 60 x 40 scissor box and a clear of the depth inside another, and ended after one
// triangle (no depth test): the query's result, and the depth count's rise between its begin and end,
// is the number of window pixels whose centre the triangle covers by GL's rule; the clears, which the
// model runs inside the query and whose pixels it sees, add nothing.
TEST_P(GpuOcclusionClear, AQueryAroundClearsAndADrawCountsTheDrawsPixelsOnly)
{
    framework::DrawSession session(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(session.Ready());
    uint8_t* state = reinterpret_cast<uint8_t*>(session.Records().valueA.data());
    const float clearColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const double clearDepth = 0.75;
    memcpy(state + kGLDStateClearColor, clearColour, sizeof clearColour);
    memcpy(state + kGLDStateClearDepth, &clearDepth, sizeof clearDepth);
    ASSERT_EQ(session.SetProgram(framework::Stage::Vertex,
                                 gputest::Assemble("input p position\noutput o position\nMOV.MAIN O[o], I[p]")),
              kGLDNoError);
    ASSERT_EQ(session.SetProgram(
                  framework::Stage::Fragment,
                  gputest::Assemble("input c primary\noutput o color\nliteral 1 0.25 0 1\nMOV.MAIN O[o], P[0]")),
              kGLDNoError);
    const float positions[9] = {-0.75f, -0.25f, 0.0f, 0.5f, -0.5f, 0.25f, 0.125f, 0.875f, 0.5f};
    std::vector<uint8_t> bytes(sizeof positions);
    memcpy(bytes.data(), positions, sizeof positions);
    ASSERT_EQ(session.SetArray(0, bytes, kFloat, 3, 12), kGLDNoError);
    // The viewport (8, 4, 64, 48) with the depth range 0 to 1.
    const int32_t rect[4] = {8, 4, 64, 48};
    const float scale[4] = {32, 24, 0.5f, 0}, centre[4] = {40, 28, 0.5f, 0};
    const double range[2] = {0.0, 1.0};
    memcpy(state + kGLDStateViewport, rect, sizeof rect);
    memcpy(state + kGLDStateViewportScale, scale, sizeof scale);
    memcpy(state + kGLDStateViewportCentre, centre, sizeof centre);
    memcpy(state + kGLDStateDepthRange, range, sizeof range);
    session.MarkChanged(2, 1);

    GLDQueryRec* query = nullptr;
    ASSERT_EQ(plugin->CreateQuery(session.Context(), &query), kGLDNoError);
    ksim::ClearSubmittedBuffers();
    session.SetQuery(kSamplesPassed, query);
    ASSERT_TRUE(session.Update());
    uint32_t answer = 0;
    ASSERT_TRUE(session.Clear(kClearColour | kClearDepth, &answer));
    ASSERT_EQ(answer, 1u);
    session.SetScissor(true, 100, 200, 60, 40);
    ASSERT_TRUE(session.Clear(kClearColour, &answer));
    ASSERT_EQ(answer, 1u);
    session.SetScissor(true, 300, 100, 50, 30);
    ASSERT_TRUE(session.Clear(kClearDepth, &answer));
    ASSERT_EQ(answer, 1u);
    session.SetScissor(false, 0, 0, 0, 0);
    const framework::SessionDraw draw = session.Draw(false);
    if (RenderCore() == 8)
    {
        ASSERT_EQ(draw.rendered, 1u);
    }
    else
    {
        // Core 7's render entry leaves the draw to the framework, which writes the three vertices into
        // Begin's room.
        ASSERT_TRUE(draw.immediate);
        ASSERT_EQ(draw.written, 3u);
    }
    session.SetQuery(kSamplesPassed, nullptr);
    ASSERT_TRUE(session.Update());
    ASSERT_TRUE(session.Flush());
    const std::vector<ksim::SubmittedBuffer> buffers = ksim::SubmittedBuffers();
    ASSERT_FALSE(buffers.empty());

    double x[3], y[3];
    for (int v = 0; v < 3; ++v)
    {
        x[v] = (positions[3 * v] + 1) * 32 + 8;
        y[v] = (positions[3 * v + 1] + 1) * 24 + 4;
    }
    uint64_t expected = 0;
    for (int j = 0; j < int(kWindowHeight); ++j)
        for (int i = 0; i < int(kWindowWidth); ++i)
            expected += gputest::CoversCentre(x, y, i, j) ? 1 : 0;
    ASSERT_GT(expected, 500u);

    const io_connect_t shared = gputest::OpenShared(service);
    const gputest::SObject colour = gputest::MakeObject(shared, kWindowBytes);
    const gputest::SObject depth = gputest::MakeObject(shared, kWindowBytes);
    gpuModel::CGpuModel model(RenderCore());
    model.SetDepthCount(0x1234567890ull);
    for (const ksim::SubmittedBuffer& b : buffers)
    {
        model.SetDrawableBuffer(b.connection, kColourBuffer, colour.identifier);
        model.SetDrawableBuffer(b.connection, kDepthBuffer, depth.identifier);
    }
    try
    {
        model.Run(buffers);
    }
    catch (const gpuModel::CModelFault& fault)
    {
        FAIL() << fault.what();
    }
    ASSERT_EQ(model.Executed().count("PipeControl depth count"), 1u);
    EXPECT_EQ(model.Executed().at("PipeControl depth count"), 2u) << "the query's begin and end";
    // The clears ran inside the query and their pixels passed: the depth rectangles alone pass the
    // whole window and the depth box (colour clears may be drawn packed, on fewer pixels).
    uint64_t passed = 0;
    for (const gpuModel::SDraw& d : model.Draws())
        passed += d.pixels.passed;
    for (const gpuModel::SGen4Draw& d : model.Gen4Draws())
        passed += d.pixels.passed;
    EXPECT_GE(passed, expected + kWindowWidth * kWindowHeight + 50 * 30);
    EXPECT_EQ(model.DepthCount(), 0x1234567890ull + expected);

    uint64_t result = 0xDEAD;
    ASSERT_EQ(plugin->GetQueryInfo(session.Context(), query, kResult, &result), kGLDNoError);
    EXPECT_EQ(result, expected);
    EXPECT_EQ(plugin->DestroyQuery(session.Context(), query), kGLDNoError);
}

INSTANTIATE_TEST_SUITE_P(Cores, GpuOcclusionClear, ::testing::Values(ksim::kDeviceGen6, ksim::kDeviceGen575),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return std::string(info.param == ksim::kDeviceGen575 ? "Core7" : "Core8"); });

} // namespace

// Draws of the plug-in on render core 8 through the framework stand-in, run by the GPU model, whose
// triangles the clipper cuts: the window's pixels are GL's for the clipped polygon, and an occlusion
// query around the draw counts the pixels it covers.
#include "platform/framework/DrawSession.h"
#include "platform/framework/ProgramState.h"
#include "tests/gpu/GlClip.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tests/shader/support/PPStreamText.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/RenderTarget.h"

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

namespace
{

using gputest::Assemble;

constexpr uint16_t kFloat = 0x1406;
constexpr uint32_t kWidth = 1024, kHeight = 768, kWindowBytes = kWidth * kHeight * 4;
constexpr uint32_t kSamplesPassed = 0, kResult = 0x8866;

// A triangle in clip coordinates whose vertex 0 lies before the near plane (normalized z -3), with w 1,
// 2 and 0.5, coloured red, green and blue; x and y lie inside the view volume.
constexpr float kNdc[9] = {-0.75f, -0.25f, -3.0f, 0.5f, -0.5f, 0.25f, 0.125f, 0.875f, 0.5f};
constexpr float kW[3] = {1.0f, 2.0f, 0.5f};
constexpr float kColours[12] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
// The GL viewport: 64 x 48 at 8, 4, depth range 0 to 1.
constexpr int32_t kViewX = 8, kViewY = 4;
constexpr uint32_t kViewWidth = 64, kViewHeight = 48;

class GpuClipDraw : public ::testing::Test, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(ksim::kDeviceGen6); }
    void TearDown() override { UnloadPlugin(); }

    // The programs pass the position (or, position-invariant, take it through the identity matrices)
    // and the colour on; the arrays and the viewport are the scene's.
    void SetUpScene(framework::DrawSession& session, bool positionInvariant = false)
    {
        ASSERT_TRUE(session.Ready());
        ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(
            session,
            positionInvariant ? "option ARB_position_invariant\ninput p position\ninput c primary\n"
                                "output k color\nMOV.MAIN O[k], I[c]"
                              : gputest::kPassPositionAndColour,
            "input c primary\noutput o color\nMOV.MAIN O[o], I[c]"));
        float clip[12];
        for (int v = 0; v < 3; ++v)
        {
            for (int c = 0; c < 3; ++c)
                clip[4 * v + c] = kNdc[3 * v + c] * kW[v];
            clip[4 * v + 3] = kW[v];
        }
        const auto bytesOf = [](const float* f, size_t n)
        {
            return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(f),
                                        reinterpret_cast<const uint8_t*>(f + n));
        };
        ASSERT_EQ(session.SetArray(0, bytesOf(clip, 12), kFloat, 4, 16), kGLDNoError);
        ASSERT_EQ(session.SetArray(2, bytesOf(kColours, 12), kFloat, 4, 16), kGLDNoError);
        gputest::SetViewport(session, kViewX, kViewY, kViewWidth, kViewHeight);
    }

    // GL's image of the scene: per window pixel (rows from the bottom) whether it is covered and its
    // colour in 8 bits before rounding, the triangle clipped by the view volume and the user clip
    // planes (eye space, here clip space: the matrices are the identity); returns the covered count and
    // the clipped polygon's vertex count.
    static uint64_t GlImage(std::vector<bool>& covered, std::vector<std::array<double, 4>>& colour,
                            const std::vector<std::array<double, 4>>& planes = {}, size_t* corners = nullptr)
    {
        std::array<gputest::SGlVertex, 3> triangle;
        for (int v = 0; v < 3; ++v)
        {
            triangle[v].clip = {kNdc[3 * v] * double(kW[v]), kNdc[3 * v + 1] * double(kW[v]),
                                kNdc[3 * v + 2] * double(kW[v]), kW[v]};
            for (int c = 0; c < 4; ++c)
                triangle[v].attribute[c] = 255.0 * kColours[4 * v + c];
        }
        std::vector<gputest::SGlVertex> clipped = gputest::GlClip(triangle);
        EXPECT_EQ(clipped.size(), 4u) << "the near plane cuts one corner off";
        for (const std::array<double, 4>& plane : planes)
        {
            clipped = gputest::GlClipBy(clipped, [&plane](const std::array<double, 4>& p)
                                        { return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3] * p[3]; });
        }
        if (corners != nullptr)
            *corners = clipped.size();
        const gputest::SGlPolygon polygon(clipped,
                                          [](double nx, double ny, double& wx, double& wy)
                                          {
                                              wx = (nx + 1) * kViewWidth / 2 + kViewX;
                                              wy = (ny + 1) * kViewHeight / 2 + kViewY;
                                          });
        covered.assign(size_t(kWidth) * kHeight, false);
        colour.assign(size_t(kWidth) * kHeight, {});
        uint64_t count = 0;
        for (uint32_t j = uint32_t(kViewY); j < uint32_t(kViewY) + kViewHeight; ++j)
        {
            for (uint32_t i = uint32_t(kViewX); i < uint32_t(kViewX) + kViewWidth; ++i)
            {
                const size_t at = size_t(j) * kWidth + i;
                if (polygon.Covers(i + 0.5, j + 0.5, &colour[at]))
                {
                    covered[at] = true;
                    ++count;
                }
            }
        }
        return count;
    }

    // The draw run by the model with either dispatch width leaves GL's pixels: those whose centres the
    // clipped polygon covers hold its colour, within one unit of 8 bits; every other pixel keeps its
    // value. The polygon is drawn as a fan of `triangles`.
    void ExpectGlPixels(const framework::SessionDraw& draw, const std::vector<bool>& covered,
                        const std::vector<std::array<double, 4>>& colour, uint64_t expectedCovered, size_t triangles)
    {
        const auto [target, depth] = MakeWindowObjects(kWindowBytes);
        for (const auto& [name, pixelWidth] : gputest::kPixelWidths)
        {
            SCOPED_TRACE(name);
            gpuModel::CGpuModel model;
            gputest::SWindowImage window;
            ASSERT_NO_FATAL_FAILURE(
                gputest::RunOnWindow(model, draw, target, depth, kWindowBytes, &window, pixelWidth));
            ASSERT_EQ(window.surface.base, target.gpu);
            const uint64_t wrong = gputest::WrongChannels(
                window.image, int(kWidth), int(kHeight), 1.0,
                [&](int i, int j)
                {
                    const size_t at = size_t(j) * kWidth + size_t(i);
                    return covered[at] ? colour[at] : std::array<double, 4>{0x5A, 0x5A, 0x5A, 0x5A};
                });
            EXPECT_EQ(wrong, 0u);
            ASSERT_EQ(model.Draws().size(), 1u);
            EXPECT_EQ(model.Draws()[0].triangles.size(), triangles);
            EXPECT_EQ(model.Draws()[0].pixels.covered, expectedCovered);
        }
    }
};

// The clipped triangle leaves GL's pixels: those whose centres the polygon that remains inside the
// near plane covers hold the colour interpolated perspective-correct in it (linearly in clip space
// along the cut); the quadrilateral is drawn as a fan of two.
TEST_F(GpuClipDraw, ATriangleCrossingTheNearPlaneLeavesGLsClippedPixels)
{
    framework::DrawSession session(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_NO_FATAL_FAILURE(SetUpScene(session));
    const framework::SessionDraw draw = session.Draw();
    ASSERT_EQ(draw.rendered, 1u);
    std::vector<bool> covered;
    std::vector<std::array<double, 4>> colour;
    const uint64_t expectedCovered = GlImage(covered, colour);
    ASSERT_GT(expectedCovered, 200u);
    ExpectGlPixels(draw, covered, colour, expectedCovered, 2);
}

// GL's user clip planes on a position-invariant program (the model-view and projection the identity,
// so the planes' eye space is clip space): the plug-in's clip distances, written by the vertex kernel
// in the order of the enabled planes and named by the clipper state's clip mask, cut the triangle
// where each plane's equation turns negative, on top of the near plane's cut; the pixels are GL's for
// what is left.
TEST_F(GpuClipDraw, UserClipPlanesCutTheTriangleWhereTheirEquationsTurnNegative)
{
    const std::array<double, 4> across = {-1.0, 0.3, 0.0, 0.27}, below = {0.21, -1.0, 0.0, 0.417};
    struct SCase
    {
        const char* name;
        std::vector<std::pair<uint32_t, std::array<double, 4>>> planes;
    };
    const SCase cases[] = {
        {"plane 0", {{0, across}}},
        {"planes 2 and 5", {{2, across}, {5, below}}},
    };
    std::vector<bool> unclipped;
    std::vector<std::array<double, 4>> colour;
    const uint64_t withoutPlanes = GlImage(unclipped, colour);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        framework::DrawSession session(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
        framework::ProgramState state(session.Records());
        std::vector<std::array<double, 4>> equations;
        for (const auto& [index, plane] : c.planes)
        {
            const double equation[4] = {plane[0], plane[1], plane[2], plane[3]};
            state.ClipPlane(index, equation);
            state.EnableClipPlane(index, true);
            equations.push_back(plane);
        }
        session.MarkChanged(2, 1u << 24);
        ASSERT_NO_FATAL_FAILURE(SetUpScene(session, true));
        const framework::SessionDraw draw = session.Draw();
        ASSERT_EQ(draw.rendered, 1u);
        std::vector<bool> covered;
        size_t corners = 0;
        const uint64_t expectedCovered = GlImage(covered, colour, equations, &corners);
        ASSERT_GT(expectedCovered, 100u);
        ASSERT_LT(expectedCovered + 50 * equations.size(), withoutPlanes) << "each plane cuts the polygon";
        ExpectGlPixels(draw, covered, colour, expectedCovered, corners - 2);
    }
}

// An occlusion query around the clipped draw: the plug-in's depth-count writes at its begin and end
// bracket the draw, so samples passed is the number of pixels GL's clipped polygon covers (no depth
// test: every covered pixel passes), inside the scissor rectangle when the test is on, whatever the
// running count stood at before.
TEST_F(GpuClipDraw, AnOcclusionQueryCountsThePixelsTheDrawCovers)
{
    framework::DrawSession session(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_NO_FATAL_FAILURE(SetUpScene(session));
    std::vector<bool> covered;
    std::vector<std::array<double, 4>> colour;
    GlImage(covered, colour);
    struct SCase
    {
        const char* name;
        bool scissor;
        int32_t x, y, width, height; // GL window rectangle, rows from the bottom
    };
    const SCase cases[] = {
        {"no scissor", false, 0, 0, int32_t(kWidth), int32_t(kHeight)},
        {"a scissor rectangle across the polygon", true, 20, 14, 30, 25},
    };
    const auto [target, depth] = MakeWindowObjects(kWindowBytes);
    uint64_t all = 0;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        uint64_t expected = 0;
        for (int32_t j = c.y; j < c.y + c.height; ++j)
            for (int32_t i = c.x; i < c.x + c.width; ++i)
                expected += covered[size_t(j) * kWidth + size_t(i)];
        if (!c.scissor)
        {
            all = expected;
        }
        else
        {
            ASSERT_LT(expected, all) << "the rectangle cuts the polygon";
        }
        ASSERT_GT(expected, 50u);
        session.SetScissor(c.scissor, c.x, c.y, c.width, c.height);

        GLDQueryRec* query = nullptr;
        ASSERT_EQ(plugin->CreateQuery(session.Context(), &query), kGLDNoError);
        const framework::SessionDraw draw = session.DrawWithQuery(kSamplesPassed, query);
        ASSERT_EQ(draw.rendered, 1u);
        ASSERT_FALSE(draw.submitted.empty());
        gpuModel::CGpuModel model;
        model.SetDepthCount(0x1234567890ull);
        gputest::GiveWindows(model, draw.submitted, target, depth);
        ASSERT_NO_THROW(model.Run(draw.submitted));
        ASSERT_EQ(model.Executed().count("PipeControl depth count"), 1u);
        EXPECT_EQ(model.Executed().at("PipeControl depth count"), 2u) << "the query's begin and end";
        EXPECT_EQ(model.DepthCount(), 0x1234567890ull + expected);

        uint64_t result = 0xDEAD;
        ASSERT_EQ(plugin->GetQueryInfo(session.Context(), query, kResult, &result), kGLDNoError);
        EXPECT_EQ(result, expected);
        EXPECT_EQ(plugin->DestroyQuery(session.Context(), query), kGLDNoError);
    }
}

} // namespace

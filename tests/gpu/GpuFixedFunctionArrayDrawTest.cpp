// A vertex-array draw on render core 8 with no vertex program (no translation gives the array walk
// input declarations) through the framework stand-in, run by the GPU model: the plug-in leaves it to
// the framework, and the same arrays are fetched once a vertex program reads them.
#include "platform/framework/DrawSession.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/GpuModel/GpuModel.h"

#include <gtest/gtest.h>

#include <string.h>

namespace
{

using gputest::Assemble;

constexpr uint16_t kFloat = 0x1406;
constexpr uint32_t kWindowBytes = 1024 * 768 * 4;
constexpr uint32_t kPosition = 0, kPrimaryColour = 2;
constexpr float kPositions[9] = {-0.75f, -0.25f, 0.0f, 0.5f, -0.5f, 0.25f, 0.125f, 0.875f, 0.5f};
constexpr float kColours[12] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};

using Lanes = std::array<uint32_t, 4>;

uint32_t F(float value) { return gputest::FloatBits(value); }

std::vector<uint8_t> Bytes(const void* data, size_t size)
{
    std::vector<uint8_t> bytes(size);
    memcpy(bytes.data(), data, size);
    return bytes;
}

class GpuFixedFunctionArrayDraw : public ::testing::Test, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override
    {
        LoadPlugin(ksim::kDeviceGen6);
        client = std::make_unique<framework::DrawSession>(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
        ASSERT_TRUE(client->Ready());
        const io_connect_t shared = gputest::OpenShared(service);
        target = gputest::MakeObject(shared, kWindowBytes);
        depth = gputest::MakeObject(shared, kWindowBytes);
        // Buffer-object arrays of position and colour, and no program of either stage.
        ASSERT_EQ(client->SetArray(kPosition, Bytes(kPositions, sizeof kPositions), kFloat, 3, 12), kGLDNoError);
        ASSERT_EQ(client->SetArray(kPrimaryColour, Bytes(kColours, sizeof kColours), kFloat, 4, 16), kGLDNoError);
    }
    void TearDown() override
    {
        client.reset();
        UnloadPlugin();
    }

    // Runs what a draw submitted (the flush submits nothing when no command was written) on a new
    // model; its draws.
    void Run(const framework::SessionDraw& draw, std::vector<gpuModel::SDraw>* draws)
    {
        gpuModel::CGpuModel model;
        if (!draw.submitted.empty())
        {
            gputest::GiveWindow(model, draw.submitted.at(0).connection, target, depth, kWindowBytes);
            ASSERT_NO_THROW(model.Run(draw.submitted));
        }
        *draws = model.Draws();
    }

    std::unique_ptr<framework::DrawSession> client;
    gputest::SObject target, depth;
};

// No translation declares an input, so no array has an element: the render entry answers 0 and the
// framework draws (here the stand-in's Begin has no vertex layout either, so nothing is written), and
// no draw of it reaches the GPU. Once a vertex program reads position and colour, the same context
// renders the arrays: one draw, each vertex fetching GL's values.
TEST_F(GpuFixedFunctionArrayDraw, ADrawWithoutAVertexProgramIsLeftToTheFramework)
{
    const framework::SessionDraw left = client->Draw();
    EXPECT_EQ(left.rendered, 0u) << "the plug-in rendered an array draw whose elements no program declares";
    EXPECT_TRUE(left.immediate);
    EXPECT_EQ(left.written, 0u);
    std::vector<gpuModel::SDraw> draws;
    ASSERT_NO_FATAL_FAILURE(Run(left, &draws));
    EXPECT_TRUE(draws.empty());

    ASSERT_EQ(client->SetProgram(framework::Stage::Vertex,
                                 Assemble("input p position\ninput c primary\noutput o position\noutput k color\n"
                                          "MOV.MAIN O[o], I[p]\nMOV O[k], I[c]")),
              kGLDNoError);
    ASSERT_EQ(client->SetProgram(framework::Stage::Fragment, Assemble("input c primary\noutput o color\n"
                                                                      "MOV.MAIN O[o], I[c]")),
              kGLDNoError);
    const framework::SessionDraw drawn = client->Draw();
    ASSERT_EQ(drawn.rendered, 1u);
    ASSERT_NO_FATAL_FAILURE(Run(drawn, &draws));
    ASSERT_EQ(draws.size(), 1u) << "the batch also holds a draw of the first";
    const std::vector<gpuModel::SFetchedVertex>& fetched = draws[0].vertices;
    ASSERT_EQ(fetched.size(), 3u);
    for (uint32_t v = 0; v < 3; ++v)
    {
        ASSERT_EQ(fetched[v].slots.size(), 2u);
        // Three floats of position: GL gives w = 1.
        const Lanes position = {F(kPositions[3 * v]), F(kPositions[3 * v + 1]), F(kPositions[3 * v + 2]), F(1)};
        const Lanes colour = {F(kColours[4 * v]), F(kColours[4 * v + 1]), F(kColours[4 * v + 2]),
                              F(kColours[4 * v + 3])};
        EXPECT_EQ(fetched[v].slots[0], position) << "vertex " << v;
        EXPECT_EQ(fetched[v].slots[1], colour) << "vertex " << v;
    }
}

} // namespace

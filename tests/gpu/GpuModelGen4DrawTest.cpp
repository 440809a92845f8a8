// Draws of the plug-in on render core 7 run by the GPU model: the framework draws in immediate mode
// there, and the vertex entries the vertex kernel writes into the URB hold what GL's rules give the
// vertices (the position the program transforms by the test's matrix, the colour it passes on).
#include "platform/framework/DrawSession.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/GpuModel/GpuModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

namespace
{

using gputest::Assemble;

constexpr uint32_t kWindowBytes = 1024 * 768 * 4;

// The framework's immediate-mode triangle (x, y, z; w = 1).
constexpr float kTriangle[3][4] = {{-0.5f, -0.5f, 0.0f, 1.0f}, {0.5f, -0.5f, 0.0f, 1.0f}, {0.0f, 0.5f, 0.0f, 1.0f}};

class GpuModelGen4Draw : public ::testing::Test, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(ksim::kDeviceGen575); }
    void TearDown() override { UnloadPlugin(); }
};

// The vertex program: the position by the matrix of locals 0-3 (a row each), the colour local 4.
constexpr const char* kMatrixProgram =
    "input p position\noutput o position\noutput k color\nlocal 0\nlocal 1\nlocal 2\nlocal 3\nlocal 4\n"
    "DP4.MAIN O[o].x, P[0], I[p]\nDP4 O[o].y, P[1], I[p]\nDP4 O[o].z, P[2], I[p]\nDP4 O[o].w, P[3], I[p]\n"
    "MOV O[k], P[4]";
constexpr float kMatrix[4][4] = {{2, 0, 0, 0.25f}, {0, 0.5f, 0, -0.125f}, {0, 0, 1, 0.5f}, {0.25f, 0, 0.5f, 2}};
constexpr float kColour[4] = {0.25f, 0.5f, 0.75f, 1};

std::array<float, 4> Floats(const std::array<uint32_t, 4>& bits)
{
    std::array<float, 4> f;
    memcpy(f.data(), bits.data(), sizeof f);
    return f;
}

void ExpectSlot(const gpuModel::SGen4VertexEntry& entry, uint32_t slot, const std::array<float, 4>& want,
                const char* what)
{
    SCOPED_TRACE(std::string(what) + " in slot " + std::to_string(slot));
    ASSERT_GE(entry.written.size(), 4 * slot + 4);
    const std::array<float, 4> got = Floats(entry.Slot(slot));
    for (uint32_t c = 0; c < 4; ++c)
    {
        EXPECT_TRUE(entry.written[4 * slot + c]) << "component " << c;
        EXPECT_FLOAT_EQ(got[c], want[c]) << "component " << c;
    }
}

// The vertex entry of a core 7 vertex kernel (the vertex header on): header register 0 (x, y, z 0; w
// the control word, 0 without point size or clip distances), header register 1 the position in
// normalized device coordinates (x/w, y/w, z/w, 1/w; the vertex bind's position space 0), the 4D
// position as the program wrote it twice, then the outputs in register order.
TEST_F(GpuModelGen4Draw, TheVertexKernelWritesEachImmediateModeVertexAsGlTransformsIt)
{
    framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(gl.Ready());
    ASSERT_NO_FATAL_FAILURE(
        gputest::SetPrograms(gl, kMatrixProgram, "input c primary\noutput o color\nMOV.MAIN O[o], I[c]"));
    const int program = gl.CurrentProgram(framework::Stage::Vertex);
    for (uint32_t r = 0; r < 4; ++r)
        gl.SetParameter(program, r, kMatrix[r]);
    gl.SetParameter(program, 4, kColour);
    gputest::SetViewport(gl, 0, 0, 64, 48);
    const framework::SessionDraw draw = gl.Draw();
    ASSERT_TRUE(draw.immediate);
    ASSERT_EQ(draw.written, 3u);
    const auto [colour, depth] = MakeWindowObjects(kWindowBytes);
    gpuModel::CGpuModel model(7);
    model.SetGen4LastStage(gpuModel::EGen4Stage::Vertex);
    gputest::GiveWindow(model, draw.submitted.at(0).connection, colour, depth, kWindowBytes);
    ASSERT_NO_THROW(model.Run(draw.submitted));

    ASSERT_EQ(model.Gen4Draws().size(), 1u);
    const gpuModel::SGen4Draw& d = model.Gen4Draws()[0];
    EXPECT_EQ(d.topology, 4u); // GL_TRIANGLES: a triangle list
    EXPECT_EQ(d.vertexCount, 3u);
    EXPECT_EQ(d.primitives, (std::vector<std::vector<uint32_t>>{{0, 1, 2}}));
    EXPECT_EQ(d.threads, 2u); // a pair and a lone vertex
    ASSERT_EQ(d.entries.size(), 3u);
    for (uint32_t v = 0; v < 3; ++v)
    {
        SCOPED_TRACE("vertex " + std::to_string(v));
        // The fetched vertex: the framework's four floats.
        ASSERT_FALSE(d.vertices[v].empty());
        EXPECT_EQ(Floats(d.vertices[v][0]), (std::array<float, 4>{kTriangle[v][0], kTriangle[v][1], kTriangle[v][2], 1}));
        std::array<float, 4> p;
        for (uint32_t r = 0; r < 4; ++r)
        {
            p[r] = 0;
            for (uint32_t c = 0; c < 4; ++c)
                p[r] += kMatrix[r][c] * kTriangle[v][c];
        }
        const float inverse = 1.0f / p[3];
        const gpuModel::SGen4VertexEntry& e = d.entries[v];
        ExpectSlot(e, 0, {0, 0, 0, 0}, "header register 0");
        ExpectSlot(e, 1, {p[0] * inverse, p[1] * inverse, p[2] * inverse, inverse}, "the device position");
        ExpectSlot(e, 2, p, "the 4D position");
        ExpectSlot(e, 3, p, "the 4D position again");
        ExpectSlot(e, 4, p, "the position output");
        ExpectSlot(e, 5, {kColour[0], kColour[1], kColour[2], kColour[3]}, "the colour output");
        for (size_t i = 24; i < e.written.size(); ++i)
            EXPECT_FALSE(e.written[i]) << "dword " << i << " past the outputs";
    }
}

// A draw, a colour and depth clear and a draw in the buffers from the context's first: the clear
// processor's rectangles (rectangle lists of three vertices) run through the streamer and the vertex
// stage as the draws do.
TEST_F(GpuModelGen4Draw, ClearsRunThroughTheStreamerAsRectangleLists)
{
    framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(gl.Ready());
    ASSERT_NO_FATAL_FAILURE(
        gputest::SetPrograms(gl, kMatrixProgram, "input c primary\noutput o color\nMOV.MAIN O[o], I[c]"));
    gputest::SetViewport(gl, 0, 0, 64, 48);
    ksim::ClearSubmittedBuffers();
    gl.Draw(false);
    uint32_t answer = 0;
    ASSERT_TRUE(gl.Clear(0x4000 | 0x100, &answer));
    ASSERT_EQ(answer, 1u);
    ASSERT_TRUE(gl.Flush());
    std::vector<ksim::SubmittedBuffer> buffers = ksim::SubmittedBuffers();
    const framework::SessionDraw draw = gl.Draw();
    buffers.insert(buffers.end(), draw.submitted.begin(), draw.submitted.end());
    const auto [colour, depth] = MakeWindowObjects(kWindowBytes);
    gpuModel::CGpuModel model(7);
    model.SetGen4LastStage(gpuModel::EGen4Stage::Vertex);
    gputest::GiveWindow(model, buffers.at(0).connection, colour, depth, kWindowBytes);
    model.SetDrawableSize(buffers.at(0).connection, 1024, 768);
    ASSERT_NO_THROW(model.Run(buffers));
    const std::vector<gpuModel::SGen4Draw>& draws = model.Gen4Draws();
    ASSERT_EQ(draws.size(), 4u);
    const uint32_t topologies[4] = {4, 15, 15, 4};
    for (uint32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE("draw " + std::to_string(i));
        EXPECT_EQ(draws[i].topology, topologies[i]);
        EXPECT_EQ(draws[i].primitives, (std::vector<std::vector<uint32_t>>{{0, 1, 2}}));
        EXPECT_EQ(draws[i].entries.size(), 3u);
    }
}

} // namespace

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

TEST_F(GpuModelGen4Draw, Explore)
{
    framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(gl.Ready());
    ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(
        gl,
        "input p position\noutput o position\noutput k color\nlocal 0\nlocal 1\nlocal 2\nlocal 3\nlocal 4\n"
        "DP4.MAIN O[o].x, P[0], I[p]\nDP4 O[o].y, P[1], I[p]\nDP4 O[o].z, P[2], I[p]\nDP4 O[o].w, P[3], I[p]\n"
        "MOV O[k], P[4]",
        "input c primary\noutput o color\nMOV.MAIN O[o], I[c]"));
    const int vp = gl.CurrentProgram(framework::Stage::Vertex);
    const float rows[5][4] = {{2, 0, 0, 0.25f}, {0, 0.5f, 0, -0.125f}, {0, 0, 1, 0.5f}, {0, 0, 0.5f, 2}, {0.25f, 0.5f, 0.75f, 1}};
    for (uint32_t r = 0; r < 5; ++r)
        gl.SetParameter(vp, r, rows[r]);
    gputest::SetViewport(gl, 0, 0, 64, 48);
    const framework::SessionDraw draw = gl.Draw();
    EXPECT_TRUE(draw.immediate);
    EXPECT_EQ(draw.written, 3u);
    ASSERT_FALSE(draw.submitted.empty());
    const auto [colour, depth] = MakeWindowObjects(kWindowBytes);
    gpuModel::CGpuModel model(7);
    model.SetGen4LastStage(gpuModel::EGen4Stage::Vertex);
    gputest::GiveWindow(model, draw.submitted.at(0).connection, colour, depth, kWindowBytes);
    model.Memory().Refresh();
    for (const auto& b : draw.submitted)
    {
        const gpuModel::SResolvedBatch rb = gpuModel::ResolveBatch(b, model.Memory(), {{{b.connection, 0}, colour.identifier}, {{b.connection, 4}, depth.identifier}}, {}, 7);
        for (size_t i = 0; i < rb.dwords.size(); ++i)
            if (rb.dwords[i] == 0x61010006u || rb.dwords[i] >> 16 == 0x6002 || rb.dwords[i] >> 16 == 0x7800)
            {
                printf("at %zx:", i * 4);
                for (size_t k = 0; k < 9 && i + k < rb.dwords.size(); ++k) printf(" %08x", rb.dwords[i + k]);
                printf("\n");
            }
    }
    try
    {
        model.Run(draw.submitted);
    }
    catch (const std::exception& e)
    {
        ADD_FAILURE() << e.what();
    }
    {
        const auto& st = model.Gen4Context(draw.submitted.at(0).connection);
        printf("general %llx surface %llx indirect %llx instruction %llx bounds %llx %llx %llx\n", (unsigned long long)st.generalBase,
               (unsigned long long)st.surfaceBase, (unsigned long long)st.indirectBase, (unsigned long long)st.instructionBase,
               (unsigned long long)st.generalBound, (unsigned long long)st.indirectBound, (unsigned long long)st.instructionBound);
    }
    for (auto& [k, v] : model.Executed())
        printf("%s %llu\n", k.c_str(), (unsigned long long)v);
    for (const auto& d : model.Gen4Draws())
    {
        printf("draw topology %u count %u start %u prims %zu threads %u\n", d.topology, d.vertexCount, d.startVertex, d.primitives.size(), d.threads);
        for (size_t v = 0; v < d.entries.size(); ++v)
        {
            printf(" vertex %zu:", v);
            for (size_t i = 0; i < d.entries[v].dwords.size(); ++i)
            {
                float f;
                memcpy(&f, &d.entries[v].dwords[i], 4);
                printf(" %s%g", d.entries[v].written[i] ? "" : "?", f);
            }
            printf("\n");
        }
    }
}

} // namespace

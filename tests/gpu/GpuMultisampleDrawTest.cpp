// Multisampled drawing of the plug-in through the framework stand-in, run by the GPU model: a triangle
// drawn into a framebuffer object over a 4-sample colour texture. On render core 8 the plug-in programs a
// 4-sample target; render core 7 keeps no sample count, so the same texture is drawn as a single-sample
// target there.
#include "platform/framework/DrawSession.h"
#include "Gen6/records/KernelObjectRec.h"
#include "Gen6/records/TextureRec.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/CommandDecoder/CommandDecoder.h"
#include "tools/GpuModel/GpuModel.h"

#include <gtest/gtest.h>

#include <string.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kWindowBytes = 64 * 64 * 4;
constexpr uint16_t kFloat = 0x1406;

class GpuMultisample : public ::testing::TestWithParam<uint32_t>, protected gputest::LoadedPlugin
{
protected:
    uint32_t RenderCore() const { return GetParam() == ksim::kDeviceGen575 ? 7 : 8; }

    void SetUp() override
    {
        LoadPlugin(GetParam());
        gl = std::make_unique<framework::DrawSession>(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
        ASSERT_TRUE(gl->Ready());
        std::tie(colour, depth) = MakeWindowObjects(kWindowBytes);
    }
    void TearDown() override
    {
        if (fb.record)
            plugin->DestroyFramebuffer(gl->Shared(), fb.record);
        gl.reset();
        UnloadPlugin();
    }

    // A framebuffer object over a w x h 4-sample colour texture, bound for drawing and reading.
    GLDTextureRec* BindMultisampleTarget(uint16_t w, uint16_t h)
    {
        GLDTextureRec* texture = gl->AddRenderTexture(w, h, framework::RenderTexture::MultisampleColor);
        EXPECT_NE(texture, nullptr);
        fb.state.width = w;
        fb.state.height = h;
        fb.state.drawBuffers[0] = kGLDColorAttachment0;
        fb.state.readBuffer = kGLDColorAttachment0;
        fb.attachments.textures[0].texture = texture;
        fb.state.attachmentMask = 1;
        EXPECT_EQ(plugin->CreateFramebuffer(gl->Shared(), &fb.record, &fb.state, &fb.attachments), kGLDNoError);
        fb.attachments.needsLoad = 1;
        EXPECT_EQ(plugin->LoadFramebuffer(gl->Shared(), fb.record), 1u);
        gl->BindDrawFramebuffer(fb.record);
        EXPECT_EQ(gl->BindReadFramebuffer(fb.record), 1u);
        return texture;
    }

    std::unique_ptr<framework::DrawSession> gl;
    gputest::SObject colour, depth;
    struct
    {
        GLDFramebufferStateRec state = {};
        GLDFramebufferAttachmentsRec attachments = {};
        GLDFramebufferRec* record = nullptr;
    } fb;
};

// Window positions of the triangle in the 16 x 16 target (viewport 0, 0, 16, 16), its edges through
// pixels and between the sample positions.
constexpr float kNdc[9] = {-0.9f, -0.8f, 0, 0.7f, -0.3f, 0, -0.2f, 0.85f, 0};
constexpr int kSize = 16;

// GL's coverage of point (x, y) (window coordinates, y up) by the triangle: inside all three edges, a
// point on an edge counting for the edges to the left or at the top (the top-left rule); none of the
// points tested lies on an edge (checked).
bool Covered(double x, double y)
{
    double vx[3], vy[3];
    for (int v = 0; v < 3; ++v)
    {
        vx[v] = (kNdc[3 * v] + 1.0) * kSize / 2;
        vy[v] = (kNdc[3 * v + 1] + 1.0) * kSize / 2;
    }
    const double area = (vx[1] - vx[0]) * (vy[2] - vy[0]) - (vy[1] - vy[0]) * (vx[2] - vx[0]);
    for (int e = 0; e < 3; ++e)
    {
        const int a = e, b = (e + 1) % 3;
        double f = (vx[b] - vx[a]) * (y - vy[a]) - (vy[b] - vy[a]) * (x - vx[a]);
        if (area < 0)
            f = -f;
        EXPECT_GT(std::abs(f), 1e-9) << "point " << x << ", " << y << " lies on an edge";
        if (f < 0)
            return false;
    }
    return true;
}

// Draws the red triangle into the bound target; the buffers the flush submitted.
std::vector<ksim::SubmittedBuffer> DrawTriangle(framework::DrawSession& gl)
{
    gputest::SetPrograms(gl, "input p position\noutput o position\nMOV.MAIN O[o], I[p]",
                         "input c primary\noutput o color\nliteral 1 0 0 1\nMOV.MAIN O[o], P[0]");
    std::vector<uint8_t> bytes(sizeof kNdc);
    memcpy(bytes.data(), kNdc, sizeof kNdc);
    EXPECT_EQ(gl.SetArray(0, bytes, kFloat, 3, 12), kGLDNoError);
    gputest::SetViewport(gl, 0, 0, kSize, kSize);
    ksim::ClearSubmittedBuffers();
    const framework::SessionDraw draw = gl.Draw();
    EXPECT_TRUE(draw.rendered == 1u || draw.written > 0) << draw.rendered;
    return ksim::SubmittedBuffers();
}

// A triangle with edges through pixels drawn into a 4-sample texture. Render core 8 programs four
// samples: the multisample state's four-sample count and positions (6, 2), (14, 6), (2, 10), (10, 14) in
// sixteenths of a pixel, the sample mask of all four, and a 4-sample render target. The GPU model does
// not rasterize per sample, so its image is left (the model's run fails naming multisampling). Render
// core 7 keeps no sample count: the same texture is drawn as a single-sample target, each texel red where
// GL's single-sample rule covers its centre and unwritten elsewhere.
TEST_P(GpuMultisample, ATriangleIntoAFourSampleTexture)
{
    GLDTextureRec* texture = BindMultisampleTarget(kSize, kSize);
    ASSERT_NE(texture, nullptr);
    const std::vector<ksim::SubmittedBuffer> buffers = DrawTriangle(*gl);
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(buffers.empty());
    gpuModel::CGpuModel model(RenderCore());
    gputest::GiveWindows(model, buffers, colour, depth);
    model.Memory().Refresh();
    const gpuModel::SObjectSpan o = model.Memory().Object(texture->header->identifier, "texture");
    const uint32_t pitch = model.Memory().Read32(o.gpu + 0x18, "level record");
    const uint64_t base = o.gpu + model.Memory().Read32(o.gpu + 0xD20, "data offset");
    if (RenderCore() == 8)
    {
        // The last multisample state and sample mask the buffers send (field values in the decoder's
        // reading of the command layouts).
        int64_t samples = -1, offsets = -1, mask = -1;
        for (const ksim::SubmittedBuffer& b : buffers)
        {
            std::vector<cmdDecode::SCommand> commands;
            ASSERT_TRUE(cmdDecode::DecodeClientBuffer(b.bytes, cmdDecode::EGeneration::Gen6, commands));
            for (const cmdDecode::SCommand& c : commands)
            {
                if (c.name == "MultisampleState")
                {
                    samples = int64_t(c.Get("samples"));
                    offsets = int64_t(c.Get("offsets"));
                }
                if (c.name == "SampleMask")
                    mask = int64_t(c.Get("mask"));
            }
        }
        EXPECT_EQ(samples, 2) << "the four-sample code";
        ASSERT_GE(offsets, 0);
        const uint32_t positions[4][2] = {{6, 2}, {14, 6}, {2, 10}, {10, 14}};
        for (int n = 0; n < 4; ++n)
        {
            EXPECT_EQ((uint64_t(offsets) >> (8 * n + 4)) & 0xFu, positions[n][0]) << "sample " << n << " x";
            EXPECT_EQ((uint64_t(offsets) >> (8 * n)) & 0xFu, positions[n][1]) << "sample " << n << " y";
        }
        EXPECT_EQ(mask, 0xF);
        std::string fault;
        try
        {
            model.Run(buffers);
        }
        catch (const gpuModel::CModelFault& f)
        {
            fault = f.what();
        }
        EXPECT_NE(fault.find("multisampling"), std::string::npos) << fault;
        GTEST_SKIP() << "the GPU model does not rasterize per sample nor model 4-sample render targets and their "
                        "drawn resolve: the resolved image is not compared";
    }
    memset(model.Memory().Bytes(base, uint64_t(pitch) * kSize, "texture"), 0x5A, uint64_t(pitch) * kSize);
    try
    {
        model.Run(buffers);
    }
    catch (const gpuModel::CModelFault& f)
    {
        FAIL() << f.what();
    }
    const uint8_t* p = model.Memory().Bytes(base, uint64_t(pitch) * kSize, "texture");
    uint64_t wrong = 0, covered = 0;
    for (int j = 0; j < kSize; ++j)
        for (int i = 0; i < kSize; ++i)
        {
            const bool in = Covered(i + 0.5, j + 0.5);
            covered += in;
            uint32_t got;
            memcpy(&got, p + size_t(j) * pitch + 4 * size_t(i), 4);
            const uint32_t want = in ? 0xFFFF0000u : 0x5A5A5A5Au; // B8G8R8A8 red, else unwritten
            if (got != want && wrong++ < 8)
                ADD_FAILURE() << "texel " << i << ", " << j << ": " << std::hex << got << ", not " << want;
        }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(covered, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cores, GpuMultisample, ::testing::Values(ksim::kDeviceGen6, ksim::kDeviceGen575),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return std::string(info.param == ksim::kDeviceGen575 ? "Core7" : "Core8"); });

} // namespace

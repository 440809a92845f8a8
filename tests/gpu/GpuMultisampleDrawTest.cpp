// Multisampled drawing of the plug-in through the framework stand-in, run by the GPU model: a triangle
// drawn into a framebuffer object over a 4-sample colour texture. On render core 8 the plug-in programs a
// 4-sample target, rasterized per sample, and resolves it by a drawn rectangle; render core 7 keeps no
// sample count, so the same texture is drawn as a single-sample target there.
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
#include <set>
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

// Render core 7 keeps no sample count: a 4-sample texture is drawn as a single-sample target, each texel
// red where GL's single-sample rule covers its centre and unwritten elsewhere.
TEST_P(GpuMultisample, RenderCore7DrawsAFourSampleTextureAsOneSample)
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
        GTEST_SKIP() << "render core 8 draws four samples: FourSamplesResolvedByTheDrawnResolve";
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

// The last multisample state (samples field, offsets word) and sample mask the buffers send, in the
// decoder's reading of the commands.
void ExportedMultisampleState(const std::vector<ksim::SubmittedBuffer>& buffers, int64_t& samples, int64_t& offsets,
                              int64_t& mask)
{
    samples = offsets = mask = -1;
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
}

// The sample positions of four samples, in sixteenths of a pixel from its corner.
constexpr uint32_t kPositions[4][2] = {{6, 2}, {14, 6}, {2, 10}, {10, 14}};

// A triangle with edges through pixels drawn into a 4-sample texture on render core 8. The plug-in
// exports four samples at (6, 2), (14, 6), (2, 10), (10, 14) in sixteenths of a pixel from its corner and
// the sample mask of all four. GL's rule: with GL multisample on, a sample is covered when its position
// lies inside the triangle by the top-left rule; with it off, every sample takes the pixel centre's
// coverage; the colour is shaded once a pixel and written to its covered samples, the others keep their
// value. The texture holds each pixel's samples as 2 x 2 (sample s of pixel (i, j) at (2i + s % 2,
// 2j + s / 2) of the sample image, the model's reading of the layout); coverage exact.
TEST_P(GpuMultisample, FourSamplesAreCoveredAtTheExportedPositions)
{
    if (RenderCore() != 8)
        GTEST_SKIP() << "render core 7 keeps no sample count: RenderCore7DrawsAFourSampleTextureAsOneSample";
    GLDTextureRec* texture = BindMultisampleTarget(kSize, kSize);
    ASSERT_NE(texture, nullptr);
    for (const bool glMultisample : {true, false})
    {
        SCOPED_TRACE(glMultisample ? "GL multisample on" : "GL multisample off");
        // GL_MULTISAMPLE, reported as a multisample change (word 0 bit 29).
        reinterpret_cast<uint8_t*>(gl->Records().valueA.data())[kGLDStateMultisampleFlags] = glMultisample ? 1 : 0;
        gl->MarkChanged(0, 1u << 29);
        const std::vector<ksim::SubmittedBuffer> buffers = DrawTriangle(*gl);
        ASSERT_FALSE(HasFailure());
        int64_t samples = 0, offsets = 0, mask = 0;
        ASSERT_NO_FATAL_FAILURE(ExportedMultisampleState(buffers, samples, offsets, mask));
        EXPECT_EQ(samples, 2) << "the four-sample code";
        ASSERT_GE(offsets, 0);
        for (int n = 0; n < 4; ++n)
        {
            EXPECT_EQ((uint64_t(offsets) >> (8 * n + 4)) & 0xFu, kPositions[n][0]) << "sample " << n << " x";
            EXPECT_EQ((uint64_t(offsets) >> (8 * n)) & 0xFu, kPositions[n][1]) << "sample " << n << " y";
        }
        EXPECT_EQ(mask, 0xF);

        gpuModel::CGpuModel model(RenderCore());
        gputest::GiveWindows(model, buffers, colour, depth);
        model.Memory().Refresh();
        // Every sample of the texture starts at 0x5A in each byte.
        const gpuModel::SObjectSpan t = model.Memory().Object(texture->header->identifier, "texture");
        const uint32_t data = model.Memory().Read32(t.gpu + 0xD20, "data offset");
        const uint32_t pitch = model.Memory().Read32(t.gpu + 0x18, "level record");
        ASSERT_GE(t.bytes, data + uint64_t(pitch) * 2 * kSize);
        memset(model.Memory().Bytes(t.gpu + data, t.bytes - data, "samples"), 0x5A, t.bytes - data);
        try
        {
            model.Run(buffers);
        }
        catch (const gpuModel::CModelFault& f)
        {
            FAIL() << f.what();
        }
        const uint8_t* p = model.Memory().Bytes(t.gpu + data, uint64_t(pitch) * 2 * kSize, "samples");
        uint64_t wrong = 0, partial = 0;
        for (int j = 0; j < kSize; ++j)
            for (int i = 0; i < kSize; ++i)
            {
                int n = 0;
                for (int s = 0; s < 4; ++s)
                {
                    const bool in = glMultisample ? Covered(i + kPositions[s][0] / 16.0, j + kPositions[s][1] / 16.0)
                                                  : Covered(i + 0.5, j + 0.5);
                    n += in;
                    uint32_t got;
                    memcpy(&got, p + size_t(2 * j + s / 2) * pitch + 4 * size_t(2 * i + s % 2), 4);
                    const uint32_t want = in ? 0xFFFF0000u : 0x5A5A5A5Au; // B8G8R8A8 red, else unwritten
                    if (got != want && wrong++ < 8)
                        ADD_FAILURE() << "pixel " << i << ", " << j << " sample " << s << ": " << std::hex << got
                                      << ", not " << want;
                }
                partial += n > 0 && n < 4;
            }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(partial > 0, glMultisample) << "pixels with some of their samples covered";
    }
}

// The picture of the drawn resolve: glReadPixels of the 4-sample texture resolves it into its single-
// sample companion by the clear processor's sampler resolve, each texel the average of its pixel's four
// samples.
TEST_P(GpuMultisample, TheDrawnResolveAveragesTheSamples)
{
    if (RenderCore() != 8)
        GTEST_SKIP() << "render core 7 keeps no sample count";
    auto read = reinterpret_cast<int (*)(GLDContextRec*, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t,
                                         void*, uint32_t, GLDBufferRec*)>(plugin->Symbol("gldReadPixels"));
    ASSERT_NE(read, nullptr);
    GLDTextureRec* texture = BindMultisampleTarget(kSize, kSize);
    ASSERT_NE(texture, nullptr);
    reinterpret_cast<uint8_t*>(gl->Records().valueA.data())[kGLDStateMultisampleFlags] = 1;
    gl->MarkChanged(0, 1u << 29);
    ASSERT_FALSE(DrawTriangle(*gl).empty());
    std::set<uint32_t> before;
    for (const ksim::KernelObject& o : ksim::KernelObjects())
        if (!o.released)
            before.insert(o.identifier);
    std::vector<uint32_t> pixels(kSize * kSize, 0);
    constexpr uint32_t kBGRA = 0x80E1, kUnsigned8888Rev = 0x8367;
    ASSERT_EQ(read(gl->Context(), 0, 0, kSize, kSize, kBGRA, kUnsigned8888Rev, pixels.data(), 0, nullptr), 1);
    const std::vector<ksim::SubmittedBuffer> buffers = ksim::SubmittedBuffers();
    uint32_t companion = 0; // of standard storage, made by the read
    for (const ksim::KernelObject& o : ksim::KernelObjects())
        if (companion == 0 && !o.released && o.kind == 8 && before.count(o.identifier) == 0)
            companion = o.identifier;
    ASSERT_NE(companion, 0u);
    gpuModel::CGpuModel model(RenderCore());
    gputest::GiveWindows(model, buffers, colour, depth);
    model.Memory().Refresh();
    const gpuModel::SObjectSpan t = model.Memory().Object(texture->header->identifier, "texture");
    const uint32_t data = model.Memory().Read32(t.gpu + 0xD20, "data offset");
    memset(model.Memory().Bytes(t.gpu + data, t.bytes - data, "samples"), 0x5A, t.bytes - data);
    try
    {
        model.Run(buffers);
    }
    catch (const gpuModel::CModelFault& f)
    {
        FAIL() << f.what();
    }
    const gpuModel::SObjectSpan o = model.Memory().Object(companion, "companion");
    const uint32_t pitch = model.Memory().Read32(o.gpu + 0x18, "level record");
    const uint8_t* p = model.Memory().Bytes(o.gpu + model.Memory().Read32(o.gpu + 0xD20, "data offset"),
                                            uint64_t(pitch) * kSize, "companion");
    uint64_t wrong = 0;
    for (int j = 0; j < kSize; ++j)
        for (int i = 0; i < kSize; ++i)
        {
            int n = 0;
            for (const auto& q : kPositions)
                n += Covered(i + q[0] / 16.0, j + q[1] / 16.0);
            const double red[4] = {0, 0, 255, 255}; // B8G8R8A8 bytes of (1, 0, 0, 1)
            for (int c = 0; c < 4; ++c)
            {
                // The average of the samples' codes; one unit of tolerance (halves round either way).
                const double want = (n * red[c] + (4 - n) * 0x5A) / 4.0;
                const int got = p[size_t(j) * pitch + 4 * size_t(i) + size_t(c)];
                if (std::abs(got - want) > 1.0 && wrong++ < 8)
                    ADD_FAILURE() << "texel " << i << ", " << j << " byte " << c << ": " << got << ", not " << want;
            }
        }
    EXPECT_EQ(wrong, 0u);
}

// glBlitFramebuffer from the 4-sample framebuffer object into a single-sample one of the same size: the
// kernel driver resolves, each texel the average of its pixel's four samples (GL's resolve of a
// multisampled read buffer).
TEST_P(GpuMultisample, TheBlitIntoOneSampleAveragesTheSamples)
{
    if (RenderCore() != 8)
        GTEST_SKIP() << "render core 7 keeps no sample count";
    GLDTextureRec* texture = BindMultisampleTarget(kSize, kSize);
    ASSERT_NE(texture, nullptr);
    reinterpret_cast<uint8_t*>(gl->Records().valueA.data())[kGLDStateMultisampleFlags] = 1;
    gl->MarkChanged(0, 1u << 29);
    ASSERT_FALSE(DrawTriangle(*gl).empty());

    GLDTextureRec* single = gl->AddTexture2D(kSize, kSize, std::vector<uint32_t>(kSize * kSize, 0x01020304u));
    ASSERT_NE(single, nullptr);
    gl->BindTexture(0, single);
    ASSERT_TRUE(gl->Update());
    GLDFramebufferStateRec state = {};
    GLDFramebufferAttachmentsRec attachments = {};
    GLDFramebufferRec* draw = nullptr;
    state.width = state.height = kSize;
    state.drawBuffers[0] = kGLDColorAttachment0;
    state.readBuffer = kGLDColorAttachment0;
    attachments.textures[0].texture = single;
    state.attachmentMask = 1;
    ASSERT_EQ(plugin->CreateFramebuffer(gl->Shared(), &draw, &state, &attachments), kGLDNoError);
    attachments.needsLoad = 1;
    ASSERT_EQ(plugin->LoadFramebuffer(gl->Shared(), draw), 1u);
    gl->BindDrawFramebuffer(draw);
    ASSERT_TRUE(gl->Update());
    using BlitFunc = uint32_t (*)(GLDContextRec*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                  int32_t, uint32_t, uint32_t);
    constexpr uint32_t kBlitSlot = 29, kColourBit = 0x4000, kNearest = 0x2600;
    const auto blit = reinterpret_cast<BlitFunc>(gl->Dispatch()[kBlitSlot]);
    ASSERT_NE(blit, nullptr);
    ASSERT_EQ(blit(gl->Context(), 0, 0, kSize, kSize, 0, 0, kSize, kSize, kColourBit, kNearest), 1u);
    ASSERT_TRUE(gl->Flush());
    const std::vector<ksim::SubmittedBuffer> buffers = ksim::SubmittedBuffers();

    gpuModel::CGpuModel model(RenderCore());
    gputest::GiveWindows(model, buffers, colour, depth);
    model.Memory().Refresh();
    const gpuModel::SObjectSpan t = model.Memory().Object(texture->header->identifier, "texture");
    const uint32_t data = model.Memory().Read32(t.gpu + 0xD20, "data offset");
    memset(model.Memory().Bytes(t.gpu + data, t.bytes - data, "samples"), 0x5A, t.bytes - data);
    try
    {
        model.Run(buffers);
    }
    catch (const gpuModel::CModelFault& f)
    {
        ADD_FAILURE() << f.what();
    }
    if (!HasFailure())
    {
        EXPECT_EQ(model.Executed().count("Blit"), 1u);
        const gpuModel::SObjectSpan o = model.Memory().Object(single->header->identifier, "destination");
        const uint32_t pitch = model.Memory().Read32(o.gpu + 0x18, "level record");
        const uint8_t* p = model.Memory().Bytes(o.gpu + model.Memory().Read32(o.gpu + 0xD20, "data offset"),
                                                uint64_t(pitch) * kSize, "destination");
        uint64_t wrong = 0;
        for (int j = 0; j < kSize; ++j)
            for (int i = 0; i < kSize; ++i)
            {
                int n = 0;
                for (const auto& q : kPositions)
                    n += Covered(i + q[0] / 16.0, j + q[1] / 16.0);
                const double red[4] = {0, 0, 255, 255}; // B8G8R8A8 bytes of (1, 0, 0, 1)
                for (int c = 0; c < 4; ++c)
                {
                    const double want = (n * red[c] + (4 - n) * 0x5A) / 4.0;
                    const int got = p[size_t(j) * pitch + 4 * size_t(i) + size_t(c)];
                    if (std::abs(got - want) > 1.0 && wrong++ < 8)
                        ADD_FAILURE() << "texel " << i << ", " << j << " byte " << c << ": " << got << ", not " << want;
                }
            }
        EXPECT_EQ(wrong, 0u);
    }
    gl->BindDrawFramebuffer(nullptr);
    plugin->DestroyFramebuffer(gl->Shared(), draw);
}

INSTANTIATE_TEST_SUITE_P(Cores, GpuMultisample, ::testing::Values(ksim::kDeviceGen6, ksim::kDeviceGen575),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return std::string(info.param == ksim::kDeviceGen575 ? "Core7" : "Core8"); });

} // namespace

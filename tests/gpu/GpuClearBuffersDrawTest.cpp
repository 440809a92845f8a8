// Clears of framebuffer objects with several colour attachments on render cores 8 and 7, through the
// framework stand-in, run by the GPU model: each draw buffer's attachment holds GL's cleared value
// (its colour mask kept), an attachment no draw buffer names keeps its texels.
#include "platform/framework/DrawSession.h"
#include "Gen6/records/KernelObjectRec.h"
#include "Gen6/records/TextureRec.h"
#include "tests/gpu/GlClip.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/CommandDecoder/CommandDecoder.h"
#include "tools/GpuModel/GpuModel.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

namespace
{

constexpr uint32_t kWindowWidth = 1024, kWindowHeight = 768, kWindowBytes = kWindowWidth * kWindowHeight * 4;
constexpr uint32_t kClearColour = 0x4000;
constexpr uint8_t kUntouched = 0x5A;

using Rgba = std::array<uint8_t, 4>;

// GL's 8-bit code of a colour component: clamped to [0, 1], times 255, rounded to nearest.
uint8_t Unorm8(float c)
{
    return uint8_t(std::lround(double(std::clamp(c, 0.0f, 1.0f)) * 255.0));
}

// Level 0 of a render texture's kernel object as the driver lays it out: the level record at the
// object's start, its slice table entry, its linear rows (RGBA texels).
struct SLevel
{
    uint32_t width = 0, height = 0, format = 0;
    std::vector<Rgba> texels; // row by row from GL's row 0
};

SLevel ReadLevel0(const gpuModel::CGpuMemory& memory, uint32_t object)
{
    SLevel out;
    const gpuModel::SObjectSpan o = memory.Object(object, "texture");
    const uint32_t sliceOffset = memory.Read32(o.gpu + 8, "level record");
    const uint32_t pitch = memory.Read32(o.gpu + 0x18, "level record");
    const uint32_t size = memory.Read32(o.gpu + 0x1C, "level record");
    out.width = size & 0xFFFF;
    out.height = size >> 16;
    out.format = memory.Read32(o.gpu + 0x24, "level record") & 0xFFFF;
    const uint32_t x = memory.Read32(o.gpu + 0xD24 + sliceOffset, "slice table");
    const uint32_t y = memory.Read32(o.gpu + 0xD28 + sliceOffset, "slice table");
    const uint64_t base = o.gpu + memory.Read32(o.gpu + 0xD20, "data offset") + uint64_t(y) * pitch + 4ull * x;
    const uint8_t* p = memory.Bytes(base, uint64_t(pitch) * out.height, "level");
    const bool bgra = out.format == 0xC0;
    EXPECT_TRUE(bgra || out.format == 0xC7) << out.format;
    for (uint32_t j = 0; j < out.height; ++j)
        for (uint32_t i = 0; i < out.width; ++i)
        {
            const uint8_t* t = p + uint64_t(j) * pitch + 4ull * i;
            out.texels.push_back({t[bgra ? 2 : 0], t[1], t[bgra ? 0 : 2], t[3]});
        }
    return out;
}

// Fills level 0's rows of the object with `fill` in every byte.
void FillLevel0(gpuModel::CGpuMemory& memory, uint32_t object, uint8_t fill)
{
    const gpuModel::SObjectSpan o = memory.Object(object, "texture");
    const uint32_t sliceOffset = memory.Read32(o.gpu + 8, "level record");
    const uint32_t pitch = memory.Read32(o.gpu + 0x18, "level record");
    const uint32_t height = memory.Read32(o.gpu + 0x1C, "level record") >> 16;
    const uint32_t x = memory.Read32(o.gpu + 0xD24 + sliceOffset, "slice table");
    const uint32_t y = memory.Read32(o.gpu + 0xD28 + sliceOffset, "slice table");
    const uint64_t base = o.gpu + memory.Read32(o.gpu + 0xD20, "data offset") + uint64_t(y) * pitch + 4ull * x;
    memset(memory.Bytes(base, uint64_t(pitch) * height, "level"), fill, uint64_t(pitch) * height);
}

class GpuClearBuffers : public ::testing::TestWithParam<uint32_t>, protected gputest::LoadedPlugin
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
        {
            gl->BindDrawFramebuffer(nullptr);
            gl->Update();
            plugin->DestroyFramebuffer(gl->Shared(), fb.record);
        }
        gl.reset();
        UnloadPlugin();
    }

    uint8_t* State() { return reinterpret_cast<uint8_t*>(gl->Records().valueA.data()); }

    // A framebuffer object of `count` colour render textures of width x height, loaded and bound for
    // drawing, its draw buffers `drawBuffers` (0 none, else colour attachment n + 1) in the framework's
    // framebuffer state and the GL state.
    void MakeFramebuffer(uint32_t count, uint16_t width, uint16_t height, const std::array<uint16_t, 8>& drawBuffers,
                         bool withDepth = false)
    {
        if (withDepth)
        {
            depthTexture = gl->AddRenderTexture(width, height, framework::RenderTexture::Depth);
            ASSERT_NE(depthTexture, nullptr);
            fb.attachments.textures[kGLDAttachmentDepth].texture = depthTexture;
            fb.state.attachmentMask |= 1u << kGLDAttachmentDepth;
        }
        for (uint32_t n = 0; n < count; ++n)
        {
            textures[n] = gl->AddRenderTexture(width, height, framework::RenderTexture::Color);
            ASSERT_NE(textures[n], nullptr);
            fb.attachments.textures[n].texture = textures[n];
            fb.state.attachmentMask |= 1u << n;
        }
        fb.state.width = width;
        fb.state.height = height;
        for (size_t k = 0; k < 8; ++k)
            fb.state.drawBuffers[k] = drawBuffers[k] ? uint16_t(kGLDColorAttachment0 + drawBuffers[k] - 1) : 0;
        fb.state.readBuffer = kGLDColorAttachment0;
        ASSERT_EQ(plugin->CreateFramebuffer(gl->Shared(), &fb.record, &fb.state, &fb.attachments), kGLDNoError);
        fb.attachments.needsLoad = 1;
        ASSERT_EQ(plugin->LoadFramebuffer(gl->Shared(), fb.record), 1u);
        memcpy(State() + kGLDStateDrawBuffers, fb.state.drawBuffers, sizeof fb.state.drawBuffers);
        gl->BindDrawFramebuffer(fb.record);
        count_ = count;
    }

    void SetClearColour(const std::array<float, 4>& c) { memcpy(State() + kGLDStateClearColor, c.data(), 16); }

    // Runs the buffers on a model whose window buffers and attachments start at kUntouched in every byte.
    void Run(gpuModel::CGpuModel& model, const std::vector<ksim::SubmittedBuffer>& buffers)
    {
        ASSERT_FALSE(buffers.empty());
        gputest::GiveWindows(model, buffers, colour, depth);
        gputest::FillWindow(model, colour, depth, kWindowBytes, kUntouched);
        for (uint32_t n = 0; n < count_; ++n)
            FillLevel0(model.Memory(), textures[n]->header->identifier, kUntouched);
        try
        {
            model.Run(buffers);
        }
        catch (const gpuModel::CModelFault& fault)
        {
            FAIL() << fault.what();
        }
    }

    // Clears the buffers of the mask and runs the flushed buffers.
    void ClearAndRun(gpuModel::CGpuModel& model, uint32_t mask = kClearColour)
    {
        ASSERT_TRUE(gl->Update());
        ksim::ClearSubmittedBuffers();
        uint32_t answer = 0;
        ASSERT_TRUE(gl->Clear(mask, &answer));
        ASSERT_EQ(answer, 1u);
        ASSERT_TRUE(gl->Flush());
        ASSERT_NO_FATAL_FAILURE(Run(model, ksim::SubmittedBuffers()));
    }

    // Attachment n's level 0 (width x height) holds want(i, j) at texel (i, j) within one unit.
    void ExpectAttachment(gpuModel::CGpuModel& model, uint32_t n, uint32_t width, uint32_t height,
                          const std::function<Rgba(uint32_t, uint32_t)>& want)
    {
        const SLevel level = ReadLevel0(model.Memory(), textures[n]->header->identifier);
        ASSERT_EQ(level.width, width);
        ASSERT_EQ(level.height, height);
        uint64_t wrong = 0;
        for (uint32_t j = 0; j < height; ++j)
            for (uint32_t i = 0; i < width; ++i)
            {
                const Rgba got = level.texels[size_t(j) * width + i], w = want(i, j);
                for (size_t ch = 0; ch < 4; ++ch)
                    if (std::abs(int(got[ch]) - int(w[ch])) > 1 && wrong++ < 4)
                        ADD_FAILURE() << "attachment " << n << " texel " << i << ", " << j << " channel " << ch
                                      << ": " << int(got[ch]) << ", not " << int(w[ch]);
            }
        EXPECT_EQ(wrong, 0u) << "attachment " << n;
    }

    // Unbinds and destroys the framebuffer and its textures.
    void DropFramebuffer()
    {
        gl->BindDrawFramebuffer(nullptr);
        ASSERT_TRUE(gl->Update());
        ASSERT_EQ(plugin->DestroyFramebuffer(gl->Shared(), fb.record), kGLDNoError);
        fb = {};
        for (uint32_t n = 0; n < count_; ++n)
            ASSERT_EQ(gl->DestroyTexture(textures[n]), kGLDNoError);
        count_ = 0;
        if (depthTexture)
        {
            ASSERT_EQ(gl->DestroyTexture(depthTexture), kGLDNoError);
        }
        depthTexture = nullptr;
    }

    std::unique_ptr<framework::DrawSession> gl;
    gputest::SObject colour, depth;
    struct
    {
        GLDFramebufferStateRec state = {};
        GLDFramebufferAttachmentsRec attachments = {};
        GLDFramebufferRec* record = nullptr;
    } fb;
    std::array<GLDTextureRec*, 8> textures = {};
    GLDTextureRec* depthTexture = nullptr;
    uint32_t count_ = 0;
};

// glDrawBuffers over two to four attachments (in order, reordered, with a gap), then glClear of the
// colour buffer: every texel of an attachment a draw buffer names holds GL's code of the clear colour,
// an attachment none names keeps its texels.
TEST_P(GpuClearBuffers, AClearOfSeveralDrawBuffersClearsEachAttachmentTheyName)
{
    struct Case
    {
        const char* name;
        uint32_t attachments;
        std::array<uint16_t, 8> drawBuffers;
    };
    const Case cases[] = {
        {"two", 2, {1, 2}},
        {"three reordered", 3, {3, 1, 2}},
        {"four", 4, {1, 2, 3, 4}},
        {"a gap leaves attachment 2", 3, {1, 0, 3}},
    };
    const std::array<float, 4> c = {0.25f, 0.75f, 1.25f, 0.5f};
    const Rgba cleared = {Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), Unorm8(c[3])};
    const Rgba untouched = {kUntouched, kUntouched, kUntouched, kUntouched};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        ASSERT_NO_FATAL_FAILURE(MakeFramebuffer(k.attachments, 24, 10, k.drawBuffers));
        SetClearColour(c);
        gpuModel::CGpuModel model(RenderCore());
        ASSERT_NO_FATAL_FAILURE(ClearAndRun(model));
        for (uint32_t n = 0; n < k.attachments; ++n)
        {
            const bool named = std::find(k.drawBuffers.begin(), k.drawBuffers.end(), n + 1) != k.drawBuffers.end();
            ExpectAttachment(model, n, 24, 10, [&](uint32_t, uint32_t) { return named ? cleared : untouched; });
        }
        ASSERT_NO_FATAL_FAILURE(DropFramebuffer());
    }
}

// GL's colour write mask of each draw buffer (a bit per draw buffer in each channel's byte) and the
// scissor box: draw buffer i's attachment takes the clear colour in the channels its mask writes, at
// the texels of the box (rows from the framebuffer's bottom, row 0 of the texture); every other
// channel and texel keeps its value.
TEST_P(GpuClearBuffers, EachDrawBufferKeepsItsOwnColourMaskInsideTheScissorBox)
{
    constexpr uint32_t kW = 40, kH = 20;
    // Draw buffers 0, 1, 2 on attachments 1, 2, 0; bit i of each channel's byte is draw buffer i.
    ASSERT_NO_FATAL_FAILURE(MakeFramebuffer(3, kW, kH, {2, 3, 1}));
    const uint8_t masks[4] = {0x5, 0x3, 0x6, 0x1}; // red, green, blue, alpha
    memcpy(State() + kGLDStateColorMasks, masks, 4);
    const std::array<float, 4> c = {1.0f, 0.2f, 0.6f, 0.0f};
    SetClearColour(c);
    struct Box
    {
        int x, y, width, height;
    };
    const Box boxes[] = {{3, 2, 17, 9}, {0, 0, int(kW), int(kH)}, {36, 15, 20, 20}};
    for (const Box& box : boxes)
    {
        SCOPED_TRACE(std::to_string(box.x) + ", " + std::to_string(box.y) + " " + std::to_string(box.width) + " x " +
                     std::to_string(box.height));
        gl->SetScissor(true, box.x, box.y, box.width, box.height);
        gpuModel::CGpuModel model(RenderCore());
        ASSERT_NO_FATAL_FAILURE(ClearAndRun(model));
        const uint32_t drawBufferOf[3] = {2, 0, 1}; // of attachments 0, 1, 2
        for (uint32_t n = 0; n < 3; ++n)
        {
            const uint32_t bit = 1u << drawBufferOf[n];
            ExpectAttachment(model, n, kW, kH,
                             [&](uint32_t i, uint32_t j)
                             {
                                 Rgba want = {kUntouched, kUntouched, kUntouched, kUntouched};
                                 const bool inside = int(i) >= box.x && int(i) < box.x + box.width &&
                                                     int(j) >= box.y && int(j) < box.y + box.height;
                                 for (size_t ch = 0; ch < 4; ++ch)
                                     if (inside && (masks[ch] & bit) != 0)
                                         want[ch] = Unorm8(c[ch]);
                                 return want;
                             });
        }
    }
}

// A framebuffer object with a colour and a 24-bit depth attachment whose depth buffer has hierarchical
// depth: glClear of colour and depth (the fast depth clear of the whole level), then a triangle whose
// depth runs across the cleared depth, drawn with the depth test GL_LESS. Each pixel whose centre the
// triangle covers takes its colour where its depth is less than the cleared one and keeps the clear
// colour elsewhere; a second fast clear to another depth replaces the first one's, which was still
// owed (not written out by a resolve).
TEST_P(GpuClearBuffers, ADepthTestedDrawAfterAHierarchicalDepthClearTestsAgainstTheClearedDepth)
{
    constexpr uint32_t kW = 32, kH = 16;
    // The device's workaround table allows hierarchical depth on depth formats with stencil (byte 24
    // bit 5), and the environment lets core 7 use it (_DISABLE_HI_Z set to "0"); the context is made
    // again to read them.
    gl.reset();
    ASSERT_EQ(setenv("_DISABLE_HI_Z", "0", 1), 0);
    std::vector<uint8_t> workarounds(70, 0);
    workarounds[24] = 0x20;
    ksim::SetWorkaroundTable(workarounds);
    gl = std::make_unique<framework::DrawSession>(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    unsetenv("_DISABLE_HI_Z");
    ASSERT_TRUE(gl->Ready());
    ASSERT_NO_FATAL_FAILURE(MakeFramebuffer(1, kW, kH, {1}, true));
    const std::array<float, 4> c = {0.0f, 0.0f, 1.0f, 1.0f};
    SetClearColour(c);
    ASSERT_NO_FATAL_FAILURE(
        gputest::SetPrograms(*gl, "input p position\noutput o position\nMOV.MAIN O[o], I[p]",
                             "input c primary\noutput o color\nliteral 1 0.5 0 1\nMOV.MAIN O[o], P[0]"));
    // x, y, z in normalised device coordinates; window z = (z + 1) / 2.
    const float positions[9] = {-0.9f, -0.85f, -0.8f, 0.95f, -0.6f, 0.7f, -0.3f, 0.9f, 0.1f};
    std::vector<uint8_t> bytes(sizeof positions);
    memcpy(bytes.data(), positions, sizeof positions);
    ASSERT_EQ(gl->SetArray(0, bytes, 0x1406, 3, 12), kGLDNoError);
    gputest::SetViewport(*gl, 0, 0, kW, kH);
    State()[kGLDStateDepthTest] = 1;
    State()[kGLDStateDepthMask] = 1;
    const uint16_t less = 0x201;
    memcpy(State() + kGLDStateDepthFunction, &less, 2);
    gl->MarkChanged(0, 1u << 9);
    ASSERT_TRUE(gl->Update());

    // Each clear of the whole attachment replaces the depth the one before left.
    for (const double clearDepth : {0.45, 0.6})
    {
    SCOPED_TRACE("clear depth " + std::to_string(clearDepth));
    memcpy(State() + kGLDStateClearDepth, &clearDepth, sizeof clearDepth);
    ksim::ClearSubmittedBuffers();
    uint32_t answer = 0;
    ASSERT_TRUE(gl->Clear(kClearColour | 0x100 | 0x400, &answer));
    ASSERT_EQ(answer, 1u);
    const framework::SessionDraw draw = gl->Draw();
    // The clear is the fast one: clear parameters with the valid bit and GL's 24-bit code of the
    // clear depth, and on core 8 the windower's depth-buffer clear.
    const uint32_t code = uint32_t(std::lround(clearDepth * 16777215.0));
    bool valueSent = false, windowerClear = false;
    for (const ksim::SubmittedBuffer& b : draw.submitted)
    {
        std::vector<cmdDecode::SCommand> commands;
        ASSERT_TRUE(cmdDecode::DecodeClientBuffer(
            b.bytes, RenderCore() == 7 ? cmdDecode::EGeneration::Gen4 : cmdDecode::EGeneration::Gen6, commands));
        for (const cmdDecode::SCommand& c : commands)
        {
            if (c.name == "ClearParameters")
            {
                uint32_t dw[2];
                memcpy(dw, b.bytes.data() + 64 + c.offset, 8);
                valueSent = valueSent || ((dw[0] & 0x8000u) != 0 && dw[1] == code);
            }
            windowerClear = windowerClear || (c.name == "Windower" && c.Get("depthBufferClear") == 1);
        }
    }
    EXPECT_TRUE(valueSent) << "no clear parameters carry " << gpuModel::Hex(code);
    if (RenderCore() == 8)
    {
        EXPECT_TRUE(windowerClear);
    }
    gpuModel::CGpuModel model(RenderCore());
    ASSERT_NO_FATAL_FAILURE(Run(model, draw.submitted));

    double x[3], y[3], z[3];
    for (int v = 0; v < 3; ++v)
    {
        x[v] = (positions[3 * v] + 1) * kW / 2;
        y[v] = (positions[3 * v + 1] + 1) * kH / 2;
        z[v] = (positions[3 * v + 2] + 1) / 2;
    }
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    const Rgba cleared = {Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), Unorm8(c[3])}, drawn = {255, 128, 0, 255};
    uint64_t passed = 0, failed = 0;
    ExpectAttachment(model, 0, kW, kH,
                     [&](uint32_t i, uint32_t j)
                     {
                         if (!gputest::CoversCentre(x, y, int(i), int(j)))
                             return cleared;
                         // The window depth at the centre, interpolated linearly in window space.
                         const double px = i + 0.5, py = j + 0.5;
                         const double b1 = ((px - x[0]) * (y[2] - y[0]) - (py - y[0]) * (x[2] - x[0])) / area;
                         const double b2 = ((x[1] - x[0]) * (py - y[0]) - (y[1] - y[0]) * (px - x[0])) / area;
                         const double depthAt = z[0] + b1 * (z[1] - z[0]) + b2 * (z[2] - z[0]);
                         // No centre lies within the rasterizer's error of the cleared depth.
                         EXPECT_GT(std::abs(depthAt - clearDepth), 1e-4) << "pixel " << i << ", " << j;
                         ++(depthAt < clearDepth ? passed : failed);
                         return depthAt < clearDepth ? drawn : cleared;
                     });
    EXPECT_GT(passed, 20u);
    EXPECT_GT(failed, 20u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, GpuClearBuffers, ::testing::Values(ksim::kDeviceGen6, ksim::kDeviceGen575),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return info.param == ksim::kDeviceGen575 ? "Core7" : "Core8"; });

} // namespace

// Framebuffer blits of the plug-in on render cores 8 and 7, through the framework stand-in, run by the
// GPU model (standing for the kernel driver that carries out the blit token): colour blits between
// framebuffer textures and from the window into one, 1:1, scaled and mirrored, nearest and linear; depth
// and stencil blits within the window. Each leaves GL's pixels, computed here from GL's blit rule.
#include "platform/framework/DrawSession.h"
#include "Gen6/records/KernelObjectRec.h"
#include "Gen6/records/TextureRec.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/GpuModel/GpuModel.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kWidth = 256, kHeight = 128, kWindowBytes = kWidth * kHeight * 4;
constexpr uint32_t kColourBit = 0x4000, kDepthBit = 0x100, kStencilBit = 0x400;
constexpr uint8_t kUntouched = 0x5A;
constexpr uint16_t kBack = 0x405;
constexpr uint32_t kBlitSlot = 29;
constexpr uint16_t kNearest = 0x2600, kLinear = 0x2601;

using Rgba = std::array<uint8_t, 4>;
using Texel = std::function<Rgba(int, int)>;

struct SBox
{
    int32_t x, y, width, height;
    bool Holds(int i, int j) const { return i >= x && i < x + width && j >= y && j < y + height; }
};

uint32_t Unorm24(double d)
{
    return uint32_t(std::lround(std::clamp(d, 0.0, 1.0) * double(0xFFFFFF)));
}

// GL's blit of one destination pixel (i, j) from `source` (w x h): its centre mapped onto the source
// rectangle; nearest takes the pixel holding the mapped centre (nullopt-like: false when outside the
// source), linear the bilinear mean of the four around it, clamped to the source's edge.
bool GlBlitPixel(const Texel& source, int w, int h, const int32_t s[4], const int32_t d[4], bool linear, int i,
                 int j, Rgba& out)
{
    const double u = s[0] + (i + 0.5 - d[0]) * double(s[2] - s[0]) / double(d[2] - d[0]);
    const double v = s[1] + (j + 0.5 - d[1]) * double(s[3] - s[1]) / double(d[3] - d[1]);
    if (!linear)
    {
        const int x = int(std::floor(u)), y = int(std::floor(v));
        if (x < 0 || y < 0 || x >= w || y >= h)
            return false;
        out = source(x, y);
        return true;
    }
    const double fu = u - 0.5, fv = v - 0.5;
    const int i0 = int(std::floor(fu)), j0 = int(std::floor(fv));
    const double a = fu - i0, b = fv - j0;
    auto at = [&](int x, int y) { return source(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)); };
    for (int c = 0; c < 4; ++c)
        out[c] = uint8_t(std::lround((1 - a) * (1 - b) * at(i0, j0)[c] + a * (1 - b) * at(i0 + 1, j0)[c] +
                                     (1 - a) * b * at(i0, j0 + 1)[c] + a * b * at(i0 + 1, j0 + 1)[c]));
    return true;
}

// A level of a texture read from its kernel object's layout block (level record at level x 40, data
// offset at 0xD20, slice table at 0xD24), rows linear from GL's row 0, as RGBA.
std::vector<Rgba> ReadLevel0(const gpuModel::CGpuMemory& memory, uint32_t object, uint32_t& width, uint32_t& height)
{
    const gpuModel::SObjectSpan o = memory.Object(object, "texture");
    const uint32_t sliceOffset = memory.Read32(o.gpu + 8, "level record");
    const uint32_t pitch = memory.Read32(o.gpu + 0x18, "level record");
    const uint32_t size = memory.Read32(o.gpu + 0x1C, "level record");
    const uint32_t format = memory.Read32(o.gpu + 0x24, "level record") & 0xFFFF;
    width = size & 0xFFFF;
    height = size >> 16;
    const uint32_t x = memory.Read32(o.gpu + 0xD24 + sliceOffset, "slice table");
    const uint32_t y = memory.Read32(o.gpu + 0xD28 + sliceOffset, "slice table");
    const uint64_t base = o.gpu + memory.Read32(o.gpu + 0xD20, "data offset") + uint64_t(y) * pitch + 4ull * x;
    const uint8_t* p = memory.Bytes(base, uint64_t(pitch) * height, "level");
    const bool bgra = format == 0xC0;
    EXPECT_TRUE(bgra || format == 0xC7) << format;
    std::vector<Rgba> out;
    for (uint32_t j = 0; j < height; ++j)
        for (uint32_t i = 0; i < width; ++i)
        {
            const uint8_t* t = p + uint64_t(j) * pitch + 4ull * i;
            out.push_back({t[bgra ? 2 : 0], t[1], t[bgra ? 0 : 2], t[3]});
        }
    return out;
}

// A framebuffer object over one colour texture, as the framework keeps it.
struct SFramebuffer
{
    GLDFramebufferStateRec state = {};
    GLDFramebufferAttachmentsRec attachments = {};
    GLDFramebufferRec* record = nullptr;
};

class GpuBlit : public ::testing::TestWithParam<uint32_t>, protected gputest::LoadedPlugin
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
        for (SFramebuffer* fb : framebuffers)
        {
            plugin->DestroyFramebuffer(gl->Shared(), fb->record);
            delete fb;
        }
        gl.reset();
        UnloadPlugin();
    }

    uint8_t* State() { return reinterpret_cast<uint8_t*>(gl->Records().valueA.data()); }

    // A w x h RGBA8 texture of the texels, loaded by a bind.
    GLDTextureRec* MakeTexture(const Texel& texel, int w, int h)
    {
        std::vector<uint32_t> words;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const Rgba t = texel(x, y);
                words.push_back(uint32_t(t[3]) << 24 | uint32_t(t[0]) << 16 | uint32_t(t[1]) << 8 | t[2]);
            }
        GLDTextureRec* texture = gl->AddTexture2D(uint32_t(w), uint32_t(h), words);
        EXPECT_NE(texture, nullptr);
        gl->BindTexture(0, texture);
        EXPECT_TRUE(gl->Update());
        return texture;
    }

    // A framebuffer object over `texture`, read and drawn through colour attachment 0.
    GLDFramebufferRec* MakeFramebuffer(GLDTextureRec* texture, int w, int h)
    {
        SFramebuffer* fb = new SFramebuffer;
        framebuffers.push_back(fb);
        fb->state.width = uint16_t(w);
        fb->state.height = uint16_t(h);
        fb->state.drawBuffers[0] = kGLDColorAttachment0;
        fb->state.readBuffer = kGLDColorAttachment0;
        fb->attachments.textures[0].texture = texture;
        fb->state.attachmentMask = 1;
        EXPECT_EQ(plugin->CreateFramebuffer(gl->Shared(), &fb->record, &fb->state, &fb->attachments), kGLDNoError);
        fb->attachments.needsLoad = 1;
        EXPECT_EQ(plugin->LoadFramebuffer(gl->Shared(), fb->record), 1u);
        return fb->record;
    }

    uint32_t Blit(const int32_t s[4], const int32_t d[4], uint32_t mask, uint16_t filter)
    {
        typedef uint32_t (*BlitFunc)(GLDContextRec*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                     int32_t, uint32_t, uint32_t);
        const BlitFunc blit = reinterpret_cast<BlitFunc>(gl->Dispatch()[kBlitSlot]);
        EXPECT_NE(blit, nullptr);
        return blit ? blit(gl->Context(), s[0], s[1], s[2], s[3], d[0], d[1], d[2], d[3], mask, filter) : 0;
    }

    // Flushes and runs every buffer submitted since the last ClearSubmittedBuffers on a model whose
    // window buffers start at kUntouched in every byte (then `prepare` writes into them).
    void FlushAndRun(gpuModel::CGpuModel& model, const std::function<void(gpuModel::CGpuModel&)>& prepare = {})
    {
        ASSERT_TRUE(gl->Flush());
        const std::vector<ksim::SubmittedBuffer> buffers = ksim::SubmittedBuffers();
        ASSERT_FALSE(buffers.empty());
        for (const ksim::SubmittedBuffer& b : buffers)
        {
            model.SetDrawableBuffer(b.connection, 0, colour.identifier);
            model.SetDrawableBuffer(b.connection, 4, depth.identifier);
            model.SetDrawableSize(b.connection, kWidth, kHeight);
        }
        model.Memory().Refresh();
        memset(model.Memory().Bytes(colour.gpu, kWindowBytes, "colour buffer"), kUntouched, kWindowBytes);
        memset(model.Memory().Bytes(depth.gpu, kWindowBytes, "depth buffer"), kUntouched, kWindowBytes);
        if (prepare)
            prepare(model);
        try
        {
            model.Run(buffers);
        }
        catch (const gpuModel::CModelFault& fault)
        {
            FAIL() << fault.what();
        }
    }

    // The 32-bit word of window buffer `object` at GL pixel (i, j), rows from the bottom.
    static uint32_t& WindowWord(gpuModel::CGpuModel& model, const gputest::SObject& object, int i, int j)
    {
        uint8_t* b = model.Memory().Bytes(object.gpu, kWindowBytes, "window buffer");
        return *reinterpret_cast<uint32_t*>(b + 4 * (size_t(kHeight - 1 - uint32_t(j)) * kWidth + uint32_t(i)));
    }

    std::unique_ptr<framework::DrawSession> gl;
    gputest::SObject colour, depth;
    std::vector<SFramebuffer*> framebuffers;
};

Rgba SourceTexel(int x, int y)
{
    return {uint8_t(19 * x + 3), uint8_t(255 - 21 * y), uint8_t((x * 37) ^ (y * 11)), uint8_t(60 + 7 * x + 5 * y)};
}
Rgba DestinationTexel(int x, int y)
{
    return {uint8_t(8 * x + 1), uint8_t(9 * y + 2), uint8_t(200 - x - y), uint8_t(17 + x * y)};
}

void ExpectNear(const Rgba& got, const Rgba& want, int tolerance, const std::string& where, uint64_t& wrong)
{
    for (int k = 0; k < 4; ++k)
        if (std::abs(int(got[k]) - int(want[k])) > tolerance && wrong++ < 8)
            ADD_FAILURE() << where << " component " << k << ": " << int(got[k]) << ", not " << int(want[k]);
}

// A colour blit from one framebuffer texture (12 x 10) into another (16 x 12): each destination texel
// whose centre lies in the destination rectangle takes GL's blit of the source rectangle (nearest: the
// source texel holding the mapped centre, none written where that lies outside the source; linear:
// the bilinear mean clamped to the source's edge); every other texel keeps its value. 1:1, scaled up
// and down, mirrored in either axis, and a rectangle reaching past the destination's corner.
TEST_P(GpuBlit, FramebufferTextureToFramebufferTexture)
{
    constexpr int kSw = 12, kSh = 10, kDw = 16, kDh = 12;
    struct Case
    {
        const char* name;
        int32_t s[4], d[4];
        uint16_t filter;
    };
    const Case cases[] = {
        {"one to one", {2, 1, 10, 7}, {5, 3, 13, 9}, kNearest},
        {"one to one, linear", {2, 1, 10, 7}, {5, 3, 13, 9}, kLinear},
        {"doubled past the corner", {0, 0, 12, 10}, {-4, 2, 20, 22}, kNearest},
        {"halved, linear", {0, 0, 12, 10}, {1, 1, 7, 6}, kLinear},
        {"mirrored in y", {1, 2, 9, 8}, {3, 11, 11, 1}, kNearest},
        {"mirrored in x, stretched, linear", {11, 0, 3, 9}, {0, 0, 15, 11}, kLinear},
        {"source past its edge", {6, 4, 18, 14}, {0, 0, 12, 10}, kNearest},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        GLDTextureRec* source = MakeTexture(SourceTexel, kSw, kSh);
        GLDTextureRec* destination = MakeTexture(DestinationTexel, kDw, kDh);
        ASSERT_TRUE(source && destination);
        GLDFramebufferRec* read = MakeFramebuffer(source, kSw, kSh);
        GLDFramebufferRec* draw = MakeFramebuffer(destination, kDw, kDh);
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(gl->BindReadFramebuffer(read), 1u);
        gl->BindDrawFramebuffer(draw);
        ASSERT_TRUE(gl->Update());
        ksim::ClearSubmittedBuffers();
        ASSERT_EQ(Blit(k.s, k.d, kColourBit, k.filter), 1u);
        gpuModel::CGpuModel model(RenderCore());
        ASSERT_NO_FATAL_FAILURE(FlushAndRun(model));
        EXPECT_EQ(model.Executed().count("Blit"), 1u);
        uint32_t w = 0, h = 0;
        const std::vector<Rgba> got = ReadLevel0(model.Memory(), destination->header->identifier, w, h);
        ASSERT_EQ(w, uint32_t(kDw));
        ASSERT_EQ(h, uint32_t(kDh));
        const SBox box = {std::min(k.d[0], k.d[2]), std::min(k.d[1], k.d[3]), std::abs(k.d[2] - k.d[0]),
                          std::abs(k.d[3] - k.d[1])};
        uint64_t wrong = 0;
        for (int j = 0; j < kDh; ++j)
            for (int i = 0; i < kDw; ++i)
            {
                Rgba want = DestinationTexel(i, j);
                if (box.Holds(i, j))
                    GlBlitPixel(SourceTexel, kSw, kSh, k.s, k.d, k.filter == kLinear, i, j, want);
                ExpectNear(got[size_t(j) * kDw + size_t(i)], want, k.filter == kLinear ? 1 : 0,
                           "texel " + std::to_string(i) + ", " + std::to_string(j), wrong);
            }
        EXPECT_EQ(wrong, 0u);
        gl->BindReadFramebuffer(nullptr);
        gl->BindDrawFramebuffer(nullptr);
    }
}

// A colour blit from the window into a framebuffer texture, scaled and mirrored: the window's pixels
// (written into its memory before the run, rows from the bottom) land in the texture by GL's rule.
TEST_P(GpuBlit, WindowIntoFramebufferTexture)
{
    constexpr int kDw = 16, kDh = 12;
    const Texel window = [](int x, int y) { return Rgba{uint8_t(x * 5), uint8_t(y * 9 + 4), uint8_t(x + y), 255}; };
    const struct
    {
        const char* name;
        int32_t s[4], d[4];
        uint16_t filter;
    } cases[] = {
        {"one to one", {30, 20, 46, 32}, {0, 0, 16, 12}, kNearest},
        {"halved, mirrored in x and y, linear", {60, 40, 28, 16}, {0, 0, 16, 12}, kLinear},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        GLDTextureRec* destination = MakeTexture(DestinationTexel, kDw, kDh);
        ASSERT_NE(destination, nullptr);
        GLDFramebufferRec* draw = MakeFramebuffer(destination, kDw, kDh);
        ASSERT_FALSE(HasFailure());
        memcpy(State() + kGLDStateReadBuffer, &kBack, 2);
        gl->BindDrawFramebuffer(draw);
        ASSERT_TRUE(gl->Update());
        ksim::ClearSubmittedBuffers();
        ASSERT_EQ(Blit(k.s, k.d, kColourBit, k.filter), 1u);
        gpuModel::CGpuModel model(RenderCore());
        ASSERT_NO_FATAL_FAILURE(FlushAndRun(model,
                                            [&](gpuModel::CGpuModel& m)
                                            {
                                                for (int j = 0; j < int(kHeight); ++j)
                                                    for (int i = 0; i < int(kWidth); ++i)
                                                    {
                                                        const Rgba c = window(i, j);
                                                        WindowWord(m, colour, i, j) = uint32_t(c[3]) << 24 |
                                                                                       uint32_t(c[0]) << 16 |
                                                                                       uint32_t(c[1]) << 8 | c[2];
                                                    }
                                            }));
        uint32_t w = 0, h = 0;
        const std::vector<Rgba> got = ReadLevel0(model.Memory(), destination->header->identifier, w, h);
        ASSERT_EQ(w * h, uint32_t(kDw * kDh));
        uint64_t wrong = 0;
        for (int j = 0; j < kDh; ++j)
            for (int i = 0; i < kDw; ++i)
            {
                Rgba want = DestinationTexel(i, j);
                GlBlitPixel(window, int(kWidth), int(kHeight), k.s, k.d, k.filter == kLinear, i, j, want);
                ExpectNear(got[size_t(j) * kDw + size_t(i)], want, k.filter == kLinear ? 1 : 0,
                           "texel " + std::to_string(i) + ", " + std::to_string(j), wrong);
            }
        EXPECT_EQ(wrong, 0u);
        gl->BindDrawFramebuffer(nullptr);
    }
}

// Depth and stencil blits within the window (nearest, GL's only filter for them): a pixel of the
// destination rectangle takes the depth of the source pixel its centre maps to when the depth bit is
// asked, its stencil when the stencil bit is; what is not asked keeps its value, as does every pixel
// outside the rectangle. The window's depth buffer is 24-bit depth under an 8-bit stencil, each pixel
// given its own depth and stencil before the run.
TEST_P(GpuBlit, DepthAndStencilWithinTheWindow)
{
    auto sourceDepth = [](int i, int j) { return Unorm24((i * 131 + j * 17) % 1000 / 1000.0); };
    auto sourceStencil = [](int i, int j) { return uint32_t((i * 7 + j * 3) & 0xFF); };
    const struct
    {
        const char* name;
        int32_t s[4], d[4];
        uint32_t mask;
    } cases[] = {
        {"depth, one to one", {4, 6, 40, 30}, {100, 50, 136, 74}, kDepthBit},
        {"depth, doubled and mirrored in y", {4, 6, 40, 30}, {100, 100, 172, 52}, kDepthBit},
        {"depth and stencil, halved, mirrored in x", {80, 10, 10, 50}, {150, 60, 115, 80}, kDepthBit | kStencilBit},
        {"stencil, one to one", {4, 6, 40, 30}, {100, 50, 136, 74}, kStencilBit},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        memcpy(State() + kGLDStateReadBuffer, &kBack, 2);
        memcpy(State() + kGLDStateDrawBuffers, &kBack, 2);
        ASSERT_TRUE(gl->Update());
        ksim::ClearSubmittedBuffers();
        ASSERT_EQ(Blit(k.s, k.d, k.mask, kNearest), 1u);
        gpuModel::CGpuModel model(RenderCore());
        ASSERT_NO_FATAL_FAILURE(FlushAndRun(model,
                                            [&](gpuModel::CGpuModel& m)
                                            {
                                                for (int j = 0; j < int(kHeight); ++j)
                                                    for (int i = 0; i < int(kWidth); ++i)
                                                        WindowWord(m, depth, i, j) =
                                                            sourceStencil(i, j) << 24 | sourceDepth(i, j);
                                            }));
        EXPECT_EQ(model.Executed().count("Blit"), 1u);
        const SBox box = {std::min(k.d[0], k.d[2]), std::min(k.d[1], k.d[3]), std::abs(k.d[2] - k.d[0]),
                          std::abs(k.d[3] - k.d[1])};
        uint64_t wrong = 0;
        for (int j = 0; j < int(kHeight); ++j)
            for (int i = 0; i < int(kWidth); ++i)
            {
                uint32_t d = sourceDepth(i, j), s = sourceStencil(i, j);
                if (box.Holds(i, j))
                {
                    const double u = k.s[0] + (i + 0.5 - k.d[0]) * double(k.s[2] - k.s[0]) / double(k.d[2] - k.d[0]);
                    const double v = k.s[1] + (j + 0.5 - k.d[1]) * double(k.s[3] - k.s[1]) / double(k.d[3] - k.d[1]);
                    const int x = int(std::floor(u)), y = int(std::floor(v));
                    if (k.mask & kDepthBit)
                        d = sourceDepth(x, y);
                    if (k.mask & kStencilBit)
                        s = sourceStencil(x, y);
                }
                const uint32_t got = WindowWord(model, depth, i, j);
                if ((got & 0xFFFFFF) != d && wrong++ < 8)
                    ADD_FAILURE() << "pixel " << i << ", " << j << ": depth " << (got & 0xFFFFFF) << ", not " << d;
                if ((got >> 24) != s && wrong++ < 8)
                    ADD_FAILURE() << "pixel " << i << ", " << j << ": stencil " << (got >> 24) << ", not " << s;
            }
        EXPECT_EQ(wrong, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, GpuBlit, ::testing::Values(ksim::kDeviceGen6, ksim::kDeviceGen575),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return std::string(info.param == ksim::kDeviceGen575 ? "Core7" : "Core8"); });

} // namespace

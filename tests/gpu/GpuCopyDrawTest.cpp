// Copies of the plug-in on render cores 8 and 7, through the framework stand-in, run by the GPU model:
// the window is cleared into boxes of colour (core 7's clears drawn rectangles), then a copy into a texture (its copy token), the texture's
// mipmap generation (its mipmap token) or a framebuffer blit (its blit token), which the kernel driver
// carries out at the token's place in the command buffer, leaves GL's pixels in the texture's levels or
// the window.
#include "platform/framework/DrawSession.h"
#include "Gen6/records/KernelObjectRec.h"
#include "Gen6/records/TextureRec.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/GpuModel/GpuModel.h"

#include <gmock/gmock.h>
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

constexpr uint32_t kWidth = 1024, kHeight = 768, kWindowBytes = kWidth * kHeight * 4;
constexpr uint32_t kClearColour = 0x4000;
constexpr uint8_t kUntouched = 0x5A;
constexpr uint16_t kBack = 0x405;
constexpr uint32_t kBlitSlot = 29;
constexpr uint16_t kNearest = 0x2600, kLinear = 0x2601;

using Rgba = std::array<uint8_t, 4>;

// A GL box: x, y from the window's bottom left, width, height.
struct SBox
{
    int32_t x, y, width, height;
    bool Holds(int i, int j) const { return i >= x && i < x + width && j >= y && j < y + height; }
};

// GL's 8-bit code of a component: clamped, times 255, rounded.
uint8_t Unorm8(float c)
{
    return uint8_t(std::lround(double(std::clamp(c, 0.0f, 1.0f)) * 255.0));
}

// The window the clears leave: each box in turn in its colour (the clears scissored to it), the rest
// of the window untouched.
struct SClearedWindow
{
    std::vector<std::pair<SBox, std::array<float, 4>>> boxes;

    Rgba At(int i, int j) const
    {
        Rgba out = {kUntouched, kUntouched, kUntouched, kUntouched};
        for (const auto& [box, c] : boxes)
            if (box.Holds(i, j))
                out = {Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), Unorm8(c[3])};
        return out;
    }
};

// The texture's own texels before a copy: RGBA of texel x, y.
Rgba Initial(uint32_t x, uint32_t y)
{
    return {uint8_t(16 * x + 3), uint8_t(32 * y + 5), uint8_t(x * 7 + y * 11), uint8_t(200 - x - y)};
}

// A level of a texture read from its kernel object's layout block: level record at face x 560 +
// level x 40 (slice table offset, row pitch, width, height, bytes per pixel, format), the data at the
// offset in 0xD20, the slice at the table's x, y; rows linear from GL's row 0.
struct SLevel
{
    uint32_t width = 0, height = 0, format = 0;
    std::vector<Rgba> texels; // RGBA, row by row from GL's row 0
    Rgba At(uint32_t x, uint32_t y) const { return texels[size_t(y) * width + x]; }
};

SLevel ReadLevel(const gpuModel::CGpuMemory& memory, uint32_t object, uint32_t level)
{
    SLevel out;
    const gpuModel::SObjectSpan o = memory.Object(object, "texture");
    const uint64_t record = o.gpu + 40ull * level;
    const uint32_t sliceOffset = memory.Read32(record + 8, "level record");
    const uint32_t pitch = memory.Read32(record + 0x18, "level record");
    const uint32_t size = memory.Read32(record + 0x1C, "level record");
    out.width = size & 0xFFFF;
    out.height = size >> 16;
    out.format = memory.Read32(record + 0x24, "level record") & 0xFFFF;
    EXPECT_EQ(memory.Read32(record + 0x20, "level record") >> 16, 4u);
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

class GpuCopy : public ::testing::TestWithParam<uint32_t>, protected gputest::LoadedPlugin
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
        gl.reset();
        UnloadPlugin();
    }

    uint8_t* State() { return reinterpret_cast<uint8_t*>(gl->Records().valueA.data()); }

    // A 16 x 8 RGBA8 texture of the Initial texels, loaded by a bind.
    GLDTextureRec* MakeTexture() { return MakeTexture(Initial, 16, 8); }

    // A width x height RGBA8 texture of the texels (RGBA of x, y), loaded by a bind.
    GLDTextureRec* MakeTexture(const std::function<Rgba(uint32_t, uint32_t)>& texel, uint32_t width, uint32_t height)
    {
        std::vector<uint32_t> words;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
            {
                const Rgba t = texel(x, y);
                words.push_back(uint32_t(t[3]) << 24 | uint32_t(t[0]) << 16 | uint32_t(t[1]) << 8 | t[2]);
            }
        GLDTextureRec* texture = gl->AddTexture2D(width, height, words);
        EXPECT_NE(texture, nullptr);
        gl->BindTexture(0, texture);
        EXPECT_TRUE(gl->Update());
        return texture;
    }

    // The clears of the window, in one command buffer left open (the buffers submitted before
    // forgotten unless `more`).
    void ClearWindow(const SClearedWindow& w, bool more = false)
    {
        if (!more)
            ksim::ClearSubmittedBuffers();
        auto clear = [&](const std::array<float, 4>& c)
        {
            memcpy(State() + kGLDStateClearColor, c.data(), 16);
            uint32_t answer = 0;
            ASSERT_TRUE(gl->Clear(kClearColour, &answer));
            ASSERT_EQ(answer, 1u);
        };
        for (const auto& [box, c] : w.boxes)
        {
            gl->SetScissor(true, box.x, box.y, box.width, box.height);
            ASSERT_NO_FATAL_FAILURE(clear(c));
        }
        gl->SetScissor(false, 0, 0, 0, 0);
    }

    // Flushes and runs every buffer submitted since the clears on a model that holds the window.
    void FlushAndRun(gpuModel::CGpuModel& model)
    {
        ASSERT_TRUE(gl->Flush());
        ASSERT_NO_FATAL_FAILURE(Run(model, ksim::SubmittedBuffers()));
    }

    void Run(gpuModel::CGpuModel& model, const std::vector<ksim::SubmittedBuffer>& buffers)
    {
        ASSERT_FALSE(buffers.empty());
        for (const ksim::SubmittedBuffer& b : buffers)
        {
            model.SetDrawableBuffer(b.connection, 0, colour.identifier);
            model.SetDrawableBuffer(b.connection, 4, depth.identifier);
            model.SetDrawableSize(b.connection, kWidth, kHeight);
        }
        model.Memory().Refresh();
        memset(model.Memory().Bytes(colour.gpu, kWindowBytes, "colour buffer"), kUntouched, kWindowBytes);
        try
        {
            model.Run(buffers);
        }
        catch (const gpuModel::CModelFault& fault)
        {
            FAIL() << fault.what();
        }
    }

    // Window pixel (i, j), rows from the bottom (the first row in memory is the top one), as RGBA.
    Rgba Window(gpuModel::CGpuModel& model, int i, int j)
    {
        const uint8_t* c = model.Memory().Bytes(colour.gpu, kWindowBytes, "colour buffer");
        const size_t at = 4 * (size_t(kHeight - 1 - uint32_t(j)) * kWidth + uint32_t(i));
        return {c[at + 2], c[at + 1], c[at], c[at + 3]};
    }

    // A 16 x 8 colour render texture of `levels` bound to unit 0, then the window's clears `w`.
    void BindColourTextureAndClear(uint32_t levels, const SClearedWindow& w, GLDTextureRec** texture)
    {
        *texture = gl->AddRenderTexture(16, 8, framework::RenderTexture::Color, levels);
        ASSERT_NE(*texture, nullptr);
        gl->BindTexture(0, *texture);
        ASSERT_TRUE(gl->Update());
        ASSERT_NO_FATAL_FAILURE(ClearWindow(w));
    }

    uint32_t Object(const GLDTextureRec* texture) const { return texture->header->identifier; }

    // How far a cleared pixel's code may lie from GL's nearest one. GL converts a colour to either of
    // the two codes nearest c x 255; core 8's clear takes the nearest, core 7's drawn clear may take the
    // other one where c x 255 lies within a rounding of a half (it packs the code in single precision).
    int ClearTolerance() const { return RenderCore() == 7 ? 1 : 0; }

    std::unique_ptr<framework::DrawSession> gl;
    gputest::SObject colour, depth;
};

void ExpectNear(const Rgba& got, const Rgba& want, int tolerance, const std::string& where, uint64_t& wrong)
{
    for (int k = 0; k < 4; ++k)
        if (std::abs(int(got[k]) - int(want[k])) > tolerance && wrong++ < 8)
            ADD_FAILURE() << where << " component " << k << ": " << int(got[k]) << ", not " << int(want[k]);
}

const SClearedWindow kWindow = {
    {{{0, 0, 40, 40}, {0.0f, 0.25f, 0.5f, 1.0f}},
     {{8, 18, 8, 5}, {1.0f, 0.0f, 0.0f, 0.5f}}, {{14, 22, 20, 10}, {0.2f, 0.9f, 0.1f, 0.75f}},
     {{3, 3, 2, 2}, {0.6f, 0.6f, 1.0f, 0.0f}}}};

// glCopyTexSubImage2D from the window into a texture: texel (xoffset + i, yoffset + j) takes window
// pixel (x + i, y + j) (rows from the bottom in both), every other texel keeps its value; the copy runs
// after the clears before it in the same command buffer. Rectangles across the boxes' edges, at the
// texture's corners, and one reaching past the window's left and bottom edges (those texels are GL's
// undefined: left out of the comparison). A clear after the copy changes nothing in the texture.
TEST_P(GpuCopy, ACopyFromTheWindowLeavesItsPixelsInTheTexture)
{
    struct Case
    {
        const char* name;
        int32_t xoffset, yoffset, x, y, width, height;
    };
    const Case cases[] = {
        {"across the boxes", 2, 1, 10, 20, 12, 6},
        {"the whole texture", 0, 0, 6, 17, 16, 8},
        {"one texel", 15, 7, 14, 22, 1, 1},
        {"past the window's corner", 1, 2, -2, -3, 9, 5},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        GLDTextureRec* texture = MakeTexture();
        ASSERT_NE(texture, nullptr);
        ASSERT_NO_FATAL_FAILURE(ClearWindow(kWindow));
        ASSERT_EQ(plugin->copyTexSubImage(gl->Context(), texture, 0, 0, k.xoffset, k.yoffset, 0, k.x, k.y, k.width,
                                          k.height),
                  1);
        // A clear after the copy, in the same command buffer, does not reach the texture.
        ASSERT_NO_FATAL_FAILURE(ClearWindow({{{{0, 0, 40, 40}, {1.0f, 1.0f, 1.0f, 1.0f}}}}, true));
        gpuModel::CGpuModel model(RenderCore());
        ASSERT_NO_FATAL_FAILURE(FlushAndRun(model));
        EXPECT_EQ(model.Executed().count("TextureCopy"), 1u);
        const SLevel level = ReadLevel(model.Memory(), Object(texture), 0);
        ASSERT_EQ(level.width, 16u);
        ASSERT_EQ(level.height, 8u);
        uint64_t wrong = 0;
        for (uint32_t ty = 0; ty < 8; ++ty)
            for (uint32_t tx = 0; tx < 16; ++tx)
            {
                const SBox region = {k.xoffset, k.yoffset, k.width, k.height};
                const int wx = k.x + int(tx) - k.xoffset, wy = k.y + int(ty) - k.yoffset;
                if (region.Holds(int(tx), int(ty)) && (wx < 0 || wy < 0))
                    continue;
                const Rgba want = region.Holds(int(tx), int(ty)) ? kWindow.At(wx, wy) : Initial(tx, ty);
                ExpectNear(level.At(tx, ty), want, ClearTolerance(),
                           "texel " + std::to_string(tx) + ", " + std::to_string(ty), wrong);
            }
        EXPECT_EQ(wrong, 0u);
        ASSERT_EQ(gl->DestroyTexture(texture), kGLDNoError);
    }
}

// GL's box filter of a level: texel (i, j) the mean of (2i, 2j) to (2i + 1, 2j + 1), an axis of one
// texel counted once, rounded to the 8-bit code.
std::vector<Rgba> HalveLevel(const std::vector<Rgba>& level, uint32_t width, uint32_t height)
{
    const uint32_t w = std::max(1u, width / 2), h = std::max(1u, height / 2);
    const uint32_t nx = width > 1 ? 2 : 1, ny = height > 1 ? 2 : 1;
    std::vector<Rgba> out;
    for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i)
        {
            Rgba t;
            for (int k = 0; k < 4; ++k)
            {
                double sum = 0;
                for (uint32_t b = 0; b < ny; ++b)
                    for (uint32_t a = 0; a < nx; ++a)
                        sum += level[size_t(ny * j + b) * width + nx * i + a][k];
                t[k] = uint8_t(std::lround(sum / (nx * ny)));
            }
            out.push_back(t);
        }
    return out;
}

// A copy from the window into level 0 of a texture of five levels, then glGenerateMipmap: level 0
// holds the window's pixels, each further level the box filter of the one before (within one code:
// GL leaves the filter's rounding to the implementation). The mipmap token runs after the copy's.
TEST_P(GpuCopy, MipmapGenerationFiltersTheCopiedLevel)
{
    GLDTextureRec* texture = nullptr;
    ASSERT_NO_FATAL_FAILURE(BindColourTextureAndClear(5, kWindow, &texture));
    const int32_t x = 7, y = 16;
    ASSERT_EQ(plugin->copyTexSubImage(gl->Context(), texture, 0, 0, 0, 0, 0, x, y, 16, 8), 1);
    ASSERT_EQ(plugin->generateTexMipmaps(gl->Context(), texture, 0), 1);
    gpuModel::CGpuModel model(RenderCore());
    ASSERT_NO_FATAL_FAILURE(FlushAndRun(model));
    EXPECT_EQ(model.Executed().count("MipmapGeneration"), 1u);
    std::vector<Rgba> want;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 16; ++i)
            want.push_back(kWindow.At(x + i, y + j));
    uint32_t w = 16, h = 8;
    uint64_t wrong = 0;
    for (uint32_t l = 0; l < 5; ++l)
    {
        SCOPED_TRACE("level " + std::to_string(l));
        const SLevel level = ReadLevel(model.Memory(), Object(texture), l);
        ASSERT_EQ(level.width, w);
        ASSERT_EQ(level.height, h);
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i)
                ExpectNear(level.At(i, j), want[size_t(j) * w + i], l == 0 ? ClearTolerance() : 1,
                           "level " + std::to_string(l) + " texel " + std::to_string(i) + ", " + std::to_string(j),
                           wrong);
        // The next level filters this one as it was stored.
        want = HalveLevel(level.texels, w, h);
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    EXPECT_EQ(wrong, 0u);
}

// GL's blit of the window's back buffer onto itself (rectangles apart): each destination pixel whose
// centre lies in the destination rectangle takes the source at that centre mapped onto the source
// rectangle, mirrored where a rectangle's corners are reversed: nearest the pixel that holds it,
// linear the bilinear mean of the four around it (clamped to the window's edge); with the scissor test
// on, only the pixels inside the scissor box; every other pixel keeps its value.
TEST_P(GpuCopy, AWindowBlitLeavesGLsScaledPixels)
{
    struct Case
    {
        const char* name;
        int32_t s[4], d[4];
        uint16_t filter;
        SBox scissor = {0, 0, 0, 0}; // GL's scissor box; none when empty
    };
    const Case cases[] = {
        {"one to one", {6, 16, 30, 34}, {50, 10, 74, 28}, kNearest},
        {"doubled", {6, 16, 30, 34}, {45, 0, 93, 36}, kNearest},
        {"mirrored and halved", {6, 16, 30, 34}, {62, 49, 50, 40}, kNearest},
        {"stretched, linear", {8, 18, 20, 26}, {50, 5, 81, 28}, kLinear},
        {"mirrored in x, linear", {30, 16, 6, 34}, {60, 3, 84, 39}, kLinear},
        {"doubled, scissored", {6, 16, 30, 34}, {45, 0, 93, 36}, kNearest, {51, 7, 20, 13}},
        {"mirrored, scissored at its corner", {30, 16, 6, 34}, {60, 3, 84, 39}, kLinear, {40, 30, 21, 30}},
    };
    typedef uint32_t (*BlitFunc)(GLDContextRec*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                 int32_t, uint32_t, uint32_t);
    ASSERT_TRUE(gl->Update());
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        memcpy(State() + kGLDStateReadBuffer, &kBack, 2);
        memcpy(State() + kGLDStateDrawBuffers, &kBack, 2);
        ASSERT_NO_FATAL_FAILURE(ClearWindow(kWindow));
        const bool scissored = k.scissor.width > 0;
        if (scissored)
        {
            gl->SetScissor(true, k.scissor.x, k.scissor.y, k.scissor.width, k.scissor.height);
            ASSERT_TRUE(gl->Update());
        }
        const BlitFunc blit = reinterpret_cast<BlitFunc>(gl->Dispatch()[kBlitSlot]);
        ASSERT_NE(blit, nullptr);
        ASSERT_EQ(blit(gl->Context(), k.s[0], k.s[1], k.s[2], k.s[3], k.d[0], k.d[1], k.d[2], k.d[3], kClearColour,
                       k.filter),
                  1u);
        gpuModel::CGpuModel model(RenderCore());
        ASSERT_NO_FATAL_FAILURE(FlushAndRun(model));
        EXPECT_EQ(model.Executed().count("Blit"), 1u);
        const double sx = double(k.s[2] - k.s[0]) / (k.d[2] - k.d[0]), sy = double(k.s[3] - k.s[1]) / (k.d[3] - k.d[1]);
        const SBox d = {std::min(k.d[0], k.d[2]), std::min(k.d[1], k.d[3]), std::abs(k.d[2] - k.d[0]),
                        std::abs(k.d[3] - k.d[1])};
        uint64_t wrong = 0;
        for (int j = std::max(d.y - 3, 0); j < d.y + d.height + 3; ++j)
            for (int i = std::max(d.x - 3, 0); i < d.x + d.width + 3; ++i)
            {
                Rgba want = kWindow.At(i, j);
                if (d.Holds(i, j) && (!scissored || k.scissor.Holds(i, j)))
                {
                    const double u = k.s[0] + (i + 0.5 - k.d[0]) * sx, v = k.s[1] + (j + 0.5 - k.d[1]) * sy;
                    if (k.filter == kNearest)
                        want = kWindow.At(int(std::floor(u)), int(std::floor(v)));
                    else
                    {
                        const double fu = u - 0.5, fv = v - 0.5;
                        const int i0 = int(std::floor(fu)), j0 = int(std::floor(fv));
                        const double a = fu - i0, b = fv - j0;
                        for (int c = 0; c < 4; ++c)
                            want[c] = uint8_t(std::lround((1 - a) * (1 - b) * kWindow.At(i0, j0)[c] +
                                                          a * (1 - b) * kWindow.At(i0 + 1, j0)[c] +
                                                          (1 - a) * b * kWindow.At(i0, j0 + 1)[c] +
                                                          a * b * kWindow.At(i0 + 1, j0 + 1)[c]));
                    }
                }
                ExpectNear(Window(model, i, j), want, k.filter == kNearest ? ClearTolerance() : 1,
                           "pixel " + std::to_string(i) + ", " + std::to_string(j), wrong);
            }
        EXPECT_EQ(wrong, 0u);
    }
}

// A framebuffer object over records the test keeps, as the framework does: one colour attachment,
// read through colour attachment 0.
struct SFramebuffer
{
    GLDFramebufferStateRec state = {};
    GLDFramebufferAttachmentsRec attachments = {};
    GLDFramebufferRec* record = nullptr;
};

// Makes the framebuffer over `colour` (its width and height) and binds it for reading.
void MakeReadFramebuffer(const framework::Plugin& plugin, framework::DrawSession& gl, SFramebuffer& fb,
                         GLDTextureRec* colour, uint16_t width, uint16_t height)
{
    fb.state.width = width;
    fb.state.height = height;
    fb.state.drawBuffers[0] = kGLDColorAttachment0;
    fb.state.readBuffer = kGLDColorAttachment0;
    fb.attachments.textures[0].texture = colour;
    fb.state.attachmentMask = 1;
    ASSERT_EQ(plugin.CreateFramebuffer(gl.Shared(), &fb.record, &fb.state, &fb.attachments), kGLDNoError);
    fb.attachments.needsLoad = 1;
    ASSERT_EQ(plugin.LoadFramebuffer(gl.Shared(), fb.record), 1u);
    ASSERT_EQ(gl.BindReadFramebuffer(fb.record), 1u);
}

// glCopyTexSubImage2D with a framebuffer object bound for reading: the copy from its colour
// attachment's texture into another texture (the texture-source copy token): texel (xoffset + i,
// yoffset + j) takes the attachment's texel (x + i, y + j), the rest keep theirs.
TEST_P(GpuCopy, ACopyFromAFramebufferTextureLeavesItsTexelsInTheTexture)
{
    const auto sourceTexel = [](uint32_t x, uint32_t y)
    { return Rgba{uint8_t(9 * x + 1), uint8_t(255 - 13 * y), uint8_t(x * y), uint8_t(40 + 5 * x + 3 * y)}; };
    GLDTextureRec* source = MakeTexture(sourceTexel, 12, 10);
    GLDTextureRec* destination = MakeTexture();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(destination, nullptr);
    SFramebuffer fb;
    ASSERT_NO_FATAL_FAILURE(MakeReadFramebuffer(*plugin, *gl, fb, source, 12, 10));
    ksim::ClearSubmittedBuffers();
    const int32_t xoffset = 3, yoffset = 2, x = 4, y = 1, width = 8, height = 5;
    ASSERT_EQ(plugin->copyTexSubImage(gl->Context(), destination, 0, 0, xoffset, yoffset, 0, x, y, width, height),
              1);
    gpuModel::CGpuModel model(RenderCore());
    ASSERT_NO_FATAL_FAILURE(FlushAndRun(model));
    EXPECT_EQ(model.Executed().count("TextureCopy"), 1u);
    const SLevel level = ReadLevel(model.Memory(), Object(destination), 0);
    const SBox region = {xoffset, yoffset, width, height};
    uint64_t wrong = 0;
    for (uint32_t ty = 0; ty < 8; ++ty)
        for (uint32_t tx = 0; tx < 16; ++tx)
        {
            const Rgba want = region.Holds(int(tx), int(ty))
                                  ? sourceTexel(uint32_t(x) + tx - uint32_t(xoffset), uint32_t(y) + ty - uint32_t(yoffset))
                                  : Initial(tx, ty);
            ExpectNear(level.At(tx, ty), want, 0, "texel " + std::to_string(tx) + ", " + std::to_string(ty), wrong);
        }
    EXPECT_EQ(wrong, 0u);
    gl->BindReadFramebuffer(nullptr);
    plugin->DestroyFramebuffer(gl->Shared(), fb.record);
}

// A blit from a framebuffer object's texture into the window, mirrored in y and doubled: each
// destination pixel takes the texel its centre maps to (nearest); the rest of the window is untouched.
TEST_P(GpuCopy, ABlitFromAFramebufferTextureIntoTheWindow)
{
    const auto texel = [](uint32_t x, uint32_t y)
    { return Rgba{uint8_t(20 * x + 7), uint8_t(30 * y + 1), uint8_t(x ^ y), uint8_t(255 - 11 * x)}; };
    GLDTextureRec* source = MakeTexture(texel, 8, 6);
    ASSERT_NE(source, nullptr);
    SFramebuffer fb;
    ASSERT_NO_FATAL_FAILURE(MakeReadFramebuffer(*plugin, *gl, fb, source, 8, 6));
    memcpy(State() + kGLDStateDrawBuffers, &kBack, 2);
    ASSERT_TRUE(gl->Update());
    ksim::ClearSubmittedBuffers();
    typedef uint32_t (*BlitFunc)(GLDContextRec*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                 int32_t, uint32_t, uint32_t);
    const int32_t s[4] = {1, 0, 7, 6}, d[4] = {20, 42, 32, 30};
    ASSERT_EQ(reinterpret_cast<BlitFunc>(gl->Dispatch()[kBlitSlot])(gl->Context(), s[0], s[1], s[2], s[3], d[0],
                                                                   d[1], d[2], d[3], kClearColour, kNearest),
              1u);
    gpuModel::CGpuModel model(RenderCore());
    ASSERT_NO_FATAL_FAILURE(FlushAndRun(model));
    EXPECT_EQ(model.Executed().count("Blit"), 1u);
    uint64_t wrong = 0;
    for (int j = 25; j < 48; ++j)
        for (int i = 15; i < 40; ++i)
        {
            Rgba want = {kUntouched, kUntouched, kUntouched, kUntouched};
            if (i >= 20 && i < 32 && j >= 30 && j < 42)
            {
                const double u = s[0] + (i + 0.5 - d[0]) * (s[2] - s[0]) / double(d[2] - d[0]);
                const double v = s[1] + (j + 0.5 - d[1]) * (s[3] - s[1]) / double(d[3] - d[1]);
                want = texel(uint32_t(std::floor(u)), uint32_t(std::floor(v)));
            }
            ExpectNear(Window(model, i, j), want, 0, "pixel " + std::to_string(i) + ", " + std::to_string(j), wrong);
        }
    EXPECT_EQ(wrong, 0u);
    gl->BindReadFramebuffer(nullptr);
    plugin->DestroyFramebuffer(gl->Shared(), fb.record);
}

// Copies from the window into levels 1 and 2 of a texture of three levels land where the levels'
// texels are: each level's copied rectangle holds the window's pixels.
TEST_P(GpuCopy, CopiesIntoFurtherLevelsLandInThoseLevels)
{
    GLDTextureRec* texture = nullptr;
    ASSERT_NO_FATAL_FAILURE(BindColourTextureAndClear(3, kWindow, &texture));
    struct Copy
    {
        uint32_t level;
        int32_t xoffset, yoffset, x, y, width, height;
    };
    const Copy copies[] = {{1, 1, 1, 9, 19, 6, 3}, {2, 0, 0, 13, 21, 4, 2}};
    for (const Copy& c : copies)
        ASSERT_EQ(plugin->copyTexSubImage(gl->Context(), texture, 0, c.level, c.xoffset, c.yoffset, 0, c.x, c.y,
                                          c.width, c.height),
                  1);
    gpuModel::CGpuModel model(RenderCore());
    ASSERT_NO_FATAL_FAILURE(FlushAndRun(model));
    uint64_t wrong = 0;
    for (const Copy& c : copies)
    {
        const SLevel level = ReadLevel(model.Memory(), Object(texture), c.level);
        ASSERT_EQ(level.width, 16u >> c.level);
        ASSERT_EQ(level.height, 8u >> c.level);
        for (int j = 0; j < c.height; ++j)
            for (int i = 0; i < c.width; ++i)
                ExpectNear(level.At(uint32_t(c.xoffset + i), uint32_t(c.yoffset + j)), kWindow.At(c.x + i, c.y + j),
                           ClearTolerance(),
                           "level " + std::to_string(c.level) + " texel " + std::to_string(c.xoffset + i) + ", " +
                               std::to_string(c.yoffset + j),
                           wrong);
    }
    EXPECT_EQ(wrong, 0u);
}

// What the kernel driver's copies do not model fails naming it: the plug-in's copy and blit entries,
// each spoiled in one field (a multisampled source, a depth part, a scaled filter), a drawable
// without a size, and a copy that leaves its destination level.
TEST_P(GpuCopy, CopiesFailLoudlyOnWhatTheyDoNotModel)
{
    GLDTextureRec* texture = MakeTexture();
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(gl->Update());
    memcpy(State() + kGLDStateReadBuffer, &kBack, 2);
    memcpy(State() + kGLDStateDrawBuffers, &kBack, 2);
    typedef uint32_t (*BlitFunc)(GLDContextRec*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                 int32_t, uint32_t, uint32_t);
    ksim::ClearSubmittedBuffers();
    ASSERT_EQ(plugin->copyTexSubImage(gl->Context(), texture, 0, 0, 1, 1, 0, 0, 0, 4, 4), 1);
    ASSERT_EQ(reinterpret_cast<BlitFunc>(gl->Dispatch()[kBlitSlot])(gl->Context(), 0, 0, 8, 8, 20, 20, 28, 28,
                                                                   kClearColour, kNearest),
              1u);
    ASSERT_TRUE(gl->Flush());
    const std::vector<ksim::SubmittedBuffer> buffers = ksim::SubmittedBuffers();
    // The entry of the opcode in the buffers, its dword `k` set to `value`.
    auto spoiled = [&](uint32_t opcode, size_t k, uint32_t value)
    {
        std::vector<ksim::SubmittedBuffer> out = buffers;
        for (ksim::SubmittedBuffer& b : out)
            for (size_t i = 0; i + 3 <= b.patchList.size() && b.patchList[i + 1] != 0; i += b.patchList[i + 1])
                if (b.patchList[i] >> 24 == opcode)
                    b.patchList[i + k] = value;
        return out;
    };
    const struct
    {
        const char* name;
        std::vector<ksim::SubmittedBuffer> buffers;
        std::vector<std::string> says;
        bool sized = true;
    } cases[] = {
        {"multisampled copy source", spoiled(0x26, 14, 4), {"copy from a drawable with 4 source", "not modelled"}},
        {"copy past the level", spoiled(0x26, 9, 16), {"copy of 16 x 4 pixels to 1, 1 leaves the destination"}},
        {"copy into a missing level", spoiled(0x26, 12, 9), {"level 9 of face 0", "not laid out"}},
        {"depth blit", spoiled(0x28, 26, 1), {"blit of part 1", "not modelled"}},
        {"scaled blit filter", spoiled(0x28, 13, 2), {"blit filter code 2 is not modelled"}},
        {"drawable without a size", buffers, {"has no size given to the model"}, false},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        gpuModel::CGpuModel model(RenderCore());
        for (const ksim::SubmittedBuffer& b : k.buffers)
        {
            model.SetDrawableBuffer(b.connection, 0, colour.identifier);
            if (k.sized)
                model.SetDrawableSize(b.connection, kWidth, kHeight);
        }
        std::string fault;
        try
        {
            model.Run(k.buffers);
        }
        catch (const gpuModel::CModelFault& f)
        {
            fault = f.what();
        }
        for (const std::string& s : k.says)
            EXPECT_THAT(fault, ::testing::HasSubstr(s));
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, GpuCopy, ::testing::Values(ksim::kDeviceGen6, ksim::kDeviceGen575),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return std::string(info.param == ksim::kDeviceGen575 ? "Core7" : "Core8"); });

} // namespace

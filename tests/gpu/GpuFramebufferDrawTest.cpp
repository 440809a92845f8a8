// Framebuffer objects of the plug-in on render cores 8 and 7, through the framework stand-in, run by
// the GPU model: two triangles drawn into a framebuffer object with a colour and a depth attachment
// (the nearer one drawn first, the depth test keeping it), then a quad in the window sampling the
// colour attachment's texture. The attachment's texels and the window's pixels are GL's.
#include "platform/framework/DrawSession.h"
#include "Gen6/records/KernelObjectRec.h"
#include "Gen6/records/TextureRec.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/GpuModel/GpuModel.h"

#include <gtest/gtest.h>

#include <string.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kWidth = 1024, kHeight = 768, kWindowBytes = kWidth * kHeight * 4;
constexpr uint32_t kClearColour = 0x4000, kClearDepth = 0x100;
constexpr uint8_t kUntouched = 0x5A;
constexpr uint16_t kFloat = 0x1406, kLess = 0x201, kNearest = 0x2600, kClampToEdge = 0x812F;
constexpr uint32_t kTriangles = 4;
constexpr uint32_t kSide = 16;   // the framebuffer object's attachments
constexpr uint32_t kQuad = 32;   // the window's quad: kQuad x kQuad pixels at the window's bottom left
constexpr uint32_t kSelectorNextBuffer = 16;

using Rgba = std::array<uint8_t, 4>;

// A triangle of the framebuffer object: vertices in its pixels (x, y from the bottom left), its
// normalized-device z, its colour (every vertex's).
struct STriangle
{
    double x[3], y[3];
    float z;
    std::array<float, 4> colour;
};

// The nearer triangle is drawn first; the farther one overlaps it. No pixel centre lies on an edge
// (checked where GL's image is computed).
const STriangle kNear = {{1.3, 13.7, 6.4}, {2.2, 3.1, 14.6}, -0.5f, {0.0f, 1.0f, 0.0f, 1.0f}};
const STriangle kFar = {{3.1, 15.2, 2.6}, {0.7, 9.3, 12.9}, 0.5f, {1.0f, 0.0f, 0.0f, 1.0f}};
const std::array<float, 4> kClear = {0.25f, 0.5f, 0.75f, 1.0f};

// GL's 8-bit code of a component: clamped, times 255, rounded.
uint8_t Unorm8(float c)
{
    return uint8_t(std::lround(double(std::fmin(std::fmax(c, 0.0f), 1.0f)) * 255.0));
}

Rgba Code(const std::array<float, 4>& c) { return {Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), Unorm8(c[3])}; }

// Whether the centre of pixel (i, j) lies inside the triangle (either winding); a centre on an edge
// fails the test (the scene has none).
bool Covers(const STriangle& t, uint32_t i, uint32_t j)
{
    const double px = i + 0.5, py = j + 0.5;
    double e[3];
    for (int k = 0; k < 3; ++k)
    {
        const int n = (k + 1) % 3;
        e[k] = (t.x[n] - t.x[k]) * (py - t.y[k]) - (t.y[n] - t.y[k]) * (px - t.x[k]);
        EXPECT_NE(e[k], 0.0) << "pixel centre " << i << ", " << j << " on an edge";
    }
    return (e[0] > 0 && e[1] > 0 && e[2] > 0) || (e[0] < 0 && e[1] < 0 && e[2] < 0);
}

// GL's image of the framebuffer object: cleared to kClear and depth 1, then kNear and kFar drawn in
// that order with the depth test LESS on window depth (z + 1) / 2: where both cover a pixel, the
// nearer keeps it. Texel (i, j) is pixel (i, j), rows from the bottom.
Rgba GlFramebuffer(uint32_t i, uint32_t j)
{
    double depth = 1.0;
    Rgba colour = Code(kClear);
    for (const STriangle* t : {&kNear, &kFar})
    {
        const double z = (double(t->z) + 1.0) / 2.0;
        if (Covers(*t, i, j) && z < depth)
        {
            depth = z;
            colour = Code(t->colour);
        }
    }
    return colour;
}

// GL's image of the window: the quad over pixels [0, kQuad) on both axes with texture coordinates
// 0 to 1 across it samples the kSide x kSide texture, nearest: pixel (i, j) takes texel
// (floor(kSide (i + 0.5) / kQuad), the same of j); the rest of the window is untouched.
Rgba GlWindow(uint32_t i, uint32_t j)
{
    if (i >= kQuad || j >= kQuad)
        return {kUntouched, kUntouched, kUntouched, kUntouched};
    const auto texel = [](uint32_t p) { return uint32_t(std::floor(kSide * (p + 0.5) / kQuad)); };
    return GlFramebuffer(texel(i), texel(j));
}

// Level 0 of a texture read from its kernel object's layout block: level record 0 (slice-table offset
// at 8, row pitch at 0x18, width and height at 0x1C, bytes per pixel at 0x22, format at 0x24), the data
// at the offset in 0xD20, the slice at the table's x, y; rows linear from GL's row 0, B8G8R8A8 (0xC0)
// or R8G8B8A8 (0xC7).
std::vector<Rgba> ReadLevel0(const gpuModel::CGpuMemory& memory, uint32_t object, uint32_t* width, uint32_t* height)
{
    const gpuModel::SObjectSpan o = memory.Object(object, "texture");
    const uint32_t sliceOffset = memory.Read32(o.gpu + 8, "level record");
    const uint32_t pitch = memory.Read32(o.gpu + 0x18, "level record");
    const uint32_t size = memory.Read32(o.gpu + 0x1C, "level record");
    const uint32_t format = memory.Read32(o.gpu + 0x24, "level record") & 0xFFFF;
    *width = size & 0xFFFF;
    *height = size >> 16;
    EXPECT_EQ(memory.Read32(o.gpu + 0x20, "level record") >> 16, 4u);
    const bool bgra = format == 0xC0;
    EXPECT_TRUE(bgra || format == 0xC7) << format;
    const uint32_t x = memory.Read32(o.gpu + 0xD24 + sliceOffset, "slice table");
    const uint32_t y = memory.Read32(o.gpu + 0xD28 + sliceOffset, "slice table");
    const uint64_t base = o.gpu + memory.Read32(o.gpu + 0xD20, "data offset") + uint64_t(y) * pitch + 4ull * x;
    const uint8_t* p = memory.Bytes(base, uint64_t(pitch) * *height, "level");
    std::vector<Rgba> texels;
    for (uint32_t j = 0; j < *height; ++j)
        for (uint32_t i = 0; i < *width; ++i)
        {
            const uint8_t* t = p + uint64_t(j) * pitch + 4ull * i;
            texels.push_back({t[bgra ? 2 : 0], t[1], t[bgra ? 0 : 2], t[3]});
        }
    return texels;
}

std::vector<uint8_t> Bytes(const std::vector<float>& values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(float));
    memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

class GpuFramebufferDraw : public ::testing::TestWithParam<uint32_t>, protected gputest::LoadedPlugin
{
protected:
    uint32_t RenderCore() const { return GetParam() == ksim::kDeviceGen575 ? 7 : 8; }

    void SetUp() override
    {
        LoadPlugin(GetParam());
        gl = std::make_unique<framework::DrawSession>(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
        ASSERT_TRUE(gl->Ready());
        std::tie(window, windowDepth) = MakeWindowObjects(kWindowBytes);
    }
    void TearDown() override
    {
        if (fb)
        {
            plugin->UnbindFramebuffer(gl->Context(), fb);
            plugin->DestroyFramebuffer(gl->Shared(), fb);
        }
        gl.reset();
        UnloadPlugin();
    }

    uint8_t* State() { return reinterpret_cast<uint8_t*>(gl->Records().valueA.data()); }

    // The framebuffer object over a colour and a depth texture of kSide x kSide, loaded.
    void MakeFramebuffer()
    {
        colour = gl->AddRenderTexture(kSide, kSide, framework::RenderTexture::Color);
        depth = gl->AddRenderTexture(kSide, kSide, framework::RenderTexture::Depth);
        ASSERT_NE(colour, nullptr);
        ASSERT_NE(depth, nullptr);
        state.width = state.height = kSide;
        state.drawBuffers[0] = kGLDColorAttachment0;
        state.readBuffer = kGLDColorAttachment0;
        attachments.textures[0].texture = colour;
        attachments.textures[kGLDAttachmentDepth].texture = depth;
        state.attachmentMask = 1u | 1u << kGLDAttachmentDepth;
        ASSERT_EQ(plugin->CreateFramebuffer(gl->Shared(), &fb, &state, &attachments), kGLDNoError);
        attachments.needsLoad = 1;
        ASSERT_EQ(plugin->LoadFramebuffer(gl->Shared(), fb), 1u);
    }

    // Into the framebuffer object: the clear of colour and depth, then kNear and kFar with the depth
    // test LESS. `refuseOnce` has the driver refuse the hand-over of the buffer that holds them once.
    // Without `setViewport` the viewport set before (kSide x kSide at the origin) stays.
    void DrawIntoTheFramebuffer(bool refuseOnce, bool setViewport = true)
    {
        gl->BindDrawFramebuffer(fb);
        if (setViewport)
            gputest::SetViewport(*gl, 0, 0, kSide, kSide);
        ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(*gl, gputest::kPassPositionAndColour,
                                                     "input c primary\noutput o color\nMOV.MAIN O[o], I[c]"));
        uint8_t* s = State();
        memcpy(s + kGLDStateClearColor, kClear.data(), 16);
        const double one = 1.0;
        memcpy(s + kGLDStateClearDepth, &one, sizeof one);
        s[kGLDStateDepthTest] = 1;
        s[kGLDStateDepthMask] = 1;
        memcpy(s + kGLDStateDepthFunction, &kLess, 2);
        gl->MarkChanged(0, 1u << 9);
        ASSERT_TRUE(gl->Update());
        uint32_t answer = 0;
        ASSERT_TRUE(gl->Clear(kClearColour | kClearDepth, &answer));
        ASSERT_EQ(answer, 1u);
        std::vector<float> positions, colours;
        for (const STriangle* t : {&kNear, &kFar})
            for (int k = 0; k < 3; ++k)
            {
                positions.insert(positions.end(), {float(t->x[k] * 2 / kSide - 1), float(t->y[k] * 2 / kSide - 1), t->z});
                colours.insert(colours.end(), t->colour.begin(), t->colour.end());
            }
        ASSERT_EQ(gl->SetArray(0, Bytes(positions), kFloat, 3, 12), kGLDNoError);
        ASSERT_EQ(gl->SetArray(2, Bytes(colours), kFloat, 4, 16), kGLDNoError);
        ASSERT_TRUE(gl->Update());
        const framework::SessionDraw drawn = gl->Render(kTriangles, 0, 6);
        ASSERT_TRUE(drawn.rendered == 1 || drawn.immediate);
        // The buffer goes to the driver when the window becomes the target again.
        if (refuseOnce)
            ksim::FailCall(ksim::CallKind::Method, ksim::kConnectionContext, kSelectorNextBuffer, 1, kIOReturnError);
    }

    // Then the window: the depth test off, the quad sampling the colour attachment, nearest.
    void DrawTheQuad()
    {
        gl->BindDrawFramebuffer(nullptr);
        gputest::SetViewport(*gl, 0, 0, kQuad, kQuad);
        uint8_t* s = State();
        s[kGLDStateDepthTest] = 0;
        gl->MarkChanged(0, 1u << 9);
        ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(
            *gl,
            "input p position\ninput t texcoord 0\noutput o position\noutput u texcoord 0\n"
            "MOV.MAIN O[o], I[p]\nMOV O[u], I[t]",
            "input t texcoord 0\noutput o color\nTEX.MAIN O[o], I[t], texture[0], 2D"));
        GLDTextureStateRec* T = gl->TextureState(colour);
        ASSERT_NE(T, nullptr);
        T->minFilter = T->magFilter = T->effectiveMin = kNearest;
        T->wrap[0] = T->wrap[1] = kClampToEdge;
        gl->TextureParametersChanged(colour);
        gl->BindTexture(0, colour);
        const std::vector<float> positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0};
        const std::vector<float> coordinates = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
        gl->DisableArray(2);
        ASSERT_EQ(gl->SetArray(0, Bytes(positions), kFloat, 3, 12), kGLDNoError);
        ASSERT_EQ(gl->SetArray(16, Bytes(coordinates), kFloat, 2, 8), kGLDNoError);
        ASSERT_TRUE(gl->Update());
        const framework::SessionDraw drawn = gl->Render(kTriangles, 0, 6);
        ASSERT_TRUE(drawn.rendered == 1 || drawn.immediate);
        ASSERT_TRUE(gl->Flush());
    }

    // Every buffer handed over, run in order on a model that holds the window (filled with kUntouched).
    void Run(gpuModel::CGpuModel& model)
    {
        const std::vector<ksim::SubmittedBuffer> buffers = ksim::SubmittedBuffers();
        ASSERT_FALSE(buffers.empty());
        for (const ksim::SubmittedBuffer& b : buffers)
        {
            model.SetDrawableBuffer(b.connection, 0, window.identifier);
            model.SetDrawableBuffer(b.connection, 4, windowDepth.identifier);
            model.SetDrawableSize(b.connection, kWidth, kHeight);
        }
        model.Memory().Refresh();
        memset(model.Memory().Bytes(window.gpu, kWindowBytes, "colour buffer"), kUntouched, kWindowBytes);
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
    Rgba Window(gpuModel::CGpuModel& model, uint32_t i, uint32_t j)
    {
        const uint8_t* c = model.Memory().Bytes(window.gpu, kWindowBytes, "colour buffer");
        const size_t at = 4 * (size_t(kHeight - 1 - j) * kWidth + i);
        return {c[at + 2], c[at + 1], c[at], c[at + 3]};
    }

    // The attachment's texels and the window's pixels against GL's images.
    void ExpectGlsImages(gpuModel::CGpuModel& model)
    {
        uint32_t width = 0, height = 0;
        const std::vector<Rgba> texels = ReadLevel0(model.Memory(), colour->header->identifier, &width, &height);
        ASSERT_EQ(width, kSide);
        ASSERT_EQ(height, kSide);
        uint64_t wrong = 0;
        const auto expect = [&wrong](const Rgba& got, const Rgba& want, const std::string& where)
        {
            if (got != want && wrong++ < 8)
                ADD_FAILURE() << where << ": " << int(got[0]) << " " << int(got[1]) << " " << int(got[2]) << " "
                              << int(got[3]) << ", not " << int(want[0]) << " " << int(want[1]) << " "
                              << int(want[2]) << " " << int(want[3]);
        };
        for (uint32_t j = 0; j < kSide; ++j)
            for (uint32_t i = 0; i < kSide; ++i)
                expect(texels[size_t(j) * kSide + i], GlFramebuffer(i, j),
                       "texel " + std::to_string(i) + ", " + std::to_string(j));
        for (uint32_t j = 0; j < kQuad + 4; ++j)
            for (uint32_t i = 0; i < kQuad + 4; ++i)
                expect(Window(model, i, j), GlWindow(i, j), "window pixel " + std::to_string(i) + ", " + std::to_string(j));
        EXPECT_EQ(wrong, 0u);
    }

    std::unique_ptr<framework::DrawSession> gl;
    gputest::SObject window, windowDepth;
    GLDTextureRec* colour = nullptr;
    GLDTextureRec* depth = nullptr;
    GLDFramebufferStateRec state = {};
    GLDFramebufferAttachmentsRec attachments = {};
    GLDFramebufferRec* fb = nullptr;
};

// The scene itself holds what it shows: the depth test decides pixels (the farther triangle, drawn
// last, covers some of the nearer one's), and the texture has each colour.
TEST(GpuFramebufferScene, TheDepthTestDecidesPixels)
{
    uint32_t hidden = 0, near = 0, far = 0, clear = 0;
    for (uint32_t j = 0; j < kSide; ++j)
        for (uint32_t i = 0; i < kSide; ++i)
        {
            hidden += Covers(kNear, i, j) && Covers(kFar, i, j) ? 1 : 0;
            const Rgba c = GlFramebuffer(i, j);
            near += c == Code(kNear.colour) ? 1 : 0;
            far += c == Code(kFar.colour) ? 1 : 0;
            clear += c == Code(kClear) ? 1 : 0;
        }
    EXPECT_GT(hidden, 4u);
    EXPECT_GT(near, 0u);
    EXPECT_GT(far, 0u);
    EXPECT_GT(clear, 0u);
}

// Rendered into the framebuffer object's textures, then sampled in the window: the colour
// attachment holds GL's image of the two triangles over the clear, the depth attachment keeping the
// nearer one; the window's quad holds that image's texels.
TEST_P(GpuFramebufferDraw, RenderedTexturesHoldGlsImageAndTheWindowSamplesIt)
{
    ASSERT_NO_FATAL_FAILURE(MakeFramebuffer());
    ksim::ClearSubmittedBuffers();
    ASSERT_NO_FATAL_FAILURE(DrawIntoTheFramebuffer(false));
    ASSERT_NO_FATAL_FAILURE(DrawTheQuad());
    gpuModel::CGpuModel model(RenderCore());
    ASSERT_NO_FATAL_FAILURE(Run(model));
    ExpectGlsImages(model);
}

// The same after a draw into the window (whose rows run from the top) with the viewport the
// framebuffer object then keeps: its image is not turned upside down by what the window's draw left.
TEST_P(GpuFramebufferDraw, AFramebufferDrawnAfterTheWindowKeepsGlsRows)
{
    ASSERT_NO_FATAL_FAILURE(MakeFramebuffer());
    ksim::ClearSubmittedBuffers();
    gputest::SetViewport(*gl, 0, 0, kSide, kSide);
    ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(*gl, gputest::kPassPositionAndColour,
                                                 "input c primary\noutput o color\nMOV.MAIN O[o], I[c]"));
    ASSERT_TRUE(gl->Update());
    const framework::SessionDraw first = gl->Render(kTriangles, 0, 3);
    ASSERT_TRUE(first.rendered == 1 || first.immediate);
    ASSERT_NO_FATAL_FAILURE(DrawIntoTheFramebuffer(false, false));
    ASSERT_NO_FATAL_FAILURE(DrawTheQuad());
    gpuModel::CGpuModel model(RenderCore());
    ASSERT_NO_FATAL_FAILURE(Run(model));
    ExpectGlsImages(model);
}

// The driver refuses, once, the hand-over of the buffer that holds the framebuffer object's draws:
// the buffer stays with the plug-in, whole, and goes at the next ask, so both images are still GL's.
TEST_P(GpuFramebufferDraw, ARefusedHandOverStillDrawsTheFramebuffer)
{
    ASSERT_NO_FATAL_FAILURE(MakeFramebuffer());
    ksim::ClearSubmittedBuffers();
    ASSERT_NO_FATAL_FAILURE(DrawIntoTheFramebuffer(true));
    ASSERT_NO_FATAL_FAILURE(DrawTheQuad());
    bool refused = false;
    for (const ksim::Call& c : ksim::CallsOf(ksim::CallKind::Method, ksim::kConnectionContext, kSelectorNextBuffer))
        refused = refused || c.result == kIOReturnError;
    ASSERT_TRUE(refused) << "no hand-over was refused";
    gpuModel::CGpuModel model(RenderCore());
    ASSERT_NO_FATAL_FAILURE(Run(model));
    ExpectGlsImages(model);
}

// A texture changed by a sub-image (queued for the driver's upload) and then drawn over the whole
// framebuffer object, nearest: the object's texel (i, j) is texel (floor(4 (i + 0.5) / kSide), the same
// of j) of the 4 x 4 texture, the sub-image's 2 x 2 texels at (1, 1) among them.
TEST_P(GpuFramebufferDraw, ASubImageSampledIntoTheFramebufferLandsInItsTexture)
{
    constexpr uint16_t kBGRA = 0x80E1, kUnsigned8888Rev = 0x8367;
    constexpr uint32_t kTexture = 4;
    ASSERT_NO_FATAL_FAILURE(MakeFramebuffer());
    ksim::ClearSubmittedBuffers();
    const std::vector<uint32_t> texels(kTexture * kTexture, 0xFF336699u); // A, R, G, B
    GLDTextureRec* texture = gl->AddTexture2D(kTexture, kTexture, texels);
    ASSERT_NE(texture, nullptr);
    gl->BindTexture(0, texture);
    ASSERT_TRUE(gl->Update());
    static const uint32_t kPatch[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    ASSERT_NE(plugin->modifyTexSubImage, nullptr);
    const int queued = plugin->modifyTexSubImage(gl->Context(), texture, 0, 0, 1, 1, 0, 2, 2, 1, kBGRA,
                                                 kUnsigned8888Rev, kPatch, 0, 0);
    ASSERT_TRUE(queued == 1 || queued == 2) << queued;
    const auto texel = [&](uint32_t x, uint32_t y)
    {
        const uint32_t w = x >= 1 && x <= 2 && y >= 1 && y <= 2 ? kPatch[(y - 1) * 2 + (x - 1)] : texels[0];
        return Rgba{uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(w >> 24)};
    };

    gl->BindDrawFramebuffer(fb);
    gputest::SetViewport(*gl, 0, 0, kSide, kSide);
    ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(
        *gl,
        "input p position\ninput t texcoord 0\noutput o position\noutput u texcoord 0\n"
        "MOV.MAIN O[o], I[p]\nMOV O[u], I[t]",
        "input t texcoord 0\noutput o color\nTEX.MAIN O[o], I[t], texture[0], 2D"));
    const std::vector<float> positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0};
    const std::vector<float> coordinates = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
    ASSERT_EQ(gl->SetArray(0, Bytes(positions), kFloat, 3, 12), kGLDNoError);
    ASSERT_EQ(gl->SetArray(16, Bytes(coordinates), kFloat, 2, 8), kGLDNoError);
    ASSERT_TRUE(gl->Update());
    const framework::SessionDraw drawn = gl->Render(kTriangles, 0, 6);
    ASSERT_TRUE(drawn.rendered == 1 || drawn.immediate);
    gl->BindDrawFramebuffer(nullptr);
    ASSERT_TRUE(gl->Update());
    ASSERT_TRUE(gl->Flush());

    gpuModel::CGpuModel model(RenderCore());
    ASSERT_NO_FATAL_FAILURE(Run(model));
    uint32_t width = 0, height = 0;
    const std::vector<Rgba> got = ReadLevel0(model.Memory(), colour->header->identifier, &width, &height);
    ASSERT_EQ(width, kSide);
    ASSERT_EQ(height, kSide);
    uint64_t wrong = 0, patch = 0;
    for (uint32_t j = 0; j < kSide; ++j)
        for (uint32_t i = 0; i < kSide; ++i)
        {
            const auto at = [](uint32_t p) { return uint32_t(std::floor(kTexture * (p + 0.5) / kSide)); };
            const Rgba want = texel(at(i), at(j));
            patch += want != texel(0, 0) ? 1 : 0;
            const Rgba& g = got[size_t(j) * kSide + i];
            if (g != want && wrong++ < 8)
                ADD_FAILURE() << "texel " << i << ", " << j << ": " << int(g[0]) << " " << int(g[1]) << " "
                              << int(g[2]) << " " << int(g[3]) << ", not " << int(want[0]) << " " << int(want[1])
                              << " " << int(want[2]) << " " << int(want[3]);
        }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(patch, 4u * 16u); // each sub-image texel covers 4 x 4 of the object's
}

INSTANTIATE_TEST_SUITE_P(Cores, GpuFramebufferDraw, ::testing::Values(ksim::kDeviceGen6, ksim::kDeviceGen575),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return std::string(info.param == ksim::kDeviceGen6 ? "Core8" : "Core7"); });

} // namespace

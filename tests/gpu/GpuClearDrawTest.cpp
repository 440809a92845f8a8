// Clears of the plug-in on render cores 8 and 7, through the framework stand-in, run by the GPU model:
// the clear's direct commands on core 8 (its kernels on the EU interpreter, with the state of its
// scratch page) and its drawn rectangle on core 7 (the clear processor's state context, its pixel kernel
// on the EU interpreter) leave GL's cleared values in the window's colour and depth buffers, inside the
// scissor box only, and a draw after a clear adds its pixels to the cleared image.
#include "platform/framework/DrawSession.h"
#include "tests/gpu/GlClip.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/ImageBand.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/GpuModel/GpuModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace
{

using gputest::CoversCentre;

using gputest::Assemble;

constexpr uint32_t kWidth = 1024, kHeight = 768, kWindowBytes = kWidth * kHeight * 4;
constexpr uint32_t kClearColour = 0x4000, kClearDepth = 0x100;
constexpr uint8_t kUntouched = 0x5A;
constexpr uint16_t kFloat = 0x1406;

// A GL box: x, y from the window's bottom left, width, height.
struct SBox
{
    int32_t x, y, width, height;
    bool Holds(int i, int j) const { return i >= x && i < x + width && j >= y && j < y + height; }
};

// GL's 8-bit value of a colour component: clamped to [0, 1], times 255, rounded.
double Unorm8(float c)
{
    return std::round(double(std::clamp(c, 0.0f, 1.0f)) * 255.0);
}

// GL's 24-bit depth value of a clear depth: clamped to [0, 1], times 2^24 - 1, rounded.
uint32_t Unorm24(double d)
{
    return uint32_t(std::llround(std::clamp(d, 0.0, 1.0) * 16777215.0));
}

class GpuClear : public ::testing::TestWithParam<uint32_t>, protected gputest::LoadedPlugin
{
protected:
    uint32_t RenderCore() const { return GetParam() == ksim::kDeviceGen575 ? 7 : 8; }

    void SetUp() override
    {
        LoadPlugin(GetParam());
        session = std::make_unique<framework::DrawSession>(*plugin,
                                                           framework::WindowPixelFormat(0x4301 | (1u << 24)));
        ASSERT_TRUE(session->Ready());
        std::tie(colour, depth) = MakeWindowObjects(kWindowBytes);
    }
    void TearDown() override
    {
        session.reset();
        UnloadPlugin();
    }

    void SetClearValues(const std::array<float, 4>& c, double d)
    {
        uint8_t* state = reinterpret_cast<uint8_t*>(session->Records().valueA.data());
        memcpy(state + kGLDStateClearColor, c.data(), 16);
        memcpy(state + kGLDStateClearDepth, &d, sizeof d);
    }

    // Runs the buffers on a model whose window buffers start at kUntouched in every byte.
    void Run(gpuModel::CGpuModel& model, const std::vector<ksim::SubmittedBuffer>& buffers)
    {
        ASSERT_FALSE(buffers.empty());
        gputest::GiveWindows(model, buffers, colour, depth);
        gputest::FillWindow(model, colour, depth, kWindowBytes, kUntouched);
        try
        {
            model.Run(buffers);
        }
        catch (const gpuModel::CModelFault& fault)
        {
            FAIL() << fault.what();
        }
    }

    // Clears with the mask and runs the flushed buffers.
    void ClearAndRun(gpuModel::CGpuModel& model, uint32_t mask)
    {
        ksim::ClearSubmittedBuffers();
        uint32_t answer = 0;
        ASSERT_TRUE(session->Clear(mask, &answer));
        ASSERT_EQ(answer, 1u);
        ASSERT_TRUE(session->Flush());
        Run(model, ksim::SubmittedBuffers());
    }

    // Compares the window's buffers with GL's: pixel (i, j) (rows from the bottom; the first row in
    // memory is the top one) holds colour(i, j) (blue, green, red, alpha in memory) within one unit and
    // depth(i, j) in its low 24 bits exactly; a value of -1 means untouched.
    void ExpectImage(gpuModel::CGpuModel& model,
                     const std::function<std::array<double, 4>(int, int)>& colourAt,
                     const std::function<int64_t(int, int)>& depthAt)
    {
        const uint8_t* c = model.Memory().Bytes(colour.gpu, kWindowBytes, "colour buffer");
        const uint8_t* d = model.Memory().Bytes(depth.gpu, kWindowBytes, "depth buffer");
        uint64_t wrong = 0;
        std::vector<std::pair<gputest::Rgba8, gputest::Rgba8>> bands(size_t(kWidth) * kHeight);
        for (int j = 0; j < int(kHeight); ++j)
        {
            for (int i = 0; i < int(kWidth); ++i)
            {
                const size_t at = 4 * (size_t(kHeight - 1 - uint32_t(j)) * kWidth + uint32_t(i));
                const std::array<double, 4> want = colourAt(i, j);
                const uint8_t got[4] = {c[at + 2], c[at + 1], c[at], c[at + 3]};
                std::array<double, 4> w8;
                for (int k = 0; k < 4; ++k)
                {
                    const double w = want[k] < 0 ? kUntouched : want[k];
                    w8[size_t(k)] = w;
                    if (std::abs(double(got[k]) - w) > 1.0 && wrong++ < 8)
                        ADD_FAILURE() << "GL pixel " << i << ", " << j << " colour " << k << ": "
                                      << int(got[k]) << ", not " << w;
                }
                uint32_t value;
                memcpy(&value, d + at, 4);
                const int64_t wantDepth = depthAt(i, j);
                const uint32_t w = wantDepth < 0 ? 0x5A5A5A5Au : (0x5A000000u | uint32_t(wantDepth));
                if (value != w && wrong++ < 8)
                    ADD_FAILURE() << "GL pixel " << i << ", " << j << " depth word " << gpuModel::Hex(value)
                                  << ", not " << gpuModel::Hex(w);
                bands[size_t(j) * kWidth + size_t(i)] = gputest::BandAround(w8, {1, 1, 1, 1});
            }
        }
        EXPECT_EQ(wrong, 0u);
        const ::testing::AssertionResult window = gputest::ImageWithinBand(
            kWidth, kHeight,
            [&](int i, int j)
            {
                const size_t at = 4 * (size_t(kHeight - 1 - uint32_t(j)) * kWidth + uint32_t(i));
                return gputest::Rgba8{c[at + 2], c[at + 1], c[at], c[at + 3]};
            },
            [&](int i, int j) { return bands[size_t(j) * kWidth + size_t(i)]; }, "image-" + std::to_string(++images_));
        EXPECT_TRUE(window);
    }

    // The draws the model ran (core 8's or core 7's) and the pixel threads they dispatched.
    static size_t DrawCount(const gpuModel::CGpuModel& model)
    {
        return model.RenderCore() == 7 ? model.Gen4Draws().size() : model.Draws().size();
    }
    static uint64_t Dispatches(const gpuModel::CGpuModel& model)
    {
        uint64_t n = 0;
        for (const gpuModel::SDraw& draw : model.Draws())
            n += draw.pixels.simd8 + draw.pixels.simd16;
        for (const gpuModel::SGen4Draw& draw : model.Gen4Draws())
            n += draw.pixels.simd8 + draw.pixels.simd16;
        return n;
    }

    std::unique_ptr<framework::DrawSession> session;
    gputest::SObject colour, depth;
    int images_ = 0; // the test's window comparisons so far
};

// A clear of the whole window: every pixel holds the clear colour as GL converts it and the clear
// depth in 24 bits (the stencil byte above it kept); the buffer the mask leaves out keeps its values.
// The colour comes from the clear's kernel, run on the EU interpreter.
TEST_P(GpuClear, AWindowClearLeavesGLsColourAndDepthInEveryPixel)
{
    const std::array<float, 4> c = {0.25f, 1.5f, -0.5f, 0.6f};
    const std::array<double, 4> want = {Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), Unorm8(c[3])};
    const double clearDepth = 0.3;
    SetClearValues(c, clearDepth);
    gpuModel::CGpuModel model(RenderCore());
    ASSERT_NO_FATAL_FAILURE(ClearAndRun(model, kClearColour | kClearDepth));
    ExpectImage(
        model, [&](int, int) { return want; }, [&](int, int) { return int64_t(Unorm24(clearDepth)); });
    ASSERT_GT(DrawCount(model), 0u);
    EXPECT_GT(Dispatches(model), 0u);
}

// Scissored clears: only the pixels of the scissor box (within the window) are cleared, colour and
// depth alike, or the one buffer the mask names. The boxes' left and right edges take each of the
// clear's ways of writing a row (four pixels, two pixels or one pixel at a time). GL's colour mask
// keeps the channels it leaves out.
TEST_P(GpuClear, AScissoredClearClearsOnlyTheBox)
{
    struct Case
    {
        const char* name;
        SBox box;
        uint32_t mask;
        std::array<bool, 4> written = {true, true, true, true}; // red, green, blue, alpha
    };
    const Case cases[] = {
        {"edges on four pixels", {8, 4, 64, 48}, kClearColour | kClearDepth},
        {"edges on two pixels", {6, 10, 30, 20}, kClearColour | kClearDepth},
        {"odd edges", {5, 3, 17, 9}, kClearColour | kClearDepth},
        {"past the window's top right", {1000, 750, 100, 100}, kClearColour | kClearDepth},
        {"colour only", {13, 21, 40, 7}, kClearColour},
        {"depth only", {13, 21, 40, 7}, kClearDepth},
        {"red and alpha masked", {8, 4, 64, 48}, kClearColour, {false, true, true, false}},
        {"green masked", {6, 10, 30, 20}, kClearColour | kClearDepth, {true, false, true, true}},
    };
    const std::array<float, 4> c = {0.75f, 0.125f, 1.0f, 0.0f};
    const std::array<double, 4> want = {Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), Unorm8(c[3])};
    const std::array<double, 4> untouched = {-1, -1, -1, -1};
    const double clearDepth = 0.625;
    SetClearValues(c, clearDepth);
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        session->SetScissor(true, k.box.x, k.box.y, k.box.width, k.box.height);
        uint8_t* state = reinterpret_cast<uint8_t*>(session->Records().valueA.data());
        std::array<double, 4> masked = want;
        for (int ch = 0; ch < 4; ++ch)
        {
            state[kGLDStateColorMasks + ch] = k.written[ch] ? 1 : 0; // draw buffer 0
            masked[ch] = k.written[ch] ? want[ch] : -1;
        }
        gpuModel::CGpuModel model(RenderCore());
        ASSERT_NO_FATAL_FAILURE(ClearAndRun(model, k.mask));
        ExpectImage(
            model,
            [&](int i, int j) { return (k.mask & kClearColour) && k.box.Holds(i, j) ? masked : untouched; },
            [&](int i, int j) {
                return (k.mask & kClearDepth) && k.box.Holds(i, j) ? int64_t(Unorm24(clearDepth))
                                                                   : int64_t(-1);
            });
    }
}

// A scissored clear, then (scissor off) a flat-coloured triangle drawn in the same command buffer: the
// triangle's pixels hold its colour, the rest of the box the clear colour, every other pixel its value.
// The draw's state comes back after the clear's.
TEST_P(GpuClear, AScissoredClearThenADrawLeaveGLsImage)
{
    const std::array<float, 4> c = {0.0f, 0.5f, 0.25f, 1.0f};
    const std::array<double, 4> cleared = {Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), Unorm8(c[3])};
    const std::array<double, 4> drawn = {255, 64, 0, 255}, untouched = {-1, -1, -1, -1};
    SetClearValues(c, 1.0);
    const SBox box = {20, 10, 37, 30};
    session->SetScissor(true, box.x, box.y, box.width, box.height);
    ASSERT_NO_FATAL_FAILURE(
        gputest::SetPrograms(*session, "input p position\noutput o position\nMOV.MAIN O[o], I[p]",
                             "input c primary\noutput o color\nliteral 1 0.25 0 1\nMOV.MAIN O[o], P[0]"));
    const float positions[9] = {-0.75f, -0.25f, 0.0f, 0.5f, -0.5f, 0.25f, 0.125f, 0.875f, 0.5f};
    std::vector<uint8_t> bytes(sizeof positions);
    memcpy(bytes.data(), positions, sizeof positions);
    ASSERT_EQ(session->SetArray(0, bytes, kFloat, 3, 12), kGLDNoError);
    gputest::SetViewport(*session, 8, 4, 64, 48);

    ksim::ClearSubmittedBuffers();
    uint32_t answer = 0;
    ASSERT_TRUE(session->Clear(kClearColour, &answer));
    ASSERT_EQ(answer, 1u);
    session->SetScissor(false, 0, 0, 0, 0);
    const framework::SessionDraw draw = session->Draw();
    if (RenderCore() == 8)
    {
        ASSERT_EQ(draw.rendered, 1u);
    }
    else
    {
        // Core 7's render entry leaves the draw to the framework, which writes the three vertices into
        // Begin's room.
        ASSERT_TRUE(draw.immediate);
        ASSERT_EQ(draw.written, 3u);
    }
    gpuModel::CGpuModel model(RenderCore());
    ASSERT_NO_FATAL_FAILURE(Run(model, draw.submitted));
    ASSERT_GE(DrawCount(model), 2u) << "the clear's rectangle and the triangle";

    double x[3], y[3];
    for (int v = 0; v < 3; ++v)
    {
        x[v] = (positions[3 * v] + 1) * 32 + 8;
        y[v] = (positions[3 * v + 1] + 1) * 24 + 4;
    }
    uint64_t inBox = 0, covered = 0;
    ExpectImage(
        model,
        [&](int i, int j)
        {
            if (CoversCentre(x, y, i, j))
            {
                ++covered;
                return drawn;
            }
            inBox += box.Holds(i, j);
            return box.Holds(i, j) ? cleared : untouched;
        },
        [](int, int) { return int64_t(-1); });
    EXPECT_GT(covered, 500u);
    EXPECT_GT(inBox, 100u) << "the box shows beside the triangle";
}

} // namespace

namespace
{

// A stencil clear through the clear's depth-stencil state: each pixel of the box (the whole window
// without a scissor) takes GL's stencil value, the clear stencil where the stencil write mask has a
// bit and its old bit elsewhere, in the top byte of the 24-bit depth with stencil; the depth below
// it takes the clear depth when the mask asks for it and keeps its value otherwise.
TEST_P(GpuClear, AStencilClearLeavesGLsStencilUnderTheWriteMask)
{
    constexpr uint32_t kClearStencil = 0x400;
    struct Case
    {
        const char* name;
        uint32_t mask;
        uint32_t writeMask;
        bool scissored;
    };
    const Case cases[] = {
        {"depth and stencil", kClearDepth | kClearStencil, 0xFF, false},
        {"stencil only", kClearStencil, 0xFF, false},
        {"stencil under a write mask", kClearStencil, 0x3C, false},
        {"scissored, under a write mask", kClearDepth | kClearStencil, 0xF1, true},
    };
    const SBox box = {5, 3, 17, 9};
    const uint8_t clearStencil = 0xA7;
    const double clearDepth = 0.8;
    SetClearValues({0, 0, 0, 0}, clearDepth);
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        uint8_t* state = reinterpret_cast<uint8_t*>(session->Records().valueA.data());
        state[kGLDStateClearStencil] = clearStencil;
        const uint32_t masks[3] = {k.writeMask, k.writeMask, k.writeMask};
        memcpy(state + kGLDStateStencilWriteMasks, masks, sizeof masks);
        if (k.scissored)
            session->SetScissor(true, box.x, box.y, box.width, box.height);
        else
            session->SetScissor(false, 0, 0, 0, 0);
        gpuModel::CGpuModel model(RenderCore());
        ASSERT_NO_FATAL_FAILURE(ClearAndRun(model, k.mask));
        const uint32_t stencil = (uint32_t(kUntouched) & ~k.writeMask) | (clearStencil & k.writeMask);
        const uint8_t* d = model.Memory().Bytes(depth.gpu, kWindowBytes, "depth buffer");
        uint64_t wrong = 0;
        for (int j = 0; j < int(kHeight); ++j)
        {
            for (int i = 0; i < int(kWidth); ++i)
            {
                const bool inside = !k.scissored || box.Holds(i, j);
                uint32_t want = 0x5A5A5A5Au;
                if (inside)
                {
                    const uint32_t low = (k.mask & kClearDepth) ? Unorm24(clearDepth) : 0x5A5A5Au;
                    want = stencil << 24 | low;
                }
                uint32_t value;
                memcpy(&value, d + 4 * (size_t(kHeight - 1 - uint32_t(j)) * kWidth + uint32_t(i)), 4);
                if (value != want && wrong++ < 8)
                    ADD_FAILURE() << "GL pixel " << i << ", " << j << " depth word " << gpuModel::Hex(value)
                                  << ", not " << gpuModel::Hex(want);
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, GpuClear, ::testing::Values(ksim::kDeviceGen6, ksim::kDeviceGen575),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return std::string(info.param == ksim::kDeviceGen575 ? "Core7" : "Core8"); });

} // namespace

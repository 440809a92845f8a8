// Pixel reads, draws, copies and the accumulation buffer on render cores 8 and 7, through the
// framework stand-in, with the window rendered by the GPU model: reads return the window's pixels in
// the client's format and type as GL packs them; pixel draws (points run on the model) put the
// client image at the raster position, inside the scissor box; stencil and depth-stencil copies
// draw the source rectangle again at the raster position; the accumulation operations combine the
// colour buffer into the buffer and return it. The kernel driver's drawable copy (context selector 5)
// reads the window the model wrote: colour and depth-stencil words as stored (depth in bits 0-23,
// stencil above).
#include "Gen6/records/ContextRec.h"
#include "platform/framework/DrawSession.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/ImageBand.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/GpuModel/GpuModel.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kWidth = 1024, kHeight = 768, kWindowBytes = kWidth * kHeight * 4;
constexpr uint32_t kClearColour = 0x4000, kClearDepth = 0x100, kClearStencil = 0x400;
constexpr uint8_t kUntouched = 0x5A;
constexpr uint32_t kBackBuffer = 0, kDepthBuffer = 4; // the drawable's buffer numbers

// GL's 8-bit value of a colour component: clamped to [0, 1], times 255, rounded.
uint8_t Unorm8(double c)
{
    return uint8_t(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
}

using Colour = std::array<double, 4>; // red, green, blue, alpha in 0..1
using Pixel = std::array<uint8_t, 4>; // red, green, blue, alpha bytes

struct Box
{
    int32_t x, y, width, height;
    bool Holds(int i, int j) const { return i >= x && i < x + width && j >= y && j < y + height; }
};

class GpuPixelPath : public ::testing::TestWithParam<uint32_t>, protected gputest::LoadedPlugin
{
protected:
    uint32_t RenderCore() const { return GetParam() == ksim::kDeviceGen575 ? 7 : 8; }

    // A double-buffered window with 24-bit depth, 8-bit stencil and the accumulation mode given.
    void Open(uint32_t accumMode = 0)
    {
        LoadPlugin(GetParam());
        GLDPixelFormatRec format = framework::WindowPixelFormat(0x4301 | (1u << 24));
        format.accumMode = accumMode;
        session = std::make_unique<framework::DrawSession>(*plugin, format);
        ASSERT_TRUE(session->Ready());
        // The framework reports the initial draw buffers with the first update.
        session->MarkChanged(0, 1u << 7);
        std::tie(colour, depth) = MakeWindowObjects(kWindowBytes);
        model = std::make_unique<gpuModel::CGpuModel>(RenderCore());
        gputest::FillWindow(*model, colour, depth, kWindowBytes, kUntouched);
        window.assign(size_t(kWidth) * kHeight, Pixel{kUntouched, kUntouched, kUntouched, kUntouched});
        depthStencil.assign(size_t(kWidth) * kHeight, 0x5A5A5A5Au);
        ksim::ClearSubmittedBuffers();
    }
    void TearDown() override { Close(); }
    void Close()
    {
        session.reset();
        model.reset();
        UnloadPlugin();
        plugin.reset();
    }

    uint8_t* State() { return reinterpret_cast<uint8_t*>(session->Records().valueA.data()); }

    // Flushes, runs what was submitted since the last run on the model, and hands the window to the
    // kernel driver as the drawable's back and depth buffers (rows bottom first).
    void Run()
    {
        ASSERT_TRUE(session->Flush());
        const std::vector<ksim::SubmittedBuffer> buffers = ksim::SubmittedBuffers();
        ksim::ClearSubmittedBuffers();
        if (!buffers.empty())
        {
            gputest::GiveWindows(*model, buffers, colour, depth);
            try
            {
                model->Run(buffers);
            }
            catch (const gpuModel::CModelFault& fault)
            {
                FAIL() << fault.what();
            }
        }
        model->Memory().Refresh();
        const uint8_t* c = model->Memory().Bytes(colour.gpu, kWindowBytes, "colour buffer");
        const uint8_t* d = model->Memory().Bytes(depth.gpu, kWindowBytes, "depth buffer");
        ksim::DrawableBufferPixels back{kWidth, kHeight, 4, std::vector<uint8_t>(kWindowBytes)};
        ksim::DrawableBufferPixels ds = back;
        for (uint32_t j = 0; j < kHeight; ++j)
        {
            const size_t from = size_t(kHeight - 1 - j) * kWidth * 4, to = size_t(j) * kWidth * 4;
            memcpy(back.bytes.data() + to, c + from, kWidth * 4);
            memcpy(ds.bytes.data() + to, d + from, kWidth * 4);
        }
        ksim::SetDrawableBuffer(session->Context()->connection, kBackBuffer, back);
        ksim::SetDrawableBuffer(session->Context()->connection, kDepthBuffer, ds);
    }

    // The window pixel (i, j), rows from the bottom, as the model left it.
    Pixel ModelPixel(int i, int j)
    {
        const uint8_t* c = model->Memory().Bytes(colour.gpu, kWindowBytes, "colour buffer");
        const size_t at = 4 * (size_t(kHeight - 1 - uint32_t(j)) * kWidth + uint32_t(i));
        return {c[at + 2], c[at + 1], c[at], c[at + 3]};
    }
    uint32_t ModelDepthWord(int i, int j)
    {
        const uint8_t* d = model->Memory().Bytes(depth.gpu, kWindowBytes, "depth buffer");
        uint32_t w;
        memcpy(&w, d + 4 * (size_t(kHeight - 1 - uint32_t(j)) * kWidth + uint32_t(i)), 4);
        return w;
    }
    Pixel& Want(int i, int j) { return window[size_t(j) * kWidth + size_t(i)]; }
    uint32_t& WantDepth(int i, int j) { return depthStencil[size_t(j) * kWidth + size_t(i)]; }

    // A clear of the colour buffer (inside the box when given), and GL's result in the expected window.
    void ClearColour(const Colour& c, const Box* box = nullptr)
    {
        const float f[4] = {float(c[0]), float(c[1]), float(c[2]), float(c[3])};
        memcpy(State() + kGLDStateClearColor, f, sizeof f);
        session->SetScissor(box != nullptr, box ? box->x : 0, box ? box->y : 0, box ? box->width : 0,
                            box ? box->height : 0);
        uint32_t answer = 0;
        ASSERT_TRUE(session->Clear(kClearColour, &answer));
        ASSERT_EQ(answer, 1u);
        for (int j = 0; j < int(kHeight); ++j)
            for (int i = 0; i < int(kWidth); ++i)
                if (!box || box->Holds(i, j))
                    Want(i, j) = {Unorm8(f[0]), Unorm8(f[1]), Unorm8(f[2]), Unorm8(f[3])};
    }
    // A clear of depth and stencil (inside the box when given).
    void ClearDepthStencil(double d, uint8_t s, const Box* box = nullptr)
    {
        memcpy(State() + kGLDStateClearDepth, &d, sizeof d);
        State()[kGLDStateClearStencil] = s;
        session->SetScissor(box != nullptr, box ? box->x : 0, box ? box->y : 0, box ? box->width : 0,
                            box ? box->height : 0);
        uint32_t answer = 0;
        ASSERT_TRUE(session->Clear(kClearDepth | kClearStencil, &answer));
        ASSERT_EQ(answer, 1u);
        const uint32_t word = uint32_t(s) << 24 | uint32_t(std::llround(std::clamp(d, 0.0, 1.0) * 16777215.0));
        for (int j = 0; j < int(kHeight); ++j)
            for (int i = 0; i < int(kWidth); ++i)
                if (!box || box->Holds(i, j))
                    WantDepth(i, j) = word;
    }

    // The model's window against the expected one: each channel within `tolerance` units.
    void ExpectWindow(int tolerance = 1)
    {
        uint64_t wrong = 0;
        for (int j = 0; j < int(kHeight); ++j)
            for (int i = 0; i < int(kWidth); ++i)
            {
                const Pixel got = ModelPixel(i, j), want = Want(i, j);
                for (int k = 0; k < 4; ++k)
                    if (std::abs(int(got[size_t(k)]) - int(want[size_t(k)])) > tolerance && wrong++ < 8)
                        ADD_FAILURE() << "GL pixel " << i << ", " << j << " channel " << k << ": "
                                      << int(got[size_t(k)]) << ", not " << int(want[size_t(k)]);
            }
        EXPECT_EQ(wrong, 0u);
        if (wrong == 0)
            return;
        const double t = tolerance;
        EXPECT_TRUE(gputest::ImageWithinBand(
            kWidth, kHeight, [&](int i, int j) { return ModelPixel(i, j); },
            [&](int i, int j)
            {
                const Pixel w = Want(i, j);
                return gputest::BandAround({double(w[0]), double(w[1]), double(w[2]), double(w[3])}, {t, t, t, t});
            },
            std::string("pixel-path-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    // The depth buffer against the expected one: depth in the low 24 bits, stencil above, exactly.
    void ExpectDepthStencil(uint32_t mask = 0xFFFFFFFF)
    {
        uint64_t wrong = 0;
        for (int j = 0; j < int(kHeight); ++j)
            for (int i = 0; i < int(kWidth); ++i)
            {
                const uint32_t got = ModelDepthWord(i, j), want = WantDepth(i, j);
                if ((got & mask) != (want & mask) && wrong++ < 8)
                    ADD_FAILURE() << "GL pixel " << i << ", " << j << " depth word " << gpuModel::Hex(got)
                                  << ", not " << gpuModel::Hex(want);
            }
        EXPECT_EQ(wrong, 0u);
    }

    // glDrawPixels and glCopyPixels at the GL raster position (window x, y): the framework holds
    // the raster position in its renderer's coordinates, rows from the top while it says y inverted
    // (the window).
    bool DrawPixelsAt(float x, float y, int32_t width, int32_t height, uint32_t format, uint32_t type,
                      const void* pixels)
    {
        return session->DrawPixels(x, float(kHeight) - y, width, height, format, type, pixels);
    }
    bool CopyPixelsAt(float x, float y, int32_t sx, int32_t sy, int32_t width, int32_t height, uint32_t type)
    {
        return session->CopyPixels(x, float(kHeight) - y, sx, sy, width, height, type);
    }

    size_t DrawCount() const
    {
        return model->RenderCore() == 7 ? model->Gen4Draws().size() : model->Draws().size();
    }

    std::unique_ptr<framework::DrawSession> session;
    std::unique_ptr<gpuModel::CGpuModel> model;
    gputest::SObject colour, depth;
    std::vector<Pixel> window;           // GL's window: RGBA bytes, rows from the bottom
    std::vector<uint32_t> depthStencil;  // GL's depth buffer words: stencil << 24 | depth
};

std::string CoreName(const ::testing::TestParamInfo<uint32_t>& info)
{
    return info.param == ksim::kDeviceGen575 ? "Core7" : "Core8";
}

// ---------------------------------------------------------------------------------------------
// Reads

// GL's packing of one pixel (components 0..1) into the client's format and type.
struct ReadCase
{
    const char* name;
    uint32_t format, type;
    uint32_t bytes;                                        // a pixel
    std::function<void(const Colour&, uint8_t*)> pack;     // GL's packed pixel
    std::function<int(const uint8_t*, const uint8_t*)> ulp; // units in the last place between two pixels
};

uint32_t Fixed(double f, int bits)
{
    return uint32_t(std::lround(std::clamp(f, 0.0, 1.0) * double((1u << bits) - 1)));
}

// Unsigned fields of a packed pixel (widths from the lowest bit up): the largest difference.
std::function<int(const uint8_t*, const uint8_t*)> FieldUlp(std::vector<int> widths, uint32_t bytes)
{
    return [widths, bytes](const uint8_t* a, const uint8_t* b)
    {
        uint32_t x = 0, y = 0;
        memcpy(&x, a, bytes);
        memcpy(&y, b, bytes);
        int worst = 0, shift = 0;
        for (int w : widths)
        {
            const int fa = int((x >> shift) & ((1u << w) - 1)), fb = int((y >> shift) & ((1u << w) - 1));
            worst = std::max(worst, std::abs(fa - fb));
            shift += w;
        }
        return worst;
    };
}

// Float components: the difference in units of 2^-24 (float rounding of c / 255).
std::function<int(const uint8_t*, const uint8_t*)> FloatUlp(int count)
{
    return [count](const uint8_t* a, const uint8_t* b)
    {
        int worst = 0;
        for (int k = 0; k < count; ++k)
        {
            float x, y;
            memcpy(&x, a + 4 * k, 4);
            memcpy(&y, b + 4 * k, 4);
            worst = std::max(worst, int(std::min(1e6, std::fabs(double(x) - double(y)) * 16777216.0)));
        }
        return worst;
    };
}

std::vector<ReadCase> ReadCases()
{
    constexpr uint32_t kRGBA = 0x1908, kBGRA = 0x80E1, kRGB = 0x1907, kAlpha = 0x1906, kRed = 0x1903,
                       kLuminance = 0x1909, kLuminanceAlpha = 0x190A;
    constexpr uint32_t kUByte = 0x1401, kUShort = 0x1403, kFloatType = 0x1406, k8888Rev = 0x8367,
                       k565 = 0x8363, k4444Rev = 0x8365, k1555Rev = 0x8366;
    const auto bytes = [](std::vector<int> order)
    {
        return [order](const Colour& c, uint8_t* out)
        {
            for (size_t k = 0; k < order.size(); ++k)
                out[k] = uint8_t(Fixed(order[k] < 4 ? c[size_t(order[k])] : c[0] + c[1] + c[2], 8));
        };
    };
    const auto words = [](int fieldBits, std::vector<int> fields) // lowest field first
    {
        return [fieldBits, fields](const Colour& c, uint8_t* out)
        {
            uint32_t v = 0;
            int shift = 0;
            for (int f : fields)
            {
                v |= Fixed(c[size_t(f)], fieldBits) << shift;
                shift += fieldBits;
            }
            memcpy(out, &v, 4);
        };
    };
    const auto floats = [](std::vector<int> order)
    {
        return [order](const Colour& c, uint8_t* out)
        {
            for (size_t k = 0; k < order.size(); ++k)
            {
                const float f = float(c[size_t(order[k])]);
                memcpy(out + 4 * k, &f, 4);
            }
        };
    };
    // GL's luminance is red + green + blue, clamped (L = 4 here).
    return {
        {"BGRA_8888Rev", kBGRA, k8888Rev, 4, words(8, {2, 1, 0, 3}), FieldUlp({8, 8, 8, 8}, 4)},
        {"RGBA_UByte", kRGBA, kUByte, 4, bytes({0, 1, 2, 3}), FieldUlp({8, 8, 8, 8}, 4)},
        {"BGRA_UByte", kBGRA, kUByte, 4, bytes({2, 1, 0, 3}), FieldUlp({8, 8, 8, 8}, 4)},
        {"RGB_UByte", kRGB, kUByte, 3, bytes({0, 1, 2}), FieldUlp({8, 8, 8}, 3)},
        {"Alpha_UByte", kAlpha, kUByte, 1, bytes({3}), FieldUlp({8}, 1)},
        {"Luminance_UByte", kLuminance, kUByte, 1, bytes({4}), FieldUlp({8}, 1)},
        {"LuminanceAlpha_UByte", kLuminanceAlpha, kUByte, 2, bytes({4, 3}), FieldUlp({8, 8}, 2)},
        {"RGBA_UShort", kRGBA, kUShort, 8,
         [](const Colour& c, uint8_t* out)
         {
             for (int k = 0; k < 4; ++k)
             {
                 const uint16_t v = uint16_t(Fixed(c[size_t(k)], 16));
                 memcpy(out + 2 * k, &v, 2);
             }
         },
         [](const uint8_t* a, const uint8_t* b)
         {
             int worst = 0;
             for (int k = 0; k < 4; ++k)
             {
                 uint16_t x, y;
                 memcpy(&x, a + 2 * k, 2);
                 memcpy(&y, b + 2 * k, 2);
                 worst = std::max(worst, std::abs(int(x) - int(y)));
             }
             return worst;
         }},
        {"RGBA_Float", kRGBA, kFloatType, 16, floats({0, 1, 2, 3}), FloatUlp(4)},
        {"Red_Float", kRed, kFloatType, 4, floats({0}), FloatUlp(1)},
        {"RGB_565", kRGB, k565, 2,
         [](const Colour& c, uint8_t* out)
         {
             const uint16_t v = uint16_t(Fixed(c[0], 5) << 11 | Fixed(c[1], 6) << 5 | Fixed(c[2], 5));
             memcpy(out, &v, 2);
         },
         FieldUlp({5, 6, 5}, 2)},
        {"BGRA_4444Rev", kBGRA, k4444Rev, 2,
         [](const Colour& c, uint8_t* out)
         {
             const uint16_t v = uint16_t(Fixed(c[2], 4) | Fixed(c[1], 4) << 4 | Fixed(c[0], 4) << 8 | Fixed(c[3], 4) << 12);
             memcpy(out, &v, 2);
         },
         FieldUlp({4, 4, 4, 4}, 2)},
        {"BGRA_1555Rev", kBGRA, k1555Rev, 2,
         [](const Colour& c, uint8_t* out)
         {
             const uint16_t v = uint16_t(Fixed(c[2], 5) | Fixed(c[1], 5) << 5 | Fixed(c[0], 5) << 10 | Fixed(c[3], 1) << 15);
             memcpy(out, &v, 2);
         },
         FieldUlp({5, 5, 5, 1}, 2)},
    };
}

// A window of two clears (the whole window, then a small box) read back in each format and type:
// every pixel of a rectangle over the box's corner is the window's 8-bit value c as GL packs c / 255
// (rounded to the field's bits, float as it is, luminance red + green + blue clamped), within one unit
// in the last place of the client's format. The reads come through the kernel's drawable copy and the
// image library, from what the model rendered.
TEST_P(GpuPixelPath, ReadPixelsPacksTheRenderedWindowInEachFormat)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const Box box{100, 50, 3, 2};
    ASSERT_NO_FATAL_FAILURE(ClearColour({0.2, 0.4, 0.6, 0.8}));
    ASSERT_NO_FATAL_FAILURE(ClearColour({1.0, 0.0, 0.3, 0.1}, &box));
    ASSERT_NO_FATAL_FAILURE(Run());
    ExpectWindow();
    const Box read{98, 49, 4, 4};
    for (const ReadCase& c : ReadCases())
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> got(size_t(read.width) * read.height * c.bytes + 64, 0xEE);
        ASSERT_EQ(session->ReadPixels(read.x, read.y, read.width, read.height, c.format, c.type, got.data()), 1);
        int wrong = 0;
        for (int y = 0; y < read.height; ++y)
            for (int x = 0; x < read.width; ++x)
            {
                const Pixel w = Want(read.x + x, read.y + y);
                const Colour f = {w[0] / 255.0, w[1] / 255.0, w[2] / 255.0, w[3] / 255.0};
                uint8_t want[16] = {};
                c.pack(f, want);
                const uint8_t* at = got.data() + (size_t(y) * read.width + size_t(x)) * c.bytes;
                if (c.ulp(at, want) > 1 && wrong++ < 4)
                    ADD_FAILURE() << "pixel " << x << ", " << y << " first byte " << int(at[0]) << ", not "
                                  << int(want[0]);
            }
        EXPECT_EQ(wrong, 0);
        // Nothing past the image is written.
        EXPECT_EQ(got[size_t(read.width) * read.height * c.bytes], 0xEE);
    }
}

// A window whose depth and stencil were cleared in boxes, read back as depth (float, unsigned int and
// unsigned short), stencil (unsigned byte) and depth-stencil (24_8): each pixel is GL's pack of the
// stored values, exactly: depth d = word / (2^24 - 1) as float or as round(d * (2^n - 1)), stencil as
// it is, 24_8 as depth << 8 | stencil. Nothing past the image is written.
TEST_P(GpuPixelPath, ReadPixelsPacksDepthAndStencil)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(ClearDepthStencil(0.25, 0x33));
    const Box a{100, 50, 2, 2}, b{102, 50, 2, 1};
    ASSERT_NO_FATAL_FAILURE(ClearDepthStencil(0.75, 0x77, &a));
    ASSERT_NO_FATAL_FAILURE(ClearDepthStencil(0.3, 0xC4, &b));
    session->SetScissor(false, 0, 0, 0, 0);
    ASSERT_NO_FATAL_FAILURE(Run());
    ExpectDepthStencil();

    struct Case
    {
        const char* name;
        uint32_t format, type, bytes;
        std::function<uint64_t(uint32_t depth, uint32_t stencil)> pack; // GL's packed pixel
    };
    const auto fixed = [](uint32_t depth, int bits)
    { return uint64_t(std::llround(depth / 16777215.0 * (std::ldexp(1.0, bits) - 1.0))); };
    const std::vector<Case> cases = {
        {"Depth_Float", 0x1902, 0x1406, 4,
         [](uint32_t depth, uint32_t)
         {
             const float f = float(depth / 16777215.0);
             uint32_t bits;
             memcpy(&bits, &f, 4);
             return uint64_t(bits);
         }},
        {"Depth_UInt", 0x1902, 0x1405, 4, [&](uint32_t depth, uint32_t) { return fixed(depth, 32); }},
        {"Depth_UShort", 0x1902, 0x1403, 2, [&](uint32_t depth, uint32_t) { return fixed(depth, 16); }},
        {"Stencil_UByte", 0x1901, 0x1401, 1, [](uint32_t, uint32_t stencil) { return uint64_t(stencil); }},
        {"DepthStencil_24_8", 0x84F9, 0x84FA, 4,
         [](uint32_t depth, uint32_t stencil) { return uint64_t(depth) << 8 | stencil; }},
    };
    const Box read{99, 49, 6, 4};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> got(size_t(read.width) * read.height * c.bytes + 64, 0xEE);
        ASSERT_EQ(session->ReadPixels(read.x, read.y, read.width, read.height, c.format, c.type, got.data()), 1);
        int wrong = 0;
        for (int y = 0; y < read.height; ++y)
            for (int x = 0; x < read.width; ++x)
            {
                const uint32_t word = WantDepth(read.x + x, read.y + y);
                const uint64_t want = c.pack(word & 0xFFFFFF, word >> 24);
                uint64_t at = 0;
                memcpy(&at, got.data() + (size_t(y) * read.width + size_t(x)) * c.bytes, c.bytes);
                if (at != want && wrong++ < 4)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << gpuModel::Hex(uint32_t(at)) << ", not "
                                  << gpuModel::Hex(uint32_t(want));
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(got[size_t(read.width) * read.height * c.bytes], 0xEE);
    }

    // 24_8 into a page-aligned client image whose rows match the drawable copy's (width a multiple
    // of four): still GL's depth << 8 | stencil, not the buffer's stored words.
    const Box wide{98, 49, 8, 4};
    constexpr size_t kPage = 4096;
    std::unique_ptr<uint8_t, void (*)(void*)> page(static_cast<uint8_t*>(std::aligned_alloc(kPage, kPage)), std::free);
    ASSERT_TRUE(page);
    memset(page.get(), 0xEE, kPage);
    ASSERT_EQ(session->ReadPixels(wide.x, wide.y, wide.width, wide.height, 0x84F9, 0x84FA, page.get()), 1);
    int wrong = 0;
    for (int y = 0; y < wide.height; ++y)
        for (int x = 0; x < wide.width; ++x)
        {
            const uint32_t word = WantDepth(wide.x + x, wide.y + y), want = (word & 0xFFFFFF) << 8 | word >> 24;
            uint32_t at;
            memcpy(&at, page.get() + 4 * (size_t(y) * wide.width + size_t(x)), 4);
            if (at != want && wrong++ < 4)
                ADD_FAILURE() << "aligned pixel " << x << ", " << y << ": " << gpuModel::Hex(at) << ", not "
                              << gpuModel::Hex(want);
        }
    EXPECT_EQ(wrong, 0);
}

// ---------------------------------------------------------------------------------------------
// Draws

// The window pixels a pixel draw of w x h at the raster position covers, as GL selects them: column i
// when xr <= i + 0.5 < xr + w, row j when yr <= j + 0.5 < yr + h (zoom 1); the image pixel each gets.
void ForEachDrawnPixel(double xr, double yr, int w, int h, const std::function<void(int, int, int, int)>& at)
{
    for (int j = 0; j < int(kHeight); ++j)
        for (int i = 0; i < int(kWidth); ++i)
            if (xr <= i + 0.5 && i + 0.5 < xr + w && yr <= j + 0.5 && j + 0.5 < yr + h)
                at(i, j, int(std::floor(i + 0.5 - xr)), int(std::floor(j + 0.5 - yr)));
}

// Client BGRA images drawn with glDrawPixels at raster positions with fractions: the image pixel
// (x, y) lands at the window pixel GL's rule selects, its colour converted as GL unpacks it (bytes /
// 255, 1-5-5-5 fields / 31 and / 1, floats clamped), written as 8 bits; the scissor box limits a draw;
// the rest of the window keeps the clear. Formats other than BGRA (here RGBA) are the framework's: the
// plug-in's entry draws nothing for them.
TEST_P(GpuPixelPath, DrawPixelsPutsTheImageAtTheRasterPosition)
{
    constexpr uint32_t kBGRA = 0x80E1;
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(ClearColour({0.1, 0.2, 0.3, 0.4}));
    session->SetScissor(false, 0, 0, 0, 0);
    ASSERT_NO_FATAL_FAILURE(Run());
    const size_t clears = DrawCount();

    // The framework's format: nothing drawn.
    std::vector<uint8_t> rgba(5 * 3 * 4, 0xC8);
    ASSERT_TRUE(DrawPixelsAt(20.0f, 10.0f, 5, 3, 0x1908, 0x1401, rgba.data()));
    ASSERT_NO_FATAL_FAILURE(Run());
    EXPECT_EQ(DrawCount(), clears);

    // BGRA bytes, 5 x 3, every pixel its own.
    constexpr int w = 5, h = 3;
    std::vector<uint8_t> bgra(w * h * 4);
    for (int k = 0; k < w * h; ++k)
        for (int c = 0; c < 4; ++c)
            bgra[size_t(4 * k + c)] = uint8_t(17 * k + 60 * c + 3);
    ASSERT_TRUE(DrawPixelsAt(200.7f, 100.2f, w, h, kBGRA, 0x1401, bgra.data()));
    ForEachDrawnPixel(200.7, 100.2, w, h,
                      [&](int i, int j, int x, int y)
                      {
                          const uint8_t* p = &bgra[size_t(4 * (y * w + x))];
                          Want(i, j) = {p[2], p[1], p[0], p[3]};
                      });

    // BGRA floats outside [0, 1] and between.
    const float floats[2 * 2 * 4] = {-0.5f, 0.25f, 1.5f, 0.5f, 0.75f, 0.1f, 1.0f, 0.0f,
                                     0.33f, 0.9f,  2.0f, 0.6f, 0.0f,  1.0f, 0.5f, 0.2f};
    ASSERT_TRUE(DrawPixelsAt(300.0f, 120.5f, 2, 2, kBGRA, 0x1406, floats));
    ForEachDrawnPixel(300.0, 120.5, 2, 2,
                      [&](int i, int j, int x, int y)
                      {
                          const float* p = &floats[4 * (y * 2 + x)];
                          Want(i, j) = {Unorm8(p[2]), Unorm8(p[1]), Unorm8(p[0]), Unorm8(p[3])};
                      });

    // 1-5-5-5 reversed words (blue lowest), scissored to two columns.
    const uint16_t words[3 * 2] = {0xFC00, 0x03E0, 0x001F, 0x8421, 0x1234, 0x7FFF};
    const Box scissor{401, 0, 2, int32_t(kHeight)};
    session->SetScissor(true, scissor.x, scissor.y, scissor.width, scissor.height);
    ASSERT_TRUE(DrawPixelsAt(400.0f, 130.0f, 3, 2, kBGRA, 0x8366, words));
    ForEachDrawnPixel(400.0, 130.0, 3, 2,
                      [&](int i, int j, int x, int y)
                      {
                          if (!scissor.Holds(i, j))
                              return;
                          const uint16_t v = words[y * 3 + x];
                          Want(i, j) = {Unorm8(((v >> 10) & 31) / 31.0), Unorm8(((v >> 5) & 31) / 31.0),
                                        Unorm8((v & 31) / 31.0), Unorm8(v >> 15)};
                      });
    session->SetScissor(false, 0, 0, 0, 0);

    ASSERT_NO_FATAL_FAILURE(Run());
    ExpectWindow();
}

// Depth-stencil (24_8 words) and stencil (bytes) images drawn with glDrawPixels at raster positions
// with fractions: the window pixels GL's rule selects take the image's depth (word >> 8) and stencil
// (low byte) with the depth write mask set, or the stencil byte alone with depth kept; the scissor box
// limits a draw; the rest of the buffer keeps the clear.
TEST_P(GpuPixelPath, DrawPixelsPutsDepthAndStencilAtTheRasterPosition)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(ClearColour({0.1, 0.2, 0.3, 0.4}));
    ASSERT_NO_FATAL_FAILURE(ClearDepthStencil(0.25, 0x33));
    session->SetScissor(false, 0, 0, 0, 0);
    ASSERT_NO_FATAL_FAILURE(Run());
    State()[kGLDStateDepthMask] = 1; // GL's initial depth write mask

    constexpr int w = 4, h = 3;
    std::vector<uint32_t> words(w * h);
    for (int k = 0; k < w * h; ++k)
        words[size_t(k)] = uint32_t(0x0F1234 * (k + 1) + 0x31 * k) % 0x1000000u << 8 | uint32_t(0x11 * k + 5);
    words[0] = 0xFFFFFF00u | 0xFF; // the far plane, stencil all ones
    words[1] = 0x00000000u;        // the near plane, stencil zero
    ASSERT_TRUE(DrawPixelsAt(200.7f, 100.2f, w, h, 0x84F9, 0x84FA, words.data()));
    ForEachDrawnPixel(200.7, 100.2, w, h,
                      [&](int i, int j, int x, int y)
                      {
                          const uint32_t p = words[size_t(y * w + x)];
                          WantDepth(i, j) = (p & 0xFF) << 24 | p >> 8;
                      });

    const uint8_t stencil[3 * 2] = {0x00, 0x80, 0xFF, 0x01, 0x7E, 0xA5};
    ASSERT_TRUE(DrawPixelsAt(300.0f, 120.5f, 3, 2, 0x1901, 0x1401, stencil));
    ForEachDrawnPixel(300.0, 120.5, 3, 2,
                      [&](int i, int j, int x, int y)
                      {
                          uint32_t& want = WantDepth(i, j);
                          want = (want & 0xFFFFFF) | uint32_t(stencil[y * 3 + x]) << 24;
                      });

    const Box scissor{401, 0, 2, int32_t(kHeight)};
    session->SetScissor(true, scissor.x, scissor.y, scissor.width, scissor.height);
    ASSERT_TRUE(DrawPixelsAt(400.0f, 130.0f, 3, 2, 0x1901, 0x1401, stencil));
    ForEachDrawnPixel(400.0, 130.0, 3, 2,
                      [&](int i, int j, int x, int y)
                      {
                          if (!scissor.Holds(i, j))
                              return;
                          uint32_t& want = WantDepth(i, j);
                          want = (want & 0xFFFFFF) | uint32_t(stencil[y * 3 + x]) << 24;
                      });
    session->SetScissor(false, 0, 0, 0, 0);

    ASSERT_NO_FATAL_FAILURE(Run());
    ExpectDepthStencil();
    ExpectWindow();
}

// ---------------------------------------------------------------------------------------------
// Copies

// A stencil copy (glCopyPixels of GL_STENCIL) puts the source rectangle's stencil values at the raster
// position, depth kept; a depth-stencil copy (0x84F9) both. The colour and depth copies are the
// framework's: the plug-in's entry draws nothing for them.
TEST_P(GpuPixelPath, CopyPixelsCopiesStencilAndDepthStencil)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(ClearColour({0.1, 0.2, 0.3, 0.4}));
    ASSERT_NO_FATAL_FAILURE(ClearDepthStencil(0.25, 0x33));
    const Box a{100, 50, 2, 2}, b{102, 50, 2, 1};
    ASSERT_NO_FATAL_FAILURE(ClearDepthStencil(0.75, 0x77, &a));
    ASSERT_NO_FATAL_FAILURE(ClearDepthStencil(0.5, 0xC4, &b));
    session->SetScissor(false, 0, 0, 0, 0);
    ASSERT_NO_FATAL_FAILURE(Run());
    ExpectDepthStencil();
    const size_t before = DrawCount();
    State()[kGLDStateDepthMask] = 1; // GL's initial depth write mask

    // The framework's copies: nothing drawn.
    ASSERT_TRUE(CopyPixelsAt(300.0f, 200.0f, 99, 49, 6, 4, 0x1800));
    ASSERT_TRUE(CopyPixelsAt(300.0f, 200.0f, 99, 49, 6, 4, 0x1801));
    ASSERT_NO_FATAL_FAILURE(Run());
    EXPECT_EQ(DrawCount(), before);
    ExpectDepthStencil();

    const Box source{99, 49, 6, 4};
    ASSERT_TRUE(CopyPixelsAt(300.0f, 200.0f, source.x, source.y, source.width, source.height, 0x1802));
    const std::vector<uint32_t> read = depthStencil;
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
        {
            uint32_t& w = WantDepth(300 + x, 200 + y);
            w = (w & 0xFFFFFF) | (read[size_t(source.y + y) * kWidth + size_t(source.x + x)] & 0xFF000000u);
        }
    ASSERT_TRUE(CopyPixelsAt(500.5f, 300.5f, source.x, source.y, source.width, source.height, 0x84F9));
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            WantDepth(500 + x, 300 + y) = read[size_t(source.y + y) * kWidth + size_t(source.x + x)];
    ASSERT_NO_FATAL_FAILURE(Run());
    ExpectDepthStencil();
    ExpectWindow();
}

// ---------------------------------------------------------------------------------------------
// The accumulation buffer

// One operation of a sequence and GL's effect on the accumulation values (per channel, in -1..1).
struct AccumStep
{
    enum Kind
    {
        ClearWith, // the colour buffer is cleared to `colour` (inside the box)
        Op,        // glAccum(op, value)
    } kind;
    uint32_t op;
    float value;
    Colour colour;
};

struct AccumCase
{
    const char* name;
    uint32_t accumMode;
    int tolerance; // units of the colour buffer's 8 bits
    std::vector<AccumStep> steps;
};

constexpr uint32_t kAccum = 0x100, kLoad = 0x101, kReturn = 0x102, kMult = 0x103, kAdd = 0x104;

std::vector<AccumCase> AccumCases()
{
    const Colour b = {1.0, 0.0, 0.5, 0.25};
    using S = AccumStep;
    const S loadA{S::Op, kLoad, 0.5f, {}}, clearB{S::ClearWith, 0, 0, b};
    // The 16-bit buffer keeps 15 bits: one unit of the colour buffer. The 8-bit buffer keeps 7 bits:
    // each operation that rounds into it (load, accumulate, add) may be off by 1/127, two units of the
    // colour buffer, on top of the one unit of the colour buffer itself.
    return {
        {"Blend16", 0x800000, 1,
         {loadA, clearB, {S::Op, kAccum, 0.25f, {}}, {S::Op, kMult, 2.0f, {}}, {S::Op, kAdd, 0.1f, {}},
          {S::Op, kReturn, 1.0f, {}}}},
        {"ScaledReturn16", 0x800000, 1,
         {{S::Op, kLoad, 1.0f, {}}, {S::Op, kMult, 0.25f, {}}, {S::Op, kMult, 3.0f, {}}, {S::Op, kReturn, 2.0f, {}}}},
        {"ClampedReturn16", 0x800000, 1, {{S::Op, kLoad, 0.75f, {}}, {S::Op, kReturn, 2.0f, {}}}},
        {"Negative16", 0x800000, 1,
         {loadA, clearB, {S::Op, kAccum, -0.75f, {}}, {S::Op, kReturn, 1.0f, {}}}},
        {"Blend8", 0x8000, 1 + 2 * 2, {loadA, clearB, {S::Op, kAccum, 0.5f, {}}, {S::Op, kReturn, 1.0f, {}}}},
        {"Negative8", 0x8000, 1 + 2 * 3, {loadA, clearB, {S::Op, kAccum, -0.75f, {}}, {S::Op, kAdd, 0.25f, {}},
                                  {S::Op, kReturn, 1.0f, {}}}},
    };
}

class GpuAccum : public GpuPixelPath
{
};

// Sequences of accumulation operations over the colour buffer that the model rendered, inside a
// scissor box, returned into the window: the box holds GL's clamp(value x acc) of the accumulation
// values GL's operations give (accumulate acc += v c, load acc = v c, add acc += v, multiply acc *= v),
// within the buffer's precision; the rest of the window keeps its colour.
TEST_P(GpuAccum, AccumulationSequencesReturnGLsValues)
{
    for (const AccumCase& c : AccumCases())
    {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open(c.accumMode));
        const Box box{120, 60, 4, 3};
        const Colour a = {0.2, 0.4, 0.6, 0.8};
        ASSERT_NO_FATAL_FAILURE(ClearColour(a));
        ASSERT_NO_FATAL_FAILURE(Run());
        session->SetScissor(true, box.x, box.y, box.width, box.height);
        Colour acc = {0, 0, 0, 0};
        Pixel buffer = {Unorm8(a[0]), Unorm8(a[1]), Unorm8(a[2]), Unorm8(a[3])};
        for (const AccumStep& s : c.steps)
        {
            if (s.kind == AccumStep::ClearWith)
            {
                ASSERT_NO_FATAL_FAILURE(ClearColour(s.colour, &box));
                ASSERT_NO_FATAL_FAILURE(Run());
                buffer = Want(box.x, box.y);
                continue;
            }
            ASSERT_TRUE(session->Accum(s.op, s.value));
            for (size_t k = 0; k < 4; ++k)
            {
                const double cb = buffer[k] / 255.0;
                switch (s.op)
                {
                case kAccum: acc[k] += s.value * cb; break;
                case kLoad: acc[k] = s.value * cb; break;
                case kAdd: acc[k] += s.value; break;
                case kMult: acc[k] *= s.value; break;
                case kReturn: buffer[k] = Unorm8(acc[k] * s.value); break;
                }
            }
            if (s.op == kReturn)
            {
                for (int j = box.y; j < box.y + box.height; ++j)
                    for (int i = box.x; i < box.x + box.width; ++i)
                        Want(i, j) = buffer;
                ASSERT_NO_FATAL_FAILURE(Run());
            }
        }
        ExpectWindow(c.tolerance);
        Close();
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, GpuPixelPath, ::testing::Values(ksim::kDeviceGen6, ksim::kDeviceGen575), CoreName);
INSTANTIATE_TEST_SUITE_P(Cores, GpuAccum, ::testing::Values(ksim::kDeviceGen6, ksim::kDeviceGen575), CoreName);

} // namespace

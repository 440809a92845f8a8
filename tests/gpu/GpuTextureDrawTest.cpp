// Textured draws of the plug-in on render core 8, through the framework stand-in, run by the GPU
// model: a triangle whose texture coordinates reach beyond the texture, sampled by the fragment
// program's TEX, leaves GL's filtered texels in the window's colour buffer.
#include "platform/framework/DrawSession.h"
#include "tests/gpu/GpuTextureGl.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tests/shader/support/PPStreamText.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/RenderTarget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace
{

using gputest::Assemble;

constexpr uint16_t kFloat = 0x1406;
// The window is much larger than the 64 x 48 viewport placed in it, and the comparison below walks
// the whole window.
constexpr uint32_t kWidth = 1024, kHeight = 768, kWindowBytes = kWidth * kHeight * 4;
constexpr uint16_t kNearest = 0x2600, kLinear = 0x2601;
constexpr uint16_t kRepeat = 0x2901, kMirroredRepeat = 0x8370, kClampToEdge = 0x812F;

// The viewport and the triangle: positions in normalized device coordinates, texture coordinates.
constexpr int32_t kViewX = 8, kViewY = 4, kViewW = 64, kViewH = 48;
// Through the viewport these corners become the window positions (16, 22), (56, 16) and (44, 49).
constexpr float kPositions[9] = {-0.75f, -0.25f, 0.0f, 0.5f, -0.5f, 0.25f, 0.125f, 0.875f, 0.5f};
// Pairs of s and t. Both run from below 0 to above 1, so the wrap modes on each axis affect the
// picture.
constexpr float kCoordinates[6] = {-0.6313f, -0.4177f, 1.3729f, 0.1361f, 0.2947f, 1.7123f};

// This fixture loads the plug-in for one device; the parameterized fixture further down covers
// two.
class GpuTextureDraw : public ::testing::Test, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(ksim::kDeviceGen6); }
    void TearDown() override { UnloadPlugin(); }

};

// GL's texel index of i on an axis of n texels.
int GlWrap(int i, int n, uint16_t wrap)
{
    // The remainder of a negative number is negative in C++, hence the added n: for n = 2, i = -1
    // gives -1, then 1, then 1.
    if (wrap == kRepeat)
        return ((i % n) + n) % n;
    if (wrap == kMirroredRepeat)
    {
        // Folds i into one period of 2n and shifts it to [-n, n); the second half then runs
        // backwards. For n = 2, the indices -1, 0, 1, 2, 3 give texels 0, 0, 1, 1, 0.
        const int m = ((i % (2 * n)) + 2 * n) % (2 * n) - n;
        return (n - 1) - (m >= 0 ? m : -(1 + m));
    }
    // Clamp to edge, and the result for a mode not handled above.
    return std::min(std::max(i, 0), n - 1);
}

// The texture's texels as RGBA bytes.
std::array<uint8_t, 4> Texel(uint32_t size, uint32_t x, uint32_t y)
{
    // Four strongly different texels, stored row by row, with four different alphas, so that a
    // swapped axis or channel shows.
    if (size == 2)
    {
        static const uint8_t t[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 200}, {0, 0, 255, 100}, {255, 255, 255, 0}};
        return {t[2 * y + x][0], t[2 * y + x][1], t[2 * y + x][2], t[2 * y + x][3]};
    }
    // For the 64 x 64 texture, red follows x and green follows y in steps of 4, more than the
    // comparison's tolerance of 1, so a neighbouring texel is told apart. Up to index 63 red,
    // green and alpha stay within a byte (253, 254 and down to 3); blue is masked because its sum
    // reaches 1260.
    return {uint8_t(4 * x + 1), uint8_t(4 * y + 2), uint8_t((x * 7 + y * 13) & 0xFF), uint8_t(255 - 3 * x - y)};
}

// One draw: a square texture, a single filter value, a wrap mode for each axis and the fragment
// program's texture instruction.
struct SCase
{
    uint32_t size;
    uint16_t filter, wrapS, wrapT;
    const char* op = "TEX"; // TXB and TXL read a bias or LOD from w (1: the array has two components)
};

// Pixel by pixel against GL: each covered pixel's centre interpolates the texture coordinates (the
// vertices' w are 1), filtered by GL's rule with the texture's filter and wrap modes; uncovered pixels
// keep the buffer's fill. SIMD8 and SIMD16 dispatch; 2 x 2 and 64 x 64 textures.
TEST_F(GpuTextureDraw, ATexturedTriangleLeavesGlsFilteredTexels)
{
    // The expected colours below do not depend on the instruction, so the TXB and TXL rows must
    // give the same filtered texels that TEX would.
    const SCase cases[] = {
        {2, kNearest, kClampToEdge, kClampToEdge}, {2, kLinear, kClampToEdge, kClampToEdge},
        {2, kNearest, kRepeat, kMirroredRepeat},   {2, kLinear, kMirroredRepeat, kRepeat},
        {64, kNearest, kRepeat, kClampToEdge},     {64, kLinear, kRepeat, kMirroredRepeat},
        {2, kLinear, kRepeat, kRepeat, "TXB"},     {64, kNearest, kMirroredRepeat, kRepeat, "TXL"},
    };
    // The viewport transform: for the first corner x is (-0.75 + 1) * 64 / 2 + 8 = 16.
    const double wx[3] = {(kPositions[0] + 1) * kViewW / 2 + kViewX, (kPositions[3] + 1) * kViewW / 2 + kViewX,
                          (kPositions[6] + 1) * kViewW / 2 + kViewX};
    const double wy[3] = {(kPositions[1] + 1) * kViewH / 2 + kViewY, (kPositions[4] + 1) * kViewH / 2 + kViewY,
                          (kPositions[7] + 1) * kViewH / 2 + kViewY};
    // Twice the signed area: 40 * 27 + 6 * 28 = 1248, so about 624 pixels are covered.
    const double area = (wx[1] - wx[0]) * (wy[2] - wy[0]) - (wy[1] - wy[0]) * (wx[2] - wx[0]);
    for (const SCase& k : cases)
    {
        SCOPED_TRACE("texture " + std::to_string(k.size) + ", filter " + std::to_string(k.filter) + ", wrap " +
                     std::to_string(k.wrapS) + " " + std::to_string(k.wrapT) + ", " + k.op);
        // Each case gets its own session, so programs, textures and arrays set for one case do not
        // carry over to the next.
        framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
        ASSERT_TRUE(gl.Ready());
        ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(
            gl,
            "input p position\ninput t texcoord 0\noutput o position\n"
            "output u texcoord 0\nMOV.MAIN O[o], I[p]\nMOV O[u], I[t]",
            ("input t texcoord 0\noutput o color\n" + std::string(k.op) + ".MAIN O[o], I[t], texture[0], 2D")
                .c_str()));
        // The upload and the expected values both come from Texel, so the two cannot drift apart
        // when the pattern is changed.
        ASSERT_NO_FATAL_FAILURE(gputest::BindTexture2D(gl, k.size, k.filter, k.wrapS, k.wrapT,
                                                       [&](uint32_t x, uint32_t y)
                                                       { return Texel(k.size, x, y); }));
        std::vector<uint8_t> bytes(sizeof kPositions), coordinates(sizeof kCoordinates);
        memcpy(bytes.data(), kPositions, sizeof kPositions);
        memcpy(coordinates.data(), kCoordinates, sizeof kCoordinates);
        // Three floats a vertex with a stride of 12 bytes, then two with a stride of 8. The
        // program writes the position through unchanged, so these are clip coordinates and, with w
        // 1, normalized device coordinates as well.
        ASSERT_EQ(gl.SetArray(0, bytes, kFloat, 3, 12), kGLDNoError);
        ASSERT_EQ(gl.SetArray(16, coordinates, kFloat, 2, 8), kGLDNoError);
        gputest::SetViewport(gl, kViewX, kViewY, kViewW, kViewH);
        const framework::SessionDraw draw = gl.Draw();
        ASSERT_EQ(draw.rendered, 1u);
        // The model keeps state for each connection, so the one the draw was submitted on is
        // needed to hand over the window and to look up the context afterwards.
        const io_connect_t connection = draw.submitted.at(0).connection;

        const auto [target, depth] = MakeWindowObjects(kWindowBytes);
        // The same submission is run once at each dispatch width. Each run has a fresh model, so
        // the second image cannot hold pixels left by the first.
        for (gpuModel::EPixelWidth width : {gpuModel::EPixelWidth::Simd8, gpuModel::EPixelWidth::Simd16})
        {
            SCOPED_TRACE(width == gpuModel::EPixelWidth::Simd8 ? "SIMD8" : "SIMD16");
            gpuModel::CGpuModel model;
            model.SetPixelWidth(width);
            gputest::GiveWindow(model, connection, target, depth, kWindowBytes);
            ASSERT_NO_THROW(model.Run(draw.submitted));
            const gpuModel::SContextState& s = model.Context(connection);
            // The render target: the binding-table entry based at the colour buffer.
            gpuModel::SSurface surface;
            // Tries up to four binding-table entries and stops at the one whose base is the colour
            // buffer. An entry that does not decode throws CModelFault and is passed over, leaving
            // the previous surface in place.
            for (uint32_t entry = 0; entry < 4 && surface.base != target.gpu; ++entry)
            {
                try
                {
                    surface = gpuModel::RenderTargetSurface(s, model.Memory(), entry, "");
                }
                catch (const gpuModel::CModelFault&)
                {
                }
            }
            // Must hold before the image is read: if no entry matched, surface describes something
            // other than the colour buffer. The width and height are checked too, because the row
            // flip and the loops below rely on them.
            ASSERT_EQ(surface.base, target.gpu);
            ASSERT_EQ(surface.width, kWidth);
            ASSERT_EQ(surface.height, kHeight);
            // The image is decoded by the surface's description, so its channels compare directly
            // with RGBA, without the reordering that the raw buffer bytes need in the scene test.
            const gpuModel::SImage image = gpuModel::ReadImage(model.Memory(), surface);
            uint64_t wrong = 0, covered = 0;
            // Covers the whole window and not just the viewport, so a pixel written outside the
            // viewport counts as wrong.
            for (int j = 0; j < int(kHeight); ++j)
            {
                for (int i = 0; i < int(kWidth); ++i)
                {
                    const double px = i + 0.5, py = j + 0.5;
                    double b[3];
                    const bool inside = gputest::WindowBarycentric(wx, wy, area, px, py, b);
                    // What GL may leave: the fill, or the filtered texel; a nearest centre within a hair of a
                    // texel edge may take either side.
                    std::array<std::array<uint8_t, 4>, 4> wants;
                    size_t count = 0;
                    if (!inside)
                        wants[count++] = {0x5A, 0x5A, 0x5A, 0x5A};
                    else
                    {
                        ++covered;
                        // With w 1 at every corner, the perspective-correct interpolation is this
                        // plain weighted sum.
                        const double u = b[0] * kCoordinates[0] + b[1] * kCoordinates[2] + b[2] * kCoordinates[4];
                        const double v = b[0] * kCoordinates[1] + b[1] * kCoordinates[3] + b[2] * kCoordinates[5];
                        const int n = int(k.size);
                        // Wraps each index separately, after any neighbour offset, so a linear
                        // footprint across the texture's edge takes its far texels by the wrap
                        // mode.
                        auto texel = [&](int x, int y)
                        { return Texel(k.size, uint32_t(GlWrap(x, n, k.wrapS)), uint32_t(GlWrap(y, n, k.wrapT))); };
                        if (k.filter == kNearest)
                        {
                            // Here the offset is added after scaling by n, so it is 1e-4 of a
                            // texel whatever the texture's size.
                            for (double du : {-1e-4, 1e-4})
                                for (double dv : {-1e-4, 1e-4})
                                    wants[count++] =
                                        texel(int(std::floor(u * n + du)), int(std::floor(v * n + dv)));
                        }
                        else
                        {
                            // Texel centres lie at half-integers, hence the 0.5. At u * n = 1.25,
                            // x is 0.75, so texel 0 weighs a quarter and texel 1 three quarters;
                            // at 0.2, x is -0.3 and the footprint starts at texel -1.
                            const double x = u * n - 0.5, y = v * n - 0.5;
                            const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
                            const double a = x - x0, bb = y - y0;
                            std::array<double, 4> c{};
                            // Ordered to match t % 2 as the x offset and t / 2 as the y offset in
                            // the loop. The four weights add up to 1.
                            const double weights[4] = {(1 - a) * (1 - bb), a * (1 - bb), (1 - a) * bb, a * bb};
                            for (int t = 0; t < 4; ++t)
                            {
                                const std::array<uint8_t, 4> value = texel(x0 + t % 2, y0 + t / 2);
                                for (int ch = 0; ch < 4; ++ch)
                                    c[ch] += weights[t] * value[ch];
                            }
                            std::array<uint8_t, 4> w;
                            // A weighted mean of bytes stays within 0 to 255, so the rounded value
                            // fits its byte.
                            for (int ch = 0; ch < 4; ++ch)
                                w[ch] = uint8_t(std::lround(c[ch]));
                            wants[count++] = w;
                        }
                    }
                    // The image's first row is the window's top, while j counts from GL's bottom
                    // row.
                    const std::array<uint8_t, 4>& got = image.At(uint32_t(i), kHeight - 1 - uint32_t(j));
                    bool matches = false;
                    for (size_t w = 0; w < count; ++w)
                    {
                        const std::array<uint8_t, 4>& want = wants[w];
                        bool all = true;
                        // One step of difference in a channel is allowed for rounding in the
                        // filter and in the conversion to 8 bits.
                        for (int ch = 0; ch < 4; ++ch)
                            all = all && std::abs(int(got[ch]) - int(want[ch])) <= 1;
                        matches = matches || all;
                    }
                    // Counts each mismatch but describes just the first eight, so a wholly wrong
                    // picture does not flood the log.
                    if (!matches && wrong++ < 8)
                    {
                        ADD_FAILURE() << "GL pixel " << i << ", " << j << ": " << int(got[0]) << " " << int(got[1])
                                      << " " << int(got[2]) << " " << int(got[3]) << ", not " << int(wants[0][0])
                                      << " " << int(wants[0][1]) << " " << int(wants[0][2]) << " "
                                      << int(wants[0][3]);
                    }
                }
            }
            EXPECT_EQ(wrong, 0u);
            // Guards against a comparison that holds trivially because the expected triangle
            // covers little or nothing.
            EXPECT_GT(covered, 500u);
        }
    }
}

namespace scenes
{

using gputest::EGlLayout;
using gputest::SGlFormat;
using gputest::SGlLevel;
using gputest::SGlSampling;
using gputest::SRgba;
using namespace gputest; // the GL enums

// These scenes put the viewport at the window's origin, so viewport and window coordinates are the
// same.
constexpr uint32_t kViewWidth = 128, kViewHeight = 96;
// Given to FillWindow before the run and expected again wherever the triangle does not reach.
constexpr int kUntouched = 0x5A;

// The plug-in's texture formats the scenes draw: GL internal, base, client format and type.
const SGlFormat kRgba8 = {"RGBA8", 0x8058, 0x1908, 0x1908, 0x1401, EGlLayout::Rgba8};
// The same internal format as kRgba8 but with packed BGRA client texels, so the two differ in how
// the upload is laid out.
const SGlFormat kBgra8 = {"BGRA8", 0x8058, 0x1908, 0x80E1, 0x8367, EGlLayout::Bgra8};
const SGlFormat kRgb8 = {"RGB8", 0x8051, 0x1907, 0x1907, 0x1401, EGlLayout::Rgb8};
const SGlFormat kRgb565 = {"RGB565", 0x8050, 0x1907, 0x1907, 0x8363, EGlLayout::Rgb565};
// Packed 16-bit texels in BGRA order with a single bit of alpha, which makes a texel's alpha 0 or
// 1.
const SGlFormat kRgb5A1 = {"RGB5_A1", 0x8057, 0x1908, 0x80E1, 0x8366, EGlLayout::Bgra5551};
const SGlFormat kL8 = {"LUMINANCE8", 0x8040, 0x1909, 0x1909, 0x1401, EGlLayout::Luminance8};
const SGlFormat kL16 = {"LUMINANCE16", 0x8042, 0x1909, 0x1909, 0x1403, EGlLayout::Luminance16};
const SGlFormat kA8 = {"ALPHA8", 0x803C, 0x1906, 0x1906, 0x1401, EGlLayout::Alpha8};
const SGlFormat kLA8 = {"LUMINANCE8_ALPHA8", 0x8045, 0x190A, 0x190A, 0x1401, EGlLayout::LuminanceAlpha8};
// GL has no intensity client format, so the texels are uploaded as luminance while the base format
// stays intensity.
const SGlFormat kI8 = {"INTENSITY8", 0x804B, 0x8049, 0x1909, 0x1401, EGlLayout::Intensity8};
const SGlFormat kRgba16F = {"RGBA16F", 0x881A, 0x1908, 0x1908, 0x140B, EGlLayout::RgbaHalf};
const SGlFormat kRgba32F = {"RGBA32F", 0x8814, 0x1908, 0x1908, 0x1406, EGlLayout::RgbaFloat};
const SGlFormat kDepth24 = {"DEPTH_COMPONENT24", 0x81A6, 0x1902, 0x1902, 0x1405, EGlLayout::DepthUint};
const SGlFormat kDepth32F = {"DEPTH_COMPONENT32F", 0x8CAC, 0x1902, 0x1902, 0x1406, EGlLayout::DepthFloat};
// Compressed blocks have no component type, so the type is 0 and the client format repeats the
// internal one.
const SGlFormat kDxt1 = {"DXT1 RGB", 0x83F0, 0x1907, 0x83F0, 0, EGlLayout::Dxt1};
const SGlFormat kDxt1A = {"DXT1 RGBA", 0x83F1, 0x1908, 0x83F1, 0, EGlLayout::Dxt1Alpha};
const SGlFormat kDxt3 = {"DXT3", 0x83F2, 0x1908, 0x83F2, 0, EGlLayout::Dxt3};
const SGlFormat kDxt5 = {"DXT5", 0x83F3, 0x1908, 0x83F3, 0, EGlLayout::Dxt5};

// A textured scene: a triangle whose texture coordinates map the window by a rotation through `angle`
// and a scale of `texels` level-0 texels a pixel (GL's level of detail log2(texels)), from (u0, v0)
// at the window's origin.
struct SScene
{
    const char* name;
    SGlFormat format;
    uint32_t width, height, levels;
    SGlSampling sampling;
    // The scale is applied to width and height separately, so a texture that is not square still
    // moves by `texels` level-0 texels a pixel on both axes. 0.25 would magnify (level of detail
    // -2) and 4 would minify (level of detail 2).
    double texels, angle, u0 = 0.0, v0 = 0.0;
};

// Sets the filters, wrap modes, bias and border; the level-of-detail limits keep SGlSampling's
// defaults unless LodRange changes them.
SGlSampling Sampling(uint16_t min, uint16_t mag, uint16_t s, uint16_t t, float bias = 0.0f, SRgba border = {})
{
    SGlSampling k;
    k.minFilter = min;
    k.magFilter = mag;
    k.wrapS = s;
    k.wrapT = t;
    k.lodBias = bias;
    k.border = border;
    return k;
}

// Takes its argument by value and returns the changed copy, so it can be wrapped around Sampling
// inside the table.
SGlSampling LodRange(SGlSampling k, float minLod, float maxLod)
{
    k.minLod = minLod;
    k.maxLod = maxLod;
    return k;
}

// A row's index picks its texel contents as well as its test, so a row inserted in the middle
// changes the textures of those after it. Names must stay unique. The scale sets the level of
// detail: 9.5 gives log2 = 3.25, past the last level (2) of a three-level texture; 2.6 gives 1.38,
// and a bias of -2 makes that -0.62, which is magnification; 14 gives 3.81, held to a maximum of
// 2.5.
const SScene kScenes[] = {
    // Each format, magnified and minified within one level, nearest and linear.
    {"Rgba8Linear", kRgba8, 8, 8, 1, Sampling(kGlLinear, kGlLinear, kGlRepeat, kGlMirroredRepeat), 0.23, 0.4, -0.3, -0.2},
    {"Bgra8Nearest", kBgra8, 16, 8, 1, Sampling(kGlNearest, kGlNearest, kGlMirroredRepeat, kGlRepeat), 0.41, -0.3, -0.5, -0.4},
    {"Rgb8Linear", kRgb8, 8, 8, 1, Sampling(kGlLinear, kGlLinear, kGlClampToEdge, kGlRepeat), 0.19, 0.2, -0.2, -0.3},
    {"Rgb565Linear", kRgb565, 8, 8, 1, Sampling(kGlLinear, kGlLinear, kGlRepeat, kGlRepeat), 0.27, 0.7},
    {"Rgb5A1Nearest", kRgb5A1, 8, 8, 1, Sampling(kGlNearest, kGlNearest, kGlRepeat, kGlRepeat), 0.27, 0.7},
    {"Luminance8Linear", kL8, 8, 8, 1, Sampling(kGlLinear, kGlLinear, kGlRepeat, kGlClampToEdge), 0.21, -0.5, -0.1, -0.2},
    {"Luminance16Linear", kL16, 8, 8, 1, Sampling(kGlLinear, kGlLinear, kGlRepeat, kGlRepeat), 0.21, 0.5},
    {"Alpha8Linear", kA8, 8, 8, 1, Sampling(kGlLinear, kGlLinear, kGlMirroredRepeat, kGlMirroredRepeat), 0.25, 0.1, -0.4, -0.4},
    {"LuminanceAlpha8Nearest", kLA8, 8, 8, 1, Sampling(kGlNearest, kGlNearest, kGlRepeat, kGlRepeat), 0.33, 0.3},
    {"Intensity8Linear", kI8, 8, 8, 1, Sampling(kGlLinear, kGlLinear, kGlRepeat, kGlRepeat), 0.22, -0.2},
    {"Rgba16FLinear", kRgba16F, 8, 8, 1, Sampling(kGlLinear, kGlLinear, kGlRepeat, kGlRepeat), 0.24, 0.6},
    {"Rgba32FLinear", kRgba32F, 8, 8, 1, Sampling(kGlLinear, kGlLinear, kGlClampToEdge, kGlClampToEdge), 0.12, 0.6, -0.2, -0.1},
    // Depth textures in the default LUMINANCE depth mode: (d, d, d, 1).
    {"Depth24Linear", kDepth24, 8, 8, 1, Sampling(kGlLinear, kGlLinear, kGlRepeat, kGlRepeat), 0.21, 0.35},
    {"Depth32FNearest", kDepth32F, 8, 8, 1, Sampling(kGlNearest, kGlNearest, kGlRepeat, kGlMirroredRepeat), 0.27, -0.35},
    {"Dxt1Nearest", kDxt1, 16, 16, 1, Sampling(kGlNearest, kGlNearest, kGlRepeat, kGlRepeat), 0.43, 0.25},
    {"Dxt1AlphaLinear", kDxt1A, 16, 16, 1, Sampling(kGlLinear, kGlLinear, kGlRepeat, kGlRepeat), 0.31, -0.25},
    {"Dxt3Linear", kDxt3, 16, 8, 1, Sampling(kGlLinear, kGlLinear, kGlRepeat, kGlRepeat), 0.31, 0.15},
    {"Dxt5Nearest", kDxt5, 16, 16, 1, Sampling(kGlNearest, kGlNearest, kGlRepeat, kGlRepeat), 0.43, -0.15},
    // Clamp to border: the border colour in the format's precision beyond the texture, blended in at its edges.
    {"BorderRgba8Linear", kRgba8, 8, 8, 1, Sampling(kGlLinear, kGlLinear, kGlClampToBorder, kGlClampToBorder, 0, {0.2, 0.6, 0.9, 0.4}), 0.13, 0.3, -0.3, -0.4},
    {"BorderBgra8Nearest", kBgra8, 8, 8, 1, Sampling(kGlNearest, kGlNearest, kGlClampToBorder, kGlRepeat, 0, {0.7, 0.1, 0.35, 1.0}), 0.17, -0.2, -0.4, -0.2},
    {"BorderRgba16FLinear", kRgba16F, 8, 8, 1, Sampling(kGlLinear, kGlLinear, kGlRepeat, kGlClampToBorder, 0, {0.25, 0.8, 0.125, 0.6}), 0.14, 0.2, -0.2, -0.5},
    {"BorderRgba32FNearest", kRgba32F, 8, 8, 1, Sampling(kGlNearest, kGlNearest, kGlClampToBorder, kGlClampToBorder, 0, {0.9, 0.3, 0.55, 0.15}), 0.16, 0.5, -0.1, -0.6},
    // The border colour taken for each base format's components.
    {"BorderRgb8Linear", kRgb8, 8, 8, 1, Sampling(kGlLinear, kGlLinear, kGlClampToBorder, kGlClampToBorder, 0, {0.8, 0.2, 0.45, 0.3}), 0.13, 0.3, -0.3, -0.4},
    {"BorderRgb565Nearest", kRgb565, 8, 8, 1, Sampling(kGlNearest, kGlNearest, kGlClampToBorder, kGlClampToBorder, 0, {0.1, 0.9, 0.6, 0.2}), 0.15, -0.2, -0.4, -0.3},
    {"BorderLuminance8Linear", kL8, 8, 8, 1, Sampling(kGlLinear, kGlLinear, kGlClampToBorder, kGlClampToBorder, 0, {0.7, 0.2, 0.1, 0.4}), 0.13, 0.3, -0.3, -0.4},
    {"BorderLuminance16Linear", kL16, 8, 8, 1, Sampling(kGlLinear, kGlLinear, kGlClampToBorder, kGlClampToBorder, 0, {0.35, 0.9, 0.1, 0.6}), 0.14, 0.25, -0.3, -0.4},
    {"BorderAlpha8Linear", kA8, 8, 8, 1, Sampling(kGlLinear, kGlLinear, kGlClampToBorder, kGlClampToBorder, 0, {0.7, 0.2, 0.1, 0.4}), 0.13, -0.3, -0.3, -0.2},
    {"BorderLuminanceAlpha8Nearest", kLA8, 8, 8, 1, Sampling(kGlNearest, kGlNearest, kGlClampToBorder, kGlClampToBorder, 0, {0.3, 0.8, 0.5, 0.65}), 0.15, 0.2, -0.4, -0.4},
    {"BorderIntensity8Linear", kI8, 8, 8, 1, Sampling(kGlLinear, kGlLinear, kGlClampToBorder, kGlClampToBorder, 0, {0.55, 0.1, 0.9, 0.2}), 0.13, 0.3, -0.3, -0.4},
    {"BorderDxt1Nearest", kDxt1, 16, 16, 1, Sampling(kGlNearest, kGlNearest, kGlClampToBorder, kGlClampToBorder, 0, {0.9, 0.4, 0.2, 0.1}), 0.3, 0.2, -0.5, -0.4},
    {"BorderDepth24Linear", kDepth24, 8, 8, 1, Sampling(kGlLinear, kGlLinear, kGlClampToBorder, kGlClampToBorder, 0, {0.6, 0.1, 0.3, 0.2}), 0.13, 0.3, -0.3, -0.4},
    {"BorderClampedRgba8Nearest", kRgba8, 8, 8, 1, Sampling(kGlNearest, kGlNearest, kGlClampToBorder, kGlClampToBorder, 0, {1.5, -0.5, 0.25, 2.0}), 0.15, -0.25, -0.4, -0.3},
    {"BorderMipmapped", kRgba8, 16, 16, 5, Sampling(kGlLinearMipmapLinear, kGlLinear, kGlClampToBorder, kGlClampToBorder, 0, {0.5, 0.25, 1.0, 0.75}), 1.7, 0.4, -0.6, -0.5},
    // Mipmaps: each minification filter, the level of detail between levels, and beyond the last.
    {"MipmapNearestNearest", kRgba8, 32, 32, 6, Sampling(kGlNearestMipmapNearest, kGlNearest, kGlRepeat, kGlRepeat), 2.6, 0.3},
    {"MipmapLinearNearest", kRgba8, 32, 32, 6, Sampling(kGlLinearMipmapNearest, kGlLinear, kGlRepeat, kGlRepeat), 5.3, -0.4},
    {"MipmapNearestLinear", kRgba8, 32, 16, 6, Sampling(kGlNearestMipmapLinear, kGlNearest, kGlRepeat, kGlRepeat), 2.6, 0.2},
    {"MipmapLinearLinear", kBgra8, 32, 32, 6, Sampling(kGlLinearMipmapLinear, kGlLinear, kGlMirroredRepeat, kGlRepeat), 3.3, 0.5},
    {"MipmapPastTheLastLevel", kRgba8, 16, 16, 3, Sampling(kGlLinearMipmapLinear, kGlLinear, kGlRepeat, kGlRepeat), 9.5, 0.1},
    {"MipmapLastLevel", kRgba8, 32, 32, 6, Sampling(kGlNearestMipmapNearest, kGlNearest, kGlRepeat, kGlRepeat), 40.0, 0.2},
    {"MipmapNotPowerOfTwo", kRgba8, 24, 12, 5, Sampling(kGlLinearMipmapLinear, kGlLinear, kGlRepeat, kGlRepeat), 4.6, 0.3},
    {"MipmapMagnified", kRgba8, 16, 16, 5, Sampling(kGlLinearMipmapLinear, kGlNearest, kGlRepeat, kGlRepeat), 0.35, 0.3},
    {"MipmapLuminance", kL8, 32, 32, 6, Sampling(kGlLinearMipmapLinear, kGlLinear, kGlRepeat, kGlRepeat), 3.7, -0.3},
    {"MipmapRgba16F", kRgba16F, 16, 16, 5, Sampling(kGlLinearMipmapNearest, kGlLinear, kGlRepeat, kGlRepeat), 2.9, 0.2},
    {"MipmapDxt5", kDxt5, 32, 32, 4, Sampling(kGlLinearMipmapLinear, kGlLinear, kGlRepeat, kGlRepeat), 2.3, 0.4},
    // The texture's LOD bias moves the level of detail (to the next levels, and to magnification).
    {"LodBiasUp", kRgba8, 32, 32, 6, Sampling(kGlLinearMipmapLinear, kGlLinear, kGlRepeat, kGlRepeat, 1.25f), 2.1, 0.3},
    {"LodClampedToTheMinimum", kRgba8, 32, 32, 6, LodRange(Sampling(kGlLinearMipmapLinear, kGlLinear, kGlRepeat, kGlRepeat), 1.25f, 4.0f), 1.3, 0.3},
    {"LodClampedToTheMaximum", kRgba8, 32, 32, 6, LodRange(Sampling(kGlNearestMipmapLinear, kGlNearest, kGlRepeat, kGlRepeat), 0.0f, 2.5f), 14.0, -0.3},
    {"LodBiasDown", kRgba8, 32, 32, 6, Sampling(kGlNearestMipmapNearest, kGlLinear, kGlRepeat, kGlRepeat, -2.0f), 2.6, -0.2},
};

// The parameter pairs the device to load the plug-in for with an index into kScenes.
class GpuTextureScene : public ::testing::TestWithParam<std::tuple<uint32_t, size_t>>, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(std::get<0>(GetParam())); }
    void TearDown() override { UnloadPlugin(); }
};

// Turns a float list into the byte array SetArray takes; with 4 bytes a float, strides are 16 for
// positions and 8 for coordinates.
std::vector<uint8_t> FloatBytes(const std::vector<float>& f)
{
    std::vector<uint8_t> b(f.size() * 4);
    memcpy(b.data(), f.data(), b.size());
    return b;
}

// The scene's triangle drawn through the plug-in with its texture, rendered by the GPU model: every
// covered pixel holds the value GL's texturing rules give at its centre (the coordinates interpolated
// with w 1, the level of detail from their derivatives), every other pixel the window's fill.
TEST_P(GpuTextureScene, TheTexturedTriangleLeavesGlsSampledValues)
{
    const uint32_t device = std::get<0>(GetParam());
    const SScene& k = kScenes[std::get<1>(GetParam())];
    // Two views of the same mipmaps: levels serves the expected values, images holds copies of the
    // raw bytes for the upload. Both are indexed by level.
    std::vector<SGlLevel> levels;
    std::vector<std::vector<uint8_t>> images;
    for (uint32_t l = 0; l < k.levels; ++l)
    {
        // Each call passes the level-0 size together with the level number.
        levels.push_back(gputest::MakeLevel(k.format.layout, 7 + std::get<1>(GetParam()), l, k.width, k.height));
        images.push_back(levels.back().bytes);
    }
    // Corners in window coordinates, y upwards, inside the 128 x 96 viewport.
    const double wx[3] = {6.25, 121.75, 30.25}, wy[3] = {5.75, 14.25, 90.75};
    float coordinates[6];
    for (int e = 0; e < 3; ++e)
    {
        const double c = std::cos(k.angle), s = std::sin(k.angle);
        // Dividing by the size turns texels into normalized coordinates: with 0.23 texels a pixel
        // and a width of 8, a pixel's step is 0.02875 in length. u0 and v0 are added afterwards
        // and shift the picture without changing its level of detail.
        coordinates[2 * e] = float(k.u0 + k.texels / k.width * (c * wx[e] - s * wy[e]));
        coordinates[2 * e + 1] = float(k.v0 + k.texels / k.height * (s * wx[e] + c * wy[e]));
    }

    framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(gl.Ready());
    ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(
        gl,
        "input p position\ninput t texcoord 0\noutput o position\noutput u texcoord 0\n"
        "MOV.MAIN O[o], I[p]\nMOV O[u], I[t]",
        "input t texcoord 0\noutput o color\nTEX.MAIN O[o], I[t], texture[0], 2D"));
    // The number of levels the texture gets is the number of images passed, which is k.levels.
    GLDTextureRec* texture = gl.AddTexture2DLevels(k.width, k.height, k.format.base, k.format.internal,
                                                   k.format.format, k.format.type, images);
    ASSERT_NE(texture, nullptr);
    GLDTextureStateRec* T = gl.TextureState(texture);
    // The minification filter is held in two fields of the state record, and both are set to the
    // scene's value.
    T->minFilter = T->effectiveMin = k.sampling.minFilter;
    T->magFilter = k.sampling.magFilter;
    T->wrap[0] = k.sampling.wrapS;
    T->wrap[1] = k.sampling.wrapT;
    T->lodBias = k.sampling.lodBias;
    T->minLod = k.sampling.minLod;
    T->maxLod = k.sampling.maxLod;
    // The border goes to the plug-in as the scene gives it, even outside [0, 1] as in
    // BorderClampedRgba8Nearest. Fitting it to the format is part of what is tested.
    for (int c = 0; c < 4; ++c)
        T->borderColor[c] = float(k.sampling.border[c]);
    // Comes after the direct writes to the state record and before the draw, so the draw works
    // from the scene's parameters.
    gl.TextureParametersChanged(texture);
    gl.BindTexture(0, texture);
    const std::vector<float> positions = gputest::WindowTrianglePositions(wx, wy, kViewWidth, kViewHeight);
    ASSERT_EQ(gl.SetArray(0, FloatBytes(positions), kFloat, 4, 16), kGLDNoError);
    ASSERT_EQ(gl.SetArray(16, FloatBytes(std::vector<float>(coordinates, coordinates + 6)), kFloat, 2, 8),
              kGLDNoError);
    gputest::SetViewport(gl, 0, 0, kViewWidth, kViewHeight);
    const framework::SessionDraw draw = gl.Draw();
    // Which field shows that the draw went through depends on the device.
    if (device == ksim::kDeviceGen575)
        ASSERT_TRUE(draw.immediate);
    else
        ASSERT_EQ(draw.rendered, 1u);

    const auto [target, depth] = MakeWindowObjects(kWindowBytes);
    gpuModel::CGpuModel model(device == ksim::kDeviceGen575 ? 7 : 8);
    // The window objects are handed over, then filled, then the commands run. A fill after Run
    // would wipe out the picture.
    gputest::GiveWindows(model, draw.submitted, target, depth);
    gputest::FillWindow(model, target, depth, kWindowBytes, uint8_t(kUntouched));
    ASSERT_NO_THROW(model.Run(draw.submitted));
    // Points into the model's memory, so the model has to live until the comparison is done.
    const uint8_t* image = model.Memory().Bytes(target.gpu, kWindowBytes, "colour buffer");

    // GL's level of detail: log2 of the longer of the coordinates' derivatives in level-0 texels.
    const double area = (wx[1] - wx[0]) * (wy[2] - wy[0]) - (wy[1] - wy[0]) * (wx[2] - wx[0]);
    // Solves the plane through the three corners for component c and returns its slopes along
    // window x and y. They are constant over the triangle because w is 1, so one level of detail
    // serves every pixel.
    auto gradient = [&](int c)
    {
        const double f0 = coordinates[c], f1 = coordinates[2 + c], f2 = coordinates[4 + c];
        return std::array<double, 2>{((f1 - f0) * (wy[2] - wy[0]) - (f2 - f0) * (wy[1] - wy[0])) / area,
                                     ((f2 - f0) * (wx[1] - wx[0]) - (f1 - f0) * (wx[2] - wx[0])) / area};
    };
    const std::array<double, 2> du = gradient(0), dv = gradient(1);
    SGlSampling glSampling = k.sampling;
    // The expected side uses the border as GL fits it to the texture's layout, while the plug-in
    // was given the raw colour. GlSample must therefore get this copy and not k.sampling.
    glSampling.border = gputest::GlBorder(k.format.layout, k.sampling.border);
    // The first length is the step in texels for one pixel in x, the second for one in y. The
    // coordinates are a rotation and an even scale, so both come out as k.texels, up to float
    // rounding.
    const double rho = std::max(std::hypot(du[0] * k.width, dv[0] * k.height), std::hypot(du[1] * k.width, dv[1] * k.height));
    // Left without the texture's bias and limits, which GlSample receives in glSampling. For a
    // scale of 2.1 it is about 1.07, and a bias of 1.25 brings it to 2.32.
    const double lambda = std::log2(rho);
    uint64_t wrong = 0, covered = 0;
    for (uint32_t j = 0; j < kViewHeight; ++j)
        for (uint32_t i = 0; i < kViewWidth; ++i)
        {
            const double px = i + 0.5, py = j + 0.5;
            double b[3];
            const bool inside = gputest::WindowBarycentric(wx, wy, area, px, py, b);
            std::vector<SRgba> wants;
            if (!inside)
                wants.push_back({kUntouched / 255.0, kUntouched / 255.0, kUntouched / 255.0, kUntouched / 255.0});
            else
            {
                ++covered;
                const double u = b[0] * coordinates[0] + b[1] * coordinates[2] + b[2] * coordinates[4];
                const double v = b[0] * coordinates[1] + b[1] * coordinates[3] + b[2] * coordinates[5];
                // May return several acceptable colours. The report below prints the first, so the
                // list must not be empty.
                wants = gputest::GlSample(levels, glSampling, u, v, lambda);
            }
            // Reads the raw buffer: rows from the top down, kWidth pixels to a row, bytes as blue,
            // green, red, alpha.
            const uint8_t* p = image + 4 * (size_t(kHeight - 1 - j) * kWidth + i);
            const int got[4] = {p[2], p[1], p[0], p[3]};
            bool matches = false;
            for (const SRgba& want : wants)
            {
                bool all = true;
                // The window stores 8 bits a channel, so an expected value outside [0, 1],
                // possible with float textures, is clamped before it is scaled. The failure
                // message prints it unclamped.
                for (int c = 0; c < 4; ++c)
                    all = all && std::abs(got[c] - std::lround(std::clamp(want[c], 0.0, 1.0) * 255)) <= 1;
                matches = matches || all;
            }
            if (!matches && wrong++ < 8)
                ADD_FAILURE() << "GL pixel " << i << ", " << j << ": " << got[0] << " " << got[1] << " " << got[2]
                              << " " << got[3] << ", not " << wants[0][0] * 255 << " " << wants[0][1] * 255 << " "
                              << wants[0][2] * 255 << " " << wants[0][3] * 255 << " (level of detail " << lambda
                              << ")";
        }
    // The triangle covers about 4800 pixel centres (half of 9613.5), so this fails if the expected
    // coverage collapses.
    EXPECT_GT(covered, 2000u);
    EXPECT_EQ(wrong, 0u);
}

// Two devices times 48 scenes make 96 tests.
INSTANTIATE_TEST_SUITE_P(Scenes, GpuTextureScene,
                         ::testing::Combine(::testing::Values(ksim::kDeviceGen575, ksim::kDeviceGen6),
                                            ::testing::Range<size_t>(0, std::size(kScenes))),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, size_t>>& info)
                         {
                             // Joins the scene's name and the render core, as in Rgba8LinearCore7,
                             // so a failing scene can be selected by name with a test filter.
                             return std::string(kScenes[std::get<1>(info.param)].name) +
                                    (std::get<0>(info.param) == ksim::kDeviceGen575 ? "Core7" : "Core8");
                         });

} // namespace scenes

} // namespace

// Depth textures sampled with GL's comparison (TEXTURE_COMPARE_MODE = COMPARE_R_TO_TEXTURE) through the
// plug-in and the GPU model on render cores 7 and 8: a SHADOW2D lookup leaves, at each covered pixel,
// the result of r OP D (r the interpolated third coordinate clamped to [0, 1], D the nearest texel's
// depth) as 1 or 0, spread by the texture's depth mode (LUMINANCE (c, c, c, 1), INTENSITY (c, c, c, c),
// ALPHA (0, 0, 0, c)).
#include "platform/framework/DrawSession.h"
#include "tests/gpu/GpuTextureGl.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/GpuModel/GpuModel.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace gputest;

constexpr uint16_t kFloat = 0x1406;
// The window is wider and taller than the 128 x 96 viewport, so a row step in the colour buffer is
// kWidth pixels of 4 bytes, not kViewWidth.
constexpr uint32_t kWidth = 1024, kHeight = 768, kWindowBytes = kWidth * kHeight * 4;
constexpr uint32_t kViewWidth = 128, kViewHeight = 96;
// The byte written over the window before the draw. An uncovered pixel must still read 90 in all
// four channels; the expected value 90 / 255.0 rounds back to exactly 90.
constexpr int kUntouched = 0x5A;
constexpr uint16_t kCompareRToTexture = 0x884E;
constexpr uint16_t kNever = 0x200, kLess = 0x201, kEqual = 0x202, kLequal = 0x203, kGreater = 0x204,
                   kNotEqual = 0x205, kGequal = 0x206, kAlways = 0x207;
constexpr uint16_t kLuminance = 0x1909, kIntensity = 0x8049, kAlpha = 0x1906;

// Name, internal format, base format, client format, client type, texel layout. The texels of this
// one are uploaded as unsigned integers, those of kDepth32F as floats.
const SGlFormat kDepth24 = {"DEPTH_COMPONENT24", 0x81A6, 0x1902, 0x1902, 0x1405, EGlLayout::DepthUint};
const SGlFormat kDepth32F = {"DEPTH_COMPONENT32F", 0x8CAC, 0x1902, 0x1902, 0x1406, EGlLayout::DepthFloat};

// GL's comparison of the reference r with the texel's depth d.
bool GlPasses(uint16_t func, double r, double d)
{
    // A function value without its own case, kAlways among them, passes.
    switch (func)
    {
    case kNever: return false;
    case kLess: return r < d;
    case kEqual: return r == d;
    case kLequal: return r <= d;
    case kGreater: return r > d;
    case kNotEqual: return r != d;
    case kGequal: return r >= d;
    default: return true;
    }
}

// Spreads the comparison result c (1 or 0) into RGBA. A mode other than intensity or alpha counts
// as luminance, so a failed comparison gives (0, 0, 0, 1) there but (0, 0, 0, 0) in the other two.
SRgba GlDepthMode(uint16_t mode, double c)
{
    if (mode == kIntensity)
        return {c, c, c, c};
    if (mode == kAlpha)
        return {0, 0, 0, c};
    return {c, c, c, 1};
}

struct SCompare
{
    // Becomes part of the test's name, so it must be unique in the table and made of characters
    // gtest accepts there.
    const char* name;
    SGlFormat format;
    uint16_t depthMode, func;
};

// The eight functions run on 24-bit depth in luminance mode; the last five rows mix the other
// depth modes and the float format. A row's index also goes into the making of its texels, so
// inserting a row changes the texture of the rows after it.
const SCompare kCompares[] = {
    {"NeverLuminance", kDepth24, kLuminance, kNever},
    {"LessLuminance", kDepth24, kLuminance, kLess},
    {"EqualLuminance", kDepth24, kLuminance, kEqual},
    {"LequalLuminance", kDepth24, kLuminance, kLequal},
    {"GreaterLuminance", kDepth24, kLuminance, kGreater},
    {"NotEqualLuminance", kDepth24, kLuminance, kNotEqual},
    {"GequalLuminance", kDepth24, kLuminance, kGequal},
    {"AlwaysLuminance", kDepth24, kLuminance, kAlways},
    {"LequalIntensity", kDepth24, kIntensity, kLequal},
    {"GreaterAlpha", kDepth24, kAlpha, kGreater},
    {"LessFloatLuminance", kDepth32F, kLuminance, kLess},
    {"GequalFloatIntensity", kDepth32F, kIntensity, kGequal},
    {"LequalFloatAlpha", kDepth32F, kAlpha, kLequal},
};

// The parameter is the device to load the plug-in for and an index into kCompares.
class GpuTextureCompare : public ::testing::TestWithParam<std::tuple<uint32_t, size_t>>, protected LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(std::get<0>(GetParam())); }
    void TearDown() override { UnloadPlugin(); }
};

// Copies the floats in the host's own representation, so an array's stride is its component count
// times 4.
std::vector<uint8_t> FloatBytes(const std::vector<float>& f)
{
    std::vector<uint8_t> b(f.size() * 4);
    memcpy(b.data(), f.data(), b.size());
    return b;
}

// An 8 x 8 depth texture, nearest and repeated, compared by the case's function; the triangle's r runs
// from 0.05 to 0.95 across it, so that the comparison passes and fails across the picture.
TEST_P(GpuTextureCompare, ADepthTextureComparedLeavesGlsResultInItsDepthMode)
{
    const uint32_t device = std::get<0>(GetParam());
    const SCompare& k = kCompares[std::get<1>(GetParam())];
    constexpr uint32_t kSize = 8;
    const SGlLevel level = MakeLevel(k.format.layout, 31 + std::get<1>(GetParam()), 0, kSize, kSize);
    // Window positions of the corners, with y counted upwards. They lie inside the viewport and
    // off pixel centres.
    const double wx[3] = {6.25, 121.75, 30.25}, wy[3] = {5.75, 14.25, 90.75};
    // One pixel's step moves 0.23 texels along axes turned by 0.35 radians. The 115.5 pixels
    // between the first two corners' x therefore span about 26 texels, more than three repeats of
    // the texture.
    const double texels = 0.23, angle = 0.35;
    const double rs[3] = {0.05, 0.95, 0.5};
    float coordinates[9];
    for (int e = 0; e < 3; ++e)
    {
        const double c = std::cos(angle), s = std::sin(angle);
        // Rotates the corner, scales it to texels and divides by the size to get a normalized
        // coordinate. The third corner gives about -0.078, so the wrap mode is exercised below
        // zero too.
        coordinates[3 * e] = float(texels / kSize * (c * wx[e] - s * wy[e]));
        coordinates[3 * e + 1] = float(texels / kSize * (s * wx[e] + c * wy[e]));
        coordinates[3 * e + 2] = float(rs[e]);
    }

    framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(gl.Ready());
    // The vertex program copies its inputs unchanged, so the position array must already hold
    // clip-space positions. The coordinate's third component reaches the SHADOW2D lookup as the
    // reference.
    ASSERT_NO_FATAL_FAILURE(SetPrograms(gl,
                                        "input p position\ninput t texcoord 0\noutput o position\noutput u "
                                        "texcoord 0\nMOV.MAIN O[o], I[p]\nMOV O[u], I[t]",
                                        "input t texcoord 0\noutput o color\nTEX.MAIN O[o], I[t], texture[0], "
                                        "SHADOW2D"));
    GLDTextureRec* texture = gl.AddTexture2DLevels(kSize, kSize, k.format.base, k.format.internal, k.format.format,
                                                   k.format.type, {level.bytes});
    ASSERT_NE(texture, nullptr);
    GLDTextureStateRec* T = gl.TextureState(texture);
    // With nearest filtering one texel decides the comparison, so the result is exactly 0 or 1 and
    // never a blend of several comparisons.
    T->minFilter = T->effectiveMin = kGlNearest;
    T->magFilter = kGlNearest;
    T->wrap[0] = T->wrap[1] = kGlRepeat;
    T->compareMode = kCompareRToTexture;
    T->compareFunc = k.func;
    T->depthMode = k.depthMode;
    // The fields above are written straight into the state record; the change is announced once
    // they are all set, before the texture is bound and drawn with.
    gl.TextureParametersChanged(texture);
    gl.BindTexture(0, texture);
    const std::vector<float> positions = gputest::WindowTrianglePositions(wx, wy, kViewWidth, kViewHeight);
    ASSERT_EQ(gl.SetArray(0, FloatBytes(positions), kFloat, 4, 16), kGLDNoError);
    // Three floats a vertex, s, t and r, with a stride of 12 bytes; the vertex program reads them
    // as texcoord 0.
    ASSERT_EQ(gl.SetArray(16, FloatBytes(std::vector<float>(coordinates, coordinates + 9)), kFloat, 3, 12),
              kGLDNoError);
    SetViewport(gl, 0, 0, kViewWidth, kViewHeight);
    const framework::SessionDraw draw = gl.Draw();
    // The two devices report a finished draw differently: one through the immediate flag, the
    // other by counting one rendered submission.
    if (device == ksim::kDeviceGen575)
        ASSERT_TRUE(draw.immediate);
    else
        ASSERT_EQ(draw.rendered, 1u);

    const auto [target, depth] = MakeWindowObjects(kWindowBytes);
    gpuModel::CGpuModel model(device == ksim::kDeviceGen575 ? 7 : 8);
    // The window's memory must be known to the model and filled before Run, or the uncovered
    // pixels would have no known value to keep.
    GiveWindows(model, draw.submitted, target, depth);
    FillWindow(model, target, depth, kWindowBytes, uint8_t(kUntouched));
    ASSERT_NO_THROW(model.Run(draw.submitted));
    const uint8_t* image = model.Memory().Bytes(target.gpu, kWindowBytes, "colour buffer");

    // Twice the triangle's signed area: 115.5 * 85 - 8.5 * 24 = 9613.5, so about 4800 pixel
    // centres are covered. The sign is positive for this corner order.
    const double area = (wx[1] - wx[0]) * (wy[2] - wy[0]) - (wy[1] - wy[0]) * (wx[2] - wx[0]);
    uint64_t wrong = 0, covered = 0, passed = 0;
    for (uint32_t j = 0; j < kViewHeight; ++j)
        for (uint32_t i = 0; i < kViewWidth; ++i)
        {
            const double px = i + 0.5, py = j + 0.5;
            double b[3];
            const bool inside = gputest::WindowBarycentric(wx, wy, area, px, py, b);
            // The colours accepted at this pixel; matching one of them is enough.
            std::vector<SRgba> wants;
            if (!inside)
                wants.push_back({kUntouched / 255.0, kUntouched / 255.0, kUntouched / 255.0, kUntouched / 255.0});
            else
            {
                ++covered;
                double t[3];
                for (int c = 0; c < 3; ++c)
                    t[c] = b[0] * coordinates[c] + b[1] * coordinates[3 + c] + b[2] * coordinates[6 + c];
                const double r = std::clamp(t[2], 0.0, 1.0);
                // Nearest: each texel a hair about the coordinate; a reference within a hair of the
                // depth may compare either way.
                for (double du : {-1e-4, 1e-4})
                    for (double dv : {-1e-4, 1e-4})
                    {
                        // Taking the floor before wrapping matters for negative coordinates: -0.62
                        // texels floors to -1, which repeats to texel 7, while truncation would
                        // give texel 0. The offset of 1e-4 is in normalized units, 0.0008 of a
                        // texel here.
                        const int x = GlWrapIndex(int(std::floor((t[0] + du) * kSize)), kSize, kGlRepeat);
                        const int y = GlWrapIndex(int(std::floor((t[1] + dv) * kSize)), kSize, kGlRepeat);
                        const double d = level.At(uint32_t(x), uint32_t(y))[0];
                        wants.push_back(GlDepthMode(k.depthMode, GlPasses(k.func, r, d) ? 1.0 : 0.0));
                        if (std::fabs(r - d) < 1e-5)
                            wants.push_back(GlDepthMode(k.depthMode, GlPasses(k.func, r, d) ? 0.0 : 1.0));
                    }
                // Counts the expected passes from the exact coordinate, without the offsets and
                // without looking at the rendered image. It measures whether the scene is a useful
                // one.
                passed += GlPasses(k.func, r, level.At(uint32_t(GlWrapIndex(int(std::floor(t[0] * kSize)), kSize,
                                                                             kGlRepeat)),
                                                       uint32_t(GlWrapIndex(int(std::floor(t[1] * kSize)), kSize,
                                                                            kGlRepeat)))[0]);
            }
            // GL's row 0 is at the bottom and the buffer's first row at the top, so j = 0 reads
            // row 767. The bytes are stored blue, green, red, alpha and are reordered on the next
            // line.
            const uint8_t* p = image + 4 * (size_t(kHeight - 1 - j) * kWidth + i);
            const int got[4] = {p[2], p[1], p[0], p[3]};
            bool matches = false;
            for (const SRgba& want : wants)
            {
                // The four channels must agree with the same candidate, each within one step of
                // 255.
                bool all = true;
                for (int c = 0; c < 4; ++c)
                    all = all && std::abs(got[c] - std::lround(want[c] * 255)) <= 1;
                matches = matches || all;
            }
            // The counter moves on mismatches alone, since the left operand is tested first. Eight
            // pixels are reported in detail, with the first candidate as the expected colour; the
            // rest are just counted.
            if (!matches && wrong++ < 8)
                ADD_FAILURE() << "GL pixel " << i << ", " << j << ": " << got[0] << " " << got[1] << " " << got[2]
                              << " " << got[3] << ", not " << wants[0][0] * 255 << " " << wants[0][1] * 255 << " "
                              << wants[0][2] * 255 << " " << wants[0][3] * 255;
        }
    EXPECT_GT(covered, 2000u);
    EXPECT_EQ(wrong, 0u);
    // The picture holds both results unless the function decides alone.
    if (k.func != kNever && k.func != kAlways && k.func != kEqual && k.func != kNotEqual)
    {
        // Each result must hold more than an eighth of the covered pixels, about 600. Otherwise a
        // lookup that ignored the depth could agree with most of the picture.
        EXPECT_GT(passed, covered / 8);
        EXPECT_LT(passed, covered - covered / 8);
    }
}

// Two devices times thirteen rows make 26 tests, named like LessLuminanceCore7.
INSTANTIATE_TEST_SUITE_P(Compares, GpuTextureCompare,
                         ::testing::Combine(::testing::Values(ksim::kDeviceGen575, ksim::kDeviceGen6),
                                            ::testing::Range<size_t>(0, std::size(kCompares))),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, size_t>>& info)
                         {
                             return std::string(kCompares[std::get<1>(info.param)].name) +
                                    (std::get<0>(info.param) == ksim::kDeviceGen575 ? "Core7" : "Core8");
                         });

} // namespace

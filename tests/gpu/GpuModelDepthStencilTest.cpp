// The GPU model's per-pixel tests on hand-made batches: the stencil test with its operations, masks and
// references of both faces on 24-bit depth with stencil, the global depth offset of solid fill, and
// kernels that kill pixels or compute their depth, whose pixels are tested after they run. Expected
// pixels, depths and stencil values follow GL's rules, computed here.
#include "tests/gpu/RasterScene.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

using namespace gpuraster;

constexpr uint32_t kKeep = 0, kZero = 1, kReplace = 2, kIncrSat = 3, kDecrSat = 4, kIncrWrap = 5, kDecrWrap = 6,
                   kInvert = 7;
constexpr uint32_t kAlways = 0, kNever = 1, kLess = 2, kEqual = 3, kLessEqual = 4, kGreater = 5, kNotEqual = 6,
                   kGreaterEqual = 7;

bool GlCompare(uint32_t function, double a, double b)
{
    switch (function)
    {
    case kAlways: return true;
    case kNever: return false;
    case kLess: return a < b;
    case kEqual: return a == b;
    case kLessEqual: return a <= b;
    case kGreater: return a > b;
    case kNotEqual: return a != b;
    default: return a >= b;
    }
}

uint32_t GlStencilOp(uint32_t op, uint32_t s, uint32_t ref)
{
    switch (op)
    {
    case kKeep: return s;
    case kZero: return 0;
    case kReplace: return ref;
    case kIncrSat: return s == 255 ? 255 : s + 1;
    case kDecrSat: return s == 0 ? 0 : s - 1;
    case kIncrWrap: return (s + 1) % 256;
    case kDecrWrap: return (s + 255) % 256;
    default: return 255 - s;
    }
}

struct SFace
{
    uint32_t function, fail, depthFail, pass, testMask, writeMask, reference;
};

class GpuModelDepthStencil : public GpuModelRaster
{
protected:
    // Fills the depth buffer: 24-bit depth codes and stencil bytes by pixel.
    void ClearDepthStencil(std::function<uint32_t(uint32_t, uint32_t)> depthCode,
                           std::function<uint32_t(uint32_t, uint32_t)> stencil)
    {
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                Put(depth, 4 * (y * kWidth + x), (stencil(x, y) << 24) | depthCode(x, y));
    }
    uint32_t DepthWord(uint32_t x, uint32_t y) { return model.Memory().Read32(depth.gpu + 4 * (y * kWidth + x), "depth"); }
};

// A front-facing triangle (counter-clockwise as seen) on the left and a back-facing one on the right, at
// depth 0.5, over stencil values that include the reference, 0 and 255 and over depths of 0.25 (the
// depth test, less, fails) and 1.0: each pixel takes GL's stencil test of its face's reference and test
// mask against the stored value, the fail, depth-fail or pass operation under the write mask, and the
// colour and depth only when both tests pass. Without two-sided stencil the back face uses the front's
// settings whatever the back fields hold.
TEST_F(GpuModelDepthStencil, TheStencilTestAndOperationsFollowGLsRulesForEachFace)
{
    const std::array<float, 4> red = {1, 0, 0, 1}, green = {0, 1, 0, 1};
    const SVertex tris[2][3] = {{At(1, 1), At(1.25f, 15), At(15, 1, red)}, {At(17, 1), At(31, 1.25f), At(17.25f, 15)}};
    const uint32_t values[8] = {0x00, 0x01, 0x3C, 0x3D, 0x80, 0xFE, 0xFF, 0x3B};
    auto stencilAt = [&](uint32_t x, uint32_t y) { return values[(5 * x + 3 * y) % 8]; };
    auto depthAt = [](uint32_t x, uint32_t y) -> uint32_t { return (x + y) % 3 == 0 ? 0x400000u : 0xFFFFFFu; };
    const SFace garbage = {kNever, kZero, kZero, kZero, 0x0F, 0xF0, 0x11};
    struct SCase
    {
        const char* name;
        SFace front, back;
        bool twoSided, write;
    };
    const std::vector<SCase> cases = {
        {"equal: keep, zero, replace", {kEqual, kKeep, kZero, kReplace, 0xFF, 0xFF, 0x3C}, garbage, false, true},
        {"less under test mask 0xF0: saturating decrement and increment, wrapping increment",
         {kLess, kDecrSat, kIncrSat, kIncrWrap, 0xF0, 0xFF, 0x3C}, garbage, false, true},
        {"greater or equal, write mask 0x0F: wrapping decrement and inverts",
         {kGreaterEqual, kDecrWrap, kInvert, kInvert, 0xFF, 0x0F, 0x3C}, garbage, false, true},
        {"not equal with stencil writes off", {kNotEqual, kInvert, kInvert, kInvert, 0xFF, 0xFF, 0x3C}, garbage, false,
         false},
        {"never: invert", {kNever, kInvert, kZero, kZero, 0xFF, 0xFF, 0x80}, garbage, false, true},
        {"always: replace on depth fail, wrapping decrement on pass",
         {kAlways, kZero, kReplace, kDecrWrap, 0xFF, 0xFF, 0xA5}, garbage, false, true},
        {"less or equal and greater", {kLessEqual, kZero, kIncrWrap, kReplace, 0xFF, 0xFF, 0x3D}, garbage, false, true},
        {"two-sided: front equal, back not equal with its own masks and reference",
         {kEqual, kKeep, kZero, kReplace, 0xFF, 0xFF, 0x3C}, {kGreater, kInvert, kIncrSat, kDecrWrap, 0x7F, 0x3F, 0x80},
         true, true},
    };
    for (const SCase& c : cases)
    {
        for (const auto& [name, width] : kWidths)
        {
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            SScene s;
            for (int t = 0; t < 2; ++t)
                for (const SVertex& v : tris[t])
                    s.vertices.push_back(v);
            s.vertices[0].attribute = s.vertices[1].attribute = s.vertices[2].attribute = red;
            for (int i = 3; i < 6; ++i)
                s.vertices[i].attribute = green;
            const SFace& f = c.front;
            const SFace& b = c.back;
            s.depthStencil0 = (1u << 31) | (f.function << 28) | (f.fail << 25) | (f.depthFail << 22) | (f.pass << 19) |
                              (c.write ? 1u << 18 : 0u) | (c.twoSided ? 1u << 15 : 0u) | (b.function << 12) |
                              (b.fail << 9) | (b.depthFail << 6) | (b.pass << 3);
            s.depthStencil1 = (f.testMask << 24) | (f.writeMask << 16) | (b.testMask << 8) | b.writeMask;
            s.colorCalculator0 = (f.reference << 24) | (b.reference << 16);
            s.depthStencil2 = (1u << 31) | (kLess << 27) | (1u << 26);
            ClearDepthStencil(depthAt, stencilAt);
            const uint64_t before = model.DepthCount();
            const gpuModel::SImage image = Draw(s, width);

            uint64_t passed = 0;
            for (uint32_t y = 0; y < kHeight; ++y)
            {
                for (uint32_t x = 0; x < kWidth; ++x)
                {
                    SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
                    uint32_t wantStencil = stencilAt(x, y), wantDepth = depthAt(x, y);
                    std::array<uint8_t, 4> want = kUntouched;
                    for (int t = 0; t < 2; ++t)
                    {
                        double l[3];
                        if (!CentreWeights(tris[t], x, y, l))
                            continue;
                        const SFace& face = t == 1 && c.twoSided ? b : f;
                        const uint32_t stored = stencilAt(x, y);
                        const bool stencilPass =
                            GlCompare(face.function, face.reference & face.testMask, stored & face.testMask);
                        const uint32_t z = uint32_t(std::lround(0.5 * 0xFFFFFF));
                        const bool depthPass = stencilPass && z < depthAt(x, y);
                        const uint32_t op = !stencilPass ? face.fail : !depthPass ? face.depthFail : face.pass;
                        if (c.write)
                            wantStencil = (stored & ~face.writeMask) | (GlStencilOp(op, stored, face.reference) & face.writeMask);
                        if (depthPass)
                        {
                            ++passed;
                            wantDepth = z;
                            want = t == 0 ? std::array<uint8_t, 4>{255, 0, 0, 255} : std::array<uint8_t, 4>{0, 255, 0, 255};
                        }
                    }
                    EXPECT_EQ(image.At(x, y), want);
                    EXPECT_EQ(DepthWord(x, y) >> 24, wantStencil) << "stencil";
                    EXPECT_EQ(DepthWord(x, y) & 0xFFFFFFu, wantDepth) << "depth";
                }
            }
            EXPECT_EQ(model.DepthCount() - before, passed);
        }
    }
}

// A triangle whose window depth rises by 0.01 a pixel in x and 0.02 in y, drawn with the depth test
// always passing and writing 32-bit float depth: each pixel stores its interpolated depth plus GL's
// polygon offset, the constant plus the scale times the larger slope (0.02), limited by a non-zero
// clamp on its side of 0, and clamped to 0 to 1. Only the solid-fill enable offsets a filled triangle.
TEST_F(GpuModelDepthStencil, PolygonOffsetAddsTheConstantAndTheScaledSlope)
{
    struct SCase
    {
        const char* name;
        uint32_t enables;
        float constant, scale, clamp;
        double offset;
    };
    const std::vector<SCase> cases = {
        {"constant", 1u << 9, 0.125f, 0, 0, 0.125},
        {"scaled slope", 1u << 9, 0, 4, 0, 0.08},
        {"both, clamped from above", 1u << 9, 0.125f, 4, 0.1f, 0.1},
        {"negative, clamped from below", 1u << 9, -0.25f, 0, -0.125f, -0.125},
        {"a positive clamp leaves a negative offset", 1u << 9, -0.0625f, 1, 0.01f, -0.0625 + 0.02},
        {"below 0 clamps to 0", 1u << 9, -0.5f, 0, 0, -0.5},
        {"wireframe and point enables only", 3u << 7, 0.125f, 4, 0, 0},
    };
    const float z0 = 0.2f;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SScene s;
        s.vertices = {At(2, 2), At(2, 14), At(18, 2)};
        s.vertices[0].z = z0;
        s.vertices[1].z = z0 + 0.02f * 12;
        s.vertices[2].z = z0 + 0.01f * 16;
        s.depthOffset = c.enables;
        s.offsetConstant = c.constant;
        s.offsetScale = c.scale;
        s.offsetClamp = c.clamp;
        s.depthFormat = 1; // D32_FLOAT
        s.depthStencil2 = (1u << 31) | (kAlways << 27) | (1u << 26);
        ClearDepthStencil([](uint32_t, uint32_t) { return 0; }, [](uint32_t, uint32_t) { return 0; });
        Draw(s, EPixelWidth::Automatic);
        uint32_t drawn = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
        {
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                double l[3];
                const uint32_t word = DepthWord(x, y);
                float got;
                memcpy(&got, &word, 4);
                if (!CentreWeights(s.vertices.data(), x, y, l))
                {
                    EXPECT_EQ(word, 0u) << "pixel " << x << ", " << y;
                    continue;
                }
                ++drawn;
                const double z = z0 + 0.01 * (x + 0.5 - 2) + 0.02 * (y + 0.5 - 2) + c.offset;
                EXPECT_NEAR(got, std::min(1.0, std::max(0.0, z)), 1e-6) << "pixel " << x << ", " << y;
            }
        }
        EXPECT_GT(drawn, 50u);
    }
}

// Pixel kernels that end with a render-target write carrying the header (r0, then r1 with the pixel
// mask in dword 7): one clears the mask bit of the pixels whose red is below 0.5 (as a discard does),
// the other writes its green as the pixel's depth. With the windower's kill or computed-depth bit the
// stencil and depth tests follow the kernel: a killed pixel leaves colour, depth and stencil alone and
// is not counted; a kept one is tested with the depth the kernel wrote.
class GpuModelKill : public GpuModelDepthStencil
{
protected:
    void PutLateKernels(bool kill, bool computeDepth)
    {
        for (uint32_t width : {8u, 16u})
        {
            CEUKernelBuilder b(8);
            const uint32_t per = width / 8, attribute = width == 8 ? 4 : 6;
            const uint32_t first = kill ? 3 : 2; // after the header
            for (uint32_t c = 0; c < 4; ++c)
            {
                b.Op(EU_OPCODE_PLANE, width, R(20 + per * c), R(attribute + c / 2, EU_REGISTER_TYPE_F, 4 * (c % 2)).Region(0, 1, 0),
                     R(2));
                b.Op(EU_OPCODE_MOV, width, M(first + per * c), R(20 + per * c));
            }
            if (computeDepth)
                b.Op(EU_OPCODE_MOV, width, M(first + 4 * per), R(20 + per));
            if (kill)
            {
                b.Op(EU_OPCODE_MOV, 1, eutest::Flag(0), eutest::Imm(EU_REGISTER_TYPE_UW, 0xFFFF)).NoMask();
                b.Op(EU_OPCODE_CMP, width, eutest::Null(), R(20), eutest::ImmF(0.5f)).Cond(EU_CONDITIONAL_MODIFIER_GE);
                b.Op(EU_OPCODE_AND, 1, R(1, EU_REGISTER_TYPE_UW, 14), eutest::Flag(0), R(1, EU_REGISTER_TYPE_UW, 14)).NoMask();
                b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), R(0, EU_REGISTER_TYPE_UD)).NoMask();
                b.Op(EU_OPCODE_MOV, 8, M(2, EU_REGISTER_TYPE_UD), R(1, EU_REGISTER_TYPE_UD)).NoMask();
            }
            const uint32_t length = (kill ? 2 : 0) + 4 * per + (computeDepth ? per : 0);
            const uint32_t descriptor = (1u << 31) | (length << 25) | (kill ? 1u << 19 : 0u) | (12u << 13) | (1u << 12) |
                                        ((width == 8 ? 4u : 0u) << 8);
            b.Send(width, eutest::Null(EU_REGISTER_TYPE_UD), kill ? 1 : 2, 5, descriptor);
            PutKernel(width == 8 ? kSimd8Kernel : kSimd16Kernel, b);
        }
    }
};

TEST_F(GpuModelKill, KilledPixelsAndComputedDepthAreTestedAfterTheKernel)
{
    // Red runs from 0 to 1 across x, green (the computed depth) from 0.2 to 0.8 down y.
    const SVertex tri[3] = {At(1, 1, {0.0f, 0.2f, 0, 1}), At(1.25f, 15, {0.0f, 0.8f, 0, 1}), At(31, 1, {1.0f, 0.2f, 0, 1})};
    struct SCase
    {
        const char* name;
        bool kill, computeDepth;
    };
    const std::vector<SCase> cases = {{"kill", true, false}, {"computed depth", false, true}, {"both", true, true}};
    auto stencilAt = [](uint32_t x, uint32_t y) { return (x * 3 + y) & 0xFF; };
    auto depthAt = [](uint32_t x, uint32_t) -> uint32_t { return x % 2 == 0 ? 0x600000u : 0xFFFFFFu; }; // 0.375, 1.0
    for (const SCase& c : cases)
    {
        for (const auto& [name, width] : kWidths)
        {
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            PutLateKernels(c.kill, c.computeDepth);
            SScene s;
            s.vertices.assign(tri, tri + 3);
            s.wm5 = (c.kill ? 1u << 22 : 0u) | (c.computeDepth ? 1u << 21 : 0u);
            // Stencil always passes and replaces with 0xC3; depth less, writing.
            s.depthStencil0 = (1u << 31) | (kAlways << 28) | (kReplace << 19) | (kReplace << 22) | (1u << 18);
            s.depthStencil1 = 0xFFFF0000u;
            s.colorCalculator0 = 0xC3u << 24;
            s.depthStencil2 = (1u << 31) | (kLess << 27) | (1u << 26);
            ClearDepthStencil(depthAt, stencilAt);
            const uint64_t before = model.DepthCount();
            const gpuModel::SImage image = Draw(s, width);
            uint64_t passed = 0, killed = 0;
            for (uint32_t y = 0; y < kHeight; ++y)
            {
                for (uint32_t x = 0; x < kWidth; ++x)
                {
                    SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
                    double l[3];
                    std::array<uint8_t, 4> want = kUntouched;
                    uint32_t wantStencil = stencilAt(x, y), wantDepth = depthAt(x, y);
                    if (CentreWeights(tri, x, y, l))
                    {
                        const double r = l[2], g = 0.2 * l[0] + 0.8 * l[1] + 0.2 * l[2];
                        ASSERT_GT(std::fabs(r - 0.5), 1e-4) << "red too near the kill threshold";
                        if (c.kill && r < 0.5)
                        {
                            ++killed;
                        }
                        else
                        {
                            const double z = c.computeDepth ? g : 0.5;
                            const uint32_t code = uint32_t(std::lround(z * 0xFFFFFF));
                            const bool depthPass = code < depthAt(x, y);
                            // Depth 0.5 against 0.375 fails: the depth-fail operation replaces too.
                            wantStencil = 0xC3;
                            if (depthPass)
                            {
                                ++passed;
                                wantDepth = code;
                                want = {Code(float(r)), Code(float(g)), 0, 255};
                            }
                        }
                    }
                    const std::array<uint8_t, 4> got = image.At(x, y);
                    for (int ch = 0; ch < 4; ++ch)
                        EXPECT_NEAR(got[ch], want[ch], 1) << "channel " << ch;
                    EXPECT_EQ(DepthWord(x, y) >> 24, wantStencil) << "stencil";
                    EXPECT_NEAR(double(DepthWord(x, y) & 0xFFFFFFu), double(wantDepth), 2.0) << "depth";
                }
            }
            if (c.kill)
            {
                EXPECT_GT(killed, 20u);
            }
            EXPECT_EQ(model.DepthCount() - before, passed);
        }
    }
}

// A render-target write whose header leaves the pixel-mask register unwritten fails, naming it.
TEST_F(GpuModelKill, AHeaderWithoutAPixelMaskFails)
{
    CEUKernelBuilder b(8);
    for (uint32_t c = 0; c < 4; ++c)
        b.Op(EU_OPCODE_MOV, 8, M(3 + c), eutest::ImmF(0.5f));
    b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), R(0, EU_REGISTER_TYPE_UD)).NoMask();
    b.Send(8, eutest::Null(EU_REGISTER_TYPE_UD), 1, 5,
           (1u << 31) | (6u << 25) | (1u << 19) | (12u << 13) | (1u << 12) | (4u << 8));
    PutKernel(kSimd8Kernel, b);
    SScene s;
    s.vertices = {At(4, 2), At(4, 12), At(20, 2)};
    s.dispatch = 1;
    s.wm5 = 1u << 22;
    EXPECT_THAT(gputest::RunFault(model, Batch(s)), HasSubstr("the render-target write's header carries no pixel mask"));
}

} // namespace

// Generation 6 channel-serial sampling lowered and run by the LIR lane model: against the IR
// interpreter where both runs' samplers see the same values, and what the lowered run's sampler saw
// checked by hand where the lowering changes it (the array-index clamp, the cube-face derivatives).
#include "tests/decomposer/support/ChannelSerialRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// (x + 10 y, y, the bias or level, the reference or -1).
std::array<float, 4> Planar(const SSerialSample& s)
{
    // x and y share the first word so that swapped or mixed coordinates change it: pixel 0 of
    // Inputs gives x = 1, y = -3 and so 1 - 30 = -29. The -1 marks a sample that came without a
    // reference.
    return {s.coordinates[0] + 10.0f * s.coordinates[1], s.coordinates[1], s.level,
            s.hasReference ? s.reference : -1.0f};
}

// Reads the direction only through c / max|c|.
std::array<float, 4> Direction(const SSerialSample& s)
{
    // Dividing by the largest magnitude makes the result independent of the direction's length, so
    // a run that scales the direction first still agrees up to rounding. The direction must have a
    // nonzero component, or m is 0 and the quotients are not finite numbers.
    const float m =
        std::fmax(std::fabs(s.coordinates[0]), std::fmax(std::fabs(s.coordinates[1]), std::fabs(s.coordinates[2])));
    // The fourth word carries the reference when there is one and the bias or level otherwise, so
    // one sampler serves both the compare and the plain cube listings.
    return {s.coordinates[0] / m, s.coordinates[1] / m, s.coordinates[2] / m, s.hasReference ? s.reference : s.level};
}

// Builds on the arithmetic defaults and describes resource 0 only, so the listings have to sample
// t0 and write o0. Callers set the inputs, textures and workarounds on the returned options before
// running.
SSerialRunOptions Sampling(unsigned int simd, SHADER_RESOURCE_TYPE type, CSerialSampler sample)
{
    SSerialRunOptions options = ArithmeticRun();
    options.core = 8;
    options.simd = simd;
    options.outputs = {0};
    options.resources[0] = type;
    options.sample = std::move(sample);
    return options;
}

// Pixel p: v0 = (p + 1, 2 p - 3, 0.5 p, 0.25 p + 1), v1 = (0.125 p, 1, 2, 3).
uint32_t Inputs(unsigned int pixel, unsigned int input, unsigned int c)
{
    // v0.x differs for each pixel, so a value delivered to the wrong pixel shows up in the
    // compared words. Any input other than 0 and 1 reads as zero.
    const float p = float(pixel);
    const float v0[4] = {p + 1.0f, 2.0f * p - 3.0f, 0.5f * p, 0.25f * p + 1.0f};
    const float v1[4] = {0.125f * p, 1.0f, 2.0f, 3.0f};
    return PixelFloat(input == 0 ? v0[c] : input == 1 ? v1[c] : 0.0f);
}

// Runs each listing through the IR interpreter and through the lowered code with the same options,
// and asks for identical words. It then checks the lowered run's record of sampler calls, which
// the output words alone would not prove.
TEST(Gen6ChannelSerialSamplingRun, SamplesAgreeWithTheIRInterpreterAtEveryDispatchWidth)
{
    // Listings that leave some channels of o0 unwritten, through a mask or a predicate, first fill
    // it with 5, 6, 7, 8. An untouched channel then has a known value that the lowering must
    // preserve.
    const char* const listings[] = {
        "sample o0, v0, t0, s0",
        "mov o0, l(5, 6, 7, 8)\nsample o0.xz, v0.yxzw, t0.wzyx, s0",
        "sample_b o0, v0, t0, s0",
        // Source 0's modifiers reach the bias as well as the coordinates.
        "sample_b o0, -v0, t0, s0",
        "mov o0, l(5, 6, 7, 8)\nsample_l o0.yw, |v0|, t0, s0",
        "sample_c o0, v0, t0, s0, -v1",
        "sample_c_l o0, v0, t0, s0, v1.y",
        "sample_c_b o0, -v0, t0, s0, v1",
        "mov o0, l(5, 6, 7, 8)\n(p0) sample o0, v0, t0, s0",
        "mov o0, l(5, 6, 7, 8)\n(!p0) sample_c_b o0.xw, v0, t0, s0, v1",
    };
    for (unsigned int simd : {8u, 16u, 32u})
    {
        for (const char* listing : listings)
        {
            SSerialRunOptions options = Sampling(simd, SHADER_RESOURCE_2D, Planar);
            options.input = Inputs;
            // The predicate differs by channel as well as by pixel: x is set for p < 3 (p + 1 <
            // 4), y for p < 4, z for p < 8 and w for p < 12. A predicated write that takes another
            // channel's predicate is therefore noticed.
            const std::string text = std::string("setp.lt p0, v0, l(4.0, 4.0, 4.0, 4.0)\n") + listing;
            const SSerialRunWords ir = RunSerialIR(text, options);
            const SSerialRunWords lowered = RunSerialLowered(text, options);
            EXPECT_EQ("", CompareSerialRuns(ir, lowered, ~0u, kExactWords)) << listing << " at SIMD" << simd;
            // Every pixel sampled once, by its own number.
            ASSERT_EQ(size_t(simd), lowered.samples.size()) << listing;
            // The total alone would accept one pixel sampled twice and another left out, so the
            // calls are also counted for each pixel number.
            std::vector<unsigned int> seen(simd, 0);
            for (const SSerialSample& s : lowered.samples)
            {
                // Guards the index into seen, which has just simd entries.
                ASSERT_LT(s.pixel, simd) << listing;
                ++seen[s.pixel];
            }
            EXPECT_EQ(std::vector<unsigned int>(simd, 1), seen) << listing << " at SIMD" << simd;
        }
    }
}

// The swizzled direction is (0.5 p, p + 1, 2 p - 3), which changes its major axis between pixels:
// pixel 0 gives (0, 1, -3) with z largest, pixel 2 gives (1, 3, 1) with y largest. Its y component
// is at least 1, so Direction never divides by zero here.
TEST(Gen6ChannelSerialSamplingRun, ACubeSampleAgreesWithTheIRInterpreter)
{
    for (const char* listing : {"sample o0, v0.zxyw, t0, s0", "sample_c o0, -v0.zxyw, t0, s0, v1.x"})
    {
        for (unsigned int simd : {8u, 16u, 32u})
        {
            SSerialRunOptions options = Sampling(simd, SHADER_RESOURCE_CUBE, Direction);
            options.input = Inputs;
            // A small tolerance replaces the exact comparison, because the lowered run sends a
            // direction already scaled to its major axis and Direction divides it again, which can
            // round differently.
            EXPECT_EQ("", CompareSerialRuns(RunSerialIR(listing, options), RunSerialLowered(listing, options), ~0u,
                                            4e-7f))
                << listing << " at SIMD" << simd;
        }
    }
}

// The IR interpreter has no projective forms: what the sampler saw, by hand, for pixels 0 and 4
// (v0 = (1, -3, 0, 1) and (5, 5, 2, 2), v1.z = 2).
TEST(Gen6ChannelSerialSamplingRun, ProjectiveFormsDivideWhatTheResourceTypeSays)
{
    struct SCase
    {
        const char* listing;
        SHADER_RESOURCE_TYPE type;
        // Expected coordinates, first for pixel 0 and then for pixel 4. A slot that the resource
        // type does not use is expected to be 0.
        std::array<float, 3> seen[2];
        // Expected reference for the same two pixels, with 0 standing for a form that has none.
        float reference[2];
    };
    // In the cube row pixel 0 reads v0.zxyw = (0, 1, -3, 1): the largest magnitude is 3, giving
    // (0, 1/3, -1), and the reference is 2 / 1. Pixel 4 reads (2, 5, 5, 2): divided by 5 that is
    // (0.4, 1, 1), and the reference is 2 / 2.
    const SCase cases[] = {
        // A cube: projected onto the major axis, not divided; the reference is: 2 / q.
        {"op143 o0, v0.zxyw, t0, s0, v1.z", SHADER_RESOURCE_CUBE,
         {{0.0f, 1.0f / 3.0f, -1.0f}, {0.4f, 1.0f, 1.0f}}, {2.0f, 1.0f}},
        // Negated: -x / -q = x / q, and the reference over -q.
        {"op143 o0, -v0, t0, s0, v1.z", SHADER_RESOURCE_2D, {{1.0f, -3.0f, 0.0f}, {2.5f, 2.5f, 0.0f}}, {-2.0f, -1.0f}},
        // The array index stays undivided.
        {"op138 o0, v0, t0, s0", SHADER_RESOURCE_2D_ARRAY, {{1.0f, -3.0f, 0.0f}, {2.5f, 2.5f, 2.0f}}, {0.0f, 0.0f}},
    };
    for (const SCase& c : cases)
    {
        for (unsigned int simd : {8u, 16u})
        {
            SSerialRunOptions options = Sampling(simd, c.type, Planar);
            options.input = Inputs;
            const SSerialRunWords run = RunSerialLowered(c.listing, options);
            // Stops here on a failed lowering, since the samples read below would mean nothing.
            ASSERT_EQ("", run.error) << c.listing;
            ASSERT_EQ(size_t(simd), run.samples.size()) << c.listing;
            for (const SSerialSample& s : run.samples)
            {
                // Pixels 0 and 4 exist at both widths, so the same hand-worked values serve SIMD8
                // and SIMD16.
                if (s.pixel != 0 && s.pixel != 4)
                {
                    continue;
                }
                const unsigned int k = s.pixel == 0 ? 0 : 1;
                for (unsigned int j = 0; j < 3; ++j)
                {
                    // The lowering multiplies by a reciprocal instead of dividing, so a value such
                    // as 1/3 may be off in its last bits.
                    EXPECT_NEAR(c.seen[k][j], s.coordinates[j], 2e-7f) << c.listing << " pixel " << s.pixel << " " << j;
                }
                EXPECT_NEAR(c.reference[k], s.hasReference ? s.reference : 0.0f, 2e-7f) << c.listing;
            }
        }
    }
}

// Runs each index with the workaround bit set and again without it. The second run shows that the
// limit comes from the workaround and that the index otherwise arrives as the source modifier
// leaves it.
TEST(Gen6ChannelSerialSamplingRun, TheArrayIndexReachesTheSamplerClampedWhenTheTableAsks)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct SCase
    {
        const char* listing;
        SHADER_RESOURCE_TYPE type;
        // The first is the raw value put into v0.z before any source modifier; the second is what
        // the sampler must see while the clamp is on.
        float index, seen;
    };
    // The limit is 511 for 1D and 2D arrays and 84 for cube arrays. It is an upper bound only, so
    // -5 passes, and nothing is rounded, so 510.5 passes too. A NaN fails the "below the limit"
    // test and becomes the limit. The swizzles of the last three rows move v0.z into the slot
    // where the type keeps its index.
    const SCase cases[] = {
        {"sample o0, v0, t0, s0", SHADER_RESOURCE_2D_ARRAY, 600.0f, 511.0f},
        {"sample o0, v0, t0, s0", SHADER_RESOURCE_2D_ARRAY, nan, 511.0f},
        {"sample o0, v0, t0, s0", SHADER_RESOURCE_2D_ARRAY, -5.0f, -5.0f},
        {"sample o0, v0, t0, s0", SHADER_RESOURCE_2D_ARRAY, 510.5f, 510.5f},
        // Negated once: min(-(-600), 511).
        {"sample o0, -v0, t0, s0", SHADER_RESOURCE_2D_ARRAY, -600.0f, 511.0f},
        {"sample o0, -v0, t0, s0", SHADER_RESOURCE_2D_ARRAY, 7.0f, -7.0f},
        {"sample_b o0, -v0, t0, s0", SHADER_RESOURCE_2D_ARRAY, -600.0f, 511.0f},
        {"sample_c_l o0, v0, t0, s0, v1", SHADER_RESOURCE_2D_ARRAY, 600.0f, 511.0f},
        {"sample_d o0, v0, t0, s0, v1, v1", SHADER_RESOURCE_2D_ARRAY, 600.0f, 511.0f},
        {"sample o0, v0.xywz, t0, s0", SHADER_RESOURCE_CUBE_ARRAY, 100.0f, 84.0f},
        {"sample o0, v0.xywz, t0, s0", SHADER_RESOURCE_CUBE_ARRAY, 83.0f, 83.0f},
        {"sample o0, v0.xzyw, t0, s0", SHADER_RESOURCE_1D_ARRAY, 600.0f, 511.0f},
    };
    for (const SCase& c : cases)
    {
        for (unsigned int simd : {8u, 16u})
        {
            for (bool clamp : {true, false})
            {
                SSerialRunOptions options = Sampling(simd, c.type, Planar);
                if (clamp)
                {
                    // Byte 21, bit 7 of the workaround table is what turns the clamp on.
                    options.workarounds.push_back({21, 7});
                }
                const float index = c.index;
                options.input = [index](unsigned int, unsigned int input, unsigned int k) {
                    const float v0[4] = {0.5f, 0.25f, index, 1.0f};
                    // All other inputs read 0.5 in each channel, which serves as the reference,
                    // the level and the derivatives of the longer forms.
                    return PixelFloat(input == 0 ? v0[k] : 0.5f);
                };
                const SSerialRunWords run = RunSerialLowered(c.listing, options);
                ASSERT_EQ("", run.error) << c.listing;
                ASSERT_EQ(size_t(simd), run.samples.size()) << c.listing;
                // The index slot: y of a 1D array, w of a cube array, z otherwise.
                const unsigned int slot = c.type == SHADER_RESOURCE_1D_ARRAY ? 1 : c.type == SHADER_RESOURCE_CUBE_ARRAY ? 3 : 2;
                const bool negated = std::string(c.listing).find('-') != std::string::npos;
                // Without the clamp the index must be negated exactly once, so -600 under a minus
                // sign arrives as 600.
                const float unclamped = negated ? -c.index : c.index;
                for (const SSerialSample& s : run.samples)
                {
                    // Compares bit patterns, because a NaN never equals itself as a float and the
                    // unclamped NaN row could then not pass.
                    EXPECT_EQ(PixelFloat(clamp ? c.seen : unclamped), PixelFloat(s.slots[slot]))
                        << c.listing << " index " << c.index << " pixel " << s.pixel << (clamp ? "" : " unclamped");
                }
            }
        }
    }
}

TEST(Gen6ChannelSerialSamplingRun, TexelLoadsAndSizesAgreeWithTheIRInterpreter)
{
    struct SCase
    {
        const char* listing;
        SHADER_RESOURCE_TYPE type;
        // One entry for each mip level, largest first, holding that level's dimensions. The layer
        // count of an array stays the same from level to level.
        std::vector<std::vector<uint32_t>> sizes;
    };
    // With v0 = (1, 2, 1, 0) the 2D load reads texel (1, 2) of level 0, and the offset <1,-1,0>
    // moves it to (2, 1). The size queries take v0.z = 1 as the level, so they must report the
    // second entry, such as 32 x 16.
    const SCase cases[] = {
        {"ld o0, v0, t0", SHADER_RESOURCE_2D, {{4, 4}}},
        {"ld o0, v0<1,-1,0>, t0", SHADER_RESOURCE_2D, {{4, 4}}},
        {"ld o0.yw, v0, t0.yxxx", SHADER_RESOURCE_2D, {{4, 4}}},
        {"ld o0, v0, t0", SHADER_RESOURCE_2D_ARRAY, {{4, 4, 3}}},
        {"ld o0, v0, t0", SHADER_RESOURCE_BUFFER, {{8}}},
        {"resinfo o0, v0.z, t0", SHADER_RESOURCE_2D_ARRAY, {{64, 32, 6}, {32, 16, 6}}},
        {"resinfo o0.x, v0.z, t0.yyyy", SHADER_RESOURCE_2D, {{64, 32}, {32, 16}}},
        {"op148 o0, v0.z, t0", SHADER_RESOURCE_3D, {{64, 32, 8}, {32, 16, 4}}},
    };
    for (const SCase& c : cases)
    {
        for (unsigned int simd : {8u, 16u, 32u})
        {
            SSerialRunOptions options = Sampling(simd, c.type, Planar);
            options.textures[0] = shadertest::SIRTexture::Make(c.type, c.sizes);
            options.input = [](unsigned int, unsigned int input, unsigned int k) {
                // These are integers, not float bit patterns, because texel loads and size queries
                // take integer addresses and levels.
                const uint32_t v0[4] = {1, 2, 1, 0};
                return input == 0 ? v0[k] : 0u;
            };
            // The fill with 9 gives the channels outside a write mask, such as o0.x of the o0.yw
            // load, a defined value to compare.
            const std::string listing = std::string("mov o0, l(9, 9, 9, 9)\n") + c.listing;
            EXPECT_EQ("", CompareSerialRuns(RunSerialIR(listing, options), RunSerialLowered(listing, options), ~0u,
                                            kExactWords))
                << c.listing << " at SIMD" << simd;
        }
    }
    // Reciprocal sizes of level 1 of a 64 x 32 array of 6 layers (two levels): 1/32, 1/16, 6, 2.
    SSerialRunOptions options = Sampling(16, SHADER_RESOURCE_2D_ARRAY, Planar);
    options.textures[0] = shadertest::SIRTexture::Make(SHADER_RESOURCE_2D_ARRAY, {{64, 32, 6}, {32, 16, 6}});
    options.input = [](unsigned int, unsigned int input, unsigned int) { return input == 0 ? 1u : 0u; };
    const SSerialRunWords run = RunSerialLowered("op150 o0, v0.x, t0", options);
    ASSERT_EQ("", run.error);
    ASSERT_EQ(16u, run.pixels.size());
    for (unsigned int p = 0; p < 16; ++p)
    {
        // The exact comparison holds because 1/32 and 1/16 are powers of two and have exact float
        // values.
        EXPECT_EQ(PixelFloat(0.03125f), run.pixels[p][0].value) << p;
        EXPECT_EQ(PixelFloat(0.0625f), run.pixels[p][1].value) << p;
        EXPECT_EQ(PixelFloat(6.0f), run.pixels[p][2].value) << p;
        EXPECT_EQ(PixelFloat(2.0f), run.pixels[p][3].value) << p;
    }
}

// Feeds two groups of pixels that look at different faces, so at SIMD32 a single dispatch has to
// keep two face transforms apart. SIMD8 and SIMD16 cover the +X group alone.
TEST(Gen6ChannelSerialSamplingRun, CubeDerivativesReachTheSamplerOnEachPixelsOwnFace)
{
    // The sampler returns the face coordinates and the face as a float, and ds/dx.
    const CSerialSampler face = [](const SSerialSample& s) {
        // Four words are all a sampler can return, so ds/dx stands for the derivatives here; the
        // other three are not compared.
        return std::array<float, 4>{s.slots[0], s.slots[1], s.slots[2], s.ddx[0]};
    };
    // Pixels 0-15 look along +X: v0 = (2, 1, -0.5), d/dx = (0.2, 0.4, 0.6), d/dy = (0, 1, 0);
    // pixels 16-31 along -Z: v0 = (0.5, 1, -4), d/dx = (0.4, 0, 0.8), d/dy = (0, 0, 1).
    const auto input = [](unsigned int pixel, unsigned int in, unsigned int c) {
        const bool minusZ = pixel >= 16;
        const float v0[2][4] = {{2.0f, 1.0f, -0.5f, 0.0f}, {0.5f, 1.0f, -4.0f, 0.0f}};
        const float v1[2][4] = {{0.2f, 0.4f, 0.6f, 0.0f}, {0.4f, 0.0f, 0.8f, 0.0f}};
        const float v2[2][4] = {{0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};
        // Input 0 is the direction, input 1 d/dx and any other input d/dy. Row 0 of the chosen
        // table belongs to the +X pixels and row 1 to the -Z pixels.
        const float(*v)[4] = in == 0 ? v0 : in == 1 ? v1 : v2;
        return PixelFloat(v[minusZ ? 1 : 0][c]);
    };
    // With c' = c / |major| and d' = dc/dx / |major|:
    // +X: |x| = 2, c' = (1, 0.5, -0.25), d' = (0.1, 0.2, 0.3): s = -z' = 0.25, t = -y' = -0.5, face 0,
    //     ds/dx = (-d'x)(-z') + (-d'z) = -0.025 - 0.3 = -0.325 (the derivative of -z/x);
    // -Z: |z| = 4, c' = (0.125, 0.25, -1), d' = (0.1, 0, 0.2): s = -x' = -0.125, t = -y' = -0.25,
    //     face 5, ds/dx = (d'z)(-x') + (-d'x) = -0.025 - 0.1 = -0.125 (the derivative of x/z).
    const float expected[2][4] = {{0.25f, -0.5f, 0.0f, -0.325f}, {-0.125f, -0.25f, 5.0f, -0.125f}};
    for (unsigned int simd : {8u, 16u, 32u})
    {
        SSerialRunOptions options = Sampling(simd, SHADER_RESOURCE_CUBE, face);
        options.input = input;
        options.core = 8;
        const SSerialRunWords run = RunSerialLowered("sample_d o0, v0, t0, s0, v1, v2", options);
        ASSERT_EQ("", run.error) << simd;
        ASSERT_EQ(size_t(simd), run.pixels.size());
        for (unsigned int p = 0; p < simd; ++p)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                // Values such as 0.1 have no exact float form and pass through a reciprocal and
                // multiply-adds, hence the tolerance.
                EXPECT_NEAR(expected[p >= 16 ? 1 : 0][c], SerialFloat(run.pixels[p][c].value), 1e-6f)
                    << "pixel " << p << " word " << c << " at SIMD" << simd;
            }
        }
    }
}

} // namespace

// Sampling lowered by the channel-serial decomposer and run by the LIR lane model, against the IR
// interpreter where it has the opcode: both runs' samplers answer from one function of what a
// message carries, and what the lowered run's sampler saw is checked by hand (projective divide,
// cube projection, colour conversion).
#include "tests/decomposer/support/ChannelSerialRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// A 2D answer: (x + 10 y, y, the bias or level, the reference or -1).
std::array<float, 4> Planar(const SSerialSample& s)
{
    // The weight of 10 keeps the two coordinates apart in one word: (1, 2) answers 21 and the
    // swapped (2, 1) answers 12. A missing reference shows as -1, so a message that carries one by
    // mistake differs from a message without one.
    return {s.coordinates[0] + 10.0f * s.coordinates[1], s.coordinates[1], s.level,
            s.hasReference ? s.reference : -1.0f};
}

// A cube answer that reads the direction only through c / max|c|, so that the IR's direction and the
// projected one answer alike.
std::array<float, 4> Direction(const SSerialSample& s)
{
    // The IR hands over the raw direction and the lowered run a projected one. For (-3, 2, 1) m is
    // 3 and the answer (-1, 2/3, 1/3); for the projected vector m is 1 and the same answer comes
    // out. A direction needs at least one nonzero component, because m divides all three.
    const float m = std::fmax(std::fabs(s.coordinates[0]), std::fmax(std::fabs(s.coordinates[1]), std::fabs(s.coordinates[2])));
    return {s.coordinates[0] / m, s.coordinates[1] / m, s.coordinates[2] / m, s.level};
}

// Builds the options shared by the tests here: output o0 alone, one resource of the given type at
// t0, and the function that answers for the sampler. The callers add the inputs and, where they
// need them, the EU switch, textures, workarounds, conversion or chroma key before they pass the
// same options to both runs.
SSerialRunOptions Sampling(uint32_t core, unsigned int simd, SHADER_RESOURCE_TYPE type, CSerialSampler sample)
{
    SSerialRunOptions options = ArithmeticRun();
    options.core = core;
    options.simd = simd;
    options.outputs = {0};
    options.resources[0] = type;
    options.sample = std::move(sample);
    return options;
}

// Pixel p's inputs: v0 = (p + 1, 2 p - 3, 0.5 p, 0.25 p + 1), v1 = (0.125 p, 1, 2, 3).
uint32_t Inputs(unsigned int pixel, unsigned int input, unsigned int c)
{
    // The factors are multiples of 1/8, so at the pixel numbers used here (0 to 31) the values are
    // exact in a float. That is what lets most tests compare words exactly instead of within a
    // tolerance.
    const float p = float(pixel);
    // Pixel 5 gets (6, 7, 2.5, 2.25). With these inputs Planar's first word is (p + 1) + 10 (2 p -
    // 3) = 21 p - 29, a different value for each pixel, so an answer that lands in the wrong lane
    // is visible. Changing the formulas also changes the expected values worked out by hand in
    // later tests.
    const float v0[4] = {p + 1.0f, 2.0f * p - 3.0f, 0.5f * p, 0.25f * p + 1.0f};
    const float v1[4] = {0.125f * p, 1.0f, 2.0f, 3.0f};
    // An input register other than v0 and v1 reads as zero.
    return PixelFloat(input == 0 ? v0[c] : input == 1 ? v1[c] : 0.0f);
}

// Runs each listing twice from the same options, once interpreted and once lowered, and compares
// the output words. The sample log of the lowered run is checked as well, since equal words alone
// would not show a pixel sampled twice.
TEST(ChannelSerialSamplingRun, SamplesAgreeWithTheIRInterpreterAtEveryDispatchWidth)
{
    // The partial writes come after a mov of (5, 6, 7, 8), so channels outside the mask hold known
    // values and an overwrite shows. In the second listing the coordinates are swapped and the
    // answer reversed: pixel 0 should end with (-1, 6, 1, 8), where x is the missing reference, z
    // is v0.x, and 6 and 8 are left from the mov.
    const char* const listings[] = {
        "sample o0, v0, t0, s0",
        "mov o0, l(5, 6, 7, 8)\nsample o0.xz, v0.yxzw, t0.wzyx, s0",
        "sample_b o0, v0, t0, s0",
        "mov o0, l(5, 6, 7, 8)\nsample_l o0.yw, v0, t0, s0",
        "sample_c o0, v0, t0, s0, v1",
        "sample_c_l o0, v0, t0, s0, v1.y",
        "sample_c_b o0, v0, t0, s0, v1",
    };
    for (uint32_t core : {3u, 4u, 7u})
    {
        for (unsigned int simd : {8u, 16u, 32u})
        {
            for (const char* listing : listings)
            {
                // The options are built anew for each combination, so no setting carries over from
                // one run to the next.
                SSerialRunOptions options = Sampling(core, simd, SHADER_RESOURCE_2D, Planar);
                options.input = Inputs;
                const SSerialRunWords ir = RunSerialIR(listing, options);
                const SSerialRunWords lowered = RunSerialLowered(listing, options);
                EXPECT_EQ("", CompareSerialRuns(ir, lowered, ~0u, kExactWords))
                    << listing << " on core " << core << " at SIMD" << simd;
                // Every pixel sampled once, by its own number.
                ASSERT_EQ(size_t(simd), lowered.samples.size()) << listing;
                // Counts samples per pixel. The size check above would accept one pixel sampled
                // twice and another not at all; the comparison with a vector of ones does not.
                std::vector<unsigned int> seen(simd, 0);
                for (const SSerialSample& s : lowered.samples)
                {
                    // This has to stop the test rather than only record a failure, because the
                    // pixel number is the index into seen on the next line.
                    ASSERT_LT(s.pixel, simd);
                    ++seen[s.pixel];
                }
                EXPECT_EQ(std::vector<unsigned int>(simd, 1), seen) << listing;
            }
        }
    }
}

// Checks the lowered comparison sample against values worked out from Inputs as well as against
// the interpreter, so a mistake common to both runs would still fail.
TEST(ChannelSerialSamplingRun, SixteenPixelComparisonsKeepEveryPixelInItsPlace)
{
    // Distinct answers per pixel: a swapped half or a lost join shows in the words.
    for (unsigned int simd : {16u, 32u})
    {
        SSerialRunOptions options = Sampling(4, simd, SHADER_RESOURCE_2D, Planar);
        options.input = Inputs;
        const SSerialRunWords lowered = RunSerialLowered("sample_c_l o0, v0, t0, s0, v1", options);
        EXPECT_EQ("", CompareSerialRuns(RunSerialIR("sample_c_l o0, v0, t0, s0, v1", options), lowered, ~0u,
                                        kExactWords));
        // The bound on pixels.size() is needed because the comparison above only records a
        // failure. A run that ended early could leave fewer pixels than simd, and the loop must
        // not index past them.
        for (unsigned int p = 0; p < simd && p < lowered.pixels.size(); ++p)
        {
            // (x + 10 y, y, level, reference) of pixel p.
            const float x = float(p) + 1.0f, y = 2.0f * float(p) - 3.0f;
            // The expected word is 21 p - 29: -29 for pixel 0 and 307 for pixel 16. Swapped
            // sixteen-pixel halves would therefore be off by 336 in this word.
            EXPECT_EQ(PixelFloat(x + 10.0f * y), lowered.pixels[p][0].value) << p;
            // The level is v0.w, for example 5 at pixel 16, and it travels in the message as a
            // value of its own. Checking it apart from the coordinates shows whether each operand
            // was split and joined correctly.
            EXPECT_EQ(PixelFloat(0.25f * float(p) + 1.0f), lowered.pixels[p][2].value) << p;
            // The reference is the x channel of v1, 2 at pixel 16.
            EXPECT_EQ(PixelFloat(0.125f * float(p)), lowered.pixels[p][3].value) << p;
        }
    }
}

// The expected values are worked out by hand and no IR run is made here. The sample log shows the
// coordinates after the divide, and the output words show that the answer came back to o0.
TEST(ChannelSerialSamplingRun, TheProjectiveSampleDividesTheCoordinatesBeforeTheMessage)
{
    SSerialRunOptions options = Sampling(4, 8, SHADER_RESOURCE_2D, Planar);
    options.input = [](unsigned int, unsigned int input, unsigned int c) {
        // The divisor is w = 2, which gives (2, 4) / 2 = (1, 2) with no rounding, so the checks
        // can be exact. The z of 7 would give visibly different coordinates if it were taken as
        // the divisor.
        const float v0[4] = {2.0f, 4.0f, 7.0f, 2.0f};
        return PixelFloat(input == 0 ? v0[c] : 0.0f);
    };
    const SSerialRunWords run = RunSerialLowered("op138 o0, v0, t0, s0", options);
    // The error and the sample count are asserted before anything is indexed, because a failed run
    // may have no pixels to read.
    ASSERT_EQ("", run.error);
    ASSERT_EQ(8u, run.samples.size());
    for (const SSerialSample& s : run.samples)
    {
        EXPECT_EQ(1.0f, s.coordinates[0]);
        EXPECT_EQ(2.0f, s.coordinates[1]);
    }
    // (1 + 10 x 2, 2, no level, no reference).
    EXPECT_EQ(PixelFloat(21.0f), run.pixels[0][0].value);
    // The fourth word is Planar's mark for a message without a reference.
    EXPECT_EQ(PixelFloat(-1.0f), run.pixels[0][3].value);
}

// The interpreter and the lowered run hand the sampler different vectors for the same direction.
// Direction makes their answers comparable, and the sample log then shows that the lowered vector
// really was projected.
TEST(ChannelSerialSamplingRun, ACubeSampleReachesTheSamplerProjectedOntoTheCube)
{
    for (unsigned int simd : {8u, 16u})
    {
        SSerialRunOptions options = Sampling(4, simd, SHADER_RESOURCE_CUBE, Direction);
        options.input = [](unsigned int, unsigned int input, unsigned int c) {
            // The major component is x, and it is negative. Division by its magnitude must keep
            // the sign, so x becomes -1 and not 1.
            const float v0[4] = {-3.0f, 2.0f, 1.0f, 0.0f};
            return PixelFloat(input == 0 ? v0[c] : 0.0f);
        };
        const SSerialRunWords lowered = RunSerialLowered("sample o0, v0, t0, s0", options);
        // The tolerance replaces the exact comparison because thirds are rounded, and the two runs
        // reach them along different paths: one divides once in the sampler, the other projects
        // first.
        EXPECT_EQ("", CompareSerialRuns(RunSerialIR("sample o0, v0, t0, s0", options), lowered, ~0u, 2e-7f));
        ASSERT_EQ(size_t(simd), lowered.samples.size());
        const float expected[3] = {-1.0f, 2.0f / 3.0f, 1.0f / 3.0f};
        for (unsigned int c = 0; c < 3; ++c)
        {
            // Each pixel has the same input, so the first sample stands for the rest. The size
            // assertion above makes the index valid.
            const float seen = lowered.samples[0].coordinates[c];
            // The right side is one step of the float grid at the expected magnitude, about 1.2e-7
            // at 1, 6e-8 at 2/3 and 3e-8 at 1/3. The allowance thus shrinks with the value, unlike
            // a fixed epsilon.
            EXPECT_LE(std::fabs(seen - expected[c]), std::nextafter(std::fabs(expected[c]), 2.0f) - std::fabs(expected[c]))
                << c << ": " << seen;
        }
    }
}

// The sampler returns one constant texel, so the words depend only on the conversion arithmetic
// and on the saturation that follows it. The second run drops _sat and shows that the limit on
// alpha comes from the modifier and not from the conversion.
TEST(ChannelSerialSamplingRun, AConvertedSaturatedSampleGivesTheFormulasRGBWithAlphaSaturated)
{
    // The texel as video-range (V, Y, U) and an alpha above 1.
    SSerialRunOptions options = Sampling(4, 8, SHADER_RESOURCE_2D,
                                         [](const SSerialSample&) { return std::array<float, 4>{1.0f, 0.5f, 0.5f, 1.5f}; });
    // This entry turns the conversion on, although its value is 0. Tests that leave it alone get
    // the sampler's answer back unconverted.
    options.conversion[0] = 0;
    const SSerialRunWords run = RunSerialLowered("sample_sat o0, v0, t0, s0", options);
    ASSERT_EQ("", run.error);
    // R = sat(1.164 x 0.4375 + 1.596 x 0.5), G = 0.50925 - 0.813 x 0.5, B = 0.50925 + 2.018 x 0.
    const float expected[4] = {1.0f, 0.10275f, 0.50925f, 1.0f};
    // The luma term is 1.164 x 0.4375 = 0.50925. Red adds 0.798 and reaches 1.30725, which
    // saturates to 1; green subtracts 0.4065 and gives 0.10275; blue keeps 0.50925 because U lies
    // at its midpoint. Alpha goes from 1.5 to 1.
    for (unsigned int p = 0; p < 8; ++p)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            // The coefficients have no exact float form and the products are rounded, so the check
            // allows 2e-6 rather than asking for equal words.
            EXPECT_NEAR(expected[c], std::bit_cast<float>(run.pixels[p][c].value), 2e-6f) << p << " " << c;
        }
    }
    // Without _sat alpha passes unchanged.
    const SSerialRunWords plain = RunSerialLowered("sample o0, v0, t0, s0", options);
    ASSERT_EQ("", plain.error);
    EXPECT_EQ(PixelFloat(1.5f), plain.pixels[3][3].value);
}

// The layer is read from the sampler's side, in the message slot, and not from the output words.
// Planar does not return the third coordinate, so the words could not show whether the clamp ran.
TEST(ChannelSerialSamplingRun, TheArrayIndexReachesTheSamplerClampedTo511WhenTheTableAsks)
{
    // A row gives the layer as it stands in v0.z, whether the workaround is requested, and the
    // index the sampler should see once the source modifier and the clamp are applied.
    struct SCase
    {
        const char* listing;
        float layer;
        bool clamp;
        float seen;
    };
    // A NaN index must come out as 511: the minimum has to pick the operand that is a number. A
    // clamp written as a comparison that keeps the index when the test fails would let the NaN
    // through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const SCase cases[] = {
        {"sample_l o0, v0, t0, s0", 700.0f, true, 511.0f},
        {"sample_l o0, v0, t0, s0", nan, true, 511.0f},
        {"sample_l o0, v0, t0, s0", 700.0f, false, 700.0f},
        {"sample_l o0, v0, t0, s0", 3.0f, true, 3.0f},
        // The message negates the stored index: the sampler still sees min(-(-700), 511).
        {"sample_l o0, -v0, t0, s0", -700.0f, true, 511.0f},
        // Sixteen pixels through the eight-pixel comparison: each register clamped alike.
        {"sample_c_l o0, -v0, t0, s0, v1", -700.0f, true, 511.0f},
    };
    for (const SCase& c : cases)
    {
        for (unsigned int simd : {8u, 16u})
        {
            SSerialRunOptions options = Sampling(7, simd, SHADER_RESOURCE_2D_ARRAY, Planar);
            if (c.clamp)
            {
                // Without this entry the index passes unchanged, as the row that expects 700
                // shows. The entry is added per case, so clamped and unclamped rows run through
                // the same code.
                options.workarounds.push_back({21, 7});
            }
            // The lambda captures this copy by value, so the stored input function does not depend
            // on the loop's case object.
            const float layer = c.layer;
            options.input = [layer](unsigned int, unsigned int input, unsigned int k) {
                const float v0[4] = {0.5f, 0.25f, layer, 1.0f};
                // The 0.5 serves as the reference in the listing that reads v1; the sample_l
                // listings do not use it.
                return PixelFloat(input == 0 ? v0[k] : 0.5f);
            };
            const SSerialRunWords run = RunSerialLowered(c.listing, options);
            ASSERT_EQ("", run.error) << c.listing;
            ASSERT_EQ(size_t(simd), run.samples.size()) << c.listing;
            for (const SSerialSample& s : run.samples)
            {
                // Slot 2 holds the layer for a 2D array in these messages. Comparing the float's
                // words instead of the floats makes the match exact to the bit.
                EXPECT_EQ(PixelFloat(c.seen), PixelFloat(s.slots[2]))
                    << c.listing << " layer " << c.layer << " pixel " << s.pixel;
            }
        }
    }
}

// The expected words come from the inputs by hand, and both the interpreter and the lowered run
// are held to them. Each listing runs on the lane model and on the EU, at eight and at sixteen
// pixels.
TEST(ChannelSerialSamplingRun, ArrayedComparisonsWithABiasOrLevelSampleTheirOwnLayer)
{
    // Generation 5.75 lowers these through eight-pixel messages; the sampler reads the layer where the
    // message layout has it (v of a 1D array, r of a 2D array) and answers
    // (u + 10 v + 100 r, the bias or level, the reference, 0).
    const CSerialSampler layered = [](const SSerialSample& s) {
        // The weights 1, 10 and 100 give each coordinate its own place in the sum, so a layer in
        // the wrong slot changes the result: a layer of 3 adds 30 when read from v and 300 when
        // read from r.
        return std::array<float, 4>{s.coordinates[0] + 10.0f * s.coordinates[1] + 100.0f * s.coordinates[2], s.level,
                                    s.reference, 0.0f};
    };
    struct SCase
    {
        SHADER_RESOURCE_TYPE type;
        std::array<float, 4> v0;
        float expected; // u + 10 v + 100 r with the layer in its place
    };
    // In the 1D row z = 7 is a decoy. A lowering that passed it on in the r slot would add 700 to
    // the expected 30.5.
    const SCase cases[] = {
        // u = 0.5, layer 3: 0.5 + 30.
        {SHADER_RESOURCE_1D_ARRAY, {0.5f, 3.0f, 7.0f, 1.5f}, 30.5f},
        // u = 0.5, v = 0.25, layer 3: 0.5 + 2.5 + 300.
        {SHADER_RESOURCE_2D_ARRAY, {0.5f, 0.25f, 3.0f, 1.5f}, 303.0f},
    };
    struct SWidth
    {
        unsigned int simd;
        bool eu;
    };
    const SWidth widths[] = {{8, false}, {16, false}, {8, true}, {16, true}};
    for (const SCase& c : cases)
    {
        // One set of expected values serves both listings, because the level and the bias both
        // come from v0.w and both arrive in the sampler's level field.
        for (const char* listing : {"sample_c_l o0, v0, t0, s0, v1", "sample_c_b o0, v0, t0, s0, v1"})
        {
            for (const SWidth& w : widths)
            {
                SSerialRunOptions options = Sampling(7, w.simd, c.type, layered);
                options.eu = w.eu;
                const std::array<float, 4> v0 = c.v0;
                options.input = [v0](unsigned int, unsigned int input, unsigned int k) {
                    return PixelFloat(input == 0 ? v0[k] : 0.75f);
                };
                // The bias or level is w = 1.5, the reference v1.x = 0.75.
                const uint32_t expected[4] = {PixelFloat(c.expected), PixelFloat(1.5f), PixelFloat(0.75f), 0u};
                const std::string where = std::string(listing) + " on type " + std::to_string(int(c.type)) +
                                          (w.eu ? ", EU" : ", lanes") + " at SIMD" + std::to_string(w.simd);
                // The two runs live in a temporary list that lasts for the whole loop, so the
                // reference stays valid. Both are checked against the same constants, which
                // catches an error that the two share.
                for (const SSerialRunWords& run : {RunSerialIR(listing, options), RunSerialLowered(listing, options)})
                {
                    ASSERT_EQ("", run.error) << where;
                    ASSERT_EQ(size_t(w.simd), run.pixels.size()) << where;
                    for (unsigned int p = 0; p < w.simd; ++p)
                    {
                        for (unsigned int k = 0; k < 4; ++k)
                        {
                            EXPECT_EQ(expected[k], run.pixels[p][k].value) << where << ", pixel " << p << " word " << k;
                        }
                    }
                }
            }
        }
    }
}

// Loads fetch from a fake texture whose texels name their own position, so the words in o0 show
// which texel was read. The three listings cover a plain load, one with immediate offsets, and one
// with a write mask and a swizzle.
TEST(ChannelSerialSamplingRun, ATexelLoadReadsTheTexelAtItsCoordinatesPlusTheOffsets)
{
    struct SCase
    {
        const char* listing;
        uint32_t x, y;
    };
    // Texel (x, y) of the fake texture holds the integers (x, y, 0, level).
    const SCase cases[] = {{"ld o0, v0, t0", 1, 2}, {"ld o0, v0<1,-1,0>, t0", 2, 1}, {"ld o0.yw, v0, t0.yxxx", 1, 2}};
    for (uint32_t core : {3u, 4u, 7u})
    {
        for (unsigned int simd : {8u, 16u})
        {
            for (const SCase& c : cases)
            {
                SSerialRunOptions options = Sampling(core, simd, SHADER_RESOURCE_2D, Planar);
                // One level of 4 x 4 is enough: the offsets <1,-1,0> turn (1, 2) into (2, 1),
                // still inside the texture, so no out-of-range rule comes into play.
                options.textures[0] = shadertest::SIRTexture::Make(SHADER_RESOURCE_2D, {{4, 4}});
                options.input = [](unsigned int, unsigned int input, unsigned int k) {
                    // These are raw integers and not PixelFloat words, because a load takes
                    // integer coordinates. The unequal x and y make a swap visible.
                    const uint32_t v0[4] = {1, 2, 0, 0};
                    return input == 0 ? v0[k] : 0u;
                };
                // The mov fills o0 with the float 9, whose word is unlike the small integers in
                // the texels. A channel the load failed to write, or wrote against its mask, can
                // then be told from a loaded one.
                const std::string listing = std::string("mov o0, l(9, 9, 9, 9)\n") + c.listing;
                const SSerialRunWords lowered = RunSerialLowered(listing, options);
                EXPECT_EQ("", CompareSerialRuns(RunSerialIR(listing, options), lowered, ~0u, kExactWords))
                    << c.listing << " on core " << core << " at SIMD" << simd;
                ASSERT_EQ(size_t(simd), lowered.pixels.size());
                // The expected layout is chosen by looking for the mask in the listing's text. A
                // new case with another mask or swizzle needs its own branch here, or it will be
                // held to the unswizzled layout.
                const bool swizzled = std::string(c.listing).find(".yw") != std::string::npos;
                // The swizzled load writes returned x into y and w; x and z keep the float 9.
                const uint32_t nine = PixelFloat(9.0f);
                // The swizzle yxxx puts returned x into both y and w, so the masked load at (1, 2)
                // gives (9, 1, 9, 1). The plain load there gives (1, 2, 0, 0).
                const uint32_t expected[4] = {swizzled ? nine : c.x, swizzled ? c.x : c.y, swizzled ? nine : 0u,
                                              swizzled ? c.x : 0u};
                for (unsigned int k = 0; k < 4; ++k)
                {
                    // The last pixel is the one checked by hand, which at SIMD16 lies in the upper
                    // half. The comparison above covers the others.
                    EXPECT_EQ(expected[k], lowered.pixels[simd - 1][k].value) << c.listing << " word " << k;
                }
            }
        }
    }
}

// The three queries ask for the same level and differ in the form of the answer: integers, floats
// and reciprocals. Each is held to hand-worked words and to the interpreter.
TEST(ChannelSerialSamplingRun, SizeQueriesOfALevel)
{
    // Level 2 of 64 x 32: 16 x 8, three levels. Generation 4.0, whose float message needs no
    // conversion.
    SSerialRunOptions options = Sampling(3, 8, SHADER_RESOURCE_2D, Planar);
    options.textures[0] = shadertest::SIRTexture::Make(SHADER_RESOURCE_2D, {{64, 32}, {32, 16}, {16, 8}});
    // The level number is the integer 2, given as a raw word and not as a float.
    options.input = [](unsigned int, unsigned int input, unsigned int) { return input == 0 ? 2u : 0u; };
    struct SCase
    {
        const char* listing;
        std::array<uint32_t, 2> xy;
        bool againstIR;
    };
    // The reciprocals are 1/16 = 0.0625 and 1/8 = 0.125. Sizes that are powers of two keep them
    // exact, so whole words can be compared.
    const SCase cases[] = {
        {"resinfo o0, v0.x, t0", {16, 8}, true},
        {"op148 o0, v0.x, t0", {PixelFloat(16.0f), PixelFloat(8.0f)}, true},
        {"op150 o0, v0.x, t0", {PixelFloat(0.0625f), PixelFloat(0.125f)}, true},
    };
    for (const SCase& c : cases)
    {
        const SSerialRunWords lowered = RunSerialLowered(c.listing, options);
        ASSERT_EQ("", lowered.error) << c.listing;
        if (c.againstIR)
        {
            EXPECT_EQ("", CompareSerialRuns(RunSerialIR(c.listing, options), lowered, ~0u, kExactWords)) << c.listing;
        }
        // Only width and height are checked by hand.
        for (unsigned int p = 0; p < 8; ++p)
        {
            EXPECT_EQ(c.xy[0], lowered.pixels[p][0].value) << c.listing;
            EXPECT_EQ(c.xy[1], lowered.pixels[p][1].value) << c.listing;
        }
    }
}

// Gives both derivatives as explicit operands and compares what comes back, at each core and
// width. The x derivative is v1.xy and the y derivative is v0.wz, the first two channels of the
// swizzled operand.
TEST(ChannelSerialSamplingRun, GradientSamplesAgreeWithTheIRInterpreterPixelByPixel)
{
    // (x + 10 y, d/dx and d/dy of x, of y): every pixel's own words.
    const CSerialSampler gradient = [](const SSerialSample& s) {
        // Two derivatives share the second word, kept apart by the factor 100. At pixel 4 d/dx of
        // x is 0.5 and d/dy of x is 2, which gives 200.5; with the two exchanged it would be 52.
        return std::array<float, 4>{s.coordinates[0] + 10.0f * s.coordinates[1], s.ddx[0] + 100.0f * s.ddy[0], s.ddx[1],
                                    s.ddy[1]};
    };
    for (uint32_t core : {3u, 4u, 7u})
    {
        for (unsigned int simd : {8u, 16u, 32u})
        {
            SSerialRunOptions options = Sampling(core, simd, SHADER_RESOURCE_2D, gradient);
            options.input = Inputs;
            const char* const listing = "sample_d o0, v0, t0, s0, v1, v0.wzyx";
            const SSerialRunWords lowered = RunSerialLowered(listing, options);
            EXPECT_EQ("", CompareSerialRuns(RunSerialIR(listing, options), lowered, ~0u, kExactWords))
                << "core " << core << " at SIMD" << simd;
            EXPECT_EQ(size_t(simd), lowered.samples.size());
        }
    }
}

// Repeats the sampling listings with the lowered code run on the EU, and adds a check of the
// coordinates the sampler received. That second check catches a wrong message even where the
// answer function would hide it.
TEST(ChannelSerialSamplingRun, EightPixelSamplesOnTheEUAgreeWithTheIRRun)
{
    // v0 of every pixel for the fixed-input cases.
    const auto fixed = [](std::array<float, 4> v0) {
        // The vector is captured by value, because the returned function outlives the call that
        // made it. Inputs other than v0 read 0.5.
        return CSerialInputs([v0](unsigned int, unsigned int input, unsigned int c) {
            return PixelFloat(input == 0 ? v0[c] : 0.5f);
        });
    };
    struct SCase
    {
        const char* listing;
        SHADER_RESOURCE_TYPE type;
        CSerialInputs input;
        // The coordinates the sampler sees at pixel p (by hand from the inputs).
        std::function<std::array<float, 3>(unsigned int)> seen;
        // Rows leave this at true by default. Where it is false, the words are checked against
        // constants in place of an IR run.
        bool againstIR = true; // the IR interpreter has the opcode
    };
    const SCase cases[] = {
        {"sample o0, v0, t0, s0", SHADER_RESOURCE_2D, Inputs,
         [](unsigned int p) { return std::array<float, 3>{float(p) + 1.0f, 2.0f * float(p) - 3.0f, 0.0f}; }},
        // A header with the channel disables of the mask.
        {"mov o0, l(5, 6, 7, 8)\nsample o0.xz, v0.yxzw, t0.wzyx, s0", SHADER_RESOURCE_2D, Inputs,
         [](unsigned int p) { return std::array<float, 3>{2.0f * float(p) - 3.0f, float(p) + 1.0f, 0.0f}; }},
        {"sample_b o0, v0, t0, s0", SHADER_RESOURCE_2D, Inputs,
         [](unsigned int p) { return std::array<float, 3>{float(p) + 1.0f, 2.0f * float(p) - 3.0f, 0.0f}; }},
        {"mov o0, l(5, 6, 7, 8)\nsample_l o0.yw, v0, t0, s0", SHADER_RESOURCE_2D, Inputs,
         [](unsigned int p) { return std::array<float, 3>{float(p) + 1.0f, 2.0f * float(p) - 3.0f, 0.0f}; }},
        {"sample_c o0, v0, t0, s0, v1", SHADER_RESOURCE_2D, Inputs,
         [](unsigned int p) { return std::array<float, 3>{float(p) + 1.0f, 2.0f * float(p) - 3.0f, 0.0f}; }},
        {"sample_c_l o0, v0, t0, s0, v1.y", SHADER_RESOURCE_2D, Inputs,
         [](unsigned int p) { return std::array<float, 3>{float(p) + 1.0f, 2.0f * float(p) - 3.0f, 0.0f}; }},
        {"sample_c_b o0, v0, t0, s0, v1", SHADER_RESOURCE_2D, Inputs,
         [](unsigned int p) { return std::array<float, 3>{float(p) + 1.0f, 2.0f * float(p) - 3.0f, 0.0f}; }},
        // The projective divide: (2, 4) / 2.
        {"op138 o0, v0, t0, s0", SHADER_RESOURCE_2D, fixed({2.0f, 4.0f, 7.0f, 2.0f}),
         [](unsigned int) { return std::array<float, 3>{1.0f, 2.0f, 0.0f}; }, false},
        // The cube projection: (-3, 2, 1) / 3.
        {"sample o0, v0, t0, s0", SHADER_RESOURCE_CUBE, fixed({-3.0f, 2.0f, 1.0f, 0.0f}),
         [](unsigned int) { return std::array<float, 3>{-1.0f, 2.0f / 3.0f, 1.0f / 3.0f}; }},
    };
    for (uint32_t core : {3u, 4u, 7u})
    {
        for (const SCase& c : cases)
        {
            const bool cube = c.type == SHADER_RESOURCE_CUBE;
            // The cube needs Direction, since the interpreter passes the raw vector and the
            // lowered run the projected one. Planar would give different answers for the two.
            SSerialRunOptions options = Sampling(core, 8, c.type, cube ? CSerialSampler(Direction) : Planar);
            options.eu = true;
            options.input = c.input;
            const SSerialRunWords eu = RunSerialLowered(c.listing, options);
            ASSERT_EQ("", eu.error) << c.listing << " on core " << core;
            if (c.againstIR)
            {
                EXPECT_EQ("", CompareSerialRuns(RunSerialIR(c.listing, options), eu, ~0u, cube ? 2e-7f : kExactWords))
                    << c.listing << " on core " << core;
            }
            else
            {
                // (1 + 10 x 2, 2, no level, no reference).
                EXPECT_EQ(PixelFloat(21.0f), eu.pixels[6][0].value) << c.listing << " on core " << core;
                EXPECT_EQ(PixelFloat(-1.0f), eu.pixels[6][3].value) << c.listing << " on core " << core;
            }
            ASSERT_EQ(8u, eu.samples.size()) << c.listing << " on core " << core;
            for (const SSerialSample& s : eu.samples)
            {
                // The expectation is looked up by the pixel number in the sample, not by its
                // position in the log, so the order in which the samples arrive does not matter.
                const std::array<float, 3> expected = c.seen(s.pixel);
                for (unsigned int k = 0; k < 3; ++k)
                {
                    // Within an ulp.
                    const float e = std::fabs(expected[k]);
                    // The target 2 e + 1 lies above e for any magnitude, zero included, so
                    // nextafter always steps upwards. At zero that step is the smallest subnormal
                    // float, which leaves practically no room where 0 is expected.
                    EXPECT_LE(std::fabs(s.coordinates[k] - expected[k]), std::nextafter(e, 2.0f * e + 1.0f) - e)
                        << c.listing << " on core " << core << ", pixel " << s.pixel << " coordinate " << k;
                }
            }
        }
    }
}

// Covers three kinds of result handling on the EU in turn: integer texel loads, size queries and
// colour conversion. Each part runs on the three cores with options of its own.
TEST(ChannelSerialSamplingRun, TexelLoadsSizeQueriesAndConversionsOnTheEU)
{
    // Texel (x, y) of the fake texture holds the integers (x, y, 0, level).
    struct SLoad
    {
        const char* listing;
        uint32_t x, y;
    };
    const SLoad loads[] = {{"ld o0, v0, t0", 1, 2}, {"ld o0, v0<1,-1,0>, t0", 2, 1}};
    for (uint32_t core : {3u, 4u, 7u})
    {
        for (const SLoad& c : loads)
        {
            SSerialRunOptions options = Sampling(core, 8, SHADER_RESOURCE_2D, Planar);
            options.eu = true;
            options.textures[0] = shadertest::SIRTexture::Make(SHADER_RESOURCE_2D, {{4, 4}});
            options.input = [](unsigned int, unsigned int input, unsigned int k) {
                const uint32_t v0[4] = {1, 2, 0, 0};
                return input == 0 ? v0[k] : 0u;
            };
            const SSerialRunWords eu = RunSerialLowered(c.listing, options);
            EXPECT_EQ("", CompareSerialRuns(RunSerialIR(c.listing, options), eu, ~0u, kExactWords))
                << c.listing << " on core " << core;
            ASSERT_EQ(8u, eu.pixels.size()) << c.listing << " on core " << core;
            const uint32_t expected[4] = {c.x, c.y, 0, 0};
            for (unsigned int k = 0; k < 4; ++k)
            {
                // The inputs do not vary by pixel, so one pixel is enough for the check by hand;
                // the comparison above covers the rest.
                EXPECT_EQ(expected[k], eu.pixels[5][k].value) << c.listing << " on core " << core << " word " << k;
            }
        }
    }
    // Level 2 of 64 x 32 is 16 x 8.
    struct SSize
    {
        const char* listing;
        std::array<uint32_t, 2> xy;
    };
    const SSize sizes[] = {
        {"resinfo o0, v0.x, t0", {16, 8}},
        {"op148 o0, v0.x, t0", {PixelFloat(16.0f), PixelFloat(8.0f)}},
        {"op150 o0, v0.x, t0", {PixelFloat(0.0625f), PixelFloat(0.125f)}},
    };
    // The float and reciprocal queries run on all three cores here. The lane-model test of the
    // same queries uses core 3 only.
    for (uint32_t core : {3u, 4u, 7u})
    {
        for (const SSize& c : sizes)
        {
            SSerialRunOptions options = Sampling(core, 8, SHADER_RESOURCE_2D, Planar);
            options.eu = true;
            options.textures[0] = shadertest::SIRTexture::Make(SHADER_RESOURCE_2D, {{64, 32}, {32, 16}, {16, 8}});
            options.input = [](unsigned int, unsigned int input, unsigned int) { return input == 0 ? 2u : 0u; };
            const SSerialRunWords eu = RunSerialLowered(c.listing, options);
            ASSERT_EQ("", eu.error) << c.listing << " on core " << core;
            EXPECT_EQ("", CompareSerialRuns(RunSerialIR(c.listing, options), eu, ~0u, kExactWords))
                << c.listing << " on core " << core;
            for (unsigned int p = 0; p < 8; ++p)
            {
                EXPECT_EQ(c.xy[0], eu.pixels[p][0].value) << c.listing << " on core " << core;
                EXPECT_EQ(c.xy[1], eu.pixels[p][1].value) << c.listing << " on core " << core;
            }
        }
    }
    // A converted _sat sample: the texel as (V, Y, U) = (1, 0.5, 0.5) with alpha 1.5.
    for (uint32_t core : {3u, 4u, 7u})
    {
        SSerialRunOptions options = Sampling(core, 8, SHADER_RESOURCE_2D,
                                             [](const SSerialSample&) { return std::array<float, 4>{1.0f, 0.5f, 0.5f, 1.5f}; });
        options.eu = true;
        options.conversion[0] = 0;
        const SSerialRunWords eu = RunSerialLowered("sample_sat o0, v0, t0, s0", options);
        ASSERT_EQ("", eu.error) << "core " << core;
        // R = sat(1.164 x 0.4375 + 1.596 x 0.5), G = 0.50925 - 0.813 x 0.5, B = 0.50925 + 2.018 x 0.
        const float expected[4] = {1.0f, 0.10275f, 0.50925f, 1.0f};
        // Every pixel is checked because there is no IR comparison in this part to cover the ones
        // left out.
        for (unsigned int p = 0; p < 8; ++p)
        {
            for (unsigned int k = 0; k < 4; ++k)
            {
                EXPECT_NEAR(expected[k], std::bit_cast<float>(eu.pixels[p][k].value), 2e-6f)
                    << "core " << core << " pixel " << p << " channel " << k;
            }
        }
    }
}

// Three parts follow: 2D gradients against the interpreter, a cube gradient against hand-worked
// values, and the array clamp. All of them read the sample log, so they test the message contents
// and not only the words returned.
TEST(ChannelSerialSamplingRun, GradientsAndTheArrayClampOnTheEU)
{
    const CSerialSampler gradient = [](const SSerialSample& s) {
        return std::array<float, 4>{s.coordinates[0] + 10.0f * s.coordinates[1], s.ddx[0] + 100.0f * s.ddy[0], s.ddx[1],
                                    s.ddy[1]};
    };
    for (uint32_t core : {3u, 4u, 7u})
    {
        for (unsigned int simd : {8u, 16u})
        {
            SSerialRunOptions options = Sampling(core, simd, SHADER_RESOURCE_2D, gradient);
            options.eu = true;
            options.input = Inputs;
            const char* const listing = "sample_d o0, v0, t0, s0, v1, v0.wzyx";
            const SSerialRunWords eu = RunSerialLowered(listing, options);
            EXPECT_EQ("", CompareSerialRuns(RunSerialIR(listing, options), eu, ~0u, kExactWords))
                << "core " << core << " at SIMD" << simd;
            ASSERT_EQ(size_t(simd), eu.samples.size()) << "core " << core << " at SIMD" << simd;
            for (const SSerialSample& s : eu.samples)
            {
                // Pixel p: (x, y) = (p + 1, 2 p - 3), d/dx = v1.xy = (0.125 p, 1), d/dy = v0.wz = (0.25 p + 1, 0.5 p).
                const float p = float(s.pixel);
                // The order here is the coordinates, then both x derivatives, then both y
                // derivatives. The cube part below uses another order, so the two expected tables
                // cannot be exchanged.
                const float seen[6] = {s.coordinates[0], s.coordinates[1], s.ddx[0], s.ddx[1], s.ddy[0], s.ddy[1]};
                const float expected[6] = {p + 1.0f, 2.0f * p - 3.0f, 0.125f * p, 1.0f, 0.25f * p + 1.0f, 0.5f * p};
                for (unsigned int k = 0; k < 6; ++k)
                {
                    EXPECT_EQ(expected[k], seen[k]) << "core " << core << " at SIMD" << simd << ", pixel " << s.pixel
                                                    << " value " << k;
                }
            }
        }
    }
    // A cube SAMPLE_D at (-3, 2, 1) with d/dx (0.3, 0.6, 0) and d/dy (0, 0, 0.9): face 1 (-x), s = 1/3,
    // t = -2/3, ds/dx = 1/30, ds/dy = 0.3, dt/dx = -4/15, dt/dy = 0.
    for (uint32_t core : {3u, 4u, 7u})
    {
        SSerialRunOptions options = Sampling(core, 8, SHADER_RESOURCE_CUBE, Planar);
        options.eu = true;
        options.input = [](unsigned int, unsigned int input, unsigned int c) {
            // The rows are v0, v1 and v2: the direction and its two derivatives. They are the same
            // for each pixel, which keeps the whole run on one face.
            const float v[3][4] = {{-3.0f, 2.0f, 1.0f, 0.0f}, {0.3f, 0.6f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.9f, 0.0f}};
            return PixelFloat(input < 3 ? v[input][c] : 0.0f);
        };
        const SSerialRunWords eu = RunSerialLowered("sample_d o0, v0, t0, s0, v1, v2", options);
        ASSERT_EQ("", eu.error) << "core " << core;
        ASSERT_EQ(8u, eu.samples.size()) << "core " << core;
        // On the -x face s is z / 3 and t is -y / 3. Along x the major axis shrinks by 0.3, so
        // ds/dx = (0 + 1/3 x 0.3) / 3 = 1/30 and dt/dx = -(0.6 + 2/3 x 0.3) / 3 = -4/15. Along y
        // only z moves, which gives ds/dy = 0.9 / 3 = 0.3.
        const float expected[6] = {1.0f / 3.0f, -2.0f / 3.0f, 1.0f / 30.0f, 0.3f, -4.0f / 15.0f, 0.0f};
        for (const SSerialSample& s : eu.samples)
        {
            // Derivatives are grouped by coordinate here, ds/dx, ds/dy, dt/dx, dt/dy, to match the
            // expected table.
            const float seen[6] = {s.slots[0], s.slots[1], s.ddx[0], s.ddy[0], s.ddx[1], s.ddy[1]};
            for (unsigned int k = 0; k < 6; ++k)
            {
                EXPECT_NEAR(expected[k], seen[k], 1e-6f) << "core " << core << " pixel " << s.pixel << " value " << k;
            }
            // The face number selects one of six images, so it has to be exact; the tolerance
            // above is only for the divided values.
            EXPECT_EQ(1.0f, s.slots[2]) << "core " << core << ": the face";
        }
    }
    // Generation 5.75 clamps a 2D array's layer to 511 when the workaround table asks.
    struct SClamp
    {
        float layer;
        bool clamp;
        float seen;
    };
    const SClamp clamps[] = {{700.0f, true, 511.0f},
                             {std::numeric_limits<float>::quiet_NaN(), true, 511.0f},
                             {700.0f, false, 700.0f},
                             {3.0f, true, 3.0f}};
    for (const SClamp& c : clamps)
    {
        SSerialRunOptions options = Sampling(7, 8, SHADER_RESOURCE_2D_ARRAY, Planar);
        options.eu = true;
        if (c.clamp)
        {
            options.workarounds.push_back({21, 7});
        }
        const float layer = c.layer;
        options.input = [layer](unsigned int, unsigned int input, unsigned int k) {
            const float v0[4] = {0.5f, 0.25f, layer, 1.0f};
            return PixelFloat(input == 0 ? v0[k] : 0.5f);
        };
        const SSerialRunWords eu = RunSerialLowered("sample_l o0, v0, t0, s0", options);
        ASSERT_EQ("", eu.error) << c.layer;
        ASSERT_EQ(8u, eu.samples.size()) << c.layer;
        for (const SSerialSample& s : eu.samples)
        {
            EXPECT_EQ(PixelFloat(c.seen), PixelFloat(s.slots[2])) << "layer " << c.layer << " pixel " << s.pixel;
        }
    }
}

// A sixteen-pixel run has two registers per channel, so the danger is a half that is lost or
// exchanged. Each pixel's first word is checked by hand in addition to the comparison with the
// interpreter.
TEST(ChannelSerialSamplingRun, SixteenPixelSamplesOnTheEUKeepEveryPixelInItsPlace)
{
    for (uint32_t core : {3u, 4u, 7u})
    {
        for (const char* listing : {"sample o0, v0, t0, s0", "sample_c_l o0, v0, t0, s0, v1"})
        {
            SSerialRunOptions options = Sampling(core, 16, SHADER_RESOURCE_2D, Planar);
            options.eu = true;
            options.input = Inputs;
            const SSerialRunWords eu = RunSerialLowered(listing, options);
            EXPECT_EQ("", CompareSerialRuns(RunSerialIR(listing, options), eu, ~0u, kExactWords))
                << listing << " on core " << core;
            ASSERT_EQ(16u, eu.pixels.size()) << listing << " on core " << core;
            for (unsigned int p = 0; p < 16; ++p)
            {
                // x + 10 y of pixel p's own coordinates.
                const float x = float(p) + 1.0f, y = 2.0f * float(p) - 3.0f;
                // The value is 21 p - 29, so pixel 0 gives -29 and pixel 8 gives 139. Exchanged
                // halves would miss by 168.
                EXPECT_EQ(PixelFloat(x + 10.0f * y), eu.pixels[p][0].value) << listing << " on core " << core << " " << p;
            }
        }
    }
}

// Both key modes run on the lane model and on the EU. The test looks at two results: which pixels
// end up discarded, and whether the survivors still get their own answers.
TEST(ChannelSerialSamplingRun, AChromaKeyedSampleKillsThePixelsItsMaskDrops)
{
    // The sampler's kill bit is set where its u (p + 1 at pixel p) is 2, 5, 8, ...: pixels 1, 4, 7, ...
    // Mode 1 inverts the mask before the kill, so those pixels leave the pixel mask; mode 0 keeps them
    // and kills the others.
    const auto keyed = [](const SSerialSample& s) { return int(s.coordinates[0]) % 3 == 2; };
    struct SWidth
    {
        unsigned int simd;
        bool eu;
    };
    const SWidth widths[] = {{8, false}, {16, false}, {32, false}, {8, true}, {16, true}};
    for (uint32_t core : {3u, 4u, 7u})
    {
        for (unsigned int mode : {0u, 1u})
        {
            for (const SWidth& w : widths)
            {
                SSerialRunOptions options = Sampling(core, w.simd, SHADER_RESOURCE_2D, Planar);
                options.eu = w.eu;
                options.input = Inputs;
                options.chromaKey[0] = mode;
                options.killBit = keyed;
                const char* const listing = "sample o0, v0, t0, s0";
                const SSerialRunWords ir = RunSerialIR(listing, options);
                const SSerialRunWords lowered = RunSerialLowered(listing, options);
                const std::string where = "core " + std::to_string(core) + ", mode " + std::to_string(mode) +
                                          (w.eu ? ", EU" : ", lanes") + " at SIMD" + std::to_string(w.simd);
                ASSERT_EQ("", ir.error) << where;
                ASSERT_EQ("", lowered.error) << where;
                ASSERT_EQ(size_t(w.simd), lowered.pixels.size()) << where;
                // The kill depends on the sampler's answer, so each pixel must have sampled before
                // it can be dropped. The count therefore stays at the full width in both modes.
                ASSERT_EQ(size_t(w.simd), lowered.samples.size()) << where;
                for (unsigned int p = 0; p < w.simd; ++p)
                {
                    // The first comparison says whether the kill bit is set, the second whether a
                    // set bit kills. Pixel 1 is killed in mode 1 and kept in mode 0; pixel 0,
                    // whose bit is clear, is kept in mode 1 and killed in mode 0.
                    const bool killed = (p % 3 == 1) == (mode == 1);
                    EXPECT_EQ(killed, bool(lowered.discarded[p])) << where << ", pixel " << p;
                    // The words are compared pixel by pixel and only for survivors, since the
                    // output of a killed pixel has no meaning to check.
                    for (unsigned int k = 0; !killed && k < 4; ++k)
                    {
                        EXPECT_EQ(ir.pixels[p][k].value, lowered.pixels[p][k].value)
                            << where << ", pixel " << p << " word " << k;
                    }
                }
            }
        }
    }
}

// Neighbouring pixels lie on different faces, so the lowered code must choose the face for each
// lane on its own. A choice made once for the whole group would fail on most pixels. The EU run is
// compared with the lane model and then with the table.
TEST(ChannelSerialSamplingRun, CubeGradientsSelectEachPixelsOwnFaceOnTheEU)
{
    // Pixel p: direction v0, d/dx v1, d/dy v2; the face and, with M the major component and sigma the
    // sign of a negated face axis, s = sigma Ps / |M|, ds/dx = sigma (dPs/dx - (Ps / |M|) sign(M) dM/dx) / |M|
    // (likewise t and the y derivatives), worked out per pixel. Pixels 6 and 7 tie: x wins every tie,
    // y wins against z.
    struct SPixel
    {
        std::array<float, 3> direction, ddx, ddy;
        float face;
        float s, t, dsdx, dsdy, dtdx, dtdy;
    };
    // In the first row x = 2 is major, so s = 0.5 / 2 = 0.25 and t = -1 / 2. Its ds/dx is -(1 +
    // 0.25 x 0.5) / 2 = -9/16. The first six rows take faces 0 to 5 in order, and the last two are
    // the ties.
    const SPixel pixels[8] = {
        {{2.0f, 1.0f, -0.5f}, {0.5f, 0.25f, 1.0f}, {1.0f, -1.0f, 0.5f}, 0, 0.25f, -0.5f, -9.0f / 16, -3.0f / 8, 0.0f, 0.75f},
        {{-3.0f, 2.0f, 1.0f}, {0.3f, 0.6f, 0.0f}, {0.0f, 0.0f, 0.9f}, 1, 1.0f / 3, -2.0f / 3, 1.0f / 30, 0.3f, -4.0f / 15, 0.0f},
        {{0.5f, 4.0f, -1.0f}, {1.0f, 2.0f, 0.5f}, {-0.5f, 0.0f, 1.0f}, 2, 0.125f, -0.25f, 3.0f / 16, -0.125f, 0.25f, 0.25f},
        {{1.0f, -2.0f, 0.5f}, {0.25f, 1.0f, -1.0f}, {1.0f, 0.5f, 0.0f}, 3, 0.5f, -0.25f, 3.0f / 8, 5.0f / 8, 3.0f / 8, -1.0f / 16},
        {{-1.0f, 0.5f, 2.0f}, {1.0f, 0.0f, 0.5f}, {0.0f, 1.0f, -1.0f}, 4, -0.5f, -0.25f, 5.0f / 8, -0.25f, 1.0f / 16, -5.0f / 8},
        {{1.0f, -1.0f, -4.0f}, {2.0f, 1.0f, 1.0f}, {-1.0f, 1.0f, 2.0f}, 5, -0.25f, 0.25f, -9.0f / 16, 0.125f, -3.0f / 16, -0.125f},
        {{1.0f, 1.0f, 1.0f}, {0.5f, 0.0f, 0.25f}, {0.0f, 0.5f, 1.0f}, 0, -1.0f, -1.0f, 0.25f, -1.0f, 0.5f, -0.5f},
        {{0.0f, 2.0f, -2.0f}, {1.0f, 0.5f, 0.0f}, {0.5f, 0.0f, 1.0f}, 2, 0.0f, -1.0f, 0.5f, 0.25f, 0.25f, 0.5f},
    };
    std::vector<CSerialRow> rows;
    for (const SPixel& p : pixels)
    {
        // The braces zero the row, so the fourth channel and any input beyond the three filled
        // here read as zero.
        CSerialRow row{};
        for (unsigned int k = 0; k < 3; ++k)
        {
            row[0][k] = PixelFloat(p.direction[k]);
            row[1][k] = PixelFloat(p.ddx[k]);
            row[2][k] = PixelFloat(p.ddy[k]);
        }
        rows.push_back(row);
    }
    // Every value the message carries shows in the words.
    const CSerialSampler answer = [](const SSerialSample& s) {
        // s lies between -1 and 1, so adding 16 times the face cannot be confused with another
        // face: pixel 4 gives -0.5 + 64 = 63.5. The factor 100 separates the x derivative from the
        // y derivative in the same way.
        return std::array<float, 4>{s.slots[0] + 16.0f * s.slots[2], s.slots[1], s.ddx[0] + 100.0f * s.ddy[0],
                                    s.ddx[1] + 100.0f * s.ddy[1]};
    };
    for (uint32_t core : {3u, 4u, 7u})
    {
        for (unsigned int simd : {8u, 16u})
        {
            SSerialRunOptions options = Sampling(core, simd, SHADER_RESOURCE_CUBE, answer);
            options.input = SerialRows(rows);
            // The lane model runs the face blocks' flow control per pixel.
            options.flow = true;
            const char* const listing = "sample_d o0, v0, t0, s0, v1, v2";
            // The lane run has to come before options.eu is set, because both runs use the same
            // options object.
            const SSerialRunWords lanes = RunSerialLowered(listing, options);
            options.eu = true;
            const SSerialRunWords eu = RunSerialLowered(listing, options);
            const std::string where = "core " + std::to_string(core) + " at SIMD" + std::to_string(simd);
            ASSERT_EQ("", eu.error) << where;
            EXPECT_EQ("", CompareSerialRuns(lanes, eu, ~0u, kExactWords)) << where;
            ASSERT_EQ(size_t(simd), eu.samples.size()) << where;
            for (const SSerialSample& s : eu.samples)
            {
                // There are eight rows, and at SIMD16 pixel 8 is expected to repeat row 0, pixel 9
                // row 1, and so on.
                const SPixel& p = pixels[s.pixel % 8];
                const float expected[6] = {p.s, p.t, p.dsdx, p.dsdy, p.dtdx, p.dtdy};
                const float seen[6] = {s.slots[0], s.slots[1], s.ddx[0], s.ddy[0], s.ddx[1], s.ddy[1]};
                // Face numbers must match exactly. The values below allow 1e-6, because row 1
                // contains thirds that are rounded.
                EXPECT_EQ(p.face, s.slots[2]) << where << ", pixel " << s.pixel << ": the face";
                for (unsigned int k = 0; k < 6; ++k)
                {
                    EXPECT_NEAR(expected[k], seen[k], 1e-6f) << where << ", pixel " << s.pixel << " value " << k;
                }
            }
        }
    }
}

// A source negate applies to the whole address, including parts the lowering fills in itself. Such
// a value has to be stored with the opposite sign so that it is right once the message has negated
// it. The two halves check this for the constant v of a 1D gradient and for the clamped layer.
TEST(ChannelSerialSamplingRun, NegatedCoordinatesReachTheSamplerTurnedBack)
{
    // Generation 4 samples a 1D gradient at v = 0.5: under the address negate the lowering moves
    // -0.5, which the message negates back.
    for (uint32_t core : {3u, 4u})
    {
        for (bool eu : {false, true})
        {
            SSerialRunOptions options = Sampling(core, 8, SHADER_RESOURCE_1D, Planar);
            options.eu = eu;
            options.input = Inputs;
            const SSerialRunWords run = RunSerialLowered("sample_d o0, -v0, t0, s0, v1, v1", options);
            ASSERT_EQ("", run.error) << "core " << core;
            ASSERT_EQ(8u, run.samples.size()) << "core " << core;
            for (const SSerialSample& s : run.samples)
            {
                // At pixel 3 v0.x is 4, so the sampler must see -4: the user's coordinate is
                // negated once and not turned back.
                EXPECT_EQ(-(float(s.pixel) + 1.0f), s.slots[0]) << "core " << core << ", pixel " << s.pixel;
                EXPECT_EQ(0.5f, s.slots[1]) << "core " << core << ", pixel " << s.pixel;
            }
        }
    }
    // Generation 5.75, sixteen pixels through eight-pixel messages: the clamp runs once per register
    // and both registers see min(-layer, 511); the message's negate turns -511 back into 511. Even
    // pixels at layer -700, odd ones at 3.
    for (bool eu : {false, true})
    {
        SSerialRunOptions options = Sampling(7, 16, SHADER_RESOURCE_2D_ARRAY, Planar);
        options.eu = eu;
        options.workarounds.push_back({21, 7});
        options.input = [](unsigned int pixel, unsigned int input, unsigned int k) {
            // Layers alternate within each register, so the clamp must act on lanes separately.
            // Even pixels give min(700, 511) = 511. Odd ones give min(-3, 511) = -3, which shows
            // that only the upper bound is applied.
            const float v0[4] = {0.5f, 0.25f, pixel % 2 == 0 ? -700.0f : 3.0f, 1.0f};
            return PixelFloat(input == 0 ? v0[k] : 0.5f);
        };
        const SSerialRunWords run = RunSerialLowered("sample_c_l o0, -v0, t0, s0, v1", options);
        ASSERT_EQ("", run.error) << (eu ? "EU" : "lanes");
        ASSERT_EQ(16u, run.samples.size()) << (eu ? "EU" : "lanes");
        for (const SSerialSample& s : run.samples)
        {
            // The array index in the r slot of the eight-pixel message, as the sampler reads it.
            EXPECT_EQ(s.pixel % 2 == 0 ? 511.0f : -3.0f, s.slots[2]) << (eu ? "EU" : "lanes") << ", pixel " << s.pixel;
            // The u of 0.5 arrives as -0.5, so the negate still reaches the coordinates that the
            // clamp does not touch.
            EXPECT_EQ(-0.5f, s.slots[0]) << (eu ? "EU" : "lanes") << ", pixel " << s.pixel;
        }
    }
}

// A sixteen-pixel sample split into eight-pixel messages must run the second message under the
// mask of pixels 8 to 15. Under the lower half's mask the wrong pixels would sample, and the
// partial dispatch masks make that visible in the per-pixel counts.
TEST(ChannelSerialSamplingRun, EightPixelMessagesOfTheUpperHalfRunUnderItsOwnPixels)
{
    // Sixteen pixels, some of each half not dispatched: the messages of the upper half sample its
    // dispatched pixels, each with its own coordinates, and those pixels get their own answers.
    const CSerialSampler gradient = [](const SSerialSample& s) {
        return std::array<float, 4>{s.coordinates[0] + 10.0f * s.coordinates[1], s.ddx[0] + 100.0f * s.ddy[0], s.ddx[1],
                                    s.ddy[1]};
    };
    struct SCase
    {
        const char* listing;
        bool keyed;
    };
    const SCase cases[] = {
        {"sample_d o0, v0, t0, s0, v1, v0.wzyx", false},
        {"sample_c_l o0, v0, t0, s0, v1", false},
        {"sample o0, v0, t0, s0", true},
    };
    for (uint32_t core : {3u, 4u, 7u})
    {
        for (const SCase& c : cases)
        {
            // 0xFF0F dispatches pixels 0 to 3 and 8 to 15, 0x0FF0 pixels 4 to 11, and 0x00FF the
            // lower half only. In each mask the two halves differ, so using one half's mask for
            // the other changes which pixels sample.
            for (uint32_t dispatched : {0xFF0Fu, 0x0FF0u, 0x00FFu})
            {
                SSerialRunOptions options = Sampling(core, 16, SHADER_RESOURCE_2D, gradient);
                options.eu = true;
                options.dispatchMask = dispatched;
                options.input = Inputs;
                if (c.keyed)
                {
                    // Mode 0 with every kill bit set: nothing is killed.
                    options.chromaKey[0] = 0;
                    // Mode 0 kills pixels whose bit is clear, so with each bit set the key step
                    // runs but removes none. A pixel found discarded below must then have been
                    // left out by the dispatch mask.
                    options.killBit = [](const SSerialSample&) { return true; };
                }
                const SSerialRunWords ir = RunSerialIR(c.listing, options);
                const SSerialRunWords eu = RunSerialLowered(c.listing, options);
                const std::string where = std::string(c.listing) + " on core " + std::to_string(core) + ", pixels " +
                                          std::to_string(dispatched);
                ASSERT_EQ("", eu.error) << where;
                ASSERT_EQ(16u, eu.pixels.size()) << where;
                std::vector<unsigned int> seen(16, 0);
                for (const SSerialSample& s : eu.samples)
                {
                    ASSERT_LT(s.pixel, 16u) << where;
                    ++seen[s.pixel];
                    // Sampling under the right pixel number is not enough; the coordinate must
                    // also belong to that pixel. A message for the upper half built from the lower
                    // half's register would give 1 at pixel 8 where 9 is expected.
                    EXPECT_EQ(float(s.pixel) + 1.0f, s.coordinates[0]) << where << ", pixel " << s.pixel;
                }
                for (unsigned int p = 0; p < 16; ++p)
                {
                    const bool on = ((dispatched >> p) & 1u) != 0;
                    // A pixel that was not dispatched must not sample at all, and a dispatched one
                    // exactly once.
                    EXPECT_EQ(on ? 1u : 0u, seen[p]) << where << ": samples of pixel " << p;
                    // Pixels outside the dispatch mask are reported as discarded, in the same way
                    // as killed ones.
                    EXPECT_EQ(!on, bool(eu.discarded[p])) << where << ", pixel " << p;
                    // With on false the loop does not run, so words of undispatched pixels are
                    // never compared.
                    for (unsigned int k = 0; on && k < 4; ++k)
                    {
                        EXPECT_EQ(ir.pixels[p][k].value, eu.pixels[p][k].value) << where << ", pixel " << p << " word " << k;
                    }
                }
            }
        }
    }
}

} // namespace

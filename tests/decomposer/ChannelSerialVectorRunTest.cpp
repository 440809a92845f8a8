// The channel-serial dot products, cross product, normalisations, discards and inverse
// trigonometric sequences run per pixel in the LIR interpreter's lane model against the IR
// interpreter, at SIMD8, SIMD16 and SIMD32 (two passes). Named values are worked out by hand; the
// discards compare the pixels each run discards (the lowered run reads the pixel masks of the header
// registers at the end).
#include "tests/decomposer/support/ChannelSerialRun.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// The widest dispatch has to stay last: Agree returns the run of the final iteration, and callers
// read pixels up to 31 from it.
const unsigned int kDispatches[] = {8, 16, 32};

using CVec = std::array<uint32_t, 4>;

// Builds an input register as the bit patterns of four floats; components left out are +0.0, so
// F(0) is a zero register.
CVec F(float x, float y = 0.0f, float z = 0.0f, float w = 0.0f)
{
    return {PixelFloat(x), PixelFloat(y), PixelFloat(z), PixelFloat(w)};
}

// Starts from the arithmetic run's options and replaces the inputs and the compared outputs.
// Output 0 is the default; tests that only discard pass an empty list.
SSerialRunOptions WithInputs(CSerialInputs input, std::vector<unsigned int> outputs = {0})
{
    SSerialRunOptions options = ArithmeticRun();
    options.input = std::move(input);
    options.outputs = std::move(outputs);
    return options;
}

// Both runs at every dispatch width; the lowered run of the widest.
SSerialRunWords Agree(const std::string& listing, SSerialRunOptions options, unsigned int words, float tolerance)
{
    // Holds the lowered run of the current width and is overwritten each time round, so the caller
    // gets the SIMD32 run.
    SSerialRunWords widest;
    for (const unsigned int dispatch : kDispatches)
    {
        options.simd = dispatch;
        widest = RunSerialLowered(listing, options);
        // The mask words has one bit a component, so 0x7 leaves w out of the comparison. EXPECT
        // lets the remaining widths run after a mismatch, and the message names the listing and
        // the width.
        EXPECT_EQ("", CompareSerialRuns(RunSerialIR(listing, options), widest, words, tolerance))
            << listing << "\nat SIMD" << dispatch;
    }
    return widest;
}

// Reads word k of a pixel as a float. Outputs follow each other in the word index, so with outputs
// 0 and 1 word 5 is o1.y.
float Value(const SSerialRunWords& run, unsigned int pixel, unsigned int k)
{
    // The sizes are tested before the element is touched, so a run that stopped early gives a test
    // failure and not an out-of-range read. The NaN returned then fails the caller's comparison as
    // well.
    if (pixel >= run.pixels.size() || k >= run.pixels[pixel].size() || !run.pixels[pixel][k].defined)
    {
        ADD_FAILURE() << "no word " << k << " of pixel " << pixel;
        return NAN;
    }
    return SerialFloat(run.pixels[pixel][k].value);
}

TEST(ChannelSerialVectorRun, DotProductsGiveTheirWorkedValues)
{
    // (1, 2, 3, 100) and (4, 5, 6, 7): DP2 4 + 10, DP3 + 18, DP4 + 700, DPH + 7 (source 0's w unused).
    const SSerialRunOptions options = WithInputs(SerialRows({{F(1, 2, 3, 100), F(4, 5, 6, 7), F(0.25f, 0.5f, 1, 2), F(-1, 2, -3, 2.5f)}}));
    // The negated dph gives -(4 + 10 + 18) - 7 = -39, so the modifier reaches the lone w too.
    // dp2_sat gives 0.25 - 1 = -0.75, which clamps to 0.
    const struct
    {
        const char* line;
        float value;
    } cases[] = {
        {"dp2 o0, v0, v1", 14.0f},
        {"dp3 o0, v0, v1", 32.0f},
        {"dp4 o0, v0, v1", 732.0f},
        {"dph o0, v0, v1", 39.0f},
        {"dph o0, v0, -v1", -39.0f},
        // |(-1, 2, -3, 2.5)| . (0.25, 0.5, 1, 2) = 0.25 + 1 + 3 + 5.
        {"dp4 o0, |v3|, v2", 9.25f},
        // Saturated only at the end: -0.25 + 1 - 3 is below 0 before the final add of 2.5.
        {"dph_sat o0, v2, v3", 0.25f},
        {"dp2_sat o0, v2, -v3", 0.0f},
    };
    for (const auto& t : cases)
    {
        const SSerialRunWords run = Agree(t.line, options, 0xF, kExactWords);
        for (unsigned int k = 0; k < 4; ++k)
        {
            // Pixel 31 is the last lane of the second pass at SIMD32, so a lowering that handled
            // only the first pass would fail here. A dot product writes the same scalar to each of
            // the four words.
            EXPECT_EQ(t.value, Value(run, 31, k)) << t.line << " word " << k;
        }
    }
}

TEST(ChannelSerialVectorRun, TheCrossProductGivesItsWorkedValuesInXYZ)
{
    // For v0 x v1: x = 2 * 6 - 3 * 5 = -3, y = 3 * 4 - 1 * 6 = 6, z = 1 * 5 - 2 * 4 = -3. Negating
    // either source or swapping the two flips all three signs.
    const SSerialRunOptions options = WithInputs(SerialRows({{F(1, 2, 3, 9), F(4, 5, 6, 8), F(10, 20, 30, 40), F(0)}}));
    const struct
    {
        const char* line;
        float xyz[3];
    } cases[] = {
        {"xpd o0, v0, v1", {-3, 6, -3}},
        {"xpd o0, v0, -v1", {3, -6, 3}},
        {"xpd o0, -v0, v1", {3, -6, 3}},
        {"xpd o0, v1, v0", {3, -6, 3}},
    };
    for (const auto& t : cases)
    {
        // The IR leaves w open: x, y and z are compared.
        const SSerialRunWords run = Agree(t.line, options, 0x7, kExactWords);
        for (unsigned int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(t.xyz[k], Value(run, 17, k)) << t.line << " component " << k;
        }
        // The lowering moves 1.0 into a written w, so this value is checked on the lowered run
        // alone.
        EXPECT_EQ(1.0f, Value(run, 17, 3)) << t.line << ": w of a written xyzw";
    }
    // Mask xy: two components computed, z and w keep what was there.
    const SSerialRunWords xy = Agree("mov o0, v2\nxpd o0.xy, v0, v1", options, 0xF, kExactWords);
    // x and y come from the cross product; 30 and 40 are v2.z and v2.w, left by the mov. With the
    // mov in front every word is defined, so all four can be compared.
    const float expected[4] = {-3, 6, 30, 40};
    for (unsigned int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(expected[k], Value(xy, 5, k)) << "component " << k;
    }
}

TEST(ChannelSerialVectorRun, NormalisationsGiveTheirWorkedValues)
{
    // The lengths are whole numbers: sqrt(9 + 0 + 16) = 5 for v0.xyz and sqrt(9 + 16) = 5 for
    // v1.xy, which gives 0.6 and 0.8. The 10 in v0.w must not enter the three-component sum.
    const SSerialRunOptions options = WithInputs(SerialRows({{F(3, 0, 4, 10), F(3, 4, 7, 7), F(0), F(0)}}));
    const struct
    {
        const char* line;
        unsigned int words;
        float value[4];
    } cases[] = {
        {"mov o0, v2\nnrm3 o0.xyz, v0", 0x7, {0.6f, 0, 0.8f, 0}},
        {"mov o0, v2\nnrm3 o0.xyz, -v0", 0x7, {-0.6f, -0.0f, -0.8f, 0}},
        {"mov o0, v2\nnrm2 o0.xy, v1", 0x3, {0.6f, 0.8f, 0, 0}},
    };
    for (const auto& t : cases)
    {
        const SSerialRunWords run = Agree(t.line, options, t.words, 1e-6f);
        for (unsigned int k = 0; k < 4; ++k)
        {
            // Components outside the mask hold placeholder zeros in the table and are skipped.
            if ((t.words & (1u << k)) != 0)
            {
                // A tolerance is needed because the result goes through a reciprocal square root.
                // It also means that the sign of a zero, as in the -0.0 entry, isn't told apart
                // here.
                EXPECT_NEAR(t.value[k], Value(run, 9, k), 1e-6f) << t.line << " component " << k;
            }
        }
    }
    // w written: source w times rsq(9 + 16) = 10 / 5; the IR gives NRM3 0 there, so x, y, z are compared.
    const SSerialRunWords w = Agree("nrm3 o0, v0", options, 0x7, 1e-6f);
    // 10 / 5 = 2 shows that w is scaled by the length of xyz and is not counted in it.
    EXPECT_NEAR(2.0f, Value(w, 3, 3), 1e-6f);
}

TEST(ChannelSerialVectorRun, PredicatedVectorOperationsKeepTheUnselectedComponents)
{
    // v2 > 0 gives the predicate (1, 0, 1, 0) in the first row and (0, 1, 1, 0) in the second: x
    // and y change between rows, z is set in both and w clear in both.
    const SSerialRunOptions options =
        WithInputs(SerialRows({{F(1, 2, 3, 4), F(4, 5, 6, 7), F(1, -1, 1, -1), F(0)}, {F(-2, 0.5f, 3, 1), F(3, 4, 0, 2), F(-1, 1, 1, -1), F(0)}}),
            {0});
    const char* const operations[] = {"dp2 o0, v0, v1", "dp3_sat o0.xz, v0, v1", "dp4 o0.yw, -v0, v1",
                                      "dph o0, v0, |v1|", "xpd o0.xyz, v0, v1", "nrm3 o0.xyz, v0", "nrm4 o0, -v1"};
    for (const char* operation : operations)
    {
        for (const char* predicate : {"(p0) ", "(!p0) "})
        {
            // The mov of v3, which is zero, gives each component a known value first. A component
            // the predicate or mask leaves out must still be 0, so all four words can be compared.
            std::string listing = "setp.gt p0, v2, v3\nmov o0, v3\n";
            listing += predicate;
            listing += operation;
            // The returned run isn't needed; the comparisons inside Agree are the check.
            Agree(listing, options, 0xF, 1e-6f);
        }
    }
}

// Repeats a period over the pixels of a dispatch: {1, 0, 0, 0} over 8 pixels marks 0 and 4. The
// period must not be empty, since its size is the divisor.
std::vector<bool> Pattern(std::initializer_list<int> period, unsigned int pixels)
{
    const std::vector<int> p(period);
    std::vector<bool> out;
    for (unsigned int k = 0; k < pixels; ++k)
    {
        out.push_back(p[k % p.size()] != 0);
    }
    return out;
}

TEST(ChannelSerialDiscardRun, TheZeroTestReadsTheRawWord)
{
    // +0.0, 1.0, -0.0 and NaN: only +0.0 is zero.
    const uint32_t words[4] = {0, 0x3F800000u, 0x80000000u, 0x7FC00000u};
    SSerialRunOptions options =
        WithInputs([words](unsigned int pixel, unsigned int input, unsigned int c) { return input == 0 && c == 1 ? words[pixel % 4] : 0x40000000u; },
            {});
    for (const unsigned int dispatch : kDispatches)
    {
        // The two runs below take the width from the shared options, so it has to be set before
        // either of them.
        options.simd = dispatch;
        const SSerialRunWords zero = RunSerialLowered("discard.z v0.y", options);
        EXPECT_EQ("", CompareSerialRuns(RunSerialIR("discard.z v0.y", options), zero)) << dispatch;
        // A float compare would also treat -0.0 as zero; the expected pattern leaves pixel 2
        // alive, so the test must be made on the raw word. The input y is the one component that
        // is ever zero, so reading a wrong component would discard nothing.
        EXPECT_EQ(Pattern({1, 0, 0, 0}, dispatch), zero.discarded) << dispatch;
        const SSerialRunWords other = RunSerialLowered("discard.nz v0.y", options);
        EXPECT_EQ("", CompareSerialRuns(RunSerialIR("discard.nz v0.y", options), other)) << dispatch;
        // The exact complement: 1.0, -0.0 and NaN are all nonzero words.
        EXPECT_EQ(Pattern({0, 1, 1, 1}, dispatch), other.discarded) << dispatch;
    }
}

TEST(ChannelSerialDiscardRun, AComparingDiscardClearsExactlyThePixelsItsComparisonHolds)
{
    // The value 0.5 lies exactly on the threshold, so it tells lt from le and ge from gt; 0.49 and
    // 0.51 sit close on either side.
    const float alpha[8] = {0.0f, 0.49f, 0.5f, 0.75f, 1.0f, -1.0f, 0.25f, 0.51f};
    SSerialRunOptions options = WithInputs(
        [alpha](unsigned int pixel, unsigned int input, unsigned int c) {
            // v0 is the alpha in all components, v1 the threshold, and v2 holds 0, 1, 2, 3, so the
            // colour moved to o0 has a distinct value in each component.
            return input == 0 ? PixelFloat(alpha[pixel % 8]) : input == 1 ? PixelFloat(0.5f) : PixelFloat(float(c));
        },
        {0});
    for (const unsigned int dispatch : kDispatches)
    {
        options.simd = dispatch;
        const std::string listing = "mov o0, v2\ndiscard_cmp.lt v0.x, v1.x";
        const SSerialRunWords run = RunSerialLowered(listing, options);
        EXPECT_EQ("", CompareSerialRuns(RunSerialIR(listing, options), run)) << dispatch;
        EXPECT_EQ(Pattern({1, 1, 0, 0, 0, 1, 1, 0}, dispatch), run.discarded) << dispatch;
        // -(0.5) >= -alpha where alpha >= 0.5.
        const std::string mirrored = "mov o0, v2\ndiscard_cmp.ge -v1.x, -v0.x";
        const SSerialRunWords negated = RunSerialLowered(mirrored, options);
        EXPECT_EQ("", CompareSerialRuns(RunSerialIR(mirrored, options), negated)) << dispatch;
        // At alpha 0.5 the sides are equal and ge holds, so this is the complement of the pattern
        // above. It also shows that the negate modifiers of both operands are honoured.
        EXPECT_EQ(Pattern({0, 0, 1, 1, 1, 0, 0, 1}, dispatch), negated.discarded) << dispatch;
    }
    // The integer forms compare the words as signed or unsigned integers: -1 against 1.
    options.input = [](unsigned int pixel, unsigned int input, unsigned int) {
        return input == 0 ? (pixel % 2 == 0 ? 0xFFFFFFFFu : 0u) : 1u;
    };
    // No colour is written from here on, so the comparison rests on the discarded pixels.
    options.outputs = {};
    options.simd = 16;
    const SSerialRunWords signedLess = RunSerialLowered("discard_icmp.lt v0.x, v1.x", options);
    EXPECT_EQ("", CompareSerialRuns(RunSerialIR("discard_icmp.lt v0.x, v1.x", options), signedLess));
    // Signed, even pixels have -1 < 1 and odd pixels 0 < 1, so every pixel goes.
    EXPECT_EQ(Pattern({1, 1}, 16), signedLess.discarded);
    const SSerialRunWords unsignedLess = RunSerialLowered("discard_ucmp.lt v0.x, v1.x", options);
    EXPECT_EQ("", CompareSerialRuns(RunSerialIR("discard_ucmp.lt v0.x, v1.x", options), unsignedLess));
    // Unsigned, 0xFFFFFFFF is above 1, so the even pixels stay and just the odd ones, with 0 < 1,
    // are discarded.
    EXPECT_EQ(Pattern({0, 1}, 16), unsignedLess.discarded);
}

TEST(ChannelSerialDiscardRun, APredicatedDiscardClearsWhereTheComparisonHoldsAndThePredicateSelects)
{
    // v0.x is 0 on even pixels; the predicate (v2.x > 0) holds on pixels 0 and 1 of every four.
    SSerialRunOptions options = WithInputs(
        [](unsigned int pixel, unsigned int input, unsigned int) {
            // The four pixels of a period cover each pairing once: zero and set, nonzero and set,
            // zero and clear, nonzero and clear. Each case below therefore discards exactly one
            // pixel in four. Inputs 1 and 3 are zero, so v3 is the zero that the predicate and the
            // comparing forms test against.
            return input == 0 ? (pixel % 2 == 0 ? 0u : PixelFloat(3.0f)) : input == 2 ? PixelFloat(pixel % 4 < 2 ? 1.0f : -1.0f) : 0u;
        },
        {});
    const struct
    {
        const char* line;
        std::initializer_list<int> pattern;
    } cases[] = {
        {"setp.gt p0, v2, v3\n(p0) discard.z v0.x", {1, 0, 0, 0}},
        // Inverted: the comparison holds and the predicate is clear.
        {"setp.gt p0, v2, v3\n(!p0) discard.z v0.x", {0, 0, 1, 0}},
        {"setp.gt p0, v2, v3\n(p0) discard.nz v0.x", {0, 1, 0, 0}},
        {"setp.gt p0, v2, v3\n(!p0) discard_cmp.gt v0.x, v3.x", {0, 0, 0, 1}},
        {"setp.gt p0, v2, v3\n(p0) discard_ucmp.eq v0.x, v3.x", {1, 0, 0, 0}},
        {"setp.gt p0, v2, v3\n(!p0) discard_icmp.ne v0.x, v3.x", {0, 0, 0, 1}},
    };
    for (const auto& t : cases)
    {
        for (const unsigned int dispatch : kDispatches)
        {
            options.simd = dispatch;
            const SSerialRunWords run = RunSerialLowered(t.line, options);
            EXPECT_EQ("", CompareSerialRuns(RunSerialIR(t.line, options), run)) << t.line << " at SIMD" << dispatch;
            // For (!p0) discard.z, pixel 0 holds a zero but its predicate is set, so it stays;
            // pixel 2 holds a zero with the predicate clear and goes.
            EXPECT_EQ(Pattern(t.pattern, dispatch), run.discarded) << t.line << " at SIMD" << dispatch;
        }
    }
}

// Both runs of `listing` over `inputs` at SIMD32; "" when every compared word agrees within
// `tolerance` (absolute), else the first difference.
std::string AgreeWithin(const std::string& listing, SSerialRunOptions options, float tolerance)
{
    // The parameter is a copy, so the caller's options keep their own width.
    options.simd = 32;
    const SSerialRunWords ir = RunSerialIR(listing, options), lowered = RunSerialLowered(listing, options);
    if (!ir.error.empty() || !lowered.error.empty())
    {
        // If either run failed there are no words worth comparing, and its error text becomes the
        // result, which the callers' comparison with "" reports.
        return ir.error + lowered.error;
    }
    // The IR run sets the bounds for both. Both runs come from the same options, so they have the
    // same pixels and outputs.
    for (size_t p = 0; p < ir.pixels.size(); ++p)
    {
        for (size_t k = 0; k < ir.pixels[p].size(); ++k)
        {
            const float x = SerialFloat(ir.pixels[p][k].value), y = SerialFloat(lowered.pixels[p][k].value);
            // Written as a negated <= so that a NaN on either side counts as a difference; a plain
            // > would let it pass. A word the lowered run left undefined is a difference too,
            // whatever its bits.
            if (!lowered.pixels[p][k].defined || !(std::fabs(x - y) <= tolerance))
            {
                std::string text = listing;
                text += ": pixel ";
                text += std::to_string(p);
                text += " word ";
                text += std::to_string(k);
                text += " IR ";
                text += std::to_string(x);
                text += " lowered ";
                text += std::to_string(y);
                return text;
            }
        }
    }
    return "";
}

TEST(ChannelSerialInverseTrigRun, TheSequencesGiveTheirWorkedValues)
{
    // v0 = (0.5, 0.6, -1, 1), v1 = (2, -2, 0, -0.5).
    const SSerialRunOptions options = WithInputs(SerialRows({{F(0.5f, 0.6f, -1.0f, 1.0f), F(2.0f, -2.0f, 0.0f, -0.5f), F(0), F(0)}}),
                                          {0, 1});
    const struct
    {
        const char* listing;
        // Words 0-3 are o0 and 4-7 are o1. The swizzle wwzz of v1 gives -0.5, -0.5, 0, 0.
        float values[8];
    } cases[] = {
        // Direct branch (0.5 <= 0.575), root branch (0.6), the ends.
        {"asin o0, v0\nasin o1, v1.wwzz", {0.5235988f, 0.6435012f, -1.5707964f, 1.5707964f, -0.5235988f, -0.5235988f, 0, 0}},
        {"acos o0, v0\nacos o1, v1.wwzz", {1.0471976f, 0.9272952f, 3.1415927f, 0, 2.0943951f, 2.0943951f, 1.5707964f, 1.5707964f}},
        // 1.0 is not above 1.0: the direct branch.
        {"atan o0, v0.wwww\natan o1, v1", {0.7853982f, 0.7853982f, 0.7853982f, 0.7853982f, 1.1071488f, -1.1071488f, 0, -0.4636476f}},
    };
    for (const auto& t : cases)
    {
        SSerialRunOptions at = options;
        for (const unsigned int dispatch : kDispatches)
        {
            at.simd = dispatch;
            const SSerialRunWords run = RunSerialLowered(t.listing, at);
            // Stops before the values are read, so a run that failed shows its own error and not
            // eight missing words.
            ASSERT_EQ("", run.error) << t.listing;
            for (unsigned int k = 0; k < 8; ++k)
            {
                // The last pixel of each width is read: 7, 15 and 31. There is one row of inputs,
                // so the pixel chosen doesn't change the expected value.
                EXPECT_NEAR(t.values[k], Value(run, dispatch - 1, k), 1e-6f) << t.listing << " word " << k;
            }
        }
        EXPECT_EQ("", AgreeWithin(t.listing, options, 1e-6f));
    }
}

TEST(ChannelSerialInverseTrigRun, ADenseSweepStaysWithinOneMillionthOfTheIRFunctions)
{
    // 32 pixels x 4 components per run: 1024 points of [-1, 1], 2048 of [-20, 20], the ends included.
    for (unsigned int run = 0; run < 16; ++run)
    {
        // Maps run, pixel and component to an evenly spaced point of [-half, half], with runs as
        // the number of runs that share the range.
        const auto point = [run](unsigned int pixel, unsigned int c, float half, unsigned int runs) {
            // Each run covers 32 * 4 = 128 consecutive points; with 8 runs, run 3 starts at k =
            // 384.
            const unsigned int k = (run % runs) * 128 + pixel * 4 + c;
            // Dividing by the number of points less one makes both ends exact: k = 0 gives -1 and
            // k = 1023 gives -1 + 2 = 1. No point leaves the domain of arc sine and cosine.
            return -half + 2.0f * half * float(k) / float(128 * runs - 1);
        };
        SSerialRunOptions options = WithInputs(
            [point](unsigned int pixel, unsigned int input, unsigned int c) {
                return PixelFloat(input == 0 ? point(pixel, c, 1.0f, 8) : input == 1 ? point(pixel, c, 20.0f, 16) : 0.0f);
            },
            {0, 1});
        // The points of v0 repeat after eight runs, so the arc sine and cosine would check nothing
        // new in the second half.
        if (run < 8)
        {
            EXPECT_EQ("", AgreeWithin("asin o0, v0\nacos o1, v0", options, 1e-6f));
            // The negated forms test that the modifiers reach both the magnitude and the sign
            // steps; -|v0| keeps every argument at or below zero.
            EXPECT_EQ("", AgreeWithin("acos o0, -v0\nasin o1, -|v0|", options, 1e-6f));
        }
        EXPECT_EQ("", AgreeWithin("atan o0, v1\natan o1, -v1", options, 1e-6f));
    }
}

TEST(ChannelSerialInverseTrigRun, APredicatedSequenceWritesOnlyTheSelectedPixels)
{
    // The predicate v2 > 0 is (1, 0, 1, 0) in the first row and (0, 1, 0, 1) in the second, so
    // both rows together select and skip each component under either polarity.
    const SSerialRunOptions options =
        WithInputs(SerialRows({{F(0.3f, -0.7f, 0.9f, -0.1f), F(5, -0.25f, 1.5f, -3), F(1, -1, 1, -1), F(0)},
                  {F(-0.3f, 0.7f, -0.9f, 0.1f), F(-5, 0.25f, -1.5f, 3), F(-1, 1, -1, 1), F(0)}}),
            {0, 1});
    for (const char* predicate : {"(p0) ", "(!p0) "})
    {
        for (const char* operation : {"asin o0.xz, v0", "acos o0, v0.wzyx", "atan o0.yw, -v1"})
        {
            // o0 starts at 0 and o1 at v2. The operation names o0 alone, so o1 shows up any stray
            // write, and unselected words of o0 must still be 0.
            std::string listing = "setp.gt p0, v2, v3\nmov o0, v3\nmov o1, v2\n";
            listing += predicate;
            listing += operation;
            EXPECT_EQ("", AgreeWithin(listing, options, 1e-6f));
        }
    }
}


// The same lowerings as kernels: allocated, converted and run on the EU interpreter (SIMD8) on render
// cores 3, 4 and 7; the pixel mask is read back from the header register.
SSerialRunOptions OnEU(uint32_t core, CSerialInputs input, std::vector<unsigned int> outputs)
{
    // EURun supplies the settings for a real kernel run; the core, the inputs and the outputs are
    // the parts that vary here.
    SSerialRunOptions options = EURun();
    options.core = core;
    options.input = std::move(input);
    options.outputs = std::move(outputs);
    return options;
}

TEST(ChannelSerialVectorEURun, VectorOperationsTrigonometryAndDiscardsRunAsKernels)
{
    const CSerialInputs rows = SerialRows({{F(1, 2, 3, 100), F(4, 5, 6, 7), F(3, 0, 4, 2), F(0.5f, 0.6f, -1.0f, 1.0f)}});
    const struct
    {
        const char* listing;
        unsigned int words;
        // The saturated rows show the clamp at both ends: asin(1) = 1.57 becomes 1, and asin(-1)
        // and atan(-1) become 0, while angles already within [0, 1] are unchanged. In the cross
        // product w keeps the 2 from v2.
        float values[4];
    } cases[] = {
        {"dp3 o0, v0, v1", 0xF, {32, 32, 32, 32}},
        {"dph o0, v0, -v1", 0xF, {-39, -39, -39, -39}},
        {"mov o0, v2\nxpd o0.xyz, v0, v1", 0xF, {-3, 6, -3, 2}},
        // w = 2 x rsq(25); the IR leaves it open.
        {"nrm3 o0, v2", 0x7, {0.6f, 0, 0.8f, 0}},
        {"asin o0, v3", 0xF, {0.5235988f, 0.6435012f, -1.5707964f, 1.5707964f}},
        {"acos o0, v3", 0xF, {1.0471976f, 0.9272952f, 3.1415927f, 0}},
        {"atan o0, v3.wwww", 0xF, {0.7853982f, 0.7853982f, 0.7853982f, 0.7853982f}},
        // Saturated: the angles clamped to [0, 1].
        {"asin_sat o0, v3", 0xF, {0.5235988f, 0.6435012f, 0, 1}},
        {"acos_sat o0, v3", 0xF, {1, 0.9272952f, 1, 0}},
        {"atan_sat o0, v3", 0xF, {0.4636476f, 0.5404195f, 0, 0.7853982f}},
    };
    for (const uint32_t core : {3u, 4u, 7u})
    {
        const SSerialRunOptions options = OnEU(core, rows, {0});
        for (const auto& t : cases)
        {
            const SSerialRunWords run = RunSerialLowered(t.listing, options);
            EXPECT_EQ("", CompareSerialRuns(RunSerialIR(t.listing, options), run, t.words, 1e-6f))
                << t.listing << " on core " << core;
            for (unsigned int k = 0; k < 4; ++k)
            {
                // The normalisation row masks out w, so its zero in the table is a placeholder and
                // isn't compared.
                if ((t.words >> k) & 1u)
                {
                    // Pixel 7 is the last channel of a SIMD8 kernel.
                    EXPECT_NEAR(t.values[k], Value(run, 7, k), 1e-6f) << t.listing << " on core " << core << " word " << k;
                }
            }
        }
        // Alphas 0, 0.49, 0.5, 0.75, 1, -1, 0.25, 0.51 against 0.5: pixels 0, 1, 5 and 6 discarded.
        const float alpha[8] = {0.0f, 0.49f, 0.5f, 0.75f, 1.0f, -1.0f, 0.25f, 0.51f};
        // The inputs of the lane-model discard test again, now with the discarded pixels taken
        // from the mask a kernel leaves in its header register.
        const SSerialRunOptions discard = OnEU(
            core,
            [alpha](unsigned int pixel, unsigned int input, unsigned int c) {
                return input == 0 ? PixelFloat(alpha[pixel % 8]) : input == 1 ? PixelFloat(0.5f) : PixelFloat(float(c));
            },
            {0});
        const std::string listing = "mov o0, v2\ndiscard_cmp.lt v0.x, v1.x";
        const SSerialRunWords run = RunSerialLowered(listing, discard);
        EXPECT_EQ("", CompareSerialRuns(RunSerialIR(listing, discard), run)) << "core " << core;
        EXPECT_EQ(Pattern({1, 1, 0, 0, 0, 1, 1, 0}, 8), run.discarded) << "core " << core;
    }
}

} // namespace

// The channel-serial arithmetic run: small IR programs lowered and run per pixel in the LIR
// interpreter's lane model against the IR interpreter, at SIMD8, SIMD16 and SIMD32, with inputs that
// differ per pixel; predicated forms under a predicate that differs per pixel and component, plain
// and inverted. Where a value is named it is worked out by hand.
#include "tests/decomposer/support/ChannelSerialRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// Agree walks these in order and returns the last lowered run, so 32 has to stay last: several
// tests read pixel 30, which a dispatch of 8 or 16 pixels does not have.
const unsigned int kDispatches[] = {8, 16, 32};

using CRow = CSerialRow;

// A row of floats: v0..v3 each with four components.
CRow Floats(std::array<std::array<float, 4>, 4> values)
{
    // Inputs are raw 32-bit words, so a float goes in as its bit pattern. Rows built here and the
    // integer rows written out in the tests can then share one type.
    CRow row{};
    for (unsigned int i = 0; i < 4; ++i)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            row[i][c] = PixelFloat(values[i][c]);
        }
    }
    return row;
}

// Both runs at every dispatch width; the lowered words of each pixel, from the widest dispatch.
SSerialRunWords Agree(const std::string& listing, SSerialRunOptions options, unsigned int words = 0xFF,
                  float tolerance = 0.0f)
{
    // Overwritten on each pass, so the caller gets the run of the last width. The IR run serves
    // for the comparison and is then dropped: worked values in the tests are checked against the
    // lowered code, and the comparison ties the IR interpreter to the same values.
    SSerialRunWords widest;
    for (const unsigned int dispatch : kDispatches)
    {
        // options is a copy, so setting the width here leaves the caller's struct unchanged and it
        // can serve for further listings.
        options.simd = dispatch;
        const SSerialRunWords ir = RunSerialIR(listing, options);
        widest = RunSerialLowered(listing, options);
        // CompareSerialRuns gives an empty string when the runs agree. words is a bit mask of the
        // output words to compare: 0xFF takes in all eight, o0 as words 0 to 3 and o1 as words 4
        // to 7. An expectation rather than an assertion lets the remaining widths run after a
        // mismatch.
        EXPECT_EQ("", CompareSerialRuns(ir, widest, words, tolerance)) << listing << "\nat SIMD" << dispatch;
    }
    return widest;
}

uint32_t Word(const SSerialRunWords& run, unsigned int pixel, unsigned int k)
{
    // The size test has to come first, since the second operand indexes the pixel. A word whose
    // defined flag is unset gets a failure of its own, and the marker value then goes to the
    // caller's comparison in place of an undefined result.
    if (pixel >= run.pixels.size() || !run.pixels[pixel][k].defined)
    {
        ADD_FAILURE() << "no word " << k << " of pixel " << pixel;
        return 0xDEADBEEFu;
    }
    return run.pixels[pixel][k].value;
}

TEST(ChannelSerialArithmeticRun, IntegerTwoResultOperationsGiveTheirWorkedValues)
{
    // IDIV (7, -2) is (-3, 1), (-7, 2) is (-3, -1); UDIV (7, 2) is (3, 1); IMUL (-3, 5) is
    // (0xFFFFFFFF, 0xFFFFFFF1): the high and low halves of -15.
    const uint32_t m2 = uint32_t(-2), m3 = uint32_t(-3), m7 = uint32_t(-7);
    SSerialRunOptions options = ArithmeticRun();
    // Two rows, the first for even pixels and the second for odd ones, so neighbouring lanes hold
    // different operands. In the second row idiv gets swapped signs, such as -7 / 2 in x where the
    // first row has 7 / -2.
    options.input = SerialRows({{{{7, m7, 7, 100}, {m2, 2, 2, 7}, {m3, 5, 1, 0}, {5, 6, 1, 0}}},
                          {{{m7, 7, 1, 0}, {2, m2, 1, 3}, {5, m3, 0, 0}, {m3, 7, 0, 0}}}});
    struct
    {
        const char* line;
        // Results for even pixels, first result in words 0 to 3 and second in words 4 to 7. For
        // idiv the w components are 100 / 7, so word 3 is 14 and word 7 is the remainder 2. For
        // imul the z and w components are 5 * 6, so the high half is 0 and the low half 30.
        uint32_t even[8];
    } const cases[] = {
        {"idiv o0, o1, v0, v1", {m3, m3, 3, 14, 1, uint32_t(-1), 1, 2}},
        {"udiv o0, o1, v0.xxxz, v1.zzzw", {3, 3, 3, 1, 1, 1, 1, 0}},
        {"imul o0, o1, v2.xxyy, v3.xxyy", {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0xFFFFFFF1u, 0xFFFFFFF1u, 30, 30}},
    };
    for (const auto& t : cases)
    {
        // The results are integers, and a word such as 0xFFFFFFFD is a NaN when read as a float,
        // so kExactWords is passed where the float cases pass a tolerance.
        const SSerialRunWords run = Agree(t.line, options, 0xFF, kExactWords);
        for (unsigned int k = 0; k < 8; ++k)
        {
            // Pixels 0 and 30 are both even and so share the expected row, but they lie in
            // different halves of the widest dispatch. A lowering that got the upper lanes wrong
            // would fail on the second check.
            EXPECT_EQ(t.even[k], Word(run, 0, k)) << t.line << " word " << k;
            EXPECT_EQ(t.even[k], Word(run, 30, k)) << t.line << " word " << k;
        }
    }
}

TEST(ChannelSerialArithmeticRun, SelectionsAndCompareAndSetGiveTheirWorkedValues)
{
    const uint32_t nan = 0x7FC00000u;
    const CRow floats = Floats({{{2, 1, 0, 1}, {1, 2, 3, 4}, {10, 20, 30, 40}, {-1, -2, -3, -4}}});
    const CRow other = Floats({{{-1, 3, 3, 0.5f}, {0, 2, 3, -4}, {-10, 0, 7, 1}, {6, 5, 4, 3}}});
    const CRow words = {{{0xFFFFFFFFu, 0, 0x80000000u, nan}, {1, 5, 6, 7}, {0x11, 0x22, 0x33, 0x44}, {0, 0, 0, 0}}};
    const CRow others = {{{1, 2, 0, 0xFFFFFFFEu}, {0x80000000u, 2, 1, 0}, {9, 8, 7, 6}, {0, 0, 0, 0}}};
    const uint32_t f = 0xFFFFFFFFu;
    struct
    {
        const char* line;
        CRow even, odd;
        // Worked values exist for the even row alone; the odd row is covered by the comparison
        // inside Agree. The listings end in a move to o1 because that comparison takes in all
        // eight words. Traced for lrp in x, with weight 2, sources 1 and 10: 2 * (1 - 10) + 10 =
        // -8, so weights outside 0 to 1 extrapolate.
        uint32_t o0[4];
    } const cases[] = {
        // Greater: (2, 1) takes source 2, (1, 2) source 3.
        {"movc.gt o0, v0, v1, v2, v3\nmov o1, v3", floats, other,
         {PixelFloat(10), PixelFloat(-2), PixelFloat(-3), PixelFloat(-4)}},
        // Weight 0 gives source 2, weight 1 source 1.
        {"lrp o0, v0, v1, v2\nmov o1, v3", floats, other, {PixelFloat(-8), PixelFloat(2), PixelFloat(30), PixelFloat(4)}},
        {"setp.gt o0, v0, v1\nmov o1, v3", floats, other, {f, 0, 0, 0}},
        {"setp.le o0, -v0, |v3|\nmov o1, v3", floats, other, {f, f, f, f}},
        // Signed and unsigned maxima of 0xFFFFFFFF and 1 differ.
        {"imax o0, v0, v1\nmov o1, v3", words, others, {1, 5, 6, nan}},
        {"umax o0, v0, v1\nmov o1, v3", words, others, {f, 5, 0x80000000u, nan}},
        {"imin o0, v0, v1\nmov o1, v3", words, others, {f, 0, 0x80000000u, 7}},
        {"umin o0, v0, v1\nmov o1, v3", words, others, {1, 0, 6, 7}},
        // The zero test reads the raw word: -0.0 and NaN are not zero.
        {"movcnd.z o0, v0, v1, v2\nmov o1, v3", words, others, {0x11, 5, 0x33, 0x44}},
        {"movcnd.nz o0, v0, v1, v2\nmov o1, v3", words, others, {1, 0x22, 6, 7}},
        {"isetp.lt o0, v0, v1\nmov o1, v3", words, others, {f, f, f, 0}},
        {"usetp.lt o0, v0, v1\nmov o1, v3", words, others, {0, f, 0, 0}},
        // Integer negation of a negated source is the source.
        {"OP67 o0, -v2\nmov o1, v3", words, others, {0x11, 0x22, 0x33, 0x44}},
    };
    for (const auto& t : cases)
    {
        SSerialRunOptions options = ArithmeticRun();
        options.input = SerialRows({t.even, t.odd});
        // Float and integer cases share the exact comparison: the selections copy words unchanged,
        // and the lrp operands are small whole numbers whose results are exact.
        const SSerialRunWords run = Agree(t.line, options, 0xFF, kExactWords);
        for (unsigned int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(t.o0[k], Word(run, 0, k)) << t.line << " component " << k;
            EXPECT_EQ(t.o0[k], Word(run, 30, k)) << t.line << " component " << k;
        }
    }
}

TEST(ChannelSerialArithmeticRun, RoundingSignAndScalarCosineSineGiveTheirWorkedValues)
{
    const CRow row = Floats({{{0.5f, 1.5f, 2.5f, -2.5f}, {-3.5f, 2.0f, -2.5f, 2.7f}, {-2.5f, 2.7f, -0.3f, 7.0f},
                              {2.5f, -2.5f, 2.0f, 0.3f}}});
    const CRow other = Floats({{{-0.5f, 3.5f, -1.5f, 0.0f}, {4.5f, -0.7f, 1.0f, -8.25f}, {0.7f, -2.0f, 3.3f, -3.5f},
                                {-0.3f, 1.2f, 5.5f, -6.5f}}});
    struct
    {
        const char* line;
        // The ties decide the expected values: round_ne takes 0.5 to 0, 1.5 to 2 and 2.5 to 2,
        // while round_pi takes 2.5 to 3 and -2.5 to -2. Saturation acts on the rounded value, so
        // -3.5 becomes -4 and then 0.
        float o0[4];
    } const cases[] = {
        {"round_ne o0, v0\nmov o1, v3", {0, 2, 2, -2}},
        {"round_ne o0, v1\nmov o1, v3", {-4, 2, -2, 3}},
        {"round_pi o0, v3\nmov o1, v3", {3, -2, 2, 1}},
        {"round_z o0, v2\nmov o1, v3", {-2, 2, 0, 7}},
        // Saturated: the lanes that were not incremented are clamped too.
        {"round_ne_sat o0, v1\nmov o1, v3", {0, 1, 0, 1}},
        {"round_pi_sat o0, v3\nmov o1, v3", {1, 0, 1, 1}},
        {"round_z o0, -v0\nmov o1, v3", {0, -1, -2, 2}},
        {"fsgn o0, v1\nmov o1, v3", {-1, 1, -1, 1}},
        {"fsgn o0, -v3\nmov o1, v3", {-1, 1, -1, -1}},
        // A saturated sign is never -1.
        {"fsgn_sat o0, v1\nmov o1, v3", {0, 1, 0, 1}},
    };
    for (const auto& t : cases)
    {
        SSerialRunOptions options = ArithmeticRun();
        options.input = SerialRows({row, other});
        const SSerialRunWords run = Agree(t.line, options);
        for (unsigned int k = 0; k < 4; ++k)
        {
            // Compared as floats, where -0.0 equals 0.0. This matters for inputs such as -0.3
            // under round_z, whose result may carry the sign: the check fixes the value and leaves
            // the sign of zero open.
            EXPECT_EQ(t.o0[k], SerialFloat(Word(run, 0, k))) << t.line << " component " << k;
            EXPECT_EQ(t.o0[k], SerialFloat(Word(run, 30, k))) << t.line << " component " << k;
        }
    }
    // The sign of both zeros and of NaN is 0, of -3.0 is -1, of a negated 5.0 is -1.
    SSerialRunOptions options = ArithmeticRun();
    // A single row, so the pixels all get the same input and any one of them can be read back. The
    // zeros and the NaN are given as words so that their exact bit patterns reach the sign
    // operation.
    options.input = SerialRows({{{{0x80000000u, 0, 0x7FC00000u, PixelFloat(-3.0f)}, {PixelFloat(5.0f), 0, 0, 0},
                            {0, 0, 0, 0}, {0, 0, 0, 0}}}});
    const SSerialRunWords zeros = Agree("fsgn o0, v0\nfsgn o1, -v1.xxxx", options);
    const float signs[8] = {0, 0, 0, -1, -1, -1, -1, -1};
    for (unsigned int k = 0; k < 8; ++k)
    {
        EXPECT_EQ(signs[k], SerialFloat(Word(zeros, 7, k))) << "word " << k;
    }
    // (cos x, sin x, 0, 1).
    options.input = SerialRows({row, other});
    // v1.w is 2.7 in the even row, which gives the x used below. The second scs writes o1.z and
    // o1.w alone, over a register that already holds v2, so o1.x and o1.y must keep v2's values;
    // that part is checked by the comparison of the two runs.
    const SSerialRunWords scs = Agree("scs o0, v1.w\nmov o1, v2\nscs o1.zw, v0.x", options, 0xFF, 1e-6f);
    const float x = 2.7f;
    EXPECT_NEAR(std::cos(x), SerialFloat(Word(scs, 0, 0)), 1e-6f);
    EXPECT_NEAR(std::sin(x), SerialFloat(Word(scs, 0, 1)), 1e-6f);
    EXPECT_EQ(0.0f, SerialFloat(Word(scs, 0, 2)));
    EXPECT_EQ(1.0f, SerialFloat(Word(scs, 0, 3)));
}

TEST(ChannelSerialArithmeticRun, MathFunctionsStayCloseToTheirValues)
{
    // 128 points over each interval, four components of 32 pixels.
    const auto over = [](float low, float high, bool logarithmic) {
        // Pixel 0 component x gives t = 0 and pixel 31 component w gives 127 / 127 = 1, so both
        // ends of the interval are hit at SIMD32. The input number is ignored. Logarithmic spacing
        // raises high / low to t and needs both ends above zero: from 0.001 to 1000, t = 0.5 would
        // give 1.
        return [=](unsigned int pixel, unsigned int, unsigned int c) {
            const float t = float(4 * pixel + c) / 127.0f;
            return PixelFloat(logarithmic ? low * std::pow(high / low, t) : low + (high - low) * t);
        };
    };
    struct
    {
        const char* line;
        // The intervals keep inside each function's domain: tan stays short of pi / 2, about
        // 1.571, and logarithms, roots, divisors and pow bases stay above zero. ftou runs over
        // negative inputs too, so its listing takes the absolute value first.
        float low, high;
        bool logarithmic;
        float tolerance;
    } const cases[] = {
        {"tan o0, v0\nmov o1, v0", -1.4f, 1.4f, false, 1e-6f},
        {"tan_sat o0, -v0\nmov o1, v0", -1.4f, 1.4f, false, 1e-6f},
        {"exp o0, v0\nmov o1, v0", -10.0f, 10.0f, false, 2e-6f},
        {"ln o0, v0\nmov o1, v0", 1e-3f, 1e3f, true, 2e-6f},
        {"ln_sat o0, v0\nmov o1, v0", 1e-3f, 1e3f, true, 2e-6f},
        {"OP50 o0, o1, v0", -3.0f, 3.0f, false, 1e-6f},
        {"div o0, v0, v0.yzwx\nmov o1, v0", 0.5f, 9.0f, false, 1e-6f},
        {"pow o0, v0, v0.yzwx\nmov o1, v0", 0.5f, 3.0f, false, 1e-6f},
        {"sin o0, v0\ncos o1, v0", -3.0f, 3.0f, false, 1e-6f},
        {"rsq o0, v0\nsqrt o1, v0", 0.01f, 100.0f, true, 1e-6f},
        {"rcp o0, v0\nexp2 o1, v0", 0.01f, 10.0f, true, 1e-6f},
        {"log2 o0, v0\nfrc o1, v0", 0.01f, 100.0f, true, 1e-6f},
        {"round_ni o0, v0\nmad o1, v0, v0.yzwx, -v0.wzyx", -5.0f, 5.0f, false, 1e-6f},
        {"add o0, v0, -|v0.yzwx|\nmul_sat o1, v0, v0.wxyz", -2.0f, 2.0f, false, 0.0f},
        {"max o0, v0, -v0.yzwx\nmin o1, |v0|, v0.wxyz", -2.0f, 2.0f, false, 0.0f},
        {"ftoi r0, v0\nitof o1, r0\nmov o0, r0", -40.0f, 40.0f, false, 0.0f},
        {"ftou r0, |v0|\nutof o1, r0\nmov o0, r0", -40.0f, 40.0f, false, 0.0f},
    };
    for (const auto& t : cases)
    {
        SSerialRunOptions options = ArithmeticRun();
        options.input = over(t.low, t.high, t.logarithmic);
        options.simd = 32;
        EXPECT_EQ("", CompareSerialRuns(RunSerialIR(t.line, options), RunSerialLowered(t.line, options), 0xFF, t.tolerance))
            << t.line;
        // At SIMD8 there are 8 pixels, so t goes no further than 31 / 127 and this run covers
        // about the first quarter of the interval.
        options.simd = 8;
        EXPECT_EQ("", CompareSerialRuns(RunSerialIR(t.line, options), RunSerialLowered(t.line, options), 0xFF, t.tolerance))
            << t.line;
    }
}

TEST(ChannelSerialArithmeticRun, PredicatedFormsKeepTheLanesOutsideThePredicate)
{
    // v2 > v3 differs per pixel and component; v0 has zero words in some lanes for the zero tests.
    SSerialRunOptions options = ArithmeticRun();
    // The predicate at pixel 0: v2 is (0, 3, 1, 4) and v3 is (2, 2.125, 2.25, 2.375), so p0 is set
    // in y and w. At pixel 1 v2 is (2, 0, 3, 1), which sets z alone. v3 stays between 2 and 2.375,
    // so it can serve as a divisor and as the argument of ln.
    options.input = [](unsigned int pixel, unsigned int input, unsigned int c) {
        switch (input)
        {
        case 0: return (pixel + c) % 3 == 0 ? 0u : PixelFloat(float(int(pixel % 7) - 3) * 0.75f + float(c));
        case 1: return PixelFloat(float(int(pixel % 5)) * 1.25f - float(c));
        case 2: return PixelFloat(float((pixel * 7 + c * 3) % 5));
        default: return PixelFloat(2.0f + 0.125f * float(c));
        }
    };
    const struct
    {
        const char* operation;
        float tolerance;
    } cases[] = {
        {"movc.gt o0, v0, v1, v2, v3", 0.0f},      {"movcnd.nz o0, v0, v1, v2", 0.0f},
        {"movcnd_sat.z o0, v0, v1, v2", 0.0f},     {"mad o0, v0, v1, v2", 1e-6f},
        {"imad o0, v0, v1, v2", 0.0f},             {"lrp_sat o0, v0, v1, v2", 1e-6f},
        {"lrp o0, v0, v1, v2", 1e-6f},             {"min o0, v0, v1", 0.0f},
        {"max o0, -v0, v1", 0.0f},                 {"imax o0, v0, v1", 0.0f},
        {"umin o0, v0, v1", 0.0f},                 {"setp.ge o0, v0, v1", 0.0f},
        {"isetp.ne o0, v0, v1", 0.0f},             {"round_ne o0, v1", 0.0f},
        {"round_pi_sat o0, -v1", 0.0f},            {"round_z o0, v1", 0.0f},
        {"fsgn o0, v0", 0.0f},                     {"fsgn_sat o0, -v1", 0.0f},
        {"mov o0, v1", 0.0f},                      {"mov_sat o0, -v1", 0.0f},
        {"add o0, v0, v1", 0.0f},                  {"div o0, v1, v3", 1e-6f},
        {"exp o0, v1", 2e-6f},                     {"ln o0, v3", 2e-6f},
        {"tan o0, v1.wzyx", 1e-6f},                {"scs o0, v1.y", 1e-6f},
        {"OP67 o0, v0", 0.0f},                     {"frc o0, v1", 0.0f},
        {"idiv o0, o1, v3, v3.yzwx", 0.0f},        {"imul o0, o1, v0, v1", 0.0f},
        {"OP50 o0, o1, v1", 1e-6f},
    };
    for (const auto& t : cases)
    {
        // The two forms cover complementary lanes: a lane that is written under one must be kept
        // under the other.
        for (const char* predicate : {"(p0) ", "(!p0) "})
        {
            // Both outputs are filled before the predicated operation, o0 with v3 and o1 with v2,
            // so the lanes outside the predicate have a known value to keep. Without these moves
            // an overwritten lane could not be told from a kept one.
            std::string listing = "setp.gt p0, v2, v3\nmov o0, v3\nmov o1, v2\n";
            listing += predicate;
            listing += t.operation;
            for (const unsigned int dispatch : kDispatches)
            {
                options.simd = dispatch;
                EXPECT_EQ("", CompareSerialRuns(RunSerialIR(listing, options), RunSerialLowered(listing, options), 0xFF,
                                            t.tolerance))
                    << listing << "\nat SIMD" << dispatch;
            }
        }
    }
}

} // namespace

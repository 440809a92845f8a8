// Generation 6 channel-serial math: the native math forms per channel and dispatch half as listings,
// the inverse trigonometric expansions with a saturated result clamped on the final move, and the
// values of the lowered math run against the IR interpreter.
#include "tests/decomposer/support/ChannelSerialFixture.h"
#include "tests/decomposer/support/ChannelSerialListing.h"
#include "tests/decomposer/support/ChannelSerialRun.h"
#include "tests/decomposer/support/IRList.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// The core number given both to the listing fixtures and to the value runs, so the text forms and
// the computed values below are checked for the same core.
constexpr uint32_t kGen6 = 8;

// Builds the fixture options for the listing tests. The number of passes is the number of dispatch
// halves, which show up as /p0 and /p1 in a listing. globalData is kept as a bare pointer, so the
// CTestGlobalData behind it has to live as long as the fixture that uses these options. Left null,
// no workaround is set, and the listings show the native forms.
SChannelSerialOptions Gen6(unsigned int passes = 1, const void* globalData = nullptr)
{
    SChannelSerialOptions options = OnCore(kGen6);
    options.gen6Labels = true;
    options.passes = passes;
    options.temporaries = 8;
    options.globalData = globalData;
    return options;
}

// Each handler is called directly through its member pointer, so a case tests one handler and not
// the dispatch by opcode. A case must therefore be paired with the handler that takes its opcode.
const ChannelSerialHandler kMath = &CGen4ChannelSerialShaderDecomposer::DecomposeMathInstruction;
const ChannelSerialHandler kMinMax = &CGen4ChannelSerialShaderDecomposer::DecomposeMinMaxInstruction;
const ChannelSerialHandler kRound = &CGen4ChannelSerialShaderDecomposer::DecomposeFRNDInstruction;
const ChannelSerialHandler kLerp = &CGen4ChannelSerialShaderDecomposer::DecomposeFLERPInstruction;

TEST(Gen6ChannelSerialMath, AnOpcodeOutsideTheRoutingIsRefusedWithNothingCreated)
{
    CChannelSerialFixture f(Gen6());
    // Parsing a valid cosine first gives well-formed operands, so the replaced opcode is the sole
    // reason for the failure.
    CShaderInstruction instruction = IR("cos r0.x, r1");
    SShaderOpcodeToken header = instruction.GetHeader();
    header.SetOpcode(14);
    instruction.SetHeader(header);
    EXPECT_EQ(RETVAL_FAILURE, f.Channel()->DecomposeMathInstruction(instruction, f.List()));
    // The opcode has to be rejected before any source load is appended. An empty list proves that
    // order, which the return value alone would not.
    EXPECT_EQ(0u, f.List()->GetInstructionCount());
}

TEST(Gen6ChannelSerialMath, NativeMathWithItsModifierMovesAndScales)
{
    // Each listing reads as loads into S groups, the math, then stores from D groups. A predicated
    // case also loads the old destination into D0, because channels whose predicate is off must
    // store back what they had. The constants are float bits: 0x3FB8AA3B is log2(e), since e^x =
    // 2^(x * log2(e)), and 0x3F317218 is ln(2), since ln(x) = log2(x) * ln(2). Scaling before the
    // absolute value or negate is sound because the scale is positive. The cosine of SCS may skip
    // the negate because cos(-x) = cos(x).
    const SListingCase cases[] = {
        // The modifier move before the math, which takes none.
        {"cos r0.x, -r1", "dm 19 S0.x/p0 <- r1.x/p0\ncs 6 S0.x/p0 <- -S0.x/p0\ncs 7 D0.x/p0 <- S0.x/p0\n"
                          "dm 19 r0.x/p0 <- D0.x/p0\n"},
        // e^x: the scale before the modifier move.
        {"exp_sat r0.y, |r1|",
         "dm 19 S0.y/p0 <- r1.y/p0\ncs 41 S0.y/p0 <- S0.y/p0 #0x3FB8AA3B\ncs 6 S0.y/p0 <- |S0.y/p0|\n"
         "cs 8 D0.y/p0 <- S0.y/p0 sat=0\ndm 19 r0.y/p0 <- D0.y/p0\n"},
        // ln x: only the product saturates; a predicated one predicates both.
        {"(p0) ln_sat r0.x, r1",
         "dm 19 S0.x/p0 <- r1.x/p0\ndm 19 D0.x/p0 <- r0.x/p0\ndm 20 F/p0 <- P.x/p0\ncs 10 D0.x/p0 <- F/p0 "
         "S0.x/p0\n"
         "cs 41 D0.x/p0 <- F/p0 D0.x/p0 #0x3F317218 sat=0\ndm 19 r0.x/p0 <- D0.x/p0\n"},
        {"rcp r0.x, r1", "dm 19 S0.x/p0 <- r1.x/p0\ncs 11 D0.x/p0 <- S0.x/p0\ndm 19 r0.x/p0 <- D0.x/p0\n"},
        // SCS z alone: still the load of x, one move of 0.0.
        {"scs r0.z, r1", "dm 19 S0.x/p0 <- r1.x/p0\ncs 0 D0.z/p0 <- #0x0\ndm 19 r0.z/p0 <- D0.z/p0\n"},
        // The cosine reads the value before the negating move, the sine after it.
        {"scs r0.xyw, -r1", "dm 19 S0.x/p0 <- r1.x/p0\ncs 7 D0.x/p0 <- S0.x/p0\ncs 6 S0.x/p0 <- -S0.x/p0\ncs "
                            "17 D0.y/p0 <- S0.x/p0\n"
                            "cs 0 D0.w/p0 <- #0x3F800000\ndm 19 r0.x/p0 <- D0.x/p0\ndm 19 r0.y/p0 <- "
                            "D0.y/p0\ndm 19 r0.w/p0 <- D0.w/p0\n"},
        // The tangent: sine and reciprocal cosine in source groups 1 and 2.
        {"tan_sat r0.x, r1", "dm 19 S0.x/p0 <- r1.x/p0\ncs 17 S1.x/p0 <- S0.x/p0\ncs 7 S2.x/p0 <- "
                             "S0.x/p0\ncs 11 S2.x/p0 <- S2.x/p0\n"
                             "cs 41 D0.x/p0 <- S1.x/p0 S2.x/p0 sat=0\ndm 19 r0.x/p0 <- D0.x/p0\n"},
        {"pow r0.x, r1, -r2", "dm 19 S0.x/p0 <- r1.x/p0\ndm 19 S1.x/p0 <- r2.x/p0\ncs 6 S1.x/p0 <- -S1.x/p0\n"
                              "cs 42 D0.x/p0 <- S0.x/p0 S1.x/p0\ndm 19 r0.x/p0 <- D0.x/p0\n"},
        // Division: the divisor (IR source 1) first; both results for a channel either mask selects.
        {"idiv r0.x, r1.y, r2, -r3",
         "dm 19 S0.x/p0 <- r2.x/p0\ndm 19 S1.x/p0 <- r3.x/p0\ndm 19 S0.y/p0 <- r2.y/p0\ndm 19 S1.y/p0 <- "
         "r3.y/p0\n"
         "cs 5 S1.x/p0 <- -S1.x/p0\ncs 46 D0.x/p0 <- S1.x/p0 S0.x/p0\ncs 47 D1.x/p0 <- S1.x/p0 S0.x/p0\n"
         "cs 5 S1.y/p0 <- -S1.y/p0\ncs 46 D0.y/p0 <- S1.y/p0 S0.y/p0\ncs 47 D1.y/p0 <- S1.y/p0 S0.y/p0\n"
         "dm 19 r0.x/p0 <- D0.x/p0\ndm 19 r1.y/p0 <- D1.y/p0\n"},
    };
    for (const SListingCase& t : cases)
    {
        ExpectListing(kMath, t, Gen6());
    }
    // The predicated max computes into S2 without the predicate and puts F only on the move into
    // D0. The unpredicated umin writes D0 directly and carries the saturation itself. The negate
    // of the max stays on the operand, with no modifier move as in the math cases.
    const SListingCase others[] = {
        {"(p0) max r0.x, r1, -r2",
         "dm 19 S0.x/p0 <- r1.x/p0\ndm 19 S1.x/p0 <- r2.x/p0\ndm 19 D0.x/p0 <- r0.x/p0\ndm 20 F/p0 <- "
         "P.x/p0\n"
         "cs 60 S2.x/p0 <- S0.x/p0 -S1.x/p0\ncs 6 D0.x/p0 <- F/p0 S2.x/p0\ndm 19 r0.x/p0 <- D0.x/p0\n"},
        {"umin_sat r0.x, r1, r2",
         "dm 19 S0.x/p0 <- r1.x/p0\ndm 19 S1.x/p0 <- r2.x/p0\ncs 65 D0.x/p0 <- S0.x/p0 S1.x/p0 sat=0\n"
         "dm 19 r0.x/p0 <- D0.x/p0\n"},
    };
    for (const SListingCase& t : others)
    {
        ExpectListing(kMinMax, t, Gen6());
    }
    // Rounding keeps the negate on its own source, so a separate modifier move here would be a
    // change of form. The interpolation below does the same for its second source.
    ExpectListing(kRound,
                  {"round_z r0.x, -r1",
                   "dm 19 S0.x/p0 <- r1.x/p0\ncs 15 D0.x/p0 <- -S0.x/p0\ndm 19 r0.x/p0 <- D0.x/p0\n"},
                  Gen6());
    ExpectListing(kLerp,
                  {"lrp r0.x, r1, -r2, r3",
                   "dm 19 S0.x/p0 <- r1.x/p0\ndm 19 S1.x/p0 <- r2.x/p0\ndm 19 S2.x/p0 <- r3.x/p0\n"
                   "cs 138 D0.x/p0 <- S0.x/p0 -S1.x/p0 S2.x/p0\ndm 19 r0.x/p0 <- D0.x/p0\n"},
                  Gen6());
}

// Loads, math and stores each appear for half 0 and then for half 1. Every half 1 line needs q=2,
// because without the quarter control it would run under the channel enables of the first half's
// pixels.
TEST(Gen6ChannelSerialMath, TwoDispatchHalvesRepeatEachSequenceTheSecondInQuarterTwo)
{
    ExpectListing(kMath,
                  {"sqrt r0.x, r1", "dm 19 S0.x/p0 <- r1.x/p0\ndm 19 S0.x/p1 <- r1.x/p1 q=2\n"
                                    "cs 18 D0.x/p0 <- S0.x/p0\ncs 18 D0.x/p1 <- S0.x/p1 q=2\n"
                                    "dm 19 r0.x/p0 <- D0.x/p0\ndm 19 r0.x/p1 <- D0.x/p1 q=2\n"},
                  Gen6(2));
}

TEST(Gen6ChannelSerialMath, TheWorkaroundsExpandPowerAndFixTheSmallArgumentCosine)
{
    // The pair 23, 6 selects the expanded power, as the value test further down sets it alone for
    // that purpose. The pair 23, 4 is left for the cosine. The expansion rests on x^y = 2^(y *
    // log2(x)): a logarithm into the scratch A0, a multiply that takes the negate of y, then the
    // exponential. Clamping the logarithm or the product would change the result, so the
    // saturation belongs on the last step.
    kerneltest::CTestGlobalData global;
    global.SetWorkaround(23, 6);
    global.SetWorkaround(23, 4);
    // Only the exponential saturates.
    ExpectListing(
        kMath,
        {"pow_sat r0.x, r1, -r2",
         "dm 19 S0.x/p0 <- r1.x/p0\ndm 19 S1.x/p0 <- r2.x/p0\ncs 10 A0/p0 <- S0.x/p0\n"
         "cs 41 S0.x/p0 <- A0/p0 -S1.x/p0\ncs 8 D0.x/p0 <- S0.x/p0 sat=0\ndm 19 r0.x/p0 <- D0.x/p0\n"},
        Gen6(1, global.Get()));
    // The cosine of |x| < 2^-12 is 1.0: an IF on |x| in the scratch group around a move of 1.0.
    CChannelSerialFixture f(Gen6(1, global.Get()));
    // SINCOS has no text form: a two-destination instruction of its shape with its opcode.
    CShaderInstruction sincos = IR("idiv r0.x, r1.x, r2, r3");
    // The replaced opcode keeps the two destinations of idiv, so the sine lands in D0 and the
    // cosine in D1.
    SShaderOpcodeToken header = sincos.GetHeader();
    header.SetOpcode(SHADER_OPCODE_SINCOS);
    sincos.SetHeader(header);
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->DecomposeMathInstruction(sincos, f.List()));
    const std::string text = ChannelSerialListing(f);
    // The immediate 964689920 is 0x39800000, the float bits of 2^-12, and c=4 is the less-than
    // test. The absolute value goes to the scratch so that S0 still holds the signed argument for
    // the cosine. The searched text stops at the comma, which leaves the label numbers after it
    // open.
    EXPECT_NE(std::string::npos,
              text.find("cs 17 D0.x/p0 <- S0.x/p0\ncs 6 A0/p0 <- |S0.x/p0|\ncs 7 D1.x/p0 <- S0.x/p0\n"
                        "fc6 38 <- A0/p0 c=4 #964689920,"))
        << text;
    // The constant is exact in single precision: cos(x) is about 1 - x*x/2, and for |x| below
    // 2^-12 the term x*x/2 is below 2^-25, less than half the float spacing just under 1.0, so the
    // result rounds to 1.0.
    EXPECT_NE(std::string::npos, text.find("cs 0 D1.x/p0 <- #0x3F800000\n")) << text;
    // In the second dispatch half the IF compares that half's scratch in quarter 2.
    CChannelSerialFixture g(Gen6(2, global.Get()));
    // The same instruction is lowered again with two halves, as the IF and the move of 1.0 must be
    // emitted once per half on that half's registers.
    ASSERT_EQ(RETVAL_SUCCESS, g.Channel()->DecomposeMathInstruction(sincos, g.List()));
    const std::string halves = ChannelSerialListing(g);
    const size_t second = halves.find("fc6 38 <- A0/p1 c=4 #964689920,");
    ASSERT_NE(std::string::npos, second) << halves;
    // The labels between the immediate and the quarter control are not fixed by this test, so it
    // takes the last four characters before the line's newline. The assertion above guarantees
    // that the line was found.
    EXPECT_EQ(" q=2", halves.substr(halves.find('\n', second) - 4, 4)) << halves;
    EXPECT_NE(std::string::npos, halves.find("cs 0 D1.x/p1 <- #0x3F800000 q=2\n")) << halves;
}

// Inverse trigonometry.

TEST(Gen6ChannelSerialMath, InverseTrigonometryIsTwentyOrTwentyOneStepsPerHalfThenTheCopies)
{
    // Two halves are used so that the order of the long expansions can be checked: all steps of
    // half 0 come before the first step of half 1, unlike the short math forms, which alternate
    // between the halves.
    for (const char* line : {"asin r0.x, r1", "acos r0.x, r1", "atan r0.x, r1"})
    {
        CChannelSerialFixture f(Gen6(2));
        ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->DecomposeMathInstruction(IR(line), f.List())) << line;
        const std::string text = ChannelSerialListing(f);
        // Two loads, the steps of half 0, the steps of half 1 in quarter 2, two copies, two stores.
        const unsigned int steps = std::string(line).rfind("atan", 0) == 0 ? 21 : 20;
        std::vector<std::string> lines;
        // Splits the listing into lines. It relies on a newline after every instruction, since the
        // next search starts one past the newline found.
        for (size_t at = 0; at < text.size();)
        {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        // For the arc sine this is 2 + 40 + 4 = 46 lines, for the arc tangent 2 + 42 + 4 = 48. The
        // count is asserted because the checks below index into the lines.
        ASSERT_EQ(2 + 2 * steps + 4, lines.size()) << line << "\n" << text;
        for (unsigned int k = 0; k < steps; ++k)
        {
            EXPECT_EQ(std::string::npos, lines[2 + k].find("/p1")) << line << " " << lines[2 + k];
            EXPECT_NE(std::string::npos, lines[2 + steps + k].find("q=2"))
                << line << " " << lines[2 + steps + k];
        }
        EXPECT_EQ("dm 19 D0.x/p0 <- D3.x/p0", lines[2 + 2 * steps]) << line;
        EXPECT_EQ("dm 19 D0.x/p1 <- D3.x/p1 q=2", lines[3 + 2 * steps]) << line;
    }
    // The arc sine's final scale and offset: a multiply then an add, both under F.
    CChannelSerialFixture f(Gen6());
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->DecomposeMathInstruction(IR("asin r0.x, r1"), f.List()));
    // The immediates are the float bits of -2.0 and pi/2, so the flagged pixels get pi/2 - 2 * D3.
    // Both instructions must be under the same flag, as the other pixels already hold their result
    // in D3 and would be spoiled by either one.
    EXPECT_NE(std::string::npos, ChannelSerialListing(f).find("cs 41 D3.x/p0 <- F/p0 D3.x/p0 #0xC0000000\n"
                                                              "cs 40 D3.x/p0 <- F/p0 D3.x/p0 #0x3FC90FDB\n"));
}

// The clamp has to wait for the final move because earlier steps hold intermediate values that may
// lie outside [0, 1]. With saturation the plain dm 19 copy becomes a cs 6 move that can carry it.
// The shader's predicate is loaded into F just before that move, after the expansion, since steps
// such as the arc sine's final scale use F for their own condition.
TEST(Gen6ChannelSerialMath, ASaturatedInverseTrigonometricResultIsClampedOnItsFinalMove)
{
    const struct
    {
        const char* line;
        const char* tail;
    } cases[] = {
        {"acos_sat r0.x, r1", "cs 6 D0.x/p0 <- D3.x/p0 sat=0\ndm 19 r0.x/p0 <- D0.x/p0\n"},
        {"(p0) atan_sat r0.x, r1",
         "dm 20 F/p0 <- P.x/p0\ncs 6 D0.x/p0 <- F/p0 D3.x/p0 sat=0\ndm 19 r0.x/p0 <- D0.x/p0\n"},
    };
    for (const auto& c : cases)
    {
        CChannelSerialFixture f(Gen6());
        ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->DecomposeMathInstruction(IR(c.line), f.List())) << c.line;
        const std::string text = ChannelSerialListing(f);
        // Without this check a shorter listing would make the unsigned subtraction below wrap, and
        // substr would throw instead of reporting a failed test.
        ASSERT_GE(text.size(), std::strlen(c.tail));
        EXPECT_EQ(c.tail, text.substr(text.size() - std::strlen(c.tail))) << c.line;
    }
}

// Values.

SSerialRunOptions Gen6Run(CSerialInputs inputs, unsigned int simd = 16)
{
    SSerialRunOptions options = ArithmeticRun();
    options.core = kGen6;
    options.simd = simd;
    options.input = std::move(inputs);
    return options;
}

// Packs four floats as the raw words of one input register, in x, y, z, w order.
std::array<uint32_t, 4> F4(float x, float y, float z, float w)
{
    return {PixelFloat(x), PixelFloat(y), PixelFloat(z), PixelFloat(w)};
}

// Reads one output word of a pixel as a float. Words 0 to 3 are o0.xyzw and words 4 to 7 are
// o1.xyzw.
float Word(const SSerialRunWords& run, unsigned int pixel, unsigned int k)
{
    return SerialFloat(run.pixels[pixel][k].value);
}

// Checks fixed expected values and not the IR interpreter, so an error shared by both runs would
// still show. The ends matter because 1, -1 and 0 are where the branches and sign fix-ups meet. As
// a cross-check of the table, acos(0.575) + asin(0.575) = 0.95819219 + 0.61260414, which is pi/2.
TEST(Gen6ChannelSerialMath, InverseTrigonometryGivesTheWorkedValuesAtTheEnds)
{
    // v0 = (1, -1, 0, 0.575), v1 = (1, -1, 100, -100).
    const CSerialInputs rows =
        SerialRows({{F4(1, -1, 0, 0.575f), F4(1, -1, 100, -100), F4(0, 0, 0, 0), F4(0, 0, 0, 0)}});
    const float pi = 3.14159274f, halfPi = 1.57079637f;
    const struct
    {
        const char* listing;
        float values[8];
        float tolerance;
    } cases[] = {
        {"acos o0, v0\nasin o1, v0", {0, pi, halfPi, 0.95819219f, halfPi, -halfPi, 0, 0.61260414f}, 1e-6f},
        // atan(1) on the direct branch, atan(100) near pi/2.
        {"atan o0, v1\natan o1, v0",
         {0.78539819f, -0.78539819f, std::atan(100.0f), -std::atan(100.0f), 0.78539819f, -0.78539819f, 0,
          std::atan(0.575f)},
         1e-6f},
        // An absolute source: no sign fix-up.
        {"acos o0, |v0|\natan o1, |v1|",
         {0, 0, halfPi, 0.95819219f, 0.78539819f, 0.78539819f, std::atan(100.0f), std::atan(100.0f)},
         1e-6f},
        // Saturated: clamped to [0, 1].
        {"acos_sat o0, v0\natan_sat o1, v1", {0, 1, 1, 0.95819219f, 0.78539819f, 0, 1, 0}, 1e-6f},
        {"asin_sat o0, v0\nmov o1, v2", {1, 0, 0, 0.61260414f, 0, 0, 0, 0}, 1e-6f},
    };
    for (const auto& t : cases)
    {
        for (const unsigned int simd : {8u, 16u, 32u})
        {
            const SSerialRunWords run = RunSerialLowered(t.listing, Gen6Run(rows, simd));
            ASSERT_EQ("", run.error) << t.listing;
            for (unsigned int k = 0; k < 8; ++k)
            {
                // The single input row serves every pixel, so any pixel would do. The last one is
                // read because it belongs to the last group of channels at each width, where a
                // wrong quarter or half would show.
                EXPECT_NEAR(t.values[k], Word(run, simd - 1, k), t.tolerance)
                    << t.listing << " word " << k << " simd " << simd;
            }
        }
    }
}

TEST(Gen6ChannelSerialMath, InverseTrigonometryStaysWithinItsBoundsOverTheRange)
{
    // 16 pixels x 4 components: [-1, 1] in v0 and [-100, 100] in v1, the ends included.
    for (unsigned int run = 0; run < 4; ++run)
    {
        // Spreads 256 points evenly from -half to half over the four runs. Run 0, pixel 0, x gives
        // k = 0 and exactly -half; run 3, pixel 15, w gives k = 192 + 60 + 3 = 255 and half. Run
        // 1, pixel 0, x gives k = 64, about -0.498 for half = 1. The factor 64 assumes the 16
        // pixels of the default width, so another width would overlap points or pass the end.
        const auto point = [run](unsigned int pixel, unsigned int c, float half)
        {
            const unsigned int k = run * 64 + pixel * 4 + c;
            return -half + 2.0f * half * float(k) / float(4 * 64 - 1);
        };
        const SSerialRunOptions options = Gen6Run(
            [point](unsigned int pixel, unsigned int input, unsigned int c) {
                return PixelFloat(input == 0   ? point(pixel, c, 1.0f)
                                  : input == 1 ? point(pixel, c, 100.0f)
                                               : 0.0f);
            });
        for (const char* listing : {"asin o0, v0\nacos o1, v0", "atan o0, v1\nacos o1, -v0"})
        {
            EXPECT_EQ("", CompareSerialRuns(RunSerialIR(listing, options), RunSerialLowered(listing, options),
                                            ~0u, 2e-6f))
                << listing;
        }
    }
}

TEST(Gen6ChannelSerialMath, TheNativeMathAgreesWithTheIRInterpreter)
{
    // Two rows of pixels: v0 in [-1, 1], v1 positive, v2 mixed with halves for the roundings.
    const CSerialInputs rows = SerialRows(
        {{F4(1, -1, 0, 0.575f), F4(0.5f, 2, 10, 1.25f), F4(-2.5f, 3.5f, 0, -7.25f), F4(0, 0, 0, 0)},
         {F4(-0.6f, 0.125f, 0.5f, -0.25f), F4(3, 0.75f, 16, 100), F4(6.5f, -1.5f, 2.75f, -0.5f),
          F4(0, 0, 0, 0)}});
    // The inputs are matched to the domains: pow bases, ln, rsq and sqrt read the positive v1, and
    // the arc functions read v0, which stays in [-1, 1]. The halves in v2 expose the tie rule of
    // round_ne, which goes to the even neighbour: -2.5 gives -2 and 3.5 gives 4.
    const char* listings[] = {
        "exp_sat o0, v0\nln_sat o1.yz, v1",
        "exp2 o0, -v0\nlog2 o1, |v2|",
        "sin o0, -v2.wzyx\ncos o1, |v2|",
        "mov o0, v3\nscs o0.xyw, -v2\nscs_sat o1.yz, v0",
        "tan o0, v0\ntan_sat o1.xw, v0.yxwz",
        "pow o0, v1, v0\npow_sat o1, v1.wzyx, -v0",
        "rsq o0.xy, v1\nrcp_sat o1, -v2",
        "sqrt o0, v1\nmov o1, v3",
        "round_ne o0, v2\nround_z o1, -v2",
        "round_pi_sat o0, v0\nround_pi o1, v2",
        "lrp_sat o0, v0, v1, -v2\nlrp o1.xz, |v0|, v2, v1.wzyx",
        "max o0, v2, -v0\nmin_sat o1, v2, v0.wzyx",
        "setp.lt p0, v2, v0\n(p0) max o0, v0, v2\n(!p0.y) min o1, v2, v1",
        "setp.gt p0, v2, v0\n(p0) ln_sat o0, v1\n(!p0) pow o1, v1, v2",
        "setp.ge p0, v2, l(0.0)\n(p0) round_ne o0, v2\n(!p0) lrp o1, v0, v1, v2",
        "setp.lt p0, v0, v2\n(p0) acos_sat o0, v0\n(!p0.z) asin o1, -v0",
    };
    for (const char* listing : listings)
    {
        // Several listings write only some components or write under a predicate. Clearing both
        // outputs first gives every compared word a defined value, and it also shows whether a
        // masked or predicated write leaves the rest alone.
        const std::string full = std::string("mov o0, l(0.0)\nmov o1, l(0.0)\n") + listing;
        for (const unsigned int simd : {8u, 16u, 32u})
        {
            // Each listing runs with the native power and again with the expanded one, at all
            // three widths. For listings without pow the second round checks that the workaround
            // leaves them unchanged in value.
            for (const bool power : {false, true})
            {
                SSerialRunOptions options = Gen6Run(rows, simd);
                if (power)
                {
                    options.workarounds = {{23, 6}};
                }
                EXPECT_EQ("", CompareSerialRuns(RunSerialIR(full, options), RunSerialLowered(full, options),
                                                ~0u, 1e-6f))
                    << listing << " simd " << simd << (power ? " (power expanded)" : "");
            }
        }
    }
}

TEST(Gen6ChannelSerialMath, SignedDivisionTakesTheDivisorFirstAndTruncates)
{
    // Makes (a, b, -a, a + 1) as two's complement words, so two calls cover dividends and divisors
    // of both signs.
    const auto words = [](int a, int b) {
        return std::array<uint32_t, 4>{uint32_t(a), uint32_t(b), uint32_t(-a), uint32_t(a + 1)};
    };
    const CSerialInputs rows = SerialRows({{words(7, -2), words(-2, 3), F4(0, 0, 0, 0), F4(0, 0, 0, 0)}});
    // The quotient goes to o0 and the remainder to o1. Swapped operands could not pass: x would
    // become -2 / 7, with quotient 0 and remainder -2, where -3 and 1 are expected.
    const SSerialRunWords run = RunSerialLowered("idiv o0, o1, v0, v1", Gen6Run(rows, 8));
    ASSERT_EQ("", run.error);
    // v0 = (7, -2, -7, 8), v1 = (-2, 3, 2, -1); x: 7 / -2, y: -2 / 3, z: -7 / 2, w: 8 / -1.
    const int quotients[4] = {-3, 0, -3, -8};
    // Truncation toward zero gives the remainder the sign of the dividend: 7 = -2 * -3 + 1, -2 = 3
    // * 0 - 2, -7 = 2 * -3 - 1 and 8 = -1 * -8 + 0.
    const int remainders[4] = {1, -2, -1, 0};
    for (unsigned int c = 0; c < 4; ++c)
    {
        EXPECT_EQ(quotients[c], int(run.pixels[0][c].value)) << c;
        EXPECT_EQ(remainders[c], int(run.pixels[0][4 + c].value)) << c;
    }
}

} // namespace

namespace
{

// Repeats a smaller set of the math with the options of EURun in place of those from Gen6Run, and
// compares it with the IR interpreter under the same inputs.
TEST(Gen6ChannelSerialMath, TheMathRunsAsAKernelOnTheEUInterpreter)
{
    const CSerialInputs rows = SerialRows(
        {{F4(1, -1, 0, 0.575f), F4(0.5f, 2, 10, 1.25f), F4(-2.5f, 3.5f, 0, -7.25f), F4(0, 0, 0, 0)}});
    SSerialRunOptions options = EURun();
    options.core = kGen6;
    options.input = rows;
    // Every listing here writes both outputs in full and without a predicate, so no clearing moves
    // are needed. A new listing with a partial mask would need them, as in the test against the IR
    // interpreter above.
    for (const char* listing :
         {"exp_sat o0, v0\nln o1, v1", "sin o0, -v2\ncos o1, |v2|", "pow o0, v1, v0\nrsq o1, v1",
          "scs o0, v2\ntan o1, v0", "acos o0, v0\natan_sat o1, v2", "asin o0, -v0\nmov o1, v3",
          "round_ne o0, v2\nround_z o1, v2", "lrp o0, v0, v1, v2\nmax o1, v2, -v0"})
    {
        for (const unsigned int simd : {8u, 16u})
        {
            // The options object is shared by all rounds, so the width must be set before each
            // pair of runs.
            options.simd = simd;
            EXPECT_EQ("", CompareSerialRuns(RunSerialIR(listing, options), RunSerialLowered(listing, options),
                                            ~0u, 1e-6f))
                << listing << " simd " << simd;
        }
    }
}

} // namespace

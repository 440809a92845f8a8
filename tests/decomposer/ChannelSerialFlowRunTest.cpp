// The channel-serial flow control and loops run per pixel: small IR programs lowered as one kernel
// function and run in the LIR interpreter's lane model, against the IR interpreter, on generations
// 4.0 and 4.5 (and 5.75, which lowers as 4.5). Where a value is named it is worked out by hand.
#include "tests/decomposer/support/ChannelSerialRun.h"
#include "tests/shader/support/CompilerTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

const uint32_t kCores[] = {3, 4, 7};

// Input 0 holds the pixel's number in x, its parity in y, 0x80000000 in z and 0 in w.
uint32_t PixelNumbers(unsigned int pixel, unsigned int input, unsigned int c)
{
    if (input != 0)
    {
        return 0;
    }
    const uint32_t row[4] = {pixel, pixel % 2, 0x80000000u, 0};
    return row[c];
}

SSerialRunOptions On(uint32_t core, unsigned int simd = 8)
{
    SSerialRunOptions options = FlowRun();
    options.core = core;
    options.simd = simd;
    options.input = PixelNumbers;
    return options;
}

// Both runs of the listing, which keeps its results in r6 and r7 (copied to the outputs after it);
// the lowered words of each pixel.
SSerialRunWords Agree(const std::string& body, const SSerialRunOptions& options)
{
    const std::string listing = body + "mov o0, r6\nmov o1, r7\n";
    const SSerialRunWords ir = RunSerialIR(listing, options);
    const SSerialRunWords lowered = RunSerialLowered(listing, options);
    EXPECT_EQ("", CompareSerialRuns(ir, lowered)) << listing << "\non core " << options.core << " at SIMD"
                                                 << options.simd;
    return lowered;
}

uint32_t Word(const SSerialRunWords& run, unsigned int pixel, unsigned int k)
{
    if (pixel >= run.pixels.size() || k >= run.pixels[pixel].size() || !run.pixels[pixel][k].defined)
    {
        ADD_FAILURE() << "no word " << k << " of pixel " << pixel;
        return 0xDEADBEEFu;
    }
    return run.pixels[pixel][k].value;
}

std::string Number(int value)
{
    return std::to_string(value);
}

TEST(ChannelSerialFlowRun, ForRunsItsBodyWhileTheCounterIsBelowTheLimit)
{
    const struct
    {
        int initial, limit, step;
        uint32_t count, sum, last;
    } cases[] = {
        {0, 3, 1, 3, 3, 3},                       // body at 0, 1, 2
        {0, 0, 1, 0, 0, 0},                       // never
        {1, 6, 2, 3, 9, 7},                       // 1, 3, 5
        {5, 3, -1, 0, 0, 5},                      // never
        {-2, 2, 1, 4, uint32_t(-2), 2},           // -2, -1, 0, 1
    };
    for (const auto& t : cases)
    {
        std::string listing = "mov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\nfor r1.x, l(";
        listing += Number(t.initial);
        listing += "), l(";
        listing += Number(t.limit);
        listing += "), l(";
        listing += Number(t.step);
        listing += ")\niadd r6.x, r6.x, l(1)\niadd r6.y, r6.y, r1.x\nendfor\nmov r7.x, r1.x\n";
        for (uint32_t core : kCores)
        {
            const SSerialRunWords run = Agree(listing, On(core));
            for (unsigned int pixel : {0u, 7u})
            {
                EXPECT_EQ(t.count, Word(run, pixel, 0)) << listing << " on core " << core;
                EXPECT_EQ(t.sum, Word(run, pixel, 1)) << listing << " on core " << core;
                EXPECT_EQ(t.last, Word(run, pixel, 4)) << listing << " on core " << core;
            }
        }
    }
}

TEST(ChannelSerialFlowRun, PerPixelLimitsRunEachPixelItsOwnCount)
{
    // Pixel i runs i times; the counter of two components counts in both.
    const std::string listing = "mov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\n"
                                "for r1.xy, l(0), v0.x, l(1)\niadd r6.x, r6.x, l(1)\niadd r6.y, r6.y, r1.y\nendfor\n"
                                "mov r7.xy, r1.xy\n";
    for (uint32_t core : kCores)
    {
        for (unsigned int simd : {8u, 16u})
        {
            const SSerialRunWords run = Agree(listing, On(core, simd));
            for (unsigned int pixel = 0; pixel < simd; ++pixel)
            {
                EXPECT_EQ(pixel, Word(run, pixel, 0)) << "core " << core << " pixel " << pixel;
                EXPECT_EQ(pixel * (pixel - 1) / 2 * (pixel != 0), Word(run, pixel, 1)) << "pixel " << pixel;
                EXPECT_EQ(pixel, Word(run, pixel, 5)) << "the y counter of pixel " << pixel;
            }
        }
    }
}

TEST(ChannelSerialFlowRun, WhileLoopsOnTheZeroTestOfTheSwizzledComponent)
{
    // r0.x stays 1: the loop tests y, set once the count reaches the pixel's number (at least one
    // pass: the test comes first and y starts 0).
    const std::string zero = "mov r0, l(0x1, 0x0, 0x1, 0x1)\nmov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\n"
                             "while.z r0.yyyy\niadd r6.x, r6.x, l(1)\nisetp.ge r0.y, r6.x, v0.x\nendwhile\n";
    // The non-zero test: runs while y, the remaining count, is not zero.
    const std::string nonZero = "mov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\nmov r0, v0.wxww\n"
                                "while.nz r0.yyyy\niadd r6.x, r6.x, l(1)\niadd r0.y, r0.y, l(-1)\nendwhile\n";
    for (uint32_t core : kCores)
    {
        const SSerialRunWords z = Agree(zero, On(core));
        const SSerialRunWords nz = Agree(nonZero, On(core));
        for (unsigned int pixel = 0; pixel < 8; ++pixel)
        {
            EXPECT_EQ(pixel == 0 ? 1u : pixel, Word(z, pixel, 0)) << "core " << core << " pixel " << pixel;
            EXPECT_EQ(pixel, Word(nz, pixel, 0)) << "core " << core << " pixel " << pixel;
        }
    }
}

TEST(ChannelSerialFlowRun, MinusZeroCountsAsNonZero)
{
    // v0.z is 0x80000000: the if takes its branch and the zero-test while never enters.
    const std::string listing = "mov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\n"
                                "if.nz v0.z\nmov r6.x, l(0x7)\nendif\n"
                                "while.z v0.zzzz\niadd r6.y, r6.y, l(1)\nbreak\nendwhile\n"
                                "if.z v0.z\nmov r6.z, l(0x9)\nendif\n";
    for (uint32_t core : kCores)
    {
        const SSerialRunWords run = Agree(listing, On(core));
        EXPECT_EQ(7u, Word(run, 3, 0)) << "core " << core;
        EXPECT_EQ(0u, Word(run, 3, 1)) << "core " << core;
        EXPECT_EQ(0u, Word(run, 3, 2)) << "core " << core;
    }
}

TEST(ChannelSerialFlowRun, DivergentIfsBreaksAndContinuesAgreeWithTheIR)
{
    const char* const listings[] = {
        // The comparison ifs on per-pixel data.
        "mov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\n"
        "if_icmp.lt v0.x, l(3)\nmov r6.x, l(0x1)\nelse\nmov r6.x, l(0x2)\nendif\n"
        "if_ucmp.ne v0.y, l(0)\nmov r6.y, l(0x3)\nendif\n"
        "itof r2.x, v0.x\nif_cmp.ge -r2.x, l(-2.5)\nmov r6.z, l(0x4)\nendif\n",
        // A break on a float comparison and conditional breaks and continues in a loop.
        "mov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\nmov r2, l(0, 0, 0, 0)\n"
        "loop\nadd r2.x, r2.x, l(1.0)\nbreak_cmp.gt r2.x, l(5.0)\nisetp.lt r3.x, v0.x, l(4)\n"
        "iadd r6.x, r6.x, l(1)\ncontinuec.nz r3.x\niadd r6.y, r6.y, l(1)\nbreakc.z v0.y\nendloop\n",
        // Nested loops: a while inside a for, each with its own exits.
        "mov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\n"
        "for r1.x, l(0), l(4), l(1)\nmov r0.x, r1.x\nwhile.nz r0.x\niadd r0.x, r0.x, l(-1)\n"
        "iadd r6.x, r6.x, l(1)\nisetp.eq r3.x, r0.x, v0.y\nbreakc.nz r3.x\nendwhile\n"
        "isetp.eq r3.y, r1.x, v0.x\ncontinuec.nz r3.y\niadd r6.y, r6.y, l(1)\nendfor\n",
    };
    for (const char* listing : listings)
    {
        for (uint32_t core : kCores)
        {
            for (unsigned int simd : {8u, 16u})
            {
                Agree(listing, On(core, simd));
            }
        }
    }
}

// A predicated break or continue acts only in the pixels whose predicate holds. The first loop
// counts until the count reaches the pixel's number (once at least). The second runs five passes,
// left by an inverted predicate; its continue skips the add while the pass number is below the
// pixel's number, so pixel p adds in passes max(p, 1) to 4.
const char* const kPredicatedBreak = "mov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\n"
                                     "loop\niadd r6.x, r6.x, l(1)\nisetp.ge p0, r6.x, v0.x\n(p0.x) break\nendloop\n";
const char* const kPredicatedContinue =
    "mov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\nmov r0, l(0, 0, 0, 0)\n"
    "loop\niadd r0.x, r0.x, l(1)\nisetp.lt p0, r0.x, l(5)\n(!p0.x) break\n"
    "isetp.lt p0, r0.x, v0.x\n(p0.x) continue\niadd r6.y, r6.y, l(1)\nendloop\nmov r6.x, r0.x\n";

void ExpectPredicatedExits(const SSerialRunWords& counted, const SSerialRunWords& skipped, unsigned int pixels,
                           const std::string& where)
{
    for (unsigned int pixel = 0; pixel < pixels; ++pixel)
    {
        EXPECT_EQ(pixel == 0 ? 1u : pixel, Word(counted, pixel, 0)) << where << " pixel " << pixel;
        EXPECT_EQ(5u, Word(skipped, pixel, 0)) << where << " pixel " << pixel;
        EXPECT_EQ(pixel <= 1 ? 4u : (pixel < 5 ? 5u - pixel : 0u), Word(skipped, pixel, 1))
            << where << " pixel " << pixel;
    }
}

TEST(ChannelSerialFlowRun, APredicatedBreakOrContinueActsWherePredicateHolds)
{
    for (uint32_t core : {3u, 4u, 7u, 8u})
    {
        for (unsigned int simd : {8u, 16u})
        {
            ExpectPredicatedExits(Agree(kPredicatedBreak, On(core, simd)), Agree(kPredicatedContinue, On(core, simd)),
                                  simd, "core " + std::to_string(core) + " SIMD" + std::to_string(simd));
        }
    }
}

TEST(ChannelSerialFlowRun, TheIntegerSourceWorkaroundKeepsTheComparisonsValue)
{
    // -v0.x < -3 holds for pixels 4 to 7, with the negate on the comparison or moved into the load.
    const std::string listing = "mov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\n"
                                "if_icmp.lt -v0.x, l(-3)\nmov r6.x, l(0x1)\nendif\n";
    for (bool workaround : {false, true})
    {
        SSerialRunOptions options = On(7);
        if (workaround)
        {
            options.workarounds = {{18, 0}};
        }
        const SSerialRunWords run = Agree(listing, options);
        for (unsigned int pixel = 0; pixel < 8; ++pixel)
        {
            EXPECT_EQ(pixel >= 4 ? 1u : 0u, Word(run, pixel, 0)) << "pixel " << pixel << " workaround " << workaround;
        }
    }
}

TEST(ChannelSerialFlowRun, DoLoopsEndWhenTheirConditionHolds)
{
    // Counting up and always continuing: the end tests a set-if r0.x >= 3 computed before the continue
    // (a later set-if leaves F true).
    const std::string counting = "mov r0, l(0, 0, 0, 0)\nmov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\n"
                                 "do\niadd r0.x, r0.x, l(1)\nisetp.ge r0.y, r0.x, l(3)\nisetp.lt r1.y, r0.x, l(100)\n"
                                 "continue\nenddo.nz r0.y\nmov r6.x, r0.x\n";
    // The early-return wrapper (the end's zero test on 0 holds at once): the body runs once.
    const std::string wrapper = "mov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\n"
                                "do\niadd r6.x, r6.x, l(1)\nif.nz v0.y\nbreak\nendif\niadd r6.y, r6.y, l(1)\n"
                                "enddo.z l(0)\n";
    for (uint32_t core : kCores)
    {
        const SSerialRunWords up = Agree(counting, On(core));
        const SSerialRunWords once = Agree(wrapper, On(core));
        for (unsigned int pixel = 0; pixel < 8; ++pixel)
        {
            EXPECT_EQ(3u, Word(up, pixel, 0)) << "core " << core;
            EXPECT_EQ(1u, Word(once, pixel, 0)) << "core " << core;
            EXPECT_EQ(pixel % 2 == 0 ? 1u : 0u, Word(once, pixel, 1)) << "core " << core;
        }
    }
}

TEST(ChannelSerialFlowRun, AModifiedInitialValueCountsAsAnInteger)
{
    // r0.x = 5: the counter starts at -5 and runs at -5, -3, -1 on both forms.
    const std::string listing = "mov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\nmov r0, l(0x5, 0x0, 0x0, 0x0)\n"
                                "for r1.x, -r0.x, l(0), l(2)\niadd r6.x, r6.x, l(1)\niadd r6.y, r6.y, r1.x\n"
                                "mov r7.x, r1.x\nendfor\n";
    for (uint32_t core : kCores)
    {
        const SSerialRunWords run = Agree(listing, On(core));
        EXPECT_EQ(3u, Word(run, 0, 0)) << "core " << core;
        EXPECT_EQ(uint32_t(-9), Word(run, 0, 1)) << "core " << core;
        EXPECT_EQ(uint32_t(-1), Word(run, 0, 4)) << "the last counter in the body, core " << core;
    }
}

} // namespace

namespace
{

// The same programs allocated, converted and run on the EU interpreter, where the channels that
// continued stay off until the loop's end unless an instruction carries NoCMask (render cores 3 to 7)
// or wait at the continue label (render core 8).
const uint32_t kEUCores[] = {3, 4, 7, 8};

SSerialRunOptions OnEU(uint32_t core, unsigned int simd = 8)
{
    SSerialRunOptions options = EURun();
    options.core = core;
    options.simd = simd;
    options.input = PixelNumbers;
    return options;
}

TEST(ChannelSerialFlowEURun, AForWhoseBodyContinuesStillStepsAndEndsEveryPixel)
{
    // Counter 0 to 3; at counter 1 the odd pixels continue before adding: 0 + 2 + 3 = 5 there,
    // 0 + 1 + 2 + 3 = 6 elsewhere. The step and test after the continue label run under NoCMask.
    const std::string listing = "mov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\n"
                                "for r1.x, l(0), l(4), l(1)\nisetp.eq r3.x, r1.x, l(1)\nand r3.x, r3.x, v0.y\n"
                                "continuec.nz r3.x\niadd r6.x, r6.x, r1.x\nendfor\nmov r7.x, r1.x\n";
    for (uint32_t core : kEUCores)
    {
        const SSerialRunWords run = Agree(listing, OnEU(core));
        for (unsigned int pixel = 0; pixel < 8; ++pixel)
        {
            EXPECT_EQ(pixel % 2 == 1 ? 5u : 6u, Word(run, pixel, 0)) << "core " << core << " pixel " << pixel;
            EXPECT_EQ(4u, Word(run, pixel, 4)) << "core " << core << " pixel " << pixel;
        }
    }
}

TEST(ChannelSerialFlowEURun, AWhileWhoseBodyContinuesTestsItsFreshValue)
{
    // r0.x counts down from 3; the even pixels continue after the step, so the end's load of the
    // value must run for them too: three passes everywhere, counted past the continue on odd pixels.
    const std::string listing = "mov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\nmov r0, l(0x3, 0x0, 0x0, 0x0)\n"
                                "while.nz r0.xxxx\niadd r0.x, r0.x, l(-1)\niadd r7.x, r7.x, l(1)\ncontinuec.z v0.y\n"
                                "iadd r6.x, r6.x, l(1)\nendwhile\n";
    for (uint32_t core : kEUCores)
    {
        const SSerialRunWords run = Agree(listing, OnEU(core));
        for (unsigned int pixel = 0; pixel < 8; ++pixel)
        {
            EXPECT_EQ(pixel % 2 == 1 ? 3u : 0u, Word(run, pixel, 0)) << "core " << core << " pixel " << pixel;
            EXPECT_EQ(3u, Word(run, pixel, 4)) << "core " << core << " pixel " << pixel;
        }
    }
}

TEST(ChannelSerialFlowEURun, APredicatedBreakOrContinueActsWherePredicateHolds)
{
    for (uint32_t core : {3u, 4u, 7u, 8u})
    {
        ExpectPredicatedExits(Agree(kPredicatedBreak, OnEU(core)), Agree(kPredicatedContinue, OnEU(core)), 8,
                              "core " + std::to_string(core));
    }
}

TEST(ChannelSerialFlowEURun, DoLoopsEndOnTheirConditionAfterAContinue)
{
    const std::string counting = "mov r0, l(0, 0, 0, 0)\nmov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\n"
                                 "do\niadd r0.x, r0.x, l(1)\nisetp.ge r0.y, r0.x, l(3)\nisetp.lt r1.y, r0.x, l(100)\n"
                                 "continue\nenddo.nz r0.y\nmov r6.x, r0.x\n";
    // The even pixels continue, the odd ones reach the end without: the condition must run for both.
    const std::string some = "mov r0, l(0, 0, 0, 0)\nmov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\n"
                             "do\niadd r0.x, r0.x, l(1)\nisetp.ge r0.y, r0.x, l(3)\ncontinuec.z v0.y\n"
                             "iadd r7.x, r7.x, l(1)\nenddo.nz r0.y\nmov r6.x, r0.x\n";
    // The same with the condition in a predicate register.
    const std::string predicated = "mov r0, l(0, 0, 0, 0)\nmov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\n"
                                   "do\niadd r0.x, r0.x, l(1)\nisetp.ge p0, r0.x, l(3)\ncontinuec.z v0.y\n"
                                   "iadd r7.x, r7.x, l(1)\nenddo.nz p0.x\nmov r6.x, r0.x\n";
    // A body that returns inside an if, through early-return removal: the wrapper runs once. Its final
    // return (nothing in the main function's lowering) is left off, so that both runs copy the results.
    shadertest::CShaderHolder shader;
    ASSERT_TRUE(shader.Prepare("mov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\niadd r6.x, r6.x, l(1)\n"
                               "if.nz v0.y\nret\nendif\niadd r6.y, r6.y, l(1)\nret\nend\n"));
    shader->DeclareTemporaryRegisters(8);
    ASSERT_EQ(RETVAL_SUCCESS, shader.Compiler.EarlyReturnRemoval(shader.Get()));
    std::string wrapper = shader.Dump(0);
    const size_t end = wrapper.rfind("ENDDO.z l(0)\nRET");
    ASSERT_NE(std::string::npos, end) << wrapper;
    wrapper.resize(end + std::string("ENDDO.z l(0)\n").size());
    for (uint32_t core : kEUCores)
    {
        const SSerialRunWords up = Agree(counting, OnEU(core));
        const SSerialRunWords part = Agree(some, OnEU(core));
        const SSerialRunWords onPredicate = Agree(predicated, OnEU(core));
        const SSerialRunWords once = Agree(wrapper, OnEU(core));
        for (unsigned int pixel = 0; pixel < 8; ++pixel)
        {
            EXPECT_EQ(3u, Word(up, pixel, 0)) << "core " << core;
            EXPECT_EQ(3u, Word(part, pixel, 0)) << "core " << core;
            EXPECT_EQ(pixel % 2 == 1 ? 3u : 0u, Word(part, pixel, 4)) << "core " << core;
            EXPECT_EQ(3u, Word(onPredicate, pixel, 0)) << "core " << core;
            EXPECT_EQ(pixel % 2 == 1 ? 3u : 0u, Word(onPredicate, pixel, 4)) << "core " << core;
            EXPECT_EQ(1u, Word(once, pixel, 0)) << "core " << core;
            EXPECT_EQ(pixel % 2 == 0 ? 1u : 0u, Word(once, pixel, 1)) << "core " << core;
        }
    }
}

} // namespace

namespace
{

// A predicated return leaves the main function only in the pixels whose predicate holds: pixels 0
// to 2 return with o0 = 1 and o1 = 0; of the others the odd ones return with o0 = 2 and o1 = 0,
// and the even ones reach the end with o0 = 2 and o1 = 3. The outputs are written in the listing,
// which ends in the closing return.
const char* const kPredicatedReturns = "mov o0, l(0x1)\nmov o1, l(0x0)\nisetp.lt p0, v0.x, l(3)\n(p0.x) ret\n"
                                       "mov o0, l(0x2)\nisetp.lt p0, v0.y, l(1)\n(!p0.x) ret\nmov o1, l(0x3)\nret\n";

void ExpectPredicatedReturns(const SSerialRunOptions& options, const std::string& where)
{
    const SSerialRunWords ir = RunSerialIR(kPredicatedReturns, options);
    const SSerialRunWords lowered = RunSerialLowered(kPredicatedReturns, options);
    ASSERT_EQ("", lowered.error) << where;
    EXPECT_EQ("", CompareSerialRuns(ir, lowered)) << where;
    for (unsigned int pixel = 0; pixel < 8; ++pixel)
    {
        EXPECT_EQ(pixel < 3 ? 1u : 2u, Word(lowered, pixel, 0)) << where << " pixel " << pixel;
        EXPECT_EQ(pixel >= 3 && pixel % 2 == 0 ? 3u : 0u, Word(lowered, pixel, 4)) << where << " pixel " << pixel;
    }
}

TEST(ChannelSerialFlowRun, APredicatedReturnEndsOnlyThePixelsWhosePredicateHolds)
{
    // Render core 8 on the EU interpreter only: the lane model's graph of its if forms does not take
    // two ends of if in a row.
    for (uint32_t core : {3u, 4u, 7u, 8u})
    {
        if (core != 8)
        {
            ExpectPredicatedReturns(On(core), "lanes, core " + std::to_string(core));
        }
        ExpectPredicatedReturns(OnEU(core), "EU, core " + std::to_string(core));
    }
}

// A predicated return that cannot skip the rest of its function at the top level is refused: inside
// an if, inside a loop, or in a function that does not end in a return.
TEST(ChannelSerialFlowRun, APredicatedReturnBelowTheTopLevelIsRefused)
{
    const char* const listings[] = {
        "mov o0, l(0x1)\nmov o1, l(0x0)\nisetp.lt p0, v0.x, l(3)\nif.nz v0.y\n(p0.x) ret\nendif\nret\n",
        "mov o0, l(0x1)\nmov o1, l(0x0)\nisetp.lt p0, v0.x, l(3)\nloop\n(p0.x) ret\nbreak\nendloop\nret\n",
        "mov o0, l(0x1)\nmov o1, l(0x0)\nisetp.lt p0, v0.x, l(3)\n(p0.x) ret\nmov o0, l(0x2)\n",
    };
    for (uint32_t core : {3u, 8u})
    {
        for (const char* listing : listings)
        {
            EXPECT_NE("", RunSerialLowered(listing, On(core)).error) << listing << " core " << core;
            // Without its predicate the same return lowers (to nothing in the main function).
            std::string plain = listing;
            plain.replace(plain.find("(p0.x) "), 7, "");
            EXPECT_EQ("", RunSerialLowered(plain, OnEU(core)).error) << plain << " core " << core;
        }
    }
}

// GL's rule for the loops below of four passes: an odd pixel (it continues) runs every pass; an even
// one up to the first whose break `holds` says it takes.
uint32_t PassesRun(unsigned int pixel, bool (*holds)(unsigned int pixel, unsigned int counter))
{
    for (unsigned int counter = 0; pixel % 2 == 0 && counter < 4; ++counter)
        if (holds(pixel, counter))
            return counter + 1;
    return 4;
}

// The counter of the for loops below after the loop: where the pixel broke, its value there (the
// loop's step does not run for it); else the limit, 4.
uint32_t CounterAfter(unsigned int pixel, bool (*holds)(unsigned int pixel, unsigned int counter))
{
    const uint32_t passes = PassesRun(pixel, holds);
    return pixel % 2 == 0 && holds(pixel, passes - 1) ? passes - 1 : 4;
}

// A for loop (counter 0 to 3) whose odd pixels continue and whose even pixels then leave by a break
// of each form, in the same iteration: with no pixel running, the break must not take the continued
// pixels out of the loop with it. The odd pixels run the four iterations; an even pixel stops at the
// iteration whose break it takes, its counter left at that iteration's value. `holds` tells which
// pixels the break takes, by pixel number and counter; a break nested in another loop leaves only
// that loop.
TEST(ChannelSerialFlowEURun, ABreakAfterAContinueInAForLoopMeetsTheContinuedPixels)
{
    const struct
    {
        const char* leave;
        bool (*holds)(unsigned int pixel, unsigned int counter);
        const char* inner;
    } cases[] = {
        {"break\n", [](unsigned int, unsigned int) { return true; }, nullptr},
        {"breakc.z v0.y\n", [](unsigned int, unsigned int) { return true; }, nullptr},
        {"break_cmp.eq v0.y, l(0)\n", [](unsigned int, unsigned int) { return true; }, nullptr},
        {"if.z v0.y\nbreak\nendif\n", [](unsigned int, unsigned int) { return true; }, nullptr},
        {"isetp.lt p0, v0.x, l(4)\n(p0.x) break\n", [](unsigned int pixel, unsigned int) { return pixel < 4; },
         nullptr},
        {"isetp.eq p0, r1.x, l(2)\n(p0.x) break\n", [](unsigned int, unsigned int counter) { return counter == 2; },
         nullptr},
        // The continue and break of an inner loop, which runs once per pass of an outer one of two.
        {"break\n", [](unsigned int, unsigned int) { return true; }, "for r2.x, l(0x0), l(0x2), l(0x1)\n"},
    };
    for (const auto& t : cases)
    {
        const std::string body = std::string("for r1.x, l(0x0), l(0x4), l(0x1)\niadd r6.x, r6.x, l(1)\n") +
                                 "continuec.nz v0.y\n" + t.leave + "endfor\nmov r7.x, r1.x\n";
        const std::string listing = std::string("mov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\n") +
                                    (t.inner != nullptr ? t.inner + body + "endfor\n" : body);
        const unsigned int passes = t.inner != nullptr ? 2 : 1;
        for (uint32_t core : {3u, 4u, 7u, 8u})
        {
            for (unsigned int simd : {8u, 16u})
            {
                const SSerialRunWords run = Agree(listing, OnEU(core, simd));
                for (unsigned int pixel = 0; pixel < simd; ++pixel)
                {
                    EXPECT_EQ(passes * PassesRun(pixel, t.holds), Word(run, pixel, 0))
                        << t.leave << "core " << core << " SIMD" << simd << " pixel " << pixel;
                    EXPECT_EQ(CounterAfter(pixel, t.holds), Word(run, pixel, 4))
                        << t.leave << "the counter, core " << core << " SIMD" << simd << " pixel " << pixel;
                }
            }
        }
    }
}

// The same in loops without a counter (while, loop and do): r1.x counts the passes, stepped at the
// top of the body, so in `holds` the counter is r1.x - 1 at the break. The odd pixels continue and run
// the four passes; an even pixel stops at the pass whose break it takes.
TEST(ChannelSerialFlowEURun, ABreakAfterAContinueInALoopWithoutACounterMeetsTheContinuedPixels)
{
    const struct
    {
        const char* open;
        const char* step;
        const char* close;
    } loops[] = {
        {"isetp.lt r0.x, r1.x, l(4)\nwhile.nz r0.xxxx\n", "isetp.lt r0.x, r1.x, l(4)\n", "endwhile\n"},
        {"loop\nisetp.ge r0.x, r1.x, l(4)\nbreakc.nz r0.x\n", "", "endloop\n"},
        {"do\n", "isetp.ge r0.x, r1.x, l(4)\n", "enddo.nz r0.x\n"},
    };
    const struct
    {
        const char* leave;
        bool (*holds)(unsigned int pixel, unsigned int counter);
    } leaves[] = {
        {"break\n", [](unsigned int, unsigned int) { return true; }},
        {"breakc.z v0.y\n", [](unsigned int, unsigned int) { return true; }},
        {"break_cmp.eq v0.y, l(0)\n", [](unsigned int, unsigned int) { return true; }},
        {"if.z v0.y\nbreak\nendif\n", [](unsigned int, unsigned int) { return true; }},
        {"isetp.lt p0, v0.x, l(4)\n(p0.x) break\n",
         [](unsigned int pixel, unsigned int) { return pixel < 4; }},
        {"isetp.lt p0, v0.x, l(4)\n(!p0.x) break\n",
         [](unsigned int pixel, unsigned int) { return pixel >= 4; }},
        {"isetp.eq p0, r1.x, l(3)\n(p0.x) break\n",
         [](unsigned int, unsigned int counter) { return counter == 2; }},
    };
    // Alone, and inside a for loop of two passes, whose second pass starts with no pixel marked.
    for (unsigned int passes : {1u, 2u})
    {
        for (const auto& loop : loops)
        {
            for (const auto& t : leaves)
            {
                const std::string body = std::string("mov r1, l(0, 0, 0, 0)\n") + loop.open +
                                         "iadd r6.x, r6.x, l(1)\niadd r1.x, r1.x, l(1)\n" + loop.step +
                                         "continuec.nz v0.y\n" + t.leave + loop.close + "mov r7.x, r1.x\n";
                const std::string listing =
                    std::string("mov r6, l(0, 0, 0, 0)\nmov r7, l(0, 0, 0, 0)\n") +
                    (passes == 2 ? "for r2.x, l(0x0), l(0x2), l(0x1)\n" + body + "endfor\n" : body);
                for (uint32_t core : {3u, 4u, 7u, 8u})
                {
                    for (unsigned int simd : {8u, 16u})
                    {
                        const SSerialRunWords run = Agree(listing, OnEU(core, simd));
                        for (unsigned int pixel = 0; pixel < simd; ++pixel)
                        {
                            const uint32_t count = PassesRun(pixel, t.holds);
                            EXPECT_EQ(passes * count, Word(run, pixel, 0))
                                << loop.open << t.leave << "core " << core << " SIMD" << simd << " pixel "
                                << pixel;
                            EXPECT_EQ(count, Word(run, pixel, 4)) << loop.open << t.leave << "core " << core
                                                                  << " SIMD" << simd << " pixel " << pixel;
                        }
                    }
                }
            }
        }
    }
}

} // namespace

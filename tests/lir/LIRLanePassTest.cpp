// The passes that change how wide channel-serial code runs, checked by running it in the lane model
// before and after: scalar detection with SIMD reduction, fmov folding and replicate folding over
// seeded straight-line SIMD8 and SIMD16 kernels of uniform and per-lane values, and the worked SIMD16
// reduction.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "tests/lir/support/PassHarness.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

const CLIRText kText(7);

CPassUnderTest Reduction()
{
    return [](SPassContext& c) -> RETVAL
    {
        CGen4KernelFunction& main = *c.list.m_Functions.GetElement(0);
        if (Failed(main.DetectScalars(&c.table, &c.symbols)))
        {
            return RETVAL_FAILURE;
        }
        const RETVAL result = main.DoSimdReduction(&c.table);
        main.m_pGraph->RemoveDeadInstructions();
        return result;
    };
}

CPassUnderTest Fmov()
{
    return [](SPassContext& c)
    {
        const RETVAL result = c.list.OptimizeFmov(c.symbols.GetValueCount());
        c.list.RefreshSSAMappingTable(&c.table);
        return result;
    };
}

CPassUnderTest Replicates()
{
    return [](SPassContext& c)
    {
        const RETVAL result = c.list.OptimizeReplicateInstructions(c.symbols.GetValueCount());
        c.list.RefreshSSAMappingTable(&c.table);
        return result;
    };
}

const SLaneHarnessOptions kSimd16{16, {2, 3}};
const SLaneHarnessOptions kSimd8{8, {2, 3}};

TEST(LanePasses, TheWorkedSimd16ReductionComputesTheSame)
{
    const SHarnessResult result = RunLanePassHarness(kText,
                                                     Program("func 0:\n"
                                                             "r10:2 = cs.fmul r2:2, r2:2 simd=16\n"
                                                             "r12:2 = cs.fadd r10:2, r0:2 simd=16\n"
                                                             "out r12:2, r10:2 simd=16\n",
                                                             {0}),
                                                     1, Reduction(), kSimd16);
    ASSERT_TRUE(result.ok) << result.failure;
    // The out keeps the multiply 16 wide; the add reads it reduced only when it is.
    EXPECT_NE(std::string::npos, result.after.find("cs.fmul r2:2, r2:2 simd=16")) << result.after;
    const SHarnessResult reduced = RunLanePassHarness(kText,
                                                      Program("func 0:\n"
                                                              "r10:2 = cs.fmul r2:2, r2:2 simd=16\n"
                                                              "r12:2 = cs.fadd r10:2, r0:2 simd=16\n"
                                                              "out r12:2 simd=16\n",
                                                              {0}),
                                                      1, Reduction(), kSimd16);
    ASSERT_TRUE(reduced.ok) << reduced.failure;
    EXPECT_TRUE(std::regex_search(reduced.after, std::regex("= cs\\.fmul r2\\^s0, r2\\^s0 flags=8 (id=\\d+ )?simdred=4")))
        << reduced.after;
    EXPECT_TRUE(std::regex_search(reduced.after, std::regex("cs\\.fadd r\\d+\\^s0, r0:2 simd=16"))) << reduced.after;
}

struct SPassCase
{
    const char* name;
    CPassUnderTest (*pass)();
};

class LaneRuns : public ::testing::TestWithParam<std::tuple<unsigned int, bool>>
{
};

TEST_P(LaneRuns, EveryPassComputesTheSame)
{
    const auto [seed, simd16] = GetParam();
    const SPassCase passes[] = {{"reduction", &Reduction}, {"fmov", &Fmov}, {"replicates", &Replicates}};
    for (const SPassCase& p : passes)
    {
        SCOPED_TRACE(p.name);
        const SHarnessResult result =
            RunLanePassHarness(kText, MakeLaneProgram(seed, simd16), seed, p.pass(), simd16 ? kSimd16 : kSimd8);
        ASSERT_TRUE(result.ok) << result.failure;
    }
}

// The seeds above do reach what the passes change: reductions, folded moves and folded replicates.
TEST(LanePasses, TheSeedsReachEveryRewrite)
{
    unsigned int reduced = 0;
    unsigned int folded = 0;
    unsigned int replicated = 0;
    for (uint32_t seed = 1; seed < 13; ++seed)
    {
        const SRandomProgram program = MakeLaneProgram(seed, true);
        reduced += RunLanePassHarness(kText, program, seed, Reduction(), kSimd16, 1).after.find("simdred=4") !=
                           std::string::npos
                       ? 1
                       : 0;
        folded += RunLanePassHarness(kText, program, seed, Fmov(), kSimd16, 1).after.find(".sat r") !=
                          std::string::npos &&
                      std::regex_search(RunLanePassHarness(kText, program, seed, Fmov(), kSimd16, 1).after,
                                        std::regex("cs\\.f(add|mul|mad)\\.sat"))
                      ? 1
                      : 0;
        replicated += RunLanePassHarness(kText, program, seed, Replicates(), kSimd16, 1).after.find("^s") !=
                              std::string::npos
                          ? 1
                          : 0;
    }
    EXPECT_GT(reduced, 0u);
    EXPECT_GT(folded, 0u);
    EXPECT_GT(replicated, 0u);
}

// i = 0; do { i = i + 1 } while (i < x); out 2i, x four times the input r0:2 (whole numbers from -8
// to 8, one in pixels 0-7, per pixel in 8-15): the pixels leave the loop after different rounds, so
// the counter is no scalar and stays 16 wide under every pass. The loop's label stands after its
// start or before it (then the block holding the start is the loop body).
TEST(LanePasses, ALoopOfPerPixelTripCountsStaysSixteenWide)
{
    const char* const starts[] = {"do\nlabel 1\n", "label 1\ndo\n"};
    for (const char* start : starts)
    {
        SCOPED_TRACE(start);
        std::string listing = "func 0:\n"
                              "r4:2 = cs.fadd r0:2, r0:2 simd=16\n"
                              "r6:2 = cs.fadd r4:2, r4:2 simd=16\n"
                              "r8:2 = movi 0 simd=16\n"
                              "r10:2 = movi 1065353216 simd=16\n";
        listing += start;
        listing += "r8:2 = cs.fadd r8:2, r10:2 simd=16\n"
                   "f36 = cs.fcmp.lt r8:2, r6:2 simd=16\n"
                   "while f36, 1\n"
                   "label 2\n"
                   "r12:2 = cs.fadd r8:2, r8:2 simd=16\n"
                   "out r12:2 simd=16\n";
        const SPassCase passes[] = {{"reduction", &Reduction}, {"fmov", &Fmov}, {"replicates", &Replicates}};
        for (const SPassCase& p : passes)
        {
            SCOPED_TRACE(p.name);
            const SHarnessResult result = RunLanePassHarness(kText, Program(listing, {0}), 1, p.pass(), kSimd16, 6);
            ASSERT_TRUE(result.ok) << result.failure;
            // The counter's add and the comparison stay 16 wide.
            EXPECT_TRUE(std::regex_search(result.after,
                                          std::regex("= cs\\.fadd r\\d+:2, r\\d+(:2|\\^s0) simd=16[^\\n]*\\n"
                                                     "f\\d+ = cs\\.fcmp\\.lt r\\d+:2, r\\d+:2 simd=16")))
                << result.after;
        }
    }
}

// The generator's divergent flow: ifs, elses, loops and breaks, and nothing of it without the option.
TEST(LanePasses, TheDivergentSeedsHaveIfsLoopsAndBreaks)
{
    std::string all;
    for (uint32_t seed = 1; seed < 13; ++seed)
    {
        all += MakeLaneProgram(seed, true, true).listing + MakeLaneProgram(seed, false, true).listing;
    }
    EXPECT_NE(std::string::npos, all.find("\nif f40\n"));
    EXPECT_NE(std::string::npos, all.find("\nelse\n"));
    EXPECT_NE(std::string::npos, all.find("\nwhile f40, "));
    EXPECT_NE(std::string::npos, all.find("\nbreak f41, "));
    // The option off keeps the programs of the seeds.
    EXPECT_EQ(std::string::npos, MakeLaneProgram(3, true).listing.find("if"));
}

// The same with divergent ifs, elses, loops and breaks.
class DivergentLaneRuns : public LaneRuns
{
};

TEST_P(DivergentLaneRuns, EveryPassComputesTheSame)
{
    const auto [seed, simd16] = GetParam();
    const SPassCase passes[] = {{"reduction", &Reduction}, {"fmov", &Fmov}, {"replicates", &Replicates}};
    for (const SPassCase& p : passes)
    {
        SCOPED_TRACE(p.name);
        const SHarnessResult result = RunLanePassHarness(kText, MakeLaneProgram(seed, simd16, true), seed, p.pass(),
                                                         simd16 ? kSimd16 : kSimd8);
        ASSERT_TRUE(result.ok) << result.failure;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DivergentLaneRuns, ::testing::Combine(::testing::Range(1u, 13u), ::testing::Bool()));

INSTANTIATE_TEST_SUITE_P(Seeds, LaneRuns, ::testing::Combine(::testing::Range(1u, 13u), ::testing::Bool()));

} // namespace

// Seeded programs of the forms the optimisation passes rewrite (channel-parallel integer ops,
// repeats under other modifiers, math pairs, loops in loops) run on the LIR interpreter before and
// after each pass, on render core 7 (generation 4 flow) and 8 (instruction-pointer flow, where the
// math functions are generation 6 math instructions). A failure names the seed and prints both
// listings; the programs come back from their seed.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "tests/lir/support/PassHarness.h"
#include "tests/lir/support/RandomLIRProgram.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

struct SPass
{
    const char* name;
    CPassUnderTest pass;
};

// The driver's preparation of the motion (instruction numbering afresh, definitions rebuilt).
RETVAL Motion(SPassContext& c)
{
    c.table.ResetNumInstructions();
    for (unsigned int k = 0; k < c.list.m_Functions.GetUsedExtent(); ++k)
    {
        const RETVAL result = c.list.m_Functions.GetElement(k)->m_pGraph->ResetInstructionId();
        if (Failed(result))
        {
            return result;
        }
    }
    const RETVAL defined = c.list.RefreshSSARegDefMappingTable(c.symbols.GetValueCount(), &c.table);
    return Succeeded(defined) ? c.list.LoopInvariantCodeMotion(&c.symbols, &c.table, 16, 128) : defined;
}

const SPass kPasses[] = {
    {"value numbering", [](SPassContext& c) { return c.list.ValueNumbering(8, &c.table, c.phiRegisters); }},
    {"constant folding", [](SPassContext& c) { return c.list.ConstantFolding(&c.table); }},
    {"copy propagation", [](SPassContext& c) { return c.list.SSACopyPropagation(&c.table, c.phiRegisters); }},
    {"loop-invariant motion", Motion},
    {"peephole", [](SPassContext& c) { return c.list.Peephole(&c.table, &c.symbols); }},
    {"pattern replacement", [](SPassContext& c) { return c.list.PatternMatchReplace(&c.table, &c.symbols); }},
};

// The seeds the suite runs: program k of render core 7 + k % 2.
constexpr uint32_t kSeeds = 80;

SRandomProgram PassFormProgram(uint32_t seed)
{
    SRandomProgramOptions options;
    options.passForms = true;
    options.realFlow = true;
    // Every third program also has the copies, power chains and flag round trips of the late rules.
    options.copies = seed % 3 == 0;
    options.powers = options.copies;
    options.flagTrips = options.copies;
    return MakeRandomProgram(seed, 1 + seed % 3, options);
}

uint32_t CoreOf(uint32_t seed)
{
    return 7 + seed % 2;
}

// The listing without instruction numbers, to see whether a pass changed anything.
std::string WithoutIds(const std::string& listing)
{
    return std::regex_replace(listing, std::regex(" id=\\d+"), "");
}

// Every pass keeps the outputs of every seeded program; each pass finds work in some of them.
TEST(RandomPassForms, EachPassKeepsTheOutputs)
{
    for (const SPass& p : kPasses)
    {
        SCOPED_TRACE(p.name);
        unsigned int changed = 0;
        for (uint32_t seed = 1; seed <= kSeeds; ++seed)
        {
            const uint32_t core = CoreOf(seed);
            const SHarnessResult result =
                RunPassHarnessOnCore(core, CLIRText(core), PassFormProgram(seed), seed, p.pass);
            EXPECT_TRUE(result.ok) << p.name << ", core " << core << ", " << result.failure;
            changed += WithoutIds(result.before) != WithoutIds(result.after) ? 1 : 0;
        }
        EXPECT_GT(changed, 0u);
    }
}

// A seed gives the same program every time, and the forms are there.
TEST(RandomPassForms, SeedsReproduceTheirPrograms)
{
    std::string all;
    for (uint32_t seed = 1; seed <= 40; ++seed)
    {
        const SRandomProgram program = PassFormProgram(seed);
        EXPECT_EQ(program.listing, PassFormProgram(seed).listing);
        all += program.listing;
    }
    for (const char* form : {"cp.movi", "cp.iadd", "cp.xor", "cp.shl", "cs.fadd -", "cp.fmul |", "r52.xy = cp.",
                             "r52.zw = cp.", "r53 = add", "r50 = mul r53"})
    {
        EXPECT_NE(std::string::npos, all.find(form)) << form;
    }
}

} // namespace

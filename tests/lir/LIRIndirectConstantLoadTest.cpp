// Indirect constant-buffer loads: scattered loads through a uniform index share one load made
// without the channel mask (a block load, or a dual load for two offsets) and read it through
// replicates; the modes' reach over the dominator tree, the index scale per render core, and what
// is left alone.
#include "GHAL3D/lir/Gen4KernelFunction.h"
#include "tests/lir/support/LoadMergingFixture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

RETVAL Optimize(CLoadListing& l, INDIRECTCBOPTIMIZATION_MODE mode)
{
    return l.list->OptimizeIndirectConstantBufferLoads(&l.symbols, l.table, mode);
}

// The shift of the index for a render core: by 4 before 8, by 2 on 8.
std::string Shift(uint32_t core)
{
    return core == 8 ? "#2" : "#4";
}

// Two reads c[r2 + a].p and c[r2 + b].q of buffer 2, each with its own scaling of the index.
std::string TwoReads(uint32_t core, unsigned int a, unsigned int p, unsigned int b, unsigned int q)
{
    return "r10 = shl r2, " + Shift(core) + "\n" + "r11 = sload r1, r10, #" + std::to_string(a) + " cb=2 ch=" +
           std::to_string(p) + "\n" + "r12 = shl r2, " + Shift(core) + "\n" + "r13 = sload r1, r12, #" +
           std::to_string(b) + " cb=2 ch=" + std::to_string(q) + "\nout r11, r13\n";
}

// The line without the no-mask mark that the uniform instructions get.
std::vector<std::string> WithoutNoMask(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& line : lines)
    {
        out.push_back(std::regex_replace(line, std::regex(" nomask\\b"), ""));
    }
    return out;
}

} // namespace

// c[i].x and c[i].y: one block load of the element (execution size 1, channels x and y), offset by
// the scaled index before render core 8 and by the index itself on 8; replicates of x and y.
TEST(IndirectConstantLoads, TwoChannelsOfOneElementShareABlockLoad)
{
    for (uint32_t core : {7u, 8u})
    {
        SCOPED_TRACE(core);
        CLoadListing l(core, TwoReads(core, 0, 0, 0, 1));
        ASSERT_TRUE(l.Ok()) << l.error;
        ASSERT_EQ(1u, Optimize(l, INDIRECTCBOPTIMIZATION_MODE_1)) << l.Text();
        // Registers up to r13 are named: the shared load's is r14.
        const std::string offset = core == 8 ? "r2" : "r10";
        const std::vector<std::string> expected = {
            "block 0:",
            "r10 = shl r2, #" + std::string(core == 8 ? "2" : "4"),
            "r14 = bload r1, " + offset + ", #0 cb=2 cmask=3 simd=1",
            "r11 = rep r14^0",
            "r12 = shl r2, #" + std::string(core == 8 ? "2" : "4") + " dead",
            "r13 = rep r14^1",
            "out r11, r13",
        };
        EXPECT_EQ(expected, WithoutNoMask(l.Lines())) << l.Text();
        // The uniform instructions run without the channel mask; the new ones are made without it.
        EXPECT_EQ(1u, l.Matching("^r10 = shl r2, #\\d nomask$").size()) << l.Text();
        EXPECT_EQ(0u, l.Matching("^r14 = .* nomask$").size()) << l.Text();
        EXPECT_EQ(15u, l.symbols.GetValueCount());
        ASSERT_EQ(1u, l.Graph().RemoveDeadInstructions());
        EXPECT_EQ(1u, l.Graph().ValidateRegisterDependency(l.table, false)) << l.Text();
    }
}

// c[i].x and c[i + 1].x in one block: one dual load of both offsets in mode 2 and above, the second
// replicate at component 4 (the upper half); mode 1 pairs no offsets.
TEST(IndirectConstantLoads, TwoOffsetsPairInADualLoadFromModeTwo)
{
    for (INDIRECTCBOPTIMIZATION_MODE mode : {INDIRECTCBOPTIMIZATION_MODE_2, INDIRECTCBOPTIMIZATION_MODE_3,
                                             INDIRECTCBOPTIMIZATION_MODE_4, INDIRECTCBOPTIMIZATION_MODE_5})
    {
        SCOPED_TRACE(mode);
        CLoadListing l(7, TwoReads(7, 0, 0, 1, 0));
        ASSERT_TRUE(l.Ok()) << l.error;
        ASSERT_EQ(1u, Optimize(l, mode)) << l.Text();
        const std::vector<std::string> expected = {
            "block 0:",     "r10 = shl r2, #4", "r14 = dload r1, r10, #0, #1 cb=2 mark cmask=17",
            "r11 = rep r14^0", "r12 = shl r2, #4 dead", "r13 = rep r14^4", "out r11, r13",
        };
        EXPECT_EQ(expected, WithoutNoMask(l.Lines())) << l.Text();
    }
    CLoadListing l(7, TwoReads(7, 0, 0, 1, 0));
    ASSERT_TRUE(l.Ok()) << l.error;
    ASSERT_EQ(1u, Optimize(l, INDIRECTCBOPTIMIZATION_MODE_1)) << l.Text();
    // The groups are rewritten in the order they were finished: the newest of a block first.
    EXPECT_EQ(1u, l.Matching("^r14 = bload r1, r12, #1 cb=2 cmask=1 simd=1").size()) << l.Text();
    EXPECT_EQ(1u, l.Matching("^r15 = bload r1, r10, #0 cb=2 cmask=1 simd=1").size()) << l.Text();
    EXPECT_EQ(0u, l.Matching("dead").size()) << l.Text();
}

// A read in the body of an if below a read of the same element: mode 1 and 2 open a group of their
// own in the body, modes 3 to 5 join the dominator's group; a second offset in the body pairs with
// the dominator's group only in mode 5, and a dominator's pair is used from mode 4 on.
TEST(IndirectConstantLoads, TheModesReachOverTheDominatorTree)
{
    struct SCase
    {
        INDIRECTCBOPTIMIZATION_MODE mode;
        unsigned int bodyOffset;
        bool bodyPairFirst; // the entry block already has c[i + 1]
        unsigned int sharedLoads;
    };
    const SCase cases[] = {
        {INDIRECTCBOPTIMIZATION_MODE_1, 0, false, 2}, {INDIRECTCBOPTIMIZATION_MODE_2, 0, false, 2},
        {INDIRECTCBOPTIMIZATION_MODE_3, 0, false, 1}, {INDIRECTCBOPTIMIZATION_MODE_4, 0, false, 1},
        {INDIRECTCBOPTIMIZATION_MODE_5, 0, false, 1}, {INDIRECTCBOPTIMIZATION_MODE_3, 1, false, 2},
        {INDIRECTCBOPTIMIZATION_MODE_4, 1, false, 2}, {INDIRECTCBOPTIMIZATION_MODE_5, 1, false, 1},
        {INDIRECTCBOPTIMIZATION_MODE_3, 1, true, 2},  {INDIRECTCBOPTIMIZATION_MODE_4, 1, true, 1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.mode) + " offset " + std::to_string(c.bodyOffset) +
                     (c.bodyPairFirst ? " pair first" : ""));
        const std::string pair = c.bodyPairFirst ? "r14 = shl r2, #4\nr15 = sload r1, r14, #1 cb=2 ch=0\n" : "";
        CLoadListing l(7, "r10 = shl r2, #4\nr11 = sload r1, r10, #0 cb=2 ch=0\n" + pair +
                              "f30 = cmp r3, r4\nif f30\n"
                              "r12 = shl r2, #4\nr13 = sload r1, r12, #" +
                              std::to_string(c.bodyOffset) +
                              " cb=2 ch=1\nout r13\nendif\nout r11\n");
        ASSERT_TRUE(l.Ok()) << l.error;
        ASSERT_EQ(1u, Optimize(l, c.mode)) << l.Text();
        EXPECT_EQ(c.sharedLoads, l.Matching("= [bd]load ").size()) << l.Text();
        EXPECT_EQ(0u, l.Matching("= sload ").size()) << l.Text();
        ASSERT_EQ(1u, l.Graph().RemoveDeadInstructions());
        EXPECT_EQ(1u, l.Graph().ValidateRegisterDependency(l.table, false)) << l.Text();
    }
}

TEST(IndirectConstantLoads, ImmediateOffsetsShareALoadWithoutAnOffsetRegister)
{
    CLoadListing l(7, "r11 = sloadi r1, #3 cb=0 ch=0\nr12 = sloadi r1, #3 cb=0 ch=2\nr13 = sloadi r1, #4 cb=0 ch=3\n"
                      "out r11, r12, r13\n");
    ASSERT_TRUE(l.Ok()) << l.error;
    ASSERT_EQ(1u, Optimize(l, INDIRECTCBOPTIMIZATION_MODE_2)) << l.Text();
    const std::vector<std::string> expected = {
        "block 0:", "r14 = dloadi r1, #3, #4 cb=0 mark cmask=133", "r11 = rep r14^0", "r12 = rep r14^2",
        "r13 = rep r14^7", "out r11, r12, r13",
    };
    EXPECT_EQ(expected, WithoutNoMask(l.Lines())) << l.Text();
}

// What is not a candidate, or not uniform, stays.
TEST(IndirectConstantLoads, LoadsLeftAlone)
{
    struct SCase
    {
        const char* name;
        uint32_t core;
        std::string listing;
    };
    const SCase cases[] = {
        {"a per-lane index", 7, "r10 = shl r2, #4 scalar=4294967295\nr11 = sload r1, r10, #0 cb=2 ch=0 scalar=4294967295\nout r11\n"},
        {"uniform only inside a region", 7, "r10 = shl r2, #4\nr11 = sload r1, r10, #0 cb=2 ch=0 scalar=3\nout r11\n"},
        {"a shift by 3", 7, "r10 = shl r2, #3\nr11 = sload r1, r10, #0 cb=2 ch=0\nout r11\n"},
        {"a shift by 4 on render core 8", 8, "r10 = shl r2, #4\nr11 = sload r1, r10, #0 cb=2 ch=0\nout r11\n"},
        {"a shift by 2 on render core 7", 7, "r10 = shl r2, #2\nr11 = sload r1, r10, #0 cb=2 ch=0\nout r11\n"},
        {"a multiply by 8", 7, "r9, r10 = imul r2, #8\nr11 = sload r1, r10, #0 cb=2 ch=0\nout r11\n"},
        {"an index not scaled", 7, "r11 = sload r1, r2, #0 cb=2 ch=0\nout r11\n"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLoadListing l(c.core, c.listing);
        ASSERT_TRUE(l.Ok()) << l.error;
        const std::vector<std::string> before = l.Lines();
        for (INDIRECTCBOPTIMIZATION_MODE mode : {INDIRECTCBOPTIMIZATION_MODE_1, INDIRECTCBOPTIMIZATION_MODE_5})
        {
            ASSERT_EQ(1u, Optimize(l, mode));
            EXPECT_EQ(before, l.Lines());
        }
    }
}

// Scalings of the index that are accepted: a multiply by the scale, and a shift whose immediate is
// taken modulo 32 in its low byte; the index is followed back through register copies.
TEST(IndirectConstantLoads, TheScaleAndTheIndexBehindCopies)
{
    struct SCase
    {
        const char* name;
        std::string scaling; // defines r10 from the index
        std::string index;   // the shared load's offset register on render core 8
    };
    const SCase cases[] = {
        {"multiply by 4", "r9, r10 = imul r2, #4\n", "r2"},
        {"shift by 34", "r10 = shl r2, #34\n", "r2"},
        {"shift by 258", "r10 = shl r2, #258\n", "r2"},
        {"two copies", "r8 = copy r2\nr9 = copy r8\nr10 = shl r9, #2\n", "r2"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLoadListing l(8, c.scaling + "r11 = sload r1, r10, #5 cb=1 ch=3\nout r11\n");
        ASSERT_TRUE(l.Ok()) << l.error;
        ASSERT_EQ(1u, Optimize(l, INDIRECTCBOPTIMIZATION_MODE_1)) << l.Text();
        EXPECT_EQ(1u, l.Matching("^r\\d+ = bload r1, " + c.index + ", #5 cb=1 cmask=8 simd=1$").size()) << l.Text();
        EXPECT_EQ(1u, l.Matching("^r11 = rep r\\d+\\^3").size()) << l.Text();
    }
}

// The instruction before a further member is marked only when it computes that member's offset and
// nothing else reads it.
TEST(IndirectConstantLoads, AScalingWithAnotherReaderStays)
{
    struct SCase
    {
        const char* name;
        std::string between; // after the second scaling, before the second read
        bool dead;
    };
    const SCase cases[] = {
        {"the scaling", "", true},
        {"another instruction", "r20 = add r3, r4\n", false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLoadListing l(7, "r10 = shl r2, #4\nr11 = sload r1, r10, #0 cb=2 ch=0\nr12 = shl r2, #4\n" + c.between +
                              "r13 = sload r1, r12, #0 cb=2 ch=1\nout r11, r13\n");
        ASSERT_TRUE(l.Ok()) << l.error;
        ASSERT_EQ(1u, Optimize(l, INDIRECTCBOPTIMIZATION_MODE_1)) << l.Text();
        EXPECT_EQ(c.dead ? 1u : 0u, l.Matching("dead$").size()) << l.Text();
        EXPECT_EQ(1u, l.Matching("= bload ").size()) << l.Text();
    }
    CLoadListing l(7, "r10 = shl r2, #4\nr11 = sload r1, r10, #0 cb=2 ch=0\nr12 = shl r2, #4\n"
                      "r13 = sload r1, r12, #0 cb=2 ch=1\nout r11, r13, r12\n");
    ASSERT_TRUE(l.Ok()) << l.error;
    ASSERT_EQ(1u, Optimize(l, INDIRECTCBOPTIMIZATION_MODE_1)) << l.Text();
    EXPECT_EQ(0u, l.Matching("dead").size()) << "the out still reads r12\n" << l.Text();
}

TEST(IndirectConstantLoads, ModeOffChangesNothing)
{
    CLoadListing l(7, TwoReads(7, 0, 0, 0, 1));
    ASSERT_TRUE(l.Ok()) << l.error;
    const std::vector<std::string> before = l.Lines();
    ASSERT_EQ(1u, l.Function().OptimizeIndirectConstantBufferLoads(&l.symbols, l.table, INDIRECTCBOPTIMIZATION_OFF));
    EXPECT_EQ(before, l.Lines());
}

// Load-buffer merging: reads of one buffer at a base register plus constants become load messages
// of up to four reads, a split and one-channel moves; what keeps reads apart (address modifiers,
// other channels, resources that are not buffers) and how the address is followed back.
#include "tests/lir/support/LoadMergingFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

constexpr uint32_t kCore = 7;

// Reads of buffer 3 at r2 + 0 .. r2 + (n - 1), channel x, the constants made by adds of immediates;
// read k goes to r(30 + k). (Built by appending: GCC 12 at -O3 warns falsely on chains of +.)
std::string Reads(unsigned int n)
{
    std::string s;
    for (unsigned int k = 0; k < n; ++k)
    {
        std::string address = "r2";
        if (k != 0)
        {
            address = "r";
            address += std::to_string(10 + k);
            s += address;
            s += " = iaddi r2.xxxx, #";
            s += std::to_string(k);
            s += "\n";
        }
        s += "r";
        s += std::to_string(30 + k);
        s += " = ldbuf ";
        s += address;
        s += ".xxxx, r1 res=3\n";
    }
    s += "out";
    for (unsigned int k = 0; k < n; ++k)
    {
        s += k == 0 ? " r" : ", r";
        s += std::to_string(30 + k);
    }
    s += "\n";
    return s;
}

RETVAL Merge(CLoadListing& l)
{
    return l.list->MergeLoadBufferInstruction(l.decomposer, &l.symbols);
}

// The fixture with resource 3 a buffer.
struct SBuffers : CLoadListing
{
    explicit SBuffers(const std::string& listing, SHADER_RESOURCE_TYPE type = SHADER_RESOURCE_BUFFER)
        : CLoadListing(kCore, listing)
    {
        decomposer->resourceTypes[3] = type;
    }
};

} // namespace

TEST(LoadBufferMerging, FourReadsBecomeOneLoadASplitAndSixteenMoves)
{
    SBuffers l(Reads(4));
    ASSERT_TRUE(l.Ok()) << l.error;
    // Registers up to r33 are named: the message takes r34-r37, the split r38-r41, and each read's
    // first three moves a value of their own (r42 on), each carrying the one before.
    ASSERT_EQ(1u, Merge(l)) << l.Text();
    const std::vector<std::string> expected = {
        "block 0:",
        "r34:4 = ld r2.xxxx, r1, #0, #1, #2, #3 res=3",
        "r38, r39, r40, r41 = split.fixed r34:4",
        "r42.x = fmov r38.xxxx", "r43.y = fmov r39.xxxx, +r42<xzw>", "r44.z = fmov r40.xxxx, +r43<xyw>",
        "r30.w = fmov r41.xxxx, +r44<xyz>",
        "r11 = iaddi r2.xxxx, #1",
        "r45.x = fmov r38.yyyy", "r46.y = fmov r39.yyyy, +r45<xzw>", "r47.z = fmov r40.yyyy, +r46<xyw>",
        "r31.w = fmov r41.yyyy, +r47<xyz>",
        "r12 = iaddi r2.xxxx, #2",
        "r48.x = fmov r38.zzzz", "r49.y = fmov r39.zzzz, +r48<xzw>", "r50.z = fmov r40.zzzz, +r49<xyw>",
        "r32.w = fmov r41.zzzz, +r50<xyz>",
        "r13 = iaddi r2.xxxx, #3",
        "r51.x = fmov r38.wwww", "r52.y = fmov r39.wwww, +r51<xzw>", "r53.z = fmov r40.wwww, +r52<xyw>",
        "r33.w = fmov r41.wwww, +r53<xyz>",
        "out r30, r31, r32, r33",
    };
    EXPECT_EQ(expected, l.Lines()) << l.Text();
    EXPECT_EQ(54u, l.symbols.GetValueCount());
}

TEST(LoadBufferMerging, SlicesOfFourAndALastSingleReadLeftAlone)
{
    struct SCase
    {
        unsigned int reads;
        std::vector<std::string> loads; // the messages, in order
        unsigned int readsLeft;
    };
    const SCase cases[] = {
        {2, {"ld r2.xxxx, r1, #0, #1 res=3"}, 0},
        {3, {"ld r2.xxxx, r1, #0, #1, #2 res=3"}, 0},
        {5, {"ld r2.xxxx, r1, #0, #1, #2, #3 res=3"}, 1},
        {6, {"ld r2.xxxx, r1, #0, #1, #2, #3 res=3", "ld r2.xxxx, r1, #4, #5 res=3"}, 0},
        {7, {"ld r2.xxxx, r1, #0, #1, #2, #3 res=3", "ld r2.xxxx, r1, #4, #5, #6 res=3"}, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.reads);
        SBuffers l(Reads(c.reads));
        ASSERT_TRUE(l.Ok()) << l.error;
        ASSERT_EQ(1u, Merge(l)) << l.Text();
        const std::vector<std::string> lines = l.Lines();
        std::vector<std::string> loads;
        for (size_t k = 0; k < lines.size(); ++k)
        {
            const size_t at = lines[k].find(" = ld r");
            if (at != std::string::npos)
            {
                loads.push_back(lines[k].substr(at + 3));
                // Each message stands in front of its first read's moves: split, then four moves.
                ASSERT_LT(k + 2, lines.size());
                EXPECT_NE(std::string::npos, lines[k + 1].find("= split.fixed")) << l.Text();
                EXPECT_NE(std::string::npos, lines[k + 2].find(".x = fmov")) << l.Text();
            }
        }
        EXPECT_EQ(c.loads, loads) << l.Text();
        EXPECT_EQ(c.readsLeft, l.Matching("= ldbuf ").size()) << l.Text();
        EXPECT_EQ(4 * (c.reads - c.readsLeft), l.Matching("= fmov ").size()) << l.Text();
        if (c.readsLeft == 1)
        {
            EXPECT_EQ(1u, l.Matching("^r34 = ldbuf r14.xxxx, r1 res=3$").size()) << l.Text();
        }
    }
}

TEST(LoadBufferMerging, ReadsThatStayApart)
{
    struct SCase
    {
        const char* name;
        std::string listing;
        SHADER_RESOURCE_TYPE type;
    };
    const SCase cases[] = {
        // The address modifiers are part of the key.
        {"negated and plain", "r30 = ldbuf r2.xxxx, r1 res=3 neg\nr11 = iaddi r2.xxxx, #1\nr31 = ldbuf r11.xxxx, r1 res=3\n"
                              "out r30, r31\n",
         SHADER_RESOURCE_BUFFER},
        {"absolute and plain", "r30 = ldbuf r2.xxxx, r1 res=3 abs\nr11 = iaddi r2.xxxx, #1\nr31 = ldbuf r11.xxxx, r1 res=3\n"
                               "out r30, r31\n",
         SHADER_RESOURCE_BUFFER},
        {"other channel", "r30 = ldbuf r2.xxxx, r1 res=3\nr31 = ldbuf r2.yyyy, r1 res=3\nout r30, r31\n",
         SHADER_RESOURCE_BUFFER},
        {"other resource", "r30 = ldbuf r2.xxxx, r1 res=3\nr31 = ldbuf r2.xxxx, r1 res=4\nout r30, r31\n",
         SHADER_RESOURCE_BUFFER},
        // The moves rewrite one register: wider reads are not merged.
        {"reads of two registers",
         "r30:2 = ldbuf r2.xxxx, r1:2 res=3\nr11 = iaddi r2.xxxx, #1\nr32:2 = ldbuf r11.xxxx, r1:2 res=3\n"
         "out r30:2, r32:2\n",
         SHADER_RESOURCE_BUFFER},
        {"a texture", Reads(4), SHADER_RESOURCE_2D},
        {"a texture array", Reads(4), SHADER_RESOURCE_2D_ARRAY},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SBuffers l(c.listing, c.type);
        ASSERT_TRUE(l.Ok()) << l.error;
        const std::string before = l.Text();
        ASSERT_EQ(1u, Merge(l));
        EXPECT_EQ(before, l.Text());
    }
}

TEST(LoadBufferMerging, NegatedReadsMergeWithEachOther)
{
    SBuffers l("r30 = ldbuf r2.zzzz, r1 res=3 neg\nr11 = iaddi r2.zzzz, #5\nr31 = ldbuf r11.zzzz, r1 res=3 neg\n"
               "out r30, r31\n");
    ASSERT_TRUE(l.Ok()) << l.error;
    ASSERT_EQ(1u, Merge(l));
    EXPECT_EQ(1u, l.Matching("^r32:4 = ld r2.zzzz, r1, #0, #5 res=3 neg$").size()) << l.Text();
    EXPECT_EQ(0u, l.Matching("ldbuf").size()) << l.Text();
}

// A predicated add, or one whose source carries a modifier, ends the address walk at its own result:
// reads of r11 and r11 + 1 group with constants 0 and 1. After a plain add the first read groups by
// the add's source (r2 + 1) and the second by r11: they stay apart.
TEST(LoadBufferMerging, AnAddThatIsNotFollowedGroupsOnItsResult)
{
    struct SCase
    {
        const char* name;
        std::string definition; // defines r11 from r2
        bool merged;
    };
    const SCase cases[] = {
        {"a predicated add", "f20 = cmp r3, r4\n(f20) r11 = iaddi r2.xxxx, #1\n", true},
        {"a negated add", "r11 = iaddi -r2.xxxx, #1\n", true},
        {"an absolute add", "r11 = uaddi |r2.xxxx|, #1\n", true},
        {"a plain add", "r11 = iaddi r2.xxxx, #1\n", false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SBuffers l(c.definition +
                   "r30 = ldbuf r11.xxxx, r1 res=3\nr12 = iaddi r11.xxxx, #1\nr31 = ldbuf r12.xxxx, r1 res=3\n"
                   "out r30, r31\n");
        ASSERT_TRUE(l.Ok()) << l.error;
        ASSERT_EQ(1u, Merge(l));
        const std::vector<std::string> loads = l.Matching(" = ld r");
        ASSERT_EQ(c.merged ? 1u : 0u, loads.size()) << l.Text();
        if (c.merged)
        {
            EXPECT_NE(std::string::npos, loads[0].find("= ld r11.xxxx, r1, #0, #1 res=3")) << l.Text();
        }
    }
}

// The walk itself: through integer moves, copies and carried sources to the first add of an
// immediate, whose source channel and constant it takes.
TEST(LoadBufferMerging, TheAddressWalk)
{
    struct SCase
    {
        const char* name;
        std::string listing; // ends with the read
        unsigned int base;
        SHADER_CHANNEL channel;
        int constant;
    };
    const SCase cases[] = {
        {"no definition in the block", "r30 = ldbuf r2.zzzz, r1 res=3\n", 2, SHADER_CHANNEL_Z, 0},
        {"a swizzle that replicates no channel reads x", "r11 = iaddi r2.yyyy, #1\nr30 = ldbuf r11.xyzw, r1 res=3\n", 2,
         SHADER_CHANNEL_Y, 1},
        {"the add's swizzle picks the channel", "r11 = iaddi r2.wzyx, #6\nr30 = ldbuf r11.yyyy, r1 res=3\n", 2,
         SHADER_CHANNEL_Z, 6},
        {"a copy before the add", "r10 = copy r2\nr11 = iaddi r10.zzzz, #3\nr30 = ldbuf r11.xxxx, r1 res=3\n", 2,
         SHADER_CHANNEL_Z, 3},
        {"an integer move after the add", "r10 = iaddi r2.wwww, #2\nr11 = imov r10.xxxx\nr30 = ldbuf r11.xxxx, r1 res=3\n",
         2, SHADER_CHANNEL_W, 2},
        {"a copy after the add", "r10 = iaddi r2.wwww, #2\nr11 = copy r10\nr30 = ldbuf r11.xxxx, r1 res=3\n", 2,
         SHADER_CHANNEL_W, 2},
        // Only the first add is followed.
        {"an integer move before the add", "r10 = imov r2.yyyy\nr11 = iaddi r10.xxxx, #7\nr30 = ldbuf r11.xxxx, r1 res=3\n",
         10, SHADER_CHANNEL_X, 7},
        {"two adds", "r10 = iaddi r2.xxxx, #1\nr11 = iaddi r10.xxxx, #1\nr30 = ldbuf r11.xxxx, r1 res=3\n", 10,
         SHADER_CHANNEL_X, 1},
        {"a float move ends it", "r11 = fmov r2.yyyy\nr30 = ldbuf r11.xxxx, r1 res=3\n", 11, SHADER_CHANNEL_X, 0},
        {"a negative constant", "r11 = iaddi r2.xxxx, #-3\nr30 = ldbuf r11.xxxx, r1 res=3\n", 2, SHADER_CHANNEL_X, -3},
        // z of r11 is not written: its old value, r10, holds it.
        {"a carried source", "r10 = iaddi r2.xxxx, #9\nr11.xy = imov r3.xxxx carry=10\nr30 = ldbuf r11.zzzz, r1 res=3\n", 2,
         SHADER_CHANNEL_X, 9},
        {"a written channel of a partial write", "r11.xy = iaddi r2.yyyy, #4 carry=10\nr30 = ldbuf r11.yyyy, r1 res=3\n", 2,
         SHADER_CHANNEL_Y, 4},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SBuffers l(c.listing);
        ASSERT_TRUE(l.Ok()) << l.error;
        CGen4LIRBasicBlock* block = l.Graph().GetBlock(0);
        CGen4LIRBasicBlock::CIterator read = block->End();
        for (auto it = block->Begin(); it != block->End(); ++it)
        {
            read = (*it)->IsCPLoadBufferInstruction() ? it : read;
        }
        ASSERT_NE(block->End(), read);
        unsigned int base = 0;
        SHADER_CHANNEL channel = SHADER_CHANNEL_W;
        int constant = 99;
        block->MapRegToRegPlusConst(read, base, channel, constant);
        EXPECT_EQ(c.base, base);
        EXPECT_EQ(c.channel, channel);
        EXPECT_EQ(c.constant, constant);
    }
}

TEST(LoadBufferMerging, WithoutADecomposerNothingIsABuffer)
{
    SBuffers l(Reads(4));
    ASSERT_TRUE(l.Ok()) << l.error;
    const std::string before = l.Text();
    EXPECT_EQ(1u, l.list->MergeLoadBufferInstruction(nullptr, &l.symbols));
    EXPECT_EQ(before, l.Text());
}

// In a loop, in SSA form: after the merge the liveness analysis keeps every move (each read's value
// is built channel by channel through the carried sources; four writes of one value would leave the
// first three dead), and loop-invariant motion then takes the message out of the loop; the out still
// reads the last value of each chain.
TEST(LoadBufferMerging, TheMovesSurviveTheAnalysesAndLoopInvariantMotion)
{
    CLoadListing l("r7 = movi 0\nr9 = movi 1\nr8 = movi 3\ndo\nlabel 1\nr10 = iaddi r2.xxxx, #1\n"
                   "r30 = ldbuf r2.xxxx, r1 res=3\nr31 = ldbuf r10.xxxx, r1 res=3\nout r30, r31\n"
                   "label 2\nr7 = add r7, r9\nf30 = cmp r7, r8\nwhile f30, 1\n",
                   CLoadListing::SThroughSSA{});
    ASSERT_TRUE(l.Ok()) << l.error;
    l.decomposer->resourceTypes[3] = SHADER_RESOURCE_BUFFER;
    ASSERT_EQ(1u, Merge(l)) << l.Text();
    const auto analyses = [&] {
        const unsigned int n = l.symbols.GetValueCount();
        ASSERT_EQ(1u, l.list->ComputeKillSets(n));
        ASSERT_EQ(1u, l.list->ComputeLivenessSets(n, false, false));
    };
    analyses();
    EXPECT_EQ(0u, l.Matching("fmov.* dead").size()) << l.Text();
    EXPECT_EQ(8u, l.Matching("= fmov ").size()) << l.Text();
    // The out reads what the last move of each chain writes.
    const std::vector<std::string> outs = l.Matching("^out ");
    ASSERT_EQ(1u, outs.size()) << l.Text();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(outs[0], m, std::regex("^out r(\\d+), r(\\d+)"))) << outs[0];
    EXPECT_EQ(1u, l.Matching("^r" + m[1].str() + "\\.w = fmov r\\d+\\.xxxx, \\+r\\d+<xyz>$").size()) << l.Text();
    EXPECT_EQ(1u, l.Matching("^r" + m[2].str() + "\\.w = fmov r\\d+\\.yyyy, \\+r\\d+<xyz>$").size()) << l.Text();

    l.table->ResetNumInstructions();
    ASSERT_EQ(1u, l.Graph().ResetInstructionId());
    ASSERT_EQ(1u, l.list->RefreshSSARegDefMappingTable(l.symbols.GetValueCount(), l.table));
    ASSERT_EQ(1u, l.list->LoopInvariantCodeMotion(&l.symbols, l.table, 16, 128)) << l.Text();
    analyses();
    const std::vector<std::string> lines = l.Lines();
    const auto loop = std::find(lines.begin(), lines.end(), "do");
    const auto message = std::find_if(lines.begin(), lines.end(),
                                      [](const std::string& line) { return line.find(" = ld r2.xxxx") != std::string::npos; });
    ASSERT_NE(lines.end(), loop) << l.Text();
    EXPECT_LT(message, loop) << l.Text();
    EXPECT_EQ(0u, l.Matching("fmov.* dead").size()) << l.Text();
}

// Constant-buffer load merging: direct loads of one block of eight elements and indirect loads of
// one block of four become one wider load (and a split) whose registers the old loads' readers then
// read, the upper half of a direct register through component + 4; dominated blocks, new elements,
// negative indirect offsets, and what is not merged.
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "tests/lir/support/LoadMergingFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

constexpr uint32_t kCore = 7;

RETVAL Merge(CLoadListing& l, bool direct, bool indirect, unsigned int executionSize = 8)
{
    const S3DKernelHardwareCapabilities capabilities = MakeKernelHardwareCapabilities(kCore);
    return l.list->OptimizeConstantBufferLoads(l.symbols.GetValueCount(), executionSize, &l.symbols, capabilities,
                                               direct, indirect);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

const std::string kElements8To11 = "r10 = bloadi r1, #8 cb=1\n"
                                   "r11 = bloadi r1, #9 cb=1\n"
                                   "r12 = bloadi r1, #10 cb=1\n"
                                   "r13 = bloadi r1, #11 cb=1\n"
                                   "r20 = rep r10^1\n"
                                   "r21 = rep r11^2\n"
                                   "r22 = rep r12^3\n"
                                   "r23 = rep r13^0\n"
                                   "out r20, r21, r22, r23\n";

} // namespace

TEST(ConstantBufferMerging, TheCapabilitiesGiveBlocksOfEightAndFour)
{
    for (uint32_t core : {3u, 4u, 6u, 7u})
    {
        const S3DDataPortCapabilities ports = MakeKernelHardwareCapabilities(core).DataPort;
        ASSERT_EQ(3u, ports.DirectLoadCount) << core;
        EXPECT_EQ(8u, std::max({ports.DirectLoadSizes[0], ports.DirectLoadSizes[1], ports.DirectLoadSizes[2]}));
        ASSERT_EQ(2u, ports.IndirectLoadCount) << core;
        EXPECT_EQ(4u, std::max(ports.IndirectLoadSizes[0], ports.IndirectLoadSizes[1]));
    }
}

// Elements 8 to 11: one load of two registers at 8 (elements 8, 9 | 10, 11) after the first load,
// split; the readers of 9 and 11 take the upper halves.
TEST(ConstantBufferMerging, FourDirectElementsBecomeTwoRegisters)
{
    CLoadListing l(kCore, kElements8To11);
    ASSERT_TRUE(l.Ok()) << l.error;
    ASSERT_EQ(1u, Merge(l, true, false)) << l.Text();
    // r24:2 the merged data, r26 and r27 its halves.
    EXPECT_EQ(Lines("block 0:\n"
                    "r10 = bloadi r1, #8 cb=1\n"
                    "r24:2 = bloadi r1, #8 cb=1\n"
                    "r26, r27 = split.fixed r24:2\n"
                    "r11 = bloadi r1, #9 cb=1\n"
                    "r12 = bloadi r1, #10 cb=1\n"
                    "r13 = bloadi r1, #11 cb=1\n"
                    "r20 = rep r26^1\n"
                    "r21 = rep r26^6\n"
                    "r22 = rep r27^3\n"
                    "r23 = rep r27^4\n"
                    "out r20, r21, r22, r23\n"),
              l.Lines())
        << l.Text();
    EXPECT_EQ(28u, l.symbols.GetValueCount());
}

TEST(ConstantBufferMerging, LoadsThatAreNotMerged)
{
    struct SCase
    {
        const char* name;
        std::string listing;
        bool direct, indirect;
    };
    const SCase cases[] = {
        {"elements 7 and 8", "r10 = bloadi r1, #7 cb=1\nr11 = bloadi r1, #8 cb=1\nout r10, r11\n", true, true},
        {"two buffers", "r10 = bloadi r1, #8 cb=1\nr11 = bloadi r1, #9 cb=2\nout r10, r11\n", true, true},
        {"direct loads without the direct flag", kElements8To11, false, true},
        {"indirect loads without the indirect flag",
         "r10 = dload r1, r5.xxxx, #0 cb=0\nr11 = dload r1, r5.xxxx, #1 cb=0\nout r10, r11\n", true, false},
        {"two address swizzles", "r10 = dload r1, r5.xxxx, #0 cb=0\nr11 = dload r1, r5.yyyy, #1 cb=0\nout r10, r11\n",
         true, true},
        {"two address registers", "r10 = dload r1, r5.xxxx, #0 cb=0\nr11 = dload r1, r6.xxxx, #1 cb=0\nout r10, r11\n",
         true, true},
        {"indirect elements 3 and 4", "r10 = dload r1, r5.xxxx, #3 cb=0\nr11 = dload r1, r5.xxxx, #4 cb=0\nout r10, r11\n",
         true, true},
        {"a marked dual load", "r10 = dload r1, r5.xxxx, #0 cb=0 mark\nr11 = dload r1, r5.xxxx, #1 cb=0\nout r10, r11\n",
         true, true},
        // The scattered and register-offset block loads are not the merge's.
        {"block loads with an offset register", "r10 = bload r1, r5, #0 cb=0\nr11 = bload r1, r5, #1 cb=0\nout r10, r11\n",
         true, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLoadListing l(kCore, c.listing);
        ASSERT_TRUE(l.Ok()) << l.error;
        const std::vector<std::string> before = l.Lines();
        ASSERT_EQ(1u, Merge(l, c.direct, c.indirect));
        EXPECT_EQ(before, l.Lines());
    }
}

// Indirect blocks hold one element per register: offsets 0 and 1 make two registers, three offsets
// four, and negative offsets count from the start of their block (-2 and -1 lie in block -1).
TEST(ConstantBufferMerging, IndirectElementsOneRegisterEach)
{
    struct SCase
    {
        const char* name;
        std::string listing;
        std::string expected;
    };
    const SCase cases[] = {
        {"offsets 0 and 1",
         "r10 = dload r1, r5.xxxx, #0 cb=0\nr11 = dload r1, r5.xxxx, #1 cb=0\nr20 = rep r10^0\nr21 = rep r11^2\n"
         "out r20, r21\n",
         "block 0:\nr10 = dload r1, r5.xxxx, #0 cb=0\nr22:2 = dload r1, r5.xxxx, #0 cb=0\nr24, r25 = split.fixed r22:2\n"
         "r11 = dload r1, r5.xxxx, #1 cb=0\nr20 = rep r24^0\nr21 = rep r25^2\nout r20, r21\n"},
        {"three offsets",
         "r10 = dload r1, r5.zzzz, #4 cb=3\nr11 = dload r1, r5.zzzz, #5 cb=3\nr12 = dload r1, r5.zzzz, #6 cb=3\n"
         "r20 = rep r10^0\nr21 = rep r11^1\nr22 = rep r12^2\nout r20, r21, r22\n",
         "block 0:\nr10 = dload r1, r5.zzzz, #4 cb=3\nr23:4 = dload r1, r5.zzzz, #4 cb=3\n"
         "r27, r28, r29, r30 = split.fixed r23:4\nr11 = dload r1, r5.zzzz, #5 cb=3\nr12 = dload r1, r5.zzzz, #6 cb=3\n"
         "r20 = rep r27^0\nr21 = rep r28^1\nr22 = rep r29^2\nout r20, r21, r22\n"},
        {"negative offsets",
         "r10 = dload r1, r5.xxxx, #-1 cb=0\nr11 = dload r1, r5.xxxx, #-2 cb=0\nr20 = rep r10^0\nr21 = rep r11^0\n"
         "out r20, r21\n",
         "block 0:\nr10 = dload r1, r5.xxxx, #-1 cb=0\nr22:2 = dload r1, r5.xxxx, #-2 cb=0\nr24, r25 = split.fixed r22:2\n"
         "r11 = dload r1, r5.xxxx, #-2 cb=0\nr20 = rep r25^0\nr21 = rep r24^0\nout r20, r21\n"},
        // One load already reads the whole block: it stands in, and the other reads its register.
        {"a load of two registers first",
         "r10:2 = dload r1, r5.xxxx, #0 cb=0\nr12 = dload r1, r5.xxxx, #1 cb=0\nr20 = rep r12^3\nout r20, r10, r11\n",
         "block 0:\nr10:2 = dload r1, r5.xxxx, #0 cb=0\nr12 = dload r1, r5.xxxx, #1 cb=0\nr20 = rep r11^3\n"
         "out r20, r10, r11\n"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLoadListing l(kCore, c.listing);
        ASSERT_TRUE(l.Ok()) << l.error;
        ASSERT_EQ(1u, Merge(l, false, true)) << l.Text();
        EXPECT_EQ(Lines(c.expected), l.Lines()) << l.Text();
    }
}

// The remap adds 4 to the component of the source that holds the remapped register, not of
// source 0.
TEST(ConstantBufferMerging, TheUpperHalfIsReadThroughTheSourceThatHoldsIt)
{
    CLoadListing l(kCore, "r10 = bloadi r1, #8 cb=1\nr11 = bloadi r1, #9 cb=1\nr20 = add r3^s1, r11^s2\nout r20, r10\n");
    ASSERT_TRUE(l.Ok()) << l.error;
    ASSERT_EQ(1u, Merge(l, true, false)) << l.Text();
    // The load of 8 reads 8 and 9: it stands in for the merged load.
    EXPECT_EQ(Lines("block 0:\nr10 = bloadi r1, #8 cb=1\nr11 = bloadi r1, #9 cb=1\nr20 = add r3^s1, r10^s6\n"
                    "out r20, r10\n"),
              l.Lines())
        << l.Text();
}

// A dominated block: an element the dominator's merged load holds is read from it; a new element
// of the same block makes a new load in the dominated block that covers both.
TEST(ConstantBufferMerging, DominatedLoadsReuseOrWidenTheMergedLoad)
{
    const auto listing = [](unsigned int element) {
        return "r10 = bloadi r1, #8 cb=1\nr11 = bloadi r1, #9 cb=1\nr20 = rep r10^0\nr21 = rep r11^0\n"
               "f30 = cmp r3, r4\nif f30\nr12 = bloadi r1, #" +
               std::to_string(element) + " cb=1\nr22 = rep r12^1\nout r22\nendif\nout r20, r21\n";
    };
    {
        CLoadListing l(kCore, listing(9));
        ASSERT_TRUE(l.Ok()) << l.error;
        ASSERT_EQ(1u, Merge(l, true, false)) << l.Text();
        EXPECT_EQ(1u, l.Matching("^r21 = rep r10\\^4$").size()) << l.Text();
        EXPECT_EQ(1u, l.Matching("^r22 = rep r10\\^5$").size()) << l.Text();
        EXPECT_EQ(3u, l.Matching("= bloadi").size()) << l.Text();
    }
    {
        CLoadListing l(kCore, listing(12));
        ASSERT_TRUE(l.Ok()) << l.error;
        ASSERT_EQ(1u, Merge(l, true, false)) << l.Text();
        EXPECT_EQ(1u, l.Matching("^r21 = rep r10\\^4$").size()) << l.Text();
        // Elements 8 to 12: three registers at 8, in the body after its load; 12 is in the lower half
        // of the third. Registers up to f30 are named.
        const std::vector<std::string> lines = l.Lines();
        const auto at = std::find(lines.begin(), lines.end(), "r12 = bloadi r1, #12 cb=1");
        ASSERT_NE(lines.end(), at) << l.Text();
        ASSERT_LT(at + 2, lines.end());
        EXPECT_EQ("r31:3 = bloadi r1, #8 cb=1", *(at + 1)) << l.Text();
        EXPECT_EQ("r34, r35, r36 = split.fixed r31:3", *(at + 2)) << l.Text();
        EXPECT_EQ(1u, l.Matching("^r22 = rep r36\\^1$").size()) << l.Text();
    }
}

TEST(ConstantBufferMerging, WithoutSymbolsOrABlockSize)
{
    CLoadListing l(kCore, kElements8To11);
    ASSERT_TRUE(l.Ok()) << l.error;
    const S3DKernelHardwareCapabilities capabilities = MakeKernelHardwareCapabilities(kCore);
    EXPECT_EQ(2u, l.list->OptimizeConstantBufferLoads(l.symbols.GetValueCount(), 8, nullptr, capabilities, true, true));
    // Without a block size of a kind that kind is not merged.
    S3DKernelHardwareCapabilities none = capabilities;
    none.DataPort.DirectLoadCount = 0;
    const std::vector<std::string> before = l.Lines();
    EXPECT_EQ(1u, l.list->OptimizeConstantBufferLoads(l.symbols.GetValueCount(), 8, &l.symbols, none, true, true));
    EXPECT_EQ(before, l.Lines());
}

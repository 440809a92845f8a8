// Generation 6 channel-serial flow control and discards: the flow on the registers of dispatch half 0
// and flag 0 of half 0, the for, while and switch forms, the per-half discards with their quarter
// controls, and the lowered flow run per pixel against the IR interpreter.
#include "tests/decomposer/support/ChannelSerialFixture.h"
#include "tests/decomposer/support/ChannelSerialListing.h"
#include "tests/decomposer/support/ChannelSerialRun.h"
#include "tests/decomposer/support/Gen6LabelStage.h"
#include "tests/decomposer/support/IRList.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// Render core 8 with the pixel stage's generation 6 labels (ids from 1).
SChannelSerialOptions Gen6(unsigned int passes = 1, unsigned int width = 1, const void* globalData = nullptr)
{
    SChannelSerialOptions options = OnCore(8);
    options.gen6Labels = true;
    options.passes = passes;
    options.width = width;
    options.globalData = globalData;
    return options;
}

CShaderInstruction WithTest(const std::string& line, unsigned int test)
{
    CShaderInstruction instruction = IR(line);
    SShaderOpcodeToken header = instruction.GetHeader();
    header.SetTest(test);
    instruction.SetHeader(header);
    return instruction;
}

TEST(Gen6ChannelSerialFlow, ForCopiesTheStartIntoEveryWrittenComponentAndTestsTheLowest)
{
    struct
    {
        const char* listing;
        const char* start;
    } const cases[] = {
        // No modifier: a register copy; a negate: a float move with it.
        {"for r1.yw, r0, r2, r3\nendfor", "dm 19 D0.y/p0 <- S0.x/p0\ndm 19 D0.w/p0 <- S0.x/p0\n"},
        {"for r1.yw, -r0, r2, r3\nendfor", "cs 6 D0.y/p0 <- -S0.x/p0\ncs 6 D0.w/p0 <- -S0.x/p0\n"},
    };
    for (const auto& c : cases)
    {
        CChannelSerialFixture f(Gen6());
        ASSERT_EQ(RETVAL_SUCCESS, f.Run(c.listing)) << c.listing;
        // Loop 1, continue 2, break 3, JIP 4: the test on D0.y against the limit, the step added to both.
        EXPECT_EQ(std::string("dm 19 S0.x/p0 <- r0.x/p0\n") + c.start +
                      "dm 19 r1.y/p0 <- D0.y/p0\ndm 19 r1.w/p0 <- D0.w/p0\nlabel 1\ndm 19 S1.x/p0 <- r2.x/p0\n"
                      "fc6 54 <- D0.y/p0 S1.x/p0 c=4 #3,0\nlabel 4\nlabel 2\ndm 19 D0.y/p0 <- r1.y/p0\n"
                      "dm 19 D0.w/p0 <- r1.w/p0\ndm 19 S2.x/p0 <- r3.x/p0\ncs 43 D0.y/p0 <- D0.y/p0 S2.x/p0\n"
                      "cs 43 D0.w/p0 <- D0.w/p0 S2.x/p0\ndm 19 r1.y/p0 <- D0.y/p0\ndm 19 r1.w/p0 <- D0.w/p0\n"
                      "fc6 44 #1\nlabel 3\n",
                  ChannelSerialListing(f))
            << c.listing;
    }
}

TEST(Gen6ChannelSerialFlow, WhileTestsTheComponentItsXSelectorNames)
{
    CChannelSerialFixture f(Gen6());
    CShaderInstruction opening = WithTest("while r0.yyyy", 2);
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->DecomposeWhileFlowControlInstruction(opening, f.List()));
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->DecomposeEndWhileFlowControlInstruction(IR("endwhile"), opening, f.List()));
    EXPECT_EQ("dm 19 S0.y/p0 <- r0.y/p0\nlabel 1\nfc6 52 <- S0.y/p0 c=5 #0,3\nlabel 4\nlabel 2\n"
              "dm 19 S0.y/p0 <- r0.y/p0\nfc6 44 #1\nlabel 3\n",
              ChannelSerialListing(f));
    // Another test: refused, no loop-start IF.
    CChannelSerialFixture g(Gen6());
    EXPECT_EQ(RETVAL_FAILURE, g.Channel()->DecomposeWhileFlowControlInstruction(WithTest("while r0", 0), g.List()));
    EXPECT_EQ(std::string::npos, ChannelSerialListing(g).find("fc6"));
}

TEST(Gen6ChannelSerialFlow, OneOperandIfsOnHalfZero)
{
    struct
    {
        const char* line;
        unsigned int test;
        const char* listing;
    } const cases[] = {
        {"if.z p0.yyyy", 1, "dm 20 F/p0 <- P.y/p0\nfc6 34 <- F/p0 #1 inv\n"},
        {"if.nz r1.z", 2, "dm 19 S0.x/p0 <- r1.z/p0\nfc6 39 <- S0.x/p0 c=5 #0,1\n"},
        {"if.z r1", 1, "dm 19 S0.x/p0 <- r1.x/p0\nfc6 39 <- S0.x/p0 c=2 #0,1\n"},
    };
    for (const auto& c : cases)
    {
        CChannelSerialFixture f(Gen6());
        EXPECT_EQ(RETVAL_SUCCESS, f.Channel()->DecomposeUnaryFlowControlInstruction(WithTest(c.line, c.test), f.List()))
            << c.line;
        EXPECT_EQ(c.listing, ChannelSerialListing(f)) << c.line;
    }
    CChannelSerialFixture f(Gen6());
    EXPECT_EQ(RETVAL_FAILURE, f.Channel()->DecomposeUnaryFlowControlInstruction(WithTest("if.nz r1", 3), f.List()));
    EXPECT_EQ("", ChannelSerialListing(f));
}

// SIMD16: every register operand of the flow names both registers of a channel.
TEST(Gen6ChannelSerialFlow, Simd16OperandsNameTwoRegisters)
{
    CChannelSerialFixture f(Gen6(1, 2));
    const CGen4ShaderSymbolTable& t = *f.Table();
    const uint32_t fresh = t.m_FixedRegisterCount + std::max(t.m_ValueCounter, t.m_VirtualRegisterCounter);
    ASSERT_EQ(RETVAL_SUCCESS, f.Run("switch r0.x\ncase l(1)\ndefault\nmov r1, r2\nendswitch\nif_icmp.lt r0, r1\nendif"));
    // The pairs of the selector copy and of the guard, "rN,N+1".
    const auto pair = [](uint32_t first) {
        std::string text = "r";
        text += std::to_string(first);
        text += ",";
        text += std::to_string(first + 1);
        return text;
    };
    const std::string copy = pair(fresh);
    const std::string guard = pair(fresh + 2);
    const std::string listing = ChannelSerialListing(f);
    EXPECT_NE(std::string::npos, listing.find("cs 5 " + copy + " <- S0.x/p0\ncs 0 " + guard + " <- #0x1\n")) << listing;
    EXPECT_NE(std::string::npos, listing.find("fc6 51 <- " + copy + " c=2 #1,3\n")) << listing;
    EXPECT_NE(std::string::npos, listing.find("fc6 39 <- " + guard + " c=2 #1,5\ncs 0 " + guard + " <- #0x0\n"))
        << listing;
    EXPECT_NE(std::string::npos, listing.find("fc6 36 <- S0.x/p0 S1.x/p0 c=4 #6,0\n")) << listing;
    // Every flow operand is a register pair.
    for (unsigned int k = 0; k < f.List()->GetInstructionCount(); ++k)
    {
        const CGen4LIRInstruction& i = *f.List()->GetInstruction(k);
        for (unsigned int s = i.m_FlagSourceCount; i.m_Type == GEN6_LIR_FLOW_CONTROL && s < i.SourceCount(); ++s)
        {
            EXPECT_EQ(2u, i.m_pSourceSize[s]) << k;
        }
    }
}

TEST(Gen6ChannelSerialFlow, PredicatedDiscardsCompareThenKillPerHalf)
{
    struct
    {
        const char* line;
        const char* listing;
    } const cases[] = {
        // The predicate into flag 1 of both halves, the compares, then the kills; half 1 in quarter 2.
        {"(p0.x) discard_cmp.lt r0, r1",
         "dm 19 S0.x/p0 <- r0.x/p0\ndm 19 S0.x/p1 <- r0.x/p1 q=2\ndm 19 S1.x/p0 <- r1.x/p0\n"
         "dm 19 S1.x/p1 <- r1.x/p1 q=2\ndm 20 F1/p0 <- P.x/p0\ndm 20 F1/p1 <- P.x/p1 q=2\n"
         "csc 22 F/p0 <- S0.x/p0 S1.x/p0 c=4\ncsc 22 F/p1 <- S0.x/p1 S1.x/p1 c=4 q=2\n"
         "csc 30 D0.x/p0 <- F/p0 F1/p0 X/p0 c=5\ncsc 30 D0.x/p1 <- F/p1 F1/p1 X/p1 c=5 q=2\n"},
        // An inverted predicate inverts the kill; the unsigned test against 0 of a one-operand discard.
        {"(!p0.y) discard.z r2",
         "dm 19 S0.x/p0 <- r2.x/p0\ndm 19 S0.x/p1 <- r2.x/p1 q=2\ndm 20 F1/p0 <- P.y/p0\n"
         "dm 20 F1/p1 <- P.y/p1 q=2\ncsc 25 F/p0 <- S0.x/p0 #0x0 c=2\ncsc 25 F/p1 <- S0.x/p1 #0x0 c=2 q=2\n"
         "csc 30 D0.x/p0 <- F/p0 F1/p0 X/p0 c=5 inv\ncsc 30 D0.x/p1 <- F/p1 F1/p1 X/p1 c=5 inv q=2\n"},
        // Not predicated: the discarding compares, the pixel mask last.
        {"discard.nz r2",
         "dm 19 S0.x/p0 <- r2.x/p0\ndm 19 S0.x/p1 <- r2.x/p1 q=2\ncsc 28 F/p0 <- S0.x/p0 X/p0 #0x0 c=5\n"
         "csc 28 F/p1 <- S0.x/p1 X/p1 #0x0 c=5 q=2\n"},
        {"discard_ucmp.ge r0, r1",
         "dm 19 S0.x/p0 <- r0.x/p0\ndm 19 S0.x/p1 <- r0.x/p1 q=2\ndm 19 S1.x/p0 <- r1.x/p0\n"
         "dm 19 S1.x/p1 <- r1.x/p1 q=2\ncsc 28 F/p0 <- S0.x/p0 S1.x/p0 X/p0 c=3\n"
         "csc 28 F/p1 <- S0.x/p1 S1.x/p1 X/p1 c=3 q=2\n"},
    };
    for (const auto& c : cases)
    {
        CChannelSerialFixture f(Gen6(2));
        ASSERT_EQ(RETVAL_SUCCESS, f.Run(c.line)) << c.line;
        EXPECT_EQ(c.listing, ChannelSerialListing(f)) << c.line;
    }
}

TEST(Gen6ChannelSerialFlow, DiscardsRefuseAnotherTestOrComparison)
{
    CChannelSerialFixture f(Gen6());
    EXPECT_EQ(RETVAL_FAILURE, f.Channel()->DecomposeUnaryDiscardInstruction(WithTest("discard.nz r2", 3), f.List()));
    CShaderInstruction binary = IR("discard_cmp.lt r0, r1");
    SShaderOpcodeToken header = binary.GetHeader();
    header.SetComparison(7);
    binary.SetHeader(header);
    EXPECT_EQ(RETVAL_FAILURE, f.Channel()->DecomposeBinaryDiscardInstruction(binary, f.List()));
    // Only the source loads were appended.
    EXPECT_EQ(std::string::npos, ChannelSerialListing(f).find("csc"));
}

// In SIMD32 with control flow the one half's pixel mask is that of the current pass's payload.
TEST(Gen6ChannelSerialFlow, Simd32WithControlFlowKillsFromTheCurrentPassesMask)
{
    CChannelSerialFixture f(Gen6(2));
    f.Table()->SetGen6SIMD32WithControlFlow();
    f.Table()->SetGen6CurrentDecomposerPass(1);
    ASSERT_EQ(RETVAL_SUCCESS, f.Run("discard.nz r2"));
    EXPECT_EQ("dm 19 S0.x/p0 <- r2.x/p0\ncsc 28 F/p0 <- S0.x/p0 X/p1 #0x0 c=5\n", ChannelSerialListing(f));
}

// With the integer-source workaround the load applies a lone negate of an integer compare; the
// float forms keep it on the compare.
TEST(Gen6ChannelSerialFlow, IntegerSourceWorkaroundLeavesTheNegateToTheLoad)
{
    kerneltest::CTestGlobalData global;
    global.SetWorkaround(18, 0);
    struct
    {
        const char* line;
        bool negated;
    } const cases[] = {
        {"discard_icmp.lt -r0, r1", false},
        {"discard_cmp.lt -r0, r1", true},
        {"if_icmp.lt -r0, r1\nendif", false},
        {"if_cmp.lt -r0, r1\nendif", true},
    };
    for (const auto& c : cases)
    {
        CChannelSerialFixture f(Gen6(1, 1, global.Get()));
        ASSERT_EQ(RETVAL_SUCCESS, f.Run(c.line)) << c.line;
        const CGen4LIRInstruction* compare = nullptr;
        for (unsigned int k = 0; k < f.List()->GetInstructionCount(); ++k)
        {
            const CGen4LIRInstruction* i = f.List()->GetInstruction(k);
            if (i->m_Type == GEN6_LIR_FLOW_CONTROL || i->m_Type == GEN4_LIR_CS_COMPARISON)
            {
                compare = i;
                break;
            }
        }
        ASSERT_NE(nullptr, compare) << c.line;
        EXPECT_EQ(c.negated, compare->GetSourceNegate(0)) << c.line << "\n" << ChannelSerialListing(f);
    }
}

TEST(Gen6ChannelSerialFlow, WithoutAStageEveryFlowInstructionFails)
{
    CChannelSerialFixture f(Gen6());
    CGen4PixelShaderSymbolTable* table = f.Table();
    CGen4ChannelSerialShaderDecomposer* cs = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CGen4ChannelSerialShaderDecomposer::Create(nullptr, kerneltest::Platform(8), 8,
                                                                         SHADER_TYPE_PIXEL, nullptr, table, cs));
    EXPECT_TRUE(cs->UsesIPBasedFlowControl());
    EXPECT_EQ(RETVAL_FAILURE, cs->PushOneJIPLabel());
    EXPECT_EQ(RETVAL_FAILURE, cs->PopOneBreakLabel());
    EXPECT_EQ(0u, cs->GetJIPLabel());
    EXPECT_FALSE(cs->NoJIPLabel());
    ExpectEveryLineRefused(*cs, {"if.nz r0", "if_icmp.lt r0, r1", "loop", "switch r0.x", "for r1.x, r0, r2, r3"});
    CGen4ChannelSerialShaderDecomposer::Delete(cs);
    // The earlier forms keep the structured flow.
    for (uint32_t core : {3u, 4u, 7u})
    {
        ASSERT_EQ(RETVAL_SUCCESS, CGen4ChannelSerialShaderDecomposer::Create(
                                      nullptr, kerneltest::Platform(core), 8, SHADER_TYPE_PIXEL, nullptr, table, cs));
        EXPECT_FALSE(cs->UsesIPBasedFlowControl()) << core;
        CGen4ChannelSerialShaderDecomposer::Delete(cs);
    }
}

// IR 119 has no lowering in the one-operand handler.
TEST(Gen6ChannelSerialFlow, TheConditionalReturnIsRefused)
{
    CChannelSerialFixture f(Gen6());
    CShaderInstruction retc = WithTest("if.nz r0", 2);
    SShaderOpcodeToken header = retc.GetHeader();
    header.SetOpcode(119);
    retc.SetHeader(header);
    EXPECT_EQ(RETVAL_FAILURE, f.Channel()->DecomposeUnaryFlowControlInstruction(retc, f.List()));
    EXPECT_EQ(std::string::npos, ChannelSerialListing(f).find("fc6"));
}

// The lowered flow run per pixel (SIMD16), against the IR interpreter.
TEST(Gen6ChannelSerialFlow, LoweredFlowRunsAsTheIRDoes)
{
    SSerialRunOptions options = ArithmeticRun();
    options.core = 8;
    // v3.x: 1, 2, 3, 4, ... by pixel: the selector and the trip count.
    options.input = [](unsigned int pixel, unsigned int input, unsigned int c) -> uint32_t {
        return input == 3 && c == 0 ? pixel % 4 + 1 : ArithmeticInputWord(pixel, input, c);
    };
    const char* listings[] = {
        // The worked switch: 1 runs A (10), 2 B (20), 3 and 4 D (40 into o1) and then B.
        "mov o0, l(0x0)\nmov o1, l(0x0)\nswitch v3.x\ncase l(1)\nmov o0, l(0xA)\nbreak\ndefault\n"
        "mov o1, l(0x28)\ncase l(2)\nmov o0, l(0x14)\nendswitch\n",
        // A loop left by a break in an if after v3.x rounds, and a for loop adding 2 per round.
        "mov r0, l(0x0)\nloop\nif_icmp.ge r0.x, v3.x\nbreak\nendif\niadd r0, r0, l(0x1)\nendloop\nmov o0, r0\n"
        "mov r2, l(0x0)\nfor r1.x, l(0x0), v3.x, l(0x1)\niadd r2, r2, l(0x2)\nendfor\nmov o1, r2\n",
    };
    for (const char* listing : listings)
    {
        const SSerialRunWords ir = RunSerialIR(listing, options);
        const SSerialRunWords lowered = RunSerialLowered(listing, options);
        EXPECT_EQ("", CompareSerialRuns(ir, lowered)) << listing;
        ASSERT_TRUE(ir.error.empty() && ir.pixels.size() >= 4) << ir.error;
    }
    // The expected words of the first four pixels, by hand.
    const SSerialRunWords ir = RunSerialIR(listings[0], options);
    const uint32_t expected[4][2] = {{10, 0}, {20, 0}, {20, 40}, {20, 40}};
    for (unsigned int p = 0; p < 4; ++p)
    {
        EXPECT_EQ(expected[p][0], ir.pixels[p][0].value) << p;
        EXPECT_EQ(expected[p][1], ir.pixels[p][4].value) << p;
    }
    const SSerialRunWords loops = RunSerialLowered(listings[1], options);
    ASSERT_TRUE(loops.error.empty()) << loops.error;
    for (unsigned int p = 0; p < 4; ++p)
    {
        EXPECT_EQ(p + 1, loops.pixels[p][0].value) << p;
        EXPECT_EQ(2 * (p + 1), loops.pixels[p][4].value) << p;
    }
}

} // namespace

// The channel-parallel conditional flow and the loop forms as golden listings: conditions from a
// comparison against zero or from the predicate, the two-operand compare-and-if, the conditional
// loop end, and FOR, WHILE and their ends in the generation 4.0 form (tested at the top, closed by a
// jump back) and the 4.5 form (tested before the loop and at its end). The test stage hands out the
// labels of the first loop as 1 (loop), 2 (continue) and 3 (break).
#include "tests/decomposer/support/LoweringFixture.h"

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

constexpr uint32_t kGen4_0 = 3;
constexpr uint32_t kGen4_5 = 4;
constexpr uint32_t kGen5_75 = 7;

TEST(ChannelParallelFlow, OneOperandConditionsTestAgainstZeroOrTakeThePredicate)
{
    struct
    {
        const char* line;
        const char* listing;
    } const cases[] = {
        // The block runs where r0 is zero: not-equal to 0, inverted.
        {"if.z r0", "dm 19 r{S0} <- r{T0}\ncmp 43 f{F0} <- r{S0} #0x0 c=5\nfc 34 <- f{F0} inv\n"},
        {"if.nz r1.y", "dm 19 r{S0} <- r{T1}\ncmp 43 f{F0} <- r{S0}.yyyy #0x0 c=5\nfc 34 <- f{F0}\n"},
        // The predicate: moved into F0, its swizzle on the if's flag.
        {"if.nz p0.yyyy", "dm 20 f{F0} <- f{P}\nfc 34 <- f{F0}.yyyy\n"},
    };
    for (const auto& c : cases)
    {
        SLowering l;
        EXPECT_EQ(RETVAL_SUCCESS, l.Lower(c.line)) << c.line;
        EXPECT_EQ(l.Expected(c.listing), l.Text()) << c.line;
    }
    // Test kinds 0 and 3 are not supported: nothing is appended.
    for (unsigned int kind : {0u, 3u})
    {
        SLowering l;
        CShaderInstruction instruction = IR("if.nz r0");
        SShaderOpcodeToken header = instruction.GetHeader();
        header.SetTest(kind);
        instruction.SetHeader(header);
        EXPECT_EQ(RETVAL_FAILURE, l.decomposer->DecomposeUnaryFlowControlInstruction(instruction, l.list)) << kind;
        EXPECT_EQ(0u, l.list->GetInstructionCount()) << kind;
    }
}

TEST(ChannelParallelFlow, ConditionalContinueBreakAndLoopEndTargetTheInnermostLoop)
{
    struct
    {
        const char* line;
        const char* listing;
        size_t openLoops; // after the lowering
    } const cases[] = {
        {"continuec.z r0", "dm 19 r{S0} <- r{T0}\ncmp 43 f{F0} <- r{S0} #0x0 c=5\nfc 46 <- f{F0} #2 inv\n", 1},
        {"breakc.nz r0", "dm 19 r{S0} <- r{T0}\ncmp 43 f{F0} <- r{S0} #0x0 c=5\nfc 48 <- f{F0} #3\n", 1},
        // The loop repeats where the condition does not hold: inverse set for kind 2.
        {"enddo.nz r0",
         "dm 19 r{S0} <- r{T0}\ncmp 43 f{F0} <- r{S0} #0x0 c=5\nlabel 2\nfc 49 <- f{F0} #1 inv\nlabel 3\n", 0},
        {"enddo.z p0.wwww", "dm 20 f{F0} <- f{P}\nlabel 2\nfc 49 <- f{F0}.wwww #1\nlabel 3\n", 0},
    };
    for (const auto& c : cases)
    {
        SLowering l;
        ASSERT_EQ(RETVAL_SUCCESS, l.stage.PushLoopLabels());
        EXPECT_EQ(RETVAL_SUCCESS, l.decomposer->DecomposeUnaryFlowControlInstruction(IR(c.line), l.list)) << c.line;
        EXPECT_EQ(l.Expected(c.listing), l.Text()) << c.line;
        EXPECT_EQ(c.openLoops, l.stage.loops.size()) << c.line;
    }
}

TEST(ChannelParallelFlow, TwoOperandFormsCompareAndIfOrBreak)
{
    struct
    {
        const char* line;
        bool integerWorkaround;
        const char* listing;
    } const cases[] = {
        {"if_cmp.ge r0, -r1.x", false,
         "dm 19 r{S0} <- r{T0}\ndm 19 r{S1} <- r{T1}\ncmp 41 f{F0} <- r{S0} -r{S1}.xxxx c=3\nfc 34 <- f{F0}\n"},
        {"if_ucmp.lt r0, r1", false, "dm 19 r{S0} <- r{T0}\ndm 19 r{S1} <- r{T1}\ncmp 44 f{F0} <- r{S0} r{S1} c=4\nfc 34 <- f{F0}\n"},
        {"if_icmp.lt r0, -r1", false,
         "dm 19 r{S0} <- r{T0}\ndm 19 r{S1} <- r{T1}\ncmp 43 f{F0} <- r{S0} -r{S1} c=4\nfc 34 <- f{F0}\n"},
        // With the integer-source workaround the loader negates; the comparison takes the source plain.
        {"if_icmp.lt r0, -r1", true,
         "dm 19 r{S0} <- r{T0}\ndm 19 r{S1} <- r{T1}\ncp 6 r{S1} <- -r{S1}\ncmp 43 f{F0} <- r{S0} r{S1} c=4\nfc 34 <- f{F0}\n"},
        {"break_cmp.eq r0, |r1|", false,
         "dm 19 r{S0} <- r{T0}\ndm 19 r{S1} <- r{T1}\ncmp 41 f{F0} <- r{S0} |r{S1}| c=2\nfc 48 <- f{F0} #3\n"},
    };
    for (const auto& c : cases)
    {
        SLowering l;
        if (c.integerWorkaround)
        {
            l.global.SetWorkaround(18, 0);
        }
        ASSERT_EQ(RETVAL_SUCCESS, l.stage.PushLoopLabels());
        EXPECT_EQ(RETVAL_SUCCESS, l.decomposer->DecomposeBinaryFlowControlInstruction(IR(c.line), l.list)) << c.line;
        EXPECT_EQ(l.Expected(c.listing), l.Text()) << c.line;
    }
}

TEST(ChannelParallelFlow, ForOnGeneration4_0StepsAndTestsAtTheTop)
{
    SLowering l(false, kGen4_0);
    ASSERT_EQ(RETVAL_SUCCESS, l.Lower("for r1.y, r0, r2, -r3\nendfor"));
    // start - step, stored; loop; counter += step (replicated y), stored; break unless counter < limit.
    EXPECT_EQ(l.Expected("dm 19 r{S0} <- r{T0}\ndm 19 r{S2} <- r{T3}\ndm 19 r{D0} <- r{T1}\n"
                         "cp 54 r{D0}.y <- r{S0} r{S2}\ndm 19 r{T1} <- r{D0}\nfc 43\nlabel 1\n"
                         "dm 19 r{D0} <- r{T1}\ndm 19 r{S1} <- r{T2}\ndm 19 r{S2} <- r{T3}\n"
                         "cp 54 r{D0}.y <- r{D0}.yyyy -r{S2}\ndm 19 r{T1} <- r{D0}\n"
                         "cmp 43 f{F0} <- r{D0}.yyyy r{S1} c=4\nfc 48 <- f{F0}.yyyy #3 inv\n"
                         // ENDFOR: labels and the jump back only.
                         "label 2\nfc 44 #1\nlabel 3\n"),
              l.Text());
    EXPECT_TRUE(l.stage.loops.empty());
}

TEST(ChannelParallelFlow, ForOnGeneration4_5TestsBeforeTheLoopAndAtItsEnd)
{
    for (uint32_t core : {kGen4_5, kGen5_75})
    {
        SLowering l(false, core);
        ASSERT_EQ(RETVAL_SUCCESS, l.Lower("for r1.y, -r0, r2.x, r3\nendfor")) << core;
        // counter = start (no modifiers); test; loop; break; loop label; ...; step and test flagged 4.
        EXPECT_EQ(l.Expected("dm 19 r{D0} <- r{T1}\ndm 19 r{S0} <- r{T0}\ndm 19 r{S1} <- r{T2}\n"
                             "cp 7 r{D0}.y <- r{S0}\ndm 19 r{T1} <- r{D0}\ncmp 43 f{F0} <- r{D0}.yyyy r{S1}.xxxx c=4\n"
                             "fc 43\nfc 48 <- f{F0} #3 inv\nlabel 1\n"
                             "label 2\ndm 19 r{D0} <- r{T1} flags=4\ndm 19 r{S1} <- r{T2} flags=4\n"
                             "dm 19 r{S2} <- r{T3} flags=4\ncp 54 r{D0}.y <- r{D0}.yyyy r{S2} flags=4\n"
                             "dm 19 r{T1} <- r{D0} flags=4\ncmp 43 f{F0} <- r{D0}.yyyy r{S1}.xxxx c=4 flags=4\n"
                             "fc 49 <- f{F0} #1\nlabel 3\n"),
                  l.Text())
            << core;
        EXPECT_TRUE(l.stage.loops.empty());
    }
}

TEST(ChannelParallelFlow, WhileLoops)
{
    SLowering old(false, kGen4_0);
    ASSERT_EQ(RETVAL_SUCCESS, old.Lower("while.nz r0.z\nendwhile"));
    // The condition at the top; leave where it fails.
    EXPECT_EQ(old.Expected("fc 43\nlabel 1\ndm 19 r{S0} <- r{T0}\ncmp 43 f{F0} <- r{S0}.zzzz #0x0 c=5\n"
                           "fc 48 <- f{F0} #3 inv\nlabel 2\nfc 44 #1\nlabel 3\n"),
              old.Text());

    SLowering later(false, kGen4_5);
    ASSERT_EQ(RETVAL_SUCCESS, later.Lower("while.z r0\nendwhile"));
    // Tested before the loop and again at its end (the comparison flagged 4); back where it holds.
    EXPECT_EQ(later.Expected("dm 19 r{S0} <- r{T0}\ncmp 43 f{F0} <- r{S0} #0x0 c=5\nfc 43\nfc 48 <- f{F0} #3\nlabel 1\n"
                             "label 2\ndm 19 r{S0} <- r{T0}\ncmp 43 f{F0} <- r{S0} #0x0 c=5 flags=4\nfc 49 <- f{F0} #1 inv\n"
                             "label 3\n"),
              later.Text());
}

TEST(ChannelParallelFlow, AnEndWhileWithoutATestKind)
{
    // Generation 4.5 reads the WHILE: 2, nothing appended. Generation 4.0 does not and closes the loop.
    SLowering later(false, kGen4_5);
    ASSERT_EQ(RETVAL_SUCCESS, later.stage.PushLoopLabels());
    EXPECT_EQ(RETVAL_FAILURE,
              later.decomposer->DecomposeEndWhileFlowControlInstruction(IR("endwhile"), IR("while r0"), later.list));
    EXPECT_EQ(0u, later.list->GetInstructionCount());
    EXPECT_EQ(1u, later.stage.loops.size());

    SLowering old(false, kGen4_0);
    ASSERT_EQ(RETVAL_SUCCESS, old.stage.PushLoopLabels());
    EXPECT_EQ(RETVAL_SUCCESS,
              old.decomposer->DecomposeEndWhileFlowControlInstruction(IR("endwhile"), IR("while r0"), old.list));
    EXPECT_EQ(old.Expected("label 2\nfc 44 #1\nlabel 3\n"), old.Text());
    EXPECT_TRUE(old.stage.loops.empty());

    // A WHILE without a test kind opens nothing.
    for (uint32_t core : {kGen4_0, kGen4_5})
    {
        SLowering l(false, core);
        EXPECT_EQ(RETVAL_FAILURE, l.decomposer->DecomposeWhileFlowControlInstruction(IR("while r0"), l.list));
        EXPECT_EQ(0u, l.list->GetInstructionCount());
        EXPECT_TRUE(l.stage.loops.empty());
    }
}

} // namespace

namespace
{

// A predicated call runs inside an if on its predicate's first selected component (inverted for a
// negated predicate), on both flow forms; the call itself is the plain one.
TEST(ChannelParallelFlow, APredicatedCallIsACallInsideAnIfOnItsPredicate)
{
    SLowering l;
    l.tables.Table()->m_CallRegisterCount = 2;
    l.tables.Table()->m_FirstCallRegister = 5;
    ASSERT_EQ(RETVAL_SUCCESS, l.Lower("(!p0.z) call 3"));
    EXPECT_EQ(l.Expected("dm 20 f{F0} <- f{P}\nfc 34 <- f{F0}.zzzz inv\nfn 57 L3 <- r5 r6 r6 r6 r6 #1\nfc 42\n"),
              l.Text());
    SGen6Lowering g;
    g.tables.Table()->m_CallRegisterCount = 2;
    g.tables.Table()->m_FirstCallRegister = 5;
    ASSERT_EQ(RETVAL_SUCCESS, g.Lower("(p0.y) call 3"));
    // Generation 6: the if jumps past the call to label 0 where F is clear.
    EXPECT_EQ(g.Expected("dm 20 f{F0} <- f{P}\nfc6 34 <- f{F0}.yyyy #0\n"
                         "fn6 57 L3 <- r5 r6 r6 r7 r8 r9 r10 r11 r12 #1,4294967295,0,0,0,0,0,0,0\nlabel 0\nfc6 42 #2\n"
                         "label 2\n"),
              g.Text());
}

} // namespace

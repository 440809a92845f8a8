// Generation 6 channel-parallel flow control: label ids of the stage (from 0 in a vertex stage),
// the label protocol of ifs, loops, breaks and switches as golden listings, and the lowered flow run
// per vertex against the IR interpreter.
#include "tests/decomposer/support/ChannelParallelRun.h"
#include "tests/decomposer/support/LoweringFixture.h"

#include <algorithm>
#include <utility>
#include <vector>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// The IR instruction of a line with another one-operand test.
CShaderInstruction WithTest(const std::string& line, unsigned int test)
{
    CShaderInstruction instruction = IR(line);
    SShaderOpcodeToken header = instruction.GetHeader();
    header.SetTest(test);
    instruction.SetHeader(header);
    return instruction;
}

// Only the flow: the flow-control, label and function lines of a listing.
std::string FlowLines(const std::string& text)
{
    std::string out;
    size_t at = 0;
    while (at < text.size())
    {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        if (line.rfind("fc6 ", 0) == 0 || line.rfind("label ", 0) == 0 || line.rfind("fn6 ", 0) == 0)
        {
            out += line + "\n";
        }
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

TEST(Gen6ChannelParallelFlow, LoopsAndIfsNameTheirLabelsFromZeroInAVertexStage)
{
    struct
    {
        const char* listing;
        const char* flow;
    } const cases[] = {
        // Loop 0, continue 1, break 2, the loop's JIP 3; a break right in the loop: JIP the continue
        // label (where a channel that continued waits), UIP the break label.
        {"loop\nbreak\nendloop", "fc6 43\nlabel 0\nfc6 47 #1,2\nlabel 3\nlabel 1\nfc6 44 #0\nlabel 2\n"},
        // Inside an if in the loop the break joins at the if's label 4; the ENDIF names the loop's JIP.
        {"loop\nif.nz r0\nbreak\nendif\nendloop",
         "fc6 43\nlabel 0\nfc6 39 <- r{S0} c=5 #0,4\nfc6 47 #4,2\nlabel 4\nfc6 42 #3\nlabel 3\nlabel 1\nfc6 44 #0\n"
         "label 2\n"},
        // An outermost ENDIF names a label of its own, placed right after it.
        {"if.nz r0\nendif", "fc6 39 <- r{S0} c=5 #0,0\nlabel 0\nfc6 42 #1\nlabel 1\n"},
        // Else: the IF goes to the ELSE's label, the ELSE to the ENDIF's.
        {"if.z r0\nelse\nendif", "fc6 39 <- r{S0} c=2 #0,0\nfc6 41 #1\nlabel 0\nlabel 1\nfc6 42 #2\nlabel 2\n"},
        // A continue in an if: the if's label, then the loop's continue label.
        {"loop\nif.nz r0\ncontinue\nendif\nendloop",
         "fc6 43\nlabel 0\nfc6 39 <- r{S0} c=5 #0,4\nfc6 45 #4,1\nlabel 4\nfc6 42 #3\nlabel 3\nlabel 1\nfc6 44 #0\n"
         "label 2\n"},
    };
    for (const auto& c : cases)
    {
        SGen6Lowering l;
        ASSERT_EQ(RETVAL_SUCCESS, l.Lower(c.listing)) << c.listing;
        EXPECT_EQ(l.Expected(c.flow), FlowLines(l.Text())) << c.listing;
        EXPECT_TRUE(l.stage.NoJIPLabel()) << c.listing;
        EXPECT_EQ(0u, l.stage.GetBreakLabel()) << c.listing;
    }
}

TEST(Gen6ChannelParallelFlow, TheWorkedSwitchMovesItsDefaultBehindTheGuard)
{
    SGen6Lowering l;
    ASSERT_EQ(RETVAL_SUCCESS, l.Lower("switch r0.x\ncase l(1)\nmov r1, r2\nbreak\ndefault\nmov r1, r3\ncase l(2)\n"
                                      "mov r1, r0\nendswitch"));
    const std::string copy = l.Fresh(0);
    const std::string guard = l.Fresh(1);
    // A, D and B: the moves of r2, r3 and r0 into r1.
    const auto move = [](const char* from) {
        return std::string("dm 19 r{S0} <- r{") + from + "}\ndm 19 r{D0} <- r{S0}\ndm 19 r{T1} <- r{D0}\n";
    };
    EXPECT_EQ(l.Expected("dm 19 r{S0} <- r{T0}\ncp 6 r" + copy + " <- r{S0}.xxxx\ncp 0 r" + guard +
                         " #0x1\nlabel 0\nfc6 51 <- r" + copy + " c=2 #1,2\n" + move("T2") +
                         "fc6 47 #2,1\nlabel 2\nfc6 51 <- r" + copy + " c=2 #2,4\nlabel 3\n" + move("T0") +
                         "fc6 47 #1,1\nlabel 4\nfc6 39 <- r" + guard + " c=2 #1,6\ncp 0 r" + guard + " #0x0\n" +
                         move("T3") + "fc6 47 #3,3\nlabel 6\nfc6 42 #5\nlabel 5\nlabel 1\n"),
              l.Text());
    CGen6SwitchData* record = nullptr;
    EXPECT_EQ(RETVAL_FAILURE, static_cast<CGen6_0ChannelParallelShaderDecomposer*>(l.decomposer)->GetSwitchData(record));
    EXPECT_TRUE(l.stage.NoJIPLabel());
}

TEST(Gen6ChannelParallelFlow, SwitchShapes)
{
    struct
    {
        const char* name;
        const char* listing;
        const char* flow;
    } const cases[] = {
        // No default: no guard IF, nothing moved; the last case's label and the break label close.
        {"no default", "switch r0.x\ncase l(1)\nmov r1, r2\ncase l(2)\nmov r1, r3\nendswitch",
         "label 0\nfc6 51 <- r{C} c=2 #1,2\nfc6 47 #3,3\nlabel 2\nfc6 51 <- r{C} c=2 #2,4\nlabel 3\nlabel 4\n"
         "label 1\n"},
        // A body ending in a break gets no fall-through jump.
        {"break ends a case", "switch r0.x\ncase l(1)\nbreak\ncase l(2)\nendswitch",
         "label 0\nfc6 51 <- r{C} c=2 #1,2\nfc6 47 #2,1\nlabel 2\nfc6 51 <- r{C} c=2 #2,3\nlabel 3\nlabel 1\n"},
        // A break on a flag lets the other channels fall through: the next case still gets the jump.
        {"conditional break ends a case", "switch r0.x\ncase l(1)\nbreakc.nz r1\ncase l(2)\nendswitch",
         "label 0\nfc6 51 <- r{C} c=2 #1,2\nfc6 48 <- f{F0} #2,1\nfc6 47 #3,3\nlabel 2\nfc6 51 <- r{C} c=2 #2,4\n"
         "label 3\nlabel 4\nlabel 1\n"},
        // An empty default at the end is neither bracketed nor moved.
        {"empty default last", "switch r0.x\ncase l(1)\nbreak\ndefault\nendswitch",
         "label 0\nfc6 51 <- r{C} c=2 #1,2\nfc6 47 #2,1\nlabel 2\nlabel 1\n"},
        // A case right after an empty default always gets the fall-through jump (3), which is all the
        // default block holds: bracketed by the guard and moved, it takes the unmatched channels into
        // case 2's body; that body is closed by a break to the end before the guard.
        {"empty default before a case", "switch r0.x\ncase l(1)\nbreak\ndefault\ncase l(2)\nendswitch",
         "label 0\nfc6 51 <- r{C} c=2 #1,2\nfc6 47 #2,1\nlabel 2\nfc6 51 <- r{C} c=2 #2,4\nlabel 3\n"
         "fc6 47 #1,1\nlabel 4\nfc6 39 <- r{G} c=2 #1,6\nfc6 47 #3,3\nlabel 6\nfc6 42 #5\nlabel 5\nlabel 1\n"},
        // A default that ends the switch is still bracketed and moved, with no break before it.
        {"default last", "switch r0.x\ncase l(1)\nmov r1, r2\nbreak\ndefault\nmov r1, r3\nendswitch",
         "label 0\nfc6 51 <- r{C} c=2 #1,2\nfc6 47 #2,1\nlabel 2\nfc6 39 <- r{G} c=2 #1,4\nlabel 4\n"
         "fc6 42 #3\nlabel 3\nlabel 1\n"},
    };
    for (const auto& c : cases)
    {
        SGen6Lowering l;
        ASSERT_EQ(RETVAL_SUCCESS, l.Lower(c.listing)) << c.name;
        std::string flow = c.flow;
        for (const auto& [name, k] : {std::pair<std::string, unsigned int>{"r{C}", 0}, {"r{G}", 1}})
        {
            for (size_t at = flow.find(name); at != std::string::npos; at = flow.find(name))
            {
                std::string reg = "r";
                reg += l.Fresh(k);
                flow.replace(at, name.size(), reg);
            }
        }
        EXPECT_EQ(l.Expected(flow), FlowLines(l.Text())) << c.name;
        EXPECT_TRUE(l.stage.NoJIPLabel()) << c.name;
    }
    // The moved default: the guard IF and its reset, then the default's move.
    SGen6Lowering last;
    ASSERT_EQ(RETVAL_SUCCESS, last.Lower("switch r0.x\ncase l(1)\nbreak\ndefault\nmov r1, r3\nendswitch"));
    const std::string text = last.Text();
    const size_t guard = text.find("cp 0 r" + last.Fresh(1) + " #0x0\n");
    ASSERT_NE(std::string::npos, guard) << text;
    EXPECT_EQ(guard + std::string("cp 0 r" + last.Fresh(1) + " #0x0\n").size(),
              text.find(last.Expected("dm 19 r{S0} <- r{T3}\n")))
        << text;
}

TEST(Gen6ChannelParallelFlow, NestedSwitchesUseTheInnerRecordAndTheSwitchBreakLabel)
{
    SGen6Lowering l;
    auto* cp = static_cast<CGen6_0ChannelParallelShaderDecomposer*>(l.decomposer);
    ASSERT_EQ(RETVAL_SUCCESS, l.Lower("loop\nswitch r0.x\ncase l(1)"));
    // Loop 0, 1, 2, its JIP 3; the switch's J 4 and break label 5.
    EXPECT_EQ(5u, l.stage.GetBreakLabel());
    CGen6SwitchData* outer = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, cp->GetSwitchData(outer));
    ASSERT_EQ(RETVAL_SUCCESS, l.Lower("switch r1.x"));
    CGen6SwitchData* inner = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, cp->GetSwitchData(inner));
    EXPECT_NE(outer, inner);
    const uint32_t innerCopy = inner->m_SelectorCopyRegisters[0];
    EXPECT_NE(outer->m_SelectorCopyRegisters[0], innerCopy);
    EXPECT_EQ(8u, l.stage.GetBreakLabel());
    const unsigned int before = l.list->GetInstructionCount();
    ASSERT_EQ(RETVAL_SUCCESS, l.Lower("case l(3)\nbreak\nendswitch"));
    // The inner case compares the inner copy; its break leaves the inner switch.
    EXPECT_EQ("label 7\nfc6 51 <- r" + std::to_string(innerCopy) +
                  " c=2 #3,9\nfc6 47 #9,8\nlabel 9\nlabel 8\n",
              FlowLines(l.Text(before)));
    CGen6SwitchData* now = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, cp->GetSwitchData(now));
    EXPECT_EQ(outer, now);
    EXPECT_EQ(5u, l.stage.GetBreakLabel());
    // A break in the outer switch leaves the switch, a continue goes to the loop.
    const unsigned int tail = l.list->GetInstructionCount();
    ASSERT_EQ(RETVAL_SUCCESS, l.Lower("break\ncontinue\nendswitch\nendloop"));
    EXPECT_EQ("fc6 47 #6,5\nfc6 45 #6,1\nlabel 6\nlabel 5\nlabel 3\nlabel 1\nfc6 44 #0\nlabel 2\n",
              FlowLines(l.Text(tail)));
    EXPECT_EQ(0u, l.stage.GetBreakLabel());
}

TEST(Gen6ChannelParallelFlow, OneOperandFormsTestAgainstZeroOrTakeThePredicate)
{
    struct
    {
        const char* line;
        unsigned int test;
        RETVAL result;
        const char* listing;
    } const cases[] = {
        {"if.z r0", 1, RETVAL_SUCCESS, "dm 19 r{S0} <- r{T0}\nfc6 39 <- r{S0} c=2 #0,0\n"},
        {"if.nz r1.y", 2, RETVAL_SUCCESS, "dm 19 r{S0} <- r{T1}\nfc6 39 <- r{S0}.yyyy c=5 #0,0\n"},
        {"if.z p0.yyyy", 1, RETVAL_SUCCESS, "dm 20 f{F0} <- f{P}\nfc6 34 <- f{F0}.yyyy #0 inv\n"},
        {"if.nz p0.xxxx", 2, RETVAL_SUCCESS, "dm 20 f{F0} <- f{P}\nfc6 34 <- f{F0}.xxxx #0\n"},
        // Another test: refused before anything is made.
        {"if.nz r0", 3, RETVAL_FAILURE, ""},
        {"if.nz r0", 0, RETVAL_FAILURE, ""},
    };
    for (const auto& c : cases)
    {
        SGen6Lowering l;
        EXPECT_EQ(c.result, l.decomposer->DecomposeUnaryFlowControlInstruction(WithTest(c.line, c.test), l.list))
            << c.line << " " << c.test;
        EXPECT_EQ(l.Expected(c.listing), l.Text()) << c.line << " " << c.test;
    }
}

TEST(Gen6ChannelParallelFlow, LoopUntilJumpsBackWhileTheTestFails)
{
    struct
    {
        const char* line;
        unsigned int test;
        const char* listing;
    } const cases[] = {
        // J 3 and C 1 before the loop end, B 2 after it.
        {"enddo.z p0.wwww", 1, "dm 20 f{F0} <- f{P}\nlabel 3\nlabel 1\nfc6 49 <- f{F0}.wwww #0\nlabel 2\n"},
        {"enddo.nz p0.xxxx", 2, "dm 20 f{F0} <- f{P}\nlabel 3\nlabel 1\nfc6 49 <- f{F0}.xxxx #0 inv\nlabel 2\n"},
        {"enddo.z r0", 1, "dm 19 r{S0} <- r{T0}\nlabel 3\nlabel 1\nfc6 50 <- r{S0} c=5 #0,0\nlabel 2\n"},
        {"enddo.nz r0", 2, "dm 19 r{S0} <- r{T0}\nlabel 3\nlabel 1\nfc6 50 <- r{S0} c=2 #0,0\nlabel 2\n"},
    };
    for (const auto& c : cases)
    {
        SGen6Lowering l;
        ASSERT_EQ(RETVAL_SUCCESS, l.Lower("do"));
        const unsigned int first = l.list->GetInstructionCount();
        EXPECT_EQ(RETVAL_SUCCESS, l.decomposer->DecomposeUnaryFlowControlInstruction(WithTest(c.line, c.test), l.list))
            << c.line;
        EXPECT_EQ(l.Expected(c.listing), l.Text(first)) << c.line;
        EXPECT_TRUE(l.stage.NoJIPLabel()) << c.line;
        EXPECT_EQ(0u, l.stage.GetLoopLabel()) << c.line;
    }
}

TEST(Gen6ChannelParallelFlow, ConditionalBreaksAndContinuesFollowTheInnermostConstruct)
{
    struct
    {
        const char* listing;
        const char* flow;
    } const cases[] = {
        {"loop\nbreakc.nz r0\ncontinuec.z r0\nendloop",
         "fc6 43\nlabel 0\nfc6 48 <- f{F0} #1,2\nfc6 46 <- f{F0} #1,1 inv\nlabel 3\nlabel 1\nfc6 44 #0\nlabel 2\n"},
        {"loop\nif.nz r1\nbreak_cmp.lt r0, r1\nendif\nendloop",
         "fc6 43\nlabel 0\nfc6 39 <- r{S0} c=5 #0,4\nfc6 48 <- f{F0} #4,2\nlabel 4\nfc6 42 #3\nlabel 3\nlabel 1\n"
         "fc6 44 #0\nlabel 2\n"},
    };
    for (const auto& c : cases)
    {
        SGen6Lowering l;
        ASSERT_EQ(RETVAL_SUCCESS, l.Lower(c.listing)) << c.listing;
        EXPECT_EQ(l.Expected(c.flow), FlowLines(l.Text())) << c.listing;
    }
    // The compare of the conditional break: where the operand is not zero.
    SGen6Lowering l;
    ASSERT_EQ(RETVAL_SUCCESS, l.Lower("loop\nbreakc.z r0.y"));
    EXPECT_EQ(l.Expected("dm 19 r{S0} <- r{T0}\ncmp 43 f{F0} <- r{S0}.yyyy #0x0 c=5\nfc6 48 <- f{F0}.yyyy #1,2 inv\n"),
              l.Text(2));
}

TEST(Gen6ChannelParallelFlow, TwoOperandIfsCompareInTheBranch)
{
    struct
    {
        const char* line;
        bool integerWorkaround;
        const char* listing;
    } const cases[] = {
        {"if_cmp.ge r0, -r1.x", false, "dm 19 r{S0} <- r{T0}\ndm 19 r{S1} <- r{T1}\nfc6 35 <- r{S0} -r{S1}.xxxx c=3 #0,0\n"},
        {"if_ucmp.lt r0, r1", false, "dm 19 r{S0} <- r{T0}\ndm 19 r{S1} <- r{T1}\nfc6 37 <- r{S0} r{S1} c=4 #0,0\n"},
        {"if_icmp.lt r0, -r1", false, "dm 19 r{S0} <- r{T0}\ndm 19 r{S1} <- r{T1}\nfc6 36 <- r{S0} -r{S1} c=4 #0,0\n"},
        // The loader applied the negate: the branch takes the source plain.
        {"if_icmp.lt r0, -r1", true,
         "dm 19 r{S0} <- r{T0}\ndm 19 r{S1} <- r{T1}\ncp 6 r{S1} <- -r{S1}\nfc6 36 <- r{S0} r{S1} c=4 #0,0\n"},
        // The float form keeps it.
        {"if_cmp.lt r0, -r1", true, "dm 19 r{S0} <- r{T0}\ndm 19 r{S1} <- r{T1}\nfc6 35 <- r{S0} -r{S1} c=4 #0,0\n"},
    };
    for (const auto& c : cases)
    {
        SGen6Lowering l;
        if (c.integerWorkaround)
        {
            l.global.SetWorkaround(18, 0);
        }
        EXPECT_EQ(RETVAL_SUCCESS, l.decomposer->DecomposeBinaryFlowControlInstruction(IR(c.line), l.list)) << c.line;
        EXPECT_EQ(l.Expected(c.listing), l.Text()) << c.line;
    }
}

TEST(Gen6ChannelParallelFlow, ForLoopsTestTheHighestWrittenComponent)
{
    SGen6Lowering l;
    ASSERT_EQ(RETVAL_SUCCESS, l.Lower("for r1.y, r0, r2, -r3\nendfor"));
    // The start stored; loop label 0 before the limit; the test and the step on the replicated y.
    EXPECT_EQ(l.Expected("dm 19 r{D0} <- r{T1}\ndm 19 r{S0} <- r{T0}\ncp 7 r{D0}.y <- r{S0}\n"
                         "dm 19 r{T1} <- r{D0}\nlabel 0\ndm 19 r{S1} <- r{T2}\n"
                         "fc6 54 <- r{D0}.yyyy r{S1} c=4 #2,0\n"
                         "label 3\nlabel 1\ndm 19 r{D0} <- r{T1}\ndm 19 r{S2} <- r{T3}\n"
                         "cp 54 r{D0}.y <- r{D0}.yyyy -r{S2}\ndm 19 r{T1} <- r{D0}\nfc6 44 #0\nlabel 2\n"),
              l.Text());
    EXPECT_TRUE(l.stage.NoJIPLabel());
}

TEST(Gen6ChannelParallelFlow, WhileTestsAtTheLoopLabelAndReloadsAtTheEnd)
{
    struct
    {
        const char* line;
        unsigned int test;
        const char* open;
    } const cases[] = {
        {"while r0.y", 1, "dm 19 r{S0} <- r{T0}\nlabel 0\nfc6 52 <- r{S0}.yyyy c=2 #0,2\n"},
        {"while r0", 2, "dm 19 r{S0} <- r{T0}\nlabel 0\nfc6 52 <- r{S0} c=5 #0,2\n"},
        {"while p0.zzzz", 1, "dm 20 f{F0} <- f{P}\nlabel 0\nfc6 53 <- f{F0}.zzzz #2 inv\n"},
    };
    for (const auto& c : cases)
    {
        SGen6Lowering l;
        CIRList ir = AssembleIR(std::string(c.line) + "\nendwhile");
        CShaderInstruction opening;
        ASSERT_EQ(RETVAL_SUCCESS, opening.ReadFromStream(ir->GetInstructionPointer(0)));
        SShaderOpcodeToken header = opening.GetHeader();
        header.SetTest(c.test);
        opening.SetHeader(header);
        ASSERT_EQ(RETVAL_SUCCESS, l.decomposer->DecomposeWhileFlowControlInstruction(opening, l.list)) << c.line;
        EXPECT_EQ(l.Expected(c.open), l.Text()) << c.line;
        const unsigned int first = l.list->GetInstructionCount();
        ASSERT_EQ(RETVAL_SUCCESS, l.decomposer->DecomposeEndWhileFlowControlInstruction(IR("endwhile"), opening, l.list));
        // J 3 and C 1, the operand again, the jump back to 0, B 2.
        const std::string reload = std::string(c.open).substr(0, std::string(c.open).find('\n') + 1);
        EXPECT_EQ(l.Expected("label 3\nlabel 1\n" + reload + "fc6 44 #0\nlabel 2\n"), l.Text(first)) << c.line;
    }
}

// A while whose test is neither 1 nor 2 is refused in both forms, with no loop-start IF appended.
TEST(Gen6ChannelParallelFlow, WhileRefusesAnotherTestInBothForms)
{
    for (const char* line : {"while r0", "while p0.xxxx"})
    {
        SGen6Lowering l;
        CShaderInstruction opening = IR(line);
        SShaderOpcodeToken header = opening.GetHeader();
        header.SetTest(3);
        opening.SetHeader(header);
        EXPECT_EQ(RETVAL_FAILURE, l.decomposer->DecomposeWhileFlowControlInstruction(opening, l.list)) << line;
        EXPECT_EQ(std::string::npos, l.Text().find("fc6")) << line << "\n" << l.Text();
    }
}

TEST(Gen6ChannelParallelFlow, CallsAndReturnsUseTheIPRegisterOrTheIPStack)
{
    SGen6Lowering l;
    l.tables.Table()->m_CallRegisterCount = 2;
    l.tables.Table()->m_FirstCallRegister = 5;
    ASSERT_EQ(RETVAL_SUCCESS, l.tables.Table()->SetFunctionIPRegister(3, 10, 2));
    // The callee 3 has IP register 10 (subregister 2); function 4 none.
    ASSERT_EQ(RETVAL_SUCCESS, l.Lower("call 3\ncall 4"));
    l.stage.mainFunction = false;
    l.stage.functionNumber = 4;
    ASSERT_EQ(RETVAL_SUCCESS, l.Lower("label 4\nret"));
    const std::string ten = "r10 r10 r10 r10 r10 r10 r10 r10 r10";
    // Without an IP register: R + i while i < c, R + i - 1 after.
    const std::string stack = "r5 r6 r6 r7 r8 r9 r10 r11 r12";
    // The return's IR label word is 0; the unused immediates of the stack layout stay 0.
    EXPECT_EQ("fn6 57 L3 <- " + ten + " #0,2,0,0,0,0,0,0,0\nfn6 57 L4 <- " + stack +
                  " #1,4294967295,0,0,0,0,0,0,0\nlabel 1\nfn6 58 L4\nfn6 59 L0 <- " + stack +
                  " #4294967295,0,0,0,0,0,0,0,0\n",
              l.Text());
    // The main function's start and return make nothing.
    SGen6Lowering main;
    ASSERT_EQ(RETVAL_SUCCESS, main.Lower("label 0\nret"));
    EXPECT_EQ("", main.Text());
}

TEST(Gen6ChannelParallelFlow, WithoutAStageEveryFlowInstructionFails)
{
    CTestTables tables;
    CGen4ChannelParallelShaderDecomposer* cp = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS,
              CGen4ChannelParallelShaderDecomposer::Create(nullptr, kerneltest::Platform(kGen6), tables.ExecutionSize(),
                                                           nullptr, tables.Table(), cp));
    EXPECT_EQ(RETVAL_FAILURE, cp->PushOneJIPLabel());
    EXPECT_EQ(RETVAL_FAILURE, cp->PopOneJIPLabel());
    EXPECT_EQ(RETVAL_FAILURE, cp->PushOneBreakLabel());
    EXPECT_EQ(RETVAL_FAILURE, cp->PopOneBreakLabel());
    EXPECT_EQ(0u, cp->GetJIPLabel());
    EXPECT_FALSE(cp->NoJIPLabel());
    ExpectEveryLineRefused(*cp, {"if.nz r0", "if_icmp.lt r0, r1", "loop", "do", "switch r0.x",
                                 "for r1.x, r0, r2, r3", "while r0", "call 1"});
    CGen4ChannelParallelShaderDecomposer::Delete(cp);
}

TEST(Gen6ChannelParallelFlow, OnlyTheGeneration6FormsUseIPBasedFlowControl)
{
    CTestTables tables;
    for (uint32_t core : {3u, 4u, 6u, 7u, 8u})
    {
        CTestStage stage(kerneltest::Platform(core), tables.ExecutionSize(), tables.Table());
        CGen4ChannelParallelShaderDecomposer* cp = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CGen4ChannelParallelShaderDecomposer::Create(
                                      nullptr, kerneltest::Platform(core), tables.ExecutionSize(), &stage,
                                      tables.Table(), cp));
        EXPECT_EQ(core == 8, cp->UsesIPBasedFlowControl()) << core;
        CGen4ChannelParallelShaderDecomposer::Delete(cp);
    }
    CTestStage base(kerneltest::Platform(8), tables.ExecutionSize(), tables.Table());
    EXPECT_FALSE(base.UsesIPBasedFlowControl());
    EXPECT_EQ(RETVAL_FAILURE, base.PushOneJIPLabel());
}

// The builders other handlers and the stages open and close their own blocks with.
TEST(Gen6ChannelParallelFlow, BuildersNameTheLabelsOfTheInnermostConstruct)
{
    SGen6Lowering l;
    CGen4ChannelParallelShaderDecomposer& cp = *l.decomposer;
    SShaderSwizzle yyyy{0x55};
    ASSERT_EQ(RETVAL_SUCCESS, cp.CreateIf_UCMP_I_Instruction(SHADER_COMPARISON_GE, yyyy, 40, 7, l.list));
    ASSERT_EQ(RETVAL_SUCCESS, cp.CreateLoopInstruction(l.list));
    // Loop 1, continue 2, break 3, the loop's JIP 4.
    ASSERT_EQ(RETVAL_SUCCESS, cp.CreateLoopBreakOnLabelInstruction(l.list, 9, false));
    ASSERT_EQ(RETVAL_SUCCESS, cp.CreateLoopBreakOnLabelInstruction(l.list, 9, true));
    ASSERT_EQ(RETVAL_SUCCESS, cp.CreateLoopBreakOnFlagInstruction(l.list, 77));
    EXPECT_TRUE(cp.IsILOutermostLoop(3));
    EXPECT_FALSE(cp.IsILOutermostLoop(1));
    ASSERT_EQ(RETVAL_SUCCESS, cp.CreateEndLoopInstruction(l.list));
    ASSERT_EQ(RETVAL_SUCCESS, cp.CreateElseInstruction(l.list));
    ASSERT_EQ(RETVAL_SUCCESS, cp.CreateEndifInstruction(l.list));
    EXPECT_EQ("fc6 40 <- r40.yyyy c=3 #7,0\nfc6 43\nlabel 1\nfc6 47 #4,9\nfc6 47 #4,3\nfc6 48 <- f77 #3,3\n"
              "label 4\nlabel 2\nfc6 44 #1\nlabel 3\nfc6 41 #5\nlabel 0\nlabel 5\nfc6 42 #6\nlabel 6\n",
              l.Text());
    EXPECT_TRUE(l.stage.NoJIPLabel());
}

// A switch left open when the decomposer goes: its record goes too.
TEST(Gen6ChannelParallelFlow, AnOpenSwitchIsReleasedWithTheDecomposer)
{
    SGen6Lowering l;
    ASSERT_EQ(RETVAL_SUCCESS, l.Lower("switch r0.x\nswitch r1.x\ncase l(1)"));
}

// The lowered flow run per vertex, against the IR interpreter.
TEST(Gen6ChannelParallelFlow, LoweredFlowRunsAsTheIRDoes)
{
    SRunOptions options;
    options.core = kGen6;
    // v0.x: the selector or trip count of each vertex.
    std::vector<uint32_t> selector = {1, 2};
    // v1.x: the condition of a conditional break.
    std::vector<uint32_t> condition = {0, 0};
    options.input = [&](unsigned int vertex, unsigned int input, unsigned int c) -> uint32_t {
        return c == 0 && input == 0 ? selector[vertex] : c == 0 && input == 1 ? condition[vertex]
                                                                              : RunInputWord(vertex, input, c);
    };
    // The worked switch: A writes 10, B 20, D 40 (into o1); x = 3 runs D, then falls into B.
    const std::string cases = "mov o0, l(0x0)\nmov o1, l(0x0)\nswitch v0.x\ncase l(1)\nmov o0, l(0xA)\nbreak\n"
                              "default\nmov o1, l(0x28)\ncase l(2)\nmov o0, l(0x14)\nendswitch\n";
    const struct
    {
        std::vector<uint32_t> selector;
        const char* words;
    } runs[] = {
        {{1, 2}, " 10 10 10 10 0 0 0 0 / 20 20 20 20 0 0 0 0"},
        {{3, 1}, " 20 20 20 20 40 40 40 40 / 10 10 10 10 0 0 0 0"},
    };
    for (const auto& run : runs)
    {
        selector = run.selector;
        EXPECT_EQ(run.words, RunIR(cases, options));
        EXPECT_EQ(run.words, RunLowered(cases, options));
    }
    // Case 1 breaks where v1.x is not zero; its other channels fall through into case 2's body.
    const std::string fallThrough = "mov o0, l(0x0)\nswitch v0.x\ncase l(1)\nbreakc.nz v1.x\ncase l(2)\n"
                                    "mov o0, l(0x14)\nendswitch\nmov o1, l(0x0)\n";
    selector = {1, 1};
    condition = {0, 1};
    EXPECT_EQ(" 20 20 20 20 0 0 0 0 / 0 0 0 0 0 0 0 0", RunIR(fallThrough, options));
    EXPECT_EQ(" 20 20 20 20 0 0 0 0 / 0 0 0 0 0 0 0 0", RunLowered(fallThrough, options));
    condition = {0, 0};
    // A loop left by a break inside an if, after v0.x rounds; a for loop adding 2 per round.
    const std::string loops = "mov r0, l(0x0)\nloop\nif_icmp.ge r0.x, v0.x\nbreak\nendif\niadd r0, r0, l(0x1)\n"
                              "endloop\nmov o0, r0\nmov r2, l(0x0)\nfor r1.x, l(0x0), v0.x, l(0x1)\n"
                              "iadd r2, r2, l(0x2)\nendfor\nmov o1, r2\n";
    selector = {3, 5};
    EXPECT_EQ(" 3 3 3 3 6 6 6 6 / 5 5 5 5 10 10 10 10", RunIR(loops, options));
    EXPECT_EQ(" 3 3 3 3 6 6 6 6 / 5 5 5 5 10 10 10 10", RunLowered(loops, options));
}

} // namespace

// Loop information (induction variables, iteration counts, flags) and loop unrolling.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "GHAL3D/shader/ShaderLoopInformation.h"
#include "tests/shader/support/CompilerTestSupport.h"

using namespace GHAL3D;
using shadertest::Canonical;
using shadertest::CShaderHolder;

namespace
{
// The gathered records of function 0 of a shader.
struct SGathered
{
    CShaderHolder s;
    CShaderLoopInformationArray loops;
    // The result starts as a failure, so a listing that Prepare refuses shows up in the tests that
    // check it and not as an empty success.
    RETVAL result = RETVAL_FAILURE;

    explicit SGathered(const std::string& listing)
    {
        if (s.Prepare(listing + "\nRET\nEND"))
        {
            result = s.Compiler.ListGatherLoopInformation(16, s.Function(0)->GetInstructionList(), &loops);
        }
    }
    // The array holds pointers to the records, and the test has to delete each of them itself.
    ~SGathered()
    {
        for (unsigned k = 0; k < loops.GetCount(); ++k)
        {
            CShaderLoopInformation* info = loops.GetElement(k);
            CShaderLoopInformation::Delete(info);
        }
    }
    const CShaderLoopInformation* Loop(unsigned k) const { return loops.GetElement(k); }
};

// The compare must write r1.x, because the BREAKC is fixed to that register. The step is appended
// directly to the body, so a body must end in a newline, while move, compare and step must not.
std::string Counted(const char* move, const char* compare, const char* step,
                    const char* body = "MOV r2, r3\n")
{
    return std::string(move) + "\nLOOP\n" + compare + "\nBREAKC.nz r1.x\n" + body + step + "\nENDLOOP";
}

uint32_t Bits(float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

TEST(LoopInformation, CountedLoopRecord)
{
    SGathered g(Counted("MOV r0.x, l(0)", "ISETP.ge r1.x, r0.x, l(8)", "IADD r0.x, r0.x, l(1)"));
    ASSERT_EQ(g.result, RETVAL_SUCCESS);
    ASSERT_EQ(g.loops.GetCount(), 1u);
    const CShaderLoopInformation* info = g.Loop(0);
    // Indices are positions in the function's list: MOV 0, LOOP 1, ISETP 2, BREAKC 3, body MOV 4,
    // IADD 5, ENDLOOP 6.
    EXPECT_EQ(info->m_LoopIndex, 1u);
    EXPECT_EQ(info->m_EndLoopIndex, 6u);
    EXPECT_EQ(info->m_ExitIndex, 3u);
    EXPECT_TRUE(info->m_HasExitTest);
    EXPECT_FALSE(info->m_SinglePass);
    const CShaderLoopInductionVar* iv = info->GetPrimaryIV();
    EXPECT_TRUE(iv->m_Valid);
    EXPECT_EQ(iv->m_Register, 0u);
    EXPECT_EQ(iv->m_Channel, SHADER_CHANNEL_X);
    EXPECT_EQ(iv->m_Kind, SHADER_IV_SIGNED);
    EXPECT_EQ(iv->m_Start.Value, 0u);
    EXPECT_EQ(iv->m_End.Value, 8u);
    EXPECT_EQ(iv->m_Step, 1u);
    EXPECT_EQ(iv->m_DefinitionIndex, 5u);
    EXPECT_TRUE(info->m_CountKnown);
    // The body runs for 0 to 7 and the compare ends the loop at 8, so there are (8 - 0) / 1 = 8
    // passes.
    EXPECT_EQ(info->m_IterationCount, 8u);
}

// Count is compared only where Known is true; the other rows carry 0 as a filler.
struct SCountCase
{
    const char* Name;
    const char* Move;
    const char* Compare;
    const char* Step;
    bool Known;
    uint32_t Count;
    // Most rows leave when a .ge compare holds. A .lt compare has to leave when it fails, so that
    // row names BREAKC.z.
    const char* Exit = "BREAKC.nz";
};

// The case's name in test listings (not its bytes, which hold addresses).
void PrintTo(const SCountCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Counts, and the loops whose count must stay unknown: a counter that wraps before it reaches the
// bound, a step whose kind differs from the compare's, and float steps that single precision absorbs.
const SCountCase kCounts[] = {
    {"Eight", "MOV r0.x, l(0)", "ISETP.ge r1.x, r0.x, l(8)", "IADD r0.x, r0.x, l(1)", true, 8},
    {"StartAtBound", "MOV r0.x, l(0x8)", "ISETP.ge r1.x, r0.x, l(8)", "IADD r0.x, r0.x, l(1)", true, 0},
    {"StartAboveBound", "MOV r0.x, l(0xffffffff)", "USETP.ge r1.x, r0.x, l(8)", "IADD r0.x, r0.x, l(1)", true,
     0},
    {"StepThreeRoundsUp", "MOV r0.x, l(0)", "ISETP.ge r1.x, r0.x, l(10)", "IADD r0.x, r0.x, l(3)", true, 4},
    {"LessThanForm", "MOV r0.x, l(0x2)", "ISETP.lt r1.x, r0.x, l(10)", "IADD r0.x, r0.x, l(2)", true, 4,
     "BREAKC.z"},
    {"LessThanWithWrongTest", "MOV r0.x, l(0x2)", "ISETP.lt r1.x, r0.x, l(10)", "IADD r0.x, r0.x, l(2)",
     false, 0},
    {"FloatQuarterSteps", "MOV r0.x, l(0x00000000)", "SETP.ge r1.x, r0.x, l(1.0)", "ADD r0.x, r0.x, l(0.25)",
     true, 4},
    {"ZeroStep", "MOV r0.x, l(0)", "ISETP.ge r1.x, r0.x, l(8)", "IADD r0.x, r0.x, l(0)", false, 0},
    {"SignedWrap", "MOV r0.x, l(0)", "ISETP.ge r1.x, r0.x, l(0x7fffffff)", "IADD r0.x, r0.x, l(0x40000000)",
     false, 0},
    {"UnsignedWrap", "MOV r0.x, l(0)", "USETP.ge r1.x, r0.x, l(0xffffffff)", "IADD r0.x, r0.x, l(0x80000000)",
     false, 0},
    {"IntegerCompareFloatStep", "MOV r0.x, l(0)", "ISETP.ge r1.x, r0.x, l(8)", "ADD r0.x, r0.x, l(1.0)",
     false, 0},
    {"FloatCompareIntegerStep", "MOV r0.x, l(0)", "SETP.ge r1.x, r0.x, l(8.0)", "IADD r0.x, r0.x, l(1)",
     false, 0},
    {"FloatStepAbsorbed", "MOV r0.x, l(0x4b800000)", "SETP.ge r1.x, r0.x, l(16777220.0)",
     "ADD r0.x, r0.x, l(1.0)", false, 0},
    {"BoundInARegister", "MOV r0.x, l(0)", "ISETP.ge r1.x, r0.x, c[0].x", "IADD r0.x, r0.x, l(1)", false, 0},
};

class LoopCount : public ::testing::TestWithParam<SCountCase>
{
};

// Step 3 towards 10 runs for 0, 3, 6 and 9, so the count rounds up to 4. In the signed wrap row
// the counter goes 0, 0x40000000, 0x80000000, which is negative and so below the bound again. In
// the absorbed row it starts at 16777216, where adding 1.0 rounds back to the same float, so the
// bound is never reached.
TEST_P(LoopCount, Derived)
{
    const SCountCase& c = GetParam();
    std::string listing = Counted(c.Move, c.Compare, c.Step);
    // Counted puts exactly one BREAKC.nz before the body, and the default body has none, so the
    // first match is the loop's exit. The 9 is the length of that text.
    listing.replace(listing.find("BREAKC.nz"), 9, c.Exit);
    SGathered g(listing);
    ASSERT_EQ(g.result, RETVAL_SUCCESS);
    EXPECT_EQ(g.Loop(0)->m_CountKnown, c.Known);
    if (c.Known)
    {
        EXPECT_EQ(g.Loop(0)->m_IterationCount, c.Count);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, LoopCount, ::testing::ValuesIn(kCounts),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(LoopInformation, FloatCounterStartsFromItsImmediate)
{
    SGathered g(Counted("MOV r0.x, l(0x3e800000)", "SETP.ge r1.x, r0.x, l(1.0)", "ADD r0.x, r0.x, l(0.25)"));
    // The hexadecimal immediate is taken as raw float bits, not converted from an integer:
    // 0x3e800000 is 0.25. The body then runs for 0.25, 0.5 and 0.75, which gives 3 passes.
    EXPECT_EQ(g.Loop(0)->GetPrimaryIV()->m_Start.Value, Bits(0.25f));
    EXPECT_EQ(g.Loop(0)->m_IterationCount, 3u);
}

// ExitTest and Valid are the expected m_HasExitTest and m_Valid. They are separate because a loop
// can have a recognised exit and still lack a usable counter.
struct SShapeCase
{
    const char* Name;
    std::string Listing;
    bool ExitTest;
    bool Valid;
};

// The first two rows put an instruction between the start value and LOOP, or between the compare
// and BREAKC, and lose the exit test too. The others keep it, but something in the body means that
// one step per pass is not assured: a second or conditional step, a call, another exit or a
// CONTINUE that skips the step.
const SShapeCase kShapes[] = {
    {"InstructionBeforeLoop",
     "MOV r0.x, l(0)\nMOV r5, r6\nLOOP\nISETP.ge r1.x, r0.x, l(4)\nBREAKC.nz r1.x\nIADD r0.x, r0.x, "
     "l(1)\nENDLOOP",
     false, false},
    {"InstructionBeforeBreak",
     "MOV r0.x, l(0)\nLOOP\nISETP.ge r1.x, r0.x, l(4)\nMOV r5, r6\nBREAKC.nz r1.x\nIADD r0.x, r0.x, "
     "l(1)\nENDLOOP",
     false, false},
    {"SecondIncrement",
     Counted("MOV r0.x, l(0)", "ISETP.ge r1.x, r0.x, l(4)", "IADD r0.x, r0.x, l(1)\nIADD r0.x, r0.x, l(1)"),
     true, false},
    {"IncrementInsideIf",
     Counted("MOV r0.x, l(0)", "ISETP.ge r1.x, r0.x, l(4)", "IF.nz r5.x\nIADD r0.x, r0.x, l(1)\nENDIF"), true,
     false},
    {"Call", Counted("MOV r0.x, l(0)", "ISETP.ge r1.x, r0.x, l(4)", "CALL 1\nIADD r0.x, r0.x, l(1)"), true,
     false},
    {"OtherBreak",
     Counted("MOV r0.x, l(0)", "ISETP.ge r1.x, r0.x, l(4)", "BREAKC.nz r5.x\nIADD r0.x, r0.x, l(1)"), true,
     false},
    {"ContinueInsideASwitch",
     Counted("MOV r0.x, l(0)", "ISETP.ge r1.x, r0.x, l(4)",
             "SWITCH r5.x\nDEFAULT\nCONTINUE\nENDSWITCH\nIADD r0.x, r0.x, l(1)"),
     true, false},
};

TEST(LoopInformation, ShapesThatAreNotCounted)
{
    for (const SShapeCase& c : kShapes)
    {
        // The added function gives the CALL 1 row a target. SGathered appends the RET and END that
        // close it.
        SGathered g(c.Listing + "\nRET\nLABEL 1\nMOV r9, r8");
        ASSERT_EQ(g.result, RETVAL_SUCCESS) << c.Name;
        EXPECT_EQ(g.Loop(0)->m_HasExitTest, c.ExitTest) << c.Name;
        EXPECT_EQ(g.Loop(0)->GetPrimaryIV()->m_Valid, c.Valid) << c.Name;
        // No shape may report a count, even where the exit test was recognised, since unrolling by
        // a wrong count would change the result.
        EXPECT_FALSE(g.Loop(0)->m_CountKnown) << c.Name;
    }
}

TEST(LoopInformation, SinglePassAndNesting)
{
    SGathered single("LOOP\nMOV r1, r2\nBREAK\nMOV r3, r2\nENDLOOP");
    EXPECT_TRUE(single.Loop(0)->m_SinglePass);
    EXPECT_TRUE(single.Loop(0)->m_HasTopLevelBreak);
    // LOOP is 0 and MOV is 1, so the unconditional BREAK at 2 is the exit.
    EXPECT_EQ(single.Loop(0)->m_ExitIndex, 2u);
    SGathered conditional("LOOP\nMOV r1, r2\n(p0) BREAK\nBREAK\nENDLOOP");
    // The predicated BREAK may or may not be taken, so the first exit is not certain, although the
    // plain BREAK after it still ends the loop in the first pass.
    EXPECT_FALSE(conditional.Loop(0)->m_SinglePass);

    // The inner loop also writes r0.x, so the outer counter is no longer its start plus a number
    // of steps. Records follow the order of the LOOP instructions: 0 is the outer loop, 1 the
    // inner.
    SGathered nested(
        "MOV r0.x, l(0)\nLOOP\nISETP.ge r1.x, r0.x, l(4)\nBREAKC.nz r1.x\nLOOP\nMOV r0.x, r5\nBREAK\n"
        "ENDLOOP\nIADD r0.x, r0.x, l(1)\nENDLOOP");
    ASSERT_EQ(nested.result, RETVAL_SUCCESS);
    EXPECT_TRUE(nested.Loop(0)->m_HasNestedLoop);
    EXPECT_FALSE(nested.Loop(0)->GetPrimaryIV()->m_Valid);
    EXPECT_TRUE(nested.Loop(1)->m_SinglePass);
}

TEST(LoopInformation, CopiesOfTheCounter)
{
    // r3.x copies the counter after its step, r4.x before it; r5.x counts on its own from 10.
    SGathered g(
        "MOV r5.x, l(0xa)\nMOV r0.x, l(0)\nLOOP\nISETP.ge r1.x, r0.x, l(4)\nBREAKC.nz r1.x\nMOV r4.x, r0.x\n"
        "IADD r5.x, r5.x, l(2)\nIADD r0.x, r0.x, l(1)\nMOV r3.x, r0.x\nENDLOOP");
    ASSERT_EQ(g.result, RETVAL_SUCCESS);
    const CShaderLoopInformation* info = g.Loop(0);
    // The four are the counter r0.x, its two copies and the independent r5.x. The compare result
    // r1.x is not one of them.
    ASSERT_EQ(info->GetInductionVariableCount(), 4u);
    const CShaderLoopInductionVar* before = info->FindInductionVariable(4, SHADER_CHANNEL_X);
    const CShaderLoopInductionVar* after = info->FindInductionVariable(3, SHADER_CHANNEL_X);
    const CShaderLoopInductionVar* own = info->FindInductionVariable(5, SHADER_CHANNEL_X);
    ASSERT_TRUE(before && after && own);
    // The loop makes four passes, with r0.x from 0 to 3. The copy after the step last sees 4, the
    // copy before it last sees 3, and r5.x ends at 10 + 4 * 2 = 18.
    EXPECT_EQ(after->m_End.Value, 4u);
    EXPECT_EQ(before->m_End.Value, 3u);
    EXPECT_EQ(own->m_Start.Value, 10u);
    EXPECT_EQ(own->m_End.Value, 18u);
}

// A failing pass must return the error and leave the function with the list it had.
TEST(LoopInformation, UnmatchedEndLoopFails)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("LOOP\nBREAK\nENDLOOP\nRET\nEND"));
    // The malformed list is put in after Prepare has handled a valid shader, so LoopUnrolling
    // meets the stray ENDLOOP directly.
    CShaderInstructionList* list = nullptr;
    ASSERT_EQ(CShaderInstructionList::Create(list), RETVAL_SUCCESS);
    CShaderInstruction ins;
    for (const char* line : {"MOV r0, r1", "ENDLOOP", "RET"})
    {
        ASSERT_TRUE(shadertest::AssembleLine(line, ins));
        ASSERT_EQ(list->AddInstruction(ins), RETVAL_SUCCESS);
    }
    // This runs once all instructions are in and before the function receives the list.
    ASSERT_EQ(list->FindInstructionPointers(), RETVAL_SUCCESS);
    s.Function(0)->SetInstructionList(list);
    EXPECT_EQ(s.Compiler.LoopUnrolling(s.Get(), 200), RETVAL_FAILURE);
    EXPECT_EQ(s.Function(0)->GetInstructionList(), list);
}

// Returns the text of function 0 whether or not a loop was unrolled. The kept flag, if asked for,
// compares list addresses and so tells an untouched list from a rebuilt one. Declarations are made
// between Build and Finish.
std::string Unroll(const std::string& listing, unsigned limit = 200, bool* kept = nullptr)
{
    CShaderHolder s;
    EXPECT_TRUE(s.Build(listing + "\nRET\nEND"));
    // Inputs 0 to 15 may be indexed; constant buffer 1 is declared.
    for (unsigned r = 0; r < 16; ++r)
    {
        s->DeclareInput(r, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
    }
    s->DeclareIndexedInput(0, 15);
    s->DeclareConstantBuffer(1);
    EXPECT_TRUE(s.Finish());
    const CShaderInstructionList* before = s.Function(0)->GetInstructionList();
    EXPECT_EQ(s.Compiler.LoopUnrolling(s.Get(), limit), RETVAL_SUCCESS);
    if (kept)
    {
        *kept = s.Function(0)->GetInstructionList() == before;
    }
    return s.Dump(0);
}

TEST(LoopUnrolling, FourPassesOfAFiveInstructionBody)
{
    const std::string loop = Counted("MOV r0.x, l(0)", "ISETP.ge r1.x, r0.x, l(4)", "IADD r0.x, r0.x, l(1)",
                                     "MOV r2, r3\nMOV r4, r3\n");
    std::string expected = "MOV r0.x, l(0)\n";
    for (int k = 0; k < 4; ++k)
    {
        // Each copy drops the BREAKC, since the count already settles whether the pass runs, but
        // keeps the compare.
        expected += "ISETP.ge r1.x, r0.x, l(4)\nMOV r2, r3\nMOV r4, r3\nIADD r0.x, r0.x, l(1)\n";
    }
    // The loop runs its compare a fifth time before leaving. That last one stays, so r0.x and r1.x
    // hold the same values after the unrolled code as after the loop.
    expected += "ISETP.ge r1.x, r0.x, l(4)\nRET";
    EXPECT_EQ(Unroll(loop), Canonical(expected));
    // 4 x 5 instructions exceed a limit of 19.
    bool kept = false;
    // The limit is measured on the original body, with the BREAKC counted: 20 against 19. The
    // unrolled code itself would have only 4 * 4 + 1 = 17 instructions for the loop.
    EXPECT_EQ(Unroll(loop, 19, &kept), Canonical(loop + "\nRET"));
    EXPECT_TRUE(kept);
}

// 50 passes of 5 instructions make 250, which is over the limit of 200, although the count is
// known.
TEST(LoopUnrolling, FiftyPassesStayALoop)
{
    const std::string loop = Counted("MOV r0.x, l(0)", "ISETP.ge r1.x, r0.x, l(50)", "IADD r0.x, r0.x, l(1)",
                                     "MOV r2, r3\nMOV r4, r3\n");
    bool kept = false;
    EXPECT_EQ(Unroll(loop, 200, &kept), Canonical(loop + "\nRET"));
    EXPECT_TRUE(kept);
}

TEST(LoopUnrolling, CountZeroLeavesTheCompare)
{
    // The start value 9 already meets the bound 4, so the body never runs. The compare did run
    // once and wrote r1.x, so it has to remain.
    EXPECT_EQ(Unroll(Counted("MOV r0.x, l(0x9)", "ISETP.ge r1.x, r0.x, l(4)", "IADD r0.x, r0.x, l(1)")),
              Canonical("MOV r0.x, l(0x9)\nISETP.ge r1.x, r0.x, l(4)\nRET"));
}

TEST(LoopUnrolling, CounterValuesReplaceIndexing)
{
    // Start 2, step 2, bound 8: copies 0 to 2; v1[r0.x+3] reads 2 + 2k + 3 before the step and
    // 2 + 2(k + 1) + 3 after it; the constant buffer is indexed by the counter alone.
    const std::string loop = Counted("MOV r0.x, l(0x2)", "ISETP.ge r1.x, r0.x, l(8)",
                                     "IADD r0.x, r0.x, l(2)\nMOV r6, v1[r0.x+3]\nMOV r7, cb[1][r0.x]",
                                     "MOV r5, v1[r0.x+3]\nMOV r8, v1[r0.y+3]\n");
    std::string expected = "MOV r0.x, l(0x2)\n";
    for (int k = 0; k < 3; ++k)
    {
        // An operand's place relative to the step decides its value. For k = 0 the index is 5
        // before the step and 7 after it, and the constant buffer index, which has no offset, is
        // 4. The highest input index is 11 at k = 2, inside the declared range of 0 to 15.
        const int before = 2 + 2 * k + 3;
        const int after = 2 + 2 * (k + 1) + 3;
        // The counter lives in channel x only, so v1[r0.y+3] depends on a value the loop does not
        // know and keeps its register index.
        expected += "ISETP.ge r1.x, r0.x, l(8)\nMOV r5, v1[+" + std::to_string(before) +
                    "]\nMOV r8, v1[r0.y+3]\nIADD r0.x, r0.x, l(2)\nMOV r6, v1[+" + std::to_string(after) +
                    "]\nMOV r7, cb[1][+" + std::to_string(after - 3) + "]\n";
    }
    expected += "ISETP.ge r1.x, r0.x, l(8)\nRET";
    EXPECT_EQ(Unroll(loop), Canonical(expected));
}

// No counter is needed here: the BREAK is certain to be reached in the first pass. LOOP, BREAK,
// ENDLOOP and the unreachable MOV r4 go, and the rest stays once.
TEST(LoopUnrolling, SinglePassLoopLosesItsFrame)
{
    EXPECT_EQ(Unroll("MOV r1, r2\nLOOP\nMOV r3, r2\nADD r3, r3, r2\nBREAK\nMOV r4, r2\nENDLOOP"),
              Canonical("MOV r1, r2\nMOV r3, r2\nADD r3, r3, r2\nRET"));
}

TEST(LoopUnrolling, UncountedLoopsStay)
{
    // The shapes are a loop with a nested loop in its body, a bound that is read from a constant
    // register, and a counter that is stepped twice per pass.
    const std::string shapes[] = {
        Counted("MOV r0.x, l(0)", "ISETP.ge r1.x, r0.x, l(4)", "IADD r0.x, r0.x, l(1)",
                "LOOP\nBREAKC.nz r5.x\nENDLOOP\n"),
        Counted("MOV r0.x, l(0)", "ISETP.ge r1.x, r0.x, c[0].x", "IADD r0.x, r0.x, l(1)"),
        Counted("MOV r0.x, l(0)", "ISETP.ge r1.x, r0.x, l(4)",
                "IADD r0.x, r0.x, l(1)\nIADD r0.x, r0.x, l(1)"),
    };
    for (const std::string& loop : shapes)
    {
        bool kept = false;
        // Only the kept flag matters here, so the returned text is ignored.
        Unroll(loop, 200, &kept);
        EXPECT_TRUE(kept) << loop;
    }
}
} // namespace

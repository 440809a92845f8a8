// Switch translation with empty-if deletion, trivial-switch removal and pattern matching.
#include <gtest/gtest.h>

#include <string>

#include "tests/shader/support/CompilerTestSupport.h"

using namespace GHAL3D;
using shadertest::Canonical;
using shadertest::CShaderHolder;

namespace
{
// The shaders name r0 to r5, so a switch's masks are a = r6 and b = r7.
std::string Translate(const std::string& body, RETVAL expected = RETVAL_SUCCESS)
{
    CShaderHolder s;
    // The leading MOV names r5, so that together with the six declared temporaries the first
    // register free for the pass is r6, which the expected texts rely on. EXPECT is used because
    // the fatal ASSERT macros only work in functions that return void.
    EXPECT_TRUE(s.Prepare("MOV r5, r0\n" + body + "RET\nEND"));
    s->DeclareTemporaryRegisters(6);
    EXPECT_EQ(s.Compiler.SwitchTranslation(s.Get()), expected);
    return s.Dump(0);
}

// Mask r7 says that the current body should run, and r6 that no case has matched yet. With r0.x =
// 1, r7 becomes all ones, the body clears r6, and BREAK leaves the DO. With r0.x = 5, r7 stays 0,
// the case is skipped, r7 takes the all-ones r6, and the default runs. The DO is there to give
// BREAK something to leave.
TEST(SwitchTranslation, CaseAndDefault)
{
    EXPECT_EQ(Translate("SWITCH r0.x\nCASE l(1)\nMOV r1, r2\nBREAK\nDEFAULT\nMOV r3, r2\nBREAK\nENDSWITCH\n"),
              Canonical("MOV r5, r0\n"
                        "MOV r7, l(0)\nMOV r6, l(0xffffffff)\nDO\n"
                        "UMOVC.eq r7, r0.xxxx, l(1), l(-1), r7\nIF.nz r7.xxxx\nMOV r6, l(0)\n"
                        "MOV r1, r2\nBREAK\nENDIF\n"
                        "MOV r7, r6\nIF.nz r7.xxxx\nMOV r3, r2\nBREAK\nENDIF\n"
                        "ENDDO.z l(0)\nRET"));
}

// Both labels add to r7 before a single IF, so either value enters the body. Without a BREAK the
// default must also run after a match, so r6 is ORed into r7 instead of replacing it: for r0.x =
// 2, r7 is all ones and r6 is 0, and the OR keeps r7 set. For r0.x = 7 only r6 is set, and just
// the default runs.
TEST(SwitchTranslation, LabelsInARowAndFallThroughIntoDefault)
{
    EXPECT_EQ(Translate("SWITCH r0.x\nCASE l(1)\nCASE l(2)\nMOV r1, r2\nDEFAULT\nMOV r3, r2\nENDSWITCH\n"),
              Canonical("MOV r5, r0\n"
                        "MOV r7, l(0)\nMOV r6, l(0xffffffff)\nDO\n"
                        "UMOVC.eq r7, r0.xxxx, l(1), l(-1), r7\n"
                        "UMOVC.eq r7, r0.xxxx, l(2), l(-1), r7\nIF.nz r7.xxxx\nMOV r6, l(0)\n"
                        "MOV r1, r2\nENDIF\n"
                        "OR r7, r7, r6\nIF.nz r7.xxxx\nMOV r3, r2\nENDIF\n"
                        "ENDDO.z l(0)\nRET"));
}

// The default body comes first, so it has to know beforehand whether a later label matches. With
// r0.x = 4, r6 is cleared ahead of the DO, the default is skipped, and the case test then sets r7.
// With r0.x = 9, r6 stays set and the default runs and breaks. The late case need not clear r6,
// which is no longer read.
TEST(SwitchTranslation, CaseAfterDefaultIsTestedUpFront)
{
    EXPECT_EQ(Translate("SWITCH r0.x\nDEFAULT\nMOV r3, r2\nBREAK\nCASE l(4)\nMOV r1, r2\nBREAK\nENDSWITCH\n"),
              Canonical("MOV r5, r0\n"
                        "MOV r7, l(0)\nMOV r6, l(0xffffffff)\n"
                        "UMOVC.eq r6, r0.xxxx, l(4), l(0), r6\nDO\n"
                        "MOV r7, r6\nIF.nz r7.xxxx\nMOV r3, r2\nBREAK\nENDIF\n"
                        "UMOVC.eq r7, r0.xxxx, l(4), l(-1), r7\nIF.nz r7.xxxx\nMOV r1, r2\nBREAK\nENDIF\n"
                        "ENDDO.z l(0)\nRET"));
}

// The inner switch takes r8 and r9, so it cannot overwrite the outer masks while the outer body is
// still running. Each BREAK leaves the nearest DO: the first ends the inner switch, the second the
// outer one.
TEST(SwitchTranslation, NestedSwitchGetsItsOwnMasks)
{
    EXPECT_EQ(Translate("SWITCH r0.x\nCASE l(1)\nSWITCH r1.y\nCASE l(2)\nMOV r1, r2\nBREAK\nENDSWITCH\n"
                        "BREAK\nENDSWITCH\n"),
              Canonical("MOV r5, r0\n"
                        "MOV r7, l(0)\nMOV r6, l(0xffffffff)\nDO\n"
                        "UMOVC.eq r7, r0.xxxx, l(1), l(-1), r7\nIF.nz r7.xxxx\nMOV r6, l(0)\n"
                        "MOV r9, l(0)\nMOV r8, l(0xffffffff)\nDO\n"
                        "UMOVC.eq r9, r1.yyyy, l(2), l(-1), r9\nIF.nz r9.xxxx\nMOV r8, l(0)\n"
                        "MOV r1, r2\nBREAK\nENDIF\nENDDO.z l(0)\n"
                        "BREAK\nENDIF\nENDDO.z l(0)\nRET"));
}

TEST(SwitchTranslation, EmptySwitchAndUntouchedFunctions)
{
    EXPECT_EQ(Translate("SWITCH r0.x\nENDSWITCH\n"),
              Canonical("MOV r5, r0\nMOV r7, l(0)\nMOV r6, l(0xffffffff)\nDO\nENDDO.z l(0)\nRET"));
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("MOV r0, r1\nRET\nEND"));
    const CShaderInstructionList* before = s.Function(0)->GetInstructionList();
    EXPECT_EQ(s.Compiler.SwitchTranslation(s.Get()), RETVAL_SUCCESS);
    // Comparing the pointers, not the text, shows that a function without a switch keeps its very
    // list and is not rebuilt with equal contents.
    EXPECT_EQ(s.Function(0)->GetInstructionList(), before);
}

TEST(SwitchTranslation, ContinueOfAnOuterLoopIsRefused)
{
    // A switch turns into a DO, so a CONTINUE in it would bind to that new loop and no longer to
    // the outer LOOP. The pass reports failure instead of changing the meaning.
    Translate("LOOP\nSWITCH r0.x\nCASE l(1)\nCONTINUE\nENDSWITCH\nENDLOOP\n", RETVAL_FAILURE);
    // A continue of a loop inside the case body is fine.
    EXPECT_NE(Translate("SWITCH r0.x\nCASE l(1)\nLOOP\nCONTINUE\nENDLOOP\nENDSWITCH\n").find("CONTINUE"),
              std::string::npos);
}

TEST(SwitchTranslation, DeeplyNestedSwitchesUseNoThreadStack)
{
    // The nesting is deep enough to expose a pass that recurses once per level. Only completion
    // and the presence of a loop are checked, not the whole text.
    const unsigned depth = 1000;
    std::string body;
    for (unsigned i = 0; i < depth; ++i)
        body += "SWITCH r0.x\nDEFAULT\n";
    for (unsigned i = 0; i < depth; ++i)
        body += "ENDSWITCH\n";
    const std::string out = Translate(body);
    EXPECT_NE(out.find("ENDDO"), std::string::npos);
}

// The inner IF and ENDIF are neighbours and go away. That leaves the outer pair empty, but it
// stays, because the pass does not look again at what it has written. The empty IF_ICMP pair is
// kept as well.
TEST(EmptyIfDeletion, AdjacentPairsOnly)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("IF.nz r0.x\nIF.nz r0.x\nENDIF\nENDIF\nIF_ICMP.eq r0.x, r1.x\nENDIF\nRET\nEND"));
    CShaderInstructionList* out = nullptr;
    ASSERT_EQ(CShaderInstructionList::Create(out), RETVAL_SUCCESS);
    EXPECT_EQ(s.Compiler.EmptyIfDeletion(s.Function(0)->GetInstructionList(), out), RETVAL_SUCCESS);
    EXPECT_EQ(shadertest::DumpList(*out), Canonical("IF.nz r0.x\nENDIF\nIF_ICMP.eq r0.x, r1.x\nENDIF\nRET"));
    CShaderInstructionList::Delete(out);
}

// One rewrite, given without the closing RET and END, which the tests append. Name also becomes
// part of the generated test name, so it must be unique within its table and hold only letters,
// digits and underscores.
struct SRewriteCase
{
    const char* Name;
    const char* In;
    const char* Out; // empty: unchanged
};

// The case's name in test listings (not its bytes, which hold addresses).
void PrintTo(const SRewriteCase& c, std::ostream* os)
{
    *os << c.Name;
}

// A switch is rewritten when it has a single label or only a default, and its own BREAK just ends
// the body. An IF cannot be left by BREAK, so a break that is nested, conditional or predicated
// blocks the rewrite. A BREAK that belongs to an inner LOOP does not count. Each switch is judged
// by itself, so an inner one can go while the outer one stays.
const SRewriteCase kTrivialSwitchCases[] = {
    {"SingleCase", "SWITCH r0.x\nCASE l(3)\nMOV r1, r2\nBREAK\nENDSWITCH\n",
     "IF_UCMP.eq r0.x, l(3)\nMOV r1, r2\nENDIF\n"},
    {"DefaultOnly", "SWITCH r0.x\nDEFAULT\nMOV r1, r2\nBREAK\nENDSWITCH\n", "MOV r1, r2\n"},
    {"TwoLabels", "SWITCH r0.x\nCASE l(1)\nCASE l(2)\nMOV r1, r2\nBREAK\nENDSWITCH\n", ""},
    {"BreakInsideIf", "SWITCH r0.x\nCASE l(1)\nIF.nz r1.x\nBREAK\nENDIF\nMOV r1, r2\nBREAK\nENDSWITCH\n", ""},
    {"ConditionalBreak", "SWITCH r0.x\nCASE l(1)\nBREAKC.nz r1.x\nBREAK\nENDSWITCH\n", ""},
    // A predicated break leaves the switch only sometimes.
    {"PredicatedBreak", "SWITCH r0.x\nCASE l(1)\n(p0) BREAK\nMOV r1, r2\nBREAK\nENDSWITCH\n", ""},
    {"BreakOfALoopStays", "SWITCH r0.x\nCASE l(1)\nLOOP\nBREAK\nENDLOOP\nBREAK\nENDSWITCH\n",
     "IF_UCMP.eq r0.x, l(1)\nLOOP\nBREAK\nENDLOOP\nENDIF\n"},
    {"InnerTrivialOuterNot",
     "SWITCH r0.x\nCASE l(1)\nSWITCH r1.x\nCASE l(5)\nMOV r1, r2\nBREAK\nENDSWITCH\nBREAK\nCASE l(2)\nBREAK\n"
     "ENDSWITCH\n",
     "SWITCH r0.x\nCASE l(1)\nIF_UCMP.eq r1.x, l(5)\nMOV r1, r2\nENDIF\nBREAK\nCASE "
     "l(2)\nBREAK\nENDSWITCH\n"},
};

class TrivialSwitch : public ::testing::TestWithParam<SRewriteCase>
{
};

TEST_P(TrivialSwitch, Rewrite)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare(std::string(GetParam().In) + "RET\nEND"));
    // Taken before the pass runs, so that the unchanged cases can show that the list itself was
    // kept as well as its text.
    const CShaderInstructionList* before = s.Function(0)->GetInstructionList();
    const std::string text = s.Dump(0);
    ASSERT_EQ(s.Compiler.TrivialSwitchRemoval(s.Get()), RETVAL_SUCCESS);
    if (std::string(GetParam().Out).empty())
    {
        EXPECT_EQ(s.Function(0)->GetInstructionList(), before);
        EXPECT_EQ(s.Dump(0), text);
    }
    else
    {
        EXPECT_EQ(s.Dump(0), Canonical(std::string(GetParam().Out) + "RET"));
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, TrivialSwitch, ::testing::ValuesIn(kTrivialSwitchCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(TrivialSwitchRemoval, CaseWithoutImmediateIsRefused)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("SWITCH r0.x\nCASE r1.x\nBREAK\nENDSWITCH\nRET\nEND"));
    // A label that is not an immediate is an error, unlike the shapes above that are merely not
    // trivial, for which the pass succeeds and changes nothing.
    EXPECT_EQ(s.Compiler.TrivialSwitchRemoval(s.Get()), RETVAL_FAILURE);
}

// The MUL disappears only if the ADD overwrites its result; otherwise it stays beside the MAD.
// Signs move onto the factors: r4 - r1*r2 becomes (-r1)*r2 + r4, and -|r1*r2| becomes -|r1|*|r2|.
// No fusion happens if the MUL overwrites a factor, since the MAD would read the new value, or if
// it saturates, since the clamp would be lost. The discard inside the IF compares -1.0 < 0, which
// always holds, so the IF's own test can become the discard's comparison.
const SRewriteCase kPatternCases[] = {
    {"MulAddReplacesTheMul", "MUL r0.xy, r1, r2\nADD r0.xy, r0.xyyy, r3\n",
     "MAD r0.xy, r1.xyyy, r2.xyyy, r3\n"},
    {"MulKeptForOtherDestination", "MUL r0, r1, r2\nADD r5, r4, -r0\n",
     "MUL r0, r1, r2\nMAD r5, -r1, r2, r4\n"},
    {"AbsoluteProduct", "MUL r0, r1, r2\nADD r5, -|r0|, r4\n", "MUL r0, r1, r2\nMAD r5, -|r1|, |r2|, r4\n"},
    {"MulOverwritesItsSource", "MUL r0.x, r0, r1\nADD r5.x, r0.xxxx, r2\n", ""},
    {"MaskWithoutCanonicalSwizzle", "MUL r0.xz, r1, r2\nADD r0.xz, r0, r3\n", ""},
    {"Saturate", "MUL_SAT r0, r1, r2\nADD r0, r0, r3\n", ""},
    {"OtherSwizzle", "MUL r0.xy, r1, r2\nADD r0.xy, r0.yxxx, r3\n", ""},
    {"BothSourcesTheProduct", "MUL r0.x, r1, r2\nADD r5.x, r0.xxxx, r0.xxxx\n", ""},
    {"PredicatedAdd", "MUL r0, r1, r2\n(p0) ADD r0, r0, r3\n", ""},
    {"MulAtTheEnd", "MUL r0, r1, r2\n", ""},
    {"Select", "MOVC.ge r4.x, r1.x, l(0), l(1.0), l(0)\nIF.nz r4.xxxx\nMOV r2, r5\nELSE\nMOV r2, r3\nENDIF\n",
     "MOVC.ge r4.x, r1.x, l(0), l(1.0), l(0)\nMOVC.ge r2, r1.x, l(0), r5, r3\n"},
    // With the zero test the IF selects the other way round.
    {"SelectOnZeroTest",
     "MOVC.ge r4.x, r1.x, l(0), l(1.0), l(0)\nIF.z r4.xxxx\nMOV r2, r5\nELSE\nMOV r2, r3\nENDIF\n", ""},
    {"SelectWithPredicatedMove",
     "MOVC.ge r4.x, r1.x, l(0), l(1.0), l(0)\nIF.nz r4.xxxx\n(p0) MOV r2, r5\nELSE\nMOV r2, r3\nENDIF\n", ""},
    {"SelectReadingItsOwnResult",
     "MOVC.ge r4.x, r4.x, l(0), l(1.0), l(0)\nIF.nz r4.xxxx\nMOV r2, r5\nELSE\nMOV r2, r3\nENDIF\n", ""},
    {"ConditionalDiscard", "IF.z r0.x\nDISCARD_CMP.lt l(-1.0), l(0)\nENDIF\n", "DISCARD_CMP.eq r0.x, l(0)\n"},
    {"ConditionalDiscardNonZero", "IF.nz r0.y\nDISCARD_CMP.lt l(-1.0), l(0)\nENDIF\n",
     "DISCARD_CMP.ne r0.y, l(0)\n"},
    {"DiscardOnPredicate", "IF.nz p0.x\nDISCARD_CMP.lt l(-1.0), l(0)\nENDIF\n", ""},
};

class PatternMatch : public ::testing::TestWithParam<SRewriteCase>
{
};

TEST_P(PatternMatch, Rewrite)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare(std::string(GetParam().In) + "RET\nEND"));
    const std::string text = s.Dump(0);
    ASSERT_EQ(s.Compiler.PatternMatch(s.Get()), RETVAL_SUCCESS);
    const std::string out = GetParam().Out;
    // Only the text is compared here, so unlike the switch test this one does not require the
    // original list to be kept when nothing matches.
    EXPECT_EQ(s.Dump(0), out.empty() ? text : Canonical(out + "RET"));
}

INSTANTIATE_TEST_SUITE_P(Shapes, PatternMatch, ::testing::ValuesIn(kPatternCases),
                         [](const auto& info) { return std::string(info.param.Name); });
} // namespace

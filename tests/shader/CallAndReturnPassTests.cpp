// Call-condition translation, early-return removal, call-depth limiting and the pass temporaries.
#include <gtest/gtest.h>

#include <string>

#include "GHAL3D/shader/ShaderCompilerPass.h"
#include "tests/shader/support/CompilerTestSupport.h"

using namespace GHAL3D;
using shadertest::Canonical;
using shadertest::CShaderHolder;

namespace
{
TEST(CallCndTranslation, ConditionalCallsBecomeIfBlocks)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Build("MOV r0, r1\n"
                        "CALLC.nz r2.x, 3\n"
                        "CALLC.z r4[r1.x+2].y, 3\n" // indexing goes to the IF
                        "CALLC.nz r2.x, 3\n"
                        "MOV r1, r0\nRET\n"
                        "LABEL 3\nRET\nEND"));
    s->DeclareIndexedTemporaryArray(4, 8);
    ASSERT_TRUE(s.Finish());
    const CShaderInstructionList* label = s.Function(1)->GetInstructionList();
    EXPECT_EQ(s.Compiler.CallCndTranslation(s.Get()), RETVAL_SUCCESS);
    EXPECT_EQ(s.Dump(0), Canonical("MOV r0, r1\n"
                                   "IF.nz r2.x\nCALL 3\nENDIF\n"
                                   "IF.z r4[r1.x+2].y\nCALL 3\nENDIF\n"
                                   "IF.nz r2.x\nCALL 3\nENDIF\n"
                                   "MOV r1, r0\nRET"));
    EXPECT_EQ(s.Function(1)->GetInstructionList(), label); // no CALLC: the list object stays
}

TEST(CallCndTranslation, PredicatedCallIsConditional)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("(p0) CALL 3\n(!p0.y) CALL 3\n(p0) CALLC.z r1.x, 3\nRET\nLABEL 3\nRET\nEND"));
    EXPECT_EQ(s.Compiler.CallCndTranslation(s.Get()), RETVAL_SUCCESS);
    EXPECT_EQ(s.Dump(0), Canonical("IF.nz p0.x\nCALL 3\nENDIF\n"
                                   "IF.z p0.y\nCALL 3\nENDIF\n"
                                   "IF.nz p0.x\nIF.z r1.x\nCALL 3\nENDIF\nENDIF\nRET"));
}

struct SEarlyReturnCase
{
    const char* Name;
    const char* In;
    const char* Out; // empty: the function keeps its list
};

// The case's name in test listings (not its bytes, which hold addresses).
void PrintTo(const SEarlyReturnCase& c, std::ostream* os)
{
    *os << c.Name;
}

// The tests declare r0 to r9, so a flag is r10. The flag is set to the integer 1.
const SEarlyReturnCase kEarlyReturnCases[] = {
    {"FinalReturnOnly", "MOV r9, r1\nRET\nEND", ""},
    {"ReturnInIf", "MOV r9, r1\nIF.nz r9.x\nRET\nENDIF\nMOV r1, r9\nRET\nEND",
     "DO\nMOV r9, r1\nIF.nz r9.x\nBREAK\nENDIF\nMOV r1, r9\nENDDO.z l(0)\nRET"},
    {"ReturnInLoop", "MOV r9, r1\nLOOP\nRET\nENDLOOP\nRET\nEND",
     "MOV r10.x, l(0)\nDO\nMOV r9, r1\nLOOP\nMOV r10.x, l(0x1)\nBREAK\nENDLOOP\nBREAKC.nz r10.xxxx\n"
     "ENDDO.z l(0)\nRET"},
    {"ReturnInSwitchInLoop", "LOOP\nSWITCH r9.x\nCASE l(1)\nRET\nENDSWITCH\nENDLOOP\nRET\nEND",
     "MOV r10.x, l(0)\nDO\nLOOP\nSWITCH r9.x\nCASE l(1)\nMOV r10.x, l(0x1)\nBREAK\nENDSWITCH\n"
     "BREAKC.nz r10.xxxx\nENDLOOP\nBREAKC.nz r10.xxxx\nENDDO.z l(0)\nRET"},
    {"TopLevelRetc", "RETC.z r9.x\nMOV r1, r9\nRET\nEND", "DO\nBREAKC.z r9.x\nMOV r1, r9\nENDDO.z l(0)\nRET"},
    {"RetcInLoopSetsTheFlag", "LOOP\nRETC.nz r9.y\nENDLOOP\nRET\nEND",
     "MOV r10.x, l(0)\nDO\nLOOP\nIMOVC.ne r10.x, r9.y, l(0), l(1), r10.xxxx\nBREAKC.nz r9.y\nENDLOOP\n"
     "BREAKC.nz r10.xxxx\nENDDO.z l(0)\nRET"},
    // A predicated return is the return under its predicate, not an unconditional break.
    {"PredicatedReturn", "MOV r9, r1\n(p0) RET\nMOV r1, r9\nRET\nEND",
     "DO\nMOV r9, r1\nIF.nz p0.x\nBREAK\nENDIF\nMOV r1, r9\nENDDO.z l(0)\nRET"},
    {"PredicatedReturnInLoop", "LOOP\n(!p0) RET\nENDLOOP\nRET\nEND",
     "MOV r10.x, l(0)\nDO\nLOOP\nIF.z p0.x\nMOV r10.x, l(0x1)\nBREAK\nENDIF\nENDLOOP\nBREAKC.nz r10.xxxx\n"
     "ENDDO.z l(0)\nRET"},
    {"RetcOnPredicateInLoop", "LOOP\nRETC.nz p0.x\nENDLOOP\nMOV r9, r1\nRET\nEND",
     "MOV r10.x, l(0)\nDO\nLOOP\nIF.nz p0.x\nMOV r10.x, l(0x1)\nBREAK\nENDIF\nENDLOOP\nBREAKC.nz r10.xxxx\n"
     "MOV r9, r1\nENDDO.z l(0)\nRET"},
};

class EarlyReturn : public ::testing::TestWithParam<SEarlyReturnCase>
{
};

TEST_P(EarlyReturn, Main)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare(GetParam().In));
    s->DeclareTemporaryRegisters(10);
    const CShaderInstructionList* before = s.Function(0)->GetInstructionList();
    const std::string text = s.Dump(0);
    ASSERT_EQ(s.Compiler.EarlyReturnRemoval(s.Get()), RETVAL_SUCCESS);
    if (std::string(GetParam().Out).empty())
    {
        EXPECT_EQ(s.Function(0)->GetInstructionList(), before);
        EXPECT_EQ(s.Dump(0), text);
        EXPECT_FALSE(s->GetTemporaryDeclarations()->IsDeclared(10));
    }
    else
    {
        EXPECT_EQ(s.Dump(0), Canonical(GetParam().Out));
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, EarlyReturn, ::testing::ValuesIn(kEarlyReturnCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(EarlyReturnRemoval, SubroutineKeepsItsLabelFirst)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("CALL 1\nRET\nLABEL 1\nLOOP\nRET\nENDLOOP\nMOV r1, r2\nRET\nEND"));
    ASSERT_EQ(s.Compiler.EarlyReturnRemoval(s.Get()), RETVAL_SUCCESS);
    EXPECT_EQ(s.Dump(1), Canonical("LABEL 1\nMOV r0.x, l(0)\nDO\nLOOP\nMOV r0.x, l(0x1)\nBREAK\nENDLOOP\n"
                                   "BREAKC.nz r0.xxxx\nMOV r1, r2\nENDDO.z l(0)\nRET"));
    EXPECT_EQ(s.Dump(0), Canonical("CALL 1\nRET"));
}

TEST(PassTemporaries, LowestUndeclaredAndFullSet)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Build("MOV r0, r2\nRET\nEND"));
    unsigned r = 99;
    ASSERT_EQ(ShaderPass::AddTemporary(s.Get(), r), RETVAL_SUCCESS);
    EXPECT_EQ(r, 1u);
    EXPECT_TRUE(s->GetTemporaryDeclarations()->IsDeclared(1));
    s->DeclareTemporaryRegisters(32768);
    // Every 15-bit register number is taken: 32768 would wrap to r0.
    EXPECT_EQ(ShaderPass::AddTemporary(s.Get(), r), RETVAL_FAILURE);
}

TEST(PassTemporaries, PassFailsWhenNoTemporaryIsLeft)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("LOOP\nRET\nENDLOOP\nRET\nEND"));
    const std::string before = s.Dump(0);
    s->DeclareTemporaryRegisters(32768);
    EXPECT_EQ(s.Compiler.EarlyReturnRemoval(s.Get()), RETVAL_FAILURE);
    EXPECT_EQ(s.Dump(0), before);
}

// A chain main -> 1 -> 2 -> ... -> depth.
std::string CallChain(unsigned depth)
{
    std::string text = "MOV r0, r1\nCALL 1\nRET\n";
    for (unsigned i = 1; i <= depth; ++i)
    {
        text += "LABEL " + std::to_string(i) + "\n";
        if (i < depth)
        {
            text += "CALL " + std::to_string(i + 1) + "\n";
        }
        text += "RET\n";
    }
    return text + "END";
}

TEST(CallDepthLimiter, ThirtyOneCallsAreLeftAlone)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare(CallChain(31)));
    ASSERT_EQ(s.Function(0)->m_DepthBelow, 31u);
    const CShaderInstructionList* before = s.Function(0)->GetInstructionList();
    EXPECT_EQ(s.Compiler.CallDepthLimiter(s.Get()), RETVAL_SUCCESS);
    EXPECT_EQ(s.Function(0)->GetInstructionList(), before);
    EXPECT_FALSE(s->IsCallDepthLimited());
}

TEST(CallDepthLimiter, ThirtyTwoCallsAreGuarded)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare(CallChain(32)));
    EXPECT_EQ(s.Compiler.CallDepthLimiter(s.Get()), RETVAL_SUCCESS);
    EXPECT_TRUE(s->IsCallDepthLimited());
    // The counter is r2, the lowest undeclared temporary.
    const char* guard = "IADD r2.x, r2.xxxx, l(1)\nIF_ICMP.le r2.xxxx, l(32)\nCALL %u\nENDIF\n"
                        "IADD r2.x, r2.xxxx, l(-1)\n";
    char text[256];
    std::snprintf(text, sizeof(text), guard, 1u);
    EXPECT_EQ(s.Dump(0), Canonical(std::string("MOV r2.x, l(0)\nMOV r0, r1\n") + text + "RET"));
    std::snprintf(text, sizeof(text), guard, 6u);
    EXPECT_EQ(s.Dump(5), Canonical(std::string("LABEL 5\n") + text + "RET"));
    EXPECT_EQ(s.Dump(32), Canonical("LABEL 32\nRET")); // no call: untouched
}

TEST(CallDepthLimiter, RecursionAndUnreachedFunctionsAreGuarded)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("CALL 1\nRET\nLABEL 1\nCALL 1\nRET\nLABEL 2\nCALL 1\nRET\nEND"));
    ASSERT_TRUE(s.Function(0)->m_Recursion);
    EXPECT_EQ(s.Compiler.CallDepthLimiter(s.Get()), RETVAL_SUCCESS);
    const std::string guard =
        "IADD r0.x, r0.xxxx, l(1)\nIF_ICMP.le r0.xxxx, l(32)\nCALL 1\nENDIF\nIADD r0.x, r0.xxxx, l(-1)\n";
    EXPECT_EQ(s.Dump(0), Canonical("MOV r0.x, l(0)\n" + guard + "RET"));
    EXPECT_EQ(s.Dump(1), Canonical("LABEL 1\n" + guard + "RET"));
    EXPECT_EQ(s.Dump(2), Canonical("LABEL 2\n" + guard + "RET"));
}
} // namespace

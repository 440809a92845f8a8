// Inline substitution: the always policy, the budget arithmetic, recursion, the visited set and
// size cap of the walk, and the rewrites it needs from passes that were switched off.
#include <gtest/gtest.h>

#include <string>

#include "tests/shader/support/CompilerTestSupport.h"

using namespace GHAL3D;
using shadertest::Canonical;
using shadertest::CShaderHolder;

namespace
{
// Sets the process-wide policy for one test.
class InlinePolicy : public ::testing::Test
{
protected:
    void TearDown() override { g_CompilerInlineFunctionPolicy = 1; }
};

std::string Body(const char* reg, unsigned n)
{
    std::string text;
    for (unsigned i = 0; i < n; ++i)
    {
        text += std::string("ADD ") + reg + ", " + reg + ", v0\n";
    }
    return text;
}

TEST_F(InlinePolicy, AlwaysInlinesEveryReachableCall)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("CALL 1\nMOV r5, r0\nCALL 1\nRET\n"
                          "LABEL 1\nMOV r0, v1\nCALL 2\nRET\n"
                          "LABEL 2\nMOV r1, v2\nRET\nEND"));
    EXPECT_EQ(s.Compiler.InlineSubstitution(s.Get(), 512, 4), RETVAL_SUCCESS);
    EXPECT_EQ(s.Dump(0), Canonical("MOV r0, v1\nMOV r1, v2\nMOV r5, r0\nMOV r0, v1\nMOV r1, v2"));
    EXPECT_EQ(s.Dump(1), Canonical("LABEL 1\nMOV r0, v1\nMOV r1, v2"));
    EXPECT_EQ(s.Dump(2), Canonical("LABEL 2\nMOV r1, v2\nRET"));
}

TEST_F(InlinePolicy, MainWithoutCallsKeepsItsReturn)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("MOV r0, v0\nRET\nLABEL 1\nRET\nEND"));
    EXPECT_EQ(s.Compiler.InlineSubstitution(s.Get(), 512, 4), RETVAL_SUCCESS);
    EXPECT_EQ(s.Dump(0), Canonical("MOV r0, v0\nRET"));
}

TEST_F(InlinePolicy, ReachableRecursionIsRefused)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("CALL 1\nRET\nLABEL 1\nCALL 2\nRET\nLABEL 2\nCALL 1\nRET\nEND"));
    const std::string before = s.Dump(0);
    EXPECT_EQ(s.Compiler.InlineSubstitution(s.Get(), 512, 4), RETVAL_FAILURE);
    EXPECT_EQ(s.Dump(0), before);
}

TEST_F(InlinePolicy, ConditionalCallsAndEarlyReturnsAreRewrittenFirst)
{
    // With call-condition translation and early-return removal switched off, the copies must
    // neither drop the CALLC nor turn the predicated call or the early return unconditional.
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("CALLC.nz r2.x, 1\n(p0) CALL 1\nRET\n"
                          "LABEL 1\nIF.nz r3.x\nRET\nENDIF\nMOV r0, v0\nRET\nEND"));
    EXPECT_EQ(s.Compiler.InlineSubstitution(s.Get(), 512, 4), RETVAL_SUCCESS);
    const std::string body = "DO\nIF.nz r3.x\nBREAK\nENDIF\nMOV r0, v0\nENDDO.z l(0)\n";
    EXPECT_EQ(s.Dump(0), Canonical("IF.nz r2.x\n" + body + "ENDIF\nIF.nz p0.x\n" + body + "ENDIF"));
}

TEST_F(InlinePolicy, NeverKeepsEveryCall)
{
    g_CompilerInlineFunctionPolicy = 0;
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("CALL 1\nRET\nLABEL 1\nRET\nEND"));
    const CShaderInstructionList* before = s.Function(0)->GetInstructionList();
    EXPECT_EQ(s.Compiler.InlineSubstitution(s.Get(), 512, 4), RETVAL_SUCCESS);
    EXPECT_EQ(s.Function(0)->GetInstructionList(), before);
}

// Main of `mainSize` instructions with three calls of A, A of 100 instructions (LABEL, 98, RET).
std::string BudgetShader(unsigned mainSize)
{
    return "CALL 1\nCALL 1\nCALL 1\n" + Body("r1", mainSize - 4) + "RET\n" + "LABEL 1\n" + Body("r0", 98) +
           "RET\nEND";
}

TEST_F(InlinePolicy, BudgetPlanOneSite)
{
    g_CompilerInlineFunctionPolicy = 2;
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare(BudgetShader(300)));
    kSTD::CArray<unsigned, CAllocator> sites(2);
    unsigned total = 0;
    ASSERT_EQ(s.Compiler.PlanInlineBudget(s.Get(), 512, 4, sites, total), RETVAL_SUCCESS);
    EXPECT_EQ(total, 496u); // 400 + 100 - 4; a second copy would pass 512
    EXPECT_EQ(sites.GetElement(1), 1u);
    ASSERT_EQ(s.Compiler.InlineSubstitution(s.Get(), 512, 4), RETVAL_SUCCESS);
    EXPECT_EQ(s.Function(0)->GetInstructionList()->GetInstructionCount(), 300u - 1 + 98 - 1);
    // The first call site takes the copy; the other two stay calls.
    EXPECT_EQ(s.Dump(0).find(Canonical(Body("r0", 98)) + "CALL 1\nCALL 1\n"), 0u);
}

TEST_F(InlinePolicy, BudgetPlanAllSites)
{
    g_CompilerInlineFunctionPolicy = 2;
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare(BudgetShader(200)));
    kSTD::CArray<unsigned, CAllocator> sites(2);
    unsigned total = 0;
    ASSERT_EQ(s.Compiler.PlanInlineBudget(s.Get(), 512, 4, sites, total), RETVAL_SUCCESS);
    EXPECT_EQ(total, 488u); // 300, 396, 492, and the last site moves the body: 488
    EXPECT_EQ(sites.GetElement(1), 3u);
    ASSERT_EQ(s.Compiler.InlineSubstitution(s.Get(), 512, 4), RETVAL_SUCCESS);
    EXPECT_EQ(s.Dump(0).find("CALL"), std::string::npos);
    EXPECT_EQ(s.Function(0)->GetInstructionList()->GetInstructionCount(), 3u * 98 + 196);
}

TEST_F(InlinePolicy, BudgetSingleSiteGoesWhateverItsSizeAndEqualSizesPreferTheHigherIndex)
{
    g_CompilerInlineFunctionPolicy = 2;
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("CALL 1\nCALL 2\nCALL 2\nCALL 3\nCALL 3\nRET\n"
                          "LABEL 1\n" +
                          Body("r0", 600) +
                          "RET\n"
                          "LABEL 2\nMOV r1, v0\nRET\n"
                          "LABEL 3\nMOV r2, v0\nRET\nEND"));
    kSTD::CArray<unsigned, CAllocator> sites(3);
    unsigned total = 0;
    ASSERT_EQ(s.Compiler.InlineSubstitution(s.Get(), 512, 4), RETVAL_SUCCESS);
    // Function 1 (one call site) went in unbudgeted; the total is then past the limit, so the two
    // small functions keep their calls.
    EXPECT_EQ(s.Dump(0).find("CALL 1"), std::string::npos);
    EXPECT_NE(s.Dump(0).find("CALL 2"), std::string::npos);

    // Main 7, two functions of 10 with three sites each: total 27. Function 2 is planned first
    // (27 + 10 <= 40: one copy, 33; a second would reach 43) and then function 1 no longer fits.
    CShaderHolder t;
    ASSERT_TRUE(t.Prepare("CALL 1\nCALL 1\nCALL 1\nCALL 2\nCALL 2\nCALL 2\nRET\n"
                          "LABEL 1\n" +
                          Body("r1", 8) + "RET\nLABEL 2\n" + Body("r2", 8) + "RET\nEND"));
    ASSERT_EQ(t.Compiler.PlanInlineBudget(t.Get(), 40, 4, sites, total), RETVAL_SUCCESS);
    EXPECT_EQ(sites.GetElement(2), 1u);
    EXPECT_EQ(sites.GetElement(1), 0u);
    EXPECT_EQ(total, 33u);
}

TEST_F(InlinePolicy, DiamondGraphIsWalkedOnceAndCapped)
{
    // Level i calls level i + 1 twice: 2^40 copies under the always policy. The walk visits each
    // function once and the size cap refuses the shader instead of exhausting memory.
    const unsigned levels = 40;
    std::string text = "CALL 1\nRET\n";
    for (unsigned i = 1; i <= levels; ++i)
    {
        text += "LABEL " + std::to_string(i) + "\n";
        if (i < levels)
        {
            text += "CALL " + std::to_string(i + 1) + "\nCALL " + std::to_string(i + 1) + "\n";
        }
        else
        {
            text += "MOV r0, v0\n";
        }
        text += "RET\n";
    }
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare(text + "END"));
    EXPECT_EQ(s.Compiler.InlineSubstitution(s.Get(), 512, 4), RETVAL_FAILURE);

    // A small diamond inlines fully, each shared callee rewritten once.
    CShaderHolder d;
    ASSERT_TRUE(d.Prepare("CALL 1\nCALL 2\nRET\nLABEL 1\nCALL 3\nRET\nLABEL 2\nCALL 3\nRET\n"
                          "LABEL 3\nMOV r0, v0\nRET\nEND"));
    EXPECT_EQ(d.Compiler.InlineSubstitution(d.Get(), 512, 4), RETVAL_SUCCESS);
    EXPECT_EQ(d.Dump(0), Canonical("MOV r0, v0\nMOV r0, v0"));
}

TEST_F(InlinePolicy, BudgetNeverInlinesCycleMembers)
{
    g_CompilerInlineFunctionPolicy = 2;
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("CALL 1\nRET\nLABEL 1\nCALL 2\nRET\nLABEL 2\nCALL 1\nRET\nEND"));
    EXPECT_EQ(s.Compiler.InlineSubstitution(s.Get(), 512, 4), RETVAL_SUCCESS);
    EXPECT_EQ(s.Dump(0), Canonical("CALL 1\nRET"));
}
} // namespace

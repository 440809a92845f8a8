// Functions and the call graph: cutting a stream into functions, linking calls, depth, cycles and
// call-site counts.
#include <gtest/gtest.h>

#include <string>

#include "tests/shader/support/CompilerTestSupport.h"

using namespace GHAL3D;
using shadertest::Canonical;
using shadertest::CShaderHolder;

namespace
{
TEST(FindFunctions, MainEndsAtItsTopLevelReturn)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("MOV r0, r1\n"
                          "IF.nz r0.x\nRET\nENDIF\n"
                          "LOOP\nRET\nENDLOOP\n"
                          "SWITCH r0.x\nDEFAULT\nRET\nENDSWITCH\n"
                          "(p0) RET\n" // a predicated return does not end the code
                          "RET\n"
                          "MOV r2, r3\n" // after the top-level RET: belongs to no function
                          "END"));
    ASSERT_EQ(s.FunctionCount(), 1u);
    EXPECT_TRUE(s.Function(0)->IsMain());
    EXPECT_EQ(s.Dump(0), Canonical("MOV r0, r1\nIF.nz r0.x\nRET\nENDIF\nLOOP\nRET\nENDLOOP\n"
                                   "SWITCH r0.x\nDEFAULT\nRET\nENDSWITCH\n(p0) RET\nRET"));
}

TEST(FindFunctions, LabelsOpenFunctions)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("RET\nLABEL 7\nLABEL 9\nMOV r0, r1\nRET\nEND"));
    ASSERT_EQ(s.FunctionCount(), 3u);
    EXPECT_EQ(s.Function(1)->GetLabel(), 7u);
    EXPECT_EQ(s.Function(1)->GetIndex(), 1u);
    EXPECT_EQ(s.Dump(1), Canonical("LABEL 7"));
    EXPECT_EQ(s.Dump(2), Canonical("LABEL 9\nMOV r0, r1\nRET"));
    unsigned index = 0;
    ASSERT_TRUE(s->FindFunctionIndex(9, index));
    EXPECT_EQ(index, 2u);
}

TEST(FindFunctions, StreamWithoutEndIsRefused)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Build("MOV r0, r1\nRET"));
    ASSERT_EQ(s.Compiler.PreCompile(s.Get()), RETVAL_SUCCESS);
    EXPECT_EQ(s.Compiler.FindFunctions(s.Get()), RETVAL_FAILURE);
}

const char* kCycle = "CALL 1\nRET\n"
                     "LABEL 1\nCALL 2\nRET\n"
                     "LABEL 2\nCALL 1\nRET\nEND";

TEST(CallGraph, MutualRecursion)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare(kCycle));
    CShaderFunction *main = s.Function(0), *a = s.Function(1), *b = s.Function(2);
    EXPECT_TRUE(a->m_OnCycle);
    EXPECT_TRUE(b->m_OnCycle);
    EXPECT_EQ(a->m_CycleDistance, 1u);
    EXPECT_EQ(b->m_CycleDistance, 2u);
    EXPECT_TRUE(main->m_Recursion);
    EXPECT_FALSE(main->m_OnCycle);
    EXPECT_EQ(a->m_CallSites, 2u); // from main and from B
}

TEST(CallGraph, DepthAndCallSites)
{
    // main -> A; A -> B, C; B -> C. A calls C twice.
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("CALL 1\nRET\n"
                          "LABEL 1\nCALL 2\nCALL 3\nCALL 3\nRET\n"
                          "LABEL 2\nCALL 3\nRET\n"
                          "LABEL 3\nRET\n"
                          "LABEL 4\nCALL 3\nRET\nEND")); // function 4 is never called
    CShaderFunction *main = s.Function(0), *a = s.Function(1), *c = s.Function(3), *dead = s.Function(4);
    EXPECT_EQ(main->m_DepthBelow, 3u);
    EXPECT_FALSE(main->m_Recursion);
    EXPECT_EQ(a->m_Callees.GetCount(), 2u);
    EXPECT_EQ(c->m_Callers.GetCount(), 3u); // A, B and the unreached function, each once
    EXPECT_EQ(c->m_CallSites, 3u);          // two from A, one from B; none from the unreached function
    EXPECT_FALSE(dead->m_Reached);
    EXPECT_EQ(dead->m_CallSites, 0u);
    for (unsigned i = 0; i < 4; ++i)
    {
        EXPECT_FALSE(s.Function(i)->m_OnCycle) << i;
    }
}

TEST(CallGraph, TwoCallsFromOneCallerMakeOneEdge)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("CALL 1\nCALL 1\nRET\nLABEL 1\nRET\nEND"));
    EXPECT_EQ(s.Function(0)->m_Callees.GetCount(), 1u);
    EXPECT_EQ(s.Function(1)->m_Callers.GetCount(), 1u);
    EXPECT_EQ(s.Function(1)->m_CallSites, 2u);
}

TEST(CallGraph, AnalysedFunctionReportsNoCycle)
{
    // A calls B and B calls A; D and E also reach A and B once A and B are analysed. D and E are on
    // no cycle, and their recursion flag comes from what they reach.
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("CALL 1\nCALL 3\nCALL 4\nRET\n"
                          "LABEL 1\nCALL 2\nRET\n"
                          "LABEL 2\nCALL 1\nRET\n"
                          "LABEL 3\nCALL 2\nRET\n"
                          "LABEL 4\nCALL 3\nRET\nEND"));
    CShaderFunction *d = s.Function(3), *e = s.Function(4);
    EXPECT_FALSE(d->m_OnCycle);
    EXPECT_FALSE(e->m_OnCycle);
    EXPECT_EQ(d->m_CycleDistance, 0u);
    EXPECT_TRUE(d->m_Recursion);
    EXPECT_TRUE(e->m_Recursion);
    EXPECT_FALSE(s.Function(0)->m_OnCycle);
}

TEST(CallGraph, CallToUnknownLabelIsRefused)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Build("CALL 5\nRET\nEND"));
    ASSERT_EQ(s.Compiler.PreCompile(s.Get()), RETVAL_SUCCESS);
    ASSERT_EQ(s.Compiler.FindFunctions(s.Get()), RETVAL_SUCCESS);
    EXPECT_EQ(s.Compiler.BuildCallGraph(s.Get()), RETVAL_FAILURE);
}

TEST(CallGraph, VeryDeepChainDoesNotUseTheThreadStack)
{
    // 20000 nested calls: the analysis walks its own stack.
    const unsigned n = 20000;
    std::string listing = "CALL 1\nRET\n";
    for (unsigned i = 1; i <= n; ++i)
    {
        listing += "LABEL " + std::to_string(i) + "\n";
        if (i < n)
        {
            listing += "CALL " + std::to_string(i + 1) + "\n";
        }
        listing += "RET\n";
    }
    listing += "END";
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare(listing));
    EXPECT_EQ(s.Function(0)->m_DepthBelow, n);
    EXPECT_EQ(s.Function(1)->m_DepthBelow, n - 1);
    EXPECT_FALSE(s.Function(0)->m_Recursion);
}

TEST(CallGraph, TrackConditionNesting)
{
    unsigned loop = 0, cond = 0, sw = 0;
    const SHADER_OPCODE opens[] = {SHADER_OPCODE_IF_CMP, SHADER_OPCODE_IF, SHADER_OPCODE_LOOP,
                                   SHADER_OPCODE_FOR, SHADER_OPCODE_SWITCH};
    for (SHADER_OPCODE op : opens)
    {
        EXPECT_EQ(CShaderCompiler::TrackConditionNesting(op, loop, cond, sw), RETVAL_SUCCESS);
    }
    EXPECT_EQ(loop, 2u);
    EXPECT_EQ(cond, 3u);
    EXPECT_EQ(sw, 1u);
    CShaderCompiler::TrackConditionNesting(SHADER_OPCODE_ENDSWITCH, loop, cond, sw);
    CShaderCompiler::TrackConditionNesting(SHADER_OPCODE_ENDDO, loop, cond, sw);
    CShaderCompiler::TrackConditionNesting(SHADER_OPCODE_MOV, loop, cond, sw);
    EXPECT_EQ(loop, 1u);
    EXPECT_EQ(cond, 2u);
    EXPECT_EQ(sw, 0u);
}
} // namespace

// The compiler drivers: which passes the generation 4 and generation 6 chains run, in which order,
// and how they stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GHAL3D/shader/ShaderCompiler.h"
#include "tests/shader/support/CompilerTestSupport.h"

using namespace GHAL3D;
using shadertest::CShaderHolder;

namespace
{
using Log = std::vector<std::string>;

// Records every step the driver takes, then runs it; one named step may be made to fail.
template <class Base>
class CRecordingCompiler : public Base
{
public:
    Log Steps;
    std::string FailStep;
    bool SimplifierSeen = false;

    // Recorded on entry, so steps that a pass runs inside itself follow the pass's own name.
    template <class F>
    RETVAL Step(const char* name, F run)
    {
        Steps.push_back(name);
        const RETVAL r = run();
        return FailStep == name ? RETVAL_FAILURE : r;
    }
    RETVAL PreCompile(CShader* s) override
    {
        return Step("PreCompile", [&] { return Base::PreCompile(s); });
    }
    RETVAL PostCompile(CShader* s) override
    {
        return Step("PostCompile", [&] { return Base::PostCompile(s); });
    }
    RETVAL FindFunctions(CShader* s) override
    {
        return Step("FindFunctions", [&] { return Base::FindFunctions(s); });
    }
    RETVAL BuildCallGraph(CShader* s) override
    {
        return Step("BuildCallGraph", [&] { return Base::BuildCallGraph(s); });
    }
    RETVAL CallCndTranslation(CShader* s) override
    {
        return Step("CallCnd", [&] { return Base::CallCndTranslation(s); });
    }
    RETVAL LoopUnrolling(CShader* s, unsigned n) override
    {
        return Step("LoopUnrolling", [&] { return Base::LoopUnrolling(s, n); });
    }
    RETVAL PatternMatch(CShader* s) const override
    {
        const_cast<CRecordingCompiler*>(this)->Steps.push_back("PatternMatch");
        return Base::PatternMatch(s);
    }
    RETVAL IndirectTemporaryRemoval(CShader* s) override
    {
        return Step("IndirectTemporaries", [&] { return Base::IndirectTemporaryRemoval(s); });
    }
    RETVAL ConditionalExpressionSimplification(CShader* s, CShaderConditionalExpressionSimplifier* c) override
    {
        SimplifierSeen = SimplifierSeen || c != nullptr;
        return Step("Simplify", [&] { return Base::ConditionalExpressionSimplification(s, c); });
    }
    RETVAL TrivialSwitchRemoval(CShader* s) override
    {
        return Step("TrivialSwitch", [&] { return Base::TrivialSwitchRemoval(s); });
    }
    RETVAL SwitchTranslation(CShader* s) override
    {
        return Step("SwitchTranslation", [&] { return Base::SwitchTranslation(s); });
    }
    RETVAL EarlyReturnRemoval(CShader* s) override
    {
        return Step("EarlyReturn", [&] { return Base::EarlyReturnRemoval(s); });
    }
    RETVAL CallDepthLimiter(CShader* s) override
    {
        return Step("CallDepth", [&] { return Base::CallDepthLimiter(s); });
    }
    RETVAL InlineSubstitution(CShader* s, unsigned a, unsigned b) override
    {
        EXPECT_EQ(a, 512u);
        EXPECT_EQ(b, 4u);
        return Step("Inline", [&] { return Base::InlineSubstitution(s, a, b); });
    }
};

class CRecordingGen4 : public CRecordingCompiler<CGen4ShaderCompiler>
{
};

class CRecordingGen6 : public CRecordingCompiler<CGen6ShaderCompiler>
{
public:
    RETVAL RemoveIfcCallTailChains(CShader* s) override
    {
        return Step("RemoveIfcCallTailChains",
                    [&] { return CGen6ShaderCompiler::RemoveIfcCallTailChains(s); });
    }
    RETVAL OptimizeInterfaceCalls(CShader* s) override
    {
        return Step("OptimizeInterfaceCalls", [&] { return CGen6ShaderCompiler::OptimizeInterfaceCalls(s); });
    }
};

const char* kSimple = "MOV o0, v0\nRET\nEND";

SShaderCompilerControls Controls(uint8_t passes, uint8_t inlining)
{
    SShaderCompilerControls c = g_cInitShaderCompilerControls;
    c.PassFlags = passes;
    c.InlineFlags = inlining;
    return c;
}

TEST(CompilerDriver, DefaultControls)
{
    EXPECT_EQ(g_cInitShaderCompilerControls.PassFlags, 0xFF);
    EXPECT_EQ(g_cInitShaderCompilerControls.InlineFlags, 0x03);
    EXPECT_EQ(g_cInitShaderCompilerControls.LoopUnrollingLimit, 200u);
    EXPECT_EQ(g_cInitShaderCompilerControls.FurtherLimit, 16u);
    EXPECT_EQ(g_CompilerInlineFunctionPolicy, 1u);
}

TEST(CompilerDriver, Gen4WithNoControlsRunsTheFixedSteps)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Build(kSimple));
    CRecordingGen4 c;
    EXPECT_EQ(c.Compile(s.Get(), Controls(0, 0)), RETVAL_SUCCESS);
    EXPECT_EQ(c.Steps, (Log{"PreCompile", "FindFunctions", "BuildCallGraph", "CallDepth", "BuildCallGraph",
                            "PostCompile"}));
    EXPECT_TRUE(s->IsCompiled());
}

TEST(CompilerDriver, Gen4FullChainOrder)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Build(kSimple));
    CRecordingGen4 c;
    EXPECT_EQ(c.Compile(s.Get(), g_cInitShaderCompilerControls), RETVAL_SUCCESS);
    // Pattern matching (bit 3) is not part of the generation 4 chain.
    EXPECT_EQ(c.Steps,
              (Log{"PreCompile", "FindFunctions", "BuildCallGraph", "CallCnd", "LoopUnrolling",
                   "IndirectTemporaries", "Simplify", "TrivialSwitch", "Simplify", "SwitchTranslation",
                   "EarlyReturn", "CallDepth", "Inline", "BuildCallGraph", "BuildCallGraph", "PostCompile"}));
    EXPECT_TRUE(c.SimplifierSeen);
}

TEST(CompilerDriver, Gen6WithNoControlsStillTranslatesCallsReturnsAndInlines)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Build(kSimple));
    CRecordingGen6 c;
    EXPECT_EQ(c.Compile(s.Get(), Controls(0, 0)), RETVAL_SUCCESS);
    EXPECT_EQ(c.Steps, (Log{"PreCompile", "FindFunctions", "BuildCallGraph", "CallCnd", "EarlyReturn",
                            "CallDepth", "Inline", "BuildCallGraph", "BuildCallGraph", "PostCompile"}));
}

TEST(CompilerDriver, Gen6FullChainOrder)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Build(kSimple));
    CRecordingGen6 c;
    EXPECT_EQ(c.Compile(s.Get(), g_cInitShaderCompilerControls), RETVAL_SUCCESS);
    EXPECT_EQ(c.Steps, (Log{"PreCompile", "FindFunctions", "BuildCallGraph", "CallCnd", "LoopUnrolling",
                            "PatternMatch", "IndirectTemporaries", "Simplify", "TrivialSwitch", "Simplify",
                            "EarlyReturn", "SwitchTranslation", "CallDepth", "Inline", "BuildCallGraph",
                            "BuildCallGraph", "PostCompile"}));
}

TEST(CompilerDriver, Gen6DeclaredInterfaceFailsAfterCallDepthLimiting)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Build(kSimple));
    ASSERT_EQ(s->DeclareInterface(0, 1, 1, 0, nullptr), RETVAL_SUCCESS);
    CRecordingGen6 c;
    EXPECT_EQ(c.Compile(s.Get(), Controls(0, 0)), RETVAL_FAILURE);
    EXPECT_EQ(c.Steps, (Log{"PreCompile", "FindFunctions", "BuildCallGraph", "CallCnd", "EarlyReturn",
                            "CallDepth", "RemoveIfcCallTailChains"}));
    EXPECT_FALSE(s->IsCompiled());
}

TEST(CompilerDriver, CompiledOrEmptyShaderIsReturnedUntouched)
{
    CShaderHolder empty;
    ASSERT_TRUE(empty.Build(""));
    CRecordingGen4 c4;
    EXPECT_EQ(c4.Compile(empty.Get(), g_cInitShaderCompilerControls), RETVAL_SUCCESS);
    EXPECT_TRUE(c4.Steps.empty());
    EXPECT_FALSE(empty->IsCompiled());

    CShaderHolder s;
    ASSERT_TRUE(s.Build(kSimple));
    CRecordingGen6 c6;
    ASSERT_EQ(c6.Compile(s.Get(), g_cInitShaderCompilerControls), RETVAL_SUCCESS);
    const std::string before = s.Dump(0);
    c6.Steps.clear();
    EXPECT_EQ(c6.Compile(s.Get(), g_cInitShaderCompilerControls), RETVAL_SUCCESS);
    EXPECT_TRUE(c6.Steps.empty());
    EXPECT_EQ(s.Dump(0), before);
}

TEST(CompilerDriver, FailingStepStopsTheChainAndIsReturned)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Build(kSimple));
    CRecordingGen4 c;
    c.FailStep = "LoopUnrolling";
    EXPECT_EQ(c.Compile(s.Get(), g_cInitShaderCompilerControls), RETVAL_FAILURE);
    EXPECT_EQ(c.Steps, (Log{"PreCompile", "FindFunctions", "BuildCallGraph", "CallCnd", "LoopUnrolling"}));
    EXPECT_FALSE(c.SimplifierSeen);
    EXPECT_FALSE(s->IsCompiled());
}

TEST(CompilerDriver, CreateAndDelete)
{
    CGen4ShaderCompiler* g4 = nullptr;
    CGen6ShaderCompiler* g6 = nullptr;
    ASSERT_EQ(CGen4ShaderCompiler::Create(g4), RETVAL_SUCCESS);
    ASSERT_EQ(CGen6ShaderCompiler::Create(g6), RETVAL_SUCCESS);
    EXPECT_EQ(g4->GetRefCount(), 1u);
    EXPECT_EQ(g6->AlignMaxConstantRegisters(nullptr), 32u);
    EXPECT_EQ(g6->SwitchTranslation(nullptr), RETVAL_SUCCESS);
    CGen4ShaderCompiler::Delete(g4);
    CGen6ShaderCompiler::Delete(g6);
    EXPECT_EQ(g4, nullptr);
    EXPECT_EQ(g6, nullptr);
}

TEST(CompilerDriver, DefaultChainCompilesACallingShader)
{
    const char* listing = "CALL 1\nMOV o0, r0\nRET\nLABEL 1\nMOV r0, v0\nRET\nEND";
    for (int gen = 4; gen <= 6; gen += 2)
    {
        CShaderHolder s;
        ASSERT_TRUE(s.Build(listing));
        CGen4ShaderCompiler* g4 = nullptr;
        CGen6ShaderCompiler* g6 = nullptr;
        RETVAL r;
        if (gen == 4)
        {
            ASSERT_EQ(CGen4ShaderCompiler::Create(g4), RETVAL_SUCCESS);
            r = g4->Compile(s.Get(), g_cInitShaderCompilerControls);
        }
        else
        {
            ASSERT_EQ(CGen6ShaderCompiler::Create(g6), RETVAL_SUCCESS);
            r = g6->Compile(s.Get(), g_cInitShaderCompilerControls);
        }
        EXPECT_EQ(r, RETVAL_SUCCESS) << gen;
        // Main keeps its RET only when nothing was inlined into it: here the call was.
        EXPECT_EQ(s.Dump(0), shadertest::Canonical("MOV r0, v0\nMOV o0, r0")) << gen;
        CGen4ShaderCompiler::Delete(g4);
        CGen6ShaderCompiler::Delete(g6);
    }
}
} // namespace

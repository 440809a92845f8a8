// Trivial-loop removal and sample-instruction removal.
#include <gtest/gtest.h>

#include <string>

#include "tests/shader/support/CompilerTestSupport.h"

using namespace GHAL3D;
using shadertest::Canonical;
using shadertest::CShaderHolder;

namespace
{
// In and Out hold only the part around the loop and end in a newline, because the test appends the
// RET, and for In the END, itself.
struct SLoopCase
{
    const char* Name;
    const char* In;
    const char* Out; // null: unchanged
};

// The case's name in test listings (not its bytes, which hold addresses).
void PrintTo(const SLoopCase& c, std::ostream* os)
{
    *os << c.Name;
}

// In these rows a loop goes only if control is certain to reach an unconditional BREAK of that
// loop before anything can leave or repeat it. The instructions ahead of that BREAK then replace
// the whole loop. A BREAK inside a SWITCH ends the SWITCH and does not count, and an inner loop is
// judged apart from its outer one.
const SLoopCase kLoopCases[] = {
    {"BodyUpToTheBreak", "LOOP\nMOV r1, r2\nBREAK\nMOV r3, r2\nENDLOOP\n", "MOV r1, r2\n"},
    {"ConditionalBreakFirst", "LOOP\nIF.nz r0.x\nBREAK\nENDIF\nMOV r1, r2\nBREAK\nENDLOOP\n", nullptr},
    {"BreakcFirst", "LOOP\nMOV r1, r2\nBREAKC.nz r0.x\nMOV r3, r2\nBREAK\nENDLOOP\n", nullptr},
    {"ContinueFirst", "LOOP\nSWITCH r0.x\nDEFAULT\nCONTINUE\nENDSWITCH\nBREAK\nENDLOOP\n", nullptr},
    {"PredicatedBreakIsConditional", "LOOP\nMOV r1, r2\n(p0) BREAK\nMOV r3, r2\nBREAK\nENDLOOP\n", nullptr},
    {"BreakInASwitchIsNotTheLoops",
     "LOOP\nSWITCH r0.x\nDEFAULT\nBREAK\nENDSWITCH\nMOV r1, r2\nBREAK\nENDLOOP\n",
     "SWITCH r0.x\nDEFAULT\nBREAK\nENDSWITCH\nMOV r1, r2\n"},
    {"InnerTrivialOuterNot", "LOOP\nLOOP\nMOV r1, r2\nBREAK\nENDLOOP\nBREAKC.nz r0.x\nENDLOOP\n",
     "LOOP\nMOV r1, r2\nBREAKC.nz r0.x\nENDLOOP\n"},
    {"OuterTrivialInnerNot", "LOOP\nLOOP\nBREAKC.nz r0.x\nMOV r1, r2\nENDLOOP\nBREAK\nENDLOOP\n",
     "LOOP\nBREAKC.nz r0.x\nMOV r1, r2\nENDLOOP\n"},
    // Code after the BREAK is never reached, a loop there included.
    {"UnreachedLoopGoesWhole",
     "LOOP\nMOV r1, r2\nBREAK\nLOOP\nMOV r3, r2\nBREAKC.nz r0.x\nENDLOOP\nENDLOOP\n", "MOV r1, r2\n"},
};

class TrivialLoopRemoval : public ::testing::TestWithParam<SLoopCase>
{
};

TEST_P(TrivialLoopRemoval, Rewrite)
{
    const SLoopCase& c = GetParam();
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare(std::string(c.In) + "RET\nEND"));
    // The list's address is taken before the pass, so the test can tell a list left alone from one
    // rebuilt with equal text.
    const CShaderInstructionList* before = s.Function(0)->GetInstructionList();
    EXPECT_EQ(s.Compiler.TrivialLoopRemoval(s.Get()), RETVAL_SUCCESS);
    EXPECT_EQ(s.Dump(0), Canonical(std::string(c.Out ? c.Out : c.In) + "RET"));
    if (c.Out == nullptr)
    {
        EXPECT_EQ(s.Function(0)->GetInstructionList(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, TrivialLoopRemoval, ::testing::ValuesIn(kLoopCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(TrivialLoopRemoval, FunctionWithoutLoopsKeepsItsList)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("MOV r0, r1\nRET\nEND"));
    const CShaderInstructionList* before = s.Function(0)->GetInstructionList();
    EXPECT_EQ(s.Compiler.TrivialLoopRemoval(s.Get()), RETVAL_SUCCESS);
    EXPECT_EQ(s.Function(0)->GetInstructionList(), before);
}

// Build assembles and declares t0 and s0 but does not call Finish. The tests therefore run the
// pass on the shader's own instruction list, not on the list of a function.
struct SSampleShader
{
    CShaderHolder s;
    bool Build(const std::string& listing)
    {
        if (!s.Build(listing))
        {
            return false;
        }
        s->DeclareResource(0, SHADER_RESOURCE_2D, SHADER_RESOURCE_RETURN_TYPE(0));
        s->DeclareSampler(0);
        return true;
    }
};

// Only the operation and its sources change; destination, write mask and predicate stay, as in
// r0.xy. LD and RESINFO also use t0 but do not sample, so they pass through untouched.
TEST(SampleInstructionRemoval, SamplesBecomeMovesOfOneHalf)
{
    SSampleShader t;
    ASSERT_TRUE(t.Build("SAMPLE r0.xy, v0, t0, s0\n(p0) SAMPLE_C r1, v0, t0, s0, v1.x\nLD r2, v0, t0\n"
                        "RESINFO r3, l(0), t0\nRET\nEND"));
    EXPECT_EQ(t.s.Compiler.SampleInstructionRemoval(t.s.Get()), RETVAL_SUCCESS);
    // The predicated sample keeps its predicate: it writes only where the sample would have.
    EXPECT_EQ(
        shadertest::DumpShader(*t.s.Get()),
        Canonical("MOV r0.xy, l(0.5)\n(p0) MOV r1, l(0.5)\nLD r2, v0, t0\nRESINFO r3, l(0), t0\nRET\nEND"));
    // Finish runs after the pass here, which checks that the rewritten list is still accepted by
    // the later steps.
    EXPECT_TRUE(t.s.Finish());
}

TEST(SampleInstructionRemoval, ShaderWithoutSamplesKeepsItsList)
{
    SSampleShader t;
    ASSERT_TRUE(t.Build("LD r2, v0, t0\nRET\nEND"));
    const CShaderInstructionList* before = t.s->GetInstructionList();
    EXPECT_EQ(t.s.Compiler.SampleInstructionRemoval(t.s.Get()), RETVAL_SUCCESS);
    // With nothing to replace, the pass must keep the very same list object.
    EXPECT_EQ(t.s->GetInstructionList(), before);
}
} // namespace

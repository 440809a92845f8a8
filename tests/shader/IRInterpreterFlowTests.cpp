// The test IR interpreter's loops, switches and stream operations on hand-written listings whose
// results are worked out by hand: counted loops lane by lane, breaks and continues, WHILE's test,
// fall-through and DEFAULT in switches, EMIT and CUT in order, and the faults of malformed or
// endless flow.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "GHAL3D/shader/ShaderObject.h"
#include "tests/shader/support/CompilerTestSupport.h"
#include "tests/shader/support/IRInterpreter.h"

using namespace GHAL3D;
using shadertest::CIRInterpreter;
using shadertest::CShaderHolder;
using shadertest::SIRVec4;

namespace
{

TEST(IRInterpreterFlow, ForRunsWhileTheCounterIsBelowTheLimitInEachLane)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Build("MOV r1, l(0)\nFOR r0, l(0), v0, l(1)\nIADD r1, r1, l(1)\nENDFOR"));
    CIRInterpreter run(*s.Get(), 4);
    const uint32_t limit[4] = {3, 0, 1, 0xFFFFFFFEu}; // the last is -2: no iteration
    const uint32_t runs[4] = {3, 0, 1, 0}, counter[4] = {3, 0, 1, 0};
    for (unsigned l = 0; l < 4; ++l)
        run.SetInput(0, l, SIRVec4::Ints(limit[l], 0, 0, 0));
    ASSERT_TRUE(run.Run());
    for (unsigned l = 0; l < 4; ++l)
    {
        EXPECT_EQ(run.Temporary(1, l).w[0], runs[l]) << "lane " << l;
        EXPECT_EQ(run.Temporary(0, l).w[2], counter[l]) << "lane " << l;
    }
}

TEST(IRInterpreterFlow, ForAddsItsStepAtTheEnd)
{
    // 1, 4, 7: three iterations; the counter ends at 10.
    CShaderHolder s;
    ASSERT_TRUE(s.Build("MOV r1, l(0)\nFOR r0, l(1), l(8), l(3)\nIADD r1, r1, r0.xxxx\nENDFOR"));
    CIRInterpreter run(*s.Get());
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Temporary(1).w[0], 12u);
    EXPECT_EQ(run.Temporary(0).w[0], 10u);
}

TEST(IRInterpreterFlow, BreakAndContinueLeaveOnlyTheirLanes)
{
    // r1 counts iterations; r2 adds 10 except where r1 is 2 (continue); the loop breaks once r1
    // reaches v0.x.
    CShaderHolder s;
    ASSERT_TRUE(s.Build("MOV r1, l(0)\nMOV r2, l(0)\nLOOP\nIADD r1, r1, l(1)\nIF_ICMP.eq r1, l(2)\nCONTINUE\nENDIF\n"
                        "IADD r2, r2, l(10)\nIF_ICMP.ge r1, v0\nBREAK\nENDIF\nENDLOOP\nMOV o0, r2"));
    CIRInterpreter run(*s.Get(), 4);
    const uint32_t bound[4] = {4, 1, 2, 3}, sum[4] = {30, 10, 20, 20}, count[4] = {4, 1, 3, 3};
    for (unsigned l = 0; l < 4; ++l)
        run.SetInput(0, l, SIRVec4::Ints(bound[l], 0, 0, 0));
    ASSERT_TRUE(run.Run());
    for (unsigned l = 0; l < 4; ++l)
    {
        EXPECT_EQ(run.Output(0, l).w[0], sum[l]) << "lane " << l;
        EXPECT_EQ(run.Temporary(1, l).w[0], count[l]) << "lane " << l;
    }
}

TEST(IRInterpreterFlow, ConditionalBreakAndPredicatedBreak)
{
    // BREAKC.nz leaves the outer loop once r0.y is set (third pass); the predicated BREAK leaves the
    // inner one once r0.z reaches 2: passes end at z = 2, 3 and 4.
    CShaderHolder s;
    ASSERT_TRUE(s.Build("MOV r0, l(0)\nLOOP\nIADD r0.x, r0.x, l(1)\nIF_ICMP.eq r0.x, l(3)\nMOV r0.y, l(1)\nENDIF\n"
                        "LOOP\nIADD r0.z, r0.z, l(1)\nISETP.ge p0, r0.zzzz, l(2)\n(p0) BREAK\nENDLOOP\n"
                        "BREAKC.nz r0.y\nENDLOOP"));
    CIRInterpreter run(*s.Get());
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Temporary(0).w[0], 3u);
    EXPECT_EQ(run.Temporary(0).w[2], 4u);
}

TEST(IRInterpreterFlow, WhileTestsAtTheTopAndAgainAtTheEnd)
{
    struct Case
    {
        const char* test;
        uint32_t start, runs;
    };
    // .nz runs while r0.x is not zero: 3 runs from 3, none from 0; .z runs while it is zero.
    const Case cases[] = {{"nz", 3, 3}, {"nz", 0, 0}, {"z", 0, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.test) + " from " + std::to_string(c.start));
        CShaderHolder s;
        const std::string step = std::string(c.test) == "z" ? "l(1)" : "l(-1)";
        ASSERT_TRUE(s.Build("MOV r0, v0\nMOV r1, l(0)\nWHILE." + std::string(c.test) + " r0.xxxx\nIADD r0, r0, " + step +
                            "\nIADD r1, r1, l(1)\nENDWHILE"));
        CIRInterpreter run(*s.Get());
        run.SetInput(0, SIRVec4::Ints(c.start, 0, 0, 0));
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(run.Temporary(1).w[0], c.runs);
    }
}

TEST(IRInterpreterFlow, SwitchFallsThroughAndDefaultTakesTheUnmatched)
{
    // CASE 2 falls into DEFAULT (+5); CASE 3 behind the DEFAULT keeps its lanes out of it.
    CShaderHolder s;
    ASSERT_TRUE(s.Build("MOV r0, l(0)\nSWITCH v0\nCASE l(1)\nMOV r0, l(0xA)\nBREAK\nCASE l(2)\nMOV r0, l(0x14)\n"
                        "DEFAULT\nIADD r0, r0, l(5)\nBREAK\nCASE l(3)\nMOV r0, l(0x1E)\nBREAK\nENDSWITCH\nMOV o0, r0"));
    CIRInterpreter run(*s.Get(), 4);
    const uint32_t selector[4] = {1, 2, 3, 7}, result[4] = {10, 25, 30, 5};
    for (unsigned l = 0; l < 4; ++l)
        run.SetInput(0, l, SIRVec4::Ints(selector[l], 0, 0, 0));
    ASSERT_TRUE(run.Run());
    for (unsigned l = 0; l < 4; ++l)
        EXPECT_EQ(run.Output(0, l).w[0], result[l]) << "lane " << l;
}

TEST(IRInterpreterFlow, EmitAndCutAreRecordedInOrder)
{
    CGeometryShader* g = nullptr;
    ASSERT_EQ(CGeometryShader::Create(SHADER_VERSION_1, g), RETVAL_SUCCESS);
    g->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    ASSERT_EQ(shadertest::AssembleInto(*g, "MOV o0.x, l(1.0)\nEMIT\nMOV o0.x, l(2.0)\nEMIT\nCUT"), RETVAL_SUCCESS);
    CIRInterpreter run(*g);
    ASSERT_TRUE(run.Run());
    const auto& events = run.StreamEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_FALSE(events[0].cut);
    EXPECT_FLOAT_EQ(events[0].outputs.at(0).F(0), 1.0f);
    EXPECT_EQ(events[0].written.at(0), 1u);
    EXPECT_FALSE(events[1].cut);
    EXPECT_FLOAT_EQ(events[1].outputs.at(0).F(0), 2.0f);
    EXPECT_TRUE(events[2].cut);
    ShaderObjectDelete(g);
}

TEST(IRInterpreterFlow, MalformedOrEndlessFlowFails)
{
    struct Case
    {
        const char* listing;
        const char* message;
    };
    const Case cases[] = {
        {"MOV r0, l(0)\nLOOP\nIADD r0, r0, l(1)\nENDLOOP", "does not end"},
        {"MOV r0, l(0)\nFOR r1, l(0), l(1), l(0)\nENDFOR", "does not end"}, // a step of 0
        {"BREAK", "BREAK outside a loop or switch"},
        {"SWITCH l(0)\nCONTINUE\nENDSWITCH", "CONTINUE outside a loop"},
        {"ENDFOR", "a loop end without its opening"},
        {"LOOP\nENDFOR", "a loop end without its opening"},
        {"LOOP\nBREAK", "left open at the end of main"},
        {"MOV r0, l(0)\nSWITCH r0\nCASE r0\nENDSWITCH", "a CASE without an immediate value"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.listing);
        CShaderHolder s;
        ASSERT_TRUE(s.Build(c.listing));
        CIRInterpreter run(*s.Get());
        run.SetLoopLimit(50);
        bool ok = true;
        EXPECT_NONFATAL_FAILURE(ok = run.Run(), c.message);
        EXPECT_FALSE(ok);
    }
}

} // namespace

// The test IR interpreter on hand-written listings with known results: modifiers and swizzles,
// the compare-and-move family, predication, flow control over a quad, calls, the two-result
// integer opcodes, indexing, saturation and the faults it must report.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/shader/support/CompilerTestSupport.h"
#include "tests/shader/support/IRInterpreter.h"

using namespace GHAL3D;
using shadertest::CIRInterpreter;
using shadertest::CShaderHolder;
using shadertest::SIRVec4;

namespace
{

// Assembles small shaders, feeds them inputs and compares temporaries, outputs, predicates and
// discard state with results worked out by hand. A test builds the shader, adds extra declarations
// where the listing needs them, creates the interpreter with one lane or a quad of four, sets the
// inputs and calls Run before reading anything back. Accessors that take two numbers expect the
// register first and the lane second. Integer and mask results are compared as raw words, float
// results with a tolerance. The fault table turns this round: Run must record one failure with the
// given text and return false.
void ExpectFloats(const SIRVec4& v, float x, float y, float z, float w)
{
    EXPECT_FLOAT_EQ(v.F(0), x);
    EXPECT_FLOAT_EQ(v.F(1), y);
    EXPECT_FLOAT_EQ(v.F(2), z);
    EXPECT_FLOAT_EQ(v.F(3), w);
}

TEST(IRInterpreter, AbsoluteValueComesBeforeNegationAndTheSwizzleFirst)
{
    CShaderHolder s;
    // Reversing v0 gives (-4, 3, -2, 1), the absolute value (4, 3, 2, 1), and the negation (-4,
    // -3, -2, -1). Negating before taking the absolute value would leave r0 positive.
    ASSERT_TRUE(s.Build("MOV r0, -|v0.wzyx|\nMOV r1, |v0.xxyy|\nMOV o0, -r0"));
    CIRInterpreter run(*s.Get());
    run.SetInput(0, SIRVec4::Floats(1.0f, -2.0f, 3.0f, -4.0f));
    ASSERT_TRUE(run.Run());
    ExpectFloats(run.Temporary(0), -4.0f, -3.0f, -2.0f, -1.0f);
    ExpectFloats(run.Temporary(1), 1.0f, 1.0f, 2.0f, 2.0f);
    ExpectFloats(run.Output(0), 4.0f, 3.0f, 2.0f, 1.0f);
}

TEST(IRInterpreter, IntegerOpcodesNegateInTwosComplement)
{
    CShaderHolder s;
    // Adding 0 exposes the bare negation: 5 becomes 0xFFFFFFFB, and 0 stays 0, where flipping a
    // float sign bit would give 0x80000005 and 0x80000000. For the absolute value, -5 becomes 5
    // and the added 1 makes 6.
    ASSERT_TRUE(s.Build("IADD r0, -v0, l(0)\nIADD r1, |v0|, l(1)"));
    CIRInterpreter run(*s.Get());
    run.SetInput(0, SIRVec4::Ints(5, 0xFFFFFFFBu, 0, 0x80000000u));
    ASSERT_TRUE(run.Run());
    const SIRVec4 n = run.Temporary(0), a = run.Temporary(1);
    EXPECT_EQ(n.w[0], 0xFFFFFFFBu);
    EXPECT_EQ(n.w[1], 5u);
    EXPECT_EQ(n.w[2], 0u);
    EXPECT_EQ(a.w[1], 6u);
}

TEST(IRInterpreter, CompareAndMoveSelectsSourceTwoWhereTheComparisonHolds)
{
    struct Case
    {
        const char* listing;
        SIRVec4 a, b;
        uint32_t expected[4];
    };
    // The float row expects the bits of 1.0 (0x3F800000) where v0 is less than v1 and of 2.0
    // (0x40000000) elsewhere; -0.0 is not less than 0.0, so its component takes 2.0. The unsigned
    // row compares against 1 because no unsigned value is below 0.
    const Case cases[] = {
        {"MOVC.lt r0, v0, v1, l(1, 1, 1, 1), l(2, 2, 2, 2)", SIRVec4::Floats(-1.0f, 0.0f, 1.0f, -0.0f),
         SIRVec4::Floats(0.0f, 0.0f, 0.0f, 0.0f), {0x3F800000u, 0x40000000u, 0x40000000u, 0x40000000u}},
        // Signed: 0xFFFFFFFF is -1, less than 0.
        {"IMOVC.lt r0, v0, v1, l(1), l(2)", SIRVec4::Ints(0xFFFFFFFFu, 0, 1, 0x80000000u), SIRVec4::Ints(0, 0, 0, 0),
         {1, 2, 2, 1}},
        // Unsigned: the same words are large.
        {"UMOVC.lt r0, v0, v1, l(1), l(2)", SIRVec4::Ints(0xFFFFFFFFu, 0, 1, 0x80000000u), SIRVec4::Ints(1, 1, 1, 1),
         {2, 1, 2, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.listing);
        CShaderHolder s;
        ASSERT_TRUE(s.Build(c.listing));
        CIRInterpreter run(*s.Get());
        run.SetInput(0, c.a);
        run.SetInput(1, c.b);
        ASSERT_TRUE(run.Run());
        const SIRVec4 r = run.Temporary(0);
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_EQ(r.w[k], c.expected[k]) << "component " << k;
    }
}

TEST(IRInterpreter, PredicatedWritesFollowThePredicateItsSwizzleAndItsInversion)
{
    CShaderHolder s;
    // The comparison sets p0 to true, false, false, true. The plain moves first fill r0 and r1
    // with 5, which is what remains in components the predicate turns off. For r1 the reversed
    // predicate is inverted to false, true, true, false, so only y and z become 9.
    ASSERT_TRUE(s.Build("SETP.gt p0, v0, l(0.0)\nMOV r0, v1\n(p0) MOV r0, l(9.0)\nMOV r1, v1\n(!p0.wzyx) MOV r1, l(9.0)"));
    CIRInterpreter run(*s.Get());
    run.SetInput(0, SIRVec4::Floats(1.0f, -1.0f, 0.0f, 2.0f));
    run.SetInput(1, SIRVec4::Floats(5.0f, 5.0f, 5.0f, 5.0f));
    ASSERT_TRUE(run.Run());
    ExpectFloats(run.Temporary(0), 9.0f, 5.0f, 5.0f, 9.0f);
    // Inverted and reversed: the components whose mirror component is false.
    ExpectFloats(run.Temporary(1), 5.0f, 9.0f, 9.0f, 5.0f);
    // A true predicate component is stored as all ones, a false one as 0.
    EXPECT_EQ(run.Predicate().w[0], 0xFFFFFFFFu);
    EXPECT_EQ(run.Predicate().w[1], 0u);
}

TEST(IRInterpreter, IfElseTakesEachLaneOfAQuadItsOwnWay)
{
    CShaderHolder s;
    // The two conditions split the quad in opposite ways: lanes 0 and 2 take the first IF, lanes 1
    // and 3 the second. A lane mask not restored at the first ENDIF would therefore leave some
    // lanes without their o1. Lane 2 also pins down that 0.0 passes .ge.
    ASSERT_TRUE(s.Build("IF_CMP.ge v0, l(0.0)\nMOV o0, l(1.0)\nELSE\nMOV o0, l(2.0)\nENDIF\n"
                        "IF.nz v1\nMOV o1, l(3.0)\nELSE\nMOV o1, l(4.0)\nENDIF"));
    CIRInterpreter run(*s.Get(), 4);
    const float x[4] = {1.0f, -1.0f, 0.0f, -2.0f};
    const uint32_t t[4] = {0, 7, 0, 1};
    for (unsigned l = 0; l < 4; ++l)
    {
        run.SetInput(0, l, SIRVec4::Floats(x[l], 0.0f, 0.0f, 0.0f));
        run.SetInput(1, l, SIRVec4::Ints(t[l], 0, 0, 0));
    }
    ASSERT_TRUE(run.Run());
    const float o0[4] = {1.0f, 2.0f, 1.0f, 2.0f}, o1[4] = {4.0f, 3.0f, 4.0f, 3.0f};
    for (unsigned l = 0; l < 4; ++l)
    {
        EXPECT_FLOAT_EQ(run.Output(0, l).F(0), o0[l]) << "lane " << l;
        EXPECT_FLOAT_EQ(run.Output(1, l).F(0), o1[l]) << "lane " << l;
    }
}

TEST(IRInterpreter, DiscardAndConditionalReturnStopOnlyTheirLanes)
{
    CShaderHolder s;
    // Lane 1 is discarded before the call, so it never reaches the write of o1. In the subroutine
    // RETC.nz takes lane 2 out while r0 is 5; the other live lanes go on to 6. Lane 2 must become
    // active again after the CALL, or its o1 would stay unwritten. The RET before LABEL keeps main
    // from running into the subroutine.
    ASSERT_TRUE(s.Build("MOV o0, l(1.0)\nDISCARD_CMP.lt v0, l(0.0)\nCALL 1\nMOV o1, r0\nRET\n"
                        "LABEL 1\nMOV r0, l(5.0)\nRETC.nz v1\nMOV r0, l(6.0)\nRET\nEND"));
    CIRInterpreter run(*s.Get(), 4);
    const float x[4] = {1.0f, -1.0f, 2.0f, 3.0f};
    const uint32_t t[4] = {0, 0, 1, 0};
    for (unsigned l = 0; l < 4; ++l)
    {
        run.SetInput(0, l, SIRVec4::Floats(x[l], x[l], x[l], x[l]));
        run.SetInput(1, l, SIRVec4::Ints(t[l], 0, 0, 0));
    }
    ASSERT_TRUE(run.Run());
    EXPECT_FALSE(run.Discarded(0));
    EXPECT_TRUE(run.Discarded(1));
    EXPECT_FALSE(run.OutputWritten(1, 1));
    EXPECT_FLOAT_EQ(run.Output(1, 0).F(0), 6.0f);
    EXPECT_FLOAT_EQ(run.Output(1, 2).F(0), 5.0f);
    EXPECT_FLOAT_EQ(run.Output(1, 3).F(0), 6.0f);
}

TEST(IRInterpreter, TwoResultIntegerOpcodesWriteHighThenLowAndQuotientThenRemainder)
{
    CShaderHolder s;
    // The same operands go through signed and unsigned forms so that the sign handling shows:
    // 0xFFFFFFF9 times 2 has the high word 0xFFFFFFFF as -14, but 1 as 2^33 - 14. Signed division
    // truncates toward zero, so -7 / 2 is -3 with remainder -1, not -4 with remainder 1.
    ASSERT_TRUE(s.Build("IMUL r0, r1, v0, v1\nUMUL r2, r3, v0, v1\nIDIV r4, r5, v0, v1\nUDIV r6, r7, v0, v1"));
    CIRInterpreter run(*s.Get());
    run.SetInput(0, SIRVec4::Ints(0xFFFFFFF9u, 0x10000u, 7, 100));  // -7, 65536, 7, 100
    run.SetInput(1, SIRVec4::Ints(2, 0x10000u, 0xFFFFFFFEu, 7));    // 2, 65536, -2, 7
    ASSERT_TRUE(run.Run());
    const SIRVec4 hi = run.Temporary(0), lo = run.Temporary(1), uhi = run.Temporary(2);
    EXPECT_EQ(hi.w[0], 0xFFFFFFFFu); // -14
    EXPECT_EQ(lo.w[0], 0xFFFFFFF2u);
    EXPECT_EQ(hi.w[1], 1u); // 2^32
    EXPECT_EQ(lo.w[1], 0u);
    EXPECT_EQ(uhi.w[0], 1u); // (2^32 - 7) * 2
    const SIRVec4 q = run.Temporary(4), r = run.Temporary(5), uq = run.Temporary(6), ur = run.Temporary(7);
    EXPECT_EQ(q.w[0], 0xFFFFFFFDu); // -7 / 2 = -3
    EXPECT_EQ(r.w[0], 0xFFFFFFFFu); // remainder -1
    EXPECT_EQ(q.w[2], 0xFFFFFFFDu); // 7 / -2 = -3
    EXPECT_EQ(uq.w[3], 14u);
    EXPECT_EQ(ur.w[3], 2u);
}

TEST(IRInterpreter, IndexedArraysAndConstantBuffersAddTheirOffsets)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Build("MOV r0, l(0x1)\nMOV r9[+2], l(7.0)\nMOV r9[r0.x+1], l(8.0)\n"
                        "MOV o0, r9[+2]\nMOV o1, cb[2][r0.x+3]"));
    // Three elements make index 2 the last one. With r0.x = 1 the second write goes to 1 + 1 = 2
    // and replaces the 7.0 stored there, and the constant buffer read goes to element 1 + 3 = 4,
    // the one that is set below.
    s->DeclareIndexedTemporaryArray(9, 3);
    s->DeclareConstantBuffer(2);
    CIRInterpreter run(*s.Get());
    run.SetConstantBuffer(2, 4, SIRVec4::Floats(0.5f, 0.5f, 0.5f, 0.5f));
    ASSERT_TRUE(run.Run());
    EXPECT_FLOAT_EQ(run.Output(0).F(0), 8.0f); // element 2, written last through r0.x + 1
    EXPECT_FLOAT_EQ(run.Output(1).F(3), 0.5f);
}

TEST(IRInterpreter, SaturateClampsFloatResults)
{
    CShaderHolder s;
    // The sums before clamping are -1.5, 0.5, 1.25 and 0.5, so both limits are hit and the values
    // between them pass unchanged.
    ASSERT_TRUE(s.Build("ADD_sat r0, v0, l(0.5)"));
    CIRInterpreter run(*s.Get());
    run.SetInput(0, SIRVec4::Floats(-2.0f, 0.0f, 0.75f, 0.0f));
    ASSERT_TRUE(run.Run());
    ExpectFloats(run.Temporary(0), 0.0f, 0.5f, 1.0f, 0.5f);
}

TEST(IRInterpreter, FaultsAreReportedNamingTheInstruction)
{
    struct Case
    {
        const char* listing;
        bool declare;
        const char* message;
    };
    // The input is 1.0 in all components, so IF.z is not taken and the fifth row shows that an
    // unmodelled opcode is reported even where no lane executes it. The derivative row fails
    // because the interpreter below is made with a single lane.
    const Case cases[] = {
        {"MOV r0, v0", false, "reads undeclared file 2 register 0"},
        {"MOV r1, r0.y", true, "reads file 1 register 0 before it is written"},
        {"MOV r0, v0\nMOV r2, r9[+5]", true, "temporary array"},
        {"OP7 r0, v0", true, "opcode 7 is not modelled"},
        {"IF.z v0\nOP7 r0, v0\nENDIF", true, "opcode 7 is not modelled"}, // in a branch no lane takes
        {"DDX r0, v0", true, "a derivative needs a quad"},
        {"MOV r0, l(0)\nIDIV r1, r2, v0, r0", true, "integer division by zero"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.listing);
        CShaderHolder s;
        if (c.declare)
            ASSERT_TRUE(s.Build(c.listing, SHADER_VERSION_3));
        else
        {
            std::string error;
            // Assembling into an already built empty shader leaves v0 undeclared, which the first
            // row depends on.
            ASSERT_TRUE(s.Build(""));
            ASSERT_EQ(shadertest::AssembleInto(*s.Get(), c.listing, &error), RETVAL_SUCCESS) << error;
        }
        CIRInterpreter run(*s.Get());
        bool ok = true;
        EXPECT_NONFATAL_FAILURE(
            {
                run.SetInput(0, SIRVec4::Floats(1.0f, 1.0f, 1.0f, 1.0f));
                ok = run.Run();
            },
            c.message);
        EXPECT_FALSE(ok);
    }
}

TEST(IRInterpreter, DerivativesAreDifferencesAcrossTheQuad)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Build("DDX r0, v0\nDDY r1, v0"));
    CIRInterpreter run(*s.Get(), 4);
    // Lanes 0 and 1 form one row of the quad, 2 and 3 the next. DDX subtracts within a lane's own
    // row: 4 - 1 = 3 for lane 0 and 8 - 2 = 6 for lane 3. DDY subtracts within its column: 2 - 1 =
    // 1 for lane 0 and 8 - 4 = 4 for lane 1.
    const float x[4] = {1.0f, 4.0f, 2.0f, 8.0f};
    for (unsigned l = 0; l < 4; ++l)
        run.SetInput(0, l, SIRVec4::Floats(x[l], 0.0f, 0.0f, 0.0f));
    ASSERT_TRUE(run.Run());
    EXPECT_FLOAT_EQ(run.Temporary(0, 0).F(0), 3.0f);
    EXPECT_FLOAT_EQ(run.Temporary(0, 3).F(0), 6.0f);
    EXPECT_FLOAT_EQ(run.Temporary(1, 0).F(0), 1.0f);
    EXPECT_FLOAT_EQ(run.Temporary(1, 1).F(0), 4.0f);
}

} // namespace

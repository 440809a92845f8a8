// The dot products and geometric operations, comparisons and selections, clamp, interpolation and
// extended swizzle, and type conversion of the per-instruction translation. Values are checked by
// running the emitted IR in the test interpreter; the instruction list only where its form is the
// point.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Gen6/g575_shader/ProgramTranslation.h"
#include "tests/shader/support/IRText.h"
#include "tests/shader/support/OperationFixture.h"

using namespace GHAL3D;
using namespace shadertest;

namespace
{

// Dot products and geometry -------------------------------------------------------------------------

TEST_F(Operation, DotProductByTheSourceSize)
{
    // One row of the opcode table: the mnemonic, whether the program loads as version 2, the
    // source size set by hand, and the one opcode that must come out.
    struct Case
    {
        const char* op;
        bool version2;
        uint32_t components;
        unsigned opcode;
    };
    // The size given to the source picks the opcode for DOT, down to a plain MUL for one
    // component. The last row is the counter-case: DP3 stays SHADER_OPCODE_DP3 although its source
    // is set to four components, so a mnemonic with a fixed size must not follow the operand.
    const Case cases[] = {{"DOT", false, 2, SHADER_OPCODE_DP2}, {"DOT.I", true, 2, SHADER_OPCODE_DP2},
                          {"DOT", false, 3, SHADER_OPCODE_DP3}, {"DOT", false, 4, SHADER_OPCODE_DP4},
                          {"DOT", false, 1, SHADER_OPCODE_MUL}, {"DP3", false, 4, SHADER_OPCODE_DP3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.op) + " of " + std::to_string(c.components));
        ASSERT_TRUE(Load(std::string("temps 3\n") + c.op + " T0, T1, T2", kGLRStageVertex, c.version2));
        // The program text does not state the source size, so it is set on the loaded program and
        // has to be in place before Translate chooses the opcode.
        SetSourceComponents(0, 0, c.components);
        ASSERT_TRUE(Translate(0));
        ASSERT_EQ(AppendedCount(), 1u);
        EXPECT_EQ(Appended(0).GetOpcode(), c.opcode);
    }
    // The one-component product by value.
    ASSERT_TRUE(Load("temps 3\nDOT T0.x, T1, T2"));
    SetSourceComponents(0, 0, 1);
    // The splats make the size visible in the value: one component gives 3 × -2 = -6, where two,
    // three or four would give -12, -18 or -24.
    EXPECT_FLOAT_EQ(Run(Temps({Splat(0), Splat(3), Splat(-2)})).F(0), -6.0f);
}

// One-component operands multiply where the others take a dot product.
TEST_F(Operation, ReflectionAndFaceForwardOfOneComponent)
{
    ASSERT_TRUE(Load("temps 4\nFFW T0.x, T1.x, T2.x, T3.x"));
    SetSourceComponents(0, 0, 1);
    // The product of T2 and T3 decides the sign: 2 × -3 = -6 is negative and keeps T1 at 5. In the
    // next run 2 × 3 = 6 is positive and T1 comes back as -5.
    EXPECT_FLOAT_EQ(Run(Temps({Splat(0), Splat(5), Splat(2), Splat(-3)})).F(0), 5.0f);
    EXPECT_FLOAT_EQ(Run(Temps({Splat(0), Splat(5), Splat(2), Splat(3)})).F(0), -5.0f);
    // GLSL: a - 2 (n a) n = 3 - 2 × 6 × 2 = -21; NV: 2 (a b) / (a a) a - b = 2 × 6 / 9 × 3 - 2 = 2.
    ASSERT_TRUE(Load("temps 3\nRFL T0.x, T1.x, T2.x"));
    SetSourceComponents(0, 0, 1);
    EXPECT_FLOAT_EQ(Run(Temps({Splat(0), Splat(3), Splat(2)})).F(0), -21.0f);
    ASSERT_TRUE(Load("temps 3\nRFL T0.x, T1.x, T2.x"));
    SetSourceComponents(0, 0, 1);
    // Bit 9 switches RFL to the NV formula, in which the first operand is the axis and the second
    // the direction. With the operands unchanged the result moves from -21 to 2. The
    // four-component test below reaches the NV formula through bit 8, so both bits have to keep
    // selecting it.
    program.translation.optionFlags = 1u << 9;
    EXPECT_FLOAT_EQ(Run(Temps({Splat(0), Splat(3), Splat(2)})).F(0), 2.0f);
}

TEST_F(Operation, DistanceVector)
{
    // Each result component has its own rule: x is the constant 1, y is the product 3 × 7 = 21, z
    // is copied from T1 (4) and w from T2 (9). The inputs are all different, so a component taken
    // from the wrong operand shows.
    ExpectFloats(Value("temps 3\nDST T0, T1, T2",
                       Temps({Splat(0), SIRVec4::Floats(2, 3, 4, 5), SIRVec4::Floats(6, 7, 8, 9)})),
                 1, 21, 4, 9);
}

TEST_F(Operation, NVReflectionSubtractsTheDirectionWithItsSign)
{
    ASSERT_TRUE(Load("temps 3\nRFL T0, T1, T2"));
    // Four components are set on purpose, because the products must still be DP3. Here a·b = -1
    // and a·a = 1, so the result is -2a - b = (-1, 0, -1, -17). With w included the products would
    // be 34 and 26.
    SetSourceComponents(0, 0, 4);
    program.translation.optionFlags = 1u << 8;
    // The w components stay out of both dot products.
    ExpectFloats(Run(Temps({Splat(0), SIRVec4::Floats(0, 0, 1, 5), SIRVec4::Floats(1, 0, -1, 7)})), -1, 0, -1,
                 -7 + 2 * -1.0f * 5);
    EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_DP3));
    EXPECT_EQ(Appended(1).GetOpcode(), unsigned(SHADER_OPCODE_DP3));
}

TEST_F(Operation, GLSLReflectionOfAnIncidentVector)
{
    ASSERT_TRUE(Load("temps 3\nRFL T0, T1, T2"));
    SetSourceComponents(0, 0, 3);
    // The first operand is the incident vector and the second the normal. Their product is -1, so
    // a + 2n = (1, -1, 0) + (0, 2, 0) = (1, 1, 0). Only the three components that take part are
    // checked.
    const SIRVec4 r = Run(Temps({Splat(0), SIRVec4::Floats(1, -1, 0, 0), SIRVec4::Floats(0, 1, 0, 0)}));
    EXPECT_FLOAT_EQ(r.F(0), 1.0f);
    EXPECT_FLOAT_EQ(r.F(1), 1.0f);
    EXPECT_FLOAT_EQ(r.F(2), 0.0f);
    EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_DP3));
}

TEST_F(Operation, FaceForwardOfAZeroDotProductIsMinusA)
{
    ASSERT_TRUE(Load("temps 4\nFFW T0, T1, T2, T3"));
    SetSourceComponents(0, 0, 3);
    // T2 and T3 are perpendicular, so their product is exactly 0. This is the boundary case: zero
    // counts with the positive products and negates T1. All four components of T1 change sign,
    // although only three enter the product.
    const Init in = Temps({Splat(0), SIRVec4::Floats(1, 2, 3, 4), SIRVec4::Floats(1, 0, 0, 0),
                           SIRVec4::Floats(0, 1, 0, 0)});
    ExpectFloats(Run(in), -1, -2, -3, -4);
    // A negative dot product keeps A.
    ExpectFloats(Value("temps 4\nFFW T0, T1, T2, T3",
                       Temps({Splat(0), SIRVec4::Floats(1, 2, 3, 4), Splat(1), Splat(-1)})),
                 1, 2, 3, 4);
}

// Comparisons and selections ------------------------------------------------------------------------

TEST_F(Operation, CompareOpcodeFollowsTheDeclaredTypeOfSourceZero)
{
    // The suffix of the instruction must not matter: both SGE.F and SGE.I become an integer
    // compare, because T1 is declared as an integer.
    for (const char* type : {"F", "I"})
    {
        SCOPED_TRACE(type);
        ASSERT_TRUE(Load(std::string("temps 3\nSGE.") + type + " T0, T1, T2", kGLRStageVertex, true));
        // Type code 2 is I, the signed integer, as in the conversion table further down. The
        // declarations belong to the loaded program, so they are repeated after each Load.
        DeclareTemporary(1, 2);
        DeclareTemporary(2, 2);
        const SIRVec4 r = Run(Temps({Splat(0), SIRVec4::Ints(3, 2, uint32_t(-1), 0), SIRVec4::Ints(2, 2, 0, 0)}));
        EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_IMOVC));
        EXPECT_EQ(Appended(0).GetHeader().GetComparison(), 3u);
        ExpectFloats(r, 1, 1, 0, 1);
    }
    ASSERT_TRUE(Load("temps 3\noutput o attrib 0\nSGE T0, O[o], T2", kGLRStageVertex, true));
    // Only the second source is declared as an integer here. Source zero is an output without a
    // declared type, so the float MOVC must be chosen in spite of T2.
    DeclareTemporary(2, 2);
    ASSERT_TRUE(Translate(0));
    EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_MOVC));
}

TEST_F(Operation, EqualityOfVectorsIntoOneComponent)
{
    ASSERT_TRUE(Load("temps 3\nSEQ T0.x, T1, T2"));
    // With four source components the whole vectors are compared, although the destination is only
    // x. The first pair differs in w alone (4 against 5), so a compare of x by itself would
    // wrongly report equality.
    SetSourceComponents(0, 1, 4);
    EXPECT_FLOAT_EQ(Run(Temps({Splat(9), SIRVec4::Floats(1, 2, 3, 4), SIRVec4::Floats(1, 2, 3, 5)})).F(0), 0.0f);
    EXPECT_FLOAT_EQ(Run(Temps({Splat(9), SIRVec4::Floats(1, 2, 3, 4), SIRVec4::Floats(1, 2, 3, 4)})).F(0), 1.0f);
    // The counts fix the shape of the reduction: one MOVC and one ADD for each compared component,
    // and a single DP4 that brings the four results together.
    EXPECT_EQ(CountOpcode(SHADER_OPCODE_MOVC), 4u);
    EXPECT_EQ(CountOpcode(SHADER_OPCODE_ADD), 4u);
    EXPECT_EQ(CountOpcode(SHADER_OPCODE_DP4), 1u);
}

TEST_F(Operation, InequalityOfThreeByThreeMatrices)
{
    ASSERT_TRUE(Load("temps 7\nSNE T6.x, T0, T3"));
    // Each source becomes a matrix of three rows in consecutive temporaries: T0 to T2 against T3
    // to T5. T6 is the first register free for the result, which is why Run reads register 6.
    SetSourceMatrix(0, 0, 3);
    SetSourceMatrix(0, 1, 3);
    const SIRVec4 a = SIRVec4::Floats(1, 2, 3, 0), b = SIRVec4::Floats(4, 5, 6, 0);
    // Only z of the last row differs, 3.5 against 3, so a compare that stops before the third row
    // fails here. T6 starts as a, whose x is already 1; the next run, which expects 0, shows that
    // the result is really written.
    EXPECT_FLOAT_EQ(Run(Temps({a, b, a, a, b, SIRVec4::Floats(1, 2, 3.5f, 0), a}), 6).F(0), 1.0f);
    EXPECT_FLOAT_EQ(Run(Temps({a, b, a, a, b, a, a}), 6).F(0), 0.0f);
    EXPECT_EQ(Appended(AppendedCount() - 1).GetOpcode(), unsigned(SHADER_OPCODE_DP3));
}

TEST_F(Operation, SelectionOfAComponentByIndex)
{
    const SIRVec4 v = SIRVec4::Floats(10, 20, 30, 40);
    struct Case
    {
        float index;
        float out;
    };
    // An index selects only when it equals 0, 1, 2 or 3 exactly. Index 4 is out of range and 1.5
    // lies between two components; both give 0 instead of being clamped or rounded.
    for (const Case& c : {Case{2.0f, 30.0f}, Case{4.0f, 0.0f}, Case{1.5f, 0.0f}, Case{0.0f, 10.0f}})
    {
        SCOPED_TRACE(c.index);
        EXPECT_FLOAT_EQ(Value("temps 3\nSEL T0.x, T1, T2", Temps({Splat(0), v, Splat(c.index)})).F(0), c.out);
    }
    // An integer index copies the selected bits into every component.
    for (uint32_t index : {2u, 3u, 7u})
    {
        SCOPED_TRACE(index);
        ASSERT_TRUE(Load("temps 3\nSEL T0, T1, T2", kGLRStageVertex, true));
        DeclareTemporary(2, 2);
        const SIRVec4 r = Run(Temps({Splat(0), v, SIRVec4::Ints(index, index, index, index)}));
        // The comparison is on raw bits, because the selected float must pass through unconverted:
        // index 2 gives the bits of 30.0f in all four components, and index 7 gives zero words.
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_EQ(r.w[k], index < 4 ? Bits(v.F(index)) : 0u) << "component " << k;
    }
}

// Clamp, interpolation, swizzle ----------------------------------------------------------------------

TEST_F(Operation, ClampForms)
{
    struct Case
    {
        const char* text;
        bool version2;
        const char* opcodes;
    };
    // Saturation may replace the two-step clamp only when the bounds are literals of exactly 0 and
    // 1 in all four components and the clamp is a float one. An upper w of 2, bounds held in
    // temporaries, or the U suffix each force the maximum and minimum pair, with the maximum
    // first.
    const Case cases[] = {
        {"literal 0 0 0 0\nliteral 1 1 1 1\nCLM T0, T1, P[0], P[1]", false, "MOV_sat"},
        {"literal 0 0 0 0\nliteral 1 1 1 2\nCLM T0, T1, P[0], P[1]", false, "MAX MIN"},
        {"CLM T0, T1, T2, T3", false, "MAX MIN"},
        {"literal 0 0 0 0\nliteral 1 1 1 1\nCLM.U T0, T1, P[0], P[1]", true, "UMAX UMIN"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(Load(std::string("temps 4\n") + c.text, kGLRStageVertex, c.version2));
        ASSERT_TRUE(Translate(0));
        std::string names;
        for (unsigned i = 0; i < AppendedCount(); ++i)
        {
            names += (i ? " " : "");
            const CShaderInstruction ins = Appended(i);
            // A MOV counts only with its saturate flag set. A plain MOV falls through to "other"
            // and fails the comparison, as does an opcode that no row expects.
            names += ins.GetOpcode() == SHADER_OPCODE_MOV && ins.GetDestinationRegister(0).GetSaturate()
                         ? "MOV_sat"
                     : ins.GetOpcode() == SHADER_OPCODE_MAX  ? "MAX"
                     : ins.GetOpcode() == SHADER_OPCODE_MIN  ? "MIN"
                     : ins.GetOpcode() == SHADER_OPCODE_UMAX ? "UMAX"
                     : ins.GetOpcode() == SHADER_OPCODE_UMIN ? "UMIN"
                                                             : "other";
        }
        EXPECT_EQ(names, c.opcodes);
    }
    // The lower bound is 0 and the upper is (1, 1, 2, 4): -1 rises to 0, 0.5 stays, 3 drops to 2
    // and 9 to 4.
    ExpectFloats(Value("temps 4\nCLM T0, T1, T2, T3",
                       Temps({Splat(0), SIRVec4::Floats(-1, 0.5f, 3, 9), Splat(0), SIRVec4::Floats(1, 1, 2, 4)})),
                 0, 0.5f, 2, 4);
}

TEST_F(Operation, InterpolationIsExactAtItsEndPoints)
{
    // The infinities sit where the weight is zero. Computing 1 × 7 + 0 × infinity would give NaN
    // in x, and y has the same trap with its operands exchanged. The last two are ordinary blends:
    // 0.5 × 4 + 0.5 × 2 = 3 and 0.25 × 8 + 0.75 × 4 = 5.
    const SIRVec4 r = Value("temps 4\nLRP T0, T1, T2, T3",
                            Temps({Splat(0), SIRVec4::Floats(1, 0, 0.5f, 0.25f), SIRVec4::Floats(7, kInf, 4, 8),
                                   SIRVec4::Floats(kInf, 9, 2, 4)}));
    ExpectFloats(r, 7, 9, 3, 5);
}

TEST_F(Operation, SmoothStepBetweenEdges)
{
    // With edges 0 and 2, t is the value halved and clamped to 0..1, and the result is t × t × (3
    // - 2t). A value of 0.5 gives t = 0.25 and 0.0625 × 2.5 = 0.15625; 3 and -1 clamp to the ends.
    ExpectFloats(Value("temps 4\nSMS T0, T1, T2, T3",
                       Temps({Splat(0), Splat(0), Splat(2), SIRVec4::Floats(1, 3, -1, 0.5f)})),
                 0.5f, 1.0f, 0.0f, 0.15625f);
    // Only x of B - A scales.
    ExpectFloats(Value("temps 4\nSMS T0, T1, T2, T3",
                       Temps({Splat(0), Splat(0), SIRVec4::Floats(2, 4, 4, 4), Splat(1)})),
                 0.5f, 0.5f, 0.5f, 0.5f);
}

TEST_F(Operation, ExtendedSwizzleThroughTheSourceSwizzle)
{
    // The selectors read the operand after its own swizzle: yxzw turns T1 into (2, 1, 3, 4), so x
    // gives 2 and -y gives -1, while 0 and 1 are constants.
    ExpectFloats(Value("temps 2\nSWZ T0, T1.yxzw, x, -y, 0, 1", Temps({Splat(0), SIRVec4::Floats(1, 2, 3, 4)})), 2,
                 -1, 0, 1);
    // The minus on the operand combines with the one on a selector, so -z of -T1 is +3. It leaves
    // constants alone: the selector -1 stays -1.
    ExpectFloats(Value("temps 2\nSWZ T0, -T1, w, -z, -1, x", Temps({Splat(0), SIRVec4::Floats(1, 2, 3, 4)})), -4,
                 3, -1, -1);
}

// Conversion -------------------------------------------------------------------------------------------

TEST_F(Operation, ConversionToFloatOfThePrimitiveId)
{
    for (int32_t mapped : {21, 0})
    {
        SCOPED_TRACE(mapped);
        ASSERT_TRUE(Load("temps 1\ninput a attrib 0\nMTC T0, I[a]"));
        // The same instruction is translated for two mapped registers. Mapped to 21 the input
        // holds an integer that needs ITOF; mapped to 0 it is already a float and a MOV is enough.
        // The map must be filled before Translate, which chooses by it.
        inputMap[0] = mapped;
        ASSERT_TRUE(Translate(0));
        EXPECT_EQ(Appended(0).GetOpcode(), mapped == 21 ? unsigned(SHADER_OPCODE_ITOF) : unsigned(SHADER_OPCODE_MOV));
    }
}

// To a float from each declared type of a version-2 program, with words beyond the signed range.
TEST_F(Operation, ConversionToFloatFollowsTheDeclaredType)
{
    // The first two words separate the signed from the unsigned reading. 4294967295 has no exact
    // float, so the expected literal rounds to 4294967296, as the conversion does; 2147483648 is
    // exact.
    const SIRVec4 in = SIRVec4::Ints(0xFFFFFFFFu, 0x80000000u, 3u, 0u);
    struct Case
    {
        uint32_t type;
        float out[4];
    };
    const Case cases[] = {
        {4, {4294967295.0f, 2147483648.0f, 3.0f, 0.0f}}, // U: the unsigned value
        {2, {-1.0f, -2147483648.0f, 3.0f, 0.0f}},        // I: the signed value
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(Load("temps 2\nMTC T0, T1", kGLRStageVertex, true));
        DeclareTemporary(1, c.type);
        const SIRVec4 r = Run(Temps({Splat(0), in}));
        ExpectFloats(r, c.out[0], c.out[1], c.out[2], c.out[3]);
    }
    // F: the bits as they are.
    ASSERT_TRUE(Load("temps 2\nMTC T0, T1", kGLRStageVertex, true));
    // T1 has no declared type here and is treated as a float. An integer conversion of the bits of
    // 1.5f would give 1069547520 instead.
    const SIRVec4 r = Run(Temps({Splat(0), SIRVec4::Floats(1.5f, -2.0f, 0.0f, 7.0f)}));
    ExpectFloats(r, 1.5f, -2.0f, 0.0f, 7.0f);
}

// Unsigned clamping orders by the unsigned value: 0xFFFFFFFF is above the upper bound, not below
// the lower one.
TEST_F(Operation, UnsignedClampOrdersUnsigned)
{
    ASSERT_TRUE(Load("temps 4\nCLM.U T0, T1, T2, T3", kGLRStageVertex, true));
    // No temporary is declared, so the U suffix alone selects the unsigned order, unlike SGE,
    // which goes by the declared type. A signed clamp would turn the first two words into 2.
    const SIRVec4 r = Run(Temps({SIRVec4::Ints(0, 0, 0, 0), SIRVec4::Ints(0xFFFFFFFFu, 0x80000000u, 0u, 9u),
                                 SIRVec4::Ints(2, 2, 2, 2), SIRVec4::Ints(10, 10, 10, 10)}));
    EXPECT_EQ(r.w[0], 10u);
    EXPECT_EQ(r.w[1], 10u);
    EXPECT_EQ(r.w[2], 2u);
    EXPECT_EQ(r.w[3], 9u);
}

TEST_F(Operation, ConversionToIntegerOfAFloat)
{
    // The conversion cuts toward zero, so -2.7 becomes -2 and not -3. Version 2 stores it as an
    // integer word through FTOI. The version-1 program below keeps it as the float -2.0 through
    // ROUND_Z.
    SIRVec4 r = Value("temps 2\nMTC.I T0, T1", Temps({Splat(0), Splat(-2.7f)}), true);
    EXPECT_EQ(r.w[0], uint32_t(-2));
    EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_FTOI));
    r = Value("temps 2\nMTC.I T0, T1", Temps({Splat(0), Splat(-2.7f)}));
    EXPECT_FLOAT_EQ(r.F(0), -2.0f);
    EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_ROUND_Z));
}

TEST_F(Operation, ConversionToBooleanAndFromABoolean)
{
    // Any value other than zero is true, the fraction -0.5 included. Negative zero equals zero and
    // must give 0, so the test cannot be made on the bits.
    ExpectFloats(Value("temps 2\nMTC.B T0, T1", Temps({Splat(0), SIRVec4::Floats(-0.5f, 0, 2, -0.0f)})), 1, 0, 1, 0);
    for (const char* type : {"I", "F"})
    {
        SCOPED_TRACE(type);
        ASSERT_TRUE(Load(std::string("temps 2\nMTC.") + type + " T0, T1", kGLRStageVertex, true));
        DeclareTemporary(1, 3);
        const SIRVec4 r = Run(Temps({Splat(0), SIRVec4::Ints(1, 0, 0xFFFFFFFFu, 0)}));
        const uint32_t one = type[0] == 'I' ? 1u : Bits(1.0f);
        EXPECT_EQ(r.w[0], one);
        EXPECT_EQ(r.w[1], 0u);
        EXPECT_EQ(r.w[2], one);
    }
}

TEST_F(Operation, SelectedComponentsTakeTheValue)
{
    // T2 names the component to write and T1 supplies the value. The components not selected keep
    // the old contents of T0, so T0 starts at 1 to make them visible.
    ExpectFloats(Value("temps 3\nDSL T0, T1, T2", Temps({Splat(1), Splat(7), Splat(2)})), 1, 1, 7, 1);
    ASSERT_TRUE(Load("temps 3\nDSL T0, T1, T2", kGLRStageVertex, true));
    // Type code 4 makes the index an unsigned integer. Index 0 then replaces only x, and y still
    // holds its starting 1.
    DeclareTemporary(2, 4);
    const SIRVec4 r = Run(Temps({SIRVec4::Ints(1, 1, 1, 1), SIRVec4::Ints(7, 7, 7, 7), SIRVec4::Ints(0, 0, 0, 0)}));
    EXPECT_EQ(r.w[0], 7u);
    EXPECT_EQ(r.w[1], 1u);
}


} // namespace

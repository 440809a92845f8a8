// The arithmetic, logic and matrix operations of the per-instruction translation: ADD, SUB, MUL,
// ANL, ORL, XRL, MOD, DIV, MIN, MAX, POW, MAD, the matrix forms of MUL and MLC. Values are checked
// by running the emitted IR in the test interpreter; the instruction list only where its form is
// the point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "Gen6/g575_shader/ProgramTranslation.h"
#include "tests/shader/support/IRText.h"
#include "tests/shader/support/OperationFixture.h"

using namespace GHAL3D;
using namespace shadertest;

namespace
{

// Arithmetic and logic ------------------------------------------------------------------------------

TEST_F(Operation, FloatModuloIsAMinusBTimesTheFloorOfTheQuotient)
{
    // The quotient -1/3 has floor -1, so the result is -1 - 3 * (-1) = 2. A quotient truncated
    // toward zero would give -1 instead, which is why the first operand is negative.
    const SIRVec4 r = Value("temps 3\nMOD T0, T1, T2", Temps({Splat(0), Splat(-1.0f), Splat(3.0f)}));
    EXPECT_FLOAT_EQ(r.F(0), 2.0f);
    EXPECT_EQ(Appended(3).GetOpcode(), unsigned(SHADER_OPCODE_MAD));
    // The subtraction is carried by the sign of the product: the fourth instruction is a MAD whose
    // second factor is negated, giving a + (-b) * floor or the same with the factors exchanged.
    EXPECT_TRUE(Appended(3).GetSourceRegister(1).GetNegate());
}

TEST_F(Operation, UnsignedModuloAndDivisionTakeTheHalvesOfOneUnsignedDivision)
{
    struct Case
    {
        const char* op;
        uint32_t expected;
    };
    // 7 = 2 * 3 + 1, so remainder and quotient differ and a result taken from the wrong half of
    // the division shows.
    for (const Case& c : {Case{"MOD", 1u}, Case{"DIV", 2u}})
    {
        SCOPED_TRACE(c.op);
        const SIRVec4 r = Value(std::string("temps 3\n") + c.op + ".U T0, T1, T2",
                                Temps({SIRVec4::Ints(0, 0, 0, 0), SIRVec4::Ints(7, 7, 7, 7), SIRVec4::Ints(3, 3, 3, 3)}),
                                true);
        EXPECT_EQ(r.w[0], c.expected);
        EXPECT_EQ(CountOpcode(SHADER_OPCODE_UDIV), 1u);
        EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_UDIV));
        // Both destinations are present for MOD and for DIV, although each operation uses just one
        // of the two values.
        EXPECT_EQ(Appended(0).GetDestinationCount(), 2u);
    }
}

TEST_F(Operation, FloatDivisionMultipliesByTheReciprocal)
{
    // The value alone would not tell a DIV from a multiplication by the reciprocal, so the opcode
    // count below settles the form.
    const SIRVec4 r = Value("temps 3\nDIV T0, T1, T2", Temps({Splat(0), Splat(1.0f), Splat(3.0f)}));
    EXPECT_FLOAT_EQ(r.F(0), 0.33333334f);
    EXPECT_EQ(CountOpcode(SHADER_OPCODE_DIV), 0u);
}

TEST_F(Operation, IntegerSubtractionOfAVersion2ProgramIsAnIntegerAdd)
{
    SIRVec4 r = Value("temps 3\nSUB.I T0, T1, T2",
                      Temps({SIRVec4::Ints(0, 0, 0, 0), SIRVec4::Ints(5, 5, 5, 5), SIRVec4::Ints(7, 7, 7, 7)}), true);
    // 5 - 7 wraps to 0xFFFFFFFE, the two's complement form of -2.
    EXPECT_EQ(r.w[0], uint32_t(-2));
    EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_IADD));
    // The same text loaded without the version 2 flag: the .I suffix then has no effect, so the
    // operands are floats and the opcode is the float ADD.
    r = Value("temps 3\nSUB.I T0, T1, T2", Temps({Splat(0), Splat(5.0f), Splat(7.0f)}));
    EXPECT_FLOAT_EQ(r.F(0), -2.0f);
    EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_ADD));
}

TEST_F(Operation, UnsignedMultiplyKeepsTheLowHalfOfTheFullProduct)
{
    // In x, 0x10000 * 0x10000 is 2^32: the low 32 bits are 0 and the high half is 1. In y, 3 * 4
    // leaves 12 in the low half and 0 in the high one. Taking the wrong half therefore fails in
    // both components.
    const SIRVec4 r = Value("temps 3\nMUL.U T0, T1, T2",
                            Temps({SIRVec4::Ints(0, 0, 0, 0), SIRVec4::Ints(0x10000, 3, 0, 0),
                                   SIRVec4::Ints(0x10000, 4, 0, 0)}),
                            true);
    EXPECT_EQ(r.w[0], 0u);
    EXPECT_EQ(r.w[1], 12u);
    ASSERT_EQ(AppendedCount(), 2u);
    EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_IMUL));
    EXPECT_EQ(Appended(1).GetOpcode(), unsigned(SHADER_OPCODE_MOV));
    // IMUL writes the high half to its first destination and the low half to its second, so the
    // move must read the second scratch register.
    EXPECT_EQ(Appended(1).GetSourceRegister(0).GetRegister(), unsigned(FirstScratch() + 1));
}

TEST_F(Operation, AddComposesTheDestinationSwizzleWithoutAWriteBack)
{
    ASSERT_TRUE(Load("target 0x8B31\ntemps 3\nADD T0, T1, T2"));
    // Two bits per component, x lowest: 0xE1 is 11 10 00 01, so x takes y, y takes x, and z and w
    // stay.
    SetDestinationSwizzle(0, 0xE1); // .yx
    const SIRVec4 r = Run(Temps({Splat(0), SIRVec4::Floats(1, 2, 3, 4), SIRVec4::Floats(10, 20, 30, 40)}));
    // The swizzle moves onto both sources, so one instruction is enough. The plain sums 11, 22,
    // 33, 44 come out with the first two exchanged.
    EXPECT_EQ(Listing(), Canonical("ADD r0, r1.yxzw, r2.yxzw"));
    ExpectFloats(r, 22, 11, 33, 44);
}

TEST_F(Operation, LogicalOrAndExclusiveOrOfZeroAndOne)
{
    // The components hold the four pairs (1,1), (1,0), (0,1) and (0,0), a whole truth table in one
    // run.
    const Init in = Temps({Splat(0), SIRVec4::Floats(1, 1, 0, 0), SIRVec4::Floats(1, 0, 1, 0)});
    ExpectFloats(Value("temps 3\nORL T0, T1, T2", in), 1, 1, 1, 0);
    ExpectFloats(Value("temps 3\nXRL T0, T1, T2", in), 0, 1, 1, 0);
}

TEST_F(Operation, MinimumAndMaximumOpcodesByDataType)
{
    struct Case
    {
        const char* text;
        bool version2;
        unsigned op;
    };
    // The .B type keeps the float opcode even in a version 2 program, and .U does so when the
    // program is not version 2. Just the integer types of a version 2 program select IMIN or UMAX.
    const Case cases[] = {{"MIN.B", true, SHADER_OPCODE_MIN}, {"MAX.B", true, SHADER_OPCODE_MAX},
                          {"MIN.I", true, SHADER_OPCODE_IMIN}, {"MAX.U", true, SHADER_OPCODE_UMAX},
                          {"MIN.U", false, SHADER_OPCODE_MIN}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(Load(std::string("temps 3\n") + c.text + " T0, T1, T2", kGLRStageVertex, c.version2));
        ASSERT_TRUE(Translate(0));
        EXPECT_EQ(Appended(0).GetOpcode(), c.op);
    }
}

// Values whose signed and unsigned order differ: the top bit set is negative for I, large for U.
TEST_F(Operation, IntegerMinimumAndMaximumOrderByTheDataType)
{
    // In x, MIN.U gives 1 while MIN.I gives 0xFFFFFFFF, which is -1. In w, 5 and 7 order alike in
    // both types.
    const SIRVec4 a = SIRVec4::Ints(0xFFFFFFFFu, 1u, 0x80000000u, 5u), b = SIRVec4::Ints(1u, 0xFFFFFFFEu, 0x7FFFFFFFu, 7u);
    for (const char* op : {"MIN.U", "MAX.U", "MIN.I", "MAX.I"})
    {
        SCOPED_TRACE(op);
        const SIRVec4 r = Value(std::string("temps 3\n") + op + " T0, T1, T2", Temps({SIRVec4::Ints(0, 0, 0, 0), a, b}), true);
        // The second letter tells MIN from MAX, and the fifth character is the type letter after
        // the dot.
        const bool minimum = op[1] == 'I', isUnsigned = op[4] == 'U';
        for (unsigned k = 0; k < 4; ++k)
        {
            uint32_t expected;
            if (isUnsigned)
                expected = minimum ? std::min(a.w[k], b.w[k]) : std::max(a.w[k], b.w[k]);
            else
                expected = uint32_t(minimum ? std::min(int32_t(a.w[k]), int32_t(b.w[k]))
                                            : std::max(int32_t(a.w[k]), int32_t(b.w[k])));
            EXPECT_EQ(r.w[k], expected) << std::hex << "component " << k << ": " << r.w[k];
        }
    }
}

TEST_F(Operation, OperationsWithoutAnIntegerFormFailForIntegerData)
{
    for (const char* op : {"POW.I", "MAD.I", "ORL.I", "XRL.U", "DP3.I", "CMP.I", "STR.U", "SMS.I", "LRP.I"})
    {
        SCOPED_TRACE(op);
        ASSERT_TRUE(Load(std::string("temps 4\n") + op + " T0, T1, T2, T3", kGLRStageVertex, true));
        EXPECT_FALSE(Translate(0));
        // A failing translation may already have appended instructions. Those must still carry a
        // real opcode, and the loop passes when nothing was appended.
        for (unsigned i = 0; i < AppendedCount(); ++i)
            EXPECT_NE(Appended(i).GetOpcode(), 0u);
    }
}

TEST_F(Operation, OneInstructionOperationsByValue)
{
    // Worked through for some rows: POW gives 2^3 = 8 in x and 4^-1 = 0.25 in w. CMP picks B where
    // A is below zero, so y is 2, and C elsewhere. DPH is 6 - 2 + 1 plus B.w, which is -1, so 4 in
    // each component.
    struct Case
    {
        const char* op;
        float out[4];
    };
    // A = (2, -1, 0.5, 4), B = (3, 2, 2, -1), C = (1, 1, -1, 0.5).
    const Case cases[] = {
        {"POW", {8, 1, 0.25f, 0.25f}},   {"MAD", {7, -1, 0, -3.5f}},  {"MIN", {2, -1, 0.5f, -1}},
        {"MAX", {3, 2, 2, 4}},           {"CMP", {1, 2, -1, 0.5f}},   {"STR", {1, 1, 1, 1}},
        {"SFL", {0, 0, 0, 0}},           {"ANL", {6, -2, 1, -4}},     {"DPH", {4, 4, 4, 4}},
        {"SGT", {0, 0, 0, 1}},           {"SLE", {1, 1, 1, 0}},       {"SLT", {1, 1, 1, 0}},
    };
    const Init in = Temps({Splat(0), SIRVec4::Floats(2, -1, 0.5f, 4), SIRVec4::Floats(3, 2, 2, -1),
                           SIRVec4::Floats(1, 1, -1, 0.5f)});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.op);
        // The same three sources are given to each operation; those that need fewer, such as MIN
        // or SFL, yield values that do not depend on the rest.
        ExpectFloats(Value(std::string("temps 4\n") + c.op + " T0, T1, T2, T3", in), c.out[0], c.out[1], c.out[2],
                     c.out[3]);
    }
}

TEST_F(Operation, IntegerMinimumMaximumAndDivisionByValue)
{
    const Init in = Temps({SIRVec4::Ints(0, 0, 0, 0), SIRVec4::Ints(uint32_t(-7), 7, 9, 1),
                           SIRVec4::Ints(2, uint32_t(-2), 3, 4)});
    SIRVec4 r = Value("temps 3\nMIN.I T0, T1, T2", in, true);
    EXPECT_EQ(r.w[0], uint32_t(-7));
    EXPECT_EQ(r.w[1], uint32_t(-2));
    r = Value("temps 3\nMAX.U T0, T1, T2", in, true);
    // Read as unsigned, -7 is 0xFFFFFFF9 and so larger than 2; likewise -2 wins over 7 in y.
    EXPECT_EQ(r.w[0], uint32_t(-7));
    EXPECT_EQ(r.w[1], uint32_t(-2));
    r = Value("temps 3\nDIV.I T0, T1, T2", in, true);
    // Signed division truncates toward zero: -7 / 2 is -3, where a floor would give -4.
    EXPECT_EQ(r.w[0], uint32_t(-3));
    EXPECT_EQ(r.w[1], uint32_t(-3));
    EXPECT_EQ(r.w[2], 3u);
    r = Value("temps 3\nMOD.I T0, T1, T2", in, true);
    // The remainder follows the truncated quotient and takes the sign of the dividend: -7 - 2 *
    // (-3) = -1. The float MOD, built on the floor, would give 1 for these operands.
    EXPECT_EQ(r.w[0], uint32_t(-1));
    EXPECT_EQ(r.w[2], 0u);
}

// Division applies a destination swizzle itself, in the integer form too.
TEST_F(Operation, DivisionAppliesTheDestinationSwizzle)
{
    for (const char* type : {"F", "U"})
    {
        SCOPED_TRACE(type);
        const bool integer = type[0] == 'U';
        ASSERT_TRUE(Load(std::string("target 0x8B31\ntemps 3\nDIV.") + type + " T0, T1, T2", kGLRStageVertex, true));
        SetDestinationSwizzle(0, 0xE1); // .yx
        // The quotients are 4, 3, 4, 2 before the swizzle; exchanging x and y gives 3, 4, 4, 2.
        // The first two must differ, or a missing swizzle would pass.
        const SIRVec4 r =
            Run(integer ? Temps({SIRVec4::Ints(0, 0, 0, 0), SIRVec4::Ints(8, 9, 4, 4), SIRVec4::Ints(2, 3, 1, 2)})
                        : Temps({Splat(0), SIRVec4::Floats(8, 9, 4, 4), SIRVec4::Floats(2, 3, 1, 2)}));
        if (integer)
        {
            EXPECT_EQ(r.w[0], 3u);
            EXPECT_EQ(r.w[1], 4u);
            EXPECT_EQ(r.w[3], 2u);
        }
        else
            ExpectFloats(r, 3, 4, 4, 2);
    }
}

// A matrix destination takes each column in its own register, the sources advancing with it.
TEST_F(Operation, ColumnWiseArithmeticWritesEveryColumn)
{
    ASSERT_TRUE(Load("temps 8\nSUB T4, T0, T2"));
    // The first argument is the instruction's index and the last the number of columns; for a
    // source, the middle one is the operand. With two columns this is T4 = T0 - T2 and T5 = T1 -
    // T3.
    SetDestinationMatrix(0, 2);
    SetSourceMatrix(0, 0, 2);
    SetSourceMatrix(0, 1, 2);
    const Init in = Temps({SIRVec4::Floats(5, 6, 7, 8), SIRVec4::Floats(9, 9, 9, 9), Splat(1), Splat(2)});
    // The second argument of Run selects the temporary to read back, so each column is checked by
    // a run of its own.
    ExpectFloats(Run(in, 4), 4, 5, 6, 7);
    ExpectFloats(Run(in, 5), 7, 7, 7, 7);
}

// Matrix products --------------------------------------------------------------------------------------

class MatrixProduct : public Operation
{
protected:
    // T0 the vector (1, 2, 3, 4), T1..T4 the columns (1,0,0,0) (0,2,0,0) (0,0,3,0) (1,1,1,1),
    // T5..T8 the columns (1,2,0,0) (0,1,0,1) (2,0,1,0) (0,0,0,1).
    static Init Matrices()
    {
        return Temps({SIRVec4::Floats(1, 2, 3, 4), SIRVec4::Floats(1, 0, 0, 0), SIRVec4::Floats(0, 2, 0, 0),
                      SIRVec4::Floats(0, 0, 3, 0), SIRVec4::Floats(1, 1, 1, 1), SIRVec4::Floats(1, 2, 0, 0),
                      SIRVec4::Floats(0, 1, 0, 1), SIRVec4::Floats(2, 0, 1, 0), SIRVec4::Floats(0, 0, 0, 1)});
    }
};

TEST_F(MatrixProduct, VectorTimesMatrixIsFourDotProducts)
{
    // With T0 as destination the product overwrites its own vector. Each dot product needs all of
    // T0, so writing x directly would spoil the remaining three.
    for (const char* dst : {"T9", "T0"})
    {
        SCOPED_TRACE(dst);
        ASSERT_TRUE(Load(std::string("temps 10\nMUL ") + dst + ", T0, T1"));
        SetSourceComponents(0, 0, 4);
        SetSourceMatrix(0, 1, 4);
        // The dot products with T1..T4 are 1, 2 * 2 = 4, 3 * 3 = 9 and 1 + 2 + 3 + 4 = 10.
        ExpectFloats(Run(Matrices(), dst[1] == '9' ? 9 : 0), 1, 4, 9, 10);
        EXPECT_EQ(CountOpcode(SHADER_OPCODE_DP4), 4u);
        // The aliased form costs one instruction beyond the four dot products.
        EXPECT_EQ(AppendedCount(), dst[1] == '9' ? 4u : 5u);
    }
}

TEST_F(MatrixProduct, MatrixTimesVectorScalesTheColumnsByTheVectorsComponents)
{
    struct Case
    {
        const char* vector;
        float out[4];
    };
    // For T0 the sum is 1 * T1 + 2 * T2 + 3 * T3 + 4 * T4 = (5, 8, 13, 4). Reversed, the weights
    // are 4, 3, 2, 1 and the sum is (5, 7, 7, 1), which shows that the source swizzle chooses the
    // weights.
    for (const Case& c : {Case{"T0", {5, 8, 13, 4}}, Case{"T0.wzyx", {5, 7, 7, 1}}})
    {
        SCOPED_TRACE(c.vector);
        ASSERT_TRUE(Load(std::string("temps 10\nMUL T9, T1, ") + c.vector));
        SetDestinationSize(0, 4);
        SetSourceMatrix(0, 0, 4);
        SetSourceComponents(0, 1, 4);
        ExpectFloats(Run(Matrices(), 9), c.out[0], c.out[1], c.out[2], c.out[3]);
        // One MUL starts the sum and the following instructions add a column each. T9 is no source
        // here, so the last MAD writes it without a copy.
        ASSERT_EQ(AppendedCount(), 4u);
        EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_MUL));
        EXPECT_EQ(Appended(3).GetOpcode(), unsigned(SHADER_OPCODE_MAD));
        EXPECT_EQ(Appended(3).GetDestinationRegister(0).GetRegister(), 9u);
    }
}

TEST_F(MatrixProduct, MatrixTimesMatrixWithAliasBuildsTheColumnsFirst)
{
    // The destination columns T1..T4 are also the left matrix. Written in place, the new T1 = (1,
    // 4, 0, 0) would enter the third column, 2 * T1 + T3, and give (2, 8, 3, 0) instead of (2, 0,
    // 3, 0).
    ASSERT_TRUE(Load("temps 10\nMUL T1, T1, T5"));
    SetDestinationMatrix(0, 4);
    SetSourceMatrix(0, 0, 4);
    SetSourceMatrix(0, 1, 4);
    const Init in = Matrices();
    ExpectFloats(Run(in, 1), 1, 4, 0, 0);
    ExpectFloats(Run(in, 2), 1, 3, 1, 1);
    ExpectFloats(Run(in, 3), 2, 0, 3, 0);
    ExpectFloats(Run(in, 4), 1, 1, 1, 1);
    // Four columns of four products each make 16 instructions, and four moves follow. The moves
    // must come after the last product, since until then the old columns are still read.
    ASSERT_EQ(AppendedCount(), 20u);
    EXPECT_EQ(CountOpcode(SHADER_OPCODE_MUL) + CountOpcode(SHADER_OPCODE_MAD), 16u);
    for (unsigned i = 16; i < 20; ++i)
        EXPECT_EQ(Appended(i).GetOpcode(), unsigned(SHADER_OPCODE_MOV));
}

TEST_F(MatrixProduct, ScalarTimesMatrixAndComponentWiseProductWriteEveryColumn)
{
    // MUL writes T9..T12 and leaves T1..T8 alone, so MLC still finds its operands unchanged and
    // one run serves both checks.
    ASSERT_TRUE(Load("temps 14\nMUL T9, T1, T0.x\nMLC T5, T1, T5"));
    SetDestinationMatrix(0, 4);
    SetSourceMatrix(0, 0, 4);
    SetSourceComponents(0, 1, 1);
    SetDestinationMatrix(1, 4);
    SetSourceMatrix(1, 0, 4);
    SetSourceMatrix(1, 1, 4);
    const Init in = Matrices();
    // Scalar 1 (T0.x): the columns of T1..T4.
    ExpectFloats(Run(in, 10), 0, 2, 0, 0);
    ExpectFloats(Run(in, 12), 1, 1, 1, 1);
    // Component-wise, in place over T5..T8.
    ExpectFloats(Run(in, 5), 1, 0, 0, 0);
    // The second column is (0, 2, 0, 0) times (0, 1, 0, 1), component by component. A true matrix
    // product would give (1, 3, 1, 1) here.
    ExpectFloats(Run(in, 6), 0, 2, 0, 0);
    ExpectFloats(Run(in, 7), 0, 0, 3, 0);
    ExpectFloats(Run(in, 8), 0, 0, 0, 1);
}

TEST_F(Operation, EveryOperationGivesItsScratchTemporariesBack)
{
    const char* const ops[] = {"ADD", "SUB", "MOD", "MUL", "ANL", "ORL", "XRL", "DIV", "MIN", "MAX", "POW", "MAD",
                               "DOT", "DP3", "DP4", "DPH", "XPD", "DST", "RFL", "FFW", "SGT", "SEQ", "SNE", "STR",
                               "SFL", "CMP", "SEL", "LRP", "CLM", "SMS", "MTC", "DSL", "MOD.U", "MUL.I", "DIV.U"};
    for (const char* op : ops)
        for (const char* form : {"T0", "T0(GT0)"})
            for (bool swizzled : {false, true})
            {
                // A conditional write has no integer form.
                const bool integer = std::strchr(op, '.') != nullptr;
                // For the plain form this index reads the string's terminating zero, so the test
                // is in bounds for both forms.
                if (integer && form[2] == '(')
                    continue;
                const std::string text = std::string("target 0x8B31\ntemps 4\n") + op + " " + form + ", T1, T2, T3";
                SCOPED_TRACE(text + (swizzled ? " with a destination swizzle" : ""));
                // Operations with a type suffix are loaded as version 2, where the suffix takes
                // effect.
                ASSERT_TRUE(Load(text, kGLRStageVertex, integer));
                if (swizzled)
                    SetDestinationSwizzle(0, 0x1B);
                ASSERT_TRUE(Translate(0));
                // The count must be back at zero after each single instruction, whichever path it
                // took: plain, conditional or swizzled. A temporary kept by one instruction would
                // stay taken for those that follow.
                EXPECT_EQ(program.translation.scratchAllocated, 0u);
            }
}


} // namespace

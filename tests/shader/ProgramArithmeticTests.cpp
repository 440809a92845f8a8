// The two- and three-operand operations of the per-instruction translation: arithmetic and logic,
// matrix products, dot products and geometry, comparisons and selections, clamp, interpolation and
// extended swizzle, type conversion. Values are checked by running the emitted IR in the test
// interpreter; the instruction list is checked only where its form is the point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "Gen6/g575_shader/ProgramTranslation.h"
#include "tests/shader/support/IRInterpreter.h"
#include "tests/shader/support/IRText.h"
#include "tests/shader/support/TranslationFixture.h"

using namespace GHAL3D;
using shadertest::Canonical;
using shadertest::CIRInterpreter;
using shadertest::SIRVec4;

namespace
{

constexpr float kInf = std::numeric_limits<float>::infinity();

uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

using Init = std::function<void(CIRInterpreter&)>;

class Operation : public shadertest::TranslationTest
{
protected:

    bool Load(const std::string& text, uint32_t stage = kGLRStageVertex, bool version2 = false)
    {
        m_Translated = false;
        return TranslationTest::Load(text, stage, version2);
    }

    // Translates every instruction (once after a load), runs the shader from `init` and returns
    // temporary `result`.
    SIRVec4 Run(const Init& init, unsigned result = 0)
    {
        SIRVec4 none = {{0, 0, 0, 0}};
        if (!m_Translated && !TranslateAll())
        {
            ADD_FAILURE() << "translation";
            return none;
        }
        m_Translated = true;
        CIRInterpreter run(*shader);
        init(run);
        EXPECT_TRUE(run.Run());
        return run.Temporary(result);
    }

    // Loads `text`, then runs it as above.
    SIRVec4 Value(const std::string& text, const Init& init, bool version2 = false, unsigned result = 0)
    {
        if (!Load(text, kGLRStageVertex, version2))
            return SIRVec4{{0, 0, 0, 0}};
        return Run(init, result);
    }

    // Source `source` of instruction n names a matrix of `columns` columns.
    void SetSourceMatrix(uint32_t n, uint32_t source, uint32_t columns)
    {
        _PPStreamToken& w = words[WordOf(n) + 2 + source];
        w.Value = (w.Value & ~(uint64_t(0xF) << 17)) | (uint64_t(1) << 17) | (uint64_t(columns - 1) << 19);
    }
    // The destination size field alone (a vector result of `components`).
    void SetDestinationSize(uint32_t n, uint32_t components)
    {
        _PPStreamToken& w = words[WordOf(n) + 1];
        w.Value = (w.Value & ~(uint64_t(3) << 21)) | (uint64_t(components - 1) << 21);
    }
    // Declared value type of stream temporary t.
    void DeclareTemporary(uint32_t t, uint32_t type)
    {
        words[program.streamReader.GetHeader().TemporaryOffset + t].Value |= uint64_t(type) << 3;
    }

    unsigned CountOpcode(unsigned op) const
    {
        unsigned n = 0;
        for (unsigned i = 0; i < AppendedCount(); ++i)
            n += Appended(i).GetOpcode() == op;
        return n;
    }

    static void ExpectFloats(const SIRVec4& v, float x, float y, float z, float w)
    {
        EXPECT_FLOAT_EQ(v.F(0), x);
        EXPECT_FLOAT_EQ(v.F(1), y);
        EXPECT_FLOAT_EQ(v.F(2), z);
        EXPECT_FLOAT_EQ(v.F(3), w);
    }

private:
    bool m_Translated = false;
};

Init Temps(std::initializer_list<SIRVec4> values)
{
    const std::vector<SIRVec4> v(values);
    return [v](CIRInterpreter& run) {
        for (unsigned i = 0; i < v.size(); ++i)
            run.SetTemporary(i, v[i]);
    };
}

SIRVec4 Splat(float f)
{
    return SIRVec4::Floats(f, f, f, f);
}

// Arithmetic and logic ------------------------------------------------------------------------------

TEST_F(Operation, FloatModuloIsAMinusBTimesTheFloorOfTheQuotient)
{
    const SIRVec4 r = Value("temps 3\nMOD T0, T1, T2", Temps({Splat(0), Splat(-1.0f), Splat(3.0f)}));
    EXPECT_FLOAT_EQ(r.F(0), 2.0f);
    EXPECT_EQ(Appended(3).GetOpcode(), unsigned(SHADER_OPCODE_MAD));
    EXPECT_TRUE(Appended(3).GetSourceRegister(1).GetNegate());
}

TEST_F(Operation, UnsignedModuloAndDivisionTakeTheHalvesOfOneUnsignedDivision)
{
    struct Case
    {
        const char* op;
        uint32_t expected;
    };
    for (const Case& c : {Case{"MOD", 1u}, Case{"DIV", 2u}})
    {
        SCOPED_TRACE(c.op);
        const SIRVec4 r = Value(std::string("temps 3\n") + c.op + ".U T0, T1, T2",
                                Temps({SIRVec4::Ints(0, 0, 0, 0), SIRVec4::Ints(7, 7, 7, 7), SIRVec4::Ints(3, 3, 3, 3)}),
                                true);
        EXPECT_EQ(r.w[0], c.expected);
        EXPECT_EQ(CountOpcode(SHADER_OPCODE_UDIV), 1u);
        EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_UDIV));
        EXPECT_EQ(Appended(0).GetDestinationCount(), 2u);
    }
}

TEST_F(Operation, FloatDivisionMultipliesByTheReciprocal)
{
    const SIRVec4 r = Value("temps 3\nDIV T0, T1, T2", Temps({Splat(0), Splat(1.0f), Splat(3.0f)}));
    EXPECT_FLOAT_EQ(r.F(0), 0.33333334f);
    EXPECT_EQ(CountOpcode(SHADER_OPCODE_DIV), 0u);
}

TEST_F(Operation, IntegerSubtractionOfAVersion2ProgramIsAnIntegerAdd)
{
    SIRVec4 r = Value("temps 3\nSUB.I T0, T1, T2",
                      Temps({SIRVec4::Ints(0, 0, 0, 0), SIRVec4::Ints(5, 5, 5, 5), SIRVec4::Ints(7, 7, 7, 7)}), true);
    EXPECT_EQ(r.w[0], uint32_t(-2));
    EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_IADD));
    r = Value("temps 3\nSUB.I T0, T1, T2", Temps({Splat(0), Splat(5.0f), Splat(7.0f)}));
    EXPECT_FLOAT_EQ(r.F(0), -2.0f);
    EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_ADD));
}

TEST_F(Operation, UnsignedMultiplyKeepsTheLowHalfOfTheFullProduct)
{
    const SIRVec4 r = Value("temps 3\nMUL.U T0, T1, T2",
                            Temps({SIRVec4::Ints(0, 0, 0, 0), SIRVec4::Ints(0x10000, 3, 0, 0),
                                   SIRVec4::Ints(0x10000, 4, 0, 0)}),
                            true);
    EXPECT_EQ(r.w[0], 0u);
    EXPECT_EQ(r.w[1], 12u);
    ASSERT_EQ(AppendedCount(), 2u);
    EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_IMUL));
    EXPECT_EQ(Appended(1).GetOpcode(), unsigned(SHADER_OPCODE_MOV));
    EXPECT_EQ(Appended(1).GetSourceRegister(0).GetRegister(), unsigned(FirstScratch() + 1));
}

TEST_F(Operation, AddComposesTheDestinationSwizzleWithoutAWriteBack)
{
    ASSERT_TRUE(Load("target 0x8B31\ntemps 3\nADD T0, T1, T2"));
    SetDestinationSwizzle(0, 0xE1); // .yx
    const SIRVec4 r = Run(Temps({Splat(0), SIRVec4::Floats(1, 2, 3, 4), SIRVec4::Floats(10, 20, 30, 40)}));
    EXPECT_EQ(Listing(), Canonical("ADD r0, r1.yxzw, r2.yxzw"));
    ExpectFloats(r, 22, 11, 33, 44);
}

TEST_F(Operation, LogicalOrAndExclusiveOrOfZeroAndOne)
{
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

TEST_F(Operation, OperationsWithoutAnIntegerFormFailForIntegerData)
{
    for (const char* op : {"POW.I", "MAD.I", "ORL.I", "XRL.U", "DP3.I", "CMP.I", "STR.U", "SMS.I", "LRP.I"})
    {
        SCOPED_TRACE(op);
        ASSERT_TRUE(Load(std::string("temps 4\n") + op + " T0, T1, T2, T3", kGLRStageVertex, true));
        EXPECT_FALSE(Translate(0));
        for (unsigned i = 0; i < AppendedCount(); ++i)
            EXPECT_NE(Appended(i).GetOpcode(), 0u);
    }
}

TEST_F(Operation, OneInstructionOperationsByValue)
{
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
    EXPECT_EQ(r.w[0], uint32_t(-7));
    EXPECT_EQ(r.w[1], uint32_t(-2));
    r = Value("temps 3\nDIV.I T0, T1, T2", in, true);
    EXPECT_EQ(r.w[0], uint32_t(-3));
    EXPECT_EQ(r.w[1], uint32_t(-3));
    EXPECT_EQ(r.w[2], 3u);
    r = Value("temps 3\nMOD.I T0, T1, T2", in, true);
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
    SetDestinationMatrix(0, 2);
    SetSourceMatrix(0, 0, 2);
    SetSourceMatrix(0, 1, 2);
    const Init in = Temps({SIRVec4::Floats(5, 6, 7, 8), SIRVec4::Floats(9, 9, 9, 9), Splat(1), Splat(2)});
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
    for (const char* dst : {"T9", "T0"})
    {
        SCOPED_TRACE(dst);
        ASSERT_TRUE(Load(std::string("temps 10\nMUL ") + dst + ", T0, T1"));
        SetSourceComponents(0, 0, 4);
        SetSourceMatrix(0, 1, 4);
        ExpectFloats(Run(Matrices(), dst[1] == '9' ? 9 : 0), 1, 4, 9, 10);
        EXPECT_EQ(CountOpcode(SHADER_OPCODE_DP4), 4u);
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
    for (const Case& c : {Case{"T0", {5, 8, 13, 4}}, Case{"T0.wzyx", {5, 7, 7, 1}}})
    {
        SCOPED_TRACE(c.vector);
        ASSERT_TRUE(Load(std::string("temps 10\nMUL T9, T1, ") + c.vector));
        SetDestinationSize(0, 4);
        SetSourceMatrix(0, 0, 4);
        SetSourceComponents(0, 1, 4);
        ExpectFloats(Run(Matrices(), 9), c.out[0], c.out[1], c.out[2], c.out[3]);
        ASSERT_EQ(AppendedCount(), 4u);
        EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_MUL));
        EXPECT_EQ(Appended(3).GetOpcode(), unsigned(SHADER_OPCODE_MAD));
        EXPECT_EQ(Appended(3).GetDestinationRegister(0).GetRegister(), 9u);
    }
}

TEST_F(MatrixProduct, MatrixTimesMatrixWithAliasBuildsTheColumnsFirst)
{
    ASSERT_TRUE(Load("temps 10\nMUL T1, T1, T5"));
    SetDestinationMatrix(0, 4);
    SetSourceMatrix(0, 0, 4);
    SetSourceMatrix(0, 1, 4);
    const Init in = Matrices();
    ExpectFloats(Run(in, 1), 1, 4, 0, 0);
    ExpectFloats(Run(in, 2), 1, 3, 1, 1);
    ExpectFloats(Run(in, 3), 2, 0, 3, 0);
    ExpectFloats(Run(in, 4), 1, 1, 1, 1);
    ASSERT_EQ(AppendedCount(), 20u);
    EXPECT_EQ(CountOpcode(SHADER_OPCODE_MUL) + CountOpcode(SHADER_OPCODE_MAD), 16u);
    for (unsigned i = 16; i < 20; ++i)
        EXPECT_EQ(Appended(i).GetOpcode(), unsigned(SHADER_OPCODE_MOV));
}

TEST_F(MatrixProduct, ScalarTimesMatrixAndComponentWiseProductWriteEveryColumn)
{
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
    ExpectFloats(Run(in, 6), 0, 2, 0, 0);
    ExpectFloats(Run(in, 7), 0, 0, 3, 0);
    ExpectFloats(Run(in, 8), 0, 0, 0, 1);
}

// Dot products and geometry -------------------------------------------------------------------------

TEST_F(Operation, DotProductByTheSourceSize)
{
    struct Case
    {
        const char* op;
        bool version2;
        uint32_t components;
        unsigned opcode;
    };
    const Case cases[] = {{"DOT", false, 2, SHADER_OPCODE_DP2}, {"DOT.I", true, 2, SHADER_OPCODE_DP2},
                          {"DOT", false, 3, SHADER_OPCODE_DP3}, {"DOT", false, 4, SHADER_OPCODE_DP4},
                          {"DOT", false, 1, SHADER_OPCODE_MUL}, {"DP3", false, 4, SHADER_OPCODE_DP3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.op) + " of " + std::to_string(c.components));
        ASSERT_TRUE(Load(std::string("temps 3\n") + c.op + " T0, T1, T2", kGLRStageVertex, c.version2));
        SetSourceComponents(0, 0, c.components);
        ASSERT_TRUE(Translate(0));
        ASSERT_EQ(AppendedCount(), 1u);
        EXPECT_EQ(Appended(0).GetOpcode(), c.opcode);
    }
    // The one-component product by value.
    ASSERT_TRUE(Load("temps 3\nDOT T0.x, T1, T2"));
    SetSourceComponents(0, 0, 1);
    EXPECT_FLOAT_EQ(Run(Temps({Splat(0), Splat(3), Splat(-2)})).F(0), -6.0f);
}

// One-component operands multiply where the others take a dot product.
TEST_F(Operation, ReflectionAndFaceForwardOfOneComponent)
{
    ASSERT_TRUE(Load("temps 4\nFFW T0.x, T1.x, T2.x, T3.x"));
    SetSourceComponents(0, 0, 1);
    EXPECT_FLOAT_EQ(Run(Temps({Splat(0), Splat(5), Splat(2), Splat(-3)})).F(0), 5.0f);
    EXPECT_FLOAT_EQ(Run(Temps({Splat(0), Splat(5), Splat(2), Splat(3)})).F(0), -5.0f);
    // GLSL: a - 2 (n a) n = 3 - 2 × 6 × 2 = -21; NV: 2 (a b) / (a a) a - b = 2 × 6 / 9 × 3 - 2 = 2.
    ASSERT_TRUE(Load("temps 3\nRFL T0.x, T1.x, T2.x"));
    SetSourceComponents(0, 0, 1);
    EXPECT_FLOAT_EQ(Run(Temps({Splat(0), Splat(3), Splat(2)})).F(0), -21.0f);
    ASSERT_TRUE(Load("temps 3\nRFL T0.x, T1.x, T2.x"));
    SetSourceComponents(0, 0, 1);
    program.translation.optionFlags = 1u << 9;
    EXPECT_FLOAT_EQ(Run(Temps({Splat(0), Splat(3), Splat(2)})).F(0), 2.0f);
}

TEST_F(Operation, DistanceVector)
{
    ExpectFloats(Value("temps 3\nDST T0, T1, T2",
                       Temps({Splat(0), SIRVec4::Floats(2, 3, 4, 5), SIRVec4::Floats(6, 7, 8, 9)})),
                 1, 21, 4, 9);
}

TEST_F(Operation, NVReflectionSubtractsTheDirectionWithItsSign)
{
    ASSERT_TRUE(Load("temps 3\nRFL T0, T1, T2"));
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
    for (const char* type : {"F", "I"})
    {
        SCOPED_TRACE(type);
        ASSERT_TRUE(Load(std::string("temps 3\nSGE.") + type + " T0, T1, T2", kGLRStageVertex, true));
        DeclareTemporary(1, 2);
        DeclareTemporary(2, 2);
        const SIRVec4 r = Run(Temps({Splat(0), SIRVec4::Ints(3, 2, uint32_t(-1), 0), SIRVec4::Ints(2, 2, 0, 0)}));
        EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_IMOVC));
        EXPECT_EQ(Appended(0).GetHeader().GetComparison(), 3u);
        ExpectFloats(r, 1, 1, 0, 1);
    }
    ASSERT_TRUE(Load("temps 3\noutput o attrib 0\nSGE T0, O[o], T2", kGLRStageVertex, true));
    DeclareTemporary(2, 2);
    ASSERT_TRUE(Translate(0));
    EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_MOVC));
}

TEST_F(Operation, EqualityOfVectorsIntoOneComponent)
{
    ASSERT_TRUE(Load("temps 3\nSEQ T0.x, T1, T2"));
    SetSourceComponents(0, 1, 4);
    EXPECT_FLOAT_EQ(Run(Temps({Splat(9), SIRVec4::Floats(1, 2, 3, 4), SIRVec4::Floats(1, 2, 3, 5)})).F(0), 0.0f);
    EXPECT_FLOAT_EQ(Run(Temps({Splat(9), SIRVec4::Floats(1, 2, 3, 4), SIRVec4::Floats(1, 2, 3, 4)})).F(0), 1.0f);
    EXPECT_EQ(CountOpcode(SHADER_OPCODE_MOVC), 4u);
    EXPECT_EQ(CountOpcode(SHADER_OPCODE_ADD), 4u);
    EXPECT_EQ(CountOpcode(SHADER_OPCODE_DP4), 1u);
}

TEST_F(Operation, InequalityOfThreeByThreeMatrices)
{
    ASSERT_TRUE(Load("temps 7\nSNE T6.x, T0, T3"));
    SetSourceMatrix(0, 0, 3);
    SetSourceMatrix(0, 1, 3);
    const SIRVec4 a = SIRVec4::Floats(1, 2, 3, 0), b = SIRVec4::Floats(4, 5, 6, 0);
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
    ExpectFloats(Value("temps 4\nCLM T0, T1, T2, T3",
                       Temps({Splat(0), SIRVec4::Floats(-1, 0.5f, 3, 9), Splat(0), SIRVec4::Floats(1, 1, 2, 4)})),
                 0, 0.5f, 2, 4);
}

TEST_F(Operation, InterpolationIsExactAtItsEndPoints)
{
    const SIRVec4 r = Value("temps 4\nLRP T0, T1, T2, T3",
                            Temps({Splat(0), SIRVec4::Floats(1, 0, 0.5f, 0.25f), SIRVec4::Floats(7, kInf, 4, 8),
                                   SIRVec4::Floats(kInf, 9, 2, 4)}));
    ExpectFloats(r, 7, 9, 3, 5);
}

TEST_F(Operation, SmoothStepBetweenEdges)
{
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
    ExpectFloats(Value("temps 2\nSWZ T0, T1.yxzw, x, -y, 0, 1", Temps({Splat(0), SIRVec4::Floats(1, 2, 3, 4)})), 2,
                 -1, 0, 1);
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
        inputMap[0] = mapped;
        ASSERT_TRUE(Translate(0));
        EXPECT_EQ(Appended(0).GetOpcode(), mapped == 21 ? unsigned(SHADER_OPCODE_ITOF) : unsigned(SHADER_OPCODE_MOV));
    }
}

TEST_F(Operation, ConversionToIntegerOfAFloat)
{
    SIRVec4 r = Value("temps 2\nMTC.I T0, T1", Temps({Splat(0), Splat(-2.7f)}), true);
    EXPECT_EQ(r.w[0], uint32_t(-2));
    EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_FTOI));
    r = Value("temps 2\nMTC.I T0, T1", Temps({Splat(0), Splat(-2.7f)}));
    EXPECT_FLOAT_EQ(r.F(0), -2.0f);
    EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_ROUND_Z));
}

TEST_F(Operation, ConversionToBooleanAndFromABoolean)
{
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
    ExpectFloats(Value("temps 3\nDSL T0, T1, T2", Temps({Splat(1), Splat(7), Splat(2)})), 1, 1, 7, 1);
    ASSERT_TRUE(Load("temps 3\nDSL T0, T1, T2", kGLRStageVertex, true));
    DeclareTemporary(2, 4);
    const SIRVec4 r = Run(Temps({SIRVec4::Ints(1, 1, 1, 1), SIRVec4::Ints(7, 7, 7, 7), SIRVec4::Ints(0, 0, 0, 0)}));
    EXPECT_EQ(r.w[0], 7u);
    EXPECT_EQ(r.w[1], 1u);
}

// Every operation gives its scratch temporaries back, with and without the intermediate.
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
                if (integer && form[2] == '(')
                    continue;
                const std::string text = std::string("target 0x8B31\ntemps 4\n") + op + " " + form + ", T1, T2, T3";
                SCOPED_TRACE(text + (swizzled ? " with a destination swizzle" : ""));
                ASSERT_TRUE(Load(text, kGLRStageVertex, integer));
                if (swizzled)
                    SetDestinationSwizzle(0, 0x1B);
                ASSERT_TRUE(Translate(0));
                EXPECT_EQ(program.translation.scratchAllocated, 0u);
            }
}

} // namespace

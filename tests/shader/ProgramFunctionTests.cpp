// The expanded functions of the per-instruction translation: exponential, logarithm and lighting,
// trigonometry, rounding, bit and classification operations, hyperbolic functions. Values come
// from running the emitted IR in the test interpreter; instruction lists are compared only where
// the form is the point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Gen6/g575_shader/ProgramTranslation.h"
#include "tests/shader/support/IRInterpreter.h"
#include "tests/shader/support/IRInterpreterValues.h"
#include "tests/shader/support/IRText.h"
#include "tests/shader/support/TranslationFixture.h"

using namespace GHAL3D;
using shadertest::CIRInterpreter;
using shadertest::SIRVec4;

namespace
{

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPi = 3.14159265358979f;

class Functions : public shadertest::TranslationTest
{
protected:
    // T0 after `op sources` with inputs a, b and c, the first source read with `components`; T0
    // starts as `before`.
    SIRVec4 Three(const std::string& op, const SIRVec4& a, const SIRVec4& b, const SIRVec4& c,
                  uint32_t components = 4, const std::string& sources = "T0, I[a], I[b], I[c]",
                  const SIRVec4& before = SIRVec4::Floats(-9, -9, -9, -9))
    {
        return Single(op, sources, {a, b, c}, components, before);
    }
    SIRVec4 Value(const std::string& op, const SIRVec4& a, const SIRVec4& b, const std::string& sources)
    {
        return Three(op, a, b, SIRVec4::Floats(0, 0, 0, 0), 4, sources);
    }
    SIRVec4 Value(const std::string& op, float a)
    {
        return Value(op, SIRVec4::Floats(a, a, a, a), SIRVec4::Floats(0, 0, 0, 0), "T0, I[a]");
    }
    float X(const std::string& op, float a) { return Value(op, a).F(0); }
    // The program `op T0, I[a]` translated once, then run over each input.
    std::vector<SIRVec4> Runs(const std::string& op, const std::vector<SIRVec4>& inputs)
    {
        std::vector<SIRVec4> out;
        if (!Load("temps 1\ninput a attrib 0\n" + op + " T0, I[a]") || !Translate(0))
        {
            ADD_FAILURE() << "translation of " << op;
            return out;
        }
        for (const SIRVec4& in : inputs)
        {
            CIRInterpreter run(*shader);
            run.SetInput(0, in);
            EXPECT_TRUE(run.Run());
            out.push_back(run.Temporary(0));
        }
        return out;
    }
    float Angle(float y, float x)
    {
        return Value("ATN", SIRVec4::Floats(y, y, y, y), SIRVec4::Floats(x, x, x, x), "T0, I[a], I[b]").F(0);
    }
};

void ExpectFloats(const SIRVec4& r, std::initializer_list<float> expected)
{
    unsigned k = 0;
    for (float e : expected)
    {
        if (std::isnan(e))
            EXPECT_TRUE(std::isnan(r.F(k))) << "component " << k << " is " << r.F(k);
        else
            EXPECT_FLOAT_EQ(r.F(k), e) << "component " << k;
        ++k;
    }
}

// Exponential, logarithm, lighting ------------------------------------------------------------------

TEST_F(Functions, ExpGivesPowerOfTheFloorFractionPowerAndOne)
{
    ExpectFloats(Value("EXP", 2.5f), {4.0f, 0.5f, 5.656854f, 1.0f});
    // The floor is taken of the source's x component.
    ExpectFloats(
        Value("EXP", SIRVec4::Floats(1.5f, 7.0f, 7.0f, 7.0f), SIRVec4::Floats(0, 0, 0, 0), "T0, I[a].x"),
        {2.0f, 0.5f, 2.828427f, 1.0f});
}

TEST_F(Functions, ExpWithMaskYKeepsTheFractionAndEmptiesTheLaterMasks)
{
    const SIRVec4 r =
        Value("EXP", SIRVec4::Floats(2.5f, 2.5f, 2.5f, 2.5f), SIRVec4::Floats(0, 0, 0, 0), "T0.y, I[a]");
    ExpectFloats(r, {-9.0f, 0.5f, -9.0f, -9.0f});
    ASSERT_EQ(AppendedCount(), 5u);
    const unsigned masks[5] = {SHADER_MASK_XYZW, SHADER_MASK_Y, SHADER_MASK_Y, 0, 0};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(Appended(i).GetDestinationRegister(0).GetWriteMask(), masks[i]) << "instruction " << i;
}

// With destination flags the steps write the intermediate temporary, which the write-back moves.
TEST_F(Functions, ExpWithAConditionUpdateWritesThroughTheIntermediate)
{
    ExpectFloats(
        Value("EXP.CC1", SIRVec4::Floats(2.5f, 2.5f, 2.5f, 2.5f), SIRVec4::Floats(0, 0, 0, 0), "T0, I[a]"),
        {4.0f, 0.5f, 5.656854f, 1.0f});
    // A partial mask: the write-back reads the whole intermediate, so it starts filled.
    ASSERT_TRUE(Load("temps 1\ninput a attrib 0\nEXP.CC1 T0.xz, I[a]"));
    ASSERT_TRUE(Translate(0));
    CIRInterpreter run(*shader);
    run.SetInput(0, SIRVec4::Floats(2.5f, 2.5f, 2.5f, 2.5f));
    run.SetTemporary(0, SIRVec4::Floats(-9, -9, -9, -9));
    run.SetTemporary(unsigned(FirstScratch()), SIRVec4::Floats(-7, -7, -7, -7));
    ASSERT_TRUE(run.Run());
    ExpectFloats(run.Temporary(0), {4.0f, -9.0f, 5.656854f, -9.0f});
}

TEST_F(Functions, LogOfANegativeValueIsThatOfItsAbsoluteValue)
{
    ExpectFloats(Value("LOG", -8.0f), {3.0f, 1.0f, 3.0f, 1.0f});
    ExpectFloats(Value("LOG", 10.0f), {3.0f, 1.25f, std::log2(10.0f), 1.0f});
}

TEST_F(Functions, LitClampsTheSpecularExponent)
{
    struct Case
    {
        SIRVec4 in;
        float out[4];
    };
    const Case cases[] = {
        {SIRVec4::Floats(0.5f, 0.25f, 0.0f, 2.0f), {1.0f, 0.5f, 0.0625f, 1.0f}},
        {SIRVec4::Floats(0.5f, 0.99f, 0.0f, -300.0f), {1.0f, 0.5f, std::pow(0.99f, -128.0f), 1.0f}},
        {SIRVec4::Floats(0.5f, 0.99f, 0.0f, 300.0f), {1.0f, 0.5f, std::pow(0.99f, 128.0f), 1.0f}},
        {SIRVec4::Floats(0.0f, 0.5f, 0.0f, 2.0f), {1.0f, 0.0f, 0.0f, 1.0f}},
        {SIRVec4::Floats(-1.0f, 0.5f, 0.0f, 2.0f), {1.0f, 0.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.in.F(0)) + " " + std::to_string(c.in.F(3)));
        const SIRVec4 r = Value("LIT", c.in, SIRVec4::Floats(0, 0, 0, 0), "T0, I[a]");
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(r.F(k), c.out[k]) << "component " << k;
    }
}

TEST_F(Functions, Log2IsOneInstruction)
{
    EXPECT_FLOAT_EQ(X("LG2", 8.0f), 3.0f);
    EXPECT_EQ(Listing(), shadertest::Canonical("LOG2 r0, v0"));
}

// The power-2.2 form of LG2 ------------------------------------------------------------------------

// T0 = T1^2.2 per channel, then T0.w and a final product: the form the replacement recognises.
std::string PowerSequence(const std::string& literalY = "2.2", const std::string& i4 = "EX2 T0.x, T1.x",
                          const std::string& i3 = "MUL T1, T0, P[0].y")
{
    return "temps 3\nliteral 0 " + literalY + " 0 0\nLG2 T0.x, T1.x\nLG2 T0.y, T1.y\nLG2 T0.z, T1.z\n" + i3 +
           "\n" + i4 + "\nEX2 T0.y, T1.y\nEX2 T0.z, T1.z\nMAD T0.w, T2, T2, T2\nMUL T0.xyz, T0, T2";
}

class PowerForm : public Functions
{
protected:
    // Whether instruction `at` took the replacement (and consumed six more instructions).
    bool Replaced(const std::string& text, uint32_t at = 0)
    {
        if (!Load(text) || !Translate(at))
        {
            ADD_FAILURE() << "translation";
            return false;
        }
        if (extraInstructions == 0)
        {
            EXPECT_EQ(wordsAfterHeader, 2u);
            EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_LOG2));
            for (unsigned i = 1; i < AppendedCount(); ++i)
                EXPECT_EQ(Appended(i).GetOpcode(), unsigned(SHADER_OPCODE_MOV)); // the write-back
            return false;
        }
        EXPECT_EQ(wordsAfterHeader, 21u);
        EXPECT_EQ(extraInstructions, 6u);
        EXPECT_EQ(AppendedCount(), 20u);
        return true;
    }
};

TEST_F(PowerForm, TheLiteralMustLieWithinATolerance)
{
    EXPECT_TRUE(Replaced(PowerSequence("2.2")));
    EXPECT_TRUE(Replaced(PowerSequence("2.2000099")));
    EXPECT_TRUE(Replaced(PowerSequence("2.19999")));
    EXPECT_FALSE(Replaced(PowerSequence("2.20001")));
    EXPECT_FALSE(Replaced(PowerSequence("2.4")));
}

TEST_F(PowerForm, AnyOtherFailedConditionTakesTheGeneralForm)
{
    const std::string full = PowerSequence();
    const char* const broken[][2] = {
        {"LG2 T0.y, T1.y", "LG2 T0.y, T2.y"},             // I1 reads another register
        {"LG2 T0.z, T1.z", "LG2 T0.z, T1.x"},             // I2's z selector
        {"MUL T1, T0, P[0].y", "MUL T1.xyz, T0, P[0].y"}, // I3 does not write w
        {"MUL T1, T0, P[0].y", "MUL T1, T0, P[0].x"},     // I3's second source selector
        {"MUL T1, T0, P[0].y", "MUL T1, T0, T2.y"},       // not a parameter
        {"EX2 T0.y, T1.y", "EX2 T2.y, T1.y"},             // I5's destination
        {"MAD T0.w, T2, T2, T2", "MAD T0.zw, T2, T2, T2"},
        {"MUL T0.xyz, T0, T2", "MUL T0.xyz, T2, T0"}, // I8's first source
        {"EX2 T0.z, T1.z", "ADD T0.z, T1.z, T1.z"},   // an opcode
    };
    for (const auto& b : broken)
    {
        SCOPED_TRACE(b[1]);
        std::string text = full;
        text.replace(text.find(b[0]), std::strlen(b[0]), b[1]);
        EXPECT_FALSE(Replaced(text));
    }
    // Eight instructions left.
    EXPECT_FALSE(Replaced(full.substr(0, full.rfind('\n'))));
    // A destination flag: the replacement writes the real destination only, so the general form.
    std::string flagged = full;
    flagged.replace(flagged.find("LG2 T0.x"), 8, "LG2.CC1 T0.x");
    EXPECT_FALSE(Replaced(flagged));
}

// I4 on other registers than T and V computes something else than T.x = V.x^2.2: the general form.
TEST_F(PowerForm, AnI4OnOtherRegistersTakesTheGeneralForm)
{
    EXPECT_FALSE(Replaced(PowerSequence("2.2", "EX2 T2.x, T2.x")));
    EXPECT_FALSE(Replaced(PowerSequence("2.2", "EX2 T2.x, T1.x")));
    EXPECT_FALSE(Replaced(PowerSequence("2.2", "EX2 T0.x, T2.x")));
}

// The replacement leaves V (T1) as it was before I3's product, so it is taken only where nothing can
// read T1 afterwards: a later instruction, one of a loop around the sequence (its next pass), any
// instruction of a program that branches or calls, or a relative read of the temporaries. The
// operands of T and V are temporaries addressed directly.
TEST_F(PowerForm, ItIsTakenOnlyWhereNothingReadsVAfterwards)
{
    const std::string sequence = PowerSequence().substr(std::string("temps 3\nliteral 0 2.2 0 0\n").size());
    const std::string declarations = "temps 3\naddress 1\ntemparray 0 2\nliteral 0 2.2 0 0\nlocal 1\n"
                                     "input v attrib 0\ninput w attrib 1\noutput x attrib 0\noutput y attrib 1\n";
    struct Case
    {
        const char* name;
        std::string before, after;
        bool replaced;
        const char* from = nullptr; // an instruction of the sequence replaced by `to`
        const char* to = nullptr;
    };
    const Case cases[] = {
        {"nothing reads V", "", "", true},
        {"a later read of V", "", "MOV T2, T1\n", false},
        {"a later read of V's w alone", "", "ADD T2.x, T0, T1.w\n", false},
        {"a later relative read of the temporaries", "", "MOV T2, T[0+A0.x]\n", false},
        {"a read of V before the sequence", "MOV T2, T1\n", "", true},
        {"a read of V in a loop before the sequence", "REP P[1]\nMOV T2, T1\nENDREP\n", "", true},
        {"the sequence alone in a loop", "REP P[1]\n", "ENDREP\n", true},
        {"a read of V in the loop around the sequence", "REP P[1]\nMOV T2, T1\n", "ENDREP\n", false},
        {"nothing else reads V in a program that calls", "", "CAL done\ndone:\nRET\n", true},
        {"a read of V before the sequence in a program that calls", "MOV T2, T1\n", "CAL done\ndone:\nRET\n",
         false},
        {"a read of V before the sequence in a program that branches", "MOV T2, T1\n", "BRA done\ndone:\nRET\n",
         false},
        {"I1 reads an input of V's number", "", "", false, "LG2 T0.y, T1.y", "LG2 T0.y, I[w].y"},
        {"I1 writes an output of T's number", "", "", false, "LG2 T0.y, T1.y", "LG2 O[x].y, T1.y"},
        {"I1 writes T relatively", "", "", false, "LG2 T0.y, T1.y", "LG2 T[0+A0.x].y, T1.y"},
        {"I5 reads V relatively", "", "", false, "EX2 T0.y, T1.y", "EX2 T0.y, T[1+A0.x].y"},
        {"I3 writes an output of V's number", "", "", false, "MUL T1, T0, P[0].y", "MUL O[y], T0, P[0].y"},
        {"I3 reads an input of T's number", "", "", false, "MUL T1, T0, P[0].y", "MUL T1, I[v], P[0].y"},
        {"I8 reads an input of T's number", "", "", false, "MUL T0.xyz, T0, T2", "MUL T0.xyz, I[v], T2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string body = c.before + sequence + "\n" + c.after;
        if (c.from != nullptr)
            body.replace(body.find(c.from), std::strlen(c.from), c.to);
        const uint32_t at = uint32_t(std::count(c.before.begin(), c.before.end(), '\n') -
                                     std::count(c.before.begin(), c.before.end(), ':'));
        EXPECT_EQ(Replaced(declarations + body, at), c.replaced);
    }
}

// The words and instructions consumed lead the driver to I7; I7 and I8 themselves (MAD, MUL) are
// operations of their own family.
TEST_F(PowerForm, TheSeriesApproximatesThePowerAndTranslationGoesOnWithI7)
{
    for (const float v : {0.5f, 1.0f})
    {
        SCOPED_TRACE(v);
        ASSERT_TRUE(Replaced(PowerSequence()));
        // The replacement is the form: one ADD, then MADs into T0.xyz.
        EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_ADD));
        for (unsigned i = 1; i < 20; ++i)
        {
            EXPECT_EQ(Appended(i).GetOpcode(), unsigned(SHADER_OPCODE_MAD));
            EXPECT_EQ(Appended(i).GetDestinationRegister(0).GetWriteMask(),
                      unsigned(SHADER_MASK_X | SHADER_MASK_Y | SHADER_MASK_Z));
        }
        EXPECT_EQ(WordOf(0) + 1 + wordsAfterHeader, WordOf(1 + extraInstructions));
        EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_ADD)); // the MAD at I7 follows
        CIRInterpreter run(*shader);
        run.SetTemporary(1, SIRVec4::Floats(v, v, v, 7.0f));
        run.SetTemporary(0, SIRVec4::Floats(-9, -9, -9, -9));
        run.SetTemporary(unsigned(FirstScratch()),
                         SIRVec4::Floats(0, 0, 0, 0)); // w, which the MADs read unused
        ASSERT_TRUE(run.Run());
        const float expected = v == 0.5f ? 0.21763766f : 1.0f;
        ExpectFloats(run.Temporary(0), {expected, expected, expected, -9.0f});
        // V keeps its value: the replaced MUL wrote it, the replacement does not.
        EXPECT_FLOAT_EQ(run.Temporary(1).F(0), v);
    }
}

// Trigonometry --------------------------------------------------------------------------------------

TEST_F(Functions, SineAndCosineReduceIntoOnePeriod)
{
    EXPECT_FLOAT_EQ(X("SIN", 7.0f), 0.6569866f);
    EXPECT_FLOAT_EQ(X("COS", -kPi), -1.0f);
    EXPECT_FLOAT_EQ(X("ACS", 1.0f), 0.0f);
}

TEST_F(Functions, TangentIsARationalApproximation)
{
    EXPECT_FLOAT_EQ(X("TAN", kPi / 4.0f), 0.99999982f);
    EXPECT_FLOAT_EQ(X("TAN", 3.0f * kPi / 4.0f), -0.99999988f);
    EXPECT_FLOAT_EQ(X("TAN", 0.0f), 0.0f);
}

// asin(0) and asin(+-1) stay finite: both reciprocals are guarded against zero.
TEST_F(Functions, ArcSine)
{
    const float cases[][2] = {
        {0.5f, 0.5236022f}, {-0.5f, -0.5236022f}, {0.0f, 0.0f}, {1.0f, 1.5707964f}, {-1.0f, -1.5707964f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(X("ASN", c[0]), c[1]) << "of " << c[0];
    EXPECT_TRUE(std::isnan(X("ASN", 2.0f)));
}

TEST_F(Functions, TwoSourceArcTangentCoversEveryQuadrant)
{
    const float cases[][3] = {{1.0f, 0.0f, 1.5707964f},
                              {-1.0f, 0.0f, -1.5707964f},
                              {0.0f, -1.0f, 3.1415927f},
                              {-0.5f, -1.0f, -2.6779394f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Angle(c[0], c[1]), c[2]) << "of (" << c[0] << ", " << c[1] << ")";
    // Elsewhere the rational form is good to about 1e-5.
    EXPECT_NEAR(Angle(1.0f, 1.0f), 0.7853982f, 1e-5f);
    EXPECT_NEAR(Angle(-2.0f, 1.0f), -1.1071487f, 1e-5f);
}

TEST_F(Functions, OneSourceArcTangentIsOneInstruction)
{
    ASSERT_TRUE(Load("temps 2\nATN T0, T1"));
    ASSERT_TRUE(Translate(0));
    EXPECT_EQ(Listing(), shadertest::Canonical("ATAN r0, r1"));
}

// Rounding, bits, classification ---------------------------------------------------------------------

TEST_F(Functions, BitwiseOperationsKeepTheirIntegerOpcode)
{
    struct Case
    {
        const char* op;
        bool version2;
        unsigned opcode;
    };
    const Case cases[] = {{"AND", false, SHADER_OPCODE_AND},       {"OR.U", true, SHADER_OPCODE_OR},
                          {"XOR.I", true, SHADER_OPCODE_XOR},      {"SHL", false, SHADER_OPCODE_SHL},
                          {"SHR.I", true, SHADER_OPCODE_ISHR},     {"SHR.I", false, SHADER_OPCODE_USHR},
                          {"SHR.U", true, SHADER_OPCODE_USHR},     {"SHR", true, SHADER_OPCODE_USHR},
                          {"COMP.I", true, SHADER_OPCODE_NOT},     {"TO_BITS", false, SHADER_OPCODE_MOV},
                          {"FROM_BITS.I", true, SHADER_OPCODE_MOV}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.op) + (c.version2 ? " in version 2" : ""));
        ASSERT_TRUE(Load(std::string("temps 3\n") + c.op + " T0, T1, T2", kGLRStageVertex, c.version2));
        ASSERT_TRUE(Translate(0));
        ASSERT_EQ(AppendedCount(), 1u);
        EXPECT_EQ(Appended(0).GetOpcode(), c.opcode);
    }
}

TEST_F(Functions, RoundingGoesToTheNearestEven)
{
    for (const char* op : {"ROUND", "ROUNDEVEN"})
    {
        SCOPED_TRACE(op);
        ExpectFloats(
            Value(op, SIRVec4::Floats(2.5f, 3.5f, -2.5f, 2.6f), SIRVec4::Floats(0, 0, 0, 0), "T0, I[a]"),
            {2.0f, 4.0f, -2.0f, 3.0f});
    }
    ExpectFloats(
        Value("TRUNCATE", SIRVec4::Floats(2.5f, -2.7f, 0.5f, 3.0f), SIRVec4::Floats(0, 0, 0, 0), "T0, I[a]"),
        {2.0f, -2.0f, 0.0f, 3.0f});
}

TEST_F(Functions, ClassificationOfNaNAndInfinity)
{
    const SIRVec4 in = SIRVec4::Floats(kNaN, 1.0f, kInf, 0.0f);
    ExpectFloats(Value("ISNAN", in, SIRVec4::Floats(0, 0, 0, 0), "T0, I[a]"), {1.0f, 0.0f, 0.0f, 0.0f});
    ExpectFloats(Value("ISINF", in, SIRVec4::Floats(0, 0, 0, 0), "T0, I[a]"), {0.0f, 0.0f, 1.0f, 0.0f});
    ExpectFloats(
        Value("ISINF", SIRVec4::Floats(-kInf, kNaN, -1.0f, 1e38f), SIRVec4::Floats(0, 0, 0, 0), "T0, I[a]"),
        {1.0f, 0.0f, 0.0f, 0.0f});
}

// Pack and unpack ------------------------------------------------------------------------------------

// GL's packing rules: fractions clamped, scaled in float and rounded to the nearest integer; half
// floats by IEEE binary16, rounded to nearest even (in double).
uint32_t RoundedField(float value, float low, float high, float scale, float bias)
{
    const float scaled = std::clamp(value, low, high) * scale;
    const float biased = scaled + bias;
    return uint32_t(std::nearbyint(biased));
}

uint32_t HalfOf(float f)
{
    const uint32_t sign = std::signbit(f) ? 0x8000u : 0u;
    const double a = std::fabs(double(f));
    if (std::isnan(f))
        return sign | 0x7E00u;
    if (a >= 65520.0) // from halfway between 65504 and 2^16 on, infinity
        return sign | 0x7C00u;
    if (a < std::ldexp(1.0, -14)) // denormal steps of 2^-24; the top one is rounded to the least normal
        return sign | uint32_t(std::nearbyint(std::ldexp(a, 24)));
    int e = 0;
    std::frexp(a, &e); // a = m 2^e, m in [0.5, 1): the half exponent is e - 1
    const uint32_t mantissa = uint32_t(std::nearbyint((std::ldexp(a, 1 - e) - 1.0) * 1024.0));
    return sign | ((uint32_t(e - 1 + 15) << 10) + mantissa); // a carry of the mantissa goes up
}

double FloatOfHalf(uint32_t h)
{
    const uint32_t e = (h >> 10) & 31u, m = h & 1023u;
    const double sign = (h & 0x8000u) ? -1.0 : 1.0;
    if (e == 31)
        return m ? std::numeric_limits<double>::quiet_NaN() : sign * std::numeric_limits<double>::infinity();
    return sign * (e == 0 ? std::ldexp(double(m), -24) : std::ldexp(double(1024 + m), int(e) - 25));
}

bool IsHalfNaN(uint32_t h)
{
    return (h & 0x7C00u) == 0x7C00u && (h & 0x3FFu) != 0;
}

uint32_t PackRule(const std::string& op, const SIRVec4& in)
{
    float v[4];
    for (unsigned k = 0; k < 4; ++k)
        v[k] = in.F(k);
    if (op == "PK2US")
        return RoundedField(v[0], 0, 1, 65535, 0) | RoundedField(v[1], 0, 1, 65535, 0) << 16;
    if (op == "PK2H")
        return HalfOf(in.F(0)) | HalfOf(in.F(1)) << 16;
    uint32_t packed = 0;
    for (unsigned k = 0; k < 4; ++k)
        packed |= (op == "PK4UB" ? RoundedField(v[k], 0, 1, 255, 0) : RoundedField(v[k], -128.0f / 127.0f, 1, 127, 128))
                  << (8 * k);
    return packed;
}

TEST_F(Functions, PackIntoTheBitsOfEveryComponent)
{
    struct Case
    {
        const char* op;
        SIRVec4 in;
        uint32_t packed; // written out where the value shows the layout
    };
    const Case cases[] = {
        {"PK2H", SIRVec4::Floats(1.0f, -2.0f, 0.0f, 0.0f), 0xC0003C00u},
        {"PK2H", SIRVec4::Floats(0.5f, 65504.0f, 0.0f, 0.0f), 0x7BFF3800u},
        {"PK2US", SIRVec4::Floats(1.5f, -0.5f, 0.0f, 0.0f), 0x0000FFFFu},
        {"PK2US", SIRVec4::Floats(0.0f, 1.0f, 0.0f, 0.0f), 0xFFFF0000u},
        // 0.5 × 65535 = 32767.5 goes to 32768; 0.25 × 65535 = 16383.75 to 16384.
        {"PK2US", SIRVec4::Floats(0.5f, 0.25f, 0.0f, 0.0f), 0x40008000u},
        {"PK4UB", SIRVec4::Floats(1.0f, 0.0f, 0.6f, 2.0f), 0xFF9900FFu},
        // 127.5 goes to 128, 0.2 × 255 to 51, 1/255 × 255 to 1, 254.745 to 255.
        {"PK4UB", SIRVec4::Floats(0.5f, 0.2f, 1.0f / 255.0f, 0.999f), 0xFF013380u},
        {"PK4B", SIRVec4::Floats(0.0f, 0.0f, 0.0f, 0.0f), 0x80808080u},
        // -2 clamps to -128/127 (byte 0), -1 gives 1, 0.5 gives 63.5 + 128 rounded to 192.
        {"PK4B", SIRVec4::Floats(-2.0f, 1.0f, -1.0f, 0.5f), 0xC001FF00u},
        // Above 1 clamps to 1 (byte 255); -0.25 gives 96.25, 0.9 gives 242.3.
        {"PK4B", SIRVec4::Floats(2.0f, 1e30f, -0.25f, 0.9f), 0xF260FFFFu},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.op) + " of " + std::to_string(c.in.F(0)) + " " + std::to_string(c.in.F(1)));
        ASSERT_EQ(PackRule(c.op, c.in), c.packed) << std::hex << PackRule(c.op, c.in);
        const SIRVec4 r = Value(c.op, c.in, SIRVec4::Floats(0, 0, 0, 0), "T0, I[a]");
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_EQ(r.w[k], c.packed) << std::hex << "component " << k << ": " << r.w[k];
        // A negated source packs the negated values.
        const SIRVec4 negated = SIRVec4::Floats(-c.in.F(0), -c.in.F(1), -c.in.F(2), -c.in.F(3));
        EXPECT_EQ(Value(c.op, c.in, SIRVec4::Floats(0, 0, 0, 0), "T0, -I[a]").w[0], PackRule(c.op, negated));
    }
}

// Every fraction pack over a sweep of values: rounding to nearest and the clamps at both ends.
TEST_F(Functions, FractionPacksTakeTheNearestIntegerAndClamp)
{
    for (const char* op : {"PK2US", "PK4UB", "PK4B"})
        for (int i = -300; i <= 300; ++i)
        {
            const float x = float(i) / 211.0f, y = float(i + 97) / 197.0f, z = float(i - 31) / 163.0f,
                        w = float(i) / 53.0f;
            const SIRVec4 in = SIRVec4::Floats(x, y, z, w);
            SCOPED_TRACE(std::string(op) + " of " + std::to_string(x));
            const uint32_t r = Value(op, in, SIRVec4::Floats(0, 0, 0, 0), "T0, I[a]").w[0];
            ASSERT_EQ(r, PackRule(op, in)) << std::hex << r << " " << PackRule(op, in);
        }
}

using HalfFloats = Functions;

TEST_F(HalfFloats, PackTakesTheNearestEvenHalfOverflowsToInfinityAndKeepsDenormalsAndNaN)
{
    const float tiny = std::ldexp(1.0f, -24); // the least half denormal
    const std::vector<float> values = {
        1.0f, -2.0f, 0.5f, -0.0f, 0.0f, 65504.0f, 65519.0f, 65520.0f, -65520.0f, 70000.0f, 131072.0f, 1e10f,
        std::numeric_limits<float>::max(), kInf, -kInf, kNaN, -kNaN,
        1.0f + std::ldexp(1.0f, -10),      // exact
        1.0f + std::ldexp(1.0f, -11),      // halfway: to the even 1.0
        1.0f + 3.0f * std::ldexp(1.0f, -11), // halfway: to the even 1 + 2^-9
        1.0f + std::ldexp(1.0f, -11) + std::ldexp(1.0f, -20), // above halfway: up
        2047.0f, 2049.0f, 2051.0f, 0.1f, -1.0f / 3.0f, 3.14159265f,
        std::ldexp(1.0f, -14),                     // the least normal
        std::ldexp(1.0f, -14) - std::ldexp(1.0f, -26), // rounded up to the least normal
        tiny, -tiny, 0.5f * tiny,                    // halfway to 0: even, 0
        0.75f * tiny, 1.5f * tiny, 2.5f * tiny,      // up, halfway to 2, halfway to 2
        1e-5f, -6.1e-5f, 1e-10f, 1e-40f,             // half denormals, zero, a float denormal
    };
    std::vector<SIRVec4> inputs;
    for (size_t i = 0; i < values.size(); ++i)
        inputs.push_back(SIRVec4::Floats(values[i], values[(i + 7) % values.size()], 0.0f, 0.0f));
    const std::vector<SIRVec4> out = Runs("PK2H", inputs);
    ASSERT_EQ(out.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        for (unsigned half = 0; half < 2; ++half)
        {
            const float f = inputs[i].F(half);
            SCOPED_TRACE(std::to_string(f) + " in half " + std::to_string(half));
            for (unsigned k = 0; k < 4; ++k)
            {
                const uint32_t h = (out[i].w[k] >> (16 * half)) & 0xFFFFu;
                if (std::isnan(f))
                    EXPECT_TRUE(IsHalfNaN(h)) << std::hex << h;
                else
                    EXPECT_EQ(h, HalfOf(f)) << std::hex << h << " expected " << HalfOf(f);
            }
        }
    EXPECT_EQ(HalfOf(131072.0f), 0x7C00u);
    EXPECT_EQ(HalfOf(70000.0f), 0x7C00u);
}

// Half patterns of every sign and exponent with the mantissas at the ends and in between, and a
// stride through all of them.
std::vector<uint32_t> HalfPatterns()
{
    std::vector<uint32_t> h;
    for (uint32_t top = 0; top < 64; ++top)
        for (uint32_t m : {0u, 1u, 2u, 3u, 0x155u, 0x200u, 0x2AAu, 0x3FEu, 0x3FFu})
            h.push_back(top << 10 | m);
    for (uint32_t p = 0; p < 0x10000u; p += 37)
        h.push_back(p);
    while (h.size() % 4 != 0)
        h.push_back(0x3C00u);
    return h;
}

TEST_F(HalfFloats, UnpackGivesTheValueOfEachHalfAndPackGivesItBack)
{
    // Four halves a run: x and z from bits 0-15 of their component, y and w from bits 16-31.
    const std::vector<uint32_t> halves = HalfPatterns();
    std::vector<SIRVec4> packed;
    for (size_t i = 0; i < halves.size(); i += 4)
        packed.push_back(SIRVec4::Ints(halves[i] | 0xABCD0000u, halves[i + 1] << 16 | 0x1234u, halves[i + 2],
                                       halves[i + 3] << 16));
    const std::vector<SIRVec4> floats = Runs("UP2H", packed);
    ASSERT_EQ(floats.size(), packed.size());
    std::vector<SIRVec4> again;
    for (size_t i = 0; i < packed.size(); ++i)
    {
        for (unsigned k = 0; k < 4; ++k)
        {
            const uint32_t h = halves[4 * i + k];
            const double expected = FloatOfHalf(h);
            if (std::isnan(expected))
                ASSERT_TRUE(std::isnan(floats[i].F(k))) << std::hex << h;
            else
                ASSERT_EQ(floats[i].w[k], shadertest::irvalues::Bits(float(expected)))
                    << std::hex << h << ": " << floats[i].F(k) << " expected " << expected;
        }
        again.push_back(SIRVec4::Ints(floats[i].w[0], floats[i].w[1], 0, 0));
        again.push_back(SIRVec4::Ints(floats[i].w[2], floats[i].w[3], 0, 0));
    }
    const std::vector<SIRVec4> repacked = Runs("PK2H", again);
    ASSERT_EQ(repacked.size(), halves.size() / 2);
    for (size_t i = 0; i < halves.size(); ++i)
    {
        const uint32_t h = halves[i], r = (repacked[i / 2].w[0] >> (16 * (i % 2))) & 0xFFFFu;
        if (IsHalfNaN(h))
            ASSERT_TRUE(IsHalfNaN(r)) << std::hex << h << " " << r;
        else
            ASSERT_EQ(r, h) << std::hex << r;
    }
}

TEST_F(Functions, UnpackFromAReplicatedComponent)
{
    struct Case
    {
        const char* op;
        uint32_t packed;
        float out[4];
    };
    const Case cases[] = {
        {"UP2H", 0xC0003C00u, {1.0f, -2.0f, 1.0f, -2.0f}},
        {"UP2US", 0x0000FFFFu, {1.0f, 0.0f, 1.0f, 0.0f}},
        {"UP4UB", 0xFF9900FFu, {1.0f, 0.0f, 0.6f, 1.0f}},
        {"UP4B", 0xFF80FF00u, {-1.007874f, 1.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.op);
        const SIRVec4 r = Value(c.op, SIRVec4::Ints(c.packed, c.packed, c.packed, c.packed),
                                SIRVec4::Floats(0, 0, 0, 0), "T0, I[a]");
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(r.F(k), c.out[k]) << "component " << k;
    }
}

// Vector geometry -------------------------------------------------------------------------------------

TEST_F(Functions, DistanceTakesTheProductOfTheOperandSize)
{
    const SIRVec4 zero = SIRVec4::Floats(0, 0, 0, 0);
    struct Case
    {
        uint32_t components;
        unsigned product;
        SIRVec4 a, b;
        float distance;
    };
    const Case cases[] = {
        {1, SHADER_OPCODE_MUL, SIRVec4::Floats(3, 9, 9, 9), SIRVec4::Floats(-1, 0, 0, 0), 4.0f},
        {2, SHADER_OPCODE_DP2, SIRVec4::Floats(3, 4, 9, 9), zero, 5.0f},
        {3, SHADER_OPCODE_DP3, SIRVec4::Floats(2, 3, 6, 9), zero, 7.0f},
        {4, SHADER_OPCODE_DP4, SIRVec4::Floats(2, 3, 5, 3), SIRVec4::Floats(1, 1, 1, 1), 5.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.components);
        EXPECT_FLOAT_EQ(Three("DISTANCE", c.a, c.b, zero, c.components, "T0, I[a], I[b]").F(0), c.distance);
        ASSERT_EQ(AppendedCount(), 3u);
        EXPECT_EQ(Appended(1).GetOpcode(), c.product);
    }
}

TEST_F(Functions, RefractionFollowsSnellAndIsZeroOnTotalReflection)
{
    const SIRVec4 incident = SIRVec4::Floats(0.6f, -0.8f, 0.0f, 0.0f), normal = SIRVec4::Floats(0, 1, 0, 0);
    // eta I - (eta (N . I) + sqrt(1 - eta² (1 - (N . I)²))) N, N . I = -0.8.
    const float eta = 0.5f, k = 1.0f - eta * eta * (1.0f - 0.64f), m = eta * -0.8f + std::sqrt(k);
    ExpectFloats(Three("RFR", incident, normal, SIRVec4::Floats(eta, eta, eta, eta), 3),
                 {eta * 0.6f, eta * -0.8f - m, 0.0f, 0.0f});
    EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_DP3));
    ExpectFloats(Three("RFR", incident, normal, SIRVec4::Floats(2, 2, 2, 2), 3), {0.0f, 0.0f, 0.0f, 0.0f});
    // Scalars take a multiplication for the dot product.
    ExpectFloats(Three("RFR", SIRVec4::Floats(-1, 0, 0, 0), SIRVec4::Floats(1, 0, 0, 0),
                       SIRVec4::Floats(1, 1, 1, 1), 1),
                 {-1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(Appended(0).GetOpcode(), unsigned(SHADER_OPCODE_MUL));
}

TEST_F(Functions, TwoDimensionalTransform)
{
    const SIRVec4 r =
        Three("X2D", SIRVec4::Floats(1, 2, 0, 0), SIRVec4::Floats(3, 4, 0, 0), SIRVec4::Floats(5, 6, 7, 8));
    EXPECT_FLOAT_EQ(r.F(0), 40.0f);
    EXPECT_FLOAT_EQ(r.F(1), 55.0f);
}

TEST_F(Functions, DotProductsOfTwoComponents)
{
    const SIRVec4 a = SIRVec4::Floats(1, 2, 100, 100), b = SIRVec4::Floats(3, 4, 100, 100),
                  c = SIRVec4::Floats(10, 20, 30, 40);
    EXPECT_FLOAT_EQ(Three("DP2", a, b, c, 4, "T0, I[a], I[b]").F(0), 11.0f);
    EXPECT_FLOAT_EQ(Three("DP2A", a, b, c).F(0), 21.0f);
    // Component x of C's own swizzle is added to every component.
    ExpectFloats(Three("DP2A", a, b, c, 4, "T0, I[a], I[b], I[c].wzyx"), {51.0f, 51.0f, 51.0f, 51.0f});
}

TEST_F(Functions, NaturalExponentialAndLogarithm)
{
    EXPECT_FLOAT_EQ(X("EXPE", 1.0f), 2.7182817f);
    EXPECT_FLOAT_EQ(X("EXPE", 0.0f), 1.0f);
    EXPECT_NEAR(X("LOGE", 2.7182817f), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(X("LOGE", 1.0f), 0.0f);
}

// Hyperbolic -------------------------------------------------------------------------------------------

// Each function against the standard library's (in double) over the float range: at 0, at
// denormals, near 0 where the exponential and logarithm forms cancel, near 1 and at the limits of
// ATANH and ACOSH, where e^|x| and x² overflow, up to the largest float and the infinities; NaN
// where the function is not defined.
TEST_F(Functions, HyperbolicFunctionsHoldOverTheWholeFloatRange)
{
    const float big = std::numeric_limits<float>::max();
    std::vector<float> values = {0.0f, kNaN, kInf, -kInf};
    for (const float v : {1e-40f, 1e-30f, 1e-10f, 1e-7f, 1e-4f, 1e-3f, 0.01f, 0.1f, 0.25f, 0.4999f, 0.5f, 0.75f,
                          0.9f, 0.999f, 0.9999999f, 1.0f, 1.0000001f, 1.0001f, 1.5f, 2.0f, 3.0f, 5.0f, 8.9f, 10.0f,
                          20.0f, 44.0f, 50.0f, 88.0f, 88.7f, 89.0f, 89.4f, 89.5f, 100.0f, 1000.0f, 4095.0f,
                          4096.0f, 5000.0f, 1e4f, 1e6f, 1e10f, 1e19f, 1e20f, 1e30f, big})
    {
        values.push_back(v);
        values.push_back(-v);
    }
    struct Function
    {
        const char* op;
        double (*f)(double);
    };
    const Function functions[] = {{"SINH", [](double x) { return std::sinh(x); }},
                                  {"COSH", [](double x) { return std::cosh(x); }},
                                  {"TANH", [](double x) { return std::tanh(x); }},
                                  {"ASINH", [](double x) { return std::asinh(x); }},
                                  {"ACOSH", [](double x) { return std::acosh(x); }},
                                  {"ATANH", [](double x) { return std::atanh(x); }}};
    std::vector<SIRVec4> inputs;
    for (const float v : values)
        inputs.push_back(SIRVec4::Floats(v, v, v, v));
    for (const Function& fn : functions)
    {
        const std::vector<SIRVec4> out = Runs(fn.op, inputs);
        ASSERT_EQ(out.size(), values.size());
        for (size_t i = 0; i < values.size(); ++i)
        {
            const float expected = float(fn.f(double(values[i]))), r = out[i].F(0);
            SCOPED_TRACE(std::string(fn.op) + " of " + std::to_string(values[i]) + " (" + std::to_string(r) +
                         ", expected " + std::to_string(expected) + ")");
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(r));
            else if (std::isinf(expected) || expected == 0.0f)
                EXPECT_EQ(r, expected);
            else
                EXPECT_NEAR(r, expected, std::fabs(expected) * 5e-7f);
        }
    }
    // The values the textbook forms lose.
    EXPECT_FLOAT_EQ(X("TANH", 100.0f), 1.0f);
    EXPECT_FLOAT_EQ(X("TANH", -100.0f), -1.0f);
    EXPECT_NEAR(X("ASINH", -10000.0f), -9.903487f, 1e-5f);
    EXPECT_EQ(X("ATANH", 1.0f), kInf);
    EXPECT_TRUE(std::isnan(X("ACOSH", 0.5f)));
}

// Common form -------------------------------------------------------------------------------------------

// Integer data in a version-2 program has no instruction for these operations: they fail, and no
// opcode 0 reaches the shader.
TEST_F(Functions, IntegerFormsOfAVersion2ProgramFail)
{
    for (const char* op : {"EXP.I",  "LOG.U",   "LIT.I",      "LG2.I",   "SIN.I",   "TAN.U",  "ASN.I",
                           "ATN.I",  "ROUND.I", "TRUNCATE.U", "ISNAN.I", "ISINF.U", "SINH.I", "ATANH.U",
                           "PK2H.I", "PK4UB.U", "UP2H.I",     "UP4B.U",  "DP2.I",   "DP2A.U", "DISTANCE.I",
                           "RFR.I",  "X2D.U",   "EXPE.I",     "LOGE.U"})
    {
        SCOPED_TRACE(op);
        ASSERT_TRUE(Load(std::string("temps 3\n") + op + " T0, T1", kGLRStageVertex, true));
        EXPECT_FALSE(Translate(0));
        for (unsigned i = 0; i < AppendedCount(); ++i)
            EXPECT_NE(Appended(i).GetOpcode(), 0u);
    }
}

TEST_F(Functions, EveryOperationGivesItsScratchTemporariesBack)
{
    const char* const ops[] = {"EXP",  "LOG",      "LIT",   "LG2",   "SIN",     "COS",      "SCS",
                               "TAN",  "ASN",      "ACS",   "ATN",   "ROUND",   "TRUNCATE", "ROUNDEVEN",
                               "AND",  "SHR",      "COMP",  "ISNAN", "ISINF",   "SINH",     "COSH",
                               "TANH", "ASINH",    "ACOSH", "ATANH", "TO_BITS", "PK2H",     "PK2US",
                               "PK4B", "PK4UB",    "UP2H",  "UP2US", "UP4B",    "UP4UB",    "DP2",
                               "DP2A", "DISTANCE", "RFR",   "X2D",   "EXPE",    "LOGE"};
    for (const char* op : ops)
        for (const char* form : {"T0", "T0(GT0)"})
            for (const char* sources :
                 {", T1, T2, T0", std::strcmp(op, "ATN") == 0 ? ", T1" : ", T2, T1, T0"})
                for (const char* cc : {"", ".CC1"})
                {
                    const std::string text = std::string("temps 3\n") + op + cc + " " + form + sources;
                    SCOPED_TRACE(text);
                    ASSERT_TRUE(Load(text));
                    ASSERT_TRUE(Translate(0));
                    EXPECT_EQ(program.translation.scratchAllocated, 0u);
                }
}

} // namespace

// The render core 8 channel-serial ALU: native math per eight channels (the divisions with the
// dividend first), mad and lrp as three-source instructions, rounding without its increment flag,
// and the queries the passes ask of it; listings and the values the EU interpreter computes.
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "tests/lir/support/CSALUTestInstruction.h"
#include "tests/lir/support/LIRConversionRun.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using lirtest::CConversionRun;
using lirtest::CCSALUBuilder;

namespace
{

using Lines = std::vector<std::string>;

uint32_t Bits(float v)
{
    uint32_t bits = 0;
    memcpy(&bits, &v, 4);
    return bits;
}

void Fill(eutest::CEUMachine& m, unsigned int reg, uint32_t value)
{
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfDword(reg, d, value);
    }
}

// The previous value lives elsewhere: an unpredicated compressed copy first, then one predicated
// math per eight channels, the second a register higher.
TEST(LIRCSALUGen6, PredicatedSimd16SineIsTwoMathInstructions)
{
    CConversionRun run(8);
    CCSALUBuilder b(8, GEN4_CSIL_FSIN, 16, true);
    b.I().m_pLiveChannelMask[b.I().RegDest(0)] = 0x1;
    b.I().AddUnwrittenDestinationsAsSources();
    b.Flag(0).Src(0, 10).Src(1, 30).Dst(0, 20);
    EXPECT_EQ(0u, b.I().m_MRFCount);
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ((Lines{"mov (16) r20.0<1>:f r30.0<8;8,1>:f { Align1, H1 }",
                     "(+f0.0.xyzw ) math (8) r20.0<1>:f r10.0<8;8,1>:f null 0x06 { Align1, Q1 }",
                     "(+f0.0.xyzw ) math (8) r21.0<1>:f r11.0<8;8,1>:f null 0x06 { Align1, Q2 }"}),
              run.Lines());
    eutest::CEUMachine m(8);
    m.SetDispatchMask(0xFFFF);
    m.SetFlag(0, 0x0F0F);
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfFloat(10, d, 0.5f);
        m.SetGrfFloat(11, d, 1.0f);
        m.SetGrfFloat(30, d, 7.0f);
        m.SetGrfFloat(31, d, 8.0f);
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int d = 0; d < 8; ++d)
    {
        EXPECT_EQ(d < 4 ? Bits(sinf(0.5f)) : Bits(7.0f), m.GrfDword(20, d)) << d;
        EXPECT_EQ(d < 4 ? Bits(sinf(1.0f)) : Bits(8.0f), m.GrfDword(21, d)) << d;
    }
}

// The divisions hold the divisor in source 0: the math takes the dividend first. Power keeps the order.
TEST(LIRCSALUGen6, DivisionsTakeTheDividendFirst)
{
    struct Case
    {
        GEN4_CSIL_OPCODE opcode;
        uint32_t source0, source1, result;
        const char* line;
    };
    const Case cases[] = {
        {GEN4_CSIL_QUOT_D, 2u, 7u, 3u, "math (8) r20.0<1>:d r11.0<8;8,1>:d r10.0<8;8,1>:d 0x0C { Align1, Q1 }"},
        {GEN4_CSIL_REM_D, 2u, uint32_t(-7), uint32_t(-1),
         "math (8) r20.0<1>:d r11.0<8;8,1>:d r10.0<8;8,1>:d 0x0D { Align1, Q1 }"},
        {GEN4_CSIL_QUOT_UD, 3u, 0xFFFFFFFFu, 0x55555555u,
         "math (8) r20.0<1>:ud r11.0<8;8,1>:ud r10.0<8;8,1>:ud 0x0C { Align1, Q1 }"},
        {GEN4_CSIL_FPOW, Bits(2.0f), Bits(3.0f), Bits(8.0f),
         "math (8) r20.0<1>:f r10.0<8;8,1>:f r11.0<8;8,1>:f 0x0A { Align1, Q1 }"},
    };
    for (const Case& c : cases)
    {
        CConversionRun run(8);
        CCSALUBuilder b(8, c.opcode);
        b.Src(0, 10).Src(1, 11).Dst(0, 20);
        EXPECT_TRUE(b.I().IsGen6MathInst());
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ((Lines{c.line}), run.Lines());
        eutest::CEUMachine m(8);
        Fill(m, 10, c.source0);
        Fill(m, 11, c.source1);
        ASSERT_TRUE(run.Run(m));
        EXPECT_EQ(c.result, m.GrfDword(20, 3)) << c.opcode;
    }
}

// mad (a, b, c) computes a * b + c with the addend in position 0; lrp (a, b, c) is a * b + (1 - a) * c.
TEST(LIRCSALUGen6, ThreeSourceForms)
{
    struct Case
    {
        GEN4_CSIL_OPCODE opcode;
        Lines lines;
        float result;
    };
    const Case cases[] = {
        {GEN4_CSIL_MAD_F,
         {"mad (8) r20.0.xyzw:f r14.0<4>.xyzw:f r10.0<4>.xyzw:f r12.0<4>.xyzw:f { Align16, Q1 }",
          "mad (8) r21.0.xyzw:f r15.0<4>.xyzw:f r11.0<4>.xyzw:f r13.0<4>.xyzw:f { Align16, Q2 }"},
         0.25f * 8.0f + 3.0f},
        {GEN4_CSIL_LRP_F,
         {"lrp (8) r20.0.xyzw:f r10.0<4>.xyzw:f r12.0<4>.xyzw:f r14.0<4>.xyzw:f { Align16, Q1 }",
          "lrp (8) r21.0.xyzw:f r11.0<4>.xyzw:f r13.0<4>.xyzw:f r15.0<4>.xyzw:f { Align16, Q2 }"},
         0.25f * 8.0f + 0.75f * 3.0f},
    };
    for (const Case& c : cases)
    {
        CConversionRun run(8);
        CCSALUBuilder b(8, c.opcode, 16);
        b.Src(0, 10).Src(1, 12).Src(2, 14).Dst(0, 20);
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ(c.lines, run.Lines());
        eutest::CEUMachine m(8);
        m.SetDispatchMask(0xFFFF);
        for (unsigned int d = 0; d < 8; ++d)
        {
            // Channel d of each half: a distinct value per channel shows the identity swizzle.
            for (unsigned int r = 0; r < 2; ++r)
            {
                m.SetGrfFloat(10 + r, d, 0.25f);
                m.SetGrfFloat(12 + r, d, 8.0f + float(d));
                m.SetGrfFloat(14 + r, d, 3.0f);
            }
        }
        ASSERT_TRUE(run.Run(m));
        for (unsigned int d = 0; d < 8; ++d)
        {
            EXPECT_EQ(Bits(c.result + 0.25f * float(d)), m.GrfDword(20, d)) << c.opcode << " " << d;
            EXPECT_EQ(Bits(c.result + 0.25f * float(d)), m.GrfDword(21, d)) << c.opcode << " " << d;
        }
    }
    // A replicated factor reads its component in every channel, a negated addend, the predicate on f0.1.
    CConversionRun run(8);
    CCSALUBuilder b(8, GEN4_CSIL_MAD_F, 8, true);
    b.Flag(1).Src(0, 10).Src(1, 12).Src(2, 14).Dst(0, 20);
    ASSERT_EQ(1u, b.I().ConvertSourceToReplicateScalar(1, 12, 2));
    b.I().SetSourceNegate(2, true);
    ASSERT_EQ(1u, run.Convert(b.I()));
    eutest::CEUMachine m(8);
    m.SetFlag(1, 0xFF);
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfFloat(10, d, float(d));
        m.SetGrfFloat(12, d, d == 2 ? 2.0f : 100.0f);
        m.SetGrfFloat(14, d, 1.0f);
    }
    ASSERT_TRUE(run.Run(m)) << run.Text();
    for (unsigned int d = 0; d < 8; ++d)
    {
        EXPECT_EQ(Bits(2.0f * float(d) - 1.0f), m.GrfDword(20, d)) << d << "\n" << run.Text();
    }
}

// Rounding is one instruction without a flag destination, and folds on this generation.
TEST(LIRCSALUGen6, RoundingWithoutTheIncrementFlag)
{
    CConversionRun run(8);
    CCSALUBuilder b(8, GEN4_CSIL_FRNDU, 8, true);
    EXPECT_EQ(0u, b.I().m_FlagDestCount);
    EXPECT_EQ(1u, b.I().m_FlagSourceCount);
    EXPECT_EQ(1u, b.I().m_RegSourceCount);
    CCSALUBuilder z(8, GEN4_CSIL_FRNDZ);
    z.Src(0, 10).Dst(0, 20);
    ASSERT_EQ(1u, run.Convert(z.I()));
    EXPECT_EQ((Lines{"rndz (8) r20.0<1>:f r10.0<8;8,1>:f { Align1, Q1 }"}), run.Lines());
    eutest::CEUMachine m(8);
    Fill(m, 10, Bits(-2.5f));
    ASSERT_TRUE(run.Run(m));
    EXPECT_EQ(Bits(-2.0f), m.GrfDword(20, 0));
}

TEST(LIRCSALUGen6, PassQueries)
{
    CCSALUBuilder math(8, GEN4_CSIL_FEXP);
    EXPECT_FALSE(math.I().SupportsReplicateSource());
    EXPECT_FALSE(math.I().IsSimdReducedSourceAcceptable());
    EXPECT_TRUE(math.I().IsSimdReducible());
    EXPECT_FALSE(math.I().ExtendSourceLiveRanges());
    CCSALUBuilder predicatedMath(8, GEN4_CSIL_FEXP, 8, true);
    EXPECT_TRUE(predicatedMath.I().ExtendSourceLiveRanges());
    CCSALUBuilder max(8, GEN4_CSIL_MAX_F, 8, true);
    EXPECT_EQ(0u, max.I().m_FlagSourceCount);
    EXPECT_TRUE(max.I().ExtendSourceLiveRanges());
    CCSALUBuilder add(8, GEN4_CSIL_ADD_F);
    EXPECT_TRUE(add.I().SupportsReplicateSource());
    EXPECT_TRUE(add.I().IsSimdReducedSourceAcceptable());
    CCSALUBuilder gradient(8, GEN4_CSIL_GRADIENT_X);
    EXPECT_TRUE(gradient.I().ExtendSourceLiveRanges());
    CCSALUBuilder gen4Math(7, GEN4_CSIL_FEXP);
    EXPECT_FALSE(gen4Math.I().IsGen6MathInst());
    EXPECT_TRUE(gen4Math.I().IsSimdReducedSourceAcceptable());
}

} // namespace

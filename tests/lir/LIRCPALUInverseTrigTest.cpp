// Arc tangent and arc cosine of the channel-parallel ALU: the inline sequences as listings, and runs
// of them in the EU interpreter against the C library on render cores 7 (math-box messages) and 8
// (native math).
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "tests/lir/support/CPALUTestInstruction.h"
#include "tests/lir/support/LIRConversionRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace GHAL3D;
using lirtest::CCPALUBuilder;
using lirtest::CConversionRun;

namespace
{

using Lines = std::vector<std::string>;

// x in r2, the result and temporaries t1-t9 in r10-r19, the flag destination, message register m2.
void Lay(CCPALUBuilder& b, uint32_t flag = 1)
{
    // The flag destination is laid out along with the result because both sequences compare and
    // then predicate on it. The message register is needed where the math steps are sends.
    b.Src(0, 2).Dst(0, 10).FlagDst(flag);
    b.I().m_FirstMRF = 2;
}

Lines Listing(uint32_t core, GEN4_CPIL_OPCODE opcode, uint32_t flag = 1, bool saturate = false,
              bool predicated = false, uint32_t mask = 0xF)
{
    CCPALUBuilder b(core, opcode, 8, 1, predicated);
    Lay(b, flag);
    // Lays the destination once more with the wanted mask, since Lay gives it without one.
    b.Dst(0, 10, mask);
    if (predicated)
    {
        b.Flag(0);
    }
    b.I().SetDestinationSaturate(0, saturate);
    CConversionRun run(core);
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_EQ(1u, run.Convert(b.I()));
    return run.Lines();
}

TEST(LIRCPALUInverseTrig, ArcTangentSequence)
{
    const Lines lines = Listing(7, GEN4_CPIL_FATAN);
    ASSERT_EQ(28u, lines.size());
    EXPECT_EQ("mov (8) r17.0.xyzw:f (abs)r2.0<4>.xyzw:f { Align16 }", lines[0]);
    EXPECT_EQ("cmp.g.f0.1 (8) null.0:f r17.0<4>.xyzw:f 0x3F800000:f { Align16 }", lines[1]);
    EXPECT_EQ("(+f0.1.xyzw ) send (8) r17.0.xyzw:f m2 r17.0<4>.xyzw:f 0x01 0x02100001 { Align16 }", lines[2]);
    EXPECT_EQ("mac (8) r16.0.xyzw:f r12.0<4>.xyzw:f r13.0<4>.xyzw:f { Align16 }", lines[15]); // t6 = Q(a)
    // The denominator is inverted in place, so that the division P/Q can be done as a
    // multiplication.
    EXPECT_EQ("send (8) r16.0.xyzw:f m2 r16.0<4>.xyzw:f 0x01 0x02100001 { Align16 }", lines[16]);
    EXPECT_EQ("add (8) r17.0.xyzw:f -r10.0<4>.xyzw:f 0x3FC90FDB:f { Align16 }", lines[24]);
    EXPECT_EQ("(+f0.1.xyzw ) mov (8) r10.0.xyzw:f r17.0<4>.xyzw:f { Align16 }", lines[25]);
    EXPECT_EQ("cmp.le.f0.1 (8) null.0:f r2.0<4>.xyzw:f 0x00000000:f { Align16 }", lines[26]);
    EXPECT_EQ("(+f0.1.xyzw ) mov (8) r10.0.xyzw:f -r10.0<4>.xyzw:f { Align16 }", lines[27]);
    // Render cores 3 to 6 have the older descriptor layout.
    const Lines older = Listing(4, GEN4_CPIL_FATAN);
    // Same length on the older core: the descriptor of the math message changes, not the number of
    // steps.
    ASSERT_EQ(28u, older.size());
    EXPECT_NE(std::string::npos, older[2].find("0x01110001")) << older[2];
}

TEST(LIRCPALUInverseTrig, ArcCosineSequence)
{
    // One flag serves two conditions. x <= 0 is tested first and parked in r15, then f0.1 takes
    // abs(x) < 0.999998, which guards the root and reciprocal of small differences. Channels that
    // fail it get 0. At the end the sign test comes back and those channels become pi - r. For x =
    // -1 the guard fails, r is 0, and the result is the constant 0x40490FDA.
    const Lines lines = Listing(7, GEN4_CPIL_FACOS);
    ASSERT_EQ(21u, lines.size());
    EXPECT_EQ("cmp.le.f0.1 (8) null.0:f r2.0<4>.xyzw:f 0x00000000:f { Align16 }", lines[0]);
    // A one-channel move of the whole flag word. NoMask is needed so that it also happens when
    // channel 0 is disabled.
    EXPECT_EQ("mov (1) r15.0<1>:uw f0.1<0;1,0>:uw { Align1, NoMask }", lines[1]);
    EXPECT_EQ("cmp.l.f0.1 (8) null.0:f (abs)r2.0<4>.xyzw:f 0x3F7FFFDE:f { Align16 }", lines[2]);
    EXPECT_EQ("(+f0.1.xyzw ) add (8) r18.0.xyzw:f -(abs)r2.0<4>.xyzw:f 0x3F800000:f { Align16 }", lines[3]);
    EXPECT_EQ("(+f0.1.xyzw ) send (8) r16.0.xyzw:f m2 r16.0<4>.xyzw:f 0x01 0x02100004 { Align16 }", lines[15]);
    EXPECT_EQ("(+f0.1.xyzw ) send (8) r16.0.xyzw:f m2 r16.0<4>.xyzw:f 0x01 0x02100001 { Align16 }", lines[16]);
    EXPECT_EQ("(-f0.1.xyzw ) mov (8) r10.0.xyzw:f 0x00000000:f { Align16 }", lines[18]);
    EXPECT_EQ("mov (1) f0.1<1>:uw r15.0<0;1,0>:uw { Align1, NoMask }", lines[19]);
    EXPECT_EQ("(+f0.1.xyzw ) add (8) r10.0.xyzw:f -r10.0<4>.xyzw:f 0x40490FDA:f { Align16 }", lines[20]);
    // Flag f0.0 is saved and restored, not f0.1.
    const Lines f00 = Listing(7, GEN4_CPIL_FACOS, 0);
    ASSERT_EQ(21u, f00.size());
    EXPECT_EQ("mov (1) r15.0<1>:uw f0.0<0;1,0>:uw { Align1, NoMask }", f00[1]);
    EXPECT_EQ("mov (1) f0.0<1>:uw r15.0<0;1,0>:uw { Align1, NoMask }", f00[19]);
}

TEST(LIRCPALUInverseTrig, SaturateAddsOneMoveWhateverThePredicateAndMask)
{
    for (GEN4_CPIL_OPCODE op : {GEN4_CPIL_FATAN, GEN4_CPIL_FACOS})
    {
        const size_t n = op == GEN4_CPIL_FATAN ? 28 : 21;
        // The predicate and the mask 0x3 must not change the length, so this count is the base for
        // the saturating variant.
        EXPECT_EQ(n, Listing(7, op, 1, false, true, 0x3).size()) << op;
        const Lines sat = Listing(7, op, 1, true, true, 0x3);
        ASSERT_EQ(n + 1, sat.size()) << op;
        // Saturation is a final move over the finished result, since clamping an intermediate
        // value would spoil the steps that follow. It too writes all four channels.
        EXPECT_EQ("mov.sat (8) r10.0.xyzw:f r10.0<4>.xyzw:f { Align16 }", sat.back()) << op;
        // Neither the predicate nor the mask reaches the sequence.
        for (const std::string& l : Listing(7, op, 1, false, true, 0x3))
        {
            // The instruction's predicate is f0.0 while the sequence works on f0.1, so any f0.0 in
            // a line would be the predicate leaking in. Likewise ".xy:" is how a destination with
            // mask 0x3 would print.
            EXPECT_EQ(std::string::npos, l.find("f0.0")) << l;
            EXPECT_EQ(std::string::npos, l.find(".xy:")) << l;
        }
    }
}

TEST(LIRCPALUInverseTrig, NativeMathStepsOnRenderCore8)
{
    // Each send becomes one math instruction at the same position, so both lengths stay at 21 and
    // 28. The math instruction is listed in Align1 with a <8;8,1> region, and it still takes the
    // Align16 style predicate.
    const Lines acos = Listing(8, GEN4_CPIL_FACOS);
    ASSERT_EQ(21u, acos.size());
    EXPECT_EQ("(+f0.1.xyzw ) math (8) r16.0<1>:f r16.0<8;8,1>:f null 0x04 { Align1, Q1 }", acos[15]);
    EXPECT_EQ("(+f0.1.xyzw ) math (8) r16.0<1>:f r16.0<8;8,1>:f null 0x01 { Align1, Q1 }", acos[16]);
    const Lines atan = Listing(8, GEN4_CPIL_FATAN);
    ASSERT_EQ(28u, atan.size());
    EXPECT_EQ("(+f0.1.xyzw ) math (8) r17.0<1>:f r17.0<8;8,1>:f null 0x01 { Align1, Q1 }", atan[2]);
    EXPECT_EQ("math (8) r16.0<1>:f r16.0<8;8,1>:f null 0x01 { Align1, Q1 }", atan[16]);
    // Execution size 4 reads <4;4,1>.
    CCPALUBuilder four(8, GEN4_CPIL_FATAN, 4);
    Lay(four);
    CConversionRun run(8);
    ASSERT_EQ(1u, run.Convert(four.I()));
    ASSERT_EQ(28u, run.Lines().size());
    EXPECT_EQ("math (4) r16.0<1>:f r16.0<4;4,1>:f null 0x01 { Align1, Q1 }", run.Lines()[16]);
}

// Runs the sequence on eight inputs (x in r2, both halves) and returns r10.
std::vector<float> RunSequence(uint32_t core, GEN4_CPIL_OPCODE opcode, const std::vector<float>& x, bool negate = false)
{
    // Inputs repeat when fewer than eight are given, so x must not be empty: its size is the
    // divisor of the index. Two inputs fill the dwords alternately, and results 0 and 1 belong to
    // inputs 0 and 1.
    CCPALUBuilder b(core, opcode);
    Lay(b);
    b.I().SetSourceNegate(0, negate);
    CConversionRun run(core);
    EXPECT_EQ(1u, run.Convert(b.I()));
    eutest::CEUMachine m(core);
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfFloat(2, d, x[d % x.size()]);
    }
    EXPECT_TRUE(run.Run(m));
    std::vector<float> out;
    for (unsigned int d = 0; d < 8; ++d)
    {
        out.push_back(m.GrfFloat(10, d));
    }
    return out;
}

// Bit patterns let a test demand an exact result and tell -0.0 from 0.0, which compare equal as
// floats.
uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    return b;
}

TEST(LIRCPALUInverseTrig, ArcTangentRuns)
{
    for (uint32_t core : {7u, 8u})
    {
        double worst = 0;
        // Sweeps -20 to 20.07 in steps of 0.01, eight values per run, which covers both signs and
        // both sides of the reduction at 1.
        for (int k = 0; k <= 4000; k += 8)
        {
            std::vector<float> x;
            for (int j = 0; j < 8; ++j)
            {
                x.push_back(-20.0f + 0.01f * float(k + j));
            }
            const std::vector<float> r = RunSequence(core, GEN4_CPIL_FATAN, x);
            for (int j = 0; j < 8; ++j)
            {
                worst = std::fmax(worst, std::fabs(double(r[j]) - std::atan(double(x[j]))));
            }
        }
        EXPECT_LT(worst, 2e-6) << core;
        // 1.0 is not above 1 and skips the reciprocal, while 1.0000001 takes it, so the two meet
        // at the border from different paths. Both zeros satisfy x <= 0 and are negated, which is
        // why they share one tiny negative result of about -1e-14.
        const std::vector<float> r = RunSequence(core, GEN4_CPIL_FATAN, {1.0f, 1.0000001f, 0.0f, -0.0f});
        EXPECT_NEAR(0.785399, r[0], 1e-6) << core;
        EXPECT_NEAR(std::atan(1.0000001), r[1], 2e-6) << core;
        EXPECT_EQ(0xA83424DCu, Bits(r[2])) << core << ": -P(0)/Q(0) after the final negation";
        EXPECT_EQ(0xA83424DCu, Bits(r[3])) << core;
        // A negated source: the magnitude from abs(y), the sign from -y.
        const std::vector<float> n = RunSequence(core, GEN4_CPIL_FATAN, {2.0f, -3.0f}, true);
        EXPECT_NEAR(std::atan(-2.0), n[0], 2e-6) << core;
        EXPECT_NEAR(std::atan(3.0), n[1], 2e-6) << core;
    }
}

TEST(LIRCPALUInverseTrig, ArcCosineRuns)
{
    for (uint32_t core : {7u, 8u})
    {
        double worst = 0;
        for (int k = -990; k <= 990; k += 8)
        {
            std::vector<float> x;
            for (int j = 0; j < 8; ++j)
            {
                // The last batch begins at 0.986 and would run to 0.993, so fmin holds it at 0.99.
                // Values nearer to 1 are checked separately below.
                x.push_back(std::fmin(0.99f, 0.001f * float(k + j)));
            }
            const std::vector<float> r = RunSequence(core, GEN4_CPIL_FACOS, x);
            for (int j = 0; j < 8; ++j)
            {
                worst = std::fmax(worst, std::fabs(double(r[j]) - std::acos(double(x[j]))));
            }
        }
        EXPECT_LT(worst, 4e-5) << core;
        // -1, 1 and 0.9999985 all fail the magnitude guard and start from 0. The sign step then
        // turns just the first into the constant near pi. At 0 the sequence gives 1.570803, about
        // 7e-6 above pi/2 and within the bound of the sweep.
        const std::vector<float> r = RunSequence(core, GEN4_CPIL_FACOS, {-1.0f, 1.0f, 0.9999985f, 0.0f});
        EXPECT_EQ(0x40490FDAu, Bits(r[0])) << core;
        EXPECT_EQ(0u, Bits(r[1])) << core;
        EXPECT_EQ(0u, Bits(r[2])) << core;
        EXPECT_NEAR(1.570803, r[3], 1e-6) << core;
    }
}

} // namespace

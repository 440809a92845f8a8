// The channel-serial ALU forms that work through the accumulator or over subspans: multiply-add, the
// 64-bit integer multiply, dot products, rounding with its increment flag and the gradients, as
// listings and as values the EU interpreter computes from them.
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "tests/lir/support/CSALUTestInstruction.h"
#include "tests/lir/support/LIRConversionRun.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using lirtest::CConversionRun;
using lirtest::CCSALUBuilder;

namespace
{

using Lines = std::vector<std::string>;

// Copies the representation with memcpy, since reading a float through an integer pointer would
// break the aliasing rules. The tests use it for float immediates and to compare results bit for
// bit.
uint32_t Bits(float v)
{
    uint32_t bits = 0;
    memcpy(&bits, &v, 4);
    return bits;
}

// Eight dwords make up one whole register, so all channels of a SIMD8 operand get the same value.
// A SIMD16 operand would need a second call for the next register.
void Fill(eutest::CEUMachine& m, unsigned int reg, uint32_t value)
{
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfDword(reg, d, value);
    }
}

TEST(LIRCSALUAccumulator, FloatMultiplyAddWithAnImmediateAddend)
{
    CConversionRun run(7);
    CCSALUBuilder b(7, GEN4_CSIL_MAD_F);
    b.Src(0, 2).Src(1, 3).Src(2, 4).Dst(0, 5);
    // Source 2 is first given r4 and then turned into an immediate, so r4 no longer appears in the
    // listing and needs no value in the run below.
    b.I().ConvertRegSourceToImmediate(2, Bits(1.0f), 0);
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ((Lines{"mul (8) acc0.0<1>:f r2.0<8;8,1>:f r3.0<8;8,1>:f { Align1 }",
                     "add (8) r5.0<1>:f acc0.0<8;8,1>:f 0x3F800000:f { Align1 }"}),
              run.Lines());
    eutest::CEUMachine m(7);
    Fill(m, 2, Bits(1.5f));
    Fill(m, 3, Bits(-2.0f));
    ASSERT_TRUE(run.Run(m));
    EXPECT_EQ(Bits(-2.0f), m.GrfDword(5, 3)); // 1.5 * -2 + 1
}

TEST(LIRCSALUAccumulator, IntegerMultiplyAdd)
{
    CConversionRun run(7);
    CCSALUBuilder b(7, GEN4_CSIL_MAD_D);
    b.Src(0, 2).Src(1, 3).Src(2, 4).Dst(0, 5);
    ASSERT_EQ(1u, run.Convert(b.I()));
    // For two 32-bit factors mul alone leaves a partial product in the accumulator. mach, reading
    // the same factors right after it, completes it; its high half is not wanted and goes to null.
    // The add then takes the low half: -3 * 7 + 100 = 79.
    EXPECT_EQ((Lines{"mul (8) acc0.0<1>:d r2.0<8;8,1>:d r3.0<8;8,1>:d { Align1 }",
                     "mach (8) null.0<1>:d r2.0<8;8,1>:d r3.0<8;8,1>:d { Align1 }",
                     "add (8) r5.0<1>:d acc0.0<8;8,1>:d r4.0<8;8,1>:d { Align1 }"}),
              run.Lines());
    eutest::CEUMachine m(7);
    Fill(m, 2, uint32_t(-3));
    Fill(m, 3, 7u);
    Fill(m, 4, 100u);
    ASSERT_TRUE(run.Run(m));
    EXPECT_EQ(79u, m.GrfDword(5, 0));
}

TEST(LIRCSALUAccumulator, Simd16MultiplyAddSplitsOnlyTheAdd)
{
    CConversionRun run(7);
    CCSALUBuilder b(7, GEN4_CSIL_MAD_UD, 16);
    b.Src(0, 10).Src(1, 12).Src(2, 14).Dst(0, 20).Mrf(2, 7);
    ASSERT_EQ(1u, run.Convert(b.I()));
    // m2 and m7 are not neighbours, so a compressed instruction cannot write them and the add is
    // split. The second half takes acc1 and r15, the upper eight channels of its operands. mul and
    // mach write the accumulator or null and can stay 16 wide.
    EXPECT_EQ((Lines{"mul (16) acc0.0<1>:ud r10.0<8;8,1>:ud r12.0<8;8,1>:ud { Align1, Compr }",
                     "mach (16) null.0<1>:ud r10.0<8;8,1>:ud r12.0<8;8,1>:ud { Align1, Compr }",
                     "add (8) m2.0<1>:ud acc0.0<8;8,1>:ud r14.0<8;8,1>:ud { Align1 }",
                     "add (8) m7.0<1>:ud acc1.0<8;8,1>:ud r15.0<8;8,1>:ud { Align1, SecHalf }"}),
              run.Lines());
}

TEST(LIRCSALUAccumulator, MultiplyAddWithASixteenBitFactor)
{
    CConversionRun run(7);
    CCSALUBuilder b(7, GEN4_CSIL_MAD_32_D);
    b.Src(0, 2).Src(1, 3).Src(2, 4).Dst(0, 5);
    b.I().SetSourceNegate(1, true);
    b.I().SetDestinationSaturate(0, false);
    ASSERT_EQ(1u, run.Convert(b.I()));
    // The 16-bit factor is read as every second word, the low word of each dword. With a factor
    // that narrow, mul gives the full product and no mach follows.
    EXPECT_EQ((Lines{"mul (8) acc0.0<1>:d r2.0<8;8,2>:w -r3.0<8;8,1>:d { Align1 }",
                     "add (8) r5.0<1>:d acc0.0<8;8,1>:d r4.0<8;8,1>:d { Align1 }"}),
              run.Lines());
    eutest::CEUMachine m(7);
    Fill(m, 2, 0x00050003u); // the high word is not read
    Fill(m, 3, 7u);
    Fill(m, 4, 100u);
    ASSERT_TRUE(run.Run(m));
    EXPECT_EQ(79u, m.GrfDword(5, 6)); // 3 * -7 + 100

    // A replicated factor reads the low word of its own component; SIMD16 into split message
    // registers splits the add only.
    CConversionRun split(7);
    CCSALUBuilder wide(7, GEN4_CSIL_MAD_32_D, 16);
    wide.Src(0, 10).Src(1, 12).Src(2, 14).Dst(0, 20).Mrf(3, 8);
    // Replicates component 3 of r10. Dword 3 begins at word 6, which is why the listing reads
    // r10.6 as a word.
    ASSERT_EQ(1u, wide.I().ConvertSourceToReplicateScalar(0, 10, 3));
    ASSERT_EQ(1u, split.Convert(wide.I()));
    EXPECT_EQ((Lines{"mul (16) acc0.0<1>:d r10.6<0;1,0>:w r12.0<8;8,1>:d { Align1, Compr }",
                     "add (8) m3.0<1>:d acc0.0<8;8,1>:d r14.0<8;8,1>:d { Align1 }",
                     "add (8) m8.0<1>:d acc1.0<8;8,1>:d r15.0<8;8,1>:d { Align1, SecHalf }"}),
              split.Lines());
}

// The HI opcode takes its coefficients from the upper half of r4 and LO from the lower half.
// Source 1 is a register pair for eight channels, u in r10 and v in r11.
TEST(LIRCSALUAccumulator, PlaneInterpolation)
{
    CConversionRun run(7);
    CCSALUBuilder b(7, GEN4_CSIL_FBARYCENTRICINTERPOLATE_HI);
    b.Src(0, 4).Src(1, 10).Dst(0, 20);
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ((Lines{"plane (8) r20.0<1>:f r4.4<0;1,0>:f r10.0<8;8,1>:f { Align1 }"}), run.Lines());
    eutest::CEUMachine m(7);
    // plane computes a * u + b * v + d from components 0, 1 and 3 of the selected half, here 2, 3
    // and 1. The nines sit in places that must not be read. Channel 3 gives 2 * 3 + 3 * 30 + 1 =
    // 97.
    const float coefficients[8] = {9.0f, 9.0f, 9.0f, 9.0f, 2.0f, 3.0f, 9.0f, 1.0f};
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfFloat(4, d, coefficients[d]);
        m.SetGrfFloat(10, d, float(d));        // u
        m.SetGrfFloat(11, d, 10.0f * float(d)); // v
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int d = 0; d < 8; ++d)
    {
        EXPECT_EQ(Bits(2.0f * float(d) + 30.0f * float(d) + 1.0f), m.GrfDword(20, d)) << d;
    }

    CConversionRun split(7);
    CCSALUBuilder wide(7, GEN4_CSIL_FBARYCENTRICINTERPOLATE_LO, 16);
    wide.Src(0, 4).Src(1, 10).Dst(0, 20).Mrf(2, 7);
    wide.I().SetDestinationSaturate(0, true);
    ASSERT_EQ(1u, split.Convert(wide.I()));
    // The second half moves on by two registers, to r12, because u and v of the first eight
    // channels fill r10 and r11. The coefficients are the same for both halves.
    EXPECT_EQ((Lines{"plane.sat (8) m2.0<1>:f r4.0<0;1,0>:f r10.0<8;8,1>:f { Align1 }",
                     "plane.sat (8) m7.0<1>:f r4.0<0;1,0>:f r12.0<8;8,1>:f { Align1, SecHalf }"}),
              split.Lines());
    CConversionRun pair(7);
    CCSALUBuilder grf(7, GEN4_CSIL_FBARYCENTRICINTERPOLATE_LO, 16);
    grf.Src(0, 4).Src(1, 10).Dst(0, 20);
    ASSERT_EQ(1u, pair.Convert(grf.I()));
    // With a destination of consecutive registers one compressed instruction is enough.
    EXPECT_EQ((Lines{"plane (16) r20.0<1>:f r4.0<0;1,0>:f r10.0<8;8,1>:f { Align1, Compr }"}), pair.Lines());
}

TEST(LIRCSALUAccumulator, IntegerMultiplyWritesHighAndLowHalves)
{
    CConversionRun run(7);
    CCSALUBuilder b(7, GEN4_CSIL_INTMUL_D, 16);
    b.Src(0, 10).Src(1, 12).Dst(0, 20).Dst(1, 22);
    b.I().SetDestinationSaturate(1, true);
    ASSERT_EQ(1u, run.Convert(b.I()));
    // Destination 0 gets the high half straight from mach. The low half is still in the
    // accumulator and is moved afterwards, so that move must follow mach. Saturation was set on
    // destination 1 and therefore appears on the move alone.
    EXPECT_EQ((Lines{"mul (16) acc0.0<1>:d r10.0<8;8,1>:d r12.0<8;8,1>:d { Align1, Compr }",
                     "mach (16) r20.0<1>:d r10.0<8;8,1>:d r12.0<8;8,1>:d { Align1, Compr }",
                     "mov.sat (16) r22.0<1>:d acc0.0<8;8,1>:d { Align1, Compr }"}),
              run.Lines());

    CConversionRun values(7);
    CCSALUBuilder simd8(7, GEN4_CSIL_INTMUL_D);
    simd8.Src(0, 2).Src(1, 3).Dst(0, 5).Dst(1, 6);
    ASSERT_EQ(1u, values.Convert(simd8.I()));
    eutest::CEUMachine m(7);
    for (unsigned int d = 0; d < 8; ++d)
    {
        // 0x10000 * 0x30000 is 3 * 2^32, so the high half is 3 and the low half 0. -2 * 3 = -6
        // checks the sign: its high half is all ones.
        m.SetGrfDword(2, d, d < 4 ? 0x10000u : uint32_t(-2));
        m.SetGrfDword(3, d, d < 4 ? 0x30000u : 3u);
    }
    ASSERT_TRUE(values.Run(m));
    EXPECT_EQ(3u, m.GrfDword(5, 0));
    EXPECT_EQ(0u, m.GrfDword(6, 0));
    EXPECT_EQ(0xFFFFFFFFu, m.GrfDword(5, 7));
    EXPECT_EQ(uint32_t(-6), m.GrfDword(6, 7));
}

TEST(LIRCSALUAccumulator, RoundingWritesTheIncrementFlagUnpredicated)
{
    CConversionRun run(7);
    CCSALUBuilder b(7, GEN4_CSIL_FRNDZ, 8, true);
    // Destination entry 0 is the flag, and slot 1 shows up in the listing as f0.1. Dst(0, 5) names
    // the rounded result, r5.
    b.Flag(0).Src(0, 2).Dst(0, 5).I().m_pDestSlots[b.I().m_pDestFirstSlot[0]] = 1;
    ASSERT_EQ(1u, run.Convert(b.I()));
    ASSERT_EQ(1u, run.Lines().size());
    // No predicate although the instruction is predicated: the creator applies it to a later move.
    EXPECT_EQ("rndz.r.f0.1 (8) r5.0<1>:f r2.0<8;8,1>:f { Align1 }", run.Lines()[0]);
}

TEST(LIRCSALUAccumulator, DotProduct)
{
    CConversionRun run(7);
    CCSALUBuilder b(7, GEN4_CSIL_FDP4);
    for (unsigned int s = 0; s < 8; ++s)
    {
        // Sources come as factor pairs, so r2 meets r3, r4 meets r5 and so on. The last mac writes
        // r12 directly, which saves a move out of the accumulator.
        b.Src(s, 2 + s);
    }
    b.Dst(0, 12);
    b.I().SetDestinationSaturate(0, false);
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ((Lines{"mul (8) acc0.0<1>:f r2.0<8;8,1>:f r3.0<8;8,1>:f { Align1 }",
                     "mac (8) acc0.0<1>:f r4.0<8;8,1>:f r5.0<8;8,1>:f { Align1 }",
                     "mac (8) acc0.0<1>:f r6.0<8;8,1>:f r7.0<8;8,1>:f { Align1 }",
                     "mac (8) r12.0<1>:f r8.0<8;8,1>:f r9.0<8;8,1>:f { Align1 }"}),
              run.Lines());
    eutest::CEUMachine m(7);
    for (unsigned int s = 0; s < 8; ++s)
    {
        Fill(m, 2 + s, Bits(1.0f + s));
    }
    ASSERT_TRUE(run.Run(m));
    EXPECT_EQ(Bits(100.0f), m.GrfDword(12, 5)); // 1*2 + 3*4 + 5*6 + 7*8
}

TEST(LIRCSALUAccumulator, Simd16DotProductIntoSplitMessageRegisters)
{
    CConversionRun run(7);
    CCSALUBuilder b(7, GEN4_CSIL_FDP3, 16);
    for (unsigned int s = 0; s < 6; ++s)
    {
        b.Src(s, 10 + 2 * s);
    }
    b.Dst(0, 30).Mrf(2, 7);
    ASSERT_EQ(1u, run.Convert(b.I()));
    // Here the last mac stays in the accumulator, unlike in the SIMD8 case, because the split
    // message registers cannot take a compressed result. Two moves then copy acc0 to m2 and acc1
    // to m7.
    EXPECT_EQ((Lines{"mul (16) acc0.0<1>:f r10.0<8;8,1>:f r12.0<8;8,1>:f { Align1, Compr }",
                     "mac (16) acc0.0<1>:f r14.0<8;8,1>:f r16.0<8;8,1>:f { Align1, Compr }",
                     "mac (16) acc0.0<1>:f r18.0<8;8,1>:f r20.0<8;8,1>:f { Align1, Compr }",
                     "mov (8) m2.0<1>:f acc0.0<8;8,1>:f { Align1 }",
                     "mov (8) m7.0<1>:f acc1.0<8;8,1>:f { Align1, SecHalf }"}),
              run.Lines());
}

TEST(LIRCSALUAccumulator, GradientsPerSubspan)
{
    struct Case
    {
        GEN4_CSIL_OPCODE opcode;
        bool negate, scalar;
        float result;
    };
    // The subspan holds 1, 2 in its upper row and 5, 6 in its lower one. X is right minus left, 2
    // - 1 = 1. Y is upper minus lower, 1 - 5 = -4. A replicated scalar has no difference between
    // pixels and gives 0.
    const Case cases[] = {
        {GEN4_CSIL_GRADIENT_Y, false, false, -4.0f}, {GEN4_CSIL_GRADIENT_X, false, false, 1.0f},
        {GEN4_CSIL_GRADIENT_Y, true, false, 4.0f},   {GEN4_CSIL_GRADIENT_X, true, false, -1.0f},
        {GEN4_CSIL_GRADIENT_X, false, true, 0.0f},
    };
    const float subspan[4] = {1.0f, 2.0f, 5.0f, 6.0f};
    for (const Case& c : cases)
    {
        CConversionRun run(7);
        CCSALUBuilder b(7, c.opcode);
        b.Src(0, 2).Dst(0, 5);
        b.I().SetSourceNegate(0, c.negate);
        if (c.scalar)
        {
            ASSERT_EQ(1u, b.I().ConvertSourceToReplicateScalar(0, 2, 1));
        }
        ASSERT_EQ(1u, run.Convert(b.I()));
        eutest::CEUMachine m(7);
        for (unsigned int d = 0; d < 8; ++d)
        {
            // The second subspan is the first plus 10, which cancels in each difference. A
            // gradient that mixed pixels of the two subspans would miss the expected value.
            m.SetGrfFloat(2, d, subspan[d % 4] + (d < 4 ? 0.0f : 10.0f));
        }
        ASSERT_TRUE(run.Run(m));
        for (unsigned int d = 0; d < 8; ++d)
        {
            EXPECT_EQ(Bits(c.result), m.GrfDword(5, d)) << c.opcode << " " << c.negate << " " << d << "\n"
                                                         << run.Text();
        }
    }
    CConversionRun y(7);
    CCSALUBuilder b(7, GEN4_CSIL_GRADIENT_Y);
    b.Src(0, 2).Dst(0, 5);
    ASSERT_EQ(1u, y.Convert(b.I()));
    // The <4;4,0> region repeats one element over four channels: r2.0 and r2.2 for the first
    // subspan, then the elements four further on for the second. All four pixels of a subspan thus
    // share one gradient.
    EXPECT_EQ((Lines{"add (8) r5.0<1>:f -r2.2<4;4,0>:f r2.0<4;4,0>:f { Align1 }"}), y.Lines());
}

} // namespace

// The channel-serial math-box messages of generations 4 to 5.75: one SIMD8 message per half, operand
// 1 moved into the second message register of its half, operands already in place left alone, and the
// results the EU interpreter's math box gives for them.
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

uint32_t Bits(float v)
{
    uint32_t bits = 0;
    memcpy(&bits, &v, 4);
    return bits;
}

TEST(LIRCSALUMathbox, Simd16SquareRootIsOneMessagePerHalf)
{
    CConversionRun run(3);
    CCSALUBuilder b(3, GEN4_CSIL_FSQRT, 16);
    b.Src(0, 10).Dst(0, 20);
    b.I().m_FirstMRF = 3;
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ((Lines{"send (8) r20.0<1>:f m3 r10.0<8;8,1>:f 0x01110004 { Align1 }",
                     "send (8) r21.0<1>:f m4 r11.0<8;8,1>:f 0x01110004 { Align1, SecHalf }"}),
              run.Lines());
    eutest::CEUMachine m(3);
    m.SetDispatchMask(0xFFFF);
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfFloat(10, d, 16.0f);
        m.SetGrfFloat(11, d, 9.0f);
    }
    ASSERT_TRUE(run.Run(m));
    EXPECT_EQ(Bits(4.0f), m.GrfDword(20, 0));
    EXPECT_EQ(Bits(3.0f), m.GrfDword(21, 7));
}

TEST(LIRCSALUMathbox, PowerMovesOperandOneUnlessAlreadyInPlace)
{
    struct Case
    {
        uint32_t inPlace;
        Lines lines;
    };
    // Descriptor of render core 7: message length 2 (bits 25-28), response length 1 (bits 20-23),
    // function 10 (bits 0-3).
    const Case cases[] = {
        {0,
         {"mov (8) m3.0<1>:f r11.0<8;8,1>:f { Align1 }", "send (8) r20.0<1>:f m2 r10.0<8;8,1>:f 0x01 0x0410000A { Align1 }"}},
        {2, {"send (8) r20.0<1>:f m2 r10.0<8;8,1>:f 0x01 0x0410000A { Align1 }"}},
        {1,
         {"mov (8) m3.0<1>:f r11.0<8;8,1>:f { Align1 }", "send (8) r20.0<1>:f m2 null 0x01 0x0410000A { Align1 }"}},
    };
    for (const Case& c : cases)
    {
        CConversionRun run(7);
        CCSALUBuilder b(7, GEN4_CSIL_FPOW);
        b.Src(0, 10).Src(1, 11).Dst(0, 20);
        b.I().m_FirstMRF = 2;
        b.I().m_DirectMRFSlotMask[0] = c.inPlace;
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ(c.lines, run.Lines()) << c.inPlace;
    }
    CConversionRun run(7);
    CCSALUBuilder b(7, GEN4_CSIL_FPOW);
    b.Src(0, 10).Src(1, 11).Dst(0, 20);
    b.I().m_FirstMRF = 2;
    ASSERT_EQ(1u, run.Convert(b.I()));
    eutest::CEUMachine m(7);
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfFloat(10, d, 2.0f);
        m.SetGrfFloat(11, d, 3.0f);
    }
    ASSERT_TRUE(run.Run(m));
    EXPECT_EQ(Bits(8.0f), m.GrfDword(20, 4));
}

// The divisions hold the divisor in source 0 and the dividend in source 1; the math box divides its
// first operand by its second, so the dividend goes with the send and the divisor into the next
// message register.
TEST(LIRCSALUMathbox, Simd16QuotientSendsTheDividendFirst)
{
    CConversionRun run(7);
    CCSALUBuilder b(7, GEN4_CSIL_QUOT_D, 16);
    b.Src(0, 10).Src(1, 12).Dst(0, 20);
    b.I().m_FirstMRF = 2;
    EXPECT_EQ(4u, b.I().m_MRFCount);
    ASSERT_EQ(1u, run.Convert(b.I()));
    // Signed integers: bit 4 of the descriptor, function 12.
    EXPECT_EQ((Lines{"mov (8) m3.0<1>:d r10.0<8;8,1>:d { Align1 }",
                     "send (8) r20.0<1>:d m2 r12.0<8;8,1>:d 0x01 0x0410001C { Align1 }",
                     "mov (8) m5.0<1>:d r11.0<8;8,1>:d { Align1, SecHalf }",
                     "send (8) r21.0<1>:d m4 r13.0<8;8,1>:d 0x01 0x0410001C { Align1, SecHalf }"}),
              run.Lines());
    eutest::CEUMachine m(7);
    m.SetDispatchMask(0xFFFF);
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfDword(10, d, 2u);
        m.SetGrfDword(11, d, uint32_t(-2));
        m.SetGrfDword(12, d, 7u);
        m.SetGrfDword(13, d, 9u);
    }
    ASSERT_TRUE(run.Run(m));
    EXPECT_EQ(3u, m.GrfDword(20, 0));          // 7 / 2
    EXPECT_EQ(uint32_t(-4), m.GrfDword(21, 5)); // 9 / -2
}

TEST(LIRCSALUMathbox, RemainderOfUnsignedOperands)
{
    CConversionRun run(7);
    CCSALUBuilder b(7, GEN4_CSIL_REM_UD);
    b.Src(0, 10).Src(1, 11).Dst(0, 20);
    b.I().m_FirstMRF = 2;
    ASSERT_EQ(1u, run.Convert(b.I()));
    ASSERT_EQ(2u, run.Lines().size());
    EXPECT_NE(std::string::npos, run.Lines()[1].find("0x0410000D")) << run.Text(); // unsigned, function 13
    eutest::CEUMachine m(7);
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfDword(10, d, 5u);
        m.SetGrfDword(11, d, 0xFFFFFFFFu);
    }
    ASSERT_TRUE(run.Run(m));
    EXPECT_EQ(0u, m.GrfDword(20, 2)); // 4294967295 mod 5
}

// Operands whose producers wrote them into the message registers: the bits follow the sources'
// slots, after a predicate's flag slot; for a division source 1 is the first message register.
TEST(LIRCSALUMathbox, OperandsAlreadyInPlaceFollowTheirSlots)
{
    struct Case
    {
        GEN4_CSIL_OPCODE opcode;
        bool predicated;
        uint32_t inPlace;
        Lines lines;
    };
    const Case cases[] = {
        {GEN4_CSIL_QUOT_D, false, 1, {"send (8) r20.0<1>:d m2 r11.0<8;8,1>:d 0x01 0x0410001C { Align1 }"}},
        {GEN4_CSIL_QUOT_D, false, 2,
         {"mov (8) m3.0<1>:d r10.0<8;8,1>:d { Align1 }", "send (8) r20.0<1>:d m2 null 0x01 0x0410001C { Align1 }"}},
        {GEN4_CSIL_FPOW, true, 2,
         {"mov (8) r20.0<1>:f r12.0<8;8,1>:f { Align1 }", "(+f0.0.xyzw ) mov (8) m3.0<1>:f r11.0<8;8,1>:f { Align1 }",
          "(+f0.0.xyzw ) send (8) r20.0<1>:f m2 null 0x01 0x0410000A { Align1 }"}},
    };
    for (const Case& c : cases)
    {
        CConversionRun run(7);
        CCSALUBuilder b(7, c.opcode, 8, c.predicated);
        if (c.predicated)
        {
            b.I().m_pLiveChannelMask[b.I().RegDest(0)] = 0x1;
            b.I().AddUnwrittenDestinationsAsSources();
            b.Flag(0).Src(2, 12);
        }
        b.Src(0, 10).Src(1, 11).Dst(0, 20);
        b.I().m_FirstMRF = 2;
        b.I().m_DirectMRFSlotMask[0] = c.inPlace;
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ(c.lines, run.Lines()) << c.opcode << " " << c.inPlace;
    }
}

// After allocation the sources written in place leave the instruction: a SIMD16 operand whose first
// half went in place keeps one slot, its second half's register.
TEST(LIRCSALUMathbox, Simd16OperandHalfInPlace)
{
    CConversionRun run(7);
    CCSALUBuilder b(7, GEN4_CSIL_FPOW, 16);
    b.Src(0, 10).Src(1, 12).Dst(0, 20);
    b.I().m_FirstMRF = 2;
    b.I().m_DirectMRFSlotMask[0] = 4; // source 1, first half
    b.I().RemoveUnusedRegSources();
    ASSERT_EQ(1u, b.I().m_pSourceSize[1]);
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ((Lines{"send (8) r20.0<1>:f m2 r10.0<8;8,1>:f 0x01 0x0410000A { Align1 }",
                     "mov (8) m5.0<1>:f r13.0<8;8,1>:f { Align1, SecHalf }",
                     "send (8) r21.0<1>:f m4 r11.0<8;8,1>:f 0x01 0x0410000A { Align1, SecHalf }"}),
              run.Lines());
}

TEST(LIRCSALUMathbox, SaturateGoesIntoTheDescriptor)
{
    CConversionRun run(7);
    CCSALUBuilder b(7, GEN4_CSIL_FSIN);
    b.Src(0, 10).Dst(0, 20);
    b.I().SetDestinationSaturate(0, true);
    ASSERT_EQ(1u, run.Convert(b.I()));
    ASSERT_EQ(1u, run.Lines().size());
    EXPECT_EQ(std::string::npos, run.Lines()[0].find(".sat")) << run.Lines()[0];
}

} // namespace

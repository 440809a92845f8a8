// The render core 8 pixel ALU forms: lrp, the masked NaN clean-up, the pixel-mask copy and the
// sample index, as listings and runs in the EU interpreter.
#include "GHAL3D/lir/instructions/Gen4PSALUInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/LIRConversionRun.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using lirtest::CConversionRun;

namespace
{

using Lines = std::vector<std::string>;

// Results come back from the interpreter as raw dwords, so expected floats are turned into the
// same form: 1.0f becomes 0x3F800000. The comparison is then exact, with no tolerance.
uint32_t Bits(float v)
{
    uint32_t bits = 0;
    memcpy(&bits, &v, 4);
    return bits;
}

class CGen6PSBuilder
{
public:
    CGen6PSBuilder(GEN4_PSIL_OPCODE opcode, unsigned int executionSize, unsigned int size)
    {
        // EXPECT is used because a constructor cannot return from a failed ASSERT. A failed
        // creation therefore does not stop the test, and I(), Src() and Dst() would go on to use
        // m_pI.
        EXPECT_EQ(1u, CGen4PSALUInstruction::Create(kerneltest::Platform(8), opcode, executionSize, size, m_pI));
    }
    ~CGen6PSBuilder() { CGen4PSALUInstruction::Delete(m_pI); }
    CGen6PSBuilder(const CGen6PSBuilder&) = delete;
    CGen6PSBuilder& operator=(const CGen6PSBuilder&) = delete;
    CGen4PSALUInstruction& I() { return *m_pI; }

    CGen6PSBuilder& Src(unsigned int i, uint32_t reg)
    {
        const unsigned int s = m_pI->RegSource(i);
        for (unsigned int k = 0; k < m_pI->m_pSourceSize[s]; ++k)
        {
            // An operand of size n takes n consecutive registers: Src(0, 10) writes r10 and r11
            // for a source of size 2, and just r10 for one of size 1.
            m_pI->m_pSourceSlots[m_pI->m_pSourceFirstSlot[s] + k] = reg + k;
        }
        return *this;
    }
    CGen6PSBuilder& Dst(unsigned int j, uint32_t reg)
    {
        const unsigned int d = m_pI->RegDest(j);
        for (unsigned int k = 0; k < m_pI->m_pDestSize[d]; ++k)
        {
            m_pI->m_pDestSlots[m_pI->m_pDestFirstSlot[d] + k] = reg + k;
        }
        return *this;
    }
    CGen6PSBuilder& Flag(uint32_t flag)
    {
        // The flag goes straight into destination operand 0 rather than through RegDest, so this
        // belongs on opcodes with a flag destination. On CLAMPNAN it leaves the registers set by
        // Dst() alone.
        m_pI->m_pDestSlots[m_pI->m_pDestFirstSlot[0]] = flag;
        return *this;
    }

private:
    CGen4PSALUInstruction* m_pI = nullptr;
};

} // namespace

TEST(LIRPSALUGen6, Layouts)
{
    CGen6PSBuilder clamp(GEN4_PSIL_CLAMPNAN, 16, 2);
    EXPECT_EQ(1u, clamp.I().m_FlagSourceCount);
    EXPECT_EQ(5u, clamp.I().m_RegSourceCount);
    EXPECT_EQ(4u, clamp.I().m_RegDestCount);
    EXPECT_EQ(1u, clamp.I().m_FlagDestCount);
    // A component source spans two registers at 16 channels, while the pixel mask, source 4, is a
    // single register.
    EXPECT_EQ(2u, clamp.I().m_pSourceSize[clamp.I().RegSource(3)]);
    EXPECT_EQ(1u, clamp.I().m_pSourceSize[clamp.I().RegSource(4)]);
    CGen6PSBuilder sample(GEN4_PSIL_SAMPLEINDEX, 16, 2);
    EXPECT_EQ(2u, sample.I().m_RegSourceCount);
    EXPECT_EQ(2u, sample.I().m_pDestSize[sample.I().RegDest(0)]);
    EXPECT_TRUE(sample.I().ExtendSourceLiveRanges());
    CGen6PSBuilder mask(GEN4_PSIL_COPYPIXELMASK, 16, 2);
    EXPECT_EQ(1u, mask.I().m_RegSourceCount);
    EXPECT_EQ(0u, mask.I().m_RegDestCount);
    EXPECT_EQ(1u, mask.I().m_FlagDestCount);
    EXPECT_EQ(1u, mask.I().m_pSourceSize[mask.I().RegSource(0)]);
}

TEST(LIRPSALUGen6, LrpIsOneThreeSourceInstructionOfEightChannels)
{
    CConversionRun run(8);
    CGen6PSBuilder b(GEN4_PSIL_FLRP, 16, 1);
    b.Src(0, 10).Src(1, 11).Src(2, 12).Dst(0, 20);
    b.I().SetFogComponent(2);
    ASSERT_EQ(1u, run.Convert(b.I()));
    const Lines lines = run.Lines();
    ASSERT_EQ(1u, lines.size());
    // The run below cannot tell a replicated r12.2 from a per-channel read, because r12 holds 8 in
    // all its elements. The listing is what pins the component picked by SetFogComponent(2).
    EXPECT_EQ(0u, lines[0].find("lrp (8) r20.0")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find("r12.2")) << lines[0];
    eutest::CEUMachine m(8);
    for (unsigned int p = 0; p < 8; ++p)
    {
        m.SetGrfFloat(10, p, 0.25f);
        m.SetGrfFloat(11, p, 4.0f * p);
        m.SetGrfFloat(12, p, 8.0f);
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int p = 0; p < 8; ++p)
    {
        // The blend is src0 * src1 + (1 - src0) * src2, which is p + 6 here: pixel 3 gives 0.25 *
        // 12 + 0.75 * 8 = 9.
        EXPECT_EQ(Bits(0.25f * 4.0f * p + 0.75f * 8.0f), m.GrfDword(20, p)) << p;
    }
    CConversionRun mrf(8);
    CGen6PSBuilder toMrf(GEN4_PSIL_FLRP, 8, 1);
    toMrf.Src(0, 10).Src(1, 11).Src(2, 12).Dst(0, 20);
    // With a direct message register count set, the result lands in m6 and the r20 given by Dst()
    // is not used.
    toMrf.I().m_DirectMRFSlotCount = 1;
    toMrf.I().m_FirstMRF = 6;
    ASSERT_EQ(1u, mrf.Convert(toMrf.I()));
    EXPECT_EQ(0u, mrf.Lines()[0].find("lrp (8) m6.0")) << mrf.Lines()[0];
}

TEST(LIRPSALUGen6, CopyPixelMaskIntoAFlag)
{
    CConversionRun run(8);
    CGen6PSBuilder b(GEN4_PSIL_COPYPIXELMASK, 16, 2);
    b.Src(0, 1).Flag(1);
    ASSERT_EQ(1u, run.Convert(b.I()));
    ASSERT_EQ(1u, run.Lines().size());
    EXPECT_NE(std::string::npos, run.Lines()[0].find("r1.14<0;1,0>:uw")) << run.Lines()[0];
    eutest::CEUMachine m(8);
    // Dword 7 of r1 is words 14 and 15. The flag must receive the low half, 0x5A3C, and the 0xBEEF
    // above it must not leak in.
    m.SetGrfDword(1, 7, 0xBEEF5A3Cu);
    ASSERT_TRUE(run.Run(m));
    EXPECT_EQ(0x5A3Cu, m.Flag(1));
    EXPECT_EQ(0u, m.Flag(0));
}

TEST(LIRPSALUGen6, SampleIndex)
{
    {
        CConversionRun run(8);
        CGen6PSBuilder b(GEN4_PSIL_SAMPLEINDEX, 16, 2);
        b.Src(0, 2).Src(1, 1).Dst(0, 20);
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ(2u, run.Lines().size());
        eutest::CEUMachine m(8);
        // The bytes, lowest first, are 1, 2, 3 and 4, one per group of four pixels. Pixel 5 reads
        // 2 into r20.5 and pixel 13 reads 4 into r21.5.
        m.SetGrfDword(2, 0, 0x04030201u);
        ASSERT_TRUE(run.Run(m));
        for (unsigned int p = 0; p < 16; ++p)
        {
            EXPECT_EQ(1u + p / 4, m.GrfDword(20 + p / 8, p % 8)) << p;
        }
    }
    for (uint32_t bit6 : {0u, 0x40u})
    {
        CConversionRun run(8);
        CGen6PSBuilder b(GEN4_PSIL_SAMPLEINDEX, 8, 1);
        b.Src(0, 2).Src(1, 1).Dst(0, 20);
        ASSERT_EQ(1u, run.Convert(b.I()));
        const Lines lines = run.Lines();
        ASSERT_EQ(3u, lines.size());
        EXPECT_EQ(0u, lines[2].find("add (4) r20.4<1>:ud")) << lines[2];
        eutest::CEUMachine m(8);
        // Bit 6 of r1.0 decides whether 2 is added to the indices. The other bits, 0x80 among
        // them, are set in both rounds to show that they have no effect. With bit 6 set, pixels
        // 0-3 get 0 + 2 and pixels 4-7 get 7 + 2 = 9.
        m.SetGrfDword(1, 0, 0x12345600u | bit6 | 0x80u);
        m.SetGrfDword(2, 0, 0x00000700u);
        ASSERT_TRUE(run.Run(m));
        const uint32_t low = bit6 != 0 ? 2u : 0u;
        for (unsigned int p = 0; p < 8; ++p)
        {
            EXPECT_EQ(p < 4 ? low : low + 7u, m.GrfDword(20, p)) << bit6 << " " << p;
        }
    }
}

TEST(LIRPSALUGen6, NaNCleanUpIsMaskedByThePixelMask)
{
    CConversionRun run(8);
    CGen6PSBuilder b(GEN4_PSIL_CLAMPNAN, 8, 1);
    b.Src(0, 10).Src(1, 11).Src(2, 12).Src(3, 13).Src(4, 1).Dst(0, 20).Dst(1, 21).Dst(2, 22).Dst(3, 23).Flag(0);
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ(12u, run.Lines().size()) << "three instructions per component";
    eutest::CEUMachine m(8);
    // Mask word: pixels 0 to 5 only.
    m.SetGrfDword(1, 0, 0x003F);
    for (unsigned int r = 0; r < 4; ++r)
    {
        for (unsigned int p = 0; p < 8; ++p)
        {
            // NaNs sit where p + r is even, so neighbouring components have them in different
            // pixels and a flag left over from one component would spoil the next.
            m.SetGrfDword(10 + r, p, (p + r) % 2 == 0 ? 0xFFC00001u : Bits(1.0f + p));
        }
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int r = 0; r < 4; ++r)
    {
        for (unsigned int p = 0; p < 8; ++p)
        {
            const bool nan = (p + r) % 2 == 0;
            // A NaN becomes zero just in the pixels the mask enables. Pixel 6 of r10 is a NaN
            // outside 0x3F and must arrive in r20 with its bits unchanged.
            const uint32_t expected = nan ? (p < 6 ? 0u : 0xFFC00001u) : Bits(1.0f + p);
            EXPECT_EQ(expected, m.GrfDword(20 + r, p)) << r << " " << p;
        }
    }
}

// The pixel ALU instruction: creation by render core and opcode, the fog component, the value-numbering
// key, and the Align1 lowering of the header merges, positions, deltas and interpolations, checked as
// listings and by running the code in the EU interpreter on a hand-made pixel payload.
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

// GrfDword and MrfDword return raw bits, so a float expectation is compared as its bit pattern.
// The inputs in these tests are small multiples of powers of two, which keeps the arithmetic exact
// and makes such a strict check possible.
uint32_t Bits(float v)
{
    uint32_t bits = 0;
    memcpy(&bits, &v, 4);
    return bits;
}

// A pixel ALU instruction with its slot registers written as allocation would.
class CPSBuilder
{
public:
    // A size of 0 means the usual register count for the width: 2 for 16 channels, otherwise 1.
    // The result is stored instead of checked, since several tests create instructions that must
    // be refused.
    CPSBuilder(uint32_t core, GEN4_PSIL_OPCODE opcode, unsigned int executionSize = 8, unsigned int size = 0)
    {
        m_Result = CGen4PSALUInstruction::Create(kerneltest::Platform(core), opcode, executionSize,
                                                 size != 0 ? size : (executionSize == 16 ? 2 : 1), m_pI);
    }
    // Delete also runs after a refused creation, when m_pI is still null, so it has to accept a
    // null pointer.
    ~CPSBuilder() { CGen4PSALUInstruction::Delete(m_pI); }
    CPSBuilder(const CPSBuilder&) = delete;
    CPSBuilder& operator=(const CPSBuilder&) = delete;

    RETVAL Result() const { return m_Result; }
    CGen4PSALUInstruction& I() { return *m_pI; }
    CGen4PSALUInstruction* Ptr() { return m_pI; }

    CPSBuilder& Src(unsigned int i, uint32_t reg)
    {
        const unsigned int s = m_pI->RegSource(i);
        for (unsigned int k = 0; k < m_pI->m_pSourceSize[s]; ++k)
        {
            // The slots get consecutive registers, as many as the operand's size. A source of size
            // 4 given r10 occupies r10 to r13, so callers have to space their operands by the
            // sizes of the opcode in use.
            m_pI->m_pSourceSlots[m_pI->m_pSourceFirstSlot[s] + k] = reg + k;
        }
        return *this;
    }
    CPSBuilder& Dst(uint32_t reg)
    {
        const unsigned int d = m_pI->RegDest(0);
        for (unsigned int k = 0; k < m_pI->m_pDestSize[d]; ++k)
        {
            m_pI->m_pDestSlots[m_pI->m_pDestFirstSlot[d] + k] = reg + k;
        }
        return *this;
    }
    CPSBuilder& Mrf(uint32_t first, uint32_t second)
    {
        // The count covers the whole of destination 0, so the result goes to message registers in
        // full and not to the registers set by Dst(). The first register serves pixels 0-7 and the
        // second pixels 8-15. They need not be adjacent, but whether they are changes the code
        // that conversion emits.
        m_pI->m_DirectMRFSlotCount = m_pI->m_pDestSize[m_pI->RegDest(0)];
        m_pI->m_FirstMRF = first;
        m_pI->m_SecondMRF = second;
        return *this;
    }

private:
    CGen4PSALUInstruction* m_pI = nullptr;
    RETVAL m_Result = 0;
};

// The payload register r1 with the subspan origins (10, 20), (12, 20), (10, 22), (12, 22) in words 4-11.
void SetSubspanOrigins(eutest::CEUMachine& m, unsigned int reg = 1)
{
    const uint32_t xy[4][2] = {{10, 20}, {12, 20}, {10, 22}, {12, 22}};
    for (unsigned int k = 0; k < 4; ++k)
    {
        // X goes into the low word and Y into the high one. For k = 1, dword 3 becomes 12 | 20 <<
        // 16, which is words 6 and 7 of the register.
        m.SetGrfDword(reg, 2 + k, xy[k][0] | xy[k][1] << 16);
    }
}

// Pixels run through one 2x2 subspan after another: left and right of the upper row, then of the
// lower row. Pixel 13 is the second pixel of subspan 3, whose origin is (12, 22), so it lies at
// (13, 22). These tables must agree with the origins in SetSubspanOrigins.
constexpr uint32_t kPixelX[16] = {10, 11, 10, 11, 12, 13, 12, 13, 10, 11, 10, 11, 12, 13, 12, 13};
constexpr uint32_t kPixelY[16] = {20, 20, 21, 21, 20, 20, 21, 21, 22, 22, 23, 23, 22, 22, 23, 23};

uint32_t Word(const eutest::CEUMachine& m, unsigned int reg, unsigned int w)
{
    // Two words share a dword, low word first: word 5 is the upper half of dword 2.
    return (m.GrfDword(reg, w / 2) >> (16 * (w % 2))) & 0xFFFF;
}

} // namespace

TEST(LIRPSALU, CreateByRenderCoreAndOpcode)
{
    for (uint32_t core : {2u, 9u})
    {
        CPSBuilder b(core, GEN4_PSIL_UWX);
        // An unsupported render core answers 8, while a refused opcode answers 2 further down. In
        // both cases the pointer stays null, so a test must look at Result() before it touches
        // I().
        EXPECT_EQ(8u, b.Result()) << core;
        EXPECT_EQ(nullptr, b.Ptr()) << core;
    }
    {
        CPSBuilder b(8, GEN4_PSIL_FX);
        ASSERT_EQ(1u, b.Result());
        // Core 8 gets the derived class and core 7 the base class. The cast tells them apart,
        // since both report the same instruction type.
        EXPECT_NE(nullptr, dynamic_cast<CGen6PSALUInstruction*>(b.Ptr()));
        EXPECT_EQ(GEN4_LIR_PS_ALU, b.I().m_Type);
    }
    {
        CPSBuilder b(7, GEN4_PSIL_FX);
        ASSERT_EQ(1u, b.Result());
        EXPECT_EQ(nullptr, dynamic_cast<CGen6PSALUInstruction*>(b.Ptr()));
    }
    {
        // Opcode 24 belongs to the render-target writes, which have an instruction class of their
        // own, so the ALU factory has to turn it down.
        CPSBuilder b(7, static_cast<GEN4_PSIL_OPCODE>(24));
        EXPECT_EQ(2u, b.Result());
        EXPECT_EQ(nullptr, b.Ptr());
    }
    {
        // The sample index form is created on core 8 but refused on core 7, at creation and not
        // later at conversion.
        CPSBuilder b(7, GEN4_PSIL_SAMPLEINDEX);
        EXPECT_EQ(2u, b.Result());
        EXPECT_EQ(nullptr, b.Ptr());
    }
    // COPYPIXELMASK is laid out here but only the generation 6 class converts it.
    CPSBuilder b(7, GEN4_PSIL_COPYPIXELMASK);
    ASSERT_EQ(1u, b.Result());
    b.Src(0, 1);
    CConversionRun run(7);
    EXPECT_EQ(2u, run.Convert(b.I()));
    EXPECT_TRUE(run.Lines().empty());
}

TEST(LIRPSALU, OperandLayouts)
{
    struct SCase
    {
        GEN4_PSIL_OPCODE Opcode;
        unsigned int Sources;
        unsigned int SourceSizes[4];
        unsigned int Dests;
        // Array entries that a row leaves out are zero and are not compared, because the loops
        // below stop at the row's own counts.
        unsigned int DestSizes[2];
        unsigned int FlagDests;
    };
    // n = 2 throughout.
    const SCase cases[] = {
        {GEN4_PSIL_SIMD32PAYLOADR0, 2, {1, 1}, 1, {1}, 0},
        {GEN4_PSIL_UWX, 1, {1}, 1, {1}, 0},
        {GEN4_PSIL_FX, 1, {1}, 1, {2}, 0},
        {GEN4_PSIL_FDELTAY, 2, {1, 1}, 1, {2}, 0},
        {GEN4_PSIL_FDELTAXY, 3, {1, 1, 1}, 1, {2}, 0},
        {GEN4_PSIL_FWMULTIPLE, 3, {2, 2, 2}, 1, {4}, 0},
        {GEN4_PSIL_FBARYCENTRICCOORDINATE, 2, {1, 4}, 1, {4}, 0},
        {GEN4_PSIL_FLINEARINTERPOLATE_HI, 3, {2, 2, 1}, 1, {2}, 0},
        {GEN4_PSIL_PIXELFOGEXP, 2, {2, 1}, 1, {2}, 0},
        {GEN4_PSIL_APPLYFOG, 3, {2, 2, 1}, 1, {2}, 0},
        {GEN4_PSIL_FLRP, 3, {2, 2, 2}, 1, {2}, 0},
        {GEN4_PSIL_FRONTFACING, 1, {1}, 0, {}, 1},
        {GEN4_PSIL_FANTIALIASALPHA8, 2, {1, 1}, 2, {2, 1}, 0},
        {GEN4_PSIL_FTOUD, 1, {2}, 1, {2}, 0},
        {GEN4_PSIL_CLAMPNAN, 4, {2, 2, 2, 2}, 4, {2, 2}, 1},
        {GEN4_PSIL_COPYPIXELMASK, 1, {2}, 0, {}, 1},
    };
    for (const SCase& c : cases)
    {
        CPSBuilder b(7, c.Opcode, 16, 2);
        ASSERT_EQ(1u, b.Result()) << c.Opcode;
        CGen4PSALUInstruction& i = b.I();
        // Core 7 lays out CLAMPNAN with four register sources and no flag source. On core 8 the
        // same opcode has a flag source and a fifth register source for the pixel mask, so this
        // table holds for core 7 alone.
        EXPECT_EQ(0u, i.m_FlagSourceCount) << c.Opcode;
        EXPECT_EQ(c.Sources, i.m_RegSourceCount) << c.Opcode;
        EXPECT_EQ(c.Dests, i.m_RegDestCount) << c.Opcode;
        EXPECT_EQ(c.FlagDests, i.m_FlagDestCount) << c.Opcode;
        EXPECT_GE(i.m_ImmediateCount, c.Sources) << c.Opcode;
        for (unsigned int s = 0; s < c.Sources; ++s)
        {
            EXPECT_EQ(c.SourceSizes[s], i.m_pSourceSize[i.RegSource(s)]) << c.Opcode << " source " << s;
        }
        // The second bound is needed for CLAMPNAN: it has four destinations, but DestSizes stores
        // two.
        for (unsigned int d = 0; d < c.Dests && d < 2; ++d)
        {
            EXPECT_EQ(c.DestSizes[d], i.m_pDestSize[i.RegDest(d)]) << c.Opcode << " destination " << d;
        }
        // The math-box fog forms send their n + 1 source registers.
        EXPECT_EQ(c.Opcode == GEN4_PSIL_PIXELFOGEXP ? 3u : 0u, i.m_MRFCount) << c.Opcode;
    }
    CPSBuilder alpha(7, GEN4_PSIL_FANTIALIASALPHA4, 8, 1);
    EXPECT_EQ(2u, alpha.I().m_ImmediateCount);
}

TEST(LIRPSALU, QueriesAndFogComponent)
{
    CPSBuilder b(7, GEN4_PSIL_APPLYFOG);
    EXPECT_EQ(0u, b.I().GetFogComponent());
    b.I().SetFogComponent(3);
    EXPECT_EQ(3u, b.I().GetFogComponent());
    // Components run from 0 to 3. Setting 4 is ignored without an error, and the earlier value of
    // 3 stays in place.
    b.I().SetFogComponent(4);
    EXPECT_EQ(3u, b.I().GetFogComponent());
    EXPECT_FALSE(b.I().SupportsReplicateSource());
    CPSBuilder lrp(7, GEN4_PSIL_FLRP);
    EXPECT_FALSE(lrp.I().SupportsReplicateSource());
    CPSBuilder fx(7, GEN4_PSIL_FX);
    EXPECT_TRUE(fx.I().SupportsReplicateSource());
    EXPECT_TRUE(fx.I().ExtendSourceLiveRanges());
    CPSBuilder ftoud(7, GEN4_PSIL_FTOUD);
    EXPECT_TRUE(ftoud.I().ExtendSourceLiveRanges());
}

TEST(LIRPSALU, KeysDifferByFogComponentAndSources)
{
    CPSBuilder a(7, GEN4_PSIL_FDELTAX);
    CPSBuilder b(7, GEN4_PSIL_FDELTAX);
    // The two instructions differ in their destination, r30 against r31. Their keys must still
    // match, because value numbering looks for the same operation on the same sources, wherever
    // the result goes.
    a.Src(0, 20).Src(1, 2).Dst(30);
    b.Src(0, 20).Src(1, 2).Dst(31);
    SGen4LIRValueNumberingHashKey* ka = nullptr;
    SGen4LIRValueNumberingHashKey* kb = nullptr;
    ASSERT_EQ(1u, a.I().CreateHashKey(ka));
    ASSERT_EQ(1u, b.I().CreateHashKey(kb));
    const uint32_t size = ValueNumberingHashKeySize(GEN4_LIR_PS_ALU);
    // The keys are compared byte by byte over this size. It has to be the size of the pixel ALU
    // key itself, since a shorter comparison could stop before the bytes that set two keys apart.
    ASSERT_EQ(sizeof(SGen4PSALUValueNumberingHashKey), size);
    EXPECT_EQ(GEN4_LIR_PS_ALU, ka->Type);
    EXPECT_EQ(0, memcmp(ka, kb, size)) << "same operation on the same sources";
    // Each key belongs to the caller. It is deleted before kb is passed to CreateHashKey again, as
    // the new key would overwrite the one pointer to the old one.
    SGen4LIRValueNumberingHashKey::Delete(kb);
    b.I().SetFogComponent(2);
    ASSERT_EQ(1u, b.I().CreateHashKey(kb));
    EXPECT_NE(0, memcmp(ka, kb, size));
    SGen4LIRValueNumberingHashKey::Delete(kb);
    CPSBuilder c(7, GEN4_PSIL_FDELTAX);
    // Source 0 is r21 instead of r20, and the fog component is back at its default, as in a. The
    // source register alone must make the keys differ.
    c.Src(0, 21).Src(1, 2).Dst(30);
    ASSERT_EQ(1u, c.I().CreateHashKey(kb));
    EXPECT_NE(0, memcmp(ka, kb, size));
    SGen4LIRValueNumberingHashKey::Delete(kb);
    SGen4LIRValueNumberingHashKey::Delete(ka);
}

TEST(LIRPSALU, ReplicatedSourcesAreRefused)
{
    for (GEN4_PSIL_OPCODE op : {GEN4_PSIL_UWX, GEN4_PSIL_FX, GEN4_PSIL_FDELTAX, GEN4_PSIL_SIMD32PAYLOADR0,
                                GEN4_PSIL_FLINEARINTERPOLATE_LO})
    {
        CPSBuilder b(7, op);
        b.Src(0, 1).Dst(20);
        for (unsigned int s = 1; s < b.I().m_RegSourceCount; ++s)
        {
            b.Src(s, 2 + s);
        }
        // Source 0 now names component 1 of r5 as a scalar for all channels. The change itself
        // succeeds. It is conversion that refuses it, and it must do so before appending an
        // instruction, so that no partial code is left in the stream.
        ASSERT_EQ(1u, b.I().ConvertSourceToReplicateScalar(0, 5, 1)) << op;
        CConversionRun run(7);
        EXPECT_EQ(2u, run.Convert(b.I())) << op;
        EXPECT_TRUE(run.Lines().empty()) << op;
    }
}

TEST(LIRPSALU, PositionListings)
{
    struct SCase
    {
        GEN4_PSIL_OPCODE Opcode;
        unsigned int ExecutionSize;
        Lines Expected;
    };
    // The region <2;4,0> reads one word for four channels and then steps two words on: r1.4 for
    // channels 0-3, r1.6 for channels 4-7. The :v immediate packs eight 4-bit integers, lowest
    // first, so 0x10101010 adds 0, 1, 0, 1 across a subspan and 0x11001100 adds 0, 0, 1, 1. The
    // word forms emit one 16-wide add even for execution size 8. The float forms emit one add per
    // eight pixels, the second starting four words later, at r1.8 or r1.9.
    const SCase cases[] = {
        {GEN4_PSIL_UWX, 8, {"add (16) r20.0<1>:uw r1.4<2;4,0>:uw 0x10101010:v { Align1 }"}},
        {GEN4_PSIL_UWY, 16, {"add (16) r20.0<1>:uw r1.5<2;4,0>:uw 0x11001100:v { Align1 }"}},
        {GEN4_PSIL_FX, 8, {"add (8) r20.0<1>:f r1.4<2;4,0>:uw 0x10101010:v { Align1, NoMask }"}},
        {GEN4_PSIL_FY,
         16,
         {"add (8) r20.0<1>:f r1.5<2;4,0>:uw 0x11001100:v { Align1, NoMask }",
          "add (8) r21.0<1>:f r1.9<2;4,0>:uw 0x11001100:v { Align1, NoMask }"}},
    };
    for (const SCase& c : cases)
    {
        CConversionRun run(7);
        CPSBuilder b(7, c.Opcode, c.ExecutionSize);
        b.Src(0, 1).Dst(20);
        ASSERT_EQ(1u, run.Convert(b.I())) << c.Opcode;
        EXPECT_EQ(c.Expected, run.Lines()) << c.Opcode;
    }
}

TEST(LIRPSALU, PositionsRun)
{
    for (uint32_t core : {7u, 8u})
    {
        for (GEN4_PSIL_OPCODE op : {GEN4_PSIL_UWX, GEN4_PSIL_UWY, GEN4_PSIL_FX, GEN4_PSIL_FY})
        {
            CConversionRun run(core);
            CPSBuilder b(core, op, 16);
            b.Src(0, 1).Dst(20);
            ASSERT_EQ(1u, run.Convert(b.I()));
            eutest::CEUMachine m(core);
            SetSubspanOrigins(m);
            ASSERT_TRUE(run.Run(m));
            const bool y = op == GEN4_PSIL_UWY || op == GEN4_PSIL_FY;
            const uint32_t* expected = y ? kPixelY : kPixelX;
            for (unsigned int p = 0; p < 16; ++p)
            {
                // Word positions pack all 16 pixels into r20, while float positions fill r20 and
                // r21 with eight pixels apiece. Pixel 13 is word 13 of r20 in one case and dword 5
                // of r21 in the other.
                if (op == GEN4_PSIL_UWX || op == GEN4_PSIL_UWY)
                {
                    EXPECT_EQ(expected[p], Word(m, 20, p)) << op << " pixel " << p;
                }
                else
                {
                    EXPECT_EQ(Bits(static_cast<float>(expected[p])), m.GrfDword(20 + p / 8, p % 8))
                        << op << " pixel " << p;
                }
            }
        }
    }
}

TEST(LIRPSALU, PositionsIntoSplitMessageRegisters)
{
    CConversionRun run(7);
    CPSBuilder b(7, GEN4_PSIL_FX, 16);
    b.Src(0, 1).Dst(20).Mrf(3, 7);
    ASSERT_EQ(1u, run.Convert(b.I()));
    // The halves keep their own message registers, m3 and m7, and the second one reads the origins
    // of subspans 2 and 3 from r1.8 on. The r20 given by Dst() does not appear.
    EXPECT_EQ((Lines{"add (8) m3.0<1>:f r1.4<2;4,0>:uw 0x10101010:v { Align1, NoMask }",
                     "add (8) m7.0<1>:f r1.8<2;4,0>:uw 0x10101010:v { Align1, NoMask }"}),
              run.Lines());
    eutest::CEUMachine m(7);
    SetSubspanOrigins(m);
    ASSERT_TRUE(run.Run(m));
    for (unsigned int p = 0; p < 8; ++p)
    {
        EXPECT_EQ(Bits(static_cast<float>(kPixelX[p])), m.MrfDword(3, p)) << p;
        EXPECT_EQ(Bits(static_cast<float>(kPixelX[8 + p])), m.MrfDword(7, p)) << p;
    }
}

TEST(LIRPSALU, DeltasRun)
{
    // UWX results in r10 (words), UWY in r11, the origin (9.5, 19.25) in r2.
    for (uint32_t core : {7u, 8u})
    {
        for (bool y : {false, true})
        {
            CConversionRun run(core);
            CPSBuilder b(core, y ? GEN4_PSIL_FDELTAY : GEN4_PSIL_FDELTAX, 16);
            b.Src(0, y ? 11 : 10).Src(1, 2).Dst(20);
            ASSERT_EQ(1u, run.Convert(b.I()));
            EXPECT_EQ(core == 8 ? 2u : 1u, run.Lines().size()) << "a conversion move first on core 8";
            eutest::CEUMachine m(core);
            for (unsigned int p = 0; p < 16; p += 2)
            {
                // The deltas take packed words as UWX and UWY leave them, two pixels to a dword
                // with the lower-numbered pixel in the low word. That is why p advances by two.
                m.SetGrfDword(10, p / 2, kPixelX[p] | kPixelX[p + 1] << 16);
                m.SetGrfDword(11, p / 2, kPixelY[p] | kPixelY[p + 1] << 16);
            }
            m.SetGrfFloat(2, 0, 9.5f);
            m.SetGrfFloat(2, 1, 19.25f);
            ASSERT_TRUE(run.Run(m));
            for (unsigned int p = 0; p < 16; ++p)
            {
                // The origin is subtracted from the pixel position. Pixel 1 gives 11 - 9.5 = 1.5
                // in X, and pixel 2 gives 21 - 19.25 = 1.75 in Y.
                const float expected = y ? kPixelY[p] - 19.25f : kPixelX[p] - 9.5f;
                EXPECT_EQ(Bits(expected), m.GrfDword(20 + p / 8, p % 8)) << core << " y " << y << " pixel " << p;
            }
        }
    }
}

TEST(LIRPSALU, DeltaListings)
{
    {
        CConversionRun run(7);
        CPSBuilder b(7, GEN4_PSIL_FDELTAX, 16);
        b.Src(0, 10).Src(1, 2).Dst(20);
        ASSERT_EQ(1u, run.Convert(b.I()));
        // The subtraction is an add of the negated origin, read as a scalar through <0;1,0>. Since
        // r20 and r21 are adjacent, one compressed instruction covers the 16 pixels.
        EXPECT_EQ((Lines{"add (16) r20.0<1>:f r10.0<8;8,1>:uw -r2.0<0;1,0>:f { Align1, Compr }"}), run.Lines());
    }
    {
        CConversionRun run(7);
        CPSBuilder b(7, GEN4_PSIL_FDELTAY, 16);
        b.Src(0, 10).Src(1, 2).Dst(20).Mrf(4, 9);
        ASSERT_EQ(1u, run.Convert(b.I()));
        // m4 and m9 are not adjacent, so a compressed add cannot reach both. The add is split, and
        // the second half reads words 8-15 of r10 and carries SecHalf so that it runs under the
        // channel enables of pixels 8-15.
        EXPECT_EQ((Lines{"add (8) m4.0<1>:f r10.0<8;8,1>:uw -r2.1<0;1,0>:f { Align1 }",
                         "add (8) m9.0<1>:f r10.8<8;8,1>:uw -r2.1<0;1,0>:f { Align1, SecHalf }"}),
                  run.Lines());
        eutest::CEUMachine m(7);
        for (unsigned int p = 0; p < 16; p += 2)
        {
            m.SetGrfDword(10, p / 2, kPixelY[p] | kPixelY[p + 1] << 16);
        }
        // FDELTAY reads element 1 of the origin register, so that is the one element filled in.
        // Pixel 10 then gives 23 - 20 = 3 in m9.2.
        m.SetGrfFloat(2, 1, 20.0f);
        ASSERT_TRUE(run.Run(m));
        for (unsigned int p = 0; p < 8; ++p)
        {
            EXPECT_EQ(Bits(kPixelY[p] - 20.0f), m.MrfDword(4, p)) << p;
            EXPECT_EQ(Bits(kPixelY[8 + p] - 20.0f), m.MrfDword(9, p)) << p;
        }
    }
    {
        CConversionRun run(7);
        CPSBuilder b(7, GEN4_PSIL_FDELTAX, 16);
        b.Src(0, 10).Src(1, 2).Dst(20).Mrf(4, 5);
        ASSERT_EQ(1u, run.Convert(b.I()));
        // With adjacent message registers the single compressed form comes back, now writing m4
        // and m5.
        EXPECT_EQ((Lines{"add (16) m4.0<1>:f r10.0<8;8,1>:uw -r2.0<0;1,0>:f { Align1, Compr }"}), run.Lines());
    }
}

TEST(LIRPSALU, RefusedSizesAndPairings)
{
    struct SCase
    {
        const char* Name;
        GEN4_PSIL_OPCODE Opcode;
        unsigned int ExecutionSize;
        uint32_t Dest;
        uint32_t Source0;
        bool Mrf;
        uint32_t SecondMrf;
    };
    // These rows collect the operand limits of conversion. Delta pairs need an even destination
    // register and cannot go to message registers, even adjacent ones. The 16-wide multiple needs
    // an even source and, like the 16-wide barycentric form, no message destination. The 8-wide
    // barycentric form does accept message registers when they are adjacent, as m5 and m6 are in a
    // later test, but not m3 with m6.
    const SCase cases[] = {
        {"delta at 4", GEN4_PSIL_FDELTAX, 4, 20, 10, false, 0},
        {"delta pairs at an odd register", GEN4_PSIL_FDELTAXY, 8, 21, 10, false, 0},
        {"delta pairs into message registers", GEN4_PSIL_FDELTAXY, 8, 20, 10, true, 4},
        {"SIMD16 multiple of an odd source", GEN4_PSIL_FWMULTIPLE, 16, 20, 11, false, 0},
        {"SIMD16 multiple into message registers", GEN4_PSIL_FWMULTIPLE, 16, 20, 10, true, 4},
        {"SIMD16 barycentric into message registers", GEN4_PSIL_FBARYCENTRICCOORDINATE, 16, 20, 10, true, 4},
        {"SIMD8 barycentric into split message registers", GEN4_PSIL_FBARYCENTRICCOORDINATE, 8, 20, 10, true, 6},
        {"interpolation at 4", GEN4_PSIL_FLINEARINTERPOLATE_LO, 4, 20, 10, false, 0},
    };
    for (const SCase& c : cases)
    {
        CConversionRun run(7);
        CPSBuilder b(7, c.Opcode, c.ExecutionSize, c.ExecutionSize == 16 ? 2 : 1);
        b.Src(0, c.Source0).Dst(c.Dest);
        for (unsigned int s = 1; s < b.I().m_RegSourceCount; ++s)
        {
            // The remaining sources start at r34 and r38: even, and four registers apart. They
            // neither overlap nor break an alignment rule, so a refusal can come just from what
            // the row is about.
            b.Src(s, 30 + 4 * s);
        }
        if (c.Mrf)
        {
            b.Mrf(3, c.SecondMrf);
        }
        EXPECT_EQ(2u, run.Convert(b.I())) << c.Name;
        // A refusal must leave the stream empty, which means that the operands are checked before
        // the first instruction is appended.
        EXPECT_TRUE(run.Lines().empty()) << c.Name;
    }
    CConversionRun noStream(7, false);
    CPSBuilder b(7, GEN4_PSIL_UWX);
    b.Src(0, 1).Dst(20);
    EXPECT_EQ(2u, noStream.Convert(b.I()));
}

TEST(LIRPSALU, Simd16DeltaPairsRun)
{
    for (uint32_t core : {7u, 8u})
    {
        CConversionRun run(core);
        // Size 4 is passed explicitly because the destination holds X and Y for both halves, r20
        // to r23. The default of 2 for 16 channels would leave no room for the second pair.
        CPSBuilder b(core, GEN4_PSIL_FDELTAXY, 16, 4);
        b.Src(0, 10).Src(1, 11).Src(2, 2).Dst(20);
        ASSERT_EQ(1u, run.Convert(b.I()));
        // There are four adds, X and Y for each half. Core 8 puts a conversion move in front of
        // each of them, which doubles the count.
        EXPECT_EQ(core == 8 ? 8u : 4u, run.Lines().size());
        eutest::CEUMachine m(core);
        for (unsigned int p = 0; p < 16; p += 2)
        {
            m.SetGrfDword(10, p / 2, kPixelX[p] | kPixelX[p + 1] << 16);
            m.SetGrfDword(11, p / 2, kPixelY[p] | kPixelY[p + 1] << 16);
        }
        m.SetGrfFloat(2, 0, 9.5f);
        m.SetGrfFloat(2, 1, 19.5f);
        ASSERT_TRUE(run.Run(m));
        for (unsigned int p = 0; p < 8; ++p)
        {
            // The results are interleaved by half: X and Y of pixels 0-7, then X and Y of pixels
            // 8-15. The plane instruction needs this order, as it reads its two deltas from
            // neighbouring registers.
            EXPECT_EQ(Bits(kPixelX[p] - 9.5f), m.GrfDword(20, p)) << core << " X half 0 " << p;
            EXPECT_EQ(Bits(kPixelY[p] - 19.5f), m.GrfDword(21, p)) << core << " Y half 0 " << p;
            EXPECT_EQ(Bits(kPixelX[8 + p] - 9.5f), m.GrfDword(22, p)) << core << " X half 1 " << p;
            EXPECT_EQ(Bits(kPixelY[8 + p] - 19.5f), m.GrfDword(23, p)) << core << " Y half 1 " << p;
        }
        // FDELTAX with origin 9.5: 0.5, 1.5, ...
        EXPECT_EQ(Bits(0.5f), m.GrfDword(20, 0));
        EXPECT_EQ(Bits(1.5f), m.GrfDword(20, 1));
    }
}

TEST(LIRPSALU, Simd16MultipleRun)
{
    CConversionRun run(7);
    CPSBuilder b(7, GEN4_PSIL_FWMULTIPLE, 16);
    b.Src(0, 10).Src(1, 12).Src(2, 14).Dst(20);
    ASSERT_EQ(1u, run.Convert(b.I()));
    eutest::CEUMachine m(7);
    for (unsigned int p = 0; p < 16; ++p)
    {
        m.SetGrfFloat(10 + p / 8, p % 8, 1.0f + p);
        m.SetGrfFloat(12 + p / 8, p % 8, -2.0f * p);
        m.SetGrfFloat(14 + p / 8, p % 8, 0.5f);
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int p = 0; p < 8; ++p)
    {
        // Sources 0 and 1 are both multiplied by source 2, and the products are interleaved by
        // half like the delta pairs. Pixel 9 has 10 in r11.1 and -18 in r13.1, which become 5 in
        // r22.1 and -9 in r23.1.
        EXPECT_EQ(Bits(0.5f * (1.0f + p)), m.GrfDword(20, p)) << p;
        EXPECT_EQ(Bits(0.5f * (-2.0f * p)), m.GrfDword(21, p)) << p;
        EXPECT_EQ(Bits(0.5f * (9.0f + p)), m.GrfDword(22, p)) << p;
        EXPECT_EQ(Bits(0.5f * (-2.0f * (8 + p))), m.GrfDword(23, p)) << p;
    }
}

TEST(LIRPSALU, BarycentricCoordinatesRun)
{
    // Planes (1, 2, -, 0.5) and (-1, 0.25, -, 3) in r2; the deltas laid out as FDELTAXY's.
    CConversionRun run(7);
    CPSBuilder b(7, GEN4_PSIL_FBARYCENTRICCOORDINATE, 16);
    b.Src(0, 2).Src(1, 10).Dst(20);
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ((Lines{"plane (8) r20.0<1>:f r2.0<0;1,0>:f r10.0<8;8,1>:f { Align1 }",
                     "plane (8) r21.0<1>:f r2.4<0;1,0>:f r10.0<8;8,1>:f { Align1 }",
                     "plane (8) r22.0<1>:f r2.0<0;1,0>:f r12.0<8;8,1>:f { Align1, SecHalf }",
                     "plane (8) r23.0<1>:f r2.4<0;1,0>:f r12.0<8;8,1>:f { Align1, SecHalf }"}),
              run.Lines());
    eutest::CEUMachine m(7);
    const float planes[8] = {1.0f, 2.0f, 0.0f, 0.5f, -1.0f, 0.25f, 0.0f, 3.0f};
    for (unsigned int k = 0; k < 8; ++k)
    {
        m.SetGrfFloat(2, k, planes[k]);
    }
    for (unsigned int p = 0; p < 16; ++p)
    {
        // Pixels 0-7 take their deltas from r10 and r11, pixels 8-15 from r12 and r13.
        const unsigned int pair = 10 + 2 * (p / 8);
        m.SetGrfFloat(pair, p % 8, static_cast<float>(p));
        m.SetGrfFloat(pair + 1, p % 8, static_cast<float>(2 * p));
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int p = 0; p < 16; ++p)
    {
        const float dx = static_cast<float>(p);
        const float dy = static_cast<float>(2 * p);
        const unsigned int base = 20 + 2 * (p / 8);
        // A plane (a, b, -, d) gives a * dx + b * dy + d. Pixel 3 has dx = 3 and dy = 6, so the
        // first plane gives 3 + 12 + 0.5 = 15.5 and the second -3 + 1.5 + 3 = 1.5.
        EXPECT_EQ(Bits(1.0f * dx + 2.0f * dy + 0.5f), m.GrfDword(base, p % 8)) << p;
        EXPECT_EQ(Bits(-1.0f * dx + 0.25f * dy + 3.0f), m.GrfDword(base + 1, p % 8)) << p;
    }
}

TEST(LIRPSALU, BarycentricCoordinatesIntoMessageRegisters)
{
    CConversionRun run(7);
    CPSBuilder b(7, GEN4_PSIL_FBARYCENTRICCOORDINATE, 8);
    b.Src(0, 2).Src(1, 10).Dst(20).Mrf(5, 6);
    ASSERT_EQ(1u, run.Convert(b.I()));
    // Eight channels need one register per coordinate, and m5 and m6 are adjacent. This is the
    // message-register case that conversion accepts for this opcode.
    EXPECT_EQ((Lines{"plane (8) m5.0<1>:f r2.0<0;1,0>:f r10.0<8;8,1>:f { Align1 }",
                     "plane (8) m6.0<1>:f r2.4<0;1,0>:f r10.0<8;8,1>:f { Align1 }"}),
              run.Lines());
}

TEST(LIRPSALU, LinearInterpolationRun)
{
    // a = 2, b = 3, c = 1 in elements 0, 1, 3 (LO) or 4, 5, 7 (HI): 2Δx + 3Δy + 1.
    for (uint32_t core : {7u, 8u})
    {
        for (bool hi : {false, true})
        {
            CConversionRun run(core);
            CPSBuilder b(core, hi ? GEN4_PSIL_FLINEARINTERPOLATE_HI : GEN4_PSIL_FLINEARINTERPOLATE_LO, 16);
            b.Src(0, 10).Src(1, 12).Src(2, 2).Dst(20);
            ASSERT_EQ(1u, run.Convert(b.I()));
            const Lines lines = run.Lines();
            ASSERT_EQ(2u, lines.size());
            // The line instruction has a null destination, so its result reaches the following mac
            // through the accumulator alone. On core 8 the accumulator write has to be requested
            // with AccWrEn, and on core 7 the flag must not appear.
            EXPECT_EQ(core == 8, lines[0].find("AccWrEn") != std::string::npos) << lines[0];
            EXPECT_EQ(0u, lines[0].find(hi ? "line (16) null.0<1>:f r2.4<0;1,0>:f r10.0<8;8,1>:f"
                                           : "line (16) null.0<1>:f r2.0<0;1,0>:f r10.0<8;8,1>:f"))
                << lines[0];
            eutest::CEUMachine m(core);
            const unsigned int p0 = hi ? 4 : 0;
            m.SetGrfFloat(2, p0 + 0, 2.0f);
            m.SetGrfFloat(2, p0 + 1, 3.0f);
            // Element 2 takes no part in the equation. The value 100 is planted there so that
            // reading it by mistake would show in the result.
            m.SetGrfFloat(2, p0 + 2, 100.0f);
            m.SetGrfFloat(2, p0 + 3, 1.0f);
            for (unsigned int p = 0; p < 16; ++p)
            {
                m.SetGrfFloat(10 + p / 8, p % 8, 0.5f * p);
                m.SetGrfFloat(12 + p / 8, p % 8, 1.0f - p);
            }
            ASSERT_TRUE(run.Run(m));
            for (unsigned int p = 0; p < 16; ++p)
            {
                // For pixel 4, dx is 2 and dy is -3, which gives 4 - 9 + 1 = -4.
                const float expected = 2.0f * (0.5f * p) + 3.0f * (1.0f - p) + 1.0f;
                EXPECT_EQ(Bits(expected), m.GrfDword(20 + p / 8, p % 8)) << core << " hi " << hi << " pixel " << p;
            }
        }
    }
}

TEST(LIRPSALU, LinearInterpolationIntoSplitMessageRegisters)
{
    CConversionRun run(7);
    CPSBuilder b(7, GEN4_PSIL_FLINEARINTERPOLATE_LO, 16);
    b.Src(0, 10).Src(1, 12).Src(2, 2).Dst(20).Mrf(4, 8);
    ASSERT_EQ(1u, run.Convert(b.I()));
    // Only the mac is split. The line writes the accumulator for all 16 channels and has no
    // message destination, so it stays compressed, and each mac half then picks up its own part of
    // the accumulator.
    EXPECT_EQ((Lines{"line (16) null.0<1>:f r2.0<0;1,0>:f r10.0<8;8,1>:f { Align1, Compr }",
                     "mac (8) m4.0<1>:f r2.1<0;1,0>:f r12.0<8;8,1>:f { Align1 }",
                     "mac (8) m8.0<1>:f r2.1<0;1,0>:f r13.0<8;8,1>:f { Align1, SecHalf }"}),
              run.Lines());
    eutest::CEUMachine m(7);
    m.SetGrfFloat(2, 0, 2.0f);
    m.SetGrfFloat(2, 1, 3.0f);
    m.SetGrfFloat(2, 3, 1.0f);
    for (unsigned int p = 0; p < 16; ++p)
    {
        m.SetGrfFloat(10 + p / 8, p % 8, static_cast<float>(p));
        m.SetGrfFloat(12 + p / 8, p % 8, 2.0f);
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int p = 0; p < 8; ++p)
    {
        // The constant 7 is 3 * 2 from the Y term plus 1 from element 3 of r2.
        EXPECT_EQ(Bits(2.0f * p + 7.0f), m.MrfDword(4, p)) << p;
        EXPECT_EQ(Bits(2.0f * (8 + p) + 7.0f), m.MrfDword(8, p)) << p;
    }
}

TEST(LIRPSALU, Simd32HeaderMerges)
{
    for (bool second : {false, true})
    {
        CConversionRun run(7);
        CPSBuilder b(7, second ? GEN4_PSIL_SIMD32PAYLOADR1 : GEN4_PSIL_SIMD32PAYLOADR0);
        b.Src(0, 2).Src(1, 3).Dst(20);
        ASSERT_EQ(1u, run.Convert(b.I()));
        eutest::CEUMachine m(7);
        for (unsigned int d = 0; d < 8; ++d)
        {
            // The values tag register and dword, so a wrong merge shows where it read from: 0x306
            // can come from r3.6 and from nowhere else.
            m.SetGrfDword(2, d, 0x200 + d);
            m.SetGrfDword(3, d, 0x300 + d);
        }
        ASSERT_TRUE(run.Run(m));
        for (unsigned int d = 0; d < 8; ++d)
        {
            // R0: r3 with dword 0 of r2; R1: r2 with dwords 6 and 7 of r3.
            const uint32_t expected = second ? (d >= 6 ? 0x300 + d : 0x200 + d) : (d == 0 ? 0x200 : 0x300 + d);
            EXPECT_EQ(expected, m.GrfDword(20, d)) << second << " dword " << d;
        }
    }
}

// The pixel ALU fog, blend, facing, conversion and NaN clean-up forms: listings and runs in the EU
// interpreter with values worked out by hand.
#include "GHAL3D/lir/instructions/Gen4PSALUInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/LIRConversionRun.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using lirtest::CConversionRun;

namespace
{

using Lines = std::vector<std::string>;

// Copies the float's bytes unchanged, so results can be compared as integers: exact to the last
// bit, with 0 and -0 kept apart. Bits(1.5f) is 0x3FC00000.
uint32_t Bits(float v)
{
    uint32_t bits = 0;
    memcpy(&bits, &v, 4);
    return bits;
}

// Owns one pixel ALU instruction and fills in its operands by hand, so no register allocator has
// to run before Convert. The setters return the builder for chaining. Copying is deleted because
// the destructor deletes the instruction, and a copy would delete it twice.
class CPSBuilder
{
public:
    // A 16-wide instruction is created with 2 as the next argument, other widths with 1. EXPECT_EQ
    // only records a failed Create, while the setters dereference m_pI, so they rely on Create
    // having succeeded.
    CPSBuilder(uint32_t core, GEN4_PSIL_OPCODE opcode, unsigned int executionSize = 8)
    {
        EXPECT_EQ(1u, CGen4PSALUInstruction::Create(kerneltest::Platform(core), opcode, executionSize,
                                                    executionSize == 16 ? 2 : 1, m_pI));
    }
    ~CPSBuilder() { CGen4PSALUInstruction::Delete(m_pI); }
    CPSBuilder(const CPSBuilder&) = delete;
    CPSBuilder& operator=(const CPSBuilder&) = delete;
    CGen4PSALUInstruction& I() { return *m_pI; }

    // Gives register source i consecutive registers from reg, as many as the instruction itself
    // declared for that operand. With a size of two, Src(0, 10) fills its slots with 10 and 11.
    CPSBuilder& Src(unsigned int i, uint32_t reg)
    {
        // The size and first-slot arrays are indexed by operand, not by register source, so the
        // index has to go through RegSource first.
        const unsigned int s = m_pI->RegSource(i);
        for (unsigned int k = 0; k < m_pI->m_pSourceSize[s]; ++k)
        {
            m_pI->m_pSourceSlots[m_pI->m_pSourceFirstSlot[s] + k] = reg + k;
        }
        return *this;
    }
    CPSBuilder& Dst(unsigned int j, uint32_t reg)
    {
        const unsigned int d = m_pI->RegDest(j);
        for (unsigned int k = 0; k < m_pI->m_pDestSize[d]; ++k)
        {
            m_pI->m_pDestSlots[m_pI->m_pDestFirstSlot[d] + k] = reg + k;
        }
        return *this;
    }
    // Writes the first slot of destination operand 0 directly, without the RegDest mapping that
    // Dst uses. It fits only forms whose operand 0 is the flag. The NaN test sets both Dst(0, 20)
    // and Flag(0), which must land in different slots.
    CPSBuilder& Flag(uint32_t flag)
    {
        m_pI->m_pDestSlots[m_pI->m_pDestFirstSlot[0]] = flag;
        return *this;
    }
    // Sends the result straight to message registers. The direct slot count is taken from the size
    // of register destination 0; first receives the lower eight pixels and second the upper eight,
    // and the two need not be adjacent.
    CPSBuilder& Mrf(uint32_t first, uint32_t second)
    {
        m_pI->m_DirectMRFSlotCount = m_pI->m_pDestSize[m_pI->RegDest(0)];
        m_pI->m_FirstMRF = first;
        m_pI->m_SecondMRF = second;
        return *this;
    }

private:
    CGen4PSALUInstruction* m_pI = nullptr;
};

} // namespace

// The expected factor is e4 - |z| * e5, clamped to 0..1. With 1.5 and 0.25, z = 4 gives 0.5, z = 0
// gives 1.5 and clamps to 1, and z = -8 gives -0.5 and clamps to 0.
TEST(LIRPSALUFog, LinearFogRuns)
{
    // Fog register r2: e4 = 1.5, e5 = 0.25; z per pixel in r10, r11.
    for (bool replicated : {false, true})
    {
        CConversionRun run(7);
        CPSBuilder b(7, GEN4_PSIL_PIXELFOGLINEAR, 16);
        b.Src(0, 10).Src(1, 2).Dst(0, 20);
        if (replicated)
        {
            // Source 0 now reads the single element r12.2 for all pixels. This has to precede
            // Convert, which emits the operand's region.
            ASSERT_EQ(1u, b.I().ConvertSourceToReplicateScalar(0, 12, 2));
        }
        ASSERT_EQ(1u, run.Convert(b.I()));
        const Lines lines = run.Lines();
        ASSERT_EQ(2u, lines.size());
        // The clamp belongs on the second, final instruction, the one that produces the factor.
        EXPECT_NE(std::string::npos, lines[1].find(".sat")) << lines[1];
        if (replicated)
        {
            EXPECT_NE(std::string::npos, lines[1].find("(abs)r12.2<0;1,0>:f")) << lines[1];
        }
        eutest::CEUMachine m(7);
        m.SetGrfFloat(2, 4, 1.5f);
        m.SetGrfFloat(2, 5, 0.25f);
        const float z[16] = {0, 1, -2, 4, 8, -8, 6, 0.5f, 10, -1, 2, 3, -4, 5, 7, 20};
        for (unsigned int p = 0; p < 16; ++p)
        {
            m.SetGrfFloat(10 + p / 8, p % 8, z[p]);
        }
        // Only the replicated run reads this element. Its |-4| gives 1.5 - 1 = 0.5 in each pixel,
        // whatever r10 and r11 hold.
        m.SetGrfFloat(12, 2, -4.0f);
        ASSERT_TRUE(run.Run(m));
        for (unsigned int p = 0; p < 16; ++p)
        {
            const float absZ = replicated ? 4.0f : (z[p] < 0 ? -z[p] : z[p]);
            float f = 1.5f - absZ * 0.25f;
            f = f < 0 ? 0 : (f > 1 ? 1 : f);
            // The inputs are small binary fractions, so nothing rounds and an exact bit comparison
            // is possible.
            EXPECT_EQ(Bits(f), m.GrfDword(20 + p / 8, p % 8)) << replicated << " pixel " << p;
        }
    }
}

// The blend F*C + (1 - F)*fog is computed as F*C - fog*F + fog, with C in r10, F in r12 and fog in
// r2.2. The product and its correction stay in the accumulator until the last add.
TEST(LIRPSALUFog, ApplyFogBlendsTheFogComponent)
{
    CConversionRun run(7);
    CPSBuilder b(7, GEN4_PSIL_APPLYFOG, 16);
    b.Src(0, 10).Src(1, 12).Src(2, 2).Mrf(3, 7);
    // The component picks the element of the fog colour register: 2 makes the listing read r2.2.
    b.I().SetFogComponent(2);
    ASSERT_EQ(1u, run.Convert(b.I()));
    // m3 and m7 are not neighbours, so the final add is split: the first half takes acc0, the
    // second acc1 with SecHalf.
    EXPECT_EQ((Lines{"mul (16) null.0<1>:f r12.0<8;8,1>:f r10.0<8;8,1>:f { Align1, Compr }",
                     "mac (16) null.0<1>:f -r2.2<0;1,0>:f r12.0<8;8,1>:f { Align1, Compr }",
                     "add (8) m3.0<1>:f acc0.0<8;8,1>:f r2.2<0;1,0>:f { Align1 }",
                     "add (8) m7.0<1>:f acc1.0<8;8,1>:f r2.2<0;1,0>:f { Align1, SecHalf }"}),
              run.Lines());
}

TEST(LIRPSALUFog, ApplyFogRuns)
{
    // F = 0.25 everywhere, C = 1 in half 0 and 0 in half 1, fog colour component 2 = 0.5. Consecutive
    // message registers take one compressed add; m3 and m7 take two SIMD8 adds, the second from acc1.
    struct SCase
    {
        uint32_t SecondMrf;
        size_t Lines;
    };
    for (const SCase& c : {SCase{4, 3}, SCase{7, 4}})
    {
        CConversionRun run(7);
        CPSBuilder b(7, GEN4_PSIL_APPLYFOG, 16);
        b.Src(0, 10).Src(1, 12).Src(2, 2).Mrf(3, c.SecondMrf);
        b.I().SetFogComponent(2);
        ASSERT_EQ(1u, run.Convert(b.I()));
        ASSERT_EQ(c.Lines, run.Lines().size());
        eutest::CEUMachine m(7);
        for (unsigned int k = 0; k < 4; ++k)
        {
            // The other components hold 9 so that reading the wrong one shows: pixel 0 would
            // become 0.25 + 0.75 * 9 = 7 instead of 0.625.
            m.SetGrfFloat(2, k, k == 2 ? 0.5f : 9.0f);
        }
        for (unsigned int p = 0; p < 16; ++p)
        {
            // The halves get different colours, so a second add that took acc0 again would write
            // 0.625 where 0.375 is expected.
            m.SetGrfFloat(10 + p / 8, p % 8, p < 8 ? 1.0f : 0.0f);
            m.SetGrfFloat(12 + p / 8, p % 8, 0.25f);
        }
        ASSERT_TRUE(run.Run(m));
        for (unsigned int p = 0; p < 8; ++p)
        {
            EXPECT_EQ(Bits(0.625f), m.MrfDword(3, p)) << c.SecondMrf << " pixel " << p; // 0.25·1 + 0.75·0.5
            EXPECT_EQ(Bits(0.375f), m.MrfDword(c.SecondMrf, p))
                << c.SecondMrf << " pixel " << 8 + p; // 0.25·0 + 0.75·0.5
        }
    }
}

// Source 0 is the weight, source 1 the value at weight 1 and source 2 the value at weight 0. Pixel
// 0 gives -8, pixel 4 gives 4 - 4 = 0 and pixel 7 gives 7 - 1 = 6, all exact in float.
TEST(LIRPSALUFog, LinearInterpolationRuns)
{
    CConversionRun run(7);
    CPSBuilder b(7, GEN4_PSIL_FLRP, 8);
    b.Src(0, 10).Src(1, 11).Src(2, 12).Dst(0, 20);
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ(3u, run.Lines().size());
    eutest::CEUMachine m(7);
    for (unsigned int p = 0; p < 8; ++p)
    {
        m.SetGrfFloat(10, p, 0.125f * p);
        m.SetGrfFloat(11, p, 8.0f);
        m.SetGrfFloat(12, p, -8.0f);
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int p = 0; p < 8; ++p)
    {
        const float a = 0.125f * p;
        EXPECT_EQ(Bits(a * 8.0f + (1.0f - a) * -8.0f), m.GrfDword(20, p)) << p;
    }
}

// Facing is decided by a signed compare with zero, so a clear sign bit sets the flag. The field is
// dword r1.6 on core 7 and word r1.0 on core 8.
TEST(LIRPSALUFog, FrontFacingComparesTheFacingField)
{
    struct SCase
    {
        uint32_t Core;
        const char* Expected;
    };
    const SCase cases[] = {
        {7, "cmp.ge.f0.1 (8) null.0<1>:d r1.6<0;1,0>:d 0x0:d { Align1 }"},
        {8, "cmp.ge.f0.1 (8) null.0<1>:w r1.0<0;1,0>:w 0x0:w { Align1 }"},
    };
    for (const SCase& c : cases)
    {
        CConversionRun run(c.Core);
        CPSBuilder b(c.Core, GEN4_PSIL_FRONTFACING, 8);
        b.Src(0, 1).Flag(1);
        ASSERT_EQ(1u, run.Convert(b.I()));
        ASSERT_EQ(1u, run.Lines().size());
        EXPECT_NE(std::string::npos, run.Lines()[0].find(c.Core == 7 ? "r1.6<0;1,0>:d" : "r1.0<0;1,0>:w"))
            << run.Lines()[0];
        EXPECT_EQ(0u, run.Lines()[0].find("cmp")) << run.Lines()[0];
    }
    // Execution size 4 is refused for this opcode: Convert returns 2 rather than 1 and must leave
    // no partial listing behind.
    CConversionRun run(7);
    CPSBuilder b(7, GEN4_PSIL_FRONTFACING, 4);
    b.Src(0, 1).Flag(0);
    EXPECT_EQ(2u, run.Convert(b.I()));
    EXPECT_TRUE(run.Lines().empty());
}

TEST(LIRPSALUFog, FloatToUnsignedRuns)
{
    CConversionRun run(7);
    CPSBuilder b(7, GEN4_PSIL_FTOUD, 16);
    // Dst still names r20, but the direct message slots set by Mrf take over, so the listing
    // writes m4 and m6.
    b.Src(0, 10).Dst(0, 20).Mrf(4, 6);
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ((Lines{"mov (8) m4.0<1>:ud r10.0<8;8,1>:f { Align1 }",
                     "mov (8) m6.0<1>:ud r11.0<8;8,1>:f { Align1, SecHalf }"}),
              run.Lines());
    eutest::CEUMachine m(7);
    for (unsigned int p = 0; p < 16; ++p)
    {
        // The fractions show that conversion truncates: 2.75 becomes 2 and 8.25 becomes 8. Values
        // stay non-negative because the C++ cast used for the expectation is undefined for
        // negative results.
        m.SetGrfFloat(10 + p / 8, p % 8, 2.75f * p);
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int p = 0; p < 8; ++p)
    {
        EXPECT_EQ(static_cast<uint32_t>(2.75f * p), m.MrfDword(4, p)) << p;
        EXPECT_EQ(static_cast<uint32_t>(2.75f * (8 + p)), m.MrfDword(6, p)) << p;
    }
}

TEST(LIRPSALUFog, NaNsBecomeZero)
{
    CConversionRun run(7);
    CPSBuilder b(7, GEN4_PSIL_CLAMPNAN, 8);
    // Four components go through one instruction, and flag 0 serves the per-pixel test for each of
    // them.
    b.Src(0, 10).Src(1, 11).Src(2, 12).Src(3, 13).Dst(0, 20).Dst(1, 21).Dst(2, 22).Dst(3, 23).Flag(0);
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ(8u, run.Lines().size()) << "two instructions per component";
    eutest::CEUMachine m(7);
    // NaNs of both signs are mixed with ordinary numbers, zero and infinity. Infinity (0x7F800000)
    // has the same full exponent as a NaN but a zero mantissa, so it must pass unchanged.
    const uint32_t values[8] = {0x7FC00000, 0xFFC00001, Bits(1.5f), Bits(-2.0f), 0x7F800000, 0xFF800001, 0, Bits(3.0f)};
    for (unsigned int r = 0; r < 4; ++r)
    {
        for (unsigned int p = 0; p < 8; ++p)
        {
            // Rotating the table by the component number moves the NaNs to other pixels: 0, 1 and
            // 5 in component 0, but 0, 4 and 7 in component 1. A flag left over from the previous
            // component would therefore give wrong results.
            m.SetGrfDword(10 + r, p, values[(p + r) % 8]);
        }
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int r = 0; r < 4; ++r)
    {
        for (unsigned int p = 0; p < 8; ++p)
        {
            const uint32_t v = values[(p + r) % 8];
            const bool nan = (v & 0x7F800000) == 0x7F800000 && (v & 0x7FFFFF) != 0;
            EXPECT_EQ(nan ? 0u : v, m.GrfDword(20 + r, p)) << r << " " << p;
        }
    }
}

TEST(LIRPSALUFog, ExponentialFogRuns)
{
    // e6 = 1 (exponential), e7 = 0.5 (squared); z = ±p/2: 2^(−|z|) and 2^(−(|z|/2)²).
    for (uint32_t core : {7u, 8u})
    {
        for (bool squared : {false, true})
        {
            CConversionRun run(core);
            CPSBuilder b(core, squared ? GEN4_PSIL_PIXELFOGEXP2 : GEN4_PSIL_PIXELFOGEXP, 16);
            b.Src(0, 10).Src(1, 2).Dst(0, 20);
            // Set directly instead of through Mrf, which would also redirect the result to message
            // registers. Here m3 only carries the operand of the core 7 sends, and the result
            // still goes to r20.
            b.I().m_FirstMRF = 3;
            ASSERT_EQ(1u, run.Convert(b.I()));
            const Lines lines = run.Lines();
            if (core == 7)
            {
                ASSERT_EQ(squared ? 4u : 3u, lines.size());
                const size_t mul = squared ? 1 : 0;
                EXPECT_EQ(0u, lines[mul].find("mul (16) m3.0<1>:f")) << lines[mul];
                EXPECT_NE(std::string::npos, lines[mul].find("Compr")) << lines[mul];
                // After the multiply come two 8-wide sends, one per half; only the second is
                // marked SecHalf.
                for (size_t k = mul + 1; k < lines.size(); ++k)
                {
                    EXPECT_EQ(0u, lines[k].find("send (8)")) << lines[k];
                    EXPECT_NE(std::string::npos, lines[k].find("2100053")) << lines[k];
                }
                EXPECT_EQ(std::string::npos, lines[mul + 1].find("SecHalf")) << lines[mul + 1];
                EXPECT_NE(std::string::npos, lines[mul + 2].find("SecHalf")) << lines[mul + 2];
            }
            else
            {
                // Core 8 evaluates the function with a math instruction instead of messages, so
                // one line covers both halves and the listing is one shorter than on core 7.
                ASSERT_EQ(squared ? 3u : 2u, lines.size());
                EXPECT_EQ(0u, lines.back().find("math.sat")) << lines.back();
                for (const std::string& line : lines)
                {
                    EXPECT_EQ(std::string::npos, line.find("send")) << line;
                }
            }
            eutest::CEUMachine m(core);
            m.SetGrfFloat(2, 6, 1.0f);
            m.SetGrfFloat(2, 7, 0.5f);
            for (unsigned int p = 0; p < 16; ++p)
            {
                // Odd pixels are negative, so the absolute value matters. Pixel 4 has |z| = 2: the
                // plain form gives 2^-2 = 0.25, the squared form 2^-(1 * 1) = 0.5.
                m.SetGrfFloat(10 + p / 8, p % 8, (p % 2 == 0 ? 0.5f : -0.5f) * p);
            }
            ASSERT_TRUE(run.Run(m));
            for (unsigned int p = 0; p < 16; ++p)
            {
                const float z = 0.5f * p;
                const float expected = squared ? exp2f(-(z * 0.5f) * (z * 0.5f)) : exp2f(-z);
                EXPECT_NEAR(expected, m.GrfFloat(20 + p / 8, p % 8), 1e-6f)
                    << core << " squared " << squared << " pixel " << p;
            }
        }
    }
}

// The 8-bit form takes one byte per pixel from bytes 16-31 of r4. The 4-bit form takes two pixels
// per byte from bytes 24-31, low nibble first.
TEST(LIRPSALUFog, CoverageFromPayloadBytes)
{
    for (bool eightBit : {false, true})
    {
        CConversionRun run(7);
        CPSBuilder b(7, eightBit ? GEN4_PSIL_FANTIALIASALPHA8 : GEN4_PSIL_FANTIALIASALPHA4, 16);
        b.Src(0, 4).Src(1, 1).Dst(0, 20).Dst(1, 24);
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ(eightBit ? 3u : 5u, run.Lines().size());
        eutest::CEUMachine m(7);
        // Bytes 16-31 of r4: 255, 0, 51, ... for the 8-bit form; byte 24 = 0xA5 for the 4-bit form.
        const uint8_t bytes8[16] = {255, 0, 51, 102, 153, 204, 17, 34, 1, 2, 3, 4, 5, 6, 7, 8};
        const uint8_t bytes4[8] = {0xA5, 0x0F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A};
        for (unsigned int w = 0; w < 4; ++w)
        {
            uint32_t v = 0;
            for (unsigned int k = 0; k < 4; ++k)
            {
                // Packs lowest byte first, as the register is addressed: 255, 0, 51, 102 become
                // 0x663300FF.
                v |= uint32_t(bytes8[4 * w + k]) << (8 * k);
            }
            // Dword 4 + w starts at byte 16 + 4w. The 4-bit form gets zeros here, and bytes 16-23
            // keep them, so reading from the wrong offset would yield zero coverage.
            m.SetGrfDword(4, 4 + w, eightBit ? v : 0);
        }
        if (!eightBit)
        {
            for (unsigned int w = 0; w < 2; ++w)
            {
                uint32_t v = 0;
                for (unsigned int k = 0; k < 4; ++k)
                {
                    v |= uint32_t(bytes4[4 * w + k]) << (8 * k);
                }
                m.SetGrfDword(4, 6 + w, v);
            }
        }
        // All ones in both dwords, so that a bit cleared by the instruction is visible.
        m.SetGrfDword(1, 6, 0xFFFFFFFF);
        m.SetGrfDword(1, 5, 0xFFFFFFFF);
        ASSERT_TRUE(run.Run(m));
        for (unsigned int p = 0; p < 16; ++p)
        {
            const uint32_t value = eightBit ? bytes8[p] : (p % 2 == 0 ? bytes4[p / 2] & 0xF : bytes4[p / 2] >> 4);
            const float expected = eightBit ? value * (1.0f / 255.0f) : value * (1.0f / 15.0f);
            EXPECT_NEAR(expected, m.GrfFloat(20 + p / 8, p % 8), 1e-6f) << eightBit << " pixel " << p;
        }
        if (eightBit)
        {
            // The tolerance above would accept a value just below 1; full coverage has to be
            // exactly 1.
            EXPECT_EQ(Bits(1.0f), m.GrfDword(20, 0)) << "255 is full coverage";
        }
        else
        {
            EXPECT_NEAR(5.0f / 15.0f, m.GrfFloat(20, 0), 1e-6f);
            EXPECT_NEAR(10.0f / 15.0f, m.GrfFloat(20, 1), 1e-6f);
        }
        // Only bit 26 of r1.6 may be cleared; the other bits and the neighbouring dword r1.5 must
        // survive.
        EXPECT_EQ(0xFBFFFFFFu, m.GrfDword(1, 6));
        EXPECT_EQ(0xFFFFFFFFu, m.GrfDword(1, 5));
    }
}

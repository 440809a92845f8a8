// The generation 6 raw and structured buffer load: byte offsets to dword offsets, header and offsets
// into the payload, one dword scattered read; and its run-time descriptor.
#include "GHAL3D/lir/instructions/Gen6CPLdInstruction.h"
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

// Offsets in r2, header in r1, destination r6, first message register m1, resource 3.
class CLd
{
public:
    CLd(GEN4_CPIL_OPCODE opcode, unsigned int executionSize = 8)
    {
        status = CGen6CPLdInstruction::Create(opcode, executionSize, 1, false, false, i);
        if (i == nullptr)
        {
            return;
        }
        i->m_pSourceSlots[i->m_pSourceFirstSlot[i->RegSource(0)]] = 2;
        i->m_pSourceSlots[i->m_pSourceFirstSlot[i->RegSource(1)]] = 1;
        i->m_pDestSlots[i->m_pDestFirstSlot[i->RegDest(0)]] = 6;
        i->m_pWriteMask[i->RegDest(0)] = 0xF;
        i->m_FirstMRF = 1;
        i->SetResourceIndex(3);
    }
    ~CLd() { CGen6CPLdInstruction::Delete(i); }
    CLd(const CLd&) = delete;
    CLd& operator=(const CLd&) = delete;

    RETVAL status = 0;
    CGen6CPLdInstruction* i = nullptr;
};

TEST(LIRGen6CPLd, CreateAndIndices)
{
    CGen6CPLdInstruction* none = nullptr;
    EXPECT_EQ(2u, CGen6CPLdInstruction::Create(GEN4_CPIL_FLRP, 8, 1, false, false, none));
    EXPECT_EQ(nullptr, none);
    CLd ld(GEN4_CPIL_LD_RAW);
    ASSERT_EQ(1u, ld.status);
    EXPECT_EQ(GEN6_LIR_CP_LD, ld.i->m_Type);
    EXPECT_EQ(2u, ld.i->m_MRFCount);
    ld.i->SetResourceIndex(300);
    EXPECT_EQ(3u, ld.i->GetResourceIndex());
    EXPECT_TRUE(ld.i->SupportsLocalValueNumbering());
    EXPECT_FALSE(ld.i->IsDynamicDescriptorNeeded());

    // Keys differ by resource.
    CLd other(GEN4_CPIL_LD_RAW);
    other.i->SetResourceIndex(4);
    SGen4LIRValueNumberingHashKey* a = nullptr;
    SGen4LIRValueNumberingHashKey* b = nullptr;
    ASSERT_EQ(1u, ld.i->CreateHashKey(a));
    ASSERT_EQ(1u, other.i->CreateHashKey(b));
    const uint32_t size = ValueNumberingHashKeySize(GEN6_LIR_CP_LD);
    ASSERT_NE(0u, size);
    EXPECT_NE(0, memcmp(a, b, size));
    other.i->SetResourceIndex(3);
    SGen4LIRValueNumberingHashKey* c = nullptr;
    ASSERT_EQ(1u, other.i->CreateHashKey(c));
    EXPECT_EQ(0, memcmp(a, c, size));
    SGen4LIRValueNumberingHashKey::Delete(a);
    SGen4LIRValueNumberingHashKey::Delete(b);
    SGen4LIRValueNumberingHashKey::Delete(c);
}

TEST(LIRGen6CPLd, ShiftHeaderOffsetsAndRead)
{
    // DataPortRead(2, 1, header, dword scattered, 8 dwords, render cache, table 3).
    const std::string send8 = "send (8) r6.0.xyzw:ud m1.0<4>.xyzw:ud 0x05 0x0418C203 { Align16, Q1 }";
    for (GEN4_CPIL_OPCODE opcode : {GEN4_CPIL_LD_RAW, GEN4_CPIL_LD_STRUCTURED})
    {
        CLd ld(opcode);
        CConversionRun run(8);
        run.Context().DeclareResources(0, 0);
        ASSERT_EQ(1u, run.Convert(*ld.i));
        EXPECT_EQ((Lines{"shr (8) r6.0.xyzw:ud r2.0<4>.xyzw:ud 0x00000002:ud { Align16, Q1, NoMask }",
                         "mov (8) m1.0.xyzw:ud r1.0<4>.xyzw:ud { Align16, Q1, NoMask }",
                         "mov (8) m2.0.xyzw:d r6.0<4>.xyzw:d { Align16, Q1, NoMask }", send8}),
                  run.Lines())
            << opcode;

        // Byte offsets 0, 4, ..., 28 read dwords 0 to 7 of the buffer; the header's dword 2 holds no
        // global offset.
        eutest::CEUMachine m(8);
        std::vector<uint32_t> buffer;
        for (uint32_t k = 0; k < 16; ++k)
        {
            buffer.push_back(0xA0 + k);
        }
        m.SetSurface(3, buffer);
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfDword(2, d, 4 * ((d * 3) % 8));
            m.SetGrfDword(1, d, 0);
        }
        ASSERT_TRUE(run.Run(m));
        for (unsigned int d = 0; d < 8; ++d)
        {
            EXPECT_EQ(0xA0 + (d * 3) % 8, m.GrfDword(6, d)) << "channel " << d;
        }
    }
}

TEST(LIRGen6CPLd, FourWideKeepsTheHeaderMoveEight)
{
    CLd ld(GEN4_CPIL_LD_RAW, 4);
    CConversionRun run(8);
    run.Context().DeclareResources(0, 0);
    ASSERT_EQ(1u, run.Convert(*ld.i));
    const kerneltest::SKernelListing listing = run.Holder().Listing();
    ASSERT_EQ(4u, listing.size());
    const unsigned int sizes[] = {4, 8, 4, 4};
    for (unsigned int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(G4HDL::EUExecSizeCode(sizes[k]), listing[k].Get(G4HDL::EUField::ExecSize)) << listing[k].Line();
    }
}

TEST(LIRGen6CPLd, OffsetsTheProducerWroteAreShiftedInPlace)
{
    // With the byte offsets already in m2 the move is left out, but m2 must still end up holding
    // dword offsets: the read then fetches the dwords the byte offsets name.
    CLd ld(GEN4_CPIL_LD_RAW);
    ld.i->m_DirectMRFSlotMask[0] = 0x1;
    CConversionRun run(8);
    run.Context().DeclareResources(0, 0);
    // The producer: byte offsets from r3 into m2.
    eutest::CEUKernelBuilder b(8);
    b.Op16(G4HDL::EU_OPCODE_MOV, 8, eutest::M(2, G4HDL::EU_REGISTER_TYPE_UD), eutest::R(3, G4HDL::EU_REGISTER_TYPE_UD));
    for (const G4HDL::SEUInstruction& word : b.Program())
    {
        ASSERT_EQ(1u, run.Context().AddInstruction(&word, G4HDL::EU_INSTRUCTION_SIZE));
    }
    ASSERT_EQ(1u, run.Convert(*ld.i));
    const Lines lines = run.Lines();
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("shr (8) m2.0.xyzw:ud m2.0<4>.xyzw:ud 0x00000002:ud { Align16, Q1, NoMask }", lines[1]);
    eutest::CEUMachine m(8);
    m.SetSurface(3, {10, 11, 12, 13, 14, 15, 16, 17});
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfDword(3, d, 4 * (7 - d));
        m.SetGrfDword(1, d, 0);
        m.SetGrfDword(2, d, 0xDEAD);
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int d = 0; d < 8; ++d)
    {
        EXPECT_EQ(17 - d, m.GrfDword(6, d)) << "channel " << d;
    }
}

TEST(LIRGen6CPLd, DynamicDescriptorClampsTheIndex)
{
    CLd ld(GEN4_CPIL_LD_RAW);
    CConversionRun run(8);
    ASSERT_EQ(1u, ld.i->ConvertDynamicDescriptor(run.Context(), 0x0418C200, 7));
    const kerneltest::SKernelListing listing = run.Holder().Listing();
    ASSERT_EQ(2u, listing.size());
    const std::string sel = "sel.l.f0.0 (1) acc0.0<1>:ud r1.0<0;1,0>:ud 0x00000007:ud";
    const std::string add = "add (1) a0.0<1>:ud acc0.0<0;1,0>:ud 0x0418C200:ud";
    EXPECT_EQ(sel, listing[0].Line().substr(0, sel.size())) << listing[0].Line();
    EXPECT_EQ(add, listing[1].Line().substr(0, add.size())) << listing[1].Line();
}

TEST(LIRGen6CPLd, DynamicDescriptorOfTheActiveChannel)
{
    // The last source (the header, r1) names the active channel in its first word; its dword of the
    // second-to-last source (the offsets) is the index, read through a0.2 and clamped to 7. Offsets
    // in r20 lie beyond the indirect offset field (640 > 511): a0.2 gets the register's byte address
    // added first.
    struct Case
    {
        uint32_t offsets;
        uint32_t index;
        Lines lines;
    };
    const Case cases[] = {
        {2,
         5,
         {"shl (1) a0.2<1>:uw r1.0<0;1,0>:uw 0x0002:uw", "sel.l.f0.0 (1) acc0.0<1>:ud r[a0.2,64]<0;1,0>:ud 0x00000007:ud",
          "add (1) a0.0<1>:ud acc0.0<0;1,0>:ud 0x0418C200:ud"}},
        {2, 9, {}},
        {20,
         4,
         {"shl (1) a0.2<1>:uw r1.0<0;1,0>:uw 0x0002:uw", "add (1) a0.2<1>:uw a0.2<0;1,0>:uw 0x0280:uw",
          "sel.l.f0.0 (1) acc0.0<1>:ud r[a0.2,0]<0;1,0>:ud 0x00000007:ud",
          "add (1) a0.0<1>:ud acc0.0<0;1,0>:ud 0x0418C200:ud"}},
    };
    for (const Case& c : cases)
    {
        CLd ld(GEN4_CPIL_LD_RAW);
        ld.i->setActiveChannelUsed(true);
        ld.i->m_pSourceSlots[ld.i->m_pSourceFirstSlot[ld.i->RegSource(0)]] = c.offsets;
        CConversionRun run(8);
        ASSERT_EQ(1u, ld.i->ConvertDynamicDescriptor(run.Context(), 0x0418C200, 7));
        const kerneltest::SKernelListing listing = run.Holder().Listing();
        ASSERT_EQ(c.lines.empty() ? 3u : c.lines.size(), listing.size()) << listing.Text();
        for (unsigned int k = 0; k < c.lines.size(); ++k)
        {
            EXPECT_EQ(c.lines[k], listing[k].Line().substr(0, c.lines[k].size())) << listing[k].Line();
        }
        // a0.0 copied to r30 to be read back. Channel 3 is named; its index 5 stays, 9 is clamped to 7.
        eutest::CEUKernelBuilder b(8);
        eutest::SEUOperand a0 = eutest::Address(0);
        a0.Type = G4HDL::EU_REGISTER_TYPE_UD;
        b.Op(G4HDL::EU_OPCODE_MOV, 1, eutest::R(30, G4HDL::EU_REGISTER_TYPE_UD), a0);
        for (const G4HDL::SEUInstruction& word : b.Program())
        {
            ASSERT_EQ(1u, run.Context().AddInstruction(&word, G4HDL::EU_INSTRUCTION_SIZE));
        }
        eutest::CEUMachine m(8);
        m.SetGrfDword(1, 0, 3); // channel 3
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfDword(c.offsets, d, d == 3 ? c.index : 100 + d);
        }
        ASSERT_TRUE(run.Run(m));
        // The interpreter keeps the address register as 16-bit words: the low word of the sum.
        EXPECT_EQ((0x0418C200u + (c.index < 7 ? c.index : 7)) & 0xFFFF, m.GrfDword(30, 0) & 0xFFFF)
            << c.offsets << " " << c.index;
    }
}

} // namespace

// The vertex-stage instructions: the point size to its fixed-point header field, and the URB write
// that ends a vertex thread.
#include "GHAL3D/lir/instructions/Gen4VSInstructions.h"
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

// Holds one SIMD8 point-size conversion with its operands wired by hand, so that a test can go
// straight to Convert or CreateHashKey. The constructor writes through i right after Create, so it
// needs a core the factory accepts. The destructor deletes the instruction, which is why i may be
// used only while the fixture is in scope.
struct SPointSize
{
    explicit SPointSize(uint32_t core)
    {
        EXPECT_EQ(1u, CGen4VSALUInstruction::Create(kerneltest::Platform(core), GEN4_VSIL_POINTSIZEFLOATTOFIXED, 8, i));
        // S r2.x, D r3.x.
        i->m_pSourceSlots[i->m_pSourceFirstSlot[i->RegSource(0)]] = 2;
        // A swizzle holds two bits per channel. 0 picks x for all four channels, and 0x55, used in
        // the hash-key test below, picks y four times.
        i->m_pSwizzle[i->RegSource(0)] = 0; // .xxxx
        i->m_pDestSlots[i->m_pDestFirstSlot[i->RegDest(0)]] = 3;
        // Bit 0 is x, so the other channels of r3 must keep their old contents. The live mask set
        // next is wider, yet the expected listings still write x alone.
        i->m_pWriteMask[i->RegDest(0)] = 0x1;
        i->m_pLiveChannelMask[i->RegDest(0)] = 0xF;
    }
    ~SPointSize() { CGen4VSALUInstruction::Delete(i); }
    CGen4VSALUInstruction* i = nullptr;
};

TEST(LIRVSInstructions, PointSizeToFixedPoint)
{
    {
        // The two refusals carry different codes: 2 for an opcode this factory does not take, 8
        // for a core it does not serve. In both the out pointer must be left null, because callers
        // pass it on to Delete.
        CGen4VSALUInstruction* none = nullptr;
        EXPECT_EQ(2u, CGen4VSALUInstruction::Create(kerneltest::Platform(7), GEN4_VSIL_WRITEURB, 8, none));
        EXPECT_EQ(nullptr, none);
        EXPECT_EQ(8u, CGen4VSALUInstruction::Create(kerneltest::Platform(2), GEN4_VSIL_POINTSIZEFLOATTOFIXED, 8, none));
        EXPECT_EQ(nullptr, none);
    }
    // The accumulator is loaded with 0.5 and mac adds source times 8.0 to it. With an unsigned
    // destination the mac itself drops the fraction, and the shift then moves the integer to bit
    // 8.
    const Lines core7 = {"mov (8) acc0.0.xyzw:f 0x3F000000:f { Align16 }",
                         "mac (8) r3.0.x:ud r2.0<4>.xxxx:f 0x41000000:f { Align16 }",
                         "shl (8) r3.0.x:ud r3.0<4>.xyzw:ud 0x00000008:ud { Align16 }"};
    // On core 8 the mac keeps a float destination and a separate mov to unsigned does the
    // truncation, so the sequence is one instruction longer. Each line also names its quarter, Q1.
    const Lines core8 = {"mov (8) acc0.0.xyzw:f 0x3F000000:f { Align16, Q1 }",
                         "mac (8) r3.0.x:f r2.0<4>.xxxx:f 0x41000000:f { Align16, Q1 }",
                         "mov (8) r3.0.x:ud r3.0<4>.xyzw:f { Align16, Q1 }",
                         "shl (8) r3.0.x:ud r3.0<4>.xyzw:ud 0x00000008:ud { Align16, Q1 }"};
    for (uint32_t core : {3u, 7u, 8u})
    {
        struct Case
        {
            float size;
            uint32_t field;
        };
        // size x 8 + 0.5, truncated, from bit 8 on.
        const Case cases[] = {{1.0f, 0x800}, {0.25f, 0x200}, {2.3f, 0x1200}};
        CConversionRun run(core);
        SPointSize p(core);
        ASSERT_EQ(1u, run.Convert(*p.i));
        EXPECT_EQ(core == 8 ? core8 : core7, run.Lines()) << core;
        // Take 2.3: times 8 is 18.4, plus 0.5 is 18.9, truncated to 18 or 0x12, and shifted left
        // by 8 that gives 0x1200. For 0.25 the sum is 2.5, which becomes 2 and so 0x200. The
        // kernel was converted once per core and runs unchanged for each size.
        for (const Case& c : cases)
        {
            eutest::CEUMachine m(core);
            m.SetGrfFloat(2, 0, c.size);
            // An Align16 register holds two vertices of four dwords, so the second vertex has its
            // x in dword 4. It gets twice the size, which makes a result copied from the first
            // vertex show up as wrong.
            m.SetGrfFloat(2, 4, c.size * 2.0f);
            for (unsigned int d = 0; d < 8; ++d)
            {
                // The marker 0xEE fills the destination before the run, so a channel that is not
                // written can be told from one written with zero.
                m.SetGrfDword(3, d, 0xEE);
            }
            ASSERT_TRUE(run.Run(m));
            EXPECT_EQ(c.field, m.GrfDword(3, 0)) << c.size << " on " << core;
            EXPECT_EQ(0xEEu, m.GrfDword(3, 1)) << "only x is written";
            const uint32_t second = uint32_t(c.size * 2.0f * 8.0f + 0.5f) << 8;
            EXPECT_EQ(second, m.GrfDword(3, 4)) << "second vertex";
        }
    }
}

TEST(LIRVSInstructions, PointSizeHashKey)
{
    SPointSize a(7), b(7);
    SGen4LIRValueNumberingHashKey* ka = nullptr;
    SGen4LIRValueNumberingHashKey* kb = nullptr;
    ASSERT_EQ(1u, a.i->CreateHashKey(ka));
    b.i->m_pSwizzle[b.i->RegSource(0)] = 0x55; // .yyyy: another value
    ASSERT_EQ(1u, b.i->CreateHashKey(kb));
    ASSERT_NE(nullptr, ka);
    ASSERT_NE(nullptr, kb);
    EXPECT_EQ(uint32_t(GEN4_LIR_VS_ALU), ka->Type);
    const uint32_t size = ValueNumberingHashKeySize(GEN4_LIR_VS_ALU);
    // The swizzle has to be part of the key: with .yyyy the instruction reads another channel, and
    // equal keys would let value numbering replace one result by the other.
    EXPECT_NE(0, memcmp(ka, kb, size));
    b.i->m_pSwizzle[b.i->RegSource(0)] = 0;
    // The key of the old swizzle is deleted before kb is used again for the rebuilt one. With the
    // swizzles equal, the keys must match over every byte of the size given for this type.
    SGen4LIRValueNumberingHashKey::Delete(kb);
    ASSERT_EQ(1u, b.i->CreateHashKey(kb));
    EXPECT_EQ(0, memcmp(ka, kb, size));
    SGen4LIRValueNumberingHashKey::Delete(ka);
    SGen4LIRValueNumberingHashKey::Delete(kb);
}

// Builds a URB write of the given number of data registers and wires its sources. The factory's
// answer is kept in status and not checked here, so a test can also ask for a size that is
// refused. In that case i stays null and the wiring is skipped.
struct SWriteURB
{
    SWriteURB(uint32_t core, unsigned int size, unsigned int executionSize = 8)
    {
        status = CGen4VSWriteURBInstruction::Create(kerneltest::Platform(core), GEN4_VSIL_WRITEURB, executionSize, size,
                                                    i);
        // The header is the last register source, after the data. For size 2 there are three
        // sources: 0 reads r4, 1 reads r5 and 2, the header, reads r1.
        for (unsigned int s = 0; i != nullptr && s < i->m_RegSourceCount; ++s)
        {
            // Data r4, r5, ...; the header r1.
            i->m_pSourceSlots[i->m_pSourceFirstSlot[i->RegSource(s)]] = s + 1 == i->m_RegSourceCount ? 1 : 4 + s;
            i->m_pSwizzle[i->RegSource(s)] = CGen4LIRInstruction::kIdentitySwizzle;
        }
        if (i != nullptr)
        {
            // The message starts at m1: the header goes there and the data follows from m2 on.
            i->m_FirstMRF = 1;
        }
    }
    ~SWriteURB() { CGen4VSWriteURBInstruction::Delete(i); }
    RETVAL status = 0;
    CGen4VSWriteURBInstruction* i = nullptr;
};

TEST(LIRVSInstructions, WriteURBSizesAndExecutionSize)
{
    {
        // 14 data registers plus the header make 15 sources and 15 message registers. One more
        // data register is refused in the next block with code 2 and a null instruction.
        SWriteURB w(7, 14);
        ASSERT_EQ(1u, w.status);
        EXPECT_EQ(15u, w.i->m_RegSourceCount);
        EXPECT_EQ(15u, w.i->m_MRFCount);
        EXPECT_TRUE(w.i->IsOutputInstruction());
        EXPECT_FALSE(w.i->IsEndOfThreadInstruction());
        // A URB write does not end the thread by itself; the last-write mark decides it, and it
        // can be set after creation.
        w.i->SetLastWrite(true);
        EXPECT_TRUE(w.i->IsEndOfThreadInstruction());
    }
    {
        SWriteURB w(7, 15);
        EXPECT_EQ(2u, w.status);
        EXPECT_EQ(nullptr, w.i);
    }
    {
        // The factory accepts an execution size of 4 and the refusal comes only from Convert. It
        // must come before anything is emitted, so the listing has to stay empty.
        SWriteURB w(7, 2, 4);
        ASSERT_EQ(1u, w.status);
        CConversionRun run(7);
        EXPECT_EQ(2u, run.Convert(*w.i));
        EXPECT_TRUE(run.Lines().empty());
    }
}

TEST(LIRVSInstructions, WriteURBMovesAndDescriptors)
{
    {
        // P = 1. Direct-MRF bit i stands for data source i in m(P+1+i), bit n for the header in m(P):
        // bit 1 = source 1 already in m3, bit 2 = the header already in m1. Left: source 0 into m2.
        CConversionRun run(7);
        SWriteURB w(7, 2);
        // 0x6 is binary 110, so bits 1 and 2 are set and bit 0 is clear. Only source 0 still needs
        // a move, which leaves one mov and the send.
        w.i->m_DirectMRFSlotMask[0] = 0x6;
        ASSERT_EQ(1u, run.Convert(*w.i));
        const kerneltest::SKernelListing listing = run.Holder().Listing();
        ASSERT_EQ(2u, listing.size());
        EXPECT_EQ("mov (8) m2.0.xyzw:f r4.0<4>.xyzw:f { Align16 }", listing[0].Line());
        // Registers that were already in place count toward the message length as well: one move
        // is emitted, but the header and both data registers are sent.
        EXPECT_EQ(0x06084400u, listing[1].native.DW[3]) << "message length 3, not the last write";
        EXPECT_EQ("send (8) null.0:ud m1 null 0x06 0x06084400 { Align16 }", listing[1].Line());
    }
    struct Case
    {
        uint32_t core;
        bool last;
        uint32_t descriptor;
        uint32_t src0File;
    };
    // The two core 3 rows differ in the last-write mark alone, and their descriptors differ in
    // exactly two bits, 0x80000000 and 0x8000. Core 8 takes the descriptor of core 7 but names the
    // message register file for source 0.
    for (const Case& c : {Case{3, true, 0x8630C400, G4HDL::EU_REGISTER_FILE_ARF},
                          Case{3, false, 0x06304400, G4HDL::EU_REGISTER_FILE_ARF},
                          Case{7, true, 0x8608C400, G4HDL::EU_REGISTER_FILE_ARF},
                          Case{8, true, 0x8608C400, G4HDL::EU_REGISTER_FILE_MRF}})
    {
        CConversionRun run(c.core);
        SWriteURB w(c.core, 2);
        w.i->SetLastWrite(c.last);
        ASSERT_EQ(1u, run.Convert(*w.i));
        const kerneltest::SKernelListing listing = run.Holder().Listing();
        // Two data moves, the header move and the send, in that order. The indexes 2 and 3 used
        // below rest on it.
        ASSERT_EQ(4u, listing.size()) << c.core;
        EXPECT_EQ(c.descriptor, listing[3].native.DW[3]) << c.core;
        EXPECT_EQ(c.src0File, listing[3].Get(G4HDL::EUField::Src0RegFile)) << c.core;
        if (c.core == 7)
        {
            // In the printed line the top bit is gone from the descriptor, 0x0608C400 against
            // 0x8608C400 in the dword, and the end of the thread shows in 0x26 where a write that
            // is not the last prints 0x06.
            EXPECT_EQ("send (8) null.0:ud m1 null 0x26 0x0608C400 { Align16 }", listing[3].Line());
        }
        const std::string header = "mov (8) m1.0.xyzw:f r1.0<4>.xyzw:f {";
        // The comparison stops at the opening brace because the controls after it depend on the
        // core.
        EXPECT_EQ(header, listing[2].Line().substr(0, header.size())) << c.core;
        EXPECT_EQ(1u, listing[2].Get(G4HDL::EUField::MaskControl)) << "the header moves without channel mask";
        if (!c.last)
        {
            continue;
        }
        // The vertex kernel's URB write ends its thread; the data lands after the header.
        eutest::CEUMachine m(c.core);
        // Each data dword gets its own value, with r4 counting from 0x100 and r5 from 0x200.
        // Reading 0x100 in payload register 1 and 0x207 at the end of register 2 shows both order
        // and position.
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfDword(1, d, 0);
            m.SetGrfDword(4, d, 0x100 + d);
            m.SetGrfDword(5, d, 0x200 + d);
        }
        ASSERT_TRUE(run.Run(m, false)) << c.core;
        ASSERT_EQ(1u, m.Sends().size());
        EXPECT_TRUE(m.Sends()[0].EndOfThread);
        EXPECT_EQ(0x100u, m.Sends()[0].PayloadDword(1, 0));
        EXPECT_EQ(0x207u, m.Sends()[0].PayloadDword(2, 7));
    }
}

} // namespace

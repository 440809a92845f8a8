// The geometry stream-output write in the geometry mapping (allocated register r is GRF r / 2 at
// dword 4 x (r mod 2); the first message register, 2, is m1): data vec4s into the message
// registers, the index into the header, one streamed-vertex-buffer write per declaration.
#include "GHAL3D/lir/instructions/Gen4GSSvbWriteInstruction.h"
#include "tests/lir/support/GeometryConversionRun.h"
#include "tests/lir/support/KeyBytes.h"
#include "tests/lir/support/LIRConversionRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using lirtest::CGeometryConversionRun;

namespace
{

using Lines = std::vector<std::string>;

// AcceptWrites registers its responder under this number, and the same 5 is the 0x05 operand of
// the sends expected below. The two must agree, or the writes would reach the machine with no
// responder set for them.
constexpr unsigned kDataPortWrite = 5;

// Each flag adds one bit to the control value at bit 8 of the message descriptor: flag2 adds 1,
// flag1 adds 2 and flag3 adds 4. So flag1 with flag3 gives 6 (0x600 in the descriptor), and all
// three give 7 (0x700).
struct SControl
{
    bool flag1 = false, flag2 = false, flag3 = false;
};

// Sources at regs (pairs of index and data vec4s), a destination at dest for opcode 20, the first
// message register at mrf (a half-register number: m = mrf / 2).
class CSvb
{
public:
    // The sources go in as index, data, index, data, so an even position is an index and an odd
    // one is data. With the defaults the first message uses m1 and the destination is r20.
    CSvb(uint32_t core, GEN4_GSIL_OPCODE opcode, std::vector<uint32_t> regs, SControl f = {}, uint32_t mrf = 2,
         uint32_t dest = 40)
    {
        status = CGen4GSSvbWriteInstruction::Create(kerneltest::Platform(core), opcode, 8, unsigned(regs.size()),
                                                    f.flag1, f.flag2, f.flag3, i);
        // A refused Create leaves nothing to fill in. The constructor reports no error itself, so
        // a test has to check status before it uses i.
        if (i == nullptr)
        {
            return;
        }
        for (unsigned int s = 0; s < regs.size(); ++s)
        {
            const unsigned int r = i->RegSource(s);
            // Two lookups are needed: RegSource gives the operand's register index, and
            // m_pSourceFirstSlot turns that into a position in the slot array. The value stored is
            // a half-register number, so 9 means r4 from dword 4.
            i->m_pSourceSlots[i->m_pSourceFirstSlot[r]] = regs[s];
            i->m_pSwizzle[r] = CGen4LIRInstruction::kIdentitySwizzle;
        }
        // Only an instruction created with a destination has these arrays to fill. The destination
        // covers two consecutive halves, so 40 and 41 together are the whole of r20, which is what
        // a commit reply needs.
        if (i->m_RegDestCount > 0)
        {
            const unsigned int d = i->RegDest(0);
            i->m_pDestSlots[i->m_pDestFirstSlot[d]] = dest;
            i->m_pDestSlots[i->m_pDestFirstSlot[d] + 1] = dest + 1;
            i->m_pWriteMask[d] = 0xF;
            i->m_pLiveChannelMask[d] = 0xF;
        }
        // Set before any conversion, because the message registers of the moves and sends are
        // counted from here: 2 yields m1, and 28 yields m14.
        i->m_FirstMRF = mrf;
    }
    ~CSvb() { CGen4GSSvbWriteInstruction::Delete(i); }
    // The destructor deletes i, so a copied object would delete the same instruction twice.
    CSvb(const CSvb&) = delete;
    CSvb& operator=(const CSvb&) = delete;

    RETVAL status = 0;
    CGen4GSSvbWriteInstruction* i = nullptr;
};

// Accepts every data-port write, answering a committed one with `reply` in its response register.
void AcceptWrites(eutest::CEUMachine& m, uint32_t reply = 0)
{
    // The reply is captured by value because the machine calls the lambda later, during Run, when
    // this function has already returned. Returning true accepts the write.
    m.SetResponder(kDataPortWrite, [reply](const eutest::SEUSend&, std::vector<uint32_t>& response, std::string&) {
        for (uint32_t& d : response)
        {
            d = reply;
        }
        return true;
    });
}

// GRF g filled with base + dword.
void Fill(eutest::CEUMachine& m, unsigned int g, uint32_t base)
{
    // Every dword gets its own value, so a payload shows exactly where it was read from. With base
    // 0x40 in r4, the low half holds 0x40 to 0x43 and the high half 0x44 to 0x47.
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfDword(g, d, base + d);
    }
}

// Status 1 means the instruction was created. Sources come in pairs, so four of them describe two
// declarations; a destination is expected for the commit opcode and not for the plain one.
TEST(LIRGSSvbWrite, CreateAndLayout)
{
    CSvb four(7, GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE, {8, 9, 10, 11});
    ASSERT_EQ(1u, four.status);
    EXPECT_EQ(GEN4_LIR_GS_SVB_WRITE, four.i->m_Type);
    EXPECT_EQ(4u, four.i->m_RegSourceCount);
    EXPECT_EQ(0u, four.i->m_RegDestCount);
    EXPECT_EQ(4u, four.i->m_MRFCount);
    EXPECT_EQ(4u, four.i->m_ImmediateCount);
    EXPECT_TRUE(four.i->IsOutputInstruction());

    CSvb none(7, GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE, {});
    ASSERT_EQ(1u, none.status);
    EXPECT_EQ(1u, none.i->m_MRFCount) << "the dummy write still takes a register";

    CSvb commit(8, GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP_COMMIT, {8, 9});
    ASSERT_EQ(1u, commit.status);
    ASSERT_EQ(1u, commit.i->m_RegDestCount);
    EXPECT_EQ(2u, commit.i->m_pDestSize[commit.i->RegDest(0)]) << "the commit reply is a whole GRF";

    // A refusal must leave the output pointer null. Status 2 answers an opcode that this
    // instruction does not handle, and status 8 a platform that it does not support.
    CGen4GSSvbWriteInstruction* out = nullptr;
    EXPECT_EQ(2u, CGen4GSSvbWriteInstruction::Create(kerneltest::Platform(7), GEN4_GSIL_URB_WRITE, 8, 2, false, false,
                                                     false, out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(8u, CGen4GSSvbWriteInstruction::Create(kerneltest::Platform(10), GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE,
                                                     8, 2, false, false, false, out));
    EXPECT_EQ(nullptr, out);
}

TEST(LIRGSSvbWrite, OneMessagePerDeclarationWithTheFlagsOnTheFirst)
{
    // Index 8 (r4 low) and data 9 (r4 high) for declaration 0, index 10 (r5 low) and data 13 (r6
    // high) for declaration 1; binding-table base 4, so the declarations' surfaces are 5 and 6.
    // Flags (1, 0, 0) make control 2 on the first message only.
    struct Case
    {
        // This is the platform number given to kerneltest::Platform, not a generation number: 8 is
        // the one that the comments here call generation 6.
        uint32_t core;
        GEN4_GSIL_OPCODE opcode;
        uint32_t descriptor; // of declaration 0 with control 0
        Lines index;
    };
    const Case cases[] = {
        {3,
         GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE,
         0x05105000,
         {"mov (1) m1.5<1>:ud r4.0<0;1,0>:ud { Align1, NoMask }", "mov (1) m2.5<1>:ud r5.0<0;1,0>:ud { Align1, NoMask }"}},
        {7,
         GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE,
         0x02085000,
         {"mov (1) m1.5<1>:ud r4.0<0;1,0>:ud { Align1, NoMask }", "mov (1) m2.5<1>:ud r5.0<0;1,0>:ud { Align1, NoMask }"}},
        {8,
         GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP,
         0x0209A000,
         {"mov (4) m1.4.xyzw:ud r4.0<4>.xyzw:ud { Align16, Q1, NoMask }",
          "mov (4) m2.4.xyzw:ud r5.0<4>.xyzw:ud { Align16, Q1, NoMask }"}},
    };
    for (const Case& c : cases)
    {
        SControl f;
        f.flag1 = true;
        // Position 3 holds 13, which is r6 from dword 4, while its index is 10, in r5. The second
        // pair therefore spans two GRFs, which shows that index and data are located separately.
        CSvb s(c.core, c.opcode, {8, 9, 10, 13}, f);
        CGeometryConversionRun run(c.core);
        ASSERT_EQ(1u, run.Convert(*s.i)) << c.core;
        // The expected order is both data moves, both index moves, then both sends, so each
        // message register is complete before it is sent.
        const Lines lines = run.Lines();
        ASSERT_EQ(6u, lines.size()) << run.Listing().Text();
        // Generation 6 prints the quarter of its four-wide moves.
        const std::string q = c.core == 8 ? ", Q1" : "";
        EXPECT_EQ("mov (4) m1.0.xyzw:ud r4.4<4>.xyzw:ud { Align16" + q + " }", lines[0]);
        EXPECT_EQ("mov (4) m2.0.xyzw:ud r6.4<4>.xyzw:ud { Align16" + q + " }", lines[1]);
        EXPECT_EQ(c.index[0], lines[2]);
        EXPECT_EQ(c.index[1], lines[3]);
        const kerneltest::SKernelListing listing = run.Listing();
        // The case's descriptor has zeros in its low 12 bits, so control and surface can simply be
        // combined with OR: 0x02085000 with 0x200 and 5 is 0x02085205. The second message has
        // control 0 and the next surface, 6.
        EXPECT_EQ(c.descriptor | 0x200 | 5, listing[4].Get(G4HDL::EUField::MessageDescriptor)) << listing[4].Line();
        EXPECT_EQ(c.descriptor | 6, listing[5].Get(G4HDL::EUField::MessageDescriptor)) << listing[5].Line();

        // Each message carries its data vec4 in dwords 0-3 and its index in dword 5 (the whole index
        // vec4 in dwords 4-7 with the binding-table form).
        eutest::CEUMachine m(c.core);
        AcceptWrites(m);
        Fill(m, 4, 0x40);
        Fill(m, 5, 0x50);
        Fill(m, 6, 0x60);
        ASSERT_TRUE(run.Run(m));
        ASSERT_EQ(3u, m.Sends().size()) << "two writes and the appended end of thread";
        const uint32_t data[2][4] = {{0x44, 0x45, 0x46, 0x47}, {0x64, 0x65, 0x66, 0x67}};
        const uint32_t index[2] = {0x40, 0x50};
        for (unsigned int k = 0; k < 2; ++k)
        {
            const eutest::SEUSend& send = m.Sends()[k];
            EXPECT_EQ(1u + k, send.FirstMessageRegister);
            // One register is enough because the data fills the low half of the message register
            // and the index sits in its high half.
            ASSERT_EQ(1u, send.MessageLength);
            for (unsigned int d = 0; d < 4; ++d)
            {
                EXPECT_EQ(data[k][d], send.PayloadDword(0, d)) << "message " << k << " dword " << d;
            }
            // The plain form writes only dword 5 of the high half, so the other three dwords have
            // no expected value.
            if (c.opcode == GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE)
            {
                EXPECT_EQ(index[k], send.PayloadDword(0, 5)) << "message " << k;
            }
            else
            {
                for (unsigned int d = 0; d < 4; ++d)
                {
                    EXPECT_EQ(index[k] + d, send.PayloadDword(0, 4 + d)) << "message " << k << " dword " << 4 + d;
                }
            }
        }
    }
}

TEST(LIRGSSvbWrite, PairsBeyondTheMessageRegisterLimitGoInALaterBatch)
{
    // From m14 of 16 message registers: pairs 0 and 1 in m14 and m15, then pair 2 in m14 again; the
    // flags go on the very first message only.
    SControl f;
    f.flag1 = true;
    f.flag3 = true;
    // Half-register 28 is m14, so only m14 and m15 are left for the three pairs.
    CSvb s(7, GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE, {8, 9, 10, 11, 12, 13}, f, 28);
    CGeometryConversionRun run(7);
    ASSERT_EQ(1u, run.Convert(*s.i));
    // Both sends of the first batch must come before the third data move, since that move
    // overwrites m14. The surface number keeps counting across batches (5, 6, 7), while control 6
    // appears only in the first descriptor.
    EXPECT_EQ((Lines{"mov (4) m14.0.xyzw:ud r4.4<4>.xyzw:ud { Align16 }",
                     "mov (4) m15.0.xyzw:ud r5.4<4>.xyzw:ud { Align16 }",
                     "mov (1) m14.5<1>:ud r4.0<0;1,0>:ud { Align1, NoMask }",
                     "mov (1) m15.5<1>:ud r5.0<0;1,0>:ud { Align1, NoMask }",
                     "send (8) null.0<1>:ud m14 null 0x05 0x02085605 { Align1 }",
                     "send (8) null.0<1>:ud m15 null 0x05 0x02085006 { Align1 }",
                     "mov (4) m14.0.xyzw:ud r6.4<4>.xyzw:ud { Align16 }",
                     "mov (1) m14.5<1>:ud r6.0<0;1,0>:ud { Align1, NoMask }",
                     "send (8) null.0<1>:ud m14 null 0x05 0x02085007 { Align1 }"}),
              run.Lines());

    eutest::CEUMachine m(7);
    AcceptWrites(m);
    Fill(m, 4, 0x40);
    Fill(m, 5, 0x50);
    Fill(m, 6, 0x60);
    ASSERT_TRUE(run.Run(m));
    // Three writes and the end of thread that the run appends.
    ASSERT_EQ(4u, m.Sends().size());
    const unsigned int registers[] = {14, 15, 14};
    for (unsigned int k = 0; k < 3; ++k)
    {
        const eutest::SEUSend& send = m.Sends()[k];
        EXPECT_EQ(registers[k], send.FirstMessageRegister) << k;
        // Pair k lies in GRF 4 + k, with its index in the low half and its data in the high half.
        // Pair 2 thus has index 0x60 and data from 0x64.
        EXPECT_EQ(0x44 + 0x10 * k, send.PayloadDword(0, 0)) << "data of pair " << k;
        EXPECT_EQ(0x40 + 0x10 * k, send.PayloadDword(0, 5)) << "index of pair " << k;
    }
}

TEST(LIRGSSvbWrite, TheDataMoveReadsTheSourceSwizzle)
{
    CSvb s(7, GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE, {8, 9});
    // Source 1 is the data of pair 0. A swizzle holds two bits per channel with x in the lowest,
    // so wzyx is 3 + 8 + 16 + 0 = 0x1B.
    s.i->m_pSwizzle[s.i->RegSource(1)] = 3 | (2 << 2) | (1 << 4) | (0 << 6); // wzyx
    CGeometryConversionRun run(7);
    ASSERT_EQ(1u, run.Convert(*s.i));
    const Lines lines = run.Lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("mov (4) m1.0.xyzw:ud r4.4<4>.wzyx:ud { Align16 }", lines[0]);

    eutest::CEUMachine m(7);
    AcceptWrites(m);
    Fill(m, 4, 0x40);
    ASSERT_TRUE(run.Run(m));
    for (unsigned int d = 0; d < 4; ++d)
    {
        // Dword 0 receives the w channel, r4.7 = 0x47, and dword 3 receives x, r4.4 = 0x44.
        EXPECT_EQ(0x47 - d, m.Sends()[0].PayloadDword(0, d)) << d;
    }
}

TEST(LIRGSSvbWrite, DataTheProducerWroteIsNotMovedAgain)
{
    // Direct-MRF bit j of the first batch stands for pair j's data; a data swizzle that does not
    // start at x is moved all the same (the producer wrote the vec4 unswizzled).
    struct Case
    {
        uint32_t mask;
        uint32_t swizzle1;
        unsigned int dataMoves;
    };
    // Mask 0x1 leaves only pair 1 to move, and mask 0x3 with 0xE4 (xyzw) leaves none. In the last
    // case pair 0 is not marked, and pair 1 is marked but its swizzle 0xE5 starts at y, so both
    // are moved.
    for (const Case& c : {Case{0x1, CGen4LIRInstruction::kIdentitySwizzle, 1}, Case{0x3, 0xE4, 0},
                          Case{0x2, 0xE5, 2}})
    {
        CSvb s(7, GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE, {8, 9, 10, 13});
        s.i->m_DirectMRFSlotMask[0] = c.mask;
        s.i->m_pSwizzle[s.i->RegSource(3)] = c.swizzle1;
        CGeometryConversionRun run(7);
        ASSERT_EQ(1u, run.Convert(*s.i));
        const Lines lines = run.Lines();
        // The fixed 4 is two index moves and two sends: the mask saves data moves only.
        EXPECT_EQ(4u + c.dataMoves, lines.size()) << c.mask << "\n" << run.Listing().Text();
    }
}

TEST(LIRGSSvbWrite, WriteCommitOnTheLastMessageThenTheSelfMove)
{
    // Three pairs on generation 6; destination 40 is r20. Only the third write asks for a commit
    // (response length 1, commit bit 17) into r20, and the self-move follows it.
    CSvb s(8, GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP_COMMIT, {8, 9, 10, 11, 12, 13});
    s.i->SetWriteCommit(true);
    CGeometryConversionRun run(8);
    ASSERT_EQ(1u, run.Convert(*s.i));
    const kerneltest::SKernelListing listing = run.Listing();
    // Three data moves, three index moves, three sends and the self-move. The sends are therefore
    // entries 6 to 8.
    ASSERT_EQ(10u, listing.size()) << listing.Text();
    EXPECT_EQ(0x0209A005u, listing[6].Get(G4HDL::EUField::MessageDescriptor));
    EXPECT_EQ(0x0209A006u, listing[7].Get(G4HDL::EUField::MessageDescriptor));
    // Without a commit this would be 0x0209A007. Response length 1 adds 0x100000 and the commit
    // bit adds 0x20000, giving 0x021BA007.
    EXPECT_EQ(0x021BA007u, listing[8].Get(G4HDL::EUField::MessageDescriptor));
    EXPECT_EQ("mov (4) r20.0.xyzw:ud r20.0<4>.xyzw:ud { Align16, Q1 }", listing[9].Line());

    eutest::CEUMachine m(8);
    AcceptWrites(m, 0xC0);
    Fill(m, 4, 0x40);
    Fill(m, 5, 0x50);
    Fill(m, 6, 0x60);
    // r20 starts with a value other than the reply, so finding 0xC0 there after the run proves
    // that the response was written to it and that the self-move kept it.
    Fill(m, 20, 0x200);
    ASSERT_TRUE(run.Run(m));
    ASSERT_EQ(4u, m.Sends().size());
    EXPECT_EQ(0u, m.Sends()[0].ResponseLength);
    EXPECT_EQ(0u, m.Sends()[1].ResponseLength);
    EXPECT_EQ(1u, m.Sends()[2].ResponseLength);
    EXPECT_EQ(20u, m.Sends()[2].ResponseRegister);
    EXPECT_EQ(0xC0u, m.GrfDword(20, 0));
}

TEST(LIRGSSvbWrite, NoDeclarationWritesOneDummyIndex)
{
    struct Case
    {
        GEN4_GSIL_OPCODE opcode;
        bool commit;
        Lines lines;
    };
    const Case cases[] = {
        {GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE,
         false,
         {"mov (1) m1.5<1>:ud 0x07FFFFFF:ud { Align1, NoMask }", "send (8) null.0<1>:ud m1 null 0x05 0x02085705 { Align1 }"}},
        // Generation 6 names the message register as source 0; the commit and the self-move close it.
        {GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP_COMMIT,
         true,
         {"mov (1) m1.5<1>:ud 0x07FFFFFF:ud { Align1, NoMask }", "",
          "mov (4) r20.0.xyzw:ud r20.0<4>.xyzw:ud { Align16, Q1 }"}},
    };
    for (const Case& c : cases)
    {
        // The commit case needs an opcode with a destination and runs on platform 8; the other
        // case runs on platform 7.
        const uint32_t core = c.commit ? 8 : 7;
        SControl f;
        f.flag1 = f.flag2 = f.flag3 = true;
        CSvb s(core, c.opcode, {}, f);
        s.i->SetWriteCommit(c.commit);
        CGeometryConversionRun run(core);
        ASSERT_EQ(1u, run.Convert(*s.i));
        const kerneltest::SKernelListing listing = run.Listing();
        // The sizes must match before the loop, which uses the listing's index to read the
        // expected lines.
        ASSERT_EQ(c.lines.size(), listing.size()) << listing.Text();
        for (unsigned int k = 0; k < listing.size(); ++k)
        {
            // Only entries that hold text are compared. The send is checked through its descriptor
            // below in both cases.
            if (!c.lines[k].empty())
            {
                EXPECT_EQ(c.lines[k], listing[k].Line());
            }
        }
        // All three flags: control 7 on the one message, to declaration 0's surface.
        const uint32_t descriptor = c.commit ? 0x021BA705u : 0x02085705u;
        EXPECT_EQ(descriptor, listing[1].Get(G4HDL::EUField::MessageDescriptor));

        eutest::CEUMachine m(core);
        AcceptWrites(m, 0xC0);
        Fill(m, 20, 0x200);
        ASSERT_TRUE(run.Run(m));
        // The dummy index goes to dword 5 in both forms, because even the binding-table form uses
        // a one-wide move here.
        EXPECT_EQ(0x7FFFFFFu, m.Sends()[0].PayloadDword(0, 5));
    }
}

TEST(LIRGSSvbWrite, ALoneSourceSendsNothing)
{
    {
        // One source is not a full pair, so there is no declaration to write, yet the source list
        // is not empty either, so the dummy write is not produced. Asking for a commit adds
        // nothing, as this opcode has no destination.
        CSvb s(7, GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE, {8});
        s.i->SetWriteCommit(true);
        CGeometryConversionRun run(7);
        ASSERT_EQ(1u, run.Convert(*s.i));
        EXPECT_TRUE(run.Lines().empty());
    }
    {
        // The commit opcode does have a destination, so the self-move on r20 is still emitted
        // although no send comes before it.
        CSvb s(8, GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP_COMMIT, {8});
        s.i->SetWriteCommit(true);
        CGeometryConversionRun run(8);
        ASSERT_EQ(1u, run.Convert(*s.i));
        EXPECT_EQ((Lines{"mov (4) r20.0.xyzw:ud r20.0<4>.xyzw:ud { Align16, Q1 }"}), run.Lines());
    }
}

TEST(LIRGSSvbWrite, OnlyAGeometryContextConverts)
{
    CSvb s(7, GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE, {8, 9});
    // The same instruction converts under CGeometryConversionRun in the tests above. Here the
    // conversion must stop with status 2 before it emits anything.
    lirtest::CConversionRun run(7);
    EXPECT_EQ(2u, run.Convert(*s.i));
    EXPECT_TRUE(run.Lines().empty());
}

TEST(LIRGSSvbWrite, KeyNamesFlagsCommitAndSources)
{
    // Each call builds a new instruction, so equal bytes mean that the key depends on the contents
    // and not on the object.
    const auto key = [](SControl f, bool commit, uint32_t data) {
        CSvb s(8, GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP, {8, data}, f);
        s.i->SetWriteCommit(commit);
        return lirtest::KeyBytes(*s.i);
    };
    const std::vector<uint8_t> base = key({}, false, 9);
    // Without this check, two empty results would compare as equal and the next line would prove
    // nothing.
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(base, key({}, false, 9));
    SControl f1, f2, f3;
    f1.flag1 = true;
    f2.flag2 = true;
    f3.flag3 = true;
    EXPECT_NE(base, key(f1, false, 9));
    EXPECT_NE(base, key(f2, false, 9));
    EXPECT_NE(base, key(f3, false, 9));
    // The key must tell which flag is set, not merely that some flag is.
    EXPECT_NE(key(f2, false, 9), key(f3, false, 9));
    EXPECT_NE(base, key({}, true, 9));
    EXPECT_NE(base, key({}, false, 11));

    // Seventeen pairs do not fit the key's 32 sources: no key.
    std::vector<uint32_t> regs(34, 8);
    CSvb big(8, GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP, regs);
    SGen4LIRValueNumberingHashKey* k = nullptr;
    EXPECT_EQ(2u, big.i->CreateHashKey(k));
    EXPECT_EQ(nullptr, k);
}

} // namespace

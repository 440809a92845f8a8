// The geometry URB write and FF sync, in the geometry mapping: allocated register r is GRF r / 2 at
// dword 4 x (r mod 2), so 8 and 9 are the halves of r4, and the first message
// register 2 is m1: message registers are counted in halves too at the execution size 4 of
// geometry kernels.
#include "GHAL3D/lir/instructions/Gen4GSURBInstruction.h"
#include "tests/lir/support/KeyBytes.h"
#include "tests/lir/support/LIRConversionRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using lirtest::CConversionRun;

namespace
{

using Lines = std::vector<std::string>;

// These values are handed unchanged to Create. In the descriptor checked below for platform 7, the
// offset starts at bit 4, the swizzle at bit 10, and allocate is 0x2000.
struct SFlags
{
    bool endOfThread = false, complete = false, used = false, allocate = false;
    uint32_t offset = 0;
    G4HDL::EU_URB_SWIZZLE_CONTROL swizzle = G4HDL::EU_URB_SWIZZLE_CONTROL_NONE;
};

// Sources at regs (the last is the header, two units), destinations at dests, message word 2.
class CUrb
{
public:
    // The header must be the last entry of regs, and dests may be empty.
    CUrb(uint32_t core, GEN4_GSIL_OPCODE opcode, std::vector<uint32_t> regs, std::vector<uint32_t> dests = {},
         SFlags f = {})
    {
        status = CGen4GSURBInstruction::Create(kerneltest::Platform(core), opcode, 8, unsigned(regs.size()),
                                               unsigned(dests.size()), f.offset, f.endOfThread, f.complete, f.used,
                                               f.allocate, f.swizzle, i);
        if (i == nullptr)
        {
            return;
        }
        for (unsigned int s = 0; s < regs.size(); ++s)
        {
            const unsigned int r = i->RegSource(s);
            // The loop follows the operand's size, so a data vec4 fills one slot and the header
            // two: header 2 becomes slots 2 and 3, the two halves of r1.
            for (unsigned int k = 0; k < i->m_pSourceSize[r]; ++k)
            {
                i->m_pSourceSlots[i->m_pSourceFirstSlot[r] + k] = regs[s] + k;
            }
        }
        for (unsigned int j = 0; j < dests.size(); ++j)
        {
            const unsigned int d = i->RegDest(j);
            // A destination is filled in the same way from its own size, and all four channels are
            // marked as written and live.
            for (unsigned int k = 0; k < i->m_pDestSize[d]; ++k)
            {
                i->m_pDestSlots[i->m_pDestFirstSlot[d] + k] = dests[j] + k;
            }
            i->m_pWriteMask[d] = 0xF;
            i->m_pLiveChannelMask[d] = 0xF;
        }
        // Half-register 2 puts the header in m1, so the data starts in m2.
        i->m_FirstMRF = 2;
    }
    ~CUrb() { CGen4GSURBInstruction::Delete(i); }
    // Copying is barred because both objects would delete the same instruction.
    CUrb(const CUrb&) = delete;
    CUrb& operator=(const CUrb&) = delete;

    RETVAL status = 0;
    CGen4GSURBInstruction* i = nullptr;
};

// Header source 2 is r1, copied whole into m1. In the tests that send a message, this move follows
// the data moves and comes directly before the send.
const std::string kHeader = "mov (8) m1.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }";

TEST(LIRGSURB, DataVec4sPairIntoMessageRegisters)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> regs;
        Lines moves;
    };
    // Each message register takes two vec4s. One 8-wide move is enough when they are the two
    // halves of one GRF in order, or the same vec4 twice, where vertical stride 0 reads the four
    // dwords again. Other pairs need one move for each half.
    const Case cases[] = {
        {"the two halves of r4 in order: one 8-wide move", {8, 9, 2}, {"mov (8) m2.0<1>:ud r4.0<4;4,1>:ud { Align1, NoMask }"}},
        {"reversed: two 4-wide moves, the high vec4 first",
         {9, 8, 2},
         {"mov (4) m2.0<1>:ud r4.4<4;4,1>:ud { Align1, NoMask }", "mov (4) m2.4<1>:ud r4.0<4;4,1>:ud { Align1, NoMask }"}},
        {"the same vec4 twice: region <0;4,1>", {8, 8, 2}, {"mov (8) m2.0<1>:ud r4.0<0;4,1>:ud { Align1, NoMask }"}},
        {"different GRFs: two 4-wide moves",
         {8, 10, 2},
         {"mov (4) m2.0<1>:ud r4.0<4;4,1>:ud { Align1, NoMask }", "mov (4) m2.4<1>:ud r5.0<4;4,1>:ud { Align1, NoMask }"}},
        {"header only", {2}, {}},
    };
    for (const Case& c : cases)
    {
        CUrb u(7, GEN4_GSIL_URB_WRITE, c.regs);
        ASSERT_EQ(1u, u.status) << c.name;
        CConversionRun run(7);
        // Slot numbers must count half GRFs before the conversion runs, so that 8 is read as r4.0
        // and 9 as r4.4.
        run.Context().UseHalfRegisters();
        ASSERT_EQ(1u, run.Convert(*u.i)) << c.name;
        const kerneltest::SKernelListing listing = run.Holder().Listing();
        Lines lines = run.Lines();
        // Besides the data moves there are always two more lines here, the header move and the
        // send. The size check also protects the slicing and indexing that follow.
        ASSERT_EQ(c.moves.size() + 2, lines.size()) << c.name;
        Lines moves(lines.begin(), lines.begin() + std::ptrdiff_t(c.moves.size()));
        EXPECT_EQ(c.moves, moves) << c.name;
        EXPECT_EQ(kHeader, lines[c.moves.size()]) << c.name;
        // Message length: sources / 2 + 1 at bits 25-28, no response.
        const uint32_t descriptor = listing[c.moves.size() + 1].native.DW[3];
        // Three sources give 3 / 2 + 1 = 2 registers, the header and one of data; the header alone
        // gives 1 / 2 + 1 = 1.
        EXPECT_EQ(c.regs.size() / 2 + 1, (descriptor >> 25) & 15) << c.name;
        EXPECT_EQ(0u, (descriptor >> 20) & 31) << c.name;
    }
}

TEST(LIRGSURB, ThreeVec4sEndingTheThread)
{
    SFlags f;
    f.endOfThread = f.complete = f.used = true;
    f.swizzle = G4HDL::EU_URB_SWIZZLE_CONTROL_INTERLEAVE;
    f.offset = 3;
    CUrb u(7, GEN4_GSIL_URB_WRITE, {8, 9, 10, 2}, {}, f);
    EXPECT_TRUE(u.i->IsEndOfThreadInstruction());
    CConversionRun run(7);
    run.Context().UseHalfRegisters();
    ASSERT_EQ(1u, run.Convert(*u.i));
    const kerneltest::SKernelListing listing = run.Holder().Listing();
    ASSERT_EQ(4u, listing.size());
    EXPECT_EQ("mov (8) m2.0<1>:ud r4.0<4;4,1>:ud { Align1, NoMask }", listing[0].Line());
    // The third vec4 has no partner, so it takes only the low half of m3.
    EXPECT_EQ("mov (4) m3.0<1>:ud r5.0<4;4,1>:ud { Align1, NoMask }", listing[1].Line());
    EXPECT_EQ(kHeader, listing[2].Line());
    // Bit 31 ends the thread and 0x06000000 is length 3. Complete and used together add 0xC000,
    // interleave adds 0x400, and offset 3 adds 0x30.
    EXPECT_EQ(0x8608C430u, listing[3].native.DW[3]);

    // The URB receives the header, then the three vec4s in order.
    eutest::CEUMachine m(7);
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfDword(1, d, 0x10 + d);
        m.SetGrfDword(4, d, 0x40 + d);
        m.SetGrfDword(5, d, 0x50 + d);
    }
    ASSERT_TRUE(run.Run(m, false));
    // The URB write ends the thread itself, so no further end-of-thread message is expected after
    // it.
    ASSERT_EQ(1u, m.Sends().size());
    EXPECT_TRUE(m.Sends()[0].EndOfThread);
    EXPECT_EQ(3u, m.Sends()[0].MessageLength);
    EXPECT_EQ(0x17u, m.Sends()[0].PayloadDword(0, 7));
    for (unsigned int d = 0; d < 8; ++d)
    {
        EXPECT_EQ(0x40 + d, m.Sends()[0].PayloadDword(1, d));
    }
    // Only the low half of the last register was written, so its upper four dwords are not
    // checked.
    for (unsigned int d = 0; d < 4; ++d)
    {
        EXPECT_EQ(0x50 + d, m.Sends()[0].PayloadDword(2, d));
    }
}

TEST(LIRGSURB, ResponseSkippedSourcesAndBadSizes)
{
    {
        // One destination (12: r6): response length 1, the send writes r6.
        CUrb u(7, GEN4_GSIL_URB_WRITE, {8, 9, 2}, {12});
        CConversionRun run(7);
        run.Context().UseHalfRegisters();
        ASSERT_EQ(1u, run.Convert(*u.i));
        const kerneltest::SKernelListing listing = run.Holder().Listing();
        ASSERT_EQ(3u, listing.size());
        EXPECT_EQ(1u, (listing[2].native.DW[3] >> 20) & 31);
        EXPECT_EQ(6u, listing[2].Get(G4HDL::EUField::DstRegNum));
    }
    {
        // Source 0 already in its message register: its half still counts, so source 1 goes high.
        CUrb u(7, GEN4_GSIL_URB_WRITE, {8, 9, 2});
        // Bit 0 stands for source 0. Skipping its move must not shift source 1, which still
        // belongs at m2.4 and not at m2.0.
        u.i->m_DirectMRFSlotMask[0] = 0x1;
        CConversionRun run(7);
        run.Context().UseHalfRegisters();
        ASSERT_EQ(1u, run.Convert(*u.i));
        EXPECT_EQ("mov (4) m2.4<1>:ud r4.4<4;4,1>:ud { Align1, NoMask }", run.Lines()[0]);
    }
    {
        // A data source of two units: status 2 after the earlier moves, no header, no send.
        CUrb u(7, GEN4_GSIL_URB_WRITE, {8, 10, 2});
        // The size is changed after the constructor has filled the slots. Source 0 is moved before
        // the conversion reaches this source and stops.
        u.i->m_pSourceSize[u.i->RegSource(1)] = 2;
        CConversionRun run(7);
        run.Context().UseHalfRegisters();
        EXPECT_EQ(2u, run.Convert(*u.i));
        EXPECT_EQ((Lines{"mov (4) m2.0<1>:ud r4.0<4;4,1>:ud { Align1, NoMask }"}), run.Lines());
    }
}

TEST(LIRGSURB, FFSync)
{
    struct Case
    {
        uint32_t core;
        uint32_t descriptor;
    };
    // On platform 7 the descriptor is made of length 1 (0x02000000), response length 1 (0x100000),
    // 0x80000, allocate (0x2000) and 1 in the low bits. Platforms 3 and 4 are expected to leave
    // this dword 0.
    for (const Case& c : {Case{7, 0x02182001}, Case{3, 0}, Case{4, 0}})
    {
        SFlags f;
        f.allocate = true;
        CUrb u(c.core, GEN4_GSIL_FF_SYNC, {2}, {12}, f);
        ASSERT_EQ(1u, u.status);
        CConversionRun run(c.core);
        run.Context().UseHalfRegisters();
        ASSERT_EQ(1u, run.Convert(*u.i));
        const kerneltest::SKernelListing listing = run.Holder().Listing();
        ASSERT_EQ(2u, listing.size()) << c.core;
        EXPECT_EQ(kHeader, listing[0].Line());
        EXPECT_EQ(c.descriptor, listing[1].native.DW[3]) << c.core;
    }
    CGen4GSURBInstruction* none = nullptr;
    // FF sync is refused with status 8 on platform 9, while an opcode that is not handled gets
    // status 2 on platform 7.
    EXPECT_EQ(8u, CGen4GSURBInstruction::Create(kerneltest::Platform(9), GEN4_GSIL_FF_SYNC, 8, 1, 1, 0, false, false,
                                                false, true, G4HDL::EU_URB_SWIZZLE_CONTROL_NONE, none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(2u, CGen4GSURBInstruction::Create(kerneltest::Platform(7), GEN4_GSIL_OPCODE(2), 8, 1, 1, 0, false, false,
                                                false, true, G4HDL::EU_URB_SWIZZLE_CONTROL_NONE, none));
}

TEST(LIRGSURB, KeyNamesOperandsButNotOffsetOrFlags)
{
    const auto key = [](std::vector<uint32_t> regs, std::vector<uint32_t> dests, SFlags f, uint32_t mask) {
        CUrb u(7, GEN4_GSIL_URB_WRITE, regs, dests, f);
        // Without a destination there is no write mask to set, so the mask argument is ignored.
        if (!dests.empty())
        {
            u.i->m_pWriteMask[u.i->RegDest(0)] = mask;
        }
        return lirtest::KeyBytes(*u.i);
    };
    SFlags other;
    other.offset = 3;
    other.endOfThread = other.complete = other.used = true;
    const std::vector<uint8_t> base = key({8, 9, 2}, {12}, {}, 0xF);
    // An empty key would make the equality check below pass without proving anything.
    ASSERT_FALSE(base.empty());
    // Two writes that differ only in offset or flags get equal keys, so equal keys alone do not
    // mean equal messages.
    EXPECT_EQ(base, key({8, 9, 2}, {12}, other, 0xF)) << "offset and flags are not part of the key";
    EXPECT_NE(base, key({8, 10, 2}, {12}, {}, 0xF)) << "a source register";
    EXPECT_NE(base, key({8, 9, 2}, {12}, {}, 0x3)) << "the written channels";
    EXPECT_NE(base, key({8, 9, 2}, {}, {}, 0xF)) << "no destination";

    // Two destinations would share the key's one destination word with the added-source mask: no key.
    CUrb two(7, GEN4_GSIL_URB_WRITE, {8, 9, 2}, {12, 14});
    SGen4LIRValueNumberingHashKey* k = nullptr;
    // The refusal is reported as status 2, and the key pointer must still be null afterwards.
    EXPECT_EQ(2u, two.i->CreateHashKey(k));
    EXPECT_EQ(nullptr, k);
}

} // namespace

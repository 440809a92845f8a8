// The render-target write of render cores 3 to 7: creation, the state table against the decomposers'
// opcode lists, operand layouts and message-register counts, constant folding of the alpha, and the
// payload moves and send, checked as listings and by running the write in the EU interpreter and
// reading the captured payload.
#include "GHAL3D/lir/Gen4RegImmedMap.h"
#include "GHAL3D/lir/instructions/Gen4PSWriteRTInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/PSWriteRTRun.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using lirtest::CConversionRun;
using namespace lirtest::pswrite;

namespace
{

// A write with its source registers written as allocation would: source i from register `reg` on.
class CWrite : public lirtest::pswrite::CWriteOf<CGen4PSWriteRTInstruction>
{
public:
    // The base class keeps the result of creation and the instruction, so that a refused creation
    // can be checked through Result() and Ptr(). A size of 0 again stands for two registers at 16
    // channels and one otherwise.
    CWrite(uint32_t core, GEN4_PSIL_OPCODE opcode, unsigned int executionSize = 16, unsigned int size = 0)
    {
        Created(CGen4PSWriteRTInstruction::Create(kerneltest::Platform(core), opcode, executionSize,
                                                  size != 0 ? size : (executionSize == 16 ? 2 : 1), m_pI));
    }
    // The data sources at the given registers, then hdr r0 and mask r1.
    CWrite& Sources(std::vector<uint32_t> regs)
    {
        unsigned int i = 0;
        for (uint32_t reg : regs)
        {
            Src(i++, reg);
        }
        // After the loop i is the number of data sources, which puts the header and the masks
        // right behind them. For WRITERT_C these are sources 4 and 5, for a clear without colour
        // sources 0 and 1.
        Src(i, kHeader);
        Src(i + 1, kMasks);
        return *this;
    }
};

} // namespace

TEST(LIRPSWriteRT, CreateByRenderCoreAndOpcode)
{
    // Core 8 is refused here although the pixel ALU factory accepts it: this class ends at core 7.
    // As with the ALU forms, a wrong core answers 8 and a wrong opcode answers 2.
    for (uint32_t core : {2u, 8u, 9u})
    {
        CWrite w(core, GEN4_PSIL_WRITERT_C);
        EXPECT_EQ(8u, w.Result()) << core;
        EXPECT_EQ(nullptr, w.Ptr()) << core;
    }
    // 23 and 66 are the direct neighbours of the range 24 to 65, whose opcodes the state table
    // test goes through.
    for (uint32_t opcode : {23u, 66u, 110u})
    {
        CWrite w(7, static_cast<GEN4_PSIL_OPCODE>(opcode));
        EXPECT_EQ(2u, w.Result()) << opcode;
        EXPECT_EQ(nullptr, w.Ptr()) << opcode;
    }
    for (uint32_t core : {3u, 4u, 6u, 7u})
    {
        CWrite w(core, GEN4_PSIL_WRITERT_AA_C_SD_DD_COMPR);
        ASSERT_EQ(1u, w.Result()) << core;
        CGen4PSWriteRTInstruction& i = w.I();
        EXPECT_EQ(GEN4_LIR_PS_WRITE_RT, i.m_Type);
        EXPECT_EQ(0u, i.GetColorBufferIndex());
        EXPECT_FALSE(i.GetPixelScoreboardClear());
        EXPECT_FALSE(i.GetColorSaturate());
        EXPECT_FALSE(i.GetDepthSaturate());
        EXPECT_TRUE(i.IsOutputInstruction());
        EXPECT_FALSE(i.IsEndOfThreadInstruction());
        // The end of the thread follows from the last-write setting and has no setter of its own.
        i.SetLastWrite(true);
        EXPECT_TRUE(i.IsEndOfThreadInstruction());
        // Never atomic, never a SIMD32 half, never the generation 6 message format.
        i.SetAtomic(true);
        i.SetAtomicId(5);
        EXPECT_FALSE(i.IsAtomic());
        EXPECT_EQ(0u, i.GetAtomicId());
        i.SetSIMD32SecondHalf();
        EXPECT_FALSE(i.IsSIMD32SecondHalf());
        EXPECT_FALSE(i.UsesTRMessageFormat());
        // An output is never value-numbered.
        EXPECT_FALSE(i.SupportsLocalValueNumbering());
    }
}

// The decomposers pick writes from lists indexed by the flags they need; each listed opcode's row
// must answer exactly those flags.
TEST(LIRPSWriteRT, StateTableMatchesTheDecomposerLists)
{
    // Position in the list is a set of flags: 1 for destination depth, 2 for source depth, 4 for
    // colour and 8 for stencil / antialias alpha. Index 6 is therefore colour with source depth,
    // opcode 31 or 60. The lists agree where bit 4 is clear, as the compressed forms differ in how
    // colour is moved. Opcodes 29 and 58 are left out because they are the immediate-alpha forms,
    // checked at the end.
    const uint32_t gen40[16] = {24, 25, 26, 27, 28, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40};
    const uint32_t gen45[16] = {24, 25, 26, 27, 57, 59, 60, 61, 33, 34, 35, 36, 62, 63, 64, 65};
    for (const uint32_t* list : {gen40, gen45})
    {
        for (unsigned int index = 0; index < 16; ++index)
        {
            CWrite w(7, static_cast<GEN4_PSIL_OPCODE>(list[index]));
            ASSERT_EQ(1u, w.Result()) << list[index];
            const CGen4PSWriteRTInstruction& i = w.I();
            EXPECT_EQ((index & 1) != 0, i.HasDestinationDepth()) << list[index];
            EXPECT_EQ((index & 2) != 0, i.HasSourceDepth()) << list[index];
            EXPECT_EQ((index & 4) != 0, i.HasColor()) << list[index];
            EXPECT_EQ((index & 8) != 0, i.HasDestinationStencilAntialiasAlpha()) << list[index];
            EXPECT_FALSE(i.IsClearPrimitive()) << list[index];
            EXPECT_FALSE(i.DualSourceBlending()) << list[index];
        }
    }
    for (unsigned int index = 0; index < 8; ++index)
    {
        // Clears carry no destination depth, so the flags move down by one bit: 1 for source
        // depth, 2 for colour, 4 for stencil / antialias alpha. Index 3, opcode 44, is a clear
        // with colour and source depth.
        CWrite clear(7, static_cast<GEN4_PSIL_OPCODE>(41 + index));
        EXPECT_FALSE(clear.I().HasDestinationDepth()) << index;
        EXPECT_EQ((index & 1) != 0, clear.I().HasSourceDepth()) << index;
        EXPECT_EQ((index & 2) != 0, clear.I().HasColor()) << index;
        EXPECT_EQ((index & 4) != 0, clear.I().HasDestinationStencilAntialiasAlpha()) << index;
        EXPECT_TRUE(clear.I().IsClearPrimitive()) << index;
        EXPECT_FALSE(clear.I().DualSourceBlending()) << index;

        // Dual-source writes have colour in each form, so no bit is spent on it and bit 4 means
        // stencil / antialias alpha. They are created 8 wide with one register per source.
        CWrite dual(7, static_cast<GEN4_PSIL_OPCODE>(49 + index), 8, 1);
        EXPECT_EQ((index & 1) != 0, dual.I().HasDestinationDepth()) << index;
        EXPECT_EQ((index & 2) != 0, dual.I().HasSourceDepth()) << index;
        EXPECT_TRUE(dual.I().HasColor()) << index;
        EXPECT_EQ((index & 4) != 0, dual.I().HasDestinationStencilAntialiasAlpha()) << index;
        EXPECT_FALSE(dual.I().IsClearPrimitive()) << index;
        EXPECT_TRUE(dual.I().DualSourceBlending()) << index;
    }
    // The immediate-alpha forms carry what the forms they come from carry.
    for (uint32_t opcode : {29u, 58u})
    {
        CWrite w(7, static_cast<GEN4_PSIL_OPCODE>(opcode));
        EXPECT_TRUE(w.I().HasColor());
        EXPECT_FALSE(w.I().HasSourceDepth() || w.I().HasDestinationDepth() ||
                     w.I().HasDestinationStencilAntialiasAlpha() || w.I().IsClearPrimitive() ||
                     w.I().DualSourceBlending());
    }
}

TEST(LIRPSWriteRT, OperandLayoutsAndMessageRegisterCounts)
{
    struct SCase
    {
        GEN4_PSIL_OPCODE Opcode;
        unsigned int Size;
        std::vector<uint32_t> SourceSizes;
        uint32_t MessageRegisters;
    };
    // Without replication the count is 2 for header and masks, 1 for stencil / antialias alpha, 4n
    // for colour and n for each depth: the fullest 16-wide write needs 2 + 1 + 8 + 2 + 2 = 15.
    // Colour registers are counted even when the write has no colour source, which is why WRITERT
    // needs 10. The clear colour is two registers at both sizes, and a clear with nothing but
    // colour needs 4 at both. An immediate alpha loses its source but keeps its place in the
    // message.
    const SCase cases[] = {
        {GEN4_PSIL_WRITERT, 2, {1, 1}, 10},
        {GEN4_PSIL_WRITERT_SD_DD, 2, {2, 2, 1, 1}, 14},
        {GEN4_PSIL_WRITERT_C, 1, {1, 1, 1, 1, 1, 1}, 6},
        {GEN4_PSIL_WRITERT_C_IMMALPHA, 2, {2, 2, 2, 1, 1}, 10},
        {GEN4_PSIL_WRITERT_AA_C_SD_DD, 2, {1, 2, 2, 2, 2, 2, 2, 1, 1}, 15},
        {GEN4_PSIL_CLEARWRITERT, 2, {1, 1}, 10},
        {GEN4_PSIL_CLEARWRITERT, 1, {1, 1}, 6},
        {GEN4_PSIL_CLEARWRITERT_C, 1, {2, 1, 1}, 4},
        {GEN4_PSIL_CLEARWRITERT_C, 2, {2, 1, 1}, 4},
        {GEN4_PSIL_CLEARWRITERT_AA_C_SD, 2, {1, 2, 2, 1, 1}, 13},
        {GEN4_PSIL_DUALSRCWRITERT_AA_C_SD_DD, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 13},
        {GEN4_PSIL_WRITERT_AA_C_SD_DD_COMPR, 2, {1, 2, 2, 2, 2, 2, 2, 1, 1}, 15},
    };
    for (const SCase& c : cases)
    {
        CWrite w(7, c.Opcode, c.Size == 2 ? 16 : 8, c.Size);
        ASSERT_EQ(1u, w.Result()) << c.Opcode;
        const CGen4PSWriteRTInstruction& i = w.I();
        EXPECT_EQ(0u, i.m_FlagSourceCount) << c.Opcode;
        // A write produces a message and no register or flag, so there is no destination for later
        // code to depend on.
        EXPECT_EQ(0u, i.m_RegDestCount + i.m_FlagDestCount) << c.Opcode;
        ASSERT_EQ(c.SourceSizes.size(), i.m_RegSourceCount) << c.Opcode;
        EXPECT_GE(i.m_ImmediateCount, i.m_RegSourceCount) << c.Opcode;
        for (unsigned int s = 0; s < i.m_RegSourceCount; ++s)
        {
            EXPECT_EQ(c.SourceSizes[s], i.m_pSourceSize[i.RegSource(s)]) << c.Opcode << " source " << s;
        }
        EXPECT_EQ(c.MessageRegisters, i.m_MRFCount) << c.Opcode << " size " << c.Size;
    }
}

TEST(LIRPSWriteRT, ConversionListings)
{
    struct SCase
    {
        const char* Name;
        uint32_t Core;
        GEN4_PSIL_OPCODE Opcode;
        unsigned int ExecutionSize;
        std::vector<uint32_t> Sources; // first registers of the sources before hdr and mask
        bool LastWrite;
        Lines Expected;
    };
    // In the descriptors of core 7 the length starts at bit 25: 0x14084800 means 10 registers.
    // Core 3 keeps it at bit 20, the A in 0x85A04800, and marks the end of the thread in the top
    // bit, where core 7 has 0x25 instead of 0x05 in the operand before. Bit 11 is the scoreboard
    // clear. Bits 8 to 10 are the message kind: 0 for 16 wide, 1 for replicated data, 4 for 8
    // wide.
    const SCase cases[] = {
        {"16 wide, colour in two halves",
         7,
         GEN4_PSIL_WRITERT_C,
         16,
         {10, 12, 14, 16},
         true,
         {"mov (8) m3.0<1>:f r10.0<8;8,1>:f { Align1 }",
          "mov (8) m7.0<1>:f r11.0<8;8,1>:f { Align1, SecHalf }",
          "mov (8) m4.0<1>:f r12.0<8;8,1>:f { Align1 }",
          "mov (8) m8.0<1>:f r13.0<8;8,1>:f { Align1, SecHalf }",
          "mov (8) m5.0<1>:f r14.0<8;8,1>:f { Align1 }",
          "mov (8) m9.0<1>:f r15.0<8;8,1>:f { Align1, SecHalf }",
          "mov (8) m6.0<1>:f r16.0<8;8,1>:f { Align1 }",
          "mov (8) m10.0<1>:f r17.0<8;8,1>:f { Align1, SecHalf }",
          "mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }",
          "send (16) null.0<1>:uw m1 r0.0<8;8,1>:uw 0x25 0x14084800 { Align1 }"}},
        {"the same on render core 3",
         3,
         GEN4_PSIL_WRITERT_C,
         16,
         {10, 12, 14, 16},
         true,
         {"mov (8) m3.0<1>:f r10.0<8;8,1>:f { Align1 }",
          "mov (8) m7.0<1>:f r11.0<8;8,1>:f { Align1, SecHalf }",
          "mov (8) m4.0<1>:f r12.0<8;8,1>:f { Align1 }",
          "mov (8) m8.0<1>:f r13.0<8;8,1>:f { Align1, SecHalf }",
          "mov (8) m5.0<1>:f r14.0<8;8,1>:f { Align1 }",
          "mov (8) m9.0<1>:f r15.0<8;8,1>:f { Align1, SecHalf }",
          "mov (8) m6.0<1>:f r16.0<8;8,1>:f { Align1 }",
          "mov (8) m10.0<1>:f r17.0<8;8,1>:f { Align1, SecHalf }",
          "mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }",
          "send (16) null.0<1>:uw m1 r0.0<8;8,1>:uw 0x85A04800 { Align1 }"}},
        {"16 wide, one compressed move per channel",
         7,
         GEN4_PSIL_WRITERT_C_COMPR,
         16,
         {10, 12, 14, 16},
         true,
         {"mov (16) m3.0<1>:f r10.0<8;8,1>:f { Align1, Compr4 }",
          "mov (16) m4.0<1>:f r12.0<8;8,1>:f { Align1, Compr4 }",
          "mov (16) m5.0<1>:f r14.0<8;8,1>:f { Align1, Compr4 }",
          "mov (16) m6.0<1>:f r16.0<8;8,1>:f { Align1, Compr4 }",
          "mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }",
          "send (16) null.0<1>:uw m1 r0.0<8;8,1>:uw 0x25 0x14084800 { Align1 }"}},
        {"8 wide",
         7,
         GEN4_PSIL_WRITERT_C,
         8,
         {10, 11, 12, 13},
         false,
         {"mov (8) m3.0<1>:f r10.0<8;8,1>:f { Align1 }", "mov (8) m4.0<1>:f r11.0<8;8,1>:f { Align1 }",
          "mov (8) m5.0<1>:f r12.0<8;8,1>:f { Align1 }", "mov (8) m6.0<1>:f r13.0<8;8,1>:f { Align1 }",
          "mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }",
          "send (8) null.0<1>:ud m1 r0.0<8;8,1>:ud 0x05 0x0C084C00 { Align1 }"}},
        {"replicated clear colour",
         7,
         GEN4_PSIL_CLEARWRITERT_C,
         16,
         {10},
         false,
         {"mov (4) m3.0<1>:f r10.3<8;2,4>:f { Align1, NoMask }",
          "mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }",
          "send (16) null.0<1>:uw m1 r0.0<8;8,1>:uw 0x05 0x06084900 { Align1 }"}},
        {"clear without colour",
         7,
         GEN4_PSIL_CLEARWRITERT,
         16,
         {},
         false,
         {"mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }",
          "send (16) null.0<1>:uw m1 r0.0<8;8,1>:uw 0x05 0x06084900 { Align1 }"}},
        {"depths only, colour registers counted",
         7,
         GEN4_PSIL_WRITERT_SD_DD,
         16,
         {20, 22},
         false,
         {"mov (16) m11.0<1>:f r20.0<8;8,1>:f { Align1, Compr }",
          "mov (16) m13.0<1>:ud r22.0<8;8,1>:ud { Align1, Compr }",
          "mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }",
          "send (16) null.0<1>:uw m1 r0.0<8;8,1>:uw 0x05 0x1C084800 { Align1 }"}},
        {"stencil / antialias alpha before the colour",
         7,
         GEN4_PSIL_WRITERT_AA_C,
         8,
         {5, 10, 11, 12, 13},
         false,
         {"mov (8) m3.0<1>:ud r5.0<8;8,1>:ud { Align1, NoMask }",
          "mov (8) m4.0<1>:f r10.0<8;8,1>:f { Align1 }", "mov (8) m5.0<1>:f r11.0<8;8,1>:f { Align1 }",
          "mov (8) m6.0<1>:f r12.0<8;8,1>:f { Align1 }", "mov (8) m7.0<1>:f r13.0<8;8,1>:f { Align1 }",
          "mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }",
          "send (8) null.0<1>:ud m1 r0.0<8;8,1>:ud 0x05 0x0E084C00 { Align1 }"}},
        {"clear colour with depth: scalar moves per half",
         7,
         GEN4_PSIL_CLEARWRITERT_C_SD,
         16,
         {10, 20},
         false,
         {"mov (8) m3.0<1>:f r10.3<0;1,0>:f { Align1 }",
          "mov (8) m7.0<1>:f r10.3<0;1,0>:f { Align1, SecHalf }",
          "mov (8) m4.0<1>:f r10.7<0;1,0>:f { Align1 }",
          "mov (8) m8.0<1>:f r10.7<0;1,0>:f { Align1, SecHalf }",
          "mov (8) m5.0<1>:f r11.3<0;1,0>:f { Align1 }",
          "mov (8) m9.0<1>:f r11.3<0;1,0>:f { Align1, SecHalf }",
          "mov (8) m6.0<1>:f r11.7<0;1,0>:f { Align1 }",
          "mov (8) m10.0<1>:f r11.7<0;1,0>:f { Align1, SecHalf }",
          "mov (16) m11.0<1>:f r20.0<8;8,1>:f { Align1, Compr }",
          "mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }",
          "send (16) null.0<1>:uw m1 r0.0<8;8,1>:uw 0x05 0x18084800 { Align1 }"}},
    };
    // In the 16-wide rows the halves of a channel lie four message registers apart, m3 and m7 for
    // red, so plain moves go half by half while one Compr4 move reaches both. Depth pairs are
    // adjacent and need no more than Compr. The masks go to m2 with NoMask, since they must arrive
    // whatever channels are enabled. No move fills m1: the send names r0 as its source.
    for (const SCase& c : cases)
    {
        CConversionRun run(c.Core);
        CWrite w(c.Core, c.Opcode, c.ExecutionSize);
        ASSERT_EQ(1u, w.Result()) << c.Name;
        w.Sources(c.Sources);
        // The scoreboard clear is set for all rows, so each expected descriptor contains 0x800.
        w.I().SetPixelScoreboardClear(true);
        w.I().SetLastWrite(c.LastWrite);
        ASSERT_EQ(1u, run.Convert(w.I())) << c.Name;
        EXPECT_EQ(c.Expected, run.Lines()) << c.Name;
    }
}

TEST(LIRPSWriteRT, DualSourceHalves)
{
    for (bool second : {false, true})
    {
        CConversionRun run(7);
        CWrite w(7, GEN4_PSIL_DUALSRCWRITERT_C_SD, 8, 1);
        w.Sources({10, 11, 12, 13, 14, 15, 16, 17, 20});
        // An 8-wide write can serve either half of a 16-wide dispatch. The flag adds SecHalf to
        // the data moves and changes the message kind, but it leaves the NoMask move of the masks
        // and the send's own options as they are.
        w.I().m_Flags.Value = second ? SGen4LIRInstructionFlags::kSecondHalf : 0;
        ASSERT_EQ(1u, run.Convert(w.I()));
        const std::string h = second ? ", SecHalf }" : " }";
        Lines expected;
        for (unsigned int c = 0; c < 8; ++c)
        {
            // The two colours follow one another in m3 to m10, red to alpha of the first and then
            // of the second, with the source depth behind them in m11.
            expected.push_back("mov (8) m" + std::to_string(3 + c) + ".0<1>:f r" + std::to_string(10 + c) +
                               ".0<8;8,1>:f { Align1" + h);
        }
        expected.push_back("mov (8) m11.0<1>:f r20.0<8;8,1>:f { Align1" + h);
        expected.push_back("mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }");
        // Length 2 + 8 + 1, control 2 (3 for the second half).
        expected.push_back(std::string("send (8) null.0<1>:ud m1 r0.0<8;8,1>:ud 0x05 ") +
                           (second ? "0x16084300" : "0x16084200") + " { Align1 }");
        EXPECT_EQ(expected, run.Lines()) << second;
    }
    // A dual-source write is 8 wide whatever the execution size it was made with.
    CConversionRun run(7);
    CWrite w(7, GEN4_PSIL_DUALSRCWRITERT_C, 16, 1);
    w.Sources({10, 11, 12, 13, 14, 15, 16, 17});
    ASSERT_EQ(1u, run.Convert(w.I()));
    ASSERT_FALSE(run.Lines().empty());
    EXPECT_EQ(0u, run.Lines().back().find("send (8) ")) << run.Lines().back();
}

TEST(LIRPSWriteRT, ElementsInPlaceAreNotMoved)
{
    // A slot marked in place already has its value in the message register, so its move is left
    // out. Missing lists moves that must be gone and Kept moves that must remain, so that dropping
    // too much is noticed as well.
    struct SCase
    {
        const char* Name;
        GEN4_PSIL_OPCODE Opcode;
        std::vector<uint32_t> Sources;
        std::vector<unsigned int> Slots; // in-place source slots
        std::vector<std::string> Missing;
        std::vector<std::string> Kept;
        uint32_t Descriptor;
    };
    // Slots count registers across the sources in order. At 16 channels red has slots 0 and 1,
    // green 2 and 3, blue 4 and 5, alpha 6 and 7, and a source depth 8 and 9. With stencil /
    // antialias alpha in front, that source is slot 0 and the colours start at slot 1.
    const SCase cases[] = {
        // Green's first register (slot 2) is in place; its second half (slot 3) still moves.
        {"two halves",
         GEN4_PSIL_WRITERT_C,
         {10, 12, 14, 16},
         {2},
         {"mov (8) m4.0<1>:f r12.0"},
         {"mov (8) m8.0<1>:f r13.0"},
         0x14084000},
        // A compressed move covers both halves: its first slot decides.
        {"compressed",
         GEN4_PSIL_WRITERT_C_COMPR,
         {10, 12, 14, 16},
         {2},
         {"mov (16) m4.0<1>:f r12.0"},
         {"mov (16) m5.0<1>:f r14.0"},
         0x14084000},
        {"depth pair",
         GEN4_PSIL_WRITERT_C_SD,
         {10, 12, 14, 16, 20},
         {8},
         {"mov (16) m11.0<1>:f r20.0"},
         {"mov (8) m6.0<1>:f r16.0"},
         0x18084000},
        {"stencil",
         GEN4_PSIL_WRITERT_AA_C,
         {5, 10, 12, 14, 16},
         {0},
         {"mov (8) m3.0<1>:ud r5.0"},
         {"mov (8) m4.0<1>:f r10.0"},
         0x16084000},
    };
    for (const SCase& c : cases)
    {
        CConversionRun run(7);
        CWrite w(7, c.Opcode, 16);
        w.Sources(c.Sources).InPlace(c.Slots);
        ASSERT_EQ(1u, run.Convert(w.I())) << c.Name;
        // The listing is joined into one string, so that a single search shows whether a move
        // appears in it at all.
        std::string text;
        for (const std::string& line : run.Lines())
        {
            text += line + "\n";
        }
        for (const std::string& missing : c.Missing)
        {
            EXPECT_EQ(std::string::npos, text.find(missing)) << c.Name << "\n" << text;
        }
        for (const std::string& kept : c.Kept)
        {
            EXPECT_NE(std::string::npos, text.find(kept)) << c.Name << "\n" << text;
        }
        char descriptor[16];
        // The descriptor is formatted as the listing prints it. Its length still counts the
        // elements in place, because they are part of the message: 0x16084000 is 11 registers, 2 +
        // 1 + 8, although the stencil move is gone.
        snprintf(descriptor, sizeof(descriptor), "0x%08X", c.Descriptor);
        EXPECT_NE(std::string::npos, text.find(descriptor)) << c.Name << ": the length does not change\n"
                                                            << text;
        // The header with the pixel masks is always moved.
        EXPECT_NE(std::string::npos, text.find("mov (8) m2.0<1>:ud r1.0<8;8,1>:ud")) << c.Name;
    }
}

TEST(LIRPSWriteRT, ConversionLimits)
{
    {
        // Only 8 or 16 channels.
        CConversionRun run(7);
        CWrite w(7, GEN4_PSIL_WRITERT_C, 4, 1);
        w.Sources({10, 11, 12, 13});
        EXPECT_EQ(2u, run.Convert(w.I()));
        // The width is checked before code is emitted, so a refused write leaves nothing behind.
        EXPECT_TRUE(run.Lines().empty());
    }
    {
        // No code stream: the first append fails and nothing more is tried.
        CConversionRun run(7, false);
        CWrite w(7, GEN4_PSIL_WRITERT_C, 8, 1);
        w.Sources({10, 11, 12, 13});
        EXPECT_FALSE(Succeeded(run.Convert(w.I())));
    }
    {
        // The colour buffer's binding-table entry comes from the context; saturation from the flags.
        CConversionRun run(7);
        run.Context().DeclareColorBuffers(3);
        CWrite w(7, GEN4_PSIL_WRITERT_C_SD, 8, 1);
        w.Sources({10, 11, 12, 13, 20});
        w.I().SetColorBufferIndex(2);
        w.I().SetColorSaturate(true);
        w.I().SetDepthSaturate(true);
        ASSERT_EQ(1u, run.Convert(w.I()));
        const Lines lines = run.Lines();
        ASSERT_EQ(7u, lines.size());
        // Saturation sits on the moves and not on the send, colour and depth each following their
        // own setting. At 8 channels colour takes m3 to m6, which puts the depth in m7.
        EXPECT_EQ("mov.sat (8) m3.0<1>:f r10.0<8;8,1>:f { Align1 }", lines[0]);
        EXPECT_EQ("mov.sat (8) m7.0<1>:f r20.0<8;8,1>:f { Align1 }", lines[4]);
        // Length 7, control 4, entry 3 + 2.
        EXPECT_EQ("send (8) null.0<1>:ud m1 r0.0<8;8,1>:ud 0x05 0x0E084405 { Align1 }", lines[6]);
    }
}

namespace
{

// Runs constant folding on a write against a map of registers with known values. It owns the map
// and the latest replacement, so a pointer from Write() or Replacement() is good until the next
// Run() or the end of the object.
class CFold
{
public:
    CFold() { EXPECT_EQ(1u, CGen4RegImmedMap::Create(m_pMap)); }
    ~CFold()
    {
        CGen4LIRInstruction::Delete(m_pReplacement);
        CGen4RegImmedMap::Delete(m_pMap);
    }
    CFold(const CFold&) = delete;
    CFold& operator=(const CFold&) = delete;

    // One call declares one register constant. A 16-wide value therefore needs two calls, one for
    // each of its registers.
    void Const(uint32_t reg, uint32_t bits) { EXPECT_EQ(1u, m_pMap->SetRegisterImmedMapping(reg, bits)); }
    RETVAL Run(CGen4PSWriteRTInstruction& i)
    {
        // The earlier replacement is deleted first, because ConstantFolding writes the new one
        // into the same pointer.
        CGen4LIRInstruction::Delete(m_pReplacement);
        return i.ConstantFolding(m_pReplacement, nullptr, m_pMap);
    }
    CGen4PSWriteRTInstruction* Write() const
    {
        // The cast gives null both when nothing was folded and when the replacement is of another
        // type. Replacement() tells these two cases apart.
        return dynamic_cast<CGen4PSWriteRTInstruction*>(m_pReplacement);
    }
    CGen4LIRInstruction* Replacement() const { return m_pReplacement; }

private:
    CGen4RegImmedMap* m_pMap = nullptr;
    CGen4LIRInstruction* m_pReplacement = nullptr;
};

} // namespace

TEST(LIRPSWriteRT, ConstantAlphaFolds)
{
    for (GEN4_PSIL_OPCODE opcode : {GEN4_PSIL_WRITERT_C, GEN4_PSIL_WRITERT_C_COMPR})
    {
        CFold fold;
        CWrite w(7, opcode, 16);
        w.Sources({10, 12, 14, 16});
        w.I().SetColorBufferIndex(1);
        w.I().SetPixelScoreboardClear(true);
        w.I().SetLastWrite(true);
        w.I().SetColorSaturate(true);
        // The settings are given values other than their defaults, so that one the folding forgets
        // to copy shows up in the checks below. Depth saturation is left off to show that it is
        // not switched on by accident.
        w.I().m_Flags.Value = SGen4LIRInstructionFlags::kSecondHalf;
        fold.Const(16, Bits(1.0f));
        fold.Const(17, Bits(1.0f)); // a 16-wide alpha is constant only when both halves are
        ASSERT_EQ(1u, fold.Run(w.I())) << opcode;
        CGen4PSWriteRTInstruction* made = fold.Write();
        ASSERT_NE(nullptr, made) << opcode;
        EXPECT_EQ(opcode == GEN4_PSIL_WRITERT_C ? GEN4_PSIL_WRITERT_C_IMMALPHA
                                                : GEN4_PSIL_WRITERT_C_IMMALPHA_COMPR,
                  made->GetOpcode());
        EXPECT_EQ(16u, made->m_ExecutionSize);
        ASSERT_EQ(5u, made->m_RegSourceCount);
        // The alpha source is gone, so the header and the masks move up one place, from sources 4
        // and 5 to 3 and 4.
        const uint32_t firstRegisters[5] = {10, 12, 14, kHeader, kMasks};
        for (unsigned int s = 0; s < 5; ++s)
        {
            EXPECT_EQ(firstRegisters[s], made->m_pSourceSlots[made->m_pSourceFirstSlot[made->RegSource(s)]])
                << s;
        }
        // The second register of a 16-wide source must be copied too: green is r12 and r13.
        EXPECT_EQ(13u, made->m_pSourceSlots[made->m_pSourceFirstSlot[made->RegSource(1)] + 1]);
        // The alpha value is kept as immediate 0 and has to be marked in m_ImmediateSources as
        // well as stored.
        EXPECT_TRUE(made->m_ImmediateSources.Test(0));
        EXPECT_EQ(Bits(1.0f), made->m_pImmediates[0]);
        EXPECT_EQ(1u, made->GetColorBufferIndex());
        EXPECT_TRUE(made->GetPixelScoreboardClear());
        EXPECT_TRUE(made->GetLastWrite());
        EXPECT_TRUE(made->GetColorSaturate());
        EXPECT_FALSE(made->GetDepthSaturate());
        EXPECT_EQ(SGen4LIRInstructionFlags::kSecondHalf, made->m_Flags.Value);
        // The alpha still fills its registers in the message, so the message register count stays
        // the same.
        EXPECT_EQ(w.I().m_MRFCount, made->m_MRFCount);
    }
    {
        // A replicated colour source stays replicated.
        CFold fold;
        CWrite w(7, GEN4_PSIL_WRITERT_C, 16);
        w.Sources({10, 12, 14, 16});
        // Green becomes component 2 of r30 for all channels and shrinks from two slots to one. The
        // sources after it therefore start one slot earlier.
        ASSERT_EQ(1u, w.I().ConvertSourceToReplicateScalar(1, 30, 2));
        fold.Const(16, Bits(0.5f));
        fold.Const(17, Bits(0.5f));
        ASSERT_EQ(1u, fold.Run(w.I()));
        ASSERT_NE(nullptr, fold.Write());
        const CGen4PSWriteRTInstruction& made = *fold.Write();
        EXPECT_EQ(1u, made.m_pReplicateScalar[1]);
        EXPECT_EQ(2u, made.m_pReplicatedComponent[1]);
        EXPECT_EQ(1u, made.m_pSourceSize[made.RegSource(1)]);
        EXPECT_EQ(30u, made.m_pSourceSlots[made.m_pSourceFirstSlot[made.RegSource(1)]]);
        // Blue must still be found at r14 behind the shortened green, so the copy has to follow
        // the first-slot table rather than assume two slots per source.
        EXPECT_EQ(14u, made.m_pSourceSlots[made.m_pSourceFirstSlot[made.RegSource(2)]]);
    }
    struct SNoFold
    {
        GEN4_PSIL_OPCODE Opcode;
        uint32_t ConstantRegister;
    };
    // A non-constant alpha, and a write of another opcode with a constant where its alpha would be.
    for (const SNoFold& c : {SNoFold{GEN4_PSIL_WRITERT_C, 14}, SNoFold{GEN4_PSIL_WRITERT_C_SD, 16},
                             SNoFold{GEN4_PSIL_WRITERT_C_IMMALPHA, 16}})
    {
        CFold fold;
        CWrite w(7, c.Opcode, 16);
        w.Sources({10, 12, 14, 16, 18});
        fold.Const(c.ConstantRegister, Bits(1.0f));
        // Finding nothing to fold is a success without a replacement, not an error.
        EXPECT_EQ(1u, fold.Run(w.I())) << c.Opcode;
        EXPECT_EQ(nullptr, fold.Replacement()) << c.Opcode;
    }
}

TEST(LIRPSWriteRT, FoldedAlphaMovesTheImmediate)
{
    CFold fold;
    CWrite w(7, GEN4_PSIL_WRITERT_C, 8);
    w.Sources({10, 11, 12, 13});
    // At 8 channels alpha is one register, so a single constant is enough for the fold.
    fold.Const(13, Bits(1.0f));
    ASSERT_EQ(1u, fold.Run(w.I()));
    ASSERT_NE(nullptr, fold.Write());
    // The replacement has to know where its message starts before it can be converted. The test
    // sets this by hand on the new instruction.
    fold.Write()->m_FirstMRF = kM;
    CConversionRun run(7);
    ASSERT_EQ(1u, run.Convert(*fold.Write()));
    const Lines lines = run.Lines();
    ASSERT_EQ(6u, lines.size());
    EXPECT_EQ("mov (8) m5.0<1>:f r12.0<8;8,1>:f { Align1 }", lines[2]);
    // The immediate move stands where the alpha move would be, between blue and the masks, and
    // writes m6. 0x3F800000 is 1.0f.
    EXPECT_EQ("mov (8) m6.0<1>:f 0x3F800000:f { Align1 }", lines[3]);
    EXPECT_EQ("mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }", lines[4]);
}

// Runs: the payload the data port receives, read from the captured send.
TEST(LIRPSWriteRT, PayloadRuns)
{
    struct SCase
    {
        const char* Name;
        uint32_t Core;
        GEN4_PSIL_OPCODE Opcode;
        unsigned int ExecutionSize;
        uint32_t Descriptor; // last write with scoreboard clear to binding-table entry 0
    };
    // The captured descriptor has the end of the thread in its top bit on core 7 too: the
    // listing's 0x14084800 turns into 0x94084800. Core 6 still uses the older length field, so the
    // 6 in 0x85604C00 is the 8-wide length.
    const SCase cases[] = {
        {"16 wide in halves, core 3", 3, GEN4_PSIL_WRITERT_C, 16, 0x85A04800},
        {"16 wide in halves, core 7", 7, GEN4_PSIL_WRITERT_C, 16, 0x94084800},
        {"16 wide compressed, core 4", 4, GEN4_PSIL_WRITERT_C_COMPR, 16, 0x85A04800},
        {"16 wide compressed, core 7", 7, GEN4_PSIL_WRITERT_C_COMPR, 16, 0x94084800},
        {"8 wide, core 6", 6, GEN4_PSIL_WRITERT_C, 8, 0x85604C00},
    };
    for (const SCase& c : cases)
    {
        const unsigned int pixels = c.ExecutionSize;
        const unsigned int n = pixels / 8;
        CConversionRun run(c.Core);
        CWrite w(c.Core, c.Opcode, c.ExecutionSize);
        // Each channel takes n registers. The colour sources are r10, r12, r14 and r16 at 16
        // channels, and r10 to r13 at 8.
        w.Sources({10, 10 + n, 10 + 2 * n, 10 + 3 * n});
        w.I().SetLastWrite(true);
        w.I().SetPixelScoreboardClear(true);
        ASSERT_EQ(1u, run.Convert(w.I())) << c.Name;
        eutest::CEUMachine m(c.Core);
        SetHeaders(m);
        for (unsigned int ch = 0; ch < 4; ++ch)
        {
            SetColourChannel(m, ch, 10 + ch * n, pixels);
        }
        ASSERT_TRUE(run.Run(m, false)) << c.Name;
        const eutest::SEUSend* send = OnlySend(m);
        ASSERT_NE(nullptr, send) << c.Name;
        EXPECT_TRUE(send->EndOfThread) << c.Name;
        EXPECT_EQ(c.Descriptor, send->Descriptor) << c.Name;
        EXPECT_EQ(5u, send->Sfid) << c.Name;
        EXPECT_EQ(kM, send->FirstMessageRegister) << c.Name;
        ASSERT_EQ(pixels == 16 ? 10u : 6u, send->MessageLength) << c.Name;
        for (unsigned int d = 0; d < 8; ++d)
        {
            // Header and masks carry different tags, so swapping message registers 0 and 1 would
            // be noticed. Register 0 arrives through the send's source operand and register 1
            // through the mask move.
            EXPECT_EQ(0x100 + d, send->PayloadDword(0, d)) << c.Name << " header dword " << d;
            EXPECT_EQ(0x200 + d, send->PayloadDword(1, d)) << c.Name << " mask dword " << d;
        }
        // Registers 2-5: the components of pixels 0-7; 6-9: those of pixels 8-15.
        for (unsigned int p = 0; p < pixels; ++p)
        {
            for (unsigned int ch = 0; ch < 4; ++ch)
            {
                // Component 2 of pixel 11 is expected in register 2 + 2 + 4 = 8, dword 3.
                EXPECT_EQ(Bits(Colour(ch, p)), send->PayloadDword(2 + ch + 4 * (p / 8), p % 8))
                    << c.Name << " pixel " << p << " component " << ch;
                // The colour is also read the way a render target would see it, which checks that
                // the message kind fits the layout. The start value of -1 keeps a call that writes
                // nothing from passing as a colour.
                float value = -1;
                ASSERT_TRUE(m.RenderTargetColor(*send, p, ch, value)) << c.Name;
                EXPECT_EQ(Colour(ch, p), value) << c.Name << " pixel " << p << " component " << ch;
            }
        }
    }
}

TEST(LIRPSWriteRT, ClearRuns)
{
    const float clear[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    {
        // Replicated data: channels 0-3 of m3 hold red to alpha; only the two clear registers are read.
        CConversionRun run(7);
        CWrite w(7, GEN4_PSIL_CLEARWRITERT_C, 16);
        w.Sources({10});
        w.I().SetLastWrite(true);
        ASSERT_EQ(1u, run.Convert(w.I()));
        eutest::CEUMachine m(7);
        // Reads of registers that were not set up now fault, so a move that reaches past r11 fails
        // the run instead of picking up a stray value.
        m.SetFaultOnUnwrittenRead(true);
        SetHeaders(m);
        for (unsigned int d = 0; d < 8; ++d)
        {
            // The other elements of both registers are filled with junk first, so a move that
            // reads the wrong element delivers a wrong colour.
            m.SetGrfDword(10, d, 0xDEAD0000 + d);
            m.SetGrfDword(11, d, 0xDEAD0008 + d);
        }
        for (unsigned int ch = 0; ch < 4; ++ch)
        {
            // The four components sit in the last element of each half register: r10.3, r10.7,
            // r11.3 and r11.7. Channel 2, for instance, goes to register 10 + 1, element 3.
            m.SetGrfFloat(10 + ch / 2, 3 + 4 * (ch % 2), clear[ch]);
        }
        ASSERT_TRUE(run.Run(m, false));
        const eutest::SEUSend* send = OnlySend(m);
        ASSERT_NE(nullptr, send);
        // Header, masks and one register of replicated colour make three, although the write is 16
        // wide.
        EXPECT_EQ(3u, send->MessageLength);
        for (unsigned int ch = 0; ch < 4; ++ch)
        {
            float value = -1;
            ASSERT_TRUE(m.RenderTargetColor(*send, 0, ch, value));
            EXPECT_EQ(clear[ch], value) << ch;
        }
    }
    {
        // With source depth the clear colour is broadcast to every pixel of both halves.
        CConversionRun run(7);
        CWrite w(7, GEN4_PSIL_CLEARWRITERT_C_SD, 16);
        w.Sources({10, 20});
        w.I().SetLastWrite(true);
        ASSERT_EQ(1u, run.Convert(w.I()));
        eutest::CEUMachine m(7);
        SetHeaders(m);
        for (unsigned int ch = 0; ch < 4; ++ch)
        {
            m.SetGrfFloat(10 + ch / 2, 3 + 4 * (ch % 2), clear[ch]);
        }
        for (unsigned int p = 0; p < 16; ++p)
        {
            m.SetGrfFloat(20 + p / 8, p % 8, 0.0625f * static_cast<float>(p));
        }
        ASSERT_TRUE(run.Run(m, false));
        const eutest::SEUSend* send = OnlySend(m);
        ASSERT_NE(nullptr, send);
        // Adding a depth rules out the short replicated message. The full layout is used instead:
        // 2 + 8 colour registers + 2 for depth = 12.
        ASSERT_EQ(12u, send->MessageLength);
        for (unsigned int p = 0; p < 16; ++p)
        {
            for (unsigned int ch = 0; ch < 4; ++ch)
            {
                float value = -1;
                ASSERT_TRUE(m.RenderTargetColor(*send, p, ch, value));
                EXPECT_EQ(clear[ch], value) << p << " " << ch;
            }
            // The source depth follows the colour, one register pair.
            EXPECT_EQ(Bits(0.0625f * static_cast<float>(p)), send->PayloadDword(10 + p / 8, p % 8)) << p;
        }
    }
}

TEST(LIRPSWriteRT, DualSourceRun)
{
    // The second half of a 16-wide dual-source pair: the moves and the send cover pixels 8-15.
    CConversionRun run(7);
    CWrite w(7, GEN4_PSIL_DUALSRCWRITERT_C, 8, 1);
    w.Sources({10, 11, 12, 13, 14, 15, 16, 17});
    // The instruction is 8 wide, so the flag is the one thing that tells it to serve pixels 8-15.
    // Its sources are still single registers, and elements 0-7 of each stand for those pixels.
    w.I().m_Flags.Value = SGen4LIRInstructionFlags::kSecondHalf;
    w.I().SetLastWrite(true);
    ASSERT_EQ(1u, run.Convert(w.I()));
    eutest::CEUMachine m(7);
    SetHeaders(m);
    for (unsigned int s = 0; s < 8; ++s)
    {
        for (unsigned int p = 0; p < 8; ++p)
        {
            m.SetGrfFloat(10 + s, p, Colour(s, p));
        }
    }
    ASSERT_TRUE(run.Run(m, false));
    const eutest::SEUSend* send = OnlySend(m);
    ASSERT_NE(nullptr, send);
    // Header, masks and two colours of four registers make 10.
    ASSERT_EQ(10u, send->MessageLength);
    // Bits 8 to 10 of the descriptor hold the message kind, which is 3 for the second dual-source
    // half and 2 for the first.
    EXPECT_EQ(3u, (send->Descriptor >> 8) & 7);
    // Registers 2-5: the first colour, 6-9: the second.
    for (unsigned int s = 0; s < 8; ++s)
    {
        for (unsigned int p = 0; p < 8; ++p)
        {
            EXPECT_EQ(Bits(Colour(s, p)), send->PayloadDword(2 + s, p)) << s << " " << p;
        }
    }
}

TEST(LIRPSWriteRT, CompressedMessageMovesNeedRenderCore4)
{
    CConversionRun run(3);
    CWrite w(3, GEN4_PSIL_WRITERT_C_COMPR, 16);
    w.Sources({10, 12, 14, 16});
    w.I().SetLastWrite(true);
    // Conversion does not compare the opcode with the render core and emits the Compr4 moves for
    // core 3 as well. The run is what fails, so the compressed forms have to be kept from core 3
    // when the opcode is chosen.
    ASSERT_EQ(1u, run.Convert(w.I()));
    eutest::CEUMachine m(3);
    SetHeaders(m);
    EXPECT_FALSE(run.Run(m, false));
}

// As message-register allocation leaves a write: the slots of the elements written in place are
// dropped from the sources, the in-place bits stay at the slots they had. The elements after them
// are still moved, each from its own register.
TEST(LIRPSWriteRT, InPlaceElementsWithTheirSlotsDropped)
{
    struct SCase
    {
        const char* Name;
        unsigned int ExecutionSize;
        std::vector<uint32_t> Sources;
        std::vector<unsigned int> InPlace; // source slots before the drop
        Lines Moves;
    };
    // Dropping slots shifts those behind them while the in-place bits keep the old numbers. In the
    // 8-wide row green (1) and alpha (3) are dropped, so blue, once slot 2, is now slot 1.
    // Conversion has to count old and new slots side by side: confusing them would skip blue or
    // read its value from a wrong register.
    const SCase cases[] = {
        {"8 wide, green and alpha in place",
         8,
         {10, 11, 12, 13},
         {1, 3},
         {"mov (8) m3.0<1>:f r10.0<8;8,1>:f { Align1 }", "mov (8) m5.0<1>:f r12.0<8;8,1>:f { Align1 }",
          "mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }"}},
        {"16 wide, green in place",
         16,
         {10, 12, 14, 16},
         {2, 3},
         {"mov (8) m3.0<1>:f r10.0<8;8,1>:f { Align1 }", "mov (8) m7.0<1>:f r11.0<8;8,1>:f { Align1, SecHalf }",
          "mov (8) m5.0<1>:f r14.0<8;8,1>:f { Align1 }", "mov (8) m9.0<1>:f r15.0<8;8,1>:f { Align1, SecHalf }",
          "mov (8) m6.0<1>:f r16.0<8;8,1>:f { Align1 }", "mov (8) m10.0<1>:f r17.0<8;8,1>:f { Align1, SecHalf }",
          "mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }"}},
    };
    for (const SCase& c : cases)
    {
        CConversionRun run(7);
        CWrite w(7, GEN4_PSIL_WRITERT_C, c.ExecutionSize);
        w.Sources(c.Sources).InPlaceDropped(c.InPlace);
        std::string send;
        // The moves are compared as a whole list, so an extra move fails the row just as a missing
        // or misplaced one does. The send is handed back separately for the two checks below.
        EXPECT_EQ(c.Moves, MovesBeforeSend(run, w.I(), &send)) << c.Name;
        EXPECT_EQ(0u, send.find("send (")) << c.Name << ": " << send;
        EXPECT_NE(std::string::npos, send.find(" m1 r0.0<8;8,1>")) << c.Name << ": " << send;
    }
}

TEST(LIRPSWriteRT, ReplicatedColourSourceInBothHalves)
{
    for (bool inPlace : {false, true})
    {
        CConversionRun run(7);
        CWrite w(7, GEN4_PSIL_WRITERT_C, 16);
        w.Sources({10, 12, 14, 16});
        // Green is now component 2 of r30 and has one slot, although the write is 16 wide and
        // still fills m4 and m8 with it.
        ASSERT_EQ(1u, w.I().ConvertSourceToReplicateScalar(1, 30, 2));
        if (inPlace)
        {
            w.InPlace(2); // green's one slot; blue now has slots 3 and 4
        }
        ASSERT_EQ(1u, run.Convert(w.I()));
        Lines expected = {"mov (8) m3.0<1>:f r10.0<8;8,1>:f { Align1 }",
                          "mov (8) m7.0<1>:f r11.0<8;8,1>:f { Align1, SecHalf }"};
        if (!inPlace)
        {
            // Both halves read the same scalar, r30.2 through <0;1,0>. Stepping on to r31 for the
            // second half, as an ordinary source would, gives a wrong colour. When the one slot is
            // in place, both moves go together.
            expected.push_back("mov (8) m4.0<1>:f r30.2<0;1,0>:f { Align1 }");
            expected.push_back("mov (8) m8.0<1>:f r30.2<0;1,0>:f { Align1, SecHalf }");
        }
        // The sources behind green are the same in both rounds: its shorter slot range must not
        // shift blue to other registers or lose one of its halves. The descriptor keeps a length
        // of 10 either way.
        const Lines rest = {"mov (8) m5.0<1>:f r14.0<8;8,1>:f { Align1 }",
                            "mov (8) m9.0<1>:f r15.0<8;8,1>:f { Align1, SecHalf }",
                            "mov (8) m6.0<1>:f r16.0<8;8,1>:f { Align1 }",
                            "mov (8) m10.0<1>:f r17.0<8;8,1>:f { Align1, SecHalf }",
                            "mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }",
                            "send (16) null.0<1>:uw m1 r0.0<8;8,1>:uw 0x05 0x14084000 { Align1 }"};
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(expected, run.Lines()) << inPlace;
    }
}

TEST(LIRPSWriteRT, FullPayloadOrderRun)
{
    // Stencil / antialias alpha, colour, source depth, destination depth, 16 wide, on the cores of
    // both colour forms.
    for (GEN4_PSIL_OPCODE opcode : {GEN4_PSIL_WRITERT_AA_C_SD_DD, GEN4_PSIL_WRITERT_AA_C_SD_DD_COMPR})
    {
        CConversionRun run(7);
        CWrite w(7, opcode, 16);
        w.Sources({5, 10, 12, 14, 16, 20, 22});
        w.I().SetLastWrite(true);
        // Only the depth is saturated, so the colour check below would also catch saturation
        // applied to the wrong moves.
        w.I().SetDepthSaturate(true);
        ASSERT_EQ(1u, run.Convert(w.I())) << opcode;
        eutest::CEUMachine m(7);
        SetHeaders(m);
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfDword(5, d, 0xA0 + d);
        }
        for (unsigned int ch = 0; ch < 4; ++ch)
        {
            SetColourChannel(m, ch, 10 + 2 * ch, 16);
        }
        for (unsigned int p = 0; p < 16; ++p)
        {
            m.SetGrfFloat(20 + p / 8, p % 8, p % 2 == 0 ? 1.5f : 0.25f); // saturated to 1 and 0.25
            // The destination depth is raw dwords, moved as :ud. The tags must arrive bit for bit,
            // which a float or saturating move would not ensure.
            m.SetGrfDword(22 + p / 8, p % 8, 0xD000 + p);
        }
        ASSERT_TRUE(run.Run(m, false)) << opcode;
        const eutest::SEUSend* send = OnlySend(m);
        ASSERT_NE(nullptr, send) << opcode;
        // Header and masks, then one register of stencil / antialias alpha, eight of colour and
        // two for each depth.
        ASSERT_EQ(2u + 1 + 8 + 2 + 2, send->MessageLength) << opcode;
        for (unsigned int p = 0; p < 16; ++p)
        {
            // The masks and the stencil / antialias alpha are one register apiece even at 16
            // channels, so they have eight dwords to compare.
            if (p < 8)
            {
                EXPECT_EQ(0x200 + p, send->PayloadDword(1, p)) << opcode;
                EXPECT_EQ(0xA0 + p, send->PayloadDword(2, p)) << opcode;
            }
            for (unsigned int ch = 0; ch < 4; ++ch)
            {
                // Colour starts at register 3, one later than in the plain write, because register
                // 2 holds the stencil / antialias alpha. Pixel 9, component 1 is register 3 + 1 +
                // 4 = 8, dword 1.
                EXPECT_EQ(Bits(Colour(ch, p)), send->PayloadDword(3 + ch + 4 * (p / 8), p % 8))
                    << opcode << " pixel " << p << " component " << ch;
            }
            // The source depth follows the eight colour registers, at 11 and 12, and the
            // destination depth comes after it at 13 and 14.
            EXPECT_EQ(Bits(p % 2 == 0 ? 1.0f : 0.25f), send->PayloadDword(11 + p / 8, p % 8))
                << opcode << " " << p;
            EXPECT_EQ(0xD000 + p, send->PayloadDword(13 + p / 8, p % 8)) << opcode << " " << p;
        }
    }
}

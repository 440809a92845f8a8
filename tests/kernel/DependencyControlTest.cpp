// Destination-dependency controls between neighbouring writes of one GRF register, the region test
// behind them, the sinking of atomic sends, and compaction of the finished kernel.
#include "tests/kernel/support/KernelLibraryFixture.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace G4HDL;
using kerneltest::CKernelLibraryHolder;
using kerneltest::CTestGlobalData;
using kerneltest::Instruction;
using kerneltest::Move;

namespace
{

// Appends through the base class version by naming it, so a generation's own handling on append is
// bypassed and the words reach the pass as built. 16 is the byte size of one native instruction. A
// failed ASSERT leaves just this helper, so the calling test still runs on after it.
void Raw(CKernelLibraryHolder& kernel, const SEUInstruction& instruction)
{
    ASSERT_EQ(1u, kernel->CKernelLibrary::AddInstruction(&instruction, 16));
}

// The parameter is a copy, so the caller's instruction keeps its opcode. The registers and regions
// from Move stay as they were, which lets a pair differ in its opcode alone.
SEUInstruction WithOpcode(SEUInstruction instruction, uint32_t opcode)
{
    instruction.Set(EUField::Opcode, opcode);
    return instruction;
}

SEUInstruction Predicated(SEUInstruction instruction)
{
    instruction.Set(EUField::PredicateControl, 1);
    return instruction;
}

// The other half of the pair keeps the value from Move, so this creates a mismatch in compression
// between two writes that would otherwise qualify.
SEUInstruction Compressed(SEUInstruction instruction)
{
    instruction.Set(EUField::CompressionControl, 2);
    return instruction;
}

// Source 1 a GRF register (region <8;8,1>:f), for two-source instructions.
SEUInstruction WithSource1(SEUInstruction instruction, uint32_t reg, bool indirect = false)
{
    // A mov has one source, so the opcode becomes add; otherwise source 1 would not count as read.
    instruction.Set(EUField::Opcode, EU_OPCODE_ADD);
    instruction.Set(EUField::Src1RegFile, EU_REGISTER_FILE_GRF);
    instruction.Set(EUField::Src1Type, EU_REGISTER_TYPE_F);
    instruction.Set(EUField::SrcField(1, EUField::Src::RegNum), reg);
    // The region is stored encoded: 4 stands for a vertical stride of 8, 3 for a width of 8 and 1
    // for a horizontal stride of 1.
    instruction.Set(EUField::SrcField(1, EUField::Src::VertStride), 4);
    instruction.Set(EUField::SrcField(1, EUField::Src::Width), 3);
    instruction.Set(EUField::SrcField(1, EUField::Src::HorzStride), 1);
    // With indirect addressing the register number no longer tells which register is read, so the
    // pass has to assume that it may be the written one.
    instruction.Set(EUField::SrcField(1, EUField::Src::AddrMode), indirect ? 1 : 0);
    return instruction;
}

// ExecSize holds the base-2 logarithm of the channel count: 3 is the SIMD8 that Move builds, 4 is
// SIMD16.
SEUInstruction Simd16(SEUInstruction instruction)
{
    instruction.Set(EUField::ExecSize, 4);
    return instruction;
}

// One pair of adjacent instructions and the control bits expected on both. A pair that qualifies
// gets 1 (NoDDClr) on the first and 2 (NoDDChk) on the second; a pair that does not keeps 0 on
// both, because one half without the other would break the handshake on the register.
struct PairCase
{
    const char* name;
    uint32_t core;
    SEUInstruction first, second;
    bool workaround13_6;
    uint32_t firstBits, secondBits; // dependency control after the pass
};

TEST(DependencyControl, NeighbouringWritesOfOneRegister)
{
    // Nearly all cases vary the pair r4 from r2, r4 from r3. The SIMD16 case shows why a lower
    // source register can matter: 16 floats are 64 bytes, so a read starting at r3 also covers r4,
    // the register just written. Eight floats are 32 bytes and end with r3.
    const PairCase cases[] = {
        {"two movs, the second not reading", 7, Move(4, 2), Move(4, 3), false, 1, 2},
        {"the second reads the register", 7, Move(4, 2), Move(4, 4), false, 0, 0},
        {"other registers", 7, Move(4, 2), Move(5, 3), false, 0, 0},
        {"the first predicated", 7, Predicated(Move(4, 2)), Move(4, 3), false, 0, 0},
        {"the second predicated", 7, Move(4, 2), Predicated(Move(4, 3)), false, 0, 0},
        {"different compression", 7, Compressed(Move(4, 2)), Move(4, 3), false, 0, 0},
        {"the first a send", 7, WithOpcode(Move(4, 2), EU_OPCODE_SEND), Move(4, 3), false, 0, 0},
        {"the first a math", 8, WithOpcode(Move(4, 2), EU_OPCODE_MATH), Move(4, 3), true, 0, 0},
        {"a math second without 13.6", 8, Move(4, 2), WithOpcode(Move(4, 3), EU_OPCODE_MATH), false, 0, 0},
        {"a math second with 13.6", 8, Move(4, 2), WithOpcode(Move(4, 3), EU_OPCODE_MATH), true, 1, 2},
        {"SIMD8 <8;8,1>:f from the register below does not reach it", 7, Move(4, 2), Move(4, 3), false, 1, 2},
        {"SIMD16 <8;8,1>:f from the register below reaches it", 7, Simd16(Move(4, 2)), Simd16(Move(4, 3)),
         false, 0, 0},
        {"source 1 reads it", 7, Move(4, 2), WithSource1(Move(4, 3), 4), false, 0, 0},
        {"indirect source 1 may read it", 7, Move(4, 2), WithSource1(Move(4, 3), 9, true), false, 0, 0},
        {"direct source 1 elsewhere", 7, Move(4, 2), WithSource1(Move(4, 3), 9), false, 1, 2},
        {"a call first: the callee runs before the next word", 8, WithOpcode(Move(4, 2), EU_OPCODE_CALL),
         Move(4, 3), false, 0, 0},
        {"a call second", 8, Move(4, 2), WithOpcode(Move(4, 3), EU_OPCODE_CALL), false, 0, 0},
        {"two calls", 8, WithOpcode(Move(4, 2), EU_OPCODE_CALL), WithOpcode(Move(4, 3), EU_OPCODE_CALL), false, 0,
         0},
    };
    for (const PairCase& c : cases)
    {
        // Fresh global data and a fresh kernel per case keep workaround 13.6 from carrying over
        // into the next case, and make the pair instructions 0 and 1 of the stream.
        CTestGlobalData global;
        if (c.workaround13_6)
        {
            global.SetWorkaround(13, 6);
        }
        CKernelLibraryHolder kernel(c.core, true, global.Get());
        Raw(kernel, c.first);
        Raw(kernel, c.second);
        // The pass answers 1 even when it finds nothing to mark, so the result alone does not tell
        // whether a pair qualified.
        EXPECT_EQ(1u, kernel->OptimizeDependencies());
        EXPECT_EQ(c.firstBits, kernel.Stored(0).Get(EUField::DependencyControl)) << c.name;
        EXPECT_EQ(c.secondBits, kernel.Stored(1).Get(EUField::DependencyControl)) << c.name;
    }
}

// Three writes of r4 form two overlapping pairs. The middle one is second in the first pair (2)
// and first in the second pair (1), so the pass must add its bit to those already there: 2 | 1 =
// 3. Overwriting would lose one of the two names in the listing.
TEST(DependencyControl, MiddleInstructionGetsBoth)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(7, true, global.Get());
    Raw(kernel, Move(4, 1));
    Raw(kernel, Move(4, 2));
    Raw(kernel, Move(4, 3));
    ASSERT_EQ(1u, kernel->OptimizeDependencies());
    EXPECT_EQ("mov (8) r4.0<1>:f r2.0<8;8,1>:f { Align1, NoDDClr, NoDDChk }", kernel.Listing()[1].Line());
}

// Checks whether a source region runs past the end of its 32-byte register. A SIMD8 float region
// at byte 4 covers bytes 4 to 35 and so reaches the next register, while a scalar of 4 bytes at
// byte 28 ends exactly at 32 and does not. Sixteen words are also just 32 bytes.
TEST(DependencyControl, SourceReachingTheNextRegister)
{
    struct Case
    {
        const char* name;
        // The sub-register is given in bytes; execution size and region values are the encoded
        // ones, so a vertical stride of 5 means 16 and a width of 4 means 16.
        uint32_t execSize, subReg, vstride, width, hstride, type;
        bool reaches;
    };
    // For an unknown element size the answer is true: the next register then counts as read and no
    // controls are set on the strength of a guess.
    const Case cases[] = {
        {"SIMD8 <8;8,1>:f at 0", 3, 0, 4, 3, 1, EU_REGISTER_TYPE_F, false},
        {"SIMD8 <8;8,1>:f at byte 4", 3, 4, 4, 3, 1, EU_REGISTER_TYPE_F, true},
        {"SIMD16 <8;8,1>:f at 0", 4, 0, 4, 3, 1, EU_REGISTER_TYPE_F, true},
        {"SIMD16 <16;16,1>:w at 0", 4, 0, 5, 4, 1, EU_REGISTER_TYPE_W, false},
        {"scalar <0;1,0>:ud at byte 28", 3, 28, 0, 0, 0, EU_REGISTER_TYPE_UD, false},
        {"SIMD8 <8;8,1>:df, an element size the test does not know", 3, 0, 4, 3, 1, 6, true},
    };
    CTestGlobalData global;
    CKernelLibraryHolder kernel(7, true, global.Get());
    for (const Case& c : cases)
    {
        // The question is put about a local instruction that is never appended, so one kernel can
        // serve the whole table.
        SEUInstruction instruction = Move(4, 3);
        instruction.Set(EUField::ExecSize, c.execSize);
        instruction.Set(EUField::Src0Type, c.type);
        instruction.Set(EUField::SrcField(0, EUField::Src::SubReg), c.subReg);
        instruction.Set(EUField::SrcField(0, EUField::Src::VertStride), c.vstride);
        instruction.Set(EUField::SrcField(0, EUField::Src::Width), c.width);
        instruction.Set(EUField::SrcField(0, EUField::Src::HorzStride), c.hstride);
        EXPECT_EQ(c.reaches, kernel->DoesSourceRegisterPlus1GetSourced(0, &instruction)) << c.name;
    }
    // The same SIMD16 float move answers true in Align1 mode; in Align16 mode the answer is false
    // whatever the execution size suggests.
    SEUInstruction align16 = Simd16(Move(4, 3));
    align16.Set(EUField::AccessMode, EU_ACCESS_MODE_ALIGN16);
    EXPECT_FALSE(kernel->DoesSourceRegisterPlus1GetSourced(0, &align16));
}

// The order going in is atomic 1, mov r10, atomic 2, mov r12, plain send. The moves rise to the
// front and both atomics end up directly before the plain send, still in their own order.
TEST(DependencyControl, AtomicSendsSinkToTheNextSend)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(8, true, global.Get());
    SEUInstruction atomic = Instruction(EU_OPCODE_SEND);
    atomic.Set(EUField::ThreadControl, EU_THREAD_CONTROL_ATOMIC);
    SEUInstruction first = atomic, second = atomic;
    // The two sends are otherwise identical, so DW[3] serves as a tag that shows after the pass
    // which one is which.
    first.DW[3] = 1;
    second.DW[3] = 2;
    Raw(kernel, first);
    Raw(kernel, Move(10, 11));
    Raw(kernel, second);
    Raw(kernel, Move(12, 13));
    Raw(kernel, Instruction(EU_OPCODE_SEND));
    ASSERT_EQ(1u, kernel->OptimizeDependencies(true));
    const kerneltest::SKernelListing listing = kernel.Listing();
    // Still five: the sends were moved, not duplicated or dropped.
    ASSERT_EQ(5u, listing.size());
    EXPECT_EQ(10u, listing[0].Get(EUField::DstRegNum));
    EXPECT_EQ(12u, listing[1].Get(EUField::DstRegNum));
    EXPECT_EQ(1u, listing[2].native.DW[3]);
    EXPECT_EQ(2u, listing[3].native.DW[3]);
    // The plain send stays last and does not pick up the atomic thread control of its new
    // neighbours.
    EXPECT_EQ(0u, listing[4].Get(EUField::ThreadControl));
}

TEST(Compaction, OnlyWhereTheCapabilityAsks)
{
    // mov (1) r1<1>:ud r2<0;1,0>:ud is in the compaction tables.
    const SEUInstruction move = {{0x00000001, 0x20000021u | (1u << 21), 2u << 5, 0}};
    // Core 4 stands for hardware without compaction, core 7 for hardware with it; the same four
    // moves go through both.
    for (uint32_t core : {4u, 7u})
    {
        CTestGlobalData global;
        CKernelLibraryHolder kernel(core, true, global.Get());
        for (int i = 0; i < 4; ++i)
        {
            Raw(kernel, move);
        }
        // Having nothing to do is also success, so core 4 answers 1 as well.
        EXPECT_EQ(1u, kernel->InstructionCompaction()) << core;
        const kerneltest::SKernelListing listing = kernel.Listing();
        size_t moves = 0;
        for (size_t i = 0; i < listing.size(); ++i)
        {
            // The moves are counted by opcode, because the length of the listing is checked for
            // core 4 alone; on core 7 other instructions in the listing would not disturb the
            // count.
            if (listing[i].Opcode() == EU_OPCODE_MOV)
            {
                ++moves;
                EXPECT_EQ(core == 7, listing[i].compacted) << core << ": " << listing[i].text;
                // The decoded text must be equal in both forms, which shows that compaction kept
                // the meaning of the instruction.
                EXPECT_EQ("mov (1) r1.0<1>:ud r2.0<0;1,0>:ud { Align1 }", listing[i].Line()) << core;
            }
        }
        EXPECT_EQ(4u, moves) << core;
        if (core == 4)
        {
            EXPECT_EQ(64u, kernel->GetProgramSize()); // nothing rewritten
            EXPECT_EQ(4u, listing.size());
        }
    }
}

} // namespace

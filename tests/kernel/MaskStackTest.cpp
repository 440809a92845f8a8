// Mask-stack tracking on generations 4.0 to 5.75: the system-routine invocations around nested ifs
// and loops, the jump and pop fields of if, else, endif, while, break and cont (with labels and
// with jump counts), single program flow, and the repair blocks of breaks and conts that leave more
// if levels than the hardware segment holds. Expected lines follow the printer's rules (blanks
// squeezed); fields it does not spell are read from the decoded words.
#include "tests/kernel/support/KernelLibraryFixture.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace G4HDL;
using kerneltest::CKernelLibraryHolder;
using kerneltest::CTestGlobalData;
using kerneltest::Instruction;
using kerneltest::Move;
using kerneltest::SKernelListing;

namespace
{

constexpr uint32_t kIfOverflow = 0x02000000;
constexpr uint32_t kIfUnderflow = 0x03000000;
constexpr uint32_t kLoopOverflow = 0x04000000;
constexpr uint32_t kLoopUnderflow = 0x05000000;

std::string Hex(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

// The reason bits into r0.6, the exception bit into cr0.1 (switching threads), and with
// workaround 15.7 a nop.
std::vector<std::string> Invocation(uint32_t reasons, bool nop = false)
{
    std::vector<std::string> lines = {
        "or (1) r0.6<1>:ud r0.6<0;1,0>:ud " + Hex(reasons) + ":ud { Align1, NoMask }",
        "or (1) cr0:ud cr0:ud 0x20000000:ud { Align1, Switch, NoMask }",
    };
    if (nop)
    {
        lines.push_back("nop { Align1 }");
    }
    return lines;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> lines;
    for (const std::vector<std::string>& part : parts)
    {
        lines.insert(lines.end(), part.begin(), part.end());
    }
    return lines;
}

// Index of the k-th instruction (from 0) with the opcode; the listing size when there is none.
size_t Find(const SKernelListing& listing, uint32_t opcode, size_t k = 0)
{
    for (size_t i = 0; i < listing.size(); ++i)
    {
        if (listing[i].Opcode() == opcode && k-- == 0)
        {
            return i;
        }
    }
    return listing.size();
}

size_t Count(const SKernelListing& listing, uint32_t opcode)
{
    size_t n = 0;
    for (size_t i = 0; i < listing.size(); ++i)
    {
        n += listing[i].Opcode() == opcode ? 1 : 0;
    }
    return n;
}

// Checks that the cr0 write of the invocation starting at first names sub-register 1 (byte 4).
void ExpectControlWordOne(const SKernelListing& listing, size_t first)
{
    ASSERT_LT(first + 1, listing.size());
    EXPECT_EQ(4u, listing[first + 1].Get(EUField::DstSubReg));
    EXPECT_EQ(4u, listing[first + 1].Get(EUField::SrcField(0, EUField::Src::SubReg)));
    EXPECT_EQ(24u, listing[first].Get(EUField::DstSubReg));
}

SEUInstruction NoCMask(SEUInstruction instruction)
{
    instruction.Set(EUField::MaskControlNoCMask, 1);
    return instruction;
}

TEST(MaskStack, FifteenthNestedIfCallsTheSystemRoutine)
{
    for (bool nop : {false, true})
    {
        CTestGlobalData global;
        if (nop)
        {
            global.SetWorkaround(15, 7);
        }
        CKernelLibraryHolder kernel(3, true, global.Get());
        kernel.Append(EU_OPCODE_IF, 14);
        EXPECT_EQ(14u, kernel.Listing().size()); // depths 1 to 14: nothing added
        EXPECT_FALSE(kernel->NeedsSystemThread());

        kernel.Append(EU_OPCODE_IF);
        const size_t pair = nop ? 3 : 2;
        SKernelListing listing = kernel.Listing();
        ASSERT_EQ(15u + pair, listing.size());
        EXPECT_EQ(Invocation(kIfOverflow, nop), listing.Lines(14, pair));
        ExpectControlWordOne(listing, 14);
        EXPECT_EQ(uint32_t(EU_OPCODE_IF), listing[14 + pair].Opcode());
        EXPECT_TRUE(kernel->NeedsSystemThread());

        // Closing the 15th brings the stack back below the segment: the routine follows the endif.
        kernel.Append(EU_OPCODE_ENDIF);
        listing = kernel.Listing();
        ASSERT_EQ(16u + 2 * pair, listing.size());
        EXPECT_EQ(uint32_t(EU_OPCODE_ENDIF), listing[15 + pair].Opcode());
        EXPECT_EQ(Invocation(kIfUnderflow, nop), listing.Lines(16 + pair, pair));

        kernel.Append(EU_OPCODE_ENDIF, 14);
        EXPECT_EQ(30u + 2 * pair, kernel.Listing().size());
        EXPECT_EQ(0u, kernel->GetIfDepth());
    }
}

TEST(MaskStack, EighthNestedLoopCallsTheSystemRoutine)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(3, true, global.Get());
    kernel.Append(EU_OPCODE_DO, 7);
    EXPECT_EQ(7u, kernel.Listing().size());
    kernel.Append(EU_OPCODE_DO);
    SKernelListing listing = kernel.Listing();
    ASSERT_EQ(10u, listing.size());
    EXPECT_EQ(Invocation(kLoopOverflow), listing.Lines(7, 2));
    EXPECT_EQ(uint32_t(EU_OPCODE_DO), listing[9].Opcode());

    // The 8th while leaves the underflow to the next instruction.
    kernel.Append(EU_OPCODE_WHILE);
    EXPECT_EQ(11u, kernel.Listing().size());
    EXPECT_TRUE(kernel->LoopStackUnderflowPending());
    kernel.Append(Move(2, 3));
    listing = kernel.Listing();
    ASSERT_EQ(14u, listing.size());
    EXPECT_EQ(Invocation(kLoopUnderflow), listing.Lines(11, 2));
    EXPECT_EQ("mov (8) r2.0<1>:f r3.0<8;8,1>:f { Align1 }", listing[13].Line());

    // Loops 7 to 1 close without invocations.
    kernel.Append(EU_OPCODE_WHILE, 7);
    kernel.Append(Move(2, 3));
    EXPECT_EQ(22u, kernel.Listing().size());
    EXPECT_EQ(0u, kernel->GetLoopDepth());
}

TEST(MaskStack, IfElseEndifWithLabels)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(3, true, global.Get());
    kernel.Append(EU_OPCODE_IF);
    kernel.Append(Move(1, 2));
    kernel.Append(EU_OPCODE_ELSE);
    kernel.Append(Move(1, 3));
    kernel.Append(EU_OPCODE_ENDIF);
    kernel.Append(Move(1, 4));
    const SKernelListing listing = kernel.Listing();
    ASSERT_EQ(6u, listing.size());
    EXPECT_EQ(0x00018000u, listing[0].native.DW[3]);
    EXPECT_EQ(0x00018001u, listing[2].native.DW[3]);
    EXPECT_EQ(0x00010000u, listing[4].native.DW[3]);
    uint32_t offset = 0;
    ASSERT_TRUE(kernel->GetLabelPosition(32768, offset));
    EXPECT_EQ(listing[2].offset, offset); // the if's label: the else
    ASSERT_TRUE(kernel->GetLabelPosition(32769, offset));
    EXPECT_EQ(listing[5].offset, offset); // the else's label: after the endif
    EXPECT_EQ(2u, kernel->GetLabelCount());
}

TEST(MaskStack, IfEndifWithLabelsPopsNothing)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(7, true, global.Get());
    kernel.Append(EU_OPCODE_IF);
    kernel.Append(Move(1, 2));
    kernel.Append(EU_OPCODE_ENDIF);
    const SKernelListing listing = kernel.Listing();
    ASSERT_EQ(3u, listing.size());
    EXPECT_EQ(0x00008000u, listing[0].native.DW[3]);
    EXPECT_EQ(0x00010000u, listing[2].native.DW[3]);
    uint32_t offset = 0;
    ASSERT_TRUE(kernel->GetLabelPosition(32768, offset));
    EXPECT_EQ(listing[2].offset, offset);
}

struct JumpCase
{
    uint32_t core;
    uint32_t ifField, elseField; // with an else
    uint32_t ifOnlyField, iffField;
};

TEST(MaskStack, JumpCountsWithoutLabels)
{
    // if 0, mov 1, else 2, mov 3, endif 4: the if jumps 2 instructions, the else 3 (past the endif);
    // without the else, if and iff at 0 with the endif at 2: 2 and 3. Core 7 counts two units each.
    const JumpCase cases[] = {
        {3, 0x00010002, 0x00010003, 0x00000002, 0x00000003},
        {7, 0x00010004, 0x00010006, 0x00000004, 0x00000006},
    };
    for (const JumpCase& c : cases)
    {
        CTestGlobalData global;
        CKernelLibraryHolder kernel(c.core, false, global.Get());
        kernel.Append(EU_OPCODE_IF);
        kernel.Append(Move(1, 2));
        kernel.Append(EU_OPCODE_ELSE);
        kernel.Append(Move(1, 3));
        kernel.Append(EU_OPCODE_ENDIF);
        kernel.Append(EU_OPCODE_IF);
        kernel.Append(Move(1, 2));
        kernel.Append(EU_OPCODE_ENDIF);
        kernel.Append(EU_OPCODE_IFF);
        kernel.Append(Move(1, 2));
        kernel.Append(EU_OPCODE_ENDIF);
        const SKernelListing listing = kernel.Listing();
        ASSERT_EQ(11u, listing.size());
        EXPECT_EQ(c.ifField, listing[0].native.DW[3]) << c.core;
        EXPECT_EQ(c.elseField, listing[2].native.DW[3]) << c.core;
        EXPECT_EQ(0x00010000u, listing[4].native.DW[3]) << c.core;
        EXPECT_EQ(c.ifOnlyField, listing[5].native.DW[3]) << c.core;
        EXPECT_EQ(c.iffField, listing[8].native.DW[3]) << c.core;
        EXPECT_EQ(0u, kernel->GetLabelCount());
    }
}

TEST(MaskStack, JumpCountOutsideTheRangeIsRefused)
{
    // 16401 instructions from the if to the else are 32802 units on core 7, one more than a 16-bit
    // count holds; core 3 counts 16401.
    for (uint32_t core : {3u, 7u})
    {
        CTestGlobalData global;
        CKernelLibraryHolder kernel(core, false, global.Get());
        kernel.Append(EU_OPCODE_IF);
        const SEUInstruction move = Move(1, 2);
        for (int i = 0; i < 16400; ++i)
        {
            ASSERT_EQ(1u, kernel.Add(move));
        }
        const RETVAL result = kernel.Add(Instruction(EU_OPCODE_ELSE));
        if (core == 3)
        {
            EXPECT_EQ(1u, result);
            EXPECT_EQ(0x00014011u, kernel.Stored(0).DW[3]);
        }
        else
        {
            EXPECT_EQ(2u, result);
            EXPECT_EQ(0u, kernel.Stored(0).DW[3]); // the if is left as it was
            EXPECT_EQ(16401u, kernel->GetInstructionCount());
        }
    }
}

TEST(MaskStack, BreakOutOfThreeIfLevelsInsideTheSegment)
{
    struct Case
    {
        uint32_t core;
        bool labels;
        uint32_t breakField, whileField;
    };
    // if if do(2) if if if break(6) endif endif endif while(10): pop 3, no repair; without labels
    // the break jumps 5 instructions (past the while) and the while 7 back (to after the do).
    const Case cases[] = {
        {3, true, 0x00030000, 0x00000000},
        {3, false, 0x00030005, 0x0000FFF9},
        {7, false, 0x0003000A, 0x0000FFF2},
    };
    for (const Case& c : cases)
    {
        CTestGlobalData global;
        CKernelLibraryHolder kernel(c.core, c.labels, global.Get());
        kernel.Append(EU_OPCODE_IF, 2);
        kernel.Append(EU_OPCODE_DO);
        kernel.Append(EU_OPCODE_IF, 3);
        kernel.Append(EU_OPCODE_BREAK);
        kernel.Append(EU_OPCODE_ENDIF, 3);
        kernel.Append(EU_OPCODE_WHILE);
        const SKernelListing listing = kernel.Listing();
        ASSERT_EQ(11u, listing.size());
        EXPECT_EQ(c.breakField, listing[6].native.DW[3]) << c.core << " labels " << c.labels;
        EXPECT_EQ(c.whileField, listing[10].native.DW[3]) << c.core << " labels " << c.labels;
        EXPECT_FALSE(kernel->NeedsSystemThread());
        EXPECT_EQ(2u, kernel->GetIfDepth());
        EXPECT_EQ(2u, kernel->GetIfDepthInLoop());
        EXPECT_EQ(0u, kernel->GetLoopDepth());
    }
}

TEST(MaskStack, SingleProgramFlowWritesFieldsWithoutInvocations)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(3, true, global.Get());
    kernel->SetSingleProgramFlow(true);
    kernel.Append(EU_OPCODE_DO, 8);
    kernel.Append(EU_OPCODE_IF, 15);
    kernel.Append(EU_OPCODE_BREAK);
    kernel.Append(EU_OPCODE_ENDIF, 15);
    kernel.Append(EU_OPCODE_WHILE, 8);
    kernel.Append(Move(1, 2));
    const SKernelListing listing = kernel.Listing();
    ASSERT_EQ(8u + 15 + 1 + 15 + 8 + 1, listing.size());
    EXPECT_EQ(0u, Count(listing, EU_OPCODE_OR));
    EXPECT_FALSE(kernel->NeedsSystemThread());
    EXPECT_FALSE(kernel->LoopStackUnderflowPending());
    EXPECT_EQ(0x0000800Eu, listing[8 + 14].native.DW[3]); // the 15th if: its label, pop 0
    EXPECT_EQ(0x000F0000u, listing[8 + 15].native.DW[3]); // break: pop 15 at a top-level loop
    EXPECT_EQ(0x00010000u, listing[8 + 16].native.DW[3]); // endif
}

// 14 ifs, a loop, ifsInLoop ifs, breaks (each ifsInLoop deep), their endifs, the while and a mov.
void BuildDeepBreak(CKernelLibraryHolder& kernel, uint32_t ifsInLoop, uint32_t breaks)
{
    kernel.Append(EU_OPCODE_IF, 14);
    kernel.Append(EU_OPCODE_DO);
    kernel.Append(EU_OPCODE_IF, ifsInLoop);
    kernel.Append(EU_OPCODE_BREAK, breaks);
    kernel.Append(EU_OPCODE_ENDIF, ifsInLoop);
    kernel.Append(EU_OPCODE_WHILE);
}

TEST(MaskStack, RepairOfTwentyEightExtraLevels)
{
    for (bool nop : {false, true})
    {
        CTestGlobalData global;
        if (nop)
        {
            global.SetWorkaround(15, 7);
        }
        CKernelLibraryHolder kernel(3, true, global.Get());
        BuildDeepBreak(kernel, 29, 1);
        EXPECT_TRUE(kernel->BreakRepairPending());
        ASSERT_EQ(1u, kernel->BreakRepairCount());
        EXPECT_EQ(28u, kernel->BreakRepair(0) >> 32);
        kernel.Append(Move(1, 2));

        const SKernelListing listing = kernel.Listing();
        const size_t loopEnd = Find(listing, EU_OPCODE_WHILE);
        const size_t brk = Find(listing, EU_OPCODE_BREAK);
        ASSERT_LT(loopEnd, listing.size());
        EXPECT_EQ(0x80010000u, listing[brk].native.DW[3]); // pop 1, repair flag
        const size_t blockSize = nop ? 12 : 9;
        ASSERT_EQ(loopEnd + 1 + blockSize + 1, listing.size());
        const std::string pop = "pop (1) istack<1>:ud 0x000E0000:ud { Align1, Switch, NoMask }";
        const std::vector<std::string> expected = Join({
            {"add (1) ip:d ip:d " + Hex(16 * uint32_t(blockSize)) + ":d { Align1, NoMask }"},
            Invocation(kIfUnderflow, nop),
            {pop},
            Invocation(kIfUnderflow, nop),
            {pop},
            Invocation(kIfUnderflow, nop),
            {"mov (8) r1.0<1>:f r2.0<8;8,1>:f { Align1 }"},
        });
        EXPECT_EQ(expected, listing.Lines(loopEnd + 1));
        EXPECT_FALSE(kernel->BreakRepairPending());
        EXPECT_EQ(0u, kernel->BreakRepairCount());
        EXPECT_EQ(uint32_t(listing.size()), kernel->GetInstructionCount());
    }
}

TEST(MaskStack, BreaksWithEqualExtraLevelsShareOneRepair)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(3, true, global.Get());
    BuildDeepBreak(kernel, 15, 2);
    ASSERT_EQ(1u, kernel->BreakRepairCount());
    EXPECT_EQ(14u, kernel->BreakRepair(0) >> 32);
    kernel.Append(Move(1, 2));
    const SKernelListing listing = kernel.Listing();
    // One block: the skip, an invocation, one pop of 14 and the invocation after it.
    EXPECT_EQ(1u, Count(listing, EU_OPCODE_ADD));
    EXPECT_EQ(1u, Count(listing, EU_OPCODE_POP));
    const size_t skip = Find(listing, EU_OPCODE_ADD);
    EXPECT_EQ(96u, listing[skip].native.DW[3]);
    EXPECT_EQ(Find(listing, EU_OPCODE_WHILE) + 1, skip);
}

TEST(MaskStack, PopCountAboveFifteenIsRefused)
{
    // A top-level loop keeps every level in the pop count: 16 levels do not fit its four bits.
    for (bool singleProgramFlow : {false, true})
    {
        CTestGlobalData global;
        CKernelLibraryHolder kernel(3, true, global.Get());
        kernel->SetSingleProgramFlow(singleProgramFlow);
        kernel.Append(EU_OPCODE_DO);
        kernel.Append(EU_OPCODE_IF, 16);
        kernel.Append(EU_OPCODE_BREAK);
        kernel.Append(EU_OPCODE_ENDIF, 16);
        const uint32_t count = kernel->GetInstructionCount();
        EXPECT_EQ(2u, kernel.Add(Instruction(EU_OPCODE_WHILE)));
        EXPECT_EQ(count, kernel->GetInstructionCount());
        const SKernelListing listing = kernel.Listing();
        EXPECT_EQ(0u, listing[Find(listing, EU_OPCODE_BREAK)].native.DW[3]);
        EXPECT_EQ(1u, kernel->GetLoopDepth());
    }
}

TEST(MaskStack, PopCountOfFifteenFits)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(3, true, global.Get());
    kernel.Append(EU_OPCODE_DO);
    kernel.Append(EU_OPCODE_IF, 15);
    kernel.Append(EU_OPCODE_BREAK);
    kernel.Append(EU_OPCODE_ENDIF, 15);
    kernel.Append(EU_OPCODE_WHILE);
    const SKernelListing listing = kernel.Listing();
    EXPECT_EQ(0x000F0000u, listing[Find(listing, EU_OPCODE_BREAK)].native.DW[3]);
}

TEST(MaskStack, ClosingWithNothingOpenIsRefused)
{
    const SEUInstruction closers[] = {Instruction(EU_OPCODE_ELSE), Instruction(EU_OPCODE_ENDIF),
                                      Instruction(EU_OPCODE_WHILE), NoCMask(Move(5, 6))};
    for (uint32_t core : {3u, 7u})
    {
        for (const SEUInstruction& closer : closers)
        {
            for (bool withFirst : {false, true})
            {
                CTestGlobalData global;
                CKernelLibraryHolder kernel(core, true, global.Get());
                SEUInstruction first = Move(1, 2);
                first.DW[3] = 0x12345678;
                SEUInstruction stored = {};
                if (withFirst)
                {
                    kernel.Append(first);
                    stored = kernel.Stored(0);
                }
                EXPECT_EQ(2u, kernel.Add(closer))
                    << "opcode " << closer.Get(EUField::Opcode) << " on " << core;
                const SKernelListing listing = kernel.Listing();
                ASSERT_EQ(withFirst ? 1u : 0u, listing.size());
                if (withFirst)
                {
                    EXPECT_EQ(0, memcmp(&stored, &listing[0].native, sizeof(stored)));
                }
                EXPECT_EQ(0u, kernel->GetIfDepth());
            }
        }
    }
}

TEST(MaskStack, BreakWithoutADoIsRefusedAtTheWhile)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(3, true, global.Get());
    kernel.Append(EU_OPCODE_BREAK);
    EXPECT_EQ(2u, kernel.Add(Instruction(EU_OPCODE_WHILE)));
    EXPECT_EQ(0u, kernel.Stored(0).DW[3]);
}

TEST(MaskStack, ContinueTargetResolvesTheInnermostConts)
{
    // do(0) break(1) if(2) cont(3) endif(4) mov NoCMask(5) while(6), no labels, core 3: the cont
    // lands on the mov (2 instructions, pop 1), the break past the while (6), the while after the do.
    CTestGlobalData global;
    CKernelLibraryHolder kernel(3, false, global.Get());
    kernel.Append(EU_OPCODE_DO);
    kernel.Append(EU_OPCODE_BREAK);
    kernel.Append(EU_OPCODE_IF);
    kernel.Append(EU_OPCODE_CONT);
    kernel.Append(EU_OPCODE_ENDIF);
    kernel.Append(NoCMask(Move(1, 2)));
    EXPECT_EQ(0x00010002u, kernel.Stored(3).DW[3]);
    EXPECT_EQ(0u, kernel.Stored(1).DW[3]); // the break waits for the while
    EXPECT_EQ(1u, kernel->GetLoopDepth());
    kernel.Append(NoCMask(Move(1, 3))); // no cont left: nothing changes
    kernel.Append(EU_OPCODE_WHILE);
    const SKernelListing listing = kernel.Listing();
    ASSERT_EQ(8u, listing.size());
    EXPECT_EQ(0x00010002u, listing[3].native.DW[3]);
    EXPECT_EQ(0x00000007u, listing[1].native.DW[3]);
    EXPECT_EQ(0x0000FFFAu, listing[7].native.DW[3]);
    EXPECT_EQ(0x00000002u, listing[2].native.DW[3]); // the if jumps to its endif
    EXPECT_EQ(0u, kernel->GetLoopDepth());
}

TEST(MaskStack, ContAtTheWhileLandsOnIt)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(7, false, global.Get());
    kernel.Append(EU_OPCODE_DO);
    kernel.Append(EU_OPCODE_CONT);
    kernel.Append(Move(1, 2));
    kernel.Append(EU_OPCODE_WHILE);
    EXPECT_EQ(0x00000004u, kernel.Stored(1).DW[3]); // 2 instructions, 2 units each
    EXPECT_EQ(0x0000FFFCu, kernel.Stored(3).DW[3]); // back to instruction 1
}

TEST(MaskStack, ContinueRepairPrecedesTheWhileAndBreakRepairFollowsIt)
{
    // Seven outer loops, 14 ifs, the 8th loop with 15 ifs, a cont and a break: both need a repair of
    // 14 levels, and the 8th while also owes a loop-stack underflow. The cont block comes before the
    // while, the break block after it, then the underflow, then the next instruction: none inside
    // another.
    CTestGlobalData global;
    CKernelLibraryHolder kernel(3, true, global.Get());
    kernel.Append(EU_OPCODE_DO, 7);
    kernel.Append(EU_OPCODE_IF, 14);
    kernel.Append(EU_OPCODE_DO);
    kernel.Append(EU_OPCODE_IF, 15);
    kernel.Append(EU_OPCODE_CONT);
    kernel.Append(EU_OPCODE_BREAK);
    kernel.Append(EU_OPCODE_ENDIF, 15);
    const size_t beforeWhile = kernel->GetInstructionCount();
    kernel.Append(EU_OPCODE_WHILE);
    kernel.Append(Move(1, 2));

    const SKernelListing listing = kernel.Listing();
    const std::vector<std::string> block = Join({
        {"add (1) ip:d ip:d 0x00000060:d { Align1, NoMask }"},
        Invocation(kIfUnderflow),
        {"pop (1) istack<1>:ud 0x000E0000:ud { Align1, Switch, NoMask }"},
        Invocation(kIfUnderflow),
    });
    const size_t loopEnd = Find(listing, EU_OPCODE_WHILE);
    ASSERT_EQ(beforeWhile + 6, loopEnd);
    EXPECT_EQ(block, listing.Lines(beforeWhile, 6));
    EXPECT_EQ(Join({block, Invocation(kLoopUnderflow), {"mov (8) r1.0<1>:f r2.0<8;8,1>:f { Align1 }"}}),
              listing.Lines(loopEnd + 1));
    EXPECT_EQ(0x80010000u, listing[Find(listing, EU_OPCODE_CONT)].native.DW[3]);
    EXPECT_EQ(0x80010000u, listing[Find(listing, EU_OPCODE_BREAK)].native.DW[3]);
    EXPECT_FALSE(kernel->LoopStackUnderflowPending());
}

TEST(MaskStack, Generation6HasNoMaskStack)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(8, true, global.Get());
    kernel.Append(EU_OPCODE_IF, 15);
    kernel.Append(EU_OPCODE_ELSE);
    EXPECT_EQ(16u, kernel.Listing().size());
    EXPECT_EQ(0u, kernel.Stored(0).DW[3]);
    EXPECT_EQ(0u, kernel->GetIfDepth());
    EXPECT_EQ(0u, kernel->AddIStackOverflow(16, false));
    EXPECT_EQ(0u, kernel->AddSystemThreadInvocation(0x20000000, 16));
    bool pending = true;
    CMaskStackRepairList repairs;
    EXPECT_EQ(0u, kernel->HandleIStackUnderflowFromBreakContinue(pending, repairs));
    EXPECT_FALSE(kernel->NeedsSystemThread());
}

struct NamedInvocation
{
    const char* name;
    RETVAL (CGen4KernelLibrary::*add)(unsigned int, bool);
    uint32_t reasons; // without the function boundary
};

TEST(MaskStack, NamedInvocationsCarryTheirReasonBits)
{
    const NamedInvocation cases[] = {
        {"if overflow", &CGen4KernelLibrary::AddIStackOverflow, 0x02000000},
        {"if underflow", &CGen4KernelLibrary::AddIStackUnderflow, 0x03000000},
        {"loop overflow", &CGen4KernelLibrary::AddLStackOverflow, 0x04000000},
        {"loop underflow", &CGen4KernelLibrary::AddLStackUnderflow, 0x05000000},
        {"if and loop overflow", &CGen4KernelLibrary::AddILStackOverflow, 0x06000000},
        {"if and loop underflow", &CGen4KernelLibrary::AddILStackUnderflow, 0x07000000},
    };
    for (const NamedInvocation& c : cases)
    {
        for (bool boundary : {false, true})
        {
            CTestGlobalData global;
            CKernelLibraryHolder kernel(7, true, global.Get());
            EXPECT_EQ(1u, (kernel.Library().*c.add)(16, boundary)) << c.name;
            EXPECT_EQ(Invocation(c.reasons | (boundary ? 0x08000000u : 0u)), kernel.Listing().Lines())
                << c.name;
            EXPECT_TRUE(kernel->NeedsSystemThread());
        }
    }
}

TEST(MaskStack, InvocationUnderSingleProgramFlowEmitsNothing)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(3, true, global.Get());
    kernel->SetSingleProgramFlow(true);
    EXPECT_EQ(1u, kernel->AddIStackOverflow(16, true));
    EXPECT_EQ(0u, kernel->GetProgramSize());
    EXPECT_FALSE(kernel->NeedsSystemThread());
}

} // namespace

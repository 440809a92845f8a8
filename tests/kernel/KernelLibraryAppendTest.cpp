// Appending to the kernel library: refused opcodes, normalised source fields, thread control of
// architecture-register writes (with workaround 17.4), labels and generated label ids, and the
// generation 6 switch before a send (workaround 24.3).
#include "tests/kernel/support/KernelLibraryFixture.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace G4HDL;
using kerneltest::ArchitectureWrite;
using kerneltest::CKernelLibraryHolder;
using kerneltest::CTestGlobalData;
using kerneltest::Instruction;
using kerneltest::Move;

namespace
{

// The library needs the source count of an opcode to normalise its operands, so an opcode without
// one is answered with 2 instead of being stored.
TEST(KernelLibraryAppend, OpcodesWithoutSourceCountAreRefused)
{
    for (uint32_t core : {3u, 7u})
    {
        CTestGlobalData global;
        CKernelLibraryHolder kernel(core, true, global.Get());
        // One accepted move comes first, so the checks below show that refusals neither add to the
        // stream nor disturb what it already holds.
        kernel.Append(Move(2, 3));
        for (uint32_t opcode : {125u, 3u, 13u, 24u, 56u, 91u, 127u})
        {
            EXPECT_EQ(2u, kernel.Add(Instruction(opcode))) << "opcode " << opcode << " on " << core;
        }
        EXPECT_EQ(1u, kernel->GetInstructionCount());
        EXPECT_EQ(16u, kernel->GetProgramSize());
    }
}

// Both arguments are checked before anything is written: a size other than 16 and a null
// instruction give 2, and the stream stays at 0 bytes.
TEST(KernelLibraryAppend, WrongSizeOrNoInstructionIsRefused)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(3, true, global.Get());
    const SEUInstruction move = Move(1, 2);
    EXPECT_EQ(2u, kernel->AddInstruction(&move, 8));
    EXPECT_EQ(2u, kernel->AddInstruction(nullptr, 16));
    EXPECT_EQ(0u, kernel->GetProgramSize());
}

// Covers one instruction per source count. The mov (one source) loses the junk in source 1, the
// nop (none) has both sources cleared, and the add (two) keeps its fields even though they hold
// the same junk.
TEST(KernelLibraryAppend, UnusedSourceFieldsAreNormalised)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(3, true, global.Get());
    SEUInstruction move = Move(2, 3);
    move.Set(EUField::Src1RegFile, EU_REGISTER_FILE_MRF); // junk in the unused source 1
    move.Set(EUField::Src1Type, EU_REGISTER_TYPE_B);
    kernel.Append(move);
    SEUInstruction nop = Instruction(EU_OPCODE_NOP);
    nop.Set(EUField::Src0RegFile, EU_REGISTER_FILE_GRF);
    nop.Set(EUField::Src0Type, EU_REGISTER_TYPE_F);
    nop.Set(EUField::Src1RegFile, EU_REGISTER_FILE_IMM);
    nop.Set(EUField::Src1Type, EU_REGISTER_TYPE_W);
    kernel.Append(nop);
    SEUInstruction add = Move(4, 5);
    add.Set(EUField::Opcode, EU_OPCODE_ADD);
    add.Set(EUField::Src1RegFile, EU_REGISTER_FILE_MRF);
    add.Set(EUField::Src1Type, EU_REGISTER_TYPE_B);
    kernel.Append(add);

    const kerneltest::SKernelListing listing = kernel.Listing();
    ASSERT_EQ(3u, listing.size());
    EXPECT_EQ(0u, listing[0].Get(EUField::Src1RegFile));
    // The type of the unused source is not zeroed here: it becomes float, the type of the source 0
    // that the mov really reads.
    EXPECT_EQ(EU_REGISTER_TYPE_F, listing[0].Get(EUField::Src1Type));
    EXPECT_EQ(0u, listing[1].Get(EUField::Src0RegFile));
    EXPECT_EQ(0u, listing[1].Get(EUField::Src0Type));
    EXPECT_EQ(0u, listing[1].Get(EUField::Src1RegFile));
    EXPECT_EQ(0u, listing[1].Get(EUField::Src1Type));
    EXPECT_EQ(EU_REGISTER_FILE_MRF, listing[2].Get(EUField::Src1RegFile)); // two sources: untouched
    EXPECT_EQ(EU_REGISTER_TYPE_B, listing[2].Get(EUField::Src1Type));
    EXPECT_EQ("mov (8) r2.0<1>:f r3.0<8;8,1>:f { Align1 }", listing[0].Line());
}

// Source 1 of a mov is a field that appending rewrites, so a library working directly on the
// caller's memory would show up in the comparison.
TEST(KernelLibraryAppend, CallersInstructionIsNotChanged)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(3, true, global.Get());
    SEUInstruction move = Move(2, 3);
    move.Set(EUField::Src1RegFile, EU_REGISTER_FILE_MRF);
    const SEUInstruction before = move;
    kernel.Append(move);
    EXPECT_EQ(0, memcmp(&before, &move, sizeof(move)));
}

// One write to an architecture register. The upper four bits of the number select the subfile and
// the lower ones the register in it, so 0x80 and 0x81 share a subfile. Where the result is 2
// nothing is stored, and threadControl is not looked at.
struct ArchitectureCase
{
    uint32_t reg;
    RETVAL result;          // workaround 17.4 clear
    uint32_t threadControl; // workaround 17.4 clear
};

TEST(KernelLibraryAppend, ArchitectureRegisterWritesBySubfile)
{
    // The subfiles fall into three groups: 0x40 to 0x90 are stored with thread control 2 (switch),
    // 0x00 to 0x30 and 0xA0 are stored unchanged, and 0xB0 and up are refused. 0x81 shows that the
    // choice does not depend on the lower four bits.
    const ArchitectureCase cases[] = {
        {0x00, 1, 0}, {0x10, 1, 0}, {0x20, 1, 0}, {0x30, 1, 0}, {0x40, 1, 2},
        {0x50, 1, 2}, {0x60, 1, 2}, {0x70, 1, 2}, {0x80, 1, 2}, {0x81, 1, 2},
        {0x90, 1, 2}, {0xA0, 1, 0}, {0xB0, 2, 0}, {0xC0, 2, 0}, {0xF0, 2, 0},
    };
    for (uint32_t core : {3u, 7u})
    {
        for (const ArchitectureCase& c : cases)
        {
            // A new kernel per case makes the write instruction 0, and lets a refused one be
            // recognised by an empty stream.
            CTestGlobalData global;
            CKernelLibraryHolder kernel(core, true, global.Get());
            EXPECT_EQ(c.result, kernel.Add(ArchitectureWrite(c.reg))) << std::hex << c.reg << " on " << core;
            if (c.result == 1)
            {
                EXPECT_EQ(c.threadControl, kernel.Stored(0).Get(EUField::ThreadControl))
                    << std::hex << c.reg << " on " << core;
            }
            else
            {
                EXPECT_EQ(0u, kernel->GetInstructionCount());
                EXPECT_EQ(0u, kernel->GetProgramSize());
            }
        }
    }
}

// With workaround 17.4 set, the control register is the one destination here that still gets the
// switch. The subfile check is gone too: 0xB0 gives 2 without the workaround but is stored with
// it.
TEST(KernelLibraryAppend, Workaround17_4LeavesOnlyControlRegisterSwitches)
{
    for (uint32_t core : {3u, 7u})
    {
        CTestGlobalData global;
        global.SetWorkaround(17, 4);
        CKernelLibraryHolder kernel(core, true, global.Get());
        kernel.Append(ArchitectureWrite(0x80)); // cr0
        kernel.Append(ArchitectureWrite(0x50)); // ms0
        kernel.Append(ArchitectureWrite(0xB0)); // not checked while the workaround is set
        // A pop gets the switch from its opcode when the workaround is clear; here both its opcode
        // and its destination would ask for one, and it still stays at 0.
        kernel.Append(ArchitectureWrite(0x50, EU_OPCODE_POP));
        const kerneltest::SKernelListing listing = kernel.Listing();
        ASSERT_EQ(4u, listing.size());
        EXPECT_EQ(2u, listing[0].Get(EUField::ThreadControl));
        EXPECT_EQ(0u, listing[1].Get(EUField::ThreadControl));
        EXPECT_EQ(0u, listing[2].Get(EUField::ThreadControl));
        EXPECT_EQ(0u, listing[3].Get(EUField::ThreadControl));
    }
}

// These opcodes change the mask stack state themselves, so the switch depends on the opcode and
// not on where the result goes.
TEST(KernelLibraryAppend, StackOpcodesSwitchThreads)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(3, true, global.Get());
    for (uint32_t opcode : {EU_OPCODE_MSAVE, EU_OPCODE_MRESTORE, EU_OPCODE_PUSH, EU_OPCODE_POP})
    {
        SEUInstruction instruction = Instruction(opcode, 0);
        // A GRF destination rules out the rule for architecture registers as the source of the
        // switch.
        instruction.Set(EUField::DstRegFile, EU_REGISTER_FILE_GRF);
        kernel.Append(instruction);
    }
    const kerneltest::SKernelListing listing = kernel.Listing();
    ASSERT_EQ(4u, listing.size());
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(2u, listing[i].Get(EUField::ThreadControl)) << listing[i].text;
    }
}

// Generation 6 has its own rule: just the control register write switches, and setting workaround
// 17.4 makes no difference. The write to 0xB0, refused on cores 3 and 7, is stored here.
TEST(KernelLibraryAppend, ControlRegisterWriteSwitchesOnGeneration6)
{
    for (bool workaround : {false, true})
    {
        CTestGlobalData global;
        if (workaround)
        {
            global.SetWorkaround(17, 4);
        }
        CKernelLibraryHolder kernel(8, true, global.Get());
        kernel.Append(ArchitectureWrite(0x80));
        kernel.Append(ArchitectureWrite(0x50)); // no mask stack on generation 6
        kernel.Append(ArchitectureWrite(0xB0)); // nor a check of the subfile
        const kerneltest::SKernelListing listing = kernel.Listing();
        ASSERT_EQ(3u, listing.size());
        EXPECT_EQ(2u, listing[0].Get(EUField::ThreadControl));
        EXPECT_EQ(0u, listing[1].Get(EUField::ThreadControl));
        EXPECT_EQ(0u, listing[2].Get(EUField::ThreadControl));
        EXPECT_EQ(3u, kernel->GetInstructionCount());
    }
}

// The second constructor argument turns labels off. Recording then answers 2 and leaves no entry,
// so a later lookup finds nothing.
TEST(KernelLibraryLabels, RecordLabelWithoutLabelsIsRefused)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(3, false, global.Get());
    EXPECT_EQ(2u, kernel->RecordLabel(7));
    EXPECT_EQ(0u, kernel->GetLabelCount());
    uint32_t offset = 0;
    EXPECT_FALSE(kernel->GetLabelPosition(7, offset));
}

// Label 7 is recorded at byte 0 and, after two moves of 16 bytes, again at byte 32. A lookup must
// give the later offset; label 8 shows that two ids may share a position.
TEST(KernelLibraryLabels, SameIdTwiceResolvesToTheSecondOffset)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(3, true, global.Get());
    EXPECT_EQ(1u, kernel->RecordLabel(7));
    kernel.Append(Move(1, 2));
    kernel.Append(Move(1, 2));
    EXPECT_EQ(1u, kernel->RecordLabel(7));
    EXPECT_EQ(1u, kernel->RecordLabel(8));
    uint32_t offset = 0;
    ASSERT_TRUE(kernel->GetLabelPosition(7, offset));
    EXPECT_EQ(32u, offset);
    ASSERT_TRUE(kernel->GetLabelPosition(8, offset));
    EXPECT_EQ(32u, offset);
    // Three, not two: the second record of label 7 is added and does not replace the first.
    EXPECT_EQ(3u, kernel->GetLabelCount());

    kernel->Reset();
    EXPECT_EQ(0u, kernel->GetLabelCount());
    EXPECT_FALSE(kernel->GetLabelPosition(7, offset));
    EXPECT_EQ(32u, kernel->GetProgramSize()); // Reset leaves the stream alone
}

// With labels on, an if cannot know its distance yet, so DW[3] holds a generated id until the
// labels are resolved. Ids count up from 32768.
TEST(KernelLibraryLabels, GeneratedLabelsStartAt32768AlsoAfterReset)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(3, true, global.Get());
    kernel.Append(EU_OPCODE_IF);
    kernel.Append(EU_OPCODE_IF);
    EXPECT_EQ(32768u, kernel.Stored(0).DW[3]);
    EXPECT_EQ(32769u, kernel.Stored(1).DW[3]);
    kernel->Reset();
    EXPECT_EQ(0u, kernel->GetIfDepth());
    EXPECT_EQ(0u, kernel->GetInstructionCount());
    EXPECT_EQ(32768u, kernel->GetNextGeneratedLabel());
    kernel.Append(EU_OPCODE_IF);
    // Reset restarts the ids but keeps the stream, so the new if is instruction 2 and carries the
    // same id as instruction 0. Resolving such a stream as one kernel would mix up the two.
    EXPECT_EQ(32768u, kernel.Stored(2).DW[3]);
}

// mov (8) m<dst>:f with source 0 indirect (bit 79) or direct, then a send from m<first> of length
// messageLength.
struct Gen6SendCase
{
    const char* name;
    bool workaround;
    bool indirect;
    uint32_t written;
    uint32_t first;
    uint32_t length;
    // Thread control expected on the mov before the send, since the switch is put on that
    // instruction and not on the send.
    uint32_t previousThreadControl;
};

TEST(KernelLibraryAppend, Generation6SwitchBeforeSendReadingAnIndirectWrite)
{
    // The payload is m2 and m3: it starts at 2 with length 2. A write to m3 lies inside, m1 lies
    // below, and m4 = 2 + 2 is the first register past it. The switch needs three things together:
    // the workaround, an indirect source and a write inside the payload.
    const Gen6SendCase cases[] = {
        {"indirect write inside the payload, workaround set", true, true, 3, 2, 2, 2},
        {"same without the workaround", false, true, 3, 2, 2, 0},
        {"direct source", true, false, 3, 2, 2, 0},
        {"written register below the payload", true, true, 1, 2, 2, 0},
        {"written register just past the payload", true, true, 4, 2, 2, 0},
    };
    for (const Gen6SendCase& c : cases)
    {
        CTestGlobalData global;
        if (c.workaround)
        {
            global.SetWorkaround(24, 3);
        }
        CKernelLibraryHolder kernel(8, true, global.Get());
        SEUInstruction move = Move(c.written, 10);
        move.Set(EUField::DstRegFile, EU_REGISTER_FILE_MRF);
        move.SetBit(79, c.indirect);
        kernel.Append(move);
        SEUInstruction send = Instruction(EU_OPCODE_SEND);
        send.Set(EUField::Src0RegFile, EU_REGISTER_FILE_MRF);
        send.Set(EUField::SrcField(0, EUField::Src::RegNum), c.first);
        // Bits 121 to 124 hold the message length in registers, which gives the end of the
        // payload.
        send.Set(121, 124, c.length);
        kernel.Append(send);
        // The mov was already in the stream when the send arrived, so appending the send has to
        // patch the stored instruction.
        EXPECT_EQ(c.previousThreadControl, kernel.Stored(0).Get(EUField::ThreadControl)) << c.name;
        EXPECT_EQ(0u, kernel.Stored(1).Get(EUField::ThreadControl)) << c.name;
    }
}

// With no instruction before it, the send has nothing to patch. The rule must notice the empty
// stream and not reach back before its start.
TEST(KernelLibraryAppend, Generation6SendAsFirstInstructionLooksAtNothing)
{
    CTestGlobalData global;
    global.SetWorkaround(24, 3);
    CKernelLibraryHolder kernel(8, true, global.Get());
    SEUInstruction send = Instruction(EU_OPCODE_SEND);
    send.Set(EUField::Src0RegFile, EU_REGISTER_FILE_MRF);
    send.Set(121, 124, 1);
    kernel.Append(send);
    EXPECT_EQ(1u, kernel->GetInstructionCount());
}

} // namespace

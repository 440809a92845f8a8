// Label resolution of the finished kernel: jump counts on generations 4.0 to 5.75 (with the jmpi's
// 32-bit count and the long-jump expansion under each policy), and the JIP/UIP offsets of generation 6.
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "tests/kernel/support/KernelLibraryFixture.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace G4HDL;
using kerneltest::CKernelLibraryHolder;
using kerneltest::CTestGlobalData;
using kerneltest::Instruction;
using kerneltest::Move;
using kerneltest::SKernelListing;

namespace
{

// Restores the process-wide policy.
struct PolicyScope
{
    explicit PolicyScope(uint32_t policy) : saved(g_CompilerForceLongJumpPolicy)
    {
        // The old value is already in `saved`, because member initializers run before this body.
        // The destructor puts it back even when a failed ASSERT leaves the test early, so no later
        // test sees a changed policy.
        g_CompilerForceLongJumpPolicy = policy;
    }
    ~PolicyScope() { g_CompilerForceLongJumpPolicy = saved; }
    uint32_t saved;
};

// A jump with a label id in its jump field (and whatever else in dword 3).
SEUInstruction Jump(uint32_t opcode, uint32_t dword3)
{
    SEUInstruction jump = Instruction(opcode, opcode == EU_OPCODE_JMPI ? 0 : 3);
    // Replaces the whole dword, so the caller supplies the label id together with any pop bits or
    // flag above it.
    jump.DW[3] = dword3;
    return jump;
}

// Appends instructions directly (no mask-stack step), as a finished kernel would hold them.
void Raw(CKernelLibraryHolder& kernel, const SEUInstruction& instruction, uint32_t times = 1)
{
    for (uint32_t i = 0; i < times; ++i)
    {
        // The qualified name switches off virtual dispatch, so no derived override runs and the
        // label ids in the jumps stay as written. A failing ASSERT leaves only Raw, not the test
        // that called it.
        ASSERT_EQ(1u, kernel->CKernelLibrary::AddInstruction(&instruction, 16));
    }
}

TEST(LabelResolution, WithoutLabelsNothingChanges)
{
    CTestGlobalData global;
    // The second argument turns labels off. The 7 in the jump is then a finished count and not a
    // label id, so resolving must succeed without touching it.
    CKernelLibraryHolder kernel(3, false, global.Get());
    Raw(kernel, Jump(EU_OPCODE_JMPI, 7));
    Raw(kernel, Move(1, 2));
    const SEUInstruction before = kernel.Stored(0);
    EXPECT_EQ(1u, kernel->ResolveLabels(nullptr));
    const SEUInstruction after = kernel.Stored(0);
    EXPECT_EQ(0, memcmp(&before, &after, sizeof(before)));
}

// Most jumps count from themselves: an if at 1 with its label at 6 gets 5 in the low 16 bits. The
// jmpi counts from the next instruction: at 10 with its label at 4 it gets 4 - 10 - 1 = -7, over
// the full 32 bits. Core 7 counts two units per instruction, which makes that -14. With bit 31
// set, the break at 1 goes one past label 5, again a count of 5, and the bit is cleared.
TEST(LabelResolution, ShortJumpsOnGeneration4)
{
    struct Case
    {
        const char* name;
        uint32_t core, opcode, dword3, at, label, expected;
    };
    // Jumps at instruction `at` to a label at instruction `label`.
    const Case cases[] = {
        {"if forward, pop bits kept", 3, EU_OPCODE_IF, 0x00030009, 1, 6, 0x00030005},
        {"break with the repair flag lands one further", 3, EU_OPCODE_BREAK, 0x80010009, 1, 5, 0x00010005},
        {"while backward on core 7", 7, EU_OPCODE_WHILE, 0x00000009, 6, 2, 0x0000FFF8},
        {"jmpi backward on core 3: 32-bit count", 3, EU_OPCODE_JMPI, 0x00000009, 10, 4, 0xFFFFFFF9},
        {"jmpi backward on core 7", 7, EU_OPCODE_JMPI, 0x00000009, 10, 4, 0xFFFFFFF2},
        {"jmpi forward", 3, EU_OPCODE_JMPI, 0x00000009, 2, 8, 0x00000005},
        {"unknown label keeps its id", 3, EU_OPCODE_IF, 0x0003000A, 1, 6, 0x0003000A},
    };
    for (const Case& c : cases)
    {
        CTestGlobalData global;
        CKernelLibraryHolder kernel(c.core, true, global.Get());
        for (uint32_t i = 0; i < 12; ++i)
        {
            if (i == c.label)
            {
                // Recorded before instruction i is appended, so the label marks the position of
                // that instruction.
                ASSERT_EQ(1u, kernel->RecordLabel(9));
            }
            Raw(kernel, i == c.at ? Jump(c.opcode, c.dword3) : Move(1, 2));
        }
        // The unknown label succeeds too and keeps its id, whereas generation 6 reports an error
        // for one.
        EXPECT_EQ(1u, kernel->ResolveLabels(nullptr)) << c.name;
        EXPECT_EQ(c.expected, kernel.Stored(c.at).DW[3])
            << c.name << std::hex << " got 0x" << kernel.Stored(c.at).DW[3];
        EXPECT_EQ(12u, kernel.Listing().size()) << c.name;
    }
}

// An if at 0 to a label `distance` instructions on, in a code-generator context with block ends
// 0, 5 and distance - 1.
struct LongJumpKernel
{
    LongJumpKernel(uint32_t core, uint32_t distance, uint32_t dword3 = 0x40050000)
        : caps(MakeKernelHardwareCapabilities(core))
    {
        // The fixture's own reference, given back in the destructor after the context is gone.
        stream->AddRef();
        EXPECT_EQ(1u,
                  CGen4CodeGeneratorContext::Create(global.Get(), kerneltest::Platform(core), caps, context));
        context->SetProgramStream(stream);
        // Label id 77 goes into the low 16 bits; the bits above come from the caller and let the
        // tests see what survives resolving.
        SEUInstruction jump = Jump(EU_OPCODE_IF, dword3 | 77);
        context->CKernelLibrary::AddInstruction(&jump, 16);
        const SEUInstruction move = Move(1, 2);
        // Fills instructions 1 to distance - 1, so the label falls on instruction `distance`. The
        // move appended after the label gives it a real instruction to stand on, making distance +
        // 1 instructions in all.
        for (uint32_t i = 1; i < distance; ++i)
        {
            context->CKernelLibrary::AddInstruction(&move, 16);
        }
        context->RecordLabel(77);
        context->CKernelLibrary::AddInstruction(&move, 16);
        context->SetCurrentBlockEnds(&context->BlockEnds(8));
        for (uint32_t end : {0u, 5u, distance - 1})
        {
            context->AddBlockEnd(end);
        }
    }
    ~LongJumpKernel()
    {
        // The context goes first, while the stream, the capabilities and the global data it was
        // set up with still exist; members are destroyed only after this body.
        CGen4CodeGeneratorContext::Delete(context);
        stream->Release();
    }
    std::vector<uint32_t> BlockEnds() const
    {
        std::vector<uint32_t> ends;
        for (unsigned int k = 0; k < context->GetCurrentBlockEnds()->GetUsedExtent(); ++k)
        {
            ends.push_back(context->GetCurrentBlockEnds()->GetElement(k));
        }
        return ends;
    }

    CTestGlobalData global;
    S3DKernelHardwareCapabilities caps;
    CKernelProgramStream* stream = new CKernelProgramStream();
    CGen4CodeGeneratorContext* context = nullptr;
};

// The count of 40000 does not fit a signed 16-bit field, so two instructions are inserted after
// the if. The taken if jumps 2 ahead to the add, which moves ip by a byte distance to the label.
// Channels that fall through meet the jmpi first, whose count of 1 skips the add and continues
// with the original code. The insertion also shifts the label from 40000 to 40002, and the add's
// distance starts at its own offset, 32.
TEST(LabelResolution, FarIfBecomesALongJump)
{
    PolicyScope policy(2);
    LongJumpKernel kernel(6, 40000);
    const uint32_t count = kernel.context->GetInstructionCount();
    // Passes the context along, since the block ends checked below belong to it and must follow
    // the inserted instructions.
    ASSERT_EQ(1u, kernel.context->ResolveLabels(kernel.context));
    const SKernelListing listing = kerneltest::KernelListing(*kernel.stream, 6);
    ASSERT_EQ(40003u, listing.size());
    EXPECT_EQ(0x40050002u, listing[0].native.DW[3]); // count 2, bits 16-30 kept
    EXPECT_EQ("jmpi (1) ip:d ip:d 0x00000001:d { Align1, NoMask }", listing[1].Line());
    EXPECT_EQ("add (1) ip:d ip:d 0x0009C400:d { Align1, NoMask }", listing[2].Line()); // 16 * 40002 - 32
    uint32_t offset = 0;
    // The label table itself must move with the code, not just the jumps that use it.
    ASSERT_TRUE(kernel.context->GetLabelPosition(77, offset));
    EXPECT_EQ(16u * 40002, offset);
    EXPECT_EQ(count + 2, kernel.context->GetInstructionCount());
    // Blocks 0, 5, 39999 with one-instruction blocks inserted at 1 and 2.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 7, 40001}), kernel.BlockEnds());
}

TEST(LabelResolution, LongJumpCountsInJumpUnits)
{
    // Core 7 counts two units per instruction: 20000 instructions are too far.
    PolicyScope policy(2);
    LongJumpKernel kernel(7, 20000, 0);
    ASSERT_EQ(1u, kernel.context->ResolveLabels(nullptr));
    const SKernelListing listing = kerneltest::KernelListing(*kernel.stream, 7);
    ASSERT_EQ(20003u, listing.size());
    // The if's 2 instructions become 4 units and the jmpi's 1 becomes 2, but the add below works
    // on ip and stays in bytes.
    EXPECT_EQ(0x00000004u, listing[0].native.DW[3]);
    EXPECT_EQ("jmpi (1) ip:d ip:d 0x00000002:d { Align1, NoMask }", listing[1].Line());
    EXPECT_EQ("add (1) ip:d ip:d 0x0004E200:d { Align1, NoMask }", listing[2].Line()); // 16 * 20002 - 32
}

// Under policy 0 a jump that does not fit is an error, under policy 1 even a jump of 3
// instructions is expanded, and under policy 2 that short jump stays as it is while the tests
// above show far ones expanded.
TEST(LabelResolution, PolicyDecidesWhichJumpsAreLong)
{
    {
        PolicyScope policy(0);
        LongJumpKernel kernel(6, 40000);
        EXPECT_EQ(2u, kernel.context->ResolveLabels(nullptr));
    }
    {
        // Bit 31 set: the target is one past the label, and the bit is cleared.
        PolicyScope policy(1);
        LongJumpKernel kernel(6, 3, 0x80050000);
        ASSERT_EQ(1u, kernel.context->ResolveLabels(nullptr));
        const SKernelListing listing = kerneltest::KernelListing(*kernel.stream, 6);
        ASSERT_EQ(6u, listing.size());
        EXPECT_EQ(0x00050002u, listing[0].native.DW[3]);
        EXPECT_EQ(uint32_t(EU_OPCODE_JMPI), listing[1].Opcode());
        EXPECT_EQ(16u * 6 - 32, listing[2].native.DW[3]); // label 3 moved to 5, one further: 6
    }
    {
        PolicyScope policy(2);
        LongJumpKernel kernel(6, 3);
        ASSERT_EQ(1u, kernel.context->ResolveLabels(nullptr));
        // The 4 instructions that went in, with nothing inserted.
        EXPECT_EQ(4u, kerneltest::KernelListing(*kernel.stream, 6).size());
    }
}

// Which jumps are long cannot be settled by looking at each one once in its first position: every
// expansion pushes later code back by two instructions and can carry another jump out of range.
// The decision has to be repeated until no further jump becomes long.
TEST(LabelResolution, LongJumpsBetweenMakeABackwardJumpLong)
{
    // jmpi at 32766 back to 0 fits by itself (-32767), but the long if at 1 puts two more
    // instructions between: -32769 needs a long jump too.
    PolicyScope policy(2);
    CTestGlobalData global;
    CKernelLibraryHolder kernel(3, true, global.Get());
    ASSERT_EQ(1u, kernel->RecordLabel(5));
    Raw(kernel, Move(1, 2));
    Raw(kernel, Jump(EU_OPCODE_IF, 6));
    // Instructions 2 to 32765, which puts the jmpi at 32766.
    Raw(kernel, Move(1, 2), 32764);
    Raw(kernel, Jump(EU_OPCODE_JMPI, 5));
    // Instructions 32767 to 39999, so label 6 stands at 40000 and the if at 1 is 39999 away.
    Raw(kernel, Move(1, 2), 40000 - 32767);
    ASSERT_EQ(1u, kernel->RecordLabel(6));
    Raw(kernel, Move(1, 2));
    ASSERT_EQ(1u, kernel->ResolveLabels(nullptr));
    const SKernelListing listing = kernel.Listing();
    // Two expansions of two instructions each.
    ASSERT_EQ(40001u + 4, listing.size());
    EXPECT_EQ(uint32_t(EU_OPCODE_JMPI), listing[32768].Opcode()); // the backward jmpi, after 2 inserted
    // A jmpi counts from the next instruction, so 1 is enough to reach the add at 32770; the if
    // above needs 2 for the same hop.
    EXPECT_EQ(1u, listing[32768].native.DW[3]);
    EXPECT_EQ(uint32_t(EU_OPCODE_JMPI), listing[32769].Opcode());
    EXPECT_EQ(uint32_t(EU_OPCODE_ADD), listing[32770].Opcode());
    // The add stands at 32770 and the target at 0, so the distance is -32770 x 16 = -524320 bytes.
    // It is computed signed and then compared as the raw dword.
    EXPECT_EQ(uint32_t(int32_t(16 * (0 - 32768) - 32)), listing[32770].native.DW[3]);
}

struct Gen6Case
{
    const char* name;
    uint32_t opcode;
    uint32_t before; // opcode just before the target
    uint32_t jip, uip;
};

// Offsets count 8-byte units, two per instruction, so from 1 to the label at 6 is 10, and to the
// one at 9 is 16. When the instruction before the target is an else, endif or while, the endif,
// break and cont cases stop on it, one instruction earlier, and get 8. The if does not: with an
// else before its target it still gets 10. The UIP has no such step back in these cases.
TEST(LabelResolution, Generation6JipAndUip)
{
    // The jump at instruction 1; its JIP label at instruction 6, its UIP label at instruction 9.
    const Gen6Case cases[] = {
        {"if", EU_OPCODE_IF, EU_OPCODE_ELSE, 10, 0},
        {"endif after an else", EU_OPCODE_ENDIF, EU_OPCODE_ELSE, 8, 0},
        {"endif after a mov", EU_OPCODE_ENDIF, EU_OPCODE_MOV, 10, 0},
        {"break after an endif", EU_OPCODE_BREAK, EU_OPCODE_ENDIF, 8, 16},
        {"cont after a while", EU_OPCODE_CONT, EU_OPCODE_WHILE, 8, 16},
        {"break after a mov", EU_OPCODE_BREAK, EU_OPCODE_MOV, 10, 16},
        {"jmpi", EU_OPCODE_JMPI, EU_OPCODE_MOV, 8, 0},
    };
    for (const Gen6Case& c : cases)
    {
        CTestGlobalData global;
        CKernelLibraryHolder kernel(8, true, global.Get());
        for (uint32_t i = 0; i < 12; ++i)
        {
            if (i == 6)
            {
                ASSERT_EQ(1u, kernel->RecordLabel(40));
            }
            if (i == 9)
            {
                ASSERT_EQ(1u, kernel->RecordLabel(41));
            }
            SEUInstruction instruction = Move(1, 2);
            if (i == 5)
            {
                instruction = Instruction(c.before);
                instruction.Set(EUField::Gen6JIP, 40); // resolved too: a label the table knows
            }
            if (i == 1)
            {
                instruction = Instruction(c.opcode);
                instruction.Set(EUField::Gen6JIP, 40);
                // The label ids go into both places a jump may keep them: Gen6JIP, read back for
                // if and endif, and dword 3 with the JIP low and the UIP high, read back for the
                // others. For the jmpi the whole dword must end up as the count, so the 41 in its
                // upper half has to disappear.
                instruction.DW[3] = (41u << 16) | 40u;
            }
            Raw(kernel, instruction);
        }
        ASSERT_EQ(1u, kernel->ResolveLabels(nullptr)) << c.name;
        const SEUInstruction jump = kernel.Stored(1);
        switch (c.opcode)
        {
        case EU_OPCODE_IF:
        case EU_OPCODE_ENDIF:
            EXPECT_EQ(c.jip, jump.Get(EUField::Gen6JIP)) << c.name;
            break;
        case EU_OPCODE_JMPI:
            EXPECT_EQ(c.jip, jump.DW[3]) << c.name; // 2 x (6 - 1 - 1)
            break;
        default:
            EXPECT_EQ(c.jip, jump.Get(EUField::Gen6BreakJIP)) << c.name;
            EXPECT_EQ(c.uip, jump.Get(EUField::Gen6BreakUIP)) << c.name;
        }
    }
}

TEST(LabelResolution, Generation6UnknownLabelFails)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(8, true, global.Get());
    SEUInstruction jump = Instruction(EU_OPCODE_WHILE);
    jump.Set(EUField::Gen6JIP, 3);
    Raw(kernel, jump);
    // No label has been recorded yet, so the id 3 cannot be found and resolving fails.
    EXPECT_EQ(2u, kernel->ResolveLabels(nullptr));
    // Any value but 0, so the check below shows that the failing call wrote the 0.
    int value = 5;
    EXPECT_EQ(2u, kernel->ResolveJIPorUIP(3, 0, value));
    EXPECT_EQ(0, value);
    // Recorded after the one instruction in the kernel, so label 3 stands at byte 16. The 48
    // passed next is the byte offset the distance is taken from.
    ASSERT_EQ(1u, kernel->RecordLabel(3));
    EXPECT_EQ(1u, kernel->ResolveJIPorUIP(3, 48, value));
    EXPECT_EQ(-4, value); // (16 - 48) >> 3
}

} // namespace

TEST(LabelResolution, Generation6JumpsPastTheSixteenBitFieldFail)
{
    // The jump at instruction 0, its far label at instruction `far`: 2 x far units away. 16383
    // instructions (32766 units) fit the signed 16-bit field; 16384 would wrap backwards.
    struct Case
    {
        const char* name;
        uint32_t opcode;
        bool farUip; // the far label is the UIP, the JIP's at instruction 2
        uint32_t far;
        uint32_t result;
    };
    const Case cases[] = {
        {"if, the farthest that fits", EU_OPCODE_IF, false, 16383, 1},
        {"if, one further", EU_OPCODE_IF, false, 16384, 2},
        {"break, the UIP one further", EU_OPCODE_BREAK, true, 16384, 2},
        {"break, the JIP one further", EU_OPCODE_BREAK, false, 16384, 2},
        {"call, one further", EU_OPCODE_CALL, false, 16384, 2},
        {"call, the farthest that fits", EU_OPCODE_CALL, false, 16383, 1},
    };
    for (const Case& c : cases)
    {
        CTestGlobalData global;
        CKernelLibraryHolder kernel(8, true, global.Get());
        SEUInstruction jump = Instruction(c.opcode);
        const uint32_t farLabel = 41, nearLabel = 40;
        // Exactly one of the two labels is far, so a failure can be traced to the JIP or the UIP
        // alone; the near one is always in range.
        const uint32_t jipLabel = c.farUip ? nearLabel : farLabel;
        jump.Set(EUField::Gen6JIP, jipLabel);
        jump.DW[3] = ((c.farUip ? farLabel : nearLabel) << 16) | jipLabel;
        Raw(kernel, jump);
        // Runs up to and including `far`, so the far label also has an instruction behind it.
        for (uint32_t i = 1; i <= c.far; ++i)
        {
            if (i == 2)
            {
                ASSERT_EQ(1u, kernel->RecordLabel(nearLabel));
            }
            if (i == c.far)
            {
                ASSERT_EQ(1u, kernel->RecordLabel(farLabel));
            }
            Raw(kernel, Move(1, 2));
        }
        EXPECT_EQ(c.result, kernel->ResolveLabels(nullptr)) << c.name;
        if (c.result == 1 && c.opcode == EU_OPCODE_IF)
        {
            // 2 x 16383, the largest even count below 32768. The calls are checked by their result
            // alone.
            EXPECT_EQ(32766u, kernel.Stored(0).Get(EUField::Gen6JIP)) << c.name;
        }
    }
}

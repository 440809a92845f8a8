// The path checker of finished kernels: straight code, loops with breaks, long jumps and compacted
// code end; code that runs off the kernel or spins without an end of thread is reported.
#include "tests/kernel/support/EveryPathEnds.h"
#include "tests/kernel/support/KernelLibraryFixture.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace G4HDL;
using kerneltest::CKernelLibraryHolder;
using kerneltest::CTestGlobalData;
using kerneltest::EveryPathEnds;
using kerneltest::Instruction;
using kerneltest::Move;

namespace
{

// A send with the DW[3] value that the path checker accepts as the end of a thread; a plain send
// without it does not end a path.
SEUInstruction EndOfThread()
{
    SEUInstruction send = Instruction(EU_OPCODE_SEND);
    send.DW[3] = 0x82000000;
    return send;
}

// Writes the jump field directly, to build jumps that the library would not produce itself. The
// default execution size 3 means eight channels; jmpi is passed 0, one channel.
SEUInstruction WithJump(uint32_t opcode, uint32_t dword3, uint32_t execSize = 3)
{
    SEUInstruction jump = Instruction(opcode, execSize);
    jump.DW[3] = dword3;
    return jump;
}

TEST(EveryPathEnds, StraightCodeAndLoopsEnd)
{
    for (uint32_t core : {3u, 7u})
    {
        CTestGlobalData global;
        // Without labels the library fills in the jump distances as the endif and while are
        // appended, so the stream can be checked right away.
        CKernelLibraryHolder kernel(core, false, global.Get());
        kernel.Append(Move(1, 2));
        kernel.Append(EU_OPCODE_DO);
        // The break gives the checker two ways on: out of the loop to the send, or past the endif
        // to the while and back.
        kernel.Append(EU_OPCODE_IF);
        kernel.Append(EU_OPCODE_BREAK);
        kernel.Append(EU_OPCODE_ENDIF);
        kernel.Append(Move(1, 3));
        kernel.Append(EU_OPCODE_WHILE);
        kernel.Append(EndOfThread());
        EXPECT_EQ("", EveryPathEnds(kernel.Stream(), core)) << core;
    }
}

TEST(EveryPathEnds, LongJumpsAndCompactedCodeEnd)
{
    // The policy is a global shared by the whole test program, so its old value is put back for
    // later tests.
    const uint32_t saved = g_CompilerForceLongJumpPolicy;
    g_CompilerForceLongJumpPolicy = 1;
    CTestGlobalData global;
    CKernelLibraryHolder kernel(7, true, global.Get());
    const SEUInstruction small = {{0x00000001, 0x20000021u | (1u << 21), 2u << 5, 0}};
    kernel.Append(EU_OPCODE_IF);
    kernel.Append(small);
    kernel.Append(small);
    kernel.Append(EU_OPCODE_ENDIF);
    kernel.Append(small);
    kernel.Append(EndOfThread());
    // Labels have to become distances before compaction, which then shortens the code between a
    // jump and its target.
    ASSERT_EQ(1u, kernel->ResolveLabels(nullptr));
    g_CompilerForceLongJumpPolicy = saved;
    ASSERT_EQ(1u, kernel->InstructionCompaction());
    const kerneltest::SKernelListing listing = kernel.Listing();
    // Six instructions went in; the long form adds more, among them the jmpi right after the if.
    ASSERT_GE(listing.size(), 8u);
    EXPECT_EQ(uint32_t(EU_OPCODE_JMPI), listing[1].Opcode());
    EXPECT_EQ("", EveryPathEnds(kernel.Stream(), 7));
}

TEST(EveryPathEnds, ReportsWhatDoesNotEnd)
{
    struct Case
    {
        const char* name;
        std::vector<SEUInstruction> code;
        const char* report;
    };
    // 0xFFFFFFFF is -1 as a signed count. A jmpi counts from the following instruction, so -1
    // lands on the jmpi again. The if with distance 9 points beyond a kernel of two instructions.
    const Case cases[] = {
        {"no end of thread",
         {Move(1, 2)},
         "byte 0: mov (8) r1.0<1>:f r2.0<8;8,1>:f { Align1 } leads to byte 16"},
        {"if past the end", {WithJump(EU_OPCODE_IF, 9), EndOfThread()}, "byte 0: if"},
        {"jmpi onto itself", {WithJump(EU_OPCODE_JMPI, 0xFFFFFFFF, 0), EndOfThread()}, "never reaches"},
    };
    for (const Case& c : cases)
    {
        CTestGlobalData global;
        CKernelLibraryHolder kernel(3, false, global.Get());
        for (const SEUInstruction& instruction : c.code)
        {
            // The base class version leaves DW[3] as given; the normal way of appending would
            // replace the distance of the if.
            ASSERT_EQ(1u, kernel->CKernelLibrary::AddInstruction(&instruction, 16));
        }
        const std::string report = EveryPathEnds(kernel.Stream(), 3);
        // The expected text is just a part of the report, so it is searched for and the full
        // report is printed on failure.
        EXPECT_NE(std::string::npos, report.find(c.report)) << c.name << ": " << report;
    }
}

} // namespace

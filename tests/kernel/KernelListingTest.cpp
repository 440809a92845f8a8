// The kernel listing used by every kernel test: compacted instructions are expanded, and a stream it
// cannot read fails the test with the byte offset.
#include "tests/kernel/support/KernelListing.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include "GHAL3D/isa/InstCompaction.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace G4HDL;
using kerneltest::KernelListing;
using kerneltest::Platform;

namespace
{

struct Stream
{
    Stream() { stream->AddRef(); }
    ~Stream() { stream->Release(); }
    void Write(const void* bytes, uint32_t size) { memcpy(stream->GetSpace(size), bytes, size); }
    CKernelProgramStream* stream = new CKernelProgramStream();
};

// mov (1) r<dst><1>:ud r<src><0;1,0>:ud, in the compaction tables of generation 5.75.
SEUInstruction SmallMove(unsigned dst, unsigned src)
{
    return SEUInstruction{{0x00000001, 0x20000021u | (dst << 21), src << 5, 0}};
}

TEST(KernelListing, ExpandsCompactedInstructions)
{
    const SEUInstruction move = SmallMove(1, 2);
    CBasicInstCompaction* item = nullptr;
    ASSERT_EQ(1u,
              CBasicInstCompaction::Create(Platform(7), reinterpret_cast<const unsigned char*>(&move), item));
    ASSERT_TRUE(item->DoCompact());
    Stream s;
    s.Write(&move, 16);
    s.Write(&item->Instruction(), 8);
    s.Write(&move, 16);
    CBasicInstCompaction::Delete(item);

    const kerneltest::SKernelListing listing = KernelListing(*s.stream, 7);
    ASSERT_EQ(3u, listing.size());
    EXPECT_EQ(0u, listing[0].offset);
    EXPECT_EQ(16u, listing[1].offset);
    EXPECT_EQ(24u, listing[2].offset);
    EXPECT_TRUE(listing[1].compacted);
    EXPECT_EQ(listing[0].Line(), listing[2].Line());
    EXPECT_EQ(0, memcmp(&move, &listing[1].native, sizeof(move)));
    EXPECT_EQ("mov (1) r1.0<1>:ud r2.0<0;1,0>:ud { Align1 }", listing[0].Line());
    EXPECT_TRUE(listing.error.empty());
}

TEST(KernelListing, RejectsWhatItCannotRead)
{
    struct Case
    {
        const char* name;
        uint32_t core;
        std::vector<uint32_t> words;
        const char* error;
    };
    const Case cases[] = {
        {"unknown opcode", 3, {0x00000001, 0, 0, 0, 0x00000003, 0, 0, 0}, "byte 16: *** UNKNOWN INSTRUCTION"},
        {"torn stream",
         3,
         {0x00000001, 0, 0, 0, 0x0000007E, 0},
         "byte 16: stream ends inside an instruction"},
        {"compacted instruction on core 3",
         3,
         {0x20000001, 0},
         "byte 0: compacted instruction on render core 3"},
        {"no decoder", 5, {0x00000001, 0, 0, 0}, "byte 0: no decoder for render core 5"},
    };
    for (const Case& c : cases)
    {
        Stream s;
        s.Write(c.words.data(), uint32_t(4 * c.words.size()));
        kerneltest::SKernelListing listing;
        EXPECT_NONFATAL_FAILURE(listing = KernelListing(*s.stream, c.core), c.error);
        EXPECT_EQ(0u, listing.error.find(c.error)) << c.name << ": " << listing.error;
    }
}

// One kernel in memory that holds more: the listing ends after the send with end of thread that no
// earlier forward jump passes (render core 7: a jump counts in 8-byte steps from the next instruction).
TEST(KernelListing, OneKernelEndsAtTheThreadEndNoJumpPasses)
{
    using Words = std::vector<uint32_t>;
    const SEUInstruction move = SmallMove(1, 2);
    const Words mov(move.DW, move.DW + 4);
    const Words end = {0x03600031, 0x20000C20, 0x508D0000, 0x8C084C01}; // send, word 3 bit 31: end of thread
    const auto jump = [](uint32_t steps) { return Words{0x00000020, 0x34001C84, 0x00001400, steps}; }; // jmpi
    // Render core 8: mov (1) r13.0:uw 0x1A8:ud; call (2) r14.4:d by steps of 8 bytes; ret (2) r14.4;
    // the render-target write with end of thread.
    const Words mov8 = {0x00000001, 0x21A00069, 0x00000000, 0x000001A8};
    const auto call = [](uint32_t steps) { return Words{0x0020002C, 0x21D00085, 0x00450000, steps}; };
    const Words ret = {0x0020002D, 0x200000A4, 0x004501C8, 0x00000000};
    const Words end8 = {0x05600032, 0x20000C40, 0x008D0060, 0x8C099402};
    struct Case
    {
        const char* name;
        std::vector<Words> code;
        size_t listed;
        const char* error;
        uint32_t core = 7;
    };
    const Case cases[] = {
        {"a callee behind the end is the kernel's", {call(4), end8, mov8, ret}, 4, "", 8},
        {"code after the callee's return is not", {mov8, call(4), end8, mov8, ret, mov8}, 5, "", 8},
        {"code after the end is not the kernel's", {mov, end, mov}, 2, ""},
        {"a jump over the first end", {jump(2), end, mov, end}, 4, ""},
        {"a backward jump does not pass the end", {mov, jump(uint32_t(-4)), end, mov}, 3, ""},
        {"no end before the memory ends",
         {mov, mov},
         2,
         "byte 32: no end of thread before the end of the memory"},
    };
    for (const Case& c : cases)
    {
        Words bytes;
        for (const Words& w : c.code)
            bytes.insert(bytes.end(), w.begin(), w.end());
        const kerneltest::SKernelListing listing =
            kernelListing::ListKernel(bytes.data(), 4 * bytes.size(), c.core);
        EXPECT_EQ(c.listed, listing.size()) << c.name << "\n" << listing.Text();
        EXPECT_EQ(c.error, listing.error) << c.name;
        // The whole of the bytes, for comparison: every instruction.
        EXPECT_EQ(c.code.size(), kernelListing::List(bytes.data(), 4 * bytes.size(), c.core).size()) << c.name;
    }
}

TEST(KernelListing, EmptyStreamListsNothing)
{
    Stream s;
    const kerneltest::SKernelListing listing = KernelListing(*s.stream, 3);
    EXPECT_EQ(0u, listing.size());
    EXPECT_TRUE(listing.error.empty());
}

} // namespace

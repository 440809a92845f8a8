// Tests of kSTD::FastMemCopy and kSTD::FastMemCopyWC (byte-exact copies over sizes and the four
// alignment pairings with guard bytes, the head/block/tail plans, streaming stores fenced) and
// kSTD::FileWrite.
#include "kstd/MemCopy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

using CopyFn = void (*)(void*, const void*, uint64_t);

// A multiple of 16, so adding it to the 64-byte aligned block start keeps a 16-byte boundary, and
// the offsets of a Pairing alone decide the alignment of each pointer.
constexpr size_t kGuard = 48;
constexpr unsigned char kGuardByte = 0xA5;

// A 64-byte aligned region with guard bytes around the part that a copy may write.
struct AlignedRegion
{
    explicit AlignedRegion(size_t bytes) : size(bytes + 2 * kGuard + 64)
    {
        // aligned_alloc wants a size that is a multiple of the alignment, so the request is
        // rounded up to 64, while size keeps the unrounded count that the fill and the guard scans
        // use.
        block = static_cast<unsigned char*>(std::aligned_alloc(64, (size + 63) & ~size_t(63)));
    }
    ~AlignedRegion() { std::free(block); }
    unsigned char* block;
    size_t size;
};

struct Pairing
{
    size_t dstOffset; // from a 16-byte boundary
    size_t srcOffset;
};

// In order: both aligned, only the destination, only the source, neither. In the last pair the
// offsets also differ from each other, so 7 bytes that align the destination leave the source at
// 14.
const Pairing kPairings[] = {{0, 0}, {0, 3}, {5, 0}, {9, 7}};
// The sizes sit on and next to multiples of 16, where a block count or a tail changes; 65539 is
// 4096 blocks and 3 bytes.
const uint64_t kSizes[] = {0,  1,  15, 16,  17,  31,  32,   33,   47,   48,
                           63, 64, 65, 100, 255, 256, 1000, 4103, 65539};

// The ASSERT macros return from this function at the first mismatch, so a failing copy ends its
// run with one message instead of one for each byte.
void CheckCopies(CopyFn copy, const char* name)
{
    for (const Pairing& pairing : kPairings)
    {
        for (uint64_t n : kSizes)
        {
            AlignedRegion src(n), dst(n);
            for (size_t i = 0; i < src.size; ++i)
            {
                // Neighbouring bytes differ by 7 modulo 256 and the pattern repeats only after 256
                // bytes, so a copy displaced by less than that does not compare equal.
                src.block[i] = static_cast<unsigned char>(i * 7 + 1);
            }
            std::memset(dst.block, kGuardByte, dst.size);
            unsigned char* d = dst.block + kGuard + pairing.dstOffset;
            const unsigned char* s = src.block + kGuard + pairing.srcOffset;
            copy(d, s, n);
            ASSERT_EQ(std::memcmp(d, s, n), 0)
                << name << " n=" << n << " dst+" << pairing.dstOffset << " src+" << pairing.srcOffset;
            for (unsigned char* p = dst.block; p < d; ++p)
            {
                ASSERT_EQ(*p, kGuardByte) << name << " wrote before the destination, n=" << n;
            }
            // At least 103 guard bytes follow the copy: 112 less the largest destination offset,
            // 9.
            for (unsigned char* p = d + n; p < dst.block + dst.size; ++p)
            {
                ASSERT_EQ(*p, kGuardByte) << name << " wrote past the destination, n=" << n;
            }
        }
    }
}

TEST(FastMemCopy, CopiesEveryByteAndNothingElse)
{
    CheckCopies(kSTD::FastMemCopy, "FastMemCopy");
}

TEST(FastMemCopyWC, CopiesEveryByteAndNothingElse)
{
    CheckCopies(kSTD::FastMemCopyWC, "FastMemCopyWC");
}

struct PlanCase
{
    uint64_t n;
    size_t dstOffset;
    size_t srcOffset;
    uint64_t head, blocks, tail;
    bool alignedLoads, streamingStores;
};

// Takes the planner as a function pointer, so both copy forms are held to the same rules: the
// three parts add up to n, and the fence goes with streaming stores.
void CheckPlan(kSTD::SMemCopyPlan (*plan)(const void*, const void*, uint64_t), const PlanCase& c)
{
    // With the array on a 16-byte boundary, the offsets of a case are the remainders of the
    // addresses modulo 16.
    alignas(16) static unsigned char base[64];
    const kSTD::SMemCopyPlan p = plan(base + c.dstOffset, base + c.srcOffset, c.n);
    EXPECT_EQ(p.head, c.head) << "n=" << c.n;
    EXPECT_EQ(p.blocks, c.blocks) << "n=" << c.n;
    EXPECT_EQ(p.tail, c.tail) << "n=" << c.n;
    EXPECT_EQ(p.head + 16 * p.blocks + p.tail, c.n);
    EXPECT_EQ(p.alignedLoads, c.alignedLoads) << "n=" << c.n;
    EXPECT_EQ(p.streamingStores, c.streamingStores) << "n=" << c.n;
    // Streaming stores are weakly ordered, so without a fence a later ordinary store could become
    // visible to another processor before the copied data.
    EXPECT_EQ(p.storeFence, p.streamingStores) << "streaming stores are always fenced";
}

TEST(FastMemCopy, PlanSplitsIntoBlocksAndChoosesTheFormByAlignment)
{
    // A misaligned destination gets no head here: from 16 bytes on, head is 0 and the block count
    // is n / 16. Thus 47 gives 2 blocks and a tail of 15 at every alignment, and only the two
    // flags change.
    const PlanCase cases[] = {
        {15, 0, 0, 15, 0, 0, false, false}, // below 16: memcpy only
        {16, 0, 0, 0, 1, 0, true, true},    {47, 0, 0, 0, 2, 15, true, true},
        {47, 0, 4, 0, 2, 15, false, true}, // destination aligned, source not
        {47, 4, 0, 0, 2, 15, true, false}, // source aligned, destination not
        {47, 4, 4, 0, 2, 15, false, false}, {64, 8, 1, 0, 4, 0, false, false},
    };
    for (const PlanCase& c : cases)
    {
        CheckPlan(kSTD::PlanFastMemCopy, c);
    }
}

TEST(FastMemCopyWC, PlanAlignsTheDestinationAndStreamsEveryBlock)
{
    // The head is what brings the destination to the next 16-byte boundary. For {33, 1, 1} it is
    // 15, which leaves 18 bytes: one block and a tail of 2. For {20, 8, 0} the 8 head bytes leave
    // 12, too few for a block, so neither flag is set.
    const PlanCase cases[] = {
        {15, 0, 0, 15, 0, 0, false, false},
        {20, 8, 0, 8, 0, 12, false, false}, // 8 head bytes, a 12-byte tail
        {40, 8, 8, 8, 2, 0, true, true},    // source aligned once the head is copied
        {40, 8, 0, 8, 2, 0, false, true},
        {16, 0, 3, 0, 1, 0, false, true},
        {33, 1, 1, 15, 1, 2, true, true},
    };
    for (const PlanCase& c : cases)
    {
        CheckPlan(kSTD::PlanFastMemCopyWC, c);
    }
}

std::vector<unsigned char> ReadBack(std::FILE* f)
{
    // A stream that was just written must be flushed or repositioned before it is read.
    std::fflush(f);
    std::rewind(f);
    std::vector<unsigned char> bytes;
    // An int, because EOF has to stay distinct from a data byte of 0xFF.
    int ch;
    while ((ch = std::fgetc(f)) != EOF)
    {
        bytes.push_back(static_cast<unsigned char>(ch));
    }
    return bytes;
}

TEST(FileWrite, WritesTheTextAndItsTerminator)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    kSTD::FileWrite(f, "abc");
    // Comparing bytes and not strings makes the terminator count: four bytes for three characters.
    EXPECT_EQ(ReadBack(f), (std::vector<unsigned char>{'a', 'b', 'c', 0}));
    std::fclose(f);

    f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    kSTD::FileWrite(f, "%d-%s", 42, "x");
    EXPECT_EQ(ReadBack(f), (std::vector<unsigned char>{'4', '2', '-', 'x', 0}));
    std::fclose(f);
}

TEST(FileWrite, NullFormatOrStreamWritesNothing)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const char* noFormat = nullptr;
// A null format is the case under test; the compiler's check of format strings does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    kSTD::FileWrite(f, noFormat);
#pragma GCC diagnostic pop
    // Empty means that not even a terminator was written.
    EXPECT_TRUE(ReadBack(f).empty());
    std::fclose(f);
    kSTD::FileWrite(nullptr, "abc"); // formats, writes nothing, frees the text
}

} // namespace

// Tests of kSTD::CBuffer (own and adopted blocks, alignment, owner, Resize limits) and kSTD::CStream
// (chunk opening, joining chunks back to back, reuse of the joined block, Reset, 32-bit total,
// failure paths).
#include "AllocTestSupport.h"

#include "kstd/Buffer.h"
#include "kstd/Stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using kstd_test::Alloc;
using kstd_test::FailNthAllocation;
using Buffer = kSTD::CBuffer<Alloc>;
using Stream = kSTD::CStream<Alloc>;

// Turns a pointer into an integer, so that it can be subtracted from the integer that GetBase
// returns.
uintptr_t Address(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

TEST(Buffer, OwnBlockIsAlignedAndFreedAtDestruction)
{
    // The count is compared with its value at the start, not with 0, so blocks that are alive
    // elsewhere do not disturb the test.
    const int64_t live = kSTD::GetLiveBlockCount();
    const unsigned int alignments[] = {4, 32};
    for (unsigned int alignment : alignments)
    {
        Buffer* buffer = new Buffer();
        ASSERT_NE(buffer, nullptr);
        ASSERT_TRUE(buffer->Create(544, alignment));
        EXPECT_EQ(buffer->GetBase() % alignment, 0u);
        // The base may lie past the start of the raw block, but by less than one alignment step.
        // With alignment 32 that is at most 31 bytes of padding.
        EXPECT_LT(buffer->GetBase() - Address(buffer->GetRawBlock()), alignment);
        EXPECT_EQ(buffer->GetSize(), 544u);
        EXPECT_EQ(buffer->GetUsed(), 0u);
        EXPECT_EQ(buffer->GetReserved(), 0u);
        EXPECT_EQ(buffer->GetOwner(), kSTD::BUFFER_OWNS_BLOCK);
        unsigned char* all = buffer->GetSpace(544);
        ASSERT_EQ(all, buffer->GetBaseAddress());
        std::memset(all, 0x11, 544); // the whole capacity is inside the block
        EXPECT_EQ(buffer->GetSpace(1), nullptr);
        // Reset only rewinds the used count. The block stays, so the next request gets the first
        // address again.
        buffer->Reset();
        EXPECT_EQ(buffer->GetSpace(1), all);
        delete buffer;
    }
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live);
}

TEST(Buffer, AdoptedBlockIsFreedOnlyWhenTheBufferOwnsIt)
{
    const int64_t live = kSTD::GetLiveBlockCount();
    const uint32_t capacity = 24576;
    // The 32 extra bytes cover the worst padding: aligning the base to 32 skips at most 31 bytes,
    // so the full capacity still fits.
    void* block = Alloc::Allocate(capacity + 32);
    ASSERT_NE(block, nullptr);
    {
        Buffer buffer;
        // With CALLER_OWNS_BLOCK the destructor must leave the block alone. The second half of the
        // test adopts the same block again and depends on that.
        ASSERT_TRUE(buffer.Adopt(block, capacity + 32, capacity, 32, kSTD::CALLER_OWNS_BLOCK));
        EXPECT_EQ(buffer.GetBase() % 32, 0u);
        EXPECT_EQ(buffer.GetSize(), capacity);
        EXPECT_EQ(buffer.GetRawBlock(), block);
        EXPECT_NE(buffer.GetSpace(capacity), nullptr);
    }
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live + 1) << "the caller still owns the block";
    {
        Buffer buffer;
        // Ownership passes to the buffer here, so its destructor frees the block and the test must
        // not free it again. The block came from Alloc, the same policy the buffer is built with.
        ASSERT_TRUE(buffer.Adopt(block, capacity + 32, capacity, 32, kSTD::BUFFER_OWNS_BLOCK));
    }
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live);
}

TEST(Buffer, AdoptionIsRefusedWhenTheCapacityDoesNotFit)
{
    // The 64-byte alignment makes the padding predictable: storage + 1 always needs 31 bytes to
    // reach the next multiple of 32.
    alignas(64) static unsigned char storage[128];
    Buffer buffer;
    // The 31 bytes of padding plus a capacity of 100 need 131 bytes, but the block has 100.
    EXPECT_FALSE(buffer.Adopt(storage + 1, 100, 100, 32, kSTD::CALLER_OWNS_BLOCK)) << "31 bytes of padding";
    EXPECT_FALSE(buffer.Adopt(storage, 64, 0xFFFFFFFFu, 4, kSTD::CALLER_OWNS_BLOCK));
    // A capacity of 64 would fit easily in 128 bytes, so only the alignment can be the reason for
    // the refusal.
    EXPECT_FALSE(buffer.Adopt(storage, 128, 64, 24, kSTD::CALLER_OWNS_BLOCK)) << "not a power of two";
    EXPECT_FALSE(buffer.Adopt(nullptr, 128, 64, 4, kSTD::CALLER_OWNS_BLOCK));
    EXPECT_EQ(buffer.GetRawBlock(), nullptr);
    EXPECT_EQ(buffer.GetSpace(1), nullptr);
    // This is the exact limit: 31 bytes of padding plus 69 of capacity make 100. It also shows
    // that the earlier refusals leave the buffer fit for use.
    ASSERT_TRUE(buffer.Adopt(storage + 1, 100, 69, 32, kSTD::CALLER_OWNS_BLOCK));
    EXPECT_EQ(buffer.GetBaseAddress(), storage + 32);
}

TEST(Buffer, ResizeStaysWithinTheBlockAndAboveTheUsedBytes)
{
    Buffer buffer;
    ASSERT_TRUE(buffer.Create(64));
    ASSERT_NE(buffer.GetSpace(40), nullptr);
    // Resize is called through the CLinearAllocator base, and the limits of the buffer's block
    // must hold on this path too.
    kSTD::CLinearAllocator<Alloc>& linear = buffer;
    EXPECT_FALSE(linear.Resize(65)) << "beyond the block";
    EXPECT_FALSE(linear.Resize(39)) << "below what is used";
    EXPECT_TRUE(linear.Resize(48));
    // 40 of 48 bytes are used, so 9 do not fit and 8 do. The refused request must take nothing, or
    // the next one would fail as well.
    EXPECT_EQ(buffer.GetSpace(9), nullptr);
    EXPECT_NE(buffer.GetSpace(8), nullptr);
    buffer.Release();
    EXPECT_EQ(buffer.GetBase(), 0u);
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetUsed(), 0u);
}

TEST(Buffer, FailedCreateLeavesTheBufferUnchanged)
{
    Buffer buffer;
    ASSERT_TRUE(buffer.Create(16));
    const uint64_t base = buffer.GetBase();
    // The guard lasts to the end of the test. The old base and size must survive, so the old block
    // cannot be given up before the new one has been obtained.
    FailNthAllocation fail(1);
    EXPECT_FALSE(buffer.Create(100));
    EXPECT_EQ(buffer.GetBase(), base);
    EXPECT_EQ(buffer.GetSize(), 16u);
}

TEST(Buffer, BlockSizeIsNotWrappedIn32Bits)
{
    struct Case
    {
        uint32_t capacity;
        uint32_t alignment;
        uint64_t bytes; // asked of the policy
    };
    // capacity + alignment wraps to a few bytes in 32 bits.
    const Case cases[] = {{0xFFFFFFFDu, 4, 0x100000001ull}, {0xFFFFFFF0u, 32, 0x100000010ull}};
    for (const Case& c : cases)
    {
        Buffer buffer;
        ASSERT_TRUE(buffer.Create(16));
        const uint64_t base = buffer.GetBase();
        // The failing allocation keeps the test from really asking the system for more than 4 GiB,
        // while the requested size is still recorded.
        FailNthAllocation fail(1);
        EXPECT_FALSE(buffer.Create(c.capacity, c.alignment));
        // In the first case 0xFFFFFFFD + 4 is 0x100000001, which would be 1 in 32 bits. In the
        // second, 0xFFFFFFF0 + 32 would shrink to 16. Such a tiny block would be obtained without
        // trouble and then overrun.
        EXPECT_EQ(kSTD::GetLastAllocationSize(), c.bytes);
        EXPECT_EQ(buffer.GetBase(), base);
        EXPECT_EQ(buffer.GetSize(), 16u);
    }
}

// Fills n bytes from the stream with a pattern that starts at seed.
unsigned char* Write(Stream& stream, unsigned int n, unsigned char seed, std::vector<unsigned char>& expected)
{
    unsigned char* p = stream.GetSpace(n);
    // Returning before anything is recorded keeps expected equal to the bytes the stream really
    // accepted.
    if (p == nullptr)
    {
        return nullptr;
    }
    for (unsigned int i = 0; i < n; ++i)
    {
        // The cast wraps the pattern at 256, so seed 50 reaches 0 at i = 206. Different seeds let
        // a comparison notice pieces that were swapped or misplaced.
        p[i] = static_cast<unsigned char>(seed + i);
        expected.push_back(p[i]);
    }
    return p;
}

TEST(Stream, SixteenByteRequestsFillA4096ByteChunk)
{
    Stream stream;
    EXPECT_EQ(stream.GetCurrent(), nullptr);
    unsigned char* first = stream.GetSpace(16);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(stream.GetCurrent(), nullptr);
    EXPECT_EQ(stream.GetCurrent()->GetSize(), 4096u);
    // The first request took slot 0, so the loop starts at 1. All 256 requests of 16 bytes fill
    // exactly 4096 bytes without gaps, and the next one must open a second chunk.
    for (unsigned int i = 1; i < 256; ++i)
    {
        EXPECT_EQ(stream.GetSpace(16), first + 16 * i);
    }
    EXPECT_EQ(stream.GetChunkCount(), 1u);
    ASSERT_NE(stream.GetSpace(16), nullptr);
    EXPECT_EQ(stream.GetChunkCount(), 2u);
    EXPECT_EQ(stream.GetTotal(), 257u * 16);
}

TEST(Stream, LargeRequestGetsAChunkOfItsOwnSize)
{
    Stream stream;
    ASSERT_NE(stream.GetSpace(5000), nullptr);
    EXPECT_EQ(stream.GetCurrent()->GetSize(), 5000u);
    // The chunk of 5000 bytes is completely used, so even one byte needs a new chunk, which
    // returns to the usual 4096.
    ASSERT_NE(stream.GetSpace(1), nullptr);
    EXPECT_EQ(stream.GetChunkCount(), 2u);
    EXPECT_EQ(stream.GetCurrent()->GetSize(), 4096u);
}

TEST(Stream, LinearAddressJoinsTheChunksBackToBack)
{
    const int64_t live = kSTD::GetLiveBlockCount();
    {
        Stream stream;
        std::vector<unsigned char> expected;
        ASSERT_NE(Write(stream, 10, 1, expected), nullptr);
        // The first chunk has 4086 bytes left, so this piece gets its own chunk of 5000, and the
        // 20 bytes after it need a third. The unused tail of the first chunk must not show up in
        // the joined bytes.
        ASSERT_NE(Write(stream, 5000, 50, expected), nullptr);
        ASSERT_NE(Write(stream, 20, 200, expected), nullptr);
        EXPECT_EQ(stream.GetChunkCount(), 3u);
        EXPECT_EQ(stream.GetTotal(), 5030u);
        unsigned char* joined = stream.GetLinearAddress();
        ASSERT_NE(joined, nullptr);
        EXPECT_EQ(std::memcmp(joined, expected.data(), expected.size()), 0);
        EXPECT_EQ(stream.GetTotal(), 5030u);
        EXPECT_EQ(stream.GetChunkCount(), 0u);
        EXPECT_EQ(stream.GetCurrent(), nullptr);
        // The chunks are gone after the join, so slots the array still counts must hold null and
        // not dangling pointers.
        for (unsigned int i = 0; i < stream.GetChunks().GetCount(); ++i)
        {
            EXPECT_EQ(stream.GetChunks().GetData()[i], nullptr) << "chunk " << i << " destroyed";
        }

        // Again without new requests: the same block, nothing allocated.
        const uint64_t calls = kSTD::GetAllocationCount();
        EXPECT_EQ(stream.GetLinearAddress(), joined);
        EXPECT_EQ(kSTD::GetAllocationCount(), calls);

        // New requests open chunks again; the next join puts them after the old bytes.
        ASSERT_NE(Write(stream, 4096, 7, expected), nullptr);
        ASSERT_NE(Write(stream, 3, 9, expected), nullptr);
        // The address from the first join is not used after this call, since the larger result may
        // need a different block.
        unsigned char* again = stream.GetLinearAddress();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(stream.GetLinear()->GetUsed(), expected.size());
        EXPECT_EQ(std::memcmp(again, expected.data(), expected.size()), 0);
        EXPECT_EQ(stream.GetTotal(), expected.size());
    }
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live);
}

TEST(Stream, NothingWrittenGivesNoLinearAddress)
{
    Stream stream;
    EXPECT_EQ(stream.GetLinearAddress(), nullptr);
    // A request for 0 bytes still opens a chunk and returns an address, and the second one shares
    // that chunk. The total stays 0, so there is nothing to join.
    ASSERT_NE(stream.GetSpace(0), nullptr);
    ASSERT_NE(stream.GetSpace(0), nullptr);
    EXPECT_EQ(stream.GetLinearAddress(), nullptr);
    EXPECT_EQ(stream.GetChunkCount(), 1u) << "the chunks stay";
}

TEST(Stream, TotalCannotPass32Bits)
{
    Stream stream;
    ASSERT_NE(stream.GetSpace(1), nullptr);
    const uint64_t calls = kSTD::GetAllocationCount();
    // One byte is already counted, so the new total would be 0x100000000, which is 0 in 32 bits.
    EXPECT_EQ(stream.GetSpace(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(kSTD::GetAllocationCount(), calls) << "refused before any allocation";
    EXPECT_EQ(stream.GetTotal(), 1u);
    EXPECT_NE(stream.GetSpace(1), nullptr) << "the stream stays usable";
}

TEST(Stream, ChunkBlockSizeIsNotWrappedIn32Bits)
{
    Stream stream;
    {
        // The stream is empty here, so a total of 0xFFFFFFFD still fits in 32 bits and the request
        // gets as far as the allocator.
        FailNthAllocation fail(2); // the chunk object, then its block
        EXPECT_EQ(stream.GetSpace(0xFFFFFFFDu), nullptr); // capacity + 4 is 1 in 32 bits
        EXPECT_TRUE(fail.Fired());
        EXPECT_EQ(kSTD::GetLastAllocationSize(), 0x100000001ull);
    }
    EXPECT_EQ(stream.GetTotal(), 0u);
    // The chunk object was obtained before its block failed. It must not remain as the current
    // chunk, because it has no memory to hand out.
    EXPECT_EQ(stream.GetCurrent(), nullptr);
    EXPECT_NE(stream.GetSpace(8), nullptr);
}

TEST(Stream, ResetEmptiesEveryChunkWithoutFreeing)
{
    Stream stream;
    std::vector<unsigned char> expected;
    // These steps give Reset both kinds of storage to empty: a joined block with 100 bytes, and
    // two chunks, since 4000 + 200 exceeds 4096.
    ASSERT_NE(Write(stream, 100, 1, expected), nullptr);
    ASSERT_NE(stream.GetLinearAddress(), nullptr);
    ASSERT_NE(Write(stream, 4000, 2, expected), nullptr);
    ASSERT_NE(Write(stream, 200, 3, expected), nullptr);
    const int64_t live = kSTD::GetLiveBlockCount();
    stream.Reset();
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live);
    EXPECT_EQ(stream.GetTotal(), 0u);
    EXPECT_EQ(stream.GetLinear()->GetUsed(), 0u);
    for (unsigned int i = 0; i < stream.GetChunkCount(); ++i)
    {
        EXPECT_EQ(stream.GetChunks().GetData()[i]->GetUsed(), 0u);
    }
    // The current chunk serves again without allocating.
    const uint64_t calls = kSTD::GetAllocationCount();
    // A fresh vector is needed because Reset discarded the earlier bytes. The next join must
    // contain these 64 bytes alone, placed at the start of the joined block.
    std::vector<unsigned char> after;
    ASSERT_NE(Write(stream, 64, 9, after), nullptr);
    EXPECT_EQ(kSTD::GetAllocationCount(), calls);
    EXPECT_EQ(stream.GetTotal(), 64u);
    unsigned char* joined = stream.GetLinearAddress();
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(stream.GetLinear()->GetUsed(), 64u);
    EXPECT_EQ(std::memcmp(joined, after.data(), after.size()), 0);
}

TEST(Stream, FailedGetSpaceLeavesTheStreamUsable)
{
    // Each run builds a new stream and fails its nth allocation. The callback returns whether that
    // allocation was reached, and the count of such runs is checked at the end.
    const int failures = kstd_test::ForEachAllocationFailure(
        [](uint64_t n)
        {
            Stream stream;
            std::vector<unsigned char> expected;
            // The ASSERT macros return without a value, which a lambda returning bool does not
            // allow. The failure is therefore recorded by hand and the run ended.
            if (Write(stream, 4000, 1, expected) == nullptr)
            {
                ADD_FAILURE();
                return false;
            }
            std::vector<unsigned char> lost;
            unsigned char* p;
            bool fired;
            {
                FailNthAllocation fail(n);
                // Only 96 bytes are left in the first chunk, so 200 bytes force a new one. The
                // pattern goes to a separate vector and joins expected only if the write
                // succeeded.
                p = Write(stream, 200, 2, lost);
                fired = fail.Fired();
            }
            if (fired)
            {
                EXPECT_EQ(p, nullptr) << "allocation " << n << " failing";
                EXPECT_EQ(stream.GetTotal(), 4000u);
                // After the failure no chunk is current, although the first still holds its 4000
                // bytes. The next write opens a new chunk, and the join must still find the old
                // bytes.
                EXPECT_EQ(stream.GetCurrent(), nullptr);
            }
            else
            {
                expected.insert(expected.end(), lost.begin(), lost.end());
            }
            EXPECT_NE(Write(stream, 300, 3, expected), nullptr);
            unsigned char* joined = stream.GetLinearAddress();
            EXPECT_NE(joined, nullptr);
            if (joined != nullptr)
            {
                EXPECT_EQ(stream.GetTotal(), expected.size());
                EXPECT_EQ(std::memcmp(joined, expected.data(), expected.size()), 0);
            }
            return fired;
        });
    EXPECT_EQ(failures, 2) << "the chunk object and its block (the chunk array already has room)";
}

TEST(Stream, FailedChunkArrayGrowthGivesNull)
{
    Stream stream;
    // This is the stream's first request, so the chunk array has no storage yet and needs a third
    // allocation. By then the chunk is complete and has to be given up again.
    FailNthAllocation fail(3); // chunk object, its block, then the array's first block
    EXPECT_EQ(stream.GetSpace(8), nullptr);
    EXPECT_TRUE(fail.Fired());
    EXPECT_EQ(stream.GetChunkCount(), 0u);
    EXPECT_EQ(stream.GetTotal(), 0u);
    EXPECT_NE(stream.GetSpace(8), nullptr);
}

TEST(Stream, FailedJoinLeavesTheStreamAsItWas)
{
    const int failures = kstd_test::ForEachAllocationFailure(
        [](uint64_t n)
        {
            Stream stream;
            std::vector<unsigned char> expected;
            // The sizes 10 and 5000 give two chunks, so a failed join could lose or half move
            // either of them.
            Write(stream, 10, 1, expected);
            Write(stream, 5000, 2, expected);
            unsigned char* joined;
            bool fired;
            {
                FailNthAllocation fail(n);
                joined = stream.GetLinearAddress();
                fired = fail.Fired();
            }
            if (fired)
            {
                EXPECT_EQ(joined, nullptr);
                EXPECT_EQ(stream.GetChunkCount(), 2u);
                EXPECT_EQ(stream.GetLinear(), nullptr);
                // The guard is gone, so the retry must succeed from the untouched chunks and give
                // the same bytes as a join that never failed.
                joined = stream.GetLinearAddress();
            }
            EXPECT_NE(joined, nullptr);
            if (joined != nullptr)
            {
                EXPECT_EQ(std::memcmp(joined, expected.data(), expected.size()), 0);
            }
            return fired;
        });
    EXPECT_EQ(failures, 2);
}

} // namespace

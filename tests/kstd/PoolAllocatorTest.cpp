// Tests of kSTD::CMultiPoolAllocator (size classes, chunks of 127 usable slots, free-list order, heap
// path, failure paths, pool-allocated objects) and kSTD::CLinearAllocator (alignment, refusal,
// 64-bit padding arithmetic, Resize).
#include "AllocTestSupport.h"

#include "kstd/LinearAllocator.h"
#include "kstd/Object.h"
#include "kstd/PoolAllocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using kstd_test::Alloc;
using kstd_test::FailNthAllocation;
using Pool = kSTD::CMultiPoolAllocator<Alloc>;
using Linear = kSTD::CLinearAllocator<Alloc>;

// The index is the request plus the 4-byte block header, so the borders lie at the slot sizes: 16
// still belongs to pool 0 and 17 goes to pool 1.
static_assert(Pool::m_sFastAssign[0] == 0 && Pool::m_sFastAssign[16] == 0 && Pool::m_sFastAssign[17] == 1);
static_assert(Pool::m_sFastAssign[32] == 1 && Pool::m_sFastAssign[33] == 2 && Pool::m_sFastAssign[512] == 5);
static_assert(Pool::m_sFastAssign[513] == 6 && Pool::m_sFastAssign[1024] == 6);
// Object base, then base (u64) and size, used, reserved (u32), on LP64 and ILP32.
static_assert(sizeof(Linear) == sizeof(void*) + 8 + 8 + 12 + (sizeof(void*) == 8 ? 4 : 0));

bool IsAligned16(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

TEST(MultiPoolAllocator, PoolsHaveTheSlotAndChunkSizes)
{
    Pool pool;
    const uint64_t slots[] = {16, 32, 64, 128, 256, 512, 1024};
    // Each chunk is 128 slots and 16 bytes more, for example 128 * 16 + 16 = 2064 and 128 * 1024 +
    // 16 = 131088.
    const uint64_t chunks[] = {2064, 4112, 8208, 16400, 32784, 65552, 131088};
    for (unsigned int p = 0; p < Pool::kPoolCount; ++p)
    {
        EXPECT_EQ(pool.GetPool(p).GetSlotSize(), slots[p]);
        EXPECT_EQ(pool.GetPool(p).GetChunkSize(), chunks[p]);
        // Construction takes no chunk; the first request to a pool does.
        EXPECT_EQ(pool.GetPool(p).GetChunkCount(), 0u);
    }
    Pool::CPoolAllocator single;
    EXPECT_EQ(single.GetSlotSize(), 16u);
    EXPECT_EQ(single.GetChunkSize(), 2064u);
}

struct SizeClassCase
{
    size_t request;
    int pool; // -1: the heap
    // What the block header records: the request plus 4 for a pool slot, 0xFFFF for a heap block.
    uint16_t sizeField;
};

// The case in test listings, field by field (not its bytes).
void PrintTo(const SizeClassCase& c, std::ostream* os)
{
    *os << "request " << c.request << ", pool " << c.pool << ", size field " << c.sizeField;
}

class MultiPoolSizeClass : public ::testing::TestWithParam<SizeClassCase>
{
};

TEST_P(MultiPoolSizeClass, RequestGoesToTheSmallestPoolThatHoldsIt)
{
    const SizeClassCase& c = GetParam();
    // Read before the pool exists and compared after it is gone, so a block lost by Free or by the
    // destructor shows as a difference.
    const int64_t live = kSTD::GetLiveBlockCount();
    {
        Pool pool;
        void* p = pool.Allocate(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(IsAligned16(p));
        EXPECT_EQ(Pool::GetBlockSizeField(p), c.sizeField);
        for (unsigned int i = 0; i < Pool::kPoolCount; ++i)
        {
            // Exactly one pool may have taken a chunk. For the heap cases c.pool is -1, which
            // equals no index, so every pool must still be without one.
            EXPECT_EQ(pool.GetPool(i).GetChunkCount(), static_cast<int>(i) == c.pool ? 1u : 0u)
                << "pool " << i;
        }
        if (c.pool >= 0)
        {
            EXPECT_EQ(Pool::GetBlockMarker(p), Pool::kBlockMarker);
        }
        std::memset(p, 0x5A, c.request); // the whole request is writable
        pool.Free(p);
    }
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live);
}

// The requests come in pairs around a border: 12 + 4 fills a 16-byte slot and 13 + 4 needs the
// next pool; 1020 + 4 fills the largest slot and 1021 + 4 goes to the heap.
INSTANTIATE_TEST_SUITE_P(Table, MultiPoolSizeClass,
                         ::testing::Values(SizeClassCase{0, 0, 4}, SizeClassCase{12, 0, 16},
                                           SizeClassCase{13, 1, 17}, SizeClassCase{28, 1, 32},
                                           SizeClassCase{29, 2, 33}, SizeClassCase{508, 5, 512},
                                           SizeClassCase{509, 6, 513}, SizeClassCase{1020, 6, 1024},
                                           SizeClassCase{1021, -1, 0xFFFF},
                                           SizeClassCase{100000, -1, 0xFFFF}));

TEST(MultiPoolAllocator, ChunkHandsOut127SlotsThenANewChunkIsTaken)
{
    const int64_t live = kSTD::GetLiveBlockCount();
    Pool pool;
    std::vector<unsigned char*> slots;
    // A request of 12 plus its header is exactly one 16-byte slot, so 127 of them use up the first
    // chunk.
    for (int i = 0; i < 127; ++i)
    {
        slots.push_back(static_cast<unsigned char*>(pool.Allocate(12)));
        ASSERT_NE(slots.back(), nullptr);
    }
    EXPECT_EQ(pool.GetPool(0).GetChunkCount(), 1u);
    for (int i = 1; i < 127; ++i)
    {
        EXPECT_EQ(slots[i] - slots[i - 1], 16) << "slots of one chunk are consecutive";
    }
    slots.push_back(static_cast<unsigned char*>(pool.Allocate(12)));
    ASSERT_NE(slots.back(), nullptr);
    EXPECT_EQ(pool.GetPool(0).GetChunkCount(), 2u);
    // A chunk is one heap block, however many slots have been handed out from it.
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live + 2);
}

TEST(MultiPoolAllocator, FreedSlotsComeBackMostRecentFirst)
{
    Pool pool;
    // 40 + 4 = 44 bytes, which pool 2 with its 64-byte slots serves.
    void* a = pool.Allocate(40);
    void* b = pool.Allocate(40);
    void* c = pool.Allocate(40);
    ASSERT_TRUE(a && b && c);
    pool.Free(a);
    EXPECT_TRUE(pool.GetPool(2).HasFreeSlot());
    EXPECT_EQ(pool.Allocate(40), a);
    // HasFreeSlot speaks of returned slots only: it is false here although most of the chunk has
    // never been handed out.
    EXPECT_FALSE(pool.GetPool(2).HasFreeSlot());
    pool.Free(a);
    pool.Free(c);
    // Last in, first out: c was freed after a. The request of 33 makes 37 bytes and so still
    // belongs to pool 2.
    EXPECT_EQ(pool.Allocate(33), c);
    EXPECT_EQ(Pool::GetBlockSizeField(c), 37u) << "the header is rewritten for the new request";
    EXPECT_EQ(pool.Allocate(40), a);
    // The free list is empty again, so this slot is a fresh one from the same chunk.
    void* d = pool.Allocate(40);
    EXPECT_NE(d, a);
    EXPECT_NE(d, b);
    EXPECT_NE(d, c);
    EXPECT_EQ(pool.GetPool(2).GetChunkCount(), 1u);
}

// Once a pool's last slot is back, its chunks are handed out again from the newest chunk's first slot
// in address order, then the older chunk's; no chunk is allocated until all of them are in use.
TEST(MultiPoolAllocator, EmptiedPoolIsCarvedAgainInOrder)
{
    Pool pool;
    std::vector<void*> first;
    // 200 slots are one full chunk of 127 and 73 slots of a second, so first[127] is the first
    // slot of the newer chunk.
    for (int i = 0; i < 200; ++i)
    {
        first.push_back(pool.Allocate(12));
        ASSERT_NE(first.back(), nullptr);
    }
    ASSERT_EQ(pool.GetPool(0).GetChunkCount(), 2u);
    // Given back out of order: odd ones, then even ones from the top.
    for (int i = 1; i < 200; i += 2)
    {
        pool.Free(first[i]);
    }
    // The last slot returned is first[0]. A free list that was still followed would hand that one
    // out next, not first[127] as checked below.
    for (int i = 198; i >= 0; i -= 2)
    {
        pool.Free(first[i]);
    }
    EXPECT_FALSE(pool.GetPool(0).HasFreeSlot()) << "an empty pool has no free list to follow";
    // The allocation count, unlike the live count, would also reveal a chunk that was released and
    // taken anew.
    const uint64_t allocations = kSTD::GetAllocationCount();
    std::vector<void*> again;
    for (int i = 0; i < 254; ++i)
    {
        again.push_back(pool.Allocate(12));
        ASSERT_NE(again.back(), nullptr);
    }
    EXPECT_EQ(kSTD::GetAllocationCount(), allocations) << "the two chunks' 254 slots serve";
    EXPECT_EQ(pool.GetPool(0).GetChunkCount(), 2u);
    EXPECT_EQ(again[0], first[127]) << "the newest chunk first";
    EXPECT_EQ(again[127], first[0]) << "then the older one";
    for (int i = 1; i < 254; ++i)
    {
        // Index 127 is the step from the newer chunk to the older one, where the distance between
        // the two addresses is not fixed.
        if (i != 127)
        {
            EXPECT_EQ(static_cast<unsigned char*>(again[i]) - static_cast<unsigned char*>(again[i - 1]), 16)
                << i;
        }
    }
    // A slot freed while others are in use comes back first, as before.
    pool.Free(again[5]);
    EXPECT_EQ(pool.Allocate(12), again[5]);
    // With again[5] back in use all 254 slots are taken, so this request brings the third chunk.
    EXPECT_NE(pool.Allocate(12), nullptr);
    EXPECT_EQ(pool.GetPool(0).GetChunkCount(), 3u);
    EXPECT_EQ(kSTD::GetAllocationCount(), allocations + 1);
}

TEST(MultiPoolAllocator, FreeOfNullDoesNothing)
{
    Pool pool;
    void* a = pool.Allocate(8);
    pool.Free(nullptr);
    // Had null been put on the free list, the pool would now report a free slot.
    EXPECT_FALSE(pool.GetPool(0).HasFreeSlot());
    pool.Free(a);
    EXPECT_EQ(pool.Allocate(8), a);
}

TEST(MultiPoolAllocator, HeapBlocksGoBackOnFreeButNotAtDestruction)
{
    const int64_t live = kSTD::GetLiveBlockCount();
    void* kept;
    {
        Pool pool;
        // Both requests exceed the largest slot, so each is a heap block of its own and adds one
        // to the live count.
        void* freed = pool.Allocate(2000);
        kept = pool.Allocate(3000);
        ASSERT_TRUE(freed && kept);
        EXPECT_EQ(kSTD::GetLiveBlockCount(), live + 2);
        pool.Free(freed);
        EXPECT_EQ(kSTD::GetLiveBlockCount(), live + 1);
    }
    // The pool is gone, but the block it did not get back is still live: the owner of a heap block
    // must free it.
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live + 1);
    Pool other;
    other.Free(kept); // a heap block goes back through any allocator
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live);
}

TEST(MultiPoolAllocator, DestructionReleasesEveryChunk)
{
    const int64_t live = kSTD::GetLiveBlockCount();
    {
        Pool pool;
        // One size for each pool: with the header these are 5, 24, 64, 124, 254, 504 and 1004
        // bytes.
        for (size_t size : {1u, 20u, 60u, 120u, 250u, 500u, 1000u})
        {
            for (int i = 0; i < 130; ++i)
            {
                ASSERT_NE(pool.Allocate(size), nullptr);
            }
        }
        // 130 requests need two chunks of 127 slots, and seven pools make 14. No slot is freed, so
        // the destructor alone has to bring the count back.
        EXPECT_EQ(kSTD::GetLiveBlockCount(), live + 14);
    }
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live);
}

TEST(MultiPoolAllocator, FailedChunkOrHeapBlockGivesNullAndTheNextCallTriesAgain)
{
    Pool pool;
    {
        // The scope limits the failure to one call, so the same request can be repeated
        // afterwards.
        FailNthAllocation fail(1);
        EXPECT_EQ(pool.Allocate(100), nullptr);
        EXPECT_TRUE(fail.Fired());
    }
    // 100 + 4 bytes belong to pool 3. The failed chunk must not be counted, or the pool would hand
    // out slots from memory it does not have.
    EXPECT_EQ(pool.GetPool(3).GetChunkCount(), 0u);
    void* a = pool.Allocate(100);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(pool.GetPool(3).GetChunkCount(), 1u);
    {
        FailNthAllocation fail(1);
        EXPECT_EQ(pool.Allocate(5000), nullptr);
    }
    // A request too large for any block is refused without reaching the heap.
    const uint64_t calls = kSTD::GetAllocationCount();
    EXPECT_EQ(pool.Allocate(SIZE_MAX - 8), nullptr);
    EXPECT_EQ(kSTD::GetAllocationCount(), calls);
}

TEST(MultiPoolAllocator, SinglePoolRefusesRequestsLargerThanItsSlots)
{
    Pool::CPoolAllocator single(32);
    // Used directly, a pool takes the size with the header included: 32 fits a 32-byte slot and is
    // recorded as 32, not 36.
    EXPECT_EQ(single.Allocate(33), nullptr);
    EXPECT_EQ(single.GetChunkCount(), 0u);
    void* p = single.Allocate(32);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Pool::GetBlockSizeField(p), 32u);
}

// A scheduler-style object living in the pool.
class CPoolObject : public kSTD::CObjectLocalAlloc<Pool, Alloc>
{
public:
    explicit CPoolObject(Pool* pool)
        : kSTD::CObjectLocalAlloc<Pool, Alloc>(pool), m_Value(0x1122334455667788ull)
    {
    }
    uint64_t m_Value;
    double m_Other = 1.5;
};

TEST(MultiPoolAllocator, PoolObjectsReleaseTheirSlotToThePool)
{
    Pool pool;
    // The pool is given twice: to operator new for the storage, and to the constructor for the
    // base class.
    CPoolObject* a = new (&pool) CPoolObject(&pool);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(IsAligned16(a));
    a->AddRef();
    EXPECT_EQ(a->m_Value, 0x1122334455667788ull);
    // Kept apart because a must not be used once its last reference is released.
    void* storage = a;
    EXPECT_EQ(a->ReleaseToPool(), 0u);
    CPoolObject* b = new (&pool) CPoolObject(&pool);
    // The release emptied the pool, so its only chunk is carved again from the first slot, which
    // is where a was.
    EXPECT_EQ(static_cast<void*>(b), storage);
    b->AddRef();
    b->ReleaseToPool();
}

TEST(LinearAllocator, AlignsWithinTheRangeAndRefusesWhatDoesNotFit)
{
    // The allocator only computes addresses in this range; nothing here reads or writes them.
    Linear linear(0x80000000ull, 256);
    EXPECT_EQ(linear.GetUsed(), 0u);
    EXPECT_EQ(linear.GetReserved(), 0u);
    EXPECT_EQ(linear.Allocate(16, 64), 0x80000000ull);
    EXPECT_EQ(linear.GetUsed(), 16u);
    // Offset 16 is padded by 48 to reach 0x80000040, so the use becomes 16 + 48 + 16 = 80.
    EXPECT_EQ(linear.Allocate(16, 64), 0x80000040ull);
    EXPECT_EQ(linear.GetUsed(), 80u);
    EXPECT_EQ(linear.GetFreeSpace(), 176u);
    // Zero is the refusal: 200 bytes against 176 free.
    EXPECT_EQ(linear.Allocate(200, 0), 0u);
    EXPECT_EQ(linear.GetUsed(), 80u);
    // Fits without padding but not with it: refused, nothing changed.
    EXPECT_EQ(linear.Allocate(170, 64), 0u);
    EXPECT_EQ(linear.GetUsed(), 80u);
    EXPECT_EQ(linear.Allocate(170, 0), 0x80000050ull);
    EXPECT_EQ(linear.GetUsed(), 250u);
}

TEST(LinearAllocator, AlignmentNeedNotBeAPowerOfTwo)
{
    Linear linear(1000, 100);
    EXPECT_EQ(linear.Allocate(1, 0), 1000u);
    // The address is aligned, not the offset: 1008 is 42 * 24, while aligning offset 1 would give
    // 1024. Use grows by 7 bytes of padding and 1 of data.
    EXPECT_EQ(linear.Allocate(1, 24), 1008u); // 1001 raised to a multiple of 24
    EXPECT_EQ(linear.GetUsed(), 9u);
}

TEST(LinearAllocator, PaddingPlusSizeIsNotWrappedIn32Bits)
{
    Linear linear(0x80000010ull, 0xFFFFFFFFu);
    // pad 48 + size 0xFFFFFFF0 wraps to 0x20 in 32 bits.
    EXPECT_EQ(linear.Allocate(0xFFFFFFF0u, 64), 0u);
    EXPECT_EQ(linear.GetUsed(), 0u);
    // The base is already a multiple of 16, so no padding is added and the same size fits with 15
    // bytes to spare.
    EXPECT_EQ(linear.Allocate(0xFFFFFFF0u, 16), 0x80000010ull);
    EXPECT_EQ(linear.GetUsed(), 0xFFFFFFF0u);
}

TEST(LinearAllocator, ResizeBelowWhatIsInUseIsRefused)
{
    Linear linear(0x80000000ull, 256);
    ASSERT_NE(linear.Allocate(100, 0), 0u);
    kSTD::CLinearAllocator<Alloc>& base = linear;
    EXPECT_FALSE(base.Resize(99));
    EXPECT_EQ(linear.GetSize(), 256u);
    // Shrinking to exactly what is in use is allowed and leaves no room for even one byte.
    EXPECT_TRUE(base.Resize(100));
    EXPECT_EQ(linear.GetSize(), 100u);
    EXPECT_EQ(linear.Allocate(1, 0), 0u);
    EXPECT_TRUE(base.Resize(1000));
    // Allocation goes on at offset 100, that is 0x64: Resize moves the end of the range and keeps
    // what is in use.
    EXPECT_EQ(linear.Allocate(1, 0), 0x80000064ull);
    linear.Reset();
    EXPECT_EQ(linear.GetUsed(), 0u);
    EXPECT_EQ(linear.Allocate(8, 0), 0x80000000ull);
}

} // namespace

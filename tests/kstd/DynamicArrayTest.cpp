// Tests of kSTD::CDynamicArray: growth rule, zero-fill, count changes within the block, Resize,
// SetElement, and the failure and out-of-range paths.
#include "AllocTestSupport.h"

#include "kstd/DynamicArray.h"

#include <gtest/gtest.h>

namespace
{

using kstd_test::Alloc;
using kstd_test::FailNthAllocation;
using IntArray = kSTD::CDynamicArray<unsigned int, Alloc>;

// A packed 7-byte record, as some arrays hold.
#pragma pack(push, 1)
struct SPacked7
{
    // Packed, the fields take 1 + 4 + 2 = 7 bytes; natural alignment would pad them to 12. The odd
    // size shows that the array handles elements whose size is no power of two.
    unsigned char a;
    unsigned int b;
    unsigned short c;
};
#pragma pack(pop)
static_assert(sizeof(SPacked7) == 7);

// Object base (table pointer, 64-bit count), then block pointer, count and capacity, on LP64 and ILP32.
static_assert(sizeof(kSTD::CObject<Alloc>) == sizeof(void*) + 8);
// On LP64 this is 8 + 8 for the base, 8 for the block pointer and 4 + 4 for count and capacity, 32
// in all; on ILP32 it is 4 + 8 + 4 + 4 + 4 = 24.
static_assert(sizeof(IntArray) == 2 * sizeof(void*) + 16);

// One row of the growth table: the capacity the array starts with, the count then requested, and
// the capacity expected afterwards.
struct GrowthCase
{
    unsigned int capacity;
    unsigned int request;
    unsigned int expected;
};

// The case in test listings, field by field (not its bytes).
void PrintTo(const GrowthCase& c, std::ostream* os)
{
    *os << "capacity " << c.capacity << ", request " << c.request << ", expected " << c.expected;
}

class DynamicArrayGrowth : public ::testing::TestWithParam<GrowthCase>
{
};

TEST_P(DynamicArrayGrowth, CapacityFollowsTheGrowthRule)
{
    const GrowthCase& c = GetParam();
    IntArray array(0);
    // A starting capacity of 0 means no block at all, so nothing is created. The other rows start
    // from multiples of 32, which CreateArray allocates without rounding.
    if (c.capacity != 0)
    {
        ASSERT_TRUE(array.CreateArray(c.capacity));
        ASSERT_EQ(array.GetCapacity(), c.capacity);
    }
    EXPECT_TRUE(array.CreateArray(c.request));
    EXPECT_EQ(array.GetCapacity(), c.expected);
    EXPECT_EQ(array.GetCount(), c.request);
    // GrownCapacity is asked only about real growth. A row such as 64, 64, 64 fits the block it
    // has, and the array keeps it.
    if (c.request > c.capacity)
    {
        EXPECT_EQ(IntArray::GrownCapacity(c.capacity, c.request), c.expected);
    }
}

// The rows fit the larger of twice the old capacity and the request rounded up to a multiple of
// 32. From 64, a request for 65 rounds to 96 but doubling gives 128; from 32, a request for 100
// rounds to 128, which beats the doubled 64.
INSTANTIATE_TEST_SUITE_P(Table, DynamicArrayGrowth,
                         ::testing::Values(GrowthCase{0, 1, 32}, GrowthCase{0, 33, 64},
                                           GrowthCase{32, 40, 64}, GrowthCase{32, 100, 128},
                                           GrowthCase{64, 65, 128}, GrowthCase{0, 32, 32},
                                           GrowthCase{64, 64, 64}));

TEST(DynamicArray, ConstructionSizesTheArray)
{
    IntArray empty(0);
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(empty.GetCount(), 0u);
    EXPECT_EQ(empty.GetCapacity(), 0u);
    EXPECT_EQ(empty.GetRefCount(), 0u);

    IntArray five(5);
    EXPECT_EQ(five.GetCount(), 5u);
    EXPECT_EQ(five.GetCapacity(), 32u);
    // The loop runs over the whole capacity, not the count of 5, and reads through GetData:
    // GetElement answers zero beyond the count whatever the block holds.
    for (unsigned int i = 0; i < 32; ++i)
    {
        EXPECT_EQ(five.GetData()[i], 0u) << "new block is zero-filled at " << i;
    }
}

TEST(DynamicArray, CreateArrayZeroKeepsTheCount)
{
    IntArray array(5);
    // A request for 0 succeeds and changes nothing. It does not empty the array; Delete does that.
    EXPECT_TRUE(array.CreateArray(0));
    EXPECT_EQ(array.GetCount(), 5u);
}

TEST(DynamicArray, LoweringTheCountKeepsBlockAndValues)
{
    IntArray array(0);
    array.CreateArray(10);
    for (unsigned int i = 5; i < 10; ++i)
    {
        array.SetElement(i, 100 + i);
    }
    const unsigned int* block = array.GetData();
    array.CreateArray(5);
    EXPECT_EQ(array.GetCount(), 5u);
    EXPECT_EQ(array.GetElement(7), 0u) << "beyond the count reads as zero";
    // Raising the count within the capacity neither moves nor clears the block, so the values 105
    // to 109 reappear. Elements gained this way are not zero unless they were never written.
    array.CreateArray(10);
    EXPECT_EQ(array.GetData(), block);
    for (unsigned int i = 5; i < 10; ++i)
    {
        EXPECT_EQ(array.GetElement(i), 100 + i);
    }
}

TEST(DynamicArray, SetElementGrowsAndZeroFills)
{
    IntArray array(10);
    for (unsigned int i = 0; i < 10; ++i)
    {
        array.SetElement(i, i + 1);
    }
    ASSERT_EQ(array.GetCapacity(), 32u);
    // Index 40 needs 41 elements, which brings the capacity from 32 to 64. The skipped elements 10
    // to 39 must read as zero, since the write makes them part of the count.
    EXPECT_TRUE(array.SetElement(40, 7));
    EXPECT_EQ(array.GetCapacity(), 64u);
    EXPECT_EQ(array.GetCount(), 41u);
    for (unsigned int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(array.GetElement(i), i + 1);
    }
    for (unsigned int i = 10; i < 40; ++i)
    {
        EXPECT_EQ(array.GetElement(i), 0u);
    }
    EXPECT_EQ(array.GetElement(40), 7u);
}

TEST(DynamicArray, GetElementOutsideReadsZero)
{
    IntArray empty(0);
    EXPECT_EQ(empty.GetElement(0), 0u);
    // With a count of 2, index 2 is the first one outside. For a record type the answer is a
    // record with all its fields zero.
    kSTD::CDynamicArray<SPacked7, Alloc> records(2);
    records.SetElement(1, SPacked7{1, 2, 3});
    const SPacked7 outside = records.GetElement(2);
    // Packed fields are read into locals: gtest binds references to its arguments.
    const unsigned int a = outside.a, b = outside.b, c = outside.c;
    EXPECT_EQ(a + b + c, 0u);
    const unsigned int stored = records.GetElement(1).b;
    EXPECT_EQ(stored, 2u);
}

TEST(DynamicArray, ResizeShrinksToExactlyN)
{
    IntArray array(0);
    // These two calls leave a count of 10 in a block of 64, so that Resize is seen to cut the
    // capacity itself. It goes to exactly 3, not up to a multiple of 32 as growth would.
    array.CreateArray(64);
    array.CreateArray(10);
    for (unsigned int i = 0; i < 10; ++i)
    {
        array.SetElement(i, i + 1);
    }
    EXPECT_TRUE(array.Resize(3));
    EXPECT_EQ(array.GetCapacity(), 3u);
    EXPECT_EQ(array.GetCount(), 3u);
    EXPECT_EQ(array.GetElement(0), 1u);
    EXPECT_EQ(array.GetElement(2), 3u);
}

TEST(DynamicArray, ResizeCopiesTheOldCapacityNotTheCount)
{
    IntArray array(64);
    for (unsigned int i = 0; i < 64; ++i)
    {
        array.SetElement(i, i + 1);
    }
    // Only the count drops; the block still holds 64 values. Resize copies by capacity, so
    // elements 10 to 63 come back into view when the count becomes 100, and only 64 to 99 are new
    // and zero.
    array.CreateArray(10);
    ASSERT_EQ(array.GetCapacity(), 64u);
    EXPECT_TRUE(array.Resize(100));
    EXPECT_EQ(array.GetCapacity(), 100u);
    EXPECT_EQ(array.GetCount(), 100u);
    for (unsigned int i = 0; i < 64; ++i)
    {
        EXPECT_EQ(array.GetElement(i), i + 1) << "element " << i << " carried over";
    }
    for (unsigned int i = 64; i < 100; ++i)
    {
        EXPECT_EQ(array.GetElement(i), 0u);
    }
}

TEST(DynamicArray, ResizeToZeroIsRefused)
{
    IntArray array(4);
    array.SetElement(1, 9);
    // A refused Resize returns false and leaves count and values as they were.
    EXPECT_FALSE(array.Resize(0));
    EXPECT_EQ(array.GetCount(), 4u);
    EXPECT_EQ(array.GetElement(1), 9u);
}

TEST(DynamicArray, DeleteEmptiesAndArrayStaysUsable)
{
    IntArray array(40);
    array.Delete();
    EXPECT_EQ(array.GetData(), nullptr);
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.GetCapacity(), 0u);
    // Delete leaves the array in the state of a new empty one, so the next write allocates a first
    // block of 32 again.
    EXPECT_TRUE(array.SetElement(0, 5));
    EXPECT_EQ(array.GetCapacity(), 32u);
}

// A filled array whose contents the failure checks compare against.
void Fill(IntArray& array, unsigned int n)
{
    // Values start at 1000, so none can be mistaken for the zero of a cleared block or of a read
    // beyond the count. Filling goes through SetElement, which grows the array as needed: 10
    // elements end up in a capacity of 32.
    for (unsigned int i = 0; i < n; ++i)
    {
        array.SetElement(i, 1000 + i);
    }
}

// Checks an array made by Fill. Capacity is a separate argument because it is rounded up: 10
// elements go with 32.
void ExpectFilled(const IntArray& array, unsigned int n, unsigned int capacity)
{
    EXPECT_EQ(array.GetCount(), n);
    EXPECT_EQ(array.GetCapacity(), capacity);
    for (unsigned int i = 0; i < n; ++i)
    {
        EXPECT_EQ(array.GetElement(i), 1000 + i);
    }
}

TEST(DynamicArray, FailedGrowthLeavesTheArrayUnchanged)
{
    kstd_test::ForEachAllocationFailure(
        [](uint64_t n)
        {
            IntArray array(0);
            Fill(array, 32);
            // Comparing the address later shows that a failed growth keeps the old block in place;
            // it may be given up only once the new one is there.
            const unsigned int* block = array.GetData();
            bool grew, setOk, fired;
            {
                FailNthAllocation fail(n);
                // 33 is one more than the block holds, the smallest request that has to allocate.
                grew = array.CreateArray(33);
                fired = fail.Fired();
            }
            if (!fired)
            {
                EXPECT_TRUE(grew);
                return false;
            }
            EXPECT_FALSE(grew);
            EXPECT_EQ(array.GetData(), block);
            ExpectFilled(array, 32, 32);
            {
                // A new guard counts from its own start, so the same n now hits the allocation
                // inside SetElement. Neither the count nor the element may change when growth
                // fails.
                FailNthAllocation fail(n);
                setOk = array.SetElement(40, 1);
            }
            EXPECT_FALSE(setOk);
            ExpectFilled(array, 32, 32);
            EXPECT_TRUE(array.SetElement(40, 1)) << "still usable";
            EXPECT_EQ(array.GetCapacity(), 64u);
            return true;
        });
}

TEST(DynamicArray, FailedResizeLeavesTheArrayUnchanged)
{
    IntArray array(0);
    Fill(array, 10);
    {
        // Even shrinking takes a new block, so a Resize to fewer elements can fail. The array then
        // keeps its 10 elements and its capacity of 32.
        FailNthAllocation fail(1);
        EXPECT_FALSE(array.Resize(3));
        EXPECT_TRUE(fail.Fired());
    }
    ExpectFilled(array, 10, 32);
}

TEST(DynamicArray, ConstructionWithoutMemoryGivesAnEmptyArray)
{
    // The guard comes first so that the constructor's allocation is the one that fails. A
    // constructor has no result to report this with, so the count stays 0 instead of the 5 asked
    // for, and callers can check that.
    FailNthAllocation fail(1);
    IntArray array(5);
    EXPECT_EQ(array.GetData(), nullptr);
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.GetCapacity(), 0u);
}

struct SBig
{
    // At 1 MiB for each element, a count of a few thousand reaches the 4 GiB limit.
    unsigned char bytes[1 << 20];
};

TEST(DynamicArray, BlocksOf4GiBOrMoreAreRefusedWithoutAllocating)
{
    kSTD::CDynamicArray<SBig, Alloc> array(0);
    // The hook's count moves for failed allocations too, so an unchanged count shows that the size
    // was refused before the allocator was called.
    const uint64_t allocations = kSTD::GetAllocationCount();
    // 4096 elements of 1 MiB would be exactly 4 GiB; in 32 bits that size wraps to 0.
    EXPECT_FALSE(array.CreateArray(4096));
    EXPECT_FALSE(array.SetElement(5000, SBig{}));
    EXPECT_FALSE(array.Resize(4096));
    EXPECT_EQ(allocations, kSTD::GetAllocationCount());
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.GetCapacity(), 0u);
}

TEST(DynamicArray, DoublingBeyondTheRangeIsRefused)
{
    // Doubling 2^31 wraps to 0 in 32 bits; the rule must refuse instead.
    EXPECT_EQ((kSTD::CDynamicArray<unsigned char, Alloc>::GrownCapacity(0x80000000u, 0x80000001u)), 0u);
    // The largest multiple of 32 below 2^31 still doubles within 32 bits: 0x7FFFFFE0 becomes
    // 0xFFFFFFC0.
    EXPECT_EQ((kSTD::CDynamicArray<unsigned char, Alloc>::GrownCapacity(0x7FFFFFE0u, 0x7FFFFFE1u)),
              0xFFFFFFC0u);
    // The doubled count, 2^31, fits in 32 bits, but at 4 bytes for each element the block would be
    // 8 GiB. The rule therefore limits bytes as well as elements, and 0 stands for refusal.
    EXPECT_EQ((kSTD::CDynamicArray<unsigned int, Alloc>::GrownCapacity(0x40000000u, 0x40000001u)), 0u);
    // n rounded up to a multiple of 32 may not pass 2^32 - 1 either.
    EXPECT_EQ((kSTD::CDynamicArray<unsigned char, Alloc>::GrownCapacity(0, 0xFFFFFFF0u)), 0u);
}

TEST(DynamicArray, LastIndexIsRefused)
{
    IntArray array(0);
    // The count needed is index + 1, which wraps to 0 here. CreateArray(0) succeeds without
    // providing a block, so this index has to be turned away before that sum is used.
    EXPECT_FALSE(array.SetElement(0xFFFFFFFFu, 1));
    EXPECT_EQ(array.GetCount(), 0u);
}

TEST(DynamicArray, DeletingThroughThePolicyReleasesEverything)
{
    const int64_t live = kSTD::GetLiveBlockCount();
    // Two blocks are involved, the array object and its elements. Deleting the object must release
    // both to bring the live count back.
    IntArray* array = new IntArray(100);
    ASSERT_NE(array, nullptr);
    delete array;
    EXPECT_EQ(live, kSTD::GetLiveBlockCount());
}

} // namespace

// Tests of kSTD::CArray: used extent, the free-index queue, AddElement, and the failure paths.
#include "AllocTestSupport.h"

#include "kstd/Array.h"

#include <gtest/gtest.h>

namespace
{

using kstd_test::Alloc;
using kstd_test::FailNthAllocation;
using IntArray = kSTD::CArray<unsigned int, Alloc>;

TEST(Array, NewArrayOwnsAnEmptyQueue)
{
    IntArray array(0);
    // This is an ASSERT because the next line dereferences the pointer; a null queue has to end
    // the test here.
    ASSERT_NE(array.GetFreeIndexQueue(), nullptr);
    EXPECT_TRUE(array.GetFreeIndexQueue()->IsEmpty());
    EXPECT_EQ(array.GetUsedExtent(), 0u);
}

TEST(Array, AddsGoToZeroOneTwo)
{
    IntArray array(0);
    EXPECT_TRUE(array.AddElement(10));
    EXPECT_TRUE(array.AddElement(11));
    EXPECT_TRUE(array.AddElement(12));
    EXPECT_EQ(array.GetCount(), 3u);
    // The first add grows the block from nothing: a request for 1 element is rounded up to 32, and
    // the next two adds fit in it.
    EXPECT_EQ(array.GetCapacity(), 32u);
    EXPECT_EQ(array.GetUsedExtent(), 3u);
    for (unsigned int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(array.GetElement(i), 10 + i);
    }
}

TEST(Array, SetElementExtendsCountAndUsedExtent)
{
    IntArray array(0);
    EXPECT_TRUE(array.SetElement(9, 5));
    // Writing index 9 makes the count 9 + 1 = 10 and moves the used extent with it. The add that
    // follows therefore takes index 10, not one of the unwritten indices 0 to 8.
    EXPECT_EQ(array.GetCount(), 10u);
    EXPECT_EQ(array.GetUsedExtent(), 10u);
    EXPECT_TRUE(array.AddElement(6));
    EXPECT_EQ(array.GetElement(10), 6u);
    EXPECT_EQ(array.GetUsedExtent(), 11u);
    EXPECT_TRUE(array.SetElement(3, 1));
    EXPECT_EQ(array.GetUsedExtent(), 11u) << "the used extent only grows";
}

TEST(Array, AddAfterLoweredCountUsesTheUsedExtent)
{
    IntArray array(0);
    array.SetElement(9, 5);
    // Lowering the count to 4 leaves the used extent at 10. The next add goes by the extent, so it
    // writes index 10 and lifts the count from 4 straight to 11.
    array.CreateArray(4);
    EXPECT_EQ(array.GetCount(), 4u);
    EXPECT_TRUE(array.AddElement(7));
    EXPECT_EQ(array.GetElement(10), 7u);
    EXPECT_EQ(array.GetCount(), 11u);
}

TEST(Array, FreeIndexQueueHandsOutItsIndicesFirst)
{
    IntArray array(0);
    array.SetElement(5, 50);
    // The constructor has already made an empty queue, and CreateFreeIndexQueue leaves an existing
    // one alone. It has to be deleted first, or the indices 0, 1 and 2 would never be queued.
    array.DeleteFreeIndexQueue();
    ASSERT_EQ(array.GetFreeIndexQueue(), nullptr);
    EXPECT_TRUE(array.CreateFreeIndexQueue(3));
    for (unsigned int v : {100u, 101u, 102u, 103u})
    {
        EXPECT_TRUE(array.AddElement(v));
    }
    // The first three adds drain the queue in the order 0, 1, 2. The fourth finds it empty and
    // takes the used extent, which SetElement(5) had put at 6, so the extent ends at 7.
    EXPECT_EQ(array.GetElement(0), 100u);
    EXPECT_EQ(array.GetElement(1), 101u);
    EXPECT_EQ(array.GetElement(2), 102u);
    EXPECT_EQ(array.GetElement(5), 50u);
    EXPECT_EQ(array.GetElement(6), 103u) << "then the used extent";
    EXPECT_EQ(array.GetUsedExtent(), 7u);
}

TEST(Array, ExistingQueueIgnoresCreateFreeIndexQueue)
{
    IntArray array(0);
    // The call reports success although it queues nothing: true means that a queue exists, not
    // that it holds the five indices asked for.
    EXPECT_TRUE(array.CreateFreeIndexQueue(5));
    EXPECT_TRUE(array.GetFreeIndexQueue()->IsEmpty());
    EXPECT_TRUE(array.AddElement(1));
    EXPECT_EQ(array.GetUsedExtent(), 1u);
}

TEST(Array, FreedIndexIsReused)
{
    IntArray array(0);
    array.AddElement(1);
    array.AddElement(2);
    array.AddElement(3);
    // Index 1 goes into the queue and the next add takes it back out, overwriting the old 2. With
    // the queue empty again, the add after that continues at the used extent, 3.
    EXPECT_TRUE(array.FreeIndex(1));
    EXPECT_TRUE(array.AddElement(9));
    EXPECT_EQ(array.GetElement(1), 9u);
    EXPECT_TRUE(array.AddElement(4));
    EXPECT_EQ(array.GetElement(3), 4u);
}

TEST(Array, DeleteDropsBlockQueueAndExtent)
{
    IntArray array(0);
    array.SetElement(9, 5);
    array.Delete();
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.GetCapacity(), 0u);
    EXPECT_EQ(array.GetUsedExtent(), 0u);
    EXPECT_EQ(array.GetFreeIndexQueue(), nullptr);
    // After Delete the array starts over: the write needs a block, so it gets the first capacity
    // of 32 and a fresh, empty queue. Pointers to the old queue must not be kept across Delete.
    EXPECT_TRUE(array.SetElement(0, 1));
    EXPECT_EQ(array.GetCapacity(), 32u);
    ASSERT_NE(array.GetFreeIndexQueue(), nullptr) << "growth brings a new queue";
    EXPECT_TRUE(array.GetFreeIndexQueue()->IsEmpty());
}

TEST(Array, ResizeDropsTheQueueAndKeepsTheExtent)
{
    IntArray array(0);
    array.SetElement(9, 5);
    // Resize lowers the count to 4 but not the used extent, so the next add still lands on index
    // 10. Indices waiting in the queue are lost with it.
    EXPECT_TRUE(array.Resize(4));
    EXPECT_EQ(array.GetFreeIndexQueue(), nullptr);
    EXPECT_EQ(array.GetUsedExtent(), 10u);
    EXPECT_EQ(array.GetCount(), 4u);
    EXPECT_TRUE(array.AddElement(1));
    EXPECT_EQ(array.GetElement(10), 1u);
}

TEST(Array, FailedAddChangesNothing)
{
    const int failures = kstd_test::ForEachAllocationFailure(
        [](uint64_t n)
        {
            IntArray array(0);
            // 32 elements fill the first block exactly, so the add under test has to grow. With
            // room left it would allocate nothing and the sweep would end at its first trial.
            for (unsigned int i = 0; i < 32; ++i)
            {
                array.AddElement(i);
            }
            bool added, fired;
            {
                // The guard lives only as long as the add. Fired is read inside the block because
                // it compares the running allocation count with the one at arming, and the hook
                // must be off before the retry further down.
                FailNthAllocation fail(n);
                added = array.AddElement(99);
                fired = fail.Fired();
            }
            if (!fired)
            {
                EXPECT_TRUE(added);
                return false;
            }
            EXPECT_FALSE(added);
            EXPECT_EQ(array.GetCount(), 32u);
            EXPECT_EQ(array.GetCapacity(), 32u);
            EXPECT_EQ(array.GetUsedExtent(), 32u) << "the index is given back";
            EXPECT_TRUE(array.AddElement(99));
            EXPECT_EQ(array.GetElement(32), 99u);
            return true;
        });
    // A growing add makes one allocation. Trial 1 fails it; in trial 2 the second allocation is
    // never reached, the add succeeds and the sweep stops with one failure counted.
    EXPECT_EQ(failures, 1);
}

TEST(Array, FailedAddKeepsTheQueuedIndex)
{
    IntArray array(0);
    array.DeleteFreeIndexQueue();
    // The queue holds only index 0 and the array has no block yet. The add picks index 0 and then
    // needs memory; when that fails, the index must still be queued, or it would be lost for good.
    ASSERT_TRUE(array.CreateFreeIndexQueue(1));
    {
        FailNthAllocation fail(1);
        EXPECT_FALSE(array.AddElement(7));
    }
    EXPECT_EQ(array.GetFreeIndexQueue()->GetCount(), 1u);
    EXPECT_EQ(array.GetUsedExtent(), 0u);
    EXPECT_TRUE(array.AddElement(7));
    EXPECT_EQ(array.GetElement(0), 7u);
    EXPECT_TRUE(array.GetFreeIndexQueue()->IsEmpty());
}

TEST(Array, FailedSetElementLeavesTheExtent)
{
    IntArray array(0);
    // Index 31 uses the last place of the first block, so writing index 32 cannot succeed without
    // an allocation.
    array.SetElement(31, 1);
    {
        FailNthAllocation fail(1);
        EXPECT_FALSE(array.SetElement(32, 2));
    }
    EXPECT_EQ(array.GetUsedExtent(), 32u);
    EXPECT_EQ(array.GetCount(), 32u);
}

TEST(Array, QueueThatCannotBeHadLeavesNoQueue)
{
    kstd_test::ForEachAllocationFailure(
        [](uint64_t n)
        {
            IntArray array(0);
            array.DeleteFreeIndexQueue();
            bool made, fired;
            {
                FailNthAllocation fail(n);
                made = array.CreateFreeIndexQueue(3);
                fired = fail.Fired();
            }
            if (!fired)
            {
                EXPECT_TRUE(made);
                return false;
            }
            EXPECT_FALSE(made);
            EXPECT_EQ(array.GetFreeIndexQueue(), nullptr);
            // An array without a queue still accepts adds: it goes by the used extent, here 0.
            EXPECT_TRUE(array.AddElement(4));
            EXPECT_EQ(array.GetElement(0), 4u);
            return true;
        });
}

TEST(Array, ConstructionWithoutMemory)
{
    kstd_test::ForEachAllocationFailure(
        [](uint64_t n)
        {
            // The guard is declared ahead of the array so that it is armed while the constructor
            // allocates.
            FailNthAllocation fail(n);
            IntArray array(5);
            const bool fired = fail.Fired();
            // The guard is still in scope, so the hook is switched off by hand. Otherwise an n
            // beyond the constructor's own allocations would hit the add below. Fired is read
            // before this for the same reason: the add's allocations would count too.
            kSTD::SetAllocationFailure(0);
            EXPECT_TRUE(array.AddElement(3)) << "usable after a failed construction";
            return fired;
        });
}

TEST(Array, PackedRecordsCopyByValue)
{
#pragma pack(push, 1)
    struct SSlot
    {
        // Packing gives 1 + 4 + 4 = 9 bytes; with natural alignment the two integers would bring
        // the record to 12.
        unsigned char kind;
        unsigned int offset;
        unsigned int size;
    };
#pragma pack(pop)
    static_assert(sizeof(SSlot) == 9);
    kSTD::CArray<SSlot, Alloc> slots(0);
    slots.CreateArray(7);
    // A write through GetData bypasses SetElement and cannot move the used extent by itself. The
    // SetElement at index 7 then brings it to 8.
    slots.GetData()[6] = SSlot{3, 0x100, 0x40};
    EXPECT_TRUE(slots.SetElement(7, SSlot{4, 0x200, 0x10}));
    const SSlot six = slots.GetElement(6);
    const SSlot seven = slots.GetElement(7);
    const unsigned int sixOffset = six.offset, sevenSize = seven.size;
    EXPECT_EQ(sixOffset, 0x100u);
    EXPECT_EQ(sevenSize, 0x10u);
    EXPECT_EQ(slots.GetUsedExtent(), 8u);
}

} // namespace

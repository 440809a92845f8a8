// Tests of kSTD::CLinkedList: order of insertion, removal, the node pool and its cap, the sentinel,
// the failure path and the size of a node.
#include "AllocTestSupport.h"

#include "kstd/LinkedList.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using kstd_test::Alloc;
using kstd_test::FailNthAllocation;
using IntList = kSTD::CLinkedList<unsigned int, Alloc>;

// Exercises a doubly linked ring closed by a sentinel, together with the pool that keeps removed
// nodes for later use. Contents is the common check: it walks the list forwards, then backwards
// from the end position, and requires both readings and the stored count to agree, so a link
// broken in one direction shows. Allocation and live-block counters reveal whether a node came
// from the pool or the allocator, and whether it was kept or freed. The failure tests require a
// list whose insertion failed to read exactly as before.
std::vector<unsigned int> Contents(IntList& list)
{
    std::vector<unsigned int> out;
    for (IntList::CIterator it = list.Begin(); it != list.End(); ++it)
    {
        out.push_back(*it);
    }
    // The ring must read the same backwards.
    std::vector<unsigned int> back;
    for (IntList::CIterator it = --list.End(); it != list.End(); --it)
    {
        back.insert(back.begin(), *it);
    }
    EXPECT_EQ(out, back);
    EXPECT_EQ(out.size(), list.GetCount());
    return out;
}

TEST(LinkedList, EmptyListHasBeginAtEnd)
{
    IntList list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Begin(), list.End());
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetPoolCount(), 0u);
}

TEST(LinkedList, AddInsertsAtTheFront)
{
    IntList list;
    EXPECT_TRUE(list.Add(1));
    // A single node is both first and last.
    EXPECT_EQ(list.GetFirst(), list.GetLast());
    EXPECT_TRUE(list.Add(2));
    EXPECT_EQ(Contents(list), (std::vector<unsigned int>{2, 1}));
}

TEST(LinkedList, AddBeforeAPosition)
{
    IntList list;
    list.Add(1);
    // Inserting before the end position appends, giving 1, 3 and then 1, 3, 4 after AddTail. The
    // position after Begin is now 3, so 2 lands in front of it.
    EXPECT_TRUE(list.Add(list.End(), 3));
    EXPECT_TRUE(list.AddTail(4));
    EXPECT_TRUE(list.Add(++list.Begin(), 2));
    EXPECT_EQ(Contents(list), (std::vector<unsigned int>{1, 2, 3, 4}));
}

TEST(LinkedList, RemoveByValueTakesTheFrontMost)
{
    IntList list;
    for (unsigned int v : {5u, 7u, 5u, 9u})
    {
        list.AddTail(v);
    }
    // Two nodes hold 5. The one nearer the front goes, so the later 5 stays between 7 and 9.
    EXPECT_TRUE(list.Remove(5u));
    EXPECT_EQ(Contents(list), (std::vector<unsigned int>{7, 5, 9}));
    EXPECT_FALSE(list.Remove(42u));
    EXPECT_EQ(list.GetCount(), 3u);
}

TEST(LinkedList, RemoveNodeAndTail)
{
    IntList list;
    for (unsigned int v : {1u, 2u, 3u})
    {
        list.AddTail(v);
    }
    IntList::CNode* node = list.Begin().GetNode()->GetNext();
    EXPECT_TRUE(list.Remove(node));
    // Remove takes the pointer by reference and clears it, so the caller keeps no pointer to a
    // node that is now pooled or freed.
    EXPECT_EQ(node, nullptr);
    EXPECT_TRUE(list.RemoveTail());
    EXPECT_EQ(Contents(list), (std::vector<unsigned int>{1}));
    // A null node is refused; it needs a variable because the parameter is a reference to a
    // pointer.
    IntList::CNode* none = nullptr;
    EXPECT_FALSE(list.Remove(none));
}

TEST(LinkedList, RemovingTheSentinelLeavesTheRingIntact)
{
    IntList list;
    list.AddTail(1);
    list.AddTail(2);
    // The end position refers to the sentinel, the node that closes the ring. Unlinking it would
    // leave the elements without a start or an end, so both forms of Remove have to refuse it.
    IntList::CNode* sentinel = list.End().GetNode();
    EXPECT_FALSE(list.Remove(sentinel));
    EXPECT_FALSE(list.Remove(list.End()));
    EXPECT_EQ(Contents(list), (std::vector<unsigned int>{1, 2}));
    IntList empty;
    // In an empty ring the node before the sentinel is the sentinel itself, so RemoveTail meets
    // the same refusal. The Add that follows shows that the links survived.
    EXPECT_FALSE(empty.RemoveTail());
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.Add(3));
    EXPECT_EQ(Contents(empty), (std::vector<unsigned int>{3}));
}

TEST(LinkedList, RemovedNodeIsReusedByTheNextAdd)
{
    IntList list;
    list.Add(1);
    list.Add(2);
    IntList::CNode* node = list.GetFirst();
    // Keeps the address for the comparison below, since Remove sets node to null.
    IntList::CNode* removed = node;
    list.Remove(node);
    EXPECT_EQ(list.GetPoolCount(), 1u);
    const uint64_t allocations = kSTD::GetAllocationCount();
    EXPECT_TRUE(list.Add(3));
    EXPECT_EQ(list.GetFirst(), removed);
    EXPECT_EQ(list.GetPoolCount(), 0u);
    // The allocation count stands still, which together with the equal address shows that the
    // pooled node was taken.
    EXPECT_EQ(allocations, kSTD::GetAllocationCount());
}

TEST(LinkedList, ClearPoolsAtMost33)
{
    IntList list;
    for (unsigned int i = 0; i < 100; ++i)
    {
        ASSERT_TRUE(list.Add(i));
    }
    const int64_t live = kSTD::GetLiveBlockCount();
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    // Of the 100 nodes, 33 fill the pool and the other 67 go back to the allocator.
    EXPECT_EQ(list.GetPoolCount(), 33u);
    EXPECT_EQ(live - 67, kSTD::GetLiveBlockCount()) << "67 nodes freed";
    list.Clear();
    EXPECT_EQ(list.GetPoolCount(), 33u) << "Clear does not empty the pool";
    IntList::CNode* more = nullptr;
    list.Add(1);
    more = list.GetFirst();
    // Add draws from the pool before it allocates, so the pool drops to 32 and the removal fills
    // it up to 33 again.
    EXPECT_EQ(list.GetPoolCount(), 32u);
    list.Remove(more);
    EXPECT_EQ(list.GetPoolCount(), 33u);
    list.DeleteFreePool();
    EXPECT_EQ(list.GetPoolCount(), 0u);
    // With the pool emptied too, all 100 nodes counted in live are gone.
    EXPECT_EQ(live - 100, kSTD::GetLiveBlockCount());
}

TEST(LinkedList, FullPoolFreesTheRemovedNode)
{
    IntList list;
    for (unsigned int i = 0; i < 34; ++i)
    {
        list.Add(i);
    }
    // 33 of the 34 removals fill the pool exactly. The last node then finds no room and has to be
    // freed, which lowers the live count by one.
    for (unsigned int i = 0; i < 33; ++i)
    {
        list.RemoveTail();
    }
    ASSERT_EQ(list.GetPoolCount(), 33u);
    const int64_t live = kSTD::GetLiveBlockCount();
    list.RemoveTail();
    EXPECT_EQ(list.GetPoolCount(), 33u);
    EXPECT_EQ(live - 1, kSTD::GetLiveBlockCount());
}

TEST(LinkedList, FailedAddLeavesTheListUnchanged)
{
    const int failures = kstd_test::ForEachAllocationFailure(
        [](uint64_t n)
        {
            IntList list;
            list.Add(1);
            list.Add(2);
            bool front, back, fired;
            {
                // Nothing has been removed yet, so the pool is empty and Add must allocate. Each
                // attempt arms the failure afresh in its own scope, and the final Add runs with
                // none armed.
                FailNthAllocation fail(n);
                front = list.Add(3);
                fired = fail.Fired();
            }
            if (!fired)
            {
                EXPECT_TRUE(front);
                return false;
            }
            EXPECT_FALSE(front);
            EXPECT_EQ(Contents(list), (std::vector<unsigned int>{2, 1}));
            {
                FailNthAllocation fail(n);
                back = list.Add(list.End(), 3);
            }
            EXPECT_FALSE(back);
            EXPECT_EQ(Contents(list), (std::vector<unsigned int>{2, 1}));
            {
                FailNthAllocation fail(n);
                EXPECT_EQ(list.CreateNode(3), nullptr);
            }
            EXPECT_TRUE(list.Add(3));
            EXPECT_EQ(Contents(list), (std::vector<unsigned int>{3, 2, 1}));
            return true;
        });
    // Adding an element costs a single allocation, its node.
    EXPECT_EQ(failures, 1);
}

TEST(LinkedList, PooledNodeNeedsNoAllocation)
{
    IntList list;
    list.Add(1);
    list.RemoveTail();
    // Armed for the very next allocation: Add succeeds and the failure stays unused because the
    // node comes from the pool.
    FailNthAllocation fail(1);
    EXPECT_TRUE(list.Add(2));
    EXPECT_FALSE(fail.Fired());
}

TEST(LinkedList, DestroyingAListOfPointersLeavesThePointees)
{
    const int64_t live = kSTD::GetLiveBlockCount();
    void* pointee = gfxAllocMem(16, nullptr, 0);
    auto* list = new kSTD::CLinkedList<void*, Alloc>();
    ASSERT_NE(list, nullptr);
    list->Add(pointee);
    // The same pointer is stored twice, so a list that freed its elements would free this block
    // two times.
    list->Add(pointee);
    delete list;
    EXPECT_EQ(live + 1, kSTD::GetLiveBlockCount());
    gfxFreeMem(pointee, nullptr, 0);
    EXPECT_EQ(live, kSTD::GetLiveBlockCount());
}

// A node is its element and the two links, nothing more: a list of pointers asks the allocator for
// three pointers' worth of bytes per element, and gives them all back.
TEST(LinkedList, ANodeIsItsElementAndTwoLinks)
{
    const uint64_t bytes = kSTD::GetLiveByteCount();
    const int64_t blocks = kSTD::GetLiveBlockCount();
    {
        kSTD::CLinkedList<void*, Alloc> list;
        // Measured after construction, so that whatever the empty list itself holds is left out of
        // the count per node.
        const uint64_t empty = kSTD::GetLiveByteCount();
        int element = 0;
        for (unsigned int k = 1; k <= 5; ++k)
        {
            ASSERT_TRUE(list.Add(&element));
            // With 8-byte pointers this is 24 bytes a node, 120 after the fifth. An extra member
            // in the node would break the equality.
            EXPECT_EQ(empty + k * 3 * sizeof(void*), kSTD::GetLiveByteCount()) << k << " nodes";
        }
        list.Clear();
        // Clear puts the five nodes into the pool, where their bytes still count as live; emptying
        // the pool is what gives them back.
        list.DeleteFreePool();
        EXPECT_EQ(empty, kSTD::GetLiveByteCount());
    }
    EXPECT_EQ(bytes, kSTD::GetLiveByteCount());
    EXPECT_EQ(blocks, kSTD::GetLiveBlockCount());
}

} // namespace

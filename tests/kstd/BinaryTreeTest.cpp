// Tests of kSTD::CBinaryTree: unique u64 keys, minimum and RemoveMinimum, chains from rising keys,
// the insert rules for existing keys, failure, and destruction that frees nodes but not the lists.
#include "AllocTestSupport.h"

#include "kstd/BinaryTree.h"
#include "kstd/LinkedList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

using kstd_test::Alloc;
using kstd_test::FailNthAllocation;
using List = kSTD::CLinkedList<int*, Alloc>;
using Tree = kSTD::CBinaryTree<unsigned long long, List*, Alloc>;
using UIntTree = kSTD::CBinaryTree<unsigned long long, uintptr_t, Alloc>;

TEST(BinaryTree, MinimumAfterInsertsAndRemoveMinimum)
{
    UIntTree tree;
    EXPECT_EQ(tree.GetMinimum(), nullptr);
    EXPECT_TRUE(tree.Insert(5, 50));
    EXPECT_TRUE(tree.Insert(3, 30));
    EXPECT_TRUE(tree.Insert(8, 80));
    EXPECT_EQ(tree.GetCount(), 3u);
    // The calls below dereference the result, and GetMinimum returns null for an empty tree.
    ASSERT_NE(tree.GetMinimum(), nullptr);
    EXPECT_EQ(tree.GetMinimum()->key, 3u);
    // RemoveMinimum hands back the element, not the key: 30 for key 3. A caller that needs the key
    // reads it from GetMinimum first.
    EXPECT_EQ(tree.RemoveMinimum(), 30u);
    EXPECT_EQ(tree.GetMinimum()->key, 5u);
    EXPECT_EQ(tree.GetCount(), 2u);
    uintptr_t found = 0;
    EXPECT_FALSE(tree.Find(3, found));
    EXPECT_TRUE(tree.Find(8, found));
    EXPECT_EQ(found, 80u);
}

TEST(BinaryTree, RisingKeysBuildAChainAlongTheGreaterSide)
{
    UIntTree tree;
    for (unsigned long long k = 1; k <= 4; ++k)
    {
        // The tree does not rebalance. Each key is greater than all before it, so 1 stays the root
        // and 2, 3 and 4 hang one below the other on pGreater; sorted input gives a depth equal to
        // the count.
        ASSERT_TRUE(tree.Insert(k, k * 10));
    }
    const UIntTree::SNode* node = tree.GetRoot();
    for (unsigned long long k = 1; k <= 4; ++k)
    {
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->key, k);
        EXPECT_EQ(node->pSmaller, nullptr);
        node = node->pGreater;
    }
    EXPECT_EQ(node, nullptr);
    // The minimum is the root here, as it has no smaller child. Removing it must move the root
    // pointer on to its greater child, key 2.
    EXPECT_EQ(tree.RemoveMinimum(), 10u);
    ASSERT_NE(tree.GetRoot(), nullptr);
    EXPECT_EQ(tree.GetRoot()->key, 2u);
}

TEST(BinaryTree, RemoveMinimumYieldsKeysInAscendingOrder)
{
    // The last two keys have the top bit set. A signed comparison would sort them ahead of 10, so
    // they show that keys compare as unsigned over all 64 bits.
    const unsigned long long keys[] = {
        50, 30, 70, 20, 40, 35, 45, 60, 80, 10, 25, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull};
    UIntTree tree;
    for (unsigned long long k : keys)
    {
        // The mask keeps the element within a 32-bit uintptr_t. Key 0x8000000000000000 gets
        // element 0, which is also what an empty tree returns, so the loop below checks the key as
        // well.
        ASSERT_TRUE(tree.Insert(k, static_cast<uintptr_t>(k & 0xFFFF)));
    }
    std::vector<unsigned long long> sorted(std::begin(keys), std::end(keys));
    std::sort(sorted.begin(), sorted.end());
    for (unsigned long long k : sorted)
    {
        ASSERT_NE(tree.GetMinimum(), nullptr);
        EXPECT_EQ(tree.GetMinimum()->key, k);
        EXPECT_EQ(tree.RemoveMinimum(), static_cast<uintptr_t>(k & 0xFFFF));
    }
    EXPECT_TRUE(tree.IsEmpty());
    EXPECT_EQ(tree.GetCount(), 0u);
    EXPECT_EQ(tree.RemoveMinimum(), 0u) << "an empty tree hands back a zero element";
}

TEST(BinaryTree, InsertOfAnExistingKey)
{
    UIntTree tree;
    ASSERT_TRUE(tree.Insert(7, 1));
    // Repeating a pair that is already stored succeeds without adding a node. A different element
    // for the same key is refused and the first one stays, so Insert cannot be used to replace a
    // value.
    EXPECT_TRUE(tree.Insert(7, 1)) << "same element";
    EXPECT_EQ(tree.GetCount(), 1u);
    EXPECT_FALSE(tree.Insert(7, 2)) << "another element";
    EXPECT_EQ(tree.GetCount(), 1u);
    uintptr_t found = 0;
    EXPECT_TRUE(tree.Find(7, found));
    EXPECT_EQ(found, 1u);
}

TEST(BinaryTree, FailedNodeAllocationLeavesTheTreeUnchanged)
{
    UIntTree tree;
    ASSERT_TRUE(tree.Insert(4, 40));
    {
        // Insert allocates just the new node, so failing the first allocation is enough. The block
        // ends before the retry, which needs the hook disarmed.
        FailNthAllocation fail(1);
        EXPECT_FALSE(tree.Insert(9, 90));
        EXPECT_TRUE(fail.Fired());
    }
    EXPECT_EQ(tree.GetCount(), 1u);
    uintptr_t found = 0;
    EXPECT_FALSE(tree.Find(9, found));
    EXPECT_TRUE(tree.Insert(9, 90));
}

TEST(BinaryTree, DestructionFreesTheNodesButNotTheLists)
{
    List* lists[3];
    for (List*& list : lists)
    {
        list = new List();
        ASSERT_NE(list, nullptr);
    }
    // The baseline is taken after the lists exist, so the three further blocks counted below are
    // the tree's nodes alone, one for each insert.
    const int64_t live = kSTD::GetLiveBlockCount();
    {
        Tree tree;
        ASSERT_TRUE(tree.Insert(20, lists[0]));
        ASSERT_TRUE(tree.Insert(10, lists[1]));
        ASSERT_TRUE(tree.Insert(30, lists[2]));
        EXPECT_EQ(kSTD::GetLiveBlockCount(), live + 3);
    }
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live);
    static int value = 1;
    for (List* list : lists)
    {
        // The tree stores the list pointers without owning them. Whoever made the lists has to
        // delete them, and may do so after the tree is gone.
        EXPECT_TRUE(list->Add(&value)) << "the list is still usable";
        delete list;
    }
}

} // namespace

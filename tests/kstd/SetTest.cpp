// Tests of kSTD::CBitSet (resizing by word count, growth, OR with a failed growth, wrap-free word
// count), kSTD::CSparseSet (growth keeps members, shrinking empties, removal order, failures) and
// kSTD::CDisjointSet (forests made with array new, joins, path halving).
#include "AllocTestSupport.h"

#include "kstd/BitSet.h"
#include "kstd/DisjointSet.h"
#include "kstd/SparseSet.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using kstd_test::Alloc;
using kstd_test::FailNthAllocation;
using BitSet = kSTD::CBitSet<Alloc>;
using SparseSet = kSTD::CSparseSet<Alloc>;
using Disjoint = kSTD::CDisjointSet<unsigned int, Alloc>;

// Object base then the fields, on LP64 and ILP32.
static_assert(sizeof(BitSet) == sizeof(void*) + 8 + sizeof(void*) + 4 + (sizeof(void*) == 8 ? 4 : 0));
// No padding term is needed: the sum is 40 bytes on LP64 and 28 on ILP32, each a multiple of the
// pointer size.
static_assert(sizeof(SparseSet) == sizeof(void*) + 8 + 2 * sizeof(void*) + 8);

// Sets the half-open range from..to. A failed ASSERT leaves only this helper; the calling test
// goes on with the failure recorded.
void SetBits(BitSet& set, unsigned int from, unsigned int to)
{
    for (unsigned int i = from; i < to; ++i)
    {
        ASSERT_TRUE(set.Set(i));
    }
}

TEST(BitSet, ShrinkWithinTheWordCountKeepsTheBlockAndClearsTheDroppedBits)
{
    BitSet set;
    set.Create(40);
    ASSERT_EQ(set.GetSize(), 40u);
    EXPECT_EQ(set.GetWordCount(), 2u);
    SetBits(set, 0, 40);
    const uint32_t* words = set.GetWords();
    // Counted after the first Create, so that only the resizes below can change it.
    const uint64_t calls = kSTD::GetAllocationCount();
    set.Create(33);
    EXPECT_EQ(kSTD::GetAllocationCount(), calls) << "same word count: nothing allocated";
    EXPECT_EQ(set.GetWords(), words);
    EXPECT_EQ(set.GetSize(), 33u);
    // Bit 32 is bit 0 of the second word. The seven bits from 33 to 39 were set and must be
    // cleared by the shrink itself.
    EXPECT_EQ(set.GetWords()[1], 1u) << "bit 32 kept, bits 33 to 63 clear";
    // Growing inside the same word count allocates no fresh zeroed words, so a stale bit left by
    // the shrink would come back as a member here.
    set.Create(40);
    EXPECT_FALSE(set.Test(33)) << "bits dropped by the shrink stay clear";
    set.Create(32);
    EXPECT_EQ(set.GetWordCount(), 1u);
    EXPECT_EQ(set.GetWords()[0], 0xFFFFFFFFu);
    EXPECT_FALSE(set.Test(32));
}

TEST(BitSet, GrowthKeepsOldBitsAndZeroesNewOnes)
{
    BitSet set;
    set.Create(10);
    for (unsigned int i : {0u, 3u, 9u})
    {
        set.Set(i);
    }
    set.Create(100);
    ASSERT_EQ(set.GetSize(), 100u);
    // 100 bits round up to four words of 32. The three old bits lie in the first one, and the rest
    // must read as zero.
    EXPECT_EQ(set.GetWordCount(), 4u);
    for (unsigned int i = 0; i < 100; ++i)
    {
        EXPECT_EQ(set.Test(i), i == 0 || i == 3 || i == 9) << i;
    }
}

TEST(BitSet, CreateZeroFreesTheStorage)
{
    const int64_t live = kSTD::GetLiveBlockCount();
    BitSet set;
    set.Create(70);
    SetBits(set, 0, 70);
    // Size 0 releases the block and clears the pointer, yet the set stays usable: the next Create
    // starts from zeroed words.
    set.Create(0);
    EXPECT_EQ(set.GetSize(), 0u);
    EXPECT_EQ(set.GetWords(), nullptr);
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live);
    set.Create(16);
    ASSERT_NE(set.GetWords(), nullptr);
    EXPECT_EQ(set.GetWords()[0], 0u);
}

TEST(BitSet, BitsAtOrBeyondTheSize)
{
    BitSet set;
    EXPECT_FALSE(set.Test(0));
    EXPECT_FALSE(set.Set(0)) << "no storage: nothing written";
    set.Create(5);
    // Bit 5 would fit the allocated word; it is refused because the limit is the size in bits, not
    // the storage.
    EXPECT_FALSE(set.Set(5));
    EXPECT_FALSE(set.Clear(5));
    EXPECT_FALSE(set.Test(5));
    EXPECT_EQ(set.GetWords()[0], 0u);
    EXPECT_TRUE(set.SetGrowing(70));
    // The size becomes the index plus one, not a whole number of words.
    EXPECT_EQ(set.GetSize(), 71u);
    EXPECT_TRUE(set.Test(70));
    EXPECT_TRUE(set.Set(4));
    EXPECT_TRUE(set.Clear(4));
    EXPECT_FALSE(set.Test(4));
}

TEST(BitSet, ClearAllZeroesTheBits)
{
    BitSet set;
    set.Create(45);
    SetBits(set, 0, 45);
    set.ClearAll();
    for (unsigned int i = 0; i < 45; ++i)
    {
        ASSERT_FALSE(set.Test(i));
    }
}

TEST(BitSet, FailedResizeLeavesTheSetUnchanged)
{
    BitSet set;
    set.Create(10);
    set.Set(7);
    const uint32_t* words = set.GetWords();
    // For 0xFFFFFFFF, rounding up by adding 31 in 32 bits would wrap to 30 and give no words at
    // all; in 64 bits it gives 2^27 words.
    const unsigned int sizes[] = {100, 0xFFFFFFFFu}; // the second needs a 64-bit word count
    for (unsigned int n : sizes)
    {
        // Made anew for each size, so every Create meets its own failure.
        FailNthAllocation fail(1);
        set.Create(n);
        EXPECT_EQ(set.GetSize(), 10u) << n;
        // The old block must be kept until the new one has been obtained, otherwise bit 7 would be
        // lost.
        EXPECT_EQ(set.GetWords(), words) << n;
        EXPECT_TRUE(set.Test(7));
    }
}

TEST(BitSet, OrGrowsToTheOtherSize)
{
    BitSet a, b;
    a.Create(10);
    a.Set(1);
    b.Create(70);
    b.Set(2);
    b.Set(69);
    // The set starts with one word and the other has three, so it has to grow first: bit 69 lies
    // in the third word.
    EXPECT_TRUE(a.Or(b));
    EXPECT_EQ(a.GetSize(), 70u);
    for (unsigned int i = 0; i < 70; ++i)
    {
        EXPECT_EQ(a.Test(i), i == 1 || i == 2 || i == 69) << i;
    }
    // A larger set takes the smaller one's words and keeps its size.
    BitSet c;
    c.Create(3);
    c.Set(0);
    EXPECT_TRUE(a.Or(c));
    EXPECT_EQ(a.GetSize(), 70u);
    EXPECT_TRUE(a.Test(0));
}

TEST(BitSet, OrAfterAFailedGrowthTouchesOnlyTheWordsPresent)
{
    BitSet a, b;
    a.Create(10);
    a.Set(1);
    b.Create(100);
    // Multiples of 3, so that the first word also has bits above 9 for the OR to leave out.
    for (unsigned int i = 0; i < 100; i += 3)
    {
        b.Set(i);
    }
    {
        FailNthAllocation fail(1);
        // False reports the failed growth, but the words already present have been combined all
        // the same.
        EXPECT_FALSE(a.Or(b));
    }
    EXPECT_EQ(a.GetSize(), 10u);
    // Bits 12 to 30 of the other set share this word. Were they kept, they would lie beyond the
    // size and show up as members after a later growth within the word.
    EXPECT_EQ(a.GetWords()[0], (1u << 1) | (1u << 0) | (1u << 3) | (1u << 6) | (1u << 9))
        << "bits 0 to 9 ORed, bits at and above the size stay clear";
}

TEST(SparseSet, GrowthKeepsTheMembersAndShrinkingEmptiesTheSet)
{
    SparseSet set(8);
    ASSERT_EQ(set.GetCapacity(), 8u);
    EXPECT_TRUE(set.Insert(1));
    EXPECT_TRUE(set.Insert(5));
    set.Create(16);
    ASSERT_EQ(set.GetCapacity(), 16u);
    EXPECT_TRUE(set.Contains(1));
    EXPECT_TRUE(set.Contains(5));
    EXPECT_EQ(set.GetCount(), 2u);
    EXPECT_TRUE(set.Insert(12));
    // A smaller capacity drops every member, even 1, which would still fit below 4.
    set.Create(4);
    EXPECT_EQ(set.GetCapacity(), 4u);
    EXPECT_EQ(set.GetCount(), 0u);
    EXPECT_FALSE(set.Contains(1));
}

TEST(SparseSet, RemovalMovesTheLastMemberIntoTheGap)
{
    SparseSet set(10);
    for (unsigned int x : {1u, 5u, 7u})
    {
        set.Insert(x);
    }
    set.Remove(1);
    ASSERT_EQ(set.GetCount(), 2u);
    // The last member, 7, takes the place of 1, so the order of insertion does not survive a
    // removal.
    EXPECT_EQ(set.GetDense()[0], 7u);
    EXPECT_EQ(set.GetDense()[1], 5u);
    EXPECT_FALSE(set.Contains(1));
    // Lookup must still find the moved member, so its recorded position has to change from 2 to 0
    // together with the dense array.
    EXPECT_TRUE(set.Contains(7));
    set.Remove(1); // not a member: nothing happens
    EXPECT_EQ(set.GetCount(), 2u);
}

TEST(SparseSet, MembershipInsertAndClear)
{
    SparseSet set(6);
    EXPECT_TRUE(set.Insert(3));
    // True means that the value is a member afterwards, not that it was added.
    EXPECT_TRUE(set.Insert(3));
    EXPECT_EQ(set.GetCount(), 1u) << "a member inserted again changes nothing";
    EXPECT_FALSE(set.Insert(6)) << "at the capacity";
    EXPECT_FALSE(set.Contains(6));
    // The largest index has to be turned away by the capacity test before it is used to look
    // anything up.
    EXPECT_FALSE(set.Contains(0xFFFFFFFFu));
    set.Clear();
    EXPECT_FALSE(set.Contains(3));
    EXPECT_TRUE(set.Insert(0));
    EXPECT_EQ(set.GetDense()[0], 0u);
    set.Create(0);
    EXPECT_EQ(set.GetCapacity(), 0u);
    EXPECT_EQ(set.GetDense(), nullptr);
    EXPECT_FALSE(set.Contains(0));
}

TEST(SparseSet, FailedResizeLeavesTheSetUnchanged)
{
    const int failures = kstd_test::ForEachAllocationFailure(
        [](uint64_t n)
        {
            SparseSet set(8);
            set.Insert(2);
            // Made after the set, so that n counts the allocations of Create(32) and not those of
            // the constructor.
            FailNthAllocation fail(n);
            set.Create(32);
            // If the second array fails, the first has already been obtained; the set must still
            // keep its old capacity and members instead of mixing new and old storage.
            const unsigned int expected = fail.Fired() ? 8u : 32u;
            EXPECT_EQ(set.GetCapacity(), expected) << "allocation " << n << " failing";
            EXPECT_TRUE(set.Contains(2));
            EXPECT_EQ(set.GetCount(), 1u);
            return fail.Fired();
        });
    // The first and second allocations fail in turn; with n = 3 nothing fires and the growth
    // succeeds.
    EXPECT_EQ(failures, 2) << "one allocation per array";
}

TEST(SparseSet, ArraySizesAreNotWrappedIn32Bits)
{
    SparseSet set(8);
    set.Insert(2);
    {
        FailNthAllocation fail(1);
        // The forced failure lets the requested size be checked without 4 GiB having to be
        // available. A request cut to 4 bytes would otherwise leave far too small an array for the
        // capacity.
        set.Create(0x40000001u); // n x 4 is 4 in 32 bits
        EXPECT_TRUE(fail.Fired());
        EXPECT_EQ(kSTD::GetLastAllocationSize(), 0x100000004ull);
    }
    EXPECT_EQ(set.GetCapacity(), 8u);
    EXPECT_TRUE(set.Contains(2));
}

TEST(DisjointSet, ForestStartsWithEveryElementItsOwnRoot)
{
    const int64_t live = kSTD::GetLiveBlockCount();
    Disjoint* forest = Disjoint::CreateForest(5);
    ASSERT_NE(forest, nullptr);
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live + 1) << "one block for the whole array";
    for (unsigned int i = 0; i < 5; ++i)
    {
        // A root is an element that is its own parent, and its value starts as its index.
        EXPECT_EQ(forest[i].GetParent(), &forest[i]);
        EXPECT_EQ(forest[i].GetSetValue(), i);
    }
    Disjoint::DeleteForest(forest);
    // DeleteForest also sets the caller's pointer to null.
    EXPECT_EQ(forest, nullptr);
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live);
}

TEST(DisjointSet, JoinsGiveOneRootWithTheSecondSetsValue)
{
    Disjoint* forest = Disjoint::CreateForest(4);
    ASSERT_NE(forest, nullptr);
    forest[0].Join(forest[1]);
    forest[2].Join(forest[3]);
    // Joins through the members 1 and 3, which are the roots of their sets. The second set's value
    // wins: 1 and 3 after the first two joins, then 3 for all four.
    Disjoint::Join(forest[1], forest[3]);
    Disjoint* root = forest[0].Find();
    for (unsigned int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(forest[i].Find(), root);
        EXPECT_EQ(forest[i].GetSetValue(), 3u);
    }
    // Joining a set with itself must change nothing; linking the root below another member would
    // make a cycle.
    forest[0].Join(forest[3]); // already one set
    EXPECT_EQ(forest[3].Find(), root);
    Disjoint::DeleteForest(forest);
}

TEST(DisjointSet, FindHalvesThePath)
{
    Disjoint* forest = Disjoint::CreateForest(5);
    ASSERT_NE(forest, nullptr);
    for (unsigned int i = 0; i < 4; ++i)
    {
        // In ascending order each join starts at the current root i, so no path is walked and the
        // chain keeps its full length.
        forest[i].Join(forest[i + 1]); // chain 0 -> 1 -> 2 -> 3 -> 4
    }
    ASSERT_EQ(forest[0].GetParent(), &forest[1]);
    EXPECT_EQ(forest[0].Find(), &forest[4]);
    // Find links each visited element to its grandparent and moves there: 0 to 2, then 2 to 4.
    // Elements 1 and 3 are skipped and keep their parents.
    const unsigned int parents[] = {2, 2, 4, 4, 4};
    for (unsigned int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(forest[i].GetParent(), &forest[parents[i]]) << "element " << i;
    }
    Disjoint::DeleteForest(forest);
}

TEST(DisjointSet, FailedForestAllocationGivesNull)
{
    const int64_t live = kSTD::GetLiveBlockCount();
    {
        FailNthAllocation fail(1);
        EXPECT_EQ(Disjoint::CreateForest(8), nullptr);
        EXPECT_TRUE(fail.Fired());
    }
    // An empty forest is null as well, so a null result does not by itself mean that memory ran
    // out.
    EXPECT_EQ(Disjoint::CreateForest(0), nullptr);
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live);
}

} // namespace

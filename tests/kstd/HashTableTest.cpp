// Tests of kSTD::CHashTable: bucket counts, the key hash, lookup order with duplicates, iteration,
// removal while iterating, the key contract, and the failure paths.
#include "AllocTestSupport.h"

#include "kstd/HashTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace
{

using kstd_test::Alloc;
using kstd_test::FailNthAllocation;
using UIntTable = kSTD::CHashTable<unsigned int, unsigned int, Alloc>;

// Exercises a chained hash table through its public calls and also through its bucket array, so
// that both the results and the internal layout are pinned. An unsigned key hashes to itself and a
// request of 0 gives 53 buckets, which lets the tests pick colliding keys by arithmetic: 5, 58 and
// 111 all fall in bucket 5. New entries go to the front of their bucket, and the lookup, iteration
// and removal tests rest on that order. The failure tests make a chosen allocation fail and then
// check that the table kept its old state.
struct BucketCase
{
    unsigned int request;
    unsigned int buckets;
};

// The case in test listings, field by field (not its bytes).
void PrintTo(const BucketCase& c, std::ostream* os)
{
    *os << "request " << c.request << ", buckets " << c.buckets;
}

class HashTableBuckets : public ::testing::TestWithParam<BucketCase>
{
};

TEST_P(HashTableBuckets, CountChosenFromTheRequest)
{
    const BucketCase& c = GetParam();
    // The count is the largest listed size not above the request, held between 53 and 6151: 388
    // still gives 193, 389 gives 389, and the largest request gives 6151.
    EXPECT_EQ(kSTD::HashTableBucketCount(c.request), c.buckets);
    UIntTable table(c.request);
    EXPECT_EQ(table.GetBucketCount(), c.buckets);
    EXPECT_EQ(table.GetBuckets().GetCount(), c.buckets);
    for (unsigned int b = 0; b < c.buckets; ++b)
    {
        ASSERT_EQ(table.GetBuckets().GetData()[b], nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HashTableBuckets,
                         ::testing::Values(BucketCase{0, 53}, BucketCase{96, 53}, BucketCase{97, 97},
                                           BucketCase{100, 97}, BucketCase{193, 193}, BucketCase{388, 193},
                                           BucketCase{389, 389}, BucketCase{769, 769}, BucketCase{1543, 1543},
                                           BucketCase{3079, 3079}, BucketCase{6150, 3079},
                                           BucketCase{6151, 6151}, BucketCase{0xFFFFFFFFu, 6151}));

// A key given as 32-bit words and the hash expected for it.
struct HashCase
{
    std::vector<uint32_t> words;
    uint32_t hash;
};

TEST(HashTableKey, HashOfWords)
{
    // The hash starts at 0 and, for each word, is shifted left by one and XORed with the word: {3,
    // 5} gives (3 << 1) ^ 5 = 3, and {1, 2, 3} goes 1, 0, 3. The shift drops the top bit and does
    // not rotate it, so 0x80000001 followed by 0 gives 2, not 3.
    const HashCase cases[] = {
        {{3, 5}, 3},
        {{1, 2, 3}, 3},
        {{0x80000001u, 0}, 2},
        {{100}, 100},
    };
    for (const HashCase& c : cases)
    {
        EXPECT_EQ(kSTD::HashKeyWords(c.words.data(), c.words.size() * 4), c.hash);
    }
    const unsigned long long wide = 0x0000000500000003ull; // low word 3, high word 5
    // The low word must come first: (3 << 1) ^ 5 is 3, whereas the other order would give (5 << 1)
    // ^ 3 = 9.
    EXPECT_EQ((kSTD::CHashTable<unsigned long long, unsigned int, Alloc>::CHashKey(wide).GetHash()), 3u);
    EXPECT_EQ(UIntTable::CHashKey(100u).GetHash(), 100u);
}

TEST(HashTableKey, WordsReadLittleEndianFromUnalignedBytes)
{
    // The leading 0xFF only pushes the key off word alignment. The eight bytes after it are the
    // words 1 and 2, whose hash is 2 ^ 2 = 0.
    unsigned char bytes[9] = {0xFF, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
    EXPECT_EQ(kSTD::HashKeyWords(bytes + 1, 8), (1u << 1) ^ 2u);
}

TEST(HashTable, UIntKeyLandsInItsBucket)
{
    // 100 % 53 is 47 and 100 % 97 is 3, so the same key shows which bucket count was used.
    UIntTable small(0);
    ASSERT_TRUE(small.Add(100u, 1u));
    EXPECT_NE(small.GetBuckets().GetElement(47), nullptr);
    UIntTable wide(97);
    ASSERT_TRUE(wide.Add(100u, 1u));
    EXPECT_NE(wide.GetBuckets().GetElement(3), nullptr);
}

TEST(HashTable, BucketIsTheHashModuloTheCountAtTheEdges)
{
    // An unsigned key is its own hash. Values next to multiples of each count and the ends of the
    // 32-bit range; the bucket is found by division here, independently of the table.
    for (const unsigned int count : {53u, 97u, 193u, 389u, 769u, 1543u, 3079u, 6151u})
    {
        // The last two keys sit at the highest multiple of the count that fits in 32 bits. For 53
        // that is 4294967254, which belongs in bucket 0, and the key one below it belongs in
        // bucket 52.
        const unsigned int keys[] = {0u,         1u,         count - 1,   count,       count + 1,
                                     2 * count - 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu,
                                     (0xFFFFFFFFu / count) * count, (0xFFFFFFFFu / count) * count - 1};
        for (const unsigned int key : keys)
        {
            UIntTable table(count);
            ASSERT_EQ(table.GetBucketCount(), count);
            ASSERT_TRUE(table.Add(key, 1u));
            // The table holds one entry, so Begin is that entry and its bucket is the one Add
            // chose.
            EXPECT_EQ(table.Begin().GetBucket(), key % count) << "key " << key << ", " << count << " buckets";
            unsigned int out = 0;
            EXPECT_TRUE(table.Get(key, out)) << "key " << key << ", " << count << " buckets";
        }
    }
}

TEST(HashTable, NewestDuplicateShadowsTheOlder)
{
    UIntTable table(0);
    unsigned int out = 0;
    EXPECT_FALSE(table.Get(7u, out));
    ASSERT_TRUE(table.Add(7u, 1u));
    // Add does not look for an equal key: the second entry goes in beside the first, and the count
    // becomes 2.
    ASSERT_TRUE(table.Add(7u, 2u));
    EXPECT_EQ(table.GetCount(), 2u);
    EXPECT_TRUE(table.Get(7u, out));
    EXPECT_EQ(out, 2u);
    // Remove takes out the entry that Get would have found and hands back its element, which
    // uncovers the older one.
    EXPECT_TRUE(table.Remove(7u, out));
    EXPECT_EQ(out, 2u);
    EXPECT_TRUE(table.Get(7u, out));
    EXPECT_EQ(out, 1u);
    EXPECT_TRUE(table.Remove(7u));
    // A value that no entry holds, so that a write to out on a miss would show.
    out = 99;
    EXPECT_FALSE(table.Get(7u, out));
    EXPECT_FALSE(table.Remove(7u, out));
    EXPECT_EQ(out, 99u) << "out untouched on a miss";
    EXPECT_EQ(table.GetCount(), 0u);
}

TEST(HashTable, RemovingTheLastEntryOfABucketNullsIt)
{
    UIntTable table(0);
    table.Add(5u, 1u);
    table.Add(58u, 2u); // same bucket as 5
    EXPECT_TRUE(table.Remove(5u));
    // 58 still lives in bucket 5, so its list has to stay. An empty list is not kept: the bucket
    // goes back to null with the last entry.
    EXPECT_NE(table.GetBuckets().GetElement(5), nullptr);
    EXPECT_TRUE(table.Remove(58u));
    EXPECT_EQ(table.GetBuckets().GetElement(5), nullptr);
    unsigned int out;
    EXPECT_FALSE(table.Get(58u, out));
}


TEST(HashTable, ARecycledListNodeTakesTheNewEntrysHash)
{
    // 5, 58 and 111 share bucket 5 of 53; removing 58 leaves its list node for the next entry.
    UIntTable table(0);
    table.Add(5u, 1u);
    table.Add(58u, 2u);
    ASSERT_TRUE(table.Remove(58u));
    const uint64_t before = kSTD::GetAllocationCount();
    ASSERT_TRUE(table.Add(111u, 3u));
    EXPECT_EQ(kSTD::GetAllocationCount() - before, 1u) << "only the hash node is new";
    unsigned int out = 0;
    EXPECT_TRUE(table.Get(111u, out));
    EXPECT_EQ(out, 3u);
    EXPECT_FALSE(table.Get(58u, out));
    EXPECT_TRUE(table.Get(5u, out));
    EXPECT_EQ(out, 1u);
    // Newest first, so the recycled node is at the front. It must report 111; a leftover 58 would
    // no longer match the entry it now carries.
    const UIntTable::CListNode* node = table.GetBuckets().GetElement(5)->GetFirst();
    EXPECT_EQ(node->GetHash(), 111u);
    EXPECT_EQ(node->GetNext()->GetHash(), 5u);
}
// Collects the keys in iteration order, so a test can compare content and order in one step. It
// reads the table without changing it.
std::vector<unsigned int> KeysInOrder(const UIntTable& table)
{
    std::vector<unsigned int> keys;
    for (UIntTable::CIterator it = table.Begin(); it != table.End(); ++it)
    {
        keys.push_back(it->GetKey());
    }
    return keys;
}

TEST(HashTable, IteratesBucketsUpwardNewestFirst)
{
    UIntTable table(0);
    EXPECT_EQ(table.Begin(), table.End());
    table.Add(40u, 0u);
    table.Add(5u, 0u);
    table.Add(58u, 0u);
    // 58 and 5 share bucket 5 and come out newest first. 40 follows although it was added before
    // them, because bucket order outranks insertion order.
    EXPECT_EQ(KeysInOrder(table), (std::vector<unsigned int>{58, 5, 40}));
    UIntTable::CIterator it = table.Begin();
    EXPECT_EQ(it.GetBucket(), 5u);
    EXPECT_EQ(it->GetElement(), 0u);
}

TEST(HashTable, AddReportsThePositionOfTheNewEntry)
{
    UIntTable table(0);
    UIntTable::CIterator position;
    ASSERT_TRUE(table.Add(UIntTable::CHashKey(40u), 4u, position));
    // With a single entry, the reported position has to equal Begin, and it must be good enough to
    // pass straight to Remove.
    EXPECT_EQ(position, table.Begin());
    EXPECT_EQ(position.GetBucket(), 40u);
    EXPECT_EQ(position->GetElement(), 4u);
    EXPECT_TRUE(table.Remove(position));
    EXPECT_EQ(table.GetCount(), 0u);
}

TEST(HashTable, RemovingWhileIteratingVisitsEveryEntry)
{
    UIntTable table(0);
    std::multiset<unsigned int> added;
    // With 53 buckets, 1, 54 and 107 share bucket 1, 52 and 105 share the last bucket, and 300
    // sits alone in bucket 35. The repeated 7 is why the visited keys are gathered in a multiset:
    // a set would hide a skipped or doubled visit.
    for (unsigned int k : {1u, 54u, 107u, 2u, 52u, 105u, 7u, 7u, 300u})
    {
        ASSERT_TRUE(table.Add(k, k * 10));
        added.insert(k);
    }
    std::multiset<unsigned int> visited;
    // The end position is taken once, before the removals, and has to stay comparable while lists
    // disappear.
    const UIntTable::CIterator end = table.End();
    UIntTable::CIterator it = table.Begin();
    while (it != end)
    {
        // Step a copy first: once Remove has taken the entry away, its position can no longer be
        // used to find the next one. The step may cross into another bucket, so removing the last
        // entry of this one must not disturb next.
        UIntTable::CIterator next = it;
        ++next;
        visited.insert(it->GetKey());
        EXPECT_EQ(it->GetElement(), it->GetKey() * 10);
        EXPECT_TRUE(table.Remove(it));
        it = next;
    }
    EXPECT_EQ(visited, added);
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_EQ(table.Begin(), table.End());
    for (unsigned int b = 0; b < table.GetBucketCount(); ++b)
    {
        EXPECT_EQ(table.GetBuckets().GetElement(b), nullptr);
    }
}

// A position that names no entry of this table is refused and both tables keep their content. The
// two tables hold the same key in the same bucket, so neither key nor bucket number is enough to
// tell their positions apart.
TEST(HashTable, EndAndForeignPositionsAreNotRemoved)
{
    UIntTable table(0);
    UIntTable other(0);
    EXPECT_FALSE(table.Remove(table.End()));
    EXPECT_FALSE(table.Remove(table.Begin()));
    // A default-constructed position belongs to no table.
    EXPECT_FALSE(table.Remove(UIntTable::CIterator()));
    table.Add(3u, 1u);
    other.Add(3u, 1u);
    EXPECT_FALSE(table.Remove(table.End()));
    EXPECT_FALSE(table.Remove(other.Begin()));
    EXPECT_EQ(table.GetCount(), 1u);
    EXPECT_EQ(other.GetCount(), 1u);
    UIntTable::CIterator it = table.Begin();
    ++it;
    EXPECT_EQ(it, table.End());
    ++it;
    EXPECT_EQ(it, table.End()) << "stepping the end position stays there";
    EXPECT_EQ(KeysInOrder(table), (std::vector<unsigned int>{3}));
}

// A 71-byte key with its own equality: the last three bytes are not hashed but are compared.
#pragma pack(push, 1)
struct SOddKey
{
    // 17 words are 68 bytes, which leaves three bytes after the last full word.
    uint32_t words[17];
    unsigned char tail[3];
    // Comparing raw bytes works because the packing leaves no padding. Without it the struct would
    // grow to 72 bytes and an undefined byte would take part.
    bool operator==(const SOddKey& other) const { return std::memcmp(this, &other, sizeof(SOddKey)) == 0; }
};
#pragma pack(pop)
static_assert(sizeof(SOddKey) == 71);

TEST(HashTable, TrailingBytesEnterEqualityNotTheHash)
{
    kSTD::CHashTable<SOddKey, unsigned int, Alloc> table(0);
    SOddKey a;
    std::memset(&a, 0, sizeof a);
    a.words[0] = 9;
    a.words[16] = 4;
    SOddKey b = a;
    b.tail[2] = 1;
    using Key = decltype(table)::CHashKey;
    // The keys differ in the last tail byte alone, so they have the same hash and share a bucket;
    // operator== is what separates them.
    EXPECT_EQ(Key(a).GetHash(), Key(b).GetHash());
    ASSERT_TRUE(table.Add(a, 1u));
    unsigned int out = 0;
    EXPECT_FALSE(table.Get(b, out));
    ASSERT_TRUE(table.Add(b, 2u));
    EXPECT_TRUE(table.Get(a, out));
    // b is newer and in the same bucket but must not shadow a, since the keys are unequal.
    EXPECT_EQ(out, 1u);
    EXPECT_TRUE(table.Get(b, out));
    EXPECT_EQ(out, 2u);
}

// A 76-byte key without operator==, compared byte for byte, padding included.
struct SSamplerLikeKey
{
    uint32_t words[18];
    uint8_t flag; // followed by three bytes of padding
};
static_assert(sizeof(SSamplerLikeKey) == 76);

TEST(HashTable, KeysWithoutEqualityCompareAllBytes)
{
    kSTD::CHashTable<SSamplerLikeKey, void*, __GFXallocator> table(97);
    EXPECT_EQ(table.GetBucketCount(), 97u);
    SSamplerLikeKey a;
    // Clearing the whole object gives the padding known values, which setting the members alone
    // would not do.
    std::memset(&a, 0, sizeof a);
    a.words[3] = 0x1234;
    a.flag = 1;
    SSamplerLikeKey b;
    std::memset(&b, 0, sizeof b);
    // Copied with memcpy because struct assignment need not carry the padding bytes across.
    std::memcpy(&b, &a, sizeof a);
    // 18 words and the flag end at offset 73, so byte 75 is the last of the three padding bytes.
    reinterpret_cast<unsigned char*>(&b)[75] = 0xEE; // padding differs
    int value = 0;
    ASSERT_TRUE(table.Add(a, &value));
    void* out = nullptr;
    EXPECT_TRUE(table.Get(a, out));
    EXPECT_EQ(out, &value);
    out = nullptr;
    EXPECT_FALSE(table.Get(b, out)) << "the whole key, padding included, is compared";
}

TEST(HashTable, FailedAddLeavesTheTableUnchanged)
{
    // First into an empty bucket (list, hash node, list node), then into one that has a list.
    for (const bool bucketInUse : {false, true})
    {
        // The callback gets the number of the allocation to fail and returns whether that failure
        // was reached. Once n is past the last allocation of Add, the call has to succeed and the
        // callback returns false.
        const int failures = kstd_test::ForEachAllocationFailure(
            [bucketInUse](uint64_t n)
            {
                UIntTable table(0);
                table.Add(1u, 10u);
                if (bucketInUse)
                {
                    // 54 joins 1 in bucket 1, where 107 will go as well (107 % 53 is 1). In the
                    // other case 40 goes to bucket 40, which is still null.
                    table.Add(54u, 540u);
                }
                const unsigned int count = table.GetCount();
                const std::vector<unsigned int> before = KeysInOrder(table);
                bool added, fired;
                {
                    // The failure is armed for this one Add and its scope ends before the checks,
                    // so the later Add calls run without it. Fired has to be read while the object
                    // still exists.
                    FailNthAllocation fail(n);
                    added = table.Add(bucketInUse ? 107u : 40u, 7u);
                    fired = fail.Fired();
                }
                if (!fired)
                {
                    EXPECT_TRUE(added);
                    return false;
                }
                EXPECT_FALSE(added);
                EXPECT_EQ(table.GetCount(), count);
                EXPECT_EQ(KeysInOrder(table), before);
                if (!bucketInUse)
                {
                    // The new list may already have been allocated when a node fails, so a failed
                    // Add has to take it back.
                    EXPECT_EQ(table.GetBuckets().GetElement(40), nullptr) << "no empty list left behind";
                }
                unsigned int out;
                EXPECT_FALSE(table.Get(bucketInUse ? 107u : 40u, out));
                EXPECT_TRUE(table.Add(40u, 7u)) << "still usable";
                EXPECT_TRUE(table.Get(40u, out));
                return true;
            });
        // An occupied bucket already has its list, which saves one of the three allocations.
        EXPECT_EQ(failures, bucketInUse ? 2 : 3);
    }
}

TEST(HashTable, TableWithoutBucketsRefusesEverything)
{
    FailNthAllocation fail(2); // the table object, then its bucket block
    UIntTable* table = new UIntTable(0);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(fail.Fired());
    kSTD::SetAllocationFailure(0);
    EXPECT_FALSE(table->HasBuckets());
    // Without a bucket array there is no bucket to compute, so each call has to check for it
    // before it takes the hash modulo the count.
    EXPECT_FALSE(table->Add(5u, 1u));
    unsigned int out = 3;
    EXPECT_FALSE(table->Get(5u, out));
    EXPECT_FALSE(table->Remove(5u, out));
    EXPECT_FALSE(table->Remove(5u));
    EXPECT_EQ(out, 3u);
    EXPECT_EQ(table->Begin(), table->End());
    EXPECT_FALSE(table->Remove(table->Begin()));
    EXPECT_EQ(table->GetCount(), 0u);
    // The destructor also has to cope with the absent bucket array.
    delete table;
}

TEST(HashTable, ConstructionFailuresLeakNothing)
{
    kstd_test::ForEachAllocationFailure(
        [](uint64_t n)
        {
            FailNthAllocation fail(n);
            UIntTable* table = new UIntTable(0);
            // Read before Add, so that only failures during construction count. In the first run
            // past them the failure is still armed and may hit Add, whose result is therefore
            // ignored.
            const bool fired = fail.Fired();
            // A failed allocation of the table object makes new yield null instead of throwing, so
            // there is nothing to delete.
            if (table != nullptr)
            {
                table->Add(1u, 1u);
                delete table;
            }
            return fired;
        });
}

TEST(HashTable, TeardownFreesEveryListLeftAfterOthersWereEmptied)
{
    // Buckets 1 to 6 of 53 get lists in that order; emptying the oldest, a middle and the newest list
    // (and one list twice over) must leave the teardown every list still held, and nothing else.
    const int64_t live = kSTD::GetLiveBlockCount();
    auto* table = new UIntTable(0);
    ASSERT_NE(table, nullptr);
    for (unsigned int k = 1; k <= 6; ++k)
    {
        ASSERT_TRUE(table->Add(k, k));
    }
    ASSERT_TRUE(table->Add(56u, 56u)); // a second entry in bucket 3
    // Key 3 leaves bucket 3 in use because 56 is still there; removing 56 then empties it. Buckets
    // 1, 6 and 4 lose their single entry at once.
    for (unsigned int k : {1u, 3u, 6u, 56u, 4u})
    {
        ASSERT_TRUE(table->Remove(k)) << k;
    }
    ASSERT_TRUE(table->Add(3u, 33u)); // bucket 3 gets a new list
    std::vector<unsigned int> buckets;
    for (unsigned int b = 0; b < table->GetBucketCount(); ++b)
    {
        if (table->GetBuckets().GetElement(b) != nullptr)
        {
            buckets.push_back(b);
        }
    }
    // Buckets 2 and 5 were never touched, and bucket 3 is back with the list made for the second
    // key 3.
    EXPECT_EQ(buckets, (std::vector<unsigned int>{2, 3, 5}));
    EXPECT_EQ(KeysInOrder(*table), (std::vector<unsigned int>{2, 3, 5}));
    delete table;
    // The count returns to its starting value only if the teardown freed the lists that remain and
    // did not free an emptied one again.
    EXPECT_EQ(live, kSTD::GetLiveBlockCount());
}

TEST(HashTable, DestroyingLeavesPointeesAlone)
{
    const int64_t live = kSTD::GetLiveBlockCount();
    void* pointee = gfxAllocMem(8, nullptr, 0);
    auto* table = new kSTD::CHashTable<unsigned long long, void*, Alloc>(0);
    ASSERT_NE(table, nullptr);
    for (unsigned long long k = 0; k < 200; ++k)
    {
        // The shift binds tighter than the or, so both words of the key are k and its hash is (k
        // << 1) ^ k; k = 5 gives 15. With 200 entries in 53 buckets, some lists must hold at least
        // four.
        ASSERT_TRUE(table->Add(k << 32 | k, pointee));
    }
    EXPECT_EQ(table->GetCount(), 200u);
    delete table;
    // The one block above the starting count is the pointee, which 200 entries shared. A table
    // that freed its elements would have released it.
    EXPECT_EQ(live + 1, kSTD::GetLiveBlockCount());
    gfxFreeMem(pointee, nullptr, 0);
}

} // namespace

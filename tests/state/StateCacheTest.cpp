// The state-cache template and its entries: key hashing and equality over whole words and trailing bytes,
// bucket counts, lookups on a hit, on a lost entry and on a miss, stamping only on success, pre-allocation,
// the least-recently-used release by threshold, and the removal of a deleted shader's entries.
#include "kstd/GfxMem.h"
#include "tests/state/support/FakeCacheMemory.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace stateTest
{
namespace
{

using CCache4 = CKernelProgramStateCache<SKey<4>, CTestEntry<4>>;
using CCache177 = CKernelProgramStateCache<SKey<177>, CTestEntry<177>>;
using CCache207 = CKernelProgramStateCache<SKey<207>, CTestEntry<207>>;

class StateCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EntryLog() = SEntryLog();
        m_Blocks = kSTD::GetLiveBlockCount();
        m_Owner = new CFakeCacheOwner;
        m_Owner->AddRef();
        m_Cache = new CCache4(128, m_Owner);
        m_Cache->AddRef();
    }
    void TearDown() override
    {
        CFakeCacheMemory* memory = m_Owner->memory;
        m_Cache->Release();
        EXPECT_EQ(memory->live, 0); // the entries gave their copies back
        EXPECT_EQ(EntryLog().deletes, EntryLog().creates - m_CreateFailures);
        m_Owner->Release();
        EXPECT_EQ(kSTD::GetLiveBlockCount(), m_Blocks);
    }

    CTestEntry<4>* Entry(HANDLE_TYPE h) { return static_cast<CTestEntry<4>*>(h); }
    HANDLE_TYPE Lookup(uint32_t handle)
    {
        HANDLE_TYPE out = nullptr;
        EXPECT_EQ(m_Cache->AllocateData(MakeKey<4>(handle), out), RETVAL_SUCCESS);
        return out;
    }

    CFakeCacheOwner* m_Owner = nullptr;
    CCache4* m_Cache = nullptr;
    int64_t m_Blocks = 0;
    int m_CreateFailures = 0;
};

TEST(StateCacheKeys, BucketCountFollowsTheCapacity)
{
    CFakeCacheOwner* owner = new CFakeCacheOwner;
    owner->AddRef();
    const struct
    {
        unsigned capacity;
        unsigned buckets;
    } cases[] = {{96, 53}, {97, 97}, {128, 97}, {193, 193}, {8192, 6151}, {6151, 6151}, {100000, 6151}};
    for (const auto& c : cases)
    {
        CCache4 cache(c.capacity, owner);
        EXPECT_EQ(cache.GetBucketCount(), c.buckets) << c.capacity;
        EXPECT_EQ(cache.GetCapacity(), c.capacity);
    }
    owner->Release();
}

TEST(StateCacheKeys, HashOverWholeWords)
{
    const uint32_t one[1] = {0xDEADBEEF};
    EXPECT_EQ(SStateCacheKey::Hash(one, 4), 0xDEADBEEFu); // a one-word key is its own hash
    const uint32_t three[3] = {1, 2, 3};
    EXPECT_EQ(SStateCacheKey::Hash(three, 12), 3u); // ((1 << 1) ^ 2) << 1 ^ 3
    const uint32_t lost[2] = {0x80000000u, 0};
    EXPECT_EQ(SStateCacheKey::Hash(lost, 8), 0u); // the bit shifted out is gone
    unsigned char tail[7] = {1, 0, 0, 0, 9, 9, 9};
    EXPECT_EQ(SStateCacheKey::Hash(tail, 7), 1u); // trailing bytes do not enter
}

TEST(StateCacheKeys, EqualityComparesTrailingBytesUnderTheirMask)
{
    SKey<177> a = MakeKey<177>(5);
    SKey<177> b = a;
    EXPECT_TRUE(SStateCacheKey::IsEqualTo(&a, &b, sizeof(a)));
    b.Rest[sizeof(b.Rest) - 1] = 1;
    EXPECT_FALSE(SStateCacheKey::IsEqualTo(&a, &b, sizeof(a)));
    EXPECT_EQ(SStateCacheKey::Hash(&a, sizeof(a)), SStateCacheKey::Hash(&b, sizeof(b)));
    EXPECT_EQ(SStateCacheKey::mask[0], 0u);
    EXPECT_EQ(SStateCacheKey::mask[3], 0x00FFFFFFu);
    // A change of any one byte, first, inside a word, in the last whole word or in the tail, tells
    // the keys apart.
    for (size_t i = 0; i < sizeof(a); ++i)
    {
        SKey<177> c = a;
        reinterpret_cast<unsigned char*>(&c)[i] ^= 0x80u;
        EXPECT_FALSE(SStateCacheKey::IsEqualTo(&a, &c, sizeof(a))) << "byte " << i;
    }
}

TEST(StateCacheKeys, KeysDifferingOnlyInTrailingBytesAreDifferentEntriesOfOneBucket)
{
    EntryLog() = SEntryLog();
    CFakeCacheOwner* owner = new CFakeCacheOwner;
    owner->AddRef();
    {
        CCache177 cache(8192, owner);
        HANDLE_TYPE first = nullptr;
        HANDLE_TYPE second = nullptr;
        SKey<177> key = MakeKey<177>(7);
        ASSERT_EQ(cache.AllocateData(key, first), RETVAL_SUCCESS);
        key.Rest[sizeof(key.Rest) - 1] = 0x80;
        ASSERT_EQ(cache.AllocateData(key, second), RETVAL_SUCCESS);
        EXPECT_NE(first, second);
        EXPECT_EQ(cache.GetCount(), 2u);
        const auto& position = static_cast<CTestEntry<177>*>(first)->GetPosition();
        EXPECT_EQ(position.GetBucket(), static_cast<CTestEntry<177>*>(second)->GetPosition().GetBucket());
    }
    {
        CCache207 cache(8192, owner);
        HANDLE_TYPE entries[4] = {};
        for (unsigned i = 0; i < 3; ++i)
        {
            SKey<207> key = MakeKey<207>(7);
            if (i > 0)
            {
                key.Rest[sizeof(key.Rest) - i] = 1; // one of the last three bytes
            }
            ASSERT_EQ(cache.AllocateData(key, entries[i]), RETVAL_SUCCESS);
        }
        EXPECT_EQ(cache.GetCount(), 3u);
        SKey<207> again = MakeKey<207>(7);
        ASSERT_EQ(cache.AllocateData(again, entries[3]), RETVAL_SUCCESS);
        EXPECT_EQ(entries[3], entries[0]);
    }
    owner->Release();
}

TEST_F(StateCache, MissCreatesAllocatesAndStamps)
{
    HANDLE_TYPE h = Lookup(11);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(EntryLog().creates, 1);
    EXPECT_EQ(EntryLog().allocateCalls, 1);
    EXPECT_EQ(m_Cache->GetCount(), 1u);
    EXPECT_EQ(m_Cache->GetClock(), 1u);
    EXPECT_EQ(Entry(h)->GetStamp(), 1u);
    // The GPU copy is an exact copy at the entry's alignment.
    SFakeBlock* block = AsBlock(Entry(h)->GetIndirectState());
    ASSERT_NE(block, nullptr);
    const unsigned char* data = block->bytes.data() + block->used - CTestEntry<4>::kBytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 64, 0u);
    EXPECT_EQ(std::memcmp(data, Entry(h)->m_Bytes, CTestEntry<4>::kBytes), 0);
}

TEST_F(StateCache, HitOnAResidentEntryOnlyAsksIsLost)
{
    HANDLE_TYPE h = Lookup(11);
    const int isLost = EntryLog().isLost;
    EXPECT_EQ(Lookup(11), h);
    EXPECT_EQ(EntryLog().isLost, isLost + 1);
    EXPECT_EQ(EntryLog().allocateCalls, 1);
    EXPECT_EQ(EntryLog().reallocateCalls, 0);
    EXPECT_EQ(Entry(h)->GetStamp(), 2u);
    EXPECT_EQ(m_Cache->GetCount(), 1u);
}

TEST_F(StateCache, HitOnALostEntryReallocatesAndStampsOnlyOnSuccess)
{
    HANDLE_TYPE h = Lookup(11);
    AsBlock(Entry(h)->GetIndirectState())->hasBlock = false; // the manager took the memory back
    EXPECT_TRUE(Entry(h)->IsLost());
    m_Owner->memory->reallocateResult = RETVAL_CODE_HEAP_FULL;
    HANDLE_TYPE out = nullptr;
    EXPECT_EQ(m_Cache->AllocateData(MakeKey<4>(11), out), RETVAL_CODE_HEAP_FULL);
    EXPECT_EQ(out, h); // still handed out
    EXPECT_EQ(Entry(h)->GetStamp(), 1u);
    EXPECT_EQ(m_Cache->GetClock(), 1u);
    m_Owner->memory->reallocateResult = RETVAL_SUCCESS;
    EXPECT_EQ(Lookup(11), h);
    EXPECT_EQ(m_Owner->memory->reallocates, 2); // through Reallocate, not Allocate
    EXPECT_EQ(m_Owner->memory->allocates, 1);
    EXPECT_FALSE(Entry(h)->IsLost());
    EXPECT_EQ(Entry(h)->GetStamp(), 2u);
}

TEST_F(StateCache, FailedFirstAllocateKeepsTheEntryLostAndUnstamped)
{
    m_Owner->memory->allocateResult = RETVAL_CODE_HEAP_FULL;
    HANDLE_TYPE out = nullptr;
    EXPECT_EQ(m_Cache->AllocateData(MakeKey<4>(3), out), RETVAL_CODE_HEAP_FULL);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(m_Cache->GetCount(), 1u);
    EXPECT_EQ(Entry(out)->GetStamp(), 0u);
    EXPECT_TRUE(Entry(out)->IsLost());
    m_Owner->memory->allocateResult = RETVAL_SUCCESS;
    EXPECT_EQ(Lookup(3), out);
    EXPECT_EQ(EntryLog().reallocateCalls, 1);
    EXPECT_EQ(Entry(out)->GetStamp(), 1u);
}

TEST_F(StateCache, FailedCreateAddsNothing)
{
    EntryLog().createResult = RETVAL_OUT_OF_MEMORY;
    m_CreateFailures = 1;
    HANDLE_TYPE out = reinterpret_cast<HANDLE_TYPE>(this);
    EXPECT_EQ(m_Cache->AllocateData(MakeKey<4>(3), out), RETVAL_OUT_OF_MEMORY);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(m_Cache->GetCount(), 0u);
    EntryLog().createResult = RETVAL_SUCCESS;
}

TEST_F(StateCache, FailedInsertionDeletesTheEntry)
{
    HANDLE_TYPE out = reinterpret_cast<HANDLE_TYPE>(this);
    kSTD::SetAllocationFailure(2); // the entry, then the bucket's list
    EXPECT_EQ(m_Cache->AllocateData(MakeKey<4>(3), out), RETVAL_OUT_OF_MEMORY);
    kSTD::SetAllocationFailure(0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(m_Cache->GetCount(), 0u);
    EXPECT_EQ(EntryLog().deletes, 1);
    EXPECT_EQ(EntryLog().allocateCalls, 0);
}

TEST_F(StateCache, PreAllocationMakesALostEntryAndAHitReturnsIt)
{
    HANDLE_TYPE made = nullptr;
    EXPECT_EQ(m_Cache->PreAllocateData(MakeKey<4>(9), made), RETVAL_SUCCESS);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(EntryLog().allocateCalls, 0);
    EXPECT_EQ(m_Cache->GetClock(), 0u);
    EXPECT_EQ(Entry(made)->GetStamp(), 0u);
    EXPECT_TRUE(Entry(made)->IsLost());
    // A hit hands back the entry found, whatever the caller put in.
    HANDLE_TYPE found = reinterpret_cast<HANDLE_TYPE>(this);
    EXPECT_EQ(m_Cache->PreAllocateData(MakeKey<4>(9), found), RETVAL_SUCCESS);
    EXPECT_EQ(found, made);
    EXPECT_EQ(m_Cache->GetCount(), 1u);
    // Its first lookup gives it its copy through Reallocate.
    EXPECT_EQ(Lookup(9), made);
    EXPECT_EQ(EntryLog().reallocateCalls, 1);
    EXPECT_FALSE(Entry(made)->IsLost());
}

TEST_F(StateCache, LeastRecentlyUsedReleaseByThreshold)
{
    EXPECT_FALSE(m_Cache->FreeLeastRecentlyUsedData());
    HANDLE_TYPE e[4];
    for (uint32_t i = 0; i < 4; ++i)
    {
        e[i] = Lookup(i + 1); // stamps 1 to 4
    }
    const uint32_t order[] = {1, 1, 2, 3, 4, 4};
    for (uint32_t handle : order)
    {
        Lookup(handle);
    }
    // Clock 10, count 4: threshold 8; stamps 6, 7 go, 8 and 10 stay.
    ASSERT_EQ(m_Cache->GetClock(), 10u);
    EXPECT_EQ(Entry(e[0])->GetStamp(), 6u);
    EXPECT_EQ(Entry(e[1])->GetStamp(), 7u);
    EXPECT_EQ(Entry(e[2])->GetStamp(), 8u);
    EXPECT_EQ(Entry(e[3])->GetStamp(), 10u);
    EXPECT_TRUE(m_Cache->FreeLeastRecentlyUsedData());
    EXPECT_TRUE(Entry(e[0])->IsLost());
    EXPECT_TRUE(Entry(e[1])->IsLost());
    EXPECT_FALSE(Entry(e[2])->IsLost());
    EXPECT_FALSE(Entry(e[3])->IsLost());
    EXPECT_EQ(m_Cache->GetCount(), 4u);
    EXPECT_EQ(m_Owner->memory->deallocates, 2);
    // Nothing new the second time.
    EXPECT_FALSE(m_Cache->FreeLeastRecentlyUsedData());
    EXPECT_EQ(m_Owner->memory->deallocates, 2);
}

TEST_F(StateCache, YoungCacheKeepsItsCopies)
{
    // Ten entries made ahead (no copy, stamp 0) and one resident: count 11, clock 1.
    for (uint32_t i = 0; i < 10; ++i)
    {
        HANDLE_TYPE out = nullptr;
        ASSERT_EQ(m_Cache->PreAllocateData(MakeKey<4>(100 + i), out), RETVAL_SUCCESS);
    }
    HANDLE_TYPE resident = Lookup(1);
    ASSERT_EQ(m_Cache->GetClock(), 1u);
    // clock - count/2 would wrap round and release the resident entry; the threshold stays at 0.
    EXPECT_FALSE(m_Cache->FreeLeastRecentlyUsedData());
    EXPECT_FALSE(Entry(resident)->IsLost());
}

TEST_F(StateCache, FreeShaderDataRemovesTheShadersEntriesAndTheOwnersCurrentOne)
{
    HANDLE_TYPE a = Lookup(0x10);
    HANDLE_TYPE b = Lookup(0x20);
    EXPECT_EQ(m_Cache->FreeShaderData(MakeKey<4>(0)), 0u); // null handle fields remove nothing
    EXPECT_EQ(m_Cache->GetCount(), 2u);
    HANDLE_TYPE current = a;
    EXPECT_EQ(m_Cache->FreeShaderData(MakeKey<4>(0x10), &current), 1u);
    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(m_Cache->GetCount(), 1u);
    EXPECT_EQ(m_Owner->memory->deallocates, 1); // its GPU copy went with it
    HANDLE_TYPE kept = b;
    EXPECT_EQ(m_Cache->FreeShaderData(MakeKey<4>(0x30), &kept), 0u);
    EXPECT_EQ(kept, b);
    // A new lookup of the removed key compiles again.
    Lookup(0x10);
    EXPECT_EQ(EntryLog().creates, 3);
}

// Lookups that alternate between keys, as a swap between two program pairs does: every lookup of a key
// seen before answers that key's one entry and stamps it, whichever of the last found it is; a key that
// differs in any one byte is a new entry; an entry removed with its shader is never answered again.
TEST(StateCacheLookups, AlternatingKeysAnswerTheirOwnEntriesAndAChangedByteMisses)
{
    EntryLog() = SEntryLog();
    CFakeCacheOwner* owner = new CFakeCacheOwner;
    owner->AddRef();
    {
        CCache207 cache(8192, owner);
        // Keys by name: A and B two pairs, C a third, and A with one byte changed at each of a few places.
        auto key = [](char name) {
            SKey<207> k = MakeKey<207>(name == 'B' ? 0x20 : name == 'C' ? 0x30 : 0x10, 5);
            switch (name)
            {
            case '1': k.Rest[0] = 6; break;
            case '2': k.Rest[100] = 6; break;
            case '3': k.Rest[sizeof(k.Rest) - 1] = 6; break; // a trailing byte past the last whole word
            default: break;
            }
            return k;
        };
        const char sequence[] = "ABABACBCAB1A2B3AB";
        std::map<char, HANDLE_TYPE> entries;
        std::map<HANDLE_TYPE, char> names;
        for (const char* n = sequence; *n != 0; ++n)
        {
            SCOPED_TRACE(std::string("lookup ") + *n + " at " + std::to_string(n - sequence));
            const uint64_t clock = cache.GetClock();
            HANDLE_TYPE out = nullptr;
            ASSERT_EQ(cache.AllocateData(key(*n), out), RETVAL_SUCCESS);
            ASSERT_NE(out, nullptr);
            const auto seen = entries.find(*n);
            if (seen == entries.end())
            {
                EXPECT_EQ(names.count(out), 0u) << "a new key answered the entry of " << names[out];
                entries[*n] = out;
                names[out] = *n;
            }
            else
            {
                EXPECT_EQ(out, seen->second) << "answered the entry of " << names[out];
            }
            EXPECT_EQ(static_cast<CTestEntry<207>*>(out)->GetStamp(), clock + 1);
        }
        EXPECT_EQ(cache.GetCount(), entries.size());
        EXPECT_EQ(EntryLog().creates, static_cast<int>(entries.size()));

        // A is among the last found; its removal must not leave it to be answered.
        HANDLE_TYPE out = nullptr;
        ASSERT_EQ(cache.AllocateData(key('A'), out), RETVAL_SUCCESS);
        HANDLE_TYPE current = out;
        EXPECT_EQ(cache.FreeShaderData(MakeKey<207>(0x10), &current), 4u); // A and its three changed keys
        EXPECT_EQ(current, nullptr);
        const int creates = EntryLog().creates;
        ASSERT_EQ(cache.AllocateData(key('A'), out), RETVAL_SUCCESS);
        EXPECT_EQ(EntryLog().creates, creates + 1);
        ASSERT_EQ(cache.AllocateData(key('B'), out), RETVAL_SUCCESS);
        EXPECT_EQ(out, entries['B']);
    }
    owner->Release();
}

// An entry that sets none of the base's fields.
class CBareEntry : public CPrivateStateCacheData<SKey<4>, void*>
{
public:
    using CPrivateStateCacheData::CPrivateStateCacheData;
    RETVAL Allocate() override { return RETVAL_SUCCESS; }
    RETVAL Reallocate() override { return RETVAL_SUCCESS; }
    RETVAL Initialize() override { return RETVAL_SUCCESS; }
    RETVAL Reinitialize() override { return RETVAL_SUCCESS; }
    void DebugIndirectState(const void*) override {}
};

TEST(StateCacheEntry, ConstructionDefaults)
{
    CBareEntry entry(nullptr, MakeKey<4>(0x42));
    EXPECT_EQ(entry.GetStateType(), STATE_CACHE_INDIRECT_NONE);
    EXPECT_EQ(entry.GetAlignment(), 0u);
    EXPECT_FALSE(entry.UsesIndirectState());
    EXPECT_EQ(entry.GetStamp(), 0u);
    EXPECT_EQ(entry.GetSize(), 0u);
    EXPECT_EQ(entry.GetValue(), nullptr);
    EXPECT_EQ(entry.GetKey().Handle, 0x42u);
    EXPECT_EQ(entry.GetPosition().GetNode(), nullptr);
    EXPECT_FALSE(entry.IsLost());
    EXPECT_EQ(entry.GetRefCount(), 0u);
    // Without an owner there is no memory to make a copy in.
    EXPECT_EQ(entry.CreateIndirectState(nullptr, 4), RETVAL_FAILURE);
}

TEST(StateCacheEntry, FreshEntryAndItsCopyStates)
{
    CFakeCacheOwner* owner = new CFakeCacheOwner;
    owner->AddRef();
    CFakeCacheMemory* memory = owner->memory;
    CTestEntry<4>* entry = new CTestEntry<4>(owner, MakeKey<4>(1));
    entry->AddRef();
    // A plain base entry: type -1, no alignment, no indirect state used, never lost.
    {
        CTestEntry<4> plain(owner, MakeKey<4>(2));
        plain.SetUsesIndirectState(false);
        EXPECT_FALSE(plain.IsLost());
        plain.Deallocate();
        EXPECT_EQ(memory->deallocates, 0);
    }
    CPublicStateCacheData* base = entry;
    EXPECT_EQ(base->GetStamp(), 0u);
    EXPECT_TRUE(base->IsLost()); // uses indirect state and has none
    base->Deallocate();
    base->SetIndirectStateActive();
    EXPECT_EQ(memory->deallocates, 0);
    EXPECT_EQ(memory->actives, 0);

    // Zero fill for null data.
    ASSERT_EQ(entry->CreateIndirectState(nullptr, 16), RETVAL_SUCCESS);
    SFakeBlock* block = AsBlock(entry->GetIndirectState());
    const unsigned char* p = block->bytes.data() + block->used - 16;
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(p[i], 0u);
    }
    entry->SetIndirectStateActive();
    EXPECT_EQ(memory->actives, 1);
    // Taken back: made again through Reallocate.
    block->hasBlock = false;
    ASSERT_EQ(entry->RecreateIndirectState(entry->m_Bytes, 8), RETVAL_SUCCESS);
    EXPECT_EQ(memory->reallocates, 1);
    EXPECT_EQ(memory->allocates, 1);
    // Destruction hands the state back even when the entry says it keeps none.
    entry->SetUsesIndirectState(false);
    entry->Release();
    EXPECT_EQ(memory->live, 0);
    bool destroyed = false;
    memory->destroyed = &destroyed;
    owner->Release();
    EXPECT_TRUE(destroyed); // the owner deletes its memory
}

} // namespace
} // namespace stateTest

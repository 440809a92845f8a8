// CStateCache: maps a fixed-size key, hashed and compared as raw bytes, to exactly one entry that owns the
// result built for that key and its GPU copy. Lookups stamp entries with a use clock; when general-state
// memory runs out, the GPU copies of entries not used within the last count/2 lookups are given back.
// CKernelProgramStateCache adds the removal of every entry built from a deleted shader.
#pragma once

#include "GHAL3D/state/StateCacheData.h"
#include "kstd/HashTable.h"

#include <cstring>
#include <stdint.h>
#include <type_traits>

namespace GHAL3D
{

struct SStateCacheKey
{
    // Masks of the t low bytes of a little-endian word, indexed by t.
    static constexpr uint32_t mask[4] = {0x00000000u, 0x000000FFu, 0x0000FFFFu, 0x00FFFFFFu};

    static uint32_t Word(const unsigned char* p)
    {
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }

    // The two keys' bytes all equal.
    static bool IsEqualTo(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

    // h = w0, then h = (h << 1) ^ wi over the whole words; trailing bytes do not enter.
    static uint32_t Hash(const void* key, size_t size) { return kSTD::HashKeyWords(key, size); }
};

template <class Key, class Data>
class CStateCache : public kSTD::CObject<CAllocator>
{
    static_assert(sizeof(Key) >= 4, "a key holds at least one word");
    static_assert(std::is_trivially_copyable_v<Key>, "keys are compared as raw bytes");

public:
    using CTable = kSTD::CHashTable<Key, void*, CAllocator>;
    using CHashKey = typename CTable::CHashKey;
    using CPosition = typename CTable::CIterator;
    using CListNode = typename CTable::CListNode;

    CStateCache(unsigned capacity, CStateProcessorCache* owner)
        : m_pOwner(owner), m_Table(capacity), m_Count(0), m_Capacity(capacity), m_Clock(0)
    {
    }
    // Entries go with the cache; their destructors return their GPU copies.
    ~CStateCache() override
    {
        CPosition it = m_Table.Begin();
        while (it != m_Table.End())
        {
            Data* entry = static_cast<Data*>(it->GetElement());
            ++it;
            if (entry != nullptr)
            {
                Data::Delete(entry);
            }
        }
    }

    // Whether the table got its buckets (a cache without them can hold nothing).
    bool HasTable() const { return m_Table.GetBucketCount() != 0; }

    RETVAL AllocateData(const Key& key, HANDLE_TYPE& out)
    {
        out = nullptr;
        RETVAL result;
        Data* entry = Find(key);
        if (entry != nullptr)
        {
            out = static_cast<HANDLE_TYPE>(entry);
            result = entry->IsLost() ? entry->Reallocate() : RETVAL_SUCCESS;
        }
        else
        {
            result = Insert(key, entry);
            if (Failed(result))
            {
                return result;
            }
            out = static_cast<HANDLE_TYPE>(entry);
            result = entry->Allocate();
        }
        if (Succeeded(result) && out != nullptr)
        {
            ++m_Clock;
            entry->SetStamp(m_Clock);
        }
        return result;
    }

    // Makes an entry ahead of its first use, without a GPU copy; a hit hands back the entry found.
    RETVAL PreAllocateData(const Key& key, HANDLE_TYPE& out)
    {
        Data* entry = Find(key);
        if (entry != nullptr)
        {
            out = static_cast<HANDLE_TYPE>(entry);
            return RETVAL_SUCCESS;
        }
        const RETVAL result = Insert(key, entry);
        out = Succeeded(result) ? static_cast<HANDLE_TYPE>(entry) : nullptr;
        return result;
    }

    // The GPU copies of entries stamped below clock - count/2 are given back; true when any was. The
    // threshold does not go below 0, so a young cache keeps its copies.
    bool FreeLeastRecentlyUsedData()
    {
        const uint64_t half = static_cast<uint64_t>(m_Count >> 1);
        const uint64_t threshold = m_Clock > half ? m_Clock - half : 0;
        bool released = false;
        for (CPosition it = m_Table.Begin(); it != m_Table.End(); ++it)
        {
            Data* entry = static_cast<Data*>(it->GetElement());
            if (entry != nullptr && entry->GetStamp() < threshold && !entry->IsLost())
            {
                entry->Deallocate();
                released = true;
            }
        }
        return released;
    }

    unsigned GetCount() const { return m_Count; }
    unsigned GetCapacity() const { return m_Capacity; }
    unsigned GetBucketCount() const { return m_Table.GetBucketCount(); }
    uint64_t GetClock() const { return m_Clock; }
    const CTable& GetTable() const { return m_Table; }
    CStateProcessorCache* GetOwner() const { return m_pOwner; }

protected:
    // The entry of the key: the first node of its bucket whose hash and key are equal. The last two
    // entries found are compared first, so states drawn in turn find theirs without hashing the key.
    Data* Find(const Key& key) const
    {
        for (uint32_t i = 0; i < 2; ++i)
        {
            Data* recent = m_Recent[i];
            if (recent != nullptr && SStateCacheKey::IsEqualTo(&recent->GetKey(), &key, sizeof(Key)))
            {
                m_Recent[i] = m_Recent[0];
                m_Recent[0] = recent;
                return recent;
            }
        }
        if (!m_Table.HasBuckets())
        {
            return nullptr;
        }
        const uint32_t hash = SStateCacheKey::Hash(&key, sizeof(Key));
        const auto& buckets = m_Table.GetBuckets();
        const unsigned bucket = hash % buckets.GetCount();
        auto* list = buckets.GetData()[bucket];
        if (list == nullptr)
        {
            return nullptr;
        }
        for (CListNode* node = list->GetFirst(); node != list->End().GetNode(); node = node->GetNext())
        {
            const auto* hashNode = node->GetElement();
            if (hashNode->GetHashKey().GetHash() == hash &&
                SStateCacheKey::IsEqualTo(&hashNode->GetKey(), &key, sizeof(Key)))
            {
                Data* found = static_cast<Data*>(hashNode->GetElement());
                if (found != nullptr)
                {
                    m_Recent[1] = m_Recent[0];
                    m_Recent[0] = found;
                }
                return found;
            }
        }
        return nullptr;
    }

    // Creates the key's entry and adds it; on failure nothing is added and the entry is null.
    RETVAL Insert(const Key& key, Data*& entry)
    {
        entry = nullptr;
        Data* created = nullptr;
        RETVAL result = Data::Create(m_pOwner, key, created);
        if (Failed(result))
        {
            return result;
        }
        CPosition position;
        void* element = created;
        if (created == nullptr || !m_Table.Add(CHashKey(key), element, position))
        {
            Data::Delete(created);
            return (result & ~RETVAL_SUCCESS) | RETVAL_OUT_OF_MEMORY;
        }
        created->SetPosition(position);
        ++m_Count;
        entry = created;
        return result;
    }

    // Entries leave the table only through FreeShaderData, which forgets these.
    void ForgetRecent() const { m_Recent[0] = m_Recent[1] = nullptr; }

    CStateProcessorCache* m_pOwner;
    CTable m_Table;
    uint32_t m_Count;
    uint32_t m_Capacity;
    uint64_t m_Clock;
    mutable Data* m_Recent[2] = {nullptr, nullptr}; // the last two entries found, the latest first
};

template <class Key, class Data>
class CKernelProgramStateCache : public CStateCache<Key, Data>
{
    using Base = CStateCache<Key, Data>;

public:
    using Base::Base;

    // Removes every entry built from the probe's handle. The owner passes the entry it holds as current
    // for this cache; when that entry is removed the owner's pointer is nulled, so it is never used after.
    // Returns the number of entries removed.
    unsigned FreeShaderData(const Key& probe, HANDLE_TYPE* currentEntry = nullptr)
    {
        unsigned removed = 0;
        this->ForgetRecent();
        typename Base::CPosition it = this->m_Table.Begin();
        while (it != this->m_Table.End())
        {
            typename Base::CPosition position = it;
            Data* entry = static_cast<Data*>(it->GetElement());
            ++it;
            if (entry == nullptr || !entry->UsesShaderHandle(probe))
            {
                continue;
            }
            this->m_Table.Remove(position);
            if (currentEntry != nullptr && *currentEntry == static_cast<HANDLE_TYPE>(entry))
            {
                *currentEntry = nullptr;
            }
            Data::Delete(entry);
            --this->m_Count;
            ++removed;
        }
        return removed;
    }
};

} // namespace GHAL3D

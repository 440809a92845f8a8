// kSTD::CHashTable: separately chained hash table with a fixed prime bucket count and plain-data keys
// copied byte for byte. The buckets are a CArray of linked lists of hash nodes, made on first use and
// deleted when emptied; each list node keeps its entry's hash, so a chain walk compares hashes without
// reaching the hash node. The table never owns what its elements point to.
#pragma once

#include "kstd/Array.h"
#include "kstd/LinkedList.h"
#include "kstd/Object.h"

#include <concepts>
#include <cstring>
#include <stdint.h>
#include <type_traits>

namespace kSTD
{

// Bucket count for a constructor request.
inline unsigned int HashTableBucketCount(unsigned int request)
{
    static const unsigned int kSizes[] = {97, 193, 389, 769, 1543, 3079, 6151};
    unsigned int buckets = 53;
    for (unsigned int size : kSizes)
    {
        if (request >= size)
        {
            buckets = size;
        }
    }
    return buckets;
}

// The little-endian 32-bit word at p.
inline uint32_t HashLoadWord(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Hash of a key's whole 32-bit words (little-endian, trailing bytes dropped): h = w0, h = (h << 1) ^ wi.
// Word i ends up shifted left by words - 1 - i, so four words fold in at once as
// (h << 4) ^ (a << 3) ^ (b << 2) ^ (c << 1) ^ d, the same value with a quarter of the dependent steps.
inline uint32_t HashKeyWords(const void* key, size_t bytes)
{
    const unsigned char* p = static_cast<const unsigned char*>(key);
    const size_t words = bytes / 4;
    uint32_t h = 0;
    size_t i = 0;
    for (; i + 4 <= words; i += 4, p += 16)
    {
        const uint32_t a = HashLoadWord(p) << 3;
        const uint32_t b = HashLoadWord(p + 4) << 2;
        const uint32_t c = HashLoadWord(p + 8) << 1;
        const uint32_t d = HashLoadWord(p + 12);
        h = (h << 4) ^ ((a ^ b) ^ (c ^ d));
    }
    for (; i < words; ++i, p += 4)
    {
        h = (h << 1) ^ HashLoadWord(p);
    }
    return h;
}

// hash % count without a division: r = 2^64 / count rounded up (HashBucketReciprocal), then the high
// 64 bits of (r * hash mod 2^64) * count. Exact for every 32-bit hash and count >= 1.
inline uint64_t HashBucketReciprocal(unsigned int count)
{
    return count == 0 ? 0 : ~uint64_t(0) / count + 1;
}

inline unsigned int ReduceHash(uint32_t hash, uint64_t reciprocal, unsigned int count)
{
    const uint64_t fraction = reciprocal * hash;
#if defined(__SIZEOF_INT128__)
    return static_cast<unsigned int>((static_cast<unsigned __int128>(fraction) * count) >> 64);
#else
    const uint64_t low = (fraction & 0xFFFFFFFFu) * count;
    const uint64_t high = (fraction >> 32) * count;
    return static_cast<unsigned int>((high + (low >> 32)) >> 32);
#endif
}

template <class Key>
concept HasKeyEquality = requires(const Key& a, const Key& b)
{
    {
        a == b
        } -> std::convertible_to<bool>;
};

// Key equality: the key type's operator== where it has one, else all bytes equal.
template <class Key>
inline bool HashKeysEqual(const Key& a, const Key& b)
{
    if constexpr (HasKeyEquality<Key>)
    {
        return a == b;
    }
    else
    {
        return std::memcmp(&a, &b, sizeof(Key)) == 0;
    }
}

template <class Key, class Elem, class Alloc>
class CHashTable : public CObject<Alloc>
{
    static_assert(std::is_trivially_copyable_v<Key>, "hash keys are plain data");

public:
    class CHashKey : public CObject<Alloc>
    {
    public:
        CHashKey() : m_Hash(0) { std::memset(static_cast<void*>(&m_Key), 0, sizeof(Key)); }
        explicit CHashKey(const Key& key)
        {
            std::memcpy(static_cast<void*>(&m_Key), &key, sizeof(Key));
            m_Hash = HashKeyWords(&m_Key, sizeof(Key));
        }
        // A key whose hash the caller has already worked out (HashKeyWords of key).
        CHashKey(const Key& key, uint32_t hash) : m_Hash(hash)
        {
            std::memcpy(static_cast<void*>(&m_Key), &key, sizeof(Key));
        }
        CHashKey(const CHashKey& other) : CObject<Alloc>()
        {
            std::memcpy(static_cast<void*>(&m_Key), &other.m_Key, sizeof(Key));
            m_Hash = other.m_Hash;
        }
        CHashKey& operator=(const CHashKey& other)
        {
            std::memcpy(static_cast<void*>(&m_Key), &other.m_Key, sizeof(Key));
            m_Hash = other.m_Hash;
            return *this;
        }
        ~CHashKey() override {}

        const Key& GetKey() const { return m_Key; }
        uint32_t GetHash() const { return m_Hash; }
        bool Matches(const CHashKey& other) const { return Matches(other.m_Hash, other.m_Key); }
        bool Matches(uint32_t hash, const Key& key) const { return m_Hash == hash && HashKeysEqual(m_Key, key); }

    private:
        // The hash first: a chain walk reads it before the key, in the node's first cache line.
        uint32_t m_Hash;
        Key m_Key;
    };

    class CHashNode final : public CObject<Alloc>
    {
    public:
        CHashNode(const CHashKey& key, const Elem& element) : m_Key(key), m_Element(element) {}
        CHashNode(const Key& key, uint32_t hash, const Elem& element) : m_Key(key, hash), m_Element(element) {}
        CHashNode(const CHashNode&) = delete;
        CHashNode& operator=(const CHashNode&) = delete;
        ~CHashNode() override {}

        const CHashKey& GetHashKey() const { return m_Key; }
        const Key& GetKey() const { return m_Key.GetKey(); }
        Elem& GetElement() { return m_Element; }
        const Elem& GetElement() const { return m_Element; }

    private:
        CHashKey m_Key;
        Elem m_Element;
    };

    // One bucket's chain: a circular doubly linked list of hash nodes closed by a sentinel, newest
    // first, with a pool of recycled list nodes (at most 33). Each list node holds its entry's hash.
    class CBucketList final : public CObject<Alloc>
    {
    public:
        static constexpr unsigned int kMaxPoolCount = 33;

        class CNode
        {
        public:
            CHashNode*& GetElement() { return m_pElement; }
            CHashNode* const& GetElement() const { return m_pElement; }
            CNode* GetNext() const { return m_pNext; }
            CNode* GetPrev() const { return m_pPrev; }
            uint32_t GetHash() const { return m_Hash; }

        private:
            friend class CBucketList;
            CHashNode* m_pElement = nullptr;
            CNode* m_pNext = this;
            CNode* m_pPrev = this;
            uint32_t m_Hash = 0;
        };

        // A position in the list: its node; the end position is the sentinel.
        class CIterator
        {
        public:
            explicit CIterator(CNode* node) : m_pNode(node) {}
            CNode* GetNode() const { return m_pNode; }

        private:
            CNode* m_pNode;
        };

        CBucketList() : m_Count(0), m_pPool(nullptr), m_PoolCount(0), m_pNextLive(nullptr), m_pPrevLive(nullptr) {}
        CBucketList(const CBucketList&) = delete;
        CBucketList& operator=(const CBucketList&) = delete;
        ~CBucketList() override
        {
            for (CNode* node = m_Sentinel.m_pNext; node != &m_Sentinel;)
            {
                CNode* next = node->m_pNext;
                Alloc::Free(node);
                node = next;
            }
            while (m_pPool != nullptr)
            {
                CNode* next = m_pPool->m_pNext;
                Alloc::Free(m_pPool);
                m_pPool = next;
            }
        }

        // Deletes every entry's hash node and frees its list node, in one walk; the list is then
        // empty and keeps its pool.
        void DeleteEntries()
        {
            for (CNode* node = m_Sentinel.m_pNext; node != &m_Sentinel;)
            {
                CNode* next = node->m_pNext;
                delete node->m_pElement;
                Alloc::Free(node);
                node = next;
            }
            m_Sentinel.m_pNext = &m_Sentinel;
            m_Sentinel.m_pPrev = &m_Sentinel;
            m_Count = 0;
        }

        // Inserts the entry at the front. False when no node can be had (list unchanged).
        bool Add(CHashNode* element, uint32_t hash)
        {
            CNode* node = m_pPool;
            if (node != nullptr)
            {
                m_pPool = node->m_pNext;
                --m_PoolCount;
            }
            else
            {
                void* block = Alloc::Allocate(sizeof(CNode));
                if (block == nullptr)
                {
                    return false;
                }
                node = new (block) CNode();
            }
            node->m_pElement = element;
            node->m_Hash = hash;
            node->m_pNext = m_Sentinel.m_pNext;
            node->m_pPrev = &m_Sentinel;
            m_Sentinel.m_pNext->m_pPrev = node;
            m_Sentinel.m_pNext = node;
            ++m_Count;
            return true;
        }

        // Unlinks an element node of this list and recycles it; the pointer is nulled. False for null
        // and for the sentinel.
        bool Remove(CNode*& node)
        {
            if (node == nullptr || node == &m_Sentinel)
            {
                return false;
            }
            node->m_pPrev->m_pNext = node->m_pNext;
            node->m_pNext->m_pPrev = node->m_pPrev;
            --m_Count;
            if (m_PoolCount < kMaxPoolCount)
            {
                node->m_pElement = nullptr;
                node->m_pNext = m_pPool;
                node->m_pPrev = node;
                m_pPool = node;
                ++m_PoolCount;
            }
            else
            {
                Alloc::Free(node);
            }
            node = nullptr;
            return true;
        }

        CIterator Begin() const { return CIterator(m_Sentinel.m_pNext); }
        CIterator End() const { return CIterator(const_cast<CNode*>(&m_Sentinel)); }
        CNode* GetFirst() const { return m_Sentinel.m_pNext; }
        CNode* GetLast() const { return m_Sentinel.m_pPrev; }
        unsigned int GetCount() const { return m_Count; }
        unsigned int GetPoolCount() const { return m_PoolCount; }
        bool IsEmpty() const { return m_Sentinel.m_pNext == &m_Sentinel; }

    private:
        friend class CHashTable;
        CNode m_Sentinel;
        unsigned int m_Count;
        CNode* m_pPool;
        unsigned int m_PoolCount;
        // The table's chain of the lists its buckets hold, so that its teardown visits only those.
        CBucketList* m_pNextLive;
        CBucketList* m_pPrevLive;
    };

    using CBucketArray = CArray<CBucketList*, Alloc>;
    using CListNode = typename CBucketList::CNode;

    // A position: the bucket array, the bucket index and the node of that bucket's list. The end
    // position has no node; two positions are equal when their nodes are.
    class CIterator
    {
    public:
        CIterator() : m_pBuckets(nullptr), m_Bucket(0), m_pNode(nullptr) {}
        CIterator(const CBucketArray* buckets, unsigned int bucket, CListNode* node)
            : m_pBuckets(buckets), m_Bucket(bucket), m_pNode(node)
        {
        }

        bool operator==(const CIterator& other) const { return m_pNode == other.m_pNode; }
        bool operator!=(const CIterator& other) const { return m_pNode != other.m_pNode; }

        CHashNode& operator*() const { return *m_pNode->GetElement(); }
        CHashNode* operator->() const { return m_pNode->GetElement(); }
        CHashNode* GetHashNode() const { return m_pNode != nullptr ? m_pNode->GetElement() : nullptr; }

        // The next entry: on along the bucket list, then into the next bucket that holds entries;
        // past the last entry the end position.
        CIterator& operator++()
        {
            if (m_pNode == nullptr)
            {
                return *this;
            }
            CBucketList* list = m_pBuckets->GetElement(m_Bucket);
            m_pNode = m_pNode->GetNext();
            if (list != nullptr && m_pNode != list->End().GetNode())
            {
                return *this;
            }
            *this = FirstFrom(m_pBuckets, m_Bucket + 1);
            return *this;
        }

        const CBucketArray* GetBuckets() const { return m_pBuckets; }
        unsigned int GetBucket() const { return m_Bucket; }
        CListNode* GetNode() const { return m_pNode; }

        // The first entry in bucket start or above, else the end position.
        static CIterator FirstFrom(const CBucketArray* buckets, unsigned int start)
        {
            const unsigned int count = buckets->GetCount();
            for (unsigned int b = start; b < count; ++b)
            {
                CBucketList* list = buckets->GetElement(b);
                if (list != nullptr && !list->IsEmpty())
                {
                    return CIterator(buckets, b, list->GetFirst());
                }
            }
            return CIterator(buckets, count, nullptr);
        }

    private:
        const CBucketArray* m_pBuckets;
        unsigned int m_Bucket;
        CListNode* m_pNode;
    };

    explicit CHashTable(unsigned int request = 0)
        : m_Buckets(HashTableBucketCount(request), SExactCapacity()), m_Count(0),
          m_BucketReciprocal(HashBucketReciprocal(m_Buckets.GetCount())), m_pLiveLists(nullptr)
    {
    }
    CHashTable(const CHashTable&) = delete;
    CHashTable& operator=(const CHashTable&) = delete;
    // Every bucket list goes, with its nodes; the chain of live lists holds exactly the lists the
    // buckets hold, so no bucket is scanned.
    ~CHashTable() override
    {
        for (CBucketList* list = m_pLiveLists; list != nullptr;)
        {
            CBucketList* next = list->m_pNextLive;
            DeleteHashKeyList(list);
            list = next;
        }
        m_pLiveLists = nullptr;
        m_Buckets.Delete();
    }

    bool Add(const Key& key, const Elem& element)
    {
        CIterator position;
        return AddNode(key, HashKeyWords(&key, sizeof(Key)), element, position);
    }
    bool Add(const CHashKey& key, const Elem& element)
    {
        CIterator position;
        return Add(key, element, position);
    }

    // Adds an entry at the front of its bucket (no duplicate check); position designates it. False
    // when an allocation fails or the table has no buckets; the table is then unchanged.
    bool Add(const CHashKey& key, const Elem& element, CIterator& position)
    {
        return AddNode(key.GetKey(), key.GetHash(), element, position);
    }

    // True with the element of the newest matching entry; false (out untouched) when none matches.
    bool Get(const Key& key, Elem& out) const
    {
        CListNode* node = Find(HashKeyWords(&key, sizeof(Key)), key);
        if (node == nullptr)
        {
            return false;
        }
        out = node->GetElement()->GetElement();
        return true;
    }
    bool Get(const CHashKey& key, Elem& out) const
    {
        CListNode* node = Find(key.GetHash(), key.GetKey());
        if (node == nullptr)
        {
            return false;
        }
        out = node->GetElement()->GetElement();
        return true;
    }

    bool Remove(const Key& key, Elem& out) { return Remove(CHashKey(key), out); }
    // Removes the newest matching entry and hands its element back; false when none matches.
    bool Remove(const CHashKey& key, Elem& out)
    {
        unsigned int b = 0;
        CListNode* node = Find(key.GetHash(), key.GetKey(), &b);
        if (node == nullptr)
        {
            return false;
        }
        out = node->GetElement()->GetElement();
        RemoveNode(b, node);
        return true;
    }

    bool Remove(const Key& key) { return Remove(CHashKey(key)); }
    bool Remove(const CHashKey& key)
    {
        Elem element = ZeroValue<Elem>();
        return Remove(key, element);
    }

    // Removes the entry at position. False for the end position, the null position, a position of
    // another table and a bucket without a list. Other positions stay valid.
    bool Remove(CIterator position)
    {
        CListNode* node = position.GetNode();
        const unsigned int b = position.GetBucket();
        if (node == nullptr || position.GetBuckets() != &m_Buckets || m_Buckets.GetData() == nullptr ||
            b >= m_Buckets.GetCount())
        {
            return false;
        }
        CBucketList* list = m_Buckets.GetData()[b];
        if (list == nullptr || node == list->End().GetNode())
        {
            return false;
        }
        RemoveNode(b, node);
        return true;
    }

    CIterator Begin() const
    {
        if (!HasBuckets())
        {
            return CIterator();
        }
        return CIterator::FirstFrom(&m_Buckets, 0);
    }
    CIterator End() const
    {
        if (!HasBuckets())
        {
            return CIterator();
        }
        return CIterator(&m_Buckets, m_Buckets.GetCount(), nullptr);
    }

    // Deletes a bucket list with all its hash nodes (not what the elements point to); null is ignored.
    static void DeleteHashKeyList(CBucketList* list)
    {
        if (list == nullptr)
        {
            return;
        }
        list->DeleteEntries();
        delete list;
    }

    unsigned int GetCount() const { return m_Count; }
    unsigned int GetBucketCount() const { return m_Buckets.GetCount(); }
    const CBucketArray& GetBuckets() const { return m_Buckets; }
    bool HasBuckets() const { return m_Buckets.GetData() != nullptr && m_Buckets.GetCount() != 0; }

private:
    // Adds an entry of key (whose hash is hash) at the front of its bucket: the bucket's list when it
    // has none yet, the hash node, the list node, in that order; any failure leaves the table as it was.
    bool AddNode(const Key& key, uint32_t hash, const Elem& element, CIterator& position)
    {
        unsigned int b;
        if (!BucketOf(hash, b))
        {
            return false;
        }
        CBucketList* list = m_Buckets.GetData()[b];
        const bool newList = list == nullptr;
        if (newList)
        {
            list = new CBucketList();
            if (list == nullptr)
            {
                return false;
            }
        }
        CHashNode* node = new CHashNode(key, hash, element);
        if (node == nullptr || !list->Add(node, hash))
        {
            delete node;
            if (newList)
            {
                delete list;
            }
            return false;
        }
        if (newList)
        {
            m_Buckets.SetElement(b, list);
            LinkLive(list);
        }
        ++m_Count;
        position = CIterator(&m_Buckets, b, list->GetFirst());
        return true;
    }

    bool BucketOf(uint32_t hash, unsigned int& bucket) const
    {
        if (!HasBuckets())
        {
            return false;
        }
        bucket = ReduceHash(hash, m_BucketReciprocal, m_Buckets.GetCount());
        return true;
    }
    bool BucketOf(const CHashKey& key, unsigned int& bucket) const { return BucketOf(key.GetHash(), bucket); }

    CListNode* Find(uint32_t hash, const Key& key, unsigned int* bucketOut = nullptr) const
    {
        unsigned int b;
        if (!BucketOf(hash, b))
        {
            return nullptr;
        }
        CBucketList* list = m_Buckets.GetData()[b];
        if (list == nullptr)
        {
            return nullptr;
        }
        CListNode* const end = list->End().GetNode();
        for (CListNode* node = list->GetFirst(); node != end; node = node->GetNext())
        {
            if (node->GetHash() == hash && HashKeysEqual(node->GetElement()->GetKey(), key))
            {
                if (bucketOut != nullptr)
                {
                    *bucketOut = b;
                }
                return node;
            }
        }
        return nullptr;
    }

    void RemoveNode(unsigned int b, CListNode* node)
    {
        CBucketList* list = m_Buckets.GetData()[b];
        delete node->GetElement();
        list->Remove(node);
        if (list->IsEmpty())
        {
            m_Buckets.GetData()[b] = nullptr;
            UnlinkLive(list);
            DeleteHashKeyList(list);
        }
        --m_Count;
    }

    void LinkLive(CBucketList* list)
    {
        list->m_pPrevLive = nullptr;
        list->m_pNextLive = m_pLiveLists;
        if (m_pLiveLists != nullptr)
        {
            m_pLiveLists->m_pPrevLive = list;
        }
        m_pLiveLists = list;
    }

    void UnlinkLive(CBucketList* list)
    {
        if (list->m_pPrevLive != nullptr)
        {
            list->m_pPrevLive->m_pNextLive = list->m_pNextLive;
        }
        else
        {
            m_pLiveLists = list->m_pNextLive;
        }
        if (list->m_pNextLive != nullptr)
        {
            list->m_pNextLive->m_pPrevLive = list->m_pPrevLive;
        }
    }

    CBucketArray m_Buckets;
    unsigned int m_Count;
    uint64_t m_BucketReciprocal;
    CBucketList* m_pLiveLists;
};

} // namespace kSTD

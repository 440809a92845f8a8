// The entries of the state caches: CPublicStateCacheData keeps an entry's GPU copy as one indirect state
// (made, re-made after loss, given back, marked in use); CPrivateStateCacheData adds the entry's value,
// its key, the size of its copy and its place in the cache's table. The concrete entries derive from
// the generation forms at the end.
#pragma once

#include "GHAL3D/state/StateProcessorCache.h"
#include "kstd/HashTable.h"
#include "kstd/MemCopy.h"

#include <cstring>
#include <stdint.h>

namespace GHAL3D
{

class CPublicStateCacheData : public kSTD::CObject<CAllocator>
{
public:
    explicit CPublicStateCacheData(CStateProcessorCache* owner)
        : m_pOwner(owner), m_pIndirectState(nullptr), m_StateType(STATE_CACHE_INDIRECT_NONE), m_Alignment(0),
          m_UsesIndirectState(0), m_Stamp(0)
    {
    }
    // A state the entry still holds goes back to the manager, whatever the uses-indirect-state byte says.
    ~CPublicStateCacheData() override
    {
        if (m_pIndirectState != nullptr && Memory() != nullptr)
        {
            Memory()->Deallocate(m_pIndirectState);
        }
        m_pOwner = nullptr;
    }

    virtual bool IsLost() const
    {
        if (m_UsesIndirectState == 0)
        {
            return false;
        }
        return m_pIndirectState == nullptr || Memory() == nullptr ||
               !Memory()->HasMemoryBlock(m_pIndirectState);
    }
    virtual void SetIndirectStateActive() const
    {
        if (m_pIndirectState != nullptr && Memory() != nullptr)
        {
            Memory()->SetActive(m_pIndirectState);
        }
    }
    // Gives a new entry its GPU copy.
    virtual RETVAL Allocate() = 0;
    // Gives a lost entry its GPU copy again.
    virtual RETVAL Reallocate() = 0;
    // Builds the entry's CPU-side result (run by the entry's Create).
    virtual RETVAL Initialize() = 0;
    // Run by Reallocate before the copy is made again.
    virtual RETVAL Reinitialize() = 0;
    virtual void DebugIndirectState(const void* data) = 0;

    // First GPU copy: a state of the entry's type, size and alignment, filled with data (zeros for null).
    RETVAL CreateIndirectState(const void* data, unsigned size)
    {
        CStateCacheMemory* memory = Memory();
        if (memory == nullptr)
        {
            return RETVAL_FAILURE;
        }
        const RETVAL result = memory->Allocate(m_StateType, size, m_Alignment, m_pIndirectState);
        if (Failed(result))
        {
            return result;
        }
        return Fill(data, size);
    }

    // GPU copy of a lost entry: a state whose block was taken back is re-allocated, else a new one made.
    RETVAL RecreateIndirectState(const void* data, unsigned size)
    {
        CStateCacheMemory* memory = Memory();
        if (memory == nullptr)
        {
            return RETVAL_FAILURE;
        }
        const RETVAL result = m_pIndirectState != nullptr && !memory->HasMemoryBlock(m_pIndirectState)
                                  ? memory->Reallocate(m_pIndirectState)
                                  : memory->Allocate(m_StateType, size, m_Alignment, m_pIndirectState);
        if (Failed(result))
        {
            return result;
        }
        return Fill(data, size);
    }

    // Writes the bytes again into the state the entry holds.
    RETVAL UpdateIndirectState(const void* data, unsigned size)
    {
        if (m_pIndirectState == nullptr)
        {
            return RETVAL_CODE_HEAP_FULL;
        }
        return Fill(data, size);
    }

    // Gives the GPU copy back; the entry keeps its key and its CPU-side result.
    void Deallocate()
    {
        if (m_UsesIndirectState != 0 && m_pIndirectState != nullptr && Memory() != nullptr &&
            Memory()->HasMemoryBlock(m_pIndirectState))
        {
            Memory()->Deallocate(m_pIndirectState);
        }
    }

    CStateProcessorCache* GetOwner() const { return m_pOwner; }
    CIndirectState* GetIndirectState() const { return m_pIndirectState; }
    STATE_CACHE_INDIRECT_TYPE GetStateType() const { return m_StateType; }
    unsigned GetAlignment() const { return m_Alignment; }
    bool UsesIndirectState() const { return m_UsesIndirectState != 0; }
    uint64_t GetStamp() const { return m_Stamp; }
    void SetStamp(uint64_t stamp) { m_Stamp = stamp; }

protected:
    CStateCacheMemory* Memory() const
    {
        return m_pOwner != nullptr ? m_pOwner->GetIndirectStateMemory() : nullptr;
    }

    RETVAL Fill(const void* data, unsigned size)
    {
        void* p = Memory()->GetSpaceAligned(m_pIndirectState, size, m_Alignment);
        if (p == nullptr)
        {
            return RETVAL_CODE_HEAP_FULL;
        }
        if (data != nullptr)
        {
            kSTD::FastMemCopyWC(p, data, size);
        }
        else
        {
            std::memset(p, 0, size);
        }
        return RETVAL_SUCCESS;
    }

    CStateProcessorCache* m_pOwner;
    CIndirectState* m_pIndirectState;
    STATE_CACHE_INDIRECT_TYPE m_StateType;
    uint32_t m_Alignment;
    uint8_t m_UsesIndirectState;
    uint64_t m_Stamp;
};

template <class Key, class Value>
class CPrivateStateCacheData : public CPublicStateCacheData
{
public:
    using CTable = kSTD::CHashTable<Key, void*, CAllocator>;
    using CPosition = typename CTable::CIterator;

    CPrivateStateCacheData(CStateProcessorCache* owner, const Key& key)
        : CPublicStateCacheData(owner), m_Value(), m_Size(0), m_Position()
    {
        std::memcpy(static_cast<void*>(&m_Key), &key, sizeof(Key));
    }

    const Key& GetKey() const { return m_Key; }
    Value& GetValue() { return m_Value; }
    const Value& GetValue() const { return m_Value; }
    uint32_t GetSize() const { return m_Size; }
    const CPosition& GetPosition() const { return m_Position; }
    void SetPosition(const CPosition& position) { m_Position = position; }

protected:
    Value m_Value;
    Key m_Key;
    uint32_t m_Size;
    CPosition m_Position;
};

template <class Key, class Value>
class CGen4StateCacheData : public CPrivateStateCacheData<Key, Value>
{
public:
    using CPrivateStateCacheData<Key, Value>::CPrivateStateCacheData;
};

template <class Key, class Value>
class CGen6StateCacheData : public CPrivateStateCacheData<Key, Value>
{
public:
    using CPrivateStateCacheData<Key, Value>::CPrivateStateCacheData;
};

} // namespace GHAL3D

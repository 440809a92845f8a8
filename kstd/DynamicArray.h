// kSTD::CDynamicArray: the growable array of plain elements under every array-like kSTD container.
// One heap block through the allocator policy, growth by doubling in steps of 32 elements, no
// shrinking except through Resize; it never destroys what its elements point to.
#pragma once

#include "kstd/Object.h"

#include <cstring>
#include <stdint.h>
#include <type_traits>

namespace kSTD
{

// Largest element block, in bytes, that an array takes: its size must stay below 4 GiB.
inline constexpr uint64_t kMaxArrayBlockBytes = 0xFFFFFFFFull;

template <class T>
inline T ZeroValue()
{
    T value;
    std::memset(static_cast<void*>(&value), 0, sizeof(T));
    return value;
}

// Asks an array's constructor for a block of exactly the element count.
struct SExactCapacity
{
};

template <class T, class Alloc>
class CDynamicArray : public CObject<Alloc>
{
    static_assert(std::is_trivially_copyable_v<T>, "kSTD arrays hold plain elements");

public:
    explicit CDynamicArray(unsigned int n = 0) : m_pElements(nullptr), m_Count(0), m_Capacity(0)
    {
        CDynamicArray::CreateArray(n);
    }
    // n elements in a block of exactly n (no room to grow into), for arrays whose size is fixed.
    CDynamicArray(unsigned int n, SExactCapacity) : m_pElements(nullptr), m_Count(0), m_Capacity(0)
    {
        Resize(n);
    }
    CDynamicArray(const CDynamicArray&) = delete;
    CDynamicArray& operator=(const CDynamicArray&) = delete;
    ~CDynamicArray() override { Delete(); }

    // Sets the element count to n, growing the block when n exceeds the capacity. n = 0 changes
    // nothing. Returns false when the growth failed; the array is then unchanged.
    virtual bool CreateArray(unsigned int n)
    {
        if (n == 0)
        {
            return true;
        }
        if (m_Capacity < n && !Grow(n))
        {
            return false;
        }
        m_Count = n;
        return true;
    }

    // Replaces the block by one of exactly n elements, carrying over min(old capacity, n) of them.
    // False (array unchanged) when no block can be had, and for n = 0.
    bool Resize(unsigned int n)
    {
        if (n == 0)
        {
            return false;
        }
        T* block = AllocateBlock(n);
        if (block == nullptr)
        {
            return false;
        }
        if (m_pElements != nullptr)
        {
            const unsigned int keep = m_Capacity < n ? m_Capacity : n;
            for (unsigned int i = 0; i < keep; ++i)
            {
                block[i] = m_pElements[i];
            }
            Alloc::Free(m_pElements);
        }
        m_pElements = block;
        m_Capacity = n;
        m_Count = n;
        return true;
    }

    // Stores one element, growing the array to index + 1 elements first when needed.
    bool SetElement(unsigned int index, const T& value)
    {
        if (index >= m_Count)
        {
            if (index == 0xFFFFFFFFu)
            {
                return false;
            }
            CreateArray(index + 1);
        }
        if (m_pElements == nullptr || index >= m_Count)
        {
            return false;
        }
        m_pElements[index] = value;
        return true;
    }

    // The element at index, or a zero value when there is none.
    T GetElement(unsigned int index) const
    {
        if (m_pElements != nullptr && index < m_Count)
        {
            return m_pElements[index];
        }
        return ZeroValue<T>();
    }

    // Releases the block: no block, count and capacity 0.
    void Delete()
    {
        if (m_pElements != nullptr)
        {
            Alloc::Free(m_pElements);
        }
        m_pElements = nullptr;
        m_Count = 0;
        m_Capacity = 0;
    }

    T* GetData() { return m_pElements; }
    const T* GetData() const { return m_pElements; }
    unsigned int GetCount() const { return m_Count; }
    unsigned int GetCapacity() const { return m_Capacity; }

    // The capacity a growth from capacity to n elements asks for (0 when it is out of range).
    static uint64_t GrownCapacity(unsigned int capacity, unsigned int n)
    {
        uint64_t grown = 2ull * capacity;
        if (grown < n)
        {
            grown = n < 32 ? 32 : (static_cast<uint64_t>(n) + 31) & ~31ull;
        }
        if (grown > 0xFFFFFFFFull || grown * sizeof(T) > kMaxArrayBlockBytes)
        {
            return 0;
        }
        return grown;
    }

protected:
    // A zero-filled block of n elements, or null (no memory, or beyond the array's range).
    static T* AllocateBlock(uint64_t n)
    {
        const uint64_t bytes = n * sizeof(T);
        if (n > 0xFFFFFFFFull || bytes > kMaxArrayBlockBytes)
        {
            return nullptr;
        }
        void* block = Alloc::Allocate(bytes);
        if (block != nullptr)
        {
            std::memset(block, 0, static_cast<size_t>(bytes));
        }
        return static_cast<T*>(block);
    }

    bool Grow(unsigned int n)
    {
        const uint64_t capacity = GrownCapacity(m_Capacity, n);
        if (capacity == 0)
        {
            return false;
        }
        T* block = AllocateBlock(capacity);
        if (block == nullptr)
        {
            return false;
        }
        for (unsigned int i = 0; i < m_Count; ++i)
        {
            block[i] = m_pElements[i];
        }
        if (m_pElements != nullptr)
        {
            Alloc::Free(m_pElements);
        }
        m_pElements = block;
        m_Capacity = static_cast<unsigned int>(capacity);
        return true;
    }

    T* m_pElements;
    unsigned int m_Count;
    unsigned int m_Capacity;
};

} // namespace kSTD

// kSTD::CSparseSet: set of integers below a capacity with constant-time insert, remove, membership and
// clear (the register allocator's live sets). x is a member when x < capacity, sparse[x] < count and
// dense[sparse[x]] = x; members are listed in dense[0 .. count - 1].
#pragma once

#include "kstd/Object.h"

#include <cstring>
#include <stdint.h>

namespace kSTD
{

template <class Alloc>
class CSparseSet : public CObject<Alloc>
{
public:
    explicit CSparseSet(unsigned int capacity = 0)
        : m_pSparse(nullptr), m_pDense(nullptr), m_Capacity(0), m_Count(0)
    {
        Create(capacity);
    }
    CSparseSet(const CSparseSet&) = delete;
    CSparseSet& operator=(const CSparseSet&) = delete;
    ~CSparseSet() override { FreeArrays(); }

    // Sets the capacity to n. Growing keeps every member; shrinking, or creating the first arrays,
    // leaves the set empty; n = 0 frees both arrays. A failed allocation leaves the set unchanged,
    // which callers see by reading the capacity back.
    void Create(unsigned int n)
    {
        if (n == m_Capacity)
        {
            return;
        }
        if (n == 0)
        {
            FreeArrays();
            return;
        }
        const uint64_t bytes = static_cast<uint64_t>(n) * 4;
        uint32_t* sparse = static_cast<uint32_t*>(Alloc::Allocate(bytes));
        uint32_t* dense = sparse != nullptr ? static_cast<uint32_t*>(Alloc::Allocate(bytes)) : nullptr;
        if (dense == nullptr)
        {
            Alloc::Free(sparse);
            return;
        }
        const bool grows = m_pSparse != nullptr && m_Capacity < n;
        const uint32_t keep = grows ? m_Capacity : 0;
        if (keep != 0)
        {
            std::memcpy(sparse, m_pSparse, static_cast<size_t>(keep) * 4);
            std::memcpy(dense, m_pDense, static_cast<size_t>(keep) * 4);
        }
        std::memset(sparse + keep, 0, static_cast<size_t>(n - keep) * 4);
        std::memset(dense + keep, 0, static_cast<size_t>(n - keep) * 4);
        if (!grows)
        {
            m_Count = 0;
        }
        Alloc::Free(m_pSparse);
        Alloc::Free(m_pDense);
        m_pSparse = sparse;
        m_pDense = dense;
        m_Capacity = n;
    }

    bool Contains(unsigned int x) const
    {
        return x < m_Capacity && m_pSparse[x] < m_Count && m_pDense[m_pSparse[x]] == x;
    }

    // Adds x (below the capacity; false otherwise). A member stays where it is.
    bool Insert(unsigned int x)
    {
        if (x >= m_Capacity)
        {
            return false;
        }
        if (!Contains(x))
        {
            m_pSparse[x] = m_Count;
            m_pDense[m_Count] = x;
            ++m_Count;
        }
        return true;
    }

    // Removes x; the last member moves into its dense slot.
    void Remove(unsigned int x)
    {
        if (!Contains(x))
        {
            return;
        }
        --m_Count;
        const uint32_t last = m_pDense[m_Count];
        const uint32_t slot = m_pSparse[x];
        m_pSparse[last] = slot;
        m_pDense[slot] = last;
    }

    void Clear() { m_Count = 0; }

    const uint32_t* GetDense() const { return m_pDense; }
    const uint32_t* GetSparse() const { return m_pSparse; }
    uint32_t GetCapacity() const { return m_Capacity; }
    uint32_t GetCount() const { return m_Count; }

private:
    void FreeArrays()
    {
        Alloc::Free(m_pSparse);
        Alloc::Free(m_pDense);
        m_pSparse = nullptr;
        m_pDense = nullptr;
        m_Capacity = 0;
        m_Count = 0;
    }

    uint32_t* m_pSparse;
    uint32_t* m_pDense;
    uint32_t m_Capacity;
    uint32_t m_Count;
};

} // namespace kSTD

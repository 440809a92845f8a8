// kSTD::CArray: a dynamic array that also keeps its used extent (one past the highest index stored)
// and a queue of free indices, so that AddElement can store without being given an index.
#pragma once

#include "kstd/DynamicArray.h"
#include "kstd/Queue.h"

namespace kSTD
{

template <class T, class Alloc>
class CArray : public CDynamicArray<T, Alloc>
{
    using Base = CDynamicArray<T, Alloc>;

public:
    using CIndexQueue = CQueue<unsigned int, Alloc>;

    explicit CArray(unsigned int n = 0) : Base(n), m_pFreeIndexQueue(nullptr), m_UsedExtent(0)
    {
        CreateFreeIndexQueue(0);
    }
    CArray(unsigned int n, SExactCapacity exact) : Base(n, exact), m_pFreeIndexQueue(nullptr), m_UsedExtent(0)
    {
        CreateFreeIndexQueue(0);
    }
    ~CArray() override { DeleteFreeIndexQueue(); }

    // The dynamic array's CreateArray, then a free-index queue when the array has none. A growth that
    // fails changes nothing and returns false.
    bool CreateArray(unsigned int n) override
    {
        if (!Base::CreateArray(n))
        {
            return false;
        }
        CreateFreeIndexQueue(0);
        return true;
    }

    // Makes a queue holding 0 .. n - 1 (oldest first) when the array has none; otherwise nothing.
    // False when the queue or one of its entries cannot be had; the array then goes on without one.
    bool CreateFreeIndexQueue(unsigned int n)
    {
        if (m_pFreeIndexQueue != nullptr)
        {
            return true;
        }
        CIndexQueue* queue = new CIndexQueue();
        if (queue == nullptr)
        {
            return false;
        }
        for (unsigned int i = 0; i < n; ++i)
        {
            if (!queue->Push(i))
            {
                delete queue;
                return false;
            }
        }
        m_pFreeIndexQueue = queue;
        return true;
    }

    void DeleteFreeIndexQueue()
    {
        if (m_pFreeIndexQueue == nullptr)
        {
            return;
        }
        while (!m_pFreeIndexQueue->IsEmpty())
        {
            m_pFreeIndexQueue->Pop();
        }
        delete m_pFreeIndexQueue;
        m_pFreeIndexQueue = nullptr;
    }

    // The dynamic array's SetElement; a stored index raises the used extent to index + 1.
    bool SetElement(unsigned int index, const T& value)
    {
        if (!Base::SetElement(index, value))
        {
            return false;
        }
        RaiseUsedExtent(index);
        return true;
    }

    // Stores value at the oldest free index, else just past the used extent. False when the array
    // cannot grow to hold it; the array, its used extent and its queue are then unchanged.
    bool AddElement(const T& value)
    {
        const bool fromQueue = m_pFreeIndexQueue != nullptr && !m_pFreeIndexQueue->IsEmpty();
        const unsigned int index = fromQueue ? m_pFreeIndexQueue->Peek() : m_UsedExtent;
        if (index >= this->m_Count)
        {
            if (index == 0xFFFFFFFFu || !CreateArray(index + 1))
            {
                return false;
            }
        }
        if (this->m_pElements == nullptr || index >= this->m_Count)
        {
            return false;
        }
        if (fromQueue)
        {
            m_pFreeIndexQueue->Pop();
        }
        this->m_pElements[index] = value;
        RaiseUsedExtent(index);
        return true;
    }

    // Gives an index back to the free-index queue, so that a later AddElement reuses it. False when
    // the array has no queue or no node can be had.
    bool FreeIndex(unsigned int index)
    {
        return m_pFreeIndexQueue != nullptr && m_pFreeIndexQueue->Push(index);
    }

    // The dynamic array's Resize; on success the queue is deleted. The used extent stays.
    bool Resize(unsigned int n)
    {
        if (!Base::Resize(n))
        {
            return false;
        }
        DeleteFreeIndexQueue();
        return true;
    }

    // Releases the block, deletes the queue and resets the used extent; the array stays usable.
    void Delete()
    {
        Base::Delete();
        DeleteFreeIndexQueue();
        m_UsedExtent = 0;
    }

    unsigned int GetUsedExtent() const { return m_UsedExtent; }
    CIndexQueue* GetFreeIndexQueue() const { return m_pFreeIndexQueue; }

private:
    void RaiseUsedExtent(unsigned int index)
    {
        if (m_UsedExtent < index + 1)
        {
            m_UsedExtent = index + 1;
        }
    }

    CIndexQueue* m_pFreeIndexQueue;
    unsigned int m_UsedExtent;
};

} // namespace kSTD

// kSTD::CLinearStack: last-in-first-out stack kept in a dynamic array that starts with 32 elements;
// the top is element count - 1.
#pragma once

#include "kstd/DynamicArray.h"
#include "kstd/Object.h"

namespace kSTD
{

template <class T, class Alloc>
class CLinearStack : public CObject<Alloc>
{
public:
    CLinearStack() : m_Array(32), m_Count(0) {}
    CLinearStack(const CLinearStack&) = delete;
    CLinearStack& operator=(const CLinearStack&) = delete;
    ~CLinearStack() override { m_Array.Delete(); }

    // Stores x on top, growing the array when it is full. False when it cannot grow; the count then
    // stays as it was.
    bool Push(const T& x)
    {
        const unsigned int i = m_Count;
        if (!m_Array.SetElement(i, x))
        {
            return false;
        }
        m_Count = i + 1;
        return true;
    }

    // Removes the top element and returns it; a zero value when the stack is empty.
    T Pop()
    {
        if (m_Count == 0)
        {
            return ZeroValue<T>();
        }
        --m_Count;
        return m_Array.GetElement(m_Count);
    }

    // The element at index (0 is the bottom); a zero value at or above the count.
    T GetElement(unsigned int index) const
    {
        return index < m_Count ? m_Array.GetElement(index) : ZeroValue<T>();
    }

    unsigned int GetCount() const { return m_Count; }
    bool IsEmpty() const { return m_Count == 0; }
    // The elements bottom first, to be changed in place below the count.
    T* GetElements() { return m_Array.GetData(); }
    const CDynamicArray<T, Alloc>& GetArray() const { return m_Array; }

private:
    CDynamicArray<T, Alloc> m_Array;
    unsigned int m_Count;
};

} // namespace kSTD

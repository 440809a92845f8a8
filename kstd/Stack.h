// kSTD::CStack: last-in-first-out stack kept in a linked list; the top is the list's first element.
#pragma once

#include "kstd/LinkedList.h"

namespace kSTD
{

template <class T, class Alloc>
class CStack : public CLinkedList<T, Alloc>
{
    using Base = CLinkedList<T, Alloc>;

public:
    CStack() {}
    ~CStack() override {}

    // x becomes the top. False when no node can be had (stack unchanged).
    bool Push(const T& x) { return Base::Add(x); }

    // The top element; a zero value (0, false, null) when the stack is empty.
    T Top() const { return Base::IsEmpty() ? ZeroValue<T>() : this->m_Sentinel.GetNext()->GetElement(); }

    // Removes the top element; an empty stack stays as it is.
    void Pop()
    {
        typename Base::CNode* node = this->m_Sentinel.GetNext();
        Base::Remove(node);
    }
};

} // namespace kSTD

// kSTD::CQueue: first-in-first-out queue kept in a linked list; the newest element is the list's first,
// the oldest its last.
#pragma once

#include "kstd/LinkedList.h"

namespace kSTD
{

template <class T, class Alloc>
class CQueue : public CLinkedList<T, Alloc>
{
    using Base = CLinkedList<T, Alloc>;

public:
    CQueue() {}
    ~CQueue() override {}

    // x joins the queue as its newest element. False when no node can be had (queue unchanged).
    bool Push(const T& x) { return Base::Add(x); }

    // The oldest element without removing it; a zero value when the queue is empty.
    T Peek() const { return Base::IsEmpty() ? ZeroValue<T>() : this->m_Sentinel.GetPrev()->GetElement(); }

    // Removes the oldest element and returns it; a zero value when the queue is empty (IsEmpty tells
    // an empty queue from a stored zero).
    T Pop()
    {
        if (Base::IsEmpty())
        {
            return ZeroValue<T>();
        }
        typename Base::CNode* node = this->m_Sentinel.GetPrev();
        const T value = node->GetElement();
        Base::Remove(node);
        return value;
    }
};

} // namespace kSTD

// kSTD::CLinkedList: circular doubly linked list closed by a sentinel node, with a per-list pool of
// recycled nodes (at most 33). It stores copies of its elements and never frees what they point to.
#pragma once

#include "kstd/DynamicArray.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace kSTD
{

template <class T, class Alloc>
class CLinkedList : public CObject<Alloc>
{
public:
    // Most nodes a list keeps in its pool.
    static constexpr unsigned int kMaxPoolCount = 33;

    // The element and its two links, stored through the policy; no virtual table or reference count,
    // since only the list makes and frees its nodes.
    class CNode
    {
    public:
        CNode() : m_Element(ZeroValue<T>()), m_pNext(this), m_pPrev(this) {}
        explicit CNode(const T& x) : m_Element(x), m_pNext(this), m_pPrev(this) {}
        CNode(const CNode&) = delete;
        CNode& operator=(const CNode&) = delete;
        ~CNode() {}

        static void* operator new(size_t size) noexcept { return Alloc::Allocate(size); }
        static void operator delete(void* pointer) noexcept { Alloc::Free(pointer); }

        T& GetElement() { return m_Element; }
        const T& GetElement() const { return m_Element; }
        CNode* GetNext() const { return m_pNext; }
        CNode* GetPrev() const { return m_pPrev; }

    private:
        friend class CLinkedList;
        T m_Element;
        CNode* m_pNext;
        CNode* m_pPrev;
    };

    // A position: the current node. The end position is the list sentinel.
    class CIterator
    {
    public:
        CIterator() : m_pNode(nullptr) {}
        explicit CIterator(CNode* node) : m_pNode(node) {}
        T& operator*() const { return m_pNode->m_Element; }
        T* operator->() const { return &m_pNode->m_Element; }
        CIterator& operator++()
        {
            m_pNode = m_pNode->m_pNext;
            return *this;
        }
        CIterator& operator--()
        {
            m_pNode = m_pNode->m_pPrev;
            return *this;
        }
        bool operator==(const CIterator& other) const { return m_pNode == other.m_pNode; }
        bool operator!=(const CIterator& other) const { return m_pNode != other.m_pNode; }
        CNode* GetNode() const { return m_pNode; }

    private:
        CNode* m_pNode;
    };

    class CConstIterator
    {
    public:
        CConstIterator() : m_pNode(nullptr) {}
        explicit CConstIterator(const CNode* node) : m_pNode(node) {}
        CConstIterator(const CIterator& it) : m_pNode(it.GetNode()) {}
        const T& operator*() const { return m_pNode->m_Element; }
        const T* operator->() const { return &m_pNode->m_Element; }
        CConstIterator& operator++()
        {
            m_pNode = m_pNode->m_pNext;
            return *this;
        }
        CConstIterator& operator--()
        {
            m_pNode = m_pNode->m_pPrev;
            return *this;
        }
        bool operator==(const CConstIterator& other) const { return m_pNode == other.m_pNode; }
        bool operator!=(const CConstIterator& other) const { return m_pNode != other.m_pNode; }
        const CNode* GetNode() const { return m_pNode; }

    private:
        const CNode* m_pNode;
    };

    CLinkedList() : m_Count(0), m_PoolCount(0) {}
    CLinkedList(const CLinkedList&) = delete;
    CLinkedList& operator=(const CLinkedList&) = delete;
    ~CLinkedList() override
    {
        Clear();
        DeleteFreePool();
    }

    // Inserts x at the front. False when no node can be had (list unchanged).
    bool Add(const T& x) { return Add(Begin(), x); }

    // Inserts x before pos (at the back for the end position). False when no node can be had.
    bool Add(const CIterator& pos, const T& x)
    {
        CNode* node = CreateNode(x);
        if (node == nullptr)
        {
            return false;
        }
        Link(pos.GetNode(), node);
        ++m_Count;
        return true;
    }

    // Appends x at the back.
    bool AddTail(const T& x) { return Add(End(), x); }

    // Removes the first element from the front that equals x.
    bool Remove(const T& x)
    {
        for (CNode* node = m_Sentinel.m_pNext; node != &m_Sentinel; node = node->m_pNext)
        {
            if (node->m_Element == x)
            {
                return Remove(node);
            }
        }
        return false;
    }

    // Unlinks an element node of this list and releases it; the pointer is nulled. False for null
    // and for either sentinel, which stay in place.
    bool Remove(CNode*& node)
    {
        if (node == nullptr || node == &m_Sentinel || node == &m_PoolSentinel)
        {
            return false;
        }
        Unlink(node);
        --m_Count;
        DeleteNode(node);
        return true;
    }

    // Removes the element at pos (not the end position).
    bool Remove(const CIterator& pos)
    {
        CNode* node = pos.GetNode();
        return Remove(node);
    }

    // Removes the last element. False when the list is empty.
    bool RemoveTail()
    {
        CNode* node = m_Sentinel.m_pPrev;
        return Remove(node);
    }

    // Removes every element, front first; the pool keeps what it can hold.
    void Clear()
    {
        while (m_Sentinel.m_pNext != &m_Sentinel)
        {
            CNode* node = m_Sentinel.m_pNext;
            Remove(node);
        }
    }

    // Frees every pooled node.
    void DeleteFreePool()
    {
        while (m_PoolSentinel.m_pNext != &m_PoolSentinel)
        {
            CNode* node = m_PoolSentinel.m_pNext;
            Unlink(node);
            delete node;
        }
        m_PoolCount = 0;
    }

    // A self-linked node holding x, from the pool or newly allocated; null when none can be had.
    CNode* CreateNode(const T& x)
    {
        if (m_PoolSentinel.m_pNext != &m_PoolSentinel)
        {
            CNode* node = m_PoolSentinel.m_pNext;
            Unlink(node);
            --m_PoolCount;
            node->m_Element = x;
            return node;
        }
        return new CNode(x);
    }

    // Releases an unlinked node into the pool, or frees it when the pool is full; nulls the pointer.
    void DeleteNode(CNode*& node)
    {
        if (node == nullptr)
        {
            return;
        }
        node->m_pNext = node;
        node->m_pPrev = node;
        node->m_Element = ZeroValue<T>();
        if (m_PoolCount < kMaxPoolCount)
        {
            Link(m_PoolSentinel.m_pNext, node);
            ++m_PoolCount;
        }
        else
        {
            delete node;
        }
        node = nullptr;
    }

    CIterator Begin() { return CIterator(m_Sentinel.m_pNext); }
    CIterator End() { return CIterator(&m_Sentinel); }
    CConstIterator Begin() const { return CConstIterator(m_Sentinel.m_pNext); }
    CConstIterator End() const { return CConstIterator(&m_Sentinel); }

    // First and last element nodes (the sentinel when the list is empty).
    CNode* GetFirst() { return m_Sentinel.m_pNext; }
    CNode* GetLast() { return m_Sentinel.m_pPrev; }

    unsigned int GetCount() const { return m_Count; }
    unsigned int GetPoolCount() const { return m_PoolCount; }
    bool IsEmpty() const { return m_Sentinel.m_pNext == &m_Sentinel; }

protected:
    // Links node before pos (in either ring); the caller keeps the counts.
    static void Link(CNode* pos, CNode* node)
    {
        node->m_pNext = pos;
        node->m_pPrev = pos->m_pPrev;
        pos->m_pPrev->m_pNext = node;
        pos->m_pPrev = node;
    }

    static void Unlink(CNode* node)
    {
        node->m_pPrev->m_pNext = node->m_pNext;
        node->m_pNext->m_pPrev = node->m_pPrev;
        node->m_pNext = node;
        node->m_pPrev = node;
    }

    CNode m_Sentinel;
    CNode m_PoolSentinel;
    unsigned int m_Count;
    unsigned int m_PoolCount;
};

} // namespace kSTD

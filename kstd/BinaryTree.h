// kSTD::CBinaryTree: unbalanced search tree with unique keys, the busy trees of the heap and
// indirect-state managers (pipeline tag -> list of blocks still in use). Nodes come from the
// allocator policy; the tree never deletes what its elements point to.
#pragma once

#include "kstd/DynamicArray.h"
#include "kstd/Object.h"

#include <new>
#include <stdint.h>

namespace kSTD
{

template <class Key, class Elem, class Alloc>
class CBinaryTree : public CObject<Alloc>
{
public:
    struct SNode
    {
        Key key;
        Elem element;
        SNode* pGreater; // keys greater than key
        SNode* pSmaller; // keys smaller than key
    };

    CBinaryTree() : m_pRoot(nullptr), m_Count(0) {}
    CBinaryTree(const CBinaryTree&) = delete;
    CBinaryTree& operator=(const CBinaryTree&) = delete;
    // Frees every node, smallest key first; the elements are dropped, not deleted.
    ~CBinaryTree() override
    {
        while (m_pRoot != nullptr)
        {
            RemoveMinimum();
        }
    }

    SNode* FindNode(const Key& key) const
    {
        SNode* node = m_pRoot;
        while (node != nullptr && !(node->key == key))
        {
            node = key < node->key ? node->pSmaller : node->pGreater;
        }
        return node;
    }

    // True with the element stored under key; false (out untouched) when there is none.
    bool Find(const Key& key, Elem& out) const
    {
        const SNode* node = FindNode(key);
        if (node == nullptr)
        {
            return false;
        }
        out = node->element;
        return true;
    }

    // Stores the pair. For a key already present: true when it holds the same element, false when it
    // holds another (nothing changes either way). False when no node can be had.
    bool Insert(const Key& key, const Elem& element)
    {
        SNode** link = &m_pRoot;
        while (*link != nullptr)
        {
            SNode* node = *link;
            if (node->key == key)
            {
                return node->element == element;
            }
            link = key < node->key ? &node->pSmaller : &node->pGreater;
        }
        void* storage = Alloc::Allocate(sizeof(SNode));
        if (storage == nullptr)
        {
            return false;
        }
        *link = new (storage) SNode{key, element, nullptr, nullptr};
        ++m_Count;
        return true;
    }

    // The node with the smallest key, or null for an empty tree.
    SNode* GetMinimum() const
    {
        SNode* node = m_pRoot;
        if (node == nullptr)
        {
            return nullptr;
        }
        while (node->pSmaller != nullptr)
        {
            node = node->pSmaller;
        }
        return node;
    }

    // Unlinks and frees the node with the smallest key and hands back its element (a zero value for
    // an empty tree). The element is not touched.
    Elem RemoveMinimum()
    {
        if (m_pRoot == nullptr)
        {
            return ZeroValue<Elem>();
        }
        SNode** link = &m_pRoot;
        while ((*link)->pSmaller != nullptr)
        {
            link = &(*link)->pSmaller;
        }
        SNode* node = *link;
        *link = node->pGreater;
        Elem element = node->element;
        node->~SNode();
        Alloc::Free(node);
        --m_Count;
        return element;
    }

    SNode* GetRoot() const { return m_pRoot; }
    uint32_t GetCount() const { return m_Count; }
    bool IsEmpty() const { return m_pRoot == nullptr; }

private:
    SNode* m_pRoot;
    uint32_t m_Count;
};

} // namespace kSTD

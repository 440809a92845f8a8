// kSTD::CDisjointSet: one element of a union-find forest (register coalescing, live-range renaming).
// A forest is one array of elements made with array new (the element count before the first
// element); find halves the path, join hangs the first set's root under the second's.
#pragma once

#include "kstd/Object.h"

#include <stdint.h>

namespace kSTD
{

template <class T, class Alloc>
class CDisjointSet : public CObject<Alloc>
{
public:
    // Its own root, value zero until the forest gives it one.
    CDisjointSet() : m_pParent(this), m_Value() {}
    CDisjointSet(const CDisjointSet&) = delete;
    CDisjointSet& operator=(const CDisjointSet&) = delete;
    ~CDisjointSet() override {}

    // n elements, element i its own root with value i; null when no memory can be had.
    static CDisjointSet* CreateForest(unsigned int n)
    {
        if (n == 0 || static_cast<uint64_t>(n) * sizeof(CDisjointSet) > 0xFFFFFFFFull)
        {
            return nullptr;
        }
        CDisjointSet* forest = new CDisjointSet[n];
        if (forest == nullptr)
        {
            return nullptr;
        }
        for (unsigned int i = 0; i < n; ++i)
        {
            forest[i].Find()->m_Value = static_cast<T>(i);
        }
        return forest;
    }

    // Destroys a forest of CreateForest and nulls the pointer.
    static void DeleteForest(CDisjointSet*& forest)
    {
        delete[] forest;
        forest = nullptr;
    }

    // The root of this element's set; every second element on the path is moved up one step.
    CDisjointSet* Find()
    {
        CDisjointSet* x = this;
        if (x->m_pParent == x)
        {
            return x;
        }
        for (;;)
        {
            CDisjointSet* p = x->m_pParent;
            CDisjointSet* g = p->m_pParent;
            x->m_pParent = g;
            if (g->m_pParent == g)
            {
                return g;
            }
            x = g;
        }
    }

    // Joins the sets of this element and other: this set's root goes under other's root, so the joined
    // set keeps other's value.
    void Join(CDisjointSet& other)
    {
        CDisjointSet* ra = Find();
        CDisjointSet* rb = other.Find();
        if (ra != rb)
        {
            ra->m_pParent = rb;
        }
    }
    static void Join(CDisjointSet& a, CDisjointSet& b) { a.Join(b); }

    // The set's value: the root's.
    T GetSetValue() { return Find()->m_Value; }

    CDisjointSet* GetParent() const { return m_pParent; }
    T GetValue() const { return m_Value; }
    void SetValue(const T& value) { m_Value = value; }

private:
    CDisjointSet* m_pParent;
    T m_Value;
};

} // namespace kSTD

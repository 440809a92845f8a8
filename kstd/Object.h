// kSTD::CObject, the base of every kSTD container, container node and hash key and of the HAL and
// compiler objects (virtual destructor pair, 64-bit reference count, storage through the allocator
// policy), and kSTD::CObjectLocalAlloc, the base of objects whose storage comes from a pool.
#pragma once

#include <cstddef>
#include <stdint.h>

namespace kSTD
{

template <class Alloc>
class CObject
{
public:
    CObject() : m_RefCount(0) {}
    // A copy is a new object: it starts without references.
    CObject(const CObject&) : m_RefCount(0) {}
    CObject& operator=(const CObject&) { return *this; }
    virtual ~CObject() {}

    // Storage through the policy. Non-throwing, so a failed new yields null and constructs nothing.
    static void* operator new(size_t size) noexcept { return Alloc::Allocate(size); }
    static void operator delete(void* pointer) noexcept { Alloc::Free(pointer); }
    static void* operator new[](size_t size) noexcept { return Alloc::Allocate(size); }
    static void operator delete[](void* pointer) noexcept { Alloc::Free(pointer); }
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

    uint64_t GetRefCount() const { return m_RefCount; }

    // Takes one reference; returns the new count.
    uint64_t AddRef() { return ++m_RefCount; }

    // Drops one reference; at zero the object is destroyed through its deleting destructor (an object
    // that holds no reference is destroyed too). Returns the count left (0 when the object is gone).
    uint64_t Release()
    {
        if (m_RefCount == 0 || --m_RefCount == 0)
        {
            delete this;
            return 0;
        }
        return m_RefCount;
    }

protected:
    uint64_t m_RefCount;
};

// Pool: a type with Allocate(size) -> void* (null when exhausted) and Free(void*).
template <class Pool, class Alloc>
class CObjectLocalAlloc : public CObject<Alloc>
{
public:
    explicit CObjectLocalAlloc(Pool* allocator) : m_pAllocator(allocator) {}
    // Ends the object's lifetime only; the storage goes back to the pool through ReleaseToPool.
    ~CObjectLocalAlloc() override {}

    // Storage from the pool: new (pool) T(pool, ...).
    static void* operator new(size_t size, Pool* pool) noexcept { return pool->Allocate(size); }
    // Only reached when a constructor throws.
    static void operator delete(void* pointer, Pool* pool) noexcept { pool->Free(pointer); }
    // The deleting destructor releases no storage.
    static void operator delete(void*) noexcept {}
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

    Pool* GetAllocator() const { return m_pAllocator; }

    // Drops one reference; at zero runs the destructor and gives the storage back to the pool the
    // object came from. Returns the count left.
    uint64_t ReleaseToPool()
    {
        if (this->m_RefCount != 0 && --this->m_RefCount != 0)
        {
            return this->m_RefCount;
        }
        Pool* pool = m_pAllocator;
        void* storage = dynamic_cast<void*>(this);
        this->~CObjectLocalAlloc();
        pool->Free(storage);
        return 0;
    }

protected:
    Pool* m_pAllocator;
};

} // namespace kSTD

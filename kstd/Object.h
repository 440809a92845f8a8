// kSTD::CObject, the base of every kSTD container, container node and hash key and of the HAL and
// compiler objects (virtual destructor pair, 64-bit reference count, storage through the allocator
// policy), and kSTD::CObjectLocalAlloc, the base of objects whose storage comes from a pool.
#pragma once

#include <cstddef>
#include <new>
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
    // Over-aligned types: the block is over-allocated, and the start of the policy's block is kept
    // in the word before the aligned object.
    static void* operator new(size_t size, std::align_val_t alignment) noexcept
    {
        return AllocateAligned(size, alignment);
    }
    static void operator delete(void* pointer, std::align_val_t) noexcept { FreeAligned(pointer); }
    static void* operator new[](size_t size, std::align_val_t alignment) noexcept
    {
        return AllocateAligned(size, alignment);
    }
    static void operator delete[](void* pointer, std::align_val_t) noexcept { FreeAligned(pointer); }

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

private:
    static void* AllocateAligned(size_t size, std::align_val_t alignment) noexcept
    {
        const uint64_t align = uint64_t(alignment);
        // Sizes come from the compiler and alignments are powers of two; the sum is done in 64 bits,
        // so that a 32-bit size cannot wrap (the policy refuses what the address space cannot hold).
        void* block = Alloc::Allocate(uint64_t(size) + align + sizeof(void*));
        if (block == nullptr)
        {
            return nullptr;
        }
        const uintptr_t start = reinterpret_cast<uintptr_t>(block) + sizeof(void*);
        const uintptr_t aligned = (start + uintptr_t(align - 1)) & ~uintptr_t(align - 1);
        reinterpret_cast<void**>(aligned)[-1] = block;
        return reinterpret_cast<void*>(aligned);
    }
    static void FreeAligned(void* pointer) noexcept
    {
        if (pointer != nullptr)
        {
            Alloc::Free(static_cast<void**>(pointer)[-1]);
        }
    }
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
    // A pool hands out blocks of its own alignment: an over-aligned type does not compile here.
    static void* operator new(size_t, std::align_val_t, Pool*) noexcept = delete;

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

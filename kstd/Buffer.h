// kSTD::CBuffer: a linear allocator over a heap block: one chunk of a CStream, or a staging buffer
// over a block that its user allocated itself. The base is the block's address raised to the stated
// alignment; the block is freed at destruction only when the buffer owns it.
#pragma once

#include "kstd/LinearAllocator.h"

#include <stdint.h>

namespace kSTD
{

// Who frees the block under a buffer.
enum BUFFER_OWNER
{
    BUFFER_OWNS_BLOCK = 0, // the buffer frees it through its allocator policy
    CALLER_OWNS_BLOCK = 1, // the buffer only uses it
};

template <class Alloc>
class CBuffer : public CLinearAllocator<Alloc>
{
    using Base = CLinearAllocator<Alloc>;

public:
    static constexpr uint32_t kDefaultAlignment = 4;

    CBuffer() : Base(0, 0), m_pRawBlock(nullptr), m_BlockCapacity(0), m_Owner(BUFFER_OWNS_BLOCK) {}
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;
    ~CBuffer() override { Release(); }

    // Gives the buffer a block of its own for capacity bytes: capacity + alignment bytes through the
    // policy, base raised to the alignment (a power of two). False, buffer unchanged, when the block
    // cannot be had.
    bool Create(uint32_t capacity, uint32_t alignment = kDefaultAlignment)
    {
        if (!IsPowerOfTwo(alignment))
        {
            return false;
        }
        const uint64_t bytes = static_cast<uint64_t>(capacity) + alignment;
        void* block = Alloc::Allocate(bytes);
        if (block == nullptr)
        {
            return false;
        }
        if (!Adopt(block, bytes, capacity, alignment, BUFFER_OWNS_BLOCK))
        {
            Alloc::Free(block);
            return false;
        }
        return true;
    }

    // Takes over an outside block of blockBytes bytes: base = block raised to the alignment (a power of
    // two), size = capacity. Refused (false, buffer unchanged) when the aligned capacity does not fit
    // the block. A different block the buffer held before is released first.
    bool Adopt(void* block, uint64_t blockBytes, uint32_t capacity, uint32_t alignment, BUFFER_OWNER owner)
    {
        if (block == nullptr || !IsPowerOfTwo(alignment))
        {
            return false;
        }
        const uint64_t raw = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block));
        const uint64_t pad = (alignment - raw % alignment) % alignment;
        if (pad + capacity > blockBytes)
        {
            return false;
        }
        if (block != m_pRawBlock)
        {
            Release();
        }
        m_pRawBlock = block;
        m_BlockCapacity = capacity;
        m_Owner = owner;
        this->m_Base = raw + pad;
        this->m_Size = capacity;
        this->m_Used = 0;
        this->m_Reserved = 0;
        return true;
    }

    // Frees the block when the buffer owns it; base, size, used and reserved become 0.
    void Release()
    {
        if (m_pRawBlock != nullptr && m_Owner == BUFFER_OWNS_BLOCK)
        {
            Alloc::Free(m_pRawBlock);
        }
        m_pRawBlock = nullptr;
        m_BlockCapacity = 0;
        m_Owner = BUFFER_OWNS_BLOCK;
        this->m_Base = 0;
        this->m_Size = 0;
        this->m_Used = 0;
        this->m_Reserved = 0;
    }

    // The linear allocator's Resize, refused beyond what the block holds.
    bool Resize(unsigned int n) override
    {
        if (n > m_BlockCapacity)
        {
            return false;
        }
        return Base::Resize(n);
    }

    // n bytes at base + used (used grows by n), or null when fewer are free.
    unsigned char* GetSpace(uint32_t n)
    {
        if (m_pRawBlock == nullptr || this->GetFreeSpace() < n)
        {
            return nullptr;
        }
        unsigned char* p = GetBaseAddress() + this->m_Used;
        this->m_Used += n;
        return p;
    }

    unsigned char* GetBaseAddress() const
    {
        return reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(this->m_Base));
    }
    void* GetRawBlock() const { return m_pRawBlock; }
    uint32_t GetBlockCapacity() const { return m_BlockCapacity; }
    BUFFER_OWNER GetOwner() const { return m_Owner; }

private:
    static bool IsPowerOfTwo(uint32_t a) { return a != 0 && (a & (a - 1)) == 0; }

    void* m_pRawBlock;
    uint32_t m_BlockCapacity;
    BUFFER_OWNER m_Owner;
};

} // namespace kSTD

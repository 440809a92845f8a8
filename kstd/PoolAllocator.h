// kSTD::CMultiPoolAllocator: seven pools of fixed-size slots (16 to 1024 bytes) carved out of chunks
// of 128 slots, with per-pool free lists; larger requests go to the heap. Every block starts with a
// 4-byte header (size, marker) just before the caller's pointer. All chunks go back at destruction.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <stdint.h>

namespace kSTD
{

template <class Alloc>
class CMultiPoolAllocator
{
public:
    static constexpr unsigned int kPoolCount = 7;
    static constexpr unsigned int kSlotsPerChunk = 128;
    static constexpr uint64_t kMaxPoolBlock = 1024;
    static constexpr uint16_t kHeapBlockSize = 0xFFFF;
    static constexpr uint16_t kBlockMarker = 0xABCD;
    static constexpr uint64_t kHeaderBytes = 4;
    // Chunk header: the next older chunk and the chunk's limit, each in an 8-byte field.
    static constexpr uint64_t kChunkHeaderBytes = 16;
    // Blocks are padded so that the caller's pointer (slot + 4) lands on a 16-byte boundary: the slots
    // of a chunk start 12 bytes after its header, and a heap block's header sits 12 bytes in.
    static constexpr uint64_t kAlignPad = 12;

    static constexpr uint64_t m_cPoolSizes[kPoolCount] = {16, 32, 64, 128, 256, 512, 1024};

    using CFastAssignTable = std::array<uint64_t, kMaxPoolBlock + 1>;
    // Entry s: index of the smallest pool whose slots hold s bytes. A constant table, so contexts on
    // several threads share it without any first-use initialisation.
    static constexpr CFastAssignTable BuildFastAssign()
    {
        CFastAssignTable table{};
        uint64_t pool = 0;
        for (uint64_t s = 0; s <= kMaxPoolBlock; ++s)
        {
            while (m_cPoolSizes[pool] < s)
            {
                ++pool;
            }
            table[s] = pool;
        }
        return table;
    }
    static constexpr CFastAssignTable m_sFastAssign = BuildFastAssign();
    static constexpr unsigned char m_sFastAssignInitialized = 1;

    class CPoolAllocator
    {
    public:
        explicit CPoolAllocator(uint64_t slotSize = 16)
            : m_ChunkSize(kChunkHeaderBytes + kSlotsPerChunk * slotSize), m_SlotSize(slotSize),
              m_pChunkList(nullptr), m_pNextSlot(nullptr), m_pCarve(nullptr)
        {
        }
        CPoolAllocator(const CPoolAllocator&) = delete;
        CPoolAllocator& operator=(const CPoolAllocator&) = delete;
        ~CPoolAllocator() { ReleaseChunks(); }

        // One slot with its header written (size field = total); the slot address + 4, or null when no
        // chunk can be had or total does not fit a slot.
        void* Allocate(unsigned long total)
        {
            if (total < kHeaderBytes || total > m_SlotSize)
            {
                return nullptr;
            }
            unsigned char* slot;
            if (m_pNextSlot != m_pCarve)
            {
                slot = m_pNextSlot;
                m_pNextSlot = ReadLink(slot);
            }
            else if (m_pCarveChunk != nullptr && m_pCarve != ChunkLimit(m_pCarveChunk))
            {
                slot = m_pCarve;
                m_pCarve += m_SlotSize;
                m_pNextSlot = m_pCarve;
            }
            else if (m_pCarveChunk != nullptr && m_bRecarving && NextChunk(m_pCarveChunk) != nullptr)
            {
                // Emptied chunks are handed out again in address order, the next older one now.
                m_pCarveChunk = NextChunk(m_pCarveChunk);
                slot = FirstSlot(m_pCarveChunk);
                m_pCarve = slot + m_SlotSize;
                m_pNextSlot = m_pCarve;
            }
            else
            {
                unsigned char* chunk = static_cast<unsigned char*>(Alloc::Allocate(m_ChunkSize + kAlignPad));
                if (chunk == nullptr)
                {
                    return nullptr;
                }
                unsigned char* first = chunk + kChunkHeaderBytes + kAlignPad;
                WriteChunkHeader(chunk, m_pChunkList, first + (kSlotsPerChunk - 1) * m_SlotSize);
                m_pChunkList = chunk;
                m_pCarveChunk = chunk;
                m_bRecarving = false;
                slot = first;
                m_pCarve = first + m_SlotSize;
                m_pNextSlot = m_pCarve;
            }
            const uint16_t header[2] = {static_cast<uint16_t>(total), kBlockMarker};
            std::memcpy(slot, header, sizeof(header));
            ++m_LiveSlots;
            return slot + kHeaderBytes;
        }

        // Puts a slot (its header address) at the head of the free list. When it was the last slot in
        // use, the free list is dropped and the chunks are carved again from the newest one's first
        // slot: the next run over the pool then walks its memory in order instead of in the order of
        // the last run's frees (same chunks, so no more and no fewer chunk allocations).
        void FreeSlot(unsigned char* slot)
        {
            if (--m_LiveSlots == 0)
            {
                m_pCarveChunk = m_pChunkList;
                m_pCarve = FirstSlot(m_pChunkList);
                m_pNextSlot = m_pCarve;
                m_bRecarving = true;
                return;
            }
            WriteLink(slot, m_pNextSlot);
            m_pNextSlot = slot;
        }

        // Releases every chunk, newest first; the pool is then empty.
        void ReleaseChunks()
        {
            while (m_pChunkList != nullptr)
            {
                unsigned char* chunk = m_pChunkList;
                m_pChunkList = NextChunk(chunk);
                Alloc::Free(chunk);
            }
            m_pNextSlot = nullptr;
            m_pCarve = nullptr;
            m_pCarveChunk = nullptr;
            m_bRecarving = false;
            m_LiveSlots = 0;
        }

        uint64_t GetChunkSize() const { return m_ChunkSize; }
        uint64_t GetSlotSize() const { return m_SlotSize; }
        unsigned int GetChunkCount() const
        {
            unsigned int n = 0;
            for (unsigned char* c = m_pChunkList; c != nullptr; c = NextChunk(c))
            {
                ++n;
            }
            return n;
        }
        // Whether a freed slot is waiting to be handed out again.
        bool HasFreeSlot() const { return m_pNextSlot != m_pCarve; }

    private:
        // Pointers inside blocks are read and written bytewise: slots are only 4-byte aligned.
        static unsigned char* ReadLink(const unsigned char* at)
        {
            unsigned char* p;
            std::memcpy(&p, at, sizeof(p));
            return p;
        }
        static void WriteLink(unsigned char* at, unsigned char* p) { std::memcpy(at, &p, sizeof(p)); }
        static unsigned char* NextChunk(const unsigned char* chunk) { return ReadLink(chunk); }
        static unsigned char* ChunkLimit(const unsigned char* chunk) { return ReadLink(chunk + 8); }
        static unsigned char* FirstSlot(unsigned char* chunk) { return chunk + kChunkHeaderBytes + kAlignPad; }
        static void WriteChunkHeader(unsigned char* chunk, unsigned char* next, unsigned char* limit)
        {
            std::memset(chunk, 0, kChunkHeaderBytes);
            WriteLink(chunk, next);
            WriteLink(chunk + 8, limit);
        }

        uint64_t m_ChunkSize;
        uint64_t m_SlotSize;
        unsigned char* m_pChunkList;
        unsigned char* m_pNextSlot;
        unsigned char* m_pCarve;
        unsigned char* m_pCarveChunk = nullptr; // the chunk m_pCarve points into
        uint64_t m_LiveSlots = 0;
        bool m_bRecarving = false; // chunks older than m_pCarveChunk are empty, to be carved again
    };

    CMultiPoolAllocator()
        : m_Pools{CPoolAllocator(m_cPoolSizes[0]), CPoolAllocator(m_cPoolSizes[1]),
                  CPoolAllocator(m_cPoolSizes[2]), CPoolAllocator(m_cPoolSizes[3]),
                  CPoolAllocator(m_cPoolSizes[4]), CPoolAllocator(m_cPoolSizes[5]),
                  CPoolAllocator(m_cPoolSizes[6])}
    {
    }
    CMultiPoolAllocator(const CMultiPoolAllocator&) = delete;
    CMultiPoolAllocator& operator=(const CMultiPoolAllocator&) = delete;

    // Every chunk of every pool, last pool first. Heap blocks still handed out are not released.
    ~CMultiPoolAllocator()
    {
        for (unsigned int p = kPoolCount; p-- > 0;)
        {
            m_Pools[p].ReleaseChunks();
        }
    }

    // size bytes, 16-byte aligned, from the smallest pool that holds size + 4, else from the heap;
    // null when no memory can be had.
    void* Allocate(size_t size)
    {
        if (size > kMaxPoolBlock - kHeaderBytes)
        {
            if (size > SIZE_MAX - kHeaderBytes - kAlignPad)
            {
                return nullptr;
            }
            unsigned char* block = static_cast<unsigned char*>(
                Alloc::Allocate(static_cast<uint64_t>(size) + kHeaderBytes + kAlignPad));
            if (block == nullptr)
            {
                return nullptr;
            }
            const uint16_t sizeField = kHeapBlockSize;
            std::memcpy(block + kAlignPad, &sizeField, sizeof(sizeField));
            return block + kAlignPad + kHeaderBytes;
        }
        const uint64_t total = size + kHeaderBytes;
        return m_Pools[m_sFastAssign[total]].Allocate(static_cast<unsigned long>(total));
    }

    // Gives back a block of Allocate; null does nothing.
    void Free(void* pointer)
    {
        if (pointer == nullptr)
        {
            return;
        }
        unsigned char* header = static_cast<unsigned char*>(pointer) - kHeaderBytes;
        uint16_t size;
        std::memcpy(&size, header, sizeof(size));
        if (size <= kMaxPoolBlock)
        {
            m_Pools[m_sFastAssign[size]].FreeSlot(header);
        }
        else
        {
            Alloc::Free(header - kAlignPad);
        }
    }

    const CPoolAllocator& GetPool(unsigned int index) const { return m_Pools[index]; }

    // The size and marker fields of a block's header.
    static uint16_t GetBlockSizeField(const void* pointer)
    {
        uint16_t size;
        std::memcpy(&size, static_cast<const unsigned char*>(pointer) - kHeaderBytes, sizeof(size));
        return size;
    }
    static uint16_t GetBlockMarker(const void* pointer)
    {
        uint16_t marker;
        std::memcpy(&marker, static_cast<const unsigned char*>(pointer) - 2, sizeof(marker));
        return marker;
    }

private:
    CPoolAllocator m_Pools[kPoolCount];
};

} // namespace kSTD

// Indirect-state building blocks: the heap (one private resource per state type), its offset allocator
// that remembers which 64-byte lines the GPU may have cached, the blocks handed out of a heap with their
// fill cursor, and the bump allocator the state streams run inside one block.
#pragma once

#include "GHAL3D/base/Types.h"
#include "GHAL3D/core/GraphicsHeapAllocator.h"
#include "GHAL3D/core/PrivateResource.h"
#include "kstd/Array.h"
#include "kstd/LinkedList.h"

#include <stdint.h>

namespace GHAL3D
{

class CIndirectStateMemoryManager;

enum INDIRECT_STATE_TYPE : uint32_t
{
    INDIRECT_STATE_GENERAL = 0,
    INDIRECT_STATE_SURFACE = 1,
    INDIRECT_STATE_DYNAMIC = 2,
    INDIRECT_STATE_TYPE_COUNT = 3,
};

// Bytes at the start of every heap that are never handed out.
constexpr uint32_t kIndirectStateHeapHeader = 64;
constexpr uint32_t kIndirectStateCacheLine = 64;

class CIndirectStateHeap : public CPrivateResource
{
public:
    static RETVAL Create(uint32_t size, CIndirectStateMemoryManager* manager, RESOURCE_BINDING binding,
                         CIndirectStateHeap*& out);
    static void Delete(CIndirectStateHeap*& heap) { DeleteObject(heap); }

    CIndirectStateMemoryManager* GetOwner() const { return m_pOwner; }

private:
    CIndirectStateHeap(CPrivateResourceManager* resources, uint32_t size,
                       CIndirectStateMemoryManager* manager, RESOURCE_BINDING binding);

    CIndirectStateMemoryManager* m_pOwner;
};

class CIndirectStateHeapAllocator : public CGraphicsHeapAllocator
{
public:
    // The range of a heap of 'size' bytes at 'base' is [base + 64, base + size).
    static RETVAL Create(uint64_t base, uint32_t size, CIndirectStateMemoryManager* manager,
                         CIndirectStateHeapAllocator*& out);
    static void Delete(CIndirectStateHeapAllocator*& allocator) { DeleteObject(allocator); }

    ~CIndirectStateHeapAllocator() override;

    using CGraphicsHeapAllocator::Allocate;
    RETVAL Grow(uint32_t bytes) override;
    RETVAL Reset() override;
    // A block of the heap; when it touches lines the GPU may hold, the state caches are flushed and
    // every line counts as clean again.
    virtual RETVAL Allocate(uint32_t size, uint32_t alignment, CBlockDesc*& out);

    bool IsCachelineActive(const CBlockDesc* block) const;
    // Marks the block's lines; a range marked since the map was last cleared is skipped inline.
    void SetBlockActive(const CBlockDesc* block)
    {
        if (block == nullptr)
        {
            return;
        }
        const uint64_t relative = block->GetAddress() - GetBase();
        const uint64_t first = relative / kIndirectStateCacheLine;
        const uint64_t last = (relative + block->GetSize() + kIndirectStateCacheLine - 1) / kIndirectStateCacheLine;
        const SMarkedRange& slot = m_Marked[MarkedSlot(first)];
        if (slot.generation == m_MarkGeneration && slot.first == first && slot.last == last)
        {
            return;
        }
        MarkBlockLines(block);
    }

    const kSTD::CArray<uint32_t, CAllocator>& GetCachelineMap() const { return m_CachelineMap; }

private:
    CIndirectStateHeapAllocator(uint64_t base, uint32_t size, CIndirectStateMemoryManager* manager);
    // First and last line of a block, relative to the range start.
    void LinesOf(const CBlockDesc* block, uint64_t& first, uint64_t& last) const;
    void ClearCachelineMap();
    // SetBlockActive past the check of the marked ranges.
    void MarkBlockLines(const CBlockDesc* block);
    static uint32_t MarkedSlot(uint64_t first) { return static_cast<uint32_t>((first * 0x9E3779B97F4A7C15ull) >> 58); }
    // The map was cleared: no line range counts as marked.
    void ForgetMarkedRanges();

    // Line ranges marked since the map was last cleared (growing the map keeps its words), in the
    // slot of a hash of the first line, a later range taking the slot: marking a range found there
    // again changes no bit and is skipped. A slot counts only when its generation is the current one.
    static constexpr uint32_t kMarkedSlots = 64; // the hash's top 6 bits
    struct SMarkedRange
    {
        uint64_t first, last;
        uint32_t generation;
    };

    CIndirectStateMemoryManager* m_pOwner;
    kSTD::CArray<uint32_t, CAllocator> m_CachelineMap; // one bit per 64-byte line
    SMarkedRange m_Marked[kMarkedSlots] = {};
    uint32_t m_MarkGeneration = 1;
};

class CIndirectState : public CResource
{
public:
    typedef kSTD::CLinkedList<CIndirectState*, CAllocator>::CNode CListNode;

    static RETVAL Create(uint64_t offset, uint32_t size, uint32_t alignment, INDIRECT_STATE_TYPE type,
                         CIndirectStateMemoryManager* manager, RESOURCE_BINDING binding,
                         CIndirectState*& out);
    static void Delete(CIndirectState*& state) { DeleteObject(state); }

    // Reuse of a retired block object: like Create, and the descriptor is dropped.
    void Recreate(uint64_t offset, uint32_t size, uint32_t alignment, INDIRECT_STATE_TYPE type);

    // CPU address of the next n bytes (aligned to a), advancing the cursor; 0 when too little is left,
    // the block's memory is lost, or its heap has no CPU address.
    void* GetSpace(uint32_t bytes);
    void* GetSpaceAligned(uint32_t bytes, uint32_t alignment);
    void PutSpace(uint32_t bytes);
    uint32_t PutAllSpace();

    CGraphicsHeapAllocator::CBlockDesc* GetDescriptor() const
    {
        return static_cast<CGraphicsHeapAllocator::CBlockDesc*>(m_pKernelObject);
    }
    void SetDescriptor(CGraphicsHeapAllocator::CBlockDesc* descriptor) { m_pKernelObject = descriptor; }

    CIndirectStateMemoryManager* m_pManager;
    uint64_t m_Offset;
    uint32_t m_Size;
    uint32_t m_Alignment;
    INDIRECT_STATE_TYPE m_StateType;
    uint32_t m_FreeBytes;
    uint32_t m_UsedBytes;
    PIPETAG m_Tag;
    uint8_t m_Active;
    CListNode* m_pListNode;

private:
    CIndirectState(uint64_t offset, uint32_t size, uint32_t alignment, INDIRECT_STATE_TYPE type,
                   CIndirectStateMemoryManager* manager, RESOURCE_BINDING binding);
    // CPU address of the block's first byte; 0 when its heap or the heap's address is missing.
    uintptr_t BlockCpuAddress() const;
};

class CIndirectStateLinearAllocator : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(bool header, uint32_t size, CIndirectStateLinearAllocator*& out);
    static void Delete(CIndirectStateLinearAllocator*& allocator) { DeleteObject(allocator); }

    virtual void Resize(unsigned size);
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }
    void DebugPrint() const {}

    // 1 and the offset within the block; 0x10000 (with the header) or 0x40000 (without) when full.
    RETVAL Allocate(uint32_t size, uint32_t alignment, uint64_t& offset)
    {
        const RETVAL full = m_Header != 0 ? RETVAL_CODE_HEAP_FULL : RETVAL_CODE_STREAM_EXHAUSTED;
        const uint64_t taken = static_cast<uint64_t>(m_Used) + m_Reserved;
        const uint64_t avail = taken < m_Capacity ? m_Capacity - taken : 0;
        if (avail < size)
        {
            return full;
        }
        const uint64_t position = m_Start + m_Used;
        const uint64_t misalignment =
            alignment == 0 ? 0 : (alignment & (alignment - 1)) == 0 ? position & (alignment - 1) : position % alignment;
        if (misalignment != 0)
        {
            const uint64_t pad = alignment - misalignment;
            if (avail < pad || avail < size + pad)
            {
                return full;
            }
            offset = position + pad;
            m_Used += size + static_cast<uint32_t>(pad);
            return RETVAL_SUCCESS;
        }
        offset = position;
        m_Used += size;
        return RETVAL_SUCCESS;
    }
    void Reset()
    {
        m_Used = 0;
        m_Reserved = 0;
    }
    void Grow(uint32_t bytes) { m_Capacity += bytes; }

    uint64_t GetStart() const { return m_Start; }
    uint32_t GetCapacity() const { return m_Capacity; }
    uint32_t GetUsed() const { return m_Used; }
    uint32_t GetReserved() const { return m_Reserved; }

private:
    CIndirectStateLinearAllocator(bool header, uint32_t size);

    uint64_t m_Start;
    uint32_t m_Capacity;
    uint32_t m_Used;
    uint32_t m_Reserved;
    uint8_t m_Header;
};

} // namespace GHAL3D

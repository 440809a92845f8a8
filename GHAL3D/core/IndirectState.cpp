// Indirect-state heaps, the heap allocator with its cache-line map, blocks and the linear allocator.
#include "GHAL3D/core/IndirectState.h"

#include "GHAL3D/core/IndirectStateMemoryManager.h"

namespace GHAL3D
{

namespace
{

// Tracks which 64-byte lines of a state heap the GPU may have cached, and hands out space inside
// the blocks cut from that heap. Marking a block sets one bit per line in a map, and the bits
// outlive the block's release, so an allocation that lands on a marked line flushes through the
// owner and clears the map. A small table of marked ranges short-cuts repeated marks and has to be
// forgotten whenever the map is cleared. Blocks carry a fill cursor and work out their CPU address
// from the manager's current heap at each request.
uint32_t MapWordsFor(uint64_t bytes)
{
    // Whole lines are counted first, then rounded up to words: 128 KB is 2048 lines and takes 64
    // words, 2112 bytes are 33 lines and take 2.
    return static_cast<uint32_t>(((bytes / kIndirectStateCacheLine) + 31) / 32);
}

// Bits of one map word from line bit 'from' through 'to' (both 0 .. 31, from <= to).
uint32_t LineMask(uint32_t from, uint32_t to)
{
    const uint32_t upward = 0xFFFFFFFFu << from;
    // Shifting a 32-bit value by 32 is undefined, so bit 31 has its own case. From 3 to 5, upward
    // is 0xFFFFFFF8 and through is 0x3F, which leaves 0x38.
    const uint32_t through = to == 31 ? 0xFFFFFFFFu : (1u << (to + 1)) - 1u;
    return upward & through;
}

// value % divisor (divisor not 0); a power of two takes a mask instead of a division.
inline uint64_t Remainder(uint64_t value, uint64_t divisor)
{
    return (divisor & (divisor - 1)) == 0 ? value & (divisor - 1) : value % divisor;
}

} // namespace

// Heap.

CIndirectStateHeap::CIndirectStateHeap(CPrivateResourceManager* resources, uint32_t size,
                                       CIndirectStateMemoryManager* manager, RESOURCE_BINDING binding)
    : CPrivateResource(resources, PRIVATE_RESOURCE_TYPE_INDIRECT_STATE_HEAP, size, binding,
                       PRIVATE_RESOURCE_USAGE_GENERAL),
      m_pOwner(manager)
{
}

RETVAL CIndirectStateHeap::Create(uint32_t size, CIndirectStateMemoryManager* manager,
                                  RESOURCE_BINDING binding, CIndirectStateHeap*& out)
{
    CPrivateResourceManager* resources = manager != nullptr ? manager->GetResourceManager() : nullptr;
    if (resources == nullptr)
    {
        out = nullptr;
        return RETVAL_FAILURE;
    }
    return CompleteCreate(new CIndirectStateHeap(resources, size, manager, binding), out);
}

// Heap allocator.

CIndirectStateHeapAllocator::CIndirectStateHeapAllocator(uint64_t base, uint32_t size,
                                                         CIndirectStateMemoryManager* manager)
    : CGraphicsHeapAllocator(base + kIndirectStateHeapHeader,
                             size > kIndirectStateHeapHeader ? size - kIndirectStateHeapHeader : 0),
      m_pOwner(manager), m_CachelineMap(MapWordsFor(size))
{
}

CIndirectStateHeapAllocator::~CIndirectStateHeapAllocator() {}

RETVAL CIndirectStateHeapAllocator::Create(uint64_t base, uint32_t size, CIndirectStateMemoryManager* manager,
                                           CIndirectStateHeapAllocator*& out)
{
    CIndirectStateHeapAllocator* allocator = new CIndirectStateHeapAllocator(base, size, manager);
    // The constructor cannot report an error, so a map shorter than requested is taken as the sign
    // that its memory could not be had.
    if (allocator != nullptr && allocator->m_CachelineMap.GetCount() != MapWordsFor(size))
    {
        delete allocator;
        allocator = nullptr;
    }
    return CompleteCreate(allocator, out);
}

void CIndirectStateHeapAllocator::ForgetMarkedRanges()
{
    // Raising the generation drops all slots at once without touching them. When the counter wraps
    // to 0, old slots could match again by chance, so they are wiped to 0 and counting restarts at
    // 1; 0 therefore stays the mark of an unused slot.
    if (++m_MarkGeneration == 0)
    {
        for (SMarkedRange& slot : m_Marked)
        {
            slot.generation = 0;
        }
        m_MarkGeneration = 1;
    }
}

void CIndirectStateHeapAllocator::ClearCachelineMap()
{
    // Has to go together with the clearing below: a range still remembered here would make
    // SetBlockActive return early although its bits are gone.
    ForgetMarkedRanges();
    uint32_t* words = m_CachelineMap.GetData();
    for (uint32_t i = 0; words != nullptr && i < m_CachelineMap.GetCount(); ++i)
    {
        words[i] = 0;
    }
}

RETVAL CIndirectStateHeapAllocator::Allocate(uint32_t size, uint32_t alignment, CBlockDesc*& out)
{
    const RETVAL result = CGraphicsHeapAllocator::Allocate(size, alignment, 0, out);
    // Freeing a block leaves its bits set, so a hit means that the new block reuses lines marked
    // for an earlier one. The map is cleared as a whole because the flush is not limited to this
    // block.
    if (Succeeded(result) && IsCachelineActive(out))
    {
        if (m_pOwner != nullptr)
        {
            m_pOwner->FlushIndirectStateCache();
        }
        ClearCachelineMap();
    }
    return result;
}

RETVAL CIndirectStateHeapAllocator::Reset()
{
    const RETVAL result = CGraphicsHeapAllocator::Reset();
    if (GetAddressList() != nullptr)
    {
        ClearCachelineMap();
    }
    return result;
}

RETVAL CIndirectStateHeapAllocator::Grow(uint32_t bytes)
{
    if (bytes == 0)
    {
        bytes = 1;
    }
    // GetSize leaves out the header, so it is added back to match the count made at creation: a
    // 128 KB heap growing by 128 KB gives 131072 + 131008 + 64 = 262144 bytes, or 128 words. The
    // map grows before the range, so running out of memory here leaves the range as it was.
    const uint64_t words = MapWordsFor(static_cast<uint64_t>(bytes) + GetSize() + kIndirectStateHeapHeader);
    if (!m_CachelineMap.Resize(static_cast<uint32_t>(words)))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return CGraphicsHeapAllocator::Grow(bytes);
}

void CIndirectStateHeapAllocator::LinesOf(const CBlockDesc* block, uint64_t& first, uint64_t& last) const
{
    // SetBlockActive in the header repeats this arithmetic and compares its result with the slots
    // filled from here. Change both together, or the short cut stops matching.
    const uint64_t relative = block->GetAddress() - GetBase();
    first = relative / kIndirectStateCacheLine;
    last = (relative + block->GetSize() + kIndirectStateCacheLine - 1) / kIndirectStateCacheLine;
}

bool CIndirectStateHeapAllocator::IsCachelineActive(const CBlockDesc* block) const
{
    if (block == nullptr)
    {
        return false;
    }
    uint64_t first = 0;
    uint64_t last = 0;
    LinesOf(block, first, last);
    const uint64_t words = m_CachelineMap.GetCount();
    for (uint64_t word = first / 32; word <= last / 32 && word < words; ++word)
    {
        const uint32_t from = word == first / 32 ? static_cast<uint32_t>(first % 32) : 0;
        const uint32_t to = word == last / 32 ? static_cast<uint32_t>(last % 32) : 31;
        if ((m_CachelineMap.GetElement(static_cast<uint32_t>(word)) & LineMask(from, to)) != 0)
        {
            return true;
        }
    }
    return false;
}

void CIndirectStateHeapAllocator::MarkBlockLines(const CBlockDesc* block)
{
    uint64_t first = 0;
    uint64_t last = 0;
    LinesOf(block, first, last);
    if (last / 32 >= 0xFFFFFFFFull)
    {
        return;
    }
    // A block inside the map (the case at every draw): its words marked in place, the last one stored
    // so that the used extent rises as the stores one by one would raise it.
    const uint32_t firstWord = static_cast<uint32_t>(first / 32);
    const uint32_t lastWord = static_cast<uint32_t>(last / 32);
    uint32_t* words = m_CachelineMap.GetData();
    if (words != nullptr && lastWord < m_CachelineMap.GetCount())
    {
        SMarkedRange& slot = m_Marked[MarkedSlot(first)];
        if (slot.generation == m_MarkGeneration && slot.first == first && slot.last == last)
        {
            return;
        }
        // The range is remembered on this path alone, where the words are known to exist. The
        // growing path below may fail to set bits, and a remembered range would then be skipped
        // for good.
        slot = {first, last, m_MarkGeneration};
        for (uint32_t word = firstWord; word < lastWord; ++word)
        {
            words[word] |= LineMask(word == firstWord ? static_cast<uint32_t>(first % 32) : 0, 31);
        }
        const uint32_t from = lastWord == firstWord ? static_cast<uint32_t>(first % 32) : 0;
        m_CachelineMap.SetElement(lastWord, words[lastWord] | LineMask(from, static_cast<uint32_t>(last % 32)));
        return;
    }
    for (uint64_t word = first / 32; word <= last / 32; ++word)
    {
        const uint32_t from = word == first / 32 ? static_cast<uint32_t>(first % 32) : 0;
        const uint32_t to = word == last / 32 ? static_cast<uint32_t>(last % 32) : 31;
        const uint32_t index = static_cast<uint32_t>(word);
        // SetElement grows the map for words past its count; a failed growth leaves those lines unmarked.
        m_CachelineMap.SetElement(index, m_CachelineMap.GetElement(index) | LineMask(from, to));
    }
}

// Blocks.

CIndirectState::CIndirectState(uint64_t offset, uint32_t size, uint32_t alignment, INDIRECT_STATE_TYPE type,
                               CIndirectStateMemoryManager* manager, RESOURCE_BINDING binding)
    : CResource(RESOURCE_TYPE_INDIRECT_STATE, 0, nullptr, 0, binding), m_pManager(manager), m_Offset(offset),
      m_Size(size), m_Alignment(alignment), m_StateType(type), m_FreeBytes(size), m_UsedBytes(0), m_Tag(0),
      m_Active(0), m_pListNode(nullptr)
{
    m_MemoryAddress = offset;
}

RETVAL CIndirectState::Create(uint64_t offset, uint32_t size, uint32_t alignment, INDIRECT_STATE_TYPE type,
                              CIndirectStateMemoryManager* manager, RESOURCE_BINDING binding,
                              CIndirectState*& out)
{
    return CompleteCreate(new CIndirectState(offset, size, alignment, type, manager, binding), out);
}

// The manager and the list node are left alone, so the object must come from the same manager and
// already be off the live list. With the descriptor dropped, GetSpace returns null until the new
// owner sets one.
void CIndirectState::Recreate(uint64_t offset, uint32_t size, uint32_t alignment, INDIRECT_STATE_TYPE type)
{
    m_MemoryAddress = offset;
    m_Offset = offset;
    m_Size = size;
    m_Alignment = alignment;
    m_StateType = type;
    m_FreeBytes = size;
    m_UsedBytes = 0;
    m_Tag = 0;
    m_Active = 0;
    SetDescriptor(nullptr);
}

uintptr_t CIndirectState::BlockCpuAddress() const
{
    // Looked up at each call rather than stored, since the manager may replace the heap by a
    // larger one at another address.
    const CIndirectStateHeap* heap = m_pManager != nullptr ? m_pManager->GetHeap(m_StateType) : nullptr;
    if (heap == nullptr || heap->m_CpuAddress == 0)
    {
        return 0;
    }
    return static_cast<uintptr_t>(heap->m_CpuAddress + m_Offset);
}

void* CIndirectState::GetSpace(uint32_t bytes)
{
    if (m_FreeBytes < bytes || GetDescriptor() == nullptr)
    {
        return nullptr;
    }
    const uintptr_t base = BlockCpuAddress();
    if (base == 0)
    {
        return nullptr; // no memory to point into: reserving would hand out the used count as an address
    }
    void* result = reinterpret_cast<void*>(base + m_UsedBytes);
    m_UsedBytes += bytes;
    m_FreeBytes -= bytes;
    return result;
}

void* CIndirectState::GetSpaceAligned(uint32_t bytes, uint32_t alignment)
{
    if (m_FreeBytes < bytes || GetDescriptor() == nullptr)
    {
        return nullptr;
    }
    const uintptr_t base = BlockCpuAddress();
    if (base == 0)
    {
        return nullptr;
    }
    const uintptr_t position = base + m_UsedBytes;
    // The CPU address is what gets aligned, not the offset in the block. With base 0x10000, 20
    // bytes used and alignment 32, the misalignment is 20 and the pad 12; a request for 40 bytes
    // takes 52 and returns 0x10020.
    const uint64_t misalignment = alignment != 0 ? Remainder(position, alignment) : 0;
    const uint64_t pad = misalignment == 0 ? 0 : alignment - misalignment;
    // Summed in 64 bits, so a size near the 32-bit limit plus its pad cannot wrap and pass the
    // test.
    if (static_cast<uint64_t>(bytes) + pad > m_FreeBytes)
    {
        return nullptr;
    }
    const uint32_t taken = bytes + static_cast<uint32_t>(pad);
    m_UsedBytes += taken;
    m_FreeBytes -= taken;
    return reinterpret_cast<void*>(position + static_cast<uintptr_t>(pad));
}

void CIndirectState::PutSpace(uint32_t bytes)
{
    // Moves the cursor back, so the bytes must be the ones taken last and no more than
    // m_UsedBytes; the counts are unsigned and not checked. Padding added by GetSpaceAligned comes
    // back only if the caller includes it.
    m_FreeBytes += bytes;
    m_UsedBytes -= bytes;
}

uint32_t CIndirectState::PutAllSpace()
{
    // Pointers handed out earlier are not tracked: after this call new requests start at the
    // block's first byte again and overlap them.
    m_FreeBytes = m_Size;
    m_UsedBytes = 0;
    return m_Size;
}

// Linear allocator.

CIndirectStateLinearAllocator::CIndirectStateLinearAllocator(bool header, uint32_t size)
    : m_Start(header ? kIndirectStateHeapHeader : 0), m_Capacity(0), m_Used(0), m_Reserved(0),
      m_Header(header ? 1 : 0)
{
    // Named with its class because virtual dispatch does not reach derived classes from a
    // constructor. It reads m_Header, which the initialiser list has already set.
    CIndirectStateLinearAllocator::Resize(size);
}

RETVAL CIndirectStateLinearAllocator::Create(bool header, uint32_t size, CIndirectStateLinearAllocator*& out)
{
    return CompleteCreate(new CIndirectStateLinearAllocator(header, size), out);
}

void CIndirectStateLinearAllocator::Resize(unsigned size)
{
    // The header is taken off the capacity because m_Start already skips it: 4096 bytes leave
    // 4032. The used count is kept, and Allocate reports full when it exceeds a smaller capacity.
    if (m_Header != 0)
    {
        m_Capacity = size > kIndirectStateHeapHeader ? size - kIndirectStateHeapHeader : 0;
    }
    else
    {
        m_Capacity = size;
    }
}

} // namespace GHAL3D

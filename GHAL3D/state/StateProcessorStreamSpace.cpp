// The stream families' shared ground: space inside one block of indirect-state memory, the release of
// their blocks and allocators, and the streamed-resource records of driver model 1.
#include "GHAL3D/state/StateProcessorStreamSpace.h"

#include "GHAL3D/core/IndirectState.h"
#include "GHAL3D/state/StateCache.h"
#include "kstd/Array.h"
#include "kstd/Buffer.h"

namespace GHAL3D
{

namespace
{

// Hands out space for indirect state by pairing a block, which owns the memory, with a linear
// allocator, which tracks how much of it is used. The two must stay in step, so the allocator is
// reset whenever its block is new or its memory was made again. The release functions work on
// parallel arrays in which one index names a stream's allocator, block and kept block. The
// streamed-resource records are separate from the blocks and are created and deleted as a pair.
constexpr uint32_t kBlockAlignment = 64;

// Result codes are tested by bit, so other bits set in the same result do not hide exhaustion.
bool IsExhausted(RETVAL r)
{
    return (r & RETVAL_CODE_STREAM_EXHAUSTED) != 0;
}

} // namespace

// Loops until the request fits or fails for a reason other than a full block. 'cpu' and
// 'gpuOffset' are written only on success, while 'block' and '*previous' may have been replaced
// even when the call fails.
RETVAL GetIndirectStreamSpace(CStateCacheMemory* memory, uint32_t memoryType, CIndirectStateLinearAllocator* allocator,
                              CIndirectState*& block, CIndirectState** previous, uint32_t blockBytes,
                              uint32_t blockAlignment, bool resize, uint32_t size, uint32_t alignment, uint8_t*& cpu,
                              uint8_t*& gpuOffset)
{
    if (memory == nullptr || allocator == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // A request no block holds would take blocks for ever.
    if (size > blockBytes)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    uint64_t offset = 0;
    bool exhausted = false;
    do
    {
        // Never true on the first pass, so the block in hand is tried before it is given up.
        if (exhausted && block != nullptr)
        {
            if (previous != nullptr)
            {
                // The table of the states just written lives in this block: it waits for the next table.
                if (*previous != nullptr)
                {
                    // Only one earlier block is kept per stream, so the older one goes back before
                    // the full block takes its place.
                    memory->Deallocate(*previous);
                }
                *previous = block;
                block = nullptr;
            }
            else
            {
                memory->Deallocate(block);
            }
        }
        result = RETVAL_SUCCESS;
        if (block == nullptr)
        {
            result = memory->Allocate(static_cast<STATE_CACHE_INDIRECT_TYPE>(memoryType), blockBytes, blockAlignment,
                                      block);
            // The used count still describes the old block; without the reset the new one would
            // look partly full.
            allocator->Reset();
            if (resize)
            {
                allocator->Resize(blockBytes);
            }
        }
        // A block can still be held after its memory was lost. Its contents are gone with the
        // memory, so allocation starts again from offset zero.
        if (Succeeded(result) && !memory->HasMemoryBlock(block))
        {
            result = memory->Reallocate(block);
            allocator->Reset();
        }
        if (Succeeded(result))
        {
            uint64_t rounded = 0;
            // The zero-byte allocation only pads. With 70 bytes used it moves on to 128, where a
            // request aligned to 32 would otherwise start at 96. Its result is ignored because the
            // real request below decides whether the block is full.
            if (allocator->GetUsed() % kBlockAlignment != 0)
            {
                allocator->Allocate(0, kBlockAlignment, rounded); // only when the block has room for it
            }
            result = allocator->Allocate(size, alignment, offset);
        }
        exhausted = IsExhausted(result);
    } while (exhausted);
    if (Failed(result))
    {
        return result;
    }
    uint8_t* base = nullptr;
    uint64_t gpu = 0;
    // The address is read after the loop because the block may have been exchanged or remade
    // inside it.
    if (block == nullptr || !memory->GetBlockAddress(block, base, gpu))
    {
        return RETVAL_FAILURE;
    }
    cpu = base + offset;
    // A GPU position carried in a pointer type, not an address the CPU may dereference: block
    // position 0x1000 with offset 0x80 gives 0x1080.
    gpuOffset = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(gpu + offset));
    return result;
}

void ReleaseStreamBlocks(CStateCacheMemory* memory, CIndirectStateLinearAllocator** allocators,
                         CIndirectState** blocks, CIndirectState** previous, uint32_t count)
{
    for (uint32_t t = 0; t < count; ++t)
    {
        // Comes before the memory check, so the allocators are deleted even when 'memory' is null.
        CIndirectStateLinearAllocator::Delete(allocators[t]);
        if (memory == nullptr)
        {
            continue;
        }
        if (blocks[t] != nullptr)
        {
            memory->Deallocate(blocks[t]);
        }
        if (previous != nullptr && previous[t] != nullptr)
        {
            memory->Deallocate(previous[t]);
        }
    }
}

// Leaves the allocators as they are; GetIndirectStreamSpace resets one when it next takes a block
// for that stream. A null 'memory' frees nothing and gives false.
bool FreeUnusedStreamBlocks(CStateCacheMemory* memory, const uint8_t* inUse, CIndirectState** blocks,
                            CIndirectState** previous, uint32_t count)
{
    bool freed = false;
    for (uint32_t t = 0; memory != nullptr && t < count; ++t)
    {
        if (inUse[t] != 0)
        {
            continue;
        }
        if (blocks[t] != nullptr)
        {
            memory->Deallocate(blocks[t]);
            freed = true;
        }
        if (previous != nullptr && previous[t] != nullptr)
        {
            memory->Deallocate(previous[t]);
            freed = true;
        }
    }
    return freed;
}

// Overwrites both pointers without deleting what they held, so earlier records must be deleted
// first.
RETVAL CreateStreamedResourceRecords(uint32_t slotCount, uint32_t listBytes, uint32_t alignment, CSSHSlotTable*& slots,
                                     CStreamedResourceList*& list)
{
    RETVAL result = RETVAL_SUCCESS;
    slots = new CSSHSlotTable;
    if (slots == nullptr || !slots->CreateArray(slotCount) || !slots->CreateFreeIndexQueue(0))
    {
        // Does not return early: the list is still made, and after a failure the caller still has
        // both records to delete.
        result = RETVAL_OUT_OF_MEMORY;
    }
    list = new CStreamedResourceList;
    if (list == nullptr || !list->Create(listBytes, alignment))
    {
        result = RETVAL_OUT_OF_MEMORY;
    }
    return result;
}

// Accepts null pointers, and nulls both afterwards so that a repeated call does nothing.
void DeleteStreamedResourceRecords(CSSHSlotTable*& slots, CStreamedResourceList*& list)
{
    delete slots;
    slots = nullptr;
    delete list;
    list = nullptr;
}

} // namespace GHAL3D

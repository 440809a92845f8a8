// Space inside one block of indirect-state memory, shared by the stream families: the block is taken
// (its allocator reset and, when 'resize', resized to the block) or made again when lost, each request
// starts on a 64-byte boundary, and a full block is given back, or kept as '*previous' when that is given
// (the surface states of a table that lives in it), until the request fits a fresh one.
#pragma once

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/base/Result.h"
#include "GHAL3D/core/IndirectState.h"
#include "GHAL3D/core/StateCacheMemory.h"

#include <stdint.h>

namespace GHAL3D
{

class CIndirectState;
class CIndirectStateLinearAllocator;
class CStateCacheMemory;

RETVAL GetIndirectStreamSpace(CStateCacheMemory* memory, uint32_t memoryType, CIndirectStateLinearAllocator* allocator,
                              CIndirectState*& block, CIndirectState** previous, uint32_t blockBytes,
                              uint32_t blockAlignment, bool resize, uint32_t size, uint32_t alignment, uint8_t*& cpu,
                              uint8_t*& gpuOffset);

// The request the block in hand takes at once: the block has its memory (the memory gives an address
// only for a block that has it) and room for the 64-byte rounding, the alignment and the state, so
// GetIndirectStreamSpace would give this space without a block taken or lost. False (nothing changed)
// for any other request.
inline bool TakeSpaceInHeldBlock(CStateCacheMemory& memory, CIndirectStateLinearAllocator& allocator,
                                 const CIndirectState* block, uint32_t size, uint32_t alignment, uint8_t*& cpu,
                                 uint8_t*& gpuOffset)
{
    constexpr uint32_t kRounding = 64;
    const uint64_t worst = static_cast<uint64_t>(allocator.GetUsed()) + allocator.GetReserved() + kRounding +
                           static_cast<uint64_t>(alignment) + size;
    uint8_t* base = nullptr;
    uint64_t gpu = 0;
    if (block == nullptr || worst > allocator.GetCapacity() || !memory.GetBlockAddress(block, base, gpu))
    {
        return false;
    }
    uint64_t offset = 0;
    if (allocator.GetUsed() % kRounding != 0)
    {
        allocator.Allocate(0, kRounding, offset);
    }
    allocator.Allocate(size, alignment, offset);
    cpu = base + offset;
    gpuOffset = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(gpu + offset));
    return true;
}

// The lifecycle the stream families share. Their streams are arrays of 'count' entries: an allocator
// and a block each, and for the surface streams the block kept from before ('previous', else null).

// Deletes the allocators and gives back the blocks (the blocks only while 'memory' exists).
void ReleaseStreamBlocks(CStateCacheMemory* memory, CIndirectStateLinearAllocator** allocators,
                         CIndirectState** blocks, CIndirectState** previous, uint32_t count);
// Gives back the blocks of the streams not in use; true when a block went back.
bool FreeUnusedStreamBlocks(CStateCacheMemory* memory, const uint8_t* inUse, CIndirectState** blocks,
                            CIndirectState** previous, uint32_t count);
// Driver model 1: the streamed-resource slot table ('slotCount' slots) and record list ('listBytes'
// at 'alignment'); 8 when either cannot be made (each is made all the same).
RETVAL CreateStreamedResourceRecords(uint32_t slotCount, uint32_t listBytes, uint32_t alignment, CSSHSlotTable*& slots,
                                     CStreamedResourceList*& list);
void DeleteStreamedResourceRecords(CSSHSlotTable*& slots, CStreamedResourceList*& list);

} // namespace GHAL3D

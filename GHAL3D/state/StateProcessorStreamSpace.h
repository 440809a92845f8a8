// Space inside one block of indirect-state memory, shared by the stream families: the block is taken
// (its allocator reset and, when 'resize', resized to the block) or made again when lost, each request
// starts on a 64-byte boundary, and a full block is given back, or kept as '*previous' when that is given
// (the surface states of a table that lives in it), until the request fits a fresh one.
#pragma once

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/base/Result.h"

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

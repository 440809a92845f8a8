// Space inside one block of indirect-state memory, shared by the stream families: the block is taken
// (its allocator reset and, when 'resize', resized to the block) or made again when lost, each request
// starts on a 64-byte boundary, and a full block is given back, or kept as '*previous' when that is given
// (the surface states of a table that lives in it), until the request fits a fresh one.
#pragma once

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

} // namespace GHAL3D

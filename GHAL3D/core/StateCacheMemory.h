// CStateCacheMemory: what the state processor's caches use of the indirect-state memory manager, which
// implements it. The caches live in the state folder above; they reach the manager only through this.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

class CIndirectState; // one block of indirect-state memory, owned by the memory manager
class CIndirectStateMemoryManager;

// Types of indirect state; entries that keep a GPU copy use general state.
typedef int32_t STATE_CACHE_INDIRECT_TYPE;
enum : int32_t
{
    STATE_CACHE_INDIRECT_NONE = -1,
    STATE_CACHE_INDIRECT_GENERAL = 0,
    STATE_CACHE_INDIRECT_SURFACE = 1,
    STATE_CACHE_INDIRECT_DYNAMIC = 2,
};

// What the cache entries use of the indirect-state memory manager.
class CStateCacheMemory : public kSTD::CObject<CAllocator>
{
public:
    static void Delete(CStateCacheMemory*& memory) { DeleteObject(memory); }

    // A new state with a block of at least size bytes at the alignment; state stays null on failure.
    virtual RETVAL Allocate(STATE_CACHE_INDIRECT_TYPE type, unsigned size, unsigned alignment,
                            CIndirectState*& state) = 0;
    // A new state like the given one; on success the old one is given back and the pointer replaced.
    virtual RETVAL Reallocate(CIndirectState*& state) = 0;
    // Gives a state back (it waits while the GPU may read it); the pointer is nulled.
    virtual void Deallocate(CIndirectState*& state) = 0;
    // Records the state as used by the command buffer being built.
    virtual void SetActive(CIndirectState* state) = 0;
    // False once the manager has taken the state's memory block back.
    virtual bool HasMemoryBlock(const CIndirectState* state) const = 0;
    // The next position of the state aligned to the alignment, advancing its used count; null when the
    // state has no block or too little is left.
    virtual void* GetSpaceAligned(CIndirectState* state, unsigned size, unsigned alignment) = 0;
    // The CPU address and the GPU offset (from the start of its heap) of the state's first byte; false
    // when the state has no block or its heap no CPU address.
    virtual bool GetBlockAddress(const CIndirectState* state, uint8_t*& cpu, uint64_t& gpuOffset) const = 0;
    // The memory manager this is, or null (a stand-in): what a downcast answers, at the cost of one
    // call, for the draw path that asks at every draw.
    virtual CIndirectStateMemoryManager* AsIndirectStateMemoryManager() { return nullptr; }
};

inline CIndirectStateMemoryManager* AsIndirectStateMemoryManager(CStateCacheMemory* memory)
{
    return memory != nullptr ? memory->AsIndirectStateMemoryManager() : nullptr;
}

} // namespace GHAL3D

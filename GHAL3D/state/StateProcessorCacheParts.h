// The plumbing the generation 4 and generation 6 state-processor caches share: making one of their
// caches, clearing a key or record, an object's address as a key field, the release over several
// caches, freeing the entries a deleted object keys, the indirect-state memory of a context, and
// the (in)activation of that memory and of the system thread's scratch buffer.
// Implementation: StateProcessorCacheParts.cpp (the parts that are not templates).
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/Types.h"
#include "GHAL3D/state/StateProcessorCache.h"

#include <stdint.h>

#include <cstring>

namespace GHAL3D
{

class CContext;
class CResourceStateCacheData;

namespace StateProcessorCacheParts
{

// A cache of `capacity` entries owned by `owner`, holding the owner's reference; none when the cache
// or its table's buckets could not be had.
template <class Cache>
RETVAL MakeCache(Cache*& cache, unsigned capacity, CStateProcessorCache* owner)
{
    cache = new Cache(capacity, owner);
    if (cache == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    cache->AddRef();
    if (!cache->HasTable())
    {
        DeleteObject(cache);
        return RETVAL_OUT_OF_MEMORY;
    }
    return RETVAL_SUCCESS;
}

// A key, probe or record of plain fields, every byte zero.
template <class Record>
void Clear(Record& record)
{
    std::memset(static_cast<void*>(&record), 0, sizeof(Record));
}

inline uint64_t Handle(const void* object)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
}

// Every cache's least-recently-used release, each visited whatever the others freed; true when any
// freed something.
template <class... Caches>
bool FreeLeastRecentlyUsed(Caches*... caches)
{
    bool freed = false;
    ((freed = (caches != nullptr && caches->FreeLeastRecentlyUsedData()) || freed), ...);
    return freed;
}

// Frees the entries of `cache` whose key names a deleted object: the probe is cleared and `name`
// sets the object's field (a plain assignment, as the keys are packed). A current entry that goes is
// nulled.
template <class Cache, class Key, class Name>
void FreeByProbe(Cache* cache, Key& probe, HANDLE_TYPE* current, Name name)
{
    Clear(probe);
    name(probe);
    if (cache != nullptr)
    {
        cache->FreeShaderData(probe, current);
    }
}

// The topology the kernel keys record for API topology `t` when no executable geometry shader gives
// the input primitive; stream output converts its own set.
inline uint32_t KeyTopology(uint32_t t, bool streamOutput)
{
    if (streamOutput)
    {
        switch (t)
        {
        case 3: return 2;
        case 8: return 4;
        case 11: return 10;
        case 13: return 12;
        default: return t;
        }
    }
    switch (t)
    {
    case 9: return 4;
    case 17:
    case 18: return 19;
    default: return t;
    }
}

// The indirect-state memory of `context` (none without a context), stored in `memory` whatever the
// result.
RETVAL CreateIndirectStateMemory(CContext* context, CStateCacheMemory*& memory);

// Marks every block of the memory inactive (a memory that is not the indirect-state manager has none).
void SetIndirectStateInactive(CStateCacheMemory* memory);

// Makes the scratch buffer of the system routine (none without an entry) the context's active system
// thread buffer.
void SetActiveSystemThreadBuffer(CContext* context, const CResourceStateCacheData* scratch);

} // namespace StateProcessorCacheParts

} // namespace GHAL3D

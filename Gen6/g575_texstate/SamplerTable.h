// The context's sampler-state table: HAL sampler states keyed by the texture code's sampler-state
// key, in a hash table of 97 buckets under the GL layer's allocator policy.
#pragma once

#include <stdint.h>

#include "GHAL3D/base/Types.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/HashTable.h"

namespace GHAL3D
{
class CSamplerState;
}

enum : uint32_t
{
    kGLRSamplerTableBuckets = 97,
};

struct GLRSamplerStateKey
{
    uint32_t words[8];
};

// One entry's record (gfxAllocMem): the state processor's handle and the HAL sampler state.
struct GLRSamplerStateEntry
{
    GHAL3D::HANDLE_TYPE handle;
    GHAL3D::CSamplerState* state;
};

struct GLRSamplerTable : kSTD::CHashTable<GLRSamplerStateKey, GLRSamplerStateEntry*, __GFXallocator>
{
    GLRSamplerTable() : CHashTable(kGLRSamplerTableBuckets) {}
};

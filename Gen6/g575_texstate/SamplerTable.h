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

// The sampler-state key: 19 words compared and hashed as raw words (filters, address modes, cube
// control, border colour, LOD bias and range, base level offset, anisotropy, shadow function,
// colour conversion and its matrix).
struct __GFXSamplerStateKey
{
    uint32_t words[19];
};
static_assert(sizeof(__GFXSamplerStateKey) == 76, "the key is 76 bytes");

// One entry's record (gfxAllocMem): the state processor's handle (the HAL description is released
// once registered), whether a unit holds it, and the binds counted.
struct GHALSamplerStateInfo
{
    GHAL3D::HANDLE_TYPE handle;
    uint8_t inUse;
    uint32_t count;
};

// Every value the sampler-state key of a unit's texture is made from, as bytes: the texture state's
// run from the address modes to the effective levels, its target bits, base format, depth mode and
// stored levels, the texture's no-mipmap and clamp flags, the summed LOD bias, the cube control and
// the colour conversion.
enum : uint32_t
{
    kGLRSamplerInputBytes = 88,
    kGLRSamplerDerivations = 4,
};
struct GLRSamplerInputs
{
    uint8_t bytes[kGLRSamplerInputBytes];
};

struct GLRSamplerTable : kSTD::CHashTable<__GFXSamplerStateKey, GHALSamplerStateInfo*, __GFXallocator>
{
    GLRSamplerTable() : CHashTable(kGLRSamplerTableBuckets) {}
    // The entry of the last key found or added: entries stay until the table goes, so a lookup of
    // the same key again answers it without hashing.
    __GFXSamplerStateKey lastKey{};
    GHALSamplerStateInfo* lastEntry = nullptr;
    // The last keys made, with the inputs they were made from and the entries they found.
    struct Derivation
    {
        GLRSamplerInputs inputs;
        __GFXSamplerStateKey key;
        GHALSamplerStateInfo* entry;
    };
    Derivation derived[kGLRSamplerDerivations]{};
    uint32_t derivedNext = 0;
};

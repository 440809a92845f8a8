// The process-heap calls behind gfxAllocMem and gfxFreeMem, shared by the plug-in's allocator
// (kstd/allocator/GfxMem.cpp) and the tests' build of it (kstd/allocator/GfxMemTestHooks.cpp).
#pragma once

#include <stdint.h>
#include <stdlib.h>

namespace kSTD
{

inline void* HeapAllocate(uint64_t size)
{
    // A size that does not fit the address space cannot be had (ILP32).
    if constexpr (sizeof(size_t) < sizeof(uint64_t))
    {
        if (size > static_cast<uint64_t>(SIZE_MAX))
        {
            return nullptr;
        }
    }
    // A request of 0 still gets a block of its own, so null always means no memory.
    return malloc(size != 0 ? static_cast<size_t>(size) : 1);
}

inline void HeapFree(void* pointer)
{
    free(pointer);
}

} // namespace kSTD

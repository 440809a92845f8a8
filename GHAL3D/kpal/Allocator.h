// The allocator policies: GHAL3D::CAllocator for the HAL and compiler containers and objects,
// __GFXallocator for the GL layer's containers. Both are stateless and end in gfxAllocMem/gfxFreeMem,
// passing one fixed location of their own for every allocation and another for every release.
#pragma once

#include "kstd/GfxMem.h"

#include <stdint.h>

namespace GHAL3D
{

class CAllocator
{
public:
    static void* Allocate(uint64_t size) { return gfxAllocMem(size, "GHAL3D/kpal/allocator", __LINE__); }
    static void Free(void* pointer) { gfxFreeMem(pointer, "GHAL3D/kpal/allocator", __LINE__); }
};

} // namespace GHAL3D

class __GFXallocator
{
public:
    static void* Allocate(uint64_t size) { return gfxAllocMem(size, "Gen6/g575_texstate", __LINE__); }
    static void Free(void* pointer) { gfxFreeMem(pointer, "Gen6/g575_texstate", __LINE__); }
};

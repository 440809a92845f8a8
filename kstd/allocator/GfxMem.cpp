// gfxAllocMem/gfxFreeMem as the plug-in ships them: the process heap and nothing else. The test build
// with the counters and the failure switch is GfxMemTestHooks.cpp.
#include "kstd/GfxMem.h"
#include "kstd/GfxMemHeap.h"

extern "C" void* gfxAllocMem(uint64_t size, const char*, int32_t)
{
    return kSTD::HeapAllocate(size);
}

extern "C" void gfxFreeMem(void* pointer, const char*, int32_t)
{
    kSTD::HeapFree(pointer);
}

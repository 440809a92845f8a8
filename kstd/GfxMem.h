// Process-wide allocation entry points gfxAllocMem/gfxFreeMem (C linkage), and the test hooks that
// count allocations and the bytes live and make a chosen one fail. The hooks exist only in the tests'
// build of the allocator (kstd_test_allocator); the plug-in's allocator is the plain heap call.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    // A block of at least size bytes from the process heap, or null. File and line are not used.
    void* gfxAllocMem(uint64_t size, const char* file, int32_t line);

    // Returns a block of gfxAllocMem to the process heap; null does nothing. File and line are not used.
    void gfxFreeMem(void* pointer, const char* file, int32_t line);

#ifdef __cplusplus
} // extern "C"

namespace kSTD
{

// Makes the n-th call of gfxAllocMem from now on return null (1: the next call). 0 switches it off.
// The hook fires once and then switches itself off.
void SetAllocationFailure(uint64_t n);

// Fills every block gfxAllocMem hands out from now on with byte, as reused heap memory holds what
// it held before; a negative byte switches it off (blocks then hold what the heap gives).
void SetAllocationFill(int byte);

// Calls of gfxAllocMem since the process started (failed ones included).
uint64_t GetAllocationCount();

// Blocks handed out by gfxAllocMem and not yet returned through gfxFreeMem.
int64_t GetLiveBlockCount();

// Bytes asked of gfxAllocMem in the blocks not yet returned through gfxFreeMem.
uint64_t GetLiveByteCount();

// The most bytes live at once since the process started or the latest ResetLiveByteHighWater.
uint64_t GetLiveByteHighWater();

// Starts the high-water mark again from the bytes live now.
void ResetLiveByteHighWater();

// The file and line of the calling thread's latest gfxAllocMem and gfxFreeMem calls.
struct SAllocationSite
{
    const char* file;
    int32_t line;
};
SAllocationSite GetLastAllocationSite();
SAllocationSite GetLastReleaseSite();

// The size asked of the calling thread's latest gfxAllocMem call (failed ones included).
uint64_t GetLastAllocationSize();

} // namespace kSTD
#endif

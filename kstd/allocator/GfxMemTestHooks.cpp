// The tests' build of gfxAllocMem/gfxFreeMem: the process heap with the allocation counters, the call
// sites and the failure switch that the tests' failure sweeps use. Test executables link it in place of
// the plug-in's allocator (GfxMem.cpp).
#include "kstd/GfxMem.h"
#include "kstd/GfxMemHeap.h"

#include <atomic>

namespace
{
std::atomic<uint64_t> g_AllocationCount{0};
std::atomic<int64_t> g_LiveBlocks{0};
// Allocation number (as counted by g_AllocationCount) that fails; 0 when none is armed.
std::atomic<uint64_t> g_FailAt{0};
thread_local kSTD::SAllocationSite g_LastAllocSite{nullptr, 0};
thread_local kSTD::SAllocationSite g_LastFreeSite{nullptr, 0};
thread_local uint64_t g_LastAllocSize = 0;
} // namespace

extern "C" void* gfxAllocMem(uint64_t size, const char* file, int32_t line)
{
    g_LastAllocSite = {file, line};
    g_LastAllocSize = size;
    const uint64_t number = g_AllocationCount.fetch_add(1, std::memory_order_relaxed) + 1;
    uint64_t failAt = number;
    if (g_FailAt.compare_exchange_strong(failAt, 0, std::memory_order_relaxed))
    {
        return nullptr;
    }
    void* block = kSTD::HeapAllocate(size);
    if (block != nullptr)
    {
        g_LiveBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

extern "C" void gfxFreeMem(void* pointer, const char* file, int32_t line)
{
    g_LastFreeSite = {file, line};
    if (pointer == nullptr)
    {
        return;
    }
    g_LiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    kSTD::HeapFree(pointer);
}

namespace kSTD
{

void SetAllocationFailure(uint64_t n)
{
    const uint64_t base = g_AllocationCount.load(std::memory_order_relaxed);
    g_FailAt.store(n == 0 ? 0 : base + n, std::memory_order_relaxed);
}

uint64_t GetAllocationCount()
{
    return g_AllocationCount.load(std::memory_order_relaxed);
}

int64_t GetLiveBlockCount()
{
    return g_LiveBlocks.load(std::memory_order_relaxed);
}

SAllocationSite GetLastAllocationSite()
{
    return g_LastAllocSite;
}

SAllocationSite GetLastReleaseSite()
{
    return g_LastFreeSite;
}

uint64_t GetLastAllocationSize()
{
    return g_LastAllocSize;
}

} // namespace kSTD

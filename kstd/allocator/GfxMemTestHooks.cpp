// The tests' build of gfxAllocMem/gfxFreeMem: the process heap with the allocation counters, the call
// sites and the failure switch that the tests' failure sweeps use, and the bytes live with their
// high-water mark. Test executables link it in place of the plug-in's allocator (GfxMem.cpp). Each
// block carries its asked size in a header of one maximal alignment in front of the caller's bytes,
// so the caller's bytes keep the heap's alignment; under AddressSanitizer the header is poisoned
// while the block is out, so that a write just in front of the caller's bytes is reported.
#include "kstd/GfxMem.h"
#include "kstd/GfxMemHeap.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define KSTD_ASAN_HEADER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KSTD_ASAN_HEADER 1
#endif
#endif
#ifdef KSTD_ASAN_HEADER
#include <sanitizer/asan_interface.h>
#define KSTD_POISON_HEADER(block) ASAN_POISON_MEMORY_REGION(block, kHeader)
#define KSTD_UNPOISON_HEADER(block) ASAN_UNPOISON_MEMORY_REGION(block, kHeader)
#else
#define KSTD_POISON_HEADER(block) ((void)(block))
#define KSTD_UNPOISON_HEADER(block) ((void)(block))
#endif

namespace
{
std::atomic<uint64_t> g_AllocationCount{0};
std::atomic<int64_t> g_LiveBlocks{0};
// Allocation number (as counted by g_AllocationCount) that fails; 0 when none is armed.
std::atomic<uint64_t> g_FailAt{0};
std::atomic<int> g_Fill{-1}; // byte every block is filled with; negative: none
std::atomic<uint64_t> g_LiveBytes{0};
std::atomic<uint64_t> g_LiveBytesHighWater{0};
constexpr uint64_t kHeader = alignof(std::max_align_t);
static_assert(kHeader >= sizeof(uint64_t));
// In the static TLS block even in a bundle loaded later: the leak checker's guess at the bounds of a
// dynamically allocated TLS block can read a stray header and fault at exit.
#define KSTD_STATIC_TLS __attribute__((tls_model("initial-exec")))
thread_local kSTD::SAllocationSite g_LastAllocSite KSTD_STATIC_TLS{nullptr, 0};
thread_local kSTD::SAllocationSite g_LastFreeSite KSTD_STATIC_TLS{nullptr, 0};
thread_local uint64_t g_LastAllocSize KSTD_STATIC_TLS = 0;
} // namespace

extern "C" void* gfxAllocMem(uint64_t size, const char* file, int32_t line)
{
    g_LastAllocSite = {file, line};
    g_LastAllocSize = size;
    const uint64_t number = g_AllocationCount.fetch_add(1, std::memory_order_relaxed) + 1;
    uint64_t failAt = number;
    // A plain load first: the locked exchange only when this is the armed number.
    if (g_FailAt.load(std::memory_order_relaxed) == number &&
        g_FailAt.compare_exchange_strong(failAt, 0, std::memory_order_relaxed))
    {
        return nullptr;
    }
    // A size the header would wrap cannot be had either.
    unsigned char* block = size <= UINT64_MAX - kHeader
                               ? static_cast<unsigned char*>(kSTD::HeapAllocate(size + kHeader))
                               : nullptr;
    if (block == nullptr)
    {
        return nullptr;
    }
    *reinterpret_cast<uint64_t*>(block) = size;
    KSTD_POISON_HEADER(block);
    if (const int fill = g_Fill.load(std::memory_order_relaxed); fill >= 0)
    {
        memset(block + kHeader, fill, static_cast<size_t>(size));
    }
    g_LiveBlocks.fetch_add(1, std::memory_order_relaxed);
    const uint64_t live = g_LiveBytes.fetch_add(size, std::memory_order_relaxed) + size;
    uint64_t high = g_LiveBytesHighWater.load(std::memory_order_relaxed);
    while (live > high && !g_LiveBytesHighWater.compare_exchange_weak(high, live, std::memory_order_relaxed))
    {
    }
    return block + kHeader;
}

extern "C" void gfxFreeMem(void* pointer, const char* file, int32_t line)
{
    g_LastFreeSite = {file, line};
    if (pointer == nullptr)
    {
        return;
    }
    unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
    KSTD_UNPOISON_HEADER(block);
    g_LiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    g_LiveBytes.fetch_sub(*reinterpret_cast<const uint64_t*>(block), std::memory_order_relaxed);
    kSTD::HeapFree(block);
}

namespace kSTD
{

void SetAllocationFailure(uint64_t n)
{
    const uint64_t base = g_AllocationCount.load(std::memory_order_relaxed);
    g_FailAt.store(n == 0 ? 0 : base + n, std::memory_order_relaxed);
}

void SetAllocationFill(int byte)
{
    g_Fill.store(byte < 0 ? -1 : byte & 0xFF, std::memory_order_relaxed);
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

uint64_t GetLiveByteCount()
{
    return g_LiveBytes.load(std::memory_order_relaxed);
}

uint64_t GetLiveByteHighWater()
{
    return g_LiveBytesHighWater.load(std::memory_order_relaxed);
}

void ResetLiveByteHighWater()
{
    g_LiveBytesHighWater.store(g_LiveBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

uint64_t GetLastAllocationSize()
{
    return g_LastAllocSize;
}

} // namespace kSTD

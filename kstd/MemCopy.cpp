// FastMemCopy, FastMemCopyWC and FileWrite.
#include "kstd/MemCopy.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace kSTD
{

namespace
{

bool IsAligned16(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

// Prefetch addresses are formed as integers: they may lie past the end of the source.
inline void PrefetchNTA(const unsigned char* base, uint64_t offset)
{
#if defined(__SSE2__)
    _mm_prefetch(
        reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(offset)),
        _MM_HINT_NTA);
#else
    (void)base;
    (void)offset;
#endif
}

// Source prefetches ahead of the copy, one per 64-byte line: the first lines before the copy starts,
// then inside the loop a fixed distance ahead of the loads. Lines further out than the distance would
// be evicted again before they are read, so the set-up prefetch stops there. No prefetch reaches past
// the source: a line fetched for nothing takes memory bandwidth from the copy's own stores.
constexpr uint64_t kLine = 64;
constexpr uint64_t kPrefetchAhead = 512;
constexpr uint64_t kBlocksPerLine = kLine / 16;
constexpr uint64_t kLinesAhead = kPrefetchAhead / kLine;

void PrefetchSource(const unsigned char* src, uint64_t n)
{
    const uint64_t end = n < kPrefetchAhead ? n : kPrefetchAhead;
    for (uint64_t offset = 0; offset < end; offset += kLine)
    {
        PrefetchNTA(src, offset);
    }
}

// 16-byte blocks, four (one line) per step, then the remaining blocks one at a time. While the line
// kPrefetchAhead bytes on is still part of the blocks, each step prefetches it; the set-up prefetch
// covered the lines before that distance.
template <bool AlignedLoad, bool Streaming>
void CopyBlocks(unsigned char* dst, const unsigned char* src, uint64_t blocks)
{
#if defined(__SSE2__)
    auto load = [](const unsigned char* p)
    {
        if constexpr (AlignedLoad)
        {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
        }
        else
        {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        }
    };
    auto store = [](unsigned char* p, __m128i v)
    {
        if constexpr (Streaming)
        {
            _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
        }
        else
        {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
        }
    };
    // Each step loads the next line before it stores the current one: a load issued behind stores
    // whose addresses match it in the low 12 bits (source and destination at nearly the same offset
    // in their pages) waits for those stores, and into lines not yet in the cache that takes a memory
    // round trip per line.
    const uint64_t lines = blocks / kBlocksPerLine;
    if (lines != 0)
    {
        const uint64_t prefetching = lines > kLinesAhead ? lines - kLinesAhead : 0;
        __m128i a = load(src), b = load(src + 16), c = load(src + 32), e = load(src + 48);
        for (uint64_t i = 1; i < lines; ++i)
        {
            if (i <= prefetching)
            {
                PrefetchNTA(src, kPrefetchAhead);
            }
            src += kLine;
            const __m128i na = load(src), nb = load(src + 16), nc = load(src + 32), ne = load(src + 48);
            store(dst, a);
            store(dst + 16, b);
            store(dst + 32, c);
            store(dst + 48, e);
            dst += kLine;
            a = na;
            b = nb;
            c = nc;
            e = ne;
        }
        store(dst, a);
        store(dst + 16, b);
        store(dst + 32, c);
        store(dst + 48, e);
        src += kLine;
        dst += kLine;
    }
    for (blocks %= kBlocksPerLine; blocks != 0; --blocks)
    {
        store(dst, load(src));
        src += 16;
        dst += 16;
    }
#else
    std::memcpy(dst, src, static_cast<size_t>(blocks * 16));
#endif
}

// Inlined into each copy, so that a small copy pays for no call and no plan in memory.
__attribute__((always_inline)) inline void RunPlan(const SMemCopyPlan& plan, unsigned char* dst,
                                                   const unsigned char* src)
{
    if (plan.head != 0)
    {
        std::memcpy(dst, src, static_cast<size_t>(plan.head));
        dst += plan.head;
        src += plan.head;
    }
    if (plan.blocks != 0)
    {
        if (plan.alignedLoads)
        {
            plan.streamingStores ? CopyBlocks<true, true>(dst, src, plan.blocks)
                                 : CopyBlocks<true, false>(dst, src, plan.blocks);
        }
        else
        {
            plan.streamingStores ? CopyBlocks<false, true>(dst, src, plan.blocks)
                                 : CopyBlocks<false, false>(dst, src, plan.blocks);
        }
        dst += plan.blocks * 16;
        src += plan.blocks * 16;
    }
    if (plan.tail != 0)
    {
        std::memcpy(dst, src, static_cast<size_t>(plan.tail));
    }
#if defined(__SSE2__)
    // Streaming stores are weakly ordered: fence them before anyone is told that the data is there.
    if (plan.storeFence)
    {
        _mm_sfence();
    }
#endif
}

__attribute__((always_inline)) inline SMemCopyPlan MakeFastMemCopyPlan(const void* destination,
                                                                        const void* source, uint64_t n)
{
    SMemCopyPlan plan{};
    if (n < 16)
    {
        plan.head = n;
        return plan;
    }
    plan.blocks = n >> 4;
    plan.tail = n & 15;
    plan.alignedLoads = IsAligned16(source);
    plan.streamingStores = IsAligned16(destination);
    plan.storeFence = plan.streamingStores;
    return plan;
}

__attribute__((always_inline)) inline SMemCopyPlan MakeFastMemCopyWCPlan(const void* destination,
                                                                          const void* source, uint64_t n)
{
    SMemCopyPlan plan{};
    if (n < 16)
    {
        plan.head = n;
        return plan;
    }
    const uint64_t misalign = reinterpret_cast<uintptr_t>(destination) & 15;
    if (misalign != 0)
    {
        plan.head = 16 - misalign;
        n -= plan.head;
    }
    plan.blocks = n >> 4;
    plan.tail = n & 15;
    plan.alignedLoads = IsAligned16(static_cast<const unsigned char*>(source) + plan.head);
    plan.streamingStores = plan.blocks != 0;
    plan.storeFence = plan.streamingStores;
    return plan;
}

} // namespace

SMemCopyPlan PlanFastMemCopy(const void* destination, const void* source, uint64_t n)
{
    return MakeFastMemCopyPlan(destination, source, n);
}

SMemCopyPlan PlanFastMemCopyWC(const void* destination, const void* source, uint64_t n)
{
    return MakeFastMemCopyWCPlan(destination, source, n);
}

void FastMemCopy(void* destination, const void* source, uint64_t n)
{
    const unsigned char* src = static_cast<const unsigned char*>(source);
    PrefetchSource(src, n);
    RunPlan(MakeFastMemCopyPlan(destination, source, n), static_cast<unsigned char*>(destination), src);
}

void FastMemCopyWC(void* destination, const void* source, uint64_t n)
{
    const unsigned char* src = static_cast<const unsigned char*>(source);
    PrefetchSource(src, n);
    RunPlan(MakeFastMemCopyWCPlan(destination, source, n), static_cast<unsigned char*>(destination), src);
}

void FileWrite(std::FILE* stream, const char* format, ...)
{
    if (format == nullptr)
    {
        return;
    }
    va_list args;
    va_start(args, format);
    char* text = nullptr;
    const int length = vasprintf(&text, format, args);
    va_end(args);
    if (length < 0)
    {
        return;
    }
    if (stream != nullptr)
    {
        std::fwrite(text, 1, static_cast<size_t>(length) + 1, stream);
    }
    std::free(text);
}

} // namespace kSTD

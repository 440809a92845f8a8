// kSTD::FastMemCopy and FastMemCopyWC against memcpy, 256 B to 64 MiB, aligned and unaligned, into a
// destination still in the cache ("hot") and into destinations that rotate through a region four
// times the size of the last-level cache ("cold"), where streaming stores meet memcpy on fair terms.
#include "kstd/MemCopy.h"
#include "bench/BenchRatio.h"

#include <cstdlib>
#include <cstring>

namespace
{

constexpr size_t kMaxBytes = 64u << 20;
// Four times a 32 MiB last-level cache: a rotating destination is never in the cache when written.
constexpr size_t kColdBytes = 128u << 20;

// Source, hot destination and the cold destination region, 64-byte aligned, with room for offsets.
unsigned char* Region(int which)
{
    static unsigned char* regions[3] = {nullptr, nullptr, nullptr};
    if (regions[which] == nullptr)
    {
        const size_t bytes = (which == 2 ? kColdBytes : kMaxBytes) + 64;
        regions[which] = static_cast<unsigned char*>(std::aligned_alloc(64, bytes));
        std::memset(regions[which], which + 1, bytes);
    }
    return regions[which];
}

using CopyFn = void (*)(void*, const void*, uint64_t);

void Copy(benchmark::State& state, CopyFn copy, size_t dstOffset, size_t srcOffset, bool cold)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const unsigned char* src = Region(1) + srcOffset;
    unsigned char* base = Region(cold ? 2 : 0);
    // Cold: the next destination starts a page past the end of the last one, wrapping in the region.
    const size_t step = (n + 4095) & ~size_t(4095);
    const size_t span = cold ? kColdBytes - n : 0;
    size_t at = 0;
    for (auto _ : state)
    {
        copy(base + at + dstOffset, src, n);
        benchmark::ClobberMemory();
        if (cold)
        {
            at = at + step <= span ? at + step : 0;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void LibcCopy(void* d, const void* s, uint64_t n)
{
    std::memcpy(d, s, static_cast<size_t>(n));
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t n : {256ll, 4096ll, 65536ll, 2ll << 20, 16ll << 20, 64ll << 20})
    {
        b->Arg(n);
    }
}

void Register()
{
    struct SCase
    {
        const char* name;
        CopyFn copy;
    };
    const SCase copies[] = {{"FastMemCopy", kSTD::FastMemCopy}, {"FastMemCopyWC", kSTD::FastMemCopyWC}};
    for (const bool cold : {true, false})
    {
        for (const SCase& c : copies)
        {
            for (const bool aligned : {true, false})
            {
                const std::string shape =
                    std::string(c.name) + (cold ? "/cold/" : "/hot/") + (aligned ? "aligned" : "unaligned");
                const size_t dstOffset = aligned ? 0 : 5, srcOffset = aligned ? 0 : 3;
                // The same memcpy is the peer of both fast copies.
                benchmark::RegisterBenchmark(("kstd/" + shape).c_str(), Copy, c.copy, dstOffset, srcOffset,
                                             cold)
                    ->Apply(Sizes);
                benchmark::RegisterBenchmark(("std/" + shape).c_str(), Copy, LibcCopy, dstOffset, srcOffset,
                                             cold)
                    ->Apply(Sizes);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    Register();
    return korva_bench::RunWithRatios(argc, argv);
}

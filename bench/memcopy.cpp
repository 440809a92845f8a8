// kSTD::FastMemCopy and FastMemCopyWC against memcpy, 256 B to 64 MiB, aligned and unaligned.
#include "kstd/MemCopy.h"
#include "bench/BenchRatio.h"

#include <cstdlib>
#include <cstring>

namespace
{

constexpr size_t kMaxBytes = 64u << 20;

// Source and destination of the largest copy, 64-byte aligned, with room for the offsets.
unsigned char* Region(int which)
{
    static unsigned char* regions[2] = {nullptr, nullptr};
    if (regions[which] == nullptr)
    {
        regions[which] = static_cast<unsigned char*>(std::aligned_alloc(64, kMaxBytes + 64));
        std::memset(regions[which], which + 1, kMaxBytes + 64);
    }
    return regions[which];
}

using CopyFn = void (*)(void*, const void*, uint64_t);

void Copy(benchmark::State& state, CopyFn copy, size_t dstOffset, size_t srcOffset)
{
    const size_t n = static_cast<size_t>(state.range(0));
    unsigned char* dst = Region(0) + dstOffset;
    const unsigned char* src = Region(1) + srcOffset;
    for (auto _ : state)
    {
        copy(dst, src, n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void LibcCopy(void* d, const void* s, uint64_t n)
{
    std::memcpy(d, s, static_cast<size_t>(n));
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->RangeMultiplier(4)->Range(256, static_cast<int64_t>(kMaxBytes));
}

} // namespace

// The same memcpy is the peer of both fast copies.
BENCHMARK_CAPTURE(Copy, _, kSTD::FastMemCopy, 0, 0)->Name("kstd/FastMemCopy/aligned")->Apply(Sizes);
BENCHMARK_CAPTURE(Copy, _, LibcCopy, 0, 0)->Name("std/FastMemCopy/aligned")->Apply(Sizes);
BENCHMARK_CAPTURE(Copy, _, kSTD::FastMemCopy, 5, 3)->Name("kstd/FastMemCopy/unaligned")->Apply(Sizes);
BENCHMARK_CAPTURE(Copy, _, LibcCopy, 5, 3)->Name("std/FastMemCopy/unaligned")->Apply(Sizes);
BENCHMARK_CAPTURE(Copy, _, kSTD::FastMemCopyWC, 0, 0)->Name("kstd/FastMemCopyWC/aligned")->Apply(Sizes);
BENCHMARK_CAPTURE(Copy, _, LibcCopy, 0, 0)->Name("std/FastMemCopyWC/aligned")->Apply(Sizes);
BENCHMARK_CAPTURE(Copy, _, kSTD::FastMemCopyWC, 5, 3)->Name("kstd/FastMemCopyWC/unaligned")->Apply(Sizes);
BENCHMARK_CAPTURE(Copy, _, LibcCopy, 5, 3)->Name("std/FastMemCopyWC/unaligned")->Apply(Sizes);

KORVA_BENCH_MAIN();

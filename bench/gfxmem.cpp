// gfxAllocMem/gfxFreeMem, as the plug-in ships them, against malloc/free: one block allocated and freed
// per iteration, and a batch of 64 blocks held together, from 16 B to 64 KiB.
#include "kstd/GfxMem.h"
#include "bench/BenchRatio.h"

#include <cstdlib>

namespace
{

// Also part of the row names below, which spell it out as batch64.
constexpr int kBatch = 64;

// These wrappers give both allocators one signature, so each side pays the same indirect call. The
// file and line passed are the wrapper's own, the same for every block.
void* GfxAlloc(size_t n)
{
    return gfxAllocMem(n, __FILE__, __LINE__);
}
void GfxFree(void* p)
{
    gfxFreeMem(p, __FILE__, __LINE__);
}
void* LibcAlloc(size_t n)
{
    return std::malloc(n);
}
void LibcFree(void* p)
{
    std::free(p);
}

using AllocFn = void* (*)(size_t);
using FreeFn = void (*)(void*);

void One(benchmark::State& state, AllocFn allocate, FreeFn release)
{
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state)
    {
        void* p = allocate(n);
        // Makes the pointer count as used; otherwise the compiler may drop a malloc/free pair
        // whose block is never touched.
        benchmark::DoNotOptimize(p);
        release(p);
    }
}

// Blocks are freed in the order they were allocated. An iteration's time covers 64 allocations and
// 64 frees, so divide by 64 to compare with One.
void Batch(benchmark::State& state, AllocFn allocate, FreeFn release)
{
    const size_t n = static_cast<size_t>(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state)
    {
        for (void*& p : blocks)
        {
            p = allocate(n);
        }
        benchmark::DoNotOptimize(blocks);
        for (void* p : blocks)
        {
            release(p);
        }
    }
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t n : {16, 256, 4096, 65536})
    {
        b->Arg(n);
    }
}

} // namespace

BENCHMARK_CAPTURE(One, _, GfxAlloc, GfxFree)->Name("kstd/gfxAllocMem/one")->Apply(Sizes);
// The std/ rows time malloc/free; only the prefix differs from the kstd/ row they are compared
// with.
BENCHMARK_CAPTURE(One, _, LibcAlloc, LibcFree)->Name("std/gfxAllocMem/one")->Apply(Sizes);
BENCHMARK_CAPTURE(Batch, _, GfxAlloc, GfxFree)->Name("kstd/gfxAllocMem/batch64")->Apply(Sizes);
BENCHMARK_CAPTURE(Batch, _, LibcAlloc, LibcFree)->Name("std/gfxAllocMem/batch64")->Apply(Sizes);

KORVA_BENCH_MAIN();

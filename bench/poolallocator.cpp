// kSTD::CMultiPoolAllocator against malloc/free: a scheduling-run pattern (many small objects,
// released all at once with the allocator) and steady allocate/free churn.
#include "kstd/PoolAllocator.h"
#include "GHAL3D/kpal/Allocator.h"
#include "bench/BenchRatio.h"

#include <cstdlib>
#include <vector>

namespace
{

using Pool = kSTD::CMultiPoolAllocator<GHAL3D::CAllocator>;

// Object sizes of one run: nodes, edges, instruction records, descriptors.
const size_t kSizes[] = {24, 40, 72, 136, 200, 48, 32, 96};

size_t SizeOf(size_t i)
{
    return kSizes[i % (sizeof(kSizes) / sizeof(kSizes[0]))];
}

// n objects, then everything released: the pool by its destructor, malloc block by block.
void KstdRun(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state)
    {
        Pool pool;
        for (size_t i = 0; i < n; ++i)
        {
            benchmark::DoNotOptimize(pool.Allocate(SizeOf(i)));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void StdRun(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(n);
    for (auto _ : state)
    {
        for (size_t i = 0; i < n; ++i)
        {
            blocks[i] = std::malloc(SizeOf(i));
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (size_t i = 0; i < n; ++i)
        {
            std::free(blocks[i]);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

// A window of live objects: each step frees the oldest and allocates a new one.
void KstdChurn(benchmark::State& state)
{
    const size_t window = static_cast<size_t>(state.range(0));
    Pool pool;
    std::vector<void*> live(window);
    for (size_t i = 0; i < window; ++i)
    {
        live[i] = pool.Allocate(SizeOf(i));
    }
    size_t step = 0;
    for (auto _ : state)
    {
        const size_t slot = step % window;
        pool.Free(live[slot]);
        live[slot] = pool.Allocate(SizeOf(step));
        benchmark::DoNotOptimize(live[slot]);
        ++step;
    }
    for (void* p : live)
    {
        pool.Free(p);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void StdChurn(benchmark::State& state)
{
    const size_t window = static_cast<size_t>(state.range(0));
    std::vector<void*> live(window);
    for (size_t i = 0; i < window; ++i)
    {
        live[i] = std::malloc(SizeOf(i));
    }
    size_t step = 0;
    for (auto _ : state)
    {
        const size_t slot = step % window;
        std::free(live[slot]);
        live[slot] = std::malloc(SizeOf(step));
        benchmark::DoNotOptimize(live[slot]);
        ++step;
    }
    for (void* p : live)
    {
        std::free(p);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

} // namespace

BENCHMARK(KstdRun)->Name("kstd/run")->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(StdRun)->Name("std/run")->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(KstdChurn)->Name("kstd/churn")->Arg(16)->Arg(1024);
BENCHMARK(StdChurn)->Name("std/churn")->Arg(16)->Arg(1024);

KORVA_BENCH_MAIN();

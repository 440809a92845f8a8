// Benchmarks of the kSTD hash table (add, lookup, remove) and dynamic array growth.
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Array.h"
#include "kstd/DynamicArray.h"
#include "kstd/HashTable.h"

#include <benchmark/benchmark.h>

namespace
{

using Alloc = GHAL3D::CAllocator;

// Times one table's whole life per pass: construction, adding every key, looking each up, removing
// each, and destruction, since the table is local to the timed loop.
void BM_HashTableAddGetRemove(benchmark::State& state)
{
    const unsigned int entries = static_cast<unsigned int>(state.range(0));
    for (auto _ : state)
    {
        kSTD::CHashTable<unsigned int, unsigned int, Alloc> table(entries);
        for (unsigned int k = 0; k < entries; ++k)
        {
            // The multiplier is odd, so the product modulo 2^32 differs for each k: keys are
            // scattered but never duplicated. The later loops must repeat this expression to find
            // them.
            table.Add(k * 2654435761u, k);
        }
        unsigned int sum = 0, out = 0;
        for (unsigned int k = 0; k < entries; ++k)
        {
            if (table.Get(k * 2654435761u, out))
            {
                sum += out;
            }
        }
        for (unsigned int k = 0; k < entries; ++k)
        {
            table.Remove(k * 2654435761u);
        }
        // Keeps the lookups' result live, so the compiler can't discard the summing as unused.
        benchmark::DoNotOptimize(sum);
    }
    // One item is a key's add, lookup and removal together, not a single operation.
    state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_HashTableAddGetRemove)->Arg(53)->Arg(1000)->Arg(10000);

void BM_DynamicArrayAppend(benchmark::State& state)
{
    const unsigned int n = static_cast<unsigned int>(state.range(0));
    for (auto _ : state)
    {
        // Starting from 0 in each pass puts every growth step inside the timing.
        kSTD::CDynamicArray<unsigned int, Alloc> array(0);
        for (unsigned int i = 0; i < n; ++i)
        {
            array.SetElement(i, i);
        }
        benchmark::DoNotOptimize(array.GetData());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DynamicArrayAppend)->Arg(32)->Arg(1000)->Arg(100000);

void BM_ArrayAddElement(benchmark::State& state)
{
    const unsigned int n = static_cast<unsigned int>(state.range(0));
    for (auto _ : state)
    {
        kSTD::CArray<unsigned int, Alloc> array(0);
        for (unsigned int i = 0; i < n; ++i)
        {
            // No index is ever freed here, so the queue stays empty and value i lands at the used
            // extent, index i.
            array.AddElement(i);
        }
        benchmark::DoNotOptimize(array.GetData());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayAddElement)->Arg(1000)->Arg(100000);

} // namespace

BENCHMARK_MAIN();

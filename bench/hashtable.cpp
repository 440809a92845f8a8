// kSTD::CHashTable against std::unordered_map at the sampler-table shape: 97 buckets, 76-byte keys,
// 10 to 1000 entries: lookups that hit and that miss, filling, and filling then looking every entry up
// (the state caches' pattern). Both use the table's key hash.
#include "kstd/HashTable.h"
#include "GHAL3D/kpal/Allocator.h"
#include "bench/BenchRatio.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace
{

// A sampler-state key: 19 words, most of them the same from key to key.
struct SKey76
{
    uint32_t words[19];
    bool operator==(const SKey76& other) const { return std::memcmp(words, other.words, sizeof(words)) == 0; }
};
static_assert(sizeof(SKey76) == 76);

struct SKeyHash
{
    size_t operator()(const SKey76& key) const { return kSTD::HashKeyWords(&key, sizeof(key)); }
};

SKey76 MakeKey(uint32_t i)
{
    SKey76 key;
    for (uint32_t w = 0; w < 19; ++w)
    {
        key.words[w] = 0x3F800000u + w;
    }
    key.words[0] = i * 2654435761u;   // filter and address modes
    key.words[5] = (i >> 3) * 40503u; // border colour
    key.words[18] = i;                // LOD range
    return key;
}

std::vector<SKey76> Keys(uint32_t first, uint32_t count)
{
    std::vector<SKey76> keys;
    for (uint32_t i = 0; i < count; ++i)
    {
        keys.push_back(MakeKey(first + i));
    }
    return keys;
}

// The plain process heap, as std::allocator uses it: the containers are compared on equal terms. The
// table is also measured with the GL layer's policy (gfxAllocMem), whose cost is the allocator's.
struct SHeapAllocator
{
    static void* Allocate(uint64_t size) { return std::malloc(static_cast<size_t>(size)); }
    static void Free(void* pointer) { std::free(pointer); }
};

using Table = kSTD::CHashTable<SKey76, void*, SHeapAllocator>;
using GfxTable = kSTD::CHashTable<SKey76, void*, __GFXallocator>;
using Map = std::unordered_map<SKey76, void*, SKeyHash>;

// Lookups of the stored keys (hits) or of as many keys never stored (misses).
void KstdLookup(benchmark::State& state, bool hits)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    Table table(97);
    const std::vector<SKey76> stored = Keys(0, n);
    for (uint32_t i = 0; i < n; ++i)
    {
        table.Add(stored[i], reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1)));
    }
    const std::vector<SKey76> queries = hits ? stored : Keys(1u << 20, n);
    for (auto _ : state)
    {
        uintptr_t found = 0;
        for (const SKey76& key : queries)
        {
            void* value = nullptr;
            if (table.Get(key, value))
            {
                found += reinterpret_cast<uintptr_t>(value);
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void StdLookup(benchmark::State& state, bool hits)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    Map map(97);
    const std::vector<SKey76> stored = Keys(0, n);
    for (uint32_t i = 0; i < n; ++i)
    {
        map.emplace(stored[i], reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1)));
    }
    const std::vector<SKey76> queries = hits ? stored : Keys(1u << 20, n);
    for (auto _ : state)
    {
        uintptr_t found = 0;
        for (const SKey76& key : queries)
        {
            const auto it = map.find(key);
            if (it != map.end())
            {
                found += reinterpret_cast<uintptr_t>(it->second);
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// Filling an empty table with n entries and tearing it down.
void KstdFill(benchmark::State& state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const std::vector<SKey76> keys = Keys(0, n);
    for (auto _ : state)
    {
        Table table(97);
        for (uint32_t i = 0; i < n; ++i)
        {
            table.Add(keys[i], nullptr);
        }
        benchmark::DoNotOptimize(table.GetCount());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void StdFill(benchmark::State& state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const std::vector<SKey76> keys = Keys(0, n);
    for (auto _ : state)
    {
        Map map(97);
        for (uint32_t i = 0; i < n; ++i)
        {
            map.emplace(keys[i], nullptr);
        }
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// The state caches' pattern: an empty table filled with n entries, every one then looked up (hits),
// and the table torn down.
template <class T>
void KstdInsertLookup(benchmark::State& state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const std::vector<SKey76> keys = Keys(0, n);
    for (auto _ : state)
    {
        T table(97);
        for (uint32_t i = 0; i < n; ++i)
        {
            table.Add(keys[i], reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1)));
        }
        uintptr_t found = 0;
        for (const SKey76& key : keys)
        {
            void* value = nullptr;
            if (table.Get(key, value))
            {
                found += reinterpret_cast<uintptr_t>(value);
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void StdInsertLookup(benchmark::State& state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const std::vector<SKey76> keys = Keys(0, n);
    for (auto _ : state)
    {
        Map map(97);
        for (uint32_t i = 0; i < n; ++i)
        {
            map.emplace(keys[i], reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1)));
        }
        uintptr_t found = 0;
        for (const SKey76& key : keys)
        {
            const auto it = map.find(key);
            if (it != map.end())
            {
                found += reinterpret_cast<uintptr_t>(it->second);
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void Entries(benchmark::internal::Benchmark* b)
{
    b->Arg(10)->Arg(100)->Arg(1000);
}

} // namespace

BENCHMARK_CAPTURE(KstdLookup, _, true)->Name("kstd/lookup/hit")->Apply(Entries);
BENCHMARK_CAPTURE(StdLookup, _, true)->Name("std/lookup/hit")->Apply(Entries);
BENCHMARK_CAPTURE(KstdLookup, _, false)->Name("kstd/lookup/miss")->Apply(Entries);
BENCHMARK_CAPTURE(StdLookup, _, false)->Name("std/lookup/miss")->Apply(Entries);
BENCHMARK(KstdInsertLookup<Table>)->Name("kstd/fill_then_hits")->Apply(Entries);
BENCHMARK(StdInsertLookup)->Name("std/fill_then_hits")->Apply(Entries);
BENCHMARK(KstdFill)->Name("kstd/fill")->Apply(Entries);
BENCHMARK(StdFill)->Name("std/fill")->Apply(Entries);
// The same through gfxAllocMem (no peer: the difference to kstd/fill_then_hits is the allocator's).
BENCHMARK(KstdInsertLookup<GfxTable>)->Name("gfxmem/fill_then_hits")->Apply(Entries);

KORVA_BENCH_MAIN();

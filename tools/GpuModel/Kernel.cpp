/*
 * Turns kernel bytes in GPU memory into machines ready to run, and reads the push-constant rows a
 * stage is given. LoadKernel compares the bytes now in memory with a small per-thread cache; on a
 * miss DecodeKernel decodes a copy, and the result replaces a cache entry. Either way the caller
 * gets a separate machine from FreshMachine that shares the cached decode, so the cached machine
 * itself is not handed out. PushConstants is independent of the cache and collects the rows in
 * buffer order.
 */
#include "tools/GpuModel/Kernel.h"

#include "tools/GpuModel/GpuModel.h"

#include <string.h>

#include <algorithm>

namespace gpuModel
{

namespace
{

constexpr uint64_t kMaxKernelBytes = 64 * 1024;

} // namespace

namespace
{

// A decoded kernel and the exact bytes the decode read: every byte of [gpu, gpu + bytes) the first Load
// saw, so while they are equal a fresh decode gives the same instructions.
struct SDecodedKernel
{
    uint64_t gpu = 0;
    uint32_t renderCore = 0;
    std::vector<uint8_t> bytes;
    std::unique_ptr<eutest::CEUMachine> loaded;
};

// The last kernels decoded on this thread, replaced in turn.
constexpr size_t kCachedKernels = 8;
struct SKernelCache
{
    std::vector<SDecodedKernel> entries;
    // The entry to overwrite once the cache is full; it stays 0 until then. Hits do not move it,
    // so the ninth kernel replaces entry 0 and the tenth entry 1, however often those were used.
    size_t next = 0;
};
// One cache per thread, so lookups and replacements need no lock.
thread_local SKernelCache t_Kernels;

// Loads the whole range first; if that fails, loads again only as far as the last instruction that
// decoded, since the range usually runs on past the kernel into other data.
std::unique_ptr<eutest::CEUMachine> DecodeKernel(const uint8_t* code, uint64_t bytes, uint64_t gpu,
                                                 const std::string& fail, uint32_t renderCore)
{
    auto machine = std::make_unique<eutest::CEUMachine>(renderCore);
    if (machine->Load(code, bytes))
    {
        return machine;
    }
    const std::vector<uint32_t> loaded = machine->InstructionAddresses();
    if (loaded.empty())
    {
        throw CModelFault(fail + "the kernel at " + Hex(gpu) + " does not load: " + machine->LoadError());
    }
    uint32_t first = 0;
    memcpy(&first, code + loaded.back(), 4);
    // Bit 29 of an instruction's first dword marks the compacted 8-byte form; others take 16. A
    // last instruction at 0x40 ends the range at 0x48 or 0x50.
    const uint64_t end = loaded.back() + ((first & (1u << 29)) != 0 ? 8 : 16);
    machine = std::make_unique<eutest::CEUMachine>(renderCore);
    if (!machine->Load(code, end))
    {
        throw CModelFault(fail + "the kernel at " + Hex(gpu) + " does not load: " + machine->LoadError());
    }
    return machine;
}

// A new machine (clean registers, flags and accumulators) running the decoded kernel of `from`.
std::unique_ptr<eutest::CEUMachine> FreshMachine(const eutest::CEUMachine& from, uint32_t renderCore)
{
    auto machine = std::make_unique<eutest::CEUMachine>(renderCore);
    if (!machine->ShareKernel(from))
    {
        throw CModelFault("a decoded kernel of render core " + std::to_string(from.RenderCore()) +
                          " given to a machine of render core " + std::to_string(renderCore));
    }
    return machine;
}

} // namespace

std::unique_ptr<eutest::CEUMachine> LoadKernel(const CGpuMemory& memory, uint64_t gpu, const std::string& fail,
                                               uint32_t renderCore)
{
    // Rounded down to whole 8-byte units, the smallest instruction size: 100 bytes left give 96,
    // and fewer than 8 give 0, which throws below.
    const uint64_t bytes = std::min<uint64_t>(memory.BytesLeft(gpu), kMaxKernelBytes) & ~7ull;
    if (bytes == 0)
    {
        throw CModelFault(fail + "the kernel at " + Hex(gpu) + " lies outside every object");
    }
    const uint8_t* code = memory.Bytes(gpu, bytes, fail + "kernel");
    SKernelCache& cache = t_Kernels;
    SDecodedKernel* slot = nullptr;
    for (SDecodedKernel& entry : cache.entries)
    {
        if (entry.gpu == gpu && entry.renderCore == renderCore)
        {
            // The size is compared first so that memcmp stays inside the kept bytes. A change
            // anywhere in the range, even behind the kernel's end, causes a new decode.
            if (entry.bytes.size() == bytes && memcmp(entry.bytes.data(), code, bytes) == 0)
            {
                return FreshMachine(*entry.loaded, renderCore);
            }
            // Changed bytes reuse the same entry, so an address and render core pair occurs at
            // most once.
            slot = &entry;
            break;
        }
    }
    // Decoded from a copy, so the bytes kept are the very bytes decoded.
    std::vector<uint8_t> copy(code, code + bytes);
    // Decoding comes before the cache is touched: when it throws, the old entries stay whole.
    std::unique_ptr<eutest::CEUMachine> loaded = DecodeKernel(copy.data(), bytes, gpu, fail, renderCore);
    if (slot == nullptr)
    {
        if (cache.entries.size() < kCachedKernels)
        {
            cache.entries.emplace_back();
            slot = &cache.entries.back();
        }
        else
        {
            slot = &cache.entries[cache.next];
            cache.next = (cache.next + 1) % kCachedKernels;
        }
    }
    slot->gpu = gpu;
    slot->renderCore = renderCore;
    slot->bytes = std::move(copy);
    slot->loaded = std::move(loaded);
    return FreshMachine(*slot->loaded, renderCore);
}

std::vector<std::array<uint32_t, 8>> PushConstants(const SContextState& state, uint32_t key,
                                                   const CGpuMemory& memory, const std::string& fail)
{
    std::vector<std::array<uint32_t, 8>> constants;
    auto pc = state.commands.find(StateKey(key));
    if (pc == state.commands.end())
    {
        return constants;
    }
    for (uint32_t k = 0; k < 4; ++k)
    {
        // Bits 12 to 15 of dword 0 say which of the four buffers are valid. A skipped buffer
        // leaves no gap in the rows.
        if ((pc->second[0] & (1u << (12 + k))) == 0)
        {
            continue;
        }
        // One dword holds both the 32-byte aligned offset and, in its low five bits, the row count
        // less one: 0x1043 is offset 0x1040 with 4 rows, 128 bytes.
        const uint64_t at = state.dynamicBase + (pc->second[1 + k] & ~0x1Fu);
        const uint32_t rows = Bits(pc->second[1 + k], 4, 0) + 1;
        const uint8_t* bytes = memory.Bytes(at, 32ull * rows, fail + "push constant buffer " + std::to_string(k));
        for (uint32_t r = 0; r < rows; ++r)
        {
            std::array<uint32_t, 8> row;
            memcpy(row.data(), bytes + 32 * r, 32);
            constants.push_back(row);
        }
    }
    return constants;
}

} // namespace gpuModel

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

std::unique_ptr<eutest::CEUMachine> LoadKernel(const CGpuMemory& memory, uint64_t gpu, const std::string& fail,
                                               uint32_t renderCore)
{
    const uint64_t bytes = std::min<uint64_t>(memory.BytesLeft(gpu), kMaxKernelBytes) & ~7ull;
    if (bytes == 0)
    {
        throw CModelFault(fail + "the kernel at " + Hex(gpu) + " lies outside every object");
    }
    const uint8_t* code = memory.Bytes(gpu, bytes, fail + "kernel");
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
    const uint64_t end = loaded.back() + ((first & (1u << 29)) != 0 ? 8 : 16);
    machine = std::make_unique<eutest::CEUMachine>(renderCore);
    if (!machine->Load(code, end))
    {
        throw CModelFault(fail + "the kernel at " + Hex(gpu) + " does not load: " + machine->LoadError());
    }
    return machine;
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
        if ((pc->second[0] & (1u << (12 + k))) == 0)
        {
            continue;
        }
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

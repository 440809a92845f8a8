#include "tools/GpuModel/VertexShader.h"

#include "tools/EuInterpreter/EUMachine.h"
#include "tools/EuInterpreter/EUVertexUrb.h"
#include "tools/GpuModel/GpuModel.h"

#include <string.h>

#include <algorithm>
#include <memory>

namespace gpuModel
{

namespace
{

constexpr uint32_t kRenderCore = 8;
// The kernel is read from its start pointer up to the first word the interpreter cannot decode, at
// most this many bytes.
constexpr uint64_t kMaxKernelBytes = 64 * 1024;

// The kernel at `gpu` loaded into a machine: the words up to the first that does not decode.
std::unique_ptr<eutest::CEUMachine> LoadKernel(const CGpuMemory& memory, uint64_t gpu, const std::string& fail)
{
    const uint64_t bytes = std::min<uint64_t>(memory.BytesLeft(gpu), kMaxKernelBytes) & ~7ull;
    if (bytes == 0)
    {
        throw CModelFault(fail + "the kernel at " + Hex(gpu) + " lies outside every object");
    }
    const uint8_t* code = memory.Bytes(gpu, bytes, fail + "kernel");
    auto machine = std::make_unique<eutest::CEUMachine>(kRenderCore);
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
    machine = std::make_unique<eutest::CEUMachine>(kRenderCore);
    if (!machine->Load(code, end))
    {
        throw CModelFault(fail + "the kernel at " + Hex(gpu) + " does not load: " + machine->LoadError());
    }
    return machine;
}

} // namespace

std::vector<SVertexEntry> RunVertexShader(const SContextState& state, const std::vector<SFetchedVertex>& vertices,
                                          const CGpuMemory& memory, const std::string& where)
{
    const std::string fail = where + "vertex shader: ";
    auto vs = state.commands.find(StateKey(0x78100000u));
    if (vs == state.commands.end())
    {
        throw CModelFault(fail + "no vertex-shader state");
    }
    const std::vector<uint32_t>& dw = vs->second;
    if ((dw[5] & 1u) == 0)
    {
        throw CModelFault(fail + "the unit is disabled; the pass-through is not modelled");
    }
    if ((dw[2] & 0x4403F77Fu) != 0 || dw[3] != 0 || (dw[4] & 0xFE0E040Fu) != 0 || (dw[5] & 0x01FFFBFCu) != 0)
    {
        throw CModelFault(fail + "state dwords " + Hex(dw[2]) + " " + Hex(dw[3]) + " " + Hex(dw[4]) + " " +
                          Hex(dw[5]) + ": the floating-point mode, scratch space and reserved bits are not modelled");
    }
    const uint32_t start = Bits(dw[4], 24, 20), readLength = Bits(dw[4], 16, 11), readOffset = Bits(dw[4], 9, 4);
    const uint64_t kernel = state.instructionBase + (dw[1] & ~0x3Fu);

    // Push constants: each valid buffer's 256-bit rows, from the dynamic-state base.
    std::vector<std::array<uint32_t, 8>> constants;
    auto pc = state.commands.find(StateKey(0x78150000u));
    if (pc != state.commands.end())
    {
        for (uint32_t k = 0; k < 4; ++k)
        {
            if ((pc->second[0] & (1u << (12 + k))) == 0)
            {
                continue;
            }
            const uint64_t at = state.dynamicBase + (pc->second[1 + k] & ~0x1Fu);
            const uint32_t rows = Bits(pc->second[1 + k], 4, 0) + 1;
            const uint8_t* bytes =
                memory.Bytes(at, 32ull * rows, fail + "push constant buffer " + std::to_string(k));
            for (uint32_t r = 0; r < rows; ++r)
            {
                std::array<uint32_t, 8> row;
                memcpy(row.data(), bytes + 32 * r, 32);
                constants.push_back(row);
            }
        }
    }
    if (start < 1)
    {
        throw CModelFault(fail + "the dispatch start register 0 overlaps the thread header");
    }
    if (start + constants.size() + 2 * readLength > 128)
    {
        throw CModelFault(fail + "the payload runs past the last register");
    }

    std::vector<SVertexEntry> entries(vertices.size());
    std::vector<size_t> pending;
    auto dispatch = [&](const std::vector<size_t>& pair)
    {
        std::unique_ptr<eutest::CEUMachine> m = LoadKernel(memory, kernel, fail);
        m->SetFaultOnUnwrittenRead(true);
        m->SetDispatchMask(pair.size() == 2 ? 0xFFu : 0x0Fu);
        const std::string which = "the vertices " + std::to_string(pair.front()) +
                                  (pair.size() == 2 ? " and " + std::to_string(pair.back()) : std::string());
        for (uint32_t d = 0; d < 8; ++d)
        {
            m->SetGrfDword(0, d, 0);
        }
        uint32_t reg = start;
        for (const std::array<uint32_t, 8>& row : constants)
        {
            for (uint32_t d = 0; d < 8; ++d)
            {
                m->SetGrfDword(reg, d, row[d]);
            }
            ++reg;
        }
        for (uint32_t s = 2 * readOffset; s < 2 * readOffset + 2 * readLength; ++s, ++reg)
        {
            for (size_t v = 0; v < pair.size(); ++v)
            {
                // A slot vertex fetch did not write stays unwritten.
                const SFetchedVertex& vertex = vertices[pair[v]];
                for (uint32_t c = 0; c < 4 && s < vertex.slots.size(); ++c)
                {
                    if (vertex.stored[s][c])
                    {
                        m->SetGrfDword(reg, 4 * uint32_t(v) + c, vertex.slots[s][c]);
                    }
                }
            }
        }
        const eutest::SEURunResult run = m->Run();
        if (run.Status != eutest::EEURunStatus::Ended)
        {
            throw CModelFault(fail + "the kernel at " + Hex(kernel) + " for " + which +
                              " does not reach its end of thread: " + run.Message);
        }
        eutest::SEUVertexPairEntries pairEntries;
        std::string error;
        if (!eutest::CollectVertexPairEntries(m->Sends(), pairEntries, error))
        {
            throw CModelFault(fail + "the URB writes for " + which + ": " + error);
        }
        for (size_t v = 0; v < pair.size(); ++v)
        {
            entries[pair[v]].slots = pairEntries.Slots[v];
            entries[pair[v]].written = pairEntries.Written;
        }
    };
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        if (vertices[i].cut)
        {
            continue;
        }
        pending.push_back(i);
        if (pending.size() == 2)
        {
            dispatch(pending);
            pending.clear();
        }
    }
    if (!pending.empty())
    {
        dispatch(pending);
    }
    return entries;
}

} // namespace gpuModel

/*
 * Runs the bound vertex kernel over fetched vertices and returns their outputs in input order. The
 * state is checked once, before anything runs; then vertices that are not cuts are grouped in
 * twos, and each group gets its own interpreter with registers loaded in payload order. After the
 * run, the kernel's recorded sends are turned into slots and copied to the entries by original
 * vertex position. One failing group throws and discards the whole result.
 */
#include "tools/GpuModel/VertexShader.h"

#include "tools/EuInterpreter/EUVertexUrb.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/Kernel.h"

#include <string.h>

#include <algorithm>
#include <memory>

namespace gpuModel
{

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
    // The low six bits of the dword are not address bits, so the kernel starts on a 64-byte
    // boundary from the instruction base.
    const uint64_t kernel = state.instructionBase + (dw[1] & ~0x3Fu);

    const std::vector<std::array<uint32_t, 8>> constants = PushConstants(state, 0x78150000u, memory, fail);
    if (start < 1)
    {
        throw CModelFault(fail + "the dispatch start register 0 overlaps the thread header");
    }
    // The read length counts pairs of registers: start 1, four constant rows and read length 2 end
    // at 1 + 4 + 4 = 9, within the 128 registers.
    if (start + constants.size() + 2 * readLength > 128)
    {
        throw CModelFault(fail + "the payload runs past the last register");
    }

    // Sized up front, so a cut vertex keeps an empty entry and positions match the input.
    std::vector<SVertexEntry> entries(vertices.size());
    std::vector<size_t> pending;
    auto dispatch = [&](const std::vector<size_t>& pair)
    {
        // A new machine per group keeps one group's registers from hiding an unwritten read in the
        // next.
        std::unique_ptr<eutest::CEUMachine> m = LoadKernel(memory, kernel, fail);
        m->SetFaultOnUnwrittenRead(true);
        // A lone vertex enables only the low four channels, its half of the registers.
        m->SetDispatchMask(pair.size() == 2 ? 0xFFu : 0x0Fu);
        const std::string which = "the vertices " + std::to_string(pair.front()) +
                                  (pair.size() == 2 ? " and " + std::to_string(pair.back()) : std::string());
        for (uint32_t d = 0; d < 8; ++d)
        {
            // The header is written as zeros since reading an unwritten register faults.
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
        // The register advances for slots past the vertex's last one too, leaving them unwritten.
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
            // Slots are kept per vertex, while both vertices share one set of written marks.
            entries[pair[v]].slots = pairEntries.Slots[v];
            entries[pair[v]].written = pairEntries.Written;
        }
    };
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        // Pairing runs across a cut: with vertex 1 cut, vertices 0 and 2 go together.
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
    // An odd count leaves one vertex, which runs alone.
    if (!pending.empty())
    {
        dispatch(pending);
    }
    return entries;
}

} // namespace gpuModel

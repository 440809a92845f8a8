// The surface patch entries of a submitted buffer's patch list: what the binding-table patch header
// writes for the render targets and textures the binding tables name, so that the kernel driver
// binds each surface. An entry: opcode << 24, length in dwords, token index, (surfaces << 16) | base,
// dwords a surface, then per surface the object identifier (or drawable buffer number, or slot
// handle) and the surface state's offset from the surface-state base, then the rest of its words.
// Also the whole entries of any opcode, such as the state-base-address entry naming the heaps, and
// the GPU memory of the heaps they name.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include "platform/sim/Driver.h"

namespace gldtest
{

enum : uint32_t
{
    kStateBaseAddressEntry = 0x2F, // dwords 3 to 5: the general, surface and dynamic heaps' objects
    kSamplerSurfacesEntry = 0x34,
    kSamplerSurfacesShortEntry = 0x36,
    kColourObjectEntry = 0x37,
    kColourDrawableEntry = 0x3C,
    kSamplerSurfacesSlotEntry = 0x45,
};

struct SSurfaceEntry
{
    uint32_t opcode = 0;
    uint32_t surfaces = 0;
    uint32_t first = 0;        // the first surface's object identifier, buffer number or handle
    uint32_t surfaceState = 0; // and its surface state's offset
};

// Calls each(entry start, opcode, length) for every entry of the list (segments of entries, each
// closed by an end entry of three dwords with length 0); false when an entry's length leaves the list.
template <class Each>
bool WalkPatchEntries(const std::vector<uint32_t>& patchList, Each each)
{
    for (size_t at = 0; at < patchList.size();)
    {
        const uint32_t length = at + 2 < patchList.size() ? (patchList[at + 1] == 0 ? 3 : patchList[at + 1]) : 0;
        if (length < 3 || at + length > patchList.size())
            return false;
        each(at, patchList[at] >> 24, length);
        at += length;
    }
    return true;
}

// Appends the list's surface entries; false when an entry's length leaves the list.
inline bool SurfaceEntries(const std::vector<uint32_t>& patchList, std::vector<SSurfaceEntry>* out)
{
    return WalkPatchEntries(patchList, [&](size_t at, uint32_t opcode, uint32_t length) {
        const bool surface = opcode == kSamplerSurfacesEntry || opcode == kSamplerSurfacesShortEntry ||
                             opcode == kColourObjectEntry || opcode == kColourDrawableEntry ||
                             opcode == kSamplerSurfacesSlotEntry;
        if (surface && length >= 7)
        {
            SSurfaceEntry e;
            e.opcode = opcode;
            e.surfaces = patchList[at + 3] >> 16;
            e.first = patchList[at + 5];
            e.surfaceState = patchList[at + 6];
            out->push_back(e);
        }
    });
}

// The whole entries (head included) of one opcode, in order; empty when an entry's length leaves the list.
inline std::vector<std::vector<uint32_t>> PatchEntries(const std::vector<uint32_t>& patchList, uint32_t opcode)
{
    std::vector<std::vector<uint32_t>> out;
    const bool whole = WalkPatchEntries(patchList, [&](size_t at, uint32_t op, uint32_t length) {
        if (op == opcode)
            out.emplace_back(patchList.begin() + at, patchList.begin() + at + length);
    });
    return whole ? out : std::vector<std::vector<uint32_t>>{};
}

// The GPU memory of a live kernel object (a heap, named by its identifier) from `offset` on; empty
// when no live object has the identifier.
inline std::vector<uint8_t> ObjectBytes(uint32_t identifier, uint64_t offset, size_t bytes)
{
    for (const ksim::KernelObject& o : ksim::KernelObjects())
        if (o.identifier == identifier && !o.released)
            return ksim::ReadGpuMemory(o.gpuAddress + offset, bytes);
    return {};
}

// Dword `index` of the bytes; 0 beyond them.
inline uint32_t Word(const std::vector<uint8_t>& bytes, size_t index)
{
    uint32_t w = 0;
    if (4 * index + 4 <= bytes.size())
        memcpy(&w, bytes.data() + 4 * index, 4);
    return w;
}

// The entries of one opcode.
inline std::vector<SSurfaceEntry> EntriesOf(const std::vector<SSurfaceEntry>& entries, uint32_t opcode)
{
    std::vector<SSurfaceEntry> out;
    for (const SSurfaceEntry& e : entries)
        if (e.opcode == opcode)
            out.push_back(e);
    return out;
}

} // namespace gldtest

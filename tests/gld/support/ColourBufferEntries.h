// The colour-buffer patch entries of a submitted buffer's patch list: what the binding-table patch
// header writes for each render target a pixel binding table names, so that the kernel driver binds
// the surface. An entry: opcode << 24, length in dwords, token index, (surfaces << 16) | base, dwords
// a surface, then per surface the object identifier or drawable buffer number, the surface state's
// offset and, for an object, its 7 placement dwords.
#pragma once

#include <stdint.h>

#include <vector>

namespace gldtest
{

struct SColourBufferEntry
{
    bool drawable = false;     // a drawable buffer (else a kernel object)
    uint32_t surfaces = 0;
    uint32_t buffer = 0;       // the first surface's buffer number or object identifier
    uint32_t surfaceState = 0; // and its surface state's offset from the surface-state base
};

// Appends the list's colour-buffer entries (the list: segments of entries, each closed by an end entry
// of three dwords with length 0); false when an entry's length leaves the list.
inline bool ColourBufferEntries(const std::vector<uint32_t>& patchList, std::vector<SColourBufferEntry>* out)
{
    constexpr uint32_t kObject = 0x37, kDrawable = 0x3C;
    for (size_t at = 0; at < patchList.size();)
    {
        const uint32_t opcode = patchList[at] >> 24;
        // A segment's end entry: three dwords with length 0.
        const uint32_t length = at + 2 < patchList.size() ? (patchList[at + 1] == 0 ? 3 : patchList[at + 1]) : 0;
        if (length < 3 || at + length > patchList.size())
            return false;
        if ((opcode == kObject || opcode == kDrawable) && length >= 7)
        {
            SColourBufferEntry e;
            e.drawable = opcode == kDrawable;
            e.surfaces = patchList[at + 3] >> 16;
            e.buffer = patchList[at + 5];
            e.surfaceState = patchList[at + 6];
            out->push_back(e);
        }
        at += length;
    }
    return true;
}

} // namespace gldtest

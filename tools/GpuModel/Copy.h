// The copies the kernel driver carries out for a command buffer's copy, blit and mipmap tokens, at the
// token's place in the stream (after the commands before it have run): a rectangle of a drawable colour
// buffer or a texture level copied into a texture level (0x26, 0x27), a colour blit between single-sample
// surfaces with GL's scaling, mirroring, nearest or linear filter and scissor (0x28) or from a 4-sample
// texture onto an equal rectangle, each pixel the mean of its samples, and a texture's levels
// derived from its base level by a 2 x 2 box filter (0x46). Surfaces are linear rows of the 8-bit RGBA
// and BGRA UNORM formats; what is not modelled is a CModelFault naming it.
#pragma once

#include "tools/GpuModel/GpuMemory.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace gpuModel
{

// A surface in GL's terms: pixel (i, j), j counted from the bottom row, at
// base + row(j) * pitch + i * 4, row(j) = j, or height - 1 - j for a drawable buffer (its first row in
// memory is the top one).
struct SCopySurface
{
    uint64_t base = 0;
    uint32_t width = 0, height = 0, pitch = 0;
    uint32_t format = 0; // hardware surface format
    bool topFirst = false;
    // 4: each pixel's 2 x 2 samples, sample s of (i, row) at (2i + s % 2, 2 row + s / 2) of rows of
    // samples `pitch` apart; a blit from it resolves each pixel to the mean of its samples.
    uint32_t samples = 1;
};

enum class ECopyKind
{
    Copy,    // width x height pixels from (x0, y0) of the source to (x1, y1) of the destination
    Blit,    // the source rectangle (x0, y0)-(x1, y1) scaled onto the destination's
    Mipmaps, // levels[1..] from levels[0] and each other
};

struct SKernelCopy
{
    ECopyKind kind = ECopyKind::Copy;
    SCopySurface source, destination;
    int32_t sourceRect[4] = {}, destinationRect[4] = {}; // x0, y0, x1, y1 (a copy: x, y, width, height)
    bool linear = false;                                 // the blit's filter
    // A depth or stencil blit (nearest): the bits of each 32-bit word it copies; 0 for colour.
    uint32_t wordMask = 0;
    // The blit's scissor: left, top, right, bottom, inclusive, in the destination's rows as memory holds
    // them (a drawable's from its top).
    bool scissored = false;
    int32_t scissor[4] = {};
    std::vector<SCopySurface> levels;
    std::string where;
};

// The hardware surface formats a copy reads and writes.
bool CopyFormat(uint32_t format);

// Carries the copy out on the memory; a CModelFault for what lies outside its surfaces.
void RunKernelCopy(CGpuMemory& memory, const SKernelCopy& copy);

} // namespace gpuModel

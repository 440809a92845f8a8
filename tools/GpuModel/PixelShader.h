// The pixel stage: the subspans of each set-up triangle dispatched to the pixel kernel the windower
// state names, SIMD8 or SIMD16, with the payload it describes, run on the EU interpreter; the kernel's
// render-target writes go into the surfaces of the pixel binding table.
#pragma once

#include "tools/GpuModel/Raster.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace gpuModel
{

struct SContextState;
struct SDraw;

// What a draw's pixel stage did.
struct SPixelCounts
{
    uint64_t covered = 0;     // pixels covered inside the bounds
    uint64_t passed = 0;      // of them, those that passed the depth and stencil tests
    uint64_t written = 0;     // pixels a render-target write stored
    uint32_t simd8 = 0, simd16 = 0; // threads dispatched
};

// The dispatch widths the model may use: with both enabled in the windower state, `Automatic` takes
// SIMD16 for every thread; a width not enabled is a CModelFault.
enum class EPixelWidth
{
    Automatic,
    Simd8,
    Simd16,
};

// Rasterizes the triangles, offsets their depth, tests their pixels' stencil and depth, runs the pixel
// shader over those that pass and writes the colours; with a kernel that kills pixels or computes
// depth, the tests follow the kernel, on the pixels its writes' header masks keep, with the depth
// they carry. Payload
// from r0: the thread header (zero: the fields it carries are not modelled), r1 with the subspans' x
// (bits 15:0) and y (31:16) in dwords 2 to 5 and the pixel mask in dword 7 bits 15:0 (the other
// dwords zero), the barycentric weights of
// vertices 1 and 2 for each mode the state enables (perspective pixel, centroid and sample, then
// linear; one register each per 8 pixels: b1 and b2 of pixels 0-7, then of pixels 8-15), the source
// depth and source W when the state asks for them (a register per 8 pixels); from the dispatch start
// register of the width, the push constants, then two registers per setup attribute.
SPixelCounts RunPixelStage(const SContextState& state, const std::vector<SSetupTriangle>& triangles,
                           const CGpuMemory& memory, EPixelWidth width, const std::string& where);

} // namespace gpuModel

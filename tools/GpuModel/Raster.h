// The stages between the vertex shader and the pixel shader: primitive assembly of triangle lists,
// strips and fans, the clipper (a triangle crossing a plane is clipped and drawn as a fan), the
// perspective divide and viewport transform, culling by the front winding, the setup of the
// attributes the strips-and-fans state lays out, and rasterization: the pixels whose centres a
// triangle covers, edges through a centre by the top-left rule, in 2x2 subspans, bounded by the
// scissor rectangle and the drawing rectangle.
#pragma once

#include "tools/GpuModel/GpuMemory.h"

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

namespace gpuModel
{

struct SContextState;
struct SDraw;

// Window coordinates have 8 fraction bits: a vertex is snapped to 1/256 of a pixel.
constexpr int64_t kSubpixel = 256;

struct SWindowVertex
{
    int64_t x = 0, y = 0; // 1/256 pixels, y down from the surface's first row
    float z = 0;          // after the viewport transform
    float inverseW = 1;
};

// A triangle after setup. Each attribute takes two registers of the pixel payload: components x and y in
// the first (x in dwords 0-3, y in 4-7), z and w in the second, each as the coefficients of the plane
// instruction: dword 0 the change towards vertex 1, dword 1 towards vertex 2, dword 3 the value at
// vertex 0 (a constant or flat component: 0, 0, the value), dword 2 zero. `defined` marks dwords whose
// sources the vertex shader wrote.
struct SSetupTriangle
{
    std::array<SWindowVertex, 3> vertices;
    bool backFacing = false;
    std::vector<std::array<uint32_t, 8>> registers; // two per attribute
    std::vector<std::array<bool, 8>> defined;
};

// Inclusive pixel bounds.
struct SPixelRect
{
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

// What the pixel payload carries of one pixel: the barycentric weights of vertices 1 and 2 (screen
// space and perspective-correct), the interpolated depth and w.
struct SPixelValues
{
    float linear[2] = {};
    float perspective[2] = {};
    float z = 0, w = 1;
};

// A 2x2 block at even x and y; pixel k of it is at (x + k % 2, y + k / 2). `covered` has bit k set for a
// covered pixel inside the bounds.
struct SSubspan
{
    int32_t x = 0, y = 0;
    uint32_t covered = 0;
    std::array<SPixelValues, 4> pixels;
};

// The draw's triangles that survive clipping and culling, set up, in order. A CModelFault for a
// topology, a clip, setup or state field the model does not implement.
std::vector<SSetupTriangle> SetUpTriangles(const SContextState& state, const SDraw& draw, const CGpuMemory& memory,
                                           const std::string& where);

// The pixels the scissor rectangle (when the strips-and-fans state enables it) and the drawing rectangle
// let through.
SPixelRect RasterBounds(const SContextState& state, const CGpuMemory& memory, const std::string& where);

// The subspans with a covered pixel inside `bounds`, row by row from the top.
std::vector<SSubspan> Rasterize(const SSetupTriangle& triangle, const SPixelRect& bounds);

} // namespace gpuModel

// The stages between the vertex shader and the pixel shader: primitive assembly of triangle lists,
// strips and fans (points and lines in PointLine.cpp), the clipper (a triangle crossing a plane is clipped and drawn as a fan), the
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

// The runs of a draw's vertex indices between cut indices and changes of instance: each starts the
// topology again.
std::vector<std::vector<size_t>> VertexRuns(const SDraw& draw);

// A vertex's clip-space position, its entry's slot 1; a CModelFault when the vertex shader did not write it.
std::array<float, 4> ClipPosition(const SDraw& draw, size_t v, const std::string& where);

// Setup attribute j's entry of the strips-and-fans state (dwords 8 to 15, with the swizzle enabled):
// the entry, the source attribute it reads (j without the swizzle) and its constant source (bits
// 10:9). Swizzle selects other than the normal one and constant source 3 are a CModelFault.
struct SAttributeEntry
{
    uint32_t source, entry, constantSource;
};
SAttributeEntry ReadAttributeEntry(const std::vector<uint32_t>& sf, uint32_t j, bool swizzle, const std::string& setup);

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
//
// A point or a line is set up in the same form. A point's vertices are the corners of its square (top
// left, top right, bottom left): its barycentric weights run from 0 to 1 across it, its attributes are
// constant but for the sprite coordinates. A line's vertices 0 and 1 are its ends (vertex 2 repeats
// vertex 0): weight 1 is GL's t along the line, weight 2 is 0.
enum class EPrimitiveKind
{
    Triangle,
    Point,
    Line,
};

struct SSetupTriangle
{
    std::array<SWindowVertex, 3> vertices;
    EPrimitiveKind kind = EPrimitiveKind::Triangle;
    uint32_t lineWidth = 1;  // whole pixels: 1 a thin line (diamond exit), more a replicated one
    bool lastPixel = false;  // a line's last pixel is drawn
    bool upperRight = false; // a point's right edge is in and its left edge out (windower dword 6 bit 9)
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
    // Rasterized per sample: bit n of samples[k] is set when sample n of pixel k is covered.
    std::array<uint8_t, 4> samples{};
};

// Sample positions within a pixel, in sixteenths from its top-left corner (x, y of sample n).
struct SSamplePattern
{
    uint32_t count = 1;
    bool atCentre = false; // multisample rasterization off: every sample takes the pixel centre's coverage
    std::array<std::array<uint32_t, 2>, 4> offsets{};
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
// The same per sample of a 4-sample pattern: a pixel is covered when one of its samples is (each
// sample's position inside by the top-left rule); the attributes are the pixel centre's.
std::vector<SSubspan> RasterizeSamples(const SSetupTriangle& triangle, const SPixelRect& bounds,
                                       const SSamplePattern& pattern);

// The draw's points (point lists) or lines (line lists, strips and loops) after clipping, set up; the
// state as SetUpTriangles read it (clipper and strips-and-fans dwords, guard band, viewport x, y, z
// scale then offset, drawing-rectangle origin). A CModelFault for a state field the model does not
// implement for them.
std::vector<SSetupTriangle> SetUpPointsLines(const SContextState& state, const SDraw& draw,
                                             const std::vector<uint32_t>& clip, const std::vector<uint32_t>& sf,
                                             const std::array<float, 4>& guardBand,
                                             const std::array<float, 6>& viewport, int32_t originX, int32_t originY,
                                             const std::string& where);
// Whether the topology is one SetUpPointsLines draws.
bool IsPointOrLineTopology(uint32_t topology);

// The pixels a point covers: centres inside its square, its top edge in and its bottom edge out, its
// left edge in and its right edge out or (upper-right rule) the other way round.
std::vector<SSubspan> RasterizePoint(const SSetupTriangle& point, const SPixelRect& bounds);
// The pixels a line covers by GL's rules: width 1 by the diamond-exit rule, a wider one by replicating
// that line's pixels across the minor axis.
std::vector<SSubspan> RasterizeLine(const SSetupTriangle& line, const SPixelRect& bounds);

} // namespace gpuModel

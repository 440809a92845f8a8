// The geometry kernel the plug-in builds on render core 7 for a quad list without a vertex shader (a
// conversion of the vertex elements into polygons), with the figures its unit state takes. Apart from
// the clipper and setup kernels: the shader headers it needs do not mix with theirs.
#pragma once

#include <stdint.h>

#include <vector>

namespace gputest
{

struct SGen4GeometryKernel
{
    std::vector<uint8_t> code;
    uint32_t grfCount = 0, payloadStart = 0;
    uint32_t readOffset = 0, readLength = 0;
    uint32_t constantOffset = 0, constantLength = 0;
};

// Elements 0 (position) and 1 (colour); false when the plug-in builds no kernel.
bool BuildQuadGeometryKernel(SGen4GeometryKernel& out);

} // namespace gputest

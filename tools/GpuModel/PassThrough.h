// The geometry front end of the draws the clear processor writes: a disabled vertex shader, whose URB
// entries are the fetched vertices as the vertex elements stored them, and rectangle lists, whose
// rectangles the setup draws as the two triangles of the parallelogram their three vertices span.
#pragma once

#include "tools/GpuModel/GpuModel.h"

#include <string>
#include <vector>

namespace gpuModel
{

// Whether the vertex-shader state disables the unit; a CModelFault for a disabled unit whose other
// fields are not zero.
bool VertexShaderDisabled(const SContextState& state, const std::string& where);

// The URB entries of a disabled vertex shader: each vertex's element slots, written as fetched.
std::vector<SVertexEntry> PassThroughEntries(const std::vector<SFetchedVertex>& vertices);

// A rectangle list (topology 0xF) as the triangle list the setup draws: per rectangle of vertices
// v0, v1, v2 the triangles (v0, v1, v2) and (v0, v2, v3), v3 = v0 - v1 + v2 in every slot (positions
// and attributes, which are linear over the rectangle). Another topology is the draw as it is. A
// CModelFault for a rectangle whose vertices do not have w = 1 or are split by a cut or an instance.
SDraw RectanglesAsTriangles(const SDraw& draw, const std::string& where);

} // namespace gpuModel

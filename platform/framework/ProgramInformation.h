// The framework's program information of a GLSL program it links (the first framework word of the
// plug-in's program object): the stages the program has, the uniform-buffer bindings of its uniform
// blocks, and the layout a geometry shader declares.
#pragma once

#include <stdint.h>

#include <optional>
#include <vector>

#include "Gen6/records/GLDRecords.h"

namespace framework
{

struct GeometryLayout
{
    uint32_t inputPrimitive;  // GL: points 0, lines 1, triangles 4, with adjacency lines 0xA, triangles 0xC
    uint32_t outputPrimitive; // GL: points 0, line strip 3, triangle strip 5
    uint32_t maxVertices;
};

struct LinkedProgram
{
    bool vertexShader = false, fragmentShader = false;
    bool vertexShaderUnused = false; // the vertex stage falls back
    // The uniform-buffer binding of each active uniform block, in block order.
    std::vector<uint32_t> uniformBlockBindings;
    std::optional<GeometryLayout> geometry;
};

// The information as the framework fills it at link time. Uniform-block word 0 counts the active
// blocks; word 1 is set when there are more of them than the information has room for, which makes
// the program unusable.
GLDProgramInfoRec ProgramInformation(const LinkedProgram& program);

} // namespace framework

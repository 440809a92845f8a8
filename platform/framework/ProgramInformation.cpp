#include "platform/framework/ProgramInformation.h"

namespace framework
{

GLDProgramInfoRec ProgramInformation(const LinkedProgram& program)
{
    GLDProgramInfoRec info = {};
    info.flags = (program.vertexShader ? kGLDProgramHasVertexShader : 0u) |
                 (program.vertexShaderUnused ? kGLDProgramVertexShaderUnused : 0u) |
                 (program.fragmentShader ? kGLDProgramHasFragmentShader : 0u);
    const size_t room = kGLDProgramUniformBuffers;
    const size_t blocks = program.uniformBlockBindings.size();
    const size_t kept = blocks < room ? blocks : room;
    info.uniformBufferCount = uint32_t(kept);
    for (size_t i = 0; i < kept; ++i)
        info.uniformBuffers[i] = program.uniformBlockBindings[i];
    info.uniformBlockWords[0] = uint32_t(blocks);
    info.uniformBlockWords[1] = blocks > room ? 1u : 0u;
    if (program.geometry)
    {
        info.maxOutputVertices = program.geometry->maxVertices;
        info.inputPrimitive = program.geometry->inputPrimitive;
        info.outputPrimitive = program.geometry->outputPrimitive;
    }
    return info;
}

} // namespace framework

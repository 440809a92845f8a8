// The generation 6 factory table and the stage programs' Create, which go through it.
#include "GHAL3D/kernel/Gen6StageKernelPrograms.h"

#include "GHAL3D/kernel/SystemRoutineKernelProgram.h"

namespace GHAL3D
{

SGen6KernelProgramFactories& Gen6KernelProgramFactories()
{
    static SGen6KernelProgramFactories factories = {nullptr, nullptr, nullptr,
                                                   &CGen6SystemInstructionKernelProgram::Create};
    return factories;
}

RETVAL CGen6VertexShaderKernelProgram::Create(const void* globalData, PLATFORM_STR platform,
                                              const CVertexShader* shader, const S3DKernelHardwareCapabilities& caps,
                                              CGen6VertexShaderKernelProgram*& out)
{
    out = nullptr;
    auto* create = Gen6KernelProgramFactories().Vertex;
    return create != nullptr ? create(globalData, platform, shader, caps, out) : RETVAL_FAILURE;
}

RETVAL CGen6GeometryShaderKernelProgram::Create(const void* globalData, PLATFORM_STR platform,
                                                const S3DKernelHardwareCapabilities& caps,
                                                const CVertexShader* vertexShader,
                                                const CGeometryShader* geometryShader,
                                                const CStreamOutput* streamOutput, const CPixelShader* pixelShader,
                                                const SGen6GeometryShaderKernelProgramCacheKey* key,
                                                CGen6GeometryShaderKernelProgram*& out)
{
    out = nullptr;
    auto* create = Gen6KernelProgramFactories().Geometry;
    return create != nullptr
               ? create(globalData, platform, caps, vertexShader, geometryShader, streamOutput, pixelShader, key, out)
               : RETVAL_FAILURE;
}

RETVAL CGen6PixelShaderKernelProgram::Create(const void* globalData, PLATFORM_STR platform,
                                             const S3DKernelHardwareCapabilities& caps, const CPixelShader* shader,
                                             const SGen6PixelShaderKernelProgramCacheKey* key,
                                             CGen6PixelShaderKernelProgram*& out)
{
    out = nullptr;
    auto* create = Gen6KernelProgramFactories().Pixel;
    return create != nullptr ? create(globalData, platform, caps, shader, key, out) : RETVAL_FAILURE;
}

CGen6KernelProgram* AsKernelProgram(CGen6SystemInstructionKernelProgram* program)
{
    return program;
}

} // namespace GHAL3D

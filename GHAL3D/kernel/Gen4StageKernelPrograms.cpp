// The generation 4 family's factory table and the stage programs' Create, which go through it.
#include "GHAL3D/kernel/Gen4StageKernelPrograms.h"

#include "GHAL3D/kernel/ClipperKernelProgram.h"
#include "GHAL3D/kernel/Gen4SetupKernelProgram.h"
#include "GHAL3D/kernel/SystemRoutineKernelProgram.h"

namespace GHAL3D
{

// Hands out one shared, writable table of factory functions and routes stage program creation
// through it. The table is built on the first call and returned by reference, so an entry assigned
// through it is what later Create calls find. The vertex, geometry and pixel Create functions look
// up their entry at call time and either forward their arguments unchanged or return
// RETVAL_FAILURE while it is null. The small free functions serve callers that know the clipper,
// setup and system classes only by forward declaration.
SGen4KernelProgramFactories& Gen4KernelProgramFactories()
{
    // The list follows the field order of the struct, so the nulls are the vertex, geometry and
    // pixel slots; their Create fails until something fills them.
    static SGen4KernelProgramFactories factories = {
        nullptr,
        nullptr,
        &CGen4ClipperKernelProgram::Create,
        &CGen4SetupKernelProgram::Create,
        nullptr,
        &CGen4SystemInstructionKernelProgram::Create,
    };
    return factories;
}

// The header only forward declares the enumeration and repeats the handle as the plain number 2,
// so the build stops here if the two drift apart.
static_assert(kGen4SystemRoutineMaskStack == GEN4_SIP_HANDLE_MASK_STACK, "the mask-stack routine handle");

// The conversion to the base needs the complete class, which the header does not include, so it is
// compiled here. A null pointer stays null.
CGen4KernelProgram* AsKernelProgram(CGen4ClipperKernelProgram* program)
{
    return program;
}
CGen4KernelProgram* AsKernelProgram(CGen4SetupKernelProgram* program)
{
    return program;
}
CGen4KernelProgram* AsKernelProgram(CGen4SystemInstructionKernelProgram* program)
{
    return program;
}
uint32_t ClipperClipStateMode(const CGen4ClipperKernelProgram* program)
{
    return program != nullptr ? program->GetClipStateMode() : 0;
}

const CGen4KernelProgram* SetupGeometryShaderKernelProgram(const CGen4SetupKernelProgram* program)
{
    return program != nullptr ? program->GeometryShaderKernelProgram() : nullptr;
}

RETVAL CGen4VertexShaderKernelProgram::Create(const void* globalData, PLATFORM_STR platform,
                                              const S3DKernelHardwareCapabilities& caps,
                                              const CVertexShader* shader,
                                              const SGen4VertexShaderKernelProgramCacheKey* key,
                                              CGen4VertexShaderKernelProgram*& out)
{
    // Cleared before the lookup, so the caller gets null and not a stale pointer when no factory
    // is set.
    out = nullptr;
    auto* create = Gen4KernelProgramFactories().Vertex;
    return create != nullptr ? create(globalData, platform, caps, shader, key, out) : RETVAL_FAILURE;
}

RETVAL CGen4GeometryShaderKernelProgram::Create(const void* globalData, PLATFORM_STR platform, bool flag,
                                                const S3DKernelHardwareCapabilities& caps,
                                                const CVertexShader* vertexShader,
                                                const CGeometryShader* geometryShader,
                                                const CStreamOutput* streamOutput, const CPixelShader* pixelShader,
                                                const SGen4GeometryShaderKernelProgramCacheKey* key,
                                                CGen4GeometryShaderKernelProgram*& out)
{
    out = nullptr;
    auto* create = Gen4KernelProgramFactories().Geometry;
    return create != nullptr ? create(globalData, platform, flag, caps, vertexShader, geometryShader, streamOutput,
                                      pixelShader, key, out)
                             : RETVAL_FAILURE;
}

RETVAL CGen4PixelShaderKernelProgram::Create(const void* globalData, PLATFORM_STR platform,
                                             const S3DKernelHardwareCapabilities& caps, const CPixelShader* shader,
                                             const SGen4PixelShaderKernelProgramCacheKey* key,
                                             CGen4PixelShaderKernelProgram*& out)
{
    out = nullptr;
    auto* create = Gen4KernelProgramFactories().Pixel;
    return create != nullptr ? create(globalData, platform, caps, shader, key, out) : RETVAL_FAILURE;
}

} // namespace GHAL3D

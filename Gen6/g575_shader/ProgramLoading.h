// Program loading before a draw: the choice of each stage's program, the shared preparation of a
// program once per change (re-linearising GLSL streams), the per-context variant lookup and
// translation, the position-only decision (ProgramLoading*.cpp); the uniform buffers of a GLSL
// program (UniformBuffers.cpp) and the per-draw constant upload of the bound variants
// (ConstantUpload.cpp).
#pragma once

#include <stdint.h>

#include "Gen6/records/ProgramRecords.h"

struct GLRContextConstantVectors;

// Update word 3 bits that load programs.
enum : uint32_t
{
    kGLRUpdateVertexProgram = 1u << 22,
    kGLRUpdateVertexProgramChanged = 1u << 23,
    kGLRUpdateFragmentProgram = 1u << 24,
    kGLRUpdateProgramObjects = 1u << 28,
    kGLRUpdateAllPrograms = 1u << 31,
};

// Disable-code bits set and read here.
enum : uint32_t
{
    kGLRDisableGLSLUnusable = 1u << 0,
    kGLRDisableVertexNoCache = 1u << 2,
    kGLRDisableVertexUnused = 1u << 3,
    kGLRDisableFragmentGLSL = 1u << 16,
    kGLRDisableFragmentNoCache = 1u << 17,
    kGLRDisableVertexNoStream = 1u << 24,
    kGLRDisableFragmentNoStream = 1u << 28,
};

// The empty variant identity (program, forced and context serials) a stage takes without a variant.
inline constexpr uint32_t kGLREmptyIdentity[3] = {0, 0, 0};

// Change bits of a per-context update: program serial, forced serial, context serial.
enum : uint32_t
{
    kGLRChangeProgram = 1,
    kGLRChangeForced = 4,
    kGLRChangeContext = 16,
};

constexpr uint32_t kGLRLinearizeMode = 9800;

// A GLSL program's information and per-program state (the two framework words); null for null.
inline const GLDProgramInfoRec* glrProgramInfo(const GLDProgramRec* glsl)
{
    return glsl ? reinterpret_cast<const GLDProgramInfoRec*>(uintptr_t(glsl->info)) : nullptr;
}
inline GLDProgramStateRec* glrProgramState(const GLDProgramRec* glsl)
{
    return glsl ? reinterpret_cast<GLDProgramStateRec*>(uintptr_t(glsl->state)) : nullptr;
}

extern "C" void g575_LoadAndOptimizePipelinePrograms(GLDContextRec* context, uint32_t* updateFlags);
extern "C" bool g575_CanUsePosOnlyVS(GLDContextRec* context);
extern "C" void glrLoadCurrentPipelinePrograms(GLDContextRec* context, uint32_t* updateFlags);

// Inline update of a stage's program: the shared update on a change, then the per-context update
// against the context's per-context record; identity is set to that record's serial triple (or the
// group's zero triple without a cache).
extern "C" ShaderInfoCacheRec* glrUpdateVertexProgramInline(GLDContextRec* context, GLDProgramRec* glsl,
                                                            GLDPipelineProgramRec* record,
                                                            const uint32_t** identity);
extern "C" ShaderInfoCacheRec* glrUpdateFragmentProgramInline(GLDContextRec* context, GLDProgramRec* glsl,
                                                              GLDPipelineProgramRec* record,
                                                              const uint32_t** identity);

// Shared update: 8 ready, 0 when the stream could not be re-linearised.
extern "C" uint32_t glrUpdateShrSysVertexProgram(GLDSharedRec* shared, GLDProgramRec* glsl,
                                                 GLDPipelineProgramRec* record, uint32_t marker, uint32_t flags);
extern "C" uint32_t glrUpdateShrSysFragmentProgram(GLDSharedRec* shared, GLDProgramRec* glsl,
                                                   GLDPipelineProgramRec* record, uint32_t marker, uint32_t flags);
extern "C" uint32_t glrUpdateShrSysGeometryProgram(GLDSharedRec* shared, GLDProgramRec* glsl,
                                                   GLDPipelineProgramRec* record, uint32_t marker, uint32_t flags);

// Per-context update: the variant of the context's key, translated when the change bits or the
// texture state ask for it; the cache, or null when no hardware shader could be made.
extern "C" ShaderInfoCacheRec* glrUpdateCtxSysVertexProgram(GLDContextRec* context, GLDProgramRec* glsl,
                                                            GLDPipelineProgramRec* record, uint32_t marker,
                                                            ShaderInfoCacheRec* cache, uint32_t changeBits);
extern "C" ShaderInfoCacheRec* glrUpdateCtxSysFragmentProgram(GLDContextRec* context, GLDProgramRec* glsl,
                                                              GLDPipelineProgramRec* record, uint32_t marker,
                                                              ShaderInfoCacheRec* cache, uint32_t changeBits);
extern "C" ShaderInfoCacheRec* glrUpdateCtxSysGeometryProgram(GLDContextRec* context, GLDProgramRec* glsl,
                                                              GLDPipelineProgramRec* record, uint32_t marker,
                                                              ShaderInfoCacheRec* cache, uint32_t changeBits);

// The key of a stage's variant from the context (and the GLSL program's vertex-unused flag).
g575ShaderKey glrBuildShaderKey(const GLDContextRec* context, const GLDProgramRec* glsl, uint32_t stage);

// Uniform buffers of a GLSL program: 1 when every one is ready, 0 when one is missing or cannot be
// made ready.
extern "C" uint32_t glrLoadSysUniformBufferObjects(GLDContextRec* context, GLDProgramRec* glsl);

// The per-draw constant upload of the current variant of each stage.
extern "C" void updateVertexShaderConstants(GLDContextRec* context);
extern "C" void updatePixelShaderConstants(GLDContextRec* context);
extern "C" void updateGeometryShaderConstants(GLDContextRec* context);

// The context's constant vectors (source 1), made zeroed on first use; null when there is no memory.
GLRContextConstantVectors* glrContextConstantVectors(GLDContextRec* context);
// Frees them (context destruction).
void glrFreeContextConstantVectors(GLDContextRec* context);

// GL program objects and pipeline programs: the GLD program entry points, the per-context list of
// each pipeline program, the reference counts of the variant caches, the native-count queries, the
// variant cache's release and unbind, and the vertex descriptor built from the vertex program.
#pragma once

#include <stdint.h>

#include "Gen6/records/GLDInterface.h"
#include "Gen6/records/ProgramRecords.h"

extern "C" GLD_EXPORT GLDError gldCreateProgram(GLDContextRec* context, GLDProgramRec** program, uint64_t info,
                                                uint64_t state);
extern "C" GLD_EXPORT GLDError gldDestroyProgram(GLDContextRec* context, GLDProgramRec* program);
extern "C" GLD_EXPORT GLDError gldCreatePipelineProgram(GLDSharedRec* shared, GLDPipelineProgramRec** record,
                                                        GLDPipelineProgramObjectRec* object,
                                                        uint32_t* changeFlags);
extern "C" GLD_EXPORT GLDError gldModifyPipelineProgram(GLDSharedRec* shared, GLDPipelineProgramRec* record);
extern "C" GLD_EXPORT GLDError gldDestroyPipelineProgram(GLDSharedRec* shared, GLDPipelineProgramRec* record);
extern "C" GLD_EXPORT GLDError gldUnbindPipelineProgram(GLDContextRec* context, GLDPipelineProgramRec* record);
extern "C" GLD_EXPORT GLDError gldGetPipelineProgramInfo(GLDContextRec* context, GLDPipelineProgramRec* record,
                                                         uint32_t name, uint32_t* value);

extern "C" void glrModifySysPipelineProgram(GLDSharedRec* shared, GLDPipelineProgramRec* record);
extern "C" void glrDeleteSysPipelineProgram(GLDSharedRec* shared, GLDPipelineProgramRec* record);
// Deletes the context's per-context record of the program, if it has one.
extern "C" void glrCleanContextFromProgram(GLDContextRec* context, GLDPipelineProgramRec* record);
// The context's per-context record, moved to or made at the head of the list; null when none can be
// made (the stage then has no cache).
extern "C" GLRCtxPipelineProgramRec* glrGetCachedProgram(GLDContextRec* context, GLDPipelineProgramRec* record);
extern "C" void glrDeleteCachedProgram(GLDPipelineProgramRec* record, GLRCtxPipelineProgramRec* entry);
extern "C" void glrRetainVendCtxPipeProg(GLDContextRec* context, ShaderInfoCacheRec* cache);
extern "C" void glrReleaseVendCtxPipeProg(GLDContextRec* context, ShaderInfoCacheRec* cache);
extern "C" void glrRetainVendShrPipeProg(GLDSharedRec* shared, uint32_t marker);
extern "C" void glrReleaseVendShrPipeProg(GLDSharedRec* shared, uint32_t marker);
extern "C" void glrUpdateSysTexturesForCtxProgram(GLDContextRec* context, GLDPipelineProgramRec* record);
extern "C" void glrGetSysPipelineProgramInfo(GLDContextRec* context, GLDPipelineProgramRec* record,
                                             const ShaderInfoCacheRec* cache, uint32_t name, uint32_t* value);
// Native count of the cache's current variant by index (0 answers value); stored through out when given.
extern "C" uint32_t glrGetIntDD(void* statistics, uint32_t value, const ShaderInfoCacheRec* cache, uint32_t index,
                                uint32_t* out);
extern "C" uint8_t vertexShaderState(const GLDContextRec* context);
extern "C" uint8_t pixelShaderState(const GLDContextRec* context);

// The next value of one of the group's counters (kGLRCounter*).
uint32_t glrNextSharedSerial(GLDSharedRec* shared, uint32_t counter);

// Opens a reader over a stream whose extent is worked out from its header: the declaration lists,
// the literal data its literal parameters name, and the instruction words. False (reader closed)
// when the stream is null or the reader refuses it.
bool glrOpenProgramStream(PPStreamReader& reader, const _PPStreamToken* stream);

// Variant cache (ShaderCache.cpp).
extern "C" ShaderInfoCacheRec* glrCreateShaderCache(uint32_t stage);
extern "C" void freeShader(ShaderInfoRec* variant);
// Releases a hardware shader of the stage on the context's state processor (nothing for 0).
void glrDeleteHardwareShader(GLDContextRec* context, uint32_t stage, GHAL3D::HANDLE_TYPE shader);
extern "C" void clearShaderCache(GLDContextRec* context, ShaderInfoCacheRec* cache);
extern "C" void destroyShaderCache(GLDContextRec* context, ShaderInfoCacheRec* cache);
extern "C" void glrBindSysVertexProgram(GLDContextRec* context, const void* glslProgram,
                                        GLDPipelineProgramRec* record, ShaderInfoCacheRec* cache);
extern "C" void glrBindSysFragmentProgram(GLDContextRec* context, const void* glslProgram,
                                          GLDPipelineProgramRec* record, ShaderInfoCacheRec* cache);
extern "C" void glrBindSysGeometryProgram(GLDContextRec* context, const void* glslProgram,
                                          GLDPipelineProgramRec* record, ShaderInfoCacheRec* cache);

// Vertex descriptor and element table from the current vertex program's inputs (VertexDescriptor.cpp).
extern "C" void glrUpdateVertexDescriptorFromVertexProgram(GLDContextRec* context);

// Records the profiler ids (opcode hashes) of the bound variants while the trace-off word is 0.
extern "C" void glrTallyBoundShaders(GLDContextRec* context);

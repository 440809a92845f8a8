// Profiler shader ids: the ids of the shaders bound since the last command buffer, reported as
// kernel trace events tagged with the buffer's stamp when the buffer is handed over.
#pragma once

#include <stdint.h>

struct GLDContextRec;

enum : uint32_t
{
    kGLRTraceShaderIds = 0x06120010,
    kGLRTraceCommandBuffer = 0x06129064,
};

extern "C" void g575TallyAddShaderId(GLDContextRec* context, uint32_t id);
extern "C" void g575TallySendShaderIds(GLDContextRec* context, uint32_t stamp);

// The uniform buffers of a GLSL program made ready before the program is used: every buffer bound
// at the program's uniform-buffer bindings gets GPU-visible storage for new storage and, where the
// device asks for it, a cache write-back for new contents.
#include "Gen6/buffers/BufferObject.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/g575_shader/ProgramLoading.h"
#include "Gen6/submission/Flush.h"
#include "kstd/Unaligned.h"

namespace
{

enum : uint32_t
{
    kBufferNewStorage = 1u << 0,
    kBufferNewContents = 1u << 2,
    kDeviceExplicitFlush = 1u << 7,
};

// False when the buffer cannot be made ready.
bool LoadBuffer(GLDSharedRec* shared, GLDBufferRec* buffer)
{
    if (!buffer)
        return false;
    const uint32_t flags = buffer->flags ? *buffer->flags : 0;
    if (flags == 0)
        return true;
    GLDBufferDataRec* data = buffer->data;
    // The client's mapping forbids loads while it lasts.
    if (!data || !data->address || data->loadForbidden)
        return false;
    if ((flags & kBufferNewStorage) &&
        !glrGetKernelVertexObjectAGPRef(shared, buffer, data->address, data->address, data->size))
        return false;
    if ((flags & kBufferNewContents) && (shared->deviceFlags & kDeviceExplicitFlush))
        glrFlushMemory(nullptr, kSTD::PointerFrom<void>(data->address), data->size);
    *buffer->flags = 0;
    return true;
}

} // namespace

uint32_t glrLoadSysUniformBufferObjects(GLDContextRec* context, GLDProgramRec* glsl)
{
    const GLDProgramInfoRec* info = glrProgramInfo(glsl);
    GLRProgramContextState& p = context->programs;
    const uint32_t count = info ? info->uniformBufferCount : 0;
    for (uint32_t i = 0; i < count; ++i)
        if (i >= kGLRUniformBufferBindings || !LoadBuffer(context->shared, p.framework.uniformBuffers[i]))
            return 0;
    p.uniformBuffersLoaded = 1;
    if (GLDProgramStateRec* state = glrProgramState(glsl))
        state->changeFlags &= ~kGLRProgramUniformBuffersChanged;
    return 1;
}

// Recording and sending the profiler's shader ids of a context (24 slots; a repeated id is kept once).
#include "Gen6/submission/ShaderTally.h"

#include "Gen6/records/ContextRec.h"
#include "platform/System.h"

namespace
{

// One trace event carries two ids, tagged with the context's trace tag and the command buffer's
// stamp.
void SendPair(GLDContextRec* context, uint32_t stamp, uint32_t first, uint32_t second)
{
    kernel_trace_call(SYS_kdebug_trace, kGLRTraceShaderIds, context->hw.traceTag, stamp, first, second);
}

} // namespace

void g575TallyAddShaderId(GLDContextRec* context, uint32_t id)
{
    GLRHardwareContext& hw = context->hw;
    const uint32_t known = hw.shaderIdCount < kGLRShaderIdSlots ? hw.shaderIdCount : kGLRShaderIdSlots;
    for (uint32_t i = 0; i < known; ++i)
        if (hw.shaderIds[i] == id)
            return;
    // The count goes on past the 24 slots while further ids are dropped, so readers must cap it
    // before indexing, as both functions here do.
    ++hw.shaderIdCount;
    if (hw.shaderIdCount <= kGLRShaderIdSlots)
        hw.shaderIds[hw.shaderIdCount - 1] = id;
}

void g575TallySendShaderIds(GLDContextRec* context, uint32_t stamp)
{
    GLRHardwareContext& hw = context->hw;
    const uint32_t n = hw.shaderIdCount < kGLRShaderIdSlots ? hw.shaderIdCount : kGLRShaderIdSlots;
    // The first pair goes out whatever the count. With five ids the events are (0, 1), (2, 3) and
    // (4, filler).
    SendPair(context, stamp, hw.shaderIds[0], hw.shaderIds[1]);
    uint32_t i = 2;
    for (; i + 1 < n; i += 2)
    {
        SendPair(context, stamp, hw.shaderIds[i], hw.shaderIds[i + 1]);
        hw.shaderIds[i] = 0xFFFFFFFFu;
        hw.shaderIds[i + 1] = 0xFFFFFFFFu;
    }
    if (n % 2 == 1 && n >= 3)
    {
        SendPair(context, stamp, hw.shaderIds[n - 1], 0xFFFFFFFFu);
        hw.shaderIds[n - 1] = 0xFFFFFFFFu;
    }
    // Sent slots return to the filler value, so a next buffer with one id does not repeat an old
    // second one.
    hw.shaderIdCount = 0;
    hw.shaderIds[0] = 0xFFFFFFFFu;
    hw.shaderIds[1] = 0xFFFFFFFFu;
}

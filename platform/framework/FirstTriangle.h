// The framework's first draw: a context on a window, a buffer object holding one triangle made the
// current vertex array, a dispatch update for the vertex-array change, the draw through dispatch slot
// 28 and, when the plug-in leaves it to the framework, the immediate-mode Begin of slot 21; then a
// flush through the dispatch, so that the submitted buffer can be read back.
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

#include "platform/framework/Framework.h"
#include "platform/sim/Driver.h"

namespace framework
{

class DrawSession;

struct TriangleDraw
{
    GLDError context = kGLDBadValue;  // gldCreateContext
    GLDError attached = kGLDBadValue; // gldAttachDrawable
    GLDError buffer = kGLDBadValue;   // gldCreateBuffer
    GLDError vertexArray = kGLDBadValue;
    uint32_t update = 0;     // gldUpdateDispatch's answer
    uint32_t rendered = 0;   // slot 28's answer
    bool immediate = false;  // slot 28 left the draw to the framework: slots 21 and 22 were tried
    bool beginRoom = false;  // slot 21 handed out room
    int32_t beginCount = 0;  // and for this many vertices
    GLDError program = kGLDBadValue; // gldCreatePipelineProgram of the programs given
    GLDError query = kGLDBadValue;   // gldCreateQuery, when the samples were counted
    std::vector<ksim::SubmittedBuffer> submitted; // by the flush that followed
    std::vector<ksim::Call> calls;                // of the kernel driver from the update to the flush
};

// Draws on a new context of the shared group with the format; everything made is destroyed again.
// With program objects, pipeline programs over them are the framework's current vertex and fragment
// programs, and the update says the programs changed; Begin's room is then filled with the
// triangle's positions, four floats a vertex. flushed, when given, sees the draw after the flush while
// the context and everything it made are still alive (its GPU memory can be read then). With
// countSamples, a samples-passed query is begun at the draw and ended at the flush. prepare, when
// given, sets GL state of the session (a viewport, say) before the draw.
TriangleDraw DrawFirstTriangle(const Plugin& plugin, GLDSharedRec* shared, const GLDPixelFormatRec& format,
                               GLDPipelineProgramObjectRec* vertexProgram = nullptr,
                               GLDPipelineProgramObjectRec* fragmentProgram = nullptr,
                               const std::function<void(const TriangleDraw&)>& flushed = {},
                               bool countSamples = false,
                               const std::function<void(DrawSession&)>& prepare = {});

} // namespace framework

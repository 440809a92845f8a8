// The framework's first draw: one draw of a session made for it.
#include "platform/framework/FirstTriangle.h"

#include "platform/framework/DrawSession.h"

namespace framework
{

namespace
{

// The programs' change as the framework reports a new program pair: every program state.
constexpr uint32_t kProgramsChanged = 1u << 28;
constexpr uint32_t kSamplesPassed = 0; // the framework's query target

} // namespace

TriangleDraw DrawFirstTriangle(const Plugin& plugin, GLDSharedRec* shared, const GLDPixelFormatRec& format,
                               GLDPipelineProgramObjectRec* vertexProgram,
                               GLDPipelineProgramObjectRec* fragmentProgram,
                               const std::function<void(const TriangleDraw&)>& flushed, bool countSamples,
                               const std::function<void(DrawSession&)>& prepare)
{
    TriangleDraw out;
    DrawSession session(plugin, format, shared);
    const SessionSetup& setup = session.Setup();
    out.context = setup.context;
    out.attached = setup.attached;
    out.buffer = setup.buffer;
    out.vertexArray = setup.vertexArray;
    if (!session.Context())
        return out;
    // A fragment program is made only over a vertex program.
    const int vertex = vertexProgram ? session.AddProgramObject(vertexProgram, &out.program) : -1;
    if (vertex >= 0)
    {
        session.UseProgram(Stage::Vertex, vertex);
        session.MarkChanged(3, kProgramsChanged);
        const int fragment = fragmentProgram ? session.AddProgramObject(fragmentProgram, &out.program) : -1;
        if (fragment >= 0)
            session.UseProgram(Stage::Fragment, fragment);
    }
    if (!session.Ready())
        return out;
    if (prepare)
        prepare(session);
    GLDQueryRec* query = nullptr;
    if (countSamples)
        out.query = plugin.CreateQuery(session.Context(), &query);
    SessionDraw draw = query ? session.DrawWithQuery(kSamplesPassed, query) : session.Draw();
    out.update = draw.update;
    out.rendered = draw.rendered;
    out.immediate = draw.immediate;
    out.beginRoom = draw.beginRoom;
    out.beginCount = draw.beginCount;
    out.submitted = std::move(draw.submitted);
    out.calls = std::move(draw.calls);
    // The session still holds the context and what it made: its GPU memory can be read.
    if (flushed)
        flushed(out);
    if (query)
        plugin.DestroyQuery(session.Context(), query);
    return out;
}

} // namespace framework

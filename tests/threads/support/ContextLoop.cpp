// One context drawing in a loop through the loaded plug-in, for the threaded tests.
#include "tests/threads/support/ContextLoop.h"

#include <stdint.h>

#include <algorithm>
#include <thread>

#include "platform/sim/Driver.h"
#include "tests/shader/support/PPStreamText.h"
#include "tools/CommandDecoder/CommandDecoder.h"

namespace threadtest
{

namespace
{

// Runs one context through a repeating cycle of draws and records what it submits as text that can
// be compared. Open makes the draw session, looks up the connection it opened, then makes or
// borrows programs and textures. Draw derives its state from the draw number, draws, flushes and
// calls TakeBatches, which decodes the buffers of that connection and appends one Batch. The name
// table lives as long as the loop, so numbering carries over from one draw to the next. Draw needs
// an Open that succeeded and no Close since.
constexpr uint32_t kSlotFlush = 26;

// Fields whose values are names or addresses the driver hands out from process-wide counters: they
// depend on what other contexts made first, so they are compared by their order of first use.
bool IsDriverName(const std::string& field)
{
    // The search text leaves out the first letter so that it matches both "address" and names
    // ending in "Address".
    return field == "pageHandle" || field.find("ddress") != std::string::npos;
}

} // namespace

io_connect_t ContextConnectionOpenedHere()
{
    io_connect_t connection = 0;
    // There is no early exit: a later match overwrites an earlier one, so the last successful open
    // in the log wins. Matching on the thread id means this must run on the thread that opened the
    // context.
    for (const ksim::Call& call : ksim::CallsOf(ksim::CallKind::Open, ksim::kConnectionContext))
        if (call.thread == std::this_thread::get_id() && call.result == kIOReturnSuccess)
            connection = call.connection;
    return connection;
}

bool MakeLoopPrograms(LoopPrograms& programs, std::string& error)
{
    // The && chain stops at the first stream that fails, leaving the programs after it untouched
    // and the error text that of the failing one.
    return shadertest::AssemblePPStream("input p position\noutput o position\nMOV.MAIN O[o], I[p]",
                                        &programs.vertex, &error) &&
           shadertest::AssemblePPStream("input c primary\noutput o color\nMOV.MAIN O[o], I[c]", &programs.colour,
                                        &error) &&
           shadertest::AssemblePPStream("output o color\nlocal 0\nMOV.MAIN O[o], P[0]", &programs.parameter,
                                        &error) &&
           shadertest::AssemblePPStream("input t texcoord 0\noutput o color\nTEX.MAIN O[o], I[t], texture[0], 2D",
                                        &programs.sampling, &error);
}

// Nothing is made here. The plug-in and the programs are kept by reference and the shared group
// and source loop by pointer, so they must outlive this object; the format is copied.
ContextLoop::ContextLoop(const framework::Plugin& plugin, GLDSharedRec* shared, const GLDPixelFormatRec& format,
                         const LoopPrograms& programs, bool gen6, const ContextLoop* source,
                         bool sharePrograms)
    : plugin_(plugin), shared_(shared), format_(format), programs_(programs), gen6_(gen6), source_(source),
      sharePrograms_(sharePrograms)
{
}

ContextLoop::~ContextLoop()
{
    Close();
}

bool ContextLoop::Open(std::string& error)
{
    session_ = std::make_unique<framework::DrawSession>(plugin_, format_, shared_);
    if (!session_->Ready())
    {
        error = "the draw session's context, buffer or vertex array was not made";
        return false;
    }
    connection_ = ContextConnectionOpenedHere();
    if (connection_ == 0)
    {
        error = "no context connection opened on this thread";
        return false;
    }
    // This check comes before sharePrograms_ is applied, because a source loop lends its first
    // texture even when its programs are not shared.
    const framework::DrawSession* from = source_ ? source_->session_.get() : nullptr;
    if (source_ && !from)
    {
        error = "the loop whose objects are shared is not open";
        return false;
    }
    // From here on a null pointer means "make own programs"; the texture choice below tests
    // source_ instead.
    from = sharePrograms_ ? from : nullptr;
    vertex_ = from ? session_->AddProgramRecord(framework::Stage::Vertex, from->ProgramRecord(source_->vertex_))
                   : session_->AddProgram(framework::Stage::Vertex, programs_.vertex);
    if (vertex_ < 0)
    {
        error = "gldCreatePipelineProgram (vertex)";
        return false;
    }
    // The vertex program is selected once; Draw changes the fragment program and leaves this one
    // in place.
    session_->UseProgram(framework::Stage::Vertex, vertex_);
    colour_ = session_->AddProgram(framework::Stage::Fragment, programs_.colour);
    parameter_ = session_->AddProgram(framework::Stage::Fragment, programs_.parameter);
    sampling_ = from ? session_->AddProgramRecord(framework::Stage::Fragment, from->ProgramRecord(source_->sampling_))
                     : session_->AddProgram(framework::Stage::Fragment, programs_.sampling);
    if (colour_ < 0 || parameter_ < 0 || sampling_ < 0)
    {
        error = "gldCreatePipelineProgram (fragment)";
        return false;
    }
    textures_[0] = source_ ? source_->textures_[0]
                        : session_->AddTexture2D(2, 2, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu});
    textures_[1] = session_->AddTexture2D(2, 1, {0x80808080u, 0xFF000000u});
    if (!textures_[0] || !textures_[1])
    {
        error = "gldCreateTexture";
        return false;
    }
    return true;
}

bool ContextLoop::Draw(uint32_t index, std::string& error)
{
    // Draws 0 and 1 use the colour program, 2 and 3 the parameter program, 4 and 5 the sampling
    // program, and draw 6 starts over.
    const uint32_t phase = (index / 2) % 3;
    session_->UseProgram(framework::Stage::Fragment, phase == 0 ? colour_ : phase == 1 ? parameter_ : sampling_);
    if (phase == 1)
    {
        // Neighbouring parameter draws get different values: draw 2 gives 0.25, draw 3 gives 0.375
        // and draw 8 gives 0.125.
        const float value[4] = {float(index % 7) / 8.0f, 0.25f, 0.5f, 1.0f};
        session_->SetParameter(parameter_, 0, value);
    }
    // Binding happens at the first draw of a sampling pair and the second relies on it. Draw 4
    // binds texture 0 (4 / 6 = 0), draw 10 texture 1, draw 16 texture 0 again.
    if (phase == 2 && index % 2 == 0)
        session_->BindTexture(0, textures_[(index / 6) % 2]);
    const framework::SessionDraw draw = session_->Draw(false);
    if (gen6_ ? draw.rendered != 1 : draw.written != 3)
    {
        error.assign("draw ").append(std::to_string(index)).append(" drew nothing");
        return false;
    }
    // The session's flush collects every connection's buffers; this one reads its own.
    auto flush = reinterpret_cast<GLDFlushIfNeededFunc>(static_cast<uintptr_t>(session_->Dispatch()[kSlotFlush]));
    if (!flush)
    {
        error = "no flush slot";
        return false;
    }
    // The flush has to come before TakeBatches, which reads the buffers handed over so far.
    flush(session_->Context());
    return TakeBatches(error);
}

bool ContextLoop::TakeBatches(std::string& error)
{
    Batch batch;
    for (const ksim::SubmittedBuffer& buffer : ksim::TakeSubmittedBuffers(connection_))
    {
        std::vector<cmdDecode::SCommand> commands;
        if (!cmdDecode::DecodeClientBuffer(buffer.bytes, gen6_ ? cmdDecode::EGeneration::Gen6 : cmdDecode::EGeneration::Gen4,
                                           commands))
        {
            error = "a handed-over buffer does not decode";
            return false;
        }
        for (const cmdDecode::SCommand& c : cmdDecode::FoldNoops(commands))
        {
            std::string line = c.name;
            for (const cmdDecode::SField& f : c.fields)
            {
                line.append(" ").append(f.name).append("=");
                // Zero stays a plain 0, so an unset address cannot be confused with #0, the first
                // name seen.
                if (IsDriverName(f.name) && f.value != 0)
                {
                    // Values 0x5000, 0x7000, 0x5000 come out as #0, #1, #0, whatever the raw
                    // numbers were.
                    auto at = std::find(names_.begin(), names_.end(), f.value);
                    if (at == names_.end())
                        at = names_.insert(names_.end(), f.value);
                    line.append("#").append(std::to_string(at - names_.begin()));
                }
                else
                    line.append(std::to_string(f.value));
            }
            batch.push_back(std::move(line));
        }
        batch.push_back("--"); // end of one handed-over buffer
    }
    // A batch is stored even when no buffer was taken, so while draws succeed the position in
    // batches_ follows the order of the draws.
    batches_.push_back(std::move(batch));
    return true;
}

void ContextLoop::Close()
{
    // Batches stay readable after this, and a second call does nothing.
    session_.reset();
}

} // namespace threadtest

// One context drawing in a loop through the loaded plug-in, for the threaded tests.
#include "tests/threads/support/ContextLoop.h"

#include <string.h>

#include <algorithm>
#include <thread>

#include "platform/sim/Driver.h"
#include "tests/shader/support/PPStreamText.h"
#include "tools/CommandDecoder/CommandDecoder.h"

namespace threadtest
{

namespace
{

template <class T>
void Put(std::vector<uint8_t>& bytes, size_t offset, T value)
{
    memcpy(bytes.data() + offset, &value, sizeof value);
}

template <class F>
F Slot(const uint64_t* dispatch, uint32_t slot)
{
    return reinterpret_cast<F>(static_cast<uintptr_t>(dispatch[slot]));
}

constexpr uint32_t kSlotBegin = 21, kSlotEnd = 22, kSlotFlush = 26, kSlotRenderVertexArray = 28;
constexpr uint32_t kNoIndices = 0x14FF, kFloat = 0x1406;
constexpr uint32_t kProgramChanged = 1, kProgramsChanged = 1u << 28;
// Triangles, strip, fan: the primitive of draw i is kModes[i % 3].
constexpr uint32_t kModes[3] = {4, 5, 6};

const float kTriangle[9] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.5f, 0.0f};

// Fields whose values are names or addresses the driver hands out from process-wide counters: they
// depend on what other contexts made first, so they are compared by their order of first use.
bool IsDriverName(const std::string& field)
{
    return field == "pageHandle" || field.find("ddress") != std::string::npos;
}

} // namespace

bool MakeLoopPrograms(LoopPrograms& programs, std::string& error)
{
    if (!shadertest::AssemblePPStream("input p position\noutput o position\nMOV.MAIN O[o], I[p]",
                                      &programs.vertexWords, &error) ||
        !shadertest::AssemblePPStream("input c primary\noutput o color\nMOV.MAIN O[o], I[c]",
                                      &programs.fragmentWords, &error))
        return false;
    programs.vertex.stage = 0;
    programs.vertex.stream = reinterpret_cast<const _PPStreamToken*>(programs.vertexWords.data());
    programs.fragment.stage = 2;
    programs.fragment.stream = reinterpret_cast<const _PPStreamToken*>(programs.fragmentWords.data());
    return true;
}

ContextLoop::ContextLoop(const framework::Plugin& plugin, GLDSharedRec* shared, const GLDPixelFormatRec& format,
                         const LoopPrograms& programs, bool gen6)
    : plugin_(plugin), shared_(shared), format_(format), programs_(programs), gen6_(gen6)
{
}

ContextLoop::~ContextLoop()
{
    Close();
}

bool ContextLoop::Open(std::string& error)
{
    if (plugin_.CreateContext(&context_, format_, shared_, &records_) != kGLDNoError || !context_)
    {
        context_ = nullptr;
        error = "gldCreateContext";
        return false;
    }
    // The context connection this thread opened last.
    for (const ksim::Call& call : ksim::CallsOf(ksim::CallKind::Open, ksim::kConnectionContext))
        if (call.thread == std::this_thread::get_id() && call.result == kIOReturnSuccess)
            connection_ = call.connection;
    if (connection_ == 0)
    {
        error = "no context connection opened on this thread";
        return false;
    }
    if (plugin_.AttachDrawable(context_, 80, window_, 0) != 2)
    {
        error = "gldAttachDrawable";
        return false;
    }

    data_.address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(kTriangle));
    data_.size = sizeof kTriangle;
    if (plugin_.CreateBuffer(shared_, &buffer_, &data_, &bufferFlags_) != kGLDNoError || !buffer_)
    {
        error = "gldCreateBuffer";
        return false;
    }
    bufferFlags_ |= kGLDBufferRemake;

    // Attribute 0: three floats, 12 bytes apart, from the buffer object.
    std::vector<uint8_t>& arrayState = arrayState_;
    std::vector<uint8_t>& bindings = bindings_;
    Put<uint32_t>(arrayState, 16, 12);
    Put<uint16_t>(arrayState, 20, kFloat);
    Put<uint8_t>(arrayState, 22, 3);
    Put<uint64_t>(arrayState, kGLDArrayEnabledMask, 1u << 8);
    Put<uint64_t>(arrayState, kGLDArrayBufferMask, 1u << 8);
    Put<uint16_t>(arrayState, kGLDArrayStorageHint, 0x85BE);
    Put<GLDBufferRec*>(bindings, 0, buffer_);
    Put<uint64_t>(bindings, kGLDBindingChangedMask, 1);
    auto create = reinterpret_cast<GLDCreateVertexArrayFunc>(plugin_.Symbol("gldCreateVertexArray"));
    if (!create || create(shared_, &vertexArray_, arrayState.data(), bindings.data()) != kGLDNoError || !vertexArray_)
    {
        error = "gldCreateVertexArray";
        return false;
    }
    Put<GLRVertexArrayRec*>(records_.valueB, kGLDFrameworkCurrentVertexArray, vertexArray_);

    vertexChanges_ = fragmentChanges_ = kProgramChanged;
    vertexObject_ = programs_.vertex;
    fragmentObject_ = programs_.fragment;
    if (plugin_.CreatePipelineProgram(shared_, &vertexProgram_, &vertexObject_, &vertexChanges_) != kGLDNoError ||
        !vertexProgram_)
    {
        error = "gldCreatePipelineProgram (vertex)";
        return false;
    }
    Put<GLDPipelineProgramRec*>(records_.valueB, kGLDFrameworkVertexProgram, vertexProgram_);
    if (plugin_.CreatePipelineProgram(shared_, &fragmentProgram_, &fragmentObject_, &fragmentChanges_) != kGLDNoError ||
        !fragmentProgram_)
    {
        error = "gldCreatePipelineProgram (fragment)";
        return false;
    }
    Put<GLDPipelineProgramRec*>(records_.valueB, kGLDFrameworkFragmentProgram, fragmentProgram_);

    plugin_.InitDispatch(context_, dispatch_, drawableWords_);
    return true;
}

bool ContextLoop::Draw(uint32_t index, std::string& error)
{
    if (!updated_)
    {
        auto update = reinterpret_cast<GLDUpdateDispatchFunc>(plugin_.Symbol("gldUpdateDispatch"));
        change_[3] = (1u << 20) | kProgramsChanged;
        if (!update || (update(context_, dispatch_, change_) & 7u) != 7u)
        {
            error = "gldUpdateDispatch";
            return false;
        }
        updated_ = true;
    }
    const uint32_t mode = kModes[index % 3];
    auto render = Slot<GLDRenderVertexArrayFunc>(dispatch_, kSlotRenderVertexArray);
    const uint32_t rendered = render ? render(context_, 0, mode, 0, 3, kNoIndices, nullptr, nullptr, 0) : 0;
    if (gen6_ && rendered != 1)
    {
        error = "slot 28 did not draw";
        return false;
    }
    if (rendered == 0)
    {
        // The framework draws the vertices itself: four floats a vertex, the vertex program's layout.
        auto begin = Slot<GLDBeginPrimitiveBufferFunc>(dispatch_, kSlotBegin);
        auto end = Slot<GLDEndPrimitiveBufferFunc>(dispatch_, kSlotEnd);
        int32_t count = 0;
        float* v = begin ? static_cast<float*>(begin(context_, mode, &count)) : nullptr;
        if (!v || !end || count < 3)
        {
            error = "slot 21 gave no room";
            return false;
        }
        for (uint32_t i = 0; i < 3; ++i, v += 4)
        {
            memcpy(v, kTriangle + 3 * i, 3 * sizeof(float));
            v[3] = 1.0f;
        }
        end(context_, 0, mode, 3);
    }
    auto flush = Slot<GLDFlushIfNeededFunc>(dispatch_, kSlotFlush);
    if (!flush)
    {
        error = "no flush slot";
        return false;
    }
    flush(context_);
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
                line += " " + f.name + "=";
                if (IsDriverName(f.name) && f.value != 0)
                {
                    auto at = std::find(names_.begin(), names_.end(), f.value);
                    if (at == names_.end())
                        at = names_.insert(names_.end(), f.value);
                    line += "#" + std::to_string(at - names_.begin());
                }
                else
                    line += std::to_string(f.value);
            }
            batch.push_back(std::move(line));
        }
        batch.push_back("--"); // end of one handed-over buffer
    }
    batches_.push_back(std::move(batch));
    return true;
}

void ContextLoop::Close()
{
    if (!context_)
        return;
    if (vertexArray_)
        if (auto unbind = reinterpret_cast<GLDUnbindVertexArrayFunc>(plugin_.Symbol("gldUnbindVertexArray")))
            unbind(context_, vertexArray_);
    plugin_.DestroyContext(context_);
    context_ = nullptr;
    if (vertexProgram_)
        plugin_.DestroyPipelineProgram(shared_, vertexProgram_);
    if (fragmentProgram_)
        plugin_.DestroyPipelineProgram(shared_, fragmentProgram_);
    vertexProgram_ = fragmentProgram_ = nullptr;
    if (vertexArray_)
        if (auto destroy = reinterpret_cast<GLDDestroyVertexArrayFunc>(plugin_.Symbol("gldDestroyVertexArray")))
            destroy(shared_, vertexArray_);
    vertexArray_ = nullptr;
    if (buffer_)
        plugin_.DestroyBuffer(shared_, buffer_);
    buffer_ = nullptr;
}

} // namespace threadtest

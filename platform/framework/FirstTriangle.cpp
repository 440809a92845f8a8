// The framework's first draw.
#include "platform/framework/FirstTriangle.h"

#include <string.h>

namespace framework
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
constexpr uint32_t kTriangles = 4, kNoIndices = 0x14FF, kFloat = 0x1406;
constexpr uint32_t kProgramChanged = 1, kProgramsChanged = 1u << 28;

} // namespace

TriangleDraw DrawFirstTriangle(const Plugin& plugin, GLDSharedRec* shared, const GLDPixelFormatRec& format,
                               GLDPipelineProgramObjectRec* vertexProgram,
                               GLDPipelineProgramObjectRec* fragmentProgram,
                               const std::function<void(const TriangleDraw&)>& flushed)
{
    TriangleDraw out;
    ContextRecords records;
    GLDContextRec* context = nullptr;
    out.context = plugin.CreateContext(&context, format, shared, &records);
    if (out.context != kGLDNoError || !context)
        return out;
    uint32_t window[5] = {0x11, 0x22, 0x500, 0, 0};
    out.attached = plugin.AttachDrawable(context, 80, window, 0);

    static const float kTriangle[9] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.5f, 0.0f};
    GLDBufferDataRec data = {};
    data.address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(kTriangle));
    data.size = sizeof kTriangle;
    uint32_t flags = 0;
    GLDBufferRec* buffer = nullptr;
    out.buffer = plugin.CreateBuffer(shared, &buffer, &data, &flags);
    flags |= kGLDBufferRemake; // new data: the storage object is made at the next load

    // Attribute 0: three floats, 12 bytes apart, from the buffer object.
    std::vector<uint8_t> arrayState(kGLDArrayStateBytes, 0), bindings(kGLDBindingBytes, 0);
    Put<uint32_t>(arrayState, 16, 12);
    Put<uint16_t>(arrayState, 20, kFloat);
    Put<uint8_t>(arrayState, 22, 3);
    Put<uint64_t>(arrayState, kGLDArrayEnabledMask, 1u << 8);
    Put<uint64_t>(arrayState, kGLDArrayBufferMask, 1u << 8);
    Put<uint16_t>(arrayState, kGLDArrayStorageHint, 0x85BE);
    Put<GLDBufferRec*>(bindings, 0, buffer);
    Put<uint64_t>(bindings, kGLDBindingChangedMask, 1);

    auto create = reinterpret_cast<GLDCreateVertexArrayFunc>(plugin.Symbol("gldCreateVertexArray"));
    auto destroy = reinterpret_cast<GLDDestroyVertexArrayFunc>(plugin.Symbol("gldDestroyVertexArray"));
    auto unbind = reinterpret_cast<GLDUnbindVertexArrayFunc>(plugin.Symbol("gldUnbindVertexArray"));
    auto update = reinterpret_cast<GLDUpdateDispatchFunc>(plugin.Symbol("gldUpdateDispatch"));
    GLRVertexArrayRec* vertexArray = nullptr;
    out.vertexArray = create ? create(shared, &vertexArray, arrayState.data(), bindings.data()) : kGLDBadValue;
    if (vertexArray)
        Put<GLRVertexArrayRec*>(records.valueB, kGLDFrameworkCurrentVertexArray, vertexArray);

    GLDPipelineProgramRec* program = nullptr;
    GLDPipelineProgramRec* fragment = nullptr;
    uint32_t programChanges = kProgramChanged, fragmentChanges = kProgramChanged;
    if (vertexProgram)
    {
        out.program = plugin.CreatePipelineProgram(shared, &program, vertexProgram, &programChanges);
        if (program)
            Put<GLDPipelineProgramRec*>(records.valueB, kGLDFrameworkVertexProgram, program);
    }
    if (fragmentProgram && out.program == kGLDNoError)
    {
        out.program = plugin.CreatePipelineProgram(shared, &fragment, fragmentProgram, &fragmentChanges);
        if (fragment)
            Put<GLDPipelineProgramRec*>(records.valueB, kGLDFrameworkFragmentProgram, fragment);
    }

    uint64_t dispatch[kGLDDispatchSlots] = {};
    uint32_t words[4] = {};
    plugin.InitDispatch(context, dispatch, words);
    ksim::ClearSubmittedBuffers();
    const size_t callsBefore = ksim::Calls().size();
    if (update && buffer && vertexArray)
    {
        uint32_t change[4] = {0, 0, 0, (1u << 20) | (program ? kProgramsChanged : 0u)};
        out.update = update(context, dispatch, change);
        if (auto render = Slot<GLDRenderVertexArrayFunc>(dispatch, kSlotRenderVertexArray))
            out.rendered = render(context, 0, kTriangles, 0, 3, kNoIndices, nullptr, nullptr, 0);
        if (out.rendered == 0)
        {
            out.immediate = true;
            auto begin = Slot<GLDBeginPrimitiveBufferFunc>(dispatch, kSlotBegin);
            auto end = Slot<GLDEndPrimitiveBufferFunc>(dispatch, kSlotEnd);
            int32_t count = 0; // the vertex descriptor's layout
            void* room = begin ? begin(context, kTriangles, &count) : nullptr;
            out.beginRoom = room != nullptr;
            out.beginCount = count;
            // The vertex layout is the program translation's (its vertex descriptor): with the vertex
            // program's one position input, four floats a vertex. Without one the room stays unused
            // and End closes it.
            uint32_t written = 0;
            if (room && program && count >= 3)
            {
                float* v = static_cast<float*>(room);
                for (uint32_t i = 0; i < 3; ++i, v += 4)
                {
                    memcpy(v, kTriangle + 3 * i, 3 * sizeof(float));
                    v[3] = 1.0f;
                }
                written = 3;
            }
            if (room && end)
                end(context, 0, kTriangles, written);
        }
        // A window context's flush slot holds the flush-if-needed entry, which answers nothing.
        if (auto flush = Slot<GLDFlushIfNeededFunc>(dispatch, kSlotFlush))
            flush(context);
        out.submitted = ksim::SubmittedBuffers();
        const std::vector<ksim::Call> calls = ksim::Calls();
        out.calls.assign(calls.begin() + static_cast<std::ptrdiff_t>(callsBefore), calls.end());
        if (flushed)
            flushed(out);
    }
    if (vertexArray && unbind)
        unbind(context, vertexArray);
    plugin.DestroyContext(context);
    if (program)
        plugin.DestroyPipelineProgram(shared, program);
    if (fragment)
        plugin.DestroyPipelineProgram(shared, fragment);
    if (vertexArray && destroy)
        destroy(shared, vertexArray);
    if (buffer)
        plugin.DestroyBuffer(shared, buffer);
    return out;
}

} // namespace framework

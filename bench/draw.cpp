// Draws through the loaded plug-in on the simulated driver, caches warm, on both render cores:
// render core 8 draws the vertex array through dispatch slot 28, render core 7 leaves it to the
// framework's immediate mode (slots 21 and 22, three vertices written into Begin's room). Rows: the
// draw with nothing changed, a fragment-program parameter changed then the draw, the two program
// pairs swapped (the whole pipeline bound again) then the draw, and the hand-over of the command
// buffer to the driver on its own. The draw rows keep the hand-over out: every kFlushEvery draws the
// buffer is flushed with the timer paused, and the draw after it, which sends the whole state into
// the new buffer, runs paused too. Ends with a table of the medians against the goals.
#include <benchmark/benchmark.h>

#include <string.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "platform/framework/Framework.h"
#include "platform/sim/Driver.h"
#include "tests/shader/support/PPStreamText.h"

namespace
{

constexpr uint32_t kSlotBegin = 21, kSlotEnd = 22, kSlotFlush = 26, kSlotRenderVertexArray = 28;
constexpr uint32_t kTriangles = 4, kNoIndices = 0x14FF, kFloat = 0x1406;
constexpr uint32_t kVertexArrayChanged = 1u << 20, kProgramsChanged = 1u << 28;
constexpr uint32_t kFragmentParametersChanged = 1u << 27;
constexpr uint32_t kFlushEvery = 64;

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

std::vector<uint64_t> Assemble(const char* text)
{
    std::vector<uint64_t> words;
    std::string error;
    if (!shadertest::AssemblePPStream(text, &words, &error))
    {
        std::fprintf(stderr, "program: %s\n", error.c_str());
        std::abort();
    }
    return words;
}

// A vertex and a fragment program over the framework's program objects.
struct ProgramPair
{
    std::vector<uint64_t> vertexWords, fragmentWords;
    float locals[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    GLDPipelineProgramObjectRec vertexObject = {}, fragmentObject = {};
    GLDPipelineProgramRec* vertex = nullptr;
    GLDPipelineProgramRec* fragment = nullptr;
};

// One context on a window of one device with a triangle in a buffer object as the current vertex
// array and two program pairs; everything is made once and kept for all the draws.
class DrawContext
{
public:
    explicit DrawContext(bool gen6) : m_Gen6(gen6)
    {
        ksim::Reset();
        std::string error;
        m_Plugin = framework::Plugin::Load(KORVA_PLUGIN_PATH, &error);
        if (!m_Plugin)
            Fail(error.c_str());
        ksim::AcceleratorConfig config;
        config.displayMask = 1;
        config.deviceWords[0] = gen6 ? ksim::kDeviceGen6 : ksim::kDeviceGen575;
        config.deviceWords[1] = 0x11;
        config.deviceWords[2] = 256u << 20;
        config.deviceWords[3] = 64u << 20;
        config.deviceWords[4] = 0x44;
        m_Plugin->SetDisplay(0, ksim::AddAccelerator(config));
        m_Plugin->InitializeLibrary(0x1);
        if (m_Plugin->CreateShared(&m_Shared, 0x1, 0) != kGLDNoError)
            Fail("shared group");
        GLDPixelFormatRec f{};
        f.rendererID = (gen6 ? 0x4301u : 0x4300u) | (1u << 24);
        f.flags = kGLDFlagWindow | kGLDFlagAlways100 | kGLDFlagAlways400;
        f.bufferModes = kGLDBufferDouble;
        f.colorMode = kGLDColor32A8;
        f.depthMode = kGLDSize24;
        f.stencilMode = kGLDSize8;
        f.displayMask = 1;
        if (m_Plugin->CreateContext(&m_Context, f, m_Shared, &m_Records) != kGLDNoError || !m_Context)
            Fail("context");
        uint32_t window[5] = {0x11, 0x22, 0x500, 0, 0};
        m_Plugin->AttachDrawable(m_Context, 80, window, 0);

        m_Data.address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(kTriangle));
        m_Data.size = sizeof kTriangle;
        if (m_Plugin->CreateBuffer(m_Shared, &m_Buffer, &m_Data, &m_BufferFlags) != kGLDNoError)
            Fail("buffer");
        m_BufferFlags |= kGLDBufferRemake;
        std::vector<uint8_t> arrayState(kGLDArrayStateBytes, 0);
        Put<uint32_t>(arrayState, 16, 12);
        Put<uint16_t>(arrayState, 20, kFloat);
        Put<uint8_t>(arrayState, 22, 3);
        Put<uint64_t>(arrayState, kGLDArrayEnabledMask, 1u << 8);
        Put<uint64_t>(arrayState, kGLDArrayBufferMask, 1u << 8);
        Put<uint16_t>(arrayState, kGLDArrayStorageHint, 0x85BE);
        m_ArrayState = arrayState;
        Put<GLDBufferRec*>(m_Bindings, 0, m_Buffer);
        Put<uint64_t>(m_Bindings, kGLDBindingChangedMask, 1);
        auto create = reinterpret_cast<GLDCreateVertexArrayFunc>(m_Plugin->Symbol("gldCreateVertexArray"));
        m_Update = reinterpret_cast<GLDUpdateDispatchFunc>(m_Plugin->Symbol("gldUpdateDispatch"));
        m_Unbind = reinterpret_cast<GLDUnbindVertexArrayFunc>(m_Plugin->Symbol("gldUnbindVertexArray"));
        m_Destroy = reinterpret_cast<GLDDestroyVertexArrayFunc>(m_Plugin->Symbol("gldDestroyVertexArray"));
        if (!create || !m_Update ||
            create(m_Shared, &m_VertexArray, m_ArrayState.data(), m_Bindings.data()) != kGLDNoError)
            Fail("vertex array");
        Put<GLRVertexArrayRec*>(m_Records.valueB, kGLDFrameworkCurrentVertexArray, m_VertexArray);

        // Pair 0 copies the position and writes its local parameter; pair 1 adds a literal to the
        // position and writes another literal.
        MakePair(m_Pairs[0], "input p position\noutput o position\nMOV.MAIN O[o], I[p]",
                 "output o color\nlocal 0\nMOV.MAIN O[o], P[0]");
        MakePair(m_Pairs[1], "input p position\noutput o position\nliteral 0 0 0 0\nADD.MAIN O[o], I[p], P[0]",
                 "output o color\nliteral 0 1 0 1\nMOV.MAIN O[o], P[0]");

        m_Plugin->InitDispatch(m_Context, m_Dispatch, m_DrawableWords);
        uint32_t change[4] = {0, 0, 0, kVertexArrayChanged};
        m_Update(m_Context, m_Dispatch, change);
        // Both pairs drawn once: their kernels are compiled and cached from here on.
        SwitchTo(1);
        if (!Draw())
            Fail("first draw");
        SwitchTo(0);
        if (!Draw())
            Fail("second draw");
        Flush();
    }

    ~DrawContext()
    {
        if (m_Unbind)
            m_Unbind(m_Context, m_VertexArray);
        m_Plugin->DestroyContext(m_Context);
        for (ProgramPair& pair : m_Pairs)
        {
            m_Plugin->DestroyPipelineProgram(m_Shared, pair.vertex);
            m_Plugin->DestroyPipelineProgram(m_Shared, pair.fragment);
        }
        if (m_Destroy)
            m_Destroy(m_Shared, m_VertexArray);
        m_Plugin->DestroyBuffer(m_Shared, m_Buffer);
        m_Plugin->DestroyShared(m_Shared);
        m_Plugin->TerminateLibrary();
        m_Plugin.reset();
        ksim::Reset();
    }

    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;

    // One triangle: slot 28 on render core 8; Begin, three vertices and End on render core 7.
    bool Draw()
    {
        if (m_Gen6)
            return m_Render(m_Context, 0, kTriangles, 0, 3, kNoIndices, nullptr, nullptr, 0) == 1;
        int32_t count = 0;
        float* v = static_cast<float*>(m_Begin(m_Context, kTriangles, &count));
        if (!v || count < 3)
            return false;
        for (uint32_t i = 0; i < 3; ++i, v += 4)
        {
            memcpy(v, kTriangle + 3 * i, 3 * sizeof(float));
            v[3] = 1.0f;
        }
        m_End(m_Context, 0, kTriangles, 3);
        return true;
    }

    // The framework's current programs become the pair's; the update says so.
    void SwitchTo(uint32_t index)
    {
        Put<GLDPipelineProgramRec*>(m_Records.valueB, kGLDFrameworkVertexProgram, m_Pairs[index].vertex);
        Put<GLDPipelineProgramRec*>(m_Records.valueB, kGLDFrameworkFragmentProgram, m_Pairs[index].fragment);
        uint32_t change[4] = {0, 0, 0, kProgramsChanged};
        m_Update(m_Context, m_Dispatch, change);
        Slots();
    }

    // A new value of the current fragment program's local parameter 0; the update says so.
    void ChangeParameter(float red)
    {
        m_Pairs[0].locals[0] = red;
        uint32_t change[4] = {0, 0, 0, kFragmentParametersChanged};
        m_Update(m_Context, m_Dispatch, change);
    }

    // The hand-over: the flush slot (a window context's flush-if-needed), then the driver's logs
    // cleared so that they do not grow over the run. Answers the buffers handed over.
    size_t Flush()
    {
        m_Flush(m_Context);
        const size_t n = ksim::SubmittedBuffers().size();
        ksim::ClearSubmittedBuffers();
        ksim::ClearCalls();
        return n;
    }

private:
    static constexpr float kTriangle[9] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.5f, 0.0f};

    [[noreturn]] static void Fail(const char* what)
    {
        std::fprintf(stderr, "draw context: %s\n", what);
        std::abort();
    }

    void MakePair(ProgramPair& pair, const char* vertex, const char* fragment)
    {
        pair.vertexWords = Assemble(vertex);
        pair.fragmentWords = Assemble(fragment);
        pair.vertexObject.stage = 0;
        pair.vertexObject.stream = reinterpret_cast<const _PPStreamToken*>(pair.vertexWords.data());
        pair.fragmentObject.stage = 2;
        pair.fragmentObject.stream = reinterpret_cast<const _PPStreamToken*>(pair.fragmentWords.data());
        pair.fragmentObject.locals = pair.locals;
        uint32_t changes = 1;
        if (m_Plugin->CreatePipelineProgram(m_Shared, &pair.vertex, &pair.vertexObject, &changes) != kGLDNoError)
            Fail("vertex program");
        changes = 1;
        if (m_Plugin->CreatePipelineProgram(m_Shared, &pair.fragment, &pair.fragmentObject, &changes) !=
            kGLDNoError)
            Fail("fragment program");
    }

    void Slots()
    {
        m_Render = Slot<GLDRenderVertexArrayFunc>(m_Dispatch, kSlotRenderVertexArray);
        m_Begin = Slot<GLDBeginPrimitiveBufferFunc>(m_Dispatch, kSlotBegin);
        m_End = Slot<GLDEndPrimitiveBufferFunc>(m_Dispatch, kSlotEnd);
        m_Flush = Slot<GLDFlushIfNeededFunc>(m_Dispatch, kSlotFlush);
        if ((m_Gen6 && !m_Render) || (!m_Gen6 && (!m_Begin || !m_End)) || !m_Flush)
            Fail("dispatch slots");
    }

    bool m_Gen6;
    std::unique_ptr<framework::Plugin> m_Plugin;
    GLDSharedRec* m_Shared = nullptr;
    framework::ContextRecords m_Records;
    GLDContextRec* m_Context = nullptr;
    GLDBufferDataRec m_Data = {};
    uint32_t m_BufferFlags = 0;
    GLDBufferRec* m_Buffer = nullptr;
    std::vector<uint8_t> m_ArrayState;
    std::vector<uint8_t> m_Bindings = std::vector<uint8_t>(kGLDBindingBytes, 0);
    GLRVertexArrayRec* m_VertexArray = nullptr;
    GLDUpdateDispatchFunc m_Update = nullptr;
    GLDUnbindVertexArrayFunc m_Unbind = nullptr;
    GLDDestroyVertexArrayFunc m_Destroy = nullptr;
    ProgramPair m_Pairs[2];
    uint64_t m_Dispatch[kGLDDispatchSlots] = {};
    uint32_t m_DrawableWords[4] = {};
    GLDRenderVertexArrayFunc m_Render = nullptr;
    GLDBeginPrimitiveBufferFunc m_Begin = nullptr;
    GLDEndPrimitiveBufferFunc m_End = nullptr;
    GLDFlushIfNeededFunc m_Flush = nullptr;
};

// What each row does before its draw.
enum class Row
{
    Unchanged,
    Parameter,
    Programs,
};

// Every kFlushEvery draws, with the timer paused: the hand-over and the draw after it (the whole
// state into the new buffer). A draw that fails, or a batch that filled a buffer on its own, fails
// the row.
void RunDraws(benchmark::State& state, bool gen6, Row row)
{
    DrawContext context(gen6);
    uint32_t n = 0, step = 0;
    size_t flushes = 0;
    for (auto _ : state)
    {
        if (row == Row::Parameter)
            context.ChangeParameter((step & 1) ? 0.5f : 1.0f);
        else if (row == Row::Programs)
            context.SwitchTo(step & 1);
        ++step;
        if (!context.Draw())
        {
            state.SkipWithError("draw failed");
            break;
        }
        if (++n == kFlushEvery)
        {
            state.PauseTiming();
            const size_t buffers = context.Flush();
            if (buffers != 1)
                state.SkipWithError("a batch filled the command buffer");
            context.Draw();
            ++flushes;
            n = 1;
            state.ResumeTiming();
        }
    }
    state.counters["flushes"] = static_cast<double>(flushes);
}

// The hand-over alone: kFlushEvery unchanged draws with the timer paused, then the flush timed.
void RunHandOver(benchmark::State& state, bool gen6)
{
    DrawContext context(gen6);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (uint32_t i = 0; i < kFlushEvery; ++i)
            context.Draw();
        state.ResumeTiming();
        if (context.Flush() != 1)
        {
            state.SkipWithError("expected one buffer");
            break;
        }
    }
}

// Goals in ns by row name.
const std::map<std::string, double>& Goals()
{
    static const std::map<std::string, double> goals = {
        {"draw/unchanged/core8", 100}, {"draw/unchanged/core7", 100}, {"draw/parameter/core8", 1000},
        {"draw/parameter/core7", 1000}, {"draw/programs/core8", 2000}, {"draw/programs/core7", 2000},
    };
    return goals;
}

BENCHMARK_CAPTURE(RunDraws, draw/unchanged/core8, true, Row::Unchanged);
BENCHMARK_CAPTURE(RunDraws, draw/unchanged/core7, false, Row::Unchanged);
BENCHMARK_CAPTURE(RunDraws, draw/parameter/core8, true, Row::Parameter);
BENCHMARK_CAPTURE(RunDraws, draw/parameter/core7, false, Row::Parameter);
BENCHMARK_CAPTURE(RunDraws, draw/programs/core8, true, Row::Programs);
BENCHMARK_CAPTURE(RunDraws, draw/programs/core7, false, Row::Programs);
BENCHMARK_CAPTURE(RunHandOver, handover/core8, true);
BENCHMARK_CAPTURE(RunHandOver, handover/core7, false);

// The console report, then per row the median CPU time of the repetitions against its goal.
class CGoalReporter : public benchmark::ConsoleReporter
{
public:
    explicit CGoalReporter(OutputOptions options) : benchmark::ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
            {
                const std::string name = run.run_name.str();
                if (m_Times.find(name) == m_Times.end())
                    m_Order.push_back(name);
                m_Times[name].push_back(run.GetAdjustedCPUTime());
            }
    }

    void Finalize() override
    {
        benchmark::ConsoleReporter::Finalize();
        std::printf("\n%-36s %12s %10s %8s %5s\n", "row", "median ns", "goal ns", "ratio", "runs");
        for (const std::string& name : m_Order)
        {
            const double median = korva_bench::Median(m_Times[name]);
            const std::string row = name.substr(name.find('/') + 1);
            const auto goal = Goals().find(row);
            if (goal == Goals().end())
                std::printf("%-36s %12.1f %10s %8s %5zu\n", row.c_str(), median, "-", "-", m_Times[name].size());
            else
                std::printf("%-36s %12.1f %10.0f %8.3f %5zu\n", row.c_str(), median, goal->second,
                            median / goal->second, m_Times[name].size());
        }
        std::printf("(median CPU time per draw of the runs; ratio = median / goal)\n");
    }

private:
    std::map<std::string, std::vector<double>> m_Times;
    std::vector<std::string> m_Order;
};

} // namespace

int main(int argc, char** argv)
{
    const benchmark::ConsoleReporter::OutputOptions options = korva_bench::ConsoleOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CGoalReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

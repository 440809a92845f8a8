// Draws through the loaded plug-in on the simulated driver, caches warm, on both render cores:
// render core 8 draws the vertex array through dispatch slot 28, render core 7 leaves it to the
// framework's immediate mode (slots 21 and 22, three vertices written into Begin's room). Rows: the
// draw with nothing changed, a fragment-program parameter changed then the draw, the two program
// pairs swapped (the whole pipeline bound again) then the draw, another texture bound to the unit a
// sampling program reads then the draw, and the hand-over of the command buffer to the driver on its
// own. The draw rows keep the hand-over out: every kFlushEvery draws the
// buffer is flushed with the timer paused, and the draw after it, which sends the whole state into
// the new buffer, runs paused too. Ends with a table of the medians against the goals.
#include <benchmark/benchmark.h>

#include <string.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "platform/framework/DrawSession.h"
#include "platform/framework/Framework.h"
#include "platform/sim/Driver.h"
#include "tests/shader/support/PPStreamText.h"

namespace
{

constexpr uint32_t kSlotFlush = 26;
// Draws between hand-overs, by row: as many as the command buffer holds with room to spare. The
// simulated driver gives every buffer new GPU addresses (4 GiB of them, never reused), so a run
// with a flush every few draws would run out.
constexpr uint32_t kFlushEvery[4] = {512, 128, 16, 128};
// The hand-over row: draws in each buffer handed over, and buffers a run hands over (well within
// the driver's addresses).
constexpr uint32_t kHandOverDraws = 64, kHandOvers = 20000;
// Begin hands out room for whole groups of this many vertices, at least one.
constexpr uint32_t kVertexGroup = 12;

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

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "draw context: %s\n", what);
    std::abort();
}

// With --hash_buffers: a hash (FNV-1a) of every buffer handed over, bytes and patch entries, to
// compare two builds of the bundle on the same draws (the draws must give the same buffers).
bool g_Hashing = false;
uint64_t g_Hash = 0xCBF29CE484222325ull;

void HashBytes(const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        g_Hash = (g_Hash ^ p[i]) * 0x100000001B3ull;
}

// With --hash_memory as well: every byte of GPU memory mapped at each hand-over (the indirect-state
// heaps the commands point into included), hashed after the buffers. Some driver memory holds host
// pointers, which differ between builds and runs: an aligned 64-bit word in the user half of the
// address space above 0x500000000000 (where heap and mappings lie; GPU addresses and state words
// stay far below) is hashed as zero.
bool g_HashingMemory = false;

void HashMemory()
{
    for (const ksim::GpuRange& range : ksim::GpuRanges())
    {
        HashBytes(&range.gpu, sizeof range.gpu);
        std::vector<uint8_t> bytes = ksim::ReadGpuMemory(range.gpu, static_cast<size_t>(range.bytes));
        for (size_t i = 0; i + 8 <= bytes.size(); i += 8)
        {
            uint64_t word = 0;
            std::memcpy(&word, bytes.data() + i, 8);
            if (word >= 0x500000000000ull && word < 0x800000000000ull)
                std::memset(bytes.data() + i, 0, 8);
        }
        HashBytes(bytes.data(), bytes.size());
    }
}

void HashBuffers()
{
    if (!g_Hashing)
        return;
    if (g_HashingMemory)
        HashMemory();
    for (const ksim::SubmittedBuffer& b : ksim::SubmittedBuffers())
    {
        HashBytes(b.bytes.data(), b.bytes.size());
        HashBytes(b.patchList.data(), b.patchList.size() * sizeof(uint32_t));
        HashBytes(&b.endType, sizeof b.endType);
    }
}

// The plug-in on one accelerator of one device, and a draw session on a window with two program
// pairs; everything is made once and kept for all the draws of a row.
class DrawContext
{
public:
    explicit DrawContext(bool gen6) : m_Gen6(gen6)
    {
        ksim::Reset();
        std::string error;
        // KORVA_DRAW_BUNDLE names another build of the bundle (to compare two builds in one run).
        const char* bundle = std::getenv("KORVA_DRAW_BUNDLE");
        m_Plugin =
            framework::Plugin::Load(bundle != nullptr && *bundle != 0 ? bundle : KORVA_PLUGIN_PATH, &error);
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
        const GLDPixelFormatRec f = framework::WindowPixelFormat((gen6 ? 0x4301u : 0x4300u) | (1u << 24));
        m_Session = std::make_unique<framework::DrawSession>(*m_Plugin, f);
        if (!m_Session->Ready())
            Fail("session");
        // Pair 0 copies the position and writes its local parameter; pair 1 adds a literal to the
        // position and writes another literal.
        using framework::Stage;
        m_Vertex[0] = m_Session->AddProgram(
            Stage::Vertex, Assemble("input p position\noutput o position\nMOV.MAIN O[o], I[p]"));
        m_Fragment[0] =
            m_Session->AddProgram(Stage::Fragment, Assemble("output o color\nlocal 0\nMOV.MAIN O[o], P[0]"));
        m_Vertex[1] = m_Session->AddProgram(
            Stage::Vertex,
            Assemble("input p position\noutput o position\nliteral 0 0 0 0\nADD.MAIN O[o], I[p], P[0]"));
        m_Fragment[1] = m_Session->AddProgram(
            Stage::Fragment, Assemble("output o color\nliteral 0 1 0 1\nMOV.MAIN O[o], P[0]"));
        // Pair 2 passes the position on as a texture coordinate and samples unit 0 with it.
        m_Vertex[2] = m_Session->AddProgram(
            Stage::Vertex,
            Assemble("input p position\noutput o position\noutput t texcoord 0\nMOV.MAIN O[o], "
                     "I[p]\nMOV O[t], I[p]"));
        m_Fragment[2] = m_Session->AddProgram(
            Stage::Fragment,
            Assemble("input t texcoord 0\noutput o color\nTEX.MAIN O[o], I[t], texture[0], 2D"));
        for (int i = 0; i < 3; ++i)
            if (m_Vertex[i] < 0 || m_Fragment[i] < 0)
                Fail("programs");
        m_Textures[0] = m_Session->AddTexture2D(2, 2, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF});
        m_Textures[1] = m_Session->AddTexture2D(2, 2, {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000});
        if (!m_Textures[0] || !m_Textures[1])
            Fail("textures");
        // Pair 2 drawn once with each texture.
        SwitchTo(2);
        for (uint32_t i = 0; i < 2; ++i)
        {
            BindTexture(i);
            if (!Draw())
                Fail("texture draw");
        }
        // Both pairs drawn once: their kernels are compiled and cached from here on.
        SwitchTo(1);
        if (!Draw())
            Fail("first draw");
        SwitchTo(0);
        if (!Draw())
            Fail("second draw");
        m_Flush =
            reinterpret_cast<GLDFlushIfNeededFunc>(static_cast<uintptr_t>(m_Session->Dispatch()[kSlotFlush]));
        if (!m_Flush)
            Fail("flush slot");
        Flush();
        ClearLogs();
    }

    ~DrawContext()
    {
        m_Session.reset();
        m_Plugin->TerminateLibrary();
        m_Plugin.reset();
        ksim::Reset();
    }

    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;

    // One triangle, with the changes made since the last draw, and no flush. `areaFull`: on the
    // immediate-mode path, the next draw may find too little room left in the vertex area; its Begin
    // then takes a new area and hands the command buffer over. Begin answers its room rounded down
    // to whole groups of kVertexGroup vertices and takes a new area when less than a group is left,
    // so after a room of one group (up to two groups less one vertex) and three vertices written,
    // the next Begin may turn the area over.
    bool Draw(bool* areaFull = nullptr)
    {
        const framework::SessionDraw draw = m_Session->Draw(false);
        if (areaFull)
            *areaFull = draw.immediate && draw.beginCount < int32_t(2 * kVertexGroup);
        return m_Gen6 ? draw.rendered == 1 : draw.written == 3;
    }

    // The pair becomes the framework's current programs.
    void SwitchTo(uint32_t index)
    {
        m_Session->UseProgram(framework::Stage::Vertex, m_Vertex[index]);
        m_Session->UseProgram(framework::Stage::Fragment, m_Fragment[index]);
    }

    // Texture `index` (0 or 1) bound to unit 0.
    void BindTexture(uint32_t index) { m_Session->BindTexture(0, m_Textures[index]); }

    // A new value of pair 0's fragment parameter 0.
    void ChangeParameter(float red)
    {
        const float value[4] = {red, 0.0f, 0.0f, 1.0f};
        m_Session->SetParameter(m_Fragment[0], 0, value);
    }

    // The hand-over: the flush slot (a window context's flush-if-needed). Answers the buffers
    // handed over since the driver's logs were last cleared.
    size_t Flush()
    {
        m_Flush(m_Session->Context());
        return ksim::SubmittedBuffers().size();
    }

    // The driver's logs cleared, so that they do not grow over the run.
    static void ClearLogs()
    {
        HashBuffers();
        ksim::ClearSubmittedBuffers();
        ksim::ClearCalls();
    }

private:
    bool m_Gen6;
    std::unique_ptr<framework::Plugin> m_Plugin;
    std::unique_ptr<framework::DrawSession> m_Session;
    int m_Vertex[3] = {-1, -1, -1}, m_Fragment[3] = {-1, -1, -1};
    GLDTextureRec* m_Textures[2] = {};
    GLDFlushIfNeededFunc m_Flush = nullptr;
};

// What each row does before its draw.
enum class Row
{
    Unchanged,
    Parameter,
    Programs,
    Texture, // with pair 2 current
};

// The row's change before a draw.
void Change(DrawContext& context, Row row, uint32_t step)
{
    if (row == Row::Parameter)
        context.ChangeParameter((step & 1) ? 0.5f : 1.0f);
    else if (row == Row::Programs)
        context.SwitchTo(step & 1);
    else if (row == Row::Texture)
        context.BindTexture(step & 1);
}

// A context for the row, its first draw made and handed over.
std::unique_ptr<DrawContext> MakeContext(bool gen6, Row row)
{
    auto context = std::make_unique<DrawContext>(gen6);
    context->SwitchTo(row == Row::Texture ? 2 : 0);
    if (!context->Draw())
        Fail("first draw of the row");
    context->Flush();
    DrawContext::ClearLogs();
    return context;
}

// Every kFlushEvery draws, and before a draw that would take a new vertex area, with the timer
// paused: the hand-over and the draw after it (the whole state into the new buffer). A draw that
// fails, or a command buffer handed over by a timed draw, fails the row.
void RunDraws(benchmark::State& state, bool gen6, Row row)
{
    const std::unique_ptr<DrawContext> made = MakeContext(gen6, row);
    DrawContext& context = *made;
    uint32_t n = 0, step = 0;
    size_t flushes = 0;
    for (auto _ : state)
    {
        Change(context, row, step++);
        bool areaFull = false;
        if (!context.Draw(&areaFull))
        {
            state.SkipWithError("draw failed");
            break;
        }
        if (++n == kFlushEvery[static_cast<int>(row)] || areaFull)
        {
            state.PauseTiming();
            const size_t buffers = context.Flush();
            bool drawn = true;
            do
            {
                if (areaFull)
                    context.Flush();
                Change(context, row, step++);
                drawn = context.Draw(&areaFull) && drawn;
            } while (areaFull);
            DrawContext::ClearLogs();
            ++flushes;
            n = 1;
            state.ResumeTiming();
            if (buffers != 1 || !drawn)
            {
                std::fprintf(stderr, "%zu buffers handed over by the batch and its flush\n", buffers);
                state.SkipWithError(drawn ? "a timed draw handed a command buffer over" : "draw failed");
                break;
            }
        }
    }
    state.counters["flushes"] = static_cast<double>(flushes);
}

// The hand-over alone: kHandOverDraws unchanged draws with the timer paused (flushed early, untimed,
// where the vertex area would turn over), then the flush timed.
void RunHandOver(benchmark::State& state, bool gen6)
{
    const std::unique_ptr<DrawContext> made = MakeContext(gen6, Row::Unchanged);
    DrawContext& context = *made;
    for (auto _ : state)
    {
        state.PauseTiming();
        DrawContext::ClearLogs();
        bool areaFull = false;
        for (uint32_t i = 0; i < kHandOverDraws; ++i)
        {
            context.Draw(&areaFull);
            while (areaFull)
            {
                context.Flush();
                context.Draw(&areaFull);
            }
            DrawContext::ClearLogs();
        }
        state.ResumeTiming();
        const size_t buffers = context.Flush();
        if (buffers != 1)
        {
            std::fprintf(stderr, "%zu buffers handed over by the batch and its flush\n", buffers);
            state.SkipWithError("expected one buffer");
            break;
        }
    }
}

// Goals in ns by row name.
const std::map<std::string, double>& Goals()
{
    static const std::map<std::string, double> goals = {
        {"draw/unchanged/core8", 100},  {"draw/unchanged/core7", 100}, {"draw/parameter/core8", 1000},
        {"draw/parameter/core7", 1000}, {"draw/programs/core8", 2000}, {"draw/programs/core7", 2000},
        {"draw/texture/core8", 1000},   {"draw/texture/core7", 1000},
    };
    return goals;
}

// clang-format off
BENCHMARK_CAPTURE(RunDraws, draw/unchanged/core8, true, Row::Unchanged);
BENCHMARK_CAPTURE(RunDraws, draw/unchanged/core7, false, Row::Unchanged);
BENCHMARK_CAPTURE(RunDraws, draw/parameter/core8, true, Row::Parameter);
BENCHMARK_CAPTURE(RunDraws, draw/parameter/core7, false, Row::Parameter);
BENCHMARK_CAPTURE(RunDraws, draw/programs/core8, true, Row::Programs);
BENCHMARK_CAPTURE(RunDraws, draw/programs/core7, false, Row::Programs);
BENCHMARK_CAPTURE(RunDraws, draw/texture/core8, true, Row::Texture);
BENCHMARK_CAPTURE(RunDraws, draw/texture/core7, false, Row::Texture);
BENCHMARK_CAPTURE(RunHandOver, handover/core8, true)->Iterations(kHandOvers);
BENCHMARK_CAPTURE(RunHandOver, handover/core7, false)->Iterations(kHandOvers);
// clang-format on

// The console report, then per row the median CPU time of the repetitions against its goal.
class CGoalReporter : public korva_bench::CRunCollector
{
public:
    explicit CGoalReporter(OutputOptions options) : korva_bench::CRunCollector(options) {}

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
                std::printf("%-36s %12.1f %10s %8s %5zu\n", row.c_str(), median, "-", "-",
                            m_Times[name].size());
            else
                std::printf("%-36s %12.1f %10.0f %8.3f %5zu\n", row.c_str(), median, goal->second,
                            median / goal->second, m_Times[name].size());
        }
        std::printf(
            "(median CPU time per iteration of the runs: a draw, or a hand-over; ratio = median / goal)\n");
    }
};

} // namespace

// Every row's draws, a fixed number of each, with the hand-overs of the timed runs; prints the
// hash of the buffers handed over per row. A row name (--hash_row=texture) keeps that row alone, to count
// its instructions under a profiler; --hash_draws=N draws N times a row and core instead of 3000 (two
// counts with different N give the cost of a draw without the set-up).
int HashRows(const char* only, uint32_t draws)
{
    g_Hashing = true;
    const char* names[4] = {"unchanged", "parameter", "programs", "texture"};
    for (int r = 0; r < 4; ++r)
        for (bool gen6 : {true, false})
        {
            if (only != nullptr && std::strcmp(only, names[r]) != 0)
                continue;
            g_Hash = 0xCBF29CE484222325ull;
            {
                const Row row = static_cast<Row>(r);
                const std::unique_ptr<DrawContext> made = MakeContext(gen6, row);
                DrawContext& context = *made;
                uint32_t n = 0;
                for (uint32_t step = 0; step < draws; ++step)
                {
                    Change(context, row, step);
                    bool areaFull = false;
                    if (!context.Draw(&areaFull))
                        Fail("draw");
                    if (++n == kFlushEvery[r] || areaFull)
                    {
                        context.Flush();
                        DrawContext::ClearLogs();
                        n = 0;
                    }
                }
                context.Flush();
                DrawContext::ClearLogs();
            }
            std::printf("%-10s core%d %016llx\n", names[r], gen6 ? 8 : 7,
                        static_cast<unsigned long long>(g_Hash));
        }
    return 0;
}

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--hash_buffers") == 0)
        {
            const char* only = nullptr;
            uint32_t draws = 3000;
            for (int j = 1; j < argc; ++j)
            {
                if (std::strncmp(argv[j], "--hash_draws=", 13) == 0)
                    draws = uint32_t(std::strtoul(argv[j] + 13, nullptr, 10));
                g_HashingMemory = g_HashingMemory || std::strcmp(argv[j], "--hash_memory") == 0;
                if (std::strncmp(argv[j], "--hash_row=", 11) == 0)
                    only = argv[j] + 11;
            }
            return HashRows(only, draws);
        }
    const benchmark::ConsoleReporter::OutputOptions options = korva_bench::ConsoleOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CGoalReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

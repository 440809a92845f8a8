// A context's whole life through the test build of the plug-in on both render cores, run once clean
// and then once with each kernel-driver call failing in turn and once with each allocation failing in
// turn. Every run must end with nothing left behind: no connection or kernel object open in the
// simulated driver, no GPU page, no block live in the bundle's allocator, and no hang; the step that
// met the failure must answer the error its entry gives for it, or the failure must be one its entry
// absorbs (a named class), handing over the same commands as the clean run over the same data
// (every buffer as it was handed over, the draws' too, and the textures, uploads, copies and vertex
// heaps they name) unless the entry leaves the work to another path, and the script must not use what
// was not made. The GPU model also renders the clean run and each absorbed run on another path
// (KORVA_SWEEP_IMAGES=0 turns this off), whose images must be the clean run's but for the draws it left
// to the framework and the steps the run never made. Each driver call fails
// with each code the driver answers for it. A command-buffer or patch-segment request
// refused with the kill code ends the client, which a child process shows. Each kind of driver call,
// and each kind of Mach memory call, is also refused from its n-th call on, every time. The normal
// suite tries every k-th call, the offset following the source revision; the whole sweep runs with
// KORVA_WHOLE_SWEEP set (the ctest label `sweep`).
#include "platform/Mach.h"
#include "platform/framework/ContextLife.h"
#include "tests/gld/GldTest.h"
#include "tests/gld/support/LifeImages.h"
#include "tests/gld/support/LifeScript.h"
#include "tests/gld/support/TestBundle.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#ifndef KORVA_SOURCE_REVISION
#define KORVA_SOURCE_REVISION "unknown"
#endif

namespace gldtest
{
namespace
{

using framework::LifeRun;
using framework::LifeStep;
using framework::StepKind;
using ksim::CallKind;

struct Core
{
    const char* name;
    uint64_t device;
    uint32_t renderer;
    bool drawsVertexArrays; // the render entry draws a vertex array (else leaves it to the framework)
};

const Core kCores[] = {{"RenderCore7", ksim::kDeviceGen575, 0x4300, false},
                       {"RenderCore8", ksim::kDeviceGen6, 0x4301, true}};

void PrintTo(const Core& core, std::ostream* os)
{
    *os << core.name;
}

// The window the drawable is (the size the simulated driver answers for it); its format code 3 is a
// 16-bit one (B5G5R5A1), two bytes a pixel.
constexpr uint32_t kWindowWidth = 64, kWindowHeight = 64, kWindowPixelBytes = 2;

// The reduced sweep tries every k-th driver call and every k-th allocation.
constexpr uint64_t kDriverCallStride = 3, kAllocationStride = 29;
// The reduced sweep of the allocations of the richer programs' making and draw.
constexpr uint64_t kProgramAllocationStride = 11;
// Longest a single run of the script may take before the process is stopped as hung.
constexpr auto kRunBound = std::chrono::seconds(60);

// Stops the process when a run outlives the bound (a hang cannot be failed from the thread it holds).
class Watchdog
{
public:
    explicit Watchdog(std::string what) : what_(std::move(what)), thread_([this] { Watch(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wake_.wait_for(lock, kRunBound, [this] { return done_; }))
        {
            std::fprintf(stderr, "hung: %s\n", what_.c_str());
            std::abort();
        }
    }

    std::string what_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

uint64_t RevisionOffset(uint64_t stride)
{
    uint64_t hash = 1469598103934665603ull;
    for (char c : std::string_view(KORVA_SOURCE_REVISION))
        hash = (hash ^ uint8_t(c)) * 1099511628211ull;
    return hash % stride;
}

bool WholeSweep()
{
    const char* whole = std::getenv("KORVA_WHOLE_SWEEP");
    return whole && *whole && std::string_view(whole) != "0";
}

// The GPU model renders the clean run and every absorbed run with other commands, and their images
// are compared; KORVA_SWEEP_IMAGES=0 turns this off. An absorbed run with the clean run's commands
// over the clean run's data is not rendered: it renders the clean run's images by construction (the
// model reads nothing else).
bool ImagesRendered()
{
    const char* images = std::getenv("KORVA_SWEEP_IMAGES");
    return !(images && std::string_view(images) == "0");
}

struct Outcomes;

// What the sweeps of one core came to, printed once they have all run: the runs with a failed call
// (driver or Mach) and with a failed allocation, then by outcome; `neither` counts the runs that were
// neither answered nor absorbed (each a failure of its test).
struct Totals
{
    size_t failedCalls = 0, failedAllocations = 0, answered = 0, absorbedEqual = 0, absorbedLost = 0,
           absorbedOther = 0, imagesEqual = 0, imagesNotCompared = 0, neither = 0;
};
std::map<std::string, Totals>& TotalsByCore()
{
    static std::map<std::string, Totals> totals;
    return totals;
}

class ContextLife : public GldTest, public ::testing::WithParamInterface<Core>
{
protected:
    const char* PluginPath() const override { return KORVA_TEST_PLUGIN_PATH; }

    static void TearDownTestSuite()
    {
        for (const auto& [core, t] : TotalsByCore())
        {
            std::printf("%s: %zu runs with a failed call, %zu with a failed allocation; answered %zu; absorbed with the "
                        "clean run's commands and data %zu%s; absorbed on another path %zu",
                        core.c_str(), t.failedCalls, t.failedAllocations, t.answered, t.absorbedEqual,
                        ImagesRendered() ? " (and so its images)" : "", t.absorbedOther);
            if (ImagesRendered())
                std::printf(" (rendered with the clean run's images %zu, with draws left to the framework %zu)",
                            t.imagesEqual, t.imagesNotCompared);
            std::printf("; the same commands over other data %zu; neither %zu\n", t.absorbedLost, t.neither);
        }
        TotalsByCore().clear();
    }

    void SetUp() override
    {
        GldTest::SetUp();
        hooks = TestHooks(*plugin);
        ASSERT_TRUE(MakeLifeScript(GetParam().renderer, &script, kWindowWidth, kWindowHeight));
    }

    // One run of the script on a fresh simulated driver, `arm` called just before it starts.
    // The steps count driver calls unless `calls` counts something else (the Mach memory calls).
    // Every buffer handed over is kept in `handed`. With `render`, the GPU model runs each at its
    // hand-over on a window of kWindowWidth by kWindowHeight and the run's images are left in `images`.
    framework::LifeRun Run(const std::function<void()>& arm = {}, std::function<uint64_t()> calls = {},
                           bool render = false)
    {
        ksim::Reset();
        plugin->ClearDisplays();
        const io_service_t service = ksim::AddAccelerator(Device(GetParam().device));
        plugin->SetDisplay(0, service);
        stepsRecorded = 0;
        renderer.reset();
        images = {};
        if (render)
        {
            ksim::SurfaceConfig window;
            window.info[0] = 3; // the format code the plug-in gives for the window
            window.width = kWindowWidth;
            window.height = kWindowHeight;
            ksim::SetSurface(0x500, window);
            renderer = std::make_unique<CLifeRenderer>(GetParam().device == ksim::kDeviceGen6 ? 8 : 7, kWindowWidth,
                                                       kWindowHeight);
            EXPECT_TRUE(renderer->Start(service, [this] { return stepsRecorded; })) << renderer->Finish().fault;
            // The window's calls are not the run's.
            ksim::ClearCalls();
        }
        if (arm)
            arm();
        const uint64_t allocationsBefore = hooks ? hooks->allocationCount() : 0;
        std::function<uint64_t()> counter = calls ? std::move(calls) : [] { return uint64_t(ksim::CallCount()); };
        // The script reads the counter once as it records each step.
        script.driverCalls = [this, counter] { ++stepsRecorded; return counter(); };
        script.allocations = [this, allocationsBefore] { return hooks ? hooks->allocationCount() - allocationsBefore : 0; };
        framework::LifeRun run;
        {
            CHandOverLog log(GetParam().device == ksim::kDeviceGen6, [this] { return stepsRecorded; },
                             [this](const ksim::SubmittedBuffer& buffer)
                             {
                                 if (renderer)
                                     renderer->Render(buffer);
                             });
            run = framework::RunContextLife(*plugin, script);
            handed = log.Take();
        }
        if (renderer)
            images = renderer->Finish();
        return run;
    }

    // What a run must leave: nothing open in the driver, nothing live in the bundle's allocator.
    // A refused Mach release leaves what it named: `entriesKept` memory entries and `mappingsKept`
    // mappings are allowed for.
    void ExpectNothingLeft(int64_t liveBefore, size_t entriesKept = 0, size_t mappingsKept = 0)
    {
        // The window's connection and buffers are the renderer's.
        const bool window = renderer && renderer->HasWindow();
        EXPECT_EQ(ksim::OpenConnectionCount(), window ? 1u : 0u);
        std::string objects;
        for (const ksim::KernelObject& object : ksim::KernelObjects())
            if (!object.released && !(renderer && renderer->IsWindow(object.identifier)))
                objects.append(" ").append(std::to_string(object.identifier)).append(" (kind ")
                    .append(std::to_string(object.kind)).append(")");
        EXPECT_EQ(ksim::LiveKernelObjects(), window ? 2u : 0u) << "kernel objects left:" << objects;
        EXPECT_TRUE(ksim::GpuPages().empty());
        EXPECT_EQ(ksim::LiveMemoryEntries(), entriesKept);
        EXPECT_EQ(ksim::LiveVmMappings(), mappingsKept);
        if (hooks)
        {
            EXPECT_EQ(hooks->liveBlockCount(), liveBefore);
        }
    }

    // The n of a sweep over `count` calls: all of them, or every k-th from the revision's offset.
    static std::vector<uint64_t> Tried(uint64_t count, uint64_t reducedStride)
    {
        std::vector<uint64_t> tried;
        // KORVA_SWEEP_ONLY=n tries the n-th alone, to reproduce one run of a sweep.
        if (const char* only = std::getenv("KORVA_SWEEP_ONLY"); only && *only)
        {
            const uint64_t n = std::strtoull(only, nullptr, 10);
            if (n >= 1 && n <= count)
                tried.push_back(n);
            return tried;
        }
        const uint64_t stride = WholeSweep() ? 1 : reducedStride;
        for (uint64_t n = 1 + RevisionOffset(stride); n <= count; n += stride)
            tried.push_back(n);
        return tried;
    }

    // The clean run rendered (when images are rendered), once per test.
    void RenderClean(std::function<uint64_t()> calls = {})
    {
        if (!ImagesRendered())
            return;
        cleanRendered = Run({}, std::move(calls), true);
        cleanImages = std::move(images);
        EXPECT_EQ(cleanImages.fault, "") << "the GPU model faulted on the clean run";
    }

    // An absorbed run with other commands run again, rendered (it runs as it did), its images against
    // the clean run's; the draws it left to the framework that the clean run drew are not compared.
    void RenderAgain(const std::function<void()>& arm, std::function<uint64_t()> calls, const std::string& cls,
                     const std::string& failed, Outcomes& outcomes);
    void SweepAllocations(const std::function<std::vector<uint64_t>(const framework::LifeRun&, uint64_t)>& pick);

    const KorvaTestHooks* hooks = nullptr;
    framework::LifeScript script;
    LifeRun cleanRendered;
    SLifeImages cleanImages;
    size_t stepsRecorded = 0;
    std::vector<SHandedOver> handed;
    std::unique_ptr<CLifeRenderer> renderer;
    SLifeImages images;
};

std::string Describe(const framework::LifeRun& run)
{
    std::string text;
    for (const framework::LifeStep& step : run.steps)
        text += step.name + "=" + std::to_string(step.answer) + (step.failed ? "!" : "") + " ";
    return text;
}

// The classes of a failed run. The step that met the failure answered its error; or it answered no
// error because its entry absorbs that failure, as the entry's rules have it.
constexpr const char* kAnswered = "answered its error";

// The documented absorb of a failure met by this step when it answered no error; null when its
// entry has none.
const char* Absorbed(const LifeStep& step)
{
    switch (step.kind)
    {
    case StepKind::End:
        // Destroying a group or an object does not fail; releases and unregistrations just return.
        return "ending answers no error";
    case StepKind::Draw:
        // The render entry answers 0 and leaves the draw to the framework when the arrays cannot be
        // loaded; a program that cannot be compiled leaves the stage to the fixed-function program.
        return "draw left to the framework or to the fixed-function program";
    case StepKind::Update:
        // A refused update or mipmap request answers 0 and the framework takes its own path; a
        // texture whose kernel request failed samples as a zero texture until it is loaded again.
        return "update refused or left to the next load";
    case StepKind::Sync:
        // A flush reports no error; the results of the wait selectors are not checked.
        return "flush or wait answers no error";
    case StepKind::Make:
        // A failed hardware-state start-up (and a refused workaround table or trace identifier) is
        // not reported to the framework.
        return step.name == "gldCreateContext" ? "hardware-state start-up not reported" : nullptr;
    default:
        return nullptr;
    }
}

// The steps that met a failure (`at`, as the run's position gives them) and, when none of them
// answered it, the application's next glGetError: a clear or draw that could not be done, or commands
// a refused hand-over dropped, leave GL's out-of-memory error until it is read.
std::vector<const LifeStep*> Met(const LifeRun& run, std::vector<const LifeStep*> at)
{
    if (at.empty())
        return at;
    for (const LifeStep* step : at)
        if (step->failed)
            return at;
    for (const LifeStep* step = at.back() + 1; step < run.steps.data() + run.steps.size(); ++step)
        if (step->name.rfind("gldGetError after ", 0) == 0)
        {
            if (step->failed)
                at.push_back(step);
            break;
        }
    return at;
}

// The class of a run whose failure the steps `at` met (those recorded after the entries that made
// the failing call or allocation); empty when none explains it.
std::string Classify(const std::vector<const LifeStep*>& at)
{
    for (const LifeStep* step : at)
        if (step->failed)
            return kAnswered;
    for (const LifeStep* step : at)
        if (const char* absorbed = Absorbed(*step))
            return absorbed;
    return {};
}

// The error an entry that met a failed driver call (or allocation) answers for it. Memory not had is
// 10016 for every entry that answers an error number; a failed kernel step is 10015 for the group
// and the context (whatever the code) but 10016 for the context when its start-up could not have the
// HAL context's memory (`startUpCall`), 10016 where a query's buffer or a fence's area cannot grow,
// and either for the other entries; a failed finish is the connection error (10015). An attach
// that fails takes its failure exit (10005, or 10016 when no buffers were made), and the renderer
// information of a display no probed device covers is 10006 (the probe ends at a failed device
// call or allocation). An entry whose answer is not an error number answers 0 (nothing made or
// loaded). Empty when the answer is the entry's, else what is wrong with it.
constexpr int64_t kGLOutOfMemory = 0x0505;
constexpr int64_t kGLDBadDrawable = 10005, kGLDBadDisplay = 10006, kGLDBadConnection = 10015,
                  kGLDNoMemory = 10016;

std::string WrongAnswer(const LifeStep& step, bool allocation, bool startUpCall)
{
    // A clear or draw that could not be done for lack of memory (a failed allocation, or GPU memory
    // the driver refused) leaves GL_OUT_OF_MEMORY.
    if (step.name.rfind("gldGetError after ", 0) == 0)
        return step.answer == kGLOutOfMemory ? std::string()
                                             : step.name + " answered " + std::to_string(step.answer);
    const bool errorNumber = step.answer >= 10000 || step.answer < 0;
    if (!errorNumber)
        return step.answer == 0 ? std::string() : step.name + " answered " + std::to_string(step.answer);
    std::set<int64_t> allowed;
    if (step.name == "gldGetRendererInfo")
        allowed = {kGLDBadDisplay};
    else if (step.name == "gldAttachDrawable")
        allowed = {kGLDBadDrawable, kGLDNoMemory};
    else if (allocation)
        allowed = {kGLDNoMemory};
    else if (step.name == "gldCreateContext")
        allowed = {startUpCall ? kGLDNoMemory : kGLDBadConnection};
    else if (step.name == "gldCreateShared" || step.name == "finish")
        allowed = {kGLDBadConnection};
    else if (step.name == "gldCreateQuery" || step.name == "gldCreateFence")
        allowed = {kGLDNoMemory};
    else
        allowed = {kGLDBadConnection, kGLDNoMemory};
    if (allowed.count(step.answer))
        return {};
    return step.name + " answered " + std::to_string(step.answer) + " for a failed " +
           (allocation ? "allocation" : "driver call");
}

// The first step among `at` that answered its failure (null when none did).
const LifeStep* Answering(const std::vector<const LifeStep*>& at)
{
    for (const LifeStep* step : at)
        if (step->failed)
            return step;
    return nullptr;
}

// Every command the run handed over (each buffer as it was handed over: the draws take theirs out of
// the driver's log), decoded, each line the command's fields, with the driver's
// names and addresses renumbered in order of first use (a failed call shifts the driver's counters);
// "--" ends each buffer.
bool IsDriverName(const std::string& field)
{
    return field == "pageHandle" || field.find("ddress") != std::string::npos;
}

std::vector<std::string> SubmittedBatches(const std::vector<SHandedOver>& handed, bool gen6)
{
    std::vector<std::string> lines;
    std::vector<uint64_t> names;
    for (const SHandedOver& h : handed)
    {
        const ksim::SubmittedBuffer& buffer = h.buffer;
        std::vector<cmdDecode::SCommand> commands;
        if (!cmdDecode::DecodeClientBuffer(
                buffer.bytes, gen6 ? cmdDecode::EGeneration::Gen6 : cmdDecode::EGeneration::Gen4, commands))
        {
            lines.push_back("a buffer that does not decode");
            continue;
        }
        for (const cmdDecode::SCommand& c : cmdDecode::FoldNoops(commands))
        {
            std::string line = c.name;
            for (const cmdDecode::SField& f : c.fields)
            {
                line.append(" ").append(f.name).append("=");
                if (IsDriverName(f.name) && f.value != 0)
                {
                    auto at = std::find(names.begin(), names.end(), f.value);
                    if (at == names.end())
                        at = names.insert(names.end(), f.value);
                    line.append("#").append(std::to_string(at - names.begin()));
                }
                else
                    line.append(std::to_string(f.value));
            }
            lines.push_back(std::move(line));
        }
        lines.push_back("--");
    }
    return lines;
}

// What an entry's name says it works on: gldCreateTexture and gldLoadTexture both on "Texture".
std::string ObjectOf(const std::string& name)
{
    if (name.compare(0, 3, "gld") != 0 || name.size() < 4)
        return {};
    size_t verbEnd = 4;
    while (verbEnd < name.size() && std::islower(static_cast<unsigned char>(name[verbEnd])))
        ++verbEnd;
    return name.substr(verbEnd, name.find(' ') == std::string::npos ? std::string::npos : name.find(' ') - verbEnd);
}

// After a step that failed to make something, no later step works on a thing of that kind (unless
// another step made one); a later step may try to make one again.
void ExpectNoUseOfUnmade(const LifeRun& run)
{
    std::map<std::string, bool> made; // by kind of thing: whether some step made one
    for (const LifeStep& step : run.steps)
        if (step.kind == StepKind::Make)
            made[ObjectOf(step.name)] |= !step.failed;
    for (size_t i = 0; i < run.steps.size(); ++i)
    {
        const LifeStep& step = run.steps[i];
        const std::string object = ObjectOf(step.name);
        if (step.kind != StepKind::Make || !step.failed || object.empty() || made[object])
            continue;
        // Making another one (which a persistent refusal fails again) is not a use of this one.
        for (size_t j = i + 1; j < run.steps.size(); ++j)
        {
            if (run.steps[j].kind != StepKind::Make)
            {
                EXPECT_NE(ObjectOf(run.steps[j].name), object) << run.steps[j].name << " after " << step.name << " failed";
            }
        }
    }
}

// Per class, the runs that ended in it.
using ClassCounts = std::map<std::string, size_t>;

std::string Counted(const ClassCounts& counts)
{
    std::string text;
    for (const auto& [name, count] : counts)
        text.append("\n    ").append(std::to_string(count)).append(" ").append(name);
    return text;
}

// Where two runs' commands part: the line number, then this run's line and the clean run's.
std::string FirstDifference(const std::vector<std::string>& lines, const std::vector<std::string>& clean)
{
    size_t i = 0;
    while (i < lines.size() && i < clean.size() && lines[i] == clean[i])
        ++i;
    std::string text = "line " + std::to_string(i) + " of " + std::to_string(lines.size()) + " (clean " +
                       std::to_string(clean.size()) + "):";
    for (size_t j = i; j < i + 3; ++j)
        text.append("\n    \"")
            .append(j < lines.size() ? lines[j] : "")
            .append("\" against \"")
            .append(j < clean.size() ? clean[j] : "")
            .append("\"");
    return text;
}

// The clean run: its commands (as SubmittedBatches gives them), what it handed over and its steps.
struct CleanRun
{
    std::vector<std::string> lines;
    std::vector<SHandedOver> handed;
    LifeRun run;
};

// The name of the step in progress at a hand-over.
std::string StepAt(const LifeRun& run, size_t step)
{
    return step < run.steps.size() ? run.steps[step].name : "the end of the script";
}

// Where the data two runs' buffers read part (the first buffer, object and byte); empty when the
// same objects hold the same bytes at every hand-over.
std::string FirstReadDifference(const std::vector<SHandedOver>& handed, const std::vector<SHandedOver>& clean,
                                const LifeRun& run)
{
    if (handed.size() != clean.size())
        return std::to_string(handed.size()) + " buffers handed over, the clean run " + std::to_string(clean.size());
    for (size_t b = 0; b < handed.size(); ++b)
    {
        const SHandedOver& h = handed[b];
        const std::string where = "buffer " + std::to_string(b) + " (handed over during " + StepAt(run, h.step) + ")";
        if (h.read.size() != clean[b].read.size())
            return where + " names " + std::to_string(h.read.size()) + " objects, the clean run's " +
                   std::to_string(clean[b].read.size());
        for (size_t j = 0; j < h.read.size(); ++j)
        {
            const std::vector<uint8_t>& mine = h.read[j];
            const std::vector<uint8_t>& theirs = clean[b].read[j];
            if (mine == theirs)
                continue;
            const std::string object = where + ", its entries' object " + std::to_string(j) + " (kernel object " +
                                       std::to_string(h.objects[j]) + ")";
            if (mine.size() != theirs.size())
                return object + ": " + std::to_string(mine.size()) + " bytes, the clean run's " +
                       std::to_string(theirs.size());
            const size_t at = size_t(std::mismatch(mine.begin(), mine.end(), theirs.begin()).first - mine.begin());
            return object + ": byte " + std::to_string(at) + " is " + std::to_string(mine[at]) + ", the clean run's " +
                   std::to_string(theirs[at]);
        }
    }
    return {};
}

// What the failed runs came to: the step meeting the failure answered it (as the entries' rules
// give), or the failure was absorbed and the run handed over the same commands as the clean run, or
// it was absorbed with other commands, which only a path the entry's rules leave to may give.
struct Outcomes
{
    size_t answered = 0, absorbedEqual = 0, absorbedLost = 0;
    std::map<std::string, size_t> answers;       // "step answer" of the answered runs
    std::map<std::string, size_t> wrongAnswers;  // the answers that are not the entry's error for it
    std::map<std::string, size_t> absorbedOther; // by class, the absorbed runs whose commands differ
    size_t imagesEqual = 0; // of those, rendered with the clean run's images
    std::map<std::string, size_t> imagesNotCompared; // by class and draw, those with draws not rendered

    // `cls` is the run's class; `at` the steps that met the failure; `handed` what the run handed over.
    // Answers whether the run handed over other commands than the clean run (the only runs whose
    // images may differ without a failure here).
    bool Judge(const std::string& cls, const std::vector<const LifeStep*>& at, bool allocation,
               const CleanRun& clean, const LifeRun& run, const std::vector<SHandedOver>& handed, bool gen6,
               const std::string& failed = {}, bool dropsCommands = false, bool startUpCall = false)
    {
        if (cls == kAnswered)
        {
            const LifeStep* step = Answering(at);
            const std::string wrong = WrongAnswer(*step, allocation, startUpCall);
            if (!wrong.empty())
                ++wrongAnswers[wrong + failed];
            ++answers[step->name + " " + std::to_string(step->answer)];
            ++answered;
            return false;
        }
        return JudgeAbsorbed(cls, at, clean, run, handed, gen6, failed, dropsCommands);
    }

    // An absorbed failure (`cls` not kAnswered): the same commands over the same data, or other
    // commands where a path the entry leaves to gives them.
    bool JudgeAbsorbed(const std::string& cls, const std::vector<const LifeStep*>& at, const CleanRun& clean,
                       const LifeRun& run, const std::vector<SHandedOver>& handed, bool gen6,
                       const std::string& failed = {}, bool dropsCommands = false)
    {
        const std::vector<std::string> batches = SubmittedBatches(handed, gen6);
        if (batches == clean.lines)
        {
            // The same commands: the data they read must be the clean run's too (texels, copies).
            const std::string lost = FirstReadDifference(handed, clean.handed, run);
            EXPECT_EQ(lost, "") << "absorbed (" << cls << ")" << failed
                                << " with the same commands, but other data handed to the GPU";
            ++(lost.empty() ? absorbedEqual : absorbedLost);
            return false;
        }
        // Other commands are handed over where the entry leaves the work to another path (the
        // framework's draw, the fixed-function program, a zero texture), where the start-up goes on
        // without what it did not get, and where a refused hand-over drops its buffer's commands.
        bool otherPath = dropsCommands || cls == "hardware-state start-up not reported";
        for (const LifeStep* step : at)
            otherPath = otherPath || step->kind == StepKind::Draw || step->kind == StepKind::Update;
        EXPECT_TRUE(otherPath) << "absorbed (" << cls << ") but other commands handed over" << failed << ": "
                               << FirstDifference(batches, clean.lines);
        ++absorbedOther[cls + failed.substr(0, failed.find(" with ")) + (failed.empty() ? "" : ")")];
        return true;
    }

    // The images of an absorbed run with other commands, rendered by the GPU model: `difference` is
    // where they part from the clean run's (empty: none); `unrendered` the draws it left to the
    // framework, which the stand-in does not render (their images, and what follows them on the same
    // target, are not compared).
    void JudgeImages(const std::string& cls, const std::string& failed, const std::string& difference,
                     const std::string& unrendered)
    {
        EXPECT_EQ(difference, "") << "absorbed (" << cls << ")" << failed << " with other images";
        if (!unrendered.empty())
            ++imagesNotCompared[cls + ", " + unrendered + " left to the framework (not rendered by the stand-in)"];
        else if (difference.empty())
            ++imagesEqual;
    }

    // Adds this sweep's runs to its core's totals: `runs` of them, with a failed allocation or call,
    // `neither` of them neither answered nor absorbed.
    void AddTo(Totals& t, size_t runs, bool allocation, size_t neither) const
    {
        (allocation ? t.failedAllocations : t.failedCalls) += runs;
        t.answered += answered;
        t.absorbedEqual += absorbedEqual;
        t.absorbedLost += absorbedLost;
        for (const auto& [cls, count] : absorbedOther)
            t.absorbedOther += count;
        t.imagesEqual += imagesEqual;
        for (const auto& [cls, count] : imagesNotCompared)
            t.imagesNotCompared += count;
        t.neither += neither;
    }

    std::string Text() const
    {
        std::string text = "\n  answered " + std::to_string(answered) + ":" + Counted(answers) +
                           "\n  wrong answers:" + Counted(wrongAnswers) +
                           "\n  absorbed, the same commands and data handed over: " + std::to_string(absorbedEqual) +
                           "\n  absorbed, the same commands over other data: " + std::to_string(absorbedLost);
        size_t other = 0;
        for (const auto& [cls, count] : absorbedOther)
            other += count;
        text += "\n  absorbed, other commands handed over: " + std::to_string(other) + ":" + Counted(absorbedOther);
        if (ImagesRendered())
            text += "\n  of those, rendered with the clean run's images: " + std::to_string(imagesEqual) +
                    "\n  of those, draws not rendered:" + Counted(imagesNotCompared);
        return text;
    }
};

void ContextLife::RenderAgain(const std::function<void()>& arm, std::function<uint64_t()> calls,
                              const std::string& cls, const std::string& failed, Outcomes& outcomes)
{
    if (!ImagesRendered())
        return;
    const LifeRun run = Run(arm, std::move(calls), true);
    std::set<std::string> skipped;
    std::string unrendered;
    for (const LifeStep& step : run.steps)
    {
        const LifeStep* was = cleanRendered.Find(step.name);
        if (step.kind == StepKind::Draw && step.name.compare(0, 4, "draw") == 0 && step.answer == 0 && was &&
            was->answer != 0)
        {
            skipped.insert(step.name);
            unrendered += (unrendered.empty() ? "" : ", ") + step.name;
        }
    }
    // The clean run's steps this run never made: the script leaves out the draws whose target's making
    // answered a failure (a framebuffer that could not be loaded is not drawn into).
    for (const LifeStep& step : cleanRendered.steps)
        if (!run.Find(step.name))
            skipped.insert(step.name);
    const std::string difference =
        FirstImageDifference(images, run, cleanImages, cleanRendered, kWindowWidth, skipped, kWindowPixelBytes);
    EXPECT_EQ(images.fault, "") << "the GPU model faulted" << failed;
    outcomes.JudgeImages(cls, failed, images.fault.empty() ? difference : "the GPU model faulted", unrendered);
}

// The child's end of a killed client: the routine named, then the abnormal end.
void EndNamingRoutine(const char* routine, uint32_t code)
{
    std::fprintf(stderr, "ended by %s with %x\n", routine, code);
    std::fflush(stderr);
    std::abort();
}

// A failure is put on the first step recorded once the failing call or allocation was made, and on
// the steps recorded with it (at the same count); none when it came after the last step.
TEST(LifeRunPosition, TheStepsRecordedAfterTheFailure)
{
    LifeRun run;
    run.steps = {{"gldCreateShared", 0, false, StepKind::Make, 2, 10},
                 {"gldCreateContext", 0, false, StepKind::Make, 5, 30},
                 {"gldAttachDrawable", 1, false, StepKind::Make, 5, 30},
                 {"gldDestroyShared", 0, false, StepKind::End, 6, 30}};
    struct Case
    {
        uint64_t n;
        std::vector<std::string> byCall, byAllocation;
    };
    const Case cases[] = {{1, {"gldCreateShared"}, {"gldCreateShared"}},
                          {2, {"gldCreateShared"}, {"gldCreateShared"}},
                          {3, {"gldCreateContext", "gldAttachDrawable"}, {"gldCreateShared"}},
                          {5, {"gldCreateContext", "gldAttachDrawable"}, {"gldCreateShared"}},
                          {6, {"gldDestroyShared"}, {"gldCreateShared"}},
                          {11, {}, {"gldCreateContext", "gldAttachDrawable", "gldDestroyShared"}},
                          {31, {}, {}}};
    const auto names = [](const std::vector<const LifeStep*>& steps)
    {
        std::vector<std::string> out;
        for (const LifeStep* step : steps)
            out.push_back(step->name);
        return out;
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(names(run.AtDriverCall(c.n)), c.byCall) << "call " << c.n;
        EXPECT_EQ(names(run.AtAllocation(c.n)), c.byAllocation) << "allocation " << c.n;
    }
}

TEST(LifeRunPosition, StepKindsFromTheEntryNames)
{
    const std::pair<const char*, StepKind> cases[] = {
        {"gldCreatePipelineProgram vertex", StepKind::Make}, {"gldAttachDrawable", StepKind::Make},
        {"gldLoadTexture", StepKind::Update},                {"gldGenerateTexMipmaps", StepKind::Update},
        {"draw on the second context", StepKind::Draw},     {"gldFinishObject", StepKind::Sync},
        {"gldGetRendererInfo", StepKind::Ask},               {"gldDeleteTexture", StepKind::End},
        {"gldTerminateLibrary", StepKind::End},              {"gldUnbindFramebuffer", StepKind::End},
        {"clear the framebuffer", StepKind::Draw},           {"swap", StepKind::Sync},
        {"finish", StepKind::Sync},                          {"an entry of no kind", StepKind::Other}};
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(framework::StepKindOf(name), kind) << name;
}

TEST_P(ContextLife, CleanRunMeetsNoErrorAndLeavesNothing)
{
    ASSERT_TRUE(hooks);
    const int64_t live = hooks->liveBlockCount();
    const framework::LifeRun run = Run();
    EXPECT_EQ(run.FirstFailure(), "") << Describe(run);
    for (const char* step :
         {"gldCreateShared", "gldCreateContext", "gldCreateTexture", "gldCreateTexture colour attachment",
          "gldCreateTexture depth attachment", "gldCreateFramebuffer", "gldLoadFramebuffer", "gldCreateQuery",
          "gldCreateFence", "clear", "gldCreatePipelineProgram fragment", "clear the framebuffer",
          "draw into the framebuffer", "draw to the window", "swap", "flush", "finish", "gldFinishObject",
          "gldGetQueryInfo result", "gldGetQueryInfo available", "gldDestroyQuery", "gldUnbindFramebuffer",
          "gldDestroyFramebuffer", "gldDestroyContext second", "gldDestroyContext first",
          "gldDestroyPipelineProgram first", "gldDestroyTexture first", "gldUnbindVertexArray first",
          "gldDestroyVertexArray first", "gldDestroyBuffer first", "gldDestroyVertexArray second",
          "gldDestroyBuffer second", "gldDestroyShared"})
        EXPECT_NE(run.Find(step), nullptr) << step << " not reached: " << Describe(run);
    EXPECT_EQ(run.drewWithPrograms, GetParam().drawsVertexArrays) << Describe(run);
    // The simulated GPU runs no command of a buffer, so no sample is counted and the begun query's
    // slot is never written: its result reads 0 and it stays unavailable (a query never begun would
    // read as available).
    EXPECT_EQ(run.samplesPassed, 0u);
    EXPECT_FALSE(run.queryAvailable) << Describe(run);
    EXPECT_FALSE(ksim::SubmittedBuffers().empty());
    ExpectNothingLeft(live);
}

// The life on a GPU that completes late: lagging behind the hand-over, or busy until another thread
// completes the work. Every step answers as on a GPU that completes at once (the fence test may find
// the fence not yet passed), and nothing is left.
TEST_P(ContextLife, LateCompletionKeepsTheAnswers)
{
    ASSERT_TRUE(hooks);
    const framework::LifeRun immediate = Run();
    struct Case
    {
        const char* name;
        ksim::Completion policy;
        uint32_t lag;
    };
    const Case cases[] = {{"lagged by 1", ksim::Completion::Lagged, 1},
                          {"lagged by 4", ksim::Completion::Lagged, 4},
                          {"busy", ksim::Completion::Busy, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int64_t live = hooks->liveBlockCount();
        std::atomic<bool> done{false};
        // On a busy GPU another thread completes the work now and then.
        std::thread completer;
        framework::LifeRun run;
        {
            Watchdog watchdog(c.name);
            run = Run(
                [&]
                {
                    ksim::SetCompletionPolicy(c.policy, c.lag);
                    ksim::SetBusyWaitTimeoutMs(5000);
                    if (c.policy == ksim::Completion::Busy)
                        completer = std::thread(
                            [&]
                            {
                                while (!done)
                                {
                                    ksim::CompleteAll();
                                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                }
                            });
                });
            done = true;
            if (completer.joinable())
                completer.join();
        }
        ASSERT_EQ(run.steps.size(), immediate.steps.size()) << Describe(run);
        for (size_t i = 0; i < run.steps.size(); ++i)
        {
            EXPECT_EQ(run.steps[i].name, immediate.steps[i].name);
            EXPECT_FALSE(run.steps[i].failed) << run.steps[i].name;
            if (run.steps[i].name != "gldTestObject")
            {
                EXPECT_EQ(run.steps[i].answer, immediate.steps[i].answer) << run.steps[i].name;
            }
        }
        ExpectNothingLeft(live);
    }
}

// The key of a logged call as the failure switch matches it, and the code(s) it is failed with.
struct CallKey
{
    CallKind kind;
    uint32_t connectionType, selector;

    explicit CallKey(const ksim::Call& c)
        : kind(c.kind),
          connectionType(c.kind == CallKind::Method ? c.connectionType : ksim::kAnyType),
          selector(c.kind == CallKind::Method || c.kind == CallKind::Open || c.kind == CallKind::MapMemory
                       ? c.selector
                       : ksim::kAnySelector)
    {
    }
    bool Matches(const ksim::Call& c) const
    {
        const CallKey other(c);
        return other.kind == kind && other.connectionType == connectionType && other.selector == selector;
    }
};

// The failed call as the sweep reports it: " (kind K, type T, selector S with code)".
std::string CallName(const CallKey& key, kern_return_t code)
{
    char text[96];
    std::snprintf(text, sizeof text, " (kind %d, type %d, selector %d with %x)", int(key.kind),
                  int(key.connectionType), int(key.selector), unsigned(code));
    return text;
}

// A call the hardware-state start-up makes for the HAL context's memory: a kernel object (its heaps)
// or a registered page (its pipe-control page). The context is not made without them.
bool StartUpCall(const CallKey& key)
{
    return key.kind == CallKind::Method &&
           ((key.connectionType == ksim::kConnectionShared && key.selector == 5) ||
            (key.connectionType == ksim::kConnectionContext && key.selector == 19));
}

// A command buffer's hand-over: refused, the buffer's commands are dropped with it.
bool HandOver(const CallKey& key)
{
    return key.kind == CallKind::Method && key.connectionType == ksim::kConnectionContext &&
           key.selector == 16;
}

// A release, close or hand-over the driver refuses simply returns to its caller, wherever it is met;
// the plug-in then gives up or takes back what it held (the run must still leave nothing).
const char* Unreported(const CallKey& key)
{
    if (key.kind == CallKind::Close)
        return "connection close";
    if (key.kind == CallKind::Method && key.connectionType == ksim::kConnectionShared && key.selector == 6)
        return "kernel object release";
    if (key.kind == CallKind::Method && key.connectionType == ksim::kConnectionContext && key.selector == 16)
        return "command buffer hand-over";
    return nullptr;
}

TEST_P(ContextLife, EachDriverCallFailingLeavesNothing)
{
    ASSERT_TRUE(hooks);
    ASSERT_NE(hooks->setKillClientHook, nullptr);
    const framework::LifeRun cleanRun = Run();
    const std::vector<ksim::Call> calls = ksim::Calls();
    ASSERT_FALSE(calls.empty());
    const bool gen6 = GetParam().device == ksim::kDeviceGen6;
    const CleanRun clean{SubmittedBatches(handed, gen6), handed, cleanRun};
    RenderClean();
    const auto start = std::chrono::steady_clock::now();
    size_t tried = 0, runs = 0, unreported = 0, killed = 0;
    ClassCounts classes;
    Outcomes outcomes;
    for (uint64_t n : Tried(calls.size(), kDriverCallStride))
    {
        const CallKey key(calls[n - 1]);
        unsigned nth = 0;
        for (uint64_t i = 0; i < n; ++i)
            nth += key.Matches(calls[i]) ? 1 : 0;
        // A request for the next command buffer or patch segment refused with the kill code ends the
        // client from the routine of its class; any other code, and that code elsewhere, do not.
        const bool ends = key.kind == CallKind::Method && key.connectionType == ksim::kConnectionContext &&
                          (key.selector == 16 || key.selector == 17);
        // Each code the driver answers for the call, and no memory for any.
        std::vector<kern_return_t> codes = ksim::FailureCodes(key.kind, key.connectionType, key.selector);
        if (std::find(codes.begin(), codes.end(), kIOReturnNoMemory) == codes.end())
            codes.push_back(kIOReturnNoMemory);
        ++tried;
        for (kern_return_t code : codes)
        {
            SCOPED_TRACE(::testing::Message() << "driver call " << n << " of " << calls.size() << " (kind "
                                              << int(key.kind) << ", type " << key.connectionType << ", selector "
                                              << key.selector << ") failing with " << std::hex << code);
            const auto arm = [&] { ksim::FailCall(key.kind, key.connectionType, key.selector, nth, code); };
            if (code == kIOReturnKillClient && ends)
            {
                EXPECT_EXIT(
                    {
                        // A hung child ends by SIGALRM, which fails the expected signal.
                        alarm(static_cast<unsigned>(kRunBound.count()));
                        hooks->setKillClientHook(&EndNamingRoutine);
                        Run(arm);
                    },
                    ::testing::KilledBySignal(SIGABRT), "ended by glrReturnUnexpectedKillClient with e00002c2");
                ++killed;
                if (::testing::Test::HasFailure())
                    return;
                continue;
            }
            framework::LifeRun run;
            const int64_t liveBefore = hooks->liveBlockCount();
            {
                Watchdog watchdog("driver call " + std::to_string(n));
                run = Run(arm);
            }
            bool met = false;
            for (const ksim::Call& c : ksim::Calls())
                met = met || c.result == code;
            EXPECT_TRUE(met) << "the failure was not reached";
            std::string kind = Classify(Met(run, run.AtDriverCall(n)));
            if (kind.empty())
                if (const char* refused = Unreported(key))
                {
                    kind.append(refused).append(" refused, not reported");
                    ++unreported;
                }
            EXPECT_FALSE(kind.empty()) << "answered as a success: " << Describe(run);
            ++classes[kind];
            const bool other = !kind.empty() && outcomes.Judge(kind, Met(run, run.AtDriverCall(n)), false, clean, run, handed,
                                                               gen6, CallName(key, code), HandOver(key), StartUpCall(key));
            ExpectNoUseOfUnmade(run);
            ExpectNothingLeft(liveBefore);
            if (other)
                RenderAgain(arm, {}, kind, CallName(key, code), outcomes);
            ++runs;
            if (::testing::Test::HasFailure())
                return;
        }
    }
    EXPECT_EQ(Counted(outcomes.wrongAnswers), "")
        << "answers that are not the entries' errors for the failure";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %zu of %zu driver calls failed in %.1f s: %zu runs (%zu a refused release, close or "
                "hand-over not reported), %zu clients ended; classes:%s%s\n",
                GetParam().name, tried, calls.size(), seconds, runs, unreported, killed,
                Counted(classes).c_str(), outcomes.Text().c_str());
    outcomes.AddTo(TotalsByCore()[GetParam().name], runs + killed, false, classes.count("") ? classes.at("") : 0);
    TotalsByCore()[GetParam().name].answered += killed; // the client ended, as the code has it
}

// A kernel-object release the driver refuses every time: the driver keeps the object, with the process
// memory it names. (A page it refuses to unregister goes with the context connection.)
bool ObjectKeptByRefusal(const CallKey& key)
{
    return key.kind == CallKind::Method && key.connectionType == ksim::kConnectionShared && key.selector == 6;
}

// The positions a persistent refusal starts from among the `count` calls of one key: every one in the
// whole sweep (or KORVA_SWEEP_ONLY's alone), else the first and the last.
std::vector<unsigned> PersistentStarts(unsigned count)
{
    std::vector<unsigned> starts;
    if (const char* only = std::getenv("KORVA_SWEEP_ONLY"); only && *only)
    {
        const unsigned long n = std::strtoul(only, nullptr, 10);
        if (n >= 1 && n <= count)
            starts.push_back(static_cast<unsigned>(n));
        return starts;
    }
    for (unsigned n = 1; n <= count; ++n)
        if (WholeSweep() || n == 1 || n == count)
            starts.push_back(n);
    return starts;
}

// Each kind of driver call the clean run makes (kind, connection type and selector) refused from its
// n-th call on, every time: the entry that met the first refusal answers its error or absorbs it as
// its rules have it, no later step works on what was not made, nothing is left and nothing hangs; a
// refused release leaves the driver what it named and nothing else: the plug-in's records of it go with
// the group or the context, under the leak checker too. The kill code is left to the sweep above (it ends the client at its first refusal).
TEST_P(ContextLife, EachDriverCallRefusedFromItsNthCallOnLeavesNothing)
{
    ASSERT_TRUE(hooks);
    const framework::LifeRun cleanRun = Run();
    const std::vector<ksim::Call> calls = ksim::Calls();
    ASSERT_FALSE(calls.empty());
    // Each key with the positions (in the whole log, from 1) of its calls.
    std::vector<std::pair<CallKey, std::vector<uint64_t>>> keys;
    for (uint64_t i = 0; i < calls.size(); ++i)
    {
        auto it = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first.Matches(calls[i]); });
        if (it == keys.end())
            it = keys.insert(keys.end(), {CallKey(calls[i]), {}});
        it->second.push_back(i + 1);
    }
    const bool gen6 = GetParam().device == ksim::kDeviceGen6;
    const CleanRun clean{SubmittedBatches(handed, gen6), handed, cleanRun};
    RenderClean();
    const auto start = std::chrono::steady_clock::now();
    size_t runs = 0, refusals = 0, unreported = 0, keptObjects = 0, keptMappings = 0;
    ClassCounts classes;
    Outcomes outcomes;
    for (const auto& entry : keys)
    {
        const auto& key = entry.first;
        const auto& positions = entry.second;
        // The whole sweep refuses with each code the driver answers for the call, and no memory; the
        // reduced one with the general error.
        std::vector<kern_return_t> codes = {kIOReturnError};
        if (WholeSweep())
        {
            codes = ksim::FailureCodes(key.kind, key.connectionType, key.selector);
            if (std::find(codes.begin(), codes.end(), kIOReturnNoMemory) == codes.end())
                codes.push_back(kIOReturnNoMemory);
            if (key.kind == CallKind::Method && key.connectionType == ksim::kConnectionContext &&
                (key.selector == 16 || key.selector == 17))
                codes.erase(std::find(codes.begin(), codes.end(), kIOReturnKillClient));
        }
        for (unsigned nth : PersistentStarts(static_cast<unsigned>(positions.size())))
            for (kern_return_t code : codes)
            {
                const uint64_t n = positions[nth - 1];
                SCOPED_TRACE(::testing::Message() << "kind " << int(key.kind) << ", type " << key.connectionType
                                                  << ", selector " << key.selector << " refused from its call " << nth
                                                  << " (driver call " << n << ") with " << std::hex << code);
                const int64_t liveBefore = hooks->liveBlockCount();
                framework::LifeRun run;
                const auto arm = [&] { ksim::FailCallFrom(key.kind, key.connectionType, key.selector, nth, code); };
                {
                    Watchdog watchdog("persistent refusal from driver call " + std::to_string(n));
                    run = Run(arm);
                }
                size_t refused = 0;
                for (const ksim::Call& c : ksim::Calls())
                    refused += key.Matches(c) && c.result == code ? 1 : 0;
                EXPECT_GT(refused, 0u) << "the refusal was not reached";
                refusals += refused;
                std::string kind = Classify(Met(run, run.AtDriverCall(n)));
                if (kind.empty())
                    if (const char* what = Unreported(key))
                    {
                        kind.append(what).append(" refused, not reported");
                        ++unreported;
                    }
                EXPECT_FALSE(kind.empty()) << "answered as a success: " << Describe(run);
                ++classes[kind];
                const bool other = !kind.empty() && outcomes.Judge(kind, Met(run, run.AtDriverCall(n)), false, clean, run,
                                                                   handed, gen6, CallName(key, code), HandOver(key),
                                                                   StartUpCall(key));
                ExpectNoUseOfUnmade(run);
                if (ObjectKeptByRefusal(key))
                {
                    // What the refused releases named stays with the driver: the objects, and the process
                    // memory of those over it. The plug-in's records of them are gone with the group.
                    std::set<uint64_t> named;
                    for (const ksim::Call& c : ksim::Calls())
                        if (key.Matches(c) && c.result == code && !c.scalarIn.empty())
                            named.insert(c.scalarIn[0]);
                    EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
                    EXPECT_TRUE(ksim::GpuPages().empty());
                    size_t overProcessMemory = 0;
                    for (const ksim::KernelObject& object : ksim::KernelObjects())
                        if (!object.released)
                        {
                            EXPECT_EQ(named.count(object.identifier), 1u)
                                << "kernel object " << object.identifier << " left, its release not refused";
                            overProcessMemory += object.kind == 6 ? 1 : 0;
                        }
                    // Each mapping left (with its memory entry) is the memory of an object left.
                    EXPECT_LE(ksim::LiveVmMappings(), overProcessMemory);
                    EXPECT_EQ(ksim::LiveMemoryEntries(), ksim::LiveVmMappings());
                    EXPECT_EQ(hooks->liveBlockCount(), liveBefore) << "records of refused releases left";
                    keptObjects += ksim::LiveKernelObjects();
                    keptMappings += ksim::LiveVmMappings();
                }
                else
                    ExpectNothingLeft(liveBefore);
                if (other)
                    RenderAgain(arm, {}, kind, CallName(key, code), outcomes);
                ++runs;
                if (::testing::Test::HasFailure())
                    return;
            }
    }
    EXPECT_EQ(Counted(outcomes.wrongAnswers), "")
        << "answers that are not the entries' errors for the failure";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "%s: %zu kinds of driver call refused persistently in %.1f s: %zu runs, %zu calls refused (%zu a "
        "refused release, close or hand-over not reported); kept by refused releases: %zu kernel objects, "
        "%zu mappings; classes:%s%s\n",
        GetParam().name, keys.size(), seconds, runs, refusals, unreported, keptObjects, keptMappings,
        Counted(classes).c_str(), outcomes.Text().c_str());
    outcomes.AddTo(TotalsByCore()[GetParam().name], runs, false, classes.count("") ? classes.at("") : 0);
}

// A refused Mach memory call: the code a kernel answers for it, and whether it releases something.
struct MachKind
{
    ksim::MachCall call;
    const char* name;
    kern_return_t code;
    bool release;
};
const MachKind kMachKinds[] = {{ksim::MachCall::MakeMemoryEntry, "memory entry", KERN_RESOURCE_SHORTAGE, false},
                               {ksim::MachCall::VmMap, "mapping", KERN_NO_SPACE, false},
                               {ksim::MachCall::VmDeallocate, "unmapping", KERN_INVALID_ADDRESS, true},
                               {ksim::MachCall::PortDestroy, "entry release", KERN_FAILURE, true}};

// Each Mach memory call of the clean run failing once in turn (every k-th in the reduced sweep), then
// each kind refused from its first call on: the step that met it answers its error or absorbs it, or
// the refused call released something (which the kernel then keeps: each refused release may leave
// what it named, nothing else); nothing else is left.
TEST_P(ContextLife, EachMachCallFailingLeavesNothing)
{
    ASSERT_TRUE(hooks);
    const framework::LifeRun cleanRun = Run();
    const std::vector<ksim::MachCall> calls = ksim::MachCalls();
    ASSERT_FALSE(calls.empty());
    const bool gen6 = GetParam().device == ksim::kDeviceGen6;
    const CleanRun clean{SubmittedBatches(handed, gen6), handed, cleanRun};
    Outcomes outcomes;
    const auto machCount = [] { return uint64_t(ksim::MachCalls().size()); };
    RenderClean(machCount);
    const auto start = std::chrono::steady_clock::now();
    size_t runs = 0, refusals = 0, unreported = 0;
    ClassCounts classes;
    // One run: the n-th call overall (the nth of its kind) failing, once or from then on.
    const auto trial = [&](uint64_t n, bool persistent)
    {
        const MachKind& kind = *std::find_if(std::begin(kMachKinds), std::end(kMachKinds),
                                             [&](const MachKind& k) { return k.call == calls[n - 1]; });
        const unsigned nth = static_cast<unsigned>(std::count(calls.begin(), calls.begin() + n, calls[n - 1]));
        SCOPED_TRACE(::testing::Message() << "Mach call " << n << " of " << calls.size() << " (" << kind.name << " "
                                          << nth << ") failing " << (persistent ? "from then on" : "once"));
        const int64_t liveBefore = hooks->liveBlockCount();
        framework::LifeRun run;
        const auto arm = [&]
        {
            if (persistent)
                ksim::FailMachFrom(kind.call, nth, kind.code);
            else
                ksim::FailMach(kind.call, nth, kind.code);
        };
        {
            Watchdog watchdog("Mach call " + std::to_string(n));
            run = Run(arm, machCount);
        }
        // The calls refused: those of the kind from the nth on (the nth alone when failing once).
        const std::vector<ksim::MachCall> made = ksim::MachCalls();
        const size_t ofKind = static_cast<size_t>(std::count(made.begin(), made.end(), kind.call));
        EXPECT_GE(ofKind, nth) << "the failure was not reached";
        const size_t refused = ofKind < nth ? 0 : persistent ? ofKind - nth + 1 : 1;
        refusals += refused;
        std::string cls = Classify(Met(run, run.AtDriverCall(n)));
        if (cls.empty() && kind.release)
        {
            cls.append(kind.name).append(" refused, not reported");
            ++unreported;
        }
        EXPECT_FALSE(cls.empty()) << "answered as a success: " << Describe(run);
        ++classes[cls];
        const std::string failed =
            std::string(" (") + kind.name + " " + std::to_string(nth) + " with " + std::to_string(kind.code) + ")";
        outcomes.answered += cls == kAnswered ? 1 : 0;
        const bool other = !cls.empty() && cls != kAnswered &&
                           outcomes.JudgeAbsorbed(cls, Met(run, run.AtDriverCall(n)), clean, run, handed, gen6, failed);
        ExpectNoUseOfUnmade(run);
        const size_t entriesKept = kind.call == ksim::MachCall::PortDestroy ? refused : 0;
        const size_t mappingsKept = kind.call == ksim::MachCall::VmDeallocate ? refused : 0;
        ExpectNothingLeft(liveBefore, entriesKept, mappingsKept);
        if (other)
            RenderAgain(arm, machCount, cls, failed, outcomes);
        ++runs;
    };
    for (uint64_t n : Tried(calls.size(), kDriverCallStride))
    {
        trial(n, false);
        if (::testing::Test::HasFailure())
            return;
    }
    for (const MachKind& kind : kMachKinds)
    {
        const auto first = std::find(calls.begin(), calls.end(), kind.call);
        if (first == calls.end())
            continue;
        trial(static_cast<uint64_t>(first - calls.begin()) + 1, true);
        if (::testing::Test::HasFailure())
            return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %zu Mach calls, %zu runs in %.1f s, %zu calls refused (%zu runs a refused release not "
                "reported); classes:%s%s\n",
                GetParam().name, calls.size(), runs, seconds, refusals, unreported, Counted(classes).c_str(),
                outcomes.Text().c_str());
    outcomes.AddTo(TotalsByCore()[GetParam().name], runs, false, classes.count("") ? classes.at("") : 0);
}

// Each allocation of the life that `pick` chooses (from the clean run and the allocation count)
// failing in turn: answered by the step that met it, or absorbed with the clean run's output.
void ContextLife::SweepAllocations(
    const std::function<std::vector<uint64_t>(const framework::LifeRun&, uint64_t)>& pick)
{
    ASSERT_TRUE(hooks);
    const kstd_test::AllocationCounters counters = BundleCounters(*hooks);
    const int64_t live = hooks->liveBlockCount();
    const uint64_t before = counters.count();
    const framework::LifeRun cleanRun = Run();
    const uint64_t allocations = counters.count() - before;
    ASSERT_GT(allocations, 0u);
    const std::vector<uint64_t> picked = pick(cleanRun, allocations);
    ASSERT_FALSE(picked.empty()) << "no allocation to fail";
    const bool gen6 = GetParam().device == ksim::kDeviceGen6;
    const CleanRun clean{SubmittedBatches(handed, gen6), handed, cleanRun};
    RenderClean();
    const auto start = std::chrono::steady_clock::now();
    size_t tried = 0;
    ClassCounts classes;
    Outcomes outcomes;
    for (uint64_t n : picked)
    {
        SCOPED_TRACE(::testing::Message() << "allocation " << n << " of " << allocations << " failing");
        framework::LifeRun run;
        bool fired = false;
        {
            Watchdog watchdog("allocation " + std::to_string(n));
            std::unique_ptr<kstd_test::FailNthAllocation> fail;
            run = Run([&] { fail = std::make_unique<kstd_test::FailNthAllocation>(n, counters); });
            fired = fail->Fired();
        }
        EXPECT_TRUE(fired) << "the failure was not reached";
        const std::string kind = Classify(Met(run, run.AtAllocation(n)));
        EXPECT_FALSE(kind.empty()) << "answered as a success: " << Describe(run);
        ++classes[kind];
        const bool other = !kind.empty() && outcomes.Judge(kind, Met(run, run.AtAllocation(n)), true, clean, run, handed, gen6);
        ExpectNoUseOfUnmade(run);
        ExpectNothingLeft(live);
        if (other)
        {
            std::unique_ptr<kstd_test::FailNthAllocation> again;
            RenderAgain([&] { again = std::make_unique<kstd_test::FailNthAllocation>(n, counters); }, {}, kind,
                        " (allocation " + std::to_string(n) + ")", outcomes);
        }
        ++tried;
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_EQ(Counted(outcomes.wrongAnswers), "")
        << "answers that are not the entries' errors for the failure";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %zu of %llu allocations failed in %.1f s; classes:%s%s\n", GetParam().name, tried,
                static_cast<unsigned long long>(allocations), seconds, Counted(classes).c_str(),
                outcomes.Text().c_str());
    outcomes.AddTo(TotalsByCore()[GetParam().name], tried, true, classes.count("") ? classes.at("") : 0);
}

TEST_P(ContextLife, EachAllocationFailingLeavesNothing)
{
    SweepAllocations([](const framework::LifeRun&, uint64_t allocations)
                     { return Tried(allocations, kAllocationStride); });
}

// The programs translated with what the life script's own leave out: an option that keeps a record
// of the temporaries written, a literal in the constant table and a shadow sampler's unit list.
// Each allocation of the programs' making and of the draw with them fails in turn; a translation
// that runs out of memory leaves GL_OUT_OF_MEMORY for the next glGetError (its stage would
// otherwise fall back to the fixed-function program, drawing something else as if all were well).
TEST_P(ContextLife, EachAllocationFailingWhileRicherProgramsTranslateIsAnswered)
{
    std::string error;
    ASSERT_TRUE(shadertest::AssemblePPStream("literal 0.5 0.25 1 1\ninput p position\noutput o position\n"
                                             "output t texcoord 0\nMOV.MAIN O[o], I[p]\nMUL O[t], I[p], P[0]",
                                             &script.vertexProgram, &error))
        << error;
    ASSERT_TRUE(shadertest::AssemblePPStream("option NV_fragment_program\nliteral 1 0.5 0.25 1\n"
                                             "input t texcoord 0\noutput o color\ntemps 1\n"
                                             "TEX.MAIN T0, I[t], texture[0], SHADOW2D\nMUL O[o], T0, P[0]",
                                             &script.fragmentProgram, &error))
        << error;
    SweepAllocations(
        [](const framework::LifeRun& clean, uint64_t)
        {
            std::vector<uint64_t> window;
            uint64_t previous = 0;
            for (const LifeStep& step : clean.steps)
            {
                if (step.name.rfind("gldCreatePipelineProgram", 0) == 0 || step.name == "draw with programs")
                    for (uint64_t n = previous + 1; n <= step.allocations; ++n)
                        window.push_back(n);
                previous = std::max(previous, step.allocations);
            }
            // Every one in the whole sweep, every k-th of them in the suite (KORVA_SWEEP_ONLY names an
            // allocation of the life, as the other sweeps' failures do).
            if (const char* only = std::getenv("KORVA_SWEEP_ONLY"); only && *only)
                return std::vector<uint64_t>{std::strtoull(only, nullptr, 10)};
            std::vector<uint64_t> picked;
            for (uint64_t i : Tried(window.size(), kProgramAllocationStride))
                picked.push_back(window[i - 1]);
            return picked;
        });
}

// Allocations failing in the window's first clear, some of which the binding of the pipeline meets
// (the clear binds the state of the draws to come, their kernels compiled then): a clear whose state
// could not be bound sends no primitive, which would run with no pipeline state at all (the GPU model
// runs every buffer handed over and faults on a primitive before the pipeline's set-up).
TEST_P(ContextLife, AClearWhosePipelineCannotBeBoundSendsNoPrimitive)
{
    ASSERT_TRUE(hooks);
    const kstd_test::AllocationCounters counters = BundleCounters(*hooks);
    const framework::LifeRun cleanRun = Run();
    uint64_t first = 0, last = 0;
    for (const LifeStep& step : cleanRun.steps)
    {
        if (step.name == "clear")
        {
            last = step.allocations;
            break;
        }
        first = step.allocations + 1;
    }
    ASSERT_GT(last, first) << "the clear allocates nothing";
    const uint64_t stride = std::max<uint64_t>(1, (last - first) / 12);
    for (uint64_t n = first; n <= last; n += stride)
    {
        SCOPED_TRACE(::testing::Message() << "allocation " << n << " failing in the clear (" << first << " to " << last
                                          << ")");
        std::unique_ptr<kstd_test::FailNthAllocation> fail;
        const framework::LifeRun run =
            Run([&] { fail = std::make_unique<kstd_test::FailNthAllocation>(n, counters); }, {}, true);
        EXPECT_TRUE(fail->Fired());
        // Other causes met in the clear (a render target's surface state not made) are judged by the sweep.
        EXPECT_EQ(images.fault.find("before the pipeline select"), std::string::npos) << images.fault;
    }
}

// Each allocation the endings make (the entries that destroy, delete, unbind and terminate) failing
// in turn: an ending answers no error and must hand over the same commands as the clean run, its
// closing and pipe-control entries included (they name no object, so the user list need not grow
// for them). In the normal suite, every one of them.
TEST_P(ContextLife, AllocationsFailingInTheEndingsHandOverTheSameCommands)
{
    ASSERT_TRUE(hooks);
    const kstd_test::AllocationCounters counters = BundleCounters(*hooks);
    const int64_t live = hooks->liveBlockCount();
    const framework::LifeRun cleanRun = Run();
    const bool gen6 = GetParam().device == ksim::kDeviceGen6;
    const CleanRun clean{SubmittedBatches(handed, gen6), handed, cleanRun};
    std::vector<uint64_t> ending;
    uint64_t before = 0;
    for (const LifeStep& step : cleanRun.steps)
    {
        if (step.kind == StepKind::End)
            for (uint64_t n = before + 1; n <= step.allocations; ++n)
                ending.push_back(n);
        before = step.allocations;
    }
    // (The endings on render core 8 make no allocation.)
    for (uint64_t n : ending)
    {
        SCOPED_TRACE(::testing::Message() << "allocation " << n << " failing");
        framework::LifeRun run;
        {
            Watchdog watchdog("allocation " + std::to_string(n));
            std::unique_ptr<kstd_test::FailNthAllocation> fail;
            run = Run([&] { fail = std::make_unique<kstd_test::FailNthAllocation>(n, counters); });
            EXPECT_TRUE(fail->Fired()) << "the failure was not reached";
        }
        EXPECT_EQ(run.FirstFailure(), "") << Describe(run);
        const std::vector<std::string> batches = SubmittedBatches(handed, gen6);
        EXPECT_TRUE(batches == clean.lines) << FirstDifference(batches, clean.lines);
        EXPECT_EQ(FirstReadDifference(handed, clean.handed, run), "");
        ExpectNothingLeft(live);
        if (::testing::Test::HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, ContextLife, ::testing::ValuesIn(kCores),
                         [](const ::testing::TestParamInfo<Core>& info) { return std::string(info.param.name); });

} // namespace
} // namespace gldtest

// A context's whole life through the test build of the plug-in on both render cores, run once clean
// and then once with each kernel-driver call failing in turn and once with each allocation failing in
// turn. Every run must end with nothing left behind: no connection or kernel object open in the
// simulated driver, no GPU page, no block live in the bundle's allocator, and no hang. The normal
// suite tries every k-th call, the offset following the source revision; the whole sweep runs with
// KORVA_WHOLE_SWEEP set (the ctest label `sweep`).
#include "platform/framework/ContextLife.h"
#include "tests/gld/GldTest.h"
#include "tests/gld/support/TestBundle.h"
#include "tests/shader/support/PPStreamText.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#ifndef KORVA_SOURCE_REVISION
#define KORVA_SOURCE_REVISION "unknown"
#endif

namespace gldtest
{
namespace
{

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

// The reduced sweep tries every k-th driver call and every k-th allocation.
constexpr uint64_t kDriverCallStride = 3, kAllocationStride = 29;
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

class ContextLife : public GldTest, public ::testing::WithParamInterface<Core>
{
protected:
    const char* PluginPath() const override { return KORVA_TEST_PLUGIN_PATH; }

    void SetUp() override
    {
        GldTest::SetUp();
        hooks = TestHooks(*plugin);
        script.renderer = GetParam().renderer;
        std::string error;
        ASSERT_TRUE(shadertest::AssemblePPStream("input p position\noutput o position\nMOV.MAIN O[o], I[p]",
                                                 &script.vertexProgram, &error))
            << error;
        ASSERT_TRUE(shadertest::AssemblePPStream("input c primary\noutput o color\nMOV.MAIN O[o], I[c]",
                                                 &script.fragmentProgram, &error))
            << error;
    }

    // One run of the script on a fresh simulated driver, `arm` called just before it starts.
    framework::LifeRun Run(const std::function<void()>& arm = {})
    {
        ksim::Reset();
        plugin->ClearDisplays();
        plugin->SetDisplay(0, ksim::AddAccelerator(Device(GetParam().device)));
        if (arm)
            arm();
        return framework::RunContextLife(*plugin, script);
    }

    // What a run must leave: nothing open in the driver, nothing live in the bundle's allocator.
    void ExpectNothingLeft(int64_t liveBefore)
    {
        EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
        std::string objects;
        for (const ksim::KernelObject& object : ksim::KernelObjects())
            if (!object.released)
                objects.append(" ").append(std::to_string(object.identifier)).append(" (kind ")
                    .append(std::to_string(object.kind)).append(")");
        EXPECT_EQ(ksim::LiveKernelObjects(), 0u) << "kernel objects left:" << objects;
        EXPECT_TRUE(ksim::GpuPages().empty());
        EXPECT_EQ(ksim::LiveMemoryEntries(), 0u);
        EXPECT_EQ(ksim::LiveVmMappings(), 0u);
        if (hooks)
        {
            EXPECT_EQ(hooks->liveBlockCount(), liveBefore);
        }
    }

    // The n of a sweep over `count` calls: all of them, or every k-th from the revision's offset.
    static std::vector<uint64_t> Tried(uint64_t count, uint64_t reducedStride)
    {
        std::vector<uint64_t> tried;
        const uint64_t stride = WholeSweep() ? 1 : reducedStride;
        for (uint64_t n = 1 + RevisionOffset(stride); n <= count; n += stride)
            tried.push_back(n);
        return tried;
    }

    const KorvaTestHooks* hooks = nullptr;
    framework::LifeScript script;
};

std::string Describe(const framework::LifeRun& run)
{
    std::string text;
    for (const framework::LifeStep& step : run.steps)
        text += step.name + "=" + std::to_string(step.answer) + (step.failed ? "!" : "") + " ";
    return text;
}

TEST_P(ContextLife, CleanRunMeetsNoErrorAndLeavesNothing)
{
    ASSERT_TRUE(hooks);
    const int64_t live = hooks->liveBlockCount();
    const framework::LifeRun run = Run();
    EXPECT_EQ(run.FirstFailure(), "") << Describe(run);
    for (const char* step : {"gldCreateShared", "gldCreateContext", "gldCreateTexture", "gldCreateFramebuffer",
                             "gldCreateQuery", "gldCreateFence", "gldCreatePipelineProgram fragment",
                             "gldFinishObject", "gldDestroyShared"})
        EXPECT_NE(run.Find(step), nullptr) << step << " not reached: " << Describe(run);
    EXPECT_EQ(run.drewWithPrograms, GetParam().drawsVertexArrays) << Describe(run);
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

TEST_P(ContextLife, EachDriverCallFailingLeavesNothing)
{
    ASSERT_TRUE(hooks);
    Run();
    const std::vector<ksim::Call> calls = ksim::Calls();
    ASSERT_FALSE(calls.empty());
    const auto start = std::chrono::steady_clock::now();
    size_t tried = 0, unseen = 0;
    for (uint64_t n : Tried(calls.size(), kDriverCallStride))
    {
        const CallKey key(calls[n - 1]);
        unsigned nth = 0;
        for (uint64_t i = 0; i < n; ++i)
            nth += key.Matches(calls[i]) ? 1 : 0;
        for (kern_return_t code : {kIOReturnError, kIOReturnNoMemory})
        {
            SCOPED_TRACE(::testing::Message() << "driver call " << n << " of " << calls.size() << " (kind "
                                              << int(key.kind) << ", type " << key.connectionType << ", selector "
                                              << key.selector << ") failing with " << std::hex << code);
            framework::LifeRun run;
            const int64_t liveBefore = hooks->liveBlockCount();
            {
                Watchdog watchdog("driver call " + std::to_string(n));
                run = Run([&] { ksim::FailCall(key.kind, key.connectionType, key.selector, nth, code); });
            }
            bool met = false;
            for (const ksim::Call& c : ksim::Calls())
                met = met || c.result == code;
            EXPECT_TRUE(met) << "the failure was not reached";
            if (run.FirstFailure().empty())
                ++unseen;
            ExpectNothingLeft(liveBefore);
            ++tried;
            if (::testing::Test::HasFailure())
                return;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %zu of %zu driver calls x 2 codes failed in %.1f s; %zu runs answered no error\n",
                GetParam().name, tried / 2, calls.size(), seconds, unseen);
}

TEST_P(ContextLife, EachAllocationFailingLeavesNothing)
{
    ASSERT_TRUE(hooks);
    const kstd_test::AllocationCounters counters = BundleCounters(*hooks);
    const int64_t live = hooks->liveBlockCount();
    const uint64_t before = counters.count();
    Run();
    const uint64_t allocations = counters.count() - before;
    ASSERT_GT(allocations, 0u);
    const auto start = std::chrono::steady_clock::now();
    size_t tried = 0, unseen = 0;
    for (uint64_t n : Tried(allocations, kAllocationStride))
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
        if (run.FirstFailure().empty())
            ++unseen;
        ExpectNothingLeft(live);
        ++tried;
        if (::testing::Test::HasFailure())
            return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %zu of %llu allocations failed in %.1f s; %zu runs answered no error\n", GetParam().name,
                tried, static_cast<unsigned long long>(allocations), seconds, unseen);
}

INSTANTIATE_TEST_SUITE_P(Cores, ContextLife, ::testing::ValuesIn(kCores),
                         [](const ::testing::TestParamInfo<Core>& info) { return std::string(info.param.name); });

} // namespace
} // namespace gldtest

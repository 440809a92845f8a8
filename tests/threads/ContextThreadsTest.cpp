// Contexts on threads through the loaded plug-in, on both devices: shared groups each with a context
// on its own thread, and contexts sharing one group on their own threads, each drawing in a loop for
// a while; every context's decoded batches equal those of the same draws made on one thread. Also
// groups and contexts made and destroyed on many threads at once. Built by the tsan preset under
// ThreadSanitizer, where any report fails the run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <latch>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/gld/GldTest.h"
#include "tests/threads/support/ContextLoop.h"

namespace threadtest
{
namespace
{

struct Device
{
    const char* name;
    uint64_t flags;
    uint32_t renderer;
    bool gen6;
};
void PrintTo(const Device& device, std::ostream* out)
{
    *out << device.name;
}
const Device kDevices[] = {{"RenderCore7", ksim::kDeviceGen575, 0x4300, false},
                           {"RenderCore8", ksim::kDeviceGen6, 0x4301, true}};

// How long each thread draws: KORVA_THREAD_SECONDS (fractions allowed), 2 s by default.
std::chrono::milliseconds DrawTime()
{
    const char* text = std::getenv("KORVA_THREAD_SECONDS");
    const double seconds = text ? std::atof(text) : 2.0;
    return std::chrono::milliseconds(static_cast<long>((seconds > 0 ? seconds : 2.0) * 1000));
}

// How the contexts are spread: groups x contexts per group, every context on its own thread.
struct Shape
{
    unsigned groups, contextsPerGroup;
};

class ContextThreads : public gldtest::GldTest, public ::testing::WithParamInterface<Device>
{
protected:
    void SetUp() override
    {
        gldtest::GldTest::SetUp();
        std::string error;
        ASSERT_TRUE(MakeLoopPrograms(programs, error)) << error;
        StartOne(GetParam().flags);
    }

    GLDPixelFormatRec Format() const
    {
        const GLDPixelFormatRec f = framework::WindowPixelFormat(GetParam().renderer | (1u << 24));
        return f;
    }

    std::vector<GLDSharedRec*> MakeGroups(unsigned n)
    {
        std::vector<GLDSharedRec*> groups(n, nullptr);
        for (GLDSharedRec*& g : groups)
            EXPECT_EQ(plugin->CreateShared(&g, 0x1, 0), kGLDNoError);
        return groups;
    }

    void DestroyGroups(const std::vector<GLDSharedRec*>& groups)
    {
        for (GLDSharedRec* g : groups)
        {
            if (g)
            {
                EXPECT_EQ(plugin->DestroyShared(g), kGLDNoError);
            }
        }
    }

    // The loops of a shape, context c of group c / contextsPerGroup.
    std::vector<std::unique_ptr<ContextLoop>> MakeLoops(const Shape& shape, const std::vector<GLDSharedRec*>& groups)
    {
        std::vector<std::unique_ptr<ContextLoop>> loops;
        for (unsigned g = 0; g < shape.groups; ++g)
            for (unsigned c = 0; c < shape.contextsPerGroup; ++c)
                loops.push_back(std::make_unique<ContextLoop>(*plugin, groups[g], Format(), programs, GetParam().gen6));
        return loops;
    }

    // Every context on its own thread: all open at once, draw until the time is up, close at once.
    // Answers the number of draws each made.
    std::vector<uint32_t> RunOnThreads(std::vector<std::unique_ptr<ContextLoop>>& loops)
    {
        const size_t n = loops.size();
        std::vector<uint32_t> draws(n, 0);
        std::vector<std::string> errors(n);
        std::latch start(static_cast<std::ptrdiff_t>(n)), opened(static_cast<std::ptrdiff_t>(n)),
            drawn(static_cast<std::ptrdiff_t>(n));
        const auto time = DrawTime();
        std::vector<std::thread> threads;
        for (size_t t = 0; t < n; ++t)
            threads.emplace_back([&, t] {
                ContextLoop& loop = *loops[t];
                start.arrive_and_wait(); // the contexts are made at the same moment
                const bool open = loop.Open(errors[t]);
                opened.arrive_and_wait();
                const auto until = std::chrono::steady_clock::now() + time;
                while (open && std::chrono::steady_clock::now() < until && loop.Draw(draws[t], errors[t]))
                    ++draws[t];
                drawn.arrive_and_wait();
                loop.Close();
            });
        for (std::thread& t : threads)
            t.join();
        for (size_t t = 0; t < n; ++t)
        {
            EXPECT_EQ(errors[t], "") << "context " << t;
            EXPECT_GT(draws[t], 0u) << "context " << t;
        }
        return draws;
    }

    // The shape on threads, then again on this thread with the same number of draws per context,
    // made in turn; each context's batches must be the same.
    void CompareWithOneThread(const Shape& shape)
    {
        std::vector<GLDSharedRec*> groups = MakeGroups(shape.groups);
        std::vector<std::unique_ptr<ContextLoop>> loops = MakeLoops(shape, groups);
        const std::vector<uint32_t> draws = RunOnThreads(loops);
        DestroyGroups(groups);
        EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
        if (HasFailure())
            return;

        groups = MakeGroups(shape.groups);
        std::vector<std::unique_ptr<ContextLoop>> single = MakeLoops(shape, groups);
        std::string error;
        for (auto& loop : single)
            ASSERT_TRUE(loop->Open(error)) << error;
        const uint32_t most = *std::max_element(draws.begin(), draws.end());
        for (uint32_t i = 0; i < most; ++i)
            for (size_t c = 0; c < single.size(); ++c)
            {
                if (i < draws[c])
                {
                    ASSERT_TRUE(single[c]->Draw(i, error)) << error;
                }
            }
        for (auto& loop : single)
            loop->Close();
        DestroyGroups(groups);
        EXPECT_EQ(ksim::OpenConnectionCount(), 0u);

        for (size_t c = 0; c < loops.size(); ++c)
        {
            const std::vector<Batch>& threaded = loops[c]->Batches();
            const std::vector<Batch>& reference = single[c]->Batches();
            ASSERT_EQ(threaded.size(), draws[c]);
            ASSERT_EQ(reference.size(), draws[c]);
            for (uint32_t i = 0; i < draws[c]; ++i)
            {
                const Batch& b = threaded[i];
                EXPECT_TRUE(std::any_of(b.begin(), b.end(),
                                        [](const std::string& line) { return line.rfind("3DPrimitive", 0) == 0; }))
                    << "context " << c << " draw " << i << " wrote no primitive";
                ASSERT_EQ(b, reference[i]) << "context " << c << " draw " << i;
            }
        }
    }

    LoopPrograms programs;
};

// Eight shared groups, one context each, every context on its own thread.
TEST_P(ContextThreads, GroupsOfOneContextDrawAsOnOneThread)
{
    CompareWithOneThread({8, 1});
}

// One shared group with four contexts on four threads: the group's objects are made, used and
// destroyed under its lock.
TEST_P(ContextThreads, ContextsOfOneGroupDrawAsOnOneThread)
{
    CompareWithOneThread({1, 4});
}

// Groups and contexts made and destroyed over and over on eight threads, half of them in one shared
// group: nothing is left open.
TEST_P(ContextThreads, ContextsComeAndGoOnThreads)
{
    GLDSharedRec* common = nullptr;
    ASSERT_EQ(plugin->CreateShared(&common, 0x1, 0), kGLDNoError);
    const GLDPixelFormatRec format = Format();
    const auto until = std::chrono::steady_clock::now() + DrawTime() / 2;
    constexpr unsigned kThreads = 8;
    std::vector<std::string> errors(kThreads);
    std::vector<unsigned> rounds(kThreads, 0);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            do
            {
                GLDSharedRec* own = nullptr;
                GLDSharedRec* group = common;
                if (t % 2 && plugin->CreateShared(&own, 0x1, 0) != kGLDNoError)
                    errors[t] = "gldCreateShared";
                if (own)
                    group = own;
                ContextLoop loop(*plugin, group, format, programs, GetParam().gen6);
                if (errors[t].empty())
                    loop.Open(errors[t]);
                loop.Close();
                if (own && plugin->DestroyShared(own) != kGLDNoError)
                    errors[t] = "gldDestroyShared";
                ++rounds[t];
            } while (errors[t].empty() && std::chrono::steady_clock::now() < until);
        });
    for (std::thread& t : threads)
        t.join();
    for (unsigned t = 0; t < kThreads; ++t)
    {
        EXPECT_EQ(errors[t], "") << "thread " << t;
        EXPECT_GT(rounds[t], 0u) << "thread " << t;
    }
    EXPECT_EQ(plugin->DestroyShared(common), kGLDNoError);
    EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
    EXPECT_EQ(ksim::LiveKernelObjects(), 0u);
}

// A group's first context makes and destroys programs while a second context joins the group on
// another thread, in fresh groups over and over: the group's program list is changed on both
// threads while the group turns from one context to two.
TEST_P(ContextThreads, ProgramsMadeWhileASecondContextJoins)
{
    const GLDPixelFormatRec format = Format();
    const auto until = std::chrono::steady_clock::now() + DrawTime() / 2;
    unsigned rounds = 0;
    do
    {
        GLDSharedRec* group = nullptr;
        ASSERT_EQ(plugin->CreateShared(&group, 0x1, 0), kGLDNoError);
        std::string firstError, secondError;
        std::atomic<bool> firstReady{false}, secondDone{false};
        std::thread first([&] {
            ContextLoop loop(*plugin, group, format, programs, GetParam().gen6);
            const bool open = loop.Open(firstError);
            firstReady = true;
            GLDPipelineProgramObjectRec object = {};
            object.stage = 2;
            object.stream = reinterpret_cast<const _PPStreamToken*>(programs.colour.data());
            while (open && !secondDone)
            {
                uint32_t changes = 1;
                GLDPipelineProgramRec* record = nullptr;
                if (plugin->CreatePipelineProgram(group, &record, &object, &changes) != kGLDNoError || !record)
                {
                    firstError = "gldCreatePipelineProgram";
                    break;
                }
                plugin->DestroyPipelineProgram(group, record);
            }
        });
        std::thread second([&] {
            while (!firstReady)
                std::this_thread::yield();
            ContextLoop loop(*plugin, group, format, programs, GetParam().gen6);
            loop.Open(secondError);
            secondDone = true;
        });
        first.join();
        second.join();
        EXPECT_EQ(firstError, "");
        EXPECT_EQ(secondError, "");
        EXPECT_EQ(plugin->DestroyShared(group), kGLDNoError);
        ++rounds;
    } while (!HasFailure() && std::chrono::steady_clock::now() < until);
    EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Devices, ContextThreads, ::testing::ValuesIn(kDevices),
                         [](const ::testing::TestParamInfo<Device>& info) { return std::string(info.param.name); });

} // namespace
} // namespace threadtest

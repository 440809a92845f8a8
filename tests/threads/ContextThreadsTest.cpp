// Contexts on threads through the loaded plug-in, on both devices: shared groups each with a context
// on its own thread, and contexts sharing one group on their own threads, each drawing in a loop for
// a while; every context's decoded batches equal those of the same draws made on one thread. Also
// groups and contexts made and destroyed on many threads at once, contexts drawing with the objects
// their group shares while others change the group or come and go, a second context joining a
// group whose first context draws, and fences of a group used by its contexts while others of the
// group are destroyed. Built by the tsan preset under ThreadSanitizer, where any report
// fails the run.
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

// Shared-connection selector 5: a kernel object (a texture's storage) is made.
constexpr uint32_t kSharedSelectorCreateObject = 5;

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

        ExpectSameBatches(loops, single, draws);
    }

    // Context c of `threaded` and of `reference` handed over the same batches, draws[c] of them, each
    // with a primitive.
    static void ExpectSameBatches(const std::vector<std::unique_ptr<ContextLoop>>& threaded,
                                  const std::vector<std::unique_ptr<ContextLoop>>& reference,
                                  const std::vector<uint32_t>& draws)
    {
        for (size_t c = 0; c < threaded.size(); ++c)
        {
            const std::vector<Batch>& ours = threaded[c]->Batches();
            const std::vector<Batch>& theirs = reference[c]->Batches();
            ASSERT_EQ(ours.size(), draws[c]);
            ASSERT_EQ(theirs.size(), draws[c]);
            for (uint32_t i = 0; i < draws[c]; ++i)
            {
                const Batch& b = ours[i];
                EXPECT_TRUE(std::any_of(b.begin(), b.end(),
                                        [](const std::string& line) { return line.rfind("3DPrimitive", 0) == 0; }))
                    << "context " << c << " draw " << i << " wrote no primitive";
                ASSERT_EQ(b, theirs[i]) << "context " << c << " draw " << i;
            }
        }
    }

    // Loops on one group drawing with the group's shared objects: loop 0 makes them, the others
    // draw with them.
    std::vector<std::unique_ptr<ContextLoop>> MakeSharingLoops(unsigned n, GLDSharedRec* group)
    {
        std::vector<std::unique_ptr<ContextLoop>> loops;
        for (unsigned c = 0; c < n; ++c)
            loops.push_back(std::make_unique<ContextLoop>(*plugin, group, Format(), programs, GetParam().gen6,
                                                          c ? loops[0].get() : nullptr));
        return loops;
    }

    // The same draws on this thread, in turn: loop 0 opened first and closed last. Answers the loops.
    std::vector<std::unique_ptr<ContextLoop>> ReplaySharing(const std::vector<uint32_t>& draws)
    {
        GLDSharedRec* group = nullptr;
        EXPECT_EQ(plugin->CreateShared(&group, 0x1, 0), kGLDNoError);
        std::vector<std::unique_ptr<ContextLoop>> loops = MakeSharingLoops(static_cast<unsigned>(draws.size()), group);
        std::string error;
        for (auto& loop : loops)
            EXPECT_TRUE(loop->Open(error)) << error;
        const uint32_t most = *std::max_element(draws.begin(), draws.end());
        for (uint32_t i = 0; i < most && !::testing::Test::HasFailure(); ++i)
            for (size_t c = 0; c < loops.size(); ++c)
                if (i < draws[c])
                {
                    EXPECT_TRUE(loops[c]->Draw(i, error)) << error;
                }
        for (size_t c = loops.size(); c-- > 0;)
            loops[c]->Close();
        EXPECT_EQ(plugin->DestroyShared(group), kGLDNoError);
        return loops;
    }

    // Four contexts of one group drawing with its shared texture and program pair on four threads,
    // and four more threads each running `other` (the group, the loop whose objects are shared, the
    // stop flag, the error; answers its rounds) until the drawing ends; then the drawn batches
    // against the same draws on one thread.
    template <class Other>
    void DrawSharedObjectsBeside(const Other& other)
    {
        constexpr unsigned kDrawers = 4, kOthers = 4;
        GLDSharedRec* group = nullptr;
        ASSERT_EQ(plugin->CreateShared(&group, 0x1, 0), kGLDNoError);
        std::vector<std::unique_ptr<ContextLoop>> loops = MakeSharingLoops(kDrawers, group);
        std::vector<uint32_t> draws(kDrawers, 0);
        std::vector<std::string> errors(kDrawers + kOthers);
        std::vector<unsigned> rounds(kOthers, 0);
        std::atomic<bool> ownerOpen{false}, stop{false};
        std::latch opened(kDrawers), drawn(kDrawers), closed(kDrawers - 1 + kOthers);
        const auto time = DrawTime() / 2;
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < kDrawers; ++t)
            threads.emplace_back([&, t] {
                ContextLoop& loop = *loops[t];
                if (t != 0)
                    while (!ownerOpen)
                        std::this_thread::yield();
                const bool open = loop.Open(errors[t]);
                if (t == 0)
                    ownerOpen = true;
                opened.arrive_and_wait();
                const auto until = std::chrono::steady_clock::now() + time;
                while (open && std::chrono::steady_clock::now() < until && loop.Draw(draws[t], errors[t]))
                    ++draws[t];
                drawn.arrive_and_wait();
                stop = true;
                if (t != 0)
                    loop.Close();
                if (t != 0)
                    closed.count_down();
                else
                {
                    closed.wait(); // the shared objects go last
                    loop.Close();
                }
            });
        for (unsigned t = 0; t < kOthers; ++t)
            threads.emplace_back([&, t] {
                std::string& error = errors[kDrawers + t];
                while (!ownerOpen)
                    std::this_thread::yield();
                rounds[t] = other(group, *loops[0], stop, error);
                closed.count_down();
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(plugin->DestroyShared(group), kGLDNoError);
        EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
        for (size_t t = 0; t < errors.size(); ++t)
            EXPECT_EQ(errors[t], "") << "thread " << t;
        for (unsigned t = 0; t < kDrawers; ++t)
            EXPECT_GT(draws[t], 0u) << "context " << t;
        for (unsigned t = 0; t < kOthers; ++t)
            EXPECT_GT(rounds[t], 0u) << "thread " << kDrawers + t;
        if (HasFailure())
            return;
        ExpectSameBatches(loops, ReplaySharing(draws), draws);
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

// Contexts of one group sample its texture with its program pair while other contexts of the group
// make, change and destroy textures, buffer objects and programs of the group.
TEST_P(ContextThreads, SharedObjectsDrawnWhileOthersMakeAndDestroyObjects)
{
    const GLDPixelFormatRec format = Format();
    DrawSharedObjectsBeside([&](GLDSharedRec* group, const ContextLoop&, const std::atomic<bool>& stop,
                                std::string& error) {
        framework::DrawSession session(*plugin, format, group);
        if (!session.Ready())
        {
            error = "no context";
            return 0u;
        }
        const io_connect_t connection = ContextConnectionOpenedHere();
        // Draws and flushes; the buffers it handed over are dropped from the driver's log.
        const auto draw = [&] {
            const framework::SessionDraw drawn = session.Draw(false);
            session.Flush();
            ksim::TakeSubmittedBuffers(connection);
            return GetParam().gen6 ? drawn.rendered == 1 : drawn.written == 3;
        };
        const int vertex = session.AddProgram(framework::Stage::Vertex, programs.vertex);
        const int colour = session.AddProgram(framework::Stage::Fragment, programs.colour);
        const int sampling = session.AddProgram(framework::Stage::Fragment, programs.sampling);
        if (vertex < 0 || colour < 0 || sampling < 0)
        {
            error = "gldCreatePipelineProgram";
            return 0u;
        }
        session.UseProgram(framework::Stage::Vertex, vertex);
        const float triangle[9] = {-1.0f, -1.0f, 0.0f, 1.0f, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
        unsigned rounds = 0;
        for (; !stop && error.empty(); ++rounds)
        {
            // A texture made, sampled, changed and destroyed.
            GLDTextureRec* texture = session.AddTexture2D(2, 1, {0xFF102030u, 0xFF405060u + rounds});
            if (!texture)
                error = "gldCreateTexture";
            session.UseProgram(framework::Stage::Fragment, sampling);
            session.BindTexture(0, texture);
            if (error.empty() && !draw())
                error = "a draw sampling a new texture drew nothing";
            if (texture && plugin->modifyTexture(group, texture, 1) != 0)
                error = "gldModifyTexture";
            session.UseProgram(framework::Stage::Fragment, colour);
            session.BindTexture(0, nullptr);
            if (error.empty() && !draw())
                error = "a draw after the texture was unbound drew nothing";
            if (texture && session.DestroyTexture(texture) != kGLDNoError)
                error = "gldDestroyTexture";

            // A buffer object made, loaded and destroyed.
            GLDBufferDataRec data = {};
            data.address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(triangle));
            data.size = sizeof triangle;
            uint32_t flags = 0;
            GLDBufferRec* buffer = nullptr;
            if (plugin->CreateBuffer(group, &buffer, &data, &flags) != kGLDNoError || !buffer)
                error = "gldCreateBuffer";
            else
            {
                flags |= kGLDBufferRemake;
                if (plugin->LoadBuffer(session.Context(), buffer) != kGLDNoError)
                    error = "gldLoadBuffer";
                if (plugin->DestroyBuffer(group, buffer) != kGLDNoError)
                    error = "gldDestroyBuffer";
            }

            // A program of the group made, changed and destroyed.
            GLDPipelineProgramObjectRec object = {};
            object.stage = 2;
            object.stream = reinterpret_cast<const _PPStreamToken*>(programs.parameter.data());
            uint32_t changes = 1;
            GLDPipelineProgramRec* record = nullptr;
            if (plugin->CreatePipelineProgram(group, &record, &object, &changes) != kGLDNoError || !record)
                error = "gldCreatePipelineProgram";
            else
            {
                if (plugin->ModifyPipelineProgram(group, record) != kGLDNoError)
                    error = "gldModifyPipelineProgram";
                plugin->DestroyPipelineProgram(group, record);
            }
        }
        return rounds;
    });
}

// Contexts of one group draw with its texture and program pair while contexts sampling the same
// texture are made, draw and are destroyed on four more threads.
TEST_P(ContextThreads, ContextsDestroyedWhileOthersDraw)
{
    const GLDPixelFormatRec format = Format();
    DrawSharedObjectsBeside([&](GLDSharedRec* group, const ContextLoop& owner, const std::atomic<bool>& stop,
                                std::string& error) {
        unsigned rounds = 0;
        for (; !stop && error.empty(); ++rounds)
        {
            // Its own programs: the shared pair keeps the translations of the drawing contexts.
            ContextLoop loop(*plugin, group, format, programs, GetParam().gen6, &owner, false);
            if (!loop.Open(error))
                break;
            for (uint32_t i = 0; i < 6 && error.empty(); ++i)
                loop.Draw(4 + i, error); // draws 4 and 5 sample the shared texture
            loop.Close();
        }
        return rounds;
    });
}

// A group's first context draws with its objects while a second context joins the group and draws
// with them, in four fresh groups at once (eight threads) over and over; each context's batches are
// those of the same draws made on one thread.
TEST_P(ContextThreads, ASecondContextJoinsDuringDraws)
{
    constexpr unsigned kGroups = 4;
    struct Pair
    {
        GLDSharedRec* group = nullptr;
        std::vector<std::unique_ptr<ContextLoop>> loops;
        std::vector<uint32_t> draws = std::vector<uint32_t>(2, 0);
        std::string errors[2];
        std::atomic<bool> firstDrawing{false}, secondDone{false};
    };
    const auto until = std::chrono::steady_clock::now() + DrawTime() / 2;
    unsigned passes = 0;
    do
    {
        std::vector<Pair> pairs(kGroups);
        for (Pair& p : pairs)
        {
            ASSERT_EQ(plugin->CreateShared(&p.group, 0x1, 0), kGLDNoError);
            p.loops = MakeSharingLoops(2, p.group);
        }
        std::vector<std::thread> threads;
        for (Pair& p : pairs)
        {
            threads.emplace_back([&p] {
                ContextLoop& loop = *p.loops[0];
                bool open = loop.Open(p.errors[0]);
                // Draws until the second context is done, at least one with it there.
                for (bool last = false; open && !last; ++p.draws[0])
                {
                    last = p.secondDone;
                    open = loop.Draw(p.draws[0], p.errors[0]);
                    p.firstDrawing = true;
                }
                while (!p.secondDone)
                    std::this_thread::yield();
            });
            threads.emplace_back([&p] {
                while (!p.firstDrawing)
                    std::this_thread::yield();
                ContextLoop& loop = *p.loops[1];
                for (bool open = loop.Open(p.errors[1]); open && p.draws[1] < 6; ++p.draws[1])
                    open = loop.Draw(p.draws[1], p.errors[1]);
                loop.Close();
                p.secondDone = true;
            });
        }
        for (std::thread& t : threads)
            t.join();
        for (Pair& p : pairs)
        {
            p.loops[0]->Close();
            EXPECT_EQ(plugin->DestroyShared(p.group), kGLDNoError);
            EXPECT_EQ(p.errors[0], "");
            EXPECT_EQ(p.errors[1], "");
        }
        if (HasFailure())
            return;
        for (Pair& p : pairs)
            ExpectSameBatches(p.loops, ReplaySharing(p.draws), p.draws);
        ++passes;
    } while (!HasFailure() && std::chrono::steady_clock::now() < until);
    EXPECT_GT(passes, 0u);
    EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
}

// The group's only context is held inside a path it began without the lock (its update, in the
// driver call that makes a new texture's object) while a second context is made on another thread
// and draws with that texture: the second context's creation does not get past the join until that
// path has ended.
TEST_P(ContextThreads, AJoinWaitsForThePathTheFirstContextBeganUnlocked)
{
    GLDSharedRec* group = nullptr;
    ASSERT_EQ(plugin->CreateShared(&group, 0x1, 0), kGLDNoError);
    {
        framework::DrawSession first(*plugin, Format(), group);
        ASSERT_TRUE(first.Ready());
        ASSERT_EQ(first.SetProgram(framework::Stage::Vertex, programs.vertex), kGLDNoError);
        ASSERT_EQ(first.SetProgram(framework::Stage::Fragment, programs.sampling), kGLDNoError);
        GLDTextureRec* texture = first.AddTexture2D(2, 1, {0xFF0000FFu, 0xFF00FF00u});
        ASSERT_NE(texture, nullptr);
        first.BindTexture(0, texture);

        static thread_local bool holdHere = false;
        std::atomic<bool> held{false}, release{false}, secondMade{false};
        const auto waitFor = [](const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
            const auto until = std::chrono::steady_clock::now() + limit;
            while (!flag && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            return flag.load();
        };
        ksim::SetMethodHook(ksim::kConnectionShared, kSharedSelectorCreateObject, [&](io_connect_t, uint32_t) {
            if (!holdHere)
                return;
            holdHere = false;
            held = true;
            waitFor(release, std::chrono::seconds(20));
        });
        std::thread drawing([&] {
            holdHere = true;
            first.Draw(false);
            holdHere = false;
        });
        const bool wasHeld = waitFor(held, std::chrono::seconds(20));
        std::unique_ptr<framework::DrawSession> second;
        framework::SessionDraw secondDraw;
        std::thread joining([&] {
            // Made, then drawing with the texture the first context is loading.
            second = std::make_unique<framework::DrawSession>(*plugin, Format(), group);
            if (second->Ready() && second->SetProgram(framework::Stage::Vertex, programs.vertex) == kGLDNoError &&
                second->SetProgram(framework::Stage::Fragment, programs.sampling) == kGLDNoError)
            {
                second->BindTexture(0, texture);
                secondDraw = second->Draw(false);
            }
            secondMade = true;
        });
        const bool madeWhileHeld = wasHeld && waitFor(secondMade, std::chrono::milliseconds(300));
        release = true;
        drawing.join();
        joining.join();
        ksim::SetMethodHook(ksim::kConnectionShared, kSharedSelectorCreateObject, nullptr);
        EXPECT_TRUE(wasHeld) << "the first context's draw made no texture object";
        EXPECT_FALSE(madeWhileHeld) << "the second context was made beside the first context's unlocked path";
        ASSERT_TRUE(second && second->Ready());
        EXPECT_TRUE(GetParam().gen6 ? secondDraw.rendered == 1 : secondDraw.written == 3);
        // Both draw on as a group of two.
        for (framework::DrawSession* session : {&first, second.get()})
        {
            const framework::SessionDraw draw = session->Draw(false);
            EXPECT_TRUE(GetParam().gen6 ? draw.rendered == 1 : draw.written == 3);
        }
        second.reset();
    }
    EXPECT_EQ(plugin->DestroyShared(group), kGLDNoError);
    EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
}

// Fences of one group set, tested and finished by four contexts of the group on four threads, while
// on a fifth thread contexts of the group are made over and over, take the fences by setting them
// and are destroyed with the fences still theirs. Each of the four also makes, sets, finishes and
// destroys a fence of its own in every pass, which must test done once finished; so must every shared
// fence set and finished at the end.
TEST_P(ContextThreads, FencesSharedWhileAContextOfTheGroupIsDestroyed)
{
    constexpr unsigned kFences = 6, kUsers = 4, kOwnFences = 4;
    constexpr uint32_t kFence = 0, kFenceNoFlush = 6;
    const GLDPixelFormatRec format = Format();
    GLDSharedRec* group = nullptr;
    ASSERT_EQ(plugin->CreateShared(&group, 0x1, 0), kGLDNoError);
    {
        framework::DrawSession keeper(*plugin, format, group);
        ASSERT_TRUE(keeper.Ready());
        std::vector<GLDFenceRec*> fences(kFences, nullptr);
        for (GLDFenceRec*& fence : fences)
            ASSERT_EQ(plugin->CreateFence(keeper.Context(), &fence), kGLDNoError);

        std::atomic<bool> stop{false};
        std::vector<std::string> errors(kUsers + 1);
        std::vector<unsigned> rounds(kUsers + 1, 0);
        std::latch ready(kUsers + 1);
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < kUsers; ++t)
            threads.emplace_back([&, t] {
                std::string& error = errors[t];
                framework::DrawSession session(*plugin, format, group);
                if (!session.Ready())
                    error = "no context";
                const io_connect_t connection = ContextConnectionOpenedHere();
                ready.arrive_and_wait();
                GLDContextRec* context = session.Context();
                for (; !stop && error.empty(); ++rounds[t])
                {
                    for (unsigned i = 0; i < kFences && error.empty(); ++i)
                    {
                        GLDFenceRec* fence = fences[(i + t + rounds[t]) % kFences];
                        if (plugin->SetFence(context, fence) != kGLDNoError)
                            error = "gldSetFence";
                        // Half the fences handed over by a flush, which fills their slots while the
                        // others read them.
                        else if (i % 2 && !session.Flush())
                            error = "flush";
                        else if (plugin->TestObject(context, kFenceNoFlush, fence) > 1 ||
                                 plugin->TestObject(context, kFence, fence) > 1)
                            error = "gldTestObject answered neither 0 nor 1";
                        else if (plugin->FinishObject(context, kFence, 0, fences[(i + 1) % kFences]) != kGLDNoError)
                            error = "gldFinishObject";
                    }
                    // Fences of its own, made while the others take fences off its list.
                    GLDFenceRec* own[kOwnFences] = {};
                    for (GLDFenceRec*& fence : own)
                        if (error.empty() && plugin->CreateFence(context, &fence) != kGLDNoError)
                            error = "gldCreateFence";
                    for (GLDFenceRec* fence : own)
                    {
                        if (!error.empty())
                            break;
                        if (plugin->SetFence(context, fence) != kGLDNoError ||
                            plugin->FinishObject(context, kFence, 0, fence) != kGLDNoError)
                            error = "the context's own fence was not set and finished";
                        else if (plugin->TestObject(context, kFenceNoFlush, fence) != 1)
                            error = "the context's own fence finished but not done";
                    }
                    for (GLDFenceRec* fence : own)
                        if (fence && plugin->DestroyFence(context, fence) != kGLDNoError)
                            error = "gldDestroyFence";
                    ksim::TakeSubmittedBuffers(connection);
                }
            });
        threads.emplace_back([&] {
            std::string& error = errors[kUsers];
            ready.arrive_and_wait();
            for (; !stop && error.empty(); ++rounds[kUsers])
            {
                framework::DrawSession doomed(*plugin, format, group);
                if (!doomed.Ready())
                {
                    error = "no context";
                    break;
                }
                for (GLDFenceRec* fence : fences)
                    if (plugin->SetFence(doomed.Context(), fence) != kGLDNoError ||
                        plugin->TestObject(doomed.Context(), kFenceNoFlush, fence) > 1)
                        error = "gldSetFence or gldTestObject on the context to be destroyed";
                // Every other pass hands its fences over before it goes.
                if (rounds[kUsers] % 2 && !doomed.Flush())
                    error = "flush";
                ksim::TakeSubmittedBuffers(ContextConnectionOpenedHere());
            }
        });
        std::this_thread::sleep_for(DrawTime() / 2);
        stop = true;
        for (std::thread& t : threads)
            t.join();
        for (unsigned t = 0; t <= kUsers; ++t)
        {
            EXPECT_EQ(errors[t], "") << "thread " << t;
            EXPECT_GT(rounds[t], 0u) << "thread " << t;
        }
        for (unsigned i = 0; i < kFences; ++i)
        {
            EXPECT_EQ(plugin->SetFence(keeper.Context(), fences[i]), kGLDNoError) << "fence " << i;
            EXPECT_EQ(plugin->FinishObject(keeper.Context(), kFence, 0, fences[i]), kGLDNoError) << "fence " << i;
            EXPECT_EQ(plugin->TestObject(keeper.Context(), kFenceNoFlush, fences[i]), 1u) << "fence " << i;
            EXPECT_EQ(plugin->DestroyFence(keeper.Context(), fences[i]), kGLDNoError) << "fence " << i;
        }
    }
    EXPECT_EQ(plugin->DestroyShared(group), kGLDNoError);
    EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Devices, ContextThreads, ::testing::ValuesIn(kDevices),
                         [](const ::testing::TestParamInfo<Device>& info) { return std::string(info.param.name); });

} // namespace
} // namespace threadtest

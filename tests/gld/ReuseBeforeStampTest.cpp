// Nothing that a handed-over command buffer still uses is freed, handed out again or overwritten
// before the buffer's stamp completes. The simulated driver records every such reuse
// (ksim::ReuseViolations); the plug-in, on both render cores, runs the context life and a draw loop
// that makes and ends contexts, programs, textures and buffer objects while the GPU lags behind the
// hand-over (by 1 and by 4) or is busy until another thread completes the work, and must cause none.
// The first tests break the rule through the stand-in directly and show that each check fires.
#include "platform/framework/ContextLife.h"
#include "platform/framework/DrawSession.h"
#include "tests/gld/GldTest.h"
#include "tests/gld/support/LifeScript.h"
#include "tests/gld/support/TestBundle.h"
#include "tests/platform/SimHelpers.h"
#include "tests/shader/support/PPStreamText.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace gldtest
{
namespace
{

using ksimtest::Answer;
using ksimtest::Method;

std::string Describe(const std::vector<ksim::ReuseViolation>& violations)
{
    std::string text;
    for (const ksim::ReuseViolation& v : violations)
    {
        text.append("\n  ").append(v.what).append(" ").append(v.action).append(" while stamp ");
        text.append(std::to_string(v.stamp)).append(" ran (completed ").append(std::to_string(v.completed));
        text.append(")");
    }
    return text;
}

// ---- The checks themselves, driven through the stand-in's calls ----

// How a violation names a standard (kind 8) object.
std::string ObjectName(uint32_t id)
{
    std::string name = "kernel object ";
    return name.append(std::to_string(id)).append(" (kind 8)");
}

class ReuseCheck : public ksimtest::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        shared = OpenShared();
        ctx = OpenContext(shared);
    }
    void TearDown() override
    {
        for (void* p : pages)
            std::free(p);
        SimTest::TearDown();
    }

    // A standard object of `bytes` with the plug-in's own user; its identifier and header.
    uint32_t MakeObject(uint32_t bytes, uint8_t** header = nullptr)
    {
        std::vector<uint8_t> d(ksim::kKernelObjectDescriptorSize, 0);
        const uint32_t kind = 8;
        std::memcpy(&d[0], &kind, 4);
        std::memcpy(&d[40], &bytes, 4);
        Answer a = Method(shared, 5, {}, d, 0, 20);
        EXPECT_EQ(a.result, kIOReturnSuccess);
        auto* h = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a.U64(12)));
        __atomic_add_fetch(reinterpret_cast<int32_t*>(h + 16), 0x10000, __ATOMIC_SEQ_CST);
        if (header)
            *header = h;
        uint32_t id;
        std::memcpy(&id, h, 4);
        return id;
    }
    uint8_t* ObjectMemory(uint32_t id)
    {
        for (const ksim::KernelObject& o : ksim::KernelObjects())
            if (o.identifier == id && !o.released)
                return static_cast<uint8_t*>(ksim::HostAddressOfGpu(o.gpuAddress));
        return nullptr;
    }
    // Hands over the current buffer with `entries` (and the end entry) in its open patch segment;
    // answers its stamp. A user is added on `user` for the entry that names it, as the plug-in does.
    uint32_t Submit(const std::vector<uint32_t>& entries, uint8_t* user = nullptr)
    {
        if (user)
            __atomic_add_fetch(reinterpret_cast<int32_t*>(user + 16), 0x10000, __ATOMIC_SEQ_CST);
        uint64_t a;
        std::memcpy(&a, ksim::CallsOf(ksim::CallKind::Method, 1, 17).back().structOut.data() + 4, 8);
        auto* seg = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(a));
        std::vector<uint32_t> all = entries;
        all.insert(all.end(), {0x01000000, 0, 3});
        std::memcpy(seg + 16, all.data(), all.size() * 4);
        EXPECT_EQ(Method(ctx, 16, {0}, {}, 0, 24).result, kIOReturnSuccess);
        return ksim::LastSubmittedStamp();
    }
    // Client memory registered as a GPU page: its handle and GPU address.
    std::pair<uint64_t, uint64_t> RegisterPage(uint8_t** host)
    {
        void* p = std::aligned_alloc(4096, 4096);
        std::memset(p, 0, 4096);
        pages.push_back(p);
        *host = static_cast<uint8_t*>(p);
        const uint64_t address = reinterpret_cast<uintptr_t>(p);
        std::vector<uint8_t> in(16, 0);
        std::memcpy(&in[0], &address, 8);
        in[9] = 0x10; // 4096 bytes
        Answer page = Method(ctx, 19, {}, in, 0, 16);
        EXPECT_EQ(page.result, kIOReturnSuccess);
        return {page.U64(0), page.U64(8)};
    }
    kern_return_t Release(uint32_t id) { return Method(shared, 6, {id}, {}, 0, 0).result; }
    uint64_t NextVertexArea()
    {
        Answer a = Method(ctx, 13, {}, {}, 0, 12);
        EXPECT_EQ(a.result, kIOReturnSuccess);
        return a.U64(4);
    }

    io_connect_t shared = 0, ctx = 0;
    std::vector<void*> pages;
};

TEST_F(ReuseCheck, ReleasingAnObjectARunningBufferNamesIsRecordedWithItsStamp)
{
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    uint8_t* header = nullptr;
    const uint32_t id = MakeObject(4096, &header);
    // A mipmap-generation entry names the object in its dword 3.
    const uint32_t stamp = Submit({0x46000000, 4, 0, id}, header);
    EXPECT_EQ(Release(id), kIOReturnSuccess);
    const auto violations = ksim::ReuseViolations();
    ASSERT_EQ(violations.size(), 1u) << Describe(violations);
    EXPECT_EQ(violations[0].action, "released");
    EXPECT_EQ(violations[0].what, ObjectName(id));
    EXPECT_EQ(violations[0].stamp, stamp);
    EXPECT_EQ(violations[0].connection, ctx);
    EXPECT_NE(violations[0].completed, stamp);
}

TEST_F(ReuseCheck, ReleasingOnceTheStampHasCompletedIsSound)
{
    struct Case
    {
        const char* name;
        ksim::Completion policy;
        uint32_t lag;
        bool completeFirst;
    };
    const Case cases[] = {{"immediate", ksim::Completion::Immediate, 0, false},
                          {"busy, then completed", ksim::Completion::Busy, 0, true},
                          {"lagged by 1, after a later buffer", ksim::Completion::Lagged, 1, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ksim::SetCompletionPolicy(c.policy, c.lag);
        uint8_t* header = nullptr;
        const uint32_t id = MakeObject(4096, &header);
        Submit({0x46000000, 4, 0, id}, header);
        if (c.policy == ksim::Completion::Lagged)
            Submit({}); // the lag passes the first buffer
        if (c.completeFirst)
            ksim::CompleteAll();
        EXPECT_EQ(Release(id), kIOReturnSuccess);
        EXPECT_TRUE(ksim::ReuseViolations().empty()) << Describe(ksim::ReuseViolations());
    }
}

// The CPU writes into an object a running buffer reads: recorded when the buffer completes, with the
// bytes differing from those handed over. The buffer's own copy into the object is no overwrite, and
// neither is a write after completion.
TEST_F(ReuseCheck, WritingWhatARunningBufferReadsIsRecordedAtCompletion)
{
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    uint8_t *toHeader = nullptr, *fromHeader = nullptr;
    const uint32_t to = MakeObject(4096, &toHeader), from = MakeObject(4096, &fromHeader);
    std::memset(ObjectMemory(from) + 0xD24, 0x5A, 64);
    // The copy names both objects, a user on each.
    __atomic_add_fetch(reinterpret_cast<int32_t*>(fromHeader + 16), 0x10000, __ATOMIC_SEQ_CST);
    const uint32_t stamp = Submit({0x25000000, 8, 0, to, 0xD24, from, 0xD24, 64}, toHeader);
    EXPECT_EQ(ObjectMemory(to)[0xD24], 0x5A);
    // A later buffer copies back into the source while the first still runs: the GPU's own write.
    __atomic_add_fetch(reinterpret_cast<int32_t*>(fromHeader + 16), 0x10000, __ATOMIC_SEQ_CST);
    __atomic_add_fetch(reinterpret_cast<int32_t*>(toHeader + 16), 0x10000, __ATOMIC_SEQ_CST);
    Submit({0x25000000, 8, 0, from, 0, to, 0xD24, 16});
    ksim::SetCompletedStamp(stamp);
    EXPECT_TRUE(ksim::ReuseViolations().empty()) << Describe(ksim::ReuseViolations());

    // The CPU writes into the source the second buffer still reads.
    ObjectMemory(from)[100] ^= 0xFF;
    EXPECT_TRUE(ksim::ReuseViolations().empty()); // seen only when the buffer completes
    ksim::CompleteAll();
    const auto violations = ksim::ReuseViolations();
    ASSERT_EQ(violations.size(), 1u) << Describe(violations);
    EXPECT_EQ(violations[0].action, "overwritten");
    EXPECT_EQ(violations[0].what, ObjectName(from));
    EXPECT_EQ(violations[0].stamp, stamp + 1);

    ksim::ClearReuseViolations();
    ObjectMemory(to)[100] ^= 0xFF; // nothing runs any more
    Submit({});
    ksim::CompleteAll();
    EXPECT_TRUE(ksim::ReuseViolations().empty()) << Describe(ksim::ReuseViolations());
}

// A pipe-control write lands when its buffer completes: its target must neither be written by the CPU
// nor given back before then.
TEST_F(ReuseCheck, APipeControlTargetIsKeptUntilTheGpuWroteIt)
{
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    uint8_t* host = nullptr;
    const auto [handle, gpu] = RegisterPage(&host);
    const uint32_t target = static_cast<uint32_t>(gpu + 16);
    const uint32_t first = Submit({0x2B000000, 6, 0, target, 7, 0});
    host[16] = 9; // the CPU resets the value the GPU is about to write
    ksim::CompleteAll();
    EXPECT_EQ(host[16], 7);
    auto violations = ksim::ReuseViolations();
    ASSERT_EQ(violations.size(), 1u) << Describe(violations);
    EXPECT_EQ(violations[0].action, "overwritten");
    EXPECT_EQ(violations[0].what, "pipe-control target");
    EXPECT_EQ(violations[0].stamp, first);

    ksim::ClearReuseViolations();
    const uint32_t second = Submit({0x2B000000, 6, 0, target, 8, 0});
    EXPECT_EQ(Method(ctx, 20, {}, ksimtest::Bytes<uint64_t>({handle}), 0, 0).result, kIOReturnSuccess);
    violations = ksim::ReuseViolations();
    ASSERT_EQ(violations.size(), 1u) << Describe(violations);
    EXPECT_EQ(violations[0].action, "unregistered");
    EXPECT_EQ(violations[0].stamp, second);
    ksim::CompleteAll(); // the write finds no page and no bytes are compared
    EXPECT_EQ(ksim::ReuseViolations().size(), 1u);
}

// The driver retires a vertex-data area at the connection's last stamp when the next is asked for: a
// client that asks before handing over what it wrote gets the area back while its buffer still reads it.
TEST_F(ReuseCheck, AVertexAreaHandedOutAgainBeforeItsBufferCompletedIsRecorded)
{
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    const uint64_t first = NextVertexArea();
    const uint32_t firstStamp = Submit({});
    const uint64_t second = NextVertexArea();
    NextVertexArea(); // the second is retired at the first stamp, though no buffer read it yet
    const uint32_t next = Submit({});
    ksim::SetCompletedStamp(firstStamp);
    EXPECT_EQ(NextVertexArea(), first); // only the first buffer read it: sound
    EXPECT_TRUE(ksim::ReuseViolations().empty()) << Describe(ksim::ReuseViolations());
    EXPECT_EQ(NextVertexArea(), second);
    const auto violations = ksim::ReuseViolations();
    ASSERT_EQ(violations.size(), 1u) << Describe(violations);
    EXPECT_EQ(violations[0].action, "handed out again");
    EXPECT_EQ(violations[0].what, "vertex-data area");
    EXPECT_EQ(violations[0].stamp, next);
    EXPECT_EQ(violations[0].completed, firstStamp);
}

// Once the 4 GiB GPU space is spent, addresses given back are handed out again: never those of memory a
// running buffer uses (here a state heap the buffer names, released too early), and once its stamp
// has completed they are.
TEST_F(ReuseCheck, GpuAddressesARunningBufferUsesAreNotHandedOutAgain)
{
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    static uint8_t base[64];
    const uint32_t bytes = 256u << 20;
    auto create = [&]
    {
        std::vector<uint8_t> d(ksim::kKernelObjectDescriptorSize, 0);
        const uint32_t kind = 6;
        const uint64_t address = reinterpret_cast<uintptr_t>(base);
        std::memcpy(&d[0], &kind, 4);
        std::memcpy(&d[40], &bytes, 4);
        std::memcpy(&d[48], &address, 8);
        std::memcpy(&d[56], &address, 8);
        EXPECT_EQ(Method(shared, 5, {}, d, 0, 20).result, kIOReturnSuccess);
        return ksim::KernelObjects().back();
    };
    const ksim::KernelObject heap = create();
    auto* header = static_cast<uint8_t*>(ksim::KernelObjectHeader(heap.identifier));
    ASSERT_NE(header, nullptr);
    for (int users = 0; users < 3; ++users) // the plug-in's own and one per heap the entry names
        __atomic_add_fetch(reinterpret_cast<int32_t*>(header + 16), 0x10000, __ATOMIC_SEQ_CST);
    const uint32_t stamp = Submit({0x2F000000, 5, 0, heap.identifier, heap.identifier});
    ASSERT_EQ(Release(heap.identifier), kIOReturnSuccess);
    ASSERT_EQ(ksim::ReuseViolations().size(), 1u);
    EXPECT_EQ(ksim::ReuseViolations()[0].stamp, stamp);

    auto overlaps = [&](const ksim::KernelObject& o)
    { return o.gpuAddress < heap.gpuAddress + bytes && heap.gpuAddress < o.gpuAddress + bytes; };
    for (int i = 0; i < 20; ++i) // more than the space holds
    {
        const ksim::KernelObject made = create();
        ASSERT_NE(made.gpuAddress, 0u) << "object " << i;
        EXPECT_FALSE(overlaps(made)) << "object " << i << " at " << made.gpuAddress;
        ASSERT_EQ(Release(made.identifier), kIOReturnSuccess);
    }
    ksim::CompleteAll();
    bool reused = false;
    for (int i = 0; i < 20 && !reused; ++i)
    {
        const ksim::KernelObject made = create();
        reused = overlaps(made);
        ASSERT_EQ(Release(made.identifier), kIOReturnSuccess);
    }
    EXPECT_TRUE(reused);
    EXPECT_EQ(ksim::ReuseViolations().size(), 1u) << Describe(ksim::ReuseViolations());
}

// ---- The plug-in on a GPU that completes late ----

struct Core
{
    const char* name;
    uint64_t device;
    uint32_t renderer;
};

struct Policy
{
    const char* name;
    ksim::Completion completion;
    uint32_t lag;
};

const Core kCores[] = {{"RenderCore7", ksim::kDeviceGen575, 0x4300}, {"RenderCore8", ksim::kDeviceGen6, 0x4301}};
const Policy kPolicies[] = {{"LaggedBy1", ksim::Completion::Lagged, 1},
                            {"LaggedBy4", ksim::Completion::Lagged, 4},
                            {"Busy", ksim::Completion::Busy, 0}};

using Param = std::tuple<Core, Policy>;

std::string ParamName(const ::testing::TestParamInfo<Param>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

const char* const kVertex =
    "input p position\noutput o position\noutput t texcoord 0\nMOV.MAIN O[o], I[p]\nMOV O[t], I[p]";
const char* const kFragment = "input t texcoord 0\nlocal 0\ntemps 1\noutput o color\n"
                              "TEX.MAIN T0, I[t], texture[0], 2D\nMUL O[o], T0, P[0]";

class LateGpu : public GldTest, public ::testing::WithParamInterface<Param>
{
protected:
    const char* PluginPath() const override { return KORVA_TEST_PLUGIN_PATH; }
    const Core& GetCore() const { return std::get<0>(GetParam()); }

    // The policy set on a fresh driver; on a busy GPU a thread completes the work now and then.
    void Arm()
    {
        const Policy& p = std::get<1>(GetParam());
        ksim::SetCompletionPolicy(p.completion, p.lag);
        ksim::SetBusyWaitTimeoutMs(5000);
        if (p.completion == ksim::Completion::Busy)
            completer = std::thread(
                [this]
                {
                    while (!done)
                    {
                        ksim::CompleteAll();
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                });
    }
    void Disarm()
    {
        done = true;
        if (completer.joinable())
            completer.join();
        ksim::CompleteAll(); // what still ran is compared now
    }
    void TearDown() override
    {
        Disarm();
        GldTest::TearDown();
    }

    std::atomic<bool> done{false};
    std::thread completer;
};

TEST_P(LateGpu, TheContextLifeReusesNothingBeforeItsStamp)
{
    framework::LifeScript script;
    ASSERT_TRUE(MakeLifeScript(GetCore().renderer, &script));
    ksim::Reset();
    plugin->ClearDisplays();
    plugin->SetDisplay(0, ksim::AddAccelerator(Device(GetCore().device)));
    Arm();
    const framework::LifeRun run = framework::RunContextLife(*plugin, script);
    Disarm();
    EXPECT_EQ(run.FirstFailure(), "");
    EXPECT_NE(run.Find("gldDestroyShared"), nullptr);
    EXPECT_FALSE(ksim::SubmittedBuffers().empty());
    EXPECT_TRUE(ksim::ReuseViolations().empty()) << Describe(ksim::ReuseViolations());
}

// Rounds of a second context on the first one's shared group: programs, textures of changing sizes
// and its buffer object made, drawn with and ended. The first context draws with the second's last
// texture too and moves on to one of its own, so that when the second context ends (finishing only
// its own work) that texture is deleted while a buffer of the first context that samples it still runs.
TEST_P(LateGpu, ADrawLoopEndingObjectsReusesNothingBeforeItsStamp)
{
    StartOne(GetCore().device);
    Arm();
    const GLDPixelFormatRec format = framework::WindowPixelFormat(GetCore().renderer | (1u << 24));
    std::string error;
    std::vector<uint64_t> vertex, fragment;
    ASSERT_TRUE(shadertest::AssemblePPStream(kVertex, &vertex, &error)) << error;
    ASSERT_TRUE(shadertest::AssemblePPStream(kFragment, &fragment, &error)) << error;
    const float half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    size_t handedOver = 0, running = 0; // buffers handed over; draws after which one still ran
    auto drawn = [&](framework::DrawSession& session, bool flush)
    {
        const framework::SessionDraw draw = session.Draw(flush);
        EXPECT_TRUE(draw.rendered == 1 || draw.written == 3);
        handedOver += draw.submitted.size();
        running += ksim::CompletedStamp() != ksim::LastSubmittedStamp();
    };
    {
        framework::DrawSession first(*plugin, format);
        ASSERT_TRUE(first.Ready());
        ASSERT_EQ(first.SetProgram(framework::Stage::Vertex, vertex), kGLDNoError);
        ASSERT_EQ(first.SetProgram(framework::Stage::Fragment, fragment), kGLDNoError);
        for (uint32_t round = 0; round < 6; ++round)
        {
            SCOPED_TRACE(round);
            const uint32_t side = 2u << (round % 3);
            GLDTextureRec* own = first.AddTexture2D(side, side, std::vector<uint32_t>(side * side, 0xFF00FF00u));
            ASSERT_NE(own, nullptr);
            {
                framework::DrawSession second(*plugin, format, first.Shared());
                ASSERT_TRUE(second.Ready());
                ASSERT_EQ(second.SetProgram(framework::Stage::Vertex, vertex), kGLDNoError);
                ASSERT_EQ(second.SetProgram(framework::Stage::Fragment, fragment), kGLDNoError);
                GLDTextureRec* texture = nullptr;
                for (uint32_t t = 0; t < 3; ++t)
                {
                    texture = second.AddTexture2D(side, side, std::vector<uint32_t>(side * side, 0xFF102030u + t));
                    ASSERT_NE(texture, nullptr);
                    second.BindTexture(0, texture);
                    second.SetParameter(second.CurrentProgram(framework::Stage::Fragment), 0, half);
                    drawn(second, t % 2 == 1);
                }
                drawn(second, true);
                // Buffers take their stamps when lent: the second flush hands over one lent after the
                // second context's last hand-over.
                first.BindTexture(0, texture);
                drawn(first, true);
                drawn(first, true);
                first.BindTexture(0, own);
                drawn(first, false);
            } // the second context and everything it made end here
            drawn(first, true);
        }
    }
    Disarm();
    EXPECT_GT(handedOver, 12u);
    if (std::get<1>(GetParam()).completion == ksim::Completion::Lagged)
    {
        EXPECT_GT(running, 0u);
    }
    EXPECT_TRUE(ksim::ReuseViolations().empty()) << Describe(ksim::ReuseViolations());
}

INSTANTIATE_TEST_SUITE_P(Cores, LateGpu, ::testing::Combine(::testing::ValuesIn(kCores), ::testing::ValuesIn(kPolicies)),
                         ParamName);

} // namespace
} // namespace gldtest

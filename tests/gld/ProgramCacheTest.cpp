// The kernel programs of GL programs across the draws of one context, through the test build of the
// plug-in on both render cores: the state caches' entries found again instead of created, one new
// pixel program for a new fragment program, a failing stage factory making a failed draw that the
// next draw recovers from, and every allocation of a first draw failing in turn.
#include "platform/framework/DrawSession.h"
#include "tests/gld/GldTest.h"
#include "tests/gld/support/FrameworkTextures.h"
#include "tests/gld/support/ProgramText.h"
#include "tests/gld/support/TestBundle.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <optional>

namespace gldtest
{
namespace
{

using framework::DrawSession;
using framework::SessionDraw;
using framework::Stage;

struct Core
{
    const char* name;
    uint64_t device;
    uint32_t renderer;
    cmdDecode::EGeneration generation;
};

const Core kCores[] = {
    {"RenderCore7", ksim::kDeviceGen575, 0x4300, cmdDecode::EGeneration::Gen4},
    {"RenderCore8", ksim::kDeviceGen6, 0x4301, cmdDecode::EGeneration::Gen6},
};

void PrintTo(const Core& core, std::ostream* os)
{
    *os << core.name;
}

bool IsGen4(const Core& core)
{
    return core.generation == cmdDecode::EGeneration::Gen4;
}

const char* const kVertexCopy = "input p position\noutput o position\nMOV.MAIN O[o], I[p]";
const char* const kFragmentCopy = "input c primary\noutput o color\nMOV.MAIN O[o], I[c]";
// The same input read, another computation.
const char* const kFragmentScaled = "input c primary\nlocal 0\noutput o color\nMUL.MAIN O[o], I[c], P[0]";

// Texture coordinates from the position, sampled on unit 0.
const char* const kVertexTexcoord =
    "input p position\noutput o position\noutput t texcoord 0\nMOV.MAIN O[o], I[p]\nMOV O[t], I[p]";
const char* const kFragmentSample = "input t texcoord 0\noutput o color\nTEX.MAIN O[o], I[t], texture[0], 2D";

// The kernel-program factory entries a draw on the core calls, each counted.
class CountedFactories
{
public:
    CountedFactories(const KorvaTestHooks& hooks, const Core& core)
    {
        if (IsGen4(core))
        {
            gen4Vertex.emplace(hooks.gen4Factories->Vertex);
            gen4Clipper.emplace(hooks.gen4Factories->Clipper);
            gen4Setup.emplace(hooks.gen4Factories->Setup);
            gen4Pixel.emplace(hooks.gen4Factories->Pixel);
        }
        else
        {
            gen6Vertex.emplace(hooks.gen6Factories->Vertex);
            gen6Pixel.emplace(hooks.gen6Factories->Pixel);
        }
    }

    struct Counts
    {
        int vertex = 0, clipper = 0, setup = 0, pixel = 0;
        bool operator==(const Counts&) const = default;
    };
    Counts Now() const
    {
        Counts c;
        if (gen4Vertex)
        {
            c.vertex = gen4Vertex->Calls();
            c.clipper = gen4Clipper->Calls();
            c.setup = gen4Setup->Calls();
            c.pixel = gen4Pixel->Calls();
        }
        else
        {
            c.vertex = gen6Vertex->Calls();
            c.pixel = gen6Pixel->Calls();
        }
        return c;
    }
    // The pixel entry answers `answer` from now on (GHAL3D::RETVAL_SUCCESS: the real factory again).
    void PixelAnswers(GHAL3D::RETVAL answer)
    {
        if (gen4Pixel)
            gen4Pixel->Answer(answer);
        else
            gen6Pixel->Answer(answer);
    }
    void VertexAnswers(GHAL3D::RETVAL answer)
    {
        if (gen4Vertex)
            gen4Vertex->Answer(answer);
        else
            gen6Vertex->Answer(answer);
    }

private:
    std::optional<Gen4VertexEntry> gen4Vertex;
    std::optional<Gen4ClipperEntry> gen4Clipper;
    std::optional<Gen4SetupEntry> gen4Setup;
    std::optional<Gen4PixelEntry> gen4Pixel;
    std::optional<Gen6VertexEntry> gen6Vertex;
    std::optional<Gen6PixelEntry> gen6Pixel;
};

void PrintTo(const CountedFactories::Counts& c, std::ostream* os)
{
    *os << "{vertex " << c.vertex << ", clipper " << c.clipper << ", setup " << c.setup << ", pixel " << c.pixel
        << "}";
}

class ProgramCacheBase : public GldTest
{
protected:
    virtual const Core& CurrentCore() const = 0;

    const char* PluginPath() const override { return KORVA_TEST_PLUGIN_PATH; }

    void SetUp() override
    {
        GldTest::SetUp();
        if (!plugin)
            return;
        StartOne(CurrentCore().device);
        hooks = TestHooks(*plugin);
    }

    GLDPixelFormatRec Format() const
    {
        const GLDPixelFormatRec f = framework::WindowPixelFormat(CurrentCore().renderer | (1u << 24));
        return f;
    }

    // A session with the copying vertex program and the fragment program given.
    std::unique_ptr<DrawSession> Session(const char* fragment = kFragmentCopy)
    {
        auto session = std::make_unique<DrawSession>(*plugin, Format());
        EXPECT_TRUE(session->Ready());
        EXPECT_EQ(session->SetProgram(Stage::Vertex, Assemble(kVertexCopy)), kGLDNoError);
        EXPECT_EQ(session->SetProgram(Stage::Fragment, Assemble(fragment)), kGLDNoError);
        return session;
    }

    // Primitives in the draw's submitted buffers; the buffers must decode.
    unsigned Primitives(const SessionDraw& draw) const
    {
        unsigned primitives = 0;
        for (const ksim::SubmittedBuffer& buffer : draw.submitted)
        {
            std::vector<cmdDecode::SCommand> commands;
            EXPECT_TRUE(cmdDecode::DecodeClientBuffer(buffer.bytes, CurrentCore().generation, commands));
            for (const cmdDecode::SCommand& c : commands)
                primitives += c.name == "3DPrimitive" ? 1u : 0u;
        }
        return primitives;
    }

    // A drawn triangle: the render entry (core 8) or End over three written vertices (core 7), and
    // one primitive.
    void ExpectDrawn(const SessionDraw& draw) const
    {
        if (IsGen4(CurrentCore()))
        {
            EXPECT_TRUE(draw.immediate);
            EXPECT_EQ(draw.written, 3u);
        }
        else
            EXPECT_EQ(draw.rendered, 1u);
        EXPECT_EQ(Primitives(draw), 1u);
    }

    // A failed draw: the render entry answers 0 and no primitive is written.
    void ExpectFailed(const SessionDraw& draw) const
    {
        EXPECT_EQ(draw.rendered, 0u);
        EXPECT_EQ(Primitives(draw), 0u);
    }

    const KorvaTestHooks* hooks = nullptr;
};

class ProgramCache : public ProgramCacheBase, public ::testing::WithParamInterface<Core>
{
protected:
    const Core& CurrentCore() const override { return GetParam(); }
};

// The hooks are the test bundle's own: its counters move with the plug-in's allocations and not
// with the test's, and its failure switch fails the plug-in's next allocation. The shipped bundle
// exports no such entry.
TEST_P(ProgramCache, HooksReachTheBundlesOwnAllocator)
{
    ASSERT_TRUE(hooks);
    EXPECT_NE(hooks->gen4Factories->Pixel, nullptr);
    EXPECT_NE(hooks->gen6Factories->Pixel, nullptr);
    const uint64_t bundle = hooks->allocationCount(), process = kSTD::GetAllocationCount();
    const int64_t live = hooks->liveBlockCount();
    GLDSharedRec* shared = nullptr;
    ASSERT_EQ(plugin->CreateShared(&shared, 0x1, 0), kGLDNoError);
    EXPECT_GT(hooks->allocationCount(), bundle);
    EXPECT_GT(hooks->liveBlockCount(), live);
    EXPECT_EQ(kSTD::GetAllocationCount(), process);
    ASSERT_EQ(plugin->DestroyShared(shared), kGLDNoError);
    EXPECT_EQ(hooks->liveBlockCount(), live);
    {
        kstd_test::FailNthAllocation fail(1, BundleCounters(*hooks));
        shared = nullptr;
        EXPECT_NE(plugin->CreateShared(&shared, 0x1, 0), kGLDNoError);
        EXPECT_EQ(shared, nullptr);
        EXPECT_TRUE(fail.Fired());
    }
    EXPECT_EQ(hooks->liveBlockCount(), live);

    std::string error;
    std::unique_ptr<framework::Plugin> shipped = framework::Plugin::Load(KORVA_PLUGIN_PATH, &error);
    ASSERT_TRUE(shipped) << error;
    EXPECT_EQ(shipped->Symbol(kKorvaTestHooksEntry), nullptr);
}

TEST_P(ProgramCache, SecondIdenticalDrawCreatesNoKernelProgram)
{
    ASSERT_TRUE(hooks);
    CountedFactories factories(*hooks, GetParam());
    std::unique_ptr<DrawSession> session = Session();
    ExpectDrawn(session->Draw());
    const CountedFactories::Counts first = factories.Now();
    EXPECT_EQ(first.pixel, 1);
    if (IsGen4(GetParam()))
    {
        EXPECT_EQ(first.vertex, 1);
        EXPECT_EQ(first.clipper, 1);
        EXPECT_EQ(first.setup, 1);
    }
    else // each vertex variant the program loading tries is compiled when its shader is made
        EXPECT_GE(first.vertex, 1);
    // Nothing changed; then the same programs made current again, a full program rebind.
    ExpectDrawn(session->Draw());
    EXPECT_EQ(factories.Now(), first);
    session->UseProgram(Stage::Vertex, session->CurrentProgram(Stage::Vertex));
    session->UseProgram(Stage::Fragment, session->CurrentProgram(Stage::Fragment));
    ExpectDrawn(session->Draw());
    EXPECT_EQ(factories.Now(), first);
}

TEST_P(ProgramCache, NewFragmentProgramCreatesOnePixelProgram)
{
    ASSERT_TRUE(hooks);
    CountedFactories factories(*hooks, GetParam());
    std::unique_ptr<DrawSession> session = Session();
    ExpectDrawn(session->Draw());
    const int copy = session->CurrentProgram(Stage::Fragment);
    CountedFactories::Counts expected = factories.Now();
    ASSERT_EQ(session->SetProgram(Stage::Fragment, Assemble(kFragmentScaled)), kGLDNoError);
    const float half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    session->SetParameter(session->CurrentProgram(Stage::Fragment), 0, half);
    ExpectDrawn(session->Draw());
    ++expected.pixel;
    EXPECT_EQ(factories.Now(), expected);
    // Both pixel programs are kept: going back creates none, nor does a new parameter value.
    session->UseProgram(Stage::Fragment, copy);
    ExpectDrawn(session->Draw());
    const float quarter[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    session->SetParameter(session->AddProgram(Stage::Fragment, Assemble(kFragmentScaled)), 0, quarter);
    ExpectDrawn(session->Draw());
    EXPECT_EQ(factories.Now(), expected);
}

// Another texture of the same format on the unit: the draw samples it with the kernels it has.
TEST_P(ProgramCache, TextureBindCreatesNoKernelProgram)
{
    ASSERT_TRUE(hooks);
    CountedFactories factories(*hooks, GetParam());
    auto session = std::make_unique<DrawSession>(*plugin, Format());
    ASSERT_TRUE(session->Ready());
    ASSERT_EQ(session->SetProgram(Stage::Vertex, Assemble(kVertexTexcoord)), kGLDNoError);
    ASSERT_EQ(session->SetProgram(Stage::Fragment, Assemble(kFragmentSample)), kGLDNoError);
    GLDTextureRec* first = session->AddTexture2D(2, 2, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF});
    GLDTextureRec* second = session->AddTexture2D(2, 2, {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000});
    ASSERT_TRUE(first && second);
    session->BindTexture(0, first);
    ExpectDrawn(session->Draw());
    const CountedFactories::Counts made = factories.Now();
    EXPECT_EQ(made.pixel, 1);
    session->BindTexture(0, second);
    ExpectDrawn(session->Draw());
    session->BindTexture(0, first);
    ExpectDrawn(session->Draw());
    EXPECT_EQ(factories.Now(), made);
}

// A stage factory that answers an error leaves the stage without a kernel: the draw fails without
// writing a primitive, and once the factory works again the next draw draws.
TEST_P(ProgramCache, FailingStageFactoryFailsTheDrawUntilItWorksAgain)
{
    ASSERT_TRUE(hooks);
    struct Case
    {
        const char* stage;
        void (CountedFactories::*answer)(GHAL3D::RETVAL);
    };
    const Case cases[] = {{"pixel", &CountedFactories::PixelAnswers}, {"vertex", &CountedFactories::VertexAnswers}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stage);
        CountedFactories factories(*hooks, GetParam());
        std::unique_ptr<DrawSession> session = Session();
        (factories.*c.answer)(GHAL3D::RETVAL_FAILURE);
        ExpectFailed(session->Draw());
        ExpectFailed(session->Draw()); // still failing: asked again, fails again
        (factories.*c.answer)(GHAL3D::RETVAL_SUCCESS);
        ExpectDrawn(session->Draw());
        ExpectDrawn(session->Draw());
    }
}

// A program whose kernel fails to compile is a failed draw; a good program drawn next draws.
TEST_P(ProgramCache, GoodProgramDrawsAfterAFailedCompile)
{
    ASSERT_TRUE(hooks);
    CountedFactories factories(*hooks, GetParam());
    std::unique_ptr<DrawSession> session = Session();
    factories.PixelAnswers(GHAL3D::RETVAL_OUT_OF_MEMORY);
    ExpectFailed(session->Draw());
    factories.PixelAnswers(GHAL3D::RETVAL_SUCCESS);
    ASSERT_EQ(session->SetProgram(Stage::Fragment, Assemble(kFragmentScaled)), kGLDNoError);
    ExpectDrawn(session->Draw());
}

// Each allocation of a first draw failing in turn: every trial draws or writes no primitive, and
// everything the draw made is released with the session. The sweep is dealt out over shards, shard k
// taking allocations k + 1, k + 1 + kShards, ..., so that they can run side by side.
constexpr int kShards = 32;

struct SweepCase
{
    Core core;
    int shard;
};

void PrintTo(const SweepCase& c, std::ostream* os)
{
    *os << c.core.name << " shard " << c.shard;
}

class FirstDrawAllocationSweep : public ProgramCacheBase, public ::testing::WithParamInterface<SweepCase>
{
protected:
    const Core& CurrentCore() const override { return GetParam().core; }
    int CurrentShard() const { return GetParam().shard; }
};

TEST_P(FirstDrawAllocationSweep, EveryAllocationMayFail)
{
    ASSERT_TRUE(hooks);
    const kstd_test::AllocationCounters counters = BundleCounters(*hooks);
    const int shard = CurrentShard();
    bool ready = true;
    const int trials = kstd_test::ForEachAllocationFailure(
        [&](uint64_t n)
        {
            const uint64_t allocation = (n - 1) * kShards + uint64_t(shard) + 1;
            SCOPED_TRACE(::testing::Message() << "allocation " << allocation << " failing");
            const size_t kernelObjects = ksim::LiveKernelObjects(), gpuPages = ksim::GpuPages().size();
            std::unique_ptr<DrawSession> session = Session();
            if (!session->Ready())
            {
                ready = false; // a failed trial before this one left the plug-in unable to make one
                return false;
            }
            bool fired = false;
            SessionDraw draw;
            {
                kstd_test::FailNthAllocation fail(allocation, counters);
                draw = session->Draw();
                fired = fail.Fired();
            }
            const unsigned primitives = Primitives(draw);
            EXPECT_LE(primitives, 1u);
            if (draw.rendered == 1)
            {
                EXPECT_EQ(primitives, 1u) << "the render entry answered a draw it did not write";
            }
            // The failure is over: the next draw with good programs draws. (A context does not try a
            // program whose variant failed again until the program changes: new program records.)
            EXPECT_EQ(session->SetProgram(Stage::Vertex, Assemble(kVertexCopy)), kGLDNoError);
            EXPECT_EQ(session->SetProgram(Stage::Fragment, Assemble(kFragmentCopy)), kGLDNoError);
            ExpectDrawn(session->Draw());
            session.reset();
            EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
            EXPECT_EQ(ksim::LiveKernelObjects(), kernelObjects);
            EXPECT_EQ(ksim::GpuPages().size(), gpuPages);
            return fired;
        },
        8192 / kShards, counters);
    EXPECT_TRUE(ready);
    EXPECT_GT(trials, 0);
}

INSTANTIATE_TEST_SUITE_P(Cores, ProgramCache, ::testing::ValuesIn(kCores),
                         [](const ::testing::TestParamInfo<Core>& info) { return std::string(info.param.name); });

std::vector<SweepCase> SweepCases()
{
    std::vector<SweepCase> cases;
    for (const Core& core : kCores)
        for (int shard = 0; shard < kShards; ++shard)
            cases.push_back({core, shard});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Shards, FirstDrawAllocationSweep, ::testing::ValuesIn(SweepCases()),
                         [](const ::testing::TestParamInfo<SweepCase>& info)
                         { return std::string(info.param.core.name) + "Shard" + std::to_string(info.param.shard); });

} // namespace
} // namespace gldtest

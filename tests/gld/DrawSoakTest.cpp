// One context of the test bundle drawing for a long time on both render cores: a run of unchanged
// draws, then a run of draws that alternately bind another texture and set a new program parameter,
// flushed every few draws as a client would. Every sampling interval the bundle's live allocator
// bytes, the simulated driver's GPU memory in use and the CPU time per draw are taken; the byte curves
// must level off within a run (the last half's maximum not above the first half's). Time is held
// apart: after the runs, batches of draws on the soaked context alternate with batches on a fresh
// one, so that other work on the machine slows both alike, and the soaked context's fastest batch
// must be within twice the fresh one's. The short form runs in the suite; the long form (a million
// draws a run) is disabled there and run by the soak target.
#include "platform/framework/DrawSession.h"
#include "tests/gld/GldTest.h"
#include "tests/gld/support/TestBundle.h"
#include "tests/shader/support/PPStreamText.h"

#include <algorithm>
#include <time.h>

#include <cstdio>

namespace gldtest
{
namespace
{

using framework::DrawSession;
using framework::Stage;

struct SoakCore
{
    const char* name;
    uint64_t device;
    uint32_t renderer;
};

const SoakCore kSoakCores[] = {
    {"RenderCore7", ksim::kDeviceGen575, 0x4300},
    {"RenderCore8", ksim::kDeviceGen6, 0x4301},
};

void PrintTo(const SoakCore& core, std::ostream* os)
{
    *os << core.name;
}

const char* const kVertex =
    "input p position\noutput o position\noutput t texcoord 0\nMOV.MAIN O[o], I[p]\nMOV O[t], I[p]";
// The texel scaled by local parameter 0.
const char* const kFragment = "input t texcoord 0\nlocal 0\ntemps 1\noutput o color\n"
                              "TEX.MAIN T0, I[t], texture[0], 2D\nMUL O[o], T0, P[0]";

// A client flushes every so many draws (the command buffer also flushes itself when it fills).
constexpr uint32_t kFlushEvery = 50;

// CPU time of the calling thread: other processes on a loaded machine do not count.
double ThreadNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

struct Sample
{
    uint64_t liveBytes = 0;
    uint64_t gpuBytes = 0;
    double nsPerDraw = 0;
};

// One curve of a run: its first, largest and last points and whether it levels off.
struct Curve
{
    double start = 0, max = 0, end = 0, firstHalfMax = 0, lastHalfMax = 0;
    bool LevelsOff() const { return lastHalfMax <= firstHalfMax; }
};

template <class Get>
Curve CurveOf(const std::vector<Sample>& samples, Get get)
{
    Curve c;
    const size_t half = samples.size() / 2;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double v = get(samples[i]);
        double& halfMax = i < half ? c.firstHalfMax : c.lastHalfMax;
        halfMax = std::max(halfMax, v);
        c.max = std::max(c.max, v);
    }
    c.start = get(samples.front());
    c.end = get(samples.back());
    return c;
}

class DrawSoak : public GldTest, public ::testing::WithParamInterface<SoakCore>
{
protected:
    const char* PluginPath() const override { return KORVA_TEST_PLUGIN_PATH; }

    void SetUp() override
    {
        GldTest::SetUp();
        if (!plugin)
            return;
        StartOne(GetParam().device);
        hooks = TestHooks(*plugin);
    }

    GLDPixelFormatRec Format() const
    {
        const GLDPixelFormatRec f = framework::WindowPixelFormat(GetParam().renderer | (1u << 24));
        return f;
    }

    // Draw `i` of a run; with `changing`, even draws bind the other texture and odd draws set a new
    // parameter value. False (and a failure) when it was not drawn.
    static bool DrawOne(DrawSession& session, int fragment, uint32_t i, bool changing,
                        GLDTextureRec* const textures[2])
    {
        if (changing && i % 2 == 0)
            session.BindTexture(0, textures[(i / 2) % 2]);
        else if (changing)
        {
            const float v = static_cast<float>(i % 97) / 97.0f;
            const float value[4] = {v, 1.0f - v, 0.5f, 1.0f};
            session.SetParameter(fragment, 0, value);
        }
        const bool flush = i % kFlushEvery == 0;
        if (flush)
            ksim::ClearCalls(); // the stand-in's own log; the flush reads only its calls
        const framework::SessionDraw draw = session.Draw(flush);
        // Core 8 draws through the render entry, core 7 leaves it to Begin and End.
        if (draw.rendered != 1 && draw.written != 3)
        {
            ADD_FAILURE() << "draw " << i << " was not drawn";
            return false;
        }
        return true;
    }

    // CPU time per draw of `draws` draws (a multiple of the flush interval), or a negative time when
    // one was not drawn.
    static double TimedBatch(DrawSession& session, uint32_t draws, bool changing, GLDTextureRec* const textures[2])
    {
        const int fragment = session.CurrentProgram(Stage::Fragment);
        const double started = ThreadNs();
        for (uint32_t i = 1; i <= draws; ++i)
            if (!DrawOne(session, fragment, i, changing, textures))
                return -1;
        const double ns = (ThreadNs() - started) / draws;
        ksim::ClearSubmittedBuffers();
        return ns;
    }

    // `draws` draws, sampled every `interval` (a multiple of the flush interval).
    std::vector<Sample> Run(DrawSession& session, uint32_t draws, uint32_t interval, bool changing,
                            GLDTextureRec* const textures[2])
    {
        std::vector<Sample> samples;
        const int fragment = session.CurrentProgram(Stage::Fragment);
        double started = ThreadNs();
        for (uint32_t i = 1; i <= draws; ++i)
        {
            if (!DrawOne(session, fragment, i, changing, textures))
                return samples;
            if (i % interval == 0)
            {
                Sample s;
                s.nsPerDraw = (ThreadNs() - started) / interval;
                s.liveBytes = hooks->liveByteCount();
                s.gpuBytes = ksim::GpuMemoryInUse();
                samples.push_back(s);
                ksim::ClearSubmittedBuffers();
                started = ThreadNs();
            }
        }
        return samples;
    }

    void Report(const char* run, const std::vector<Sample>& samples)
    {
        ASSERT_GE(samples.size(), 4u) << run;
        const Curve live = CurveOf(samples, [](const Sample& s) { return double(s.liveBytes); });
        const Curve gpu = CurveOf(samples, [](const Sample& s) { return double(s.gpuBytes); });
        const Curve time = CurveOf(samples, [](const Sample& s) { return s.nsPerDraw; });
        std::printf("%s %s: live bytes start %.0f max %.0f end %.0f (%s); GPU bytes start %.0f max %.0f end "
                    "%.0f (%s); ns/draw start %.0f max %.0f end %.0f\n",
                    GetParam().name, run, live.start, live.max, live.end, live.LevelsOff() ? "level" : "GROWS",
                    gpu.start, gpu.max, gpu.end, gpu.LevelsOff() ? "level" : "GROWS", time.start, time.max, time.end);
        EXPECT_TRUE(live.LevelsOff()) << run << ": live bytes " << live.firstHalfMax << " then " << live.lastHalfMax;
        EXPECT_TRUE(gpu.LevelsOff()) << run << ": GPU bytes " << gpu.firstHalfMax << " then " << gpu.lastHalfMax;
    }

    // The soaked context's time per draw against a fresh context's, in alternating batches: the
    // fastest batch of each (other work only slows a batch), the soaked within twice the fresh.
    void CompareTime(DrawSession& soaked, GLDTextureRec* const soakedTextures[2], bool changing)
    {
        DrawSession fresh(*plugin, Format());
        ASSERT_TRUE(fresh.Ready());
        GLDTextureRec* freshTextures[2] = {};
        Prepare(fresh, freshTextures);
        if (HasFatalFailure())
            return;
        constexpr uint32_t kBatch = 500, kRounds = 12;
        ASSERT_GE(TimedBatch(fresh, 2 * kBatch, changing, freshTextures), 0); // programs built, caches warm
        double soakedNs = 0, freshNs = 0;
        for (uint32_t round = 0; round < kRounds; ++round)
        {
            const double a = TimedBatch(soaked, kBatch, changing, soakedTextures);
            const double b = TimedBatch(fresh, kBatch, changing, freshTextures);
            ASSERT_TRUE(a >= 0 && b >= 0);
            soakedNs = round == 0 ? a : std::min(soakedNs, a);
            freshNs = round == 0 ? b : std::min(freshNs, b);
        }
        std::printf("%s %s: ns/draw soaked %.0f fresh %.0f\n", GetParam().name, changing ? "changing" : "unchanged",
                    soakedNs, freshNs);
        EXPECT_LE(soakedNs, 2 * freshNs) << (changing ? "changing" : "unchanged") << ": ns per draw soaked "
                                         << soakedNs << ", fresh " << freshNs;
    }

    // The programs, the two textures (the first bound) and parameter 0 of the draws.
    void Prepare(DrawSession& session, GLDTextureRec* textures[2])
    {
        std::string error;
        std::vector<uint64_t> vertex, fragment;
        ASSERT_TRUE(shadertest::AssemblePPStream(kVertex, &vertex, &error)) << error;
        ASSERT_TRUE(shadertest::AssemblePPStream(kFragment, &fragment, &error)) << error;
        ASSERT_EQ(session.SetProgram(Stage::Vertex, vertex), kGLDNoError);
        ASSERT_EQ(session.SetProgram(Stage::Fragment, fragment), kGLDNoError);
        textures[0] = session.AddTexture2D(2, 2, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF});
        textures[1] = session.AddTexture2D(2, 2, {0xFF808080, 0xFF000000, 0xFF000000, 0xFF808080});
        ASSERT_TRUE(textures[0] && textures[1]);
        session.BindTexture(0, textures[0]);
        const float one[4] = {1, 1, 1, 1};
        session.SetParameter(session.CurrentProgram(Stage::Fragment), 0, one);
    }

    void Soak(uint32_t unchanged, uint32_t changing, uint32_t interval)
    {
        ASSERT_TRUE(hooks);
        DrawSession session(*plugin, Format());
        ASSERT_TRUE(session.Ready());
        GLDTextureRec* textures[2] = {};
        Prepare(session, textures);
        if (HasFatalFailure())
            return;
        Report("unchanged", Run(session, unchanged, interval, false, textures));
        Report("changing", Run(session, changing, interval, true, textures));
        CompareTime(session, textures, false);
        CompareTime(session, textures, true);
    }

    const KorvaTestHooks* hooks = nullptr;
};

// The changing draws' live bytes climb for some 16,000 draws before they level, so that run is long
// enough for its first half to hold the climb.
TEST_P(DrawSoak, LiveBytesGpuMemoryAndDrawTimeLevelOff)
{
    Soak(10000, 40000, 1000);
}

// The long form: run by the soak target in the release build.
TEST_P(DrawSoak, DISABLED_MillionDraws)
{
    Soak(1000000, 1000000, 10000);
}

INSTANTIATE_TEST_SUITE_P(Cores, DrawSoak, ::testing::ValuesIn(kSoakCores),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace gldtest

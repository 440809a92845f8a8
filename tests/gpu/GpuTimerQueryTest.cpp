// Timer queries through the GL path around draws and clears on render cores 8 and 7, their buffers run
// by the GPU model: GL's time-elapsed answer is, in nanoseconds, the timestamp ticks between the query's
// two timestamp writes (80 ns a tick), and a time stamp the ticks at its write. The model's clock takes
// one tick a command; the ticks a query spans are counted here from the command decoder's reading of
// the buffers, the clock started just below 2^32 so that the span crosses the low word's carry.
#include "platform/framework/DrawSession.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/CommandDecoder/CommandDecoder.h"
#include "tools/GpuModel/GpuModel.h"

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kWindowBytes = 1024 * 768 * 4;
constexpr uint32_t kTimeElapsed = 1, kTimeStamp = 5;
constexpr uint32_t kResult = 0x8866, kResultAvailable = 0x8867;
constexpr uint32_t kClearColour = 0x4000, kClearDepth = 0x100;
constexpr uint64_t kNanosecondsPerTick = 80;
constexpr uint16_t kFloat = 0x1406;

class GpuTimerQuery : public ::testing::TestWithParam<uint32_t>, protected gputest::LoadedPlugin
{
protected:
    uint32_t RenderCore() const { return GetParam() == ksim::kDeviceGen575 ? 7 : 8; }

    void SetUp() override
    {
        LoadPlugin(GetParam());
        gl = std::make_unique<framework::DrawSession>(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
        ASSERT_TRUE(gl->Ready());
        std::tie(colour, depth) = MakeWindowObjects(kWindowBytes);
        ASSERT_NO_FATAL_FAILURE(
            gputest::SetPrograms(*gl, "input p position\noutput o position\nMOV.MAIN O[o], I[p]",
                                 "input c primary\noutput o color\nliteral 1 0.5 0 1\nMOV.MAIN O[o], P[0]"));
        const float positions[9] = {-0.75f, -0.25f, 0.0f, 0.5f, -0.5f, 0.25f, 0.125f, 0.875f, 0.5f};
        std::vector<uint8_t> bytes(sizeof positions);
        memcpy(bytes.data(), positions, sizeof positions);
        ASSERT_EQ(gl->SetArray(0, bytes, kFloat, 3, 12), kGLDNoError);
        gputest::SetViewport(*gl, 8, 4, 64, 48);
    }
    void TearDown() override
    {
        gl.reset();
        UnloadPlugin();
    }

    // A draw of the triangle, left in the command buffer (no flush).
    void DrawTriangle()
    {
        const framework::SessionDraw draw = gl->Draw(false);
        if (RenderCore() == 8)
            ASSERT_EQ(draw.rendered, 1u);
        else
            ASSERT_TRUE(draw.immediate) << "core 7's render entry leaves the draw to the framework";
    }

    // The commands of the buffers in the order they run, as the decoder reads them (a token as one
    // command: the kernel driver leaves a no-op where it stood), and the positions of the pipe controls
    // whose post-sync operation writes the timestamp (3).
    std::vector<size_t> TimestampWrites(const std::vector<ksim::SubmittedBuffer>& buffers, size_t* commands)
    {
        std::vector<size_t> at;
        size_t n = 0;
        for (const ksim::SubmittedBuffer& b : buffers)
        {
            std::vector<cmdDecode::SCommand> decoded;
            EXPECT_TRUE(cmdDecode::DecodeClientBuffer(
                b.bytes, RenderCore() == 7 ? cmdDecode::EGeneration::Gen4 : cmdDecode::EGeneration::Gen6, decoded));
            for (const cmdDecode::SCommand& c : decoded)
            {
                if (c.name == "PipeControl" && c.Get("postSync") == 3)
                    at.push_back(n);
                ++n;
            }
        }
        *commands = n;
        return at;
    }

    // Runs the buffers on a model whose clock starts at `start`.
    void Run(gpuModel::CGpuModel& model, const std::vector<ksim::SubmittedBuffer>& buffers, uint64_t start)
    {
        gputest::GiveWindows(model, buffers, colour, depth);
        gputest::FillWindow(model, colour, depth, kWindowBytes, 0x5A);
        model.SetTimestamp(start);
        try
        {
            model.Run(buffers);
        }
        catch (const gpuModel::CModelFault& fault)
        {
            FAIL() << fault.what();
        }
    }

    uint64_t Answer(GLDQueryRec* query, uint32_t pname)
    {
        uint64_t out = 0xDEAD;
        EXPECT_EQ(plugin->GetQueryInfo(gl->Context(), query, pname, &out), kGLDNoError);
        return out;
    }

    std::unique_ptr<framework::DrawSession> gl;
    gputest::SObject colour, depth;
};

// GL_TIME_ELAPSED begun before and ended after one draw, a clear and two draws, or a colour and a depth
// clear: two timestamp writes, and GL's answer is the ticks from the first to the second times 80 ns,
// with the clock's low word carried in between. Not available before the buffers ran.
TEST_P(GpuTimerQuery, TimeElapsedIsTheTicksBetweenItsTwoTimestampsInNanoseconds)
{
    struct Case
    {
        const char* name;
        std::function<void()> work;
    };
    const Case cases[] = {
        {"one draw", [&] { DrawTriangle(); }},
        {"a clear and two draws",
         [&]
         {
             uint32_t answer = 0;
             ASSERT_TRUE(gl->Clear(kClearColour, &answer));
             DrawTriangle();
             DrawTriangle();
         }},
        {"clears only",
         [&]
         {
             uint32_t answer = 0;
             ASSERT_TRUE(gl->Clear(kClearColour | kClearDepth, &answer));
         }},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        GLDQueryRec* query = nullptr;
        ASSERT_EQ(plugin->CreateQuery(gl->Context(), &query), kGLDNoError);
        ASSERT_TRUE(gl->Update());
        ksim::ClearSubmittedBuffers();
        gl->SetQuery(kTimeElapsed, query);
        ASSERT_TRUE(gl->Update());
        ASSERT_NO_FATAL_FAILURE(k.work());
        gl->SetQuery(kTimeElapsed, nullptr);
        ASSERT_TRUE(gl->Update());
        ASSERT_TRUE(gl->Flush());
        const std::vector<ksim::SubmittedBuffer> buffers = ksim::SubmittedBuffers();
        ASSERT_FALSE(buffers.empty());
        EXPECT_EQ(Answer(query, kResultAvailable), 0u) << "nothing ran the query's writes yet";

        size_t commands = 0;
        const std::vector<size_t> writes = TimestampWrites(buffers, &commands);
        ASSERT_EQ(writes.size(), 2u) << "the query's begin and end";
        const uint64_t ticks = writes[1] - writes[0];
        ASSERT_GT(ticks, 4u);
        // The begin's write stores start + its position + 1; the clock's low word carries between the writes.
        const uint64_t start = (1ull << 32) - writes[0] - 3;
        gpuModel::CGpuModel model(RenderCore());
        ASSERT_NO_FATAL_FAILURE(Run(model, buffers, start));
        EXPECT_EQ(model.Executed().at("PipeControl timestamp"), 2u);
        EXPECT_EQ(model.Timestamp(), start + commands) << "one tick a command";

        EXPECT_EQ(Answer(query, kResultAvailable), 1u);
        EXPECT_EQ(Answer(query, kResult), ticks * kNanosecondsPerTick);
        EXPECT_EQ(plugin->DestroyQuery(gl->Context(), query), kGLDNoError);
    }
}

// A time stamp (glQueryCounter) after a draw: one timestamp write, and GL's answer is the ticks it
// stores times 80 ns, above 2^32 ticks.
TEST_P(GpuTimerQuery, ATimeStampIsItsTicksInNanoseconds)
{
    GLDQueryRec* query = nullptr;
    ASSERT_EQ(plugin->CreateQuery(gl->Context(), &query), kGLDNoError);
    ASSERT_TRUE(gl->Update());
    ksim::ClearSubmittedBuffers();
    ASSERT_NO_FATAL_FAILURE(DrawTriangle());
    gl->SetQuery(kTimeStamp, query);
    ASSERT_TRUE(gl->Update());
    gl->SetQuery(kTimeStamp, nullptr);
    ASSERT_TRUE(gl->Update());
    ASSERT_TRUE(gl->Flush());
    const std::vector<ksim::SubmittedBuffer> buffers = ksim::SubmittedBuffers();
    size_t commands = 0;
    const std::vector<size_t> writes = TimestampWrites(buffers, &commands);
    ASSERT_EQ(writes.size(), 1u);
    const uint64_t start = 0x123456789ull;
    gpuModel::CGpuModel model(RenderCore());
    ASSERT_NO_FATAL_FAILURE(Run(model, buffers, start));
    EXPECT_EQ(Answer(query, kResultAvailable), 1u);
    EXPECT_EQ(Answer(query, kResult), (start + writes[0] + 1) * kNanosecondsPerTick);
    EXPECT_EQ(plugin->DestroyQuery(gl->Context(), query), kGLDNoError);
}

INSTANTIATE_TEST_SUITE_P(Cores, GpuTimerQuery, ::testing::Values(ksim::kDeviceGen6, ksim::kDeviceGen575),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return std::string(info.param == ksim::kDeviceGen575 ? "Core7" : "Core8"); });

} // namespace

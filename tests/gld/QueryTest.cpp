// GL queries through the loaded plug-in on each device: the framework makes a query current around a
// draw, the plug-in writes the query's pipe controls at its slot of the query buffer (the depth count or
// the timestamp, then the sequence number), and the result the framework reads back is made from what the
// query buffer's memory holds once those writes land. The simulated driver runs no GPU command: the tests
// write the values at the addresses the decoded pipe controls name, as the GPU would.
#include <string.h>

#include "platform/framework/DrawSession.h"
#include "platform/framework/FirstTriangle.h"
#include "tests/gld/GldTest.h"
#include "tests/gld/support/ProgramText.h"
#include "tools/CommandDecoder/CommandDecoder.h"

namespace gldtest
{
namespace
{

// Framework query targets and the query-info names.
constexpr uint32_t kSamplesPassed = 0, kTimeElapsed = 1, kTimeStamp = 5;
constexpr uint32_t kQueryResult = 0x8866, kQueryResultAvailable = 0x8867;
// Post-sync operations of a pipe control.
constexpr uint64_t kWriteImmediate = 1, kWriteDepthCount = 2, kWriteTimestamp = 3;
// The query buffer: a 32-byte header, then 48-byte slots; a slot's begin value and sequence at 0 and 8,
// its end value and sequence at 24 and 32.
constexpr uint64_t kHeaderBytes = 32, kSlotBytes = 48, kEndField = 24;
constexpr uint64_t kNanosecondsPerTick = 80;

struct Core
{
    const char* name;
    uint64_t device;
    uint32_t rendererID;
    cmdDecode::EGeneration generation;
};
void PrintTo(const Core& core, std::ostream* os)
{
    *os << core.name;
}

const Core kCores[] = {{"RenderCore7", ksim::kDeviceGen575, 0x4300, cmdDecode::EGeneration::Gen4},
                       {"RenderCore8", ksim::kDeviceGen6, 0x4301, cmdDecode::EGeneration::Gen6}};

// Programs that draw on both cores (core 7 draws through the framework's Begin and End).
const char* const kVertexProgram = "input p position\noutput o position\nMOV.MAIN O[o], I[p]";
const char* const kFragmentProgram = "input c primary\noutput o color\nliteral 1 0 0 1\nMOV.MAIN O[o], P[0]";

// A pipe control that writes into the query buffer, or a primitive, in stream order.
struct Event
{
    bool primitive = false;
    uint64_t postSync = 0;
    uint64_t address = 0;
    uint64_t value = 0;
    cmdDecode::SCommand command; // the decoded pipe control
};

// A query write as the pipe-control definitions make it from the transport's flags and operation: the
// samples-passed pair takes flags 0x100000 with operation 2 then flags 0 with operation 1; the timer pair
// flags 0 with operation 3 then 1. No cache is flushed or invalidated; the address is a global one.
// Render core 7 (4 dwords): depth stall exactly with operation 2, the depth-cache flush inhibited (no
// depth flush asked, no workaround). Render core 8 (5 dwords): depth stall from flags bit 20, the
// command-streamer stall exactly with operation 1 (no workaround); count and timestamp values are 0.
void ExpectWrite(cmdDecode::EGeneration generation, const Event& e, uint64_t postSync, uint64_t address,
                 uint64_t value)
{
    const cmdDecode::SCommand& c = e.command;
    ASSERT_FALSE(e.primitive);
    EXPECT_EQ(c.name, "PipeControl");
    EXPECT_EQ(c.Get("postSync"), postSync);
    EXPECT_EQ(c.Get("address"), address);
    EXPECT_EQ(c.Get("value"), postSync == kWriteImmediate ? value : 0);
    EXPECT_EQ(c.Get("depthStall"), postSync == kWriteDepthCount ? 1u : 0u);
    ASSERT_TRUE(c.Has("globalAddress"));
    EXPECT_EQ(c.Get("globalAddress"), 1u);
    const bool gen6 = generation == cmdDecode::EGeneration::Gen6;
    EXPECT_EQ(c.dwords, gen6 ? 5u : 4u);
    const char* const zero6[] = {"depthCacheFlush",          "stateCacheInvalidate",       "constantCacheInvalidate",
                                 "vertexFetchInvalidate",    "textureCacheInvalidate",     "instructionCacheInvalidate",
                                 "renderTargetCacheFlush"};
    const char* const zero4[] = {"notify", "indirectStatePointersDisable", "textureCacheInvalidate",
                                 "instructionCacheInvalidate", "writeCacheFlush"};
    if (gen6)
    {
        for (const char* field : zero6)
        {
            ASSERT_TRUE(c.Has(field)) << field;
            EXPECT_EQ(c.Get(field), 0u) << field;
        }
        ASSERT_TRUE(c.Has("commandStreamerStall"));
        EXPECT_EQ(c.Get("commandStreamerStall"), postSync == kWriteImmediate ? 1u : 0u);
    }
    else
    {
        for (const char* field : zero4)
        {
            ASSERT_TRUE(c.Has(field)) << field;
            EXPECT_EQ(c.Get(field), 0u) << field;
        }
        ASSERT_TRUE(c.Has("depthCacheFlushInhibit"));
        EXPECT_EQ(c.Get("depthCacheFlushInhibit"), 1u);
    }
}

// One expected event: a write (post-sync operation, field of the slot, immediate value) or, with
// operation 0, the primitive.
struct Expected
{
    uint64_t postSync, field, value;
};

// The events, in order, against the expected ones at the slot's address.
void ExpectEvents(cmdDecode::EGeneration generation, const std::vector<Event>& events, uint64_t slot,
                  const std::vector<Expected>& expected)
{
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(i);
        if (expected[i].postSync == 0)
            EXPECT_TRUE(events[i].primitive);
        else
            ExpectWrite(generation, events[i], expected[i].postSync, slot + expected[i].field, expected[i].value);
    }
}

// The query buffer's GPU address: the one registered page whose header holds its own address at 0 and
// its GPU address at 8.
uint64_t QueryBufferAddress()
{
    uint64_t found = 0;
    for (const ksim::GpuPage& page : ksim::GpuPages())
    {
        uint64_t header[2] = {};
        if (page.size < sizeof header)
            continue;
        memcpy(header, reinterpret_cast<const void*>(static_cast<uintptr_t>(page.clientAddress)), sizeof header);
        if (header[0] == page.clientAddress && header[1] == page.gpuAddress)
        {
            EXPECT_EQ(found, 0u) << "two query buffers";
            found = page.gpuAddress;
        }
    }
    EXPECT_NE(found, 0u) << "no query buffer";
    return found;
}

// The handed-over buffers decoded into the pipe controls writing into the query buffer and the
// primitives, in order.
std::vector<Event> EventsOf(const std::vector<ksim::SubmittedBuffer>& submitted, cmdDecode::EGeneration generation,
                            uint64_t buffer)
{
    std::vector<Event> events;
    EXPECT_FALSE(submitted.empty());
    for (const ksim::SubmittedBuffer& b : submitted)
    {
        std::vector<cmdDecode::SCommand> commands;
        EXPECT_TRUE(cmdDecode::DecodeClientBuffer(b.bytes, generation, commands));
        for (const cmdDecode::SCommand& c : commands)
        {
            Event e;
            if (c.name == "3DPrimitive")
                e.primitive = true;
            else if (c.name == "PipeControl" && c.Get("postSync") != 0 && c.Get("address") >= buffer &&
                     c.Get("address") < buffer + 4096)
            {
                e.postSync = c.Get("postSync");
                e.address = c.Get("address");
                e.value = c.Get("value");
                e.command = c;
            }
            else
                continue;
            events.push_back(e);
        }
    }
    return events;
}

class Query : public GldTest, public ::testing::WithParamInterface<Core>
{
protected:
    void SetUp() override
    {
        GldTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        StartOne(GetParam().device);
        session = std::make_unique<framework::DrawSession>(
            *plugin, framework::WindowPixelFormat(GetParam().rendererID | (1u << 24)));
        ASSERT_TRUE(session->Ready());
        ASSERT_EQ(session->SetProgram(framework::Stage::Vertex, Assemble(kVertexProgram)), kGLDNoError);
        ASSERT_EQ(session->SetProgram(framework::Stage::Fragment, Assemble(kFragmentProgram)), kGLDNoError);
        // Two queries: the second takes slot 1, so that its slot's place in the buffer shows.
        ASSERT_EQ(plugin->CreateQuery(session->Context(), &first), kGLDNoError);
        ASSERT_EQ(plugin->CreateQuery(session->Context(), &query), kGLDNoError);
        ASSERT_NE(query, nullptr);
        buffer = QueryBufferAddress();
        ASSERT_NE(buffer, 0u);
    }

    void TearDown() override
    {
        if (session)
        {
            for (GLDQueryRec* q : {query, first})
            {
                if (q)
                {
                    EXPECT_EQ(plugin->DestroyQuery(session->Context(), q), kGLDNoError);
                }
            }
            session->End();
            session.reset();
        }
        EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
        GldTest::TearDown();
    }

    // The query current on the target around one draw, ended at the flush that follows: the buffers
    // handed over, decoded into the pipe controls writing into the query buffer and the primitives.
    std::vector<Event> DrawWithQuery(uint32_t target)
    {
        const framework::SessionDraw draw = session->DrawWithQuery(target, query);
        // The CPU wrote nothing the handed-over buffers still had the GPU write.
        EXPECT_TRUE(ksim::ReuseViolations().empty());
        return EventsOf(draw.submitted, GetParam().generation, buffer);
    }

    // Slot 1's field at the byte offset.
    uint64_t Field(uint64_t offset) const { return buffer + kHeaderBytes + kSlotBytes + offset; }

    // What the GPU writes for a pipe control: the count or timestamp given, or its immediate value.
    static void Land(const Event& e, uint64_t counted)
    {
        void* host = ksim::HostAddressOfGpu(e.address);
        ASSERT_NE(host, nullptr) << "address " << e.address;
        const uint64_t value = e.postSync == kWriteImmediate ? e.value : counted;
        memcpy(host, &value, 8);
    }

    uint64_t Info(uint32_t pname)
    {
        uint64_t out = 0xDEAD;
        EXPECT_EQ(plugin->GetQueryInfo(session->Context(), query, pname, &out), kGLDNoError);
        return out;
    }

    std::unique_ptr<framework::DrawSession> session;
    GLDQueryRec* first = nullptr;
    GLDQueryRec* query = nullptr;
    uint64_t buffer = 0; // the query buffer's GPU address
};

// Begun and ended around a draw, a samples-passed query writes its slot: before the primitive the depth
// count (with a depth stall) at the begin value and the sequence 1 after it, after the primitive the
// depth count at the end value and the sequence 2. With the GPU's writes landed the result is the
// difference of the two counts, and the query reads as available.
TEST_P(Query, SamplesPassedAroundADrawWritesTheDepthCountsAndReadsTheirDifference)
{
    const std::vector<Event> events = DrawWithQuery(kSamplesPassed);
    ExpectEvents(GetParam().generation, events, Field(0),
                 {{kWriteDepthCount, 0, 0},
                  {kWriteImmediate, 8, 1},
                  {0, 0, 0},
                  {kWriteDepthCount, kEndField, 0},
                  {kWriteImmediate, kEndField + 8, 2}});
    ASSERT_FALSE(HasFailure());

    // Nothing counted yet: not available.
    EXPECT_EQ(Info(kQueryResultAvailable), 0u);
    Land(events[0], 1000);
    Land(events[1], 0);
    Land(events[3], 1234);
    Land(events[4], 0);
    EXPECT_EQ(Info(kQueryResultAvailable), 1u);
    EXPECT_EQ(Info(kQueryResult), 234u);
}

// A time-elapsed query writes timestamps (no depth stall) where the samples-passed query writes counts;
// its result is the tick difference in nanoseconds (80 a tick).
TEST_P(Query, TimeElapsedAroundADrawWritesTimestamps)
{
    const std::vector<Event> events = DrawWithQuery(kTimeElapsed);
    ExpectEvents(GetParam().generation, events, Field(0),
                 {{kWriteTimestamp, 0, 0},
                  {kWriteImmediate, 8, 1},
                  {0, 0, 0},
                  {kWriteTimestamp, kEndField, 0},
                  {kWriteImmediate, kEndField + 8, 2}});
    ASSERT_FALSE(HasFailure());
    Land(events[0], 0x100000000ull + 7);
    Land(events[1], 0);
    Land(events[3], 0x100000000ull + 10);
    Land(events[4], 0);
    EXPECT_EQ(Info(kQueryResult), 3 * kNanosecondsPerTick);
}

// A time-stamp query writes one timestamp and its sequence when it is begun and nothing when it ends;
// it is complete once that begin lands, and reads the timestamp in nanoseconds.
TEST_P(Query, TimeStampWritesOneTimestamp)
{
    const std::vector<Event> events = DrawWithQuery(kTimeStamp);
    ExpectEvents(GetParam().generation, events, Field(0),
                 {{kWriteTimestamp, 0, 0}, {kWriteImmediate, 8, 1}, {0, 0, 0}});
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(Info(kQueryResultAvailable), 0u);
    Land(events[0], 12345);
    Land(events[1], 0);
    EXPECT_EQ(Info(kQueryResultAvailable), 1u);
    EXPECT_EQ(Info(kQueryResult), 12345 * kNanosecondsPerTick);
}

// Conditional-render modes.
constexpr uint16_t kWait = 0x8E13, kNoWait = 0x8E14, kByRegionWait = 0x8E15, kByRegionNoWait = 0x8E16;

unsigned PrimitivesOf(const std::vector<ksim::SubmittedBuffer>& submitted, cmdDecode::EGeneration generation)
{
    unsigned n = 0;
    for (const ksim::SubmittedBuffer& b : submitted)
    {
        std::vector<cmdDecode::SCommand> commands;
        EXPECT_TRUE(cmdDecode::DecodeClientBuffer(b.bytes, generation, commands));
        for (const cmdDecode::SCommand& c : commands)
            n += c.name == "3DPrimitive" ? 1u : 0u;
    }
    return n;
}

// A draw under conditional rendering on the query, in the mode; the triangle's position from its
// buffer object or from client memory (then render core 8 too leaves the draw to the framework's
// Begin and End). Answers the primitives the flush handed over; conditional rendering ends after it.
class ConditionalRender : public Query
{
protected:
    unsigned DrawUnderCondition(uint16_t mode, bool clientPosition)
    {
        if (clientPosition)
            session->SetClientArray(0, kPositions, 0x1406, 3, 12);
        session->SetConditionalRender(query, mode);
        const framework::SessionDraw draw = session->Draw();
        const bool framework = GetParam().generation != cmdDecode::EGeneration::Gen6 || clientPosition;
        EXPECT_EQ(draw.immediate, framework);
        EXPECT_EQ(draw.rendered, framework ? 0u : 1u); // a skipped draw is handled
        session->SetConditionalRender(nullptr, 0);
        if (clientPosition)
        {
            // The position from a buffer object again.
            std::vector<uint8_t> bytes(sizeof kPositions);
            memcpy(bytes.data(), kPositions, bytes.size());
            EXPECT_EQ(session->SetArray(0, bytes, 0x1406, 3, 12), kGLDNoError);
        }
        EXPECT_TRUE(session->Update());
        return PrimitivesOf(draw.submitted, GetParam().generation);
    }

    static constexpr float kPositions[9] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.5f, 0.0f};
};

// With the samples-passed result landed, both draw entries skip the draw of a query that passed no
// sample (begin and end counts equal) and draw for one that passed some, in every mode.
TEST_P(ConditionalRender, AQueryThatPassedNoSampleSkipsTheDraw)
{
    for (const uint64_t passed : {uint64_t(0), uint64_t(234)})
        for (const uint16_t mode : {kWait, kNoWait, kByRegionWait, kByRegionNoWait})
            for (const bool clientPosition : {false, true})
            {
                SCOPED_TRACE("passed " + std::to_string(passed) + ", mode " + std::to_string(mode) +
                             (clientPosition ? ", client position" : ", buffer object"));
                const std::vector<Event> events = DrawWithQuery(kSamplesPassed);
                ASSERT_EQ(events.size(), 5u);
                Land(events[0], 1000);
                Land(events[1], 0);
                Land(events[3], 1000 + passed);
                Land(events[4], 0);
                EXPECT_EQ(DrawUnderCondition(mode, clientPosition), passed ? 1u : 0u);
            }
}

// While the result is not available (the GPU has not written it), the waiting modes read it as it is
// (no sample here: the draw is skipped) and the two no-wait modes draw.
TEST_P(ConditionalRender, TheNoWaitModesDrawWhileTheResultIsNotAvailable)
{
    const struct
    {
        uint16_t mode;
        unsigned primitives;
    } cases[] = {{kWait, 0}, {kNoWait, 1}, {kByRegionWait, 0}, {kByRegionNoWait, 1}};
    for (const auto& c : cases)
        for (const bool clientPosition : {false, true})
        {
            SCOPED_TRACE("mode " + std::to_string(c.mode) + (clientPosition ? ", client position" : ""));
            ASSERT_EQ(DrawWithQuery(kSamplesPassed).size(), 5u);
            EXPECT_EQ(Info(kQueryResultAvailable), 0u);
            EXPECT_EQ(DrawUnderCondition(c.mode, clientPosition), c.primitives);
        }
}

INSTANTIATE_TEST_SUITE_P(Cores, ConditionalRender, ::testing::ValuesIn(kCores),
                         [](const ::testing::TestParamInfo<Core>& info) { return std::string(info.param.name); });

// The host's program draw: asked to count the samples, the first triangle's draw is the query's, begun
// at the draw and ended at the flush, so that the flushed buffer holds both pairs of writes (slot 0).
class FirstTriangleQuery : public GldTest, public ::testing::WithParamInterface<Core>
{
};

TEST_P(FirstTriangleQuery, CountingTheSamplesPutsTheQueryAroundTheDraw)
{
    StartOne(GetParam().device);
    GLDSharedRec* shared = nullptr;
    ASSERT_EQ(plugin->CreateShared(&shared, 0x1, 0), kGLDNoError);
    const std::vector<uint64_t> vertexWords = Assemble(kVertexProgram), fragmentWords = Assemble(kFragmentProgram);
    GLDPipelineProgramObjectRec vertex = {}, fragment = {};
    vertex.stage = 0;
    vertex.stream = reinterpret_cast<const _PPStreamToken*>(vertexWords.data());
    fragment.stage = 2;
    fragment.stream = reinterpret_cast<const _PPStreamToken*>(fragmentWords.data());
    std::vector<Event> events;
    uint64_t buffer = 0;
    const framework::TriangleDraw draw = framework::DrawFirstTriangle(
        *plugin, shared, framework::WindowPixelFormat(GetParam().rendererID | (1u << 24)), &vertex, &fragment,
        [&](const framework::TriangleDraw& flushed)
        {
            buffer = QueryBufferAddress();
            events = EventsOf(flushed.submitted, GetParam().generation, buffer);
        },
        true);
    EXPECT_EQ(draw.query, kGLDNoError);
    ExpectEvents(GetParam().generation, events, buffer + kHeaderBytes,
                 {{kWriteDepthCount, 0, 0},
                  {kWriteImmediate, 8, 1},
                  {0, 0, 0},
                  {kWriteDepthCount, kEndField, 0},
                  {kWriteImmediate, kEndField + 8, 2}});
    EXPECT_EQ(plugin->DestroyShared(shared), kGLDNoError);
    EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cores, FirstTriangleQuery, ::testing::ValuesIn(kCores),
                         [](const ::testing::TestParamInfo<Core>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Cores, Query, ::testing::ValuesIn(kCores),
                         [](const ::testing::TestParamInfo<Core>& info) { return std::string(info.param.name); });

} // namespace
} // namespace gldtest

// The automatic (stream-output driven) draw: the vertex count from the counts the GPU wrote, the
// refusals and what each generation writes with them, the pass-through source and the every-fourth-count
// workaround.
#include "GHAL3D/core/PrimitiveProcessor.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/SurfaceState.h"
#include "tests/hal/support/RealContext.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace GHAL3D;
using halTest::CRealContext;

namespace
{

// Drives SendPrimitiveAuto against a real context and reads back both the bytes it writes and the
// state it changes. The fixture fills a private resource with counts and describes it in
// State().autoSource; Draw then runs the call on a local buffer and reports the result, the
// decoded command and whether the issued tag moved. A test alters one part of that source at a
// time and draws again. The parameterised tests run on render cores 7 and 8, because a refused
// draw leaves different output on each. The buffer is deleted in TearDown, while the context that
// owns its resource manager still exists.
class AutoDrawTest : public ::testing::TestWithParam<uint32_t>
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(1u, m_Ctx.created);
        ASSERT_EQ(RETVAL_SUCCESS, CPrivateResource::Create(m_Ctx.context->GetResourceManager(),
                                                           PRIVATE_RESOURCE_TYPE_GENERAL, 256, 0, m_Buffer));
        SetCounts({5, 9, 7});
        SAutoDrawSource& s = m_Ctx.State().autoSource;
        s.Topology = 3;
        s.PassThrough = false;
        s.Buffer = m_Buffer;
        s.BufferStateKind = SURFACE_TYPE_STREAM_OUTPUT;
        s.BufferStride = 16;
        s.BufferOffset = 8;
        s.StartOffset = 24;
        s.VertexStride = 16;
        // The flag is needed as well as the filled-in source: with it cleared, the draw returns
        // RETVAL_FAILURE and writes nothing on either core.
        m_Ctx.State().hasAutoSource = true;
    }
    void TearDown() override { CPrivateResource::Delete(m_Buffer); }

    bool Gen6() const { return GetParam() == 8; }
    // Clears all 256 bytes before copying, so counts from an earlier case cannot win the search
    // for the largest. After {5, 9, 7}, writing just {1} would otherwise leave the 9 in place. The
    // buffer has room for at most 64 counts.
    void SetCounts(const std::vector<uint32_t>& counts)
    {
        uint8_t* cpu = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(m_Buffer->m_CpuAddress));
        std::memset(cpu, 0, 256);
        std::memcpy(cpu, counts.data(), 4 * counts.size());
    }
    // Runs the draw; the result, the decoded command (when one was written) and whether the tag moved.
    RETVAL Draw(cmdDecode::SCommand& command, bool& written, bool& tagged)
    {
        uint8_t buffer[64] = {};
        uint8_t* cursor = buffer;
        CPrivateResourceManager& m = *m_Ctx.context->GetResourceManager();
        const PIPETAG tag = m.GetIssuedTag();
        const RETVAL result = m_Ctx.context->GetPrimitiveProcessor()->SendPrimitiveAuto(cursor);
        // A moved cursor is the sign that a command was written, independent of the result, since
        // a refused draw can still write one. When nothing is written, the caller's command keeps
        // its old contents.
        written = cursor != buffer;
        tagged = m.GetIssuedTag() != tag;
        if (written)
        {
            EXPECT_EQ(m_Ctx.context->GetPrimitiveProcessor()->GetPrimitiveAutoSize_MAC(),
                      static_cast<uint32_t>(cursor - buffer));
            const std::vector<cmdDecode::SCommand> c =
                cmdDecode::Decode(buffer, static_cast<uint32_t>(cursor - buffer),
                                  Gen6() ? cmdDecode::EGeneration::Gen6 : cmdDecode::EGeneration::Gen4);
            EXPECT_EQ(1u, c.size());
            if (!c.empty())
            {
                command = c[0];
            }
        }
        return result;
    }

    CRealContext m_Ctx{GetParam()};
    CPrivateResource* m_Buffer = nullptr;
};

} // namespace

TEST_P(AutoDrawTest, VertexCountFromTheLargestCount)
{
    // With a non-zero vertex stride, expected is (largest count * bufferStride + bufferOffset -
    // startOffset) / vertexStride, rounded down, or 0 when the data does not reach past
    // startOffset. In the last row the largest count sits in the sixth slot: 3 * 32 / 16 = 6.
    struct SCase
    {
        const char* what;
        std::vector<uint32_t> counts;
        uint32_t bufferStride, bufferOffset, startOffset, vertexStride;
        uint32_t expected;
    } cases[] = {
        {"largest of three", {5, 9, 7}, 16, 8, 24, 16, 8},    // (9 * 16 + 8 - 24) / 16
        {"bytes at the start offset", {1}, 16, 8, 24, 16, 0}, // 24 is not past 24
        {"no vertex stride", {9}, 16, 8, 0, 0, 0},
        {"remainder dropped", {10}, 12, 0, 4, 8, 14}, // (120 - 4) / 8
        {"count past the first", {0, 0, 0, 0, 0, 3}, 32, 0, 0, 16, 6},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetCounts(c.counts);
        SAutoDrawSource& s = m_Ctx.State().autoSource;
        s.BufferStride = c.bufferStride;
        s.BufferOffset = c.bufferOffset;
        s.StartOffset = c.startOffset;
        s.VertexStride = c.vertexStride;
        cmdDecode::SCommand command;
        bool written = false, tagged = false;
        EXPECT_EQ(1u, Draw(command, written, tagged));
        ASSERT_TRUE(written);
        EXPECT_TRUE(tagged);
        EXPECT_EQ("3DPrimitive", command.name);
        EXPECT_EQ(c.expected, command.Get("vertexCount"));
        EXPECT_EQ(0u, command.Get("startVertex"));
        EXPECT_EQ(9u, command.Get("topology")); // type 3 in the table
        EXPECT_EQ(0u, command.Get("autoCount"));
    }
}

TEST_P(AutoDrawTest, RefusalsAndWhatEachGenerationWrites)
{
    struct SCase
    {
        const char* what;
        RETVAL expected;
    };
    // Runs one refusal and checks that output and tag go together: on core 8 the command is
    // written and the tag moves, on core 7 neither happens. Each caller below undoes its change
    // before the next one, so a refusal has a single cause.
    const auto check = [this](const SCase& c)
    {
        SCOPED_TRACE(c.what);
        cmdDecode::SCommand command;
        bool written = false, tagged = false;
        EXPECT_EQ(c.expected, Draw(command, written, tagged));
        // Generation 6 still writes the command, drawing nothing; the generation 4 family writes nothing.
        EXPECT_EQ(Gen6(), written);
        EXPECT_EQ(Gen6(), tagged);
        if (written)
        {
            EXPECT_EQ(0u, command.Get("vertexCount"));
        }
    };
    SAutoDrawSource& s = m_Ctx.State().autoSource;
    s.Buffer = nullptr;
    check({"no stream-output buffer", RETVAL_FAILURE});
    s.Buffer = m_Buffer;
    // A last-use tag equal to the issued tag marks the buffer as used by commands not yet
    // submitted, so its counts cannot be read yet. That gives RETVAL_NO_ROOM, not RETVAL_FAILURE.
    m_Buffer->m_LastUseTag = m_Ctx.context->GetResourceManager()->GetIssuedTag();
    check({"counts still in the open buffer", RETVAL_NO_ROOM});
    m_Buffer->m_LastUseTag = 0;
    s.BufferStateKind = SURFACE_TYPE_BUFFER;
    check({"binding is not a stream-output buffer", RETVAL_FAILURE});

    // No source at all, or a topology outside the table: nothing on either generation.
    s.BufferStateKind = SURFACE_TYPE_STREAM_OUTPUT;
    s.Topology = 22;
    cmdDecode::SCommand command;
    // Both flags start as true, so the false expected below has to come from Draw.
    bool written = true, tagged = true;
    EXPECT_EQ(RETVAL_FAILURE, Draw(command, written, tagged));
    EXPECT_FALSE(written);
    m_Ctx.State().hasAutoSource = false;
    EXPECT_EQ(RETVAL_FAILURE, Draw(command, written, tagged));
    EXPECT_FALSE(written);
    EXPECT_FALSE(tagged);
    // The source is still missing here and has just failed with a real cursor, yet a null cursor
    // returns success. The null test therefore comes before the source is looked at.
    uint8_t* null = nullptr;
    EXPECT_EQ(RETVAL_SUCCESS, m_Ctx.context->GetPrimitiveProcessor()->SendPrimitiveAuto(null));
}

TEST(AutoDraw, OtherContextTypesAnswer4)
{
    CRealContext ctx(7, 16384, static_cast<GHAL3D_CONTEXT_TYPE>(1));
    ASSERT_EQ(1u, ctx.created);
    CPrivateResource* buffer = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CPrivateResource::Create(ctx.context->GetResourceManager(),
                                                       PRIVATE_RESOURCE_TYPE_GENERAL, 64, 0, buffer));
    // The source is complete and bound as stream output, so what is refused is the context type,
    // and the cursor must stay where it was.
    ctx.State().autoSource = {3, false, buffer, SURFACE_TYPE_STREAM_OUTPUT, 16, 0, 0, 16};
    ctx.State().hasAutoSource = true;
    uint8_t bytes[64] = {};
    uint8_t* cursor = bytes;
    EXPECT_EQ(RETVAL_NO_ROOM, ctx.context->GetPrimitiveProcessor()->SendPrimitiveAuto(cursor));
    EXPECT_EQ(bytes, cursor);
    CPrivateResource::Delete(buffer);
}

TEST(AutoDraw, Generation6PassThroughAndEveryFourthCount)
{
    CRealContext ctx(8);
    ASSERT_EQ(1u, ctx.created);
    CPrivateResource* buffer = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CPrivateResource::Create(ctx.context->GetResourceManager(),
                                                       PRIVATE_RESOURCE_TYPE_GENERAL, 512, 0, buffer));
    // The counts take 384 of the buffer's 512 bytes. Strides of 16 with zero offsets make the
    // vertex count equal to the chosen count: 50 when every slot is read, 3 when just slots 0, 4,
    // 8 and so on are.
    uint32_t counts[96] = {};
    counts[1] = 50; // skipped with the workaround
    counts[4] = 3;
    std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(buffer->m_CpuAddress)), counts,
                sizeof(counts));
    ctx.State().autoSource = {3, false, buffer, SURFACE_TYPE_STREAM_OUTPUT, 16, 0, 0, 16};
    ctx.State().hasAutoSource = true;
    struct SCase
    {
        bool passThrough, everyFourth;
        uint32_t vertexCount, autoCount;
    } cases[] = {{false, false, 50, 0}, {false, true, 3, 0}, {true, false, 0, 1}};
    for (const SCase& c : cases)
    {
        // The context is shared by the cases, so the workaround is set or cleared explicitly each
        // time. The third case has it off again and still gets vertexCount 0, because a
        // pass-through source leaves the count to the hardware and sets autoCount.
        ctx.client.SetWorkaround(41, 7, c.everyFourth);
        ctx.State().autoSource.PassThrough = c.passThrough;
        uint8_t bytes[64] = {};
        uint8_t* cursor = bytes;
        EXPECT_EQ(1u, ctx.context->GetPrimitiveProcessor()->SendPrimitiveAuto(cursor));
        // The 28 bytes are seven dwords and must decode as one command.
        const std::vector<cmdDecode::SCommand> d = cmdDecode::Decode(bytes, 28, cmdDecode::EGeneration::Gen6);
        ASSERT_EQ(1u, d.size());
        EXPECT_EQ(c.vertexCount, d[0].Get("vertexCount"));
        EXPECT_EQ(c.autoCount, d[0].Get("autoCount"));
    }
    CPrivateResource::Delete(buffer);
}

// The values are render cores. Gen6() tests for 8, so a new core added here would be held to the
// generation 4 expectations unless that test changes too.
INSTANTIATE_TEST_SUITE_P(Cores, AutoDrawTest, ::testing::Values(7u, 8u));

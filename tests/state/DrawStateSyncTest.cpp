// The draw-time synchronisation against a fake GL layer: the binding's retry rules and their bounds, the
// full send after a flush, and the dirty-state sync that writes nothing when validation left no direct dirt.
#include "GHAL3D/state/DrawStateSync.h"
#include "tests/state/support/TestStateProcessor.h"

#include <gtest/gtest.h>

namespace stateTest
{
namespace
{

// The GL layer's side: a command buffer of limited room, flushes and memory releases it counts.
class CFakeGLLayer : public CDrawSyncClient
{
public:
    // The room after a flush is set separately, so a test can model a new buffer that is as
    // cramped as the old one.
    void FlushCommandBuffer() override
    {
        ++flushes;
        used = 0;
        room = roomAfterFlush;
    }
    // Reports success for the first systemFreesThatFree calls and failure from then on; with 1,
    // the first call frees something and the second does not. FreeVideoMemory follows the same
    // rule.
    bool FreeSystemMemory() override
    {
        ++systemFrees;
        return systemFrees <= systemFreesThatFree;
    }
    bool FreeVideoMemory() override
    {
        ++videoFrees;
        return videoFrees <= videoFreesThatFree;
    }
    // Reserving does not move the fill level; only a commit does. A refused request still counts
    // as a reservation, so a count of zero means that no space was even asked for.
    unsigned char* ReserveCommandSpace(unsigned bytes) override
    {
        ++reservations;
        if (used + bytes > room)
        {
            return nullptr;
        }
        return buffer + used;
    }
    // The committed total runs on across flushes, whereas the used count starts again with each
    // new buffer.
    void CommitCommandSpace(unsigned char* start, unsigned char* end) override
    {
        committed += static_cast<unsigned>(end - start);
        used += static_cast<unsigned>(end - start);
    }

    unsigned char buffer[256] = {};
    unsigned used = 0;
    // Neither this nor roomAfterFlush may exceed the 256 bytes of the buffer, which is the only
    // storage behind the pointers handed out.
    unsigned room = 256;
    unsigned roomAfterFlush = 256;
    unsigned committed = 0;
    int flushes = 0;
    int systemFrees = 0;
    int systemFreesThatFree = 0;
    int videoFrees = 0;
    int videoFreesThatFree = 0;
    int reservations = 0;
};

class DrawStateSync : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_P = new CTestStateProcessor();
        m_P->AddRef();
        ASSERT_EQ(m_P->Initialize(), RETVAL_SUCCESS);
    }
    // Gives back the reference that SetUp took with AddRef.
    void TearDown() override
    {
        CPrivateStateProcessor* p = m_P;
        CPrivateStateProcessor::Delete(p);
    }

    CTestStateProcessor* m_P = nullptr;
    CFakeGLLayer m_GL;
};

TEST_F(DrawStateSync, RetryRulesOfTheBinding)
{
    // Each row queues the results of successive bind calls; after the expected return come the
    // counts of binds, flushes, system frees and video frees. The endless rows queue 20 results,
    // well over the limit of 8 binds, so the limit ends them and not the queue. In the video row
    // the third result still triggers a free, but no fourth bind follows.
    const struct
    {
        const char* name;
        std::deque<RETVAL> results;
        int systemFreesThatFree;
        int videoFreesThatFree;
        RETVAL expected;
        int binds;
        int flushes;
        int systemFrees;
        int videoFrees;
    } cases[] = {
        {"success at once", {1}, 0, 0, 1, 1, 0, 0, 0},
        {"no room: flush and retry", {4, 1}, 0, 0, 1, 2, 1, 0, 0},
        {"system memory freed: retry", {8, 1}, 1, 0, 1, 2, 0, 1, 0},
        {"system memory not freed: stop", {8, 1}, 0, 0, 8, 1, 0, 1, 0},
        {"video memory freed: retry", {16, 1}, 0, 1, 1, 2, 0, 0, 1},
        {"video memory not freed: stop", {16, 1}, 0, 0, 16, 1, 0, 0, 1},
        {"three video results at most", {16, 16, 16, 16, 1}, 0, 9, 16, 3, 0, 0, 3},
        {"neither success nor failure: retry", {0, 0x40000, 1}, 0, 0, 1, 3, 0, 0, 0},
        {"failure stops", {2, 1}, 0, 0, 2, 1, 0, 0, 0},
        {"endless no room is bounded", std::deque<RETVAL>(20, 4), 0, 0, 4, 8, 8, 0, 0},
        {"endless retries are bounded", std::deque<RETVAL>(20, 0x10000), 0, 0, 0x10000, 8, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The processor is shared by all rows, so its queue and call count are set anew; the GL
        // layer is fresh for each row.
        m_P->bindResults = c.results;
        m_P->bindCalls = 0;
        CFakeGLLayer gl;
        gl.systemFreesThatFree = c.systemFreesThatFree;
        gl.videoFreesThatFree = c.videoFreesThatFree;
        bool flushed = false;
        EXPECT_EQ(BindPipelineWithRetries(*m_P, gl, flushed), c.expected);
        EXPECT_EQ(m_P->bindCalls, c.binds);
        EXPECT_EQ(gl.flushes, c.flushes);
        EXPECT_EQ(flushed, c.flushes != 0);
        EXPECT_EQ(gl.systemFrees, c.systemFrees);
        EXPECT_EQ(gl.videoFrees, c.videoFrees);
    }
}

// After the flush the new command buffer holds none of the state, so sending only the dirty part
// would not do. The full send therefore replaces validation and the dirty sync.
TEST_F(DrawStateSync, FlushDuringBindingSendsTheWholeState)
{
    m_P->bindResults = {4, 1};
    EXPECT_EQ(SyncStateForDraw(*m_P, m_GL, false, 0), RETVAL_SUCCESS);
    EXPECT_EQ(m_P->sendCalls, 1);
    EXPECT_EQ(m_P->syncCalls, 0);
    EXPECT_EQ(m_P->validateCalls, 0);
    EXPECT_EQ(m_GL.committed, CTestStateProcessor::kSendSize);
}

TEST_F(DrawStateSync, NoDirectDirtAfterValidationWritesNothing)
{
    // Validation may clear the dirt that was there before it, so the decision to write has to come
    // after it. Here not even an empty reservation is made.
    m_P->validateClearsDirect = true;
    EXPECT_EQ(SyncStateForDraw(*m_P, m_GL, false, 0), RETVAL_SUCCESS);
    EXPECT_EQ(m_P->validateCalls, 1);
    EXPECT_EQ(m_GL.reservations, 0);
    EXPECT_EQ(m_GL.committed, 0u);
    EXPECT_EQ(m_P->syncCalls, 0);
}

TEST_F(DrawStateSync, DirectDirtIsSynchronisedAfterTheForcedMask)
{
    EXPECT_EQ(SyncStateForDraw(*m_P, m_GL, false, 0x8), RETVAL_SUCCESS);
    EXPECT_EQ(m_P->forcedMasks, std::vector<unsigned>{0x8});
    EXPECT_EQ(m_P->syncCalls, 1);
    EXPECT_EQ(m_GL.committed, CTestStateProcessor::kSyncSize);
    EXPECT_EQ(m_GL.buffer[0], 0x5C);
    // No mask pending: ForceDirtyState is not called.
    EXPECT_EQ(SyncStateForDraw(*m_P, m_GL, false, 0), RETVAL_SUCCESS);
    EXPECT_EQ(m_P->forcedMasks.size(), 1u);
}

TEST_F(DrawStateSync, NoRoomFlushesAndSendsTheWholeStateOnce)
{
    // Only the current buffer is small; the flush opens one of 256 bytes, where the full state
    // fits. The dirty sync must not run, as the flush has made the full send necessary.
    m_GL.room = 8;
    EXPECT_EQ(SyncStateForDraw(*m_P, m_GL, false, 0), RETVAL_SUCCESS);
    EXPECT_EQ(m_GL.flushes, 1);
    EXPECT_EQ(m_P->syncCalls, 0);
    EXPECT_EQ(m_P->sendCalls, 1);
    // Not even a new buffer holds it: reported, not looped.
    CFakeGLLayer tiny;
    // Both sizes are too small, so the attempt after the one flush fails too and RETVAL_NO_ROOM is
    // returned.
    tiny.room = tiny.roomAfterFlush = 8;
    EXPECT_EQ(SyncStateForDraw(*m_P, tiny, true, 0), RETVAL_NO_ROOM);
    EXPECT_EQ(tiny.flushes, 1);
}

TEST_F(DrawStateSync, FailedBindingWritesNothing)
{
    m_P->bindResults = {2};
    EXPECT_EQ(SyncStateForDraw(*m_P, m_GL, false, 0), RETVAL_FAILURE);
    EXPECT_EQ(m_GL.reservations, 0);
}

} // namespace
} // namespace stateTest

// Queries and conditional rendering: the query buffer's registration and growth, slot counts, the
// begin and end writes and bindings, results from slot words written as the GPU would, bounded
// resends and result reads, conditional rendering, a failed growth and the teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "GHAL3D/core/Resource.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/Flush.h"
#include "Gen6/submission/Query.h"
#include "tests/gen6/support/GLContext.h"
#include "tests/kstd/AllocTestSupport.h"

namespace gen6test
{
namespace
{

using ksim::CallKind;

// Fixture with one context, its test transport and the queries still to be destroyed. A test that
// destroys a query itself must take it out of queries, and one that destroys the context must have
// emptied the list first, since TearDown passes both to gldDestroyQuery.
class Queries : public GLContextTest
{
public:
    void SetUp() override
    {
        GLContextTest::SetUp();
        ASSERT_EQ(Create(&context), kGLDNoError);
        // Borrowed from the context, so it is valid only as long as the context is. The cast
        // relies on the base fixture supplying a TestTransport.
        transport = static_cast<TestTransport*>(context->hw.transport);
    }
    void TearDown() override
    {
        for (GLDQueryRec* query : queries)
            gldDestroyQuery(context, query);
        GLContextTest::TearDown();
    }
    GLDQueryRec* NewQuery()
    {
        GLDQueryRec* query = nullptr;
        EXPECT_EQ(gldCreateQuery(context, &query), kGLDNoError);
        // A refused query is reported by the expectation above and is not listed, so TearDown
        // never sees a null one.
        if (query)
            queries.push_back(query);
        return query;
    }
    // The slot in the registered page, as the GPU sees it.
    GLRQuerySlot& Slot(const GLDQueryRec* query) const
    {
        // Looked up on each call because growing the buffer replaces the page; a slot reference
        // must not be kept across a growth. The header is skipped before indexing, so slot 1 lies
        // at 32 + 48 = 80 bytes.
        const auto pages = ksim::GpuPages();
        EXPECT_EQ(pages.size(), 1u);
        uint8_t* page = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(pages.at(0).clientAddress));
        return reinterpret_cast<GLRQuerySlot*>(page + kGLRQueryHeaderBytes)[query->slot];
    }
    // The GPU's writes at begin and end.
    void Write(const GLDQueryRec* query, uint64_t begin, uint64_t end, bool endWritten = true)
    {
        GLRQuerySlot& s = Slot(query);
        s.beginValue = begin;
        // A half counts as written once its written word equals the expected one. glrBeginQuery
        // and glrEndQuery set the expected words, so Write has to come after them.
        s.beginWritten = s.beginExpected;
        s.endValue = end;
        if (endWritten)
            s.endWritten = s.endExpected;
    }
    size_t Selector(uint32_t selector) const
    {
        // Counts calls since the last ksim::ClearCalls, so a test clears the log before the step
        // it measures.
        return ksim::CallsOf(CallKind::Method, ksim::kConnectionContext, selector).size();
    }
    std::vector<std::string> StateCallsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> out;
        // Matches by prefix, which leaves the arguments free where a test cares only that a call
        // was made.
        for (const std::string& call : State()->Calls())
            if (call.rfind(prefix, 0) == 0)
                out.push_back(call);
        return out;
    }

    GLDContextRec* context = nullptr;
    TestTransport* transport = nullptr;
    std::vector<GLDQueryRec*> queries;
};

TEST_F(Queries, SlotCountsAreWholeGroupsOf32)
{
    // With a header of 32 bytes and slots of 48, 4096 bytes have room for 84 slots, cut down to
    // 64; 8192 bytes have room for 170, cut down to 160. A size smaller than the header gives
    // none.
    EXPECT_EQ(glrQuerySlotCount(4096), 64u);
    EXPECT_EQ(glrQuerySlotCount(8192), 160u);
    EXPECT_EQ(glrQuerySlotCount(16), 0u);
}

TEST_F(Queries, TheFirstQueryRegistersTheBufferAndTheHalObjects)
{
    // Cleared after the context exists, so what is logged from here on comes from the query's
    // creation.
    ksim::ClearCalls();
    State()->ClearCalls();
    GLDQueryRec* query = NewQuery();
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->target, kGLRQueryTargetUnset);
    EXPECT_EQ(query->state, kGLRQueryIdle);
    EXPECT_EQ(query->slot, 0u);
    const auto pages = ksim::GpuPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].size, 4096u);
    const uint8_t* page = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(pages[0].clientAddress));
    // The page describes itself: its first three 64-bit words are the client address, the GPU
    // address and the handle, and the 32-bit size is at kGLRQuerySize.
    uint64_t words[3];
    uint32_t size;
    memcpy(words, page, sizeof words);
    memcpy(&size, page + kGLRQuerySize, 4);
    EXPECT_EQ(words[0], pages[0].clientAddress);
    EXPECT_EQ(words[1], pages[0].gpuAddress);
    EXPECT_EQ(words[2], pages[0].handle);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(StateCallsStartingWith("CreateQueryBuffer").size(), 1u);
    // The HAL resource must carry the registered page's GPU address, or the writes bound through
    // it would not land in the slots read here.
    EXPECT_EQ(context->sync.query->resource->m_GpuAddress, pages[0].gpuAddress);
}

TEST_F(Queries, The65thQueryGrowsTheBuffer)
{
    // Fills all 64 slots of the 4096-byte buffer; slots are handed out in rising order from 0.
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_EQ(NewQuery()->slot, i);
    // Taken before the growth, so the unregister call can be tied to the old page and not to its
    // successor.
    const uint64_t oldHandle = ksim::GpuPages()[0].handle;
    ksim::ClearCalls();
    State()->ClearCalls();
    GLDQueryRec* query = NewQuery();
    ASSERT_NE(query, nullptr);
    // Numbering goes on where the old buffer ended, so the growth does not renumber or reuse the
    // slots in use.
    EXPECT_EQ(query->slot, 64u);
    EXPECT_EQ(Selector(kGLRContextSelectorFinish), 1u);
    const auto unregister =
        ksim::CallsOf(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorUnregisterPage);
    ASSERT_EQ(unregister.size(), 1u);
    uint64_t handle;
    // The handle of the page to unregister is the first eight bytes of the call's input.
    memcpy(&handle, unregister[0].structIn.data(), 8);
    EXPECT_EQ(handle, oldHandle);
    const auto pages = ksim::GpuPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].size, 8192u);
    EXPECT_EQ(context->sync.query->slotCount, 160u);
    // One bit for each slot: 160 / 8 = 20 bytes.
    EXPECT_EQ(context->sync.query->bitmapBytes, 20u);
    // The HAL query buffer is tied to the page, so the growth deletes the old one and creates one
    // for the new page.
    EXPECT_EQ(StateCallsStartingWith("DeleteQueryBuffer").size(), 1u);
    EXPECT_EQ(StateCallsStartingWith("CreateQueryBuffer").size(), 1u);
}

TEST_F(Queries, ResultsFromTheSlotWords)
{
    struct Case
    {
        uint32_t kind;
        uint64_t begin, end;
        bool endWritten;
        uint64_t result;
        uint32_t target;
    };
    // Times are scaled by 80 and samples are not: (1003 - 1000) * 80 = 240, 75 - 50 = 25, and 7 *
    // 80 = 560. The time stamp uses only the begin half, so its result must be ready with the end
    // half unwritten.
    const Case cases[] = {
        {kGLRQueryKindElapsed, 1000, 1003, true, 240, kGLRQueryTimeElapsed},
        {kGLRQueryKindSamples, 50, 75, true, 25, kGLRQuerySamplesPassed},
        {kGLRQueryKindTimeStamp, 7, 0, false, 560, kGLRQueryTimeStamp},
    };
    for (const Case& c : cases)
    {
        GLDQueryRec* query = NewQuery();
        // The state is set by hand around the begin and end, then returned to idle before the
        // result is asked for.
        query->state = c.kind;
        glrBeginQuery(context, query, c.kind);
        glrEndQuery(context, query, c.kind);
        query->state = kGLRQueryIdle;
        EXPECT_EQ(query->target, c.target);
        // Comes after the end, since both expected words must be set before they can be copied to
        // the written ones.
        Write(query, c.begin, c.end, c.endWritten);
        uint64_t out = 99;
        EXPECT_EQ(gldGetQueryInfo(context, query, kGLRQueryResultAvailable, &out), kGLDNoError);
        EXPECT_EQ(out, 1u) << c.kind;
        EXPECT_EQ(gldGetQueryInfo(context, query, kGLRQueryResult, &out), kGLDNoError);
        EXPECT_EQ(out, c.result) << c.kind;
        // A name that is not known is refused even though the result is ready.
        EXPECT_EQ(gldGetQueryInfo(context, query, 0x1234, &out), kGLDBadEnumeration);
    }
}

// While the target is unset there is nothing to wait for: the result is 0 and counts as available,
// and the empty call log shows that the kernel was not asked. An unknown name is still an error.
TEST_F(Queries, ANeverBegunQueryAnswersWithoutTheGpu)
{
    GLDQueryRec* query = NewQuery();
    ksim::ClearCalls();
    uint64_t out = 99;
    EXPECT_EQ(gldGetQueryInfo(context, query, kGLRQueryResult, &out), kGLDNoError);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(gldGetQueryInfo(context, query, kGLRQueryResultAvailable, &out), kGLDNoError);
    EXPECT_EQ(out, 1u);
    EXPECT_EQ(gldGetQueryInfo(context, query, 0x8865, &out), kGLDBadEnumeration);
    EXPECT_TRUE(ksim::Calls().empty());
}

TEST_F(Queries, BeginAndEndBindTheSlotFieldsAndSwitchStatistics)
{
    // Takes slot 0, so the query under test has slot 1 and a missing slot offset would show.
    NewQuery();
    GLDQueryRec* query = NewQuery();
    ASSERT_EQ(query->slot, 1u);
    GLRQueryState* q = context->sync.query;
    State()->ClearCalls();
    glrBeginQuery(context, query, kGLRQueryKindSamples);
    // The begin half of slot 1: the 32-byte header plus one slot of 48 bytes.
    EXPECT_EQ(q->resource->m_WriteOffset, 32u + 48u);
    EXPECT_EQ(q->resource->m_OffsetValid, 1);
    EXPECT_EQ(Slot(query).beginExpected, q->sequence);
    EXPECT_EQ(StateCallsStartingWith("SetStatisticsEnable"), std::vector<std::string>{"SetStatisticsEnable(true)"});
    EXPECT_EQ(StateCallsStartingWith("SetQueryBuffer(2, ").size(), 1u);
    const uint32_t beginSequence = q->sequence;
    // The transport is sent the same sequence number that was stored as expected; if the two
    // differed, the slot would never read as complete.
    EXPECT_EQ(transport->queries.back(), "occlusion " + std::to_string(beginSequence));

    State()->ClearCalls();
    glrEndQuery(context, query, kGLRQueryKindSamples);
    // The end half starts 24 bytes into the slot, 32 + 48 + 24 = 104. Its write takes the next
    // sequence number, so the two halves cannot be mistaken for each other.
    EXPECT_EQ(q->resource->m_WriteOffset, 32u + 48u + 24u);
    EXPECT_EQ(Slot(query).endExpected, beginSequence + 1);
    EXPECT_EQ(StateCallsStartingWith("SetStatisticsEnable"), std::vector<std::string>{"SetStatisticsEnable(false)"});
    EXPECT_EQ(StateCallsStartingWith("SetQueryBuffer(2, ").size(), 1u);

    // With the statistics interface active the end leaves the statistics on.
    context->sync.statisticsActive = 1;
    glrBeginQuery(context, query, kGLRQueryKindSamples);
    // Cleared between begin and end, so only what the end does to the statistics is looked at.
    State()->ClearCalls();
    glrEndQuery(context, query, kGLRQueryKindSamples);
    EXPECT_TRUE(StateCallsStartingWith("SetStatisticsEnable").empty());

    // A time stamp writes at its begin only.
    transport->queries.clear();
    glrBeginQuery(context, query, kGLRQueryKindTimeStamp);
    glrEndQuery(context, query, kGLRQueryKindTimeStamp);
    // One write for the pair: the end of a time stamp sends nothing.
    EXPECT_EQ(transport->queries.size(), 1u);
}

TEST_F(Queries, NoRoomResubmitsABoundedNumberOfTimes)
{
    GLDQueryRec* query = NewQuery();
    // An answer of 4 means no room and 1 means accepted: the first try fails, the buffer is
    // submitted, and the second try goes through, giving two writes and one submission.
    transport->queryAnswers = {4, 1};
    ksim::ClearSubmittedBuffers();
    glrBeginQuery(context, query, kGLRQueryKindElapsed);
    EXPECT_EQ(transport->queries.size(), 2u);
    EXPECT_EQ(ksim::SubmittedBuffers().size(), 1u);

    transport->queries.clear();
    // Far more refusals than the tries allowed, so the limit seen below is that of glrEndQuery and
    // not the end of the list.
    transport->queryAnswers.assign(100, 4);
    ksim::ClearSubmittedBuffers();
    glrEndQuery(context, query, kGLRQueryKindElapsed);
    EXPECT_LT(transport->queries.size(), 10u);
    // One submission between each two tries and none after the last, when there is no further try
    // to make room for.
    EXPECT_EQ(ksim::SubmittedBuffers().size(), transport->queries.size() - 1);
}

// Write is not called, so the slot never completes. The read must give up after a few finish calls
// and answer 0 without an error rather than wait forever.
TEST_F(Queries, AnIncompleteSlotAfterAFinishWithNothingToSubmitReadsAsNotAvailable)
{
    GLDQueryRec* query = NewQuery();
    query->state = kGLRQueryKindSamples;
    glrBeginQuery(context, query, kGLRQueryKindSamples);
    glrEndQuery(context, query, kGLRQueryKindSamples);
    query->state = kGLRQueryIdle;
    ksim::ClearCalls();
    uint64_t out = 99;
    EXPECT_EQ(gldGetQueryInfo(context, query, kGLRQueryResult, &out), kGLDNoError);
    EXPECT_EQ(out, 0u);
    // At least one finish shows that the read did wait for the GPU, and at most five that the
    // waiting is bounded.
    EXPECT_LE(Selector(kGLRContextSelectorFinish), 5u);
    EXPECT_GE(Selector(kGLRContextSelectorFinish), 1u);
    EXPECT_EQ(gldGetQueryInfo(context, query, kGLRQueryResultAvailable, &out), kGLDNoError);
    EXPECT_EQ(out, 0u);
}

TEST_F(Queries, ConditionalRendering)
{
    // With no condition set the answer is 1, meaning draw.
    EXPECT_EQ(glrCheckConditionalRenderState(context), 1u);
    GLDQueryRec* query = NewQuery();
    glrBeginQuery(context, query, kGLRQueryKindSamples);
    glrEndQuery(context, query, kGLRQueryKindSamples);
    GLRQueryState* q = context->sync.query;
    // The modes that do not wait draw while the slot is incomplete, and the result stays unknown,
    // so that guess is not kept as the query's answer.
    for (uint16_t mode : {uint16_t(kGLRConditionalNoWait), uint16_t(kGLRConditionalByRegionNoWait)})
    {
        q->conditionalMode = mode;
        glrBeginQuery(context, query, kGLRQueryKindConditional);
        EXPECT_EQ(glrCheckConditionalRenderState(context), 1u) << mode;
        EXPECT_EQ(q->resultKnown, 0) << mode;
        glrEndQuery(context, query, kGLRQueryKindConditional);
        EXPECT_EQ(q->conditional, nullptr);
    }
    q->conditionalMode = 0x8E13; // wait
    glrBeginQuery(context, query, kGLRQueryKindConditional);
    // Equal begin and end values mean that no sample passed, so the check says not to draw and
    // remembers this.
    Write(query, 10, 10);
    EXPECT_EQ(glrCheckConditionalRenderState(context), 0u);
    EXPECT_EQ(q->resultKnown, 1);
    Write(query, 10, 12);
    // The slot now holds 12 - 10 = 2 samples, yet the answer stays 0, so all checks between one
    // begin and end agree.
    EXPECT_EQ(glrCheckConditionalRenderState(context), 0u); // the result is kept
    glrEndQuery(context, query, kGLRQueryKindConditional);
    // A new conditional begin forgets the kept result; the slot is read again and its two samples
    // allow drawing.
    glrBeginQuery(context, query, kGLRQueryKindConditional);
    EXPECT_EQ(glrCheckConditionalRenderState(context), 1u);
    glrEndQuery(context, query, kGLRQueryKindConditional);
}

TEST_F(Queries, AFailedGrowthLeavesNoBufferAndNoHalObjects)
{
    for (uint32_t i = 0; i < 64; ++i)
        NewQuery();
    State()->ClearCalls();
    // Set after the 64 queries, so the registration that fails is the one of the larger buffer.
    ksim::FailCall(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorRegisterPage, 1, kIOReturnNoMemory);
    GLDQueryRec* query = reinterpret_cast<GLDQueryRec*>(1);
    EXPECT_EQ(gldCreateQuery(context, &query), kGLDNoMemory);
    EXPECT_EQ(query, nullptr);
    GLRQueryState* q = context->sync.query;
    // The old buffer is already gone when the new one fails, so the pointers to it and to its HAL
    // objects must all be null.
    EXPECT_EQ(q->buffer, nullptr);
    EXPECT_EQ(q->resource, nullptr);
    EXPECT_EQ(q->state, nullptr);
    EXPECT_EQ(q->handle, nullptr);
    EXPECT_EQ(StateCallsStartingWith("DeleteQueryBuffer").size(), 1u);
    EXPECT_TRUE(ksim::GpuPages().empty());
    // A query of the lost buffer reads nothing.
    uint64_t out = 99;
    // Gives the query a target, or it would be answered as one that was never begun and the
    // missing buffer would not be reached.
    queries[3]->target = kGLRQuerySamplesPassed;
    EXPECT_EQ(gldGetQueryInfo(context, queries[3], kGLRQueryResult, &out), kGLDNoError);
    // The call reports no error and leaves the caller's value untouched.
    EXPECT_EQ(out, 99u);
    // With no buffer there is no slot to write, so the begin must return without touching one; the
    // check is that this does not crash.
    glrBeginQuery(context, queries[3], kGLRQueryKindSamples);
}

// Each allocation of the first query failing in turn: the query is refused with a null record, or
// made with the HAL objects over its buffer (a query without them would never be counted); after a
// refusal the next query is made whole.
TEST_F(Queries, AFailedAllocationRefusesTheQueryOrMakesItWhole)
{
    size_t refused = 0;
    // Runs the body for one failing allocation after another. The body answers whether its failure
    // fired, and an allocation number that the creation never reaches ends the run.
    const int failures = kstd_test::ForEachAllocationFailure(
        [&](uint64_t n)
        {
            SCOPED_TRACE(::testing::Message() << "allocation " << n << " failing");
            GLDQueryRec* query = reinterpret_cast<GLDQueryRec*>(1);
            GLDError answer;
            bool fired;
            {
                // Scoped to the one call, so the failure is disarmed before the retry and the
                // checks below allocate.
                kstd_test::FailNthAllocation fail(n);
                answer = gldCreateQuery(context, &query);
                fired = fail.Fired();
            }
            if (answer != kGLDNoError)
            {
                ++refused;
                EXPECT_EQ(answer, kGLDNoMemory);
                EXPECT_EQ(query, nullptr);
                query = nullptr;
                EXPECT_EQ(gldCreateQuery(context, &query), kGLDNoError);
            }
            EXPECT_NE(query, nullptr);
            const GLRQueryState* q = context->sync.query;
            EXPECT_TRUE(q && q->buffer && q->resource && q->state && q->handle);
            gldDestroyQuery(context, query);
            // Drops the buffer too, so the next round starts from nothing and passes through the
            // same allocations. The query goes first because its slot belongs to this buffer.
            g575DestroyQueryBuffer(context);
            return fired;
        });
    EXPECT_GE(failures, 3);
    // Each failure that fired led to a refusal, so none was passed over while the query was made
    // anyway.
    EXPECT_EQ(refused, size_t(failures));
}

TEST_F(Queries, TeardownUnregistersTheBuffer)
{
    NewQuery();
    ASSERT_EQ(ksim::GpuPages().size(), 1u);
    // Destroyed by hand and taken off the list, because the context it needs is gone by the time
    // TearDown runs.
    gldDestroyQuery(context, queries.back());
    queries.clear();
    ksim::ClearCalls();
    Destroy(context);
    context = nullptr;
    EXPECT_TRUE(ksim::GpuPages().empty());
    // Destroying the context unregisters the page exactly once.
    EXPECT_EQ(Selector(kGLRContextSelectorUnregisterPage), 1u);
}

// The real transport and query processor beside the recording state processor: the state processor
// offers no query resource, so the transport refuses the write; the begin sends once and does not
// submit for room it was never short of.
class RealCoreQueries : public GLContextTest
{
public:
    void SetUp() override
    {
        GLContextTest::SetUp();
        hal.reset();
        hal = std::make_unique<HalStandIns>(HalCore::Real);
        ASSERT_EQ(Create(&context), kGLDNoError);
        ASSERT_NE(context->hw.hal, nullptr);
        ASSERT_NE(context->hw.hal->GetQueryProcessor(), nullptr);
    }
    GLDContextRec* context = nullptr;
};

TEST_F(RealCoreQueries, AWriteTheTransportRefusesIsNotResent)
{
    GLDQueryRec* query = nullptr;
    ASSERT_EQ(gldCreateQuery(context, &query), kGLDNoError);
    ksim::ClearSubmittedBuffers();
    glrBeginQuery(context, query, kGLRQueryKindSamples);
    glrEndQuery(context, query, kGLRQueryKindSamples);
    // Refusing a write is not the same as having no room: submitting would not help, so nothing is
    // submitted.
    EXPECT_TRUE(ksim::SubmittedBuffers().empty());
    // The target is recorded even though the write was refused.
    EXPECT_EQ(query->target, kGLRQuerySamplesPassed);
    // This fixture keeps no list of queries, so the test destroys its own while the context is
    // alive.
    gldDestroyQuery(context, query);
}

} // namespace
} // namespace gen6test

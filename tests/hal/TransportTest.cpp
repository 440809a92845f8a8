// The command transport: reservations against the reserve, the flush sequence, missing and refused
// buffers, the clear processor's flush notice, and the end of the buffer before a rebuild.
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/PrimitiveProcessor.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "tests/hal/support/ContextStandIns.h"
#include "tests/hal/support/RealContext.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using halTest::CRealContext;
using halTest::ECall;

namespace
{

// Records the persistent-heap bracket with the tags seen at each end of it.
struct SLockLog : CPersistentHeapLock
{
    CPrivateResourceManager* manager = nullptr;
    std::vector<std::string> events;
    bool LockHeap(uint32_t heap) override { return Note("lock", heap); }
    bool UnlockHeap(uint32_t heap) override { return Note("unlock", heap); }
    bool Note(const char* what, uint32_t heap)
    {
        if (heap == 0)
        {
            events.push_back(std::string(what) + " issued=" + std::to_string(manager->GetIssuedTag()) +
                             " dispatch=" + std::to_string(manager->GetDispatchTag()));
        }
        return true;
    }
};

class TransportTest : public ::testing::TestWithParam<uint32_t>
{
protected:
    CPrivateCommandTransport& T() { return *m_Ctx.context->GetCommandTransport(); }
    CPrivateResourceManager& M() { return *m_Ctx.context->GetResourceManager(); }
    cmdDecode::EGeneration Gen() const
    {
        return GetParam() == GFXCORE_GEN6 ? cmdDecode::EGeneration::Gen6 : cmdDecode::EGeneration::Gen4;
    }

    CRealContext m_Ctx{GetParam(), 1024};
};

} // namespace

TEST_P(TransportTest, ReservationsKeepTheReserve)
{
    ASSERT_EQ(1u, m_Ctx.created);
    const uint32_t free = T().GetFreeBytes();
    EXPECT_EQ(free - 72, T().GetAvailableSpace());
    uint8_t* cursor = nullptr;
    EXPECT_EQ(4u, T().GetSpace(free - 72 + 1, cursor));
    EXPECT_EQ(4u, T().GetSpace(0xFFFFFFF0u, cursor)); // n + 72 must not wrap
    EXPECT_EQ(1u, T().GetSpace(free - 72, cursor));
    EXPECT_EQ(1u, T().PutSpace(free - 72));
    EXPECT_EQ(0u, T().GetUsedBytes());

    EXPECT_EQ(1u, T().GetSpace(5, cursor));
    EXPECT_EQ(8u, T().GetReservedBytes());
    // A flush while reserved is refused and does nothing else.
    const uint32_t handed = m_Ctx.client.HandedOver();
    EXPECT_EQ(2u, T().FlushCommandBuffer(0, 0));
    EXPECT_EQ(handed, m_Ctx.client.HandedOver());
    T().PutSpace(0);
    EXPECT_EQ(5u, T().GetUsedBytes());
    EXPECT_EQ(free - 5, T().GetFreeBytes());
}

TEST_P(TransportTest, FlushEndsWithTheTagAndTheEndToken)
{
    ASSERT_EQ(1u, m_Ctx.created);
    SLockLog log;
    log.manager = &M();
    M().SetPersistentHeapLock(&log);
    for (int round = 0; round < 2; ++round)
    {
        const PIPETAG issued = M().GetIssuedTag();
        const uint32_t handed = m_Ctx.client.HandedOver();
        log.events.clear();
        EXPECT_EQ(1u, T().FlushCommandBuffer(0, 3));
        EXPECT_EQ(handed + 1, m_Ctx.client.HandedOver());
        EXPECT_EQ(issued + 1, M().GetIssuedTag());
        // Unlocked with the old tags, relocked after the new stamp moved the dispatch tag and the issued
        // tag was raised.
        ASSERT_EQ(2u, log.events.size());
        EXPECT_EQ(0u, log.events[0].find("unlock issued=" + std::to_string(issued) + " "));
        EXPECT_EQ("lock issued=" + std::to_string(issued + 1) + " dispatch=" + std::to_string(issued),
                  log.events[1]);
        // Exactly the tag and the end token.
        const std::vector<uint8_t>& b = m_Ctx.client.m_LastSubmitted;
        ASSERT_FALSE(b.empty());
        std::vector<cmdDecode::SCommand> c =
            cmdDecode::Decode(b.data(), static_cast<uint32_t>(b.size()) - 4, Gen(), {});
        ASSERT_FALSE(c.empty());
        bool tagged = false;
        for (const cmdDecode::SCommand& command : c)
        {
            EXPECT_TRUE(command.name == "PipeControl" || command.name == "Noop") << command.name;
            tagged = tagged || (command.name == "PipeControl" && command.Get("value") == issued);
        }
        EXPECT_TRUE(tagged);
        EXPECT_EQ(T().GetCommandProcessor()->GetPipelineControlSize_MAC(), b.size() - 4);
        EXPECT_EQ(3u, m_Ctx.client.EndTypes().back());
        // The tag written is the one the tag page received at hand-over.
        uint64_t page = 0;
        memcpy(&page, reinterpret_cast<void*>(static_cast<uintptr_t>(M().GetTagPage()->m_CpuAddress)), 8);
        EXPECT_EQ(issued, page);
    }
    M().SetPersistentHeapLock(nullptr);
}

TEST_P(TransportTest, ClientRefusalAnswers8AndLeavesNoRoom)
{
    ASSERT_EQ(1u, m_Ctx.created);
    const PIPETAG issued = M().GetIssuedTag();
    m_Ctx.client.Refuse(ECall::GetCommandBuffer);
    EXPECT_EQ(8u, T().FlushCommandBuffer(0, 0));
    EXPECT_EQ(issued, M().GetIssuedTag());
    uint8_t* cursor = nullptr;
    EXPECT_EQ(4u, T().GetSpace(0, cursor));
}

// The query writers: without the state context's resource nothing is written and 2 is answered; with it
// the completion query is a flush and a store of the value into the resource's page (handle form, with its
// token), and the occlusion and timer queries two pipe controls at the resource's address: the count or
// timestamp at the offset, then the value 8 bytes on.
TEST_P(TransportTest, QueryWritersNeedTheResourceAndWriteTheirCommands)
{
    ASSERT_EQ(1u, m_Ctx.created);
    const SQueryResource& query = m_Ctx.State().query;
    const uint64_t value = 0x1122334455667788ull;
    struct Row
    {
        const char* what;
        RETVAL (CPrivateCommandTransport::*send)(uint64_t);
        uint32_t postSync; // of the first pipe control; 0 for the completion query's flush
    } rows[] = {
        {"completion", &CPrivateCommandTransport::SendCompletionQuery, 0},
        {"occlusion", &CPrivateCommandTransport::SendOcclusionQuery, 2},
        {"timer", &CPrivateCommandTransport::SendTimerQuery, 3},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        const bool completion = r.postSync == 0;
        m_Ctx.State().hasCompletionQuery = false;
        m_Ctx.State().hasOcclusionQuery = false;
        const uint32_t used = T().GetUsedBytes();
        EXPECT_EQ(RETVAL_FAILURE, (T().*r.send)(value));
        EXPECT_EQ(used, T().GetUsedBytes());

        m_Ctx.State().hasCompletionQuery = completion;
        m_Ctx.State().hasOcclusionQuery = !completion;
        m_Ctx.client.m_Tokens.clear();
        uint8_t* start = T().GetCursor();
        EXPECT_EQ(RETVAL_SUCCESS, (T().*r.send)(value));
        std::vector<uint32_t> tokens;
        for (const halTest::SToken& tk : m_Ctx.client.m_Tokens)
        {
            tokens.push_back(static_cast<uint32_t>(tk.cursor - start));
        }
        const uint32_t written = static_cast<uint32_t>(T().GetCursor() - start);
        EXPECT_EQ(written, T().GetUsedBytes() - used);
        // Unused pipe-control frames and the token's alignment are no-operations.
        std::vector<cmdDecode::SCommand> c;
        for (const cmdDecode::SCommand& command : cmdDecode::Decode(start, written, Gen(), tokens))
        {
            if (command.name != "Noop")
            {
                c.push_back(command);
            }
        }
        if (completion)
        {
            // The flush (a flush command, or pipe controls on generation 6), then the store's token and
            // command.
            EXPECT_EQ(T().GetCommandProcessor()->GetFlushSize_MAC() + 32, written);
            ASSERT_GE(c.size(), 3u);
            for (size_t i = 0; i + 2 < c.size(); ++i)
            {
                EXPECT_EQ(GetParam() == GFXCORE_GEN6 ? "PipeControl" : "Flush", c[i].name);
            }
            const cmdDecode::SCommand& token = c[c.size() - 2];
            EXPECT_EQ("Token", token.name);
            EXPECT_EQ(query.PageHandle, token.Get("pageHandle"));
            EXPECT_EQ(query.Offset, token.Get("pageOffset"));
            EXPECT_EQ("StoreDataImmediate", c.back().name);
            EXPECT_EQ(value, c.back().Get("value"));
            ASSERT_EQ(1u, m_Ctx.client.m_Tokens.size());
            const std::vector<uint32_t>& p = m_Ctx.client.m_Tokens[0].payload;
            ASSERT_EQ(7u, p.size());
            EXPECT_EQ(query.PageHandle, p[0]);
            EXPECT_EQ(query.Offset, p[1]);
            EXPECT_EQ(uint32_t(value), p[5]);
            EXPECT_EQ(uint32_t(value >> 32), p[6]);
        }
        else
        {
            EXPECT_EQ(2 * T().GetCommandProcessor()->GetPipelineControlSize_MAC(), written);
            // The frames with a post-sync operation: the count or timestamp, then the value.
            std::vector<cmdDecode::SCommand> writes;
            for (const cmdDecode::SCommand& command : c)
            {
                EXPECT_EQ("PipeControl", command.name);
                if (command.Get("postSync") != 0)
                {
                    writes.push_back(command);
                }
            }
            ASSERT_EQ(2u, writes.size());
            EXPECT_EQ(r.postSync, writes[0].Get("postSync"));
            EXPECT_EQ(query.GpuAddress + query.Offset, writes[0].Get("address"));
            EXPECT_EQ(1u, writes[1].Get("postSync"));
            EXPECT_EQ(query.GpuAddress + query.Offset + 8, writes[1].Get("address"));
            EXPECT_EQ(value, writes[1].Get("value"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, TransportTest, ::testing::Values(7u, 8u));

TEST(TransportWithoutBuffer, FlushWritesNothingAndKeepsTheTag)
{
    halTest::CRealContextFactories factories;
    halTest::CTestClient client;
    client.Refuse(ECall::GetCommandBuffer);
    CContext* context = nullptr;
    ASSERT_EQ(1u, CContext::Create(&client, PLATFORM_STR{1, 0, 0, 7}, GHAL3D_CLIENT_GL, GHAL3D_DRIVER_MODEL_1,
                                   GHAL3D_CONTEXT_NORMAL, MEMORY_ALLOCATION_HINT_NONE, context));
    CPrivateCommandTransport& t = *context->GetCommandTransport();
    EXPECT_EQ(nullptr, t.GetCmdBufPtr());
    const PIPETAG issued = context->GetResourceManager()->GetIssuedTag();
    EXPECT_EQ(1u, t.FlushCommandBuffer(0, 0));
    EXPECT_EQ(issued, context->GetResourceManager()->GetIssuedTag());
    EXPECT_TRUE(client.EndTypes().empty());
    EXPECT_EQ(0u, client.HandedOver());
    CContext::Delete(context);
    EXPECT_EQ(0u, client.Outstanding());
}

TEST(TransportRebuild, TheOldBufferIsEndedBeforeItIsHandedOver)
{
    CRealContext ctx(8);
    ASSERT_EQ(1u, ctx.created);
    uint8_t* cursor = nullptr;
    CPrivateCommandTransport& t = *ctx.context->GetCommandTransport();
    ASSERT_EQ(1u, t.GetSpace(8, cursor));
    memset(cursor, 0, 8);
    t.PutSpace(0);
    // A draw whose vertex count could still be raised in place.
    auto& primitives = static_cast<CGen6PrimitiveProcessor&>(*ctx.context->GetPrimitiveProcessor());
    ASSERT_EQ(1u, t.GetSpace(primitives.GetPrimitiveSize_MAC(), cursor));
    ASSERT_EQ(1u, primitives.SendPrimitive(cursor, 10, 0, 12, 0, 1, 0, 0));
    t.CommitWritten(cursor);
    ASSERT_NE(nullptr, primitives.GetLastVertexCountField());
    const size_t ends = ctx.client.EndTypes().size();
    EXPECT_EQ(1u, CContext::ResetState(ctx.context));
    ASSERT_NE(nullptr, ctx.context);
    EXPECT_EQ(ends + 1, ctx.client.EndTypes().size());
    ASSERT_EQ(8u + 28 + 4, ctx.client.m_LastSubmitted.size()); // the commands and the end token
    EXPECT_NE(nullptr, ctx.context->GetCommandTransport()->GetCmdBufPtr());
    // The draw went with the old buffer: the new one is not touched.
    EXPECT_EQ(nullptr, primitives.GetLastVertexCountField());
    const uint8_t* fresh = ctx.context->GetCommandTransport()->GetCmdBufPtr();
    const std::vector<uint8_t> before(fresh, fresh + 64);
    primitives.SendInstanceCountUpdate(5);
    EXPECT_EQ(before, std::vector<uint8_t>(fresh, fresh + 64));
}

TEST(TransportFlush, TheClearProcessorHearsOfEachBufferOnceInsideTheLockBracket)
{
    struct SHook : CPersistentHeapLock
    {
        bool LockHeap(uint32_t heap) override { return Note("lock", heap); }
        bool UnlockHeap(uint32_t heap) override { return Note("unlock", heap); }
        static bool Note(const char* what, uint32_t heap)
        {
            if (heap == 0)
            {
                halTest::StandInLog().events.push_back(what);
            }
            return true;
        }
    };
    halTest::CRealContextFactories factories;
    ContextFactories().pClearProcessor = &halTest::MakeClearStandIn;
    halTest::StandInLog() = halTest::SStandInLog();
    halTest::CTestClient client;
    CContext* context = nullptr;
    ASSERT_EQ(1u, CContext::Create(&client, PLATFORM_STR{1, 0, 0, 8}, GHAL3D_CLIENT_GL, GHAL3D_DRIVER_MODEL_1,
                                   GHAL3D_CONTEXT_NORMAL, MEMORY_ALLOCATION_HINT_NONE, context));
    ASSERT_NE(nullptr, context->GetClearProcessor());
    SHook hook;
    context->GetResourceManager()->SetPersistentHeapLock(&hook);
    const std::vector<std::string> bracket = {"unlock", "notify-flush clear", "lock"};
    for (int round = 0; round < 2; ++round)
    {
        halTest::StandInLog().events.clear();
        EXPECT_EQ(1u, context->GetCommandTransport()->FlushCommandBuffer(0, 0));
        EXPECT_EQ(bracket, halTest::StandInLog().events);
    }
    // A refused buffer is still ended and reported; with no buffer left nothing is.
    client.Refuse(ECall::GetCommandBuffer);
    halTest::StandInLog().events.clear();
    EXPECT_EQ(8u, context->GetCommandTransport()->FlushCommandBuffer(0, 0));
    EXPECT_EQ((std::vector<std::string>{"unlock", "notify-flush clear"}), halTest::StandInLog().events);
    context->GetResourceManager()->SetPersistentHeapLock(nullptr);
    CContext::Delete(context);
    EXPECT_EQ(0u, client.Outstanding());
}

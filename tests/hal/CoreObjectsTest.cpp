// Primitive processors, resource streams and query processors of a context with the real core objects.
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/ConstantBufferStream.h"
#include "GHAL3D/core/GraphicsHeapManager.h"
#include "GHAL3D/core/PrimitiveProcessor.h"
#include "GHAL3D/core/QueryProcessor.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/ResourceStreamManager.h"
#include "GHAL3D/core/VertexFetchStream.h"
#include "tests/hal/support/RealContext.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using halTest::CRealContext;

// The context is deleted by hand while ctx is still in scope, because the client that counts
// outstanding allocations lives inside ctx and has to be asked after the context is gone.
TEST(RealContext, BuiltForCores7And8AndReleasedWithNothingOutstanding)
{
    for (uint32_t core : {7u, 8u})
    {
        halTest::CTestClient* client = nullptr;
        {
            CRealContext ctx(core);
            ASSERT_EQ(1u, ctx.created);
            CContext* c = ctx.context;
            EXPECT_NE(nullptr, c->GetCommandTransport());
            EXPECT_NE(nullptr, c->GetCommandTransport()->GetCommandProcessor());
            EXPECT_NE(nullptr, c->GetPrimitiveProcessor());
            EXPECT_NE(nullptr, c->GetResourceManager());
            EXPECT_NE(nullptr, c->GetQueryProcessor());
            EXPECT_NE(nullptr, c->GetVertexFetchStream());
            EXPECT_NE(nullptr, c->GetConstantBufferStream());
            EXPECT_EQ(nullptr, c->GetComputeGroupProcessor());
            CContext::Delete(ctx.context);
            EXPECT_EQ(0u, ctx.client.Outstanding());
            client = &ctx.client;
        }
        (void)client;
    }
}

TEST(PrimitiveProcessor, RunsTopologiesAndTheInstanceCountUpdate)
{
    CRealContext ctx(8);
    ASSERT_EQ(1u, ctx.created);
    CPrivatePrimitiveProcessor& p = *ctx.context->GetPrimitiveProcessor();
    CPrivateResourceManager& m = *ctx.context->GetResourceManager();
    // One primitive is 7 dwords, 28 bytes, which agrees with the length field 5 in the header
    // 0x7B000005 checked below, since that field counts the dwords less two. Three primitives take
    // 84 bytes, the range decoded further on.
    EXPECT_EQ(28u, p.GetPrimitiveSize_MAC());
    EXPECT_EQ(84u, p.GetPrimitivesSize(3));
    uint8_t buffer[256] = {};
    uint8_t* cursor = buffer;
    const PIPETAG tag = m.GetIssuedTag();
    // Three primitives of 4 vertices starting at vertex 10 must begin at 10, 14 and 18. The batch
    // as a whole uses up one tag, not one for each primitive.
    EXPECT_EQ(1u, p.SendPrimitives(cursor, 3, 10, 0, 4, 10, 1, 0, 0));
    EXPECT_EQ(tag + 1, m.GetIssuedTag());
    std::vector<cmdDecode::SCommand> c = cmdDecode::Decode(buffer, 84, cmdDecode::EGeneration::Gen6, {});
    ASSERT_EQ(3u, c.size());
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ("3DPrimitive", c[i].name);
        EXPECT_EQ(10u + 4 * i, c[i].Get("startVertex"));
        EXPECT_EQ(4u, c[i].Get("topology"));
    }
    // The table, the rectangle lists and a refusal.
    struct Row
    {
        uint32_t type, hardware;
    } rows[] = {{0, 1}, {9, 16}, {15, 6}, {17, 7}, {19, 14}, {20, 15}, {21, 15}};
    // The hardware topology sits at bit 10 of the header. For type 20 it is 15, so 15 << 10 is
    // 0x3C00 and with bit 15 the header becomes 0x7B00BC05. Types 20 and 21 both map to 15, so the
    // header alone does not tell them apart.
    for (const Row& r : rows)
    {
        cursor = buffer;
        EXPECT_EQ(1u, p.SendPrimitive(cursor, r.type, 1, 3, 0, 1, 0, 0));
        uint32_t header = 0;
        memcpy(&header, buffer, 4);
        EXPECT_EQ(0x7B000005u | (r.hardware << 10) | 0x8000u, header) << r.type;
    }
    cursor = buffer;
    // A type without a hardware topology is refused with 2 and the cursor stays where it was, so
    // the caller's stream is not advanced over unwritten bytes. A null cursor gets the different
    // answer 0.
    EXPECT_EQ(2u, p.SendPrimitive(cursor, 22, 0, 3, 0, 1, 0, 0));
    EXPECT_EQ(buffer, cursor);
    uint8_t* null = nullptr;
    EXPECT_EQ(0u, p.SendPrimitive(null, 0, 0, 3, 0, 1, 0, 0));

    // A 12-vertex draw in the open buffer grows to 17; after a flush the field is gone.
    CPrivateCommandTransport& t = *ctx.context->GetCommandTransport();
    ASSERT_EQ(1u, t.GetSpace(28, cursor));
    // SendPrimitive moves cursor on, so the start of the draw is kept here. The vertex count is
    // the second dword, hence draw + 4 below, and the update adds its argument to it in place: 12
    // + 5 = 17.
    uint8_t* draw = cursor;
    EXPECT_EQ(1u, p.SendPrimitive(cursor, 10, 0, 12, 0, 1, 0, 0));
    t.CommitWritten(cursor);
    p.SendInstanceCountUpdate(5);
    uint32_t count = 0;
    memcpy(&count, draw + 4, 4);
    EXPECT_EQ(17u, count);
    ASSERT_EQ(1u, t.FlushCommandBuffer(0, 0));
    // The processor remembers the address of the last vertex count only while its buffer is open.
    // Were it kept over a flush, the next update would write into a buffer already submitted.
    EXPECT_EQ(nullptr, static_cast<CGen6PrimitiveProcessor&>(p).GetLastVertexCountField());
    p.SendInstanceCountUpdate(5); // nothing to update any more
}

TEST(ResourceStream, FitsReplacesAlignsAndRefuses)
{
    CRealContext ctx(7);
    ASSERT_EQ(1u, ctx.created);
    CResourceStreamManager* s = nullptr;
    ASSERT_EQ(1u, CResourceStreamManager::Create(PRIVATE_RESOURCE_TYPE_STREAM_3, 4096,
                                                 ctx.context->GetResourceManager(), s));
    CPrivateResource* buffer = nullptr;
    uint32_t offset = 0;
    // The request is one byte larger than the whole 4096-byte stream, so no replacement buffer
    // could hold it either. It is refused with 2 and the output pointer stays null.
    EXPECT_EQ(2u, s->Allocate(4097, 0, buffer, offset));
    EXPECT_EQ(nullptr, buffer);
    ASSERT_EQ(1u, s->Allocate(10, 0, buffer, offset));
    EXPECT_EQ(0u, offset);
    CPrivateResource* first = buffer;
    // The stream stands at 10, which alignment 64 rounds up to 64. The 100 bytes then end at 164,
    // where the next unaligned allocation starts.
    ASSERT_EQ(1u, s->Allocate(100, 64, buffer, offset));
    EXPECT_EQ(64u, offset);
    EXPECT_EQ(first, buffer);
    const uint32_t rest = s->GetCurrentAvailableSize();
    // A request for exactly the remaining bytes must still fit the first buffer. Only the single
    // byte after it forces a new one, starting again at offset 0.
    ASSERT_EQ(1u, s->Allocate(rest, 0, buffer, offset));
    EXPECT_EQ(first, buffer);
    EXPECT_EQ(164u, offset);
    ASSERT_EQ(1u, s->Allocate(1, 0, buffer, offset));
    EXPECT_NE(first, buffer);
    EXPECT_EQ(0u, offset);
    // The replaced buffer goes on the deferred list and is not destroyed at once, because commands
    // already written may still read from it.
    EXPECT_EQ(1u, ctx.context->GetResourceManager()->GetDeferredList()->GetCount());
    CResourceStreamManager::Delete(s);
}

TEST(VertexFetchStream, ResizesAndUnbinds)
{
    CRealContext ctx(7);
    ASSERT_EQ(1u, ctx.created);
    CPrivateVertexFetchStream& v = *ctx.context->GetVertexFetchStream();
    std::vector<uint8_t> data(6000, 0x5A);
    void* cpu = nullptr;
    // 20 bytes times 300 vertices is 6000 bytes, and the stream reports 8192, so the size is
    // rounded up from what was asked. The returned CPU pointer must show the copied data.
    ASSERT_EQ(1u, v.SetVertexBuffer(2, data.data(), 20, 300, &cpu));
    EXPECT_EQ(8192u, v.GetVertexStreamSize(2));
    EXPECT_EQ(0, memcmp(cpu, data.data(), 6000));
    EXPECT_TRUE(v.IsVertexSlotInUse(2));
    EXPECT_NE(nullptr, ctx.context->GetResourceManager()->GetActiveVertexBuffer(2));
    ctx.State().calls.clear();
    // A stride of 0 makes the size zero, which means unbind, not an error: the answer is 1, and
    // buffer, offset and pitch of the slot are all reset. The call list was cleared just before so
    // that only these three calls remain.
    EXPECT_EQ(1u, v.SetVertexBuffer(2, data.data(), 0, 300));
    EXPECT_FALSE(v.IsVertexSlotInUse(2));
    EXPECT_EQ(nullptr, ctx.context->GetResourceManager()->GetActiveVertexBuffer(2));
    const std::vector<std::string> unbound = {"vertex-buffer 2 none", "vertex-offset 2 0",
                                              "vertex-pitch 2 0"};
    EXPECT_EQ(unbound, ctx.State().calls);
    // 0x1000 * 0x801 is 8392704 bytes, 4096 more than 8 MB. The call still answers 1 but leaves
    // the slot unbound, so a caller has to look at IsVertexSlotInUse to notice.
    EXPECT_EQ(1u, v.SetVertexBuffer(3, nullptr, 0x1000, 0x801)); // over 8 MB
    EXPECT_FALSE(v.IsVertexSlotInUse(3));
    EXPECT_TRUE(v.FreeVideoMemory());  // slot 2's buffer, no longer in use
    EXPECT_FALSE(v.FreeVideoMemory()); // nothing left
}

TEST(ConstantBufferStream, LimitAndStateUpdate)
{
    CRealContext ctx(8);
    ASSERT_EQ(1u, ctx.created);
    CPrivateConstantBufferStream& cb = *ctx.context->GetConstantBufferStream();
    // The surface states exist as soon as the context does, before any constant buffer has been
    // set.
    EXPECT_EQ(96, ctx.State().liveSurfaceStates);
    // 32768 elements is the largest accepted count, and a null data pointer still gets a resource.
    // One element more also answers 1, but it takes the slot out of use and unbinds it at the
    // state processor.
    EXPECT_EQ(1u, cb.SetConstantBuffer(2, 1, nullptr, 32768));
    EXPECT_TRUE(cb.IsInUse(2, 1));
    EXPECT_NE(nullptr, cb.GetState(2, 1)->m_pResource);
    EXPECT_EQ(32768u, cb.GetState(2, 1)->m_ElementCount);
    EXPECT_EQ(1u, cb.SetConstantBuffer(2, 1, nullptr, 32769));
    EXPECT_FALSE(cb.IsInUse(2, 1));
    EXPECT_EQ("constant-buffer 2 1 none", ctx.State().calls.back());
}

TEST(QueryProcessor, SizesByTypeAndGeneration)
{
    struct Row
    {
        uint32_t core, type, size;
    } rows[] = {{7, 1, 0},    {7, 2, 16},   {7, 4, 8},  {7, 5, 16}, {7, 6, 1664}, {7, 7, 32},
                {6, 7, 1536}, {3, 8, 1536}, {8, 8, 32}, {8, 12, 0}, {7, 17, 0},   {8, 20, 0}};
    // The size depends on the core as well as the type: type 7 takes 1536 bytes on core 6 but 32
    // on core 7. Types 1, 12, 17 and 20 have no size in these rows and answer 0.
    for (const Row& r : rows)
    {
        halTest::CRealContextFactories factories;
        halTest::CTestClient client;
        CContext* context = nullptr;
        // Render cores 3 and 6 have no primitive processor problem; the state stand-in works for all.
        ASSERT_EQ(1u, CContext::Create(&client, PLATFORM_STR{1, 0, 0, r.core}, GHAL3D_CLIENT_GL,
                                       GHAL3D_DRIVER_MODEL_1, GHAL3D_CONTEXT_NORMAL,
                                       MEMORY_ALLOCATION_HINT_NONE, context));
        EXPECT_EQ(r.size, context->GetQueryProcessor()->GetQuerySize(r.type)) << r.core << " " << r.type;
        CContext::Delete(context);
    }
}

TEST(QueryProcessor, OcclusionEndTagAndResults)
{
    CRealContext ctx(8);
    ASSERT_EQ(1u, ctx.created);
    CPrivateQueryProcessor& q = *ctx.context->GetQueryProcessor();
    CPrivateResourceManager& m = *ctx.context->GetResourceManager();
    HANDLE_TYPE query = q.CreateQuery(2);
    ASSERT_NE(nullptr, query);
    uint64_t result = 0;
    EXPECT_EQ(2u, q.GetQueryData(nullptr, 2, &result));
    CPrivateCommandTransport& t = *ctx.context->GetCommandTransport();
    EXPECT_EQ(1u, q.BeginQuery(query));
    EXPECT_EQ(1, ctx.State().queryCount);
    // The issued tag is read before EndQuery because the query takes exactly this value as its
    // completion tag, after which the counter moves on by one.
    const PIPETAG tag = m.GetIssuedTag();
    uint8_t* start = t.GetCursor();
    EXPECT_EQ(1u, q.EndQuery(query));
    EXPECT_EQ(0, ctx.State().queryCount);
    EXPECT_EQ(tag + 1, m.GetIssuedTag());
    EXPECT_EQ(tag, static_cast<CPrivateQuery*>(query)->GetCompletionTag());
    std::vector<uint32_t> tokens;
    // The client records tokens as absolute cursors, while the decoder expects byte offsets from
    // the start of its range. Tokens outside the commands written by EndQuery are left out.
    for (const halTest::SToken& tk : ctx.client.m_Tokens)
    {
        if (tk.cursor >= start && tk.cursor < t.GetCursor())
        {
            tokens.push_back(static_cast<uint32_t>(tk.cursor - start));
        }
    }
    std::vector<cmdDecode::SCommand> c = cmdDecode::Decode(
        start, static_cast<uint32_t>(t.GetCursor() - start), cmdDecode::EGeneration::Gen6, tokens);
    bool tagged = false;
    for (const cmdDecode::SCommand& command : c)
    {
        tagged = tagged || (command.name == "PipeControl" && command.Get("value") == tag);
    }
    EXPECT_TRUE(tagged);
    // Still in the open buffer: 4 without waiting.
    EXPECT_EQ(4u, q.GetQueryData(query, 2, &result));
    // Submitted but not delivered yet: 0.
    ctx.client.SetDeliverTags(false);
    ASSERT_EQ(1u, t.FlushCommandBuffer(0, 0));
    EXPECT_EQ(0u, q.GetQueryData(query, 0, &result));
    // Complete: end - begin.
    uint64_t completed = m.GetIssuedTag();
    // Writing the current issued tag into the tag page plays the part of the GPU. The counter
    // moved past the query's own tag in EndQuery, so the query now counts as complete.
    memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(m.GetTagPage()->m_CpuAddress)), &completed, 8);
    uint8_t* block = static_cast<CPrivateQuery*>(query)->GetGraphicsHeapBlock()->GetCpuAddress();
    const uint64_t begin = 1000, end = 1234;
    // The 16-byte block of a type 2 query holds the begin value at byte 0 and the end value at
    // byte 8, so the result is 1234 - 1000 = 234.
    memcpy(block, &begin, 8);
    memcpy(block + 8, &end, 8);
    EXPECT_EQ(1u, q.GetQueryData(query, 0, &result));
    EXPECT_EQ(234u, result);
    q.DeleteQuery(query);
}

TEST(QueryProcessor, AQueryOfTheFirstBufferIsNotCompleteBeforeItRan)
{
    // The tag page starts out holding 0: the first buffer's tags must not be 0 as well.
    for (uint32_t core : {7u, 8u})
    {
        CRealContext ctx(core);
        ASSERT_EQ(1u, ctx.created);
        CPrivateQueryProcessor& q = *ctx.context->GetQueryProcessor();
        HANDLE_TYPE query = q.CreateQuery(2);
        ASSERT_NE(nullptr, query);
        EXPECT_EQ(1u, q.BeginQuery(query));
        EXPECT_EQ(1u, q.EndQuery(query));
        EXPECT_NE(0u, static_cast<CPrivateQuery*>(query)->GetCompletionTag());
        uint64_t result = 0;
        EXPECT_EQ(4u, q.GetQueryData(query, 2, &result));
        ctx.client.SetDeliverTags(false);
        ASSERT_EQ(1u, ctx.context->GetCommandTransport()->FlushCommandBuffer(0, 0));
        // With tag delivery off the page still holds its initial 0, so a submitted query has to
        // read as pending.
        EXPECT_EQ(0u, q.GetQueryData(query, 0, &result));
        q.DeleteQuery(query);
    }
}

TEST(QueryProcessor, ASharedBlockIsFreedOnce)
{
    CRealContext ctx(7);
    ASSERT_EQ(1u, ctx.created);
    CPrivateQueryProcessor& q = *ctx.context->GetQueryProcessor();
    HANDLE_TYPE first = q.CreateQuery(6);
    ASSERT_NE(nullptr, first);
    // Creating a query from another one's handle shares its heap block. Deleting the first must
    // therefore leave the block's descriptor in place for the second, and only the last deletion
    // may give the block back.
    HANDLE_TYPE second = q.CreateQuery(first);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(static_cast<CPrivateQuery*>(first)->GetGraphicsHeapBlock(),
              static_cast<CPrivateQuery*>(second)->GetGraphicsHeapBlock());
    q.DeleteQuery(first);
    EXPECT_NE(nullptr, static_cast<CPrivateQuery*>(second)->GetGraphicsHeapBlock()->GetDescriptor());
    q.DeleteQuery(second);
    // A fresh query may reuse the block exactly once more.
    HANDLE_TYPE third = q.CreateQuery(6);
    HANDLE_TYPE fourth = q.CreateQuery(6);
    // Had the shared block been freed twice, the heap could hand the same space to both new
    // queries. Different offsets show that it was returned once.
    EXPECT_NE(static_cast<CPrivateQuery*>(third)->GetGraphicsHeapBlock()->GetOffset(),
              static_cast<CPrivateQuery*>(fourth)->GetGraphicsHeapBlock()->GetOffset());
    q.DeleteQuery(third);
    q.DeleteQuery(fourth);
}

TEST(QueryProcessor, TimestampBeginIsRefusedAndUnknownTypesFail)
{
    CRealContext ctx(7);
    ASSERT_EQ(1u, ctx.created);
    CPrivateQueryProcessor& q = *ctx.context->GetQueryProcessor();
    HANDLE_TYPE ts = q.CreateQuery(4);
    // A type 4 query has room for a single 8-byte value, so there is nothing to begin: BeginQuery
    // refuses it with 2 and only EndQuery writes.
    EXPECT_EQ(2u, q.BeginQuery(ts));
    EXPECT_EQ(1u, q.EndQuery(ts));
    HANDLE_TYPE bad = q.CreateQuery(25);
    // Creating a query of unknown type still yields a handle. The answer 2 shows this, since a
    // null handle is answered with 1 below.
    EXPECT_EQ(2u, q.BeginQuery(bad));
    EXPECT_EQ(2u, q.EndQuery(bad));
    EXPECT_EQ(1u, q.BeginQuery(nullptr));
    q.DeleteQuery(ts);
    q.DeleteQuery(bad);
}

// The resource manager: class choice, the tag page, IsTagComplete over the tag window, the tag writers,
// deferred deletion at the command-buffer boundary, the held slots and the persistent-heap lock.
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/Gen4CommandProcessor.h"
#include "GHAL3D/core/PrivateResource.h"
#include "tests/hal/support/TestTransport.h"

#include "kstd/GfxMem.h"

#include <gtest/gtest.h>

#include <string.h>

using namespace GHAL3D;
using cmdDecode::SCommand;
using halTest::CHalContext;
using halTest::ECall;

namespace
{

// Makes a 256-byte general resource and hands the caller its first reference. EXPECT is used
// because ASSERT needs a void function, so a failed Create is recorded and whatever it left in r
// is still returned.
CPrivateResource* NewResource(CPrivateResourceManager& manager)
{
    CPrivateResource* r = nullptr;
    EXPECT_EQ(1u, CPrivateResource::Create(&manager, PRIVATE_RESOURCE_TYPE_GENERAL, 256, 0, r));
    return r;
}

} // namespace

// Creates the manager directly, so that the choice by render core is tested apart from context
// creation. Each row expects exactly one class, or none where the core is refused.
TEST(ResourceManagerTest, RenderCoreChoosesTheClass)
{
    struct Row
    {
        uint32_t core;
        int expected; // 4, 6, or 0 for refused
    } rows[] = {{3, 4}, {4, 4}, {5, 0}, {6, 4}, {7, 4}, {8, 6}, {9, 6}, {10, 0}, {0, 0}};
    halTest::CRealCoreFactories factories;
    for (const Row& r : rows)
    {
        halTest::CTestClient client;
        // A context that only holds the manager: its own step is the one tested.
        CContext* context = nullptr;
        ContextFactories().pCommandTransport = nullptr;
        CPrivateResourceManager* manager = nullptr;
        // The context cannot be built without a transport; create the manager against a bare context.
        ContextFactories().pCommandTransport = [](CContext*, CPrivateCommandTransport*& out) -> RETVAL
        {
            // Success with a null object lets CContext::Create finish for every row, even the
            // cores that the manager itself refuses.
            out = nullptr;
            return RETVAL_SUCCESS;
        };
        // The context must not make its own manager, or the step under test would already have run
        // inside CContext::Create.
        ContextFactories().pResourceManager = [](CContext*, CPrivateResourceManager*& out) -> RETVAL
        {
            out = nullptr;
            return RETVAL_SUCCESS;
        };
        ASSERT_EQ(1u, CContext::Create(&client, PLATFORM_STR{1, 0, 0, r.core}, GHAL3D_CLIENT_GL,
                                       GHAL3D_DRIVER_MODEL_1, GHAL3D_CONTEXT_NORMAL,
                                       MEMORY_ALLOCATION_HINT_NONE, context));
        const RETVAL result = CPrivateResourceManager::Create(context, manager);
        // 2 is the result for a refused core, for example 5, which lies between two accepted ones.
        EXPECT_EQ(r.expected ? 1u : 2u, result) << r.core;
        // dynamic_cast of a null pointer gives null, so a refused core passes this check and the
        // next only if no manager of either class came back.
        EXPECT_EQ(r.expected == 4, dynamic_cast<CGen4PrivateResourceManager*>(manager) != nullptr) << r.core;
        EXPECT_EQ(r.expected == 6, dynamic_cast<CGen6PrivateResourceManager*>(manager) != nullptr) << r.core;
        // The context's own factory returned null, so it does not know this manager. The test
        // deletes it, and does so first because it was created against the context.
        CPrivateResourceManager::Delete(manager);
        CContext::Delete(context);
        EXPECT_EQ(0u, client.Outstanding());
    }
}

TEST(ResourceManagerTest, InitializeMapsTheTagPage)
{
    CHalContext hal(7);
    ASSERT_EQ(1u, hal.created);
    CPrivateResourceManager& m = hal.Manager();
    ASSERT_NE(nullptr, m.GetTagPage());
    EXPECT_TRUE(m.AreTagsEnabled());
    EXPECT_EQ(1u, hal.client.Calls(ECall::AllocatePipeControlPage));
    EXPECT_EQ(RESOURCE_BINDING_TAG_PAGE, m.GetTagPage()->m_Binding);
    // The page starts with three 64-bit words: the completed tag at byte 0, the check pattern at
    // byte 8 and the target of the dummy tag at byte 16.
    uint64_t words[3];
    memcpy(words, hal.TagPage(), sizeof(words));
    EXPECT_EQ(0u, words[0]);
    EXPECT_EQ(kTagPageCheckPattern, words[1]);
    EXPECT_EQ(0u, words[2]);
    // A zero pattern could not be told from a cleared page, and the rows below that corrupt it by
    // writing zeros would change nothing.
    EXPECT_NE(0u, kTagPageCheckPattern);
    // Tag 0 is what the page holds before any buffer ran: the first tag issued is 1.
    EXPECT_EQ(1u, m.GetIssuedTag());
    EXPECT_EQ(0u, m.GetDispatchTag());
    EXPECT_TRUE(m.IsTagComplete(0));
    // Tag 1 is issued but its buffer has not been flushed, so it is in the open buffer and cannot
    // be complete.
    EXPECT_TRUE(m.IsTagInOpenBuffer(1));
    EXPECT_FALSE(m.IsTagComplete(1));
    EXPECT_TRUE(m.GetDeferredList()->IsEmpty());
}

TEST(ResourceManagerTest, InitializeFailures)
{
    {
        halTest::CRealCoreFactories factories;
        halTest::CTestClient client;
        client.Refuse(ECall::AllocatePipeControlPage);
        CContext* context = nullptr;
        // The refusal of the tag page travels from the manager's initialization out through
        // CContext::Create as 20, the same code a refused heap gives. The half-built context must
        // be torn down on the way.
        EXPECT_EQ(20u,
                  CContext::Create(&client, PLATFORM_STR{1, 0, 0, 8}, GHAL3D_CLIENT_GL, GHAL3D_DRIVER_MODEL_1,
                                   GHAL3D_CONTEXT_NORMAL, MEMORY_ALLOCATION_HINT_NONE, context));
        EXPECT_EQ(nullptr, context);
        EXPECT_EQ(0u, client.Outstanding());
    }
}

// IsTagComplete over the window (completed, issued], wrapping near 2^64.
TEST(ResourceManagerTest, IsTagCompleteTable)
{
    // The wrap rows put the cached tag 16 below 2^64 and the issued tag at 16, a window of 32
    // tags. Counted from the cache, tag top - 7 is at 8, page value 5 at 21 and tag 8 at 24. So
    // page 5 completes top - 7 but not 8, although 5 is the smaller number in the first case.
    const uint64_t top = ~0ull;
    struct Row
    {
        const char* what;
        uint64_t issued;
        uint64_t page;    // completed tag the GPU wrote
        uint64_t primeAt; // a tag checked first to move the cache (0: none)
        uint64_t tag;
        // Zeroes the check pattern. Rows that still expect true show that the answer came without
        // the page; the row that expects false shows that a page without its pattern is not
        // believed, even with tag 10 in it.
        bool corruptPattern;
        bool expected;
    } rows[] = {
        {"equal to the cache, page not read", 10, 0, 0, 0, true, true},
        {"outstanding, page behind", 10, 3, 0, 5, false, false},
        {"outstanding, page reached it", 10, 5, 0, 5, false, true},
        {"page beyond it", 10, 8, 0, 5, false, true},
        {"older than the cache", 10, 8, 8, 2, true, true},
        {"newer than issued counts as outside", 10, 0, 0, 11, false, true},
        {"wrong check pattern", 10, 10, 0, 5, true, false},
        {"before the wrap, page before the wrap", 0x10, top - 0xF, top - 0xF, top - 7, false, false},
        {"before the wrap, page after the wrap", 0x10, 5, top - 0xF, top - 7, false, true},
        {"after the wrap, page after the wrap but behind", 0x10, 5, top - 0xF, 8, false, false},
        {"after the wrap, reached", 0x10, 8, top - 0xF, 8, false, true},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        // A new context for each row puts the cached completed tag back to 0.
        CHalContext hal(8);
        CPrivateResourceManager& m = hal.Manager();
        if (r.primeAt != 0)
        {
            // The issued tag must be ahead of primeAt, or primeAt would count as outside the
            // window and be called complete without the page being read and cached.
            m.SetIssuedTag(r.primeAt + 8);
            hal.WriteCompletedTag(r.primeAt);
            ASSERT_TRUE(m.IsTagComplete(r.primeAt));
            ASSERT_EQ(r.primeAt, m.GetCompletedTag());
        }
        // Set only after priming. In the wrap rows this moves the issued tag from top - 7 past
        // zero to 16 while the cache stays behind at top - 15.
        m.SetIssuedTag(r.issued);
        hal.WriteCompletedTag(r.page);
        if (r.corruptPattern)
        {
            memset(hal.TagPage() + TAG_PAGE_CHECK_PATTERN, 0, 8);
        }
        EXPECT_EQ(r.expected, m.IsTagComplete(r.tag));
        // The cache is compared only where the page can have been read. It moves even when the
        // answer is false: with page 3 and tag 5, the completed tag becomes 3.
        if (!r.corruptPattern && r.tag != m.GetCompletedTag() && r.primeAt != r.tag)
        {
            EXPECT_EQ(r.page, m.GetCompletedTag()) << "the page read is cached";
        }
    }
}

TEST(ResourceManagerTest, OtherContextTypesHaveNoTags)
{
    CHalContext hal(8, GHAL3D_CONTEXT_TYPE(1));
    ASSERT_EQ(1u, hal.created);
    CPrivateResourceManager& m = hal.Manager();
    // Even tag 0, which a normal context reports as complete from the start, is not complete here.
    EXPECT_FALSE(m.IsTagComplete(0));
    EXPECT_FALSE(m.IsTagComplete(5));
    m.SetIssuedTag(100);
    // Tag 50 lies inside the issued range and will never complete, so a wait that looped on
    // IsTagComplete would hang. Reaching the next line is the whole check.
    m.WaitOnTagComplete(50); // returns at once though nothing completed
    SUCCEED();
}

TEST(ResourceManagerTest, WaitReturnsOnceTheTagIsComplete)
{
    CHalContext hal(8);
    CPrivateResourceManager& m = hal.Manager();
    m.SetIssuedTag(3);
    // Nothing in this test advances the page during the wait, so the tag has to be there
    // beforehand.
    hal.WriteCompletedTag(3);
    m.WaitOnTagComplete(2);
    // The wait asked for 2, but the cache takes the value found in the page, which is 3.
    EXPECT_EQ(3u, m.GetCompletedTag());
}

// The flag word of each writer, as it reaches the 5.75 pipe control, and the tag page offset.
TEST(ResourceManagerTest, TagWritersFlagWordsAndOffsets)
{
    // Core 7 is used because its pipe control carries all the flags in one command, which makes
    // each writer's result readable from c[0].
    CHalContext hal(7);
    CPrivateResourceManager& m = hal.Manager();
    m.SetIssuedTag(42);
    auto& t = hal.Transport();
    const uint32_t page = static_cast<uint32_t>(m.GetTagPageAddress());
    struct Row
    {
        const char* what;
        // The cursor is passed by reference because a writer moves it past what it wrote. Lambdas
        // without captures convert to this plain function pointer.
        void (*write)(CPrivateResourceManager&, uint8_t*&);
        // The depth bit is an inhibit bit, so it reads the other way round: it is 1 in each row
        // except the one that passes true as the third bool.
        uint32_t writeCache, texture, depthInhibit; // dword bits from the flag word
        uint32_t address;
    } rows[] = {
        {"one bool false", [](CPrivateResourceManager& x, uint8_t*& c) { x.SendPipelineTag(c, false); }, 0, 0,
         1, 0},
        {"one bool true", [](CPrivateResourceManager& x, uint8_t*& c) { x.SendPipelineTag(c, true); }, 1, 0,
         1, 0},
        {"two bools", [](CPrivateResourceManager& x, uint8_t*& c) { x.SendPipelineTag(c, false, true); }, 0,
         0, 1, 0},
        {"three bools",
         [](CPrivateResourceManager& x, uint8_t*& c) { x.SendPipelineTag(c, false, false, true); }, 1, 0, 0,
         0},
        {"flush type", [](CPrivateResourceManager& x, uint8_t*& c) { x.SendPipelineTag(c, FLUSH_TYPE(2)); },
         0, 1, 1, 0},
        {"dummy", [](CPrivateResourceManager& x, uint8_t*& c) { x.SendPipelineTagDummy(c, FLUSH_TYPE(0)); },
         0, 0, 1, 16},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        // Without the reset, the commands of earlier rows would be decoded too and the count of
        // one would fail.
        t.Reset();
        r.write(m, t.Cursor());
        const std::vector<SCommand> c = t.Decoded(hal.client);
        ASSERT_EQ(1u, c.size());
        EXPECT_EQ("PipeControl", c[0].name);
        EXPECT_EQ(1u, c[0].Get("postSync"));
        EXPECT_EQ(42u, c[0].Get("value"));
        // The dummy carries the same value 42 but lands at byte 16, so it leaves the completed tag
        // at byte 0 untouched.
        EXPECT_EQ(page + r.address, c[0].Get("address"));
        EXPECT_EQ(r.writeCache, c[0].Get("writeCacheFlush"));
        EXPECT_EQ(r.texture, c[0].Get("textureCacheInvalidate"));
        EXPECT_EQ(r.depthInhibit, c[0].Get("depthCacheFlushInhibit"));
    }
    // The writers only stamp the current tag. Six writes later it is still 42, because moving on
    // to the next tag belongs to the flush.
    EXPECT_EQ(42u, m.GetIssuedTag());
}

TEST(ResourceManagerTest, TagWritersOnGeneration6UseTheSequence)
{
    CHalContext hal(8);
    hal.Manager().SetIssuedTag(9);
    auto& t = hal.Transport();
    hal.Manager().SendPipelineTag(t.Cursor(), true, true);
    // The whole sequence takes 60 bytes. No-ops are folded before the count below, so that padding
    // does not hide the order of the real commands.
    ASSERT_EQ(60u, t.Written());
    const std::vector<SCommand> c = cmdDecode::FoldNoops(t.Decoded(hal.client));
    // Render-target flush and vertex-fetch invalidation: separate flush frame, then the tag.
    ASSERT_EQ(3u, c.size());
    EXPECT_EQ(1u, c[0].Get("renderTargetCacheFlush"));
    EXPECT_EQ(1u, c[1].Get("vertexFetchInvalidate"));
    EXPECT_EQ(9u, c[1].Get("value"));
    EXPECT_EQ(hal.Manager().GetTagPageAddress(), c[1].Get("address"));
}

// A processor that publishes a pipe-control size of 0.
TEST(ResourceManagerTest, NoTagWithoutPipeControlSize)
{
    // The size is cleared after the base Initialize has run, so that nothing the base writes to
    // m_Sizes can put it back.
    struct CNoTags : CGen5_75CommandProcessor
    {
        using CGen5_75CommandProcessor::CGen5_75CommandProcessor;
        RETVAL Initialize() override
        {
            const RETVAL r = CGen5_75CommandProcessor::Initialize();
            m_Sizes.PipeControl = 0;
            return r;
        }
    };
    CHalContext hal(7);
    CCommandProcessor* processor = nullptr;
    ASSERT_EQ(1u, CompleteCreate(static_cast<CCommandProcessor*>(new CNoTags(&hal.Transport())), processor));
    hal.Transport().ReplaceCommandProcessor(processor);
    auto& t = hal.Transport();
    // With a size of 0 all three writers must leave the cursor where it is, rather than emit a
    // command of no length.
    hal.Manager().SendPipelineTag(t.Cursor(), true);
    hal.Manager().SendPipelineTag(t.Cursor(), FLUSH_TYPE(7));
    hal.Manager().SendPipelineTagDummy(t.Cursor(), FLUSH_TYPE(7));
    EXPECT_EQ(0u, t.Written());
}

TEST(ResourceManagerTest, FlushBracketDeliversTheTagAndReleasesDeferredResources)
{
    CHalContext hal(8);
    CPrivateResourceManager& m = hal.Manager();
    CPrivateResource* a = NewResource(m);
    CPrivateResource* b = NewResource(m);
    // Taken with a and b alive, so the later counts show what the flush released.
    const size_t before = hal.client.Outstanding();
    EXPECT_FALSE(m.DeferDelete(nullptr));
    // Accepting a resource passes it to the deferred list. The test must not delete a or b after
    // this.
    EXPECT_TRUE(m.DeferDelete(a));
    EXPECT_TRUE(m.DeferDelete(b));
    // A resource whose parent is not itself is refused.
    CPrivateResource* c = NewResource(m);
    // Makes c look like a copy of a. The refusal leaves c with the caller, and its parent is put
    // back so that it can be deleted normally at the end.
    c->m_pParent = a;
    EXPECT_FALSE(m.DeferDelete(c));
    c->m_pParent = c;
    EXPECT_EQ(2u, m.GetDeferredList()->GetCount());
    EXPECT_EQ(before + 1, hal.client.Outstanding());

    ASSERT_EQ(1u, hal.Transport().Flush());
    // Released at the very next boundary whatever their tag.
    EXPECT_TRUE(m.GetDeferredList()->IsEmpty());
    // Two blocks went and one came: a and b were released and c was added, giving before + 1 - 2.
    EXPECT_EQ(before - 1, hal.client.Outstanding());
    // The flush sends out tag 1 and opens the next buffer with tag 2, so the dispatched tag stays
    // one behind the issued one.
    EXPECT_EQ(2u, m.GetIssuedTag());
    EXPECT_EQ(1u, m.GetDispatchTag());
    // The buffer ended by writing tag 1 into the page.
    uint64_t completed = 0;
    memcpy(&completed, hal.TagPage(), 8);
    EXPECT_EQ(1u, completed);
    EXPECT_TRUE(m.IsTagComplete(1));
    EXPECT_FALSE(m.IsTagComplete(2));
    hal.Transport().Reset();
    ASSERT_EQ(1u, hal.Transport().Flush());
    EXPECT_EQ(2u, m.GetDispatchTag());
    EXPECT_TRUE(m.IsTagComplete(2));
    EXPECT_NE(0u, m.GetTagPage()->m_GmmTag);
    CPrivateResource::Delete(c);
}

TEST(ResourceManagerTest, SettersHoldOneReference)
{
    CHalContext hal(8);
    // The cast relies on core 8 getting the generation 6 manager, as the class table above checks.
    auto& m = static_cast<CGen6PrivateResourceManager&>(hal.Manager());
    CPrivateResource* r = NewResource(m);
    CPrivateResource* s = NewResource(m);
    m.SetActiveVertexBuffer(32, r);
    // Setting the same resource in the same slot again must not add a reference: one from creation
    // plus one for the slot makes 2.
    m.SetActiveVertexBuffer(32, r);
    EXPECT_EQ(2u, r->GetRefCount());
    m.SetActiveConstantBuffer(15, r);
    m.SetActiveIndexBuffer(r);
    m.SetActiveIndexBuffer(r);
    // Creation, vertex slot 32, constant slot 15 and the index slot make 4; the repeated index
    // call adds nothing.
    EXPECT_EQ(4u, r->GetRefCount());
    m.SetActiveVertexBuffer(32, s);
    // Replacing r in the slot drops its reference and takes one on s. Clearing the slot then
    // brings s back to 1.
    EXPECT_EQ(3u, r->GetRefCount());
    EXPECT_EQ(s, m.GetActiveVertexBuffer(32));
    m.SetActiveVertexBuffer(32, nullptr);
    EXPECT_EQ(1u, s->GetRefCount());
    m.SetActiveStreamBufferIndex(3, s);
    m.SetActiveDynamicStateHeap(r);
    m.SetActiveGeneralStateHeap(r);
    m.SetActiveSurfaceStateHeap(r);
    m.SetActiveSystemThreadBuffer(r);
    // The 3 references left on r plus one for each of the four slots just set.
    EXPECT_EQ(7u, r->GetRefCount());

    m.SetIssuedTag(55);
    m.UpdateDependencyList();
    // The dependency list stamps s, held as a stream buffer, but not r, which at this point sits
    // in the constant, index, heap and system thread slots.
    EXPECT_EQ(55u, s->m_LastUseTag);
    EXPECT_EQ(0u, r->m_LastUseTag);
    // Unlike the dependency list, this reaches both resources. It also records the issued tag 55
    // as dispatched.
    m.UpdateTagValues(0x77);
    EXPECT_EQ(0x77u, r->m_GmmTag);
    EXPECT_EQ(0x77u, s->m_GmmTag);
    EXPECT_EQ(55u, m.GetDispatchTag());
    CPrivateResource::Delete(r);
    CPrivateResource::Delete(s);
    // The manager's slots keep both alive until the context goes.
}

TEST(ResourceManagerTest, PersistentHeapsAreAllTriedAndCombined)
{
    // Records the calls in order. Unlocks are stored one lower because -0 equals 0, and heap 0
    // could otherwise not be told apart.
    struct SLog : CPersistentHeapLock
    {
        std::vector<int> calls; // +heap for lock, -heap-1 for unlock
        int failHeap = -1;
        bool LockHeap(uint32_t heap) override
        {
            calls.push_back(int(heap));
            return int(heap) != failHeap;
        }
        bool UnlockHeap(uint32_t heap) override
        {
            calls.push_back(-int(heap) - 1);
            return int(heap) != failHeap;
        }
    };
    // Declared outside the loop so that it outlives each context whose manager holds its address.
    SLog lock;
    struct Row
    {
        uint32_t core;
        int failHeap;
        bool result;
        std::vector<int> calls;
    } rows[] = {
        {7, -1, true, {0, 1, -1, -2}},
        {7, 0, false, {0, 1, -1, -2}},
        {8, -1, true, {0, 1, 2, -1, -2, -3}},
        {8, 1, false, {0, 1, 2, -1, -2, -3}},
    };
    for (const Row& r : rows)
    {
        CHalContext hal(r.core);
        EXPECT_TRUE(hal.Manager().LockPersistentResources()); // no heaps installed yet
        hal.Manager().SetPersistentHeapLock(&lock);
        lock.calls.clear();
        lock.failHeap = r.failHeap;
        EXPECT_EQ(r.result, hal.Manager().LockPersistentResources());
        EXPECT_EQ(r.result, hal.Manager().UnlockPersistentResources());
        EXPECT_EQ(r.calls, lock.calls);
    }
}

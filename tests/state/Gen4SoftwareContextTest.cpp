// The generation 4 family's software context: defaults and dirty words of a fresh context, the reset and
// forced dirt, index-buffer references through copies, the interface capabilities, the lifecycle of what
// Initialize makes, and the services the HAL core calls.
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/StateProcessorServices.h"
#include "kstd/GfxMem.h"
#include "tests/state/support/TestGen4StateProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace stateTest
{
namespace
{

// The cores whose fresh contexts must all meet the same expectations in
// FreshContextDirtyWordsAndDefaults.
constexpr uint32_t kGen4Cores[] = {3, 4, 6, 7};

// Leaves the choice of the render core to each test. Make overwrites the context pointer without
// freeing what it held, so a test that calls it again has to delete the old context first.
struct Gen4Fixture : ::testing::Test
{
    void Make(uint32_t core)
    {
        context = factory.Make(core);
        // A failed ASSERT in a helper returns from the helper only; the calling test goes on.
        ASSERT_NE(context, nullptr);
        p = CGen4ContextFactory::ProcessorOf(context);
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override { CContext::Delete(context); }

    CGen4ContextFactory factory;
    CContext* context = nullptr;
    CTestGen4StateProcessor* p = nullptr;
};

// Takes the bytes as a value, so that a snapshot can be held against the same object after a call.
std::vector<uint8_t> Bytes(const void* data, size_t size)
{
    const uint8_t* b = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(b, b + size);
}

TEST_F(Gen4Fixture, FreshContextDirtyWordsAndDefaults)
{
    for (uint32_t core : kGen4Cores)
    {
        SCOPED_TRACE(core);
        Make(core);
        // A second software context beside the current one, so its values are those that creation
        // gives.
        SGen4StateProcessorContext* c = static_cast<SGen4StateProcessorContext*>(p->CreateSWStateContext());
        ASSERT_NE(c, nullptr);
        // The bytes of a little-endian word: the low half is 0x00003F1F, the high half 0x0FFFFFFF.
        // The high half holds the bits that MarkIndirectStateDirty sets.
        EXPECT_EQ((std::vector<uint8_t>{0x1F, 0x3F, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F}),
                  Bytes(&c->Sw.BindPipelineDirtyFlags, 8));
        // Bits 0 to 29 and 32 to 42. Bits 30, 31 and 43 to 63 start clear, unlike after
        // ResetDirtyFlags, which sets the whole word.
        EXPECT_EQ(0x000007FF3FFFFFFFull, c->Hw.DirectStateDirtyFlags[0]);
        EXPECT_EQ(0u, c->Hw.DirectStateDirtyFlags[1]);
        EXPECT_EQ(0u, c->Hw.DirectStateDirtyFlags[2]);
        // Bits 0 to 5 and 16 to 31 of the low half; the high half starts clear.
        EXPECT_EQ(0xFFFF003Full, c->Hw.IndirectStateDirtyFlags);
        EXPECT_EQ(0x1FFFFull, c->Api.VertexBufferDirtyMask);
        // The pointer must lead to the words of this very context. If it led to another's, marks
        // made through it would be lost here.
        EXPECT_EQ(c->Hw.DirectStateDirtyFlags, c->Api.DirectStateDirtyFlagsPointer);
        // A few of the software defaults.
        EXPECT_EQ(3u, c->Sw.DefaultFogInterpolationMode);
        EXPECT_EQ(1.0f, c->Sw.DefaultPointWidth);
        EXPECT_EQ(1u, c->Sw.ColorBlendDestinationFactor);
        // Each coordinate is bound to the unit of its own number, so an index other than 0 is
        // needed to tell this from a zeroed table.
        EXPECT_EQ(9u, c->Sw.TextureCoordinateBinding[9]);
        EXPECT_EQ(1023u, c->Sw.StatisticsMode);
        EXPECT_EQ(1280u, c->Sw.ConstantUrbMaximum);
        EXPECT_EQ(-1.0f, c->Sw.GuardBands[15].X);
        EXPECT_EQ(1u, c->Sw.VertexPositionSpace);
        EXPECT_EQ(1u, c->Sw.FinalWord);
        EXPECT_EQ(1u, c->DepthBufferResolveType);
        // The last channel of target 7, where a fill that stops too early would show.
        EXPECT_EQ(1, c->Sw.RenderTargetWriteEnables[7][3]);
        // The hardware image is the device's: the depth-buffer header under driver model 1.
        EXPECT_EQ(0x79050004u, c->Hw.DepthBuffer.Dw[0]);

        EXPECT_TRUE(p->IsPipelineDirty());
        SGen4StateProcessorContext* current = p->GetGen4Context();
        const std::vector<uint8_t> before = Bytes(current, sizeof(*current));
        // A null handle is accepted and reported as success, and the current context must not be
        // written in its place.
        EXPECT_EQ(RETVAL_SUCCESS, p->ConstructSWState(nullptr));
        EXPECT_EQ(before, Bytes(current, sizeof(*current)));
        // Deleted in each pass, because Make for the next core replaces the pointer.
        CContext::Delete(context);
    }
}

TEST_F(Gen4Fixture, ACleanContextIsNotDirtyAndEachWordMakesItDirty)
{
    Make(7);
    SGen4StateProcessorContext* c = p->GetGen4Context();
    // Zeroes the five words that IsPipelineDirty reads and the two further direct words that it
    // does not.
    auto clear = [c]
    {
        c->Api.DirtyFlags = 0;
        c->Sw.Gen4DirtyFlags = 0;
        c->Sw.BindPipelineDirtyFlags = 0;
        c->Hw.IndirectStateDirtyFlags = 0;
        c->Hw.DirectStateDirtyFlags[0] = 0;
        c->Hw.DirectStateDirtyFlags[1] = 0;
        c->Hw.DirectStateDirtyFlags[2] = 0;
    };
    clear();
    EXPECT_FALSE(p->IsPipelineDirty());
    uint64_t* words[] = {&c->Api.DirtyFlags, &c->Sw.Gen4DirtyFlags, &c->Sw.BindPipelineDirtyFlags,
                         &c->Hw.IndirectStateDirtyFlags, &c->Hw.DirectStateDirtyFlags[0]};
    for (uint64_t* word : words)
    {
        // With all the others cleared, the one word set below must be enough by itself.
        clear();
        *word = 1ull << 63;
        EXPECT_TRUE(p->IsPipelineDirty());
    }
    // Words two and three of the direct set are not this family's.
    clear();
    c->Hw.DirectStateDirtyFlags[1] = 1;
    EXPECT_FALSE(p->IsPipelineDirty());
}

TEST_F(Gen4Fixture, ResetDirtyFlagsWithoutCacheMemory)
{
    Make(6);
    SGen4StateProcessorContext* c = p->GetGen4Context();
    // The words that the reset should fill start at zero and the two it should clear start at 5,
    // so each expectation below needs a real write.
    c->Sw.BindPipelineDirtyFlags = 0;
    c->Api.DirtyFlags = 0;
    c->Sw.Gen4DirtyFlags = 0;
    c->Hw.DirectStateDirtyFlags[0] = 0;
    c->Hw.DirectStateDirtyFlags[1] = 5;
    c->Hw.DirectStateDirtyFlags[2] = 5;
    c->Hw.IndirectStateDirtyFlags = 0;
    c->Api.VertexBufferDirtyMask = 0;
    p->ResetDirtyFlags();
    // This word gets a mask of its own, whereas the other flag words below are set to all ones.
    EXPECT_EQ(kGen4BindPipelineResetFlags, c->Sw.BindPipelineDirtyFlags);
    EXPECT_EQ(~0ull, c->Api.DirtyFlags);
    EXPECT_EQ(~0ull, c->Sw.Gen4DirtyFlags);
    EXPECT_EQ(~0ull, c->Hw.DirectStateDirtyFlags[0]); // bits 30, 31 and 43-63 included
    EXPECT_EQ(0u, c->Hw.DirectStateDirtyFlags[1]);
    EXPECT_EQ(0u, c->Hw.DirectStateDirtyFlags[2]);
    EXPECT_EQ(~0ull, c->Hw.IndirectStateDirtyFlags);
    EXPECT_EQ(0x1FFFFull, c->Api.VertexBufferDirtyMask);
    // The default factory gives the cache no indirect memory, so there is no heap to announce.
    EXPECT_EQ(nullptr, p->GetGeneralStateHeap());
}

// Before generation 5.75 a border colour is its four floats: 16 bytes, nothing past them.
TEST_F(Gen4Fixture, BorderColorIsTheFourFloats)
{
    Make(4);
    EXPECT_EQ(p->GetDefaultColorSize(), 16u);
    // Four bytes more than the colour takes, to catch a write past it.
    uint8_t out[20];
    std::memset(out, 0xAB, sizeof(out));
    // The negative component shows that the floats are copied as they are, with no clamping.
    const SColor colour{1.0f, 0.5f, -0.25f, 0.0f};
    p->GetDefaultColor(colour, out);
    EXPECT_EQ(Bytes(out, 16), Bytes(&colour, 16));
    EXPECT_EQ(Bytes(out + 16, 4), std::vector<uint8_t>(4, 0xAB));
}

TEST(Gen4HeapAnnouncement, ResetDirtyFlagsAnnouncesTheCacheHeapsAgain)
{
    // The argument asks for real indirect-state memory, and the setup's result below tells whether
    // it was made.
    CGen4ContextFactory factory(true);
    CContext* context = factory.Make(7);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(RETVAL_SUCCESS, Gen4Setup().memoryResult);
    CTestGen4StateProcessor* p = CGen4ContextFactory::ProcessorOf(context);
    // The cache returns its memory through an interface; the heaps can be reached only if the
    // object behind it is the real manager.
    auto* manager =
        dynamic_cast<CIndirectStateMemoryManager*>(p->GetStateProcessorCache()->GetIndirectStateMemory());
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->GetHeap(0), nullptr);
    ASSERT_NE(manager->GetHeap(1), nullptr);

    SGen4StateProcessorContext* c = p->GetGen4Context();
    c->Hw.DirectStateDirtyFlags[0] = 0;
    // The low 12 bits of both addresses must survive while the upper 20 are cleared: 0xABCDE123
    // leaves 0x123, and 0x12345FFF leaves 0xFFF.
    c->Hw.StateBaseAddress.Dw[1] = 0xABCDE123;
    c->Hw.StateBaseAddress.Dw[2] = 0x12345FFF;
    // The heaps were made while the processor was not yet the context's: they are announced now.
    p->ResetDirtyFlags();
    // Heap 0 is announced as the general state heap and heap 1 as the surface state heap. The
    // casts bring both sides to one pointer type.
    EXPECT_EQ(static_cast<CPrivateResource*>(manager->GetHeap(0)), p->GetGeneralStateHeap());
    EXPECT_EQ(static_cast<CPrivateResource*>(manager->GetHeap(1)), p->GetSurfaceStateHeap());
    EXPECT_EQ(0x123u, c->Hw.StateBaseAddress.Dw[1]);
    EXPECT_EQ(0xFFFu, c->Hw.StateBaseAddress.Dw[2]);

    // The announcement alone marks the state base address.
    c->Hw.DirectStateDirtyFlags[0] = 0;
    EXPECT_EQ(RETVAL_SUCCESS, manager->SetHeapState());
    EXPECT_EQ(1ull << S_STATE_BASE_ADDRESS, c->Hw.DirectStateDirtyFlags[0]);
    CContext::Delete(context);
}

TEST_F(Gen4Fixture, ForceDirtyStateMasks)
{
    Make(7);
    // One force mask, the direct bits it must set in word 0, and whether it must also force the
    // URB fence. Masks 1, 4 and 8 share bit 39, so each row lists its full set.
    struct Row
    {
        unsigned mask;
        uint64_t direct;
        bool urbFence;
    } rows[] = {
        {0, 0, false},
        {1, 1ull << 39, false},
        {2, 1ull << 6, false},
        {4, (1ull << 34) | (1ull << 39), false},
        {8, (1ull << 35) | (1ull << 37) | (1ull << 39), true},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.mask);
        // A new processor for each row, so that no mark or forced fence of the row before is left
        // over.
        CContext::Delete(context);
        Make(7);
        SGen4StateProcessorContext* c = p->GetGen4Context();
        // Clears all the direct words, so the comparison below sees only the forced bits.
        for (uint64_t& w : c->Hw.DirectStateDirtyFlags)
        {
            w = 0;
        }
        const std::vector<uint8_t> before = Bytes(c, sizeof(*c));
        p->ForceDirtyState(r.mask);
        EXPECT_EQ(r.direct, c->Hw.DirectStateDirtyFlags[0]);
        EXPECT_EQ(r.urbFence, p->GetForceUrbFence());
        // Mask 0 must be a complete no-op: the whole context is compared, not just its dirty
        // words.
        if (r.mask == 0)
        {
            EXPECT_EQ(before, Bytes(c, sizeof(*c)));
        }
    }
}

TEST_F(Gen4Fixture, IndexBufferReferencesThroughACopyAndItsDestruction)
{
    Make(7);
    CPrivateResource* buffer = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CPrivateResource::Create(context->GetResourceManager(),
                                                       PRIVATE_RESOURCE_TYPE_GENERAL, 64, 0x1003F, buffer));
    HANDLE_TYPE a = p->CreateSWStateContext();
    HANDLE_TYPE b = p->CreateSWStateContext();
    // SetIndexBuffer and CopySWStateContext work on the current context, so each context has to be
    // made current before it is filled.
    ASSERT_TRUE(p->SetSWStateContext(a));
    ASSERT_TRUE(p->SetIndexBuffer(buffer));
    ASSERT_TRUE(p->SetSWStateContext(b));
    // The copy brings over the index buffer pointer and has to take a reference of its own.
    // Otherwise deleting both contexts would release the buffer once too often.
    ASSERT_TRUE(p->CopySWStateContext(a));
    const uint64_t afterCopy = buffer->GetRefCount();
    EXPECT_EQ(3u, afterCopy); // the test's, a's and b's
    // Back to the default context first, so that neither of the two is current when it is deleted.
    ASSERT_TRUE(p->SetSWStateContext(p->GetDefaultSWStateHandle()));
    p->DeleteSWStateContext(a);
    p->DeleteSWStateContext(b);
    // Each deletion gives back one reference: 3 - 2 leaves the test's own.
    EXPECT_EQ(afterCopy - 2, buffer->GetRefCount());

    // Without an index buffer neither the copy nor the destruction touches it.
    HANDLE_TYPE d = p->CreateSWStateContext();
    HANDLE_TYPE e = p->CreateSWStateContext();
    // The contexts here have no index buffer, so the copy meets a null pointer and must neither
    // reference nor release anything.
    ASSERT_TRUE(p->SetSWStateContext(e));
    ASSERT_TRUE(p->CopySWStateContext(d));
    EXPECT_EQ(nullptr, static_cast<SGen4StateProcessorContext*>(e)->Api.IndexBuffer);
    ASSERT_TRUE(p->SetSWStateContext(p->GetDefaultSWStateHandle()));
    p->DeleteSWStateContext(d);
    p->DeleteSWStateContext(e);
    EXPECT_EQ(1u, buffer->GetRefCount());
    CPrivateResource::Delete(buffer);
}

TEST_F(Gen4Fixture, InterfaceCapabilitiesPerRenderCore)
{
    // Render core 7 is not in this list; the expectations below are stated for these three only.
    for (uint32_t core : {3u, 4u, 6u})
    {
        SCOPED_TRACE(core);
        Make(core);
        const SStateProcessorCaps& caps = p->GetCaps();
        EXPECT_EQ((std::vector<uint8_t>{1, 1, 1, 0, 0}), Bytes(caps.Features, 5));
        EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 1, 1, 0}), Bytes(caps.StageSupported, 6));
        EXPECT_EQ(1u, caps.MaxShaderVersion);
        // 17 slots agree with the 17 bits of the vertex buffer dirty mask, 0x1FFFF.
        EXPECT_EQ(17u, caps.VertexBufferSlots);
        EXPECT_EQ(18u, caps.VertexElementSlots);
        EXPECT_EQ(0.125f, caps.PointWidthMin);
        // Both limits are multiples of one eighth: 0.125 is 1 / 8, and 255.875 is 2047 / 8.
        EXPECT_EQ(255.875f, caps.PointWidthMax);
        // The depth formats carry the fourth flag; the API record takes the point-width range.
        EXPECT_EQ(1, p->GetFormatFlags(36)[3]);
        EXPECT_EQ(0, p->GetFormatFlags(40)[3]);
        EXPECT_EQ(255.875f, p->GetGen4Context()->Api.PointWidthMax);
        // This processor answers 1 on all three cores. The 24 of cores 4 and 6 comes from their
        // leaves, which Gen4LeafTest checks.
        EXPECT_EQ(1u, p->GetMaxNumOfThreadsWritingToSO());
        CContext::Delete(context);
    }
}

TEST(Gen4Lifecycle, ASecondInitializeGivesBackWhatTheFirstMade)
{
    // The factory lives in the inner scope as well, so the second count is taken after it and the
    // context are gone.
    const int64_t blocks = kSTD::GetLiveBlockCount();
    {
        CGen4ContextFactory factory;
        CContext* context = factory.Make(7);
        ASSERT_NE(context, nullptr);
        CTestGen4StateProcessor* p = CGen4ContextFactory::ProcessorOf(context);
        CShaderCompiler* compiler = p->GetShaderCompiler();
        CStateProcessorCache* cache = p->GetStateProcessorCache();
        CStateProcessorStream* stream = p->GetStream();
        CBufferState* primitiveId = p->GetPrimitiveIdBuffer();
        ASSERT_NE(compiler, nullptr);
        ASSERT_NE(cache, nullptr);
        ASSERT_NE(stream, nullptr);
        ASSERT_NE(primitiveId, nullptr);
        // Render core 7's cache and stream are not render core 8's.
        EXPECT_EQ(nullptr, AsGen6Cache(cache));
        EXPECT_EQ(nullptr, AsGen6Stream(stream));
        EXPECT_EQ(nullptr, AsGen6Cache(static_cast<const CStateProcessorCache*>(cache)));
        EXPECT_EQ(nullptr, AsGen6Stream(static_cast<const CStateProcessorStream*>(stream)));
        // The buffer is also published in the context under its handle, so a new buffer has to
        // replace that handle too.
        EXPECT_EQ(static_cast<HANDLE_TYPE>(primitiveId), p->GetGen4Context()->Api.PrimitiveIdSurface);
        CResource* primitiveResource = static_cast<CResource*>(primitiveId->m_pResource);
        EXPECT_EQ(16u, static_cast<CBufferResource*>(primitiveResource)->m_Size);
        // Masking first leaves other bindings out of the comparison; what is asked is that all the
        // geometry shader's resource bits are set.
        EXPECT_EQ(RESOURCE_BINDING_SHADER_RESOURCE_TYPES[SHADER_TYPE_GEOMETRY],
                  primitiveResource->m_BoundBindings &
                      RESOURCE_BINDING_SHADER_RESOURCE_TYPES[SHADER_TYPE_GEOMETRY]);
        // The extra references keep the first set alive over the reset. Without them the objects
        // could be freed and their counts could not be read.
        compiler->AddRef();
        cache->AddRef();
        stream->AddRef();
        primitiveId->AddRef();

        CPrivateStateProcessor* base = p;
        // Runs the initialization again on the same processor, which already owns a full set of
        // objects.
        ASSERT_EQ(RETVAL_SUCCESS, CPrivateStateProcessor::Reset(context, base));
        // Only the test's references are left on the first set; new ones were made.
        EXPECT_EQ(1u, compiler->GetRefCount());
        EXPECT_EQ(1u, cache->GetRefCount());
        EXPECT_EQ(1u, stream->GetRefCount());
        EXPECT_EQ(1u, primitiveId->GetRefCount());
        EXPECT_NE(nullptr, p->GetShaderCompiler());
        // The inequality means something only because the old compiler is still alive: its address
        // cannot have been given to the new one. The same holds for the buffer below.
        EXPECT_NE(compiler, p->GetShaderCompiler());
        EXPECT_NE(primitiveId, p->GetPrimitiveIdBuffer());
        // The test's references go before the context does, so that nothing is left when the
        // client's allocations and the live blocks are counted.
        compiler->Release();
        cache->Release();
        stream->Release();
        primitiveId->Release();
        CContext::Delete(context);
        EXPECT_EQ(0u, factory.client.Outstanding());
    }
    EXPECT_EQ(blocks, kSTD::GetLiveBlockCount());
}

TEST_F(Gen4Fixture, ServicesTheCoreCalls)
{
    Make(7);
    CStateProcessorServices* services = StateServicesOf(context);
    // The cast turns p into a pointer to the services base, which need not have the same address
    // as the whole object.
    ASSERT_EQ(static_cast<CStateProcessorServices*>(p), services);
    SGen4StateProcessorContext* c = p->GetGen4Context();
    EXPECT_FALSE(services->HasGetupKernelProgram());

    c->Sw.BindPipelineDirtyFlags = 0;
    // The argument holds flags of the high half, so they arrive shifted up by 32 bits.
    services->MarkIndirectStateDirty(0x007FFFFF);
    EXPECT_EQ(0x007FFFFFull << 32, c->Sw.BindPipelineDirtyFlags);
    services->MarkIndirectStateDirty(0x0F800000);
    // The second call adds to the first: 0x007FFFFF with 0x0F800000 gives 0x0FFFFFFF.
    EXPECT_EQ(0x0FFFFFFFull << 32, c->Sw.BindPipelineDirtyFlags);

    // With the word cleared, the flush request has to leave exactly one bit in it, besides the
    // command dword it writes.
    c->Hw.DirectStateDirtyFlags[0] = 0;
    services->RequestPendingPipeControlStateCacheFlush();
    EXPECT_EQ(0x02000006u, c->Hw.Flush.Dw[0]);
    EXPECT_EQ(1ull << S_PIPELINE_FLUSH, c->Hw.DirectStateDirtyFlags[0]);
}

TEST_F(Gen4Fixture, StreamVertexBufferIndexCompanionIsSharedAndGivenBackByTheLastUser)
{
    Make(7);
    CPrivateResource* target = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CPrivateResource::Create(context->GetResourceManager(),
                                                       PRIVATE_RESOURCE_TYPE_GENERAL, 256, 0x1003F, target));
    CBufferState* view = nullptr;
    // The view is made over the target. The companion is requested through the view but looked up
    // through the resource beneath it.
    ASSERT_EQ(RETVAL_SUCCESS, CBufferState::Create(27, 0, 64, target, view));
    EXPECT_EQ(nullptr, p->GetStreamVertexBufferIndexResource(target));

    ASSERT_EQ(RETVAL_SUCCESS, p->CreateStreamVertexBufferIndexResource(view));
    CResource* companion = p->GetStreamVertexBufferIndexResource(target);
    ASSERT_NE(nullptr, companion);
    // Four bytes for each thread that can write to stream output.
    EXPECT_EQ(4u * p->GetMaxNumOfThreadsWritingToSO(), static_cast<CBufferResource*>(companion)->m_Size);
    // A second request makes no new buffer; it counts one more user of the same companion, so two
    // deletions are needed below.
    ASSERT_EQ(RETVAL_SUCCESS, p->CreateStreamVertexBufferIndexResource(view));
    EXPECT_EQ(companion, p->GetStreamVertexBufferIndexResource(target));

    p->DeleteStreamVertexBufferIndexResource(view);
    EXPECT_EQ(companion, p->GetStreamVertexBufferIndexResource(target)); // one user left
    p->DeleteStreamVertexBufferIndexResource(view);
    EXPECT_EQ(nullptr, p->GetStreamVertexBufferIndexResource(target));
    // A deletion without a matching creation must do nothing, and above all must not count below
    // zero.
    p->DeleteStreamVertexBufferIndexResource(view); // nothing left to give back

    // A surface without a resource needs none.
    EXPECT_EQ(RETVAL_SUCCESS, p->CreateStreamVertexBufferIndexResource(nullptr));
    // The view goes first, because it was made over the target.
    CBufferState::Delete(view);
    CPrivateResource::Delete(target);
    // The companion waits in the manager's deferred list; the context's deletion frees it (the sanitizer
    // build checks that nothing leaks).
}

} // namespace
} // namespace stateTest

// The generation 6 depth buffer: which depth surfaces get hierarchical depth, the per-level records and
// their companion buffers, the depth-buffer and companion images, the clear value, the resolve flags and
// the null depth command.
#include "GHAL3D/core/PrivateResource.h"
#include "tests/kstd/AllocTestSupport.h"
#include "tests/state/support/Gen6DerivedStateFixture.h"

#include <cmath>
#include <limits>

namespace stateTest
{
namespace
{


// Owns the surface states made by DepthSurface: each non-null handle goes into m_Handles, Delete
// takes one out, and TearDown deletes what is left. A test that calls CreateSurfaceState itself,
// as the failing-allocation test does, must delete its own handle.
class Gen6Depth : public Gen6DerivedStateFixture
{
protected:
    void TearDown() override
    {
        // googletest runs TearDown even after a fatal failure in SetUp, so the pointer can still
        // be null. The depth buffer is unbound first so that the binding does not outlive the
        // states deleted by the loop.
        if (c != nullptr)
        {
            c->Api.DepthBufferState = nullptr;
        }
        for (HANDLE_TYPE h : m_Handles)
        {
            processor->DeleteSurfaceState(h);
        }
        m_Handles.clear();
        // The base goes last because the loop above still needs the processor.
        Gen6DerivedStateFixture::TearDown();
    }
    // A depth view of a one-level depth-stencil resource, made through the processor.
    HANDLE_TYPE DepthSurface(uint32_t format, uint32_t width, uint32_t height, SURFACE_TYPE type = SURFACE_TYPE_2D)
    {
        // The 1 is the sample count and the 0 after the type is the mip level.
        CSurface2DState* view = View(format, width, height, 1, type, 0, RESOURCE_BINDING_DEPTH_STENCIL);
        if (view == nullptr)
        {
            return nullptr;
        }
        const HANDLE_TYPE handle = processor->CreateSurfaceState(view);
        if (handle != nullptr)
        {
            m_Handles.push_back(handle);
        }
        return handle;
    }
    void Delete(HANDLE_TYPE handle)
    {
        processor->DeleteSurfaceState(handle);
        // The handle must come from DepthSurface and be deleted once: for one that is not in the
        // list, find returns end(), and erasing end() is undefined.
        m_Handles.erase(std::find(m_Handles.begin(), m_Handles.end(), handle));
    }
    // Reads through the surface state, so it has to run while the view is alive; the deletion test
    // fetches the pointer before it calls Delete.
    static CResource* ResourceOf(HANDLE_TYPE h) { return static_cast<CSurfaceState*>(h)->m_pResource; }
    void DepthTest(bool on)
    {
        c->Api.DepthStencilStateData.DepthTestEnable = on ? 1 : 0;
    }

private:
    std::vector<HANDLE_TYPE> m_Handles;
};

TEST_F(Gen6Depth, HiZIsAllowedForStencilFormatsOnlyUnderTheWorkaroundAndUpTo32Bits)
{
    struct Case
    {
        uint32_t format;
        bool workaround245;
        bool workaround203;
        bool allowed;
    };
    const Case cases[] = {
        {38, false, false, false}, {38, true, false, true}, {35, true, false, false}, // 64 bits per element
        {27, false, false, true},  {64, false, false, true}, {27, false, true, false}, // no HiZ at all
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.format << " " << k.workaround245 << " " << k.workaround203);
        // Both workarounds are written in each pass, false included, so a case does not inherit
        // the settings of the one before.
        client.SetWorkaround(24, 5, k.workaround245);
        client.SetWorkaround(20, 3, k.workaround203);
        CSurface2DState* view = View(k.format, 64, 64);
        EXPECT_EQ(k.allowed, processor->IsHiZAllowed(view));
    }
}

TEST_F(Gen6Depth, A640By480StencilSurfaceGetsHalfHeightCompanionsAndLosesHiZForTheDraw)
{
    client.SetWorkaround(24, 5);
    const HANDLE_TYPE depth = DepthSurface(38, 640, 480);
    ASSERT_NE(nullptr, depth);
    SGen6HiZRecord* record = processor->HiZRecordOf(depth);
    ASSERT_NE(nullptr, record);
    ASSERT_NE(nullptr, record->HiZBuffer);
    ASSERT_NE(nullptr, record->StencilBuffer);
    // The HiZ buffer keeps the width and halves the height, 480 / 2 = 240. The stencil buffer has
    // the same halved height but twice the width, 2 x 640 = 1280.
    EXPECT_EQ(640u, record->HiZBuffer->m_Width);
    EXPECT_EQ(240u, record->HiZBuffer->m_Height);
    EXPECT_EQ(1280u, record->StencilBuffer->m_Width);
    EXPECT_EQ(240u, record->StencilBuffer->m_Height);
    EXPECT_EQ(999.0f, record->ClearDepth);
    EXPECT_EQ(640.0f, record->FastClearRectangle[1]);
    ASSERT_NE(nullptr, record->Users);
    EXPECT_EQ(2u, record->Users->GetCount()) << "the full-mip-slice state and the view";
    ASSERT_TRUE(record->FullMipSlice != nullptr); // a packed field: read, not bound

    c->Api.DepthBufferState = depth;
    DepthTest(true);
    ASSERT_EQ(RETVAL_SUCCESS, processor->SetDepthBufferState());
    // For format 38 the field in bits 20 to 18 reads 3 while HiZ is on and 2 once it is off, and
    // bit 22 follows HiZ. Dword 3 holds the size less one, 639 and 479.
    EXPECT_EQ(3u, DwordField(c->Hw.DepthBuffer.Dw[1], 20, 18));
    EXPECT_EQ(1u, DwordField(c->Hw.DepthBuffer.Dw[1], 22, 22));
    EXPECT_EQ(1u, DwordField(c->Hw.DepthBuffer.Dw[1], 21, 21));
    EXPECT_EQ(639u, DwordField(c->Hw.DepthBuffer.Dw[3], 18, 6));
    EXPECT_EQ(479u, DwordField(c->Hw.DepthBuffer.Dw[3], 31, 19));
    EXPECT_EQ(Bit(7) | Bit(37) | Bit(38), Direct0() & (Bit(7) | Bit(37) | Bit(38)));

    // A pixel shader with alpha test on render target 3 can discard: HiZ goes off for the draw and stays off.
    client.SetWorkaround(20, 4);
    c->Api.PixelShader = NewShader<CPixelShader>();
    c->Hw.BlendState[3].Dw[1] |= 1u << 16;
    // Set by hand so that the false expected below can come only from the step's call to the
    // client.
    client.m_HiZOn = true;
    ASSERT_EQ(RETVAL_SUCCESS, processor->SetDepthBufferState());
    EXPECT_EQ(2u, DwordField(c->Hw.DepthBuffer.Dw[1], 20, 18));
    EXPECT_EQ(0u, DwordField(c->Hw.DepthBuffer.Dw[1], 22, 22));
    EXPECT_EQ(0u, record->HiZActive);
    EXPECT_FALSE(client.m_HiZOn) << "the client hears that HiZ went off";
    // Removing the alpha test does not bring HiZ back: the step goes by the record's HiZActive,
    // which the draw before cleared, and it stays 0 until something outside this step sets it.
    c->Hw.BlendState[3].Dw[1] &= ~(1u << 16);
    ASSERT_EQ(RETVAL_SUCCESS, processor->SetDepthBufferState());
    EXPECT_EQ(2u, DwordField(c->Hw.DepthBuffer.Dw[1], 20, 18)) << "until the next full depth clear";
    record->HiZActive = 1; // what the full clear of the level does
    ASSERT_EQ(RETVAL_SUCCESS, processor->SetDepthBufferState());
    EXPECT_EQ(3u, DwordField(c->Hw.DepthBuffer.Dw[1], 20, 18));
}

TEST_F(Gen6Depth, DeletingTheLastViewFreesTheRecordsOnce)
{
    client.SetWorkaround(24, 5);
    const HANDLE_TYPE first = DepthSurface(38, 64, 64);
    const HANDLE_TYPE second = DepthSurface(38, 64, 64);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    // Two views of different resources: one record each.
    EXPECT_NE(processor->HiZRecordOf(first), processor->HiZRecordOf(second));
    CResource* resource = ResourceOf(first);
    resource->AddRef(); // keep it to look at after the views go
    Delete(first);
    // The full-mip-slice state was the last user: its delete frees the record and the array, and the release
    // that started it touches neither again (the sanitizers would see it).
    EXPECT_EQ(nullptr, resource->m_pDepthStencilData);
    resource->Release();
    EXPECT_NE(nullptr, processor->HiZRecordOf(second));
}

// Each allocation of a depth view's first state failing in turn: a record kept is whole (its full-mip-slice
// state among its users), and deleting the view leaves no block, whichever allocation failed.
TEST_F(Gen6Depth, EachAllocationFailingWhileADepthViewMakesItsRecordLeavesNothing)
{
    client.SetWorkaround(24, 5);
    int failed = 0;
    // Pass n makes the nth allocation fail. The first n beyond what the call allocates does not
    // fire and ends the loop: with five allocations, passes 1 to 5 count as failed and pass 6
    // breaks. The 256 is a backstop.
    for (uint64_t n = 1; n <= 256; ++n)
    {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " failing");
        // Counted before the resource and the view exist, so both must be gone again, along with
        // all the processor made, when the count is compared.
        const int64_t live = kSTD::GetLiveBlockCount();
        CSurface2DResource* resource = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CSurface2DResource::Create(nullptr, 0, 4096, 0, 0, 64, 64, 1, 1, 1, 0,
                                                             RESOURCE_BINDING_DEPTH_STENCIL, resource));
        CSurface2DState* view = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CSurface2DState::Create(static_cast<SURFACE_FORMAT>(38), 0, 64, 64, 0, 0, 0, 0, 0,
                                                          0, SSurfaceFlags(), resource, view));
        HANDLE_TYPE handle = nullptr;
        bool fired = false;
        {
            // The scope covers CreateSurfaceState alone, so the resource and the view are made
            // without failures. Fired has to be read before the object goes out of scope.
            kstd_test::FailNthAllocation fail(n);
            handle = processor->CreateSurfaceState(view);
            fired = fail.Fired();
        }
        // A failure may leave no record, or one without a slice, and both pass. What may not
        // happen is a slice that is missing from the users, since the count decides when the
        // record is freed.
        if (const SGen6HiZRecord* record = processor->HiZRecordOf(handle); record != nullptr && record->FullMipSlice != nullptr)
        {
            ASSERT_NE(nullptr, record->Users) << "a full-mip-slice state on a released record";
            EXPECT_EQ(2u, record->Users->GetCount());
        }
        processor->DeleteSurfaceState(handle);
        CSurfaceState* v = view;
        CSurfaceState::Delete(v);
        CSurface2DResource::Delete(resource);
        EXPECT_EQ(live, kSTD::GetLiveBlockCount());
        if (!fired)
        {
            break;
        }
        ++failed;
    }
    EXPECT_GT(failed, 4) << "the record, its users, both companions and the slice all allocate";
}

TEST_F(Gen6Depth, AStencilBufferWiderThan4095MakesNoRecord)
{
    client.SetWorkaround(24, 5);
    // Twice 2100 is 4200, which alignment raises to 4208, above 4095. The view itself still
    // succeeds; it just goes without a record.
    const HANDLE_TYPE depth = DepthSurface(38, 2100, 1, SURFACE_TYPE_1D); // stencil width 4208
    ASSERT_NE(nullptr, depth);
    EXPECT_EQ(nullptr, processor->HiZRecordOf(depth));
    EXPECT_EQ(nullptr, ResourceOf(depth)->m_pDepthStencilData);
}

TEST_F(Gen6Depth, ClearValueByFormat)
{
    struct Case
    {
        uint32_t format;
        float depth;
        uint32_t value;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Depth is clamped to 0 to 1, scaled and rounded: 0.5 x 16777215 = 8388607.5 gives 8388608 for
    // 24 bits, and 0.5 x 65535 = 32767.5 gives 32768 for 16. Format 27 stores the float's own
    // bits, and NaN gives 0 throughout. Format 80 has no depth encoding and yields 0.
    const Case cases[] = {
        {38, 0.5f, 8388608},      {64, 0.5f, 32768},     {38, nan, 0},           {37, 2.0f, 0xFFFFFF},
        {37, -1.0f, 0},           {64, 1.0f, 65535},     {27, 0.25f, FloatBits(0.25f)},
        {27, nan, 0},             {80, 0.5f, 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.format << " " << k.depth);
        // The valid bit is cleared and the value seeded with 0xDEAD, so that the cases expecting 0
        // also prove a write.
        c->Hw.ClearParameters.Dw[0] &= ~(1u << 15);
        c->Hw.ClearParameters.Dw[1] = 0xDEAD;
        Clean();
        processor->SetDepthBufferClearValue(k.depth, View(k.format, 8, 8));
        EXPECT_EQ(k.value, c->Hw.ClearParameters.Dw[1]);
        EXPECT_EQ(1u, DwordField(c->Hw.ClearParameters.Dw[0], 15, 15));
        EXPECT_EQ(Bit(1), Direct0());
    }
    Clean();
    processor->SetDepthBufferClearValue(0.5f, nullptr);
    EXPECT_EQ(0u, Direct0());
}

TEST_F(Gen6Depth, ANeverPassingTestWritesDepthOnlyWhileResolving)
{
    const HANDLE_TYPE depth = DepthSurface(27, 64, 64);
    ASSERT_NE(nullptr, depth);
    SGen6HiZRecord* record = processor->HiZRecordOf(depth);
    ASSERT_NE(nullptr, record);
    c->Api.DepthBufferState = depth;
    c->Api.DepthStencilStateData.DepthWriteEnable = 1;
    c->Api.DepthStencilStateData.DepthTestFunction = 1;
    for (bool resolve : {false, true})
    {
        SCOPED_TRACE(resolve);
        // Reset in each pass, because the step is tested for setting the flag and a 1 from an
        // earlier pass would hide a missing write.
        record->DepthResolveNeeded = 0;
        c->Hw.Windower.Dw[4] = resolve ? 1u << 28 : 0u;
        ASSERT_EQ(RETVAL_SUCCESS, processor->SetHiZBufferResource(depth));
        EXPECT_EQ(resolve ? 1u : 0u, record->DepthResolveNeeded);
    }
    // Any other function writes.
    c->Hw.Windower.Dw[4] = 0;
    c->Api.DepthStencilStateData.DepthTestFunction = 4;
    processor->SetHiZBufferResource(depth);
    EXPECT_EQ(1u, record->DepthResolveNeeded);
}

TEST_F(Gen6Depth, ResolveTypeFollowsTheRecordFlags)
{
    const HANDLE_TYPE depth = DepthSurface(27, 64, 64);
    ASSERT_NE(nullptr, depth);
    SGen6HiZRecord* record = processor->HiZRecordOf(depth);
    ASSERT_NE(nullptr, record);
    c->Api.DepthBufferState = depth;
    DepthTest(false);
    EXPECT_EQ(0u, processor->GetDepthBufferResolveType()) << "no depth or stencil work";
    DepthTest(true);
    record->HiZResolveNeeded = 1;
    EXPECT_EQ(2u, processor->GetDepthBufferResolveType());
    // HiZResolveNeeded is still 1 from above, so the result 1 shows that with HiZ inactive the
    // depth resolve is chosen over the HiZ resolve.
    record->HiZActive = 0;
    record->DepthResolveNeeded = 1;
    EXPECT_EQ(1u, processor->GetDepthBufferResolveType());
    record->HiZActive = 1;
}

TEST_F(Gen6Depth, WithoutADepthSurfaceTheCommandTakesTheFirstColourBuffersSize)
{
    // Slots 0 and 1 are left unbound, so the search has to go on to slot 2; 1024 x 768 is stored
    // less one as 1023 and 767.
    c->Api.ColorBufferStates[2] = View(80, 1024, 768);
    Clean();
    ASSERT_EQ(RETVAL_SUCCESS, processor->SetDepthBufferState());
    EXPECT_EQ(1023u, DwordField(c->Hw.DepthBuffer.Dw[3], 18, 6));
    EXPECT_EQ(767u, DwordField(c->Hw.DepthBuffer.Dw[3], 31, 19));
    EXPECT_EQ(0u, DwordField(c->Hw.DepthBuffer.Dw[1], 22, 22));
    EXPECT_EQ(Bit(7), Direct0() & Bit(7));
}

TEST_F(Gen6Depth, AnUnsupportedDepthFormatFailsAndLeavesTheCompanionsAlone)
{
    c->Api.DepthBufferState = View(80, 64, 64);
    // A marker in the HiZ companion's image: the step has to fail before it rewrites that command,
    // and bits 37 and 38, which mark the two companions, must stay clear.
    c->Hw.HierDepthBuffer.Dw[2] = 0x1234;
    Clean();
    EXPECT_EQ(RETVAL_FAILURE, processor->SetDepthBufferState());
    EXPECT_EQ(0x1234u, c->Hw.HierDepthBuffer.Dw[2]);
    EXPECT_EQ(0u, Direct0() & (Bit(37) | Bit(38)));
}

} // namespace
} // namespace stateTest

// Hierarchical depth and separate stencil on render core 7: the environment switch, the buffers a depth
// level gets and their sizes, the record's life over its users, the clear values and the per-draw
// questions.
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "tests/kstd/AllocTestSupport.h"
#include "tests/state/support/Gen5_75Fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace stateTest
{
namespace
{

// Sets _DISABLE_HI_Z (null: unset) for its lifetime.
class CHiZSwitch
{
public:
    // The old value is read before the variable is touched, so the destructor can put back exactly
    // what the process had. Instances must nest, the last made being the first destroyed, or a
    // later one restores the value of an earlier one.
    explicit CHiZSwitch(const char* value)
    {
        if (const char* v = std::getenv("_DISABLE_HI_Z"))
        {
            // Copied into a string because the setenv or unsetenv below may invalidate the pointer
            // that getenv returned.
            m_Saved = v;
        }
        if (value != nullptr)
        {
            setenv("_DISABLE_HI_Z", value, 1);
        }
        else
        {
            unsetenv("_DISABLE_HI_Z");
        }
    }
    ~CHiZSwitch()
    {
        // An empty optional means the variable was not set at all, which is restored with
        // unsetenv; a variable set to some text is written back as that text.
        if (m_Saved)
        {
            setenv("_DISABLE_HI_Z", m_Saved->c_str(), 1);
        }
        else
        {
            unsetenv("_DISABLE_HI_Z");
        }
    }

private:
    std::optional<std::string> m_Saved;
};

// A depth resource of one 2D level and a surface state over it made through the processor.
struct DepthSurface
{
    // Checks with EXPECT because gtest's ASSERT macros return from the function and cannot be used
    // in a constructor. A failure therefore leaves handle or resource null, and tests that depend
    // on the handle check it themselves.
    DepthSurface(CGen5_75StateProcessor* p, uint32_t width, uint32_t height, SURFACE_FORMAT format,
                 uint32_t mips = 1)
        : processor(p)
    {
        EXPECT_EQ(RETVAL_SUCCESS, CSurface2DResource::Create(nullptr, 0, width * height * 4, 0, 0, width, height,
                                                             mips, 1, 1, 0, RESOURCE_BINDING_DEPTH_STENCIL,
                                                             resource));
        CSurface2DState* view = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CSurface2DState::Create(format, 0, width, height, 0, 0, 0, 0, 0, 0,
                                                          SSurfaceFlags(), resource, view));
        handle = p->CreateSurfaceState(view);
        CSurfaceState* v = view;
        // The view is needed just for CreateSurfaceState; from here on the tests work through the
        // handle. Delete goes through a base-class pointer, hence the second variable.
        CSurfaceState::Delete(v);
    }
    // The surface state goes before the resource because its record hangs on the resource's
    // m_pDepthStencilData array. A test that deletes the handle itself must set it to null, or it
    // is deleted twice here.
    ~DepthSurface()
    {
        if (handle != nullptr)
        {
            processor->DeleteSurfaceState(handle);
        }
        CSurface2DResource::Delete(resource);
    }
    SGen5_75HiZRecord* Record() const { return processor->RecordOf(handle); }

    // Not owned. The processor must outlive this object, so each test declares its Core7 first and
    // the surface after it.
    CGen5_75StateProcessor* processor;
    CSurface2DResource* resource = nullptr;
    HANDLE_TYPE handle = nullptr;
};

TEST(Gen5_75HiZ, OnlyALeadingZeroTurnsItOn)
{
    const struct
    {
        const char* value;
        bool buffer;
    } cases[] = {{nullptr, false}, {"0", true}, {"1", false}, {"", false}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.value != nullptr ? k.value : "(unset)");
        // Set before Core7 is built, so the processor sees this case's value from its construction
        // on, and restored at the end of the pass after the surface and processor are gone.
        CHiZSwitch env(k.value);
        Core7 f;
        ASSERT_NE(f.p, nullptr);
        EXPECT_EQ(!k.buffer, f.p->IsHiZDisabled());
        DepthSurface depth(f.p, 64, 64, 38);
        ASSERT_NE(depth.handle, nullptr);
        EXPECT_EQ(k.buffer, f.p->GetHiZBufferResource(depth.handle) != nullptr);
    }
}

TEST(Gen5_75HiZ, BufferSizesOfA640By480Level)
{
    CHiZSwitch env("0");
    Core7 f;
    ASSERT_NE(f.p, nullptr);
    DepthSurface depth(f.p, 640, 480, 38);
    const SGen5_75HiZRecord* r = depth.Record();
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->HiZBuffer, nullptr);
    ASSERT_NE(r->SeparateStencilBuffer, nullptr);
    // The hierarchical buffer keeps the width and halves the height, 640 by 480 giving 640 by 240.
    // The stencil buffer doubles the width and halves the height, giving 1280 by 240. The record
    // itself keeps the level's own 640 by 480.
    EXPECT_EQ(640u, r->HiZBuffer->m_Width);
    EXPECT_EQ(240u, r->HiZBuffer->m_Height);
    EXPECT_EQ(1280u, r->SeparateStencilBuffer->m_Width);
    EXPECT_EQ(240u, r->SeparateStencilBuffer->m_Height);
    EXPECT_EQ(640u, +r->Width);
    EXPECT_EQ(480u, +r->Height);
    EXPECT_EQ(1u, +r->HiZValid);
    EXPECT_EQ(1u, +r->StencilNewer);
    // A new record holds 999, outside the 0 to 1 range of a normalized depth, so it cannot be
    // mistaken for the value of a real clear. The unary plus hands the macro a copy instead of a
    // reference to the field.
    EXPECT_EQ(999.0f, +r->ClearDepth);
    const SRectangle<float> rect = r->ClearRectangle;
    EXPECT_EQ(0.0f, rect.Left);
    EXPECT_EQ(0.0f, rect.Right);
    EXPECT_EQ(0.0f, rect.Top);
    EXPECT_EQ(0.0f, rect.Bottom);
    EXPECT_NE(nullptr, static_cast<HANDLE_TYPE>(r->DepthView));
    // The resource's typed record of the level is the record the surface state uses.
    EXPECT_EQ(HiZLevelOf(depth.resource, 0), r);
}

TEST(Gen5_75HiZ, TheLastUserFreesTheRecordAndTheArray)
{
    CHiZSwitch env("0");
    Core7 f;
    ASSERT_NE(f.p, nullptr);
    DepthSurface depth(f.p, 64, 32, 38);
    ASSERT_NE(nullptr, depth.Record());
    // A second surface state of the same level shares the record.
    CSurface2DState* view = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CSurface2DState::Create(38, 0, 64, 32, 0, 0, 0, 0, 0, 0, SSurfaceFlags(),
                                                      depth.resource, view));
    HANDLE_TYPE second = f.p->CreateSurfaceState(view);
    CSurfaceState* v = view;
    CSurfaceState::Delete(v);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(depth.Record(), f.p->RecordOf(second));
    // Kept as a plain pointer to compare after the first deletion: with one user left, the record
    // must still hold the same buffer, not a newly made one.
    CPrivate2DResource* hiz = depth.Record()->HiZBuffer;
    f.p->DeleteSurfaceState(second);
    EXPECT_EQ(hiz, static_cast<CPrivate2DResource*>(depth.Record()->HiZBuffer));
    EXPECT_NE(nullptr, depth.resource->m_pDepthStencilData);

    // The last one: full-mip-slice state, both buffers and the array go (the sanitizer build sees leaks).
    f.p->DeleteSurfaceState(depth.handle);
    // Stops the destructor of DepthSurface from deleting the handle again. The resource itself is
    // still alive, so its array pointer can be read below.
    depth.handle = nullptr;
    EXPECT_EQ(nullptr, depth.resource->m_pDepthStencilData);
}

// Each allocation of a depth surface's first state failing in turn: a record kept is whole (its depth
// view among its users), and deleting the surface leaves no block, whichever allocation failed.
TEST(Gen5_75HiZ, EachAllocationFailingWhileADepthSurfaceMakesItsRecordLeavesNothing)
{
    CHiZSwitch env("0");
    Core7 f;
    ASSERT_NE(f.p, nullptr);
    int failed = 0;
    // Pass n makes the nth allocation fail. The loop ends at the first n that is never reached,
    // because creation then ran without a failure; 256 is just an upper bound against an endless
    // loop.
    for (uint64_t n = 1; n <= 256; ++n)
    {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " failing");
        CSurface2DResource* resource = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CSurface2DResource::Create(nullptr, 0, 64 * 32 * 4, 0, 0, 64, 32, 1, 1, 1, 0,
                                                             RESOURCE_BINDING_DEPTH_STENCIL, resource));
        CSurface2DState* view = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CSurface2DState::Create(38, 0, 64, 32, 0, 0, 0, 0, 0, 0, SSurfaceFlags(),
                                                          resource, view));
        // The baseline is taken after the resource and the view exist, so the later comparison
        // counts just the blocks that CreateSurfaceState made and DeleteSurfaceState had to
        // return.
        const int64_t live = kSTD::GetLiveBlockCount();
        HANDLE_TYPE handle = nullptr;
        bool fired = false;
        {
            // The injection covers this one call. Its scope closes before the checks, so
            // allocations made by them cannot be the ones that fail.
            kstd_test::FailNthAllocation fail(n);
            handle = f.p->CreateSurfaceState(view);
            fired = fail.Fired();
        }
        // Creation may have failed altogether or gone on without a record, so both are accepted.
        // What is ruled out is a record that has a depth view but no users.
        if (const SGen5_75HiZRecord* record = f.p->RecordOf(handle); record != nullptr && record->DepthView != nullptr)
        {
            EXPECT_NE(nullptr, record->Users) << "a depth view on a released record";
        }
        f.p->DeleteSurfaceState(handle);
        EXPECT_EQ(live, kSTD::GetLiveBlockCount());
        CSurfaceState* v = view;
        CSurfaceState::Delete(v);
        CSurface2DResource::Delete(resource);
        if (!fired)
        {
            break;
        }
        ++failed;
    }
    EXPECT_GT(failed, 3) << "the record, its users, the HiZ buffer and the depth view all allocate";
}

TEST(Gen5_75HiZ, ClearValuesByFormat)
{
    CHiZSwitch env("0");
    Core7 f;
    ASSERT_NE(f.p, nullptr);
    const struct
    {
        float depth;
        uint32_t format;
        // Format 38 scales to 24 bits: 0.5 * 16,777,215 = 8,388,607.5, rounded up to 8,388,608.
        // Format 64 scales to 16 bits: 32,767.5 becomes 32,768. Values are clamped first, so 2.0
        // gives 0xFFFFFF and -1.0 gives 0, and NaN also gives 0. Format 27 stores the float's own
        // bits, 0.25 being 0x3E800000.
        uint32_t value;
    } cases[] = {{0.5f, 38, 8388608u}, {0.5f, 64, 32768u}, {NAN, 38, 0u}, {2.0f, 37, 0xFFFFFFu},
                 {-1.0f, 39, 0u},      {0.25f, 27, 0x3E800000u}, {0.5f, 1, 0u}};
    for (const auto& k : cases)
    {
        EXPECT_EQ(k.value, CGen5_75StateProcessor::DepthClearValue(k.depth, k.format)) << k.depth << " " << k.format;
    }
    DepthSurface depth(f.p, 16, 16, 38);
    f.Clear();
    f.p->SetDepthBufferClearValue(0.5f, depth.handle);
    EXPECT_EQ(8388608u, f.Hw().ClearParameters.Dw[1]);
    EXPECT_NE(0u, f.Hw().ClearParameters.Dw[0] & (1u << 15));
    EXPECT_TRUE(f.Direct(S_CLEAR_PARAMETERS));
    f.Clear();
    // Without a surface there is no format to convert for, and the call must leave the clear
    // parameters unmarked.
    f.p->SetDepthBufferClearValue(0.75f, nullptr);
    EXPECT_FALSE(f.Direct(S_CLEAR_PARAMETERS));
}

TEST(Gen5_75HiZ, EarlyDepthTestOffMeansNoHiZ)
{
    CHiZSwitch env("0");
    Core7 f;
    ASSERT_NE(f.p, nullptr);
    DepthSurface depth(f.p, 16, 16, 38);
    f.C()->Api.DepthBufferState = depth.handle;
    f.C()->Sw.EarlyDepthTestEnable = 1;
    EXPECT_TRUE(f.p->IsHiZEnabled());
    f.C()->Sw.EarlyDepthTestEnable = 0;
    EXPECT_FALSE(f.p->IsHiZEnabled());
    // The context holds the bare handle, so it is cleared before the surface, declared after the
    // fixture, is destroyed.
    f.C()->Api.DepthBufferState = nullptr;
}

TEST(Gen5_75HiZ, StencilWritesCountOnlyWithAnOperation)
{
    Core7 f;
    ASSERT_NE(f.p, nullptr);
    f.C()->Sw.StencilWriteEnable = 1;
    uint32_t& cc = f.Hw().ColorCalculatorUnit.Dw[0];
    cc = 0;
    EXPECT_FALSE(f.p->GetStencilBufferWriteEnable());
    PutField(cc, 6, 8, 2); // a back-face operation, double-sided stencil off
    EXPECT_FALSE(f.p->GetStencilBufferWriteEnable());
    // Bit 15 switches double-sided stencil on, and the back-face operation already in bits 6 to 8
    // starts to count.
    PutBit(cc, 15, true);
    EXPECT_TRUE(f.p->GetStencilBufferWriteEnable());
    cc = 0;
    // The operation in bits 22 to 24 counts with bit 15 clear, as the dword was zeroed just
    // before.
    PutField(cc, 22, 24, 1);
    EXPECT_TRUE(f.p->GetStencilBufferWriteEnable());
    f.C()->Sw.StencilWriteEnable = 0;
    EXPECT_FALSE(f.p->GetStencilBufferWriteEnable());
}

TEST(Gen5_75HiZ, DepthBufferStateProgramsHiZAndStencil)
{
    CHiZSwitch env("0");
    Core7 f;
    ASSERT_NE(f.p, nullptr);
    DepthSurface depth(f.p, 64, 64, 38);
    f.C()->Api.DepthBufferState = depth.handle;
    f.C()->Sw.EarlyDepthTestEnable = 1;
    f.Clear();
    EXPECT_TRUE(Succeeded(f.p->SetDepthBufferState()));
    EXPECT_EQ(1u, GetField(f.Hw().DepthBuffer.Dw[1], 22, 22));
    EXPECT_EQ(1u, GetField(f.Hw().DepthBuffer.Dw[1], 21, 21));
    EXPECT_EQ(3u, GetField(f.Hw().DepthBuffer.Dw[1], 18, 20));
    EXPECT_TRUE(f.Direct(S_HIER_DEPTH_BUFFER));
    EXPECT_TRUE(f.Direct(S_SEPARATE_STENCIL));

    // Early depth off: HiZ goes for the level and does not come back.
    f.C()->Sw.EarlyDepthTestEnable = 0;
    EXPECT_TRUE(Succeeded(f.p->SetDepthBufferState()));
    EXPECT_EQ(0u, GetField(f.Hw().DepthBuffer.Dw[1], 22, 22));
    EXPECT_EQ(0u, +depth.Record()->HiZValid);
    f.C()->Sw.EarlyDepthTestEnable = 1;
    // The level's HiZValid was cleared by the bind with early depth off, so turning the test on
    // again is not enough to re-enable HiZ.
    EXPECT_FALSE(f.p->IsHiZEnabled());
    f.C()->Api.DepthBufferState = nullptr;
}

} // namespace
} // namespace stateTest

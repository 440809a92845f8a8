// The render core 7 clear processor's hierarchical-depth side in a HAL context whose state processor records
// every call: the fast-clear test, the level records' flags after clears, resolves and copies, the resolve
// draws (their rectangle, depth test and state context), and the separate-stencil copies with their views.
#include "GHAL3D/clear/Gen5_75ClearProcessor.h"
#include "GHAL3D/clear/Gen6ClearProcessor.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/DepthStencilResourceData.h"
#include "tests/hal/support/ClearCapture.h"
#include "tests/hal/support/ClearRecorder.h"
#include "tests/hal/support/IrEvaluator.h"
#include "tests/hal/support/TestClient.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace GHAL3D;
using halTest::CCaptureServices;
using halTest::CClearRecorder;
using halTest::CIrEvaluator;
using halTest::CTestClient;
using halTest::SFetch;
using halTest::SWords;

// Braced rectangles in this file list left, right, top, bottom, so {0, 64, 0, 32} is 64 wide and
// 32 high.
typedef SRectangle<float> SRect;

// Compares without a tolerance. The expected rectangles hold small whole numbers, which a float
// represents exactly, so a difference is a real difference in the drawn area.
bool SameRect(const SRect& a, const SRect& b)
{
    return a.Left == b.Left && a.Right == b.Right && a.Top == b.Top && a.Bottom == b.Bottom;
}

// Prints in the same order as the braced rectangles of the tables, so a failure message can be
// compared with its table row directly.
std::string Text(const SRect& r)
{
    std::ostringstream text;
    text << "{" << r.Left << ", " << r.Right << ", " << r.Top << ", " << r.Bottom << "}";
    return text.str();
}

// The rectangle of three clear vertices at (right, bottom), (left, bottom), (left, top).
SRect RectOf(const std::vector<SClearVertex>& v)
{
    // Reads vertices 0 and 2, which lie on opposite corners and give all four edges; the vector
    // must hold at least three vertices.
    return {v[2].Position[0], v[0].Position[0], v[2].Position[1], v[0].Position[1]};
}

// A depth resource whose levels have hierarchical depth (and optionally a separate stencil buffer), with
// a depth view per level over every slice, as the state processor hangs them on the resource.
struct SDepth
{
    // Builds the resource first, then one record per mip level. With records false it stops after
    // the resource, which gives the tests a depth surface without any HiZ bookkeeping; the level
    // vector still exists but is not attached.
    SDepth(CContext* context, uint32_t format, uint32_t width, uint32_t height, uint32_t mips = 1,
           uint32_t slices = 1, bool stencil = false, bool records = true, uint32_t samples = 1)
        : levels(mips)
    {
        EXPECT_EQ(RETVAL_SUCCESS, CSurface2DResource::Create(nullptr, 0, width * height * 4 * slices, 0, 0, width,
                                                             height, mips, slices, samples, 0,
                                                             RESOURCE_BINDING_DEPTH_STENCIL, resource));
        if (!records)
        {
            return;
        }
        // Zeroes the records so that whatever the loop does not set, such as the two pending flags
        // and the clear rectangle, starts as "nothing owed".
        std::memset(static_cast<void*>(levels.data()), 0, sizeof(SDepthStencilResourceData) * mips);
        for (uint32_t m = 0; m < mips; ++m)
        {
            SDepthStencilResourceData& level = levels[m];
            // Each level halves the size and stops at 1: a 64 x 32 resource gets levels of 64 x
            // 32, 32 x 16 and 16 x 8.
            const uint32_t w = std::max(1u, width >> m);
            const uint32_t h = std::max(1u, height >> m);
            CPrivate2DResource* hiz = nullptr;
            EXPECT_EQ(RETVAL_SUCCESS, CPrivate2DResource::Create(context->GetResourceManager(),
                                                                 PRIVATE_2D_RESOURCE_HIER_DEPTH, w, h, 1, slices,
                                                                 RESOURCE_BINDING_DEPTH_STENCIL, hiz));
            level.HiZBuffer = hiz;
            buffers.push_back(hiz);
            if (stencil)
            {
                CPrivate2DResource* s = nullptr;
                // The separate stencil buffer is twice as wide and half as high as its level, so
                // 64 x 32 becomes 128 x 16. That is the layout the copy shaders address, where an
                // 8 x 8 block of combined pixels lies in a 16 x 4 block of stencil.
                EXPECT_EQ(RETVAL_SUCCESS, CPrivate2DResource::Create(context->GetResourceManager(),
                                                                     PRIVATE_2D_RESOURCE_SEPARATE_STENCIL, 2 * w,
                                                                     std::max(1u, h / 2), samples, slices,
                                                                     RESOURCE_BINDING_DEPTH_STENCIL, s));
                level.SeparateStencilBuffer = s;
                // Marks the separate buffer as holding the newer stencil. The stencil tests watch
                // this flag: a type 3 resolve has to clear it, while a type 4 resolve and a bare
                // StencilCopy have to leave it set.
                level.StencilNewer = 1;
                buffers.push_back(s);
            }
            level.HiZValid = 1;
            level.Width = w;
            level.Height = h;
            // No fast clear value is on record yet; tests that owe a clear and look at its depth
            // set their own value.
            level.ClearDepth = kNoClearDepth;
            // The view is also pushed onto the list of views, so a test may null this field in the
            // record and the view is still released by the destructor.
            level.DepthView = View(format, m, 0, slices - 1);
        }
        // The resource now points into the vector's storage, so the vector must not be resized
        // while the resource lives. It also means that a test writing through operator[] changes
        // the very records the clear processor reads.
        resource->m_pDepthStencilData = levels.data();
    }
    ~SDepth()
    {
        // Detach the records first, because they belong to the vector in this struct and not to
        // the resource. Views and buffers then go before the resource the views were made on.
        resource->m_pDepthStencilData = nullptr;
        for (CSurface2DState*& v : views)
        {
            CSurface2DState::Delete(v);
        }
        for (CPrivate2DResource*& b : buffers)
        {
            CPrivate2DResource::Delete(b);
        }
        CSurface2DResource::Delete(resource);
    }
    // A view of one level's slices, kept until the resource goes.
    HANDLE_TYPE View(uint32_t format, uint32_t mip, uint32_t first, uint32_t last)
    {
        // Creates one more view on the resource without touching the level record, which lets a
        // test pass a slice range different from the one in DepthView.
        CSurface2DState* v = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CSurface2DState::Create(static_cast<SURFACE_FORMAT>(format), 0, resource->m_Width,
                                                          resource->m_Height, mip, mip, first, last, 0, 0,
                                                          SSurfaceFlags(), resource, v));
        views.push_back(v);
        // The conversion goes through CSurfaceState so that the handle holds the address of that
        // base; an untyped handle cannot be adjusted when it is cast back.
        return static_cast<HANDLE_TYPE>(static_cast<CSurfaceState*>(v));
    }
    const CSurface1DState* ViewState(HANDLE_TYPE h) const { return static_cast<const CSurface1DState*>(h); }
    // Returns a reference into the attached storage. Taking a copy instead, as the fast-clear test
    // does, gives a record that can be altered without affecting the resource.
    SDepthStencilResourceData& operator[](uint32_t mip) { return levels[mip]; }

    CSurface2DResource* resource = nullptr;
    std::vector<SDepthStencilResourceData> levels;
    std::vector<CSurface2DState*> views;
    std::vector<CPrivate2DResource*> buffers;
};

// Runs the real clear processor between two test doubles: the recorder takes its state calls and
// the capture services take its vertex uploads. Tests compare both with the level records
// afterwards. A test that changes a workaround calls Make() again before it uses the processor.
class Gen5_75Clear : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(RETVAL_SUCCESS, Make()); }
    void TearDown() override
    {
        // The depth resources go before the context, since their private buffers were made with
        // its resource manager. The factories are global, so they are put back last to keep later
        // tests on the normal ones.
        m_Depths.clear();
        CContext::Delete(m_pContext);
        ContextFactories() = m_Saved;
    }
    // A render core 7 context (again, after a workaround change) with capture services.
    RETVAL Make()
    {
        // The same order as in TearDown. Every SDepth reference taken before this call is invalid
        // afterwards, so tests create their surfaces after Make().
        m_Depths.clear();
        CContext::Delete(m_pContext);
        // Starts from the defaults and then swaps in two entries, so that the result does not
        // depend on what an earlier test or call left in the global table.
        ContextFactories() = DefaultContextFactories();
        ContextFactories().pStateProcessor = &halTest::MakeRecorder;
        ContextFactories().pClearProcessor = &CPrivateClearProcessor::Create;
        m_Client.SetCommandBufferSize(16384);
        m_Client.SetGeneration6(false);
        const RETVAL result = CContext::Create(&m_Client, PLATFORM_STR{1, 0, 0, 7}, GHAL3D_CLIENT_GL,
                                               GHAL3D_DRIVER_MODEL_1, GHAL3D_CONTEXT_NORMAL,
                                               MEMORY_ALLOCATION_HINT_NONE, m_pContext);
        if (!Succeeded(result))
        {
            return result;
        }
        clear = dynamic_cast<CGen5_75ClearProcessor*>(m_pContext->GetClearProcessor());
        recorder = dynamic_cast<CClearRecorder*>(m_pContext->GetStateProcessor());
        // The last condition rejects a processor that is also a CGen6ClearProcessor; the cast to
        // CGen5_75ClearProcessor alone would accept a class derived from it, and the tests would
        // then check other behaviour.
        if (clear == nullptr || recorder == nullptr || dynamic_cast<CGen6ClearProcessor*>(clear) != nullptr)
        {
            return RETVAL_FAILURE;
        }
        m_Capture = std::make_unique<CCaptureServices>(recorder);
        // The processor keeps drawing through this object, so it is replaced together with the
        // context and outlives it in TearDown, where the context is deleted before the members are
        // destroyed.
        clear->SetDrawServices(m_Capture.get());
        // Remembers the state context that is current before any clear. Each operation that
        // switches contexts has to return to this one, which ExpectFrameClosed checks.
        caller = recorder->GetCurrentSWStateHandle();
        // Drops the calls made while the context was set up, so that a test sees its own calls and
        // can compare whole lists.
        recorder->ClearCalls();
        return result;
    }
    // The surfaces are held by pointer, so a reference returned here stays valid when the list
    // grows with further calls; it ends with the next Make() or with TearDown.
    SDepth& Depth(uint32_t format, uint32_t width, uint32_t height, uint32_t mips = 1, uint32_t slices = 1,
                  bool stencil = false, bool records = true)
    {
        m_Depths.push_back(std::make_unique<SDepth>(m_pContext, format, width, height, mips, slices, stencil, records));
        return *m_Depths.back();
    }
    CCaptureServices& Capture() { return *m_Capture; }
    // One rectangle per upload since the uploads were last cleared. Clearing the recorder's calls
    // does not clear the uploads, so a test that reuses a context resets both or counts on from
    // the earlier draws.
    std::vector<SRect> Drawn() const
    {
        std::vector<SRect> out;
        for (const auto& u : m_Capture->uploads)
        {
            out.push_back(RectOf(u));
        }
        return out;
    }
    // The state context current at each upload, as the record names it.
    std::vector<std::string> UploadContexts() const
    {
        std::vector<std::string> out;
        // Before the first recorded switch the caller's context is taken as current, which holds
        // as long as the calls were cleared between complete operations.
        std::string current = recorder->HandleName(caller);
        for (const std::string& call : recorder->Calls())
        {
            if (call.rfind("SetSWStateContext(", 0) == 0)
            {
                // The prefix "SetSWStateContext(" has 18 characters; taking size - 19 characters
                // from there leaves out the closing parenthesis as well, so just the handle name
                // remains.
                current = call.substr(18, call.size() - 19);
            }
            else if (call.rfind("Upload", 0) == 0)
            {
                out.push_back(current);
            }
        }
        return out;
    }
    // Names one of the processor's own state contexts. In these tests clears and copies draw in
    // context 0 and resolves draw in context 1, so a list of these names tells the order of the
    // operations.
    std::string Own(unsigned i) const { return recorder->HandleName(clear->GetStateContext(i)); }
    std::vector<std::string> Calls(const std::string& name) const { return recorder->CallsOf(name); }
    // Checks what must hold after success and failure alike: the caller's context is current again
    // and the views made for the operation have been released.
    void ExpectFrameClosed() const
    {
        EXPECT_EQ(caller, recorder->GetCurrentSWStateHandle());
        EXPECT_EQ(0, recorder->liveViews);
    }

    // Copied when the fixture is constructed, before SetUp replaces any factory, so it holds the
    // table as the test found it.
    SContextFactories m_Saved = ContextFactories();
    CTestClient m_Client;
    CContext* m_pContext = nullptr;
    CGen5_75ClearProcessor* clear = nullptr;
    CClearRecorder* recorder = nullptr;
    HANDLE_TYPE caller = nullptr;
    std::unique_ptr<CCaptureServices> m_Capture;
    std::vector<std::unique_ptr<SDepth>> m_Depths;
};

// Asks CanEnableFastClear directly, without drawing anything. Most cases come in pairs that differ
// in one input, so that the answer can be put down to that input.
TEST_F(Gen5_75Clear, FastClearIsRefusedByWorkaroundsAlignmentAndRecord)
{
    struct SCase
    {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> workarounds; // byte, bit index
        // The surface size is that of level 0; mip, first and last describe the view that is
        // cleared.
        uint32_t format, width, height, mip, first, last;
        SRect rect;
        bool clearDepth, clearStencil;
        uint8_t stencilValue, hizValid, stencilNewer;
        bool expected;
        // Defaulted, so that the one case that needs it names it and the other rows end with the
        // expected answer.
        bool noDepthView = false;
    };
    // With byte 20 bit 6 the edges must be multiples of 4: 478 leaves 2 and is refused, 480 is
    // taken. With byte 46 bit 6 a width of 100 is refused for format 64 but not for 37. With byte
    // 20 bit 7 the start rows 8 and 76, multiples of 4, are taken, while 6 and 34, which leave 2,
    // are refused; slices 0 to 1 are refused although slice 0 starts on row 0. A first mip of 3 is
    // refused under that bit too.
    const SCase cases[] = {
        {"1 x 1 alignment takes any edge", {}, 37, 640, 480, 0, 0, 0, {0, 640, 0, 478}, true, false, 0, 1, 0, true},
        {"4 x 4 alignment refuses 478", {{20, 6}}, 37, 640, 480, 0, 0, 0, {0, 640, 0, 478}, true, false, 0, 1, 0, false},
        {"4 x 4 alignment takes 480", {{20, 6}}, 37, 640, 480, 0, 0, 0, {0, 640, 0, 480}, true, false, 0, 1, 0, true},
        {"4 x 4 alignment refuses left 2", {{20, 6}}, 37, 640, 480, 0, 0, 0, {2, 640, 0, 480}, true, false, 0, 1, 0, false},
        {"16-bit depth of width 100", {{46, 6}}, 64, 100, 64, 0, 0, 0, {0, 100, 0, 64}, true, false, 0, 1, 0, false},
        {"16-bit depth of width 112", {{46, 6}}, 64, 112, 64, 0, 0, 0, {0, 112, 0, 64}, true, false, 0, 1, 0, true},
        {"other depth of width 100", {{46, 6}}, 37, 100, 64, 0, 0, 0, {0, 100, 0, 64}, true, false, 0, 1, 0, true},
        {"first mip 3", {{20, 7}}, 37, 64, 64, 3, 0, 0, {0, 8, 0, 8}, true, false, 0, 1, 0, false},
        {"first mip 3 without the bit", {}, 37, 64, 64, 3, 0, 0, {0, 8, 0, 8}, true, false, 0, 1, 0, true},
        // h 8: rows of slice s are 34 s; slice 1 starts on row 34.
        {"slice 1 on row 34", {{20, 7}}, 37, 64, 8, 0, 1, 1, {0, 64, 0, 8}, true, false, 0, 1, 0, false},
        {"slices 0 to 1 include row 34", {{20, 7}}, 37, 64, 8, 0, 0, 1, {0, 64, 0, 8}, true, false, 0, 1, 0, false},
        // h 10: q = 10 + 6 + 22 = 38; slice 2 starts on row 76.
        {"slice 2 on row 76", {{20, 7}}, 37, 64, 10, 0, 2, 2, {0, 64, 0, 10}, true, false, 0, 1, 0, true},
        // mip 1 adds h0: h 8 gives row 8, h 6 gives row 6.
        {"mip 1 slice 0 of height 8", {{20, 7}}, 37, 64, 8, 1, 0, 0, {0, 32, 0, 4}, true, false, 0, 1, 0, true},
        {"mip 1 slice 0 of height 6", {{20, 7}}, 37, 64, 6, 1, 0, 0, {0, 32, 0, 2}, true, false, 0, 1, 0, false},
        {"byte 19 refuses always", {{19, 7}}, 37, 640, 480, 0, 0, 0, {0, 640, 0, 480}, true, false, 0, 1, 0, false},
        {"no depth cleared", {}, 37, 640, 480, 0, 0, 0, {0, 640, 0, 480}, false, false, 0, 1, 0, false},
        {"HiZ not valid", {}, 37, 640, 480, 0, 0, 0, {0, 640, 0, 480}, true, false, 0, 0, 0, false},
        {"stencil not newer", {}, 37, 640, 480, 0, 0, 0, {0, 640, 0, 480}, true, true, 5, 1, 0, false},
        {"stencil newer", {}, 37, 640, 480, 0, 0, 0, {0, 640, 0, 480}, true, true, 0, 1, 1, true},
        {"stencil 0 with byte 20 bit 0x04", {{20, 2}}, 37, 640, 480, 0, 0, 0, {0, 640, 0, 480}, true, true, 0, 1, 1, false},
        {"stencil 5 with byte 20 bit 0x04", {{20, 2}}, 37, 640, 480, 0, 0, 0, {0, 640, 0, 480}, true, true, 5, 1, 1, true},
        {"a record without depth view", {}, 37, 640, 480, 0, 0, 0, {0, 640, 0, 480}, true, false, 0, 1, 0, false, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Client.ClearWorkarounds();
        for (const auto& w : c.workarounds)
        {
            m_Client.SetWorkaround(w.first, w.second);
        }
        // The context is rebuilt for each case, so the processor under test was created with
        // exactly this case's workarounds.
        ASSERT_EQ(RETVAL_SUCCESS, Make());
        // Four levels are made whatever the case needs, so mip 3 exists, and enough slices for the
        // last one named: last 2 gives three slices.
        SDepth& depth = Depth(c.format, c.width, c.height, 4, std::max(1u, c.last + 1));
        // A copy, so the flags of the case are seen through the pointer passed below while the
        // record attached to the resource keeps its initial values.
        SDepthStencilResourceData record = depth[c.mip];
        record.HiZValid = c.hizValid;
        record.StencilNewer = c.stencilNewer;
        if (c.noDepthView)
        {
            record.DepthView = nullptr;
        }
        // The view is made separately from the record's DepthView. In the case without a depth
        // view the caller's view is therefore still valid, and the refusal comes from the record.
        const CSurface1DState* view = depth.ViewState(depth.View(c.format, c.mip, c.first, c.last));
        EXPECT_EQ(c.expected, clear->CanEnableFastClear(c.rect, c.clearDepth, c.clearStencil, c.stencilValue, 0xFF,
                                                        view, &record));
    }
    m_Client.ClearWorkarounds();
}

// Follows one level of 64 x 32 with two slices through ClearDepthBuffer. A fast clear leaves the
// depth buffer owing its value (DepthResolvePending), so a later clear must either cover that debt
// completely or write it out before recording its own.
TEST_F(Gen5_75Clear, DepthClearFlagsByCoverAndOwedFastClear)
{
    struct SCase
    {
        const char* name;
        bool refuseFast; // workaround byte 19 bit 0x80
        uint32_t firstSlice;
        SRect rect;
        // before
        uint8_t hizValid, hizPending, depthPending;
        // The area of an earlier fast clear whose value has not been written to the depth buffer
        // yet.
        SRect owed;
        // after
        uint8_t hizValidAfter, hizPendingAfter, depthPendingAfter;
        float clearDepthAfter;
        SRect storedAfter;
        std::vector<SRect> drawn;
        // Whether the client is told that HiZ is on. The table expects it for the two clears that
        // cover the whole level in both slices.
        bool notified;
    };
    const SRect none = {0, 0, 0, 0};
    const SRect whole = {0, 64, 0, 32};
    const SRect owed = {0, 16, 0, 8};
    // A full plain clear drops both debts and makes HiZ valid. From slice 1 on, slice 0 keeps its
    // old content, so the flags stay. A partial fast clear of 32 x 16 draws the owed 16 x 8 first.
    // The rectangle {-4, 80, -2, 40} is clipped to the level, covers it, and so replaces the debt
    // without drawing it. The all-zero rectangle is neither skipped nor widened.
    const SCase cases[] = {
        {"plain full cover", true, 0, whole, 0, 1, 1, none, 1, 0, 0, kNoClearDepth, none, {whole}, true},
        {"full cover rectangle from slice 1", true, 1, whole, 0, 1, 1, none, 0, 1, 1, kNoClearDepth, none, {whole}, false},
        {"partial fast clear resolves the owed one first", false, 0, {0, 32, 0, 16}, 1, 1, 1, owed, 1, 0, 1, 0.25f,
         {0, 32, 0, 16}, {owed, {0, 32, 0, 16}}, false},
        {"full-cover fast clear replaces the owed one", false, 0, {-4, 80, -2, 40}, 1, 1, 1, owed, 1, 0, 1, 0.25f,
         whole, {whole}, true},
        {"an all-zero rectangle is stored", false, 0, none, 1, 0, 0, none, 1, 0, 1, 0.25f, none, {none}, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Client.ClearWorkarounds();
        m_Client.SetWorkaround(19, 7, c.refuseFast);
        ASSERT_EQ(RETVAL_SUCCESS, Make());
        // Reset after Make() and before the clear, so that a true value afterwards can come from
        // this clear.
        m_Client.m_HiZOn = false;
        SDepth& depth = Depth(37, 64, 32, 1, 2);
        depth[0].HiZValid = c.hizValid;
        depth[0].HiZResolvePending = c.hizPending;
        depth[0].DepthResolvePending = c.depthPending;
        depth[0].ClearRectangle = c.owed;
        // The owed clear has 0.75 and the new one 0.25, so the depth of a drawn vertex tells which
        // of the two it belongs to.
        depth[0].ClearDepth = 0.75f;
        // Slices firstSlice to 1: with 0 the view holds the whole level, with 1 it leaves out
        // slice 0.
        const HANDLE_TYPE view = depth.View(37, 0, c.firstSlice, 1);
        ASSERT_EQ(RETVAL_SUCCESS, clear->ClearDepthBuffer(view, c.rect, 0.25f, 0, 0xFF, true, false));
        const SDepthStencilResourceData& after = depth[0];
        EXPECT_EQ(c.hizValidAfter, after.HiZValid);
        EXPECT_EQ(c.hizPendingAfter, after.HiZResolvePending);
        EXPECT_EQ(c.depthPendingAfter, after.DepthResolvePending);
        // The stored value and rectangle are compared when a fast clear has left a debt. The slice
        // 1 case also ends with the flag set, but its debt is the old one and its table values for
        // these two fields are fillers.
        if (c.depthPendingAfter != 0 && !c.refuseFast)
        {
            EXPECT_EQ(c.clearDepthAfter, after.ClearDepth);
            EXPECT_TRUE(SameRect(c.storedAfter, after.ClearRectangle)) << Text(after.ClearRectangle);
        }
        const std::vector<SRect> drawn = Drawn();
        // Stops here on a different count, since the loop below indexes both lists with the same
        // index.
        ASSERT_EQ(c.drawn.size(), drawn.size());
        for (size_t i = 0; i < drawn.size(); ++i)
        {
            EXPECT_TRUE(SameRect(c.drawn[i], drawn[i])) << i << ": " << Text(drawn[i]);
        }
        // Applies to the partial fast clear. The order matters: drawn the other way round, the old
        // value 0.75 would overwrite the new 0.25 where the two rectangles overlap.
        if (drawn.size() == 2)
        {
            // The owed clear is written out in the second own context at its own depth.
            EXPECT_EQ((std::vector<std::string>{Own(1), Own(0)}), UploadContexts());
            EXPECT_EQ(0.75f, Capture().uploads[0][0].Position[2]);
            EXPECT_EQ(0.25f, Capture().uploads[1][0].Position[2]);
        }
        EXPECT_EQ(c.notified, m_Client.m_HiZOn);
        // Restored context: the clear value when the clear was fast, then clear mode and coverage off.
        const std::vector<std::string>& calls = recorder->Calls();
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ("SetWindowerFastSuperspanCoverageEnable(0)", calls.back());
        EXPECT_EQ("SetDepthBufferClearEnable(0)", calls[calls.size() - 2]);
        const bool fast = !c.refuseFast;
        // The list is read from its end. After a plain clear nothing stands between the return to
        // the caller's context and the two switches; after a fast one the clear value is set in
        // the caller's context, where later depth work needs it.
        EXPECT_EQ(fast ? "SetDepthBufferClearValue(0.250000)" : "SetSWStateContext(" + recorder->HandleName(caller) + ")",
                  calls[calls.size() - 3]);
        ExpectFrameClosed();
    }
    m_Client.ClearWorkarounds();
}

// Covers the state hook on its own and the two inputs for which ClearDepthBuffer has no record to
// maintain.
TEST_F(Gen5_75Clear, FastClearStateSwitchesAndPlainClearsWithoutRecords)
{
    // Called directly, the hook writes two switches and nothing else: clear mode goes on, and
    // coverage is written as 0 for this rectangle, whose left edge is 1.5.
    clear->SetDeviceSpecificClearState(true, {1.5f, 8, 0, 8}, false, 1.5f, false, nullptr);
    EXPECT_EQ((std::vector<std::string>{"SetDepthBufferClearEnable(1)", "SetWindowerFastSuperspanCoverageEnable(0)"}),
              recorder->Calls());
    // A null view clears nothing; a depth view without records clears without bookkeeping.
    recorder->ClearCalls();
    EXPECT_EQ(RETVAL_SUCCESS, clear->ClearDepthBuffer(nullptr, {0, 4, 0, 4}, 0.5f, 0, 0xFF, true, false));
    EXPECT_TRUE(recorder->Calls().empty());
    SDepth& plain = Depth(37, 16, 16, 1, 1, false, false);
    const HANDLE_TYPE view = plain.View(37, 0, 0, 0);
    // The form without a rectangle clears the whole level, here 16 x 16.
    EXPECT_EQ(RETVAL_SUCCESS, clear->ClearDepthBuffer(view, 0.5f, 0, 0xFF, true, false));
    ASSERT_EQ(1u, Drawn().size());
    EXPECT_TRUE(SameRect({0, 16, 0, 16}, Drawn()[0]));
    EXPECT_TRUE(Calls("SetDepthBufferClearEnable").back() == "SetDepthBufferClearEnable(0)");
    // Without a record there can be no fast clear, so no clear value is set for later use.
    EXPECT_TRUE(Calls("SetDepthBufferClearValue").empty());
}

// Compares the two resolve directions on the same debts. Type 1 writes the owed clear into the
// depth buffer; type 2 rebuilds HiZ from the depth buffer.
TEST_F(Gen5_75Clear, ResolvesDrawTheOwedRectangleInTheSecondContext)
{
    m_Client.SetWorkaround(20, 6); // 4 x 4 alignment
    ASSERT_EQ(RETVAL_SUCCESS, Make());
    struct SCase
    {
        unsigned type;
        SRect drawn;
        const char* depthTest;
        const char* depthFunction;
    };
    // Type 1 shrinks the owed rectangle {2, 9, 3, 11} inwards to the 4 x 4 grid: left 2 goes up to
    // 4, right 9 down to 8, top 3 up to 4, bottom 11 down to 8. Type 2 ignores that rectangle and
    // draws the whole level with the depth test off.
    const SCase cases[] = {{1, {4, 8, 4, 8}, "SetDepthTestEnable(true)", "SetDepthTestFunction(1)"},
                           {2, {0, 64, 0, 32}, "SetDepthTestEnable(false)", "SetDepthTestFunction(0)"}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.type);
        SDepth& depth = Depth(37, 64, 32);
        depth[0].HiZResolvePending = 1;
        depth[0].DepthResolvePending = 1;
        depth[0].ClearRectangle = {2, 9, 3, 11};
        depth[0].ClearDepth = 0.5f;
        // The calls and the uploads are recorded in different objects, so both are emptied for the
        // second case.
        recorder->ClearCalls();
        Capture().uploads.clear();
        ASSERT_EQ(RETVAL_SUCCESS,
                  clear->DepthBufferResolve(depth.resource, 0, static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(c.type)));
        ASSERT_EQ(1u, Drawn().size());
        EXPECT_TRUE(SameRect(c.drawn, Drawn()[0])) << Text(Drawn()[0]);
        EXPECT_EQ(0.5f, Capture().uploads[0][0].Position[2]);
        EXPECT_EQ(std::vector<std::string>{Own(1)}, UploadContexts());
        EXPECT_EQ(std::vector<std::string>{c.depthTest}, Calls("SetDepthTestEnable"));
        EXPECT_EQ(std::vector<std::string>{c.depthFunction}, Calls("SetDepthTestFunction"));
        // The resolve type is a mode that stays on until it is changed, so it must be set back to
        // 0 after the draw; otherwise later draws would run as resolves.
        EXPECT_EQ((std::vector<std::string>{"SetDepthBufferResolveType(" + std::to_string(c.type) + ")",
                                            "SetDepthBufferResolveType(0)"}),
                  Calls("SetDepthBufferResolveType"));
        // Either type leaves the level without debts, which is why the second resolve below has
        // nothing to do.
        EXPECT_EQ(0, depth[0].HiZResolvePending);
        EXPECT_EQ(0, depth[0].DepthResolvePending);
        ExpectFrameClosed();
        // Nothing owed any more: nothing drawn.
        ASSERT_EQ(RETVAL_SUCCESS,
                  clear->DepthBufferResolve(depth.resource, 0, static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(c.type)));
        // The uploads were not cleared in between, so a count that is still 1 means the second
        // call drew nothing.
        EXPECT_EQ(1u, Drawn().size());
    }
    m_Client.ClearWorkarounds();
}

// Resolves all levels with one call, first with an upload that fails halfway and then again. The
// flag of a level may go only after its own draw succeeded, so that a retry picks up exactly the
// levels still owed.
TEST_F(Gen5_75Clear, ResolveOverMipLevelsStopsAtTheFirstFailure)
{
    SDepth& depth = Depth(37, 64, 32, 3);
    for (uint32_t m = 0; m < 3; ++m)
    {
        depth[m].HiZResolvePending = 1;
    }
    // Makes the second upload fail. The capture still records it, hence two rectangles below:
    // level 0 at 64 x 32 and level 1 at 32 x 16. Level 2 is not reached.
    Capture().failUpload = 2;
    EXPECT_FALSE(Succeeded(clear->DepthBufferResolve(depth.resource, static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(2))));
    ASSERT_EQ(2u, Drawn().size());
    EXPECT_TRUE(SameRect({0, 64, 0, 32}, Drawn()[0]));
    EXPECT_TRUE(SameRect({0, 32, 0, 16}, Drawn()[1]));
    EXPECT_EQ(0, depth[0].HiZResolvePending);
    EXPECT_EQ(1, depth[1].HiZResolvePending);
    EXPECT_EQ(1, depth[2].HiZResolvePending);
    // The failure path must also leave the second context and release its views.
    ExpectFrameClosed();
    Capture().failUpload = -1;
    // The retry skips level 0, whose flag is already clear, and draws levels 1 and 2, so the total
    // rises from 2 to 4.
    ASSERT_EQ(RETVAL_SUCCESS, clear->DepthBufferResolve(depth.resource, static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(2)));
    ASSERT_EQ(4u, Drawn().size());
    EXPECT_TRUE(SameRect({0, 32, 0, 16}, Drawn()[2]));
    EXPECT_TRUE(SameRect({0, 16, 0, 8}, Drawn()[3]));
    // Through a view: its first level only.
    depth[1].HiZResolvePending = 1;
    depth[2].HiZResolvePending = 1;
    // The view is on level 2, so level 1 keeps its flag although it is owed as well.
    ASSERT_EQ(RETVAL_SUCCESS, clear->DepthBufferResolve(depth.View(37, 2, 0, 0), static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(2)));
    EXPECT_EQ(5u, Drawn().size());
    EXPECT_EQ(1, depth[1].HiZResolvePending);
    EXPECT_EQ(0, depth[2].HiZResolvePending);
}

// Marking is pure bookkeeping: type 2 sets the HiZ debt, type 1 the depth debt, and no state call
// is made. A level without valid HiZ takes neither mark, since there is nothing the two buffers
// could disagree about.
TEST_F(Gen5_75Clear, ResolveRequiredMarksOnlyValidHiZ)
{
    SDepth& depth = Depth(37, 64, 32, 2);
    depth[1].HiZValid = 0;
    clear->DepthBufferResolveRequired(depth[0].DepthView, static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(2));
    EXPECT_EQ(1, depth[0].HiZResolvePending);
    EXPECT_EQ(0, depth[0].DepthResolvePending);
    clear->DepthBufferResolveRequired(depth[0].DepthView, static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(1));
    EXPECT_EQ(1, depth[0].DepthResolvePending);
    clear->DepthBufferResolveRequired(depth[1].DepthView, static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(1));
    clear->DepthBufferResolveRequired(depth[1].DepthView, static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(2));
    EXPECT_EQ(0, depth[1].DepthResolvePending);
    EXPECT_EQ(0, depth[1].HiZResolvePending);
    EXPECT_TRUE(recorder->Calls().empty());
}

// Type 4 copies the stencil and nothing else; type 3 settles the depth debt as well. The same
// starting record is used for both, so the flags at the end show the difference.
TEST_F(Gen5_75Clear, StencilResolvesCopyTheSeparateStencilBack)
{
    for (unsigned type : {4u, 3u})
    {
        SCOPED_TRACE(type);
        SDepth& depth = Depth(37, 64, 32, 1, 1, true);
        depth[0].DepthResolvePending = 1;
        depth[0].ClearRectangle = {0, 8, 0, 8};
        recorder->ClearCalls();
        Capture().uploads.clear();
        ASSERT_EQ(RETVAL_SUCCESS, clear->DepthBufferResolve(depth.resource, 0, static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(type)))
            << ::testing::PrintToString(recorder->Calls());
        // Type 3 writes the owed fast clear out first; both copy the stencil back into the combined surface.
        const std::vector<SRect> drawn = Drawn();
        ASSERT_EQ(type == 3 ? 2u : 1u, drawn.size());
        // The first draw is the owed 8 x 8 rectangle for type 3 and must be something else for
        // type 4, where it is already the stencil copy.
        EXPECT_TRUE(SameRect({0, 8, 0, 8}, drawn[0]) == (type == 3));
        // Format 79 is the view written on the combined surface and 103 the view read from the
        // separate stencil buffer; the target is made before the source.
        EXPECT_EQ((std::vector<std::string>{"View(type 2, format 79, mip 0, slices 0-0)",
                                            "View(type 2, format 103, mip 0, slices 0-0)"}),
                  Calls("View"));
        // Type 4 leaves both flags for its caller to settle, so a caller that relies on it must
        // clear StencilNewer itself.
        EXPECT_EQ(type == 3 ? 0 : 1, depth[0].StencilNewer);
        EXPECT_EQ(type == 3 ? 0 : 1, depth[0].DepthResolvePending);
        ExpectFrameClosed();
    }
}

// Resolves the last slice alone, once when it is the whole level and once when it is one of two. A
// view for just that slice has to be made, because the record's DepthView spans all slices.
TEST_F(Gen5_75Clear, HiZResolveOfOneSliceAndRecordsWithoutDepthView)
{
    for (uint32_t slices : {1u, 2u})
    {
        SCOPED_TRACE(slices);
        SDepth& depth = Depth(38, 64, 32, 1, slices);
        depth[0].HiZResolvePending = 1;
        depth[0].DepthResolvePending = 1;
        recorder->ClearCalls();
        ASSERT_EQ(RETVAL_SUCCESS, clear->HizResolveSubresource(depth.resource, 0, slices - 1));
        const std::string slice = std::to_string(slices - 1);
        EXPECT_EQ(std::vector<std::string>{"View(type 2, format 38, mip 0, slices " + slice + "-" + slice + ")"},
                  Calls("View"));
        EXPECT_EQ(0, depth[0].HiZResolvePending);
        // The depth debt is kept per level, not per slice. With two slices the other one may still
        // owe its clear, so the flag stays at 1.
        EXPECT_EQ(slices == 1 ? 0 : 1, depth[0].DepthResolvePending);
        EXPECT_EQ(std::vector<std::string>{"SetDepthTestEnable(false)"}, Calls("SetDepthTestEnable"));
        ExpectFrameClosed();
    }
    // A level whose depth view could not be made keeps its debts and draws nothing.
    SDepth& broken = Depth(37, 64, 32);
    broken[0].DepthView = nullptr;
    broken[0].HiZResolvePending = 1;
    broken[0].DepthResolvePending = 1;
    Capture().uploads.clear();
    recorder->ClearCalls();
    // The record is refused before any state is touched, which the empty call list below proves.
    // Keeping the flags means the debt is not forgotten although the resolve failed.
    EXPECT_EQ(RETVAL_FAILURE, clear->DepthBufferResolve(broken.resource, 0, static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(1)));
    EXPECT_EQ(RETVAL_FAILURE, clear->DepthBufferResolve(broken.resource, 0, static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(2)));
    EXPECT_EQ(RETVAL_FAILURE, clear->HizResolveSubresource(broken.resource, 0, 0));
    EXPECT_EQ(1, broken[0].HiZResolvePending);
    EXPECT_EQ(1, broken[0].DepthResolvePending);
    EXPECT_TRUE(Drawn().empty());
    EXPECT_TRUE(recorder->Calls().empty());
}

// Rebuilds the text the recorder writes for a view, for level 0 views of type 2, so expected lists
// can be written as format, first slice, last slice.
std::string ViewText(uint32_t format, uint32_t first, uint32_t last)
{
    return "View(type 2, format " + std::to_string(format) + ", mip 0, slices " + std::to_string(first) + "-" +
           std::to_string(last) + ")";
}

// When the source keeps its stencil separately, depth and stencil are joined in one shader pass
// per slice. The destination has no records, so no HiZ resolve follows and four slices make
// exactly four draws.
TEST_F(Gen5_75Clear, ArrayCopyFromASeparateStencilDrawsOneCombinedRectanglePerSlice)
{
    SDepth& source = Depth(37, 32, 16, 1, 4, true);
    SDepth& destination = Depth(37, 32, 16, 1, 4, false, false);
    ASSERT_EQ(RETVAL_SUCCESS, clear->DepthStencilCopy(destination.resource, 0, 32, source.resource));
    std::vector<std::string> views;
    for (uint32_t s = 0; s < 4; ++s)
    {
        // Each slice into its own destination slice, reading the depth and the stencil of the same slice.
        views.push_back(ViewText(29, s, s));
        // The depth view spans all four slices and the third texture coordinate picks one of them,
        // whereas the stencil view holds a single slice and is read at slice 0 of that view.
        views.push_back(ViewText(29, 0, 3));
        views.push_back(ViewText(103, s, s));
    }
    EXPECT_EQ(views, Calls("View"));
    ASSERT_EQ(4u, Capture().uploads.size());
    for (uint32_t s = 0; s < 4; ++s)
    {
        for (const SClearVertex& v : Capture().uploads[s])
        {
            EXPECT_EQ(static_cast<float>(s), v.Attribute[2]) << s;
        }
        EXPECT_TRUE(SameRect({0, 32, 0, 16}, RectOf(Capture().uploads[s])));
    }
    // Asks for the shader the copy should have built. It must already be in its slot, as this
    // getter is handed no way to report a failed build.
    const HANDLE_TYPE shader = clear->GetSeparateStencilShader(SEPARATE_STENCIL_PS_DEPTH_2D_32);
    ASSERT_NE(nullptr, shader);
    EXPECT_EQ("SetPixelShader(" + recorder->HandleName(shader) + ")", Calls("SetPixelShader").back());
    EXPECT_EQ((std::vector<std::string>{Own(0), Own(0), Own(0), Own(0)}), UploadContexts());
    ExpectFrameClosed();
}

// Covers the two copies whose destination has a separate stencil buffer. The stencil is moved
// first with its own draw, then the depth follows as a plain copy, and the destination's HiZ is
// resolved last.
TEST_F(Gen5_75Clear, CopiesIntoASeparateStencilAndBetweenTwo)
{
    SDepth& plain = Depth(37, 32, 16, 1, 2, false, false);
    SDepth& withStencil = Depth(37, 32, 16, 1, 2, true);
    // Combined to separate: the stencil channel of the source's slices up to the one copied, into the stencil
    // buffer's slice; then the depth as a plain copy of that slice.
    ASSERT_EQ(RETVAL_SUCCESS, clear->DepthStencilCopySubresource(withStencil.resource, 0, 1, plain.resource, 0, 1, 64));
    // Views 36 and 103 serve the stencil draw, 27 and 34 the 64-bit plain copy, and 37 on slice 1
    // is the depth view of the HiZ resolve.
    EXPECT_EQ((std::vector<std::string>{ViewText(36, 0, 1), ViewText(103, 1, 1), ViewText(27, 1, 1), ViewText(34, 1, 1),
                                        ViewText(37, 1, 1)}),
              Calls("View"));
    // The combined to separate rectangle carries the source slice; the last draw is the HiZ resolve.
    ASSERT_EQ(3u, Capture().uploads.size());
    EXPECT_EQ(1.0f, Capture().uploads[0][0].Attribute[2]);
    // The copy changed the depth behind HiZ; the flag is 0 again because the copy ran the resolve
    // itself instead of leaving it to the next user.
    EXPECT_EQ(0, withStencil[0].HiZResolvePending);
    EXPECT_EQ(Own(1), UploadContexts().back());
    ExpectFrameClosed();

    // Separate to separate of the slices named, then the plain copy.
    SDepth& other = Depth(37, 32, 16, 1, 2, true);
    recorder->ClearCalls();
    // Source slice 1 goes to destination slice 0, so a mix-up of the two numbers would show in the
    // view list: 103 is read at slice 1 and written at slice 0, and HiZ is resolved for slice 0.
    ASSERT_EQ(RETVAL_SUCCESS, clear->DepthStencilCopySubresource(other.resource, 0, 0, withStencil.resource, 0, 1, 32));
    EXPECT_EQ((std::vector<std::string>{ViewText(103, 1, 1), ViewText(103, 0, 0), ViewText(79, 0, 1), ViewText(79, 1, 1),
                                        ViewText(37, 0, 0)}),
              Calls("View"));
    EXPECT_EQ(0, other[0].HiZResolvePending);
    ExpectFrameClosed();
}

// The stencil shares its pixel with the depth, so the write mask has to let through the stencil's
// channel alone; a wider mask would overwrite the depth next to it.
TEST_F(Gen5_75Clear, SeparateToCombinedWritesTheStencilChannelOnly)
{
    SDepth& depth = Depth(37, 32, 16, 1, 1, true);
    // With 32 bits the stencil goes out through alpha, with 64 bits through green. These are the
    // channels the matching shaders write: output 3 for 32 bits and output 1 for 64.
    const struct
    {
        unsigned bpp;
        const char* enables; // alpha, red, green, blue
        uint32_t format;
    } cases[] = {{32, "SetRenderTargetComponentWriteEnables(0, true, false, false, false)", 79},
                 {64, "SetRenderTargetComponentWriteEnables(0, false, false, true, false)", 22}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bpp);
        recorder->ClearCalls();
        // The depth resource is both the destination and the combined source, while the stencil
        // comes from its own separate buffer.
        ASSERT_EQ(RETVAL_SUCCESS,
                  clear->SeparateStencilCopy(depth.resource, 0, 0, 0, c.bpp, depth[0].SeparateStencilBuffer, depth.resource));
        EXPECT_EQ(c.enables, Calls("SetRenderTargetComponentWriteEnables").back());
        EXPECT_EQ((std::vector<std::string>{ViewText(c.format, 0, 0), ViewText(103, 0, 0)}), Calls("View"));
        ExpectFrameClosed();
    }
    // An empty slice range draws nothing.
    recorder->ClearCalls();
    Capture().uploads.clear();
    // First slice 3 and last slice 2 form an empty range. That counts as success, and no context
    // switch is made for it.
    EXPECT_EQ(RETVAL_SUCCESS, clear->SeparateStencilCopy(depth.resource, 0, 3, 2, 32, depth[0].SeparateStencilBuffer,
                                                         depth.resource));
    EXPECT_TRUE(recorder->Calls().empty());
    EXPECT_TRUE(Capture().uploads.empty());
}

// StencilCopy takes no pixel size and has to derive it from the depth format. Formats 35 and 36
// take view 22, the 64-bit path of the previous test; 37 and 38 take view 79, the 32-bit path.
TEST_F(Gen5_75Clear, StencilCopyBackSizeByDepthFormat)
{
    const struct
    {
        uint32_t format;
        uint32_t view;
    } cases[] = {{35, 22}, {36, 22}, {38, 79}, {37, 79}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        SDepth& depth = Depth(c.format, 16, 16, 1, 1, true);
        recorder->ClearCalls();
        ASSERT_EQ(RETVAL_SUCCESS, clear->StencilCopy(depth.resource, 0));
        // The first view made is the one on the combined surface, so it shows which size was
        // chosen.
        EXPECT_EQ(ViewText(c.view, 0, 0), Calls("View").front());
        EXPECT_EQ(1, depth[0].StencilNewer); // left to the caller
    }
    // Without a separate stencil buffer there is nothing to copy back.
    SDepth& bare = Depth(37, 16, 16);
    recorder->ClearCalls();
    EXPECT_EQ(RETVAL_SUCCESS, clear->StencilCopy(bare.resource, 0));
    EXPECT_TRUE(recorder->Calls().empty());
}

// Makes the copy fail in the middle of its slice loop. The target view of slice 1 already exists
// at that point and has to be released on the way out.
TEST_F(Gen5_75Clear, ARefusedStencilViewInTheSecondSliceStopsTheCopy)
{
    SDepth& depth = Depth(37, 16, 16, 1, 3, true);
    // The limit is relative to the views asked for so far, since the counter keeps running: two
    // views for slice 0, the target of slice 1 as the third, and its stencil as the fourth, which
    // is refused.
    recorder->refuseView = recorder->viewsAsked + 4; // slice 0: two views; slice 1: its stencil view
    EXPECT_EQ(RETVAL_OUT_OF_MEMORY, clear->StencilCopy(depth.resource, 0));
    EXPECT_EQ((std::vector<std::string>{ViewText(79, 0, 0), ViewText(103, 0, 0), ViewText(79, 1, 1)}), Calls("View"));
    // Slice 0 was finished before the failure and is not undone, so after an error the surface may
    // be partly copied.
    EXPECT_EQ(1u, Capture().uploads.size());
    ExpectFrameClosed();
}

// A copy reads the source's depth buffer and bypasses the destination's HiZ. The source must
// therefore be resolved before the draw and the destination after it, in both forms of the copy.
TEST_F(Gen5_75Clear, CopiesIntoHiZLevelsEndResolved)
{
    for (bool subresource : {true, false})
    {
        SCOPED_TRACE(subresource);
        SDepth& source = Depth(37, 16, 16);
        SDepth& destination = Depth(37, 16, 16);
        source[0].DepthResolvePending = 1;
        source[0].ClearRectangle = {0, 4, 0, 4};
        recorder->ClearCalls();
        Capture().uploads.clear();
        const RETVAL result = subresource
                                  ? clear->DepthStencilCopySubresource(destination.resource, 0, 0, source.resource, 0, 0, 32)
                                  : clear->DepthStencilCopy(destination.resource, 0, 32, source.resource);
        ASSERT_EQ(RETVAL_SUCCESS, result);
        // The source's owed clear first, the copy, then the destination's HiZ.
        EXPECT_EQ((std::vector<std::string>{Own(1), Own(0), Own(1)}), UploadContexts());
        ASSERT_EQ(3u, Drawn().size());
        EXPECT_TRUE(SameRect({0, 4, 0, 4}, Drawn()[0]));
        EXPECT_TRUE(SameRect({0, 16, 0, 16}, Drawn()[2]));
        EXPECT_EQ(0, source[0].DepthResolvePending);
        EXPECT_EQ(0, destination[0].HiZResolvePending);
        ExpectFrameClosed();
    }
}

// Both surfaces have one sample here; what is tested is the bookkeeping around the resolve draw,
// which follows the same three steps as a copy.
TEST_F(Gen5_75Clear, MultisampleDepthResolveKeepsBothHiZBuffers)
{
    SDepth& source = Depth(37, 16, 16);
    SDepth& destination = Depth(37, 16, 16);
    source[0].DepthResolvePending = 1;
    source[0].ClearRectangle = {0, 8, 0, 8};
    ASSERT_EQ(RETVAL_SUCCESS, clear->MultisampleDepthResolve(destination.resource, nullptr, static_cast<SURFACE_FORMAT>(37),
                                                             source.resource, nullptr, static_cast<SURFACE_FORMAT>(37)));
    EXPECT_EQ((std::vector<std::string>{Own(1), Own(0), Own(1)}), UploadContexts());
    ASSERT_EQ(3u, Drawn().size());
    EXPECT_TRUE(SameRect({0, 8, 0, 8}, Drawn()[0]));
    EXPECT_EQ(0, source[0].DepthResolvePending);
    EXPECT_EQ(0, destination[0].HiZResolvePending);
    ExpectFrameClosed();
    // The three-argument form does nothing.
    recorder->ClearCalls();
    EXPECT_EQ(RETVAL_SUCCESS, clear->MultisampleDepthResolve(destination.resource, source.resource,
                                                             static_cast<SURFACE_FORMAT>(37)));
    EXPECT_TRUE(recorder->Calls().empty());
}

// One pixel of a built shader: the copy texture coordinate (x, y, z, 0) and, for the multisampled forms, the
// sample number; each load answers texel(fetch).
struct SPixel
{
    // The loads in the order the shader made them, each with opcode, resource, coordinate and
    // sample.
    std::vector<SFetch> fetches;
    SWords output;
    // One bit per channel the shader wrote to output 0: 1 is the first channel, 2 the second, 8
    // the fourth, and 3 the first two.
    unsigned written;
};

// Executes the built shaders pixel by pixel in the evaluator, so that address arithmetic can be
// checked without a draw. Shaders are named by the handles the recorder gave out.
class Gen5_75StencilShaders : public Gen5_75Clear
{
protected:
    // Runs one pixel. The default texel answers zeros, which is enough when a test looks at
    // addresses and not at the colour.
    SPixel Run(HANDLE_TYPE shader, float x, float y, float z, uint32_t sample = 0,
               std::function<SWords(const SFetch&)> texel = [](const SFetch&) { return SWords{0, 0, 0, 0}; })
    {
        CIrEvaluator e(texel);
        e.SetInput(0, {0, 0, 0, 0});
        e.SetTextureCoordinate(x, y, z, 0.0f);
        // The sample number is always supplied; shaders for single-sampled surfaces simply have no
        // use for it.
        e.SetInput(2, {sample, 0, 0, 0});
        EXPECT_TRUE(e.Run(halTest::Program(recorder->ShaderOf(shader))));
        return {e.Fetches(), e.Output(0), e.Written(0)};
    }
    HANDLE_TYPE Separate(uint32_t type, unsigned bpp, bool multisampled)
    {
        // Starts at null, so a failed request returns null to the test instead of an undefined
        // handle.
        HANDLE_TYPE h = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS,
                  clear->GetSeparateStencilPixelShaderHandle(static_cast<RESOURCE_TYPE>(type), bpp, h, multisampled));
        return h;
    }
    HANDLE_TYPE DepthAndStencil(uint32_t type, unsigned bpp, bool multisampled)
    {
        HANDLE_TYPE h = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, clear->GetDepthSeparateStencilPixelShaderHandle(static_cast<RESOURCE_TYPE>(type), bpp,
                                                                                  h, multisampled));
        return h;
    }
    HANDLE_TYPE Combined(bool multisampled)
    {
        HANDLE_TYPE h = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, clear->GetCombinedToSeparateStencilPixelShaderHandle(multisampled, h));
        return h;
    }
};

// Checks which combined pixel a stencil position reads. For (17, 5): column 17 is column 1 of the
// second 16-wide block and row 5 is row 1 of the second 4-high block. The block gives (8, 8);
// column bit 0 adds 1 to X and row bit 0 adds 4, so the pixel is (13, 8).
TEST_F(Gen5_75StencilShaders, CombinedToSeparateReadsTheBlockAddress)
{
    const HANDLE_TYPE shader = Combined(false);
    ASSERT_NE(nullptr, shader);
    EXPECT_EQ(shader, clear->GetSeparateStencilShader(SEPARATE_STENCIL_PS_FROM_COMBINED));
    // The last case has fractions, as interpolated coordinates do at pixel centres; they must be
    // cut off, not rounded, so 17.75 still counts as 17.
    const struct
    {
        float x, y;
        uint32_t u, v;
    } cases[] = {{17, 5, 13, 8}, {0, 0, 0, 0}, {15, 3, 7, 7}, {17.75f, 5.5f, 13, 8}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        const SPixel p = Run(shader, c.x, c.y, 3.0f, 0, [](const SFetch&) { return SWords{0x11, 0x5A, 0x22, 0x33}; });
        ASSERT_EQ(1u, p.fetches.size());
        // Opcode 133 is expected for the single-sampled load and 154 for the multisampled one
        // further down.
        EXPECT_EQ(133u, p.fetches[0].opcode);
        EXPECT_EQ(0u, p.fetches[0].resource);
        EXPECT_EQ((SWords{c.u, c.v, 3, 0}), p.fetches[0].coordinate);
        // The stencil lies in the second channel of the combined formats.
        EXPECT_EQ(0x5Au, p.output[0]);
        EXPECT_EQ(1u, p.written);
    }
    // Built once.
    EXPECT_EQ(shader, Combined(false));
    const HANDLE_TYPE ms = Combined(true);
    ASSERT_NE(nullptr, ms);
    EXPECT_NE(shader, ms);
    // The multisampled form uses the same address and passes the sample number on unchanged.
    const SPixel p = Run(ms, 17, 5, 1.0f, 3);
    ASSERT_EQ(1u, p.fetches.size());
    EXPECT_EQ(154u, p.fetches[0].opcode);
    EXPECT_EQ((SWords{13, 8, 1, 0}), p.fetches[0].coordinate);
    EXPECT_EQ(3u, p.fetches[0].sample);
}

// The opposite direction: (13, 8) in the combined surface must read the stencil at (17, 5), the
// reverse of the previous test's first case.
TEST_F(Gen5_75StencilShaders, SeparateToCombinedInvertsTheCombinedToSeparateAddress)
{
    const HANDLE_TYPE back = Separate(2, 32, false);
    const HANDLE_TYPE forth = Combined(false);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(back, clear->GetSeparateStencilShader(SEPARATE_STENCIL_PS_TO_COMBINED_2D_32));
    const SPixel p = Run(back, 13, 8, 0.0f, 0, [](const SFetch&) { return SWords{90, 1, 2, 3}; });
    ASSERT_EQ(1u, p.fetches.size());
    EXPECT_EQ(133u, p.fetches[0].opcode);
    EXPECT_EQ((SWords{17, 5, 0, 0}), p.fetches[0].coordinate);
    // The stencil goes to the top byte of the combined pixel; the copy's write mask keeps the rest.
    EXPECT_EQ(8u, p.written);
    EXPECT_EQ(90u, p.output[3]);
    // Every position of two blocks comes back to itself.
    for (uint32_t y = 0; y < 16; ++y)
    {
        for (uint32_t x = 0; x < 32; ++x)
        {
            // Feeds the address from one shader into the other. If a single bit were placed
            // differently in one of them, some position would not return to itself, so the two
            // must be changed together.
            const SPixel there = Run(back, static_cast<float>(x), static_cast<float>(y), 0.0f);
            ASSERT_EQ(1u, there.fetches.size());
            const SWords uv = there.fetches[0].coordinate;
            const SPixel again = Run(forth, static_cast<float>(uv[0]), static_cast<float>(uv[1]), 0.0f);
            ASSERT_EQ(1u, again.fetches.size());
            ASSERT_EQ(x, again.fetches[0].coordinate[0]) << x << ", " << y;
            ASSERT_EQ(y, again.fetches[0].coordinate[1]) << x << ", " << y;
        }
    }
    // 64 bits per pixel: the second 32-bit word.
    const SPixel wide = Run(Separate(4, 64, false), 13, 8, 0.0f, 0, [](const SFetch&) { return SWords{7, 0, 0, 0}; });
    EXPECT_EQ(2u, wide.written);
    EXPECT_EQ(7u, wide.output[1]);
}

// In one dimension X alone selects the texel. For X = 13 the column is 16 * 1 + 1 + 0 = 17 and the
// row is bit 2 of 13, which is 1; for X = 6 they are 4 and 1. The range up to 23 covers three
// blocks of eight.
TEST_F(Gen5_75StencilShaders, OneDimensionalDestinationsReadRowOfBitTwo)
{
    for (unsigned bpp : {32u, 64u})
    {
        const HANDLE_TYPE shader = Separate(1, bpp, true); // the multisampled flag is ignored for 1D
        ASSERT_NE(nullptr, shader);
        EXPECT_EQ(shader, clear->GetSeparateStencilShader(bpp == 32 ? SEPARATE_STENCIL_PS_TO_COMBINED_1D_32
                                                                    : SEPARATE_STENCIL_PS_TO_COMBINED_1D_64));
        for (uint32_t x = 0; x < 24; ++x)
        {
            // The copy puts the slice into the second coordinate of a 1D surface; the row comes from X only.
            const SPixel p = Run(shader, static_cast<float>(x), 5.0f, 0.0f);
            ASSERT_EQ(1u, p.fetches.size());
            EXPECT_EQ(133u, p.fetches[0].opcode);
            EXPECT_EQ((x >> 2) & 1, p.fetches[0].coordinate[1]) << x;
            EXPECT_EQ(16 * (x >> 3) + (x & 1) + 4 * ((x >> 1) & 1), p.fetches[0].coordinate[0]) << x;
        }
    }
}

// The samples lie interleaved in a larger single-sampled picture. Sample bit 0 becomes bit 1 of X'
// and sample bit 1 becomes bit 1 of Y', with the higher coordinate bits moved up by one. The block
// address is taken on (X', Y'), and the result is split into position and sample again, so the
// sample read can differ from the one being drawn.
TEST_F(Gen5_75StencilShaders, MultisampledSeparateToCombinedSpreadsTheSamples)
{
    const HANDLE_TYPE shader = Separate(2, 32, true);
    ASSERT_NE(nullptr, shader);
    EXPECT_EQ(shader, clear->GetSeparateStencilShader(SEPARATE_STENCIL_PS_TO_COMBINED_2D_32_MS));
    // (5, 3) sample 2: X' = 9, Y' = 7, so (u, v) = (27, 2), sample 3 of (13, 0).
    const SPixel p = Run(shader, 5, 3, 0.0f, 2);
    ASSERT_EQ(1u, p.fetches.size());
    EXPECT_EQ(154u, p.fetches[0].opcode);
    EXPECT_EQ((SWords{13, 0, 0, 0}), p.fetches[0].coordinate);
    EXPECT_EQ(3u, p.fetches[0].sample);
    // (0, 0) sample 1: X' = 2, so (u, v) = (4, 0), sample 0 of (2, 0).
    const SPixel q = Run(shader, 0, 0, 0.0f, 1);
    ASSERT_EQ(1u, q.fetches.size());
    EXPECT_EQ((SWords{2, 0, 0, 0}), q.fetches[0].coordinate);
    EXPECT_EQ(0u, q.fetches[0].sample);
}

// These shaders read the depth from resource 0 and the stencil from resource 1 and write both in
// one pass. The two texel answers differ, so the output shows which source each part came from.
TEST_F(Gen5_75StencilShaders, DepthAndStencilBuildWholeCombinedPixels)
{
    const auto texels = [](const SFetch& f) { return f.resource == 0 ? SWords{0xFFFFFFFFu, 4, 4, 4} : SWords{90, 1, 1, 1}; };
    const HANDLE_TYPE narrow = DepthAndStencil(2, 32, false);
    ASSERT_NE(nullptr, narrow);
    EXPECT_EQ(narrow, clear->GetSeparateStencilShader(SEPARATE_STENCIL_PS_DEPTH_2D_32));
    const SPixel p = Run(narrow, 13, 8, 2.0f, 0, texels);
    ASSERT_EQ(2u, p.fetches.size());
    EXPECT_EQ((SWords{13, 8, 2, 0}), p.fetches[0].coordinate);
    EXPECT_EQ(0u, p.fetches[0].resource);
    EXPECT_EQ((SWords{17, 5, 0, 0}), p.fetches[1].coordinate);
    EXPECT_EQ(1u, p.fetches[1].resource);
    // The stencil 90 is 0x5A and replaces the top byte, while the low 24 bits come from the depth.
    // The all-ones depth texel proves that its own top byte is dropped.
    EXPECT_EQ(0x5AFFFFFFu, p.output[0]);
    EXPECT_EQ(1u, p.written);

    const SPixel wide = Run(DepthAndStencil(4, 64, false), 13, 8, 0.0f, 0, texels);
    EXPECT_EQ(0xFFFFFFFFu, wide.output[0]);
    // At 64 bits the depth fills the first word untouched and the stencil gets the second, so both
    // channels are written.
    EXPECT_EQ(90u, wide.output[1]);
    EXPECT_EQ(3u, wide.written);

    // One-dimensional: the depth is read at (X, slice) as the copy placed it, the stencil on row (X >> 2) & 1.
    const SPixel line = Run(DepthAndStencil(1, 32, false), 6, 3, 0.0f, 0, texels);
    ASSERT_EQ(2u, line.fetches.size());
    EXPECT_EQ((SWords{6, 3, 0, 0}), line.fetches[0].coordinate);
    EXPECT_EQ((SWords{16 * 0 + 0 + 4 * 1, 1, 0, 0}), line.fetches[1].coordinate);

    const SPixel ms = Run(DepthAndStencil(2, 64, true), 13, 8, 0.0f, 3, texels);
    ASSERT_EQ(2u, ms.fetches.size());
    EXPECT_EQ(154u, ms.fetches[0].opcode);
    EXPECT_EQ(154u, ms.fetches[1].opcode);
    EXPECT_EQ(3u, ms.fetches[0].sample);
    EXPECT_EQ(3u, ms.fetches[1].sample);
    // The shader was already built for the run above, so it does not matter which of the two
    // arguments is evaluated first.
    EXPECT_EQ(clear->GetSeparateStencilShader(SEPARATE_STENCIL_PS_DEPTH_2D_64_MS), DepthAndStencil(2, 64, true));
}

// Requests that cannot be served must fail before a shader is built, and must not leave a stale
// handle behind.
TEST_F(Gen5_75StencilShaders, UnsupportedSizesAndTypesAnswerTwoWithNullHandles)
{
    // A value other than null is put in before each refused request, so the null afterwards must
    // have been written by the call.
    HANDLE_TYPE h = reinterpret_cast<HANDLE_TYPE>(1);
    EXPECT_EQ(RETVAL_FAILURE, clear->GetSeparateStencilPixelShaderHandle(static_cast<RESOURCE_TYPE>(2), 16, h, false));
    EXPECT_EQ(nullptr, h);
    h = reinterpret_cast<HANDLE_TYPE>(1);
    EXPECT_EQ(RETVAL_FAILURE, clear->GetSeparateStencilPixelShaderHandle(static_cast<RESOURCE_TYPE>(3), 32, h, false));
    EXPECT_EQ(nullptr, h);
    h = reinterpret_cast<HANDLE_TYPE>(1);
    EXPECT_EQ(RETVAL_FAILURE, clear->GetDepthSeparateStencilPixelShaderHandle(static_cast<RESOURCE_TYPE>(2), 24, h, false));
    EXPECT_EQ(nullptr, h);
    EXPECT_TRUE(Calls("CreatePixelShader").empty());
    // No shader has been requested successfully in this context yet, so every slot has to be
    // empty.
    for (uint32_t i = 0; i < kGen5_75SeparateStencilShaderCount; ++i)
    {
        EXPECT_EQ(nullptr, clear->GetSeparateStencilShader(i));
    }
    // A refused compiled shader answers 8 and leaves the slot empty for the next request.
    recorder->SetNullHandles("CreatePixelShader", true);
    EXPECT_EQ(RETVAL_OUT_OF_MEMORY, clear->GetSeparateStencilPixelShaderHandle(static_cast<RESOURCE_TYPE>(2), 32, h, false));
    EXPECT_EQ(nullptr, h);
    recorder->SetNullHandles("CreatePixelShader", false);
    // The same request as the refused one. It succeeds because the failure was not remembered in
    // the slot.
    EXPECT_EQ(RETVAL_SUCCESS, clear->GetSeparateStencilPixelShaderHandle(static_cast<RESOURCE_TYPE>(2), 32, h, false));
    EXPECT_NE(nullptr, h);
}

} // namespace

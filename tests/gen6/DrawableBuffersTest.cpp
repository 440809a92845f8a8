// The drawable's buffers: formats from the attribute word, the draw, depth and read buffer choice,
// the first draw into a tracked front buffer, the multisample colour buffer and the resolve of a
// buffer that leaves the selection, surfaces kept while nothing changes, and the allocation types.
#include <gtest/gtest.h>

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "Gen6/context/Dispatch.h"
#include "Gen6/context/Drawable.h"
#include "Gen6/g575_state/DispatchUpdate.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/Flush.h"
#include "kstd/GfxMem.h"
#include "tests/gen6/support/FramebufferFixture.h"

namespace gen6test
{
namespace
{

using namespace GHAL3D;
using ksim::CallKind;

constexpr uint32_t kBack = kGLRAttrBackBuffer;

class DrawableBuffers : public WindowFramebufferTest
{
public:
    explicit DrawableBuffers(uint64_t device = ksim::kDeviceGen6) : WindowFramebufferTest(device) {}
    void SetUp() override
    {
        WindowFramebufferTest::SetUp();
        context->surfaceSelectors[0] = 0x51;
        context->surfaceSelectors[1] = 0x52;
    }
    void Bind(uint32_t attr, uint16_t drawBuffer) { BindWindow(attr, drawBuffer); }
    const CSurface2DResource* ResourceOf(uint32_t buffer) const
    {
        const CSurface2DState* view = Surface(buffer).view;
        return view ? static_cast<const CSurface2DResource*>(view->m_pResource) : nullptr;
    }
};

class DrawableBuffers575 : public DrawableBuffers
{
public:
    DrawableBuffers575() : DrawableBuffers(ksim::kDeviceGen575) {}
};

TEST_F(DrawableBuffers, ColourFormats)
{
    const struct
    {
        uint32_t code;
        bool srgb;
        uint32_t format;
    } cases[] = {{3, false, 110}, {4, false, 88}, {4, true, 89}, {5, false, 108},
                 {12, false, 40}, {13, false, 5}, {5, true, 108}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " srgb " << c.srgb);
        Put<uint8_t>(kGLDStateFramebufferSRGB, c.srgb ? 1 : 0);
        Put<uint8_t>(kGLDStateRendererSRGBCapable, 1);
        Bind(kBack | c.code, 0x405);
        EXPECT_EQ(context->framebuffers.selectedColor[0], kGLRBufferBackLeft);
        EXPECT_EQ(Surface(kGLRBufferBackLeft).format, c.format);
        ASSERT_NE(Surface(kGLRBufferBackLeft).view, nullptr);
        EXPECT_EQ(static_cast<uint32_t>(Surface(kGLRBufferBackLeft).view->m_Format), c.format);
    }
    // An unknown code has no colour buffer: the slot is unbound.
    State()->ClearCalls();
    Bind(kBack | 7, 0x405);
    EXPECT_EQ(StateCalls("SetColorBufferState")[0], "SetColorBufferState(0, 0)");
}

// sRGB writes need an sRGB-capable renderer.
TEST_F(DrawableBuffers, SRGBNeedsACapableRenderer)
{
    Put<uint8_t>(kGLDStateFramebufferSRGB, 1);
    Put<uint8_t>(kGLDStateRendererSRGBCapable, 0);
    Bind(kBack | 4, 0x405);
    EXPECT_EQ(Surface(kGLRBufferBackLeft).format, 88u);
}

TEST_F(DrawableBuffers, DepthFormats)
{
    const struct
    {
        uint32_t code, format;
    } cases[] = {{0x1000000, 64}, {0x2000000, 27}, {0x4000000, 27},
                 {0x3000000, 38}, {0x7000000, 35}, {0x10000000, 37}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        Bind(kBack | 4 | c.code, 0x405);
        EXPECT_EQ(context->framebuffers.selectedDepth, kGLRBufferDrawableDepth);
        EXPECT_EQ(Surface(kGLRBufferDrawableDepth).format, c.format);
        ASSERT_NE(ResourceOf(kGLRBufferDrawableDepth), nullptr);
        EXPECT_EQ(ResourceOf(kGLRBufferDrawableDepth)->m_Binding & 0x2000u, 0x2000u);
    }
    State()->ClearCalls();
    Bind(kBack | 4 | 0x5000000, 0x405);
    EXPECT_EQ(StateCalls("SetDepthBufferState"), (std::vector<std::string>{"SetDepthBufferState(0)"}));
}

// Draw buffer aux 2 with two auxiliary buffers keeps the previous selection; aux 1 selects buffer 8
// and, with auxiliary depth, depth buffer 11.
TEST_F(DrawableBuffers, AuxiliarySelection)
{
    const uint32_t twoAux = kBack | 4 | (2u << kGLRAttrAuxShift) | kGLRAttrAuxDepth | 0x2000000;
    Bind(twoAux, 0x40A);
    EXPECT_EQ(context->framebuffers.selectedColor[0], 8u);
    EXPECT_EQ(context->framebuffers.selectedDepth, 11u);
    Bind(twoAux, 0x40B);
    EXPECT_EQ(context->framebuffers.selectedColor[0], 8u) << "aux 2 does not exist: unchanged";
    EXPECT_EQ(context->framebuffers.selectedDepth, kGLRBufferDrawableDepth);
    Bind(twoAux & ~kGLRAttrAuxDepth, 0x409);
    EXPECT_EQ(context->framebuffers.selectedColor[0], 7u);
    EXPECT_EQ(context->framebuffers.selectedDepth, kGLRBufferDrawableDepth)
        << "no auxiliary depth: unchanged";
}

TEST_F(DrawableBuffers, ColourSelectionTable)
{
    const uint32_t stereo = kGLRAttrStereo;
    const struct
    {
        uint16_t drawBuffer;
        uint32_t attr, before, selected;
    } cases[] = {
        {0x400, kBack, 9, 1},
        {0x406, 0, 9, 1},
        {0x408, kBack, 9, 1},
        {0x401, stereo, 9, 3},
        {0x407, 0, 9, 9}, // right without stereo: unchanged
        {0x402, kBack, 9, 0},
        {0x405, 0, 9, 9}, // back without a back buffer
        {0x403, kBack | stereo, 9, 2},
        {0x403, kBack, 9, 9},
        {0x409, 1u << kGLRAttrAuxShift, 3, 7},
        {0x409, 0, 3, 3},
        {0x1234, 0, 9, 0}, // the fixture's format is double-buffered
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.drawBuffer << " " << c.attr);
        context->drawableModeWord = c.attr;
        Put<uint16_t>(kGLDStateDrawBuffers, c.drawBuffer);
        context->framebuffers.selectedColor[0] = c.before;
        SelectGLColorBuffer(context, 0);
        EXPECT_EQ(context->framebuffers.selectedColor[0], c.selected);
    }
    context->doubleBuffered = 0;
    Put<uint16_t>(kGLDStateDrawBuffers, 0x1234);
    SelectGLColorBuffer(context, 0);
    EXPECT_EQ(context->framebuffers.selectedColor[0], 1u) << "single-buffered: the front buffer";
}

TEST_F(DrawableBuffers, ReadBufferTable)
{
    const uint32_t stereo = kGLRAttrStereo, twoAux = 2u << kGLRAttrAuxShift;
    const struct
    {
        uint32_t readBuffer, attr, buffer;
    } cases[] = {
        {0x400, kBack, 1},  {0x404, 0, 1},
        {0x406, kBack, 1},  {0x401, stereo, 3},
        {0x407, kBack, 1},  {0x403, kBack | stereo, 2},
        {0x403, kBack, 0},  {0x403, stereo, 1},
        {0x402, kBack, 0},  {0x405, 0, 1},
        {0x408, kBack, 0},  {0x409, twoAux, 7},
        {0x40A, twoAux, 8}, {0x40B, twoAux | kBack, 0},
        {0x40B, twoAux, 1}, {0x1234, kBack, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glrReadBuffer(c.readBuffer, c.attr), c.buffer) << std::hex << c.readBuffer << " " << c.attr;
}

// The first draw into the tracked front buffer submits and tells the driver once.
TEST_F(DrawableBuffers, FirstTrackedFrontBufferDraw)
{
    glrWriteMarkerToken(context, kGLRTokenReadFramebufferReleased); // something to submit
    const uint32_t submits = context->submitCount;
    ksim::ClearCalls();
    const uint32_t attr = kBack | kGLRAttrFrontTracking | 4;
    Bind(attr, 0x404);
    EXPECT_EQ(context->submitCount, submits + 1);
    const auto calls = ksim::CallsOf(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorBind);
    ASSERT_EQ(calls.size(), 1u);
    const uint32_t marked = attr | 0x800800u;
    EXPECT_EQ(calls[0].scalarIn, (std::vector<uint64_t>{0x733, marked & ~0x7FC03Fu, 0x51, 0x52}));
    EXPECT_EQ(context->drawableModeWord, marked);
    EXPECT_EQ(context->framebuffers.targetModeWord, marked);
    EXPECT_EQ(context->framebuffers.frontBufferDrawn, 1);

    g575BindLogicalFramebuffer(context);
    EXPECT_EQ(ksim::CallsOf(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorBind).size(), 1u);
    EXPECT_EQ(context->submitCount, submits + 1);
}

// A bind marks the logical framebuffer switched, and the swap reverts the front-buffer mark only
// when draw buffer 0 no longer selects the front left buffer.
TEST_F(DrawableBuffers, SwapRevertFollowsTheSelectedDrawBuffer)
{
    const uint32_t attr = kBack | kGLRAttrFrontTracking | 4;
    Bind(attr, 0x404); // GL_FRONT
    EXPECT_EQ(context->logicalFramebufferSwitched, 1);
    context->submittedModeWord = context->drawableModeWord; // handed over with the drawable
    ksim::ClearCalls();
    glrSwapSwapRevert(context);
    EXPECT_TRUE(ksim::CallsOf(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorBind).empty());
    EXPECT_EQ(context->drawableModeWord & kGLRModeSwitched, kGLRModeSwitched);
    EXPECT_EQ(context->logicalFramebufferSwitched, 1);

    context->logicalFramebufferSwitched = 0;
    Bind(context->drawableModeWord, 0x405); // GL_BACK
    EXPECT_EQ(context->logicalFramebufferSwitched, 1);
    ksim::ClearCalls();
    glrSwapSwapRevert(context);
    EXPECT_EQ(ksim::CallsOf(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorBind).size(), 1u);
    EXPECT_EQ(context->drawableModeWord & kGLRModeSwitched, 0u);
    EXPECT_EQ(context->submittedModeWord & kGLRModeSwitched, 0u);
    EXPECT_EQ(context->logicalFramebufferSwitched, 0);
}

// The dispatch's swap, flush and finish follow the buffer draw buffer 0 selects: the front left
// buffer of a window switched to front-buffer drawing keeps the swap entries; the back buffer
// flushes now and reverts the switch at the next swap.
TEST_F(DrawableBuffers, DispatchSwapChoiceFollowsTheSelectedDrawBuffer)
{
    const uint32_t attr = kBack | kGLRAttrFrontTracking | 4;
    const auto slot = [](auto f) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(f)); };
    uint64_t dispatch[kGLRDispatchSlots] = {};
    uint32_t words[4] = {};
    Bind(attr, 0x404); // GL_FRONT
    context->submittedModeWord = context->drawableModeWord; // handed over with the drawable
    gldInitDispatch(context, dispatch, words);
    EXPECT_EQ(dispatch[kGLRSlotFinish], slot(&glrSwapFinish));
    EXPECT_EQ(dispatch[kGLRSlotFlush], slot(&glrSwapFlush));
    EXPECT_EQ(dispatch[kGLRSlotSwap], slot(&glrSwapSwap));

    Bind(context->drawableModeWord, 0x405); // GL_BACK
    gldInitDispatch(context, dispatch, words);
    EXPECT_EQ(dispatch[kGLRSlotFinish], slot(&glrFinishIfNeeded));
    EXPECT_EQ(dispatch[kGLRSlotFlush], slot(&glrFlushIfNeeded));
    EXPECT_EQ(dispatch[kGLRSlotSwap], slot(&glrSwapSwapRevert));

    // The update binds the window buffers (change bit 7) before it chooses again.
    for (const uint16_t drawBuffer : {uint16_t{0x404}, uint16_t{0x405}})
    {
        SCOPED_TRACE(drawBuffer);
        Put<uint16_t>(kGLDStateDrawBuffers, drawBuffer);
        uint32_t w[4] = {1u << 7, 0, 0, 0};
        gldUpdateDispatch(context, dispatch, w);
        const bool front = drawBuffer == 0x404;
        EXPECT_EQ(dispatch[kGLRSlotSwap], front ? slot(&glrSwapSwap) : slot(&glrSwapSwapRevert));
    }
}

// Without front-buffer tracking or a back buffer the front buffer is drawn without telling.
TEST_F(DrawableBuffers, UntrackedFrontBuffer)
{
    ksim::ClearCalls();
    Bind(kGLRAttrFrontTracking | 4, 0x404);
    Bind(kBack | 4, 0x404);
    EXPECT_TRUE(ksim::CallsOf(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorBind).empty());
}

// A multisampled drawable binds buffer 16 for colour; moving from the back to the front buffer
// resolves the back buffer at the next bind.
TEST_F(DrawableBuffers, MultisampleColourBufferAndResolve)
{
    Put<uint8_t>(kGLDStateRendererSamples, 4);
    const uint32_t attr = kBack | 4 | kGLRAttrMultisampled | 0x2000000;
    Bind(attr, 0x405);
    const GLRMultisampleResolve& ms = context->sync.resolve;
    EXPECT_EQ(ms.pending, 1);
    EXPECT_EQ(ms.drawBufferIndex, kGLRBufferBackLeft);
    EXPECT_EQ(ms.resolveMask & 1u, 1u);
    ASSERT_NE(ResourceOf(kGLRBufferMultisample), nullptr);
    EXPECT_EQ(ResourceOf(kGLRBufferMultisample)->m_SampleCount, 4u);
    EXPECT_EQ(ResourceOf(kGLRBufferBackLeft)->m_SampleCount, 1u);
    EXPECT_EQ(ResourceOf(kGLRBufferDrawableDepth)->m_SampleCount, 4u);
    EXPECT_EQ(StateCalls("SetColorBufferState")[0],
              "SetColorBufferState(" + Handle(Surface(kGLRBufferMultisample).surfaceState) + ", 0)");
    EXPECT_EQ(Positions(), Korva_multisample_positions4X);
    EXPECT_EQ(context->framebuffers.samplesChanged, 1);
    EXPECT_TRUE(Clear()->Calls().empty());

    Bind(attr | (1u << 20), 0x404);
    EXPECT_EQ(Positions(), Korva_multisample_positions4X_Y_Invert);
    EXPECT_EQ(Clear()->Calls(),
              (std::vector<std::string>{
                  "MultisampleResolve(" + CRecordingClearProcessor::Name(ResourceOf(kGLRBufferBackLeft)) +
                  ",0,0," + CRecordingClearProcessor::Name(ResourceOf(kGLRBufferMultisample)) + ",0,0,88)"}));
    EXPECT_EQ(ms.resolveMask & 1u, 0u);
    EXPECT_EQ(ms.resolveMask & 2u, 2u) << "the front buffer now lives in buffer 16";
    const auto entries = Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back()[0], 0x39000000u) << "the resolve token";
}

// The same size, format and sample count make no new surface.
TEST_F(DrawableBuffers, UnchangedRebindKeepsTheSurfaces)
{
    Bind(kBack | 4 | 0x2000000, 0x405);
    EXPECT_EQ(StateCalls("CreateSurfaceState").size(), 2u);
    const void* colour = Surface(kGLRBufferBackLeft).surfaceState;
    State()->ClearCalls();
    Bind(kBack | 4 | 0x2000000, 0x405);
    EXPECT_TRUE(StateCalls("CreateSurfaceState").empty());
    EXPECT_TRUE(StateCalls("DeleteSurfaceState").empty());
    EXPECT_EQ(Surface(kGLRBufferBackLeft).surfaceState, colour);
    context->drawableWords[0] = 101;
    Bind(kBack | 4 | 0x2000000, 0x405);
    EXPECT_EQ(StateCalls("CreateSurfaceState").size(), 2u) << "a new size";
    EXPECT_EQ(StateCalls("DeleteSurfaceState").size(), 2u);
    EXPECT_EQ(ResourceOf(kGLRBufferBackLeft)->m_Width, 101u);
}

// Nothing to draw into: no surface, no rectangle; a zero size is taken as 1.
TEST_F(DrawableBuffers, NothingBoundAndZeroSize)
{
    Bind(kBack | 4, 0);
    EXPECT_TRUE(StateCalls("SetDrawingRectangle").empty());
    EXPECT_TRUE(StateCalls("CreateSurfaceState").empty());
    context->drawableWords[0] = 0;
    context->drawableWords[1] = 0;
    Bind(kBack | 4, 0x405);
    EXPECT_EQ(StateCalls("SetDrawingRectangle"),
              (std::vector<std::string>{"SetDrawingRectangle((0, 0, 0, 0))"}));
    EXPECT_EQ(ResourceOf(kGLRBufferBackLeft)->m_Width, 1u);
}

// Relocation data of a drawable buffer, the window-buffer flag and the allocation type of a
// single-sample colour buffer on generation 6.
TEST_F(DrawableBuffers, RelocationDataAndAllocationTypes)
{
    Bind(kBack | 4 | 0x2000000, 0x405);
    EXPECT_EQ(StateCalls("SetDrawingRectangle"),
              (std::vector<std::string>{"SetDrawingRectangle((0, 99, 0, 59))"}));
    const CSurface2DResource* colour = ResourceOf(kGLRBufferBackLeft);
    const CSurface2DResource* depth = ResourceOf(kGLRBufferDrawableDepth);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(colour->m_AllocationType, 1u);
    EXPECT_EQ(depth->m_AllocationType, 2u);
    EXPECT_EQ(colour->m_WindowBuffer, 1);
    EXPECT_EQ(depth->m_WindowBuffer, 1);
    const auto* data =
        static_cast<const RenderTargetPatchHeaderData*>(Surface(kGLRBufferDrawableDepth).relocation);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(depth->GetClientDataPointer()), reinterpret_cast<uintptr_t>(data));
    EXPECT_EQ(data->memoryId, kGLRBufferDrawableDepth);
    EXPECT_EQ(data->bufferNumber, kGLRBufferDrawableDepth);
    EXPECT_EQ(data->drawable, 1);
    EXPECT_EQ(data->depth, 1);
    EXPECT_EQ(data->dirty, 1);
}

// A surface that cannot be made (any of its allocations refused) leaves its slot unbound.
TEST_F(DrawableBuffers, RefusedAllocationsLeaveTheSlotUnbound)
{
    bool sawUnbound = false;
    for (uint64_t n = 1; n <= 8; ++n)
    {
        SCOPED_TRACE(n);
        context->drawableWords[0] = static_cast<uint32_t>(10 + n); // a new size: a new surface
        State()->ClearCalls();
        kSTD::SetAllocationFailure(n);
        Bind(kBack | 4, 0x405);
        kSTD::SetAllocationFailure(0);
        const auto colour = StateCalls("SetColorBufferState");
        ASSERT_FALSE(colour.empty());
        if (!Surface(kGLRBufferBackLeft).surfaceState)
        {
            sawUnbound = true;
            EXPECT_EQ(colour[0], "SetColorBufferState(0, 0)");
            EXPECT_EQ(Surface(kGLRBufferBackLeft).view, nullptr);
            EXPECT_EQ(Surface(kGLRBufferBackLeft).relocation, nullptr);
        }
        else
            EXPECT_EQ(colour[0],
                      "SetColorBufferState(" + Handle(Surface(kGLRBufferBackLeft).surfaceState) + ", 0)");
    }
    EXPECT_TRUE(sawUnbound);
}

TEST_F(DrawableBuffers575, ColourKeepsItsAllocationType)
{
    Bind(kBack | 4, 0x405);
    ASSERT_NE(ResourceOf(kGLRBufferBackLeft), nullptr);
    EXPECT_EQ(ResourceOf(kGLRBufferBackLeft)->m_AllocationType, 2u);
}

} // namespace
} // namespace gen6test

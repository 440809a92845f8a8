// The window drawable's buffers: the choice of the colour, depth and read buffers from the GL draw
// and read buffers, their HAL surfaces (made again only when size, format or sample count change),
// the first draw into a tracked front buffer, the multisample colour buffer that stands in for the
// selected colour buffer, and the binding on the state processor.
#include <string.h>

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/context/Context.h"
#include "Gen6/context/Integer.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/context/Drawable.h"
#include "Gen6/device/LibraryData.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_texstate/Framebuffer.h"
#include "Gen6/g575_texstate/Multisample.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/g575_texstate/TextureSurface.h"
#include "Gen6/submission/Flush.h"
#include "platform/IOKit.h"

using namespace GHAL3D;

namespace
{

constexpr uint32_t kAllocationWindowSingleSample = 1;

// The count is a two-bit field, so it runs from 0 to 3, and auxiliary buffer n exists only when
// the count is greater than n. Callers rely on this comparison before they add n to
// kGLRBufferAux0.
uint32_t AuxCount(uint32_t attr)
{
    return (attr >> kGLRAttrAuxShift) & 3;
}

uint16_t DrawableDrawBuffer(const GLDContextRec* context, uint32_t index)
{
    // The entries are 16 bits wide, hence two bytes per index: index 3 is read 6 bytes past
    // kGLDStateDrawBuffers. An entry of 0 means that the slot draws nowhere.
    return glrGLState<uint16_t>(context, kGLDStateDrawBuffers + 2 * index);
}

// Maps the colour code of the drawable's mode word to a surface format. An unknown code gives 0,
// which g575BindLogicalFramebuffer takes as "no surface": it makes nothing and binds null. That
// function also turns 88 into 89 when sRGB drawing is on, so 89 is not listed here.
uint32_t ColorFormat(uint32_t attr)
{
    switch (attr & kGLRAttrColorCode)
    {
    case 3:
        return 110;
    case 4:
        return 88;
    case 5:
        return 108;
    case 12:
        return 40;
    case 13:
        return 5;
    default:
        return 0;
    }
}

// The depth counterpart of ColorFormat, with the same meaning of 0. Two codes, 0x2000000 and
// 0x4000000, share format 27, so a change between them does not make the surface again.
uint32_t DepthFormat(uint32_t attr)
{
    switch (attr & kGLRAttrDepthCode)
    {
    case 0x1000000:
        return 64;
    case 0x2000000:
    case 0x4000000:
        return 27;
    case 0x3000000:
        return 38;
    case 0x7000000:
        return 35;
    case 0x10000000:
        return 37;
    default:
        return 0;
    }
}

// Gives 0 for a slot without a view or resource, a value that differs from every real sample
// count, so a comparison with the wanted count fails and the surface is made.
uint32_t SamplesOfSurface(const GLRRenderSurface& s)
{
    return s.view && s.view->m_pResource
               ? static_cast<const CSurface2DResource*>(s.view->m_pResource)->m_SampleCount
               : 0;
}

// Makes the surface of a drawable buffer; the old one goes once the new one is registered. A buffer
// whose surface cannot be made is left without one.
void MakeDrawableSurface(GLDContextRec* context, CPrivateStateProcessor* sp, uint32_t buffer, uint32_t width,
                         uint32_t height, uint32_t format, bool depth, uint32_t samples)
{
    // The wanted size and format are recorded before anything is made. If the making fails, the
    // null surfaceState alone makes Differs report a change, so the next bind tries again.
    GLRRenderSurface& s = context->hw.renderSurfaces[buffer];
    s.width = width;
    s.height = height;
    s.format = format;
    // When this allocation fails, the code still runs on to the end: the old surface is released,
    // the slot is left empty and the out-of-memory error is set.
    auto* data = static_cast<RenderTargetPatchHeaderData*>(
        gfxAllocMem(sizeof(RenderTargetPatchHeaderData), __FILE__, __LINE__));
    HANDLE_TYPE handle = nullptr;
    CSurface2DState* made = nullptr;
    if (data)
    {
        memset(static_cast<void*>(data), 0, sizeof *data);
        // A drawable's surface is identified by its buffer index, both here and in the call that
        // makes it. Surfaces over a kernel object of their own carry a header and layout block
        // instead, as in NewRelocation.
        data->memoryId = buffer;
        data->bufferNumber = buffer;
        data->drawable = 1;
        data->depth = depth ? 1 : 0;
        data->dirty = 1;
        GHALSurfaceStateInfo info = {};
        CreateGHALRenderTargetSurface(context, static_cast<uint16_t>(buffer), width, height, format, &info,
                                      data, depth ? kGLRBindingDepth : kGLRBindingColor, samples);
        if (CSurface2DState* view = info.state)
        {
            auto* resource = static_cast<CSurface2DResource*>(view->m_pResource);
            resource->m_WindowBuffer = 1;
            if (!(context->deviceFlags & kGLRDeviceGen575) && !depth && samples < 2)
                resource->m_AllocationType =
                    static_cast<RESOURCE_ALLOCATION_TYPE>(kAllocationWindowSingleSample);
            handle = sp->CreateSurfaceState(view);
            if (handle)
                made = view;
            else
            {
                // The resource goes with the view; its relocation record is ours to free.
                glrSetPatchData(resource, nullptr);
                glrFreeClientRecord(data);
                data = nullptr;
                view->Release();
            }
        }
        else
            data = nullptr; // freed with the failed view
    }
    glrReleaseRenderSurface(s, sp);
    s.surfaceState = handle;
    s.view = made;
    s.relocation = made ? data : nullptr;
    // Nothing is drawn into a buffer without a surface.
    if (!handle)
        glrSetError(context, kGLROutOfMemory);
}

// A slot without a registered surface counts as different, which covers both the first use and a
// failed making. The sample count is not compared here; g575BindLogicalFramebuffer checks it
// separately for the depth buffer and the multisample colour buffer.
bool Differs(const GLRRenderSurface& s, uint32_t width, uint32_t height, uint32_t format)
{
    return !s.surfaceState || s.width != width || s.height != height || s.format != format;
}

// The first draw into a tracked front buffer tells the driver that the front buffer is drawn.
void MarkFrontBufferDrawn(GLDContextRec* context)
{
    // Commands collected so far are submitted before the mode word changes, so they go out under
    // the old mode.
    glrSubmitUnlessEmpty(context);
    context->drawableModeWord |= 0x800800u;
    context->framebuffers.targetModeWord = context->drawableModeWord;
    const uint32_t* drawable = static_cast<const uint32_t*>(context->drawable);
    // The drawable's word is sign-extended from 32 to 64 bits, while the mode word is masked as a
    // 32-bit value and so reaches the call with its upper half zero. Without a drawable the first
    // argument is 0.
    const uint64_t in[4] = {
        static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(drawable ? drawable[2] : 0))),
        context->drawableModeWord & ~0x7FC03Fu, context->surfaceSelectors[0], context->surfaceSelectors[1]};
    IOConnectCallMethod(context->connection, kGLRContextSelectorBind, in, 4, nullptr, 0, nullptr, nullptr,
                        nullptr, nullptr);
    context->framebuffers.frontBufferDrawn = 1;
}

} // namespace

// The result points into live state, not to a copy, and stays readable in each case: the bound
// framebuffer's own list, the list in the GL state, or a static list of zeros, which means that no
// slot draws. The application's framebuffer takes precedence.
const uint16_t* getCurrentDrawBuffers(GLDContextRec* context)
{
    if (context->drawFramebuffer && context->drawFramebuffer->state)
        return context->drawFramebuffer->state->drawBuffers;
    static const uint16_t kNone[kGLRDrawBuffers] = {};
    if (!context->frameworkValueA)
        return kNone;
    return reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(context->frameworkValueA) +
                                             kGLDStateDrawBuffers);
}

// Writes selectedColor[index] only when the drawable has the requested buffer. For 0, or for a
// buffer that is absent, the former selection stays, so a reader must also check that the draw
// buffer is not 0, as step 3 of g575BindLogicalFramebuffer does.
void SelectGLColorBuffer(GLDContextRec* context, uint32_t index)
{
    const uint32_t attr = context->drawableModeWord;
    uint32_t& selected = context->framebuffers.selectedColor[index];
    const bool stereo = attr & kGLRAttrStereo, back = attr & kGLRAttrBackBuffer;
    switch (DrawableDrawBuffer(context, index))
    {
    case 0:
        break;
    case 0x400:
    case 0x404:
    case 0x406:
    case 0x408:
        selected = kGLRBufferFrontLeft;
        break;
    case 0x401:
    case 0x407:
        if (stereo)
            selected = kGLRBufferFrontRight;
        break;
    case 0x402:
    case 0x405:
        if (back)
            selected = kGLRBufferBackLeft;
        break;
    case 0x403:
        if (back && stereo)
            selected = kGLRBufferBackRight;
        break;
    case 0x409:
    case 0x40A:
    case 0x40B:
    {
        const uint32_t aux = DrawableDrawBuffer(context, index) - 0x409u;
        // With two auxiliary buffers, 0x40A gives aux 1 and 2 > 1 selects kGLRBufferAux0 + 1,
        // while 0x40B gives aux 2 and changes nothing.
        if (AuxCount(attr) > aux)
            selected = kGLRBufferAux0 + aux;
        break;
    }
    default:
        selected = context->doubleBuffered ? kGLRBufferBackLeft : kGLRBufferFrontLeft;
        break;
    }
}

// Draw buffer 0 alone decides the depth buffer. Only the first two auxiliary buffers can have a
// depth buffer of their own; 0x40B and all other values use the drawable's. If 0x409 or 0x40A is
// asked for but the buffer or its depth is absent, the former selection stays.
void SelectGLDepthBuffer(GLDContextRec* context)
{
    const uint32_t attr = context->drawableModeWord;
    uint32_t& selected = context->framebuffers.selectedDepth;
    const uint16_t e = DrawableDrawBuffer(context, 0);
    if (e == 0x409 || e == 0x40A)
    {
        const uint32_t aux = e - 0x409u;
        if (AuxCount(attr) > aux && (attr & kGLRAttrAuxDepth))
            selected = kGLRBufferAuxDepth0 + aux;
    }
    else
        selected = kGLRBufferDrawableDepth;
}

// Unlike the draw selection, this depends on its arguments alone and returns a buffer for every
// input. An absent buffer is replaced by one that exists: 0x403 without stereo reads back left,
// and without a back buffer front left. With one auxiliary buffer, 0x40A fails 1 > 1 and gives the
// fallback.
uint32_t glrReadBuffer(uint32_t readBuffer, uint32_t attr)
{
    const bool stereo = attr & kGLRAttrStereo, back = attr & kGLRAttrBackBuffer;
    const uint32_t fallback = back ? kGLRBufferBackLeft : kGLRBufferFrontLeft;
    switch (readBuffer)
    {
    case 0x400:
    case 0x404:
    case 0x406:
        return kGLRBufferFrontLeft;
    case 0x401:
    case 0x407:
        return stereo ? kGLRBufferFrontRight : kGLRBufferFrontLeft;
    case 0x403:
        return !back ? kGLRBufferFrontLeft : stereo ? kGLRBufferBackRight : kGLRBufferBackLeft;
    case 0x409:
    case 0x40A:
    case 0x40B:
        return AuxCount(attr) > readBuffer - 0x409u ? kGLRBufferAux0 + (readBuffer - 0x409u) : fallback;
    default:
        return fallback;
    }
}

// Brings the window's buffers up to date and binds them. Order matters: the target size and sample
// count come first because they decide whether surfaces are made again, each slot is then
// selected, made and bound, and only the finished selection shows which buffers have dropped out
// and need a resolve.
void g575BindLogicalFramebuffer(GLDContextRec* context)
{
    CPrivateStateProcessor* sp = glrStateProcessor(context);
    if (!sp)
        return;
    GLRFramebufferContext& f = context->framebuffers;
    GLRMultisampleResolve& ms = context->sync.resolve;
    GLRRenderSurface* surfaces = context->hw.renderSurfaces;
    // The drawable may have been attached or resized since the target was chosen.
    glrTargetFromDrawable(context);
    // A size of zero becomes 1, so surfaces have at least one pixel and the width - 1 and height -
    // 1 of the drawing rectangle cannot wrap.
    const uint32_t width = f.targetWidth ? f.targetWidth : 1;
    const uint32_t height = f.targetHeight ? f.targetHeight : 1;

    // 1. Samples and positions.
    const uint32_t rendererSamples = glrGLState<uint8_t>(context, kGLDStateRendererSamples);
    if (rendererSamples != f.lastSampleCount)
    {
        f.samplesChanged = 1;
        glrDrawState(context).pendingMultisample = 1; // the multisample state is sent again
        f.lastSampleCount = rendererSamples;
    }
    uint32_t attr = context->drawableModeWord;
    uint32_t samples = 1;
    const float* positions = Korva_multisample_positions1X;
    // Cleared first and set again only for a multisampled drawable. The slot loop, step 3 and the
    // resolve functions all read this flag.
    ms.pending = 0;
    if (attr & kGLRAttrMultisampled)
    {
        samples = rendererSamples;
        ms.pending = 1;
        positions = (attr & kGLRAttrYInvertBits) ? Korva_multisample_positions4X_Y_Invert
                                                 : Korva_multisample_positions4X;
    }
    glrStoreSamplePositions(context, positions);

    // 2. The eight colour slots, then the depth slot.
    const bool srgb = glrGLState<uint8_t>(context, kGLDStateFramebufferSRGB) &&
                      glrGLState<uint8_t>(context, kGLDStateRendererSRGBCapable);
    bool anyFormat = false;
    for (uint32_t i = 0; i <= kGLRDrawBuffers; ++i)
    {
        const bool depthSlot = i == kGLRDrawBuffers;
        // A slot that draws nowhere is bound to null explicitly, since otherwise the surface of an
        // earlier bind would stay attached.
        if (!depthSlot && DrawableDrawBuffer(context, i) == 0)
        {
            sp->SetColorBufferState(nullptr, i);
            continue;
        }
        uint32_t format, buffer;
        bool force = false;
        if (!depthSlot)
        {
            format = ColorFormat(attr);
            if (format == 88 && srgb)
                format = 89;
            SelectGLColorBuffer(context, i);
            buffer = f.selectedColor[i];
            if (buffer == kGLRBufferFrontLeft && (attr & kGLRAttrFrontTracking) &&
                (attr & kGLRAttrBackBuffer) && !(attr & kGLRAttrFrontDrawn))
            {
                MarkFrontBufferDrawn(context);
                // MarkFrontBufferDrawn changes the mode word, so the local copy is read again for
                // the slots that follow.
                attr = context->drawableModeWord;
            }
        }
        else
        {
            format = DepthFormat(attr);
            SelectGLDepthBuffer(context);
            buffer = f.selectedDepth;
            // Depth is rendered straight into a multisample surface, so a new sample count alone
            // must make it again. A slot without a surface needs no forcing, as Differs already
            // reports it.
            force = surfaces[buffer].surfaceState && SamplesOfSurface(surfaces[buffer]) != samples;
        }
        if (buffer >= kGLRRenderSurfaces)
            format = 0;
        // The selected colour buffer is made with one sample even when drawing is multisampled,
        // because it is the destination of the resolve. The depth buffer takes the full sample
        // count.
        if (format && (Differs(surfaces[buffer], width, height, format) || force))
            MakeDrawableSurface(context, sp, buffer, width, height, format, depthSlot,
                                depthSlot ? samples : 1);

        // Multisample bookkeeping.
        uint32_t bound = buffer;
        if (format && samples >= 2)
        {
            if (depthSlot)
                f.multisampleDepthBuffer = buffer;
            else
                ms.drawBufferIndex = buffer;
            if (ms.pending)
                ms.resolveMask |= 1u << buffer;
            else
                ms.resolveMask &= ~(1u << buffer);
            if (!depthSlot)
            {
                // One multisample colour surface serves all colour slots. It is bound in place of
                // the selected buffer, whose bit in resolveMask records that its contents must
                // still be resolved.
                GLRRenderSurface& m = surfaces[kGLRBufferMultisample];
                if (Differs(m, width, height, format) || SamplesOfSurface(m) != samples)
                    MakeDrawableSurface(context, sp, kGLRBufferMultisample, width, height, format, false,
                                        samples);
                if (ms.pending)
                    bound = kGLRBufferMultisample;
            }
        }
        else if (buffer < 32)
            ms.resolveMask &= ~(1u << buffer);

        // Bind.
        HANDLE_TYPE handle = format ? surfaces[bound].surfaceState : nullptr;
        if (!depthSlot)
            sp->SetColorBufferState(handle, i);
        else if (!handle)
        {
            sp->SetDepthBufferState(nullptr);
            context->hw.depthResolvePending = 0;
            context->hw.hizOn = 0;
        }
        else
        {
            sp->SetDepthBufferState(handle);
            context->hw.depthResolvePending = 0;
            const bool hizOn = glrSurfaceHasHiZ(surfaces[bound].view);
            if (context->hw.ghal)
                context->hw.ghal->notifyHiZSwitch(hizOn, !hizOn);
        }
        anyFormat = anyFormat || format != 0;
    }

    // 3. Buffers that left the selection give up their multisample contents.
    if (ms.pending)
    {
        // Only enabled draw buffers hold a live selection.
        uint32_t selected = 0;
        // Builds a mask of the buffers in use: slots on buffers 0 and 2 give 0b101. Slots whose
        // draw buffer is 0 are skipped because their selectedColor may be left from an earlier
        // bind.
        for (uint32_t i = 0; i < kGLRDrawBuffers; ++i)
            if (DrawableDrawBuffer(context, i) && f.selectedColor[i] < 10)
                selected |= 1u << f.selectedColor[i];
        // Each listed buffer that has its resolveMask bit set but is no longer selected is
        // resolved once, and clearing the bit keeps the next bind from resolving it again. Bits 4,
        // 5 and 6 are not touched here.
        for (uint32_t buffer : {0u, 1u, 2u, 3u, 7u, 8u, 9u})
            if (!(selected & (1u << buffer)) && (ms.resolveMask & (1u << buffer)))
            {
                resolveMSAADrawBuffer(context, false, nullptr, buffer);
                ms.resolveMask &= ~(1u << buffer);
            }
    }

    // 4. Drawing rectangle.
    if (anyFormat)
    {
        // The bounds are inclusive: a 640 by 480 target gives 0 to 639 and 0 to 479. The rectangle
        // is left as it was when no slot had a format.
        SRectangle<unsigned> rect = {0, width - 1, 0, height - 1};
        sp->SetDrawingRectangle(rect);
    }
    context->logicalFramebufferSwitched = 1;
}

// The sample-position tables: one centred sample, and four samples with y downwards or inverted.
const float Korva_multisample_positions1X[4] = {0.5f, 0.5f, 0.0f, 0.0f};
// Four x, y pairs within the pixel: (0.375, 0.875), (0.875, 0.625), (0.125, 0.375) and (0.625,
// 0.125).
const float Korva_multisample_positions4X[8] = {0.375f, 0.875f, 0.875f, 0.625f,
                                                0.125f, 0.375f, 0.625f, 0.125f};
// Each y is 1 minus the y of the table above, with x and the sample order kept: 0.875 becomes
// 0.125 and 0.625 becomes 0.375. A change to one table must be mirrored in the other.
const float Korva_multisample_positions4X_Y_Invert[8] = {0.375f, 0.125f, 0.875f, 0.375f,
                                                         0.125f, 0.625f, 0.625f, 0.875f};

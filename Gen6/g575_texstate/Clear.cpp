// The GL clear entry: the clear mask kept to the buffers the current target has, the clear rectangle
// from the target and the scissor box, a clear of every enabled colour draw buffer and one of the
// depth and stencil buffers through the clear processor, on the surfaces that hold their contents.
#include "Gen6/g575_texstate/Clear.h"

#include "GHAL3D/clear/ClearProcessor.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/context/Integer.h"
#include "Gen6/device/LibraryData.h"
#include "Gen6/g575_texstate/AccumBuffer.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_texstate/Framebuffer.h"
#include "Gen6/records/TextureRec.h"

using namespace GHAL3D;

namespace
{

constexpr uint32_t kClearColor = 0x4000, kClearDepth = 0x100, kClearStencil = 0x400, kClearAccum = 0x200;

// A framebuffer attachment's registered surface, or its single-sample companion when multisampling
// is off.
HANDLE_TYPE HoldingSurface(const GLDContextRec* context, HANDLE_TYPE handle, const GLDTextureRec* texture)
{
    const CSurfaceState* view = texture ? texture->renderView : nullptr;
    // The handle stands while a multisample resolve is pending, since the multisample surface then
    // holds the contents, and when there is no view or resource to look at. These tests come
    // before the cast, which needs a resource.
    if (!handle || !view || context->sync.resolve.pending || !view->m_pResource)
        return handle;
    const auto* resource = static_cast<const CSurface2DResource*>(view->m_pResource);
    // With no resolve pending, a multisampled texture's contents are in its single-sample view; a
    // surface with one sample is its own holder.
    if (resource->m_SampleCount > 1)
        return resource->GetSingleSampleView();
    return handle;
}

HANDLE_TYPE DrawableSurface(const GLDContextRec* context, uint32_t buffer)
{
    // An index past the table gives null: the colour loop skips that buffer, and the depth path
    // clears no surface.
    return buffer < kGLRRenderSurfaces ? context->hw.renderSurfaces[buffer].surfaceState : nullptr;
}

} // namespace

SRectangle<float> glrClearRectangle(GLDContextRec* context)
{
    const GLRFramebufferContext& f = context->framebuffers;
    SRectangle<float> r = {float(f.targetOrigin[0]), float(f.targetOrigin[0] + f.targetWidth),
                           float(f.targetOrigin[1]), float(f.targetOrigin[1] + f.targetHeight)};
    if (!glrGLState<uint8_t>(context, kGLDStateScissorTest))
        return r;
    // The scissor's last column and row are inclusive, hence the + 1 below: a target of 0 to 640
    // with a scissor of 100 to 199 gives Left 100 and Right 200.
    const uint32_t* s = glrDrawState(context).scissor; // left, right, top, bottom, inclusive
    const uint32_t left = static_cast<uint32_t>(r.Left), right = static_cast<uint32_t>(r.Right);
    const uint32_t top = static_cast<uint32_t>(r.Top), bottom = static_cast<uint32_t>(r.Bottom);
    // No overlap gives an empty rectangle at 0, since the edges picked below could otherwise
    // cross, with Left past Right.
    if (left >= s[1] + 1 || right <= s[0] || top >= s[3] + 1 || bottom <= s[2])
        return SRectangle<float>{0, 0, 0, 0};
    r.Left = float(left > s[0] ? left : s[0]);
    r.Right = float(right < s[1] + 1 ? right : s[1] + 1);
    r.Top = float(top > s[2] ? top : s[2]);
    r.Bottom = float(bottom < s[3] + 1 ? bottom : s[3] + 1);
    return r;
}

uint32_t glrClear(GLDContextRec* context, uint32_t mask)
{
    GLRFramebufferContext& f = context->framebuffers;
    // The target must be current before the mask test, which reads targetBufferMask.
    if (!context->drawFramebuffer)
        glrTargetFromDrawable(context);
    // Bits for buffers the target lacks are dropped. A mask left empty counts as success.
    mask &= f.targetBufferMask;
    if (!mask)
        return 1;
    // The accumulation buffer is filled by the CPU before the clear processor is looked up, so
    // this happens even if there is no processor.
    if (mask & kClearAccum)
        glrAccumClear(context, context->frameworkValueA);
    CPublicClearProcessor* clear = glrClearProcessor(context);
    if (!clear)
        return 1;

    SRectangle<float> rect = glrClearRectangle(context);
    f.drawBuffers = getCurrentDrawBuffers(context);
    const bool gen575 = (context->deviceFlags & kGLRDeviceGen575) != 0;
    const float depth = static_cast<float>(glrGLState<double>(context, kGLDStateClearDepth));
    const uint8_t stencil = glrGLState<uint8_t>(context, kGLDStateClearStencil);
    const uint8_t stencilMask = glrGLState<uint8_t>(context, kGLDStateStencilWriteMasks);
    const bool dither = glrGLState<uint8_t>(context, kGLDStateDither) != 0;
    const SColor colour = {glrGLState<float>(context, kGLDStateClearColor),
                           glrGLState<float>(context, kGLDStateClearColor + 4),
                           glrGLState<float>(context, kGLDStateClearColor + 8),
                           glrGLState<float>(context, kGLDStateClearColor + 12)};
    // Each mask byte has one bit per draw buffer; the loop tests bit i, so red = 0x05 writes red
    // to buffers 0 and 2.
    const uint8_t red = glrGLState<uint8_t>(context, kGLDStateColorMasks);
    const uint8_t green = glrGLState<uint8_t>(context, kGLDStateColorMasks + 1);
    const uint8_t blue = glrGLState<uint8_t>(context, kGLDStateColorMasks + 2);
    const uint8_t alpha = glrGLState<uint8_t>(context, kGLDStateColorMasks + 3);
    const bool clearDepth = mask & kClearDepth, clearStencil = mask & kClearStencil;
    GLRMultisampleResolve& ms = context->sync.resolve;
    bool done = true;

    // The loop runs for depth-only clears too, because the resolve marks at its end don't depend
    // on the colour bit.
    for (uint32_t i = 0; i < kGLRDrawBuffers; ++i)
    {
        if (!f.drawBuffers[i])
            continue;
        if (mask & kClearColor)
        {
            // While a resolve is pending the drawable's multisample surface is cleared in place of
            // the selected one.
            HANDLE_TYPE surface;
            if (!context->drawFramebuffer)
                surface = DrawableSurface(context, ms.pending ? kGLRBufferMultisample : f.selectedColor[i]);
            else
                surface = HoldingSurface(context, context->hw.boundColorStates[i],
                                         glrDrawBufferAttachment(context->drawFramebuffer, i));
            if (surface)
            {
                const uint8_t bit = static_cast<uint8_t>(1u << i);
                // Devices other than gen575 take one flags word: blue, green, red and alpha in
                // bits 0 to 3, dither 4, depth 5 and stencil 6. All channels with a depth clear
                // make 0x2F. The last two announce the depth clear that must follow.
                RETVAL result;
                if (gen575)
                    result = clear->ClearRenderTarget(surface, rect, colour, dither, red & bit, green & bit,
                                                      blue & bit, alpha & bit);
                else
                    result = clear->ClearRenderTarget(surface, rect, colour, depth,
                                                      ((blue & bit) ? 0x1u : 0) | ((green & bit) ? 0x2u : 0) |
                                                          ((red & bit) ? 0x4u : 0) | ((alpha & bit) ? 0x8u : 0) |
                                                          (dither ? 0x10u : 0) | (clearDepth ? 0x20u : 0) |
                                                          (clearStencil ? 0x40u : 0));
                glrSetErrorForResult(context, result);
                // A failure makes the return value 0, but the remaining buffers are still cleared.
                done = done && Succeeded(result);
            }
        }
        // A shift by 32 or more is undefined, so such an index gives an empty bit and marks
        // nothing.
        const uint32_t current = ms.drawBufferIndex < 32 ? 1u << ms.drawBufferIndex : 0;
        if (ms.pending && (ms.resolveMask & current))
            ms.pendingMask |= current;
    }

    if (!clearDepth && !clearStencil)
        return done ? 1 : 0;
    HANDLE_TYPE surface = context->drawFramebuffer
                              ? HoldingSurface(context, context->hw.boundDepthState,
                                               glrFramebufferDepthAttachment(context->drawFramebuffer))
                              : DrawableSurface(context, f.selectedDepth);
    if (!surface)
    {
        // A colour clear that said a depth or stencil clear follows left its command block open: the
        // depth clear of no surface ends it (else the next writer reserves over it).
        glrSetErrorForResult(context,
                             clear->ClearDepthBuffer(nullptr, rect, depth, stencil, stencilMask, clearDepth, clearStencil));
        return done ? 1 : 0;
    }
    if (!gen575 && (rect.Right != float(f.targetWidth) || rect.Bottom != float(f.targetHeight)))
    {
        const uint32_t left = static_cast<uint32_t>(rect.Left), right = static_cast<uint32_t>(rect.Right);
        const uint32_t top = static_cast<uint32_t>(rect.Top), bottom = static_cast<uint32_t>(rect.Bottom);
        // A rectangle whose left, right and top lie on 8 by 4 blocks but whose bottom doesn't is
        // split: rows 0 to 30 become 0 to 28, all whole blocks, and 28 to 30. The height test
        // keeps the upper part from being empty.
        if (left % 8 == 0 && right % 8 == 0 && top % 4 == 0 && bottom % 4 != 0 && bottom - top > 4)
        {
            SRectangle<float> upper = rect;
            upper.Bottom = float(bottom & ~3u);
            const RETVAL result =
                clear->ClearDepthBuffer(surface, upper, depth, stencil, stencilMask, clearDepth, clearStencil);
            glrSetErrorForResult(context, result);
            done = Succeeded(result) && done;
            // The rest starts where the upper part stopped, and is under 4 rows high.
            rect.Top = upper.Bottom;
        }
    }
    // Clears the whole rectangle, or the strip left by the split.
    const RETVAL result = clear->ClearDepthBuffer(surface, rect, depth, stencil, stencilMask, clearDepth, clearStencil);
    glrSetErrorForResult(context, result);
    done = Succeeded(result) && done;
    return done ? 1 : 0;
}

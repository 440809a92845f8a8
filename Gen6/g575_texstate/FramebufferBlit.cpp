// Framebuffer blits: a blit token that the kernel driver carries out, or the clear processor's
// multisample copies and depth resolve for a multisampled destination. Colour, then depth and stencil.
#include <algorithm>

#include "GHAL3D/clear/ClearProcessor.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_texstate/Framebuffer.h"
#include "Gen6/g575_texstate/Multisample.h"
#include "Gen6/g575_texstate/PixelCopy.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/KernelObject.h"
#include "Gen6/submission/Query.h"

using namespace GHAL3D;

namespace
{

// Copies a rectangle from the current read target to the current draw target. Both ends are first
// described as a Side, whether they are window buffers or framebuffer attachments, so the later
// steps need not look at GL state for them again. A destination with one sample gets a blit token,
// and one with two or more goes through the clear processor. Colour comes first, and a missing
// colour attachment can end the call before depth and stencil are looked at. HiZ is resolved
// before the depth copy where old depth is still needed, and again afterwards for the destination.
constexpr uint32_t kNoBuffer = kGLRBufferNone;

// These are GL's own clear-buffer bits, so the mask of the GL call is tested as it comes.
constexpr uint32_t kMaskColor = 0x4000, kMaskDepth = 0x100, kMaskStencil = 0x400;
// Stands in the token for a window buffer; a texture sends the format from its own descriptor.
constexpr uint32_t kDrawableHardwareFormat = 0xC0;
constexpr uint32_t kAttrStencil = 0x80;
constexpr uint32_t kSyncQueued = 0x08;

enum class Part : uint32_t
{
    // Used for colour, for depth with stencil, and for depth alone when the destination holds no
    // stencil.
    ColorOrBoth = 0,
    DepthKeepStencil = 1,
    Stencil = 2,
};

// One side of a blit.
struct Side
{
    // Decides which identity counts: a texture is named by id, face, level and layer, a window
    // buffer by its number. The token writer sends kNoBuffer as the buffer of a texture.
    bool texture = false;
    GLDTextureRec* object = nullptr; // the texture
    uint32_t buffer = kNoBuffer;
    uint32_t chosen = kNoBuffer; // the drawable buffer before a multisample replacement
    uint32_t id = 0, face = 0, level = 0, layer = 0;
    uint32_t samples = 1;
    uint32_t hardwareFormat = kDrawableHardwareFormat;
    uint32_t format = 0; // SURFACE_FORMAT of the clear-processor operations
    uint32_t width = 0, height = 0;
    CSurface2DResource* resource = nullptr;
    const CSurfaceState* surface = nullptr; // for the HiZ resolves
};

enum class Found
{
    Yes,
    Skip, // this part of the blit has nothing to use
    End,  // the blit ends here
};

// The count sits in bits 8 and 9 of the attribute word, so 0x200 gives 2.
uint32_t AuxCount(uint32_t attr)
{
    return (attr >> kGLRAttrAuxShift) & 3;
}

uint32_t SamplesOf(const CSurfaceState* state)
{
    // A missing state, a missing resource and a stored count of 0 all give 1, so callers can
    // compare the result with 2 directly.
    const auto* r = state ? static_cast<const CSurface2DResource*>(state->m_pResource) : nullptr;
    return r && r->m_SampleCount ? r->m_SampleCount : 1;
}

CSurface2DResource* ResourceOf(const CSurfaceState* state)
{
    return state ? static_cast<CSurface2DResource*>(state->m_pResource) : nullptr;
}

uint32_t DrawableColorBuffer(uint32_t e, uint32_t attr, bool destination)
{
    // Maps GL's buffer enums to drawable buffer numbers. A right or back buffer that the attribute
    // word does not offer gives kNoBuffer. Front-and-back (0x408) is accepted for drawing, where
    // it means the front left buffer, but not for reading.
    const bool stereo = attr & kGLRAttrStereo, back = attr & kGLRAttrBackBuffer;
    switch (e)
    {
    case 0x400:
    case 0x404:
    case 0x406:
        return kGLRBufferFrontLeft;
    case 0x408:
        return destination ? kGLRBufferFrontLeft : kNoBuffer;
    case 0x401:
    case 0x407:
        return stereo ? kGLRBufferFrontRight : kNoBuffer;
    case 0x402:
    case 0x405:
        return back ? kGLRBufferBackLeft : kNoBuffer;
    case 0x403:
        return stereo && back ? kGLRBufferBackRight : kNoBuffer;
    case 0x409:
        return AuxCount(attr) >= 1 ? kGLRBufferAux0 : kNoBuffer;
    case 0x40A:
        return AuxCount(attr) >= 2 ? kGLRBufferAux0 + 1 : kNoBuffer;
    default:
        return kNoBuffer;
    }
}

// A drawable buffer as a side; false when it has no surface.
bool DrawableSide(GLDContextRec* c, uint32_t buffer, bool colour, Side* s)
{
    // The range is tested first, because the number indexes the surface array.
    if (buffer >= kGLRRenderSurfaces || !c->hw.renderSurfaces[buffer].surfaceState)
        return false;
    s->chosen = s->buffer = buffer;
    // While the buffer's bit is set in resolveMask its pixels are in the shared multisample
    // surface, so that surface takes its place. The original number stays in chosen, which the
    // caller needs to mark the right buffer for a resolve.
    if (colour && (c->sync.resolve.resolveMask & (1u << buffer)))
    {
        const GLRRenderSurface& m = c->hw.renderSurfaces[kGLRBufferMultisample];
        if (!m.surfaceState)
            return false;
        s->buffer = kGLRBufferMultisample;
        s->samples = SamplesOf(m.view);
    }
    else
        s->samples = colour ? 1 : SamplesOf(c->hw.renderSurfaces[buffer].view);
    const GLRRenderSurface& r = c->hw.renderSurfaces[s->buffer];
    // Format and size come from the buffer that was asked for, while surface and resource come
    // from the one that may have replaced it.
    s->format = c->hw.renderSurfaces[buffer].format;
    s->width = c->hw.renderSurfaces[buffer].width;
    s->height = c->hw.renderSurfaces[buffer].height;
    s->surface = r.view;
    s->resource = ResourceOf(r.view);
    return true;
}

// A framebuffer attachment as a side; false without a kernel object.
bool TextureSide(const GLDFramebufferRec* fb, uint32_t slot, GLDTextureRec* t, bool colour, Side* s)
{
    if (!t || !t->header || !t->state)
        return false;
    // The caller must pass a framebuffer with a state and a slot inside the placement array.
    const GLDFramebufferPlacementRec& p = fb->state->placements[slot];
    s->texture = true;
    s->object = t;
    s->buffer = kNoBuffer;
    s->id = t->header->identifier;
    s->face = p.face;
    s->level = p.level;
    s->layer = p.layer;
    s->samples = glrTextureSamples(t);
    s->hardwareFormat = t->descriptor.hardwareFormat;
    s->surface = t->renderView;
    s->resource = ResourceOf(t->renderView);
    // The colour format is read from the render view, because binding may have given it another
    // format than the table's, as for sRGB. Depth takes the table's format.
    if (colour)
        s->format = t->renderView ? static_cast<uint32_t>(t->renderView->m_Format) : 0;
    else if (const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(t->formatIndex))
        s->format = row->sfmt;
    // A face or level out of range leaves width and height at 0.
    if (p.face < kGLDTextureMaxFaces && p.level < kGLDTextureLevels)
    {
        s->width = t->state->levels[p.face][p.level].width;
        s->height = t->state->levels[p.face][p.level].height;
    }
    return true;
}

Found ColorSource(GLDContextRec* c, Side* s)
{
    if (const GLDFramebufferRec* fb = c->framebuffers.readFramebuffer)
    {
        const uint32_t e = fb->state ? fb->state->readBuffer : 0;
        // The attachment enums are consecutive, so kGLDColorAttachment0 + 2 gives slot 2. Anything
        // below the first one falls back to slot 0.
        const uint32_t slot = e >= kGLDColorAttachment0 ? e - kGLDColorAttachment0 : 0;
        GLDTextureRec* t = glrFramebufferAttachment(fb, slot);
        if (!t)
            return Found::End;
        if (!TextureSide(fb, slot, t, true, s))
            return Found::Skip;
        // A source level is counted from the base level: level 3 with base 1 becomes 2. The
        // minimum stops the unsigned subtraction from wrapping when the level lies below the base.
        // A destination keeps its level as attached.
        s->level -= std::min(s->level, glrTextureBaseLevel(t->state));
        return Found::Yes;
    }
    const uint32_t b = DrawableColorBuffer(glrGLState<uint16_t>(c, kGLDStateReadBuffer), c->drawableModeWord, false);
    return DrawableSide(c, b, true, s) ? Found::Yes : Found::Skip;
}

Found ColorDestination(GLDContextRec* c, Side* s)
{
    if (const GLDFramebufferRec* fb = c->drawFramebuffer)
    {
        // The first draw buffer alone decides the destination.
        const uint32_t e = fb->state ? fb->state->drawBuffers[0] : 0;
        uint32_t slot = kGLDFramebufferAttachments;
        if (e >= kGLDColorAttachment0 && e < kGLDColorAttachment0 + 8)
            slot = e - kGLDColorAttachment0;
        // Runs when the first draw buffer is zero, and stops at the first attached colour slot,
        // since setting slot ends the loop condition.
        for (uint32_t i = 0; e == 0 && slot == kGLDFramebufferAttachments && i < 8; ++i)
            if (glrFramebufferAttachment(fb, i))
                slot = i;
        // No colour attachment: the token names no destination.
        if (e == 0 && slot == kGLDFramebufferAttachments)
            return Found::Yes;
        GLDTextureRec* t = glrFramebufferAttachment(fb, slot);
        if (!t)
            return Found::End;
        return TextureSide(fb, slot, t, true, s) ? Found::Yes : Found::Skip;
    }
    const uint32_t b =
        DrawableColorBuffer(glrGLState<uint16_t>(c, kGLDStateDrawBuffers), c->drawableModeWord, true);
    return DrawableSide(c, b, true, s) ? Found::Yes : Found::Skip;
}

// The depth attachment, else the stencil attachment, without the attachment mask.
GLDTextureRec* DepthOrStencil(const GLDFramebufferRec* fb, uint32_t* slot)
{
    if (!fb->attachments)
        return nullptr;
    *slot = kGLDAttachmentDepth;
    // Depth is preferred when both are attached; slot follows the choice so that the placement
    // read later belongs to the same attachment.
    if (GLDTextureRec* t = fb->attachments->textures[kGLDAttachmentDepth].texture)
        return t;
    *slot = kGLDAttachmentStencil;
    return fb->attachments->textures[kGLDAttachmentStencil].texture;
}

Found DepthSide(GLDContextRec* c, const GLDFramebufferRec* fb, bool source, Side* s)
{
    if (fb)
    {
        uint32_t slot = 0;
        GLDTextureRec* t = fb->state ? DepthOrStencil(fb, &slot) : nullptr;
        if (!t)
            return Found::End;
        if (!TextureSide(fb, slot, t, false, s))
            return Found::Skip;
        // Source levels count from the base level, as for colour.
        if (source)
            s->level -= std::min(s->level, glrTextureBaseLevel(t->state));
        return Found::Yes;
    }
    const uint32_t attr = c->drawableModeWord;
    // A drawable with auxiliary buffers is served by the auxiliary depth buffer, and without that
    // one the depth part is skipped. A drawable without them uses its ordinary depth buffer.
    if (AuxCount(attr) && !(attr & kGLRAttrAuxDepth))
        return Found::Skip;
    const uint32_t b = AuxCount(attr) ? kGLRBufferAuxDepth0 : kGLRBufferDrawableDepth;
    return DrawableSide(c, b, false, s) ? Found::Yes : Found::Skip;
}

void SubmitUnlessEmpty(GLDContextRec* c)
{
    if (!glrCommandBufferEmpty(c))
        g575SubmitPacketsToken(c, 1);
}

struct Rect
{
    // The corners keep the order of the GL call, so x0 may be greater than x1 for a mirrored blit.
    int32_t x0, y0, x1, y1;
};

// {x0, x1, y0, y1}, y measured from the top on a drawable side.
_RECTL ClearRect(const Rect& r, const Side& s)
{
    _RECTL out = {uint32_t(r.x0), uint32_t(r.x1), uint32_t(r.y0), uint32_t(r.y1)};
    if (!s.texture)
    {
        // GL counts y from the bottom. On a drawable 600 high, y0 = 100 and y1 = 300 become top
        // 500 and bottom 300. The order of the corners is kept, so an upright rectangle has top
        // greater than bottom.
        out.top = s.height - uint32_t(r.y0);
        out.bottom = s.height - uint32_t(r.y1);
    }
    return out;
}

bool WriteBlitToken(GLDContextRec* c, const Side& src, const Side& dst, const Rect& from, const Rect& to,
                    uint32_t filter, Part part)
{
    // The state update's scissor: window coordinates, inclusive, clamped to the target.
    const uint32_t* scissor = glrDrawState(c).scissor; // left, right, top, bottom
    // The order of the fields is the token's layout: source, destination, filter, the two
    // rectangles, samples, formats, part, scissor. The scissor is stored as left, right, top,
    // bottom but sent as left, top, right, bottom. A field added here needs a larger
    // kGLRBlitEntryDwords, while a field removed would leave zeros at the end.
    const uint32_t payload[kGLRBlitEntryDwords - 3] = {
        src.id, src.texture ? kNoBuffer : src.buffer, src.face, src.level, src.layer,
        dst.id, dst.texture ? kNoBuffer : dst.buffer, dst.face, dst.level, dst.layer,
        glrBlitFilterCode(filter),
        uint32_t(from.x0), uint32_t(from.y0), uint32_t(from.x1), uint32_t(from.y1),
        uint32_t(to.x0), uint32_t(to.y0), uint32_t(to.x1), uint32_t(to.y1),
        src.samples, dst.samples, src.hardwareFormat, dst.hardwareFormat, static_cast<uint32_t>(part),
        scissor[0], scissor[2], scissor[1], scissor[3], glrGLState<uint8_t>(c, kGLDStateScissorTest) ? 1u : 0u};
    sIOClientShared* const users[2] = {dst.texture && dst.object ? dst.object->header : nullptr, nullptr};
    if (!glrWriteObjectToken(c, kGLRBlitReserve, kGLRTokenBlit, true, payload, kGLRBlitEntryDwords - 3, users))
        return false;
    // Set after the token is written, so a failed write leaves the sync word as it was.
    c->hw.syncWord |= kSyncQueued;
    return true;
}

bool HasHiZ(const Side& s)
{
    return s.surface && glrSurfaceHasHiZ(s.surface);
}

// A HiZ resolve of a side; true when one was issued.
bool ResolveHiZ(GLDContextRec* c, const Side& s, bool hizResolve)
{
    // A side without HiZ needs no work, and false tells the caller that this side gives no reason
    // to submit.
    if (!HasHiZ(s))
        return false;
    resolveDepthBuffer(c, s.texture, s.object, s.buffer, hizResolve, hizResolve);
    return true;
}

bool Covers(const Rect& r, const Side& s)
{
    // Minimum and maximum make mirrored rectangles count too: on a 640 wide side both 0 to 640 and
    // 640 to 0 cover the width.
    return std::min(r.x0, r.x1) == 0 && uint32_t(std::max(r.x0, r.x1)) == s.width && std::min(r.y0, r.y1) == 0 &&
           uint32_t(std::max(r.y0, r.y1)) == s.height;
}

bool HoldsStencil(GLDContextRec* c, const Side& s)
{
    // The drawable answers from its attribute word, a texture from its table format. A side with
    // neither object nor table row holds no stencil.
    if (!s.texture)
        return (c->drawableModeWord & kAttrStencil) != 0;
    const KorvaTextureInfo* row = s.object ? g575GetKorvaTextureInfoEntry(s.object->formatIndex) : nullptr;
    return row && (row->sfmt == 35 || row->sfmt == 38);
}

} // namespace

uint32_t glrBlitFilterCode(uint32_t filter)
{
    // GL_NEAREST (0x2600) gives 0. GL_LINEAR (0x2601) is not listed and gives 1, like any other
    // value that is not named here.
    if (filter == 0x2600 || filter == 0x90BA)
        return 0;
    if (filter == 0x84FE || filter == 0x84FF)
        return 2;
    return 1;
}

uint32_t glrBlitFramebuffer(GLDContextRec* c, int32_t srcX0, int32_t srcY0, int32_t srcX1, int32_t srcY1,
                            int32_t dstX0, int32_t dstY0, int32_t dstX1, int32_t dstY1, uint32_t mask, uint32_t filter)
{
    // Returns 1 here and on all the other paths, so the result does not tell whether anything was
    // copied.
    if (!glrCheckConditionalRenderState(c))
        return 1;
    const Rect from = {srcX0, srcY0, srcX1, srcY1}, to = {dstX0, dstY0, dstX1, dstY1};
    CPublicClearProcessor* clear = glrClearProcessor(c);

    if (mask & kMaskColor)
    {
        Side src, dst;
        const Found a = ColorSource(c, &src);
        if (a == Found::End)
            return 1;
        // The destination is not looked up when the source is skipped. Skip on either side drops
        // colour alone and goes on to depth and stencil, while End leaves the function.
        const Found b = a == Found::Yes ? ColorDestination(c, &dst) : Found::Skip;
        if (b == Found::End)
            return 1;
        if (a == Found::Yes && b == Found::Yes)
        {
            // Commands already collected go out before a window buffer is read.
            if (!src.texture)
                SubmitUnlessEmpty(c);
            // The destination's samples choose the path; a multisampled source with a
            // single-sample destination still goes by token, which carries both counts.
            if (dst.samples >= 2)
            {
                _RECTL d = ClearRect(to, dst), s = ClearRect(from, src);
                if (clear && dst.resource && src.resource)
                {
                    const auto df = static_cast<SURFACE_FORMAT>(dst.format);
                    const auto sf = static_cast<SURFACE_FORMAT>(src.format);
                    if (src.samples >= 2)
                        clear->MSAAtoMSAACopy(dst.resource, 0, df, 0, &d, src.resource, 0, sf, 0, &s);
                    else
                        clear->NonMSAAtoMSAACopy(dst.resource, 0, df, 0, &d, src.resource, 0, sf, 0, &s);
                }
                GLRMultisampleResolve& ms = c->sync.resolve;
                // The new pixels are in the multisample surface, so the window buffer now needs a
                // resolve. The bit is that of chosen, not of the replacement: back left, buffer 0,
                // sets bit 0. The test against 32 keeps the shift defined.
                if (!dst.texture && ms.pending && dst.chosen < 32 && (ms.resolveMask & (1u << dst.chosen)))
                    ms.pendingMask |= 1u << dst.chosen;
            }
            else
                WriteBlitToken(c, src, dst, from, to, filter, Part::ColorOrBoth);
        }
    }

    if (!(mask & (kMaskDepth | kMaskStencil)))
        return 1;
    Side src, dst;
    const Found a = DepthSide(c, c->framebuffers.readFramebuffer, true, &src);
    // For depth and stencil Skip and End come to the same, as no part follows.
    if (a != Found::Yes)
        return 1;
    const Found b = DepthSide(c, c->drawFramebuffer, false, &dst);
    if (b != Found::Yes)
        return 1;
    if (!src.texture)
        SubmitUnlessEmpty(c);
    // The copy reads the depth buffer itself, so depth held through HiZ is resolved into it first.
    bool resolved = ResolveHiZ(c, src, false);
    // A blit that covers the whole destination replaces its old depth, so that need not be
    // resolved. Otherwise the pixels outside the rectangle must survive. The call stands left of
    // the || so that an earlier true cannot skip it.
    if (!Covers(to, dst))
        resolved = ResolveHiZ(c, dst, false) || resolved;
    // Without stencil in the destination, a blit that asks for stencil alone writes nothing.
    const bool stencil = HoldsStencil(c, dst);
    // The resolves are submitted ahead of the copy that depends on them.
    if (resolved)
        SubmitUnlessEmpty(c);
    if (mask & kMaskDepth)
    {
        // Depth alone onto a destination that also holds stencil must leave the stencil bits in
        // place. When both are asked for, one token carries them together.
        const Part part = stencil && !(mask & kMaskStencil) ? Part::DepthKeepStencil : Part::ColorOrBoth;
        if (dst.samples >= 2)
        {
            _RECTL d = ClearRect(to, dst), s = ClearRect(from, src);
            if (clear && dst.resource && src.resource)
                clear->MultisampleDepthResolve(dst.resource, &d, static_cast<SURFACE_FORMAT>(dst.format),
                                               src.resource, &s, static_cast<SURFACE_FORMAT>(src.format));
        }
        else
            WriteBlitToken(c, src, dst, from, to, filter, part);
        // The destination's HiZ still describes the old depth, so it is resolved again from the
        // depth just written.
        if (HasHiZ(dst))
            resolveDepthBuffer(c, dst.texture, dst.object, dst.buffer, true, true);
    }
    else if (stencil)
        WriteBlitToken(c, src, dst, from, to, filter, Part::Stencil);
    return 1;
}

bool ClipRectangle(SRectangle<int>& rect, int x, int y, int width, int height, int maxWidth, int maxHeight)
{
    // Clamps both edges separately: x = -10 with width 50 and maxWidth 100 gives 0 to 40. Right
    // and bottom are exclusive. A rectangle wholly outside, or one with zero or negative size,
    // gives false. The maxima must not be negative, as std::clamp needs its bounds in order.
    rect.Left = std::clamp(x, 0, maxWidth);
    rect.Right = std::clamp(x + width, 0, maxWidth);
    rect.Top = std::clamp(y, 0, maxHeight);
    rect.Bottom = std::clamp(y + height, 0, maxHeight);
    return rect.Right > rect.Left && rect.Bottom > rect.Top;
}

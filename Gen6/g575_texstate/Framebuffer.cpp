// Framebuffer objects: the framework's create, destroy, load, read-update and unbind entries, the
// attachment checks of a load, the choice of the current draw target, the attachment test, and the
// tokens that tell the kernel driver which buffers a command buffer reads and writes and when the
// draw target is released.
#include "Gen6/g575_texstate/Framebuffer.h"

#include <string.h>

#include "GHAL3D/clear/ClearProcessor.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/DepthStencilResourceData.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/device/LibraryData.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_texstate/Multisample.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/g575_texstate/TextureLayout.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/g575_texstate/TextureSurface.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/Flush.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/GfxMem.h"
#include "platform/IOSurface.h"

using namespace GHAL3D;

namespace
{

// Validates framebuffer objects, picks where drawing goes, and tells the kernel driver about reads
// and releases. gldLoadFramebuffer checks a framebuffer under the shared lock and notes the
// outcome in its attachments; glrLoadCurrentFramebuffer accepts only one that loaded, and
// otherwise falls back to the drawable. The context holds plain pointers to the current draw and
// read framebuffers, so gldUnbindFramebuffer has to run before a bound one is destroyed. The bind
// and release functions keep surface states and the token stream in step with those pointers.
constexpr uint32_t kSRGBInternalA = 0x8C41, kSRGBInternalB = 0x8C43;
constexpr uint32_t kStencilIndex = 0x1901;
constexpr uint32_t kSyncReadFramebuffer = 0x08; // the context's sync word: a read framebuffer was bound

bool HasFirstImage(const GLDTextureRec* texture)
{
    // A level record of type 0 counts as having no image; only the first face's first level is
    // looked at.
    return texture->state && texture->state->levels[0][0].type != 0;
}

bool Aligned(int x, int y, uint32_t bytesPerPixel)
{
    // True when x falls on a 16-byte boundary and y on a multiple of four rows. At 4 bytes per
    // pixel, x 4 passes (16 bytes) and x 2 does not (8 bytes).
    return (static_cast<uint32_t>(x) * bytesPerPixel) % 16 == 0 && y % 4 == 0;
}

GLDFramebufferRec* FrameworkFramebuffer(const GLDContextRec* context, uint32_t offset)
{
    uint64_t word = 0;
    // The framework's state is addressed by byte offset, so the pointer is copied out as a 64-bit
    // word without assuming alignment. With no state the word stays 0 and the result is null.
    if (context->frameworkValueA)
        memcpy(&word, static_cast<const uint8_t*>(context->frameworkValueA) + offset, sizeof word);
    return reinterpret_cast<GLDFramebufferRec*>(static_cast<uintptr_t>(word));
}

} // namespace

// Makes the drawable the draw target by copying its mode, buffer mask, size and origin. These are
// copies, so they go stale if the drawable changes and this is not called again.
void glrTargetFromDrawable(GLDContextRec* context)
{
    GLRFramebufferContext& f = context->framebuffers;
    f.targetModeWord = context->drawableModeWord;
    f.targetBufferMask = context->bufferMask;
    f.targetWidth = context->drawableWords[0];
    f.targetHeight = context->drawableWords[1];
    f.targetOrigin[0] = context->drawableWords[2];
    f.targetOrigin[1] = context->drawableWords[3];
    f.drawableTarget = 1;
}

uint32_t glrTextureSamples(const GLDTextureRec* texture)
{
    return texture->state && texture->state->multisampled ? 4 : 1;
}

void glrAttachmentPlacement(const GLDFramebufferRec* fb, uint32_t slot, const GLDTextureRec* texture, int* x,
                            int* y)
{
    const GLDTextureStateRec* T = texture->state;
    const GLDFramebufferPlacementRec& p = fb->state->placements[slot];
    const GLDTextureLevelRec& level0 = T->levels[0][0];
    // Placements number levels absolutely, while the layout counts from the base level: level 3
    // with base 1 becomes 2. A level below the base is clamped to 0.
    const int level = static_cast<int>(p.level) - static_cast<int>(glrTextureBaseLevel(T));
    glrLevelOffsetXY(T, level0.width, level0.height, level0.depth, 0, level < 0 ? 0 : level,
                     static_cast<int>(p.face), static_cast<int>(p.layer),
                     static_cast<int>(glrTextureSamples(texture)), x, y);
}

uint32_t glrFramebufferColorSlot(const GLDFramebufferRec* fb, uint32_t k)
{
    const uint32_t e = fb->state->drawBuffers[k];
    // An entry of 0 maps to slot k itself, so callers that care whether the draw buffer is enabled
    // must test the entry first. An entry outside the eight colour attachments gives an index past
    // the last slot.
    if (!e)
        return k;
    return e >= kGLDColorAttachment0 && e < kGLDColorAttachment0 + 8 ? e - kGLDColorAttachment0
                                                                     : kGLDFramebufferAttachments;
}

void glrUnbindColorSlot(GLDContextRec* context, CPrivateStateProcessor* sp, uint32_t slot)
{
    // The state processor lets go of the surface state before it is deleted, and the slot is
    // cleared last so that no dangling pointer stays in the context.
    sp->SetColorBufferState(nullptr, slot);
    g575ContextDeleteGHALSurfaceState(context, context->hw.boundColorStates[slot]);
    context->hw.boundColorStates[slot] = nullptr;
}

GLDTextureRec* glrDrawBufferAttachment(const GLDFramebufferRec* fb, uint32_t k)
{
    // Here a draw buffer entry of 0 means no attachment, unlike in glrFramebufferColorSlot, which
    // maps it to slot k.
    if (!fb || !fb->state || k >= 8 || !fb->state->drawBuffers[k])
        return nullptr;
    return glrFramebufferAttachment(fb, glrFramebufferColorSlot(fb, k));
}

// -- records -------------------------------------------------------------------------------------

GLDError gldCreateFramebuffer(GLDSharedRec*, GLDFramebufferRec** out, const GLDFramebufferStateRec* state,
                              GLDFramebufferAttachmentsRec* attachments)
{
    auto* fb = static_cast<GLDFramebufferRec*>(gfxAllocMem(sizeof(GLDFramebufferRec), __FILE__, __LINE__));
    if (!fb)
        return kGLDNoMemory;
    memset(fb, 0, sizeof *fb);
    // The state and attachments stay the caller's: the record only points at them, and
    // gldDestroyFramebuffer frees the record alone.
    fb->state = state;
    fb->attachments = attachments;
    *out = fb;
    return kGLDNoError;
}

GLDError gldDestroyFramebuffer(GLDSharedRec*, GLDFramebufferRec* fb)
{
    if (fb)
        gfxFreeMem(fb, __FILE__, __LINE__);
    return kGLDNoError;
}

GLDError gldReclaimFramebuffer(GLDSharedRec*, GLDFramebufferRec*)
{
    return kGLDNoError;
}

GLDError gldDiscardFramebuffer(GLDSharedRec*, GLDFramebufferRec*)
{
    return kGLDNoError;
}

void glrUpdateCtxDrawBuffer(GLDContextRec*) {}
void glrUpdateCtxReadBuffer(GLDContextRec*) {}

// -- load ----------------------------------------------------------------------------------------

uint32_t glrLoadShrSysFramebuffer(GLDSharedRec* shared, GLDFramebufferRec* fb)
{
    // Runs with the shared lock held by gldLoadFramebuffer. It answers 1 only when every
    // attachment has loaded and passed its checks; the buffer mask is written only then.
    if (!fb || !fb->state || !fb->attachments)
        return 0;
    const GLDFramebufferStateRec& S = *fb->state;
    GLDFramebufferAttachmentsRec& A = *fb->attachments;
    // Reset on every load, so replacing an sRGB attachment with another format does not leave the
    // flag set.
    A.srgb = 0;
    if (S.width > kGLDFramebufferMaxSize || S.height > kGLDFramebufferMaxSize || S.wordBC != 0)
        return 0;

    const KorvaTextureInfo* lastRow = nullptr;
    for (uint32_t slot = 0; slot < kGLDFramebufferAttachments; ++slot)
    {
        GLDTextureRec* texture = glrFramebufferAttachment(fb, slot);
        if (!texture)
            continue;
        // Only colour slots are tested here; the depth attachment gets the same test after the
        // loop.
        if (slot < 8 && !HasFirstImage(texture))
            return 0;
        // The load comes before the row lookup because the lookup depends on the texture's format
        // index.
        if (!glrLoadShrSysTexture(shared, texture))
            return 0;
        const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(texture->formatIndex);
        if (!row || !row->rt || (texture->state->multisampled && !row->msr))
            return 0;
        if (row->internal == kSRGBInternalA || row->internal == kSRGBInternalB)
            A.srgb = 1;
        // Ends up as the row of the highest occupied slot, which the depth check below relies on.
        lastRow = row;
    }

    GLDTextureRec* depth = glrFramebufferAttachment(fb, kGLDAttachmentDepth);
    if (depth && (!HasFirstImage(depth) || !lastRow || lastRow->base == kStencilIndex))
        return 0;

    if (depth)
    {
        int dx = 0, dy = 0;
        // Attachments may sit at an offset inside their surfaces. The depth offset is worked out
        // once and compared with each colour attachment's.
        glrAttachmentPlacement(fb, kGLDAttachmentDepth, depth, &dx, &dy);
        const KorvaTextureInfo* depthRow = g575GetKorvaTextureInfoEntry(depth->formatIndex);
        for (uint32_t k = 0; k < 8; ++k)
        {
            // Since an entry of 0 maps to its own slot, attachments of disabled draw buffers are
            // checked here too.
            const uint32_t slot = glrFramebufferColorSlot(fb, k);
            GLDTextureRec* color = glrFramebufferAttachment(fb, slot);
            if (!color)
                continue;
            int cx = 0, cy = 0;
            glrAttachmentPlacement(fb, slot, color, &cx, &cy);
            const KorvaTextureInfo* colorRow = g575GetKorvaTextureInfoEntry(color->formatIndex);
            // Differing offsets pass when depth sits at (0, 0) or when both are aligned. With 4
            // bytes per pixel, depth at (2, 0) against colour at (0, 0) is refused, while depth at
            // (4, 8) is accepted.
            if ((cx != dx || cy != dy) && (dx != 0 || dy != 0) &&
                !(Aligned(cx, cy, colorRow->bpp) && Aligned(dx, dy, depthRow->bpp)))
                return 0;
        }
    }

    // Uses the same bits as the mask of glrClear. One occupied colour slot is enough for 0x4000,
    // whatever the draw buffers say.
    uint32_t mask = 0;
    for (uint32_t slot = 0; slot < 8; ++slot)
        if (glrFramebufferAttachment(fb, slot))
            mask = 0x4000;
    if (depth)
        mask |= 0x100;
    if (glrFramebufferAttachment(fb, kGLDAttachmentStencil))
        mask |= 0x400;
    fb->bufferMask = mask;
    return 1;
}

uint32_t gldLoadFramebuffer(GLDSharedRec* shared, GLDFramebufferRec* fb)
{
    if (!fb || !fb->attachments)
        return 0;
    uint32_t loaded;
    {
        // The lock covers the texture loads and the result flag, and is released at the end of
        // this block.
        GLRSharedLock lock(shared);
        loaded = glrLoadShrSysFramebuffer(shared, fb);
        fb->attachments->loadFailed = loaded ? 0 : 1;
    }
    // Cleared after a failure as well; loadFailed is what keeps such a framebuffer from becoming
    // the draw target.
    fb->attachments->needsLoad = 0;
    return loaded;
}

// -- current targets -----------------------------------------------------------------------------

void glrCheckForFramebufferIOSurfaceChanges(GLDSharedRec* shared, GLDFramebufferRec* fb)
{
    const uint32_t accelerator = shared && shared->device ? shared->device->service : 0;
    for (uint32_t slot = 0; slot < kGLDFramebufferAttachments; ++slot)
    {
        GLDTextureRec* texture = glrFramebufferAttachment(fb, slot);
        // Only textures backed by an IOSurface need binding to the accelerator again; other slots
        // are passed over.
        if (!texture || texture->descriptor.kind != kGLRTextureKindIOSurface || !texture->state)
            continue;
        IOSurfaceRef surface =
            reinterpret_cast<IOSurfaceRef>(static_cast<uintptr_t>(texture->state->ioSurface));
        IOSurfaceBindAccel(surface, accelerator, texture->state->surfaceWord);
    }
}

void glrLoadCurrentFramebuffer(GLDContextRec* context)
{
    GLDFramebufferRec* previous = context->drawFramebuffer;
    GLDFramebufferRec* fb = FrameworkFramebuffer(context, kGLDStateDrawFramebuffer);
    GLRFramebufferContext& f = context->framebuffers;
    // Needs a status of 0 and a finished, successful load. Anything else, a null framebuffer
    // included, draws to the drawable.
    if (fb && fb->state && fb->attachments && fb->state->status == 0 && !fb->attachments->needsLoad &&
        !fb->attachments->loadFailed)
    {
        context->drawFramebuffer = fb;
        glrCheckForFramebufferIOSurfaceChanges(context->shared, fb);
        f.targetModeWord = context->drawableModeWord;
        f.targetBufferMask = fb->bufferMask;
        f.targetWidth = fb->state->width;
        f.targetHeight = fb->state->height;
        f.targetOrigin[0] = f.targetOrigin[1] = 0;
        f.drawableTarget = 0;
    }
    else
    {
        context->drawFramebuffer = nullptr;
        glrTargetFromDrawable(context);
    }
    // Only the step from a framebuffer back to the drawable releases here; going from one
    // framebuffer to another does not.
    if (!context->drawFramebuffer && previous)
        glrReleaseCurrentFramebuffer(context);
}

uint32_t gldUpdateReadFramebuffer(GLDContextRec* context, uint32_t flags)
{
    // Without the top flag bit there is nothing to update, and the answer is still 1.
    if (!(flags & 0x80000000u))
        return 1;
    GLRFramebufferContext& f = context->framebuffers;
    GLDFramebufferRec* fb = FrameworkFramebuffer(context, kGLDStateReadFramebuffer);
    if (fb)
    {
        // Done even if the same framebuffer was bound before, so its IOSurfaces are bound and its
        // read token written again.
        glrCheckForFramebufferIOSurfaceChanges(context->shared, fb);
        f.readFramebuffer = fb;
        glrBindCurrentReadFramebuffer(context);
    }
    else if (f.readFramebuffer)
    {
        f.readFramebuffer = nullptr;
        glrReleaseCurrentReadFramebuffer(context);
    }
    return 1;
}

GLDError gldUnbindFramebuffer(GLDContextRec* context, GLDFramebufferRec* fb)
{
    if (!fb)
        return kGLDNoError;
    // One framebuffer can be both draw and read target, so each role is tested separately. Each
    // release runs before its pointer is cleared.
    if (context->drawFramebuffer == fb)
    {
        glrReleaseCurrentFramebuffer(context);
        context->drawFramebuffer = nullptr;
        glrTargetFromDrawable(context);
    }
    if (context->framebuffers.readFramebuffer == fb)
    {
        glrReleaseCurrentReadFramebuffer(context);
        context->framebuffers.readFramebuffer = nullptr;
    }
    return kGLDNoError;
}

uint32_t g575IsCurrentDrawFramebuffer(GLDContextRec* context, const GLDTextureRec* texture)
{
    const GLDFramebufferRec* fb = context->drawFramebuffer;
    if (!fb || !fb->state || !texture)
        return 0;
    // An attachment whose draw buffer entry is 0 is not being drawn to, so it does not count.
    for (uint32_t k = 0; k < 8; ++k)
        if (fb->state->drawBuffers[k] &&
            glrFramebufferAttachment(fb, glrFramebufferColorSlot(fb, k)) == texture)
            return 1;
    return glrFramebufferDepthAttachment(fb) == texture ? 1 : 0;
}

// -- tokens --------------------------------------------------------------------------------------

void glrWriteMarkerToken(GLDContextRec* context, uint8_t opcode)
{
    // Without a transport there is nowhere to write the token, so the call does nothing. Otherwise
    // the marker goes out with no payload and no kernel objects.
    if (!context->hw.transport)
        return;
    const uint32_t none = 0;
    sIOClientShared* const users[2] = {nullptr, nullptr};
    glrWriteObjectToken(context, 4, opcode, false, &none, 0, users);
}

void glrBindCurrentReadFramebuffer(GLDContextRec* context)
{
    GLRFramebufferContext& f = context->framebuffers;
    const GLDFramebufferRec* fb = f.readFramebuffer;
    if (!fb || !fb->state || !context->hw.transport)
        return;
    CPrivateStateProcessor* sp = glrStateProcessor(context);

    GLDTextureRec* color = nullptr;
    const uint32_t e = fb->state->readBuffer;
    if (e >= kGLDColorAttachment0 && e < kGLDColorAttachment0 + 8)
        color = glrFramebufferAttachment(fb, e - kGLDColorAttachment0);
    // Falls back to the first occupied slot whenever the named attachment is absent or empty,
    // where the copy path in FramebufferSource refuses an empty named one.
    for (uint32_t slot = 0; !color && slot < 8; ++slot)
        color = glrFramebufferAttachment(fb, slot);
    GLDTextureRec* const objects[2] = {color, glrFramebufferDepthAttachment(fb)};
    const uint32_t kinds[2] = {2, 1};

    uint32_t payload[4] = {0, 1, 0, 0};
    sIOClientShared* users[2] = {nullptr, nullptr};
    uint32_t count = 0, kindBits = 0;
    for (uint32_t i = 0; i < 2; ++i)
    {
        GLDTextureRec* texture = objects[i];
        if (!texture || !texture->header)
            continue;
        // The texture was drawn to earlier, so the coming read needs the hazard mark. The flag is
        // then dropped, unless the texture is still attached to the current draw framebuffer and
        // may be written again.
        if (texture->renderTarget)
        {
            if (sp)
                sp->SetReadAfterWriteHazard();
            if (!g575IsCurrentDrawFramebuffer(context, texture))
                texture->renderTarget = 0;
        }
        // Objects are packed from the front: with no colour attachment, the depth texture takes
        // the first place.
        users[count] = texture->header;
        payload[2 + count] = texture->header->identifier;
        ++count;
        kindBits |= kinds[i];
    }
    // The count sits in the upper half and the kinds in the lower: colour and depth together give
    // 0x00020003, depth alone 0x00010001.
    payload[0] = (count << 16) | kindBits;
    glrWriteObjectToken(context, kGLRPatchHeaderReserve, kGLRTokenReadFramebuffer, true, payload, 4, users);
    // The next draw syncs and forces the state that a read of the attachments dirties.
    context->hw.syncWord |= kSyncReadFramebuffer;
}

void glrReleaseCurrentFramebuffer(GLDContextRec* context)
{
    CPrivateStateProcessor* sp = glrStateProcessor(context);
    // Queued work is submitted before the surface states it was recorded with are unbound and
    // deleted below.
    glrSubmitUnlessEmpty(context);
    if (context->deviceFlags & kGLRDeviceGen575)
        if (CPublicClearProcessor* clear = glrClearProcessor(context))
            clear->UnbindColorBufferState();
    if (sp)
    {
        for (uint32_t i = 0; i < kGLRColorBufferSlots; ++i)
            glrUnbindColorSlot(context, sp, i);
        // As with the colour slots, the depth state is unbound before it is deleted.
        sp->SetDepthBufferState(nullptr);
        g575ContextDeleteGHALSurfaceState(context, context->hw.boundDepthState);
        context->hw.boundDepthState = nullptr;
    }
    // Comes after the submission, so the kernel driver sees the release behind the commands that
    // drew to the target.
    glrWriteMarkerToken(context, kGLRTokenDrawTargetReleased);
}

void glrReleaseCurrentReadFramebuffer(GLDContextRec* context)
{
    // Reading binds no surface states here, so a marker is enough: nothing is submitted or
    // unbound.
    glrWriteMarkerToken(context, kGLRTokenReadFramebufferReleased);
}

// Framebuffer objects: the framework's create, destroy, load, read-update and unbind entries, the
// attachment checks of a load, the choice of the current draw target, the render-target surfaces,
// the binding of attachments as colour and depth buffers, and the tokens that tell the kernel driver
// which buffers a command buffer reads and writes.
#include "Gen6/g575_texstate/Framebuffer.h"

#include <string.h>

#include "GHAL3D/clear/ClearProcessor.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/DepthStencilResourceData.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/context/Context.h"
#include "Gen6/context/ContextRec.h"
#include "Gen6/context/SharedGroup.h"
#include "Gen6/device/LibraryData.h"
#include "Gen6/g575_state/DrawState.h"
#include "Gen6/g575_texstate/Multisample.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/g575_texstate/TextureLayout.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/g575_texstate/TextureRec.h"
#include "Gen6/g575_texstate/TextureSurface.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/Flush.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/GfxMem.h"
#include "platform/IOSurface.h"

using namespace GHAL3D;

namespace
{

constexpr uint32_t kAllocationKernelObject = 2;
constexpr uint32_t kSRGBInternalA = 0x8C41, kSRGBInternalB = 0x8C43;
constexpr uint32_t kStencilIndex = 0x1901;

bool HasFirstImage(const GLDTextureRec* texture)
{
    return texture->state && texture->state->levels[0][0].type != 0;
}

uint32_t SamplesOf(const GLDTextureRec* texture)
{
    return texture->state && texture->state->multisampled ? 4 : 1;
}

uint32_t BaseLevel(const GLDTextureStateRec* T)
{
    return T->baseLevel > 0 && T->baseLevel < static_cast<int>(kGLDTextureLevels) ? uint32_t(T->baseLevel) : 0;
}

// The attachment's x and y inside its texture (level relative to the base level).
void Placement(const GLDFramebufferRec* fb, uint32_t slot, const GLDTextureRec* texture, int* x, int* y)
{
    const GLDTextureStateRec* T = texture->state;
    const GLDFramebufferPlacementRec& p = fb->state->placements[slot];
    const GLDTextureLevelRec& level0 = T->levels[0][0];
    const int level = static_cast<int>(p.level) - static_cast<int>(BaseLevel(T));
    glrLevelOffsetXY(T, level0.width, level0.height, level0.depth, 0, level < 0 ? 0 : level,
                     static_cast<int>(p.face), static_cast<int>(p.layer), static_cast<int>(SamplesOf(texture)), x, y);
}

bool Aligned(int x, int y, uint32_t bytesPerPixel)
{
    return (static_cast<uint32_t>(x) * bytesPerPixel) % 16 == 0 && y % 4 == 0;
}

// The colour slot of draw buffer k: named by a non-zero enum, else slot k; kGLDFramebufferAttachments
// for an enum that names no colour attachment.
uint32_t ColorSlot(const GLDFramebufferRec* fb, uint32_t k)
{
    const uint32_t e = fb->state->drawBuffers[k];
    if (!e)
        return k;
    return e >= kGLDColorAttachment0 && e < kGLDColorAttachment0 + 8 ? e - kGLDColorAttachment0
                                                                       : kGLDFramebufferAttachments;
}

GLDFramebufferRec* FrameworkFramebuffer(const GLDContextRec* context, uint32_t offset)
{
    uint64_t word = 0;
    if (context->frameworkValueA)
        memcpy(&word, static_cast<const uint8_t*>(context->frameworkValueA) + offset, sizeof word);
    return reinterpret_cast<GLDFramebufferRec*>(static_cast<uintptr_t>(word));
}

} // namespace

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

namespace
{

RenderTargetPatchHeaderData* RelocationOf(const CResource* resource)
{
    return resource ? static_cast<RenderTargetPatchHeaderData*>(resource->GetClientDataPointer()) : nullptr;
}

void UnbindColor(GLDContextRec* context, CPrivateStateProcessor* sp, uint32_t slot)
{
    sp->SetColorBufferState(nullptr, slot);
    g575ContextDeleteGHALSurfaceState(context, context->hw.boundColorStates[slot]);
    context->hw.boundColorStates[slot] = nullptr;
}

void UnbindDepth(GLDContextRec* context, CPrivateStateProcessor* sp)
{
    sp->SetDepthBufferState(nullptr);
    g575ContextDeleteGHALSurfaceState(context, context->hw.boundDepthState);
    context->hw.boundDepthState = nullptr;
    context->hw.depthResolvePending = 0;
    context->hw.hizOn = 0;
}

// Drops a multisampled resource's single-sample companion with its kernel object and relocation data.
void DropCompanion(GLDContextRec* context, CPrivateStateProcessor* sp, GLDTextureRec* texture, CResource* resource)
{
    CSurface2DState* companion = resource->m_pSingleSampleView;
    if (!companion)
        return;
    RenderTargetPatchHeaderData* data = RelocationOf(companion->m_pResource);
    if (data && data->ownObject && data->header)
        glrReleaseKernelObject(context->shared, data->header);
    if (companion->m_pResource && companion->m_pResource->m_ClientData[0])
    {
        glrFreeClientRecord(data);
        companion->m_pResource->m_ClientData[0] = 0;
    }
    g575AddRemoveHiZResources(texture, true, true);
    // The companion's one reference is its registration's.
    resource->m_pSingleSampleView = nullptr;
    sp->DeleteSurfaceStateWithMask(companion, 1);
}

// Makes the texture's render view fit the wanted resource size, sample count, binding, format and
// view size; false when it cannot be made.
bool FitRenderView(GLDContextRec* context, CPrivateStateProcessor* sp, GLDTextureRec* texture, uint32_t resourceWidth,
                   uint32_t resourceHeight, uint32_t samples, uint32_t binding, uint32_t format, uint32_t viewWidth,
                   uint32_t viewHeight)
{
    CSurface2DState* view = static_cast<CSurface2DState*>(texture->renderView);
    if (!view || !view->m_pResource)
        return false;
    auto* resource = static_cast<CSurface2DResource*>(view->m_pResource);
    if (resource->m_Width != resourceWidth || resource->m_Height != resourceHeight ||
        resource->m_SampleCount != samples || (resource->m_Binding & binding) != binding)
    {
        DropCompanion(context, sp, texture, resource);
        g575AddRemoveHiZResources(texture, false, true);
        // Out of every slot; the texture keeps its reference.
        view->AddRef();
        sp->DeleteSurfaceStateWithMask(view, 1);
        CSurface2DResource* made = nullptr;
        const uint32_t id = texture->header ? texture->header->identifier : 0;
        if (Failed(CSurface2DResource::Create(nullptr, id, 0, static_cast<RESOURCE_ALLOCATION_TYPE>(kAllocationKernelObject),
                                              static_cast<RESOURCE_MIPMAP_LAYOUT_MODE>(0), resourceWidth,
                                              resourceHeight, 1, 1, samples, static_cast<RESOURCE_SAMPLE_PATTERN>(0),
                                              static_cast<RESOURCE_BINDING>(binding), made)))
            return false;
        made->m_ClientData[0] = resource->m_ClientData[0];
        resource->m_ClientData[0] = 0;
        // The state's reference moves to the new resource.
        view->m_pResource = made;
        view->m_Changed = 1;
        DeleteObject(resource);
    }
    if (view->m_SurfaceType != SURFACE_TYPE_2D || static_cast<uint32_t>(view->m_Format) != format ||
        view->m_Width != viewWidth || view->m_Height != viewHeight)
    {
        auto* r = static_cast<CSurface2DResource*>(view->m_pResource);
        CSurface2DState* made = nullptr;
        if (Failed(CSurface2DState::Create(static_cast<SURFACE_FORMAT>(format), 0, viewWidth, viewHeight, 0, 0, 0, 0,
                                           0, 0, 0, 0, SSurfaceFlags(), r, made)))
            return false;
        CSurfaceState* old = texture->renderView;
        texture->renderView = made;
        DeleteObject(old);
    }
    return true;
}

} // namespace

GLDTextureRec* glrDrawBufferAttachment(const GLDFramebufferRec* fb, uint32_t k)
{
    if (!fb || !fb->state || k >= 8 || !fb->state->drawBuffers[k])
        return nullptr;
    return glrFramebufferAttachment(fb, ColorSlot(fb, k));
}

// -- records -------------------------------------------------------------------------------------

GLDError gldCreateFramebuffer(GLDSharedRec*, GLDFramebufferRec** out, const GLDFramebufferStateRec* state,
                              GLDFramebufferAttachmentsRec* attachments)
{
    auto* fb = static_cast<GLDFramebufferRec*>(gfxAllocMem(sizeof(GLDFramebufferRec), __FILE__, __LINE__));
    if (!fb)
        return kGLDNoMemory;
    memset(fb, 0, sizeof *fb);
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
    if (!fb || !fb->state || !fb->attachments)
        return 0;
    const GLDFramebufferStateRec& S = *fb->state;
    GLDFramebufferAttachmentsRec& A = *fb->attachments;
    A.srgb = 0;
    if (S.width > kGLDFramebufferMaxSize || S.height > kGLDFramebufferMaxSize || S.wordBC != 0)
        return 0;

    const KorvaTextureInfo* lastRow = nullptr;
    for (uint32_t slot = 0; slot < kGLDFramebufferAttachments; ++slot)
    {
        GLDTextureRec* texture = glrFramebufferAttachment(fb, slot);
        if (!texture)
            continue;
        if (slot < 8 && !HasFirstImage(texture))
            return 0;
        if (!glrLoadShrSysTexture(shared, texture))
            return 0;
        const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(texture->formatIndex);
        if (!row || !row->rt || (texture->state->multisampled && !row->msr))
            return 0;
        if (row->internal == kSRGBInternalA || row->internal == kSRGBInternalB)
            A.srgb = 1;
        lastRow = row;
    }

    GLDTextureRec* depth = glrFramebufferAttachment(fb, kGLDAttachmentDepth);
    if (depth && (!HasFirstImage(depth) || !lastRow || lastRow->base == kStencilIndex))
        return 0;

    if (depth)
    {
        int dx = 0, dy = 0;
        Placement(fb, kGLDAttachmentDepth, depth, &dx, &dy);
        const KorvaTextureInfo* depthRow = g575GetKorvaTextureInfoEntry(depth->formatIndex);
        for (uint32_t k = 0; k < 8; ++k)
        {
            const uint32_t slot = ColorSlot(fb, k);
            GLDTextureRec* color = glrFramebufferAttachment(fb, slot);
            if (!color)
                continue;
            int cx = 0, cy = 0;
            Placement(fb, slot, color, &cx, &cy);
            const KorvaTextureInfo* colorRow = g575GetKorvaTextureInfoEntry(color->formatIndex);
            if ((cx != dx || cy != dy) && (dx != 0 || dy != 0) &&
                !(Aligned(cx, cy, colorRow->bpp) && Aligned(dx, dy, depthRow->bpp)))
                return 0;
        }
    }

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
        GLRSharedLock lock(shared);
        loaded = glrLoadShrSysFramebuffer(shared, fb);
        fb->attachments->loadFailed = loaded ? 0 : 1;
    }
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
        if (!texture || texture->descriptor.kind != kGLRTextureKindIOSurface || !texture->state)
            continue;
        IOSurfaceRef surface = reinterpret_cast<IOSurfaceRef>(static_cast<uintptr_t>(texture->state->ioSurface));
        IOSurfaceBindAccel(surface, accelerator, texture->state->surfaceWord);
    }
}

void glrLoadCurrentFramebuffer(GLDContextRec* context)
{
    GLDFramebufferRec* previous = context->drawFramebuffer;
    GLDFramebufferRec* fb = FrameworkFramebuffer(context, kGLDStateDrawFramebuffer);
    GLRFramebufferContext& f = context->framebuffers;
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
    if (!context->drawFramebuffer && previous)
        glrReleaseCurrentFramebuffer(context);
}

uint32_t gldUpdateReadFramebuffer(GLDContextRec* context, uint32_t flags)
{
    if (!(flags & 0x80000000u))
        return 1;
    GLRFramebufferContext& f = context->framebuffers;
    GLDFramebufferRec* fb = FrameworkFramebuffer(context, kGLDStateReadFramebuffer);
    if (fb)
    {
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
    for (uint32_t k = 0; k < 8; ++k)
        if (fb->state->drawBuffers[k] && glrFramebufferAttachment(fb, ColorSlot(fb, k)) == texture)
            return 1;
    return glrFramebufferDepthAttachment(fb) == texture ? 1 : 0;
}

// -- tokens --------------------------------------------------------------------------------------

void glrWriteMarkerToken(GLDContextRec* context, uint8_t opcode)
{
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
        if (texture->renderTarget)
        {
            if (sp)
                sp->SetReadAfterWriteHazard();
            if (!g575IsCurrentDrawFramebuffer(context, texture))
                texture->renderTarget = 0;
        }
        users[count] = texture->header;
        payload[2 + count] = texture->header->identifier;
        ++count;
        kindBits |= kinds[i];
    }
    payload[0] = (count << 16) | kindBits;
    glrWriteObjectToken(context, kGLRPatchHeaderReserve, kGLRTokenReadFramebuffer, true, payload, 4, users);
    f.syncPending |= 0x08;
}

void glrReleaseCurrentFramebuffer(GLDContextRec* context)
{
    CPrivateStateProcessor* sp = glrStateProcessor(context);
    glrSubmitUnlessEmpty(context);
    if (context->deviceFlags & kGLRDeviceGen575)
        if (CPublicClearProcessor* clear = glrClearProcessor(context))
            clear->UnbindColorBufferState();
    if (sp)
    {
        for (uint32_t i = 0; i < kGLRColorBufferSlots; ++i)
            UnbindColor(context, sp, i);
        sp->SetDepthBufferState(nullptr);
        g575ContextDeleteGHALSurfaceState(context, context->hw.boundDepthState);
        context->hw.boundDepthState = nullptr;
    }
    glrWriteMarkerToken(context, kGLRTokenDrawTargetReleased);
}

void glrReleaseCurrentReadFramebuffer(GLDContextRec* context)
{
    glrWriteMarkerToken(context, kGLRTokenReadFramebufferReleased);
}

// -- surfaces and binding ------------------------------------------------------------------------

void CreateGHALRenderTargetSurface(GLDContextRec*, uint16_t memoryId, uint32_t width, uint32_t height, uint32_t format,
                                   GHALSurfaceStateInfo* info, RenderTargetPatchHeaderData* data, uint32_t binding,
                                   uint32_t samples)
{
    info->memoryId = memoryId;
    info->resourceWidth = info->viewWidth = width;
    info->resourceHeight = info->viewHeight = height;
    info->arraySize = 1;
    info->faceCount = 1;
    info->firstLevel = info->lastLevel = 0;
    info->levelCount = 1;
    info->array = 0;
    info->hasHeight = 1;
    info->hasDepth = 0;
    info->samples = samples;
    info->format = format;
    info->binding = binding;
    CreateGHAL2DSurface(info, data);
}

CPublicClearProcessor* glrClearProcessor(const GLDContextRec* context)
{
    CContext* hal = context->hw.hal;
    return hal ? static_cast<CPublicClearProcessor*>(hal->GetClearProcessor()) : nullptr;
}

bool glrSurfaceHasHiZ(const CSurfaceState* state)
{
    if (!state || !state->m_pResource)
        return false;
    const SDepthStencilResourceData* record = DepthStencilDataOf(state->m_pResource);
    if (!record || !record->HiZValid)
        return false;
    return !record->SeparateStencilBuffer || record->StencilNewer;
}

void glrReleaseRenderSurface(GLRRenderSurface& s, CPrivateStateProcessor* sp)
{
    if (s.surfaceState && sp)
        sp->DeleteSurfaceState(s.surfaceState);
    if (s.view && s.view->m_pResource && s.relocation &&
        s.view->m_pResource->m_ClientData[0] == reinterpret_cast<uintptr_t>(s.relocation))
        s.view->m_pResource->m_ClientData[0] = 0;
    glrFreeClientRecord(s.relocation);
    if (s.view)
        s.view->Release();
    s.surfaceState = nullptr;
    s.view = nullptr;
    s.relocation = nullptr;
}

void glrStoreSamplePositions(GLDContextRec* context, const float* positions)
{
    if (!context->frameworkValueA)
        return;
    const uint64_t word = reinterpret_cast<uintptr_t>(positions);
    memcpy(static_cast<uint8_t*>(context->frameworkValueA) + kGLDStateSamplePositions, &word, sizeof word);
}

void glrBindCurrentDrawFramebuffer(GLDContextRec* context)
{
    GLDFramebufferRec* fb = context->drawFramebuffer;
    CPrivateStateProcessor* sp = glrStateProcessor(context);
    if (!fb || !fb->state || !fb->attachments || !sp)
        return;
    GLRFramebufferContext& f = context->framebuffers;
    GLRMultisampleResolve& ms = context->sync.resolve;
    glrStoreSamplePositions(context, Korva_multisample_positions1X);
    ms.pending = 0;

    const uint8_t srgbWrites = glrGLState<uint8_t>(context, kGLDStateFramebufferSRGB);
    const bool srgb = fb->attachments->srgb != 0;
    bool formatSet = false;
    uint32_t rectWidth = 0xFFFFFFFFu, rectHeight = 0xFFFFFFFFu;
    for (uint32_t i = 0; i <= kGLRColorBufferSlots; ++i)
    {
        const bool depthSlot = i == kGLRColorBufferSlots;
        uint32_t slot = 0;
        GLDTextureRec* texture = nullptr;
        if (!depthSlot)
        {
            if (!fb->state->drawBuffers[i])
            {
                UnbindColor(context, sp, i);
                continue;
            }
            slot = ColorSlot(fb, i);
            texture = glrFramebufferAttachment(fb, slot);
        }
        else
            texture = glrFramebufferDepthAttachment(fb, &slot);

        const GLDTextureStateRec* T = texture ? texture->state : nullptr;
        const KorvaTextureInfo* row = texture ? g575GetKorvaTextureInfoEntry(texture->formatIndex) : nullptr;
        const GLDFramebufferPlacementRec& p = fb->state->placements[slot < kGLDFramebufferAttachments ? slot : 0];
        if (!T || !row || p.face >= kGLDTextureMaxFaces || p.level >= kGLDTextureLevels)
        {
            if (depthSlot)
                UnbindDepth(context, sp);
            else
                UnbindColor(context, sp, i);
            continue;
        }
        texture->renderTarget = 1;
        const uint32_t base = BaseLevel(T);
        const uint32_t levelWidth = T->levels[p.face][p.level].width, levelHeight = T->levels[p.face][p.level].height;
        const uint32_t viewWidth = T->levels[0][base].width, viewHeight = T->levels[0][base].height;
        const uint32_t samples = SamplesOf(texture);
        const uint32_t resourceWidth = samples == 4 ? (viewWidth + 2) & 0x1FFFEu : viewWidth;
        const uint32_t resourceHeight = samples == 4 ? (viewHeight + 2) & 0x1FFFEu : viewHeight;

        uint32_t format = row->sfmt;
        if (!depthSlot)
        {
            if (srgb && srgbWrites)
                format = format == 91 ? 89 : format;
            else if (srgb)
                format = format == 88 || format == 89 || format == 91 ? 88 : format;
            else
                format = format == 12 ? 5 : format == 48 ? 40 : format;
        }
        const uint32_t binding = depthSlot ? kGLRBindingDepth : kGLRBindingColor;
        if (!FitRenderView(context, sp, texture, resourceWidth, resourceHeight, samples, binding, format, viewWidth,
                           viewHeight))
        {
            // No view to bind: the slot stays unbound.
            if (depthSlot)
                UnbindDepth(context, sp);
            else
                UnbindColor(context, sp, i);
            continue;
        }

        CSurfaceState* view = texture->renderView;
        if (RenderTargetPatchHeaderData* data = RelocationOf(view->m_pResource))
        {
            const bool laidOut = texture->layoutBlock && (texture->descriptor.kind == kGLRTextureKindStandard ||
                                                          texture->descriptor.kind == kGLRTextureKindOutOfLine);
            int x = 0, y = 0;
            if (laidOut)
            {
                const GLRLevelRecord* record = glrLayoutLevelRecord(texture->layoutBlock, p.face, p.level - base);
                data->width = record->width;
                data->height = record->height;
                Placement(fb, slot, texture, &x, &y);
            }
            else
                data->width = data->height = 0;
            data->x = static_cast<uint32_t>(x);
            data->y = static_cast<uint32_t>(y);
            data->face = p.face;
            data->level = p.level - base;
            data->layer = p.layer;
            data->dirty = 1;
            data->header = texture->header;
            data->depth = depthSlot ? 1 : 0;
        }
        const uint32_t multisampled = T->multisampled ? 1 : 0;
        if (multisampled != f.lastSampleCount)
        {
            f.samplesChanged = 1;
            f.lastSampleCount = multisampled;
        }
        if (multisampled)
        {
            ms.pending = 1;
            glrStoreSamplePositions(context, Korva_multisample_positions4X_Y_Invert);
        }

        HANDLE_TYPE handle = sp->CreateSurfaceState(view);
        if (!depthSlot)
        {
            sp->SetColorBufferState(handle, i);
            g575ContextDeleteGHALSurfaceState(context, context->hw.boundColorStates[i]);
            context->hw.boundColorStates[i] = handle;
        }
        else
        {
            g575AddRemoveHiZResources(texture, false, false);
            sp->SetDepthBufferState(handle);
            g575ContextDeleteGHALSurfaceState(context, context->hw.boundDepthState);
            context->hw.boundDepthState = handle;
            context->hw.depthResolvePending = 0;
            const bool hizOn = glrSurfaceHasHiZ(view);
            if (context->hw.ghal)
                context->hw.ghal->notifyHiZSwitch(hizOn, !hizOn);
            if (hizOn && texture->uploaded)
            {
                resolveCurrentDepthBuffer(context, true, true);
                texture->uploaded = 0;
            }
        }
        formatSet = true;
        rectWidth = levelWidth < rectWidth ? levelWidth : rectWidth;
        rectHeight = levelHeight < rectHeight ? levelHeight : rectHeight;
    }
    if (formatSet)
    {
        SRectangle<unsigned> rect = {0, rectWidth ? rectWidth - 1 : 0, 0, rectHeight ? rectHeight - 1 : 0};
        sp->SetDrawingRectangle(rect);
    }
}

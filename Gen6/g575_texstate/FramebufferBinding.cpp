// Render targets of framebuffer objects: the HAL surfaces of a render target, the texture's render
// view made to fit its attachment (size, samples, binding, format), the binding of the attachments as
// colour and depth buffers with the drawing rectangle and sample positions, and the helpers that the
// drawable and multisample code share (HiZ test, drawable-surface release, sample positions).
#include <string.h>

#include "GHAL3D/clear/ClearProcessor.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/DepthStencilResourceData.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/context/Context.h"
#include "Gen6/context/Integer.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_texstate/Framebuffer.h"
#include "Gen6/g575_texstate/Multisample.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/g575_texstate/TextureSurface.h"
#include "Gen6/submission/KernelObject.h"

using namespace GHAL3D;

namespace
{

// Turns the attachments of the current draw framebuffer object into bound colour and depth
// buffers. The bind walks the draw buffers and then depth, has a texture's render view rebuilt
// where size, samples, binding or format do not fit, writes the attachment's place into the
// resource's patch record, and gives the state processor a new handle. The new handle is set
// before the old one is deleted, and the handles kept in context->hw must match what is set. The
// smallest attached level gives the drawing rectangle. The other helpers create, test and release
// surfaces for the drawable and multisample code.
constexpr uint32_t kAllocationKernelObject = 2;

// Null for a missing resource and equally for one without client data, so callers need a single
// test.
RenderTargetPatchHeaderData* RelocationOf(const CResource* resource)
{
    return resource ? static_cast<RenderTargetPatchHeaderData*>(resource->GetClientDataPointer()) : nullptr;
}

void UnbindDepth(GLDContextRec* context, CPrivateStateProcessor* sp)
{
    // The state processor lets go of the buffer before its handle is deleted; the other order
    // would leave a deleted state bound. The pending-resolve and HiZ flags describe the bound
    // depth buffer, so they are cleared with it.
    sp->SetDepthBufferState(nullptr);
    g575ContextDeleteGHALSurfaceState(context, context->hw.boundDepthState);
    context->hw.boundDepthState = nullptr;
    context->hw.depthResolvePending = 0;
    context->hw.hizOn = 0;
}

// Drops a multisampled resource's single-sample companion with its kernel object and relocation data.
void DropCompanion(GLDContextRec* context, CPrivateStateProcessor* sp, GLDTextureRec* texture,
                   CResource* resource)
{
    CSurface2DState* companion = resource->m_pSingleSampleView;
    if (!companion)
        return;
    // The record tells whether the companion owns its kernel object, so the object is let go
    // before the record is freed below.
    RenderTargetPatchHeaderData* data = RelocationOf(companion->m_pResource);
    if (data && data->ownObject && data->header)
        glrLetGoKernelObject(context->shared, data->header);
    if (void* own = glrPatchDataOf(companion->m_pResource))
    {
        // Freeing the record and clearing the resource's pointer go together, or the resource
        // would keep pointing at freed memory while the companion is deleted.
        glrFreeClientRecord(own);
        glrSetPatchData(companion->m_pResource, nullptr);
    }
    g575AddRemoveHiZResources(texture, true, true);
    // The companion's one reference is its registration's.
    resource->m_pSingleSampleView = nullptr;
    sp->DeleteSurfaceStateWithMask(companion, 1);
}

// Makes the texture's render view fit the wanted resource size, sample count, binding, format and
// view size; false when it cannot be made.
bool FitRenderView(GLDContextRec* context, CPrivateStateProcessor* sp, GLDTextureRec* texture,
                   uint32_t resourceWidth, uint32_t resourceHeight, uint32_t samples, uint32_t binding,
                   uint32_t format, uint32_t viewWidth, uint32_t viewHeight)
{
    // A render view the texture's load could not make (its memory was not had then) is made now.
    if (!texture->renderView && context->shared)
        CreateGHALRenderTextureResource(context->shared, texture);
    // Still null when the attempt above failed or there was no shared record to make it with; the
    // caller then reports out of memory.
    CSurface2DState* view = static_cast<CSurface2DState*>(texture->renderView);
    if (!view || !view->m_pResource)
        return false;
    auto* resource = static_cast<CSurface2DResource*>(view->m_pResource);
    // Size and sample count must match exactly, but the binding is a subset test: a resource that
    // has more binding bits than asked for is kept.
    if (resource->m_Width != resourceWidth || resource->m_Height != resourceHeight ||
        resource->m_SampleCount != samples || (resource->m_Binding & binding) != binding)
    {
        // The companion and the HiZ resources were made for the old size and sample count, so they
        // go before the resource is replaced.
        DropCompanion(context, sp, texture, resource);
        g575AddRemoveHiZResources(texture, false, true);
        // Out of every slot; the texture keeps its reference.
        view->AddRef();
        sp->DeleteSurfaceStateWithMask(view, 1);
        CSurface2DResource* made = nullptr;
        const uint32_t id = texture->header ? texture->header->identifier : 0;
        // On failure the view still holds the old resource, whose values still do not fit, so the
        // next bind with the same attachment tries again.
        if (Failed(CSurface2DResource::Create(
                nullptr, id, 0, static_cast<RESOURCE_ALLOCATION_TYPE>(kAllocationKernelObject),
                static_cast<RESOURCE_MIPMAP_LAYOUT_MODE>(0), resourceWidth, resourceHeight, 1, 1, samples,
                static_cast<RESOURCE_SAMPLE_PATTERN>(0), static_cast<RESOURCE_BINDING>(binding), made)))
            return false;
        // The patch record moves before the old resource is deleted, so the relocation data
        // carries over to the new one.
        glrMovePatchData(made, resource);
        // The state's reference moves to the new resource.
        view->m_pResource = made;
        view->m_Changed = 1;
        DeleteObject(resource);
    }
    // Tested after the resource step, since a view can need replacing although its resource fits,
    // for example when only the sRGB choice changes the format. The view size is compared apart
    // from the resource size, which may be rounded up.
    if (view->m_SurfaceType != SURFACE_TYPE_2D || static_cast<uint32_t>(view->m_Format) != format ||
        view->m_Width != viewWidth || view->m_Height != viewHeight)
    {
        auto* r = static_cast<CSurface2DResource*>(view->m_pResource);
        CSurface2DState* made = nullptr;
        if (Failed(CSurface2DState::Create(static_cast<SURFACE_FORMAT>(format), 0, viewWidth, viewHeight, 0,
                                           0, 0, 0, 0, 0, 0, 0, SSurfaceFlags(), r, made)))
            return false;
        // The old view is deleted once the new one exists and the texture points to it, so a
        // failed creation above leaves the texture with a usable pointer.
        CSurfaceState* old = texture->renderView;
        texture->renderView = made;
        DeleteObject(old);
    }
    return true;
}

} // namespace

void CreateGHALRenderTargetSurface(GLDContextRec*, uint16_t memoryId, uint32_t width, uint32_t height,
                                   uint32_t format, GHALSurfaceStateInfo* info,
                                   RenderTargetPatchHeaderData* data, uint32_t binding, uint32_t samples)
{
    // Describes a plain 2D surface with one level, one face and no array, whose view is as large
    // as its resource. A resource already held in info is not touched here, so it reaches the
    // creation call as the caller left it.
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
    // Callers must test the result, as a context without a HAL context gives null.
    CContext* hal = context->hw.hal;
    return hal ? static_cast<CPublicClearProcessor*>(hal->GetClearProcessor()) : nullptr;
}

bool glrSurfaceHasHiZ(const CSurfaceState* state)
{
    if (!state || !state->m_pResource)
        return false;
    // HiZ counts as on when the depth-stencil record exists and marks it valid. With a separate
    // stencil buffer the record's StencilNewer flag must be set as well.
    const SDepthStencilResourceData* record = DepthStencilDataOf(state->m_pResource);
    if (!record || !record->HiZValid)
        return false;
    return !record->SeparateStencilBuffer || record->StencilNewer;
}

void glrReleaseRenderSurface(GLRRenderSurface& s, CPrivateStateProcessor* sp)
{
    // The registration goes first, while the view is still held by this record's reference.
    if (s.surfaceState && sp)
        sp->DeleteSurfaceState(s.surfaceState);
    // The resource may outlive this view, so its pointer is cleared before the relocation data is
    // freed. The comparison leaves alone a record that some other code has attached since. Both
    // need the view, which is why its release comes last.
    if (s.view && s.relocation && glrPatchDataOf(s.view->m_pResource) == s.relocation)
        glrSetPatchData(s.view->m_pResource, nullptr);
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
    // What is stored is the table's address as a 64-bit word, not its numbers, so the table must
    // stay in place for as long as the framework may read it. The callers here pass the constant
    // tables.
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
    // Start from the single-sample state; a multisampled attachment met in the loop below replaces
    // the positions and sets pending again.
    glrStoreSamplePositions(context, Korva_multisample_positions1X);
    ms.pending = 0;

    const uint8_t srgbWrites = glrGLState<uint8_t>(context, kGLDStateFramebufferSRGB);
    const bool srgb = fb->attachments->srgb != 0;
    bool formatSet = false;
    // The largest value makes the first bound level win the minimum taken at the end of the loop.
    uint32_t rectWidth = 0xFFFFFFFFu, rectHeight = 0xFFFFFFFFu;
    // One pass more than there are colour slots: the last index stands for the depth buffer, so
    // both kinds share the same checks and view fitting.
    for (uint32_t i = 0; i <= kGLRColorBufferSlots; ++i)
    {
        const bool depthSlot = i == kGLRColorBufferSlots;
        uint32_t slot = 0;
        GLDTextureRec* texture = nullptr;
        if (!depthSlot)
        {
            // A zero enum means no buffer is drawn here, and what an earlier bind left in the slot
            // has to be taken out.
            if (!fb->state->drawBuffers[i])
            {
                glrUnbindColorSlot(context, sp, i);
                continue;
            }
            slot = glrFramebufferColorSlot(fb, i);
            texture = glrFramebufferAttachment(fb, slot);
        }
        else
            texture = glrFramebufferDepthAttachment(fb, &slot);

        const GLDTextureStateRec* T = texture ? texture->state : nullptr;
        const KorvaTextureInfo* row = texture ? g575GetKorvaTextureInfoEntry(texture->formatIndex) : nullptr;
        // The slot can be kGLDFramebufferAttachments when the enum names no attachment; falling
        // back to 0 keeps the reference inside the array.
        const GLDFramebufferPlacementRec& p =
            fb->state->placements[slot < kGLDFramebufferAttachments ? slot : 0];
        // Face and level index the texture's level table below, so values out of range are treated
        // like a missing attachment and the slot is unbound. Such a slot has no part in the
        // drawing rectangle.
        if (!T || !row || p.face >= kGLDTextureMaxFaces || p.level >= kGLDTextureLevels)
        {
            if (depthSlot)
                UnbindDepth(context, sp);
            else
                glrUnbindColorSlot(context, sp, i);
            continue;
        }
        texture->renderTarget = 1;
        const uint32_t base = glrTextureBaseLevel(T);
        const uint32_t levelWidth = T->levels[p.face][p.level].width,
                       levelHeight = T->levels[p.face][p.level].height;
        // The view takes the size of the base level, not of the attached one. With a 256 by 256
        // base level and level 2 attached, the view is 256 wide while levelWidth is 64; the patch
        // record below says where in the texture the level lies.
        const uint32_t viewWidth = T->levels[0][base].width, viewHeight = T->levels[0][base].height;
        const uint32_t samples = glrTextureSamples(texture);
        // Rounded up to even: the pixels the 4-sample storage holds.
        const uint32_t resourceWidth = samples == 4 ? (viewWidth + 1) & 0x1FFFEu : viewWidth;
        // A width of 101 becomes 102 and a width of 100 stays 100, because 101 & 0x1FFFE drops the
        // low bit again.
        const uint32_t resourceHeight = samples == 4 ? (viewHeight + 1) & 0x1FFFEu : viewHeight;

        uint32_t format = row->sfmt;
        if (!depthSlot)
        {
            // With an sRGB framebuffer and sRGB writes on, 91 is drawn as 89. With the writes off,
            // 88, 89 and 91 are all drawn as 88, so the same texture can need a new view when the
            // GL switch changes. Without sRGB, 12 becomes 5 and 48 becomes 40. Depth keeps the
            // table's format.
            if (srgb && srgbWrites)
                format = format == 91 ? 89 : format;
            else if (srgb)
                format = format == 88 || format == 89 || format == 91 ? 88 : format;
            else
                format = format == 12 ? 5 : format == 48 ? 40 : format;
        }
        const uint32_t binding = depthSlot ? kGLRBindingDepth : kGLRBindingColor;
        if (!FitRenderView(context, sp, texture, resourceWidth, resourceHeight, samples, binding, format,
                           viewWidth, viewHeight))
        {
            // No view to bind (its memory was not had): the slot stays unbound.
            glrSetError(context, kGLROutOfMemory);
            if (depthSlot)
                UnbindDepth(context, sp);
            else
                glrUnbindColorSlot(context, sp, i);
            continue;
        }

        CSurfaceState* view = texture->renderView;
        // A resource without a patch record is bound as it is. Otherwise the record is rewritten
        // on each bind, because one texture may be attached at another level, face or layer than
        // before.
        if (RenderTargetPatchHeaderData* data = RelocationOf(view->m_pResource))
        {
            const bool laidOut =
                texture->layoutBlock && (texture->descriptor.kind == kGLRTextureKindStandard ||
                                         texture->descriptor.kind == kGLRTextureKindOutOfLine);
            int x = 0, y = 0;
            if (laidOut)
            {
                // Layout records count from the base level: with base level 1, attached level 3
                // uses record 2. Textures without such a layout get zero size and position.
                const GLRLevelRecord* record =
                    glrLayoutLevelRecord(texture->layoutBlock, p.face, p.level - base);
                data->width = record->width;
                data->height = record->height;
                glrAttachmentPlacement(fb, slot, texture, &x, &y);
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
        // Despite its name the field holds 0 or 1, not a number of samples, so a change is noted
        // when drawing goes from single-sample to multisampled or back.
        if (multisampled != f.lastSampleCount)
        {
            f.samplesChanged = 1;
            glrDrawState(context).pendingMultisample = 1; // the multisample state is sent again
            f.lastSampleCount = multisampled;
        }
        if (multisampled)
        {
            ms.pending = 1;
            glrStoreSamplePositions(context, Korva_multisample_positions4X_Y_Invert);
        }

        // A null handle is reported and then still stored, which leaves the slot without a buffer
        // and lets the previous handle go.
        HANDLE_TYPE handle = sp->CreateSurfaceState(view);
        if (!handle)
            glrSetError(context, kGLROutOfMemory);
        if (!depthSlot)
        {
            // The slot is switched to the new handle before the old one is deleted, so it does not
            // refer to a deleted state in between.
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
            // The test needs the view's resource in its final form, so it comes after the fitting
            // and binding. The HiZ switch is told both the state and its opposite.
            const bool hizOn = glrSurfaceHasHiZ(view);
            if (context->hw.ghal)
                context->hw.ghal->notifyHiZSwitch(hizOn, !hizOn);
            // Depth texels uploaded from outside are not yet reflected in HiZ, so it is resolved
            // once. This works on the current depth buffer and so must follow the storing of
            // boundDepthState. With HiZ off the uploaded flag stays set, and a later bind with HiZ
            // on does the work.
            if (hizOn && texture->uploaded)
            {
                resolveCurrentDepthBuffer(context, true, true);
                texture->uploaded = 0;
            }
        }
        formatSet = true;
        // Width and height are reduced separately: a 256 by 256 colour level with a 128 by 512
        // depth level gives 128 by 256.
        rectWidth = levelWidth < rectWidth ? levelWidth : rectWidth;
        rectHeight = levelHeight < rectHeight ? levelHeight : rectHeight;
    }
    // GL's framebuffer size: the smallest bound level in each dimension (docs/decisions.md).
    if (formatSet)
    {
        // The edges are inclusive, so a width of 128 gives 0 to 127. A zero size gives 0 instead
        // of wrapping round. When nothing was bound, the earlier rectangle stays.
        SRectangle<unsigned> rect = {0, rectWidth ? rectWidth - 1 : 0, 0, rectHeight ? rectHeight - 1 : 0};
        sp->SetDrawingRectangle(rect);
    }
}

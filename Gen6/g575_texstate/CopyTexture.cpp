// Copies of the read target into a texture level, carried out by the kernel driver: one copy token
// per slice naming the destination texture and the source drawable buffer or texture attachment.
#include <string.h>

#include <type_traits>

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_texstate/Framebuffer.h"
#include "Gen6/g575_texstate/Multisample.h"
#include "Gen6/g575_texstate/PixelCopy.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/g575_texstate/TextureLevels.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/g575_texstate/TextureUnits.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/KernelObject.h"
#include "platform/IOSurface.h"

// Turns a copy from the read target into kernel tokens rather than moving pixels itself.
// gldCopyTexSubImage checks the destination, brings the texture up to date, and lets
// FramebufferSource or DrawableSource fill one CopySource, depending on whether a read framebuffer
// is bound. Both resolve a depth source that has HiZ before any copy token is written. One token
// then goes out per slice, and afterwards the sync word, mipmaps, depth state and dirty bits are
// brought into line with the new contents.
static_assert(std::is_same_v<decltype(&gldCopyTexSubImage), GLDCopyTexSubImageFunc>);

namespace
{

// Bit of a level's dirty field that is carried across the load and dropped only once the copy has
// succeeded.
constexpr uint8_t kDirtyKept = 0x04;
constexpr uint32_t kSyncUploaded = 0x08;
constexpr uint32_t kFlushTrailer[2] = {0x02000002, 0};

// The destination's internal format alone decides whether a copy reads depth or colour; a format
// not listed here takes the colour path.
bool DepthInternalFormat(uint32_t format)
{
    switch (format)
    {
    case 0x1902:
    case 0x81A5:
    case 0x81A6:
    case 0x81A7:
    case 0x84F9:
    case 0x88F0:
    case 0x8CAC:
    case 0x8CAD:
        return true;
    default:
        return false;
    }
}

// Whether a depth texture of that row takes the drawable's depth buffer.
bool DepthCompatible(uint32_t depthCode, uint32_t formatIndex, const KorvaTextureInfo* row)
{
    switch (depthCode)
    {
    // A zero depth code passes with every row; only the codes below compare formats, and an
    // unknown code refuses.
    case 0:
        return true;
    case 0x1000000:
        return formatIndex == 22 || formatIndex == 54;
    case 0x2000000:
    case 0x4000000:
        return row->hw == 0xD8;
    case 0x3000000:
    case 0x10000000:
        return row->hw == 0xD9;
    case 0x7000000:
        return formatIndex == 60;
    default:
        return false;
    }
}

uint32_t AuxCount(uint32_t attr)
{
    // A two-bit field, so the count ranges from 0 to 3.
    return (attr >> kGLRAttrAuxShift) & 3;
}

// The drawable colour buffer a copy reads.
uint32_t CopySourceBuffer(uint32_t readBuffer, uint32_t attr)
{
    const bool stereo = attr & kGLRAttrStereo, back = attr & kGLRAttrBackBuffer;
    switch (readBuffer)
    {
    case 0x400:
    case 0x404:
    case 0x406:
        return kGLRBufferFrontLeft;
    case 0x401:
    case 0x407:
        return stereo ? kGLRBufferFrontRight : kGLRBufferBackLeft;
    case 0x403:
        return stereo && back ? kGLRBufferBackRight : kGLRBufferBackLeft;
    case 0x409:
        // An auxiliary buffer is taken only if the drawable has it: with a count of 1, read buffer
        // 0x409 gives Aux0 while 0x40A falls back to the back left buffer.
        return AuxCount(attr) >= 1 ? kGLRBufferAux0 : kGLRBufferBackLeft;
    case 0x40A:
        return AuxCount(attr) >= 2 ? kGLRBufferAux0 + 1 : kGLRBufferBackLeft;
    default:
        return kGLRBufferBackLeft;
    }
}

bool HasHiZ(const GHAL3D::CSurfaceState* view)
{
    if (!view)
        return false;
    if (glrSurfaceHasHiZ(view))
        return true;
    // The view may have no HiZ while its resource's single-sample view does, so both are asked
    // before a caller skips the resolve.
    const GHAL3D::CResource* resource = view->m_pResource;
    return resource && glrSurfaceHasHiZ(resource->GetSingleSampleView());
}

void Hazard(GLDContextRec* c)
{
    if (GHAL3D::CPrivateStateProcessor* sp = glrStateProcessor(c))
        sp->SetReadAfterWriteHazard();
}

// Filled by one of the two source functions. The buffer field counts when texture is false;
// object, face, level and layer count when it is true. The sample count goes into the token either
// way.
struct CopySource
{
    bool texture = false;
    uint32_t buffer = 0;   // drawable
    uint32_t object = 0;   // texture attachment: kernel object id, face, level, layer
    uint32_t face = 0, level = 0, layer = 0;
    uint32_t samples = 1;
    bool array = false; // an array texture
};

// The source of a copy out of the drawable; false refuses.
bool DrawableSource(GLDContextRec* c, const GLDTextureRec* t, const KorvaTextureInfo* row, bool depth,
                    CopySource* s)
{
    const uint32_t attr = c->drawableModeWord;
    if (depth)
    {
        // With auxiliary buffers the depth buffer is theirs; without auxiliary depth there is none.
        if (AuxCount(attr) && !(attr & kGLRAttrAuxDepth))
            return false;
        if (!DepthCompatible(attr & kGLRAttrDepthCode, t->formatIndex, row))
            return false;
        s->buffer = AuxCount(attr) ? kGLRBufferAuxDepth0 : kGLRBufferDrawableDepth;
        // The kernel copy reads the depth buffer itself, so a buffer with HiZ has to be resolved
        // first. The hazard mark then covers the read that follows the resolve's write.
        if (glrSurfaceHasHiZ(c->hw.renderSurfaces[s->buffer].view))
        {
            resolveDepthBuffer(c, false, nullptr, s->buffer, false, false);
            Hazard(c);
        }
        return true;
    }
    if (!row->rt)
        return false;
    s->buffer = CopySourceBuffer(glrGLState<uint16_t>(c, kGLDStateReadBuffer), attr);
    // A set bit for the chosen buffer redirects the copy to the multisample buffer, and the sample
    // count changes with it so that the token describes the buffer really read.
    if (c->sync.resolve.resolveMask & (1u << s->buffer))
    {
        s->buffer = kGLRBufferMultisample;
        s->samples = glrGLState<uint8_t>(c, kGLDStateRendererSamples) ? 4 : 1;
    }
    return true;
}

// The source of a copy out of the read framebuffer's attachment; false refuses.
bool FramebufferSource(GLDContextRec* c, const GLDFramebufferRec* fb, const KorvaTextureInfo* row, bool depth,
                       CopySource* s)
{
    if (!row->rt || !fb->state)
        return false;
    GLDTextureRec* source = nullptr;
    uint32_t slot = 0;
    if (depth)
        source = glrFramebufferDepthAttachment(fb, &slot);
    else
    {
        const uint32_t e = fb->state->readBuffer;
        // The slot is assigned inside the call because the placement lookup further down needs the
        // same index.
        if (e >= kGLDColorAttachment0 && e < kGLDColorAttachment0 + 8)
            source = glrFramebufferAttachment(fb, slot = e - kGLDColorAttachment0);
        // With a read buffer of 0 the first occupied colour attachment is taken. A named
        // attachment that is empty leaves the source null, which refuses the copy.
        for (uint32_t i = 0; e == 0 && !source && i < 8; ++i)
            source = glrFramebufferAttachment(fb, slot = i);
    }
    if (!source || !source->header || !source->state)
        return false;
    if (depth && HasHiZ(source->renderView))
    {
        resolveDepthBuffer(c, true, source, 0, false, false);
        Hazard(c);
    }
    const GLDFramebufferPlacementRec& p = fb->state->placements[slot];
    s->texture = true;
    s->object = source->header->identifier;
    s->samples = glrTextureSamples(source);
    s->face = p.face;
    const uint32_t base = glrTextureBaseLevel(source->state);
    // The token's level counts from the texture's base level: a placement level of 5 with base 2
    // gives 3, and a level below the base gives 0.
    s->level = p.level >= base ? p.level - base : 0;
    s->layer = p.layer;
    s->array = (source->state->dimensions & kGLDDimensionArray) != 0;
    return true;
}

} // namespace

// Answers 0 on refusal or failure, and 1 or 2 on success. The argument, format and source checks
// all stand before the first copy token, so a refusal by one of them queues no part of the copy.
int gldCopyTexSubImage(GLDContextRec* c, GLDTextureRec* t, uint32_t face, uint32_t level, int32_t xoffset,
                       int32_t yoffset, int32_t zoffset, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!t || !t->state || !t->levelData)
        return 0;
    const GLDTextureStateRec* T = t->state;
    GLDTextureLevelDataRec* L = t->levelData;
    // The range checks come before the mask test because the face is an array index and the level
    // a shift count.
    if (face >= kGLDTextureMaxFaces || level >= kGLDTextureLevels || !(T->levelsPresent[face] & (1u << level)))
        return 0;
    // A destination region past the level would be written past it (a one-dimensional array's layers
    // are its rows).
    const bool array1D = (T->dimensions & kGLDDimensionArray) && !(T->dimensions & kGLDDimensionHeight);
    if (!glrRegionInsideLevel(T, face, level, xoffset, array1D ? 0 : yoffset, array1D ? yoffset : zoffset, width,
                              array1D ? 1 : height, array1D ? height : 1))
        return 0;
    // The token carries positions, sizes and sample counts but no pixel transfer operations, so a
    // copy that needs one is refused.
    if (glrGLState<uint32_t>(c, kGLDStatePixelTransferWord) != 0 ||
        (glrGLState<uint16_t>(c, kGLDStatePixelTransferOps) & 0x1FF) != 0)
        return 0;

    // Saved before the load, so that the kept bit and the return value rest on the state at entry
    // and not on what the load leaves.
    const uint8_t dirtyBefore = L->dirty;
    if (L->dirty)
    {
        if (!glrLoadShrSysTexture(c->shared, t))
            return 0;
    }
    else if (!t->formatIndex)
        glrSetTextureDataType(c->shared, t);
    // The lookup has to follow the load or the type setting above, since the format index may be 0
    // until then.
    const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(t->formatIndex);
    if (!row || !t->header)
        return 0;
    if (dirtyBefore & kDirtyKept)
        L->dirty |= kDirtyKept;
    if (t->header->kind == kGLRKernelKindIOSurface)
    {
        IOSurfaceRef surface = reinterpret_cast<IOSurfaceRef>(static_cast<uintptr_t>(T->ioSurface));
        const uint32_t accelerator = c->shared && c->shared->device ? c->shared->device->service : 0;
        IOSurfaceBindAccelOnPlane(surface, accelerator, 0, T->surfacePlane);
    }

    const bool depth = DepthInternalFormat(T->internalFormat);
    CopySource s;
    const GLDFramebufferRec* fb = c->framebuffers.readFramebuffer;
    if (!(fb ? FramebufferSource(c, fb, row, depth, &s) : DrawableSource(c, t, row, depth, &s)))
        return 0;

    // A one-dimensional array takes one row per layer.
    uint32_t slices = 1;
    int32_t firstLayer = zoffset;
    if (array1D)
    {
        // A height of 5 at yoffset 2 becomes five one-row slices into layers 2 to 6, with the row
        // offset reset to 0. A height of 0 or less gives no slices.
        slices = height > 0 ? uint32_t(height) : 0;
        height = 1;
        firstLayer = yoffset;
        yoffset = 0;
    }
    // Into a destination without height (one-dimensional, array or not), an array source's rows are
    // its layers: the source layer, not its row, advances per slice.
    const bool layerMoves = !(T->dimensions & kGLDDimensionHeight) && s.texture && s.array;
    if (layerMoves)
    {
        // With y 3 and attachment layer 0, successive slices read layers 3, 4, 5 and so on, all at
        // row 0.
        s.layer += uint32_t(y);
        y = 0;
    }
    // Only a one-dimensional array can arrive here with no slices; an empty copy counts as
    // success.
    if (slices == 0)
        return 1;

    const uint32_t destinationSamples = glrTextureSamples(t);
    sIOClientShared* const users[2] = {t->header, nullptr};
    for (uint32_t i = 0; i < slices; ++i)
    {
        // The trailer goes with the last slice only, so a run of slices ends in a single one.
        const bool last = i + 1 == slices;
        const uint32_t rowY = uint32_t(y) + (layerMoves ? 0 : i);
        // These ten words open both kinds of payload; the tail after them differs with the source.
        const uint32_t common[10] = {t->header->identifier, uint32_t(x), rowY, uint32_t(xoffset), uint32_t(yoffset),
                                     uint32_t(firstLayer) + i, uint32_t(width), uint32_t(height), face, level};
        bool written;
        if (s.texture)
        {
            uint32_t p[kGLRCopyTextureEntryDwords - 3];
            memcpy(p, common, sizeof common);
            const uint32_t tail[6] = {s.object, s.face, s.level, s.layer + (layerMoves ? i : 0), s.samples,
                                      destinationSamples};
            memcpy(p + 10, tail, sizeof tail);
            written = glrWriteObjectToken(c, kGLRCopyReserve, kGLRTokenCopyFromTexture, true, p,
                                          kGLRCopyTextureEntryDwords - 3, users, last ? kFlushTrailer : nullptr,
                                          last ? 2 : 0);
        }
        else
        {
            uint32_t p[kGLRCopyDrawableEntryDwords - 3];
            memcpy(p, common, sizeof common);
            const uint32_t tail[3] = {s.buffer, s.samples, destinationSamples};
            memcpy(p + 10, tail, sizeof tail);
            written = glrWriteObjectToken(c, kGLRCopyReserve, kGLRTokenCopyFromDrawable, true, p,
                                          kGLRCopyDrawableEntryDwords - 3, users, last ? kFlushTrailer : nullptr,
                                          last ? 2 : 0);
        }
        if (!written)
            return 0;
    }
    c->hw.syncWord |= kSyncUploaded;
    ++glrTextureUnits(c).copyCount;

    // Mipmaps are regenerated only when the copied level is the base level. A failure here answers
    // 0 although the copy tokens are already written.
    if ((T->clientFlags & 0x01) && int32_t(level) == T->baseLevel && !gldGenerateTexMipmaps(c, t, face))
        return 0;
    if (T->baseFormat == 0x84F9 || T->baseFormat == 0x1902)
    {
        // The new depth bypassed HiZ, so a destination that has it goes through the resolve call
        // with the last two flags true, where the source resolves pass false.
        if (HasHiZ(t->renderView))
            resolveDepthBuffer(c, true, t, 0, true, true);
        else
            t->uploaded = 1;
    }
    L->dirty &= static_cast<uint8_t>(~kDirtyKept);
    // An entry value of 0x05 answers 2 because a bit besides the kept one was set; 0x04 or 0
    // answers 1.
    return (dirtyBefore & ~kDirtyKept) ? 2 : 1;
}

// Multisample surfaces and resolves: kernel objects for single-sample images (shared selector 5 with a
// standard kernel texture descriptor), a texture's single-sample companion, the drawable's
// single-sample depth buffer, the resolves through the clear processor with their resolve tokens,
// and the coverage mask of a sample-coverage value.
#include "Gen6/g575_texstate/Multisample.h"

#include <string.h>

#include "GHAL3D/clear/ClearProcessor.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/g575_texstate/Framebuffer.h"
#include "Gen6/g575_texstate/TextureLayout.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/g575_texstate/TextureSurface.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/GfxMem.h"

using namespace GHAL3D;

namespace
{

constexpr uint32_t kTilingX = 2, kTilingY = 3;
// Both tile shapes fill this size: an X tile is 512 bytes by 8 rows, a Y tile 128 bytes by 32
// rows.
constexpr uint32_t kTileBytes = 4096;
constexpr uint32_t kLayoutDataStart = 0xD2C;

// Works for any step other than zero, not just powers of two: RoundUp(5, 4) is 8 and RoundUp(8, 4)
// stays 8.
uint32_t RoundUp(uint32_t value, uint32_t step)
{
    return (value + step - 1) / step * step;
}

// The level's height is halved per level but kept at 1 or more, then rounded up to an even number,
// and doubled for four samples. Height 5 at level 1 is 2 rows, stored as 2 with one sample and 4
// with four.
uint32_t PaddedLevelHeight(uint32_t height, uint32_t level, uint32_t samples)
{
    const uint32_t h = (height >> level) ? height >> level : 1;
    return samples == 4 ? (2 * RoundUp(h, 2) < 4 ? 4 : 2 * RoundUp(h, 2)) : RoundUp(h, 2);
}

// Used only when there is no texture to give its own bytes per pixel. Formats that are not listed
// count as 4 bytes, so a new format of another size needs a case here or its pitch comes out
// wrong.
uint32_t FormatBytesPerPixel(uint32_t format)
{
    switch (format)
    {
    case 5:
    case 35:
    case 40:
        return 8;
    case 64:
    case 108:
    case 110:
        return 2;
    default:
        return 4;
    }
}

// The fallback for allocations without a texture or whose texture has no hardware format set.
// Formats 37 and 38 share a code, and any format not listed gets 0xC0.
uint32_t HardwareFormatCode(uint32_t format)
{
    switch (format)
    {
    case 5:
        return 0x00;
    case 27:
        return 0xD8;
    case 35:
        return 0x88;
    case 37:
    case 38:
        return 0xD9;
    case 40:
        return 0x84;
    case 64:
        return 0x10A;
    case 108:
        return 0x100;
    case 110:
        return 0x102;
    default:
        return 0xC0;
    }
}

// An index out of range gives null rather than reading past the array, so callers test only the
// result. HandleOf keeps the same rule.
CSurfaceState* SurfaceOf(const GLDContextRec* context, uint32_t buffer)
{
    return buffer < kGLRRenderSurfaces ? context->hw.renderSurfaces[buffer].view : nullptr;
}

HANDLE_TYPE HandleOf(const GLDContextRec* context, uint32_t buffer)
{
    return buffer < kGLRRenderSurfaces ? context->hw.renderSurfaces[buffer].surfaceState : nullptr;
}

// The cast is not checked at run time: the state passed in must belong to a 2D surface resource.
CSurface2DResource* ResourceOf(const CSurfaceState* state)
{
    return state ? static_cast<CSurface2DResource*>(state->m_pResource) : nullptr;
}

// Describes a surface that lives in its own kernel object, so it carries the object's header and
// layout block where a drawable buffer's record carries its index. Zeroing first leaves every
// other field at 0. Returns null when memory runs out.
RenderTargetPatchHeaderData* NewRelocation(sIOClientShared* header, void* layoutBlock, uint32_t width,
                                           uint32_t height, bool depth)
{
    auto* data = static_cast<RenderTargetPatchHeaderData*>(
        gfxAllocMem(sizeof(RenderTargetPatchHeaderData), __FILE__, __LINE__));
    if (!data)
        return nullptr;
    memset(static_cast<void*>(data), 0, sizeof *data);
    data->header = header;
    data->layoutBlock = reinterpret_cast<uintptr_t>(layoutBlock);
    data->ownObject = 1;
    data->dirty = 1;
    data->width = width;
    data->height = height;
    data->depth = depth ? 1 : 0;
    return data;
}

// A single-sample surface over a new kernel object, registered with the state processor; the view
// keeps its creation reference. Null when the memory or the view cannot be made.
CSurface2DState* MakeSingleSampleSurface(GLDContextRec* context, GLDTextureRec* texture, uint32_t width,
                                         uint32_t height, uint32_t format, bool yTiled, bool depthFlag,
                                         uint32_t binding, bool registrationOwns, sIOClientShared** headerOut,
                                         void** dataOut, HANDLE_TYPE* handleOut)
{
    // Works in three steps: the kernel object, the relocation record that names it, then the view
    // built on both. The output arguments are written only on success, so a caller's initial nulls
    // survive a failure.
    CPrivateStateProcessor* sp = glrStateProcessor(context);
    sIOClientShared* header = nullptr;
    void* block = nullptr;
    if (!sp || !allocateMSAAVideoMemory(context, texture, width, height, 1, 1, 1, format, 1, yTiled, &header,
                                        &block))
        return nullptr;
    RenderTargetPatchHeaderData* data = NewRelocation(header, block, width, height, depthFlag);
    GHALSurfaceStateInfo info = {};
    if (data)
        CreateGHALRenderTargetSurface(context, static_cast<uint16_t>(header->identifier), width, height,
                                      format, &info, data, binding, 1);
    // This one check covers two failures: without a relocation record the view is not even tried
    // and info.state keeps its initial null. In both cases the kernel object made above is let go.
    if (!info.state)
    {
        glrLetGoKernelObject(context->shared, header);
        return nullptr;
    }
    CSurface2DState* view = info.state;
    // The count before registration shows whether CreateSurfaceState took a reference. If it rises
    // from 1 to 2 and registrationOwns is set, the creation's reference is dropped and 1 remains;
    // if it does not rise, releasing would destroy a view still in use.
    const uint64_t references = view->GetRefCount();
    *handleOut = sp->CreateSurfaceState(view);
    // A view that the registration holds gives up the creation's reference.
    if (registrationOwns && view->GetRefCount() > references)
        view->Release();
    *headerOut = header;
    *dataOut = data;
    return view;
}

// Resolves target (the registered surface) when the depth surface has hierarchical depth on.
bool ResolveSurface(GLDContextRec* context, const CSurfaceState* surface, HANDLE_TYPE target, bool hizResolve,
                    bool markFirst)
{
    // Returns true only when a resolve was really issued, which resolveDepthBuffer uses to decide
    // on its token. A surface without hierarchical depth has nothing to resolve and is skipped.
    CPublicClearProcessor* clear = glrClearProcessor(context);
    if (!surface || !target || !clear || !glrSurfaceHasHiZ(surface))
        return false;
    const uint32_t format = static_cast<uint32_t>(surface->m_Format);
    // hizResolve takes precedence and gives type 2 for every format. Otherwise formats 35 and 38
    // give 3 and the rest 1, so format 27 without hizResolve is type 1.
    const auto type = static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(hizResolve                       ? 2
                                                             : (format == 35 || format == 38) ? 3
                                                                                              : 1);
    // The surface is marked as needing the resolve before the resolve itself is issued, with the
    // same type for both calls.
    if (markFirst)
        clear->DepthBufferResolveRequired(target, type);
    clear->DepthBufferResolve(target, type);
    return true;
}

// The texture's render view and its companion, made when missing.
bool TexturePair(GLDContextRec* context, GLDTextureRec* texture, bool depth, CSurface2DResource** destination,
                 CSurface2DResource** source, uint32_t* format)
{
    // For a texture the resolve runs from the render view, the source, into the companion, the
    // destination. The companion takes the view's size and format and is made on first need; if
    // that fails, false tells the caller to leave the resolve out.
    CSurfaceState* view = texture ? texture->renderView : nullptr;
    if (!view || !view->m_pResource)
        return false;
    const auto* view2D = static_cast<const CSurface2DState*>(view);
    *format = static_cast<uint32_t>(view->m_Format);
    CSurface2DState* companion = view->m_pResource->GetSingleSampleView();
    if (!companion)
        companion = Get1XDrawFramebuffer(context, texture, view2D->m_Width, view2D->m_Height, *format, depth);
    if (!companion)
        return false;
    *destination = ResourceOf(companion);
    *source = ResourceOf(view);
    return *destination && *source;
}

} // namespace

// Computes sizes only and allocates nothing. A zero side or one above 8192 is refused, and out is
// written only on success. The upper limit also lets allocateMSAAVideoMemory store width and
// height in 16-bit fields.
bool glrMultisampleShape(const GLDTextureRec* texture, uint32_t width, uint32_t height, uint32_t faces,
                         uint32_t levels, uint32_t format, uint32_t samples, bool yTiled,
                         GLRMultisampleShape* out)
{
    if (width == 0 || height == 0 || width > 8192 || height > 8192)
        return false;
    GLRMultisampleShape s = {};
    // A request for Y tiling wins over the texture's own tiling, and without a texture X is the
    // default.
    s.tiling = yTiled ? kTilingY : texture ? texture->descriptor.tiling : kTilingX;
    if (s.tiling != kTilingY)
        s.tiling = kTilingX; // a linear texture has no tile shape: X tiling
    s.bytesPerPixel = texture ? texture->descriptor.bytesPerPixel : FormatBytesPerPixel(format);
    if (texture && texture->state)
    {
        // With texture state the padded size comes from the shared layout calculation. The branch
        // below works out the size by itself when there is no such state.
        int w = static_cast<int>(width), h = static_cast<int>(height);
        glrComputeBufferWidthHeight(texture->state, &w, &h, 1, static_cast<int>(faces),
                                    static_cast<int>(levels), 0, static_cast<int>(samples));
        s.width = static_cast<uint32_t>(w);
        s.height = static_cast<uint32_t>(h);
    }
    else
    {
        // Four samples double the even width, other counts round up to a multiple of 4: width 5
        // becomes 12 with four samples and 8 with one.
        s.width = samples == 4 ? (2 * RoundUp(width, 2) < 4 ? 4 : 2 * RoundUp(width, 2)) : RoundUp(width, 4);
        if (faces < 2)
        {
            // Level 1 lies under level 0, with the levels from 2 on stacked beside it, so only the
            // taller of the two adds rows. Height 16 with 5 levels and one sample: level 1 has 8
            // rows, levels 2 to 4 have 4 + 2 + 2 = 8, and the total is 16 + 8 = 24.
            uint32_t column = 0;
            for (uint32_t level = 2; level < levels; ++level)
                column += PaddedLevelHeight(height, level, samples);
            const uint32_t level1 = levels > 1 ? PaddedLevelHeight(height, 1, samples) : 0;
            s.height = PaddedLevelHeight(height, 0, samples) + (level1 > column ? level1 : column);
        }
        else
        {
            uint32_t half = PaddedLevelHeight(height, 1, samples);
            half = half < 2 ? 2 : half;
            // Each face takes the rows of level 0 and level 1 plus a fixed 22, or 44 with four
            // samples. Six faces of height 64 with one sample need 6 * (64 + 32 + 22) = 708 rows.
            s.height = faces * (PaddedLevelHeight(height, 0, samples) + half + (samples == 4 ? 44 : 22));
        }
    }
    const uint32_t tileWidth = s.tiling == kTilingY ? 128 : 512;
    const uint32_t tileHeight = s.tiling == kTilingY ? 32 : 8;
    // Rows and columns are rounded up to whole tiles. A padded 100 by 50 surface at 4 bytes per
    // pixel has 400 bytes per row: X tiling needs 1 by 7 tiles, 28672 bytes, and Y tiling 4 by 2
    // tiles, 32768 bytes. The pitch is 512 in both.
    s.tilesPerRow = (s.width * s.bytesPerPixel + tileWidth - 1) / tileWidth;
    s.pitch = s.tilesPerRow * tileWidth;
    s.dataSize = s.tilesPerRow * ((s.height + tileHeight - 1) / tileHeight) * kTileBytes;
    *out = s;
    return true;
}

// Returns 1 with header and layoutBlock set, or 0 with both untouched. On success the new object
// has one user added, which the caller must give back through glrLetGoKernelObject, as
// MakeSingleSampleSurface does when its view fails.
uint32_t allocateMSAAVideoMemory(GLDContextRec* context, GLDTextureRec* texture, uint32_t width,
                                 uint32_t height, uint32_t depth, uint32_t faces, uint32_t levels,
                                 uint32_t format, uint32_t samples, bool yTiled, sIOClientShared** header,
                                 void** layoutBlock)
{
    GLRMultisampleShape s;
    if (!glrMultisampleShape(texture, width, height, faces, levels, format, samples, yTiled, &s))
        return 0;
    const bool hasDepth = texture && texture->state && (texture->state->dimensions & kGLDDimensionDepth);
    // The last level is levels - 1, but a count of 0 is passed as level 0 because the unsigned
    // subtraction would wrap.
    const uint32_t transfers = numberOfBlitTransfers(depth, hasDepth, 0, levels ? levels - 1 : 0, faces);

    GLRTextureDescriptor d = {};
    d.kind = texture ? texture->descriptor.kind : kGLRTextureKindStandard;
    d.faceCount = static_cast<uint8_t>(faces);
    d.levelCount = static_cast<uint8_t>(levels);
    d.firstLevel = 0;
    d.bytesPerPixel = static_cast<uint8_t>(s.bytesPerPixel);
    d.width = width;
    d.height = static_cast<uint16_t>(height);
    d.depth = static_cast<uint16_t>(depth);
    d.rowPitch = d.pitch2 = s.pitch;
    // wordB holds the bare data size; wordA adds 64 bytes and 8 more for each blit transfer
    // counted above.
    d.wordA = s.dataSize + 64 + 8 * transfers;
    d.wordB = s.dataSize;
    d.tilesPerRow = s.tilesPerRow;
    d.tiling = s.tiling;
    d.hardwareFormat = texture && texture->descriptor.hardwareFormat ? texture->descriptor.hardwareFormat
                                                                     : HardwareFormatCode(format);
    d.samples = samples;
    // The descriptor is filled in as a texture descriptor and copied byte for byte into the
    // kernel's type, so the two must keep the same size. The assertion stops the build if only one
    // of them grows.
    static_assert(sizeof(GLRTextureDescriptor) == sizeof(GLRKernelObjectDescriptor), "one descriptor");
    GLRKernelObjectDescriptor k;
    memcpy(&k, &d, sizeof k);
    sIOClientShared* made = nullptr;
    uint64_t value = 0;
    // Success needs all three: a zero status, an object, and a nonzero value, which is then used
    // as the address of the layout block.
    if (glrCreateKernelObject(context->shared, &k, &made, &value) != 0 || !made || !value)
        return 0;
    glrAddKernelUser(made);

    uint8_t* block = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(value));
    // The data starts at the first 64-byte boundary at or after kLayoutDataStart. For a block that
    // is itself aligned to 64 bytes, 0xD2C rounds up to 0xD40. The result depends on the block's
    // address, so the offset is stored in the block rather than assumed.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kLayoutDataStart + 63) & ~uintptr_t(63);
    const uint32_t offset = static_cast<uint32_t>(start - reinterpret_cast<uintptr_t>(block));
    memcpy(block + kGLRLayoutDataOffset, &offset, sizeof offset);
    // Only level 0 of face 0 gets a record, which is enough for MakeSingleSampleSurface, as it
    // asks for one face and one level.
    GLRLevelRecord* record = glrLayoutLevelRecord(block, 0, 0);
    memset(static_cast<void*>(record), 0, sizeof *record);
    record->address = start;
    record->sliceOffset = 0;
    record->rowPitch = s.pitch;
    record->width = static_cast<uint16_t>(width);
    record->height = static_cast<uint16_t>(height);
    record->depth = static_cast<uint16_t>(depth);
    record->bytesPerPixel = static_cast<uint16_t>(s.bytesPerPixel);
    record->hardwareFormat = static_cast<uint16_t>(d.hardwareFormat);
    record->tiling = static_cast<uint16_t>(s.tiling);
    memset(block + kGLRLayoutSliceTable, 0, 8); // slice 0 at (0, 0): its x and y words
    *header = made;
    *layoutBlock = block;
    return 1;
}

CSurface2DState* Get1XDrawFramebuffer(GLDContextRec* context, GLDTextureRec* texture, uint32_t width,
                                      uint32_t height, uint32_t format, bool depth)
{
    CSurfaceState* view = texture ? texture->renderView : nullptr;
    CResource* resource = view ? view->m_pResource : nullptr;
    if (!resource)
        return nullptr;
    // The companion is made once per resource. When it exists, the size, format and depth
    // arguments are ignored and the stored view is returned.
    if (CSurface2DState* companion = resource->GetSingleSampleView())
        return companion;
    sIOClientShared* header = nullptr;
    void* data = nullptr;
    HANDLE_TYPE handle = nullptr;
    // The texture's release drops one reference of the companion.
    CSurface2DState* companion =
        MakeSingleSampleSurface(context, texture, width, height, format, depth, false,
                                depth ? kGLRBindingDepth : kGLRBindingColor, true, &header, &data, &handle);
    if (!companion)
        return nullptr;
    resource->m_pSingleSampleView = companion;
    g575AddRemoveHiZResources(texture, true, false);
    return companion;
}

// All depth buffers of the drawable share one single-sample slot. It is reused while size and
// format match the wanted buffer and replaced when they differ, so a result for one buffer does
// not outlast a call for another of a different shape.
HANDLE_TYPE Get1XLogicalDepthBuffer(GLDContextRec* context, uint32_t buffer)
{
    if (buffer >= kGLRRenderSurfaces)
        return nullptr;
    GLRRenderSurface& wanted = context->hw.renderSurfaces[buffer];
    GLRRenderSurface& single = context->hw.renderSurfaces[kGLRBufferSingleSampleDepth];
    if (single.surfaceState && single.width == wanted.width && single.height == wanted.height &&
        single.format == wanted.format)
        return single.surfaceState;
    // A buffer whose size was never recorded has nothing to match, so no companion is made for it.
    if (!wanted.width || !wanted.height)
        return nullptr;
    // The record and the new surface are both made before the old one is touched. A failure
    // therefore returns null and leaves the slot as it was.
    auto* kernel =
        static_cast<GLRKernelSurfaceRec*>(gfxAllocMem(sizeof(GLRKernelSurfaceRec), __FILE__, __LINE__));
    if (!kernel)
        return nullptr;
    sIOClientShared* header = nullptr;
    void* data = nullptr;
    HANDLE_TYPE handle = nullptr;
    CSurface2DState* view =
        MakeSingleSampleSurface(context, nullptr, wanted.width, wanted.height, wanted.format, true, true,
                                kGLRBindingColor, false, &header, &data, &handle);
    if (!view)
    {
        gfxFreeMem(kernel, __FILE__, __LINE__);
        return nullptr;
    }
    kernel->header = header;
    // The old kernel object is let go and its record freed here; the reset of the slot below then
    // drops the pointer to the freed record before the new values go in.
    if (single.kernel)
    {
        if (single.kernel->header)
            glrLetGoKernelObject(context->shared, single.kernel->header);
        gfxFreeMem(single.kernel, __FILE__, __LINE__);
    }
    glrReleaseRenderSurface(single, glrStateProcessor(context));
    single = GLRRenderSurface{};
    single.kernel = kernel;
    single.surfaceState = handle;
    single.view = view;
    single.width = wanted.width;
    single.height = wanted.height;
    single.format = wanted.format;
    single.relocation = data;
    return view;
}

// For the drawable the source is the shared multisample colour buffer and the destination is the
// named buffer itself, the reverse of the depth case, where the named buffer holds the samples.
// Nothing is resolved when either side is missing.
void resolveMSAADrawBuffer(GLDContextRec* context, bool fromTexture, GLDTextureRec* texture, uint32_t buffer)
{
    CSurface2DResource* destination = nullptr;
    CSurface2DResource* source = nullptr;
    uint32_t format = 0;
    if (fromTexture)
    {
        if (!TexturePair(context, texture, false, &destination, &source, &format))
            return;
    }
    else
    {
        // The token is written before the checks, so it goes out for a drawable even when the
        // function then returns without a resolve.
        glrWriteMarkerToken(context, kGLRTokenDrawTargetReleased);
        if (buffer >= kGLRRenderSurfaces || buffer == kGLRBufferNone)
            return;
        destination = ResourceOf(SurfaceOf(context, buffer));
        source = ResourceOf(SurfaceOf(context, kGLRBufferMultisample));
        format = context->hw.renderSurfaces[buffer].format;
        if (!destination || !source)
            return;
    }
    GLRMultisampleResolve& ms = context->sync.resolve;
    // Shifting a 32-bit value by 32 or more is undefined, so an index outside the mask gives an
    // empty bit, and the test below then fails.
    const uint32_t bit = ms.drawBufferIndex < 32 ? 1u << ms.drawBufferIndex : 0;
    if (ms.pending && (ms.resolveMask & bit))
        ms.pendingMask &= ~bit;
    if (CPublicClearProcessor* clear = glrClearProcessor(context))
        clear->MultisampleResolve(destination, 0, 0, source, 0, 0, static_cast<SURFACE_FORMAT>(format));
}

// The drawable's depth buffer is itself multisampled, so it is the source, and the shared
// single-sample slot filled by Get1XLogicalDepthBuffer is the destination. That call's result is
// used only as a test; the resource is taken from the slot's view.
void resolveMSAADepthBuffer(GLDContextRec* context, bool fromTexture, GLDTextureRec* texture, uint32_t buffer)
{
    CSurface2DResource* destination = nullptr;
    CSurface2DResource* source = nullptr;
    uint32_t format = 0;
    if (fromTexture)
    {
        if (!TexturePair(context, texture, true, &destination, &source, &format))
            return;
    }
    else
    {
        if (buffer >= kGLRRenderSurfaces || buffer == kGLRBufferNone)
            return;
        destination = Get1XLogicalDepthBuffer(context, buffer)
                          ? ResourceOf(context->hw.renderSurfaces[kGLRBufferSingleSampleDepth].view)
                          : nullptr;
        source = ResourceOf(SurfaceOf(context, buffer));
        format = context->hw.renderSurfaces[buffer].format;
        if (!destination || !source)
            return;
    }
    // Format 35 is not resolved at all. Formats 37 and 38 are resolved as 88, a colour format that
    // also has 4 bytes per pixel, and other formats pass unchanged.
    if (format == 35)
        return;
    if (format == 37 || format == 38)
        format = 88;
    if (CPublicClearProcessor* clear = glrClearProcessor(context))
        clear->MultisampleDepthResolve(destination, source, static_cast<SURFACE_FORMAT>(format));
    // The resolve has just written the destination, so the hazard is flagged for commands that
    // read it afterwards.
    if (CPrivateStateProcessor* sp = glrStateProcessor(context))
        sp->SetReadAfterWriteHazard();
}

// Picks the depth surface in use: the attachment of the bound framebuffer, or the drawable's
// selected depth buffer. Unlike resolveDepthBuffer, it writes no marker token after the resolve.
void resolveCurrentDepthBuffer(GLDContextRec* context, bool hizResolve, bool markFirst)
{
    const CSurfaceState* surface = nullptr;
    HANDLE_TYPE target = nullptr;
    if (context->drawFramebuffer)
    {
        const GLDTextureRec* texture = glrFramebufferDepthAttachment(context->drawFramebuffer);
        surface = texture ? texture->renderView : nullptr;
        target = context->hw.boundDepthState;
        const CSurface2DResource* resource = ResourceOf(surface);
        // A multisample attachment is resolved through its single-sample companion while no
        // multisample resolve is pending. If the companion has not been made, the target is null
        // and ResolveSurface does nothing.
        if (resource && resource->m_SampleCount >= 2 && !context->sync.resolve.pending)
            target = resource->GetSingleSampleView();
    }
    else
    {
        surface = SurfaceOf(context, context->framebuffers.selectedDepth);
        target = HandleOf(context, context->framebuffers.selectedDepth);
    }
    ResolveSurface(context, surface, target, hizResolve, markFirst);
}

void resolveDepthBuffer(GLDContextRec* context, bool fromTexture, GLDTextureRec* texture, uint32_t buffer,
                        bool hizResolve, bool markFirst)
{
    // A texture's render view is resolved as the state it is (the registered handles are the views).
    CSurfaceState* view = texture ? texture->renderView : nullptr;
    const CSurfaceState* surface = fromTexture ? view : SurfaceOf(context, buffer);
    HANDLE_TYPE target = fromTexture ? static_cast<HANDLE_TYPE>(view) : HandleOf(context, buffer);
    // The token is tied to the resolve: a missing surface, or one without hierarchical depth,
    // writes none.
    if (ResolveSurface(context, surface, target, hizResolve, markFirst))
        glrWriteMarkerToken(context, kGLRTokenDrawTargetReleased);
}

// Turns a coverage value into a mask for four samples, with one more low bit set at each quarter:
// 0.1 gives 1, 0.3 gives 3, 0.5 gives 7 and 0.75 gives 15. Zero and negative values give 0, and
// values above 1 give 15. A NaN fails every comparison and also ends at 15.
uint32_t CoverageMaskConvert(float value, bool invert)
{
    uint32_t mask;
    if (value < 0.0f)
        mask = 0;
    else if (value > 1.0f)
        mask = 15;
    else if (value == 0.0f)
        mask = 0;
    else if (value < 0.25f)
        mask = 1;
    else if (value < 0.5f)
        mask = 3;
    else if (value < 0.75f)
        mask = 7;
    else
        mask = 15;
    // The inversion flips all 32 bits, not just the four sample bits: 3 becomes 0xFFFFFFFC. A
    // caller that needs only the samples must mask the result.
    return invert ? ~mask : mask;
}

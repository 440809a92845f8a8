// Level queries of a texture (bit counts, compressed sizes, samples, the proxy memory test) and the
// copies of a level back out of its kernel object: first brought back from the GPU when the GPU wrote
// it, then copied or converted through the image library into the caller's memory.
#include "Gen6/g575_texstate/TextureLevels.h"

#include <string.h>

#include <algorithm>
#include <type_traits>

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/DepthStencilResourceData.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_texstate/Multisample.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/submission/Fence.h"
#include "Gen6/submission/Flush.h"
#include "Gen6/submission/KernelObject.h"
#include "platform/GLImage.h"

using namespace GHAL3D;

// The build stops here if either entry point's signature drifts from the function type declared
// for it.
static_assert(std::is_same_v<decltype(&gldGetTextureLevelInfo), GLDGetTextureLevelInfoFunc>);
static_assert(std::is_same_v<decltype(&gldGetTextureLevelImage), GLDGetTextureLevelImageFunc>);

namespace
{

// The rows the level queries report as compressed.
bool CompressedRowId(uint32_t id)
{
    // Narrower than BlockStorage: rows 0x30 to 0x33 are stored in blocks but are not reported as
    // compressed.
    return (id >= 0x20 && id <= 0x23) || (id >= 0x2C && id <= 0x2F);
}

// Rows stored as 4 x 4 blocks (bpp is per block), as the loader lays them out.
bool BlockStorage(uint32_t id)
{
    return (id >= 0x20 && id <= 0x23) || (id >= 0x2C && id <= 0x33);
}

// Reached only for rows that CompressedRowId accepts, so the fallback of 16 covers 0x22, 0x23,
// 0x2E and 0x2F.
uint32_t BlockBytes(uint32_t id)
{
    return id == 0x20 || id == 0x21 || id == 0x2C || id == 0x2D ? 8 : 16;
}

// Rounds up with a floor of one block: 5 texels need 2 blocks, and 0 still counts as 1.
uint32_t Blocks(uint32_t n)
{
    return std::max<uint32_t>(1, (n + 3) / 4);
}

// Format index 0 is taken as not chosen yet, so the choice is made on first use. The entry can be
// null, and both callers test for it.
const KorvaTextureInfo* RowOf(GLDSharedRec* shared, GLDTextureRec* texture)
{
    if (texture->formatIndex == 0)
        glrSetTextureDataType(shared, texture);
    return g575GetKorvaTextureInfoEntry(texture->formatIndex);
}

// Copies or converts h rows of w texels from the row's layout into (format, type).
void CopyOut(GLDSharedRec* shared, const KorvaTextureInfo* row, const uint8_t* src, uint32_t srcPitch, uint32_t format,
             uint32_t type, uint8_t* dst, uint32_t dstRowBytes, uint32_t w, uint32_t h)
{
    // With equal codes the bytes need no conversion, so rows are copied directly. memmove allows
    // source and destination to overlap, and the 64-bit row offsets keep large images from
    // overflowing.
    if (format == row->format && type == row->type)
    {
        for (uint32_t r = 0; r < h; ++r)
            memmove(dst + uint64_t(r) * dstRowBytes, src + uint64_t(r) * srcPitch, uint64_t(w) * row->bpp);
        return;
    }
    // The source side is described by the table row's own codes, and the destination side by the
    // caller's format and type translated through glgConvertType.
    GLGProcessDescriptor d = {};
    d.source.pointer = reinterpret_cast<uintptr_t>(src);
    d.source.rowBytes = srcPitch;
    d.source.format = row->cf;
    d.source.type = row->ct;
    d.source.flags = row->flags;
    d.destination.pointer = reinterpret_cast<uintptr_t>(dst);
    d.destination.rowBytes = dstRowBytes;
    glgConvertType(format, type, &d.destination.format, &d.destination.type);
    d.width = w;
    d.height = h;
    d.mask = 0xFFFFFFFFu;
    glgProcessPixelsWithProcessor(&shared->imageProcessor, nullptr, &d);
}

// The rectangle of a read-back: whole is set for glrGetTextureLevel.
struct ReadRect
{
    // When whole is set the other fields are ignored and filled in from the level. Otherwise they
    // are checked against it by subtracting x from the width only once x is known not to exceed
    // it, so a huge width cannot wrap past the test.
    uint32_t x, y, width, height;
    bool whole;
};

int ReadLevel(GLDSharedRec* shared, GLDTextureRec* texture, uint32_t face, uint32_t level, uint32_t format,
              uint32_t type, void* dstVoid, uint32_t dstRowBytes, ReadRect rect)
{
    const KorvaTextureInfo* row = RowOf(shared, texture);
    if (!row)
        return kGLDBadEnumeration;
    // Tested before the levels array is indexed with these values.
    if (face >= kGLDTextureMaxFaces || level >= kGLDTextureLevels)
        return kGLDBadValue;
    const GLDTextureStateRec* T = texture->state;
    const GLDTextureLevelRec& L = T->levels[face][level];
    const bool compressed = BlockStorage(row->id);
    uint32_t w = L.width, h = L.height, depth = std::max<uint32_t>(1, L.depth);
    // A 1D array 256 wide with 10 layers is recorded with height 10; it is read as 10 slices of
    // one row each.
    if ((T->dimensions & kGLDDimensionArray) && !(T->dimensions & kGLDDimensionHeight))
    {
        depth = std::max<uint32_t>(1, h); // a 1D array's layers are its rows
        h = 1;
    }
    // From here on sizes count blocks, so a 64 x 64 level becomes 16 x 16. One block row spans
    // four texel rows, hence the caller's row bytes times four. Any requested rectangle is
    // replaced by the whole level.
    if (compressed)
    {
        w = Blocks(w);
        h = Blocks(h);
        dstRowBytes *= 4;
        rect = {0, 0, w, h, rect.whole};
    }
    else if (rect.whole)
        rect = {0, 0, w, h, true};
    else if (rect.x > w || rect.width > w - rect.x || rect.y > h || rect.height > h - rect.y)
        return kGLDBadValue; // the rectangle leaves the level
    // A texture with no kernel object has nothing to read back; this reports success and leaves
    // the destination untouched.
    sIOClientShared* header = texture->header;
    if (!header)
        return 0;
    uint8_t* dst = static_cast<uint8_t*>(dstVoid);
    const uint32_t bpp = row->bpp;
    const uint32_t kind = header->kind;
    if (kind == kGLRKernelKindStandard || kind == kGLRKernelKindOutOfLine)
    {
        // Each face has one bit per level. The level is fetched only when its current bit is clear
        // and its GPU bit is set, meaning the GPU's copy is the one to read.
        const uint16_t bit = static_cast<uint16_t>(1u << level);
        if (face < 6 && !(header->currentFaces[face] & bit) && (header->gpuFaces[face] & bit))
        {
            if (header->writeBackShort == 0)
            {
                // The second word packs face and level: face 2, level 3 is sent as 0x00020003. The
                // other request carries the identifier alone.
                const uint32_t in[6] = {header->identifier, face << 16 | level, 0, 0, 0, 0};
                IOConnectCallMethod(shared->connection, kGLRSharedSelectorWriteBack, nullptr, 0, in, sizeof in,
                                    nullptr, nullptr, nullptr, nullptr);
            }
            else
            {
                const uint32_t id = header->identifier;
                IOConnectCallMethod(shared->connection, kGLRSharedSelectorWriteBackShort, nullptr, 0, &id, sizeof id,
                                    nullptr, nullptr, nullptr, nullptr);
            }
        }
        // Out-of-line objects stop after the write-back and flush; dst is not written on this
        // path.
        if (kind == kGLRKernelKindOutOfLine)
        {
            glrFlushTextureData(shared, texture);
            return 0;
        }
        uint8_t* block = static_cast<uint8_t*>(texture->layoutBlock);
        if (!block)
            return 0;
        uint32_t dataOffset = 0;
        memcpy(&dataOffset, block + kGLRLayoutDataOffset, 4);
        const GLRLevelRecord* record = glrLayoutLevelRecord(block, face, level);
        const uint32_t pitch = record->rowPitch;
        // The table holds a pair of words per slice, x then y, and sliceOffset is the byte
        // distance from the table's start to this level's first pair.
        const uint32_t* slices = reinterpret_cast<const uint32_t*>(block + kGLRLayoutSliceTable + record->sliceOffset);
        const uint32_t dstStep = glrPixelBytes(format, type);
        for (uint32_t s = 0; s < depth; ++s)
        {
            // A slice at x 64, y 32 with pitch 1024 and 4 bytes per pixel starts 32 * 1024 + 64 *
            // 4 = 33024 bytes into the data. For compressed rows the same sum works in blocks.
            const uint8_t* src = block + dataOffset + uint64_t(slices[2 * s + 1] + rect.y) * pitch +
                                 uint64_t(slices[2 * s] + rect.x) * bpp;
            // Destination slices follow each other rect.height rows apart. For uncompressed data
            // dst is the origin of the full image, not of the rectangle, so x and y are added to
            // it as well.
            uint8_t* to = dst + uint64_t(s) * rect.height * dstRowBytes;
            if (!compressed)
                to += uint64_t(rect.x) * dstStep + uint64_t(rect.y) * dstRowBytes;
            const bool sameCodes = format == row->format && type == row->type;
            // The caller's memory is already this very storage with the same layout, so there is
            // nothing to move.
            if (src == to && pitch == dstRowBytes && sameCodes)
                continue;
            if (compressed)
            {
                // Blocks are copied as they are and never converted, so a whole-level read is
                // skipped when the level's format differs from the row's.
                if (rect.whole && L.format != row->format)
                    continue;
                for (uint32_t r = 0; r < rect.height; ++r)
                    memmove(to + uint64_t(r) * dstRowBytes, src + uint64_t(r) * pitch, uint64_t(bpp) * rect.width);
            }
            else
                CopyOut(shared, row, src, pitch, format, type, to, dstRowBytes, rect.width, rect.height);
        }
        return 0;
    }
    if (kind == kGLRKernelKindClientMemory)
    {
        // The GPU may still be using this memory; if the stamp has not passed, the wait has to
        // finish before the flush and the copy.
        if (!glrCheckTimeStampShared(shared, header->stampKind6))
        {
            const uint64_t in[1] = {header->stampKind6};
            IOConnectCallMethod(shared->connection, kGLRSharedSelectorWaitStamp, in, 1, nullptr, 0, nullptr, nullptr,
                                nullptr, nullptr);
        }
        glrFlushTextureData(shared, texture);
        const uint32_t pitch = texture->clientRowBytes;
        // The pixels live in the client's own memory, so the source is the level's data pointer.
        // gldGetTextureLevelImage passes that same pointer as dst, which makes src equal to and
        // skips the copy.
        const uint8_t* src = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(L.data)) + uint64_t(rect.y) * pitch +
                             uint64_t(rect.x) * bpp;
        uint8_t* to = dst + uint64_t(rect.x) * glrPixelBytes(format, type) + uint64_t(rect.y) * dstRowBytes;
        if (src != to)
            CopyOut(shared, row, src, pitch, format, type, to, dstRowBytes, rect.width, rect.height);
        return 0;
    }
    // Drawable and IOSurface objects end up here, as neither kind can be read back by this route.
    return kGLDBadEnumeration;
}

} // namespace

bool glrTextureOwesDepthResolve(const GLDTextureRec* texture)
{
    const CSurfaceState* view = texture ? texture->renderView : nullptr;
    CResource* resource = view ? view->m_pResource : nullptr;
    if (!resource)
        return false;
    // When the resource has a single-sample view with its own resource, the depth record is looked
    // up on that one instead.
    if (const CSurface2DState* companion = resource->GetSingleSampleView())
        if (companion->m_pResource)
            resource = companion->m_pResource;
    const SDepthStencilResourceData* record = DepthStencilDataOf(resource);
    // Without a depth record, or with HiZValid clear, nothing is owed.
    if (!record || !record->HiZValid)
        return false;
    // With stencil in a separate buffer, a resolve is owed only if the stencil is newer; otherwise
    // valid HiZ is enough.
    return !record->SeparateStencilBuffer || record->StencilNewer;
}

// The result is zeroed first, so a texture without a table row reports zeros throughout. The face
// plays no part in the answer.
void glrGetTextureLevelInfo(GLDContextRec* context, GLDTextureRec* texture, uint32_t face, uint32_t level,
                            GLRLevelInfo* info)
{
    *info = {};
    (void)face;
    const KorvaTextureInfo* row = RowOf(context->shared, texture);
    if (!row)
        return;
    info->redBits = row->bits[0];
    info->greenBits = row->bits[1];
    info->blueBits = row->bits[2];
    info->alphaBits = row->bits[3];
    info->luminanceBits = row->bits[4];
    info->intensityBits = row->bits[5];
    info->stencilBits = row->sde[0];
    info->depthBits = row->sde[1];
    info->sharedExponentBits = row->sde[2];
    info->internalFormat = static_cast<uint16_t>(row->internal);
    info->compressed = CompressedRowId(row->id) ? 1 : 0;
    if (info->compressed)
    {
        // Sizes derive from level 0 of face 0. For 256 x 256 at level 2 with row 0x20, 64 texels
        // make 16 blocks each way, so 16 * 16 * 8 = 2048 bytes. Levels of 32 and up are caught
        // because shifting a 32-bit value that far is undefined.
        const GLDTextureLevelRec& L0 = texture->state->levels[0][0];
        const uint32_t w = level < 32 ? L0.width >> level : 0, h = level < 32 ? L0.height >> level : 0;
        info->compressedSize = Blocks(w) * Blocks(h) * BlockBytes(row->id);
    }
    // The state processor's sample count, as its last pipeline binding derived it from the targets.
    const GHAL3D::CPrivateStateProcessor* sp = glrStateProcessor(context);
    const uint32_t samples = sp ? sp->GetSampleCount() : 1;
    info->samples = samples >= 2 && texture->state->multisampled ? samples : 0;
    info->multisample = samples > 1 ? 1 : 0;
}

int gldGetTextureLevelInfo(GLDContextRec* context, GLDTextureRec* texture, uint32_t face, uint32_t level,
                           uint32_t pname, int32_t* value)
{
    GLRLevelInfo info;
    glrGetTextureLevelInfo(context, texture, face, level, &info);
    // A proxy query asks whether the texture would fit. Its size, plus that of every bound texture
    // when frameworkValueB is set, is held against textureMemory; going over answers 0 with
    // kGLDNoMemory before pname is looked at.
    if (texture->state->flags & kGLDTextureProxy)
    {
        uint64_t total = glrTextureSize(context, texture);
        if (context->frameworkValueB)
        {
            const GLRDrawState& d = glrDrawState(context);
            for (GLDTextureRec* t : d.boundTextures)
                if (t)
                    total += glrTextureSize(context, t);
        }
        if (total > context->textureMemory)
        {
            *value = 0;
            return kGLDNoMemory;
        }
    }
    switch (pname)
    {
    case 0x1003:
        *value = info.internalFormat;
        break;
    case 0x805C:
        *value = static_cast<int32_t>(info.redBits);
        break;
    case 0x805D:
        *value = static_cast<int32_t>(info.greenBits);
        break;
    case 0x805E:
        *value = static_cast<int32_t>(info.blueBits);
        break;
    case 0x805F:
        *value = static_cast<int32_t>(info.alphaBits);
        break;
    case 0x8060:
        *value = static_cast<int32_t>(info.luminanceBits);
        break;
    case 0x8061:
        *value = static_cast<int32_t>(info.intensityBits);
        break;
    case 0x884A:
        *value = static_cast<int32_t>(info.depthBits);
        break;
    case 0x88F1:
        *value = static_cast<int32_t>(info.stencilBits);
        break;
    case 0x8C3F:
        *value = static_cast<int32_t>(info.sharedExponentBits);
        break;
    case 0x86A0:
        *value = static_cast<int32_t>(info.compressedSize);
        break;
    case 0x86A1:
        *value = info.compressed;
        break;
    // Both names return the same sample count, which is 0 for a texture that is not multisampled.
    case 0x8CAB:
    case 0x9106:
        *value = static_cast<int32_t>(info.samples);
        break;
    case 0x9107:
        *value = info.multisample;
        break;
    // An unknown name leaves *value as the caller had it and still returns kGLDNoError.
    default:
        break;
    }
    return kGLDNoError;
}

int glrGetTextureLevel(GLDSharedRec* shared, GLDTextureRec* texture, uint32_t face, uint32_t level, uint32_t format,
                       uint32_t type, void* dst, uint32_t dstRowBytes)
{
    // The zeros are placeholders; ReadLevel replaces them with the level's full extent.
    return ReadLevel(shared, texture, face, level, format, type, dst, dstRowBytes, {0, 0, 0, 0, true});
}

int glrGetSubTextureLevel(GLDSharedRec* shared, GLDTextureRec* texture, uint32_t face, uint32_t level,
                          uint32_t format, uint32_t type, void* dst, uint32_t dstRowBytes, uint32_t x, uint32_t y,
                          uint32_t width, uint32_t height)
{
    // x and y offset the destination too, so dst must point at the start of a full image, not at a
    // buffer for the rectangle alone.
    return ReadLevel(shared, texture, face, level, format, type, dst, dstRowBytes, {x, y, width, height, false});
}

int gldGetTextureLevelImage(GLDSharedRec* shared, GLDTextureRec* texture, uint32_t face, uint32_t level)
{
    if (face >= kGLDTextureMaxFaces || level >= kGLDTextureLevels)
        return kGLDBadValue;
    // Depth still owed a resolve has to be settled before the read, or the copy would return stale
    // values.
    if (texture->renderView && glrTextureOwesDepthResolve(texture))
    {
        // Held while a context is picked from the shared list and used, and released at the end of
        // this block, before the level is read.
        GLRSharedLock lock(shared);
        GLDContextRec* context = shared->contexts ? shared->contexts->context : nullptr;
        if (!context)
            return kGLRErrorNoContext;
        // The resolve is GPU work, so it is followed by a finish before the copy below looks at
        // the storage.
        resolveDepthBuffer(context, true, texture, 0, false, false);
        glrFinishIfNeeded(context);
    }
    const GLDTextureLevelRec& L = texture->state->levels[face][level];
    uint32_t rowBytes = 0, pixelBytes = 0, skip = 0;
    // The level's own format, type and size give the row bytes, with no pixel store applied, and
    // the image goes back to the level's recorded data pointer.
    glrPixelSettings(L.format, L.type, L.width, L.height, &rowBytes, &pixelBytes, &skip, nullptr, kGLRPixelSettings2D);
    return glrGetTextureLevel(shared, texture, face, level, L.format, L.type,
                              reinterpret_cast<void*>(static_cast<uintptr_t>(L.data)), rowBytes);
}

void glrFlushTextureData(GLDSharedRec* shared, GLDTextureRec* texture)
{
    if (!shared->device || !(shared->device->deviceFlags & 0x80))
        return;
    // The index is used as it stands; unlike RowOf, this does not choose a format first.
    const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(texture->formatIndex);
    if (!row)
        return;
    // Only level 0 of face 0 is flushed, whichever level the caller was reading.
    const GLDTextureLevelRec& L = texture->state->levels[0][0];
    const uint32_t border = 2u * L.border;
    const uint32_t rows = L.height > border ? L.height - border : 0;
    const uint32_t width = L.width > border ? L.width - border : 0;
    // Rows are spaced by rowLength, but only the visible width is flushed: width 100, rowLength
    // 128 and 4 bytes per pixel flush 400 bytes every 512.
    const uint32_t length = L.rowLength ? L.rowLength : L.width;
    uint8_t* p = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(L.data));
    if (!p)
        return;
    for (uint32_t r = 0; r < rows; ++r)
        glrFlushMemory(nullptr, p + uint64_t(r) * row->bpp * length, uint64_t(width) * row->bpp);
}

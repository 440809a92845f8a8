// Sub-image updates and mipmap generation of a loaded texture, carried out by the kernel driver in
// order with the queued GPU work: the new texels are staged in the context's scratch items, chunk by
// chunk, and each chunk is one upload token naming the texture's object; mipmaps are one token.
#include <string.h>

#include <algorithm>
#include <type_traits>

#include "Gen6/buffers/DataBufferManager.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_texstate/Multisample.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/g575_texstate/TextureLevels.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/g575_texstate/TextureUnits.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/KernelObject.h"
#include "platform/GLImage.h"
#include "platform/IOSurface.h"

// Changes part of a texture level, or asks for its smaller levels, by queuing tokens instead of
// writing the texture's storage from here. An update checks the region and pixel state, loads
// dirty storage and works out source and staging strides. It then walks slices and row chunks:
// WriteChunk finds staging memory and queues the token, and the texels are copied or converted
// into that memory afterwards. Mipmap generation is called alone or at the end of an update of the
// base level. Both entry points share the level data's dirty bits and the context's sync word, and
// return 0 for a request they do not complete.
static_assert(std::is_same_v<decltype(&gldModifyTexSubImage), GLDModifyTexSubImageFunc>);
static_assert(std::is_same_v<decltype(&gldGenerateTexMipmaps), GLDGenerateTexMipmapsFunc>);
static_assert(std::is_same_v<decltype(&gldLoadTexture), GLDLoadTextureFunc>);

namespace
{

constexpr uint8_t kDirtyStorage = 0x0F;
// This bit lies inside kDirtyStorage, so a texture with nothing but 0x04 set still goes through
// the loader.
constexpr uint8_t kDirtyKept = 0x04;
constexpr uint32_t kColorIndex = 0x1900;
constexpr uint16_t kNicest = 0x1102;
constexpr uint32_t kSyncUploaded = 0x08;
constexpr uint32_t kSubImageTrailer[2] = {0x02000002, 0};

bool IsDepthBase(uint32_t format)
{
    return format == 0x1902 || format == 0x84F9;
}

// Rows stored as 4 x 4 blocks (bpp is per block), as the loader lays them out.
bool CompressedRow(const KorvaTextureInfo* row)
{
    return (row->id >= 0x20 && row->id <= 0x23) || (row->id >= 0x2C && row->id <= 0x33);
}

bool PixelTransferActive(const GLDContextRec* c)
{
    return glrGLState<uint32_t>(c, kGLDStatePixelTransferWord) != 0 ||
           (glrGLState<uint16_t>(c, kGLDStatePixelTransferOps) & 0x1FF) != 0 ||
           glrGLState<uint8_t>(c, kGLDStatePixelTransferByte) != 0;
}

bool PowerOfTwo(uint32_t n)
{
    // Clearing the lowest set bit leaves 0 for a power of two: 64 & 63 is 0, while 96 & 95 is 64.
    // Zero would pass that test, so it is excluded first.
    return n != 0 && (n & (n - 1)) == 0;
}

// The source lies inside the texture's own application memory.
bool InsideOwnMemory(const GLDTextureRec* t, uintptr_t source)
{
    const sIOClientShared* h = t->header;
    if (!h)
        return false;
    uint64_t base = 0, length = 0;
    if (h->kind == kGLRKernelKindClientMemory)
    {
        base = t->descriptor.address;
        length = t->descriptor.wordA;
    }
    else if (h->kind == kGLRKernelKindOutOfLine)
    {
        base = t->descriptor.address;
        length = t->descriptor.word30;
    }
    else
        return false;
    // Testing source >= base first keeps the unsigned subtraction from wrapping, and comparing the
    // difference avoids forming base + length. With base 0x1000 and length 0x100, 0x10FF is inside
    // and 0x1100 is not.
    return source >= base && source - base < length;
}

// Converts rows of (format, type) into the row's layout.
void Convert(GLDContextRec* c, const KorvaTextureInfo* row, uint32_t format, uint32_t type, const uint8_t* src,
             uint32_t srcPitch, uint8_t* dst, uint32_t dstPitch, uint32_t width, uint32_t rows)
{
    GLGProcessDescriptor d = {};
    d.source.pointer = reinterpret_cast<uintptr_t>(src);
    d.source.rowBytes = srcPitch;
    glgConvertType(format, type, &d.source.format, &d.source.type);
    d.destination.pointer = reinterpret_cast<uintptr_t>(dst);
    d.destination.rowBytes = dstPitch;
    d.destination.format = row->cf;
    d.destination.type = row->ct;
    d.destination.flags = row->flags;
    d.width = width;
    d.height = rows;
    d.mask = 0x73FFFFFFu;
    glgProcessPixelsWithProcessor(&c->imageProcessor, nullptr, &d);
}

// One chunk's staging area, token and patch entry; false (nothing written, no user left) when no
// scratch item, command space or patch entry can be had.
bool WriteChunk(GLDContextRec* c, GLDTextureRec* t, const uint32_t (&payload)[kGLRSubImageEntryDwords - 3],
                uint32_t bytes, uint8_t** staging)
{
    DataBufferManager* manager = c->hw.dataBuffers;
    uint32_t offset = 0;
    void* area = manager ? GetOffsetIntoScratchBuffer(manager, c, bytes, &offset) : nullptr;
    if (!area)
        return false;
    uint32_t p[kGLRSubImageEntryDwords - 3];
    memcpy(p, payload, sizeof p);
    // The caller leaves words 1 and 2 at 0, because the scratch item and the offset in it are
    // known only once the space has been taken.
    p[1] = GetKernelHandleForScratchBuffer(manager);
    p[2] = offset;
    sIOClientShared* const users[2] = {t->header, nullptr};
    if (!glrWriteObjectToken(c, kGLRSubImageReserve, kGLRTokenSubImage, true, p, kGLRSubImageEntryDwords - 3, users,
                             kSubImageTrailer, 2))
    {
        // The item's user goes again: no token carries it.
        const MemoryBufferList* list = manager->scratchLists[manager->scratchIndex];
        if (list && list->header)
            glrLetGoKernelObject(c->shared, list->header);
        return false;
    }
    // The token carries the item's user.
    glrGiveBufferUser(c, manager->scratchLists[manager->scratchIndex]->header);
    *staging = static_cast<uint8_t*>(area);
    return true;
}

// A size without the border on both sides (the field is 0 when the size has no border, else 2).
int64_t Unbordered(uint32_t size, uint32_t field, uint32_t border)
{
    // Signed arithmetic lets a border larger than the size go negative and be clamped: 66 with
    // border 1 gives 64, 1 with border 1 gives 0.
    const int64_t n = int64_t(size) - int64_t(field) * border;
    return n > 0 ? n : 0;
}

} // namespace

// Coordinates start at 0 inside the border. An empty region passes, even at the far edge where x +
// width equals w, so a caller that needs texels must refuse zero sizes itself, as
// gldModifyTexSubImage does.
bool glrRegionInsideLevel(const GLDTextureStateRec* T, uint32_t face, uint32_t level, int64_t x, int64_t y, int64_t z,
                          int64_t width, int64_t height, int64_t depth)
{
    if (face >= kGLDTextureMaxFaces || level >= kGLDTextureLevels)
        return false;
    const GLDTextureLevelRec& L = T->levels[face][level];
    const int64_t w = Unbordered(L.width, 2, L.border);
    int64_t h = Unbordered(L.height, (T->dimensions >> 1) & 3, L.border);
    int64_t d = Unbordered(L.depth, (T->dimensions >> 3) & 3, L.border);
    // A 1D array keeps its layer count in the height: a borderless level 64 wide and 10 high is
    // tested as 64 x 1 x 10.
    if ((T->dimensions & kGLDDimensionArray) && !(T->dimensions & kGLDDimensionHeight))
    {
        d = h;
        h = 1;
    }
    return x >= 0 && y >= 0 && z >= 0 && width >= 0 && height >= 0 && depth >= 0 && x + width <= w &&
           y + height <= h && z + depth <= d;
}

// Returns 1 when the update was queued, and 2 when it was queued and the texture had dirty bits
// other than 0x04 on entry. A result of 0 does not mean that nothing was queued: when a later
// chunk cannot be written, the earlier ones already stand in the command stream.
int gldModifyTexSubImage(GLDContextRec* c, GLDTextureRec* t, uint32_t face, uint32_t level, int32_t x, int32_t y,
                         int32_t z, int32_t width, int32_t height, int32_t depth, uint32_t format, uint32_t type,
                         const void* pixels, uint32_t internalImage, uint32_t extra)
{
    const GLDTextureStateRec* T = t->state;
    GLDTextureLevelDataRec* L = t->levelData;
    if (face >= kGLDTextureMaxFaces || level >= kGLDTextureLevels || !(T->levelsPresent[face] & (1u << level)))
        return 0;
    if (x < 0 || y < 0 || z < 0 || width <= 0 || height <= 0 || depth <= 0 || !pixels)
        return 0;
    const bool array1D = (T->dimensions & kGLDDimensionArray) && !(T->dimensions & kGLDDimensionHeight);
    if (array1D)
    {
        // Layers arrive in y and height: y = 5 with height 3 becomes z = 5 with depth 3. The swap
        // must precede the region test, which expects layers in z.
        z = y;
        depth = height;
        y = 0;
        height = 1;
    }
    // A region past the level would be written past it.
    if (!glrRegionInsideLevel(T, face, level, x, y, z, width, height, depth))
        return 0;
    if (PixelTransferActive(c) || format == kColorIndex || extra != 0)
        return 0;

    // Sampled before the load and the resolve, which may change the bits; the result code and the
    // restored 0x04 bit depend on the entry value.
    const uint8_t dirtyBefore = L->dirty;
    bool loaded = false;
    if (L->dirty & kDirtyStorage)
    {
        loaded = true;
        if (!glrLoadShrSysTexture(c->shared, t))
            return 0;
    }
    const bool depthTexture = IsDepthBase(T->baseFormat);
    if (depthTexture && glrTextureOwesDepthResolve(t))
        resolveDepthBuffer(c, true, t, 0, loaded, true);
    // Set again so that a later exit with 0 leaves the bit standing; it is cleared just before the
    // successful return.
    if (dirtyBefore & kDirtyKept)
        L->dirty |= kDirtyKept;
    const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(t->formatIndex);
    if (!row || !t->header || row->bpp == 0)
        return 0;
    // Direct means the source bytes already have the stored layout. A type of 0 counts as a match,
    // and a depth format is sent through conversion even when it equals the row's.
    const bool direct = !IsDepthBase(format) && format == row->format && (type == row->type || type == 0);
    const bool compressed = CompressedRow(row);
    const bool compressedConvert = compressed && !direct;

    GLRPixelStore unpack = {};
    if (c->frameworkValueA)
        memcpy(&unpack, static_cast<const uint8_t*>(c->frameworkValueA) + kGLDStateUnpack, sizeof unpack);
    const bool volume = (T->dimensions & (kGLDDimensionDepth | kGLDDimensionArray)) != 0;
    uint32_t srcRowBytes = 0, pixelBytes = 0, skip = 0;
    glrPixelSettings(format, type, uint32_t(width), uint32_t(height), &srcRowBytes, &pixelBytes, &skip,
                     internalImage ? nullptr : &unpack, volume ? kGLRPixelSettings3D : kGLRPixelSettings2D);
    const uint8_t* source = static_cast<const uint8_t*>(pixels) + skip;
    // An explicit image byte count wins over an image height, and both win over the region's
    // height. With 256-byte rows, a height of 64 gives 16384 bytes per slice and an image height
    // of 100 gives 25600.
    uint64_t sliceBytes = uint64_t(srcRowBytes) * uint32_t(height);
    if (!internalImage && unpack.imageBytes > 0)
        sliceBytes = uint32_t(unpack.imageBytes);
    else if (!internalImage && unpack.imageHeight > 0)
        sliceBytes = uint64_t(srcRowBytes) * uint32_t(unpack.imageHeight);
    if (array1D)
        sliceBytes = srcRowBytes;

    if (InsideOwnMemory(t, reinterpret_cast<uintptr_t>(source)))
        return 0;
    if (t->header->kind == kGLRKernelKindIOSurface)
    {
        IOSurfaceRef surface = reinterpret_cast<IOSurfaceRef>(static_cast<uintptr_t>(T->ioSurface));
        const uint32_t accelerator = c->shared && c->shared->device ? c->shared->device->service : 0;
        IOSurfaceBindAccelOnPlane(surface, accelerator, 0, T->surfacePlane);
    }

    uint32_t w = uint32_t(width), h = uint32_t(height), X = uint32_t(x), Y = uint32_t(y);
    uint32_t pixelRows = h, pixelWidth = w, pixelRowBytes = srcRowBytes;
    // From here w, h, X and Y count blocks and srcRowBytes spans four pixel rows: a 10 x 6 update
    // at (8, 4) becomes 3 x 2 blocks at (2, 1). The pixel figures were saved above because
    // conversion still works in pixels.
    if (compressed)
    {
        srcRowBytes *= 4;
        h = std::max<uint32_t>(1, (h + 3) / 4);
        w = std::max<uint32_t>(1, (w + 3) / 4);
        X /= 4;
        Y /= 4;
    }
    const uint32_t bpp = row->bpp;
    const uint32_t pitch = (bpp * w + 3) & ~3u;
    // The converter is given pixel rows, so a block row's bytes are spread over four of them: 10
    // pixels at 8 bytes per block make 3 * 8 / 4 = 6 bytes, and four such rows fill the 24-byte
    // pitch.
    const uint32_t convertPitch = compressedConvert ? (pixelWidth + 3) / 4 * bpp / 4 : pitch;

    DataBufferManager* manager = c->hw.dataBuffers;
    const uint32_t item = manager ? GetScratchItemSize(manager, c) : 0;
    if (manager)
        SetScratchBufferPitch(c, pitch);
    // A chunk takes as many whole rows as one item holds: with 65536 bytes and a pitch of 1024
    // that is 64, so 200 rows go as 64, 64, 64 and 8.
    const uint32_t rowsPerToken = pitch ? item / pitch : 0;
    // No row fits one item: the update cannot be staged, so it is the framework's.
    if (rowsPerToken == 0)
        return 0;

    uint32_t slice0x = 0, slice0y = 0, levelW = 0, levelH = 0;
    const bool laidOut = (t->header->kind == kGLRKernelKindStandard || t->header->kind == kGLRKernelKindOutOfLine) &&
                         t->layoutBlock;
    const GLRLevelRecord* record = laidOut ? glrLayoutLevelRecord(t->layoutBlock, face, level) : nullptr;
    if (record)
    {
        levelW = record->width;
        levelH = record->height;
    }
    for (uint32_t s = uint32_t(z); s < uint32_t(z) + uint32_t(depth); ++s)
    {
        if (record)
        {
            const uint32_t* slices = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(t->layoutBlock) +
                                                                       kGLRLayoutSliceTable + record->sliceOffset);
            // The table holds an x, y pair per slice, so slice 3 reads words 6 and 7. A slice past
            // the record's depth has no pair and gets 0, 0.
            const bool known = s < std::max<uint32_t>(1, record->depth);
            slice0x = known ? slices[2 * s] : 0;
            slice0y = known ? slices[2 * s + 1] : 0;
        }
        const uint8_t* sliceSource = source + uint64_t(s - uint32_t(z)) * sliceBytes;
        for (uint32_t r0 = 0; r0 < h; r0 += rowsPerToken)
        {
            const uint32_t rows = std::min(rowsPerToken, h - r0);
            const uint32_t payload[kGLRSubImageEntryDwords - 3] = {
                t->header->identifier, 0, 0, X, Y + r0, s, w, rows, face, level, pitch, bpp, w, h,
                slice0x, slice0y, levelW, levelH};
            uint8_t* staging = nullptr;
            if (!WriteChunk(c, t, payload, rows * pitch, &staging))
                return 0;
            const uint8_t* from = sliceSource + uint64_t(r0) * srcRowBytes;
            // When converting to blocks the source advances by pixel rows, and the last chunk is
            // cut to the rows that exist: 10 pixel rows make 3 block rows, and at 2 per token the
            // chunks convert 8 and then 2.
            if (direct)
                for (uint32_t r = 0; r < rows; ++r)
                    memcpy(staging + uint64_t(r) * pitch, from + uint64_t(r) * srcRowBytes, uint64_t(bpp) * w);
            else if (compressedConvert)
                Convert(c, row, format, type, sliceSource + uint64_t(r0) * 4 * pixelRowBytes, pixelRowBytes, staging,
                        convertPitch, pixelWidth, std::min(pixelRows - std::min(pixelRows, 4 * r0), 4 * rows));
            else
                Convert(c, row, format, type, from, srcRowBytes, staging, pitch, w, rows);
        }
    }
    c->hw.syncWord |= kSyncUploaded;
    ++glrTextureUnits(c).uploadCount;

    // With client flag 0x01 set, changing the base level also regenerates the mipmaps, so a
    // refusal there makes the whole update return 0.
    if ((T->clientFlags & 0x01) && int32_t(level) == T->baseLevel && !gldGenerateTexMipmaps(c, t, face))
        return 0;
    if (depthTexture)
    {
        if (glrTextureOwesDepthResolve(t))
            resolveDepthBuffer(c, true, t, 0, true, true);
        else
            t->uploaded = 1;
    }
    L->dirty &= static_cast<uint8_t>(~kDirtyKept);
    return (dirtyBefore & ~kDirtyKept) ? 2 : 1;
}

// Accepts borderless, non-array, single-face textures with a height above 1 and a standard kernel
// object. On success the work is one token, queued behind the uploads already written.
int gldGenerateTexMipmaps(GLDContextRec* c, GLDTextureRec* t, uint32_t face)
{
    const GLDTextureStateRec* T = t->state;
    GLDTextureLevelDataRec* L = t->levelData;
    const GLDTextureLevelRec& L0 = T->levels[0][0];
    if (L0.border || (T->dimensions & kGLDDimensionDepth) || L0.height <= 1 || (T->dimensions & kGLDDimensionArray))
        return 0;
    if ((L->dirty & kDirtyStorage) && !glrLoadShrSysTexture(c->shared, t))
        return 0;
    sIOClientShared* header = t->header;
    if (!header)
        return 0;
    if (header->kind == kGLRKernelKindDrawable)
    {
        t->descriptor.noMipmap = 1;
        return 0;
    }
    if (header->kind != kGLRKernelKindStandard || T->faceCount > 1)
        return 0;
    const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(t->formatIndex);
    const bool gen6 = (c->deviceFlags & (1u << 21)) != 0;
    const uint32_t index = t->formatIndex;
    const bool nicest = glrGLState<uint16_t>(c, kGLDStateMipmapHint) == kNicest;
    // Device flag bit 21 lifts both the exclusion of three format rows and the power-of-two rule.
    // Without it, the nicest hint is refused for 640 x 480 but not for 512 x 256.
    if (!row || !row->mip || !(gen6 || (index != 18 && index != 56 && index != 73)) ||
        !(gen6 || !nicest || (PowerOfTwo(L0.width) && PowerOfTwo(L0.height) && PowerOfTwo(std::max<uint16_t>(1, L0.depth)))))
        return 0;
    // With client flag 0x01 clear this is the smaller of the two levels: lastLevel 9 and maxLevel
    // 4 give 4. With it set, lastLevel is taken as it is.
    const uint32_t last = ((T->clientFlags & 0x01) || T->lastLevel < T->maxLevel) ? T->lastLevel
                                                                                    : static_cast<uint32_t>(T->maxLevel);
    const uint32_t payload[kGLRMipmapEntryDwords - 3] = {header->identifier, face, T->effectiveBase, last, L0.border,
                                                         nicest ? 1u : 0u};
    sIOClientShared* const users[2] = {header, nullptr};
    if (!glrWriteObjectToken(c, kGLRMipmapReserve, kGLRTokenMipmaps, true, payload, kGLRMipmapEntryDwords - 3, users))
        return 0;
    c->hw.syncWord |= kSyncUploaded;
    return 1;
}

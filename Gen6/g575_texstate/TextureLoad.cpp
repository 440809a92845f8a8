// Texture loading: the framework's entries, the choice of the kernel object's kind, the tiled layout
// of a standard object with its level records and slice tables, the uploads (row copies or image
// library conversions) and the HAL surfaces built over the object.
#include "Gen6/g575_texstate/TextureLoad.h"

#include <string.h>

#include <algorithm>
#include <type_traits>

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "Gen6/buffers/BufferObject.h"
#include "Gen6/buffers/ResourceBufferManager.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/g575_texstate/TextureLayout.h"
#include "Gen6/g575_texstate/TextureLoadShape.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/g575_texstate/TextureSurface.h"
#include "Gen6/submission/Fence.h"
#include "Gen6/submission/Flush.h"
#include "Gen6/submission/KernelObject.h"
#include "platform/GLImage.h"
#include "platform/IOSurface.h"
#include "platform/System.h"

// Brings a texture's kernel object, layout and texels into step with the framework's state.
// gldLoadTexture takes the group's lock and calls glrLoadShrSysTexture, which works out a
// LoadShape and gives it to the first path that applies: IOSurface, drawable, buffer, client
// memory, or the standard tiled object. The paths share the texture record: dirty bits choose
// between remaking and reusing, the descriptor and physical size are filled before a kernel object
// is asked for, and surfaces are built after it. Storage dirty bits are cleared at the end of a
// successful path, so a failed load leaves them set. gldModifyTexture drops objects that refer to
// client memory.
static_assert(std::is_same_v<decltype(&gldModifyTexture), GLDModifyTextureFunc>);

namespace
{

// The masks overlap: bits 0 and 1 ask for a new object, bits 0 to 3 are what a finished load
// clears, and bits 0 to 4 are what glrLoadShrSysTexture keeps while it works. A byte of 0x91
// becomes 0x11 on entry and 0x10 after the load.
constexpr uint8_t kDirtyMake = 0x03;
constexpr uint8_t kDirtyStorage = 0x0F;
constexpr uint8_t kDirtyKept = 0x1F;
constexpr uint8_t kDirtySurface = 0x80;
constexpr uint32_t kTileBytes = 4096;

// Format table indexes whose sizes the loader counts in 4 x 4 blocks instead of pixels.
bool IsCompressedIndex(uint32_t index)
{
    return (index >= 33 && index <= 36) || (index >= 45 && index <= 52);
}

// Chooses the tile shape: 512 bytes by 8 rows when true, 128 bytes by 32 rows when false. Both are
// 4096 bytes, so kTileBytes holds for either.
bool XTiled(uint32_t hardware)
{
    return hardware == 0 || hardware == 1 || hardware == 2 || hardware == 6;
}

// The 64-bit sum keeps a numerator near 4 GB from wrapping; d must not be 0 and the quotient must
// fit 32 bits. 1200 bytes in 512-byte tiles give 3.
uint32_t CeilDiv(uint64_t n, uint64_t d)
{
    return static_cast<uint32_t>((n + d - 1) / d);
}

// GL_DEPTH_COMPONENT and GL_DEPTH_STENCIL. Client data in these formats is never taken as raw
// rows: it is not referenced in place and it goes through the image library even when the format
// table names the same format.
bool IsDepthFormat(uint32_t format)
{
    return format == 0x1902 || format == 0x84F9;
}

struct Extent
{
    uint32_t width, height, depth;

    bool operator==(const Extent& o) const { return width == o.width && height == o.height && depth == o.depth; }
};

// A size above 1 loses the border on both sides.
uint32_t LessBorder(uint32_t n, uint32_t border)
{
    const uint32_t b = 2u * border;
    // With a border of 1, 66 gives 64. A size no larger than its two borders gives 1 instead of
    // wrapping below zero, and 0 stays 0.
    return n > 1 ? (n > b ? n - b : 1) : n;
}

// An empty level keeps its zeros, so it can never equal a ChainLevel extent, whose sizes are at
// least 1.
Extent Unbordered(const GLDTextureLevelRec& level)
{
    return {LessBorder(level.width, level.border), LessBorder(level.height, level.border),
            LessBorder(level.depth, level.border)};
}

// The sizes the loader works with after the border, rectangle, array and block adjustments; image is
// level 0 of face 0 in pixels without its border.
struct LoadShape
{
    // Counted in slot units: blocks for a compressed format, and a 1D array's layers moved into
    // depth. A 256 x 10 1D array has width 256, height 1, depth 10 here, while image still says
    // 256 x 10 x 1.
    uint32_t width, height, depth;
    // first and last are absolute level numbers and levels is their count, last - first + 1. Code
    // that places slots must pass the absolute number, since positions are counted from level 0.
    uint32_t first, last, levels, faces;
    bool compressed;
    uint32_t samples;
    bool hasHeight, hasDepth, array;
    Extent image;
};

// Level l of a complete chain in pixels: the halved image, layers and a 1D array's rows kept.
Extent ChainLevel(const LoadShape& s, uint32_t l)
{
    // A 100 x 50 image gives 12 x 6 at level 3. The shift needs l below 32, which LoadStandard's
    // limit on the last level ensures.
    auto halved = [l](uint32_t n) { return std::max<uint32_t>(1, n >> l); };
    return {halved(s.image.width), s.hasHeight ? halved(s.image.height) : s.image.height,
            s.hasDepth ? halved(s.image.depth) : s.image.depth};
}

// A size in pixels as the slots count it: a 1D array's rows are its layers, compressed rows count blocks.
Extent InSlotUnits(Extent e, const LoadShape& s)
{
    // Layers must leave the height before the block rounding, which would otherwise divide them by
    // four. A 10 x 6 compressed level becomes 3 x 2 blocks.
    if (s.array && !s.hasHeight)
        e = {e.width, 1, e.height};
    if (s.compressed)
        e = {std::max<uint32_t>(1, (e.width + 3) >> 2), std::max<uint32_t>(1, (e.height + 3) >> 2), e.depth};
    return e;
}

// Level l's slot in the loader's units: halved from the shape's size (compressed rows round up), depth
// only when the texture has depth, never below 1.
Extent SlotSize(const LoadShape& s, uint32_t l)
{
    // Halving blocks is not the same as halving pixels and then rounding: 17 pixels are 5 blocks
    // and give a level 1 slot of 3, while level 1 itself has 8 pixels, or 2 blocks. The slot can
    // therefore be larger than the level, and LoadStandard copies the smaller of the two.
    auto halve = [&](uint32_t n) {
        for (uint32_t i = 0; i < l; ++i)
            n = s.compressed ? (n + 1) >> 1 : n >> 1;
        return std::max<uint32_t>(1, n);
    };
    return {halve(s.width), halve(s.height), s.hasDepth ? halve(s.depth) : s.depth};
}

// Grows a padded extent until every slice slot of levels first..last lies inside it: narrow 3D levels
// spread their slices wider than the base level.
void CoverSlots(const GLDTextureStateRec* T, const LoadShape& s, int& W, int& H)
{
    // Four samples lie two by two, so a slot takes twice its width and height on the surface.
    const int scale = s.samples == 4 ? 2 : 1;
    for (uint32_t f = 0; f < s.faces; ++f)
        for (uint32_t l = s.first; l <= s.last; ++l)
        {
            const Extent slot = SlotSize(s, l);
            for (uint32_t slice = 0; slice < slot.depth; ++slice)
            {
                int x = 0, y = 0;
                glrLevelOffsetXY(T, static_cast<int>(s.width), static_cast<int>(s.height), static_cast<int>(s.depth),
                                 s.compressed ? 1 : 0, static_cast<int>(l), static_cast<int>(f),
                                 static_cast<int>(slice), static_cast<int>(s.samples), &x, &y);
                // A 16-wide slot at x 96 needs W of at least 112, or 128 with four samples. The
                // object's byte size comes from W and H, so a slot left outside them would be
                // written past the end of the data.
                W = std::max(W, x + scale * static_cast<int>(slot.width));
                H = std::max(H, y + scale * static_cast<int>(slot.height));
            }
        }
}

void SetDimensionWords(GLRTextureDescriptor& d, const KorvaTextureInfo* row, const LoadShape& s)
{
    d.hardwareFormat = row->hw;
    d.array = s.array ? 1 : 0;
    d.hasHeight = s.hasHeight ? 1 : 0;
    d.hasDepth = s.hasDepth ? 1 : 0;
}

// Takes slot units and stores pixels, so 25 blocks become 100. The client-memory and standard
// paths halve the result afterwards for four samples.
void SetPhysical(GLDTextureRec* texture, uint32_t width, uint32_t height, bool compressed)
{
    texture->physicalWidth = compressed ? width << 2 : width;
    texture->physicalHeight = compressed ? height << 2 : height;
}

// Callers run this before they clear the storage dirty bits, so the bits are still set while both
// surfaces are built. Keep that order when adding a path.
void BuildSurfaces(GLDSharedRec* shared, GLDTextureRec* texture)
{
    CreateGHALTextureSurface(shared, texture);
    CreateGHALRenderTextureResource(shared, texture);
}

// Ends a load whose object exists: the surfaces are built when level 0 has a size.
int FinishNamedObject(GLDSharedRec* shared, GLDTextureRec* texture)
{
    const GLDTextureLevelRec& level0 = texture->state->levels[0][0];
    if (level0.width == 0 || level0.height == 0)
        return 0;
    BuildSurfaces(shared, texture);
    texture->levelData->dirty &= static_cast<uint8_t>(~kDirtyStorage);
    return 1;
}

// A buffer texture asks for no kernel texture object: it is one row of s.width texels read through
// the buffer's own resource. When the buffer has no resource, or the state cannot be created,
// samplingState ends null and the load still returns 1.
int LoadBufferTexture(GLDSharedRec* shared, GLDTextureRec* texture, const KorvaTextureInfo* row,
                      const LoadShape& s)
{
    GLRTextureDescriptor& d = texture->descriptor;
    auto* buffer = reinterpret_cast<GLDBufferRec*>(static_cast<uintptr_t>(texture->levelData->buffer));
    glrStampTextureId(shared, texture);
    SetPhysical(texture, s.width, s.height, false);
    d.tilesPerRow = 0;
    d.tiling = 3;
    SetDimensionWords(d, row, s);
    texture->clientRowBytes = row->bpp;
    // buffer->data cannot be null here, because glrLoadShrSysTexture takes the width from it and
    // refuses a width of 0. A partial last texel is dropped: 1000 bytes at 16 a texel count 62.
    texture->bufferTexels = row->bpp ? buffer->data->size / row->bpp : 0;
    if (texture->levelData->dirty & kDirtyStorage)
    {
        g575SafeReleaseGHALSurface(shared, texture, false);
        texture->samplingState = nullptr;
    }
    GHAL3D::CBufferResource* resource =
        buffer->plugin && buffer->plugin->resource ? buffer->plugin->resource->resource : nullptr;
    GHAL3D::CBufferState* state = nullptr;
    if (resource)
    {
        if (GHAL3D::Failed(GHAL3D::CBufferState::Create(static_cast<GHAL3D::SURFACE_FORMAT>(row->sfmt), 0, s.width,
                                                        resource, state)))
            state = nullptr;
        // The buffer's own record (or its parent's) takes the sampling record whole.
        auto* record = static_cast<GLRSurfacePatchRecord*>(resource->GetClientDataPointer());
        if (record)
        {
            // Starts from an empty record, so nothing an earlier texture left on the same buffer
            // survives the assignment below.
            GLRSurfacePatchRecord sampling = {};
            // buffer->plugin is known to be non-null, since resource was reached through it.
            sampling.header = buffer->plugin->header;
            sampling.clientRowBytes = texture->clientRowBytes;
            *record = sampling;
        }
    }
    texture->samplingState = state;
    texture->levelData->dirty &= static_cast<uint8_t>(~kDirtyStorage);
    return 1;
}

// Flushes the client rows the GPU reads unless the framework says they need none.
void FlushClientRows(const GLDTextureStateRec* T, uint64_t data, uint32_t rows, uint32_t rowBytes, uint32_t pitch)
{
    if (T->clientFlags & 0x04)
        return;
    // Each row is flushed for its own bytes only; with a pitch of 512 and rows of 400 bytes, the
    // 112 bytes between rows are left alone.
    for (uint32_t r = 0; r < rows; ++r)
        glrFlushMemory(nullptr, reinterpret_cast<void*>(static_cast<uintptr_t>(data + uint64_t(r) * pitch)), rowBytes);
}

// Client-memory reference (kind 6) or out-of-line object (kind 9): -1 when neither applies.
int LoadClientMemory(GLDSharedRec* shared, GLDTextureRec* texture, const KorvaTextureInfo* row, LoadShape s,
                     bool rect)
{
    // Returns 1 when loaded, 0 when the load fails, and -1 to send the caller on to LoadStandard.
    // Every -1 comes before the texture record is changed, so the standard path never sees a
    // half-filled descriptor; keep it so when adding conditions.
    const GLDTextureStateRec* T = texture->state;
    GLRTextureDescriptor& d = texture->descriptor;
    GLDTextureLevelDataRec* L = texture->levelData;
    const bool clientStorage = (T->clientFlags & 0x08) != 0;
    // A texture that is not a rectangle qualifies only as a single 2D face with the client storage
    // flag set. Rectangles go on without that flag.
    const bool plain2D = (T->dimensions & kGLDDimensionHeight) == 4 && !(T->dimensions & kGLDDimensionDepth) &&
                         s.faces == 1 && clientStorage;
    if (!rect && !plain2D)
        return -1;
    const GLDTextureLevelRec& level0 = T->levels[0][0];
    const uint32_t index = texture->formatIndex;
    // These two formats take an even number of pixels a row, so a width of 5 counts as 6 in the
    // length, the flushes and the level record.
    const uint32_t width = s.width + ((s.width & 1) && (index == 37 || index == 38) ? 1 : 0);
    const uint32_t rowLength = level0.rowLength ? level0.rowLength : width;
    const uint32_t pixelBytes = glrPixelBytes(level0.format, level0.type);
    const uint64_t clientPitch = uint64_t(pixelBytes) * rowLength;
    // The last row ends at the width, not at the pitch. For 100 x 10 pixels of 4 bytes with a row
    // length of 128, the pitch is 512 and the length 9 * 512 + 400 = 5008. The products stay in 64
    // bits until they are checked against the 32-bit limit below.
    const uint64_t length64 = uint64_t(s.height - 1) * clientPitch + uint64_t(pixelBytes) * width;
    const uint64_t data = level0.data;
    // The client's bytes are used as they are, with no conversion step, so format and type must be
    // exactly the table's. Compressed data (type 0) and depth data go to LoadStandard instead.
    const bool match = level0.type != 0 && !IsDepthFormat(level0.format) && row->format == level0.format &&
                       row->type == level0.type;
    if (!match || data == 0 || pixelBytes == 0 || length64 > 0xFFFFFFFFu || clientPitch > 0xFFFFFFFFu)
        return -1;
    const uint32_t length = static_cast<uint32_t>(length64);
    // The texture range is referenced whole when the data lies inside it.
    uint64_t base = data;
    uint32_t span = length;
    const uint64_t rangeBase = T->rangeBase;
    // A zero or negative length counts as no range, and then just the image itself is referenced.
    const uint64_t rangeLength = T->rangeLength > 0 ? static_cast<uint64_t>(T->rangeLength) : 0;
    if (rangeLength && data >= rangeBase && data + length <= rangeBase + rangeLength)
    {
        base = rangeBase;
        span = static_cast<uint32_t>(rangeLength);
    }

    // 0x85BF is GL_STORAGE_SHARED_APPLE: the rows are referenced where they lie, hence tiling 0
    // and the client's own pitch. Address and pitch must both be multiples of 32, so a pitch of
    // 512 qualifies and one of 400 does not.
    if (T->storageHint == 0x85BF && (T->dimensions & kGLDDimensionRectangle) && !(T->flags & kGLDTextureUnnormalised) &&
        data % 32 == 0 && clientPitch % 32 == 0)
    {
        if (L->dirty & kDirtyMake)
        {
            glrStampTextureId(shared, texture);
            SetPhysical(texture, s.width, s.height, s.compressed);
            SetDimensionWords(d, row, s);
            d.tiling = 0;
            if (!glrGetKernelTextureAGPRef(shared, texture, data, base, span))
                return 0;
            texture->clientRowBytes = static_cast<uint32_t>(clientPitch);
            BuildSurfaces(shared, texture);
            L->dirty &= static_cast<uint8_t>(~kDirtyStorage);
        }
        // Outside the test above on purpose: the texels stay in client memory, so a load that
        // keeps its object must still flush what the CPU wrote there.
        FlushClientRows(T, data, s.height, pixelBytes * width, static_cast<uint32_t>(clientPitch));
        return 1;
    }

    // The level masks have 16 bits, so a base level of 16 or more is replaced by 0 before the
    // shift.
    const uint32_t baseLevel = T->effectiveBase < 16 ? T->effectiveBase : 0;
    // 0x85BE is GL_STORAGE_CACHED_APPLE. The out-of-line object is chosen only when the base level
    // is marked new; otherwise the standard path handles the load.
    if (!(T->storageHint == 0x85BE && data % 32 == 0 && clientPitch % 32 == 0 &&
          (T->levelsNew[0] & (1u << baseLevel))))
        return -1;

    const bool x = XTiled(row->hw);
    const uint32_t tileWidth = x ? 512 : 128, tileRows = x ? 8 : 32;
    d.tiling = x ? 2 : 3;
    int w = static_cast<int>(s.width), h = static_cast<int>(s.height);
    if (index == 18 || index == 56 || index == 73)
    {
        d.tiledClientStore = 0;
        if (clientStorage)
            d.noMipmap = 1;
    }
    else
    {
        // With tiledClientStore set, w and h grow to hold the whole level chain. Without it they
        // stay the size of the one image, and client storage then also sets noMipmap.
        d.tiledClientStore = clientStorage && row->mip ? 1 : 0;
        if (!d.tiledClientStore && clientStorage)
            d.noMipmap = 1;
        if (d.tiledClientStore)
            glrComputeBufferWidthHeight(T, &w, &h, static_cast<int>(s.depth), static_cast<int>(s.faces),
                                        static_cast<int>(s.levels), s.compressed, static_cast<int>(s.samples));
    }
    // For 300 x 200 pixels of 4 bytes in 512 x 8 tiles, 1200 bytes need 3 tiles a row and 200 rows
    // need 25 tile rows, giving 3 * 25 * 4096 = 307200 bytes at a pitch of 1536.
    const uint32_t tilesPerRow = CeilDiv(uint64_t(w) * pixelBytes, tileWidth);
    const uint64_t size = uint64_t(CeilDiv(static_cast<uint32_t>(h), tileRows)) * tilesPerRow * kTileBytes;
    if (size > 0xFFFFFFFFu)
        return 0;
    texture->clientRowBytes = 0;
    if (L->dirty & kDirtyMake)
    {
        glrStampTextureId(shared, texture);
        SetPhysical(texture, static_cast<uint32_t>(w), static_cast<uint32_t>(h), s.compressed);
        if (s.samples == 4)
        {
            texture->physicalWidth >>= 1;
            texture->physicalHeight >>= 1;
        }
        d.tilesPerRow = tilesPerRow;
        d.samples = s.samples;
        SetDimensionWords(d, row, s);
        if (!glrGetKernelTextureOutOfLine(shared, texture, 8, static_cast<uint32_t>(size), tileWidth * tilesPerRow,
                                          pixelBytes, base, span))
            return 0;
        texture->header->dataSize = static_cast<uint32_t>(size);
        texture->header->held |= 2;
        if (texture->layoutBlock)
        {
            GLRLevelRecord* r = glrLayoutLevelRecord(texture->layoutBlock, 0, 0);
            // Steps over the border, one row and one pixel for each border texel: with a pitch of
            // 1024, 4-byte pixels and a border of 1, the image starts 1028 bytes in.
            const uint64_t address = data + (clientPitch + pixelBytes) * level0.border;
            // Clearing the record also sets its sliceOffset to 0, so the level's position pair is
            // the first 8 bytes of the slice table. Those are zeroed below, which puts the only
            // slice at x 0, y 0.
            memset(static_cast<void*>(r), 0, sizeof *r);
            r->address = address;
            r->width = static_cast<uint16_t>(width);
            r->height = static_cast<uint16_t>(s.height);
            r->depth = static_cast<uint16_t>(s.depth);
            r->firstPitch = d.pitch2;
            r->rowPitch = tileWidth * tilesPerRow;
            r->bytesPerPixel = static_cast<uint16_t>(pixelBytes);
            r->hardwareFormat = static_cast<uint16_t>(row->hw);
            r->tiling = static_cast<uint16_t>(d.tiling);
            uint8_t* block = static_cast<uint8_t*>(texture->layoutBlock);
            memset(block + kGLRLayoutSliceTable, 0, 8);
            // Counted from the start of the 4096-byte page that holds base, not from base itself.
            // With base 0x10010 and an image at 0x10460 the offset is 0x460.
            const uint32_t offset = static_cast<uint32_t>(address - (base & ~uint64_t(0xFFF)));
            memcpy(block + kGLRLayoutDataOffset, &offset, 4);
        }
    }
    if (texture->header)
    {
        texture->header->held |= 1;
        // Levels with new texels enter the currentFaces mask and leave the gpuFaces mask, so none
        // of them stays in both. New levels 0x0003 turn a gpuFaces of 0x0006 into 0x0004.
        texture->header->currentFaces[0] |= T->levelsNew[0];
        texture->header->gpuFaces[0] &= static_cast<uint16_t>(~T->levelsNew[0]);
    }
    BuildSurfaces(shared, texture);
    L->dirty &= static_cast<uint8_t>(~kDirtyStorage);
    FlushClientRows(T, data, s.height, pixelBytes * width, static_cast<uint32_t>(clientPitch));
    return 1;
}

// What the upload of one slice reads of its source: rows of rowBytes bytes, copied row by row or
// converted through the image library (width pixels a row); w x h counts the slot's units, pixels the
// source's own pixels (used when pixels are packed into blocks).
struct SliceSource
{
    bool rowCopy;
    uint32_t width, rows;
    uint64_t rowBytes;
};

SliceSource SliceSourceOf(const KorvaTextureInfo* row, const GLDTextureLevelRec& level, uint32_t w, uint32_t h,
                          const Extent& pixels)
{
    SliceSource r = {};
    // A type of 0 marks data already in blocks, which has no pixel type to compare; a matching
    // format is enough for it.
    r.rowCopy = !IsDepthFormat(level.format) && level.format == row->format &&
                (level.type == row->type || level.type == 0);
    r.width = w;
    r.rows = h;
    if (r.rowCopy)
    {
        // For compressed rows w counts blocks and bpp is the size of one block: 25 blocks of 8
        // bytes make 200.
        r.rowBytes = uint64_t(w) * row->bpp;
        return r;
    }
    uint32_t format = 0, type = 0;
    glgConvertType(level.format, level.type, &format, &type);
    // Plain pixels are about to be packed into blocks, so the source is read in pixels. A level 10
    // pixels wide fills 3 blocks, or 12 pixels, and the minimum brings that back to 10 so that no
    // row is read past its end.
    if (row->ct == kGLGTypeCompressed && type != kGLGTypeCompressed)
    {
        // Block rows of compressed storage are four pixel rows.
        r.width = std::min(w * 4, pixels.width);
        r.rows = std::min(h * 4, pixels.height);
    }
    // On the conversion path this length serves only LoadStandard's bounds check; the library is
    // given the width instead.
    r.rowBytes = glrRowBytes(level.format, level.type, r.width);
    return r;
}

// Bytes of a level's client image as its record lays it out: images of the image height (or the
// height) rows of the row length (or the width), the last row only as long as the width; compressed
// data (type 0) in rows of 4 x 4 blocks. Images are the depth of a texture with depth or a 2D
// array; a one-dimensional array's layers are its rows.
uint64_t ClientImageBytes(const GLDTextureLevelRec& level, const LoadShape& s)
{
    // Zero makes LoadStandard's bounds check reject any read from an empty level.
    if (level.width == 0 || level.height == 0 || level.depth == 0)
        return 0;
    uint64_t row, last, rows = level.height, imageRows = level.height;
    if (level.type == 0)
    {
        // The row size is per pixel row, so four of them make one row of blocks. Row length and
        // image height are not used for compressed data.
        row = last = uint64_t(glrRowBytes(level.format, 0, level.width)) * 4;
        rows = imageRows = (uint64_t(level.height) + 3) / 4;
    }
    else
    {
        row = glrRowBytes(level.format, level.type, level.rowLength ? level.rowLength : level.width);
        last = glrRowBytes(level.format, level.type, level.width);
        if (level.imageHeight)
            imageRows = level.imageHeight;
    }
    const uint64_t images = s.hasDepth || (s.array && s.hasHeight) ? level.depth : 1;
    // Four images of 10 rows, with an image height of 12, a row of 512 bytes and a last row of
    // 400, take (3 * 12 + 10 - 1) * 512 + 400 = 23440 bytes. Only the last image stops at its own
    // rows.
    return ((images - 1) * imageRows + rows - 1) * row + last;
}

// Copies one slice of a level into the tiled surface, as SliceSourceOf reads it.
void UploadSlice(GLDSharedRec* shared, const KorvaTextureInfo* row, const GLDTextureLevelRec& level, const uint8_t* source,
                 uint32_t sourceStride, uint8_t* destination, uint32_t pitch, uint32_t w, uint32_t h,
                 const Extent& pixels)
{
    const SliceSource read = SliceSourceOf(row, level, w, h, pixels);
    if (read.rowCopy)
    {
        // Source and destination strides usually differ, so rows are copied one at a time and the
        // padding after each tiled row is left untouched.
        for (uint32_t y = 0; y < read.rows; ++y)
            memcpy(destination + uint64_t(y) * pitch, source + uint64_t(y) * sourceStride, read.rowBytes);
        return;
    }
    GLGProcessDescriptor descriptor = {};
    descriptor.source.pointer = reinterpret_cast<uintptr_t>(source);
    descriptor.source.rowBytes = sourceStride;
    glgConvertType(level.format, level.type, &descriptor.source.format, &descriptor.source.type);
    descriptor.destination.pointer = reinterpret_cast<uintptr_t>(destination);
    descriptor.destination.rowBytes = pitch;
    descriptor.destination.format = row->cf;
    descriptor.destination.type = row->ct;
    descriptor.destination.flags = row->flags;
    descriptor.width = read.width;
    descriptor.height = read.rows;
    descriptor.mask = 0xFFFFFFFFu;
    // The height given to the library counts pixel rows while the surface's pitch covers a row of
    // blocks, four pixel rows high. A pitch of 2048 is therefore passed as 512.
    if (row->ct == kGLGTypeCompressed && descriptor.source.type != kGLGTypeCompressed)
        descriptor.destination.rowBytes = pitch / 4;
    glgProcessPixelsWithProcessor(&shared->imageProcessor, nullptr, &descriptor);
}

// Sizes the object, makes it or waits until the GPU has finished with it, then writes the slice
// tables and uploads. Level records and slice positions are written only when the object is made,
// so a change of size, format or level range has to arrive with a make bit set.
int LoadStandard(GLDSharedRec* shared, GLDTextureRec* texture, const KorvaTextureInfo* row, const LoadShape& s)
{
    const GLDTextureStateRec* T = texture->state;
    GLDTextureLevelDataRec* L = texture->levelData;
    GLRTextureDescriptor& d = texture->descriptor;
    // Storage is reused only when a standard object with its layout block is there.
    if (!texture->header || texture->header->kind != kGLRKernelKindStandard || !texture->layoutBlock)
        L->dirty |= 1;
    // The layout block holds six faces of 14 level records.
    if (s.faces > kGLDTextureMaxFaces || s.last >= kGLRLevelRecordsPerFace)
        return 0;
    const bool make = (L->dirty & kDirtyMake) != 0;

    int W = static_cast<int>(s.width), H = static_cast<int>(s.height);
    glrComputeBufferWidthHeight(T, &W, &H, static_cast<int>(s.depth), static_cast<int>(s.faces),
                                static_cast<int>(s.levels), s.compressed, static_cast<int>(s.samples));
    // Slots are placed from level 0 whatever the base level, and may lie past the padded extent.
    CoverSlots(T, s, W, H);
    const uint32_t bpp = row->bpp;
    const bool x = XTiled(row->hw);
    const uint32_t tileWidth = x ? 512 : 128, tileRows = x ? 8 : 32;
    d.tiling = x ? 2 : 3;
    const uint32_t transfers = numberOfBlitTransfers(s.depth, s.hasDepth, s.first, s.last, s.faces);

    glrStampTextureId(shared, texture);
    SetPhysical(texture, static_cast<uint32_t>(W), static_cast<uint32_t>(H), s.compressed);
    const uint32_t tilesPerRow = CeilDiv(uint64_t(W) * bpp, tileWidth);
    const uint64_t dataBytes = uint64_t(CeilDiv(static_cast<uint32_t>(H), tileRows)) * tilesPerRow * kTileBytes;
    // The 64 spare bytes leave room for aligning the data start, and each transfer adds 8 bytes
    // for one x, y pair in the slice table. The sum is passed on as 32 bits, so anything larger is
    // refused.
    const uint64_t objectBytes = dataBytes + 64 + 8ull * transfers;
    if (objectBytes > 0xFFFFFFFFu)
        return 0;
    // W and H count samples here, two each way for every pixel, so the size in pixels is half of
    // each.
    if (s.samples == 4)
    {
        texture->physicalWidth >>= 1;
        texture->physicalHeight >>= 1;
    }
    d.samples = s.samples;
    d.tilesPerRow = tilesPerRow;
    SetDimensionWords(d, row, s);
    const uint32_t pitch = tileWidth * tilesPerRow;

    if (make)
    {
        if (!glrGetKernelTextureStandard(shared, texture, static_cast<uint32_t>(objectBytes),
                                         static_cast<uint32_t>(dataBytes), pitch, bpp, pitch))
            return 0;
    }
    else
    {
        // The GPU may still read the object: wait for its last use (kinds 2, 8 and 9 keep it at 12).
        const uint32_t stamp = texture->header->stampKind29;
        // Writing before this stamp has passed would change texels under work already submitted,
        // so the wait must stay ahead of the uploads below.
        if (!glrCheckTimeStampShared(shared, stamp))
        {
            const uint64_t in[1] = {stamp};
            IOConnectCallMethod(shared->connection, kGLRSharedSelectorWaitStamp, in, 1, nullptr, 0, nullptr, nullptr,
                                nullptr, nullptr);
        }
        texture->header->held = 1;
        texture->header->stateBits = 0;
    }
    // Read only now, because making the object can replace the layout block.
    uint8_t* block = static_cast<uint8_t*>(texture->layoutBlock);
    if (!block)
        return 0;

    // Slice tables: each level's positions follow the previous level's.
    uint32_t running = 0;
    for (uint32_t f = 0; f < s.faces; ++f)
        for (uint32_t l = s.first; l <= s.last; ++l)
        {
            glrLayoutLevelRecord(block, f, l)->sliceOffset = running;
            // Must agree with the depth SlotSize gives, since the positions written later fill
            // exactly this room. A 3D texture 8 deep with levels 0 to 3 has slice offsets 0, 64,
            // 96 and 112, and running ends at 120.
            const uint32_t depth = s.hasDepth ? std::max<uint32_t>(1, l < 32 ? s.depth >> l : 0) : s.depth;
            running += 8 * depth;
        }
    const uintptr_t blockAddress = reinterpret_cast<uintptr_t>(block);
    // 0xD63 is 0xD24 plus 63, so the mask rounds up to a multiple of 64. The address is what gets
    // aligned, not the offset, hence the block address added and taken off again. For a block on a
    // 64-byte boundary and running at 120, the data starts at 3520.
    const uint32_t dataOffset =
        static_cast<uint32_t>(((blockAddress + 0xD63 + running) & ~uintptr_t(63)) - blockAddress);
    memcpy(block + kGLRLayoutDataOffset, &dataOffset, 4);
    uint8_t* data = block + dataOffset;

    const int compressed = s.compressed ? 1 : 0;
    for (uint32_t f = 0; f < s.faces; ++f)
    {
        // A new object takes every level marked new. A reused one already holds the rest, so only
        // levels also waiting in levelsToUpload are written.
        const uint16_t mask = make ? T->levelsNew[f] : static_cast<uint16_t>(T->levelsNew[f] & L->levelsToUpload[f]);
        // Collects the levels really written. Those passed over below keep their levelsToUpload
        // bits and are not marked current.
        uint16_t copied = 0;
        for (uint32_t l = s.first; l <= s.last; ++l)
        {
            const Extent slot = SlotSize(s, l);
            const uint32_t w = slot.width, h = slot.height, depth = slot.depth;
            int lx = 0, ly = 0;
            glrLevelOffsetXY(T, static_cast<int>(s.width), static_cast<int>(s.height), static_cast<int>(s.depth),
                             compressed, static_cast<int>(l), static_cast<int>(f), 0, static_cast<int>(s.samples),
                             &lx, &ly);
            GLRLevelRecord* record = glrLayoutLevelRecord(block, f, l);
            uint32_t* slices = reinterpret_cast<uint32_t*>(block + kGLRLayoutSliceTable + record->sliceOffset);
            if (make)
            {
                // The CPU address of the level's first slice: at x 128, y 64, with 4 bytes a unit
                // and a pitch of 2048, it lies 512 + 131072 = 131584 bytes past the data start.
                record->address = reinterpret_cast<uintptr_t>(data) + uint64_t(lx) * bpp + uint64_t(ly) * pitch;
                record->width = static_cast<uint16_t>(w);
                record->height = static_cast<uint16_t>(h);
                record->depth = static_cast<uint16_t>(depth);
                record->zero0C = 0;
                record->zero14 = 0;
                record->firstPitch = pitch;
                record->rowPitch = pitch;
                record->bytesPerPixel = static_cast<uint16_t>(bpp);
                record->hardwareFormat = static_cast<uint16_t>(d.hardwareFormat);
                record->tiling = static_cast<uint16_t>(d.tiling);
                for (uint32_t slice = 0; slice < depth; ++slice)
                {
                    int sx = 0, sy = 0;
                    glrLevelOffsetXY(T, static_cast<int>(s.width), static_cast<int>(s.height),
                                     static_cast<int>(s.depth), compressed, static_cast<int>(l),
                                     static_cast<int>(f), static_cast<int>(slice), static_cast<int>(s.samples), &sx,
                                     &sy);
                    // Positions are kept in slot units, pixels or blocks, and are turned into
                    // bytes only at the upload.
                    slices[2 * slice] = static_cast<uint32_t>(sx);
                    slices[2 * slice + 1] = static_cast<uint32_t>(sy);
                }
            }
            // Tested after the record is written, because a new object needs records for all its
            // levels, including those with no texels yet.
            if (!(mask & (1u << l)))
                continue;
            // Only a level the face holds, of the size its slot expects, is read; its rows must hold its width.
            const GLDTextureLevelRec& level = T->levels[f][l];
            const Extent own = Unbordered(level);
            // For a 100 x 50 image, level 1 must be exactly 50 x 25 without its border. A level
            // that does not fit the chain is passed over without failing the load.
            if (!(T->levelsPresent[f] & (1u << l)) || level.data == 0 || !(own == ChainLevel(s, l)) ||
                (!s.compressed && level.rowLength && level.rowLength < level.width))
                continue;
            const Extent units = InSlotUnits(own, s);
            const uint32_t cw = std::min(w, units.width), ch = std::min(h, units.height);
            const uint32_t cd = std::min(depth, units.depth);
            const uint32_t border = level.border;
            uint32_t stride;
            if (s.compressed)
            {
                stride = glrRowBytes(level.format, level.type, level.width);
                // Data already in blocks steps by a row of blocks, four times the per-pixel-row
                // size. Pixels still to be compressed step by single pixel rows.
                if (level.type == 0)
                    stride *= 4;
            }
            else
                stride = glrRowBytes(level.format, level.type, level.rowLength ? level.rowLength : level.width);
            // Bytes from the client pointer to the first texel inside the border. For a 66 x 66
            // level of 4-byte pixels with a border of 1, that is 4 + 264 = 268, and with depth one
            // whole border image of 66 * 264 bytes is added.
            uint64_t skip = 0;
            if (border)
            {
                const uint32_t pixelBytes = glrPixelBytes(level.format, level.type);
                skip = uint64_t(pixelBytes) * border;
                if (s.hasHeight)
                    skip += uint64_t(stride) * border;
                if (s.hasDepth)
                    skip += uint64_t(level.imageHeight ? level.imageHeight : level.height) * stride * border;
            }
            // A level whose client image ends before the slices would be read past it is not read.
            const uint64_t sliceStep = uint64_t(stride) * (units.height + 2 * border);
            const SliceSource read = SliceSourceOf(row, level, cw, ch, own);
            // cd and read.rows are tested first because 1 is subtracted from each. A tightly
            // packed 64 x 64 level of 4-byte pixels reaches 63 * 256 + 256 = 16384 bytes, exactly
            // its client size, and passes.
            if (cd && read.rows &&
                skip + (cd - 1) * sliceStep + uint64_t(read.rows - 1) * stride + read.rowBytes >
                    ClientImageBytes(level, s))
                continue;
            texture->uploaded = 1;
            const uint8_t* source = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(level.data)) + skip;
            for (uint32_t slice = 0; slice < cd; ++slice)
            {
                const uint8_t* from = source + uint64_t(slice) * sliceStep;
                uint8_t* to = data + uint64_t(slices[2 * slice]) * bpp + uint64_t(slices[2 * slice + 1]) * pitch;
                UploadSlice(shared, row, level, from, stride, to, pitch, cw, ch, own);
            }
            copied |= static_cast<uint16_t>(1u << l);
        }
        if (texture->header && f < 6)
        {
            texture->header->currentFaces[f] |= copied;
            texture->header->gpuFaces[f] &= static_cast<uint16_t>(~copied);
        }
        L->levelsToUpload[f] &= static_cast<uint16_t>(~copied);
    }
    BuildSurfaces(shared, texture);
    L->dirty &= static_cast<uint8_t>(~kDirtyStorage);
    if (IsTextureABig3D(texture))
        texture->header->writeBackShort = 1;
    return 1;
}

} // namespace

// Does no range check of its own: the caller keeps face and level inside the block's fixed table,
// as LoadStandard does before it starts.
GLRLevelRecord* glrLayoutLevelRecord(void* layoutBlock, uint32_t face, uint32_t level)
{
    return reinterpret_cast<GLRLevelRecord*>(static_cast<uint8_t*>(layoutBlock) + face * kGLRFaceRecordBytes +
                                             level * kGLRLevelRecordBytes);
}

// Turns a GL buffer name into the surface code asked of the kernel. GL_BACK (0x405) and
// GL_BACK_LEFT (0x402) share code 0, and names not listed, GL_FRONT among them, get 1. A depth
// texture gets 4, unless it belongs to an auxiliary buffer that has its own depth, which gives 10
// or 11.
uint32_t glrDrawableBufferCode(uint32_t buffer, bool depthTexture, bool auxiliaryDepth)
{
    if (depthTexture)
    {
        if (buffer == 0x409)
            return auxiliaryDepth ? 10 : 4;
        if (buffer == 0x40A)
            return auxiliaryDepth ? 11 : 4;
        return 4;
    }
    switch (buffer)
    {
    case 0x401:
        return 3;
    case 0x402:
    case 0x405:
        return 0;
    case 0x403:
        return 2;
    case 0x409:
        return 7;
    case 0x40A:
        return 8;
    case 0x1100:
        return 17;
    default:
        return 1;
    }
}

// Takes no lock itself; gldLoadTexture holds the group's lock around the call. The order of the
// paths matters, since a texture could satisfy the conditions of more than one.
int glrLoadShrSysTexture(GLDSharedRec* shared, GLDTextureRec* texture)
{
    const GLDTextureStateRec* T = texture->state;
    GLDTextureLevelDataRec* L = texture->levelData;
    const uint8_t D = L->dirty;
    const bool rect = (T->dimensions & kGLDDimensionRectangle) || (T->flags & kGLDTextureUnnormalised);
    const uint32_t samples = T->multisampled ? 4 : 1;
    const bool hasHeight = (T->dimensions & kGLDDimensionHeight) != 0;
    const bool hasDepth = (T->dimensions & kGLDDimensionDepth) != 0;

    if (D & kDirtySurface)
    {
        // Set only when both filters are GL_LINEAR (0x2601) and each dimension in use wraps with
        // GL_CLAMP (0x2900). This reads D's surface bit, which the mask below removes from the
        // record.
        texture->clampRectangle = T->magFilter == 0x2601 && T->minFilter == 0x2601 && T->wrap[0] == 0x2900 &&
                                          (T->wrap[1] == 0x2900 || !hasHeight) &&
                                          (T->wrap[2] == 0x2900 || !hasDepth) && T->faceCount == 1
                                      ? 1
                                      : 0;
    }
    L->dirty = D & kDirtyKept;
    if (!L->dirty)
    {
        if (D & kDirtySurface)
        {
            // With a byte of 0x80 nothing in storage changed. The bit was masked off above, so it
            // is put back for the call, and only the sampling surface is rebuilt, with no upload.
            L->dirty = kDirtySurface;
            CreateGHALTextureSurface(shared, texture);
        }
        return 1;
    }

    // gldModifyTexture resets formatIndex to 0, so it is read only after this call has settled the
    // data type.
    glrSetTextureDataType(shared, texture);
    const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(texture->formatIndex);
    if (!row)
        return 0;
    if (samples == 4 && !row->mst)
        return 0;

    LoadShape s = {};
    s.samples = samples;
    s.hasHeight = hasHeight;
    s.hasDepth = hasDepth;
    s.array = (T->dimensions & kGLDDimensionArray) != 0;
    s.faces = T->faceCount ? T->faceCount : 1;
    auto* buffer = reinterpret_cast<GLDBufferRec*>(static_cast<uintptr_t>(L->buffer));
    const bool bufferTexture = (T->flags & kGLDTextureTargetMask) == kGLDTargetBuffer && buffer;
    const GLDTextureLevelRec& level0 = T->levels[0][0];
    if (bufferTexture)
    {
        // A buffer without data gives width 0, which the test below refuses; LoadBufferTexture
        // relies on that.
        s.width = buffer->data ? buffer->data->texelWidth : 0;
        s.height = s.depth = 1;
    }
    else
    {
        s.width = level0.width;
        s.height = level0.height;
        s.depth = level0.depth;
    }
    if (s.width == 0 || s.height == 0 || s.depth == 0)
        return 0;
    // An image level 0 beyond the largest surface is refused: the layouts of larger ones do not fit
    // their arithmetic (a buffer texture is laid out as its buffer).
    if (!bufferTexture &&
        (s.width > kGLRTextureMaxSize || s.height > kGLRTextureMaxSize || s.depth > kGLRTextureMaxSize))
        return 0;
    if (!bufferTexture)
    {
        // Taken before the 1D array swap and the block rounding below, because ChainLevel compares
        // client levels in plain pixels.
        s.image = Unbordered(level0);
        s.width = s.image.width;
        s.height = s.image.height;
        s.depth = s.image.depth;
    }
    s.first = T->firstLevel;
    // A last level below the first is treated as a single level, so the count below is at least 1.
    s.last = T->lastLevel >= T->firstLevel ? T->lastLevel : T->firstLevel;
    s.compressed = IsCompressedIndex(texture->formatIndex);
    if (rect)
    {
        texture->rectangle = 1;
        texture->reciprocalWidth = 1.0f / static_cast<float>(s.width);
        texture->reciprocalHeight = 1.0f / static_cast<float>(s.height);
        s.levels = 1;
        // Also keeps the block rounding below from dividing a rectangle's size by four.
        s.compressed = false;
        s.first = s.last = 0;
    }
    else
    {
        texture->rectangle = 0;
        s.levels = s.last - s.first + 1;
    }
    // Done before the block rounding so that layers are never counted as rows of pixels: 10 layers
    // stay a depth of 10.
    if (s.array && !hasHeight)
    {
        s.depth = s.height;
        s.height = 1;
    }
    if (s.compressed)
    {
        s.width = std::max<uint32_t>(1, (s.width + 3) >> 2);
        s.height = std::max<uint32_t>(1, (s.height + 3) >> 2);
    }

    GLRTextureDescriptor& d = texture->descriptor;
    // Cleared for every path, so a texture that stops being a buffer texture does not keep its old
    // count.
    texture->bufferTexels = 0;
    if (T->flags & kGLDTextureIOSurface)
    {
        IOSurfaceRef surface = reinterpret_cast<IOSurfaceRef>(static_cast<uintptr_t>(T->ioSurface));
        const size_t perElement = IOSurfaceGetBytesPerElementOfPlane(surface, T->surfacePlane);
        glrStampTextureId(shared, texture);
        SetPhysical(texture, s.width, s.height, s.compressed);
        d.tilesPerRow = 0;
        // The tiling follows the plane's element size here, not the hardware format as in the
        // tiled paths.
        d.tiling = perElement == 16 ? 2 : 3;
        SetDimensionWords(d, row, s);
        if ((L->dirty & kDirtyMake) && !glrGetKernelTextureIOSurface(shared, texture, 9, row->bpp))
            return 0;
        return FinishNamedObject(shared, texture);
    }
    if (T->flags & kGLDTextureDrawable)
    {
        const uint32_t code =
            glrDrawableBufferCode(T->drawableBuffer, T->baseFormat == 0x1902, texture->auxiliaryDepth != 0);
        glrStampTextureId(shared, texture);
        SetPhysical(texture, s.width, s.height, s.compressed);
        d.tilesPerRow = 0;
        d.tiling = 2;
        SetDimensionWords(d, row, s);
        // Asked for on every load that gets this far, unlike the IOSurface object, which is
        // requested only when a make bit is set.
        if (!glrGetKernelTextureSurface(shared, texture, code))
            return 0;
        return FinishNamedObject(shared, texture);
    }
    if (bufferTexture)
        return LoadBufferTexture(shared, texture, row, s);
    const int client = LoadClientMemory(shared, texture, row, s, rect);
    // A result of 0 is a real failure and is returned; only -1 goes on to the standard object.
    if (client >= 0)
        return client;
    return LoadStandard(shared, texture, row, s);
}

int gldLoadTexture(GLDSharedRec* shared, GLDTextureRec* texture)
{
    GLRSharedLock lock(shared);
    GLDTextureLevelDataRec* L = texture->levelData;
    auto* buffer = reinterpret_cast<GLDBufferRec*>(static_cast<uintptr_t>(L->buffer));
    // The buffer has to be loaded before the texture, because LoadBufferTexture builds its
    // sampling state over the buffer's resource.
    if ((texture->state->flags & kGLDTextureTargetMask) == kGLDTargetBuffer && buffer && (L->dirty & 0x08) &&
        buffer->flags && *buffer->flags != 0)
    {
        if (!glrLoadSysBufferObject(shared, buffer))
            return 0;
    }
    if (!(L->dirty & kGLDTextureNeedsLoad))
        return 1;
    return glrLoadShrSysTexture(shared, texture);
}

// Acts only when bit 0 of flags is set. Objects over client memory are let go so that the next
// load refers to the client's data afresh, while a standard object stays for LoadStandard to reuse
// or remake.
int gldModifyTexture(GLDSharedRec* shared, GLDTextureRec* texture, uint32_t flags)
{
    if (!(flags & 1))
        return 0;
    texture->formatIndex = 0;
    sIOClientShared* header = texture->header;
    if (header && (header->kind == kGLRKernelKindClientMemory || header->kind == kGLRKernelKindOutOfLine))
    {
        GLRSharedLock lock(shared);
        // The surface records are detached while the object still exists, and the header is
        // cleared last, so the texture keeps no pointer to an object it has let go.
        glrDetachSurfaceRecords(texture);
        glrLetGoKernelObject(shared, header);
        texture->header = nullptr;
    }
    return 0;
}

int gldIsTextureResident(GLDSharedRec*, GLDTextureRec* texture)
{
    return texture->header != nullptr;
}

int gldSyncTexture(GLDSharedRec*, GLDTextureRec*)
{
    return 0;
}

void glrFlushMemoryForIn(void*, void* address, uint64_t length)
{
    // Writes the CPU's cached data for the range out to memory, where the GPU can read it.
    sys_dcache_flush(address, static_cast<size_t>(length));
}

// Client-image sizes (pixel, row and skip bytes under the pixel-store state), a texture's bytes per
// pixel and mip-chain size, and the bits per pixel of a framework colour-mode mask.
#include "Gen6/records/ContextRec.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/records/TextureRec.h"

namespace
{

// Answers size questions in two ways. For client images, glrPixelBytes sizes one pixel or
// compressed block, glrRowBytes builds a row from it, and glrPixelSettings applies the pixel-store
// state to get the stride and the offset of the first pixel. For textures, glrTextureSize counts
// the texels of the chain and multiplies by the bytes per pixel of the chosen format, which
// glrTexturePixelSize has set first if it is still unknown. A type of zero marks compressed data
// throughout.
constexpr uint32_t kBitmap = 0x1A00;
constexpr uint16_t kFilterNoMipmapLimit = 0x2602;

uint32_t CompressedBlockBytes(uint32_t format)
{
    return format == 0x83F0 || format == 0x83F1 || format == 0x8DBB || format == 0x8DBC ? 8 : 16;
}

uint32_t ComponentCount(uint32_t format)
{
    switch (format)
    {
    case 0x1900:
    case 0x1901:
    case 0x1902:
    case 0x1903:
    case 0x1904:
    case 0x1905:
    case 0x1906:
    case 0x1909:
    case 0x8049:
    case 0x8D94:
    case 0x8D95:
    case 0x8D96:
    case 0x8D97:
    case 0x8D9C:
        return 1;
    case 0x190A:
    case 0x8227:
    case 0x8228:
    case 0x84F9:
    case 0x85B9:
    case 0x8D9D:
        return 2;
    case 0x1907:
    case 0x80E0:
    case 0x8D98:
    case 0x8D9A:
        return 3;
    // Formats not listed count as four components, so a new format with fewer needs its own case
    // or its sizes come out too large.
    default:
        return 4;
    }
}

// Bytes of one component, 0 for a type that is not a component type.
uint32_t ComponentBytes(uint32_t type)
{
    switch (type)
    {
    case 0x1400:
    case 0x1401:
    case 0x8A4C:
        return 1;
    case 0x1402:
    case 0x1403:
    case 0x140B:
    case 0x8A4D:
        return 2;
    case 0x1404:
    case 0x1405:
    case 0x1406:
        return 4;
    default:
        return 0;
    }
}

} // namespace

// For compressed data this is the size of a block, not of a pixel. The types in the switch pack a
// whole pixel into a fixed size, so the format is ignored for them; component types multiply, as
// in type 0x1406 with format 0x1907, 4 * 3 = 12. Unknown types give 4.
uint32_t glrPixelBytes(uint32_t format, uint32_t type)
{
    if (type == 0)
        return CompressedBlockBytes(format);
    switch (type)
    {
    case 0x8032:
    case 0x8362:
    case kBitmap:
        return 1;
    case 0x8033:
    case 0x8034:
    case 0x8363:
    case 0x8364:
    case 0x8365:
    case 0x8366:
    case 0x85BA:
    case 0x85BB:
        return 2;
    case 0x8DAD:
        return 8;
    default:
        break;
    }
    if (const uint32_t bytes = ComponentBytes(type))
        return bytes * ComponentCount(format);
    return 4;
}

uint32_t glrRowBytes(uint32_t format, uint32_t type, uint32_t width)
{
    // Gives the bytes per texel row, a quarter of a row of 4x4 blocks, so that multiplying by the
    // height in texels works. Width 16 with 8-byte blocks is 4 blocks, 32 bytes, and so 8 per
    // texel row.
    if (type == 0)
        return (glrPixelBytes(format, type) * ((width + 3) >> 2)) >> 2;
    if (type == kBitmap)
        return (width + 7) >> 3;
    return glrPixelBytes(format, type) * width;
}

void glrPixelSettings(uint32_t format, uint32_t type, uint32_t width, uint32_t height, uint32_t* rowBytes,
                      uint32_t* pixelBytes, uint32_t* skipBytes, const GLRPixelStore* store, uint32_t flags)
{
    const uint32_t pixel = glrPixelBytes(format, type);
    *pixelBytes = pixel;
    // Compressed data, or a call without a store, is taken as tightly packed with nothing skipped.
    if (!store || type == 0)
    {
        *skipBytes = 0;
        *rowBytes = glrRowBytes(format, type, width);
        return;
    }
    uint32_t row;
    // An explicit row size is used exactly as given; the alignment applies only to rows worked out
    // here.
    if (store->rowBytes != 0)
        row = store->rowBytes;
    else
    {
        if (store->rowLength > 0)
            row = type == kBitmap ? (static_cast<uint32_t>(store->rowLength) + 7) >> 3
                                  : static_cast<uint32_t>(store->rowLength) * pixel;
        else
            row = glrRowBytes(format, type, width);
        // Rounds up by division, so the alignment need not be a power of two, and zero means no
        // rounding. A row length of 5 with 3-byte pixels is 15 bytes, which alignment 4 makes 16.
        if (const uint32_t a = store->alignment)
            row = (row + a - 1) / a * a;
    }
    // An explicit image size wins, then the store's image height, then the height of the image
    // itself, the last two times the aligned row.
    const uint32_t image =
        store->imageBytes != 0
            ? static_cast<uint32_t>(store->imageBytes)
            : (store->imageHeight > 0 ? static_cast<uint32_t>(store->imageHeight) : height) * row;
    // Skipped images count only when the caller sets the 3D flag. With the 16-byte row above,
    // skipping 2 rows and 3 pixels gives 32 + 9 = 41 bytes.
    const uint32_t images = (flags & kGLRPixelSettings3D) ? static_cast<uint32_t>(store->skipImages) : 0;
    const uint32_t pixels = type == kBitmap ? static_cast<uint32_t>(store->skipPixels) >> 3
                                            : static_cast<uint32_t>(store->skipPixels) * pixel;
    *rowBytes = row;
    *skipBytes = images * image + pixels + static_cast<uint32_t>(store->skipRows) * row;
}

uint8_t glrTexturePixelSize(GLDSharedRec* shared, GLDTextureRec* texture)
{
    // The table lookup needs a format index, so the first query may write to the texture record.
    if (texture->formatIndex == 0)
        glrSetTextureDataType(shared, texture);
    const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(texture->formatIndex);
    return row ? row->bpp : 0;
}

uint64_t glrTextureSize(GLDContextRec* context, GLDTextureRec* texture)
{
    const GLDTextureStateRec& state = *texture->state;
    const GLDTextureLevelRec& level = state.levels[0][0];
    // Each field is both a flag for whether the dimension exists and the number of border widths
    // to take off it. A field of 2 with border 1 turns a height of 34 into 32; a field of 0 leaves
    // the dimension alone and keeps it from being halved.
    const uint32_t heightField = (state.dimensions >> 1) & 3;
    const uint32_t depthField = (state.dimensions >> 3) & 3;
    const int64_t border = level.border;
    // The subtraction is signed, and a level smaller than its border becomes 0 instead of wrapping
    // to a huge size.
    const auto clampDim = [](int64_t n) { return static_cast<uint64_t>(n > 0 ? n : 0); };
    uint64_t w = clampDim(int64_t(level.width) - 2 * border);
    uint64_t h = clampDim(int64_t(level.height) - int64_t(heightField) * border);
    uint64_t d = clampDim(int64_t(level.depth) - int64_t(depthField) * border);
    uint64_t texels = w * h * d;
    // Thirteen halvings take 8192, the largest allowed size, down to 1. A 4x2 level adds 2x1 and
    // 1x1 for 8 + 2 + 1 = 11 texels; with 6 faces at 4 bytes that is 264.
    for (int i = 0; i < 13; ++i)
    {
        // A minification filter below this value uses no mip levels, so only level 0 is counted.
        if (state.effectiveMin < kFilterNoMipmapLimit)
            break;
        const bool wDone = w <= 1, hDone = !heightField || h <= 1, dDone = !depthField || d <= 1;
        if (wDone && hDone && dDone)
            break;
        if (w > 1)
            w >>= 1;
        if (heightField && h > 1)
            h >>= 1;
        if (depthField && d > 1)
            d >>= 1;
        texels += w * h * d;
    }
    return texels * state.faceCount * glrTexturePixelSize(context->shared, texture);
}

uint32_t glrPixelSize(uint32_t mask)
{
    static constexpr struct
    {
        uint32_t bits, size;
    } kGroups[] = {{0x3C, 8},       {0x3FC0, 16},     {0xFC000, 32},
                   {0x3F00000, 64}, {0xC000000, 128}, {0x30000000, 256}};
    // Groups are tried from the lowest bits up and the first match wins, so a mask with bits in
    // several groups gives the smallest size: 0x4000 alone gives 32, but 0x4004 gives 8.
    for (const auto& g : kGroups)
        if (mask & g.bits)
            return g.size;
    return 0;
}

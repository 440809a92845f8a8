// Textures the plug-in makes for itself: the 1 x 1 zero textures that stand in for textures that
// cannot be sampled, and a context's antialiased-point texture (a 64 x 64 alpha disc with its mip
// chain). Each carries a framework texture state of its own, so the loader handles it as any other,
// and is destroyed as any other.
#include "Gen6/g575_texstate/ZeroTexture.h"

#include <math.h>
#include <string.h>

#include "Gen6/records/ContextRec.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/g575_texstate/TexturePurge.h"
#include "Gen6/records/TextureRec.h"
#include "kstd/GfxMem.h"

namespace
{

// The state block is one allocation: the state with 480 bytes of level records for each face, then
// the level data, then a four-byte texel. With one face the level data starts at 696, the texel at
// 720 and the block ends at 724; with six faces it ends at 3124.
constexpr uint32_t kFaceBytes = sizeof(GLDTextureLevelRec) * kGLDTextureLevels; // 480
constexpr uint32_t kLevelDataAt = 0xD8;                                         // + faces x 480
constexpr uint32_t kBlockTail = 244;                                            // + faces x 480
constexpr uint32_t kTexelInLevelData = 0x18;

// The offsets here are plain numbers, so a change in the size of a level record or of the level
// data must stop the build, or the texel would overlap another field.
static_assert(kFaceBytes == 480, "480 bytes a face");
static_assert(kLevelDataAt + sizeof(GLDTextureLevelDataRec) + 4 == kBlockTail, "texel after the level data");

// Writes by memcpy, so the offset need not be aligned for T. T sets how many bytes are written: an
// int literal would cover four, which is why callers name uint16_t for two-byte fields.
template <typename T>
void Put(uint8_t* block, size_t offset, T value)
{
    memcpy(block + offset, &value, sizeof value);
}

// Turns a framework target index into the state's dimension bits. The default serves 0, 3 and 10;
// the caller adds 0x40 to each result.
uint8_t DimensionsOf(uint32_t target)
{
    switch (target)
    {
    case 1:
        return 0x04 | 0x10; // height and depth fields 2
    case 2:
    case 8:
        return kGLDDimensionRectangle | 0x04;
    case 4:
        return 0;
    case 5:
        return 0x04 | kGLDDimensionArray;
    case 6:
        return kGLDDimensionArray;
    case 7:
        return kGLDDimensionRectangle;
    case 9:
        return kGLDDimensionRectangle | 0x04 | kGLDDimensionArray;
    default:
        return 0x04;
    }
}

// The point texture's levels: 64 x 64 coverage of the disc, then 2 x 2 averages; 2 x 2 and 1 x 1 hold 200.
struct PointTable
{
    uint8_t bytes[kGLRPointTextureBytes];

    // Computes the disc's exact coverage for level 0 by slicing each pixel into columns, then
    // builds the six smaller levels from it, each packed straight after the one above.
    PointTable()
    {
        const double radius = 32.0, centre = 32.0;
        constexpr int kColumns = 256; // per pixel; the vertical chord is exact
        uint8_t* level = bytes;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                double area = 0;
                for (int i = 0; i < kColumns; ++i)
                {
                    // The column is sampled at its middle, relative to the disc's centre.
                    const double px = x + (i + 0.5) / kColumns - centre;
                    const double half = radius * radius - px * px;
                    if (half <= 0)
                        continue;
                    // The column's chord runs from -h to h and is clipped to the pixel's row. At
                    // pixel (32, 32) the clip leaves 0 to 1, full coverage; at (0, 0) h stays
                    // below 8 while the row spans -32 to -31, so high falls below low and nothing
                    // is added.
                    const double h = sqrt(half);
                    const double low = fmax(y - centre, -h), high = fmin(y + 1 - centre, h);
                    if (high > low)
                        area += (high - low) / kColumns;
                }
                // A fully covered pixel sums 256 slices of 1/256, exactly 1, so the result never
                // passes 255 and fits the byte.
                level[y * 64 + x] = static_cast<uint8_t>(lround(255.0 * area));
            }
        int size = 64;
        uint8_t* above = bytes;
        for (int k = 1; k <= 6; ++k)
        {
            // A level's size squared is its byte count, so this is the first byte after it. Seven
            // levels fill the 5461 bytes exactly.
            uint8_t* next = above + size * size;
            const int half = size / 2;
            for (int y = 0; y < half; ++y)
                for (int x = 0; x < half; ++x)
                {
                    const int sum = above[(2 * y) * size + 2 * x] + above[(2 * y) * size + 2 * x + 1] +
                                    above[(2 * y + 1) * size + 2 * x] + above[(2 * y + 1) * size + 2 * x + 1];
                    // Adding 2 before the division rounds to nearest: 255, 255, 255 and 0 give 767
                    // / 4 = 191.
                    next[y * half + x] = half <= 2 ? 200 : static_cast<uint8_t>((sum + 2) / 4);
                }
            above = next;
            size = half;
        }
    }
};

} // namespace

// The table is built on the first call, under the language's guard for local statics, and lives as
// long as the process. Texture levels may therefore point into it without owning it.
const uint8_t* z840aaPointTexture()
{
    static const PointTable table;
    return table.bytes;
}

// Returns null when the block or the framework texture cannot be made. On success the texture owns
// the block through privateBuffer, and the state, level data and texel all live in it.
GLDTextureRec* glrCreateZeroTexture(GLDSharedRec* shared, uint32_t depthRow, uint32_t target)
{
    // Target 0 has six faces; they share the single texel.
    const uint32_t faces = target == 0 ? 6 : 1;
    const size_t blockBytes = faces * kFaceBytes + kBlockTail;
    uint8_t* block = static_cast<uint8_t*>(gfxAllocMem(blockBytes, __FILE__, __LINE__));
    if (!block)
        return nullptr;
    // Fields not set below rely on this zeroing, as do the first three bytes of the texel.
    memset(block, 0, blockBytes);
    auto* state = reinterpret_cast<GLDTextureStateRec*>(block);
    auto* levelData = reinterpret_cast<GLDTextureLevelDataRec*>(block + faces * kFaceBytes + kLevelDataAt);
    uint8_t* texel = block + faces * kFaceBytes + kLevelDataAt + kTexelInLevelData;
    texel[3] = 255;

    // The low four bits of the flags carry the target index.
    state->flags = static_cast<uint16_t>(0x1000 | (target & 0xF));
    state->drawableBuffer = 0x404;
    Put(block, 0x08, 1.0f);
    state->baseFormat = depthRow ? 0x1902 : 0x1908;
    state->wrap[0] = state->wrap[1] = state->wrap[2] = 0x2901;
    state->minFilter = state->magFilter = 0x2600;
    state->effectiveMin = 0x2600;
    state->baseLevel = 0;
    state->maxLevel = 1000;
    state->minLod = -1000.0f;
    state->maxLod = 1000.0f;
    state->maxAnisotropy = 1.0f;
    state->compareFunc = 0x203;
    state->compareMode = 0;
    state->depthMode = 0x1909;
    state->clientFlags &= static_cast<uint8_t>(~0x05);
    state->storageHint = 0x85BD;
    state->rangeLength = 0;
    state->rangeBase = 0;
    state->internalFormat = 0x8058;
    state->format = 0x80E1;
    state->type = 0x8367;
    Put<uint16_t>(block, 0x7E, 1);
    Put<uint16_t>(block, 0x80, 1);
    Put<uint16_t>(block, 0x82, 1);
    // The level range is just level 0, although maxLevel allows up to 1000.
    state->effectiveBase = 0;
    state->effectiveMax = 0;
    state->firstLevel = 0;
    state->levelCount = 1;
    state->lastLevel = 0;
    state->faceCount = static_cast<uint8_t>(faces);
    state->dimensions = static_cast<uint8_t>(DimensionsOf(target) | 0x40);
    for (uint32_t f = 0; f < faces; ++f)
        state->levelsPresent[f] = 1;
    state->levelsNew[0] = 1;
    Put<uint16_t>(block, 0xC8, 0x1908);
    Put<uint16_t>(block, 0xCA, 0x1401);
    for (uint32_t f = 0; f < faces; ++f)
    {
        GLDTextureLevelRec& level0 = state->levels[f][0];
        level0.format = 0x80E1;
        level0.type = 0x8367;
        level0.width = level0.height = level0.depth = 1;
        level0.rowLength = 1;
        level0.imageHeight = 1;
        level0.reserved07 = 0x30;
        // The address points into this same block, so the block has to outlive the texture's use
        // of its image.
        level0.data = reinterpret_cast<uintptr_t>(texel);
        for (uint32_t l = 1; l < kGLDTextureLevels; ++l)
        {
            state->levels[f][l].format = 0x1908;
            state->levels[f][l].type = 0x1401;
        }
    }
    levelData->dirty = 3;
    levelData->levelsToUpload[0] = 0;

    GLDTextureRec* texture = nullptr;
    // The block has no owner until privateBuffer is set, so a failed creation has to free it here.
    if (gldCreateTexture(shared, &texture, state, levelData) != kGLDNoError)
    {
        gfxFreeMem(block, __FILE__, __LINE__);
        return nullptr;
    }
    texture->privateBuffer = block;
    // Together with the 3 set before creation this makes the 7 that the header promises.
    levelData->dirty |= 4;
    return texture;
}

// Destroyed as any texture is: the kernel object reclaimed, then the surfaces, the record and the
// texture code's private buffer freed.
void glrDestroyZeroTexture(GLDSharedRec* shared, GLDTextureRec* texture)
{
    if (!texture)
        return;
    // The reclaim needs the record, so it comes before the call that frees it.
    gldReclaimTexture(shared, texture);
    glrFreeTexture(shared, texture);
}

// Starts from a one-face zero texture and rewrites its state into a seven-level alpha texture. A
// failure leaves pointTexture null, so a later call tries again; once it is set, further calls do
// nothing.
void glrKorvaGenerateAAPointTexture(GLDContextRec* context)
{
    if (!context || context->pointTexture)
        return;
    GLDTextureRec* texture = glrCreateZeroTexture(context->shared, 0, kGLDTarget2D);
    if (!texture)
        return;
    // The record only reads the state; the plug-in owns this one.
    auto* state = const_cast<GLDTextureStateRec*>(texture->state);
    state->wrap[0] = state->wrap[1] = state->wrap[2] = 0x812D;
    state->minFilter = 0x2703;
    state->effectiveMin = 0x2703;
    state->magFilter = 0x2601;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(state);
    const uint8_t pattern[4] = {6, 6, 0, 6};
    memcpy(bytes + 0x84, pattern, 4);
    memcpy(bytes + 0x88, pattern, 4);
    state->firstLevel = 0;
    // 64 halves to 1 in six steps, which gives seven levels with 6 as the last index.
    state->levelCount = 7;
    state->lastLevel = 6;
    state->effectiveMax = 6;
    state->faceCount = 1;
    state->internalFormat = 0x1906;
    state->baseFormat = 0x1906;
    // Bits 0 to 6, one for each of the seven levels.
    state->levelsPresent[0] |= 0x7F;
    state->levelsNew[0] |= 0x7F;
    const uint8_t* table = z840aaPointTexture();
    size_t offset = 0;
    for (uint32_t k = 0; k < 7; ++k)
    {
        GLDTextureLevelRec& level = state->levels[0][k];
        const uint16_t size = static_cast<uint16_t>(64u >> k);
        level.format = 0x1906;
        level.type = 0x1401;
        // The image stays in the static table; the block's own texel is no longer referenced by
        // level 0.
        level.data = reinterpret_cast<uintptr_t>(table + offset);
        level.width = level.height = size;
        level.depth = 1;
        level.rowLength = size;
        level.imageHeight = size;
        level.border = 0;
        // Advances by the level's byte count, in step with the packing of the table: 0, 4096, 5120
        // and so on.
        offset += size_t(size) * size;
    }
    // Called after the formats and levels are rewritten, so that it sees the alpha state and not
    // that of the zero texture.
    glrSetTextureDataType(context->shared, texture);
    context->pointTexture = texture;
    texture->levelData->dirty |= 0x0F;
}

const char* OGLCullToString(uint16_t)
{
    return nullptr;
}

const char* OGLLogicOpToString(uint16_t)
{
    return nullptr;
}

const char* OGLFilterModeToString(uint16_t)
{
    return nullptr;
}

const char* OGLAddressModeToString(uint16_t)
{
    return nullptr;
}

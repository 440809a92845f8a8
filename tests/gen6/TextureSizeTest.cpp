// Client-image sizes, colour-mode pixel sizes, a texture's mip-chain size, the texture identifier
// and the big-3D test.
#include <gtest/gtest.h>

#include <limits>

#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/records/TextureRec.h"
#include "kstd/GfxMem.h"
#include "support/ContextFixture.h"

namespace
{

TEST(ClientImageSizes, PixelBytes)
{
    const struct
    {
        uint32_t format, type, bytes;
    } cases[] = {
        {0x83F1, 0, 8},      {0x83F2, 0, 16},     {0x83F0, 0, 8},      {0x8DBC, 0, 8},
        {0x8C4C, 0, 16},     {0x1907, 0x1403, 6}, {0x8D9D, 0x1405, 8}, {0x1908, 0x8367, 4},
        {0x1908, 0x1401, 4}, {0x1909, 0x1401, 1}, {0x190A, 0x1406, 8}, {0x80E0, 0x140B, 6},
        {0x1907, 0x8363, 2}, {0x1908, 0x8032, 1}, {0x1908, 0x8DAD, 8}, {0x1900, 0x1A00, 1},
        {0x1908, 0x8368, 4}, {0x1908, 0x1000, 4}, {0x84F9, 0x84FA, 4}, {0x8D94, 0x1404, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glrPixelBytes(c.format, c.type), c.bytes) << std::hex << c.format << " " << c.type;
}

TEST(ClientImageSizes, RowBytes)
{
    EXPECT_EQ(glrRowBytes(0x83F0, 0, 10), 6u); // 8 x 3 blocks, a quarter of a block row
    EXPECT_EQ(glrRowBytes(0x83F2, 0, 16), 16u);
    EXPECT_EQ(glrRowBytes(0x1900, 0x1A00, 9), 2u);
    EXPECT_EQ(glrRowBytes(0x1900, 0x1A00, 8), 1u);
    EXPECT_EQ(glrRowBytes(0x1907, 0x1401, 5), 15u);
}

TEST(ClientImageSizes, PixelSettings)
{
    uint32_t row = 0, pixel = 0, skip = 0;
    // No record: plain row bytes, no skip.
    glrPixelSettings(0x1907, 0x1401, 5, 4, &row, &pixel, &skip, nullptr, kGLRPixelSettings2D);
    EXPECT_EQ(row, 15u);
    EXPECT_EQ(pixel, 3u);
    EXPECT_EQ(skip, 0u);

    GLRPixelStore store{};
    store.alignment = 4;
    glrPixelSettings(0x1907, 0x1401, 5, 4, &row, &pixel, &skip, &store, kGLRPixelSettings2D);
    EXPECT_EQ(row, 16u); // 15 rounded up to the alignment

    store.rowLength = 7;
    store.skipRows = 2;
    store.skipPixels = 3;
    store.skipImages = 5;
    glrPixelSettings(0x1907, 0x1401, 5, 4, &row, &pixel, &skip, &store, kGLRPixelSettings2D);
    EXPECT_EQ(row, 24u);              // 7 x 3 = 21, aligned to 24
    EXPECT_EQ(skip, 3u * 3 + 2 * 24); // skip images not counted without flag 4

    glrPixelSettings(0x1907, 0x1401, 5, 4, &row, &pixel, &skip, &store, kGLRPixelSettings3D);
    EXPECT_EQ(skip, 5u * 4 * 24 + 3 * 3 + 2 * 24); // image = height x row bytes
    store.imageHeight = 6;
    glrPixelSettings(0x1907, 0x1401, 5, 4, &row, &pixel, &skip, &store, kGLRPixelSettings3D);
    EXPECT_EQ(skip, 5u * 6 * 24 + 3 * 3 + 2 * 24);
    store.imageBytes = 1000;
    glrPixelSettings(0x1907, 0x1401, 5, 4, &row, &pixel, &skip, &store, kGLRPixelSettings3D);
    EXPECT_EQ(skip, 5u * 1000 + 3 * 3 + 2 * 24);

    // Explicit row bytes are taken as they are, without the alignment.
    store.rowBytes = 50;
    glrPixelSettings(0x1907, 0x1401, 5, 4, &row, &pixel, &skip, &store, kGLRPixelSettings2D);
    EXPECT_EQ(row, 50u);

    // Bitmaps count bits.
    GLRPixelStore bitmap{};
    bitmap.rowLength = 20;
    bitmap.skipPixels = 17;
    bitmap.alignment = 1;
    glrPixelSettings(0x1900, 0x1A00, 9, 1, &row, &pixel, &skip, &bitmap, kGLRPixelSettings2D);
    EXPECT_EQ(row, 3u);
    EXPECT_EQ(skip, 2u);

    // Compressed images: no skip.
    glrPixelSettings(0x83F0, 0, 10, 8, &row, &pixel, &skip, &store, kGLRPixelSettings3D);
    EXPECT_EQ(row, 6u);
    EXPECT_EQ(skip, 0u);
}

TEST(ClientImageSizes, ColourModePixelSize)
{
    const struct
    {
        uint32_t mask, bits;
    } cases[] = {
        {0, 0},
        {0x4, 8},
        {0x40, 16},
        {0x4000, 32},
        {0x100000, 64},
        {0x4000000, 128},
        {0x10000000, 256},
        {0x4000 | 0x10000000, 32},
        {0x40 | 0x4000, 16},
        {0x3, 0},
        {0xC0000000, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glrPixelSize(c.mask), c.bits) << std::hex << c.mask;
}

class TextureSize : public gen6test::ContextTest
{
protected:
    void Shape(uint16_t w, uint16_t h, uint16_t d, uint8_t dimensions, uint8_t border = 0)
    {
        state.levels[0][0].width = w;
        state.levels[0][0].height = h;
        state.levels[0][0].depth = d;
        state.levels[0][0].border = border;
        state.dimensions = dimensions;
        state.faceCount = 1;
        state.internalFormat = 0x8058; // 4 bytes a pixel
        state.flags = kGLDTarget2D;
        texture.state = &state;
        texture.formatIndex = 0;
    }
    GLDTextureStateRec state{};
    GLDTextureRec texture{};
};

TEST_F(TextureSize, MipChainStopsBelowTheMipmapFilters)
{
    Shape(8, 4, 1, 0x02);
    state.effectiveMin = 0x2601; // linear: one level
    EXPECT_EQ(glrTextureSize(context, &texture), 8u * 4 * 4);
    EXPECT_EQ(texture.formatIndex, 4); // chosen on the way
    state.effectiveMin = 0x2602;
    // 8x4, 4x2, 2x1, 1x1
    EXPECT_EQ(glrTextureSize(context, &texture), (32u + 8 + 2 + 1) * 4);
}

TEST_F(TextureSize, BordersDepthAndFaces)
{
    Shape(10, 10, 6, 0x04 | 0x10, 1); // height and depth fields 2: two borders off each
    state.effectiveMin = 0x2700;
    // 8x8x4, 4x4x2, 2x2x1, 1x1x1
    EXPECT_EQ(glrTextureSize(context, &texture), (256u + 32 + 4 + 1) * 4);
    Shape(10, 1, 1, 0x00, 1); // 1D: the border only off the width
    state.effectiveMin = 0x2700;
    EXPECT_EQ(glrTextureSize(context, &texture), (8u + 4 + 2 + 1) * 4);
    Shape(4, 4, 1, 0x02);
    state.faceCount = 6;
    state.flags = kGLDTargetCube;
    state.effectiveMin = 0x2601;
    EXPECT_EQ(glrTextureSize(context, &texture), 16u * 6 * 4);
    state.internalFormat = 0x1234; // no row
    texture.formatIndex = 0;
    EXPECT_EQ(glrTextureSize(context, &texture), 0u);
}

TEST_F(TextureSize, UniqueIdentifierRestartsAfterTheLargestValue)
{
    gUniqueTextureId = std::numeric_limits<int64_t>::max() - 1;
    glrStampTextureId(shared, &texture);
    EXPECT_EQ(texture.uniqueId, uint64_t(std::numeric_limits<int64_t>::max()));
    glrStampTextureId(shared, &texture);
    EXPECT_EQ(texture.uniqueId, 1u);
    glrStampTextureId(shared, &texture);
    EXPECT_EQ(texture.uniqueId, 2u);
    gUniqueTextureId = -5; // any negative step restarts
    glrStampTextureId(shared, &texture);
    EXPECT_EQ(texture.uniqueId, 1u);
}

TEST(TextureRecord, CreateStartsAStandardRecordWithoutAnObject)
{
    GLDTextureStateRec state{};
    GLDTextureLevelDataRec levelData{};
    GLDTextureRec* texture = reinterpret_cast<GLDTextureRec*>(uintptr_t(1));
    ASSERT_EQ(gldCreateTexture(nullptr, &texture, &state, &levelData), kGLDNoError);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->state, &state);
    EXPECT_EQ(texture->levelData, &levelData);
    EXPECT_EQ(texture->descriptor.kind, kGLRTextureKindStandard);
    EXPECT_EQ(texture->header, nullptr);
    EXPECT_EQ(texture->formatIndex, 0);
    gfxFreeMem(texture, __FILE__, __LINE__);
}

TEST(TextureRecord, CreateWithoutMemoryLeavesTheOutArgumentNull)
{
    GLDTextureStateRec state{};
    GLDTextureRec* texture = reinterpret_cast<GLDTextureRec*>(uintptr_t(1));
    kSTD::SetAllocationFailure(1);
    EXPECT_EQ(gldCreateTexture(nullptr, &texture, &state, nullptr), kGLDNoMemory);
    EXPECT_EQ(texture, nullptr);
}

TEST(TextureRecord, BigThreeDimensionalTexture)
{
    GLDTextureRec base{};
    base.descriptor.kind = kGLRTextureKindStandard;
    base.descriptor.hasDepth = 1;
    base.descriptor.samples = 1;
    base.descriptor.faceCount = 1;
    base.descriptor.levelCount = 1;
    base.kernelSize = 100u << 20;
    EXPECT_TRUE(IsTextureABig3D(&base));
    GLDTextureRec outOfLine = base;
    outOfLine.descriptor.kind = kGLRTextureKindOutOfLine;
    EXPECT_TRUE(IsTextureABig3D(&outOfLine));

    const struct
    {
        const char* what;
        void (*spoil)(GLDTextureRec&);
    } cases[] = {
        {"kind", [](GLDTextureRec& t) { t.descriptor.kind = kGLRTextureKindClientMemory; }},
        {"depth", [](GLDTextureRec& t) { t.descriptor.hasDepth = 0; }},
        {"size", [](GLDTextureRec& t) { t.kernelSize = (100u << 20) - 1; }},
        {"samples", [](GLDTextureRec& t) { t.descriptor.samples = 4; }},
        {"tiled client storage", [](GLDTextureRec& t) { t.descriptor.tiledClientStore = 1; }},
        {"no mipmap", [](GLDTextureRec& t) { t.descriptor.noMipmap = 1; }},
        {"faces", [](GLDTextureRec& t) { t.descriptor.faceCount = 6; }},
        {"levels", [](GLDTextureRec& t) { t.descriptor.levelCount = 2; }},
    };
    for (const auto& c : cases)
    {
        GLDTextureRec t = base;
        c.spoil(t);
        EXPECT_FALSE(IsTextureABig3D(&t)) << c.what;
    }
}

} // namespace

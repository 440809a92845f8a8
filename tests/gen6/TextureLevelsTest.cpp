// A loaded texture's levels over the simulated driver: level queries, sub-image uploads staged in
// scratch items (their tokens, entries and users, carried out by the driver and read back), mipmap
// generation tokens and refusals, and read-back's requests to bring GPU-written levels back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/DepthStencilResourceData.h"
#include "Gen6/buffers/DataBufferManager.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/g575_texstate/TextureLevels.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/g575_texstate/TextureUnits.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/KernelObject.h"
#include "platform/IOSurface.h"
#include "tests/gen6/support/FramebufferFixture.h"

namespace gen6test
{
namespace
{

using ksim::CallKind;

constexpr uint32_t kBGRA8 = 4;  // BGRA, 8888 reversed, 4 bytes
constexpr uint32_t kDXT1A = 34; // 8-byte blocks
constexpr uint32_t kDXT5 = 36;  // 16-byte blocks
constexpr uint32_t kSDXT1 = 45, kSDXT1A = 46, kSDXT3 = 47; // rows 0x2C, 0x2D, 0x2E
constexpr uint32_t kBGRA = 0x80E1, kReversed = 0x8367;

int32_t Users(const GLDTextureRec* t)
{
    return t->header->useWord >> 16;
}

class TextureLevels : public FramebufferTest
{
public:
    explicit TextureLevels(uint64_t device = ksim::kDeviceGen6) : FramebufferTest(device) {}
    // A loaded texture of format, width x height, its levels uploaded from bytes 0x5A.
    AttachmentTexture& Loaded(uint32_t format, uint32_t width, uint32_t height, uint32_t levels = 1)
    {
        AttachmentTexture& t = MakeTexture(format, width, height, levels);
        t.T().levelsNew[0] = t.T().levelsPresent[0];
        EXPECT_EQ(gldLoadTexture(shared, t.record), 1);
        return t;
    }
    std::vector<std::vector<uint32_t>> EntriesOf(uint8_t opcode) const
    {
        std::vector<std::vector<uint32_t>> out;
        for (const auto& e : Entries())
            if ((e[0] >> 24) == opcode)
                out.push_back(e);
        return out;
    }
    int Update(AttachmentTexture& t, int32_t x, int32_t y, int32_t w, int32_t h, const void* pixels,
               uint32_t format = kBGRA, uint32_t type = kReversed, uint32_t level = 0, int32_t z = 0, int32_t d = 1)
    {
        return gldModifyTexSubImage(context, t.record, 0, level, x, y, z, w, h, d, format, type, pixels, 1, 0);
    }
    void Submit() { g575SubmitPacketsToken(context, 1); }
};

// Refused updates write nothing and add no user.
TEST_F(TextureLevels, RefusedUpdatesWriteNothing)
{
    std::vector<uint8_t> pixels(16 * 16 * 4, 1);
    const struct
    {
        const char* name;
        uint32_t level;
        uint32_t offset; // of a pixel-transfer field to set, 0 none
        uint32_t width;
        uint32_t format;
        uint32_t extra;
    } cases[] = {
        {"level not in the face", 3, 0, 16, kBGRA, 0},
        {"pixel-transfer word", 0, kGLDStatePixelTransferWord, 16, kBGRA, 0},
        {"pixel-transfer operations", 0, kGLDStatePixelTransferOps, 16, kBGRA, 0},
        {"pixel-transfer byte", 0, kGLDStatePixelTransferByte, 16, kBGRA, 0},
        {"colour index", 0, 0, 16, 0x1900, 0},
        {"extra", 0, 0, 16, kBGRA, 1},
        // 8192 texels of 4 bytes: no row fits a 16 KiB scratch item.
        {"staging pitch above the item", 0, 0, 8192, kBGRA, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AttachmentTexture& t = Loaded(kBGRA8, 8192, 2, 2);
        std::vector<uint8_t> wide(size_t(c.width) * 4, 1);
        if (c.offset)
            Put<uint8_t>(c.offset, 1);
        const int32_t before = Users(t.record);
        EXPECT_EQ(gldModifyTexSubImage(context, t.record, 0, c.level, 0, 0, 0, int32_t(c.width), 1, 1, c.format,
                                       kReversed, wide.data(), 1, c.extra),
                  0);
        EXPECT_TRUE(EntriesOf(kGLRTokenSubImage).empty());
        EXPECT_EQ(Users(t.record), before);
        if (c.offset)
            Put<uint8_t>(c.offset, 0);
    }
}

// A 40-row update with a 1024-byte staging pitch and 16 KiB items is three tokens of 16, 16 and 8 rows,
// each entry naming the scratch item, the rows and the slice's place, each with a user on the texture;
// the driver carries them out and drops the users, and read-back returns the texels.
TEST_F(TextureLevels, UpdateIsChunkedIntoScratchItemsAndRoundTrips)
{
    AttachmentTexture& t = Loaded(kBGRA8, 256, 64);
    std::vector<uint8_t> pixels(256 * 40 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 13 + 5);
    const int32_t users = Users(t.record);
    ASSERT_EQ(Update(t, 0, 8, 256, 40, pixels.data()), 1);
    const auto entries = EntriesOf(kGLRTokenSubImage);
    ASSERT_EQ(entries.size(), 3u);
    const uint32_t rows[3] = {16, 16, 8};
    const GLRLevelRecord* level = glrLayoutLevelRecord(t.record->layoutBlock, 0, 0);
    for (uint32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const auto& e = entries[i];
        ASSERT_EQ(e.size(), 21u);
        EXPECT_EQ(e[0], 0x24000000u);
        EXPECT_EQ(e[1], 21u);
        EXPECT_EQ(e[3], t.record->header->identifier);
        EXPECT_EQ(e[4], GetKernelHandleForScratchBuffer(context->hw.dataBuffers));
        EXPECT_EQ(e[6], 0u);          // x
        EXPECT_EQ(e[7], 8 + 16 * i);  // y of the chunk's first row
        EXPECT_EQ(e[8], 0u);          // slice
        EXPECT_EQ(e[9], 256u);        // width
        EXPECT_EQ(e[10], rows[i]);    // rows of this token
        EXPECT_EQ(e[11], 0u);         // face
        EXPECT_EQ(e[12], 0u);         // level
        EXPECT_EQ(e[13], 1024u);      // staging pitch
        EXPECT_EQ(e[14], 4u);         // bytes per pixel
        EXPECT_EQ(e[15], 256u);
        EXPECT_EQ(e[16], 40u);        // the whole update
        EXPECT_EQ(e[19], 256u);       // the level's size in its layout record
        EXPECT_EQ(e[20], 64u);
        EXPECT_EQ(e[19], level->width);
    }
    EXPECT_NE(entries[0][5], entries[1][5]) << "each chunk has its own item";
    EXPECT_EQ(Users(t.record), users + 3);
    EXPECT_EQ(glrTextureUnits(context).uploadCount, 1u);
    EXPECT_TRUE(context->hw.syncWord & 0x08);

    Submit();
    EXPECT_EQ(Users(t.record), users) << "the driver drops the tokens' users once the buffer completes";
    std::vector<uint8_t> back(256 * 64 * 4, 0);
    ASSERT_EQ(glrGetTextureLevel(shared, t.record, 0, 0, kBGRA, kReversed, back.data(), 256 * 4), 0);
    EXPECT_EQ(0, std::memcmp(back.data() + 8 * 1024, pixels.data(), pixels.size()));
    EXPECT_EQ(back[0], 0x5A) << "rows above the update keep what the texture held";
    // A rectangle lands at its own place in the destination level.
    std::vector<uint8_t> rect(256 * 64 * 4, 0);
    ASSERT_EQ(glrGetSubTextureLevel(shared, t.record, 0, 0, kBGRA, kReversed, rect.data(), 1024, 3, 9, 4, 2), 0);
    EXPECT_EQ(0, std::memcmp(rect.data() + 9 * 1024 + 12, pixels.data() + 1 * 1024 + 12, 16));
    EXPECT_EQ(0, std::memcmp(rect.data() + 10 * 1024 + 12, pixels.data() + 2 * 1024 + 12, 16));
    EXPECT_EQ(rect[9 * 1024 + 8], 0) << "texels left of the rectangle are not written";
    EXPECT_EQ(rect[9 * 1024 + 28], 0) << "nor right of it";
    EXPECT_EQ(glrGetSubTextureLevel(shared, t.record, 0, 0, kBGRA, kReversed, rect.data(), 1024, 250, 0, 7, 1),
              kGLDBadValue)
        << "a rectangle past the level's edge is not read";
}

// A 1D array's layers come from y and height: layers 2 and 3 are two slices of one row.
TEST_F(TextureLevels, OneDimensionalArrayLayersAreSlicesOfOneRow)
{
    AttachmentTexture& t = MakeTexture(kBGRA8, 8, 4);
    t.T().dimensions = kGLDDimensionArray;
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    std::vector<uint8_t> pixels(8 * 2 * 4, 7);
    ASSERT_EQ(Update(t, 0, 2, 8, 2, pixels.data()), 1);
    const auto entries = EntriesOf(kGLRTokenSubImage);
    ASSERT_EQ(entries.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(entries[i][7], 0u);     // y
        EXPECT_EQ(entries[i][8], 2 + i);  // the layer
        EXPECT_EQ(entries[i][10], 1u);    // one row
        EXPECT_EQ(entries[i][16], 1u);
    }
    EXPECT_NE(entries[0][18], entries[1][18]) << "each layer's place in the layout";
}

// The answer tells whether the dirty byte held more than bit 2; bit 2 is cleared.
TEST_F(TextureLevels, AnswerFollowsTheDirtyByte)
{
    std::vector<uint8_t> pixels(4 * 4 * 4, 3);
    const struct
    {
        uint8_t dirty;
        int answer;
    } cases[] = {{0x00, 1}, {0x04, 1}, {0x84, 2}, {0x03, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.dirty));
        AttachmentTexture& t = Loaded(kBGRA8, 4, 4);
        t.levelData.dirty = c.dirty;
        EXPECT_EQ(Update(t, 0, 0, 4, 4, pixels.data()), c.answer);
        EXPECT_EQ(t.levelData.dirty & 0x04, 0);
    }
}

// Pixels inside the texture's own client range are refused.
TEST_F(TextureLevels, PixelsInsideTheTexturesOwnMemoryAreRefused)
{
    alignas(64) static uint8_t range[8192];
    AttachmentTexture& t = MakeTexture(kBGRA8, 8, 8);
    GLDTextureStateRec& T = t.T();
    T.dimensions |= kGLDDimensionRectangle;
    T.storageHint = 0x85BF;
    T.rangeBase = reinterpret_cast<uintptr_t>(range);
    T.rangeLength = sizeof range;
    T.levels[0][0].data = reinterpret_cast<uintptr_t>(range + 1024);
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    ASSERT_EQ(t.record->header->kind, kGLRKernelKindClientMemory);
    EXPECT_EQ(Update(t, 0, 0, 2, 2, range + 4096), 0);
    EXPECT_EQ(Update(t, 0, 0, 2, 2, range + sizeof range - 1), 0);
    std::vector<uint8_t> outside(2 * 2 * 4, 1);
    EXPECT_EQ(Update(t, 0, 0, 2, 2, outside.data()), 1);
}

// An IOSurface texture is bound on its own plane before the update.
TEST_F(TextureLevels, IOSurfaceIsBoundOnItsPlane)
{
    IOSurfaceRef surface = ksim::CreateIOSurface({0x91, {{4, 16, 16}, {4, 16, 16}}});
    AttachmentTexture& t = MakeTexture(kBGRA8, 16, 16);
    t.T().flags |= kGLDTextureIOSurface;
    t.T().ioSurface = reinterpret_cast<uintptr_t>(surface);
    t.T().surfaceId = 0x91;
    t.T().surfacePlane = 1;
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    std::vector<uint8_t> pixels(4 * 4 * 4, 1);
    const size_t before = ksim::IOSurfaceBinds().size();
    ASSERT_EQ(Update(t, 0, 0, 4, 4, pixels.data()), 1);
    const auto binds = ksim::IOSurfaceBinds();
    ASSERT_EQ(binds.size(), before + 1);
    EXPECT_EQ(binds.back().surface, surface);
    EXPECT_EQ(binds.back().plane, 1);
    EXPECT_EQ(binds.back().word, 0u);
}

// Compressed rows stage block rows: x, y, width and height in blocks, bpp per block.
TEST_F(TextureLevels, CompressedUpdateStagesBlockRows)
{
    AttachmentTexture& t = Loaded(kDXT5, 16, 16);
    std::vector<uint8_t> blocks(2 * 2 * 16, 9); // 8 x 8 texels
    ASSERT_EQ(Update(t, 4, 8, 8, 8, blocks.data(), 0x83F3, 0), 1);
    const auto entries = EntriesOf(kGLRTokenSubImage);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0][6], 1u);   // x / 4
    EXPECT_EQ(entries[0][7], 2u);   // y / 4
    EXPECT_EQ(entries[0][9], 2u);   // blocks across
    EXPECT_EQ(entries[0][10], 2u);  // block rows
    EXPECT_EQ(entries[0][13], 32u); // pitch: 2 blocks of 16 bytes
    EXPECT_EQ(entries[0][14], 16u);
}

// Each slice's token names where the slice sits in the level's layout: level 1 of an 8 x 8 x 8 texture
// holds its four 4 x 4 slices two to a row, (0, 64), (4, 64), (0, 68), (4, 68), below level 0's eight
// slices of 8 rows.
TEST_F(TextureLevels, SliceTokensNameTheSlicesPlace)
{
    AttachmentTexture& t = MakeTexture(kBGRA8, 8, 8, 2);
    t.T().dimensions = 0x04 | 0x10;
    t.T().levels[0][0].depth = 8;
    t.T().levels[0][1].depth = 4;
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    std::vector<uint8_t> pixels(4 * 4 * 2 * 4, 6);
    ASSERT_EQ(Update(t, 0, 0, 4, 4, pixels.data(), kBGRA, kReversed, 1, 2, 2), 1);
    const auto entries = EntriesOf(kGLRTokenSubImage);
    ASSERT_EQ(entries.size(), 2u);
    const uint32_t expected[2][3] = {{2, 0, 68}, {3, 4, 68}};
    for (uint32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i][8], expected[i][0]);  // the slice
        EXPECT_EQ(entries[i][12], 1u);             // level
        EXPECT_EQ(entries[i][17], expected[i][1]); // its x in the layout
        EXPECT_EQ(entries[i][18], expected[i][2]); // its y
        EXPECT_EQ(entries[i][19], 4u);
        EXPECT_EQ(entries[i][20], 4u);
    }
}

// An update of the GL base level of a texture with automatic mipmaps queues their generation after
// its uploads; other levels do not, and a generation refused refuses the update.
TEST_F(TextureLevels, BaseLevelUpdateGeneratesAutomaticMipmaps)
{
    std::vector<uint8_t> pixels(16 * 16 * 4, 2);
    const struct
    {
        const char* name;
        uint32_t height, level;
        int16_t base;
        uint8_t automatic;
        int answer;
        size_t mipmaps;
    } cases[] = {
        {"base level 0", 16, 0, 0, 1, 1, 1},   {"level 1 of base 0", 16, 1, 0, 1, 1, 0},
        {"base level 1", 16, 1, 1, 1, 1, 1},   {"no automatic mipmaps", 16, 0, 0, 0, 1, 0},
        {"one texel high", 1, 0, 0, 1, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AttachmentTexture& t = Loaded(kBGRA8, 16, c.height, 3);
        t.T().clientFlags = c.automatic;
        t.T().baseLevel = c.base;
        t.T().effectiveBase = static_cast<uint8_t>(c.base);
        const size_t tokens = EntriesOf(kGLRTokenSubImage).size();
        EXPECT_EQ(Update(t, 0, 0, 2, 1, pixels.data(), kBGRA, kReversed, c.level), c.answer);
        EXPECT_EQ(EntriesOf(kGLRTokenSubImage).size(), tokens + 1);
        const auto mipmaps = EntriesOf(kGLRTokenMipmaps);
        ASSERT_EQ(mipmaps.size(), c.mipmaps);
        if (c.mipmaps)
        {
            EXPECT_EQ(mipmaps[0][3], t.record->header->identifier);
            EXPECT_EQ(mipmaps[0][5], uint32_t(c.base));
        }
        Submit();
    }
}

// The load of an update clears the dirty byte; bit 2 (new level data) is set again for the rest of the
// update, so the automatic mipmaps of a base-level update load the texture once more: with the GPU
// still using the object, both loads wait for its stamp.
TEST_F(TextureLevels, NewLevelDataBitOutlastsTheUpdatesLoad)
{
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    std::vector<uint8_t> pixels(4 * 4 * 4, 8);
    for (const uint8_t dirty : {uint8_t(0x04), uint8_t(0x08)})
    {
        SCOPED_TRACE(int(dirty));
        AttachmentTexture& t = Loaded(kBGRA8, 16, 16, 3);
        t.T().clientFlags = 0x01;
        ASSERT_EQ(Update(t, 0, 0, 4, 4, pixels.data()), 1);
        Submit(); // the object's stamp is now one the GPU has not reached
        ASSERT_NE(t.record->header->stampKind29, 0u);
        t.levelData.dirty = dirty;
        ksim::ClearCalls();
        ASSERT_EQ(Update(t, 0, 0, 4, 4, pixels.data()), dirty == 0x04 ? 1 : 2);
        const auto waits = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 4);
        ASSERT_EQ(waits.size(), dirty == 0x04 ? 2u : 1u);
        for (const auto& w : waits)
            EXPECT_EQ(w.scalarIn[0], t.record->header->stampKind29);
        EXPECT_EQ(t.levelData.dirty, 0);
        Submit();
    }
}

// -- mipmaps ---------------------------------------------------------------------------------------

TEST_F(TextureLevels, MipmapsRefusedForShapesTheGPUCannotFilter)
{
    const struct
    {
        const char* name;
        uint8_t faces, dims, border;
        uint32_t height;
    } cases[] = {
        {"cube map", 6, 0x04, 0, 16},      {"bordered", 1, 0x04, 1, 16}, {"one texel high", 1, 0x04, 0, 1},
        {"3D", 1, 0x04 | 0x10, 0, 16},    {"array", 1, 0x04 | kGLDDimensionArray, 0, 16},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AttachmentTexture& t = MakeTexture(kBGRA8, 16, c.height, 2);
        t.T().faceCount = c.faces;
        t.T().dimensions = c.dims;
        t.T().levels[0][0].border = c.border;
        for (uint32_t f = 1; f < c.faces; ++f)
            t.T().levels[f][0] = t.T().levels[0][0];
        EXPECT_EQ(gldGenerateTexMipmaps(context, t.record, 0), 0);
        EXPECT_TRUE(EntriesOf(kGLRTokenMipmaps).empty());
    }
}

// Token 0x46: object, face, base level, last level, border, hint; one user held by the token.
TEST_F(TextureLevels, MipmapTokenNamesTheLevelsToGenerate)
{
    AttachmentTexture& t = Loaded(kBGRA8, 16, 16, 5);
    t.T().effectiveBase = 1;
    t.T().maxLevel = 3; // the last stored level (4) is not below it
    Put<uint16_t>(kGLDStateMipmapHint, 0x1102);
    const int32_t users = Users(t.record);
    ASSERT_EQ(gldGenerateTexMipmaps(context, t.record, 0), 1);
    const auto entries = EntriesOf(kGLRTokenMipmaps);
    ASSERT_EQ(entries.size(), 1u);
    const auto& e = entries[0];
    ASSERT_EQ(e.size(), 9u);
    EXPECT_EQ(e[0], 0x46000000u);
    EXPECT_EQ(e[3], t.record->header->identifier);
    EXPECT_EQ(e[4], 0u); // face
    EXPECT_EQ(e[5], 1u); // base
    EXPECT_EQ(e[6], 3u); // the GL maximum
    EXPECT_EQ(e[7], 0u); // border
    EXPECT_EQ(e[8], 1u); // nicest
    EXPECT_EQ(Users(t.record), users + 1);
    EXPECT_TRUE(context->hw.syncWord & 0x08);
    Submit();
    EXPECT_EQ(Users(t.record), users);

    // With automatic mipmaps the last stored level is the last one.
    t.T().clientFlags |= 0x01;
    ASSERT_EQ(gldGenerateTexMipmaps(context, t.record, 0), 1);
    EXPECT_EQ(EntriesOf(kGLRTokenMipmaps).back()[6], 4u);
}

class TextureLevels575 : public TextureLevels
{
public:
    TextureLevels575() : TextureLevels(ksim::kDeviceGen575) {}
};

// Generation 5.75 with the nicest hint filters powers of two only.
TEST_F(TextureLevels575, NicestHintNeedsPowersOfTwo)
{
    Put<uint16_t>(kGLDStateMipmapHint, 0x1102);
    AttachmentTexture& odd = Loaded(kBGRA8, 48, 32, 2);
    EXPECT_EQ(gldGenerateTexMipmaps(context, odd.record, 0), 0);
    AttachmentTexture& even = Loaded(kBGRA8, 64, 32, 2);
    EXPECT_EQ(gldGenerateTexMipmaps(context, even.record, 0), 1);
    Put<uint16_t>(kGLDStateMipmapHint, 0x1100);
    EXPECT_EQ(gldGenerateTexMipmaps(context, odd.record, 0), 1);
}

// The last level to generate: the last stored level with automatic mipmaps or when it lies below the
// GL maximum level, else the GL maximum level.
TEST_F(TextureLevels, MipmapLastLevelRule)
{
    const struct
    {
        uint8_t automatic;
        int16_t maxLevel;
        uint32_t last;
    } cases[] = {{0, 3, 3}, {0, 1000, 4}, {0, 4, 4}, {1, 3, 4}, {1, 1000, 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.maxLevel * 10 + c.automatic);
        AttachmentTexture& t = Loaded(kBGRA8, 16, 16, 5);
        t.T().clientFlags = c.automatic;
        t.T().maxLevel = c.maxLevel;
        ASSERT_EQ(gldGenerateTexMipmaps(context, t.record, 0), 1);
        EXPECT_EQ(EntriesOf(kGLRTokenMipmaps).back()[6], c.last);
        Submit();
    }
}

// The nicest hint on generation 5.75 needs every size a power of two: the width and the height.
TEST_F(TextureLevels575, NicestHintNeedsPowerOfTwoWidthAndHeight)
{
    Put<uint16_t>(kGLDStateMipmapHint, 0x1102);
    const struct
    {
        uint32_t width, height;
        int answer;
    } cases[] = {{64, 32, 1}, {48, 32, 0}, {64, 48, 0}, {64, 6, 0}, {16, 64, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width * 1000 + c.height);
        AttachmentTexture& t = Loaded(kBGRA8, c.width, c.height, 2);
        EXPECT_EQ(gldGenerateTexMipmaps(context, t.record, 0), c.answer);
    }
}

// A drawable's buffer cannot be filtered: the descriptor is marked and the request refused.
TEST_F(TextureLevels, DrawableSurfaceSetsNoMipmapAndRefuses)
{
    ksim::SetSurface(0x78, ksim::SurfaceConfig{});
    AttachmentTexture& t = MakeTexture(kBGRA8, 16, 16, 2);
    t.T().flags |= kGLDTextureDrawable;
    t.T().surfaceId = 0x78;
    t.T().drawableBuffer = 0x402;
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    ASSERT_EQ(t.record->header->kind, kGLRKernelKindDrawable);
    EXPECT_EQ(gldGenerateTexMipmaps(context, t.record, 0), 0);
    EXPECT_EQ(t.record->descriptor.noMipmap, 1u);
    EXPECT_TRUE(EntriesOf(kGLRTokenMipmaps).empty());
}

// -- queries ---------------------------------------------------------------------------------------

TEST_F(TextureLevels, CompressedImageSizesCountWholeBlocks)
{
    const struct
    {
        uint32_t format, width, height, level, size;
    } cases[] = {
        {kDXT1A, 10, 6, 0, 3 * 2 * 8}, {kDXT1A, 10, 6, 1, 2 * 1 * 8}, {kDXT5, 10, 6, 0, 3 * 2 * 16},
        {kDXT5, 10, 6, 3, 1 * 1 * 16}, {kBGRA8, 10, 6, 0, 0},
        // sRGB DXT1 (row 0x2C) and sRGB DXT1 with alpha (0x2D): 8-byte blocks; sRGB DXT3 (0x2E): 16.
        {kSDXT1, 10, 6, 0, 3 * 2 * 8}, {kSDXT1A, 10, 6, 1, 2 * 1 * 8}, {kSDXT3, 10, 6, 0, 3 * 2 * 16},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format * 100 + c.level);
        AttachmentTexture& t = MakeTexture(c.format, c.width, c.height, 4);
        int32_t size = -1, compressed = -1;
        EXPECT_EQ(gldGetTextureLevelInfo(context, t.record, 0, c.level, 0x86A0, &size), 0);
        EXPECT_EQ(gldGetTextureLevelInfo(context, t.record, 0, c.level, 0x86A1, &compressed), 0);
        EXPECT_EQ(size, int32_t(c.size));
        EXPECT_EQ(compressed, c.size ? 1 : 0);
    }
}

// A pname answers its field and an unknown pname leaves the value alone (the sample counts are
// drawn in tests/gld/TextureTest.cpp).
TEST_F(TextureLevels, PnamesAnswerTheirFields)
{
    AttachmentTexture& plain = MakeTexture(kBGRA8, 8, 8);
    int32_t bits = -1;
    gldGetTextureLevelInfo(context, plain.record, 0, 0, 0x805D, &bits);
    EXPECT_EQ(bits, 8);
    int32_t untouched = 77;
    gldGetTextureLevelInfo(context, plain.record, 0, 0, 0x1234, &untouched);
    EXPECT_EQ(untouched, 77);
}

TEST_F(TextureLevels, ProxyPastTheTextureMemoryAnswersNoMemory)
{
    AttachmentTexture& t = MakeTexture(kBGRA8, 64, 64);
    t.T().flags |= kGLDTextureProxy;
    int32_t v = -1;
    context->textureMemory = 64 * 64 * 4; // exactly one level fits
    EXPECT_EQ(gldGetTextureLevelInfo(context, t.record, 0, 0, 0x1003, &v), 0);
    EXPECT_EQ(v, 0x8058);
    context->textureMemory = 64 * 64 * 4 - 1;
    EXPECT_EQ(gldGetTextureLevelInfo(context, t.record, 0, 0, 0x1003, &v), kGLDNoMemory);
    EXPECT_EQ(v, 0);
}

// -- read-back -------------------------------------------------------------------------------------

// A level the GPU wrote is first brought back: selector 7 with {id, face << 16 | level, 0...}, or
// selector 11 with the id for a big 3D texture.
TEST_F(TextureLevels, GpuWrittenLevelIsBroughtBackFirst)
{
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big);
        AttachmentTexture& t = Loaded(kBGRA8, 8, 8, 2);
        sIOClientShared* h = t.record->header;
        h->currentFaces[0] &= static_cast<uint16_t>(~2u);
        h->gpuFaces[0] |= 2;
        h->writeBackShort = big ? 1 : 0;
        ksim::ClearCalls();
        std::vector<uint8_t> out(4 * 4 * 4);
        ASSERT_EQ(glrGetTextureLevel(shared, t.record, 0, 1, kBGRA, kReversed, out.data(), 16), 0);
        const auto seven = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 7);
        const auto eleven = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 11);
        if (!big)
        {
            ASSERT_EQ(seven.size(), 1u);
            EXPECT_TRUE(eleven.empty());
            std::vector<uint8_t> expected(24, 0);
            const uint32_t words[2] = {h->identifier, 0u << 16 | 1u};
            std::memcpy(expected.data(), words, 8);
            EXPECT_EQ(seven[0].structIn, expected);
        }
        else
        {
            EXPECT_TRUE(seven.empty());
            ASSERT_EQ(eleven.size(), 1u);
            std::vector<uint8_t> expected(4);
            std::memcpy(expected.data(), &h->identifier, 4);
            EXPECT_EQ(eleven[0].structIn, expected);
        }
        // A level still present is not asked for.
        ksim::ClearCalls();
        std::vector<uint8_t> level0(8 * 8 * 4);
        ASSERT_EQ(glrGetTextureLevel(shared, t.record, 0, 0, kBGRA, kReversed, level0.data(), 32), 0);
        EXPECT_EQ(level0[0], 0x5A);
        EXPECT_TRUE(ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 7).empty());
    }
}

// A client-memory reference the GPU still uses is read back only after waiting for its stamp (the one
// the driver stored when the buffer naming it was handed over).
TEST_F(TextureLevels, ClientMemoryReadBackWaitsForTheGPU)
{
    alignas(64) static uint8_t range[8 * 8 * 4];
    for (const bool busy : {false, true})
    {
        SCOPED_TRACE(busy);
        ksim::SetCompletionPolicy(busy ? ksim::Completion::Busy : ksim::Completion::Immediate);
        AttachmentTexture& t = MakeTexture(kBGRA8, 8, 8);
        t.T().dimensions |= kGLDDimensionRectangle;
        t.T().storageHint = 0x85BF;
        t.T().levels[0][0].data = reinterpret_cast<uintptr_t>(range);
        ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
        ASSERT_EQ(t.record->header->kind, kGLRKernelKindClientMemory);
        std::vector<uint8_t> pixels(2 * 2 * 4, 4);
        ASSERT_EQ(Update(t, 0, 0, 2, 2, pixels.data()), 1);
        Submit();
        const uint32_t stamp = t.record->header->stampKind6;
        ASSERT_NE(stamp, 0u);
        ksim::ClearCalls();
        std::vector<uint8_t> out(8 * 8 * 4);
        ASSERT_EQ(glrGetTextureLevel(shared, t.record, 0, 0, kBGRA, kReversed, out.data(), 32), 0);
        const auto waits = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 4);
        if (!busy)
        {
            EXPECT_TRUE(waits.empty()) << "a completed stamp is not waited for";
            continue;
        }
        ASSERT_EQ(waits.size(), 1u);
        EXPECT_EQ(waits[0].scalarIn[0], stamp);
    }
}

// A compressed level reads back as its blocks when the level's own format is the row's; a level the
// framework holds in another format is not copied by the whole-level read, and is by the rectangle one.
TEST_F(TextureLevels, CompressedReadBackOfAnotherLevelFormat)
{
    std::vector<uint8_t> blocks(2 * 2 * 16);
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = static_cast<uint8_t>(i + 1);
    for (const bool own : {true, false})
    {
        SCOPED_TRACE(own);
        AttachmentTexture& t = MakeTexture(kDXT5, 8, 8);
        if (!own)
        {
            t.T().levels[0][0].format = 0x1908; // RGBA bytes the framework keeps
            t.T().levels[0][0].type = 0x1401;
        }
        ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
        ASSERT_EQ(Update(t, 0, 0, 8, 8, blocks.data(), 0x83F3, 0), 1);
        Submit();
        // Destination rows of 8 bytes: 4 texel rows of a block row are 32.
        std::vector<uint8_t> whole(blocks.size(), 0xEE), rect(blocks.size(), 0xEE);
        ASSERT_EQ(glrGetTextureLevel(shared, t.record, 0, 0, 0x83F3, 0, whole.data(), 8), 0);
        ASSERT_EQ(glrGetSubTextureLevel(shared, t.record, 0, 0, 0x83F3, 0, rect.data(), 8, 0, 0, 8, 8), 0);
        EXPECT_EQ(rect, blocks);
        EXPECT_EQ(whole, own ? blocks : std::vector<uint8_t>(blocks.size(), 0xEE));
    }
}

TEST_F(TextureLevels, ReadBackWithoutAFormatIsABadEnumeration)
{
    AttachmentTexture& t = MakeTexture(kBGRA8, 8, 8);
    t.record->formatIndex = 0; // fixed format: never chosen
    std::vector<uint8_t> out(8 * 8 * 4);
    EXPECT_EQ(glrGetTextureLevel(shared, t.record, 0, 0, kBGRA, kReversed, out.data(), 32), kGLDBadEnumeration);
}

// A level image whose depth record owes a resolve needs a context of the group.
TEST_F(TextureLevels, LevelImageWithAnOwedResolveNeedsAContext)
{
    AttachmentTexture& t = Loaded(kBGRA8, 8, 8);
    ASSERT_NE(t.record->renderView, nullptr);
    GHAL3D::CResource* resource = t.record->renderView->m_pResource;
    GHAL3D::SDepthStencilResourceData records[1] = {};
    records[0].HiZValid = 1;
    void* saved = resource->m_pDepthStencilData;
    resource->m_pDepthStencilData = records;
    EXPECT_TRUE(glrTextureOwesDepthResolve(t.record));
    GLRContextNode* contexts = shared->contexts;
    shared->contexts = nullptr;
    EXPECT_EQ(gldGetTextureLevelImage(shared, t.record, 0, 0), 10007);
    shared->contexts = contexts;
    records[0].HiZValid = 0;
    EXPECT_EQ(gldGetTextureLevelImage(shared, t.record, 0, 0), 0);
    resource->m_pDepthStencilData = saved;
}

// A device whose flag byte asks for CPU cache flushes of the application's memory.
class TextureLevelsFlushing : public TextureLevels
{
public:
    TextureLevelsFlushing() : TextureLevels(ksim::kDeviceGen6 | 0x80) {}
};

// Reading back an out-of-line texture flushes level 0's rows inside its border: 8 rows of 8 texels of a
// 10 x 10 level with border 1, stepping by the row length (16 texels).
TEST_F(TextureLevelsFlushing, OutOfLineReadBackFlushesInsideTheBorder)
{
    alignas(64) static uint8_t client[10 * 64];
    AttachmentTexture& t = MakeTexture(kBGRA8, 10, 10);
    GLDTextureStateRec& T = t.T();
    T.storageHint = 0x85BE;
    T.clientFlags = 0x08;
    T.levelsNew[0] = 1;
    T.levels[0][0].border = 1;
    T.levels[0][0].rowLength = 16;
    T.levels[0][0].data = reinterpret_cast<uintptr_t>(client);
    ASSERT_EQ(gldLoadTexture(shared, t.record), 1);
    ASSERT_EQ(t.record->header->kind, kGLRKernelKindOutOfLine);
    const size_t before = ksim::DcacheFlushes().size();
    std::vector<uint8_t> out(10 * 10 * 4);
    ASSERT_EQ(glrGetTextureLevel(shared, t.record, 0, 0, kBGRA, kReversed, out.data(), 40), 0);
    const std::vector<ksim::Flush> all = ksim::DcacheFlushes();
    const std::vector<ksim::Flush> flushes(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_EQ(flushes.size(), 8u);
    for (uint32_t r = 0; r < 8; ++r)
    {
        EXPECT_EQ(flushes[r].address, reinterpret_cast<uintptr_t>(client) + 64 * r);
        EXPECT_EQ(flushes[r].length, 32u);
    }
}

} // namespace
} // namespace gen6test

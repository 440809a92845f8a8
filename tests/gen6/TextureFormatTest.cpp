// The texture-format table and the choice of a texture's format index: row lookup, cross-checks of
// the rows against rules stated elsewhere (attachable rows, integer rows), and the choice for
// fixed-format, IOSurface, drawable-bound, buffer and plain textures.
#include <gtest/gtest.h>

#include <set>

#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/records/TextureRec.h"
#include "platform/GLImage.h"
#include "support/ContextFixture.h"

namespace
{

// Checks the format table through g575GetKorvaTextureInfoEntry and the choice of a row through
// glrSetTextureDataType, which leaves its result in the texture's formatIndex. Indices start at
// one, and zero means that no row fits. TextureFormatChoice works from a framework state alone and
// passes no shared group, while DrawableFormatChoice takes a group from ContextTest, because a
// drawable's format comes from a surface query to the driver. Several tests preset formatIndex to
// tell a written zero from an index left as it was.
TEST(TextureFormatTable, LookupTakesOnlyIndicesOneTo133)
{
    EXPECT_EQ(g575GetKorvaTextureInfoEntry(0), nullptr);
    // Stops at 255 because the lookup uses the low byte: 256 would be looked up as 0 and 259 as 3.
    for (uint32_t i = 134; i <= 255; ++i)
        EXPECT_EQ(g575GetKorvaTextureInfoEntry(i), nullptr) << i;
    ASSERT_NE(g575GetKorvaTextureInfoEntry(133), nullptr);
    EXPECT_EQ(g575GetKorvaTextureInfoEntry(133)->internal, 0x823Cu);
    // Only the low byte counts.
    EXPECT_EQ(g575GetKorvaTextureInfoEntry(0x100 + 3), g575GetKorvaTextureInfoEntry(3));
    // A row's id is its index less one: index 1 has id 0 and index 133 has id 132.
    for (uint32_t i = 1; i <= 133; ++i)
        EXPECT_EQ(g575GetKorvaTextureInfoEntry(i)->id, i - 1) << i;
}

TEST(TextureFormatTable, AttachableRowsAreTheFramebufferList)
{
    // The expected rows are listed by hand, apart from the table, so a changed rt value in the
    // table fails here until this list is changed too.
    std::set<uint32_t> attachable = {1, 3, 4, 6, 7, 9, 17, 18, 43, 44};
    for (uint32_t i : {20, 21, 22, 23, 24, 53, 54, 55, 56, 58, 59, 60, 61, 62, 72, 73, 74, 75, 76, 77})
        attachable.insert(i);
    for (uint32_t i = 110; i <= 133; ++i)
        attachable.insert(i);
    for (uint32_t i = 1; i <= 133; ++i)
        EXPECT_EQ(g575GetKorvaTextureInfoEntry(i)->rt, attachable.count(i) ? 1 : 0) << i;
}

TEST(TextureFormatTable, IntegerRowsStoreTheirInternalFormat)
{
    // The integer rows fill the end of the table, 86 to 133, and carry exactly this flag value.
    // Rows below may have other flags, so for them just this bit is tested.
    for (uint32_t i = 86; i <= 133; ++i)
    {
        const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(i);
        EXPECT_EQ(row->format, row->internal) << i;
        EXPECT_EQ(row->flags, 0x100000u) << i;
    }
    for (uint32_t i = 1; i <= 85; ++i)
        EXPECT_EQ(g575GetKorvaTextureInfoEntry(i)->flags & 0x100000u, 0u) << i;
}

// Compressed rows count 4x4 blocks: their bytes per block are those of a compressed client image in
// the row's format; only the luma-chroma rows ask for colour conversion.
TEST(TextureFormatTable, CompressedAndLumaChromaRows)
{
    for (uint32_t i = 1; i <= 133; ++i)
    {
        const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(i);
        // Twelve rows are compressed. For these bpp counts the bytes of a whole block rather than
        // of a pixel, so it has to agree with glrPixelBytes, which is given type 0 here.
        const bool compressed = (i >= 33 && i <= 36) || (i >= 45 && i <= 52);
        if (compressed)
        {
            EXPECT_EQ(row->bpp, glrPixelBytes(row->format, 0)) << i;
        }
        // Rows 39 and 40 are expected to have yuv 0, although InternalFormatRules below shows them
        // chosen for the same internal format as 37 and 38.
        EXPECT_EQ(row->yuv, i == 37 || i == 38 ? 1 : 0) << i;
    }
}

// An upload in the stored layout of row 4 converts to the row's codes and back unchanged; an RGBA
// byte image lands in the row's BGRA order.
TEST(TextureFormatTable, RowCodesConvertWithTheImageLibrary)
{
    const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(4);
    uint32_t fc = 0, tc = 0;
    // Translates a client format and type into the image library's codes, which is what the row's
    // cf and ct hold.
    glgConvertType(0x80E1, 0x8367, &fc, &tc);
    EXPECT_EQ(fc, row->cf);
    EXPECT_EQ(tc, row->ct);
    const std::vector<uint8_t> client = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    std::vector<uint8_t> stored(8), back(8);
    // Converts one line of two pixels at four bytes each, hence the 8 bytes per row; both buffers
    // must hold at least that. The flags go with the destination, so the row's flags apply on the
    // way into the stored layout and the way back passes 0.
    const auto convert = [](const std::vector<uint8_t>& from, uint32_t f, uint32_t t,
                            std::vector<uint8_t>& to, uint32_t tf, uint32_t tt, uint32_t flags)
    {
        GLGProcessDescriptor d{};
        d.source = {reinterpret_cast<uintptr_t>(from.data()), 8, f, t, 0};
        d.destination = {reinterpret_cast<uintptr_t>(to.data()), 8, tf, tt, flags};
        d.width = 2;
        d.height = 1;
        glgProcessPixelsWithProcessor(nullptr, nullptr, &d);
    };
    convert(client, fc, tc, stored, row->cf, row->ct, row->flags);
    convert(stored, row->cf, row->ct, back, fc, tc, 0);
    EXPECT_EQ(back, client);
    // The same client bytes are now read as another layout. Bytes 0 and 2 of each pixel trade
    // places: 10 20 30 40 is stored as 30 20 10 40.
    glgConvertType(0x1908, 0x1401, &fc, &tc);
    convert(client, fc, tc, stored, row->cf, row->ct, row->flags);
    EXPECT_EQ(stored, (std::vector<uint8_t>{0x30, 0x20, 0x10, 0x40, 0x70, 0x60, 0x50, 0x80}));
}

// A texture over a framework state of its own, with no kernel object.
class TextureFormatChoice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The texture points at members of the fixture, and GoogleTest builds a new fixture for
        // each test, so every test starts from zeroed records.
        texture.state = &state;
        texture.levelData = &levelData;
        state.flags = kGLDTarget2D;
    }
    uint8_t Choose(GLDSharedRec* shared = nullptr)
    {
        glrSetTextureDataType(shared, &texture);
        return texture.formatIndex;
    }

    GLDTextureStateRec state{};
    GLDTextureLevelDataRec levelData{};
    GLDTextureRec texture{};
};

TEST_F(TextureFormatChoice, EveryIntegerFormatSelectsTheRowThatImplementsIt)
{
    // The 36 formats of this range and the 12 of the next make 48, as many as there are integer
    // rows.
    for (uint32_t internal = 0x8D70; internal <= 0x8D93; ++internal)
    {
        state.internalFormat = static_cast<uint16_t>(internal);
        const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(Choose());
        // Stops the test on a missing row, since the next line reads through the pointer.
        ASSERT_NE(row, nullptr) << std::hex << internal;
        EXPECT_EQ(row->internal, internal);
    }
    for (uint32_t internal = 0x8231; internal <= 0x823C; ++internal)
    {
        state.internalFormat = static_cast<uint16_t>(internal);
        const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(Choose());
        ASSERT_NE(row, nullptr) << std::hex << internal;
        EXPECT_EQ(row->internal, internal);
    }
}

TEST_F(TextureFormatChoice, InternalFormatRules)
{
    // Format and type can override the internal format: 0x8050 gives 9 with type 0x8366 but 7 with
    // 0x8367. Row 2 needs both the buffer target and a buffer address; with one of them missing,
    // 0x8058 gives 4.
    const struct
    {
        uint16_t internal, format, type, target;
        bool buffer;
        uint8_t index;
    } cases[] = {
        {0x2A10, 0, 0, kGLDTarget2D, false, 7},
        {0x804F, 0x1908, 0x1401, kGLDTarget2D, false, 7},
        {0x2A10, 0x80E1, 0x8366, kGLDTarget2D, false, 9},
        {0x8050, 0x80E1, 0x8366, kGLDTarget2D, false, 9},
        {0x8050, 0x80E1, 0x8367, kGLDTarget2D, false, 7},
        {0x8058, 0, 0, kGLDTargetBuffer, true, 2},
        {0x8058, 0, 0, kGLDTargetBuffer, false, 4}, // no buffer: the plain rule
        {0x8058, 0, 0, kGLDTarget2D, true, 4},
        {0x8051, 0x8A1F, 0x85BB, kGLDTarget2D, false, 39},
        {0x8051, 0x8A1F, 0x85BA, kGLDTarget2D, false, 40},
        {0x8051, 0x85B9, 0x85BB, kGLDTarget2D, false, 37},
        {0x8051, 0x85B9, 0x1401, kGLDTarget2D, false, 38},
        {0x83F1, 0, 0, kGLDTarget2D, false, 34},
        {0x881A, 0, 0, kGLDTarget2D, false, 75},
        {0x8C41, 0, 0, kGLDTarget2D, false, 43},
        {0x1234, 0, 0, kGLDTarget2D, false, 0}, // not listed
    };
    uint64_t someBuffer = 0x1000;
    for (const auto& c : cases)
    {
        state.internalFormat = c.internal;
        state.format = c.format;
        state.type = c.type;
        state.flags = c.target;
        levelData.buffer = c.buffer ? someBuffer : 0;
        // No case expects 99, so an index that was not written shows up. The unlisted format must
        // therefore write 0, not keep the old index.
        texture.formatIndex = 99;
        EXPECT_EQ(Choose(), c.index) << std::hex << c.internal << " " << c.format << " " << c.type;
    }
}

TEST_F(TextureFormatChoice, InternalFormatZeroAndTheFixedFlagKeepTheIndex)
{
    // internalFormat is still zero here, so the index stays at 12, but auxiliaryDepth is cleared
    // all the same.
    texture.formatIndex = 12;
    texture.auxiliaryDepth = 1;
    EXPECT_EQ(Choose(), 12);
    EXPECT_EQ(texture.auxiliaryDepth, 0u);
    // With internalFormat set below, the flag is now what keeps the index.
    state.flags |= kGLDTextureFixedFormat;
    state.internalFormat = 0x1908;
    EXPECT_EQ(Choose(), 12);
}

TEST_F(TextureFormatChoice, IOSurfaceRows)
{
    state.flags = kGLDTarget2D | kGLDTextureIOSurface;
    state.format = 0x80E1;
    state.type = 0x8367;
    state.internalFormat = 0x8C41;
    EXPECT_EQ(Choose(), 43);
    state.internalFormat = 0x8C44; // a plain texture would get 42; no IOSurface row has it
    EXPECT_EQ(Choose(), 0);
    state.internalFormat = 0x8058;
    EXPECT_EQ(Choose(), 4);
    state.internalFormat = 0; // keeps
    texture.formatIndex = 5;
    EXPECT_EQ(Choose(), 5);
    // This format and type pair gives 40, as it does for a plain texture, although the internal
    // format differs.
    state.format = 0x8A1F;
    state.type = 0x85BA;
    state.internalFormat = 0x1907;
    EXPECT_EQ(Choose(), 40);
}

class DrawableFormatChoice : public gen6test::ContextTest
{
protected:
    // Gives simulated surface 77 the flag word under test and binds the texture to that surface,
    // so that the choice has to fetch the word through the shared group's connection.
    uint8_t Choose(uint16_t baseFormat, uint16_t buffer, uint32_t word)
    {
        ksim::SurfaceConfig sc;
        sc.info[0] = word;
        ksim::SetSurface(77, sc);
        state.flags = kGLDTarget2D | kGLDTextureDrawable;
        state.surfaceId = 77;
        state.baseFormat = baseFormat;
        state.drawableBuffer = buffer;
        texture.state = &state;
        texture.formatIndex = 99;
        glrSetTextureDataType(shared, &texture);
        return texture.formatIndex;
    }

    GLDTextureStateRec state{};
    GLDTextureRec texture{};
};

TEST_F(DrawableFormatChoice, TheDrawableFlagWordSelectsTheRow)
{
    // For base 0x1908 the low four bits select the row, so 0x1C acts as 0xC and gives 75. For base
    // 0x1902 the top byte selects it, so 0x03000000 gives 21. Buffer 0x40A also needs bit 0x200
    // and 0x409 bit 0x100, while 0x40B and 0x40C get no row even with both bits set.
    const struct
    {
        uint16_t base, buffer;
        uint32_t word;
        uint8_t index;
    } cases[] = {
        {0x1908, 0x404, 0xC, 75},        {0x1908, 0x404, 0x3, 9},         {0x1908, 0x404, 0x4, 4},
        {0x1908, 0x404, 0x6, 37},        {0x1908, 0x404, 0x9, 38},        {0x1908, 0x404, 0xD, 77},
        {0x1908, 0x404, 0x5, 0},         {0x1908, 0x404, 0x1C, 75},       {0x1902, 0x404, 0x03000000, 21},
        {0x1902, 0x404, 0x01000000, 22}, {0x1902, 0x404, 0x02000000, 24}, {0x1902, 0x404, 0x04000000, 59},
        {0x1902, 0x404, 0x07000000, 60}, {0x1902, 0x404, 0x10000000, 23}, {0x1902, 0x404, 0x05000000, 0},
        {0x1902, 0x404, 0x0300000C, 21}, // the colour bits do not count for depth
        {0x1908, 0x40A, 0xC, 0},         {0x1908, 0x40A, 0x20C, 75},      {0x1908, 0x409, 0x20C, 0},
        {0x1908, 0x409, 0x10C, 75},      {0x1908, 0x40B, 0x30C, 0},       {0x1908, 0x40C, 0x30C, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Choose(c.base, c.buffer, c.word), c.index)
            << std::hex << c.base << " " << c.buffer << " " << c.word;
    // The query went out on the shared connection with the surface's identifier as its one input.
    EXPECT_EQ(ksim::CallsOf(ksim::CallKind::Method, ksim::kConnectionShared, kGLRSharedSelectorSurfaceInfo)
                  .back()
                  .scalarIn,
              std::vector<uint64_t>{77});
}

TEST_F(DrawableFormatChoice, DepthExtraBitSetsTheAuxiliaryDepthFlag)
{
    // Bit 0x2000 sets the flag and leaves the row at 21. The next choice without that bit clears
    // it again, so the flag does not stick to the texture.
    EXPECT_EQ(Choose(0x1902, 0x404, 0x03002000), 21);
    EXPECT_EQ(texture.auxiliaryDepth, 1u);
    EXPECT_EQ(Choose(0x1902, 0x404, 0x03000000), 21);
    EXPECT_EQ(texture.auxiliaryDepth, 0u);
    EXPECT_EQ(Choose(0x1908, 0x404, 0x200C), 75); // colour: no flag
    EXPECT_EQ(texture.auxiliaryDepth, 0u);
}

TEST_F(DrawableFormatChoice, AFailedQueryLeavesNoIndex)
{
    ksim::FailCall(ksim::CallKind::Method, ksim::kConnectionShared, kGLRSharedSelectorSurfaceInfo, 1,
                   kIOReturnError);
    // Word 0xC would give 75; with the query failing, the result is 0 and not the preset 99.
    EXPECT_EQ(Choose(0x1908, 0x404, 0xC), 0);
}

} // namespace

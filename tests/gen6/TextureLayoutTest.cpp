// Texture memory layout: level placement in plain, layered, 3D, multisampled and compressed layouts,
// padded extents and the per-slice transfer count.
#include <gtest/gtest.h>

#include "Gen6/records/GLDRecords.h"
#include "Gen6/g575_texstate/TextureLayout.h"

namespace
{

// Compares the layout functions with positions and sizes worked out by hand, using a bare state
// record and no driver or context. State builds the record, Offset asks where a level, face or
// slice starts, and Extent asks for the padded size of the whole texture; both answer as an XY,
// which GoogleTest can compare and print.
struct XY
{
    int x, y;
    bool operator==(const XY&) const = default;
};
std::ostream& operator<<(std::ostream& o, const XY& p)
{
    return o << "(" << p.x << ", " << p.y << ")";
}

GLDTextureStateRec State(uint8_t dimensions, uint8_t faces = 1)
{
    GLDTextureStateRec s{};
    s.dimensions = dimensions;
    s.faceCount = faces;
    return s;
}

XY Offset(const GLDTextureStateRec& s, int w, int h, int d, int compressed, int level, int face, int slice,
          int samples = 1)
{
    // A coordinate that is not written stays at -1 and fails the comparison.
    XY p{-1, -1};
    glrLevelOffsetXY(&s, w, h, d, compressed, level, face, slice, samples, &p.x, &p.y);
    return p;
}

XY Extent(const GLDTextureStateRec& s, int w, int h, int d, int faces, int levels, int compressed,
          int samples = 1)
{
    // Width and height go in as the size of level 0 and come back as the padded extent.
    XY p{w, h};
    glrComputeBufferWidthHeight(&s, &p.x, &p.y, d, faces, levels, compressed, samples);
    return p;
}

constexpr uint8_t k2D = 0x04, k3D = 0x04 | 0x10, k2DArray = 0x04 | 0x20;

TEST(TextureLayout, PlainLevelsSitInTwoColumns)
{
    // Level 1 sits below level 0, and level 2 starts to its right at x = 32, with later levels
    // below it. Levels 2 to 6 take 16 + 8 + 4 + 2 + 2 = 32 rows, as many as level 1, so the height
    // is 64 + 32 = 96 with two levels or with seven.
    const GLDTextureStateRec s = State(k2D);
    EXPECT_EQ(Offset(s, 64, 64, 1, 0, 0, 0, 0), (XY{0, 0}));
    EXPECT_EQ(Offset(s, 64, 64, 1, 0, 1, 0, 0), (XY{0, 64}));
    EXPECT_EQ(Offset(s, 64, 64, 1, 0, 2, 0, 0), (XY{32, 64}));
    EXPECT_EQ(Offset(s, 64, 64, 1, 0, 3, 0, 0), (XY{32, 80}));
    EXPECT_EQ(Extent(s, 64, 64, 1, 1, 7, 0), (XY{64, 96}));
    EXPECT_EQ(Extent(s, 64, 64, 1, 1, 1, 0), (XY{64, 64}));
    EXPECT_EQ(Extent(s, 64, 64, 1, 1, 2, 0), (XY{64, 96}));
    // Odd sizes align to 4 x 2.
    EXPECT_EQ(Extent(s, 5, 5, 1, 1, 1, 0), (XY{8, 6}));
    int w = 64, h = 64;
    compute2DBufferWidthHeight(&w, &h, 7, 0, 1);
    EXPECT_EQ((XY{w, h}), (XY{64, 96}));
}

TEST(TextureLayout, FourSamplesDoubleEveryAlignedSize)
{
    const GLDTextureStateRec s = State(k2D);
    EXPECT_EQ(Offset(s, 64, 64, 1, 0, 1, 0, 0, 4), (XY{0, 128}));
    EXPECT_EQ(Extent(s, 64, 64, 1, 1, 1, 0, 4), (XY{128, 128}));
    EXPECT_EQ(Extent(s, 1, 1, 1, 1, 1, 0, 4), (XY{4, 4})); // at least 4
}

TEST(TextureLayout, ArrayLayersAreQPitchApart)
{
    const GLDTextureStateRec s = State(k2DArray);
    EXPECT_EQ(Extent(s, 16, 16, 3, 1, 5, 0), (XY{16, 138})); // QPitch 16 + 8 + 22 = 46
    EXPECT_EQ(Offset(s, 16, 16, 3, 0, 0, 0, 2), (XY{0, 92}));
    // Level 2 starts at x = 8, the width of level 1, and 16 rows into its layer.
    EXPECT_EQ(Offset(s, 16, 16, 3, 0, 2, 0, 1), (XY{8, 46 + 16}));
}

TEST(TextureLayout, CubeFacesAreSlices)
{
    // The face count alone makes this a sliced layout; a face then takes the place of a layer and
    // has the same QPitch of 46.
    const GLDTextureStateRec s = State(k2D, 6);
    EXPECT_EQ(Extent(s, 16, 16, 1, 6, 5, 0), (XY{16, 46 * 6}));
    EXPECT_EQ(Offset(s, 16, 16, 1, 0, 1, 3, 0), (XY{0, 3 * 46 + 16}));
}

TEST(TextureLayout, VolumeSlicesOfALevelSitInRowsOfTwoToTheLevel)
{
    // Level 1 has two slices to a row, so slice 5 falls in column 5 mod 2 = 1 and row 5 / 2 = 2.
    // Level 0 has one to a row, which puts slice 3 at 3 x 16 = 48.
    const GLDTextureStateRec s = State(k3D);
    // 16 x 16 x 8: level 0 takes 8 rows of slices of 16, level 1 sits below.
    const XY p = Offset(s, 16, 16, 8, 0, 1, 0, 5);
    EXPECT_EQ(p, (XY{1 * 8, 8 * 16 + 2 * 8})); // column 1, row 2 of level 1's slices
    EXPECT_EQ(Offset(s, 16, 16, 8, 0, 0, 0, 3), (XY{0, 48}));
    // Levels: 8 x 16, 2 rows x 8, 1 row x 4, 1 row x 2, 1 row x 2 (height 1 aligns to 2).
    EXPECT_EQ(Extent(s, 16, 16, 8, 1, 5, 0), (XY{16, 128 + 16 + 4 + 2 + 2}));
}

TEST(TextureLayout, CompressedRows)
{
    const GLDTextureStateRec plain = State(k2D);
    EXPECT_EQ(Offset(plain, 16, 16, 1, 1, 1, 0, 0), (XY{0, 16}));
    EXPECT_EQ(Offset(plain, 16, 16, 1, 1, 2, 0, 0), (XY{8, 16}));
    EXPECT_EQ(Offset(plain, 16, 13, 1, 1, 3, 0, 0).y, 17); // 13 + 4: heights round up
    // In sliced layouts the height of level 2 is 13 / 4 rounded down to 3, where the plain layout
    // rounds up to 4. QPitch adds 11 here instead of 22, and two layers take 2 x 31 = 62 rows.
    const GLDTextureStateRec array = State(k2DArray);
    EXPECT_EQ(Offset(array, 16, 13, 2, 1, 3, 0, 0).y, 16); // 13 + 3
    EXPECT_EQ(Offset(array, 16, 13, 2, 1, 0, 0, 1).y, 31); // QPitch 13 + 7 + 11
    EXPECT_EQ(Extent(array, 16, 13, 2, 1, 4, 1), (XY{16, 62}));
    const GLDTextureStateRec cube = State(k2D, 6);
    EXPECT_EQ(Offset(cube, 16, 13, 1, 1, 3, 0, 0).y, 16);
    EXPECT_EQ(Offset(cube, 16, 13, 1, 1, 0, 1, 0).y, 31);
    // Compressed plain widths are padded like uncompressed ones.
    EXPECT_EQ(Extent(plain, 5, 4, 1, 1, 1, 1).x, 8);
}

TEST(TextureLayout, BlitTransfers)
{
    // The level range includes both ends. A volume's depth halves at each level, 8 + 4 + 2 + 1 =
    // 15, while layers stay the same, 8 x 4 = 32.
    EXPECT_EQ(numberOfBlitTransfers(8, true, 0, 3, 1), 15u);
    EXPECT_EQ(numberOfBlitTransfers(8, false, 0, 3, 1), 32u);
    EXPECT_EQ(numberOfBlitTransfers(1, false, 0, 0, 6), 6u);
    EXPECT_EQ(numberOfBlitTransfers(1, false, 2, 5, 1), 4u);
    // Halving rounds down but stops at one slice, and the sum is taken once for each face: 6 x 2 =
    // 12.
    EXPECT_EQ(numberOfBlitTransfers(3, true, 0, 3, 2), (3u + 1 + 1 + 1) * 2);
    EXPECT_EQ(numberOfBlitTransfers(8, true, 3, 2, 1), 0u);
    EXPECT_EQ(numberOfBlitTransfers(1, false, 3, 2, 1), 0u); // an empty range has no transfers
}

} // namespace

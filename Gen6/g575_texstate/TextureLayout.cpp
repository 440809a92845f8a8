// Texture memory layout: level 0 and 1 in the left column and the smaller levels stacked beside
// level 1; array layers and cube faces QPitch rows apart; 3D slices of level L in rows of 2^L.
#include "Gen6/g575_texstate/TextureLayout.h"

#include <algorithm>

#include "Gen6/records/GLDRecords.h"

namespace
{

enum class Shape
{
    Plain,
    Layered, // array layers or cube faces
    Volume,
};

// The order of the tests matters: an array counts as layered before its faces or depth are looked
// at, so only a single-face texture that is not an array can be a volume.
Shape ShapeOf(const GLDTextureStateRec* state, int faces)
{
    if (state->dimensions & kGLDDimensionArray)
        return Shape::Layered;
    if (faces > 1)
        return Shape::Layered;
    if (state->dimensions & kGLDDimensionDepth)
        return Shape::Volume;
    return Shape::Plain;
}

// Padding rules for widths and heights. Multisampling takes precedence over compression, and
// compressed sizes, already in blocks, mostly pass through unchanged.
struct Align
{
    bool compressed;
    bool multisampled;

    // Rounds up to even, then doubles, with a floor of 4: 5 becomes 12 and 1 becomes 4.
    int Sampled(int n) const { return std::max(4, 2 * ((n + 1) & ~1)); }
    int A(int w) const { return multisampled ? Sampled(w) : compressed ? w : (w + 3) & ~3; }
    int B(int h) const { return multisampled ? Sampled(h) : compressed ? h : (h + 1) & ~1; }
    // The column of levels 2 and up, for a level-0 width w.
    int RightColumn(int w) const
    {
        // Each case halves or rounds differently: for w = 101, multisampled gives 100, compressed
        // gives 51, and plain halves to 50 and pads to 52.
        if (multisampled)
            return std::max(4, (w + 2) & ~3);
        if (compressed)
            return (w + 1) >> 1;
        return A(std::max(1, w >> 1));
    }
    // A layout's padded width: compressed rows are padded like uncompressed ones.
    int PaddedWidth(int w) const { return multisampled ? Sampled(w) : (w + 3) & ~3; }
};

int Halved(int n, int i)
{
    return std::max(1, n >> i);
}

// Height of level i of a plain layout: compressed rows round up.
int PlainHeight(int h, int i, bool compressed)
{
    if (!compressed)
        return Halved(h, i);
    // Rounding up happens at every step: 5 block rows go 5, 3, 2, 1, where Halved would give 5, 2,
    // 1.
    for (int k = 0; k < i; ++k)
        h = std::max(1, (h + 1) >> 1);
    return h;
}

// Rows from one layer or face to the next. Height 64 gives 64 + 32 + 22 = 118 uncompressed, and 16
// block rows give 16 + 8 + 11 = 35. glrLevelOffsetXY and glrComputeBufferWidthHeight both rely on
// it, so placement and extent stay in step.
int QPitch(const Align& a, int h0)
{
    if (a.compressed && !a.multisampled)
        return h0 + std::max((h0 + 1) >> 1, 2) + 11;
    return a.B(h0) + std::max(a.B(Halved(h0, 1)), 2) + (a.multisampled ? 44 : 22);
}

// y of level L within one slice of a plain or layered layout.
int LevelY(const Align& a, int h, int level, bool plain)
{
    int y = 0;
    // Level 1 is skipped because level 2 sits beside it and starts at the same y. For height 64,
    // levels 1 and 2 are at 64 and level 3 at 64 + 16 = 80.
    for (int i = 0; i < level; ++i)
        if (i != 1)
            y += a.B(plain ? PlainHeight(h, i, a.compressed) : Halved(h, i));
    return y;
}

// Rows of slices that level i needs, rounded up: depth 7 at level 1 has 3 slices, two to a row, so
// 2 rows.
int SliceRows(int depth, int i)
{
    const int d = Halved(depth, i);
    const int perRow = 1 << i;
    return (d + perRow - 1) / perRow;
}

} // namespace

void glrLevelOffsetXY(const GLDTextureStateRec* state, int width, int height, int depth, int compressed,
                      int level, int face, int slice, int samples, int* x, int* y)
{
    const Align a{compressed != 0, samples == 4};
    const Shape shape = ShapeOf(state, state->faceCount);
    if (shape == Shape::Volume)
    {
        int rows = 0;
        for (int i = 0; i < level; ++i)
            rows += SliceRows(depth, i) * a.B(Halved(height, i));
        // The low bits of the slice pick the column and the rest pick the row: at level 2, slice 5
        // lands in column 1 of row 1.
        const int wl = Halved(width, level);
        const int column = a.multisampled ? a.Sampled(wl) : (wl + 3) & ~3;
        *x = (slice & ((1 << level) - 1)) * column;
        *y = rows + (slice >> level) * a.B(Halved(height, level));
        return;
    }
    *x = level >= 2 ? a.RightColumn(width) : 0;
    *y = LevelY(a, height, level, shape == Shape::Plain);
    if (shape == Shape::Layered)
    {
        // Cube faces are indexed by face, but in an array slice is the layer index even when there
        // are several faces.
        const int layer = state->faceCount > 1 && !(state->dimensions & kGLDDimensionArray) ? face : slice;
        *y += layer * QPitch(a, height);
    }
}

void compute2DBufferWidthHeight(int* width, int* height, int levels, int compressed, int samples)
{
    const Align a{compressed != 0, samples == 4};
    const int w = *width, h = *height;
    *width = a.PaddedWidth(w);
    // The surface must hold the taller of level 1 and the stack beside it. For 64 x 64 with 7
    // levels the stack is 16 + 8 + 4 + 2 + 2 = 32, equal to level 1, so the height is 96.
    int right = 0;
    for (int i = 2; i < levels; ++i)
        right += a.B(Halved(h, i));
    const int left1 = levels >= 2 ? a.B(Halved(h, 1)) : 0;
    *height = a.B(h) + std::max(left1, right);
}

void glrComputeBufferWidthHeight(const GLDTextureStateRec* state, int* width, int* height, int depth,
                                 int faces, int levels, int compressed, int samples)
{
    const Align a{compressed != 0, samples == 4};
    const int w = *width, h = *height;
    switch (ShapeOf(state, faces))
    {
    case Shape::Plain:
        compute2DBufferWidthHeight(width, height, levels, compressed, samples);
        return;
    case Shape::Layered:
        *width = a.A(w);
        *height = QPitch(a, h) * ((state->dimensions & kGLDDimensionArray) ? depth : faces);
        return;
    case Shape::Volume:
        *width = a.PaddedWidth(w);
        *height = 0;
        for (int i = 0; i < levels; ++i)
            *height += SliceRows(depth, i) * a.B(Halved(h, i));
        return;
    }
}

uint32_t numberOfBlitTransfers(uint32_t depth, bool halveDepth, uint32_t firstLevel, uint32_t lastLevel,
                               uint32_t faces)
{
    // An empty range has to leave here, since the unsigned subtraction below would wrap.
    if (firstLevel > lastLevel)
        return 0;
    if (depth < 2)
        return (lastLevel - firstLevel + 1) * faces;
    // With halveDepth, depth 8 over levels 0 to 3 gives 8 + 4 + 2 + 1 = 15; without it, 6 layers
    // over 3 levels give 18. The depth passed in is that of firstLevel.
    uint32_t total = 0;
    for (uint32_t level = firstLevel, d = depth; level <= lastLevel; ++level)
    {
        total += d;
        if (halveDepth && d > 1)
            d >>= 1;
    }
    return total * faces;
}

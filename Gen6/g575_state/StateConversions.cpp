// GL enumerants to state-processor values and the derived values of the GL state update.
#include "Gen6/g575_state/StateConversions.h"

#include <math.h>

namespace glr
{

namespace
{

// One row of the lookup tables below: the GL enumerant to match exactly and the state-processor
// value that replaces it.
struct Pair
{
    uint32_t gl;
    uint32_t hal;
};

// Linear search in which the first match wins; the table length is deduced, so adding a row needs
// no change here. An enumerant without a row yields the caller's fallback and is not reported.
template <size_t N>
uint32_t Lookup(const Pair (&table)[N], uint32_t gl, uint32_t other)
{
    for (const Pair& p : table)
        if (p.gl == gl)
            return p.hal;
    return other;
}

// GL_ALWAYS (0x207) has no row and gets its 0 from the fallback in CompareFunction.
constexpr Pair kCompare[] = {{0x200, 1}, {0x201, 2}, {0x202, 3}, {0x203, 4},
                             {0x204, 5}, {0x205, 6}, {0x206, 7}};
// GL_FUNC_ADD (0x8006) likewise relies on the fallback 0.
constexpr Pair kBlendFunction[] = {{0x800A, 1}, {0x800B, 2}, {0x8007, 3}, {0x8008, 4}};
constexpr Pair kBlendFactor[] = {{0, 0},       {1, 1},       {0x300, 2},   {0x301, 3},   {0x302, 4},
                                 {0x303, 5},   {0x304, 6},   {0x305, 7},   {0x306, 8},   {0x307, 9},
                                 {0x308, 10},  {0x8001, 11}, {0x8002, 12}, {0x8003, 13}, {0x8004, 14}};
// GL_ZERO is numerically 0 and has its own row, so a zero input becomes 1 and not the keep value
// 0.
constexpr Pair kStencil[] = {{0x1E00, 0}, {0, 1},      {0x1E01, 2}, {0x1E02, 3},
                             {0x1E03, 4}, {0x8507, 5}, {0x8508, 6}, {0x150A, 7}};
// The second value is the low four bits of the GL value in reverse order: 0x1501 ends in 0001 and
// becomes 1000, which is 8.
constexpr Pair kLogicOp[] = {{0x1500, 0},  {0x1501, 8},  {0x1502, 4}, {0x1503, 12}, {0x1504, 2},  {0x1505, 10},
                             {0x1506, 6},  {0x1507, 14}, {0x1508, 1}, {0x1509, 9},  {0x150A, 5},  {0x150B, 13},
                             {0x150C, 3},  {0x150D, 11}, {0x150E, 7}, {0x150F, 15}};

float Clamp01(float v)
{
    // The test is negated because a comparison with NaN is false; written as v <= 0 it would let
    // NaN through to the integer conversion.
    if (!(v > 0.0f)) // also NaN
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

} // namespace

uint32_t CompareFunction(uint32_t glFunction)
{
    return Lookup(kCompare, glFunction, 0);
}

uint32_t BlendFunction(uint32_t glEquation)
{
    return Lookup(kBlendFunction, glEquation, 0);
}

uint32_t BlendFactor(uint32_t glFactor)
{
    return Lookup(kBlendFactor, glFactor, 0);
}

uint32_t StencilOperation(uint32_t glOperation)
{
    return Lookup(kStencil, glOperation, 0);
}

uint32_t LogicOpFunction(uint32_t glOperation)
{
    // 12 is also the row of GL_COPY (0x1503), so an unknown operation writes the source colour
    // unchanged.
    return Lookup(kLogicOp, glOperation, 12);
}

// GL_FRONT gives 2 and GL_BACK gives 3; another nonzero face, such as GL_FRONT_AND_BACK, falls
// through to 0. The value for no culling is 1, so 0 must not be used to mean "off".
uint32_t CullMode(bool cullingOn, bool hardwarePath, uint32_t glCullFace)
{
    if (!cullingOn || !hardwarePath || glCullFace == 0)
        return 1;
    if (glCullFace == 0x404)
        return 2;
    if (glCullFace == 0x405)
        return 3;
    return 0;
}

uint32_t FillMode(uint32_t glPolygonMode)
{
    if (glPolygonMode == 0x1B00)
        return 2;
    if (glPolygonMode == 0x1B01)
        return 1;
    return 0;
}

uint32_t FrontWinding(uint32_t glFrontFace, bool yInverted)
{
    // Mirroring in y reverses the winding on screen: clockwise gives 1 in an upright drawable and
    // 0 in an inverted one.
    return (glFrontFace == 0x900) != yInverted ? 1 : 0;
}

uint32_t ProvokingVertex(uint32_t glConvention)
{
    return glConvention == 0x8E4D ? 1 : 0;
}

// GL_UPPER_LEFT gives 0 and GL_LOWER_LEFT gives 1; for other values the mode is left untouched, so
// read it only after true.
bool PointSpriteOrigin(uint32_t glOrigin, uint32_t* mode)
{
    if (glOrigin == 0x8CA2)
        *mode = 0;
    else if (glOrigin == 0x8CA1)
        *mode = 1;
    else
        return false;
    return true;
}

bool BlendEquationIgnoresFactors(uint32_t glEquation)
{
    return glEquation == 0x8007 || glEquation == 0x8008;
}

// Coverage turns on one to four low bits in steps of a quarter: 0.3 gives 3. Inversion flips the
// whole word, so 3 becomes 0xFFFFFFFC, and the explicit sample mask is applied last.
uint32_t SampleMask(bool sampleCoverage, float v, bool invert, bool sampleMaskOn, uint32_t sampleMask)
{
    uint32_t m = 0xF;
    if (sampleCoverage)
    {
        if (!(v > 0.0f))
            m = 0;
        else if (v < 0.25f)
            m = 1;
        else if (v < 0.5f)
            m = 3;
        else if (v < 0.75f)
            m = 7;
        else
            m = 0xF;
        if (invert)
            m = ~m;
    }
    if (sampleMaskOn)
        m &= sampleMask;
    return m;
}

float LineWidth(float glWidth, bool smooth)
{
    // A smooth line is one unit wider, while a plain line of width 1 or less becomes 0. So 1.0
    // gives 2.0 smooth and 0 plain; both kinds stop at 7.5.
    float w = smooth ? glWidth + 1.0f : (glWidth > 1.0f ? glWidth : 0.0f);
    return w > 7.5f ? 7.5f : w;
}

PointState PointWidth(float glSize, bool emulation)
{
    PointState s = {};
    float p = glSize;
    // Negated so that NaN also becomes 1.
    if (!(p >= 1.0f))
        p = 1.0f;
    if (p > 255.875f)
        p = 255.875f;
    s.width = p;
    if (emulation)
    {
        // Sizes below 3 are widened a little more, and both forms meet at 3.125 for size 3. Size 1
        // gives q = 1.25, h = 0.625, constants 0.375, -0.875, -0.375, 0.25 and 0.390625, and a
        // width of 2.25.
        const float q = p >= 3.0f ? p + 0.125f : p + (3.0f - p) * 0.0625f + 0.125f;
        const float h = q * 0.5f;
        s.constants[0] = h - 0.25f;
        s.constants[1] = -0.25f - h;
        s.constants[2] = -0.5f * h - 0.0625f;
        s.constants[3] = 0.5f * h - 0.0625f;
        s.constants[4] = h * h;
        s.width = q + 1.0f > 255.875f ? 255.875f : q + 1.0f;
    }
    return s;
}

uint32_t StencilReference(int32_t glReference)
{
    if (glReference < 0)
        return 0;
    return glReference > 255 ? 255u : static_cast<uint32_t>(glReference);
}

uint32_t PackClearColor(const float rgba[4], float scale)
{
    // The conversion truncates: with a scale of 255.999, 1.0 becomes 255 and 0.5 becomes 127. The
    // mask keeps a component inside its own byte.
    const uint32_t r = static_cast<uint32_t>(Clamp01(rgba[0]) * scale) & 0xFF;
    const uint32_t g = static_cast<uint32_t>(Clamp01(rgba[1]) * scale) & 0xFF;
    const uint32_t b = static_cast<uint32_t>(Clamp01(rgba[2]) * scale) & 0xFF;
    const uint32_t a = static_cast<uint32_t>(Clamp01(rgba[3]) * scale) & 0xFF;
    return a << 24 | r << 16 | g << 8 | b;
}

bool ScissorRectangle(bool testOn, const int32_t box[4], uint32_t width, uint32_t height, bool yInverted,
                      ScissorRect* out)
{
    // 64-bit arithmetic keeps x + w - 1 and H - y - h from overflowing for extreme 32-bit boxes.
    const int64_t W = width, H = height;
    if (!testOn)
    {
        *out = {0, width ? width - 1 : 0, 0, height ? height - 1 : 0};
        return width != 0 && height != 0;
    }
    const int64_t x = box[0], y = box[1], w = box[2], h = box[3];
    int64_t x0 = x, x1 = x + w - 1, y0 = y, y1 = y + h - 1;
    if (yInverted)
    {
        // Edges are inclusive. With H = 100, y = 10 and h = 20, the rows 10 to 29 become 70 to 89.
        y0 = H - y - h;
        y1 = H - y - 1;
    }
    // Overlap is decided on the unclamped edges, since after clamping a box wholly outside would
    // look like a one-pixel box at the border. The rectangle is written even when the result is
    // false.
    const bool covers = w > 0 && h > 0 && x1 >= 0 && x0 < W && y1 >= 0 && y0 < H;
    auto clamp = [](int64_t v, int64_t limit) { return v < 0 ? 0 : (v > limit - 1 ? (limit ? limit - 1 : 0) : v); };
    *out = {static_cast<uint32_t>(clamp(x0, W)), static_cast<uint32_t>(clamp(x1, W)),
            static_cast<uint32_t>(clamp(y0, H)), static_cast<uint32_t>(clamp(y1, H))};
    return covers;
}

void GuardBand(float capability, float* low, float* high)
{
    // For a capability of 16384, f is 8186 and the band runs from -7674 to 8698.
    const float f = (capability - 12.0f) * 0.5f;
    *low = 512.0f - f;
    *high = 512.0f + f;
}

} // namespace glr

// Scenes drawn by the plug-in on render core 8 through the framework stand-in, run by the GPU model
// with both dispatch widths and compared pixel by pixel with GL's image computed here: coverage by
// pixel centres with the top-left rule, perspective-correct colours and texture coordinates, nearest
// and linear filtering, the depth test, blending, the scissor, indexed strips with primitive restart
// and instanced arrays; an occlusion query around each draw counts the fragments that passed.
#include "platform/framework/DrawSession.h"
#include "tests/gpu/GlClip.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/ImageBand.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/RenderTarget.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using gputest::Assemble;

constexpr uint16_t kFloat = 0x1406, kUnsignedShort = 0x1403;
constexpr uint32_t kWidth = 1024, kHeight = 768, kWindowBytes = kWidth * kHeight * 4;
constexpr uint32_t kClearColour = 0x4000, kClearDepth = 0x100;
constexpr uint32_t kTriangles = 4, kTriangleStrip = 5;
constexpr uint32_t kSamplesPassed = 0, kResult = 0x8866;
constexpr uint32_t kNoIndices = 0x14FF;
constexpr uint32_t kClearStencil = 0x400;
constexpr uint16_t kZero = 0, kOne = 1, kSrcColour = 0x300, kOneMinusSrcColour = 0x301, kSrcAlpha = 0x302,
                   kOneMinusSrcAlpha = 0x303, kDstAlpha = 0x304, kOneMinusDstAlpha = 0x305, kDstColour = 0x306,
                   kOneMinusDstColour = 0x307, kSrcAlphaSaturate = 0x308, kConstantColour = 0x8001,
                   kOneMinusConstantColour = 0x8002, kConstantAlpha = 0x8003, kOneMinusConstantAlpha = 0x8004;
constexpr uint16_t kFuncAdd = 0x8006, kMin = 0x8007, kMax = 0x8008, kFuncSubtract = 0x800A,
                   kFuncReverseSubtract = 0x800B;
// Comparison functions, GL_NEVER to GL_ALWAYS.
constexpr uint16_t kNever = 0x200, kLess = 0x201, kEqual = 0x202, kLequal = 0x203, kGreater = 0x204,
                   kNotEqual = 0x205, kGequal = 0x206, kAlways = 0x207;
constexpr uint16_t kKeep = 0x1E00, kReplace = 0x1E01, kIncr = 0x1E02, kDecr = 0x1E03, kInvert = 0x150A,
                   kIncrWrap = 0x8507, kDecrWrap = 0x8508;
constexpr uint16_t kFront = 0x404, kBack = 0x405, kFrontAndBack = 0x408, kCw = 0x900, kCcw = 0x901,
                   kFill = 0x1B02;
constexpr uint8_t kUntouched = 0x5A;
constexpr double kDepthUnits = 16777215.0; // 24-bit depth

// The GL viewport: 128 x 96 at 8, 4, depth range 0 to 1. Window positions on a 1/8-pixel grid map to
// clip coordinates (and back) exactly.
constexpr int32_t kViewX = 8, kViewY = 4, kViewW = 128, kViewH = 96;

// A GL box: x, y from the window's bottom left, width, height.
struct SBox
{
    int32_t x, y, width, height;
    bool Holds(int i, int j) const { return i >= x && i < x + width && j >= y && j < y + height; }
};

constexpr uint16_t kNearest = 0x2600, kLinear = 0x2601;
constexpr uint16_t kRepeat = 0x2901, kMirroredRepeat = 0x8370, kClampToEdge = 0x812F;

// A square texture of one level sampled by the fragment program's TEX through the vertices' texture
// coordinates 0 (in place of their colour).
struct STexture
{
    uint32_t size;
    uint16_t filter, wrapS, wrapT;
};

// The texture's texels as RGBA bytes.
std::array<uint8_t, 4> Texel(uint32_t size, uint32_t x, uint32_t y)
{
    if (size == 2)
    {
        static const uint8_t t[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 200}, {0, 0, 255, 100}, {255, 255, 255, 30}};
        return {t[2 * y + x][0], t[2 * y + x][1], t[2 * y + x][2], t[2 * y + x][3]};
    }
    return {uint8_t(4 * x + 1), uint8_t(4 * y + 2), uint8_t((x * 7 + y * 13) & 0xFF), uint8_t(255 - 3 * x - y)};
}

// GL's texel index of i on an axis of n texels.
int GlWrap(int i, int n, uint16_t wrap)
{
    if (wrap == kRepeat)
        return ((i % n) + n) % n;
    if (wrap == kMirroredRepeat)
    {
        const int m = ((i % (2 * n)) + 2 * n) % (2 * n); // 0 .. 2n - 1: n .. 2n - 1 mirrored
        return m < n ? m : 2 * n - 1 - m;
    }
    return std::min(std::max(i, 0), n - 1);
}

// What GL's filter may give at texture coordinates s, t (colours from 0 to 1): the linear filter's
// weighted texels, or the nearest texel, of either side where the coordinate lies within a hair of a
// texel edge.
std::vector<std::array<double, 4>> Filtered(const STexture& k, double s, double t)
{
    const int n = int(k.size);
    const auto texel = [&](int x, int y)
    {
        const std::array<uint8_t, 4> v =
            Texel(k.size, uint32_t(GlWrap(x, n, k.wrapS)), uint32_t(GlWrap(y, n, k.wrapT)));
        return std::array<double, 4>{v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, v[3] / 255.0};
    };
    std::vector<std::array<double, 4>> out;
    if (k.filter == kNearest)
    {
        for (double ds : {-1e-4, 1e-4})
            for (double dt : {-1e-4, 1e-4})
                out.push_back(texel(int(std::floor(s * n + ds)), int(std::floor(t * n + dt))));
        return out;
    }
    const double x = s * n - 0.5, y = t * n - 0.5;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double a = x - x0, b = y - y0;
    const double weights[4] = {(1 - a) * (1 - b), a * (1 - b), (1 - a) * b, a * b};
    std::array<double, 4> c{};
    for (int q = 0; q < 4; ++q)
    {
        const std::array<double, 4> v = texel(x0 + q % 2, y0 + q / 2);
        for (int ch = 0; ch < 4; ++ch)
            c[ch] += weights[q] * v[ch];
    }
    out.push_back(c);
    return out;
}

// A vertex given by its GL window position (rows from the bottom), normalized device z, clip w and
// colour.
struct SVertex
{
    double x, y, z, w;
    std::array<float, 4> colour;
};

// glStencilFunc, glStencilOp and glStencilMask on both faces.
struct SStencil
{
    uint16_t function;
    int32_t reference;
    uint32_t testMask;
    uint16_t fail, depthFail, depthPass;
    uint32_t writeMask = 0xFF;
};

// Fog of the fragment program's fog option (0 linear, 1 exp, 2 exp2), the glFog values, the fog
// coordinate being the vertex's |z_eye| (the clip-space z: the matrices are the identity).
struct SFog
{
    uint8_t mode;
    float density, start, end;
    std::array<float, 4> colour;
};

// GL's fog factor of coordinate c, clamped to [0, 1].
double GlFogFactor(const SFog& k, double c)
{
    double f = 0;
    if (k.mode == 0)
        f = (k.end - c) / (k.end - k.start);
    else if (k.mode == 1)
        f = std::exp(-k.density * c);
    else
        f = std::exp(-(k.density * c) * (k.density * c));
    return std::clamp(f, 0.0, 1.0);
}

struct SRow
{
    SRow(const char* n, std::vector<SVertex> v) : name(n), vertices(std::move(v)) {}
    const char* name;
    std::vector<SVertex> vertices;
    uint32_t mode = kTriangles;
    std::vector<uint16_t> indices; // an indexed draw when not empty, from byte kIndexOffset
    bool restart = false;
    uint32_t restartIndex = 0xFFFF;
    // Instanced: per instance a window offset (pixels) and a colour, arrays advancing once an instance.
    std::vector<std::array<double, 2>> instanceOffsets;
    std::vector<std::array<float, 4>> instanceColours;
    std::optional<std::array<float, 4>> literal; // a flat colour from the fragment program's literal
    std::optional<STexture> texture;
    bool depthTest = false;
    uint16_t blendSource = kZero, blendDestination = kZero; // blending on when the source is not zero
    uint32_t clearMask = 0;                                 // a clear in the same buffer before the draw
    std::array<float, 4> clearColour = {0, 0, 0, 0};
    double clearDepth = 1.0;
    std::optional<SBox> clearScissor, drawScissor;
    uint32_t arrayOffset = 0; // the position and colour arrays start this many bytes into their buffers
    uint16_t depthFunction = kLess;
    bool depthMask = true;
    uint16_t blendEquation = kFuncAdd, alphaEquation = kFuncAdd;
    std::optional<std::array<uint16_t, 2>> alphaFactors; // alpha's own source and destination factors
    bool blend = false;                                  // blending on whatever the source factor
    std::array<float, 4> blendColour = {0, 0, 0, 0};
    std::array<bool, 4> colourMask = {true, true, true, true};
    uint16_t cullFace = 0; // GL_FRONT, GL_BACK or GL_FRONT_AND_BACK culled; 0 culling off
    uint16_t frontFace = kCcw;
    std::optional<std::array<float, 2>> polygonOffset; // factor and units, on for filled polygons
    std::optional<std::pair<uint16_t, float>> alphaTest; // the function and reference
    uint16_t logicOp = 0; // GL_CLEAR (0x1500) to GL_SET (0x150F) on the colour codes; 0 off
    const char* skipOnCore7 = nullptr; // why render core 7's image is not compared (a fault not mended)
    double depthSlack = 0; // more units of 24 bits the depths may miss GL's by (the offset's rounding)
    std::optional<SStencil> stencil;
    uint8_t clearStencil = 0;
    // Draws made first, into the same buffers, each with its own programs, arrays and state (their
    // clears and `before` are not used).
    std::vector<SRow> before;
    std::optional<SFog> fog;
};

// Index data starts after two indices the draw must not read.
constexpr uint64_t kIndexOffset = 4;

// What a pixel of GL's image may hold: 8-bit codes per channel and 24-bit depth within ranges.
struct SPixel
{
    std::array<int, 4> lo = {kUntouched, kUntouched, kUntouched, kUntouched};
    std::array<int, 4> hi = {kUntouched, kUntouched, kUntouched, kUntouched};
    double depthLo = -1, depthHi = -1; // -1: the depth buffer is not compared
    bool covered = false;
    std::bitset<256> stencil = std::bitset<256>().set(kUntouched); // the values the stencil may hold
};

// GL's image of a row: each fragment's colour within one unit of 8 bits of GL's value over the
// destination that may be there, depth within the slack (units of 24 bits); a fragment whose depth lies
// within the slack and a half unit of the stored depth may pass or fail. passedLo and passedHi bound the fragments
// that passed.
struct SGlImage
{
    std::vector<SPixel> pixels = std::vector<SPixel>(size_t(kWidth) * kHeight);
    uint64_t passedLo = 0, passedHi = 0;
    SPixel& At(int i, int j) { return pixels[size_t(j) * kWidth + size_t(i)]; }
};

// GL's blend factor of channel c for source s, destination d and constant colour k.
double Factor(uint16_t factor, int c, const std::array<double, 4>& s, const std::array<double, 4>& d,
              const std::array<double, 4>& k)
{
    switch (factor)
    {
    case kZero:
        return 0;
    case kOne:
        return 1;
    case kSrcColour:
        return s[c];
    case kOneMinusSrcColour:
        return 1 - s[c];
    case kSrcAlpha:
        return s[3];
    case kOneMinusSrcAlpha:
        return 1 - s[3];
    case kDstAlpha:
        return d[3];
    case kOneMinusDstAlpha:
        return 1 - d[3];
    case kDstColour:
        return d[c];
    case kOneMinusDstColour:
        return 1 - d[c];
    case kSrcAlphaSaturate:
        return c == 3 ? 1 : std::min(s[3], 1 - d[3]);
    case kConstantColour:
        return k[c];
    case kOneMinusConstantColour:
        return 1 - k[c];
    case kConstantAlpha:
        return k[3];
    case kOneMinusConstantAlpha:
        return 1 - k[3];
    }
    ADD_FAILURE() << "blend factor " << factor;
    return 0;
}

// GL's blend equation of a fixed-point buffer: the result clamped to [0, 1].
double Blended(uint16_t equation, double s, double fs, double d, double fd)
{
    double v = 0;
    switch (equation)
    {
    case kFuncAdd:
        v = s * fs + d * fd;
        break;
    case kFuncSubtract:
        v = s * fs - d * fd;
        break;
    case kFuncReverseSubtract:
        v = d * fd - s * fs;
        break;
    case kMin:
        v = std::min(s, d);
        break;
    case kMax:
        v = std::max(s, d);
        break;
    default:
        ADD_FAILURE() << "blend equation " << equation;
    }
    return std::clamp(v, 0.0, 1.0);
}

// GL's logical operation on source and destination codes s and d (8 bits).
int LogicOp(uint16_t op, int s, int d)
{
    int v = 0;
    switch (op)
    {
    case 0x1500: v = 0; break;           // clear
    case 0x1501: v = s & d; break;       // and
    case 0x1502: v = s & ~d; break;      // and reverse
    case 0x1503: v = s; break;           // copy
    case 0x1504: v = ~s & d; break;      // and inverted
    case 0x1505: v = d; break;           // no-op
    case 0x1506: v = s ^ d; break;       // xor
    case 0x1507: v = s | d; break;       // or
    case 0x1508: v = ~(s | d); break;    // nor
    case 0x1509: v = ~(s ^ d); break;    // equivalent
    case 0x150A: v = ~d; break;          // invert
    case 0x150B: v = s | ~d; break;      // or reverse
    case 0x150C: v = ~s; break;          // copy inverted
    case 0x150D: v = ~s | d; break;      // or inverted
    case 0x150E: v = ~(s & d); break;    // nand
    case 0x150F: v = 0xFF; break;        // set
    default: ADD_FAILURE() << "logic op " << op;
    }
    return v & 0xFF;
}

// GL's comparison `function` of a with b (the reference or fragment first).
bool Compares(uint16_t function, double a, double b)
{
    switch (function)
    {
    case kNever:
        return false;
    case kLess:
        return a < b;
    case kEqual:
        return a == b;
    case kLequal:
        return a <= b;
    case kGreater:
        return a > b;
    case kNotEqual:
        return a != b;
    case kGequal:
        return a >= b;
    case kAlways:
        return true;
    }
    ADD_FAILURE() << "comparison function " << function;
    return false;
}

enum class EMay
{
    No,
    Yes,
    Either,
};

// Whether a fragment of depth `depth` (24-bit units) passes the depth test over the stored depth: the
// same value where the stored depth came from the same computation (GL's invariance: the same vertices
// in the same state give the same depths), else by the order of the two outside the slack.
EMay DepthPasses(uint16_t function, double depth, const SPixel& p, double slack)
{
    if (function == kNever || function == kAlways)
        return function == kAlways ? EMay::Yes : EMay::No;
    double stored;
    if (p.depthLo == p.depthHi && depth == p.depthLo)
        stored = depth;
    else if (depth < p.depthLo - slack - 0.5)
        stored = depth + 1;
    else if (depth > p.depthHi + slack + 0.5)
        stored = depth - 1;
    else
        return EMay::Either;
    return Compares(function, depth, stored) ? EMay::Yes : EMay::No;
}

// GL's stencil operation on the stored value s, the written bits limited by the write mask.
uint32_t StencilOperation(uint16_t operation, uint32_t s, const SStencil& k)
{
    uint32_t v = s;
    switch (operation)
    {
    case kKeep:
        break;
    case kZero:
        v = 0;
        break;
    case kReplace:
        v = uint32_t(std::clamp(k.reference, 0, 255));
        break;
    case kIncr:
        v = std::min(s + 1, 255u);
        break;
    case kDecr:
        v = s == 0 ? 0 : s - 1;
        break;
    case kInvert:
        v = ~s & 0xFF;
        break;
    case kIncrWrap:
        v = (s + 1) & 0xFF;
        break;
    case kDecrWrap:
        v = (s - 1) & 0xFF;
        break;
    default:
        ADD_FAILURE() << "stencil operation " << operation;
    }
    return ((s & ~k.writeMask) | (v & k.writeMask)) & 0xFF;
}

// The clip-space vertex v of instance `instance`.
gputest::SGlVertex ClipVertex(const SRow& row, uint32_t v, uint32_t instance)
{
    const SVertex& s = row.vertices.at(v);
    gputest::SGlVertex out;
    double x = s.x, y = s.y;
    std::array<float, 4> colour = s.colour;
    if (!row.instanceOffsets.empty())
    {
        x += row.instanceOffsets.at(instance)[0];
        y += row.instanceOffsets.at(instance)[1];
        colour = row.instanceColours.at(instance);
    }
    out.clip = {((x - kViewX) / (kViewW / 2) - 1) * s.w, ((y - kViewY) / (kViewH / 2) - 1) * s.w, s.z * s.w, s.w};
    for (int c = 0; c < 4; ++c)
        out.attribute[c] = row.texture ? double(colour[c]) : std::clamp(double(colour[c]), 0.0, 1.0);
    return out;
}

// The triangles of the row's draw in GL's order: instance by instance, the vertex sequence (the
// indices, cut into primitives at each restart index) assembled as a list or a strip.
std::vector<std::array<gputest::SGlVertex, 3>> Triangles(const SRow& row)
{
    std::vector<std::array<gputest::SGlVertex, 3>> out;
    const uint32_t instances = row.instanceOffsets.empty() ? 1 : uint32_t(row.instanceOffsets.size());
    for (uint32_t instance = 0; instance < instances; ++instance)
    {
        std::vector<std::vector<uint32_t>> runs(1);
        if (row.indices.empty())
            for (uint32_t v = 0; v < row.vertices.size(); ++v)
                runs.back().push_back(v);
        else
            for (uint16_t index : row.indices)
            {
                if (row.restart && index == row.restartIndex)
                    runs.emplace_back();
                else
                    runs.back().push_back(index);
            }
        for (const std::vector<uint32_t>& run : runs)
        {
            if (row.mode == kTriangles)
                for (size_t t = 0; t + 2 < run.size(); t += 3)
                    out.push_back({ClipVertex(row, run[t], instance), ClipVertex(row, run[t + 1], instance),
                                   ClipVertex(row, run[t + 2], instance)});
            else
                for (size_t t = 0; t + 2 < run.size(); ++t)
                {
                    // An odd triangle of a strip takes its first two vertices swapped.
                    const size_t a = t % 2 ? t + 1 : t, b = t % 2 ? t : t + 1;
                    out.push_back({ClipVertex(row, run[a], instance), ClipVertex(row, run[b], instance),
                                   ClipVertex(row, run[t + 2], instance)});
                }
        }
    }
    return out;
}

enum class ECover
{
    Out,
    In,
    Either, // the centre lies within the rasterizer's snapping of an edge through off-grid vertices
};

// Whether the centre of memory pixel (px, py) (rows from the top, as the window's memory holds them)
// lies inside the triangle of memory positions x, y: strictly inside its three edges, or on an edge
// that is a left edge (the inside lies towards +x) or a top edge (horizontal, the inside towards +y).
// Positions on the 1/256-pixel grid give exact edge values; off it (vertices the clipper made), a
// centre within 1/64 pixel of an edge may go either way.
ECover TopLeftCovers(const double (&x)[3], const double (&y)[3], int px, int py, double (&l)[3])
{
    const double cx = px + 0.5, cy = py + 0.5;
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (area == 0)
        return ECover::Out;
    bool onGrid = true;
    for (int k = 0; k < 3; ++k)
        onGrid = onGrid && x[k] * 256 == std::floor(x[k] * 256) && y[k] * 256 == std::floor(y[k] * 256);
    const double s = area > 0 ? 1 : -1;
    ECover cover = ECover::In;
    for (int k = 0; k < 3; ++k)
    {
        const int a = (k + 1) % 3, b = (k + 2) % 3;
        const double e = s * ((x[b] - x[a]) * (cy - y[a]) - (y[b] - y[a]) * (cx - x[a]));
        l[k] = e * s / area; // the screen-space weight of vertex k
        if (!onGrid && std::fabs(e) < std::hypot(x[b] - x[a], y[b] - y[a]) / 64)
        {
            cover = ECover::Either;
            continue;
        }
        if (e < 0)
            return ECover::Out;
        if (e == 0)
        {
            const double dx = -s * (y[b] - y[a]), dy = s * (x[b] - x[a]);
            if (!(dx > 0 || (dx == 0 && dy > 0)))
                return ECover::Out;
        }
    }
    return cover;
}

// The row's clear: colour, depth and stencil inside its scissor box, through the masks of the state it
// is made in (the first draw's).
void GlClear(const SRow& row, SGlImage& image)
{
    const SRow& state = row.before.empty() ? row : row.before.front();
    const uint32_t stencilMask = state.stencil ? state.stencil->writeMask & 0xFF : 0xFF;
    for (int j = 0; j < int(kHeight); ++j)
        for (int i = 0; i < int(kWidth); ++i)
        {
            SPixel& p = image.At(i, j);
            const bool inside = !row.clearScissor || row.clearScissor->Holds(i, j);
            if ((row.clearMask & kClearColour) && inside)
                for (int c = 0; c < 4; ++c)
                    if (state.colourMask[c])
                        p.lo[c] = p.hi[c] =
                            int(std::lround(std::clamp(double(row.clearColour[c]), 0.0, 1.0) * 255));
            if ((row.clearMask & kClearDepth) && inside && state.depthMask)
                p.depthLo = p.depthHi = std::round(row.clearDepth * kDepthUnits);
            if ((row.clearMask & kClearStencil) && inside)
                p.stencil = std::bitset<256>().set((kUntouched & ~stencilMask) | (row.clearStencil & stencilMask));
        }
}

// The colours GL's blending of `sources` (the fragment's possible colours) may leave over a destination
// of 8-bit codes within lo and hi: the least and greatest of each channel.
void BlendRange(const SRow& row, const std::vector<std::array<double, 4>>& sources, const SPixel& p,
                std::array<double, 4>& least, std::array<double, 4>& most)
{
    std::array<double, 4> k;
    for (int c = 0; c < 4; ++c)
    {
        k[c] = std::clamp(double(row.blendColour[c]), 0.0, 1.0);
        least[c] = 2;
        most[c] = -1;
    }
    const uint16_t sourceAlpha = row.alphaFactors ? (*row.alphaFactors)[0] : row.blendSource;
    const uint16_t destinationAlpha = row.alphaFactors ? (*row.alphaFactors)[1] : row.blendDestination;
    for (std::array<double, 4> s : sources)
    {
        for (double& v : s)
            v = std::clamp(v, 0.0, 1.0);
        for (int c = 0; c < 4; ++c)
            for (int dc = p.lo[c]; dc <= p.hi[c]; ++dc)
                for (int da = c == 3 ? dc : p.lo[3]; da <= (c == 3 ? dc : p.hi[3]); ++da)
                {
                    std::array<double, 4> d = {0, 0, 0, da / 255.0};
                    d[c] = dc / 255.0;
                    const bool alpha = c == 3;
                    const uint16_t fs = alpha ? sourceAlpha : row.blendSource;
                    const uint16_t fd = alpha ? destinationAlpha : row.blendDestination;
                    const double v = Blended(alpha ? row.alphaEquation : row.blendEquation, s[c],
                                             Factor(fs, c, s, d, k), d[c], Factor(fd, c, s, d, k));
                    least[c] = std::min(least[c], v);
                    most[c] = std::max(most[c], v);
                }
    }
}

// The row's draw over GL's image: coverage, the scissor, the stencil and depth tests, blending and the
// colour mask, fragment by fragment in the draw's order.
void GlDraw(const SRow& row, double depthSlack, SGlImage& image)
{
    const bool blending = row.blend || row.blendSource != kZero;
    for (const std::array<gputest::SGlVertex, 3>& triangle : Triangles(row))
    {
        const std::vector<gputest::SGlVertex> polygon = gputest::GlClip(triangle);
        if (polygon.size() < 3)
            continue;
        // Window positions in memory rows, 1/w, window z and colour of the polygon's vertices.
        std::vector<double> mx, my, inverseW, z;
        for (const gputest::SGlVertex& v : polygon)
        {
            const double nx = v.clip[0] / v.clip[3], ny = v.clip[1] / v.clip[3], nz = v.clip[2] / v.clip[3];
            mx.push_back((nx + 1) * kViewW / 2 + kViewX);
            my.push_back(kHeight - ((ny + 1) * kViewH / 2 + kViewY));
            inverseW.push_back(1 / v.clip[3]);
            z.push_back(nz * 0.5 + 0.5);
        }
        // The polygon's facing: counter-clockwise in GL's window (rows up) is clockwise in memory rows.
        double area = 0;
        for (size_t k = 0; k < polygon.size(); ++k)
        {
            const size_t n = (k + 1) % polygon.size();
            area += mx[k] * my[n] - mx[n] * my[k];
        }
        const bool front = row.frontFace == kCcw ? area < 0 : area > 0;
        if (row.cullFace == kFrontAndBack || (row.cullFace == kFront && front) || (row.cullFace == kBack && !front))
            continue;
        for (size_t k = 1; k + 1 < polygon.size(); ++k)
        {
            const size_t v[3] = {0, k, k + 1};
            const double x[3] = {mx[v[0]], mx[v[1]], mx[v[2]]}, y[3] = {my[v[0]], my[v[1]], my[v[2]]};
            // The polygon offset: factor times the larger window-space depth slope, plus units of the
            // 24-bit buffer's resolvable step.
            double offset = 0;
            if (row.polygonOffset)
            {
                const double x1 = x[1] - x[0], y1 = y[1] - y[0], x2 = x[2] - x[0], y2 = y[2] - y[0];
                const double z1 = z[v[1]] - z[v[0]], z2 = z[v[2]] - z[v[0]];
                const double a = x1 * y2 - x2 * y1;
                const double slope = a == 0 ? 0 : std::max(std::fabs((z1 * y2 - z2 * y1) / a),
                                                           std::fabs((z2 * x1 - z1 * x2) / a));
                offset = (*row.polygonOffset)[0] * slope * kDepthUnits + (*row.polygonOffset)[1];
            }
            const int x0 = std::max(0, int(std::floor(std::min({x[0], x[1], x[2]}))) - 1);
            const int x1 = std::min(int(kWidth) - 1, int(std::ceil(std::max({x[0], x[1], x[2]}))) + 1);
            const int y0 = std::max(0, int(std::floor(std::min({y[0], y[1], y[2]}))) - 1);
            const int y1 = std::min(int(kHeight) - 1, int(std::ceil(std::max({y[0], y[1], y[2]}))) + 1);
            for (int py = y0; py <= y1; ++py)
                for (int px = x0; px <= x1; ++px)
                {
                    double l[3];
                    const ECover cover = TopLeftCovers(x, y, px, py, l);
                    if (cover == ECover::Out)
                        continue;
                    const int i = px, j = int(kHeight) - 1 - py; // GL pixel
                    if (row.drawScissor && !row.drawScissor->Holds(i, j))
                        continue;
                    SPixel& p = image.At(i, j);
                    // Window z linear in screen space; the colour perspective-correct.
                    double depth = 0, sum = 0;
                    std::array<double, 4> colour = {};
                    for (int t = 0; t < 3; ++t)
                    {
                        depth += l[t] * z[v[t]];
                        sum += l[t] * inverseW[v[t]];
                    }
                    for (int c = 0; c < 4; ++c)
                        for (int t = 0; t < 3; ++t)
                            colour[c] += polygon[v[t]].attribute[c] * l[t] * inverseW[v[t]] / sum;
                    if (row.literal)
                        for (int c = 0; c < 4; ++c)
                            colour[c] = (*row.literal)[c];
                    std::vector<std::array<double, 4>> colours = {colour};
                    if (row.texture)
                        colours = Filtered(*row.texture, colour[0], colour[1]);
                    if (row.fog)
                    {
                        // The coordinate per vertex, interpolated as the colour is; alpha is not fogged.
                        double fogCoordinate = 0;
                        for (int t = 0; t < 3; ++t)
                            fogCoordinate += std::fabs(polygon[v[t]].clip[2]) * l[t] * inverseW[v[t]] / sum;
                        const double f = GlFogFactor(*row.fog, fogCoordinate);
                        for (std::array<double, 4>& k : colours)
                            for (int c = 0; c < 3; ++c)
                                k[c] = f * std::clamp(k[c], 0.0, 1.0) + (1 - f) * row.fog->colour[c];
                    }
                    bool surely = cover == ECover::In;
                    // The alpha test: a literal's alpha exactly, an interpolated one either way within a
                    // unit of 8 bits of the reference (which the hardware may hold as a code).
                    if (row.alphaTest)
                    {
                        const auto [function, reference] = *row.alphaTest;
                        const double a = std::clamp(colours[0][3], 0.0, 1.0);
                        if (!row.literal && std::fabs(a - reference) < 1.5 / 255)
                            surely = false;
                        else if (!Compares(function, row.literal ? double(float(a)) : a, double(reference)))
                            continue;
                    }
                    depth = std::clamp(depth * kDepthUnits + offset, 0.0, kDepthUnits);
                    // The stencil test, then the depth test; the stencil operations of each outcome the
                    // fragment may have.
                    const EMay depthPass = row.depthTest ? DepthPasses(row.depthFunction, depth, p, depthSlack) : EMay::Yes;
                    bool mayPass = false, mayFail = false;
                    std::bitset<256> stencil;
                    for (uint32_t value = 0; value < 256; ++value)
                    {
                        if (!p.stencil[value])
                            continue;
                        const SStencil* k = row.stencil ? &*row.stencil : nullptr;
                        if (k && !Compares(k->function, double(uint32_t(std::clamp(k->reference, 0, 255)) & k->testMask),
                                           double(value & k->testMask)))
                        {
                            mayFail = true;
                            stencil.set(StencilOperation(k->fail, value, *k));
                            continue;
                        }
                        if (depthPass != EMay::No)
                        {
                            mayPass = true;
                            stencil.set(k ? StencilOperation(k->depthPass, value, *k) : value);
                        }
                        if (depthPass != EMay::Yes)
                        {
                            mayFail = true;
                            stencil.set(k ? StencilOperation(k->depthFail, value, *k) : value);
                        }
                    }
                    if (row.stencil)
                        p.stencil = surely ? stencil : p.stencil | stencil;
                    if (!mayPass)
                        continue; // fails
                    surely = surely && !mayFail;
                    ++image.passedHi;
                    image.passedLo += surely;
                    p.covered = p.covered || surely;
                    std::array<int, 4> lo = p.lo, hi = p.hi;
                    std::array<double, 4> least, most;
                    if (blending)
                        BlendRange(row, colours, p, least, most);
                    else
                        for (int c = 0; c < 4; ++c)
                        {
                            least[c] = most[c] = colours[0][c];
                            for (const std::array<double, 4>& candidate : colours)
                            {
                                least[c] = std::min(least[c], candidate[c]);
                                most[c] = std::max(most[c], candidate[c]);
                            }
                        }
                    for (int c = 0; c < 4; ++c)
                        if (row.colourMask[c])
                        {
                            lo[c] = std::max(0, int(std::ceil(least[c] * 255 - 1)));
                            hi[c] = std::min(255, int(std::floor(most[c] * 255 + 1)));
                        }
                    // A logical operation takes the place of blending, on the codes: a literal colour of
                    // whole codes is exact, and so is the result over each code the destination may hold.
                    if (row.logicOp != 0)
                        for (int c = 0; c < 4; ++c)
                        {
                            if (!row.colourMask[c])
                                continue;
                            const int source = int(std::lround(std::clamp(colours[0][c], 0.0, 1.0) * 255));
                            lo[c] = 255;
                            hi[c] = 0;
                            for (int d = p.lo[c]; d <= p.hi[c]; ++d)
                            {
                                lo[c] = std::min(lo[c], LogicOp(row.logicOp, source, d));
                                hi[c] = std::max(hi[c], LogicOp(row.logicOp, source, d));
                            }
                        }
                    if (surely)
                    {
                        p.lo = lo;
                        p.hi = hi;
                    }
                    else
                        for (int c = 0; c < 4; ++c)
                        {
                            p.lo[c] = std::min(p.lo[c], lo[c]);
                            p.hi[c] = std::max(p.hi[c], hi[c]);
                        }
                    if (row.depthTest && row.depthMask)
                    {
                        if (surely)
                            p.depthLo = p.depthHi = depth;
                        else
                        {
                            p.depthLo = std::min(p.depthLo, depth);
                            p.depthHi = std::max(p.depthHi, depth);
                        }
                    }
                }
        }
    }
}

SGlImage GlImage(const SRow& row, double depthSlack)
{
    SGlImage image;
    GlClear(row, image);
    for (const SRow& before : row.before)
        GlDraw(before, depthSlack, image);
    GlDraw(row, depthSlack, image);
    return image;
}

std::vector<uint8_t> Bytes(const std::vector<float>& f)
{
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(f.data()),
                                reinterpret_cast<const uint8_t*>(f.data() + f.size()));
}

class GpuSceneDraw : public ::testing::Test, protected gputest::LoadedPlugin
{
protected:
    void TearDown() override { UnloadPlugin(); }

    // The device the plug-in is loaded on: render core 8 (generation 6) or 7 (generation 5.75).
    uint32_t device_ = ksim::kDeviceGen6;
    uint32_t RenderCore() const { return device_ == ksim::kDeviceGen575 ? 7 : 8; }

    // Sets the row's programs, arrays and GL state, clears when it asks, draws it through the render
    // entry inside an occlusion query and flushes; the buffers handed to the kernel driver.
    void Draw(framework::DrawSession& gl, const SRow& row, GLDQueryRec* query, std::vector<ksim::SubmittedBuffer>* out)
    {
        ASSERT_TRUE(gl.Ready());
        for (size_t n = 0; n <= row.before.size(); ++n)
        {
            const bool first = n == 0, last = n == row.before.size();
            ASSERT_NO_FATAL_FAILURE(DrawOne(gl, row, last ? row : row.before[n], first, last, query));
        }
        ASSERT_TRUE(gl.Flush());
        *out = ksim::SubmittedBuffers();
        ASSERT_FALSE(out->empty());
    }

    // One draw of the row (`draw`, the row or one of its `before`): its programs, arrays and state; the
    // row's clear and the query's start before the first, the query's end after the last.
    void DrawOne(framework::DrawSession& gl, const SRow& top, const SRow& row, bool first, bool last,
                 GLDQueryRec* query)
    {
        const bool instanced = !row.instanceOffsets.empty();
        std::string vertex = row.texture ? "input p position\ninput c texcoord 0\n" : "input p position\ninput c primary\n";
        vertex += instanced ? "input t texcoord 1\n" : "";
        vertex += row.texture ? "output o position\noutput k texcoord 0\n" : "output o position\noutput k color\n";
        vertex += instanced ? "ADD.MAIN O[o], I[p], I[t]\n" : "MOV.MAIN O[o], I[p]\n";
        vertex += "MOV O[k], I[c]";
        if (row.fog)
        {
            vertex.insert(vertex.find("MOV.MAIN") == std::string::npos ? vertex.find("ADD.MAIN") : vertex.find("MOV.MAIN"),
                          "output f fog\ntemps 1\n");
            vertex += "\nMOV T0, I[p].zzzz\nMOV O[f], |T0|";
        }
        ASSERT_EQ(gl.SetProgram(framework::Stage::Vertex, Assemble(vertex.c_str())), kGLDNoError);
        std::string fragment = "input c primary\noutput o color\nMOV.MAIN O[o], I[c]";
        if (row.texture)
            fragment = "input t texcoord 0\noutput o color\nTEX.MAIN O[o], I[t], texture[0], 2D";
        if (row.literal)
        {
            fragment = "input c primary\noutput o color\nliteral";
            for (float f : *row.literal)
                fragment += " " + std::to_string(f);
            fragment += "\nMOV.MAIN O[o], P[0]";
        }
        if (row.fog)
        {
            static const char* const options[] = {"option ARB_fog_linear\n", "option ARB_fog_exp\n",
                                                  "option ARB_fog_exp2\n"};
            fragment = options[row.fog->mode] + fragment;
        }
        ASSERT_EQ(gl.SetProgram(framework::Stage::Fragment, Assemble(fragment.c_str())), kGLDNoError);

        std::vector<float> positions, colours;
        for (uint32_t v = 0; v < row.vertices.size(); ++v)
        {
            const gputest::SGlVertex c = ClipVertex(SRow{row.name, row.vertices}, v, 0);
            for (int k = 0; k < 4; ++k)
                positions.push_back(float(c.clip[k]));
            colours.insert(colours.end(), row.vertices[v].colour.begin(), row.vertices[v].colour.end());
        }
        constexpr uint32_t kPosition = 0, kPrimaryColour = 2, kTexcoord0 = 16, kTexcoord1 = 17;
        // Bytes before an array's offset are NaN: never read.
        const auto at = [&](const std::vector<float>& f)
        {
            std::vector<uint8_t> b(row.arrayOffset, 0xFF);
            const std::vector<uint8_t> data = Bytes(f);
            b.insert(b.end(), data.begin(), data.end());
            return b;
        };
        ASSERT_EQ(gl.SetArray(kPosition, at(positions), kFloat, 4, 16, row.arrayOffset), kGLDNoError);
        if (instanced)
        {
            // Per instance: the clip-space offset (w 1) and the colour.
            std::vector<float> offsets, instanceColours;
            for (size_t n = 0; n < row.instanceOffsets.size(); ++n)
            {
                offsets.insert(offsets.end(), {float(row.instanceOffsets[n][0] / (kViewW / 2)),
                                               float(row.instanceOffsets[n][1] / (kViewH / 2)), 0.0f, 0.0f});
                instanceColours.insert(instanceColours.end(), row.instanceColours[n].begin(),
                                       row.instanceColours[n].end());
            }
            ASSERT_EQ(gl.SetArray(kTexcoord1, Bytes(offsets), kFloat, 4, 16), kGLDNoError);
            ASSERT_EQ(gl.SetArray(kPrimaryColour, Bytes(instanceColours), kFloat, 4, 16), kGLDNoError);
            gl.SetArrayDivisor(kTexcoord1, 1);
            gl.SetArrayDivisor(kPrimaryColour, 1);
        }
        else
            ASSERT_EQ(gl.SetArray(row.texture ? kTexcoord0 : kPrimaryColour, at(colours), kFloat, 4, 16,
                                  row.arrayOffset),
                      kGLDNoError);
        if (row.texture)
        {
            const STexture& k = *row.texture;
            ASSERT_NO_FATAL_FAILURE(gputest::BindTexture2D(gl, k.size, k.filter, k.wrapS, k.wrapT,
                                                           [&](uint32_t x, uint32_t y)
                                                           { return Texel(k.size, x, y); }));
        }
        if (!row.indices.empty())
        {
            std::vector<uint16_t> indices = {7, 7}; // before the offset: never read
            indices.insert(indices.end(), row.indices.begin(), row.indices.end());
            ASSERT_EQ(gl.SetElementArray(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(indices.data()),
                                                              reinterpret_cast<const uint8_t*>(indices.data() +
                                                                                               indices.size()))),
                      kGLDNoError);
        }

        uint8_t* state = reinterpret_cast<uint8_t*>(gl.Records().valueA.data());
        gputest::SetViewport(gl, kViewX, kViewY, kViewW, kViewH);
        if (row.fog)
        {
            const SFog& k = *row.fog;
            const float params[4] = {k.density, k.start, k.end, 1.0f / (k.end - k.start)};
            memcpy(state + kGLDStateFogColor, k.colour.data(), 16);
            memcpy(state + kGLDStateFogDensity, params, 16);
            gl.MarkChanged(0, 1u << 13);
        }
        state[kGLDStateDepthTest] = row.depthTest;
        state[kGLDStateDepthMask] = row.depthMask;
        memcpy(state + kGLDStateDepthFunction, &row.depthFunction, 2);
        gl.MarkChanged(0, 1u << 9);
        const uint16_t factors[4] = {row.blendSource, row.blendDestination,
                                     row.alphaFactors ? (*row.alphaFactors)[0] : row.blendSource,
                                     row.alphaFactors ? (*row.alphaFactors)[1] : row.blendDestination};
        const uint16_t equations[2] = {row.blendEquation, row.alphaEquation};
        memcpy(state + kGLDStateBlendFactors, factors, sizeof factors);
        memcpy(state + kGLDStateBlendEquations, equations, sizeof equations);
        memcpy(state + kGLDStateBlendColor, row.blendColour.data(), 16);
        state[kGLDStateBlendEnables] = row.blend || row.blendSource != kZero ? 1 : 0;
        gl.MarkChanged(0, 1u << 1);
        for (int c = 0; c < 4; ++c)
            state[kGLDStateColorMasks + c] = row.colourMask[c] ? 0xFF : 0; // a bit per draw buffer
        gl.MarkChanged(0, 1u << 18);
        const uint16_t fill[2] = {kFill, kFill};
        memcpy(state + kGLDStatePolygonModes, fill, sizeof fill);
        memcpy(state + kGLDStateFrontFace, &row.frontFace, 2);
        state[kGLDStateCullEnable] = row.cullFace != 0;
        const uint16_t culled = row.cullFace != 0 ? row.cullFace : kBack;
        memcpy(state + kGLDStateCullFace, &culled, 2);
        const std::array<float, 2> offset = row.polygonOffset.value_or(std::array<float, 2>{0, 0});
        memcpy(state + kGLDStatePolygonOffset, offset.data(), 8);
        state[kGLDStatePolygonOffsetOn + 2] = row.polygonOffset.has_value();
        gl.MarkChanged(0, 1u << 23);
        gl.SetStencilTest(row.stencil.has_value());
        if (row.stencil)
        {
            const SStencil& k = *row.stencil;
            gl.StencilFunc(framework::DrawSession::kActiveStencilFace, k.function, k.reference, k.testMask);
            gl.StencilOp(framework::DrawSession::kActiveStencilFace, k.fail, k.depthFail, k.depthPass);
            gl.StencilMask(framework::DrawSession::kActiveStencilFace, k.writeMask);
        }
        state[kGLDStateLogicOpEnable] = row.logicOp != 0;
        memcpy(state + kGLDStateLogicOp, &row.logicOp, 2);
        gl.MarkChanged(0, 1u << 17);
        state[kGLDStateAlphaTest] = row.alphaTest.has_value();
        const uint16_t alphaFunction = row.alphaTest ? row.alphaTest->first : kAlways;
        const float alphaReference = row.alphaTest ? row.alphaTest->second : 0.0f;
        memcpy(state + kGLDStateAlphaFunction, &alphaFunction, 2);
        memcpy(state + kGLDStateAlphaReference, &alphaReference, 4);
        gl.MarkChanged(0, 1u << 0);
        state[kGLDStatePrimitiveRestart] = row.restart;
        memcpy(state + kGLDStateRestartIndex, &row.restartIndex, 4);
        gl.MarkChanged(1, 1u << 19);

        if (first)
        {
            ksim::ClearSubmittedBuffers();
            if (top.clearMask)
            {
                memcpy(state + kGLDStateClearColor, top.clearColour.data(), 16);
                memcpy(state + kGLDStateClearDepth, &top.clearDepth, 8);
                state[kGLDStateClearStencil] = top.clearStencil;
                if (top.clearScissor)
                    gl.SetScissor(true, top.clearScissor->x, top.clearScissor->y, top.clearScissor->width,
                                  top.clearScissor->height);
                uint32_t answer = 0;
                ASSERT_TRUE(gl.Clear(top.clearMask, &answer));
                ASSERT_EQ(answer, 1u);
            }
        }
        if (row.drawScissor)
            gl.SetScissor(true, row.drawScissor->x, row.drawScissor->y, row.drawScissor->width,
                          row.drawScissor->height);
        else
            gl.SetScissor(false, 0, 0, 0, 0);
        if (first)
            gl.SetQuery(kSamplesPassed, query);
        ASSERT_TRUE(gl.Update());
        const uint32_t instances = instanced ? uint32_t(row.instanceOffsets.size()) : 0;
        const framework::SessionDraw drawn =
            row.indices.empty()
                ? gl.Render(row.mode, 0, int32_t(row.vertices.size()), kNoIndices, 0, int32_t(instances))
                : gl.Render(row.mode, 0, int32_t(row.indices.size()), kUnsignedShort, kIndexOffset,
                            int32_t(instances));
        if (RenderCore() == 8)
        {
            ASSERT_EQ(drawn.rendered, 1u) << "the plug-in drew the vertex array";
        }
        else
        {
            // The render entry leaves the draw to the framework, which writes every vertex (an index
            // each, but for the restart indices) into Begin's room, once an instance.
            size_t vertices = row.vertices.size();
            if (!row.indices.empty())
                vertices = row.indices.size() -
                           size_t(row.restart ? std::count(row.indices.begin(), row.indices.end(), row.restartIndex) : 0);
            ASSERT_TRUE(drawn.immediate);
            ASSERT_EQ(drawn.rendered, 0u);
            ASSERT_TRUE(drawn.beginRoom);
            ASSERT_EQ(drawn.written, vertices * std::max<size_t>(instances, 1));
        }
        if (last)
        {
            gl.SetQuery(kSamplesPassed, nullptr);
            ASSERT_TRUE(gl.Update());
        }
    }
};

// Colours, by name.
constexpr std::array<float, 4> kRed = {1, 0, 0, 1}, kGreen = {0, 1, 0, 1}, kBlue = {0, 0, 1, 1};

SVertex V(double x, double y, std::array<float, 4> colour, double z = 0, double w = 1)
{
    return {x, y, z, w, colour};
}

// The per-fragment operations: the depth functions and mask, the stencil test, polygon offset, face
// culling, the blend equations and factors, and the colour masks.
std::vector<SRow> FragmentRows()
{
    std::vector<SRow> rows;
    constexpr std::array<float, 4> kYellow = {1, 1, 0, 1};
    // B at window depth 0.5 over a clear of 0.75; C tilted from 0.125 to 0.9375 through both.
    const std::vector<SVertex> b = {V(20, 10, kRed), V(110, 20, kRed), V(60, 90, kRed)};
    const std::vector<SVertex> c = {V(40.5, 30, {0.1f, 0.9f, 0.2f, 1}, -0.75), V(125.5, 45, {0.2f, 0.7f, 0.1f, 1}, 0.875),
                                    V(15, 85.5, {0.3f, 0.8f, 0.9f, 1}, -0.25)};
    {
        // B drawn always, then again (the same vertices: the same depths) and C under each function.
        static const std::pair<uint16_t, const char*> functions[] = {
            {kNever, "depth function never"},   {kLess, "depth function less"},
            {kEqual, "depth function equal"},   {kLequal, "depth function less or equal"},
            {kGreater, "depth function greater"}, {kNotEqual, "depth function not equal"},
            {kGequal, "depth function greater or equal"}, {kAlways, "depth function always"}};
        for (const auto& [function, name] : functions)
        {
            SRow first{name, b};
            first.depthTest = true;
            first.depthFunction = kAlways;
            SRow again{name, {V(20, 10, kGreen), V(110, 20, kGreen), V(60, 90, kGreen)}};
            again.depthTest = true;
            again.depthFunction = function;
            SRow r{name, c};
            r.before = {first, again};
            r.depthTest = true;
            r.depthFunction = function;
            r.clearMask = kClearDepth;
            r.clearDepth = 0.75;
            rows.push_back(r);
        }
    }
    {
        // D writes depth 0.5 (the clear is made through its mask); B nearer than C but not written: C
        // covers it but for D, and the depth buffer keeps C's, D's and the clear.
        SRow written{"depth writes off", {V(60, 40, kBlue), V(130, 50, kBlue), V(90, 95, kBlue)}};
        written.depthTest = true;
        SRow first{"depth writes off", {V(20, 10, kRed, -0.5), V(110, 20, kRed, -0.5), V(60, 90, kRed, -0.5)}};
        first.depthTest = true;
        first.depthMask = false;
        SRow r{"depth writes off", {V(40.5, 30, kGreen, 0.25), V(125.5, 45, kGreen, 0.25), V(15, 85.5, kGreen, 0.25)}};
        r.before = {written, first};
        r.depthTest = true;
        r.clearMask = kClearDepth;
        r.clearDepth = 0.75;
        rows.push_back(r);
        // Without the depth test nothing is written, whatever the mask.
        SRow off{"depth test off, its mask on", c};
        off.clearMask = kClearDepth;
        off.clearDepth = 0.75;
        rows.push_back(off);
    }
    {
        // A stencilled decal: a quad writes 1 where it passes the depth test; a larger triangle is
        // drawn only where the stencil equals 1.
        const std::vector<SVertex> quad = {V(30.5, 20.5, kRed), V(100.5, 20.5, kRed), V(100.5, 70.5, kRed),
                                           V(30.5, 20.5, kRed), V(100.5, 70.5, kRed), V(30.5, 70.5, kRed)};
        SRow mark{"a stencilled decal", quad};
        mark.depthTest = true;
        mark.stencil = SStencil{kAlways, 1, 0xFF, kKeep, kKeep, kReplace};
        SRow r{"a stencilled decal", {V(12, 8, kYellow), V(130, 30, kYellow), V(50, 98, kYellow)}};
        r.before = {mark};
        r.stencil = SStencil{kEqual, 1, 0xFF, kKeep, kKeep, kKeep};
        r.clearMask = kClearDepth | kClearStencil;
        r.clearStencil = 0;
        rows.push_back(r);
        // Masks: the mark writes 0x37 through 0x0F (0x07); the decal tests 0x17 through 0x0F, increments
        // where it is drawn and inverts the upper bits where it is not.
        mark.stencil = SStencil{kAlways, 0x37, 0xFF, kKeep, kKeep, kReplace, 0x0F};
        r.name = "a stencilled decal through test and write masks";
        r.before = {mark};
        r.stencil = SStencil{kEqual, 0x17, 0x0F, kInvert, kKeep, kIncr, 0xF0 | 0x0F};
        rows.push_back(r);
        r.stencil->writeMask = 0xF0;
        r.name = "a stencilled decal whose increment the write mask holds back";
        rows.push_back(r);
        // Each operation on a stencil test's failure, a depth test's failure and a pass: C through the
        // mark of 1 on B, over a clear of 0x80 (a value each operation changes its own way).
        const std::array<uint16_t, 3> operations[] = {{kKeep, kIncr, kDecr},
                                                      {kZero, kInvert, kIncrWrap},
                                                      {kReplace, kDecrWrap, kZero},
                                                      {kDecr, kIncrWrap, kInvert},
                                                      {kIncrWrap, kDecr, kReplace},
                                                      {kDecrWrap, kZero, kIncr}};
        const char* names[] = {"stencil operations keep, increment, decrement",
                               "stencil operations zero, invert, increment with wrap",
                               "stencil operations replace, decrement with wrap, zero",
                               "stencil operations decrement, increment with wrap, invert",
                               "stencil operations increment with wrap, decrement, replace",
                               "stencil operations decrement with wrap, zero, increment"};
        for (size_t n = 0; n < std::size(operations); ++n)
        {
            SRow markB{names[n], b};
            markB.depthTest = true;
            markB.stencil = SStencil{kAlways, 0, 0xFF, kKeep, kKeep, kIncr};
            SRow o{names[n], c};
            o.before = {markB};
            o.depthTest = true;
            o.stencil = SStencil{kEqual, 0x81, 0xFF, operations[n][0], operations[n][1], operations[n][2]};
            o.clearMask = kClearDepth | kClearStencil;
            o.clearDepth = 0.75;
            o.clearStencil = 0x80;
            rows.push_back(o);
        }
    }
    {
        // B tilted in depth, then B again offset: nearer passes less, farther passes greater; the depth
        // buffer holds the offset depths.
        const std::vector<SVertex> tilted = {V(20, 10, kRed, -0.5), V(110, 20, kRed, 0.25), V(60, 90, kRed, 0.625)};
        const std::vector<SVertex> again = {V(20, 10, kGreen, -0.5), V(110, 20, kGreen, 0.25), V(60, 90, kGreen, 0.625)};
        struct
        {
            const char* name;
            float factor, units;
            uint16_t function;
        } offsets[] = {{"polygon offset factor -1, units -2", -1, -2, kLess},
                       {"polygon offset units -8", 0, -8, kLess},
                       {"polygon offset factor -2", -2, 0, kLess},
                       {"polygon offset factor 1.5, units 3", 1.5f, 3, kGreater}};
        for (const auto& k : offsets)
        {
            SRow first{k.name, tilted};
            first.depthTest = true;
            SRow r{k.name, again};
            r.before = {first};
            r.depthTest = true;
            r.depthFunction = k.function;
            r.polygonOffset = std::array<float, 2>{k.factor, k.units};
            // The slope term (some hundred thousand units) and the offset depth both single precision.
            r.depthSlack = 2;
            r.clearMask = kClearDepth;
            rows.push_back(r);
        }
    }
    {
        // One triangle counter-clockwise in GL's window and one clockwise.
        const std::vector<SVertex> pair = {V(12, 10, kRed), V(70, 14, kRed), V(30, 60, kRed),
                                           V(80, 40, kBlue), V(60, 92, kBlue), V(128, 50, kBlue)};
        struct
        {
            const char* name;
            uint16_t cull, front;
        } culls[] = {{"back faces culled, counter-clockwise front", kBack, kCcw},
                     {"front faces culled, counter-clockwise front", kFront, kCcw},
                     {"back faces culled, clockwise front", kBack, kCw},
                     {"front faces culled, clockwise front", kFront, kCw}};
        for (const auto& k : culls)
        {
            SRow r{k.name, pair};
            r.cullFace = k.cull;
            r.frontFace = k.front;
            rows.push_back(r);
        }
        // Neither is drawn over a triangle drawn first without culling.
        SRow under{"both faces culled", {V(20, 12, kGreen), V(100, 30, kGreen), V(50, 95, kGreen)}};
        SRow none{"both faces culled", pair};
        none.before = {under};
        none.cullFace = kFrontAndBack;
        rows.push_back(none);
    }
    {
        // Two overlapping translucent triangles over the window's fill, the second blending over the
        // first.
        const std::vector<SVertex> translucent = {
            V(15, 10, {0.9f, 0.2f, 0.1f, 0.25f}), V(110, 20, {0.3f, 0.8f, 0.4f, 0.75f}), V(40, 90, {0.2f, 0.4f, 0.9f, 0.5f}),
            V(30.5, 60, {0.8f, 0.7f, 0.2f, 0.625f}), V(120, 80, {0.1f, 0.6f, 0.7f, 0.375f}), V(100, 8, {0.7f, 0.1f, 0.6f, 0.875f})};
        struct
        {
            const char* name;
            uint16_t equation, alphaEquation, source, destination;
            std::optional<std::array<uint16_t, 2>> alphaFactors;
        } blends[] = {
            {"blend equation add", kFuncAdd, kFuncAdd, kSrcAlpha, kOne, {}},
            {"blend equation subtract", kFuncSubtract, kFuncSubtract, kOne, kSrcAlpha, {}},
            {"blend equation reverse subtract", kFuncReverseSubtract, kFuncReverseSubtract, kSrcAlpha, kOne, {}},
            {"blend equation min", kMin, kMin, kOne, kOne, {}},
            {"blend equation max", kMax, kMax, kOne, kOne, {}},
            {"blend equations add for colour, reverse subtract for alpha", kFuncAdd, kFuncReverseSubtract, kSrcAlpha,
             kOneMinusSrcAlpha, std::array<uint16_t, 2>{kOne, kOne}},
            {"blend equations min for colour, add for alpha", kMin, kFuncAdd, kOne, kOne,
             std::array<uint16_t, 2>{kOneMinusDstAlpha, kDstAlpha}},
            {"blend factors source colour, one minus source colour", kFuncAdd, kFuncAdd, kSrcColour, kOneMinusSrcColour, {}},
            {"blend factors zero, source colour", kFuncAdd, kFuncAdd, kZero, kSrcColour, {}},
            {"blend factors destination colour, one minus destination colour", kFuncAdd, kFuncAdd, kDstColour,
             kOneMinusDstColour, {}},
            {"blend factors one minus destination colour, destination alpha", kFuncAdd, kFuncAdd, kOneMinusDstColour,
             kDstAlpha, {}},
            {"blend factors destination alpha, one minus destination alpha", kFuncAdd, kFuncAdd, kDstAlpha,
             kOneMinusDstAlpha, {}},
            {"blend factors alpha saturate, one", kFuncAdd, kFuncAdd, kSrcAlphaSaturate, kOne, {}},
            {"blend factors one minus source alpha, source alpha; alpha zero, one", kFuncAdd, kFuncAdd,
             kOneMinusSrcAlpha, kSrcAlpha, std::array<uint16_t, 2>{kZero, kOne}},
            {"blend factors constant colour, one minus constant colour", kFuncAdd, kFuncAdd, kConstantColour,
             kOneMinusConstantColour, {}},
            {"blend factors constant alpha, one minus constant alpha", kFuncAdd, kFuncAdd, kConstantAlpha,
             kOneMinusConstantAlpha, {}},
            {"blend factors one minus constant colour, constant alpha, subtracted", kFuncSubtract, kFuncSubtract,
             kOneMinusConstantColour, kConstantAlpha, {}},
        };
        // Under the minimum a channel of the fill's 0x5A is kept where the source exceeds it: blue stays
        // below it, so that every pixel drawn shows.
        std::vector<SVertex> lowBlue = translucent;
        for (SVertex& v : lowBlue)
            v.colour[2] *= 0.3f;
        for (const auto& k : blends)
        {
            SRow r{k.name, k.equation == kMin ? lowBlue : translucent};
            r.blend = true;
            r.blendEquation = k.equation;
            r.alphaEquation = k.alphaEquation;
            r.blendSource = k.source;
            r.blendDestination = k.destination;
            r.alphaFactors = k.alphaFactors;
            r.blendColour = {0.25f, 0.625f, 0.875f, 0.375f};
            rows.push_back(r);
        }
    }
    {
        // The colour masks: the masked channels keep the window's fill (a colour clear before the draw
        // would slow the model's kernel loads).
        const std::array<bool, 4> masks[] = {{true, false, false, false}, {false, true, false, true},
                                             {false, false, true, true}, {true, true, true, false}};
        const char* names[] = {"colour mask red", "colour mask green and alpha", "colour mask blue and alpha",
                               "colour mask all but alpha"};
        for (size_t n = 0; n < std::size(masks); ++n)
        {
            // Each channel away from the fill's 0x5A.
            SRow r{names[n], {V(20, 12, {0.9f, 0.5f, 0.6f, 0.75f}), V(100, 30, {0.5f, 0.8f, 0.7f, 0.5f}),
                              V(50, 95, {0.6f, 0.6f, 0.9f, 1})}};
            r.colourMask = masks[n];
            rows.push_back(r);
        }
    }
    {
        // The alpha test over a triangle drawn first: alpha runs from 0 to 1 across the tested one; the
        // reference 0.6 is an 8-bit code exactly (153).
        const SRow under{"alpha test", {V(20, 12, kGreen), V(100, 30, kGreen), V(50, 95, kGreen)}};
        const std::vector<SVertex> ramp = {V(12, 8, {1, 0, 0, 0}), V(130, 30, {1, 0, 0.5f, 1}),
                                           V(50, 98, {1, 0, 1, 0.5f})};
        static const std::pair<uint16_t, const char*> functions[] = {
            {kNever, "alpha test never"},   {kLess, "alpha test less"},
            {kEqual, "alpha test equal"},   {kLequal, "alpha test less or equal"},
            {kGreater, "alpha test greater"}, {kNotEqual, "alpha test not equal"},
            {kGequal, "alpha test greater or equal"}, {kAlways, "alpha test always"}};
        for (const auto& [function, name] : functions)
        {
            SRow r{name, ramp};
            r.before = {under};
            r.alphaTest = std::make_pair(function, 0.6f);
            rows.push_back(r);
        }
        // A flat alpha at the reference: equal passes, less and not equal do not.
        for (const auto& [function, name] :
             {std::make_pair(kEqual, "alpha test equal, a flat alpha at the reference"),
              std::make_pair(kLess, "alpha test less, a flat alpha at the reference"),
              std::make_pair(kNotEqual, "alpha test not equal, a flat alpha at the reference")})
        {
            SRow r{name, ramp};
            r.before = {under};
            r.literal = std::array<float, 4>{0.25f, 0.5f, 1, 0.6f};
            r.alphaTest = std::make_pair(function, 0.6f);
            rows.push_back(r);
        }
    }
    {
        // Each logical operation of a flat colour of whole codes over a flat triangle drawn first and
        // over the window's fill.
        const SRow under{"logic op", {V(20, 12, kGreen), V(100, 30, kGreen), V(50, 95, kGreen)}};
        static const char* const names[16] = {
            "logic op clear", "logic op and", "logic op and reverse", "logic op copy",
            "logic op and inverted", "logic op no-op", "logic op xor", "logic op or",
            "logic op nor", "logic op equivalent", "logic op invert", "logic op or reverse",
            "logic op copy inverted", "logic op or inverted", "logic op nand", "logic op set"};
        for (uint16_t n = 0; n < 16; ++n)
        {
            SRow first = under;
            first.literal = std::array<float, 4>{0.2f, 0.6f, 0.8f, 1}; // 51, 153, 204, 255
            SRow r{names[n], {V(12, 8, kRed), V(130, 30, kRed), V(50, 98, kRed)}};
            if (0x1500 + n == 0x1505) // the no-op, inside the first triangle: over the fill it shows nothing
                r.vertices = {V(30, 20, kRed), V(90, 32, kRed), V(52, 80, kRed)};
            r.before = {first};
            r.literal = std::array<float, 4>{0.4f, 0.8f, 0.2f, 0.6f}; // 102, 204, 51, 153
            r.logicOp = uint16_t(0x1500 + n);
            rows.push_back(r);
        }
    }
    return rows;
}

// Fog: each mode on the vertex colours, with z (the fog coordinate) varying across the triangle;
// linear fog clamped at both ends; fog after texturing, and before blending.
std::vector<SRow> FogRows()
{
    std::vector<SRow> rows;
    const std::vector<SVertex> t = {V(20, 12, {0.9f, 0.2f, 0.1f, 1}, -0.125), V(120, 30, {0.1f, 0.8f, 0.3f, 1}, -0.875),
                                    V(50, 92, {0.3f, 0.4f, 0.9f, 0.5f}, -0.5)};
    const std::array<float, 4> fogColour = {0.25f, 0.75f, 0.5f, 0.125f};
    {
        SRow r{"fog linear from 0.25 to 0.75", t};
        r.fog = SFog{0, 1, 0.25f, 0.75f, fogColour};
        rows.push_back(r);
    }
    {
        SRow r{"fog exp of density 1.5", t};
        r.fog = SFog{1, 1.5f, 0, 1, fogColour};
        rows.push_back(r);
    }
    {
        SRow r{"fog exp2 of density 1.75", t};
        r.fog = SFog{2, 1.75f, 0, 1, fogColour};
        rows.push_back(r);
    }
    {
        SRow r{"fog exp on a texture", t};
        r.texture = STexture{2, kNearest, kClampToEdge, kClampToEdge};
        r.fog = SFog{1, 2, 0, 1, fogColour};
        rows.push_back(r);
    }
    {
        SRow r{"fog exp blended", t};
        r.fog = SFog{1, 2, 0, 1, fogColour};
        r.blendSource = kSrcAlpha;
        r.blendDestination = kOneMinusSrcAlpha;
        rows.push_back(r);
    }
    {
        SRow r{"fog exp on a texture, blended", t};
        r.texture = STexture{2, kNearest, kClampToEdge, kClampToEdge};
        r.fog = SFog{1, 2, 0, 1, fogColour};
        r.blendSource = kSrcAlpha;
        r.blendDestination = kOneMinusSrcAlpha;
        rows.push_back(r);
    }
    return rows;
}

std::vector<SRow> Rows()
{
    std::vector<SRow> rows;
    {
        // Three triangles drawn far, near, then tilted through both: the depth test keeps the nearest.
        SRow r{"three overlapping triangles, depth tested", {}};
        r.vertices = {V(20, 10, {0.9f, 0.2f, 0.1f, 1}, 0.5),     V(110, 20, {0.8f, 0.3f, 0.2f, 1}, 0.5),
                      V(60, 90, {0.7f, 0.1f, 0.3f, 1}, 0.5),     V(40.5, 30, {0.1f, 0.9f, 0.2f, 1}, -0.25),
                      V(125.5, 45, {0.2f, 0.7f, 0.1f, 1}, -0.25), V(50, 85.5, {0.3f, 0.8f, 0.2f, 1}, -0.25),
                      V(15, 60.25, {0.1f, 0.2f, 0.9f, 1}, -0.75), V(120, 70, {0.3f, 0.1f, 0.8f, 1}, 0.875),
                      V(70, 8.125, {0.2f, 0.3f, 0.7f, 1}, 0.125)};
        r.depthTest = true;
        r.clearMask = kClearDepth;
        r.clearDepth = 1.0;
        rows.push_back(r);
    }
    {
        SRow r{"a flat-coloured triangle", {V(20, 12, kRed), V(100.375, 30, kRed), V(50, 95, kRed)}};
        r.literal = std::array<float, 4>{0.75f, 0.25f, 0.5f, 1.0f};
        rows.push_back(r);
    }
    {
        // w 1, 2 and 0.5: the colours blend perspective-correct.
        SRow r{"per-vertex colours", {V(20, 12, kRed, 0, 1), V(100, 30, kGreen, 0, 2), V(50, 95, kBlue, 0, 0.5)}};
        rows.push_back(r);
        r.name = "per-vertex colours from arrays two vertices into their buffers";
        r.arrayOffset = 32;
        rows.push_back(r);
    }
    {
        SRow r{"a triangle clipped by the near plane",
               {V(20, 12, kRed, -3, 1), V(100, 30, kGreen, 0.25, 2), V(50, 95, kBlue, 0.5, 0.5)}};
        rows.push_back(r);
    }
    {
        // Two strips of two triangles each, their shared and outer edges through pixel centres.
        SRow r{"an indexed strip with primitive restart (the hardware's cut)", {}};
        r.mode = kTriangleStrip;
        r.vertices = {V(10.5, 10.5, kRed), V(40.5, 10.5, kGreen), V(10.5, 50.5, kBlue), V(40.5, 50.5, kRed),
                      V(60.5, 20.5, kGreen), V(90.5, 30.5, kBlue), V(70.5, 80.5, kRed), V(120.5, 90.5, kGreen)};
        r.indices = {0, 1, 2, 3, 0xFFFF, 4, 5, 6, 7};
        r.restart = true;
        // Additive, so that a pixel drawn twice or never on a shared edge shows.
        r.blendSource = kOne;
        r.blendDestination = kOne;
        rows.push_back(r);
        r.name = "an indexed strip with primitive restart (split at index 3)";
        r.vertices.push_back(V(125.5, 60.5, kBlue));
        r.indices = {0, 1, 2, 3, 8, 4, 5, 6, 7, 3, 5, 7, 8};
        r.restartIndex = 3;
        rows.push_back(r);
    }
    {
        // Four instances of one triangle, each moved and coloured by its instance's arrays; each later
        // instance covers part of the one before.
        SRow r{"instanced triangles", {V(12, 10, kRed), V(60.5, 14, kRed), V(30, 50.5, kRed)}};
        r.instanceOffsets = {{0, 0}, {20, 10}, {40.5, 25}, {62, 40.25}};
        r.instanceColours = {{0.9f, 0.1f, 0.2f, 1}, {0.2f, 0.8f, 0.1f, 1}, {0.1f, 0.3f, 0.9f, 1},
                             {0.8f, 0.8f, 0.2f, 1}};
        rows.push_back(r);
    }
    {
        // Two overlapping triangles of translucent vertex colours over the window's value and each other.
        SRow r{"alpha blending", {V(15, 10, {1, 0, 0, 0.25f}), V(110, 20, {0, 1, 0, 0.75f}),
                                  V(40, 90, {0, 0, 1, 0.5f}), V(30.5, 60, {1, 1, 0, 0.625f}),
                                  V(120, 80, {0, 1, 1, 0.375f}), V(100, 8, {1, 0, 1, 0.875f})}};
        r.blendSource = kSrcAlpha;
        r.blendDestination = kOneMinusSrcAlpha;
        rows.push_back(r);
    }
    {
        // A quad as two triangles sharing a diagonal through pixel centres, and a third over both; red
        // saturates where they overlap.
        SRow r{"additive blending", {V(20.5, 10.5, {0.25f, 0.1f, 0.2f, 0.25f}), V(80.5, 10.5, {0.5f, 0.2f, 0.1f, 0.5f}),
                                     V(80.5, 70.5, {0.6f, 0.3f, 0.3f, 0.25f}), V(20.5, 10.5, {0.25f, 0.1f, 0.2f, 0.25f}),
                                     V(80.5, 70.5, {0.6f, 0.3f, 0.3f, 0.25f}), V(20.5, 70.5, {0.4f, 0.1f, 0.3f, 0.5f}),
                                     V(50, 40, {0.7f, 0.2f, 0.4f, 0.5f}), V(125, 50, {0.75f, 0.25f, 0.3f, 0.25f}),
                                     V(60, 95, {0.8f, 0.3f, 0.2f, 0.25f})}};
        r.blendSource = kOne;
        r.blendDestination = kOne;
        rows.push_back(r);
    }
    {
        // A quad as a strip, its far edge at w 2: the texture coordinates run perspective-correct
        // across it, past the texture on both axes; each texture in both filters.
        const std::array<float, 4> t0 = {-0.375f, -0.25f, 0, 1}, t1 = {1.3125f, -0.25f, 0, 1},
                                   t2 = {-0.375f, 1.1875f, 0, 1}, t3 = {1.3125f, 1.1875f, 0, 1};
        const STexture textures[] = {{2, kNearest, kRepeat, kClampToEdge},
                                     {2, kLinear, kMirroredRepeat, kRepeat},
                                     {64, kNearest, kMirroredRepeat, kClampToEdge},
                                     {64, kLinear, kRepeat, kMirroredRepeat}};
        const char* names[] = {"a textured quad, 2 x 2, nearest", "a textured quad, 2 x 2, linear",
                               "a textured quad, 64 x 64, nearest", "a textured quad, 64 x 64, linear"};
        for (int n = 0; n < 4; ++n)
        {
            SRow r{names[n], {V(14, 8, t0), V(122, 12, t1), V(30, 88, t2, 0, 2), V(104, 92, t3, 0, 2)}};
            r.mode = kTriangleStrip;
            r.texture = textures[n];
            rows.push_back(r);
        }
    }
    {
        // A clear inside one scissor box, then a draw inside another that crosses it.
        SRow r{"a scissored clear, then a scissored draw",
               {V(20, 12, kRed), V(100, 30, kGreen), V(50, 95, kBlue)}};
        r.clearMask = kClearColour;
        r.clearColour = {0.0f, 0.5f, 0.25f, 1.0f};
        r.clearScissor = SBox{30, 20, 60, 40};
        r.drawScissor = SBox{45, 5, 70, 45};
        rows.push_back(r);
    }
    for (SRow& r : FragmentRows())
        rows.push_back(std::move(r));
    for (SRow& r : FogRows())
        rows.push_back(std::move(r));
    return rows;
}

// Whether the row's stencil buffer holds GL's values: a draw of it tests the stencil or it clears it.
bool Stencilled(const SRow& row)
{
    bool stencilled = (row.clearMask & kClearStencil) != 0 || row.stencil.has_value();
    for (const SRow& before : row.before)
        stencilled = stencilled || before.stencil.has_value();
    return stencilled;
}

// One test a row, so that the rows run side by side.
class GpuSceneRow : public GpuSceneDraw, public ::testing::WithParamInterface<std::tuple<uint32_t, size_t>>
{
protected:
    void SetUp() override
    {
        device_ = std::get<0>(GetParam());
        LoadPlugin(device_);
    }
};

// Each row drawn once, its buffers run by the model with either dispatch width from a window filled
// with 0x5A: every pixel of the colour buffer is GL's (a covered pixel within one unit of 8 bits of
// GL's colour, every other pixel untouched), the depth buffer of a depth-tested row holds GL's depth
// within the core's slack of 24-bit units, and the occlusion query counts the fragments GL passes.
TEST_P(GpuSceneRow, LeavesGLsImage)
{
    const SRow row = Rows().at(std::get<1>(GetParam()));
    SCOPED_TRACE(row.name);
    if (RenderCore() == 7 && row.skipOnCore7)
        GTEST_SKIP() << row.skipOnCore7;
    // Render core 7 interpolates depth from the setup kernel's single-precision plane, whose step near
    // 1 is a unit of 24 bits: its depths are held to two units, core 8's to one.
    const double slack = (RenderCore() == 7 ? 2 : 1) + row.depthSlack;
    const SGlImage want = GlImage(row, slack);
    uint64_t covered = 0, ambiguous = 0;
    for (const SPixel& p : want.pixels)
    {
        covered += p.covered;
        bool differs = false;
        for (int c = 0; c < 4; ++c)
            differs = differs || p.lo[c] > kUntouched || p.hi[c] < kUntouched;
        ambiguous += p.covered && !differs;
    }
    ASSERT_GT(covered, 500u);
    EXPECT_EQ(ambiguous, 0u) << "covered pixels whose colour may be the window's fill";

    framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    GLDQueryRec* query = nullptr;
    ASSERT_EQ(plugin->CreateQuery(gl.Context(), &query), kGLDNoError);
    // Destroys the query when a failure ends the row early.
    struct SQueryGuard
    {
        const framework::Plugin& plugin;
        GLDContextRec* context;
        GLDQueryRec*& query;
        ~SQueryGuard()
        {
            if (query)
                plugin.DestroyQuery(context, query);
        }
    } guard{*plugin, gl.Context(), query};
    std::vector<ksim::SubmittedBuffer> buffers;
    ASSERT_NO_FATAL_FAILURE(Draw(gl, row, query, &buffers));
    const auto [colour, depth] = MakeWindowObjects(kWindowBytes);
    for (gpuModel::EPixelWidth width : {gpuModel::EPixelWidth::Simd8, gpuModel::EPixelWidth::Simd16})
    {
        SCOPED_TRACE(width == gpuModel::EPixelWidth::Simd8 ? "SIMD8" : "SIMD16");
        gpuModel::CGpuModel model(RenderCore());
        model.SetPixelWidth(width);
        gputest::GiveWindows(model, buffers, colour, depth);
        gputest::FillWindow(model, colour, depth, kWindowBytes, kUntouched);
        model.SetDepthCount(0x1234567890ull);
        try
        {
            model.Run(buffers);
        }
        catch (const gpuModel::CModelFault& fault)
        {
            ADD_FAILURE() << fault.what(); // and the image shows what was drawn before it
        }
        const uint8_t* c = model.Memory().Bytes(colour.gpu, kWindowBytes, "colour buffer");
        const uint8_t* d = model.Memory().Bytes(depth.gpu, kWindowBytes, "depth buffer");
        uint64_t wrong = 0;
        for (int j = 0; j < int(kHeight); ++j)
            for (int i = 0; i < int(kWidth); ++i)
            {
                const SPixel& p = want.pixels[size_t(j) * kWidth + size_t(i)];
                const size_t at = 4 * (size_t(kHeight - 1 - uint32_t(j)) * kWidth + uint32_t(i));
                const int got[4] = {c[at + 2], c[at + 1], c[at], c[at + 3]}; // B8G8R8A8 in memory
                bool ok = true;
                for (int k = 0; k < 4; ++k)
                    ok = ok && got[k] >= p.lo[k] && got[k] <= p.hi[k];
                if (!ok && wrong++ < 8)
                    ADD_FAILURE() << "GL pixel " << i << ", " << j << ": " << got[0] << " " << got[1] << " "
                                  << got[2] << " " << got[3] << ", not " << p.lo[0] << "-" << p.hi[0] << " "
                                  << p.lo[1] << "-" << p.hi[1] << " " << p.lo[2] << "-" << p.hi[2] << " "
                                  << p.lo[3] << "-" << p.hi[3] << (p.covered ? " (covered)" : "");
                if (row.depthTest || (row.clearMask & kClearDepth))
                {
                    uint32_t word;
                    memcpy(&word, d + at, 4);
                    const double value = word & 0xFFFFFFu;
                    if ((value < p.depthLo - slack || value > p.depthHi + slack) && wrong++ < 8)
                        ADD_FAILURE() << "GL pixel " << i << ", " << j << ": depth " << value << ", not "
                                      << p.depthLo << "-" << p.depthHi;
                }
                if (Stencilled(row))
                {
                    const uint32_t value = d[at + 3];
                    if (!p.stencil[value] && wrong++ < 8)
                        ADD_FAILURE() << "GL pixel " << i << ", " << j << ": stencil " << value << ", not one of GL's "
                                      << p.stencil.count() << " values";
                }
            }
        EXPECT_EQ(wrong, 0u);
        const ::testing::AssertionResult window = gputest::ImageWithinBand(
            kWidth, kHeight,
            [&](int i, int j)
            {
                const size_t at = 4 * (size_t(kHeight - 1 - uint32_t(j)) * kWidth + uint32_t(i));
                return gputest::Rgba8{c[at + 2], c[at + 1], c[at], c[at + 3]};
            },
            [&](int i, int j)
            {
                const SPixel& p = want.pixels[size_t(j) * kWidth + size_t(i)];
                return gputest::Band8(p.lo, p.hi);
            },
            width == gpuModel::EPixelWidth::Simd8 ? "SIMD8" : "SIMD16");
        EXPECT_TRUE(window);
        uint64_t result = 0xDEAD;
        ASSERT_EQ(plugin->GetQueryInfo(gl.Context(), query, kResult, &result), kGLDNoError);
        EXPECT_GE(result, want.passedLo) << "the query's result";
        EXPECT_LE(result, want.passedHi) << "the query's result";
        if (!row.clearMask)
        {
            EXPECT_EQ(model.DepthCount() - 0x1234567890ull, result) << "the draw's fragments, all in the query";
        }
    }
    EXPECT_EQ(plugin->DestroyQuery(gl.Context(), query), kGLDNoError);
    query = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Scenes, GpuSceneRow,
                         ::testing::Combine(::testing::Values(ksim::kDeviceGen6, ksim::kDeviceGen575),
                                            ::testing::Range<size_t>(0, Rows().size())),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, size_t>>& info)
                         {
                             return std::string(std::get<0>(info.param) == ksim::kDeviceGen575 ? "Core7" : "Core8") +
                                    "Row" + std::to_string(std::get<1>(info.param));
                         });

} // namespace

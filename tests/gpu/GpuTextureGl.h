// GL's texturing rules for the textured-scene tests: client images of a texture's levels in a GL format
// and type with the values GL reads from them, and the value GL's sampling gives at a texture
// coordinate (the level of detail from the coordinates' derivatives, the level or levels it selects,
// the texels the wrap mode picks, nearest or linear filtering, the border colour).
#pragma once

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace gputest
{

constexpr uint16_t kGlNearest = 0x2600, kGlLinear = 0x2601;
constexpr uint16_t kGlNearestMipmapNearest = 0x2700, kGlLinearMipmapNearest = 0x2701;
constexpr uint16_t kGlNearestMipmapLinear = 0x2702, kGlLinearMipmapLinear = 0x2703;
constexpr uint16_t kGlRepeat = 0x2901, kGlClampToEdge = 0x812F, kGlClampToBorder = 0x812D;
constexpr uint16_t kGlMirroredRepeat = 0x8370;

using SRgba = std::array<double, 4>;

// How a format's client texels are stored and what GL reads from them.
enum class EGlLayout
{
    Bgra8,      // BGRA, UNSIGNED_INT_8_8_8_8_REV: bytes B, G, R, A
    Rgba8,      // RGBA, UNSIGNED_BYTE
    Rgb8,       // RGB, UNSIGNED_BYTE: alpha 1
    Rgb565,     // RGB, UNSIGNED_SHORT_5_6_5: red in the high bits
    Bgra5551,   // BGRA, UNSIGNED_SHORT_1_5_5_5_REV: alpha in bit 15, red in 14:10
    Luminance8, // LUMINANCE, UNSIGNED_BYTE: (L, L, L, 1)
    Luminance16,
    Alpha8,          // ALPHA, UNSIGNED_BYTE: (0, 0, 0, A)
    LuminanceAlpha8, // LUMINANCE_ALPHA, UNSIGNED_BYTE: (L, L, L, A)
    Intensity8,      // one byte a texel read as (I, I, I, I)
    RgbaHalf,        // RGBA, HALF_FLOAT
    RgbaFloat,       // RGBA, FLOAT
    DepthUint,       // DEPTH_COMPONENT, UNSIGNED_INT: depth d / (2^32 - 1) kept in 24 bits, read (d, d, d, 1)
    DepthFloat,      // DEPTH_COMPONENT, FLOAT: read (d, d, d, 1)
    Dxt1,            // 8-byte blocks: two 5:6:5 colours and 2-bit indices; alpha 1
    Dxt1Alpha,       // the same, index 3 of a block whose first colour is not above the second transparent
    Dxt3,            // 4-bit explicit alpha, then a DXT1 colour block of four colours
    Dxt5,            // two 8-bit alphas and 3-bit indices, then a DXT1 colour block of four colours
};

// A format row of the scenes: the GL internal and base format, the client format and type (0 for
// compressed data) and the layout.
struct SGlFormat
{
    const char* name;
    uint16_t internal, base, format, type;
    EGlLayout layout;
};

inline bool Compressed(EGlLayout l)
{
    return l == EGlLayout::Dxt1 || l == EGlLayout::Dxt1Alpha || l == EGlLayout::Dxt3 || l == EGlLayout::Dxt5;
}

// A deterministic value in [0, 1) for texel x, y of level `level`, channel c, of pattern `seed`.
inline double Pattern(uint32_t seed, uint32_t level, uint32_t x, uint32_t y, uint32_t c)
{
    uint32_t h = seed * 0x9E3779B1u ^ level * 0x85EBCA77u ^ x * 0xC2B2AE3Du ^ y * 0x27D4EB2Fu ^ c * 0x165667B1u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return double(h >> 8) / double(1u << 24);
}

// One level's client image and the values GL reads from it, texel by texel (row by row).
struct SGlLevel
{
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
    std::vector<SRgba> texels;
    const SRgba& At(uint32_t x, uint32_t y) const { return texels[size_t(y) * width + x]; }
};

inline uint16_t HalfOf(double v) // v = k / 1024, 0 <= k < 1024: exact
{
    if (v == 0)
        return 0;
    int e = 0;
    const double m = std::frexp(v, &e); // v = m * 2^e, m in [0.5, 1)
    const uint32_t exponent = uint32_t(e - 1 + 15), mantissa = uint32_t(std::lround((m * 2 - 1) * 1024));
    return uint16_t(exponent << 10 | mantissa);
}

inline void Put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// The S3TC colours of a block: c0, c1 5:6:5 read as c / 31, c / 63, and the two between (or, with
// `three`, their mean and black).
inline std::array<SRgba, 4> BlockColours(uint32_t c0, uint32_t c1, bool three, bool transparent)
{
    auto rgb = [](uint32_t c) { return SRgba{(c >> 11) / 31.0, ((c >> 5) & 0x3F) / 63.0, (c & 0x1F) / 31.0, 1.0}; };
    const SRgba e0 = rgb(c0), e1 = rgb(c1);
    std::array<SRgba, 4> out{e0, e1, {}, {}};
    for (int c = 0; c < 3; ++c)
    {
        out[2][c] = three ? (e0[c] + e1[c]) / 2 : (2 * e0[c] + e1[c]) / 3;
        out[3][c] = three ? 0.0 : (e0[c] + 2 * e1[c]) / 3;
    }
    out[2][3] = 1.0;
    out[3][3] = three && transparent ? 0.0 : 1.0;
    return out;
}

// Level `level` of a texture of level-0 size w x h in the layout, filled from the pattern. Compressed
// levels are whole blocks (the texels of a level smaller than a block are its block's first).
inline SGlLevel MakeLevel(EGlLayout layout, uint32_t seed, uint32_t level, uint32_t w0, uint32_t h0)
{
    SGlLevel l;
    l.width = std::max<uint32_t>(1, w0 >> level);
    l.height = std::max<uint32_t>(1, h0 >> level);
    l.texels.assign(size_t(l.width) * l.height, SRgba{});
    auto p = [&](uint32_t x, uint32_t y, uint32_t c) { return Pattern(seed, level, x, y, c); };
    auto q = [](double v, uint32_t bits) { return uint32_t(std::floor(v * double((1u << bits) - 1) + 0.5)); };
    if (Compressed(layout))
    {
        const uint32_t bw = (l.width + 3) / 4, bh = (l.height + 3) / 4;
        for (uint32_t by = 0; by < bh; ++by)
            for (uint32_t bx = 0; bx < bw; ++bx)
            {
                const uint32_t k = by * bw + bx;
                // Blocks of three colours (c0 <= c1) in every third DXT1 block.
                const bool dxt1 = layout == EGlLayout::Dxt1 || layout == EGlLayout::Dxt1Alpha;
                // Every third block's first colour is not above its second: three colours in DXT1 (the
                // others always have four).
                const bool low = k % 3 == 2, three = dxt1 && low;
                uint32_t c0 = uint32_t(p(bx, by, 0) * 65536), c1 = uint32_t(p(bx, by, 1) * 65536);
                if (c0 == c1)
                    c1 ^= 0x0821;
                if ((c0 > c1) == low)
                    std::swap(c0, c1);
                const std::array<SRgba, 4> colours =
                    BlockColours(c0, c1, three, layout == EGlLayout::Dxt1Alpha);
                uint32_t indices = 0;
                for (uint32_t t = 0; t < 16; ++t)
                    indices |= (uint32_t(p(bx * 4 + t % 4, by * 4 + t / 4, 2) * 4) & 3) << (2 * t);
                std::array<double, 16> alpha;
                alpha.fill(1.0);
                if (layout == EGlLayout::Dxt3)
                {
                    uint64_t bits = 0;
                    for (uint32_t t = 0; t < 16; ++t)
                    {
                        const uint32_t a = uint32_t(p(bx * 4 + t % 4, by * 4 + t / 4, 3) * 16) & 0xF;
                        bits |= uint64_t(a) << (4 * t);
                        alpha[t] = a / 15.0;
                    }
                    for (uint32_t i = 0; i < 8; ++i)
                        l.bytes.push_back(uint8_t(bits >> (8 * i)));
                }
                if (layout == EGlLayout::Dxt5)
                {
                    // Eight alphas (a0 > a1) in even blocks, six and 0 and 1 in odd ones.
                    uint32_t a0 = uint32_t(p(bx, by, 4) * 256), a1 = uint32_t(p(bx, by, 5) * 256);
                    if (a0 == a1)
                        a1 ^= 0x11;
                    if ((a0 > a1) != (k % 2 == 0))
                        std::swap(a0, a1);
                    uint64_t bits = 0;
                    for (uint32_t t = 0; t < 16; ++t)
                    {
                        const uint32_t i = uint32_t(p(bx * 4 + t % 4, by * 4 + t / 4, 3) * 8) & 7;
                        bits |= uint64_t(i) << (3 * t);
                        double a;
                        if (i == 0)
                            a = a0;
                        else if (i == 1)
                            a = a1;
                        else if (a0 > a1)
                            a = ((8.0 - i) * a0 + (i - 1.0) * a1) / 7;
                        else if (i < 6)
                            a = ((6.0 - i) * a0 + (i - 1.0) * a1) / 5;
                        else
                            a = i == 6 ? 0 : 255;
                        alpha[t] = a / 255.0;
                    }
                    l.bytes.push_back(uint8_t(a0));
                    l.bytes.push_back(uint8_t(a1));
                    for (uint32_t i = 0; i < 6; ++i)
                        l.bytes.push_back(uint8_t(bits >> (8 * i)));
                }
                Put16(l.bytes, c0);
                Put16(l.bytes, c1);
                for (uint32_t i = 0; i < 4; ++i)
                    l.bytes.push_back(uint8_t(indices >> (8 * i)));
                for (uint32_t t = 0; t < 16; ++t)
                {
                    const uint32_t x = bx * 4 + t % 4, y = by * 4 + t / 4;
                    if (x >= l.width || y >= l.height)
                        continue;
                    SRgba v = colours[(indices >> (2 * t)) & 3];
                    if (!dxt1)
                        v[3] = alpha[t];
                    l.texels[size_t(y) * l.width + x] = v;
                }
            }
        return l;
    }
    for (uint32_t y = 0; y < l.height; ++y)
        for (uint32_t x = 0; x < l.width; ++x)
        {
            SRgba& v = l.texels[size_t(y) * l.width + x];
            std::array<uint32_t, 4> n;
            for (uint32_t c = 0; c < 4; ++c)
                n[c] = q(p(x, y, c), 8);
            switch (layout)
            {
            case EGlLayout::Bgra8:
                l.bytes.insert(l.bytes.end(), {uint8_t(n[2]), uint8_t(n[1]), uint8_t(n[0]), uint8_t(n[3])});
                v = {n[0] / 255.0, n[1] / 255.0, n[2] / 255.0, n[3] / 255.0};
                break;
            case EGlLayout::Rgba8:
                l.bytes.insert(l.bytes.end(), {uint8_t(n[0]), uint8_t(n[1]), uint8_t(n[2]), uint8_t(n[3])});
                v = {n[0] / 255.0, n[1] / 255.0, n[2] / 255.0, n[3] / 255.0};
                break;
            case EGlLayout::Rgb8:
                l.bytes.insert(l.bytes.end(), {uint8_t(n[0]), uint8_t(n[1]), uint8_t(n[2])});
                v = {n[0] / 255.0, n[1] / 255.0, n[2] / 255.0, 1.0};
                break;
            case EGlLayout::Rgb565:
            {
                const uint32_t r = q(p(x, y, 0), 5), g = q(p(x, y, 1), 6), b = q(p(x, y, 2), 5);
                Put16(l.bytes, r << 11 | g << 5 | b);
                v = {r / 31.0, g / 63.0, b / 31.0, 1.0};
                break;
            }
            case EGlLayout::Bgra5551:
            {
                const uint32_t r = q(p(x, y, 0), 5), g = q(p(x, y, 1), 5), b = q(p(x, y, 2), 5),
                               a = p(x, y, 3) < 0.5 ? 0 : 1;
                Put16(l.bytes, a << 15 | r << 10 | g << 5 | b);
                v = {r / 31.0, g / 31.0, b / 31.0, double(a)};
                break;
            }
            case EGlLayout::Luminance8:
                l.bytes.push_back(uint8_t(n[0]));
                v = {n[0] / 255.0, n[0] / 255.0, n[0] / 255.0, 1.0};
                break;
            case EGlLayout::Luminance16:
            {
                const uint32_t L = q(p(x, y, 0), 16);
                Put16(l.bytes, L);
                v = {L / 65535.0, L / 65535.0, L / 65535.0, 1.0};
                break;
            }
            case EGlLayout::Alpha8:
                l.bytes.push_back(uint8_t(n[3]));
                v = {0.0, 0.0, 0.0, n[3] / 255.0};
                break;
            case EGlLayout::LuminanceAlpha8:
                l.bytes.insert(l.bytes.end(), {uint8_t(n[0]), uint8_t(n[3])});
                v = {n[0] / 255.0, n[0] / 255.0, n[0] / 255.0, n[3] / 255.0};
                break;
            case EGlLayout::Intensity8:
                l.bytes.push_back(uint8_t(n[0]));
                v = {n[0] / 255.0, n[0] / 255.0, n[0] / 255.0, n[0] / 255.0};
                break;
            case EGlLayout::RgbaHalf:
                for (uint32_t c = 0; c < 4; ++c)
                {
                    const double h = std::floor(p(x, y, c) * 1024) / 1024;
                    Put16(l.bytes, HalfOf(h));
                    v[c] = h;
                }
                break;
            case EGlLayout::DepthUint:
            {
                const uint32_t d24 = q(p(x, y, 0), 24);
                const uint32_t d32 = d24 << 8 | d24 >> 16; // d24 / (2^24 - 1) within 2^-32
                l.bytes.insert(l.bytes.end(), {uint8_t(d32), uint8_t(d32 >> 8), uint8_t(d32 >> 16), uint8_t(d32 >> 24)});
                const double d = d24 / 16777215.0;
                v = {d, d, d, 1.0};
                break;
            }
            case EGlLayout::DepthFloat:
            {
                const float d = float(p(x, y, 0));
                uint8_t b[4];
                memcpy(b, &d, 4);
                l.bytes.insert(l.bytes.end(), b, b + 4);
                v = {d, d, d, 1.0};
                break;
            }
            default: // RgbaFloat
                for (uint32_t c = 0; c < 4; ++c)
                {
                    const float f = float(p(x, y, c));
                    uint8_t b[4];
                    memcpy(b, &f, 4);
                    l.bytes.insert(l.bytes.end(), b, b + 4);
                    v[c] = f;
                }
                break;
            }
        }
    return l;
}

// GL's texel index of i on an axis of n texels; -1 for a texel of the border.
inline int GlWrapIndex(int i, int n, uint16_t wrap)
{
    switch (wrap)
    {
    case kGlRepeat:
        return ((i % n) + n) % n;
    case kGlMirroredRepeat:
    {
        const int m = ((i % (2 * n)) + 2 * n) % (2 * n);
        return m < n ? m : 2 * n - 1 - m;
    }
    case kGlClampToBorder:
        return i < 0 || i >= n ? -1 : i;
    default:
        return std::clamp(i, 0, n - 1);
    }
}

// A texture's sampling parameters as GL keeps them.
struct SGlSampling
{
    uint16_t minFilter = kGlNearest, magFilter = kGlNearest;
    uint16_t wrapS = kGlClampToEdge, wrapT = kGlClampToEdge, wrapR = kGlClampToEdge;
    float lodBias = 0.0f;
    float minLod = -1000.0f, maxLod = 1000.0f;
    SRgba border{0, 0, 0, 0};
};

// The border colour as GL samples it from a texture of the layout: its components taken for the base
// format's (R as luminance and intensity, A as alpha; alpha 1 without one), clamped to [0, 1] for
// fixed-point formats.
inline SRgba GlBorder(EGlLayout layout, SRgba b)
{
    const bool floating = layout == EGlLayout::RgbaHalf || layout == EGlLayout::RgbaFloat ||
                          layout == EGlLayout::DepthFloat;
    if (!floating)
        for (double& c : b)
            c = std::clamp(c, 0.0, 1.0);
    switch (layout)
    {
    case EGlLayout::Rgb8:
    case EGlLayout::Rgb565:
    case EGlLayout::Dxt1:
        return {b[0], b[1], b[2], 1.0};
    case EGlLayout::Luminance8:
    case EGlLayout::Luminance16:
    case EGlLayout::DepthUint: // the LUMINANCE depth mode
    case EGlLayout::DepthFloat:
        return {b[0], b[0], b[0], 1.0};
    case EGlLayout::Alpha8:
        return {0.0, 0.0, 0.0, b[3]};
    case EGlLayout::LuminanceAlpha8:
        return {b[0], b[0], b[0], b[3]};
    case EGlLayout::Intensity8:
        return {b[0], b[0], b[0], b[0]};
    default:
        return b;
    }
}

// The values GL's sampling may give at (u, v) with the level of detail `lambda` (before bias):
// nearest filters consider each texel a hair's breadth about the coordinate, as a centre within a
// hair of a texel edge may take either side.
inline std::vector<SRgba> GlSample(const std::vector<SGlLevel>& levels, const SGlSampling& s, double u, double v,
                                   double lambda)
{
    lambda = std::clamp(lambda + s.lodBias, double(s.minLod), double(s.maxLod));
    const bool minifying = lambda > 0;
    const uint16_t min = s.minFilter;
    const bool mipmapped = min != kGlNearest && min != kGlLinear;
    const uint16_t filter = !minifying ? s.magFilter
                            : (min == kGlNearest || min == kGlNearestMipmapNearest || min == kGlNearestMipmapLinear)
                                ? kGlNearest
                                : kGlLinear;
    const int q = int(levels.size()) - 1;
    std::vector<std::pair<int, double>> picks; // level, weight
    if (!minifying || !mipmapped)
        picks.push_back({0, 1.0});
    else if (min == kGlNearestMipmapNearest || min == kGlLinearMipmapNearest)
        picks.push_back({std::min(q, int(std::ceil(lambda + 0.5)) - 1), 1.0});
    else if (lambda >= q)
        picks.push_back({q, 1.0});
    else
    {
        const int d = int(std::floor(lambda));
        const double f = lambda - d;
        picks.push_back({d, 1 - f});
        picks.push_back({d + 1, f});
    }
    auto texel = [&](const SGlLevel& l, int i, int j)
    {
        const int x = GlWrapIndex(i, int(l.width), s.wrapS), y = GlWrapIndex(j, int(l.height), s.wrapT);
        return x < 0 || y < 0 ? s.border : l.At(uint32_t(x), uint32_t(y));
    };
    std::vector<SRgba> out;
    if (filter == kGlNearest)
    {
        for (double du : {-1e-4, 1e-4})
            for (double dv : {-1e-4, 1e-4})
            {
                SRgba sum{};
                for (const auto& [level, weight] : picks)
                {
                    const SGlLevel& l = levels[size_t(level)];
                    const SRgba t = texel(l, int(std::floor((u + du) * l.width)), int(std::floor((v + dv) * l.height)));
                    for (int c = 0; c < 4; ++c)
                        sum[c] += weight * t[c];
                }
                out.push_back(sum);
            }
        return out;
    }
    SRgba sum{};
    for (const auto& [level, weight] : picks)
    {
        const SGlLevel& l = levels[size_t(level)];
        const double x = u * l.width - 0.5, y = v * l.height - 0.5;
        const int i = int(std::floor(x)), j = int(std::floor(y));
        const double a = x - i, b = y - j;
        const double w[4] = {(1 - a) * (1 - b), a * (1 - b), (1 - a) * b, a * b};
        for (int t = 0; t < 4; ++t)
        {
            const SRgba value = texel(l, i + t % 2, j + t / 2);
            for (int c = 0; c < 4; ++c)
                sum[c] += weight * w[t] * value[c];
        }
    }
    out.push_back(sum);
    return out;
}

// The values GL's sampling of one level of a 3D texture (its slices, z = 0 first) may give at (u, v, r)
// with the filter that applies (the minification and magnification filters equal): nearest takes the
// texel of floor(u w), floor(v h), floor(r d) (each a hair about the coordinate), linear weighs the
// eight about (u w - 1/2, v h - 1/2, r d - 1/2); the wrap modes per axis, the border colour beyond.
inline std::vector<SRgba> GlSample3D(const std::vector<SGlLevel>& slices, const SGlSampling& s, double u, double v,
                                     double r)
{
    const SGlLevel& l = slices.front();
    const int w = int(l.width), h = int(l.height), d = int(slices.size());
    auto texel = [&](int i, int j, int k)
    {
        const int x = GlWrapIndex(i, w, s.wrapS), y = GlWrapIndex(j, h, s.wrapT), z = GlWrapIndex(k, d, s.wrapR);
        return x < 0 || y < 0 || z < 0 ? s.border : slices[size_t(z)].At(uint32_t(x), uint32_t(y));
    };
    std::vector<SRgba> out;
    if (s.magFilter == kGlNearest)
    {
        for (double du : {-1e-4, 1e-4})
            for (double dv : {-1e-4, 1e-4})
                for (double dr : {-1e-4, 1e-4})
                    out.push_back(texel(int(std::floor((u + du) * w)), int(std::floor((v + dv) * h)),
                                        int(std::floor((r + dr) * d))));
        return out;
    }
    const double x = u * w - 0.5, y = v * h - 0.5, z = r * d - 0.5;
    const int i = int(std::floor(x)), j = int(std::floor(y)), k = int(std::floor(z));
    const double a = x - i, b = y - j, c = z - k;
    SRgba sum{};
    for (int t = 0; t < 8; ++t)
    {
        const double weight = (t & 1 ? a : 1 - a) * (t & 2 ? b : 1 - b) * (t & 4 ? c : 1 - c);
        const SRgba value = texel(i + (t & 1), j + (t >> 1 & 1), k + (t >> 2));
        for (int ch = 0; ch < 4; ++ch)
            sum[ch] += weight * value[ch];
    }
    out.push_back(sum);
    return out;
}

// GL's cube-map face of the direction (rx, ry, rz) by its major axis, faces in the order +X, -X, +Y,
// -Y, +Z, -Z, and the face's coordinates s = (sc / |ma| + 1) / 2, t = (tc / |ma| + 1) / 2.
struct SGlCubeFace
{
    int face;
    double s, t;
};
inline SGlCubeFace GlCubeFace(int axis, double rx, double ry, double rz)
{
    double sc = 0, tc = 0, ma = 0;
    int face = 0;
    switch (axis)
    {
    case 0:
        face = rx >= 0 ? 0 : 1, sc = rx >= 0 ? -rz : rz, tc = -ry, ma = rx;
        break;
    case 1:
        face = ry >= 0 ? 2 : 3, sc = rx, tc = ry >= 0 ? rz : -rz, ma = ry;
        break;
    default:
        face = rz >= 0 ? 4 : 5, sc = rz >= 0 ? rx : -rx, tc = -ry, ma = rz;
        break;
    }
    return {face, (sc / std::fabs(ma) + 1) / 2, (tc / std::fabs(ma) + 1) / 2};
}

// The values GL's sampling of a cube map (one level a face) may give for the direction: the face of
// the major axis (either face where two axes are within a hair), sampled in two dimensions there with
// the face's filter and wrap modes.
inline std::vector<SRgba> GlSampleCube(const std::vector<SGlLevel>& faces, const SGlSampling& s, double rx,
                                       double ry, double rz)
{
    const double m[3] = {std::fabs(rx), std::fabs(ry), std::fabs(rz)};
    const double top = std::max({m[0], m[1], m[2]});
    std::vector<SRgba> out;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (m[axis] < top - 1e-5)
            continue;
        const SGlCubeFace f = GlCubeFace(axis, rx, ry, rz);
        const std::vector<SRgba> v = GlSample({faces[size_t(f.face)]}, s, f.s, f.t, 0.0);
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

// The clip-space positions (x, y, 0, 1 per vertex) of a triangle whose window vertices are `wx`, `wy`
// in a viewport of `width` x `height` at the origin.
inline std::vector<float> WindowTrianglePositions(const double wx[3], const double wy[3], double width, double height)
{
    std::vector<float> positions(12, 0.0f);
    for (size_t e = 0; e < 3; ++e)
    {
        positions[4 * e] = float(wx[e] / (width / 2) - 1);
        positions[4 * e + 1] = float(wy[e] / (height / 2) - 1);
        positions[4 * e + 3] = 1.0f;
    }
    return positions;
}

// The barycentric weights `b` of the point px, py in the window triangle `wx`, `wy` of signed area
// `area`; whether the point is strictly inside.
inline bool WindowBarycentric(const double wx[3], const double wy[3], double area, double px, double py, double b[3])
{
    bool inside = true;
    for (int e = 0; e < 3; ++e)
    {
        const int a0 = (e + 1) % 3, a1 = (e + 2) % 3;
        b[e] = ((wx[a1] - wx[a0]) * (py - wy[a0]) - (wy[a1] - wy[a0]) * (px - wx[a0])) / area;
        inside = inside && b[e] > 0;
    }
    return inside;
}

} // namespace gputest

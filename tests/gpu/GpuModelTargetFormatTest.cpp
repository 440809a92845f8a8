// The GPU model's render-target formats: a hand-made batch binds a surface state and a blend state, and
// colour writes into the surface the binding table names are checked against the bytes the format's
// channel layout (that of its GL packed type) and GL's conversion rules give: UNORM clamped and rounded
// to the nearest code, 16-bit float to the nearest half with ties to even, 32-bit float as it is;
// blending in float, with a fixed-point target's source, constant and result clamped.
#include "tests/gpu/HandBatch.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/RenderTarget.h"

#include <gtest/gtest.h>

#include <string.h>

#include <cmath>
#include <limits>

namespace
{

using gpuModel::CGpuModel;
using gputest::CHandBatch;
using gputest::FloatBits;
using gputest::SObject;

constexpr uint32_t kBindingTable = 0x40, kSurfaceState = 0x80;
constexpr uint32_t kBlend = 0x300, kColorCalculator = 0x340, kDepthStencil = 0x380;
constexpr uint32_t kWidth = 4, kHeight = 2;
constexpr uint32_t kTargetBytes = 16384;

enum class EKind
{
    Unorm,
    Float,
};

// A format by its GL packed layout: bit position and width of red, green, blue and alpha in the
// little-endian pixel (width 0: no such channel).
struct SLayout
{
    const char* name;
    uint32_t code, bytes;
    EKind kind;
    uint32_t first[4], width[4];
    bool srgb = false; // red, green and blue sRGB-encoded
};

const SLayout kLayouts[] = {
    // BGRA, UNSIGNED_INT_8_8_8_8_REV (blue in byte 0), linear and sRGB; RGBA, UNSIGNED_BYTE.
    {"B8G8R8A8_UNORM", 0x0C0, 4, EKind::Unorm, {16, 8, 0, 24}, {8, 8, 8, 8}},
    {"B8G8R8A8_UNORM_SRGB", 0x0C1, 4, EKind::Unorm, {16, 8, 0, 24}, {8, 8, 8, 8}, true},
    {"R8G8B8A8_UNORM", 0x0C7, 4, EKind::Unorm, {0, 8, 16, 24}, {8, 8, 8, 8}},
    // RGB, UNSIGNED_SHORT_5_6_5: red 15:11, green 10:5, blue 4:0.
    {"B5G6R5_UNORM", 0x100, 2, EKind::Unorm, {11, 5, 0, 0}, {5, 6, 5, 0}},
    // BGRA, UNSIGNED_SHORT_1_5_5_5_REV: blue 4:0, green 9:5, red 14:10, alpha 15.
    {"B5G5R5A1_UNORM", 0x102, 2, EKind::Unorm, {10, 5, 0, 15}, {5, 5, 5, 1}},
    // BGRA, UNSIGNED_SHORT_4_4_4_4_REV: blue 3:0, green 7:4, red 11:8, alpha 15:12.
    {"B4G4R4A4_UNORM", 0x104, 2, EKind::Unorm, {8, 4, 0, 12}, {4, 4, 4, 4}},
    // RGBA, UNSIGNED_INT_2_10_10_10_REV.
    {"R10G10B10A2_UNORM", 0x0C2, 4, EKind::Unorm, {0, 10, 20, 30}, {10, 10, 10, 2}},
    // RGBA, RG and RED of UNSIGNED_SHORT, UNSIGNED_BYTE, HALF_FLOAT and FLOAT.
    {"R16G16B16A16_UNORM", 0x080, 8, EKind::Unorm, {0, 16, 32, 48}, {16, 16, 16, 16}},
    {"R16G16_UNORM", 0x0CC, 4, EKind::Unorm, {0, 16, 0, 0}, {16, 16, 0, 0}},
    {"R16_UNORM", 0x10A, 2, EKind::Unorm, {0, 0, 0, 0}, {16, 0, 0, 0}},
    {"R8G8_UNORM", 0x106, 2, EKind::Unorm, {0, 8, 0, 0}, {8, 8, 0, 0}},
    {"R8_UNORM", 0x140, 1, EKind::Unorm, {0, 0, 0, 0}, {8, 0, 0, 0}},
    {"R16G16B16A16_FLOAT", 0x084, 8, EKind::Float, {0, 16, 32, 48}, {16, 16, 16, 16}},
    {"R16G16_FLOAT", 0x0D0, 4, EKind::Float, {0, 16, 0, 0}, {16, 16, 0, 0}},
    {"R16_FLOAT", 0x10E, 2, EKind::Float, {0, 0, 0, 0}, {16, 0, 0, 0}},
    {"R32G32B32A32_FLOAT", 0x000, 16, EKind::Float, {0, 32, 64, 96}, {32, 32, 32, 32}},
    {"R32G32_FLOAT", 0x085, 8, EKind::Float, {0, 32, 0, 0}, {32, 32, 0, 0}},
    {"R32_FLOAT", 0x0D8, 4, EKind::Float, {0, 0, 0, 0}, {32, 0, 0, 0}},
};

// The value of half-precision bits h: sign, 5-bit exponent biased by 15, 10-bit fraction.
double HalfValue(uint32_t h)
{
    const uint32_t e = (h >> 10) & 0x1F, m = h & 0x3FF;
    const double v = e == 0 ? std::ldexp(double(m), -24) : std::ldexp(double(0x400 | m), int(e) - 25);
    return (h & 0x8000) != 0 ? -v : v;
}

// The half nearest to f, ties to the even code, found among all finite halves; from 65520 (half a step
// past the largest, 65504) on, infinity.
uint32_t NearestHalf(float f)
{
    const uint32_t sign = std::signbit(f) ? 0x8000 : 0;
    const double a = std::fabs(double(f));
    if (a >= 65520.0)
        return sign | 0x7C00;
    uint32_t best = 0;
    double distance = std::numeric_limits<double>::infinity();
    for (uint32_t h = 0; h < 0x7C00; ++h)
    {
        const double d = std::fabs(HalfValue(h) - a);
        if (d < distance || (d == distance && (h & 1) == 0))
        {
            best = h;
            distance = d;
        }
    }
    return sign | best;
}

// GL's conversion to a b-bit normalized code: clamped to [0, 1], times 2^b - 1, the nearest integer.
uint64_t UnormCode(float f, uint32_t b)
{
    const double top = double((uint64_t(1) << b) - 1);
    const double c = std::min(1.0, std::max(0.0, double(f)));
    return uint64_t(std::floor(c * top + 0.5));
}

// GL's sRGB rule: a linear c in [0, 1] encodes to 12.92 c up to 0.0031308, else 1.055 c^(1/2.4) - 0.055;
// an encoded e decodes to e / 12.92 up to 0.04045, else ((e + 0.055) / 1.055)^2.4.
double SrgbEncoded(float c)
{
    const double l = std::min(1.0, std::max(0.0, double(c)));
    return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
}

double SrgbDecoded(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }

uint64_t Encode(const SLayout& l, uint32_t c, float f)
{
    if (l.srgb && c < 3)
        return UnormCode(float(SrgbEncoded(f)), l.width[c]);
    if (l.kind == EKind::Unorm)
        return UnormCode(f, l.width[c]);
    return l.width[c] == 16 ? NearestHalf(f) : FloatBits(f);
}

float Decode(const SLayout& l, uint32_t c, uint64_t v)
{
    if (l.srgb && c < 3)
        return float(SrgbDecoded(double(v) / 255.0));
    if (l.kind == EKind::Unorm)
        return float(double(v) / double((uint64_t(1) << l.width[c]) - 1));
    if (l.width[c] == 16)
        return float(HalfValue(uint32_t(v)));
    float f;
    const uint32_t u = uint32_t(v);
    memcpy(&f, &u, 4);
    return f;
}

void Insert(std::vector<uint8_t>& pixel, uint32_t first, uint32_t width, uint64_t v)
{
    for (uint32_t b = 0; b < width; ++b)
    {
        const uint32_t at = first + b;
        pixel[at / 8] = uint8_t((pixel[at / 8] & ~(1u << (at % 8))) | ((v >> b & 1u) << (at % 8)));
    }
}

// The pixel bytes of `fill` with the channels `write` enables and the format has set to `rgba`.
std::vector<uint8_t> Expected(const SLayout& l, const std::array<float, 4>& rgba, uint8_t fill,
                              std::array<bool, 4> write = {true, true, true, true})
{
    std::vector<uint8_t> pixel(l.bytes, fill);
    for (uint32_t c = 0; c < 4; ++c)
    {
        if (l.width[c] != 0 && write[c])
            Insert(pixel, l.first[c], l.width[c], Encode(l, c, rgba[c]));
    }
    return pixel;
}

class GpuModelTargetFormat : public ::testing::Test
{
protected:
    void SetUp() override
    {
        general = device.Object(4096);
        dynamic = device.Object(4096);
        surface = device.Object(4096);
        target = device.Object(2 * kTargetBytes);
        model.Memory().Refresh();
    }

    void Put(const SObject& o, uint32_t offset, uint32_t value) { model.Memory().Write32(o.gpu + offset, value, "test"); }

    // Binds a 4 x 2 target of the format (its rows packed) and the blend state dwords, each target
    // byte `fill`; answers the surface and colour output the model reads from them.
    std::pair<gpuModel::SSurface, gpuModel::SColorOutput> Bind(const SLayout& l, uint32_t blend0, uint32_t blend1,
                                                               std::array<float, 4> constant = {}, uint8_t fill = 0xA5)
    {
        return BindSurface(l, blend0, blend1, constant, fill, kWidth, kHeight, kWidth * l.bytes, 0);
    }

    // The same for a surface of the size, pitch and tiling bits (surface-state dword 3 bits 1:0) at the
    // first tile boundary of the target object.
    std::pair<gpuModel::SSurface, gpuModel::SColorOutput> BindSurface(const SLayout& l, uint32_t blend0, uint32_t blend1,
                                                                      std::array<float, 4> constant, uint8_t fill,
                                                                      uint32_t width, uint32_t height, uint32_t pitch,
                                                                      uint32_t tiling)
    {
        base = (target.gpu + 4095) & ~uint64_t(4095);
        memset(model.Memory().Bytes(base, kTargetBytes, "target"), fill, kTargetBytes);
        Put(surface, kBindingTable, kSurfaceState);
        const uint32_t state[6] = {(1u << 29) | (l.code << 18), uint32_t(base),
                                   ((height - 1) << 19) | ((width - 1) << 6), ((pitch - 1) << 3) | tiling, 0, 0};
        for (uint32_t i = 0; i < 6; ++i)
            Put(surface, kSurfaceState + 4 * i, state[i]);
        Put(dynamic, kBlend, blend0);
        Put(dynamic, kBlend + 4, blend1);
        for (uint32_t c = 0; c < 4; ++c)
            Put(dynamic, kColorCalculator + 8 + 4 * c, FloatBits(constant[c]));
        const std::string fault = gputest::RunFault(
            model, CHandBatch()
                       .Token(0x2F, {general.identifier, surface.identifier, dynamic.identifier})
                       .Dwords({0x61010008u, 1, 1, 1, 1, 1, 1, 1, 1, 1})
                       .Dwords({0x78011002u, 0, 0, kBindingTable})
                       .Dwords({0x780E0002u, kBlend | 1u, kDepthStencil | 1u, kColorCalculator | 1u})
                       .End());
        EXPECT_EQ(fault, "");
        const gpuModel::SContextState& s = model.Context(1);
        return {gpuModel::RenderTargetSurface(s, model.Memory(), 0, ""),
                gpuModel::ReadColorOutput(s, model.Memory(), 0, "")};
    }

    std::vector<uint8_t> Pixel(const SLayout& l, uint32_t x, uint32_t y)
    {
        const uint8_t* p =
            model.Memory().Bytes(base + (y * kWidth + x) * l.bytes, l.bytes, "target pixel");
        return std::vector<uint8_t>(p, p + l.bytes);
    }

    std::vector<uint8_t> At(uint64_t offset, uint32_t bytes)
    {
        const uint8_t* p = model.Memory().Bytes(base + offset, bytes, "target bytes");
        return std::vector<uint8_t>(p, p + bytes);
    }

    gputest::CSimDevice device;
    CGpuModel model;
    SObject general, dynamic, surface, target;
    uint64_t base = 0;
};

// Blend state dword 0: blend enable 31, colour function 13:11 (0 add), source factor 9:5, destination
// 4:0 (1 one, 4 destination alpha, 7 constant colour, 0x11 zero); without independent alpha.
constexpr uint32_t Blend(uint32_t source, uint32_t destination) { return (1u << 31) | (source << 5) | destination; }

// Each format stores each channel it has at its place, converted by its rule, and leaves its other
// bits and the neighbouring pixels alone: values inside and outside [0, 1], between codes, beyond the
// largest half and below the smallest.
TEST_F(GpuModelTargetFormat, WritesStoreEachChannelConvertedByTheFormat)
{
    const std::vector<std::array<float, 4>> colours = {
        {0.3f, 0.7f, 0.1f, 0.9f},       {-0.5f, 1.5f, 1.0f, 0.0f},     {1.0f / 3.0f, 0.6f, 0.55f, 0.45f},
        {65504.0f, 65520.0f, -2.5f, 4096.5f}, {1e-8f, 3e-8f, -6e-5f, 2049.0f}, {0.000061f, 1e-30f, 100.1f, -0.0f},   {-70000.0f, 2.0f, 1.0e5f, 0.5f},
    };
    for (const SLayout& l : kLayouts)
    {
        for (const std::array<float, 4>& rgba : colours)
        {
            SCOPED_TRACE(std::string(l.name) + " " + std::to_string(rgba[0]) + ", " + std::to_string(rgba[1]) + ", " +
                         std::to_string(rgba[2]) + ", " + std::to_string(rgba[3]));
            const auto bound = Bind(l, 0, 0);
            ASSERT_EQ(bound.first.format, l.code);
            gpuModel::WritePixel(model.Memory(), bound.first, 1, 1, rgba, bound.second);
            EXPECT_EQ(Pixel(l, 1, 1), Expected(l, rgba, 0xA5));
            EXPECT_EQ(Pixel(l, 0, 1), std::vector<uint8_t>(l.bytes, 0xA5));
            EXPECT_EQ(Pixel(l, 2, 1), std::vector<uint8_t>(l.bytes, 0xA5));
            EXPECT_EQ(Pixel(l, 1, 0), std::vector<uint8_t>(l.bytes, 0xA5));
        }
    }
}

// Blending runs in float on the destination's value: a sum of one and one is kept past 1 by a float
// target and clamped by a fixed-point one; a fixed-point target clamps the source and the constant
// colour first; a format without alpha reads destination alpha as 1.
TEST_F(GpuModelTargetFormat, BlendingIsInFloatClampedOnlyForFixedPointTargets)
{
    const std::array<float, 4> destination = {0.5f, 0.25f, 0.1f, 0.75f};
    const std::array<float, 4> source = {0.25f, 1.5f, -0.25f, 0.5f};
    for (const SLayout& l : kLayouts)
    {
        SCOPED_TRACE(l.name);
        const bool fixed = l.kind == EKind::Unorm;
        // The destination as stored, and its value as the format decodes it.
        std::array<float, 4> stored{0.0f, 0.0f, 0.0f, 1.0f};
        for (uint32_t c = 0; c < 4; ++c)
        {
            if (l.width[c] != 0)
                stored[c] = Decode(l, c, Encode(l, c, destination[c]));
        }
        auto prime = [&](const gpuModel::SSurface& s)
        {
            gpuModel::SColorOutput plain;
            gpuModel::WritePixel(model.Memory(), s, 2, 0, destination, plain);
        };
        auto clampIf = [&](float f) { return fixed ? std::min(1.0f, std::max(0.0f, f)) : f; };

        {
            SCOPED_TRACE("one, one");
            const auto bound = Bind(l, Blend(1, 1), 0);
            prime(bound.first);
            gpuModel::WritePixel(model.Memory(), bound.first, 2, 0, source, bound.second);
            std::array<float, 4> sum;
            for (uint32_t c = 0; c < 4; ++c)
                sum[c] = clampIf(source[c]) + stored[c];
            EXPECT_EQ(Pixel(l, 2, 0), Expected(l, sum, 0xA5));
        }
        {
            SCOPED_TRACE("constant colour, zero");
            const auto bound = Bind(l, Blend(7, 0x11), 0, {2.0f, 2.0f, 2.0f, 2.0f});
            prime(bound.first);
            gpuModel::WritePixel(model.Memory(), bound.first, 2, 0, source, bound.second);
            std::array<float, 4> scaled;
            for (uint32_t c = 0; c < 4; ++c)
                scaled[c] = clampIf(source[c]) * clampIf(2.0f);
            EXPECT_EQ(Pixel(l, 2, 0), Expected(l, scaled, 0xA5));
        }
        {
            SCOPED_TRACE("destination alpha, zero");
            const auto bound = Bind(l, Blend(4, 0x11), 0);
            prime(bound.first);
            gpuModel::WritePixel(model.Memory(), bound.first, 2, 0, source, bound.second);
            std::array<float, 4> scaled;
            for (uint32_t c = 0; c < 4; ++c)
                scaled[c] = clampIf(source[c]) * stored[3];
            EXPECT_EQ(Pixel(l, 2, 0), Expected(l, scaled, 0xA5));
        }
    }
}

// An sRGB target encodes red, green and blue on the write, the low end by the linear segment, and
// leaves alpha linear: the codes written from the rule's own values.
TEST_F(GpuModelTargetFormat, AnSrgbTargetEncodesColourButNotAlpha)
{
    const SLayout& srgb = kLayouts[1];
    ASSERT_TRUE(srgb.srgb);
    struct SCase
    {
        std::array<float, 4> rgba;
        std::array<uint8_t, 4> bytes; // B, G, R, A
    };
    const SCase cases[] = {
        // 0.5 encodes to 0.7354 (188); 0.002 to 0.02584 (7); 0.003 to 0.03876 (10); alpha 0.5 is 128.
        {{0.5f, 0.002f, 0.003f, 0.5f}, {10, 7, 188, 128}},
        {{1.0f, 0.0f, 2.0f, 0.002f}, {255, 0, 255, 1}},
        {{-1.0f, 0.0031308f, 0.25f, 1.0f}, {137, 10, 0, 255}},
    };
    for (const SCase& c : cases)
    {
        const auto bound = Bind(srgb, 0, 0);
        gpuModel::WritePixel(model.Memory(), bound.first, 0, 0, c.rgba, bound.second);
        EXPECT_EQ(Pixel(srgb, 0, 0), std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    }
}

// Tiled targets: a 4096-byte tile a pitch's share of a row of tiles; an X-major tile 512 bytes by 8
// rows stored row by row, a Y-major tile 128 bytes by 32 rows stored as 16-byte columns of 32 rows
// from left to right. Every pixel of a surface two tiles wide and two high lands at its place, and
// an 8-bit surface reads back as the image it holds.
TEST_F(GpuModelTargetFormat, TiledTargetsPlaceEachPixelInItsTile)
{
    struct STiling
    {
        const char* name;
        uint32_t bits, width, rows;
    };
    const STiling tilings[] = {{"X-major", 2, 512, 8}, {"Y-major", 3, 128, 32}};
    // R8G8B8A8 codes x, y; R16 the code y * width + x; R32G32B32A32 floats x and y.
    const SLayout* layouts[] = {&kLayouts[2], &kLayouts[9], &kLayouts[15]};
    for (const STiling& t : tilings)
    {
        for (const SLayout* l : layouts)
        {
            SCOPED_TRACE(std::string(t.name) + " " + l->name);
            const uint32_t pitch = 2 * t.width, width = pitch / l->bytes, height = 2 * t.rows;
            const auto bound = BindSurface(*l, 0, 0, {}, 0xA5, width, height, pitch, t.bits);
            ASSERT_EQ(bound.first.tiling, t.bits == 2 ? 1u : 2u);
            auto colour = [&](uint32_t x, uint32_t y) -> std::array<float, 4>
            {
                if (l->code == 0x0C7)
                    return {float(x) / 255, float(y) / 255, 0.0f, 1.0f};
                if (l->code == 0x10A)
                    return {float(y * width + x) / 65535, 0.0f, 0.0f, 0.0f};
                return {float(x), float(y), 0.5f, -1.0f};
            };
            for (uint32_t y = 0; y < height; ++y)
            {
                for (uint32_t x = 0; x < width; ++x)
                    gpuModel::WritePixel(model.Memory(), bound.first, x, y, colour(x, y), bound.second);
            }
            for (uint32_t y = 0; y < height; ++y)
            {
                for (uint32_t x = 0; x < width; ++x)
                {
                    const uint64_t column = uint64_t(x) * l->bytes;
                    const uint64_t tile = (y / t.rows) * (pitch / t.width) + column / t.width;
                    const uint64_t inX = column % t.width, inY = y % t.rows;
                    const uint64_t inside = t.bits == 2 ? inY * t.width + inX : (inX / 16) * 512 + inY * 16 + inX % 16;
                    ASSERT_EQ(At(4096 * tile + inside, l->bytes), Expected(*l, colour(x, y), 0xA5))
                        << "pixel " << x << ", " << y;
                }
            }
            if (l->code == 0x0C7)
            {
                const gpuModel::SImage image = gpuModel::ReadImage(model.Memory(), bound.first);
                for (uint32_t y = 0; y < height; ++y)
                {
                    for (uint32_t x = 0; x < width; ++x)
                        ASSERT_EQ(image.At(x, y), (std::array<uint8_t, 4>{uint8_t(x), uint8_t(y), 0, 255}));
                }
            }
        }
    }
}

// A tiled surface must be whole tiles from a tile boundary: a pitch that is not a multiple of the tile
// width fails loudly.
TEST_F(GpuModelTargetFormat, ATiledTargetOfPartTilesFailsLoudly)
{
    for (const auto& c : {std::make_pair(2u, "512-byte tiles"), std::make_pair(3u, "128-byte tiles")})
    {
        EXPECT_THROW(
            {
                try
                {
                    BindSurface(kLayouts[2], 0, 0, {}, 0, 16, 8, 320, c.first);
                }
                catch (const gpuModel::CModelFault& e)
                {
                    EXPECT_NE(std::string(e.what()).find(c.second), std::string::npos) << e.what();
                    throw;
                }
            },
            gpuModel::CModelFault);
    }
}

// The blend state's write disables (dword 1: 27 alpha, 26 red, 25 green, 24 blue) keep a packed
// channel's bits while its neighbours in the same bytes change.
TEST_F(GpuModelTargetFormat, WriteDisablesKeepTheirChannelsBits)
{
    const std::array<float, 4> rgba = {0.3f, 0.7f, 0.1f, 0.9f};
    const std::pair<uint32_t, std::array<bool, 4>> masks[] = {
        {1u << 25, {true, false, true, true}},
        {(1u << 26) | (1u << 27), {false, true, true, false}},
        {1u << 24, {true, true, false, true}},
    };
    for (const SLayout& l : kLayouts)
    {
        for (const auto& m : masks)
        {
            SCOPED_TRACE(std::string(l.name) + " disables " + gpuModel::Hex(m.first));
            const auto bound = Bind(l, 0, m.first);
            gpuModel::WritePixel(model.Memory(), bound.first, 3, 1, rgba, bound.second);
            EXPECT_EQ(Pixel(l, 3, 1), Expected(l, rgba, 0xA5, m.second));
        }
    }
}

} // namespace

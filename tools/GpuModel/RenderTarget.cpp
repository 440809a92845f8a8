#include "tools/GpuModel/RenderTarget.h"

#include "tools/GpuModel/GpuModel.h"

#include <string.h>

#include <algorithm>
#include <cmath>

namespace gpuModel
{

namespace
{

constexpr uint32_t kSurface2D = 1;

enum class EChannel : uint8_t
{
    Unorm,
    Float,
    Uint, // each channel the low bits of the colour's dword, saturated to the channel's width
};

// A render-target format: its pixel bytes and, for red, green, blue and alpha, the first bit and the
// width of the channel in the little-endian pixel (width 0: the format has no such channel). The
// layouts are those of the GL format and type the format table stores each format's texels in.
struct SFormat
{
    uint32_t code;
    const char* name;
    uint32_t bytes;
    EChannel kind;
    uint8_t first[4], width[4];
    bool srgb = false; // red, green and blue stored sRGB-encoded
};

constexpr SFormat kFormats[] = {
    {0x000, "R32G32B32A32_FLOAT", 16, EChannel::Float, {0, 32, 64, 96}, {32, 32, 32, 32}},
    {0x002, "R32G32B32A32_UINT", 16, EChannel::Uint, {0, 32, 64, 96}, {32, 32, 32, 32}},
    {0x080, "R16G16B16A16_UNORM", 8, EChannel::Unorm, {0, 16, 32, 48}, {16, 16, 16, 16}},
    {0x083, "R16G16B16A16_UINT", 8, EChannel::Uint, {0, 16, 32, 48}, {16, 16, 16, 16}},
    {0x084, "R16G16B16A16_FLOAT", 8, EChannel::Float, {0, 16, 32, 48}, {16, 16, 16, 16}},
    {0x085, "R32G32_FLOAT", 8, EChannel::Float, {0, 32, 0, 0}, {32, 32, 0, 0}},
    {0x0C0, "B8G8R8A8_UNORM", 4, EChannel::Unorm, {16, 8, 0, 24}, {8, 8, 8, 8}},
    {0x0C1, "B8G8R8A8_UNORM_SRGB", 4, EChannel::Unorm, {16, 8, 0, 24}, {8, 8, 8, 8}, true},
    {0x0C2, "R10G10B10A2_UNORM", 4, EChannel::Unorm, {0, 10, 20, 30}, {10, 10, 10, 2}},
    {0x0C7, "R8G8B8A8_UNORM", 4, EChannel::Unorm, {0, 8, 16, 24}, {8, 8, 8, 8}},
    {0x0CC, "R16G16_UNORM", 4, EChannel::Unorm, {0, 16, 0, 0}, {16, 16, 0, 0}},
    {0x0D0, "R16G16_FLOAT", 4, EChannel::Float, {0, 16, 0, 0}, {16, 16, 0, 0}},
    {0x0D8, "R32_FLOAT", 4, EChannel::Float, {0, 0, 0, 0}, {32, 0, 0, 0}},
    {0x100, "B5G6R5_UNORM", 2, EChannel::Unorm, {11, 5, 0, 0}, {5, 6, 5, 0}},
    {0x102, "B5G5R5A1_UNORM", 2, EChannel::Unorm, {10, 5, 0, 15}, {5, 5, 5, 1}},
    {0x104, "B4G4R4A4_UNORM", 2, EChannel::Unorm, {8, 4, 0, 12}, {4, 4, 4, 4}},
    {0x106, "R8G8_UNORM", 2, EChannel::Unorm, {0, 8, 0, 0}, {8, 8, 0, 0}},
    {0x10A, "R16_UNORM", 2, EChannel::Unorm, {0, 0, 0, 0}, {16, 0, 0, 0}},
    {0x10E, "R16_FLOAT", 2, EChannel::Float, {0, 0, 0, 0}, {16, 0, 0, 0}},
    {0x140, "R8_UNORM", 1, EChannel::Unorm, {0, 0, 0, 0}, {8, 0, 0, 0}},
};

const SFormat* FindFormat(uint32_t code)
{
    for (const SFormat& f : kFormats)
    {
        if (f.code == code)
            return &f;
    }
    return nullptr;
}

const SFormat& FormatOf(const SSurface& surface)
{
    const SFormat* f = FindFormat(surface.format);
    if (f == nullptr)
    {
        throw CModelFault("render-target format " + Hex(surface.format) + " is not modelled");
    }
    return *f;
}

uint64_t GetBits(const uint8_t* p, uint32_t first, uint32_t width)
{
    uint64_t v = 0;
    for (uint32_t b = 0; b < width; ++b)
        v |= uint64_t(p[(first + b) / 8] >> ((first + b) % 8) & 1u) << b;
    return v;
}

void SetBits(uint8_t* p, uint32_t first, uint32_t width, uint64_t v)
{
    for (uint32_t b = 0; b < width; ++b)
    {
        const uint32_t at = first + b;
        p[at / 8] = uint8_t((p[at / 8] & ~(1u << (at % 8))) | uint32_t(v >> b & 1u) << (at % 8));
    }
}

// A float to the nearest value of `width`-bit UNORM: clamped to [0, 1], times 2^width - 1, rounded.
uint64_t Unorm(float f, uint32_t width)
{
    const double top = double((uint64_t(1) << width) - 1);
    if (!(f > 0.0f))
        return 0;
    if (f >= 1.0f)
        return uint64_t(top);
    return uint64_t(std::llround(double(f) * top));
}

// A float to half precision, rounded to nearest with ties to even; beyond the largest half, infinity.
uint32_t Half(float f)
{
    const uint32_t u = AsBits(f), sign = (u >> 16) & 0x8000u;
    const uint32_t exponent = (u >> 23) & 0xFFu, mantissa = u & 0x7FFFFFu;
    if (exponent == 0xFF)
        return sign | 0x7C00u | (mantissa != 0 ? 0x200u | (mantissa >> 13) : 0u);
    const int e = int(exponent) - 127 + 15;
    if (e >= 31)
        return sign | 0x7C00u;
    // The value as a count of the smallest step of its half binade: 2^-24 for subnormals.
    const int shift = e > 0 ? 13 : 14 - e;
    if (shift > 24)
        return sign; // below half the smallest subnormal
    const uint32_t full = (exponent != 0 ? 0x800000u : 0u) | mantissa;
    uint32_t q = full >> shift;
    const uint32_t rest = full & ((1u << shift) - 1), half = 1u << (shift - 1);
    if (rest > half || (rest == half && (q & 1u) != 0))
        ++q;
    // q counts steps of the binade; a carry into the next binade is the next exponent's encoding.
    return sign | (e > 0 ? (uint32_t(e) << 10) + (q - 0x400u) : q);
}

float FromHalf(uint32_t h)
{
    const float sign = (h & 0x8000u) != 0 ? -1.0f : 1.0f;
    const uint32_t e = (h >> 10) & 0x1Fu, m = h & 0x3FFu;
    if (e == 0x1F)
        return m != 0 ? std::nanf("") : sign * INFINITY;
    if (e == 0)
        return sign * std::ldexp(float(m), -24);
    return sign * std::ldexp(float(m | 0x400u), int(e) - 25);
}

float Clamp01(float f) { return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; }

// sRGB encoding of a linear value in [0, 1], with its linear segment, and the decoding back.
float SrgbEncode(float c)
{
    const double l = double(Clamp01(c));
    return float(l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055);
}

float SrgbDecode(float c)
{
    const double e = double(c);
    return float(e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4));
}

// Tiles are 4096 bytes, a row of them a pitch wide: X-major tiles 512 bytes by 8 rows, row by row;
// Y-major tiles 128 bytes by 32 rows, walked down each 16-byte column of 32 rows in turn.
constexpr uint64_t kTileBytes = 4096;
constexpr uint32_t kTileWidth[3] = {0, 512, 128}, kTileRows[3] = {0, 8, 32};

uint64_t PixelOffset(const SSurface& surface, uint32_t x, uint32_t y, uint32_t bytes)
{
    const uint64_t column = uint64_t(bytes) * x;
    if (surface.tiling == 0)
        return uint64_t(y) * surface.pitch + column;
    const uint32_t t = surface.tiling, width = kTileWidth[t], rows = kTileRows[t];
    const uint64_t tile = (y / rows) * uint64_t(surface.pitch / width) + column / width;
    const uint64_t inX = column % width, inY = y % rows;
    const uint64_t inside = t == 1 ? inY * width + inX : (inX / 16) * (16 * rows) + inY * 16 + inX % 16;
    return tile * kTileBytes + inside;
}

uint8_t* PixelAt(const CGpuMemory& memory, const SSurface& surface, const SFormat& f, uint32_t x, uint32_t y)
{
    return memory.Bytes(surface.base + PixelOffset(surface, x, y, f.bytes), f.bytes, "render target");
}

// Blend factors: 1 one, 2 source colour, 3 source alpha, 4 destination alpha, 5 destination colour,
// 6 source alpha saturate, 7 constant colour, 8 constant alpha, 0x11 zero, and 0x12 to 0x18 one minus
// the factor 0x10 below.
bool KnownFactor(uint32_t f)
{
    return (f >= 1 && f <= 8) || f == 0x11 || (f >= 0x12 && f <= 0x18 && f != 0x16);
}

float Factor(uint32_t f, uint32_t c, const std::array<float, 4>& src, const std::array<float, 4>& dst,
             const std::array<float, 4>& constant)
{
    const bool inverse = f >= 0x12;
    float v = 0.0f;
    switch (inverse ? f - 0x10 : f)
    {
    case 1:
        v = 1.0f;
        break;
    case 2:
        v = src[c];
        break;
    case 3:
        v = src[3];
        break;
    case 4:
        v = dst[3];
        break;
    case 5:
        v = dst[c];
        break;
    case 6:
        v = c == 3 ? 1.0f : std::min(src[3], 1.0f - dst[3]);
        break;
    case 7:
        v = constant[c];
        break;
    case 8:
        v = constant[3];
        break;
    default: // 0x11 zero
        v = 0.0f;
        break;
    }
    return inverse ? 1.0f - v : v;
}

// GL's blend equation: functions 0 add, 1 subtract, 2 reverse subtract, 3 minimum, 4 maximum (the last
// two without factors).
float Blend(uint32_t function, float s, float sf, float d, float df)
{
    switch (function)
    {
    case 0:
        return s * sf + d * df;
    case 1:
        return s * sf - d * df;
    case 2:
        return d * df - s * sf;
    case 3:
        return std::min(s, d);
    default:
        return std::max(s, d);
    }
}

} // namespace

bool BlendFactorModelled(uint32_t factor) { return KnownFactor(factor); }

bool RenderTargetFormatIsUnorm(uint32_t format)
{
    const SFormat* f = FindFormat(format);
    return f != nullptr && f->kind == EChannel::Unorm;
}

bool RenderTargetFormatIsUint(uint32_t format)
{
    const SFormat* f = FindFormat(format);
    return f != nullptr && f->kind == EChannel::Uint;
}

uint32_t RenderTargetPixelBytes(uint32_t format)
{
    const SFormat* f = FindFormat(format);
    return f != nullptr ? f->bytes : 0;
}

SSurface ReadSurfaceState(const CGpuMemory& memory, uint64_t gpu, const std::string& where)
{
    const std::string what = where + "surface state at " + Hex(gpu);
    uint32_t dw[6];
    for (uint32_t i = 0; i < 6; ++i)
    {
        dw[i] = memory.Read32(gpu + 4 * i, what);
    }
    const uint32_t type = Bits(dw[0], 31, 29);
    SSurface s;
    s.format = Bits(dw[0], 26, 18);
    if (type != kSurface2D)
    {
        throw CModelFault(what + ": surface type " + std::to_string(type) + " is not modelled as a render target");
    }
    if (RenderTargetPixelBytes(s.format) == 0)
    {
        throw CModelFault(what + ": render-target format " + Hex(s.format) + " is not modelled");
    }
    // Dword 5: the x and y offsets (bits 31:25 and 23:20); its vertical alignment (24) and cache control
    // (19:16) do not change a single level's layout.
    // Dword 4 bits 6:4: the number of samples (0 one, 2 four); bits 2:0, the sample position palette,
    // name the positions the multisample state gives.
    const uint32_t sampleCode = Bits(dw[4], 6, 4);
    if (sampleCode == 2)
        s.samples = 4;
    const uint32_t otherDw4 = sampleCode == 2 ? dw[4] & ~0x77u : dw[4];
    if (Bits(dw[2], 5, 2) != 0 || Bits(dw[3], 31, 21) != 0 || otherDw4 != 0 || (dw[5] & 0xFEF0FFFFu) != 0)
    {
        throw CModelFault(what + " dwords " + Hex(dw[2]) + " " + Hex(dw[3]) + " " + Hex(dw[4]) + " " + Hex(dw[5]) +
                          ": mip levels, depth, array elements, multisampling and offsets are not modelled");
    }
    s.base = dw[1];
    s.width = Bits(dw[2], 18, 6) + 1;
    s.height = Bits(dw[2], 31, 19) + 1;
    s.pitch = Bits(dw[3], 19, 3) + 1;
    s.bgra = s.format == 0x0C0;
    // Dword 3: bit 1 tiled, bit 0 the Y-major walk (ignored for a linear surface).
    s.tiling = (dw[3] & 2u) == 0 ? 0 : (dw[3] & 1u) != 0 ? 2 : 1;
    const uint32_t pixel = RenderTargetPixelBytes(s.format);
    if (s.pitch < s.width * pixel)
    {
        throw CModelFault(what + ": pitch " + std::to_string(s.pitch) + " is less than a row of " +
                          std::to_string(s.width) + " pixels");
    }
    const uint32_t rowsHeld = s.samples == 4 ? 2 * s.height : s.height, rowPixels = s.samples == 4 ? 2 * s.width : s.width;
    if (s.pitch < rowPixels * pixel)
    {
        throw CModelFault(what + ": pitch " + std::to_string(s.pitch) + " is less than a row of " +
                          std::to_string(rowPixels) + " samples");
    }
    uint64_t bytes = uint64_t(s.pitch) * (rowsHeld - 1) + uint64_t(rowPixels) * pixel;
    if (s.tiling != 0)
    {
        const uint32_t width = kTileWidth[s.tiling], rows = kTileRows[s.tiling];
        if (s.pitch % width != 0 || s.base % kTileBytes != 0)
        {
            throw CModelFault(what + ": a " + (s.tiling == 1 ? "X" : "Y") + "-major surface at " + Hex(s.base) +
                              " with pitch " + std::to_string(s.pitch) + " is not made of whole " +
                              std::to_string(width) + "-byte tiles from a tile boundary");
        }
        bytes = uint64_t((rowsHeld + rows - 1) / rows) * (s.pitch / width) * kTileBytes;
    }
    memory.Bytes(s.base, bytes, what + " surface");
    return s;
}

SSurface SampleImage(const SSurface& surface)
{
    SSurface s = surface;
    if (s.samples == 4)
    {
        s.width *= 2;
        s.height *= 2;
        s.samples = 1;
    }
    return s;
}

SSurface RenderTargetSurface(const SContextState& state, const CGpuMemory& memory, uint32_t index,
                             const std::string& where)
{
    const uint32_t entry =
        memory.Read32(state.surfaceBase + state.bindingTables[2] + 4ull * index,
                      where + "pixel binding-table entry " + std::to_string(index));
    if ((entry & 0x1Fu) != 0)
    {
        throw CModelFault(where + "pixel binding-table entry " + std::to_string(index) + " " + Hex(entry) +
                          " is not 32-byte aligned");
    }
    return ReadSurfaceState(memory, state.surfaceBase + entry, where);
}

SColorOutput ReadColorOutput(const SContextState& state, const CGpuMemory& memory, uint32_t index,
                             const std::string& where)
{
    if (!state.colorCalculatorValid[0])
    {
        throw CModelFault(where + "no blend state");
    }
    const uint64_t at = state.dynamicBase + state.blend + 8ull * index;
    const std::string what = where + "blend state " + std::to_string(index);
    const uint32_t d0 = memory.Read32(at, what), d1 = memory.Read32(at + 4, what);
    // Dword 1: bit 31 alpha to coverage, 30 alpha to one, 22 logic op (function 21:18), 16 alpha test
    // (function 15:13).
    if ((d1 & 0xC0000000u) != 0)
    {
        throw CModelFault(what + " " + Hex(d0) + " " + Hex(d1) + ": alpha coverage is not modelled");
    }
    SColorOutput out;
    out.logicOp = (d1 & (1u << 22)) != 0;
    out.logicFunction = Bits(d1, 21, 18);
    out.alphaTest = (d1 & (1u << 16)) != 0;
    if (out.alphaTest)
    {
        out.alphaTestFunction = Bits(d1, 15, 13);
        if (!state.colorCalculatorValid[2])
        {
            throw CModelFault(where + "the alpha test without colour-calculator state");
        }
        // Colour-calculator state dword 0 bit 0: the reference (dword 1) a float, else an 8-bit code.
        const uint64_t cc = state.dynamicBase + state.colorCalculator;
        const uint32_t format = memory.Read32(cc, where + "colour-calculator state");
        const uint32_t reference = memory.Read32(cc + 4, where + "colour-calculator state");
        if ((format & 1u) == 0 && reference > 0xFFu)
        {
            throw CModelFault(where + "colour-calculator state: 8-bit alpha reference " + Hex(reference));
        }
        out.alphaReference = (format & 1u) != 0 ? AsFloat(reference) : float(reference) / 255.0f;
    }
    // Dword 0: bit 31 colour blend, 30 independent alpha; alpha function 28:26, source and destination
    // factors 24:20 and 19:15; colour function 13:11, factors 9:5 and 4:0.
    out.blend = (d0 & (1u << 31)) != 0;
    out.colorFunction = Bits(d0, 13, 11);
    out.colorSource = Bits(d0, 9, 5);
    out.colorDestination = Bits(d0, 4, 0);
    const bool independent = (d0 & (1u << 30)) != 0;
    out.alphaFunction = independent ? Bits(d0, 28, 26) : out.colorFunction;
    out.alphaSource = independent ? Bits(d0, 24, 20) : out.colorSource;
    out.alphaDestination = independent ? Bits(d0, 19, 15) : out.colorDestination;
    if (out.blend)
    {
        const uint32_t factors[4] = {out.colorSource, out.colorDestination, out.alphaSource, out.alphaDestination};
        for (uint32_t f : factors)
        {
            if (!KnownFactor(f))
            {
                throw CModelFault(what + " " + Hex(d0) + ": blend factor " + Hex(f) + " is not modelled");
            }
        }
        if (out.colorFunction > 4 || out.alphaFunction > 4)
        {
            throw CModelFault(what + " " + Hex(d0) + ": blend function not modelled");
        }
        if (!state.colorCalculatorValid[2])
        {
            throw CModelFault(where + "blending without colour-calculator state");
        }
        // The constant colour: colour-calculator state dwords 2 to 5.
        for (uint32_t c = 0; c < 4; ++c)
        {
            const uint32_t bits = memory.Read32(state.dynamicBase + state.colorCalculator + 8 + 4 * c,
                                                where + "colour-calculator state");
            memcpy(&out.constant[c], &bits, 4);
        }
    }
    // Write disables: 27 alpha, 26 red, 25 green, 24 blue.
    out.write = {(d1 & (1u << 26)) == 0, (d1 & (1u << 25)) == 0, (d1 & (1u << 24)) == 0, (d1 & (1u << 27)) == 0};
    return out;
}

bool AlphaTestPasses(const SColorOutput& output, float alpha)
{
    if (!output.alphaTest)
        return true;
    const float r = output.alphaReference;
    switch (output.alphaTestFunction)
    {
    case 0:
        return true;
    case 1:
        return false;
    case 2:
        return alpha < r;
    case 3:
        return alpha == r;
    case 4:
        return alpha <= r;
    case 5:
        return alpha > r;
    case 6:
        return alpha != r;
    default:
        return alpha >= r;
    }
}

std::array<float, 4> ReadPixel(const CGpuMemory& memory, const SSurface& surface, uint32_t x, uint32_t y)
{
    const SFormat& f = FormatOf(surface);
    if (f.kind == EChannel::Uint)
    {
        throw CModelFault(std::string("render target format ") + f.name + " is not read back as colour");
    }
    const uint8_t* p = PixelAt(memory, surface, f, x, y);
    // A channel the format lacks reads 0, alpha 1.
    std::array<float, 4> rgba{0.0f, 0.0f, 0.0f, 1.0f};
    for (uint32_t c = 0; c < 4; ++c)
    {
        if (f.width[c] == 0)
            continue;
        const uint64_t v = GetBits(p, f.first[c], f.width[c]);
        if (f.kind == EChannel::Unorm)
            rgba[c] = float(double(v) / double((uint64_t(1) << f.width[c]) - 1));
        else
            rgba[c] = f.width[c] == 16 ? FromHalf(uint32_t(v)) : AsFloat(uint32_t(v));
        if (f.srgb && c < 3)
            rgba[c] = SrgbDecode(rgba[c]);
    }
    return rgba;
}

void WritePixel(const CGpuMemory& memory, const SSurface& surface, uint32_t x, uint32_t y,
                const std::array<float, 4>& rgba, const SColorOutput& output)
{
    const SFormat& f = FormatOf(surface);
    // A fixed-point target clamps the source, the constant colour and the result to [0, 1]; a float
    // target blends and stores the values as they are.
    const bool clamp = f.kind == EChannel::Unorm;
    if (f.kind == EChannel::Uint && output.blend)
    {
        throw CModelFault(std::string("render target format ") + f.name + ": blending an integer format");
    }
    std::array<float, 4> value = rgba;
    if (output.blend)
    {
        const std::array<float, 4> dst = ReadPixel(memory, surface, x, y);
        std::array<float, 4> src, constant;
        for (uint32_t c = 0; c < 4; ++c)
        {
            src[c] = clamp ? Clamp01(rgba[c]) : rgba[c];
            constant[c] = clamp ? Clamp01(output.constant[c]) : output.constant[c];
        }
        for (uint32_t c = 0; c < 4; ++c)
        {
            const bool alpha = c == 3;
            const uint32_t sf = alpha ? output.alphaSource : output.colorSource;
            const uint32_t df = alpha ? output.alphaDestination : output.colorDestination;
            value[c] = Blend(alpha ? output.alphaFunction : output.colorFunction, src[c],
                             Factor(sf, c, src, dst, constant), dst[c], Factor(df, c, src, dst, constant));
        }
    }
    uint8_t* p = PixelAt(memory, surface, f, x, y);
    for (uint32_t c = 0; c < 4; ++c)
    {
        if (!output.write[c] || f.width[c] == 0)
            continue;
        uint64_t v;
        if (f.kind == EChannel::Unorm)
            v = Unorm(f.srgb && c < 3 ? SrgbEncode(value[c]) : value[c], f.width[c]);
        else if (f.kind == EChannel::Uint)
            v = std::min<uint64_t>(AsBits(value[c]), (uint64_t(1) << f.width[c]) - 1);
        else
            v = f.width[c] == 16 ? Half(value[c]) : AsBits(value[c]);
        if (output.logicOp)
        {
            if (f.kind == EChannel::Float)
            {
                throw CModelFault(std::string("render target format ") + f.name + ": a logical operation on floats");
            }
            // Bit by bit: the function's bit 2 s + d.
            const uint64_t d = GetBits(p, f.first[c], f.width[c]);
            uint64_t result = 0;
            for (uint32_t b = 0; b < f.width[c]; ++b)
            {
                const uint32_t s = uint32_t(v >> b & 1u), dd = uint32_t(d >> b & 1u);
                result |= uint64_t(output.logicFunction >> (2 * s + dd) & 1u) << b;
            }
            v = result;
        }
        SetBits(p, f.first[c], f.width[c], v);
    }
}

SImage ReadImage(const CGpuMemory& memory, const SSurface& surface)
{
    const SFormat& f = FormatOf(surface);
    if (f.bytes != 4 || f.kind != EChannel::Unorm || f.width[0] != 8)
    {
        throw CModelFault(std::string("reading a ") + f.name + " surface as RGBA bytes is not modelled");
    }
    SImage image;
    image.width = surface.width;
    image.height = surface.height;
    image.pixels.resize(size_t(surface.width) * surface.height);
    for (uint32_t y = 0; y < surface.height; ++y)
    {
        for (uint32_t x = 0; x < surface.width; ++x)
        {
            const uint8_t* p = PixelAt(memory, surface, f, x, y);
            std::array<uint8_t, 4>& out = image.pixels[size_t(y) * surface.width + x];
            for (uint32_t c = 0; c < 4; ++c)
                out[c] = uint8_t(GetBits(p, f.first[c], 8));
        }
    }
    return image;
}

} // namespace gpuModel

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
constexpr uint32_t kB8G8R8A8Unorm = 0x0C0, kR8G8B8A8Unorm = 0x0C7;
// Unsigned-integer formats: each channel keeps the low bits of the colour's dword (16-bit channels
// saturated to 0xFFFF).
constexpr uint32_t kR32G32B32A32Uint = 0x002, kR16G16B16A16Uint = 0x083;

void WriteUintPixel(const CGpuMemory& memory, const SSurface& surface, uint32_t x, uint32_t y,
                    const std::array<float, 4>& rgba, const SColorOutput& output)
{
    if (output.blend)
    {
        throw CModelFault("render target format " + Hex(surface.format) + ": blending an integer format");
    }
    const uint32_t bytes = RenderTargetPixelBytes(surface.format), channel = bytes / 4;
    uint8_t* p = memory.Bytes(surface.base + uint64_t(y) * surface.pitch + uint64_t(bytes) * x, bytes, "render target");
    for (uint32_t c = 0; c < 4; ++c)
    {
        if (!output.write[c])
            continue;
        uint32_t v = AsBits(rgba[c]);
        if (channel == 2 && v > 0xFFFFu)
            v = 0xFFFFu;
        memcpy(p + channel * c, &v, channel);
    }
}

uint8_t Unorm8(float f)
{
    if (!(f > 0.0f))
        return 0;
    if (f >= 1.0f)
        return 255;
    return uint8_t(std::lround(f * 255.0f));
}

float Clamp01(float f) { return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; }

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

uint32_t RenderTargetPixelBytes(uint32_t format)
{
    if (format == kR32G32B32A32Uint)
        return 16;
    if (format == kR16G16B16A16Uint)
        return 8;
    return format == kB8G8R8A8Unorm || format == kR8G8B8A8Unorm ? 4 : 0;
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
    if ((dw[3] & 2u) != 0)
    {
        throw CModelFault(what + ": tiled surfaces are not modelled");
    }
    // Dword 5: the x and y offsets (bits 31:25 and 23:20); its vertical alignment (24) and cache control
    // (19:16) do not change a single level's layout.
    if (Bits(dw[2], 5, 2) != 0 || Bits(dw[3], 31, 21) != 0 || dw[4] != 0 || (dw[5] & 0xFEF0FFFFu) != 0)
    {
        throw CModelFault(what + " dwords " + Hex(dw[2]) + " " + Hex(dw[3]) + " " + Hex(dw[4]) + " " + Hex(dw[5]) +
                          ": mip levels, depth, array elements, multisampling and offsets are not modelled");
    }
    s.base = dw[1];
    s.width = Bits(dw[2], 18, 6) + 1;
    s.height = Bits(dw[2], 31, 19) + 1;
    s.pitch = Bits(dw[3], 19, 3) + 1;
    s.bgra = s.format == kB8G8R8A8Unorm;
    const uint64_t bytes = uint64_t(s.pitch) * (s.height - 1) + uint64_t(s.width) * RenderTargetPixelBytes(s.format);
    if (s.pitch < s.width * RenderTargetPixelBytes(s.format))
    {
        throw CModelFault(what + ": pitch " + std::to_string(s.pitch) + " is less than a row of " +
                          std::to_string(s.width) + " pixels");
    }
    memory.Bytes(s.base, bytes, what + " surface");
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
    // Dword 1: bit 31 alpha to coverage, 30 alpha to one, 22 logic op, 16 alpha test.
    if ((d1 & 0xC0410000u) != 0)
    {
        throw CModelFault(what + " " + Hex(d0) + " " + Hex(d1) +
                          ": logic operations, alpha test and alpha coverage are not modelled");
    }
    SColorOutput out;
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

std::array<float, 4> ReadPixel(const CGpuMemory& memory, const SSurface& surface, uint32_t x, uint32_t y)
{
    if (RenderTargetPixelBytes(surface.format) != 4)
    {
        throw CModelFault("render target format " + Hex(surface.format) + " is not read back as colour");
    }
    const uint8_t* p = memory.Bytes(surface.base + uint64_t(y) * surface.pitch + 4ull * x, 4, "render target");
    std::array<float, 4> rgba;
    for (uint32_t c = 0; c < 4; ++c)
    {
        rgba[c] = float(p[c]) / 255.0f;
    }
    if (surface.bgra)
    {
        std::swap(rgba[0], rgba[2]);
    }
    return rgba;
}

void WritePixel(const CGpuMemory& memory, const SSurface& surface, uint32_t x, uint32_t y,
                const std::array<float, 4>& rgba, const SColorOutput& output)
{
    if (surface.format == kR32G32B32A32Uint || surface.format == kR16G16B16A16Uint)
    {
        WriteUintPixel(memory, surface, x, y, rgba, output);
        return;
    }
    std::array<float, 4> value = rgba;
    if (output.blend)
    {
        const std::array<float, 4> dst = ReadPixel(memory, surface, x, y);
        std::array<float, 4> src;
        for (uint32_t c = 0; c < 4; ++c)
            src[c] = Clamp01(rgba[c]);
        for (uint32_t c = 0; c < 4; ++c)
        {
            const bool alpha = c == 3;
            const uint32_t sf = alpha ? output.alphaSource : output.colorSource;
            const uint32_t df = alpha ? output.alphaDestination : output.colorDestination;
            value[c] = Blend(alpha ? output.alphaFunction : output.colorFunction, src[c],
                             Factor(sf, c, src, dst, output.constant), dst[c], Factor(df, c, src, dst, output.constant));
        }
    }
    uint8_t* p = memory.Bytes(surface.base + uint64_t(y) * surface.pitch + 4ull * x, 4, "render target");
    for (uint32_t c = 0; c < 4; ++c)
    {
        if (output.write[c])
        {
            p[surface.bgra && c < 3 ? 2 - c : c] = Unorm8(value[c]);
        }
    }
}

SImage ReadImage(const CGpuMemory& memory, const SSurface& surface)
{
    if (RenderTargetPixelBytes(surface.format) != 4)
    {
        throw CModelFault("render target format " + Hex(surface.format) + " is not read back as an image");
    }
    SImage image;
    image.width = surface.width;
    image.height = surface.height;
    image.pixels.resize(size_t(surface.width) * surface.height);
    for (uint32_t y = 0; y < surface.height; ++y)
    {
        for (uint32_t x = 0; x < surface.width; ++x)
        {
            const uint8_t* p =
                memory.Bytes(surface.base + uint64_t(y) * surface.pitch + 4ull * x, 4, "render target");
            std::array<uint8_t, 4>& out = image.pixels[size_t(y) * surface.width + x];
            out = {p[0], p[1], p[2], p[3]};
            if (surface.bgra)
            {
                std::swap(out[0], out[2]);
            }
        }
    }
    return image;
}

} // namespace gpuModel

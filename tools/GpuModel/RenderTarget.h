// Render targets: the surface a pixel binding-table entry names, read from its surface state, and the
// colour writes into it (linear UNORM formats of 1 to 16 bits a channel, 8-bit BGRA sRGB, 16- and
// 32-bit float formats, and the 32- and 16-bit unsigned-integer RGBA views a clear writes), linear or
// X- or Y-major tiled, with the blend state's channel write disables; reading a surface back as an image.
#pragma once

#include "tools/GpuModel/GpuMemory.h"

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

namespace gpuModel
{

struct SContextState;

struct SSurface
{
    uint64_t base = 0;
    uint32_t width = 0, height = 0, pitch = 0; // pitch in bytes
    uint32_t format = 0;
    bool bgra = false; // B8G8R8A8: blue in byte 0
    uint32_t tiling = 0; // 0 linear, 1 X-major tiles (512 bytes by 8 rows), 2 Y-major (128 by 32)
    // 1, or 4: each pixel's samples stored as 2 x 2, sample s of pixel (x, y) at (2x + s % 2, 2y + s / 2)
    // of the image of samples (SampleImage); width and height count pixels.
    uint32_t samples = 1;
};

// The single-sample image of a 4-sample surface's samples (twice its width and height).
SSurface SampleImage(const SSurface& surface);

// The 2D surface of the surface state at `gpu`, linear or tiled; a CModelFault for a surface type,
// format or field the model does not implement, and for a tiled surface that is not whole tiles from
// a tile boundary.
SSurface ReadSurfaceState(const CGpuMemory& memory, uint64_t gpu, const std::string& where);

// The surface of pixel binding-table entry `index`.
SSurface RenderTargetSurface(const SContextState& state, const CGpuMemory& memory, uint32_t index,
                             const std::string& where);

// The blend state's handling of render target `index`: the blend equation (factors and functions of
// colour and, when independent, of alpha, the colour calculator's constant colour) and channel write
// disables (red, green, blue, alpha), the alpha test (function and the colour calculator's reference), the
// logical operation on the stored codes; a CModelFault for the alpha-coverage modes and dual-source
// factors, which are not modelled.
struct SColorOutput
{
    bool logicOp = false;
    uint32_t logicFunction = 12; // the result bit for source s and destination d is bit 2 s + d
    bool alphaTest = false;
    uint32_t alphaTestFunction = 0; // 0 always, 1 never, 2 less, 3 equal, 4 less or equal, 5 greater,
                                    // 6 not equal, 7 greater or equal
    float alphaReference = 0;
    bool blend = false;
    uint32_t colorFunction = 0, colorSource = 1, colorDestination = 0x11;
    uint32_t alphaFunction = 0, alphaSource = 1, alphaDestination = 0x11;
    std::array<float, 4> constant{};
    std::array<bool, 4> write{true, true, true, true};
};
SColorOutput ReadColorOutput(const SContextState& state, const CGpuMemory& memory, uint32_t index,
                             const std::string& where);
// Whether a pixel of alpha `alpha` passes the output's alpha test (true when it is off).
bool AlphaTestPasses(const SColorOutput& output, float alpha);

// Pixel x, y of the surface as RGBA: a UNORM code over its largest code (red, green and blue of an
// sRGB format decoded to linear), a float channel's value; a channel the format lacks reads 0, alpha 1.
std::array<float, 4> ReadPixel(const CGpuMemory& memory, const SSurface& surface, uint32_t x, uint32_t y);
// Blends with the pixel's value when `output` blends, in float (for a UNORM target with the source and
// constant colour clamped to [0, 1]), then writes the channels it enables and the format has: UNORM
// clamped to [0, 1] and rounded to the nearest code (an sRGB format's red, green and blue encoded to
// sRGB first, the linear segment up to 0.0031308), 16-bit float rounded to nearest even (infinity
// beyond the largest half), 32-bit float as it is.
void WritePixel(const CGpuMemory& memory, const SSurface& surface, uint32_t x, uint32_t y,
                const std::array<float, 4>& rgba, const SColorOutput& output);

// An 8-bit RGBA or BGRA surface as RGBA bytes, row by row from its first row; a CModelFault for other
// formats.
struct SImage
{
    uint32_t width = 0, height = 0;
    std::vector<std::array<uint8_t, 4>> pixels;
    const std::array<uint8_t, 4>& At(uint32_t x, uint32_t y) const { return pixels.at(size_t(y) * width + x); }
};
SImage ReadImage(const CGpuMemory& memory, const SSurface& surface);

// Whether WritePixel blends with the factor (1 to 8, 0x11 zero, 0x12 to 0x18 one minus 2 to 8 but 6).
bool BlendFactorModelled(uint32_t factor);
// Whether the render-target format stores UNORM channels (WritePixel clamps them to [0, 1]).
bool RenderTargetFormatIsUnorm(uint32_t format);
// Whether it stores unsigned-integer channels (WritePixel saturates each to the channel's width).
bool RenderTargetFormatIsUint(uint32_t format);

// The number of bytes of a pixel of a render-target format the model writes; 0 for any other format.
uint32_t RenderTargetPixelBytes(uint32_t format);

} // namespace gpuModel

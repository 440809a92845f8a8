// SGen4SetupKernelProgramCacheKey: the setup state the state caches key the strips-and-fans kernel by
// (592 bytes), with readers of its packed fields for the setup kernel program.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace GHAL3D
{

struct SGen4SetupKernelProgramCacheKey
{
    // Word 0: bits 0-3 present, four 6-bit usages from bit 4; word 1: four 6-bit usage indices.
    uint32_t VertexOutputs[34][2];
    uint32_t Reserved0;
    // Word 0: bits 0-3 component mask, four usages; word 1: bits 0-3 interpolation mode, usage indices.
    uint32_t PixelInputs[32][2];
    uint32_t Reserved1;
    uint32_t InputRemap[7]; // 6 bits per pixel input, five per word
    uint8_t Byte564;        // 0-2 primitive class, 3-4 front and 5-6 back polygon mode, 7 colour mode bit 0
    uint8_t Byte565;        // 0-2 colour mode bits 1-3, 3-6 texture mode, 7 constant colour
    uint8_t Byte566;        // 0 constant secondary colour, 1 fog enable
    uint8_t Reserved2;
    uint8_t Byte568; // 0-4 fog source index, 5-7 fog mode bits 0-2
    uint8_t Byte569; // 0 fog mode bit 3, 2 remap enable, 3 two-sided colour
    uint8_t Reserved3[2];
    uint16_t SpriteCoordinateReplace;
    uint16_t Reserved4;
    uint16_t SpriteOrigin;
    uint16_t Reserved5;
    uint8_t Reserved6[8];
    uint8_t Byte588; // 5-7 barycentric interpolation mode
    uint8_t Reserved7[3];

    // Usage (component c) of a vertex output or pixel input word.
    static uint32_t Usage(uint32_t word, uint32_t c) { return (word >> (4 + 6 * c)) & 0x3Fu; }

    bool OutputPresent(uint32_t v) const { return v < 34 && (VertexOutputs[v][0] & 0xFu) != 0; }
    uint32_t OutputUsage(uint32_t v, uint32_t c) const { return v < 34 ? Usage(VertexOutputs[v][0], c) : 0; }
    uint32_t OutputUsageIndex(uint32_t v, uint32_t c) const
    {
        return v < 34 ? Usage(VertexOutputs[v][1], c) : 0;
    }
    uint32_t InputMask(uint32_t i) const { return i < 32 ? PixelInputs[i][0] & 0xFu : 0; }
    uint32_t InputUsage(uint32_t i, uint32_t c) const { return i < 32 ? Usage(PixelInputs[i][0], c) : 0; }
    uint32_t InputMode(uint32_t i) const { return i < 32 ? PixelInputs[i][1] & 0xFu : 0; }
    uint32_t Remap(uint32_t i) const { return (InputRemap[i / 5] >> ((i % 5) * 6)) & 0x3Fu; }
    uint32_t PrimitiveClass() const { return Byte564 & 7u; }
    uint32_t FrontPolygonMode() const { return (Byte564 >> 3) & 3u; }
    uint32_t BackPolygonMode() const { return (Byte564 >> 5) & 3u; }
    uint32_t ColorDefaultMode() const { return uint32_t(Byte564 >> 7) | uint32_t((Byte565 & 7u) << 1); }
    uint32_t TextureDefaultMode() const { return (Byte565 >> 3) & 0xFu; }
    bool ConstantColor() const { return (Byte565 & 0x80u) != 0; }
    bool ConstantSecondaryColor() const { return (Byte566 & 1u) != 0; }
    bool FogEnable() const { return (Byte566 & 2u) != 0; }
    uint32_t FogSourceIndex() const { return Byte568 & 0x1Fu; }
    uint32_t FogDefaultMode() const { return uint32_t(Byte568 >> 5) | uint32_t((Byte569 & 1u) << 3); }
    bool RemapEnable() const { return (Byte569 & 4u) != 0; }
    bool TwoSidedColor() const { return (Byte569 & 8u) != 0; }
    uint32_t BarycentricMode() const { return (Byte588 >> 5) & 7u; }
};

static_assert(sizeof(SGen4SetupKernelProgramCacheKey) == 592, "the setup key is 592 bytes");
static_assert(offsetof(SGen4SetupKernelProgramCacheKey, PixelInputs) == 276, "pixel inputs at 276");
static_assert(offsetof(SGen4SetupKernelProgramCacheKey, InputRemap) == 536, "remap table at 536");
static_assert(offsetof(SGen4SetupKernelProgramCacheKey, Byte564) == 564, "flags at 564");
static_assert(offsetof(SGen4SetupKernelProgramCacheKey, Byte568) == 568, "fog at 568");
static_assert(offsetof(SGen4SetupKernelProgramCacheKey, SpriteCoordinateReplace) == 572, "sprites at 572");
static_assert(offsetof(SGen4SetupKernelProgramCacheKey, SpriteOrigin) == 576, "origins at 576");
static_assert(offsetof(SGen4SetupKernelProgramCacheKey, Byte588) == 588, "barycentric mode at 588");

// The geometry key the setup cache entry passes zeroed; the setup program does not read it.
struct SGen4GeometryShaderKernelProgramCacheKey;

} // namespace GHAL3D

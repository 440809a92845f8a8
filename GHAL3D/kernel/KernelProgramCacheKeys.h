// The kernel-program cache keys: packed records that select one compiled kernel. The state caches build
// them from the current state, hash and compare them as raw bytes, and hand a copy to the kernel
// program they create, whose code generators and stage decomposers read the fields. Unused bytes are
// always zero. The generation 4 family's keys come first; the generation 6 keys follow them here.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace GHAL3D
{

// Generation 4 family (render cores 3, 4, 6 and 7).

#pragma pack(push, 1)

struct SGen4VertexShaderKernelProgramCacheKey
{
    uint64_t VertexShader; // null when none is bound
    // 0 default-depth override, 1 points without point-width state, 2-3 workaround bits 16.2 and 16.3,
    // 4 the next stage reads the primitive ID, 5 no executable geometry shader, 6 position space 1
    uint8_t Flags;
    uint8_t Reserved0[3];
    // 0-5 enabled element count (no vertex shader), 6-11 position element, 12-17 point-size element
    // (34: none); bytes 12 to 15
    uint32_t Elements;
};

struct SGen4GeometryShaderKernelProgramCacheKey
{
    // Enabled elements: bit 0 set, the element's usage four times from bit 4 (6 bits each).
    uint32_t Elements[34];
    uint8_t LastElement; // bits 0-5
    uint8_t Reserved0[3];
    uint64_t GeometryShader; // the executable one, else null
    uint64_t StreamOutput;
    uint64_t VertexShader;
    uint64_t PixelShader;
    // 0 pixel stage needed, 1 workaround 18.7 with topology 8, 2 workaround 31.5 adjacency case,
    // 3 in that case the pixel shader reads the primitive ID, 4-7 default colour interpolation
    uint8_t Flags;
    uint8_t Byte173; // 0-3 default texture-coordinate interpolation, 4-7 topology bits 0-3
    uint8_t Byte174; // 0-1 topology bits 4-5, 2-7 effective primitive type
    uint8_t Reserved1;
    uint8_t GetupKernel;
};

#pragma pack(pop)

struct SGen4ClipperKernelProgramCacheKey
{
    uint32_t attributes[34]; // bit 0 interpolated, 1-4 mode (2 flat), 5-28 four 6-bit usages x..w
    uint8_t attributeCount;  // bits 0-5
    uint8_t reserved0[3];
    uint8_t topology;    // bits 0-5 topology, 6-7 position space (1 screen)
    uint8_t rasterState; // 0-1 front fill, 2-3 back fill, 4-5 cull, 6 front winding, 7 depth offset
    uint8_t clipFlags;   // 0 guard band, 1 viewport z, 2 dummy primitive, 3 two-row header (core 7)
    uint8_t provoking;   // 0 first-vertex convention (the strips-and-fans unit's selects 0, 0, 1)
};
static_assert(sizeof(SGen4ClipperKernelProgramCacheKey) == 144, "clipper key layout");
static_assert(offsetof(SGen4ClipperKernelProgramCacheKey, attributeCount) == 136, "attribute count at 136");
static_assert(offsetof(SGen4ClipperKernelProgramCacheKey, topology) == 140, "topology at 140");
static_assert(offsetof(SGen4ClipperKernelProgramCacheKey, clipFlags) == 142, "clip flags at 142");

struct SGen4SetupKernelProgramCacheKey
{
    // Word 0: bits 0-3 present, four 6-bit usages from bit 4; word 1: four 6-bit usage indices.
    uint32_t VertexOutputs[34][2];
    uint32_t LastOutput; // bits 0-5 the last output register index
    // Word 0: bits 0-3 component mask, four usages; word 1: bits 0-3 interpolation mode, usage indices.
    uint32_t PixelInputs[32][2];
    uint32_t LastInput; // bits 0-4 the last pixel-shader input register index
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
static_assert(offsetof(SGen4SetupKernelProgramCacheKey, LastOutput) == 272, "last output at 272");
static_assert(offsetof(SGen4SetupKernelProgramCacheKey, PixelInputs) == 276, "pixel inputs at 276");
static_assert(offsetof(SGen4SetupKernelProgramCacheKey, LastInput) == 532, "last input at 532");
static_assert(offsetof(SGen4SetupKernelProgramCacheKey, InputRemap) == 536, "remap table at 536");
static_assert(offsetof(SGen4SetupKernelProgramCacheKey, Byte564) == 564, "flags at 564");
static_assert(offsetof(SGen4SetupKernelProgramCacheKey, Byte568) == 568, "fog at 568");
static_assert(offsetof(SGen4SetupKernelProgramCacheKey, SpriteCoordinateReplace) == 572, "sprites at 572");
static_assert(offsetof(SGen4SetupKernelProgramCacheKey, SpriteOrigin) == 576, "origins at 576");
static_assert(offsetof(SGen4SetupKernelProgramCacheKey, Byte588) == 588, "barycentric mode at 588");

#pragma pack(push, 1)

struct SGen4PixelShaderKernelProgramCacheKey
{
    uint64_t PixelShader;
    uint32_t Flags;
    uint32_t ChromaKeyModes;            // two bits per sampler
    uint32_t ColorSpaceConversionModes; // bit per sampler
    uint16_t ColorSpaceConversionEnables;
    uint16_t ChromaKeyEnables;
    uint16_t ForcePlainSampling;
    uint8_t SurfaceFlag; // bit 0
    uint8_t Reserved0[5];
    uint8_t Fog;      // 0-4 fog input register, 5-6 fog component, 7 non-perspective barycentrics
    uint8_t Position; // 0 perspective barycentrics, 1-6 the position input register (32: none)
    uint8_t Reserved1[2];
    uint32_t ClipDistanceMasks; // eight four-bit component masks
    uint8_t ClipDistanceCount;  // bits 0-3
    uint8_t Reserved2[3];
};

struct SGen4SystemInstructionKernelProgramCacheKey
{
    uint32_t Handle; // 2: the stack-repair routine; 0: no routine (never looked up)
};

// Shared by both generations: the size in bytes of a zero-filled buffer.
struct SResourceStateCacheKey
{
    uint32_t Size;
};

#pragma pack(pop)

static_assert(sizeof(SGen4VertexShaderKernelProgramCacheKey) == 16, "the vertex key is 16 bytes");
static_assert(offsetof(SGen4VertexShaderKernelProgramCacheKey, Flags) == 8, "vertex flags at 8");
static_assert(offsetof(SGen4VertexShaderKernelProgramCacheKey, Elements) == 12, "vertex elements at 12");

static_assert(sizeof(SGen4GeometryShaderKernelProgramCacheKey) == 177, "the geometry key is 177 bytes");
static_assert(offsetof(SGen4GeometryShaderKernelProgramCacheKey, LastElement) == 136, "last element at 136");
static_assert(offsetof(SGen4GeometryShaderKernelProgramCacheKey, GeometryShader) == 140, "shader at 140");
static_assert(offsetof(SGen4GeometryShaderKernelProgramCacheKey, StreamOutput) == 148, "stream output at 148");
static_assert(offsetof(SGen4GeometryShaderKernelProgramCacheKey, VertexShader) == 156, "vertex shader at 156");
static_assert(offsetof(SGen4GeometryShaderKernelProgramCacheKey, PixelShader) == 164, "pixel shader at 164");
static_assert(offsetof(SGen4GeometryShaderKernelProgramCacheKey, Flags) == 172, "flags at 172");
static_assert(offsetof(SGen4GeometryShaderKernelProgramCacheKey, GetupKernel) == 176, "getup flag at 176");

static_assert(sizeof(SGen4PixelShaderKernelProgramCacheKey) == 44, "the pixel key is 44 bytes");
static_assert(offsetof(SGen4PixelShaderKernelProgramCacheKey, Flags) == 8, "pixel flags at 8");
static_assert(offsetof(SGen4PixelShaderKernelProgramCacheKey, ChromaKeyModes) == 12, "chroma-key modes at 12");
static_assert(offsetof(SGen4PixelShaderKernelProgramCacheKey, ColorSpaceConversionModes) == 16, "at 16");
static_assert(offsetof(SGen4PixelShaderKernelProgramCacheKey, ColorSpaceConversionEnables) == 20, "at 20");
static_assert(offsetof(SGen4PixelShaderKernelProgramCacheKey, ChromaKeyEnables) == 22, "at 22");
static_assert(offsetof(SGen4PixelShaderKernelProgramCacheKey, ForcePlainSampling) == 24, "at 24");
static_assert(offsetof(SGen4PixelShaderKernelProgramCacheKey, SurfaceFlag) == 26, "surface flag at 26");
static_assert(offsetof(SGen4PixelShaderKernelProgramCacheKey, Fog) == 32, "fog at 32");
static_assert(offsetof(SGen4PixelShaderKernelProgramCacheKey, Position) == 33, "position at 33");
static_assert(offsetof(SGen4PixelShaderKernelProgramCacheKey, ClipDistanceMasks) == 36, "clip masks at 36");
static_assert(offsetof(SGen4PixelShaderKernelProgramCacheKey, ClipDistanceCount) == 40, "clip count at 40");

static_assert(sizeof(SGen4SystemInstructionKernelProgramCacheKey) == 4, "the routine key is 4 bytes");
static_assert(sizeof(SResourceStateCacheKey) == 4, "the resource key is 4 bytes");

// Generation 6.

#pragma pack(push, 1)

struct SGen6VertexShaderKernelProgramCacheKey
{
    uint64_t VertexShader; // null when none is bound
};

struct SGen6GeometryShaderKernelProgramCacheKey
{
    uint64_t GeometryShader; // the executable one, else null
    uint64_t StreamOutput;   // of the bound geometry shader
    uint64_t PixelShader;
    uint64_t VertexShader;
    // Per element index 0 to the last: bit 0 enabled, bits 1-24 the usage four times (6 bits each).
    uint8_t Elements[34][5];
    // 0-5 last element index, 6-11 effective primitive type, 12-17 topology, 18-21 default colour
    // interpolation, 22-25 default texture-coordinate interpolation
    uint32_t Flags;
    uint8_t Reserved0;
};

struct SGen6PixelShaderKernelProgramCacheKey
{
    uint64_t PixelShader;
    uint16_t ChromaKeyEnables;
    uint8_t ColorFogModes;     // 0-3 default colour interpolation, 4-7 default fog interpolation
    uint8_t TextureModes;      // 0-3 default texture-coordinate interpolation
    uint32_t ChromaKeyModes;   // two bits per sampler
    uint16_t ColorSpaceConversionModes;
    uint16_t Reserved0;
    // 0 fog enable, 1-2 fog function, 3-4 fog source, 5-9 fog input register, 10-11 fog component,
    // 12-27 colour-space-conversion enables, 28 surface flag of the first active render target
    uint32_t Flags;
};

struct SGen6SystemInstructionKernelProgramCacheKey
{
    uint32_t Handle; // never looked up on generation 6: stays 0
};

struct SGen6ScratchSpaceStateCacheKey
{
    uint32_t MaximumThreads;
    uint32_t PerThreadSize; // bytes
    uint32_t ShaderType;    // 0 vertex, 1 geometry, 2 pixel
};

#pragma pack(pop)

static_assert(sizeof(SGen6VertexShaderKernelProgramCacheKey) == 8, "the vertex key is 8 bytes");

static_assert(sizeof(SGen6GeometryShaderKernelProgramCacheKey) == 207, "the geometry key is 207 bytes");
static_assert(offsetof(SGen6GeometryShaderKernelProgramCacheKey, StreamOutput) == 8, "stream output at 8");
static_assert(offsetof(SGen6GeometryShaderKernelProgramCacheKey, PixelShader) == 16, "pixel shader at 16");
static_assert(offsetof(SGen6GeometryShaderKernelProgramCacheKey, VertexShader) == 24, "vertex shader at 24");
static_assert(offsetof(SGen6GeometryShaderKernelProgramCacheKey, Elements) == 32, "elements at 32");
static_assert(offsetof(SGen6GeometryShaderKernelProgramCacheKey, Flags) == 202, "flags at 202");

static_assert(sizeof(SGen6PixelShaderKernelProgramCacheKey) == 24, "the pixel key is 24 bytes");
static_assert(offsetof(SGen6PixelShaderKernelProgramCacheKey, ChromaKeyEnables) == 8, "chroma-key enables at 8");
static_assert(offsetof(SGen6PixelShaderKernelProgramCacheKey, ColorFogModes) == 10, "modes at 10");
static_assert(offsetof(SGen6PixelShaderKernelProgramCacheKey, TextureModes) == 11, "modes at 11");
static_assert(offsetof(SGen6PixelShaderKernelProgramCacheKey, ChromaKeyModes) == 12, "chroma-key modes at 12");
static_assert(offsetof(SGen6PixelShaderKernelProgramCacheKey, ColorSpaceConversionModes) == 16, "at 16");
static_assert(offsetof(SGen6PixelShaderKernelProgramCacheKey, Flags) == 20, "pixel flags at 20");

static_assert(sizeof(SGen6SystemInstructionKernelProgramCacheKey) == 4, "the routine key is 4 bytes");
static_assert(sizeof(SGen6ScratchSpaceStateCacheKey) == 12, "the scratch key is 12 bytes");
static_assert(offsetof(SGen6ScratchSpaceStateCacheKey, ShaderType) == 8, "shader type at 8");

} // namespace GHAL3D

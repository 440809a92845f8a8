// The texture-format table: one 64-byte row per stored texel layout, chosen by a texture's format
// index, and the IOSurface format rows.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct KorvaTextureInfo
{
    uint32_t id;       // 0x00: row number from 0
    uint32_t format;   // 0x04: GL format of the stored texels
    uint32_t type;     // 0x08
    uint32_t internal; // 0x0C: GL internal format the row implements
    uint32_t base;     // 0x10
    uint32_t cf;       // 0x14: image-library format code
    uint32_t ct;       // 0x18: image-library type code
    uint32_t flags;    // 0x1C: image-library flag word
    uint32_t sfmt;     // 0x20: HAL surface format for sampling
    uint32_t hw;       // 0x24: hardware surface-format code
    uint8_t yuv;       // 0x28
    uint8_t bpp;       // 0x29: per 4x4 block for compressed rows
    uint8_t bits[6];   // 0x2A: red, green, blue, alpha, luminance, intensity
    uint8_t sde[3];    // 0x30: stencil, depth, shared exponent
    uint8_t cp;        // 0x33: GPU copies from the framebuffer allowed
    uint8_t rd;        // 0x34: float reads clamp
    uint8_t rt;        // 0x35: attachable
    uint8_t mst;       // 0x36: multisampled texture loadable
    uint8_t msr;       // 0x37: multisampled render target
    uint8_t mip;       // 0x38: hardware mipmaps
    uint8_t lop;       // 0x39: logical operations
    uint8_t srgb;      // 0x3A
    uint8_t reserved3B;
    uint32_t sfmt2; // 0x3C: sampling format without sRGB decode
};
static_assert(sizeof(KorvaTextureInfo) == 64, "format row size");
static_assert(offsetof(KorvaTextureInfo, cf) == 0x14, "layout");
static_assert(offsetof(KorvaTextureInfo, hw) == 0x24, "layout");
static_assert(offsetof(KorvaTextureInfo, yuv) == 0x28, "layout");
static_assert(offsetof(KorvaTextureInfo, bits) == 0x2A, "layout");
static_assert(offsetof(KorvaTextureInfo, sde) == 0x30, "layout");
static_assert(offsetof(KorvaTextureInfo, cp) == 0x33, "layout");
static_assert(offsetof(KorvaTextureInfo, rt) == 0x35, "layout");
static_assert(offsetof(KorvaTextureInfo, srgb) == 0x3A, "layout");
static_assert(offsetof(KorvaTextureInfo, sfmt2) == 0x3C, "layout");

enum : uint32_t
{
    kGLRTextureFormats = 133,
    kGLRIOSurfaceFormats = 18,
};

extern const KorvaTextureInfo sKorvaTextureInfo[kGLRTextureFormats];

// IOSurface rows: {format, type, internal format A, internal format B, row id}.
struct KorvaIOSurfaceTextureFormat
{
    uint32_t format, type, internalA, internalB, row;
};
extern const KorvaIOSurfaceTextureFormat sKorvaIOSurfaceTextureFormats[kGLRIOSurfaceFormats];

// The row of the low byte of the index when it is 1..133, else null.
const KorvaTextureInfo* g575GetKorvaTextureInfoEntry(uint32_t formatIndex);

// The host framework's image library: the default pixel-processor data, the processor state that
// shared groups and contexts keep for pixel conversions, the library's format and type codes and the
// conversion of one pixel rectangle between two layouts.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct GLGProcessorData
{
    uint32_t version;
    uint32_t flags;
    uint64_t reserved[3];
};

struct GLGProcessorState
{
    uint64_t reserved[3];             // zero
    const GLGProcessorData* defaults; // &glg_processor_default_data
};
static_assert(sizeof(GLGProcessorState) == 24 + sizeof(void*), "GLGProcessorState layout");
static_assert(offsetof(GLGProcessorState, defaults) == 24, "GLGProcessorState layout");

// Library format codes.
enum : uint32_t
{
    kGLGFormatRed = 0x0,
    kGLGFormatAlpha = 0x3,
    kGLGFormatRGBA = 0x4,
    kGLGFormatBGRA = 0x6,
    kGLGFormatRGB = 0x8,
    kGLGFormatBGR = 0x9,
    kGLGFormatLuminance = 0xA,
    kGLGFormatLuminanceAlpha = 0xB,
    kGLGFormatDepth = 0xD,
    kGLGFormatStencilIndex = 0xE,
    kGLGFormatDepthStencil = 0xF,
    kGLGFormatYCbCr = 0x10,
    kGLGFormatDXT1 = 0x11,
    kGLGFormatDXT1A = 0x12,
    kGLGFormatDXT3 = 0x13,
    kGLGFormatDXT5 = 0x14,
    kGLGFormatYCbCrReverse = 0x16,
    kGLGFormatRG = 0x17,
    kGLGFormatRed1 = 0x18,
    kGLGFormatRedSigned1 = 0x19,
    kGLGFormatRG2 = 0x1A,
    kGLGFormatRGSigned2 = 0x1B,
};

// Library type codes.
enum : uint32_t
{
    kGLGTypeUByte = 0x0,
    kGLGTypeByte = 0x1,
    kGLGTypeUByteNorm = 0x2,
    kGLGTypeUShort = 0x3,
    kGLGTypeShort = 0x4,
    kGLGTypeUShortNorm = 0x5,
    kGLGTypeUInt = 0x6,
    kGLGTypeInt = 0x7,
    kGLGTypeHalf = 0x9,
    kGLGTypeFloat = 0xA,
    kGLGTypeR11G11B10 = 0xB,
    kGLGTypeRGB9E5 = 0xC,
    kGLGType565 = 0xF,
    kGLGType4444Rev = 0x12,
    kGLGType1555Rev = 0x14,
    kGLGType8888 = 0x15,
    kGLGType8888Rev = 0x16,
    kGLGType1010102 = 0x17,
    kGLGType2101010Rev = 0x18,
    kGLGType248 = 0x1A, // the stored 24/8 word: depth in bits 0-23, stencil in bits 24-31
    kGLGTypeFloat248 = 0x1B,
    kGLGTypeDepthStencilWord = 0x19, // GL's 24/8 word: depth in bits 8-31, stencil in bits 0-7
    kGLGType88 = 0x1C,
    kGLGType88Rev = 0x1D,
    kGLGType332 = 0xD,
    kGLGType233Rev = 0xE,
    kGLGType565Rev = 0x10,
    kGLGType4444 = 0x11,
    kGLGType5551 = 0x13,
    kGLGTypeBitmap = 0x8,
    kGLGTypeCompressed = 0x1F, // 4x4 blocks of a compressed format
    kGLGTypeUnknown = 0xFFFFFFFF,
};

// Descriptor flags.
enum : uint32_t
{
    kGLGFlagSwapBytes = 0x1,
    kGLGFlagLsbFirst = 0x4,
    kGLGFlagIntensity = 0x2000,
    kGLGFlagClamp = 0x80000,    // colour values are clamped to 0..1
    kGLGFlagAlphaOne = 0x8000,  // alpha is written as one
    kGLGFlagInteger = 0x100000, // values are integers, not normalised
    kGLGFlagClientRead = 0x20000, // a read of the framebuffer: luminance is red + green + blue
};

// One side of a conversion.
struct GLGPixelSide
{
    uint64_t pointer; // process address
    uint32_t rowBytes;
    uint32_t format; // library codes
    uint32_t type;
    uint32_t flags;
};

// One rectangle to convert; x and y are the first source pixel, counted from the source pointer.
struct GLGProcessDescriptor
{
    GLGPixelSide source;
    GLGPixelSide destination;
    uint32_t x, y;
    uint32_t width, height;
    uint32_t mask;
    uint32_t reserved;
};
static_assert(sizeof(GLGPixelSide) == 24, "GLGPixelSide layout");
static_assert(sizeof(GLGProcessDescriptor) == 72, "GLGProcessDescriptor layout");

#ifdef __cplusplus
extern "C"
{
#endif

    extern const GLGProcessorData glg_processor_default_data;
    // The library codes of a GL format and type; unknown ones give kGLGTypeUnknown in both.
    void glgConvertType(uint32_t format, uint32_t type, uint32_t* formatCode, uint32_t* typeCode);
    // Converts one rectangle; the destination rectangle is written whole before it returns. A layout
    // the library cannot convert ends the process with a message naming the codes.
    void glgProcessPixelsWithProcessor(const void* processor, const void* transferState,
                                       const GLGProcessDescriptor* descriptor);
    // Ends a processor state; it may be set up again afterwards.
    void glgTerminateProcessor(GLGProcessorState* state);

#ifdef __cplusplus
}
#endif

// Pixel formats: the menu a device offers for an attribute list (gldChoosePixelFormat), the
// validation every offered format passes, the acceptable-size masks built from the requested
// sizes, and the decoders that turn mode words back into component sizes.
#pragma once

#include <stdint.h>

#include "Gen6/device/LibraryData.h"

enum : uint32_t
{
    kGLRMaxAttributeWords = 48,  // words of an attribute list before its terminating 0
    kGLRMaxFormatsPerDevice = 7, // a candidate and the six records it may expand into
};

// 0, kGLDBadPixelFormat, kGLDBadDisplay or kGLDBadAddress (no record).
extern "C" GLDError glrValidatePixelFormat(const GLDPixelFormatRec* format);

// Expands the candidate in formats[0] into the device's menu (formats has room for
// kGLRMaxFormatsPerDevice records); the number written, 0 when any of them fails validation.
extern "C" uint32_t glrSanitizePixelFormat(GLDPixelFormatRec* formats, const GLRDeviceRec* device);

// Size-encoding mask of the depth or stencil sizes that satisfy a requested size.
extern "C" uint32_t glrGLIBitsGE(uint32_t size);
// Colour-mode mask of the formats that satisfy a requested colour (or accumulation) size.
extern "C" uint32_t glrGLIColorsGE(uint32_t size);
// Colour-mode mask of the formats that satisfy a requested alpha size.
extern "C" uint32_t glrGLIAlphaGE(uint32_t size);

// Red, green, blue and alpha sizes of a colour mode in sizes[0..3] (sizes[4] stays 0); 1, or 0
// with all five 0 for a mode without a known bit.
extern "C" uint32_t glrColorSizes(uint32_t mode, uint16_t sizes[5]);
extern "C" uint32_t glrAlphaSize(uint32_t mode);
// Size in bits of a depth or stencil mode.
extern "C" uint32_t glrDepthSize(uint32_t mode);

// A loaded texture's levels: the level queries answered from the format table, sub-image updates and
// mipmap generation sent to the kernel driver as tokens (texels staged in the context's scratch
// items), and the copies of levels back out of the kernel object.
#pragma once

#include <stdint.h>

#include "Gen6/records/GLDInterface.h"
#include "Gen6/buffers/BufferObject.h"

struct GLDContextRec;
struct GLDSharedRec;
struct GLDTextureRec;

enum : uint32_t
{
    kGLRTokenSubImage = 0x24,
    kGLRTokenMipmaps = 0x46,
    kGLRSubImageEntryDwords = 21,
    kGLRMipmapEntryDwords = 9,
    kGLRSubImageReserve = 84,
    kGLRMipmapReserve = 76,
    kGLRSharedSelectorWriteBackShort = 11,
    kGLRErrorNoContext = 10007,
};

// The level information record.
struct GLRLevelInfo
{
    uint32_t redBits, greenBits, blueBits, alphaBits, luminanceBits, intensityBits, depthBits, stencilBits;
    uint32_t sharedExponentBits;
    uint32_t samples;
    uint32_t compressedSize;
    uint16_t internalFormat;
    uint8_t compressed;
    uint8_t multisample;
};

void glrGetTextureLevelInfo(GLDContextRec* context, GLDTextureRec* texture, uint32_t face, uint32_t level,
                            GLRLevelInfo* info);
extern "C" GLD_EXPORT int gldGetTextureLevelInfo(GLDContextRec* context, GLDTextureRec* texture, uint32_t face,
                                                 uint32_t level, uint32_t pname, int32_t* value);

// Copies a level (or a rectangle of it) into dst, dstRowBytes apart: 0, or kGLDBadEnumeration when the
// texture has no format or its kernel object is of a kind that cannot be read.
int glrGetTextureLevel(GLDSharedRec* shared, GLDTextureRec* texture, uint32_t face, uint32_t level, uint32_t format,
                       uint32_t type, void* dst, uint32_t dstRowBytes);
int glrGetSubTextureLevel(GLDSharedRec* shared, GLDTextureRec* texture, uint32_t face, uint32_t level,
                          uint32_t format, uint32_t type, void* dst, uint32_t dstRowBytes, uint32_t x, uint32_t y,
                          uint32_t width, uint32_t height);
// Copies a level back into the framework's own level storage: 0, or kGLRErrorNoContext when a depth
// resolve is owed and the group has no context to do it.
extern "C" GLD_EXPORT int gldGetTextureLevelImage(GLDSharedRec* shared, GLDTextureRec* texture, uint32_t face,
                                                  uint32_t level);
void glrFlushTextureData(GLDSharedRec* shared, GLDTextureRec* texture);

// Whether the region [x, x + width) x [y, y + height) x [z, z + depth) lies inside the level of the
// face as the framework's level record gives it, without its border; a one-dimensional array's
// layers count in z (its rows are one high). The sums are taken without wrapping.
bool glrRegionInsideLevel(const GLDTextureStateRec* state, uint32_t face, uint32_t level, int64_t x, int64_t y,
                          int64_t z, int64_t width, int64_t height, int64_t depth);

// 0 refused (the framework updates the texture itself), 1 queued, 2 queued when the level-data dirty
// byte had bits other than bit 2 set as the call began.
extern "C" GLD_EXPORT int gldModifyTexSubImage(GLDContextRec* context, GLDTextureRec* texture, uint32_t face,
                                               uint32_t level, int32_t x, int32_t y, int32_t z, int32_t width,
                                               int32_t height, int32_t depth, uint32_t format, uint32_t type,
                                               const void* pixels, uint32_t internalImage, uint32_t extra);
// 1 queued on the GPU, 0 refused.
extern "C" GLD_EXPORT int gldGenerateTexMipmaps(GLDContextRec* context, GLDTextureRec* texture, uint32_t face);

// A depth texture's hierarchical-depth record owes a resolve (its first level's HiZ is valid and,
// with a separate stencil buffer, the stencil is newer).
bool glrTextureOwesDepthResolve(const GLDTextureRec* texture);

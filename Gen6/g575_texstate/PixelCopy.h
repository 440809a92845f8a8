// Pixel reads, framebuffer blits and copies into textures: the read into client memory (on the CPU
// from a texture, by the kernel driver from a drawable buffer, or into a pack buffer by a token), the
// blit token or the clear processor's multisample copies, and the copy tokens into a texture level.
#pragma once

#include <stdint.h>

#include "GHAL3D/state/StateTypes.h"
#include "Gen6/records/GLDInterface.h"

struct GLDContextRec;
struct GLDTextureRec;
struct GLDBufferRec;
struct RenderTargetPatchHeaderData;

enum : uint32_t
{
    kGLRTokenCopyFromDrawable = 0x26,
    kGLRTokenCopyFromTexture = 0x27,
    kGLRTokenBlit = 0x28,
    kGLRTokenReadPixels = 0x29,
    kGLRCopyDrawableEntryDwords = 16,
    kGLRCopyTextureEntryDwords = 19,
    kGLRBlitEntryDwords = 32,
    kGLRReadPixelsEntryDwords = 14,
    kGLRCopyReserve = 84,
    kGLRBlitReserve = 76,
    kGLRReadPixelsReserve = 76,
    kGLRContextSelectorReadDrawable = 5,
};

// The drawable read request of context selector 5.
struct GLRDrawableReadRequest
{
    uint32_t x, y, width, height;
    uint32_t buffer;
    uint32_t rowBytes;
    uint64_t address;
};
static_assert(sizeof(GLRDrawableReadRequest) == 32, "drawable read request size");

// Read modes: 0 a client read (pack state and its flag), 1 pack state only, 2 an internal read of
// tightly packed data.
enum : uint32_t
{
    kGLRReadClient = 0,
    kGLRReadPacked = 1,
    kGLRReadInternal = 2,
};

// 1 done (or nothing to read), 0 refused or a kernel request failed.
extern "C" GLD_EXPORT int gldReadPixels(GLDContextRec* context, int32_t x, int32_t y, int32_t width,
                                        int32_t height, uint32_t format, uint32_t type, void* pixels,
                                        uint32_t mode, GLDBufferRec* packBuffer);
// 0 refused (the framework copies), 1 queued, 2 queued with other level data pending at the call.
extern "C" GLD_EXPORT int gldCopyTexSubImage(GLDContextRec* context, GLDTextureRec* texture, uint32_t face,
                                             uint32_t level, int32_t xoffset, int32_t yoffset, int32_t zoffset,
                                             int32_t x, int32_t y, int32_t width, int32_t height);
// mask: 0x4000 colour, 0x100 depth, 0x400 stencil. Answers 1.
extern "C" uint32_t glrBlitFramebuffer(GLDContextRec* context, int32_t srcX0, int32_t srcY0, int32_t srcX1,
                                       int32_t srcY1, int32_t dstX0, int32_t dstY0, int32_t dstX1, int32_t dstY1,
                                       uint32_t mask, uint32_t filter);
// The blit's filter code: 0 nearest, 2 the two scaled filters, 1 any other.
uint32_t glrBlitFilterCode(uint32_t filter);

// Copies a rectangle out of a private surface into destination (rows destinationRowBytes apart, the
// rectangle at its own x and y there): rawCopy copies the surface's bytes flipping the rows, else the
// image library converts from the source codes. Returns 0.
uint32_t Get1XBufferData(GLDContextRec* context, RenderTargetPatchHeaderData* data, uint32_t format,
                         uint32_t type, void* destination, uint32_t sourceFormat, uint32_t sourceConversion,
                         uint32_t destinationRowBytes, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                         bool rawCopy);

// Clamps a rectangle to 0..maxWidth x 0..maxHeight; true when something is left.
bool ClipRectangle(GHAL3D::SRectangle<int>& rect, int x, int y, int width, int height, int maxWidth,
                   int maxHeight);

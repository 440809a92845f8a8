// The accumulation buffer (dispatch slot 0 and the accumulation bit of a clear): four signed 8-bit
// or 16-bit channels a pixel in system memory, combined on the CPU with the colour buffer read back
// through the pixel-read path and drawn back through the pixel draw.
#pragma once

#include <stdint.h>

struct GLDContextRec;

enum : uint32_t
{
    kGLRAccumAccumulate = 0x100,
    kGLRAccumLoad = 0x101,
    kGLRAccumReturn = 0x102,
    kGLRAccumMultiply = 0x103,
    kGLRAccumAdd = 0x104,
};

extern "C"
{
    void g575Accum(GLDContextRec* context, uint32_t op, float value);
    void glrAccum(GLDContextRec* context, uint32_t op, float value);
    // Fills the buffer (inside the scissor box) with the framework state's accumulation clear colour.
    void glrAccumClear(GLDContextRec* context, const void* frameworkState);
}

// Multisample surfaces and resolves: GPU memory for single-sample images of multisampled buffers,
// a texture's single-sample companion, the drawable's single-sample depth buffer (buffer 18), the
// colour, depth and hierarchical-depth resolves through the clear processor, and the coverage mask
// of a sample-coverage value.
#pragma once

#include <stdint.h>

#include "GHAL3D/base/Types.h"

struct GLDContextRec;
struct GLDTextureRec;
struct sIOClientShared;

namespace GHAL3D
{
class CSurface2DState;
}

// The padded size and layout of a multisample allocation without a texture.
struct GLRMultisampleShape
{
    uint32_t width;  // padded
    uint32_t height; // padded
    uint32_t bytesPerPixel;
    uint32_t tiling; // 2 X, 3 Y
    uint32_t tilesPerRow;
    uint32_t pitch;
    uint32_t dataSize;
};

// The shape of an allocation; false for a size of 0 or above 8192.
bool glrMultisampleShape(const GLDTextureRec* texture, uint32_t width, uint32_t height, uint32_t faces,
                         uint32_t levels, uint32_t format, uint32_t samples, bool yTiled,
                         GLRMultisampleShape* out);

// 1 with a kernel object (one user added) and its layout block, 0 on failure.
uint32_t allocateMSAAVideoMemory(GLDContextRec* context, GLDTextureRec* texture, uint32_t width,
                                 uint32_t height, uint32_t depth, uint32_t faces, uint32_t levels,
                                 uint32_t format, uint32_t samples, bool yTiled, sIOClientShared** header,
                                 void** layoutBlock);

GHAL3D::CSurface2DState* Get1XDrawFramebuffer(GLDContextRec* context, GLDTextureRec* texture, uint32_t width,
                                              uint32_t height, uint32_t format, bool depth);
GHAL3D::HANDLE_TYPE Get1XLogicalDepthBuffer(GLDContextRec* context, uint32_t buffer);

extern "C"
{
    void resolveMSAADrawBuffer(GLDContextRec* context, bool fromTexture, GLDTextureRec* texture,
                               uint32_t buffer);
    void resolveMSAADepthBuffer(GLDContextRec* context, bool fromTexture, GLDTextureRec* texture,
                                uint32_t buffer);
    void resolveCurrentDepthBuffer(GLDContextRec* context, bool hizResolve, bool markFirst);
    void resolveDepthBuffer(GLDContextRec* context, bool fromTexture, GLDTextureRec* texture, uint32_t buffer,
                            bool hizResolve, bool markFirst);
    uint32_t CoverageMaskConvert(float value, bool invert);
}

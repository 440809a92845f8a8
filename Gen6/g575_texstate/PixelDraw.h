// Pixel draws and copies (dispatch slots 2 and 3): a client image converted by the image library
// and drawn as one point per pixel in the pixel-operation state context, colour through a cached
// pixel shader per draw-buffer mask, depth and stencil through the depth of each point and the
// stencil reference; depth-stencil and stencil copies read back and drawn again. The shadow state
// keeps the draw path's vertex layout across a draw.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Gen6/records/GLDRecords.h"
#include "Gen6/g575_texstate/TextureUnits.h"

struct GLDContextRec;

// The software state context the pixel draws work in (hw.swStateContexts).
enum : uint32_t
{
    kGLRPixelOpStateContext = 0,
};

// The draw path's vertex layout as a pixel draw finds it: the attribute masks and vertex sizes, the
// descriptor bytes and the element count the layout uses.
struct GLRShadowVertexState
{
    uint16_t attributeMask;
    uint16_t attributeMaskUsed;
    uint32_t vertexSize[2];
    uint8_t fromVertexDescriptor;
    uint8_t fromArrayDescriptor;
    uint8_t descriptorsIdentical;
    uint8_t vertexDescriptorChanged;
    uint32_t elementsInUse;
};

// The pixel paths' state in the context record's draw-path area, after the texture units' state.
struct GLRPixelOpState
{
    GLRShadowVertexState shadow;
};
constexpr size_t kGLRPixelOpStateOffset = (kGLRTextureUnitStateOffset + sizeof(GLRTextureUnitState) + 7) & ~size_t(7);
static_assert(kGLRPixelOpStateOffset + sizeof(GLRPixelOpState) <= sizeof(GLDContextRec::drawPathState),
              "pixel-operation state fits the context's draw-path area");

inline GLRPixelOpState& glrPixelOps(GLDContextRec* context)
{
    return *reinterpret_cast<GLRPixelOpState*>(context->drawPathState + kGLRPixelOpStateOffset);
}

extern "C"
{
    // Always 1.
    uint32_t glrDrawPixels(GLDContextRec* context, const GLTCoord2* rasterPos, int32_t width, int32_t height,
                           uint32_t format, uint32_t type, const void* pixels, uint8_t internalImage);
    void g575DrawPixels(GLDContextRec* context, const GLTCoord2* rasterPos, int32_t width, int32_t height,
                        uint32_t format, uint32_t type, const void* pixels, uint8_t internalImage,
                        int32_t rowLength);
    // A BGRA image of the plug-in's own (rows of rowLength pixels) drawn with its bottom row at y.
    void glrDrawImage(GLDContextRec* context, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t type,
                      const void* pixels, int32_t rowLength);
    void g575CopyPixels(GLDContextRec* context, const GLTCoord2* rasterPos, int32_t x, int32_t y, int32_t width,
                        int32_t height, uint32_t type);
    // Depth-stencil (0x84F9) and stencil (0x1802) copies; other types do nothing.
    void glrCopyPixels(GLDContextRec* context, const GLTCoord2* rasterPos, int32_t x, int32_t y, int32_t width,
                       int32_t height, uint32_t type);

    void pushShadowContextState(GLDContextRec* context);
    void popShadowContextState(GLDContextRec* context);
}

// The current target's colour code: the drawable's, or 13 / 12 for a framebuffer object whose first
// enabled colour attachment is a 32-bit / 16-bit float RGBA format, else 0.
uint32_t glrTargetColorCode(GLDContextRec* context);

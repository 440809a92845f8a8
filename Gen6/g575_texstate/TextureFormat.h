// The choice of a texture's format index from the framework texture state (the index names a row of
// the texture-format table, Gen6/records/TextureFormatTable.h); and the client-image and texture sizes
// that the loaders and level queries compute.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Gen6/records/TextureFormatTable.h"

struct GLDSharedRec;
struct GLDContextRec;
struct GLDTextureRec;

// Shared selector that reports a drawable surface's flag word.
enum : uint32_t
{
    kGLRSharedSelectorSurfaceInfo = 2,
};

// Chooses the texture's format index from its framework state.
void glrSetTextureDataType(GLDSharedRec* shared, GLDTextureRec* texture);

// Client-image sizes.
struct GLRPixelStore
{
    int32_t rowLength;
    uint32_t rowBytes;
    int32_t imageHeight;
    int32_t imageBytes;
    int32_t skipRows;
    int32_t skipPixels;
    int32_t skipImages;
    uint32_t alignment;
};
enum : uint32_t
{
    kGLRPixelSettings2D = 3,
    kGLRPixelSettings3D = 4, // skip images count
};
uint32_t glrPixelBytes(uint32_t format, uint32_t type);
uint32_t glrRowBytes(uint32_t format, uint32_t type, uint32_t width);
void glrPixelSettings(uint32_t format, uint32_t type, uint32_t width, uint32_t height, uint32_t* rowBytes,
                      uint32_t* pixelBytes, uint32_t* skipBytes, const GLRPixelStore* store, uint32_t flags);
uint8_t glrTexturePixelSize(GLDSharedRec* shared, GLDTextureRec* texture);
uint64_t glrTextureSize(GLDContextRec* context, GLDTextureRec* texture);
uint32_t glrPixelSize(uint32_t colourModeMask);

// Texture loading: the framework's load and change entries, the loader that chooses the kind of
// kernel object backing a texture (drawable buffer, IOSurface, client-memory reference, out-of-line
// object, standard object), makes or reuses it through the shared connection, lays the levels out in
// the tiled mip-map layout, copies or converts new levels into it and builds the HAL surfaces.
#pragma once

#include <stdint.h>

#include "Gen6/records/GLDInterface.h"

struct GLDSharedRec;
struct GLDTextureRec;

// The largest width, height and depth of a loaded image level 0.
enum : uint32_t
{
    kGLRTextureMaxSize = 8192,
};

// Layout block of kinds 8 and 9.
enum : uint32_t
{
    kGLRLevelRecordBytes = 40,
    kGLRLevelRecordsPerFace = 14,
    kGLRFaceRecordBytes = kGLRLevelRecordsPerFace * kGLRLevelRecordBytes, // 560
    kGLRLayoutDataOffset = 0xD20,
    kGLRLayoutSliceTable = 0xD24,
};

// One level record of the layout block.
struct __attribute__((packed, aligned(4))) GLRLevelRecord
{
    uint64_t address;     // 0x00: the level's first texel
    uint32_t sliceOffset; // 0x08: bytes from the slice table
    uint32_t zero0C;
    uint32_t firstPitch; // 0x10
    uint32_t zero14;
    uint32_t rowPitch; // 0x18
    uint16_t width;    // 0x1C
    uint16_t height;
    uint16_t depth;
    uint16_t bytesPerPixel;
    uint16_t hardwareFormat;
    uint16_t tiling;
};
static_assert(sizeof(GLRLevelRecord) == kGLRLevelRecordBytes, "level record size");

GLRLevelRecord* glrLayoutLevelRecord(void* layoutBlock, uint32_t face, uint32_t level);

extern "C" GLD_EXPORT int gldLoadTexture(GLDSharedRec* shared, GLDTextureRec* texture);
extern "C" GLD_EXPORT int gldModifyTexture(GLDSharedRec* shared, GLDTextureRec* texture, uint32_t flags);
extern "C" GLD_EXPORT int gldIsTextureResident(GLDSharedRec* shared, GLDTextureRec* texture);
extern "C" GLD_EXPORT int gldSyncTexture(GLDSharedRec* shared, GLDTextureRec* texture);

int glrLoadShrSysTexture(GLDSharedRec* shared, GLDTextureRec* texture);

bool glrGetKernelTextureSurface(GLDSharedRec* shared, GLDTextureRec* texture, uint32_t bufferCode);
bool glrGetKernelTextureIOSurface(GLDSharedRec* shared, GLDTextureRec* texture, uint32_t value,
                                  uint32_t bytesPerPixel);
bool glrGetKernelTextureAGPRef(GLDSharedRec* shared, GLDTextureRec* texture, uint64_t data, uint64_t base,
                               uint32_t length);
bool glrGetKernelTextureStandard(GLDSharedRec* shared, GLDTextureRec* texture, uint32_t objectBytes,
                                 uint32_t dataBytes, uint32_t pitch, uint32_t bytesPerPixel, uint32_t pitch2);
bool glrGetKernelTextureOutOfLine(GLDSharedRec* shared, GLDTextureRec* texture, uint32_t objectBytes,
                                  uint32_t dataBytes, uint32_t pitch, uint32_t bytesPerPixel, uint64_t address,
                                  uint32_t length);

// The buffer code of a drawable-bound texture (colour or depth).
uint32_t glrDrawableBufferCode(uint32_t drawableBuffer, bool depthTexture, bool auxiliaryDepth);

extern "C" void glrFlushMemoryForIn(void* ignored, void* address, uint64_t length);

// The records of a context's data-buffer manager (Gen6/buffers/DataBufferManager.h): its vertex-data
// areas and its two rings of memory-buffer lists, each list one kernel object cut into equal items.
#pragma once

#include <stdint.h>

#include "GHAL3D/base/Types.h"

struct sIOClientShared;

namespace GHAL3D
{
class CConstantBufferResource;
class CVertexBufferResource;
} // namespace GHAL3D

enum : uint32_t
{
    kGLRMemoryBufferLists = 8,
    kGLRScratchItems = 64,
    kGLRScratchItemBytes = 16384,
    kGLRScratchItemTag = 0x12141990,
    kGLRConstantItems = 64,
    kGLRConstantItemBytes = 8192,
    kGLRMemoryBufferListSlack = 4096, // bytes past the items in every list's object
    kGLRVertexAreaReserve = 64,       // bytes of each vertex-data area that are not used
    kGLRVertexAreaAlignment = 16,
    kGLRVertexGroup = 12, // an area holds a whole number of groups of this many vertices
    kGLRContextSelectorVertexArea = 13,
    kGLRVertexControlAreaHandle = 36, // u32 of the vertex-data control page
};

// A vertex-data area of the kernel driver and the fill state of the draw path in it.
struct VertexBuffer
{
    uint64_t start; // CPU address, 16-aligned
    uint64_t end;   // start + a whole number of vertex groups of the stride
    uint32_t available;
    uint32_t writeOffset; // bytes
    uint32_t vertexCount;
    uint32_t stride;
    uint8_t fetchOpen;
    GHAL3D::HANDLE_TYPE surfaceState;       // the draw path's view of the area
    GHAL3D::CVertexBufferResource* resource; // the draw path's resource over the area
    uint32_t areaHandle;                     // the driver's handle, from the vertex-data control page
};

// One item of a memory-buffer list. Scratch items carry the tag, their size and their offset;
// constant items their size, offset, HAL resource and surface state.
struct MemoryBufferItem
{
    uint32_t tag; // scratch items: kGLRScratchItemTag
    uint32_t size;
    uint32_t offset; // in the list's object
    uint32_t reserved[2];
    uint64_t cpuAddress;
    GHAL3D::CConstantBufferResource* resource;
    GHAL3D::HANDLE_TYPE surfaceState;
};

struct MemoryBufferList
{
    uint32_t itemCount;
    uint32_t itemSize;
    uint32_t totalSize; // itemCount * itemSize + kGLRMemoryBufferListSlack
    uint32_t identifier;
    uint32_t description[4]; // item size, 1, (item size + 127) / 128, 3
    sIOClientShared* header;
    uint64_t cpuAddress;
    uint32_t port;
    uint64_t address;
    uint64_t mappedSize;
    MemoryBufferItem* items;
    uint32_t nextItem;
};

struct DataBufferManager
{
    VertexBuffer* currentVertexBuffer; // the inline record at creation
    VertexBuffer inlineVertexBuffer;
    uint32_t constantListIndex;
    uint32_t constantListsSinceSubmit; // every submit clears it
    MemoryBufferList* constantLists[kGLRMemoryBufferLists];
    uint32_t scratchIndex;
    MemoryBufferList* scratchLists[kGLRMemoryBufferLists];
};

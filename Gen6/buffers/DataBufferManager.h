// The context's data-buffer manager: the kernel driver's vertex-data areas for immediate-mode
// vertices, and the two rings of eight memory-buffer lists (constant buffers and scratch staging
// memory), each list one kernel object cut into equal items that are reused once the GPU has
// passed the list's stamp. Hardware start-up makes the manager; glrDestroyGHAL frees it.
#pragma once

#include <stdint.h>

#include "GHAL3D/base/Types.h"

struct GLDContextRec;
struct GLDSharedRec;
struct sIOClientShared;
class GhalInterface;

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

extern "C" uint32_t g575InitDataBufferManager(GLDContextRec* context, DataBufferManager* manager,
                                              GhalInterface* client);
// Frees every list (constant items' resources and surface states first). The manager's own memory
// stays with the caller.
extern "C" void g575FreeDataBufferManager(GLDContextRec* context, DataBufferManager* manager);

// Memory-buffer lists. InitMemoryBufferList leaves what it made in the list for FreeMemoryBufferList
// also when it fails.
uint32_t InitMemoryBufferList(GLDContextRec* context, MemoryBufferList* list, uint32_t count, uint32_t itemSize);
// Waits (context selector 7) while the list's stamp is not done.
void FinishMemoryBuffer(GLDContextRec* context, MemoryBufferList* list);
// The item at the next index, which advances; null when size exceeds an item. The caller checks
// that an item is left.
MemoryBufferItem* GetNextMemoryBufferItem(GLDContextRec* context, MemoryBufferList* list, uint32_t size);
// A new zeroed list record; null when there is no memory.
MemoryBufferList* glrAllocMemoryBufferList();
uint32_t FreeMemoryBufferList(GLDContextRec* context, MemoryBufferList* list);

// Drops the plug-in's user on an object of g575CreateTempTexture (a refused release is asked once
// more) and, unless the driver refuses it again (the object then stays ours), unmaps its memory. true
// when the user is gone.
bool glrReleaseTempObject(GLDSharedRec* shared, sIOClientShared* header, uint64_t address, uint64_t size,
                          uint32_t port);

// The scratch ring.
uint32_t GetScratchBufferList(GLDContextRec* context, DataBufferManager* manager);
// The current scratch list while it has items left, else the next one; null when no list could be
// made.
MemoryBufferList* GetNewScratchBufferList(DataBufferManager* manager, GLDContextRec* context);
uint32_t GetScratchItemSize(DataBufferManager* manager, GLDContextRec* context);
// CPU address of a scratch item for size bytes, with its offset in the list's object, and one user
// on that object; 0 (offset 0) when size exceeds an item or no item can be had.
void* GetOffsetIntoScratchBuffer(DataBufferManager* manager, GLDContextRec* context, uint32_t size,
                                 uint32_t* offset);
uint32_t GetKernelHandleForScratchBuffer(DataBufferManager* manager);
uint32_t SetScratchBufferPitch(GLDContextRec* context, uint32_t pitch);

// A new vertex-data area for vertices of stride bytes in the current record. 0 when the stride is 0
// (nothing changes); otherwise 1, the record left empty when the driver gave no area.
uint32_t GetNewVertexBufferFromKernel(DataBufferManager* manager, GLDContextRec* context, uint32_t stride);

// Constant buffers: the next item's CPU address and surface state; both null for a request above an
// item or when no list can be had.
extern "C" void g575GetConstantBuffer(DataBufferManager* dataBuffers, GLDContextRec* context, uint32_t unused,
                                      uint32_t bytes, void** cpu, GHAL3D::HANDLE_TYPE* state);

// The context's data-buffer manager (its records: Gen6/records/DataBufferRec.h): the kernel driver's
// vertex-data areas for immediate-mode vertices, and the two rings of eight memory-buffer lists
// (constant buffers and scratch staging memory), each list one kernel object cut into equal items that
// are reused once the GPU has passed the list's stamp. Hardware start-up makes the manager;
// glrDestroyGHAL frees it.
#pragma once

#include <stdint.h>

#include "GHAL3D/base/Types.h"
#include "Gen6/records/DataBufferRec.h"

struct GLDContextRec;
struct GLDSharedRec;
struct sIOClientShared;
class GhalInterface;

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

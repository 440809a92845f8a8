// GhalInterface, the HAL's client, as the HAL sees it: the GL layer lends command buffers and GPU
// memory, writes patch headers and tokens, and gives the workaround table through the first field.
// The GL layer defines the operations; the HAL's own tests link a test client in their place.
#pragma once

#include "GHAL3D/base/Result.h"

#include <stddef.h>
#include <stdint.h>

struct GLDContextRec;

namespace kSTD
{
template <class T, class Alloc>
class CArray;
template <class Alloc>
class CBuffer;
} // namespace kSTD

namespace GHAL3D
{
class CAllocator;
} // namespace GHAL3D

// One binding-table group of the streamed-resource slot table (seven groups): the number of surfaces
// and the group's slot word. The patch header writes a group only when both are non-zero.
struct SSHSlots
{
    uint32_t count;
    uint32_t mask;
};
static_assert(sizeof(SSHSlots) == 8, "two 32-bit words");

// The streamed-resource slot table and the streamed-resource list (16-byte surface records, the
// groups one after the other) that the binding-table patch header reads.
using CSSHSlotTable = kSTD::CArray<SSHSlots, GHAL3D::CAllocator>;
using CStreamedResourceList = kSTD::CBuffer<GHAL3D::CAllocator>;

// One record of the streamed-resource list: the surface state's offset from the surface-state base
// (the word its binding-table entry holds), then the allocation handle of the surface's resource.
struct SStreamedResourceRecord
{
    uint32_t bindingTableEntry;
    uint32_t unused; // not written
    uint64_t allocationHandle;
};
static_assert(sizeof(SStreamedResourceRecord) == 16, "16-byte records");

// Size of the device's workaround table.
constexpr uint32_t kWorkaroundTableSize = 70;

class GhalInterface
{
public:
    // Fields, in order. The HAL reads the workaround table through the first one.
    uint8_t* m_pWaTable;           // the context's 70-byte workaround table
    GLDContextRec* m_pContext;     // the owning GL context
    uint32_t m_PipeControlAddress; // pending pipe-control info, 0 = none
    uint64_t m_PipeControlValue;

    // Command buffers. getCommandBuffer hands the current buffer over and takes the next one: 0
    // success, 1 no context, 2 the driver refused. The size is in bytes.
    uint32_t getCommandBuffer(uint8_t** commands, uint8_t** firstToken, uint32_t* stamp, uint32_t* size);
    // Ends the buffer at the cursor with an end token of the given submit type.
    void writeEndToken(uint8_t* cursor, uint8_t type);
    // Stores the pipe-control info that the next end of buffer carries.
    void setPipeControlInfo(uint32_t address, uint64_t value);

    // GPU-visible memory. Handles are the client's records; results are true on success.
    bool allocateHeap(uint32_t size, void** cpuAddress, void** handle);
    bool allocateVertexHeap(uint32_t size, void** cpuAddress, void** handle, uint32_t* objectId);
    bool allocateQueryHeap(uint32_t size, void** cpuAddress, void** handle, uint32_t* objectId);
    bool deallocateHeap(void** handle);
    void incrementVertexBufferRefCount(void* heap);
    bool allocatePipeControlPage(uint32_t size, uint64_t* gpuAddress, void** cpuAddress, void** handle);
    bool deallocatePipeControlPage(void** handle);
    bool allocateSeparateStencilBuffer(uint32_t width, uint32_t height, uint32_t samples, void** handle,
                                       uint64_t* gpuAddress);
    bool allocateHeirDepthBuffer(uint32_t width, uint32_t height, uint32_t samples, void** handle,
                                 uint64_t* gpuAddress);
    bool deallocateSeparateStencilBuffer(void* record);
    bool deallocateHeirDepthBuffer(void* record);

    // Other services.
    uint8_t* getWaTable();
    bool CheckTimeStamp(uint32_t stamp);
    // Waits in the kernel driver until the buffer of the stamp has completed; false when the driver's
    // wait fails (a stamp not handed over, a GPU that stays busy past the driver's time-out).
    bool WaitTimeStamp(uint32_t stamp);
    // Binds the current state context's pipeline and writes its state; the result of the sync.
    GHAL3D::RETVAL glrSyncState();
    void FlushCommandBuffer();
    void* ClearGetVertexBuffer(uint32_t count, uint32_t stride, uint32_t* surfaceWord, uint32_t* offset);
    void ResetVertexEnd();
    void notifyHiZSwitch(bool hizOn, bool cancel);
    bool HasNonZeroOffset(void* renderTarget);
    void unbindHiZStencilBuffer(uint8_t opcode, void* resource);

    // Token writers: a token at the cursor and a patch entry with n payload dwords, whose address is
    // handed back in 'payload'. They return the cursor just past the token.
    uint8_t* writeGeneralStateSizeToken(uint8_t* cursor, uint32_t n, uint8_t*& payload);
    uint8_t* writeBindingTablePointersToken(uint8_t* cursor, uint32_t n, uint8_t*& payload);
    uint8_t* writeDrawingRectangleToken(uint8_t* cursor, uint32_t n, uint8_t*& payload);
    uint8_t* writeStoreDataImmediateToken(uint8_t* cursor, uint32_t n, uint8_t*& payload);
    uint8_t* writeVertexBufferToken(uint8_t* cursor, uint32_t n, uint8_t*& payload);
    // Whether a token writer's payload is a patch entry the driver reads (not the discard area of an
    // entry that could not be written): only such an entry's objects take a user for the buffer.
    bool isPatchPayloadWritten(const uint8_t* payload) const;
    uint8_t* writeIndexBufferToken(uint8_t* cursor, void* heap, uint32_t n, uint8_t*& payload);
    uint8_t* writeStoreRegisterToMemoryToken(uint8_t* cursor, void* heap, uint32_t n, uint8_t*& payload);
    uint8_t* writeLoadRegisterImmediateToken(uint8_t* cursor, void* heap, uint32_t n, uint8_t*& payload);
    uint8_t* writeHardwareCountersToken(uint8_t* cursor, void* heap, uint32_t n, uint8_t*& payload);
    uint8_t* writePipeControlToken(uint8_t* cursor, void* heap, uint32_t n, uint8_t*& payload);

    // Patch headers: a null resource leaves the cursor unchanged and writes nothing.
    uint8_t* writeIndirectStateBaseAddressPatchHeader(uint8_t* cursor, void* heapA, void* heapB, void* heapC,
                                                      uint32_t n, uint8_t*& payload);
    uint8_t* writeIndirectStateBaseAddressPatchHeader(uint8_t* cursor, void* heapA, void* heapB, uint32_t n,
                                                      uint8_t*& payload);
    uint8_t* writeDepthBufferPatchHeader(uint8_t* cursor, void* renderTarget, uint32_t word1, uint32_t word2);
    uint8_t* writeClearColorBufferPatchHeader(uint8_t* cursor, void* renderTarget, uint32_t flags);
    uint8_t* writeStencilBufferPatchHeader(uint8_t* cursor, void* stencilRecord);
    uint8_t* writeHeirDepthBufferPatchHeader(uint8_t* cursor, void* hierDepthRecord);
    // One 64-byte-aligned header per group of the slot table that holds surfaces, with the surfaces of
    // the list; a null table or list writes nothing.
    uint8_t* writeBindingTablePatchHeader(uint8_t* cursor, CSSHSlotTable* slots, CStreamedResourceList* list);

    // Sizes the HAL reserves for the headers (bytes, worst case).
    uint32_t getIndirectStateBaseAddressPatchHeaderSize(void* heapA, void* heapB, void* heapC);
    uint32_t getIndirectStateBaseAddressPatchHeaderSize(void* heapA, void* heapB);
    uint32_t getDepthBufferPatchHeaderSize(void* renderTarget);
    uint32_t getStencilBufferPatchHeaderSize(void* stencilRecord);
    uint32_t getHeirDepthBufferPatchHeaderSize(void* hierDepthRecord);
    uint32_t getBindingTablePatchHeaderSize(CSSHSlotTable* slots);
    uint32_t getDrawingRectanglePatchHeaderSize();
    uint32_t getVertexBufferPatchHeaderSize();
    uint32_t getIndexBufferPatchHeaderSize(void* heap);

    // Dirty tests: whether a header must be written again.
    bool isIndirectStateBaseAddressDirty(void* heapA, void* heapB, void* heapC);
    bool isIndirectStateBaseAddressDirty(void* heapA, void* heapB);
    bool isDepthBufferDirty(void* renderTarget);
    bool isStencilBufferDirty(void* stencilRecord);
    bool isHeirDepthBufferDirty(void* hierDepthRecord);
};

static_assert(offsetof(GhalInterface, m_pWaTable) == 0, "the workaround table is the first field");

namespace GHAL3D
{

// Workaround b.k: bit k of byte b of the table that the client's first field points to. A missing
// client or table, or a byte beyond the table, reads as clear.
inline bool IsWorkaroundSet(const GhalInterface* client, uint32_t byte, uint32_t bit)
{
    if (client == nullptr || client->m_pWaTable == nullptr || byte >= kWorkaroundTableSize || bit > 7)
    {
        return false;
    }
    return ((client->m_pWaTable[byte] >> bit) & 1u) != 0;
}

} // namespace GHAL3D

// CResourceStreamManager: one GPU buffer filled linearly from front to back with client data; when a
// request no longer fits, the buffer is handed to the resource manager for deferred deletion (the GPU may
// still read it) and a new, empty one takes its place.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/LinearAllocator.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

class CPrivateResourceManager;

class CResourceStreamManager : public kSTD::CObject<CAllocator>
{
public:
    // Addresses handed out by the fill allocator start here, so that 0 means "does not fit".
    static constexpr uint64_t kAllocatorBase = 0x80000000ull;

    typedef kSTD::CLinearAllocator<CAllocator> CFillAllocator;

    static RETVAL Create(PRIVATE_RESOURCE_TYPE type, uint32_t streamSize, CPrivateResourceManager* manager,
                         CResourceStreamManager*& out);
    static void Delete(CResourceStreamManager*& object) { DeleteObject(object); }

    // Releases the allocator and the current buffer at once.
    ~CResourceStreamManager() override;
    RETVAL Initialize();

    // Places n bytes at the alignment in the current buffer, replacing a full one: 1 with the buffer and
    // the offset; 2 (no buffer) for a request larger than the stream; else the buffer's creation result.
    RETVAL Allocate(uint32_t n, uint32_t alignment, CPrivateResource*& buffer, uint32_t& offset);
    // Gives the current buffer up (deferred) and resets the fill level; false when there was none.
    bool FreeStream();
    // Gives the current buffer up and sets a new stream size.
    bool ResizeStream(uint32_t size);
    uint32_t GetCurrentAvailableSize() const;
    // Whether a buffer that a handed-over command buffer reads is given up before more is placed in
    // it, until that command buffer's tag completes (the driver watches the whole object it names).
    void SetFenceHandedOver(bool fence) { m_FenceHandedOver = fence ? 1 : 0; }
    // Copies the bytes of data (when not null) to the place that Allocate gave and hands its CPU address
    // to cpu (when given); false when the buffer is not mapped.
    static bool FillBlock(CPrivateResource* buffer, uint32_t offset, const void* data, uint64_t bytes,
                          void** cpu);

    // The binding a buffer of the type is created with.
    static RESOURCE_BINDING BindingOf(PRIVATE_RESOURCE_TYPE type);

    PRIVATE_RESOURCE_TYPE GetType() const { return m_Type; }
    uint32_t GetStreamSize() const { return m_StreamSize; }
    CPrivateResource* GetCurrentBuffer() const { return m_pCurrentBuffer; }
    const CFillAllocator* GetAllocator() const { return m_pAllocator; }

private:
    CResourceStreamManager(PRIVATE_RESOURCE_TYPE type, uint32_t streamSize, CPrivateResourceManager* manager);
    // Unlocks and defers the current buffer and resets the fill level.
    void RetireBuffer();
    // True when the current buffer was placed in by a handed-over command buffer still running.
    bool CurrentBufferRunning();
    // Defers the buffers kept for a running command buffer whose tag has completed since.
    void ReleaseCompletedKept();

    static constexpr uint32_t kKeptBuffers = 8;

    CPrivateResourceManager* m_pResourceManager;
    PRIVATE_RESOURCE_TYPE m_Type;
    CFillAllocator* m_pAllocator;
    CPrivateResource* m_pCurrentBuffer; // one reference
    uint32_t m_StreamSize;
    uint8_t m_FenceHandedOver;
    // Given up while a command buffer that reads them still ran: one reference each.
    CPrivateResource* m_pKept[kKeptBuffers];
};

} // namespace GHAL3D

// The synchronisation a draw runs before its draw command: bind the pipeline with the retries its result
// asks for, then write either the whole state or the dirty state into space the caller reserves. The GL
// layer's draw path and the clear processor's state sync call it with their own command-buffer services.
#pragma once

#include "GHAL3D/base/Result.h"

#include <stdint.h>

namespace GHAL3D
{

class CPublicStateProcessor;

// What the synchronisation needs of its caller.
class CDrawSyncClient
{
public:
    // Hands the command buffer over and starts a new one.
    virtual void FlushCommandBuffer() = 0;
    // The HAL context's memory release; true when something was freed.
    virtual bool FreeSystemMemory() = 0;
    virtual bool FreeVideoMemory() = 0;
    // Room for bytes in the command buffer, or null when there is none.
    virtual unsigned char* ReserveCommandSpace(unsigned bytes) = 0;
    // Commits what the cursor advanced over a reservation.
    virtual void CommitCommandSpace(unsigned char* start, unsigned char* end) = 0;

protected:
    ~CDrawSyncClient() = default;
};

// Most results with flag 16 the binding takes; most binding attempts of any kind.
constexpr uint32_t kMaxVideoMemoryRetries = 3;
constexpr uint32_t kMaxBindAttempts = 8;

// Binds and synchronises. fullSend asks for the whole state (after a flush); a non-zero forcedDirtyMask is
// passed to ForceDirtyState before a dirty-state sync. Returns the binding's last result when it still
// fails after its retries, 4 when no room could be had even after a flush, else success.
RETVAL SyncStateForDraw(CPublicStateProcessor& processor, CDrawSyncClient& client, bool fullSend,
                        unsigned forcedDirtyMask);

// The binding loop alone; 'flushed' tells whether a flush happened, so that the whole state must follow.
RETVAL BindPipelineWithRetries(CPublicStateProcessor& processor, CDrawSyncClient& client, bool& flushed);

} // namespace GHAL3D

// The draw-time synchronisation: the binding's retry rules (flush on 4, free system memory on 8, free video
// memory on 16 at most three times, retry a result without success and failure bits and without those
// flags), each retry bounded,
// and the full or dirty state written into reserved command space.
#include "GHAL3D/state/DrawStateSync.h"

#include "GHAL3D/state/StateProcessor.h"

namespace GHAL3D
{

RETVAL BindPipelineWithRetries(CPublicStateProcessor& processor, CDrawSyncClient& client, bool& flushed)
{
    uint32_t videoResults = 0;
    RETVAL result = RETVAL_FAILURE;
    for (uint32_t attempt = 0; attempt < kMaxBindAttempts; ++attempt)
    {
        result = processor.BindPipeline();
        bool retry = false;
        if ((result & RETVAL_NO_ROOM) != 0)
        {
            client.FlushCommandBuffer();
            flushed = true;
            retry = true;
        }
        if ((result & RETVAL_OUT_OF_MEMORY) != 0)
        {
            retry = client.FreeSystemMemory() || retry;
        }
        if ((result & RETVAL_GPU_MEMORY) != 0)
        {
            ++videoResults;
            const bool freed = client.FreeVideoMemory();
            if (videoResults >= kMaxVideoMemoryRetries)
            {
                return result;
            }
            retry = freed || retry;
        }
        // Neither success nor failure, and no flag that names its own remedy: try again.
        if ((result & (RETVAL_SUCCESS | RETVAL_FAILURE | RETVAL_NO_ROOM | RETVAL_OUT_OF_MEMORY |
                       RETVAL_GPU_MEMORY)) == 0)
        {
            retry = true;
        }
        if (!retry)
        {
            return result;
        }
    }
    return result;
}

namespace
{

bool DirectStateDirty(const CPublicStateProcessor& processor)
{
    const SStateProcessorContext* record = processor.GetStateContext();
    if (record == nullptr || record->DirectStateDirtyFlagsPointer == nullptr)
    {
        return false;
    }
    const uint64_t* words = record->DirectStateDirtyFlagsPointer;
    return (words[0] | words[1] | words[2]) != 0;
}

// Writes into reserved space; false when no room could be had.
bool Write(CPublicStateProcessor& processor, CDrawSyncClient& client, bool full)
{
    const unsigned size = full ? processor.GetSendStateSize() : processor.GetSyncStateSize();
    unsigned char* start = client.ReserveCommandSpace(size);
    if (start == nullptr)
    {
        return false;
    }
    unsigned char* cursor = start;
    if (full)
    {
        processor.SendState(cursor);
    }
    else
    {
        processor.SyncState(cursor);
    }
    client.CommitCommandSpace(start, cursor);
    return true;
}

} // namespace

RETVAL SyncStateForDraw(CPublicStateProcessor& processor, CDrawSyncClient& client, bool fullSend,
                        unsigned forcedDirtyMask)
{
    bool flushed = false;
    const RETVAL bound = BindPipelineWithRetries(processor, client, flushed);
    if (Failed(bound))
    {
        return bound;
    }
    const bool full = fullSend || flushed;
    if (!full)
    {
        processor.ValidateState();
        if (forcedDirtyMask != 0)
        {
            processor.ForceDirtyState(forcedDirtyMask);
        }
        if (!DirectStateDirty(processor))
        {
            return RETVAL_SUCCESS;
        }
        if (Write(processor, client, false))
        {
            return RETVAL_SUCCESS;
        }
    }
    else if (Write(processor, client, true))
    {
        return RETVAL_SUCCESS;
    }
    // No room: a new buffer takes the whole state, once.
    client.FlushCommandBuffer();
    return Write(processor, client, true) ? RETVAL_SUCCESS : RETVAL_NO_ROOM;
}

} // namespace GHAL3D

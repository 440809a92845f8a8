// The command space the GL layer reserves and submits through: the HAL context's command transport
// as the GL layer calls it (reserve, give back, flush, emptiness, query writes). A context holds one.
#pragma once

#include <stdint.h>

class GLRCommandTransport
{
public:
    virtual ~GLRCommandTransport() = default;
    // Opens a reservation of bytes at the cursor; false (out untouched) when there is no room.
    virtual bool GetSpace(uint32_t bytes, uint8_t** cursor) = 0;
    // Commits the open reservation less the unused tail and closes it.
    virtual void PutSpace(uint32_t unused) = 0;
    // Ends the buffer with an end token of endType, hands it over and takes the next one. Answers
    // the transport's flags (bit 0: success).
    virtual uint32_t FlushCommandBuffer(uint32_t flushKind, uint8_t endType) = 0;
    // No commands committed in the current buffer.
    virtual bool IsCmdBufEmpty() = 0;
    // The query writes at the state processor's bound query buffer; the transport's result flags
    // (bit 0 success, bit 1 failure, bit 2 no room). Without query support: failure.
    virtual uint32_t SendOcclusionQuery(uint64_t) { return 2; }
    virtual uint32_t SendTimerQuery(uint64_t) { return 2; }
};

// The command transport: owns the command buffer the HAL context is filling and the context's command
// processor. Writers reserve space, write at the returned cursor and hand back what they did not use; a
// flush ends the buffer with the pipeline tag and the end token and takes the next one from the client.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/Types.h"
#include "GHAL3D/core/CommandProcessor.h"
#include "GHAL3D/core/CommandTypes.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <stdint.h>

class GhalInterface;

namespace GHAL3D
{

class CContext;

class CPublicCommandTransport : public kSTD::CObject<CAllocator>
{
public:
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }
};

class CPrivateCommandTransport : public CPublicCommandTransport
{
public:
    // Bytes every buffer keeps back for the pipeline tag and the end token.
    static constexpr uint32_t kReserve = 72;

    explicit CPrivateCommandTransport(CContext* context = nullptr);
    // Nulls the context and releases the command processor; the buffer belongs to the client.
    ~CPrivateCommandTransport() override;

    // Creates the transport of the context, takes the first reference and initialises it.
    static RETVAL Create(CContext* context, CPrivateCommandTransport*& out);
    static void Delete(CPrivateCommandTransport*& object) { DeleteObject(object); }

    virtual uint32_t Activate() { return 0; }
    // Free bytes less the reserve.
    virtual uint32_t GetAvailableSpace();
    // Opens a reservation of n bytes at the cursor: 1, or 4 when it does not fit beside the reserve.
    virtual RETVAL GetSpace(uint32_t n, uint8_t*& out);
    // Commits the reservation minus its unused tail and closes it.
    virtual RETVAL PutSpace(uint32_t unused);
    // Ends and submits the current buffer and takes the next one; 2 while a reservation is open.
    virtual RETVAL FlushCommandBuffer(FLUSH_TYPE type, uint8_t endFlag);
    virtual uint32_t GetLastTagValue() { return m_Stamp; }
    virtual uint8_t* GetCmdBufJumpHeader() { return m_pJumpHeader; }
    virtual uint8_t* GetCmdBufPtr() { return m_pBufferBase; }
    virtual bool IsCmdBufEmpty() { return m_UsedBytes == 0; }
    virtual RETVAL Present();
    virtual RETVAL SendCompletionQuery(uint64_t value);
    virtual RETVAL SendOcclusionQuery(uint64_t value);
    virtual RETVAL SendTimerQuery(uint64_t value);
    RETVAL Initialize() override;

    // GetSpace without the reserve.
    RETVAL GetSpaceUnsecure(uint32_t n, uint8_t*& out);
    RETVAL AllocateCommandBuffer() { return RETVAL_SUCCESS; }
    RETVAL FreeCommandBuffer() { return RETVAL_SUCCESS; }
    // Before the transport is replaced: drops any open reservation and writes the end token after what
    // was committed, so that the buffer the client hands over next is terminated. The transport holds
    // no buffer afterwards.
    void EndCommandBuffer(uint8_t endFlag);
    // Commits what a writer put between the reservation cursor and 'cursor' and closes the reservation.
    void CommitWritten(const uint8_t* cursor);

    CContext* GetContext() const { return m_pContext; }
    CCommandProcessor* GetCommandProcessor() const { return m_pCommandProcessor; }
    GhalInterface* GetClient() const { return m_pClient; }
    uint32_t GetFreeBytes() const { return m_FreeBytes; }
    uint32_t GetUsedBytes() const { return m_UsedBytes; }
    uint32_t GetReservedBytes() const { return m_ReservedBytes; }
    uint8_t* GetCursor() const { return m_pBufferBase != nullptr ? m_pBufferBase + m_UsedBytes : nullptr; }

protected:
    // Asks the client for the next buffer; false (and no room) when it supplies none.
    bool TakeBuffer();
    // The reservation of step 4 of a flush: 4 when t bytes do not fit, without the reserve.
    RETVAL ReserveUnsecure(uint32_t n);

    CContext* m_pContext;                   // owner
    CCommandProcessor* m_pCommandProcessor; // owned; one reference
    uint8_t* m_pJumpHeader;
    uint8_t* m_pBufferBase;
    GhalInterface* m_pClient;
    uint32_t m_FreeBytes;
    uint32_t m_UsedBytes;
    GMMTAG m_Stamp;
    uint8_t* m_pReservationCursor;
    uint32_t m_RequestedBytes;
    uint32_t m_ReservedBytes;
};

} // namespace GHAL3D

// CPrivateCommandTransport: reservations, the flush sequence with the pipeline tag and the persistent-heap
// lock, and the small query sequences written into the state processor's query resources.
#include "GHAL3D/core/CommandTransport.h"

#include "GHAL3D/core/ClearProcessorInterface.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/PrimitiveProcessor.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/StateProcessorServices.h"
#include "GHAL3D/core/StateProcessorInterface.h"

namespace GHAL3D
{

namespace
{

// The sum is made in 64 bits but cut back to 32: 5 gives 8, while 0xFFFFFFFE gives 0. Callers with
// an unbounded n have to rule out such values first.
uint32_t RoundUp4(uint32_t n)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(n) + 3) & ~uint64_t(3));
}

void ResetIndirectStateOf(CContext* context)
{
    if (context != nullptr && context->GetStateProcessor() != nullptr)
    {
        context->GetStateProcessor()->ResetIndirectState();
    }
}

} // namespace

CPrivateCommandTransport::CPrivateCommandTransport(CContext* context)
    : m_pContext(context), m_pCommandProcessor(nullptr), m_pJumpHeader(nullptr), m_pBufferBase(nullptr),
      m_pClient(nullptr), m_FreeBytes(0), m_UsedBytes(0), m_Stamp(0), m_pReservationCursor(nullptr),
      m_RequestedBytes(0), m_ReservedBytes(0)
{
}

CPrivateCommandTransport::~CPrivateCommandTransport()
{
    m_pContext = nullptr;
    CCommandProcessor::Delete(m_pCommandProcessor);
}

RETVAL CPrivateCommandTransport::Create(CContext* context, CPrivateCommandTransport*& out)
{
    return CreateWithOwner<CPrivateCommandTransport>(context, out);
}

// Replaces the buffer base, jump header, stamp and free count, but leaves m_UsedBytes to the
// caller, which must zero it before the next reservation. On failure the free count is 0, so
// GetSpace refuses every request.
bool CPrivateCommandTransport::TakeBuffer()
{
    // Whatever comes back, nothing may point into the buffer handed over any more.
    if (m_pContext != nullptr && m_pContext->GetPrimitiveProcessor() != nullptr)
    {
        m_pContext->GetPrimitiveProcessor()->NotifyNewCommandBuffer();
    }
    uint32_t size = 0;
    if (m_pClient == nullptr ||
        m_pClient->getCommandBuffer(&m_pBufferBase, &m_pJumpHeader, &m_Stamp, &size) != 0)
    {
        m_FreeBytes = 0;
        return false;
    }
    m_FreeBytes = size;
    return true;
}

RETVAL CPrivateCommandTransport::Initialize()
{
    RETVAL result = CPublicCommandTransport::Initialize();
    if (Failed(result))
    {
        return result;
    }
    result = CCommandProcessor::Create(this, m_pCommandProcessor);
    if (Failed(result))
    {
        return result;
    }
    m_pClient = m_pContext->GetClient();
    // A missing first buffer is no failure: every request fails for want of room until a flush.
    TakeBuffer();
    m_UsedBytes = 0;
    return result;
}

uint32_t CPrivateCommandTransport::GetAvailableSpace()
{
    // The reserve is kept back for the flush, which writes its pipeline tag and end token behind
    // the last command. With 100 bytes free, callers see 28; with 72 or fewer they see 0.
    return m_FreeBytes > kReserve ? m_FreeBytes - kReserve : 0;
}

// A refusal here returns before out or the reservation fields are touched, so callers set their
// cursor to null beforehand.
RETVAL CPrivateCommandTransport::GetSpace(uint32_t n, uint8_t*& out)
{
    // In 64 bits: n + 72 must not wrap.
    if (static_cast<uint64_t>(n) + kReserve > m_FreeBytes)
    {
        return RETVAL_NO_ROOM;
    }
    return GetSpaceUnsecure(n, out);
}

// Opens a reservation without holding back the reserve. Nothing counts as used until PutSpace, so
// a second call before that hands out the same address again.
RETVAL CPrivateCommandTransport::GetSpaceUnsecure(uint32_t n, uint8_t*& out)
{
    out = nullptr;
    m_RequestedBytes = n;
    m_ReservedBytes = 0;
    // The overflow test has to come before RoundUp4: 0xFFFFFFFE would round to 0 and pass the room
    // test.
    if (m_pBufferBase == nullptr || static_cast<uint64_t>(n) + 3 > 0xFFFFFFFFull ||
        m_FreeBytes < RoundUp4(n))
    {
        return RETVAL_NO_ROOM;
    }
    out = m_pReservationCursor = m_pBufferBase + m_UsedBytes;
    m_ReservedBytes = RoundUp4(n);
    return RETVAL_SUCCESS;
}

// Closes the reservation and keeps all but the unused tail. The count is taken from the requested
// size, not the rounded one: 96 requested with 36 unused commits 60. An unused count at or above
// the request commits nothing.
RETVAL CPrivateCommandTransport::PutSpace(uint32_t unused)
{
    if (m_ReservedBytes != 0)
    {
        const uint32_t committed = unused < m_RequestedBytes ? m_RequestedBytes - unused : 0;
        m_pReservationCursor += committed;
        m_FreeBytes -= committed;
        m_UsedBytes += committed;
    }
    m_pReservationCursor = nullptr;
    m_RequestedBytes = 0;
    m_ReservedBytes = 0;
    return RETVAL_SUCCESS;
}

// The cursor must come from the reservation now open, as the length is measured from its start. At
// most the requested size is committed, so a writer must not go past what it reserved.
void CPrivateCommandTransport::CommitWritten(const uint8_t* cursor)
{
    const uint32_t written = static_cast<uint32_t>(cursor - m_pReservationCursor);
    PutSpace(written < m_RequestedBytes ? m_RequestedBytes - written : 0);
}

// Works like GetSpaceUnsecure but returns no pointer; the flush reads m_pReservationCursor
// instead. It may use the reserve that GetSpace holds back.
RETVAL CPrivateCommandTransport::ReserveUnsecure(uint32_t n)
{
    m_RequestedBytes = n;
    m_ReservedBytes = 0;
    if (m_pBufferBase == nullptr || m_FreeBytes < RoundUp4(n))
    {
        return RETVAL_NO_ROOM;
    }
    m_pReservationCursor = m_pBufferBase + m_UsedBytes;
    m_ReservedBytes = RoundUp4(n);
    return RETVAL_SUCCESS;
}

RETVAL CPrivateCommandTransport::FlushCommandBuffer(FLUSH_TYPE, uint8_t endFlag)
{
    // An open reservation has bytes not yet counted in m_UsedBytes, and the end token would be
    // written over them.
    if (m_ReservedBytes != 0)
    {
        return RETVAL_FAILURE;
    }
    CPrivateResourceManager* manager = m_pContext != nullptr ? m_pContext->GetResourceManager() : nullptr;
    // A failed unlock does not stop the flush; it only makes the state processor drop its indirect
    // state.
    if (manager != nullptr && !manager->UnlockPersistentResources())
    {
        ResetIndirectStateOf(m_pContext);
    }
    RETVAL result = RETVAL_SUCCESS;
    RETVAL tagResult = RETVAL_SUCCESS;
    if (m_pBufferBase != nullptr)
    {
        const uint32_t t = m_pCommandProcessor != nullptr ? m_pCommandProcessor->GetPipelineControlSize_MAC() : 0;
        tagResult = ReserveUnsecure(t);
        // The reserved size is tested rather than tagResult, because a tag size of 0, as without a
        // command processor, reserves successfully but leaves no room to write.
        if (m_ReservedBytes != 0)
        {
            uint8_t* cursor = m_pReservationCursor;
            if (manager != nullptr)
            {
                manager->SendPipelineTag(cursor, false);
            }
            // The tag writer advanced the cursor by what it wrote: commit exactly that.
            CommitWritten(cursor);
            result = RETVAL_SUCCESS;
        }
        else
        {
            // Commits nothing and clears the request left by the failed reservation.
            PutSpace(t);
            result = RETVAL_NO_ROOM | RETVAL_FAILURE;
        }
        if (m_pClient != nullptr)
        {
            // Must come before TakeBuffer, which replaces m_pBufferBase. The token is written even
            // when the tag did not fit, so the commands already committed are still ended.
            m_pClient->writeEndToken(m_pBufferBase + m_UsedBytes, endFlag);
        }
        if (!TakeBuffer())
        {
            result = (result & ~RETVAL_SUCCESS) | RETVAL_OUT_OF_MEMORY;
        }
        if (m_pContext != nullptr && m_pContext->GetClearProcessor() != nullptr)
        {
            m_pContext->GetClearProcessor()->NotifyFlush();
        }
        m_UsedBytes = 0;
        // m_Stamp is by now the one delivered with the new buffer, so this has to follow
        // TakeBuffer. The tag does not advance if it was never written or no new buffer came.
        if (Succeeded(result) && manager != nullptr)
        {
            manager->UpdateTagValues(m_Stamp);
            manager->AdvanceIssuedTag();
        }
    }
    // The lock is taken again only after a successful flush. If it fails, the unlock lets go of
    // what was locked before the indirect state is reset.
    if (Succeeded(result) && manager != nullptr && !manager->LockPersistentResources())
    {
        manager->UnlockPersistentResources();
        ResetIndirectStateOf(m_pContext);
        result = (result & ~RETVAL_SUCCESS) | RETVAL_FAILURE;
    }
    // The flag bits tell how the whole flush went, while the code bits come from the tag
    // reservation alone.
    return (result & RETVAL_FLAGS_MASK) | (tagResult & RETVAL_CODE_MASK);
}

// Ends the buffer without asking for another. With the base null and no free bytes, later requests
// fail, and a later flush skips its buffer part.
void CPrivateCommandTransport::EndCommandBuffer(uint8_t endFlag)
{
    PutSpace(m_RequestedBytes); // an open reservation commits nothing
    if (m_pBufferBase != nullptr && m_pClient != nullptr)
    {
        m_pClient->writeEndToken(m_pBufferBase + m_UsedBytes, endFlag);
    }
    m_pBufferBase = nullptr;
    m_pJumpHeader = nullptr;
    m_FreeBytes = 0;
}

RETVAL CPrivateCommandTransport::Present()
{
    CStateProcessorInterface* state = m_pContext != nullptr ? m_pContext->GetStateProcessor() : nullptr;
    return state != nullptr ? state->Present() : RETVAL_FAILURE;
}

RETVAL CPrivateCommandTransport::SendCompletionQuery(uint64_t value)
{
    SQueryResource query = {};
    CStateProcessorServices* services = StateServicesOf(m_pContext);
    if (services == nullptr || !services->GetCompletionQueryResource(query) || m_pCommandProcessor == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // The handle-form store takes 32 bytes, its 28-byte command included, so the published 20
    // bytes of the address form would be too few. Under workaround 15.0 the writer adds 32 bytes
    // of no-operation before or after it, hence 64.
    const uint32_t storeSize = IsWorkaroundSet(m_pClient, 15, 0) ? 64 : 32;
    uint8_t* cursor = nullptr;
    const RETVAL result = GetSpace(m_pCommandProcessor->GetFlushSize_MAC() + storeSize, cursor);
    if (Failed(result))
    {
        return result;
    }
    m_pCommandProcessor->SendFlush(cursor, FLUSH_COMPLETION_QUERY_MASK);
    m_pCommandProcessor->SendStoreDataImmediate(cursor, query.PageHandle, query.Offset, value);
    CommitWritten(cursor);
    return result;
}

namespace
{

// Writes two results side by side: the counter picked by operation at the query's offset, and
// value 8 bytes further on. For an offset of 32 they land at 32 and 40.
RETVAL SendQueryPair(CPrivateCommandTransport& transport, CCommandProcessor* processor,
                     CStateProcessorServices* services, FLUSH_TYPE flags, PIPELINE_OPERATION operation,
                     uint64_t value, void (CPrivateCommandTransport::*commit)(const uint8_t*))
{
    SQueryResource query = {};
    if (services == nullptr || !services->GetOcclusionQueryResource(query) || processor == nullptr)
    {
        return RETVAL_FAILURE;
    }
    uint8_t* cursor = nullptr;
    // Both commands use the address form, so the size without relocation applies.
    const RETVAL result = transport.GetSpace(2 * processor->GetPipelineControlSize_MAC(), cursor);
    if (Failed(result))
    {
        return result;
    }
    const void* address = reinterpret_cast<const void*>(static_cast<uintptr_t>(query.GpuAddress));
    processor->SendPipelineControl(cursor, flags, operation, 0, address, query.Offset);
    processor->SendPipelineControl(cursor, 0, PIPELINE_OPERATION_WRITE_IMMEDIATE, value, address,
                                   query.Offset + 8);
    (transport.*commit)(cursor);
    return result;
}

} // namespace

// The depth stall goes with the first command, which writes the depth count; the one that writes
// value carries no flags.
RETVAL CPrivateCommandTransport::SendOcclusionQuery(uint64_t value)
{
    return SendQueryPair(*this, m_pCommandProcessor, StateServicesOf(m_pContext), FLUSH_DEPTH_STALL,
                         PIPELINE_OPERATION_WRITE_DEPTH_COUNT, value, &CPrivateCommandTransport::CommitWritten);
}

// The timestamp also goes into the resource that GetOcclusionQueryResource supplies, so this fails
// whenever that one is unavailable.
RETVAL CPrivateCommandTransport::SendTimerQuery(uint64_t value)
{
    return SendQueryPair(*this, m_pCommandProcessor, StateServicesOf(m_pContext), 0,
                         PIPELINE_OPERATION_WRITE_TIMESTAMP, value, &CPrivateCommandTransport::CommitWritten);
}

} // namespace GHAL3D

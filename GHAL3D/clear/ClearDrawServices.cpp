// CContextClearDrawServices: the drawn operations' uploads, syncs, primitives, pipe controls and command
// space, through the HAL context's objects.
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/clear/ClearProcessor.h"
#include "GHAL3D/core/CommandProcessor.h"
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrimitiveProcessor.h"
#include "GHAL3D/core/VertexFetchStream.h"

namespace GHAL3D
{

namespace
{

// Follows context to transport to command processor and yields null when the context or transport
// is null, so the pipe-control methods below need only one test.
CCommandProcessor* CommandProcessorOf(CContext* context)
{
    CPrivateCommandTransport* transport = context != nullptr ? context->GetCommandTransport() : nullptr;
    return transport != nullptr ? transport->GetCommandProcessor() : nullptr;
}

} // namespace

// The stream is looked up through the owner on each call. Without one the answer is
// RETVAL_FAILURE, and SendRectangle then stops before it synchronises or collects anything.
RETVAL CContextClearDrawServices::UploadVertices(const void* vertices, unsigned stride, unsigned count)
{
    CContext* context = m_Owner.GetContext();
    CPrivateVertexFetchStream* stream = context != nullptr ? context->GetVertexFetchStream() : nullptr;
    if (stream == nullptr)
    {
        return RETVAL_FAILURE;
    }
    return stream->SetVertexBuffer(0, vertices, stride, count, nullptr);
}

// Hands the client's result back unchanged, unlike CPrivateClearProcessor::SyncState, which drops
// it: SendRectangle and SendPipelineControl both stop when this one fails.
RETVAL CContextClearDrawServices::SyncState()
{
    GhalInterface* client = m_Owner.GetClient();
    return client != nullptr ? client->glrSyncState() : RETVAL_FAILURE;
}

// Answers 0 without a primitive processor. WriteRectangleList refuses that same case, so a
// reservation of zero bytes is never written to.
unsigned CContextClearDrawServices::GetPrimitiveSize() const
{
    CPrivatePrimitiveProcessor* primitive = m_Owner.PrimitiveProcessor();
    return primitive != nullptr ? primitive->GetPrimitiveSize_MAC() : 0;
}

RETVAL CContextClearDrawServices::WriteRectangleList(unsigned char*& cursor, unsigned count)
{
    CPrivatePrimitiveProcessor* primitive = m_Owner.PrimitiveProcessor();
    if (primitive == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // The command's own answer is not examined: the room for it was taken already.
    primitive->SendPrimitive(cursor, 20, 0, count, 0, 1, 0, 0);
    return RETVAL_SUCCESS;
}

// The 0 for a missing processor pairs with the refusal in WritePipelineControl, as with the
// primitive size above.
unsigned CContextClearDrawServices::GetPipelineControlSize() const
{
    CCommandProcessor* processor = CommandProcessorOf(m_Owner.GetContext());
    return processor != nullptr ? processor->GetPipelineControlSize_MAC() : 0;
}

RETVAL CContextClearDrawServices::WritePipelineControl(unsigned char*& cursor, uint32_t flushType)
{
    CCommandProcessor* processor = CommandProcessorOf(m_Owner.GetContext());
    if (processor == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // As with the rectangle list, the room was reserved beforehand and the call's own answer is
    // not passed on; RETVAL_SUCCESS here means only that a processor was there to take the
    // request.
    processor->SendPipelineControl(cursor, flushType, static_cast<PIPELINE_OPERATION>(0), 0,
                                   static_cast<const void*>(nullptr), 0);
    return RETVAL_SUCCESS;
}

// Has no result to give, so a missing transport is passed over silently; the GetTransportSpace
// call that follows in SendCommandStream reports it.
void CContextClearDrawServices::ActivateTransport()
{
    CContext* context = m_Owner.GetContext();
    if (context != nullptr && context->GetCommandTransport() != nullptr)
    {
        context->GetCommandTransport()->Activate();
    }
}

RETVAL CContextClearDrawServices::GetTransportSpace(unsigned bytes, unsigned char*& cursor)
{
    CContext* context = m_Owner.GetContext();
    if (context == nullptr || context->GetCommandTransport() == nullptr)
    {
        // Nulls the cursor so that a refused caller is not left with an old write position.
        cursor = nullptr;
        return RETVAL_FAILURE;
    }
    return context->GetCommandTransport()->GetSpace(bytes, cursor);
}

// The count is taken from the end of the reservation: 0 commits all of it, and the full reserved
// size commits nothing. SendCommandStream uses both forms, so each reservation it obtains is
// closed.
void CContextClearDrawServices::PutTransportSpace(unsigned unused)
{
    CContext* context = m_Owner.GetContext();
    if (context != nullptr && context->GetCommandTransport() != nullptr)
    {
        context->GetCommandTransport()->PutSpace(unused);
    }
}

} // namespace GHAL3D

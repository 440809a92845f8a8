// CGen4PrivateStateProcessor: the indirect-state stream it makes after its cache, and the stream's
// streamed-resource tables that the binding-table patch header reads.
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"

#include "GHAL3D/state/Gen4StateProcessorStream.h"

namespace GHAL3D
{

RETVAL CGen4PrivateStateProcessor::CreateStateProcessorStream()
{
    CGen4StateProcessorStream* stream = nullptr;
    const RETVAL result = CGen4StateProcessorStream::Create(this, stream);
    m_pStream = stream;
    return result;
}

CSSHSlotTable* CGen4PrivateStateProcessor::GetStreamedResourceSlots() const
{
    const CGen4StateProcessorStream* stream = static_cast<const CGen4StateProcessorStream*>(m_pStream);
    return stream != nullptr ? stream->GetStreamedResourceSlots() : nullptr;
}

CStreamedResourceList* CGen4PrivateStateProcessor::GetStreamedResourceList() const
{
    const CGen4StateProcessorStream* stream = static_cast<const CGen4StateProcessorStream*>(m_pStream);
    return stream != nullptr ? stream->GetStreamedResourceList() : nullptr;
}

} // namespace GHAL3D

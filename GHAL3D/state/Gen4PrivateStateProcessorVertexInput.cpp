// CGen4PrivateStateProcessor: vertex-fetch state of the pipeline binding, generations 4.0 to 5.5: the
// maximum index of a vertex buffer, which bounds what the vertex fetcher reads.
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"

namespace GHAL3D
{

namespace
{

constexpr unsigned kBufferRecords = 17; // records of the vertex-buffers image

} // namespace

void CGen4PrivateStateProcessor::SetVertexBufferLength(unsigned index, const CVertexBufferState* state)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr || index >= kBufferRecords)
    {
        return;
    }
    // Any buffer without one whole element behind its start gets 0, never a wrapped maximum.
    uint32_t maximum = 0;
    if (state != nullptr)
    {
        maximum = state->m_ElementCount != 0 ? state->m_ElementCount - 1 : 0;
    }
    else
    {
        const CBufferResource* buffer = c->Api.VertexBuffers[index];
        const uint32_t pitch = c->Api.VertexBufferPitch[index];
        const uint32_t offset = c->Api.VertexBufferAddressOffset[index];
        if (buffer != nullptr && pitch != 0 && buffer->m_Size >= offset)
        {
            const uint32_t vertices = (buffer->m_Size - offset) / pitch;
            maximum = vertices != 0 ? vertices - 1 : 0;
        }
    }
    c->Hw.VertexBuffers.Dw[1 + 4 * index + 2] = maximum;
}

} // namespace GHAL3D

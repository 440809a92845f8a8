// CGen4PrivateStateProcessor: the stream-output write positions of generations 4.0 to 5.5, a step of the
// pipeline binding. Each target buffer's companion holds one counter per thread that writes stream
// output; an appending target continues where the largest counter ended, an explicit offset restarts the
// counters.
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StreamOutput.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

constexpr uint32_t kAppendOffset = 0xFFFFFFFFu;
constexpr uint32_t kLockForWrite = 10;
constexpr uint32_t kLockForRead = 0;

unsigned MaskComponents(uint32_t mask)
{
    return (mask & 1u) + ((mask >> 1) & 1u) + ((mask >> 2) & 1u) + ((mask >> 3) & 1u);
}

// Bytes per vertex written to buffer b: its declared stride for a buffer of several elements, else the
// components of the last declaration that targets it.
uint32_t StrideOf(const CStreamOutput& so, unsigned b)
{
    if (so.IsMultipleElementBuffer(false))
    {
        return so.GetStreamOutputStrideInBytes(b);
    }
    uint32_t stride = 0;
    for (unsigned i = 0; i < so.GetNumEntries(); ++i)
    {
        const SStreamOutputDeclaration* d = so.GetStreamOutputDeclaration(i);
        if (d != nullptr && d->Buffer == b)
        {
            stride = 4 * MaskComponents(d->Mask);
        }
    }
    return stride;
}

} // namespace

RETVAL CGen4PrivateStateProcessor::SetStreamOutputBufferState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    const CStreamOutput* so = c != nullptr ? static_cast<const CStreamOutput*>(c->Api.StreamOutput) : nullptr;
    if (so == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    CPrivateResourceManager* manager = m_pContext != nullptr ? m_pContext->GetResourceManager() : nullptr;
    const bool getupChanged = (c->Sw.Gen4DirtyFlags & Bit64(G4_GETUP_KERNEL)) != 0;
    const uint32_t threads = GetMaxNumOfThreadsWritingToSO();
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned b = 0; b < kStreamOutputSlotCount; ++b)
    {
        const CSurfaceState* state = static_cast<const CSurfaceState*>(c->Api.StreamOutputBufferStates[b]);
        if (!so->IsSlotDeclared(b) || state == nullptr || state->m_pResource == nullptr ||
            !IsBufferResourceType(state->m_pResource->m_Type))
        {
            continue;
        }
        CBufferResource* buffer = static_cast<CBufferResource*>(static_cast<CResource*>(state->m_pResource));
        const uint32_t stride = StrideOf(*so, b);
        const bool keepsPosition = c->Api.StreamOutputBufferOffsets[b] != kAppendOffset || stride == buffer->m_LastStride;
        if (buffer->m_DataPending == 0 && !getupChanged && keepsPosition)
        {
            continue;
        }
        CResource* index = GetStreamVertexBufferIndexResource(buffer);
        if (index == nullptr)
        {
            continue;
        }
        CPrivateResource* counters = static_cast<CPrivateResource*>(static_cast<CBufferResource*>(index));
        const uint32_t bytes = 4 * threads < counters->m_Size ? 4 * threads : counters->m_Size;
        uint32_t* words = nullptr;
        if (!getupChanged && keepsPosition)
        {
            words = static_cast<uint32_t*>(counters->Lock(SLockFlags{kLockForWrite}));
            if (words == nullptr)
            {
                result = RETVAL_NO_ROOM;
                continue;
            }
        }
        else
        {
            // The counters are the GPU's: read them only once it is done with the companion.
            if (manager == nullptr || !manager->IsTagComplete(counters->m_LastUseTag))
            {
                result = RETVAL_NO_ROOM;
                continue;
            }
            words = static_cast<uint32_t*>(counters->Lock(SLockFlags{kLockForRead}));
            if (words == nullptr)
            {
                result = RETVAL_NO_ROOM;
                continue;
            }
            uint32_t largest = 0;
            for (uint32_t k = 0; k < bytes / 4; ++k)
            {
                largest = words[k] > largest ? words[k] : largest;
            }
            SetStreamOutputBufferOffset(b, largest * buffer->m_LastStride + buffer->m_WriteOffset);
        }
        std::memset(words, 0, bytes);
        SetStreamVertexBufferIndex(b, 0);
        buffer->m_LastStride = stride;
        buffer->m_DataPending = 0;
        counters->Unlock();
    }
    return result;
}

} // namespace GHAL3D

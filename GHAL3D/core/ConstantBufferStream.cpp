// CPrivateConstantBufferStream: the (shader type, slot) streams and constant-buffer states, binding and
// giving memory back.
#include "GHAL3D/core/ConstantBufferStream.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/ResourceStreamManager.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/core/StateProcessorInterface.h"
#include "kstd/MemCopy.h"

namespace GHAL3D
{

// Keeps a private copy of client constants for each pair of shader type and slot, so one pair's
// uploads never share a stream with another's. Initialize must have built the stream, state and
// handle of a pair before SetConstantBuffer can use them. An upload allocates a block in the
// stream, fills it, points the pair's state at it and binds the handle through the state
// processor. The InUse flag ties uploads to memory release: only pairs without it have their
// stream freed. The value-initialised table lets the destructor tell which handles exist.
CPrivateConstantBufferStream::CPrivateConstantBufferStream(CContext* context) : m_pContext(context), m_Slots{} {}

CPrivateConstantBufferStream::~CPrivateConstantBufferStream()
{
    // Handles go back through the context's state processor, which therefore has to outlive this
    // object.
    CStateProcessorInterface* state = m_pContext != nullptr ? m_pContext->GetStateProcessor() : nullptr;
    for (auto& row : m_Slots)
    {
        for (SSlot& s : row)
        {
            CResourceStreamManager::Delete(s.pStream);
            CConstantBufferState::Delete(s.pState);
            if (s.Handle != nullptr && state != nullptr)
            {
                state->DeleteSurfaceState(s.Handle);
            }
            s.Handle = nullptr;
        }
    }
}

RETVAL CPrivateConstantBufferStream::Create(CContext* context, CPrivateConstantBufferStream*& out)
{
    return CreateWithOwner<CPrivateConstantBufferStream>(context, out);
}

RETVAL CPrivateConstantBufferStream::Initialize()
{
    RETVAL result = CPublicConstantBufferStream::Initialize();
    CStateProcessorInterface* state = m_pContext->GetStateProcessor();
    // Builds 6 * 16 = 96 pairs; both loop conditions test the result, so the first failure ends
    // the whole walk and leaves the later pairs null.
    for (uint32_t type = 0; type < kShaderTypes && Succeeded(result); ++type)
    {
        for (uint32_t slot = 0; slot < kSlots && Succeeded(result); ++slot)
        {
            SSlot& s = m_Slots[type][slot];
            result = CResourceStreamManager::Create(PRIVATE_RESOURCE_TYPE_STREAM_5, kStreamSize,
                                                    m_pContext->GetResourceManager(), s.pStream);
            if (Succeeded(result))
            {
                result = CConstantBufferState::Create(0, 0, nullptr, s.pState);
            }
            if (Succeeded(result))
            {
                s.Handle = state != nullptr ? state->CreateSurfaceState(s.pState) : nullptr;
                if (s.Handle == nullptr)
                {
                    // A missing state processor ends here too, so it is reported as out of memory.
                    result = RETVAL_OUT_OF_MEMORY;
                }
            }
        }
    }
    return result;
}

RETVAL CPrivateConstantBufferStream::SetConstantBuffer(uint32_t type, uint32_t slot, const void* data,
                                                       uint32_t registers, void** cpu)
{
    if (type >= kShaderTypes || slot >= kSlots)
    {
        return RETVAL_FAILURE;
    }
    SSlot& s = m_Slots[type][slot];
    CPrivateResourceManager* manager = m_pContext->GetResourceManager();
    CStateProcessorInterface* state = m_pContext->GetStateProcessor();
    // Widened before multiplying: 0x10000001 registers give 0x100000010 bytes and are refused
    // below, where 32-bit arithmetic would wrap to 16 and pass. The largest accepted count is
    // 0x8000 registers, exactly 0x80000 bytes.
    const uint64_t bytes = uint64_t(registers) * 16;
    if (bytes == 0 || bytes > kStreamSize)
    {
        if (manager != nullptr)
        {
            manager->SetActiveConstantBuffer(slot, nullptr);
        }
        // From here on FreeConstantBuffers may free this pair's stream.
        s.InUse = 0;
        if (state != nullptr)
        {
            state->SetConstantBufferState(nullptr, static_cast<SHADER_TYPE>(type), slot);
        }
        return RETVAL_SUCCESS;
    }
    CPrivateResource* buffer = nullptr;
    uint32_t offset = 0;
    RETVAL result = s.pStream->Allocate(static_cast<uint32_t>(bytes), 16, buffer, offset);
    if (Failed(result))
    {
        return result;
    }
    if (!CResourceStreamManager::FillBlock(buffer, offset, data, bytes, cpu))
    {
        // Swaps the success bit for the failure bit: a result of 1 becomes 2. The pair's state and
        // InUse flag still describe the previous upload.
        return (result & ~RETVAL_SUCCESS) | RETVAL_FAILURE;
    }
    if (manager != nullptr)
    {
        manager->SetActiveConstantBuffer(slot, buffer);
    }
    s.InUse = 1;
    CConstantBufferState* cb = s.pState;
    if (cb->m_pResource != buffer)
    {
        CSurfaceResource* old = cb->m_pResource;
        // The state owns one reference to its buffer, so the new one is taken before the pointer
        // changes and the old one is dropped only once nothing here points to it.
        buffer->AddRef();
        cb->m_pResource = buffer;
        if (old != nullptr)
        {
            old->Release();
        }
        cb->m_Changed = 1;
    }
    // Each field is compared first, so m_Changed is raised only by a real difference; repeating an
    // upload with the same buffer, offset and count leaves it as it was.
    if (cb->m_Offset != offset)
    {
        cb->m_Offset = offset;
        cb->m_Changed = 1;
    }
    if (cb->m_ElementCount != registers)
    {
        cb->m_ElementCount = registers;
        cb->m_Changed = 1;
    }
    if (state != nullptr)
    {
        state->SetConstantBufferState(s.Handle, static_cast<SHADER_TYPE>(type), slot);
    }
    return result;
}

bool CPrivateConstantBufferStream::FreeConstantBuffers()
{
    bool freed = false;
    for (auto& row : m_Slots)
    {
        for (SSlot& s : row)
        {
            if (s.InUse == 0 && s.pStream != nullptr)
            {
                // The call stands left of the || so that it runs for every idle stream; the other
                // way round, the first success would skip the rest.
                freed = s.pStream->FreeStream() || freed;
            }
        }
    }
    return freed;
}

bool CPrivateConstantBufferStream::FreeVideoMemory()
{
    return FreeConstantBuffers();
}

bool CPrivateConstantBufferStream::FreeSystemMemory()
{
    return FreeConstantBuffers();
}

} // namespace GHAL3D

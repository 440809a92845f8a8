// The resource entry: a zero-filled buffer of the key's size wrapped as a constant-buffer state, with
// the surface-state handle the owning processor gives it.
#include "GHAL3D/state/KernelProgramCacheData.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StateProcessor.h"

namespace GHAL3D
{

RETVAL CResourceStateCacheData::Create(CStateProcessorCache* owner, const SResourceStateCacheKey& key,
                                       CResourceStateCacheData*& out)
{
    return CompleteCreate(new CResourceStateCacheData(owner, key), out);
}

CResourceStateCacheData::~CResourceStateCacheData()
{
    CPrivateStateProcessor* processor = Processor();
    if (m_Value != nullptr && processor != nullptr)
    {
        processor->DeleteSurfaceState(m_Value);
    }
    m_Value = nullptr;
    // The entry's reference on the resource, then the state with its own.
    if (m_pState != nullptr)
    {
        CPrivateResource* resource = GetResource();
        CPrivateResource::Delete(resource);
        CConstantBufferState::Delete(m_pState);
    }
}

CPrivateStateProcessor* CResourceStateCacheData::Processor() const
{
    return m_pOwner != nullptr ? m_pOwner->GetStateProcessor() : nullptr;
}

CPrivateResource* CResourceStateCacheData::GetResource() const
{
    return m_pState != nullptr ? static_cast<CPrivateResource*>(m_pState->m_pResource) : nullptr;
}

RETVAL CResourceStateCacheData::Initialize()
{
    const uint32_t size = m_Key.Size;
    if (size == 0)
    {
        return RETVAL_SUCCESS;
    }
    CPrivateStateProcessor* processor = Processor();
    CContext* context = processor != nullptr ? processor->GetContext() : nullptr;
    if (context == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // Type 1, no binding flags, usage 0: a resource-cache buffer.
    CPrivateResource* resource = nullptr;
    RETVAL result = CPrivateResource::Create(context->GetResourceManager(), PRIVATE_RESOURCE_TYPE_INDIRECT_STATE_HEAP,
                                             size, 0, resource, PRIVATE_RESOURCE_USAGE_GENERAL);
    if (Failed(result))
    {
        return result;
    }
    // A bounded retry of the lock and unlock, as the processor's own auxiliary buffers have.
    result = CPrivateStateProcessor::ZeroFill(resource, size);
    if (Failed(result))
    {
        CPrivateResource::Delete(resource);
        return result;
    }
    result = CConstantBufferState::Create(0, size / 16, resource, m_pState);
    if (Failed(result))
    {
        CPrivateResource::Delete(resource);
        return result;
    }
    m_Value = processor->CreateSurfaceState(m_pState);
    if (m_Value == nullptr)
    {
        return (result & ~RETVAL_SUCCESS) | RETVAL_OUT_OF_MEMORY;
    }
    if (CPrivateResource* held = GetResource())
    {
        held->m_ChangedBindings = 0;
    }
    return result;
}

} // namespace GHAL3D

// CStreamOutputIndexBuffers: the shared, counted index buffers of stream-output targets.
#include "GHAL3D/state/StreamOutputIndexBuffers.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StateProcessor.h"

namespace GHAL3D
{

namespace
{

// What the target's resource keeps: the buffer's state and how many surface states use it (each user
// after the first also holds a reference on the buffer).
struct SStreamIndexRecord
{
    CBufferState* BufferState;
    uint32_t Users;
};

// The resource that holds the record: the resource itself, else its parent; null when neither does.
CResource* RecordHolder(CResource* resource)
{
    if (resource == nullptr)
    {
        return nullptr;
    }
    if (resource->m_pStreamOutputIndexRecord != nullptr)
    {
        return resource;
    }
    CResource* parent = resource->GetParent();
    return parent != nullptr && parent->m_pStreamOutputIndexRecord != nullptr ? parent : nullptr;
}

SStreamIndexRecord* RecordOf(CResource* holder)
{
    return static_cast<SStreamIndexRecord*>(holder->m_pStreamOutputIndexRecord);
}

CResource* ResourceOf(CSurfaceState* state)
{
    return state != nullptr ? static_cast<CResource*>(state->m_pResource) : nullptr;
}

CPrivateResourceManager* ManagerOf(CContext* context)
{
    return context != nullptr ? context->GetResourceManager() : nullptr;
}

} // namespace

RETVAL CStreamOutputIndexBuffers::Create(CContext* context, CSurfaceState* state, uint32_t size)
{
    CResource* resource = ResourceOf(state);
    if (resource == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    if (CResource* holder = RecordHolder(resource))
    {
        // Another user: one more reference on the buffer, which its delete gives back.
        SStreamIndexRecord* record = RecordOf(holder);
        static_cast<CResource*>(record->BufferState->m_pResource)->AddRef();
        ++record->Users;
        return RETVAL_SUCCESS;
    }
    CPrivateResource* buffer = nullptr;
    RETVAL result = CPrivateResource::Create(ManagerOf(context), PRIVATE_RESOURCE_TYPE_GENERAL, size, 0x1003F, buffer);
    if (Succeeded(result))
    {
        // ZeroFill retries a bounded number of times; a buffer that cannot be filled fails the creation.
        result = Succeeded(CPrivateStateProcessor::ZeroFill(buffer, size)) ? RETVAL_SUCCESS : RETVAL_FAILURE;
    }
    CBufferState* view = nullptr;
    if (Succeeded(result))
    {
        result = CBufferState::Create(27, 0, size / 4, buffer, view);
    }
    SStreamIndexRecord* record = nullptr;
    if (Succeeded(result))
    {
        record = static_cast<SStreamIndexRecord*>(CAllocator::Allocate(sizeof(SStreamIndexRecord)));
        if (record == nullptr)
        {
            result = RETVAL_OUT_OF_MEMORY;
        }
    }
    if (Failed(result))
    {
        if (view != nullptr)
        {
            CBufferState::Delete(view);
        }
        if (buffer != nullptr)
        {
            CPrivateResource::Delete(buffer);
        }
        return result;
    }
    // The creation reference stays with the record until the last user gives the buffer back.
    record->BufferState = view;
    record->Users = 1;
    resource->m_pStreamOutputIndexRecord = record;
    return RETVAL_SUCCESS;
}

CResource* CStreamOutputIndexBuffers::Get(CResource* resource)
{
    CResource* holder = RecordHolder(resource);
    return holder != nullptr ? static_cast<CResource*>(RecordOf(holder)->BufferState->m_pResource) : nullptr;
}

CBufferState* CStreamOutputIndexBuffers::GetState(CResource* resource)
{
    CResource* holder = RecordHolder(resource);
    return holder != nullptr ? RecordOf(holder)->BufferState : nullptr;
}

void CStreamOutputIndexBuffers::Delete(CContext* context, CSurfaceState* state)
{
    CResource* holder = RecordHolder(ResourceOf(state));
    if (holder == nullptr)
    {
        return;
    }
    SStreamIndexRecord* record = RecordOf(holder);
    if (--record->Users != 0)
    {
        static_cast<CResource*>(record->BufferState->m_pResource)->Release();
        return;
    }
    holder->m_pStreamOutputIndexRecord = nullptr;
    CBufferState* view = record->BufferState;
    CAllocator::Free(record);
    CPrivateResource* buffer =
        static_cast<CPrivateResource*>(static_cast<CBufferResource*>(static_cast<CResource*>(view->m_pResource)));
    CBufferState::Delete(view);
    // The manager takes over the creation reference and frees the buffer once the GPU is done with it.
    CPrivateResourceManager* manager = ManagerOf(context);
    if (manager == nullptr || !manager->DeferDelete(buffer))
    {
        CPrivateResource::Delete(buffer);
    }
}

} // namespace GHAL3D

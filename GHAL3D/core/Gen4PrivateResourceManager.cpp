// CGen4PrivateResourceManager: the system-routine buffer, the two indirect-state heaps and the four stream
// buffers of the generation 4 family, stamped at each boundary and locked around each submission.
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"

namespace GHAL3D
{

// Keeps the private buffers of the generation in one slot array, where an empty slot is null. The
// setters swap slots through ReplaceReference, the tag methods stamp the resources in them, and
// the destructor passes each slot to Delete. Locking combines the base's resources with the heaps
// kept here.
CGen4PrivateResourceManager::CGen4PrivateResourceManager(CContext* context)
    : CPrivateResourceManager(context), m_pSlots{}
{
}

CGen4PrivateResourceManager::~CGen4PrivateResourceManager()
{
    for (CPrivateResource*& slot : m_pSlots)
    {
        CPrivateResource::Delete(slot);
    }
}

void CGen4PrivateResourceManager::UpdateDependencyList()
{
    // Only stream buffers get the issued tag as last use. The loop and the indexed setter rely on
    // the four slots being consecutive.
    for (uint32_t i = 0; i < 4; ++i)
    {
        if (m_pSlots[SLOT_STREAM_BUFFER_0 + i] != nullptr)
        {
            m_pSlots[SLOT_STREAM_BUFFER_0 + i]->m_LastUseTag = m_IssuedTag;
        }
    }
}

void CGen4PrivateResourceManager::UpdateTagValues(GMMTAG tag)
{
    // Stamps each filled slot, whatever its kind, before the base handles its own.
    for (CPrivateResource* slot : m_pSlots)
    {
        if (slot != nullptr)
        {
            slot->m_GmmTag = tag;
        }
    }
    CPrivateResourceManager::UpdateTagValues(tag);
}

bool CGen4PrivateResourceManager::LockPersistentResources()
{
    const bool base = CPrivateResourceManager::LockPersistentResources();
    // LockHeaps stands left of && so that it runs even when the base failed; swapped, it would be
    // skipped.
    return LockHeaps(2, true) && base;
}

bool CGen4PrivateResourceManager::UnlockPersistentResources()
{
    const bool base = CPrivateResourceManager::UnlockPersistentResources();
    // Same order as in locking: a failed base unlock must not keep the heaps from being unlocked.
    return LockHeaps(2, false) && base;
}

void CGen4PrivateResourceManager::SetActiveSystemThreadBuffer(CPrivateResource* resource)
{
    ReplaceReference(m_pSlots[SLOT_SYSTEM_THREAD_BUFFER], resource);
}

void CGen4PrivateResourceManager::SetActiveGeneralStateHeap(CPrivateResource* resource)
{
    ReplaceReference(m_pSlots[SLOT_GENERAL_STATE_HEAP], resource);
}

void CGen4PrivateResourceManager::SetActiveSurfaceStateHeap(CPrivateResource* resource)
{
    ReplaceReference(m_pSlots[SLOT_SURFACE_STATE_HEAP], resource);
}

void CGen4PrivateResourceManager::SetActiveStreamBufferIndex(uint32_t index, CPrivateResource* resource)
{
    // An index of 4 or more is ignored without notice to the caller.
    if (index < 4)
    {
        ReplaceReference(m_pSlots[SLOT_STREAM_BUFFER_0 + index], resource);
    }
}

} // namespace GHAL3D

// CGen6PrivateResourceManager: the system-routine buffer, the three indirect-state heaps and the four stream
// buffers of generation 6, stamped at each boundary and locked around each submission.
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"

namespace GHAL3D
{

// Works on one array of resource pointers, m_pSlots, which starts out null. The SetActive methods
// swap entries through ReplaceReference, the two update methods stamp tags on them, and the
// destructor releases each one. An entry may still be null when a stamp is due, so both update
// methods skip those.
CGen6PrivateResourceManager::CGen6PrivateResourceManager(CContext* context)
    : CPrivateResourceManager(context), m_pSlots{}
{
}

CGen6PrivateResourceManager::~CGen6PrivateResourceManager()
{
    for (CPrivateResource*& slot : m_pSlots)
    {
        CPrivateResource::Delete(slot);
    }
}

void CGen6PrivateResourceManager::UpdateDependencyList()
{
    // Only the four stream buffers get a last-use tag here. This loop and
    // SetActiveStreamBufferIndex both add an index to SLOT_STREAM_BUFFER_0, so the four slot
    // constants must stay consecutive.
    for (uint32_t i = 0; i < 4; ++i)
    {
        if (m_pSlots[SLOT_STREAM_BUFFER_0 + i] != nullptr)
        {
            m_pSlots[SLOT_STREAM_BUFFER_0 + i]->m_LastUseTag = m_IssuedTag;
        }
    }
}

void CGen6PrivateResourceManager::UpdateTagValues(GMMTAG tag)
{
    for (CPrivateResource* slot : m_pSlots)
    {
        if (slot != nullptr)
        {
            slot->m_GmmTag = tag;
        }
    }
    CPrivateResourceManager::UpdateTagValues(tag);
}

bool CGen6PrivateResourceManager::LockPersistentResources()
{
    return LockHeaps(3, true);
}

bool CGen6PrivateResourceManager::UnlockPersistentResources()
{
    return LockHeaps(3, false);
}

void CGen6PrivateResourceManager::SetActiveSystemThreadBuffer(CPrivateResource* resource)
{
    ReplaceReference(m_pSlots[SLOT_SYSTEM_THREAD_BUFFER], resource);
}

void CGen6PrivateResourceManager::SetActiveGeneralStateHeap(CPrivateResource* resource)
{
    ReplaceReference(m_pSlots[SLOT_GENERAL_STATE_HEAP], resource);
}

void CGen6PrivateResourceManager::SetActiveSurfaceStateHeap(CPrivateResource* resource)
{
    ReplaceReference(m_pSlots[SLOT_SURFACE_STATE_HEAP], resource);
}

void CGen6PrivateResourceManager::SetActiveDynamicStateHeap(CPrivateResource* resource)
{
    ReplaceReference(m_pSlots[SLOT_DYNAMIC_STATE_HEAP], resource);
}

void CGen6PrivateResourceManager::SetActiveStreamBufferIndex(uint32_t index, CPrivateResource* resource)
{
    // An index of 4 or more is dropped without a report, since the sum would land outside the
    // stream-buffer slots.
    if (index < 4)
    {
        ReplaceReference(m_pSlots[SLOT_STREAM_BUFFER_0 + index], resource);
    }
}

} // namespace GHAL3D

// CSlottedResourceManager: the slots of the generation resource managers (system-routine buffer,
// indirect-state heaps, stream buffers), stamped at each boundary and locked around each submission.
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"

namespace GHAL3D
{

// Holds one reference per slot for a generation's manager and marks those resources with tags.
// Draws stamp the stream buffers with the issued tag, which CResourceStreamManager later tests for
// completion, and boundaries stamp every filled slot with the client's tag before the base class
// does its own work.
template <class Slots>
CSlottedResourceManager<Slots>::CSlottedResourceManager(CContext* context)
    : CPrivateResourceManager(context), m_pSlots{}
{
}

template <class Slots>
CSlottedResourceManager<Slots>::~CSlottedResourceManager()
{
    for (CPrivateResource*& slot : m_pSlots)
    {
        CPrivateResource::Delete(slot);
    }
}

template <class Slots>
void CSlottedResourceManager<Slots>::UpdateDependencyList()
{
    for (uint32_t i = 0; i < 4; ++i)
    {
        // The stream buffers are the last four slots: 3 to 6 for generation 4, 4 to 7 for
        // generation 6.
        if (m_pSlots[Slots::SLOT_STREAM_BUFFER_0 + i] != nullptr)
        {
            m_pSlots[Slots::SLOT_STREAM_BUFFER_0 + i]->m_LastUseTag = m_IssuedTag;
        }
    }
}

template <class Slots>
void CSlottedResourceManager<Slots>::UpdateTagValues(GMMTAG tag)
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

template <class Slots>
void CSlottedResourceManager<Slots>::Set(uint32_t slot, CPrivateResource* resource)
{
    ReplaceReference(m_pSlots[slot], resource);
}

// The member bodies live in this source file, so another slot layout needs its own instantiation
// here to link.
template class CSlottedResourceManager<SGen4ResourceSlots>;
template class CSlottedResourceManager<SGen6ResourceSlots>;

} // namespace GHAL3D

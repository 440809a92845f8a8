// CPrivateResourceManager: class choice, the tag page, the held slots, deferred deletion and the
// command-buffer boundary.
#include "GHAL3D/core/ResourceManager.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"

#include <string.h>

namespace GHAL3D
{

// Builds the resource manager that fits the context's render core and carries it through its
// lifetime. Initialize sets up the tag page and the deferred list, so it has to succeed before a
// deletion can be deferred. From then on the SetActive methods swap the references held in the
// slots, while DeferDelete queues resources until UpdateTagValues, at a command-buffer boundary,
// moves the dispatch tag and drains the queue. The destructor releases what the page, the slots
// and the list still hold.
RETVAL CPrivateResourceManager::Create(CContext* context, CPrivateResourceManager*& out)
{
    out = nullptr;
    if (context == nullptr)
    {
        return RETVAL_FAILURE;
    }
    switch (SelectResourceManagerClass(context->GetRenderCore()))
    {
    case HAL_CLASS_GENERATION::GEN4:
        return CompleteCreate(static_cast<CPrivateResourceManager*>(new CGen4PrivateResourceManager(context)),
                              out);
    case HAL_CLASS_GENERATION::GEN6:
        return CompleteCreate(static_cast<CPrivateResourceManager*>(new CGen6PrivateResourceManager(context)),
                              out);
    default:
        return RETVAL_FAILURE;
    }
}

CPrivateResourceManager::CPrivateResourceManager(CContext* context)
    : m_pContext(context), m_pTagPage(nullptr), m_TagsEnabled(0), m_pActiveVertexBuffers{},
      m_pActiveIndexBuffer(nullptr), m_pActiveConstantBuffers{}, m_IssuedTag(kFirstIssuedTag),
      m_DispatchTag(0), m_CompletedTag(0), m_pDeferredList(nullptr), m_pHeapLock(nullptr)
{
}

CPrivateResourceManager::~CPrivateResourceManager()
{
    if (m_pTagPage != nullptr)
    {
        m_pTagPage->Unlock();
        CPrivateResource::Delete(m_pTagPage);
    }
    m_TagsEnabled = 0;
    for (CPrivateResource*& slot : m_pActiveVertexBuffers)
    {
        CPrivateResource::Delete(slot);
    }
    CPrivateResource::Delete(m_pActiveIndexBuffer);
    for (CPrivateResource*& slot : m_pActiveConstantBuffers)
    {
        CPrivateResource::Delete(slot);
    }
    if (m_pDeferredList != nullptr)
    {
        // Released at once: nothing is submitted any more.
        while (!m_pDeferredList->IsEmpty())
        {
            CDeferredList::CNode* node = m_pDeferredList->GetFirst();
            CPrivateResource* resource = node->GetElement();
            CPrivateResource::Delete(resource);
            m_pDeferredList->Remove(node);
        }
        delete m_pDeferredList;
        m_pDeferredList = nullptr;
    }
}

RETVAL CPrivateResourceManager::Initialize()
{
    RETVAL result = CPublicResourceManager::Initialize();
    if (Failed(result))
    {
        return result;
    }
    result = CPrivateResource::Create(this, PRIVATE_RESOURCE_TYPE_GENERAL, TAG_PAGE_SIZE,
                                      RESOURCE_BINDING_TAG_PAGE, m_pTagPage,
                                      PRIVATE_RESOURCE_USAGE_PIPE_CONTROL_PAGE);
    if (Failed(result))
    {
        return result;
    }
    uint8_t* page = static_cast<uint8_t*>(m_pTagPage->Lock(SLockFlags{0}));
    if (page == nullptr)
    {
        // Clears the success bit and sets the failure bit, keeping the other bits of the earlier
        // result.
        return (result & ~RETVAL_SUCCESS) | RETVAL_FAILURE;
    }
    // The page is filled before m_TagsEnabled is set, because ReadTagComplete reads it only with
    // the flag set and accepts it only with the pattern in place. With completed tag 0 and issued
    // tag 1, tag 0 tests as complete and tag 1 as pending.
    const uint64_t zero = 0;
    memcpy(page + TAG_PAGE_COMPLETED_TAG, &zero, sizeof(zero));
    memcpy(page + TAG_PAGE_CHECK_PATTERN, &kTagPageCheckPattern, sizeof(kTagPageCheckPattern));
    memcpy(page + TAG_PAGE_DUMMY_SLOT, &zero, sizeof(zero));
    m_TagsEnabled = 1;
    if (m_pTagPage->Lock(SLockFlags{0}) == nullptr)
    {
        return (result & ~RETVAL_SUCCESS) | RETVAL_FAILURE;
    }
    m_pDeferredList = new CDeferredList;
    if (m_pDeferredList == nullptr)
    {
        return (result & ~RETVAL_SUCCESS) | RETVAL_OUT_OF_MEMORY;
    }
    return result;
}

uint64_t CPrivateResourceManager::GetTagPageAddress() const
{
    return m_pTagPage != nullptr ? m_pTagPage->m_MemoryAddress : 0;
}

bool CPrivateResourceManager::IsNormalContext() const
{
    return m_pContext != nullptr && m_pContext->GetContextType() == GHAL3D_CONTEXT_NORMAL;
}

// Raising the dispatch tag to the issued tag empties the open range: with dispatch 4 and issued 7,
// tags 5 to 7 are open before the call and none of them after it.
void CPrivateResourceManager::UpdateTagValues(GMMTAG tag)
{
    if (m_pTagPage != nullptr)
    {
        m_pTagPage->m_GmmTag = tag;
    }
    m_DispatchTag = m_IssuedTag;
    DeleteDeferredResources(tag);
}

bool CPrivateResourceManager::DeferDelete(CPrivateResource* resource)
{
    // The null test comes first because GetParent is called on the resource. Only a resource that
    // is its own parent is accepted, and the list is null until Initialize has created it.
    if (resource == nullptr || resource->GetParent() != resource || m_pDeferredList == nullptr)
    {
        return false;
    }
    return m_pDeferredList->AddTail(resource);
}

void CPrivateResourceManager::DeleteDeferredResources(GMMTAG tag)
{
    if (m_pDeferredList == nullptr)
    {
        return;
    }
    while (!m_pDeferredList->IsEmpty())
    {
        CDeferredList::CNode* node = m_pDeferredList->GetFirst();
        CPrivateResource* resource = node->GetElement();
        // The tag is stored before Delete, since this may drop the last reference. Removing the
        // head node each time lets the loop end, and resources go in the order they were queued.
        resource->m_GmmTag = tag;
        CPrivateResource::Delete(resource);
        m_pDeferredList->Remove(node);
    }
}

void CPrivateResourceManager::SetActiveVertexBuffer(uint32_t slot, CPrivateResource* resource)
{
    // Slots 0 to 32 are accepted; a higher number changes nothing and is not reported.
    if (slot < kVertexBufferSlots)
    {
        ReplaceReference(m_pActiveVertexBuffers[slot], resource);
    }
}

void CPrivateResourceManager::SetActiveIndexBuffer(CPrivateResource* resource)
{
    ReplaceReference(m_pActiveIndexBuffer, resource);
}

void CPrivateResourceManager::SetActiveConstantBuffer(uint32_t slot, CPrivateResource* resource)
{
    if (slot < kConstantBufferSlots)
    {
        ReplaceReference(m_pActiveConstantBuffers[slot], resource);
    }
}

bool CPrivateResourceManager::LockHeaps(uint32_t count, bool lock)
{
    if (m_pHeapLock == nullptr)
    {
        return true;
    }
    bool all = true;
    for (uint32_t heap = 0; heap < count; ++heap)
    {
        // The heap call stands before "&& all" so that short-circuiting cannot skip it: with three
        // heaps and a failure on heap 0, heaps 1 and 2 are still called and the result is false.
        all = (lock ? m_pHeapLock->LockHeap(heap) : m_pHeapLock->UnlockHeap(heap)) && all;
    }
    return all;
}

} // namespace GHAL3D

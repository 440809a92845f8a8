// CPrivateResourceManager: the pipeline-tag writers and the completion test against the tag page.
#include "GHAL3D/core/CommandProcessor.h"
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"

#include <string.h>

namespace GHAL3D
{

// Writes pipeline tags into the command stream and tells whether the GPU has reached them. The
// SendPipelineTag overloads turn their arguments into flush flags and share SendTag, which has the
// issued tag written to the tag page. IsTagComplete and WaitOnTagComplete try the cached completed
// tag first and read the page through ReadTagComplete only if that does not settle it. Nothing
// here advances the issued tag; callers do that.
CCommandProcessor* CPrivateResourceManager::GetCommandProcessor() const
{
    if (m_pContext == nullptr || m_pContext->GetCommandTransport() == nullptr)
    {
        return nullptr;
    }
    return m_pContext->GetCommandTransport()->GetCommandProcessor();
}

namespace
{

void SendTag(CPrivateResourceManager& manager, CCommandProcessor* processor, uint8_t*& cursor,
             FLUSH_TYPE flags, uint32_t offset)
{
    // Without a processor or a pipe-control size, no command is written and the cursor stays where
    // it was.
    if (processor == nullptr || processor->GetPipelineControlSize_MAC() == 0)
    {
        return;
    }
    const void* page = reinterpret_cast<const void*>(static_cast<uintptr_t>(manager.GetTagPageAddress()));
    processor->SendPipelineControl(cursor, flags, PIPELINE_OPERATION_WRITE_IMMEDIATE, manager.GetIssuedTag(),
                                   page, offset);
}

} // namespace

void CPrivateResourceManager::SendPipelineTag(uint8_t*& cursor, bool flushRenderTarget)
{
    SendTag(*this, GetCommandProcessor(), cursor, flushRenderTarget ? FLUSH_RENDER_TARGET_CACHE : 0u,
            TAG_PAGE_COMPLETED_TAG);
}

void CPrivateResourceManager::SendPipelineTag(uint8_t*& cursor, bool flushRenderTarget,
                                              bool invalidateVertexFetch)
{
    const FLUSH_TYPE flags = (flushRenderTarget ? FLUSH_RENDER_TARGET_CACHE : 0u) |
                             (invalidateVertexFetch ? FLUSH_VERTEX_FETCH_CACHE : 0u);
    SendTag(*this, GetCommandProcessor(), cursor, flags, TAG_PAGE_COMPLETED_TAG);
}

void CPrivateResourceManager::SendPipelineTag(uint8_t*& cursor, bool flushRenderTarget,
                                              bool invalidateVertexFetch, bool flushDepth)
{
    const FLUSH_TYPE flags = (flushRenderTarget ? FLUSH_RENDER_TARGET_CACHE : 0u) |
                             (invalidateVertexFetch ? FLUSH_VERTEX_FETCH_CACHE : 0u) |
                             (flushDepth ? FLUSH_DEPTH_CACHE : 0u);
    SendTag(*this, GetCommandProcessor(), cursor, flags, TAG_PAGE_COMPLETED_TAG);
}

void CPrivateResourceManager::SendPipelineTag(uint8_t*& cursor, FLUSH_TYPE flags)
{
    SendTag(*this, GetCommandProcessor(), cursor, flags, TAG_PAGE_COMPLETED_TAG);
}

void CPrivateResourceManager::SendPipelineTagDummy(uint8_t*& cursor, FLUSH_TYPE flags)
{
    // The write lands in the dummy slot, so the completed tag is untouched and no tag becomes
    // complete through it.
    SendTag(*this, GetCommandProcessor(), cursor, flags, TAG_PAGE_DUMMY_SLOT);
}

bool CPrivateResourceManager::ReadTagComplete(PIPETAG tag)
{
    if (m_pTagPage == nullptr || m_TagsEnabled == 0)
    {
        return false;
    }
    const uint8_t* page = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(m_pTagPage->m_CpuAddress));
    if (page == nullptr)
    {
        return false;
    }
    uint64_t pattern = 0;
    memcpy(&pattern, page + TAG_PAGE_CHECK_PATTERN, sizeof(pattern));
    if (pattern != kTagPageCheckPattern)
    {
        return false;
    }
    // The GPU writes this word; read it once.
    const uint64_t completed = *reinterpret_cast<const volatile uint64_t*>(page + TAG_PAGE_COMPLETED_TAG);
    // Caching the value lets later calls answer without reading the page.
    m_CompletedTag = completed;
    // Pending tags are those in (completed, issued], compared by wrapping unsigned distance. With
    // completed 5 and issued 8, tag 6 gives 1 > 3 and is pending, while tag 3 wraps to a huge
    // distance and is complete. A tag beyond the issued one, such as 9, also tests as complete.
    return tag == completed || tag - completed > m_IssuedTag - completed;
}

bool CPrivateResourceManager::IsTagComplete(PIPETAG tag)
{
    if (!IsNormalContext())
    {
        return false;
    }
    if (tag == m_CompletedTag || tag - m_CompletedTag > m_IssuedTag - m_CompletedTag)
    {
        return true;
    }
    return ReadTagComplete(tag);
}

void CPrivateResourceManager::WaitOnTagComplete(PIPETAG tag)
{
    // In these cases the completion test could stay false for good, so waiting would never end.
    if (!IsNormalContext() || m_pTagPage == nullptr || m_TagsEnabled == 0)
    {
        return;
    }
    while (!(tag == m_CompletedTag || tag - m_CompletedTag > m_IssuedTag - m_CompletedTag ||
             ReadTagComplete(tag)))
    {
    }
}

} // namespace GHAL3D

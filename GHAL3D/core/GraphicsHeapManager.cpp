// CGraphicsHeapManager: pages behind the allocator's range, allocation with growth and busy-list recovery,
// and release of blocks by pipeline tag.
#include "GHAL3D/core/GraphicsHeapManager.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/ResourceManager.h"

namespace GHAL3D
{

// Hands out blocks of a range that is backed by separately created pages. Allocate gets a
// descriptor from the allocator, wraps it in a block and adds pages until the block's last byte is
// backed. Free returns a block at once when its tag has completed; otherwise the block waits in
// the busy tree, or on the held chain if the tree cannot take it. When the range is full, Allocate
// calls FreeBusyList to recover such blocks and tries again. Tags of the open buffer are not
// waited for, because their commands are still to be submitted.
CGraphicsHeapManager::CGraphicsHeapManager(CPrivateResourceManager* manager, PRIVATE_RESOURCE_TYPE pageType)
    : m_pResourceManager(manager), m_pAllocator(nullptr), m_PageType(pageType), m_pBusyTree(nullptr),
      m_PageCount(0), m_pPages{}
{
}

RETVAL CGraphicsHeapManager::Create(CPrivateResourceManager* manager, PRIVATE_RESOURCE_TYPE pageType,
                                    CGraphicsHeapManager*& out)
{
    return CompleteCreate(new CGraphicsHeapManager(manager, pageType), out);
}

CGraphicsHeapManager::~CGraphicsHeapManager()
{
    // The blocks are deleted without freeing their descriptors one by one, since deleting the
    // allocator below destroys those as well.
    while (m_pHeld != nullptr)
    {
        CGraphicsHeapBlock* block = m_pHeld;
        m_pHeld = block->GetNextHeld();
        CGraphicsHeapBlock::Delete(block);
    }
    if (m_pBusyTree != nullptr)
    {
        while (!m_pBusyTree->IsEmpty())
        {
            CBlockList* list = m_pBusyTree->RemoveMinimum();
            if (list == nullptr)
            {
                continue;
            }
            for (CBlockList::CIterator it = list->Begin(); it != list->End(); ++it)
            {
                CGraphicsHeapBlock::Delete(*it);
            }
            delete list;
        }
        delete m_pBusyTree;
        m_pBusyTree = nullptr;
    }
    CGraphicsHeapAllocator::Delete(m_pAllocator);
    for (uint32_t i = 0; i < m_PageCount; ++i)
    {
        CPrivateResource::Delete(m_pPages[i]);
    }
    m_PageCount = 0;
}

RETVAL CGraphicsHeapManager::Initialize()
{
    // The range starts at 0, so a block's address divided by the page size is its index in
    // m_pPages. The range of 0x1000000 bytes is exactly 4096 pages of 4096 bytes, the length of
    // that array.
    RETVAL result = CGraphicsHeapAllocator::Create(0, kRangeSize, m_pAllocator);
    if (Failed(result))
    {
        return result;
    }
    result = CPrivateResource::Create(m_pResourceManager, m_PageType, kPageSize, 0, m_pPages[0],
                                      PRIVATE_RESOURCE_USAGE_QUERY_PAGE);
    if (Failed(result))
    {
        return result;
    }
    // Counted before the lock, so that the destructor also deletes the page when locking fails.
    m_PageCount = 1;
    if (m_pPages[0]->Lock(SLockFlags{6}) == nullptr)
    {
        // The result still holds the success bit from creating the page, which has to be cleared
        // before the error is added.
        return (result & ~RETVAL_SUCCESS) | RETVAL_GPU_MEMORY;
    }
    m_pBusyTree = new CBusyTree;
    if (m_pBusyTree == nullptr)
    {
        return (result & ~RETVAL_SUCCESS) | RETVAL_OUT_OF_MEMORY;
    }
    return result;
}

// Also covers a null resource manager or context, so callers may use m_pResourceManager once this
// has returned true.
bool CGraphicsHeapManager::IsNormalContext() const
{
    return m_pResourceManager != nullptr && m_pResourceManager->GetContext() != nullptr &&
           m_pResourceManager->GetContext()->GetContextType() == GHAL3D_CONTEXT_NORMAL;
}

RETVAL CGraphicsHeapManager::Allocate(uint32_t size, uint32_t alignment, CGraphicsHeapBlock*& out)
{
    out = nullptr;
    // Initialize makes the busy tree last, so a tree that exists also means there is at least one
    // page. The subtraction in the page loop below needs that.
    if (m_pAllocator == nullptr || m_pBusyTree == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CGraphicsHeapAllocator::CBlockDesc* descriptor = nullptr;
    CGraphicsHeapBlock* block = nullptr;
    RETVAL result = RETVAL_SUCCESS;
    for (;;)
    {
        // The page size is passed as the boundary because GetCpuAddress resolves a block through a
        // single page.
        result = m_pAllocator->Allocate(size, alignment, kPageSize, descriptor);
        if ((result & RETVAL_CODE_HEAP_FULL) != 0 && (!m_pBusyTree->IsEmpty() || m_pHeld != nullptr))
        {
            // Success here means that at least one block went back to the allocator, so the
            // retries end once the request fits or nothing more can be recovered.
            result = FreeBusyList();
        }
        if (Failed(result))
        {
            break;
        }
        if (descriptor == nullptr)
        {
            continue; // busy blocks came back: try again
        }
        result = CGraphicsHeapBlock::Create(descriptor, this, block);
        break;
    }
    if (Succeeded(result))
    {
        // Pages up to the one holding the block's last byte.
        const uint64_t last =
            (descriptor->GetAddress() + (descriptor->GetSize() ? descriptor->GetSize() - 1 : 0)) / kPageSize;
        // A block of 256 bytes at 8192 ends at byte 8447, in page 2; with one page present the
        // loop adds two.
        while (Succeeded(result) && m_PageCount - 1 < last)
        {
            result = GrowHeap();
        }
    }
    if (Failed(result))
    {
        // The descriptor goes back to the allocator, but pages added before the failure stay for
        // later allocations.
        CGraphicsHeapBlock::Delete(block);
        if (descriptor != nullptr)
        {
            m_pAllocator->Free(descriptor);
        }
        return result;
    }
    out = block;
    return result;
}

RETVAL CGraphicsHeapManager::GrowHeap()
{
    if (m_PageCount >= kMaxPages)
    {
        return RETVAL_CODE_HEAP_FULL;
    }
    CPrivateResource* page = nullptr;
    const RETVAL result = CPrivateResource::Create(m_pResourceManager, m_PageType, kPageSize, 0, page,
                                                   PRIVATE_RESOURCE_USAGE_GENERAL);
    if (Failed(result))
    {
        return result;
    }
    m_pPages[m_PageCount++] = page;
    if (page->Lock(SLockFlags{6}) == nullptr)
    {
        // The slot is emptied and the count lowered before the page is deleted, so that the array
        // holds no pointer to a destroyed page.
        m_pPages[--m_PageCount] = nullptr;
        CPrivateResource::Delete(page);
        return (result | RETVAL_CODE_HEAP_FULL) & ~RETVAL_SUCCESS;
    }
    return result;
}

void CGraphicsHeapManager::ReturnBlock(CGraphicsHeapBlock* block)
{
    // The descriptor is read from the block, so it must be returned before the block is destroyed.
    m_pAllocator->Free(block->GetDescriptor());
    CGraphicsHeapBlock::Delete(block);
}

void CGraphicsHeapManager::Free(CGraphicsHeapBlock*& block)
{
    if (block == nullptr)
    {
        return;
    }
    CGraphicsHeapBlock* b = block;
    block = nullptr;
    if (!IsNormalContext())
    {
        return;
    }
    const PIPETAG tag = b->GetTag();
    // Completion is asked only for tags outside the open buffer.
    if (!m_pResourceManager->IsTagInOpenBuffer(tag) && m_pResourceManager->IsTagComplete(tag))
    {
        ReturnBlock(b);
        return;
    }
    if (Succeeded(AddToBusyList(b)))
    {
        return;
    }
    if (!m_pResourceManager->IsTagInOpenBuffer(tag))
    {
        // No room to keep it: its tag is already submitted, so it can be waited for.
        m_pResourceManager->WaitOnTagComplete(tag);
        ReturnBlock(b);
        return;
    }
    // Its tag is still to be submitted: nothing may wait for it, and the GPU is still to read the block.
    b->SetNextHeld(m_pHeld);
    m_pHeld = b;
}

bool CGraphicsHeapManager::ReturnHeldBlocks()
{
    bool returned = false;
    CGraphicsHeapBlock* kept = nullptr;
    CGraphicsHeapBlock* block = m_pHeld;
    // Rebuilds the chain from the blocks that must stay, which reverses them: with A, B and C held
    // and only B submitted, B is returned and the chain becomes C, A. The next pointer is read
    // first because ReturnBlock destroys the block.
    while (block != nullptr)
    {
        CGraphicsHeapBlock* next = block->GetNextHeld();
        const PIPETAG tag = block->GetTag();
        if (m_pResourceManager->IsTagInOpenBuffer(tag))
        {
            block->SetNextHeld(kept);
            kept = block;
        }
        else
        {
            m_pResourceManager->WaitOnTagComplete(tag);
            ReturnBlock(block);
            returned = true;
        }
        block = next;
    }
    m_pHeld = kept;
    return returned;
}

RETVAL CGraphicsHeapManager::AddToBusyList(CGraphicsHeapBlock* block)
{
    if (block == nullptr || m_pBusyTree == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CBlockList* list = nullptr;
    // Blocks with the same tag share one list, so a single wait releases them together.
    if (m_pBusyTree->Find(block->GetTag(), list) && list != nullptr)
    {
        return list->AddTail(block) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
    }
    list = new CBlockList;
    if (list == nullptr || !list->AddTail(block) || !m_pBusyTree->Insert(block->GetTag(), list))
    {
        // Only the list is dropped on failure. The block remains the caller's, and Free relies on
        // that to wait for it or hold it.
        delete list;
        return RETVAL_OUT_OF_MEMORY;
    }
    return RETVAL_SUCCESS;
}

RETVAL CGraphicsHeapManager::FreeBusyList()
{
    // Held blocks come first, and returning even one of them is enough for the caller to try
    // again.
    if (ReturnHeldBlocks())
    {
        return RETVAL_SUCCESS;
    }
    if (m_pBusyTree == nullptr || m_pBusyTree->IsEmpty())
    {
        return m_pHeld != nullptr ? RETVAL_NO_ROOM : RETVAL_SUCCESS;
    }
    CBusyTree::SNode* oldest = m_pBusyTree->GetMinimum();
    CBlockList* list = oldest->element;
    if (list == nullptr || list->IsEmpty())
    {
        return RETVAL_FAILURE;
    }
    const PIPETAG tag = oldest->key;
    // The smallest key is treated as the oldest tag. If even that one belongs to the open buffer,
    // the rest of the tree is not tried.
    if (!IsNormalContext() || m_pResourceManager->IsTagInOpenBuffer(tag))
    {
        return RETVAL_NO_ROOM;
    }
    m_pResourceManager->WaitOnTagComplete(tag);
    while (!list->IsEmpty())
    {
        CBlockList::CNode* node = list->GetFirst();
        CGraphicsHeapBlock* block = node->GetElement();
        list->Remove(node);
        ReturnBlock(block);
    }
    // The tree entry goes before its list is deleted, so that no key is left pointing at a
    // destroyed list.
    m_pBusyTree->RemoveMinimum();
    delete list;
    return RETVAL_SUCCESS;
}

bool CGraphicsHeapManager::Lock()
{
    bool all = true;
    for (uint32_t i = 0; i < m_PageCount; ++i)
    {
        // The lock call stands before the test of the running result, so a failure on one page
        // does not keep the later ones from being locked. On false, the pages that did lock stay
        // locked.
        all = m_pPages[i]->Lock(SLockFlags{6}) != nullptr && all;
    }
    return all;
}

bool CGraphicsHeapManager::Unlock()
{
    bool all = true;
    for (uint32_t i = 0; i < m_PageCount; ++i)
    {
        // Same order as in Lock: later pages are still unlocked after one has failed.
        all = Succeeded(m_pPages[i]->Unlock()) && all;
    }
    return all;
}

} // namespace GHAL3D

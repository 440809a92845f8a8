// CGraphicsHeapManager: backs a heap allocator's range with 4096-byte GPU pages, added as allocations reach
// them, and keeps blocks freed while the GPU may still use them on a busy tree keyed by pipeline tag.
#pragma once

#include "GHAL3D/base/Types.h"
#include "GHAL3D/core/GraphicsHeapAllocator.h"
#include "GHAL3D/core/GraphicsHeapBlock.h"
#include "GHAL3D/core/PrivateResource.h"
#include "kstd/BinaryTree.h"
#include "kstd/LinkedList.h"

#include <stdint.h>

namespace GHAL3D
{

class CPrivateResourceManager;

class CGraphicsHeapManager : public kSTD::CObject<CAllocator>
{
public:
    static constexpr uint32_t kPageSize = 4096;
    static constexpr uint32_t kMaxPages = 4096;
    static constexpr uint32_t kRangeSize = 0x1000000;

    typedef kSTD::CLinkedList<CGraphicsHeapBlock*, CAllocator> CBlockList;
    typedef kSTD::CBinaryTree<PIPETAG, CBlockList*, CAllocator> CBusyTree;

    static RETVAL Create(CPrivateResourceManager* manager, PRIVATE_RESOURCE_TYPE pageType,
                         CGraphicsHeapManager*& out);
    static void Delete(CGraphicsHeapManager*& manager) { DeleteObject(manager); }

    ~CGraphicsHeapManager() override;
    virtual RETVAL Initialize();

    // A block of 'size' bytes at that alignment, inside one page; the heap grows by pages as needed.
    RETVAL Allocate(uint32_t size, uint32_t alignment, CGraphicsHeapBlock*& out);
    // Back to the allocator when the block's tag has completed, else onto the busy list of its tag. When
    // the list cannot take it, a submitted tag is waited for; a tag of the open buffer keeps the block
    // held until FreeBusyList finds its tag submitted. The caller's pointer is nulled either way.
    void Free(CGraphicsHeapBlock*& block);
    bool Lock();
    bool Unlock();
    RETVAL GrowHeap();
    // Releases the held blocks whose tags are submitted, or else the blocks of the oldest busy tag, waiting
    // for them; 4 when they are still in the open buffer.
    RETVAL FreeBusyList();
    RETVAL AddToBusyList(CGraphicsHeapBlock* block);

    CPrivateResourceManager* GetResourceManager() const { return m_pResourceManager; }
    CGraphicsHeapAllocator* GetAllocator() const { return m_pAllocator; }
    const CBusyTree* GetBusyTree() const { return m_pBusyTree; }
    const CGraphicsHeapBlock* GetHeldBlocks() const { return m_pHeld; }
    uint32_t GetPageCount() const { return m_PageCount; }
    CPrivateResource* GetPage(uint32_t index) const
    {
        return index < m_PageCount ? m_pPages[index] : nullptr;
    }

private:
    CGraphicsHeapManager(CPrivateResourceManager* manager, PRIVATE_RESOURCE_TYPE pageType);
    bool IsNormalContext() const;
    // The block goes back to the allocator and is destroyed.
    void ReturnBlock(CGraphicsHeapBlock* block);
    // Returns the held blocks whose tags are submitted, waiting for them; whether any was returned.
    bool ReturnHeldBlocks();

    CPrivateResourceManager* m_pResourceManager;
    CGraphicsHeapAllocator* m_pAllocator;
    PRIVATE_RESOURCE_TYPE m_PageType;
    CBusyTree* m_pBusyTree;
    CGraphicsHeapBlock* m_pHeld = nullptr; // chained through the blocks
    uint32_t m_PageCount;
    CPrivateResource* m_pPages[kMaxPages];
};

} // namespace GHAL3D

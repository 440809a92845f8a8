// CGraphicsHeapBlock: creation and the page and CPU address behind a block.
#include "GHAL3D/core/GraphicsHeapBlock.h"

#include "GHAL3D/core/GraphicsHeapManager.h"
#include "GHAL3D/core/PrivateResource.h"

namespace GHAL3D
{

// Ties an allocator descriptor to its manager and turns the descriptor's offset into a page and a
// CPU pointer. Both lookups give null when the page is absent, and the CPU address is also null
// while the page has none.
RETVAL CGraphicsHeapBlock::Create(CGraphicsHeapAllocator::CBlockDesc* descriptor,
                                  CGraphicsHeapManager* manager, CGraphicsHeapBlock*& out)
{
    return CompleteCreate(new CGraphicsHeapBlock(descriptor, manager), out);
}

CPrivateResource* CGraphicsHeapBlock::GetPage() const
{
    if (m_pManager == nullptr || m_pDescriptor == nullptr)
    {
        return nullptr;
    }
    const uint64_t index = m_pDescriptor->GetAddress() / CGraphicsHeapManager::kPageSize;
    // The limit is tested before the index is narrowed to 32 bits.
    return index < CGraphicsHeapManager::kMaxPages ? m_pManager->GetPage(static_cast<uint32_t>(index))
                                                   : nullptr;
}

uint8_t* CGraphicsHeapBlock::GetCpuAddress() const
{
    const CPrivateResource* page = GetPage();
    if (page == nullptr || page->m_CpuAddress == 0)
    {
        return nullptr;
    }
    // Offset 8452 lies in page 2, at byte 260 of that page's mapping.
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(page->m_CpuAddress)) +
           m_pDescriptor->GetAddress() % CGraphicsHeapManager::kPageSize;
}

} // namespace GHAL3D

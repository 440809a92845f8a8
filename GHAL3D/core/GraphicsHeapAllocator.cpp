// CGraphicsHeapAllocator: binned best-fit allocation with alignment and unit boundaries, merging free, range
// growth and reset, with a pool of spare descriptors.
#include "GHAL3D/core/GraphicsHeapAllocator.h"

namespace GHAL3D
{

// Manages a range of offsets through block descriptors on circular lists, each closed by a
// sentinel. Every block of the range sits on the address list; a free block also sits in one of
// seven size bins, sorted from largest to smallest. Allocate takes a free block out of its bin and
// puts the unused ends back, Free merges a block with its free neighbours, and descriptors no
// longer needed go to a spare pool for reuse. Initialize has to run first: until then Allocate,
// Grow and Reset fail on the null address list.
const uint32_t g_cFreeListBinMaxSize[8] = {0xFFFFFFFFu, 2048, 1024, 512, 256, 128, 64, 0};

namespace
{

// The mask works only for powers of two: RoundUp(100, 64) is 163 with its low six bits cleared,
// 128. Alignments of 0 and 1 leave the value as it is.
uint64_t RoundUp(uint64_t value, uint64_t alignment)
{
    return alignment <= 1 ? value : (value + alignment - 1) & ~(alignment - 1);
}

} // namespace

CGraphicsHeapAllocator::CGraphicsHeapAllocator(uint64_t base, uint32_t size)
    : m_pAddressList(nullptr), m_pBins{}, m_pSparePool(nullptr), m_SpareCount(0), m_Base(base),
      m_HeapSize(size), m_Used(0)
{
}

RETVAL CGraphicsHeapAllocator::Create(uintptr_t base, uint32_t size, CGraphicsHeapAllocator*& out)
{
    return CompleteCreate(new CGraphicsHeapAllocator(base, size), out);
}

CGraphicsHeapAllocator::CBlockDesc* CGraphicsHeapAllocator::NewSentinel()
{
    CBlockDesc* d = new CBlockDesc;
    if (d != nullptr)
    {
        d->m_Address = UINT64_MAX;
    }
    return d;
}

RETVAL CGraphicsHeapAllocator::Initialize()
{
    m_pAddressList = NewSentinel();
    m_pSparePool = NewSentinel();
    bool ok = m_pAddressList != nullptr && m_pSparePool != nullptr;
    for (CBlockDesc*& bin : m_pBins)
    {
        bin = NewSentinel();
        ok = ok && bin != nullptr;
    }
    // Sentinels made before a failure stay in the members for the destructor, which copes with the
    // null ones.
    if (!ok)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    CBlockDesc* whole = new CBlockDesc;
    if (whole == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    whole->m_Address = m_Base;
    whole->m_Size = m_HeapSize;
    LinkAfterInAddressOrder(m_pAddressList, whole);
    InsertFree(whole);
    return RETVAL_SUCCESS;
}

// The spare pool has to be walked by its free links, because retired descriptors are off the
// address list. The successor is read before the delete that would destroy it.
void CGraphicsHeapAllocator::DestroyList(CBlockDesc*& sentinel, bool addressLinks)
{
    if (sentinel == nullptr)
    {
        return;
    }
    CBlockDesc* d = addressLinks ? sentinel->m_pNextAddress : sentinel->m_pNextFree;
    while (d != sentinel)
    {
        CBlockDesc* next = addressLinks ? d->m_pNextAddress : d->m_pNextFree;
        delete d;
        d = next;
    }
    delete sentinel;
    sentinel = nullptr;
}

CGraphicsHeapAllocator::~CGraphicsHeapAllocator()
{
    // Every block, free or handed out, is on the address list; the bins only link them again.
    DestroyList(m_pAddressList, true);
    DestroyList(m_pSparePool, false);
    // Entries of the bins went with the address list, so the links in these sentinels may dangle;
    // they are deleted without being walked.
    for (CBlockDesc*& bin : m_pBins)
    {
        delete bin;
        bin = nullptr;
    }
}

// Searches from the smallest bin upwards for the first limit that holds the size: 64 gives bin 6,
// 65 gives bin 5, 2048 gives bin 1 and 2049 falls through to bin 0.
uint32_t CGraphicsHeapAllocator::BinOf(uint32_t size)
{
    for (uint32_t bin = kBinCount - 1; bin >= 1; --bin)
    {
        if (g_cFreeListBinMaxSize[bin] >= size)
        {
            return bin;
        }
    }
    return 0;
}

void CGraphicsHeapAllocator::InsertFree(CBlockDesc* d)
{
    const uint32_t bin = BinOf(d->m_Size);
    CBlockDesc* sentinel = m_pBins[bin];
    // Wrapping: bin 0's midpoint is 1023.
    const uint32_t mid = (g_cFreeListBinMaxSize[bin + 1] + g_cFreeListBinMaxSize[bin]) / 2;
    CBlockDesc* before; // d goes right before this entry
    // The midpoint picks the end to search from. Bin 3 covers 257 to 512 with midpoint 384, so 400
    // is placed from the large end and 300 from the small end. The eighth table entry, 0, serves
    // as the lower limit of bin 6. Both searches keep the bin in descending order, which Allocate
    // depends on.
    if (d->m_Size > mid)
    {
        before = sentinel->m_pNextFree;
        while (before != sentinel && before->m_Size > d->m_Size)
        {
            before = before->m_pNextFree;
        }
    }
    else
    {
        CBlockDesc* after = sentinel->m_pPrevFree;
        while (after != sentinel && after->m_Size < d->m_Size)
        {
            after = after->m_pPrevFree;
        }
        before = after->m_pNextFree;
    }
    d->m_pNextFree = before;
    d->m_pPrevFree = before->m_pPrevFree;
    before->m_pPrevFree->m_pNextFree = d;
    before->m_pPrevFree = d;
    d->m_Free = 1;
}

// Needs no bin number because the lists are circular, and so serves the spare pool too. m_Free is
// left as it was; a caller that hands the block out must clear it.
void CGraphicsHeapAllocator::RemoveFree(CBlockDesc* d)
{
    d->m_pPrevFree->m_pNextFree = d->m_pNextFree;
    d->m_pNextFree->m_pPrevFree = d->m_pPrevFree;
    d->m_pNextFree = d;
    d->m_pPrevFree = d;
}

void CGraphicsHeapAllocator::LinkAfterInAddressOrder(CBlockDesc* position, CBlockDesc* d)
{
    d->m_pPrevAddress = position;
    d->m_pNextAddress = position->m_pNextAddress;
    position->m_pNextAddress->m_pPrevAddress = d;
    position->m_pNextAddress = d;
}

void CGraphicsHeapAllocator::LinkBeforeInAddressOrder(CBlockDesc* position, CBlockDesc* d)
{
    // With the sentinel as position this appends at the end of the range, which is how Grow uses
    // it.
    LinkAfterInAddressOrder(position->m_pPrevAddress, d);
}

void CGraphicsHeapAllocator::UnlinkFromAddressOrder(CBlockDesc* d)
{
    d->m_pPrevAddress->m_pNextAddress = d->m_pNextAddress;
    d->m_pNextAddress->m_pPrevAddress = d->m_pPrevAddress;
    d->m_pNextAddress = d;
    d->m_pPrevAddress = d;
}

CGraphicsHeapAllocator::CBlockDesc* CGraphicsHeapAllocator::TakeDescriptor()
{
    if (m_pSparePool != nullptr && m_pSparePool->m_pPrevFree != m_pSparePool)
    {
        CBlockDesc* d = m_pSparePool->m_pPrevFree;
        RemoveFree(d);
        --m_SpareCount;
        // Retire left the flag at 1; a descriptor from the pool has to look like a new one.
        d->m_Free = 0;
        return d;
    }
    return new CBlockDesc;
}

void CGraphicsHeapAllocator::Retire(CBlockDesc* d)
{
    // The descriptor must be off its bin and off the address list by now. Its free links are
    // overwritten here, and the destructor deletes the address list and the pool in turn, so a
    // descriptor on both would be deleted twice.
    if (m_SpareCount < kMaxSpareCount)
    {
        d->m_Address = 0;
        d->m_Size = 0;
        d->m_Free = 1;
        d->m_pNextFree = m_pSparePool;
        d->m_pPrevFree = m_pSparePool->m_pPrevFree;
        m_pSparePool->m_pPrevFree->m_pNextFree = d;
        m_pSparePool->m_pPrevFree = d;
        ++m_SpareCount;
    }
    else
    {
        delete d;
    }
}

RETVAL CGraphicsHeapAllocator::Allocate(uint32_t size, uint32_t alignment, uint32_t boundary,
                                        CBlockDesc*& out)
{
    out = nullptr;
    if (m_pAddressList == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // Held in 64 bits so that rounding up a size near the 32-bit limit cannot wrap to a small
    // number; such a need simply fits no block.
    const uint64_t need = RoundUp(size, alignment);
    CBlockDesc* taken = nullptr;
    uint64_t start = 0;
    for (int bin = kBinCount - 1; bin >= 0 && taken == nullptr; --bin)
    {
        CBlockDesc* sentinel = m_pBins[bin];
        // The first entry is the largest of its bin, so when it is too small the whole bin can be
        // passed over.
        if (sentinel->m_pNextFree == sentinel || sentinel->m_pNextFree->m_Size < need)
        {
            continue;
        }
        // Smallest first.
        for (CBlockDesc* d = sentinel->m_pPrevFree; d != sentinel; d = d->m_pPrevFree)
        {
            if (d->m_Size < need)
            {
                continue;
            }
            uint64_t s = RoundUp(d->m_Address, alignment);
            // With a boundary of 4096, a free block at 4000 and a need of 256, the quotients are 0
            // and 1, so the start moves up to 4096. The 96 bytes skipped become the lead gap, and
            // the fit is tested again from the new start.
            if (boundary != 0 && s / boundary != (s + need) / boundary)
            {
                s = RoundUp(d->m_Address, boundary);
            }
            if (s + need <= d->m_Address + d->m_Size)
            {
                taken = d;
                start = s;
                break;
            }
        }
    }
    if (taken == nullptr)
    {
        return RETVAL_CODE_HEAP_FULL;
    }

    const uint64_t a = taken->m_Address;
    const uint64_t end = a + taken->m_Size;
    const uint64_t lead = start - a;
    const uint64_t trail = end - (start + need);
    CBlockDesc* prev = taken->m_pPrevAddress;
    CBlockDesc* next = taken->m_pNextAddress;
    const bool mergeLead = lead != 0 && prev != m_pAddressList && prev->m_Free != 0;
    const bool mergeTrail = trail != 0 && next != m_pAddressList && next->m_Free != 0;
    // Descriptors for the gaps first, so that a failure changes nothing.
    CBlockDesc* leadDesc = nullptr;
    CBlockDesc* trailDesc = nullptr;
    if (lead != 0 && !mergeLead && (leadDesc = TakeDescriptor()) == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    if (trail != 0 && !mergeTrail && (trailDesc = TakeDescriptor()) == nullptr)
    {
        if (leadDesc != nullptr)
        {
            Retire(leadDesc);
        }
        return RETVAL_OUT_OF_MEMORY;
    }

    if (lead != 0)
    {
        if (mergeLead)
        {
            RemoveFree(prev);
            prev->m_Size += static_cast<uint32_t>(lead);
            InsertFree(prev);
        }
        else
        {
            leadDesc->m_Address = a;
            leadDesc->m_Size = static_cast<uint32_t>(lead);
            LinkBeforeInAddressOrder(taken, leadDesc);
            InsertFree(leadDesc);
        }
    }
    if (trail != 0)
    {
        if (mergeTrail)
        {
            RemoveFree(next);
            next->m_Address = start + need;
            next->m_Size += static_cast<uint32_t>(trail);
            InsertFree(next);
        }
        else
        {
            trailDesc->m_Address = start + need;
            trailDesc->m_Size = static_cast<uint32_t>(trail);
            LinkAfterInAddressOrder(taken, trailDesc);
            InsertFree(trailDesc);
        }
    }
    // The taken block leaves its bin before its size changes. The insertions above may compare
    // against it, and a changed size would upset the order of the bin.
    RemoveFree(taken);
    taken->m_Free = 0;
    taken->m_Address = start;
    taken->m_Size = static_cast<uint32_t>(need);
    // Counts the rounded size, the same figure that Free later subtracts from the descriptor.
    m_Used += static_cast<uint32_t>(need);
    out = taken;
    return RETVAL_SUCCESS;
}

void CGraphicsHeapAllocator::Free(CBlockDesc* d)
{
    // Blocks in a bin and descriptors in the spare pool both carry m_Free, so freeing one of those
    // again does nothing.
    if (d == nullptr || d->m_Free != 0 || IsSentinel(d))
    {
        return;
    }
    m_Used -= d->m_Size;
    CBlockDesc* p = d->m_pPrevAddress;
    CBlockDesc* n = d->m_pNextAddress;
    const bool pFree = p != m_pAddressList && p->m_Free != 0;
    const bool nFree = n != m_pAddressList && n->m_Free != 0;
    // With free blocks of 64 bytes at 0 and at 192 around a block of 128 at 64, the middle
    // descriptor survives as one block of 256 at 0. The neighbours leave bin 6 and the result
    // enters bin 4.
    if (pFree && nFree)
    {
        RemoveFree(p);
        RemoveFree(n);
        d->m_Address = p->m_Address;
        d->m_Size = p->m_Size + d->m_Size + n->m_Size;
        InsertFree(d);
        UnlinkFromAddressOrder(p);
        UnlinkFromAddressOrder(n);
        Retire(p);
        Retire(n);
    }
    else if (pFree)
    {
        // With one free neighbour it is the neighbour's descriptor that survives and the caller's
        // that is retired. The neighbour is taken out of its bin first because its new size may
        // belong in another one.
        RemoveFree(p);
        p->m_Size += d->m_Size;
        InsertFree(p);
        UnlinkFromAddressOrder(d);
        Retire(d);
    }
    else if (nFree)
    {
        RemoveFree(n);
        n->m_Address = d->m_Address;
        n->m_Size += d->m_Size;
        InsertFree(n);
        UnlinkFromAddressOrder(d);
        Retire(d);
    }
    else
    {
        InsertFree(d);
    }
}

RETVAL CGraphicsHeapAllocator::Grow(uint32_t bytes)
{
    if (bytes == 0)
    {
        return RETVAL_SUCCESS;
    }
    if (m_pAddressList == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CBlockDesc* last = m_pAddressList->m_pPrevAddress;
    if (last != m_pAddressList && last->m_Free != 0)
    {
        // A free block at the end is stretched in place: 2000 bytes grown by 4096 become 6096 and
        // move from bin 1 to bin 0.
        RemoveFree(last);
        last->m_Size += bytes;
        InsertFree(last);
    }
    else
    {
        CBlockDesc* d = TakeDescriptor();
        if (d == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        d->m_Address = last != m_pAddressList ? last->m_Address + last->m_Size : m_Base + m_HeapSize;
        d->m_Size = bytes;
        LinkBeforeInAddressOrder(m_pAddressList, d);
        InsertFree(d);
    }
    // Raised only once the new space is linked, so a failed Grow leaves the size unchanged.
    m_HeapSize += bytes;
    return RETVAL_SUCCESS;
}

RETVAL CGraphicsHeapAllocator::Reset()
{
    if (m_pAddressList == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CBlockDesc* last = m_pAddressList->m_pPrevAddress;
    if (last == m_pAddressList)
    {
        return RETVAL_FAILURE;
    }
    // The last descriptor is kept to describe the whole range, so Reset needs no new one and
    // cannot run out of memory part way.
    while (m_pAddressList->m_pNextAddress != last)
    {
        CBlockDesc* d = m_pAddressList->m_pNextAddress;
        UnlinkFromAddressOrder(d);
        if (d->m_Free != 0)
        {
            RemoveFree(d);
        }
        Retire(d);
    }
    // InsertFree overwrites the free links, so a block still in a bin has to be taken out first.
    if (last->m_Free != 0)
    {
        RemoveFree(last);
    }
    last->m_Address = m_Base;
    last->m_Size = m_HeapSize;
    InsertFree(last);
    m_Used = 0;
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

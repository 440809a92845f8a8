// CGraphicsHeapAllocator: hands out aligned blocks of an abstract range of offsets, optionally kept inside
// fixed-size units, by best fit over seven free lists binned by size, and merges neighbours on free. It
// touches no memory; the graphics heap manager backs the range with pages.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

// Upper size limits of the free-list bins (index 0 takes everything above 2048).
extern const uint32_t g_cFreeListBinMaxSize[8];

class CGraphicsHeapAllocator : public kSTD::CObject<CAllocator>
{
public:
    static constexpr uint32_t kBinCount = 7;
    static constexpr uint32_t kMaxSpareCount = 33;

    // A block of the range, free or handed out. A sentinel closes each list.
    class CBlockDesc : public kSTD::CObject<CAllocator>
    {
    public:
        CBlockDesc()
            : m_Address(0), m_Size(0), m_Free(0), m_pPrevAddress(this), m_pNextAddress(this),
              m_pNextFree(this), m_pPrevFree(this)
        {
        }
        ~CBlockDesc() override {}
        CBlockDesc(const CBlockDesc&) = delete;
        CBlockDesc& operator=(const CBlockDesc&) = delete;

        uint64_t GetAddress() const { return m_Address; }
        uint32_t GetSize() const { return m_Size; }
        bool IsFree() const { return m_Free != 0; }
        CBlockDesc* GetNextInAddressOrder() const { return m_pNextAddress; }
        CBlockDesc* GetPrevInAddressOrder() const { return m_pPrevAddress; }
        CBlockDesc* GetNextInBin() const { return m_pNextFree; }
        CBlockDesc* GetPrevInBin() const { return m_pPrevFree; }

    private:
        friend class CGraphicsHeapAllocator;
        uint64_t m_Address;
        uint32_t m_Size;
        uint8_t m_Free;
        CBlockDesc* m_pPrevAddress;
        CBlockDesc* m_pNextAddress;
        CBlockDesc* m_pNextFree; // in its bin or the spare pool
        CBlockDesc* m_pPrevFree;
    };

    static RETVAL Create(uintptr_t base, uint32_t size, CGraphicsHeapAllocator*& out);
    static void Delete(CGraphicsHeapAllocator*& allocator) { DeleteObject(allocator); }

    ~CGraphicsHeapAllocator() override;

    // 1 and the block; 0x10000 when nothing fits; 8 when no descriptor could be had. Alignment is a power
    // of two; a boundary of 0 means none, else the block is kept inside one unit of that size.
    virtual RETVAL Allocate(uint32_t size, uint32_t alignment, uint32_t boundary, CBlockDesc*& out);
    // Extends the range at its end.
    virtual RETVAL Grow(uint32_t bytes);
    // Makes the whole range one free block; descriptors handed out become invalid.
    virtual RETVAL Reset();
    virtual RETVAL Initialize();

    // Returns a handed-out block, merging it with free neighbours. Null and free blocks are ignored.
    void Free(CBlockDesc* block);
    void DebugPrint() const {}

    // The bin a free block of that size belongs to.
    static uint32_t BinOf(uint32_t size);

    uint64_t GetBase() const { return m_Base; }
    uint32_t GetSize() const { return m_HeapSize; }
    uint32_t GetUsed() const { return m_Used; }
    uint32_t GetSpareCount() const { return m_SpareCount; }
    const CBlockDesc* GetAddressList() const { return m_pAddressList; }
    const CBlockDesc* GetBin(uint32_t bin) const { return bin < kBinCount ? m_pBins[bin] : nullptr; }

protected:
    CGraphicsHeapAllocator(uint64_t base, uint32_t size);

private:
    static CBlockDesc* NewSentinel();
    static bool IsSentinel(const CBlockDesc* d) { return d->m_Address == UINT64_MAX && d->m_Size == 0; }
    // A descriptor from the spare pool, else a new one; null when none can be had.
    CBlockDesc* TakeDescriptor();
    // Back to the spare pool while it holds fewer than 33, else destroyed.
    void Retire(CBlockDesc* d);
    void InsertFree(CBlockDesc* d);
    static void RemoveFree(CBlockDesc* d);
    static void LinkAfterInAddressOrder(CBlockDesc* position, CBlockDesc* d);
    static void LinkBeforeInAddressOrder(CBlockDesc* position, CBlockDesc* d);
    static void UnlinkFromAddressOrder(CBlockDesc* d);
    void DestroyList(CBlockDesc*& sentinel, bool addressLinks);

    CBlockDesc* m_pAddressList;
    CBlockDesc* m_pBins[kBinCount];
    CBlockDesc* m_pSparePool;
    uint32_t m_SpareCount;
    uint64_t m_Base;
    uint32_t m_HeapSize;
    uint32_t m_Used;
};

} // namespace GHAL3D

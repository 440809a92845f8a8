// The heap allocator: bins, best fit, alignment and unit boundaries, merging on free, the spare pool,
// growth and reset.
#include "GHAL3D/core/GraphicsHeapAllocator.h"

#include "kstd/GfxMem.h"

#include <gtest/gtest.h>

#include <vector>

using namespace GHAL3D;
using CBlockDesc = CGraphicsHeapAllocator::CBlockDesc;

namespace
{

// A by-value copy of a descriptor's visible state. Layouts are compared through these copies
// because a descriptor may be merged away or reused by a later call.
struct SBlock
{
    uint64_t address;
    uint32_t size;
    bool free;
    bool operator==(const SBlock& o) const
    {
        return address == o.address && size == o.size && free == o.free;
    }
};

// Lets the test framework print a readable layout when a comparison of block lists fails.
std::ostream& operator<<(std::ostream& os, const SBlock& b)
{
    return os << "{" << b.address << ", " << b.size << (b.free ? ", free}" : "}");
}

class HeapAllocatorTest : public ::testing::Test
{
protected:
    // Replaces the current heap, so a test may call it again for each table row. The first call
    // passes the null initial pointer to Delete. A failed ASSERT leaves only this helper, not the
    // calling test.
    void Make(uint32_t size, uint64_t base = 0)
    {
        CGraphicsHeapAllocator::Delete(m_pHeap);
        ASSERT_EQ(1u, CGraphicsHeapAllocator::Create(static_cast<uintptr_t>(base), size, m_pHeap));
    }
    void SetUp() override { Make(0x1000000); }
    void TearDown() override { CGraphicsHeapAllocator::Delete(m_pHeap); }

    // Expects success but does not stop the test on failure, so the result can then be null. The
    // defaults ask for no particular alignment and no unit boundary.
    CBlockDesc* Take(uint32_t size, uint32_t alignment = 1, uint32_t boundary = 0)
    {
        CBlockDesc* d = nullptr;
        EXPECT_EQ(1u, m_pHeap->Allocate(size, alignment, boundary, d));
        return d;
    }
    // Walks the address list, a ring whose head is a sentinel and not a block. The walk starts
    // after the head and ends on reaching it again, so the result is in address order.
    std::vector<SBlock> Blocks() const
    {
        std::vector<SBlock> out;
        const CBlockDesc* s = m_pHeap->GetAddressList();
        for (const CBlockDesc* d = s->GetNextInAddressOrder(); d != s; d = d->GetNextInAddressOrder())
        {
            out.push_back({d->GetAddress(), d->GetSize(), d->IsFree()});
        }
        return out;
    }
    // Walks one bin in the same way. The result keeps the bin's own order, which is what the
    // ordering test checks.
    std::vector<uint32_t> BinSizes(uint32_t bin) const
    {
        std::vector<uint32_t> out;
        const CBlockDesc* s = m_pHeap->GetBin(bin);
        for (const CBlockDesc* d = s->GetNextInBin(); d != s; d = d->GetNextInBin())
        {
            out.push_back(d->GetSize());
        }
        return out;
    }

    CGraphicsHeapAllocator* m_pHeap = nullptr;
};

} // namespace

// Higher bin numbers hold smaller blocks. The upper limits are inclusive and double from 64 in bin
// 6 to 2048 in bin 1, with anything larger in bin 0. So 64 is in bin 6 and 65 in bin 5, and size 0
// falls in bin 6.
TEST(HeapAllocatorBins, SizeToBin)
{
    struct Row
    {
        uint32_t size, bin;
    } rows[] = {{0, 6},   {1, 6},   {64, 6},   {65, 5},   {128, 5},  {129, 4},  {256, 4},       {257, 3},
                {512, 3}, {513, 2}, {1024, 2}, {1025, 1}, {2048, 1}, {2049, 0}, {0xFFFFFFFF, 0}};
    for (const Row& r : rows)
    {
        EXPECT_EQ(r.bin, CGraphicsHeapAllocator::BinOf(r.size)) << r.size;
    }
}

TEST_F(HeapAllocatorTest, FirstAllocationAndTheRestInBinZero)
{
    CBlockDesc* d = Take(64, 64);
    EXPECT_EQ(0u, d->GetAddress());
    EXPECT_EQ(64u, d->GetSize());
    EXPECT_EQ((std::vector<SBlock>{{0, 64, false}, {64, 0x1000000 - 64, true}}), Blocks());
    EXPECT_EQ((std::vector<uint32_t>{0x1000000 - 64}), BinSizes(0));
    EXPECT_EQ(64u, m_pHeap->GetUsed());
    // Sizes are rounded up to the alignment.
    CBlockDesc* e = Take(10, 16);
    // The second request starts at 64, already a multiple of 16, and its 10 bytes take up 16.
    EXPECT_EQ(64u, e->GetAddress());
    EXPECT_EQ(16u, e->GetSize());
}

// Each row fills the heap up to an offset and then checks where the next request lands. Alignment
// applies before the boundary: from 4000 the aligned start is 4032, the block would end at 4096,
// and it moves to the next unit. A request as large as the unit may end on a unit end, provided it
// starts on one.
TEST_F(HeapAllocatorTest, AlignmentAndBoundary)
{
    struct Row
    {
        uint32_t first; // taken before, from offset 0
        uint32_t size, alignment, boundary;
        uint64_t expected;
    } rows[] = {
        {4032, 64, 64, 4096, 4096},  // would end exactly on the unit end: next unit
        {4000, 64, 64, 4096, 4096},  // would cross
        {3968, 64, 64, 4096, 3968},  // fits inside the unit
        {4032, 64, 64, 0, 4032},     // no boundary
        {100, 64, 256, 0, 256},      // alignment leaves a gap
        {100, 4096, 64, 4096, 4096}, // a whole unit starts on one
    };
    for (const Row& r : rows)
    {
        Make(0x1000000);
        Take(r.first);
        CBlockDesc* d = Take(r.size, r.alignment, r.boundary);
        ASSERT_NE(nullptr, d);
        EXPECT_EQ(r.expected, d->GetAddress()) << r.first << " " << r.size;
        // The leading gap stays free after the first block.
        if (r.expected > r.first)
        {
            EXPECT_EQ((SBlock{r.first, uint32_t(r.expected - r.first), true}), Blocks()[1]);
        }
    }
}

// The 8-byte blocks stay taken so the freed holes cannot merge. The holes lie at 0 (300 bytes),
// 308 (100) and 416 (200), and the three separators account for the 24 bytes still in use.
TEST_F(HeapAllocatorTest, BestFitTakesTheSmallestBlockThatFits)
{
    // Free holes of 300, 100 and 200 bytes between taken blocks.
    CBlockDesc* a = Take(300);
    Take(8);
    CBlockDesc* b = Take(100);
    Take(8);
    CBlockDesc* c = Take(200);
    Take(8);
    m_pHeap->Free(a);
    m_pHeap->Free(b);
    m_pHeap->Free(c);
    EXPECT_EQ(m_pHeap->GetUsed(), 24u);
    EXPECT_EQ(416u, Take(150)->GetAddress()); // the 200 hole, not the 300 one
    EXPECT_EQ(308u, Take(90)->GetAddress());  // the 100 hole
    EXPECT_EQ(0u, Take(250)->GetAddress());
}

// Holes are freed only after all blocks are taken, so none is reused early, and the 4-byte blocks
// keep them apart. The sizes fall on both sides of each midpoint: 300 is below 384 and 400 and 500
// above, 20 is below 32 and 40 and 60 above. The two 300s show that equal sizes are both kept.
TEST_F(HeapAllocatorTest, BinsKeepDescendingOrderOnBothSidesOfTheMidpoint)
{
    // Holes of equal and different sizes in bin 3 (257 to 512, midpoint 384) and bin 6 (midpoint 32).
    std::vector<CBlockDesc*> holes;
    for (uint32_t size : {300u, 500u, 400u, 300u, 20u, 60u, 40u})
    {
        holes.push_back(Take(size));
        Take(4);
    }
    for (CBlockDesc* d : holes)
    {
        m_pHeap->Free(d);
    }
    EXPECT_EQ((std::vector<uint32_t>{500, 400, 300, 300}), BinSizes(3));
    EXPECT_EQ((std::vector<uint32_t>{60, 40, 20}), BinSizes(6));
}

// Three 64-byte blocks leave 3904 of 4096 bytes free behind them. Freeing the last one joins it to
// that rest, 64 + 3904 = 3968. In the order 1, 0, 2 the final free has free neighbours on both
// sides and must join all three.
TEST_F(HeapAllocatorTest, FreeMergesNeighbours)
{
    struct Row
    {
        const char* what;
        std::vector<int> order; // which of blocks 0..2 to free, in order
        std::vector<SBlock> after;
    } rows[] = {
        {"middle alone", {1}, {{0, 64, false}, {64, 64, true}, {128, 64, false}, {192, 3904, true}}},
        {"middle then both", {1, 0, 2}, {{0, 4096, true}}},
        {"left then middle", {0, 1}, {{0, 128, true}, {128, 64, false}, {192, 3904, true}}},
        {"last merges with the rest", {2}, {{0, 64, false}, {64, 64, false}, {128, 3968, true}}},
        {"first then last", {0, 2}, {{0, 64, true}, {64, 64, false}, {128, 3968, true}}},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        Make(4096);
        // Braced initialisers are evaluated left to right, so blocks 0, 1 and 2 sit at 0, 64 and
        // 128.
        CBlockDesc* blocks[3] = {Take(64), Take(64), Take(64)};
        for (int i : r.order)
        {
            m_pHeap->Free(blocks[i]);
        }
        EXPECT_EQ(r.after, Blocks());
    }
    // Null and a second free are ignored.
    Make(4096);
    CBlockDesc* d = Take(64);
    m_pHeap->Free(nullptr);
    m_pHeap->Free(d);
    // Read after the first free, so an equal count later shows that the second one retired no
    // further descriptor.
    const uint32_t spare = m_pHeap->GetSpareCount();
    m_pHeap->Free(d);
    EXPECT_EQ(spare, m_pHeap->GetSpareCount());
    EXPECT_EQ(0u, m_pHeap->GetUsed());
}

TEST_F(HeapAllocatorTest, SparePoolHoldsAtMost33)
{
    std::vector<CBlockDesc*> blocks;
    for (int i = 0; i < 80; ++i)
    {
        blocks.push_back(Take(64));
    }
    // Taken while all 80 blocks are out, so the later difference reflects the frees alone.
    const int64_t live = kSTD::GetLiveBlockCount();
    // Each free merges into the rest and retires one descriptor.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
    {
        m_pHeap->Free(*it);
    }
    EXPECT_EQ(33u, m_pHeap->GetSpareCount());
    EXPECT_EQ(live - (80 - 33), kSTD::GetLiveBlockCount());
    EXPECT_EQ((std::vector<SBlock>{{0, 0x1000000, true}}), Blocks());
    // Splitting takes spares first.
    Take(64);
    EXPECT_EQ(32u, m_pHeap->GetSpareCount());
}

// Of 4096 bytes 96 are left, too few for 128. The pointer starts out non-null so the check shows
// that a failed call sets it to null.
TEST_F(HeapAllocatorTest, FullHeapAnswersHeapFull)
{
    Make(4096);
    Take(4000);
    CBlockDesc* d = reinterpret_cast<CBlockDesc*>(1);
    EXPECT_EQ(0x10000u, m_pHeap->Allocate(128, 1, 0, d));
    EXPECT_EQ(nullptr, d);
    // Descriptor allocation failure: 8, nothing changed.
    const std::vector<SBlock> before = Blocks();
    // Taking 16 of the 96 free bytes needs a split and therefore another descriptor, whose
    // allocation is made to fail. The switch is turned off again right after the call so that
    // later allocations work.
    kSTD::SetAllocationFailure(1);
    EXPECT_EQ(8u, m_pHeap->Allocate(16, 1, 0, d));
    kSTD::SetAllocationFailure(0);
    EXPECT_EQ(nullptr, d);
    EXPECT_EQ(before, Blocks());
}

// Growing by 0 succeeds. Taking all 4096 bytes first leaves no free block at the end, so the first
// growth must add one and the second can extend it. The size is then 4096 + 2 * 1024 = 6144.
TEST_F(HeapAllocatorTest, GrowAndReset)
{
    Make(4096);
    EXPECT_EQ(1u, m_pHeap->Grow(0));
    Take(4096);
    EXPECT_EQ(1u, m_pHeap->Grow(1024)); // last block handed out: a separate free block
    EXPECT_EQ((std::vector<SBlock>{{0, 4096, false}, {4096, 1024, true}}), Blocks());
    EXPECT_EQ(1u, m_pHeap->Grow(1024)); // last block free: it grows
    EXPECT_EQ((std::vector<SBlock>{{0, 4096, false}, {4096, 2048, true}}), Blocks());
    EXPECT_EQ(6144u, m_pHeap->GetSize());
    Take(100);
    // Reset works with blocks still handed out and keeps the grown size, so the whole 6144 bytes
    // can be taken as one block afterwards.
    EXPECT_EQ(1u, m_pHeap->Reset());
    EXPECT_EQ((std::vector<SBlock>{{0, 6144, true}}), Blocks());
    EXPECT_EQ(0u, m_pHeap->GetUsed());
    EXPECT_EQ(0u, Take(6144)->GetAddress());
}

// Indirect-state memory: heap sizes by generation, block placement, cache-line marks and the flush on
// overlap, the block cursor, the linear allocator, the active/delayed/busy life of blocks, heap growth,
// recycling and loss, and the persistent-heap lock.
#include "GHAL3D/core/IndirectStateMemoryManager.h"
#include "GHAL3D/core/ResourceManager.h"
#include "tests/hal/support/RealContext.h"
#include "tests/state/support/FakeCacheMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

using namespace GHAL3D;
using halTest::CRealContext;
using halTest::ECall;

namespace
{

constexpr uint32_t KB = 1024;
constexpr uint32_t kGeneralRange = 128 * KB - 64; // the general heap less its header

class IndirectStateTest : public ::testing::TestWithParam<uint32_t>
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(RETVAL_SUCCESS, m_Ctx.created);
        ASSERT_EQ(RETVAL_SUCCESS, CIndirectStateMemoryManager::Create(m_Ctx.context, m_Manager));
    }
    void TearDown() override { CIndirectStateMemoryManager::Delete(m_Manager); }

    bool Gen6() const { return GetParam() == 8; }
    CIndirectStateMemoryManager& M() { return *m_Manager; }
    CPrivateResourceManager& R() { return *m_Ctx.context->GetResourceManager(); }
    halTest::CServicesStateProcessor& S() { return m_Ctx.State(); }
    int Flushes() { return Gen6() ? S().stateCacheFlushes : S().pendingPipeControlFlushes; }
    uint32_t GeneralDirtyMask() const { return Gen6() ? 0x3Fu : 0x007FFFFFu; }

    CIndirectState* Block(uint32_t size, uint32_t type = INDIRECT_STATE_GENERAL, uint32_t alignment = 64)
    {
        CIndirectState* state = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, M().Allocate(static_cast<int32_t>(type), size, alignment, state));
        return state;
    }
    // Lets the command buffer being built go to the GPU and complete.
    void CompleteOpenBuffer()
    {
        const PIPETAG issued = R().GetIssuedTag();
        R().UpdateTagValues(0);
        R().AdvanceIssuedTag();
        uint8_t* page = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(R().GetTagPage()->m_CpuAddress));
        std::memcpy(page + TAG_PAGE_COMPLETED_TAG, &issued, sizeof(issued));
    }

    CRealContext m_Ctx{GetParam()};
    stateTest::SRecorder m_Recorder;
    stateTest::CFakeCache m_Cache{PrivateStateProcessorOf(m_Ctx.context), m_Recorder};
    CIndirectStateMemoryManager* m_Manager = nullptr;
};

} // namespace

TEST_P(IndirectStateTest, HeapsBySizeTableAndFirstBlockAfterTheHeader)
{
    struct SRow
    {
        uint32_t type;
        bool heap;
        uint32_t initial, grow, maximum;
    };
    const SRow gen4[] = {{0, true, 128 * KB, 128 * KB, 4096 * KB},
                         {1, true, 1024 * KB, 1024 * KB, 4096 * KB},
                         {2, false, 0, 0, 0}};
    const SRow gen6[] = {{0, true, 128 * KB, 128 * KB, 4096 * KB},
                         {1, true, 1024 * KB, 1024 * KB, 4096 * KB},
                         {2, true, 512 * KB, 256 * KB, 4096 * KB}};
    for (const SRow& row : Gen6() ? gen6 : gen4)
    {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(row.heap, M().HasHeap(row.type));
        EXPECT_EQ(row.heap, M().IsDiscardable(row.type));
        EXPECT_EQ(row.initial, M().GetInitialSize(row.type));
        EXPECT_EQ(row.grow, M().GetGrowSize(row.type));
        EXPECT_EQ(row.maximum, M().GetMaximumSize(row.type));
        EXPECT_EQ(1u, M().GetLossCount(row.type));
        ASSERT_EQ(row.heap, M().GetHeap(row.type) != nullptr);
        if (row.heap)
        {
            EXPECT_EQ(row.initial, M().GetHeap(row.type)->m_Size);
            EXPECT_EQ(row.heap, S().heaps[row.type] == M().GetHeap(row.type));
            CIndirectState* state = Block(32, row.type);
            ASSERT_NE(nullptr, state);
            EXPECT_EQ(64u, state->m_Offset);
            EXPECT_EQ(64u, state->m_MemoryAddress);
            M().Deallocate(state);
            EXPECT_EQ(nullptr, state);
        }
    }
}

TEST(IndirectStateSizes, TheSurfaceHeapFollowsTheHardwareLimitOnGeneration6)
{
    CRealContext ctx(8);
    ASSERT_EQ(RETVAL_SUCCESS, ctx.created);
    ctx.State().surfaceHeapLimit = 256 * KB;
    stateTest::SRecorder recorder;
    stateTest::CFakeCache cache(PrivateStateProcessorOf(ctx.context), recorder);
    CIndirectStateMemoryManager* manager = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CIndirectStateMemoryManager::Create(ctx.context, manager));
    EXPECT_EQ(256 * KB, manager->GetInitialSize(1));
    EXPECT_EQ(256 * KB, manager->GetGrowSize(1));
    EXPECT_EQ(256 * KB, manager->GetMaximumSize(1));
    EXPECT_EQ(128 * KB, manager->GetInitialSize(0));
    CIndirectStateMemoryManager::Delete(manager);
}

TEST_P(IndirectStateTest, ZeroSizeAlignmentOrUnknownTypeAnswer2)
{
    struct SCase
    {
        int32_t type;
        uint32_t size, alignment;
    } cases[] = {{0, 0, 64}, {0, 64, 0}, {3, 64, 64}, {-1, 64, 64}};
    for (const SCase& c : cases)
    {
        CIndirectState* state = nullptr;
        EXPECT_EQ(RETVAL_FAILURE, M().Allocate(c.type, c.size, c.alignment, state));
        EXPECT_EQ(nullptr, state);
    }
    EXPECT_TRUE(M().GetLiveList(0)->IsEmpty());
}

TEST_P(IndirectStateTest, CachelineMarksAndTheFlushOnOverlap)
{
    CIndirectState* first = Block(64);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(64u, first->m_Offset);
    M().SetActive(first);
    const CIndirectStateHeapAllocator& allocator = *M().GetHeapAllocator(0);
    // Lines 0 and 1: one line past the block's last byte is included.
    EXPECT_EQ(0x3u, allocator.GetCachelineMap().GetElement(0));
    EXPECT_EQ(0, Flushes());

    CIndirectState* second = Block(64); // lines 1 and 2: line 1 may be cached
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(128u, second->m_Offset);
    EXPECT_EQ(1, Flushes());
    if (Gen6())
    {
        EXPECT_EQ(1, S().constantCacheFlushes);
    }
    EXPECT_EQ(0u, allocator.GetCachelineMap().GetElement(0));

    M().SetActive(second); // lines 1 and 2
    EXPECT_EQ(0x6u, allocator.GetCachelineMap().GetElement(0));
    CIndirectState* third = Block(64, 0, 128); // offset 256: lines 3 and 4, nothing cached there
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(256u, third->m_Offset);
    EXPECT_EQ(1, Flushes());

    // A block across word boundaries: the tail of one word, whole middle words, the head of the last.
    CIndirectState* wide = Block(4096, 0, 4096); // relative 4032: lines 63 .. 127
    ASSERT_NE(nullptr, wide);
    M().SetActive(wide);
    EXPECT_EQ(0x80000000u, allocator.GetCachelineMap().GetElement(1));
    EXPECT_EQ(0xFFFFFFFFu, allocator.GetCachelineMap().GetElement(2));
    EXPECT_EQ(0xFFFFFFFFu, allocator.GetCachelineMap().GetElement(3));
    EXPECT_EQ(0u, allocator.GetCachelineMap().GetElement(4));
    EXPECT_TRUE(allocator.IsCachelineActive(wide->GetDescriptor()));
    for (CIndirectState* s : {first, second, third, wide})
    {
        CIndirectState* p = s;
        M().Deallocate(p);
    }
}

// A block marked again sets its lines whenever they are not set: after the map was cleared, and when
// another block starting in the same line reaches further.
TEST_P(IndirectStateTest, CachelineMarksRepeatedAndAfterTheMapWasCleared)
{
    CIndirectState* a = Block(16, INDIRECT_STATE_GENERAL, 16); // relative 0: lines 0 and 1
    CIndirectState* b = Block(64, INDIRECT_STATE_GENERAL, 16); // relative 16: lines 0 to 2
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    ASSERT_EQ(64u, a->m_Offset);
    ASSERT_EQ(80u, b->m_Offset);
    const CIndirectStateHeapAllocator& allocator = *M().GetHeapAllocator(0);
    struct SMark
    {
        CIndirectState* block;
        uint32_t word; // the map's first word after the mark
    };
    auto markAll = [&](std::initializer_list<SMark> marks) {
        for (const SMark& m : marks)
        {
            M().SetActive(m.block);
            EXPECT_EQ(m.word, allocator.GetCachelineMap().GetElement(0)) << m.block->m_Offset;
        }
    };
    markAll({{a, 0x3}, {b, 0x7}, {a, 0x7}});

    CIndirectState* c = Block(64); // relative 128: lines 2 and 3, line 2 may be cached
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(192u, c->m_Offset);
    EXPECT_EQ(1, Flushes());
    EXPECT_EQ(0u, allocator.GetCachelineMap().GetElement(0));
    markAll({{a, 0x3}, {b, 0x7}, {c, 0xF}});
    for (CIndirectState* s : {a, b, c})
    {
        CIndirectState* p = s;
        M().Deallocate(p);
    }
}

TEST_P(IndirectStateTest, BlockCursorAndAlignment)
{
    CIndirectState* state = Block(128);
    ASSERT_NE(nullptr, state);
    uint8_t* base = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(M().GetHeap(0)->m_CpuAddress)) + 64;
    EXPECT_EQ(base, M().GetSpaceAligned(state, 16, 0));
    EXPECT_EQ(base + 64, state->GetSpaceAligned(8, 64)); // 48 bytes of padding
    EXPECT_EQ(72u, state->m_UsedBytes);
    EXPECT_EQ(56u, state->m_FreeBytes);
    // 50 bytes fit, but not with the 56 bytes of padding: nothing is reserved.
    EXPECT_EQ(nullptr, state->GetSpaceAligned(50, 64));
    EXPECT_EQ(72u, state->m_UsedBytes);
    EXPECT_EQ(base + 72, state->GetSpace(8));
    EXPECT_EQ(nullptr, state->GetSpace(49));
    state->PutSpace(8);
    EXPECT_EQ(72u, state->m_UsedBytes);
    EXPECT_EQ(128u, state->PutAllSpace());
    EXPECT_EQ(0u, state->m_UsedBytes);

    // Without a CPU address there is nothing to point into.
    CIndirectStateHeap& heap = *M().GetHeap(0);
    const uint64_t cpu = heap.m_CpuAddress;
    heap.m_CpuAddress = 0;
    EXPECT_EQ(nullptr, state->GetSpace(8));
    EXPECT_EQ(nullptr, state->GetSpaceAligned(8, 16));
    EXPECT_EQ(0u, state->m_UsedBytes);
    EXPECT_FALSE(M().Lock(0));
    EXPECT_FALSE(R().LockPersistentResources());
    heap.m_CpuAddress = cpu;
    EXPECT_TRUE(R().LockPersistentResources());
    EXPECT_TRUE(R().UnlockPersistentResources());

    // A lost block has no memory.
    M().SetIndirectStateLost(INDIRECT_STATE_GENERAL);
    EXPECT_FALSE(M().HasMemoryBlock(state));
    EXPECT_EQ(nullptr, state->GetSpace(8));
    M().Deallocate(state);
}

TEST(IndirectStateLinearAllocator, ExactFitAndOneByteMore)
{
    struct SCase
    {
        bool header;
        uint64_t start;
        uint32_t capacity;
        RETVAL full;
    } cases[] = {{false, 0, 256, RETVAL_CODE_STREAM_EXHAUSTED}, {true, 64, 192, RETVAL_CODE_HEAP_FULL}};
    for (const SCase& c : cases)
    {
        CIndirectStateLinearAllocator* a = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CIndirectStateLinearAllocator::Create(c.header, 256, a));
        EXPECT_EQ(c.capacity, a->GetCapacity());
        uint64_t offset = 99;
        EXPECT_EQ(RETVAL_SUCCESS, a->Allocate(c.capacity, 0, offset));
        EXPECT_EQ(c.start, offset);
        a->Reset();
        EXPECT_EQ(c.full, a->Allocate(c.capacity + 1, 0, offset));
        EXPECT_EQ(RETVAL_SUCCESS, a->Allocate(10, 0, offset));
        EXPECT_EQ(RETVAL_SUCCESS, a->Allocate(16, 64, offset)); // padded to the next multiple of 64
        EXPECT_EQ(c.start + 64, offset);
        EXPECT_EQ(80u, a->GetUsed());
        // The padding must fit as well.
        EXPECT_EQ(c.full, a->Allocate(c.capacity - 80 - 47, 128, offset));
        a->Resize(64);
        EXPECT_EQ(c.full, a->Allocate(1, 0, offset)); // capacity below what is used
        a->Grow(100);
        EXPECT_EQ(RETVAL_SUCCESS, a->Allocate(1, 0, offset));
        CIndirectStateLinearAllocator::Delete(a);
    }
}

// Each request starts at the next multiple of its alignment past what is used, for alignments that are
// powers of two and for ones that are not; 0 and 1 add no padding.
TEST(IndirectStateLinearAllocator, PaddingToAnyAlignment)
{
    const uint32_t alignments[] = {0, 1, 2, 3, 8, 12, 48, 64, 100, 128};
    for (bool header : {false, true})
    {
        for (uint32_t alignment : alignments)
        {
            SCOPED_TRACE(std::string(header ? "header, " : "") + "alignment " + std::to_string(alignment));
            CIndirectStateLinearAllocator* a = nullptr;
            ASSERT_EQ(RETVAL_SUCCESS, CIndirectStateLinearAllocator::Create(header, 4096, a));
            uint64_t offset = 0;
            uint64_t end = a->GetStart();
            for (uint32_t size : {5u, 7u, 1u, 33u})
            {
                ASSERT_EQ(RETVAL_SUCCESS, a->Allocate(size, alignment, offset));
                uint64_t want = end;
                while (alignment > 1 && want % alignment != 0)
                {
                    ++want;
                }
                EXPECT_EQ(want, offset) << "size " << size;
                end = want + size;
                EXPECT_EQ(end - a->GetStart(), a->GetUsed());
            }
            CIndirectStateLinearAllocator::Delete(a);
        }
    }
}

TEST_P(IndirectStateTest, TheBlockCursorPadsToAnyAlignment)
{
    CIndirectState* state = Block(1024);
    ASSERT_NE(nullptr, state);
    const uintptr_t base = reinterpret_cast<uintptr_t>(M().GetSpaceAligned(state, 1, 0));
    ASSERT_NE(0u, base);
    uintptr_t end = base + 1;
    for (uint32_t alignment : {3u, 16u, 12u, 48u, 1u, 64u, 100u})
    {
        SCOPED_TRACE("alignment " + std::to_string(alignment));
        const uintptr_t got = reinterpret_cast<uintptr_t>(state->GetSpaceAligned(5, alignment));
        uintptr_t want = end;
        while (want % alignment != 0)
        {
            ++want;
        }
        EXPECT_EQ(want, got);
        end = want + 5;
        EXPECT_EQ(end - base, state->m_UsedBytes);
    }
    M().Deallocate(state);
}

TEST_P(IndirectStateTest, ActiveBlocksWaitForTheNextBindThenForTheirBuffer)
{
    CIndirectState* state = Block(64);
    ASSERT_NE(nullptr, state);
    CIndirectState* held = state;
    M().SetActive(state);
    EXPECT_EQ(1u, M().GetActiveStack(0)->GetCount());
    M().Deallocate(state);
    EXPECT_EQ(nullptr, state);
    EXPECT_EQ(1u, M().GetDelayedStack(0)->GetCount());
    EXPECT_TRUE(M().GetBusyTree(0)->IsEmpty());

    M().SetIndirectStateInactive();
    EXPECT_EQ(0u, M().GetActiveStack(0)->GetCount());
    EXPECT_EQ(0u, M().GetDelayedStack(0)->GetCount());
    EXPECT_EQ(R().GetIssuedTag(), held->m_Tag);
    const CIndirectStateMemoryManager::CBusyTree::SNode* node =
        M().GetBusyTree(0)->FindNode(R().GetIssuedTag());
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(held, node->element->GetFirst()->GetElement());
    EXPECT_EQ(1u, M().GetLiveList(0)->GetCount());
}

TEST_P(IndirectStateTest, FullHeapWithNothingBusyGrowsAndLosesItsBlocks)
{
    CIndirectState* whole = Block(kGeneralRange);
    ASSERT_NE(nullptr, whole);
    CIndirectStateHeap* old = M().GetHeap(0);
    const int flushes = Flushes();
    const uint32_t deferred = R().GetDeferredList()->GetCount();

    CIndirectState* state = nullptr;
    EXPECT_EQ(0u, M().Allocate(0, 64, 64, state)); // not retried: the state is to be emitted again
    EXPECT_EQ(nullptr, state);
    ASSERT_NE(old, M().GetHeap(0));
    EXPECT_EQ(256 * KB, M().GetHeap(0)->m_Size);
    EXPECT_EQ(256 * KB - 64, M().GetHeapAllocator(0)->GetSize());
    EXPECT_EQ(deferred + 1, R().GetDeferredList()->GetCount());
    EXPECT_EQ(S().heaps[0], M().GetHeap(0));
    EXPECT_FALSE(M().HasMemoryBlock(whole));
    EXPECT_EQ(2u, M().GetLossCount(0));
    EXPECT_EQ(GeneralDirtyMask(), S().dirty);
    EXPECT_GT(Flushes(), flushes);
    EXPECT_EQ(1u, M().GetLossCount(1));

    state = Block(64);
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(64u, state->m_Offset);
    M().Deallocate(whole);
    M().Deallocate(state);
    EXPECT_TRUE(M().GetLiveList(0)->IsEmpty());
}

TEST_P(IndirectStateTest, GrowthRoundsLargeRequestsToTheGrowSize)
{
    struct SCase
    {
        uint32_t request;
        uint32_t heapSize;
    } cases[] = {
        {300 * KB, 512 * KB}, // 128 KB + 384 KB
        // Never beyond the larger of the maximum and the request with the heap's header, so that the
        // request fits the new heap.
        {5120 * KB, 5120 * KB + 64},
    };
    for (const SCase& c : cases)
    {
        CIndirectState* state = nullptr;
        EXPECT_EQ(0u, M().Allocate(0, c.request, 64, state));
        EXPECT_EQ(c.heapSize, M().GetHeap(0)->m_Size);
        SCOPED_TRACE(c.request);
        EXPECT_EQ(RETVAL_SUCCESS, M().Allocate(0, c.request, 64, state));
        M().Deallocate(state);
        M().ResetAllHeaps();
        CIndirectStateHeap* heap = M().GetHeap(0);
        // Back to the initial size for the next case.
        CIndirectStateMemoryManager::Delete(m_Manager);
        ASSERT_EQ(RETVAL_SUCCESS, CIndirectStateMemoryManager::Create(m_Ctx.context, m_Manager));
        EXPECT_NE(heap, M().GetHeap(0));
    }
}

TEST_P(IndirectStateTest, BusyBlocksOfTheOpenBufferAnswer4ThenAreWaitedFor)
{
    CIndirectState* whole = Block(kGeneralRange);
    ASSERT_NE(nullptr, whole);
    M().SetActive(whole);
    M().SetIndirectStateInactive();
    M().Deallocate(whole); // its tag belongs to the open buffer
    EXPECT_FALSE(M().GetBusyTree(0)->IsEmpty());

    CIndirectState* state = nullptr;
    EXPECT_EQ(RETVAL_NO_ROOM, M().Allocate(0, 64, 64, state));
    EXPECT_EQ(nullptr, state);

    CompleteOpenBuffer();
    EXPECT_EQ(RETVAL_SUCCESS, M().Allocate(0, 64, 64, state));
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(64u, state->m_Offset); // the busy block's memory came back
    EXPECT_TRUE(M().GetBusyTree(0)->IsEmpty());
    EXPECT_EQ(1u, M().GetLossCount(0));
    EXPECT_EQ(1u, M().GetLiveList(0)->GetCount());
    M().Deallocate(state);
}

TEST_P(IndirectStateTest, RecyclingCountsOnlyBlocksThatStillHoldMemory)
{
    m_Ctx.client.Refuse(ECall::AllocateHeap, 0); // no growth
    CIndirectState* whole = Block(kGeneralRange);
    ASSERT_NE(nullptr, whole);
    CIndirectStateHeap* heap = M().GetHeap(0);

    // The idle block gives its memory back; room enough, but the request is not retried.
    CIndirectState* state = nullptr;
    EXPECT_EQ(0u, M().Allocate(0, 64, 64, state));
    EXPECT_EQ(heap, M().GetHeap(0));
    EXPECT_FALSE(M().HasMemoryBlock(whole));
    EXPECT_EQ(2u, M().GetLossCount(0));
    EXPECT_EQ(GeneralDirtyMask(), S().dirty);

    CIndirectState* small = Block(64);
    ASSERT_NE(nullptr, small);
    // Only the 64 bytes of the small block can be had again, not the lost block's size once more.
    EXPECT_EQ(RETVAL_CODE_HEAP_FULL, M().Allocate(0, kGeneralRange, 64, state));
    EXPECT_FALSE(M().HasMemoryBlock(small));
    EXPECT_EQ(3u, M().GetLossCount(0));
    // Every block is lost now: nothing to recycle, and nothing counted.
    CIndirectState* big = Block(kGeneralRange);
    ASSERT_NE(nullptr, big);
    M().SetActive(big);
    EXPECT_EQ(RETVAL_CODE_HEAP_FULL, M().Allocate(0, 64, 64, state));
    EXPECT_EQ(3u, M().GetLossCount(0));
    EXPECT_TRUE(M().HasMemoryBlock(big));
    for (CIndirectState* s : {whole, small, big})
    {
        CIndirectState* p = s;
        M().Deallocate(p);
    }
    M().SetIndirectStateInactive();
}

TEST_P(IndirectStateTest, LosingOneTypeLeavesTheOthers)
{
    const uint32_t types = Gen6() ? 3 : 2;
    CIndirectState* blocks[3] = {};
    for (uint32_t t = 0; t < types; ++t)
    {
        blocks[t] = Block(64, t);
        ASSERT_NE(nullptr, blocks[t]);
        M().SetActive(blocks[t]);
    }
    EXPECT_EQ(RETVAL_SUCCESS, M().SetIndirectStateLost(INDIRECT_STATE_SURFACE));
    for (uint32_t t = 0; t < types; ++t)
    {
        SCOPED_TRACE(t);
        const bool lost = t == INDIRECT_STATE_SURFACE;
        EXPECT_EQ(!lost, M().HasMemoryBlock(blocks[t]));
        EXPECT_EQ(lost ? 0u : 1u, blocks[t]->m_Active);
        EXPECT_EQ(lost ? 0u : 1u, M().GetActiveStack(t)->GetCount());
        EXPECT_EQ(lost ? 2u : 1u, M().GetLossCount(t));
    }
    for (CIndirectState*& b : blocks)
    {
        M().Deallocate(b);
    }
    M().SetIndirectStateInactive();
}

TEST_P(IndirectStateTest, LossRetiresBlocksTheirOwnersGaveUp)
{
    CIndirectState* delayed = Block(64);
    CIndirectState* busy = Block(64);
    CIndirectState* kept = Block(64);
    ASSERT_TRUE(delayed != nullptr && busy != nullptr && kept != nullptr);
    const CIndirectState* objects[2] = {delayed, busy};
    M().SetActive(busy);
    M().SetIndirectStateInactive(); // busy now carries the open buffer's tag
    M().Deallocate(busy);
    M().SetActive(delayed);
    M().Deallocate(delayed);
    EXPECT_EQ(3u, M().GetLiveList(0)->GetCount());
    const uint32_t retired = M().GetRetiredList()->GetCount();

    M().ResetAllHeaps();
    // Given-up blocks are retired; the one still owned stays live without memory.
    EXPECT_EQ(1u, M().GetLiveList(0)->GetCount());
    EXPECT_EQ(retired + 2, M().GetRetiredList()->GetCount());
    EXPECT_TRUE(M().GetBusyTree(0)->IsEmpty());
    EXPECT_EQ(0u, M().GetDelayedStack(0)->GetCount());
    EXPECT_FALSE(M().HasMemoryBlock(kept));
    // A retired object is handed out again.
    CIndirectState* again = Block(64);
    EXPECT_TRUE(again == objects[0] || again == objects[1]);
    EXPECT_EQ(64u, again->m_Offset); // the reset heap starts over
    M().Deallocate(again);
    M().Deallocate(kept);
}

TEST_P(IndirectStateTest, DeletionGivesTheHeapsBackAndDropsTheLock)
{
    CIndirectState* state = Block(64);
    ASSERT_NE(nullptr, state);
    CIndirectStateHeap* heap = M().GetHeap(0);
    heap->AddRef();
    CIndirectStateMemoryManager::Delete(m_Manager);
    // Only the resource manager's slot and this test hold the heap now.
    EXPECT_EQ(2u, heap->GetRefCount());
    heap->Release();
    const uint64_t cpu = heap->m_CpuAddress;
    heap->m_CpuAddress = 0;
    EXPECT_TRUE(R().LockPersistentResources()); // no heap lock installed any more
    heap->m_CpuAddress = cpu;
}

// Keeping the active blocks: what a release followed by SetActive for the same blocks leaves, only
// the tags changed; refused while a given-back block waits for the release to free it.
TEST_P(IndirectStateTest, KeepingTheActiveBlocksRetagsThemAndWaitsForNoGivenBackBlock)
{
    CIndirectState* a = Block(64);
    CIndirectState* b = Block(128);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    M().SetActive(a);
    M().SetActive(b);
    const uint64_t count = M().GetActivityCount();
    R().AdvanceIssuedTag();
    ASSERT_TRUE(M().KeepActiveBlocks());
    EXPECT_EQ(count, M().GetActivityCount());
    ASSERT_EQ(2u, M().GetActiveStack(0)->GetCount());
    EXPECT_EQ(a, M().GetActiveStack(0)->GetElement(0));
    EXPECT_EQ(b, M().GetActiveStack(0)->GetElement(1));
    for (CIndirectState* s : {a, b})
    {
        EXPECT_EQ(1u, s->m_Active);
        EXPECT_EQ(R().GetIssuedTag(), s->m_Tag); // as the release would have tagged it
    }

    M().Deallocate(b); // active: it waits for the release
    ASSERT_EQ(1u, M().GetDelayedStack(0)->GetCount());
    const PIPETAG tag = a->m_Tag;
    R().AdvanceIssuedTag();
    EXPECT_FALSE(M().KeepActiveBlocks());
    EXPECT_EQ(1u, M().GetDelayedStack(0)->GetCount());
    EXPECT_EQ(tag, a->m_Tag);
    M().SetIndirectStateInactive(); // the release frees it
    EXPECT_EQ(0u, M().GetDelayedStack(0)->GetCount());
}

// Every call that may change which blocks are active, their memory or the cache-line map moves the
// activity count; the address queries and the space handed out of a block do not.
TEST_P(IndirectStateTest, TheActivityCountMovesWithEveryChangeOfTheBlocks)
{
    CIndirectState* a = Block(64);
    CIndirectState* b = Block(64);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    struct Case
    {
        const char* name;
        bool moves;
        std::function<void()> call;
    };
    uint8_t* cpu = nullptr;
    uint64_t gpu = 0;
    CIndirectState* c = nullptr;
    const Case cases[] = {
        {"SetActive", true, [&] { M().SetActive(a); }},
        {"SetActiveBlocks", true, [&] { M().SetActiveBlocks(&b, 1); }},
        {"SetIndirectStateInactive", true, [&] { M().SetIndirectStateInactive(); }},
        {"Allocate", true, [&] { c = Block(64); }},
        {"Reallocate", true, [&] { EXPECT_TRUE(Succeeded(M().Reallocate(c))); }},
        {"Deallocate", true, [&] { M().Deallocate(c); }},
        {"FreeDelayedDeallocations", true, [&] { M().FreeDelayedDeallocations(); }},
        {"SetIndirectStateLost", true, [&] { M().SetIndirectStateLost(INDIRECT_STATE_GENERAL); }},
        {"ResetAllHeaps", true, [&] { M().ResetAllHeaps(); }},
        {"GetBlockAddress", false, [&] { M().GetBlockAddress(a, cpu, gpu); }},
        {"HasMemoryBlock", false, [&] { M().HasMemoryBlock(a); }},
        {"GetSpaceAligned", false, [&] { M().GetSpaceAligned(b, 16, 16); }},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        const uint64_t before = M().GetActivityCount();
        k.call();
        EXPECT_EQ(k.moves, M().GetActivityCount() != before);
    }
}

// Pushing back the blocks an earlier activation left active leaves what the release followed by
// SetActive for those blocks in their stacks' order leaves on a second manager taken through the same
// calls: the same stacks, tags, activity flags and lines, and the same activity count. Each case gives
// the blocks the earlier activation marked (pushed back) and those the stacks hold now; blocks 0-5 are
// general, 6 and 7 of the core's other heap (general without one).
TEST_P(IndirectStateTest, KeepingTheActiveBlocksOfAnEarlierActivationLeavesWhatTheReleaseAndMarksLeave)
{
    struct Case
    {
        const char* name;
        std::vector<int> earlier;
        std::vector<int> held;
    };
    const Case cases[] = {
        {"the same blocks", {0, 1, 2}, {0, 1, 2}},
        {"the bottom block another", {3, 1, 2}, {0, 1, 2}},
        {"two blocks trading places", {1, 0, 2}, {0, 1, 2}},
        {"a block held on top goes to the bottom", {2, 0}, {0, 1, 2}},
        {"fewer blocks held: the rest pushed", {0, 1, 2, 3}, {0, 1}},
        {"a block held at the bottom pushed on top", {1, 2, 0}, {0, 1}},
        {"more blocks held: the rest popped", {0, 1}, {0, 1, 2, 3}},
        {"nothing to push back", {}, {0, 1}},
        {"nothing held", {0, 1}, {}},
        {"both heaps: the general bottom another, the other grown", {4, 1, 6, 7}, {0, 1, 6}},
        {"both heaps: the other heap's blocks trading places", {0, 7, 6}, {5, 6, 7}},
    };
    const uint32_t other = M().HasHeap(INDIRECT_STATE_DYNAMIC)   ? INDIRECT_STATE_DYNAMIC
                           : M().HasHeap(INDIRECT_STATE_SURFACE) ? INDIRECT_STATE_SURFACE
                                                                 : INDIRECT_STATE_GENERAL;
    // Stacks as block numbers, each block's tag and flag, the lines of every heap.
    const auto snapshot = [](const CIndirectStateMemoryManager& m, const std::vector<CIndirectState*>& pool) {
        std::vector<uint64_t> s;
        for (uint32_t type = 0; type < 3; ++type)
        {
            const CIndirectStateMemoryManager::CStateStack* stack = m.GetActiveStack(type);
            for (uint32_t i = 0; stack != nullptr && i < stack->GetCount(); ++i)
            {
                s.push_back(std::find(pool.begin(), pool.end(), stack->GetElement(i)) - pool.begin());
            }
            s.push_back(~0ull);
            if (const CIndirectStateHeapAllocator* allocator = m.GetHeapAllocator(type))
            {
                const auto& map = allocator->GetCachelineMap();
                for (uint32_t i = 0; i < map.GetCount(); ++i)
                {
                    s.push_back(map.GetElement(i));
                }
            }
            s.push_back(~0ull);
        }
        for (const CIndirectState* block : pool)
        {
            s.push_back(block->m_Tag);
            s.push_back(block->m_Active);
        }
        return s;
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        CIndirectStateMemoryManager::Delete(m_Manager); // both managers new
        ASSERT_EQ(RETVAL_SUCCESS, CIndirectStateMemoryManager::Create(m_Ctx.context, m_Manager));
        CIndirectStateMemoryManager* ref = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CIndirectStateMemoryManager::Create(m_Ctx.context, ref));
        CIndirectStateMemoryManager* managers[2] = {m_Manager, ref};
        std::vector<CIndirectState*> pools[2];
        for (int m = 0; m < 2; ++m)
        {
            for (int b = 0; b < 8; ++b)
            {
                CIndirectState* block = nullptr;
                ASSERT_EQ(RETVAL_SUCCESS, managers[m]->Allocate(b < 6 ? INDIRECT_STATE_GENERAL : other,
                                                                64 + 64 * b, 64, block));
                pools[m].push_back(block);
            }
            for (int b : k.earlier)
            {
                managers[m]->SetActive(pools[m][b]);
            }
        }
        CIndirectState* earlier[16] = {};
        uint32_t counts[3] = {};
        ASSERT_TRUE(M().GetActiveBlocks(earlier, 16, counts));
        R().AdvanceIssuedTag();
        for (int m = 0; m < 2; ++m)
        {
            managers[m]->SetIndirectStateInactive();
            for (int b : k.held)
            {
                managers[m]->SetActive(pools[m][b]);
            }
        }
        R().AdvanceIssuedTag();
        const uint64_t activity[2] = {M().GetActivityCount(), ref->GetActivityCount()};
        ASSERT_TRUE(M().SetActiveBlocksActivatedBefore(earlier, counts));
        ref->SetIndirectStateInactive();
        for (uint32_t i = 0; i < counts[0] + counts[1] + counts[2]; ++i)
        {
            const int b = static_cast<int>(std::find(pools[0].begin(), pools[0].end(), earlier[i]) - pools[0].begin());
            ref->SetActive(pools[1][b]);
        }
        EXPECT_EQ(snapshot(*ref, pools[1]), snapshot(M(), pools[0]));
        EXPECT_EQ(ref->GetActivityCount() - activity[1], M().GetActivityCount() - activity[0]);

        // A given-back block waiting for the release: refused, nothing changed.
        const std::vector<uint64_t> before = snapshot(M(), pools[0]);
        if (pools[0][0]->m_Active != 0)
        {
            CIndirectState* given = pools[0][0];
            M().Deallocate(given);
            EXPECT_FALSE(M().SetActiveBlocksActivatedBefore(earlier, counts));
            EXPECT_EQ(before, snapshot(M(), pools[0]));
        }
        CIndirectStateMemoryManager::Delete(ref);
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, IndirectStateTest, ::testing::Values(7u, 8u));

namespace
{

// A cache owner whose entries take their GPU copies from the real manager.
class CManagedCache : public stateTest::CFakeCache
{
public:
    CManagedCache(CPrivateStateProcessor* processor, stateTest::SRecorder& recorder)
        : stateTest::CFakeCache(processor, recorder)
    {
        CIndirectStateMemoryManager* manager = nullptr;
        created = CIndirectStateMemoryManager::Create(
            processor != nullptr ? processor->GetContext() : nullptr, manager);
        m_pIndirectStateMemory = manager;
    }
    RETVAL created = 0;
};

} // namespace

TEST(IndirectStateCaches, CacheEntriesFillTheirBlocksThroughTheManager)
{
    CRealContext ctx(8);
    ASSERT_EQ(RETVAL_SUCCESS, ctx.created);
    stateTest::SRecorder recorder;
    CManagedCache cache(PrivateStateProcessorOf(ctx.context), recorder);
    ASSERT_EQ(RETVAL_SUCCESS, cache.created);
    CIndirectStateMemoryManager& manager =
        *static_cast<CIndirectStateMemoryManager*>(cache.GetIndirectStateMemory());

    stateTest::CTestEntry<4>* entry = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, stateTest::CTestEntry<4>::Create(&cache, stateTest::MakeKey<4>(1), entry));
    ASSERT_EQ(RETVAL_SUCCESS, entry->Allocate());
    CIndirectState* state = entry->GetIndirectState();
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(64u, state->m_Offset);
    const uint8_t* bytes =
        reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(manager.GetHeap(0)->m_CpuAddress)) +
        state->m_Offset;
    EXPECT_EQ(0, std::memcmp(bytes, entry->m_Bytes, sizeof entry->m_Bytes));

    // Lost with its heap: the entry makes its copy again in the fresh block.
    manager.ResetAllHeaps();
    EXPECT_FALSE(manager.HasMemoryBlock(state));
    ASSERT_EQ(RETVAL_SUCCESS, entry->Reallocate());
    EXPECT_TRUE(manager.HasMemoryBlock(entry->GetIndirectState()));
    EXPECT_EQ(1u, manager.GetLiveList(0)->GetCount());
    entry->Deallocate();
    EXPECT_TRUE(manager.GetLiveList(0)->IsEmpty());
    stateTest::CTestEntry<4>::Delete(entry);
}

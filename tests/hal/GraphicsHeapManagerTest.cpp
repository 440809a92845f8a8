// The heap manager: pages as allocations reach them, the page limit, and release of blocks by tag through
// the busy list.
#include "GHAL3D/core/GraphicsHeapManager.h"
#include "tests/hal/support/TestTransport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace GHAL3D;
using halTest::CHalContext;
using halTest::ECall;

namespace
{

class HeapManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(1u, CGraphicsHeapManager::Create(&m_Hal.Manager(), PRIVATE_RESOURCE_TYPE_GENERAL, m_pHeap));
    }
    void TearDown() override { CGraphicsHeapManager::Delete(m_pHeap); }

    CGraphicsHeapBlock* Take(uint32_t size = 64)
    {
        CGraphicsHeapBlock* b = nullptr;
        EXPECT_EQ(1u, m_pHeap->Allocate(size, 64, b));
        return b;
    }
    CPrivateResourceManager& Manager() { return m_Hal.Manager(); }

    CHalContext m_Hal{8};
    CGraphicsHeapManager* m_pHeap = nullptr;
};

} // namespace

TEST_F(HeapManagerTest, FirstPageIsAQueryPage)
{
    EXPECT_EQ(1u, m_pHeap->GetPageCount());
    EXPECT_EQ(1u, m_Hal.client.Calls(ECall::AllocateQueryHeap));
    EXPECT_EQ(0x1000000u, m_pHeap->GetAllocator()->GetSize());
    CGraphicsHeapBlock* b = Take();
    EXPECT_EQ(0u, b->GetOffset());
    EXPECT_EQ(0u, b->GetTag());
    EXPECT_NE(nullptr, b->GetCpuAddress());
    m_pHeap->Free(b);
    EXPECT_EQ(nullptr, b);
    EXPECT_TRUE(m_pHeap->Lock());
    EXPECT_TRUE(m_pHeap->Unlock());
}

TEST_F(HeapManagerTest, PagesAreAddedAsBlocksReachThem)
{
    CGraphicsHeapBlock* a = Take(4032);
    CGraphicsHeapBlock* b = Take(64); // 4032 + 64 ends on the page end: placed at 4096
    EXPECT_EQ(4096u, b->GetOffset());
    EXPECT_EQ(2u, m_pHeap->GetPageCount());
    EXPECT_EQ(1u, m_Hal.client.Calls(ECall::AllocateHeap));
    EXPECT_EQ(m_pHeap->GetPage(1), b->GetPage());
    EXPECT_EQ(static_cast<uint8_t*>(
                  reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(m_pHeap->GetPage(1)->m_CpuAddress))),
              b->GetCpuAddress());
    // A page that cannot be had undoes the block.
    CGraphicsHeapBlock* c = Take(4096 - 128); // page 1 up to 8128
    EXPECT_EQ(4160u, c->GetOffset());
    m_Hal.client.Refuse(ECall::AllocateHeap);
    CGraphicsHeapBlock* d = nullptr;
    EXPECT_EQ(20u, m_pHeap->Allocate(64, 64, d)); // would go to 8192, page 2
    EXPECT_EQ(nullptr, d);
    EXPECT_EQ(2u, m_pHeap->GetPageCount());
    EXPECT_EQ(4032u + 64 + 3968, m_pHeap->GetAllocator()->GetUsed());
    for (CGraphicsHeapBlock* x : {a, b, c})
    {
        m_pHeap->Free(x);
    }
}

TEST_F(HeapManagerTest, PageLimitThenHeapFull)
{
    std::vector<CGraphicsHeapBlock*> blocks;
    for (uint32_t i = 0; i < CGraphicsHeapManager::kMaxPages; ++i)
    {
        blocks.push_back(Take(4096));
    }
    EXPECT_EQ(4096u, m_pHeap->GetPageCount());
    CGraphicsHeapBlock* b = nullptr;
    EXPECT_EQ(0x10000u, m_pHeap->Allocate(64, 64, b));
    EXPECT_EQ(nullptr, b);
    EXPECT_EQ(0x10000u, m_pHeap->GrowHeap());
    for (CGraphicsHeapBlock*& x : blocks)
    {
        m_pHeap->Free(x);
    }
}

TEST_F(HeapManagerTest, FreeByTag)
{
    // Tags 1 to 3 submitted, the open buffer will write 5; the GPU completed 2.
    Manager().SetIssuedTag(3);
    Manager().UpdateDispatchTagValue();
    Manager().SetIssuedTag(5);
    m_Hal.WriteCompletedTag(2);
    struct Row
    {
        const char* what;
        PIPETAG tag;
        bool returnsAtOnce;
    } rows[] = {
        {"never used", 0, true},
        {"completed", 2, true},
        {"submitted, not completed", 3, false},
        {"open buffer", 4, false},
        {"open buffer, issued", 5, false},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        CGraphicsHeapBlock* b = Take();
        const uint32_t used = m_pHeap->GetAllocator()->GetUsed();
        b->SetTag(r.tag);
        m_pHeap->Free(b);
        EXPECT_EQ(nullptr, b);
        EXPECT_EQ(r.returnsAtOnce ? used - 64 : used, m_pHeap->GetAllocator()->GetUsed());
    }
    EXPECT_EQ(3u, m_pHeap->GetBusyTree()->GetCount());
    // The oldest busy tag, 3, has been submitted: FreeBusyList waits for it (the GPU reaches 3).
    m_Hal.WriteCompletedTag(3);
    const uint32_t used = m_pHeap->GetAllocator()->GetUsed();
    EXPECT_EQ(1u, m_pHeap->FreeBusyList());
    EXPECT_EQ(used - 64, m_pHeap->GetAllocator()->GetUsed());
    EXPECT_EQ(2u, m_pHeap->GetBusyTree()->GetCount());
    // The next oldest, 4, is in the open buffer: 4, nothing released.
    EXPECT_EQ(4u, m_pHeap->FreeBusyList());
    EXPECT_EQ(2u, m_pHeap->GetBusyTree()->GetCount());
    // After the boundary it can be released; one tag per call.
    Manager().UpdateDispatchTagValue();
    m_Hal.WriteCompletedTag(5);
    EXPECT_EQ(1u, m_pHeap->FreeBusyList());
    EXPECT_EQ(1u, m_pHeap->GetBusyTree()->GetCount());
    EXPECT_EQ(1u, m_pHeap->FreeBusyList());
    EXPECT_EQ(0u, m_pHeap->GetBusyTree()->GetCount());
    EXPECT_EQ(1u, m_pHeap->FreeBusyList());
    EXPECT_EQ(0u, m_pHeap->GetAllocator()->GetUsed());
}

TEST_F(HeapManagerTest, BlocksOfOneTagShareOneList)
{
    Manager().SetIssuedTag(7);
    CGraphicsHeapBlock* a = Take();
    CGraphicsHeapBlock* b = Take();
    a->SetTag(7);
    b->SetTag(7);
    m_pHeap->Free(a);
    m_pHeap->Free(b);
    ASSERT_EQ(1u, m_pHeap->GetBusyTree()->GetCount());
    EXPECT_EQ(2u, m_pHeap->GetBusyTree()->GetRoot()->element->GetCount());
    // Destruction releases what is still busy (the sanitizers check for leaks).
}

TEST_F(HeapManagerTest, FullHeapRecoversThroughTheBusyList)
{
    std::vector<CGraphicsHeapBlock*> blocks;
    for (uint32_t i = 0; i < CGraphicsHeapManager::kMaxPages; ++i)
    {
        blocks.push_back(Take(4096));
    }
    // Two pages busy with a submitted tag.
    Manager().SetIssuedTag(1);
    Manager().UpdateDispatchTagValue();
    Manager().SetIssuedTag(2);
    m_Hal.WriteCompletedTag(1);
    blocks[10]->SetTag(1);
    blocks[11]->SetTag(1);
    m_Hal.WriteCompletedTag(0);
    m_pHeap->Free(blocks[10]);
    m_pHeap->Free(blocks[11]);
    ASSERT_EQ(1u, m_pHeap->GetBusyTree()->GetCount());
    m_Hal.WriteCompletedTag(1);
    CGraphicsHeapBlock* b = Take(4096);
    EXPECT_EQ(10u * 4096, b->GetOffset());
    EXPECT_TRUE(m_pHeap->GetBusyTree()->IsEmpty());
    blocks.push_back(b);
    // With the busy tag in the open buffer the allocation fails with 4.
    blocks[12]->SetTag(2);
    m_pHeap->Free(blocks[12]);
    CGraphicsHeapBlock* c = Take(4096);
    ASSERT_NE(nullptr, c); // page 11 is still free
    CGraphicsHeapBlock* d = nullptr;
    EXPECT_EQ(4u, m_pHeap->Allocate(4096, 64, d));
    EXPECT_EQ(nullptr, d);
    blocks.push_back(c);
    for (CGraphicsHeapBlock*& x : blocks)
    {
        m_pHeap->Free(x);
    }
}

TEST(HeapManagerFailures, PageNotMappableOrNotObtainable)
{
    CHalContext hal(8);
    hal.client.Refuse(ECall::AllocateQueryHeap);
    CGraphicsHeapManager* heap = nullptr;
    EXPECT_EQ(20u, CGraphicsHeapManager::Create(&hal.Manager(), PRIVATE_RESOURCE_TYPE_GENERAL, heap));
    EXPECT_EQ(nullptr, heap);
}

// A block of the open buffer that no busy list can take (the list's allocation fails) is neither given
// back while the GPU is still to read it nor lost: it is held until its tag is submitted.
TEST_F(HeapManagerTest, BlockNoBusyListTakesIsHeldUntilItsTagIsSubmitted)
{
    Manager().SetIssuedTag(3);
    Manager().UpdateDispatchTagValue();
    Manager().SetIssuedTag(5);
    m_Hal.WriteCompletedTag(2);
    CGraphicsHeapBlock* b = Take();
    const uint32_t used = m_pHeap->GetAllocator()->GetUsed();
    b->SetTag(4);
    kSTD::SetAllocationFailure(1); // the new tag's list
    m_pHeap->Free(b);
    kSTD::SetAllocationFailure(0);
    EXPECT_EQ(nullptr, b);
    EXPECT_TRUE(m_pHeap->GetBusyTree()->IsEmpty());
    ASSERT_NE(nullptr, m_pHeap->GetHeldBlocks());
    EXPECT_EQ(used, m_pHeap->GetAllocator()->GetUsed());
    // Still in the open buffer: nothing may wait for it.
    EXPECT_EQ(4u, m_pHeap->FreeBusyList());
    EXPECT_EQ(used, m_pHeap->GetAllocator()->GetUsed());
    // Submitted and completed: it goes back like a busy block.
    Manager().UpdateDispatchTagValue();
    m_Hal.WriteCompletedTag(5);
    EXPECT_EQ(1u, m_pHeap->FreeBusyList());
    EXPECT_EQ(nullptr, m_pHeap->GetHeldBlocks());
    EXPECT_EQ(used - 64, m_pHeap->GetAllocator()->GetUsed());
}

// A full heap recovers the held block once its tag is submitted; a held block still there when the
// manager goes is destroyed with it (the sanitizers check for leaks).
TEST_F(HeapManagerTest, FullHeapRecoversAHeldBlock)
{
    std::vector<CGraphicsHeapBlock*> blocks;
    for (uint32_t i = 0; i < CGraphicsHeapManager::kMaxPages; ++i)
    {
        blocks.push_back(Take(4096));
    }
    Manager().SetIssuedTag(2);
    blocks[3]->SetTag(1);
    blocks[4]->SetTag(2);
    kSTD::SetAllocationFailure(1);
    m_pHeap->Free(blocks[3]);
    kSTD::SetAllocationFailure(1);
    m_pHeap->Free(blocks[4]);
    kSTD::SetAllocationFailure(0);
    CGraphicsHeapBlock* d = nullptr;
    EXPECT_EQ(4u, m_pHeap->Allocate(4096, 64, d));
    EXPECT_EQ(nullptr, d);
    // Tag 1 submitted and completed: its page comes back; tag 2 stays held.
    Manager().SetIssuedTag(1);
    Manager().UpdateDispatchTagValue();
    Manager().SetIssuedTag(2);
    m_Hal.WriteCompletedTag(1);
    CGraphicsHeapBlock* c = Take(4096);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(3u * 4096, c->GetOffset());
    EXPECT_NE(nullptr, m_pHeap->GetHeldBlocks());
    blocks[3] = c;
    blocks[4] = nullptr;
    for (CGraphicsHeapBlock*& x : blocks)
    {
        if (x != nullptr && x->GetTag() == 0)
        {
            m_pHeap->Free(x);
        }
    }
}

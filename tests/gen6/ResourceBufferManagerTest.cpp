// Resource-buffer managers: the user managers' aligned allocation in a ring of shared blocks, the
// reported offset of loaded data, the recycling of a block the GPU is done with, the four managers
// of the vertex-array state, and the release of every block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GHAL3D/core/Resource.h"
#include "Gen6/buffers/ResourceBufferManager.h"
#include "kstd/Unaligned.h"
#include "tests/gen6/support/BufferFixture.h"

namespace gen6test
{
namespace
{

using ksim::CallKind;

class UserBuffers : public BufferTest
{
public:
    // Start of the current block as the CPU sees it, against which the returned addresses are
    // measured. It needs a current block, so an allocation must have succeeded first.
    static uint64_t Block(const UserResourceBufferManager& m) { return m.Current()->record->heap.cpuAddress; }
};

TEST_F(UserBuffers, AlignedAllocationsFollowEachOther)
{
    UserResourceBufferManager m(kGLRIndexBinding, kGLRIndexBlockBytes);
    // The answer is an address, and 0 stands for no room.
    const uint64_t first = m.AllocateAligned(context, 8, 4);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(first, Block(m));
    EXPECT_EQ(m.Current()->used, 8u);
    EXPECT_EQ(m.Current()->capacity, kGLRIndexBlockBytes);
    // Starts where the first piece ended, at 8, and brings the used count to 12. The next request,
    // aligned to 16, then skips from 12 to 16.
    EXPECT_EQ(m.AllocateAligned(context, 4, 4), Block(m) + 8);
    EXPECT_EQ(m.Current()->used, 12u);
    EXPECT_EQ(m.BlockCount(), 1u);
    // A wider alignment rounds the place up; the next data starts past the end of this one.
    EXPECT_EQ(m.AllocateAligned(context, 1, 16), Block(m) + 16);
    // Only a lower bound: the byte at 16 is taken, and how far the place is rounded up beyond 17
    // is left open.
    EXPECT_GE(m.AllocateAligned(context, 4, 4), Block(m) + 17);
}

TEST_F(UserBuffers, LoadedDataIsReportedAtItsPlace)
{
    UserResourceBufferManager m(kGLRVertexBinding, kGLRCurrentValueBlockBytes);
    struct Case
    {
        uint32_t size, alignment;
    };
    // The first two pieces have 6 bytes each, so the second must be moved from 6 to 8 for its
    // alignment of 4; the rest mix a large piece, a small one and a wider alignment.
    const Case cases[] = {{6, 4}, {6, 4}, {480, 4}, {3, 2}, {12, 16}};
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> placed;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " at " << c.alignment);
        std::vector<uint8_t> data(c.size);
        for (uint32_t i = 0; i < c.size; ++i)
            data[i] = static_cast<uint8_t>(placed.size() * 31 + i + 1);
        // The low half of the word is 1 for a successful load and the high half is the offset in
        // the block. The record says which block that is.
        const GLRUserBufferLoad load = m.LoadUserBufferObject(context, data.data(), c.size, c.alignment);
        ASSERT_EQ(load.word & 0xFFFFFFFFu, 1u);
        ASSERT_EQ(load.record, m.Current()->record);
        const uint32_t offset = static_cast<uint32_t>(load.word >> 32);
        EXPECT_EQ(offset % c.alignment, 0u);
        placed.push_back({offset, data});
    }
    // Every piece is where its offset says, none overwritten by a later one.
    const uint8_t* block = kSTD::PointerFrom<uint8_t>(Block(m));
    // Compared after all loads, since a check after each one would miss a later piece running over
    // an earlier one. The fill pattern differs from piece to piece.
    for (const auto& [offset, data] : placed)
        EXPECT_EQ(std::memcmp(block + offset, data.data(), data.size()), 0) << offset;
    EXPECT_EQ(placed[0].first, 0u);
    EXPECT_EQ(placed[1].first, 8u);

    // One byte more than a block holds. The load is refused with a zero word and a null record and
    // no larger block is made.
    const std::vector<uint8_t> big(kGLRCurrentValueBlockBytes + 1);
    const GLRUserBufferLoad refused = m.LoadUserBufferObject(context, big.data(), kGLRCurrentValueBlockBytes + 1, 4);
    EXPECT_EQ(refused.word, 0u);
    EXPECT_EQ(refused.record, nullptr);
}

TEST_F(UserBuffers, BlocksAreMadeOverKernelObjectsWithTheManagersBinding)
{
    struct Case
    {
        uint32_t binding;
        uint64_t blockSize;
    };
    for (const Case& c : {Case{kGLRIndexBinding, 0x200000}, Case{kGLRVertexBinding, 0x40000}})
    {
        SCOPED_TRACE(c.binding);
        ksim::ClearCalls();
        // A baseline taken before the manager exists: one more mapping while it lives, and the
        // same number again after the inner scope destroys it.
        const size_t mappings = ksim::LiveVmMappings();
        {
            UserResourceBufferManager m(c.binding, c.blockSize);
            ASSERT_NE(m.AllocateAligned(context, 16, 4), 0u);
            const auto made = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 5);
            ASSERT_EQ(made.size(), 1u);
            EXPECT_EQ(kSTD::Load32(made[0].structIn.data(), 40), c.blockSize);
            const ResourceBufferRec* record = m.Current()->record;
            EXPECT_EQ(record->resource->m_Binding, c.binding);
            EXPECT_EQ(record->resource->m_Size, c.blockSize);
            EXPECT_EQ(record->resource->m_GraphicsOffset, record->heap.header->identifier);
            // One use in the upper half of the word. The recycling test adds another 0x10000 to
            // stand for a buffer that still uses the block.
            EXPECT_EQ(record->heap.header->useWord, 0x10000);
            EXPECT_EQ(record->manager, &m);
            EXPECT_EQ(ksim::LiveVmMappings(), mappings + 1);
        }
        // Leaving the scope ran the manager's destructor, which gives the kernel object back with
        // a single call.
        EXPECT_EQ(CallCount(ksim::kConnectionShared, 6), 1u);
        EXPECT_EQ(ksim::LiveVmMappings(), mappings);
    }
    SysResourceBufferManager vertices(kGLRVertexBinding), indices(kGLRIndexBinding);
    EXPECT_EQ(vertices.Binding(), 0x4000u);
    EXPECT_EQ(indices.Binding(), 0x8000u);
}

TEST_F(UserBuffers, OnlyAnIdleNamedBlockIsRecycled)
{
    // Work is not completed by itself; the completed stamp stays at 20, so a block stamped 20 is
    // done and one stamped 21 is not.
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    ksim::SetCompletedStamp(20);
    struct Case
    {
        const char* name;
        int32_t useWord;
        uint8_t newFlag;
        uint32_t stamp;
        bool recycled;
    };
    // The first row meets all three conditions and each other row breaks just one of them, so
    // every condition is shown to matter.
    const Case cases[] = {
        {"idle and named", 0x10000, 0, 20, true},
        {"a buffer still uses it", 0x20000, 0, 20, false},
        {"never named by a buffer", 0x10000, 1, 20, false},
        {"its stamp is not done", 0x10000, 0, 21, false},
    };
    constexpr uint64_t kBlock = 0x10000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UserResourceBufferManager m(kGLRVertexBinding, kBlock);
        // Fills the whole block, so the next allocation has to make a second one.
        ASSERT_NE(m.AllocateAligned(context, kBlock, 4), 0u);
        GLRBufferBlockNode* first = m.Current();
        ASSERT_NE(m.AllocateAligned(context, kBlock, 4), 0u);
        GLRBufferBlockNode* second = m.Current();
        ASSERT_NE(second, first);
        EXPECT_EQ(m.BlockCount(), 2u);
        sIOClientShared* header = first->record->heap.header;
        // Kept as a difference so that the same amount can be taken off again: for 0x20000 it is
        // 0x20000 - 0x10000 = 0x10000.
        const int32_t extra = c.useWord - header->useWord;
        __atomic_add_fetch(&header->useWord, extra, __ATOMIC_SEQ_CST);
        first->record->heap.newFlag = c.newFlag;
        header->stampKind6 = c.stamp;

        EXPECT_EQ(m.GetAvailableBufferNode(context, 16) == first, c.recycled);
        if (c.recycled)
        {
            EXPECT_EQ(m.Current(), first);
            // A recycled block becomes the current one and starts empty again.
            EXPECT_EQ(first->used, 0u);
        }
        else
        {
            EXPECT_EQ(m.Current(), second);
            ASSERT_NE(m.AllocateAligned(context, 16, 4), 0u);
            EXPECT_EQ(m.BlockCount(), 3u);
            // The new block sits before the current one in the ring.
            EXPECT_EQ(m.Current()->next, second);
            EXPECT_EQ(second->prev, m.Current());
        }
        // Puts the use count back before the manager is destroyed at the end of this round, so the
        // release sees the count it had set itself.
        __atomic_add_fetch(&header->useWord, -extra, __ATOMIC_SEQ_CST);
    }
}

TEST_F(UserBuffers, BlockWhoseObjectCannotBeMadeGivesNoRoom)
{
    UserResourceBufferManager m(kGLRVertexBinding, 4096);
    ksim::FailCall(CallKind::Method, ksim::kConnectionShared, 5, 1, kIOReturnNoMemory);
    EXPECT_EQ(m.AllocateAligned(context, 16, 4), 0u);
    // The failed block must not be left in the ring, and no mapping may remain.
    EXPECT_EQ(m.Current(), nullptr);
    EXPECT_EQ(ksim::LiveVmMappings(), 0u);
    // The failure was set for one call, so the same manager can make its block on the next
    // request.
    EXPECT_NE(m.AllocateAligned(context, 16, 4), 0u);
}

} // namespace
} // namespace gen6test

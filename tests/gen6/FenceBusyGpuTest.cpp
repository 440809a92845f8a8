// Fences while the GPU lags behind the hand-over: a fence the plug-in could not set is answered as a
// failure and keeps covering what it covered before, a fence whose patch entry was lost is written
// again in the next buffer, the fence test hands its own context's buffer over, the fence finish
// flushes no other context's buffer, and the slots of a grown area are free whatever the allocator
// handed out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Gen6/records/ContextRec.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/Fence.h"
#include "Gen6/submission/Flush.h"
#include "kstd/GfxMem.h"
#include "tests/gen6/support/GLContext.h"

namespace gen6test
{
namespace
{

using ksim::CallKind;

// The GPU stays this many buffers behind: nothing handed over in a test completes by itself.
constexpr uint32_t kLag = 1000;

class BusyFences : public GLContextTest
{
public:
    void TearDown() override
    {
        kSTD::SetAllocationFill(-1);
        ksim::ClearFailures();
        for (GLDFenceRec* fence : fences)
            gldDestroyFence(fence->context, fence);
        GLContextTest::TearDown();
    }
    GLDContextRec* NewContext()
    {
        GLDContextRec* made = nullptr;
        EXPECT_EQ(Create(&made), kGLDNoError);
        return made;
    }
    GLDFenceRec* NewFence(GLDContextRec* in)
    {
        GLDFenceRec* fence = nullptr;
        EXPECT_EQ(gldCreateFence(in, &fence), kGLDNoError);
        if (fence)
            fences.push_back(fence);
        return fence;
    }
    static const GLRFenceSlot& SlotOf(const GLDFenceRec* fence)
    {
        return reinterpret_cast<const GLRFenceSlot*>(fence->context->fenceSlots)[fence->slot];
    }
    static bool BitSet(const GLDContextRec* in, uint32_t slot)
    {
        return (reinterpret_cast<const uint32_t*>(in->fenceBitmap)[slot / 32] >> (slot % 32)) & 1;
    }
    static std::vector<uint64_t> WaitedStamps()
    {
        std::vector<uint64_t> stamps;
        for (const ksim::Call& call :
             ksim::CallsOf(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorWaitStamp))
            stamps.push_back(call.scalarIn[0]);
        return stamps;
    }
    // Stamps go with the buffers as they are lent: each context takes a new buffer, the last one's
    // carrying the newest stamp, which the GPU has not reached.
    static void LendNewest(std::initializer_list<GLDContextRec*> in)
    {
        for (GLDContextRec* c : in)
            gldFlush(c);
    }
    // Arms the driver to refuse the next `count` command buffers.
    static void RefuseBuffers(int count)
    {
        // Each buffer is asked for twice before it is given up.
        for (int i = 0; i < 2 * count; ++i)
            ksim::FailCall(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorNextBuffer, 1, kIOReturnError);
    }

    std::vector<GLDFenceRec*> fences;
};

// A set that finds no command space (the driver refuses every buffer the reservation submits for room)
// is answered with 10016. The fence keeps covering the work it was set after before: it is not done
// while that work runs, and finishing it waits for that work.
TEST_F(BusyFences, SetWithoutCommandSpaceAnswersTheFailureAndKeepsTheEarlierSet)
{
    struct Case
    {
        const char* name;
        bool fromAnotherContext; // the failed set is made by a context the fence does not belong to
    };
    const Case cases[] = {{"same context", false}, {"another context", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GLDContextRec* owner = NewContext();
        GLDContextRec* setter = c.fromAnotherContext ? NewContext() : owner;
        ksim::SetCompletionPolicy(ksim::Completion::Lagged, kLag);
        LendNewest({setter, owner});
        GLDFenceRec* fence = NewFence(owner);
        ASSERT_EQ(gldSetFence(owner, fence), kGLDNoError);
        const uint32_t slot = fence->slot;
        ksim::ClearSubmittedBuffers();
        gldFlush(owner);
        ASSERT_EQ(ksim::SubmittedBuffers().size(), 1u);
        const uint32_t earlier = ksim::SubmittedBuffers()[0].stamp;
        ASSERT_EQ(SlotOf(fence).stamp, earlier);
        ASSERT_EQ(gldTestObject(owner, kGLRObjectFence, fence), 0u);

        // The setter's buffer is refused, and so is every one its reservation submits.
        RefuseBuffers(8);
        gldFlush(setter);
        EXPECT_EQ(gldSetFence(setter, fence), kGLDNoMemory);
        ksim::ClearFailures();

        EXPECT_EQ(fence->context, owner);
        EXPECT_EQ(fence->slot, slot);
        EXPECT_EQ(SlotOf(fence).pending, 0u);
        EXPECT_EQ(SlotOf(fence).stamp, earlier);
        if (c.fromAnotherContext)
        {
            EXPECT_FALSE(BitSet(setter, 0)); // no slot taken in the setter's area
        }
        EXPECT_EQ(gldTestObject(owner, kGLRObjectFence, fence), 0u);
        ksim::ClearCalls();
        EXPECT_EQ(gldFinishObject(owner, kGLRObjectFence, 0, fence), kGLDNoError);
        EXPECT_EQ(WaitedStamps(), std::vector<uint64_t>{earlier});
        EXPECT_EQ(gldTestObject(owner, kGLRObjectFence, fence), 1u);
        ksim::CompleteAll();
    }
}

// With patch segments of 64 dwords and every segment exchange refused, a segment holds only a few
// fence entries. Each set still answers 0 only with its entry in a buffer: the driver fills every
// slot at hand-over, the fences are not done while the GPU runs, and each finish waits for its stamp.
TEST_F(BusyFences, SetWhoseEntryFindsNoRoomIsWrittenIntoTheNextBuffer)
{
    ksim::SetPatchSegmentDwords(64);
    GLDContextRec* small = NewContext();
    ksim::SetCompletionPolicy(ksim::Completion::Lagged, kLag);
    std::vector<GLDFenceRec*> set;
    for (int i = 0; i < 12; ++i)
        set.push_back(NewFence(small));
    for (int i = 0; i < 40; ++i)
        ksim::FailCall(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorNextSegment, 1, kIOReturnNoMemory);
    ksim::ClearSubmittedBuffers();
    for (GLDFenceRec* fence : set)
        ASSERT_EQ(gldSetFence(small, fence), kGLDNoError);
    gldFlush(small);
    ksim::ClearFailures();
    const auto buffers = ksim::SubmittedBuffers();
    ASSERT_GE(buffers.size(), 2u); // the segment ran full at least once
    std::vector<uint32_t> stamps;
    for (const ksim::SubmittedBuffer& buffer : buffers)
        stamps.push_back(buffer.stamp);

    ksim::ClearCalls();
    for (size_t i = 0; i < set.size(); ++i)
    {
        SCOPED_TRACE(i);
        GLDFenceRec* fence = set[i];
        ASSERT_EQ(SlotOf(fence).pending, 0u);
        EXPECT_NE(std::find(stamps.begin(), stamps.end(), SlotOf(fence).stamp), stamps.end());
        EXPECT_EQ(gldTestObject(small, kGLRObjectFence, fence), 0u);
    }
    EXPECT_EQ(ksim::SubmittedBuffers().size(), buffers.size());
    // The last fence's buffer holds the fence set last: finishing it waits for that buffer.
    EXPECT_EQ(gldFinishObject(small, kGLRObjectFence, 0, set.back()), kGLDNoError);
    EXPECT_EQ(WaitedStamps(), std::vector<uint64_t>{buffers.back().stamp});
    for (GLDFenceRec* fence : set)
        EXPECT_EQ(gldTestObject(small, kGLRObjectFence, fence), 1u);
}

// Testing a pending fence of the caller's own context hands the open buffer over, so that the fence
// is done once the GPU has passed it; the test that may not flush, and a test from another context,
// leave it pending.
TEST_F(BusyFences, TestOfAnOwnPendingFenceHandsTheBufferOver)
{
    GLDContextRec* owner = NewContext();
    GLDContextRec* other = NewContext();
    ksim::SetCompletionPolicy(ksim::Completion::Lagged, kLag);
    LendNewest({owner, other});
    GLDFenceRec* fence = NewFence(owner);
    ASSERT_EQ(gldSetFence(owner, fence), kGLDNoError);
    ksim::ClearSubmittedBuffers();
    EXPECT_EQ(gldTestObject(owner, kGLRObjectFenceNoFlush, fence), 0u);
    EXPECT_EQ(gldTestObject(other, kGLRObjectFence, fence), 0u);
    EXPECT_TRUE(ksim::SubmittedBuffers().empty());
    EXPECT_EQ(SlotOf(fence).pending, 1u);

    EXPECT_EQ(gldTestObject(owner, kGLRObjectFence, fence), 0u); // handed over, the GPU still busy
    const auto buffers = ksim::SubmittedBuffers();
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0].connection, owner->connection);
    EXPECT_EQ(SlotOf(fence).pending, 0u);
    EXPECT_EQ(SlotOf(fence).stamp, buffers[0].stamp);
    ksim::CompleteAll();
    EXPECT_EQ(gldTestObject(owner, kGLRObjectFence, fence), 1u);
}

// Finishing another context's pending fence neither hands over the caller's own open buffer nor the
// owner's: only the owner's thread submits the owner's buffer.
TEST_F(BusyFences, FinishOfAnotherContextsPendingFenceFlushesNoBuffer)
{
    GLDContextRec* owner = NewContext();
    GLDContextRec* other = NewContext();
    ksim::SetCompletionPolicy(ksim::Completion::Lagged, kLag);
    LendNewest({owner, other});
    GLDFenceRec* fence = NewFence(owner);
    ASSERT_EQ(gldSetFence(owner, fence), kGLDNoError);
    g575SendFlush(other); // the caller's buffer holds commands
    ksim::ClearSubmittedBuffers();
    ksim::ClearCalls();
    EXPECT_EQ(gldFinishObject(other, kGLRObjectFence, 0, fence), kGLDNoError);
    EXPECT_TRUE(ksim::SubmittedBuffers().empty());
    EXPECT_TRUE(WaitedStamps().empty());
    EXPECT_EQ(SlotOf(fence).pending, 1u);
    gldFlush(other);
    gldFlush(owner);
}

// The area grows when every slot is taken; the bitmap's new half is cleared, so that the fences after
// it take the new slots in order, whatever the allocator's block held before.
TEST_F(BusyFences, GrownAreaHandsOutEveryNewSlotInOrder)
{
    GLDContextRec* in = NewContext();
    const uint32_t slots = in->fenceBitmapBytes * 8;
    ASSERT_GT(slots, 0u);
    for (uint32_t i = 0; i < slots; ++i)
        ASSERT_EQ(NewFence(in)->slot, i);
    kSTD::SetAllocationFill(0xFF); // a block that held set bits
    GLDFenceRec* first = NewFence(in);
    kSTD::SetAllocationFill(-1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(in->fenceBitmapBytes, 2 * slots / 8);
    EXPECT_EQ(first->slot, slots);
    for (uint32_t i = slots + 1; i < 2 * slots; ++i)
    {
        GLDFenceRec* fence = NewFence(in);
        ASSERT_NE(fence, nullptr);
        EXPECT_EQ(fence->slot, i);
    }
    EXPECT_EQ(in->fenceBitmapBytes, 2 * slots / 8);
}

} // namespace
} // namespace gen6test

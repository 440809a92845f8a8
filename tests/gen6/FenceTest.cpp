// Fences and object synchronisation: fence slots and their growth, the fence token the driver turns
// into a stamp, fences used from two contexts and after their context is gone, and the test, flush,
// finish and wait of kernel objects by kind, use word and stamp.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Gen6/buffers/BufferObject.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/Fence.h"
#include "Gen6/submission/Flush.h"
#include "Gen6/submission/KernelObject.h"
#include "tests/gen6/support/GLContext.h"

namespace gen6test
{
namespace
{

using ksim::CallKind;

// The tests follow a fence through its states: created done, pending once its token is in the open
// buffer, stamped when that buffer is handed to the driver, and done again when the completed
// stamp reaches it. The completion policy decides how far the simulated GPU gets, so a test sets
// it before the work it wants to see unfinished. Fences made by NewFence are kept in a list that
// TearDown destroys, so a test that destroys one itself must take it off the list. Objects,
// further down, reuses the fixture for kernel objects whose use word and stamps are set by hand.
class Fences : public GLContextTest
{
public:
    void SetUp() override
    {
        GLContextTest::SetUp();
        ASSERT_EQ(Create(&context), kGLDNoError);
    }
    void TearDown() override
    {
        // The fences go before the base teardown because destroying them still needs the context.
        for (GLDFenceRec* fence : fences)
            gldDestroyFence(context, fence);
        GLContextTest::TearDown();
    }
    GLDFenceRec* NewFence(GLDContextRec* in)
    {
        GLDFenceRec* fence = nullptr;
        EXPECT_EQ(gldCreateFence(in, &fence), kGLDNoError);
        if (fence)
            fences.push_back(fence);
        return fence;
    }
    static GLRFenceSlot& SlotOf(GLDContextRec* in, uint32_t slot)
    {
        // The area's address is read afresh on each call, because growing maps the area again; a
        // reference kept across a growth may be stale.
        return reinterpret_cast<GLRFenceSlot*>(in->fenceSlots)[slot];
    }
    static uint32_t BufferStamp(GLDContextRec* in)
    {
        // This is the stamp the open buffer carries in its header before it is handed over.
        uint32_t stamp;
        memcpy(&stamp, in->bufferHeader + kGLRBufferStamp, 4);
        return stamp;
    }
    static size_t Waits(uint32_t connectionType, uint32_t selector)
    {
        return ksim::CallsOf(CallKind::Method, connectionType, selector).size();
    }
    static bool BitSet(GLDContextRec* in, uint32_t slot)
    {
        // Each bitmap word covers 32 slots: slot 257 is bit 1 of word 8.
        return (reinterpret_cast<const uint32_t*>(in->fenceBitmap)[slot / 32] >> (slot % 32)) & 1;
    }

    GLDContextRec* context = nullptr;
    std::vector<GLDFenceRec*> fences;
};

TEST_F(Fences, CreatedFenceIsDoneWithTheOpenBuffersStamp)
{
    // With the GPU busy nothing completes by itself, so a done answer below cannot come from GPU
    // progress.
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    GLDFenceRec* fence = NewFence(context);
    ASSERT_NE(fence, nullptr);
    // A fence that was never set covers no work, so it starts done and its slot is not pending.
    EXPECT_EQ(fence->done, 1);
    EXPECT_EQ(SlotOf(context, fence->slot).stamp, BufferStamp(context));
    EXPECT_EQ(SlotOf(context, fence->slot).pending, 0u);
    EXPECT_EQ(gldTestObject(context, kGLRObjectFence, fence), 1u);
    EXPECT_EQ(gldTestObject(context, kGLRObjectFenceNoFlush, fence), 1u);
}

TEST_F(Fences, SetFenceWritesItsTokenAndTheDriverFillsTheSlot)
{
    // This fence takes slot 0, which gives the one under test slot 1, an index that can be told
    // from a zero word in the patch entry.
    GLDFenceRec* first = NewFence(context);
    GLDFenceRec* fence = NewFence(context);
    ASSERT_EQ(fence->slot, 1u);
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    ksim::ClearSubmittedBuffers();
    ASSERT_EQ(gldSetFence(context, fence), kGLDNoError);
    EXPECT_EQ(fence->done, 0);
    EXPECT_EQ(SlotOf(context, 1).pending, 1u);
    // The no-flush form leaves the token in the open buffer; the plain test would hand the buffer
    // over, since the fence belongs to the caller's context.
    EXPECT_EQ(gldTestObject(context, kGLRObjectFenceNoFlush, fence), 0u);
    EXPECT_TRUE(ksim::SubmittedBuffers().empty());

    gldFlush(context);
    const auto buffers = ksim::SubmittedBuffers();
    ASSERT_EQ(buffers.size(), 1u);
    std::vector<Entry> fenceEntries;
    for (const Entry& e : DecodeEntries(buffers[0].patchList))
        if (e.Opcode() == kGLRTokenFence)
            fenceEntries.push_back(e);
    ASSERT_EQ(fenceEntries.size(), 1u);
    // Word 2 of the entry is the token's offset in dwords, used below to find it, and word 3 is
    // the fence's slot.
    ASSERT_EQ(fenceEntries[0].words.size(), 4u);
    EXPECT_EQ(fenceEntries[0].words[0], 0x2A000000u);
    EXPECT_EQ(fenceEntries[0].words[1], 4u);
    EXPECT_EQ(fenceEntries[0].words[3], 1u);
    // Two zero dwords, the token, five zero dwords: the token is the third dword of the 32 bytes.
    const uint32_t tokenOffset = 4 * fenceEntries[0].words[2];
    // The copy below starts two dwords before the token, so a smaller offset would make it begin
    // inside the header.
    ASSERT_GE(tokenOffset, 8u);
    uint32_t words[8];
    // Offsets count from the end of the buffer header. With 10 in the entry, the token is at byte
    // 40 and the copy takes bytes 32 to 63.
    memcpy(words, buffers[0].bytes.data() + kGLRBufferHeaderBytes + tokenOffset - 8, sizeof words);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2] >> 24, kGLRTokenFence);
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(words[i], 0u) << i;

    // The hand-over only tells the slot which stamp to wait for; the fence is done when that stamp
    // completes, which takes CompleteAll here.
    EXPECT_EQ(SlotOf(context, 1).pending, 0u);
    EXPECT_EQ(SlotOf(context, 1).stamp, buffers[0].stamp);
    EXPECT_EQ(gldTestObject(context, kGLRObjectFence, fence), 0u);
    ksim::CompleteAll();
    EXPECT_EQ(gldTestObject(context, kGLRObjectFence, fence), 1u);
    EXPECT_EQ(first->done, 1);
}

TEST_F(Fences, FinishingASetFenceSubmitsThenWaits)
{
    // The GPU stays five buffers behind, so the one buffer submitted here cannot have completed
    // and a wait is needed.
    ksim::SetCompletionPolicy(ksim::Completion::Lagged, 5);
    GLDFenceRec* fence = NewFence(context);
    gldSetFence(context, fence);
    ksim::ClearSubmittedBuffers();
    ksim::ClearCalls();
    EXPECT_EQ(gldFinishObject(context, kGLRObjectFence, 0, fence), kGLDNoError);
    ASSERT_EQ(ksim::SubmittedBuffers().size(), 1u);
    const auto waits = ksim::CallsOf(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorWaitStamp);
    ASSERT_EQ(waits.size(), 1u);
    // The submit has to come first: until the driver fills the slot there is no stamp to wait for,
    // and the wait must name that very buffer's stamp.
    EXPECT_EQ(waits[0].scalarIn[0], ksim::SubmittedBuffers()[0].stamp);
    EXPECT_EQ(fence->done, 1);

    // A done fence returns at once.
    ksim::ClearCalls();
    EXPECT_EQ(gldFinishObject(context, kGLRObjectFence, 0, fence), kGLDNoError);
    EXPECT_TRUE(ksim::Calls().empty());
}

TEST_F(Fences, AnotherContextNeitherFlushesNorWaitsOnAnUnfilledSlot)
{
    GLDContextRec* other = nullptr;
    ASSERT_EQ(Create(&other), kGLDNoError);
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    ksim::SetCompletedStamp(0); // the other context's buffers were lent and completed after this one's
    GLDFenceRec* fence = NewFence(context);
    gldSetFence(context, fence);
    ksim::ClearSubmittedBuffers();
    ksim::ClearCalls();
    EXPECT_EQ(gldTestObject(other, kGLRObjectFence, fence), 0u);
    // The caller cannot submit the owner's buffer and the slot holds no stamp for the set yet, so
    // the finish returns without an error and the fence stays not done.
    EXPECT_EQ(gldFinishObject(other, kGLRObjectFence, 0, fence), kGLDNoError);
    EXPECT_TRUE(ksim::SubmittedBuffers().empty());
    EXPECT_EQ(Waits(ksim::kConnectionContext, kGLRContextSelectorWaitStamp), 0u);
    EXPECT_EQ(fence->done, 0);

    // Once the owner's buffer is handed over, the other context reads the owner's slot and waits.
    gldFlush(context);
    ASSERT_EQ(SlotOf(context, fence->slot).pending, 0u);
    EXPECT_EQ(gldFinishObject(other, kGLRObjectFence, 0, fence), kGLDNoError);
    const auto waits = ksim::CallsOf(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorWaitStamp);
    ASSERT_EQ(waits.size(), 1u);
    // The wait goes out on the caller's connection, though its stamp comes from the owner's slot.
    EXPECT_EQ(waits[0].connection, other->connection);
    EXPECT_EQ(waits[0].scalarIn[0], SlotOf(context, fence->slot).stamp);
}

TEST_F(Fences, FenceSetFromAnotherContextMovesToThatContextsSlot)
{
    GLDContextRec* other = nullptr;
    ASSERT_EQ(Create(&other), kGLDNoError);
    // Two fences ahead put the third in slot 2, so that its move to slot 0 of the other context
    // shows.
    NewFence(context);
    NewFence(context);
    GLDFenceRec* fence = NewFence(context);
    ASSERT_EQ(fence->slot, 2u);
    // Setting the fence takes a slot in the setter's area and frees the old one. Were the old bit
    // left set, that slot would be lost to the first context.
    ASSERT_EQ(gldSetFence(other, fence), kGLDNoError);
    EXPECT_EQ(fence->context, other);
    EXPECT_EQ(fence->slot, 0u);
    EXPECT_TRUE(BitSet(other, 0));
    EXPECT_FALSE(BitSet(context, 2));
    EXPECT_EQ(SlotOf(other, 0).pending, 1u);
    EXPECT_EQ(SlotOf(context, 2).pending, 0u);
    // Destroying it clears the bit of the context that holds it.
    gldDestroyFence(context, fence);
    // Taken off the list so that TearDown does not destroy it a second time.
    fences.pop_back();
    EXPECT_FALSE(BitSet(other, 0));
    EXPECT_TRUE(BitSet(context, 1));
}

TEST_F(Fences, FenceOutlivingItsContextTestsDone)
{
    GLDContextRec* other = nullptr;
    ASSERT_EQ(Create(&other), kGLDNoError);
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    GLDFenceRec* fence = nullptr;
    // Made without NewFence because the test destroys the fence itself at the end.
    ASSERT_EQ(gldCreateFence(other, &fence), kGLDNoError);
    gldSetFence(other, fence);
    Destroy(other);
    // Destroying a context clears the pointer in its fences. With no slot left to read, the fence
    // counts as done even while the GPU is busy, and finishing it returns at once.
    EXPECT_EQ(fence->context, nullptr);
    EXPECT_EQ(gldTestObject(context, kGLRObjectFence, fence), 1u);
    EXPECT_EQ(gldFinishObject(context, kGLRObjectFence, 0, fence), kGLDNoError);
    EXPECT_EQ(gldDestroyFence(context, fence), kGLDNoError);
}

TEST_F(Fences, TheAreaGrowsWhenEverySlotIsTaken)
{
    // 4096 bytes give 256 slots of 16 bytes, matched by 32 bitmap bytes of 8 bits each.
    ASSERT_EQ(context->fenceSlotsSize, 4096u);
    ASSERT_EQ(context->fenceBitmapBytes, 32u);
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(NewFence(context)->slot, i);
    ksim::ClearCalls();
    GLDFenceRec* fence = NewFence(context);
    ASSERT_NE(fence, nullptr);
    EXPECT_EQ(fence->slot, 256u);
    const auto maps = ksim::CallsOf(CallKind::MapMemory);
    // The 257th fence doubles both sizes, to 512 slots, with a single mapping call.
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].selector, ksim::kMemoryFenceSlots);
    EXPECT_EQ(context->fenceSlotsSize, 8192u);
    EXPECT_EQ(context->fenceBitmapBytes, 64u);
    // Bit 255 shows that the old half was carried over, 256 is the new fence, and 257 shows that
    // the rest of the new half is free.
    EXPECT_TRUE(BitSet(context, 255));
    EXPECT_TRUE(BitSet(context, 256));
    EXPECT_FALSE(BitSet(context, 257));
}

TEST_F(Fences, AFailedGrowthAnswersNoMemory)
{
    for (uint32_t i = 0; i < 256; ++i)
        NewFence(context);
    ksim::FailCall(CallKind::MapMemory, ksim::kConnectionContext, ksim::kMemoryFenceSlots, 1, kIOReturnNoMemory);
    // A non-null marker that is never dereferenced: the failed create has to overwrite it with
    // null.
    GLDFenceRec* fence = reinterpret_cast<GLDFenceRec*>(1);
    EXPECT_EQ(gldCreateFence(context, &fence), kGLDNoMemory);
    EXPECT_EQ(fence, nullptr);
}

// Adds a header built by hand with a texture pointing at it, so that tests choose the kind, use
// word and stamps without creating an object in the driver.
class Objects : public Fences
{
public:
    void SetUp() override
    {
        Fences::SetUp();
        memset(&header, 0, sizeof header);
        // One use is the plug-in's own; only a use beyond it counts as the object being in use.
        header.useWord = static_cast<int32_t>(kGLRKernelUser);
        texture.header = &header;
    }
    // Whether the call handed the open (non-empty) buffer over.
    template <typename F>
    bool Flushes(F call)
    {
        // Puts commands into the open buffer so that there is something to hand over; the record
        // is cleared next so that only the call's own submission counts.
        g575SendFlush(context);
        ksim::ClearSubmittedBuffers();
        call();
        const bool flushed = !ksim::SubmittedBuffers().empty();
        // Empties the buffer for the next call, after the answer has been taken.
        gldFlush(context);
        return flushed;
    }
    sIOClientShared header;
    GLDTextureRec texture = {};
};

TEST_F(Objects, FlushModesChooseTheKinds)
{
    // Twice the plug-in's own use, so the use word allows a flush and only mode and kind decide.
    header.useWord = 2 * static_cast<int32_t>(kGLRKernelUser);
    const uint32_t kinds[] = {2, 6, 8, 9, 5};
    // Rows: modes 0, 1, 2; columns: the kinds above.
    const bool expected[3][5] = {
        {true, true, false, true, false},
        {false, true, true, true, false},
        {true, true, true, true, true},
    };
    for (uint32_t mode = 0; mode < 3; ++mode)
        for (int k = 0; k < 5; ++k)
        {
            header.kind = static_cast<uint8_t>(kinds[k]);
            EXPECT_EQ(Flushes([&] { EXPECT_EQ(gldFlushObject(context, kGLRObjectTexture, mode, &texture), 0); }),
                      expected[mode][k])
                << "mode " << mode << " kind " << kinds[k];
        }
    // Only a use beyond the plug-in's own makes a flush.
    header.useWord = static_cast<int32_t>(kGLRKernelUser);
    // Kind 6 was flushed in all three modes above, so the use word alone can hold the flush back
    // here.
    header.kind = 6;
    EXPECT_FALSE(Flushes([&] { gldFlushObject(context, kGLRObjectTexture, 2, &texture); }));
}

TEST_F(Objects, KindsReadTheirOwnStamp)
{
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    ksim::SetCompletedStamp(100);
    struct Case
    {
        uint8_t kind;
        uint32_t first, second;
        uint32_t done;
    };
    // The completed stamp is 100, and a stamp equal to it counts as done. Kind 6 goes by the first
    // stamp, and kinds 2, 8 and 9 by the second: {9, 200, 50} is done although its first stamp is
    // beyond 100. Kind 1 is done with both beyond.
    const Case cases[] = {
        {6, 100, 200, 1}, {6, 200, 100, 0}, {2, 200, 100, 1}, {2, 100, 200, 0},
        {9, 100, 200, 0}, {9, 200, 50, 1},  {8, 100, 200, 0}, {8, 200, 50, 1}, {1, 200, 200, 1},
    };
    for (const Case& c : cases)
    {
        header.kind = c.kind;
        header.stampKind6 = c.first;
        header.stampKind29 = c.second;
        EXPECT_EQ(gldTestObject(context, kGLRObjectTexture, &texture), c.done) << int(c.kind);
        EXPECT_EQ(glrCheckSharedObject(shared, &header), c.done) << int(c.kind);
    }
}

TEST_F(Objects, SharedCheckReportsAnObjectInUseAsBusy)
{
    ksim::SetCompletedStamp(100);
    header.kind = 6;
    // Stamp 50 has completed, so the use word alone makes the difference between the two answers.
    header.stampKind6 = 50;
    header.useWord = 0x20000;
    EXPECT_EQ(glrCheckSharedObject(shared, &header), 0u);
    header.useWord = 0x10000;
    EXPECT_EQ(glrCheckSharedObject(shared, &header), 1u);
}

TEST_F(Objects, UnknownTypesAndMissingHeaders)
{
    for (uint32_t type : {4u, 5u, 7u})
    {
        EXPECT_EQ(gldFlushObject(context, type, 0, &texture), kGLDBadEnumeration) << type;
        EXPECT_EQ(gldWaitObject(shared, type, &texture), kGLDBadEnumeration) << type;
        // The test has no error code to give, so an unknown type reads as not done, while a known
        // type without a header or plug-in record, below, reads as done.
        EXPECT_EQ(gldTestObject(context, type, &texture), 0u) << type;
    }
    EXPECT_EQ(gldFlushObject(context, 0, 0, nullptr), kGLDBadEnumeration);
    EXPECT_EQ(gldFinishObject(context, 4, 0, &texture), kGLDBadEnumeration);
    EXPECT_EQ(gldFinishObject(context, 3, 0, nullptr), kGLDNoError);

    GLDTextureRec bare = {};
    EXPECT_EQ(gldTestObject(context, kGLRObjectTexture, &bare), 1u);
    GLDBufferRec noPlugin = {};
    EXPECT_EQ(gldTestObject(context, kGLRObjectBufferObject, &noPlugin), 1u);
}

TEST_F(Objects, WaitsFollowOnlyAFailedTest)
{
    ksim::SetCompletionPolicy(ksim::Completion::Lagged, 5);
    header.kind = 2;
    // The buffer reaches the header through its plug-in record and the array directly, so one
    // stamp drives both.
    GLDMemoryPluginRec plugin = {&header, 0, nullptr};
    GLDBufferRec buffer = {};
    buffer.plugin = &plugin;
    GLRVertexArrayHead array = {&header};
    ksim::SetCompletedStamp(100);

    header.stampKind29 = 90;
    ksim::ClearCalls();
    EXPECT_EQ(gldWaitObject(shared, kGLRObjectBufferObject, &buffer), kGLDNoError);
    EXPECT_EQ(gldFinishObject(context, kGLRObjectVertexArray, 0, &array), kGLDNoError);
    EXPECT_EQ(Waits(ksim::kConnectionShared, kGLRSharedSelectorWaitStamp), 0u);
    EXPECT_EQ(Waits(ksim::kConnectionContext, kGLRContextSelectorWaitStamp), 0u);

    // 101 is one past the completed stamp, so each call now waits once: gldWaitObject on the
    // shared connection and gldFinishObject on the context's own. The earlier 90 had completed and
    // caused no wait.
    header.stampKind29 = 101;
    EXPECT_EQ(gldWaitObject(shared, kGLRObjectBufferObject, &buffer), kGLDNoError);
    const auto shared4 = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, kGLRSharedSelectorWaitStamp);
    ASSERT_EQ(shared4.size(), 1u);
    EXPECT_EQ(shared4[0].scalarIn[0], 101u);
    EXPECT_EQ(gldFinishObject(context, kGLRObjectVertexArray, 0, &array), kGLDNoError);
    const auto context7 = ksim::CallsOf(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorWaitStamp);
    ASSERT_EQ(context7.size(), 1u);
    EXPECT_EQ(context7[0].scalarIn[0], 101u);
}

} // namespace
} // namespace gen6test

// The data-buffer manager: made at hardware start-up and freed with the HAL context, the scratch
// ring (list shape, rotation, the submit at the wrap, the stamp wait, refused sizes, a list whose
// object cannot be made), the release of a memory-buffer list, and the kernel's vertex-data areas.
#include <gtest/gtest.h>

#include <cstring>

#include "Gen6/records/ContextRec.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/Flush.h"
#include "kstd/Unaligned.h"
#include "tests/gen6/support/BufferFixture.h"

namespace gen6test
{
namespace
{

using ksim::CallKind;

// Drives the data-buffer manager of a live context against the simulated kernel, checking both the
// manager's fields and the kernel calls behind them. Scratch requests take whole items from the
// list at scratchIndex, and an exhausted or absent list moves the index on through a ring of
// eight. Lists are also made and freed directly, to show when the kernel object and its mapping go
// away. The second fixture asks the kernel for vertex-data areas and checks the record that
// describes the current one. Call logs, injected failures and completion stamps are simulator
// state, so the tests clear the logs just before the step they measure.
class DataBuffers : public BufferTest
{
};

TEST_F(DataBuffers, StartUpMakesAnEmptyManager)
{
    const DataBufferManager& m = Manager();
    // The current vertex record is the one embedded in the manager, so it can be used before any
    // area has been asked for.
    EXPECT_EQ(m.currentVertexBuffer, &m.inlineVertexBuffer);
    EXPECT_EQ(m.scratchIndex, 0u);
    EXPECT_EQ(m.constantListIndex, 0u);
    for (uint32_t i = 0; i < kGLRMemoryBufferLists; ++i)
    {
        EXPECT_EQ(m.scratchLists[i], nullptr);
        EXPECT_EQ(m.constantLists[i], nullptr);
    }
}

TEST_F(DataBuffers, FirstScratchListIsListOneWithTaggedItems)
{
    // A nonzero start value makes the later check for offset 0 prove that the call wrote it.
    uint32_t offset = 99;
    void* cpu = GetOffsetIntoScratchBuffer(&Manager(), context, 100, &offset);
    ASSERT_NE(cpu, nullptr);
    // The index moves before the list is made, so from a start of 0 the first list lands in slot
    // 1. Slot 0 stays null until the ring wraps.
    EXPECT_EQ(Manager().scratchIndex, 1u);
    EXPECT_EQ(Manager().scratchLists[0], nullptr);
    const MemoryBufferList* list = Manager().scratchLists[1];
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->itemCount, 64u);
    EXPECT_EQ(list->itemSize, 16384u);
    // The items take 64 * 16384 = 1048576 bytes and 4096 more follow, 1052672 in all. That is
    // already a multiple of 4096, so the mapped size below is the same.
    EXPECT_EQ(list->totalSize, 64u * 16384 + 4096);
    EXPECT_EQ(list->description[0], 16384u);
    EXPECT_EQ(list->description[1], 1u);
    // Twice the item count: 128 for 64 items here, and 8 for the list of 4 items made in a later
    // test.
    EXPECT_EQ(list->description[2], 128u);
    EXPECT_EQ(list->description[3], 3u);
    EXPECT_EQ(list->mappedSize, 64u * 16384 + 4096);
    for (uint32_t i = 0; i < list->itemCount; ++i)
    {
        const MemoryBufferItem& item = list->items[i];
        EXPECT_EQ(item.tag, 0x12141990u) << i;
        EXPECT_EQ(item.size, 16384u) << i;
        EXPECT_EQ(item.offset, 16384u * i) << i;
        EXPECT_EQ(item.reserved[0], 0u) << i;
        EXPECT_EQ(item.reserved[1], 0u) << i;
        EXPECT_EQ(item.cpuAddress, list->cpuAddress + 16384ull * i) << i;
    }
    EXPECT_EQ(cpu, kSTD::PointerFrom<void>(list->cpuAddress));
    EXPECT_EQ(offset, 0u);
    // The list's own user and the item's.
    EXPECT_EQ(list->header->useWord, 0x20000);
    EXPECT_EQ(GetKernelHandleForScratchBuffer(&Manager()), list->identifier);

    // The kernel object is one of g575CreateTempTexture: kind 6 over the list's mapping.
    const auto made = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 5);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(kSTD::Load32(made[0].structIn.data()), 6u);
    EXPECT_EQ(kSTD::Load32(made[0].structIn.data(), 40), 64u * 16384 + 4096);

    // Items are handed out whole. The first request used 100 bytes of its item, yet this one
    // starts at the next item, and a request of exactly 16384 bytes still fits.
    EXPECT_EQ(GetOffsetIntoScratchBuffer(&Manager(), context, 16384, &offset),
              kSTD::PointerFrom<void>(list->cpuAddress + 16384));
    EXPECT_EQ(offset, 16384u);
}

TEST_F(DataBuffers, ScratchRequestAboveAnItemTakesNothing)
{
    uint32_t offset = 7;
    void* first = GetOffsetIntoScratchBuffer(&Manager(), context, 16384, &offset);
    ASSERT_NE(Manager().scratchLists[1], nullptr);
    EXPECT_EQ(first, kSTD::PointerFrom<void>(Manager().scratchLists[1]->cpuAddress));
    const uint32_t next = Manager().scratchLists[1]->nextItem;
    // Seeded again because a refused request must also write the offset, setting it to 0 along
    // with the null return.
    offset = 7;
    EXPECT_EQ(GetOffsetIntoScratchBuffer(&Manager(), context, 16385, &offset), nullptr);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(Manager().scratchLists[1]->nextItem, next);
    EXPECT_EQ(Manager().scratchIndex, 1u);
    // Still two users, the list's and the first item's: the refused request added none.
    EXPECT_EQ(Manager().scratchLists[1]->header->useWord, 0x20000);
}

TEST_F(DataBuffers, SixtyFifthScratchItemComesFromTheNextList)
{
    uint32_t offset = 0;
    // Even one-byte requests use up an item each, so 64 of them empty the list. The last starts at
    // 63 * 16384 = 1032192.
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_NE(GetOffsetIntoScratchBuffer(&Manager(), context, 1, &offset), nullptr);
    EXPECT_EQ(Manager().scratchIndex, 1u);
    EXPECT_EQ(offset, 63u * 16384);
    ASSERT_NE(GetOffsetIntoScratchBuffer(&Manager(), context, 1, &offset), nullptr);
    EXPECT_EQ(Manager().scratchIndex, 2u);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(GetScratchItemSize(&Manager(), context), 16384u);
}

TEST_F(DataBuffers, EighthAdvanceWrapsAndSubmitsOnlyANonEmptyBuffer)
{
    // Both passes run on the same ring. The first ends at index 0 with all eight slots filled, so
    // the second goes round over existing lists.
    for (bool filled : {false, true})
    {
        SCOPED_TRACE(filled ? "open buffer holds commands" : "open buffer empty");
        ksim::ClearSubmittedBuffers();
        for (uint32_t i = 1; i < 8; ++i)
        {
            GetScratchBufferList(context, &Manager());
            EXPECT_EQ(Manager().scratchIndex, i);
        }
        // The seven advances before the wrap submit nothing; the submit belongs to the step from 7
        // back to 0.
        EXPECT_TRUE(ksim::SubmittedBuffers().empty());
        if (filled)
            PutCommand();
        // Read before the wrap, because the submitted buffer must carry the stamp that was open at
        // that moment.
        const uint32_t stamp = OpenStamp();
        GetScratchBufferList(context, &Manager());
        EXPECT_EQ(Manager().scratchIndex, 0u);
        ASSERT_NE(Manager().scratchLists[0], nullptr);
        const auto submitted = ksim::SubmittedBuffers();
        ASSERT_EQ(submitted.size(), filled ? 1u : 0u);
        if (filled)
        {
            EXPECT_EQ(submitted[0].stamp, stamp);
        }
    }
}

TEST_F(DataBuffers, ListComingRoundWaitsOnlyWhileItsStampIsNotDone)
{
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    ksim::SetCompletedStamp(50);
    // Eight advances fill every slot and come back to 0, so the next advance meets the existing
    // list in slot 1.
    for (uint32_t i = 0; i < 8; ++i)
        GetScratchBufferList(context, &Manager());
    ASSERT_EQ(Manager().scratchIndex, 0u);
    struct Case
    {
        uint32_t stamp;
        bool waits;
    };
    // With 50 as the completed stamp, 50 itself and 49 count as done. 51 is still pending, so that
    // case must wait, and for exactly that stamp.
    for (const Case& c : {Case{50, false}, Case{49, false}, Case{51, true}})
    {
        SCOPED_TRACE(c.stamp);
        Manager().scratchLists[1]->header->stampKind6 = c.stamp;
        ksim::ClearCalls();
        GetScratchBufferList(context, &Manager());
        ASSERT_EQ(Manager().scratchIndex, 1u);
        const auto waits = ksim::CallsOf(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorWaitStamp);
        ASSERT_EQ(waits.size(), c.waits ? 1u : 0u);
        if (c.waits)
        {
            EXPECT_EQ(waits[0].scalarIn[0], c.stamp);
        }
        // Seven more advances go from slot 1 through 7 to 0, so the next case meets list 1 again.
        for (uint32_t i = 0; i < 7; ++i)
            GetScratchBufferList(context, &Manager());
    }
}

TEST_F(DataBuffers, ScratchListWhoseObjectCannotBeMadeHandsOutNothingAndIsMadeAgain)
{
    // One failure is injected into the call that makes the kernel object; the second request below
    // therefore succeeds.
    ksim::FailCall(CallKind::Method, ksim::kConnectionShared, 5, 1, kIOReturnNoMemory);
    uint32_t offset = 5;
    EXPECT_EQ(GetOffsetIntoScratchBuffer(&Manager(), context, 64, &offset), nullptr);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(Manager().scratchLists[1], nullptr);
    EXPECT_EQ(GetKernelHandleForScratchBuffer(&Manager()), 0u);
    // The mapping made for the failed list has been given back.
    EXPECT_EQ(ksim::LiveVmMappings(), 0u);
    EXPECT_NE(GetOffsetIntoScratchBuffer(&Manager(), context, 64, &offset), nullptr);
    // The failed attempt had already moved the index to 1 and left that slot null. The next
    // request finds no list there and advances to slot 2.
    EXPECT_EQ(Manager().scratchIndex, 2u);
}

// A refused release is asked once more; only a driver that refuses twice keeps the object and its
// memory.
TEST_F(DataBuffers, FreedListReleasesItsObjectUnlessTheDriverRefusesTwice)
{
    // A null list is accepted and reported as success.
    EXPECT_EQ(FreeMemoryBufferList(context, nullptr), 1u);
    struct Case
    {
        const char* name;
        unsigned refusals;
        size_t asked;
        bool kept;
    };
    for (const Case& c : {Case{"released", 0, 1, false}, Case{"selector 6 refused once", 1, 2, false},
                          Case{"selector 6 refused twice", 2, 2, true}})
    {
        SCOPED_TRACE(c.name);
        // Counts are taken afresh for each case, and the checks below compare against them, not
        // against zero.
        const size_t mappings = ksim::LiveVmMappings();
        const size_t objects = ksim::LiveKernelObjects();
        MemoryBufferList* list = glrAllocMemoryBufferList();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(InitMemoryBufferList(context, list, 4, 1000), 1u);
        // 4 * 1000 + 4096 = 8096 bytes, which the mapping rounds up to two 4096-byte pages, 8192.
        EXPECT_EQ(list->totalSize, 8096u);
        EXPECT_EQ(list->mappedSize, 8192u);
        EXPECT_EQ(list->description[2], 8u);
        // Saved now because the list must not be read after it is freed, while the logged calls
        // are still to be compared with its identifier.
        const uint32_t identifier = list->identifier;
        EXPECT_EQ(ksim::LiveVmMappings(), mappings + 1);
        ksim::ClearCalls();
        for (unsigned i = 0; i < c.refusals; ++i)
            ksim::FailCall(CallKind::Method, ksim::kConnectionShared, 6, 1, kIOReturnBadArgument);
        // The result is 1 even when both releases are refused, so a caller cannot learn from it
        // that the object was kept.
        EXPECT_EQ(FreeMemoryBufferList(context, list), 1u);
        const auto released = ksim::CallsOf(CallKind::Method, ksim::kConnectionShared, 6);
        ASSERT_EQ(released.size(), c.asked);
        for (const ksim::Call& call : released)
            EXPECT_EQ(call.scalarIn[0], identifier);
        // After two refusals the mapping stays along with the object, since the driver may still
        // refer to that memory.
        EXPECT_EQ(ksim::LiveVmMappings(), c.kept ? mappings + 1 : mappings);
        EXPECT_EQ(ksim::LiveKernelObjects(), c.kept ? objects + 1 : objects);
    }
}

TEST_F(DataBuffers, ListStillUsedByTheDriverIsLeftToIt)
{
    uint32_t offset = 0;
    ASSERT_NE(GetOffsetIntoScratchBuffer(&Manager(), context, 64, &offset), nullptr);
    MemoryBufferList* list = Manager().scratchLists[1];
    // Taken out of the ring first, so that the manager no longer holds a pointer to the list freed
    // below.
    Manager().scratchLists[1] = nullptr;
    ksim::ClearCalls();
    EXPECT_EQ(FreeMemoryBufferList(context, list), 1u);
    // The item's user stays: the driver ends the object when it drops it.
    EXPECT_EQ(CallCount(ksim::kConnectionShared, 6), 0u);
    // Unlike the twice-refused release, the mapping is gone here although no release call was
    // made.
    EXPECT_EQ(ksim::LiveVmMappings(), 0u);
    EXPECT_EQ(ksim::LiveMemoryEntries(), 0u);
}

TEST_F(DataBuffers, DestroyedContextFreesEveryList)
{
    uint32_t offset = 0;
    // 192 requests use up three lists, in slots 1 to 3. The constant buffer below adds a fourth
    // list, hence four mappings.
    for (uint32_t i = 0; i < 3 * 64; ++i)
        ASSERT_NE(GetOffsetIntoScratchBuffer(&Manager(), context, 1, &offset), nullptr);
    void* cpu = nullptr;
    GHAL3D::HANDLE_TYPE state = nullptr;
    g575GetConstantBuffer(&Manager(), context, 0, 16, &cpu, &state);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(ksim::LiveVmMappings(), 4u);
    // The scratch items' users come off with the buffers that would have used them.
    for (const MemoryBufferList* list : Manager().scratchLists)
        if (list)
            for (uint32_t i = 0; i < 64; ++i)
                ksim::DropKernelObjectUser(list->identifier);
    Destroy(context);
    // The pointer dangles once the context is destroyed.
    context = nullptr;
    EXPECT_EQ(ksim::LiveVmMappings(), 0u);
    EXPECT_EQ(ksim::LiveMemoryEntries(), 0u);
    EXPECT_EQ(ksim::LiveKernelObjects(), 0u);
    size_t deleted = 0;
    // rfind with position 0 can match just at the start of the string, so this counts the calls
    // whose text begins with that name.
    for (const std::string& call : CRecordingStateProcessor::CallsOfDestroyed())
        deleted += call.rfind("DeleteSurfaceState(", 0) == 0;
    EXPECT_GE(deleted, 64u);
}

// Vertex-data areas.

class VertexAreas : public BufferTest
{
public:
    // Address of the area the last selector 13 call handed out.
    static uint64_t LastAreaAddress()
    {
        const auto calls = ksim::CallsOf(CallKind::Method, ksim::kConnectionContext, 13);
        // The address sits at byte 4 of the answer, which is not a multiple of 8, hence the
        // unaligned load. Zero means no area was requested.
        return calls.empty() ? 0 : kSTD::Load64(calls.back().structOut.data(), 4);
    }
};

TEST_F(VertexAreas, AreaHoldsWholeGroupsOfTwelveVertices)
{
    // 64 bytes are held in reserve, which leaves 1000 available.
    ksim::SetVertexAreaBytes(64 + 1000);
    VertexBuffer& record = *Manager().currentVertexBuffer;
    // Stale values, so that the zeros checked below show that a new area resets the write
    // position.
    record.writeOffset = 5;
    record.vertexCount = 3;
    ASSERT_EQ(GetNewVertexBufferFromKernel(&Manager(), context, 32), 1u);
    const uint64_t address = LastAreaAddress();
    ASSERT_NE(address, 0u);
    EXPECT_EQ(record.start, (address + 15) & ~uint64_t(15));
    // Twelve vertices of 32 bytes make a group of 384. Two whole groups fit in 1000 bytes, so the
    // end is 768 past the start and 232 bytes go unused.
    EXPECT_EQ(record.end, record.start + 768);
    EXPECT_EQ(record.available, 1000u);
    EXPECT_EQ(record.writeOffset, 0u);
    EXPECT_EQ(record.vertexCount, 0u);
    EXPECT_EQ(record.stride, 32u);
    EXPECT_EQ(record.areaHandle, kSTD::Load32(context->vertexControl, 36));
    EXPECT_NE(record.areaHandle, 0u);
}

TEST_F(VertexAreas, HeldAreaIsSubmittedBeforeTheNextIsAskedFor)
{
    ASSERT_EQ(GetNewVertexBufferFromKernel(&Manager(), context, 16), 1u);
    const uint32_t firstHandle = Manager().currentVertexBuffer->areaHandle;
    for (bool filled : {false, true})
    {
        SCOPED_TRACE(filled ? "open buffer holds commands" : "open buffer empty");
        if (filled)
            PutCommand();
        // Cleared after the command is put, so the log holds just the calls made by the request
        // for an area.
        ksim::ClearCalls();
        ASSERT_EQ(GetNewVertexBufferFromKernel(&Manager(), context, 16), 1u);
        std::vector<uint32_t> selectors;
        for (const ksim::Call& call : ksim::Calls())
            if (call.kind == CallKind::Method && call.connectionType == ksim::kConnectionContext)
                selectors.push_back(call.selector);
        // Order matters here: the open buffer goes to the kernel before the new area is requested.
        // An empty buffer is not submitted, so selector 13 stands alone.
        const std::vector<uint32_t> expected =
            filled ? std::vector<uint32_t>{kGLRContextSelectorNextBuffer, 13} : std::vector<uint32_t>{13};
        EXPECT_EQ(selectors, expected);
        EXPECT_NE(Manager().currentVertexBuffer->areaHandle, firstHandle);
    }
}

TEST_F(VertexAreas, FailedRequestLeavesAnEmptyRecordAndTheNextAsksAgain)
{
    ksim::FailCall(CallKind::Method, ksim::kConnectionContext, 13, 1, kIOReturnNoMemory);
    VertexBuffer& record = *Manager().currentVertexBuffer;
    // The result is 1 although the kernel refused. The failure shows in the record, whose start,
    // end and available size are all zero, while the stride is still stored.
    ASSERT_EQ(GetNewVertexBufferFromKernel(&Manager(), context, 32), 1u);
    EXPECT_EQ(record.start, 0u);
    EXPECT_EQ(record.end, 0u);
    EXPECT_EQ(record.available, 0u);
    EXPECT_EQ(record.stride, 32u);
    ASSERT_EQ(GetNewVertexBufferFromKernel(&Manager(), context, 32), 1u);
    // One refused call and one retry: the empty record does not stop the next request from
    // reaching the kernel.
    EXPECT_EQ(CallCount(ksim::kConnectionContext, 13), 2u);
    EXPECT_NE(record.start, 0u);
    EXPECT_GT(record.end, record.start);
}

TEST_F(VertexAreas, AreaWithoutRoomPastTheReserveAndAZeroStride)
{
    // The driver's smallest area is the reserve itself: no room at all.
    ksim::SetVertexAreaBytes(64);
    VertexBuffer& record = *Manager().currentVertexBuffer;
    ASSERT_EQ(GetNewVertexBufferFromKernel(&Manager(), context, 32), 1u);
    EXPECT_EQ(record.available, 0u);
    EXPECT_EQ(record.end, record.start);

    ksim::ClearCalls();
    // A zero stride is refused with 0 before the kernel is asked, and the record keeps its earlier
    // stride of 32.
    EXPECT_EQ(GetNewVertexBufferFromKernel(&Manager(), context, 0), 0u);
    EXPECT_EQ(CallCount(ksim::kConnectionContext, 13), 0u);
    EXPECT_EQ(record.stride, 32u);
}

} // namespace
} // namespace gen6test

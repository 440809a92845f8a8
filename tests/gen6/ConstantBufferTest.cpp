// Constant buffers: items preformatted once per list (resource, owner record, surface state), the
// move to the next list after 64 items, the size limit, the submit at the fourth list change within
// one command buffer and the stamp wait before a list is reused, and lists that cannot be made.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "GHAL3D/core/Resource.h"
#include "Gen6/buffers/ConstantBuffer.h"
#include "Gen6/submission/Flush.h"
#include "kstd/Unaligned.h"
#include "tests/gen6/support/BufferFixture.h"

namespace gen6test
{
namespace
{

using ksim::CallKind;

// Asks the buffer manager for constant buffer items and checks the outputs, the manager's list
// slots and the calls logged by the state processor and the simulated kernel. The manager walks a
// ring of eight slots and moves its index before it uses a list, so a fresh manager fills slot 1
// first and reaches slot 0 last. Tests force a list change by setting nextItem to itemCount, which
// spares them 64 requests per list. They also write the index, the submit counter and the list
// stamps directly to start from a chosen point in the ring.
class ConstantBuffers : public BufferTest
{
public:
    // One request; answers whether an item was handed out.
    bool Request(uint32_t bytes = 256)
    {
        // Both outputs start as a non-null dummy, so a null seen afterwards was written by the
        // call and is not left over from an earlier request.
        cpu = reinterpret_cast<void*>(1);
        state = reinterpret_cast<GHAL3D::HANDLE_TYPE>(1);
        g575GetConstantBuffer(&Manager(), context, 0, bytes, &cpu, &state);
        return cpu != nullptr;
    }
    size_t SurfaceStatesMade() const { return State()->CallsOf("CreateSurfaceState").size(); }
    // The slot may hold null after a list could not be made, so check it before use unless a
    // request has just succeeded.
    MemoryBufferList* Current() const { return Manager().constantLists[Manager().constantListIndex]; }

    void* cpu = nullptr;
    GHAL3D::HANDLE_TYPE state = nullptr;
};

TEST_F(ConstantBuffers, ListIsMadeOnceWithEveryItemPreformatted)
{
    // Drops states recorded during setup, so that the counts of 64 and 128 below cover list items
    // only.
    State()->ClearCalls();
    ASSERT_TRUE(Request());
    EXPECT_EQ(Manager().constantListIndex, 1u);
    const MemoryBufferList* list = Current();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->itemCount, 64u);
    EXPECT_EQ(list->itemSize, 8192u);
    // 64 items of 8192 bytes make 524288, and the allocation is 4096 bytes larger: 528384.
    EXPECT_EQ(list->totalSize, 64u * 8192 + 4096);
    EXPECT_EQ(SurfaceStatesMade(), 64u);
    std::set<GHAL3D::HANDLE_TYPE> states;
    for (uint32_t i = 0; i < list->itemCount; ++i)
    {
        SCOPED_TRACE(i);
        const MemoryBufferItem& item = list->items[i];
        EXPECT_EQ(item.size, 8192u);
        EXPECT_EQ(item.offset, 8192u * i);
        EXPECT_EQ(item.cpuAddress, list->cpuAddress + 8192ull * i);
        ASSERT_NE(item.resource, nullptr);
        EXPECT_EQ(item.resource->m_Binding, 4032u);
        // Each item's resource describes the whole list allocation, by its identifier and total
        // size; the item's own place is kept in the owner record's offset.
        EXPECT_EQ(item.resource->m_GraphicsOffset, list->identifier);
        EXPECT_EQ(item.resource->m_Size, list->totalSize);
        const auto* owner = kSTD::PointerFrom<GLRConstantBufferOwner>(item.resource->m_ClientData[0]);
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(owner->offset, 8192u * i);
        EXPECT_EQ(owner->zero, 0u);
        EXPECT_EQ(owner->header, list->header);
        EXPECT_NE(item.surfaceState, nullptr);
        states.insert(item.surfaceState);
    }
    // The set drops duplicates, so 64 entries prove that no two items share a surface state.
    EXPECT_EQ(states.size(), 64u);
    EXPECT_EQ(cpu, kSTD::PointerFrom<void>(list->cpuAddress));
    EXPECT_EQ(state, list->items[0].surfaceState);

    // Handing out the rest costs no state.
    for (uint32_t i = 1; i < 64; ++i)
    {
        ASSERT_TRUE(Request());
        EXPECT_EQ(cpu, kSTD::PointerFrom<void>(list->items[i].cpuAddress));
        EXPECT_EQ(state, list->items[i].surfaceState);
    }
    EXPECT_EQ(SurfaceStatesMade(), 64u);
    EXPECT_EQ(Current(), list);

    // The 65th request moves to the next list.
    ASSERT_TRUE(Request());
    EXPECT_EQ(Manager().constantListIndex, 2u);
    EXPECT_NE(Current(), list);
    EXPECT_EQ(SurfaceStatesMade(), 128u);
    EXPECT_EQ(cpu, kSTD::PointerFrom<void>(Current()->cpuAddress));
}

TEST_F(ConstantBuffers, RequestAboveAnItemIsRefusedWithNullOutputs)
{
    EXPECT_TRUE(Request(8192));
    EXPECT_NE(state, nullptr);
    // A refused request must not use up an item, so nextItem is compared before and after. 8192
    // bytes fill an item exactly and pass; 8193 do not.
    const uint32_t next = Current()->nextItem;
    EXPECT_FALSE(Request(8193));
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(Current()->nextItem, next);
}

TEST_F(ConstantBuffers, FourthListChangeInOneBufferSubmitsBeforeTheWait)
{
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    // Lists 1 to 4 exist; the count starts again with a fresh buffer.
    for (uint32_t i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(Request());
        Current()->nextItem = Current()->itemCount;
    }
    // Going back to slot 0 makes the next four changes visit lists 1 to 4 again. They already
    // exist, so this part tests reuse and not creation.
    Manager().constantListIndex = 0;
    Manager().constantListsSinceSubmit = 0;
    PutCommand();
    // List 4 was last used by the open buffer.
    const uint32_t stamp = OpenStamp();
    // The stamp belongs to a buffer that is still open. Waiting for it before that buffer is
    // submitted could never end, which is why the order of the two steps matters.
    Manager().constantLists[4]->header->stampKind6 = stamp;
    ksim::ClearCalls();
    ksim::ClearSubmittedBuffers();
    for (uint32_t change = 1; change <= 3; ++change)
    {
        ASSERT_TRUE(Request());
        // The counter runs 1, 2, 3 without a submit; the fourth change submits and sets it back to
        // 0.
        EXPECT_EQ(Manager().constantListsSinceSubmit, change);
        Current()->nextItem = Current()->itemCount;
    }
    EXPECT_TRUE(ksim::SubmittedBuffers().empty());
    ASSERT_TRUE(Request());
    EXPECT_EQ(Manager().constantListIndex, 4u);
    EXPECT_EQ(Manager().constantListsSinceSubmit, 0u);
    ASSERT_EQ(ksim::SubmittedBuffers().size(), 1u);
    EXPECT_EQ(ksim::SubmittedBuffers()[0].stamp, stamp);
    std::vector<uint32_t> selectors;
    // Keeps the context connection's method calls in the order they were made. The comparison then
    // proves that the submit came before the wait, and that lists 1 to 3 caused no wait.
    for (const ksim::Call& call : ksim::Calls())
        if (call.kind == CallKind::Method && call.connectionType == ksim::kConnectionContext)
            selectors.push_back(call.selector);
    EXPECT_EQ(selectors, (std::vector<uint32_t>{kGLRContextSelectorNextBuffer, kGLRContextSelectorWaitStamp}));
    const auto waits = ksim::CallsOf(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorWaitStamp);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].scalarIn[0], stamp);
}

TEST_F(ConstantBuffers, ListWaitsOnlyWhileItsStampHasNotPassed)
{
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    ksim::SetCompletedStamp(70);
    // Eight changes fill every slot and end at index 0, since (0 + 8) % 8 is 0. Each list, list 0
    // included, is left marked as used up.
    for (uint32_t i = 0; i < 8; ++i)
    {
        ASSERT_TRUE(Request());
        Current()->nextItem = Current()->itemCount;
    }
    ASSERT_EQ(Manager().constantListIndex, 0u);
    // The completed stamp is 70. A list stamped 70 counts as passed and is reused at once; one
    // stamped 71 needs exactly one wait.
    for (uint32_t stamp : {70u, 71u})
    {
        SCOPED_TRACE(stamp);
        Manager().constantLists[1]->header->stampKind6 = stamp;
        ksim::ClearCalls();
        ASSERT_TRUE(Request());
        EXPECT_EQ(Manager().constantListIndex, 1u);
        // The reused list starts over at its first item: nextItem was 64 and is 1 after this
        // request.
        EXPECT_EQ(Current()->nextItem, 1u);
        EXPECT_EQ(CallCount(ksim::kConnectionContext, kGLRContextSelectorWaitStamp), stamp > 70 ? 1u : 0u);
        // Round again: list 0 is used up, so the next request comes to list 1.
        Current()->nextItem = Current()->itemCount;
        Manager().constantListIndex = 0;
    }
}

TEST_F(ConstantBuffers, ListThatCannotBeMadeHandsOutNothingAndIsMadeAgain)
{
    struct Case
    {
        const char* name;
        bool objectFails;
    };
    for (const Case& c : {Case{"kernel object", true}, Case{"item surface states", false}})
    {
        SCOPED_TRACE(c.name);
        // Baselines are taken per case, because the second case starts with the list that the
        // first one made still alive.
        const size_t mappings = ksim::LiveVmMappings();
        const size_t objects = ksim::LiveKernelObjects();
        const uint32_t index = Manager().constantListIndex;
        if (c.objectFails)
            ksim::FailCall(CallKind::Method, ksim::kConnectionShared, 5, 1, kIOReturnNoMemory);
        else
            State()->SetNullHandles("CreateSurfaceState", true);
        EXPECT_FALSE(Request());
        EXPECT_EQ(state, nullptr);
        // The failed attempt uses up its slot. From index 0 it fails in slot 1, and the retry
        // lands in slot 2; the second case then fails in slot 3 and succeeds in slot 4.
        const uint32_t failed = (index + 1) % 8;
        EXPECT_EQ(Manager().constantLists[failed], nullptr);
        // Whatever was allocated before the failure has to be released again, also when the kernel
        // object exists and only the surface states are missing.
        EXPECT_EQ(ksim::LiveVmMappings(), mappings);
        EXPECT_EQ(ksim::LiveKernelObjects(), objects);
        State()->SetNullHandles("CreateSurfaceState", false);
        ASSERT_TRUE(Request());
        EXPECT_NE(state, nullptr);
        EXPECT_EQ(Manager().constantListIndex, (failed + 1) % 8);
        // Marks the new list as used up, so that the next case has to make a list. Otherwise its
        // request would be served from this one and the failure would never be reached.
        Current()->nextItem = Current()->itemCount;
    }
}

TEST_F(ConstantBuffers, DestroyedContextDeletesEveryItemsState)
{
    ASSERT_TRUE(Request());
    // The names are collected before the context is destroyed, because the lists and their items
    // are reached through it.
    const std::set<std::string> made = [&] {
        std::set<std::string> names;
        for (uint32_t i = 0; i < 64; ++i)
            names.insert(State()->HandleName(Current()->items[i].surfaceState));
        return names;
    }();
    Destroy(context);
    context = nullptr;
    std::set<std::string> deleted;
    for (const std::string& call : CRecordingStateProcessor::CallsOfDestroyed())
        if (call.rfind("DeleteSurfaceState(", 0) == 0)
            deleted.insert(call.substr(19, call.size() - 20));
    for (const std::string& name : made)
        EXPECT_EQ(deleted.count(name), 1u) << name;
    EXPECT_EQ(ksim::LiveKernelObjects(), 0u);
    EXPECT_EQ(ksim::LiveVmMappings(), 0u);
}

} // namespace
} // namespace gen6test

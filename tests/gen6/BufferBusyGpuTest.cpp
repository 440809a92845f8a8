// Buffer objects while the GPU lags behind the hand-over: the processor touches a buffer object's
// memory only once no buffer the GPU may still run uses it. Copies between buffer objects, the
// destruction of a memory plug-in before the framework frees the data, the object finish and test,
// the scratch ring wrapping and a refused buffer's scratch users are checked against what the
// simulated driver records: memory a running buffer uses, written before its stamp completes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Gen6/buffers/BufferObject.h"
#include "Gen6/buffers/DataBufferManager.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/Fence.h"
#include "Gen6/submission/Flush.h"
#include "tests/gen6/support/BufferFixture.h"
#include "tests/gen6/support/ContextFixture.h"

namespace gen6test
{
namespace
{

using ksim::CallKind;

// The GPU stays this many buffers behind: nothing handed over in a test completes by itself.
constexpr uint32_t kLag = 1000;
constexpr uint32_t kBufferBytes = 65536;
// A copy that goes through a copy token whatever the objects' state.
constexpr uint32_t kTokenCopyBytes = kGLRBufferCopyChunk + 1;

// The framework's side of one buffer object: its data, data record and flags word.
struct FrameworkBuffer
{
    explicit FrameworkBuffer(uint32_t size) : bytes(size, 0) {}
    std::vector<uint8_t> bytes;
    GLDBufferDataRec data = {};
    uint32_t flags = kGLDBufferRemake;
    GLDBufferRec* record = nullptr;
};

std::string Describe(const std::vector<ksim::ReuseViolation>& violations)
{
    std::string text;
    for (const ksim::ReuseViolation& v : violations)
        text.append("\n  ").append(v.what).append(" ").append(v.action).append(" while stamp ")
            .append(std::to_string(v.stamp)).append(" ran");
    return text;
}

class BusyBuffers : public BufferTest
{
public:
    void SetUp() override
    {
        BufferTest::SetUp();
        ksim::SetCompletionPolicy(ksim::Completion::Lagged, kLag);
    }
    void TearDown() override
    {
        ksim::ClearFailures();
        ksim::CompleteAll();
        for (FrameworkBuffer& buffer : buffers)
            gldDestroyBuffer(shared, buffer.record);
        BufferTest::TearDown();
    }
    // A buffer object; with load its kernel object is made.
    FrameworkBuffer& NewBuffer(bool load = true, uint32_t size = kBufferBytes)
    {
        FrameworkBuffer& buffer = buffers.emplace_back(size);
        buffer.data.address = reinterpret_cast<uintptr_t>(buffer.bytes.data());
        buffer.data.size = size;
        EXPECT_EQ(gldCreateBuffer(shared, &buffer.record, &buffer.data, &buffer.flags), kGLDNoError);
        if (load)
        {
            EXPECT_EQ(glrLoadSysBufferObject(shared, buffer.record), 1u);
        }
        return buffer;
    }
    static sIOClientShared* Header(const FrameworkBuffer& buffer) { return buffer.record->plugin->header; }
    static std::vector<uint8_t> Pattern(uint32_t size, uint8_t seed)
    {
        std::vector<uint8_t> bytes(size);
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
        return bytes;
    }
    static bool Holds(const FrameworkBuffer& buffer, uint32_t offset, const std::vector<uint8_t>& bytes)
    {
        return std::memcmp(buffer.bytes.data() + offset, bytes.data(), bytes.size()) == 0;
    }
    // Hands over a buffer that copies `from` into `to` through a copy token; the GPU keeps running it.
    // Answers its stamp.
    uint32_t RunCopy(FrameworkBuffer& from, FrameworkBuffer& to)
    {
        EXPECT_EQ(gldCopyBufferSubData(context, from.record, to.record, 0, 0, kTokenCopyBytes), 1u);
        ksim::ClearSubmittedBuffers();
        gldFlush(context);
        const auto submitted = ksim::SubmittedBuffers();
        EXPECT_EQ(submitted.size(), 1u);
        EXPECT_EQ(SubmittedEntryWords(kGLRTokenBufferCopy).size(), 5u);
        return submitted.empty() ? 0 : submitted.back().stamp;
    }
    static std::vector<uint64_t> WaitedStamps(uint32_t connectionType, uint32_t selector)
    {
        std::vector<uint64_t> stamps;
        for (const ksim::Call& call : ksim::CallsOf(CallKind::Method, connectionType, selector))
            stamps.push_back(call.scalarIn[0]);
        return stamps;
    }
    static std::vector<uint64_t> ContextWaits()
    {
        return WaitedStamps(ksim::kConnectionContext, kGLRContextSelectorWaitStamp);
    }
    static void RefuseBuffers(int count)
    {
        // Each buffer is asked for twice before it is given up.
        for (int i = 0; i < 2 * count; ++i)
            ksim::FailCall(CallKind::Method, ksim::kConnectionContext, kGLRContextSelectorNextBuffer, 1, kIOReturnError);
    }
    // Completes everything and expects that nothing a running buffer used was written before.
    static void ExpectNoEarlyWrite()
    {
        ksim::CompleteAll();
        const auto violations = ksim::ReuseViolations();
        EXPECT_TRUE(violations.empty()) << Describe(violations);
        ksim::ClearReuseViolations();
    }

    std::deque<FrameworkBuffer> buffers;
};

// A small copy between two objects is made with the processor only when neither object is used by a
// buffer the GPU may still run; otherwise the copy token carries it, behind the running buffer.
TEST_F(BusyBuffers, ProcessorCopyOnlyWhenBothObjectsAreIdle)
{
    struct Case
    {
        const char* name;
        bool sourceBusy; // else the destination is read by the running buffer
    };
    const Case cases[] = {{"source read by a running buffer", true},
                          {"destination read by a running buffer", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameworkBuffer& from = NewBuffer();
        FrameworkBuffer& to = NewBuffer();
        FrameworkBuffer& spare = NewBuffer();
        const std::vector<uint8_t> data = Pattern(100, 11);
        std::memcpy(from.bytes.data() + 8, data.data(), data.size());
        RunCopy(c.sourceBusy ? from : to, spare);
        ksim::ClearSubmittedBuffers();

        EXPECT_EQ(gldCopyBufferSubData(context, from.record, to.record, 8, 4000, 100), 1u);
        EXPECT_FALSE(Holds(to, 4000, data)); // not yet: the token carries it
        gldFlush(context);
        EXPECT_EQ(SubmittedEntryWords(kGLRTokenBufferCopy),
                  (std::vector<uint32_t>{Header(to)->identifier, 4000, Header(from)->identifier, 8, 100}));
        EXPECT_TRUE(Holds(to, 4000, data));
        ExpectNoEarlyWrite();
    }
}

// When only one of the objects has a kernel object the processor copies, after waiting for the GPU to
// be done with that one: a destination a running buffer reads is not written before, and a source
// the open buffer writes is read only once that write has landed.
TEST_F(BusyBuffers, CopyWithOneKernelObjectWaitsForIt)
{
    {
        SCOPED_TRACE("only the destination, read by a running buffer");
        FrameworkBuffer& from = NewBuffer(false);
        from.flags = 0; // the framework keeps this one in process memory only
        FrameworkBuffer& to = NewBuffer();
        FrameworkBuffer& spare = NewBuffer();
        const uint32_t running = RunCopy(to, spare);
        const std::vector<uint8_t> data = Pattern(100, 21);
        std::memcpy(from.bytes.data() + 8, data.data(), data.size());
        ksim::ClearCalls();
        EXPECT_EQ(gldCopyBufferSubData(context, from.record, to.record, 8, 4000, 100), 1u);
        EXPECT_EQ(ContextWaits(), std::vector<uint64_t>{running});
        EXPECT_TRUE(Holds(to, 4000, data));
        ExpectNoEarlyWrite();
    }
    {
        SCOPED_TRACE("only the source, written by the open buffer");
        FrameworkBuffer& from = NewBuffer();
        FrameworkBuffer& to = NewBuffer(false);
        to.flags = 0;
        const std::vector<uint8_t> data = Pattern(kTokenCopyBytes, 31);
        ASSERT_EQ(gldBufferSubData(context, from.record, 0, kTokenCopyBytes, data.data()), 1u);
        ASSERT_FALSE(Holds(from, 0, data)); // the copy tokens carry it
        ksim::ClearCalls();
        ksim::ClearSubmittedBuffers();
        EXPECT_EQ(gldCopyBufferSubData(context, from.record, to.record, 0, 0, kTokenCopyBytes), 1u);
        ASSERT_EQ(ksim::SubmittedBuffers().size(), 1u);
        EXPECT_EQ(ContextWaits(), std::vector<uint64_t>{ksim::SubmittedBuffers()[0].stamp});
        EXPECT_TRUE(Holds(to, 0, data));
        ExpectNoEarlyWrite();
    }
}

// A copy whose token cannot be written (the driver refuses every buffer a reservation submits for room)
// falls back to the processor, after waiting for the GPU to be done with both objects.
TEST_F(BusyBuffers, CopyWhoseTokenCannotBeWrittenWaitsForBothObjects)
{
    struct Case
    {
        const char* name;
        bool sourceBusy; // the running buffer writes the source; else it reads the destination
    };
    const Case cases[] = {{"source written by a running buffer", true},
                          {"destination read by a running buffer", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameworkBuffer& from = NewBuffer();
        FrameworkBuffer& to = NewBuffer();
        FrameworkBuffer& spare = NewBuffer();
        // The data lies past what the running copy reads or writes.
        constexpr uint32_t kAt = 2 * kTokenCopyBytes;
        const std::vector<uint8_t> data = Pattern(100, 41);
        std::memcpy(from.bytes.data() + kAt, data.data(), data.size());
        const uint32_t running = c.sourceBusy ? RunCopy(spare, from) : RunCopy(to, spare);
        RefuseBuffers(8);
        gldFlush(context); // refused: no room is left in the buffer the context holds
        ksim::ClearCalls();
        ksim::ClearSubmittedBuffers();
        EXPECT_EQ(gldCopyBufferSubData(context, from.record, to.record, kAt, 4000, 100), 1u);
        ksim::ClearFailures();
        EXPECT_TRUE(ksim::SubmittedBuffers().empty());
        EXPECT_EQ(ContextWaits(), std::vector<uint64_t>{running});
        EXPECT_TRUE(Holds(to, 4000, data));
        ExpectNoEarlyWrite();
        gldFlush(context);
    }
}

// Destroying a memory plug-in whose object a running buffer reads waits for that buffer before it
// answers; the framework then frees (here: overwrites) the data.
TEST_F(BusyBuffers, DestroyedMemoryPluginWaitsBeforeTheFrameworkFreesTheData)
{
    enum class How
    {
        Plugin,
        Destroy,
        Reclaim
    };
    struct Case
    {
        const char* name;
        How how;
    };
    const Case cases[] = {{"gldDestroyMemoryPlugin", How::Plugin},
                          {"gldDestroyBuffer", How::Destroy},
                          {"gldReclaimBuffer", How::Reclaim}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameworkBuffer& object = NewBuffer();
        FrameworkBuffer& spare = NewBuffer();
        std::vector<uint8_t> data = Pattern(kTokenCopyBytes, 51);
        std::memcpy(object.bytes.data(), data.data(), data.size());
        const uint32_t running = RunCopy(object, spare);
        ksim::ClearCalls();
        switch (c.how)
        {
        case How::Plugin:
        {
            GLDMemoryPluginRec* plugin = nullptr;
            ASSERT_EQ(gldGetMemoryPlugin(context, object.record, &plugin), kGLDNoError);
            ASSERT_NE(plugin, nullptr);
            EXPECT_EQ(gldDestroyMemoryPlugin(shared, plugin), kGLDNoError);
            break;
        }
        case How::Destroy:
            EXPECT_EQ(gldDestroyBuffer(shared, object.record), kGLDNoError);
            object.record = nullptr;
            break;
        case How::Reclaim:
            EXPECT_EQ(gldReclaimBuffer(shared, object.record), kGLDNoError);
            break;
        }
        EXPECT_EQ(WaitedStamps(ksim::kConnectionShared, kGLRSharedSelectorWaitStamp), std::vector<uint64_t>{running});
        std::fill(object.bytes.begin(), object.bytes.end(), 0xCD);
        ExpectNoEarlyWrite();
        EXPECT_TRUE(Holds(spare, 0, data));
    }
}

// Finishing or testing an object that the open buffer writes hands that buffer over first: the finish
// returns once the write has landed, and the test answers not done while the GPU runs it.
TEST_F(BusyBuffers, ObjectFinishAndTestHandTheOpenBufferOverFirst)
{
    enum class Entry
    {
        Finish,
        Test,
        Flush
    };
    struct Case
    {
        const char* name;
        Entry entry;
    };
    const Case cases[] = {{"finish", Entry::Finish}, {"test", Entry::Test}, {"flush", Entry::Flush}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameworkBuffer& object = NewBuffer();
        const std::vector<uint8_t> data = Pattern(kTokenCopyBytes, 61);
        ASSERT_EQ(gldBufferSubData(context, object.record, 0, kTokenCopyBytes, data.data()), 1u);
        ksim::ClearCalls();
        ksim::ClearSubmittedBuffers();
        switch (c.entry)
        {
        case Entry::Finish:
            EXPECT_EQ(gldFinishObject(context, kGLRObjectBufferObject, 0, object.record), kGLDNoError);
            break;
        case Entry::Test:
            EXPECT_EQ(gldTestObject(context, kGLRObjectBufferObject, object.record), 0u);
            break;
        case Entry::Flush:
            EXPECT_EQ(gldFlushObject(context, kGLRObjectBufferObject, 0, object.record), kGLDNoError);
            break;
        }
        const auto submitted = ksim::SubmittedBuffers();
        ASSERT_EQ(submitted.size(), 1u);
        EXPECT_TRUE(Holds(object, 0, data));
        EXPECT_EQ(ContextWaits(), c.entry == Entry::Finish ? std::vector<uint64_t>{submitted[0].stamp}
                                                           : std::vector<uint64_t>{});
        if (c.entry == Entry::Test)
        {
            ksim::CompleteAll();
            EXPECT_EQ(gldTestObject(context, kGLRObjectBufferObject, object.record), 1u);
        }
        ExpectNoEarlyWrite();
    }
}

// The scratch ring: eight lists of 64 chunks. An update of 8 x 64 + 1 chunks uses lists 1 to 7 and 0, and
// its last chunk wraps to list 1 again: from its first chunk, once the GPU is done with what list 1
// held before.
TEST_F(BusyBuffers, ScratchListComingRoundHandsOutItsItemsFromTheFirst)
{
    constexpr uint32_t kItems = 64, kLists = 8, kChunks = kItems * kLists + 1;
    FrameworkBuffer& object = NewBuffer(true, kChunks * kGLRBufferCopyChunk);
    const std::vector<uint8_t> data = Pattern(kChunks * kGLRBufferCopyChunk, 71);
    ksim::ClearSubmittedBuffers();
    ksim::ClearCalls();
    ASSERT_EQ(gldBufferSubData(context, object.record, 0, kChunks * kGLRBufferCopyChunk, data.data()), 1u);
    gldFlush(context);
    const std::vector<uint32_t> words = SubmittedEntryWords(kGLRTokenBufferCopy);
    ASSERT_EQ(words.size(), 5u * kChunks);
    std::vector<uint32_t> lists;
    for (uint32_t k = 0; k < kChunks; ++k)
    {
        SCOPED_TRACE(k);
        const uint32_t* e = &words[5 * k];
        EXPECT_EQ(e[1], k * kGLRBufferCopyChunk);
        EXPECT_EQ(e[3], (k % kItems) * kGLRBufferCopyChunk); // the chunk's offset in its list
        EXPECT_EQ(e[4], kGLRBufferCopyChunk);
        if (k % kItems == 0)
            lists.push_back(e[2]);
    }
    ASSERT_EQ(lists.size(), kLists + 1);
    EXPECT_EQ(lists[kLists], lists[0]); // list 1 again
    EXPECT_EQ(std::count(lists.begin(), lists.end(), lists[0]), 2);
    // List 1 went to the GPU with the buffer handed over at the wrap, which still ran when the ring wrapped.
    const auto buffers = ksim::SubmittedBuffers();
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(ContextWaits(), std::vector<uint64_t>{buffers[0].stamp});
    EXPECT_TRUE(Holds(object, 0, data));
    ExpectNoEarlyWrite();
}

// A buffer the driver refuses never reaches the GPU, so nothing takes the users of its entries off: the
// plug-in gives them back, the scratch chunks' among them, and the scratch list is idle again.
TEST_F(BusyBuffers, RefusedBufferGivesBackItsScratchUsers)
{
    FrameworkBuffer& object = NewBuffer();
    const std::vector<uint8_t> data = Pattern(2 * kGLRBufferCopyChunk, 81);
    ASSERT_EQ(gldBufferSubData(context, object.record, 0, 2 * kGLRBufferCopyChunk, data.data()), 1u);
    const MemoryBufferList* list = Manager().scratchLists[Manager().scratchIndex];
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->header->useWord, static_cast<int32_t>(3 * kGLRKernelUser));
    RefuseBuffers(1);
    gldFlush(context);
    ksim::ClearFailures();
    EXPECT_EQ(list->header->useWord, static_cast<int32_t>(kGLRKernelUser));
    EXPECT_EQ(Header(object)->useWord, static_cast<int32_t>(kGLRKernelUser));
    EXPECT_EQ(glrCheckSharedObject(shared, list->header), 1u);
}

// The copies a refused buffer's tokens would have made are made by the processor, but only once the
// buffers handed over before are done with the objects: a destination a running buffer reads is not
// written before its stamp.
TEST_F(BusyBuffers, RefusedBufferMakesItsCopiesOnceTheRunningBufferIsDone)
{
    FrameworkBuffer& object = NewBuffer();
    FrameworkBuffer& spare = NewBuffer();
    const uint32_t running = RunCopy(object, spare);
    const std::vector<uint8_t> data = Pattern(2 * kGLRBufferCopyChunk, 91);
    ksim::ClearCalls();
    ASSERT_EQ(gldBufferSubData(context, object.record, 0, 2 * kGLRBufferCopyChunk, data.data()), 1u);
    ASSERT_FALSE(Holds(object, 0, data)); // the copy tokens carry it
    RefuseBuffers(1);
    gldFlush(context);
    ksim::ClearFailures();
    EXPECT_EQ(WaitedStamps(ksim::kConnectionShared, kGLRSharedSelectorWaitStamp), std::vector<uint64_t>{running});
    EXPECT_TRUE(Holds(object, 0, data));
    ExpectNoEarlyWrite();
}

} // namespace
} // namespace gen6test

// Shared groups: creation and its failures, the record's start values, the context count and the
// multi-context flag, the recursive group mutex, and the order of the group's destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "Gen6/device/LibraryData.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/GfxMem.h"
#include "platform/sim/Driver.h"

namespace
{

using ksim::CallKind;

// Runs the shared-group functions against the simulated driver and checks both ends: the record
// that gldCreateShared fills in and the calls the driver recorded. SetUp adds one simulated
// device, initialises the library for display mask 0x1 and clears the call record, so tests can
// index calls from zero. Contexts are bare connections from OpenContext that join a group through
// glrJoinSharedGroup; the tests close them before they destroy the group.
class SharedGroup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ksim::Reset();
        ksim::AcceleratorConfig config;
        config.deviceWords[0] = ksim::kDeviceGen6;
        service = ksim::AddAccelerator(config);
        services[0] = service;
        gldInitializeLibrary(services, sharedFlags, 0x1, nullptr, nullptr, 0);
        // Initialisation may call the driver too; without this clear, the exact call counts and
        // indices in the tests would be off.
        ksim::ClearCalls();
    }
    void TearDown() override
    {
        // Tests that arm an allocation failure do not disarm it themselves, so it is cleared here
        // before the library is terminated.
        kSTD::SetAllocationFailure(0);
        gldTerminateLibrary();
        ksim::Reset();
    }

    // Opens a connection of type 1, where the shared client uses type 4. The caller closes it. A
    // failed open is reported as a test failure, but the test goes on with whatever c holds.
    io_connect_t OpenContext()
    {
        io_connect_t c = 0;
        EXPECT_EQ(IOServiceOpen(service, mach_task_self(), 1, &c), kIOReturnSuccess);
        return c;
    }

    io_service_t service = 0;
    uint32_t services[kGLRMaxDisplays] = {};
    uint8_t sharedFlags[kGLRMaxDisplays] = {};
};

TEST_F(SharedGroup, CreationOpensTheSharedClientAndReadsTheStatusPage)
{
    // Taken after library initialisation, so the comparison at the end covers just what creating
    // and destroying the group allocates.
    const int64_t blocks = kSTD::GetLiveBlockCount();
    GLDSharedRec* shared = nullptr;
    // The last argument needs more than 32 bits, so a truncated frameworkValue would fail the
    // check below.
    ASSERT_EQ(gldCreateShared(&shared, 0x1, 0x1234567890ull), kGLDNoError);
    ASSERT_NE(shared, nullptr);

    const auto calls = ksim::Calls();
    ASSERT_EQ(calls.size(), 3u);
    // Creation takes three steps in this order: open a client of type 4, call selector 0, then
    // call selector 8, after which statusPage holds the simulated page's address.
    EXPECT_EQ(calls[0].kind, CallKind::Open);
    EXPECT_EQ(calls[0].connectionType, 4u);
    EXPECT_EQ(calls[1].selector, 0u);
    EXPECT_EQ(calls[2].selector, 8u);
    EXPECT_EQ(shared->connection, calls[0].connection);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(shared->statusPage), ksim::StatusPageAddress());

    EXPECT_EQ(shared->frameworkValue, 0x1234567890ull);
    EXPECT_EQ(shared->device, &glr_io_data.devices[0]);
    EXPECT_EQ(shared->deviceFlags, static_cast<uint32_t>(ksim::kDeviceGen6));
    EXPECT_EQ(shared->multiContext.load(), 0);
    // The count starts at one with no context joined, so the first join makes it 2 and the second
    // makes it 3.
    EXPECT_EQ(shared->contextCount, 1u);
    EXPECT_EQ(shared->imageProcessor.defaults, &glg_processor_default_data);
    for (uint32_t row = 0; row < kGLRZeroTextureRows; ++row)
        for (uint32_t i = 0; i < kGLRZeroTexturesPerRow; ++i)
            EXPECT_EQ(shared->zeroTextures[row][i], nullptr);
    for (uint32_t c : shared->counters)
        EXPECT_EQ(c, 0u);
    EXPECT_EQ(shared->pipelinePrograms, nullptr);
    EXPECT_EQ(shared->contexts, nullptr);
    EXPECT_EQ(shared->statisticsPage, nullptr);
    EXPECT_EQ(shared->integer702, 0u);

    EXPECT_EQ(gldDestroyShared(shared), kGLDNoError);
    EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
    EXPECT_EQ(kSTD::GetLiveBlockCount(), blocks);
}

TEST_F(SharedGroup, FailedConnectionStepsLeaveNothing)
{
    // One case for each driver step of creation. The last two fail after the open has succeeded,
    // so creation has to close that connection again.
    const struct
    {
        CallKind kind;
        uint32_t selector;
    } cases[] = {{CallKind::Open, 4}, {CallKind::Method, 0}, {CallKind::Method, 8}};
    for (const auto& c : cases)
    {
        ksim::FailCall(c.kind, 4, c.selector, 1, kIOReturnError);
        // Starting from a non-null value shows that a failed connection step writes null to the
        // output.
        GLDSharedRec* shared = reinterpret_cast<GLDSharedRec*>(0x10);
        EXPECT_EQ(gldCreateShared(&shared, 0x1, 0), kGLDBadConnection) << c.selector;
        EXPECT_EQ(shared, nullptr);
        EXPECT_EQ(ksim::OpenConnectionCount(), 0u) << c.selector;
    }
}

TEST_F(SharedGroup, RecordAllocationFailureClosesTheConnection)
{
    const int64_t blocks = kSTD::GetLiveBlockCount();
    kSTD::SetAllocationFailure(1);
    GLDSharedRec* shared = nullptr;
    EXPECT_EQ(gldCreateShared(&shared, 0x1, 0), kGLDNoMemory);
    EXPECT_EQ(shared, nullptr);
    EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
    EXPECT_EQ(kSTD::GetLiveBlockCount(), blocks);
}

TEST_F(SharedGroup, UnknownDisplayOpensNothing)
{
    // Display mask 0x2 is not the one the fixture initialised. The lookup fails before the output
    // is written, so the marker value survives, unlike after a failed connection step.
    GLDSharedRec* shared = reinterpret_cast<GLDSharedRec*>(0x10);
    EXPECT_EQ(gldCreateShared(&shared, 0x2, 0), kGLDBadDisplay);
    EXPECT_EQ(shared, reinterpret_cast<GLDSharedRec*>(0x10));
    EXPECT_TRUE(ksim::Calls().empty());
}

// A path the one-context rule lets run without the mutex is still under way (here, on this thread)
// when the second context joins on another: the join sets the flag, so that later paths lock, and
// returns only once that path has ended.
TEST_F(SharedGroup, TheSecondJoinWaitsForAPathBegunWithoutTheMutex)
{
    GLDSharedRec* shared = nullptr;
    ASSERT_EQ(gldCreateShared(&shared, 0x1, 0), kGLDNoError);
    const io_connect_t first = OpenContext(), second = OpenContext();
    ASSERT_EQ(glrJoinSharedGroup(shared, first), kIOReturnSuccess);

    // False means the mutex was not taken, yet the path still counts as under way until
    // glrUnlockShared is called with that same false.
    ASSERT_FALSE(glrLockShared(shared));
    std::atomic<bool> joined{false};
    // The join blocks until this thread ends its path, so it needs a thread of its own; called
    // here, it would wait for itself.
    std::thread joining([&] {
        EXPECT_EQ(glrJoinSharedGroup(shared, second), kIOReturnSuccess);
        joined = true;
    });
    // The wait is bounded, so a join that sets no flag fails the check below instead of hanging
    // the test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (shared->multiContext.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(shared->multiContext.load(), 1) << "the join set no flag";
    // Gives a join that does not wait time to return and be noticed. A correct join cannot finish
    // before the unlock below, however long this takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // This must stay an EXPECT: an ASSERT would leave the function with the thread still joinable,
    // and its destructor would then end the process.
    EXPECT_FALSE(joined) << "the join returned while the unlocked path was under way";
    glrUnlockShared(shared, false);
    joining.join();
    EXPECT_TRUE(joined);
    // Paths from now on take the mutex.
    EXPECT_TRUE(glrLockShared(shared));
    glrUnlockShared(shared, true);

    IOServiceClose(first);
    IOServiceClose(second);
    EXPECT_EQ(gldDestroyShared(shared), kGLDNoError);
}

TEST_F(SharedGroup, SecondContextMakesAMultiContextGroup)
{
    GLDSharedRec* shared = nullptr;
    ASSERT_EQ(gldCreateShared(&shared, 0x1, 0), kGLDNoError);
    const io_connect_t first = OpenContext(), second = OpenContext();

    EXPECT_FALSE(glrLockShared(shared));
    glrUnlockShared(shared, false);
    // A refused join must leave the count at 1, and the same context can join afterwards.
    ksim::FailCall(CallKind::AddClient, ksim::kAnyType, 0, 1, kIOReturnError);
    EXPECT_EQ(glrJoinSharedGroup(shared, first), kIOReturnError);
    EXPECT_EQ(shared->contextCount, 1u);

    ASSERT_EQ(glrJoinSharedGroup(shared, first), kIOReturnSuccess);
    EXPECT_EQ(shared->contextCount, 2u);
    EXPECT_EQ(shared->multiContext.load(), 0);
    EXPECT_FALSE(glrLockShared(shared));
    glrUnlockShared(shared, false);

    ASSERT_EQ(glrJoinSharedGroup(shared, second), kIOReturnSuccess);
    EXPECT_EQ(shared->contextCount, 3u);
    EXPECT_EQ(shared->multiContext.load(), 1);
    const auto joins = ksim::CallsOf(CallKind::AddClient);
    // The refused join is recorded as well: index 0 is the failure, 1 the first context and 2 the
    // second.
    ASSERT_EQ(joins.size(), 3u);
    EXPECT_EQ(joins[2].connection, second);
    EXPECT_EQ(joins[2].client, shared->connection);

    // The mutex is now taken, and recursively; another thread waits for the last unlock.
    ASSERT_TRUE(glrLockShared(shared));
    ASSERT_TRUE(glrLockShared(shared));
    // Starts as true, so the check after the thread passes only if the thread's trylock really
    // failed.
    bool otherGot = true;
    std::thread(
        [&]
        {
            // The attempt runs on another thread because a recursive mutex would let its owner in
            // again. If it succeeds, it unlocks at once, so the mutex is not left held by a thread
            // that has ended.
            otherGot = pthread_mutex_trylock(&shared->mutex) == 0;
            if (otherGot)
                pthread_mutex_unlock(&shared->mutex);
        })
        .join();
    EXPECT_FALSE(otherGot);
    glrUnlockShared(shared, true);
    glrUnlockShared(shared, true);
    std::thread(
        [&]
        {
            otherGot = pthread_mutex_trylock(&shared->mutex) == 0;
            if (otherGot)
                pthread_mutex_unlock(&shared->mutex);
        })
        .join();
    EXPECT_TRUE(otherGot);

    // Contexts going away leave the flag set.
    IOServiceClose(first);
    IOServiceClose(second);
    EXPECT_EQ(shared->multiContext.load(), 1);
    gldDestroyShared(shared);
}

// Zero textures position by position (first row, then second), then the connection, then the
// image-processor state.
TEST_F(SharedGroup, DestructionOrder)
{
    GLDSharedRec* shared = nullptr;
    ASSERT_EQ(gldCreateShared(&shared, 0x1, 0), kGLDNoError);
    // The slots are filled out of order, so the releases checked below follow the position in the
    // table and not the order of creation.
    const struct
    {
        uint32_t row, position;
    } placed[] = {{1, 4}, {0, 4}, {1, 0}, {0, 10}};
    uint32_t identifiers[2][11] = {};
    for (const auto& p : placed)
    {
        GLRKernelObjectDescriptor d = {};
        glrInitKernelObjectDescriptor(&d, kGLRKernelKindStandard);
        d.word40 = 4096;
        sIOClientShared* header = nullptr;
        ASSERT_EQ(glrCreateKernelObject(shared, &d, &header, nullptr), kIOReturnSuccess);
        glrAddKernelUser(header);
        // The group takes over the texture once it is in zeroTextures; the test does not release
        // it.
        auto* texture = static_cast<GLDTextureRec*>(gfxAllocMem(sizeof(GLDTextureRec), __FILE__, __LINE__));
        memset(static_cast<void*>(texture), 0, sizeof *texture);
        texture->state = nullptr;
        texture->header = header;
        texture->privateBuffer = gfxAllocMem(32, __FILE__, __LINE__);
        shared->zeroTextures[p.row][p.position] = texture;
        // Kept now, since the header cannot be read once the group is destroyed.
        identifiers[p.row][p.position] = header->identifier;
    }
    // The record is gone when these two are compared, so the address and the connection are saved
    // first; the address is compared, not followed.
    const void* processor = &shared->imageProcessor;
    const io_connect_t connection = shared->connection;
    ksim::ClearCalls();
    EXPECT_EQ(gldDestroyShared(shared), kGLDNoError);

    const auto calls = ksim::Calls();
    ASSERT_EQ(calls.size(), 5u);
    // Row and position of each expected release. Position 0 has a texture in the second row alone,
    // position 4 has both rows with the first row leading, and position 10 comes last; empty slots
    // cause no call.
    const uint32_t order[][2] = {{1, 0}, {0, 4}, {1, 4}, {0, 10}};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(calls[i].selector, 6u);
        EXPECT_EQ(calls[i].scalarIn, std::vector<uint64_t>{identifiers[order[i][0]][order[i][1]]}) << i;
    }
    EXPECT_EQ(calls[4].kind, CallKind::Close);
    EXPECT_EQ(calls[4].connection, connection);
    const auto ended = ksim::TerminatedProcessors();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0], processor);
    EXPECT_EQ(ksim::LiveKernelObjects(), 0u);
}

} // namespace

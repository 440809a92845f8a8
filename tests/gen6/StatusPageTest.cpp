// The done test of command-buffer stamps against the status page of the simulated driver.
#include <gtest/gtest.h>

#include "Gen6/submission/StatusPage.h"
#include "platform/sim/Driver.h"

namespace
{

class StampDone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ksim::Reset();
        ksim::AcceleratorConfig config;
        config.deviceWords[0] = ksim::kDeviceGen6;
        const io_service_t service = ksim::AddAccelerator(config);
        ASSERT_EQ(IOServiceOpen(service, mach_task_self(), 4, &connection), kIOReturnSuccess);
        ASSERT_EQ(
            IOConnectCallMethod(connection, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
            kIOReturnSuccess);
        uint64_t address = 0;
        size_t size = sizeof address;
        ASSERT_EQ(
            IOConnectCallMethod(connection, 8, nullptr, 0, nullptr, 0, nullptr, nullptr, &address, &size),
            kIOReturnSuccess);
        ASSERT_NE(address, 0u);
        page = reinterpret_cast<const volatile void*>(static_cast<uintptr_t>(address));
    }
    void TearDown() override
    {
        IOServiceClose(connection);
        ksim::Reset();
    }

    io_connect_t connection = 0;
    const volatile void* page = nullptr;
};

struct StampRow
{
    uint32_t completed, stamp, done;
};

TEST_F(StampDone, SignedDifferenceAcrossTheWrap)
{
    const StampRow rows[] = {
        {100, 101, 0},               // one ahead
        {100, 100, 1},               // equal
        {100, 99, 1},                // behind
        {0xFFFFFFFF, 0x00000000, 0}, // one ahead across the wrap
        {0x00000000, 0xFFFFFFFF, 1}, // one behind across the wrap
        {0xFFFFFFF0, 0x00000010, 0}, // ahead across the wrap
        {0x00000010, 0xFFFFFFF0, 1}, // behind across the wrap
        {0x00000005, 0x80000006, 1}, // 2^31 - 1 behind, across the wrap
        {0x80000005, 0x00000006, 1}, // 2^31 - 1 behind
        {0x00000005, 0x80000004, 0}, // 2^31 - 1 ahead
    };
    for (const StampRow& r : rows)
    {
        ksim::SetCompletedStamp(r.completed);
        EXPECT_EQ(glrCompletedStamp(page), r.completed);
        EXPECT_EQ(glrStampDone(page, r.stamp), r.done) << std::hex << r.completed << " " << r.stamp;
    }
}

} // namespace

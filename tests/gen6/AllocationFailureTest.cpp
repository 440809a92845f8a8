// The GL layer when memory cannot be had: the device table at library start and the joined
// pixel-format arrays (nothing is leaked, nothing half-built is answered).
#include <gtest/gtest.h>

#include "Gen6/device/PixelFormat.h"
#include "kstd/GfxMem.h"
#include "platform/sim/Driver.h"

namespace
{

// Makes chosen allocations fail while the library starts or builds pixel formats, then checks
// return codes, output pointers and open connections. SetUp registers two simulated accelerators
// but does not start the library; each test does that itself, with the failure armed before or
// after.
class AllocationFailure : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ksim::Reset();
        for (uint32_t i = 0; i < 2; ++i)
        {
            ksim::AcceleratorConfig config;
            // Each accelerator owns one display bit; together they make the 0x3 the tests pass in.
            config.displayMask = 1u << i;
            config.deviceWords[0] = i ? ksim::kDeviceGen6 : ksim::kDeviceGen575;
            services[i] = ksim::AddAccelerator(config);
        }
    }
    void TearDown() override
    {
        // Failure injection would outlast the test, so it goes off first; the library ends before
        // the simulated driver beneath it is reset.
        kSTD::SetAllocationFailure(0);
        gldTerminateLibrary();
        ksim::Reset();
    }

    uint32_t services[kGLRMaxDisplays] = {};
    uint8_t shared[kGLRMaxDisplays] = {};
};

TEST_F(AllocationFailure, DeviceTableLeavesNoDevice)
{
    kSTD::SetAllocationFailure(1);
    // The same address is answered even on failure; only the empty device table shows it.
    EXPECT_EQ(gldInitializeLibrary(services, shared, 0x3, nullptr, nullptr, 0), &glr_io_data);
    EXPECT_EQ(glr_io_data.deviceCount, 0u);
    EXPECT_EQ(glr_io_data.devices, nullptr);
    EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
    uint32_t v[4] = {};
    EXPECT_EQ(gldGetVersion(&v[0], &v[1], &v[2], &v[3]), 0u);
}

TEST_F(AllocationFailure, PixelFormatArrays)
{
    gldInitializeLibrary(services, shared, 0x3, nullptr, nullptr, 0);
    ASSERT_EQ(glr_io_data.deviceCount, 2u);
    const uint32_t attributes[] = {kGLDAttrDepthSize, 16, kGLDAttrEnd};

    // The first device's array, then the joined array of both.
    for (uint64_t nth : {1u, 2u})
    {
        GLDPixelFormatRec sentinel{};
        // Starts non-null, so the null checked below must have been written by the call.
        GLDPixelFormatRec* formats = &sentinel;
        kSTD::SetAllocationFailure(nth);
        EXPECT_EQ(gldChoosePixelFormat(&formats, attributes), kGLDNoMemory) << nth;
        EXPECT_EQ(formats, nullptr) << nth;
    }

    GLDPixelFormatRec* formats = nullptr;
    // Succeeds without switching injection off: the armed failure was used up above.
    ASSERT_EQ(gldChoosePixelFormat(&formats, attributes), kGLDNoError);
    uint32_t count = 0;
    for (const GLDPixelFormatRec* f = formats; f; f = f->next)
        ++count;
    EXPECT_EQ(count, 8u);
    gldDestroyPixelFormat(formats);
}

} // namespace

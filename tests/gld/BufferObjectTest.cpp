// Buffer objects through the loaded plug-in: records made over the framework's data record and flags
// word, and the group-level entries on a buffer that has no kernel object yet, which ask nothing of
// the driver.
#include "tests/gld/GldTest.h"

#include <vector>

namespace gldtest
{
namespace
{

TEST_F(GldTest, BufferWithoutAKernelObjectAsksNothingOfTheDriver)
{
    StartOne(ksim::kDeviceGen6);
    GLDSharedRec* shared = nullptr;
    ASSERT_EQ(plugin->CreateShared(&shared, 0x1, 0), kGLDNoError);
    std::vector<uint8_t> bytes(4096);
    GLDBufferDataRec data = {};
    data.address = reinterpret_cast<uintptr_t>(bytes.data());
    data.size = bytes.size();
    data.waitWhenPagedOff = 1;
    uint32_t flags = kGLDBufferRemake;
    GLDBufferRec* record = nullptr;
    ASSERT_EQ(plugin->CreateBuffer(shared, &record, &data, &flags), kGLDNoError);
    ASSERT_NE(record, nullptr);

    ksim::ClearCalls();
    EXPECT_EQ(plugin->PageoffBuffer(shared, record), kGLDNoError);
    EXPECT_EQ(plugin->WaitObject(shared, 3, record), kGLDNoError);
    EXPECT_EQ(plugin->ReclaimBuffer(shared, record), kGLDNoError);
    EXPECT_EQ(plugin->TestMemoryPlugin(shared, nullptr), 1u);
    EXPECT_EQ(plugin->DestroyMemoryPlugin(shared, nullptr), kGLDNoError);
    EXPECT_EQ(plugin->DestroyBuffer(shared, record), kGLDNoError);
    EXPECT_TRUE(ksim::CallsOf(ksim::CallKind::Method).empty());
    EXPECT_EQ(flags, kGLDBufferRemake);
    ASSERT_EQ(plugin->DestroyShared(shared), kGLDNoError);
}

} // namespace
} // namespace gldtest

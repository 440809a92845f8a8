// Shared groups through the framework stand-in: a group is made on the device of its display mask
// over its own shared connection, and a failed connection step leaves no connection behind.
#include "tests/gld/GldTest.h"

namespace gldtest
{
namespace
{

using ksim::CallKind;

TEST_F(GldTest, SharedGroupOwnsItsConnection)
{
    StartOne(ksim::kDeviceGen6);
    ksim::ClearCalls();
    GLDSharedRec* shared = nullptr;
    ASSERT_EQ(plugin->CreateShared(&shared, 0x1, 7), kGLDNoError);
    ASSERT_NE(shared, nullptr);
    const auto opens = ksim::CallsOf(CallKind::Open);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].connectionType, 4u);
    // The group record's first field is its shared connection.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(shared), opens[0].connection);
    EXPECT_EQ(ksim::OpenConnectionCount(), 1u);
    EXPECT_EQ(plugin->DestroyShared(shared), kGLDNoError);
    EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
    EXPECT_EQ(ksim::TerminatedProcessors().size(), 1u);
}

TEST_F(GldTest, SharedGroupNeedsOneDeviceForTheMask)
{
    const io_service_t a = ksim::AddAccelerator(Device(ksim::kDeviceGen6, 0x1));
    const io_service_t b = ksim::AddAccelerator(Device(ksim::kDeviceGen575, 0x2));
    plugin->SetDisplay(0, a);
    plugin->SetDisplay(1, b);
    plugin->InitializeLibrary(0x3);
    ksim::ClearCalls();
    GLDSharedRec* shared = nullptr;
    EXPECT_EQ(plugin->CreateShared(&shared, 0x3, 0), kGLDBadDisplay);
    EXPECT_EQ(plugin->CreateShared(&shared, 0x4, 0), kGLDBadDisplay);
    EXPECT_TRUE(ksim::CallsOf(CallKind::Open).empty());

    ASSERT_EQ(plugin->CreateShared(&shared, 0x2, 0), kGLDNoError);
    EXPECT_EQ(ksim::CallsOf(CallKind::Open)[0].service, b);
    plugin->DestroyShared(shared);
}

TEST_F(GldTest, SharedGroupSelectorFailureClosesTheConnection)
{
    StartOne(ksim::kDeviceGen575);
    for (uint32_t selector : {0u, 8u})
    {
        ksim::FailCall(CallKind::Method, 4, selector, 1, kIOReturnError);
        GLDSharedRec* shared = nullptr;
        EXPECT_EQ(plugin->CreateShared(&shared, 0x1, 0), kGLDBadConnection) << selector;
        EXPECT_EQ(shared, nullptr);
        EXPECT_EQ(ksim::OpenConnectionCount(), 0u) << selector;
    }
}

} // namespace
} // namespace gldtest

// Framebuffer objects through the loaded plug-in: a record over the framework's records, a load
// that refuses what the plug-in cannot render into and marks the table, and the do-nothing entries.
#include "tests/gld/GldTest.h"

namespace gldtest
{
namespace
{

TEST_F(GldTest, FramebufferRecordAndLoad)
{
    StartOne(ksim::kDeviceGen6);
    GLDSharedRec* shared = nullptr;
    ASSERT_EQ(plugin->CreateShared(&shared, 0x1, 0), kGLDNoError);
    GLDFramebufferStateRec state{};
    GLDFramebufferAttachmentsRec table{};
    GLDFramebufferRec* fb = nullptr;
    ksim::ClearCalls();
    ASSERT_EQ(plugin->CreateFramebuffer(shared, &fb, &state, &table), kGLDNoError);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(plugin->ReclaimFramebuffer(shared, fb), kGLDNoError);
    EXPECT_EQ(plugin->DiscardFramebuffer(shared, fb), kGLDNoError);

    // Nothing attached: accepted with an empty buffer mask.
    table.needsLoad = 1;
    state.width = state.height = 8192;
    EXPECT_EQ(plugin->LoadFramebuffer(shared, fb), 1u);
    EXPECT_EQ(table.needsLoad, 0);
    EXPECT_EQ(table.loadFailed, 0);
    // Too wide: refused and marked.
    state.width = 8193;
    table.needsLoad = 1;
    EXPECT_EQ(plugin->LoadFramebuffer(shared, fb), 0u);
    EXPECT_EQ(table.needsLoad, 0);
    EXPECT_EQ(table.loadFailed, 1);
    EXPECT_TRUE(ksim::CallsOf(ksim::CallKind::Method).empty());
    EXPECT_EQ(plugin->DestroyFramebuffer(shared, fb), kGLDNoError);
    ASSERT_EQ(plugin->DestroyShared(shared), kGLDNoError);
}

} // namespace
} // namespace gldtest

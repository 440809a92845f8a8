// Textures through the loaded plug-in: a record made over the framework's texture state and
// level-data record asks nothing of the driver.
#include "tests/gld/GldTest.h"

#include <cstdlib>

namespace gldtest
{
namespace
{

TEST_F(GldTest, CreateTextureKeepsTheFrameworkRecordsAndAsksNothingOfTheDriver)
{
    StartOne(ksim::kDeviceGen6);
    GLDSharedRec* shared = nullptr;
    ASSERT_EQ(plugin->CreateShared(&shared, 0x1, 0), kGLDNoError);
    GLDTextureStateRec state{};
    GLDTextureLevelDataRec levelData{};
    GLDTextureRec* texture = nullptr;
    ksim::ClearCalls();
    ASSERT_EQ(plugin->CreateTexture(shared, &texture, &state, &levelData), kGLDNoError);
    EXPECT_NE(texture, nullptr);
    EXPECT_TRUE(ksim::CallsOf(ksim::CallKind::Method).empty());
    // No destroy entry yet: the plug-in's records come from the process heap.
    free(texture);
    ASSERT_EQ(plugin->DestroyShared(shared), kGLDNoError);
}

} // namespace
} // namespace gldtest

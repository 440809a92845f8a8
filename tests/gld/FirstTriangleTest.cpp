// The first triangle through the loaded plug-in on each device: a context on a window, a buffer object
// with one triangle as the current vertex array, the dispatch update for it and the draw through slot
// 28, with the framework turning to slots 21 and 22 where the plug-in leaves the draw to it.
#include "platform/framework/FirstTriangle.h"
#include "tests/gld/GldTest.h"

namespace gldtest
{
namespace
{

class FirstTriangle : public GldTest
{
protected:
    framework::TriangleDraw Draw(uint64_t device, uint32_t rendererID)
    {
        StartOne(device);
        GLDSharedRec* shared = nullptr;
        EXPECT_EQ(plugin->CreateShared(&shared, 0x1, 0), kGLDNoError);
        GLDPixelFormatRec f{};
        f.rendererID = rendererID | (1u << 24);
        f.flags = kGLDFlagWindow | kGLDFlagAlways100 | kGLDFlagAlways400;
        f.bufferModes = kGLDBufferDouble;
        f.colorMode = kGLDColor32A8;
        f.depthMode = kGLDSize24;
        f.stencilMode = kGLDSize8;
        f.displayMask = 1;
        const framework::TriangleDraw draw = framework::DrawFirstTriangle(*plugin, shared, f);
        EXPECT_EQ(plugin->DestroyShared(shared), kGLDNoError);
        EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
        return draw;
    }
};

TEST_F(FirstTriangle, RenderCore7LeavesVertexArraysToTheFramework)
{
    const framework::TriangleDraw draw = Draw(ksim::kDeviceGen575, 0x4300);
    ASSERT_EQ(draw.context, kGLDNoError);
    EXPECT_EQ(draw.attached, 2); // attached to a new drawable
    EXPECT_EQ(draw.buffer, kGLDNoError);
    EXPECT_EQ(draw.vertexArray, kGLDNoError);
    // Hardware path: bits 0 and 2; the vertex-array descriptor was reloaded: bit 1.
    EXPECT_EQ(draw.update & 7u, 7u);
    EXPECT_EQ(draw.rendered, 0u);
    EXPECT_TRUE(draw.immediate);
    // No vertex program has given the vertex descriptor a layout yet: Begin has no room.
    EXPECT_FALSE(draw.beginRoom);
    EXPECT_EQ(draw.beginCount, 0);
}

TEST_F(FirstTriangle, RenderCore8DrawsThroughTheVertexArrayEntryOrLeavesIt)
{
    const framework::TriangleDraw draw = Draw(ksim::kDeviceGen6, 0x4301);
    ASSERT_EQ(draw.context, kGLDNoError);
    EXPECT_EQ(draw.attached, 2); // attached to a new drawable
    EXPECT_EQ(draw.update & 7u, 7u);
    if (draw.rendered == 1)
    {
        EXPECT_FALSE(draw.immediate);
        EXPECT_FALSE(draw.submitted.empty());
    }
    else
        EXPECT_TRUE(draw.immediate);
}

} // namespace
} // namespace gldtest

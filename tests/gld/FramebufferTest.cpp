// Framebuffer objects through the loaded plug-in: a record over the framework's records, a load
// that refuses what the plug-in cannot render into and marks the table, and the do-nothing entries.
#include "platform/framework/DrawSession.h"
#include "tests/gld/GldTest.h"
#include "tests/gld/support/FrameworkTextures.h"
#include "tests/gld/support/ProgramText.h"
#include "tools/CommandDecoder/CommandDecoder.h"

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

// A loaded framebuffer object of 8 x 8 pixels with one colour attachment, a render texture of the
// kind; the records it is made over live here.
struct ColourFramebuffer
{
    GLDFramebufferStateRec state = {};
    GLDFramebufferAttachmentsRec attachments = {};
    GLDTextureRec* colour = nullptr;
    GLDFramebufferRec* record = nullptr;
};

void MakeColourFramebuffer(const framework::Plugin& plugin, framework::DrawSession& session,
                           framework::RenderTexture kind, ColourFramebuffer& fb)
{
    fb.colour = session.AddRenderTexture(8, 8, kind);
    ASSERT_NE(fb.colour, nullptr);
    fb.state.width = fb.state.height = 8;
    fb.state.drawBuffers[0] = kGLDColorAttachment0;
    fb.state.readBuffer = kGLDColorAttachment0;
    fb.state.attachmentMask = 1;
    ASSERT_EQ(plugin.CreateFramebuffer(session.Shared(), &fb.record, &fb.state, &fb.attachments), kGLDNoError);
    fb.attachments.textures[0].texture = fb.colour;
    fb.attachments.needsLoad = 1;
    ASSERT_EQ(plugin.LoadFramebuffer(session.Shared(), fb.record), 1u);
}

// The sample mask last sent in the buffers, or -1 when none sends one.
int64_t LastSampleMask(const std::vector<ksim::SubmittedBuffer>& submitted)
{
    int64_t mask = -1;
    for (const ksim::SubmittedBuffer& b : submitted)
    {
        std::vector<cmdDecode::SCommand> commands;
        EXPECT_TRUE(cmdDecode::DecodeClientBuffer(b.bytes, cmdDecode::EGeneration::Gen6, commands));
        for (const cmdDecode::SCommand& c : commands)
            if (c.name == "SampleMask")
                mask = int64_t(c.Get("mask"));
    }
    return mask;
}

// Binding a draw target of another sample count (reported as a draw-target change only) sends the
// multisample state again: with GL multisample off, a four-sample target takes the sample mask of
// all four samples and the single-sample window the mask of sample 0, in both directions.
TEST_F(GldTest, ADrawTargetOfAnotherSampleCountSendsTheSampleMaskAgain)
{
    StartOne(ksim::kDeviceGen6);
    framework::DrawSession session(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(session.Ready());
    ASSERT_EQ(session.SetProgram(framework::Stage::Vertex,
                                 Assemble("input p position\noutput o position\nMOV.MAIN O[o], I[p]")),
              kGLDNoError);
    ASSERT_EQ(session.SetProgram(framework::Stage::Fragment,
                                 Assemble("input c primary\noutput o color\nliteral 1 0 0 1\nMOV.MAIN O[o], P[0]")),
              kGLDNoError);
    EXPECT_EQ(LastSampleMask(session.Draw().submitted), 1);

    ColourFramebuffer target;
    MakeColourFramebuffer(*plugin, session, framework::RenderTexture::MultisampleColor, target);
    ASSERT_FALSE(HasFatalFailure());
    GLDFramebufferRec* fb = target.record;

    session.BindDrawFramebuffer(fb);
    EXPECT_EQ(LastSampleMask(session.Draw().submitted), 0xF);
    session.BindDrawFramebuffer(nullptr);
    EXPECT_EQ(LastSampleMask(session.Draw().submitted), 1);
    EXPECT_EQ(plugin->DestroyFramebuffer(session.Shared(), fb), kGLDNoError);
}

// The pipe controls before the buffer's first primitive that invalidate the texture cache: what a
// read-after-write hazard asks of the next sync (after a flush of the render target's cache).
unsigned HazardFlushes(const ksim::SubmittedBuffer& buffer)
{
    std::vector<cmdDecode::SCommand> commands;
    EXPECT_TRUE(cmdDecode::DecodeClientBuffer(buffer.bytes, cmdDecode::EGeneration::Gen6, commands));
    unsigned n = 0;
    bool targetFlushed = false;
    for (const cmdDecode::SCommand& c : commands)
    {
        if (c.name == "3DPrimitive")
            break;
        if (c.name != "PipeControl")
            continue;
        targetFlushed = targetFlushed || c.Get("renderTargetCacheFlush");
        n += c.Get("textureCacheInvalidate") != 0;
    }
    EXPECT_TRUE(n == 0 || targetFlushed) << "the texture cache invalidated without the render target's flush";
    return n;
}

// A texture drawn into through a framebuffer object and then sampled by a draw into the window is
// a read-after-write hazard for that draw: its flush invalidates the texture cache after flushing
// the render target's. The next draw, the texture no longer a target, is none.
TEST_F(GldTest, SamplingATextureDrawnIntoIsAReadAfterWriteHazardOnce)
{
    StartOne(ksim::kDeviceGen6);
    framework::DrawSession session(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    UseTexturedPrograms(session);
    ASSERT_FALSE(HasFatalFailure());
    ColourFramebuffer target;
    MakeColourFramebuffer(*plugin, session, framework::RenderTexture::Color, target);
    ASSERT_FALSE(HasFatalFailure());
    GLDFramebufferRec* fb = target.record;
    GLDTextureRec* colour = target.colour;
    GLDTextureRec* other = session.AddTexture2D(2, 2, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF});
    ASSERT_NE(other, nullptr);
    session.BindTexture(0, other);

    session.BindDrawFramebuffer(fb);
    ASSERT_EQ(session.Draw().rendered, 1u);
    session.BindDrawFramebuffer(nullptr);
    session.BindTexture(0, colour);
    framework::SessionDraw draw = session.Draw();
    ASSERT_EQ(draw.rendered, 1u);
    ASSERT_EQ(draw.submitted.size(), 1u);
    EXPECT_EQ(HazardFlushes(draw.submitted[0]), 1u) << "sampling what the last draw drew";
    session.MarkChanged(0, 1u << 9); // the depth test: a new sync
    draw = session.Draw();
    ASSERT_EQ(draw.rendered, 1u);
    ASSERT_EQ(draw.submitted.size(), 1u);
    EXPECT_EQ(HazardFlushes(draw.submitted[0]), 0u) << "the texture is no target any more";
    EXPECT_EQ(plugin->DestroyFramebuffer(session.Shared(), fb), kGLDNoError);
}

} // namespace
} // namespace gldtest

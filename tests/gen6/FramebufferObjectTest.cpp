// Framebuffer objects: the load's checks and buffer mask, the choice of the current draw target and
// its release token, the read framebuffer's tokens, the attachment test, and the binding of
// attachments as colour and depth buffers.
#include <gtest/gtest.h>

#include <functional>

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/state/DepthStencilResourceData.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/g575_texstate/TextureSurface.h"
#include "Gen6/submission/KernelObject.h"
#include "platform/IOSurface.h"
#include "tests/gen6/support/FramebufferFixture.h"
#include "kstd/GfxMem.h"

namespace gen6test
{
namespace
{

using namespace GHAL3D;

constexpr uint32_t kRGBA8 = 4, kNotAttachable = 2, kSRGB8A8 = 43, kSRGBA8Alt = 44, kDepth16 = 22,
                   kStencil8 = 20, kDepthStencil = 21, kDepth32FStencil = 60, kRGBA16F = 75, kRGBA32F = 76;

class FramebufferObject : public FramebufferTest
{
};
class FramebufferObject575 : public FramebufferTest575
{
};

uint32_t UseCount(const sIOClientShared* header)
{
    return static_cast<uint32_t>(header->useWord) >> 16;
}

// Each case builds one framebuffer; the load's answer, the sRGB byte and the buffer mask follow.
TEST_F(FramebufferObject, LoadChecks)
{
    struct Case
    {
        const char* name;
        std::function<void(FramebufferObject&, FrameworkFramebuffer&)> build;
        uint32_t loaded;
        uint8_t srgb;
        uint32_t mask;
    };
    auto colour = [](uint32_t format, uint32_t size = 8, uint32_t levels = 1, bool ms = false)
    {
        return [=](FramebufferObject& t, FrameworkFramebuffer& fb)
        { fb.Attach(0, t.MakeTexture(format, size, size, levels, ms).record); };
    };
    auto unloaded = [](uint32_t format, bool ms)
    {
        return [=](FramebufferObject& t, FrameworkFramebuffer& fb)
        {
            AttachmentTexture& a = t.MakeTexture(format, 8, 8, 1, ms);
            a.levelData.dirty = 0;
            fb.Attach(0, a.record);
        };
    };
    // colour level cl of a cs-square RGBA8 texture, depth level dl of a ds-square texture of format df.
    auto placed = [](uint32_t cs, uint32_t cl, uint32_t df, uint32_t ds, uint32_t dl)
    {
        return [=](FramebufferObject& t, FrameworkFramebuffer& fb)
        {
            fb.Attach(0, t.MakeTexture(kRGBA8, cs, cs, 3).record);
            fb.state.placements[0].level = cl;
            fb.Attach(kGLDAttachmentDepth, t.MakeTexture(df, ds, ds, 3).record);
            fb.state.placements[kGLDAttachmentDepth].level = dl;
        };
    };
    const Case cases[] = {
        {"8192 x 8192",
         [&](FramebufferObject& t, FrameworkFramebuffer& fb)
         {
             fb.state.width = fb.state.height = 8192;
             colour(kRGBA8)(t, fb);
         },
         1, 0, 0x4000},
        {"8193 wide",
         [&](FramebufferObject& t, FrameworkFramebuffer& fb)
         {
             fb.state.width = 8193;
             colour(kRGBA8)(t, fb);
         },
         0, 0, 0},
        {"8193 high",
         [&](FramebufferObject& t, FrameworkFramebuffer& fb)
         {
             fb.state.height = 8193;
             colour(kRGBA8)(t, fb);
         },
         0, 0, 0},
        {"word at 0xBC",
         [&](FramebufferObject& t, FrameworkFramebuffer& fb)
         {
             fb.state.wordBC = 1;
             colour(kRGBA8)(t, fb);
         },
         0, 0, 0},
        {"colour without a first image",
         [](FramebufferObject& t, FrameworkFramebuffer& fb)
         {
             AttachmentTexture& a = t.MakeTexture(kRGBA8, 8, 8);
             a.T().levels[0][0].type = 0;
             fb.Attach(0, a.record);
         },
         0, 0, 0},
        // The refusing rows are left without new texels: the load looks at the row only.
        {"row not attachable", unloaded(kNotAttachable, false), 0, 0, 0},
        {"multisampled, row without msr", unloaded(kDepth32FStencil, true), 0, 0, 0},
        {"multisampled, row with msr", colour(kRGBA16F, 8, 1, true), 1, 0, 0x4000},
        {"internal 0x8C41", colour(kSRGB8A8), 1, 1, 0x4000},
        {"internal 0x8C43", colour(kSRGBA8Alt), 1, 1, 0x4000},
        {"mask bit clear: not attached",
         [](FramebufferObject& t, FrameworkFramebuffer& fb)
         {
             fb.Attach(0, t.MakeTexture(kNotAttachable, 8, 8).record);
             fb.state.attachmentMask = 0;
         },
         1, 0, 0},
        {"colour, depth and stencil",
         [](FramebufferObject& t, FrameworkFramebuffer& fb)
         {
             fb.Attach(0, t.MakeTexture(kRGBA8, 8, 8).record);
             fb.Attach(kGLDAttachmentDepth, t.MakeTexture(kDepthStencil, 8, 8).record);
             fb.Attach(kGLDAttachmentStencil, t.MakeTexture(kDepthStencil, 8, 8).record);
         },
         1, 0, 0x4500},
        {"stencil-index row loaded last with depth",
         [](FramebufferObject& t, FrameworkFramebuffer& fb)
         {
             fb.Attach(kGLDAttachmentDepth, t.MakeTexture(kDepth16, 8, 8).record);
             fb.Attach(kGLDAttachmentStencil, t.MakeTexture(kStencil8, 8, 8).record);
         },
         0, 0, 0},
        {"depth without a first image",
         [](FramebufferObject& t, FrameworkFramebuffer& fb)
         {
             AttachmentTexture& d = t.MakeTexture(kDepth16, 8, 8);
             d.T().levels[0][0].type = 0;
             fb.Attach(kGLDAttachmentDepth, d.record);
         },
         0, 0, 0},
        // Placements: colour (4, 8) against depth (0, 0) needs no alignment.
        {"depth at (0, 0)", placed(8, 2, kDepth16, 8, 0), 1, 0, 0x4100},
        // Colour (0, 0) against depth (0, 6): y not a multiple of 4.
        {"depth row 6", placed(8, 0, kDepth16, 6, 1), 0, 0, 0},
        // Colour (0, 0) against depth (4, 8) of 2 bytes a pixel: 8 bytes in x.
        {"depth 8 bytes in", placed(8, 0, kDepth16, 8, 2), 0, 0, 0},
        // Colour (0, 16) against depth (8, 16) of 2 bytes a pixel: both aligned.
        {"both aligned", placed(16, 1, kDepth16, 16, 2), 1, 0, 0x4100},
        // The same placement needs no alignment: (4, 8) and (4, 8).
        {"same placement", placed(8, 2, kDepth16, 8, 2), 1, 0, 0x4100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameworkFramebuffer& fb = MakeFramebuffer(64, 64);
        c.build(*this, fb);
        fb.table.needsLoad = 1;
        fb.table.srgb = 1;
        EXPECT_EQ(gldLoadFramebuffer(shared, fb.record), c.loaded);
        EXPECT_EQ(fb.table.loadFailed, c.loaded ? 0 : 1);
        EXPECT_EQ(fb.table.needsLoad, 0);
        if (c.loaded)
        {
            EXPECT_EQ(fb.table.srgb, c.srgb);
            EXPECT_EQ(fb.record->bufferMask, c.mask);
        }
    }
}

// Incomplete, needing a load or refused: the drawable; an accepted one takes the target words.
TEST_F(FramebufferObject, CurrentTargetChoice)
{
    context->drawableWords[0] = 640;
    context->drawableWords[1] = 480;
    context->drawableWords[2] = 3;
    context->drawableWords[3] = 4;
    context->bufferMask = 0x4500;
    FrameworkFramebuffer& fb = MakeFramebuffer(32, 16);
    fb.Attach(0, MakeTexture(kRGBA8, 32, 16).record);
    ASSERT_EQ(gldLoadFramebuffer(shared, fb.record), 1u);
    const struct
    {
        const char* name;
        uint32_t status;
        uint8_t needsLoad, loadFailed;
        bool current;
    } cases[] = {{"incomplete", 0x8CD6, 0, 0, false},
                 {"needs load", 0, 1, 0, false},
                 {"load failed", 0, 0, 1, false},
                 {"complete", 0, 0, 0, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fb.state.status = c.status;
        fb.table.needsLoad = c.needsLoad;
        fb.table.loadFailed = c.loadFailed;
        MakeCurrent(&fb);
        const GLRFramebufferContext& f = context->framebuffers;
        EXPECT_EQ(context->drawFramebuffer, c.current ? fb.record : nullptr);
        EXPECT_EQ(f.targetWidth, c.current ? 32u : 640u);
        EXPECT_EQ(f.targetHeight, c.current ? 16u : 480u);
        EXPECT_EQ(f.targetBufferMask, c.current ? 0x4000u : 0x4500u);
        EXPECT_EQ(f.targetOrigin[0], c.current ? 0u : 3u);
        EXPECT_EQ(f.targetOrigin[1], c.current ? 0u : 4u);
        EXPECT_EQ(f.drawableTarget, c.current ? 0 : 1);
        MakeCurrent(nullptr);
    }
}

// Framebuffer to drawable releases the bindings and writes token 0x39; framebuffer to framebuffer
// releases nothing.
TEST_F(FramebufferObject, ReleaseOnlyWhenTheDrawableReturns)
{
    FrameworkFramebuffer& a = MakeFramebuffer(8, 8);
    a.Attach(0, MakeTexture(kRGBA8, 8, 8).record);
    FrameworkFramebuffer& b = MakeFramebuffer(8, 8);
    b.Attach(0, MakeTexture(kRGBA8, 8, 8).record);
    ASSERT_EQ(gldLoadFramebuffer(shared, a.record), 1u);
    ASSERT_EQ(gldLoadFramebuffer(shared, b.record), 1u);
    MakeCurrent(&a);
    MakeCurrent(&b);
    EXPECT_TRUE(Entries().empty());
    EXPECT_TRUE(StateCalls("SetDepthBufferState").empty());
    MakeCurrent(nullptr);
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0][0], 0x39000000u);
    EXPECT_EQ(entries[0][1], 3u);
    EXPECT_EQ(entries[0][2], glrTokenIndex(context, context->lastToken));
    EXPECT_EQ(StateCalls("SetColorBufferState").size(), 8u);
    EXPECT_EQ(StateCalls("SetDepthBufferState"), (std::vector<std::string>{"SetDepthBufferState(0)"}));
    EXPECT_TRUE(Clear()->CallsOf("UnbindColorBufferState").empty()) << "generation 6";
}

TEST_F(FramebufferObject575, ReleaseUnbindsTheClearProcessorsColourBuffer)
{
    FrameworkFramebuffer& a = MakeFramebuffer(8, 8);
    a.Attach(0, MakeTexture(kRGBA8, 8, 8).record);
    ASSERT_EQ(gldLoadFramebuffer(shared, a.record), 1u);
    MakeCurrent(&a);
    MakeCurrent(nullptr);
    EXPECT_EQ(Clear()->Calls(), (std::vector<std::string>{"UnbindColorBufferState()"}));
    ASSERT_EQ(Entries().size(), 1u);
    EXPECT_EQ(Entries()[0][0], 0x39000000u);
}

// Making a framebuffer current binds its IOSurface attachments to the accelerator again.
TEST_F(FramebufferObject, IOSurfaceAttachmentsAreBoundAgain)
{
    IOSurfaceRef surface = ksim::CreateIOSurface({0x66, {{4, 8, 8}}});
    FrameworkFramebuffer& fb = MakeFramebuffer(8, 8);
    AttachmentTexture& plain = MakeTexture(kRGBA8, 8, 8);
    AttachmentTexture& io = MakeTexture(kRGBA8, 8, 8);
    io.record->descriptor.kind = kGLRTextureKindIOSurface;
    io.T().ioSurface = reinterpret_cast<uintptr_t>(surface);
    io.T().surfaceWord = 0x77;
    fb.Attach(0, plain.record);
    fb.Attach(2, io.record);
    const size_t before = ksim::IOSurfaceBinds().size();
    MakeCurrent(&fb);
    const auto binds = ksim::IOSurfaceBinds();
    ASSERT_EQ(binds.size(), before + 1);
    EXPECT_EQ(binds.back().surface, surface);
    EXPECT_EQ(binds.back().accelerator, shared->device->service);
    EXPECT_EQ(binds.back().word, 0x77u);
    EXPECT_EQ(binds.back().plane, -1);
}

// Unbinding a framebuffer that is both targets releases the draw binding first.
TEST_F(FramebufferObject, UnbindReleasesDrawThenRead)
{
    FrameworkFramebuffer& fb = MakeFramebuffer(8, 8);
    fb.Attach(0, MakeTexture(kRGBA8, 8, 8).record);
    ASSERT_EQ(gldLoadFramebuffer(shared, fb.record), 1u);
    MakeCurrent(&fb);
    Put<uint64_t>(kGLDStateReadFramebuffer, reinterpret_cast<uintptr_t>(fb.record));
    EXPECT_EQ(gldUpdateReadFramebuffer(context, 0x80000000u), 1u);
    ASSERT_EQ(Entries().size(), 1u);
    EXPECT_EQ(Entries()[0][0], 0x3A000000u);
    const uint32_t submits = context->submitCount;
    EXPECT_EQ(gldUnbindFramebuffer(context, fb.record), kGLDNoError);
    // The read token went with the submit that the draw release makes first.
    EXPECT_EQ(context->submitCount, submits + 1);
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0][0], 0x39000000u);
    EXPECT_EQ(entries[1][0], 0x3B000000u);
    EXPECT_EQ(entries[1][1], 3u);
    EXPECT_EQ(context->drawFramebuffer, nullptr);
    EXPECT_EQ(context->framebuffers.readFramebuffer, nullptr);
    EXPECT_EQ(context->framebuffers.drawableTarget, 1);
}

// The read bind names the colour object, then the depth object, adds a user to each and marks the
// context for synchronisation; a texture still drawn into is a read-after-write hazard.
TEST_F(FramebufferObject, ReadBindToken)
{
    FrameworkFramebuffer& fb = MakeFramebuffer(8, 8);
    AttachmentTexture& c0 = MakeTexture(kRGBA8, 8, 8);
    AttachmentTexture& c1 = MakeTexture(kRGBA8, 8, 8);
    AttachmentTexture& depth = MakeTexture(kDepth16, 8, 8);
    fb.Attach(0, c0.record);
    fb.Attach(1, c1.record);
    fb.Attach(kGLDAttachmentDepth, depth.record);
    fb.state.readBuffer = kGLDColorAttachment0 + 1;
    ASSERT_EQ(gldLoadFramebuffer(shared, fb.record), 1u);
    c1.record->renderTarget = 1;
    const uint32_t colourUsers = UseCount(c1.record->header), depthUsers = UseCount(depth.record->header);

    EXPECT_EQ(gldUpdateReadFramebuffer(context, 0), 1u) << "bit 31 clear: nothing";
    EXPECT_TRUE(Entries().empty());
    Put<uint64_t>(kGLDStateReadFramebuffer, reinterpret_cast<uintptr_t>(fb.record));
    EXPECT_EQ(gldUpdateReadFramebuffer(context, 0x80000000u), 1u);
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0],
              (std::vector<uint32_t>{0x3A000000u, 7, glrTokenIndex(context, context->lastToken), 0x20003, 1,
                                     c1.record->header->identifier, depth.record->header->identifier}));
    EXPECT_EQ(context->lastToken[0] >> 24, 0x3Au);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(context->lastToken) % 64, 0u) << "the header starts a 64-byte line";
    EXPECT_EQ(UseCount(c1.record->header), colourUsers + 1);
    EXPECT_EQ(UseCount(depth.record->header), depthUsers + 1);
    EXPECT_EQ(context->hw.syncWord & 0x08, 0x08u);
    EXPECT_EQ(StateCalls("SetReadAfterWriteHazard").size(), 1u);
    EXPECT_EQ(c1.record->renderTarget, 0) << "not attached to the draw framebuffer";

    // No read framebuffer any more: the release token.
    Put<uint64_t>(kGLDStateReadFramebuffer, 0);
    EXPECT_EQ(gldUpdateReadFramebuffer(context, 0x80000000u), 1u);
    ASSERT_EQ(Entries().size(), 2u);
    EXPECT_EQ(Entries()[1][0], 0x3B000000u);
}

// The colour attachment of an enabled draw buffer and the enabled depth (else stencil) attachment
// count; an attachment that no draw buffer names does not.
TEST_F(FramebufferObject, AttachmentTest)
{
    FrameworkFramebuffer& fb = MakeFramebuffer(8, 8);
    AttachmentTexture& named = MakeTexture(kRGBA8, 8, 8);
    AttachmentTexture& unnamed = MakeTexture(kRGBA8, 8, 8);
    AttachmentTexture& stencil = MakeTexture(kDepthStencil, 8, 8);
    fb.Attach(2, named.record);
    fb.Attach(3, unnamed.record);
    fb.Attach(kGLDAttachmentStencil, stencil.record);
    fb.state.drawBuffers[0] = 0;
    fb.state.drawBuffers[5] = kGLDColorAttachment0 + 2;
    ASSERT_EQ(gldLoadFramebuffer(shared, fb.record), 1u);
    EXPECT_EQ(g575IsCurrentDrawFramebuffer(context, named.record), 0u) << "no current framebuffer";
    MakeCurrent(&fb);
    EXPECT_EQ(g575IsCurrentDrawFramebuffer(context, named.record), 1u);
    EXPECT_EQ(g575IsCurrentDrawFramebuffer(context, unnamed.record), 0u);
    EXPECT_EQ(g575IsCurrentDrawFramebuffer(context, stencil.record), 1u);
}

// Draw bind: enum-0 slots unbound, the colour slot named by the enum bound with its surface, the
// drawing rectangle of the smallest bound level.
TEST_F(FramebufferObject, DrawBindSlotsAndRectangle)
{
    FrameworkFramebuffer& fb = MakeFramebuffer(64, 64);
    AttachmentTexture& big = MakeTexture(kRGBA8, 64, 32);
    AttachmentTexture& small = MakeTexture(kRGBA8, 16, 48);
    fb.Attach(0, big.record);
    fb.Attach(3, small.record);
    fb.state.drawBuffers[0] = kGLDColorAttachment0;
    fb.state.drawBuffers[1] = kGLDColorAttachment0 + 3;
    ASSERT_EQ(gldLoadFramebuffer(shared, fb.record), 1u);
    MakeCurrent(&fb);
    State()->ClearCalls();
    glrBindCurrentDrawFramebuffer(context);
    const auto colour = StateCalls("SetColorBufferState");
    ASSERT_EQ(colour.size(), 8u);
    EXPECT_EQ(colour[0], "SetColorBufferState(" + Handle(context->hw.boundColorStates[0]) + ", 0)");
    EXPECT_EQ(colour[1], "SetColorBufferState(" + Handle(context->hw.boundColorStates[1]) + ", 1)");
    for (uint32_t i = 2; i < 8; ++i)
        EXPECT_EQ(colour[i], "SetColorBufferState(0, " + std::to_string(i) + ")");
    EXPECT_NE(context->hw.boundColorStates[0], nullptr);
    EXPECT_EQ(StateCalls("SetDepthBufferState"), (std::vector<std::string>{"SetDepthBufferState(0)"}));
    // 16 wide from the small target, 32 high from the big one.
    EXPECT_EQ(StateCalls("SetDrawingRectangle"),
              (std::vector<std::string>{"SetDrawingRectangle((0, 15, 0, 31))"}));
    EXPECT_EQ(big.record->renderTarget, 1);
    EXPECT_EQ(Positions(), Korva_multisample_positions1X);
}

// An attachment whose render view its load could not make (the view's record not had) gets one at
// the bind, so its slot is bound as when the load made it.
TEST_F(FramebufferObject, AnAttachmentWithoutItsRenderViewGetsOneAtTheBind)
{
    FrameworkFramebuffer& fb = MakeFramebuffer(8, 8);
    AttachmentTexture& t = MakeTexture(kRGBA8, 8, 8);
    fb.Attach(0, t.record);
    fb.state.drawBuffers[0] = kGLDColorAttachment0;
    ASSERT_EQ(gldLoadFramebuffer(shared, fb.record), 1u);
    kSTD::SetAllocationFailure(1);
    CreateGHALRenderTextureResource(shared, t.record);
    kSTD::SetAllocationFailure(0);
    ASSERT_EQ(t.record->renderView, nullptr) << "the view was made";
    MakeCurrent(&fb);
    State()->ClearCalls();
    glrBindCurrentDrawFramebuffer(context);
    ASSERT_NE(t.record->renderView, nullptr);
    EXPECT_EQ(static_cast<CResource*>(t.record->renderView->m_pResource)->m_Binding & 0x1000u, 0x1000u);
    ASSERT_NE(context->hw.boundColorStates[0], nullptr);
    const auto colour = StateCalls("SetColorBufferState");
    ASSERT_FALSE(colour.empty());
    EXPECT_EQ(colour[0], "SetColorBufferState(" + Handle(context->hw.boundColorStates[0]) + ", 0)");
    EXPECT_EQ(StateCalls("SetDrawingRectangle"), (std::vector<std::string>{"SetDrawingRectangle((0, 7, 0, 7))"}));
}

// No draw buffer and no depth: nothing bound, no drawing rectangle.
TEST_F(FramebufferObject, NothingToBindSetsNoRectangle)
{
    FrameworkFramebuffer& fb = MakeFramebuffer(8, 8);
    fb.Attach(0, MakeTexture(kRGBA8, 8, 8).record);
    fb.state.drawBuffers[0] = 0;
    ASSERT_EQ(gldLoadFramebuffer(shared, fb.record), 1u);
    MakeCurrent(&fb);
    State()->ClearCalls();
    glrBindCurrentDrawFramebuffer(context);
    EXPECT_TRUE(StateCalls("SetDrawingRectangle").empty());
    EXPECT_TRUE(StateCalls("CreateSurfaceState").empty());
}

// Colour formats: sRGB writes into an sRGB framebuffer, an sRGB framebuffer without them, and the
// two wide formats of a plain one.
TEST_F(FramebufferObject, DrawBindColourFormats)
{
    const struct
    {
        uint32_t row;
        bool srgbFramebuffer, srgbWrites;
        uint32_t format;
    } cases[] = {
        {kSRGB8A8, true, true, 89},                                                            // 91 -> 89
        {kSRGB8A8, true, false, 88},                                                           // 91 -> 88
        {kSRGBA8Alt, true, false, 88},                                                         // 89 -> 88
        {kRGBA8, true, false, 88},     {kRGBA8, false, true, 88}, {kRGBA32F, false, false, 5}, // 12 -> 5
        {75, false, false, 40},        {74, false, false, 40},                                 // 48 -> 40
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.row);
        FrameworkFramebuffer& fb = MakeFramebuffer(8, 8);
        AttachmentTexture& t = MakeTexture(c.row, 8, 8);
        fb.Attach(0, t.record);
        ASSERT_EQ(gldLoadFramebuffer(shared, fb.record), 1u);
        fb.table.srgb = c.srgbFramebuffer ? 1 : 0;
        Put<uint8_t>(kGLDStateFramebufferSRGB, c.srgbWrites ? 1 : 0);
        MakeCurrent(&fb);
        glrBindCurrentDrawFramebuffer(context);
        ASSERT_NE(t.record->renderView, nullptr);
        EXPECT_EQ(static_cast<uint32_t>(t.record->renderView->m_Format), c.format);
        EXPECT_EQ(static_cast<CResource*>(t.record->renderView->m_pResource)->m_Binding & 0x1000u, 0x1000u);
        MakeCurrent(nullptr);
    }
}

// A multisampled attachment renders into a resource of its size rounded up to even (the pixels its
// 4-sample storage holds) with four samples and the y-inverted positions.
TEST_F(FramebufferObject, MultisampledAttachment)
{
    AttachmentTexture& t = BindMultisampledAttachment(kRGBA8, 63, 40);
    ASSERT_NE(t.record->renderView, nullptr);
    auto* view = static_cast<CSurface2DState*>(t.record->renderView);
    auto* resource = static_cast<CSurface2DResource*>(view->m_pResource);
    EXPECT_EQ(resource->m_Width, 64u);
    EXPECT_EQ(resource->m_Height, 40u);
    EXPECT_EQ(resource->m_SampleCount, 4u);
    EXPECT_EQ(view->m_Width, 63u);
    EXPECT_EQ(view->m_Height, 40u);
    EXPECT_EQ(Positions(), Korva_multisample_positions4X_Y_Invert);
    EXPECT_EQ(context->sync.resolve.pending, 1);
    EXPECT_EQ(context->framebuffers.samplesChanged, 1);
    auto* data =
        reinterpret_cast<RenderTargetPatchHeaderData*>(static_cast<uintptr_t>(resource->m_ClientData[0]));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->header, t.record->header);
    EXPECT_EQ(data->dirty, 1);
    EXPECT_EQ(data->depth, 0);
}

// A depth attachment: the HiZ switch follows its record; with HiZ on and texels uploaded the bind
// resolves it first (type 2, marked) and clears the uploaded byte.
TEST_F(FramebufferObject, DepthBindAndHiZResolve)
{
    FrameworkFramebuffer& fb = MakeFramebuffer(8, 8);
    AttachmentTexture& depth = MakeTexture(kDepth16, 8, 8);
    fb.Attach(kGLDAttachmentDepth, depth.record);
    fb.state.drawBuffers[0] = 0;
    ASSERT_EQ(gldLoadFramebuffer(shared, fb.record), 1u);
    MakeCurrent(&fb);
    glrBindCurrentDrawFramebuffer(context);
    EXPECT_EQ(context->hw.hizOn, 0);
    EXPECT_TRUE(Clear()->Calls().empty());

    // A HiZ record on the render view's resource.
    ASSERT_NE(depth.record->renderView, nullptr);
    CResource* resource = depth.record->renderView->m_pResource;
    auto* records =
        static_cast<SDepthStencilResourceData*>(CAllocator::Allocate(sizeof(SDepthStencilResourceData)));
    std::memset(static_cast<void*>(records), 0, sizeof *records);
    records->HiZValid = 1;
    resource->m_pDepthStencilData = records;
    depth.record->uploaded = 1;
    context->hw.depthResolvePending = 1;
    glrBindCurrentDrawFramebuffer(context);
    EXPECT_EQ(context->hw.hizOn, 1);
    EXPECT_EQ(context->hw.depthResolvePending, 0);
    const std::string view = CRecordingClearProcessor::Name(context->hw.boundDepthState);
    EXPECT_EQ(Clear()->Calls(), (std::vector<std::string>{"DepthBufferResolveRequired(" + view + ",2)",
                                                          "DepthBufferResolve(" + view + ",2)"}));
    EXPECT_EQ(depth.record->uploaded, 0);
    resource->m_pDepthStencilData = nullptr;
    CAllocator::Free(records);
}

} // namespace
} // namespace gen6test

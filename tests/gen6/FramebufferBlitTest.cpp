// Framebuffer blits over the simulated driver and the recording clear processor: the blit token's
// entry for drawable and attachment sides, the clear processor's copies into a multisampled
// destination with drawable y flipped, the depth and stencil parts and their HiZ resolves, and the
// sides that have nothing to blit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GHAL3D/core/SurfaceState.h"
#include "Gen6/context/Dispatch.h"
#include "Gen6/g575_state/GLStateToHal.h"
#include "Gen6/g575_texstate/PixelCopy.h"
#include "tests/gen6/support/PixelCopyFixture.h"

namespace gen6test
{
namespace
{

constexpr uint32_t kBGRA8 = 4, kDepth16 = 22, kDepth24Stencil8 = 21;
constexpr uint32_t kBack = kGLRAttrBackBuffer, kStencilBuffer = 0x80;
constexpr uint32_t kColor = 0x4000, kDepth = 0x100, kStencil = 0x400;

class Blit : public PixelCopyTest
{
public:
    uint32_t Run(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t mask, uint32_t filter = 0x2600)
    {
        return glrBlitFramebuffer(context, x0, y0, x1, y1, x0, y0, x1, y1, mask, filter);
    }
    std::vector<std::vector<uint32_t>> Tokens() const { return EntriesOf(kGLRTokenBlit); }
    // The blit entries of every buffer submitted since the last call, the open one submitted too.
    std::vector<std::vector<uint32_t>> SubmittedBlits()
    {
        g575SubmitPacketsToken(context, 1);
        std::vector<std::vector<uint32_t>> out;
        for (const ksim::SubmittedBuffer& b : ksim::SubmittedBuffers())
            for (const Entry& e : DecodeEntries(b.patchList))
                if (e.Opcode() == kGLRTokenBlit)
                    out.push_back(e.words);
        ksim::ClearSubmittedBuffers();
        return out;
    }
    // The blit entries of each buffer submitted since the last call that holds any, the open one
    // submitted too.
    std::vector<std::vector<std::vector<uint32_t>>> BlitsByBuffer()
    {
        g575SubmitPacketsToken(context, 1);
        std::vector<std::vector<std::vector<uint32_t>>> out;
        for (const ksim::SubmittedBuffer& b : ksim::SubmittedBuffers())
        {
            std::vector<std::vector<uint32_t>> blits;
            for (const Entry& e : DecodeEntries(b.patchList))
                if (e.Opcode() == kGLRTokenBlit)
                    blits.push_back(e.words);
            if (!blits.empty())
                out.push_back(blits);
        }
        ksim::ClearSubmittedBuffers();
        return out;
    }
    std::vector<std::string> ClearCallsOf(const std::string& name) const { return Clear()->CallsOf(name); }
    std::string Name(const void* p) const { return CRecordingClearProcessor::Name(p); }
    // A framebuffer of 16 x 16 with a colour texture at slot 0 (made current for drawing when draw).
    FrameworkFramebuffer& ColourFramebuffer(AttachmentTexture& t)
    {
        FrameworkFramebuffer& fb = MakeFramebuffer(16, 16);
        fb.Attach(0, t.record);
        fb.state.readBuffer = kGLDColorAttachment0;
        return fb;
    }
};

TEST(BlitFilter, Codes)
{
    const struct
    {
        uint32_t filter, code;
    } cases[] = {{0x2600, 0}, {0x90BA, 0}, {0x84FE, 2}, {0x84FF, 2}, {0x2601, 1}, {0x1234, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(glrBlitFilterCode(c.filter), c.code) << std::hex << c.filter;
}

TEST_F(Blit, IsTheDispatchEntry)
{
    EXPECT_EQ(reinterpret_cast<void*>(glrDispatchEntries().blitFramebuffer),
              reinterpret_cast<void*>(&glrBlitFramebuffer));
}

// From the multisampled drawable's back buffer into a single-sample texture: one token, the source
// the multisample buffer with 4 samples, the destination the texture; the driver resolves.
TEST_F(Blit, MultisampledDrawableIntoTexture)
{
    Put<uint8_t>(kGLDStateRendererSamples, 4);
    BindDrawable(kBack | 4 | kGLRAttrMultisampled);
    AttachmentTexture& t = Loaded(kBGRA8, 16, 16);
    FrameworkFramebuffer& fb = ColourFramebuffer(t);
    MakeCurrent(&fb);
    Put<int32_t>(kGLDStateScissorBox, 2);
    Put<int32_t>(kGLDStateScissorBox + 4, 3);
    Put<int32_t>(kGLDStateScissorBox + 8, 10);
    Put<int32_t>(kGLDStateScissorBox + 12, 5);
    Put<uint8_t>(kGLDStateScissorTest, 1);
    SetGHALScissorRectangle(context); // the framework's scissor change
    const int32_t users = t.record->header->useWord;
    ASSERT_EQ(glrBlitFramebuffer(context, 1, 2, 9, 10, 0, 0, 16, 16, kColor, 0x2601), 1u);
    const auto tokens = Tokens();
    ASSERT_EQ(tokens.size(), 1u);
    const std::vector<uint32_t> expected = {
        0x28000000, 32, tokens[0][2],
        0, kGLRBufferMultisample, 0, 0, 0,                  // source: the drawable's multisample buffer
        t.record->header->identifier, kGLRBufferNone, 0, 0, 0, // destination: the texture
        1,                                                  // linear
        1, 2, 9, 10, 0, 0, 16, 16,
        4, 1, 0xC0, t.record->descriptor.hardwareFormat, 0,
        2, 3, 11, 7, 1};                                    // columns 2-11, rows 3-7
    EXPECT_EQ(tokens[0], expected);
    EXPECT_EQ(t.record->header->useWord, users + 0x10000);
    EXPECT_TRUE(context->hw.syncWord & 0x08);
    EXPECT_EQ(SubmittedTokens({kGLRTokenBlit}).size(), 1u) << "the token is in the chain";
}

// Into the multisampled drawable: drawn by the clear processor, rectangles {x0, x1, y0, y1} with the
// drawable's y measured from its top, and the destination marked as needing its resolve.
TEST_F(Blit, IntoMultisampledDrawableIsDrawn)
{
    Put<uint8_t>(kGLDStateRendererSamples, 4);
    BindDrawable(kBack | 4 | kGLRAttrMultisampled);
    AttachmentTexture& t = Loaded(kBGRA8, 16, 16);
    FrameworkFramebuffer& fb = ColourFramebuffer(t);
    Read(&fb);
    // Renders are done into the texture's view when it is bound; the blit wants the view's resource.
    MakeCurrent(&fb);
    MakeCurrent(nullptr);
    BindDrawable(kBack | 4 | kGLRAttrMultisampled);
    ASSERT_NE(t.record->renderView, nullptr);
    context->sync.resolve.pendingMask = 0;
    Clear()->ClearCalls();
    ASSERT_EQ(glrBlitFramebuffer(context, 1, 2, 9, 10, 3, 4, 11, 12, kColor, 0x2600), 1u);
    EXPECT_TRUE(Tokens().empty());
    const std::string destination = Name(ResourceOf(context->hw.renderSurfaces[kGLRBufferMultisample].view));
    const std::string source = Name(ResourceOf(t.record->renderView));
    const auto calls = ClearCallsOf("NonMSAAtoMSAACopy");
    ASSERT_EQ(calls.size(), 1u);
    const std::string format = std::to_string(context->hw.renderSurfaces[0].format);
    const std::string viewFormat = std::to_string(static_cast<int>(t.record->renderView->m_Format));
    // 32 rows: y 4 and 12 are 28 and 20 from the top.
    std::string expected = "NonMSAAtoMSAACopy(";
    expected += destination + "," + format + ",{3,11,28,20},";
    expected += source + "," + viewFormat + ",{1,9,2,10})";
    EXPECT_EQ(calls[0], expected);
    EXPECT_EQ(context->sync.resolve.pendingMask, 1u) << "the back buffer needs its resolve";
}

// From the multisampled drawable into itself: both sides flipped, the multisample-to-multisample copy.
TEST_F(Blit, MultisampledDrawableIntoItself)
{
    Put<uint8_t>(kGLDStateRendererSamples, 4);
    BindDrawable(kBack | 4 | kGLRAttrMultisampled);
    Clear()->ClearCalls();
    ASSERT_EQ(glrBlitFramebuffer(context, 0, 0, 8, 8, 8, 8, 16, 16, kColor, 0x2600), 1u);
    const auto calls = ClearCallsOf("MSAAtoMSAACopy");
    ASSERT_EQ(calls.size(), 1u);
    const std::string m = Name(ResourceOf(context->hw.renderSurfaces[kGLRBufferMultisample].view));
    const std::string format = std::to_string(context->hw.renderSurfaces[0].format);
    std::string expected = "MSAAtoMSAACopy(";
    expected += m + "," + format + ",{8,16,24,16},";
    expected += m + "," + format + ",{0,8,32,24})";
    EXPECT_EQ(calls[0], expected);
    EXPECT_TRUE(Tokens().empty());
}

// A framebuffer object without an enabled colour attachment still gets the token, naming no object.
TEST_F(Blit, NoColourAttachmentNamesNoDestination)
{
    BindDrawable(kBack | 4);
    AttachmentTexture& depth = Loaded(kDepth16, 16, 16);
    FrameworkFramebuffer& fb = MakeFramebuffer(16, 16);
    fb.state.drawBuffers[0] = 0;
    fb.Attach(kGLDAttachmentDepth, depth.record);
    MakeCurrent(&fb);
    ASSERT_EQ(Run(0, 0, 16, 16, kColor), 1u);
    const auto tokens = Tokens();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0][4], uint32_t(kGLRBufferBackLeft)) << "the read buffer 0x405";
    EXPECT_EQ(tokens[0][8], 0u);
    EXPECT_EQ(tokens[0][9], kGLRBufferNone);
    EXPECT_EQ(tokens[0][23], 1u);
    EXPECT_EQ(tokens[0][25], 0xC0u);
}

// Blits with nothing to take from or to put to write nothing and answer 1.
TEST_F(Blit, NothingToBlit)
{
    AttachmentTexture& t = Loaded(kBGRA8, 16, 16);
    const struct
    {
        const char* name;
        uint32_t attr;
        uint16_t readBuffer;
        bool readFramebuffer; // reading from fb with read buffer colour attachment 1 (missing)
        uint32_t mask;
    } cases[] = {
        {"read framebuffer without its read buffer's attachment", kBack | 4, 0x405, true, kColor},
        {"back buffer of a single-buffered drawable", 4, 0x402, false, kColor},
        {"front right of a mono drawable", kBack | 4, 0x401, false, kColor},
        {"auxiliary buffer without a surface yet", kBack | 4 | (1u << 8), 0x409, false, kColor},
        {"auxiliary buffers without auxiliary depth", kBack | 4 | 0x1000000 | (1u << 8), 0x405, false, kDepth},
        {"stencil into a destination without stencil", kBack | 4 | 0x3000000, 0x405, false, kStencil},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BindDrawable(c.attr, c.readBuffer);
        FrameworkFramebuffer& fb = ColourFramebuffer(t);
        fb.state.readBuffer = kGLDColorAttachment0 + 1;
        Read(c.readFramebuffer ? &fb : nullptr);
        Clear()->ClearCalls();
        EXPECT_EQ(Run(0, 0, 8, 8, c.mask), 1u);
        EXPECT_TRUE(Tokens().empty());
        EXPECT_TRUE(Clear()->Calls().empty());
    }
}

// The depth and stencil part of a drawable-to-drawable blit: part 1 for depth alone while the
// destination holds stencil, 0 with both, 2 for stencil alone; the drawable's depth buffer with
// hardware format 0xC0.
TEST_F(Blit, DepthAndStencilParts)
{
    const struct
    {
        uint32_t mask;
        uint32_t part;
    } cases[] = {{kDepth, 1}, {kDepth | kStencil, 0}, {kStencil, 2}, {kColor | kDepth, 1}};
    BindDrawable(kBack | 4 | 0x3000000 | kStencilBuffer);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mask);
        ASSERT_EQ(Run(0, 0, 8, 8, c.mask), 1u);
        const auto tokens = SubmittedBlits();
        ASSERT_EQ(tokens.size(), (c.mask & kColor) ? 2u : 1u);
        const auto& e = tokens.back();
        EXPECT_EQ(e[4], uint32_t(kGLRBufferDrawableDepth));
        EXPECT_EQ(e[9], uint32_t(kGLRBufferDrawableDepth));
        EXPECT_EQ(e[24], 0xC0u);
        EXPECT_EQ(e[26], c.part);
        if (c.mask & kColor)
        {
            EXPECT_EQ(tokens[0][4], uint32_t(kGLRBufferBackLeft));
            EXPECT_EQ(tokens[0][26], 0u);
        }
    }
}

// A depth blit into an attachment with HiZ resolves the destination first unless it covers the
// whole level, and marks it for its HiZ resolve after.
TEST_F(Blit, DepthDestinationHiZ)
{
    const struct
    {
        const char* name;
        int32_t x0, y0, x1, y1;
        bool resolvedFirst;
    } cases[] = {
        {"whole level", 0, 0, 16, 16, false},
        {"whole level, reversed", 16, 16, 0, 0, false},
        {"part of it", 0, 0, 8, 16, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BindDrawable(kBack | 4 | 0x3000000);
        AttachmentTexture& depth = Loaded(kDepth24Stencil8, 16, 16);
        FrameworkFramebuffer& fb = MakeFramebuffer(16, 16);
        fb.state.drawBuffers[0] = 0;
        fb.Attach(kGLDAttachmentDepth, depth.record);
        MakeCurrent(&fb);
        ASSERT_NE(depth.record->renderView, nullptr);
        GiveHiZ(ResourceOf(depth.record->renderView));
        Clear()->ClearCalls();
        ASSERT_EQ(Run(c.x0, c.y0, c.x1, c.y1, kDepth), 1u);
        const std::string view = Name(depth.record->renderView);
        std::vector<std::string> expected;
        if (c.resolvedFirst)
            expected.push_back("DepthBufferResolve(" + view + ",3)");
        expected.push_back("DepthBufferResolveRequired(" + view + ",2)");
        expected.push_back("DepthBufferResolve(" + view + ",2)");
        EXPECT_EQ(Clear()->Calls(), expected);
        ASSERT_FALSE(Tokens().empty());
        EXPECT_EQ(Tokens().back()[8], depth.record->header->identifier);
        EXPECT_EQ(Tokens().back()[26], 1u) << "a 24/8 attachment holds stencil";
        MakeCurrent(nullptr);
    }
}

// Drawable buffer choice at the edges of the read and draw buffer enums: GL_FRONT_AND_BACK draws into
// the front buffer but names nothing to read; GL_BACK_RIGHT is a buffer of stereo drawables only.
// Each drawable buffer involved is drawn into first (with the attribute word `before`), so that it has
// a surface.
TEST_F(Blit, DrawableBufferEnumsAtTheEdges)
{
    constexpr uint32_t kStereo = kGLRAttrStereo;
    const struct
    {
        const char* name;
        uint32_t before, attr;
        uint16_t drawnFirst, readBuffer, drawBuffer;
        bool written;
        uint32_t source, destination;
    } cases[] = {
        {"front and back drawn into", kBack | 4, kBack | 4, 0x405, 0x405, 0x408, true, kGLRBufferBackLeft,
         kGLRBufferFrontLeft},
        {"front and back read", kBack | 4, kBack | 4, 0x404, 0x408, 0x405, false, 0, 0},
        {"back right of a stereo drawable", kBack | kStereo | 4, kBack | kStereo | 4, 0x403, 0x403, 0x405, true,
         kGLRBufferBackRight, kGLRBufferBackLeft},
        {"back right once the drawable is mono", kBack | kStereo | 4, kBack | 4, 0x403, 0x403, 0x405, false, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BindDrawable(c.before, c.readBuffer, c.drawnFirst);
        BindDrawable(c.attr, c.readBuffer, c.drawBuffer);
        ksim::ClearSubmittedBuffers();
        ASSERT_EQ(Run(0, 0, 8, 8, kColor), 1u);
        const auto tokens = SubmittedBlits();
        if (!c.written)
        {
            EXPECT_TRUE(tokens.empty());
            continue;
        }
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0][4], c.source);
        EXPECT_EQ(tokens[0][9], c.destination);
    }
}

// A drawable with auxiliary buffers that have depth buffers blits depth and stencil between its
// first auxiliary depth buffer (10).
TEST_F(Blit, AuxiliaryDepthBuffersAreTheDepthSides)
{
    // Drawing into the auxiliary buffer selects its depth buffer.
    BindDrawable(kBack | 4 | 0x3000000 | kStencilBuffer | (1u << kGLRAttrAuxShift) | kGLRAttrAuxDepth, 0x409, 0x409);
    ASSERT_NE(context->hw.renderSurfaces[kGLRBufferAuxDepth0].surfaceState, nullptr);
    ksim::ClearSubmittedBuffers();
    ASSERT_EQ(Run(0, 0, 8, 8, kDepth | kStencil), 1u);
    const auto tokens = SubmittedBlits();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0][4], uint32_t(kGLRBufferAuxDepth0));
    EXPECT_EQ(tokens[0][9], uint32_t(kGLRBufferAuxDepth0));
}

// The source's level word counts from the texture's base level, for colour and for depth.
TEST_F(Blit, SourceLevelCountsFromTheBaseLevel)
{
    const struct
    {
        const char* name;
        uint32_t format, mask, slot;
    } cases[] = {
        {"colour", kBGRA8, kColor, 0},
        {"depth", kDepth24Stencil8, kDepth, kGLDAttachmentDepth},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BindDrawable(kBack | 4 | 0x3000000 | kStencilBuffer);
        AttachmentTexture& t = Loaded(c.format, 16, 16, 4);
        t.T().baseLevel = 1;
        FrameworkFramebuffer& fb = MakeFramebuffer(16, 16);
        fb.Attach(c.slot, t.record);
        fb.state.readBuffer = kGLDColorAttachment0;
        fb.state.placements[c.slot].level = 3;
        Read(&fb);
        ksim::ClearSubmittedBuffers();
        ASSERT_EQ(Run(0, 0, 2, 2, c.mask), 1u);
        const auto tokens = SubmittedBlits();
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0][3], t.record->header->identifier);
        EXPECT_EQ(tokens[0][6], 2u) << "level 3 of a texture based at level 1";
        Read(nullptr);
    }
}

// A read framebuffer without an attachment for its read buffer ends a colour and depth blit before
// its depth part, though the depth part alone has what it needs.
TEST_F(Blit, MissingReadColourAttachmentEndsTheBlitBeforeItsDepth)
{
    BindDrawable(kBack | 4 | 0x3000000 | kStencilBuffer);
    AttachmentTexture& depth = Loaded(kDepth24Stencil8, 16, 16);
    FrameworkFramebuffer& fb = MakeFramebuffer(16, 16);
    fb.Attach(kGLDAttachmentDepth, depth.record);
    fb.state.readBuffer = kGLDColorAttachment0 + 1;
    Read(&fb);
    const struct
    {
        uint32_t mask;
        size_t tokens;
    } cases[] = {{kColor | kDepth, 0}, {kDepth, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mask);
        ksim::ClearSubmittedBuffers();
        Clear()->ClearCalls();
        ASSERT_EQ(Run(0, 0, 8, 8, c.mask), 1u);
        EXPECT_EQ(SubmittedBlits().size(), c.tokens);
    }
}

// What the kernel driver reads for the source must be in the buffers before the blit's: a drawable
// colour source has the work before it submitted first, and so has a depth source whose HiZ was just
// resolved; a texture without HiZ lets the blit join the open buffer.
TEST_F(Blit, SourcesAreSubmittedBeforeTheBlitReadsThem)
{
    const struct
    {
        const char* name;
        bool drawableColour; // else a depth blit from the texture
        bool hiz;
        size_t buffers;      // holding the first blit and the second
    } cases[] = {
        {"drawable colour source", true, false, 2},
        {"depth texture source with HiZ", false, true, 2},
        {"depth texture source without HiZ", false, false, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BindDrawable(kBack | 4 | 0x3000000 | kStencilBuffer);
        AttachmentTexture& colour = Loaded(kBGRA8, 16, 16);
        AttachmentTexture& depth = Loaded(kDepth24Stencil8, 16, 16);
        FrameworkFramebuffer& fb = ColourFramebuffer(colour);
        fb.Attach(kGLDAttachmentDepth, depth.record);
        // The views are made when the framebuffer is drawn into.
        MakeCurrent(&fb);
        MakeCurrent(nullptr);
        BindDrawable(kBack | 4 | 0x3000000 | kStencilBuffer);
        ASSERT_NE(depth.record->renderView, nullptr);
        if (c.hiz)
            GiveHiZ(ResourceOf(depth.record->renderView));
        Read(&fb);
        ksim::ClearSubmittedBuffers();
        Clear()->ClearCalls();
        // First a colour blit from the texture: it stays in the open buffer.
        ASSERT_EQ(Run(0, 0, 8, 8, kColor), 1u);
        if (c.drawableColour)
        {
            Read(nullptr);
            ASSERT_EQ(Run(0, 0, 8, 8, kColor), 1u);
        }
        else
            ASSERT_EQ(Run(0, 0, 64, 32, kDepth), 1u);
        const auto buffers = BlitsByBuffer();
        ASSERT_EQ(buffers.size(), c.buffers);
        EXPECT_EQ(buffers.front().size(), 3 - c.buffers);
        EXPECT_EQ(buffers.back().back()[26], c.drawableColour ? 0u : 1u);
        const std::vector<std::string> resolves = ClearCallsOf("DepthBufferResolve");
        if (c.hiz)
        {
            EXPECT_EQ(resolves, (std::vector<std::string>{"DepthBufferResolve(" + Name(depth.record->renderView) +
                                                          ",3)"}))
                << "the source's HiZ resolved as depth with stencil";
        }
        else
            EXPECT_TRUE(resolves.empty());
        Read(nullptr);
    }
}

TEST(ClipRectangle, ClampsToTheBounds)
{
    const struct
    {
        int x, y, w, h;
        int left, right, top, bottom;
        bool left_over;
    } cases[] = {
        {2, 3, 4, 5, 2, 6, 3, 8, true},     {-4, -4, 10, 10, 0, 6, 0, 6, true},
        {60, 30, 10, 10, 60, 64, 30, 32, true}, {70, 0, 5, 5, 64, 64, 0, 5, false},
        {10, 10, 0, 5, 10, 10, 10, 15, false},
    };
    for (const auto& c : cases)
    {
        GHAL3D::SRectangle<int> r = {};
        EXPECT_EQ(ClipRectangle(r, c.x, c.y, c.w, c.h, 64, 32), c.left_over);
        EXPECT_EQ(r.Left, c.left);
        EXPECT_EQ(r.Right, c.right);
        EXPECT_EQ(r.Top, c.top);
        EXPECT_EQ(r.Bottom, c.bottom);
    }
}

} // namespace
} // namespace gen6test

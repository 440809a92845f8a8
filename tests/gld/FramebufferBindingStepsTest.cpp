// The binding of framebuffer objects through the loaded plug-in, step by step, read where the kernel
// driver and the GPU see it: the state the draw after a read-framebuffer bind sends, the load's
// answer to attachment placements, the accelerator binds of IOSurface attachments, the relocation
// entries of bound attachments, the drawing rectangle of attachments of different sizes, the split of
// a generation 6 depth clear, the scissor cut to a framebuffer object, the single-sample companion of a
// render view made anew, the hierarchical depth a sampled depth attachment keeps, and the memory
// repeated binds hold.
#include <string.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "platform/framework/DrawSession.h"
#include "tests/gld/GldTest.h"
#include "tests/gld/support/FrameworkTextures.h"
#include "tests/gld/support/ProgramText.h"
#include "tests/gld/support/SurfaceEntries.h"
#include "tests/gld/support/TestBundle.h"
#include "tools/CommandDecoder/CommandDecoder.h"

namespace gldtest
{
namespace
{

// A framebuffer object over records the test keeps, as the framework does.
struct Framebuffer
{
    GLDFramebufferStateRec state = {};
    GLDFramebufferAttachmentsRec attachments = {};
    GLDFramebufferRec* record = nullptr;
};

// Makes the record over the framebuffer's state (width and height, one draw buffer and the read
// buffer on colour attachment 0) with the attachments given by slot; answers the load.
uint32_t MakeFramebuffer(const framework::Plugin& plugin, framework::DrawSession& session, Framebuffer& fb,
                         uint32_t width, uint32_t height,
                         std::initializer_list<std::pair<uint32_t, GLDTextureRec*>> attached)
{
    fb.state.width = static_cast<uint16_t>(width);
    fb.state.height = static_cast<uint16_t>(height);
    fb.state.drawBuffers[0] = kGLDColorAttachment0;
    fb.state.readBuffer = kGLDColorAttachment0;
    for (const auto& [slot, texture] : attached)
    {
        fb.attachments.textures[slot].texture = texture;
        fb.state.attachmentMask |= 1u << slot;
    }
    EXPECT_EQ(plugin.CreateFramebuffer(session.Shared(), &fb.record, &fb.state, &fb.attachments), kGLDNoError);
    fb.attachments.needsLoad = 1;
    return fb.record ? plugin.LoadFramebuffer(session.Shared(), fb.record) : 0;
}

void UseFlatPrograms(framework::DrawSession& session)
{
    ASSERT_TRUE(session.Ready());
    ASSERT_EQ(session.SetProgram(framework::Stage::Vertex,
                                 Assemble("input p position\noutput o position\nMOV.MAIN O[o], I[p]")),
              kGLDNoError);
    ASSERT_EQ(session.SetProgram(framework::Stage::Fragment,
                                 Assemble("input c primary\noutput o color\nliteral 1 0 0 1\nMOV.MAIN O[o], P[0]")),
              kGLDNoError);
}

// The commands of each buffer, decoded for the core.
std::vector<cmdDecode::SCommand> Commands(const std::vector<ksim::SubmittedBuffer>& buffers, cmdDecode::EGeneration g)
{
    std::vector<cmdDecode::SCommand> all;
    for (const ksim::SubmittedBuffer& b : buffers)
    {
        std::vector<cmdDecode::SCommand> commands;
        EXPECT_TRUE(cmdDecode::DecodeClientBuffer(b.bytes, g, commands));
        all.insert(all.end(), commands.begin(), commands.end());
    }
    return all;
}

// How many commands of the name come before each primitive and after the one before it.
std::vector<unsigned> CountsBeforePrimitives(const std::vector<cmdDecode::SCommand>& commands, const std::string& name)
{
    std::vector<unsigned> counts;
    unsigned n = 0;
    for (const cmdDecode::SCommand& c : commands)
    {
        if (c.name == "3DPrimitive")
        {
            counts.push_back(n);
            n = 0;
        }
        else if (c.name == name)
            ++n;
    }
    return counts;
}

// The draw after a read-framebuffer bind synchronises the state and forces what the bind dirties:
// on the generation 5.75 core the pipelined state pointers and the constant buffer are sent again
// before it, where a draw of one buffer after another with nothing changed sends neither.
TEST_F(GldTest, TheDrawAfterAReadFramebufferBindSendsItsStateAgain)
{
    StartOne(ksim::kDeviceGen575);
    framework::DrawSession session(*plugin, framework::WindowPixelFormat(0x4300 | (1u << 24)));
    UseFlatPrograms(session);
    ASSERT_FALSE(HasFatalFailure());
    GLDTextureRec* colour = session.AddRenderTexture(8, 8, framework::RenderTexture::Color);
    ASSERT_NE(colour, nullptr);
    Framebuffer read;
    ASSERT_EQ(MakeFramebuffer(*plugin, session, read, 8, 8, {{0, colour}}), 1u);

    ksim::ClearSubmittedBuffers();
    session.Draw(false);
    session.Draw(false);
    EXPECT_EQ(session.BindReadFramebuffer(read.record), 1u);
    session.Draw(false);
    ASSERT_TRUE(session.Flush());
    const std::vector<cmdDecode::SCommand> commands = Commands(ksim::SubmittedBuffers(), cmdDecode::EGeneration::Gen4);
    const std::vector<unsigned> pointers = CountsBeforePrimitives(commands, "PipelinedStatePointers");
    const std::vector<unsigned> constants = CountsBeforePrimitives(commands, "ConstantBuffer");
    ASSERT_EQ(pointers.size(), 3u);
    EXPECT_GE(pointers[0], 1u) << "the first draw sends the whole state";
    EXPECT_EQ(pointers[1], 0u) << "nothing changed";
    EXPECT_EQ(pointers[2], 1u) << "the read-framebuffer bind forces them";
    ASSERT_EQ(constants.size(), 3u);
    EXPECT_EQ(constants[1], 0u);
    EXPECT_EQ(constants[2], 1u);
    EXPECT_EQ(session.BindReadFramebuffer(nullptr), 1u);
    EXPECT_EQ(plugin->DestroyFramebuffer(session.Shared(), read.record), kGLDNoError);
}

constexpr uint32_t kDepthObjectEntry = 0x38;
constexpr uint32_t kClearDepth = 0x100;

// Places an attachment at a level of its texture.
void AtLevel(Framebuffer& fb, uint32_t slot, uint32_t level)
{
    fb.state.placements[slot].level = level;
}

// A generation 6 window context drawing a constant colour.
class FramebufferSteps : public GldTest
{
protected:
    // On generation 6 (render core 8), or generation 5.75 (render core 7) when asked.
    void Start(bool gen575 = false)
    {
        service = StartOne(gen575 ? ksim::kDeviceGen575 : ksim::kDeviceGen6);
        const uint32_t renderer = gen575 ? 0x4300 : 0x4301;
        session = std::make_unique<framework::DrawSession>(*plugin, framework::WindowPixelFormat(renderer | (1u << 24)));
        UseFlatPrograms(*session);
    }

    // Loads a framebuffer over the attachments (slot, texture, level) of the size the framework
    // gives it, the smallest attached level.
    uint32_t Load(Framebuffer& fb, uint32_t width, uint32_t height,
                  std::initializer_list<std::tuple<uint32_t, GLDTextureRec*, uint32_t>> attached)
    {
        for (const auto& [slot, texture, level] : attached)
        {
            fb.attachments.textures[slot].texture = texture;
            fb.state.attachmentMask |= 1u << slot;
            AtLevel(fb, slot, level);
        }
        return MakeFramebuffer(*plugin, *session, fb, width, height, {});
    }

    void TearDown() override
    {
        session.reset();
        GldTest::TearDown();
    }

    io_service_t service = 0;
    std::unique_ptr<framework::DrawSession> session;
};

// The load refuses colour and depth attachments at different placements inside their textures unless
// both are aligned (x a multiple of 16 bytes, y of 4 rows), and needs no alignment of a depth
// attachment at (0, 0). Placements of plain 2D levels: level 1 at (0, B(h0)), level 2 at
// (A(w0 / 2), B(h0)), with A rounding to 4 columns and B to 2 rows.
TEST_F(FramebufferSteps, TheLoadChecksBothPlacementsAlignment)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    const struct
    {
        const char* name;
        uint32_t colourHeight, colourLevel, depthHeight, depthLevel;
        uint32_t loaded;
    } cases[] = {
        {"colour (0, 6), depth (0, 8)", 6, 1, 8, 1, 0},
        {"colour (0, 8), depth (0, 6)", 8, 1, 6, 1, 0},
        {"colour (0, 8), depth (4, 8)", 8, 1, 8, 2, 1},
        {"colour (0, 6), depth (0, 0)", 6, 1, 8, 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GLDTextureRec* colour = session->AddRenderTexture(8, c.colourHeight, framework::RenderTexture::Color, 3);
        GLDTextureRec* depth = session->AddRenderTexture(8, c.depthHeight, framework::RenderTexture::Depth, 3);
        ASSERT_TRUE(colour && depth);
        Framebuffer fb;
        EXPECT_EQ(Load(fb, 2, 2, {{0, colour, c.colourLevel}, {kGLDAttachmentDepth, depth, c.depthLevel}}), c.loaded);
        EXPECT_EQ(fb.attachments.loadFailed, c.loaded ? 0 : 1);
        EXPECT_EQ(plugin->DestroyFramebuffer(session->Shared(), fb.record), kGLDNoError);
    }
}

// A colour attachment at level 2 of a 16 x 12 texture and a depth attachment at level 1 of a 16 x 16
// one: the draw's patch entries name each with its face, level, layer, level size and placement
// (colour 4 x 3 at (8, 12), depth 8 x 8 at (0, 16)).
TEST_F(FramebufferSteps, TheRelocationEntriesCarryTheAttachedLevelsPlacement)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    GLDTextureRec* colour = session->AddRenderTexture(16, 12, framework::RenderTexture::Color, 3);
    GLDTextureRec* depth = session->AddRenderTexture(16, 16, framework::RenderTexture::Depth, 2);
    ASSERT_TRUE(colour && depth);
    Framebuffer fb;
    ASSERT_EQ(Load(fb, 4, 3, {{0, colour, 2}, {kGLDAttachmentDepth, depth, 1}}), 1u);
    session->BindDrawFramebuffer(fb.record);
    const framework::SessionDraw draw = session->Draw();
    ASSERT_EQ(draw.rendered, 1u);
    ASSERT_EQ(draw.submitted.size(), 1u);
    const auto& list = draw.submitted[0].patchList;
    const std::vector<std::vector<uint32_t>> colours = PatchEntries(list, kColourObjectEntry);
    const std::vector<std::vector<uint32_t>> depths = PatchEntries(list, kDepthObjectEntry);
    ASSERT_FALSE(colours.empty());
    ASSERT_FALSE(depths.empty());
    // face, level, layer, width, height, x, y
    const std::vector<uint32_t> colourPlacement = {0, 2, 0, 4, 3, 8, 12};
    const std::vector<uint32_t> depthPlacement = {0, 1, 0, 8, 8, 0, 16};
    for (const std::vector<uint32_t>& e : colours)
    {
        ASSERT_EQ(e.size(), 14u);
        EXPECT_EQ(std::vector<uint32_t>(e.begin() + 7, e.end()), colourPlacement);
    }
    for (const std::vector<uint32_t>& e : depths)
    {
        ASSERT_EQ(e.size(), 16u);
        EXPECT_EQ(std::vector<uint32_t>(e.begin() + 7, e.begin() + 14), depthPlacement);
    }
    session->BindDrawFramebuffer(nullptr);
    session->Draw();
    EXPECT_EQ(plugin->DestroyFramebuffer(session->Shared(), fb.record), kGLDNoError);
}

// Layer 2 of a 2D array texture of 8 x 8 and three layers: the colour entry names the layer, the
// level's size and the layer's placement, 2 x QPitch rows down with QPitch = B(8) + max(B(4), 2) + 22.
TEST_F(FramebufferSteps, TheRelocationEntryOfAnArrayLayerNamesTheLayer)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    GLDTextureRec* colour = session->AddRenderTexture(8, 8, framework::RenderTexture::Color, 2, 3);
    ASSERT_NE(colour, nullptr);
    Framebuffer fb;
    fb.state.placements[0].layer = 2;
    ASSERT_EQ(Load(fb, 8, 8, {{0, colour, 0}}), 1u);
    session->BindDrawFramebuffer(fb.record);
    const framework::SessionDraw draw = session->Draw();
    ASSERT_EQ(draw.rendered, 1u);
    ASSERT_EQ(draw.submitted.size(), 1u);
    const std::vector<std::vector<uint32_t>> colours = PatchEntries(draw.submitted[0].patchList, kColourObjectEntry);
    ASSERT_FALSE(colours.empty());
    const uint32_t qPitch = 8 + 4 + 22;
    for (const std::vector<uint32_t>& e : colours)
    {
        ASSERT_EQ(e.size(), 14u);
        EXPECT_EQ(std::vector<uint32_t>(e.begin() + 7, e.end()), (std::vector<uint32_t>{0, 0, 2, 8, 8, 0, 2 * qPitch}));
    }
    session->BindDrawFramebuffer(nullptr);
    session->Draw();
    EXPECT_EQ(plugin->DestroyFramebuffer(session->Shared(), fb.record), kGLDNoError);
}

// Attachments of different sizes draw into GL's framebuffer size, the smallest of them: colour
// attachments of 16 x 16 and 8 x 8 and a depth attachment of 16 x 16 (bound last) give a drawing
// rectangle of 8 x 8.
TEST_F(FramebufferSteps, AttachmentsOfDifferentSizesDrawIntoTheSmallest)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    GLDTextureRec* large = session->AddRenderTexture(16, 16, framework::RenderTexture::Color);
    GLDTextureRec* small = session->AddRenderTexture(8, 8, framework::RenderTexture::Color);
    GLDTextureRec* depth = session->AddRenderTexture(16, 16, framework::RenderTexture::Depth);
    ASSERT_TRUE(large && small && depth);
    Framebuffer fb;
    fb.state.drawBuffers[1] = kGLDColorAttachment0 + 1;
    ASSERT_EQ(Load(fb, 8, 8, {{0, large, 0}, {1, small, 0}, {kGLDAttachmentDepth, depth, 0}}), 1u);
    session->BindDrawFramebuffer(fb.record);
    const framework::SessionDraw draw = session->Draw();
    ASSERT_EQ(draw.rendered, 1u);
    std::vector<cmdDecode::SCommand> rectangles;
    for (const cmdDecode::SCommand& c : Commands(draw.submitted, cmdDecode::EGeneration::Gen6))
        if (c.name == "DrawingRectangle")
            rectangles.push_back(c);
    ASSERT_FALSE(rectangles.empty());
    const cmdDecode::SCommand& r = rectangles.back();
    EXPECT_EQ(r.Get("xMin"), 0u);
    EXPECT_EQ(r.Get("yMin"), 0u);
    EXPECT_EQ(r.Get("xMax"), 7u);
    EXPECT_EQ(r.Get("yMax"), 7u);
    session->BindDrawFramebuffer(nullptr);
    session->Draw();
    EXPECT_EQ(plugin->DestroyFramebuffer(session->Shared(), fb.record), kGLDNoError);
}

// Binding a read framebuffer binds its IOSurface attachments to the accelerator again, with the
// framework's IOSurface word, as making it the draw framebuffer does.
TEST_F(FramebufferSteps, AReadFramebufferBindsItsIOSurfacesAgain)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    IOSurfaceRef surface = ksim::CreateIOSurface({0x66, {{4, 8, 8}}});
    ASSERT_NE(surface, nullptr);
    GLDTextureRec* io = session->AddIOSurfaceTexture(surface, 0x66, 8, 8, 0x77);
    GLDTextureRec* plain = session->AddRenderTexture(8, 8, framework::RenderTexture::Color);
    ASSERT_TRUE(io && plain);
    Framebuffer fb;
    ASSERT_EQ(Load(fb, 8, 8, {{0, plain, 0}, {2, io, 0}}), 1u);
    const size_t before = ksim::IOSurfaceBinds().size();
    EXPECT_EQ(session->BindReadFramebuffer(fb.record), 1u);
    const std::vector<ksim::IOSurfaceBind> binds = ksim::IOSurfaceBinds();
    ASSERT_EQ(binds.size(), before + 1);
    EXPECT_EQ(binds.back().surface, surface);
    EXPECT_EQ(binds.back().accelerator, service);
    EXPECT_EQ(binds.back().word, 0x77u);
    EXPECT_EQ(binds.back().plane, -1);
    EXPECT_EQ(session->BindReadFramebuffer(nullptr), 1u);
    EXPECT_EQ(plugin->DestroyFramebuffer(session->Shared(), fb.record), kGLDNoError);
}

// The right and bottom (exclusive) of the drawing rectangles of the buffers: each depth clear on render
// core 8 draws into the rectangle that ends where its clear rectangle ends.
using Extents = std::vector<std::pair<uint32_t, uint32_t>>;
Extents DrawingRectangleEnds(const std::vector<ksim::SubmittedBuffer>& buffers)
{
    Extents out;
    for (const cmdDecode::SCommand& c : Commands(buffers, cmdDecode::EGeneration::Gen6))
        if (c.name == "DrawingRectangle")
            out.emplace_back(uint32_t(c.Get("xMax")) + 1, uint32_t(c.Get("yMax")) + 1);
    return out;
}

// On generation 6 a depth clear of part of the target whose left and right are multiples of 8 and
// whose top is a multiple of 4, but whose bottom is not, clears the rows down to the last multiple of 4
// first and the rest after, when it spans more than 4 rows; any other clear is one. The rectangle is
// the scissor box (GL's window coordinates of a framebuffer object: no y inversion); the buffer after
// the clear holds only the clear's drawing rectangles, which end where each clear ends.
TEST_F(FramebufferSteps, TheDepthClearSplitsAtTheLastMultipleOfFourRows)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    const struct
    {
        const char* name;
        uint32_t targetHeight;
        bool scissor;
        int32_t x, y, width, height;
        Extents clears;
    } cases[] = {
        {"rows 0..10 of 32, columns 0..16", 32, true, 0, 0, 16, 10, {{16, 8}, {16, 10}}},
        {"rows 4..9", 32, true, 0, 4, 16, 5, {{16, 8}, {16, 9}}},
        {"the whole width, rows 0..10", 32, true, 0, 0, 32, 10, {{32, 8}, {32, 10}}},
        {"bottom a multiple of 4", 32, true, 0, 0, 16, 12, {{16, 12}}},
        {"left not a multiple of 8", 32, true, 4, 0, 12, 10, {{16, 10}}},
        {"right not a multiple of 8", 32, true, 0, 0, 12, 10, {{12, 10}}},
        {"top not a multiple of 4", 32, true, 0, 2, 16, 8, {{16, 10}}},
        {"three rows", 32, true, 0, 8, 16, 3, {{16, 11}}},
        {"the whole target of 10 rows", 10, false, 0, 0, 0, 0, {{32, 10}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GLDTextureRec* depth = session->AddRenderTexture(32, c.targetHeight, framework::RenderTexture::Depth);
        ASSERT_NE(depth, nullptr);
        Framebuffer fb;
        ASSERT_EQ(Load(fb, 32, c.targetHeight, {{kGLDAttachmentDepth, depth, 0}}), 1u);
        fb.state.drawBuffers[0] = 0;
        session->BindDrawFramebuffer(fb.record);
        session->SetScissor(c.scissor, c.x, c.y, c.width, c.height);
        session->Draw();
        ksim::ClearSubmittedBuffers();
        ASSERT_TRUE(session->Clear(kClearDepth));
        ASSERT_TRUE(session->Flush());
        EXPECT_EQ(DrawingRectangleEnds(ksim::SubmittedBuffers()), c.clears);
        session->SetScissor(false, 0, 0, 0, 0);
        session->BindDrawFramebuffer(nullptr);
        session->Draw();
        EXPECT_EQ(plugin->DestroyFramebuffer(session->Shared(), fb.record), kGLDNoError);
        EXPECT_EQ(session->DestroyTexture(depth), kGLDNoError);
    }
}

// Generation 5.75 clears the same rectangle at once: one clear primitive.
TEST_F(FramebufferSteps, TheDepthClearDoesNotSplitOnGeneration575)
{
    Start(true);
    ASSERT_FALSE(HasFatalFailure());
    GLDTextureRec* depth = session->AddRenderTexture(32, 32, framework::RenderTexture::Depth);
    ASSERT_NE(depth, nullptr);
    Framebuffer fb;
    fb.state.drawBuffers[0] = 0;
    ASSERT_EQ(Load(fb, 32, 32, {{kGLDAttachmentDepth, depth, 0}}), 1u);
    session->BindDrawFramebuffer(fb.record);
    session->SetScissor(true, 0, 0, 16, 10);
    session->Draw();
    ksim::ClearSubmittedBuffers();
    ASSERT_TRUE(session->Clear(kClearDepth));
    ASSERT_TRUE(session->Flush());
    const std::vector<unsigned> primitives =
        CountsBeforePrimitives(Commands(ksim::SubmittedBuffers(), cmdDecode::EGeneration::Gen4), "3DPrimitive");
    EXPECT_EQ(primitives.size(), 1u);
    session->SetScissor(false, 0, 0, 0, 0);
    session->BindDrawFramebuffer(nullptr);
    session->Draw();
    EXPECT_EQ(plugin->DestroyFramebuffer(session->Shared(), fb.record), kGLDNoError);
}

// The scissor rectangle (inclusive x min, y min, x max, y max) of the last scissor-state pointers the
// buffer names before its first primitive, read from the dynamic heap: dword 0 holds y min << 16 |
// x min, dword 1 y max << 16 | x max.
std::vector<uint32_t> DrawScissor(const ksim::SubmittedBuffer& buffer)
{
    const std::vector<std::vector<uint32_t>> bases = PatchEntries(buffer.patchList, kStateBaseAddressEntry);
    EXPECT_FALSE(bases.empty());
    if (bases.empty() || bases[0].size() < 6)
        return {};
    std::vector<cmdDecode::SCommand> commands;
    EXPECT_TRUE(cmdDecode::DecodeClientBuffer(buffer.bytes, cmdDecode::EGeneration::Gen6, commands));
    uint64_t offset = 0;
    bool named = false;
    for (const cmdDecode::SCommand& c : commands)
    {
        if (c.name == "ScissorStatePointers")
        {
            offset = c.Get("offset");
            named = true;
        }
        if (c.name == "3DPrimitive")
            break;
    }
    EXPECT_TRUE(named) << "no scissor state before the primitive";
    const std::vector<uint8_t> bytes = ObjectBytes(bases[0][5], offset, 8);
    const uint32_t low = Word(bytes, 0), high = Word(bytes, 1);
    return {low & 0xFFFF, low >> 16, high & 0xFFFF, high >> 16};
}

// A framebuffer object keeps GL's window coordinates (y from its first row, no turn-over) and GL
// draws only inside the scissor box, the framebuffer and the viewport: framebuffer objects larger
// and smaller than the 1024 x 768 window, scissor boxes reaching past the window, and a scissor set
// while the window was the target, before the object was bound.
TEST_F(FramebufferSteps, TheScissorIsCutToTheFramebufferObject)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    constexpr int64_t kViewport[4] = {0, 0, 2048, 1024}; // x, y, width, height
    const struct
    {
        const char* name;
        uint32_t width, height;
        bool scissor, beforeBind;
        int32_t x, y, w, h;
    } cases[] = {
        {"larger: past the window's right and top, inside the object", 2048, 1024, true, false, 100, 900, 1200, 100},
        {"larger: past the object's right and top", 2048, 1024, true, false, 1000, 700, 2000, 1000},
        {"larger: set while the window was the target", 2048, 1024, true, true, 100, 900, 1200, 100},
        {"smaller: past the object, inside the window", 64, 32, true, false, 10, 5, 100, 100},
        {"smaller: past the left and bottom", 64, 32, true, false, -5, -9, 20, 30},
        {"smaller: the scissor test off", 64, 32, false, false, 0, 0, 0, 0},
    };
    const int32_t viewport[4] = {int32_t(kViewport[0]), int32_t(kViewport[1]), int32_t(kViewport[2]),
                                 int32_t(kViewport[3])};
    memcpy(reinterpret_cast<uint8_t*>(session->Records().valueA.data()) + kGLDStateViewport, viewport,
                sizeof viewport);
    session->MarkChanged(2, 1u); // the viewport
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GLDTextureRec* colour = session->AddRenderTexture(c.width, c.height, framework::RenderTexture::Color);
        ASSERT_NE(colour, nullptr);
        Framebuffer fb;
        ASSERT_EQ(Load(fb, c.width, c.height, {{0, colour, 0}}), 1u);
        if (c.beforeBind)
        {
            session->SetScissor(c.scissor, c.x, c.y, c.w, c.h);
            session->Draw();
        }
        session->BindDrawFramebuffer(fb.record);
        if (!c.beforeBind)
            session->SetScissor(c.scissor, c.x, c.y, c.w, c.h);
        const framework::SessionDraw draw = session->Draw();
        EXPECT_EQ(draw.rendered, 1u) << "the box holds pixels of the object";
        EXPECT_FALSE(draw.submitted.empty());
        // GL's pixels: the box (or the whole object), the object and the viewport, inclusive.
        int64_t x0 = 0, y0 = 0, x1 = c.width - 1, y1 = c.height - 1;
        if (c.scissor)
        {
            x0 = std::max<int64_t>(x0, c.x);
            y0 = std::max<int64_t>(y0, c.y);
            x1 = std::min<int64_t>(x1, int64_t(c.x) + c.w - 1);
            y1 = std::min<int64_t>(y1, int64_t(c.y) + c.h - 1);
        }
        x0 = std::max(x0, kViewport[0]);
        y0 = std::max(y0, kViewport[1]);
        x1 = std::min(x1, kViewport[0] + kViewport[2] - 1);
        y1 = std::min(y1, kViewport[1] + kViewport[3] - 1);
        if (!draw.submitted.empty())
        {
            EXPECT_EQ(DrawScissor(draw.submitted[0]),
                      (std::vector<uint32_t>{uint32_t(x0), uint32_t(y0), uint32_t(x1), uint32_t(y1)}));
        }
        session->SetScissor(false, 0, 0, 0, 0);
        session->BindDrawFramebuffer(nullptr);
        session->Draw();
        EXPECT_EQ(plugin->DestroyFramebuffer(session->Shared(), fb.record), kGLDNoError);
        EXPECT_EQ(session->DestroyTexture(colour), kGLDNoError);
    }
}

// The identifiers of the live kernel objects (of one kind, when given).
std::set<uint32_t> LiveObjects(uint32_t kind = 0)
{
    std::set<uint32_t> live;
    for (const ksim::KernelObject& o : ksim::KernelObjects())
        if (!o.released && (!kind || o.kind == kind))
            live.insert(o.identifier);
    return live;
}

// A read of a four-sample colour attachment leaves the texture a single-sample companion over a kernel
// object of its own; when a later bind has to make the texture's render view anew (here for the depth
// slot, whose binding the colour view lacks), the companion goes with the old view: its kernel object
// is released by that bind.
TEST_F(FramebufferSteps, MakingARenderViewAnewReleasesItsCompanion)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    auto read = reinterpret_cast<int (*)(GLDContextRec*, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t,
                                         void*, uint32_t, GLDBufferRec*)>(plugin->Symbol("gldReadPixels"));
    ASSERT_NE(read, nullptr);
    GLDTextureRec* texture = session->AddRenderTexture(8, 8, framework::RenderTexture::MultisampleColor);
    ASSERT_NE(texture, nullptr);
    Framebuffer colour;
    ASSERT_EQ(Load(colour, 8, 8, {{0, texture, 0}}), 1u);
    session->BindDrawFramebuffer(colour.record);
    ASSERT_EQ(session->Draw().rendered, 1u);
    EXPECT_EQ(session->BindReadFramebuffer(colour.record), 1u);
    const std::set<uint32_t> before = LiveObjects();
    std::vector<uint32_t> pixels(64, 0);
    constexpr uint32_t kBGRA = 0x80E1, kUnsigned8888Rev = 0x8367, kIntoClientMemory = 0;
    ASSERT_EQ(read(session->Context(), 0, 0, 8, 8, kBGRA, kUnsigned8888Rev, pixels.data(), kIntoClientMemory, nullptr),
              1);
    // Standard storage, as the texture's own (what a read into client memory wraps is of another kind).
    constexpr uint32_t kStandard = 8;
    std::vector<uint32_t> made;
    for (uint32_t id : LiveObjects(kStandard))
        if (!before.count(id))
            made.push_back(id);
    ASSERT_EQ(made.size(), 1u) << "the companion's kernel object";
    EXPECT_EQ(session->BindReadFramebuffer(nullptr), 1u);

    Framebuffer depth;
    depth.state.drawBuffers[0] = 0;
    ASSERT_EQ(Load(depth, 8, 8, {{kGLDAttachmentDepth, texture, 0}}), 1u);
    session->BindDrawFramebuffer(depth.record);
    session->Draw();
    EXPECT_FALSE(LiveObjects().count(made[0])) << "the companion outlived the view it belonged to";
    session->BindDrawFramebuffer(nullptr);
    session->Draw();
    EXPECT_EQ(plugin->DestroyFramebuffer(session->Shared(), depth.record), kGLDNoError);
    EXPECT_EQ(plugin->DestroyFramebuffer(session->Shared(), colour.record), kGLDNoError);
}

// The events of the buffers in order: 'R' a windower with the depth-buffer resolve bit, 'P' a primitive.
std::string ResolveEvents(const std::vector<ksim::SubmittedBuffer>& buffers)
{
    std::string out;
    for (const cmdDecode::SCommand& c : Commands(buffers, cmdDecode::EGeneration::Gen6))
        if (c.name == "Windower" && c.Get("depthBufferResolve"))
            out += 'R';
        else if (c.name == "3DPrimitive")
            out += 'P';
    return out;
}

// A depth texture that is sampled keeps its hierarchical depth while it is a framebuffer's depth
// attachment: after a whole depth clear turned it on there and the framebuffer went, the next draw
// that samples the texture resolves its depth first, so that it reads what the clear wrote.
TEST_F(FramebufferSteps, ASampledDepthAttachmentKeepsItsHiZAfterTheFramebufferGoes)
{
    // Byte 24 bit 5: a depth buffer of a depth-stencil format may have hierarchical depth.
    std::vector<uint8_t> table(70, 0);
    table[24] = 0x20;
    ksim::SetWorkaroundTable(table);
    Start();
    ASSERT_FALSE(HasFatalFailure());
    UseTexturedPrograms(*session);
    ASSERT_FALSE(HasFatalFailure());
    GLDTextureRec* depth = session->AddRenderTexture(8, 8, framework::RenderTexture::Depth);
    ASSERT_NE(depth, nullptr);
    GLDTextureRec* other = session->AddTexture2D(1, 1, {0xFF808080u});
    ASSERT_NE(other, nullptr);
    session->BindTexture(0, depth);
    ASSERT_EQ(session->Draw().rendered, 1u);
    session->BindTexture(0, other);
    Framebuffer fb;
    fb.state.drawBuffers[0] = 0;
    ASSERT_EQ(Load(fb, 8, 8, {{kGLDAttachmentDepth, depth, 0}}), 1u);
    session->BindDrawFramebuffer(fb.record);
    ASSERT_EQ(session->Draw().rendered, 1u);
    ASSERT_TRUE(session->Clear(kClearDepth));
    EXPECT_EQ(ResolveEvents(session->Draw().submitted).find('R'), std::string::npos) << "drawn into, not sampled";
    session->BindDrawFramebuffer(nullptr);
    session->BindTexture(0, depth);
    const framework::SessionDraw draw = session->Draw();
    ASSERT_EQ(draw.rendered, 1u);
    const std::string events = ResolveEvents(draw.submitted);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(std::count(events.begin(), events.end(), 'R'), 1) << events;
    EXPECT_EQ(events.front(), 'R') << "the resolve comes before the draw's primitive: " << events;
    EXPECT_EQ(events.back(), 'P');
    session->BindTexture(0, other);
    session->Draw();
    EXPECT_EQ(plugin->DestroyFramebuffer(session->Shared(), fb.record), kGLDNoError);
}

// The test bundle, whose allocation counters the leak checks read.
class FramebufferStepsInside : public FramebufferSteps
{
protected:
    const char* PluginPath() const override { return KORVA_TEST_PLUGIN_PATH; }
};

// Each bind of a framebuffer registers its attachments' surfaces again and lets the slot's previous
// registration go, so that a framebuffer bound many times leaves nothing behind once its textures are
// destroyed: a pass of many binds holds what a pass of one bind holds.
TEST_F(FramebufferStepsInside, AFramebufferBoundManyTimesLeavesNothingBehind)
{
    const KorvaTestHooks* hooks = TestHooks(*plugin);
    ASSERT_NE(hooks, nullptr);
    Start();
    ASSERT_FALSE(HasFatalFailure());
    const auto pass = [&](int binds)
    {
        GLDTextureRec* colour = session->AddRenderTexture(8, 8, framework::RenderTexture::Color);
        GLDTextureRec* depth = session->AddRenderTexture(8, 8, framework::RenderTexture::Depth);
        ASSERT_TRUE(colour && depth);
        Framebuffer fb;
        ASSERT_EQ(Load(fb, 8, 8, {{0, colour, 0}, {kGLDAttachmentDepth, depth, 0}}), 1u);
        for (int i = 0; i < binds; ++i)
        {
            session->BindDrawFramebuffer(fb.record);
            ASSERT_EQ(session->Draw().rendered, 1u);
        }
        session->BindDrawFramebuffer(nullptr);
        ASSERT_EQ(session->Draw().rendered, 1u);
        EXPECT_EQ(plugin->DestroyFramebuffer(session->Shared(), fb.record), kGLDNoError);
        EXPECT_EQ(session->DestroyTexture(colour), kGLDNoError);
        EXPECT_EQ(session->DestroyTexture(depth), kGLDNoError);
    };
    pass(1);
    ASSERT_FALSE(HasFatalFailure());
    const int64_t live = hooks->liveBlockCount();
    pass(1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(hooks->liveBlockCount(), live) << "one bind";
    pass(5);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(hooks->liveBlockCount(), live) << "five binds";
}

// A sampled depth texture's render view holds hierarchical depth once it is a depth attachment, and the
// texture's sampling state is one of that record's users. When a later bind has to make the view anew
// (here level 0 was specified anew at another size, while the sampling state stays), the old resource's
// record loses the sampling state with the old view, so the record and its buffers go with the old
// resource: a pass with a view made anew holds what the pass before it holds.
TEST_F(FramebufferStepsInside, ARenderViewMadeAnewLeavesNoHiZRecordBehind)
{
    const KorvaTestHooks* hooks = TestHooks(*plugin);
    ASSERT_NE(hooks, nullptr);
    // Byte 24 bit 5: a depth buffer of a depth-stencil format may have hierarchical depth.
    std::vector<uint8_t> table(70, 0);
    table[24] = 0x20;
    ksim::SetWorkaroundTable(table);
    Start();
    ASSERT_FALSE(HasFatalFailure());
    UseTexturedPrograms(*session);
    ASSERT_FALSE(HasFatalFailure());
    GLDTextureRec* other = session->AddTexture2D(1, 1, {0xFF808080u});
    ASSERT_NE(other, nullptr);
    const auto pass = [&]
    {
        GLDTextureRec* depth = session->AddRenderTexture(8, 8, framework::RenderTexture::Depth);
        ASSERT_NE(depth, nullptr);
        session->BindTexture(0, depth);
        ASSERT_EQ(session->Draw().rendered, 1u);
        session->BindTexture(0, other);
        Framebuffer first;
        first.state.drawBuffers[0] = 0;
        ASSERT_EQ(Load(first, 8, 8, {{kGLDAttachmentDepth, depth, 0}}), 1u);
        session->BindDrawFramebuffer(first.record);
        ASSERT_EQ(session->Draw().rendered, 1u);
        ASSERT_TRUE(session->Clear(kClearDepth));
        session->Draw();
        session->BindDrawFramebuffer(nullptr);
        ASSERT_EQ(session->Draw().rendered, 1u);

        // Level 0 specified anew at another size, as an image call does.
        GLDTextureLevelRec& level = session->TextureState(depth)->levels[0][0];
        level.width = level.height = 16;
        session->TextureParametersChanged(depth);
        Framebuffer second;
        second.state.drawBuffers[0] = 0;
        ASSERT_EQ(Load(second, 16, 16, {{kGLDAttachmentDepth, depth, 0}}), 1u);
        session->BindDrawFramebuffer(second.record);
        ASSERT_EQ(session->Draw().rendered, 1u);
        session->BindDrawFramebuffer(nullptr);
        ASSERT_EQ(session->Draw().rendered, 1u);
        EXPECT_EQ(plugin->DestroyFramebuffer(session->Shared(), second.record), kGLDNoError);
        EXPECT_EQ(plugin->DestroyFramebuffer(session->Shared(), first.record), kGLDNoError);
        EXPECT_EQ(session->DestroyTexture(depth), kGLDNoError);
    };
    pass();
    ASSERT_FALSE(HasFatalFailure());
    const int64_t live = hooks->liveBlockCount();
    pass();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(hooks->liveBlockCount(), live) << "the old view's HiZ record stayed";
}

} // namespace
} // namespace gldtest

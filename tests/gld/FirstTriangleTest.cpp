// The first triangle through the loaded plug-in on each device: a context on a window, a buffer object
// with one triangle as the current vertex array, the dispatch update for it and the draw through slot
// 28, with the framework turning to slots 21 and 22 where the plug-in leaves the draw to it; the
// window's back buffer bound as the colour buffer of the draw.
#include <string.h>

#include "platform/framework/DrawSession.h"
#include "platform/framework/FirstTriangle.h"
#include "tests/gld/GldTest.h"
#include "tests/gld/support/FrameworkTextures.h"
#include "tests/gld/support/ProgramText.h"
#include "tests/gld/support/SurfaceEntries.h"
#include "tools/CommandDecoder/CommandDecoder.h"

namespace gldtest
{
namespace
{

// A double-buffered window format of the renderer.
GLDPixelFormatRec WindowFormat(uint32_t rendererID)
{
    const GLDPixelFormatRec f = framework::WindowPixelFormat(rendererID | (1u << 24));
    return f;
}

class FirstTriangle : public GldTest
{
protected:
    framework::TriangleDraw Draw(uint64_t device, uint32_t rendererID, GLDPipelineProgramObjectRec* program = nullptr,
                                 GLDPipelineProgramObjectRec* fragment = nullptr)
    {
        StartOne(device);
        GLDSharedRec* shared = nullptr;
        EXPECT_EQ(plugin->CreateShared(&shared, 0x1, 0), kGLDNoError);
        const framework::TriangleDraw draw =
            framework::DrawFirstTriangle(*plugin, shared, WindowFormat(rendererID), program, fragment);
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

// With a vertex program that reads the position, the program load gives the vertex descriptor one
// four-float element: Begin hands out room for whole vertex groups, and three vertices are written.
TEST_F(FirstTriangle, RenderCore7BeginHasRoomWithAVertexProgram)
{
    const std::vector<uint64_t> words = Assemble("input p position\noutput o position\nMOV.MAIN O[o], I[p]");
    const std::vector<uint64_t> fragmentWords = Assemble("input c primary\noutput o color\nMOV.MAIN O[o], I[c]");
    ASSERT_FALSE(HasFailure());
    GLDPipelineProgramObjectRec object = ProgramObject(0, words);
    GLDPipelineProgramObjectRec fragment = ProgramObject(2, fragmentWords);
    const framework::TriangleDraw draw = Draw(ksim::kDeviceGen575, 0x4300, &object, &fragment);
    ASSERT_EQ(draw.context, kGLDNoError);
    EXPECT_EQ(draw.program, kGLDNoError);
    EXPECT_EQ(draw.update & 7u, 7u);
    EXPECT_EQ(draw.rendered, 0u);
    EXPECT_TRUE(draw.immediate);
    EXPECT_TRUE(draw.beginRoom);
    EXPECT_GE(draw.beginCount, 3);
    EXPECT_EQ(draw.beginCount % 12, 0); // whole groups of twelve vertices
    // The state processor compiles the vertex and pixel kernels of these shaders: the primitive is
    // written.
    unsigned primitives = 0;
    for (const ksim::SubmittedBuffer& buffer : draw.submitted)
    {
        std::vector<cmdDecode::SCommand> commands;
        ASSERT_TRUE(cmdDecode::DecodeClientBuffer(buffer.bytes, cmdDecode::EGeneration::Gen4, commands));
        for (const cmdDecode::SCommand& c : commands)
            primitives += c.name == "3DPrimitive" ? 1u : 0u;
    }
    EXPECT_EQ(primitives, 1u);
}

// Without a vertex program (and no default one from the framework) no input declaration gives the
// arrays an element: the plug-in leaves the draw to the framework, whose Begin has no vertex layout.
TEST_F(FirstTriangle, RenderCore8LeavesADrawWithoutAVertexProgramToTheFramework)
{
    const framework::TriangleDraw draw = Draw(ksim::kDeviceGen6, 0x4301);
    ASSERT_EQ(draw.context, kGLDNoError);
    EXPECT_EQ(draw.attached, 2);
    EXPECT_EQ(draw.vertexArray, kGLDNoError);
    EXPECT_EQ(draw.rendered, 0u);
    EXPECT_TRUE(draw.immediate);
    EXPECT_FALSE(draw.beginRoom);
    unsigned primitives = 0;
    for (const ksim::SubmittedBuffer& buffer : draw.submitted)
    {
        std::vector<cmdDecode::SCommand> commands;
        ASSERT_TRUE(cmdDecode::DecodeClientBuffer(buffer.bytes, cmdDecode::EGeneration::Gen6, commands));
        for (const cmdDecode::SCommand& c : commands)
            primitives += c.name == "3DPrimitive" ? 1u : 0u;
    }
    EXPECT_EQ(primitives, 0u);
}

// With a vertex program that reads the position, slot 28 draws the array.
TEST_F(FirstTriangle, RenderCore8DrawsTheVertexArray)
{
    const std::vector<uint64_t> words = Assemble("input p position\noutput o position\nMOV.MAIN O[o], I[p]");
    const std::vector<uint64_t> fragmentWords = Assemble("input c primary\noutput o color\nMOV.MAIN O[o], I[c]");
    ASSERT_FALSE(HasFailure());
    GLDPipelineProgramObjectRec object = ProgramObject(0, words);
    GLDPipelineProgramObjectRec fragment = ProgramObject(2, fragmentWords);
    const framework::TriangleDraw draw = Draw(ksim::kDeviceGen6, 0x4301, &object, &fragment);
    ASSERT_EQ(draw.context, kGLDNoError);
    EXPECT_EQ(draw.program, kGLDNoError);
    EXPECT_EQ(draw.attached, 2); // attached to a new drawable
    EXPECT_EQ(draw.update & 7u, 7u);
    EXPECT_EQ(draw.rendered, 1u);
    EXPECT_FALSE(draw.immediate);
    // The buffer object's storage: a kernel object of kind 6 (referenced memory).
    bool kind6 = false;
    for (const ksim::Call& call : draw.calls)
        if (call.selector == 5 && call.structIn.size() >= 4 && call.structIn[0] == 6)
            kind6 = true;
    EXPECT_TRUE(kind6);
    ASSERT_EQ(draw.submitted.size(), 1u);
    std::vector<cmdDecode::SCommand> commands;
    ASSERT_TRUE(cmdDecode::DecodeClientBuffer(draw.submitted[0].bytes, cmdDecode::EGeneration::Gen6, commands));
    std::vector<const cmdDecode::SCommand*> primitives;
    for (const cmdDecode::SCommand& c : commands)
        if (c.name == "3DPrimitive")
            primitives.push_back(&c);
    ASSERT_EQ(primitives.size(), 1u) << ::testing::PrintToString(cmdDecode::Names(commands));
    EXPECT_EQ(primitives[0]->Get("topology"), 4u); // the hardware code of the triangle list (topology 10)
    EXPECT_EQ(primitives[0]->Get("vertexCount"), 3u);
    EXPECT_EQ(primitives[0]->Get("startVertex"), 0u);
    EXPECT_EQ(primitives[0]->Get("instanceCount"), 1u);
    // The state comes first.
    EXPECT_GT(primitives[0]->offset, 0u);
}

// The cores, with where their binding-table pointers command holds the pixel stage's table.
struct Core
{
    uint64_t device;
    uint32_t rendererID;
    cmdDecode::EGeneration generation;
    uint32_t pixelTableDword;
};
const Core kCores[] = {{ksim::kDeviceGen575, 0x4300, cmdDecode::EGeneration::Gen4, 5},
                       {ksim::kDeviceGen6, 0x4301, cmdDecode::EGeneration::Gen6, 3}};

// What the submitted buffers of a draw bind: their surface patch entries, whether a binding-table
// pointers command names a pixel binding table, and the primitives written.
struct Bound
{
    std::vector<SSurfaceEntry> surfaces;
    bool pixelTable = false;
    unsigned primitives = 0;
};
Bound BoundBy(const std::vector<ksim::SubmittedBuffer>& submitted, const Core& core)
{
    constexpr size_t kHeaderBytes = 64; // the decoded offsets count from the command area
    Bound out;
    for (const ksim::SubmittedBuffer& buffer : submitted)
    {
        EXPECT_TRUE(SurfaceEntries(buffer.patchList, &out.surfaces));
        std::vector<cmdDecode::SCommand> commands;
        EXPECT_TRUE(cmdDecode::DecodeClientBuffer(buffer.bytes, core.generation, commands));
        for (const cmdDecode::SCommand& c : commands)
        {
            out.primitives += c.name == "3DPrimitive" ? 1u : 0u;
            if (c.name == "BindingTablePointers" && c.dwords > core.pixelTableDword)
            {
                uint32_t table = 0;
                memcpy(&table, buffer.bytes.data() + kHeaderBytes + c.offset + 4 * core.pixelTableDword, 4);
                out.pixelTable = out.pixelTable || (table & ~0x1Fu) != 0;
            }
        }
    }
    return out;
}

// The window's back buffer, one surface as drawable buffer 0 (back left), and no other colour buffer.
void ExpectBackBufferBound(const Bound& bound)
{
    EXPECT_TRUE(bound.pixelTable) << "no pixel binding table";
    EXPECT_TRUE(EntriesOf(bound.surfaces, kColourObjectEntry).empty());
    const std::vector<SSurfaceEntry> colour = EntriesOf(bound.surfaces, kColourDrawableEntry);
    ASSERT_EQ(colour.size(), 1u);
    EXPECT_EQ(colour[0].surfaces, 1u);
    EXPECT_EQ(colour[0].first, 0u);
}

// The framework's window state (draw buffer back, every colour channel written) and the draw target
// change of the first update bind the window's back buffer: the pixel binding table names it, and the
// binding-table patch header hands it to the kernel driver, on both devices.
TEST_F(FirstTriangle, TheWindowsBackBufferIsTheColourBuffer)
{
    const std::vector<uint64_t> words = Assemble("input p position\noutput o position\nMOV.MAIN O[o], I[p]");
    const std::vector<uint64_t> fragmentWords =
        Assemble("input c primary\noutput o color\nliteral 1 0 0 1\nMOV.MAIN O[o], P[0]");
    for (const Core& core : kCores)
    {
        SCOPED_TRACE(core.rendererID);
        GLDPipelineProgramObjectRec vertex = ProgramObject(0, words);
        GLDPipelineProgramObjectRec fragment = ProgramObject(2, fragmentWords);
        const framework::TriangleDraw draw = Draw(core.device, core.rendererID, &vertex, &fragment);
        ASSERT_EQ(draw.context, kGLDNoError);
        EXPECT_EQ(draw.program, kGLDNoError);
        const Bound bound = BoundBy(draw.submitted, core);
        EXPECT_EQ(bound.primitives, 1u);
        ExpectBackBufferBound(bound);
    }
}

// A textured draw binds the back buffer and the texture: the pixel stage's texture surface is
// relocated by the texture's kernel object, one that is live while the draw's buffer is in flight.
TEST_F(FirstTriangle, ATexturedDrawRelocatesTheTexturesSurface)
{
    for (const Core& core : kCores)
    {
        SCOPED_TRACE(core.rendererID);
        StartOne(core.device);
        {
            framework::DrawSession session(*plugin, WindowFormat(core.rendererID));
            UseTexturedPrograms(session);
            ASSERT_FALSE(HasFatalFailure());
            GLDTextureRec* texture = session.AddTexture2D(2, 2, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF});
            ASSERT_NE(texture, nullptr);
            session.BindTexture(0, texture);
            const framework::SessionDraw draw = session.Draw();
            const Bound bound = BoundBy(draw.submitted, core);
            EXPECT_EQ(bound.primitives, 1u);
            ExpectBackBufferBound(bound);
            const std::vector<SSurfaceEntry> sampled = EntriesOf(bound.surfaces, kSamplerSurfacesEntry);
            ASSERT_EQ(sampled.size(), 1u);
            EXPECT_EQ(sampled[0].surfaces, 1u);
            bool live = false;
            for (const ksim::KernelObject& object : ksim::KernelObjects())
                live = live || (object.identifier == sampled[0].first && !object.released);
            EXPECT_TRUE(live) << "kernel object " << sampled[0].first;
        }
        EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
    }
}

// The live kernel object whose memory holds the texel (its size is in descriptor bytes 40-43): the
// texture's; 0 when none.
uint32_t ObjectHoldingTexel(uint32_t texel)
{
    uint32_t found = 0;
    for (const ksim::KernelObject& object : ksim::KernelObjects())
    {
        const auto* memory =
            static_cast<const uint8_t*>(object.released ? nullptr : ksim::HostAddressOfGpu(object.gpuAddress));
        uint32_t bytes = 0;
        if (memory == nullptr || object.descriptor.size() < 44)
            continue;
        memcpy(&bytes, object.descriptor.data() + 40, 4);
        bool holds = false;
        for (uint32_t at = 0; at + 4 <= bytes && !holds; at += 4)
            holds = memcmp(memory + at, &texel, 4) == 0;
        if (holds)
        {
            EXPECT_EQ(found, 0u) << "two objects hold texel " << texel;
            found = object.identifier;
        }
    }
    return found;
}

// Every buffer that draws with a texture names the texture bound for that draw and the back buffer:
// texture a, then b bound after a flush, then a draw with nothing changed in a further buffer.
TEST_F(FirstTriangle, EachBufferNamesTheTextureBoundForItsDraw)
{
    const uint32_t texelA = 0xFF1020F0u, texelB = 0x80C0A030u;
    for (const Core& core : kCores)
    {
        SCOPED_TRACE(core.rendererID);
        StartOne(core.device);
        {
            framework::DrawSession session(*plugin, WindowFormat(core.rendererID));
            UseTexturedPrograms(session);
            ASSERT_FALSE(HasFatalFailure());
            GLDTextureRec* a = session.AddTexture2D(2, 2, {texelA, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu});
            GLDTextureRec* b = session.AddTexture2D(2, 1, {texelB, 0xFF000000u});
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            struct Step
            {
                const char* name;
                GLDTextureRec* bind; // null: the binding is kept
                uint32_t texel;      // the first texel of the texture the draw samples
            };
            const Step steps[] = {{"a bound", a, texelA}, {"b bound", b, texelB}, {"b kept", nullptr, texelB}};
            for (const Step& step : steps)
            {
                SCOPED_TRACE(step.name);
                if (step.bind != nullptr)
                    session.BindTexture(0, step.bind);
                const framework::SessionDraw draw = session.Draw();
                const Bound bound = BoundBy(draw.submitted, core);
                EXPECT_EQ(bound.primitives, 1u);
                ExpectBackBufferBound(bound);
                const uint32_t expected = ObjectHoldingTexel(step.texel);
                ASSERT_NE(expected, 0u) << "no object holds the texture's texels";
                const std::vector<SSurfaceEntry> sampled = EntriesOf(bound.surfaces, kSamplerSurfacesEntry);
                ASSERT_EQ(sampled.size(), 1u);
                EXPECT_EQ(sampled[0].surfaces, 1u);
                EXPECT_EQ(sampled[0].first, expected);
            }
        }
        EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
    }
}

} // namespace
} // namespace gldtest

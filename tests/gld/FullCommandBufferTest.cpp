// Immediate-mode draws through the loaded plug-in on render core 8 until the command buffer is full: the
// primitive that finds no room goes into the next buffer, after the whole state, and a triangle list that
// follows it extends it only when both are of whole triangles.
#include "platform/framework/DrawSession.h"
#include "tests/gld/GldTest.h"
#include "tests/shader/support/PPStreamText.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace gldtest
{
namespace
{

constexpr uint32_t kSlotBegin = 21, kSlotEnd = 22, kPoints = 0, kTriangles = 4;
// The hardware topologies of a point list and a triangle list in the primitive command.
constexpr uint64_t kPointListTopology = 1, kTriangleListTopology = 4;

// What the send pass writes whatever the workarounds and in-use flags, in its order (the pipe controls,
// the register writes and the patch tokens between them left out).
const std::vector<std::string> kWholeState = {
    "PipelineSelect", "StateBaseAddress", "SystemInstructionPointer", "AALineParameters", "LineStipple",
    "MonoFilterSize", "VertexFetchStatistics", "StreamVertexBufferIndex", "StreamVertexBufferIndex",
    "StreamVertexBufferIndex", "StreamVertexBufferIndex", "MultisampleState", "SampleMask", "IndexBuffer",
    "VertexBuffers", "VertexElements", "VertexShader", "VertexPushConstants", "GeometryShader",
    "GeometryPushConstants", "Clipper", "StripsFans", "Windower", "PixelPushConstants",
    "ColorCalculatorStatePointers", "SamplerStatePointers", "ViewportStatePointers", "ScissorStatePointers",
    "BindingTablePointers", "ClearParameters", "DepthBuffer", "SeparateStencilBuffer", "HierDepthBuffer",
    "DrawingRectangle", "URBState"};

bool StateCommand(const std::string& name)
{
    return name != "Noop" && name != "Token" && name != "PipeControl" && name != "LoadRegisterImmediate" &&
           name != "3DPrimitive";
}

using Primitives = std::vector<std::pair<uint64_t, uint64_t>>; // start vertex, vertex count

// One handed-over buffer: its primitives (start vertex, vertex count) and their topologies, and before,
// between and after them, the state commands.
struct SBatch
{
    std::vector<cmdDecode::SCommand> commands;
    Primitives primitives;
    std::vector<uint64_t> topologies;
    std::vector<std::vector<std::string>> state; // state[i]: before primitive i; the last: after them all

    explicit SBatch(const ksim::SubmittedBuffer& buffer)
    {
        EXPECT_TRUE(cmdDecode::DecodeClientBuffer(buffer.bytes, cmdDecode::EGeneration::Gen6, commands));
        state.emplace_back();
        for (const cmdDecode::SCommand& c : commands)
        {
            if (c.name == "3DPrimitive")
            {
                EXPECT_EQ(1u, c.Get("instanceCount"));
                primitives.push_back({c.Get("startVertex"), c.Get("vertexCount")});
                topologies.push_back(c.Get("topology"));
                state.emplace_back();
            }
            else if (StateCommand(c.name))
            {
                state.back().push_back(c.name);
            }
        }
    }
    const cmdDecode::SCommand* Find(const std::string& name) const
    {
        for (const cmdDecode::SCommand& c : commands)
        {
            if (c.name == name)
            {
                return &c;
            }
        }
        return nullptr;
    }
    // The whole state first and nothing between or after the primitives.
    void ExpectOnlyTheWholeStateFirst() const
    {
        EXPECT_EQ(kWholeState, state.front());
        for (size_t i = 1; i < state.size(); ++i)
        {
            EXPECT_TRUE(state[i].empty()) << "state after primitive " << i - 1;
        }
    }
};

// Render core 8 with a vertex program that passes the position on, drawn through the immediate-mode slots.
class FullCommandBuffer : public GldTest
{
protected:
    void Start()
    {
        StartOne(ksim::kDeviceGen6);
        OpenSession();
    }

    // A context of its own, its first buffer empty.
    void OpenSession()
    {
        session.reset();
        draws = 0;
        const GLDPixelFormatRec format = framework::WindowPixelFormat(0x4301 | (1u << 24));
        session = std::make_unique<framework::DrawSession>(*plugin, format);
        ASSERT_TRUE(session->Ready());
        std::vector<uint64_t> vertex;
        std::string error;
        ASSERT_TRUE(shadertest::AssemblePPStream("input p position\noutput o position\nMOV.MAIN O[o], I[p]",
                                                 &vertex, &error))
            << error;
        ASSERT_EQ(session->SetProgram(framework::Stage::Vertex, vertex), kGLDNoError);
        ASSERT_TRUE(session->Update());
        const auto slot = [&](uint32_t k) { return static_cast<uintptr_t>(session->Dispatch()[k]); };
        begin = reinterpret_cast<GLDBeginPrimitiveBufferFunc>(slot(kSlotBegin));
        end = reinterpret_cast<GLDEndPrimitiveBufferFunc>(slot(kSlotEnd));
        ASSERT_TRUE(begin && end);
        ksim::ClearSubmittedBuffers();
    }

    void TearDown() override
    {
        session.reset();
        GldTest::TearDown();
    }

    // One draw of `count` vertices in a GL mode; the vertex descriptor's layout is four floats a vertex.
    void Draw(uint32_t mode, uint32_t count)
    {
        int32_t room = 0;
        float* v = static_cast<float*>(begin(session->Context(), mode, &room));
        ASSERT_NE(v, nullptr) << "draw " << draws;
        ASSERT_GE(room, int32_t(count));
        for (uint32_t k = 0; k < count; ++k)
        {
            const float p[4] = {float((draws + k) % 16) / 16.0f, float(k % 2), 0.5f, 1.0f};
            memcpy(v + 4 * k, p, sizeof p);
        }
        end(session->Context(), 0, mode, count);
        ++draws;
    }

    // Draws of one vertex until a draw finds the buffer full and it is handed over.
    void DrawUntilHandedOver(uint32_t mode)
    {
        while (ksim::SubmittedBuffers().empty())
        {
            ASSERT_LT(draws, 100000u) << "the command buffer never filled";
            Draw(mode, 1);
            ASSERT_FALSE(HasFatalFailure());
        }
    }

    // Hands the open buffer over. The two buffers the draws filled: in the first `fitted` primitives of one
    // vertex each, in the second `next`, all of one topology and each after the whole state with nothing
    // between; returned decoded.
    std::vector<SBatch> ExpectTwoBuffers(uint32_t fitted, const Primitives& next, uint64_t topology)
    {
        EXPECT_TRUE(session->Flush());
        std::vector<SBatch> batches;
        for (const ksim::SubmittedBuffer& buffer : ksim::SubmittedBuffers())
        {
            batches.emplace_back(buffer);
        }
        EXPECT_EQ(2u, batches.size());
        if (batches.size() != 2)
        {
            return batches;
        }
        Primitives drawn;
        for (uint32_t i = 0; i < fitted; ++i)
        {
            drawn.push_back({i, 1});
        }
        EXPECT_EQ(drawn, batches[0].primitives);
        EXPECT_EQ(next, batches[1].primitives);
        for (const SBatch& batch : batches)
        {
            EXPECT_EQ(std::vector<uint64_t>(batch.primitives.size(), topology), batch.topologies);
            batch.ExpectOnlyTheWholeStateFirst();
        }
        return batches;
    }

    std::unique_ptr<framework::DrawSession> session;
    GLDBeginPrimitiveBufferFunc begin = nullptr;
    GLDEndPrimitiveBufferFunc end = nullptr;
    uint32_t draws = 0;
};

// Points of one vertex each: with the pipeline clean a draw writes its primitive command only, and points
// are never merged into an earlier command, so the buffer fills at a primitive. That buffer goes to the
// kernel driver, the next one starts with the whole state, and the primitive follows it there; no draw is
// lost or drawn twice, and the next draw follows in the new buffer.
TEST_F(FullCommandBuffer, ThePrimitiveThatFindsNoRoomFollowsTheWholeStateInTheNextBuffer)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    DrawUntilHandedOver(kPoints);
    ASSERT_FALSE(HasFatalFailure());
    const uint32_t refused = draws - 1; // the draw that found the buffer full
    ASSERT_GT(refused, 1u);
    Draw(kPoints, 1);
    const std::vector<SBatch> batches =
        ExpectTwoBuffers(refused, {{refused, 1}, {refused + 1, 1}}, kPointListTopology);
    ASSERT_EQ(2u, batches.size());
    const SBatch &first = batches[0], &second = batches[1];
    // The vertices are fetched as before: the same buffers and elements.
    for (const char* name : {"VertexBuffers", "VertexElements"})
    {
        const cmdDecode::SCommand* before = first.Find(name);
        const cmdDecode::SCommand* after = second.Find(name);
        ASSERT_TRUE(before && after) << name;
        ASSERT_EQ(before->fields.size(), after->fields.size()) << name;
        for (size_t f = 0; f < before->fields.size(); ++f)
        {
            EXPECT_EQ(before->fields[f].value, after->fields[f].value)
                << name << " " << before->fields[f].name;
        }
    }
    EXPECT_EQ(16u, second.Find("VertexBuffers")->Get("vb0.pitch"));
}

// Triangle lists on a clean pipeline, each 1-vertex list writing a primitive of its own, up to the draw that
// finds the buffer full; a 3-vertex list follows it. A draw of whole triangles extends the primitive before
// it only when that one is of whole triangles too and nothing came between: so the 3-vertex list extends
// the refused draw's primitive, which opens the next buffer after the whole state, when that draw is of 3
// vertices, and not when it is of 1 (one triangle of its stray vertex and two of the next draw's would be
// drawn). Each in a context of its own: the second takes as many 1-vertex lists as the first before a
// 3-vertex list finds the buffer full.
TEST_F(FullCommandBuffer, OnlyWholeTrianglesExtendThePrimitiveThatFoundNoRoom)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    DrawUntilHandedOver(kTriangles);
    ASSERT_FALSE(HasFatalFailure());
    const uint32_t fitted = draws - 1; // 1-vertex lists the first buffer took
    ASSERT_GT(fitted, 1u);
    for (const uint32_t refusedCount : {1u, 3u})
    {
        SCOPED_TRACE(::testing::Message() << "a refused draw of " << refusedCount << " vertices");
        if (refusedCount == 3)
        {
            OpenSession();
            ASSERT_FALSE(HasFatalFailure());
            for (uint32_t k = 0; k < fitted; ++k)
            {
                Draw(kTriangles, 1);
                ASSERT_FALSE(HasFatalFailure());
            }
            ASSERT_TRUE(ksim::SubmittedBuffers().empty()) << "the second context's buffer took fewer draws";
            Draw(kTriangles, 3);
            ASSERT_EQ(1u, ksim::SubmittedBuffers().size()) << "the second context's buffer took more draws";
        }
        Draw(kTriangles, 3);
        const Primitives next =
            refusedCount == 3 ? Primitives{{fitted, 6}} : Primitives{{fitted, 1}, {fitted + 1, 3}};
        ExpectTwoBuffers(fitted, next, kTriangleListTopology);
    }
}

} // namespace
} // namespace gldtest

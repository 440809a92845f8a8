// Immediate-mode draws through the loaded plug-in on render core 8 until the command buffer is full: the
// primitive that finds no room goes into the next buffer, after the whole state.
#include "platform/framework/DrawSession.h"
#include "tests/gld/GldTest.h"
#include "tests/shader/support/PPStreamText.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <string.h>

#include <string>
#include <vector>

namespace gldtest
{
namespace
{

constexpr uint32_t kSlotBegin = 21, kSlotEnd = 22, kPoints = 0;
// The hardware topology of a point list in the primitive command.
constexpr uint64_t kPointListTopology = 1;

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

// One handed-over buffer: its primitives (start vertex, vertex count) and, before, between and after
// them, the state commands.
struct SBatch
{
    std::vector<cmdDecode::SCommand> commands;
    std::vector<std::pair<uint64_t, uint64_t>> primitives;
    std::vector<std::vector<std::string>> state; // state[i]: before primitive i; the last: after them all

    explicit SBatch(const ksim::SubmittedBuffer& buffer)
    {
        EXPECT_TRUE(cmdDecode::DecodeClientBuffer(buffer.bytes, cmdDecode::EGeneration::Gen6, commands));
        state.emplace_back();
        for (const cmdDecode::SCommand& c : commands)
        {
            if (c.name == "3DPrimitive")
            {
                EXPECT_EQ(kPointListTopology, c.Get("topology"));
                EXPECT_EQ(1u, c.Get("instanceCount"));
                primitives.push_back({c.Get("startVertex"), c.Get("vertexCount")});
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
};

using FullCommandBuffer = GldTest;

// Points of one vertex each: with the pipeline clean a draw writes its primitive command only, and points
// are never merged into an earlier command, so the buffer fills at a primitive. That buffer goes to the
// kernel driver, the next one starts with the whole state, and the primitive follows it there; no draw is
// lost or drawn twice, and the next draw follows in the new buffer.
TEST_F(FullCommandBuffer, ThePrimitiveThatFindsNoRoomFollowsTheWholeStateInTheNextBuffer)
{
    StartOne(ksim::kDeviceGen6);
    framework::DrawSession session(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(session.Ready());
    std::vector<uint64_t> vertex;
    std::string error;
    ASSERT_TRUE(shadertest::AssemblePPStream("input p position\noutput o position\nMOV.MAIN O[o], I[p]", &vertex,
                                             &error))
        << error;
    ASSERT_EQ(session.SetProgram(framework::Stage::Vertex, vertex), kGLDNoError);
    ASSERT_TRUE(session.Update());
    const auto begin =
        reinterpret_cast<GLDBeginPrimitiveBufferFunc>(static_cast<uintptr_t>(session.Dispatch()[kSlotBegin]));
    const auto end = reinterpret_cast<GLDEndPrimitiveBufferFunc>(static_cast<uintptr_t>(session.Dispatch()[kSlotEnd]));
    ASSERT_TRUE(begin && end);
    uint32_t draws = 0;
    const auto draw = [&] {
        int32_t room = 0; // the vertex descriptor's layout: four floats a vertex
        float* v = static_cast<float*>(begin(session.Context(), kPoints, &room));
        ASSERT_NE(v, nullptr) << "draw " << draws;
        ASSERT_GE(room, 1);
        const float p[4] = {float(draws % 16) / 16.0f, 0.5f, 0.5f, 1.0f};
        memcpy(v, p, sizeof p);
        end(session.Context(), 0, kPoints, 1);
        ++draws;
    };
    ksim::ClearSubmittedBuffers();
    while (ksim::SubmittedBuffers().empty())
    {
        ASSERT_LT(draws, 100000u) << "the command buffer never filled";
        draw();
        if (HasFatalFailure())
        {
            return;
        }
    }
    const uint32_t refused = draws - 1; // the draw that found the buffer full
    ASSERT_GT(refused, 1u);
    draw();
    ASSERT_TRUE(session.Flush());
    const std::vector<ksim::SubmittedBuffer> buffers = ksim::SubmittedBuffers();
    ASSERT_EQ(2u, buffers.size());
    const SBatch first(buffers[0]), second(buffers[1]);

    std::vector<std::pair<uint64_t, uint64_t>> drawn;
    for (uint32_t i = 0; i < refused; ++i)
    {
        drawn.push_back({i, 1});
    }
    EXPECT_EQ(drawn, first.primitives);
    EXPECT_EQ(kWholeState, first.state.front());
    for (size_t i = 1; i < first.state.size(); ++i)
    {
        EXPECT_TRUE(first.state[i].empty()) << "state after primitive " << i - 1;
    }

    EXPECT_EQ((std::vector<std::pair<uint64_t, uint64_t>>{{refused, 1}, {refused + 1, 1}}), second.primitives);
    EXPECT_EQ(kWholeState, second.state.front());
    for (size_t i = 1; i < second.state.size(); ++i)
    {
        EXPECT_TRUE(second.state[i].empty()) << "state after primitive " << i - 1;
    }
    // The vertices are fetched as before: the same buffers and elements.
    for (const char* name : {"VertexBuffers", "VertexElements"})
    {
        const cmdDecode::SCommand* before = first.Find(name);
        const cmdDecode::SCommand* after = second.Find(name);
        ASSERT_TRUE(before && after) << name;
        ASSERT_EQ(before->fields.size(), after->fields.size()) << name;
        for (size_t f = 0; f < before->fields.size(); ++f)
        {
            EXPECT_EQ(before->fields[f].value, after->fields[f].value) << name << " " << before->fields[f].name;
        }
    }
    EXPECT_EQ(16u, second.Find("VertexBuffers")->Get("vb0.pitch"));
}

} // namespace
} // namespace gldtest

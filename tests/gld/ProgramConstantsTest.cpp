// The constants a vertex program's draws carry and the profiler ids of the shaders a command buffer
// used, through the loaded plug-in on render core 8: pipeline programs made by
// gldCreatePipelineProgram through the framework stand-in, drawn through the render entry, and the
// submitted batches decoded. The vertex kernel's constants are read from its push-constant block
// (range 0 of the vertex push-constant command in force at the first primitive).
#include <string.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/framework/DrawSession.h"
#include "platform/framework/ProgramState.h"
#include "tests/gld/GldTest.h"
#include "tests/gld/support/ProgramText.h"
#include "tools/DrawKernels/DrawKernels.h"

namespace gldtest
{
namespace
{

constexpr uint32_t kRendererCore8 = 0x4301;
// Change word 2: the transform state (bits 3 and 4).
constexpr uint32_t kTransformState3 = 1u << 3, kTransformState4 = 1u << 4;
// The profiler's shader-id trace event: driver class 6, graphics subclass 0x12, code 4.
constexpr uint32_t kShaderIdEvent = 0x06120010;
constexpr int kTraceCall = 180;
constexpr size_t kSearchBytes = 1u << 20;

using Vec = std::array<float, 4>;

const char kFragmentColour[] = "input c primary\noutput o color\nMOV.MAIN O[o], I[c]";

// Whether the four floats occur, in order and at a 16-byte boundary (one constant register), in
// the GPU memory of a live kernel object: the constants a draw uploaded are written there, and
// nothing else writes these values.
bool Uploaded(const Vec& v)
{
    for (const ksim::KernelObject& o : ksim::KernelObjects())
    {
        if (o.released)
            continue;
        const std::vector<uint8_t> memory = ksim::ReadGpuMemory(o.gpuAddress, kSearchBytes);
        for (size_t at = 0; at + sizeof v <= memory.size(); at += 16)
            if (memcmp(memory.data() + at, v.data(), sizeof v) == 0)
                return true;
    }
    return false;
}

class ProgramConstants : public GldTest
{
protected:
    void SetUp() override
    {
        GldTest::SetUp();
        if (HasFatalFailure())
            return;
        StartOne(ksim::kDeviceGen6);
        session = std::make_unique<framework::DrawSession>(
            *plugin, framework::WindowPixelFormat(kRendererCore8 | (1u << 24)));
        ASSERT_TRUE(session->Ready());
    }
    void TearDown() override
    {
        session.reset();
        GldTest::TearDown();
    }

    // Draws and flushes one batch.
    void DrawOne()
    {
        const framework::SessionDraw draw = session->Draw();
        EXPECT_EQ(draw.rendered, 1u);
        EXPECT_EQ(draw.submitted.size(), 1u);
    }

    // The framework's GL state record, 32-bit word `position` on.
    void PutState(uint32_t position, const Vec& v, uint32_t stride)
    {
        for (uint32_t k = 0; k < 4; ++k)
            memcpy(&session->Records().valueA[position + k * stride], &v[k], 4);
    }

    std::unique_ptr<framework::DrawSession> session;
};

// A program that binds GL state (a row of a column-major matrix: the state value at word 16 with
// its components 4 words apart) reads it again after the framework reports a transform-state change
// (change word 2 bit 3 or bit 4) and nothing else; a program whose only constant is a local
// parameter is not uploaded again for it (its local, changed behind the framework's back, keeps the
// value of the first draw).
TEST_F(ProgramConstants, ATransformStateChangeUploadsTheConstantsOfAProgramThatReadsGLState)
{
    const std::vector<uint64_t> fragment = Assemble(kFragmentColour);
    ASSERT_EQ(session->SetProgram(framework::Stage::Fragment, fragment), kGLDNoError);

    // The matrix row: words 16, 20, 24, 28.
    constexpr uint32_t kRow = 16, kStride = 4;
    const Vec first = {1.5f, -2.0f, 3.25f, 4.0f}, second = {5.0f, 6.5f, -7.0f, 8.0f}, third = {9, 10, 11, 12};
    PutState(kRow, first, kStride);
    ASSERT_EQ(session->SetProgram(framework::Stage::Vertex,
                                  Assemble("input p position\noutput o position\noutput c color\nstate 16 4\n"
                                           "MOV.MAIN O[o], I[p]\nMOV O[c], P[0]")),
              kGLDNoError);
    DrawOne();
    EXPECT_TRUE(Uploaded(first));
    PutState(kRow, second, kStride);
    session->MarkChanged(2, kTransformState3);
    DrawOne();
    EXPECT_TRUE(Uploaded(second)) << "bit 3 did not upload the row again";
    PutState(kRow, third, kStride);
    session->MarkChanged(2, kTransformState4);
    DrawOne();
    EXPECT_TRUE(Uploaded(third)) << "bit 4 did not upload the row again";

    // A local parameter alone.
    const std::vector<uint64_t> localWords =
        Assemble("input p position\noutput o position\noutput c color\nlocal 0\nMOV.MAIN O[o], I[p]\nMOV O[c], P[0]");
    std::vector<float> locals(4 * framework::DrawSession::kLocalParameters, 0.0f);
    GLDPipelineProgramObjectRec object = ProgramObject(0, localWords);
    object.locals = locals.data();
    const Vec local = {0.25f, 0.5f, 0.75f, 1.0f}, changed = {-1.0f, -2.0f, -3.0f, -4.0f};
    std::copy(local.begin(), local.end(), locals.begin());
    const int program = session->AddProgramObject(&object);
    ASSERT_GE(program, 0);
    session->UseProgram(framework::Stage::Vertex, program);
    DrawOne();
    EXPECT_TRUE(Uploaded(local));
    std::copy(changed.begin(), changed.end(), locals.begin());
    session->MarkChanged(2, kTransformState3 | kTransformState4);
    DrawOne();
    EXPECT_FALSE(Uploaded(changed)) << "a program reading no GL state was uploaded again";
}

// A position-invariant program reads the model-view-projection matrix of the GL state for its
// position: a transform-state change alone uploads its rows again. The state's matrices at its head
// (32 words) get distinct values, and a row is any four of them at a distance of 1 or 4 words.
TEST_F(ProgramConstants, APositionInvariantProgramReadsTheTransformState)
{
    ASSERT_EQ(session->SetProgram(framework::Stage::Fragment, Assemble(kFragmentColour)), kGLDNoError);
    // The projection stays the identity, so the model-view-projection product is the model-view.
    framework::ProgramState programState(session->Records());
    const auto setMatrices = [&programState](float base)
    {
        float m[16];
        for (uint32_t i = 0; i < 16; ++i)
            m[i] = base + float(i);
        programState.MatrixMode(framework::ProgramState::Matrix::ModelView);
        programState.LoadMatrix(m);
    };
    const auto anyRow = [](float base)
    {
        for (uint32_t stride : {1u, 4u})
            for (uint32_t i = 0; i + 3 * stride < 16; ++i)
                if (Uploaded({base + float(i), base + float(i + stride), base + float(i + 2 * stride),
                              base + float(i + 3 * stride)}))
                    return true;
        return false;
    };
    setMatrices(1000.0f);
    ASSERT_EQ(session->SetProgram(framework::Stage::Vertex,
                                  Assemble("option ARB_position_invariant\ninput c primary\noutput c1 color\n"
                                           "MOV.MAIN O[c1], I[c]")),
              kGLDNoError);
    DrawOne();
    EXPECT_TRUE(anyRow(1000.0f));
    setMatrices(2000.0f);
    session->MarkChanged(2, kTransformState3);
    DrawOne();
    EXPECT_TRUE(anyRow(2000.0f)) << "the matrix rows were not uploaded again";
}

// A local parameter of unsigned value type in a version-1 variant is converted to float as an
// unsigned number: 0xFFFFFFFF is 4294967295, which rounds to 2^32; 0x80000000 is 2^31; signed
// locals stay signed (0xFFFFFFFF is -1).
TEST_F(ProgramConstants, UnsignedLocalsConvertAsUnsigned)
{
    ASSERT_EQ(session->SetProgram(framework::Stage::Fragment, Assemble(kFragmentColour)), kGLDNoError);
    const struct
    {
        const char* type;
        uint32_t words[4];
        Vec expected;
    } cases[] = {
        {"uint", {0xFFFFFFFFu, 0x80000000u, 7u, 0u}, {4294967296.0f, 2147483648.0f, 7.0f, 0.0f}},
        {"int", {0xFFFFFFFFu, 0x80000000u, 7u, 0u}, {-1.0f, -2147483648.0f, 7.0f, 0.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        const std::vector<uint64_t> words = Assemble((std::string("input p position\noutput o position\n"
                                                                  "output c color\nlocal 0 ") +
                                                      c.type + "\nMOV.MAIN O[o], I[p]\nMOV O[c], P[0]")
                                                         .c_str());
        std::vector<float> locals(4 * framework::DrawSession::kLocalParameters, 0.0f);
        memcpy(locals.data(), c.words, sizeof c.words);
        GLDPipelineProgramObjectRec object = ProgramObject(0, words);
        object.locals = locals.data();
        const int program = session->AddProgramObject(&object);
        ASSERT_GE(program, 0);
        session->UseProgram(framework::Stage::Vertex, program);
        DrawOne();
        EXPECT_TRUE(Uploaded(c.expected));
    }
}

// The shader-id trace events of the flushes since `from` (index into the trace log), as
// (tag, stamp, first id, second id).
std::vector<std::array<uint64_t, 4>> ShaderIdEvents(size_t from)
{
    std::vector<std::array<uint64_t, 4>> out;
    const std::vector<ksim::TraceEvent> events = ksim::TraceEvents();
    for (size_t i = from; i < events.size(); ++i)
        if (events[i].number == kTraceCall && events[i].code == kShaderIdEvent)
            out.push_back({events[i].args[0], events[i].args[1], events[i].args[2], events[i].args[3]});
    return out;
}

// A command buffer reports the ids of the vertex and pixel shaders its draws bound, once each
// however many draws bound them, tagged with the trace identifier the kernel driver gave the
// context (selector 27) and a stamp. While the command-buffer trace event finds no
// consumer (it answers non-zero), the draws record no ids: the ids recorded before it wait for the
// next buffer whose event succeeds, and recording starts again after that one.
TEST(ProgramShaderIds, BoundShadersAreReportedWithTheirBuffer)
{
    ksim::Reset();
    constexpr uint32_t kTraceId = 0x5A5A0001;
    ksim::SetNextTraceId(kTraceId);
    std::string error;
    std::unique_ptr<framework::Plugin> plugin = framework::Plugin::Load(KORVA_PLUGIN_PATH, &error);
    ASSERT_TRUE(plugin) << error;
    plugin->SetDisplay(0, ksim::AddAccelerator(Device(ksim::kDeviceGen6)));
    plugin->InitializeLibrary(0x1);
    {
        framework::DrawSession session(*plugin, framework::WindowPixelFormat(kRendererCore8 | (1u << 24)));
        ASSERT_TRUE(session.Ready());
        // Each id is the program's opcode hash: 0, then hash x 65599 + opcode per instruction (ADD 31,
        // MUL 34).
        const int vertexA = session.AddProgram(
            framework::Stage::Vertex,
            Assemble("input p position\noutput o position\nliteral 1 1 1 1\nMUL.MAIN O[o], I[p], P[0]"));
        const int fragmentA = session.AddProgram(
            framework::Stage::Fragment,
            Assemble("input c primary\noutput o color\nliteral 0 0 0 0\nADD.MAIN O[o], I[c], P[0]"));
        const int vertexB = session.AddProgram(framework::Stage::Vertex,
                                               Assemble("input p position\noutput o position\nliteral 1 1 1 1\n"
                                                        "temps 1\nMUL.MAIN T0, I[p], P[0]\nADD O[o], T0, P[0]"));
        const int fragmentB = session.AddProgram(framework::Stage::Fragment,
                                                 Assemble("input c primary\noutput o color\nliteral 1 1 1 1\n"
                                                          "temps 1\nADD.MAIN T0, I[c], P[0]\nMUL O[o], T0, P[0]"));
        const std::array<uint64_t, 2> pairA = {34, 31}, pairB = {34u * 65599u + 31u, 31u * 65599u + 34u};
        ASSERT_TRUE(vertexA >= 0 && fragmentA >= 0 && vertexB >= 0 && fragmentB >= 0);

        // Two draws of one pair in one buffer.
        session.UseProgram(framework::Stage::Vertex, vertexA);
        session.UseProgram(framework::Stage::Fragment, fragmentA);
        size_t from = ksim::TraceEvents().size();
        EXPECT_EQ(session.Draw(false).rendered, 1u);
        session.MarkChanged(3, 1u << 22); // the vertex program bound again
        framework::SessionDraw draw = session.Draw();
        ASSERT_EQ(draw.submitted.size(), 1u);
        std::vector<std::array<uint64_t, 4>> ids = ShaderIdEvents(from);
        ASSERT_EQ(ids.size(), 1u) << "the buffer reported no shader ids";
        EXPECT_EQ(ids[0][0], kTraceId);
        EXPECT_NE(ids[0][1], 0u);
        EXPECT_EQ((std::array<uint64_t, 2>{ids[0][2], ids[0][3]}), pairA);

        // Pair B drawn, and the command-buffer trace event of its flush finds no consumer: the buffer
        // reports nothing and keeps B's ids.
        session.UseProgram(framework::Stage::Vertex, vertexB);
        session.UseProgram(framework::Stage::Fragment, fragmentB);
        EXPECT_EQ(session.Draw(false).rendered, 1u);
        from = ksim::TraceEvents().size();
        ksim::FailTrace(1, 1);
        ASSERT_TRUE(session.Flush());
        EXPECT_TRUE(ShaderIdEvents(from).empty());
        // Pair A drawn while no consumer listens records nothing: the next buffer reports B alone.
        session.UseProgram(framework::Stage::Vertex, vertexA);
        session.UseProgram(framework::Stage::Fragment, fragmentA);
        from = ksim::TraceEvents().size();
        draw = session.Draw();
        ASSERT_EQ(draw.submitted.size(), 1u);
        ids = ShaderIdEvents(from);
        ASSERT_EQ(ids.size(), 1u) << "ids recorded while the trace event had no consumer";
        EXPECT_EQ((std::array<uint64_t, 2>{ids[0][2], ids[0][3]}), pairB);

        // That buffer's event succeeded: pair A is recorded again.
        session.MarkChanged(3, (1u << 22) | (1u << 24));
        from = ksim::TraceEvents().size();
        draw = session.Draw();
        ASSERT_EQ(draw.submitted.size(), 1u);
        ids = ShaderIdEvents(from);
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_EQ((std::array<uint64_t, 2>{ids[0][2], ids[0][3]}), pairA);
    }
    plugin->TerminateLibrary();
    ksim::Reset();
}

} // namespace
} // namespace gldtest

// The buffered-vertex geometry stage's kernels of render core 7 run by the LIR interpreter, which
// answers FF_SYNC with a handle and indices the test chooses: the URB entries and streamed vertex
// buffer writes of the replay against the IR interpreter's EMIT and CUT record (a static strip in
// register and scratch buffering, an EMIT inside an IF, a stream-output-only pass-through), the
// handle of the response, the room check of the buffers and the streamed-primitive count.
#include "tests/decomposer/support/GeometryStageFixture.h"
#include "tests/shader/support/IRInterpreter.h"

#include <gtest/gtest.h>


using namespace GHAL3D;
using namespace decomposertest;
using shadertest::CIRInterpreter;
using shadertest::SIRVec4;
using lirtest::SLIRMessage;
using lirtest::SLIRRun;
using lirtest::SLIRRunSetup;

namespace
{

SGeometryStageOptions Core7(bool scratch)
{
    SGeometryStageOptions options;
    options.renderCore = 7;
    options.bufferInScratch = scratch;
    return options;
}

// A shader of `topology` with at most `maximum` vertices, the position in o0 and a texture
// coordinate in o1.
void Declare(CGeometryStageFixture& f, unsigned int topology, unsigned int maximum)
{
    f.Shader().DeclareOutputTopology(topology);
    f.Shader().DeclareMaxOutputVertexCount(maximum);
    f.Shader().DeclareTemporaryRegisters(2);
    f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    f.Shader().DeclareOutput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
}

// FF_SYNC answers `handle` and the indices 100, 200, 300, 400.
SLIRRunSetup Answering(uint32_t handle)
{
    SLIRRunSetup setup;
    setup.ffSync = [handle](bool) { return std::array<uint32_t, 5>{handle, 100, 200, 300, 400}; };
    return setup;
}

// The IR interpreter's emitted vertices of the fixture's shader, and after which ones a cut follows.
struct SEmitted
{
    std::vector<std::map<unsigned, SIRVec4>> vertices;
    std::vector<bool> cutAfter;
};

SEmitted RunIR(CGeometryStageFixture& f)
{
    SEmitted emitted;
    CIRInterpreter ir(f.Shader());
    EXPECT_TRUE(ir.Run());
    for (const auto& event : ir.StreamEvents())
    {
        if (event.cut)
        {
            if (!emitted.cutAfter.empty())
            {
                emitted.cutAfter.back() = true;
            }
            continue;
        }
        emitted.vertices.push_back(event.outputs);
        emitted.cutAfter.push_back(false);
    }
    return emitted;
}

// The URB writes with vertex data: VUE header 0 and 1, the position twice, o0, o1, the URB header.
// Each carries the IR's vertex in order, with start on the first vertex of a strip and end on its
// last; the run ends with the thread's end.
void ExpectReplayOf(const SEmitted& ir, const SLIRRun& run, const std::string& name)
{
    ASSERT_TRUE(run.ok) << name << ": " << run.error;
    std::vector<const SLIRMessage*> vertices;
    for (const SLIRMessage* write : MessagesOf(run, SLIRMessage::EKind::URBWrite))
    {
        if (write->registers.size() > 2)
        {
            vertices.push_back(write);
        }
    }
    ASSERT_EQ(ir.vertices.size(), vertices.size()) << name;
    bool start = true;
    for (size_t v = 0; v < vertices.size(); ++v)
    {
        const auto& regs = vertices[v]->registers;
        ASSERT_EQ(8u, regs.size()) << name << " vertex " << v;
        for (unsigned int c = 0; c < 4; ++c)
        {
            const uint32_t position = ir.vertices[v].at(0).w[c];
            EXPECT_EQ(position, DefinedWord(regs[2], c)) << name << " vertex " << v;
            EXPECT_EQ(position, DefinedWord(regs[3], c)) << name << " vertex " << v;
            EXPECT_EQ(position, DefinedWord(regs[4], c)) << name << " vertex " << v;
            EXPECT_EQ(ir.vertices[v].at(1).w[c], DefinedWord(regs[5], c)) << name << " vertex " << v;
        }
        const bool end = ir.cutAfter[v] || v + 1 == vertices.size();
        const uint32_t info = DefinedWord(regs[6], 2);
        EXPECT_EQ(start, (info & 2u) != 0) << name << " vertex " << v << " info " << info;
        EXPECT_EQ(end, (info & 1u) != 0) << name << " vertex " << v << " info " << info;
        EXPECT_EQ(5u, info >> 2 & 0x1Fu) << name << " the strip topology";
        start = ir.cutAfter[v];
    }
    ASSERT_FALSE(run.messages.empty()) << name;
    EXPECT_TRUE(run.messages.back().endOfThread) << name;
    EXPECT_EQ(1u, MessagesOf(run, SLIRMessage::EKind::FFSync).size()) << name;
}

const char* const kStrip = "MOV o0, l(1, 2, 3, 1)\nMOV o1, l(10, 11, 12, 13)\nEMIT\n"
                           "MOV o0, l(2, 2, 3, 1)\nMOV o1, l(20, 21, 22, 23)\nEMIT\n"
                           "MOV o0, l(3, 2, 3, 1)\nEMIT\nCUT\n"
                           "MOV o0, l(4, 2, 3, 1)\nMOV o1, l(40, 41, 42, 43)\nEMIT\nEMIT\n"
                           "MOV o1, l(60, 61, 62, 63)\nEMIT";

} // namespace

TEST(Gen5_75GeometryRun, StaticStripReplaysTheEmittedVertices)
{
    for (const bool scratch : {false, true})
    {
        const std::string name = scratch ? "scratch buffering" : "register buffering";
        CGeometryStageFixture f(Core7(scratch));
        Declare(f, 12, 8);
        ASSERT_TRUE(f.Build(kStrip)) << name;
        const SEmitted ir = RunIR(f);
        ASSERT_EQ(6u, ir.vertices.size());
        const SLIRRun run = f.RunKernel({}, Answering(0x80000010u));
        ExpectReplayOf(ir, run, name);
        const auto writes = MessagesOf(run, SLIRMessage::EKind::URBWrite);
        ASSERT_EQ(6u, writes.size()) << name;
        // The first write takes the FF_SYNC handle without bit 31, each allocates the next one.
        EXPECT_EQ(0x10u, DefinedWord(writes[0]->registers[6], 0)) << name;
        for (unsigned int k = 1; k < 6; ++k)
        {
            EXPECT_EQ(0x1000u + k - 1, DefinedWord(writes[k]->registers[6], 0)) << name << " write " << k;
        }
        // Two triangles, the first strip's and the second's; no stream output, so only y.
        EXPECT_EQ(2u, DefinedWord(MessagesOf(run, SLIRMessage::EKind::FFSync)[0]->registers[0], 1)) << name;
        EXPECT_TRUE(MessagesOf(run, SLIRMessage::EKind::FFSync)[0]->allocate) << name;
    }
}

TEST(Gen5_75GeometryRun, EmitInsideAnIfReplaysWhatRan)
{
    struct SCase
    {
        const char* name;
        const char* condition;
        unsigned int vertices;
        std::vector<uint32_t> infos;
    };
    const SCase cases[] = {
        // Emitted: vertex 0, vertex 1 with a cut after it, then vertex 2 alone.
        {"taken", "MOV r0, l(1, 0, 0, 0)\n", 3, {22, 21, 23}},
        // No vertex at run time: the replay loop ends at once, only the end of the thread.
        {"not taken", "MOV r0, l(0, 0, 0, 0)\n", 0, {}},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f(Core7(false));
        Declare(f, 12, 4);
        ASSERT_TRUE(f.Build(std::string(c.condition) +
                            "MOV o0, l(1, 2, 3, 1)\nMOV o1, l(10, 11, 12, 13)\nIF.nz r0.x\nEMIT\n"
                            "MOV o0, l(2, 2, 3, 1)\nEMIT\nCUT\nENDIF\n"
                            "MOV o0, l(3, 2, 3, 1)\nIF.nz r0.y\nEMIT\nENDIF\nIF.nz r0.x\nEMIT\nENDIF"))
            << c.name;
        const SEmitted ir = RunIR(f);
        ASSERT_EQ(c.vertices, ir.vertices.size()) << c.name;
        const SLIRRun run = f.RunKernel({}, Answering(0x80000001u));
        ASSERT_TRUE(f.Stage()->IsDynamicEmission());
        ExpectReplayOf(ir, run, c.name);
        std::vector<uint32_t> infos;
        std::vector<std::string> flags;
        for (const SLIRMessage* write : MessagesOf(run, SLIRMessage::EKind::URBWrite))
        {
            if (write->registers.size() > 2)
            {
                infos.push_back(DefinedWord(write->registers[6], 2));
            }
            flags.push_back(std::string(write->complete ? "c" : "") + (write->used ? "u" : "") +
                            (write->allocate ? "a" : "") + (write->endOfThread ? "e" : ""));
        }
        EXPECT_EQ(c.infos, infos) << c.name;
        std::vector<std::string> expected(c.vertices, "cua");
        expected.push_back("ce");
        EXPECT_EQ(expected, flags) << c.name;
        // No strip reached three vertices: FF_SYNC announces no primitive.
        EXPECT_EQ(0u, DefinedWord(MessagesOf(run, SLIRMessage::EKind::FFSync)[0]->registers[0], 1)) << c.name;
    }
}

TEST(Gen5_75GeometryRun, ResponseHandleAboveTheBoundReplacesTheHeaderHandle)
{
    struct SCase
    {
        uint32_t handle;
        uint32_t header;
    };
    // Exactly 0x80000000 leaves x as the payload header gave it.
    for (const SCase& c : {SCase{0x80000005u, 5}, SCase{0x80000000u, 0x777}, SCase{0xFFFFFFFFu, 0x7FFFFFFF}})
    {
        CGeometryStageFixture f(Core7(false));
        Declare(f, 0, 2);
        ASSERT_TRUE(f.Build("MOV o0, l(1, 2, 3, 1)\nMOV o1, l(0, 0, 0, 0)\nEMIT\nEMIT"));
        const SLIRRun run = f.RunKernel({{"H0", {0x777, 0, 0, 0}}}, Answering(c.handle));
        ASSERT_TRUE(run.ok) << run.error;
        const auto writes = MessagesOf(run, SLIRMessage::EKind::URBWrite);
        ASSERT_EQ(2u, writes.size());
        EXPECT_EQ(c.header, DefinedWord(writes[0]->registers[6], 0)) << std::hex << c.handle;
        EXPECT_EQ(0x1000u, DefinedWord(writes[1]->registers[6], 0)) << std::hex << c.handle;
    }
}

TEST(Gen5_75GeometryRun, StreamOutputOnlyPassThroughStreamsFromThePayloadIndices)
{
    struct SCase
    {
        const char* name;
        uint32_t maximum;
        // Per streamed vertex: its index and the emitted vertex whose o0.x it carries.
        std::vector<std::pair<uint32_t, unsigned int>> writes;
        uint32_t finalIndex;
    };
    const SCase cases[] = {
        // Two triangles of the strip, the second rewound: vertices 0 1 2, then 1 3 2.
        {"room", 200, {{100, 0}, {101, 1}, {102, 2}, {103, 1}, {104, 3}, {105, 2}}, 106},
        // The second triangle would pass index 103: nothing of it is written, the index stays.
        {"full", 103, {{100, 0}, {101, 1}, {102, 2}}, 103},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f(Core7(false));
        f.Key().Flags = 0;
        f.StreamOutputOf({{0, 0, 0xF}});
        Declare(f, 12, 8);
        f.Shader().SetIsPassThrough(true);
        ASSERT_TRUE(f.Build("MOV o1, l(0, 0, 0, 0)\nMOV o0, l(10, 0, 0, 1)\nEMIT\nMOV o0, l(11, 0, 0, 1)\nEMIT\n"
                            "MOV o0, l(12, 0, 0, 1)\nEMIT\nMOV o0, l(13, 0, 0, 1)\nEMIT"))
            << c.name;
        const SEmitted ir = RunIR(f);
        ASSERT_EQ(4u, ir.vertices.size());
        SLIRRunSetup setup;
        const SLIRRun run = f.RunKernel({{"SP0", {100, 0, 0, 0}}, {"SP1", {c.maximum, 0, 0, 0}}}, setup);
        ASSERT_TRUE(run.ok) << c.name << ": " << run.error;
        EXPECT_TRUE(MessagesOf(run, SLIRMessage::EKind::FFSync).empty()) << c.name;
        const auto streamed = MessagesOf(run, SLIRMessage::EKind::StreamWrite);
        ASSERT_EQ(c.writes.size(), streamed.size()) << c.name;
        for (size_t k = 0; k < streamed.size(); ++k)
        {
            ASSERT_EQ(2u, streamed[k]->registers.size()) << c.name;
            EXPECT_EQ(c.writes[k].first, DefinedWord(streamed[k]->registers[0], 0)) << c.name << " write " << k;
            EXPECT_EQ(ir.vertices[c.writes[k].second].at(0).w[0], DefinedWord(streamed[k]->registers[1], 0))
                << c.name << " write " << k;
            const bool first = k % 3 == 0;
            EXPECT_EQ(first, streamed[k]->control[0]) << c.name << " write " << k;
            EXPECT_EQ(first, streamed[k]->control[1]) << c.name << " write " << k;
            EXPECT_FALSE(streamed[k]->control[2]) << c.name << " write " << k;
        }
        // The index write-back, then the end of the thread without a vertex.
        const auto back = MessagesOf(run, SLIRMessage::EKind::DataPortWrite);
        ASSERT_EQ(1u, back.size()) << c.name;
        EXPECT_EQ(c.finalIndex, DefinedWord(back[0]->registers[0], 0)) << c.name;
        const auto urb = MessagesOf(run, SLIRMessage::EKind::URBWrite);
        ASSERT_EQ(1u, urb.size()) << c.name;
        EXPECT_TRUE(urb[0]->endOfThread && !urb[0]->complete && !urb[0]->allocate) << c.name;
    }
}

TEST(Gen5_75GeometryRun, StreamedPrimitiveCountReachesTheLastWrite)
{
    struct SCase
    {
        uint32_t maximum;
        uint32_t primitives;
    };
    for (const SCase& c : {SCase{200, 2}, SCase{103, 1}, SCase{101, 0}})
    {
        CGeometryStageFixture f(Core7(false));
        f.StreamOutputOf({{0, 0, 0xF}});
        Declare(f, 12, 8);
        ASSERT_TRUE(f.Build("MOV o1, l(0, 0, 0, 0)\nMOV o0, l(10, 0, 0, 1)\nEMIT\nEMIT\nEMIT\nEMIT"));
        SLIRRunSetup setup = Answering(0x80000001u);
        setup.ffSync = [](bool) { return std::array<uint32_t, 5>{0x80000001u, 100, 0, 0, 0}; };
        const SLIRRun run = f.RunKernel({{"SP1", {c.maximum, 0, 0, 0}}}, setup);
        ASSERT_TRUE(run.ok) << run.error;
        const auto writes = MessagesOf(run, SLIRMessage::EKind::URBWrite);
        ASSERT_EQ(4u, writes.size());
        // The last vertex ends the thread with the count in bits 16-26 over its primitive info.
        EXPECT_TRUE(writes[3]->endOfThread);
        EXPECT_EQ(c.primitives << 16 | 21u, DefinedWord(writes[3]->registers[6], 2)) << c.maximum;
        EXPECT_EQ(3 * c.primitives, MessagesOf(run, SLIRMessage::EKind::StreamWrite).size()) << c.maximum;
        // FF_SYNC: two primitives of three vertices announced in x (with 6 << 16) and y.
        const auto sync = MessagesOf(run, SLIRMessage::EKind::FFSync);
        ASSERT_EQ(1u, sync.size());
        EXPECT_EQ(2u | 6u << 16, DefinedWord(sync[0]->registers[0], 0));
        EXPECT_EQ(2u, DefinedWord(sync[0]->registers[0], 1));
    }
}

// A dynamic one-point shader replays its single vertex only when the thread emitted it: without the
// emission there is no vertex for the URB entry FF_SYNC did not count, nor for the stream output.
TEST(Gen5_75GeometryRun, OnePointShaderReplaysOnlyAnEmittedVertex)
{
    struct SCase
    {
        const char* name;
        uint32_t condition;
        size_t vertices;
        size_t streamed;
    };
    for (const SCase& c : {SCase{"emitted", 1, 1, 1}, SCase{"not emitted", 0, 0, 0}})
    {
        CGeometryStageFixture f(Core7(false));
        f.StreamOutputOf({{0, 0, 0xF}});
        f.Shader().DeclareOutputTopology(0);
        f.Shader().DeclareMaxOutputVertexCount(1);
        f.Shader().DeclareTemporaryRegisters(2);
        f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
        f.Shader().DeclareOutput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
        ASSERT_TRUE(f.Build("MOV r0, l(" + std::to_string(c.condition) +
                            ", 0, 0, 0)\nMOV o0, l(5, 2, 3, 1)\nMOV o1, l(6, 7, 8, 9)\nIF.nz r0.x\nEMIT\nENDIF"))
            << c.name;
        const SEmitted ir = RunIR(f);
        ASSERT_EQ(c.vertices, ir.vertices.size()) << c.name;
        SLIRRunSetup setup = Answering(0x80000001u);
        const SLIRRun run = f.RunKernel({{"SP1", {200, 0, 0, 0}}}, setup);
        ASSERT_TRUE(f.Stage()->IsDynamicEmission());
        ASSERT_TRUE(run.ok) << c.name << ": " << run.error;
        size_t vertices = 0;
        for (const SLIRMessage* write : MessagesOf(run, SLIRMessage::EKind::URBWrite))
        {
            vertices += write->registers.size() > 2 ? 1 : 0;
        }
        EXPECT_EQ(c.vertices, vertices) << c.name;
        const auto streamed = MessagesOf(run, SLIRMessage::EKind::StreamWrite);
        ASSERT_EQ(c.streamed, streamed.size()) << c.name;
        if (!streamed.empty())
        {
            EXPECT_EQ(ir.vertices[0].at(0).w[0], DefinedWord(streamed[0]->registers[1], 0)) << c.name;
        }
        EXPECT_TRUE(run.messages.back().endOfThread) << c.name;
    }
}

// The interpreter's FF_SYNC needs the test's answer: without one the run fails, naming it.
TEST(Gen5_75GeometryRun, FFSyncWithoutAnAnswerFailsTheRun)
{
    CGeometryStageFixture f(Core7(false));
    Declare(f, 0, 2);
    ASSERT_TRUE(f.Build("MOV o0, l(1, 2, 3, 1)\nMOV o1, l(0, 0, 0, 0)\nEMIT"));
    const SLIRRun run = f.RunKernel({});
    EXPECT_FALSE(run.ok);
    EXPECT_NE(std::string::npos, run.error.find("FF_SYNC")) << run.error;
}

// The emission that reaches the maximum sets its own cut bit and jumps to the epilog: the fourth
// vertex (stored at header byte 144 and output byte 96, y = 3) ends the strip, the fifth emission
// never runs.
TEST(Gen5_75GeometryRun, EmissionReachingTheMaximumJumpsToTheEpilog)
{
    CGeometryStageFixture f(Core7(false));
    Declare(f, 12, 4);
    ASSERT_TRUE(f.Build("MOV r0, l(1, 0, 0, 0)\nMOV o1, l(7, 8, 9, 10)\nIF.nz r0.x\n"
                        "MOV o0, l(1, 0, 0, 1)\nEMIT\nMOV o0, l(2, 0, 0, 1)\nEMIT\n"
                        "MOV o0, l(3, 0, 0, 1)\nMOV o1, l(11, 12, 13, 14)\nEMIT\nMOV o0, l(4, 0, 0, 1)\nEMIT\n"
                        "MOV o0, l(5, 0, 0, 1)\nEMIT\nENDIF"));
    SEmitted ir = RunIR(f);
    // The IR interpreter knows no maximum: the vertices past it are not the stage's.
    ASSERT_EQ(5u, ir.vertices.size());
    ir.vertices.resize(4);
    ir.cutAfter.resize(4);
    const SLIRRun run = f.RunKernel({}, Answering(0x80000001u));
    ASSERT_TRUE(f.Stage()->IsDynamicEmission());
    ExpectReplayOf(ir, run, "maximum");
    std::vector<uint32_t> infos;
    for (const SLIRMessage* write : MessagesOf(run, SLIRMessage::EKind::URBWrite))
    {
        if (write->registers.size() > 2)
        {
            infos.push_back(DefinedWord(write->registers[6], 2));
        }
    }
    EXPECT_EQ((std::vector<uint32_t>{22, 20, 20, 21}), infos);
    // Two triangles of the strip of four.
    EXPECT_EQ(2u, DefinedWord(MessagesOf(run, SLIRMessage::EKind::FFSync)[0]->registers[0], 1));
}

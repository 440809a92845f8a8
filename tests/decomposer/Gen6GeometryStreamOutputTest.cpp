// Stream output of the render core 8 geometry stage, run by the LIR interpreter: FF_SYNC answers the
// buffer indices 100, 200, 300, 400 and the SVBI payload's second register the limits. Checked: the
// rows a triangle strip writes and their swapped order, the limit test over every declared buffer,
// the component swizzles, the write-back of each declared slot by its ordinal, the history entry of
// an output register, the control flags of pass-through and other shaders, the streamed-primitive
// count of the end-of-thread URB write, and the declarations the stage refuses.
#include "GHAL3D/decomposer/Gen6_0GeometryShaderDecomposer.h"
#include "tests/decomposer/support/GeometryStageFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace decomposertest;
using lirtest::SLIRMessage;
using lirtest::SLIRRun;
using lirtest::SLIRRunSetup;

namespace
{

constexpr uint32_t kNone = 0xFFFFFFFFu;

SGeometryStageOptions Core8(bool urbOutput, unsigned int outputs = 6)
{
    SGeometryStageOptions options;
    options.renderCore = 8;
    options.gen6Key = true;
    options.urbOutput = urbOutput;
    options.outputs = outputs;
    options.pool = CGen6_0GeometryShaderDecomposer::kHistoryEntries;
    return options;
}

// A shader of `topology` with at most `maximum` vertices and the position in o0.
void Declare(CGeometryStageFixture& f, unsigned int topology, unsigned int maximum)
{
    f.Shader().DeclareOutputTopology(topology);
    f.Shader().DeclareMaxOutputVertexCount(maximum);
    f.Shader().DeclareTemporaryRegisters(2);
    f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
}

// `count` vertices, o0 = (first + k, 0, 0, 1) for the k-th; each EMIT under an IF that always holds
// when `underIf`.
std::string Vertices(unsigned int count, unsigned int first = 1, bool underIf = false)
{
    std::string text = underIf ? "MOV r0, l(1, 0, 0, 0)\n" : "";
    for (unsigned int k = 0; k < count; ++k)
    {
        text += "MOV o0, l(" + std::to_string(first + k) + ", 0, 0, 1)\n";
        text += underIf ? "IF.nz r0.x\nEMIT\nENDIF\n" : "EMIT\n";
    }
    return text;
}

SLIRRunSetup Answering()
{
    SLIRRunSetup setup;
    setup.ffSync = [](bool) { return std::array<uint32_t, 5>{0x40, 100, 200, 300, 400}; };
    return setup;
}

// The limits of buffers 0 to 3 in the SVBI payload.
SLIRRun RunWithLimits(CGeometryStageFixture& f, const std::array<uint32_t, 4>& limits)
{
    return f.RunKernel({{"SP1", limits}}, Answering());
}

// The IR's literals are floats.
float AsFloat(uint32_t word)
{
    float f = 0;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

// Per stream write, per entry: the index (y of the index register) and x of the data.
struct SWrite
{
    std::vector<uint32_t> indices;
    std::vector<float> data;
};

std::vector<SWrite> StreamWrites(const SLIRRun& run)
{
    std::vector<SWrite> writes;
    for (const SLIRMessage* m : MessagesOf(run, SLIRMessage::EKind::StreamWrite))
    {
        EXPECT_EQ(uint32_t(GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP), m->offset);
        SWrite w;
        for (size_t k = 0; k + 1 < m->registers.size(); k += 2)
        {
            w.indices.push_back(DefinedWord(m->registers[k], 1));
            w.data.push_back(AsFloat(DefinedWord(m->registers[k + 1], 0)));
        }
        writes.push_back(w);
    }
    return writes;
}

// Bits 16-26 of the primitive control dword of the end-of-thread URB write.
uint32_t StreamedPrimitives(const SLIRRun& run)
{
    const auto urb = MessagesOf(run, SLIRMessage::EKind::URBWrite);
    if (urb.empty() || !urb.back()->endOfThread || urb.back()->registers.size() < 2)
    {
        ADD_FAILURE() << "no end-of-thread URB write";
        return kNone;
    }
    const auto& header = urb.back()->registers[urb.back()->registers.size() - 2];
    return DefinedWord(header, 2) >> 16 & 0x7FFu;
}

} // namespace

TEST(Gen6GeometryStreamOutput, StripWritesEachTriangleInStripOrder)
{
    for (const bool flowControl : {false, true})
    {
        for (const bool urbOutput : {false, true})
        {
            const std::string name =
                std::string(flowControl ? "buffered" : "direct") + (urbOutput ? ", URB output" : "");
            CGeometryStageFixture f(Core8(urbOutput));
            f.StreamOutputOf({{0, 0, 0xF}});
            Declare(f, 12, 8);
            ASSERT_TRUE(f.Build(Vertices(5, 1, flowControl))) << name;
            const SLIRRun run = RunWithLimits(f, {1000, 0, 0, 0});
            ASSERT_TRUE(run.ok) << name << ": " << run.error;
            // Vertices 1 and 2 write nothing; 3: rows 0 1 2; 4: rows 0 2 1; 5: rows 0 1 2.
            const std::vector<float> expected = {1, 2, 3, 2, 4, 3, 3, 4, 5};
            const std::vector<SWrite> writes = StreamWrites(run);
            ASSERT_EQ(expected.size(), writes.size()) << name;
            const auto back = MessagesOf(run, SLIRMessage::EKind::DataPortWrite);
            ASSERT_EQ(expected.size(), back.size()) << name;
            for (size_t k = 0; k < writes.size(); ++k)
            {
                ASSERT_EQ(1u, writes[k].data.size()) << name;
                EXPECT_EQ(expected[k], writes[k].data[0]) << name << " write " << k;
                EXPECT_EQ(100 + k, writes[k].indices[0]) << name << " write " << k;
                // The write-back of buffer 0 after every vertex carries the advanced index.
                EXPECT_EQ(uint32_t(GEN4_GSIL_WRITE_SVBI), back[k]->offset);
                EXPECT_EQ(0u, back[k]->index);
                ASSERT_FALSE(back[k]->registers.empty());
                EXPECT_EQ(101 + k, DefinedWord(back[k]->registers[0], 1)) << name << " write " << k;
            }
            EXPECT_EQ(3u, StreamedPrimitives(run)) << name;
            if (urbOutput)
            {
                // The stream writes of a vertex come before its URB write.
                std::vector<unsigned int> before;
                unsigned int streamed = 0;
                for (const SLIRMessage& m : run.messages)
                {
                    streamed += m.kind == SLIRMessage::EKind::StreamWrite ? 1 : 0;
                    if (m.kind == SLIRMessage::EKind::URBWrite && m.registers.size() > 2)
                    {
                        before.push_back(streamed);
                    }
                }
                EXPECT_EQ((std::vector<unsigned int>{0, 0, 3, 6, 9}), before) << name;
            }
        }
    }
}

TEST(Gen6GeometryStreamOutput, CutStartsANewStrip)
{
    for (const bool flowControl : {false, true})
    {
        CGeometryStageFixture f(Core8(false));
        f.StreamOutputOf({{0, 0, 0xF}});
        Declare(f, 12, 8);
        ASSERT_TRUE(f.Build(Vertices(4, 1, flowControl) + "CUT\n" + Vertices(3, 5, flowControl))) << flowControl;
        const SLIRRun run = RunWithLimits(f, {1000, 0, 0, 0});
        ASSERT_TRUE(run.ok) << flowControl << ": " << run.error;
        // 1 2 3 and 2 4 3 of the first strip, then nothing at 5 and 6, and 5 6 7.
        const std::vector<float> expected = {1, 2, 3, 2, 4, 3, 5, 6, 7};
        std::vector<float> data;
        for (const SWrite& w : StreamWrites(run))
        {
            data.insert(data.end(), w.data.begin(), w.data.end());
        }
        EXPECT_EQ(expected, data) << flowControl;
    }
}

TEST(Gen6GeometryStreamOutput, PrimitiveIsWrittenOnlyWhenEveryBufferHasRoom)
{
    struct SCase
    {
        const char* name;
        std::vector<CGeometryStageFixture::SEntry> entries;
        std::array<uint32_t, 4> limits;
        // Per written point: the index of each entry.
        std::vector<std::vector<uint32_t>> indices;
    };
    const SCase cases[] = {
        {"room", {{0, 0, 0xF}}, {1000, 0, 0, 0}, {{100}, {101}, {102}, {103}}},
        // 101 + 1 = 102 equals the limit and fits; 102 + 1 does not.
        {"index plus vertices equal to the limit fits", {{0, 0, 0xF}}, {102, 0, 0, 0}, {{100}, {101}}},
        {"below the start", {{0, 0, 0xF}}, {100, 0, 0, 0}, {}},
        // Buffer 1 runs full after two points: buffer 0 takes nothing more either.
        {"one full buffer stops all", {{0, 0, 0xF}, {1, 0, 0xF}}, {1000, 202, 0, 0}, {{100, 200}, {101, 201}}},
        // The limit is compared unsigned.
        {"unsigned", {{0, 0, 0xF}}, {0x80000000u, 0, 0, 0}, {{100}, {101}, {102}, {103}}},
    };
    for (const bool flowControl : {false, true})
    {
        for (const SCase& c : cases)
        {
            const std::string name = std::string(c.name) + (flowControl ? ", buffered" : ", direct");
            CGeometryStageFixture f(Core8(true));
            f.StreamOutputOf(c.entries);
            Declare(f, 0, 8);
            ASSERT_TRUE(f.Build(Vertices(4, 1, flowControl))) << name;
            const SLIRRun run = RunWithLimits(f, c.limits);
            ASSERT_TRUE(run.ok) << name << ": " << run.error;
            const std::vector<SWrite> writes = StreamWrites(run);
            ASSERT_EQ(c.indices.size(), writes.size()) << name;
            for (size_t k = 0; k < writes.size(); ++k)
            {
                EXPECT_EQ(c.indices[k], writes[k].indices) << name << " point " << k;
                EXPECT_EQ(std::vector<float>(c.entries.size(), float(k + 1)), writes[k].data) << name;
            }
            // Neither the indices nor the count move for a primitive that does not fit.
            EXPECT_EQ(c.indices.size() * c.entries.size(), MessagesOf(run, SLIRMessage::EKind::DataPortWrite).size())
                << name;
            EXPECT_EQ(c.indices.size(), StreamedPrimitives(run)) << name;
        }
    }
}

TEST(Gen6GeometryStreamOutput, ComponentMaskPutsItsLowestComponentInX)
{
    // One point with o0 = (1, 2, 3, 4); per entry the data of its write.
    struct SCase
    {
        uint32_t mask;
        std::array<float, 4> data;
    };
    const SCase cases[] = {
        {0x6, {2, 3, 4, 4}}, // yz: yzww
        {0xC, {3, 4, 3, 4}}, // zw: zwzw
        {0x8, {4, 2, 3, 4}}, // w: wyzw
        {0x7, {1, 2, 3, 4}}, // xyz: identity
        {0x0, {1, 2, 3, 4}}, // empty: identity
        {0xA, {2, 3, 4, 4}}, // y and w: from y
    };
    std::vector<CGeometryStageFixture::SEntry> entries;
    for (const SCase& c : cases)
    {
        entries.push_back({0, 0, c.mask});
    }
    CGeometryStageFixture f(Core8(false));
    f.StreamOutputOf(entries);
    Declare(f, 0, 1);
    ASSERT_TRUE(f.Build("MOV o0, l(1, 2, 3, 4)\nEMIT"));
    const SLIRRun run = RunWithLimits(f, {1000, 0, 0, 0});
    ASSERT_TRUE(run.ok) << run.error;
    const auto writes = MessagesOf(run, SLIRMessage::EKind::StreamWrite);
    ASSERT_EQ(1u, writes.size());
    ASSERT_EQ(2 * std::size(cases), writes[0]->registers.size());
    for (size_t k = 0; k < std::size(cases); ++k)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            EXPECT_EQ(cases[k].data[c], AsFloat(DefinedWord(writes[0]->registers[2 * k + 1], c)))
                << "mask " << cases[k].mask << " component " << c;
        }
    }
}

TEST(Gen6GeometryStreamOutput, WriteBackNamesTheDeclaredSlotByItsOrdinal)
{
    struct SCase
    {
        const char* name;
        std::vector<CGeometryStageFixture::SEntry> entries;
        // Per write-back: its buffer ordinal and the index it carries.
        std::vector<std::pair<unsigned int, uint32_t>> back;
        size_t pairs;
    };
    const SCase cases[] = {
        {"slots 0 and 2", {{0, 0, 0xF}, {2, 0, 0xF}}, {{0, 101}, {1, 301}}, 2},
        {"slot 3 alone", {{3, 0, 0xF}}, {{0, 401}}, 1},
        // No entry writes a register: a write without sources, no advance, the write-back still runs.
        {"nothing to write", {{1, kNone, 0}}, {{0, 200}}, 0},
        {"a gap entry counts no source", {{1, kNone, 0}, {1, 0, 0xF}}, {{0, 201}}, 1},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f(Core8(false));
        f.StreamOutputOf(c.entries);
        Declare(f, 0, 1);
        ASSERT_TRUE(f.Build(Vertices(1))) << c.name;
        const SLIRRun run = RunWithLimits(f, {1000, 1000, 1000, 1000});
        ASSERT_TRUE(run.ok) << c.name << ": " << run.error;
        const auto writes = MessagesOf(run, SLIRMessage::EKind::StreamWrite);
        ASSERT_EQ(1u, writes.size()) << c.name;
        EXPECT_EQ(2 * c.pairs, writes[0]->registers.size()) << c.name;
        const auto back = MessagesOf(run, SLIRMessage::EKind::DataPortWrite);
        ASSERT_EQ(c.back.size(), back.size()) << c.name;
        for (size_t k = 0; k < back.size(); ++k)
        {
            EXPECT_EQ(c.back[k].first, back[k]->index) << c.name << " write-back " << k;
            ASSERT_FALSE(back[k]->registers.empty()) << c.name;
            EXPECT_EQ(c.back[k].second, DefinedWord(back[k]->registers[0], 1)) << c.name << " write-back " << k;
        }
    }
}

TEST(Gen6GeometryStreamOutput, EntryReadsTheHistoryEntryOfItsRegister)
{
    // Outputs 0, 2 and 5 declared; the entry streams o5. Its history entry: 2 in the direct mode and
    // without URB output, 4 in the buffered mode with URB output (after the two VUE header slots).
    struct SCase
    {
        const char* name;
        bool urbOutput;
        bool flowControl;
        const char* source;
    };
    const SCase cases[] = {
        {"direct", true, false, "rh0.2"},
        {"direct without URB output", false, false, "rh0.2"},
        {"buffered", true, true, "rh0.4"},
        {"buffered without URB output", false, true, "rh0.2"},
    };
    const auto build = [](CGeometryStageFixture& f, const SCase& c) {
        f.StreamOutputOf({{0, 5, 0xF}});
        Declare(f, 0, 2);
        f.Shader().DeclareOutput(2, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
        f.Shader().DeclareOutput(5, SHADER_USAGE_TEXCOORD, 1, SHADER_MASK_XYZW);
        return f.Build(std::string(c.flowControl ? "MOV r0, l(1, 0, 0, 0)\nIF.nz r0.x\n" : "") +
                       "MOV o0, l(1, 0, 0, 1)\nMOV o2, l(22, 0, 0, 0)\nMOV o5, l(55, 0, 0, 0)\nEMIT\n" +
                       (c.flowControl ? "ENDIF\n" : ""));
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f(Core8(c.urbOutput));
        ASSERT_TRUE(build(f, c)) << c.name;
        ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << c.name;
        const std::vector<std::string> writes = f.Lines("svb 19 ");
        ASSERT_FALSE(writes.empty()) << c.name << "\n" << f.Dump();
        for (const std::string& line : writes)
        {
            EXPECT_NE(std::string::npos, line.find(std::string("rSV0 ") + c.source + " ")) << c.name << ": " << line;
        }
        // The run streams o5's value.
        CGeometryStageFixture g(Core8(c.urbOutput));
        ASSERT_TRUE(build(g, c)) << c.name;
        const SLIRRun run = RunWithLimits(g, {1000, 0, 0, 0});
        ASSERT_TRUE(run.ok) << c.name << ": " << run.error;
        const std::vector<SWrite> streamed = StreamWrites(run);
        ASSERT_EQ(1u, streamed.size()) << c.name;
        EXPECT_EQ(std::vector<float>{55}, streamed[0].data) << c.name;
    }
}

TEST(Gen6GeometryStreamOutput, ControlFlagsMarkTheFirstWriteOfAPassThroughPrimitive)
{
    for (const bool passThrough : {true, false})
    {
        CGeometryStageFixture f(Core8(false));
        f.StreamOutputOf({{0, 0, 0xF}});
        Declare(f, 12, 8);
        f.Shader().SetIsPassThrough(passThrough);
        ASSERT_TRUE(f.Build(Vertices(4))) << passThrough;
        const SLIRRun run = RunWithLimits(f, {1000, 0, 0, 0});
        ASSERT_TRUE(run.ok) << run.error;
        const auto writes = MessagesOf(run, SLIRMessage::EKind::StreamWrite);
        ASSERT_EQ(6u, writes.size()) << passThrough;
        for (size_t k = 0; k < writes.size(); ++k)
        {
            const bool first = passThrough && k % 3 == 0;
            const std::array<bool, 3> expected = {first, first, !passThrough};
            const std::array<bool, 3> flags = {writes[k]->control[0], writes[k]->control[1], writes[k]->control[2]};
            EXPECT_EQ(expected, flags) << "pass-through " << passThrough << " write " << k;
        }
    }
}

TEST(Gen6GeometryStreamOutput, StreamedPrimitiveCountStandsInBits16To26)
{
    struct SCase
    {
        const char* name;
        bool urbOutput;
        bool flowControl;
        unsigned int maximum;
    };
    const SCase cases[] = {
        {"direct, epilog", true, false, 8},
        // The fifth EMIT reaches the maximum and ends the thread.
        {"direct, at the maximum", true, false, 5},
        {"direct without URB output", false, false, 8},
        {"buffered", true, true, 8},
        {"buffered without URB output", false, true, 8},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f(Core8(c.urbOutput));
        f.StreamOutputOf({{0, 0, 0xF}});
        Declare(f, 0, c.maximum);
        ASSERT_TRUE(f.Build(Vertices(5, 1, c.flowControl))) << c.name;
        const SLIRRun run = RunWithLimits(f, {1000, 0, 0, 0});
        ASSERT_TRUE(run.ok) << c.name << ": " << run.error;
        EXPECT_EQ(5u, MessagesOf(run, SLIRMessage::EKind::StreamWrite).size()) << c.name;
        EXPECT_EQ(5u, StreamedPrimitives(run)) << c.name;
    }
}

TEST(Gen6GeometryStreamOutput, OnlyTheLastVertexAsksForTheWriteBackResponse)
{
    // The write-backs with a response name the spare pair as their destination.
    for (const bool flowControl : {false, true})
    {
        CGeometryStageFixture f(Core8(false));
        f.StreamOutputOf({{0, 0, 0xF}});
        Declare(f, 12, 8);
        ASSERT_TRUE(f.Build(Vertices(4, 1, flowControl))) << flowControl;
        ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << flowControl;
        const std::vector<std::string> backs = f.Lines("gs 4 ");
        std::vector<bool> response;
        for (const std::string& line : backs)
        {
            response.push_back(line.compare(0, 12, "gs 4 rW0,W1 ") == 0);
        }
        // Direct: two triangles of three writes, the last write of the last EMIT answers. Buffered:
        // one replayed primitive's writes in two orders, the final write of each in both forms.
        const std::vector<bool> expected =
            flowControl ? std::vector<bool>{false, false, true, false, false, false, true, false}
                        : std::vector<bool>{false, false, false, false, false, true};
        EXPECT_EQ(expected, response) << flowControl << "\n" << f.Dump();
    }
}

TEST(Gen6GeometryStreamOutput, DeclarationTheRegistersCannotHoldIsRefused)
{
    struct SCase
    {
        const char* name;
        std::vector<CGeometryStageFixture::SEntry> entries;
        bool flowControl;
        unsigned int outputs;
        bool distances;
    };
    // Outputs o1 (the position) to o(outputs); o0 the clip distances where asked.
    const SCase cases[] = {
        {"buffer slot 4", {{0, 1, 0xF}, {4, 1, 0xF}}, false, 1, false},
        {"buffer slot 4 of a gap entry", {{4, kNone, 0}}, false, 1, false},
        {"undeclared register above the declared ones", {{0, 3, 0xF}}, false, 2, false},
        {"undeclared register below every declared one", {{0, 0, 0xF}}, false, 1, false},
        // Buffered with URB output and distances in o0: 4 header slots, o30 the 31st output: entry 34.
        {"history entry past the rows", {{0, 30, 0xF}}, true, 30, true},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f(Core8(true, 32));
        f.StreamOutputOf(c.entries);
        f.Shader().DeclareOutputTopology(0);
        f.Shader().DeclareMaxOutputVertexCount(2);
        f.Shader().DeclareTemporaryRegisters(2);
        f.Shader().DeclareOutput(1, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
        for (unsigned int r = 2; r <= c.outputs; ++r)
        {
            f.Shader().DeclareOutput(r, SHADER_USAGE_TEXCOORD, r, SHADER_MASK_XYZW);
        }
        if (c.distances)
        {
            f.Shader().DeclareOutput(0, SHADER_USAGE_CLIP_DISTANCE, 0, SHADER_MASK_XYZW);
        }
        const std::string emit = c.flowControl ? "MOV r0, l(1, 0, 0, 0)\nIF.nz r0.x\nEMIT\nENDIF" : "EMIT";
        ASSERT_TRUE(f.Build("MOV o1, l(1, 0, 0, 1)\n" + emit)) << c.name;
        EXPECT_EQ(RETVAL_FAILURE, f.Run()) << c.name;
        EXPECT_TRUE(f.Lines("svb ").empty()) << c.name;
    }
}

TEST(Gen6GeometryStreamOutput, FFSyncHeaderAnnouncesPrimitivesAndStreamedVertices)
{
    // Five strip vertices: 3 triangles, 9 streamed vertices: x = 3 + (9 << 16). y is the primitive
    // count unless a pass-through shader has no URB output; then it keeps the payload's 0x77.
    struct SCase
    {
        const char* name;
        bool passThrough;
        bool urbOutput;
        bool flowControl;
        uint32_t y;
    };
    const SCase cases[] = {
        {"direct", false, false, false, 3},
        {"pass-through without URB output", true, false, false, 0x77},
        {"pass-through with URB output", true, true, false, 3},
        {"buffered", false, true, true, 3},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f(Core8(c.urbOutput));
        f.StreamOutputOf({{0, 0, 0xF}});
        Declare(f, 12, 8);
        f.Shader().SetIsPassThrough(c.passThrough);
        ASSERT_TRUE(f.Build(Vertices(5, 1, c.flowControl))) << c.name;
        const SLIRRun run = f.RunKernel({{"H0", {0, 0x77, 0, 0}}, {"SP1", {1000, 0, 0, 0}}}, Answering());
        ASSERT_TRUE(run.ok) << c.name << ": " << run.error;
        const auto sync = MessagesOf(run, SLIRMessage::EKind::FFSync);
        ASSERT_EQ(1u, sync.size()) << c.name;
        EXPECT_EQ(0x90003u, DefinedWord(sync[0]->registers[0], 0)) << c.name;
        EXPECT_EQ(c.y, DefinedWord(sync[0]->registers[0], 1)) << c.name;
        EXPECT_EQ(c.urbOutput, sync[0]->allocate) << c.name;
    }
}

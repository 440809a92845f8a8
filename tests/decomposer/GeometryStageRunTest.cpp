// The geometry stage's kernels run by the LIR interpreter: the vertex header values (position,
// marking and zeroing variants, array index clamp, clip flags), the stream-output room check with its
// counts and indices, and the run-time end of a dynamic thread.
#include "tests/decomposer/support/GeometryStageFixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace GHAL3D;
using namespace decomposertest;
using lirtest::SLIRMessage;
using lirtest::SLIRRun;
using lirtest::SLIRWord;

namespace
{

uint32_t Bits(float f)
{
    uint32_t v = 0;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

std::array<uint32_t, 4> Floats(float x, float y, float z, float w)
{
    return {Bits(x), Bits(y), Bits(z), Bits(w)};
}

// The words of a register as "x y z w" in hexadecimal, "u" for an undefined one.
std::string Text(const std::array<SLIRWord, 4>& words)
{
    std::string text;
    for (const SLIRWord& w : words)
    {
        char part[16];
        std::snprintf(part, sizeof part, "%x", w.value);
        text += text.empty() ? "" : " ";
        text += w.defined ? part : "u";
    }
    return text;
}

std::string Text(const std::array<uint32_t, 4>& words)
{
    std::array<SLIRWord, 4> defined;
    for (unsigned int c = 0; c < 4; ++c)
    {
        defined[c] = {words[c], true};
    }
    return Text(defined);
}

// A point-list shader with a position in o0 and `extra` more outputs, at most `maximum` vertices.
void Points(CGeometryStageFixture& f, unsigned int maximum)
{
    f.Shader().DeclareOutputTopology(0);
    f.Shader().DeclareMaxOutputVertexCount(maximum);
    f.Shader().DeclareTemporaryRegisters(2);
    f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
}

TEST(GeometryRun, PositionInNormalizedDeviceCoordinates)
{
    struct SCase
    {
        const char* name;
        bool marking, zeroing;
        float w;
        std::array<uint32_t, 4> header0, header1;
    };
    const SCase cases[] = {
        {"plain", false, false, 2.0f, {0, 0, 0, 0}, Floats(0.5f, 1.0f, 1.5f, 0.5f)},
        {"marking, w positive", true, false, 2.0f, {0, 0, 0, 0}, Floats(0.5f, 1.0f, 1.5f, 0.5f)},
        {"marking, w negative", true, false, -1.0f, {0, 0, 0, 128}, {0, 0, 0, 0}},
        {"zeroing, w negative", false, true, -1.0f, {0, 0, 0, 0}, Floats(0.0f, 0.0f, 0.0f, -1.0f)},
        {"zeroing, w positive", false, true, 2.0f, {0, 0, 0, 0}, Floats(0.5f, 1.0f, 1.5f, 0.5f)},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f;
        Points(f, 1);
        if (c.marking)
        {
            f.GlobalData().SetWorkaround(16, 2);
        }
        if (c.zeroing)
        {
            f.GlobalData().SetWorkaround(16, 3);
        }
        const std::string w = std::to_string(c.w);
        ASSERT_TRUE(f.Build("MOV o0, l(1, 2, 3, " + w + ")\nEMIT")) << c.name;
        const SLIRRun run = f.RunKernel({});
        ASSERT_TRUE(run.ok) << c.name << ": " << run.error;
        const auto writes = MessagesOf(run, SLIRMessage::EKind::URBWrite);
        ASSERT_EQ(1u, writes.size()) << c.name;
        ASSERT_EQ(5u, writes[0]->registers.size()) << c.name;
        EXPECT_EQ(Text(c.header0), Text(writes[0]->registers[0])) << c.name;
        EXPECT_EQ(Text(c.header1), Text(writes[0]->registers[1])) << c.name;
        EXPECT_EQ(Text(Floats(1.0f, 2.0f, 3.0f, c.w)), Text(writes[0]->registers[2])) << c.name;
        EXPECT_TRUE(writes[0]->endOfThread && writes[0]->complete && writes[0]->used && !writes[0]->allocate);
    }
}

TEST(GeometryRun, MarkingVariantClearsItsBitForTheNextVertex)
{
    // Without clip distances the bit of a negative w does not carry over to the next vertex.
    CGeometryStageFixture f;
    Points(f, 2);
    f.GlobalData().SetWorkaround(16, 2);
    ASSERT_TRUE(f.Build("MOV o0, l(1, 2, 3, -1)\nEMIT\nMOV o0, l(2, 4, 6, 1)\nEMIT"));
    const SLIRRun run = f.RunKernel({});
    ASSERT_TRUE(run.ok) << run.error;
    const auto writes = MessagesOf(run, SLIRMessage::EKind::URBWrite);
    ASSERT_EQ(2u, writes.size());
    EXPECT_EQ("0 0 0 80", Text(writes[0]->registers[0]));
    EXPECT_EQ("0 0 0 0", Text(writes[1]->registers[0]));
    EXPECT_EQ(Text(Floats(2.0f, 4.0f, 6.0f, 1.0f)), Text(writes[1]->registers[1]));
    // The first write allocated the entry the second one writes: the handle is in header x.
    EXPECT_EQ(0x1000u, writes[1]->registers[3][0].value);
}

TEST(GeometryRun, RenderTargetArrayIndexIsClampedViewportIndexIsNot)
{
    CGeometryStageFixture f;
    Points(f, 3);
    f.Shader().DeclareOutput(1, SHADER_USAGE_RENDER_TARGET_ARRAY_INDEX, 0, SHADER_MASK_Y);
    f.Shader().DeclareOutput(2, SHADER_USAGE_VIEWPORT_ARRAY_INDEX, 0, SHADER_MASK_W);
    ASSERT_TRUE(f.Build("MOV o0, l(1, 1, 1, 1)\n"
                        "MOV o1, l(0, 0xFFFFFFFB, 0, 0)\nMOV o2, l(0, 0, 0, 0xFFFFFFFB)\nEMIT\n"
                        "MOV o1, l(0, 0x1388, 0, 0)\nMOV o2, l(0, 0, 0, 0x1388)\nEMIT\n"
                        "MOV o1, l(0, 0x11, 0, 0)\nMOV o2, l(0, 0, 0, 0x3)\nEMIT"));
    const SLIRRun run = f.RunKernel({});
    ASSERT_TRUE(run.ok) << run.error;
    const auto writes = MessagesOf(run, SLIRMessage::EKind::URBWrite);
    ASSERT_EQ(3u, writes.size());
    // -5 to 0, 5000 to 2047, 17 kept; the viewport index as it is.
    EXPECT_EQ("0 0 fffffffb 0", Text(writes[0]->registers[0]));
    EXPECT_EQ("0 7ff 1388 0", Text(writes[1]->registers[0]));
    EXPECT_EQ("0 11 3 0", Text(writes[2]->registers[0]));
}

TEST(GeometryRun, ClipAndCullDistancesSetTheControlWord)
{
    // Register 1: clip distances in x and z (z negative; y and w are not distances); register 2: a
    // cull distance in y, negative.
    CGeometryStageFixture f;
    Points(f, 1);
    f.Shader().DeclareOutput(1, SHADER_USAGE_CLIP_DISTANCE, 0, SHADER_MASK(SHADER_MASK_X | SHADER_MASK_Z));
    f.Shader().DeclareOutput(2, SHADER_USAGE_CULL_DISTANCE, 0, SHADER_MASK_Y);
    ASSERT_TRUE(f.Build("MOV o0, l(1, 1, 1, 1)\nMOV o1, l(1, -5, -2, -7)\nMOV o2, l(-1, -3, 0, -1)\nEMIT"));
    const SLIRRun run = f.RunKernel({});
    ASSERT_TRUE(run.ok) << run.error;
    const auto writes = MessagesOf(run, SLIRMessage::EKind::URBWrite);
    ASSERT_EQ(1u, writes.size());
    // Bit 2 (register 1, z) and bit 5 (register 2, y).
    EXPECT_EQ("0 0 0 24", Text(writes[0]->registers[0]));
}

struct SStreamCase
{
    const char* name;
    std::array<uint32_t, 4> maxima;
    std::array<uint32_t, 4> statistics;
    bool written;
    std::vector<uint32_t> indicesAfter;
    std::array<uint32_t, 4> statisticsAfter;
};

TEST(GeometryRun, StreamOutputRoomCheck)
{
    // Buffers in slots 0 and 1 at indices 5 and 9; one point; 64-bit counts (written in x and y,
    // needed in z and w) with their low words about to carry.
    const SStreamCase cases[] = {
        {"room in both", {10, 20, 0, 0}, {0xFFFFFFFFu, 1, 0xFFFFFFFFu, 3}, true, {6, 10}, {0, 2, 0, 4}},
        {"no room in the second", {10, 9, 0, 0}, {0xFFFFFFFFu, 1, 0xFFFFFFFFu, 3}, false, {5, 9}, {0xFFFFFFFFu, 1, 0, 4}},
        {"no room in the first", {5, 20, 0, 0}, {7, 0, 2, 0}, false, {5, 9}, {7, 0, 3, 0}},
    };
    for (const SStreamCase& c : cases)
    {
        CGeometryStageFixture f;
        Points(f, 1);
        f.Shader().DeclareOutput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
        f.StreamOutputOf({{0, 1, 0x2}, {1, 1, 0x1}});
        ASSERT_TRUE(f.Build("MOV o0, l(1, 1, 1, 1)\nMOV o1, l(0x11, 0x22, 0x33, 0x44)\nEMIT")) << c.name;
        lirtest::SLIRRunSetup setup;
        setup.dataPort = [](unsigned int surface, unsigned int index, unsigned int dword) -> uint32_t {
            // The buffer index surface: 5 and 9 for the two declared buffers.
            return surface == 3 && dword == 0 ? (index == 0 ? 5u : 9u) : 0u;
        };
        const SLIRRun run = f.RunKernel({{"MAXSV", c.maxima}, {"ST0", c.statistics}}, setup);
        ASSERT_TRUE(run.ok) << c.name << ": " << run.error;
        const auto streamed = MessagesOf(run, SLIRMessage::EKind::StreamWrite);
        if (c.written)
        {
            // One vertex: each entry's index and its component (y of output 1, then x).
            ASSERT_EQ(1u, streamed.size()) << c.name;
            ASSERT_EQ(4u, streamed[0]->registers.size());
            EXPECT_EQ(5u, streamed[0]->registers[0][0].value);
            EXPECT_EQ(0x22u, streamed[0]->registers[1][0].value);
            EXPECT_EQ(9u, streamed[0]->registers[2][0].value);
            EXPECT_EQ(0x11u, streamed[0]->registers[3][0].value);
        }
        else
        {
            EXPECT_EQ(0u, streamed.size()) << c.name;
        }
        // The indices written back at the end of the thread, buffer by buffer.
        const auto stored = MessagesOf(run, SLIRMessage::EKind::DataPortWrite);
        ASSERT_EQ(c.indicesAfter.size(), stored.size()) << c.name;
        for (size_t k = 0; k < stored.size(); ++k)
        {
            EXPECT_EQ(4u, stored[k]->offset);
            EXPECT_EQ(k, stored[k]->index);
            EXPECT_EQ(c.indicesAfter[k], stored[k]->registers[0][0].value) << c.name << " buffer " << k;
        }
        const auto statistics = run.registers.find(f.Reg("ST0"));
        ASSERT_NE(run.registers.end(), statistics) << c.name;
        EXPECT_EQ(Text(c.statisticsAfter), Text(statistics->second)) << c.name;
    }
}

TEST(GeometryRun, DynamicThreadEndsOnceTheMaximumIsReached)
{
    // An endless loop of emissions: the thread ends with the third vertex.
    CGeometryStageFixture f;
    Points(f, 3);
    ASSERT_TRUE(f.Build("MOV o0, l(1, 1, 1, 1)\nLOOP\nEMIT\nENDLOOP"));
    lirtest::SLIRRunSetup setup;
    setup.urbHandle = [](unsigned int allocation) { return 0x40u + allocation; };
    const SLIRRun run = f.RunKernel({}, setup);
    ASSERT_TRUE(run.ok) << run.error;
    ASSERT_TRUE(f.Stage()->IsDynamicEmission());
    const auto writes = MessagesOf(run, SLIRMessage::EKind::URBWrite);
    ASSERT_EQ(4u, writes.size());
    for (unsigned int k = 0; k < 3; ++k)
    {
        const SLIRMessage& vertex = *writes[k];
        EXPECT_TRUE(vertex.complete && vertex.used && vertex.allocate && !vertex.endOfThread) << k;
        ASSERT_EQ(5u, vertex.registers.size());
        // The primitive info at run time: start and topology 1; the handle of the previous allocation.
        EXPECT_EQ(6u, vertex.registers[3][2].value) << k;
        if (k != 0)
        {
            EXPECT_EQ(0x40u + k - 1, vertex.registers[3][0].value) << k;
        }
    }
    // The header-only end: the entry is complete (w 1), so without the used flag, with the end bit.
    const SLIRMessage& end = *writes[3];
    EXPECT_TRUE(end.complete && !end.used && !end.allocate && end.endOfThread);
    ASSERT_EQ(2u, end.registers.size());
    EXPECT_EQ(7u, end.registers[0][2].value);
}

} // namespace

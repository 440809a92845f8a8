// The generation 6 geometry kernels run by the LIR interpreter for one thread: the URB entries of the
// direct, deferred and buffered modes with their data, primitive control dwords and handles, and
// the FF_SYNC header.
#include "tests/decomposer/support/GeometryStageFixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace GHAL3D;
using namespace decomposertest;
using lirtest::SLIRMessage;
using lirtest::SLIRRun;
using lirtest::SLIRRunSetup;

namespace
{

SGeometryStageOptions Core8(bool urbOutput = true)
{
    SGeometryStageOptions options;
    options.renderCore = 8;
    options.gen6Key = true;
    options.urbOutput = urbOutput;
    options.pool = 34;
    options.inputs = 8;
    return options;
}

// A triangle strip of at most `maximum` vertices, the position in o0.
void Strip(CGeometryStageFixture& f, unsigned int maximum)
{
    f.Shader().DeclareOutputTopology(12);
    f.Shader().DeclareMaxOutputVertexCount(maximum);
    f.Shader().DeclareTemporaryRegisters(2);
    f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
}

// The FF_SYNC answer: handle 0x80000040 (bit 31 is not part of the handle), indices 0.
SLIRRunSetup Answers()
{
    SLIRRunSetup setup;
    setup.ffSync = [](bool) { return std::array<uint32_t, 5>{0x80000040u, 0, 0, 0, 0}; };
    setup.urbHandle = [](unsigned int allocation) { return 0x80000100u + allocation; };
    return setup;
}

// One URB write as text: its flags, the x word of each data register, then header dwords 0 and 2
// (handle and primitive control), in hexadecimal.
std::string Entry(const SLIRMessage& m)
{
    std::string text;
    text += m.complete ? "c" : "";
    text += m.used ? "u" : "";
    text += m.allocate ? "a" : "";
    text += m.endOfThread ? "e" : "";
    char part[32];
    for (size_t r = 0; r + 2 < m.registers.size(); ++r)
    {
        std::snprintf(part, sizeof part, " %x", m.registers[r][0].value);
        text += part;
    }
    const auto& header = m.registers[m.registers.size() - 2];
    std::snprintf(part, sizeof part, " | %x %x", header[0].value, header[2].value);
    return text + part;
}

std::vector<std::string> Entries(const SLIRRun& run)
{
    std::vector<std::string> entries;
    for (const SLIRMessage& m : run.messages)
    {
        if (m.kind == SLIRMessage::EKind::URBWrite)
        {
            entries.push_back(Entry(m));
        }
    }
    return entries;
}

const SLIRMessage* Sync(const SLIRRun& run)
{
    for (const SLIRMessage& m : run.messages)
    {
        if (m.kind == SLIRMessage::EKind::FFSync)
        {
            return &m;
        }
    }
    return nullptr;
}

// The payload header: the primitive id 7 in y, 0x55 in z. The positions are 1.0, 2.0 and 3.0 in x.
std::map<std::string, std::array<uint32_t, 4>> Payload()
{
    return {{"H0", {0, 7, 0x55, 0}}, {"H1", {0x99, 0, 0x66, 0}}};
}

} // namespace

TEST(Gen6GeometryRun, DirectStripWritesEachVertexWithItsPrimitiveFlags)
{
    CGeometryStageFixture f(Core8());
    Strip(f, 8);
    ASSERT_TRUE(f.Build("MOV o0, l(1, 0, 0, 0)\nEMIT\nMOV o0, l(2, 0, 0, 0)\nEMIT\nMOV o0, l(3, 0, 0, 0)\nEMIT\nCUT\n"
                        "MOV o0, l(2, 0, 0, 0)\nEMIT\nEMIT\nEMIT"));
    const SLIRRun run = f.RunKernel(Payload(), Answers());
    ASSERT_TRUE(run.ok) << run.error << "\n" << f.Dump();
    // Data: VUE header 0 (0), the position (header 1), o0; header x the handle (FF_SYNC's, then each
    // allocation's, bit 31 cleared); dword 2 the primitive control: 22 start, 20, 21 end (the cut),
    // 22, 20, 21 (the last EMIT); then the header-only end of the thread.
    const std::vector<std::string> expected = {
        "cua 0 3f800000 3f800000 | 40 16",  "cua 0 40000000 40000000 | 100 14", "cua 0 40400000 40400000 | 101 15",
        "cua 0 40000000 40000000 | 102 16", "cua 0 40000000 40000000 | 103 14", "cua 0 40000000 40000000 | 104 15",
        "ce | 105 15",
    };
    EXPECT_EQ(expected, Entries(run)) << f.Dump();
    // FF_SYNC: two primitives in y, the allocation requested.
    const SLIRMessage* sync = Sync(run);
    ASSERT_NE(nullptr, sync);
    EXPECT_EQ(2u, sync->registers[0][1].value);
    EXPECT_TRUE(sync->allocate);
}

TEST(Gen6GeometryRun, DeferredStripCompletesEachVertexAtTheNextEmission)
{
    CGeometryStageFixture f(Core8());
    Strip(f, 8);
    // Three vertices, every EMIT under flow control; r0.x = 1 from the payload.
    ASSERT_TRUE(f.Build("MOV r0, l(1, 1, 1, 1)\nIF.nz r0.x\nMOV o0, l(1, 0, 0, 0)\nEMIT\nMOV o0, l(2, 0, 0, 0)\nEMIT\n"
                        "MOV o0, l(3, 0, 0, 0)\nEMIT\nENDIF"));
    const SLIRRun run = f.RunKernel(Payload(), Answers());
    ASSERT_TRUE(run.ok) << run.error << "\n" << f.Dump();
    // The prolog allocates (the header still the payload's: x 0, z 0x55; handle 0x100 back); each
    // vertex's data goes with used alone into the entry allocated before it; the next EMIT completes
    // that entry with its primitive control (start 22 on the first, 20 on the second) and allocates
    // the next; the epilog completes the last one with its end bit (21) and, after FF_SYNC (handle
    // 0x40), ends the thread.
    const std::vector<std::string> expected = {
        "a | 0 55",     "u 0 3f800000 3f800000 | 100 16", "cua | 100 16", "u 0 40000000 40000000 | 101 16",
        "cua | 101 14", "u 0 40400000 40400000 | 102 14", "cu | 102 15",  "ce | 40 15",
    };
    EXPECT_EQ(expected, Entries(run)) << f.Dump();
    const SLIRMessage* sync = Sync(run);
    ASSERT_NE(nullptr, sync);
    // One triangle counted at run time.
    EXPECT_EQ(1u, sync->registers[0][1].value);
}

TEST(Gen6GeometryRun, DeferredEmissionPastTheMaximumEndsTheThread)
{
    struct SCase
    {
        unsigned int maximum;
        std::vector<std::string> entries;
        uint32_t primitives;
    };
    const SCase cases[] = {
        // The fourth EMIT completes the third vertex (the triangle counted), finds three vertices
        // emitted, completes the empty entry it just allocated (complete alone), sends FF_SYNC and
        // ends the thread; its own vertex is never written.
        {3,
         {"a | 0 55", "u 0 3f800000 3f800000 | 100 16", "cua | 100 16", "u 0 40000000 40000000 | 101 16",
          "cua | 101 14", "u 0 40400000 40400000 | 102 14", "cua | 102 14", "c | 103 14", "ce | 40 14"},
         1},
        // A maximum below one triangle: prolog and epilog only, the allocated entry completed empty.
        {2, {"a | 0 55", "c | 100 16", "ce | 40 16"}, 0},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f(Core8());
        Strip(f, c.maximum);
        ASSERT_TRUE(f.Build("MOV r0, l(1, 1, 1, 1)\nIF.nz r0.x\nMOV o0, l(1, 0, 0, 0)\nEMIT\nMOV o0, l(2, 0, 0, 0)\n"
                            "EMIT\nMOV o0, l(3, 0, 0, 0)\nEMIT\nMOV o0, l(4, 0, 0, 0)\nEMIT\nENDIF"));
        const SLIRRun run = f.RunKernel(Payload(), Answers());
        ASSERT_TRUE(run.ok) << run.error << "\n" << f.Dump();
        EXPECT_EQ(c.entries, Entries(run)) << c.maximum << "\n" << f.Dump();
        const SLIRMessage* sync = Sync(run);
        ASSERT_NE(nullptr, sync);
        EXPECT_EQ(c.primitives, sync->registers[0][1].value) << c.maximum;
    }
}

TEST(Gen6GeometryRun, BufferedReplayWritesTheStoredVerticesWithTheirPrimitiveFlags)
{
    CGeometryStageFixture f(Core8());
    Strip(f, 8);
    f.StreamOutputOf({{0, 0, 0xF}});
    // A CUT before any EMIT, a triangle, a CUT, one more vertex; all under flow control.
    ASSERT_TRUE(f.Build("MOV r0, l(1, 1, 1, 1)\nIF.nz r0.x\nCUT\nMOV o0, l(1, 0, 0, 0)\nEMIT\nMOV o0, l(2, 0, 0, 0)\n"
                        "EMIT\nMOV o0, l(3, 0, 0, 0)\nEMIT\nCUT\nMOV o0, l(4, 0, 0, 0)\nEMIT\nENDIF"));
    SLIRRunSetup setup = Answers();
    const SLIRRun run = f.RunKernel({{"H0", {0, 7, 0x55, 0}}, {"SP1", {1000, 1000, 1000, 1000}}}, setup);
    ASSERT_TRUE(run.ok) << run.error << "\n" << f.Dump();
    // The replay after FF_SYNC: start 22 on the first vertex, 20, the cut bit of the third (index 2)
    // ends it (21), the fourth starts a strip and is the last stored one (23); the end of the thread
    // carries the one triangle streamed in bits 16 and up. The first CUT set no bit.
    const std::vector<std::string> expected = {
        "cua 0 3f800000 3f800000 | 40 16",  "cua 0 40000000 40000000 | 100 14", "cua 0 40400000 40400000 | 101 15",
        "cua 0 40800000 40800000 | 102 17", "ce | 103 10015",
    };
    EXPECT_EQ(expected, Entries(run)) << f.Dump();
    // FF_SYNC: one primitive in y; x = 1 + (1 x 3 << 16) with stream output.
    const SLIRMessage* sync = Sync(run);
    ASSERT_NE(nullptr, sync);
    EXPECT_EQ(0x30001u, sync->registers[0][0].value);
    EXPECT_EQ(1u, sync->registers[0][1].value);
}

TEST(Gen6GeometryRun, BufferedKernelWithoutARunTimeEmitOnlyEndsTheThread)
{
    CGeometryStageFixture f(Core8());
    Strip(f, 8);
    f.StreamOutputOf({{0, 0, 0xF}});
    ASSERT_TRUE(f.Build("MOV r0, l(0, 0, 0, 0)\nIF.nz r0.x\nMOV o0, l(1, 0, 0, 0)\nEMIT\nENDIF"));
    const SLIRRun run = f.RunKernel({{"H0", {0, 7, 0x55, 0}}, {"SP1", {1000, 1000, 1000, 1000}}}, Answers());
    ASSERT_TRUE(run.ok) << run.error << "\n" << f.Dump();
    // No FF_SYNC and no vertex: the header as the payload gave it (x 0), the prolog's primitive
    // control (start, strip: 22).
    EXPECT_EQ(std::vector<std::string>{"ce | 0 16"}, Entries(run)) << f.Dump();
    EXPECT_EQ(nullptr, Sync(run));
}

// The geometry stage decomposer of render cores 3 to 6: its object and analysis, the prolog, the
// emissions with their URB writes and primitive info, the end of the thread, stream output, the
// vertex header and the primitive ID, read from the listing of what it appends.
#include "tests/decomposer/support/GeometryStageFixture.h"

#include "GHAL3D/shader/ShaderFunction.h"
#include "kstd/GfxMem.h"
#include "tests/decomposer/support/PixelStageFixture.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// A shader of `topology` with at most `maximum` vertices and a position output in o0.
void Declare(CGeometryStageFixture& f, unsigned int topology, unsigned int maximum, unsigned int outputs = 1)
{
    // The shader must be complete before Build or Prepare reads it, so the tests call Declare
    // first. Registers from 1 up to `outputs` - 1 become texture coordinates whose usage index
    // equals the register number; outputs = 3 declares o0, o1 and o2. Tests that need another
    // usage in o1 leave `outputs` at 1 and declare that register themselves.
    f.Shader().DeclareOutputTopology(topology);
    f.Shader().DeclareMaxOutputVertexCount(maximum);
    f.Shader().DeclareTemporaryRegisters(4);
    f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    for (unsigned int r = 1; r < outputs; ++r)
    {
        f.Shader().DeclareOutput(r, SHADER_USAGE_TEXCOORD, r, SHADER_MASK_XYZW);
    }
}

// Each copy ends in a newline, so another instruction can be appended directly: Repeat("EMIT", 5)
// + "CUT" gives six separate lines.
std::string Repeat(const std::string& line, unsigned int n)
{
    std::string text;
    for (unsigned int k = 0; k < n; ++k)
    {
        text += line + "\n";
    }
    return text;
}

std::vector<std::string> WriteFlags(const CGeometryStageFixture& f)
{
    return f.WriteFlags();
}

std::vector<unsigned int> PrimitiveInfos(const CGeometryStageFixture& f)
{
    return f.PrimitiveInfos();
}

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // The search resumes one character after the last match, so overlapping matches count as well.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    {
        ++n;
    }
    return n;
}

// Object and analysis.

TEST(GeometryStage, OutputTopologyGivesPrimitiveInfoAndVerticesPerPrimitive)
{
    struct SCase
    {
        unsigned int topology;
        // The info holds the end of a strip in bit 0, its start in bit 1 and the hardware topology
        // from bit 2 up. Topology 12 gives 22 = 5 * 4 + 2: type 5 with the start set. Topology 0
        // gives 7 = 1 * 4 + 3, because a lone point both starts and ends its primitive.
        uint32_t info;
        unsigned int vertices;
    };
    // Topologies 20 and 21 share the info 62, so the info alone doesn't tell which of them was
    // declared.
    const SCase cases[] = {{0, 7, 1}, {2, 10, 2}, {4, 14, 2}, {10, 18, 3}, {12, 22, 3}, {19, 58, 3}, {20, 62, 3},
                           {21, 62, 3}};
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f;
        Declare(f, c.topology, 4);
        ASSERT_TRUE(f.Build("EMIT")) << c.topology;
        EXPECT_EQ(c.info, f.Stage()->GetPrimitiveInfo()) << c.topology;
        EXPECT_EQ(c.vertices, f.Stage()->GetVerticesPerPrimitive()) << c.topology;
        EXPECT_EQ(7u, f.Stage()->GetUrbWriteControl()) << c.topology;
        EXPECT_EQ(0u, f.Stage()->GetLoopLabel());
    }
}

TEST(GeometryStage, TopologyWithoutHardwareFormFailsCreate)
{
    for (unsigned int topology : {1u, 3u, 5u})
    {
        CGeometryStageFixture f;
        Declare(f, topology, 4);
        ASSERT_TRUE(f.Prepare("EMIT"));
        // The pointer starts as a non-null marker that is never dereferenced. A Create that failed
        // without writing its output would leave the 1 in place and fail the null check below.
        CGen4GeometryShaderDecomposer* stage = reinterpret_cast<CGen4GeometryShaderDecomposer*>(1);
        EXPECT_EQ(RETVAL_FAILURE, f.Create(false, false, stage)) << topology;
        EXPECT_EQ(nullptr, stage);
    }
}

TEST(GeometryStage, FormsByRenderCore)
{
    struct SCase
    {
        uint32_t core;
        bool made;
        bool gen45;
    };
    // Core 3 gets the base form, and cores 4 and 6 get the derived one. Cores 5 and 8 are refused,
    // so being above the lowest accepted core isn't enough to be accepted.
    for (const SCase& c : {SCase{3, true, false}, SCase{4, true, true}, SCase{6, true, true}, SCase{5, false, false},
                           SCase{8, false, false}})
    {
        SGeometryStageOptions options;
        options.renderCore = c.core;
        CGeometryStageFixture f(options);
        Declare(f, 0, 1);
        ASSERT_TRUE(f.Prepare("EMIT"));
        CGen4GeometryShaderDecomposer* stage = nullptr;
        EXPECT_EQ(c.made ? RETVAL_SUCCESS : RETVAL_FAILURE, f.Create(false, false, stage)) << c.core;
        // A dynamic_cast of a null pointer yields null, so the refused cores compare as false here
        // without a branch of their own.
        EXPECT_EQ(c.gen45, dynamic_cast<CGen4_5GeometryShaderDecomposer*>(stage) != nullptr) << c.core;
        // A new stage has all ones as its step value. For a refused core there is no stage to ask,
        // and the conditional compares the constant with itself.
        EXPECT_EQ(0xFFFFFFFFu, stage != nullptr ? stage->GetSVBIPostIncrementStepValue() : 0xFFFFFFFFu);
        CGen4GeometryShaderDecomposer::Delete(stage);
    }
}

TEST(GeometryStage, EmissionModes)
{
    struct SCase
    {
        uint32_t core;
        const char* listing;
        bool dynamic;
    };
    // What counts is whether the number of emissions so far is known at each emission. An emission
    // under IF or LOOP makes it unknown, and so does a CALL between two emissions. An IF that
    // holds only a MOV changes no count. The CALL case is repeated on cores 4 and 6 to cover the
    // derived form.
    const SCase cases[] = {
        {3, "EMIT\nEMIT", false},
        {3, "IF.nz r0.x\nEMIT\nENDIF", true},
        // Flow control between emissions leaves them static.
        {3, "EMIT\nIF.nz r0.x\nMOV o0, r1\nENDIF\nEMIT", false},
        {3, "LOOP\nEMIT\nENDLOOP", true},
        {3, "EMIT\nCALL 7\nEMIT", true},
        {4, "EMIT\nCALL 7\nEMIT", true},
        {6, "EMIT\nCALL 7\nEMIT", true},
    };
    for (const SCase& c : cases)
    {
        SGeometryStageOptions options;
        options.renderCore = c.core;
        CGeometryStageFixture f(options);
        Declare(f, 4, 8);
        ASSERT_TRUE(f.Prepare(c.listing)) << c.listing;
        CGen4GeometryShaderDecomposer* stage = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, f.Create(false, false, stage)) << c.listing;
        // The mode is read after the body has been decomposed. The return value is left unchecked,
        // since this test looks at the mode alone.
        stage->DecomposeFunction(f.Function(0), f.List());
        EXPECT_EQ(c.dynamic, stage->IsDynamicEmission()) << c.listing << " on " << c.core;
        CGen4GeometryShaderDecomposer::Delete(stage);
    }
}

TEST(GeometryStage, StaticPrimitiveCount)
{
    struct SCase
    {
        unsigned int topology;
        const char* listing;
        RETVAL result;
        unsigned int count;
    };
    // The case table stores raw pointers into these two strings, so both must stay alive and
    // unchanged while the table is in use.
    const std::string strip = Repeat("EMIT", 5) + "CUT";
    const std::string list = Repeat("EMIT", 6) + "EMIT_THEN_CUT";
    // Strips give vertices less the overlap, lists divide. Five strip vertices make 5 - 2 = 3
    // triangles; seven list vertices make 7 / 3 = 2 and drop one. A cut starts the count afresh:
    // the line strip has 1 + 2 = 3 lines, the line list 1 + 1 = 2.
    const SCase cases[] = {
        {12, strip.c_str(), RETVAL_SUCCESS, 3},
        {10, list.c_str(), RETVAL_SUCCESS, 2},
        {4, "EMIT\nEMIT\nCUT\nEMIT\nEMIT\nEMIT", RETVAL_SUCCESS, 3},
        {2, "EMIT\nEMIT\nEMIT\nCUT\nEMIT\nEMIT", RETVAL_SUCCESS, 2},
        {10, "EMIT\nIF.nz r0.x\nEMIT\nENDIF\nEMIT", RETVAL_FAILURE, 0},
        {10, "EMIT\nEMIT\nEMIT\nLOOP", RETVAL_FAILURE, 1},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f;
        Declare(f, c.topology, 16);
        ASSERT_TRUE(f.Build(c.listing)) << c.listing;
        EXPECT_EQ(c.result, f.Stage()->CalculateNumPrimitives(f.Function(0)->GetInstructionList())) << c.listing;
        // The count is checked after a failure too. It keeps the primitives completed before the
        // flow control that stopped the walk: none after one vertex, one triangle after three.
        EXPECT_EQ(c.count, f.Stage()->GetStaticPrimitiveCount()) << c.listing;
    }
}

TEST(GeometryStage, CountPrimitivesModeStopsBeforeThePrologOnEmissionInFlowControl)
{
    CGeometryStageFixture f;
    Declare(f, 10, 16);
    // The third argument of Build selects the count-primitives mode. That mode needs a static
    // primitive count, which an emission under IF can't give, so Run fails. The empty list shows
    // that the failure comes before anything has been appended.
    ASSERT_TRUE(f.Build("IF.nz r0.x\nEMIT\nENDIF", false, true));
    EXPECT_EQ(RETVAL_FAILURE, f.Run());
    EXPECT_EQ(0u, f.List()->GetInstructionCount());
}

// Static mode: emissions, primitive info and the end of the thread.

TEST(GeometryStage, BodyBelowOnePrimitiveIsOnlyPrologAndEndOfThread)
{
    struct SCase
    {
        unsigned int topology;
        unsigned int maximum;
    };
    // Each maximum is below the vertices of one primitive: 0 of 3, 1 of 2 and 0 of 1. No primitive
    // can be completed, so the body is left out whatever it contains.
    for (const SCase& c : {SCase{12, 0}, SCase{4, 1}, SCase{0, 0}})
    {
        CGeometryStageFixture f;
        Declare(f, c.topology, c.maximum);
        ASSERT_TRUE(f.Build("MOV o0, r1\nEMIT\nEMIT"));
        ASSERT_EQ(RETVAL_SUCCESS, f.Run());
        EXPECT_EQ(std::vector<std::string>{"urb 0 <- rU0,U1 off=0 complete eot"}, f.Lines("urb ")) << c.maximum;
        // The MOV in the body reads r1, which the listing would show as "rr1". Its absence proves
        // that the body was skipped and not merely its emissions.
        EXPECT_EQ(std::string::npos, f.Dump().find("rr1")) << "the body was decomposed";
        EXPECT_EQ(0u, f.Stage()->GetEmittedVertexCount());
    }
}

TEST(GeometryStage, StaticPointListPrimitiveInfoAndFlags)
{
    CGeometryStageFixture f;
    Declare(f, 0, 4);
    ASSERT_TRUE(f.Build(Repeat("EMIT", 3)));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    // The start bit is set on the first point only: 7 = 4 + 2 + 1, then 5 = 4 + 1. The end bit
    // stays on for each point.
    EXPECT_EQ((std::vector<unsigned int>{7, 5, 5}), PrimitiveInfos(f));
    // The letters stand for the words of the full lines below: c complete, u used, a allocate, e
    // eot. A write that allocates returns the next entry's handle in rU0,U1.x, which the following
    // write needs; the last write ends the thread and so asks for no new entry.
    EXPECT_EQ((std::vector<std::string>{"cua", "cua", "cue"}), WriteFlags(f));
    EXPECT_EQ((std::vector<std::string>{"urb 0 rU0,U1.x <- rV0 rV1 rS0 rU0,U1 rU0,U1 off=0 complete used allocate",
                                        "urb 0 rU0,U1.x <- rV0 rV1 rS0 rU0,U1 rU0,U1 off=0 complete used allocate",
                                        "urb 0 <- rV0 rV1 rS0 rU0,U1 off=0 complete used eot"}),
              f.Lines("urb "));
}

TEST(GeometryStage, StaticTriangleStripWithCut)
{
    CGeometryStageFixture f;
    Declare(f, 12, 6);
    ASSERT_TRUE(f.Build("EMIT\nEMIT\nEMIT\nCUT\nEMIT\nEMIT\nEMIT"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    // Type 5 gives 20, plus 2 at a start and 1 at an end. The third emission already carries the
    // end bit although the CUT is a later instruction, so the cut must be known before that vertex
    // is written. The fourth emission starts a strip again with 22.
    EXPECT_EQ((std::vector<unsigned int>{22, 20, 21, 22, 20, 21}), PrimitiveInfos(f));
    EXPECT_EQ((std::vector<std::string>{"cua", "cua", "cua", "cua", "cua", "cue"}), WriteFlags(f));
}

TEST(GeometryStage, MaximumEndsTheThreadAtItsLastVertex)
{
    // Four vertices of triangles: the fourth emission is the thread's last.
    CGeometryStageFixture f;
    Declare(f, 10, 4);
    ASSERT_TRUE(f.Build(Repeat("EMIT", 5)));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    const std::vector<std::string> flags = WriteFlags(f);
    // The fifth emission is still decomposed, so there are five writes. Only the first four are
    // compared, because the fourth already ends the thread.
    ASSERT_EQ(5u, flags.size());
    EXPECT_EQ((std::vector<std::string>{"cua", "cua", "cua", "cue"}), std::vector<std::string>(flags.begin(), flags.begin() + 4));
    const std::vector<unsigned int> infos = PrimitiveInfos(f);
    // Type 4 gives 16. In a list the third vertex completes a triangle without an end bit; that
    // bit comes with the thread's last vertex, 16 + 1 = 17.
    EXPECT_EQ((std::vector<unsigned int>{18, 16, 16, 17}), std::vector<unsigned int>(infos.begin(), infos.begin() + 4));
}

TEST(GeometryStage, FinalEmitThenCutIsOneLastVertex)
{
    // With stream output the cut would clear the since-cut count at run time; a final one is no cut.
    CGeometryStageFixture f;
    Declare(f, 12, 3);
    // An entry names the buffer slot, the output register and the component mask. {0, 0, 0xF}
    // streams all four components of o0 to buffer 0.
    f.StreamOutputOf({{0, 0, 0xF}});
    ASSERT_TRUE(f.Build("EMIT\nEMIT\nEMIT_THEN_CUT"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    EXPECT_EQ((std::vector<std::string>{"cua", "cua", "cue"}), WriteFlags(f));
    EXPECT_EQ((std::vector<unsigned int>{22, 20, 21}), PrimitiveInfos(f));
    // rPI.z is the since-cut count, which exists at run time only when something needs it. A write
    // of it here would mean that the final cut had been treated as a real one.
    EXPECT_EQ(0u, f.Lines("cp 0 rPI.z").size());
    EXPECT_FALSE(f.Stage()->IsDynamicEmission());
}

TEST(GeometryStage, EmitThenCutInsideTheStripCutsIt)
{
    CGeometryStageFixture f;
    Declare(f, 4, 8);
    ASSERT_TRUE(f.Build("EMIT\nEMIT_THEN_CUT\nEMIT\nEMIT"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    // Start, end (the cut), start, end with the thread's end.
    EXPECT_EQ((std::vector<unsigned int>{14, 13, 14, 13}), PrimitiveInfos(f));
    // The maximum of 8 isn't reached here. The fourth write ends the thread because no emission
    // follows it in the body.
    EXPECT_EQ((std::vector<std::string>{"cua", "cua", "cua", "cue"}), WriteFlags(f));
}

TEST(GeometryStage, WithoutVertexOutputOnlyTheEpilogWrites)
{
    CGeometryStageFixture f;
    Declare(f, 0, 4);
    // Bit 0 of the flags lets emissions write vertices. With it clear both EMITs leave no URB
    // write behind, but the thread must still end, so the epilog writes the header alone.
    f.Key().Flags = 0;
    ASSERT_TRUE(f.Build(Repeat("EMIT", 2)));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    EXPECT_EQ(std::vector<std::string>{"urb 0 <- rU0,U1 off=0 complete eot"}, f.Lines("urb "));
}

TEST(GeometryStage, StaticShaderWithoutEmissionStillEndsItsThread)
{
    // Vertex output but no emission: the epilog's header-only write ends the thread.
    CGeometryStageFixture f;
    Declare(f, 12, 4);
    ASSERT_TRUE(f.Build("MOV o0, r1"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    EXPECT_EQ(std::vector<std::string>{"urb 0 <- rU0,U1 off=0 complete eot"}, f.Lines("urb "));
}

TEST(GeometryStage, LoopBetweenStaticEmissionsLeavesNoEntryOpen)
{
    // The entry-complete channel exists in dynamic mode only: no test of it, no stray write, no
    // incomplete entry that the next vertex would overwrite.
    CGeometryStageFixture f;
    Declare(f, 12, 8);
    ASSERT_TRUE(f.Build("EMIT\nLOOP\nBREAK\nENDLOOP\nEMIT\nEMIT"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    ASSERT_FALSE(f.Stage()->IsDynamicEmission());
    EXPECT_EQ((std::vector<std::string>{"cua", "cua", "cue"}), WriteFlags(f));
    // In dynamic mode a "cmp 44" on rPI.w tests for an open entry. The loop holds no emission, so
    // the shader stays static and neither that test nor the rPI register may appear.
    EXPECT_EQ(0u, f.Lines("cmp 44").size());
    EXPECT_EQ(std::string::npos, f.Dump().find("rPI"));
}

// URB writes longer than one message.

struct SSplitCase
{
    const char* name;
    unsigned int outputs;
    // Registers of this case that are left undeclared. They take no slot in the entry, so the
    // outputs after them move up.
    std::vector<unsigned int> skipped;
    bool primitiveID;
    // Per message, highest first: its offset and data sources.
    std::vector<std::pair<unsigned int, std::vector<std::string>>> messages;
};

// The range includes both ends. Staging(0, 27, {5}) gives the 27 names rS0 to rS27 without rS5.
std::vector<std::string> Staging(unsigned int first, unsigned int last, const std::vector<unsigned int>& skipped = {})
{
    std::vector<std::string> names;
    for (unsigned int r = first; r <= last; ++r)
    {
        bool skip = false;
        for (unsigned int s : skipped)
        {
            skip = skip || s == r;
        }
        if (!skip)
        {
            names.push_back("rS" + std::to_string(r));
        }
    }
    return names;
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(GeometryStage, URBWriteSplitsTheEntryInLayoutOrder)
{
    const std::vector<std::string> header = {"rV0", "rV1"};
    // A message has room for 28 data sources beside the two header registers, and the vertex
    // header takes the first two slots. 26 outputs fill 28 slots and fit. 29 outputs need 31
    // slots: the offset counts pairs of slots, so the last 28 can't start at slot 3 and the split
    // moves up to slot 4. That is offset 2, where rS2 lies.
    const SSplitCase cases[] = {
        {"26 outputs", 26, {}, false, {{0, Joined(header, Staging(0, 25))}}},
        {"27 outputs", 27, {}, false, {{1, Staging(0, 26)}, {0, header}}},
        {"29 outputs", 29, {}, false, {{2, Staging(2, 28)}, {0, Joined(header, Staging(0, 1))}}},
        // The primitive ID after the vertex header: 29 slots, the final message only the header.
        {"26 outputs and the primitive ID", 26, {}, true,
         {{1, Joined({"rPID"}, Staging(0, 25))}, {0, header}}},
        // Output 5 undeclared: 27 declared outputs, 29 slots.
        {"a gap", 28, {5}, false, {{1, Staging(0, 27, {5})}, {0, header}}},
    };
    for (const SSplitCase& c : cases)
    {
        SGeometryStageOptions options;
        options.outputs = 30;
        CGeometryStageFixture f(options);
        f.Shader().DeclareOutputTopology(0);
        // With a maximum of one vertex the single emission is also the last, so its final message
        // must carry the end of the thread.
        f.Shader().DeclareMaxOutputVertexCount(1);
        for (unsigned int r = 0; r < c.outputs; ++r)
        {
            bool skip = false;
            for (unsigned int s : c.skipped)
            {
                skip = skip || s == r;
            }
            if (!skip)
            {
                f.Shader().DeclareOutput(r, SHADER_USAGE_TEXCOORD, r, SHADER_MASK_XYZW);
            }
        }
        // Bit 3 adds the primitive ID to the vertex. It takes the slot right after the header, so
        // rPID leads the message at offset 1 and the outputs follow it.
        f.Key().Flags = c.primitiveID ? 9 : 1;
        ASSERT_TRUE(f.Build("EMIT")) << c.name;
        ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << c.name;
        const std::vector<std::string> writes = f.Lines("urb ");
        ASSERT_EQ(c.messages.size(), writes.size()) << c.name;
        for (size_t m = 0; m < writes.size(); ++m)
        {
            // The messages run from the highest offset down to 0. Only the last may complete the
            // entry and end the thread, since nothing can be written to the entry after that.
            const bool last = m + 1 == writes.size();
            std::string expected = "urb 0 <-";
            for (const std::string& source : c.messages[m].second)
            {
                expected += " " + source;
            }
            expected += " rU0,U1 off=" + std::to_string(c.messages[m].first);
            expected += last ? " complete used eot" : " used";
            EXPECT_EQ(expected, writes[m]) << c.name << " message " << m;
            // The 2 counts the register pair rU0,U1, which goes with each message; the limit of 30
            // covers data and pair together.
            EXPECT_LE(c.messages[m].second.size() + 2, 30u) << c.name;
        }
    }
}

// Dynamic mode.

TEST(GeometryStage, DynamicPrimitiveInfoAtRunTime)
{
    CGeometryStageFixture f;
    Declare(f, 12, 5);
    ASSERT_TRUE(f.Build("IF.nz r0.x\nEMIT\nENDIF"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    ASSERT_TRUE(f.Stage()->IsDynamicEmission());
    const std::string dump = f.Dump();
    // Prolog: cleared, end cleared, start set, the topology (5) replaced, the entry complete, into the
    // header (the listing shows the partly written destinations as sources too).
    EXPECT_NE(std::string::npos, dump.find("cp 0 rPI #0x0\n"
                                           "gs 12 rPI.x <- rPI rPI #0xFFFFFFFE\n"
                                           "gs 11 rPI.x <- rPI rPI #0x2\n"
                                           "gs 12 rPI.x <- rPI rPI #0xFFFFFF83\n"
                                           "gs 11 rPI.x <- rPI rPI #0x14\n"
                                           "cp 0 rPI.w <- rPI #0x1\n"
                                           "join 30 rPI,PI1 <- rPI rPI1\n"
                                           "gs 13 rU0,U1.z <- rPI,PI1.xxxx rU0,U1 #0x0\n"
                                           "split rPI rPI1 <- rPI,PI1\n"))
        << dump;
    // Every emission counts in y and z; the strip ends at the maximum; the thread ends once y reaches it.
    EXPECT_NE(std::string::npos, dump.find("cp 31 rPI.yz <- rPI rPI #0x1\n")) << dump;
    // The run-time registers are x for the info, y for the vertices emitted, z for those since the
    // cut and w for a complete entry. Here y is compared with the maximum 5, and once it is
    // reached bit 0 of x marks the end of the strip. The sequence is expected twice.
    EXPECT_EQ(2u, CountOf(dump, "cmp 44 fF0 <- rPI.yyyy #0x5 c=3\nfc 34 <- fF0\ngs 11 rPI.x <- rPI rPI #0x1\n"))
        << dump;
    // A zero in w means an open entry. That branch completes the entry as used; the other ends the
    // thread with a write that isn't marked used. Only one of the two runs, so the thread ends
    // once.
    EXPECT_NE(std::string::npos, dump.find("cmp 44 fF0 <- rPI.wwww #0x0 c=2\nfc 34 <- fF0\n"
                                           "urb 0 <- rU0,U1 off=0 complete used eot\nfc 41\n"
                                           "urb 0 <- rU0,U1 off=0 complete eot\nfc 42\n"))
        << dump;
    // The emission inside the if leaves its entry open (written used, not complete, no new entry);
    // the run-time end and the epilog complete it when it still is.
    EXPECT_EQ((std::vector<std::string>{"u", "cue", "ce", "cue", "ce"}), WriteFlags(f));
    // The flag in w is cleared before the write that leaves the entry open. Code reached later,
    // inside or outside the IF, can then tell from w whether a vertex still waits to be completed.
    EXPECT_NE(std::string::npos, dump.find("cp 0 rPI.w <- rPI #0x0\ndm 19 rS0 <- ro0\nurb 0 <- rV0 rV1 rS0 rU0,U1 off=0 used\n"))
        << dump;
}

TEST(GeometryStage, DynamicSetters)
{
    CGeometryStageFixture f;
    Declare(f, 12, 5);
    ASSERT_TRUE(f.Build("IF.nz r0.x\nEMIT\nENDIF"));
    // Marks where the setters' own instructions begin, so the dump below leaves out whatever Build
    // had put in the list.
    const unsigned int first = f.List()->GetInstructionCount();
    CGen4GeometryShaderDecomposer& s = *f.Stage();
    // The type goes in with two steps: the mask 0xFFFFFF83 clears bits 2 to 6, then 15 * 4 = 0x3C
    // is set. Without the clearing, bits of an earlier type would mix with the new one. The start
    // and end setters touch a single bit each and need one instruction.
    ASSERT_EQ(RETVAL_SUCCESS, s.SetPrimType(15, f.List()));
    ASSERT_EQ(RETVAL_SUCCESS, s.SetPrimStart(true, f.List()));
    ASSERT_EQ(RETVAL_SUCCESS, s.SetPrimStart(false, f.List()));
    ASSERT_EQ(RETVAL_SUCCESS, s.SetPrimEnd(true, f.List()));
    ASSERT_EQ(RETVAL_SUCCESS, s.SetPrimEnd(false, f.List()));
    ASSERT_EQ(RETVAL_SUCCESS, s.SetUrbWriteComplete(false, f.List()));
    EXPECT_EQ("gs 12 rPI.x <- rPI #0xFFFFFF83\n"
              "gs 11 rPI.x <- rPI #0x3C\n"
              "gs 11 rPI.x <- rPI #0x2\n"
              "gs 12 rPI.x <- rPI #0xFFFFFFFD\n"
              "gs 11 rPI.x <- rPI #0x1\n"
              "gs 12 rPI.x <- rPI #0xFFFFFFFE\n"
              "cp 0 rPI.w #0x0\n",
              f.Dump(first));
}

} // namespace

namespace
{

// Stream output.

// The two sources of every streamed vertex buffer write after the first `skip` ones.
std::vector<std::string> WriteSources(const CGeometryStageFixture& f)
{
    std::vector<std::string> sources;
    for (const std::string& line : f.Lines("svb "))
    {
        const size_t from = line.find("<- ");
        const size_t to = line.find(" ctl=");
        // Cuts "rSV1 rh0.1" out of "svb 2 <- rSV1 rh0.1 ctl=001"; the 3 skips the arrow and its
        // space. A write without an arrow has no sources and gives an empty string, so the result
        // keeps one element per write.
        sources.push_back(from == std::string::npos ? "" : line.substr(from + 3, to - from - 3));
    }
    return sources;
}

TEST(GeometryStreamOutput, StaticStripWritesEveryCompleteTriangleWithItsWinding)
{
    CGeometryStageFixture f;
    Declare(f, 12, 8, 2);
    f.StreamOutputOf({{0, 1, 0xF}});
    ASSERT_TRUE(f.Build(Repeat("EMIT", 5)));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    // Emissions 3, 4 and 5: slots 0-1-2, 0-2-1, 0-1-2.
    EXPECT_EQ((std::vector<std::string>{"rSV0 rh0.1", "rSV0 rh1.1", "rSV0 rh2.1", "rSV0 rh0.1", "rSV0 rh2.1",
                                        "rSV0 rh1.1", "rSV0 rh0.1", "rSV0 rh1.1", "rSV0 rh2.1"}),
              WriteSources(f));
    // The first write follows the second emission's URB write.
    const std::string dump = f.Dump();
    EXPECT_EQ(2u, CountOf(dump.substr(0, dump.find("svb ")), "urb "));
    // Each write advances the index.
    EXPECT_EQ(9u, f.Lines("cp 31 rSV0.x <- rSV0.xxxx rSV0 #0x1").size());
    // The history shifts at every emission: oldest first, the newest takes the output.
    EXPECT_EQ(5u, CountOf(dump, "dm 19 rh0.1 <- rh1.1\ndm 19 rh1.1 <- rh2.1\ndm 19 rh2.1 <- rS1\n"));
}

TEST(GeometryStreamOutput, LineStripAndPointListWrite)
{
    struct SCase
    {
        unsigned int topology;
        size_t writes;
    };
    // Three emissions: a line strip writes a line at the second and third, a point list a point at each.
    for (const SCase& c : {SCase{4, 4}, SCase{0, 3}})
    {
        CGeometryStageFixture f;
        Declare(f, c.topology, 8, 2);
        f.StreamOutputOf({{0, 1, 0xF}});
        ASSERT_TRUE(f.Build(Repeat("EMIT", 3)));
        ASSERT_EQ(RETVAL_SUCCESS, f.Run());
        EXPECT_EQ(c.writes, f.Lines("svb ").size()) << c.topology;
    }
}

TEST(GeometryStreamOutput, BufferSlotsAndTheirDataPortIndices)
{
    CGeometryStageFixture f;
    Declare(f, 0, 1, 3);
    // Slots 0 and 2 are in use and slot 1 is not. The data port numbers the used buffers without
    // gaps, so slot 2 has svbi=1, while its register keeps the slot number as rSV2.
    f.StreamOutputOf({{0, 1, 0xF}, {2, 2, 0x4}});
    ASSERT_TRUE(f.Build("EMIT"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    EXPECT_EQ((std::vector<std::string>{"gs 3 rSV0,SV0' <- rH0,H1 svbi=0 dw=4", "gs 3 rSV2,SV2' <- rH0,H1 svbi=1 dw=4"}),
              f.Lines("gs 3 "));
    EXPECT_EQ((std::vector<std::string>{"gs 4 <- rH0,H1 rSV0,SV0' svbi=0 dw=1", "gs 4 <- rH0,H1 rSV2,SV2' svbi=1 dw=1"}),
              f.Lines("gs 4 "));
    // Component z of output 2 reaches x through the swizzle.
    EXPECT_EQ(std::vector<std::string>{"rSV0 rh0.1 rSV2 rh0.2.zwzw"}, WriteSources(f));
    EXPECT_EQ(1u, f.Lines("cp 31 rSV2.x <- rSV2.xxxx rSV2 #0x1").size());
    // The room check of both buffers: index plus one vertex against channel b of the highest indices.
    const std::string dump = f.Dump();
    // The highest indices are found by slot number and not by data-port number: slot 2 is checked
    // against channel z, not y. A point adds one vertex, hence the step of 1.
    EXPECT_NE(std::string::npos, dump.find("cp 31 rG1 <- rSV0 #0x1\ncmp 44 fF0 <- rG1.xxxx rMAXSV.xxxx c=1\n"
                                           "cp 31 rW0 <- fF0 rW0 rW0 #0x1\n"
                                           "cp 31 rG1 <- rSV2 #0x1\ncmp 44 fF0 <- rG1.xxxx rMAXSV.zzzz c=1\n"))
        << dump;
}

TEST(GeometryStreamOutput, EntriesWithoutRegistersWriteWithoutSources)
{
    CGeometryStageFixture f;
    Declare(f, 0, 2, 2);
    // A register of 0xFFFFFFFF marks an entry with no output behind it. The vertex still produces
    // its write, one per emission and not one per entry, but with no sources, and the buffer index
    // isn't advanced.
    f.StreamOutputOf({{0, 0xFFFFFFFFu, 0xF}, {0, 0xFFFFFFFFu, 0x1}});
    ASSERT_TRUE(f.Build("EMIT\nEMIT"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    EXPECT_EQ((std::vector<std::string>{"svb 2 ctl=000", "svb 2 ctl=000"}), f.Lines("svb "));
    EXPECT_EQ(0u, f.Lines("cp 31 rSV0.x").size());
}

TEST(GeometryStreamOutput, SVBIPayloadFlagOfTheGeneration45Form)
{
    struct SCase
    {
        bool streamOutput;
        bool countPrimitives;
        bool workaround;
        uint32_t drawTopology;
        unsigned int inputPrimitive;
        bool payload;
    };
    // The payload index is used when there is stream output outside the count-primitives mode,
    // unless the workaround is on and the draw topology or input primitive calls for the data
    // port. With the workaround on, topology 3 with input 1 is excluded, but topology 3 with input
    // 0 and topology 4 with input 1 are not.
    const SCase cases[] = {
        {true, false, false, 3, 1, true},  {false, false, false, 3, 1, false}, {true, true, false, 3, 1, false},
        {true, false, true, 3, 1, false},  {true, false, true, 8, 6, false},   {true, false, true, 8, 2, false},
        {true, false, true, 3, 5, false},  {true, false, true, 3, 0, true},    {true, false, true, 4, 1, true},
        {true, false, true, 35, 1, true},
    };
    for (const SCase& c : cases)
    {
        SGeometryStageOptions options;
        options.renderCore = 4;
        CGeometryStageFixture f(options);
        Declare(f, 0, 1, 2);
        f.Shader().DeclareInputPrimitive(c.inputPrimitive);
        if (c.streamOutput)
        {
            f.StreamOutputOf({{1, 1, 0xF}});
        }
        if (c.workaround)
        {
            f.GlobalData().SetWorkaround(19, 1);
        }
        // The draw topology is split over two key bytes. 35 is 0x23: its low half 3 goes into the
        // upper bits of Byte173 and the 2 into Byte174. Were the upper part lost, 35 would read as
        // 3 and the last case would wrongly lose its payload flag.
        f.Key().Byte173 = uint8_t((c.drawTopology & 0xF) << 4);
        f.Key().Byte174 = uint8_t(c.drawTopology >> 4);
        ASSERT_TRUE(f.Build("EMIT", false, c.countPrimitives));
        const auto* form = dynamic_cast<const CGen4_5GeometryShaderDecomposer*>(f.Stage());
        // The flag exists only in the derived form, which core 4 gives, so a missing form must
        // stop the test before it is dereferenced.
        ASSERT_NE(nullptr, form);
        EXPECT_EQ(c.payload, form->GetSVBIPayload()) << c.drawTopology << " " << c.inputPrimitive;
        ASSERT_EQ(RETVAL_SUCCESS, f.Run());
        if (c.streamOutput && !c.countPrimitives)
        {
            // The payload index, or the data-port read; the write's third control flag follows the flag.
            EXPECT_EQ(c.payload ? 1u : 0u, f.Lines("cp 6 rSV1.x <- rSP0.xxxx").size());
            EXPECT_EQ(c.payload ? 0u : 1u, f.Lines("gs 3 ").size());
            EXPECT_EQ(std::vector<std::string>{c.payload ? "svb 2 <- rSV1 rh0.1 ctl=001" : "svb 2 <- rSV1 rh0.1 ctl=000"},
                      f.Lines("svb "));
        }
    }
}

TEST(GeometryStreamOutput, CountPrimitivesModeIndexIsPayloadTimesTheVerticesOfAThread)
{
    SGeometryStageOptions options;
    options.renderCore = 6;
    CGeometryStageFixture f(options);
    Declare(f, 12, 8, 2);
    // Slots 0 and 3 are the first and second buffers declared. They therefore take channels x and
    // y of the payload and the data-port numbers 0 and 1, whatever their slot numbers are.
    f.StreamOutputOf({{0, 1, 0xF}, {3, 1, 0x1}});
    ASSERT_TRUE(f.Build(Repeat("EMIT", 5), false, true));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    // Three triangles of three vertices: 9 (0x9) times the payload index of the slot's declared number;
    // the low half of the product lands in the first register of the pair.
    EXPECT_EQ((std::vector<std::string>{"cp 33 rSV0'.x rSV0.x <- rSP0.xxxx rSV0' rSV0 #0x9",
                                        "cp 33 rSV3'.x rSV3.x <- rSP0.yyyy rSV3' rSV3 #0x9"}),
              f.Lines("cp 33 "));
    EXPECT_EQ((std::vector<std::string>{"gs 4 <- rH0,H1 rSV0,SV0' svbi=0 tid dw=1", "gs 4 <- rH0,H1 rSV3,SV3' svbi=1 tid dw=1"}),
              f.Lines("gs 4 "));
}

// Vertex header and primitive ID, as listings.

TEST(GeometryVertexHeader, GeneratedShaderCopiesTheHeaderOfItsInputVertex)
{
    CGeometryStageFixture f;
    Declare(f, 10, 3);
    // A key without a geometry shader stands for a generated one. Emission n then takes both
    // header registers from input vertex n, so three emissions read vertices 0, 1 and 2 in order.
    f.Key().GeometryShader = 0;
    ASSERT_TRUE(f.Build(Repeat("EMIT", 3)));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    EXPECT_EQ((std::vector<std::string>{"dm 19 rV0 <- rIH0", "dm 19 rV1 <- rIP0", "dm 19 rV0 <- rIH1", "dm 19 rV1 <- rIP1",
                                        "dm 19 rV0 <- rIH2", "dm 19 rV1 <- rIP2"}),
              f.Lines("dm 19 rV"));
    EXPECT_EQ(0u, f.Lines("cp 52").size());
}

TEST(GeometryVertexHeader, OneClipDistanceRegisterDefinesItsPartner)
{
    // Clip distances in x and z of one register: the pair is defined by an init, the mask is 0b0101.
    CGeometryStageFixture f;
    Declare(f, 0, 1, 1);
    // Combining two enumerators yields an integer, so the mask has to be converted back to its
    // enum type.
    f.Shader().DeclareOutput(1, SHADER_USAGE_CLIP_DISTANCE, 0, SHADER_MASK(SHADER_MASK_X | SHADER_MASK_Z));
    ASSERT_TRUE(f.Build("EMIT"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    const std::string dump = f.Dump();
    // The join takes two registers, but only o1 holds clip distances. The init defines rS1 so that
    // the join doesn't read an undefined register. The mask 0x5 has bits 0 and 2 for x and z,
    // which keeps the undeclared components out of rV0.w.
    EXPECT_NE(std::string::npos, dump.find("dm 19 rS0 <- ro1\ninit rS1\njoin 30 rW0,W1 <- rS0 rS1\n"
                                           "gs 14 fF0 <- rW0,W1 #0x0\nsplit rW0 rW1 <- rW0,W1\ngs 9 rW0 <- fF0\n"
                                           "cp 22 rW0 <- rW0\ngs 12 rV0.w <- rW0.xxxx rV0 #0x5\n"))
        << dump;
}

TEST(GeometryVertexHeader, ThirdClipDistanceRegisterFails)
{
    CGeometryStageFixture f;
    Declare(f, 0, 1, 1);
    for (unsigned int r = 1; r <= 3; ++r)
    {
        // The clip test works on one pair of registers, so a third has no place. Build still
        // succeeds; the failure comes from Run, when the header is made.
        f.Shader().DeclareOutput(r, SHADER_USAGE_CLIP_DISTANCE, r, SHADER_MASK_X);
    }
    ASSERT_TRUE(f.Build("EMIT"));
    EXPECT_EQ(RETVAL_FAILURE, f.Run());
}

TEST(GeometryVertexHeader, FailedOutputLoadsAreReturned)
{
    // Out of memory at any allocation of the header: never success with a copy missing.
    for (SHADER_USAGE usage : {SHADER_USAGE_RENDER_TARGET_ARRAY_INDEX, SHADER_USAGE_VIEWPORT_ARRAY_INDEX,
                               SHADER_USAGE_CLIP_DISTANCE})
    {
        CGeometryStageFixture f;
        Declare(f, 0, 1, 1);
        f.Shader().DeclareOutput(1, usage, 0, SHADER_MASK_X);
        ASSERT_TRUE(f.Build("EMIT"));
        unsigned int failed = 0;
        // Each round fails the n-th allocation, which walks the failure through the whole header.
        // The bound of 200 only stops a loop that never runs out of allocations.
        for (uint64_t n = 1; n < 200; ++n)
        {
            RETVAL result = RETVAL_SUCCESS;
            bool fired = false;
            {
                const uint64_t start = kSTD::GetAllocationCount();
                kSTD::SetAllocationFailure(n);
                result = f.Stage()->CreateVertexHeader(f.List(), 0);
                // Counts the allocations made since the failure was armed. With five in the call,
                // n = 5 fires and n = 6 does not, which means that each of them has had its turn.
                fired = kSTD::GetAllocationCount() - start >= n;
                // The failure is disarmed before the checks, so that it can't hit an allocation
                // made outside the call under test.
                kSTD::SetAllocationFailure(0);
            }
            if (!fired)
            {
                break;
            }
            ++failed;
            // Only the low 16 bits are compared, so the upper half of the result may differ
            // between the places that fail.
            EXPECT_EQ(RETVAL_OUT_OF_MEMORY, result & 0xFFFFu) << usage << " allocation " << n;
        }
        // Guards against an empty pass: if the loop ended at once, nothing above would have been
        // checked.
        EXPECT_GT(failed, 3u) << usage;
    }
}

struct SPrimitiveIDCase
{
    unsigned int input;
    uint8_t keyFlags;
    const char* expected;
};

TEST(GeometryPrimitiveID, PickedByTheInputPrimitive)
{
    // Inputs 0, 1 and 3 have a fixed vertex to read from. Input 2 depends on the key: flags 9
    // select between vertices 1 and 2 by comparing their IDs, while flags 1 compare the low five
    // bits of the header's z with 0xD. Flags 3 add a fallback for input 3: an ID of zero is
    // replaced by a value read through the data port.
    const SPrimitiveIDCase cases[] = {
        {0, 1, "dm 19 rPID <- rIPID0\n"},
        {1, 1, "dm 19 rPID <- rIPID1\n"},
        {2, 9, "cmp 43 fF0 <- rIPID1 rIPID2 c=3\ncp 82 rPID <- fF0 rIPID1 rIPID2\n"},
        {2, 1,
         "gs 12 rW0,W1 <- rH0,H1.zzzz #0x1F\nsplit rW0 rW1 <- rW0,W1\ncmp 44 fF0 <- rW0 #0xD c=2\nfc 34 <- fF0\n"
         "dm 19 rPID <- rIPID1\nfc 41\ndm 19 rPID <- rIPID2\nfc 42\n"},
        {3, 1, "dm 19 rPID <- rIPID2\n"},
        {3, 3,
         "cmp 44 fF0 <- rIPID2 #0x0 c=2\nfc 34 <- fF0\ndm 19 rPID <- rIPID2\nfc 41\n"
         "gs 7 rPID,PID1 <- rH0,H1 svbi=0 dw=4\nsplit rPID rPID1 <- rPID,PID1\nfc 42\n"},
        {4, 1, "cmp 43 fF0 <- rIPID2 rIPID4 c=3\ncp 82 rPID <- fF0 rIPID2 rIPID4\n"},
    };
    for (const SPrimitiveIDCase& c : cases)
    {
        CGeometryStageFixture f;
        Declare(f, 0, 1);
        f.Shader().DeclareInputPrimitive(c.input);
        f.Key().Flags = c.keyFlags;
        ASSERT_TRUE(f.Build("EMIT"));
        // The method is called directly and not through Run, so the whole dump is its own work and
        // can be compared exactly.
        ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->OutputPrimitiveID(f.List())) << c.input;
        EXPECT_EQ(c.expected, f.Dump()) << c.input;
    }
}

TEST(GeometryPrimitiveID, CountPrimitivesModeReadsItsOwnPayloadHeader)
{
    CGeometryStageFixture f;
    Declare(f, 0, 1);
    // Input 2 is chosen because its selection reads the payload header. In this mode the header is
    // rCP0,CP1 in place of rH0,H1.
    f.Shader().DeclareInputPrimitive(2);
    ASSERT_TRUE(f.Build("EMIT", false, true));
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage()->OutputPrimitiveID(f.List()));
    EXPECT_EQ(1u, f.Lines("gs 12 rW0,W1 <- rCP0,CP1.zzzz #0x1F").size());
}

TEST(GeometryPrimitiveID, InputPrimitivesWithoutAnIDFailTheProlog)
{
    for (unsigned int input : {5u, 6u})
    {
        CGeometryStageFixture f;
        Declare(f, 0, 1);
        f.Shader().DeclareInputPrimitive(input);
        // Declaring the primitive ID makes the prolog ask for it. Inputs 5 and 6 offer no vertex
        // to take it from, so Run has to fail, although Build accepts the shader.
        f.Shader().DeclarePrimitiveID();
        ASSERT_TRUE(f.Build("EMIT"));
        EXPECT_EQ(RETVAL_FAILURE, f.Run()) << input;
    }
}

TEST(GeometryPrimitiveID, WriteBackAtTheLastVertex)
{
    CGeometryStageFixture f;
    Declare(f, 0, 1);
    f.Shader().DeclarePrimitiveID();
    // Bit 1 allows the write-back. The maximum of 1 makes the only emission the last vertex, where
    // the ID plus one is stored through the data port.
    f.Key().Flags = 3;
    ASSERT_TRUE(f.Build("EMIT"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    const std::string dump = f.Dump();
    EXPECT_NE(std::string::npos, dump.find("cp 31 rW0.x <- rPID rW0 #0x1\njoin 30 rW0,W1 <- rW0 rW1\n"
                                           "gs 8 rW0,W1 <- rH0,H1 rW0,W1 svbi=0 dw=4\nsplit rW0 rW1 <- rW0,W1\n"))
        << dump;
    // Without the write-back flag it is refused.
    CGeometryStageFixture g;
    Declare(g, 0, 1);
    ASSERT_TRUE(g.Build("EMIT"));
    EXPECT_EQ(RETVAL_FAILURE, g.Stage()->WritePrimitiveID(true, g.List()));
    // The refusal must come before anything is appended, so that the caller's list stays
    // unchanged.
    EXPECT_EQ(0u, g.List()->GetInstructionCount());
}

TEST(GeometryCopyShader, PassesThePayloadOnAsAPoint)
{
    SGeometryStageOptions options;
    // The four payload registers are the ones passed on after the vertex header: rH0, rH1, rIH0
    // and rIP0.
    options.payloadRegisters = 4;
    CGeometryStageFixture f(options);
    Declare(f, 12, 3);
    f.StreamOutputOf({{0, 1, 0xF}});
    ASSERT_TRUE(f.Build("EMIT\nEMIT\nEMIT", true));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    // The info 7 is type 1 with start and end set, a complete point, even though the shader
    // declares topology 12. The three EMITs of the body don't count either: there is a single URB
    // write, and it ends the thread.
    const std::vector<std::string> tail = {"svb 2 ctl=001", "gs 10 rU0,U1.z <- rU0,U1 #0x7",
                                           "urb 0 <- rV0 rV1 rH0 rH1 rIH0 rIP0 rU0,U1 off=0 complete used eot"};
    const std::vector<std::string> all = LinesStarting(f.Dump(), "");
    // At least three lines are needed, or stepping back three from the end would leave the vector.
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(tail, std::vector<std::string>(all.end() - 3, all.end()));
    EXPECT_EQ(1u, f.Lines("urb ").size());
}

} // namespace

// The buffered-vertex geometry stage decomposer of render core 7: the replay of static strips and
// point lists with their primitive info and URB flags, the epilog label and its jump, the cut bits,
// the vertex buffer addresses of the four buffering modes, the URB message split, FF_SYNC and the
// stream output of the replay, read from the listing of what it appends.
#include "GHAL3D/decomposer/Gen5_75GeometryShaderDecomposer.h"
#include "GHAL3D/lir/instructions/Gen4GSURBInstruction.h"
#include "tests/decomposer/support/GeometryStageFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

SGeometryStageOptions Core7(bool scratch = false, unsigned int outputs = 4)
{
    SGeometryStageOptions options;
    options.renderCore = 7;
    options.bufferInScratch = scratch;
    options.outputs = outputs;
    options.pool = outputs + 4 > 8 ? outputs + 4 : 8;
    return options;
}

void Declare(CGeometryStageFixture& f, unsigned int topology, unsigned int maximum, unsigned int outputs = 1)
{
    f.DeclareShader(topology, maximum, outputs);
}

CGen5_75GeometryShaderDecomposer& Stage(const CGeometryStageFixture& f)
{
    auto* stage = dynamic_cast<CGen5_75GeometryShaderDecomposer*>(f.Stage());
    if (stage == nullptr)
    {
        ADD_FAILURE() << "render core 7 did not make the buffered-vertex form";
        std::abort();
    }
    return *stage;
}

std::string Repeat(const std::string& line, unsigned int n)
{
    std::string text;
    for (unsigned int k = 0; k < n; ++k)
    {
        text += line + "\n";
    }
    return text;
}

// The listing's lines in order.
std::vector<std::string> AllLines(const CGeometryStageFixture& f)
{
    return f.AllLines();
}

size_t Position(const std::vector<std::string>& lines, const std::string& line, size_t from = 0)
{
    const auto found = std::find(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(), line);
    return found == lines.end() ? std::string::npos : static_cast<size_t>(found - lines.begin());
}

size_t Count(const std::vector<std::string>& lines, const std::string& part)
{
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

// Each URB write (not FF_SYNC) as "registers@offset", the registers its message sends (the data
// and the two header registers, not the sources added after).
std::vector<std::string> Messages(const CGeometryStageFixture& f)
{
    std::vector<std::string> messages;
    for (unsigned int k = 0; k < f.List()->GetInstructionCount(); ++k)
    {
        const auto* urb = dynamic_cast<const CGen4GSURBInstruction*>(f.List()->GetInstruction(k));
        if (urb == nullptr || urb->GetOpcode() != GEN4_GSIL_URB_WRITE)
        {
            continue;
        }
        unsigned int registers = 0;
        for (unsigned int s = 0; s < urb->m_RegSourceCount - urb->m_AddedSourceCount; ++s)
        {
            registers += urb->m_pSourceSize[urb->RegSource(s)];
        }
        messages.push_back(std::to_string(registers) + "@" + std::to_string(urb->GetURBOffset()));
    }
    return messages;
}

// The history sources of every streamed vertex buffer write, one "h<slot>" per pair, joined.
std::vector<std::string> StreamedSlots(const CGeometryStageFixture& f)
{
    std::vector<std::string> writes;
    for (const std::string& line : f.Lines("svb "))
    {
        std::string slots;
        for (size_t at = line.find(" rh"); at != std::string::npos; at = line.find(" rh", at + 1))
        {
            slots += line.substr(at + 3, 1);
        }
        writes.push_back(slots);
    }
    return writes;
}

std::vector<std::string> ControlFlags(const CGeometryStageFixture& f)
{
    std::vector<std::string> flags;
    for (const std::string& line : f.Lines("svb "))
    {
        flags.push_back(line.substr(line.find("ctl=") + 4, 3));
    }
    return flags;
}

} // namespace

TEST(Gen5_75GeometryStage, RenderCore7MakesTheBufferedForm)
{
    CGeometryStageFixture f(Core7());
    Declare(f, 12, 8);
    ASSERT_TRUE(f.Build("EMIT"));
    EXPECT_FALSE(Stage(f).IsBufferedInScratch());
    EXPECT_EQ(8u, Stage(f).GetCutBitCount());
    EXPECT_EQ(0xFFFFFFFFu, Stage(f).GetSVBIPostIncrementStepValue());
    EXPECT_EQ(RETVAL_SUCCESS, Stage(f).ReadStatistics(f.List()));
    EXPECT_EQ(0u, f.List()->GetInstructionCount());
    CGeometryStageFixture scratch(Core7(true));
    Declare(scratch, 12, 8);
    ASSERT_TRUE(scratch.Build("EMIT"));
    EXPECT_TRUE(Stage(scratch).IsBufferedInScratch());
}

// Static replay: the primitive info of each URB write and its flags.
TEST(Gen5_75GeometryStage, StaticReplayGivesStripBoundariesAndEndsTheThread)
{
    struct SCase
    {
        const char* name;
        unsigned int topology;
        const char* body;
        std::vector<unsigned int> cutBits;
        std::vector<unsigned int> infos;
        std::vector<std::string> flags;
    };
    const SCase cases[] = {
        // The cut after vertex 2 ends the first strip; the last vertex ends the thread itself.
        {"strip with a cut", 12, "EMIT\nEMIT\nEMIT\nCUT\nEMIT\nEMIT\nEMIT", {2},
         {22, 20, 21, 22, 20, 21}, {"cua", "cua", "cua", "cua", "cua", "cue"}},
        // Points: start on the first write, end on the last, which ends the thread.
        {"points", 0, "EMIT\nEMIT\nEMIT", {}, {6, 4, 5}, {"cua", "cua", "cue"}},
        // A cut after the final vertex: a strip end, then the header-only end of the thread.
        {"cut after the last vertex", 12, "EMIT\nEMIT\nEMIT\nCUT", {2}, {22, 20, 21, 22},
         {"cua", "cua", "cua", "ce"}},
        // A cut before the first emission records nothing.
        {"cut before the first vertex", 12, "CUT\nEMIT\nEMIT\nEMIT", {}, {22, 20, 21}, {"cua", "cua", "cue"}},
        {"emit then cut", 12, "EMIT\nEMIT\nEMIT_THEN_CUT\nEMIT", {2}, {22, 20, 21, 23},
         {"cua", "cua", "cua", "cue"}},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f(Core7());
        Declare(f, c.topology, 8);
        ASSERT_TRUE(f.Build(c.body)) << c.name;
        ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << c.name;
        EXPECT_FALSE(f.Stage()->IsDynamicEmission()) << c.name;
        std::vector<unsigned int> bits;
        for (unsigned int v = 0; v < Stage(f).GetCutBitCount(); ++v)
        {
            if (Stage(f).IsCutBitSet(v))
            {
                bits.push_back(v);
            }
        }
        EXPECT_EQ(c.cutBits, bits) << c.name;
        EXPECT_EQ(c.infos, f.PrimitiveInfos()) << c.name;
        EXPECT_EQ(c.flags, f.WriteFlags()) << c.name;
        EXPECT_EQ(1u, f.Lines("urb 1 ").size()) << c.name;
    }
}

TEST(Gen5_75GeometryStage, ExactlyTheMaximumPutsTheEpilogAfterTheLastEmission)
{
    CGeometryStageFixture f(Core7());
    Declare(f, 12, 3);
    ASSERT_TRUE(f.Build("EMIT\nEMIT\nEMIT\nMOV r1, l(1, 2, 3, 4)"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    const std::vector<std::string> lines = AllLines(f);
    const size_t label = Position(lines, "label 43690");
    ASSERT_NE(std::string::npos, label);
    // The last vertex's store, then the epilog; the instruction after the emission follows it.
    EXPECT_EQ("dm 19 rBO2 <- rS0", lines[label - 1]);
    EXPECT_EQ(1u, Count(lines, "label 43690"));
    EXPECT_EQ(1u, f.Lines("urb 1 ").size());
    const size_t last = Position(lines, "urb 0 <- rBH6 rBH7 rBH8 rBH8 rBO2 rU0,U1 off=0 complete used eot");
    ASSERT_NE(std::string::npos, last);
    EXPECT_EQ(std::string::npos, Position(lines, "urb 0 <- rU0,U1 off=0 complete eot"));
    bool moved = false;
    for (size_t k = last + 1; k < lines.size(); ++k)
    {
        moved = moved || lines[k].find("rr1") != std::string::npos;
    }
    EXPECT_TRUE(moved) << f.Dump();
    EXPECT_EQ((std::vector<unsigned int>{22, 20, 21}), f.PrimitiveInfos());
}

TEST(Gen5_75GeometryStage, DynamicEmissionJumpsToTheEpilogLabelBelowTheInstructionLimit)
{
    struct SCase
    {
        unsigned int instructions;
        bool jump;
    };
    for (const SCase& c : {SCase{3, true}, SCase{8191, true}, SCase{8192, false}})
    {
        CGeometryStageFixture f(Core7());
        Declare(f, 12, 4);
        ASSERT_TRUE(f.Build(Repeat("MOV r1, r2", c.instructions - 3) + "IF.nz r0.x\nEMIT\nENDIF"))
            << c.instructions;
        ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << c.instructions;
        ASSERT_TRUE(f.Stage()->IsDynamicEmission());
        const std::vector<std::string> lines = AllLines(f);
        if (c.jump)
        {
            const size_t jump = Position(lines, "fc 55 #43690");
            const size_t label = Position(lines, "label 43690");
            ASSERT_NE(std::string::npos, jump) << c.instructions;
            ASSERT_NE(std::string::npos, label) << c.instructions;
            EXPECT_LT(jump, label);
            // The label opens the epilog: the split before the FF_SYNC.
            EXPECT_EQ("split rU0 rU1 <- rU0,U1", lines[label + 1]);
            EXPECT_EQ(1u, f.Lines("urb 1 ").size()) << c.instructions;
        }
        else
        {
            EXPECT_EQ(0u, Count(lines, "43690")) << c.instructions;
            // One whole epilog in the branch of the maximum, another at the end of the main function.
            EXPECT_EQ(2u, f.Lines("urb 1 ").size()) << c.instructions;
            EXPECT_EQ(2u, f.Lines("urb 0 <- rU0,U1 off=0 complete eot").size()) << c.instructions;
        }
    }
}

TEST(Gen5_75GeometryStage, DynamicEmissionAndCutKeepTheControlData)
{
    CGeometryStageFixture f(Core7());
    Declare(f, 12, 4);
    ASSERT_TRUE(f.Build("IF.nz r0.x\nEMIT\nCUT\nENDIF"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    const std::vector<std::string> lines = AllLines(f);
    // The prolog: control data cleared and joined, the byte masks, the primitive count.
    EXPECT_NE(std::string::npos, Position(lines, "join 30 rCD0,CD1,CD2,CD3,CD4,CD5,CD6,CD7 <- rCD0 rCD1 rCD2 rCD3 rCD4 "
                                                 "rCD5 rCD6 rCD7"));
    EXPECT_NE(std::string::npos, Position(lines, "cp 0 rBM.x <- rBM #0x8040201"));
    EXPECT_NE(std::string::npos, Position(lines, "cp 0 rBM.y <- rBM #0x80402010"));
    EXPECT_NE(std::string::npos, Position(lines, "cp 1 rPC #0x0"));
    // The emission counts a strip's primitive once it has three vertices.
    const size_t count = Position(lines, "cmp 44 fF0 <- rPI.zzzz #0x3 c=3");
    ASSERT_NE(std::string::npos, count) << f.Dump();
    EXPECT_EQ("fc 34 <- fF0", lines[count + 1]);
    EXPECT_EQ("cp 31 rPC.x <- rPC rPC #0x1", lines[count + 2]);
    EXPECT_EQ("fc 42", lines[count + 3]);
    // The maximum: the bit of the vertex just emitted, then the jump.
    const size_t maximum = Position(lines, "cmp 44 fF0 <- rPI.yyyy #0x4 c=3");
    ASSERT_NE(std::string::npos, maximum);
    EXPECT_EQ("cp 30 rW0 <- rPI.yyyy #0xFFFFFFFF", lines[maximum + 2]);
    EXPECT_EQ("gsd 17 rCD0,CD1,CD2,CD3,CD4,CD5,CD6,CD7 <- rW0 rCD0,CD1,CD2,CD3,CD4,CD5,CD6,CD7 rBM #0",
              lines[maximum + 3]);
    EXPECT_EQ("fc 55 #43690", lines[maximum + 4]);
    // The cut: the strip restarts, and the bit of the last vertex only when one was emitted.
    const size_t cut = Position(lines, "cp 0 rPI.z <- rPI #0x0");
    ASSERT_NE(std::string::npos, cut);
    EXPECT_EQ("cmp 44 fF0 <- rPI.yyyy #0x0 c=1", lines[cut + 1]);
    EXPECT_EQ("fc 34 <- fF0", lines[cut + 2]);
    EXPECT_EQ("cp 30 rW0 <- rPI.yyyy #0xFFFFFFFF", lines[cut + 3]);
    EXPECT_EQ(lines[maximum + 3], lines[cut + 4]);
    EXPECT_EQ("fc 42", lines[cut + 5]);
}

TEST(Gen5_75GeometryStage, DynamicPointListCountsEveryEmission)
{
    CGeometryStageFixture f(Core7());
    Declare(f, 0, 4);
    ASSERT_TRUE(f.Build("IF.nz r0.x\nEMIT\nENDIF"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    const std::vector<std::string> lines = AllLines(f);
    const size_t emitted = Position(lines, "cp 31 rPI.yz <- rPI rPI #0x1");
    ASSERT_NE(std::string::npos, emitted) << f.Dump();
    EXPECT_EQ("cp 31 rPC.x <- rPC rPC #0x1", lines[emitted + 1]);
    EXPECT_EQ(0u, Count(lines, "cmp 44 fF0 <- rPI.zzzz"));
}

// Where vertex 2 of a shader with two outputs and the vertex header goes (s = 5 registers).
TEST(Gen5_75GeometryStage, StaticVertexBufferAddresses)
{
    {
        CGeometryStageFixture f(Core7());
        Declare(f, 12, 4, 2);
        ASSERT_TRUE(f.Build("EMIT\nEMIT\nEMIT"));
        ASSERT_EQ(RETVAL_SUCCESS, f.Run());
        const std::vector<std::string> lines = AllLines(f);
        for (const char* line : {"dm 19 rBH6 <- rV0", "dm 19 rBH7 <- rV1", "dm 19 rBH8 <- rNDC", "dm 19 rBO4 <- rS0",
                                 "dm 19 rBO5 <- rS1"})
        {
            EXPECT_EQ(1u, Count(lines, line)) << line;
        }
        // The replay of vertex 2 fills staging registers 0 to 4 in record order.
        const size_t replay = Position(lines, "dm 19 rS0 <- rBH6");
        ASSERT_NE(std::string::npos, replay) << f.Dump();
        EXPECT_EQ((std::vector<std::string>{"dm 19 rS0 <- rBH6", "dm 19 rS1 <- rBH7", "dm 19 rS2 <- rBH8",
                                            "dm 19 rS3 <- rBO4", "dm 19 rS4 <- rBO5"}),
                  std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(replay),
                                           lines.begin() + static_cast<std::ptrdiff_t>(replay) + 5));
    }
    {
        CGeometryStageFixture f(Core7(true));
        Declare(f, 12, 4, 2);
        ASSERT_TRUE(f.Build("EMIT\nEMIT\nEMIT"));
        // The vertex buffer starts after the output area: B = 3 + 2.
        f.Table()->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch] = 3;
        f.Table()->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedOutputScratch] = 2;
        ASSERT_EQ(RETVAL_SUCCESS, f.Run());
        const std::vector<std::string> lines = AllLines(f);
        for (const char* line : {"dm 17 <- rH0,H1 rV0 #15", "dm 17 <- rH0,H1 rV1 #16", "dm 17 <- rH0,H1 rNDC #17",
                                 "dm 17 <- rH0,H1 rS0 #18", "dm 17 <- rH0,H1 rS1 #19"})
        {
            EXPECT_EQ(1u, Count(lines, line)) << line << "\n" << f.Dump();
        }
        // No register buffer, so no buffer registers are cleared.
        EXPECT_EQ(0u, Count(lines, "rBH"));
        // The replay of vertex 2 reads blocks 15 to 19 into staging 0 to 4.
        for (unsigned int k = 0; k < 5; ++k)
        {
            const std::string read = "dm 8 rS" + std::to_string(k) + ",S" + std::to_string(k) + "' <- rH0,H1 #" +
                                     std::to_string(15 + k);
            EXPECT_EQ(1u, Count(lines, read)) << read;
        }
    }
}

TEST(Gen5_75GeometryStage, DynamicVertexBufferOffsets)
{
    struct SCase
    {
        unsigned int outputs;
        const char* outputOffset;
    };
    for (const SCase& c : {SCase{2, "#0x20"}, SCase{3, "#0x30"}})
    {
        CGeometryStageFixture f(Core7());
        Declare(f, 12, 4, c.outputs);
        ASSERT_TRUE(f.Build("IF.nz r0.x\nEMIT\nENDIF"));
        ASSERT_EQ(RETVAL_SUCCESS, f.Run());
        const std::vector<std::string> lines = AllLines(f);
        // 48 bytes of header per vertex, 16 per output, times the vertices stored before.
        EXPECT_EQ(1u, Count(lines, "cp 34 rHO <- rPI.yyyy #0x30")) << f.Dump();
        EXPECT_EQ(1u, Count(lines, std::string("cp 34 rOO <- rPI.yyyy ") + c.outputOffset)) << c.outputs;
        // The replay reads at the replay vertex index.
        EXPECT_EQ(1u, Count(lines, "cp 34 rHO <- rRV #0x30"));
        EXPECT_EQ(1u, Count(lines, std::string("cp 34 rOO <- rRV ") + c.outputOffset));
        EXPECT_EQ(3u, Count(lines, "gsd 21 <- ") - c.outputs) << c.outputs;
        EXPECT_EQ(3u + c.outputs, Count(lines, "gsd 22 "));
    }
}

TEST(Gen5_75GeometryStage, UrbWritesSplitAtTheMessageLimit)
{
    struct SCase
    {
        unsigned int outputs;
        bool shortWrites;
        std::vector<std::string> messages;
    };
    const SCase cases[] = {
        {24, false, {"30@0"}},
        {25, false, {"30@0", "3@14"}},
        {14, true, {"18@0", "4@8"}},
        {12, true, {"18@0"}},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f(Core7(false, c.outputs));
        if (c.shortWrites)
        {
            f.GlobalData().SetWorkaround(41, 0);
        }
        Declare(f, 0, 1, c.outputs);
        ASSERT_TRUE(f.Build("EMIT")) << c.outputs;
        ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << c.outputs;
        EXPECT_EQ(c.messages, Messages(f)) << c.outputs << "\n" << f.Dump();
        // Only the last message ends the entry and the thread.
        std::vector<std::string> flags(c.messages.size() - 1, "u");
        flags.push_back("cue");
        EXPECT_EQ(flags, f.WriteFlags()) << c.outputs;
    }
}

TEST(Gen5_75GeometryStage, UrbWriteSourcesOfASplitMessage)
{
    CGeometryStageFixture f(Core7(false, 25));
    Declare(f, 0, 1, 25);
    ASSERT_TRUE(f.Build("EMIT"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    std::string first = "urb 0 <- rBH0 rBH1 rBH2 rBH2";
    for (unsigned int k = 0; k < 24; ++k)
    {
        first += " rBO" + std::to_string(k);
    }
    first += " rU0,U1 off=0 used";
    EXPECT_EQ((std::vector<std::string>{first, "urb 0 <- rBO24 rU0,U1 off=14 complete used eot"}), f.Lines("urb 0 "));
}

// The allocate flag of FF_SYNC and the late allocation of the epilog.
TEST(Gen5_75GeometryStage, FFSyncAllocation)
{
    struct SCase
    {
        const char* name;
        bool streams;
        bool vertexOutput;
        bool early;
        bool late;
        bool allocate;
        std::vector<std::string> flags;
    };
    const SCase cases[] = {
        {"no stream output", false, true, false, false, true, {"cua", "cue"}},
        {"stream output and vertex output", true, true, false, false, true, {"cua", "cue"}},
        {"stream output only", true, false, false, false, false, {"ce"}},
        {"workaround 45.1", true, false, true, false, true, {"ce"}},
        {"workarounds 45.1 and 45.2", true, false, true, true, false, {"a", "ce"}},
        {"workaround 45.2", true, false, false, true, false, {"a", "ce"}},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f(Core7());
        f.Key().Flags = c.vertexOutput ? 1 : 0;
        if (c.early)
        {
            f.GlobalData().SetWorkaround(45, 1);
        }
        if (c.late)
        {
            f.GlobalData().SetWorkaround(45, 2);
        }
        if (c.streams)
        {
            f.StreamOutputOf({{0, 0, 0xF}});
        }
        Declare(f, 0, 4);
        ASSERT_TRUE(f.Build("EMIT\nEMIT")) << c.name;
        ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << c.name;
        const std::vector<std::string> sync = f.Lines("urb 1 ");
        ASSERT_EQ(1u, sync.size()) << c.name;
        EXPECT_EQ(c.allocate, sync[0].find(" allocate") != std::string::npos) << c.name;
        EXPECT_EQ(c.flags, f.WriteFlags()) << c.name << "\n" << f.Dump();
        // The handle check follows only an allocating FF_SYNC.
        EXPECT_EQ(c.allocate ? 1u : 0u, Count(AllLines(f), "#0x80000000 c=1")) << c.name;
    }
}

// The primitive count FF_SYNC announces: x with stream output (with the vertex count above it), y
// unless the shader is a pass-through one.
TEST(Gen5_75GeometryStage, FFSyncPrimitiveCount)
{
    struct SCase
    {
        const char* name;
        bool streams;
        bool passThrough;
        bool dynamic;
        std::vector<std::string> lines;
    };
    const SCase cases[] = {
        {"static", false, false, false, {"cp 0 rU0.y <- rU0 #0x3"}},
        {"static with stream output", true, false, false,
         {"cp 0 rU0.xy <- rU0 #0x3", "gs 11 rU0.x <- rU0 rU0 #0x90000"}},
        {"pass-through with stream output", true, true, false, {"cp 0 rU0.x <- rU0 #0x3", "gs 11 rU0.x <- rU0 rU0 #0x90000"}},
        {"pass-through", false, true, false, {}},
        {"dynamic", false, false, true, {"gs 13 rU0.y <- rPC.xxxx rU0 #0x0"}},
        {"dynamic with stream output", true, false, true,
         {"gs 13 rU0.xy <- rPC.xxxx rU0 #0x0", "cp 32 rS1 rS0 <- rPC #0x30000", "cp 46 rU0.x <- rU0 rS0 rU0"}},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f(Core7());
        if (c.streams)
        {
            f.StreamOutputOf({{0, 0, 0xF}});
        }
        Declare(f, 12, 8);
        f.Shader().SetIsPassThrough(c.passThrough);
        ASSERT_TRUE(f.Build(c.dynamic ? "IF.nz r0.x\nEMIT\nENDIF" : "EMIT\nEMIT\nEMIT\nEMIT\nEMIT")) << c.name;
        ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << c.name;
        const std::vector<std::string> lines = AllLines(f);
        const size_t sync = Position(lines, "split rU0 rU1 <- rU0,U1", Position(lines, "label 43690"));
        ASSERT_NE(std::string::npos, sync) << c.name;
        const size_t join = Position(lines, "join 30 rU0,U1 <- rU0 rU1", sync);
        EXPECT_EQ(c.lines, std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(sync) + 1,
                                                    lines.begin() + static_cast<std::ptrdiff_t>(join)))
            << c.name;
    }
}

TEST(Gen5_75GeometryStage, FFSyncResponseFeedsTheHeaderAndTheIndices)
{
    CGeometryStageFixture f(Core7());
    f.StreamOutputOf({{0, 0, 0xF}, {2, 0, 0x1}, {3, 0, 0x1}});
    Declare(f, 0, 4);
    ASSERT_TRUE(f.Build("EMIT"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    const std::vector<std::string> lines = AllLines(f);
    const size_t sync = Position(lines, "urb 1 rW0,W1 <- rU0,U1 off=0 allocate");
    ASSERT_NE(std::string::npos, sync) << f.Dump();
    // Slot b's index from channel b + 1 of the response, slot 3's from x of its second register.
    EXPECT_EQ((std::vector<std::string>{"split rW0 rW1 <- rW0,W1", "gs 13 rSV0 <- rW0.yyyy #0x0",
                                        "gs 13 rSV2 <- rW0.wwww #0x0", "gs 13 rSV3 <- rW1.xxxx #0x0",
                                        "cmp 44 fF0 <- rW0.xxxx #0x80000000 c=1", "fc 34 <- fF0",
                                        "split rU0 rU1 <- rU0,U1", "gs 12 rU0.x <- rW0.xxxx rU0 #0x7FFFFFFF", "fc 42"}),
              std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(sync) + 1,
                                       lines.begin() + static_cast<std::ptrdiff_t>(sync) + 10));
    // The write-back: slots 0, 2 and 3 are buffer indices 0, 1 and 2, addressed by thread.
    const std::vector<std::string> writes = f.Lines("gs 4 ");
    ASSERT_EQ(3u, writes.size()) << f.Dump();
    EXPECT_NE(std::string::npos, writes[0].find("rSV0,SV0' svbi=0 tid dw=1")) << writes[0];
    EXPECT_NE(std::string::npos, writes[1].find("rSV2,SV2' svbi=1 tid dw=1")) << writes[1];
    EXPECT_NE(std::string::npos, writes[2].find("rSV3,SV3' svbi=2 tid dw=1")) << writes[2];
}

TEST(Gen5_75GeometryStage, StreamOutputOnlyKernelTakesItsIndicesFromThePayload)
{
    CGeometryStageFixture f(Core7());
    f.Key().Flags = 0;
    f.StreamOutputOf({{0, 0, 0xF}, {1, 0, 0x2}});
    Declare(f, 12, 8);
    f.Shader().SetIsPassThrough(true);
    ASSERT_TRUE(f.Build("EMIT\nEMIT\nEMIT\nEMIT\nEMIT"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    EXPECT_TRUE(Stage(f).IsStreamOutputOnly());
    EXPECT_EQ(0u, f.Lines("urb 1 ").size());
    const std::vector<std::string> lines = AllLines(f);
    EXPECT_EQ(1u, Count(lines, "gs 13 rSV0 <- rSP0.xxxx #0x0"));
    EXPECT_EQ(1u, Count(lines, "gs 13 rSV1 <- rSP0.yyyy #0x0"));
    EXPECT_EQ(1u, Count(lines, "cp 6 rMAXSV <- rSP1"));
    // Three triangles of the strip: the first vertex of each with (true, true, false).
    EXPECT_EQ((std::vector<std::string>{"110", "000", "000", "110", "000", "000", "110", "000", "000"}),
              ControlFlags(f));
    EXPECT_EQ(9u, Stage(f).GetSVBIPostIncrementStepValue());
    // No vertex reaches the URB: only the end of the thread, not complete.
    EXPECT_EQ((std::vector<std::string>{"e"}), f.WriteFlags());
}

TEST(Gen5_75GeometryStage, StreamOutputOfAStaticStripDuringTheReplay)
{
    CGeometryStageFixture f(Core7());
    f.StreamOutputOf({{0, 0, 0xF}});
    Declare(f, 12, 8);
    ASSERT_TRUE(f.Build("EMIT\nEMIT\nEMIT\nEMIT\nEMIT"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    // Triangles at the third, fourth and fifth replayed vertex, every second one rewound.
    EXPECT_EQ((std::vector<std::string>{"0", "1", "2", "0", "2", "1", "0", "1", "2"}), StreamedSlots(f));
    EXPECT_EQ(std::vector<std::string>(9, "001"), ControlFlags(f));
    EXPECT_EQ(0xFFFFFFFFu, Stage(f).GetSVBIPostIncrementStepValue());
    EXPECT_EQ(3u, Stage(f).GetEmittedPrimitiveCount());
    // With vertex output the record's position 3 is output 0.
    EXPECT_EQ(9u, f.Lines("svb 2 <- rSV0 rh").size());
    EXPECT_NE(std::string::npos, f.Lines("svb 2 ")[0].find("rh0.3")) << f.Lines("svb 2 ")[0];
}

TEST(Gen5_75GeometryStage, StreamedEntryReadsItsPackedRecordIndex)
{
    struct SCase
    {
        bool vertexOutput;
        const char* history;
    };
    for (const SCase& c : {SCase{true, "rh0.5"}, SCase{false, "rh0.2"}})
    {
        CGeometryStageFixture f(Core7(false, 6));
        f.Key().Flags = c.vertexOutput ? 1 : 0;
        f.StreamOutputOf({{0, 5, 0x1}});
        f.Shader().DeclareOutputTopology(0);
        f.Shader().DeclareMaxOutputVertexCount(2);
        f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
        f.Shader().DeclareOutput(2, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
        f.Shader().DeclareOutput(5, SHADER_USAGE_TEXCOORD, 1, SHADER_MASK_XYZW);
        ASSERT_TRUE(f.Build("EMIT"));
        ASSERT_EQ(RETVAL_SUCCESS, f.Run());
        const std::vector<std::string> writes = f.Lines("svb 2 ");
        ASSERT_EQ(1u, writes.size()) << f.Dump();
        EXPECT_EQ(std::string("svb 2 <- rSV0 ") + c.history + " ctl=001", writes[0]);
    }
}

TEST(Gen5_75GeometryStage, StaticStreamOutputCountReachesTheFinalHeader)
{
    CGeometryStageFixture f(Core7());
    f.StreamOutputOf({{0, 0, 0xF}});
    Declare(f, 12, 8);
    ASSERT_TRUE(f.Build("EMIT\nEMIT\nEMIT"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    const std::vector<std::string> lines = AllLines(f);
    // The last vertex ends the thread: write-back, then the count ored into the primitive info.
    const size_t count = Position(lines, "cp 32 rS1 rS0 <- rSPC #0x10000");
    ASSERT_NE(std::string::npos, count) << f.Dump();
    EXPECT_EQ("split rU0 rU1 <- rU0,U1", lines[count + 1]);
    EXPECT_EQ("gs 11 rU0.z <- rS0.xxxx rU0 #0x15", lines[count + 2]);
    EXPECT_EQ("join 30 rU0,U1 <- rU0 rU1", lines[count + 3]);
    EXPECT_EQ((std::vector<std::string>{"cua", "cua", "cue"}), f.WriteFlags());
}

TEST(Gen5_75GeometryStage, DynamicScratchBufferOffsets)
{
    CGeometryStageFixture f(Core7(true));
    Declare(f, 12, 4, 2);
    ASSERT_TRUE(f.Build("IF.nz r0.x\nEMIT\nENDIF"));
    // B = 3 + 2: the buffer starts at byte 80.
    f.Table()->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch] = 3;
    f.Table()->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedOutputScratch] = 2;
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    const std::vector<std::string> lines = AllLines(f);
    // The store: 16 x s = 80 bytes per vertex, then 80 bytes of base, then 16 per register.
    const size_t store = Position(lines, "cp 32 rG1 rW0 <- rPI.yyyy #0x50");
    ASSERT_NE(std::string::npos, store) << f.Dump();
    EXPECT_EQ("cp 30 rW0 <- rW0 #0x50", lines[store + 1]);
    EXPECT_EQ("dm 18 <- rH0,H1 rV0 rW0 #0", lines[store + 2]);
    EXPECT_EQ("cp 30 rW0 <- rW0 #0x10", lines[store + 3]);
    EXPECT_EQ(5u, Count(lines, "dm 18 <- rH0,H1 "));
    // The replay at the replay vertex index: five dual-block reads at the running offset.
    const size_t replay = Position(lines, "cp 34 rW0 <- rRV.xxxx #0x50");
    ASSERT_NE(std::string::npos, replay) << f.Dump();
    EXPECT_EQ("cp 30 rW0 <- rW0 #0x50", lines[replay + 1]);
    EXPECT_EQ(5u, Count(lines, "dm 9 "));
    EXPECT_EQ(0u, Count(lines, "rBH"));
}

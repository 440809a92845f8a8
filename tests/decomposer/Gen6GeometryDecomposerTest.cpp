// The geometry stage decomposer of render core 8: the output topologies, the emission mode scan and
// its modes, the prolog, the direct URB writes with their primitive control dwords, the message
// split, FF_SYNC, the deferred URB protocol and the buffered vertices, read from the listing of what
// it appends.
#include "GHAL3D/decomposer/Gen6_0GeometryShaderDecomposer.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSURBInstruction.h"
#include "GHAL3D/shader/ShaderInstructionList.h"
#include "tests/decomposer/support/GeometryStageFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// The options shared by the tests: render core 8 with the generation 6 key and room for 4 outputs
// unless a test asks for more. This `outputs` sizes the fixture, while the count the shader
// declares goes through Declare, so a test with a wide vertex passes a large enough number here as
// well.
SGeometryStageOptions Core8(bool urbOutput = true, unsigned int outputs = 4)
{
    SGeometryStageOptions options;
    options.renderCore = 8;
    options.gen6Key = true;
    options.urbOutput = urbOutput;
    options.outputs = outputs;
    options.pool = 34;
    return options;
}

// `maximum` is the shader's maximum vertex count. A direct EMIT that reaches it ends the thread,
// so tests that want the epilog to end the thread keep it above their number of EMITs.
void Declare(CGeometryStageFixture& f, unsigned int topology, unsigned int maximum, unsigned int outputs = 1)
{
    f.DeclareShader(topology, maximum, outputs);
}

// Gives the typed stage, which exists once Build has succeeded. A reference has no null to return,
// and the fatal gtest assertions cannot be used in a function that returns a value, so a wrong
// type is recorded as a failure and the process aborted.
CGen6_0GeometryShaderDecomposer& Stage(const CGeometryStageFixture& f)
{
    auto* stage = dynamic_cast<CGen6_0GeometryShaderDecomposer*>(f.Stage());
    if (stage == nullptr)
    {
        ADD_FAILURE() << "render core 8 did not make the generation 6 form";
        std::abort();
    }
    return *stage;
}

std::vector<std::string> AllLines(const CGeometryStageFixture& f)
{
    return f.AllLines();
}

// Counts matching lines, not occurrences. The match is a plain substring, so a part that ends in a
// number also matches longer numbers with the same beginning: "#0x1" is found in "#0x10" too.
size_t Count(const std::vector<std::string>& lines, const std::string& part)
{
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

// Returns the index of the first match at or after `from`, or npos. Indices from one listing can
// be compared to prove the order of two instructions.
size_t Find(const std::vector<std::string>& lines, const std::string& part, size_t from = 0)
{
    for (size_t k = from; k < lines.size(); ++k)
    {
        if (lines[k].find(part) != std::string::npos)
        {
            return k;
        }
    }
    return std::string::npos;
}

// Each URB write as "data registers@offset", and whether the URB header pair is its last source.
std::vector<std::string> Messages(const CGeometryStageFixture& f)
{
    std::vector<std::string> messages;
    const uint32_t header = f.Reg("U0");
    for (unsigned int k = 0; k < f.List()->GetInstructionCount(); ++k)
    {
        const auto* urb = dynamic_cast<const CGen4GSURBInstruction*>(f.List()->GetInstruction(k));
        if (urb == nullptr || urb->GetOpcode() != GEN4_GSIL_URB_WRITE)
        {
            continue;
        }
        // The sources counted in m_AddedSourceCount are left out, so that sources - 1 is the
        // position of the last source the write itself names. That one is taken as the header, and
        // the remaining sources - 1 are the data registers.
        const unsigned int sources = urb->m_RegSourceCount - urb->m_AddedSourceCount;
        const unsigned int last = urb->RegSource(sources - 1);
        // RegSource turns a source position into an index of the size and first-slot arrays. The
        // header must be two registers wide and start at U0; a pair elsewhere, or U0 alone, does
        // not count as one.
        const bool headed = urb->m_pSourceSize[last] == 2 && urb->m_pSourceSlots[urb->m_pSourceFirstSlot[last]] == header;
        // A message without the header gets a suffix, so comparing with a plain string such as
        // "28@0" checks the register count, the offset and the header at once.
        messages.push_back(std::to_string(sources - 1) + "@" + std::to_string(urb->GetURBOffset()) +
                           (headed ? "" : " without the header"));
    }
    return messages;
}

} // namespace

TEST(Gen6GeometryStage, OutputTopologyGivesTheTemplateAndVerticesPerPrimitive)
{
    struct SCase
    {
        unsigned int topology;
        uint32_t primitiveControl;
        unsigned int vertices;
    };
    // Start 2, end 1, the hardware topology from bit 2.
    const SCase cases[] = {
        {0, 2 + 1 + (1 << 2), 1}, {2, 2 + (2 << 2), 2},   {4, 2 + (3 << 2), 2},   {10, 2 + (4 << 2), 3},
        {12, 2 + (5 << 2), 3},    {19, 2 + (14 << 2), 3}, {20, 2 + (15 << 2), 3}, {21, 2 + (15 << 2), 3},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f(Core8());
        Declare(f, c.topology, 8);
        // Build makes the stage without lowering the shader, so the values read below are those
        // set up at creation: the first vertex of a strip and write control 7, which is complete,
        // used and allocate together.
        ASSERT_TRUE(f.Build("EMIT")) << c.topology;
        EXPECT_EQ(c.primitiveControl, Stage(f).GetPrimitiveInfo()) << c.topology;
        EXPECT_EQ(c.vertices, Stage(f).GetVerticesPerPrimitive()) << c.topology;
        EXPECT_EQ(1u, Stage(f).GetVertexInStrip()) << c.topology;
        EXPECT_EQ(7u, Stage(f).GetUrbWriteControl()) << c.topology;
    }
    for (const unsigned int topology : {1u, 3u, 11u, 22u})
    {
        CGeometryStageFixture f(Core8());
        Declare(f, topology, 8);
        // Prepare stops short of making the stage, so the failing Create can be called here and
        // its result inspected. A refused topology has to leave the output pointer null.
        ASSERT_TRUE(f.Prepare("EMIT"));
        CGen4GeometryShaderDecomposer* made = nullptr;
        EXPECT_EQ(RETVAL_FAILURE, f.Create(false, false, made)) << topology;
        EXPECT_EQ(nullptr, made) << topology;
    }
}

TEST(Gen6GeometryStage, OnlyRenderCore8TakesTheGeneration6Key)
{
    for (const uint32_t core : {3u, 7u})
    {
        SGeometryStageOptions options = Core8();
        options.renderCore = core;
        CGeometryStageFixture f(options);
        Declare(f, 12, 8);
        ASSERT_TRUE(f.Prepare("EMIT"));
        CGen4GeometryShaderDecomposer* made = nullptr;
        // Create is called directly with the generation 6 key and a platform of the core under
        // test. Everything else is valid, the topology included, so the refusal comes from pairing
        // that key with another core.
        EXPECT_EQ(RETVAL_FAILURE,
                  CGen4GeometryShaderDecomposer::Create(f.GlobalData().Get(), kerneltest::Platform(core), 4, &f.Shader(),
                                                        nullptr, &f.Gen6Key(), f.Table(), false, false, true, made))
            << core;
        EXPECT_EQ(nullptr, made) << core;
    }
}

TEST(Gen6GeometryStage, ModeScanFindsEmissionsUnderFlowControl)
{
    struct SCase
    {
        const char* main;
        const char* function;
        bool flowControl;
    };
    // A CUT under flow control counts just as an EMIT does. BREAK has two meanings here: in a loop
    // it makes the rest of the body conditional until ENDLOOP, while in a SWITCH its effect is
    // over at ENDSWITCH, so an EMIT after that stands outside.
    const SCase cases[] = {
        {"EMIT\nEMIT\nEMIT", "", false},
        // Flow control elsewhere; an EMIT after the ENDIF stands outside.
        {"EMIT\nIF.nz r0.x\nMOV o0, r1\nENDIF\nEMIT", "", false},
        {"IF.nz r0.x\nEMIT\nENDIF", "", true},
        {"IF.nz r0.x\nMOV o0, r1\nELSE\nCUT\nENDIF", "", true},
        {"LOOP\nEMIT\nENDLOOP", "", true},
        // A break earlier in the loop, until the loop ends.
        {"LOOP\nBREAK\nEMIT\nENDLOOP", "", true},
        {"LOOP\nBREAK\nENDLOOP\nEMIT", "", false},
        {"LOOP\nCONTINUE\nEMIT\nENDLOOP", "", true},
        {"SWITCH r0.x\nCASE l(1)\nEMIT\nBREAK\nENDSWITCH", "", true},
        {"SWITCH r0.x\nCASE l(1)\nBREAK\nENDSWITCH\nEMIT", "", false},
        // A second function, even with its EMITs outside flow control.
        {"EMIT\nCALL 7\nEMIT", "RET", true},
        {"EMIT\nEMIT", "MOV r0, r1\nRET", true},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f(Core8());
        Declare(f, 12, 8);
        f.SecondFunction(c.function);
        ASSERT_TRUE(f.Build(c.main)) << c.main;
        // The scan returns its answer and also stores it, and the modes read below follow from the
        // stored value. It therefore has to run before HasFlowControl or a mode query says
        // anything about this shader.
        EXPECT_EQ(c.flowControl, Stage(f).DetermineHasFlowControl(f.Function(0)->GetInstructionList())) << c.main;
        EXPECT_EQ(c.flowControl, Stage(f).HasFlowControl()) << c.main;
        // These options have URB output and no stream output, so flow control alone decides
        // between the two modes: without it the writes are direct, with it they are deferred.
        EXPECT_EQ(!c.flowControl, Stage(f).IsDirectURBMode()) << c.main;
        EXPECT_EQ(c.flowControl, Stage(f).IsDeferredURBMode()) << c.main;
    }
}

TEST(Gen6GeometryStage, ModeScanCountsEmitsPrimitivesAndCuts)
{
    struct SCase
    {
        unsigned int topology;
        const char* main;
        unsigned int emits;
        unsigned int primitives;
        std::vector<unsigned int> cutBits;
    };
    // A cut bit is numbered by the EMITs counted before the cut. In the first case three EMITs
    // precede the CUT, so bit 3 is set, and the strip starts over: 6 EMITs give (3 - 2) + (3 - 2)
    // = 2 triangles. Without the cut, 5 EMITs give 5 - 2 = 3.
    const SCase cases[] = {
        // Strips: every EMIT from the third after a cut completes a triangle.
        {12, "EMIT\nEMIT\nEMIT\nCUT\nEMIT\nEMIT\nEMIT", 6, 2, {3}},
        {12, "EMIT\nEMIT\nEMIT\nEMIT\nEMIT", 5, 3, {}},
        {12, "EMIT\nEMIT\nEMIT_THEN_CUT\nEMIT", 4, 1, {3}},
        // A cut before any EMIT marks emit 0.
        {4, "CUT\nEMIT\nEMIT\nEMIT", 3, 2, {0}},
        {0, "EMIT\nEMIT", 2, 2, {}},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f(Core8());
        Declare(f, c.topology, 8);
        ASSERT_TRUE(f.Build(c.main)) << c.main;
        ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << c.main;
        EXPECT_EQ(c.emits, Stage(f).GetStaticEmitCount()) << c.main;
        EXPECT_EQ(c.primitives, Stage(f).GetStaticPrimitiveCount()) << c.main;
        std::vector<unsigned int> bits;
        // Collects the set bits in ascending order, so the comparison finds a missing bit as well
        // as an extra one.
        for (unsigned int e = 0; e < Stage(f).GetCutBitCount(); ++e)
        {
            if (Stage(f).IsCutBitSet(e))
            {
                bits.push_back(e);
            }
        }
        EXPECT_EQ(c.cutBits, bits) << c.main;
    }
}

TEST(Gen6GeometryStage, ModesFollowFlowControlURBOutputAndStreamOutput)
{
    struct SCase
    {
        const char* main;
        bool urbOutput;
        bool streamOutput;
        bool directURB, directStreamOutput, deferred, flowControlled;
    };
    // The direct modes need a shader without flow control and follow their own output switch, so
    // both can be on together. Deferred URB needs flow control, URB output and no stream output.
    // Flow-controlled emission follows flow control alone, which is why it is also on beside the
    // deferred mode.
    const SCase cases[] = {
        {"EMIT", true, false, true, false, false, false},
        {"EMIT", false, true, false, true, false, false},
        {"EMIT", true, true, true, true, false, false},
        {"EMIT", false, false, false, false, false, false},
        {"IF.nz r0.x\nEMIT\nENDIF", true, false, false, false, true, true},
        {"IF.nz r0.x\nEMIT\nENDIF", false, true, false, false, false, true},
        {"IF.nz r0.x\nEMIT\nENDIF", true, true, false, false, false, true},
        // Silent with flow control keeps flow-controlled emission.
        {"IF.nz r0.x\nEMIT\nENDIF", false, false, false, false, false, true},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f(Core8(c.urbOutput));
        Declare(f, 12, 8);
        if (c.streamOutput)
        {
            f.StreamOutputOf({{0, 0, 0xF}});
        }
        ASSERT_TRUE(f.Build(c.main)) << c.main;
        // The scan alone (the stream-output paths are not lowered here).
        CShaderInstructionList* main = f.Function(0)->GetInstructionList();
        // The plain "EMIT" is the one program in the table without flow control, so the expected
        // scan result can be read from the text.
        EXPECT_EQ(std::string(c.main) != "EMIT", Stage(f).DetermineHasFlowControl(main)) << c.main;
        EXPECT_EQ(c.directURB, Stage(f).IsDirectURBMode()) << c.main << c.urbOutput << c.streamOutput;
        EXPECT_EQ(c.directStreamOutput, Stage(f).IsDirectStreamOutputMode()) << c.main << c.urbOutput << c.streamOutput;
        EXPECT_EQ(c.deferred, Stage(f).IsDeferredURBMode()) << c.main << c.urbOutput << c.streamOutput;
        EXPECT_EQ(c.flowControlled, Stage(f).IsFlowControlledEmission()) << c.main << c.urbOutput << c.streamOutput;
    }
}

TEST(Gen6GeometryStage, FlowControlWithoutStreamOutputSetsUpTheCutBitsAndMasks)
{
    // The two passes cover deferred URB writes and the silent flow-controlled mode. The set-up
    // depends on flow control, not on URB output, so the same lines are expected in both, once
    // each.
    for (const bool urbOutput : {true, false})
    {
        CGeometryStageFixture f(Core8(urbOutput));
        Declare(f, 12, 8);
        ASSERT_TRUE(f.Build("IF.nz r0.x\nEMIT\nENDIF"));
        ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << f.Dump();
        const std::vector<std::string> lines = AllLines(f);
        EXPECT_EQ(1u, Count(lines, "rBM.x <- rBM #0x8040201")) << f.Dump();
        EXPECT_EQ(1u, Count(lines, "rBM.y <- rBM #0x80402010")) << f.Dump();
        EXPECT_EQ(1u, Count(lines, "join 30 rCD0,CD1,CD2,CD3,CD4,CD5,CD6,CD7 <- rCD0 rCD1 rCD2 rCD3 rCD4 rCD5 rCD6 rCD7"))
            << f.Dump();
    }
}

TEST(Gen6GeometryStage, PrologRecordsDistancesAndRefusesAThirdRegister)
{
    {
        CGeometryStageFixture f(Core8(true, 8));
        Declare(f, 12, 8);
        // Clip and cull distances go into one list of two entries. Output 2 with mask 3 becomes
        // entry 0 and output 5 with mask 4 becomes entry 1, so the cull register is read back
        // through the clip distance getters.
        f.Shader().DeclareOutput(2, SHADER_USAGE_CLIP_DISTANCE, 0, SHADER_MASK(3));
        f.Shader().DeclareOutput(5, SHADER_USAGE_CULL_DISTANCE, 0, SHADER_MASK(4));
        ASSERT_TRUE(f.Build("EMIT"));
        ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << f.Dump();
        EXPECT_EQ(2u, Stage(f).GetClipDistanceCount());
        EXPECT_EQ(2u, Stage(f).GetClipDistanceRegister(0));
        EXPECT_EQ(5u, Stage(f).GetClipDistanceRegister(1));
        EXPECT_EQ(3u, Stage(f).GetClipDistanceMask(0));
        EXPECT_EQ(4u, Stage(f).GetClipDistanceMask(1));
    }
    CGeometryStageFixture f(Core8(true, 8));
    Declare(f, 12, 8);
    // The third distance register is one more than the list holds. The refusal has to come while
    // the outputs are scanned, before the prolog appends anything, so that a failed run leaves the
    // instruction list empty.
    for (const unsigned int r : {1u, 2u, 3u})
    {
        f.Shader().DeclareOutput(r, SHADER_USAGE_CLIP_DISTANCE, 0, SHADER_MASK_XYZW);
    }
    ASSERT_TRUE(f.Build("EMIT"));
    EXPECT_EQ(RETVAL_FAILURE, f.Run());
    // Nothing after the output scan.
    EXPECT_EQ(0u, f.List()->GetInstructionCount()) << f.Dump();
}

TEST(Gen6GeometryStage, OversizedBufferedVerticesAreRefused)
{
    // Buffered with URB output and distances: 4 header slots + the outputs; 30 fit, 31 do not.
    for (const unsigned int outputs : {30u, 31u})
    {
        CGeometryStageFixture f(Core8(true, 34));
        Declare(f, 12, 8, outputs);
        // The distance register raises the header from 2 slots to 4. With 30 outputs a vertex
        // takes 4 + 30 = 34 slots and is accepted; with 31 it takes 35 and is refused.
        f.Shader().DeclareOutput(1, SHADER_USAGE_CLIP_DISTANCE, 0, SHADER_MASK_XYZW);
        f.StreamOutputOf({{0, 0, 0xF}});
        ASSERT_TRUE(f.Build("IF.nz r0.x\nEMIT\nENDIF"));
        CGen4LIRInstructionList* list = f.List();
        CShaderInstructionList* main = f.Function(0)->GetInstructionList();
        // AddProlog is called on its own here and takes the emission mode from the stage. The scan
        // must come first, or the vertex would not be treated as buffered and its size would not
        // be tested.
        ASSERT_TRUE(Stage(f).DetermineHasFlowControl(main));
        const RETVAL result = Stage(f).AddProlog(list);
        if (outputs == 31)
        {
            EXPECT_EQ(RETVAL_FAILURE, result);
            EXPECT_EQ(0u, list->GetInstructionCount());
        }
        else
        {
            // Past the scan the prolog reaches the stream-output set-up.
            EXPECT_NE(0u, list->GetInstructionCount());
        }
    }
}

TEST(Gen6GeometryStage, PrologReadsThePrimitiveIdAndCopiesIndexedInputs)
{
    {
        CGeometryStageFixture f(Core8());
        Declare(f, 12, 8);
        f.Shader().DeclarePrimitiveID();
        ASSERT_TRUE(f.Build("EMIT"));
        ASSERT_EQ(RETVAL_SUCCESS, f.Run());
        EXPECT_EQ(1u, Count(AllLines(f), "cp 7 rPID <- rH0.yyyy")) << f.Dump();
    }
    // Input type 4 has 6 vertices of highest index + 1 = 3 slots each; only the indexed v2 goes to
    // scratch, at v x 3 + 2.
    CGeometryStageFixture f(Core8(true, 4));
    Declare(f, 12, 8);
    f.Shader().DeclareInputPrimitive(4);
    f.Shader().DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
    // Input 1 is left undeclared on purpose. The slots per vertex come from the highest index, 2 +
    // 1 = 3, and not from the number of declared inputs, which is 2.
    f.Shader().DeclareInput(2, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
    f.Shader().DeclareIndexedInput(2, 2);
    // The program itself reads v0 and has no indexed access. The copies come from the
    // indexed-input declaration, so the prolog makes them whether or not the code uses them.
    ASSERT_TRUE(f.Build("MOV o0, v0"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << f.Dump();
    std::vector<unsigned int> slots;
    for (unsigned int k = 0; k < f.List()->GetInstructionCount(); ++k)
    {
        const CGen4LIRInstruction* i = f.List()->GetInstruction(k);
        const auto* move = dynamic_cast<const CGen4CommonDataMovementInstruction*>(i);
        if (move != nullptr && move->GetOpcode() == GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_I)
        {
            // Immediate 0 of a scratch block write is its slot. Vertex 0 gives 0 x 3 + 2 = 2 and
            // vertex 5 gives 5 x 3 + 2 = 17, with a step of 3 between them.
            slots.push_back(move->m_pImmediates[0]);
        }
    }
    EXPECT_EQ((std::vector<unsigned int>{2, 5, 8, 11, 14, 17}), slots) << f.Dump();
    // Another input primitive type cannot be laid out.
    CGeometryStageFixture unknown(Core8(true, 4));
    Declare(unknown, 12, 8);
    // Building still succeeds with this input type. The failure comes from Run, when the indexed
    // inputs need a vertex count to be laid out.
    unknown.Shader().DeclareInputPrimitive(7);
    unknown.Shader().DeclareInput(2, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
    unknown.Shader().DeclareIndexedInput(2, 2);
    ASSERT_TRUE(unknown.Build("MOV o0, v2"));
    EXPECT_EQ(RETVAL_FAILURE, unknown.Run());
}

TEST(Gen6GeometryStage, DirectStripWritesPrimitiveControlDwordsAndEndsWithTheEpilog)
{
    struct SCase
    {
        const char* main;
        unsigned int maximum;
        std::vector<unsigned int> infos;
        std::vector<std::string> flags;
        unsigned int syncs;
    };
    // The flag letters stand for complete (c), used (u), allocate (a) and end of thread (e). An
    // ordinary write is "cua", because the next vertex needs a new entry. The last write of the
    // thread asks for none: it is "ce" from the epilog, which carries no vertex, or "cue" when the
    // EMIT at the maximum ends the thread itself.
    const SCase cases[] = {
        // Strip topology 5 (20): start 2 on the first vertex and after the cut, end 1 before the cut
        // and on the last EMIT; the epilog's header-only write completes and ends the thread.
        {"EMIT\nEMIT\nEMIT\nCUT\nEMIT\nEMIT\nEMIT", 8, {22, 20, 21, 22, 20, 21, 21},
         {"cua", "cua", "cua", "cua", "cua", "cua", "ce"}, 1},
        // The third EMIT reaches the maximum: complete, used and end of thread, no allocation.
        {"EMIT\nEMIT\nEMIT\nCUT\nEMIT\nEMIT\nEMIT", 3, {22, 20, 21}, {"cua", "cua", "cue"}, 1},
        // No EMIT: no FF_SYNC, the end of the thread alone.
        {"MOV o0, r1", 8, {0xFFFFFFFFu}, {"e"}, 0},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f(Core8());
        Declare(f, 12, c.maximum);
        ASSERT_TRUE(f.Build(c.main)) << c.main;
        ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << c.main << "\n" << f.Dump();
        // The topology alone is 5 << 2 = 20, so 22 opens a strip, 20 continues it and 21 closes
        // it. The seventh value belongs to the epilog's header-only write, which repeats the 21 of
        // the last EMIT.
        EXPECT_EQ(c.infos, f.PrimitiveInfos()) << c.main << "\n" << f.Dump();
        EXPECT_EQ(c.flags, f.WriteFlags()) << c.main;
        EXPECT_EQ(c.syncs, f.Lines("urb 1 ").size()) << c.main;
    }
    // FF_SYNC announces the two primitives; at the maximum nothing follows the last write.
    CGeometryStageFixture f(Core8());
    Declare(f, 12, 3);
    ASSERT_TRUE(f.Build("EMIT\nEMIT\nEMIT\nCUT\nEMIT\nEMIT\nEMIT"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    const std::vector<std::string> lines = AllLines(f);
    EXPECT_EQ(1u, Count(lines, "cp 0 rU0.y <- rU0 #0x2")) << f.Dump();
    EXPECT_TRUE(Stage(f).IsThreadEnded());
    EXPECT_TRUE(Stage(f).IsEpilogDone());
    ASSERT_FALSE(lines.empty());
    // A position of 0 means that the last line begins with a URB write. Since that write already
    // ended the thread, the epilog must not append a second ending after it.
    EXPECT_EQ(0u, lines.back().find("urb 0 ")) << f.Dump();
}

TEST(Gen6GeometryStage, AVertexOfMoreThan28DataRegistersGoesInTwoMessages)
{
    // 26 outputs, one of them clip distances: 4 header slots + 26 = 30 data registers.
    CGeometryStageFixture f(Core8(true, 26));
    Declare(f, 12, 8, 26);
    // The distance register is what forces the split. Without it the header would take 2 slots,
    // and 2 + 26 = 28 registers would still fit in one message.
    f.Shader().DeclareOutput(1, SHADER_USAGE_CLIP_DISTANCE, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(f.Build("EMIT\nEMIT"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << f.Dump();
    // Each EMIT sends 28 registers at offset 0 and the other 2 at offset 14. The offset counts
    // pairs of registers, 28 / 2 = 14. The closing "0@0" is the epilog's header-only write.
    EXPECT_EQ((std::vector<std::string>{"28@0", "2@14", "28@0", "2@14", "0@0"}), Messages(f));
    // Only the second of each pair completes and allocates.
    EXPECT_EQ((std::vector<std::string>{"u", "cua", "u", "cua", "ce"}), f.WriteFlags());
}

TEST(Gen6GeometryStage, FFSyncHeaderCountsPrimitivesAndStreamedVertices)
{
    struct SCase
    {
        const char* name;
        bool urbOutput;
        bool passThrough;
        bool flow;
        std::vector<std::string> lines;
    };
    // Triangle strip, three EMITs: one primitive, 1 + (1 x 3 << 16).
    const SCase cases[] = {
        {"static", true, false, false, {"cp 0 rU0.xy #0x1", "gs 11 rU0.x <- rU0 #0x30000"}},
        {"pass-through without URB output", false, true, false, {"cp 0 rU0.x #0x1", "gs 11 rU0.x <- rU0 #0x30000"}},
        {"pass-through with URB output", true, true, false, {"cp 0 rU0.xy #0x1", "gs 11 rU0.x <- rU0 #0x30000"}},
        {"flow control", true, false, true,
         {"gs 13 rU0.xy <- rPC.yyyy #0x0", "cp 34 rS0 <- rPC.yyyy #0x30000", "cp 46 rU0.x <- rU0 rS0"}},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f(Core8(c.urbOutput));
        Declare(f, 12, 8);
        f.Shader().SetIsPassThrough(c.passThrough);
        // Slots 0 and 2 are declared with a gap at 1. The checks on SV0, SV2 and the absent SV1
        // show that the response is handed out by slot number and that an undeclared slot gets no
        // index.
        f.StreamOutputOf({{0, 0, 0xF}, {2, 0, 0xF}});
        ASSERT_TRUE(f.Build(c.flow ? "IF.nz r0.x\nEMIT\nEMIT\nEMIT\nENDIF" : "EMIT\nEMIT\nEMIT")) << c.name;
        CShaderInstructionList* main = f.Function(0)->GetInstructionList();
        EXPECT_EQ(c.flow, Stage(f).DetermineHasFlowControl(main)) << c.name;
        // FFSync is called without the rest of the lowering, so the listing holds its instructions
        // alone. The scan above must precede it, as it supplies the mode and the static counts for
        // the header.
        ASSERT_EQ(RETVAL_SUCCESS, Stage(f).FFSync(f.List())) << c.name;
        const std::vector<std::string> lines = AllLines(f);
        for (const std::string& line : c.lines)
        {
            EXPECT_EQ(1u, Count(lines, line)) << c.name << ": " << line << "\n" << f.Dump();
        }
        // Starting indices of the declared slots 0 and 2: y from components y and w of the response.
        EXPECT_EQ(1u, Count(lines, "gs 13 rSV0.y <- rW0.yyyy")) << c.name << "\n" << f.Dump();
        EXPECT_EQ(1u, Count(lines, "gs 13 rSV2.y <- rW0.wwww")) << c.name;
        EXPECT_EQ(0u, Count(lines, "rSV1.y")) << c.name;
        // Taking U0.x from the response belongs to URB output, as there is no entry to write to
        // without it. Comparing the flag with the count covers both kinds of case in one line.
        EXPECT_EQ(c.urbOutput, Count(lines, "gs 12 rU0.x <- rW0 #0x7FFFFFFF") == 1) << c.name;
    }
}

TEST(Gen6GeometryStage, DeferredURBWritesIntoTheAllocatedEntryAndEndsPastTheMaximum)
{
    CGeometryStageFixture f(Core8());
    Declare(f, 12, 4);
    // The listing holds both sides of each run-time test, so the eight writes below are all the
    // writes in the code and not those of one execution. A single run passes through some of them.
    ASSERT_TRUE(f.Build("IF.nz r0.x\nEMIT\nENDIF"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run()) << f.Dump();
    ASSERT_TRUE(Stage(f).IsDeferredURBMode());
    // The prolog allocates; the EMIT completes a pending vertex (flags 7), past the maximum completes
    // the empty entry (1), syncs and ends (9), then writes the new vertex's data (2); the epilog
    // completes the pending vertex (3) or the empty entry (1), syncs and ends (9).
    EXPECT_EQ((std::vector<std::string>{"a", "cua", "c", "ce", "u", "cu", "c", "ce"}), f.WriteFlags()) << f.Dump();
    // One write carries data: the vertex itself, 1 output + 2 header slots = 3 registers. The
    // others have the header alone and change the state of an entry. Each of the two thread
    // endings has its own FF_SYNC, which gives the 2 counted below.
    EXPECT_EQ((std::vector<std::string>{"0@0", "0@0", "0@0", "0@0", "3@0", "0@0", "0@0", "0@0"}), Messages(f));
    EXPECT_EQ(2u, f.Lines("urb 1 ").size());
}

TEST(Gen6GeometryStage, BufferedVerticesGoToScratchSlotsAfterTheIndexedAreas)
{
    struct SCase
    {
        bool urbOutput;
        unsigned int size;
    };
    // Three outputs: S = 3, + 2 header slots with URB output.
    for (const SCase c : {SCase{true, 5}, SCase{false, 3}})
    {
        CGeometryStageFixture f(Core8(c.urbOutput));
        Declare(f, 12, 8, 3);
        f.StreamOutputOf({{0, 0, 0xF}});
        ASSERT_TRUE(f.Build("IF.nz r0.x\nEMIT\nENDIF"));
        // The prolog is not run here, so the scratch areas it would reserve are entered by hand.
        // They must be in the table before StoreOutputVertices, which places the buffered vertices
        // behind them, at 6 + 3 = 9.
        f.Table()->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch] = 6;
        f.Table()->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedOutputScratch] = 3;
        ASSERT_TRUE(Stage(f).DetermineHasFlowControl(f.Function(0)->GetInstructionList()));
        ASSERT_EQ(RETVAL_SUCCESS, Stage(f).StoreOutputVertices(f.List()));
        const std::vector<std::string> lines = AllLines(f);
        // The first slot of a vertex is the vertex count x size + 9. With URB output, vertex 2
        // would begin at 2 x 5 + 9 = 19. The size is printed in decimal after "#0x", which reads
        // the same in hexadecimal for values below 10.
        EXPECT_EQ(1u, Count(lines, "cp 35 rW0 <- rPI.yyyy #0x" + std::to_string(c.size))) << f.Dump();
        EXPECT_EQ(1u, Count(lines, "cp 30 rW0 <- rW0 #0x9")) << f.Dump();
        EXPECT_EQ(c.size, f.Lines("dm 18 ").size()) << f.Dump();
        // The address advances by 1 after each stored slot, the last one included, so there are as
        // many steps as writes.
        EXPECT_EQ(c.size, Count(lines, "cp 30 rW0 <- rW0 #0x1"));
    }
}

TEST(Gen6GeometryStage, BufferedCutSetsTheBitOfTheLastVertexOnlyAfterAnEmit)
{
    CGeometryStageFixture f(Core8());
    Declare(f, 12, 8);
    f.StreamOutputOf({{0, 0, 0xF}});
    ASSERT_TRUE(f.Build("IF.nz r0.x\nCUT\nENDIF"));
    ASSERT_TRUE(Stage(f).DetermineHasFlowControl(f.Function(0)->GetInstructionList()));
    // A default instruction is enough: what the cut has to mark is found in the PI register at run
    // time, not in the operands of the instruction.
    CShaderInstruction cut;
    ASSERT_EQ(RETVAL_SUCCESS, Stage(f).DecomposeCutInstruction(cut, f.List()));
    const std::vector<std::string> lines = AllLines(f);
    const size_t clear = Find(lines, "cp 0 rPI.z");
    const size_t set = Find(lines, "gsd 17 ");
    ASSERT_NE(std::string::npos, clear) << f.Dump();
    ASSERT_NE(std::string::npos, set) << f.Dump();
    // The bit index is the vertex count minus one, and the set stands inside the test y != 0.
    EXPECT_EQ(1u, Count(lines, "cp 30 rW0 <- rPI.yyyy #0xFFFFFFFF")) << f.Dump();
    EXPECT_LT(clear, set);
}

TEST(Gen6GeometryStage, TriangleStripInputReorderingMovesWholeVertices)
{
    // Two declared inputs (N = 2): input k of vertex v is v(k + 2v).
    SGeometryStageOptions options = Core8();
    // Room for the larger case: 6 vertices of a triangle with adjacency x 2 inputs = 12 registers.
    options.inputs = 12;
    struct SCase
    {
        bool adjacency;
        std::vector<std::string> moves;
    };
    // With two inputs per vertex, input 0 of vertex 2 is v(0 + 2 x 2) = v4. The order of the moves
    // matters: a register may be overwritten only after its old value has been moved on or saved.
    // The plain rotation needs one saved register for each input, the adjacent one needs two.
    const SCase cases[] = {
        // (2, 0, 1): vertex 0 saved, 0 from 2, 2 from 1, 1 from the saved 0.
        {false,
         {"dm 19 rS0 <- rv0", "dm 19 rv0 <- rv4", "dm 19 rv4 <- rv2", "dm 19 rv2 <- rS0", "dm 19 rS0 <- rv1",
          "dm 19 rv1 <- rv5", "dm 19 rv5 <- rv3", "dm 19 rv3 <- rS0"}},
        // (4, 5, 0, 1, 2, 3) for input 0: vertices 0 and 1 saved, then 0 from 4, 1 from 5, 4 from 2,
        // 5 from 3, 2 and 3 from the saved ones.
        {true,
         {"dm 19 rS0 <- rv0", "dm 19 rS1 <- rv2", "dm 19 rv0 <- rv8", "dm 19 rv2 <- rv10", "dm 19 rv8 <- rv4",
          "dm 19 rv10 <- rv6", "dm 19 rv4 <- rS0", "dm 19 rv6 <- rS1"}},
    };
    for (const SCase& c : cases)
    {
        CGeometryStageFixture f(options);
        Declare(f, 12, 8);
        f.Shader().DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
        f.Shader().DeclareInput(1, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
        ASSERT_TRUE(f.Build("EMIT"));
        ASSERT_EQ(RETVAL_SUCCESS, c.adjacency ? Stage(f).ReorderTriStripAdjInputs(f.List())
                                              : Stage(f).ReorderTriStripInputs(f.List()));
        std::vector<std::string> moves = f.Lines("dm 19 ");
        // The adjacency case lists the eight moves of input 0, so the moves of input 1 behind them
        // are cut off. A listing that is too short is not padded and therefore still fails the
        // comparison.
        moves.resize(std::min<size_t>(moves.size(), c.moves.size()));
        EXPECT_EQ(c.moves, moves) << f.Dump();
        // Payload dword 2 AND 31 (the topology), and for adjacency dword 1 AND 1 (source 1 as immediate 1).
        std::vector<std::string> masks;
        for (unsigned int k = 0; k < f.List()->GetInstructionCount(); ++k)
        {
            const auto* cs = dynamic_cast<const CGen4CSALUInstruction*>(f.List()->GetInstruction(k));
            if (cs != nullptr && cs->GetOpcode() == GEN4_CSIL_AND_UD)
            {
                // Records which payload dword is masked and with what. "2&31" isolates the
                // topology, and "1&1" keeps the lowest bit of dword 1 for the second test of the
                // adjacency case.
                masks.push_back(std::to_string(cs->m_pReplicatedComponent[cs->RegSource(0)]) + "&" +
                                std::to_string(cs->m_pImmediates[1]));
            }
        }
        const std::vector<std::string> expected =
            c.adjacency ? std::vector<std::string>{"2&31", "1&1"} : std::vector<std::string>{"2&31"};
        EXPECT_EQ(expected, masks);
        const std::vector<std::string> lines = AllLines(f);
        // The topology test (13, or 12 with the bit test nested) opens the moves and closes after them.
        EXPECT_EQ(c.adjacency ? 2u : 1u, Count(lines, "fc6 40 ")) << f.Dump();
        EXPECT_EQ(c.adjacency ? 2u : 1u, Count(lines, "fc6 42 ")) << f.Dump();
        EXPECT_EQ(1u, Count(lines, c.adjacency ? "c=2 #12," : "c=2 #13,")) << f.Dump();
    }
}

// Address registers and their stack, kill, derivatives, vertex selection of geometry inputs and
// uniform-buffer loads, through whole programs run in the IR interpreter: address registers by
// the parameter they select, the stack by what pops return, KIL by the lanes it discards, VRL by
// the vertex a read reaches, UBO_LOAD by the buffer words it gathers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/shader/support/ProgramDriverFixture.h"

using namespace GHAL3D;
using shadertest::Bit;
using shadertest::CIRInterpreter;
using shadertest::kAllTextureSets;
using shadertest::SIRVec4;

namespace
{

class Addressing : public shadertest::ProgramDriver
{
protected:
    int32_t AddressRegister(unsigned a) const { return program.translation.addressRegisterBase + int32_t(a); }
};

const std::string kVertex = "input p position\noutput o position\n";
// Parameters 1-4 form an array read through an address register; each element holds 10 x its
// position in the array.
const std::string kArray = "local 0\nlocal 1\nlocal 2\nlocal 3\nparamarray 1 4\n";

void SetArray(CIRInterpreter& ir)
{
    for (unsigned e = 0; e < 4; ++e)
        ir.SetConstantBuffer(0, e, SIRVec4::Floats(10.0f * float(e), 0, 0, 0));
}

// Address registers ---------------------------------------------------------------------------------

TEST_F(Addressing, LoadingAndRoundingAnAddressSelectAnArrayElement)
{
    struct Case
    {
        const char* op;
        float value;
        float selected; // the element the address reaches from position 1
    };
    // ARL takes the floor: -0.5 gives -1 (element 0), 2.9 gives 2; ARR rounds 2.5 to the even 2
    // (element 3) and 1.5 to 2.
    const Case cases[] = {{"ARL", -0.5f, 0.0f}, {"ARL", 2.9f, 30.0f}, {"ARR", 2.5f, 30.0f}, {"ARR", 1.5f, 30.0f},
                          {"ARR", 0.4f, 10.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.value));
        ASSERT_TRUE(Load("literal " + std::to_string(c.value) + " 0 0 0\n" + kArray + kVertex + "address 1\n" + c.op +
                             ".MAIN A0.x, P[0]\nMOV O[o], P[2+A0.x]",
                         kGLRStageVertex, kAllTextureSets));
        ASSERT_NE(Translate(), nullptr);
        CIRInterpreter ir(*shader);
        SetArray(ir);
        ASSERT_TRUE(ir.Run());
        EXPECT_EQ(ir.Output(0).F(0), c.selected);
    }
}

TEST_F(Addressing, AnIntegerAddressLoadOfAVersion2ProgramIsAMove)
{
    ASSERT_TRUE(Load(kVertex + "address 1\nARL.I.MAIN A0, I[p]\nMOV O[o], I[p]", kGLRStageVertex, kAllTextureSets, 0,
                     true));
    ASSERT_NE(Translate(), nullptr);
    EXPECT_EQ(Count(SHADER_OPCODE_FTOI), 0u);
    EXPECT_EQ(Count(SHADER_OPCODE_MOV), 2u);
    ASSERT_TRUE(Load(kVertex + "address 1\nARL.MAIN A0, I[p]\nMOV O[o], I[p]", kGLRStageVertex, kAllTextureSets, 0,
                     true));
    ASSERT_NE(Translate(), nullptr);
    EXPECT_EQ(Count(SHADER_OPCODE_FTOI), 1u);
}

TEST_F(Addressing, AddingAddressPairs)
{
    ASSERT_TRUE(Load(kVertex + "address 2\nARL.MAIN A0, I[p]\nARA A1, A0\nMOV O[o], I[p]", kGLRStageVertex,
                     kAllTextureSets));
    ASSERT_NE(Translate(), nullptr);
    CIRInterpreter ir(*shader);
    ir.SetInput(0, SIRVec4::Floats(1, 2, 3, 4));
    ASSERT_TRUE(ir.Run());
    const SIRVec4 a1 = ir.Temporary(unsigned(AddressRegister(1)));
    EXPECT_EQ(int32_t(a1.w[0]), 4);
    EXPECT_EQ(int32_t(a1.w[1]), 6);
}

// Pushes 5 and 7 (as read from the position), then pops twice: A1 gets 7, then 5.
const std::string kStack = "option NV_vertex_program3\n" + kVertex + "address 2\n";

TEST_F(Addressing, PopsReturnThePushesInReverseOrder)
{
    ASSERT_TRUE(Load(kStack + "ARL.MAIN A0, I[p].x\nPUSHA A0\nARL A0, I[p].y\nPUSHA A0\nPOPA A1\nMOV O[o].x, A1.x\n"
                              "POPA A1\nMOV O[o].y, A1.x\nMOV O[o].zw, I[p]",
                     kGLRStageVertex, kAllTextureSets));
    ASSERT_NE(Translate(), nullptr);
    CIRInterpreter ir(*shader);
    ir.SetInput(0, SIRVec4::Floats(5, 7, 0, 0));
    ASSERT_TRUE(ir.Run());
    EXPECT_EQ(ir.Output(0).w[0], 7u);
    EXPECT_EQ(ir.Output(0).w[1], 5u);
}

TEST_F(Addressing, AFullOrEmptyStackReturnsBeforeWriting)
{
    // The fifth push returns: the write after it does not happen.
    ASSERT_TRUE(Load(kStack + "ARL.MAIN A0, I[p]\nPUSHA A0\nPUSHA A0\nPUSHA A0\nPUSHA A0\nMOV O[o], I[p].x\n"
                              "PUSHA A0\nMOV O[o], I[p].y",
                     kGLRStageVertex, kAllTextureSets));
    ASSERT_NE(Translate(), nullptr);
    {
        CIRInterpreter ir(*shader);
        ir.SetInput(0, SIRVec4::Floats(1, 2, 3, 4));
        ASSERT_TRUE(ir.Run());
        EXPECT_EQ(ir.Output(0).F(0), 1.0f);
    }
    // A pop from the empty stack returns and leaves its destination.
    ASSERT_TRUE(Load(kStack + "ARL.MAIN A1, I[p]\nPOPA A1\nMOV O[o], I[p]", kGLRStageVertex, kAllTextureSets));
    ASSERT_NE(Translate(), nullptr);
    CIRInterpreter ir(*shader);
    ir.SetInput(0, SIRVec4::Floats(3, 3, 3, 3));
    ASSERT_TRUE(ir.Run());
    EXPECT_FALSE(ir.OutputWritten(0));
    EXPECT_EQ(ir.Temporary(unsigned(AddressRegister(1))).w[0], 3u);
}

// Kill and derivatives ------------------------------------------------------------------------------

const std::string kFragment = "input c primary\noutput o color\n";

TEST_F(Addressing, KillTestsEachDistinctComponentOnce)
{
    struct Case
    {
        const char* swizzle;
        unsigned movcs;
        SIRVec4 value;
        bool discards;
    };
    const Case cases[] = {
        {"xxxx", 1, SIRVec4::Floats(1, -1, -1, -1), false}, {"xyzw", 4, SIRVec4::Floats(-1, 2, 3, 4), true},
        {"xyzw", 4, SIRVec4::Floats(1, 2, 3, -4), true},    {"xyxy", 2, SIRVec4::Floats(1, 2, 3, -4), false},
        {"xyxy", 2, SIRVec4::Floats(1, -2, 3, 4), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.swizzle);
        ASSERT_TRUE(Load(kFragment + "KIL.MAIN I[c]." + std::string(c.swizzle) + "\nMOV O[o], I[c]", kGLRStageFragment,
                         Bit(27)));
        ASSERT_NE(Translate(), nullptr);
        EXPECT_EQ(Count(SHADER_OPCODE_MOVC), c.movcs);
        EXPECT_EQ(Count(SHADER_OPCODE_DISCARD), 1u);
        EXPECT_EQ(Count(SHADER_OPCODE_RETC), 1u);
        EXPECT_EQ(variant.discards, 1u);
        CIRInterpreter ir(*shader);
        ir.SetInput(2, c.value);
        ASSERT_TRUE(ir.Run());
        EXPECT_EQ(ir.Discarded(), c.discards);
        EXPECT_EQ(ir.OutputWritten(0), !c.discards); // nothing is written after a discard
    }
}

TEST_F(Addressing, AKillUnderATestDiscardsOnTheReducedMaskWithoutReadingSources)
{
    ASSERT_TRUE(Load("option NV_fragment_program\n" + kFragment + "temps 1\nMOV.MAIN.CC0 T0, I[c]\nKIL (LT0.y)\n"
                                                               "MOV O[o], I[c]",
                     kGLRStageFragment, Bit(27)));
    ASSERT_NE(Translate(), nullptr);
    const std::vector<unsigned> ops = Opcodes();
    const std::vector<unsigned> tail = {SHADER_OPCODE_DP4, SHADER_OPCODE_DISCARD, SHADER_OPCODE_RETC};
    EXPECT_NE(std::search(ops.begin(), ops.end(), tail.begin(), tail.end()), ops.end());
    for (const float y : {-1.0f, 1.0f})
    {
        CIRInterpreter ir(*shader);
        ir.SetInput(2, SIRVec4::Floats(1, y, 1, 1));
        ASSERT_TRUE(ir.Run());
        EXPECT_EQ(ir.Discarded(), y < 0);
    }
}

TEST_F(Addressing, EveryKillSetsTheDiscardFlagEvenWhereItIsNeverReached)
{
    ASSERT_TRUE(Load(kFragment + "MOV.MAIN O[o], I[c]\nRET\nKIL I[c]", kGLRStageFragment, Bit(27)));
    ASSERT_NE(Translate(), nullptr);
    EXPECT_EQ(variant.discards, 1u);
}

TEST_F(Addressing, DerivativesAcrossTheQuadAndTheirIntegerForm)
{
    ASSERT_TRUE(Load(kFragment + "temps 1\nDDX.MAIN T0, I[c]\nDDY O[o], T0", kGLRStageFragment, Bit(27)));
    ASSERT_NE(Translate(), nullptr);
    CIRInterpreter ir(*shader, 4);
    // x grows by 2 to the right and y by 3 downwards; the derivative of a derivative is 0.
    for (unsigned l = 0; l < 4; ++l)
        ir.SetInput(2, l, SIRVec4::Floats(2.0f * float(l & 1u), 3.0f * float(l >> 1), 0, 0));
    ASSERT_TRUE(ir.Run());
    for (unsigned l = 0; l < 4; ++l)
    {
        EXPECT_EQ(ir.Temporary(0, l).F(0), 2.0f);
        EXPECT_EQ(ir.Temporary(0, l).F(1), 0.0f);
        EXPECT_EQ(ir.Output(0, l).F(0), 0.0f);
    }
    ASSERT_TRUE(Load(kFragment + "temps 1\nDDX.U.MAIN T0, I[c]\nMOV O[o], T0", kGLRStageFragment, Bit(27), 0, true));
    EXPECT_EQ(Translate(), nullptr);
}

// Vertex selection ----------------------------------------------------------------------------------

const std::string kGeometry = "input v position\noutput o position\n";

TEST_F(Addressing, ALiteralVertexSelectionEmitsNothingAndFixesTheVertex)
{
    ASSERT_TRUE(Load(kGeometry + "temps 1\nliteral 2.9 0 0 0\nVRL.MAIN T0, P[0]\nMOV O[o], I[v]", kGLRStageGeometry,
                     kAllTextureSets));
    ASSERT_NE(Translate(), nullptr);
    EXPECT_EQ(Opcodes(), (std::vector<unsigned>{SHADER_OPCODE_MOV, SHADER_OPCODE_END}));
    const CShaderInstruction mov = Instructions()[0];
    ASSERT_TRUE(mov.GetSourceRegister(0).HasAccessOffset());
    CIRInterpreter ir(*shader);
    ir.SetVertexInput(2, mov.GetSourceRegister(0).GetRegister(), SIRVec4::Floats(7, 8, 9, 10));
    ASSERT_TRUE(ir.Run());
    EXPECT_EQ(ir.Output(0).F(3), 10.0f);
}

TEST_F(Addressing, AnIntegerLiteralSelectsItsVertexInAVersion2Program)
{
    // An integer literal of a version-2 program is an unsigned immediate: its integer value counts.
    ASSERT_TRUE(Load(kGeometry + "temps 1\nliteral 0x1 0 0 0\nVRL.I.MAIN T0, P[0]\nMOV O[o], I[v]", kGLRStageGeometry,
                     kAllTextureSets, 0, true));
    words[program.streamReader.GetHeader().ParameterOffset].Value |= uint64_t(2) << 3; // type I
    ASSERT_NE(Translate(), nullptr);
    const CShaderInstruction mov = Instructions()[0];
    ASSERT_TRUE(mov.GetSourceRegister(0).HasAccessOffset());
    EXPECT_EQ(mov.GetSourceAccessOffset(0), 1);
}

TEST_F(Addressing, AVertexSelectionFromATemporaryConvertsItAndReadsThroughIt)
{
    ASSERT_TRUE(Load(kGeometry + "temps 2\nliteral 1.7 0 0 0\nMOV.MAIN T0, P[0]\nVRL T1, T0\nMOV O[o], I[v]",
                     kGLRStageGeometry, kAllTextureSets));
    ASSERT_NE(Translate(), nullptr);
    EXPECT_EQ(Count(SHADER_OPCODE_FTOI), 1u);
    const std::vector<CShaderInstruction> all = Instructions();
    const CShaderInstruction& read = all[all.size() - 2];
    ASSERT_TRUE(read.GetSourceRegister(0).HasAccessRegister());
    EXPECT_EQ(read.GetSourceAccessRegister(0).GetRegister(), 1u);
    CIRInterpreter ir(*shader);
    ir.SetVertexInput(1, read.GetSourceRegister(0).GetRegister(), SIRVec4::Floats(4, 5, 6, 7));
    ASSERT_TRUE(ir.Run());
    EXPECT_EQ(ir.Output(0).F(0), 4.0f);
}

// A VRL with a destination flag converts into its intermediate temporary, which then selects the vertex
// of every later input read: a later instruction's scratch temporary must not take it. SSG's
// scratch holds 0.0 for a positive source (vertex 0 if it took the selector); 1.7 selects vertex 1.
// A later VRL ends the selector's use, and its temporary goes back to the pool.
TEST_F(Addressing, AVertexSelectorInTheIntermediateTemporaryLastsUntilTheNextSelection)
{
    // The NV option keeps the condition codes that .CC0 updates.
    ASSERT_TRUE(Load("option NV_vertex_program2\n" + kGeometry +
                         "output s texcoord 0\ntemps 3\nliteral 1.7 0 0 0\nliteral 2.0 0 0 0\n"
                         "MOV.MAIN T0, P[0]\nVRL.CC0 T1, T0\nSSG T2, T0\nMOV O[o], I[v]\nVRL T1, P[1]\nMOV O[s], I[v]",
                     kGLRStageGeometry, kAllTextureSets));
    ASSERT_NE(Translate(), nullptr);
    EXPECT_EQ(program.translation.scratchAllocated, 0u);
    const std::vector<CShaderInstruction> all = Instructions();
    const auto read = std::find_if(all.begin(), all.end(), [](const CShaderInstruction& i) {
        return i.GetOpcode() == SHADER_OPCODE_MOV && i.GetSourceRegister(0).GetFile() == SHADER_FILE_INPUT;
    });
    ASSERT_NE(read, all.end());
    CIRInterpreter ir(*shader);
    for (unsigned v = 0; v < 3; ++v)
        ir.SetVertexInput(v, read->GetSourceRegister(0).GetRegister(), SIRVec4::Floats(float(v), 10, 20, 30));
    ASSERT_TRUE(ir.Run());
    EXPECT_EQ(ir.Output(0).F(0), 1.0f); // the vertex of trunc(1.7)
    EXPECT_EQ(ir.Output(7).F(0), 2.0f);
}

// Uniform-buffer loads ------------------------------------------------------------------------------

// Buffer 0 is slot 3; offsets and strides are raw integer literals.
struct LoadCase
{
    const char* name;
    std::string program;
    std::vector<std::pair<unsigned, SIRVec4>> elements; // of slot 3
    uint32_t expected[4];
};

class UniformLoads : public Addressing, public ::testing::WithParamInterface<LoadCase>
{
};

SIRVec4 Row(uint32_t e)
{
    return SIRVec4::Floats(float(10 * e), float(10 * e + 1), float(10 * e + 2), float(10 * e + 3));
}

uint32_t F(float f)
{
    return SIRVec4::Floats(f, 0, 0, 0).w[0];
}

TEST_P(UniformLoads, GatherTheBufferWords)
{
    const LoadCase& c = GetParam();
    ASSERT_TRUE(Load(c.program, kGLRStageVertex, kAllTextureSets));
    ASSERT_NE(Translate(), nullptr);
    const CShaderDecl* buffers = shader->GetConstantBufferDeclarations();
    ASSERT_NE(buffers, nullptr);
    EXPECT_TRUE(buffers->IsDeclared(3));
    EXPECT_EQ(program.translation.scratchAllocated, 0u);
    CIRInterpreter ir(*shader);
    for (const auto& [e, v] : c.elements)
        ir.SetConstantBuffer(3, e, v);
    ASSERT_TRUE(ir.Run());
    const SIRVec4 o = ir.Output(0);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(o.w[k], c.expected[k]) << "component " << k;
}

const std::string kOffset20 = "uniform 0 0\nliteral 0x14 0 0 0\nliteral 0x4 0 0 0\n" + kVertex;
const std::string kOffset32 = "uniform 0 0\nliteral 0x20 0 0 0\nliteral 0x10 0 0 0\n" + kVertex;

INSTANTIATE_TEST_SUITE_P(
    Loads, UniformLoads,
    ::testing::Values(
        // Offset 20 is component 1 of element 1: y, z, w, then x of the same element.
        LoadCase{"Stride4FromALiteral", kOffset20 + "UBO_LOAD.MAIN O[o], P[1], P[2], P[0]", {{1, Row(1)}},
                 {F(11), F(12), F(13), F(10)}},
        // Offset 32 with stride 16: x of elements 2, 3, 4, 5.
        LoadCase{"Stride16FromALiteral", kOffset32 + "UBO_LOAD.MAIN O[o], P[1], P[2], P[0]",
                 {{2, Row(2)}, {3, Row(3)}, {4, Row(4)}, {5, Row(5)}},
                 {F(20), F(30), F(40), F(50)}},
        // Booleans are loaded as integers and converted.
        LoadCase{"BooleansAreConverted", kOffset32 + "UBO_LOAD.B.MAIN O[o], P[1], P[2], P[0]",
                 {{2, SIRVec4::Ints(1, 0, 0, 0)}, {3, SIRVec4::Ints(0, 0, 0, 0)}, {4, SIRVec4::Ints(2, 0, 0, 0)},
                  {5, SIRVec4::Ints(0xFFFFFFFFu, 0, 0, 0)}},
                 {F(1), F(0), F(2), F(-1)}},
        // A temporary offset of 32 bytes: element 2, whole.
        LoadCase{"Stride4FromATemporary",
                 "uniform 0 0\nliteral 0x20 0 0 0\nliteral 0x4 0 0 0\n" + kVertex +
                     "temps 1\nMOV.MAIN T0, P[1]\nUBO_LOAD O[o], T0, P[2], P[0]",
                 {{2, Row(2)}}, {F(20), F(21), F(22), F(23)}},
        // A temporary offset of 48 bytes with stride 16: x of elements 3, 4, 5, 6.
        LoadCase{"Stride16FromATemporary",
                 "uniform 0 0\nliteral 0x30 0 0 0\nliteral 0x10 0 0 0\n" + kVertex +
                     "temps 1\nMOV.MAIN T0, P[1]\nUBO_LOAD O[o], T0, P[2], P[0]",
                 {{3, Row(3)}, {4, Row(4)}, {5, Row(5)}, {6, Row(6)}}, {F(30), F(40), F(50), F(60)}},
        // With a condition update the load still reaches the destination.
        LoadCase{"ThroughTheIntermediateTemporary",
                 "option NV_vertex_program2\n" + kOffset20 + "UBO_LOAD.CC0.MAIN O[o], P[1], P[2], P[0]",
                 {{1, Row(1)}}, {F(11), F(12), F(13), F(10)}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(Addressing, UniformLoadForms)
{
    // Booleans: four converting loads, then the copy is a move.
    ASSERT_TRUE(Load(kOffset32 + "UBO_LOAD.B.MAIN O[o], P[1], P[2], P[0]", kGLRStageVertex, kAllTextureSets));
    ASSERT_NE(Translate(), nullptr);
    EXPECT_EQ(Opcodes(), (std::vector<unsigned>{SHADER_OPCODE_ITOF, SHADER_OPCODE_ITOF, SHADER_OPCODE_ITOF,
                                                SHADER_OPCODE_ITOF, SHADER_OPCODE_MOV, SHADER_OPCODE_END}));
    // A temporary offset with stride 4 reads the buffer once.
    ASSERT_TRUE(Load("uniform 0 0\nliteral 0x20 0 0 0\nliteral 0x4 0 0 0\n" + kVertex +
                         "temps 1\nMOV.MAIN T0, P[1]\nUBO_LOAD O[o], T0, P[2], P[0]",
                     kGLRStageVertex, kAllTextureSets));
    ASSERT_NE(Translate(), nullptr);
    unsigned reads = 0;
    for (const CShaderInstruction& ins : Instructions())
        for (unsigned k = 0; k < ins.GetSourceCount(); ++k)
            reads += ins.GetSourceRegister(k).GetFile() == SHADER_FILE_CONSTANT_BUFFER;
    EXPECT_EQ(reads, 1u);
    EXPECT_EQ(program.translation.scratchAllocated, 0u);
    // A stride other than 4 or 16 has no translation.
    ASSERT_TRUE(Load("uniform 0 0\nliteral 0x20 0 0 0\nliteral 0x8 0 0 0\n" + kVertex +
                         "UBO_LOAD.MAIN O[o], P[1], P[2], P[0]",
                     kGLRStageVertex, kAllTextureSets));
    EXPECT_EQ(Translate(), nullptr);
}

// A byte offset held in a temporary: the address-component field names the component holding
// it; the word at the offset comes first (stride 4: then the rest of its element, wrapping within
// it; stride 16: the same word of the next three elements).
TEST_F(Addressing, AnOffsetInATemporaryReadsTheWordAtTheOffset)
{
    struct Case
    {
        unsigned component;
        uint32_t stride;
    };
    // Offsets by component of T0: bytes 44, 4, 24, 56 (words 11, 1, 6, 14).
    const uint32_t offsets[4] = {44, 4, 24, 56};
    const Case cases[] = {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {0, 16}, {2, 16}, {3, 16}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("component " + std::to_string(c.component) + ", stride " + std::to_string(c.stride));
        const std::string text = "uniform 0 0\nliteral 0x2C 0x4 0x18 0x38\nliteral 0x" +
                                 (c.stride == 4 ? std::string("4") : std::string("10")) + " 0 0 0\n" + kVertex +
                                 "temps 1\nMOV.MAIN T0, P[1]\nUBO_LOAD O[o], T0, P[2], P[0]";
        ASSERT_TRUE(Load(text, kGLRStageVertex, kAllTextureSets));
        // The address-component field (lo bits 2-3) of UBO_LOAD's first source.
        const uint32_t first = uint32_t(words[13].Value >> 32);
        const uint32_t ubo = first + 2 + uint32_t(words[first].Value & 7u);
        words[ubo + 2].Value |= uint64_t(c.component) << 2;
        ASSERT_NE(Translate(), nullptr);
        CIRInterpreter ir(*shader);
        // Word w of the buffer holds w.
        for (unsigned e = 0; e < 12; ++e)
            ir.SetConstantBuffer(3, e, SIRVec4::Ints(4 * e, 4 * e + 1, 4 * e + 2, 4 * e + 3));
        ASSERT_TRUE(ir.Run());
        const uint32_t word = offsets[c.component] / 4, element = word / 4;
        const SIRVec4 o = ir.Output(0);
        for (uint32_t k = 0; k < 4; ++k)
        {
            const uint32_t expected = c.stride == 4 ? 4 * element + (word + k) % 4 : word + 4 * k;
            EXPECT_EQ(o.w[k], expected) << "component " << k;
        }
        EXPECT_EQ(program.translation.scratchAllocated, 0u);
    }
}

} // namespace

// Vertex programs whose results follow from GL's program rules alone, worked out here and compared
// with the URB entries of the vertex-pair kernels of render cores 7 and 8 on the EU interpreter (not
// with the IR interpreter, which starts from the same translation): relative parameter reads with a
// negative offset, and an if side that ends in a loop left by a break.
#include "tests/integration/support/VertexCorpusRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "GHAL3D/shader/ShaderDecl.h"

using namespace GHAL3D;
using corpustest::CCorpusProgram;
using corpustest::SCorpusResult;
using integrationtest::CheckVertexKernels;
using integrationtest::SVertexPair;
using shadertest::SIRVec4;

namespace
{

// The position and attribute 1 in, the position and texture coordinate 0 out.
const char* const kHeader = "input p position\ninput a attrib 1\noutput o position\noutput t texcoord 0\n";

// The declared register of the position and of the other input or output.
struct SRegisters
{
    unsigned position = 0, other = 0;
};

template <class Decl>
bool Split(const Decl* decl, const std::vector<unsigned>& registers, SRegisters& out)
{
    if (decl == nullptr || registers.size() != 2)
    {
        ADD_FAILURE() << registers.size() << " declared registers, not the position and one other";
        return false;
    }
    const bool first = decl->GetRecord(registers[0]).GetUsage(0) == SHADER_USAGE_POSITION;
    out.position = registers[first ? 0 : 1];
    out.other = registers[first ? 1 : 0];
    return true;
}

// One program of a render core with the inputs of its two vertices.
class CRulesRun
{
public:
    explicit CRulesRun(uint32_t core) : program(core) {}

    // Builds the program; the inputs of the two vertices (position, attribute).
    bool Build(const std::string& text, bool version2, const SIRVec4 (&position)[2],
               const SIRVec4 (&attribute)[2])
    {
        if (!program.Build(std::string(kHeader) + text, kGLRStageVertex, version2, uint64_t(0xFFFF) << 44) ||
            !Split(program.Shader()->GetInputDeclarations(), program.Inputs(), inputs) ||
            !Split(program.Shader()->GetOutputDeclarations(), program.Outputs(), outputs))
        {
            return false;
        }
        for (unsigned v = 0; v < 2; ++v)
        {
            pair.inputs[v][inputs.position] = position[v];
            pair.inputs[v][inputs.other] = attribute[v];
        }
        return true;
    }

    // The kernels against: the position passed through and `texcoord` per vertex.
    std::string Check(const SIRVec4 (&texcoord)[2])
    {
        SCorpusResult expected[2];
        for (unsigned v = 0; v < 2; ++v)
        {
            expected[v].outputs[outputs.position] = pair.inputs[v].at(inputs.position);
            expected[v].outputs[outputs.other] = texcoord[v];
            expected[v].writtenMasks[outputs.position] = 0xF;
            expected[v].writtenMasks[outputs.other] = 0xF;
        }
        return CheckVertexKernels(program, pair, expected);
    }

    CCorpusProgram program;
    SVertexPair pair;
    SRegisters inputs, outputs;
};

class VertexProgramRules : public ::testing::TestWithParam<uint32_t>
{
};

SIRVec4 F(float x, float y, float z, float w)
{
    return SIRVec4::Floats(x, y, z, w);
}

// Parameter k of the array: (k, 10 k + 0.5, -k, 100 + k).
SIRVec4 Element(int k)
{
    return F(float(k), 10.0f * float(k) + 0.5f, -float(k), 100.0f + float(k));
}

// P[A0.x - n] reads element floor(a.x) - n of the array: the offset lies below the address, whose
// own elements are past the array's first. Vertex 0 addresses element 5, vertex 1 element 7.
TEST_P(VertexProgramRules, ARelativeParameterBelowItsAddressReadsThatElement)
{
    const SIRVec4 position[2] = {F(0.5f, -0.25f, 0.75f, 1.0f), F(-1.5f, 2.0f, 0.125f, 2.0f)};
    const SIRVec4 attribute[2] = {F(5.25f, 0, 0, 0), F(7.5f, 0, 0, 0)};
    for (const int offset : {1, 3, 5})
    {
        SCOPED_TRACE("P[A0.x-" + std::to_string(offset) + "]");
        CRulesRun run(GetParam());
        std::string text = "address 1\n";
        for (unsigned k = 0; k < 8; ++k)
        {
            text += "local " + std::to_string(k) + "\n";
        }
        text += "paramarray 0 7\nARL.MAIN A0.x, I[a].x\nMOV O[o], I[p]\nMOV O[t], P[A0.x-" +
                std::to_string(offset) + "]";
        ASSERT_TRUE(run.Build(text, false, position, attribute));
        for (unsigned k = 0; k < 8; ++k)
        {
            ASSERT_TRUE(run.program.SetParameter(k, Element(int(k))));
        }
        ASSERT_FALSE(run.program.BufferElements().empty())
            << "the array is not read from the constant buffer";
        const SIRVec4 texcoord[2] = {Element(int(std::floor(attribute[0].F(0))) - offset),
                                     Element(int(std::floor(attribute[1].F(0))) - offset)};
        EXPECT_EQ("", run.Check(texcoord)) << text;
    }
}

// An if side that ends in a loop: its break leaves the loop just before the ELSE, and the vertex
// that took the if side must not run the else side. Vertex 0 (x > 0) adds P[1] once and breaks;
// vertex 1 (x < 0) multiplies by P[2].
TEST_P(VertexProgramRules, ALoopEndingTheIfSideLeavesTheElseSideToTheOtherVertices)
{
    const SIRVec4 position[2] = {F(0.5f, -0.25f, 0.75f, 1.0f), F(-1.5f, 2.0f, 0.125f, 2.0f)};
    const SIRVec4 attribute[2] = {F(1.125f, -0.5f, 2.0f, 0.25f), F(0.75f, 4.0f, -1.0f, 0.5f)};
    const SIRVec4 count = F(4, 4, 4, 4), step = F(2.25f, 0.5f, -0.5f, 1.0f),
                  factor = F(-2.5f, 2.0f, 0.5f, -1.0f);
    CRulesRun run(GetParam());
    ASSERT_TRUE(run.Build(
        "option NV_vertex_program2\ntemps 2\nlocal 0\nlocal 1\nlocal 2\n"
        "MOV.MAIN O[o], I[p]\nMOV T0, I[a]\nMOV.CC0 T1, I[p]\nIF (GT0.x)\nREP P[0]\nADD T0, T0, P[1]\n"
        "BRK (TR0.x)\nENDREP\nELSE\nMUL T0, T0, P[2]\nENDIF\nMOV O[t], T0",
        true, position, attribute));
    ASSERT_TRUE(run.program.SetParameter(0, count));
    ASSERT_TRUE(run.program.SetParameter(1, step));
    ASSERT_TRUE(run.program.SetParameter(2, factor));
    SIRVec4 texcoord[2];
    for (unsigned c = 0; c < 4; ++c)
    {
        texcoord[0].w[c] = SIRVec4::Floats(attribute[0].F(c) + step.F(c), 0, 0, 0).w[0];
        texcoord[1].w[c] = SIRVec4::Floats(attribute[1].F(c) * factor.F(c), 0, 0, 0).w[0];
    }
    EXPECT_EQ("", run.Check(texcoord));
}

INSTANTIATE_TEST_SUITE_P(RenderCores, VertexProgramRules, ::testing::Values(7u, 8u),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return "Core" + std::to_string(info.param); });

} // namespace

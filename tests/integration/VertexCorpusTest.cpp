// The vertex corpus: small vertex programs in the stream assembler's text, translated once into the
// stage shader and front-end compiled, run per vertex on the IR interpreter and, compiled by the
// vertex kernel program of render cores 7 and 8, as the vertex-pair kernel on the EU interpreter;
// the URB entry the kernel writes must equal the IR results channel by channel for both vertices.
#include "tests/integration/support/VertexCorpusRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using integrationtest::CheckVertexCorpus;
using integrationtest::SVertexCorpusOptions;
using shadertest::SIRVec4;

namespace
{

// One corpus program: the body after the declarations (kCommon unless `header` is given), its
// local parameters' values (P[0] on, declared before any literal of the body), the version-2 flag
// and the tolerance.
struct SCorpusCase
{
    const char* name;
    std::string body;
    std::vector<SIRVec4> locals = {};
    bool version2 = false;
    float tolerance = 0.0f;
    std::string header = {};
    bool textured = false; // unit 0 holds the 4 x 4 pattern texture
};

// The position and an attribute in, the position and an unclamped texture coordinate out. The
// inputs differ per vertex: the second vertex's are 1.5 times the first's with x negated.
const char* const kCommon = "input p position\ninput a attrib 1\noutput o position\noutput t texcoord 0\ntemps 4\n";

// The variant key of a fragment stage that reads every texture coordinate set.
constexpr uint64_t kEveryTextureSet = uint64_t(0xFFFF) << 44;

// The IR interpreter's tolerance for the transcendental functions (relative, absolute below 1).
constexpr float kMathTolerance = 1e-5f;

std::string Locals(size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; ++i)
    {
        text += "local " + std::to_string(i) + "\n";
    }
    return text;
}

SIRVec4 F(float x, float y, float z, float w)
{
    return SIRVec4::Floats(x, y, z, w);
}

// A scalar operation into each channel of O[t] from a different source component.
std::string Scalar(const std::string& op, const std::string& x, const std::string& y, const std::string& z,
                   const std::string& w)
{
    return "MOV.MAIN O[o], I[p]\n" + op + " O[t].x, " + x + "\n" + op + " O[t].y, " + y + "\n" + op + " O[t].z, " +
           z + "\n" + op + " O[t].w, " + w;
}

// Position, two colours and eight texture coordinates: with the vertex header more URB slots than
// one write takes on render core 7.
std::string ManyHeader()
{
    std::string text = "input p position\ninput a attrib 1\noutput o position\noutput c color\noutput s secondary\n";
    for (unsigned i = 0; i < 8; ++i)
    {
        text += "output t" + std::to_string(i) + " texcoord " + std::to_string(i) + "\n";
    }
    return text + "temps 1\n";
}

std::string Many()
{
    std::string text = "MOV.MAIN O[o], I[p]\nMOV O[c], I[a]\nMUL O[s], I[a], P[0]\nMOV T0, I[a]\n";
    for (unsigned i = 0; i < 8; ++i)
    {
        text += "MAD T0, T0, P[0], I[p]\nMOV O[t" + std::to_string(i) + "], T0\n";
    }
    return text;
}

class VertexCorpus : public ::testing::TestWithParam<uint32_t>
{
protected:
    void RunCases(const std::vector<SCorpusCase>& cases, bool fixedFunctionRow = false)
    {
        for (const SCorpusCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            corpustest::CCorpusProgram program(GetParam());
            const std::string text = (c.header.empty() ? std::string(kCommon) : c.header) + Locals(c.locals.size()) + c.body;
            if (!program.Build(text, kGLRStageVertex, c.version2, kEveryTextureSet))
            {
                continue;
            }
            if (c.textured)
            {
                program.SetTexture(0, corpustest::SCorpusTexture::Pattern(4, 4));
            }
            // Every output the program declares reaches the stage shader.
            size_t outputs = 0;
            for (size_t at = text.find("output "); at != std::string::npos; at = text.find("\noutput ", at + 1))
            {
                ++outputs;
            }
            EXPECT_EQ(outputs, program.Outputs().size());
            bool parameters = true;
            for (size_t i = 0; i < c.locals.size(); ++i)
            {
                parameters = program.SetParameter(uint32_t(i), c.locals[i]) && parameters;
            }
            if (!parameters)
            {
                continue;
            }
            SVertexCorpusOptions options;
            options.tolerance = c.tolerance;
            options.fixedFunctionRow = fixedFunctionRow;
            EXPECT_EQ("", CheckVertexCorpus(program, integrationtest::DistinctVertexPair(program), options)) << text;
        }
    }
};

TEST_P(VertexCorpus, MovesSwizzlesNegateAndAbsolute)
{
    RunCases({
        {"moves", "MOV.MAIN O[o], I[p]\nMOV O[t], I[a]"},
        {"swizzle", "MOV.MAIN O[o], I[p].yxwz\nMOV O[t], I[a].wzyx"},
        {"replicating swizzle", "MOV.MAIN O[o], I[p]\nMOV O[t], I[a].yyxw"},
        {"negate", "MOV.MAIN O[o], I[p]\nMOV O[t], -I[a].zxwy"},
        {"absolute", "MOV.MAIN O[o], I[p]\nMOV O[t], |I[a]|"},
        {"negated absolute", "MOV.MAIN O[o], I[p]\nMOV O[t], -|I[a].xxzz|"},
        {"ABS", "MOV.MAIN O[o], I[p]\nABS O[t], I[a]"},
        {"masked writes", "MOV.MAIN O[o], I[p]\nMOV O[t].xz, I[a]\nMOV O[t].yw, -I[p].xxzz"},
        {"through temporaries", "MOV.MAIN T0, I[a].wzyx\nMOV T1.xy, T0\nMOV T1.zw, -T0.x\nMOV O[t], T1\nMOV O[o], I[p]"},
    });
}

TEST_P(VertexCorpus, Arithmetic)
{
    const SIRVec4 middle = F(1.3f, 1.3f, 1.6f, 0.0f);
    RunCases({
        {"ADD", "MOV.MAIN O[o], I[p]\nADD O[t], I[a], -I[p].wzyx"},
        {"SUB", "MOV.MAIN O[o], I[p]\nSUB O[t], I[a], I[p].x"},
        {"MUL", "MOV.MAIN O[o], I[p]\nMUL O[t], I[a], I[p].yzwx"},
        {"MAD", "MOV.MAIN O[o], I[p]\nMAD O[t], I[a], P[0], -I[p]", {F(2.0f, -0.5f, 0.25f, 3.0f)}},
        {"DP3", "MOV.MAIN O[o], I[p]\nDP3 O[t], I[a], I[p].wzyx"},
        {"DP4", "MOV.MAIN O[o], I[p]\nDP4 O[t], I[a], -I[p].yxzw"},
        {"DP4 into one channel", "MOV.MAIN O[o], I[p]\nMOV O[t], I[a]\nDP4 O[t].z, I[a], P[0]", {F(1, 2, 3, 4)}},
        {"MIN", "MOV.MAIN O[o], I[p]\nMIN O[t], I[a], P[0]", {middle}},
        {"MAX", "MOV.MAIN O[o], I[p]\nMAX O[t], -I[a], -P[0]", {middle}},
        {"SLT", "MOV.MAIN O[o], I[p]\nSLT O[t], I[a], P[0]", {middle}},
        {"SGE", "MOV.MAIN O[o], I[p]\nSGE O[t], I[a], P[0]", {middle}},
        {"SGE of equal values", "MOV.MAIN O[o], I[p]\nSGE O[t], I[a], I[a].xyxy"},
        {"CMP", "MOV.MAIN O[o], I[p]\nCMP O[t], I[a].xxyx, P[0], I[p]", {F(9, 8, 7, 6)}},
        {"LRP", "MOV.MAIN O[o], I[p]\nLRP O[t], P[0], I[a], I[p].wzyx", {F(0.25f, 0.5f, 0.75f, 1.0f)}},
        {"FRC", "MOV.MAIN T0, I[a]\nMUL T0, T0, P[0]\nFRC O[t], T0\nMOV O[o], I[p]", {F(2.5f, -3.25f, 0.7f, 10.0f)}},
        {"FLR", "MOV.MAIN T0, I[a]\nMUL T0, T0, P[0]\nFLR O[t], T0\nMOV O[o], I[p]", {F(2.5f, -3.25f, 0.7f, 10.0f)}},
    });
}

TEST_P(VertexCorpus, Transcendentals)
{
    const float t = kMathTolerance;
    RunCases({
        {"RCP", Scalar("RCP", "I[a].x", "I[a].y", "-I[p].z", "I[p].w"), {}, false, t},
        {"RSQ", Scalar("RSQ", "|I[a].x|", "I[a].y", "I[p].z", "|I[p].x|"), {}, false, t},
        {"EX2", Scalar("EX2", "I[a].x", "-I[a].y", "I[p].z", "I[p].x"), {}, false, t},
        {"LG2", Scalar("LG2", "|I[a].x|", "I[a].y", "I[p].z", "P[0].x"), {F(0.125f, 0, 0, 0)}, false, t},
        {"POW", Scalar("POW", "|I[a].x|, P[0].x", "I[a].y, P[0].y", "I[p].z, P[0].z", "I[p].w, P[0].w"),
         {F(2.0f, 0.5f, -1.5f, 3.0f)}, false, t},
        {"SIN", Scalar("SIN", "I[a].x", "-I[a].y", "I[p].z", "P[0].x"), {F(7.5f, 0, 0, 0)}, false, t},
        {"COS", Scalar("COS", "I[a].x", "-I[a].y", "I[p].z", "P[0].x"), {F(-7.5f, 0, 0, 0)}, false, t},
    });
}

TEST_P(VertexCorpus, ParametersAndLiterals)
{
    RunCases({
        {"a parameter", "MOV.MAIN O[o], I[p]\nADD O[t], I[a], P[0]", {F(0.5f, -1.0f, 2.0f, -0.25f)}},
        {"a literal", "literal 0.5 -1.0 2.0 0.25\nMOV.MAIN O[o], I[p]\nMUL O[t], I[a], P[0]"},
        {"parameters and a literal", "literal 3.0 -2.0 0.5 1.0\nMOV.MAIN O[o], I[p]\nMAD O[t], I[a], P[1], P[2].zyxw",
         {F(0.25f, 0.5f, 0.75f, 1.0f), F(-1.0f, 2.0f, -3.0f, 4.0f)}},
        {"a parameter in the second half of its pair", "MOV.MAIN O[o], I[p]\nMUL O[t], I[a], P[1]",
         {F(1, 1, 1, 1), F(-2.0f, 0.5f, 4.0f, -0.125f)}},
        {"a matrix transform",
         "DP4.MAIN O[o].x, I[p], P[0]\nDP4 O[o].y, I[p], P[1]\nDP4 O[o].z, I[p], P[2]\nDP4 O[o].w, I[p], P[3]\n"
         "MOV O[t], I[a]",
         {F(2.0f, 0.0f, 0.5f, 1.0f), F(0.0f, 1.5f, -0.25f, -2.0f), F(0.125f, 0.0f, 1.0f, 0.5f), F(0.0f, 0.0f, 0.25f, 2.0f)}},
        {"a matrix transform of the attribute into the texture coordinate",
         "MOV.MAIN O[o], I[p]\nDP4 O[t].x, I[a], P[0]\nDP4 O[t].y, I[a], P[1]\nDP4 O[t].z, I[a], P[2]\n"
         "DP4 O[t].w, I[a], P[3]",
         {F(1, 2, 3, 4), F(-4, 3, -2, 1), F(0.5f, 0.25f, 0.125f, 1), F(0, 0, 0, 1)}},
    });
}

TEST_P(VertexCorpus, SeveralOutputs)
{
    const char* const outputs = "input p position\ninput a attrib 1\ninput n normal\noutput o position\n"
                                "output c color\noutput s secondary\noutput t texcoord 0\noutput u texcoord 1\n"
                                "temps 4\n";
    RunCases({
        {"position, colours and two texture coordinates",
         "MOV.MAIN O[o], I[p]\nMUL O[c], I[a], P[0]\nMOV O[s], I[n].zyxw\nADD O[t], I[a], I[n]\nMOV O[u], -I[p]",
         {F(0.5f, 0.25f, 0.125f, 0.75f)}, false, 0.0f, outputs},
        {"more outputs than one URB write carries", Many(), {F(0.5f, -0.5f, 2.0f, 0.0625f)}, false, 0.0f, ManyHeader()},
        {"outputs written in another order",
         "MOV.MAIN O[u], I[n]\nMOV O[t], I[a].wzyx\nMOV O[s], P[0]\nMOV O[c], I[a]\nMOV O[o], I[p].yxzw",
         {F(0.1f, 0.2f, 0.3f, 0.4f)}, false, 0.0f, outputs},
    });
}

// Render core 7 with the fixed-function constant row requested (points without point-width state):
// the row comes first in the CURBE and the constant pairs follow it.
TEST_P(VertexCorpus, ConstantsAfterTheFixedFunctionRow)
{
    if (GetParam() != 7)
    {
        GTEST_SKIP() << "the row is a CURBE row of render core 7";
    }
    RunCases({{"parameters and a literal", "literal 3.0 -2.0 0.5 1.0\nMOV.MAIN O[o], I[p]\nMAD O[t], I[a], P[1], P[2].zyxw",
               {F(0.25f, 0.5f, 0.75f, 1.0f), F(-1.0f, 2.0f, -3.0f, 4.0f)}},
              {"the second pair only", "MOV.MAIN O[o], I[p]\nMUL O[t], I[a], P[3]",
               {F(1, 1, 1, 1), F(2, 2, 2, 2), F(3, 3, 3, 3), F(-2.0f, 0.5f, 4.0f, -0.125f)}}},
             true);
}

// Version 2: IF/ELSE/ENDIF and loops under a condition the same for both vertices (a parameter)
// and under one that differs (x of the position, negative in the second vertex).
TEST_P(VertexCorpus, FlowControl)
{
    const std::string v2 = std::string("option NV_vertex_program2\n") + kCommon;
    const std::string ifElse = "MOV.MAIN O[o], I[p]\nMOV.CC0 T0, P[0]\nIF (GT0.x)\nMOV O[t], I[a]\nELSE\n"
                               "MOV O[t], -I[p]\nENDIF";
    const std::string perVertex = "MOV.MAIN O[o], I[p]\nMOV.CC0 T0, I[p]\nIF (GT0.x)\nMUL O[t], I[a], P[0]\nELSE\n"
                                  "ADD O[t], I[a], P[0]\nENDIF";
    RunCases({
        {"uniform IF taken", ifElse, {F(1, 0, 0, 0)}, true, 0.0f, v2},
        {"uniform IF not taken", ifElse, {F(-1, 0, 0, 0)}, true, 0.0f, v2},
        {"per-vertex IF", perVertex, {F(2, 3, 4, 5)}, true, 0.0f, v2},
        {"nested per-vertex IF",
         "MOV.MAIN O[o], I[p]\nMOV O[t], P[0]\nMOV.CC0 T0, I[p]\nIF (GT0.x)\nMOV.CC1 T1, P[1]\nIF (LT1.y)\n"
         "MOV O[t].xy, I[a]\nELSE\nMOV O[t].zw, I[a]\nENDIF\nELSE\nMOV O[t].x, -I[a].y\nENDIF",
         {F(1, 2, 3, 4), F(0, -1, 0, 0)}, true, 0.0f, v2},
        {"uniform REP", "MOV.MAIN O[o], I[p]\nMOV T0, P[0]\nREP P[1]\nMAD T0, T0, P[2], I[a]\nENDREP\nMOV O[t], T0",
         {F(0, 0, 0, 0), F(3, 3, 3, 3), F(0.5f, 0.5f, 0.5f, 0.5f)}, true, 0.0f, v2},
        {"REP with a per-vertex break",
         "MOV.MAIN O[o], I[p]\nMOV T0, P[0]\nREP P[1]\nADD T0, T0, I[p]\nSGT.CC0 T1, T0, P[2]\nBRK (GT0.x)\nENDREP\n"
         "MOV O[t], T0",
         {F(0, 0, 0, 0), F(5, 5, 5, 5), F(2, 2, 2, 2)}, true, 0.0f, v2},
        // T1 counts 1 to 5; a pass continues where T1 passes P[2].x (uniform) or the position's x.
        {"REP with a uniform continue",
         "MOV.MAIN O[o], I[p]\nMOV T0, P[0]\nMOV T1, P[0]\nREP P[1]\nADD T1, T1, P[3]\nSGT.CC0 T2, T1, P[2]\n"
         "self:\nCONT (GT0.x), self\nADD T0, T0, I[a]\nENDREP\nMOV O[t], T0",
         {F(0, 0, 0, 0), F(5, 5, 5, 5), F(2, 2, 2, 2), F(1, 1, 1, 1)}, true, 0.0f, v2},
        {"REP with a per-vertex continue to a target ahead",
         "MOV.MAIN O[o], I[p]\nMOV T0, P[0]\nMOV T1, P[0]\nREP P[1]\nSGT.CC0 T2, T1, I[p]\nCONT (GT0.x), step\n"
         "ADD T0, T0, I[a]\nstep:\nTARGCONT\nADD T1, T1, P[3]\nENDREP\nMOV O[t], T0",
         {F(0, 0, 0, 0), F(5, 5, 5, 5), F(2, 2, 2, 2), F(1, 1, 1, 1)}, true, 0.0f, v2},
    });
}

// Vertex texture fetch on both cores: the coordinates, scaled into the texture, pick distinct texels
// of the two vertices (the second one's u clamps to the first column).
TEST_P(VertexCorpus, TextureSamples)
{
    const std::vector<SIRVec4> scale = {F(0.25f, 0.4f, 0.0f, 0.0f)};
    RunCases({
        {"TEX", "MOV.MAIN O[o], I[p]\nMUL T0, I[a], P[0]\nTEX O[t], T0, texture[0], 2D", scale, false, 0.0f, {}, true},
        {"TEX then arithmetic", "MOV.MAIN O[o], I[p]\nMUL T0, I[a], P[0]\nTEX T1, T0, texture[0], 2D\nMAD O[t], T1.wzyx, I[a], T1",
         scale, false, 0.0f, {}, true},
        {"TEX of swizzled coordinates", "MOV.MAIN O[o], I[p]\nMUL T0, I[a].yxzw, P[0]\nTEX O[t], T0, texture[0], 2D", scale,
         false, 0.0f, {}, true},
    });
}

INSTANTIATE_TEST_SUITE_P(RenderCores, VertexCorpus, ::testing::Values(7u, 8u),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return "Core" + std::to_string(info.param); });

} // namespace

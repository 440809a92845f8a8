// Vertex programs whose results follow from GL's program rules alone, worked out here and compared
// with the URB entries of the vertex-pair kernels of render cores 7 and 8 on the EU interpreter (not
// with the IR interpreter, which starts from the same translation): relative parameter reads with a
// negative offset, an if side that ends in a loop left by a break, colour clamping by the GL state,
// ARL's floor, and the operations that read a source their destination holds.
#include "tests/integration/support/VertexCorpusRun.h"

#include "tests/integration/support/AliasedOperationRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "GHAL3D/shader/ShaderCompiler.h"
#include "GHAL3D/shader/ShaderDecl.h"
#include "GHAL3D/shader/ShaderTokens.h"

using namespace GHAL3D;
using corpustest::CCorpusProgram;
using corpustest::SCorpusResult;
using integrationtest::AliasResult;
using integrationtest::CheckVertexKernels;
using integrationtest::DeclaredInput;
using integrationtest::ExpRule;
using integrationtest::SAliasCase;
using integrationtest::SharedAliasCases;
using integrationtest::SVertexPair;
using shadertest::SIRVec4;

namespace
{

using Vec = std::array<float, 4>;

// Texture-coordinate sets the fragment stage reads (key word 0 bits 44-59): none of them dropped.
constexpr uint64_t kEveryTextureSet = uint64_t(0xFFFF) << 44;
constexpr uint64_t kClampFront = uint64_t(1) << 7, kClampSecondary = uint64_t(1) << 8;

// Relative tolerance (absolute below 1) for the exponential and logarithm units.
constexpr float kMathTolerance = 2e-6f;

SIRVec4 V(const Vec& v)
{
    return SIRVec4::Floats(v[0], v[1], v[2], v[3]);
}

float Clamp01(float x)
{
    return std::min(std::max(x, 0.0f), 1.0f);
}

// The value an output must hold by GL's program rules: the IR output register the translation
// gives the GL output (position 0, primary colour 2, secondary 4, texture coordinate set n 7 + n),
// in the components of `mask`, for each vertex of the pair.
struct SRuleOutput
{
    unsigned reg = 0;
    unsigned mask = 0xF;
    SIRVec4 value[2] = {};
};

// A program over position p and attribute a, with the vertices' p and a given, and the outputs GL's
// rules give for each vertex (from its p and a).
struct SRuleCase
{
    const char* name;
    std::string text;
    Vec p[2], a[2];
    std::function<std::vector<SRuleOutput>(const Vec (&p)[2], const Vec (&a)[2])> outputs;
    uint64_t key = kEveryTextureSet;
    std::vector<SIRVec4> locals = {};
    float tolerance = 0.0f;
    bool version2 = false;
};

// The IR output registers of the GL outputs.
constexpr unsigned kPosition = 0, kPrimary = 2, kSecondary = 4, kTexture0 = 7;

// One output's rule value per vertex.
SRuleOutput Out(unsigned reg, const Vec& v0, const Vec& v1, unsigned mask = 0xF)
{
    SRuleOutput o;
    o.reg = reg;
    o.mask = mask;
    o.value[0] = V(v0);
    o.value[1] = V(v1);
    return o;
}

SRuleOutput Position(const Vec (&p)[2])
{
    return Out(kPosition, p[0], p[1]);
}

class VertexProgramRules : public ::testing::TestWithParam<uint32_t>
{
protected:
    void Run(const SRuleCase& c)
    {
        SCOPED_TRACE(c.name);
        CCorpusProgram program(GetParam());
        ASSERT_TRUE(program.Build(c.text, kGLRStageVertex, c.version2, c.key));
        for (size_t i = 0; i < c.locals.size(); ++i)
        {
            ASSERT_TRUE(program.SetParameter(uint32_t(i), c.locals[i]));
        }
        const int p = DeclaredInput(program, SHADER_USAGE_POSITION), a = DeclaredInput(program, SHADER_USAGE_NONE);
        ASSERT_GE(p, 0);
        SVertexPair pair;
        for (unsigned v = 0; v < 2; ++v)
        {
            pair.inputs[v][unsigned(p)] = V(c.p[v]);
            if (a >= 0)
            {
                pair.inputs[v][unsigned(a)] = V(c.a[v]);
            }
        }
        SCorpusResult expected[2];
        for (const SRuleOutput& o : c.outputs(c.p, c.a))
        {
            for (unsigned v = 0; v < 2; ++v)
            {
                expected[v].outputs[o.reg] = o.value[v];
                expected[v].writtenMasks[o.reg] = o.mask;
            }
        }
        integrationtest::SVertexCorpusOptions options;
        options.tolerance = c.tolerance;
        EXPECT_EQ("", CheckVertexKernels(program, pair, expected, options)) << c.text;
    }
};

const char* const kPositionAndAttribute = "input p position\ninput a attrib 1\noutput o position\n";

// Colour clamping ---------------------------------------------------------------------------------

// The primary and secondary colours are clamped to [0, 1] when the GL state (key bits 7 and 8)
// asks, each by its own flag, and passed unclamped otherwise.
TEST_P(VertexProgramRules, ColourOutputsAreClampedAsTheGLStateAsks)
{
    const std::string text = std::string(kPositionAndAttribute) +
                             "output c color\noutput s secondary\ntemps 1\n"
                             "MOV.MAIN O[o], I[p]\nMUL O[c], I[a], I[p]\nMUL O[s], I[a], -I[p]";
    for (const uint64_t clamp : {uint64_t(0), kClampFront, kClampSecondary, kClampFront | kClampSecondary})
    {
        SRuleCase c{"colours", text,
                    {{1.5f, 0.75f, -0.5f, 1.0f}, {0.5f, 2.0f, 1.25f, 2.0f}},
                    {{0.75f, 1.0f, 2.0f, 0.5f}, {-0.5f, 0.625f, 0.5f, 3.0f}},
                    [clamp](const Vec (&p)[2], const Vec (&a)[2]) {
                        Vec primary[2], secondary[2];
                        for (unsigned v = 0; v < 2; ++v)
                        {
                            for (unsigned k = 0; k < 4; ++k)
                            {
                                primary[v][k] = a[v][k] * p[v][k];
                                secondary[v][k] = a[v][k] * -p[v][k];
                                if (clamp & kClampFront)
                                {
                                    primary[v][k] = Clamp01(primary[v][k]);
                                }
                                if (clamp & kClampSecondary)
                                {
                                    secondary[v][k] = Clamp01(secondary[v][k]);
                                }
                            }
                        }
                        return std::vector<SRuleOutput>{
                            Position(p), Out(kPrimary, primary[0], primary[1]),
                            Out(kSecondary, secondary[0], secondary[1])};
                    },
                    kEveryTextureSet | clamp};
        SCOPED_TRACE("clamp bits " + std::to_string(clamp >> 7));
        Run(c);
    }
}

// Address registers -------------------------------------------------------------------------------

// ARL loads floor(x): from -0.75 the address is -1 (P[3 + A0.x] is P[2]); from -2.0 exactly -2;
// from 1.5 it is 1. The second vertex's x picks its own element.
TEST_P(VertexProgramRules, ARLTakesTheFloor)
{
    const std::string text = std::string(kPositionAndAttribute) +
                             "output t texcoord 0\ntemps 1\naddress 1\nlocal 0\nlocal 1\nlocal 2\nlocal 3\n"
                             "local 4\nlocal 5\nparamarray 0 5\n"
                             "ARL.MAIN A0.x, I[a].x\nMOV O[t], P[A0.x+3]\nMOV O[o], I[p]";
    const auto element = [](float e) { return SIRVec4::Floats(e, 10.0f + e, 20.0f + e, 30.0f + e); };
    std::vector<SIRVec4> locals;
    for (unsigned e = 0; e < 6; ++e)
    {
        locals.push_back(element(float(e)));
    }
    for (const Vec& x : {Vec{-0.75f, -2.0f}, Vec{1.5f, -0.25f}, Vec{-2.0f, 0.0f}})
    {
        SRuleCase c{"ARL", text,
                    {{1, 2, 3, 1}, {-1, 2, 3, 1}},
                    {{x[0], 0, 0, 0}, {x[1], 0, 0, 0}},
                    [](const Vec (&p)[2], const Vec (&a)[2]) {
                        Vec t[2];
                        for (unsigned v = 0; v < 2; ++v)
                        {
                            const float e = 3.0f + std::floor(a[v][0]);
                            t[v] = {e, 10.0f + e, 20.0f + e, 30.0f + e};
                        }
                        return std::vector<SRuleOutput>{Position(p), Out(kTexture0, t[0], t[1])};
                    },
                    kEveryTextureSet, locals};
        SCOPED_TRACE(std::to_string(x[0]) + " and " + std::to_string(x[1]));
        Run(c);
    }
}

// A swizzled copy of a parameter read by MAD and LRP: each vertex reads that parameter's components,
// whether the parameters are pushed or (with an array) read from the constant buffer.
TEST_P(VertexProgramRules, AThreeSourceOperationReadsACopiedParameterForBothVertices)
{
    std::vector<SIRVec4> locals;
    for (unsigned e = 0; e < 8; ++e)
    {
        const float f = float(e);
        locals.push_back(SIRVec4::Floats(f + 0.5f, 10.0f + f, -20.0f - f, 30.25f + f));
    }
    const Vec p5 = {5.5f, 15.0f, -25.0f, 35.25f};
    for (const bool array : {false, true})
    {
        for (const bool lrp : {false, true})
        {
            std::string text = std::string(kPositionAndAttribute) + "output t texcoord 0\ntemps 1\n";
            for (unsigned k = 0; k < 8; ++k)
            {
                text += "local " + std::to_string(k) + "\n";
            }
            if (array)
            {
                text += "address 1\nparamarray 0 7\n";
            }
            text += "SWZ.MAIN T0, P[5], -w, -y, -w, -z\nMOV O[o], I[p]\n";
            text += lrp ? "LRP O[t], I[a], I[a].yxzw, T0.zyzy" : "MAD O[t], I[a], I[a].yxzw, T0.zyzy";
            SRuleCase c{lrp ? "LRP" : "MAD", text,
                        {{1, 2, 3, 1}, {-1, 2, 3, 1}},
                        {{0.5f, 2.0f, -1.5f, 0.25f}, {-3.0f, 0.75f, 4.0f, -2.5f}},
                        [&](const Vec (&p)[2], const Vec (&a)[2]) {
                            // T0.zyzy = (-w, -y, -w, -y) of P[5].
                            const Vec c2 = {-p5[3], -p5[1], -p5[3], -p5[1]};
                            Vec t[2];
                            for (unsigned v = 0; v < 2; ++v)
                            {
                                const Vec b = {a[v][1], a[v][0], a[v][2], a[v][3]};
                                for (unsigned k = 0; k < 4; ++k)
                                {
                                    // Every product and sum here is exact in single precision.
                                    t[v][k] = lrp ? a[v][k] * b[k] + (1.0f - a[v][k]) * c2[k] : a[v][k] * b[k] + c2[k];
                                }
                            }
                            return std::vector<SRuleOutput>{Position(p), Out(kTexture0, t[0], t[1])};
                        },
                        kEveryTextureSet, locals};
            SCOPED_TRACE(array ? "array" : "pushed");
            Run(c);
        }
    }
}

// Operations that read a source their destination holds --------------------------------------------

// T0 = a and T1 = p (AliasedOperationRules.h); O[t] = T0.
TEST_P(VertexProgramRules, AnOperationReadsItsSourceBeforeWritingTheSameRegister)
{
    std::vector<SAliasCase> cases = SharedAliasCases();
    // T[1 + A0.x] with A0.x = -1 is T0 (register field 1).
    cases.push_back({"EXP into a relatively addressed destination", "ARL A0.x, P[0].x\nEXP T[1+A0.x], T0.y", 0xF,
                     ExpRule, "literal -1 0 0 0\naddress 1\ntemparray 0 1\n"});
    cases.push_back({"EXP from a relatively addressed source", "ARL A0.x, P[0].x\nEXP T0, T[1+A0.x].y", 0xF, ExpRule,
                     "literal -1 0 0 0\naddress 1\ntemparray 0 1\n"});
    // A condition update: the steps write the intermediate temporary, which then moves to T0.
    cases.push_back({"EXP with a condition update", "EXP.CC0 T0, T0.y", 0xF, ExpRule, "option NV_vertex_program2\n"});
    // The attribute's y is 2.5 (EXP's z is 2^2.5, not 2^0.5) on the first vertex, -1.25 on the second;
    // its x is negative on the second (LOG of the absolute value, LIT's zero terms).
    const Vec a[2] = {{0.75f, 2.5f, 0.5f, 2.0f}, {-3.0f, -1.25f, 1.75f, -0.5f}};
    const Vec p[2] = {{1.5f, -0.5f, 2.0f, 1.0f}, {-0.25f, 3.0f, 0.5f, 2.0f}};
    for (const SAliasCase& ac : cases)
    {
        const std::string text = std::string(kPositionAndAttribute) + "output t texcoord 0\ntemps 2\n" + ac.declarations +
                                 "MOV.MAIN O[o], I[p]\nMOV T0, I[a]\nMOV T1, I[p]\n" + ac.op + "\nMOV O[t], T0";
        SRuleCase c{ac.name, text, {p[0], p[1]}, {a[0], a[1]},
                    [&ac](const Vec (&pv)[2], const Vec (&av)[2]) {
                        return std::vector<SRuleOutput>{
                            Position(pv), Out(kTexture0, AliasResult(ac, av[0], pv[0]), AliasResult(ac, av[1], pv[1]))};
                    },
                    kEveryTextureSet, {}, kMathTolerance};
        Run(c);
    }
}

// Condition codes ---------------------------------------------------------------------------------

// Condition codes follow the result as written: after saturation, also into an output, and only in
// the components written (the write mask, under a condition test). P[0] = (0.5, 0.5, 0.5, 0.5),
// P[1] = (5, -1, 3, 2) the stale contents of a temporary, P[2] = (7, 7, 7, 7); a - p has components
// below 0, in [0, 1] and above 1.
TEST_P(VertexProgramRules, ConditionCodesFollowTheValueAsWritten)
{
    const auto saturatedOrHalf = [](const Vec& a, const Vec& p)
    {
        Vec o{};
        for (unsigned k = 0; k < 4; ++k)
        {
            const float r = Clamp01(a[k] - p[k]);
            o[k] = r == 0.0f ? 0.5f : r;
        }
        return o;
    };
    const struct
    {
        const char* name;
        const char* code;
        std::function<Vec(const Vec&, const Vec&)> rule;
    } cases[] = {
        {"a saturated output, then a write where it is 0",
         "SUB.SAT.CC0 O[t], I[a], I[p]\nMOV O[t](EQ0.xyzw), P[0]", saturatedOrHalf},
        {"a saturated temporary, the same", "SUB.SAT.CC0 T0, I[a], I[p]\nMOV T0(EQ0.xyzw), P[0]\nMOV O[t], T0",
         saturatedOrHalf},
        {"a write mask of x: y, z and w keep the initial 0",
         "MOV T1, P[1]\nMOV.CC0 T1.x, I[a]\nMOV T2, P[2]\nMOV T2(GT0.xyzw), I[a]\nMOV O[t], T2",
         [](const Vec& a, const Vec&) { return Vec{a[0] > 0.0f ? a[0] : 7.0f, 7.0f, 7.0f, 7.0f}; }},
        {"a conditional write updates the components it writes",
         "MOV.CC0 T0, I[a]\nMOV.CC0 T1(GT0.xyzw), I[p]\nMOV T2, P[2]\nMOV T2(LT0.xyzw), I[a]\nMOV O[t], T2",
         [](const Vec& a, const Vec& p)
         {
             Vec o{};
             for (unsigned k = 0; k < 4; ++k)
             {
                 const float cc = a[k] > 0.0f ? p[k] : a[k];
                 o[k] = cc < 0.0f ? a[k] : 7.0f;
             }
             return o;
         }},
    };
    for (const auto& cc : cases)
    {
        const std::string text = std::string(kPositionAndAttribute) +
                                 "output t texcoord 0\noption NV_vertex_program2\ntemps 3\n"
                                 "literal 0.5 0.5 0.5 0.5\nliteral 5 -1 3 2\nliteral 7 7 7 7\n"
                                 "MOV.MAIN O[o], I[p]\n" +
                                 cc.code;
        const auto rule = cc.rule;
        SRuleCase c{cc.name, text,
                    {{0.5f, 0.25f, 0.5f, 1.0f}, {0.5f, 0.5f, 0.25f, -2.0f}},
                    {{1.75f, 0.5f, -1.5f, 0.75f}, {-1.0f, 2.0f, 0.25f, -1.25f}},
                    [rule](const Vec (&p)[2], const Vec (&a)[2]) {
                        return std::vector<SRuleOutput>{Position(p),
                                                        Out(kTexture0, rule(a[0], p[0]), rule(a[1], p[1]))};
                    }};
        Run(c);
    }
}

// The power-2.2 sequence ------------------------------------------------------------------------

// T1 = a (V), T2 = p, T0 = p; the nine instructions raise V.xyz to 2.2 into T0 through the product
// V = 2.2 log2(T0) of I3 (V.w = 2.2 T0.w); then O[t] = T0 and O[u] = V, which the rules give I3's
// product (the replacement's polynomial would leave V = a).
TEST_P(VertexProgramRules, ThePowerSequenceLeavesItsProductForALaterRead)
{
    const std::string text = std::string(kPositionAndAttribute) +
                             "output t texcoord 0\noutput u texcoord 1\ntemps 3\nliteral 0 2.2 0 0\n"
                             "MOV.MAIN O[o], I[p]\nMOV T1, I[a]\nMOV T2, I[p]\nMOV T0, I[p]\n"
                             "LG2 T0.x, T1.x\nLG2 T0.y, T1.y\nLG2 T0.z, T1.z\nMUL T1, T0, P[0].y\n"
                             "EX2 T0.x, T1.x\nEX2 T0.y, T1.y\nEX2 T0.z, T1.z\nMAD T0.w, T2, T2, T2\n"
                             "MUL T0.xyz, T0, T2\nMOV O[t], T0\nMOV O[u], T1";
    SRuleCase c{"V read afterwards", text,
                {{1.5f, -0.5f, 2.0f, 1.0f}, {0.25f, 3.0f, 0.5f, 2.0f}},
                {{0.75f, 1.25f, 0.5f, 2.0f}, {1.5f, 0.625f, 1.0f, 3.0f}},
                [](const Vec (&p)[2], const Vec (&a)[2]) {
                    Vec t0[2], v[2];
                    for (unsigned n = 0; n < 2; ++n)
                    {
                        for (unsigned k = 0; k < 3; ++k)
                        {
                            v[n][k] = std::log2(a[n][k]) * 2.2f;
                            t0[n][k] = std::exp2(v[n][k]) * p[n][k];
                        }
                        v[n][3] = p[n][3] * 2.2f;
                        t0[n][3] = p[n][3] * p[n][3] + p[n][3];
                    }
                    return std::vector<SRuleOutput>{Position(p), Out(kTexture0, t0[0], t0[1]),
                                                          Out(kTexture0 + 1, v[0], v[1])};
                },
                kEveryTextureSet, {}, 1e-5f};
    Run(c);
}

// Relative parameters and flow ---------------------------------------------------------------------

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

// Calls kept as calls (the front end's inlining off while it lives).
class CKeptCalls
{
public:
    CKeptCalls() { g_CompilerInlineFunctionPolicy = 0; }
    ~CKeptCalls() { g_CompilerInlineFunctionPolicy = m_Saved; }
    CKeptCalls(const CKeptCalls&) = delete;
    CKeptCalls& operator=(const CKeptCalls&) = delete;

private:
    uint32_t m_Saved = g_CompilerInlineFunctionPolicy;
};

// A math operation that writes part of a register keeps the other channels whether they were written
// or are read on the other side of a call: in the callee for the caller's earlier write and later
// read, in the caller for a callee's read.
TEST_P(VertexProgramRules, APartialMathWriteKeepsWhatACallWroteOrReads)
{
    struct SCase
    {
        const char* name;
        const char* text;
        std::function<SIRVec4(const SIRVec4& p, const SIRVec4& a)> texcoord;
    };
    const auto reciprocal = [](const SIRVec4& a) { return 1.0f / a.F(0); };
    const SCase cases[] = {
        {"the callee's RCP after the caller's write",
         "s0:\nRCP O[t].xyz, T0.xxxx\nRET\nMOV.MAIN O[o], I[p]\nMOV T0, I[a]\nMOV O[t].yw, I[p]\nCAL s0\n",
         [&](const SIRVec4& p, const SIRVec4& a)
         { return F(reciprocal(a), reciprocal(a), reciprocal(a), p.F(3)); }},
        {"the callee's RCP of one channel",
         "s0:\nRCP O[t].y, T0.x\nRET\nMOV.MAIN O[o], I[p]\nMOV T0, I[a]\nMOV O[t], I[p]\nCAL s0\n",
         [&](const SIRVec4& p, const SIRVec4& a) { return F(p.F(0), reciprocal(a), p.F(2), p.F(3)); }},
        {"the caller's RCP before the callee reads",
         "s0:\nMOV O[t], T1\nRET\nMOV.MAIN O[o], I[p]\nMOV T0, I[a]\nMOV T1.w, I[p]\nRCP T1.xyz, T0.x\n"
         "CAL s0\n",
         [&](const SIRVec4& p, const SIRVec4& a)
         { return F(reciprocal(a), reciprocal(a), reciprocal(a), p.F(3)); }},
    };
    const SIRVec4 position[2] = {F(0.5f, -0.25f, 0.75f, 1.0f), F(-1.5f, 2.0f, 0.125f, 2.0f)};
    const SIRVec4 attribute[2] = {F(1.25f, -0.5f, 2.0f, 0.25f), F(0.5f, 4.0f, -1.0f, 0.5f)};
    const CKeptCalls kept;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRulesRun run(GetParam());
        ASSERT_TRUE(run.Build(std::string("option NV_vertex_program2\ntemps 2\n") + c.text, true, position,
                              attribute));
        SIRVec4 texcoord[2];
        for (unsigned v = 0; v < 2; ++v)
        {
            texcoord[v] = c.texcoord(position[v], attribute[v]);
        }
        EXPECT_EQ("", run.Check(texcoord));
    }
}

// A math operation before a loop that writes part of a register keeps the channels the loop reads:
// liveness meets the loop's reads only after the block before it, so the write may not be widened
// over channels that looked dead on that first sweep.
TEST_P(VertexProgramRules, APartialMathWriteBeforeALoopKeepsWhatTheLoopReads)
{
    struct SCase
    {
        const char* name;
        const char* text;
        std::function<SIRVec4(const SIRVec4& p, const SIRVec4& a)> texcoord;
    };
    const SCase cases[] = {
        {"the loop reads the whole register",
         "MOV T0, I[a]\nRCP T0.z, I[a].x\nREP P[0]\nMOV O[t], T0\nENDREP\n",
         [](const SIRVec4&, const SIRVec4& a) { return F(a.F(0), a.F(1), 1.0f / a.F(0), a.F(3)); }},
        {"the loop adds the register twice",
         "MOV T1, I[p]\nMOV T0, I[a]\nRSQ T0.y, I[a].z\nREP P[0]\nADD T1, T1, T0\nENDREP\nMOV O[t], T1\n",
         [](const SIRVec4& p, const SIRVec4& a)
         {
             const float t0[4] = {a.F(0), 1.0f / std::sqrt(a.F(2)), a.F(2), a.F(3)};
             SIRVec4 r;
             for (unsigned c = 0; c < 4; ++c)
             {
                 r.w[c] = SIRVec4::Floats((p.F(c) + t0[c]) + t0[c], 0, 0, 0).w[0];
             }
             return r;
         }},
    };
    // Reciprocals and square roots the units give exactly.
    const SIRVec4 position[2] = {F(0.5f, -0.25f, 0.75f, 1.0f), F(-1.5f, 2.0f, 0.125f, 2.0f)};
    const SIRVec4 attribute[2] = {F(4.0f, -0.5f, 16.0f, 0.25f), F(-0.5f, 4.0f, 0.25f, 0.5f)};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRulesRun run(GetParam());
        ASSERT_TRUE(run.Build(std::string("option NV_vertex_program2\ntemps 2\nlocal 0\nMOV.MAIN O[o], I[p]\n") +
                                  c.text,
                              true, position, attribute));
        ASSERT_TRUE(run.program.SetParameter(0, F(2, 2, 2, 2)));
        SIRVec4 texcoord[2];
        for (unsigned v = 0; v < 2; ++v)
        {
            texcoord[v] = c.texcoord(position[v], attribute[v]);
        }
        EXPECT_EQ("", run.Check(texcoord));
    }
}

INSTANTIATE_TEST_SUITE_P(RenderCores, VertexProgramRules, ::testing::Values(7u, 8u),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return "Core" + std::to_string(info.param); });

} // namespace

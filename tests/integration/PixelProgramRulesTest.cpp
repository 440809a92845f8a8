// Fragment programs run end to end (translated, front-end compiled, made into the pixel kernels of
// render cores 7 and 8, each width run on the EU interpreter) against values worked out here from
// GL's fragment program rules: a bias or an explicit level 0 on a one-level, point-sampled texture
// samples the texel under the coordinate; an operation reads its sources before it writes its
// destination, also where that is one of them.
#include "tests/integration/corpus/PixelCorpusTable.h"
#include "tests/integration/support/AliasedOperationRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using namespace corpustest;
using integrationtest::AliasResult;
using integrationtest::SAliasCase;
using integrationtest::SharedAliasCases;

namespace
{

class PixelProgramRules : public ::testing::TestWithParam<uint32_t>
{
};

using Vec = integrationtest::SRuleVec;

// The values of an input's planes at pixel p.
Vec At(const SCorpusPlanes& planes, unsigned input, unsigned p)
{
    const std::array<SCorpusPlane, 4>& q = planes.at(input);
    return {CorpusPlaneValue(q[0], p), CorpusPlaneValue(q[1], p), CorpusPlaneValue(q[2], p), CorpusPlaneValue(q[3], p)};
}

// TXB with the bias in w (from the colour input, a different value per pixel) and TXL with level 0
// in w sample level 0 of the one-level texture: texel (X, Y) of pixel (X, Y) of a 4 x 4 texture, the
// coordinates at the texel centres; texel X of a 4 x 1 one. The message slots of the coordinates a
// target does not take are read with the others, and the run faults on a read of a register
// nothing wrote.
TEST_P(PixelProgramRules, ABiasOrLevelSampleOfAOneLevelTextureIsTheTexelUnderTheCoordinate)
{
    struct Case
    {
        const char* name;
        const char* code;
        unsigned height;
    };
    const Case cases[] = {
        {"TXB 2D", "MOV.MAIN T1, I[t]\nMOV T1.w, I[c].x\nTXB O[o], T1, texture[0], 2D", 4},
        {"TXB 1D", "MOV.MAIN T1, I[t]\nMOV T1.w, I[c].x\nTXB O[o], T1, texture[0], 1D", 1},
        {"TXL 2D", "MOV.MAIN T1, I[t]\nMOV T1.w, P[0].x\nTXL O[o], T1, texture[0], 2D", 4},
        {"TXL 1D", "MOV.MAIN T1, I[t]\nMOV T1.w, P[0].x\nTXL O[o], T1, texture[0], 1D", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const SPixelCorpusCase code{c.name, c.code, "literal 0 0 0 0"};
        CCorpusProgram program(GetParam());
        ASSERT_TRUE(program.Build(PixelCorpusProgram(code), kGLRStageFragment));
        const SCorpusTexture texture = SCorpusTexture::Pattern(4, c.height);
        program.SetTexture(0, texture);
        const SCorpusPlanes planes = PixelCorpusPlanes(program, true);
        const auto texcoord = [&](const auto& e) {
            return program.Shader()->GetInputDeclarations()->GetRecord(e.first).GetUsage(0) ==
                   GHAL3D::SHADER_USAGE_TEXCOORD;
        };
        const auto t = std::find_if(planes.begin(), planes.end(), texcoord);
        ASSERT_NE(t, planes.end());
        ASSERT_EQ(program.Outputs().size(), 1u);
        const unsigned colour = program.Outputs()[0];
        std::vector<SCorpusResult> expected(16);
        for (unsigned p = 0; p < 16; ++p)
        {
            unsigned x = 0, y = 0;
            CorpusPixelPosition(p, x, y);
            ASSERT_EQ(CorpusPlaneValue(t->second[0], p), SCorpusTexture::Centre(x, 4)) << "pixel " << p;
            ASSERT_EQ(CorpusPlaneValue(t->second[1], p), SCorpusTexture::Centre(y, 4)) << "pixel " << p;
            const std::array<float, 4>& texel = texture.texels[c.height == 1 ? x : y * 4 + x];
            expected[p].outputs[colour] = SIRVec4::Floats(texel[0], texel[1], texel[2], texel[3]);
            expected[p].writtenMasks[colour] = 0xF;
        }
        SPixelCorpusOptions options;
        options.expected = &expected;
        EXPECT_GT(CheckPixelKernels(program, planes, options), 0u);
    }
}

// CMP T0, T0, T1, T0: t where c is negative, else c.
Vec Compare(const Vec& c, const Vec& t)
{
    Vec r{};
    for (unsigned k = 0; k < 4; ++k)
    {
        r[k] = c[k] < 0.0f ? t[k] : c[k];
    }
    return r;
}

// The swizzled copy (c.w, c.z, c.y, c.x).
Vec Reversed(const Vec& c, const Vec&)
{
    return {c[3], c[2], c[1], c[0]};
}

// DP2A T0, T0, T1, T0.z: (c.x, c.y) . (t.x, t.y) + c.z, replicated.
Vec DotAdd(const Vec& c, const Vec& t)
{
    const float d = c[0] * t[0] + c[1] * t[1] + c[2];
    return {d, d, d, d};
}

// X2D T0.xy, T0, T1, T0: (c.x + t.x c.x + t.y c.y, c.y + t.x c.z + t.y c.w).
Vec Transform2D(const Vec& c, const Vec& t)
{
    return {c[0] + t[0] * c[0] + t[1] * c[1], c[1] + t[0] * c[2] + t[1] * c[3], 0.0f, 0.0f};
}

// T0 = c and T1 = t (AliasedOperationRules.h), each different in every pixel; O[o] = T0.
TEST_P(PixelProgramRules, AnOperationReadsItsSourcesBeforeWritingTheSameRegister)
{
    std::vector<SAliasCase> cases = SharedAliasCases();
    cases.push_back({"CMP", "CMP T0, T0, T1, T0", 0xF, Compare});
    cases.push_back({"a swizzled MOV", "MOV T0, T0.wzyx", 0xF, Reversed});
    cases.push_back({"DP2A", "DP2A T0, T0, T1, T0.z", 0xF, DotAdd, "option NV_fragment_program2"});
    cases.push_back({"X2D", "X2D T0.xy, T0, T1, T0", 0x3, Transform2D, "option NV_fragment_program2"});
    for (const SAliasCase& ac : cases)
    {
        SCOPED_TRACE(ac.name);
        const std::string code = std::string("MOV.MAIN T0, I[c]\nMOV T1, I[t]\n") + ac.op + "\nMOV O[o], T0";
        const SPixelCorpusCase pc{ac.name, code.c_str(), ac.declarations};
        CCorpusProgram program(GetParam());
        ASSERT_TRUE(program.Build(PixelCorpusProgram(pc), kGLRStageFragment));
        const SCorpusPlanes planes = PixelCorpusPlanes(program, false);
        const std::vector<unsigned> inputs = program.Inputs();
        ASSERT_EQ(inputs.size(), 2u);
        const auto usage = [&](unsigned r) { return program.Shader()->GetInputDeclarations()->GetRecord(r).GetUsage(0); };
        const unsigned c = usage(inputs[0]) == GHAL3D::SHADER_USAGE_COLOR ? inputs[0] : inputs[1];
        const unsigned t = c == inputs[0] ? inputs[1] : inputs[0];
        ASSERT_EQ(usage(t), GHAL3D::SHADER_USAGE_TEXCOORD);
        ASSERT_EQ(program.Outputs().size(), 1u);
        const unsigned colour = program.Outputs()[0];
        std::vector<SCorpusResult> expected(16);
        for (unsigned p = 0; p < 16; ++p)
        {
            const Vec o = AliasResult(ac, At(planes, c, p), At(planes, t, p));
            expected[p].outputs[colour] = SIRVec4::Floats(o[0], o[1], o[2], o[3]);
            expected[p].writtenMasks[colour] = 0xF;
        }
        SPixelCorpusOptions options;
        options.expected = &expected;
        options.tolerance = 2e-6f;
        EXPECT_GT(CheckPixelKernels(program, planes, options), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(RenderCores, PixelProgramRules, ::testing::Values(7u, 8u),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return "Core" + std::to_string(info.param); });

} // namespace

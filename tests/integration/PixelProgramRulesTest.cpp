// Fragment programs run end to end (translated, front-end compiled, made into the pixel kernels of
// render cores 7 and 8, each width run on the EU interpreter) against values worked out here from
// GL's fragment program rules: a bias or an explicit level 0 on a one-level, point-sampled texture
// samples the texel under the coordinate.
#include "tests/integration/corpus/PixelCorpusTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using namespace corpustest;

namespace
{

class PixelProgramRules : public ::testing::TestWithParam<uint32_t>
{
};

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

INSTANTIATE_TEST_SUITE_P(RenderCores, PixelProgramRules, ::testing::Values(7u, 8u),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return "Core" + std::to_string(info.param); });

} // namespace

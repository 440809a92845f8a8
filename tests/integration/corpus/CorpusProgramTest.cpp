// The corpus support on its own: a fragment program translated and front-end compiled on both
// render cores, run on the IR interpreter with its parameter in the constant register the table
// names, and the fake texture's point sampling.
#include "tests/integration/support/CorpusProgram.h"

#include <gtest/gtest.h>

namespace
{

using corpustest::CCorpusProgram;
using corpustest::SCorpusInvocation;
using corpustest::SCorpusResult;
using corpustest::SCorpusTexture;
using corpustest::SIRVec4;

class CorpusProgramTest : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(CorpusProgramTest, AParameterReachesTheIRRunThroughItsConstantRegister)
{
    CCorpusProgram program(GetParam());
    ASSERT_TRUE(program.Build("input c primary\noutput o color\nlocal 0\ntemps 1\n"
                              "ADD.MAIN T0, I[c], P[0]\nMOV O[o], T0",
                              kGLRStageFragment));
    ASSERT_TRUE(program.SetParameter(0, SIRVec4::Floats(1, 2, 3, 4)));
    ASSERT_EQ(program.ConstantRegisters().size(), 1u);
    ASSERT_EQ(program.Inputs().size(), 1u);
    SCorpusInvocation in;
    in.inputs[program.Inputs()[0]] = SIRVec4::Floats(0.5f, 0.25f, -1, 8);
    SCorpusResult out;
    ASSERT_TRUE(program.RunIR(in, out));
    ASSERT_EQ(out.outputs.count(0), 1u);
    EXPECT_EQ(out.writtenMasks[0], 0xFu);
    EXPECT_EQ(out.outputs[0].F(0), 1.5f);
    EXPECT_EQ(out.outputs[0].F(1), 2.25f);
    EXPECT_EQ(out.outputs[0].F(2), 2.0f);
    EXPECT_EQ(out.outputs[0].F(3), 12.0f);
    EXPECT_FALSE(out.discarded);
}

INSTANTIATE_TEST_SUITE_P(Cores, CorpusProgramTest, ::testing::Values(7u, 8u));

TEST(CorpusTexture, SamplesTheNearestTexelAndClampsAtTheEdges)
{
    const SCorpusTexture t = SCorpusTexture::Pattern(4, 2);
    struct
    {
        float u, v;
        unsigned x, y;
    } const cases[] = {{SCorpusTexture::Centre(0, 4), SCorpusTexture::Centre(0, 2), 0, 0},
                       {SCorpusTexture::Centre(3, 4), SCorpusTexture::Centre(1, 2), 3, 1},
                       {0.26f, 0.49f, 1, 0},
                       {-0.5f, 2.0f, 0, 1},
                       {1.0f, -3.0f, 3, 0}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(t.Sample(c.u, c.v), t.texels[c.y * 4 + c.x]) << c.u << ", " << c.v;
    }
    // Every texel differs from every other in every channel.
    for (size_t i = 0; i < t.texels.size(); ++i)
        for (size_t j = i + 1; j < t.texels.size(); ++j)
            for (unsigned k = 0; k < 4; ++k)
                EXPECT_NE(t.texels[i][k], t.texels[j][k]) << i << " " << j << " " << k;
}

} // namespace

// Corpus, fragment programs: the shared declarations, planes and check of the program tables.
#include "tests/integration/corpus/PixelCorpusTable.h"

#include "Gen6/g575_shader/ProgramRecords.h"

namespace corpustest
{

std::string PixelCorpusProgram(const SPixelCorpusCase& c)
{
    return std::string("input c primary\ninput t texcoord 0\noutput o color\ntemps 4\n") + c.declarations + "\n" +
           c.code;
}

SCorpusPlanes PixelCorpusPlanes(const CCorpusProgram& program)
{
    SCorpusPlanes planes;
    unsigned n = 0;
    for (unsigned r : program.Inputs())
    {
        std::array<SCorpusPlane, 4> p;
        for (unsigned k = 0; k < 4; ++k, ++n)
        {
            // b1 and b2 run over 0 .. 3/16: slopes of a few units keep each value exact in binary.
            const float sign = (n % 3 == 1) ? -1.0f : 1.0f;
            p[k] = SCorpusPlane{sign * float(1 + n % 5), float(int(n % 4) - 2) * 2.0f, sign * (0.25f + float(n) / 8.0f)};
        }
        planes[r] = p;
    }
    return planes;
}

void PixelCorpus::Check()
{
    const SPixelCorpusCase& c = std::get<0>(GetParam());
    CCorpusProgram program(std::get<1>(GetParam()));
    ASSERT_TRUE(program.Build(PixelCorpusProgram(c), kGLRStageFragment, c.version2));
    for (size_t p = 0; p < c.parameters.size(); ++p)
    {
        ASSERT_TRUE(program.SetParameter(uint32_t(p), c.parameters[p]));
    }
    SPixelCorpusOptions options;
    options.maxUlps = c.maxUlps;
    EXPECT_GT(CheckPixelKernels(program, PixelCorpusPlanes(program), options), 0u);
}

std::string PixelCorpusName(const ::testing::TestParamInfo<std::tuple<SPixelCorpusCase, uint32_t>>& info)
{
    return std::string(std::get<0>(info.param).name) + "_Core" + std::to_string(std::get<1>(info.param));
}

} // namespace corpustest

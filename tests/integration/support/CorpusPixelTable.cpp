// Corpus, fragment programs: the shared declarations, planes and check of the program tables.
#include "tests/integration/corpus/PixelCorpusTable.h"

#include <algorithm>

#include "GHAL3D/shader/ShaderDecl.h"
#include "Gen6/records/ProgramRecords.h"

namespace corpustest
{

std::string PixelCorpusProgram(const SPixelCorpusCase& c)
{
    // The case's declarations must precede its code, and the added line break keeps them apart
    // when the declarations do not end in one.
    return std::string("target 0x8804\ninput c primary\ninput t texcoord 0\noutput o color\ntemps 4\n") + c.declarations + "\n" +
           c.code;
}

SCorpusPlanes PixelCorpusPlanes(const CCorpusProgram& program, bool texture)
{
    SCorpusPlanes planes;
    unsigned n = 0;
    for (unsigned r : program.Inputs())
    {
        std::array<SCorpusPlane, 4> p;
        // n runs on across inputs instead of restarting, which is what keeps the planes of the
        // second input apart from those of the first: n = 0 gives (1, -4, 0.25), n = 5 gives (1,
        // -2, 0.875).
        for (unsigned k = 0; k < 4; ++k, ++n)
        {
            // b1 and b2 run over 0 .. 3/16: slopes of a few units keep each value exact in binary.
            const float sign = (n % 3 == 1) ? -1.0f : 1.0f;
            p[k] = SCorpusPlane{sign * float(1 + n % 5), float(int(n % 4) - 2) * 2.0f, sign * (0.25f + float(n) / 8.0f)};
        }
        planes[r] = p;
    }
    if (texture)
    {
        // b1 = X / 16, b2 = Y / 16: u = (X + 0.5) / 4, v = (Y + 0.5) / 4.
        const auto t = std::find_if(planes.begin(), planes.end(), [&](const auto& e) {
            const GHAL3D::SShaderInputDeclType d = program.Shader()->GetInputDeclarations()->GetRecord(e.first);
            return d.GetUsage(0) == GHAL3D::SHADER_USAGE_TEXCOORD;
        });
        if (t == planes.end())
        {
            ADD_FAILURE() << "no texture-coordinate input";
            return planes;
        }
        // Only u and v are replaced; z and w keep their generated planes. At X = 3, u = 4 * 3 / 16
        // + 0.125 = 0.875, the centre of the last column.
        t->second[0] = SCorpusPlane{4, 0, 0.125f};
        t->second[1] = SCorpusPlane{0, 4, 0.125f};
    }
    return planes;
}

void PixelCorpus::Check()
{
    const SPixelCorpusCase& c = std::get<0>(GetParam());
    CCorpusProgram program(std::get<1>(GetParam()));
    // Build comes before the parameters because it clears stored constants and creates the table
    // SetParameter looks them up in.
    ASSERT_TRUE(program.Build(PixelCorpusProgram(c), kGLRStageFragment, c.version2, c.key0));
    for (size_t p = 0; p < c.parameters.size(); ++p)
    {
        // Values go to parameters by position, so a case must declare its locals before its
        // literals: SetParameter refuses a folded literal.
        ASSERT_TRUE(program.SetParameter(uint32_t(p), c.parameters[p]));
    }
    if (c.texture)
    {
        program.SetTexture(0, SCorpusTexture::Pattern(4, 4));
    }
    SPixelCorpusOptions options;
    options.maxUlps = c.maxUlps;
    // A result of 0 fails the case, so a check that covered nothing cannot pass.
    EXPECT_GT(CheckPixelKernels(program, PixelCorpusPlanes(program, c.texture), options), 0u);
}

std::string PixelCorpusName(const ::testing::TestParamInfo<std::tuple<SPixelCorpusCase, uint32_t>>& info)
{
    // GoogleTest needs unique names of letters, digits and underscores here, so table names must
    // follow that; a result is "Swizzle_Core8".
    return std::string(std::get<0>(info.param).name) + "_Core" + std::to_string(std::get<1>(info.param));
}

} // namespace corpustest

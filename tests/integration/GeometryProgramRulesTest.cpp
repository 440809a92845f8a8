// Geometry programs run end to end (translated, front-end compiled, made into the geometry kernel
// of render cores 7 and 8 and run on the EU interpreter) against the vertices worked out here from the
// program's rules: VRL selects the input vertex that later input reads address.
#include "tests/integration/support/GeometryCorpusRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using integrationtest::CheckGeometryRules;
using integrationtest::SGeometryVertex;
using shadertest::SIRVec4;

namespace
{

class GeometryProgramRules : public ::testing::TestWithParam<uint32_t>
{
};

// The position input of a triangle's vertices: vertex n holds (1 + n, 10 + n, 20 + n, 30 + n).
std::vector<SGeometryVertex> Triangle(unsigned position)
{
    std::vector<SGeometryVertex> vertices(3);
    for (unsigned n = 0; n < 3; ++n)
    {
        const float f = float(n);
        vertices[n][position] = SIRVec4::Floats(1.0f + f, 10.0f + f, 20.0f + f, 30.0f + f);
    }
    return vertices;
}

// VRL from a temporary selects vertex trunc(1.7) = 1 for the later reads of I[v] (O[o]); VRL from
// the literal 2.0 then vertex 2 (O[s]). With a condition update the selector is converted into the
// intermediate temporary, which must stay the selector until the next VRL: the scratch temporary
// of the SSG after it may not take that register.
TEST_P(GeometryProgramRules, AVertexSelectorLastsUntilTheNextSelection)
{
    struct Case
    {
        const char* name;
        const char* selection;
    };
    for (const Case& c : {Case{"into a temporary", "VRL T1, T0"},
                          Case{"with a condition update", "VRL.CC0 T1, T0\nSSG T2, T0"}})
    {
        SCOPED_TRACE(c.name);
        corpustest::CCorpusProgram program(GetParam());
        program.SetGeometry({2, 0, 1});
        ASSERT_TRUE(program.Build(std::string("option NV_vertex_program2\ninput v position\noutput o position\n"
                                              "output s texcoord 0\ntemps 3\nliteral 1.7 0 0 0\nliteral 2.0 0 0 0\n"
                                              "MOV.MAIN T0, P[0]\n") +
                                      c.selection + "\nMOV O[o], I[v]\nVRL T1, P[1]\nMOV O[s], I[v]\nEMITVERTEX",
                                  kGLRStageGeometry));
        const std::vector<unsigned> inputs = program.Inputs(), outputs = program.Outputs();
        ASSERT_EQ(inputs.size(), 1u);
        // The position output is register 0, the texture coordinate the other.
        ASSERT_EQ(outputs.size(), 2u);
        ASSERT_EQ(outputs[0], 0u);
        const std::vector<SGeometryVertex> triangle = Triangle(inputs[0]);
        const std::vector<SGeometryVertex> emitted = {
            {{outputs[0], triangle[1].at(inputs[0])}, {outputs[1], triangle[2].at(inputs[0])}}};
        EXPECT_EQ("", CheckGeometryRules(program, triangle, emitted));
    }
}

INSTANTIATE_TEST_SUITE_P(RenderCores, GeometryProgramRules, ::testing::Values(7u, 8u),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return "Core" + std::to_string(info.param); });

} // namespace

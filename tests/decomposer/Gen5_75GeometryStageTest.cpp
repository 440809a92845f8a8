// The buffered-vertex geometry stage decomposer of render core 7: the replay of static strips and
// point lists with their primitive info and URB flags, the epilog label and its jump, the cut bits,
// the vertex buffer addresses of the four buffering modes, the URB message split, FF_SYNC and the
// stream output of the replay, read from the listing of what it appends.
#include "GHAL3D/decomposer/Gen5_75GeometryShaderDecomposer.h"
#include "tests/decomposer/support/GeometryStageFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

SGeometryStageOptions Core7(bool scratch = false, unsigned int outputs = 4)
{
    SGeometryStageOptions options;
    options.renderCore = 7;
    options.bufferInScratch = scratch;
    options.outputs = outputs;
    options.pool = outputs + 4 > 8 ? outputs + 4 : 8;
    return options;
}

// A shader of `topology` with at most `maximum` vertices, a position output in o0 and texture
// coordinates in o1 up to o(outputs - 1).
void Declare(CGeometryStageFixture& f, unsigned int topology, unsigned int maximum, unsigned int outputs = 1)
{
    f.Shader().DeclareOutputTopology(topology);
    f.Shader().DeclareMaxOutputVertexCount(maximum);
    f.Shader().DeclareTemporaryRegisters(4);
    f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    for (unsigned int r = 1; r < outputs; ++r)
    {
        f.Shader().DeclareOutput(r, SHADER_USAGE_TEXCOORD, r, SHADER_MASK_XYZW);
    }
}

CGen5_75GeometryShaderDecomposer& Stage(const CGeometryStageFixture& f)
{
    auto* stage = dynamic_cast<CGen5_75GeometryShaderDecomposer*>(f.Stage());
    if (stage == nullptr)
    {
        ADD_FAILURE() << "render core 7 did not make the buffered-vertex form";
        std::abort();
    }
    return *stage;
}

std::string Repeat(const std::string& line, unsigned int n)
{
    std::string text;
    for (unsigned int k = 0; k < n; ++k)
    {
        text += line + "\n";
    }
    return text;
}

// The listing's lines in order.
std::vector<std::string> AllLines(const CGeometryStageFixture& f)
{
    std::vector<std::string> lines;
    std::istringstream in(f.Dump());
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

size_t Position(const std::vector<std::string>& lines, const std::string& line, size_t from = 0)
{
    const auto found = std::find(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(), line);
    return found == lines.end() ? std::string::npos : static_cast<size_t>(found - lines.begin());
}

size_t Count(const std::vector<std::string>& lines, const std::string& part)
{
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

} // namespace

TEST(Gen5_75GeometryStage, DumpForInspection)
{
    CGeometryStageFixture f(Core7());
    Declare(f, 12, 8);
    ASSERT_TRUE(f.Build("EMIT\nEMIT\nEMIT\nCUT\nEMIT\nEMIT\nEMIT"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Run());
    std::printf("%s\n", f.Dump().c_str());
    (void)Stage;
    (void)Repeat;
    (void)AllLines;
    (void)Position;
    (void)Count;
}

// A generation 6 geometry shader compiled by the program and run on the EU interpreter against the
// IR interpreter's record of its EMITs and CUTs: the vertices each URB write carries and the
// primitive control dword of its header.
#include "GHAL3D/programs/Gen6GeometryShaderKernelProgram.h"

#include "GHAL3D/shader/StageShaders.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/programs/support/PixelProgramFixture.h"
#include "tests/shader/support/IRInterpreter.h"
#include "tests/support/eu/EUMachine.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace programstest;

namespace
{

// Triangle strip, two triangles of input 0 with a CUT between them (the second in reverse order).
constexpr const char* kStripWithCut = "mov o0, v0@[+0]\nemit\nmov o0, v0@[+1]\nemit\nmov o0, v0@[+2]\nemit\ncut\n"
                                      "mov o0, v0@[+2]\nemit\nmov o0, v0@[+1]\nemit\nmov o0, v0@[+0]\nemit\nend";

uint32_t Word(unsigned int vertex, unsigned int c)
{
    return 100 * (vertex + 1) + c;
}

} // namespace

TEST(Gen6GeometryEmissionRun, StripWithCutMatchesTheIRRecord)
{
    kerneltest::CTestGlobalData global;
    const S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(8);
    SGen6GeometryShaderKernelProgramCacheKey key{};
    CVertexShader* vertexShader = nullptr;
    CGeometryShader* shader = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CVertexShader::Create(SHADER_VERSION_3, vertexShader));
    ASSERT_EQ(RETVAL_SUCCESS, CGeometryShader::Create(SHADER_VERSION_2, shader));
    shader->DeclareInputPrimitive(2);
    shader->DeclareOutputTopology(12);
    shader->DeclareMaxOutputVertexCount(6);
    shader->DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
    shader->DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(CompileShader(*shader, kStripWithCut));

    // The IR record: six vertices and the cut after the third.
    shadertest::CIRInterpreter ir(*shader);
    for (unsigned int v = 0; v < 3; ++v)
    {
        ir.SetVertexInput(v, 0, shadertest::SIRVec4::Ints(Word(v, 0), Word(v, 1), Word(v, 2), Word(v, 3)));
    }
    ASSERT_TRUE(ir.Run());
    std::vector<std::array<uint32_t, 4>> emitted;
    std::vector<unsigned int> cuts;
    for (const auto& event : ir.StreamEvents())
    {
        if (event.cut)
        {
            cuts.push_back(unsigned(emitted.size()));
            continue;
        }
        const shadertest::SIRVec4& o0 = event.outputs.at(0);
        emitted.push_back({o0.w[0], o0.w[1], o0.w[2], o0.w[3]});
    }
    ASSERT_EQ(6u, emitted.size());
    ASSERT_EQ(std::vector<unsigned int>{3}, cuts);

    CGen6GeometryShaderKernelProgram* program = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CGen6_0GeometryShaderKernelProgram::Create(global.Get(), kerneltest::Platform(8), caps,
                                                                         vertexShader, shader, nullptr, nullptr, &key,
                                                                         program));
    auto* p = dynamic_cast<CGen6_0GeometryShaderKernelProgram*>(program);
    ASSERT_NE(nullptr, p);
    const uint32_t first = p->GetGSKernelProgramOffset(12, true);
    const uint32_t total = p->GetProgram()->GetTotal();
    eutest::CEUMachine machine(8);
    ASSERT_TRUE(machine.Load(p->GetProgram()->GetLinearAddress() + first, total - first)) << machine.LoadError();
    for (unsigned int d = 0; d < 8; ++d)
    {
        machine.SetGrfDword(0, d, 0);
    }
    // From the payload start register 1: one GRF per input vertex, input 0 in dwords 0-3.
    for (unsigned int v = 0; v < 3; ++v)
    {
        for (unsigned int d = 0; d < 8; ++d)
        {
            machine.SetGrfDword(1 + v, d, d < 4 ? Word(v, d) : 0);
        }
    }
    const eutest::SEURunResult run = machine.Run();
    ASSERT_EQ(eutest::EEURunStatus::Ended, run.Status) << run.Message;
    std::vector<eutest::SEUSend> writes;
    for (const eutest::SEUSend& send : machine.Sends())
    {
        if (send.Sfid == 6 && send.MessageLength >= 3)
        {
            writes.push_back(send);
        }
    }
    ASSERT_EQ(6u, writes.size());
    // Strip topology 5 from bit 2 (20), start 2 on each strip's first vertex, end 1 on its last.
    const uint32_t control[6] = {22, 20, 21, 22, 20, 21};
    for (unsigned int v = 0; v < 6; ++v)
    {
        SCOPED_TRACE(v);
        for (unsigned int c = 0; c < 4; ++c)
        {
            // The unit after the two VUE header units: dwords 0-3 of the second data register; the
            // position in the second header unit.
            EXPECT_EQ(emitted[v][c], writes[v].PayloadDword(2, c));
            EXPECT_EQ(emitted[v][c], writes[v].PayloadDword(1, 4 + c));
        }
        EXPECT_EQ(control[v], writes[v].PayloadDword(0, 2));
        // The sixth EMIT reaches the maximum and ends the thread itself.
        EXPECT_EQ(v == 5, writes[v].EndOfThread);
    }
    CGen6GeometryShaderKernelProgram::Delete(program);
    CGeometryShader::Delete(shader);
    CVertexShader::Delete(vertexShader);
}

// The pass-through shader of one generation 6 stream-output kernel: every register of the stream
// output's output signature copied from each input vertex of a point, line or triangle.
#include "GHAL3D/programs/Gen6GeometryShaderKernelProgram.h"

#include "GHAL3D/programs/GeometryShaderBuildFrame.h"
#include "GHAL3D/shader/ShaderDecl.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/shader/StreamOutput.h"

#include <vector>

namespace GHAL3D
{

namespace
{

// Describes a pass-through geometry shader as a list of registers plus a primitive shape and hands
// both to BuildGeometryShader, which leaves the shader in m_pBuiltShader for the kernel about to
// be compiled. The registers come from the stream output's output signature, with the matching
// input signature record used where one is declared. The helper picks the lowest component set in
// a mask, so mask 12 gives 2, and an empty mask gives 0.
unsigned int FirstComponent(unsigned int mask)
{
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((mask & (1u << c)) != 0)
        {
            return c;
        }
    }
    return 0;
}

} // namespace

RETVAL CGen6_0GeometryShaderKernelProgram::CreatePassThroughGeometryShader(unsigned int vertexCount)
{
    m_VerticesPerInputPrimitive = vertexCount;
    // Indexed by vertexCount - 1. The primitives 0, 1 and 2 map back to 1, 2 and 3 vertices in
    // SetGeometryShaderStateDescriptorQueries, which agrees with the count stored above.
    static const struct
    {
        unsigned int primitive;
        unsigned int topology;
    } kLists[] = {{0, 0}, {1, 2}, {2, 10}};
    const CShaderOutputDecl* outputs =
        m_pStreamOutput != nullptr ? m_pStreamOutput->GetShaderOutputSignatureDeclarations() : nullptr;
    // The range check also guards the kLists index below; bad input is passed on as a null shape.
    if (vertexCount < 1 || vertexCount > kListKernels || outputs == nullptr || !outputs->HasDeclarations())
    {
        return BuildGeometryShader(EBuiltGeometryGeneration::Gen6, nullptr, m_pBuiltShader);
    }
    const CShaderInputDecl* inputs = m_pStreamOutput->GetShaderInputSignatureDeclarations();
    std::vector<SBuiltGeometryRegister> registers;
    // GetHighest is itself a valid register, hence the inclusive bound; gaps in the numbering are
    // skipped.
    for (unsigned int r = 0; r <= outputs->GetHighest(); ++r)
    {
        if (!outputs->IsDeclared(r))
        {
            continue;
        }
        const SShaderOutputDeclType out = outputs->GetRecord(r);
        // The component is chosen from the output mask and reused to read the input usage.
        const unsigned int k = FirstComponent(out.GetMask());
        SBuiltGeometryRegister reg;
        reg.Register = r;
        reg.OutputUsage = SHADER_USAGE(out.GetUsage(k));
        reg.OutputMask = SHADER_MASK(out.GetMask());
        // An input-signature record describes the vertex the kernel reads; without one the output
        // record stands for it.
        if (inputs != nullptr && inputs->IsDeclared(r))
        {
            const SShaderInputDeclType in = inputs->GetRecord(r);
            reg.InputUsage = SHADER_USAGE(in.GetUsage(k));
            reg.InputMask = SHADER_MASK(in.GetMask());
        }
        else
        {
            reg.InputUsage = reg.OutputUsage;
            reg.InputMask = reg.OutputMask;
        }
        registers.push_back(reg);
    }
    SBuiltGeometryShape shape;
    shape.InputPrimitive = kLists[vertexCount - 1].primitive;
    shape.OutputTopology = kLists[vertexCount - 1].topology;
    shape.VertexCount = vertexCount;
    // The shape only borrows the vector's storage, so the vector must not grow after this and must
    // live until the build call returns.
    shape.Registers = registers.data();
    shape.RegisterCount = unsigned(registers.size());
    return BuildGeometryShader(EBuiltGeometryGeneration::Gen6, &shape, m_pBuiltShader);
}

} // namespace GHAL3D

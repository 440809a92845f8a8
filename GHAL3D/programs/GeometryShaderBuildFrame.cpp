#include "GHAL3D/programs/GeometryShaderBuildFrame.h"

#include "GHAL3D/shader/ShaderCompiler.h"
#include "GHAL3D/shader/ShaderDecl.h"
#include "GHAL3D/shader/ShaderInstruction.h"
#include "GHAL3D/shader/StageShaders.h"

namespace GHAL3D
{
namespace
{

RETVAL AppendPlain(CGeometryShader& shader, unsigned opcode)
{
    CShaderInstruction ins;
    ins.Init();
    SShaderOpcodeToken op = {};
    op.SetOpcode(opcode);
    ins.SetHeader(op);
    return shader.AddInstruction(ins);
}

// Output r <- input r of input vertex `vertex`, under the write mask.
RETVAL AppendCopy(CGeometryShader& shader, unsigned r, unsigned writeMask, unsigned vertex)
{
    CShaderInstruction ins;
    ins.Init();
    SShaderOpcodeToken op = {};
    op.SetOpcode(SHADER_OPCODE_MOV);
    ins.SetHeader(op);
    SShaderDestinationRegisterToken dst = g_cInitShaderDestinationRegisterToken;
    dst.SetFile(SHADER_FILE_OUTPUT);
    dst.SetRegister(r);
    dst.SetWriteMask(writeMask);
    ins.SetDestinationRegister(0, dst);
    SShaderSourceRegisterToken src = g_cInitShaderSourceRegisterToken;
    src.SetFile(SHADER_FILE_INPUT);
    src.SetRegister(r);
    src.SetAccessOffset(true);
    ins.SetSourceRegister(0, src);
    ins.SetSourceAccessOffset(0, long(vertex));
    return shader.AddInstruction(ins);
}

// Every register fits the shader's input and output sets (no declaration is dropped unseen).
bool RegistersFit(const CGeometryShader& shader, const SBuiltGeometryShape& shape)
{
    const CShaderInputDecl* in = shader.GetInputDeclarations();
    const CShaderOutputDecl* out = shader.GetOutputDeclarations();
    for (unsigned i = 0; i < shape.RegisterCount; ++i)
    {
        const SBuiltGeometryRegister& reg = shape.Registers[i];
        if (in == nullptr || reg.Register >= in->GetCapacity() ||
            (reg.Copied && (out == nullptr || reg.Register >= out->GetCapacity())))
        {
            return false;
        }
    }
    return true;
}

RETVAL Body(CGeometryShader& shader, const SBuiltGeometryShape& shape)
{
    shader.DeclareInputPrimitive(shape.InputPrimitive);
    shader.DeclareOutputTopology(shape.OutputTopology);
    shader.DeclareMaxOutputVertexCount(shape.VertexCount);
    for (unsigned i = 0; i < shape.RegisterCount; ++i)
    {
        const SBuiltGeometryRegister& reg = shape.Registers[i];
        shader.DeclareInput(reg.Register, reg.InputUsage, reg.InputMask);
        if (reg.Copied)
        {
            shader.DeclareOutput(reg.Register, reg.OutputUsage, reg.Register, reg.OutputMask);
        }
    }
    for (unsigned v = 0; v < shape.VertexCount; ++v)
    {
        for (unsigned i = 0; i < shape.RegisterCount; ++i)
        {
            const SBuiltGeometryRegister& reg = shape.Registers[i];
            if (!reg.Copied)
            {
                continue;
            }
            const RETVAL r =
                AppendCopy(shader, reg.Register, reg.OutputMask, reg.Flat ? shape.ProvokingVertex : v);
            if (Failed(r))
            {
                return r;
            }
        }
        const RETVAL r = AppendPlain(shader, SHADER_OPCODE_EMIT);
        if (Failed(r))
        {
            return r;
        }
    }
    if (shape.Cut)
    {
        const RETVAL r = AppendPlain(shader, SHADER_OPCODE_CUT);
        if (Failed(r))
        {
            return r;
        }
    }
    return AppendPlain(shader, SHADER_OPCODE_END);
}

template <class Compiler>
RETVAL FrontEnd(CGeometryShader& shader)
{
    Compiler* compiler = nullptr;
    RETVAL r = Compiler::Create(compiler);
    if (Failed(r))
    {
        return r;
    }
    if (compiler == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    r = compiler->Compile(&shader, g_cInitShaderCompilerControls);
    Compiler::Delete(compiler);
    return r;
}

} // namespace

RETVAL BuildGeometryShader(EBuiltGeometryGeneration generation, const SBuiltGeometryShape* shape,
                           CGeometryShader*& shader)
{
    if (shader != nullptr)
    {
        CGeometryShader::Delete(shader);
    }
    const bool gen6 = generation == EBuiltGeometryGeneration::Gen6;
    RETVAL r = CGeometryShader::Create(gen6 ? SHADER_VERSION_2 : SHADER_VERSION_1, shader);
    if (Failed(r))
    {
        return r;
    }
    if (shader == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    shader->SetIsPassThrough(true);
    if (shape == nullptr || (shape->RegisterCount != 0 && shape->Registers == nullptr) ||
        !RegistersFit(*shader, *shape))
    {
        return RETVAL_FAILURE;
    }
    r = Body(*shader, *shape);
    if (Failed(r))
    {
        return r;
    }
    r = shader->Compile();
    if (Failed(r))
    {
        return r;
    }
    return gen6 ? FrontEnd<CGen6ShaderCompiler>(*shader) : FrontEnd<CGen4ShaderCompiler>(*shader);
}

} // namespace GHAL3D

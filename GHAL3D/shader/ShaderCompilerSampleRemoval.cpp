// Sample-instruction removal: every texture sampling instruction of the shader's stream becomes a
// move of 0.5 into its destination, so that the shader runs without texture access. Works on the
// whole stream, before the shader is cut into functions.
#include "GHAL3D/shader/ShaderCompiler.h"

#include "GHAL3D/shader/ShaderCompilerPass.h"

namespace GHAL3D
{
using namespace ShaderPass;

namespace
{
constexpr uint32_t kFloatHalf = 0x3F000000u;

bool IsSampling(unsigned op)
{
    return (op >= SHADER_OPCODE_SAMPLE && op <= 147) || op == 155 || op == 156 || (op >= 199 && op <= 201);
}
} // namespace

RETVAL CShaderCompiler::SampleInstructionRemoval(CShader* shader)
{
    CShaderInstructionList* list = shader ? shader->GetInstructionList() : nullptr;
    if (list == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    // The stream may have been appended to since its address table was built.
    RETVAL r = list->FindInstructionPointers();
    CShaderInstructionList* fresh = nullptr;
    if (Succeeded(r))
    {
        r = CShaderInstructionList::Create(fresh);
    }
    if (!Succeeded(r))
    {
        return r;
    }
    SListWriter w(fresh);
    bool replaced = false;
    const unsigned n = list->GetInstructionCount();
    CShaderInstruction ins;
    CShaderInstruction move;
    for (unsigned i = 0; i < n && w.Ok(); ++i)
    {
        w.Result = shader->GetInstruction(i, ins);
        if (!w.Ok())
        {
            break;
        }
        if (!IsSampling(ins.GetOpcode()))
        {
            w.Put(ins);
            continue;
        }
        Begin(move, SHADER_OPCODE_MOV);
        move.CopyDestination(ins, 0, 0);
        SetImmediate(move, 0, kFloatHalf);
        // A predicated sample writes only where its predicate lets it; so does its move.
        if (IsPredicated(ins))
        {
            SShaderOpcodeToken token = move.GetHeader();
            token.SetPredicated(true);
            move.SetHeader(token);
            move.SetPredicateRegister(ins.GetPredicateRegister());
        }
        w.Put(move);
        replaced = true;
    }
    if (!w.Ok() || !replaced)
    {
        CShaderInstructionList::Delete(fresh);
        return w.Result;
    }
    shader->RemoveInstructionList();
    shader->SetInstructionList(fresh);
    return fresh->FindInstructionPointers();
}

} // namespace GHAL3D

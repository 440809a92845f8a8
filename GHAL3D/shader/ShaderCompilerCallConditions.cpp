// Call-condition translation: every conditional call (CALLC, or a CALL under a predicate) becomes
// an unconditional CALL inside an IF block on the same condition.
#include "GHAL3D/shader/ShaderCompiler.h"

#include "GHAL3D/shader/ShaderCompilerPass.h"

namespace GHAL3D
{
using namespace ShaderPass;

namespace
{
// Finds calls that depend on a predicate or a CALLC test and rebuilds them as nested IF blocks
// around a plain CALL. The shader level walks the functions, the function level supplies an input
// and an output list, and the list level reads its input twice: once to see whether a call
// qualifies, and only then to write the full copy.
bool IsConditionalCall(const CShaderInstruction& ins)
{
    const unsigned op = ins.GetOpcode();
    return op == SHADER_OPCODE_CALLC || (op == SHADER_OPCODE_CALL && IsPredicated(ins));
}
} // namespace

RETVAL CShaderCompiler::CallCndTranslation(CShader* shader)
{
    return ForEachFunctionDown(shader, [&](CShaderFunction* f) { return FuncCallCndTranslation(shader, f); });
}

RETVAL CShaderCompiler::FuncCallCndTranslation(CShader* shader, CShaderFunction* f)
{
    return RunFunctionLevel(f, [&](CShaderInstructionList* in, CShaderInstructionList* out, bool& changed)
                            { return ListCallCndTranslation(in, shader, out, changed); });
}

RETVAL CShaderCompiler::ListCallCndTranslation(CShaderInstructionList* in, CShader*,
                                               CShaderInstructionList* out, bool& changed)
{
    changed = false;
    const unsigned n = in ? in->GetInstructionCount() : 0;
    CShaderInstruction ins, made;
    RETVAL r = RETVAL_SUCCESS;
    for (unsigned i = 0; i < n && Succeeded(r) && !changed; ++i)
    {
        r = in->ReadInstruction(i, ins);
        changed = Succeeded(r) && IsConditionalCall(ins);
    }
    // Without a conditional call, or after a failed read, nothing has been written to out and
    // changed is false.
    if (!changed || !Succeeded(r))
    {
        return r;
    }
    SListWriter w(out);
    for (unsigned i = 0; i < n && w.Ok(); ++i)
    {
        w.Result = in->ReadInstruction(i, ins);
        if (!w.Ok())
        {
            break;
        }
        if (!IsConditionalCall(ins))
        {
            w.Put(ins);
            continue;
        }
        // A predicated CALLC has two conditions that must both hold, so it becomes IF predicate,
        // IF test, CALL, ENDIF, ENDIF, with blocks at 2. The count keeps the ENDIFs matched to the
        // IFs.
        unsigned blocks = 0;
        if (IsPredicated(ins))
        {
            BuildPredicateIf(ins, made);
            w.Put(made);
            ++blocks;
        }
        if (ins.GetOpcode() == SHADER_OPCODE_CALLC)
        {
            Begin(made, SHADER_OPCODE_IF, ins.GetHeader().GetTest());
            made.CopySource(ins, 0, 0);
            w.Put(made);
            ++blocks;
        }
        // Only the label is taken from the old call, because the enclosing IFs already hold its
        // conditions.
        Begin(made, SHADER_OPCODE_CALL);
        made.SetLabel(ins.GetLabel());
        w.Put(made);
        for (; blocks != 0; --blocks)
        {
            Begin(made, SHADER_OPCODE_ENDIF);
            w.Put(made);
        }
    }
    return w.Result;
}

} // namespace GHAL3D

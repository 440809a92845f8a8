// Conditional-expression simplification at the shader, function and list levels: the simplifier
// decides, instruction by instruction, what a function's copy leaves out.
#include "GHAL3D/shader/ShaderCompiler.h"

#include "GHAL3D/shader/ShaderCompilerPass.h"
#include "GHAL3D/shader/ShaderConditionalExpressionSimplifier.h"

namespace GHAL3D
{
using namespace ShaderPass;

// Passes the shader's functions through one simplifier supplied by the caller and copies over the
// instructions it does not ask to remove. The simplifier is reset before a function and then sees
// its instructions in stream order, so the order of reads in the list level matters.
RETVAL
CShaderCompiler::ConditionalExpressionSimplification(CShader* shader,
                                                     CShaderConditionalExpressionSimplifier* simplifier)
{
    if (simplifier == nullptr)
    {
        return RETVAL_FAILURE;
    }
    return ForEachFunctionDown(shader, [&](CShaderFunction* f)
                               { return FuncConditionalExpressionSimplification(f, simplifier); });
}

RETVAL
CShaderCompiler::FuncConditionalExpressionSimplification(CShaderFunction* f,
                                                         CShaderConditionalExpressionSimplifier* simplifier)
{
    // What was learned in one function must not decide removals in the next. If the reset fails,
    // this function's list is not processed.
    const RETVAL r = simplifier->Reset();
    if (!Succeeded(r))
    {
        return r;
    }
    return RunFunctionLevel(f,
                            [&](CShaderInstructionList* in, CShaderInstructionList* out, bool& changed) {
                                return ListConditionalExpressionSimplification(in, out, simplifier, changed);
                            });
}

RETVAL CShaderCompiler::ListConditionalExpressionSimplification(
    CShaderInstructionList* in, CShaderInstructionList* out,
    CShaderConditionalExpressionSimplifier* simplifier, bool& changed)
{
    changed = false;
    // The copy is written from the start, without a scan ahead, because Evaluate runs once per
    // instruction and its verdict is used at once. When nothing is removed, out is a full copy and
    // changed stays false.
    SListWriter w(out);
    const unsigned n = in ? in->GetInstructionCount() : 0;
    CShaderInstruction ins;
    for (unsigned i = 0; i < n && w.Ok(); ++i)
    {
        w.Result = in->ReadInstruction(i, ins);
        bool remove = false;
        if (w.Ok())
        {
            w.Result = simplifier->Evaluate(ins, remove);
        }
        if (remove)
        {
            changed = true;
        }
        else
        {
            w.Put(ins);
        }
    }
    return w.Result;
}

} // namespace GHAL3D

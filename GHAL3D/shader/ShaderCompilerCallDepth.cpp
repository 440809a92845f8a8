// Call-depth limiting: when the call graph may nest deeper than 32 calls or recurse, a run-time
// depth counter guards every call, and a call that would go deeper is skipped.
#include "GHAL3D/shader/ShaderCompiler.h"

#include "GHAL3D/shader/ShaderCompilerPass.h"

namespace GHAL3D
{
using namespace ShaderPass;

namespace
{
// Keeps one temporary as a counter of active calls and wraps each CALL and interface call in an
// increment, a test and a decrement. CallDepthLimiter relies on the recursion flag and depth that
// BuildCallGraph left on main, so the graph has to be current. It allocates the counter once and
// hands the same register to the functions; main zeroes it and callees carry on from the running
// value.
constexpr unsigned kMaxCallDepth = 32;

// CALLC is not matched, so conditional calls must have gone through CallCndTranslation to be
// counted.
bool IsCall(unsigned op)
{
    return op == SHADER_OPCODE_CALL || op == SHADER_OPCODE_INTERFACE_CALL;
}

void BuildCounterAdd(CShaderInstruction& ins, unsigned counter, uint32_t step)
{
    Begin(ins, SHADER_OPCODE_IADD);
    ins.SetDestinationRegister(0, TemporaryDestination(counter, SHADER_MASK_X));
    ins.SetSourceRegister(0, TemporarySource(counter, kSwizzleXXXX));
    SetImmediate(ins, 1, step);
}
} // namespace

RETVAL CShaderCompiler::CallDepthLimiter(CShader* shader)
{
    CShaderFunction* main = GetFunction(shader, 0);
    // m_DepthBelow is the longest call chain found under main: 31 returns here with no counter
    // added, 32 gets the guards. Recursion gets them at whatever depth, since its real depth is
    // known only at run time.
    if (main == nullptr || (!main->m_Recursion && main->m_DepthBelow < kMaxCallDepth))
    {
        return RETVAL_SUCCESS;
    }
    unsigned counter = 0;
    RETVAL r = AddTemporary(shader, counter);
    if (Succeeded(r))
    {
        r = FuncCallDepthLimiter(counter, shader, main);
    }
    for (unsigned i = GetFunctionCount(shader); i-- > 1 && Succeeded(r);)
    {
        CShaderFunction* f = GetFunction(shader, i);
        if (f != nullptr && !f->IsMain())
        {
            r = FuncCallDepthLimiter(counter, shader, f);
        }
    }
    shader->SetCallDepthLimited(true);
    return r;
}

RETVAL CShaderCompiler::FuncCallDepthLimiter(unsigned counter, CShader* shader, CShaderFunction* f)
{
    const bool isMain = f == GetFunction(shader, 0);
    return RunFunctionLevel(f, [&](CShaderInstructionList* in, CShaderInstructionList* out, bool& changed)
                            { return ListCallDepthLimiter(isMain, counter, in, shader, out, changed); });
}

RETVAL CShaderCompiler::ListCallDepthLimiter(bool isMain, unsigned counter, CShaderInstructionList* in,
                                             CShader*, CShaderInstructionList* out, bool& changed)
{
    changed = false;
    const unsigned n = in ? in->GetInstructionCount() : 0;
    CShaderInstruction ins, made;
    RETVAL r = RETVAL_SUCCESS;
    for (unsigned i = 0; i < n && Succeeded(r) && !changed; ++i)
    {
        r = in->ReadInstruction(i, ins);
        changed = Succeeded(r) && IsCall(ins.GetOpcode());
    }
    if (!changed || !Succeeded(r))
    {
        return r;
    }
    SListWriter w(out);
    // Zeroed ahead of main's other instructions, outside its loops and branches. A reset in a
    // callee would lose the depth of its callers.
    if (isMain)
    {
        Begin(made, SHADER_OPCODE_MOV);
        made.SetDestinationRegister(0, TemporaryDestination(counter, SHADER_MASK_X));
        SetImmediate(made, 0, 0);
        w.Put(made);
    }
    for (unsigned i = 0; i < n && w.Ok(); ++i)
    {
        w.Result = in->ReadInstruction(i, ins);
        if (!w.Ok())
        {
            break;
        }
        if (!IsCall(ins.GetOpcode()))
        {
            w.Put(ins);
            continue;
        }
        // Counted before the test: the 32nd nested call raises the counter to 32 and runs, the
        // 33rd raises it to 33 and is skipped.
        BuildCounterAdd(made, counter, 1);
        w.Put(made);
        Begin(made, SHADER_OPCODE_IF_ICMP, 0, SHADER_COMPARISON_LE);
        made.SetSourceRegister(0, TemporarySource(counter, kSwizzleXXXX));
        SetImmediate(made, 1, kMaxCallDepth);
        w.Put(made);
        w.Put(ins);
        Begin(made, SHADER_OPCODE_ENDIF);
        w.Put(made);
        // Adding 0xFFFFFFFF wraps in 32 bits and so subtracts 1. It follows the ENDIF because
        // skipped calls were counted too; inside the block, a skipped call would leave the counter
        // one too high.
        BuildCounterAdd(made, counter, 0xFFFFFFFFu);
        w.Put(made);
    }
    return w.Result;
}

} // namespace GHAL3D

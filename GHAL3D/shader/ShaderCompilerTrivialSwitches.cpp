// Trivial-switch removal: a switch with at most one label and no conditional exit of its own
// becomes an IF on equality with its one CASE value, or just its body when the label is DEFAULT.
#include "GHAL3D/shader/ShaderCompiler.h"

#include "GHAL3D/shader/ShaderCompilerPass.h"

namespace GHAL3D
{
using namespace ShaderPass;

namespace
{
struct SOpenSwitch
{
    unsigned Number;
    unsigned Labels;
    unsigned Loops;
    unsigned Conditions;
    bool Disqualified;
};

struct STrivialSwitchState
{
    kSTD::CBitSet<CAllocator> Trivial;
    kSTD::CBitSet<CAllocator> DefaultOnly;
    kSTD::CArray<unsigned, CAllocator> CaseValues;
    CValueStack<SOpenSwitch> Open;
    unsigned Running = 0;
};

bool IsIfForm(unsigned op)
{
    return op >= SHADER_OPCODE_IF_CMP && op <= SHADER_OPCODE_IF;
}

bool OpensLoop(unsigned op)
{
    return op == SHADER_OPCODE_LOOP || op == SHADER_OPCODE_WHILE || op == SHADER_OPCODE_DO ||
           op == SHADER_OPCODE_FOR;
}

bool ClosesLoop(unsigned op)
{
    return op == SHADER_OPCODE_ENDLOOP || op == SHADER_OPCODE_ENDWHILE || op == SHADER_OPCODE_ENDDO ||
           op == SHADER_OPCODE_ENDFOR;
}

// Per-instruction bookkeeping of both passes.
RETVAL Track(STrivialSwitchState& s, const CShaderInstruction& ins, bool analysis, bool& changed)
{
    const unsigned op = ins.GetOpcode();
    if (op == SHADER_OPCODE_SWITCH)
    {
        return s.Open.Push({s.Running++, 0, 0, 0, false}) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
    }
    if (op == SHADER_OPCODE_ENDSWITCH)
    {
        if (s.Open.Empty())
        {
            return RETVAL_FAILURE;
        }
        if (analysis && !s.Open.Top().Disqualified)
        {
            s.Trivial.Set(s.Open.Top().Number);
            changed = true;
        }
        s.Open.Pop();
        return RETVAL_SUCCESS;
    }
    if (s.Open.Empty())
    {
        return RETVAL_SUCCESS;
    }
    SOpenSwitch& k = s.Open.Top();
    switch (op)
    {
    case SHADER_OPCODE_CASE:
    case SHADER_OPCODE_DEFAULT:
        if (++k.Labels >= 2)
        {
            k.Disqualified = true;
        }
        if (k.Labels == 1 && op == SHADER_OPCODE_DEFAULT && analysis)
        {
            s.DefaultOnly.Set(k.Number);
        }
        if (k.Labels == 1 && op == SHADER_OPCODE_CASE)
        {
            if (ins.GetSourceRegister(0).GetFile() != SHADER_FILE_IMMEDIATE)
            {
                return RETVAL_FAILURE;
            }
            s.CaseValues.SetElement(k.Number, ins.GetSourceImmediateValue(0, 0));
        }
        break;
    case SHADER_OPCODE_BREAK:
        // A predicated break leaves the switch only sometimes, like a BREAKC.
        if (k.Loops == 0 && (k.Conditions != 0 || IsPredicated(ins)))
        {
            k.Disqualified = true;
        }
        break;
    case SHADER_OPCODE_BREAKC:
    case SHADER_OPCODE_BREAK_CMP:
        if (k.Loops == 0)
        {
            k.Disqualified = true;
        }
        break;
    case SHADER_OPCODE_ENDIF:
        k.Conditions -= k.Conditions != 0 ? 1 : 0;
        break;
    default:
        if (IsIfForm(op))
        {
            ++k.Conditions;
        }
        else if (OpensLoop(op))
        {
            ++k.Loops;
        }
        else if (ClosesLoop(op))
        {
            k.Loops -= k.Loops != 0 ? 1 : 0;
        }
        break;
    }
    return RETVAL_SUCCESS;
}

// Rewrite of one instruction before its bookkeeping; false when it is dropped or replaced.
bool Rewrite(STrivialSwitchState& s, const CShaderInstruction& ins, SListWriter& w)
{
    const unsigned op = ins.GetOpcode();
    CShaderInstruction made;
    if (op == SHADER_OPCODE_SWITCH)
    {
        const unsigned k = s.Running;
        if (!s.Trivial.Test(k))
        {
            return true;
        }
        if (!s.DefaultOnly.Test(k))
        {
            Begin(made, SHADER_OPCODE_IF_UCMP, 0, SHADER_COMPARISON_EQ);
            made.CopySource(ins, 0, 0);
            SetImmediate(made, 1, s.CaseValues.GetElement(k));
            w.Put(made);
        }
        return false;
    }
    if (s.Open.Empty() || !s.Trivial.Test(s.Open.Top().Number))
    {
        return true;
    }
    const SOpenSwitch& k = s.Open.Top();
    switch (op)
    {
    case SHADER_OPCODE_CASE:
    case SHADER_OPCODE_DEFAULT:
        return false;
    case SHADER_OPCODE_ENDSWITCH:
        if (!s.DefaultOnly.Test(k.Number))
        {
            Begin(made, SHADER_OPCODE_ENDIF);
            w.Put(made);
        }
        return false;
    case SHADER_OPCODE_BREAK:
        return k.Loops != 0;
    default:
        return true;
    }
}
} // namespace

RETVAL CShaderCompiler::TrivialSwitchRemoval(CShader* shader)
{
    return ForEachFunctionDown(shader,
                               [&](CShaderFunction* f) { return FuncTrivialSwitchRemoval(f, shader); });
}

RETVAL CShaderCompiler::FuncTrivialSwitchRemoval(CShaderFunction* f, CShader* shader)
{
    return RunFunctionLevel(f, [&](CShaderInstructionList* in, CShaderInstructionList* out, bool& changed)
                            { return ListTrivialSwitchRemoval(in, out, changed, shader); });
}

RETVAL CShaderCompiler::ListTrivialSwitchRemoval(CShaderInstructionList* in, CShaderInstructionList* out,
                                                 bool& changed, CShader*)
{
    changed = false;
    const unsigned n = in ? in->GetInstructionCount() : 0;
    CShaderInstruction ins;
    unsigned switches = 0;
    for (unsigned i = 0; i < n; ++i)
    {
        const RETVAL r = in->ReadInstruction(i, ins);
        if (!Succeeded(r))
        {
            return r;
        }
        switches += ins.GetOpcode() == SHADER_OPCODE_SWITCH ? 1 : 0;
    }
    if (switches == 0)
    {
        return RETVAL_SUCCESS;
    }
    STrivialSwitchState s;
    s.Trivial.Create(switches);
    s.DefaultOnly.Create(switches);
    if (s.Trivial.GetSize() != switches || s.DefaultOnly.GetSize() != switches ||
        !s.CaseValues.CreateArray(switches) || s.CaseValues.GetCount() != switches)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    RETVAL r = RETVAL_SUCCESS;
    for (unsigned i = 0; i < n && Succeeded(r); ++i)
    {
        r = in->ReadInstruction(i, ins);
        if (Succeeded(r))
        {
            r = Track(s, ins, true, changed);
        }
    }
    if (!Succeeded(r) || !changed)
    {
        return r;
    }
    s.Running = 0;
    while (!s.Open.Empty())
    {
        s.Open.Pop();
    }
    SListWriter w(out);
    bool unused = false;
    for (unsigned i = 0; i < n && w.Ok(); ++i)
    {
        w.Result = in->ReadInstruction(i, ins);
        if (w.Ok() && Rewrite(s, ins, w))
        {
            w.Put(ins);
        }
        if (w.Ok())
        {
            w.Result = Track(s, ins, false, unused);
        }
    }
    return w.Result;
}

} // namespace GHAL3D

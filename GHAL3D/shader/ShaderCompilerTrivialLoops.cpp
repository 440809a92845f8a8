// Trivial-loop removal: a LOOP whose body always leaves through an unconditional BREAK at its own
// level, before any CONTINUE or conditional exit, runs once and is replaced by its body up to that
// BREAK. Code after the BREAK, nested loops included, is never reached and is dropped whole.
#include "GHAL3D/shader/ShaderCompiler.h"

#include "GHAL3D/shader/ShaderCompilerPass.h"

namespace GHAL3D
{
using namespace ShaderPass;

namespace
{
struct SLoopLevel
{
    unsigned Number; // this loop's number
    unsigned Constructs;
    unsigned Conditions;
    bool BreakSeen;
    bool Disqualified;
};

struct STrivialLoopState
{
    kSTD::CBitSet<CAllocator> Trivial;
    CValueStack<SLoopLevel> Saved; // per open loop: its number and the enclosing loop's state
    unsigned Running = 0;
    unsigned Constructs = 0;
    unsigned Conditions = 0;
    bool BreakSeen = false;
    bool Disqualified = false;
    unsigned DeadLevels = 0; // open loops, enclosing the current one, that are past their BREAK

    bool Dropping() const { return BreakSeen && !Disqualified; }
    void Restart()
    {
        while (!Saved.Empty())
        {
            Saved.Pop();
        }
        Running = Constructs = Conditions = DeadLevels = 0;
        BreakSeen = Disqualified = false;
    }
};

bool OpensConstruct(unsigned op)
{
    return op == SHADER_OPCODE_SWITCH || op == SHADER_OPCODE_WHILE || op == SHADER_OPCODE_DO ||
           op == SHADER_OPCODE_FOR;
}

bool ClosesConstruct(unsigned op)
{
    return op == SHADER_OPCODE_ENDSWITCH || op == SHADER_OPCODE_ENDWHILE || op == SHADER_OPCODE_ENDDO ||
           op == SHADER_OPCODE_ENDFOR;
}

// Bookkeeping of one instruction, shared by the analysis and the rewrite.
RETVAL Track(STrivialLoopState& s, const CShaderInstruction& ins, bool analysis, bool& changed)
{
    const unsigned op = ins.GetOpcode();
    const bool exitLater = !s.BreakSeen;
    switch (op)
    {
    case SHADER_OPCODE_LOOP:
        if (!s.Saved.Push({s.Running, s.Constructs, s.Conditions, s.BreakSeen, s.Disqualified}))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        s.DeadLevels += s.Dropping() ? 1 : 0;
        ++s.Running;
        s.Constructs = s.Conditions = 0;
        s.BreakSeen = s.Disqualified = false;
        return RETVAL_SUCCESS;
    case SHADER_OPCODE_ENDLOOP:
    {
        if (s.Saved.Empty())
        {
            return RETVAL_FAILURE;
        }
        const SLoopLevel top = s.Saved.Top();
        if (analysis && s.Dropping())
        {
            s.Trivial.Set(top.Number);
            changed = true;
        }
        s.Saved.Pop();
        s.Constructs = top.Constructs;
        s.Conditions = top.Conditions;
        s.BreakSeen = top.BreakSeen;
        s.Disqualified = top.Disqualified;
        s.DeadLevels -= (s.Dropping() && s.DeadLevels != 0) ? 1 : 0;
        return RETVAL_SUCCESS;
    }
    case SHADER_OPCODE_BREAK:
        // A predicated BREAK leaves only sometimes, like a conditional one.
        if (s.Constructs == 0 && exitLater)
        {
            if (s.Conditions != 0 || IsPredicated(ins))
            {
                s.Disqualified = true;
            }
            else
            {
                s.BreakSeen = true;
            }
        }
        break;
    case SHADER_OPCODE_CONTINUE:
    case SHADER_OPCODE_CONTINUEC:
        s.Disqualified = s.Disqualified || exitLater;
        break;
    case SHADER_OPCODE_BREAKC:
    case SHADER_OPCODE_BREAK_CMP:
        if (s.Constructs == 0)
        {
            s.Disqualified = s.Disqualified || exitLater;
        }
        break;
    case SHADER_OPCODE_ENDIF:
        --s.Conditions;
        break;
    default:
        if (op >= SHADER_OPCODE_IF_CMP && op <= SHADER_OPCODE_IF)
        {
            ++s.Conditions;
        }
        else if (OpensConstruct(op))
        {
            ++s.Constructs;
        }
        else if (ClosesConstruct(op))
        {
            --s.Constructs;
        }
        break;
    }
    return RETVAL_SUCCESS;
}
} // namespace

RETVAL CShaderCompiler::TrivialLoopRemoval(CShader* shader)
{
    return ForEachFunctionDown(shader, [&](CShaderFunction* f) { return FuncTrivialLoopRemoval(f); });
}

RETVAL CShaderCompiler::FuncTrivialLoopRemoval(CShaderFunction* f)
{
    return RunFunctionLevel(f, [&](CShaderInstructionList* in, CShaderInstructionList* out, bool& changed)
                            { return ListTrivialLoopRemoval(in, out, changed); });
}

RETVAL CShaderCompiler::ListTrivialLoopRemoval(CShaderInstructionList* in, CShaderInstructionList* out,
                                               bool& changed)
{
    changed = false;
    const unsigned n = in ? in->GetInstructionCount() : 0;
    CShaderInstruction ins;
    unsigned loops = 0;
    for (unsigned i = 0; i < n; ++i)
    {
        const RETVAL r = in->ReadInstruction(i, ins);
        if (!Succeeded(r))
        {
            return r;
        }
        loops += ins.GetOpcode() == SHADER_OPCODE_LOOP ? 1 : 0;
    }
    if (loops == 0)
    {
        return RETVAL_SUCCESS;
    }
    STrivialLoopState s;
    s.Trivial.Create(loops);
    if (s.Trivial.GetSize() != loops)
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
    s.Restart();
    SListWriter w(out);
    bool unused = false;
    for (unsigned i = 0; i < n && w.Ok(); ++i)
    {
        w.Result = in->ReadInstruction(i, ins);
        if (!w.Ok())
        {
            break;
        }
        const unsigned op = ins.GetOpcode();
        bool keep = true;
        if (op == SHADER_OPCODE_LOOP)
        {
            keep = s.DeadLevels == 0 && !s.Dropping() && !s.Trivial.Test(s.Running);
        }
        else if (op == SHADER_OPCODE_ENDLOOP)
        {
            keep = s.DeadLevels == 0 && !s.Dropping();
        }
        w.Result = Track(s, ins, false, unused);
        if (op != SHADER_OPCODE_LOOP && op != SHADER_OPCODE_ENDLOOP)
        {
            keep = s.DeadLevels == 0 && !s.Dropping();
        }
        if (keep)
        {
            w.Put(ins);
        }
    }
    return w.Result;
}

} // namespace GHAL3D

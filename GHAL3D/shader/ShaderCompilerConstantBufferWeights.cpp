// The weighting walk of constant-buffer promotion: every direct constant-buffer read of a function
// is weighted by where it stands (conditionals, loops, switches) and by how much of it enclosing
// code reads already, and merged into the shader's total access list.
#include "GHAL3D/shader/ShaderCompiler.h"

#include "GHAL3D/shader/ShaderCompilerPass.h"
#include "GHAL3D/shader/ShaderDirectConstantBufferAccessList.h"

namespace GHAL3D
{
using namespace ShaderPass;

namespace
{
using CList = CShaderDirectConstantBufferAccessList;

// An open loop with the conditional and switch depths at its start. State is 0 until an exit from
// the loop is met, 1 once one is seen, and 2 when the walk has pushed a level for the rest of the
// body.
struct SLoopEntry
{
    unsigned State;
    unsigned IfDepth;
    unsigned SwitchDepth;
};

// The working lists of one walk; all of them are released when the walk ends.
struct SWeightWalk
{
    // Reads gathered since the last flush; not yet in the total or in any level.
    CList* Current = nullptr;
    // Block serves flushes outside conditionals and switches, Scattered those inside. Both hold
    // one list per open level and are pushed and popped together, with Height counting the levels
    // in use.
    CList::CLevels Block;
    CList::CLevels Scattered;
    unsigned Height = 0;

    ~SWeightWalk()
    {
        CList::Delete(Current);
        Release(Block, 0);
        Release(Scattered, 0);
    }
    static void Release(CList::CLevels& levels, unsigned from)
    {
        for (unsigned l = from; l < levels.GetCount(); ++l)
        {
            CList* list = levels.GetElement(l);
            CList::Delete(list);
            levels.SetElement(l, nullptr);
        }
    }
    // The slot is cleared before the new list is created, so a failure leaves no pointer to a
    // deleted list. A list the array refuses is deleted here, as nothing else would own it.
    static RETVAL Renew(CList::CLevels& levels, unsigned l)
    {
        CList* list = levels.GetElement(l);
        CList::Delete(list);
        levels.SetElement(l, nullptr);
        RETVAL r = CList::Create(list);
        if (Succeeded(r) && !levels.SetElement(l, list))
        {
            CList::Delete(list);
            r = RETVAL_OUT_OF_MEMORY;
        }
        return r;
    }
    RETVAL PushLevel()
    {
        RETVAL r = Renew(Block, Height);
        if (Succeeded(r))
        {
            r = Renew(Scattered, Height);
        }
        // Counts the level only when both lists exist. If the second fails, the first is already
        // in its array and the destructor releases it.
        Height += Succeeded(r) ? 1 : 0;
        return r;
    }
    void PopLevel()
    {
        // The outermost level stays, because Flush reads entry Height - 1 and needs at least one.
        if (Height > 1)
        {
            --Height;
            Release(Block, Height);
            Release(Scattered, Height);
        }
    }
    // Empties the block lists but keeps the height; the scattered lists keep their reads.
    RETVAL ResetBlockLevels()
    {
        RETVAL r = RETVAL_SUCCESS;
        for (unsigned l = 0; l < Height && Succeeded(r); ++l)
        {
            r = Renew(Block, l);
        }
        return r;
    }
    RETVAL Flush(CList* total, bool outsideConditionals)
    {
        CList::CLevels& levels = outsideConditionals ? Block : Scattered;
        // Weights are recomputed against the levels before Current is merged into the innermost
        // one; otherwise the reads would be discounted against themselves.
        RETVAL r = outsideConditionals ? Current->RecomputeBlockReadWeights(levels, Height)
                                       : Current->RecomputeScatteredReadWeights(levels, Height);
        if (Succeeded(r))
        {
            r = total->MergeAccessesFrom(*Current);
        }
        if (Succeeded(r))
        {
            r = levels.GetElement(Height - 1)->MergeAccessesFrom(*Current);
        }
        CList::Delete(Current);
        if (Succeeded(r))
        {
            r = CList::Create(Current);
        }
        return r;
    }
};

// What one instruction does to the walk. The defaults describe an instruction without control
// flow: the weight stays and nothing is flushed.
struct SFlowRow
{
    float Weight = 1.0f;
    int IfChange = 0;
    int SwitchChange = 0;
    bool Flush = false;
    bool ResetBlock = false;
    bool Pop = false;
    bool Push = false;
};

SFlowRow RowOf(unsigned op, bool final)
{
    SFlowRow row;
    if (final)
    {
        row.Flush = true;
        return row;
    }
    switch (op)
    {
    case SHADER_OPCODE_IF_CMP:
    case SHADER_OPCODE_IF_ICMP:
    case SHADER_OPCODE_IF_UCMP:
    case SHADER_OPCODE_IF:
        // Opening and closing factors cancel: 0.5 with 2, 10 with 0.1, 0.2 with 5. A read in an IF
        // inside two loops therefore weighs about 10 * 10 * 0.5 = 50 times one outside.
        row.Weight = 0.5f;
        row.IfChange = 1;
        row.Flush = row.ResetBlock = row.Push = true;
        break;
    case SHADER_OPCODE_ELSE:
        // Pop followed by push swaps the level of the first branch for an empty one, so the second
        // branch is not discounted for reads that did not run before it. CASE and DEFAULT do the
        // same between cases.
        row.Flush = row.Pop = row.Push = true;
        break;
    case SHADER_OPCODE_ENDIF:
        row.Weight = 2.0f;
        row.IfChange = -1;
        row.Flush = row.Pop = true;
        break;
    case SHADER_OPCODE_LOOP:
    case SHADER_OPCODE_WHILE:
    case SHADER_OPCODE_DO:
    case SHADER_OPCODE_FOR:
        row.Weight = 10.0f;
        row.Flush = true;
        break;
    case SHADER_OPCODE_ENDLOOP:
    case SHADER_OPCODE_ENDWHILE:
    case SHADER_OPCODE_ENDDO:
    case SHADER_OPCODE_ENDFOR:
        // Pop is not set here, since only the walk knows whether this loop has pushed a level.
        row.Weight = 0.1f;
        row.Flush = true;
        break;
    case SHADER_OPCODE_CONTINUE:
    case SHADER_OPCODE_CONTINUEC:
    case SHADER_OPCODE_BREAK:
    case SHADER_OPCODE_BREAKC:
    case SHADER_OPCODE_BREAK_CMP:
    case SHADER_OPCODE_END:
        row.Flush = true;
        break;
    case SHADER_OPCODE_SWITCH:
        row.Weight = 0.2f;
        row.SwitchChange = 1;
        row.Flush = row.Push = true;
        break;
    case SHADER_OPCODE_CASE:
    case SHADER_OPCODE_DEFAULT:
        row.Flush = row.ResetBlock = row.Pop = row.Push = true;
        break;
    case SHADER_OPCODE_ENDSWITCH:
        row.Weight = 5.0f;
        row.SwitchChange = -1;
        row.Flush = row.Pop = true;
        break;
    default:
        break;
    }
    return row;
}

// Names the form in which a read could be promoted: reciprocal, converted integer, or 0 for the
// plain value. The tags must agree with those the remap step looks up, or a placed form would not
// be found.
unsigned ReadTag(const CShaderInstruction& ins, unsigned s)
{
    const unsigned op = ins.GetOpcode();
    const SShaderSourceRegisterToken& t = ins.GetSourceRegister(s);
    if ((op == SHADER_OPCODE_DIV && s == 1) || op == SHADER_OPCODE_RCP)
    {
        return SHADER_OPCODE_RCP;
    }
    if (op == SHADER_OPCODE_ITOF && !t.GetNegate() && !t.GetAbsolute())
    {
        return SHADER_OPCODE_ITOF;
    }
    return 0;
}
} // namespace

RETVAL CShaderCompiler::FuncConstantBufferToConstantRegisterWeights(CList* total, CShaderFunction* f)
{
    const CShaderInstructionList* list = f ? f->GetInstructionList() : nullptr;
    if (total == nullptr || list == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SWeightWalk walk;
    RETVAL r = CList::Create(walk.Current);
    if (Succeeded(r))
    {
        r = walk.PushLevel();
    }
    CValueStack<SLoopEntry> loops;
    // Reads outside the main function start at weight 0 and stay there, since the weight only ever
    // gets multiplied. They are still added to the list.
    float weight = f->IsMain() ? 1.0f : 0.0f;
    unsigned ifDepth = 0;
    unsigned switchDepth = 0;
    const unsigned n = list->GetInstructionCount();
    CShaderInstruction ins;
    // One turn more than there are instructions, so that the reads after the last control-flow
    // instruction are flushed too.
    for (unsigned i = 0; i <= n && Succeeded(r); ++i)
    {
        // A slight decay favours earlier reads; 100 plain instructions bring 1.0 down to about
        // 0.905.
        weight *= 0.999f;
        const bool final = i == n;
        unsigned op = 0;
        if (!final)
        {
            r = list->ReadInstruction(i, ins);
            op = ins.GetOpcode();
            for (unsigned s = 0; s < ins.GetSourceCount() && Succeeded(r); ++s)
            {
                const SShaderSourceRegisterToken& t = ins.GetSourceRegister(s);
                if (IsDirectConstantBufferRead(t))
                {
                    const unsigned offset =
                        t.HasIndirectOffset() ? unsigned(ins.GetSourceIndirectOffset(s)) : 0;
                    r = walk.Current->AddAccess(t.GetRegister(), offset,
                                                SHADER_MASK(SwizzleChannels(t.GetSwizzle())), i, weight,
                                                SHADER_OPCODE(ReadTag(ins, s)));
                }
            }
        }
        if (!Succeeded(r))
        {
            break;
        }
        SFlowRow row = RowOf(op, final);
        const bool opensLoop = !final && (op == SHADER_OPCODE_LOOP || op == SHADER_OPCODE_WHILE ||
                                          op == SHADER_OPCODE_DO || op == SHADER_OPCODE_FOR);
        const bool closesLoop = !final && (op == SHADER_OPCODE_ENDLOOP || op == SHADER_OPCODE_ENDWHILE ||
                                           op == SHADER_OPCODE_ENDDO || op == SHADER_OPCODE_ENDFOR);
        if (closesLoop)
        {
            if (loops.Empty())
            {
                r = RETVAL_FAILURE;
                break;
            }
            row.Pop = loops.Top().State == 2;
            loops.Pop();
        }
        // The range test relies on the continue and break opcodes being consecutive. The switch
        // depth must match, because a break in a switch opened inside the loop leaves only that
        // switch.
        if (!final && op >= SHADER_OPCODE_CONTINUE && op <= SHADER_OPCODE_BREAK_CMP && !loops.Empty() &&
            loops.Top().State == 0 && loops.Top().SwitchDepth == switchDepth)
        {
            loops.Top().State = 1;
        }
        if (row.Flush)
        {
            // The depths are still those before this instruction, so reads leading up to an
            // outermost IF count as unconditional.
            r = walk.Flush(total, ifDepth == 0 && switchDepth == 0);
        }
        if (Succeeded(r) && row.ResetBlock)
        {
            r = walk.ResetBlockLevels();
        }
        if (Succeeded(r) && row.Pop)
        {
            walk.PopLevel();
        }
        // Adding unsigned(-1) wraps around and so subtracts one.
        ifDepth += unsigned(row.IfChange);
        switchDepth += unsigned(row.SwitchChange);
        if (Succeeded(r) && opensLoop && !loops.Push({0, ifDepth, switchDepth}))
        {
            r = RETVAL_OUT_OF_MEMORY;
        }
        // Code after a possible exit may not run, so it gets its own level once the conditional
        // around the exit has closed. In LOOP, IF, BREAK, ENDIF the state becomes 1 at BREAK and 2
        // at ENDIF; ENDLOOP then pops that level.
        if (Succeeded(r) && !loops.Empty() && loops.Top().State == 1 && loops.Top().IfDepth == ifDepth &&
            loops.Top().SwitchDepth == switchDepth)
        {
            loops.Top().State = 2;
            r = walk.PushLevel();
        }
        if (Succeeded(r) && row.Push)
        {
            r = walk.PushLevel();
        }
        // Applied last, so operands of the IF or LOOP instruction itself are weighted as code
        // outside the construct.
        weight *= row.Weight;
    }
    if (Succeeded(r))
    {
        r = total->RecomputeFinalWeights();
    }
    return r;
}

} // namespace GHAL3D

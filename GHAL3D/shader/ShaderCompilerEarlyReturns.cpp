// Early-return removal: every function is wrapped in a one-pass DO ... ENDDO loop so that it
// returns in one place, its last instruction. Returns from inside a construct, conditional returns
// and predicated returns become breaks; a flag temporary carries a return out of nested loops and
// switches.
#include "GHAL3D/shader/ShaderCompiler.h"

#include "GHAL3D/shader/ShaderCompilerPass.h"

namespace GHAL3D
{
using namespace ShaderPass;

namespace
{
// RET_BODY is not included, so the end of an interface function body does not count as a return.
bool IsReturn(unsigned op)
{
    return op == SHADER_OPCODE_RET || op == SHADER_OPCODE_RETC;
}

// The instructions after which the flag has to be tested, because a break leaves only the
// innermost loop or switch.
bool EndsLoopOrSwitch(unsigned op)
{
    return op == SHADER_OPCODE_ENDLOOP || op == SHADER_OPCODE_ENDSWITCH || op == SHADER_OPCODE_ENDWHILE ||
           op == SHADER_OPCODE_ENDDO || op == SHADER_OPCODE_ENDFOR;
}

// Writes only the x channel, the one that the tests of the flag read.
void BuildFlagMove(CShaderInstruction& ins, unsigned flag, uint32_t value)
{
    Begin(ins, SHADER_OPCODE_MOV);
    ins.SetDestinationRegister(0, TemporaryDestination(flag, SHADER_MASK_X));
    SetImmediate(ins, 0, value);
}

// The way out of the wrapper for one RETC (unpredicated form).
void WriteConditionalReturn(SListWriter& w, const CShaderInstruction& retc, bool flagNeeded, unsigned flag)
{
    CShaderInstruction made;
    const unsigned test = retc.GetHeader().GetTest();
    if (flagNeeded && retc.GetSourceRegister(0).GetFile() == SHADER_FILE_PREDICATE)
    {
        // A predicate cannot feed IMOVC: the same exit as an IF block.
        Begin(made, SHADER_OPCODE_IF, test);
        made.CopySource(retc, 0, 0);
        w.Put(made);
        BuildFlagMove(made, flag, 1);
        w.Put(made);
        Begin(made, SHADER_OPCODE_BREAK);
        w.Put(made);
        Begin(made, SHADER_OPCODE_ENDIF);
        w.Put(made);
        return;
    }
    // Sets the flag to 1 when the condition holds and otherwise keeps it: source 0 is compared
    // with the 0 in source 1, giving the 1 in source 2 or the old flag in source 3. A test for
    // zero maps to EQ, any other to NE.
    if (flagNeeded)
    {
        Begin(made, SHADER_OPCODE_IMOVC, 0,
              test == SHADER_TEST_ZERO ? SHADER_COMPARISON_EQ : SHADER_COMPARISON_NE);
        made.SetDestinationRegister(0, TemporaryDestination(flag, SHADER_MASK_X));
        made.CopySource(retc, 0, 0);
        SetImmediate(made, 1, 0);
        SetImmediate(made, 2, 1);
        made.SetSourceRegister(3, TemporarySource(flag, kSwizzleXXXX));
        w.Put(made);
    }
    // The flag is set before this break, as nothing after it runs once the break is taken.
    Begin(made, SHADER_OPCODE_BREAKC, test);
    made.CopySource(retc, 0, 0);
    w.Put(made);
}
} // namespace

RETVAL CShaderCompiler::EarlyReturnRemoval(CShader* shader)
{
    return ForEachFunctionDown(shader, [&](CShaderFunction* f) { return FuncEarlyReturnRemoval(shader, f); });
}

RETVAL CShaderCompiler::FuncEarlyReturnRemoval(CShader* shader, CShaderFunction* f)
{
    // Function bodies of interface tables end with their own RET_BODY and are left as they are.
    if (f->IsFunctionBody())
    {
        return RETVAL_SUCCESS;
    }
    const bool isMain = f == GetFunction(shader, 0);
    return RunFunctionLevel(f, [&](CShaderInstructionList* in, CShaderInstructionList* out, bool& changed)
                            { return ListEarlyReturnRemoval(isMain, in, shader, out, changed); });
}

// Goes through the list twice. The first pass only finds out whether there is an early return and
// whether a flag is needed; the second writes the new list. A function whose returns are all plain
// and outside any construct is left alone and nothing is written.
RETVAL CShaderCompiler::ListEarlyReturnRemoval(bool isMain, CShaderInstructionList* in, CShader* shader,
                                               CShaderInstructionList* out, bool& changed)
{
    changed = false;
    const unsigned n = in ? in->GetInstructionCount() : 0;
    CShaderInstruction ins, made;
    unsigned loop = 0, condition = 0, sw = 0;
    bool flagNeeded = false;
    RETVAL r = RETVAL_SUCCESS;
    for (unsigned i = 0; i < n; ++i)
    {
        r = in->ReadInstruction(i, ins);
        if (!Succeeded(r))
        {
            return r;
        }
        const unsigned op = ins.GetOpcode();
        TrackConditionNesting(SHADER_OPCODE(op), loop, condition, sw);
        if (IsReturn(op))
        {
            if (op == SHADER_OPCODE_RETC || IsPredicated(ins) || loop != 0 || condition != 0 || sw != 0)
            {
                changed = true;
            }
            // A return inside an IF alone needs no flag, since its BREAK leaves the wrapper
            // directly.
            if (loop != 0 || sw != 0)
            {
                flagNeeded = true;
            }
        }
    }
    if (!changed)
    {
        return r;
    }
    unsigned flag = 0;
    if (flagNeeded)
    {
        r = AddTemporary(shader, flag);
        if (!Succeeded(r))
        {
            return r;
        }
    }
    SListWriter w(out);
    // The main function gets its loop before the first instruction. Other functions must keep
    // their LABEL in front, so theirs opens right after it. The flag is cleared outside the loop
    // in both cases, so it starts at 0 on every call.
    if (isMain)
    {
        if (flagNeeded)
        {
            BuildFlagMove(made, flag, 0);
            w.Put(made);
        }
        Begin(made, SHADER_OPCODE_DO);
        w.Put(made);
    }
    // The second pass counts nesting from the start again.
    loop = condition = sw = 0;
    for (unsigned i = 0; i < n && w.Ok(); ++i)
    {
        w.Result = in->ReadInstruction(i, ins);
        if (!w.Ok())
        {
            break;
        }
        const unsigned op = ins.GetOpcode();
        TrackConditionNesting(SHADER_OPCODE(op), loop, condition, sw);
        if (IsReturn(op))
        {
            const bool predicated = IsPredicated(ins);
            if (predicated)
            {
                // A predicated return is the return made conditional on its predicate.
                BuildPredicateIf(ins, made);
                w.Put(made);
            }
            if (op == SHADER_OPCODE_RETC)
            {
                WriteConditionalReturn(w, ins, flagNeeded, flag);
            }
            else if (predicated || loop != 0 || condition != 0 || sw != 0)
            {
                if (flagNeeded)
                {
                    BuildFlagMove(made, flag, 1);
                    w.Put(made);
                }
                Begin(made, SHADER_OPCODE_BREAK);
                w.Put(made);
            }
            if (predicated)
            {
                Begin(made, SHADER_OPCODE_ENDIF);
                w.Put(made);
            }
            // The return itself is not copied. A plain RET outside any construct produces nothing,
            // as the RET after the wrapper takes its place.
            continue;
        }
        w.Put(ins);
        if (op == SHADER_OPCODE_LABEL && !isMain)
        {
            if (flagNeeded)
            {
                BuildFlagMove(made, flag, 0);
                w.Put(made);
            }
            Begin(made, SHADER_OPCODE_DO);
            w.Put(made);
        }
        // Passes a return outwards one construct at a time. From two nested loops, the return sets
        // the flag and breaks out of the inner one, the test after the inner end leaves the outer
        // one, and the test after the outer end leaves the wrapper. On other paths the flag is 0
        // and execution goes on.
        if (EndsLoopOrSwitch(op) && flagNeeded)
        {
            Begin(made, SHADER_OPCODE_BREAKC, SHADER_TEST_NONZERO);
            made.SetSourceRegister(0, TemporarySource(flag, kSwizzleXXXX));
            w.Put(made);
        }
    }
    // The test is made on an immediate, so its outcome is fixed and depends on no register.
    Begin(made, SHADER_OPCODE_ENDDO, SHADER_TEST_ZERO);
    SetImmediate(made, 0, 0);
    w.Put(made);
    Begin(made, SHADER_OPCODE_RET);
    w.Put(made);
    return w.Result;
}

} // namespace GHAL3D

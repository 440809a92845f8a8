// Switch translation and empty-if deletion: each SWITCH becomes a one-pass DO loop with one IF
// block per label, driven by a case-taken mask and a default-pending mask; afterwards the IF blocks
// left empty are deleted. Nested switches are translated in place from an explicit stack.
#include "GHAL3D/shader/ShaderCompiler.h"

#include "GHAL3D/shader/ShaderCompilerPass.h"

namespace GHAL3D
{
using namespace ShaderPass;

namespace
{
// Both masks hold either 0 or this value, so they can be combined with OR and checked with a
// non-zero test on x.
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// Translation state of one open switch. The register in Pending starts at 0 and becomes all ones
// at the first matching label; the IF of each block tests it, and because it stays set,
// fall-through works. The register in Taken starts at all ones and is cleared once a label
// matches, so a non-zero value at the DEFAULT means that no label applies.
struct SSwitchFrame
{
    unsigned SwitchIndex; // the SWITCH in the input list, holding the selector
    unsigned Taken;       // a: all ones from the first matching label on
    unsigned Pending;     // b: whether the DEFAULT body is entered
    unsigned Loops;       // loops opened inside this switch and not closed
    bool DefaultPassed;
};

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

void BuildMove(CShaderInstruction& ins, unsigned to, uint32_t value)
{
    Begin(ins, SHADER_OPCODE_MOV);
    ins.SetDestinationRegister(0, TemporaryDestination(to, SHADER_MASK_XYZW));
    SetImmediate(ins, 0, value);
}

// UMOVC to ← (selector == label value) ? ifEqual : to.
void BuildLabelTest(CShaderInstruction& ins, unsigned to, const CShaderInstruction& sw,
                    const CShaderInstruction& label, uint32_t ifEqual)
{
    // On a mismatch the register keeps its old value, so a run of label tests accumulates: once
    // one label has matched, later mismatches do not undo it.
    Begin(ins, SHADER_OPCODE_UMOVC, 0, SHADER_COMPARISON_EQ);
    ins.SetDestinationRegister(0, TemporaryDestination(to, SHADER_MASK_XYZW));
    ins.CopySource(sw, 0, 0);
    if (label.GetSourceRegister(0).GetFile() == SHADER_FILE_IMMEDIATE)
    {
        SetImmediate(ins, 1, label.GetSourceImmediateValue(0, 0));
    }
    else
    {
        ins.CopySource(label, 0, 1);
    }
    SetImmediate(ins, 2, ifEqual);
    ins.SetSourceRegister(3, TemporarySource(to, g_cIdentityShaderSwizzle));
}

void BuildPendingIf(CShaderInstruction& ins, unsigned pending)
{
    Begin(ins, SHADER_OPCODE_IF, SHADER_TEST_NONZERO);
    ins.SetSourceRegister(0, TemporarySource(pending, kSwizzleXXXX));
}

// The code at a SWITCH: the two masks, the labels behind the DEFAULT tested up front, the loop and
// the block that the first label closes.
RETVAL OpenSwitch(CShaderInstructionList* in, CShader* shader, unsigned index, SListWriter& w,
                  SSwitchFrame& frame)
{
    CShaderInstruction sw, ins, made;
    RETVAL r = in->ReadInstruction(index, sw);
    // A nested switch gets its own pair of registers, so its labels do not disturb the masks of
    // the switch around it.
    if (Succeeded(r))
        r = AddTemporary(shader, frame.Taken);
    if (Succeeded(r))
        r = AddTemporary(shader, frame.Pending);
    if (!Succeeded(r))
    {
        return r;
    }
    frame.SwitchIndex = index;
    frame.Loops = 0;
    frame.DefaultPassed = false;
    BuildMove(made, frame.Pending, 0);
    w.Put(made);
    BuildMove(made, frame.Taken, kAllOnes);
    w.Put(made);
    unsigned depth = 0;
    bool defaultSeen = false, closed = false;
    // Looks ahead to the matching ENDSWITCH, with depth skipping the labels of nested switches. A
    // label behind the DEFAULT clears Taken here, because the DEFAULT is reached before that
    // label's own test. With DEFAULT followed by CASE 5 and a selector of 5, Taken is already 0,
    // so the DEFAULT block is skipped and CASE 5 is entered.
    for (unsigned j = index + 1; j < in->GetInstructionCount() && w.Ok() && !closed; ++j)
    {
        w.Result = in->ReadInstruction(j, ins);
        const unsigned op = ins.GetOpcode();
        if (!w.Ok())
        {
            break;
        }
        if (op == SHADER_OPCODE_SWITCH)
        {
            ++depth;
        }
        else if (op == SHADER_OPCODE_ENDSWITCH)
        {
            closed = depth == 0;
            depth -= closed ? 0 : 1;
        }
        else if (depth == 0 && op == SHADER_OPCODE_DEFAULT)
        {
            defaultSeen = true;
        }
        else if (depth == 0 && op == SHADER_OPCODE_CASE && defaultSeen)
        {
            BuildLabelTest(made, frame.Taken, sw, ins, 0);
            w.Put(made);
        }
    }
    // The list ended before the switch was closed.
    if (w.Ok() && !closed)
    {
        return RETVAL_FAILURE;
    }
    Begin(made, SHADER_OPCODE_DO);
    w.Put(made);
    // A zero test on the constant 0 holds, so this block is entered. It exists because each label
    // begins by emitting an ENDIF and the first one needs an IF to close; when that label directly
    // follows the SWITCH, the pair is empty and EmptyIfDeletion removes it.
    Begin(made, SHADER_OPCODE_IF, SHADER_TEST_ZERO);
    SetImmediate(made, 0, 0);
    w.Put(made);
    return w.Result;
}
} // namespace

RETVAL CShaderCompiler::SwitchTranslation(CShader* shader)
{
    return ForEachFunctionDown(shader, [&](CShaderFunction* f) { return FuncSwitchTranslation(shader, f); });
}

RETVAL CShaderCompiler::FuncSwitchTranslation(CShader* shader, CShaderFunction* f)
{
    CShaderInstructionList* translated = nullptr;
    RETVAL r = CShaderInstructionList::Create(translated);
    if (!Succeeded(r))
    {
        return r;
    }
    unsigned index = 0;
    bool changed = false;
    r = ListSwitchTranslation(f->GetInstructionList(), shader, index, translated, changed);
    // A failed translation is discarded here, and the function keeps its untranslated instruction
    // list.
    if (!Succeeded(r) || !changed)
    {
        CShaderInstructionList::Delete(translated);
        return r;
    }
    // From here on the function holds the translated list, so a failure further down deletes only
    // the cleaned one and leaves the function with its empty IFs. The address table is built
    // before EmptyIfDeletion reads the list by index.
    f->SetInstructionList(translated);
    r = translated->FindInstructionPointers();
    if (!Succeeded(r))
    {
        return r;
    }
    CShaderInstructionList* cleaned = nullptr;
    r = CShaderInstructionList::Create(cleaned);
    if (Succeeded(r))
        r = EmptyIfDeletion(translated, cleaned);
    if (Succeeded(r))
        r = cleaned->FindInstructionPointers();
    if (Succeeded(r))
    {
        f->SetInstructionList(cleaned);
    }
    else
    {
        CShaderInstructionList::Delete(cleaned);
    }
    return r;
}

RETVAL CShaderCompiler::ListSwitchTranslation(CShaderInstructionList* in, CShader* shader, unsigned& index,
                                              CShaderInstructionList* out, bool& changed)
{
    if (in == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    // With changed already set on entry, only the switch at index is translated;
    // FuncSwitchTranslation enters with it false and so walks the whole list.
    if (changed)
    {
        return TranslateSwitch(in, shader, index, out);
    }
    CShaderInstruction ins;
    RETVAL r = RETVAL_SUCCESS;
    for (; index < in->GetInstructionCount() && Succeeded(r); ++index)
    {
        r = in->ReadInstruction(index, ins);
        if (!Succeeded(r))
        {
            break;
        }
        if (ins.GetOpcode() == SHADER_OPCODE_SWITCH)
        {
            changed = true;
            // Returns with index on the ENDSWITCH, and the loop's increment then steps past it.
            r = TranslateSwitch(in, shader, index, out);
        }
        else
        {
            r = out->AddInstruction(ins);
        }
    }
    return r;
}

// Translates the switch at `index`, leaving `index` on its ENDSWITCH.
RETVAL CShaderCompiler::TranslateSwitch(CShaderInstructionList* in, CShader* shader, unsigned& index,
                                        CShaderInstructionList* out)
{
    SListWriter w(out);
    CValueStack<SSwitchFrame> frames;
    SSwitchFrame frame = {};
    w.Result = OpenSwitch(in, shader, index, w, frame);
    if (w.Ok() && !frames.Push(frame))
    {
        w.Result = RETVAL_OUT_OF_MEMORY;
    }
    CShaderInstruction ins, made, sw, next;
    const unsigned n = in->GetInstructionCount();
    unsigned i = index + 1;
    // Runs until the outermost switch is closed. A nested SWITCH pushes a frame and its ENDSWITCH
    // pops it, so labels apply to the innermost open switch.
    for (; w.Ok() && !frames.Empty(); ++i)
    {
        if (i >= n)
        {
            w.Result = RETVAL_FAILURE;
            break;
        }
        w.Result = in->ReadInstruction(i, ins);
        if (!w.Ok())
        {
            break;
        }
        // Refers into the stack's storage, so it must not be used after a Push or Pop in the same
        // round.
        SSwitchFrame& top = frames.Top();
        const unsigned op = ins.GetOpcode();
        switch (op)
        {
        case SHADER_OPCODE_SWITCH:
            w.Result = OpenSwitch(in, shader, i, w, frame);
            if (w.Ok() && !frames.Push(frame))
            {
                w.Result = RETVAL_OUT_OF_MEMORY;
            }
            break;
        case SHADER_OPCODE_CASE:
        {
            // The selector is read again at each label. A case body that overwrites it does not
            // upset later tests, since the body runs only with Pending already set, and a label
            // test cannot clear that.
            w.Result = in->ReadInstruction(top.SwitchIndex, sw);
            Begin(made, SHADER_OPCODE_ENDIF);
            w.Put(made);
            BuildLabelTest(made, top.Pending, sw, ins, kAllOnes);
            w.Put(made);
            BuildPendingIf(made, top.Pending);
            w.Put(made);
            // For stacked labels such as CASE 1, CASE 2, only the last one clears Taken: Pending
            // carries a match on 1 into the block of 2, and the block of 1 stays empty so that it
            // can be deleted. Behind the DEFAULT, Taken is no longer read and needs no clearing.
            const bool nextIsCase = i + 1 < n && Succeeded(in->ReadInstruction(i + 1, next)) &&
                                    next.GetOpcode() == SHADER_OPCODE_CASE;
            if (!top.DefaultPassed && !nextIsCase)
            {
                BuildMove(made, top.Taken, 0);
                w.Put(made);
            }
            break;
        }
        case SHADER_OPCODE_DEFAULT:
        {
            Begin(made, SHADER_OPCODE_ENDIF);
            w.Put(made);
            unsigned before = SHADER_OPCODE_NONE;
            if (Succeeded(in->ReadInstruction(i - 1, next)))
            {
                before = next.GetOpcode();
            }
            // Directly after a BREAK or the SWITCH nothing can fall into the DEFAULT, so Taken
            // alone decides. Otherwise the OR also keeps a set Pending: a matched case without a
            // BREAK has Taken = 0 but Pending all ones, and must run on into this body.
            if (before == SHADER_OPCODE_BREAK || before == SHADER_OPCODE_SWITCH)
            {
                Begin(made, SHADER_OPCODE_MOV);
                made.SetDestinationRegister(0, TemporaryDestination(top.Pending, SHADER_MASK_XYZW));
                made.SetSourceRegister(0, TemporarySource(top.Taken, g_cIdentityShaderSwizzle));
            }
            else
            {
                Begin(made, SHADER_OPCODE_OR);
                made.SetDestinationRegister(0, TemporaryDestination(top.Pending, SHADER_MASK_XYZW));
                made.SetSourceRegister(0, TemporarySource(top.Pending, g_cIdentityShaderSwizzle));
                made.SetSourceRegister(1, TemporarySource(top.Taken, g_cIdentityShaderSwizzle));
            }
            w.Put(made);
            BuildPendingIf(made, top.Pending);
            w.Put(made);
            top.DefaultPassed = true;
            break;
        }
        case SHADER_OPCODE_ENDSWITCH:
            Begin(made, SHADER_OPCODE_ENDIF);
            w.Put(made);
            Begin(made, SHADER_OPCODE_ENDDO, SHADER_TEST_ZERO);
            SetImmediate(made, 0, 0);
            w.Put(made);
            // An inner ENDSWITCH leaves the outer frame on the stack and the walk goes on; the
            // outermost one empties it and hands its position back through index.
            frames.Pop();
            if (frames.Empty())
            {
                index = i;
            }
            break;
        case SHADER_OPCODE_CONTINUE:
        case SHADER_OPCODE_CONTINUEC:
            // Inside the one-pass loop a continue would no longer reach the loop around the switch.
            if (top.Loops == 0)
            {
                w.Result = RETVAL_FAILURE;
                break;
            }
            w.Put(ins);
            break;
        default:
            if (OpensLoop(op))
            {
                ++top.Loops;
            }
            else if (ClosesLoop(op) && top.Loops != 0)
            {
                --top.Loops;
            }
            w.Put(ins);
            break;
        }
    }
    return w.Result;
}

RETVAL CShaderCompiler::EmptyIfDeletion(CShaderInstructionList* in, CShaderInstructionList* out)
{
    const unsigned n = in ? in->GetInstructionCount() : 0;
    CShaderInstruction ins, next;
    SListWriter w(out);
    for (unsigned i = 0; i < n && w.Ok(); ++i)
    {
        w.Result = in->ReadInstruction(i, ins);
        if (!w.Ok())
        {
            break;
        }
        // Only an IF directly followed by its ENDIF is dropped. In a single forward pass, an outer
        // IF whose sole content was such a pair has already been written and stays.
        if (ins.GetOpcode() == SHADER_OPCODE_IF && i + 1 < n)
        {
            w.Result = in->ReadInstruction(i + 1, next);
            if (w.Ok() && next.GetOpcode() == SHADER_OPCODE_ENDIF)
            {
                ++i;
                continue;
            }
        }
        w.Put(ins);
    }
    return w.Result;
}

} // namespace GHAL3D

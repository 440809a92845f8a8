// The gathering walk of loop unrolling: one CShaderLoopInformation per LOOP of a function's list,
// with the counted-loop pattern (counter MOV, compare, conditional break, one step) recognised,
// the induction variables followed and the iteration count derived.
#include "GHAL3D/shader/ShaderCompiler.h"

#include "GHAL3D/shader/ShaderCompilerPass.h"
#include "GHAL3D/shader/ShaderLoopInformation.h"

namespace GHAL3D
{
using namespace ShaderPass;

namespace
{
// What is saved about the surrounding code when a LOOP is entered and restored at its ENDLOOP.
struct SOpenLoop
{
    // Null for an outermost loop, where the surrounding code is in no loop. ForEnclosing skips
    // such entries.
    CShaderLoopInformation* Loop;
    unsigned IfDepth;
    unsigned ConstructDepth;
};

// State of the single forward walk. Current is the innermost open loop and is null outside loops;
// Enclosing holds the loops around it.
struct SGatherState
{
    CShaderLoopInformation* Current = nullptr;
    CValueStack<SOpenLoop> Enclosing;
    // Both depths are relative to the current loop and start at zero at its LOOP. Conditions are
    // kept apart from switches and other constructs because a BREAK inside a condition still
    // leaves the loop.
    unsigned IfDepth = 0;
    unsigned ConstructDepth = 0;
    // How far the counted-loop pattern has matched: 1 after the counter MOV, 2 after the LOOP, 3
    // after the compare, 4 after the conditional break.
    unsigned Pattern = 0;
    unsigned CounterRegister = 0;
    // Channels of the counter register that still hold their start value; the compare may take one
    // away.
    unsigned CounterMask = 0;
    uint32_t Start[4] = {};
    unsigned CounterChannel = 0;
    unsigned ConditionRegister = 0;
    unsigned ConditionChannel = 0;

    template <class F>
    void ForEnclosing(F f)
    {
        for (unsigned k = 0; k < Enclosing.Size(); ++k)
        {
            if (Enclosing.At(k).Loop != nullptr)
            {
                f(Enclosing.At(k).Loop);
            }
        }
    }
};

bool IsPredicatedIns(const CShaderInstruction& ins)
{
    return ins.GetHeader().IsPredicated();
}

// Counter MOV: a plain temporary set from an immediate of one or four values.
bool MatchCounterMove(SGatherState& g, const CShaderInstruction& ins)
{
    const SShaderDestinationRegisterToken& d = ins.GetDestinationRegister(0);
    const SShaderSourceRegisterToken& s = ins.GetSourceRegister(0);
    // A negated or absolute immediate is refused because Start keeps the raw bits, without the
    // modifier.
    if (IsPredicatedIns(ins) || !IsPlainTemporaryDestination(d) || s.GetFile() != SHADER_FILE_IMMEDIATE ||
        s.GetNegate() || s.GetAbsolute())
    {
        return false;
    }
    g.CounterRegister = d.GetRegister();
    g.CounterMask = d.GetWriteMask();
    for (unsigned c = 0; c < 4; ++c)
    {
        GetImmediateForChannel(ins, 0, c, g.Start[c]);
    }
    return true;
}

// The compare at the top of the body: counter channel against a bound.
bool MatchCompare(SGatherState& g, const CShaderInstruction& ins, CShaderLoopInductionVar* primary)
{
    const unsigned op = ins.GetOpcode();
    const unsigned comparison = ins.GetHeader().GetComparison();
    const SShaderDestinationRegisterToken& d = ins.GetDestinationRegister(0);
    const unsigned m = d.GetWriteMask();
    // The result must go to exactly one channel of a directly addressed temporary, so that the
    // break can be checked against that one register and channel.
    if (IsPredicatedIns(ins) || (comparison != SHADER_COMPARISON_GE && comparison != SHADER_COMPARISON_LT) ||
        d.GetFile() != SHADER_FILE_TEMPORARY || d.HasIndirectRegister() || d.HasIndirectOffset() ||
        (m != 1 && m != 2 && m != 4 && m != 8))
    {
        return false;
    }
    // A compare that writes into the counter's register destroys that channel. With the MOV
    // writing x and y (mask 3) and the compare writing y (mask 2), mask 1 remains, so only x can
    // still be the counter.
    if (d.GetRegister() == g.CounterRegister)
    {
        g.CounterMask &= ~m;
    }
    unsigned c = 0;
    const SShaderSourceRegisterToken& s0 = ins.GetSourceRegister(0);
    if (!IsPlainTemporarySource(s0, c) || s0.GetRegister() != g.CounterRegister ||
        ((g.CounterMask >> c) & 1u) == 0)
    {
        return false;
    }
    const SShaderSourceRegisterToken& s1 = ins.GetSourceRegister(1);
    // The same component is read whichever channel the compare writes, with no modifier that the
    // stored bound would have to carry.
    const bool equalSelectors = s1.GetSwizzle().IsReplicate() && !s1.GetNegate() && !s1.GetAbsolute();
    SShaderLoopOperand bound;
    uint32_t value = 0;
    if (s1.GetFile() == SHADER_FILE_IMMEDIATE)
    {
        if (s1.GetRegister() == 4 || !GetImmediateForChannel(ins, 1, 0, value))
        {
            return false;
        }
        bound.SetImmediate(value);
    }
    else if (s1.GetFile() == SHADER_FILE_CONSTANT_REGISTER && equalSelectors && !s1.HasIndirectRegister() &&
             !s1.HasAccessRegister())
    {
        // A bound addressed through a register is refused, since that register could change while
        // the loop runs.
        bound.Token = s1;
    }
    else if (s1.GetFile() == SHADER_FILE_CONSTANT_BUFFER && equalSelectors && s1.HasIndirectOffset() &&
             !s1.HasIndirectRegister() && !s1.HasAccessRegister())
    {
        bound.Token = s1;
        // The buffer offset lives in the instruction and not in the source token, so it has to be
        // kept beside the token.
        bound.Offset = ins.GetSourceIndirectOffset(1);
    }
    else
    {
        return false;
    }
    // The compare opcode decides how counter and bound are interpreted. The caller admits only
    // SETP, ISETP and USETP, so the last case is USETP.
    primary->m_Kind = op == SHADER_OPCODE_SETP    ? SHADER_IV_FLOAT
                      : op == SHADER_OPCODE_ISETP ? SHADER_IV_SIGNED
                                                  : SHADER_IV_UNSIGNED;
    // Start and end are filled in before the pattern is complete. They count only once the
    // matching BREAKC sets m_Valid.
    primary->m_Start = SShaderLoopOperand();
    primary->m_Start.SetImmediate(g.Start[c]);
    primary->m_End = bound;
    g.CounterChannel = c;
    g.ConditionRegister = d.GetRegister();
    // Turns the single mask bit into a channel number, for example mask 4 into channel 2.
    g.ConditionChannel = m == 1 ? 0 : m == 2 ? 1 : m == 4 ? 2 : 3;
    g.Current->m_ExitComparison = comparison;
    return true;
}

// The conditional break that leaves when the counter has reached the bound.
bool MatchExitTest(const SGatherState& g, const CShaderInstruction& ins)
{
    const unsigned test = ins.GetHeader().GetTest();
    const unsigned comparison = g.Current->m_ExitComparison;
    unsigned c = 0;
    const SShaderSourceRegisterToken& s0 = ins.GetSourceRegister(0);
    // Both accepted pairs leave under the same condition. With counter 4 and bound 4, GE is true
    // and the nonzero test breaks; LT is false and the zero test breaks. The other pairings would
    // stay in the loop at that point, so they do not match.
    return !IsPredicatedIns(ins) &&
           ((comparison == SHADER_COMPARISON_GE && test == SHADER_TEST_NONZERO) ||
            (comparison == SHADER_COMPARISON_LT && test == SHADER_TEST_ZERO)) &&
           IsPlainTemporarySource(s0, c) && s0.GetRegister() == g.ConditionRegister &&
           c == g.ConditionChannel;
}

// LOOP is not listed because it saves and resets the depths itself.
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

// Definitions, kills, loop control and calls of one instruction inside the current loop.
RETVAL Track(SGatherState& g, CShaderInstruction& ins, unsigned index, bool exitTest)
{
    CShaderLoopInformation* loop = g.Current;
    const unsigned op = ins.GetOpcode();
    // Matches no register, so unless CheckForIV reports a definition, every tracked write below
    // kills.
    unsigned definedRegister = 0xFFFFFFFFu;
    SShaderWriteMask defined = {0};
    // Only code at the top level of the body is considered: a step under a condition or inside a
    // construct need not run exactly once per pass.
    if (loop->GetPrimaryIV()->m_Valid && g.IfDepth == 0 && g.ConstructDepth == 0)
    {
        const RETVAL r = loop->CheckForIV(&ins, index, definedRegister, defined);
        if (!Succeeded(r))
        {
            return r;
        }
    }
    for (unsigned k = 0; k < ins.GetDestinationCount(); ++k)
    {
        const SShaderDestinationRegisterToken& d = ins.GetDestinationRegister(k);
        if (d.GetFile() != SHADER_FILE_TEMPORARY || d.HasIndirectRegister() || d.HasIndirectOffset())
        {
            continue;
        }
        const unsigned reg = d.GetRegister();
        for (unsigned c = 0; c < 4; ++c)
        {
            if (((d.GetWriteMask() >> c) & 1u) == 0)
            {
                continue;
            }
            // The channels CheckForIV reported are the variable's own definition and are spared;
            // any other write to a channel ends its use as an induction variable.
            if (!(reg == definedRegister && ((defined.Value >> c) & 1u) != 0))
            {
                loop->KillInductionVariable(reg, c);
            }
            // No exception for enclosing loops: a step in an inner loop runs once per inner pass,
            // not once per pass of the outer loop.
            g.ForEnclosing([&](CShaderLoopInformation* outer) { outer->KillInductionVariable(reg, c); });
        }
    }
    // A CONTINUE inside a switch still continues this loop, so continues count at any depth.
    const bool isContinue = op == SHADER_OPCODE_CONTINUE || op == SHADER_OPCODE_CONTINUEC;
    // The recognised exit test is left out, so a clean counted loop is not marked as having a
    // break.
    const bool isBreak = op == SHADER_OPCODE_BREAK || (op == SHADER_OPCODE_BREAKC && !exitTest) ||
                         op == SHADER_OPCODE_BREAK_CMP;
    // A break inside a switch or other construct leaves that construct and not this loop, so
    // breaks count only at construct depth zero.
    if (isContinue || (isBreak && g.ConstructDepth == 0))
    {
        // A predicated BREAK leaves only sometimes: it is a conditional exit.
        if (op == SHADER_OPCODE_BREAK && g.IfDepth == 0 && g.ConstructDepth == 0 && !IsPredicatedIns(ins))
        {
            // An unconditional break with no earlier way out or back means that the body runs
            // once. The test must come before the flags are updated below, or this break would
            // rule itself out.
            if (!loop->m_HasBreak && !loop->m_HasContinue && !loop->m_HasExitTest &&
                !loop->m_HasInterfaceCall && !loop->GetPrimaryIV()->m_Valid)
            {
                loop->m_SinglePass = true;
            }
            // Only the first unconditional break is recorded. It takes over as the exit from a
            // counter test seen earlier, and anything after it at this level is not executed.
            if (!loop->m_HasTopLevelBreak)
            {
                loop->m_HasExitTest = false;
                loop->m_HasTopLevelBreak = true;
                loop->m_ExitIndex = index;
            }
        }
        loop->m_HasContinue = loop->m_HasContinue || isContinue;
        loop->m_HasBreak = loop->m_HasBreak || isBreak;
        // After a possible break or continue, a later step may be skipped in some pass, so the
        // variables can no longer be relied on.
        loop->KillAllInductionVariables();
    }
    if (op == SHADER_OPCODE_INTERFACE_CALL)
    {
        loop->m_HasInterfaceCall = true;
    }
    if ((op >= 28 && op <= 32) || op == SHADER_OPCODE_CALL || op == SHADER_OPCODE_CALLC ||
        op == SHADER_OPCODE_INTERFACE_CALL)
    {
        // Registers written by a called function do not appear in this list, so the current loop
        // and all enclosing ones give up their variables.
        loop->KillAllInductionVariables();
        g.ForEnclosing([](CShaderLoopInformation* outer) { outer->KillAllInductionVariables(); });
    }
    RETVAL r = loop->UpdateLoopDefSet(ins);
    g.ForEnclosing(
        [&](CShaderLoopInformation* outer)
        {
            const RETVAL o = outer->UpdateLoopDefSet(ins);
            // Keeps the first failure while every enclosing loop still gets its update.
            r = Succeeded(r) ? o : r;
        });
    return r;
}
} // namespace

// Reads the list twice: first to count the loops and create their records, then to fill them.
// Traced on MOV r0.x = 0, LOOP, ISETP GE r0.y = r0.x, 8, BREAKC nonzero r0.y: the pattern goes 1,
// 2, 3, 4, giving counter r0.x with start 0 and end 8. Loops without the pattern still get a
// record, with the primary variable left invalid.
RETVAL CShaderCompiler::ListGatherLoopInformation(unsigned registerCount, CShaderInstructionList* list,
                                                  CShaderLoopInformationArray* loops)
{
    const unsigned n = list ? list->GetInstructionCount() : 0;
    CShaderInstruction ins;
    unsigned count = 0;
    for (unsigned i = 0; i < n; ++i)
    {
        const RETVAL r = list->ReadInstruction(i, ins);
        if (!Succeeded(r))
        {
            return r;
        }
        count += ins.GetOpcode() == SHADER_OPCODE_LOOP ? 1 : 0;
    }
    // Record k belongs to the k-th LOOP in list order; the second walk takes them in that order
    // through next.
    for (unsigned k = 0; k < count; ++k)
    {
        CShaderLoopInformation* info = nullptr;
        const RETVAL r = CShaderLoopInformation::Create(registerCount, info);
        if (!Succeeded(r))
        {
            return r;
        }
        if (!loops->SetElement(k, info))
        {
            // The array did not take the record, so it is released here.
            CShaderLoopInformation::Delete(info);
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    // The array must hold exactly this many records, so one passed in with more elements is
    // refused as well.
    if (loops->GetCount() != count)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    SGatherState g;
    unsigned next = 0;
    for (unsigned i = 0; i < n; ++i)
    {
        RETVAL r = list->ReadInstruction(i, ins);
        if (!Succeeded(r))
        {
            return r;
        }
        const unsigned op = ins.GetOpcode();
        const unsigned state = g.Pattern;
        // Cleared for every instruction and set again only by a match, so the four parts must
        // follow each other directly. One instruction between the MOV and the LOOP is enough to
        // lose the pattern.
        g.Pattern = 0;
        bool exitTest = false;
        if (op == SHADER_OPCODE_MOV)
        {
            g.Pattern = MatchCounterMove(g, ins) ? 1 : 0;
        }
        else if (op == SHADER_OPCODE_LOOP)
        {
            if (g.Current != nullptr)
            {
                // Marks only the directly surrounding loop, not those further out.
                g.Current->m_HasNestedLoop = true;
            }
            // Saved before Current and the depths are replaced, because ENDLOOP restores all three
            // from this entry.
            if (!g.Enclosing.Push({g.Current, g.IfDepth, g.ConstructDepth}))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            g.Current = loops->GetElement(next++);
            if (g.Current == nullptr)
            {
                return RETVAL_FAILURE;
            }
            g.Current->m_LoopIndex = i;
            g.IfDepth = g.ConstructDepth = 0;
            g.Pattern = state == 1 ? 2 : 0;
        }
        else if ((op == SHADER_OPCODE_SETP || op == SHADER_OPCODE_ISETP || op == SHADER_OPCODE_USETP) &&
                 state == 2)
        {
            // State 2 is set only by a LOOP, so Current is not null here.
            g.Pattern = MatchCompare(g, ins, g.Current->GetPrimaryIV()) ? 3 : 0;
        }
        else if (op == SHADER_OPCODE_BREAKC && state == 3 && MatchExitTest(g, ins))
        {
            CShaderLoopInductionVar* primary = g.Current->GetPrimaryIV();
            primary->m_Valid = true;
            primary->m_Register = g.CounterRegister;
            primary->m_Channel = SHADER_CHANNEL(g.CounterChannel);
            if (!g.Current->m_HasTopLevelBreak)
            {
                g.Current->m_HasExitTest = true;
                g.Current->m_ExitIndex = i;
            }
            exitTest = true;
            g.Pattern = 4;
        }
        else if ((op >= SHADER_OPCODE_IF_CMP && op <= SHADER_OPCODE_IF) || OpensConstruct(op))
        {
            (OpensConstruct(op) ? g.ConstructDepth : g.IfDepth) += 1;
        }
        else if (op == SHADER_OPCODE_ENDIF || ClosesConstruct(op))
        {
            (ClosesConstruct(op) ? g.ConstructDepth : g.IfDepth) -= 1;
        }
        else if (op == SHADER_OPCODE_ENDLOOP)
        {
            // A loop must close at the depth at which it opened. An ENDLOOP without a LOOP or with
            // an open IF or construct fails the whole walk.
            if (g.Current == nullptr || g.IfDepth != 0 || g.ConstructDepth != 0)
            {
                return RETVAL_FAILURE;
            }
            g.Current->m_EndLoopIndex = i;
            // Runs only now because a write or break anywhere in the body may have ended an
            // induction variable.
            r = g.Current->DeriveIterationCount();
            if (Succeeded(r))
            {
                r = g.Current->ProcessIVAtLoopEnd(list);
            }
            if (!Succeeded(r))
            {
                return r;
            }
            const SOpenLoop outer = g.Enclosing.Top();
            g.Enclosing.Pop();
            g.Current = outer.Loop;
            g.IfDepth = outer.IfDepth;
            g.ConstructDepth = outer.ConstructDepth;
            // Skips Track, since Current is already the outer loop and the ENDLOOP would be
            // charged to it.
            continue;
        }
        // Outside any loop only the pattern is followed, which is how the counter MOV ahead of an
        // outermost LOOP is found.
        if (g.Current != nullptr)
        {
            r = Track(g, ins, i, exitTest);
            if (!Succeeded(r))
            {
                return r;
            }
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

// The FOR and WHILE loops of the channel-serial generation forms, in structured LIR loops with the
// counter in signed-integer arithmetic. Generation 4.0 steps and tests at the top of every iteration
// and closes the loop with a jump back; 4.5 (and 5.75, which inherits it) tests once before the loop
// and then at its end, after the continue label, under NoCMask so that pixels that continued are
// stepped and tested too, closing the loop with a conditional jump back. Everything is emitted once;
// the loads and stores of the counter move every pass.
#include "GHAL3D/decomposer/ChannelSerialDecomposerFlow.h"

#include "GHAL3D/shader/ShaderInstruction.h"

namespace GHAL3D
{

using namespace cslowering;

namespace
{

unsigned int CounterMask(const CShaderInstruction& forInstruction)
{
    return forInstruction.GetDestinationRegister(0).GetWriteMask();
}

bool Written(unsigned int mask, unsigned int c)
{
    return (mask & (1u << c)) != 0;
}

bool Negate(const CShaderInstruction& instruction, unsigned int source)
{
    return instruction.GetSourceRegister(source).GetNegate();
}

bool Absolute(const CShaderInstruction& instruction, unsigned int source)
{
    return instruction.GetSourceRegister(source).GetAbsolute();
}

// Source `source` of `instruction` in slot S<slot>.x with that source's IR modifiers.
SOperand AsStands(const CShaderInstruction& instruction, unsigned int source)
{
    return Modified(Src(source, 0), Negate(instruction, source), Absolute(instruction, source));
}

// D0.c = D0.c + step (IR source 2 as it stands), in the arithmetic's flag byte.
SStep Increment(const CShaderInstruction& forInstruction, unsigned int c, uint8_t flagByte)
{
    SStep add = Alu(GEN4_CSIL_ADD_D);
    add.dest[0] = Dst(0, c);
    add.source[0] = Dst(0, c);
    add.source[1] = AsStands(forInstruction, 2);
    add.flagByte = flagByte;
    return add;
}

// F = D0.c < limit (IR source 1 as it stands).
SStep BelowLimit(const CShaderInstruction& forInstruction, unsigned int c, uint8_t flagByte)
{
    SStep compare = Step(EFamily::Compare, GEN4_CSIL_CMP_D);
    compare.comparison = SHADER_COMPARISON_LT;
    compare.flagDest = 0;
    compare.source[0] = Dst(0, c);
    compare.source[1] = AsStands(forInstruction, 1);
    compare.flagByte = flagByte;
    return compare;
}

// The counter's step and test: the counter components, the limit and the step loaded; each counter
// component incremented and stored; each compared with the limit, the last written one deciding F.
RETVAL StepCounter(CGen4ChannelSerialShaderDecomposer& d, const CShaderInstruction& forInstruction,
                   const SGen4LIRInstructionFlags& flags, CGen4LIRInstructionList* list)
{
    const unsigned int mask = CounterMask(forInstruction);
    CChain chain;
    for (unsigned int c = 0; c < 4; ++c)
    {
        if (Written(mask, c))
        {
            chain.Then([&] { return d.LoadDestinationRegister(flags, forInstruction, 0, c, list); });
        }
    }
    chain.Then([&] { return d.LoadSourceRegister(flags, forInstruction, 1, 0, list); })
        .Then([&] { return d.LoadSourceRegister(flags, forInstruction, 2, 0, list); });
    for (unsigned int c = 0; c < 4; ++c)
    {
        if (Written(mask, c))
        {
            chain.Then([&] { return EmitInPass(d, forInstruction, Increment(forInstruction, c, flags.Value), 0, list); });
        }
    }
    for (unsigned int c = 0; c < 4; ++c)
    {
        if (Written(mask, c))
        {
            chain.Then([&] { return d.StoreDestinationRegister(flags, forInstruction, 0, c, c, list); });
        }
    }
    for (unsigned int c = 0; c < 4; ++c)
    {
        if (Written(mask, c))
        {
            chain.Then([&] { return EmitInPass(d, forInstruction, BelowLimit(forInstruction, c, flags.Value), 0, list); });
        }
    }
    return chain.Result();
}

// The stores of every written counter component (default flags).
RETVAL StoreCounter(CGen4ChannelSerialShaderDecomposer& d, const CShaderInstruction& forInstruction,
                    CGen4LIRInstructionList* list)
{
    const unsigned int mask = CounterMask(forInstruction);
    CChain chain;
    for (unsigned int c = 0; c < 4; ++c)
    {
        if (Written(mask, c))
        {
            chain.Then([&] {
                return d.StoreDestinationRegister(g_cInitGen4LIRInstructionFlags, forInstruction, 0, c, c, list);
            });
        }
    }
    return chain.Result();
}

// The while condition: the value at the swizzle's x position, in S0.x, equal to 0 for the zero test,
// else not equal.
uint32_t WhileComparison(const CShaderInstruction& whileInstruction)
{
    return whileInstruction.GetHeader().GetTest() == SHADER_TEST_ZERO ? SHADER_COMPARISON_EQ : SHADER_COMPARISON_NE;
}

RETVAL LoadWhileValue(CGen4ChannelSerialShaderDecomposer& d, const CShaderInstruction& whileInstruction,
                      const SGen4LIRInstructionFlags& flags, CGen4LIRInstructionList* list)
{
    return d.LoadSourceRegister(flags, whileInstruction, 0, 0, list);
}

// Continue label, jump back to the loop label, break label, and the labels popped.
RETVAL CloseLoop(CGen4ChannelSerialShaderDecomposer& d, CGen4LIRInstructionList* list)
{
    CChain chain;
    chain.Then([&] { return EmitLabel(d, d.GetContinueLabel(), list); })
        .Then([&] { return EmitFlow(d, GEN4_COMMONIL_ENDLOOP, d.GetLoopLabel(), false, list); })
        .Then([&] { return EmitLabel(d, d.GetBreakLabel(), list); });
    return chain.Then([&] { return d.PopLoopLabels(); }).Result();
}

} // namespace

// Generation 4.0: counter = initial - step; loop; loop label; counter += step; break unless below the limit.
RETVAL CGen4_0ChannelSerialShaderDecomposer::DecomposeForFlowControlInstruction(const CShaderInstruction& forInstruction,
                                                                                CGen4LIRInstructionList* list)
{
    const unsigned int mask = CounterMask(forInstruction);
    if (mask == 0)
    {
        // No counter component would decide the break.
        return RETVAL_FAILURE;
    }
    CChain chain;
    chain.Then([&] { return ClearLeaveMark(forInstruction, list); })
        .Then([&] { return LoadSourceRegister(g_cInitGen4LIRInstructionFlags, forInstruction, 0, 0, list); })
        .Then([&] { return LoadSourceRegister(g_cInitGen4LIRInstructionFlags, forInstruction, 2, 0, list); });
    for (unsigned int c = 0; c < 4; ++c)
    {
        if (Written(mask, c))
        {
            SStep start = Alu(GEN4_CSIL_ADD_D);
            start.dest[0] = Dst(0, c);
            start.source[0] = AsStands(forInstruction, 0);
            start.source[1] = Modified(Src(2, 0), !Negate(forInstruction, 2), Absolute(forInstruction, 2));
            chain.Then([&] { return EmitInPass(*this, forInstruction, start, 0, list); });
        }
    }
    chain.Then([&] { return StoreCounter(*this, forInstruction, list); })
        .Then([&] { return PushLoopLabels(); })
        .Then([&] { return EmitFlow(*this, GEN4_COMMONIL_LOOP, 0, false, list); })
        .Then([&] { return EmitLabel(*this, GetLoopLabel(), list); })
        .Then([&] { return StepCounter(*this, forInstruction, g_cInitGen4LIRInstructionFlags, list); })
        .Then([&] { return EmitFlow(*this, GEN4_COMMONIL_BREAK_F, GetBreakLabel(), true, list); })
        .Then([&] { return BreakWhereMarked(forInstruction, list); });
    return chain.Result();
}

RETVAL CGen4_0ChannelSerialShaderDecomposer::DecomposeEndForFlowControlInstruction(const CShaderInstruction&,
                                                                                   const CShaderInstruction&,
                                                                                   CGen4LIRInstructionList* list)
{
    return CloseLoop(*this, list);
}

// Generation 4.0: loop; loop label; the condition, every pass; break where it does not hold.
RETVAL CGen4_0ChannelSerialShaderDecomposer::DecomposeWhileFlowControlInstruction(
    const CShaderInstruction& whileInstruction, CGen4LIRInstructionList* list)
{
    CChain chain;
    chain.Then([&] { return ClearLeaveMark(whileInstruction, list); })
        .Then([&] { return PushLoopLabels(); })
        .Then([&] { return EmitFlow(*this, GEN4_COMMONIL_LOOP, 0, false, list); })
        .Then([&] { return EmitLabel(*this, GetLoopLabel(), list); })
        .Then([&] { return LoadWhileValue(*this, whileInstruction, g_cInitGen4LIRInstructionFlags, list); });
    CStepEmitter passes(*this, whileInstruction, list);
    for (unsigned int p = 0; p < passes.Passes(); ++p)
    {
        SStep compare = CompareWithZero(Src(0, 0), WhileComparison(whileInstruction), 0);
        compare.quarter = 0;
        chain.Then([&] { return EmitInPass(*this, whileInstruction, compare, p, list); });
    }
    return chain.Then([&] { return EmitFlow(*this, GEN4_COMMONIL_BREAK_F, GetBreakLabel(), true, list); })
        .Then([&] { return BreakWhereMarked(whileInstruction, list); })
        .Result();
}

RETVAL CGen4_0ChannelSerialShaderDecomposer::DecomposeEndWhileFlowControlInstruction(const CShaderInstruction&,
                                                                                     const CShaderInstruction&,
                                                                                     CGen4LIRInstructionList* list)
{
    return CloseLoop(*this, list);
}

// Generation 4.5: counter = initial; first test; loop; break where it failed; loop label.
RETVAL CGen4_5ChannelSerialShaderDecomposer::DecomposeForFlowControlInstruction(const CShaderInstruction& forInstruction,
                                                                                CGen4LIRInstructionList* list)
{
    const unsigned int mask = CounterMask(forInstruction);
    if (mask == 0)
    {
        return RETVAL_FAILURE;
    }
    CChain chain;
    chain.Then([&] { return ClearLeaveMark(forInstruction, list); })
        .Then([&] { return LoadSourceRegister(g_cInitGen4LIRInstructionFlags, forInstruction, 0, 0, list); })
        .Then([&] { return LoadSourceRegister(g_cInitGen4LIRInstructionFlags, forInstruction, 1, 0, list); });
    const bool modified = Negate(forInstruction, 0) || Absolute(forInstruction, 0);
    for (unsigned int c = 0; c < 4; ++c)
    {
        if (Written(mask, c))
        {
            // The initial value is an integer: its modifiers are integer ones.
            SStep start = modified ? Alu(GEN4_CSIL_MOV_D) : Step(EFamily::Copy, GEN4_COMMONIL_COPYREG);
            start.dest[0] = Dst(0, c);
            start.source[0] = AsStands(forInstruction, 0);
            chain.Then([&] { return EmitInPass(*this, forInstruction, start, 0, list); });
        }
    }
    SStep first = Step(EFamily::Compare, GEN4_CSIL_CMP_D);
    first.comparison = SHADER_COMPARISON_LT;
    first.flagDest = 0;
    first.source[0] = AsStands(forInstruction, 0);
    first.source[1] = AsStands(forInstruction, 1);
    chain.Then([&] { return StoreCounter(*this, forInstruction, list); })
        .Then([&] { return EmitInPass(*this, forInstruction, first, 0, list); })
        .Then([&] { return PushLoopLabels(); })
        .Then([&] { return EmitFlow(*this, GEN4_COMMONIL_LOOP, 0, false, list); })
        .Then([&] { return EmitFlow(*this, GEN4_COMMONIL_BREAK_F, GetBreakLabel(), true, list); })
        .Then([&] { return EmitLabel(*this, GetLoopLabel(), list); })
        .Then([&] { return BreakWhereMarked(forInstruction, list); });
    return chain.Result();
}

RETVAL CGen4_5ChannelSerialShaderDecomposer::DecomposeEndForFlowControlInstruction(const CShaderInstruction&,
                                                                                   const CShaderInstruction& forInstruction,
                                                                                   CGen4LIRInstructionList* list)
{
    CChain chain;
    chain.Then([&] { return EmitLabel(*this, GetContinueLabel(), list); })
        .Then([&] { return StepCounter(*this, forInstruction, LoopEndFlags(), list); })
        .Then([&] { return EmitFlow(*this, GEN4_COMMONIL_ENDLOOP_F, GetLoopLabel(), false, list); })
        .Then([&] { return EmitLabel(*this, GetBreakLabel(), list); });
    return chain.Then([&] { return PopLoopLabels(); }).Result();
}

// Generation 4.5: the condition; loop; break where it does not hold; loop label.
RETVAL CGen4_5ChannelSerialShaderDecomposer::DecomposeWhileFlowControlInstruction(
    const CShaderInstruction& whileInstruction, CGen4LIRInstructionList* list)
{
    CChain chain;
    chain.Then([&] { return ClearLeaveMark(whileInstruction, list); })
        .Then([&] { return PushLoopLabels(); })
        .Then([&] { return LoadWhileValue(*this, whileInstruction, g_cInitGen4LIRInstructionFlags, list); })
        .Then([&] {
            return EmitInPass(*this, whileInstruction, CompareWithZero(Src(0, 0), WhileComparison(whileInstruction), 0),
                              0, list);
        })
        .Then([&] { return EmitFlow(*this, GEN4_COMMONIL_LOOP, 0, false, list); })
        .Then([&] { return EmitFlow(*this, GEN4_COMMONIL_BREAK_F, GetBreakLabel(), true, list); })
        .Then([&] { return EmitLabel(*this, GetLoopLabel(), list); })
        .Then([&] { return BreakWhereMarked(whileInstruction, list); });
    return chain.Result();
}

// The condition again after the continue label, its load and comparison under NoCMask; the loop repeats
// where it holds.
RETVAL CGen4_5ChannelSerialShaderDecomposer::DecomposeEndWhileFlowControlInstruction(
    const CShaderInstruction&, const CShaderInstruction& whileInstruction, CGen4LIRInstructionList* list)
{
    CChain chain;
    chain.Then([&] { return EmitLabel(*this, GetContinueLabel(), list); })
        .Then([&] { return LoadWhileValue(*this, whileInstruction, LoopEndFlags(), list); })
        .Then([&] {
            return EmitInPass(*this, whileInstruction,
                              CompareWithZero(Src(0, 0), WhileComparison(whileInstruction), kLoopEndFlagByte), 0, list);
        })
        .Then([&] { return EmitFlow(*this, GEN4_COMMONIL_ENDLOOP_F, GetLoopLabel(), false, list); })
        .Then([&] { return EmitLabel(*this, GetBreakLabel(), list); });
    return chain.Then([&] { return PopLoopLabels(); }).Result();
}

// [condition; if on F;] in a for loop D0.c = D0.c - step for every written component, stored; the
// loop's leave mark set; continue[; endif]. The marked pixels break at the loop's top, after the
// pixels that continued have joined them; in a for loop the step at the loop's end (or, on 4.0, at
// its head) has brought the counter back to its value at the break. The add wraps, so any step
// comes back.
RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeBreakAfterContinue(const CShaderInstruction& breakInstruction,
                                                                       const CShaderInstruction* forInstruction,
                                                                       uint32_t leaveMark,
                                                                       CGen4LIRInstructionList* list)
{
    const unsigned int mask = forInstruction != nullptr ? CounterMask(*forInstruction) : 0;
    if (leaveMark == 0 || (forInstruction != nullptr && mask == 0))
    {
        return RETVAL_FAILURE;
    }
    bool onFlag = false;
    bool inverse = false;
    CChain chain;
    chain.Then([&] { return LoadBreakCondition(breakInstruction, onFlag, inverse, list); });
    chain.Then([&]() -> RETVAL {
        if (onFlag)
        {
            TrackMaxIfDepth(m_IfDepth + 1);
            return EmitFlow(*this, GEN4_COMMONIL_IF_F, 0, inverse, list);
        }
        return RETVAL_SUCCESS;
    });
    if (forInstruction != nullptr)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            if (Written(mask, c))
            {
                chain.Then([&, c] {
                    return LoadDestinationRegister(g_cInitGen4LIRInstructionFlags, *forInstruction, 0, c, list);
                });
            }
        }
        chain.Then([&] { return LoadSourceRegister(g_cInitGen4LIRInstructionFlags, *forInstruction, 2, 0, list); });
        for (unsigned int c = 0; c < 4; ++c)
        {
            if (Written(mask, c))
            {
                SStep back = Alu(GEN4_CSIL_ADD_D);
                back.dest[0] = Dst(0, c);
                back.source[0] = Dst(0, c);
                back.source[1] = Modified(Src(2, 0), !Negate(*forInstruction, 2), Absolute(*forInstruction, 2));
                chain.Then([&, back] { return EmitInPass(*this, *forInstruction, back, 0, list); });
            }
        }
        chain.Then([&] { return StoreCounter(*this, *forInstruction, list); });
    }
    chain.Then([&] { return SetLeaveMark(breakInstruction, leaveMark, ~0u, list); })
        .Then([&] { return EmitFlow(*this, GEN4_COMMONIL_CONTINUE, GetContinueLabel(), false, list); });
    return chain.Then([&]() -> RETVAL { return onFlag ? EmitFlow(*this, GEN4_COMMONIL_ENDIF, 0, false, list) : RETVAL_SUCCESS; })
        .Result();
}

// The leave mark's registers follow one another: pass by pass, each pass's registers of one operand.
CGen4ChannelSerialShaderDecomposer::SPassRegisters
CGen4ChannelSerialShaderDecomposer::LeaveMark(uint32_t first, uint32_t (&registers)[2][2]) const
{
    for (unsigned int p = 0; p < 2; ++p)
    {
        for (unsigned int r = 0; r < 2; ++r)
        {
            registers[p][r] = first + p * RegistersPerOperand() + r;
        }
    }
    return {{registers[0], registers[1]}};
}

// D0.x = `bits` in every pass, copied into the mark.
RETVAL CGen4ChannelSerialShaderDecomposer::SetLeaveMark(const CShaderInstruction& instruction, uint32_t first,
                                                        uint32_t bits, CGen4LIRInstructionList* list)
{
    CChain chain;
    for (unsigned int p = 0; p < PassCount(); ++p)
    {
        chain.Then([&] { return EmitInPass(*this, instruction, MoveImmediate(Dst(0, 0), bits), p, list); });
    }
    uint32_t registers[2][2];
    return chain
        .Then([&] {
            return EmitPassCopy(g_cInitGen4LIRInstructionFlags, LeaveMark(first, registers), DestinationSlot(0, 0),
                                list);
        })
        .Result();
}

// With a break after a continue in its body the loop gets fresh registers for its leave mark.
bool CGen4ChannelSerialShaderDecomposer::EnterLoop(unsigned int index, const CShaderInstructionList* instructions,
                                                   bool isFor)
{
    auto* table = const_cast<CGen4ChannelSerialShaderSymbolTable*>(m_pCSSymbolTable);
    uint32_t mark = 0;
    if (table != nullptr && !UsesIPBasedFlowControl() && COpenLoops::BreaksAfterContinue(instructions, index))
    {
        mark = table->NewRegister();
        for (unsigned int k = 1; k < PassCount() * RegistersPerOperand(); ++k)
        {
            table->NewRegister();
        }
    }
    return isFor ? m_Loops.EnterFor(index, mark) : m_Loops.Enter(mark);
}

RETVAL CGen4ChannelSerialShaderDecomposer::ClearLeaveMark(const CShaderInstruction& opener,
                                                          CGen4LIRInstructionList* list)
{
    const uint32_t mark = m_Loops.LeaveMark();
    return mark != 0 ? SetLeaveMark(opener, mark, 0, list) : RETVAL_SUCCESS;
}

// S0.x = the mark; F = S0.x != 0; break on F.
RETVAL CGen4ChannelSerialShaderDecomposer::BreakWhereMarked(const CShaderInstruction& opener,
                                                            CGen4LIRInstructionList* list)
{
    const uint32_t mark = m_Loops.LeaveMark();
    if (mark == 0)
    {
        return RETVAL_SUCCESS;
    }
    uint32_t registers[2][2];
    CChain chain;
    chain.Then([&] {
             return EmitPassCopy(g_cInitGen4LIRInstructionFlags, SourceSlot(0, 0), LeaveMark(mark, registers), list);
         })
        .Then([&] { return EmitInPass(*this, opener, CompareWithZero(Src(0, 0), SHADER_COMPARISON_NE, 0), 0, list); })
        .Then([&] { return EmitFlow(*this, GEN4_COMMONIL_BREAK_F, GetBreakLabel(), false, list); });
    return chain.Result();
}

// Loop and do: the shared opening between the mark's clearing and its test.
RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeSimpleFlowControlInstruction(const CShaderInstruction& instruction,
                                                                                 CGen4LIRInstructionList* list)
{
    const unsigned int opcode = instruction.GetOpcode();
    if (opcode != SHADER_OPCODE_LOOP && opcode != SHADER_OPCODE_DO)
    {
        return CGen4ChildShaderDecomposer::DecomposeSimpleFlowControlInstruction(instruction, list);
    }
    CChain chain;
    chain.Then([&] { return ClearLeaveMark(instruction, list); })
        .Then([&] { return CGen4ChildShaderDecomposer::DecomposeSimpleFlowControlInstruction(instruction, list); })
        .Then([&] { return BreakWhereMarked(instruction, list); });
    return chain.Result();
}

} // namespace GHAL3D

// CGen4ChannelParallelShaderDecomposer: conditional flow control. A condition is computed into F(0) by
// a comparison, or copied there from the predicate register; if, continue, break and the conditional
// loop end test it. The loop forms differ by generation: 4.0 steps and tests the counter at the top of
// every iteration and closes the loop with a jump back; 4.5 and later test once before the loop and
// then at its end, closing it with a conditional jump back.
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"

#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"

namespace GHAL3D
{

using namespace cplowering;

namespace
{

// Test kinds of the one-operand forms: the condition holds where the value is zero (1) or not (2).
constexpr unsigned int kTestZero = 1;
constexpr unsigned int kTestNonZero = 2;

// The instruction flag of the end-of-loop step and test of the 4.5 loop forms.
SGen4LIRInstructionFlags LoopEndFlags()
{
    SGen4LIRInstructionFlags flags = g_cInitGen4LIRInstructionFlags;
    flags.Value = 4;
    return flags;
}

// The swizzle that replicates the highest written component of the counter.
uint32_t ReplicatingSwizzle(uint32_t mask)
{
    return (mask & 8u) ? 0xFFu : (mask & 4u) ? 0xAAu : (mask & 2u) ? 0x55u : (mask & 1u) ? 0x00u : kIdentity;
}

bool IsTestKind(const CShaderInstruction& instruction)
{
    const unsigned int kind = instruction.GetHeader().GetTest();
    return kind == kTestZero || kind == kTestNonZero;
}

} // namespace

RETVAL CGen4ChannelParallelShaderDecomposer::EmitLabel(unsigned int label, CGen4LIRInstructionList* list)
{
    CGen4LabelInstruction* instruction = nullptr;
    const RETVAL result = CGen4LabelInstruction::Create(GetPlatform(), instruction);
    if (!Succeeded(result))
    {
        return result;
    }
    instruction->SetLabelId(label);
    return AddToList(instruction, list);
}

RETVAL CGen4ChannelParallelShaderDecomposer::EmitFlowOnFlag(GEN4_COMMONIL_OPCODE opcode, unsigned int target,
                                                            uint32_t swizzle, bool inverse,
                                                            CGen4LIRInstructionList* list, bool hasFlag)
{
    CGen4CommonFlowControlInstruction* flow = nullptr;
    const RETVAL result = CGen4CommonFlowControlInstruction::Create(GetPlatform(), opcode, GetExecutionSize(), 0, flow);
    if (!Succeeded(result))
    {
        return result;
    }
    if (flow->m_ImmediateCount != 0)
    {
        flow->m_pImmediates[0] = target;
    }
    if (hasFlag && flow->m_FlagSourceCount != 0)
    {
        flow->SetPredicateInverse(inverse);
        FlagSrc(*flow) = F(0);
        flow->m_pSwizzle[0] = swizzle;
    }
    return AddToList(flow, list);
}

RETVAL CGen4ChannelParallelShaderDecomposer::LoadFlowCondition(const CShaderInstruction& instruction, bool modifiers,
                                                               const SGen4LIRInstructionFlags& flags,
                                                               uint32_t& swizzle, CGen4LIRInstructionList* list,
                                                               const SGen4LIRInstructionFlags* loadFlags)
{
    const SGen4LIRInstructionFlags& load = loadFlags != nullptr ? *loadFlags : g_cInitGen4LIRInstructionFlags;
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(0);
    if (token.GetFile() == SHADER_FILE_PREDICATE)
    {
        swizzle = token.GetSwizzle().Value;
        return LoadPredicateSourceRegister(load, instruction, 0, list);
    }
    swizzle = kIdentity;
    RETVAL result = LoadSourceRegister(load, instruction, 0, g_cInitShaderWriteMask, list);
    CGen4CPComparisonInstruction* comparison = nullptr;
    if (Succeeded(result))
    {
        result = CGen4CPComparisonInstruction::Create(GetPlatform(), GEN4_CPIL_ICMP, GetExecutionSize(), comparison);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    comparison->m_Flags = flags;
    FlagDst(*comparison) = F(0);
    const bool applied = !modifiers || IsIntegerSourceWorkaroundRequired(instruction, 0);
    SetSource(*comparison, 0, S(0, 0), token.GetSwizzle().Value, !applied && token.GetNegate(),
              !applied && token.GetAbsolute());
    result = comparison->ConvertRegSourceToImmediate(1, 0, 0);
    if (!Succeeded(result))
    {
        comparison->Release();
        return result;
    }
    comparison->SetComparison(SHADER_COMPARISON_NE);
    return AddToList(comparison, list);
}

RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeUnaryFlowControlInstruction(const CShaderInstruction& instruction,
                                                                                  CGen4LIRInstructionList* list)
{
    if (!IsTestKind(instruction))
    {
        return RETVAL_FAILURE;
    }
    const bool inverse = instruction.GetHeader().GetTest() == kTestZero;
    uint32_t swizzle = kIdentity;
    if (instruction.GetOpcode() == SHADER_OPCODE_ENDDO && m_EndAfterContinue)
    {
        // After the continue label, load and compare under NoCMask: the vertices that continued are
        // tested too.
        RETVAL result = EmitLabel(GetContinueLabel(), list);
        if (Succeeded(result))
        {
            const SGen4LIRInstructionFlags end = LoopEndFlags();
            result = LoadFlowCondition(instruction, true, end, swizzle, list, &end);
        }
        if (Succeeded(result))
        {
            result = EmitFlowOnFlag(GEN4_COMMONIL_ENDLOOP_F, GetLoopLabel(), swizzle, !inverse, list);
        }
        if (Succeeded(result))
        {
            result = EmitLabel(GetBreakLabel(), list);
        }
        return Succeeded(result) ? PopLoopLabels() : result;
    }
    RETVAL result = LoadFlowCondition(instruction, true, g_cInitGen4LIRInstructionFlags, swizzle, list);
    if (!Succeeded(result))
    {
        return result;
    }
    switch (instruction.GetOpcode())
    {
    case SHADER_OPCODE_IF:
        return EmitFlowOnFlag(GEN4_COMMONIL_IF_F, 0, swizzle, inverse, list);
    case SHADER_OPCODE_CONTINUEC:
        return EmitFlowOnFlag(GEN4_COMMONIL_CONTINUE_F, GetContinueLabel(), swizzle, inverse, list);
    case SHADER_OPCODE_BREAKC:
        return EmitFlowOnFlag(GEN4_COMMONIL_BREAK_F, GetBreakLabel(), swizzle, inverse, list);
    case SHADER_OPCODE_ENDDO:
        // The loop ends where the condition holds: the jump back takes the other sense.
        result = EmitLabel(GetContinueLabel(), list);
        if (Succeeded(result))
        {
            result = EmitFlowOnFlag(GEN4_COMMONIL_ENDLOOP_F, GetLoopLabel(), swizzle, !inverse, list);
        }
        if (Succeeded(result))
        {
            result = EmitLabel(GetBreakLabel(), list);
        }
        return Succeeded(result) ? PopLoopLabels() : result;
    default:
        return RETVAL_FAILURE;
    }
}

RETVAL CGen4ChannelParallelShaderDecomposer::LoadBinaryFlowCondition(const CShaderInstruction& instruction,
                                                                     CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    RETVAL result = LoadSourceRegister(init, instruction, 0, g_cInitShaderWriteMask, list);
    if (Succeeded(result))
    {
        result = LoadSourceRegister(init, instruction, 1, g_cInitShaderWriteMask, list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    const unsigned int opcode = instruction.GetOpcode();
    GEN4_CPIL_OPCODE cmp = GEN4_CPIL_FCMP;
    switch (opcode)
    {
    case SHADER_OPCODE_BREAK_CMP:
    case SHADER_OPCODE_IF_CMP: break;
    case SHADER_OPCODE_IF_ICMP: cmp = GEN4_CPIL_ICMP; break;
    case SHADER_OPCODE_IF_UCMP: cmp = GEN4_CPIL_UCMP; break;
    default: return RETVAL_FAILURE;
    }
    CGen4CPComparisonInstruction* comparison = nullptr;
    result = CGen4CPComparisonInstruction::Create(GetPlatform(), cmp, GetExecutionSize(), comparison);
    if (!Succeeded(result))
    {
        return result;
    }
    comparison->m_Flags = init;
    FlagDst(*comparison) = F(0);
    for (unsigned int s = 0; s < 2; ++s)
    {
        const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(s);
        const bool modifiers = opcode == SHADER_OPCODE_BREAK_CMP || !IsIntegerSourceWorkaroundRequired(instruction, s);
        SetSource(*comparison, s, S(s, 0), token.GetSwizzle().Value, modifiers && token.GetNegate(),
                  modifiers && token.GetAbsolute());
    }
    comparison->SetComparison(SHADER_COMPARISON(instruction.GetHeader().GetComparison()));
    return AddToList(comparison, list);
}

RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeBinaryFlowControlInstruction(const CShaderInstruction& instruction,
                                                                                   CGen4LIRInstructionList* list)
{
    const RETVAL result = LoadBinaryFlowCondition(instruction, list);
    if (!Succeeded(result))
    {
        return result;
    }
    return instruction.GetOpcode() == SHADER_OPCODE_BREAK_CMP
               ? EmitFlowOnFlag(GEN4_COMMONIL_BREAK_F, GetBreakLabel(), kIdentity, false, list)
               : EmitFlowOnFlag(GEN4_COMMONIL_IF_F, 0, kIdentity, false, list);
}

RETVAL CGen4ChannelParallelShaderDecomposer::EmitCounterCompare(const CShaderInstruction& forInstruction,
                                                                uint32_t limitSwizzle, bool limitNegate,
                                                                bool limitAbsolute,
                                                                const SGen4LIRInstructionFlags& flags,
                                                                CGen4LIRInstructionList* list)
{
    CGen4CPComparisonInstruction* comparison = nullptr;
    const RETVAL result =
        CGen4CPComparisonInstruction::Create(GetPlatform(), GEN4_CPIL_ICMP, GetExecutionSize(), comparison);
    if (!Succeeded(result))
    {
        return result;
    }
    comparison->m_Flags = flags;
    FlagDst(*comparison) = F(0);
    SetSource(*comparison, 0, D(0, 0), ReplicatingSwizzle(WriteMask(forInstruction)));
    SetSource(*comparison, 1, S(1, 0), limitSwizzle, limitNegate, limitAbsolute);
    comparison->SetComparison(SHADER_COMPARISON_LT);
    return AddToList(comparison, list);
}

namespace
{

// Sources `first`, `second` (the second unless it is past 2) under the counter's mask.
RETVAL LoadLoopSources(CGen4ChannelParallelShaderDecomposer& decomposer, const CShaderInstruction& instruction,
                       unsigned int first, unsigned int second, const SGen4LIRInstructionFlags& flags,
                       CGen4LIRInstructionList* list)
{
    const SShaderWriteMask mask = {uint8_t(WriteMask(instruction))};
    RETVAL result = decomposer.LoadSourceRegister(flags, instruction, first, mask, list);
    return Succeeded(result) ? decomposer.LoadSourceRegister(flags, instruction, second, mask, list) : result;
}

} // namespace

// Generation 4.0: counter = start - step; loop; counter += step; break unless counter < limit.
RETVAL CGen4_0ChannelParallelShaderDecomposer::DecomposeForFlowControlInstruction(
    const CShaderInstruction& forInstruction, CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const uint32_t mask = WriteMask(forInstruction);
    const uint32_t counter = ReplicatingSwizzle(mask);
    const SShaderSourceRegisterToken& start = forInstruction.GetSourceRegister(0);
    const SShaderSourceRegisterToken& limit = forInstruction.GetSourceRegister(1);
    const SShaderSourceRegisterToken& step = forInstruction.GetSourceRegister(2);
    RETVAL result = ClearLeaveMark(list);
    if (Succeeded(result))
    {
        result = LoadLoopSources(*this, forInstruction, 0, 2, init, list);
    }
    if (Succeeded(result))
    {
        result = LoadDestinationRegister(init, forInstruction, 0, list);
    }
    CGen4CPALUInstruction* add = nullptr;
    if (Succeeded(result))
    {
        result = NewALU(GEN4_CPIL_IADD, init, add);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    SetDest(*add, 0, D(0, 0), mask);
    SetSource(*add, 0, S(0, 0), start.GetSwizzle().Value, start.GetNegate(), start.GetAbsolute());
    SetSource(*add, 1, S(2, 0), step.GetSwizzle().Value, !step.GetNegate(), step.GetAbsolute());
    result = AddToList(add, list);
    if (Succeeded(result))
    {
        result = StoreDestinationRegister(init, forInstruction, 0, list, {0xF});
    }
    if (Succeeded(result))
    {
        result = PushLoopLabels();
    }
    if (Succeeded(result))
    {
        result = EmitFlowOnFlag(GEN4_COMMONIL_LOOP, 0, kIdentity, false, list, false);
    }
    if (Succeeded(result))
    {
        result = EmitLabel(GetLoopLabel(), list);
    }
    if (Succeeded(result))
    {
        result = LoadDestinationRegister(init, forInstruction, 0, list);
    }
    if (Succeeded(result))
    {
        result = LoadLoopSources(*this, forInstruction, 1, 2, init, list);
    }
    CGen4CPALUInstruction* next = nullptr;
    if (Succeeded(result))
    {
        result = NewALU(GEN4_CPIL_IADD, init, next);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    SetDest(*next, 0, D(0, 0), mask);
    SetSource(*next, 0, D(0, 0), counter);
    SetSource(*next, 1, S(2, 0), step.GetSwizzle().Value, step.GetNegate(), step.GetAbsolute());
    result = AddToList(next, list);
    if (Succeeded(result))
    {
        result = StoreDestinationRegister(init, forInstruction, 0, list, {0xF});
    }
    if (Succeeded(result))
    {
        result = EmitCounterCompare(forInstruction, limit.GetSwizzle().Value, limit.GetNegate(), limit.GetAbsolute(),
                                    init, list);
    }
    if (Succeeded(result))
    {
        result = EmitFlowOnFlag(GEN4_COMMONIL_BREAK_F, GetBreakLabel(), counter, true, list);
    }
    return Succeeded(result) ? BreakWhereMarked(list) : result;
}

RETVAL CGen4_0ChannelParallelShaderDecomposer::DecomposeEndForFlowControlInstruction(const CShaderInstruction&,
                                                                                     const CShaderInstruction&,
                                                                                     CGen4LIRInstructionList* list)
{
    RETVAL result = EmitLabel(GetContinueLabel(), list);
    if (Succeeded(result))
    {
        result = EmitFlowOnFlag(GEN4_COMMONIL_ENDLOOP, GetLoopLabel(), kIdentity, false, list, false);
    }
    if (Succeeded(result))
    {
        result = EmitLabel(GetBreakLabel(), list);
    }
    return Succeeded(result) ? PopLoopLabels() : result;
}

RETVAL CGen4_0ChannelParallelShaderDecomposer::DecomposeWhileFlowControlInstruction(
    const CShaderInstruction& whileInstruction, CGen4LIRInstructionList* list)
{
    if (!IsTestKind(whileInstruction))
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = ClearLeaveMark(list);
    if (Succeeded(result))
    {
        result = PushLoopLabels();
    }
    if (Succeeded(result))
    {
        result = EmitFlowOnFlag(GEN4_COMMONIL_LOOP, 0, kIdentity, false, list, false);
    }
    if (Succeeded(result))
    {
        result = EmitLabel(GetLoopLabel(), list);
    }
    uint32_t swizzle = kIdentity;
    if (Succeeded(result))
    {
        result = LoadFlowCondition(whileInstruction, false, g_cInitGen4LIRInstructionFlags, swizzle, list);
    }
    // The loop is left where the condition does not hold.
    if (Succeeded(result))
    {
        result = EmitFlowOnFlag(GEN4_COMMONIL_BREAK_F, GetBreakLabel(), swizzle,
                                whileInstruction.GetHeader().GetTest() == kTestNonZero, list);
    }
    return Succeeded(result) ? BreakWhereMarked(list) : result;
}

RETVAL CGen4_0ChannelParallelShaderDecomposer::DecomposeEndWhileFlowControlInstruction(
    const CShaderInstruction& endWhile, const CShaderInstruction& whileInstruction, CGen4LIRInstructionList* list)
{
    return DecomposeEndForFlowControlInstruction(endWhile, whileInstruction, list);
}

// Generation 4.5: counter = start; test; loop; break when the test failed; loop label.
RETVAL CGen4_5ChannelParallelShaderDecomposer::DecomposeForFlowControlInstruction(
    const CShaderInstruction& forInstruction, CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const uint32_t mask = WriteMask(forInstruction);
    RETVAL result = ClearLeaveMark(list);
    if (Succeeded(result))
    {
        result = LoadDestinationRegister(init, forInstruction, 0, list);
    }
    if (Succeeded(result))
    {
        result = LoadLoopSources(*this, forInstruction, 0, 1, init, list);
    }
    CGen4CPALUInstruction* move = nullptr;
    if (Succeeded(result))
    {
        result = CGen4CPALUInstruction::Create(GetPlatform(), GEN4_CPIL_FMOV, GetExecutionSize(), Width(), false, move);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    move->m_Flags = init;
    SetDest(*move, 0, D(0, 0), mask);
    SetSource(*move, 0, S(0, 0), forInstruction.GetSourceRegister(0).GetSwizzle().Value);
    result = AddToList(move, list);
    if (Succeeded(result))
    {
        result = StoreDestinationRegister(init, forInstruction, 0, list, {0xF});
    }
    if (Succeeded(result))
    {
        result = EmitCounterCompare(forInstruction, forInstruction.GetSourceRegister(1).GetSwizzle().Value, false,
                                    false, init, list);
    }
    if (Succeeded(result))
    {
        result = PushLoopLabels();
    }
    if (Succeeded(result))
    {
        result = EmitFlowOnFlag(GEN4_COMMONIL_LOOP, 0, kIdentity, false, list, false);
    }
    if (Succeeded(result))
    {
        result = EmitFlowOnFlag(GEN4_COMMONIL_BREAK_F, GetBreakLabel(), kIdentity, true, list);
    }
    if (Succeeded(result))
    {
        result = EmitLabel(GetLoopLabel(), list);
    }
    return Succeeded(result) ? BreakWhereMarked(list) : result;
}

RETVAL CGen4_5ChannelParallelShaderDecomposer::DecomposeEndForFlowControlInstruction(
    const CShaderInstruction&, const CShaderInstruction& forInstruction, CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags flags = LoopEndFlags();
    const uint32_t mask = WriteMask(forInstruction);
    RETVAL result = EmitLabel(GetContinueLabel(), list);
    if (Succeeded(result))
    {
        result = LoadDestinationRegister(flags, forInstruction, 0, list);
    }
    if (Succeeded(result))
    {
        result = LoadLoopSources(*this, forInstruction, 1, 2, flags, list);
    }
    CGen4CPALUInstruction* add = nullptr;
    if (Succeeded(result))
    {
        result = CGen4CPALUInstruction::Create(GetPlatform(), GEN4_CPIL_IADD, GetExecutionSize(), Width(), false, add);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    add->m_Flags = flags;
    SetDest(*add, 0, D(0, 0), mask);
    SetSource(*add, 0, D(0, 0), ReplicatingSwizzle(mask));
    SetSource(*add, 1, S(2, 0), forInstruction.GetSourceRegister(2).GetSwizzle().Value);
    result = AddToList(add, list);
    if (Succeeded(result))
    {
        result = StoreDestinationRegister(flags, forInstruction, 0, list, {0xF});
    }
    if (Succeeded(result))
    {
        result = EmitCounterCompare(forInstruction, forInstruction.GetSourceRegister(1).GetSwizzle().Value, false,
                                    false, flags, list);
    }
    if (Succeeded(result))
    {
        result = EmitFlowOnFlag(GEN4_COMMONIL_ENDLOOP_F, GetLoopLabel(), kIdentity, false, list);
    }
    if (Succeeded(result))
    {
        result = EmitLabel(GetBreakLabel(), list);
    }
    return Succeeded(result) ? PopLoopLabels() : result;
}

RETVAL CGen4_5ChannelParallelShaderDecomposer::DecomposeWhileFlowControlInstruction(
    const CShaderInstruction& whileInstruction, CGen4LIRInstructionList* list)
{
    if (!IsTestKind(whileInstruction))
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = ClearLeaveMark(list);
    if (Succeeded(result))
    {
        result = PushLoopLabels();
    }
    uint32_t swizzle = kIdentity;
    if (Succeeded(result))
    {
        result = LoadFlowCondition(whileInstruction, false, g_cInitGen4LIRInstructionFlags, swizzle, list);
    }
    if (Succeeded(result))
    {
        result = EmitFlowOnFlag(GEN4_COMMONIL_LOOP, 0, kIdentity, false, list, false);
    }
    if (Succeeded(result))
    {
        result = EmitFlowOnFlag(GEN4_COMMONIL_BREAK_F, GetBreakLabel(), swizzle,
                                whileInstruction.GetHeader().GetTest() == kTestNonZero, list);
    }
    if (Succeeded(result))
    {
        result = EmitLabel(GetLoopLabel(), list);
    }
    return Succeeded(result) ? BreakWhereMarked(list) : result;
}

RETVAL CGen4_5ChannelParallelShaderDecomposer::DecomposeEndWhileFlowControlInstruction(
    const CShaderInstruction&, const CShaderInstruction& whileInstruction, CGen4LIRInstructionList* list)
{
    if (!IsTestKind(whileInstruction))
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = EmitLabel(GetContinueLabel(), list);
    uint32_t swizzle = kIdentity;
    if (Succeeded(result))
    {
        const SGen4LIRInstructionFlags end = LoopEndFlags();
        result = LoadFlowCondition(whileInstruction, false, end, swizzle, list, EndAfterContinue() ? &end : nullptr);
    }
    if (Succeeded(result))
    {
        result = EmitFlowOnFlag(GEN4_COMMONIL_ENDLOOP_F, GetLoopLabel(), swizzle,
                                whileInstruction.GetHeader().GetTest() == kTestZero, list);
    }
    if (Succeeded(result))
    {
        result = EmitLabel(GetBreakLabel(), list);
    }
    return Succeeded(result) ? PopLoopLabels() : result;
}

// The step taken back as the loop's own step takes it (the replicated counter, the step's modifiers
// where the loop's step reads them), so that the two leave the counter as it was.
RETVAL CGen4ChannelParallelShaderDecomposer::StepCounterBack(const CShaderInstruction& forInstruction,
                                                             CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const uint32_t mask = WriteMask(forInstruction);
    RETVAL result = LoadDestinationRegister(init, forInstruction, 0, list);
    if (Succeeded(result))
    {
        result = LoadSourceRegister(init, forInstruction, 2, {uint8_t(mask)}, list);
    }
    CGen4CPALUInstruction* back = nullptr;
    if (Succeeded(result))
    {
        result = NewALU(GEN4_CPIL_IADD, init, back);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    const bool modifiers = LoopStepTakesModifiers();
    const SShaderSourceRegisterToken& step = forInstruction.GetSourceRegister(2);
    SetDest(*back, 0, D(0, 0), mask);
    SetSource(*back, 0, D(0, 0), ReplicatingSwizzle(mask));
    SetSource(*back, 1, S(2, 0), step.GetSwizzle().Value, !(modifiers && step.GetNegate()),
              modifiers && step.GetAbsolute());
    result = AddToList(back, list);
    return Succeeded(result) ? StoreDestinationRegister(init, forInstruction, 0, list, {0xF}) : result;
}

// [condition; if on F;] in a for loop counter = counter - step under the counter's mask, stored; the
// leave mark's x set; continue[; endif]. The marked vertices break at the loop's top once those that
// continued have joined them; in a for loop the loop's own step (at its end, or at its head on 4.0)
// has brought the counter back to its value at the break. The add wraps, so any step comes back.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeBreakAfterContinue(const CShaderInstruction& breakInstruction,
                                                                         const CShaderInstruction* forInstruction,
                                                                         uint32_t leaveMark,
                                                                         CGen4LIRInstructionList* list)
{
    if (leaveMark == 0)
    {
        return RETVAL_FAILURE;
    }
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    bool onFlag = true;
    bool inverse = false;
    uint32_t swizzle = kIdentity;
    RETVAL result = RETVAL_SUCCESS;
    switch (breakInstruction.GetOpcode())
    {
    case SHADER_OPCODE_BREAK:
        onFlag = breakInstruction.GetHeader().IsPredicated();
        if (onFlag)
        {
            const SShaderSourceRegisterToken& predicate = breakInstruction.GetPredicateRegister();
            swizzle = predicate.GetSwizzle().Value;
            inverse = predicate.GetNegate();
            result = LoadPredicateRegister(init, breakInstruction, 0, list);
        }
        break;
    case SHADER_OPCODE_BREAKC:
        if (!IsTestKind(breakInstruction))
        {
            return RETVAL_FAILURE;
        }
        inverse = breakInstruction.GetHeader().GetTest() == kTestZero;
        result = LoadFlowCondition(breakInstruction, true, init, swizzle, list);
        break;
    case SHADER_OPCODE_BREAK_CMP:
        result = LoadBinaryFlowCondition(breakInstruction, list);
        break;
    default:
        return RETVAL_FAILURE;
    }
    if (Succeeded(result) && onFlag)
    {
        TrackMaxIfDepth(m_IfDepth + 1);
        result = EmitFlowOnFlag(GEN4_COMMONIL_IF_F, 0, swizzle, inverse, list);
    }
    if (Succeeded(result) && forInstruction != nullptr)
    {
        result = StepCounterBack(*forInstruction, list);
    }
    if (Succeeded(result))
    {
        result = EmitMoveImmediate(init, false, leaveMark, ~0u, 0x1, list);
    }
    if (Succeeded(result))
    {
        result = EmitFlowOnFlag(GEN4_COMMONIL_CONTINUE, GetContinueLabel(), kIdentity, false, list, false);
    }
    if (Succeeded(result) && onFlag)
    {
        result = EmitFlowOnFlag(GEN4_COMMONIL_ENDIF, 0, kIdentity, false, list, false);
    }
    return result;
}

// With a break after a continue in its body the loop gets a fresh register for its leave mark.
bool CGen4ChannelParallelShaderDecomposer::EnterLoop(unsigned int index, const CShaderInstructionList* instructions,
                                                     bool isFor)
{
    auto* table = const_cast<CGen4ShaderSymbolTable*>(GetSymbolTable());
    const bool marked =
        table != nullptr && !UsesIPBasedFlowControl() && COpenLoops::BreaksAfterContinue(instructions, index);
    const uint32_t mark = marked ? table->NewRegister() : 0;
    return isFor ? m_Loops.EnterFor(index, mark) : m_Loops.Enter(mark);
}

// The whole register: its first write defines every component, so that a spilled mark's later x
// writes merge into a slot that holds it.
RETVAL CGen4ChannelParallelShaderDecomposer::ClearLeaveMark(CGen4LIRInstructionList* list)
{
    const uint32_t mark = m_Loops.LeaveMark();
    return mark != 0 ? EmitMoveImmediate(g_cInitGen4LIRInstructionFlags, false, mark, 0, 0xF, list) : RETVAL_SUCCESS;
}

// F = mark.xxxx != 0; break on F.
RETVAL CGen4ChannelParallelShaderDecomposer::BreakWhereMarked(CGen4LIRInstructionList* list)
{
    const uint32_t mark = m_Loops.LeaveMark();
    if (mark == 0)
    {
        return RETVAL_SUCCESS;
    }
    CGen4CPComparisonInstruction* comparison = nullptr;
    RETVAL result = CGen4CPComparisonInstruction::Create(GetPlatform(), GEN4_CPIL_ICMP, GetExecutionSize(), comparison);
    if (!Succeeded(result))
    {
        return result;
    }
    comparison->m_Flags = g_cInitGen4LIRInstructionFlags;
    FlagDst(*comparison) = F(0);
    SetSource(*comparison, 0, mark, 0x00);
    result = comparison->ConvertRegSourceToImmediate(1, 0, 0);
    if (!Succeeded(result))
    {
        comparison->Release();
        return result;
    }
    comparison->SetComparison(SHADER_COMPARISON_NE);
    result = AddToList(comparison, list);
    return Succeeded(result) ? EmitFlowOnFlag(GEN4_COMMONIL_BREAK_F, GetBreakLabel(), kIdentity, false, list) : result;
}

// Loop and do: the shared opening between the mark's clearing and its test.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeSimpleFlowControlInstruction(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    const unsigned int opcode = instruction.GetOpcode();
    if (opcode != SHADER_OPCODE_LOOP && opcode != SHADER_OPCODE_DO)
    {
        return CGen4ChildShaderDecomposer::DecomposeSimpleFlowControlInstruction(instruction, list);
    }
    RETVAL result = ClearLeaveMark(list);
    if (Succeeded(result))
    {
        result = CGen4ChildShaderDecomposer::DecomposeSimpleFlowControlInstruction(instruction, list);
    }
    return Succeeded(result) ? BreakWhereMarked(list) : result;
}

} // namespace GHAL3D

// CGen6_0ChannelParallelShaderDecomposer: object, label forwarding and the instruction-pointer flow
// control of render core 8 (ifs, loops, for and while, break and continue, switch, calls).
#include "GHAL3D/decomposer/Gen6ChannelParallelShaderDecomposer.h"

#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"

namespace GHAL3D
{

using namespace cplowering;

namespace
{

// Lowers structured shader flow control into instructions that jump by label id. An opening
// handler records the block's kind, loads its operands, pushes the labels it needs and emits a
// flow instruction naming them; the closing handler has the end labels placed and jumps back or
// closes. The kind stack in m_Flow and the label stacks are shared state, so opening and closing
// handlers must come in properly nested pairs. A condition reaches the flow instruction as a flag
// in F(0) or as a compare built into it. A flow instruction still being filled in is released on
// failure; Append takes it over.
constexpr unsigned int kTestZero = 1;
constexpr unsigned int kTestNonZero = 2;

// Callers refuse other values, because further on they only ask whether the test is kTestZero and
// would take anything else for a non-zero test.
bool IsTest(unsigned int test)
{
    return test == kTestZero || test == kTestNonZero;
}

// The swizzle that replicates the highest component of a write mask (identity for none).
uint32_t HighestComponentSwizzle(uint32_t mask)
{
    // The bits are tried from w down to x: mask 5 (x and z) has no w bit, matches the z bit and
    // gives 0xAA. The for loop uses this to choose the one component that serves as its counter.
    return (mask & 8u) ? 0xFFu : (mask & 4u) ? 0xAAu : (mask & 2u) ? 0x55u : (mask & 1u) ? 0x00u : kIdentity;
}

} // namespace

// The trailing true and 1 go to the flow builder as its channel-parallel flag and operand size.
// With an operand size of 1, the flow instructions built here get one register per source, even
// where the ALU instructions work on two parts.
CGen6_0ChannelParallelShaderDecomposer::CGen6_0ChannelParallelShaderDecomposer(
    const void* globalData, PLATFORM_STR platform, unsigned int executionSize, CGen4ShaderDecomposer* parent,
    const CGen4ChannelParallelShaderSymbolTable* symbolTable)
    : TGen6ChannelFlowSlots(globalData, platform, executionSize, parent, symbolTable, true, 1)
{
}

CGen6_0ChannelParallelShaderDecomposer::~CGen6_0ChannelParallelShaderDecomposer() {}

RETVAL CGen6_0ChannelParallelShaderDecomposer::Initialize()
{
    return CGen5_75ChannelParallelShaderDecomposer::Initialize();
}

// Helpers.

RETVAL CGen6_0ChannelParallelShaderDecomposer::NewWideALU(GEN4_CPIL_OPCODE opcode, CGen4CPALUInstruction*& out)
{
    // The caller owns the new instruction and has to release it on any failure before AddToList;
    // after that call the handlers here no longer touch it.
    return CGen4CPALUInstruction::Create(GetPlatform(), opcode, GetExecutionSize(), Width(), false, out);
}

// Immediate 0 is the value compared against and immediate 1 the label. The flow instructions that
// compare two registers, or read a flag and have one target, carry their label in immediate 0
// instead, so the slots must not be mixed up.
RETVAL CGen6_0ChannelParallelShaderDecomposer::AppendCompareFlow(GEN4_COMMONIL_OPCODE opcode, uint32_t reg,
                                                                 uint32_t swizzle, bool negate, bool absolute,
                                                                 SHADER_COMPARISON comparison, uint32_t value,
                                                                 unsigned int label, CGen4LIRInstructionList* list)
{
    CGen6CommonFlowControlInstruction* flow = nullptr;
    RETVAL result = m_Flow.NewFlow(opcode, flow);
    if (!Succeeded(result))
    {
        return result;
    }
    CGen6FlowControlBuilder::SetRegisterSource(*flow, 0, &reg, swizzle, negate, absolute);
    flow->SetComparison(comparison);
    result = CGen6FlowControlBuilder::SetImmediate(*flow, 0, value);
    if (Succeeded(result))
    {
        result = CGen6FlowControlBuilder::SetImmediate(*flow, 1, label);
    }
    // Until Append is called the instruction belongs to this method, so a failed immediate has to
    // release it here.
    if (!Succeeded(result))
    {
        flow->Release();
        return result;
    }
    return CGen6FlowControlBuilder::Append(flow, list);
}

// Builders.

RETVAL CGen6_0ChannelParallelShaderDecomposer::CreateIf_FInstruction(SShaderSwizzle swizzle, bool inverse,
                                                                     CGen4LIRInstructionList* list)
{
    // The flag has to be in F(0) before this runs. No label is pushed here, unlike in the
    // comparing form below, where the push is explicit.
    return m_Flow.If_F(F(0), swizzle.Value, inverse, list);
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::CreateIf_UCMP_I_Instruction(SHADER_COMPARISON comparison,
                                                                           SShaderSwizzle swizzle, unsigned int reg,
                                                                           unsigned int immediate,
                                                                           CGen4LIRInstructionList* list)
{
    // The push comes first so that GetJIPLabel names this if's own label; read earlier, it would
    // give the label of the enclosing block. Without a stage decomposer the push fails and no
    // instruction is made.
    const RETVAL result = PushOneJIPLabel();
    return Succeeded(result) ? AppendCompareFlow(GEN4_COMMONIL_IF_UD_CMP_IMM, reg, swizzle.Value, false, false,
                                                 comparison, immediate, GetJIPLabel(), list)
                             : result;
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::CreateElseInstruction(CGen4LIRInstructionList* list)
{
    return m_Flow.Else(list);
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::CreateEndifInstruction(CGen4LIRInstructionList* list)
{
    return m_Flow.EndIf(list);
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::CreateLoopInstruction(CGen4LIRInstructionList* list)
{
    return m_Flow.Loop(list);
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::CreateEndLoopInstruction(CGen4LIRInstructionList* list)
{
    return m_Flow.EndLoop(list);
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::CreateLoopBreakInstruction(CGen4LIRInstructionList* list)
{
    return m_Flow.Break(list);
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::CreateLoopBreakOnFlagInstruction(CGen4LIRInstructionList* list,
                                                                                unsigned int flag)
{
    return m_Flow.BreakOnFlag(flag, list);
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::CreateLoopBreakOnLabelInstruction(CGen4LIRInstructionList* list,
                                                                                 unsigned int label,
                                                                                 bool useBreakLabel)
{
    return m_Flow.BreakOnLabel(label, useBreakLabel, list);
}

bool CGen6_0ChannelParallelShaderDecomposer::IsILOutermostLoop(unsigned int label)
{
    // The answer depends on the break label in force at the time of the call, so it changes as
    // loops and switches push and pop their labels.
    return GetBreakLabel() == label;
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::CreateContinueInstruction(CGen4LIRInstructionList* list)
{
    return m_Flow.Continue(list);
}

// The IR flow control.

RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeSimpleFlowControlInstruction(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    switch (instruction.GetOpcode())
    {
    case SHADER_OPCODE_ELSE:
        return CreateElseInstruction(list);
    case SHADER_OPCODE_ENDIF:
        // Takes back the kind that the opening if pushed. An else leaves the kind stack alone,
        // since it continues the same block.
        m_Flow.KindPop();
        return CreateEndifInstruction(list);
    case SHADER_OPCODE_LOOP:
    case 126:
        // The kind goes on the stack before the loop instruction is made; if the push fails,
        // nothing is emitted.
        result = m_Flow.KindPush(CGen6FlowControlBuilder::kKindLoop);
        return Succeeded(result) ? CreateLoopInstruction(list) : result;
    case SHADER_OPCODE_ENDLOOP:
        m_Flow.KindPop();
        return CreateEndLoopInstruction(list);
    case SHADER_OPCODE_CONTINUE:
    case SHADER_OPCODE_BREAK:
        // A predicated loop exit leaves the loop only where its predicate holds.
        if (instruction.GetHeader().IsPredicated())
        {
            // The predicate's swizzle and negation are not applied by a separate instruction but
            // handed to the exit, where negation becomes the inverse reading of the flag.
            const SShaderSourceRegisterToken& predicate = instruction.GetPredicateRegister();
            result = LoadPredicateRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, list);
            return Succeeded(result) ? LoopExitOnFlag(instruction.GetOpcode() == SHADER_OPCODE_BREAK,
                                                      predicate.GetSwizzle().Value, predicate.GetNegate(), list)
                                     : result;
        }
        // Without a predicate the exit is unconditional, so neither a flag nor an operand has to
        // be loaded.
        return instruction.GetOpcode() == SHADER_OPCODE_BREAK ? CreateLoopBreakInstruction(list)
                                                              : CreateContinueInstruction(list);
    case SHADER_OPCODE_CALL:
    case 117:
    case SHADER_OPCODE_RET:
        return m_Flow.Function(instruction, list);
    default:
        return RETVAL_FAILURE;
    }
}

// Builds the exit with two targets: immediate 0 is the JIP that the flow builder supplies,
// immediate 1 the loop's own break or continue label. The flag must already be loaded or computed;
// both the predicated exits and the conditional ones end here.
RETVAL CGen6_0ChannelParallelShaderDecomposer::LoopExitOnFlag(bool isBreak, uint32_t swizzle, bool inverse,
                                                              CGen4LIRInstructionList* list)
{
    CGen6CommonFlowControlInstruction* flow = nullptr;
    RETVAL result = m_Flow.NewFlow(isBreak ? GEN4_COMMONIL_BREAK_F : GEN4_COMMONIL_CONTINUE_F, flow);
    if (!Succeeded(result))
    {
        return result;
    }
    CGen6FlowControlBuilder::SetFlagSource(*flow, F(0), swizzle, inverse);
    result = CGen6FlowControlBuilder::SetImmediate(*flow, 0, isBreak ? m_Flow.BreakJIP() : m_Flow.ContinueJIP());
    if (Succeeded(result))
    {
        // The label is read at the time of the exit, so it belongs to the innermost block that
        // pushed one; inside a switch a break therefore finds the label pushed by the switch.
        result = CGen6FlowControlBuilder::SetImmediate(*flow, 1, isBreak ? GetBreakLabel() : GetContinueLabel());
    }
    if (!Succeeded(result))
    {
        flow->Release();
        return result;
    }
    return CGen6FlowControlBuilder::Append(flow, list);
}

// Handles if, breakc, continuec and the end of a do loop, each testing one operand for zero or
// non-zero. A predicate operand is read as a flag; another operand is compared with 0, inside the
// flow instruction for if and the loop end, and by a separate compare for breakc and continuec.
RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeUnaryFlowControlInstruction(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    const unsigned int test = instruction.GetHeader().GetTest();
    if (!IsTest(test))
    {
        return RETVAL_FAILURE;
    }
    // A flag is set for non-zero, so a test for zero reads it inverted.
    const bool inverse = test == kTestZero;
    const unsigned int opcode = instruction.GetOpcode();
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(0);
    const bool flagForm = token.GetFile() == SHADER_FILE_PREDICATE;
    const uint32_t swizzle = token.GetSwizzle().Value;
    // A do loop that continued loads its condition after the continue label, where the vertices that
    // continued wait: loaded before it, their condition would be a stale one.
    const bool labelsFirst = opcode == SHADER_OPCODE_ENDDO && EndAfterContinue();
    RETVAL result = RETVAL_SUCCESS;
    // In this case the kind pop and the end labels are done here, and the loop-end branch below
    // skips them; doing both would pop twice and place the labels twice.
    if (labelsFirst)
    {
        m_Flow.KindPop();
        result = m_Flow.LoopEndLabels(list);
    }
    if (Succeeded(result))
    {
        result = flagForm ? LoadPredicateSourceRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, list)
                          : LoadSourceRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, g_cInitShaderWriteMask,
                                               list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    const bool conditionalJump = opcode == SHADER_OPCODE_CONTINUEC || opcode == SHADER_OPCODE_BREAKC;
    // After this check the default branch of the switch below can only mean SHADER_OPCODE_ENDDO.
    if (opcode != SHADER_OPCODE_IF && !conditionalJump && opcode != SHADER_OPCODE_ENDDO)
    {
        return RETVAL_FAILURE;
    }
    // LoopExitOnFlag only reads a flag, so an operand in an ordinary register first has to be
    // turned into one.
    if (!flagForm && conditionalJump)
    {
        // Where the operand is not zero, into the predicate flag.
        CGen4CPComparisonInstruction* compare = nullptr;
        result = CGen4CPComparisonInstruction::Create(GetPlatform(), GEN4_CPIL_ICMP, GetExecutionSize(), compare);
        if (!Succeeded(result))
        {
            return result;
        }
        FlagDst(*compare) = F(0);
        SetSource(*compare, 0, S(0, 0), swizzle, token.GetNegate(), token.GetAbsolute());
        // Source 1 becomes the immediate 0. The compare is not in the list yet, so a failure has
        // to release it.
        result = compare->ConvertRegSourceToImmediate(1, 0, 0);
        if (!Succeeded(result))
        {
            compare->Release();
            return result;
        }
        // The compare is NE for both tests, and the exit's inverse flag makes the difference: with
        // a test for zero, an operand of 0 leaves the flag clear and the inverted reading takes
        // the exit.
        compare->SetComparison(SHADER_COMPARISON_NE);
        result = AddToList(compare, list);
        if (!Succeeded(result))
        {
            return result;
        }
    }
    // An if enters its block where the test holds, while a do loop goes back where it fails. For a
    // test for zero and an operand of 5, EQ is false and skips the if, and NE is true and repeats
    // the loop.
    const SHADER_COMPARISON holds = test == kTestZero ? SHADER_COMPARISON_EQ : SHADER_COMPARISON_NE;
    const SHADER_COMPARISON fails = test == kTestZero ? SHADER_COMPARISON_NE : SHADER_COMPARISON_EQ;
    switch (opcode)
    {
    case SHADER_OPCODE_IF:
        result = m_Flow.KindPush(CGen6FlowControlBuilder::kKindIf);
        if (!Succeeded(result))
        {
            return result;
        }
        // The flag form returns before the label push below; CreateIf_FInstruction leaves that to
        // the flow builder, and a push here as well would not match it.
        if (flagForm)
        {
            return CreateIf_FInstruction(token.GetSwizzle(), inverse, list);
        }
        result = PushOneJIPLabel();
        return Succeeded(result) ? AppendCompareFlow(GEN4_COMMONIL_IF_D_CMP_IMM, S(0, 0), swizzle, token.GetNegate(),
                                                     token.GetAbsolute(), holds, 0, GetJIPLabel(), list)
                                 : result;
    case SHADER_OPCODE_CONTINUEC:
    case SHADER_OPCODE_BREAKC:
        return LoopExitOnFlag(opcode == SHADER_OPCODE_BREAKC, swizzle, inverse, list);
    default: // the end of a loop with a test
    {
        // A loop without a continue before its end gets its labels here, after the operand load;
        // no channel can have skipped that load.
        if (!labelsFirst)
        {
            m_Flow.KindPop();
            result = m_Flow.LoopEndLabels(list);
        }
        if (!Succeeded(result))
        {
            return result;
        }
        if (flagForm)
        {
            CGen6CommonFlowControlInstruction* flow = nullptr;
            result = m_Flow.NewFlow(GEN4_COMMONIL_ENDLOOP_F, flow);
            if (!Succeeded(result))
            {
                return result;
            }
            // The loop goes back where the test does not hold.
            CGen6FlowControlBuilder::SetFlagSource(*flow, F(0), swizzle, !inverse);
            // The loop end has a single target, the loop label at the top of the body.
            result = CGen6FlowControlBuilder::SetImmediate(*flow, 0, GetLoopLabel());
            // The comma expression releases the instruction and still yields the failed result.
            result = Succeeded(result) ? CGen6FlowControlBuilder::Append(flow, list) : (flow->Release(), result);
        }
        else
        {
            result = AppendCompareFlow(GEN4_COMMONIL_ENDLOOP_D_CMP_IMM, S(0, 0), swizzle, token.GetNegate(),
                                       token.GetAbsolute(), fails, 0, GetLoopLabel(), list);
        }
        // Closing comes last, after the jump back is in the list, because GetLoopLabel above still
        // has to name this loop.
        return Succeeded(result) ? m_Flow.LoopEndClose(list) : result;
    }
    }
}

// Handles the two-operand compares. The three ifs compare inside the flow instruction and differ
// only in its opcode: float, signed or unsigned. The compared break has to go through a flag,
// because its flow instruction reads a flag and not two registers.
RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeBinaryFlowControlInstruction(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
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
    const SHADER_COMPARISON comparison = SHADER_COMPARISON(instruction.GetHeader().GetComparison());
    // Source j's modifiers, unless the integer-source workaround has applied them in the load.
    const auto modifiers = [&](unsigned int j, bool& negate, bool& absolute) {
        // Applying a modifier a second time would undo a negation: -3 already loaded as 3 would be
        // turned back into -3.
        const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(j);
        const bool applied = IsIntegerSourceWorkaroundRequired(instruction, j);
        negate = !applied && token.GetNegate();
        absolute = !applied && token.GetAbsolute();
    };
    // A break opens no block, so this path pushes neither a kind nor a label and returns before
    // the if code below.
    if (opcode == SHADER_OPCODE_BREAK_CMP)
    {
        CGen4CPComparisonInstruction* compare = nullptr;
        result = CGen4CPComparisonInstruction::Create(GetPlatform(), GEN4_CPIL_FCMP, GetExecutionSize(), compare);
        if (!Succeeded(result))
        {
            return result;
        }
        FlagDst(*compare) = F(0);
        for (unsigned int j = 0; j < 2; ++j)
        {
            bool negate = false;
            bool absolute = false;
            modifiers(j, negate, absolute);
            SetSource(*compare, j, S(j, 0), instruction.GetSourceRegister(j).GetSwizzle().Value, negate, absolute);
        }
        compare->SetComparison(comparison);
        result = AddToList(compare, list);
        CGen6CommonFlowControlInstruction* flow = nullptr;
        if (Succeeded(result))
        {
            result = m_Flow.NewFlow(GEN4_COMMONIL_BREAK_F, flow);
        }
        if (!Succeeded(result))
        {
            return result;
        }
        // The operands' swizzles were used up in the compare, so the flag is read component for
        // component.
        CGen6FlowControlBuilder::SetFlagSource(*flow, F(0), kIdentity, false);
        result = CGen6FlowControlBuilder::SetImmediate(*flow, 0, m_Flow.BreakJIP());
        if (Succeeded(result))
        {
            result = CGen6FlowControlBuilder::SetImmediate(*flow, 1, GetBreakLabel());
        }
        return Succeeded(result) ? CGen6FlowControlBuilder::Append(flow, list) : (flow->Release(), result);
    }
    GEN4_COMMONIL_OPCODE ifOpcode = GEN4_COMMONIL_IF_F_CMP_REG;
    switch (opcode)
    {
    case SHADER_OPCODE_IF_CMP: break;
    case SHADER_OPCODE_IF_ICMP: ifOpcode = GEN4_COMMONIL_IF_D_CMP_REG; break;
    case SHADER_OPCODE_IF_UCMP: ifOpcode = GEN4_COMMONIL_IF_UD_CMP_REG; break;
    default: return RETVAL_FAILURE;
    }
    // Kind, label and instruction are made in this order so that a failure in one stops the next;
    // the label has to exist before GetJIPLabel is read below.
    result = m_Flow.KindPush(CGen6FlowControlBuilder::kKindIf);
    if (Succeeded(result))
    {
        result = PushOneJIPLabel();
    }
    CGen6CommonFlowControlInstruction* flow = nullptr;
    if (Succeeded(result))
    {
        result = m_Flow.NewFlow(ifOpcode, flow);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    for (unsigned int j = 0; j < 2; ++j)
    {
        bool negate = false;
        bool absolute = false;
        modifiers(j, negate, absolute);
        const uint32_t reg = S(j, 0);
        CGen6FlowControlBuilder::SetRegisterSource(*flow, j, &reg, instruction.GetSourceRegister(j).GetSwizzle().Value,
                                                   negate, absolute);
    }
    flow->SetComparison(comparison);
    // Both operands are registers, so the label takes immediate 0.
    result = CGen6FlowControlBuilder::SetImmediate(*flow, 0, GetJIPLabel());
    return Succeeded(result) ? CGen6FlowControlBuilder::Append(flow, list) : (flow->Release(), result);
}

// Emits the start value ahead of the loop, then the loop label, then the limit and the test. The
// jump back from the end of the loop lands on the label, so the start value is set once while the
// limit is read again on each pass.
RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeForFlowControlInstruction(
    const CShaderInstruction& forInstruction, CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    RETVAL result = m_Flow.KindPush(CGen6FlowControlBuilder::kKindLoop);
    if (Succeeded(result))
    {
        // The move below writes only the masked components, so the others in D(0) have to come
        // from this load.
        result = LoadDestinationRegister(init, forInstruction, 0, list);
    }
    const uint32_t mask = WriteMask(forInstruction);
    // One component is the counter even if the mask names several. The step in the end handler
    // derives the same one from the same mask; if the two differed, the test would watch a value
    // that the step does not advance.
    const uint32_t variable = HighestComponentSwizzle(mask & kAll);
    if (Succeeded(result))
    {
        result = LoadSourceRegister(init, forInstruction, 0, g_cInitShaderWriteMask, list);
    }
    CGen4CPALUInstruction* start = nullptr;
    if (Succeeded(result))
    {
        result = NewWideALU(GEN4_CPIL_FMOV, start);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // The start value with its modifiers: the loop variable holds what the test compares.
    const SShaderSourceRegisterToken& first = forInstruction.GetSourceRegister(0);
    for (unsigned int p = 0; p < DstSize(*start, 0); ++p)
    {
        Dst(*start, 0, p) = D(0, p);
        Src(*start, 0, p) = S(0, p);
    }
    start->m_pWriteMask[start->RegDest(0)] = mask;
    start->m_pSwizzle[start->RegSource(0)] = first.GetSwizzle().Value;
    start->SetSourceNegate(0, first.GetNegate());
    start->SetSourceAbsolute(0, first.GetAbsolute());
    result = AddToList(start, list);
    if (Succeeded(result))
    {
        // The body reads the loop variable from its own register, so the start value has to be
        // stored before the loop opens.
        result = StoreDestinationRegister(init, forInstruction, 0, list, g_cInitShaderWriteMask);
    }
    if (Succeeded(result))
    {
        // The loop and JIP labels are pushed before the loop label is placed, since GetLoopLabel
        // must return this loop's id and not that of an enclosing one.
        result = PushLoopLabels();
    }
    if (Succeeded(result))
    {
        result = PushOneJIPLabel();
    }
    if (Succeeded(result))
    {
        result = CreateLabelInstruction(GetLoopLabel(), list);
    }
    if (Succeeded(result))
    {
        result = LoadSourceRegister(init, forInstruction, 1, g_cInitShaderWriteMask, list);
    }
    CGen6CommonFlowControlInstruction* test = nullptr;
    if (Succeeded(result))
    {
        result = m_Flow.NewFlow(GEN4_COMMONIL_LOOP_D_CMP_REG, test);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    const SShaderSourceRegisterToken& limit = forInstruction.GetSourceRegister(1);
    // The counter is taken from D(0, 0) without a reload: the start move leaves it there on entry,
    // and the add in the end handler leaves it there before jumping back.
    const uint32_t counter = D(0, 0);
    const uint32_t bound = S(1, 0);
    CGen6FlowControlBuilder::SetRegisterSource(*test, 0, &counter, variable, false, false);
    CGen6FlowControlBuilder::SetRegisterSource(*test, 1, &bound, limit.GetSwizzle().Value, limit.GetNegate(),
                                               limit.GetAbsolute());
    // Channels stay in while the counter is below the limit and otherwise go to the break label.
    // From 0 to a limit of 3 in steps of 1, the body sees 0, 1 and 2; with a start equal to the
    // limit it does not run.
    test->SetComparison(SHADER_COMPARISON_LT);
    result = CGen6FlowControlBuilder::SetImmediate(*test, 0, GetBreakLabel());
    return Succeeded(result) ? CGen6FlowControlBuilder::Append(test, list) : (test->Release(), result);
}

// Works from the opening for instruction, which holds the variable, mask and step; the end
// instruction itself is not used.
RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeEndForFlowControlInstruction(
    const CShaderInstruction&, const CShaderInstruction& forInstruction, CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    m_Flow.KindPop();
    const uint32_t mask = WriteMask(forInstruction);
    // The end labels come before the step so that channels that continued join in here and advance
    // too. Placed after it, a continue would skip the step and the counter would stay where it
    // was.
    RETVAL result = m_Flow.LoopEndLabels(list);
    if (Succeeded(result))
    {
        // The body may have used D(0) for its own results, so the variable is loaded again before
        // it is stepped.
        result = LoadDestinationRegister(init, forInstruction, 0, list);
    }
    if (Succeeded(result))
    {
        result = LoadSourceRegister(init, forInstruction, 2, g_cInitShaderWriteMask, list);
    }
    CGen4CPALUInstruction* step = nullptr;
    if (Succeeded(result))
    {
        result = NewWideALU(GEN4_CPIL_IADD, step);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    const SShaderSourceRegisterToken& by = forInstruction.GetSourceRegister(2);
    for (unsigned int p = 0; p < DstSize(*step, 0); ++p)
    {
        Dst(*step, 0, p) = D(0, p);
        // The counter is both source and destination and takes no modifiers; those of the step
        // operand apply to source 1 only, so a negated step counts down.
        Src(*step, 0, p) = D(0, p);
        Src(*step, 1, p) = S(2, p);
    }
    step->m_pWriteMask[step->RegDest(0)] = mask;
    // A mask of 2 (y) gives 0x55: the add reads y, writes y, and the test at the top reads y as
    // well.
    step->m_pSwizzle[step->RegSource(0)] = HighestComponentSwizzle(mask & kAll);
    step->m_pSwizzle[step->RegSource(1)] = by.GetSwizzle().Value;
    step->SetSourceNegate(1, by.GetNegate());
    step->SetSourceAbsolute(1, by.GetAbsolute());
    result = AddToList(step, list);
    if (Succeeded(result))
    {
        // Stores the stepped value for the body's next pass; the test itself reads it straight
        // from D(0).
        result = StoreDestinationRegister(init, forInstruction, 0, list, g_cInitShaderWriteMask);
    }
    CGen6CommonFlowControlInstruction* back = nullptr;
    if (Succeeded(result))
    {
        result = m_Flow.NewFlow(GEN4_COMMONIL_ENDLOOP, back);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // The jump back is unconditional, as the decision to leave is made by the test at the loop
    // label.
    result = CGen6FlowControlBuilder::SetImmediate(*back, 0, GetLoopLabel());
    result = Succeeded(result) ? CGen6FlowControlBuilder::Append(back, list) : (back->Release(), result);
    return Succeeded(result) ? m_Flow.LoopEndClose(list) : result;
}

// Loads the operand ahead of the loop label, so the jump back does not pass this load again. The
// end handler therefore has to repeat it before jumping, or the test would go on seeing the value
// from the first entry.
RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeWhileFlowControlInstruction(
    const CShaderInstruction& whileInstruction, CGen4LIRInstructionList* list)
{
    RETVAL result = m_Flow.KindPush(CGen6FlowControlBuilder::kKindLoop);
    if (Succeeded(result))
    {
        result = PushLoopLabels();
    }
    if (Succeeded(result))
    {
        result = PushOneJIPLabel();
    }
    const SShaderSourceRegisterToken& token = whileInstruction.GetSourceRegister(0);
    const bool flagForm = token.GetFile() == SHADER_FILE_PREDICATE;
    if (Succeeded(result))
    {
        result = flagForm
                     ? LoadPredicateSourceRegister(g_cInitGen4LIRInstructionFlags, whileInstruction, 0, list)
                     : LoadSourceRegister(g_cInitGen4LIRInstructionFlags, whileInstruction, 0, g_cInitShaderWriteMask,
                                          list);
    }
    if (Succeeded(result))
    {
        result = CreateLabelInstruction(GetLoopLabel(), list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // The test is read from the opening instruction; the end handler does not need it, since it
    // only jumps back.
    const unsigned int test = whileInstruction.GetHeader().GetTest();
    // Either form refuses another test rather than opening a loop without a condition.
    if (!IsTest(test))
    {
        return RETVAL_FAILURE;
    }
    if (flagForm)
    {
        CGen6CommonFlowControlInstruction* flow = nullptr;
        result = m_Flow.NewFlow(GEN4_COMMONIL_LOOP_F, flow);
        if (!Succeeded(result))
        {
            return result;
        }
        // A while runs as long as its test holds, so a test for zero reads the flag inverted, the
        // opposite of the loop end with a test, which repeats where the test fails.
        CGen6FlowControlBuilder::SetFlagSource(*flow, F(0), token.GetSwizzle().Value, test == kTestZero);
        result = CGen6FlowControlBuilder::SetImmediate(*flow, 0, GetBreakLabel());
        return Succeeded(result) ? CGen6FlowControlBuilder::Append(flow, list) : (flow->Release(), result);
    }
    // Same rule as in the flag form: testing for non-zero, an operand of 4 enters the body and 0
    // goes to the break label.
    return AppendCompareFlow(GEN4_COMMONIL_LOOP_D_CMP_IMM, S(0, 0), token.GetSwizzle().Value, token.GetNegate(),
                             token.GetAbsolute(), test == kTestZero ? SHADER_COMPARISON_EQ : SHADER_COMPARISON_NE, 0,
                             GetBreakLabel(), list);
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeEndWhileFlowControlInstruction(
    const CShaderInstruction&, const CShaderInstruction& whileInstruction, CGen4LIRInstructionList* list)
{
    // The labels are placed before the reload so that channels that continued also fetch the new
    // operand.
    m_Flow.KindPop();
    RETVAL result = m_Flow.LoopEndLabels(list);
    // The loop-start test reads the operand again at the loop label.
    if (Succeeded(result))
    {
        // Has to choose between flag and register exactly as the opening handler did, because the
        // test at the top reads whichever place that handler picked.
        result = whileInstruction.GetSourceRegister(0).GetFile() == SHADER_FILE_PREDICATE
                     ? LoadPredicateSourceRegister(g_cInitGen4LIRInstructionFlags, whileInstruction, 0, list)
                     : LoadSourceRegister(g_cInitGen4LIRInstructionFlags, whileInstruction, 0, g_cInitShaderWriteMask,
                                          list);
    }
    CGen6CommonFlowControlInstruction* back = nullptr;
    if (Succeeded(result))
    {
        result = m_Flow.NewFlow(GEN4_COMMONIL_ENDLOOP, back);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    result = CGen6FlowControlBuilder::SetImmediate(*back, 0, GetLoopLabel());
    result = Succeeded(result) ? CGen6FlowControlBuilder::Append(back, list) : (back->Release(), result);
    return Succeeded(result) ? m_Flow.LoopEndClose(list) : result;
}

// Copies the selector into registers of its own and opens a record that the cases, the default and
// the end share through the flow builder.
RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeSwitchFlowControlInstruction(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    RETVAL result = m_Flow.KindPush(CGen6FlowControlBuilder::kKindIf);
    if (Succeeded(result))
    {
        result = LoadSourceRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, g_cInitShaderWriteMask, list);
    }
    CGen4CPALUInstruction* copy = nullptr;
    if (Succeeded(result))
    {
        result = NewWideALU(GEN4_CPIL_IMOV, copy);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    CGen6SwitchData* record = nullptr;
    // The copy exists but is not in the list yet, so it has to be released if no record can be
    // opened.
    result = m_Flow.OpenSwitch(record);
    if (!Succeeded(result))
    {
        copy->Release();
        return result;
    }
    const SShaderSourceRegisterToken& selector = instruction.GetSourceRegister(0);
    for (unsigned int p = 0; p < DstSize(*copy, 0) && p < 2; ++p)
    {
        // The operand registers are loaded anew by later instructions, so the selector would be
        // lost by the time a second case is compared; fresh registers keep it for the whole
        // switch.
        record->m_SelectorCopyRegisters[p] = m_Flow.FreshRegister();
        Dst(*copy, 0, p) = record->m_SelectorCopyRegisters[p];
        Src(*copy, 0, p) = S(0, p);
    }
    // Swizzle and modifiers are applied in this copy, so the copied value can be compared with the
    // case values as it stands.
    copy->m_pSwizzle[copy->RegSource(0)] = selector.GetSwizzle().Value;
    copy->SetSourceNegate(0, selector.GetNegate());
    copy->SetSourceAbsolute(0, selector.GetAbsolute());
    result = AddToList(copy, list);
    if (Succeeded(result))
    {
        // A switch pushes a JIP label and a break label but no continue label, because it can be
        // left by a break yet has no next pass of its own.
        result = PushOneJIPLabel();
    }
    if (Succeeded(result))
    {
        result = PushOneBreakLabel();
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // The guard starts at 1, and the end handler's callback writes 0 to the same register through
    // the record. It is a single register whatever the execution width.
    record->m_DefaultGuardRegisters[0] = m_Flow.FreshRegister();
    return EmitMoveImmediate(g_cInitGen4LIRInstructionFlags, false, record->m_DefaultGuardRegisters[0], 1, kAll, list);
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeCaseFlowControlInstruction(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    // The case value is the first component of the instruction's immediate operand; the selector
    // does not appear here, as the flow builder holds the record.
    return m_Flow.Case(instruction.GetSourceImmediateValue(0, 0), list);
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeDefaultFlowControlInstruction(const CShaderInstruction&,
                                                                                      CGen4LIRInstructionList* list)
{
    return m_Flow.Default(list);
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeEndSwitchFlowControlInstruction(
    const CShaderInstruction&, CGen4LIRInstructionList* list)
{
    // The move that clears the guard is passed as a callback, so the flow builder decides when to
    // emit it and into which list. It therefore writes to the list it is given, not to the one
    // captured by the outer call.
    return m_Flow.EndSwitch(list, [this](const CGen6SwitchData& record, CGen4LIRInstructionList* into) {
        return EmitMoveImmediate(g_cInitGen4LIRInstructionFlags, false, record.m_DefaultGuardRegisters[0], 0, kAll,
                                 into);
    });
}

} // namespace GHAL3D

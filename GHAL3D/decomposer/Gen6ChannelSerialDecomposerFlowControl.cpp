// CGen6_0ChannelSerialShaderDecomposer: object, label forwarding, the instruction-pointer flow
// control of render core 8 on dispatch half 0, and the pixel discards per dispatch half.
#include "GHAL3D/decomposer/Gen6ChannelSerialShaderDecomposer.h"

#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"

namespace GHAL3D
{

namespace
{

// The two values of an instruction's test field that the unary forms here accept. IsTest is the
// gate: 0, 3 or any larger value is refused by the caller with RETVAL_FAILURE instead of being
// read as one of these two.
constexpr unsigned int kTestZero = 1;
constexpr unsigned int kTestNonZero = 2;
// Binary 11 10 01 00: with two bits per component, x in the lowest pair, x selects 0, y 1, z 2 and
// w 3, so a source keeps its component order.
constexpr uint32_t kIdentity = 0xE4;
// Stands in for an absent register group, so that the Set helpers can index the result of Group
// without a null check. It has two entries because an operand takes at most two registers.
const uint32_t kNoRegisters[2] = {0, 0};

bool IsTest(unsigned int test)
{
    return test == kTestZero || test == kTestNonZero;
}

// The component that the x selector of a source's swizzle names.
unsigned int XSelector(const SShaderSourceRegisterToken& token)
{
    // The x selector sits in the lowest two bits: a swizzle value of 0xE4 gives 0, 0xE5 gives 1
    // and 0xE6 gives 2. The result is in 0 to 3, so it can be used directly as a component index.
    return token.GetSwizzle().Value & 3u;
}

} // namespace

// The last base argument is 2 only when a symbol table is given and it holds two registers per
// channel. A null table, or any other count, gives 1. The test for null has to stay ahead of the
// member read.
CGen6_0ChannelSerialShaderDecomposer::CGen6_0ChannelSerialShaderDecomposer(
    const void* globalData, PLATFORM_STR platform, unsigned int executionSize, CGen4ShaderDecomposer* parent,
    const CGen4ChannelSerialShaderSymbolTable* symbolTable)
    : TGen6ChannelFlowSlots(globalData, platform, executionSize, parent, symbolTable, false,
                            symbolTable != nullptr && symbolTable->m_RegistersPerChannel == 2 ? 2 : 1)
{
}

CGen6_0ChannelSerialShaderDecomposer::~CGen6_0ChannelSerialShaderDecomposer() {}

RETVAL CGen6_0ChannelSerialShaderDecomposer::Initialize()
{
    return CGen5_75ChannelSerialShaderDecomposer::Initialize();
}

// Hands back a move that the caller owns until it passes it to Append. The callers in this class
// release the instruction themselves if a step before Append fails, and do not touch it
// afterwards, even if Append itself fails.
RETVAL CGen6_0ChannelSerialShaderDecomposer::CreateMoveInstruction(GEN4_CSIL_OPCODE opcode, unsigned int executionSize,
                                                                   unsigned int registersPerOperand,
                                                                   CGen4CSALUInstruction*& out)
{
    return CGen4CSALUInstruction::Create(GetPlatform(), opcode, executionSize, registersPerOperand, false, out);
}

// Helpers.

const uint32_t* CGen6_0ChannelSerialShaderDecomposer::Group(const SPassRegisters& group, unsigned int half) const
{
    // Yields the registers of one dispatch half, or two zeros when the half is out of range or was
    // not filled in. The result is never null, but no more than two entries may be read through
    // it.
    return half < 2 && group.pass[half] != nullptr ? group.pass[half] : kNoRegisters;
}

// Looks up flag register k for a dispatch half and gives 0 if there is no symbol table or an index
// is out of range. Flag 0 takes compare results and loop conditions; the predicated discards keep
// their predicate in flag 1, so that both are live together.
uint32_t CGen6_0ChannelSerialShaderDecomposer::Flag(unsigned int k, unsigned int half) const
{
    const CGen4ChannelSerialShaderSymbolTable* table = GetChannelSerialSymbolTable();
    return table != nullptr && k < 3 && half < 2 ? table->m_FlagRegisters[k][half] : 0;
}

// Spreads a register group over the consecutive slots of one register source. With a first slot of
// 3 and a size of 2, regs[0] goes to slot 3 and regs[1] to slot 4. The operand's own size sets the
// count, so regs must have at least that many entries.
void CGen6_0ChannelSerialShaderDecomposer::SetGroupSource(CGen4LIRInstruction& i, unsigned int source,
                                                          const uint32_t* regs)
{
    // Register sources are numbered apart from the operands as a whole, so the number is
    // translated before it indexes the size and first-slot arrays.
    const unsigned int operand = i.RegSource(source);
    for (unsigned int r = 0; r < i.m_pSourceSize[operand]; ++r)
    {
        i.m_pSourceSlots[i.m_pSourceFirstSlot[operand] + r] = regs[r];
    }
}

// The destination counterpart of SetGroupSource, with the same demand: regs must hold as many
// entries as the destination operand has registers.
void CGen6_0ChannelSerialShaderDecomposer::SetGroupDest(CGen4LIRInstruction& i, unsigned int destination,
                                                        const uint32_t* regs)
{
    const unsigned int operand = i.RegDest(destination);
    for (unsigned int r = 0; r < i.m_pDestSize[operand]; ++r)
    {
        i.m_pDestSlots[i.m_pDestFirstSlot[operand] + r] = regs[r];
    }
}

// Builds a flow instruction that compares a register with an immediate and carries its own jump
// target, so no flag register is used. The if, the while test and the end of a do loop share it
// and differ in opcode, comparison and label. The modifiers act on the register, not on the value.
RETVAL CGen6_0ChannelSerialShaderDecomposer::AppendCompareFlow(GEN4_COMMONIL_OPCODE opcode, const uint32_t* regs,
                                                               bool negate, bool absolute,
                                                               SHADER_COMPARISON comparison, uint32_t value,
                                                               unsigned int label, CGen4LIRInstructionList* list)
{
    CGen6CommonFlowControlInstruction* flow = nullptr;
    RETVAL result = m_Flow.NewFlow(opcode, flow);
    if (!Succeeded(result))
    {
        return result;
    }
    CGen6FlowControlBuilder::SetRegisterSource(*flow, 0, regs, kIdentity, negate, absolute);
    flow->SetComparison(comparison);
    // Immediate 0 is the compared value and immediate 1 the label. The register-against-register
    // forms have no compared value, so there the label is immediate 0.
    result = CGen6FlowControlBuilder::SetImmediate(*flow, 0, value);
    if (Succeeded(result))
    {
        result = CGen6FlowControlBuilder::SetImmediate(*flow, 1, label);
    }
    // The comma expression releases the unappended instruction and still yields the failing
    // result. On the success path Append takes the instruction over, so nothing is released here
    // afterwards.
    return Succeeded(result) ? CGen6FlowControlBuilder::Append(flow, list) : (flow->Release(), result);
}

// Writes one constant to a whole register group. The switch code uses it for the default guard: 1
// when the switch opens and 0 from the callback that EndSwitch is given.
RETVAL CGen6_0ChannelSerialShaderDecomposer::AppendMoveImmediate(const uint32_t* regs, uint32_t value,
                                                                 CGen4LIRInstructionList* list)
{
    CGen4CSALUInstruction* move = nullptr;
    RETVAL result = CreateMoveInstruction(GEN4_CSIL_MOV_I, GetExecutionSize(), m_Flow.OperandSize(), move);
    if (!Succeeded(result))
    {
        return result;
    }
    SetGroupDest(*move, 0, regs);
    result = CGen6FlowControlBuilder::SetImmediate(*move, 0, value);
    return Succeeded(result) ? CGen6FlowControlBuilder::Append(move, list) : (move->Release(), result);
}

// Builders.

RETVAL CGen6_0ChannelSerialShaderDecomposer::CreateIf_FInstruction(unsigned int half, bool inverse,
                                                                   CGen4LIRInstructionList* list)
{
    // Tests flag 0 of the given half, which must have been loaded before the call. The kind stack
    // is left alone here: the caller has pushed the if already.
    return m_Flow.If_F(Flag(0, half), kIdentity, inverse, list);
}

RETVAL CGen6_0ChannelSerialShaderDecomposer::CreateEndifInstruction(CGen4LIRInstructionList* list)
{
    return m_Flow.EndIf(list);
}

// The IR flow control.

RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeSimpleFlowControlInstruction(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    switch (instruction.GetOpcode())
    {
    case SHADER_OPCODE_ELSE:
        return m_Flow.Else(list);
    case SHADER_OPCODE_ENDIF:
        // Undoes the kKindIf pushed when the if was opened. An else leaves the kind stack
        // untouched, because the block is still the same if.
        m_Flow.KindPop();
        return CreateEndifInstruction(list);
    case SHADER_OPCODE_LOOP:
    case 126:
        // The kind is pushed before the loop is opened, and if that fails no loop is emitted. The
        // matching pop is in the loop's end, which differs by loop form: ENDLOOP below, or the
        // ENDDO, end-for and end-while paths.
        result = m_Flow.KindPush(CGen6FlowControlBuilder::kKindLoop);
        return Succeeded(result) ? m_Flow.Loop(list) : result;
    case SHADER_OPCODE_ENDLOOP:
        m_Flow.KindPop();
        return m_Flow.EndLoop(list);
    case SHADER_OPCODE_CONTINUE:
    case SHADER_OPCODE_BREAK:
    {
        const bool isBreak = instruction.GetOpcode() == SHADER_OPCODE_BREAK;
        // A predicated loop exit leaves the loop only where its predicate holds: the predicate's
        // component into flag 0, then the exit on that flag.
        if (instruction.GetHeader().IsPredicated())
        {
            result = LoadPredicateRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, 0, list);
            return Succeeded(result)
                       ? LoopExitOnFlag(isBreak, instruction.GetPredicateRegister().GetNegate(), list)
                       : result;
        }
        // Without a predicate the jump applies to the pixels running at this point, so neither a
        // flag nor a compare is needed.
        return isBreak ? m_Flow.Break(list) : m_Flow.Continue(list);
    }
    case SHADER_OPCODE_CALL:
    case 117:
    case SHADER_OPCODE_RET:
        return m_Flow.Function(instruction, list);
    default:
        return RETVAL_FAILURE;
    }
}

// Emits a break or continue for the pixels whose flag 0 of half 0 is set, or clear when inverse is
// true. The flag must already be written by the code before it: a loaded predicate, or the compare
// against zero in the unary path.
RETVAL CGen6_0ChannelSerialShaderDecomposer::LoopExitOnFlag(bool isBreak, bool inverse, CGen4LIRInstructionList* list)
{
    CGen6CommonFlowControlInstruction* flow = nullptr;
    RETVAL result = m_Flow.NewFlow(isBreak ? GEN4_COMMONIL_BREAK_F : GEN4_COMMONIL_CONTINUE_F, flow);
    if (!Succeeded(result))
    {
        return result;
    }
    CGen6FlowControlBuilder::SetFlagSource(*flow, Flag(0, 0), kIdentity, inverse);
    // Two targets are needed: immediate 0 is the JIP that the flow builder works out for this kind
    // of jump, and immediate 1 is the enclosing loop's own break or continue label. Both pairs are
    // picked by isBreak and must stay matched.
    result = CGen6FlowControlBuilder::SetImmediate(*flow, 0, isBreak ? m_Flow.BreakJIP() : m_Flow.ContinueJIP());
    if (Succeeded(result))
    {
        result = CGen6FlowControlBuilder::SetImmediate(*flow, 1, isBreak ? GetBreakLabel() : GetContinueLabel());
    }
    return Succeeded(result) ? CGen6FlowControlBuilder::Append(flow, list) : (flow->Release(), result);
}

// Handles the instructions that test one operand against zero: if, conditional break, conditional
// continue and the end of a do loop. An operand from the predicate file is used as a flag; any
// other is loaded into registers and compared. The operand is loaded first, except where a do loop
// needs its end labels ahead of the load.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeUnaryFlowControlInstruction(const CShaderInstruction& instruction,
                                                                                  CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const unsigned int test = instruction.GetHeader().GetTest();
    // Checked before anything is emitted, so an unknown test leaves both the list and the kind
    // stack as they were.
    if (!IsTest(test))
    {
        return RETVAL_FAILURE;
    }
    const bool inverse = test == kTestZero;
    const unsigned int opcode = instruction.GetOpcode();
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(0);
    const bool flagForm = token.GetFile() == SHADER_FILE_PREDICATE;
    // A do loop that continued loads its condition after the continue label, where the pixels that
    // continued wait: loaded before it, their condition would be a stale one.
    const bool labelsFirst = opcode == SHADER_OPCODE_ENDDO && m_EndAfterContinue;
    RETVAL result = RETVAL_SUCCESS;
    if (labelsFirst)
    {
        // Pops the loop's kind before its end labels are emitted, the same order as in the other
        // loop ends. The default case below skips this pair when it was done here, so that it runs
        // once for a loop.
        m_Flow.KindPop();
        result = m_Flow.LoopEndLabels(list);
    }
    if (Succeeded(result))
    {
        result = flagForm ? LoadPredicateSourceRegister(init, instruction, 0, 0, list)
                          : LoadSourceRegister(init, instruction, 0, 0, list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    const bool conditionalJump = opcode == SHADER_OPCODE_CONTINUEC || opcode == SHADER_OPCODE_BREAKC;
    if (opcode != SHADER_OPCODE_IF && !conditionalJump && opcode != SHADER_OPCODE_ENDDO)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t* s0 = Group(SourceSlot(0, 0), 0);
    // The conditional jumps are emitted as flag forms only, so a register operand is first turned
    // into a flag. The compare is NE whatever the test, and inverse handles the zero test: an
    // operand of 0 leaves the flag clear, and a break on zero then exits because it reads the flag
    // inverted.
    if (!flagForm && conditionalJump)
    {
        // Where the operand is not zero, into flag 0 of half 0.
        CGen4CSComparisonInstruction* compare = nullptr;
        result = CGen4CSComparisonInstruction::Create(GetPlatform(), GEN4_CSIL_CMP_D, GetExecutionSize(),
                                                      m_Flow.OperandSize(), compare);
        if (!Succeeded(result))
        {
            return result;
        }
        // A flag takes a single slot whatever the operand size is, so it is written directly and
        // not through SetGroupDest.
        compare->m_pDestSlots[compare->m_pDestFirstSlot[0]] = Flag(0, 0);
        SetGroupSource(*compare, 0, s0);
        compare->SetSourceNegate(0, token.GetNegate());
        compare->SetSourceAbsolute(0, token.GetAbsolute());
        // Turns source 1 into the constant 0. Until Append is reached the compare is still owned
        // here, hence the release on failure.
        result = compare->ConvertRegSourceToImmediate(1, 0, 0);
        if (!Succeeded(result))
        {
            compare->Release();
            return result;
        }
        compare->SetComparison(SHADER_COMPARISON_NE);
        result = CGen6FlowControlBuilder::Append(compare, list);
        if (!Succeeded(result))
        {
            return result;
        }
    }
    switch (opcode)
    {
    case SHADER_OPCODE_IF:
        result = m_Flow.KindPush(CGen6FlowControlBuilder::kKindIf);
        if (!Succeeded(result))
        {
            return result;
        }
        // The flag form goes straight to the flow builder. The compare form pushes its JIP label
        // first, because GetJIPLabel has to name this if when it is passed as the target.
        if (flagForm)
        {
            return CreateIf_FInstruction(0, inverse, list);
        }
        result = PushOneJIPLabel();
        // The comparison states when the body is entered: a test for zero becomes EQ, so an
        // operand of 0 runs the body and an operand of 5 jumps on.
        return Succeeded(result) ? AppendCompareFlow(GEN4_COMMONIL_IF_D_CMP_IMM, s0, token.GetNegate(),
                                                     token.GetAbsolute(),
                                                     inverse ? SHADER_COMPARISON_EQ : SHADER_COMPARISON_NE, 0,
                                                     GetJIPLabel(), list)
                                 : result;
    case SHADER_OPCODE_CONTINUEC:
    case SHADER_OPCODE_BREAKC:
        return LoopExitOnFlag(opcode == SHADER_OPCODE_BREAKC, inverse, list);
    default: // the end of a loop with a test
    {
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
            // With a test for non-zero, inverse is false and the flag is read inverted: a pixel
            // whose flag is clear goes round again, and one whose flag is set leaves.
            CGen6CommonFlowControlInstruction* flow = nullptr;
            result = m_Flow.NewFlow(GEN4_COMMONIL_ENDLOOP_F, flow);
            if (!Succeeded(result))
            {
                return result;
            }
            // The loop goes back where the test does not hold.
            CGen6FlowControlBuilder::SetFlagSource(*flow, Flag(0, 0), kIdentity, !inverse);
            result = CGen6FlowControlBuilder::SetImmediate(*flow, 0, GetLoopLabel());
            result = Succeeded(result) ? CGen6FlowControlBuilder::Append(flow, list) : (flow->Release(), result);
        }
        else
        {
            // The comparisons are the reverse of those used for the if, since this instruction
            // states when to go back. A loop that ends on zero goes back on NE: an operand of 3
            // repeats, an operand of 0 leaves.
            result = AppendCompareFlow(GEN4_COMMONIL_ENDLOOP_D_CMP_IMM, s0, token.GetNegate(), token.GetAbsolute(),
                                       inverse ? SHADER_COMPARISON_NE : SHADER_COMPARISON_EQ, 0, GetLoopLabel(),
                                       list);
        }
        // Closing comes after the jump back, which still needs this loop's label from
        // GetLoopLabel.
        return Succeeded(result) ? m_Flow.LoopEndClose(list) : result;
    }
    }
}

// Handles the instructions that compare two operands. An if carries the comparison in the flow
// instruction itself, while a break needs a separate compare into flag 0 and then a jump on that
// flag. The operands are loaded before the opcode is examined, so a refused opcode leaves those
// loads in the list.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeBinaryFlowControlInstruction(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    RETVAL result = LoadSourceRegister(init, instruction, 0, 0, list);
    if (Succeeded(result))
    {
        result = LoadSourceRegister(init, instruction, 1, 0, list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    const unsigned int opcode = instruction.GetOpcode();
    const SHADER_COMPARISON comparison = SHADER_COMPARISON(instruction.GetHeader().GetComparison());
    // Source j's modifiers on LIR source j, unless the integer-source workaround applied them.
    const auto modify = [&](CGen4LIRInstruction& i) {
        // Both modifiers are written in either case, as false when the workaround has dealt with
        // them. Otherwise they would act twice: a 5 already negated to -5 would come back as 5.
        for (unsigned int j = 0; j < 2; ++j)
        {
            const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(j);
            const bool applied = IsIntegerSourceWorkaroundRequired(instruction, j);
            i.SetSourceNegate(j, !applied && token.GetNegate());
            i.SetSourceAbsolute(j, !applied && token.GetAbsolute());
        }
    };
    const uint32_t* s0 = Group(SourceSlot(0, 0), 0);
    const uint32_t* s1 = Group(SourceSlot(1, 0), 0);
    if (opcode == SHADER_OPCODE_BREAK_CMP)
    {
        // This break compares as float. The integer variants exist only for the ifs below.
        CGen4CSComparisonInstruction* compare = nullptr;
        result = CGen4CSComparisonInstruction::Create(GetPlatform(), GEN4_CSIL_CMP_F, GetExecutionSize(),
                                                      m_Flow.OperandSize(), compare);
        if (!Succeeded(result))
        {
            return result;
        }
        compare->m_pDestSlots[compare->m_pDestFirstSlot[0]] = Flag(0, 0);
        SetGroupSource(*compare, 0, s0);
        SetGroupSource(*compare, 1, s1);
        modify(*compare);
        compare->SetComparison(comparison);
        result = CGen6FlowControlBuilder::Append(compare, list);
        CGen6CommonFlowControlInstruction* flow = nullptr;
        if (Succeeded(result))
        {
            result = m_Flow.NewFlow(GEN4_COMMONIL_BREAK_F, flow);
        }
        if (!Succeeded(result))
        {
            return result;
        }
        // The flag is read as it is, because the instruction's comparison already says when to
        // leave. From here on the steps match LoopExitOnFlag for an uninverted break, so a change
        // to one belongs in the other too.
        CGen6FlowControlBuilder::SetFlagSource(*flow, Flag(0, 0), kIdentity, false);
        result = CGen6FlowControlBuilder::SetImmediate(*flow, 0, m_Flow.BreakJIP());
        if (Succeeded(result))
        {
            result = CGen6FlowControlBuilder::SetImmediate(*flow, 1, GetBreakLabel());
        }
        return Succeeded(result) ? CGen6FlowControlBuilder::Append(flow, list) : (flow->Release(), result);
    }
    // The opcode fixes how the same bits are compared. For 0xFFFFFFFF less than 1, the signed form
    // sees -1 and holds, while the unsigned form sees the largest value and does not.
    GEN4_COMMONIL_OPCODE ifOpcode = GEN4_COMMONIL_IF_F_CMP_REG;
    switch (opcode)
    {
    case SHADER_OPCODE_IF_CMP: break;
    case SHADER_OPCODE_IF_ICMP: ifOpcode = GEN4_COMMONIL_IF_D_CMP_REG; break;
    case SHADER_OPCODE_IF_UCMP: ifOpcode = GEN4_COMMONIL_IF_UD_CMP_REG; break;
    default: return RETVAL_FAILURE;
    }
    // Kind first, then the label, then the instruction: GetJIPLabel below must return the label
    // pushed for this if, and the later endif pops the kind.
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
    // The modifiers passed here are placeholders; modify sets the real ones right after, so it
    // must stay behind these two calls.
    CGen6FlowControlBuilder::SetRegisterSource(*flow, 0, s0, kIdentity, false, false);
    CGen6FlowControlBuilder::SetRegisterSource(*flow, 1, s1, kIdentity, false, false);
    modify(*flow);
    flow->SetComparison(comparison);
    result = CGen6FlowControlBuilder::SetImmediate(*flow, 0, GetJIPLabel());
    return Succeeded(result) ? CGen6FlowControlBuilder::Append(flow, list) : (flow->Release(), result);
}

// Opens a counted loop: the start value goes to each written component once, then the loop label
// follows, and after it the limit is loaded and tested. What stands before the label runs once;
// what stands after it runs on each pass. The step is added by
// DecomposeEndForFlowControlInstruction.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeForFlowControlInstruction(const CShaderInstruction& forInstruction,
                                                                                CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    RETVAL result = m_Flow.KindPush(CGen6FlowControlBuilder::kKindLoop);
    if (Succeeded(result))
    {
        result = LoadSourceRegister(init, forInstruction, 0, 0, list);
    }
    // Bit c of the mask stands for component c, so a mask of 5 makes x and z loop variables. They
    // get the same start and the same step, which is why testing one of them is enough.
    const uint32_t mask = forInstruction.GetDestinationRegister(0).GetWriteMask();
    const SShaderSourceRegisterToken& start = forInstruction.GetSourceRegister(0);
    const bool modified = start.GetNegate() || start.GetAbsolute();
    const uint32_t* s0 = Group(SourceSlot(0, 0), 0);
    const unsigned int n = m_Flow.OperandSize();
    for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
    {
        if ((mask & (1u << c)) == 0)
        {
            continue;
        }
        const uint32_t* d = Group(DestinationSlot(0, c), 0);
        // A start value without modifiers is copied register for register. Negate or absolute
        // needs the move below, which can carry them on its source.
        if (!modified)
        {
            CGen4CommonDataMovementInstruction* copy = nullptr;
            result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_COPYREG,
                                                                GetExecutionSize(), n, copy);
            if (Succeeded(result))
            {
                SetGroupDest(*copy, 0, d);
                SetGroupSource(*copy, 0, s0);
                result = CGen6FlowControlBuilder::Append(copy, list);
            }
            continue;
        }
        CGen4CSALUInstruction* move = nullptr;
        result = CreateMoveInstruction(GEN4_CSIL_MOV_F, GetExecutionSize(), n, move);
        if (Succeeded(result))
        {
            SetGroupDest(*move, 0, d);
            SetGroupSource(*move, 0, s0);
            move->SetSourceNegate(0, start.GetNegate());
            move->SetSourceAbsolute(0, start.GetAbsolute());
            result = CGen6FlowControlBuilder::Append(move, list);
        }
    }
    // Stores the variable back so that the loop body can read it as an ordinary register. The
    // slots keep the value too, and the test below reads it from there.
    for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
    {
        if ((mask & (1u << c)) != 0)
        {
            result = StoreDestinationRegister(init, forInstruction, 0, c, c, list);
        }
    }
    if (Succeeded(result))
    {
        // The labels must be pushed before the label instruction, which asks GetLoopLabel for the
        // one just made.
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
        // Loaded after the loop label, so a limit that the body changes is seen by the next test.
        result = LoadSourceRegister(init, forInstruction, 1, 0, list);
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
    // Finds the lowest written component: a mask of 12 gives 2. The search stops at 3, so the
    // index stays in range even for an empty mask.
    unsigned int lowest = 0;
    while (lowest < 3 && (mask & (1u << lowest)) == 0)
    {
        ++lowest;
    }
    // The loop variable as stored: the start's modifiers are in it already.
    const SShaderSourceRegisterToken& limit = forInstruction.GetSourceRegister(1);
    CGen6FlowControlBuilder::SetRegisterSource(*test, 0, Group(DestinationSlot(0, lowest), 0), kIdentity, false,
                                               false);
    CGen6FlowControlBuilder::SetRegisterSource(*test, 1, Group(SourceSlot(1, 0), 0), kIdentity, limit.GetNegate(),
                                               limit.GetAbsolute());
    // The body runs while the variable is less than the limit. A start of 0, a limit of 3 and a
    // step of 1 give passes for 0, 1 and 2; at 3 the pixel goes to the break label.
    test->SetComparison(SHADER_COMPARISON_LT);
    result = CGen6FlowControlBuilder::SetImmediate(*test, 0, GetBreakLabel());
    return Succeeded(result) ? CGen6FlowControlBuilder::Append(test, list) : (test->Release(), result);
}

// Closes a counted loop: end labels, variable plus step, store, jump back. It works from the for
// instruction, which holds the mask and the step, so its own instruction is not looked at.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeEndForFlowControlInstruction(
    const CShaderInstruction&, const CShaderInstruction& forInstruction, CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    m_Flow.KindPop();
    const uint32_t mask = forInstruction.GetDestinationRegister(0).GetWriteMask();
    // The end labels come before the step, so that pixels which continued take part in the
    // addition. Placed after it, those pixels would go round with an unchanged variable.
    RETVAL result = m_Flow.LoopEndLabels(list);
    for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
    {
        // Reads the variable back from its register, because the body may have written it or
        // reused the slots since the loop began.
        if ((mask & (1u << c)) != 0)
        {
            result = LoadDestinationRegister(init, forInstruction, 0, c, list);
        }
    }
    if (Succeeded(result))
    {
        result = LoadSourceRegister(init, forInstruction, 2, 0, list);
    }
    const SShaderSourceRegisterToken& step = forInstruction.GetSourceRegister(2);
    for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
    {
        if ((mask & (1u << c)) == 0)
        {
            continue;
        }
        CGen4CSALUInstruction* add = nullptr;
        result = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_ADD_D, GetExecutionSize(),
                                               m_Flow.OperandSize(), false, add);
        if (Succeeded(result))
        {
            // The same group is destination and first source, so the variable is updated in place.
            // The modifiers belong to the step alone: a variable of 5 and a negated step of 2 give
            // 3.
            const uint32_t* d = Group(DestinationSlot(0, c), 0);
            SetGroupDest(*add, 0, d);
            SetGroupSource(*add, 0, d);
            SetGroupSource(*add, 1, Group(SourceSlot(2, 0), 0));
            add->SetSourceNegate(1, step.GetNegate());
            add->SetSourceAbsolute(1, step.GetAbsolute());
            result = CGen6FlowControlBuilder::Append(add, list);
        }
    }
    for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
    {
        if ((mask & (1u << c)) != 0)
        {
            // Without this store the sum would exist only in the slots, and the body would read
            // the old value on its next pass.
            result = StoreDestinationRegister(init, forInstruction, 0, c, c, list);
        }
    }
    CGen6CommonFlowControlInstruction* back = nullptr;
    if (Succeeded(result))
    {
        // The jump back has no condition; the test behind the loop label decides whether another
        // pass runs.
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

// Opens a loop tested at its start. The operand is loaded ahead of the loop label, so the label
// leads straight to the test, and DecomposeEndWhileFlowControlInstruction has to load the operand
// again before it jumps back.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeWhileFlowControlInstruction(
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
    // Only the component named by the x selector is tested. The same index must be used for the
    // load, for the slot read by the test and for the reload at the loop's end; a selector of 2
    // means source slot component 2 in each.
    const unsigned int c = XSelector(token);
    if (Succeeded(result))
    {
        result = LoadSourceRegister(g_cInitGen4LIRInstructionFlags, whileInstruction, 0, c, list);
    }
    if (Succeeded(result))
    {
        result = CreateLabelInstruction(GetLoopLabel(), list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    const unsigned int test = whileInstruction.GetHeader().GetTest();
    // Another test is refused rather than a loop opened without a condition.
    if (!IsTest(test))
    {
        return RETVAL_FAILURE;
    }
    // The test here says when to stay in the loop: a test for zero becomes EQ and runs the body
    // while the operand is 0. At the end of a do loop the same test says when to leave, so the two
    // mappings are opposite.
    return AppendCompareFlow(GEN4_COMMONIL_LOOP_D_CMP_IMM, Group(SourceSlot(0, c), 0), token.GetNegate(),
                             token.GetAbsolute(), test == kTestZero ? SHADER_COMPARISON_EQ : SHADER_COMPARISON_NE, 0,
                             GetBreakLabel(), list);
}

RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeEndWhileFlowControlInstruction(
    const CShaderInstruction&, const CShaderInstruction& whileInstruction, CGen4LIRInstructionList* list)
{
    // As in the other loop ends, the labels come ahead of the reload, so pixels that continued
    // also get a fresh operand. Loaded earlier, they would be tested on the value from before.
    m_Flow.KindPop();
    RETVAL result = m_Flow.LoopEndLabels(list);
    // The loop-start test reads the operand again at the loop label.
    if (Succeeded(result))
    {
        result = LoadSourceRegister(g_cInitGen4LIRInstructionFlags, whileInstruction, 0,
                                    XSelector(whileInstruction.GetSourceRegister(0)), list);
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

// Opens a switch: the selector is copied to registers of its own, the labels for the cases are
// pushed and the default guard is set to 1. The record from OpenSwitch keeps both register groups
// for the cases, the default and the end of the switch.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeSwitchFlowControlInstruction(const CShaderInstruction& instruction,
                                                                                   CGen4LIRInstructionList* list)
{
    const SShaderSourceRegisterToken& selector = instruction.GetSourceRegister(0);
    const unsigned int c = XSelector(selector);
    RETVAL result = m_Flow.KindPush(CGen6FlowControlBuilder::kKindIf);
    if (Succeeded(result))
    {
        result = LoadSourceRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, c, list);
    }
    CGen4CSALUInstruction* copy = nullptr;
    if (Succeeded(result))
    {
        result = CreateMoveInstruction(GEN4_CSIL_MOV_D, GetExecutionSize(), m_Flow.OperandSize(), copy);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    CGen6SwitchData* record = nullptr;
    result = m_Flow.OpenSwitch(record);
    if (!Succeeded(result))
    {
        // The move was created before the record and is in no list yet, so it has to be released
        // here.
        copy->Release();
        return result;
    }
    // Fresh registers keep the selector's value for the later cases even if a case body overwrites
    // the register it came from. One is taken per register of the operand, so two for a
    // double-width group.
    for (unsigned int r = 0; r < m_Flow.OperandSize(); ++r)
    {
        record->m_SelectorCopyRegisters[r] = m_Flow.FreshRegister();
    }
    SetGroupDest(*copy, 0, record->m_SelectorCopyRegisters);
    SetGroupSource(*copy, 0, Group(SourceSlot(0, c), 0));
    // The modifiers are applied in the copy, so whoever reads the copied selector must not apply
    // them again.
    copy->SetSourceNegate(0, selector.GetNegate());
    copy->SetSourceAbsolute(0, selector.GetAbsolute());
    result = CGen6FlowControlBuilder::Append(copy, list);
    if (Succeeded(result))
    {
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
    // The guard is a group as wide as the selector copy, since AppendMoveImmediate writes a full
    // operand.
    for (unsigned int r = 0; r < m_Flow.OperandSize(); ++r)
    {
        record->m_DefaultGuardRegisters[r] = m_Flow.FreshRegister();
    }
    return AppendMoveImmediate(record->m_DefaultGuardRegisters, 1, list);
}

RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeCaseFlowControlInstruction(const CShaderInstruction& instruction,
                                                                                 CGen4LIRInstructionList* list)
{
    // The case value is an immediate in the instruction, so no source is loaded. The selector
    // comes from the record made when the switch was opened.
    return m_Flow.Case(instruction.GetSourceImmediateValue(0, 0), list);
}

RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeDefaultFlowControlInstruction(const CShaderInstruction&,
                                                                                    CGen4LIRInstructionList* list)
{
    return m_Flow.Default(list);
}

RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeEndSwitchFlowControlInstruction(const CShaderInstruction&,
                                                                                      CGen4LIRInstructionList* list)
{
    // EndSwitch decides where the guard is cleared and calls back with the record and the list to
    // append to. The callback exists because the move is built by this class and not by the flow
    // builder.
    return m_Flow.EndSwitch(list, [this](const CGen6SwitchData& record, CGen4LIRInstructionList* into) {
        return AppendMoveImmediate(record.m_DefaultGuardRegisters, 0, into);
    });
}

// Discards.

RETVAL CGen6_0ChannelSerialShaderDecomposer::AppendDiscardCompare(GEN4_CSIL_OPCODE opcode,
                                                                  const CShaderInstruction& instruction,
                                                                  unsigned int half, bool unary, bool withMask,
                                                                  CGen4LIRInstructionList* list)
{
    // Emits the compare of a discard for one dispatch half, with its result in flag 0 of that
    // half. For an unpredicated discard the opcode is a discard form that also takes the dispatch
    // mask; for a predicated one it is a plain compare, and AppendPredicatedKill acts on the flag
    // afterwards.
    CGen4CSComparisonInstruction* compare = nullptr;
    RETVAL result = CGen4CSComparisonInstruction::Create(GetPlatform(), opcode, GetExecutionSize(),
                                                         m_Flow.OperandSize(), compare);
    if (!Succeeded(result))
    {
        return result;
    }
    // The second half of a dispatch run in two passes needs its own channel group: size 16 and
    // half 1 give 2, while half 0 gives 0. Above 16 channels the control stays 0.
    compare->m_QuarterControl = half == 1 && GetExecutionSize() <= 16 ? 2 : 0;
    compare->m_pDestSlots[compare->m_pDestFirstSlot[0]] = Flag(0, half);
    SetGroupSource(*compare, 0, Group(SourceSlot(0, 0), half));
    if (unary)
    {
        result = compare->ConvertRegSourceToImmediate(1, 0, 0);
        if (!Succeeded(result))
        {
            compare->Release();
            return result;
        }
    }
    else
    {
        SetGroupSource(*compare, 1, Group(SourceSlot(1, 0), half));
    }
    if (withMask)
    {
        const CGen4ChannelSerialShaderSymbolTable* table = GetChannelSerialSymbolTable();
        // The mask register is found through the pass that belongs to this payload half. The bit
        // mask keeps the index at 0 or 1, and without a symbol table the register is 0.
        const uint32_t mask = table != nullptr ? table->m_DispatchRegisters[table->GetPassForPayload(half) & 1] : 0;
        // The mask is the last register source. Its index is taken only now, after source 1 may
        // have become an immediate. One value is passed, so this operand must be one register
        // wide.
        SetGroupSource(*compare, compare->m_RegSourceCount - 1, &mask);
    }
    // With one operand, source 1 is the constant 0 and has no token to take modifiers from.
    const unsigned int sources = unary ? 1 : 2;
    for (unsigned int j = 0; j < sources; ++j)
    {
        const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(j);
        const bool applied = IsIntegerSourceWorkaroundRequired(instruction, j);
        compare->SetSourceNegate(j, !applied && token.GetNegate());
        compare->SetSourceAbsolute(j, !applied && token.GetAbsolute());
    }
    const unsigned int test = instruction.GetHeader().GetTest();
    // A unary discard maps its test to EQ or NE against 0. A binary one takes the header's
    // comparison by cast, which relies on the caller having refused values above 6.
    compare->SetComparison(unary ? (test == kTestZero ? SHADER_COMPARISON_EQ : SHADER_COMPARISON_NE)
                                 : SHADER_COMPARISON(instruction.GetHeader().GetComparison()));
    return CGen6FlowControlBuilder::Append(compare, list);
}

// Emits the pixel kill for one half of a predicated discard. It reads flag 0 with the compare
// result and flag 1 with the predicate, so both must be written for this half beforehand.
RETVAL CGen6_0ChannelSerialShaderDecomposer::AppendPredicatedKill(const CShaderInstruction& instruction,
                                                                  unsigned int half, CGen4LIRInstructionList* list)
{
    CGen4CSComparisonInstruction* kill = nullptr;
    const RETVAL result = CGen4CSComparisonInstruction::Create(GetPlatform(), GEN4_CSIL_DISCARD_KILLPIX_PREDICATED,
                                                               GetExecutionSize(), m_Flow.OperandSize(), kill);
    if (!Succeeded(result))
    {
        return result;
    }
    kill->m_QuarterControl = half == 1 && GetExecutionSize() <= 16 ? 2 : 0;
    const CGen4ChannelSerialShaderSymbolTable* table = GetChannelSerialSymbolTable();
    const uint32_t mask = table != nullptr ? table->m_DispatchRegisters[table->GetPassForPayload(half) & 1] : 0;
    SetGroupSource(*kill, 0, &mask);
    kill->m_pDestSlots[kill->m_pDestFirstSlot[kill->RegDest(0)]] = Group(DestinationSlot(0, 0), half)[0];
    // The flags are operands 0 and 1 of the instruction, addressed directly. The dispatch mask
    // above is register source 0 and goes through RegSource, so the two numberings must not be
    // mixed.
    kill->m_pSourceSlots[kill->m_pSourceFirstSlot[0]] = Flag(0, half);
    kill->m_pSourceSlots[kill->m_pSourceFirstSlot[1]] = Flag(1, half);
    // A negated predicate is handled by inverting it in the kill; the flag itself was loaded as it
    // stands.
    kill->SetPredicateInverse(instruction.GetPredicateRegister().GetNegate());
    return CGen6FlowControlBuilder::Append(kill, list);
}

RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeBinaryDiscardInstruction(const CShaderInstruction& instruction,
                                                                               CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    RETVAL result = LoadSourceRegister(init, instruction, 0, 0, list);
    if (Succeeded(result))
    {
        result = LoadSourceRegister(init, instruction, 1, 0, list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // Refuses a comparison beyond 6 before AppendDiscardCompare casts it to the enumeration. The
    // two loads above are in the list by then.
    if (instruction.GetHeader().GetComparison() > 6)
    {
        return RETVAL_FAILURE;
    }
    const bool predicated = instruction.GetHeader().IsPredicated();
    GEN4_CSIL_OPCODE opcode = GEN4_CSIL_CMP_F;
    switch (instruction.GetOpcode())
    {
    // The type follows the instruction: float, signed or unsigned. A predicate picks the plain
    // compare, since the discard must then wait until the predicate has been taken into account as
    // well.
    case SHADER_OPCODE_DISCARD_CMP: opcode = predicated ? GEN4_CSIL_CMP_F : GEN4_CSIL_DISCARD_CMP_F; break;
    case SHADER_OPCODE_DISCARD_ICMP: opcode = predicated ? GEN4_CSIL_CMP_D : GEN4_CSIL_DISCARD_CMP_D; break;
    case SHADER_OPCODE_DISCARD_UCMP: opcode = predicated ? GEN4_CSIL_CMP_UD : GEN4_CSIL_DISCARD_CMP_UD; break;
    default: return RETVAL_FAILURE;
    }
    if (predicated)
    {
        // The predicate goes to flag 1, because the compares that follow overwrite flag 0.
        result = LoadPredicateRegister(init, instruction, 1, 0, list);
    }
    // The compares for both halves come first and the kills after them. The mask is requested only
    // without a predicate; otherwise the kill supplies it.
    for (unsigned int h = 0; h < PassCount() && Succeeded(result); ++h)
    {
        result = AppendDiscardCompare(opcode, instruction, h, false, !predicated, list);
    }
    for (unsigned int h = 0; predicated && h < PassCount() && Succeeded(result); ++h)
    {
        result = AppendPredicatedKill(instruction, h, list);
    }
    return result;
}

// Discards on one operand tested against zero, with the same two routes as the binary form: a
// single discard compare per half, or a compare and a predicated kill.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeUnaryDiscardInstruction(const CShaderInstruction& instruction,
                                                                              CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    RETVAL result = LoadSourceRegister(init, instruction, 0, 0, list);
    if (!Succeeded(result))
    {
        return result;
    }
    if (!IsTest(instruction.GetHeader().GetTest()) || instruction.GetOpcode() != SHADER_OPCODE_DISCARD)
    {
        return RETVAL_FAILURE;
    }
    const bool predicated = instruction.GetHeader().IsPredicated();
    if (predicated)
    {
        result = LoadPredicateRegister(init, instruction, 1, 0, list);
    }
    // Unsigned is enough here, since the operand is only checked for being equal or unequal to 0.
    const GEN4_CSIL_OPCODE opcode = predicated ? GEN4_CSIL_CMP_UD : GEN4_CSIL_DISCARD_CMP_UD;
    for (unsigned int h = 0; h < PassCount() && Succeeded(result); ++h)
    {
        result = AppendDiscardCompare(opcode, instruction, h, true, !predicated, list);
    }
    // The predicated test is part of the loop condition, so an unpredicated discard emits no kill
    // at all. A failed compare above also ends it before the first kill.
    for (unsigned int h = 0; predicated && h < PassCount() && Succeeded(result); ++h)
    {
        result = AppendPredicatedKill(instruction, h, list);
    }
    return result;
}

} // namespace GHAL3D

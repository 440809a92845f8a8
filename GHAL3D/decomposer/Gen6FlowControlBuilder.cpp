// CGen6FlowControlBuilder: the label protocol of instruction-pointer flow control, the switch walk
// and the subroutine instructions of the generation 6 channel decomposers.
#include "GHAL3D/decomposer/Gen6FlowControlBuilder.h"

#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CommonFunctionInstruction.h"
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFunctionInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"

#include <initializer_list>

namespace GHAL3D
{

// Turns structured flow control into jump instructions plus label instructions that mark their
// targets. The label ids live on stacks of the owning decomposer: an opening method pushes one,
// jumps name the top one, and the closing method places and pops it, so open and close calls must
// nest. m_Kinds tells whether a loop is the innermost construct, which picks the first target of a
// break or continue. A switch keeps its state in a CGen6SwitchData record on m_Switches. Its
// default body is first emitted where it stands, then moved behind the cases and wrapped in a
// guarding IF.
CGen6FlowControlBuilder::CGen6FlowControlBuilder(CGen4ShaderDecomposer& owner, bool channelParallel,
                                                 unsigned int operandSize)
    : m_Owner(owner), m_bChannelParallel(channelParallel), m_OperandSize(operandSize)
{
}

// A record still open belongs to a compilation that failed; it goes with the decomposer.
CGen6FlowControlBuilder::~CGen6FlowControlBuilder()
{
    while (!m_Switches.IsEmpty())
    {
        CGen6SwitchData* record = m_Switches.Top();
        m_Switches.Pop();
        // Only records that PopSwitch has not handed out are still on the stack, so none is
        // deleted twice.
        CGen6SwitchData::Delete(record);
    }
}

// Const for the caller, although NewRegister advances the table's counter, hence the const_cast.
// Without a symbol table the result is 0.
uint32_t CGen6FlowControlBuilder::FreshRegister() const
{
    // The table's counters number the registers of the whole compilation.
    auto* table = const_cast<CGen4ShaderSymbolTable*>(m_Owner.GetSymbolTable());
    return table != nullptr ? table->NewRegister() : 0;
}

// The kind stack runs parallel to the label stacks but is not touched by If_F, Loop or their
// closing methods. Whoever opens a construct pushes its kind and must match it with KindPop, or
// BreakJIP and ContinueJIP pick the wrong label.
RETVAL CGen6FlowControlBuilder::KindPush(unsigned int kind)
{
    return m_Kinds.Push(kind) ? RETVAL_SUCCESS : RETVAL_FAILURE;
}

void CGen6FlowControlBuilder::KindPop()
{
    m_Kinds.Pop();
}

// A loop's break jumps, once no channel runs, to the continue label: a for loop's increment lies
// between it and the loop end, and a channel that continued waits there.
unsigned int CGen6FlowControlBuilder::BreakJIP() const
{
    return !m_Kinds.IsEmpty() && m_Kinds.Top() == kKindLoop ? m_Owner.GetContinueLabel() : m_Owner.GetJIPLabel();
}

// Directly in a loop body both targets of a continue are the continue label. Inside a nested
// construct the first target is that construct's own JIP label, so channels still waiting there
// are not jumped over, while the second stays the continue label.
unsigned int CGen6FlowControlBuilder::ContinueJIP() const
{
    return !m_Kinds.IsEmpty() && m_Kinds.Top() == kKindLoop ? m_Owner.GetContinueLabel() : m_Owner.GetJIPLabel();
}

// The operand size matters only to the channel-serial form; the channel-parallel form is created
// without it.
RETVAL CGen6FlowControlBuilder::NewFlow(GEN4_COMMONIL_OPCODE opcode, CGen6CommonFlowControlInstruction*& out) const
{
    const PLATFORM_STR& platform = m_Owner.GetPlatform();
    const unsigned int size = m_Owner.GetExecutionSize();
    return m_bChannelParallel ? CGen6CommonFlowControlInstruction::CreateCP(platform, opcode, size, out)
                              : CGen6CommonFlowControlInstruction::CreateCS(platform, opcode, size, m_OperandSize, out);
}

// Copies as many registers as the operand holds, so `regs` must supply at least m_pSourceSize
// entries. RegSource translates the register source number into the operand index that the slot
// and swizzle arrays use, whereas the modifier setters take the source number itself.
void CGen6FlowControlBuilder::SetRegisterSource(CGen6CommonFlowControlInstruction& flow, unsigned int source,
                                                const uint32_t* regs, uint32_t swizzle, bool negate, bool absolute)
{
    const unsigned int operand = flow.RegSource(source);
    for (unsigned int r = 0; r < flow.m_pSourceSize[operand]; ++r)
    {
        flow.m_pSourceSlots[flow.m_pSourceFirstSlot[operand] + r] = regs[r];
    }
    flow.m_pSwizzle[operand] = swizzle;
    flow.SetSourceNegate(source, negate);
    flow.SetSourceAbsolute(source, absolute);
}

// The flag is operand 0 and takes a single slot. `inverse` makes the instruction act on the
// channels whose flag is clear.
void CGen6FlowControlBuilder::SetFlagSource(CGen6CommonFlowControlInstruction& flow, uint32_t flag, uint32_t swizzle,
                                            bool inverse)
{
    flow.m_pSourceSlots[flow.m_pSourceFirstSlot[0]] = flag;
    flow.m_pSwizzle[0] = swizzle;
    flow.SetPredicateInverse(inverse);
}

// Stores the value and also marks immediate k as present in m_ImmediateSources. The bit set is
// grown on demand: for k = 1 it needs at least 2 bits.
RETVAL CGen6FlowControlBuilder::SetImmediate(CGen4LIRInstruction& instruction, unsigned int k, uint32_t value)
{
    if (k >= instruction.m_ImmediateCount)
    {
        return RETVAL_FAILURE;
    }
    instruction.m_pImmediates[k] = value;
    if (instruction.m_ImmediateSources.GetSize() <= k)
    {
        instruction.m_ImmediateSources.Create(k + 1);
        // Create returns no status here, so the size is read again to detect a failed allocation.
        if (instruction.m_ImmediateSources.GetSize() <= k)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    instruction.m_ImmediateSources.Set(k);
    return RETVAL_SUCCESS;
}

// Takes the instruction over from the caller: with no list it is released here, so callers do not
// release it after this call.
RETVAL CGen6FlowControlBuilder::Append(CGen4LIRInstruction* instruction, CGen4LIRInstructionList* list)
{
    if (list == nullptr)
    {
        instruction->Release();
        return RETVAL_FAILURE;
    }
    return list->AddInstruction(instruction);
}

// Builds the label without appending it, which lets Case hold back a label until its CASE
// instruction is in the list. The id goes into immediate 0.
RETVAL CGen6FlowControlBuilder::MakeLabel(unsigned int label, CGen4LIRInstruction*& out) const
{
    out = nullptr;
    CGen4LabelInstruction* made = nullptr;
    const RETVAL result = CGen4LabelInstruction::Create(m_Owner.GetPlatform(), made);
    if (!Succeeded(result))
    {
        return result;
    }
    const RETVAL marked = SetImmediate(*made, 0, label);
    if (!Succeeded(marked))
    {
        made->Release();
        return marked;
    }
    out = made;
    return RETVAL_SUCCESS;
}

RETVAL CGen6FlowControlBuilder::PlaceLabel(unsigned int label, CGen4LIRInstructionList* list) const
{
    CGen4LIRInstruction* made = nullptr;
    const RETVAL result = MakeLabel(label, made);
    return Succeeded(result) ? Append(made, list) : result;
}

namespace
{

// A flow instruction whose immediates are the given labels (or values), appended.
RETVAL FinishFlow(CGen6CommonFlowControlInstruction* flow, std::initializer_list<uint32_t> immediates,
                  CGen4LIRInstructionList* list)
{
    unsigned int k = 0;
    for (uint32_t value : immediates)
    {
        const RETVAL result = CGen6FlowControlBuilder::SetImmediate(*flow, k++, value);
        if (!Succeeded(result))
        {
            flow->Release();
            return result;
        }
    }
    return CGen6FlowControlBuilder::Append(flow, list);
}

} // namespace

// The label pushed here stays open as the IF's target until Else or EndIf places it.
RETVAL CGen6FlowControlBuilder::If_F(uint32_t flag, uint32_t swizzle, bool inverse, CGen4LIRInstructionList* list)
{
    RETVAL result = m_Owner.PushOneJIPLabel();
    CGen6CommonFlowControlInstruction* flow = nullptr;
    if (Succeeded(result))
    {
        result = NewFlow(GEN4_COMMONIL_IF_F, flow);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    SetFlagSource(*flow, flag, swizzle, inverse);
    return FinishFlow(flow, {m_Owner.GetJIPLabel()}, list);
}

// The IF's label is swapped for a new one, which the ELSE names and EndIf places later. With L1
// from the IF and L2 new, the list reads IF L1, then-part, ELSE L2, L1, else-part, L2, ENDIF.
RETVAL CGen6FlowControlBuilder::Else(CGen4LIRInstructionList* list)
{
    const unsigned int old = m_Owner.GetJIPLabel();
    RETVAL result = m_Owner.PopOneJIPLabel();
    if (Succeeded(result))
    {
        result = m_Owner.PushOneJIPLabel();
    }
    CGen6CommonFlowControlInstruction* flow = nullptr;
    if (Succeeded(result))
    {
        result = NewFlow(GEN4_COMMONIL_ELSE, flow);
    }
    if (Succeeded(result))
    {
        result = FinishFlow(flow, {m_Owner.GetJIPLabel()}, list);
    }
    // The old label goes after the ELSE, so channels that failed the IF land in the else-part and
    // do not execute the ELSE's jump.
    return Succeeded(result) ? PlaceLabel(old, list) : result;
}

// The construct's label is placed before the ENDIF, so jumping channels still execute it. The pop
// comes before the ENDIF is finished because the ENDIF must name the label of the enclosing
// construct, not its own.
RETVAL CGen6FlowControlBuilder::EndIf(CGen4LIRInstructionList* list)
{
    RETVAL result = PlaceLabel(m_Owner.GetJIPLabel(), list);
    if (Succeeded(result))
    {
        result = m_Owner.PopOneJIPLabel();
    }
    CGen6CommonFlowControlInstruction* flow = nullptr;
    if (Succeeded(result))
    {
        result = NewFlow(GEN4_COMMONIL_ENDIF, flow);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // At the outermost level the ENDIF names a label of its own, placed right after it.
    const bool outermost = m_Owner.NoJIPLabel();
    if (outermost)
    {
        result = m_Owner.PushOneJIPLabel();
        if (!Succeeded(result))
        {
            flow->Release();
            return result;
        }
    }
    result = FinishFlow(flow, {m_Owner.GetJIPLabel()}, list);
    if (Succeeded(result) && outermost)
    {
        result = PlaceLabel(m_Owner.GetJIPLabel(), list);
        if (Succeeded(result))
        {
            result = m_Owner.PopOneJIPLabel();
        }
    }
    return result;
}

// Opens the loop labels and, on top, a JIP label for constructs nested in the body. LoopEndClose
// pops them in the reverse order.
RETVAL CGen6FlowControlBuilder::Loop(CGen4LIRInstructionList* list)
{
    RETVAL result = m_Owner.PushLoopLabels();
    if (Succeeded(result))
    {
        result = m_Owner.PushOneJIPLabel();
    }
    CGen6CommonFlowControlInstruction* flow = nullptr;
    if (Succeeded(result))
    {
        result = NewFlow(GEN4_COMMONIL_LOOP, flow);
    }
    if (Succeeded(result))
    {
        result = Append(flow, list);
    }
    // The loop label follows the LOOP instruction, so the jump back from ENDLOOP does not run LOOP
    // again.
    return Succeeded(result) ? PlaceLabel(m_Owner.GetLoopLabel(), list) : result;
}

// Separate from LoopEndClose so that a for loop can emit its increment after these labels and
// before the loop end. The JIP label is the target of inner constructs, such as the ENDIF of an IF
// directly in the body.
RETVAL CGen6FlowControlBuilder::LoopEndLabels(CGen4LIRInstructionList* list)
{
    const RETVAL result = PlaceLabel(m_Owner.GetJIPLabel(), list);
    return Succeeded(result) ? PlaceLabel(m_Owner.GetContinueLabel(), list) : result;
}

// Must run after the loop-end instruction is in the list: the break label marks the first position
// outside the loop.
RETVAL CGen6FlowControlBuilder::LoopEndClose(CGen4LIRInstructionList* list)
{
    RETVAL result = PlaceLabel(m_Owner.GetBreakLabel(), list);
    if (Succeeded(result))
    {
        result = m_Owner.PopOneJIPLabel();
    }
    return Succeeded(result) ? m_Owner.PopLoopLabels() : result;
}

RETVAL CGen6FlowControlBuilder::EndLoop(CGen4LIRInstructionList* list)
{
    RETVAL result = LoopEndLabels(list);
    CGen6CommonFlowControlInstruction* flow = nullptr;
    if (Succeeded(result))
    {
        result = NewFlow(GEN4_COMMONIL_ENDLOOP, flow);
    }
    if (Succeeded(result))
    {
        result = FinishFlow(flow, {m_Owner.GetLoopLabel()}, list);
    }
    return Succeeded(result) ? LoopEndClose(list) : result;
}

// The first target is where execution goes on once no channel is left running, the second is where
// the breaking channels wait. FinishFlow stores them in that order.
RETVAL CGen6FlowControlBuilder::BreakTo(unsigned int jip, unsigned int uip, CGen4LIRInstructionList* list)
{
    CGen6CommonFlowControlInstruction* flow = nullptr;
    const RETVAL result = NewFlow(GEN4_COMMONIL_BREAK, flow);
    return Succeeded(result) ? FinishFlow(flow, {jip, uip}, list) : result;
}

RETVAL CGen6FlowControlBuilder::Break(CGen4LIRInstructionList* list)
{
    return BreakTo(BreakJIP(), m_Owner.GetBreakLabel(), list);
}

RETVAL CGen6FlowControlBuilder::Continue(CGen4LIRInstructionList* list)
{
    CGen6CommonFlowControlInstruction* flow = nullptr;
    const RETVAL result = NewFlow(GEN4_COMMONIL_CONTINUE, flow);
    return Succeeded(result) ? FinishFlow(flow, {ContinueJIP(), m_Owner.GetContinueLabel()}, list) : result;
}

// Channels whose flag is set leave the loop. Both targets are the break label, without the
// BreakJIP choice, so the kind stack has no influence here.
RETVAL CGen6FlowControlBuilder::BreakOnFlag(uint32_t flag, CGen4LIRInstructionList* list)
{
    CGen6CommonFlowControlInstruction* flow = nullptr;
    const RETVAL result = NewFlow(GEN4_COMMONIL_BREAK_F, flow);
    if (!Succeeded(result))
    {
        return result;
    }
    SetFlagSource(*flow, flag, CGen4LIRInstruction::kIdentitySwizzle, false);
    return FinishFlow(flow, {m_Owner.GetBreakLabel(), m_Owner.GetBreakLabel()}, list);
}

// Uses the current JIP label as first target whatever the innermost kind is. `label` counts only
// when useBreakLabel is false.
RETVAL CGen6FlowControlBuilder::BreakOnLabel(unsigned int label, bool useBreakLabel, CGen4LIRInstructionList* list)
{
    return BreakTo(m_Owner.GetJIPLabel(), useBreakLabel ? m_Owner.GetBreakLabel() : label, list);
}

// Lowers a call, a subroutine start (opcode 117, which becomes FUNC) or a return. The call names
// the callee's label in immediate 0; the FUNC gets that same label placed in front of it.
RETVAL CGen6FlowControlBuilder::Function(const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    const unsigned int opcode = instruction.GetOpcode();
    const unsigned int function = instruction.GetLabel();
    // While the main function is being lowered only calls produce code; a function start or return
    // there succeeds and emits nothing.
    if (opcode != SHADER_OPCODE_CALL && m_Owner.DecomposingMainFunction())
    {
        return RETVAL_SUCCESS;
    }
    unsigned int label = 0;
    RETVAL result = RETVAL_SUCCESS;
    // A return finds its way through the saved address, so it needs no function label.
    if (opcode != SHADER_OPCODE_RET)
    {
        result = m_Owner.GetFunctionLabel(function, label);
    }
    if (Succeeded(result) && opcode == 117)
    {
        result = PlaceLabel(label, list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    const GEN4_COMMONIL_OPCODE lir = opcode == SHADER_OPCODE_CALL ? GEN4_COMMONIL_CALL
                                     : opcode == 117              ? GEN4_COMMONIL_FUNC
                                                                  : GEN4_COMMONIL_RET;
    CGen4LIRFunctionInstruction* made = nullptr;
    result = CGen4CommonFunctionInstruction::Create(m_Owner.GetPlatform(), lir, m_Owner.GetExecutionSize(),
                                                    m_OperandSize, function, made);
    if (!Succeeded(result))
    {
        return result;
    }
    // FUNC neither saves nor reads a return address, so it gets no IP operand and no immediate
    // from here.
    if (lir != GEN4_COMMONIL_FUNC)
    {
        // The callee's IP register, or for a return the current function's; else the IP stack.
        const CGen4ShaderSymbolTable* table = m_Owner.GetSymbolTable();
        unsigned int grf = 0;
        unsigned int subregister = 0;
        if (table != nullptr)
        {
            table->GetFunctionIPRegister(lir == GEN4_COMMONIL_CALL ? function : m_Owner.CurrentShaderFunctionNumber(),
                                         grf, subregister);
        }
        const unsigned int stackWords = table != nullptr ? table->m_CallRegisterCount : 0;
        const unsigned int stack = table != nullptr ? table->m_FirstCallRegister : 0;
        // Without an IP register and without an IP stack the address has nowhere to go.
        if (grf == 0 && stackWords == 0)
        {
            made->Release();
            return RETVAL_FAILURE;
        }
        for (unsigned int i = 0; i < made->m_RegSourceCount; ++i)
        {
            const unsigned int operand = made->RegSource(i);
            // With an IP register, each source names that same register. Otherwise the sources
            // walk the IP stack, and the one just past its end steps back by one: for a stack
            // starting at 40, sources 0 and 1 are 40 and 41 with two stack words, but 40 and 40
            // with one.
            made->m_pSourceSlots[made->m_pSourceFirstSlot[operand]] =
                grf != 0 ? grf : (i < stackWords ? stack + i : stack + i - 1);
        }
        // The immediate tells the two forms apart: a subregister number for an IP register,
        // kStackForm for the stack. It is immediate 1 of a call, after the label, and immediate 0
        // of a return.
        const uint32_t ip = grf != 0 ? subregister : CGen6CommonFunctionInstruction::kStackForm;
        if (lir == GEN4_COMMONIL_CALL)
        {
            result = SetImmediate(*made, 0, label);
            if (Succeeded(result))
            {
                result = SetImmediate(*made, 1, ip);
            }
        }
        else
        {
            result = SetImmediate(*made, 0, ip);
        }
        if (!Succeeded(result))
        {
            made->Release();
            return result;
        }
    }
    return Append(made, list);
}

// The stack owns the new record and `out` only borrows it until PopSwitch. The selector copy
// registers in it must be set before the first Case reads them.
RETVAL CGen6FlowControlBuilder::OpenSwitch(CGen6SwitchData*& out)
{
    out = nullptr;
    CGen6SwitchData* record = nullptr;
    const RETVAL result = CGen6SwitchData::Create(record);
    if (!Succeeded(result))
    {
        return result;
    }
    if (!m_Switches.Push(record))
    {
        CGen6SwitchData::Delete(record);
        return RETVAL_OUT_OF_MEMORY;
    }
    out = record;
    return RETVAL_SUCCESS;
}

RETVAL CGen6FlowControlBuilder::GetSwitchData(CGen6SwitchData*& out) const
{
    if (m_Switches.IsEmpty())
    {
        return RETVAL_FAILURE;
    }
    out = m_Switches.Top();
    return RETVAL_SUCCESS;
}

// Looks at the last instruction only. A label or ENDIF after a break makes the answer false, as
// channels can arrive there and run on. An empty or null list also gives false.
bool CGen6FlowControlBuilder::LastIsUnconditionalBreak(const CGen4LIRInstructionList* list) const
{
    const unsigned int count = list != nullptr ? list->GetInstructionCount() : 0;
    const CGen4LIRInstruction* last = count != 0 ? list->GetInstruction(count - 1) : nullptr;
    const auto* flow = last != nullptr && last->IsFlowControlInstruction()
                           ? dynamic_cast<const CGen6CommonFlowControlInstruction*>(last)
                           : nullptr;
    // A break on a flag lets the other channels run on into what follows.
    return flow != nullptr && flow->GetOpcode() == GEN4_COMMONIL_BREAK;
}

// Handles a body that falls through into the next case: its channels must skip that case's
// compare. Emits a break to a new label and returns the label unplaced in `out`, for Case to put
// behind the CASE. `out` stays null when no body precedes or when the body already ends in a
// break.
RETVAL CGen6FlowControlBuilder::CaseToCaseJump(CGen4LIRInstruction*& out, CGen4LIRInstructionList* list)
{
    CGen6SwitchData* record = nullptr;
    RETVAL result = GetSwitchData(record);
    if (!Succeeded(result))
    {
        return result;
    }
    out = nullptr;
    if (record->m_bFirstCasePending)
    {
        record->m_bFirstCasePending = false;
        return RETVAL_SUCCESS;
    }
    const unsigned int count = list != nullptr ? list->GetInstructionCount() : 0;
    // Default recorded the index of the last instruction, so an unchanged count means an empty
    // default body. With 10 instructions at the default the start is 9, and 9 + 1 == 10. A break
    // found at the end then belongs to the case before the default, and the default still needs
    // its own jump.
    const bool emptyDefault = record->m_bDefaultOpen && record->m_DefaultStartPosition + 1 == count;
    if (!emptyDefault && LastIsUnconditionalBreak(list))
    {
        return RETVAL_SUCCESS;
    }
    // Pushed and popped at once just to obtain an id; the JIP label of the current case must
    // remain on top for Case to place.
    result = m_Owner.PushOneJIPLabel();
    const unsigned int jump = m_Owner.GetJIPLabel();
    if (Succeeded(result))
    {
        result = m_Owner.PopOneJIPLabel();
    }
    if (Succeeded(result))
    {
        result = BreakTo(jump, jump, list);
    }
    return Succeeded(result) ? MakeLabel(jump, out) : result;
}

// Expects a JIP label already open, for the first case too. For a case 2 after a body that falls
// through, the list reads BREAK J, L1, CASE 2 L2, J, body. Channels that failed the previous
// compare arrive at L1 and are compared with 2, while those falling through go to J and enter the
// body directly.
RETVAL CGen6FlowControlBuilder::Case(uint32_t literal, CGen4LIRInstructionList* list)
{
    CGen6SwitchData* record = nullptr;
    RETVAL result = GetSwitchData(record);
    CGen4LIRInstruction* jump = nullptr;
    if (Succeeded(result))
    {
        result = CaseToCaseJump(jump, list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    if (record->m_bDefaultOpen)
    {
        record->m_bDefaultOpen = false;
        record->m_bDefaultFollowedByCase = true;
        // Taken after CaseToCaseJump, so a fall-through break added there counts as the last
        // instruction of the default body.
        record->m_DefaultEndPosition = list->GetInstructionCount() - 1;
    }
    result = PlaceLabel(m_Owner.GetJIPLabel(), list);
    if (Succeeded(result))
    {
        result = m_Owner.PopOneJIPLabel();
    }
    if (Succeeded(result))
    {
        result = m_Owner.PushOneJIPLabel();
    }
    CGen6CommonFlowControlInstruction* flow = nullptr;
    if (Succeeded(result))
    {
        result = NewFlow(GEN4_COMMONIL_CASE_D_CMP_IMM, flow);
    }
    if (Succeeded(result))
    {
        SetRegisterSource(*flow, 0, record->m_SelectorCopyRegisters, CGen4LIRInstruction::kIdentitySwizzle, false,
                          false);
        flow->SetComparison(SHADER_COMPARISON_EQ);
        result = FinishFlow(flow, {literal, m_Owner.GetJIPLabel()}, list);
    }
    if (jump != nullptr)
    {
        // The previous body's fall-through lands right after this CASE.
        result = Succeeded(result) ? Append(jump, list) : (jump->Release(), result);
    }
    return result;
}

// Emits nothing and leaves the pending no-match label open, so the next Case or the end of the
// switch places it. The start position is the index before the body.
RETVAL CGen6FlowControlBuilder::Default(CGen4LIRInstructionList* list)
{
    CGen6SwitchData* record = nullptr;
    const RETVAL result = GetSwitchData(record);
    if (!Succeeded(result))
    {
        return result;
    }
    record->m_bHasDefault = true;
    record->m_bDefaultOpen = true;
    // The default body now precedes whatever case comes next, so that case must consider a
    // fall-through jump even if it is the first one.
    record->m_bFirstCasePending = false;
    record->m_DefaultStartPosition = list != nullptr ? list->GetInstructionCount() - 1 : 0;
    return RETVAL_SUCCESS;
}

// Passes ownership of the record to the caller. For a default that comes last, the body's end is
// fixed here, so call this before anything is appended for the end of the switch, or those
// instructions would count as default body.
RETVAL CGen6FlowControlBuilder::PopSwitch(CGen6SwitchData*& out, CGen4LIRInstructionList* list)
{
    const RETVAL result = GetSwitchData(out);
    if (!Succeeded(result))
    {
        return result;
    }
    m_Switches.Pop();
    if (out->m_bDefaultOpen)
    {
        out->m_bDefaultOpen = false;
        out->m_DefaultEndPosition = list != nullptr ? list->GetInstructionCount() - 1 : 0;
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen6FlowControlBuilder::EndSwitchOpenGuard(CGen6SwitchData& record, CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    // The last case must not run on into the default block that is about to follow it.
    if (record.m_bDefaultFollowedByCase && !LastIsUnconditionalBreak(list))
    {
        result = BreakTo(m_Owner.GetBreakLabel(), m_Owner.GetBreakLabel(), list);
    }
    if (Succeeded(result))
    {
        // Channels that failed the last case's compare arrive here, in front of the guard.
        result = PlaceLabel(m_Owner.GetJIPLabel(), list);
    }
    if (Succeeded(result))
    {
        result = m_Owner.PopOneJIPLabel();
    }
    // Two labels are needed: the upper one is the guard IF's target, placed and popped by EndIf;
    // the lower one is named by that ENDIF and placed by EndSwitchClose.
    if (Succeeded(result))
    {
        result = m_Owner.PushOneJIPLabel();
    }
    if (Succeeded(result))
    {
        result = m_Owner.PushOneJIPLabel();
    }
    CGen6CommonFlowControlInstruction* flow = nullptr;
    if (Succeeded(result))
    {
        result = NewFlow(GEN4_COMMONIL_IF_D_CMP_IMM, flow);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    SetRegisterSource(*flow, 0, record.m_DefaultGuardRegisters, CGen4LIRInstruction::kIdentitySwizzle, false, false);
    flow->SetComparison(SHADER_COMPARISON_EQ);
    // Channels whose guard register equals 1 enter the default body; the others jump to the label
    // that EndIf places.
    return FinishFlow(flow, {1, m_Owner.GetJIPLabel()}, list);
}

// Runs after EndSwitchOpenGuard, so the IF is already in the list when the body is moved. Both
// positions are inclusive: start 9 and end 14 move instructions 10 to 14. EndIf then closes the
// guard behind them.
RETVAL CGen6FlowControlBuilder::EndSwitchMoveDefault(CGen6SwitchData& record, CGen4LIRInstructionList* list)
{
    const RETVAL result = list->ReorderInstructions(record.m_DefaultStartPosition + 1, record.m_DefaultEndPosition);
    return Succeeded(result) ? EndIf(list) : result;
}

// The JIP label placed here is the lower one from EndSwitchOpenGuard or, if no guard was opened,
// the last case's no-match label. The break label follows it, where channels that broke out of a
// case rejoin. One JIP and one break label are popped, so the switch must have been opened with
// one of each.
RETVAL CGen6FlowControlBuilder::EndSwitchClose(CGen4LIRInstructionList* list)
{
    RETVAL result = PlaceLabel(m_Owner.GetJIPLabel(), list);
    if (Succeeded(result))
    {
        result = PlaceLabel(m_Owner.GetBreakLabel(), list);
    }
    if (Succeeded(result))
    {
        result = m_Owner.PopOneJIPLabel();
    }
    return Succeeded(result) ? m_Owner.PopOneBreakLabel() : result;
}

} // namespace GHAL3D

// CGen4KernelLibrary mask-stack step (generations 4.0 to 5.75): the if, loop and loop if-depth stacks,
// the jump and pop counts of if, iff, else, endif, while, break and cont, the generated labels, and
// the overflow invocations placed before an if or do that crosses a segment of the hardware stack.
#include "GHAL3D/kernel/Gen4KernelLibrary.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Whether depth is a non-zero multiple of the segment; a segment of 0 is never crossed.
bool CrossesSegment(uint32_t depth, uint32_t segment)
{
    return depth != 0 && segment != 0 && depth % segment == 0;
}

// The signed low 16 bits of a jump field.
int64_t JumpOffset(const SEUInstruction& instruction)
{
    // Without labels, whatever offset the caller left in the field is added to the computed
    // distance, in instructions and before scaling: 0xFFFE moves the landing two instructions
    // back.
    return int16_t(uint16_t(instruction.DW[3] & 0xFFFFu));
}

// Bits 16 to 19 of the jump dword hold the pop count, so this stands for one level.
constexpr uint32_t kPopOne = 0x10000u;
constexpr uint32_t kRepairFlag = 0x80000000u;

} // namespace

// Converts a distance in instructions to hardware units and rejects it outside the platform's
// range, leaving field untouched. Negative results are kept as 16-bit two's complement: -3
// instructions at 2 units each become 0xFFFA.
bool CGen4KernelLibrary::ScaleJump(int64_t instructions, uint32_t& field) const
{
    const int64_t units = instructions * int64_t(m_KernelCaps.JumpCountUnit);
    if (units < m_KernelCaps.MinJumpCount || units > m_KernelCaps.MaxJumpCount)
    {
        return false;
    }
    field = uint32_t(units) & 0xFFFFu;
    return true;
}

// Must run before the instruction is appended, because m_InstructionCount is taken as the index it
// will get. Work that has to wait until after the append is handed back in followUp.
RETVAL CGen4KernelLibrary::MaskStackStep(SEUInstruction& instruction, SAppendFollowUp& followUp)
{
    m_pDecoder->SetInstruction(&instruction);
    m_pDecoder->InitializeTernaryFlag();
    // An instruction with this mask control is where the pending conts of the innermost loop land.
    // They are resolved before the opcode is handled, and the step fails when no loop is open.
    if (m_pDecoder->GetMaskControl() == EU_MASK_CONTROL_NOCMASK)
    {
        const RETVAL result = MaskStackContinueTarget(followUp);
        if (Failed(result))
        {
            return result;
        }
    }
    switch (instruction.Get(EUField::Opcode))
    {
    case EU_OPCODE_IF:
    case EU_OPCODE_IFF:
        return MaskStackIf(instruction);
    case EU_OPCODE_ELSE:
        return MaskStackElse(instruction);
    case EU_OPCODE_ENDIF:
        return MaskStackEndif(instruction, followUp);
    case EU_OPCODE_DO:
        return MaskStackDo();
    case EU_OPCODE_BREAK:
    case EU_OPCODE_CONT:
        // Breaks and conts share the loop stack with the do, along with the number of ifs open
        // inside the loop, and wait there until their landing place is known.
        return PushLoopEntry(m_InstructionCount, m_IfDepthInLoop);
    case EU_OPCODE_WHILE:
        return MaskStackWhile(instruction, followUp);
    default:
        return RETVAL_SUCCESS;
    }
}

RETVAL CGen4KernelLibrary::MaskStackIf(SEUInstruction& instruction)
{
    // Comes before the push because the invocation goes in front of the if, and m_InstructionCount
    // must be the if's own index when it is pushed. With a granule of 16, the if opened at depth
    // 16 triggers it.
    if (CrossesSegment(m_IfDepth, m_KernelCaps.MaskStackGranule))
    {
        const RETVAL result = AddIStackOverflow(EU_INSTRUCTION_SIZE, false);
        if (Failed(result))
        {
            return result;
        }
    }
    if (!m_IfStack.Push(m_InstructionCount))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    ++m_IfDepth;
    ++m_IfDepthInLoop;
    if (UseLabels())
    {
        // The field holds the label number for now; the matching else or endif finds it through
        // the stack and binds it.
        instruction.DW[3] = m_NextGeneratedLabel++;
    }
    return RETVAL_SUCCESS;
}

// Patches the opening instruction to land on this else, then puts the else in its place on the
// stack for the endif to patch. The depth counters stay as they are, since the block remains open.
RETVAL CGen4KernelLibrary::MaskStackElse(SEUInstruction& instruction)
{
    // Nothing open: no instruction to patch.
    if (m_IfStack.IsEmpty())
    {
        return RETVAL_FAILURE;
    }
    const uint32_t index = m_IfStack.Top(), n = m_InstructionCount;
    SEUInstruction* opened = FindInstruction(index);
    if (opened == nullptr)
    {
        return RETVAL_FAILURE;
    }
    uint32_t jump = 0;
    if (UseLabels())
    {
        // The if's label binds to this else.
        const RETVAL result = RecordLabel(opened->DW[3]);
        if (Failed(result))
        {
            return result;
        }
        jump = opened->DW[3];
    }
    else if (!ScaleJump(int64_t(n) - index + JumpOffset(*opened), jump))
    {
        return RETVAL_FAILURE;
    }
    // The stack changes only after the checks above have passed, so a failed label or range test
    // leaves the block open as it was.
    m_IfStack.Pop();
    if (!m_IfStack.Push(n))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    opened->DW[3] = (jump & 0xFFFFu) + kPopOne;
    if (UseLabels())
    {
        instruction.DW[3] = m_NextGeneratedLabel++;
    }
    return RETVAL_SUCCESS;
}

// Closes the block by patching whichever instruction is on top of the stack. An if lands on the
// endif, which then pops its level; an else or iff lands behind it. With the opener at index 9 and
// the endif at 14, that is 5 instructions for an if and 6 for an else.
RETVAL CGen4KernelLibrary::MaskStackEndif(SEUInstruction& instruction, SAppendFollowUp& followUp)
{
    if (m_IfStack.IsEmpty())
    {
        return RETVAL_FAILURE;
    }
    const uint32_t index = m_IfStack.Top(), n = m_InstructionCount;
    SEUInstruction* opened = FindInstruction(index);
    if (opened == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t opcode = opened->Get(EUField::Opcode);
    uint32_t jump = 0;
    switch (opcode)
    {
    case EU_OPCODE_ELSE:
    case EU_OPCODE_IFF:
        // Lands after this endif: with labels the label is recorded once the endif is appended.
        if (UseLabels())
        {
            jump = opened->DW[3];
            followUp.recordLabel = true;
            followUp.label = jump;
        }
        else if (!ScaleJump(int64_t(n) - index + JumpOffset(*opened) + 1, jump))
        {
            return RETVAL_FAILURE;
        }
        break;
    case EU_OPCODE_IF:
        if (UseLabels())
        {
            const RETVAL result = RecordLabel(opened->DW[3]);
            if (Failed(result))
            {
                return result;
            }
            jump = opened->DW[3];
        }
        else if (!ScaleJump(int64_t(n) - index + JumpOffset(*opened), jump))
        {
            return RETVAL_FAILURE;
        }
        break;
    default:
        return RETVAL_FAILURE;
    }
    m_IfStack.Pop();
    // An else jumps past the endif and so misses the endif's pop, which is why it carries a pop of
    // its own.
    opened->DW[3] = (jump & 0xFFFFu) + (opcode == EU_OPCODE_ELSE ? kPopOne : 0u);
    instruction.DW[3] = kPopOne;

    // Both counters stop at zero instead of wrapping.
    if (m_IfDepth != 0)
    {
        --m_IfDepth;
    }
    if (m_IfDepthInLoop != 0)
    {
        --m_IfDepthInLoop;
    }
    // Mirrors the test in MaskStackIf, but after the decrement: with a granule of 16, closing the
    // block opened at depth 16 brings the depth back to 16. The underflow is left to followUp, as
    // it belongs after the endif.
    if (CrossesSegment(m_IfDepth, m_KernelCaps.MaskStackGranule) && !m_bSingleProgramFlow)
    {
        m_bNeedsSystemThread = true;
        followUp.ifStackUnderflow = true;
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4KernelLibrary::MaskStackDo()
{
    // Loops cross a segment twice as often as ifs: with a granule of 16, at every eighth nested
    // loop.
    if (CrossesSegment(m_LoopDepth, m_KernelCaps.MaskStackGranule / 2))
    {
        const RETVAL result = AddLStackOverflow(EU_INSTRUCTION_SIZE, false);
        if (Failed(result))
        {
            return result;
        }
    }
    const RETVAL result = PushLoopEntry(m_InstructionCount, m_IfDepthInLoop);
    if (Failed(result))
    {
        return result;
    }
    // Breaks and conts in this loop must count only ifs opened inside it. The outer loop's count
    // was saved with the do just above, and MaskStackWhile restores it.
    m_IfDepthInLoop = 0;
    ++m_LoopDepth;
    return RETVAL_SUCCESS;
}

// The two stacks are walked in step and must keep equal lengths, so the first push is undone when
// the second fails.
RETVAL CGen4KernelLibrary::PushLoopEntry(uint32_t index, uint32_t ifDepthInLoop)
{
    if (!m_LoopIfDepthStack.Push(ifDepthInLoop))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    if (!m_LoopStack.Push(index))
    {
        m_LoopIfDepthStack.Pop();
        return RETVAL_OUT_OF_MEMORY;
    }
    return RETVAL_SUCCESS;
}

// Computes the final dword without changing any state, so CheckInnermostLoop can try each jump
// first and the callers that commit can repeat the call with the same arguments. The pop count
// starts as the ifs open inside the loop at the jump, while m_IfDepth is read at the time of
// resolution.
bool CGen4KernelLibrary::ResolveBreakOrCont(const SEUInstruction& jump, uint32_t index,
                                            uint32_t ifDepthInLoop, int64_t landing, uint32_t& dword3,
                                            bool& repair, uint32_t& extraLevels) const
{
    const uint32_t granule = m_KernelCaps.MaskStackGranule;
    const uint32_t d = ifDepthInLoop, depth = m_IfDepth;
    uint32_t pops = d;
    repair = false;
    extraLevels = 0;
    // Levels beyond what the current hardware segment holds are popped by a repair block.
    if (!m_bSingleProgramFlow && d != 0 && depth != 0 && granule != 0 &&
        !(depth % granule != 0 && depth % granule + uint64_t(d) <= granule))
    {
        uint32_t r = uint32_t((uint64_t(depth) + d) % granule);
        // A remainder of 0 means the top segment is full, not empty. With a granule of 8, depth 4
        // and 12 inner ifs, the jump pops 8 and leaves 4.
        if (r == 0)
        {
            r = d <= granule ? d : granule;
        }
        pops = r;
        repair = true;
        extraLevels = d - r;
    }
    // The pop count field has four bits.
    if (pops > 15)
    {
        return false;
    }
    uint32_t low = 0;
    if (UseLabels())
    {
        // The label number stays in the low half for ResolveLabelsGen4, which also reads the
        // repair flag before clearing it.
        low = jump.DW[3] & 0xFFFFu;
    }
    else if (!ScaleJump(JumpOffset(jump) - int64_t(index) + landing, low))
    {
        return false;
    }
    // A scaled jump of 0x16 with 3 pops and a repair gives 0x80030016.
    dword3 = low | (pops << 16) | (repair ? kRepairFlag : 0u);
    return true;
}

// Keeps one entry for each distinct number of extra levels, with the levels in bits 32 to 47 and
// the jump's index below. A repeated level count succeeds without a new entry, so the first index
// stays.
RETVAL CGen4KernelLibrary::AddRepairEntry(CMaskStackRepairList& list, uint32_t index, uint32_t extraLevels)
{
    const uint64_t levels = extraLevels & 0xFFFFu;
    for (unsigned int k = 0; k < list.GetUsedExtent(); ++k)
    {
        if (((list.GetElement(k) >> 32) & 0xFFFFu) == levels)
        {
            return RETVAL_SUCCESS;
        }
    }
    return list.AddElement((levels << 32) | index) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

// Dry run over the entries above the innermost do: finds that do and proves that each jump about
// to be resolved fits, so that MaskStackWhile and MaskStackContinueTarget can fail before they
// change anything.
bool CGen4KernelLibrary::CheckInnermostLoop(uint32_t n, bool atWhile, uint32_t& doIndex,
                                            uint32_t& doDepth) const
{
    auto depth = m_LoopIfDepthStack.Begin();
    for (auto node = m_LoopStack.Begin(); node != m_LoopStack.End(); ++node, ++depth)
    {
        const SEUInstruction* entry = FindInstruction(*node);
        if (entry == nullptr)
        {
            return false;
        }
        const uint32_t opcode = entry->Get(EUField::Opcode);
        if (opcode == EU_OPCODE_DO)
        {
            doIndex = *node;
            doDepth = *depth;
            return true;
        }
        if (opcode != EU_OPCODE_BREAK && opcode != EU_OPCODE_CONT)
        {
            return false;
        }
        uint32_t dword3 = 0, extra = 0;
        bool repair = false;
        // At a continue target only the conts are due; the breaks wait for the while, whose
        // position is not known yet.
        const bool resolved = atWhile || opcode == EU_OPCODE_CONT;
        // A break lands behind the while, a cont on instruction n itself.
        const int64_t landing = int64_t(n) + (atWhile && opcode == EU_OPCODE_BREAK ? 1 : 0);
        if (resolved && !ResolveBreakOrCont(*entry, *node, *depth, landing, dword3, repair, extra))
        {
            return false;
        }
    }
    return false; // nothing open
}

RETVAL CGen4KernelLibrary::MaskStackWhile(SEUInstruction& instruction, SAppendFollowUp& followUp)
{
    const uint32_t n = m_InstructionCount;
    uint32_t doIndex = 0, doDepth = 0;
    if (!CheckInnermostLoop(n, true, doIndex, doDepth))
    {
        return RETVAL_FAILURE;
    }
    uint32_t ownJump = 0;
    if (UseLabels())
    {
        ownJump = instruction.DW[3] & 0xFFFFu;
    }
    else if (!ScaleJump(JumpOffset(instruction) + int64_t(doIndex) - n + 1, ownJump))
    {
        return RETVAL_FAILURE;
    }

    // Resolve the breaks and conts of this loop and close it.
    RETVAL result = RETVAL_SUCCESS;
    while (Succeeded(result))
    {
        const uint32_t index = m_LoopStack.Top(), d = m_LoopIfDepthStack.Top();
        m_LoopStack.Pop();
        m_LoopIfDepthStack.Pop();
        if (index == doIndex)
        {
            break;
        }
        SEUInstruction* entry = FindInstruction(index);
        const bool isBreak = entry->Get(EUField::Opcode) == EU_OPCODE_BREAK;
        uint32_t dword3 = 0, extra = 0;
        bool repair = false;
        // The result needs no test, because CheckInnermostLoop has just made the same call for
        // this entry and succeeded.
        ResolveBreakOrCont(*entry, index, d, int64_t(n) + (isBreak ? 1 : 0), dword3, repair, extra);
        entry->DW[3] = dword3;
        if (repair)
        {
            m_bNeedsSystemThread = true;
            if (isBreak)
            {
                m_bBreakRepairPending = true;
                result = AddRepairEntry(m_BreakRepairList, index, extra);
            }
            else
            {
                // Repairs for conts are also flagged in followUp, while those for breaks are only
                // marked pending in the member.
                m_bContinueRepairPending = true;
                followUp.continueRepairs = true;
                result = AddRepairEntry(m_ContinueRepairList, index, extra);
            }
        }
    }
    instruction.DW[3] = ownJump;
    // The loop stack spills every MaskStackGranule / 2 loops: the next instruction brings it back.
    if (m_LoopDepth > 1 && CrossesSegment(m_LoopDepth - 1, m_KernelCaps.MaskStackGranule / 2) &&
        !m_bSingleProgramFlow)
    {
        m_bNeedsSystemThread = true;
        m_bLoopStackUnderflowPending = true;
    }
    // Brings back the outer loop's if count that MaskStackDo saved with this do.
    m_IfDepthInLoop = doDepth;
    if (m_LoopDepth != 0)
    {
        --m_LoopDepth;
    }
    return result;
}

RETVAL CGen4KernelLibrary::MaskStackContinueTarget(SAppendFollowUp& followUp)
{
    const uint32_t n = m_InstructionCount;
    uint32_t doIndex = 0, unusedDepth = 0;
    if (!CheckInnermostLoop(n, false, doIndex, unusedDepth))
    {
        return RETVAL_FAILURE;
    }
    // The conts land here and leave the stacks; the do and the breaks stay in their order.
    RETVAL result = RETVAL_SUCCESS;
    auto node = m_LoopStack.GetFirst();
    auto depth = m_LoopIfDepthStack.GetFirst();
    while (Succeeded(result))
    {
        const uint32_t index = node->GetElement();
        if (index == doIndex)
        {
            break;
        }
        SEUInstruction* entry = FindInstruction(index);
        const uint32_t opcode = entry->Get(EUField::Opcode);
        // The successors are fetched first because a cont's nodes are removed from both lists
        // below.
        auto nextNode = node->GetNext();
        auto nextDepth = depth->GetNext();
        if (opcode == EU_OPCODE_CONT)
        {
            uint32_t dword3 = 0, extra = 0;
            bool repair = false;
            // Lands on instruction n, the one now being added, with the pop count worked out from
            // the if depth at this point.
            ResolveBreakOrCont(*entry, index, depth->GetElement(), n, dword3, repair, extra);
            entry->DW[3] = dword3;
            m_LoopStack.Remove(node);
            m_LoopIfDepthStack.Remove(depth);
            if (repair)
            {
                m_bNeedsSystemThread = true;
                m_bContinueRepairPending = true;
                followUp.continueRepairs = true;
                result = AddRepairEntry(m_ContinueRepairList, index, extra);
            }
        }
        node = nextNode;
        depth = nextDepth;
    }
    return result;
}

} // namespace GHAL3D

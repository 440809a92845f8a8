// CGen6FlowControlBuilder: the instruction-pointer flow control that the generation 6 channel-parallel
// and channel-serial decomposers share. It keeps the construct-kind stack (0 per open if or switch, 1
// per open loop) and the stack of open switch records, makes the flow-control instructions of the
// owner's form (Align16 with one-register operands, or Align1 with `operandSize` registers) and
// carries out the label protocol: which label each construct pushes, which labels each instruction
// names and where the label instructions stand. Every label operation goes to the owner, which hands
// it to its stage decomposer. Steps run while all before them succeeded; the first failure is
// returned and what was appended stays. Implementation: Gen6FlowControlBuilder.cpp.
#pragma once

#include "GHAL3D/decomposer/Gen4ShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen6SwitchData.h"
#include "kstd/Stack.h"

namespace GHAL3D
{

class CGen6CommonFlowControlInstruction;
enum GEN4_COMMONIL_OPCODE : uint32_t;

class CGen6FlowControlBuilder
{
public:
    static constexpr unsigned int kKindIf = 0;
    static constexpr unsigned int kKindLoop = 1;

    CGen6FlowControlBuilder(CGen4ShaderDecomposer& owner, bool channelParallel, unsigned int operandSize);
    CGen6FlowControlBuilder(const CGen6FlowControlBuilder&) = delete;
    CGen6FlowControlBuilder& operator=(const CGen6FlowControlBuilder&) = delete;
    // Releases the switch records still open (a compilation that stopped inside a switch).
    ~CGen6FlowControlBuilder();

    // Construct kinds: 2 when no node can be had; a pop of an empty stack does nothing.
    RETVAL KindPush(unsigned int kind);
    void KindPop();
    // The JIP of a break or continue: the loop's break or continue label when the innermost open
    // construct is a loop, else the current JIP.
    unsigned int BreakJIP() const;
    unsigned int ContinueJIP() const;

    // A flow-control instruction of the owner's form; its operands are filled by the caller.
    RETVAL NewFlow(GEN4_COMMONIL_OPCODE opcode, CGen6CommonFlowControlInstruction*& out) const;
    // Register source `source` (`regs` holds as many registers as the source takes).
    static void SetRegisterSource(CGen6CommonFlowControlInstruction& flow, unsigned int source, const uint32_t* regs,
                                  uint32_t swizzle, bool negate, bool absolute);
    static void SetFlagSource(CGen6CommonFlowControlInstruction& flow, uint32_t flag, uint32_t swizzle, bool inverse);
    // Immediate k with its bit in the immediate-source set; 8 when the set cannot grow.
    static RETVAL SetImmediate(CGen4LIRInstruction& instruction, unsigned int k, uint32_t value);
    // The instruction to the list, which takes the reference (released without a list: 2).
    static RETVAL Append(CGen4LIRInstruction* instruction, CGen4LIRInstructionList* list);
    // A label instruction of `label`, appended, or only made.
    RETVAL PlaceLabel(unsigned int label, CGen4LIRInstructionList* list) const;
    RETVAL MakeLabel(unsigned int label, CGen4LIRInstruction*& out) const;

    // The builders of the constructs.
    RETVAL If_F(uint32_t flag, uint32_t swizzle, bool inverse, CGen4LIRInstructionList* list);
    RETVAL Else(CGen4LIRInstructionList* list);
    RETVAL EndIf(CGen4LIRInstructionList* list);
    RETVAL Loop(CGen4LIRInstructionList* list);
    RETVAL EndLoop(CGen4LIRInstructionList* list);
    // The two labels before a loop end (JIP and continue), and after it the break label and the pops.
    RETVAL LoopEndLabels(CGen4LIRInstructionList* list);
    RETVAL LoopEndClose(CGen4LIRInstructionList* list);
    RETVAL Break(CGen4LIRInstructionList* list);
    RETVAL Continue(CGen4LIRInstructionList* list);
    RETVAL BreakOnFlag(uint32_t flag, CGen4LIRInstructionList* list);
    RETVAL BreakOnLabel(unsigned int label, bool useBreakLabel, CGen4LIRInstructionList* list);
    // Call (115), function start (117) and return (118): `operandSize` registers per source,
    // the function's own IP register or the IP stack (2 with neither).
    RETVAL Function(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);

    // Switch records.
    RETVAL OpenSwitch(CGen6SwitchData*& out);
    RETVAL GetSwitchData(CGen6SwitchData*& out) const;
    // A BREAK to a fresh label, and that label (not appended) in `out`; null where the previous body
    // cannot fall through (the first case, or a body ending in an unconditional break).
    RETVAL CaseToCaseJump(CGen4LIRInstruction*& out, CGen4LIRInstructionList* list);
    // The CASE of `literal` on the innermost switch.
    RETVAL Case(uint32_t literal, CGen4LIRInstructionList* list);
    RETVAL Default(CGen4LIRInstructionList* list);
    // The end of the innermost switch; `resetGuard(record, list)` appends the guard reset.
    template <class TReset>
    RETVAL EndSwitch(CGen4LIRInstructionList* list, TReset resetGuard);

    unsigned int OperandSize() const { return m_OperandSize; }
    // A register no one else uses: fixed-register count + value counter, past the table's virtual
    // registers too; both counters move past it.
    uint32_t FreshRegister() const;

private:
    // The list ends in a BREAK (47); after a BREAK_F the channels that did not leave run on.
    bool LastIsUnconditionalBreak(const CGen4LIRInstructionList* list) const;
    // BREAK (47) with the two labels.
    RETVAL BreakTo(unsigned int jip, unsigned int uip, CGen4LIRInstructionList* list);
    // End-of-switch steps around the guard reset.
    RETVAL EndSwitchOpenGuard(CGen6SwitchData& record, CGen4LIRInstructionList* list);
    RETVAL EndSwitchMoveDefault(CGen6SwitchData& record, CGen4LIRInstructionList* list);
    RETVAL EndSwitchClose(CGen4LIRInstructionList* list);
    RETVAL PopSwitch(CGen6SwitchData*& out, CGen4LIRInstructionList* list);

    CGen4ShaderDecomposer& m_Owner;
    bool m_bChannelParallel;
    unsigned int m_OperandSize;
    // Declared in this order, destroyed switch records first.
    kSTD::CStack<unsigned int, CAllocator> m_Kinds;
    kSTD::CStack<CGen6SwitchData*, CAllocator> m_Switches;
};

template <class TReset>
RETVAL CGen6FlowControlBuilder::EndSwitch(CGen4LIRInstructionList* list, TReset resetGuard)
{
    KindPop();
    CGen6SwitchData* record = nullptr;
    RETVAL result = PopSwitch(record, list);
    if (!Succeeded(result))
    {
        return result;
    }
    if (record->m_bHasDefault && record->m_DefaultStartPosition < record->m_DefaultEndPosition)
    {
        result = EndSwitchOpenGuard(*record, list);
        if (Succeeded(result))
        {
            result = resetGuard(*record, list);
        }
        if (Succeeded(result))
        {
            result = EndSwitchMoveDefault(*record, list);
        }
    }
    if (Succeeded(result))
    {
        result = EndSwitchClose(list);
    }
    CGen6SwitchData::Delete(record);
    return result;
}

} // namespace GHAL3D

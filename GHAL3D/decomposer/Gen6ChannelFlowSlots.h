// What the channel-parallel and channel-serial decomposers of render core 8 share over their
// generation 5.75 bases: the single labels go to the stage decomposer (2, 0 and false without one),
// flow control is instruction-pointer based, and labels, switch data and case-to-case jumps come
// from the flow-control builder they own.
#pragma once

#include "GHAL3D/decomposer/Gen6FlowControlBuilder.h"

#include <utility>

namespace GHAL3D
{

template <class TChannel>
class TGen6ChannelFlowSlots : public TChannel
{
public:
    // The base's constructor arguments, then the builder's channel-parallel flag and operand size.
    template <class TSymbols>
    TGen6ChannelFlowSlots(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                          CGen4ShaderDecomposer* parent, const TSymbols* symbolTable, bool channelParallel,
                          unsigned int operandSize)
        : TChannel(globalData, platform, executionSize, parent, symbolTable),
          m_Flow(*this, channelParallel, operandSize)
    {
    }

    RETVAL PushOneJIPLabel() override { return Parent() != nullptr ? Parent()->PushOneJIPLabel() : RETVAL_FAILURE; }
    RETVAL PopOneJIPLabel() override { return Parent() != nullptr ? Parent()->PopOneJIPLabel() : RETVAL_FAILURE; }
    RETVAL PushOneBreakLabel() override
    {
        return Parent() != nullptr ? Parent()->PushOneBreakLabel() : RETVAL_FAILURE;
    }
    RETVAL PopOneBreakLabel() override { return Parent() != nullptr ? Parent()->PopOneBreakLabel() : RETVAL_FAILURE; }
    unsigned int GetJIPLabel() const override { return Parent() != nullptr ? Parent()->GetJIPLabel() : 0; }
    bool NoJIPLabel() const override { return Parent() != nullptr && Parent()->NoJIPLabel(); }
    bool UsesIPBasedFlowControl() const override { return true; }

    // New slots.
    virtual RETVAL CreateLabelInstruction(unsigned int label, CGen4LIRInstructionList* list)
    {
        return m_Flow.PlaceLabel(label, list);
    }
    virtual RETVAL GetSwitchData(CGen6SwitchData*& out) { return m_Flow.GetSwitchData(out); }
    virtual RETVAL CreateSwitchCaseToCaseJump(CGen4LIRInstruction*& out, CGen4LIRInstructionList* list)
    {
        return m_Flow.CaseToCaseJump(out, list);
    }

protected:
    CGen6FlowControlBuilder m_Flow;

private:
    CGen4ShaderDecomposer* Parent() const { return TChannel::GetParent(); }
};

} // namespace GHAL3D

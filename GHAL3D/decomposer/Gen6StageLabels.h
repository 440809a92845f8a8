// CGen6StageJIPLabels: the jump-target labels of instruction-pointer flow control that every
// generation 6 stage decomposer keeps: its own JIP label stack, and the single break labels of a
// switch on the stage's loop break stack. Every id comes from the stage's label counter. A stage
// class holds one over its CGen4StageDecomposerCommon and forwards its label slots to it, answering
// UsesIPBasedFlowControl with true. Implementation: Gen6StageLabels.cpp.
#pragma once

#include "GHAL3D/decomposer/Gen4StageDecomposerCommon.h"

#include <utility>

namespace GHAL3D
{

class CGen6StageJIPLabels
{
public:
    explicit CGen6StageJIPLabels(CGen4StageDecomposerCommon& stage) : m_Stage(stage) {}
    CGen6StageJIPLabels(const CGen6StageJIPLabels&) = delete;
    CGen6StageJIPLabels& operator=(const CGen6StageJIPLabels&) = delete;

    // The next id on the JIP stack; 8 when no node can be had (the id is spent all the same).
    RETVAL PushOneJIPLabel();
    // 2 on an empty stack.
    RETVAL PopOneJIPLabel();
    RETVAL PushOneBreakLabel() { return m_Stage.PushOneBreakLabel(); }
    RETVAL PopOneBreakLabel() { return m_Stage.PopOneBreakLabel(); }
    // The top, 0 when empty.
    unsigned int GetJIPLabel() const { return m_JIPLabels.Top(); }
    bool NoJIPLabel() const { return m_JIPLabels.IsEmpty(); }

private:
    CGen4StageDecomposerCommon& m_Stage;
    kSTD::CStack<unsigned int, CAllocator> m_JIPLabels;
};

// The label slots of a generation 6 stage class over a stage base that hands out its
// CGen4StageDecomposerCommon (StageCommon()): the JIP and single break labels, and IP-based flow
// control.
template <class TStage>
class TGen6StageLabelSlots : public TStage
{
public:
    template <class... TArgs>
    explicit TGen6StageLabelSlots(TArgs&&... args)
        : TStage(std::forward<TArgs>(args)...), m_JIPLabels(TStage::StageCommon())
    {
    }

    RETVAL PushOneJIPLabel() override { return m_JIPLabels.PushOneJIPLabel(); }
    RETVAL PopOneJIPLabel() override { return m_JIPLabels.PopOneJIPLabel(); }
    RETVAL PushOneBreakLabel() override { return m_JIPLabels.PushOneBreakLabel(); }
    RETVAL PopOneBreakLabel() override { return m_JIPLabels.PopOneBreakLabel(); }
    unsigned int GetJIPLabel() const override { return m_JIPLabels.GetJIPLabel(); }
    bool NoJIPLabel() const override { return m_JIPLabels.NoJIPLabel(); }
    bool UsesIPBasedFlowControl() const override { return true; }

private:
    CGen6StageJIPLabels m_JIPLabels;
};

} // namespace GHAL3D

// CGen6StageJIPLabels: the jump-target labels of instruction-pointer flow control that every
// generation 6 stage decomposer keeps: its own JIP label stack, and the single break labels of a
// switch on the stage's loop break stack. Every id comes from the stage's label counter. A stage
// class holds one over its CGen4StageDecomposerCommon and forwards its label slots to it, answering
// UsesIPBasedFlowControl with true. Implementation: Gen6StageLabels.cpp.
#pragma once

#include "GHAL3D/decomposer/Gen4StageDecomposerCommon.h"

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

} // namespace GHAL3D

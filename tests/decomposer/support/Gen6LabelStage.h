// A test stage with the generation 6 label machinery of the stage decomposers: the real stage
// labels (counter, loop, continue and break stacks, function labels) with the first id of the stage
// kind, and the JIP labels over them; it answers UsesIPBasedFlowControl with true. Every other
// answer is the wrapped test stage's.
#pragma once

#include "GHAL3D/decomposer/Gen4ShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen6StageLabels.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "tests/decomposer/support/IRList.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace decomposertest
{

// First label id of the vertex and geometry stages, and of the pixel stage.
constexpr unsigned int kVertexFirstLabel = 0;
constexpr unsigned int kPixelFirstLabel = 1;

// The stage labels over a test stage, handed to the generation 6 label slots as a stage base's are.
template <class TStage>
class TStageCommonHolder : public TStage
{
public:
    template <class... TArgs>
    explicit TStageCommonHolder(unsigned int firstLabel, TArgs&&... args)
        : TStage(std::forward<TArgs>(args)...), m_Common({firstLabel, true, true})
    {
    }

    GHAL3D::RETVAL PushLoopLabels() override { return m_Common.PushLoopLabels(); }
    GHAL3D::RETVAL PopLoopLabels() override { return m_Common.PopLoopLabels(); }
    GHAL3D::RETVAL GetFunctionLabel(unsigned int function, unsigned int& label) override
    {
        return m_Common.GetFunctionLabel(function, label);
    }
    unsigned int GetLoopLabel() const override { return m_Common.GetLoopLabel(); }
    unsigned int GetContinueLabel() const override { return m_Common.GetContinueLabel(); }
    unsigned int GetBreakLabel() const override { return m_Common.GetBreakLabel(); }

protected:
    GHAL3D::CGen4StageDecomposerCommon& StageCommon() { return m_Common; }

private:
    GHAL3D::CGen4StageDecomposerCommon m_Common;
};

// Constructed with (first label, the test stage's arguments...).
template <class TStage>
using TGen6LabelStage = GHAL3D::TGen6StageLabelSlots<TStageCommonHolder<TStage>>;

// Each IR line alone, decomposed by a channel decomposer without a stage, answers 2.
inline void ExpectEveryLineRefused(GHAL3D::CGen4ShaderDecomposer& channel, std::initializer_list<const char*> lines)
{
    for (const char* line : lines)
    {
        GHAL3D::CGen4LIRInstructionList* list = nullptr;
        ASSERT_EQ(GHAL3D::RETVAL_SUCCESS, GHAL3D::CGen4LIRInstructionList::Create(list));
        CIRList ir = AssembleIR(line);
        EXPECT_EQ(GHAL3D::RETVAL_FAILURE, channel.Decompose(0, ir.get(), list)) << line;
        GHAL3D::CGen4LIRInstructionList::Delete(list);
    }
}

} // namespace decomposertest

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

template <class TStage>
class TGen6LabelStage : public TStage
{
public:
    template <class... TArgs>
    explicit TGen6LabelStage(unsigned int firstLabel, TArgs&&... args)
        : TStage(std::forward<TArgs>(args)...), common({firstLabel, true, true}), labels(common)
    {
    }

    GHAL3D::RETVAL PushLoopLabels() override { return common.PushLoopLabels(); }
    GHAL3D::RETVAL PopLoopLabels() override { return common.PopLoopLabels(); }
    GHAL3D::RETVAL GetFunctionLabel(unsigned int function, unsigned int& label) override
    {
        return common.GetFunctionLabel(function, label);
    }
    unsigned int GetLoopLabel() const override { return common.GetLoopLabel(); }
    unsigned int GetContinueLabel() const override { return common.GetContinueLabel(); }
    unsigned int GetBreakLabel() const override { return common.GetBreakLabel(); }
    GHAL3D::RETVAL PushOneJIPLabel() override { return labels.PushOneJIPLabel(); }
    GHAL3D::RETVAL PopOneJIPLabel() override { return labels.PopOneJIPLabel(); }
    GHAL3D::RETVAL PushOneBreakLabel() override { return labels.PushOneBreakLabel(); }
    GHAL3D::RETVAL PopOneBreakLabel() override { return labels.PopOneBreakLabel(); }
    unsigned int GetJIPLabel() const override { return labels.GetJIPLabel(); }
    bool NoJIPLabel() const override { return labels.NoJIPLabel(); }
    bool UsesIPBasedFlowControl() const override { return true; }

    GHAL3D::CGen4StageDecomposerCommon common;
    GHAL3D::CGen6StageJIPLabels labels;
};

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

// The generation 6 stage labels through a test stage over the stage machinery: the ids of the JIP
// and single break labels from the stage's one counter, the break stack shared with the loops, and
// the switch record's life.
#include "GHAL3D/decomposer/Gen6SwitchData.h"
#include "tests/decomposer/support/Gen6LabelStage.h"
#include "tests/decomposer/support/TestStage.h"
#include "tests/decomposer/support/TestTables.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/kstd/AllocTestSupport.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// Members are built in declaration order, so the tables exist before the stage's constructor asks
// them for the execution size and the table. They also outlive the stage on destruction. Swapping
// the two members would hand the stage pieces of an object not yet built.
struct SStage
{
    CTestTables tables;
    TGen6LabelStage<CTestStage> stage;
    explicit SStage(unsigned int first)
        : stage(first, kerneltest::Platform(8), tables.ExecutionSize(), tables.Table())
    {
    }
};

TEST(Gen6StageLabels, TheFirstJIPLabelIsTheStagesFirstId)
{
    for (unsigned int first : {kPixelFirstLabel, kVertexFirstLabel})
    {
        SStage s(first);
        EXPECT_TRUE(s.stage.NoJIPLabel());
        // An empty stack reads as 0, which is also the vertex stage's first real id. GetJIPLabel
        // alone can't tell the two apart, so NoJIPLabel has to be asked.
        EXPECT_EQ(0u, s.stage.GetJIPLabel());
        EXPECT_EQ(RETVAL_FAILURE, s.stage.PopOneJIPLabel());
        ASSERT_EQ(RETVAL_SUCCESS, s.stage.PushOneJIPLabel());
        EXPECT_EQ(first, s.stage.GetJIPLabel());
        EXPECT_FALSE(s.stage.NoJIPLabel());
        ASSERT_EQ(RETVAL_SUCCESS, s.stage.PopOneJIPLabel());
        EXPECT_TRUE(s.stage.NoJIPLabel());
        EXPECT_EQ(0u, s.stage.GetJIPLabel());
        // Pops give no id back.
        ASSERT_EQ(RETVAL_SUCCESS, s.stage.PushOneJIPLabel());
        EXPECT_EQ(first + 1, s.stage.GetJIPLabel());
        EXPECT_TRUE(s.stage.UsesIPBasedFlowControl());
    }
}

TEST(Gen6StageLabels, LoopLabelsThenAJIPLabelTakeFourConsecutiveIds)
{
    SStage s(kVertexFirstLabel);
    unsigned int function = 0;
    // The function label draws from the same counter. In the vertex stage function 7 takes 0, the
    // loop takes 1, 2 and 3, and the JIP label gets 4.
    ASSERT_EQ(RETVAL_SUCCESS, s.stage.GetFunctionLabel(7, function));
    EXPECT_EQ(0u, function);
    ASSERT_EQ(RETVAL_SUCCESS, s.stage.PushLoopLabels());
    ASSERT_EQ(RETVAL_SUCCESS, s.stage.PushOneJIPLabel());
    EXPECT_EQ(1u, s.stage.GetLoopLabel());
    EXPECT_EQ(2u, s.stage.GetContinueLabel());
    EXPECT_EQ(3u, s.stage.GetBreakLabel());
    EXPECT_EQ(4u, s.stage.GetJIPLabel());
    // A function keeps its id.
    ASSERT_EQ(RETVAL_SUCCESS, s.stage.GetFunctionLabel(7, function));
    EXPECT_EQ(0u, function);
}

TEST(Gen6StageLabels, ASwitchBreakLabelHidesTheLoopsUntilItIsPopped)
{
    SStage s(kPixelFirstLabel);
    EXPECT_EQ(RETVAL_FAILURE, s.stage.PopOneBreakLabel());
    ASSERT_EQ(RETVAL_SUCCESS, s.stage.PushLoopLabels());
    EXPECT_EQ(3u, s.stage.GetBreakLabel());
    // The pixel counter starts at 1, so the loop holds 1, 2 and 3 and this push gets 4. The new
    // label covers only the loop's break label: GetLoopLabel still answers 1, so a continue inside
    // a switch can reach its loop.
    ASSERT_EQ(RETVAL_SUCCESS, s.stage.PushOneBreakLabel());
    EXPECT_EQ(4u, s.stage.GetBreakLabel());
    EXPECT_EQ(1u, s.stage.GetLoopLabel());
    ASSERT_EQ(RETVAL_SUCCESS, s.stage.PopOneBreakLabel());
    EXPECT_EQ(3u, s.stage.GetBreakLabel());
    // Popping the loop also takes its break label off the shared stack, so the read falls back to
    // 0 and one more pop fails.
    ASSERT_EQ(RETVAL_SUCCESS, s.stage.PopLoopLabels());
    EXPECT_EQ(0u, s.stage.GetBreakLabel());
    EXPECT_EQ(RETVAL_FAILURE, s.stage.PopOneBreakLabel());
}

// Without a node the push answers 8, keeps nothing and still spends its id.
TEST(Gen6StageLabels, APushWithoutMemorySpendsItsId)
{
    for (bool breakLabel : {false, true})
    {
        SStage s(kVertexFirstLabel);
        RETVAL result = 0;
        {
            // The inner scope confines the failure to this one push, because the push further down
            // needs its node.
            kstd_test::FailNthAllocation fail(1);
            result = breakLabel ? s.stage.PushOneBreakLabel() : s.stage.PushOneJIPLabel();
        }
        EXPECT_EQ(RETVAL_OUT_OF_MEMORY, result) << breakLabel;
        EXPECT_TRUE(s.stage.NoJIPLabel());
        EXPECT_EQ(0u, s.stage.GetBreakLabel());
        ASSERT_EQ(RETVAL_SUCCESS, s.stage.PushOneJIPLabel());
        // The failed push used up id 0, so the next label is 1 whichever kind of push failed.
        EXPECT_EQ(1u, s.stage.GetJIPLabel()) << breakLabel;
    }
}

TEST(Gen6StageLabels, ASwitchRecordStartsWithTheFirstCasePendingAndGoesAtItsLastReference)
{
    CGen6SwitchData* record = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CGen6SwitchData::Create(record));
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(1u, record->GetRefCount());
    EXPECT_TRUE(record->m_bFirstCasePending);
    EXPECT_FALSE(record->m_bDefaultOpen || record->m_bHasDefault || record->m_bDefaultFollowedByCase);
    // The values are ORed together, so a single nonzero field is enough to fail the check.
    EXPECT_EQ(0u, record->m_SelectorCopyRegisters[0] | record->m_SelectorCopyRegisters[1] |
                      record->m_DefaultGuardRegisters[0] | record->m_DefaultGuardRegisters[1]);
    EXPECT_EQ(0u, record->m_DefaultStartPosition | record->m_DefaultEndPosition);
    // Counted while the record is alive, so releasing the sole reference must bring the count down
    // by exactly one.
    const int64_t live = kSTD::GetLiveBlockCount();
    CGen6SwitchData::Delete(record);
    EXPECT_EQ(nullptr, record);
    EXPECT_EQ(live - 1, kSTD::GetLiveBlockCount());
    // A second Delete on the pointer that was just cleared is accepted and changes nothing.
    CGen6SwitchData::Delete(record);
    EXPECT_EQ(nullptr, record);
    {
        kstd_test::FailNthAllocation fail(1);
        EXPECT_EQ(RETVAL_OUT_OF_MEMORY, CGen6SwitchData::Create(record));
    }
    EXPECT_EQ(nullptr, record);
}

} // namespace

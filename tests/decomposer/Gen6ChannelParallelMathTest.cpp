// Generation 6 channel-parallel math: the factories the inherited handlers call, the native math
// forms as golden listings and their values run against the IR interpreter.
#include "tests/decomposer/support/LoweringFixture.h"

#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

constexpr uint32_t kGen6 = 8;

TEST(Gen6ChannelParallelMath, MovesAreRealAndMultiplyAddIsOneInstruction)
{
    struct
    {
        uint32_t core;
        bool moves;
    } const cores[] = {{7, false}, {kGen6, true}};
    for (const auto& c : cores)
    {
        SLowering l(false, c.core);
        CGen4CPALUInstruction* move = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, l.decomposer->CreateMoveInstruction(GEN4_CPIL_FMOV, 8, 1, move)) << c.core;
        ASSERT_EQ(c.moves, move != nullptr) << c.core;
        if (move != nullptr)
        {
            EXPECT_NE(nullptr, dynamic_cast<CGen6CPALUInstruction*>(move));
            ASSERT_EQ(RETVAL_SUCCESS, l.list->AddInstruction(move));
            // Unpredicated: no flag source ahead of the register source.
            EXPECT_EQ("cp 7 r0 <- r0\n", l.Text());
        }
        CGen4CPALUInstruction* mad = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, l.decomposer->CreateFMADInstruction(8, 1, true, mad)) << c.core;
        ASSERT_NE(nullptr, mad);
        EXPECT_EQ(GEN4_CPIL_FMAD, mad->GetOpcode());
        const unsigned int first = l.list->GetInstructionCount();
        ASSERT_EQ(RETVAL_SUCCESS, l.list->AddInstruction(mad));
        // Predicated: the flag source first, then the three register sources.
        EXPECT_EQ("cp 78 r0 <- f0 r0 r0 r0\n", l.Text(first)) << c.core;
    }
}

} // namespace

// The constant-folding walk: a chain of foldable instructions folds in one run, the replacements take
// the folded instructions' places, and the graph level's failures.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4RegImmedMap.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/PassHarness.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

const CLIRText kText(3);

// A real channel-parallel instruction appended to the fixture's block and list, its values entered
// in the fixture's table.
CGen4CPALUInstruction* Add(CBlockFixture& f, GEN4_CPIL_OPCODE opcode, uint32_t dest, std::vector<uint32_t> sources,
                           uint32_t immediate = 0)
{
    CGen4CPALUInstruction* i = nullptr;
    EXPECT_EQ(1u, CGen4CPALUInstruction::Create(kerneltest::Platform(3), opcode, 8, 1, false, i));
    if (i == nullptr)
    {
        return nullptr;
    }
    for (unsigned int j = 0; j < i->DestCount(); ++j)
    {
        i->m_pLiveChannelMask[j] = 0xF;
        i->m_pWriteMask[j] = 0xF;
    }
    for (unsigned int k = 0; k < i->SourceCount(); ++k)
    {
        i->m_pSwizzle[k] = CGen4LIRInstruction::kIdentitySwizzle;
    }
    i->m_pDestSlots[i->m_pDestFirstSlot[i->RegDest(0)]] = dest;
    if (sources.empty())
    {
        i->m_pImmediates[0] = immediate;
        i->m_ImmediateSources.SetGrowing(0);
    }
    for (unsigned int k = 0; k < sources.size(); ++k)
    {
        i->m_pSourceSlots[i->m_pSourceFirstSlot[i->RegSource(k)]] = sources[k];
    }
    EXPECT_EQ(1u, f.list->AddInstruction(i));
    EXPECT_EQ(1u, f.block->AddInstruction(i));
    EXPECT_EQ(1u, i->RestoreSSAMappings(f.table));
    return i;
}

// r1 = mov_i 2.0; r2 = fadd r1, r1; r3 = fmul r2, r1: 2 + 2 = 4 (0x40800000), 4 * 2 = 8 (0x41000000).
TEST(ConstantFolding, AChainFoldsInOneRun)
{
    CBlockFixture f(kText, "");
    ASSERT_NE(nullptr, f.block);
    CGen4LIRInstruction* mov = Add(f, GEN4_CPIL_MOV_I, 1, {}, 0x40000000);
    CGen4LIRInstruction* add = Add(f, GEN4_CPIL_FADD, 2, {1, 1});
    CGen4LIRInstruction* mul = Add(f, GEN4_CPIL_FMUL, 3, {2, 1});
    ASSERT_TRUE(mov != nullptr && add != nullptr && mul != nullptr);
    CGen4RegImmedMap* map = nullptr;
    ASSERT_EQ(1u, CGen4RegImmedMap::Create(map));
    EXPECT_EQ(1u, f.block->ConstantFolding(f.list, f.table, map));
    const uint32_t expected[3][2] = {{1, 0x40000000}, {2, 0x40800000}, {3, 0x41000000}};
    ASSERT_EQ(3u, f.block->GetInstructionCount());
    auto it = f.block->Begin();
    for (const auto& e : expected)
    {
        const CGen4LIRInstruction* i = *it;
        SCOPED_TRACE(e[0]);
        EXPECT_TRUE(i->IsMoveImmediateInstruction());
        EXPECT_EQ(e[0], i->m_pDestSlots[i->m_pDestFirstSlot[i->RegDest(0)]]);
        EXPECT_EQ(e[1], i->m_pImmediates[0]);
        bool found = false;
        unsigned int bits = 0;
        EXPECT_EQ(1u, map->GetRegisterChannelImmedMapping(e[0], G4HDL::EU_CHANNEL_X, found, bits));
        EXPECT_TRUE(found);
        EXPECT_EQ(e[1], bits);
        ++it;
    }
    EXPECT_EQ(mov, *f.block->Begin());
    EXPECT_EQ(0, mov->m_Dead);
    EXPECT_NE(0, add->m_Dead);
    EXPECT_NE(0, mul->m_Dead);
    EXPECT_EQ(5u, f.list->GetInstructionCount());
    EXPECT_EQ(1u, f.table->Validate(false));
    CGen4RegImmedMap::Delete(map);
}

CPassUnderTest ConstantFoldingPass()
{
    return [](SPassContext& c) { return c.list.ConstantFolding(&c.table); };
}

class ConstantFoldingRuns : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(ConstantFoldingRuns, GeneratedProgramsComputeTheSame)
{
    const uint32_t seed = GetParam();
    SRandomProgramOptions options;
    options.copies = true;
    const SRandomProgram program = MakeRandomProgram(seed, 1 + seed % 3, options);
    const SHarnessResult result = RunPassHarness(kText, program, seed, ConstantFoldingPass());
    EXPECT_TRUE(result.ok) << result.failure;
}

INSTANTIATE_TEST_SUITE_P(Seeds, ConstantFoldingRuns, ::testing::Range(1u, 11u));

// An order entry that names no block stops the walk with 2.
TEST(ConstantFolding, ATraversalEntryWithoutABlock)
{
    const SRandomProgram program =
        Program("func 0:\nf30 = cmp r0, r1\nif f30\nr6 = cp.iadd r1, r2\nout r6\nendif\n", {0});
    const SHarnessResult result = RunPassHarness(kText, program, 1, [](SPassContext& c) {
        CGen4KernelFunction* main = c.list.m_Functions.GetElement(0);
        EXPECT_NE(nullptr, main);
        if (main == nullptr)
        {
            return RETVAL_FAILURE;
        }
        CGen4LIRControlFlowGraph* graph = main->m_pGraph;
        EXPECT_LT(1u, graph->m_ForwardTraversal.GetUsedExtent());
        const unsigned int first = graph->m_ForwardTraversal.GetElement(0);
        EXPECT_TRUE(graph->m_ForwardTraversal.SetElement(0, 999));
        EXPECT_EQ(2u, c.list.ConstantFolding(&c.table));
        EXPECT_TRUE(graph->m_ForwardTraversal.SetElement(0, first));
        return RETVAL_SUCCESS;
    });
    EXPECT_TRUE(result.ok) << result.failure;
}

} // namespace

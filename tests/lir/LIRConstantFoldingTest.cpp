// The constant-folding walk: a chain of foldable instructions folds in one run, the replacements take
// the folded instructions' places, and the graph level's failures.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4RegImmedMap.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/kstd/AllocTestSupport.h"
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

// Chains fed by moves of constants, in ifs and loops (the generation 4 flow-control family), fold
// and compute the same; most programs change.
TEST(ConstantFolding, GeneratedConstantChains)
{
    SRandomProgramOptions options;
    options.constants = true;
    options.realFlow = true;
    unsigned int changed = 0;
    for (uint32_t seed = 1; seed < 21; ++seed)
    {
        SCOPED_TRACE(seed);
        const SHarnessResult result = RunPassHarnessOnCore(7, CLIRText(7), MakeRandomProgram(seed, 1 + seed % 2, options),
                                                           seed, ConstantFoldingPass());
        EXPECT_TRUE(result.ok) << result.failure;
        changed += result.before != result.after ? 1 : 0;
    }
    EXPECT_GE(changed, 10u);
}

// The other folded opcodes in the same chains: on the family 7 core in the generation 4 flow, on
// the family 8 core (the flow of the test families there) with the minima and maxima.
TEST(ConstantFolding, GeneratedChainsOfTheOtherFoldedOpcodes)
{
    unsigned int changed = 0;
    for (uint32_t seed = 1; seed < 21; ++seed)
    {
        SCOPED_TRACE(seed);
        const uint32_t core = 7 + seed % 2;
        SRandomProgramOptions options;
        options.constants = true;
        options.otherOpcodes = true;
        options.minMax = core == 8;
        options.realFlow = core == 7;
        const SHarnessResult result = RunPassHarnessOnCore(core, CLIRText(core), MakeRandomProgram(seed, 1 + seed % 2, options),
                                                           seed, ConstantFoldingPass());
        EXPECT_TRUE(result.ok) << result.failure;
        changed += result.before != result.after ? 1 : 0;
    }
    EXPECT_GE(changed, 10u);
}

// A minimum or maximum of equal zeros folds to what the compare and select give: source 0 only
// where the compare (less; greater or equal) holds. +0 = 0, -0 = 2147483648, a NaN 2143289344,
// 1.0 = 1065353216.
TEST(ConstantFolding, MinimumAndMaximumOfEqualZerosAndNaNs)
{
    struct SCase
    {
        const char* op;
        const char* a;
        const char* b;
        const char* folded;
    };
    const SCase cases[] = {
        {"fmin", "0", "2147483648", "2147483648"}, {"fmin", "2147483648", "0", "0"},
        {"fmax", "0", "2147483648", "0"},          {"fmax", "2147483648", "0", "2147483648"},
        {"fmin", "2143289344", "1065353216", "1065353216"}, {"fmax", "1065353216", "2143289344", "2143289344"},
    };
    for (const SCase& c : cases)
    {
        const std::string listing = std::string("func 0:\nr5 = movi ") + c.a + "\nr6 = movi " + c.b + "\nr7 = cs." + c.op +
                                    " r5, r6\nout r7\n";
        SCOPED_TRACE(listing);
        const SHarnessResult result = RunPassHarnessOnCore(8, CLIRText(8), Program(listing, {0}), 1, ConstantFoldingPass());
        ASSERT_TRUE(result.ok) << result.failure;
        EXPECT_NE(std::string::npos, result.after.find(std::string("r7 = movi ") + c.folded + " id=")) << result.after;
        EXPECT_EQ(std::string::npos, result.after.find(std::string("cs.") + c.op)) << result.after;
    }
}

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

// 2.0 moved into r5 is found in a block after it (2 + 2 = 4, 0x40800000 = 1082130432); a reader at a
// loop header reads the phi of r5 and its value in the loop, which is no constant.
TEST(ConstantFolding, ConstantsAcrossBlocks)
{
    struct SCase
    {
        const char* name;
        const char* listing;
        bool folds;
    };
    const SCase cases[] = {
        {"a block after it", "func 0:\nr5 = movi 1073741824\nf30 = cmp r0, r1\nif f30\nr6 = cs.fadd r5, r5\nout r6\nendif\n",
         true},
        {"through a loop-header phi",
         "func 0:\nr5 = movi 1073741824\nr7 = movi 0\nr9 = movi 1\nr8 = movi 2\ndo\nlabel 1\nr6 = cs.fadd r5, r5\n"
         "out r6\nr5 = cs.fadd r6, r6\nlabel 2\nr7 = add r7, r9\nf30 = cmp r7, r8\nwhile f30, 1\n",
         false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The generation 4 flow-control family: a loop end goes back behind its loop start.
        const SHarnessResult result =
            RunPassHarnessOnCore(7, CLIRText(7), Program(c.listing, {0}), 1, ConstantFoldingPass());
        ASSERT_TRUE(result.ok) << result.failure;
        EXPECT_EQ(c.folds, result.after.find("movi 1082130432") != std::string::npos) << result.after;
        EXPECT_EQ(c.folds, result.after.find("cs.fadd") == std::string::npos) << result.after;
    }
}

// A map that cannot be made: 10, nothing folded.
TEST(ConstantFolding, AMapThatCannotBeMade)
{
    const SRandomProgram program = Program("func 0:\nr5 = movi 3\nr6 = cs.iadd r5, r5\nout r6\n", {0});
    const SHarnessResult result = RunPassHarness(kText, program, 1, [](SPassContext& c) {
        CGen4KernelFunction* main = c.list.m_Functions.GetElement(0);
        RETVAL failed = 0;
        {
            kstd_test::FailNthAllocation fail(1);
            failed = main->m_pGraph->ConstantFolding(main->m_pInstructions, &c.table);
            EXPECT_TRUE(fail.Fired());
        }
        EXPECT_EQ(10u, failed);
        return RETVAL_SUCCESS;
    });
    ASSERT_TRUE(result.ok) << result.failure;
    EXPECT_EQ(result.before, result.after);
}

// The function's list full (32 instructions) when a fold hands back its replacement: a failed append
// releases the replacement once and answers 8; the folded instruction keeps its place, unmarked.
TEST(ConstantFolding, AFailedAppend)
{
    std::string filler;
    for (unsigned int k = 0; k < 30; ++k)
    {
        filler += "r40 = mov r41\n";
    }
    unsigned int refusedAppends = 0;
    kstd_test::ForEachAllocationFailure([&](uint64_t n) {
        CBlockFixture f(kText, filler);
        CGen4LIRInstruction* mov = Add(f, GEN4_CPIL_MOV_I, 1, {}, 0x40000000);
        CGen4LIRInstruction* add = Add(f, GEN4_CPIL_FADD, 2, {1, 1});
        EXPECT_TRUE(mov != nullptr && add != nullptr);
        EXPECT_EQ(32u, f.list->GetInstructionCount());
        CGen4RegImmedMap* map = nullptr;
        EXPECT_EQ(1u, CGen4RegImmedMap::Create(map));
        RETVAL result = 0;
        bool fired = false;
        {
            kstd_test::FailNthAllocation fail(n);
            result = f.block->ConstantFolding(f.list, f.table, map);
            fired = fail.Fired();
        }
        CGen4LIRBasicBlock::CIterator last = f.block->End();
        --last;
        if (result == 1)
        {
            EXPECT_EQ(33u, f.list->GetInstructionCount()) << n;
            EXPECT_NE(0, add->m_Dead) << n;
            EXPECT_NE(add, *last) << n;
        }
        else
        {
            EXPECT_EQ(8u, result) << n;
            EXPECT_EQ(0, add->m_Dead) << n;
            EXPECT_EQ(add, *last) << n;
            refusedAppends += f.list->GetInstructionCount() == 32 ? 1 : 0;
        }
        CGen4RegImmedMap::Delete(map);
        return fired;
    });
    EXPECT_GT(refusedAppends, 0u);
}

} // namespace

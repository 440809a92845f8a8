// Register allocation on random programs: the merge of exit copies, renumbering, graph building with
// coalescing, renaming to live ranges and a colouring by ColorNode, checked by running the
// recoloured program against the original and by the independent interference checker: no two interfering values in one phi web or
// one coalesced live range, no united pair of interfering live ranges, no shared register. The
// programs run with stand-in branches (core 3) and with the real flow-control and function families
// of cores 7 and 8 (nested ifs, loops left by breaks and continues, calls).
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "GHAL3D/lir/regalloc/InterferenceGraph.h"
#include "tests/lir/support/InterferenceChecker.h"
#include "tests/lir/support/LIRInterpreter.h"
#include "tests/lir/support/RandomLIRProgram.h"
#include "tests/lir/support/RealFlowControl.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

constexpr unsigned int kLimit = 512;

SLIRRunSetup RunSetup()
{
    return InputSetup(4, SRandomProgram::kFixedRegisters, [](unsigned int channel, unsigned int reg, unsigned int c) {
        return (channel * 7u + reg * 3u + c * 5u) % 6u;
    });
}

// Fixed registers on themselves, then every other live range that survived coalescing, one register
// at a time by ColorNode packing low (registers of a value need not be consecutive live ranges after
// renumbering, so the test colours them one by one; the interpreter reads slots one by one).
void ColourGraph(const CGen4LIRInterferenceGraph& graph, unsigned int fixed, CLIRColorArray& colours)
{
    for (unsigned int i = 0; i < graph.m_NodeCount; ++i)
    {
        colours.SetElement(i, i < fixed ? i : kLimit);
    }
    CLIRBitSet forbidden;
    for (unsigned int i = fixed; i < graph.m_NodeCount; ++i)
    {
        const CGen4LIRInterferenceGraphNode* node = graph.GetNode(i);
        if (graph.Representative(i) != i)
        {
            continue;
        }
        // Registers below the fixed count read as inputs in the interpreter until written: start above.
        const unsigned int colour =
            graph.ColorNode(i, kLimit, 1, IG_NODE_ALIGNMENT_ANY, static_cast<IG_NODE_GRF_BLOCK>(node->m_GrfBlock),
                            forbidden, colours, fixed, false, SHADER_TYPE_PIXEL);
        ASSERT_NE(kLimit, colour) << "live range " << i;
    }
}

void Rewrite(CGen4KernelFunctionList& list, const CLIRColorArray& colours)
{
    for (unsigned int f = 0; f < list.m_Functions.GetUsedExtent(); ++f)
    {
        CGen4LIRControlFlowGraph& graph = *list.m_Functions.GetElement(f)->m_pGraph;
        for (unsigned int b = 0; b < graph.GetBlockCount(); ++b)
        {
            CGen4LIRBasicBlock* block = graph.GetBlock(b);
            for (auto it = block->Begin(); it != block->End(); ++it)
            {
                CGen4LIRInstruction& i = **it;
                for (uint32_t s = 0; s < i.m_SourceSlotCount; ++s)
                {
                    i.m_pSourceSlots[s] = colours.GetElement(i.m_pSourceSlots[s]);
                }
                for (uint32_t s = 0; s < i.m_DestSlotCount; ++s)
                {
                    i.m_pDestSlots[s] = colours.GetElement(i.m_pDestSlots[s]);
                }
            }
        }
    }
}


class RandomAllocation : public ::testing::TestWithParam<std::tuple<uint32_t, uint32_t>>
{
};

TEST_P(RandomAllocation, ColouredProgramsKeepTheirOutputs)
{
    const uint32_t core = std::get<0>(GetParam());
    const uint32_t seed = std::get<1>(GetParam());
    SRandomProgramOptions options;
    options.realFlow = core != 3;
    const SRandomProgram program = MakeRandomProgram(seed, 1 + seed % 3, options);
    const CLIRText text(core);
    SCoreFunctionList original(core, text, program);
    ASSERT_NE(nullptr, original.list);
    const SLIRRun before = RunLIR(*original.list, RunSetup());
    ASSERT_TRUE(before.ok) << before.error;

    for (uint8_t modes : {uint8_t{0}, uint8_t{1}, uint8_t{7}})
    {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", modes " + std::to_string(modes));
        SCoreFunctionList built(core, text, program);
        ASSERT_NE(nullptr, built.list);
        CGen4ShaderSymbolTable symbols = RandomProgramSymbols();
        CGen4SSAMappingTable table;
        DriverThroughSSA(*built.list, table, symbols);
        if (program.functions > 1)
        {
            // As the pass driver does for subroutines: whole-value exit copies.
            ASSERT_EQ(1u, built.list->MergeRegisterCopies(symbols.GetValueCount(), 8));
        }
        built.list->m_Controls.Flags[1] = modes;
        ASSERT_EQ(1u, built.list->SeparateValueBlocks(&symbols, 8));

        // The pairs of values (phis still in place) that no live range may hold together.
        const SInterferencePairs valuePairs = ComputeInterferencePairs(*built.list);
        const unsigned int values = symbols.GetValueCount();
        CLIRDisjointSet* sets = CLIRDisjointSet::CreateForest(values);
        ASSERT_NE(nullptr, sets);
        symbols.m_LiveRangeCounter = 0;
        ASSERT_EQ(1u, built.list->Renumber(&symbols, sets));
        const unsigned int n = symbols.m_LiveRangeCounter;

        // The pairs that must stay apart, over the live ranges before coalescing.
        std::vector<uint32_t> liveRange(values);
        for (unsigned int v = 0; v < values; ++v)
        {
            liveRange[v] = sets[v].GetSetValue();
        }
        const SInterferencePairs pairs = ComputeInterferencePairs(*built.list, [&](uint32_t v) {
            return v < values ? liveRange[v] : v;
        });
        const auto webOf = [&](uint32_t v) { return v < values ? liveRange[v] : v; };
        EXPECT_EQ("", FindSharedPair(valuePairs.registers, webOf)) << "renumbering\n" << program.listing;
        EXPECT_EQ("", FindSharedPair(valuePairs.flags, webOf)) << "renumbering\n" << program.listing;

        CGen4LIRInterferenceGraph* graph = nullptr;
        ASSERT_EQ(1u, CGen4LIRInterferenceGraph::Create(built.list->m_Platform, n, graph));
        EXPECT_EQ(2u, built.list->BuildCoalesce(&symbols, sets, graph, false, false)) << "a pixel shader without end";
        CGen4LIRInterferenceGraph::Delete(graph);
        ASSERT_EQ(1u, CGen4LIRInterferenceGraph::Create(built.list->m_Platform, n, graph));
        SHullStage hull;
        const CShader* stage = built.list->m_pShader;
        built.list->m_pShader = hull.shader;
        EXPECT_EQ(1u, built.list->BuildCoalesce(&symbols, sets, graph, false, false));
        built.list->m_pShader = stage;
        const auto united = [&](uint32_t lr) { return graph->Representative(lr); };
        EXPECT_EQ("", FindSharedPair(pairs.registers, united)) << program.listing;
        EXPECT_EQ("", FindSharedPair(pairs.flags, united)) << program.listing;
        const auto unitedValue = [&](uint32_t v) { return united(webOf(v)); };
        EXPECT_EQ("", FindSharedPair(valuePairs.registers, unitedValue)) << program.listing;
        EXPECT_EQ("", FindSharedPair(valuePairs.flags, unitedValue)) << program.listing;

        CLIRColorArray payloads;
        ASSERT_EQ(1u, built.list->RenameWithLiveRanges(n, sets, payloads, values));
        CLIRColorArray colours;
        ColourGraph(*graph, SRandomProgram::kFixedRegisters, colours);

        // Independently: no two interfering live ranges (after renaming) share a colour.
        const SInterferencePairs renamed = ComputeInterferencePairs(*built.list);
        const auto colour = [&](uint32_t lr) { return colours.GetElement(lr); };
        EXPECT_EQ("", FindSharedPair(renamed.registers, colour)) << program.listing;
        EXPECT_EQ("", FindSharedPair(renamed.flags, colour)) << program.listing;

        Rewrite(*built.list, colours);
        const SLIRRun after = RunLIR(*built.list, RunSetup());
        EXPECT_EQ("", CompareRuns(before, after)) << program.listing;
        CGen4LIRInterferenceGraph::Delete(graph);
        CLIRDisjointSet::DeleteForest(sets);
    }
}

INSTANTIATE_TEST_SUITE_P(StandInFlow, RandomAllocation,
                         ::testing::Combine(::testing::Values(3u), ::testing::Range(1u, 201u)));
INSTANTIATE_TEST_SUITE_P(RealFlow, RandomAllocation,
                         ::testing::Combine(::testing::Values(7u, 8u), ::testing::Range(1u, 81u)));

} // namespace

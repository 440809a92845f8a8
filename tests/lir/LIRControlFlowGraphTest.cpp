// Control-flow graphs built from listings: blocks, edges in the order they are added, the nesting
// counters, traversal ids, dominators, post-dominators and frontiers, the instruction-pointer form,
// the malformed listings Build refuses, and graph copies.
#include "GHAL3D/lir/Gen4LIRControlFlowGraph.h"
#include "tests/kstd/AllocTestSupport.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/LIRGraphText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace GHAL3D;
using lirtest::CTestGraph;
using lirtest::DumpGraph;

namespace
{

const lirtest::CLIRText kText(3);

// Builds, then computes dominance, post-dominance and frontiers; returns the dump.
std::string Analysed(CTestGraph& g, const std::string& listing, bool ipBased = false)
{
    EXPECT_EQ(1u, g.Build(kText, listing, ipBased)) << listing;
    if (g.graph == nullptr)
    {
        return "";
    }
    EXPECT_EQ(1u, g.graph->ComputeDominance());
    EXPECT_EQ(1u, g.graph->ComputeReverseDominance());
    EXPECT_EQ(1u, g.graph->ComputeDominanceFrontiers());
    return DumpGraph(*g.graph);
}

std::vector<unsigned int> Order(const CGen4LIRControlFlowGraph::CIdArray& order)
{
    std::vector<unsigned int> ids;
    for (unsigned int k = 0; k < order.GetUsedExtent(); ++k)
    {
        ids.push_back(order.GetElement(k));
    }
    return ids;
}

TEST(ControlFlowGraph, AnEmptyListIsOneBlockThatIsEntryAndExit)
{
    CTestGraph g;
    EXPECT_EQ("B0 (0,0,0) pred [] succ [] fwd 1 bwd 1 idom 0 ipdom 0 df []\n", Analysed(g, ""));
    EXPECT_EQ(g.graph->m_pEntry, g.graph->m_pExit);
    EXPECT_EQ(0u, g.graph->m_HasLoops);
}

TEST(ControlFlowGraph, IfElseEndifEdgesOrdersDominatorsAndFrontiers)
{
    CTestGraph g;
    EXPECT_EQ("B0 (0,0,0) pred [] succ [1 2] fwd 1 bwd 4 idom 0 ipdom 3 df []\n"
              "B1 (1,1,0) pred [0] succ [2 3] fwd 2 bwd 3 idom 0 ipdom 3 df [2 3]\n"
              "B2 (1,1,0) pred [0 1] succ [3] fwd 3 bwd 2 idom 0 ipdom 3 df [3]\n"
              "B3 (0,0,0) pred [2 1] succ [] fwd 4 bwd 1 idom 0 ipdom 3 df []\n",
              Analysed(g, "if f0\nr1 = mov r2\nelse\nr1 = mov r3\nendif\nout r1\n"));
    EXPECT_EQ((std::vector<unsigned int>{3, 2, 1, 0}), Order(g.graph->m_ForwardTraversal));
    EXPECT_EQ((std::vector<unsigned int>{0, 1, 2, 3}), Order(g.graph->m_BackwardTraversal));
    EXPECT_EQ("B0 (0,0,0) pred [] succ [1 2] fwd 1 bwd 4 idom 0 ipdom 3 df []\n"
              "  if f0\n"
              "B1 (1,1,0) pred [0] succ [2 3] fwd 2 bwd 3 idom 0 ipdom 3 df [2 3]\n"
              "  r1 = mov r2\n"
              "  else\n"
              "B2 (1,1,0) pred [0 1] succ [3] fwd 3 bwd 2 idom 0 ipdom 3 df [3]\n"
              "  r1 = mov r3\n"
              "  endif\n"
              "B3 (0,0,0) pred [2 1] succ [] fwd 4 bwd 1 idom 0 ipdom 3 df []\n"
              "  out r1\n",
              DumpGraph(*g.graph, &kText));
    // The dominator tree: every other block below B0, appended from the last id to the first.
    ASSERT_EQ(3u, g.graph->GetBlock(0)->m_DominatorTreeChildren.GetUsedExtent());
    EXPECT_EQ(3u, g.graph->GetBlock(0)->m_DominatorTreeChildren.GetElement(0)->m_Id);
}

// A diamond made block by block: B0 -> B1, B0 -> B2, B1 -> B3, B2 -> B3.
TEST(ControlFlowGraph, DiamondJoinDominatedByTheSplitAndInTheArmsFrontiersOnly)
{
    CGen4LIRControlFlowGraph* graph = nullptr;
    ASSERT_EQ(1u, CGen4LIRControlFlowGraph::Create(kerneltest::Platform(3), nullptr, nullptr, graph));
    std::vector<CGen4LIRBasicBlock*> b(4, nullptr);
    for (unsigned int id = 0; id < 4; ++id)
    {
        ASSERT_EQ(1u, CGen4LIRBasicBlock::Create(kerneltest::Platform(3), nullptr, id, 0, 0, 0, b[id]));
        ASSERT_EQ(1u, graph->AddBasicBlock(b[id]));
    }
    for (auto [from, to] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 3}, std::pair{2, 3}})
    {
        ASSERT_EQ(1u, b[from]->AddSuccessorBlock(b[to]));
        ASSERT_EQ(1u, b[to]->AddPredecessorBlock(b[from]));
    }
    graph->m_pEntry = b[0];
    graph->m_pExit = b[3];
    CLIRBitSet visited;
    visited.Create(4);
    ASSERT_EQ(1u, graph->ComputeForwardTraversalIds(b[0], visited));
    visited.ClearAll();
    ASSERT_EQ(1u, graph->ComputeBackwardTraversalIds(b[3], visited));
    ASSERT_EQ(1u, graph->ComputeDominance());
    ASSERT_EQ(1u, graph->ComputeReverseDominance());
    ASSERT_EQ(1u, graph->ComputeDominanceFrontiers());
    EXPECT_EQ("B0 (0,0,0) pred [] succ [1 2] fwd 1 bwd 4 idom 0 ipdom 3 df []\n"
              "B1 (0,0,0) pred [0] succ [3] fwd 2 bwd 2 idom 0 ipdom 3 df [3]\n"
              "B2 (0,0,0) pred [0] succ [3] fwd 3 bwd 3 idom 0 ipdom 3 df [3]\n"
              "B3 (0,0,0) pred [1 2] succ [] fwd 4 bwd 1 idom 0 ipdom 3 df []\n",
              DumpGraph(*graph));
    CGen4LIRControlFlowGraph::Delete(graph);
}

TEST(ControlFlowGraph, ALoopWithABreakLinksTheBackEdgeAndTheBreakTarget)
{
    CTestGraph g;
    ASSERT_EQ(1u, g.Build(kText, "do\nlabel 1\nif f0\nbreak 9\nendif\nwhile 1\nlabel 9\nout r1\n"));
    EXPECT_EQ("B0 (0,0,0) pred [] succ [1] fwd 1 bwd 4 idom - ipdom - df []\n"
              "B1 (0,0,1) pred [0 4] succ [2 4] fwd 2 bwd 3 idom - ipdom - df []\n"
              "B2 (1,1,1) pred [1] succ [3 5] fwd 3 bwd 2 idom - ipdom - df []\n"
              "B3 (1,1,1) pred [2] succ [4] fwd 4 bwd 6 idom - ipdom - df []\n"
              "B4 (0,0,1) pred [3 1] succ [1 5] fwd 5 bwd 5 idom - ipdom - df []\n"
              "B5 (0,0,0) pred [4 2] succ [] fwd 6 bwd 1 idom - ipdom - df []\n",
              DumpGraph(*g.graph));
    EXPECT_EQ(1u, g.graph->m_HasLoops);
}

TEST(ControlFlowGraph, BlockCuts)
{
    struct SCase
    {
        const char* listing;
        const char* dump;
    };
    const SCase cases[] = {
        // Ending in endif makes no empty block; the popped block's edge joins the fall-through.
        {"if f0\nr1 = mov r2\nendif\n", "B0 (0,0,0) pred [] succ [1 1] fwd 1 bwd 2 idom - ipdom - df []\n"
                                        "B1 (1,1,0) pred [0 0] succ [] fwd 2 bwd 1 idom - ipdom - df []\n"},
        // Two labels in a row: the first alone in its block.
        {"label 1\nlabel 2\nout r1\n", "B0 (0,0,0) pred [] succ [1] fwd 1 bwd 2 idom - ipdom - df []\n"
                                       "B1 (0,0,0) pred [0] succ [] fwd 2 bwd 1 idom - ipdom - df []\n"},
        // A sync instruction stands alone.
        {"r1 = mov r2\nsync\nout r1\n", "B0 (0,0,0) pred [] succ [1] fwd 1 bwd 3 idom - ipdom - df []\n"
                                        "B1 (0,0,0) pred [0] succ [2] fwd 2 bwd 2 idom - ipdom - df []\n"
                                        "B2 (0,0,0) pred [1] succ [] fwd 3 bwd 1 idom - ipdom - df []\n"},
    };
    for (const SCase& c : cases)
    {
        CTestGraph g;
        ASSERT_EQ(1u, g.Build(kText, c.listing)) << c.listing;
        EXPECT_EQ(c.dump, DumpGraph(*g.graph)) << c.listing;
    }
}

TEST(ControlFlowGraph, TheInstructionPointerFormLinksDestinationLabelsOnceAfterTheList)
{
    CTestGraph g;
    // The else adds no edge from the popped block; B0 -> B2 and B1 -> B3 come from the labels.
    ASSERT_EQ(1u, g.Build(kText,
                          "if f0 -> 3\nr1 = mov r2\nelse -> 4\nlabel 3\nr1 = mov r3\nlabel 4\nendif\nout r1\n",
                          true));
    EXPECT_EQ("B0 (0,0,0) pred [] succ [1 2] fwd 1 bwd 5 idom - ipdom - df []\n"
              "B1 (1,1,0) pred [0] succ [2 3] fwd 2 bwd 4 idom - ipdom - df []\n"
              "B2 (1,1,0) pred [1 0] succ [3] fwd 3 bwd 3 idom - ipdom - df []\n"
              "B3 (1,1,0) pred [2 1] succ [4] fwd 4 bwd 2 idom - ipdom - df []\n"
              "B4 (0,0,0) pred [3] succ [] fwd 5 bwd 1 idom - ipdom - df []\n",
              DumpGraph(*g.graph));
    // A destination already reached by the fall-through gets no second edge.
    CTestGraph once;
    ASSERT_EQ(1u, once.Build(kText, "if f0 -> 1\nlabel 1\nout r1\nendif\n", true));
    EXPECT_EQ("B0 (0,0,0) pred [] succ [1] fwd 1 bwd 2 idom - ipdom - df []\n"
              "B1 (1,1,0) pred [0] succ [] fwd 2 bwd 1 idom - ipdom - df []\n",
              DumpGraph(*once.graph));
}

TEST(ControlFlowGraph, MalformedFlowControlAnswers2)
{
    struct SCase
    {
        const char* listing;
        bool ipBased;
    };
    const SCase cases[] = {
        {"else\n", false},
        {"endif\n", false},
        {"label 1\nwhile 1\n", false}, // a loop end with no open loop
        {"while 1\n", true},
        {"do\nlabel 1\nwhile 7\n", false},
        {"otherflow\n", false},
        {"if f0\nout r1\n", false},
        {"break 9\nout r1\n", false},
        {"if f0 -> 9\nendif\n", true},
        {"bodycall 1\nlabel 3\n", false}, // a graph of no kernel-function list reaches no bodies
    };
    for (const SCase& c : cases)
    {
        CTestGraph g;
        EXPECT_EQ(2u, g.Build(kText, c.listing, c.ipBased)) << c.listing;
    }
}

// A loop start that jumps past its loop (the instruction-pointer form of a counted loop) ends its
// block: the block after it is the loop's first and counts the loop, as the loop's later blocks do.
TEST(ControlFlowGraph, TheBlockAfterALoopStartThatJumpsPastTheLoopIsInTheLoop)
{
    CTestGraph g;
    ASSERT_EQ(1u, g.Build(kText, "r1 = mov r2\ndo -> 9\nr3 = mov r1\nlabel 1\nr3 = add r3, r1\nwhile 1 -> 1\nlabel 9\nout r3\n",
                          true));
    EXPECT_EQ("B0 (0,0,0) pred [] succ [1 3] fwd 1 bwd 4 idom - ipdom - df []\n"
              "B1 (0,0,1) pred [0] succ [2] fwd 2 bwd 3 idom - ipdom - df []\n"
              "B2 (0,0,1) pred [1 2] succ [3 2] fwd 3 bwd 2 idom - ipdom - df []\n"
              "B3 (0,0,0) pred [2 0] succ [] fwd 4 bwd 1 idom - ipdom - df []\n",
              DumpGraph(*g.graph));
}

// A loop inside an if: leaving the loop restores the if depth the function had, so the endif does
// not take the depth inside loops below zero.
TEST(ControlFlowGraph, ALoopInsideAnIfKeepsTheIfDepthWhenItEnds)
{
    CTestGraph g;
    ASSERT_EQ(1u, g.Build(kText, "if f0\ndo\nlabel 5\nr1 = mov r2\nwhile 5\nendif\nout r1\n"));
    EXPECT_EQ("B0 (0,0,0) pred [] succ [1 3] fwd 1 bwd 4 idom - ipdom - df []\n"
              "B1 (1,1,0) pred [0] succ [2] fwd 2 bwd 3 idom - ipdom - df []\n"
              "B2 (0,1,1) pred [1 2] succ [2 3] fwd 3 bwd 2 idom - ipdom - df []\n"
              "B3 (0,0,0) pred [2 0] succ [] fwd 4 bwd 1 idom - ipdom - df []\n",
              DumpGraph(*g.graph));
}

// The instruction-pointer form of a loop start with a destination label ends its block: the block
// after it is the loop's body and takes the loop's depth, as the structured form's body does.
TEST(ControlFlowGraph, TheBodyAfterALoopStartWithADestinationLabelIsInTheLoop)
{
    CTestGraph g;
    ASSERT_EQ(1u, g.Build(kText, "label 1\ndo -> 9\nr1 = mov r2\nwhile 1\nlabel 9\nout r1\n", true));
    ASSERT_EQ(3u, g.graph->GetBlockCount());
    const unsigned int loopDepths[] = {0, 1, 0}; // the loop start's block, the body, after the loop
    for (unsigned int b = 0; b < 3; ++b)
    {
        EXPECT_EQ(loopDepths[b], g.graph->GetBlock(b)->m_LoopDepth) << "B" << b;
        EXPECT_EQ(0u, g.graph->GetBlock(b)->m_IfDepthInLoop) << "B" << b;
    }
}

// The entry (and in reverse the exit) dominates itself from the start, also when a loop leads back
// into it.
TEST(ControlFlowGraph, AnEntryWithAPredecessorStillDominates)
{
    CTestGraph g;
    EXPECT_EQ("B0 (0,0,0) pred [2] succ [1 2] fwd 1 bwd 3 idom 0 ipdom 2 df []\n"
              "B1 (1,1,1) pred [0] succ [2] fwd 2 bwd 2 idom 0 ipdom 2 df [2]\n"
              "B2 (0,0,1) pred [1 0] succ [0] fwd 3 bwd 1 idom 0 ipdom 2 df []\n",
              Analysed(g, "label 1\ndo\nif f0\nout r1\nendif\nwhile 1\n"));
}

TEST(ControlFlowGraph, ACopyHasNewIdsTheSameEdgesAndSharesTheInstructions)
{
    CTestGraph g;
    ASSERT_EQ(1u, g.Build(kText, "if f0\nr1 = mov r2\nelse\nr1 = mov r3\nendif\nout r1\n"));
    CGen4LIRControlFlowGraph* copy = nullptr;
    ASSERT_EQ(1u, g.graph->CreateCopy(10, 2, 1, copy));
    EXPECT_EQ(0u, copy->m_OwnsBlocks);
    ASSERT_EQ(4u, copy->GetBlockCount());
    EXPECT_EQ(10u, copy->m_pEntry->m_Id);
    EXPECT_EQ(13u, copy->m_pExit->m_Id);
    const CGen4LIRBasicBlock* block = copy->GetBlock(1);
    EXPECT_EQ(11u, block->m_Id);
    EXPECT_EQ(3u, block->m_IfDepth);
    EXPECT_EQ(1u, block->m_LoopDepth);
    EXPECT_EQ(1u, block->m_IfDepthInLoop);
    ASSERT_EQ(2u, block->m_Successors.GetUsedExtent());
    EXPECT_EQ(12u, block->m_Successors.GetElement(0)->m_Id);
    EXPECT_EQ(13u, block->m_Successors.GetElement(1)->m_Id);
    EXPECT_EQ(*g.graph->GetBlock(1)->m_Instructions.Begin(), *copy->GetBlock(1)->m_Instructions.Begin());
    // The copy owns none of its blocks: they outlive it until deleted on their own.
    std::vector<CGen4LIRBasicBlock*> blocks;
    for (unsigned int id = 0; id < copy->GetBlockCount(); ++id)
    {
        blocks.push_back(copy->GetBlock(id));
    }
    CGen4LIRControlFlowGraph::Delete(copy);
    EXPECT_EQ(10u, blocks[0]->m_Id);
    for (CGen4LIRBasicBlock*& b : blocks)
    {
        CGen4LIRBasicBlock::Delete(b);
    }

    // A one-block graph: its copy is entry and exit.
    CTestGraph one;
    ASSERT_EQ(1u, one.Build(kText, "out r1\n"));
    ASSERT_EQ(1u, one.graph->CreateCopy(7, 0, 0, copy));
    EXPECT_EQ(copy->m_pEntry, copy->m_pExit);
    EXPECT_EQ(7u, copy->m_pEntry->m_Id);
    CGen4LIRBasicBlock* only = copy->m_pEntry;
    CGen4LIRControlFlowGraph::Delete(copy);
    CGen4LIRBasicBlock::Delete(only);
}

TEST(ControlFlowGraph, CreateAndBuildUnderEveryAllocationFailureAnswer8OrGoOnAndLeakNothing)
{
    std::string error;
    CGen4LIRInstructionList* list =
        kText.AssembleList("do\nlabel 1\nif f0\nbreak 9\nendif\nwhile 1\nlabel 9\nsync\nout r1\n", error);
    ASSERT_NE(nullptr, list) << error;
    int refused = 0;
    kstd_test::ForEachAllocationFailure([&](uint64_t n) {
        CGen4LIRControlFlowGraph* graph = reinterpret_cast<CGen4LIRControlFlowGraph*>(1);
        kstd_test::FailNthAllocation fail(n);
        RETVAL result = CGen4LIRControlFlowGraph::Create(kerneltest::Platform(3), nullptr, nullptr, graph);
        EXPECT_EQ(result == 8u, graph == nullptr) << "allocation " << n;
        if (graph != nullptr)
        {
            result = graph->Build(list, false);
        }
        EXPECT_TRUE(result == 1u || result == 8u) << "allocation " << n << ": " << result;
        refused += result == 8u ? 1 : 0;
        CGen4LIRControlFlowGraph::Delete(graph);
        return fail.Fired();
    });
    EXPECT_GT(refused, 5);
    CGen4LIRInstructionList::Delete(list);
}

} // namespace

// With instruction-pointer flow control a loop start that names a destination (the jump past the
// loop) ends its block: the block it opens is the loop's first and stands at the loop's depth, as
// the loop's later blocks do (loop-invariant motion takes it for the loop's first block).
TEST(ControlFlowGraph, TheBlockAfterAJumpingLoopStartIsInTheLoop)
{
    const struct
    {
        const char* listing;
        bool ipBased;
        std::vector<unsigned int> depths; // loop depth by block
    } cases[] = {
        {"label 1\ndo -> 3\nr1 = mov r2\nlabel 2\nr3 = mov r1\nwhile 1 -> 1\nlabel 3\nout r3\n", true, {0, 1, 1, 0}},
        // Without a destination the loop start stays in its block, which keeps the depth before it.
        {"label 1\ndo\nr1 = mov r2\nlabel 2\nr3 = mov r1\nwhile 1\nlabel 3\nout r3\n", false, {0, 1, 0}},
    };
    for (const auto& c : cases)
    {
        CTestGraph g;
        ASSERT_EQ(1u, g.Build(kText, c.listing, c.ipBased)) << c.listing;
        ASSERT_EQ(c.depths.size(), g.graph->GetBlockCount()) << c.listing;
        for (unsigned int id = 0; id < c.depths.size(); ++id)
        {
            EXPECT_EQ(c.depths[id], g.graph->GetBlock(id)->m_LoopDepth) << "B" << id << " of\n" << c.listing;
        }
    }
}

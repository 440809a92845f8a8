// The control-flow graph tests of the stand-in listings again, with the real families: the generation 4
// structured forms on core 7 build the same blocks, edges, depths, traversals and dominators; the
// generation 6 forms on core 8 build the instruction-pointer graphs from their destination labels.
#include "GHAL3D/lir/Gen4LIRControlFlowGraph.h"
#include "GHAL3D/lir/instructions/Gen4CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/LIRGraphText.h"
#include "tests/lir/support/RealFlowControl.h"

#include <gtest/gtest.h>

#include <string>

using namespace GHAL3D;
using lirtest::DumpGraph;

namespace
{

const lirtest::CLIRText kText(3);

// A listing converted for the core and its graph.
struct SRealGraph
{
    SRealGraph(const std::string& listing, uint32_t core)
    {
        lirtest::SRealFlowOptions options;
        options.core = core;
        std::string error;
        list = lirtest::AssembleRealFlow(kText, listing, options, error);
        EXPECT_NE(nullptr, list) << error;
        EXPECT_EQ(1u, CGen4LIRControlFlowGraph::Create(kerneltest::Platform(core), nullptr, nullptr, graph));
        built = list != nullptr && graph != nullptr ? graph->Build(list, core == 8) : RETVAL_FAILURE;
    }
    ~SRealGraph()
    {
        CGen4LIRControlFlowGraph::Delete(graph);
        CGen4LIRInstructionList::Delete(list);
    }
    SRealGraph(const SRealGraph&) = delete;
    SRealGraph& operator=(const SRealGraph&) = delete;

    std::string Analysed()
    {
        EXPECT_EQ(1u, graph->ComputeDominance());
        EXPECT_EQ(1u, graph->ComputeReverseDominance());
        EXPECT_EQ(1u, graph->ComputeDominanceFrontiers());
        return DumpGraph(*graph);
    }
    // The family of every flow-control instruction of the list.
    bool AllFlowOf(GEN4_LIR_INSTRUCTION_TYPE type) const
    {
        for (unsigned int k = 0; k < list->GetInstructionCount(); ++k)
        {
            const CGen4LIRInstruction* i = list->GetInstruction(k);
            if (i->IsFlowControlInstruction() && i->m_Type != type)
            {
                return false;
            }
        }
        return true;
    }

    CGen4LIRInstructionList* list = nullptr;
    CGen4LIRControlFlowGraph* graph = nullptr;
    RETVAL built = RETVAL_FAILURE;
};

TEST(ControlFlowGraphRealFlow, StructuredFormsBuildTheGraphsOfTheStandIns)
{
    struct SCase
    {
        const char* listing;
        bool analysed;
        const char* dump;
    };
    const SCase cases[] = {
        {"if f0\nr1 = mov r2\nelse\nr1 = mov r3\nendif\nout r1\n", true,
         "B0 (0,0,0) pred [] succ [1 2] fwd 1 bwd 4 idom 0 ipdom 3 df []\n"
         "B1 (1,1,0) pred [0] succ [2 3] fwd 2 bwd 3 idom 0 ipdom 3 df [2 3]\n"
         "B2 (1,1,0) pred [0 1] succ [3] fwd 3 bwd 2 idom 0 ipdom 3 df [3]\n"
         "B3 (0,0,0) pred [2 1] succ [] fwd 4 bwd 1 idom 0 ipdom 3 df []\n"},
        {"do\nlabel 1\nif f0\nbreak 9\nendif\nwhile 1\nlabel 9\nout r1\n", false,
         "B0 (0,0,0) pred [] succ [1] fwd 1 bwd 4 idom - ipdom - df []\n"
         "B1 (0,0,1) pred [0 4] succ [2 4] fwd 2 bwd 3 idom - ipdom - df []\n"
         "B2 (1,1,1) pred [1] succ [3 5] fwd 3 bwd 2 idom - ipdom - df []\n"
         "B3 (1,1,1) pred [2] succ [4] fwd 4 bwd 6 idom - ipdom - df []\n"
         "B4 (0,0,1) pred [3 1] succ [1 5] fwd 5 bwd 5 idom - ipdom - df []\n"
         "B5 (0,0,0) pred [4 2] succ [] fwd 6 bwd 1 idom - ipdom - df []\n"},
        {"if f0\nr1 = mov r2\nendif\n", false,
         "B0 (0,0,0) pred [] succ [1 1] fwd 1 bwd 2 idom - ipdom - df []\n"
         "B1 (1,1,0) pred [0 0] succ [] fwd 2 bwd 1 idom - ipdom - df []\n"},
        {"if f0\ndo\nlabel 5\nr1 = mov r2\nwhile 5\nendif\nout r1\n", false,
         "B0 (0,0,0) pred [] succ [1 3] fwd 1 bwd 4 idom - ipdom - df []\n"
         "B1 (1,1,0) pred [0] succ [2] fwd 2 bwd 3 idom - ipdom - df []\n"
         "B2 (0,1,1) pred [1 2] succ [2 3] fwd 3 bwd 2 idom - ipdom - df []\n"
         "B3 (0,0,0) pred [2 0] succ [] fwd 4 bwd 1 idom - ipdom - df []\n"},
        {"label 1\ndo\nif f0\nout r1\nendif\nwhile 1\n", true,
         "B0 (0,0,0) pred [2] succ [1 2] fwd 1 bwd 3 idom 0 ipdom 2 df []\n"
         "B1 (1,1,1) pred [0] succ [2] fwd 2 bwd 2 idom 0 ipdom 2 df [2]\n"
         "B2 (0,0,1) pred [1 0] succ [0] fwd 3 bwd 1 idom 0 ipdom 2 df []\n"},
        // A predicated break past the loop, an inverted continue to the label before the loop end, a
        // conditional loop end, a jmpi to the next label (its edge next to the fall-through).
        {"do\nlabel 1\nbreak f1, 9\ncontinue !f2, 8\nr1 = mov r2\nlabel 8\nwhile f0, 1\nlabel 9\njmpi "
         "10\nlabel 10\nout r1\n",
         false,
         "B0 (0,0,0) pred [] succ [1] fwd 1 bwd 4 idom - ipdom - df []\n"
         "B1 (0,0,1) pred [0 4] succ [2 5] fwd 2 bwd 3 idom - ipdom - df []\n"
         "B2 (0,0,1) pred [1] succ [3 4] fwd 3 bwd 7 idom - ipdom - df []\n"
         "B3 (0,0,1) pred [2] succ [4] fwd 4 bwd 6 idom - ipdom - df []\n"
         "B4 (0,0,1) pred [3 2] succ [1 5] fwd 5 bwd 5 idom - ipdom - df []\n"
         "B5 (0,0,0) pred [4 1] succ [6 6] fwd 6 bwd 2 idom - ipdom - df []\n"
         "B6 (0,0,0) pred [5 5] succ [] fwd 7 bwd 1 idom - ipdom - df []\n"},
    };
    for (const SCase& c : cases)
    {
        SRealGraph g(c.listing, 7);
        ASSERT_EQ(1u, g.built) << c.listing;
        EXPECT_TRUE(g.AllFlowOf(GEN4_LIR_FLOW_CONTROL)) << c.listing;
        EXPECT_EQ(c.dump, c.analysed ? g.Analysed() : DumpGraph(*g.graph)) << c.listing;
    }
}

// Core 8: the listing's own destination labels, or those the conversion adds (after the else, before
// and after the endif); the graph is linked through them once the list is read.
TEST(ControlFlowGraphRealFlow, InstructionPointerFormsLinkTheirDestinationLabels)
{
    struct SCase
    {
        const char* listing;
        const char* dump;
    };
    const SCase cases[] = {
        // The else adds no edge from the if's block; B0 -> B2 and B1 -> B3 come from the labels.
        {"if f0 -> 3\nr1 = mov r2\nelse -> 4\nlabel 3\nr1 = mov r3\nlabel 4\nendif\nout r1\n",
         "B0 (0,0,0) pred [] succ [1 2] fwd 1 bwd 5 idom - ipdom - df []\n"
         "B1 (1,1,0) pred [0] succ [2 3] fwd 2 bwd 4 idom - ipdom - df []\n"
         "B2 (1,1,0) pred [1 0] succ [3] fwd 3 bwd 3 idom - ipdom - df []\n"
         "B3 (1,1,0) pred [2 1] succ [4] fwd 4 bwd 2 idom - ipdom - df []\n"
         "B4 (0,0,0) pred [3] succ [] fwd 5 bwd 1 idom - ipdom - df []\n"},
        // The endif's label follows it, so the endif is no longer last and ends its block.
        {"if f0 -> 1\nlabel 1\nout r1\nendif\n",
         "B0 (0,0,0) pred [] succ [1] fwd 1 bwd 3 idom - ipdom - df []\n"
         "B1 (1,1,0) pred [0] succ [2] fwd 2 bwd 2 idom - ipdom - df []\n"
         "B2 (0,0,0) pred [1] succ [] fwd 3 bwd 1 idom - ipdom - df []\n"},
        // A loop whose if holds a break: the if to the label before the endif, the break (JIP and UIP)
        // past the loop, the loop end back to its label.
        {"label 1\ndo\nif f0\nbreak 9\nendif\nwhile 1\nlabel 9\nout r1\n",
         "B0 (0,0,0) pred [3] succ [1 2] fwd 1 bwd 3 idom - ipdom - df []\n"
         "B1 (1,1,1) pred [0] succ [2 4] fwd 2 bwd 2 idom - ipdom - df []\n"
         "B2 (1,1,1) pred [1 0] succ [3] fwd 3 bwd 5 idom - ipdom - df []\n"
         "B3 (0,0,1) pred [2] succ [4 0] fwd 4 bwd 4 idom - ipdom - df []\n"
         "B4 (0,0,0) pred [3 1] succ [] fwd 5 bwd 1 idom - ipdom - df []\n"},
    };
    for (const SCase& c : cases)
    {
        SRealGraph g(c.listing, 8);
        ASSERT_EQ(1u, g.built) << c.listing;
        EXPECT_TRUE(g.AllFlowOf(GEN6_LIR_FLOW_CONTROL)) << c.listing;
        EXPECT_EQ(c.dump, DumpGraph(*g.graph)) << c.listing;
    }
}

TEST(ControlFlowGraphRealFlow, MalformedFlowControlAnswers2)
{
    struct SCase
    {
        const char* listing;
        uint32_t core;
    };
    const SCase cases[] = {
        {"else\n", 7},
        {"endif\n", 7},
        {"label 1\nwhile 1\n", 7},
        {"do\nlabel 1\nwhile 7\n", 7},
        {"if f0\nout r1\n", 7},
        {"break 9\nout r1\n", 7},
        {"while 1\n", 8},
        {"if f0 -> 9\nendif\n", 8},
        {"if f0\nout r1\n", 8},
        {"do\nbreak 9\nwhile 1\n", 8}, // neither label is there
    };
    for (const SCase& c : cases)
    {
        SRealGraph g(c.listing, c.core);
        EXPECT_EQ(2u, g.built) << c.listing << " on core " << c.core;
    }
}

} // namespace

// Graph text for tests: building a graph over an assembled listing, and the block-per-line dump.
#include "tests/lir/support/LIRGraphText.h"

#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace GHAL3D;

namespace lirtest
{
namespace
{

// Null entries print as "null" instead of being skipped, and the array's order is kept: position k
// in the predecessor list is also the source number of a phi, so a sorted or shortened list would
// hide a mismatch. Predecessors 3, null, 1 print as "[3 null 1]".
std::string Ids(const CGen4LIRBasicBlock::CBlockArray& blocks)
{
    std::string s = "[";
    for (unsigned int k = 0; k < blocks.GetUsedExtent(); ++k)
    {
        const CGen4LIRBasicBlock* b = blocks.GetElement(k);
        s += k == 0 ? "" : " ";
        s += b == nullptr ? std::string("null") : std::to_string(b->m_Id);
    }
    return s + "]";
}

std::string Number(uint32_t id)
{
    return id == CGen4LIRBasicBlock::kNoTraversalId ? "-" : std::to_string(id);
}

std::string Block(const CGen4LIRBasicBlock* b)
{
    return b == nullptr ? "-" : std::to_string(b->m_Id);
}

std::string Frontier(const CLIRBitSet& set)
{
    std::string s = "[";
    bool first = true;
    for (unsigned int k = 0; k < set.GetSize(); ++k)
    {
        if (set.Test(k))
        {
            s += first ? "" : " ";
            s += std::to_string(k);
            first = false;
        }
    }
    return s + "]";
}

} // namespace

// The graph goes first because Build made it over the list's instructions.
CTestGraph::~CTestGraph()
{
    CGen4LIRControlFlowGraph::Delete(graph);
    CGen4LIRInstructionList::Delete(list);
}

// Meant for one call per object: the members are assigned without deleting what they held.
// Whatever was made before a failure stays in them for the destructor.
RETVAL CTestGraph::Build(const CLIRText& text, const std::string& listing, bool ipBased)
{
    std::string error;
    list = text.AssembleList(listing, error);
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void; the null test below
    // therefore has to leave by itself.
    EXPECT_NE(nullptr, list) << error;
    if (list == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const RETVAL made = CGen4LIRControlFlowGraph::Create(kerneltest::Platform(text.RenderCore()), nullptr, nullptr, graph);
    EXPECT_EQ(1u, made);
    // A failed Create is reported here, while a failed graph Build is just returned, so a test can
    // expect that failure.
    return Succeeded(made) ? graph->Build(list, ipBased) : made;
}

std::string DumpGraph(const CGen4LIRControlFlowGraph& graph, const CLIRText* withInstructions)
{
    std::string s;
    for (unsigned int id = 0; id < graph.GetBlockCount(); ++id)
    {
        CGen4LIRBasicBlock* b = graph.GetBlock(id);
        if (b == nullptr)
        {
            // A missing block still gets a line, so the dump keeps one header line per block
            // number.
            s += "B? null\n";
            continue;
        }
        // Appended piece by piece: the optimiser warns wrongly about literals put in front of temporaries.
        for (const std::string& piece :
             {std::string("B"), std::to_string(b->m_Id), std::string(" ("), std::to_string(b->m_IfDepthInLoop),
              std::string(","), std::to_string(b->m_IfDepth), std::string(","), std::to_string(b->m_LoopDepth),
              std::string(") pred "), Ids(b->m_Predecessors), std::string(" succ "), Ids(b->m_Successors),
              std::string(" fwd "), Number(b->m_ForwardTraversalId), std::string(" bwd "),
              Number(b->m_BackwardTraversalId), std::string(" idom "), Block(b->m_pImmediateDominator),
              std::string(" ipdom "), Block(b->m_pImmediateReverseDominator), std::string(" df "),
              Frontier(b->m_DominanceFrontier), std::string("\n")})
        {
            s += piece;
        }
        // Instruction lines start with two blanks, which tells them from the header lines that
        // begin with "B".
        if (withInstructions != nullptr)
        {
            for (auto it = b->Begin(); it != b->End(); ++it)
            {
                s += "  ";
                s += withInstructions->Dump(**it);
                s += "\n";
            }
        }
    }
    return s;
}

std::string SetText(const CLIRBitSet& set)
{
    std::string s = "[";
    for (unsigned int i = 0; i < set.GetSize(); ++i)
    {
        if (set.Test(i))
        {
            // A length of 1 means that just the bracket is there, so the first number gets no
            // blank before it; bits 1 and 5 give "[1 5]", and an empty set gives "[]".
            if (s.size() != 1)
            {
                s += ' ';
            }
            s += std::to_string(i);
        }
    }
    return s + "]";
}

std::string DumpSets(const CGen4LIRControlFlowGraph& graph)
{
    std::string s;
    for (unsigned int id = 0; id < graph.GetBlockCount(); ++id)
    {
        const CGen4LIRBasicBlock* b = graph.GetBlock(id);
        // The leading std::string makes the chain of + a string concatenation instead of
        // arithmetic on literals.
        s += std::string("B") + std::to_string(id) + " in " + SetText(b->m_LiveInRegisters) + " inf " + SetText(b->m_LiveInFlags) +
             std::string(" out ") + SetText(b->m_LiveOutRegisters) + " outf " + SetText(b->m_LiveOutFlags) + " kill " +
             SetText(b->m_KillSet) + " def " + SetText(b->m_DefSet) + " use " + SetText(b->m_UseSet) + "\n";
    }
    return s;
}

} // namespace lirtest

// Graph text for tests: building a graph over an assembled listing, and the block-per-line dump.
#include "tests/lir/support/LIRGraphText.h"

#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

using namespace GHAL3D;

namespace lirtest
{
namespace
{

std::string Ids(const CGen4LIRBasicBlock::CBlockArray& blocks)
{
    std::string s = "[";
    for (unsigned int k = 0; k < blocks.GetUsedExtent(); ++k)
    {
        const CGen4LIRBasicBlock* b = blocks.GetElement(k);
        s += (k == 0 ? "" : " ") + (b == nullptr ? std::string("null") : std::to_string(b->m_Id));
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
            s += (first ? "" : " ") + std::to_string(k);
            first = false;
        }
    }
    return s + "]";
}

} // namespace

CTestGraph::~CTestGraph()
{
    CGen4LIRControlFlowGraph::Delete(graph);
    CGen4LIRInstructionList::Delete(list);
}

RETVAL CTestGraph::Build(const CLIRText& text, const std::string& listing, bool ipBased)
{
    std::string error;
    list = text.AssembleList(listing, error);
    EXPECT_NE(nullptr, list) << error;
    if (list == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const RETVAL made = CGen4LIRControlFlowGraph::Create(kerneltest::Platform(text.RenderCore()), nullptr, nullptr, graph);
    EXPECT_EQ(1u, made);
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
            s += "B? null\n";
            continue;
        }
        s += "B" + std::to_string(b->m_Id) + " (" + std::to_string(b->m_IfDepthInLoop) + "," +
             std::to_string(b->m_IfDepth) + "," + std::to_string(b->m_LoopDepth) + ") pred " + Ids(b->m_Predecessors) +
             " succ " + Ids(b->m_Successors) + " fwd " + Number(b->m_ForwardTraversalId) + " bwd " +
             Number(b->m_BackwardTraversalId) + " idom " + Block(b->m_pImmediateDominator) + " ipdom " +
             Block(b->m_pImmediateReverseDominator) + " df " + Frontier(b->m_DominanceFrontier) + "\n";
        if (withInstructions != nullptr)
        {
            for (auto it = b->Begin(); it != b->End(); ++it)
            {
                s += "  " + withInstructions->Dump(**it) + "\n";
            }
        }
    }
    return s;
}

} // namespace lirtest

// The text of control-flow graphs for tests: a graph built from a listing of the LIR text form, and a
// dump with one line per block, "B<id> (<if depth in loop>,<if depth>,<loop depth>) pred [..] succ
// [..] fwd <id> bwd <id> idom <block> ipdom <block> df [..]" ('-' for a traversal id or dominator not
// set), optionally followed by the block's instructions, indented.
#pragma once

#include "GHAL3D/lir/Gen4LIRControlFlowGraph.h"
#include "tests/lir/support/LIRText.h"

#include <string>

namespace lirtest
{

// A listing's instruction list and the graph built over it.
class CTestGraph
{
public:
    CTestGraph() = default;
    ~CTestGraph();
    CTestGraph(const CTestGraph&) = delete;
    CTestGraph& operator=(const CTestGraph&) = delete;

    // Assembles the listing and builds the graph; the listing must assemble (the test fails
    // otherwise). Returns Build's result.
    GHAL3D::RETVAL Build(const CLIRText& text, const std::string& listing, bool ipBased = false);

    GHAL3D::CGen4LIRControlFlowGraph* graph = nullptr;
    GHAL3D::CGen4LIRInstructionList* list = nullptr;
};

std::string DumpGraph(const GHAL3D::CGen4LIRControlFlowGraph& graph, const CLIRText* withInstructions = nullptr);

// The numbers a bit set holds: "[1 5 9]".
std::string SetText(const GHAL3D::CLIRBitSet& set);
// The dataflow sets of the blocks, one line a block: "B<id> in [..] inf [..] out [..] outf [..]
// kill [..] def [..] use [..]" (registers and flags live in and out, kill, def and use).
std::string DumpSets(const GHAL3D::CGen4LIRControlFlowGraph& graph);

} // namespace lirtest

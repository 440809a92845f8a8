// Interference graph: matrix sizes and indices, blocking weights and degrees, records of repeated
// pairs, node merges, the colour search with its alignment and block rules, colour compaction, Compare
// and spill cost.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/regalloc/InterferenceGraph.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/kstd/AllocTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace GHAL3D;

namespace
{

// Owns one graph for the length of a scope: the constructor creates it for render core 8 and the
// destructor deletes it. Copying is deleted because two holders would delete the same graph. The
// constructor uses EXPECT because a gtest ASSERT cannot return from a constructor, so after a
// failed Create the pointer may still be null and Node would dereference it. Tests that must not
// go on in that state assert on graph first.
struct SGraph
{
    explicit SGraph(unsigned int n) { EXPECT_EQ(1u, CGen4LIRInterferenceGraph::Create(kerneltest::Platform(8), n, graph)); }
    ~SGraph() { CGen4LIRInterferenceGraph::Delete(graph); }
    SGraph(const SGraph&) = delete;
    SGraph& operator=(const SGraph&) = delete;
    CGen4LIRInterferenceGraphNode& Node(unsigned int i) const { return *graph->GetNode(i); }
    // Set before the constructor's body runs, so Create receives a null pointer to fill in.
    CGen4LIRInterferenceGraph* graph = nullptr;
};

// A sizes array of n entries, all `size`.
struct Sizes : CLIRSizeArray
{
    // Writes entries 0 to n - 1 and leaves higher ones alone. Tests then overwrite single entries
    // to give a register a different live size.
    Sizes(unsigned int n, unsigned char size)
    {
        for (unsigned int i = 0; i < n; ++i)
        {
            SetElement(i, size);
        }
    }
};

TEST(InterferenceGraph, MatrixSizesAndIndices)
{
    // A graph of no node or one node has no pair, so its matrix must be empty; n * (n - 1) / 2
    // gives 0 for both.
    for (unsigned int n : {0u, 1u})
    {
        SGraph g(n);
        ASSERT_NE(nullptr, g.graph);
        EXPECT_EQ(0u, g.graph->m_EdgeMatrix.GetSize()) << n;
    }
    SGraph three(3);
    // Three nodes make the pairs 0-1, 0-2 and 1-2, one bit each.
    EXPECT_EQ(3u, three.graph->m_EdgeMatrix.GetSize());
    // hi = 92681 (odd): 46340 * 92681 + 92680.
    EXPECT_EQ(4294930220u, CGen4LIRInterferenceGraph::EdgeIndex(92681, 92680));
    // The pair is unordered: swapping the arguments must give the same bit, or an edge added one
    // way would not be found the other way.
    EXPECT_EQ(4294930220u, CGen4LIRInterferenceGraph::EdgeIndex(92680, 92681));
    // hi = 4 (even): 3 * 2 + 1.
    EXPECT_EQ(7u, CGen4LIRInterferenceGraph::EdgeIndex(1, 4));
    uint32_t bits = 0;
    // 92682 is the largest node count whose pairs can be counted in 32 bits: 46341 * 92681 =
    // 4294930221, one more than the highest index checked above. One node more adds 92682 pairs,
    // which makes 4295022903 and passes 4294967295.
    EXPECT_TRUE(CGen4LIRInterferenceGraph::EdgeMatrixBits(92682, bits));
    EXPECT_EQ(4294930221u, bits);
    EXPECT_FALSE(CGen4LIRInterferenceGraph::EdgeMatrixBits(92683, bits));
    CGen4LIRInterferenceGraph* refused = nullptr;
    // Create must turn down the same count that EdgeMatrixBits does, with result 2, rather than
    // build a matrix from a wrapped size. The Delete after it frees the graph should a Create ever
    // accept the count.
    EXPECT_EQ(2u, CGen4LIRInterferenceGraph::Create(kerneltest::Platform(8), 92683, refused));
    CGen4LIRInterferenceGraph::Delete(refused);
}

TEST(InterferenceGraph, BlockingWeights)
{
    struct SCase
    {
        unsigned int a, b, w;
    };
    // The rows fit a + b - 1, less one more when both sizes are even: sizes 3 and 3 give 5, 4 and
    // 1 give 4, but 4 and 2 give 4 and 4 and 4 give 6. The pair 1,4 and 4,1 shows the weight does
    // not depend on the order.
    for (const SCase& c : {SCase{1, 4, 4}, SCase{4, 1, 4}, SCase{2, 2, 2}, SCase{2, 1, 2}, SCase{4, 4, 6},
                           SCase{4, 2, 4}, SCase{3, 3, 5}})
    {
        EXPECT_EQ(c.w, BlockingWeight(c.a, c.b)) << c.a << "," << c.b;
    }
}

TEST(InterferenceGraph, EdgesCountOncePerPair)
{
    SGraph g(4);
    EXPECT_TRUE(g.graph->AddInterferenceEdge(2, 1));
    // The same pair in the other order is a success but not a second edge; both nodes must still
    // count one.
    EXPECT_TRUE(g.graph->AddInterferenceEdge(1, 2));
    // A node paired with itself is accepted and stores nothing. By the index formula 3,3 would
    // land on 3 + 3 = 6, past the six bits 0 to 5 of a four-node matrix.
    EXPECT_TRUE(g.graph->AddInterferenceEdge(3, 3));
    EXPECT_TRUE(g.graph->HasEdge(1, 2));
    EXPECT_FALSE(g.graph->HasEdge(3, 3));
    EXPECT_EQ(1u, g.Node(1).m_EdgeCount);
    EXPECT_EQ(1u, g.Node(2).m_EdgeCount);
    // The matrix with its edge counts and the adjacency records are separate stores. Adding an
    // edge leaves the records alone, so code that needs both has to make both calls, as the
    // connect helpers further down do.
    EXPECT_EQ(0u, g.Node(1).m_AdjacencyCount);
}

TEST(InterferenceGraph, RepeatedSingleRegisterPairKeepsOneRecordEach)
{
    SGraph g(3);
    for (unsigned int i : {0u, 1u})
    {
        g.Node(i).m_Size = 1;
        // Bit s of the mask stands for an operand of s registers starting here, and bit 0 is set
        // from the start. The value 3 therefore means that only single registers start at this
        // node.
        g.Node(i).m_SizeMask = 3;
    }
    Sizes sizes(3, 1);
    EXPECT_EQ(1u, g.graph->AddInterferenceAdjacency(sizes, 0, 1, false));
    // One call writes a record on both sides, so the reversed pair is already known and must not
    // add another. A duplicate would make the neighbour's weight count twice in the degree.
    EXPECT_EQ(1u, g.graph->AddInterferenceAdjacency(sizes, 1, 0, false));
    EXPECT_EQ(1u, g.Node(0).m_AdjacencyCount);
    EXPECT_EQ(1u, g.Node(1).m_AdjacencyCount);
    EXPECT_EQ(1u, g.Node(0).m_pAdjacency[0].Neighbour);
    EXPECT_EQ(0u, g.Node(1).m_pAdjacency[0].Neighbour);
}

TEST(InterferenceGraph, ExistingPairRefreshedOnlyForMixedSizes)
{
    SGraph g(4);
    Sizes sizes(4, 1);
    g.Node(0).m_Size = 2;
    g.Node(0).m_SizeMask = 1 | 2 | 4; // operands of one and two registers start here
    g.Node(3).m_Size = 1;
    g.Node(3).m_SizeMask = 3;
    EXPECT_EQ(1u, g.graph->AddInterferenceAdjacency(sizes, 0, 3, false));
    EXPECT_EQ(1u, g.Node(0).m_pAdjacency[0].Weight);
    // The first call saw one live register at node 0 and stored the weight 1. Now two are live
    // there, and since the mask of node 0 allows both sizes, the second call has to raise the
    // stored weight instead of skipping the known pair.
    sizes.SetElement(0, 2);
    EXPECT_EQ(1u, g.graph->AddInterferenceAdjacency(sizes, 0, 3, false));
    ASSERT_EQ(1u, g.Node(0).m_AdjacencyCount);
    EXPECT_EQ(BlockingWeight(2, 1), g.Node(0).m_pAdjacency[0].Weight);
    EXPECT_EQ(BlockingWeight(1, 2), g.Node(3).m_pAdjacency[0].Weight);
    // The refresh must reach the neighbour's side too: node 3 now has to see node 0 as two
    // registers wide, or it could later be placed on the second of them.
    EXPECT_EQ(2u, g.Node(3).m_pAdjacency[0].NeighbourSize);
}

TEST(InterferenceGraph, DegreeCountsAMultiRegisterNeighbourOnce)
{
    // The head sees the neighbour with its live size 4 (weight W(4, 1) = 4), its other registers
    // one register each: the neighbour counts once.
    SGraph g(5);
    g.Node(0).m_Size = 4;
    g.Node(4).m_Size = 1;
    Sizes sizes(5, 1);
    sizes.SetElement(0, 4);
    for (unsigned int r = 0; r < 4; ++r)
    {
        EXPECT_EQ(1u, g.graph->AddInterferenceAdjacency(sizes, r, 4, false));
    }
    // The four records of the value hold the weights 4, 1, 1 and 1. Adding them up would give 7,
    // while the single neighbour blocks no more than the head's 4.
    EXPECT_EQ(1u, g.graph->CalculateNodeDegrees());
    EXPECT_EQ(4u, g.Node(0).m_WeightedDegree);

    // Only the other registers see it: counted once more, with W(4, 1).
    sizes.SetElement(0, 1);
    // A fresh graph is needed because the first already has a record at the head. Here the three
    // records weigh 1 each and would add up to 3, too little for a four-register value, so the
    // degree is taken with the full size instead.
    SGraph h(5);
    h.Node(0).m_Size = 4;
    h.Node(4).m_Size = 1;
    for (unsigned int r = 1; r < 4; ++r)
    {
        EXPECT_EQ(1u, h.graph->AddInterferenceAdjacency(sizes, r, 4, false));
    }
    EXPECT_EQ(1u, h.graph->CalculateNodeDegrees());
    EXPECT_EQ(4u, h.Node(0).m_WeightedDegree);
    EXPECT_FALSE(h.graph->HasEdge(0, 4)) << "the degree count leaves the matrix as it was";
}

TEST(InterferenceGraph, ResetKeepsEdgeCountsAsPresize)
{
    SGraph g(3);
    g.graph->AddInterferenceEdge(0, 1);
    g.graph->AddInterferenceEdge(0, 2);
    // Reset prepares the graph for another round: the edge counts move to m_PreviousEdgeCount and
    // start again at zero, the matrix is cleared, and each count becomes the room reserved for
    // records. Node 0 had two edges, so it gets a capacity of 2 although no record was ever added
    // to it.
    EXPECT_EQ(1u, g.graph->Reset());
    EXPECT_EQ(2u, g.Node(0).m_PreviousEdgeCount);
    EXPECT_EQ(0u, g.Node(0).m_EdgeCount);
    EXPECT_EQ(2u, g.Node(0).m_AdjacencyCapacity);
    EXPECT_FALSE(g.graph->HasEdge(0, 1));
}

TEST(InterferenceGraph, MergeKeepsOrUnitesSizes)
{
    // Both merges start from the same state, in which node 0 absorbs node 1. They may differ only
    // in the size and the mask that node 0 ends with.
    for (bool unite : {false, true})
    {
        SGraph g(4);
        g.Node(0).m_Size = 1;
        g.Node(0).m_SizeMask = 3;
        g.Node(1).m_Size = 2;
        g.Node(1).m_SizeMask = 5;
        g.Node(1).m_Kind = IG_NODE_KIND_GRF;
        Sizes sizes(4, 1);
        // Only the node to be absorbed has a neighbour, so whatever node 0 shows afterwards must
        // have come over in the merge.
        g.graph->AddInterferenceAdjacency(sizes, 1, 3, false);
        EXPECT_EQ(1u, unite ? g.graph->CoalesceAndUnionSizes(0, 1) : g.graph->CoalesceAndRetainSizes(0, 1));
        // Retaining keeps node 0's own size 1 and mask 3. Uniting takes the larger size, 2, and
        // joins the masks, 3 | 5 = 7, so that operands of either value can still start at the
        // merged node.
        EXPECT_EQ(unite ? 2u : 1u, g.Node(0).m_Size);
        EXPECT_EQ(unite ? 7u : 3u, g.Node(0).m_SizeMask);
        // Node 0 had no kind of its own and takes over that of node 1.
        EXPECT_EQ(IG_NODE_KIND_GRF, g.Node(0).m_Kind);
        EXPECT_EQ(1u, g.Node(0).m_AdjacencyCount);
        EXPECT_EQ(0u, g.Node(1).m_AdjacencyCount);
        // The absorbed node is left empty, with size 0 and no head, so that later passes do not
        // treat it as a value in its own right.
        EXPECT_EQ(0u, g.Node(1).m_Size);
        EXPECT_EQ(0xFFFFFFFFu, g.Node(1).m_Head);
        EXPECT_TRUE(g.graph->HasEdge(0, 3));
        // Code that still holds the old number 1 reaches the merged node through Representative.
        EXPECT_EQ(0u, g.graph->Representative(1));
    }
}

// The colour search: a graph whose node 0 heads the searched value and whose other nodes are its
// coloured neighbours.
struct SColourCase
{
    // The rows below are filled in by position, so the order of these members matters: start comes
    // before limit. The alignment and the block are plain numbers that the test casts to the enum
    // types.
    const char* name;
    unsigned int size, alignment, block, start, limit;
    std::vector<std::pair<unsigned int, unsigned int>> neighbours; // colour, size
    // The first register found, or limit when the search fails.
    unsigned int expected;
};

TEST(InterferenceGraph, ColorNode)
{
    // In the third row the search starts at 5 and tries even bases: 6 is taken, so it wraps to 0,
    // which is taken, as is 2 by the last register of the three-wide neighbour, and 4 with 5 is
    // free. In the block 2 rows the neighbour fills 60 to 63 and the colours 64 to 127 are not
    // allowed: with limit 128 nothing is left above and the search wraps to 0, with limit 256 it
    // goes on at 128.
    const SColourCase cases[] = {
        {"nothing blocked", 2, 4, 0, 5, 8, {}, 6},
        {"6 blocked wraps to 0", 2, 4, 0, 5, 8, {{6, 1}}, 0},
        {"6 and 0,1,2 blocked", 2, 4, 0, 5, 8, {{6, 1}, {0, 3}}, 4},
        {"all blocked", 2, 4, 0, 5, 8, {{0, 8}}, 8},
        {"neighbour at the limit blocks nothing", 2, 4, 0, 5, 8, {{8, 4}}, 6},
        {"odd class", 1, 3, 0, 0, 8, {}, 1},
        {"block 2 wraps below 64", 1, 1, 2, 60, 128, {{60, 4}}, 0},
        {"block 2 passes 64-127", 1, 1, 2, 60, 256, {{60, 4}}, 128},
        {"block 2 skips 64-127", 1, 1, 2, 64, 256, {}, 128},
        {"block 1 skips 0-63", 1, 1, 1, 0, 256, {}, 64},
        {"neighbour of two registers", 1, 1, 0, 0, 8, {{0, 2}}, 2},
    };
    for (const SColourCase& c : cases)
    {
        SGraph g(1 + static_cast<unsigned int>(c.neighbours.size()));
        g.Node(0).m_Size = static_cast<uint8_t>(c.size);
        CLIRColorArray colours;
        // A colour equal to the limit means not coloured. The searched value starts that way,
        // which also lets the test see whether the probe wrote anything.
        colours.SetElement(0, c.limit);
        Sizes sizes(g.graph->m_NodeCount, 1);
        for (unsigned int n = 0; n < c.neighbours.size(); ++n)
        {
            colours.SetElement(n + 1, c.neighbours[n].first);
            // The size has to be in place before the adjacency call, which records it for the
            // neighbour. Otherwise a neighbour at 0 of two registers would seem to block 0 alone,
            // and the last row would answer 1 instead of 2.
            sizes.SetElement(n + 1, static_cast<unsigned char>(c.neighbours[n].second));
            g.Node(n + 1).m_Size = static_cast<uint8_t>(c.neighbours[n].second);
            g.graph->AddInterferenceAdjacency(sizes, 0, n + 1, false);
        }
        CLIRBitSet forbidden;
        // The probe has to come before the real search, because the real one stores colours in the
        // array and both calls are to start from the same state.
        const unsigned int probe =
            g.graph->ColorNode(0, c.limit, c.size, static_cast<IG_NODE_ALIGNMENT_TYPE>(c.alignment),
                               static_cast<IG_NODE_GRF_BLOCK>(c.block), forbidden, colours, c.start, true, SHADER_TYPE{});
        EXPECT_EQ(c.expected, probe) << c.name;
        EXPECT_EQ(c.limit, colours.GetElement(0)) << c.name << ": probe-only writes nothing";
        const unsigned int found =
            g.graph->ColorNode(0, c.limit, c.size, static_cast<IG_NODE_ALIGNMENT_TYPE>(c.alignment),
                               static_cast<IG_NODE_GRF_BLOCK>(c.block), forbidden, colours, c.start, false, SHADER_TYPE{});
        EXPECT_EQ(c.expected, found) << c.name;
        EXPECT_EQ(found == c.limit ? c.limit : found, colours.GetElement(0)) << c.name;
        // A failed search writes no colour, so the second register is looked at only after a
        // success.
        if (found != c.limit && c.size == 2)
        {
            EXPECT_EQ(found + 1, colours.GetElement(1)) << c.name;
        }
    }
}

TEST(InterferenceGraph, ColorNodeEvenClassNeverOddNeverAboveLimit)
{
    // With start 5 and limit 8 the first even base is 6. Blocking 6 or 7 spoils it, since the
    // value covers both, and the search wraps to 0; any other blocked colour leaves 6 free.
    for (unsigned int blocked = 0; blocked < 8; ++blocked)
    {
        SGraph g(2);
        g.Node(0).m_Size = 2;
        CLIRColorArray colours;
        colours.SetElement(0, 8);
        colours.SetElement(1, blocked);
        Sizes sizes(2, 1);
        g.graph->AddInterferenceAdjacency(sizes, 0, 1, false);
        CLIRBitSet forbidden;
        const unsigned int found = g.graph->ColorNode(0, 8, 2, IG_NODE_ALIGNMENT_EVEN_DEFAULT, IG_NODE_GRF_BLOCK_ANY,
                                                      forbidden, colours, 5, false, SHADER_TYPE{});
        // One taken colour can spoil at most one of the bases 0, 2, 4 and 6, so the search must
        // succeed.
        ASSERT_NE(8u, found);
        EXPECT_EQ(0u, found % 2) << blocked;
        // Base 6 is the last one whose second register, 7, still lies below the limit.
        EXPECT_LE(found, 6u) << blocked;
        // Compared with the loop variable, not with element 1 of the colours: that element is also
        // the second register of the value and has been overwritten by the search.
        EXPECT_TRUE(blocked < found || blocked > found + 1) << blocked;
    }
}

TEST(InterferenceGraph, ColorNodeSecondRegisterOwnCollisionIsForbidden)
{
    // A two-register value whose second register alone sees a neighbour coloured 5: base 4 would put
    // that register on 5.
    SGraph g(3);
    g.Node(0).m_Size = 2;
    CLIRColorArray colours;
    colours.SetElement(0, 8);
    colours.SetElement(1, 8);
    colours.SetElement(2, 5);
    Sizes sizes(3, 1);
    // The record goes on register 1 of the value and none on its head. A search that read only the
    // head's records would accept the start colour 4.
    g.graph->AddInterferenceAdjacency(sizes, 1, 2, false);
    CLIRBitSet forbidden;
    const unsigned int found = g.graph->ColorNode(0, 8, 2, IG_NODE_ALIGNMENT_EVEN_DEFAULT, IG_NODE_GRF_BLOCK_ANY,
                                                  forbidden, colours, 4, false, SHADER_TYPE{});
    EXPECT_EQ(6u, found);
}

// Compaction for the two-register value of nodes 8 and 9 (limit 6, even bases by default) after its
// colour search failed; nodes 0 .. 7 are single registers with the given colours (6: not coloured),
// the first `fixed` of them fixed.
struct SCompactionCase
{
    const char* name;
    unsigned int fixed;
    std::vector<unsigned int> colours;                           // nodes 0 .. 7
    std::vector<std::pair<unsigned int, unsigned int>> edges;    // besides every coloured node with 8
    unsigned int expected;
    std::vector<unsigned int> after;                             // nodes 0 .. 7
    bool grouped; // some window formed a group (which resets the value's alignment class)
};

TEST(InterferenceGraph, CompactAssignedColors)
{
    // Leaves the even bases 0, 2 and 4 for a two-register value. The same number also marks a node
    // without a colour.
    constexpr unsigned int kLimit = 6;
    const SCompactionCase cases[] = {
        // Bases 0, 2 and 4 are blocked by r0 (fixed), a at 2 and b at 4; a moves to 4 (b does not
        // interfere with it) and the window from 2 is free.
        {"one neighbour moves up", 1, {0, 2, 4, 6, 6, 6, 6, 6}, {}, 2, {0, 4, 4, 6, 6, 6, 6, 6}, true},
        // a sees 0, 1, 3, 4 and 5 taken: its only base 2 lies in its own window, which fails; b then
        // moves from the last window down to 0 (only r0's node is fixed, and b does not interfere
        // with it).
        {"first window fails, the next one works", 1, {0, 2, 4, 0, 1, 3, 4, 5},
         {{1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}}, 4, {0, 2, 0, 0, 1, 3, 4, 5}, true},
        {"only fixed neighbours", 3, {0, 2, 4, 6, 6, 6, 6, 6}, {}, kLimit, {0, 2, 4, 6, 6, 6, 6, 6}, false},
        // r0 at 1, a at 3, b at 5: each window starts on an odd colour and needs a gap of one for the
        // even base, which leaves no room.
        {"odd windows are one too small", 1, {1, 3, 5, 6, 6, 6, 6, 6}, {}, kLimit, {1, 3, 5, 6, 6, 6, 6, 6}, true},
    };
    for (const SCompactionCase& c : cases)
    {
        SGraph g(10);
        Sizes sizes(10, 1);
        CLIRColorArray colours;
        for (unsigned int i = 0; i < 8; ++i)
        {
            g.Node(i).m_Size = 1;
            // A new node has no head, so each single register is made its own.
            g.Node(i).m_Head = i;
            colours.SetElement(i, c.colours[i]);
        }
        g.Node(8).m_Size = 2;
        g.Node(8).m_Head = 8;
        // The second register gets no size and points to its head; the pair 8 and 9 is described
        // at node 8.
        g.Node(9).m_Head = 8;
        // Set to a definite class so that the reset done by the compaction can be seen at the end.
        g.Node(8).m_Alignment = IG_NODE_ALIGNMENT_EVEN;
        colours.SetElement(8, kLimit);
        colours.SetElement(9, kLimit);
        // Fills both the adjacency records and the matrix, since one does not imply the other. A
        // failing ASSERT in here leaves only the lambda, not the test.
        const auto connect = [&](unsigned int a, unsigned int b) {
            ASSERT_EQ(1u, g.graph->AddInterferenceAdjacency(sizes, a, b, false));
            ASSERT_TRUE(g.graph->AddInterferenceEdge(a, b));
        };
        // Only nodes 0 to 2 interfere with the value, through both of its registers. Nodes 3 to 7
        // come into play through the edges that a row lists.
        for (unsigned int i = 0; i < 3; ++i)
        {
            connect(8, i);
            connect(9, i);
        }
        for (const auto& [a, b] : c.edges)
        {
            connect(a, b);
        }
        CLIRBitSet forbidden;
        // Compaction is a step for after a failed search, so the case must first prove that no
        // even base is free.
        ASSERT_EQ(kLimit, g.graph->ColorNode(8, kLimit, 2, IG_NODE_ALIGNMENT_EVEN_DEFAULT, IG_NODE_GRF_BLOCK_ANY,
                                             forbidden, colours, 0, false, SHADER_TYPE{}))
            << c.name;
        CGen4ShaderSymbolTable symbols;
        // The nodes below this count are fixed registers, which compaction may not move. With 3 in
        // the third row no neighbour is left to move.
        symbols.m_FixedRegisterCount = c.fixed;
        EXPECT_EQ(c.expected,
                  g.graph->CompactAssignedColors(8, 2, colours, forbidden, kLimit, &symbols, SHADER_TYPE{}))
            << c.name;
        for (unsigned int i = 0; i < 8; ++i)
        {
            EXPECT_EQ(c.after[i], colours.GetElement(i)) << c.name << ", node " << i;
        }
        EXPECT_EQ(kLimit, colours.GetElement(8)) << c.name << ": the value itself is coloured by the caller";
        // The last row expects the reset although its compaction fails: forming a group is enough
        // to drop the class, whatever the outcome.
        EXPECT_EQ(c.grouped ? IG_NODE_ALIGNMENT_UNSET : IG_NODE_ALIGNMENT_EVEN, g.Node(8).m_Alignment) << c.name;
        if (c.expected != kLimit)
        {
            // The room made is real: the value fits at the answer among the new colours.
            EXPECT_EQ(c.expected, g.graph->ColorNode(8, kLimit, 2, IG_NODE_ALIGNMENT_ANY, IG_NODE_GRF_BLOCK_ANY,
                                                     forbidden, colours, c.expected, false, SHADER_TYPE{}))
                << c.name;
        }
    }
}

// Compaction on random graphs: whatever it answers, the colouring stays valid (no two interfering
// nodes share a register), fixed nodes keep their colours, and a failure changes no colour.
TEST(InterferenceGraph, CompactionKeepsRandomColouringsValid)
{
    constexpr unsigned int kNodes = 30;
    constexpr unsigned int kFixed = 3;
    constexpr unsigned int kLimit = 8;
    unsigned int compacted = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed)
    {
        // The standard fixes the number sequence of this engine for a given seed, and the code
        // uses plain remainders instead of library distributions, whose results may differ between
        // libraries. A seed named in a failure message can therefore be replayed.
        std::mt19937 random(seed);
        SGraph g(kNodes);
        Sizes sizes(kNodes, 1);
        std::vector<std::pair<unsigned int, unsigned int>> edges;
        const auto connect = [&](unsigned int a, unsigned int b) {
            ASSERT_EQ(1u, g.graph->AddInterferenceAdjacency(sizes, a, b, false));
            ASSERT_TRUE(g.graph->AddInterferenceEdge(a, b));
            edges.emplace_back(a, b);
        };
        for (unsigned int i = 0; i < kNodes; ++i)
        {
            // Nodes 0 to 27 are single registers. Node 28 heads the two-register value and node 29
            // is its second register, without a size of its own.
            g.Node(i).m_Size = i == 28 ? 2 : i == 29 ? 0 : 1;
            g.Node(i).m_Head = i == 29 ? 28 : i;
        }
        for (unsigned int a = 0; a < 28; ++a)
        {
            for (unsigned int b = a + 1; b < 28; ++b)
            {
                if (random() % 100 < 25)
                {
                    connect(a, b);
                }
            }
            if (random() % 100 < 40)
            {
                // The neighbour meets just one of the two registers, chosen at random, so
                // compaction has to work from the records of both, not only from those of the
                // head.
                connect(28 + random() % 2, a);
            }
        }
        CLIRColorArray colours;
        CLIRBitSet forbidden;
        for (unsigned int i = 0; i < kNodes; ++i)
        {
            // The fixed nodes take the colours 0 to 2, all different, so they stay valid even
            // where they interfere with each other.
            colours.SetElement(i, i < kFixed ? i : kLimit);
        }
        // Random start colours spread the values and the gaps over the whole range. The result is
        // ignored on purpose: a node that finds no place keeps the limit and stays uncoloured.
        for (unsigned int i = kFixed; i < 28; ++i)
        {
            g.graph->ColorNode(i, kLimit, 1, IG_NODE_ALIGNMENT_ANY, IG_NODE_GRF_BLOCK_ANY, forbidden, colours,
                               random() % kLimit, false, SHADER_TYPE{});
        }
        // Seeds in which the value finds a place at once are dropped, because compaction is only
        // meant to run after a failed search.
        if (g.graph->ColorNode(28, kLimit, 2, IG_NODE_ALIGNMENT_EVEN_DEFAULT, IG_NODE_GRF_BLOCK_ANY, forbidden,
                               colours, 0, false, SHADER_TYPE{}) != kLimit)
        {
            continue;
        }
        std::vector<unsigned int> before;
        for (unsigned int i = 0; i < kNodes; ++i)
        {
            before.push_back(colours.GetElement(i));
        }
        CGen4ShaderSymbolTable symbols;
        symbols.m_FixedRegisterCount = kFixed;
        const unsigned int p =
            g.graph->CompactAssignedColors(28, 2, colours, forbidden, kLimit, &symbols, SHADER_TYPE{});
        for (unsigned int i = 0; i < kNodes; ++i)
        {
            // After a failure every node must be as before; after a success this holds for the
            // fixed ones, while the others may have moved.
            if (p == kLimit || i < kFixed)
            {
                EXPECT_EQ(before[i], colours.GetElement(i)) << "seed " << seed << ", node " << i;
            }
        }
        for (const auto& [a, b] : edges)
        {
            const unsigned int ca = colours.GetElement(a);
            const unsigned int cb = colours.GetElement(b);
            // Two uncoloured nodes both hold the limit and share no register, so equal colours
            // count as a clash only below it.
            EXPECT_TRUE(ca == kLimit || ca != cb) << "seed " << seed << ": " << a << " and " << b << " share " << ca;
        }
        // The value takes its place without a parity class, starting at the answer. A miss here is
        // not an error; the seed is simply not counted.
        if (p != kLimit && g.graph->ColorNode(28, kLimit, 2, IG_NODE_ALIGNMENT_ANY, IG_NODE_GRF_BLOCK_ANY, forbidden,
                                              colours, p, false, SHADER_TYPE{}) != kLimit)
        {
            ++compacted;
            // The edges are checked a second time because the value now has colours, so its own
            // edges are really tested.
            for (const auto& [a, b] : edges)
            {
                const unsigned int ca = colours.GetElement(a);
                const unsigned int cb = colours.GetElement(b);
                EXPECT_TRUE(ca == kLimit || cb == kLimit || ca != cb)
                    << "seed " << seed << ": " << a << " and " << b << " share " << ca << " after the value";
            }
        }
    }
    // Guards against an empty success: if no seed reached the compaction and used its result, the
    // checks above would prove nothing.
    EXPECT_NE(0u, compacted) << "some compaction made room that the value then took";
}

// Compaction among values of one and two registers, for a one-register value (a vertex temporary):
// members of one group may interfere with each other (a two-register member carried from one window
// into the next meets the next window's first neighbour), so no two interfering values may end on a
// shared register after the moves, and a failure changes no colour.
TEST(InterferenceGraph, CompactionMovesInterferingMembersApart)
{
    constexpr unsigned int kValues = 24;
    constexpr unsigned int kFixed = 2;
    constexpr unsigned int kLimit = 12;
    unsigned int compacted = 0;
    for (uint32_t seed = 1; seed <= 2000; ++seed)
    {
        std::mt19937 random(seed);
        // Value v has registers head[v] .. head[v] + size[v] - 1; the last value is the one compacted for.
        std::vector<unsigned int> head, size;
        unsigned int nodes = 0;
        for (unsigned int v = 0; v < kValues; ++v)
        {
            // The fixed values and the last one are always single registers. Because the fixed
            // ones come first, value v below kFixed is also node v, which the colours set by node
            // number and the fixed count given to the symbol table rely on.
            const unsigned int s = v >= kFixed && v + 1 < kValues && random() % 100 < 35 ? 2 : 1;
            head.push_back(nodes);
            size.push_back(s);
            nodes += s;
        }
        SGraph g(nodes);
        Sizes sizes(nodes, 1);
        for (unsigned int v = 0; v < kValues; ++v)
        {
            for (unsigned int k = 0; k < size[v]; ++k)
            {
                g.Node(head[v] + k).m_Size = k == 0 ? size[v] : 0;
                g.Node(head[v] + k).m_Head = head[v];
            }
        }
        std::vector<std::pair<unsigned int, unsigned int>> edges; // values
        // Takes value numbers and joins every register of one with every register of the other, so
        // two values of two registers give four node pairs. The edge list keeps the value numbers,
        // since the final check compares whole ranges.
        const auto connect = [&](unsigned int a, unsigned int b) {
            for (unsigned int i = 0; i < size[a]; ++i)
            {
                for (unsigned int j = 0; j < size[b]; ++j)
                {
                    ASSERT_EQ(1u, g.graph->AddInterferenceAdjacency(sizes, head[a] + i, head[b] + j, false));
                    ASSERT_TRUE(g.graph->AddInterferenceEdge(head[a] + i, head[b] + j));
                }
            }
            edges.emplace_back(a, b);
        };
        const unsigned int value = kValues - 1;
        for (unsigned int a = 0; a < value; ++a)
        {
            for (unsigned int b = a + 1; b < value; ++b)
            {
                if (random() % 100 < 30)
                {
                    connect(a, b);
                }
            }
            if (random() % 100 < 60)
            {
                connect(value, a);
            }
        }
        CLIRColorArray colours;
        CLIRBitSet forbidden;
        for (unsigned int i = 0; i < nodes; ++i)
        {
            colours.SetElement(i, i < kFixed ? i : kLimit);
        }
        for (unsigned int v = kFixed; v < value; ++v)
        {
            // Without a parity class the two-register values may start on odd colours as well, so
            // they can straddle the window borders that compaction works with.
            g.graph->ColorNode(head[v], kLimit, size[v], IG_NODE_ALIGNMENT_ANY, IG_NODE_GRF_BLOCK_ANY, forbidden,
                               colours, random() % kLimit, false, SHADER_TYPE{});
        }
        if (g.graph->ColorNode(head[value], kLimit, 1, IG_NODE_ALIGNMENT_ANY, IG_NODE_GRF_BLOCK_ANY, forbidden, colours,
                               0, false, SHADER_TYPE{}) != kLimit)
        {
            continue;
        }
        std::vector<unsigned int> before;
        for (unsigned int i = 0; i < nodes; ++i)
        {
            before.push_back(colours.GetElement(i));
        }
        CGen4ShaderSymbolTable symbols;
        symbols.m_FixedRegisterCount = kFixed;
        const unsigned int p =
            g.graph->CompactAssignedColors(head[value], 1, colours, forbidden, kLimit, &symbols, SHADER_TYPE{});
        if (p == kLimit)
        {
            for (unsigned int i = 0; i < nodes; ++i)
            {
                // A refused compaction must have undone or never made its moves, down to the
                // second registers.
                EXPECT_EQ(before[i], colours.GetElement(i)) << "seed " << seed << ", node " << i;
            }
            continue;
        }
        // As the colouring does: the value then takes the first free register from the answer.
        if (g.graph->ColorNode(head[value], kLimit, 1, IG_NODE_ALIGNMENT_ANY, IG_NODE_GRF_BLOCK_ANY, forbidden, colours,
                               p, false, SHADER_TYPE{}) != kLimit)
        {
            ++compacted;
        }
        for (const auto& [a, b] : edges)
        {
            const unsigned int ca = colours.GetElement(head[a]);
            const unsigned int cb = colours.GetElement(head[b]);
            if (ca == kLimit || cb == kLimit)
            {
                continue;
            }
            // Two ranges are apart when one ends at or before the start of the other. Size 2 at 4
            // against size 1 at 5 fails both tests, 6 <= 5 and 6 <= 4, although the heads have
            // different colours, so comparing the heads alone would miss it.
            EXPECT_TRUE(ca + size[a] <= cb || cb + size[b] <= ca)
                << "seed " << seed << ": values " << a << " at " << ca << " and " << b << " at " << cb << " overlap";
        }
    }
    EXPECT_NE(0u, compacted) << "some compaction made room that the value then took";
}

TEST(InterferenceGraph, CompareAndSpillCost)
{
    SGraph g(3);
    g.Node(0).m_Size = 2;
    g.Node(1).m_Size = 1;
    g.Node(2).m_Size = 2;
    CLIRColorArray colours;
    for (unsigned int i = 0; i < 3; ++i)
    {
        colours.SetElement(i, 4);
    }
    const CGen4LIRInterferenceGraph::CGen4LIRInterferenceGraphUtil util(g.graph, &colours);
    // The result is a sign held in an unsigned number: 0xFFFFFFFF is minus one. At equal colours
    // the two-register node sorts before the single one, and swapping the arguments must turn the
    // sign.
    EXPECT_EQ(0xFFFFFFFFu, util.Compare(0, 1));
    EXPECT_EQ(1u, util.Compare(1, 0));
    EXPECT_EQ(0u, util.Compare(0, 2));
    colours.SetElement(1, 9);
    // Moving the smaller node to a higher colour leaves the order as it was.
    EXPECT_EQ(1u, util.Compare(1, 0));
    EXPECT_EQ(0xFFFFFFFFu, util.Compare(0, 1));

    CLIRBoolArray noSpill;
    noSpill.SetElement(0, true);
    noSpill.SetElement(1, true);
    noSpill.SetElement(2, true);
    // The cost is infinite when each register of the value is marked: node 0 covers registers 0
    // and 1. Node 2 covers 2 and 3, and an entry that was never set does not count as marked.
    EXPECT_TRUE(g.graph->IsInfiniteSpillCost(0, noSpill));
    EXPECT_FALSE(g.graph->IsInfiniteSpillCost(2, noSpill)) << "register 3 lies outside the array";
    // A node without registers has no infinite cost, even though its own entry is marked.
    g.Node(1).m_Size = 0;
    EXPECT_FALSE(g.graph->IsInfiniteSpillCost(1, noSpill));
}

TEST(InterferenceGraph, CalculateSizesFollowsLiveRunsAndMasks)
{
    SGraph g(6);
    g.Node(0).m_Size = 4;
    // Bits 2 and 4 allow operands of two and four registers here, not of one or three.
    g.Node(0).m_SizeMask = 1 | (1u << 4) | (1u << 2);
    g.Node(4).m_Size = 1;
    g.Node(4).m_SizeMask = 3;
    kSTD::CSparseSet<CAllocator> regs(6);
    kSTD::CSparseSet<CAllocator> flags(6);
    // Register 3 is left out, so the run from 0 ends after three registers, and 4 starts a run of
    // its own.
    for (unsigned int r : {0u, 1u, 2u, 4u})
    {
        regs.Insert(r);
    }
    CLIRSizeArray sizes;
    g.graph->CalculateSizes(0, 6, regs, flags, sizes);
    // Three live registers from 0, but only sizes 2 and 4 start there: 2.
    EXPECT_EQ(2u, sizes.GetElement(0));
    // Register 1 is live but lies inside the value headed by 0, so it gets no size of its own.
    EXPECT_EQ(0u, sizes.GetElement(1));
    EXPECT_EQ(1u, sizes.GetElement(4));
    EXPECT_EQ(0u, sizes.GetElement(5));
}

} // namespace

#include "GHAL3D/lir/Gen4LIRBasicBlock.h"
#include "GHAL3D/lir/Gen4LIRAlignment.h"
#include "tests/lir/support/CPALUTestInstruction.h"
#include "tests/lir/support/LIRText.h"

namespace
{

// A two-register source against a two-register destination: only a set class of 2 or 3 on one side
// against the opposite parity on the other counts, and only on render core 8.
TEST(InterferenceGraph, SourceDestinationAlignmentMismatch)
{
    struct SCase
    {
        uint32_t core;
        uint32_t sourceClass, destClass;
        bool mismatch;
    };
    // Class 0 on the destination behaves like class 2: a source of class 3 clashes with it and one
    // of class 2 does not. The last row repeats the first on render core 7, where nothing counts.
    for (const SCase& c : {SCase{8, 3, 0, true}, SCase{8, 0, 0, false}, SCase{8, 2, 0, false},
                           SCase{8, 2, 3, true}, SCase{7, 3, 0, false}})
    {
        const lirtest::CLIRText text(c.core);
        std::string error;
        CGen4LIRInstruction* i = text.AssembleLine("r10:2 = mov r20:2", error);
        ASSERT_NE(nullptr, i) << error;
        CGen4LIRBasicBlock* block = nullptr;
        ASSERT_EQ(1u, CGen4LIRBasicBlock::Create(kerneltest::Platform(c.core), nullptr, 0, 0, 0, 0, block));
        // No forest is passed below, so the register numbers index the nodes directly, and the
        // graph must reach past r21.
        SGraph g(24);
        g.Node(20).m_Alignment = c.sourceClass;
        g.Node(10).m_Alignment = c.destClass;
        EXPECT_EQ(c.mismatch, block->HasSrcDstAlignmentMismatch(i, nullptr, g.graph))
            << c.core << ": " << c.sourceClass << " against " << c.destClass;
        CGen4LIRBasicBlock::Delete(block);
        // The instruction was never added to the block, so it is deleted separately.
        CGen4LIRInstruction::Delete(i);
    }
}

// The operands map through the live-range forest even where their numbers (values, in the first
// round) lie beyond the node count.
TEST(InterferenceGraph, AlignmentMismatchFindsLiveRangesThroughTheForest)
{
    const lirtest::CLIRText text(8);
    std::string error;
    CGen4LIRInstruction* i = text.AssembleLine("r10:2 = mov r20:2", error);
    ASSERT_NE(nullptr, i) << error;
    CGen4LIRBasicBlock* block = nullptr;
    ASSERT_EQ(1u, CGen4LIRBasicBlock::Create(kerneltest::Platform(8), nullptr, 0, 0, 0, 0, block));
    CLIRDisjointSet* sets = CLIRDisjointSet::CreateForest(24);
    ASSERT_NE(nullptr, sets);
    // Gives every element a live range from 0 to 3, so that each lookup through the forest lands
    // inside the four-node graph.
    for (unsigned int v = 0; v < 24; ++v)
    {
        sets[v].Find()->SetValue(v % 4);
    }
    // Both registers of an operand must belong to one live range. The remainders above would have
    // split r20 and r21 into 0 and 1, and r10 and r11 into 2 and 3.
    sets[20].Find()->SetValue(3);
    sets[21].Find()->SetValue(3);
    sets[10].Find()->SetValue(1);
    sets[11].Find()->SetValue(1);
    SGraph g(4);
    g.Node(3).m_Alignment = IG_NODE_ALIGNMENT_ODD;
    // The last argument is the size of the forest, not of the graph. Checking the operand number
    // 20 against the four nodes instead would lose the mismatch.
    EXPECT_TRUE(block->HasSrcDstAlignmentMismatch(i, sets, g.graph, 24));
    g.Node(3).m_Alignment = IG_NODE_ALIGNMENT_EVEN;
    EXPECT_FALSE(block->HasSrcDstAlignmentMismatch(i, sets, g.graph, 24));
    CLIRDisjointSet::DeleteForest(sets);
    CGen4LIRBasicBlock::Delete(block);
    CGen4LIRInstruction::Delete(i);
}

// The base-parity rules of render core 8 by family, opcode and immediate source.
TEST(InterferenceGraph, GrfAlignmentRules)
{
    struct SCase
    {
        uint32_t family, opcode;
        bool immediate;
        bool found;
        unsigned int source0;
        uint32_t class0;
        unsigned int source1;
        uint32_t class1;
    };
    // For the opcodes 139 and 300 an immediate source moves the constrained pair from sources 2
    // and 3 to 1 and 2. The opcode alone does not decide: 78 has a rule in one family and 51 in
    // the other, and the swapped rows must find none.
    const SCase cases[] = {
        {GEN4_LIR_CP_ALU, 139, true, true, 1, IG_NODE_ALIGNMENT_EVEN, 2, IG_NODE_ALIGNMENT_ODD},
        {GEN4_LIR_CP_ALU, 139, false, true, 2, IG_NODE_ALIGNMENT_EVEN, 3, IG_NODE_ALIGNMENT_ODD},
        {GEN4_LIR_CS_ALU, 300, true, true, 1, IG_NODE_ALIGNMENT_EVEN, 2, IG_NODE_ALIGNMENT_ODD},
        {GEN4_LIR_CS_ALU, 300, false, true, 2, IG_NODE_ALIGNMENT_EVEN, 3, IG_NODE_ALIGNMENT_ODD},
        {GEN4_LIR_CP_ALU, 113, false, true, 1, IG_NODE_ALIGNMENT_EVEN, 2, IG_NODE_ALIGNMENT_ODD},
        {GEN4_LIR_CP_ALU, 136, true, true, 1, IG_NODE_ALIGNMENT_EVEN, 2, IG_NODE_ALIGNMENT_ODD},
        {GEN4_LIR_CS_ALU, 296, false, true, 1, IG_NODE_ALIGNMENT_EVEN, 2, IG_NODE_ALIGNMENT_ODD},
        {GEN4_LIR_CP_ALU, 78, false, true, 0, IG_NODE_ALIGNMENT_ODD, 1, IG_NODE_ALIGNMENT_EVEN},
        {GEN4_LIR_CS_ALU, 51, true, true, 0, IG_NODE_ALIGNMENT_ODD, 1, IG_NODE_ALIGNMENT_EVEN},
        {GEN4_LIR_CS_ALU, 78, false, false, 0, 0, 0, 0},
        {GEN4_LIR_CP_ALU, 51, false, false, 0, 0, 0, 0},
        {GEN4_LIR_CS_ALU, 0, false, false, 0, 0, 0, 0},
        {GEN4_LIR_DATA_MOVEMENT, 139, true, false, 0, 0, 0, 0},
    };
    for (const SCase& c : cases)
    {
        SGrfAlignmentRule rule{};
        const std::string name = std::to_string(c.family) + "/" + std::to_string(c.opcode) + (c.immediate ? " imm" : "");
        ASSERT_EQ(c.found, FindGrfAlignmentRule(c.family, c.opcode, c.immediate, rule)) << name;
        // The rule's contents count only when one was found.
        if (c.found)
        {
            EXPECT_EQ(c.source0, rule.Operands[0].Source) << name;
            EXPECT_EQ(c.class0, rule.Operands[0].Alignment) << name;
            EXPECT_EQ(c.source1, rule.Operands[1].Source) << name;
            EXPECT_EQ(c.class1, rule.Operands[1].Alignment) << name;
        }
    }
}

// A channel-parallel multiply-add in one block: on render core 8 the block pass gives its first
// source's live range the odd class and its second the even one, and leaves the third alone; on
// render core 7 it writes nothing.
TEST(InterferenceGraph, BlockPassWritesTheMultiplyAddAlignmentClasses)
{
    for (const uint32_t core : {8u, 7u})
    {
        SCOPED_TRACE(core);
        lirtest::CCPALUBuilder fmad(core, GEN4_CPIL_FMAD);
        ASSERT_TRUE(fmad.Ok());
        // Each operand gets its own register, so a class written to the wrong live range shows up
        // at a different node.
        fmad.Src(0, 10).Src(1, 12).Src(2, 14).Dst(0, 20);
        CGen4LIRBasicBlock* block = nullptr;
        ASSERT_EQ(1u, CGen4LIRBasicBlock::Create(kerneltest::Platform(core), nullptr, 0, 0, 0, 0, block));
        ASSERT_EQ(1u, block->AddInstruction(&fmad.I()));
        SGraph g(32);
        // Without a forest the register numbers serve as node numbers, which is why the graph has
        // 32 nodes for registers up to 20.
        ASSERT_EQ(1u, block->SetupGrfAlignmentRestrictions(g.graph, nullptr));
        EXPECT_EQ(core == 8 ? uint32_t{IG_NODE_ALIGNMENT_ODD} : 0u, g.Node(10).m_Alignment);
        EXPECT_EQ(core == 8 ? uint32_t{IG_NODE_ALIGNMENT_EVEN} : 0u, g.Node(12).m_Alignment);
        EXPECT_EQ(0u, g.Node(14).m_Alignment);
        EXPECT_EQ(0u, g.Node(20).m_Alignment);
        CGen4LIRBasicBlock::Delete(block);
    }
}

} // namespace

// The nodes of a graph are made together: a graph of 800 nodes costs as many gfxAllocMem calls as one
// of 8, its nodes start as a lone node does, and a Create refused at any of its allocations gives 8
// or a whole graph, and leaves no block behind.
TEST(InterferenceGraph, ItsNodesComeInOneBlockAndARefusedCreateLeavesNothing)
{
    auto calls = [](unsigned int n) {
        const uint64_t before = kSTD::GetAllocationCount();
        SGraph g(n);
        // The difference is worked out before g is destroyed, so it covers the creation alone.
        return kSTD::GetAllocationCount() - before;
    };
    const uint64_t few = calls(8);
    EXPECT_EQ(few, calls(800));

    // Taken before the inner scope, whose end destroys the graph, so the later comparison also
    // covers the records appended in between.
    const int64_t blocks = kSTD::GetLiveBlockCount();
    {
        SGraph g(800);
        ASSERT_NE(nullptr, g.graph);
        for (unsigned int i = 0; i < 800; ++i)
        {
            const CGen4LIRInterferenceGraphNode& node = g.Node(i);
            ASSERT_EQ(0xFFFFFFFFu, node.m_Head) << i;
            ASSERT_EQ(1u, node.m_SizeMask) << i;
            ASSERT_EQ(0u, node.m_AdjacencyCount) << i;
            ASSERT_EQ(IG_NODE_KIND_NONE, node.m_Kind) << i;
        }
        // Each node keeps its own records, which the graph's end gives back.
        for (unsigned int i = 0; i < 800; i += 7)
        {
            ASSERT_TRUE(g.Node(i).AppendAdjacency({i + 1, 1, 1, 1}));
        }
        EXPECT_EQ(1u, g.Node(7).m_AdjacencyCount);
        EXPECT_EQ(8u, g.Node(7).m_pAdjacency[0].Neighbour);
        // Node 8 is named in node 7's record but was given none, which shows that neighbours in
        // the shared block do not write into each other's records.
        EXPECT_EQ(0u, g.Node(8).m_AdjacencyCount);
    }
    EXPECT_EQ(blocks, kSTD::GetLiveBlockCount());

    const int refused = kstd_test::ForEachAllocationFailure([](uint64_t n) {
        kstd_test::FailNthAllocation fail(n);
        CGen4LIRInterferenceGraph* graph = nullptr;
        const RETVAL result = CGen4LIRInterferenceGraph::Create(kerneltest::Platform(8), 50, graph);
        const bool fired = fail.Fired();
        if (result == RETVAL_SUCCESS)
        {
            // Only the node array's free-index queue may be refused and gone without.
            EXPECT_NE(nullptr, graph) << n;
            // The last node must be reachable too, so a success stands for a whole graph. EXPECT
            // does not stop on a null graph, hence the guard before GetNode.
            EXPECT_NE(nullptr, graph != nullptr ? graph->GetNode(49) : nullptr) << n;
        }
        else
        {
            EXPECT_EQ(RETVAL_OUT_OF_MEMORY, result) << n;
            EXPECT_EQ(nullptr, graph) << n;
        }
        // Also runs after a refused Create, so Delete has to accept null.
        CGen4LIRInterferenceGraph::Delete(graph);
        return fired;
    });
    // The number of refusals equals the allocation count measured for 8 nodes although this graph
    // has 50, because that count does not grow with the nodes. It shows that each allocation was
    // refused once.
    EXPECT_EQ(int(few), refused);
}


// Register allocation rounds in small: spill costs and no-spill marks, simplify and select on
// hand-made graphs, spill code (slots, fills, flag homes), the spill clean-up, the first budgets.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/regalloc/InterferenceGraph.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <string>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

const CLIRText kText(3);

// The instructions of every block of function 0, one line each.
std::string BlockListing(const STestFunctionList& built, const CLIRText& text = kText)
{
    std::string out;
    CGen4LIRControlFlowGraph& graph = built.Graph(0);
    for (unsigned int b = 0; b < graph.GetBlockCount(); ++b)
    {
        for (auto it = graph.GetBlock(b)->Begin(); it != graph.GetBlock(b)->End(); ++it)
        {
            out += text.Dump(**it) + "\n";
        }
    }
    return out;
}

// A graph of n nodes for live ranges used as listed: head, kind, size (parts get the head).
struct SGraph
{
    explicit SGraph(unsigned int n) : sizes(n)
    {
        EXPECT_EQ(1u, CGen4LIRInterferenceGraph::Create(kerneltest::Platform(3), n, graph));
        for (unsigned int i = 0; i < n; ++i)
        {
            ones.SetElement(i, 1);
        }
    }
    ~SGraph() { CGen4LIRInterferenceGraph::Delete(graph); }
    SGraph(const SGraph&) = delete;
    SGraph& operator=(const SGraph&) = delete;

    void Value(unsigned int head, uint32_t kind, unsigned int size, uint32_t alignment = IG_NODE_ALIGNMENT_UNSET)
    {
        CGen4LIRInterferenceGraphNode* node = graph->GetNode(head);
        node->m_Kind = kind;
        node->m_Size = static_cast<uint8_t>(size);
        node->m_SizeMask |= 1u << size;
        node->m_Alignment = alignment;
        for (unsigned int k = 0; k < size; ++k)
        {
            graph->GetNode(head + k)->m_Head = head;
        }
    }
    // Every register of value a against every register of value b.
    void Interfere(unsigned int a, unsigned int sizeA, unsigned int b, unsigned int sizeB)
    {
        for (unsigned int i = 0; i < sizeA; ++i)
        {
            for (unsigned int j = 0; j < sizeB; ++j)
            {
                EXPECT_EQ(1u, graph->AddInterferenceAdjacency(ones, a + i, b + j, false));
            }
        }
    }

    CGen4LIRInterferenceGraph* graph = nullptr;
    CLIRSizeArray ones;
    unsigned int sizes;
};

struct SSelect
{
    RETVAL status = 0;
    CLIRColorArray colours;
    CLIRSparseSet spilled{0};
    bool grf = false;
    bool flag = false;
    unsigned int end = 0;
};

void Select(CGen4KernelFunctionList& list, SGraph& g, unsigned int budget, unsigned int flags, const CLIRBoolArray& noSpill,
            const CLIRColorArray& payloads, SSelect& out, unsigned int fixed = 0)
{
    CGen4ShaderSymbolTable symbols;
    symbols.m_FixedRegisterCount = fixed;
    const kSTD::CArray<float, CAllocator> costs;
    out.spilled.Create(g.graph->m_NodeCount);
    out.status = list.SimplifySelect(&symbols, budget, flags, costs, noSpill, payloads, out.colours, out.spilled,
                                     out.grf, out.flag, g.graph, out.end, false, 0);
}

struct Marks : CLIRBoolArray
{
    Marks(unsigned int n, bool value)
    {
        for (unsigned int i = 0; i < n; ++i)
        {
            SetElement(i, value);
        }
    }
};

const SRandomProgram kOneOut = Program("func 0:\nout r0\n", {0});

// A centre A (0) and two leaves C (1), D (2) with a budget of 3: A's key (1 + 2) equals the budget.
// Render core 8 simplifies against budget - 1, so A waits in high and is pushed last (coloured
// first, 0); the other cores take it from low second (coloured after C, 1).
TEST(SimplifySelect, KeyEqualToTheBudgetWaitsInHighOnlyOnRenderCore8)
{
    struct SCase
    {
        uint32_t core;
        unsigned int a, c, d;
    };
    for (const SCase& c : {SCase{7, 1, 0, 0}, SCase{8, 0, 1, 1}})
    {
        SCOPED_TRACE(c.core);
        const CLIRText text(c.core);
        STestFunctionList built(text, kOneOut);
        SGraph g(3);
        for (unsigned int v = 0; v < 3; ++v)
        {
            g.Value(v, IG_NODE_KIND_GRF, 1);
        }
        g.Interfere(0, 1, 1, 1);
        g.Interfere(0, 1, 2, 1);
        SSelect s;
        Select(*built.list, g, 3, 2, Marks(3, false), CLIRColorArray(), s);
        ASSERT_EQ(1u, s.status);
        EXPECT_EQ(c.a, s.colours.GetElement(0));
        EXPECT_EQ(c.c, s.colours.GetElement(1));
        EXPECT_EQ(c.d, s.colours.GetElement(2));
        // Everything fits: nothing spilled, both flags clear, the end one past the highest colour.
        EXPECT_EQ(0u, s.spilled.GetCount());
        EXPECT_FALSE(s.grf);
        EXPECT_FALSE(s.flag);
        EXPECT_EQ(2u, s.end);
    }
}

// Y (0, one register) and X (1-2, an even pair) interfere; budget 2, both in high (keys 3 and 4).
// By the heuristic X (degree 1) goes first, is coloured last and finds no even base: X spills.
// When both are wholly no-spill the smaller key, Y, goes first: Y spills.
TEST(SimplifySelect, WhollyNoSpillHighTakesTheSmallestKey)
{
    STestFunctionList built(kText, kOneOut);
    for (const bool noSpill : {false, true})
    {
        SCOPED_TRACE(noSpill);
        SGraph g(3);
        g.Value(0, IG_NODE_KIND_GRF, 1);
        g.Value(1, IG_NODE_KIND_GRF, 2, IG_NODE_ALIGNMENT_EVEN);
        g.Interfere(1, 2, 0, 1);
        SSelect s;
        Select(*built.list, g, 2, 2, Marks(3, noSpill), CLIRColorArray(), s);
        ASSERT_EQ(1u, s.status);
        EXPECT_TRUE(s.grf);
        EXPECT_FALSE(s.flag);
        EXPECT_EQ(noSpill ? 1u : 2u, s.spilled.GetCount());
        EXPECT_EQ(noSpill, s.spilled.Contains(0));
        EXPECT_EQ(!noSpill, s.spilled.Contains(1) && s.spilled.Contains(2));
        if (noSpill)
        {
            EXPECT_EQ(0u, s.colours.GetElement(1));
        }
        else
        {
            EXPECT_EQ(0u, s.colours.GetElement(0));
        }
    }
}

// A two-register end-of-thread payload takes the top two registers before colouring; its neighbour
// then takes 0. Fixed registers keep their numbers; flags colour within the flag budget.
TEST(SimplifySelect, PayloadsAtTheTopFixedOnThemselvesFlagsApart)
{
    STestFunctionList built(kText, kOneOut);
    SGraph g(6);
    g.Value(0, IG_NODE_KIND_GRF, 1); // fixed
    g.Value(1, IG_NODE_KIND_GRF, 2); // payload 1-2
    g.Value(3, IG_NODE_KIND_GRF, 1);
    g.Value(4, IG_NODE_KIND_FLAG, 1);
    g.Value(5, IG_NODE_KIND_FLAG, 1);
    g.Interfere(0, 1, 1, 2);
    g.Interfere(0, 1, 3, 1);
    g.Interfere(1, 2, 3, 1);
    g.Interfere(4, 1, 5, 1);
    CLIRColorArray payloads;
    payloads.AddElement(1);
    SSelect s;
    Select(*built.list, g, 128, 2, Marks(6, false), payloads, s, 1);
    ASSERT_EQ(1u, s.status);
    EXPECT_EQ(0u, s.colours.GetElement(0));
    EXPECT_EQ(126u, s.colours.GetElement(1));
    EXPECT_EQ(127u, s.colours.GetElement(2));
    EXPECT_EQ(1u, s.colours.GetElement(3));
    EXPECT_NE(s.colours.GetElement(4), s.colours.GetElement(5));
    EXPECT_GT(2u, s.colours.GetElement(4));
    EXPECT_GT(2u, s.colours.GetElement(5));
    EXPECT_FALSE(s.grf || s.flag);

    // Three flags that interfere pairwise do not fit two flag registers.
    SGraph three(3);
    for (unsigned int v = 0; v < 3; ++v)
    {
        three.Value(v, IG_NODE_KIND_FLAG, 1);
    }
    three.Interfere(0, 1, 1, 1);
    three.Interfere(0, 1, 2, 1);
    three.Interfere(1, 1, 2, 1);
    SSelect f;
    Select(*built.list, three, 16, 2, Marks(3, false), CLIRColorArray(), f);
    ASSERT_EQ(1u, f.status);
    EXPECT_TRUE(f.flag);
    EXPECT_FALSE(f.grf);
    EXPECT_EQ(1u, f.spilled.GetCount());
}

// Budget 4 with the start hint rotating: B takes 0, C (not X's neighbour) 1 and A 2, so no even pair
// is left for X, which A and B interfere with, and X would spill. Compaction moves a coloured
// neighbour out of a window and X is coloured there instead.
TEST(SimplifySelect, CompactionMakesRoomForAPairInsteadOfSpilling)
{
    STestFunctionList built(kText, kOneOut);
    SGraph g(5);
    g.Value(3, IG_NODE_KIND_GRF, 2); // X
    g.Value(0, IG_NODE_KIND_GRF, 1); // A
    g.Value(2, IG_NODE_KIND_GRF, 1); // B
    g.Value(1, IG_NODE_KIND_GRF, 1); // C
    g.Interfere(3, 2, 0, 1);
    g.Interfere(3, 2, 2, 1);
    CGen4ShaderSymbolTable symbols;
    const kSTD::CArray<float, CAllocator> costs;
    SSelect s;
    s.spilled.Create(5);
    s.status = built.list->SimplifySelect(&symbols, 4, 2, costs, Marks(5, false), CLIRColorArray(), s.colours,
                                          s.spilled, s.grf, s.flag, g.graph, s.end, true, 0);
    ASSERT_EQ(1u, s.status);
    EXPECT_FALSE(s.grf);
    EXPECT_EQ(0u, s.spilled.GetCount());
    const unsigned int x = s.colours.GetElement(3);
    EXPECT_EQ(0u, x % 2);
    EXPECT_EQ(x + 1, s.colours.GetElement(4));
    for (unsigned int n : {0u, 2u})
    {
        const unsigned int c = s.colours.GetElement(n);
        EXPECT_LT(c, 4u);
        EXPECT_TRUE(c != x && c != x + 1) << "node " << n << " shares X's registers";
    }
}

// Costs of one block by hand, walked from the end (r0-r3 inputs, nothing live after the block):
//   r5 = add r2, r3   r0 and r1 end at the next instruction before r5 is read: r5 may be spilled
//   r6 = add r0, r1   read next with nothing ending in between: no-spill
//   r7 = add r0, r0   never read: no-spill
//   out r5, r6
// Pressure: at the first instruction's sources r0-r3 and r8 (read later, never written) are live: 5.
TEST(SpillCosts, NoSpillMarksAndPressure)
{
    const SRandomProgram program =
        Program("func 0:\nr5 = add r2, r3\nr6 = add r0, r1\nr7 = add r0, r0\nout r5, r6\n"
                "spill r0, r8, 3\nr9 = fill r0, 3\n",
                {0});
    STestFunctionList built(kText, program);
    kSTD::CArray<float, CAllocator> costs;
    Marks noSpill(10, false);
    for (unsigned int v = 0; v < 10; ++v)
    {
        costs.SetElement(v, 0.0f);
    }
    unsigned int pressure = 0;
    ASSERT_EQ(1u, built.list->SpillCosts(costs, noSpill, &pressure));
    EXPECT_FALSE(noSpill.GetElement(5));
    EXPECT_TRUE(noSpill.GetElement(6));
    EXPECT_TRUE(noSpill.GetElement(7));
    // A spill store's sources (the header and the data) and a fill's destination.
    EXPECT_TRUE(noSpill.GetElement(8));
    EXPECT_TRUE(noSpill.GetElement(0));
    EXPECT_TRUE(noSpill.GetElement(9));
    EXPECT_FALSE(noSpill.GetElement(2));
    EXPECT_EQ(5u, pressure);
    // Two for every definition and every read: r5 once each.
    EXPECT_EQ(4.0f, costs.GetElement(5));
}

// A value defined before a call and read first by the callee is live across the call, where the
// callee's own ranges start and end: it may be spilled. One nobody reads stays no-spill.
TEST(SpillCosts, ACallReadsWhatItsCalleeReadsFirst)
{
    const struct
    {
        const char* name;
        const char* callee;
        unsigned int value;
        bool noSpill;
    } cases[] = {
        {"a flag the callee reads", "(f30) r20 = mov r1, +r2\nout r20\n", 30, false},
        {"a register the callee reads", "r20 = add r7, r7\nout r20\n", 7, false},
        {"a flag nobody reads", "r20 = add r1, r1\nout r20\n", 30, true},
    };
    constexpr unsigned int kCount = 40;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string listing = std::string("func 0:\nr7 = add r0, r1\nf30 = cmp r0, r1\ncall 1\nout r0\n") +
                                    "func 1:\nfunc 1\n" + c.callee + "ret\n";
        STestFunctionList built(kText, Program(listing, {0, 1}));
        ASSERT_EQ(1u, built.list->ComputeKillSets(kCount));
        ASSERT_EQ(1u, built.list->ComputeLivenessSets(kCount, false, false));
        kSTD::CArray<float, CAllocator> costs;
        Marks noSpill(kCount, false);
        for (unsigned int v = 0; v < kCount; ++v)
        {
            costs.SetElement(v, 0.0f);
        }
        ASSERT_EQ(1u, built.list->SpillCosts(costs, noSpill, nullptr));
        EXPECT_EQ(c.noSpill, noSpill.GetElement(c.value));
    }
}

struct SSpillFixture
{
    SSpillFixture(const std::string& listing, unsigned int n) : built(kText, Program("func 0:\n" + listing, {0})), g(n)
    {
        symbols.m_LiveRangeCounter = n;
        symbols.m_ReservedScratchCounts[0] = 1;
        symbols.m_ReservedScratchCounts[1] = 2;
        symbols.m_ReservedScratchCounts[3] = 3;
        spilled.Create(n);
    }
    RETVAL Spill(const CLIRBoolArray* noSpill = nullptr)
    {
        return built.list->SpillCode(&built.decomposer, &symbols, g.graph, spilled, noSpill);
    }
    STestFunctionList built;
    SGraph g;
    CGen4ShaderSymbolTable symbols;
    CLIRSparseSet spilled{0};
};

// A spilled pair: a store after each definition, a fill into two fresh live ranges before each use,
// last use first (fresh 11-12, then 13-14, then 15 for the one-register read); slots from the four
// reserved counts (1 + 2 + 0 + 3).
TEST(SpillCode, PairStoresAfterDefinitionsAndFillsBeforeUses)
{
    SSpillFixture f("r4:2 = join r0, r1\nr6 = add r4, r0\nr7, r8 = split r4:2\nr4:2 = join r2, r3\n"
                    "r9, r10 = split r4:2\n",
                    11);
    f.g.Value(4, IG_NODE_KIND_GRF, 2);
    f.spilled.Insert(4);
    f.spilled.Insert(5);
    ASSERT_EQ(1u, f.Spill());
    EXPECT_EQ("r4:2 = join r0, r1\n"
              "spill r0, r4:2, 6 mrf=1,0,2,0\n"
              "r15 = fill r0, 6 mrf=1,0,1,0\n"
              "r6 = add r15, r0\n"
              "r13:2 = fill r0, 6 mrf=1,0,1,0\n"
              "r7, r8 = split r13:2\n"
              "r4:2 = join r2, r3\n"
              "spill r0, r4:2, 6 mrf=1,0,2,0\n"
              "r11:2 = fill r0, 6 mrf=1,0,1,0\n"
              "r9, r10 = split r11:2\n",
              BlockListing(f.built));
    EXPECT_EQ(16u, f.symbols.m_LiveRangeCounter);
    EXPECT_EQ(2u, f.symbols.m_SpillSlotCounter);
}

// Three registers take three consecutive slots after those handed out before; a read of the third
// register alone fills from the third slot. The next spill takes the slots after them.
TEST(SpillCode, SlotsFollowTheReservedCountsAndEarlierRounds)
{
    SSpillFixture f("r4:3 = join r0, r1, r2\nout r6\nout r4\n", 8);
    f.g.Value(4, IG_NODE_KIND_GRF, 3);
    for (unsigned int v = 4; v < 7; ++v)
    {
        f.spilled.Insert(v);
    }
    f.symbols.m_SpillSlotCounter = 4;
    ASSERT_EQ(1u, f.Spill());
    EXPECT_EQ("r4:3 = join r0, r1, r2\n"
              "spill r0, r4:3, 10 mrf=1,0,2,0\n"
              "r9 = fill r0, 12 mrf=1,0,1,0\n"
              "out r9\n"
              "r8 = fill r0, 10 mrf=1,0,1,0\n"
              "out r8\n",
              BlockListing(f.built));
    EXPECT_EQ(7u, f.symbols.m_SpillSlotCounter);

    SSpillFixture later("r4 = add r0, r1\nout r4\n", 5);
    later.g.Value(4, IG_NODE_KIND_GRF, 1);
    later.spilled.Insert(4);
    later.symbols.m_SpillSlotCounter = f.symbols.m_SpillSlotCounter;
    ASSERT_EQ(1u, later.Spill());
    EXPECT_EQ("r4 = add r0, r1\nspill r0, r4, 13 mrf=1,0,2,0\nr5 = fill r0, 13 mrf=1,0,1,0\nout r5\n",
              BlockListing(later.built));
}

// One instruction reads the value as one register and as two: the fill covers both registers.
TEST(SpillCode, FillCoversTheWidestSourceOfTheValue)
{
    SSpillFixture f("r4:2 = join r0, r1\nr6:2 = add r4, r4:2\nout r6\n", 8);
    f.g.Value(4, IG_NODE_KIND_GRF, 2);
    f.spilled.Insert(4);
    f.spilled.Insert(5);
    ASSERT_EQ(1u, f.Spill());
    EXPECT_EQ("r4:2 = join r0, r1\n"
              "spill r0, r4:2, 6 mrf=1,0,2,0\n"
              "r8:2 = fill r0, 6 mrf=1,0,1,0\n"
              "r6:2 = add r8, r8:2\n"
              "out r6\n",
              BlockListing(f.built));
    EXPECT_EQ(10u, f.symbols.m_LiveRangeCounter);
}

// A value read before any write starts at an init, which gives it no content: a GRF value gets no
// scratch store after it (only after the add), while each read still fills from the slot. A flag
// value keeps its save into its home registers, which the restore reads as registers.
TEST(SpillCode, AnInitIsNotStoredToScratch)
{
    const struct
    {
        const char* name;
        const char* listing;
        uint32_t kind;
        const char* spilled;
    } cases[] = {
        {"register", "init r4\nr6 = add r4, r0\nr4 = add r1, r2\nout r4\n", IG_NODE_KIND_GRF,
         "init r4\n"
         "r8 = fill r0, 6 mrf=1,0,1,0\n"
         "r6 = add r8, r0\n"
         "r4 = add r1, r2\n"
         "spill r0, r4, 6 mrf=1,0,2,0\n"
         "r7 = fill r0, 6 mrf=1,0,1,0\n"
         "out r7\n"},
        {"flag", "init f4\n(f4) r6 = mov r5, +r3\nout r6\n", IG_NODE_KIND_FLAG,
         "init f4\n"
         "r7 = flagreg f4\n"
         "f8 = regflag r7\n"
         "(f8) r6 = mov r5, +r3\n"
         "out r6\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SSpillFixture f(c.listing, 7);
        f.symbols.m_RegistersPerChannel = 1;
        f.g.Value(4, c.kind, 1);
        f.spilled.Insert(4);
        ASSERT_EQ(1u, f.Spill());
        EXPECT_EQ(c.spilled, BlockListing(f.built));
    }
}

// Inside an if the definition writes only the enabled channels, while the store's block write stores
// every channel: the store takes the others from a fill of the slot before the definition (a fill of
// every channel: NoMask, flags=8). The definition before the if, under no flow, is stored alone.
TEST(SpillCode, ADefinitionUnderTheMaskKeepsTheOtherChannelsOfItsSlot)
{
    SSpillFixture f("r4 = add r0, r1\nf9 = cmp r0, r1\nif f9\nr4 = add r1, r2\nendif\nout r4\n", 10);
    f.g.Value(4, IG_NODE_KIND_GRF, 1);
    f.spilled.Insert(4);
    ASSERT_EQ(1u, f.Spill());
    EXPECT_EQ("r4 = add r0, r1\n"
              "spill r0, r4, 6 mrf=1,0,2,0\n"
              "f9 = cmp r0, r1\n"
              "if f9\n"
              "r11 = fill r0, 6 flags=8 mrf=1,0,1,0\n"
              "r4 = add r1, r2\n"
              "spill r0, r4, r11, 6 mrf=1,0,2,0\n"
              "endif\n"
              "r10 = fill r0, 6 mrf=1,0,1,0\n"
              "out r10\n",
              BlockListing(f.built));
    EXPECT_EQ(12u, f.symbols.m_LiveRangeCounter);
}

// Inside an if, a definition that writes every channel, those off the mask too (a block constant
// load, a NoMask write: flags=8), gives the slot every channel: it is stored alone, its data moved
// under NoMask too, with no fill of what the slot held. A definition of the enabled channels only
// keeps the others from the slot.
TEST(SpillCode, ADefinitionOfEveryChannelUnderTheMaskIsStoredWhole)
{
    const struct
    {
        const char* definition;
        bool kept;
    } cases[] = {
        {"r4 = bload r0, 3", false},
        {"r4 = add r1, r2 flags=8", false},
        {"r4 = add r1, r2", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.definition);
        SSpillFixture f(std::string("f9 = cmp r0, r1\nif f9\n") + c.definition + "\nout r4\nendif\n", 10);
        f.g.Value(4, IG_NODE_KIND_GRF, 1);
        f.spilled.Insert(4);
        ASSERT_EQ(1u, f.Spill());
        const std::string listing = BlockListing(f.built);
        EXPECT_EQ(c.kept, listing.find("fill r0, 6 flags=8") != std::string::npos) << listing;
        EXPECT_EQ(c.kept, listing.find("spill r0, r4, r") != std::string::npos) << listing;
        EXPECT_NE(std::string::npos, listing.find(c.kept ? "spill r0, r4, r11, 6 mrf" : "spill r0, r4, 6 flags=8 mrf"))
            << listing;
    }
}

// A loop's head block (its label before the loop start, as the instruction-pointer form builds it)
// keeps the depths outside the loop, yet it runs again after channels left the loop: a definition
// there is stored as one under the mask is, with the slot's other channels kept. The definition
// before the loop, under no flow, is stored alone.
TEST(SpillCode, ADefinitionInALoopsHeadBlockKeepsTheOtherChannelsOfItsSlot)
{
    SSpillFixture f("r4 = add r0, r1\nlabel 1\ndo\nr4 = add r4, r2\nf9 = cmp r4, r0\nwhile f9, 1\nout r4\n", 10);
    ASSERT_EQ(0u, f.built.Graph(0).GetBlock(1)->m_LoopDepth);
    f.g.Value(4, IG_NODE_KIND_GRF, 1);
    f.spilled.Insert(4);
    ASSERT_EQ(1u, f.Spill());
    EXPECT_EQ("r4 = add r0, r1\n"
              "spill r0, r4, 6 mrf=1,0,2,0\n"
              "label 1\n"
              "do\n"
              "r12 = fill r0, 6 flags=8 mrf=1,0,1,0\n"
              "r13 = fill r0, 6 mrf=1,0,1,0\n"
              "r4 = add r13, r2\n"
              "spill r0, r4, r12, 6 mrf=1,0,2,0\n"
              "r11 = fill r0, 6 mrf=1,0,1,0\n"
              "f9 = cmp r11, r0\n"
              "while f9, 1\n"
              "r10 = fill r0, 6 mrf=1,0,1,0\n"
              "out r10\n",
              BlockListing(f.built));
}

// Fills of a fill: when all that is left uncoloured is no-spill, nothing is inserted and 2 ends the
// rounds; anything else spillable is spilled and the no-spill values are left alone.
TEST(SpillCode, WhollyNoSpillSetsAnswerTwoAndInsertNothing)
{
    const std::string listing = "r4 = add r0, r1\nr5 = add r0, r2\nout r4, r5\n";
    SSpillFixture f(listing, 6);
    f.g.Value(4, IG_NODE_KIND_GRF, 1);
    f.g.Value(5, IG_NODE_KIND_GRF, 1);
    f.spilled.Insert(4);
    Marks noSpill(6, false);
    noSpill.SetElement(4, true);
    EXPECT_EQ(2u, f.Spill(&noSpill));
    EXPECT_EQ(listing, BlockListing(f.built));
    EXPECT_EQ(6u, f.symbols.m_LiveRangeCounter);
    EXPECT_EQ(0u, f.symbols.m_SpillSlotCounter);

    f.spilled.Insert(5);
    ASSERT_EQ(1u, f.Spill(&noSpill));
    EXPECT_EQ("r4 = add r0, r1\nr5 = add r0, r2\nspill r0, r5, 6 mrf=1,0,2,0\nr6 = fill r0, 6 mrf=1,0,1,0\n"
              "out r4, r6\n",
              BlockListing(f.built));
}

// A spilled flag with two registers per channel: its home takes two live-range numbers (9, 10), the
// store after its compare and the fill before its use move both registers.
TEST(SpillCode, FlagHomesTakeRegistersPerChannel)
{
    SSpillFixture f("f4 = cmp r0, r1\nr5 = add r0, r1\n(f4) r6 = mov r5, +r7\nout r6\n", 9);
    f.g.Value(4, IG_NODE_KIND_FLAG, 1);
    f.spilled.Insert(4);
    f.symbols.m_RegistersPerChannel = 2;
    ASSERT_EQ(1u, f.Spill());
    EXPECT_EQ("f4 = cmp r0, r1\n"
              "r9:2 = flagreg f4\n"
              "r5 = add r0, r1\n"
              "f11 = regflag r9:2\n"
              "(f11) r6 = mov r5, +r7\n"
              "out r6\n",
              BlockListing(f.built));
    EXPECT_EQ(12u, f.symbols.m_LiveRangeCounter);
}

// A value of two flags spills with the multi-flag store (22) into one home per flag and fills with
// the multi-flag load (24) into two fresh flags. The value is made and read by the multi-flag moves
// themselves: f4:2 from r0 and r1, then read back into r6 and r7.
TEST(SpillCode, TwoFlagValueUsesTheMultiFlagForms)
{
    SSpillFixture f("out r0\n", 9);
    CGen4LIRBasicBlock& block = *f.built.Graph(0).GetBlock(0);
    const auto make = [&](GEN4_COMMONIL_OPCODE op) {
        CGen4CommonDataMovementInstruction* i = nullptr;
        EXPECT_EQ(1u, CGen4CommonDataMovementInstruction::Create(kerneltest::Platform(3), op, 8, 1, 0, false, false,
                                                                 2, 0, i));
        EXPECT_EQ(1u, f.built.Function(0).m_pInstructions->AddInstruction(i));
        return i;
    };
    CGen4CommonDataMovementInstruction* def = make(GEN4_COMMONIL_REGTOFLAG_MULTI);
    def->m_pDestSlots[0] = 4;
    def->m_pDestSlots[1] = 5;
    def->m_pSourceSlots[0] = 0;
    def->m_pSourceSlots[1] = 1;
    CGen4CommonDataMovementInstruction* use = make(GEN4_COMMONIL_FLAGTOREG_MULTI);
    use->m_pSourceSlots[0] = 4;
    use->m_pSourceSlots[1] = 5;
    use->m_pDestSlots[0] = 6;
    use->m_pDestSlots[1] = 7;
    auto at = block.Begin();
    ASSERT_EQ(1u, block.AddInstructionBefore(at, def));
    ASSERT_EQ(1u, block.AddInstructionBefore(at, use));
    f.g.Value(4, IG_NODE_KIND_FLAG, 2);
    f.spilled.Insert(4);
    f.spilled.Insert(5);
    ASSERT_EQ(1u, f.Spill());
    std::vector<CGen4LIRInstruction*> code;
    for (auto it = block.Begin(); it != block.End(); ++it)
    {
        code.push_back(*it);
    }
    ASSERT_EQ(5u, code.size());
    const auto opcode = [](const CGen4LIRInstruction* i) {
        return i->m_Type == GEN4_LIR_DATA_MOVEMENT ? static_cast<const CGen4CommonDataMovementInstruction*>(i)->GetOpcode()
                                                   : GEN4_COMMONIL_JOINREG;
    };
    const auto regSource = [](const CGen4LIRInstruction* i, unsigned int k) {
        return i->m_pSourceSlots[i->m_pSourceFirstSlot[i->RegSource(k)]];
    };
    const auto regDest = [](const CGen4LIRInstruction* i, unsigned int k) {
        return i->m_pDestSlots[i->m_pDestFirstSlot[i->RegDest(k)]];
    };
    EXPECT_EQ(def, code[0]);
    // Store: flags 4 and 5 to homes 9 and 10.
    EXPECT_EQ(GEN4_COMMONIL_FLAGTOREG_MULTI, opcode(code[1]));
    EXPECT_EQ(4u, code[1]->m_pSourceSlots[0]);
    EXPECT_EQ(5u, code[1]->m_pSourceSlots[1]);
    EXPECT_EQ(9u, regDest(code[1], 0));
    EXPECT_EQ(10u, regDest(code[1], 1));
    // Fill: homes 9 and 10 into fresh flags 11 and 12, which the use then reads.
    EXPECT_EQ(GEN4_COMMONIL_REGTOFLAG_MULTI, opcode(code[2]));
    EXPECT_EQ(11u, code[2]->m_pDestSlots[0]);
    EXPECT_EQ(12u, code[2]->m_pDestSlots[1]);
    EXPECT_EQ(9u, regSource(code[2], 0));
    EXPECT_EQ(10u, regSource(code[2], 1));
    EXPECT_EQ(use, code[3]);
    EXPECT_EQ(11u, use->m_pSourceSlots[0]);
    EXPECT_EQ(12u, use->m_pSourceSlots[1]);
    EXPECT_EQ(13u, f.symbols.m_LiveRangeCounter);
}

// The clean-up after renaming (operands are registers now), two flags and 32 registers.
TEST(SpillCodeCleanup, FillsOfHeldSlots)
{
    struct SCase
    {
        const char* name;
        const char* before;
        const char* after;
    };
    const SCase cases[] = {
        {"same registers", "spill r0, r10, 5\nr10 = fill r0, 5\nout r10\n", "spill r0, r10, 5\nout r10\n"},
        {"other registers", "spill r0, r10, 5\nr12 = fill r0, 5\nout r12\n",
         "spill r0, r10, 5\nr12 = copy r10\nout r12\n"},
        {"registers overwritten", "spill r0, r10, 5\nr10 = add r1, r2\nr12 = fill r0, 5\nout r12\n",
         "spill r0, r10, 5\nr10 = add r1, r2\nr12 = fill r0, 5\nout r12\n"},
        // Register k of a spill holds slot s + k: after r10 is overwritten r11 still holds slot 6,
        // and a fill of slot 5 finds nothing.
        {"second register of a pair", "spill r0, r10:2, 5\nr10 = add r1, r2\nr20 = fill r0, 6\nr21 = fill r0, 5\n",
         "spill r0, r10:2, 5\nr10 = add r1, r2\nr20 = copy r11\nr21 = fill r0, 5\n"},
        {"pair read back", "spill r0, r10:2, 5\nr14:2 = fill r0, 5\n", "spill r0, r10:2, 5\nr14:2 = copy r10:2\n"},
        {"a store of the slot clears older holders", "spill r0, r10, 5\nspill r0, r11, 5\nr12 = fill r0, 5\n",
         "spill r0, r10, 5\nspill r0, r11, 5\nr12 = copy r11\n"},
        {"flag still held", "r10 = flagreg f0\nf0 = regflag r10\n", "r10 = flagreg f0\n"},
        {"flag from another flag", "r10 = flagreg f0\nf1 = regflag r10\n", "r10 = flagreg f0\nf1 = copyflag f0\n"},
        {"flag register overwritten", "r10 = flagreg f0\nr10 = add r1, r2\nf1 = regflag r10\n",
         "r10 = flagreg f0\nr10 = add r1, r2\nf1 = regflag r10\n"},
        {"each block starts empty", "spill r0, r10, 5\nf0 = cmp r1, r2\nif f0\nr10 = fill r0, 5\nendif\n",
         "spill r0, r10, 5\nf0 = cmp r1, r2\nif f0\nr10 = fill r0, 5\nendif\n"},
        // A store that takes the channels off the mask from r11 leaves the slot equal to neither
        // register, and clears what held the slot before.
        {"a store that keeps channels off the mask", "spill r0, r10, r11, 5\nr12 = fill r0, 5\nr13 = fill r0, 5\n",
         "spill r0, r10, r11, 5\nr12 = fill r0, 5\nr13 = copy r12\n"},
        {"a store that keeps channels clears older holders", "spill r0, r10, 5\nspill r0, r10, r11, 5\nr12 = fill r0, 5\n",
         "spill r0, r10, 5\nspill r0, r10, r11, 5\nr12 = fill r0, 5\n"},
        // A fill's block read writes every channel, the copy made for it under the mask only the
        // enabled ones: r12 holds the slot in those alone, so a NoMask fill reads the slot again and
        // a fill under the mask may copy r12. Under NoMask the copy moves every channel and r13
        // holds the whole slot.
        {"a copy under the mask holds the slot in the enabled channels only",
         "spill r0, r10, 5\nr12 = fill r0, 5\nr10 = add r1, r2\nr14 = fill r0, 5 flags=8\n",
         "spill r0, r10, 5\nr12 = copy r10\nr10 = add r1, r2\nr14 = fill r0, 5 flags=8\n"},
        {"a copy under the mask for a fill under the mask",
         "spill r0, r10, 5\nr12 = fill r0, 5\nr10 = add r1, r2\nr14 = fill r0, 5\n",
         "spill r0, r10, 5\nr12 = copy r10\nr10 = add r1, r2\nr14 = copy r12\n"},
        {"a copy under NoMask holds the whole slot",
         "spill r0, r10, 5\nr13 = fill r0, 5 flags=8\nr10 = add r1, r2\nr14 = fill r0, 5 flags=8\n",
         "spill r0, r10, 5\nr13 = copy r10 flags=8\nr10 = add r1, r2\nr14 = copy r13 flags=8\n"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        STestFunctionList built(kText, Program(std::string("func 0:\n") + c.before, {0}));
        ASSERT_EQ(1u, built.list->SpillCodeCleanup(&built.decomposer, 2, 32));
        std::string expected;
        std::vector<CGen4LIRInstruction*> parsed;
        std::string error;
        ASSERT_TRUE(kText.Assemble(c.after, parsed, error)) << error;
        for (CGen4LIRInstruction* i : parsed)
        {
            i->AddUnwrittenDestinationsAsSources();
            expected += kText.Dump(*i) + "\n";
        }
        DropAll(parsed);
        std::string got = BlockListing(built);
        // Scratch messages carry their MRF fields from the listing alone: compare without them.
        for (std::string* text : {&expected, &got})
        {
            for (std::size_t at = text->find(" mrf="); at != std::string::npos; at = text->find(" mrf="))
            {
                text->erase(at, text->find('\n', at) - at);
            }
        }
        EXPECT_EQ(expected, got);
    }
}

// A fill's block read writes every channel, so where channels may be off (inside an if) the copy
// that takes its place moves every channel too: a vertex reads a replicated value from the first
// vertex's half, which may be off. At the top level the copy keeps the fill's mask.
TEST(SpillCodeCleanup, ACopyForAFillUnderFlowMovesEveryChannel)
{
    const struct
    {
        const char* name;
        const char* code;
        bool noMask;
    } cases[] = {
        {"top level", "spill r0, r10, 5\nr12 = fill r0, 5\nout r12\n", false},
        {"inside an if", "f0 = cmp r1, r2\nif f0\nspill r0, r10, 5\nr12 = fill r0, 5\nout r12\nendif\n", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        STestFunctionList built(kText, Program(std::string("func 0:\n") + c.code, {0}));
        ASSERT_EQ(1u, built.list->SpillCodeCleanup(&built.decomposer, 2, 32));
        const CGen4LIRInstruction* copy = nullptr;
        CGen4LIRControlFlowGraph& graph = built.Graph(0);
        for (unsigned int b = 0; b < graph.GetBlockCount(); ++b)
        {
            for (auto it = graph.GetBlock(b)->Begin(); it != graph.GetBlock(b)->End(); ++it)
            {
                if (kText.Dump(**it).find("r12 = copy r10") != std::string::npos)
                {
                    copy = *it;
                }
            }
        }
        ASSERT_NE(nullptr, copy) << BlockListing(built);
        EXPECT_EQ(c.noMask, copy->m_Flags.NoMask());
    }
}

} // namespace

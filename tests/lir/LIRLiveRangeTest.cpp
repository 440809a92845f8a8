// Live ranges on small programs: renumbering with and without phis, the interference build of
// copies and main-entry inputs, the coalescing modes, and the merge of subroutine exit copies.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "GHAL3D/lir/regalloc/InterferenceGraph.h"
#include "kstd/GfxMem.h"
#include "tests/lir/support/InterferenceChecker.h"
#include "tests/lir/support/LIRInterpreter.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

const CLIRText kText(3);

// A one-function list through SSA, renumbered; live ranges of the operands by position.
struct SRenumbered
{
    explicit SRenumbered(const std::string& listing) : made(kText, Program(listing, {0}))
    {
        symbols = RandomProgramSymbols();
        DriverThroughSSA(*made.list, table, symbols);
        EXPECT_EQ(1u, made.list->SeparateValueBlocks(&symbols, 8));
        values = symbols.GetValueCount();
        sets = CLIRDisjointSet::CreateForest(values);
        symbols.m_LiveRangeCounter = 0;
        EXPECT_EQ(1u, made.list->Renumber(&symbols, sets));
        EXPECT_EQ(1u, CGen4LIRInterferenceGraph::Create(made.list->m_Platform, symbols.m_LiveRangeCounter, graph));
    }
    ~SRenumbered()
    {
        CGen4LIRInterferenceGraph::Delete(graph);
        CLIRDisjointSet::DeleteForest(sets);
    }
    SRenumbered(const SRenumbered&) = delete;
    SRenumbered& operator=(const SRenumbered&) = delete;

    // The k-th instruction of block b of main, inits and labels not counted.
    const CGen4LIRInstruction& At(unsigned int b, unsigned int k) const
    {
        CGen4LIRBasicBlock* block = made.Graph(0).GetBlock(b);
        for (auto it = block->Begin(); it != block->End(); ++it)
        {
            if (!(*it)->IsInitInstruction() && !(*it)->IsLabelInstruction() && k-- == 0)
            {
                return **it;
            }
        }
        ADD_FAILURE() << "no instruction " << k << " in block " << b;
        return **block->Begin();
    }
    uint32_t Dest(unsigned int b, unsigned int k) const
    {
        const CGen4LIRInstruction& i = At(b, k);
        return sets[i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(0)]]].GetSetValue();
    }
    uint32_t Source(unsigned int b, unsigned int k, unsigned int s) const
    {
        const CGen4LIRInstruction& i = At(b, k);
        return sets[i.m_pSourceSlots[i.m_pSourceFirstSlot[i.RegSource(s)]]].GetSetValue();
    }
    // One first building pass over every block.
    void FirstPass()
    {
        kSTD::CSparseSet<CAllocator> regs(graph->m_NodeCount);
        kSTD::CSparseSet<CAllocator> flags(graph->m_NodeCount);
        kSTD::CSparseSet<CAllocator> divergent(graph->m_NodeCount);
        CLIRSizeArray sizes;
        CLIRSizeArray masks;
        CGen4LIRControlFlowGraph& cfg = made.Graph(0);
        for (unsigned int b = cfg.GetBlockCount(); b-- > 0;)
        {
            unsigned int ends = 0;
            EXPECT_EQ(1u, cfg.GetBlock(b)->Build(cfg.GetBlock(b) == cfg.m_pEntry, false, true, false, false, &cfg,
                                                 &symbols, sets, regs, flags, divergent, sizes, masks, ends, graph));
        }
    }
    RETVAL Coalesce(uint8_t modes)
    {
        SHullStage hull;
        made.list->m_pShader = hull.shader;
        made.list->m_Controls.Flags[1] = modes;
        const RETVAL result = made.list->BuildCoalesce(&symbols, sets, graph, false, false);
        made.list->m_pShader = made.shader.Get();
        return result;
    }

    STestFunctionList made;
    CGen4ShaderSymbolTable symbols;
    CGen4SSAMappingTable table;
    unsigned int values = 0;
    CLIRDisjointSet* sets = nullptr;
    CGen4LIRInterferenceGraph* graph = nullptr;
};

TEST(LiveRanges, WithoutPhisEveryValueIsItsOwnLiveRange)
{
    SRenumbered r("func 0:\nr5 = add r0, r1\nr6 = mov r5\nout r6, r5\n");
    EXPECT_EQ(r.values, r.symbols.m_LiveRangeCounter);
    for (unsigned int v = 0; v < r.values; ++v)
    {
        EXPECT_EQ(v, r.sets[v].GetSetValue()) << v;
    }
}

// The registers of a multi-register value are consecutive live ranges even where the phi webs of
// its registers differ, and where its instruction does not read some of them (the stale value SSA
// gives such a slot, a fixed register or another web, is not where the operand needs it). The live
// ranges stay dense: every set one number below the counter, no two sets one number.
TEST(LiveRanges, EveryOperandSpansConsecutiveLiveRanges)
{
    struct SCase
    {
        const char* name;
        const char* listing;
    };
    const SCase cases[] = {
        // r8 is carried round the loop (a phi web), r9 is not: the web's head is numbered before the
        // loop's other values, the join's second register after them.
        {"the first register in a loop web",
         "func 0:\nr8 = movi 1\nlabel 1\ndo\nr10 = add r8, r1\nr8:2 = join r10, r1\nf30 = cmp r8, r0\n"
         "while f30, 1\nlabel 2\nr12, r13 = split r8:2\nout r12, r13\n"},
        // The second part of the split is dead: r9 is never live, so its slot reads r0 from SSA.
        {"an unread register with no value", "func 0:\nr8 = add r0, r1\nr12, r13 = split r8:2\nout r12\n"},
        // The split reads r8 through the if's phi; its unread r9 is the value from before the if (no
        // phi, r9 is not live there), while the join made the web of r8 the head of a pair.
        {"an unread register after a pair in a web",
         "func 0:\nr8 = add r0, r1\nr9 = add r1, r2\nout r9\nf30 = cmp r0, r1\nif f30\nr8:2 = join r2, r3\n"
         "endif\nr12, r13 = split r8:2\nout r12\n"},
        // The second split reads the new r8 with the join's r9, which already follows the join's r8:
        // the operand takes copies.
        {"a pair read after its first register is written again",
         "func 0:\nr8:2 = join r0, r1\nr12, r13 = split r8:2\nout r12, r13\nr8 = add r2, r3\n"
         "r14, r15 = split r8:2\nout r14, r15\n"},
        {"pairs read whole", "func 0:\nr8:2 = join r0, r1\nr10:2 = join r2, r3\nr12, r13 = split r8:2\n"
                             "r14, r15 = split r10:2\nout r12, r15\nout r13, r14\n"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SRenumbered r(c.listing);
        EXPECT_EQ("", FindSplitOperand(*r.made.list, [&](uint32_t v) { return r.sets[v].GetSetValue(); }));
        std::vector<const CLIRDisjointSet*> owner(r.symbols.m_LiveRangeCounter, nullptr);
        for (unsigned int v = 0; v < r.values; ++v)
        {
            const uint32_t lr = r.sets[v].GetSetValue();
            ASSERT_GT(r.symbols.m_LiveRangeCounter, lr) << "value " << v;
            const CLIRDisjointSet* root = r.sets[v].Find();
            EXPECT_TRUE(owner[lr] == nullptr || owner[lr] == root) << "live range " << lr << " of two sets";
            owner[lr] = root;
        }
        for (unsigned int lr = 0; lr < owner.size(); ++lr)
        {
            EXPECT_NE(nullptr, owner[lr]) << "live range " << lr << " of no set";
        }
        for (unsigned int f = 0; f < r.symbols.m_FixedRegisterCount; ++f)
        {
            EXPECT_EQ(f, r.sets[f].GetSetValue());
        }
    }
}

TEST(LiveRanges, PhiOfAFixedRegisterJoinsItsLiveRange)
{
    SRenumbered r("func 0:\nf30 = cmp r0, r1\nif f30\nr0 = mov r1\nendif\nout r0\n");
    // Blocks: 0 the compare, 1 the then part, 2 the join with the out (its phi removed).
    const CGen4LIRBasicBlock& join = *r.made.Graph(0).GetBlock(2);
    EXPECT_TRUE(join.m_Phis.IsEmpty());
    EXPECT_EQ(0u, r.Dest(1, 0)) << "the then value";
    EXPECT_EQ(0u, r.Source(2, 0, 0)) << "the value the out reads";
    EXPECT_EQ(r.values - 2, r.symbols.m_LiveRangeCounter) << "the phi and the then value joined r0";
}

// Copies vanish in SSA construction within one block; in the then part of an if one stays.
const char* const kCopy = "func 0:\nr5 = add r0, r1\nf30 = cmp r0, r1\nif f30\nr6 = copy r5\nout r5, r6\nendif\nout r5\n";

TEST(LiveRanges, CopiesAndInputs)
{
    {
        SRenumbered r(kCopy);
        ASSERT_TRUE(r.At(1, 0).IsCopyInstruction());
        r.FirstPass();
        EXPECT_FALSE(r.graph->HasEdge(r.Dest(1, 0), r.Source(1, 0, 0))) << "a copy of a non-fixed register";
        EXPECT_TRUE(r.graph->HasEdge(0, 1)) << "inputs live at the main entry";
    }
    {
        SRenumbered r("func 0:\nr5 = add r0, r1\nr6 = add r5, r1\nout r5, r6\n");
        r.FirstPass();
        EXPECT_TRUE(r.graph->HasEdge(r.Dest(0, 1), r.Dest(0, 0)));
    }
}

// A block fill writes every channel of its register whatever the channel enables. Inside a loop or
// an if, the channels that are off wait elsewhere in it with the values live there: the fill's
// register interferes with a value live after the flow though not live at the fill (r5, written
// after the fill and read after the loop or the if). Outside flow it does not.
TEST(LiveRanges, AFillUnderFlowInterferesWithWhatTheChannelsThatAreOffHold)
{
    struct SCase
    {
        const char* name;
        const char* listing;
        unsigned int block; // of the fill, followed by the add of r5
        bool interferes;
    };
    const SCase cases[] = {
        {"in a loop",
         "func 0:\nr8 = add r0, r1\ndo\nlabel 1\nr6 = fill r0, 6 mrf=1,0,1,0\nr5 = add r6, r8\nf30 = cmp r5, r0\n"
         "while f30, 1\nlabel 2\nout r5\n",
         1, true},
        {"in an if",
         "func 0:\nr8 = add r0, r1\nf30 = cmp r0, r1\nif f30\nr6 = fill r0, 6 mrf=1,0,1,0\nr5 = add r6, r8\n"
         "else\nr5 = add r0, r8\nendif\nout r5\n",
         1, true},
        {"outside flow", "func 0:\nr8 = add r0, r1\nr6 = fill r0, 6 mrf=1,0,1,0\nr5 = add r6, r8\nout r5\n", 0, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SRenumbered r(c.listing);
        const unsigned int fill = c.block == 0 ? 1 : 0;
        ASSERT_TRUE(r.At(c.block, fill).IsRegSpillFillInstruction());
        r.FirstPass();
        EXPECT_EQ(c.interferes, r.graph->HasEdge(r.Dest(c.block, fill), r.Dest(c.block, fill + 1)));
    }
}

TEST(LiveRanges, CoalescingModes)
{
    struct SCase
    {
        const char* name;
        const char* listing;
        unsigned int block, instruction, source;
        uint8_t modes;
        bool united;
    };
    const char* const predicated = "func 0:\nf30 = cmp r0, r1\nr5 = mov r0\n(f30) r5 = mov r1\nout r5\n";
    const SCase cases[] = {
        {"all modes clear", kCopy, 1, 0, 0, 0, false},
        {"copies", kCopy, 1, 0, 0, 1, true},
        {"one block, mode B alone", predicated, 0, 2, 1, 2, false},
        {"one block, mode A", predicated, 0, 2, 1, 1, true},
    };
    for (const SCase& c : cases)
    {
        SRenumbered r(c.listing);
        const uint32_t destination = r.Dest(c.block, c.instruction);
        const uint32_t source = r.Source(c.block, c.instruction, c.source);
        EXPECT_EQ(1u, r.Coalesce(c.modes)) << c.name;
        EXPECT_EQ(c.united, r.graph->Representative(destination) == r.graph->Representative(source)) << c.name;
    }
    SRenumbered r(kCopy);
    EXPECT_EQ(2u, r.made.list->BuildCoalesce(&r.symbols, r.sets, r.graph, false, false))
        << "a pixel shader without an end-of-thread instruction";
}

// In the else side the channels that took the then side are off the mask, and they keep the value
// the then side wrote for the end of the if in its register. An ordinary write there reaches the
// enabled channels only; a fill (a block read writes every channel, under NoMask too) reaches them
// all, so its destination interferes with that value although the else side's own path never reads
// it. A scattered fill reaches the channels the mask enables, all of them under NoMask; so does a
// literal move (one number for every channel).
TEST(LiveRanges, AFillUnderFlowKeepsOutOfWhatTheChannelsOffTheMaskHold)
{
    const struct
    {
        const char* name;
        const char* write;
        bool interferes;
    } cases[] = {
        {"a fill", "r7 = fill r0, 6 mrf=1,0,1,0", true},
        {"a fill under NoMask", "r7 = fill r0, 6 flags=8 mrf=1,0,1,0", true},
        {"a scattered fill under NoMask", "r7 = sfill r0, 6 flags=8 mrf=1,0,1,0", true},
        {"a scattered fill under the mask", "r7 = sfill r0, 6 mrf=1,0,1,0", false},
        {"a write under the mask", "r7 = add r0, r1", false},
        {"a literal move under NoMask", "r7 = movi 7 flags=8", true},
        {"a literal move under the mask", "r7 = movi 7", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SRenumbered r(std::string("func 0:\nf30 = cmp r0, r1\nif f30\nr5 = add r0, r1\nelse\n") + c.write +
                      "\nr5 = add r7, r1\nendif\nout r5\n");
        // The then side's r5 and the else side's r7, by their instructions.
        uint32_t thenValue = 0xFFFFFFFFu, written = 0xFFFFFFFFu;
        CGen4LIRControlFlowGraph& cfg = r.made.Graph(0);
        for (unsigned int b = 0; b < cfg.GetBlockCount(); ++b)
        {
            for (auto it = cfg.GetBlock(b)->Begin(); it != cfg.GetBlock(b)->End(); ++it)
            {
                const CGen4LIRInstruction& i = **it;
                if (i.IsInitInstruction() || i.IsPhiInstruction() || i.m_RegDestCount == 0 || i.IsFlowControlInstruction())
                {
                    continue;
                }
                const uint32_t d = r.sets[i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(0)]]].GetSetValue();
                if (thenValue == 0xFFFFFFFFu)
                {
                    thenValue = d;
                }
                else if (written == 0xFFFFFFFFu)
                {
                    written = d;
                }
            }
        }
        ASSERT_NE(0xFFFFFFFFu, written);
        ASSERT_NE(thenValue, written);
        r.FirstPass();
        EXPECT_EQ(c.interferes, r.graph->HasEdge(written, thenValue));
    }
}

TEST(LiveRanges, TwoFixedRegistersAreNeverUnited)
{
    SRenumbered r("func 0:\nf30 = cmp r0, r1\nif f30\nr1 = copy r0\nendif\nout r1\n");
    ASSERT_TRUE(r.At(1, 0).IsCopyInstruction());
    EXPECT_EQ(1u, r.Coalesce(1));
    EXPECT_NE(r.graph->Representative(0), r.graph->Representative(1));
    EXPECT_NE(r.sets[0].GetSetValue(), r.sets[1].GetSetValue());
}

// The copies of a block: "<destination registers> <- <source registers>" each, in order.
std::string Copies(CGen4LIRBasicBlock& block)
{
    std::string text;
    for (auto it = block.Begin(); it != block.End(); ++it)
    {
        const CGen4LIRInstruction& i = **it;
        if (!i.IsCopyInstruction())
        {
            continue;
        }
        for (uint32_t k = 0; k < i.m_DestSlotCount; ++k)
        {
            text += k == 0 ? "" : ",";
            text += std::to_string(i.m_pDestSlots[k]);
        }
        text += " <-";
        for (uint32_t k = 0; k < i.m_SourceSlotCount; ++k)
        {
            text += k == 0 ? " " : ",";
            text += std::to_string(i.m_pSourceSlots[k]);
        }
        text += ";";
    }
    return text;
}

SLIRRunSetup CopySetup()
{
    return InputSetup(2, 4, [](unsigned int channel, unsigned int reg, unsigned int c) { return channel + 4 * reg + c; });
}

// Main reads the pair r22:2 that function 2 writes, through function 1, which writes it itself on
// one path: function 1's exit copies merge first, and the size reaches function 2's exit copies only
// through function 1's phis, in a later round. Main's own pair of one-register copies stays.
TEST(ExitCopies, MergedThroughPhisInALaterRoundNeverInMain)
{
    SRandomProgram program = Program("func 0:\n"
                                     "call 1\n"
                                     "r8 = copy r0\n"
                                     "r9 = copy r1\n"
                                     "r5, r6 = split r22:2\n"
                                     "r10, r11 = split r8:2\n"
                                     "out r5, r6, r10, r11\n"
                                     "func 1:\n"
                                     "func 1\n"
                                     "f34 = cmp r0, r1\n"
                                     "if f34\n"
                                     "call 2\n"
                                     "else\n"
                                     "r22:2 = join r1, r0\n"
                                     "endif\n"
                                     "ret\n"
                                     "func 2:\n"
                                     "func 2\n"
                                     "r22:2 = join r2, r3\n"
                                     "ret\n",
                                     {0, 1, 1});
    program.callees = {{1}, {2}, {}};
    STestFunctionList original(kText, program);
    const SLIRRun before = RunLIR(*original.list, CopySetup());
    ASSERT_TRUE(before.ok) << before.error;

    STestFunctionList made(kText, program);
    CGen4SSAMappingTable table;
    CGen4ShaderSymbolTable symbols = RandomProgramSymbols();
    DriverThroughSSA(*made.list, table, symbols);
    CGen4LIRBasicBlock& mainExit = *made.Graph(0).m_pExit;
    CGen4LIRBasicBlock& exit1 = *made.Graph(1).m_pExit;
    CGen4LIRBasicBlock& exit2 = *made.Graph(2).m_pExit;
    const std::string mainCopies = Copies(mainExit);
    ASSERT_EQ(2u, std::count(mainCopies.begin(), mainCopies.end(), ';')) << mainCopies;
    const std::string copies1Before = Copies(exit1);
    ASSERT_EQ(2u, std::count(copies1Before.begin(), copies1Before.end(), ';')) << copies1Before;

    // Function 2's exit copies before the merge: d <- e and d+1 <- e+1.
    const CGen4LIRInstruction* first = nullptr;
    for (auto it = exit2.Begin(); it != exit2.End() && first == nullptr; ++it)
    {
        first = (*it)->IsCopyInstruction() ? *it : nullptr;
    }
    ASSERT_NE(nullptr, first);
    const uint32_t d = first->m_pDestSlots[0];
    const uint32_t e = first->m_pSourceSlots[0];
    const auto pair = [](uint32_t a, uint32_t b, const char* between, const char* after) {
        std::string text = std::to_string(a);
        text += between;
        text += std::to_string(b);
        text += after;
        return text;
    };
    ASSERT_EQ(pair(d, e, " <- ", ";") + pair(d + 1, e + 1, " <- ", ";"), Copies(exit2));

    ASSERT_EQ(1u, made.list->MergeRegisterCopies(symbols.GetValueCount(), 8));
    EXPECT_EQ(mainCopies, Copies(mainExit));
    const std::string copies1 = Copies(exit1);
    EXPECT_EQ(1u, std::count(copies1.begin(), copies1.end(), ';')) << copies1;
    EXPECT_NE(std::string::npos, copies1.find(',')) << copies1;
    EXPECT_EQ(pair(d, d + 1, ",", " <- ") + pair(e, e + 1, ",", ";"), Copies(exit2));
    const SLIRRun after = RunLIR(*made.list, CopySetup());
    EXPECT_EQ("", CompareRuns(before, after));
}

// A run whose second copy does not copy the next register is no run: both copies stay.
TEST(ExitCopies, CopiesOfOtherRegistersStay)
{
    SRandomProgram program = Program("func 0:\n"
                                     "call 1\n"
                                     "r5, r6 = split r22:2\n"
                                     "out r5, r6\n"
                                     "func 1:\n"
                                     "func 1\n"
                                     "r23 = mov r0\n"
                                     "r22 = mov r1\n"
                                     "ret\n",
                                     {0, 1});
    STestFunctionList made(kText, program);
    CGen4SSAMappingTable table;
    CGen4ShaderSymbolTable symbols = RandomProgramSymbols();
    DriverThroughSSA(*made.list, table, symbols);
    const std::string copies = Copies(*made.Graph(1).m_pExit);
    ASSERT_EQ(2u, std::count(copies.begin(), copies.end(), ';')) << copies;
    ASSERT_EQ(1u, made.list->MergeRegisterCopies(symbols.GetValueCount(), 8));
    EXPECT_EQ(copies, Copies(*made.Graph(1).m_pExit));
}

// Every allocation of graph building and coalescing failed in turn: the failure is reported (8), or,
// when it was absorbed, every pair the checker finds is recorded between the live ranges' survivors.
TEST(LiveRanges, FailedAllocationsInBuildCoalesceAreReportedNeverLost)
{
    const std::string listing = "func 0:\n"
                                "r5 = add r0, r1\n"
                                "r6 = copy r5\n"
                                "r7:2 = join r6, r2\n"
                                "r8, r9 = split r7:2\n"
                                "f30 = cmp r8, r9\n"
                                "if f30\n"
                                "r10 = mul r5, r8\n"
                                "else\n"
                                "r10 = mov r9\n"
                                "endif\n"
                                "out r10, r6, r9\n";
    unsigned int reported = 0;
    for (uint64_t n = 1;; ++n)
    {
        SRenumbered r(listing);
        SHullStage hull;
        r.made.list->m_pShader = hull.shader;
        r.made.list->m_Controls.Flags[1] = 7;
        const uint64_t before = kSTD::GetAllocationCount();
        kSTD::SetAllocationFailure(n);
        const RETVAL result = r.made.list->BuildCoalesce(&r.symbols, r.sets, r.graph, false, false);
        kSTD::SetAllocationFailure(0);
        const bool hit = kSTD::GetAllocationCount() - before >= n;
        r.made.list->m_pShader = r.made.shader.Get();
        if (result == RETVAL_OUT_OF_MEMORY)
        {
            ++reported;
            continue;
        }
        ASSERT_EQ(1u, result) << "allocation " << n;
        const SInterferencePairs pairs = ComputeInterferencePairs(
            *r.made.list, [&](uint32_t v) { return v < r.values ? r.sets[v].GetSetValue() : v; });
        for (const auto& [a, b] : pairs.registers)
        {
            const unsigned int x = r.graph->Representative(a);
            const unsigned int y = r.graph->Representative(b);
            ASSERT_NE(x, y) << "allocation " << n;
            EXPECT_TRUE(r.graph->HasEdge(x, y)) << "allocation " << n << ": " << a << ", " << b;
            EXPECT_NE(nullptr, r.graph->GetNode(x)->FindAdjacency(y)) << "allocation " << n << ": " << a << ", " << b;
        }
        if (!hit)
        {
            break;
        }
    }
    EXPECT_NE(0u, reported);
}

} // namespace

// SSA construction: phi placement, renaming, vanishing copies, entry phis and exit copies of a
// subroutine, and the SSA mapping table with its checks.
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4PhiInstruction.h"
#include "tests/lir/support/LIRGraphText.h"
#include "tests/lir/support/LIRInterpreter.h"
#include "tests/lir/support/TestFunctionList.h"
#include "tests/lir/support/TestLIRInstruction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

// The listings of these tests are read and dumped through this one object; the layout test at the
// end builds instructions for other platforms itself.
const CLIRText kText(3);
// Size passed to the liveness, def/use and phi steps. It has to exceed the highest register number
// of a listing that goes through them; the highest here is f31.
constexpr unsigned int kCount = 40;

// Phis show up here too, because a block keeps them in m_Instructions as well as in m_Phis. The
// tests rely on this to check where a phi stands, not just that it exists.
std::string BlockText(const CGen4LIRBasicBlock& block)
{
    std::string text;
    for (auto it = block.m_Instructions.Begin(); it != block.m_Instructions.End(); ++it)
    {
        text += kText.Dump(**it) + "\n";
    }
    return text;
}

// Dominance, liveness and def/use sets on the virtual registers, then phi placement.
void PlacePhis(STestFunctionList& made)
{
    // The order matters: frontiers are derived from dominance, and phi insertion needs both the
    // frontiers and the liveness and def/use sets. Renaming is not run, so phis placed here still
    // have register 0 in their sources. The function returns void because the ASSERT macros need
    // that, and a failed one leaves only this helper, not the calling test.
    CGen4LIRControlFlowGraph& graph = made.Graph(0);
    ASSERT_EQ(1u, graph.ComputeDominance());
    ASSERT_EQ(1u, graph.ComputeDominanceFrontiers());
    ASSERT_EQ(1u, made.list->ComputeLivenessSets(kCount, false, false));
    ASSERT_EQ(1u, made.list->ComputeDefUseSets(kCount));
    ASSERT_EQ(1u, graph.InsertPhiInstructions(kCount, made.Function(0).m_pInstructions));
}

// The 4 fixed registers and the counters of 36 add up to kCount. Registers 0 to 3 are therefore
// the inputs that renaming leaves alone, and the listings use r5 and up for values that get new
// numbers.
CGen4ShaderSymbolTable Symbols()
{
    CGen4ShaderSymbolTable symbols;
    symbols.m_FixedRegisterCount = 4;
    symbols.m_VirtualRegisterCounter = kCount - 4;
    symbols.m_ValueCounter = kCount - 4;
    return symbols;
}

// Gives the first n lines with their newlines, or the whole text when it has fewer; n must be at
// least 1. With "a\nb\nc\n" and n = 2, end becomes 1, then the search from 2 finds 3, and the
// result is "a\nb\n".
std::string FirstLines(const std::string& text, unsigned int n)
{
    size_t end = 0;
    for (unsigned int k = 0; k < n && end != std::string::npos; ++k)
    {
        // Testing end for 0 is not enough to recognise the first round: a text that starts with a
        // newline also leaves end at 0, and the second round must then search from 1. That is why
        // k is tested too.
        end = text.find('\n', end == 0 && k == 0 ? 0 : end + 1);
    }
    return end == std::string::npos ? text : text.substr(0, end + 1);
}

// A table and symbol table for one run of the driver's steps through SSA construction.
struct SSSARun
{
    // With `refresh` the dataflow refresh over the values follows.
    explicit SSSARun(STestFunctionList& made, bool refresh = true)
    {
        // A constructor cannot use the fatal ASSERT macros, so a failed Create is only recorded
        // here and the steps are skipped. Each test therefore asserts that the table is not null
        // before using it.
        EXPECT_EQ(1u, CGen4SSAMappingTable::Create(table));
        if (table != nullptr)
        {
            DriverThroughSSA(*made.list, *table, symbols, refresh);
        }
    }
    // The run owns the table. Tests declare the function list before the run, so the table is
    // destroyed first, while the instructions it refers to still exist.
    ~SSSARun() { CGen4SSAMappingTable::Delete(table); }
    // A copy would hold the same table pointer, and both destructors would delete it.
    SSSARun(const SSSARun&) = delete;
    SSSARun& operator=(const SSSARun&) = delete;

    CGen4SSAMappingTable* table = nullptr;
    // Member initialisers run before the constructor body, so the symbols are already filled when
    // the driver steps take them.
    CGen4ShaderSymbolTable symbols = Symbols();
};

uint32_t Source(const CGen4LIRInstruction& i, unsigned int slot)
{
    return i.m_pSourceSlots[slot];
}

TEST(PhiPlacement, PhisOfOneBlockByValueFlagPhisForFlagsNoneWhereNotLiveIn)
{
    STestFunctionList made(kText, Program("func 0:\n"
                                          "f30 = cmp r0, r1\n"
                                          "if f30\n"
                                          "r9 = mov r0\nr5 = mov r0\nr2 = mov r0\nr8 = mov r0\nf31 = cmp r0, r2\n"
                                          "else\n"
                                          "r5 = mov r1\nr9 = mov r1\nr2 = mov r1\nr8 = mov r1\nf31 = cmp r1, r2\n"
                                          "endif\n"
                                          "(f31) r10 = mov r0\n"
                                          "out r2, r5, r9, r10\n",
                                          {0}));
    PlacePhis(made);
    // Block 0 ends with the if, 1 is the then-part, 2 the else-part and 3 the join behind the
    // endif.
    const CGen4LIRBasicBlock& join = *made.Graph(0).GetBlock(3);
    std::vector<std::string> phis;
    for (auto it = join.m_Phis.Begin(); it != join.m_Phis.End(); ++it)
    {
        phis.push_back(kText.Dump(**it));
    }
    // r8 is not live into the join: no phi; f31 is live in as a flag: a flag phi; r10's added source
    // makes it live in too, defined nowhere before: no phi.
    EXPECT_EQ((std::vector<std::string>{"r2 = phi r0, r0 value=2", "r5 = phi r0, r0 value=5",
                                        "r9 = phi r0, r0 value=9", "f31 = phi f0, f0 value=31"}),
              phis);
    // The two arms write r9, r5 and r2 in different orders, yet the phis come out as 2, 5, 9, 31,
    // so their order follows the value number and not the order of the definitions. They also
    // precede the predicated mov, the first original instruction of the block.
    EXPECT_EQ("r2 = phi r0, r0 value=2\nr5 = phi r0, r0 value=5\nr9 = phi r0, r0 value=9\nf31 = phi f0, f0 value=31\n"
              "(f31) r10 = mov r0, +r10\nout r2, r5, r9, r10\n",
              BlockText(join));
}

TEST(PhiPlacement, OneBlockGetsNoPhi)
{
    STestFunctionList made(kText, Program("func 0:\nr5 = mov r0\nr5 = add r5, r1\nout r5\n", {0}));
    PlacePhis(made);
    EXPECT_TRUE(made.Graph(0).m_pEntry->m_Phis.IsEmpty());
    // r5 is defined twice, but without a join there is nothing to merge, so the list still has the
    // three instructions of the listing.
    EXPECT_EQ(3u, made.Function(0).m_pInstructions->GetInstructionCount());
}

TEST(PhiPlacement, PreorderOfAStraightLinePopsTheExitFirstAndPhiValuesOfAListWithoutPhisAreNone)
{
    STestFunctionList made(kText,
                           Program("func 0:\nr5 = mov r0\nlabel 1\nr6 = mov r5\nlabel 2\nout r6\n", {0}));
    // The two labels cut the straight line into blocks 0, 1 and 2, each dominating the next.
    ASSERT_EQ(3u, made.Graph(0).GetBlockCount());
    ASSERT_EQ(1u, made.Graph(0).ComputeDominance());
    kSTD::CStack<CGen4LIRBasicBlock*, CAllocator> order;
    // The stack is filled in preorder, entry first, so popping yields a block only after the
    // blocks it dominates: 2, 1, 0.
    ASSERT_EQ(1u, made.Graph(0).ComputePreorderDominance(order));
    std::string popped;
    while (!order.IsEmpty())
    {
        popped += std::to_string(order.Top()->m_Id);
        order.Pop();
    }
    EXPECT_EQ("210", popped);
    CLIRBitSet set;
    set.Create(12);
    // The bit is set beforehand to show that the call clears old contents. The size of 12 must
    // survive, so the set may be emptied but not recreated smaller.
    set.Set(3);
    ASSERT_EQ(1u, made.list->FindPhiFunctionRegs(set));
    EXPECT_EQ(12u, set.GetSize());
    EXPECT_EQ("[]", SetText(set));
}

TEST(Renaming, LaterBlocksSeeTheSecondValueAndLiveInRegistersKeepTheirNumbers)
{
    STestFunctionList made(kText, Program("func 0:\n"
                                          "r5 = mov r0\n"
                                          "r5 = add r0, r1\n"
                                          "f30 = cmp r0, r1\n"
                                          "if f30\n"
                                          "out r5\n"
                                          "endif\n",
                                          {0}));
    SSSARun run(made);
    CGen4SSAMappingTable* table = run.table;
    ASSERT_NE(nullptr, table);
    // Positions in the listing: 0 mov, 1 add, 2 cmp, 3 if, 4 out. The out is in another block than
    // the add and must read the add's value, not that of the earlier mov to the same register.
    const CGen4LIRInstruction& add = *made.Function(0).m_pInstructions->GetInstruction(1);
    const CGen4LIRInstruction& out = *made.Function(0).m_pInstructions->GetInstruction(4);
    EXPECT_EQ(add.m_pDestSlots[0], Source(out, 0));
    EXPECT_EQ(0u, Source(add, 0));
    EXPECT_EQ(1u, Source(add, 1));
    // The table has to agree in both directions: the value leads to its definition, and the out is
    // listed among its users.
    EXPECT_EQ(&add, table->GetRegDefInstMapping(add.m_pDestSlots[0]));
    EXPECT_TRUE(table->FindRegUseInstMapping(add.m_pDestSlots[0], &out));
    EXPECT_EQ(1u, table->Validate(false));
    EXPECT_EQ(1u, made.Function(0).ValidateRegisterDependency(table, false));
}

TEST(Renaming, TwoEdgesFromOneBlockFillBothPhiSources)
{
    // The function ends at the endif: the then-part's else reaches the last block by two edges, and
    // each of the two phi sources takes the then-part's value (none may stay the register 0).
    STestFunctionList made(kText, Program("func 0:\n"
                                          "f30 = cmp r0, r1\n"
                                          "r5 = mov r2\n"
                                          "if f30\n"
                                          "r5 = mov r3\n"
                                          "else\n"
                                          "out r5\n"
                                          "endif\n",
                                          {0}));
    ASSERT_EQ(3u, made.Graph(0).GetBlockCount());
    const CGen4LIRBasicBlock& last = *made.Graph(0).GetBlock(2);
    // Entry 0 is the edge from the if, entries 1 and 2 are both the then-part. Phi sources run
    // parallel to this array, so renaming must fill a source per edge rather than one per distinct
    // block.
    ASSERT_EQ(3u, last.m_Predecessors.GetUsedExtent());
    ASSERT_EQ(last.m_Predecessors.GetElement(1), last.m_Predecessors.GetElement(2));
    SSSARun run(made);
    ASSERT_NE(nullptr, run.table);
    const CGen4LIRInstruction& before = *made.Function(0).m_pInstructions->GetInstruction(1);
    const CGen4LIRInstruction& then = *made.Function(0).m_pInstructions->GetInstruction(3);
    const std::string a = std::to_string(before.m_pDestSlots[0]);
    const std::string b = std::to_string(then.m_pDestSlots[0]);
    // The then-part defines one value and the last block is renamed after it, so the phi gets the
    // next number. If the moves were renamed to 40 and 41, the line would read "r42 = phi r40,
    // r41, r41 value=5", where value still names the original register.
    std::string expected = "r";
    expected += std::to_string(then.m_pDestSlots[0] + 1);
    expected += " = phi r";
    expected += a;
    expected += ", r";
    expected += b;
    expected += ", r";
    expected += b;
    expected += " value=5\n";
    EXPECT_EQ(expected, FirstLines(BlockText(last), 1));
    EXPECT_EQ(1u, run.table->Validate(false));
    EXPECT_EQ(1u, made.Function(0).ValidateRegisterDependency(run.table, false));
}

TEST(Renaming, InOneBlockOfOneFunctionCopiesVanishAndTheirUsesTakeTheCopiedValue)
{
    STestFunctionList made(kText, Program("func 0:\nr5 = add r0, r1\nr6 = copy r5\nout r6\n", {0}));
    SSSARun run(made);
    CGen4SSAMappingTable* table = run.table;
    ASSERT_NE(nullptr, table);
    const CGen4LIRInstruction& add = *made.Function(0).m_pInstructions->GetInstruction(0);
    // The copy is gone from the block but must still be found at position 1 of the function's own
    // list. If the out had moved up to this position, the use check at the end would find a user
    // and fail.
    const CGen4LIRInstruction& copy = *made.Function(0).m_pInstructions->GetInstruction(1);
    const uint32_t value = add.m_pDestSlots[0];
    const std::string name = std::to_string(value);
    std::string expected = "r";
    expected += name;
    expected += " = add r0, r1\nout r";
    expected += name;
    expected += "\n";
    EXPECT_EQ(expected, BlockText(*made.Graph(0).m_pEntry));
    EXPECT_FALSE(table->FindRegUseInstMapping(value, &copy));
    EXPECT_EQ(1u, made.Function(0).ValidateRegisterDependency(table, false));
}

// r6 has a different definition in front of each call, so the callee's entry phi needs three
// distinct sources. r5 has none before the first call, and the callee writes it. The first out
// reads r5 from the mov just above it; only the outs after the second and third calls read the
// callee's result.
const char* const kThreeSites = "func 0:\n"
                                "r6 = mov r0\n"
                                "call 1\n"
                                "r6 = mov r1\n"
                                "r5 = mov r0\n"
                                "out r5\n"
                                "call 1\n"
                                "out r5\n"
                                "r6 = add r0, r1\n"
                                "call 1\n"
                                "out r5\n"
                                "func 1:\n"
                                "func 1\n"
                                "out r6\n"
                                "r5 = mov r2\n"
                                "ret\n";

TEST(Subroutines, EntryPhisInCallSiteOrderExitCopyInFrontOfTheReturnCallersReadTheCanonicalName)
{
    const SRandomProgram program = Program(kThreeSites, {0, 3});
    // SSA construction rewrites a list in place, so the reference run needs a list of its own,
    // built from the same program.
    STestFunctionList original(kText, program);
    SLIRRunSetup setup;
    setup.fixedRegisters = 4;
    // The registers must differ, or a value taken from the wrong call site would not show in the
    // output. For channel 1 and c = 0, r0 holds 1, r1 holds 3 and r2 holds 5.
    setup.input = [](unsigned int channel, unsigned int reg, unsigned int c) { return channel + 2 * reg + c; };
    const SLIRRun before = RunLIR(*original.list, setup);
    ASSERT_TRUE(before.ok) << before.error;

    STestFunctionList made(kText, program);
    // The refresh is left out because it would already remove the entry phi of r5, which the
    // checks below want to see. Its steps are called by hand at the end.
    SSSARun run(made, false);
    CGen4SSAMappingTable* table = run.table;
    ASSERT_NE(nullptr, table);

    // Positions in this list are still those of the listing after SSA construction, although a
    // move has been added in front of the first call. Added instructions are therefore looked up
    // in the blocks instead.
    const CGen4LIRInstructionList& main = *made.Function(0).m_pInstructions;
    const CGen4LIRBasicBlock& entry = *made.Graph(1).m_pEntry;
    ASSERT_EQ(2u, entry.m_Phis.GetCount()) << BlockText(entry);
    const auto* r5 = static_cast<const CGen4PhiInstruction*>(*entry.m_Phis.Begin());
    const auto* r6 = static_cast<const CGen4PhiInstruction*>(*++entry.m_Phis.Begin());
    EXPECT_EQ(5u, r5->GetPhiVirtualRegister());
    EXPECT_EQ(6u, r6->GetPhiVirtualRegister());
    ASSERT_EQ(3u, r6->m_RegSourceCount);
    // Source k belongs to call site k. Instructions 0, 2 and 7 are the definitions of r6 in front
    // of the first, second and third call.
    EXPECT_EQ(main.GetInstruction(0)->m_pDestSlots[0], Source(*r6, 0));
    EXPECT_EQ(main.GetInstruction(2)->m_pDestSlots[0], Source(*r6, 1));
    EXPECT_EQ(main.GetInstruction(7)->m_pDestSlots[0], Source(*r6, 2));
    const std::string entryText = BlockText(entry);
    EXPECT_EQ("func 1\n" + kText.Dump(*r5) + "\n" + kText.Dump(*r6) + "\nout r" + std::to_string(r6->m_pDestSlots[0]) +
                  "\n",
              FirstLines(entryText, 4))
        << "the entry phis follow the function start, before the first instruction";

    // The first site gives r5 a value of its own, a move of 0 right in front of the call.
    const CGen4LIRBasicBlock& mainEntry = *made.Graph(0).m_pEntry;
    // The loop stops at the first call, which leaves the instruction directly in front of it here,
    // or null if the call comes first.
    const CGen4LIRInstruction* beforeCall = nullptr;
    for (auto it = mainEntry.m_Instructions.Begin(); it != mainEntry.m_Instructions.End(); ++it)
    {
        if ((*it)->IsFunctionCallInstruction())
        {
            break;
        }
        beforeCall = *it;
    }
    ASSERT_NE(nullptr, beforeCall) << BlockText(mainEntry);
    EXPECT_TRUE(beforeCall->IsMoveImmediateInstruction()) << kText.Dump(*beforeCall);
    EXPECT_EQ(0u, beforeCall->m_pImmediates[0]);
    EXPECT_EQ(beforeCall->m_pDestSlots[0], Source(*r5, 0));
    EXPECT_EQ(beforeCall, table->GetRegDefInstMapping(Source(*r5, 0)));

    // The exit copy stands in front of the return and writes the canonical name that the callers read.
    const CGen4LIRBasicBlock& exit = *made.Graph(1).m_pExit;
    auto last = exit.m_Instructions.End();
    --last;
    EXPECT_EQ("ret", kText.Dump(**last));
    --last;
    const CGen4LIRInstruction& copy = **last;
    ASSERT_TRUE(copy.IsCopyInstruction()) << kText.Dump(copy);
    // One number serves the callers whichever site the call came from, so the outs behind
    // different calls must read the same one. Instruction 4 is not compared, as it reads the r5
    // that main wrote itself.
    const uint32_t canonical = copy.m_pDestSlots[0];
    EXPECT_EQ(canonical, Source(*main.GetInstruction(6), 0)) << "out r5 after the second call";
    EXPECT_EQ(canonical, Source(*main.GetInstruction(9), 0)) << "out r5 after the third call";

    EXPECT_EQ(1u, table->Validate(false));
    for (unsigned int k = 0; k < 2; ++k)
    {
        EXPECT_EQ(1u, made.Function(k).ValidateRegisterDependency(table, false)) << "function " << k;
    }
    const SLIRRun after = RunLIR(*made.list, setup);
    EXPECT_EQ("", CompareRuns(before, after));
    // The refresh finds the entry phi of r5 dead (the function writes r5 before it reads it) and the
    // move of 0 with it; the outputs stay.
    const unsigned int values = run.symbols.GetValueCount();
    ASSERT_EQ(1u, made.list->ComputeKillSets(values));
    ASSERT_EQ(1u, made.list->ComputeLivenessSets(values, false, false));
    ASSERT_EQ(1u, made.list->RemoveDeadInstructions());
    // Of the two entry phis the one for r6 remains, since the callee's out reads it.
    EXPECT_EQ(1u, entry.m_Phis.GetCount());
    EXPECT_EQ("", CompareRuns(before, RunLIR(*made.list, setup)));
}

// A callee's entry value at a site where the register holds only an init (no content) gets a move of
// 0 of its own in front of the call, as a site with nothing there does: the callee's code, the same
// for every site, may copy the value. A real definition is taken as it is.
TEST(Subroutines, ASiteWhereTheEntryValueIsOnlyAnInitGivesItAMoveOfZero)
{
    const struct
    {
        const char* name;
        const char* first;
        // Whether the first phi source must come from an added move of 0 rather than from the
        // listing's own definition.
        bool zero;
    } cases[] = {
        {"an init", "init r5\n", true},
        {"nothing (the init liveness gives)", "", true},
        {"a move", "r5 = mov r2\n", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string text = std::string("func 0:\n") + c.first +
                                 "call 1\n"
                                 "r5 = mov r1\n"
                                 "call 1\n"
                                 "out r5\n"
                                 "func 1:\n"
                                 "func 1\n"
                                 "r6 = mov r5\n"
                                 "out r6\n"
                                 "ret\n";
        STestFunctionList made(kText, Program(text, {0, 2}));
        SSSARun run(made, false);
        CGen4SSAMappingTable* table = run.table;
        ASSERT_NE(nullptr, table);
        const CGen4LIRBasicBlock& entry = *made.Graph(1).m_pEntry;
        const CGen4PhiInstruction* r5 = nullptr;
        // The phi is searched by its original register, so the test does not depend on which other
        // entry phis the block has.
        for (auto it = entry.m_Phis.Begin(); it != entry.m_Phis.End(); ++it)
        {
            const auto* phi = static_cast<const CGen4PhiInstruction*>(*it);
            if (phi->GetPhiVirtualRegister() == 5)
            {
                r5 = phi;
            }
        }
        ASSERT_NE(nullptr, r5) << BlockText(entry);
        ASSERT_EQ(2u, r5->m_RegSourceCount);
        const CGen4LIRBasicBlock& mainEntry = *made.Graph(0).m_pEntry;
        const CGen4LIRInstruction* source = table->GetRegDefInstMapping(Source(*r5, 0));
        // Becomes true only if the phi source's definition lies ahead of the first call in main's
        // entry block; a move placed behind the call would be missed on purpose.
        bool beforeCall = false;
        for (auto it = mainEntry.m_Instructions.Begin();
             it != mainEntry.m_Instructions.End() && !(*it)->IsFunctionCallInstruction(); ++it)
        {
            beforeCall = beforeCall || *it == source;
        }
        ASSERT_NE(nullptr, source) << BlockText(mainEntry);
        EXPECT_FALSE(source->IsInitInstruction()) << BlockText(mainEntry);
        EXPECT_EQ(c.zero, source->IsMoveImmediateInstruction()) << BlockText(mainEntry);
        if (c.zero)
        {
            EXPECT_TRUE(beforeCall) << "the move stands in front of the first call\n" << BlockText(mainEntry);
            EXPECT_EQ(0u, source->m_pImmediates[0]);
        }
        // The callee does not write r5, so the second site passes on the value of its own mov r1.
        EXPECT_NE(Source(*r5, 0), Source(*r5, 1)) << "the second site gives the moved value";
        EXPECT_EQ(1u, table->Validate(false));
        for (unsigned int k = 0; k < 2; ++k)
        {
            EXPECT_EQ(1u, made.Function(k).ValidateRegisterDependency(table, false)) << "function " << k;
        }
    }
}

// ---------------------------------------------------------------------------------------------- the table

struct STable
{
    // Creates a bare table without any mappings; a test that needs them calls CreateRegInstMapping
    // itself.
    STable() { EXPECT_EQ(1u, CGen4SSAMappingTable::Create(table)); }
    ~STable() { CGen4SSAMappingTable::Delete(table); }
    CGen4SSAMappingTable* table = nullptr;
};

// The caller owns the result and has to delete it, as the mapping table only refers to it. A line
// that cannot be assembled records the error text and gives null.
CGen4LIRInstruction* Assemble(const std::string& line)
{
    std::string error;
    CGen4LIRInstruction* i = kText.AssembleLine(line, error);
    EXPECT_NE(nullptr, i) << error;
    return i;
}

TEST(SSAMappingTable, ResizeCutsGrowsAndNullsTheNewEntry)
{
    struct SCase
    {
        unsigned int entries;
        unsigned int after;
    };
    // Resizing to 5 leaves 5 entries when there were more (8 becomes 5). Otherwise the table grows
    // until index 5 exists, so 5 and 3 entries both become 6.
    for (const SCase c : {SCase{8, 5}, SCase{5, 6}, SCase{3, 6}})
    {
        STable t;
        ASSERT_EQ(1u, t.table->CreateRegInstMapping(c.entries));
        CGen4LIRInstruction* i = Assemble("r7 = mov r1");
        for (unsigned int v = 0; v < c.entries; ++v)
        {
            // One instruction stands in for all the definitions. It serves only as a non-null mark
            // that shows which entries were kept.
            ASSERT_EQ(1u, t.table->SetRegDefInstMapping(v, i));
        }
        ASSERT_EQ(1u, t.table->ResizeRegDefInstMapping(5));
        EXPECT_EQ(c.after, t.table->GetDefinitionMapCount()) << c.entries << " entries";
        // Null in all three cases for two reasons: with 5 entries the index lies past the end,
        // with 6 it is the new entry, which must have been cleared.
        EXPECT_EQ(nullptr, t.table->GetRegDefInstMapping(5));
        EXPECT_EQ(nullptr, t.table->GetDefinition(5));
        // Entry 4 existed before in the tables of 8 and 5 entries and keeps its instruction. In
        // the table of 3 it was added by the resize and is null.
        EXPECT_EQ(c.entries > 4 ? i : nullptr, t.table->GetRegDefInstMapping(4));
        CGen4LIRInstruction::Delete(i);
    }
}

TEST(SSAMappingTable, ValidationOfEmptyStaleAndWrongMappings)
{
    // A table whose mappings were never created has nothing to contradict and passes.
    STable never;
    EXPECT_EQ(1u, never.table->Validate(false));

    STable t;
    ASSERT_EQ(1u, t.table->CreateRegInstMapping(0));
    EXPECT_EQ(1u, t.table->ClearRegDefInstMapping(0));
    EXPECT_EQ(0u, t.table->GetDefinitionMapCount());
    CGen4LIRInstruction* i = Assemble("r7 = add r1, r2");
    // Validation compares the mappings with the operand slots, so the slots are set explicitly to
    // the numbers registered below.
    i->m_pSourceSlots[0] = 1;
    i->m_pSourceSlots[1] = 2;
    i->m_pDestSlots[0] = 7;
    // The table was created with 0 entries, so the call has to make room for value 7 itself.
    ASSERT_EQ(1u, t.table->SetRegDefInstMapping(7, i));
    ASSERT_EQ(1u, t.table->AddRegUseInstMapping(1, i));
    ASSERT_EQ(1u, t.table->AddRegUseInstMapping(2, i));
    ASSERT_EQ(1u, t.table->AddRegUseInstMapping(2, i));
    EXPECT_EQ(1u, t.table->GetRegUseInstMappingSize(2)) << "a user is listed once";
    EXPECT_EQ(1u, t.table->Validate(false));
    EXPECT_EQ(i, t.table->GetRegUseInstMapping(2, 0));
    EXPECT_EQ(nullptr, t.table->GetRegUseInstMapping(2, 1)) << "index equal to the user count";
    i->m_pSourceSlots[1] = 3; // the use of 2 is now stale
    // The table still lists the instruction as a user of 2, but it now reads 1 and 3. One stale
    // user is enough to fail the overall check as well.
    EXPECT_EQ(0u, t.table->ValidateDefUseMapping(false));
    EXPECT_EQ(0u, t.table->Validate(false));
    // Restores the use, so that the next failure can only come from the wrong definition.
    i->m_pSourceSlots[1] = 2;
    ASSERT_EQ(1u, t.table->SetRegDefInstMapping(9, i));
    EXPECT_EQ(0u, t.table->ValidateUseDefMapping(false)) << "the instruction does not write 9";
    CGen4LIRInstruction::Delete(i);
}

TEST(SSAMappingTable, InstructionIdsStartAgainAfterResetNumInstructions)
{
    STable t;
    ASSERT_EQ(1u, t.table->CreateRegInstMapping(4));
    CGen4LIRInstruction* a = Assemble("r1 = mov r0");
    CGen4LIRInstruction* b = Assemble("r2 = mov r0");
    // This four-argument form also numbers the instruction, starting at 1.
    ASSERT_EQ(1u, t.table->SetRegDefInstMapping(1, a, {}, nullptr));
    EXPECT_EQ(1u, a->m_InstructionId);
    t.table->ResetNumInstructions();
    // After the reset the count begins anew, so b gets 1 although a already has it. Ids are unique
    // only between two resets.
    ASSERT_EQ(1u, t.table->SetRegDefInstMapping(2, b, {}, nullptr));
    EXPECT_EQ(1u, b->m_InstructionId);
    ASSERT_EQ(1u, t.table->SetRegDefInstMapping(3, a, {}, nullptr));
    EXPECT_EQ(1u, a->m_InstructionId) << "an instruction with an id keeps it";
    // Only b was numbered since the reset; registering a again did not raise the count.
    EXPECT_EQ(1u, t.table->GetNumInstructions());
    EXPECT_EQ(10u, t.table->SetRegDefInstMapping(30, nullptr, {}, nullptr)) << "a null definition needs a record";
    CGen4LIRInstruction::Delete(a);
    CGen4LIRInstruction::Delete(b);
}

TEST(SSAMappingTable, RegisterDependencyFailsWhenOnlyTheFirstInstructionsUseIsMissing)
{
    STestFunctionList made(kText, Program("func 0:\nr5 = add r0, r1\nr6 = mov r5\nout r6\n", {0}));
    STable t;
    ASSERT_EQ(1u, t.table->CreateRegInstMapping(8));
    // Each register of the listing is written once, so it can fill the table directly, without
    // renaming. The 8 entries cover r0 to r6.
    made.list->RefreshSSAMappingTable(t.table);
    EXPECT_EQ(1u, made.Graph(0).ValidateRegisterDependency(t.table, false));
    CGen4LIRInstruction* first = made.Function(0).m_pInstructions->GetInstruction(0);
    // Removes a single fact: that the add reads r1. Its use of r0 and the entries of the later
    // instructions stay correct.
    ASSERT_EQ(1u, t.table->RemoveRegUseInstMapping(1, first));
    // The result must be the failure code 2 even though the instructions after the first pass; a
    // check that kept only the last instruction's result would return 1 here.
    EXPECT_EQ(2u, made.Graph(0).ValidateRegisterDependency(t.table, false));
    EXPECT_EQ(0u, t.table->RemoveRegUseInstMapping(1, first)) << "no longer a user";
}

} // namespace

namespace
{

TEST(CopyAndImmediateMove, LayoutsAndTheFamiliesThatMakeThem)
{
    CGen4CommonDataMovementInstruction* copy = nullptr;
    // Execution size 16 with values of two registers: operand counts stay at one source and one
    // destination, while each has two slots, one per register.
    ASSERT_EQ(1u, CGen4CommonDataMovementInstruction::Create(kerneltest::Platform(8), GEN4_COMMONIL_COPYREG, 16, 2, copy));
    EXPECT_EQ(1u, copy->m_RegSourceCount);
    EXPECT_EQ(1u, copy->m_RegDestCount);
    EXPECT_EQ(2u, copy->m_SourceSlotCount);
    EXPECT_EQ(2u, copy->m_DestSlotCount);
    EXPECT_TRUE(copy->IsCopyInstruction());
    EXPECT_TRUE(copy->IsSimdReducible());
    EXPECT_FALSE(copy->ExtendSourceLiveRanges()) << "a copy of two registers does not stretch its source";
    EXPECT_EQ(16u, copy->m_ExecutionSize);
    Drop(copy);
    // The platform is refused with 8 and an opcode outside the family with 2, so a caller can tell
    // them apart. In both cases the pointer must come back null.
    EXPECT_EQ(8u, CGen4CommonDataMovementInstruction::Create(kerneltest::Platform(9), GEN4_COMMONIL_COPYREG, 8, 1, copy));
    EXPECT_EQ(nullptr, copy);
    EXPECT_EQ(2u, CGen4CommonDataMovementInstruction::Create(kerneltest::Platform(3), GEN4_COMMONIL_JOINREG, 8, 1, copy))
        << "opcodes without a layout here are refused";
    EXPECT_EQ(nullptr, copy);

    CGen4CSALUInstruction* move = nullptr;
    // The value is an immediate, so there is no register source. The one flag source comes from
    // asking for a predicate, and the two destination slots again from the two registers.
    ASSERT_EQ(1u, CGen4CSALUInstruction::Create(kerneltest::Platform(7), GEN4_CSIL_MOV_I, 16, 2, true, move));
    EXPECT_EQ(1u, move->m_FlagSourceCount) << "the predicate";
    EXPECT_EQ(0u, move->m_RegSourceCount);
    EXPECT_EQ(2u, move->m_DestSlotCount);
    EXPECT_EQ(1u, move->m_ImmediateCount);
    EXPECT_TRUE(move->IsMoveImmediateInstruction());
    EXPECT_TRUE(move->IsPredicateInstruction());
    Drop(move);
    EXPECT_EQ(8u, CGen4CSALUInstruction::Create(kerneltest::Platform(9), GEN4_CSIL_MOV_I, 8, 1, false, move));
    EXPECT_EQ(2u, CGen4CSALUInstruction::Create(kerneltest::Platform(3), static_cast<GEN4_CSIL_OPCODE>(50), 8, 1, false,
                                                move));
    EXPECT_EQ(nullptr, move);
}

} // namespace

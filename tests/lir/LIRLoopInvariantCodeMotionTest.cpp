// Loop-invariant code motion: what moves in front of a loop's start and what stays, chains, nested
// loops, loops writing scratch, the register budget, both flow-control families, the failures, and
// before/after runs of the harness over loops that run once and many times.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4LIRControlInstructions.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/kstd/AllocTestSupport.h"
#include "tests/lir/support/PassHarness.h"
#include "tests/lir/support/RealFlowControl.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

// The explicit loops run on the generation 4 flow-control family (a loop end goes back behind its
// loop start); blocks of their own use the stand-ins.
constexpr uint32_t kCore = 7;
const CLIRText kText(kCore);
const CLIRText kBlockText(3);

// The driver's preparation (instruction numbering afresh, definitions rebuilt), then the pass.
RETVAL PrepareForMotion(SPassContext& c)
{
    c.table.ResetNumInstructions();
    for (unsigned int k = 0; k < c.list.m_Functions.GetUsedExtent(); ++k)
    {
        const RETVAL result = c.list.m_Functions.GetElement(k)->m_pGraph->ResetInstructionId();
        if (Failed(result))
        {
            return result;
        }
    }
    return c.list.RefreshSSARegDefMappingTable(c.symbols.GetValueCount(), &c.table);
}

CPassUnderTest Motion(unsigned int granule = 16, unsigned int maxGrf = 128)
{
    return [=](SPassContext& c) -> RETVAL
    {
        const RETVAL prepared = PrepareForMotion(c);
        return Succeeded(prepared) ? c.list.LoopInvariantCodeMotion(&c.symbols, &c.table, granule, maxGrf) : prepared;
    };
}

// The lines of a listing without the instruction numbers.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    const std::regex id(" id=\\d+");
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(std::regex_replace(line, id, ""));
    }
    return lines;
}

SHarnessResult RunLoop(const std::string& listing, uint32_t seed, const CPassUnderTest& pass)
{
    return RunPassHarnessOnCore(kCore, kText, Program(listing, {0}), seed, pass);
}

// Index of the n-th line (from 0) that matches, or -1.
int Find(const std::vector<std::string>& lines, const std::string& pattern, int n = 0)
{
    const std::regex re(pattern);
    for (size_t k = 0; k < lines.size(); ++k)
    {
        if (std::regex_search(lines[k], re) && n-- == 0)
        {
            return static_cast<int>(k);
        }
    }
    return -1;
}

int Count(const std::vector<std::string>& lines, const std::string& pattern)
{
    const std::regex re(pattern);
    int n = 0;
    for (const std::string& line : lines)
    {
        n += std::regex_search(line, re) ? 1 : 0;
    }
    return n;
}

// A counted loop around `body` (label 1): r7 counts to `bound` with the step in r9 (in a block of its
// own, label 2); r10 and r11 are values made before it.
std::string CountedLoop(const std::string& body, unsigned int bound, const std::string& before = "")
{
    return "func 0:\nr10 = add r0, r1\nr11 = add r2, r3\nr7 = movi 0\nr9 = movi 1\nr8 = movi " + std::to_string(bound) +
           "\n" + before + "do\nlabel 1\n" + body + "label 2\nr7 = add r7, r9\nf30 = cmp r7, r8\nwhile f30, 1\n";
}

// The value a line defines ("r12 = ..." gives "12").
std::string DefinedValue(const std::string& line)
{
    std::smatch m;
    return std::regex_search(line, m, std::regex("^r(\\d+)")) ? m[1].str() : std::string("?");
}

TEST(LoopInvariantMotion, AnInvariantAddMovesAndACopyStays)
{
    for (unsigned int bound : {1u, 4u})
    {
        SCOPED_TRACE(bound);
        const SHarnessResult result =
            RunLoop(CountedLoop("r5 = add r10, r11\nout r5\n", bound), bound, Motion());
        ASSERT_TRUE(result.ok) << result.failure;
        const std::vector<std::string> lines = Lines(result.after);
        const int loopStart = Find(lines, "^do");
        ASSERT_GT(loopStart, 0) << result.after;
        // In front of the loop start: the add into a fresh value.
        const std::string moved = lines[loopStart - 1];
        EXPECT_TRUE(std::regex_search(moved, std::regex("^r\\d+ = add r\\d+, r\\d+"))) << result.after;
        const std::string fresh = DefinedValue(moved);
        // In its old place: the copy of the fresh value into the old one, which the out still reads.
        const int copy = Find(lines, "= copy r" + fresh + "\\b");
        ASSERT_GT(copy, loopStart) << result.after;
        const std::string old = DefinedValue(lines[copy]);
        EXPECT_EQ(copy + 1, Find(lines, "^out r" + old + "\\b")) << result.after;
        EXPECT_EQ(1, Count(lines, "= add r\\d+, r\\d+$") - 3) << "only the one add moved\n" << result.after;
    }
}

TEST(LoopInvariantMotion, AChainMovesTogether)
{
    const SHarnessResult result = RunLoop(CountedLoop("r5 = add r10, r11\nr6 = mul r5, r10\nout r6\n", 3), 2, Motion());
    ASSERT_TRUE(result.ok) << result.failure;
    const std::vector<std::string> lines = Lines(result.after);
    const int loopStart = Find(lines, "^do");
    ASSERT_GT(loopStart, 1) << result.after;
    const std::string first = DefinedValue(lines[loopStart - 2]);
    // The second reads the first's fresh value, not the copy.
    EXPECT_TRUE(std::regex_search(lines[loopStart - 1], std::regex("^r\\d+ = mul r" + first + ", ")))
        << result.after;
    EXPECT_EQ(2, Count(lines, "= copy "));
}

TEST(LoopInvariantMotion, WhatStays)
{
    struct SCase
    {
        const char* name;
        const char* body;
    };
    const SCase cases[] = {
        {"an immediate move", "r5 = movi 7\nout r5\n"},
        {"a flag write", "f31 = cmp r10, r11\nr5 = flagreg f31\nout r5\n"},
        {"a predicated move", "f31 = cmp r0, r1\n(f31) r11 = mov r10\nout r11\n"},
        {"a value changed by the loop", "r5 = add r7, r10\nout r5\n"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const SHarnessResult result = RunLoop(CountedLoop(c.body, 3), 3, Motion());
        ASSERT_TRUE(result.ok) << result.failure;
        const std::vector<std::string> lines = Lines(result.after);
        EXPECT_EQ(0, Count(lines, "= copy ")) << result.after;
        EXPECT_EQ(Lines(result.before), Lines(result.after));
    }
}

// do { do { x = add x', 1 } while ...; y = mul x, r10 } while ...: y reads the inner loop's value and
// stays in the outer loop.
TEST(LoopInvariantMotion, AValueOfANestedLoopIsNotInvariant)
{
    const std::string listing = "func 0:\nr10 = add r0, r1\nr20 = add r2, r3\nr7 = movi 0\nr9 = movi 1\nr8 = movi 3\n"
                                "do\nlabel 1\nr12 = movi 0\n"
                                "do\nlabel 2\nr20 = add r20, r9\nlabel 4\nr12 = add r12, r9\nf31 = cmp r12, r8\nwhile f31, 2\n"
                                "label 5\nr21 = mul r20, r10\nout r21\n"
                                "label 3\nr7 = add r7, r9\nf30 = cmp r7, r8\nwhile f30, 1\n";
    const SHarnessResult result = RunLoop(listing, 5, Motion());
    ASSERT_TRUE(result.ok) << result.failure;
    const std::vector<std::string> lines = Lines(result.after);
    EXPECT_GT(Find(lines, "= mul "), Find(lines, "^while", 0)) << result.after;
    EXPECT_EQ(Lines(result.before), Lines(result.after)) << result.after;
}

// Moved out of the inner loop and invariant in the outer one: moved again, one copy in all.
TEST(LoopInvariantMotion, OutOfTwoLoopsWithOneCopy)
{
    const std::string listing = "func 0:\nr10 = add r0, r1\nr11 = add r2, r3\nr7 = movi 0\nr9 = movi 1\nr8 = movi 2\n"
                                "do\nlabel 1\nr12 = movi 0\n"
                                "do\nlabel 2\nr5 = add r10, r11\nout r5\nlabel 4\nr12 = add r12, r9\nf31 = cmp r12, r8\n"
                                "while f31, 2\nlabel 3\nr7 = add r7, r9\nf30 = cmp r7, r8\nwhile f30, 1\n";
    const SHarnessResult result = RunLoop(listing, 6, Motion());
    ASSERT_TRUE(result.ok) << result.failure;
    const std::vector<std::string> lines = Lines(result.after);
    const int outer = Find(lines, "^do", 0);
    ASSERT_GT(outer, 0) << result.after;
    const std::string fresh = DefinedValue(lines[outer - 1]);
    EXPECT_TRUE(std::regex_search(lines[outer - 1], std::regex("= add r\\d+, r\\d+$"))) << result.after;
    EXPECT_EQ(1, Count(lines, "= copy ")) << result.after;
    EXPECT_GT(Find(lines, "= copy r" + fresh + "\\b"), Find(lines, "^do", 1)) << result.after;
}

// A loop writing scratch keeps its scratch reads, and the loop around it is left alone.
TEST(LoopInvariantMotion, ALoopWritingScratch)
{
    const std::string listing = "func 0:\nr10 = add r0, r1\nr7 = movi 0\nr9 = movi 1\nr8 = movi 2\n"
                                "do\nlabel 1\nr5 = add r10, r10\nr12 = movi 0\n"
                                "do\nlabel 2\nr14 = add r10, r0\nspill r0, r14, 4\nr15 = sfill r0, 4\nout r15, r5\n"
                                "label 4\nr12 = add r12, r9\nf31 = cmp r12, r8\nwhile f31, 2\n"
                                "label 3\nr7 = add r7, r9\nf30 = cmp r7, r8\nwhile f30, 1\n";
    const SHarnessResult result = RunLoop(listing, 7, Motion());
    ASSERT_TRUE(result.ok) << result.failure;
    const std::vector<std::string> lines = Lines(result.after);
    const int outer = Find(lines, "^do", 0);
    const int inner = Find(lines, "^do", 1);
    // The inner loop itself is processed: its add moves, its scratch read does not.
    EXPECT_TRUE(std::regex_search(lines[inner - 1], std::regex("= add r\\d+, r0$"))) << result.after;
    EXPECT_GT(Find(lines, "= sfill "), inner) << result.after;
    // The outer loop's invariant add stays.
    const int outerAdd = Find(lines, "= add r(\\d+), r\\1$");
    EXPECT_GT(outerAdd, outer) << result.after;
    EXPECT_LT(outerAdd, inner) << result.after;
    EXPECT_EQ(1, Count(lines, "= copy ")) << result.after;
}

// Every scratch write counts, the register-offset block write among them, and every scratch read
// (the fill among them) then stays.
TEST(LoopInvariantMotion, EveryScratchWriteAndReadCounts)
{
    for (bool writes : {false, true})
    {
        SCOPED_TRACE(writes ? "with a block write" : "without");
        CBlockFixture f(kBlockText, "r5 = add r1, r2\nr6 = fill r0, 3\n");
        ASSERT_NE(nullptr, f.block);
        if (writes)
        {
            CGen4CommonDataMovementInstruction* write = nullptr;
            ASSERT_EQ(1u, CGen4CommonDataMovementInstruction::Create(kerneltest::Platform(3),
                                                                     GEN4_COMMONIL_WRITEBLOCKSCRATCHREG, 8, 1, write));
            ASSERT_EQ(1u, f.list->AddInstruction(write));
            ASSERT_EQ(1u, f.block->AddInstruction(write));
        }
        CGen4LIRControlFlowGraph* graph = nullptr;
        ASSERT_EQ(1u, CGen4LIRControlFlowGraph::Create(kerneltest::Platform(3), nullptr, nullptr, graph));
        LoopElement loop;
        loop.m_LoopDepth = 0;
        ASSERT_TRUE(loop.m_Blocks.AddTail(f.block));
        CGen4ShaderSymbolTable symbols = RandomProgramSymbols();
        CLIRBitSet invariant;
        invariant.Create(f.table->GetNumInstructions() + 1);
        bool found = false;
        EXPECT_EQ(1u, graph->FindLoopInvariantCode(loop, invariant, found, &symbols, f.table));
        EXPECT_TRUE(found);
        EXPECT_EQ(writes ? 1 : 0, loop.m_ScratchWrite);
        EXPECT_TRUE(invariant.Test(f.At(0)->m_InstructionId));
        EXPECT_EQ(!writes, invariant.Test(f.At(1)->m_InstructionId));
        CGen4LIRControlFlowGraph::Delete(graph);
    }
}

// The estimate: live-out values, then backwards: a destination that is live leaves, a source that is
// not joins, a phi adds one.
TEST(LoopInvariantMotion, MaxRegisterUse)
{
    struct SCase
    {
        const char* listing;
        std::vector<unsigned int> liveOut;
        unsigned int expected;
    };
    const SCase cases[] = {
        // {5}: 1; r5 leaves, r3 and r4 join: 2; r3 leaves, r1 and r2 join: 3.
        {"r3 = add r1, r2\nr5 = add r3, r4\n", {5}, 3},
        // {3, 8}: 2; r3 leaves and r1, r2 join: 3.
        {"r3 = add r1, r2\n", {3, 8}, 3},
        // {9}: 1; the out adds r6 and r7 (3); the phi adds one more (4).
        {"r9 = phi r1, r2\nout r6, r7\n", {9}, 4},
        // Nothing live and a destination never read: 0 until the sources join.
        {"r3 = add r1, r1\n", {}, 1},
    };
    CGen4LIRControlFlowGraph* graph = nullptr;
    ASSERT_EQ(1u, CGen4LIRControlFlowGraph::Create(kerneltest::Platform(3), nullptr, nullptr, graph));
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.listing);
        CBlockFixture f(kBlockText, c.listing);
        ASSERT_NE(nullptr, f.block);
        f.block->m_LiveOutRegisters.Create(64);
        f.block->m_LiveOutRegisters.Or(f.Set(c.liveOut));
        LoopElement::CBlockList blocks;
        ASSERT_TRUE(blocks.AddTail(f.block));
        EXPECT_EQ(c.expected, graph->ComputeMaxRegisterUse(blocks, nullptr));
    }
    LoopElement::CBlockList none;
    EXPECT_EQ(0u, graph->ComputeMaxRegisterUse(none, nullptr));
    CGen4LIRControlFlowGraph::Delete(graph);
}

// A function in SSA form, numbered for the motion, with its loop found by hand.
struct SMotionFixture
{
    explicit SMotionFixture(const std::string& listing) : made(kCore, kText, Program(listing, {0}))
    {
        symbols = RandomProgramSymbols();
        EXPECT_EQ(1u, CGen4SSAMappingTable::Create(table));
        if (made.list == nullptr || table == nullptr)
        {
            return;
        }
        DriverThroughSSA(*made.list, *table, symbols);
        CLIRBitSet phis;
        SPassContext c{*made.list, *table, symbols, phis};
        EXPECT_EQ(1u, PrepareForMotion(c));
        graph = made.list->m_Functions.GetElement(0)->m_pGraph;
        instructions = made.list->m_Functions.GetElement(0)->m_pInstructions;
        for (unsigned int b = 0; b < graph->GetBlockCount(); ++b)
        {
            CGen4LIRBasicBlock* block = graph->GetBlock(b);
            if (block->HasLoopInstruction())
            {
                loop.m_pLoopStartBlock = block;
            }
            else if (block->m_LoopDepth == 1)
            {
                loop.m_LoopDepth = 1;
                EXPECT_TRUE(loop.m_Blocks.AddTail(block));
            }
        }
    }
    ~SMotionFixture() { CGen4SSAMappingTable::Delete(table); }

    SCoreFunctionList made;
    CGen4ShaderSymbolTable symbols;
    CGen4SSAMappingTable* table = nullptr;
    CGen4LIRControlFlowGraph* graph = nullptr;
    CGen4LIRInstructionList* instructions = nullptr;
    LoopElement loop;
};

// Budget 16 and estimate 10: destinations of 4, 4 and 2 registers: the first (14), not the second
// (18), the third (16).
TEST(LoopInvariantMotion, MovesWithinTheBudget)
{
    SMotionFixture f(CountedLoop("r20:4 = add r0:4, r0:4\nr24:4 = mul r0:4, r0:4\nr28:2 = add r0:2, r2:2\n"
                                 "out r20:4, r24:4, r28:2\n",
                                 2));
    ASSERT_NE(nullptr, f.graph);
    ASSERT_NE(nullptr, f.loop.m_pLoopStartBlock);
    const unsigned int ids = f.table->GetNumInstructions() + 1;
    CLIRBitSet invariant, copies, moved;
    invariant.Create(ids);
    copies.Create(ids);
    moved.Create(ids);
    CGen4LIRControlFlowGraph::CIdArray remap;
    bool found = false;
    ASSERT_EQ(1u, f.graph->FindLoopInvariantCode(f.loop, invariant, found, &f.symbols, f.table));
    ASSERT_TRUE(found);
    unsigned int estimate = 10;
    ASSERT_EQ(1u, f.graph->MoveLoopInvariantCode(f.loop, copies, moved, remap, invariant, 16, &estimate,
                                                 f.instructions, &f.symbols, f.table));
    EXPECT_EQ(16u, estimate);
    const std::string after = ListText(kText, *f.made.list);
    const std::vector<std::string> lines = Lines(after);
    const int loopStart = Find(lines, "^do");
    ASSERT_GT(loopStart, 1) << after;
    EXPECT_TRUE(std::regex_search(lines[loopStart - 2], std::regex(":4 = add r0:4, r0:4$"))) << after;
    EXPECT_TRUE(std::regex_search(lines[loopStart - 1], std::regex(":2 = add r0:2, r2:2$"))) << after;
    EXPECT_GT(Find(lines, ":4 = mul r0:4, r0:4$"), loopStart) << after;
    EXPECT_EQ(2, Count(lines, "= copy ")) << after;
    EXPECT_EQ(1u, f.table->Validate(false));
}

// The loop with the largest estimate is processed only when the budget, its estimate rounded up to
// the granule, lies above it.
TEST(LoopInvariantMotion, ALoopAtTheBudgetIsSkipped)
{
    unsigned int estimate = 0;
    {
        SMotionFixture f(CountedLoop("r5 = add r10, r11\nout r5\n", 2));
        ASSERT_NE(nullptr, f.graph);
        estimate = f.graph->ComputeMaxRegisterUse(f.loop.m_Blocks, &f.symbols);
        ASSERT_GT(estimate, 1u);
    }
    struct SCase
    {
        unsigned int granule, maxGrf;
        bool moves;
    };
    const SCase cases[] = {
        {estimate, 128, false},     // budget = estimate
        {estimate + 1, 128, true},  // budget above it
        {0, 128, false},            // no rounding
        {estimate + 1, estimate, false}, // capped at the maximum
        {16, 0, false},             // a maximum of 0
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.granule);
        SCOPED_TRACE(c.maxGrf);
        const SHarnessResult result = RunLoop(CountedLoop("r5 = add r10, r11\nout r5\n", 2), 1, Motion(c.granule, c.maxGrf));
        ASSERT_TRUE(result.ok) << result.failure;
        EXPECT_EQ(c.moves, Lines(result.before) != Lines(result.after)) << result.after;
    }
}

// The flow-control families of generations 4 and 6 loop alike.
TEST(LoopInvariantMotion, BothFlowControlFamilies)
{
    for (uint32_t core : {7u, 8u})
    {
        SCOPED_TRACE(core);
        const CLIRText text(core);
        const SHarnessResult result = RunPassHarnessOnCore(
            core, text, Program(CountedLoop("r5 = add r10, r11\nr6 = mul r5, r11\nout r6\n", 3), {0}), core,
            Motion());
        ASSERT_TRUE(result.ok) << result.failure;
        const std::vector<std::string> lines = Lines(result.after);
        EXPECT_EQ(2, Count(lines, "= copy ")) << result.after;
        const int mul = Find(lines, "= mul r");
        ASSERT_GT(mul, 0) << result.after;
        EXPECT_LT(mul, Find(lines, "= copy ")) << result.after;
    }
}

// Result 2: a loop start without a pending loop end, no dominator child at the loop's depth, a source
// that is neither fixed nor defined. Each case breaks the graph, then mends it.
TEST(LoopInvariantMotion, MalformedGraphs)
{
    struct SSaved
    {
        std::vector<CGen4LIRBasicBlock*> children;
        unsigned int value = 0;
        const CGen4SSAMappingTable::SDefinition* definition = nullptr;
        CGen4LIRInstruction* definer = nullptr;
    };
    using CEdit = std::function<void(SMotionFixture&, SSaved&, bool)>;
    const std::pair<const char*, CEdit> cases[] = {
        {"no loop end",
         [](SMotionFixture& f, SSaved&, bool breaking)
         {
             for (unsigned int b = 0; b < f.graph->GetBlockCount(); ++b)
             {
                 CGen4LIRBasicBlock* block = f.graph->GetBlock(b);
                 for (auto it = block->Begin(); it != block->End(); ++it)
                 {
                     // Out of the flow-control families, the loop end is no loop end.
                     if ((*it)->IsFlowControlInstruction() &&
                         static_cast<CGen4LIRFlowControlInstruction*>(*it)->IsLoopEndInstruction())
                     {
                         (*it)->m_Type = breaking ? GEN4_LIR_FUNCTION : GEN4_LIR_FLOW_CONTROL;
                     }
                 }
             }
         }},
        {"no child at the loop's depth",
         [](SMotionFixture& f, SSaved& saved, bool breaking)
         {
             const CGen4LIRBasicBlock::CBlockArray& children = f.loop.m_pLoopStartBlock->m_DominatorTreeChildren;
             for (unsigned int k = 0; breaking && k < children.GetUsedExtent(); ++k)
             {
                 if (children.GetElement(k)->m_LoopDepth == 1)
                 {
                     saved.children.push_back(children.GetElement(k));
                 }
             }
             ASSERT_FALSE(saved.children.empty());
             for (CGen4LIRBasicBlock* child : saved.children)
             {
                 child->m_LoopDepth = breaking ? 5 : 1;
             }
         }},
        {"a source without definition",
         [](SMotionFixture& f, SSaved& saved, bool breaking)
         {
             if (breaking)
             {
                 // r10 = add r0, r1: the first instruction of the entry block that reads r0.
                 CGen4LIRBasicBlock* entry = f.graph->m_pEntry;
                 for (auto it = entry->Begin(); it != entry->End() && saved.definition == nullptr; ++it)
                 {
                     if ((*it)->m_SourceSlotCount == 2 && (*it)->m_pSourceSlots[0] == 0)
                     {
                         saved.value = (*it)->m_pDestSlots[0];
                         saved.definition = f.table->GetDefinition(saved.value);
                         saved.definer = *it;
                     }
                 }
                 ASSERT_NE(nullptr, saved.definition);
             }
             f.table->SetRegDefInstMapping(saved.value, breaking ? nullptr : saved.definer,
                                           saved.definition->position, saved.definition->block);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        SMotionFixture f(CountedLoop("r5 = add r10, r11\nout r5\n", 2));
        ASSERT_NE(nullptr, f.graph);
        ASSERT_NE(nullptr, f.loop.m_pLoopStartBlock);
        SSaved saved;
        c.second(f, saved, true);
        EXPECT_EQ(2u, f.graph->LoopInvariantCodeMotion(f.instructions, &f.symbols, f.table, 16,
                                                       128));
        c.second(f, saved, false);
        EXPECT_EQ(1u, f.graph->LoopInvariantCodeMotion(f.instructions, &f.symbols, f.table, 16,
                                                       128));
        EXPECT_EQ(1, Count(Lines(ListText(kText, *f.made.list)), "= copy "));
    }
}

TEST(LoopInvariantMotion, OutOfMemory)
{
    int tens = 0;
    kstd_test::ForEachAllocationFailure(
        [&tens](uint64_t n)
        {
            SMotionFixture f(CountedLoop("r5 = add r10, r11\nr6 = mul r5, r11\nout r6\n", 2));
            EXPECT_NE(nullptr, f.graph);
            if (f.graph == nullptr)
            {
                return false;
            }
            RETVAL result = 0;
            bool fired = false;
            {
                kstd_test::FailNthAllocation fail(n);
                result = f.graph->LoopInvariantCodeMotion(f.instructions, &f.symbols, f.table,
                                                          16, 128);
                fired = fail.Fired();
            }
            EXPECT_TRUE(result == 1 || result == 8 || result == 10) << n << ": " << result;
            EXPECT_TRUE(result == 1 || fired) << n;
            tens += result == 10 ? 1 : 0;
            return fired;
        });
    EXPECT_GT(tens, 0);
}

// Generated programs with loops (nested, with breaks and continues, some writing nothing the loop
// changes) compute the same after the motion, on both flow-control forms.
class LoopInvariantMotionRuns : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(LoopInvariantMotionRuns, GeneratedProgramsComputeTheSame)
{
    const uint32_t seed = GetParam();
    SRandomProgramOptions options;
    options.copies = true;
    options.realFlow = seed % 2 == 0;
    const SRandomProgram program = MakeRandomProgram(seed, 1 + seed % 2, options);
    const uint32_t core = options.realFlow ? 7 + seed % 4 / 2 : 3;
    const CLIRText text(core);
    const SHarnessResult result = RunPassHarnessOnCore(core, text, program, seed, Motion());
    EXPECT_TRUE(result.ok) << result.failure;
}

INSTANTIATE_TEST_SUITE_P(Seeds, LoopInvariantMotionRuns, ::testing::Range(1u, 21u));

// Loops (nested, some writing scratch through the spill of a loop body) over channel-serial work fed
// by constants: the motion keeps the outputs, and finds work in most programs with loops.
TEST(LoopInvariantMotion, GeneratedLoopsWithInvariantAndVariantWork)
{
    SRandomProgramOptions options;
    options.constants = true;
    options.realFlow = true;
    unsigned int withLoops = 0, changed = 0;
    for (uint32_t seed = 1; seed < 31; ++seed)
    {
        SCOPED_TRACE(seed);
        const SRandomProgram program = MakeRandomProgram(seed, 1, options);
        const SHarnessResult result = RunPassHarnessOnCore(7 + seed % 2, CLIRText(7 + seed % 2), program, seed, Motion());
        EXPECT_TRUE(result.ok) << result.failure;
        const bool loops = program.listing.find("while") != std::string::npos;
        withLoops += loops ? 1 : 0;
        changed += loops && Lines(result.before) != Lines(result.after) ? 1 : 0;
    }
    EXPECT_GE(withLoops, 10u);
    EXPECT_GE(changed * 2, withLoops);
}

} // namespace

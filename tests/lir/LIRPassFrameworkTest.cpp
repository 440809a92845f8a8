// The optimisation pass framework: the list-level entry points (order, gates, the first failure),
// what the driver runs of them, the shared block queries and moving a range of instructions to the
// end of a list.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/kernel/EURegisterAllocator.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/instructions/Gen4CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/kstd/AllocTestSupport.h"
#include "tests/lir/support/PassHarness.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

// All listings below are read through this one object, whether they become a function list, a
// single-block fixture or a bare instruction list.
const CLIRText kText(3);

// Every visit of a list-level pass in order; the function `failing` answers 2.
class CVisitLog final : public CGen4PassDriverStepRecorder
{
public:
    void Step(GEN4_PASS_DRIVER_STEP step, uint32_t) override { steps.push_back(step); }
    // The visit is logged before the answer is chosen, so the failing function itself appears in
    // the log: with `failing` 1 an ascending walk logs 0 and 1. For other functions the result
    // handed in goes back unchanged, so a genuine failure still reaches the walk.
    RETVAL Visit(GEN4_LIR_PASS pass, unsigned int function, RETVAL result) override
    {
        visits.push_back({pass, function});
        return function == failing ? RETVAL_FAILURE : result;
    }
    // Picks one pass out of the mixed log and keeps the order of its visits, joined by spaces.
    // Visits (peephole, 2), (copy propagation, 0), (peephole, 1) give "2 1" for the peephole pass;
    // a pass without visits gives the empty string.
    std::string Functions(GEN4_LIR_PASS pass) const
    {
        std::string out;
        for (const auto& v : visits)
        {
            if (v.first != pass)
            {
                continue;
            }
            if (!out.empty())
            {
                out += ' ';
            }
            out += std::to_string(v.second);
        }
        return out;
    }

    std::vector<std::pair<GEN4_LIR_PASS, unsigned int>> visits;
    std::vector<uint32_t> steps;
    // Matches no function index of the lists used here, so by default the log only records.
    unsigned int failing = 0xFFFFFFFFu;
};

// Three functions are the least that tell the walks apart: when the middle one fails, exactly one
// function stays unvisited, 2 in an ascending walk and 0 in a descending one.
const std::string kThreeFunctions = "func 0:\n"
                                    "call 1\n"
                                    "call 2\n"
                                    "out r0\n"
                                    "func 1:\n"
                                    "func 1\n"
                                    "out r1\n"
                                    "ret\n"
                                    "func 2:\n"
                                    "func 2\n"
                                    "out r2\n"
                                    "ret\n";

// Each entry point once over a list, with the recorder set.
RETVAL RunEntryPoint(GEN4_LIR_PASS pass, CGen4KernelFunctionList& list, CGen4SSAMappingTable* table)
{
    // Symbols and phi set are made anew for each call, so no entry point sees what an earlier one
    // left in them.
    CGen4ShaderSymbolTable symbols;
    CLIRBitSet phis;
    switch (pass)
    {
    case GEN4_LIR_PASS_COPY_PROPAGATION: return list.SSACopyPropagation(table, phis);
    case GEN4_LIR_PASS_INDIRECT_CB_LOADS:
        return list.OptimizeIndirectConstantBufferLoads(&symbols, table, INDIRECTCBOPTIMIZATION_MODE_1);
    case GEN4_LIR_PASS_PATTERN_REPLACE: return list.PatternMatchReplace(table, &symbols);
    case GEN4_LIR_PASS_CONSTANT_FOLDING: return list.ConstantFolding(table);
    case GEN4_LIR_PASS_VALUE_NUMBERING: return list.ValueNumbering(8, table, phis);
    case GEN4_LIR_PASS_FLOAT_MOVES: return list.OptimizeFmov(8);
    case GEN4_LIR_PASS_PEEPHOLE: return list.Peephole(table, &symbols);
    case GEN4_LIR_PASS_LOAD_BUFFER_MERGING: return list.MergeLoadBufferInstruction(nullptr, &symbols);
    case GEN4_LIR_PASS_REORDERING: return list.ReorderInstructions(8, 8, 128, &symbols, false);
    case GEN4_LIR_PASS_LOOP_INVARIANT_MOTION: return list.LoopInvariantCodeMotion(&symbols, table, 16, 128);
    }
    // Reached only by a pass without a case above. The callers expect 1 or 2, so the 0 makes their
    // check fail.
    return 0;
}

TEST(PassEntryPoints, TheFirstFailureStopsTheWalkInEachPassOrder)
{
    struct SCase
    {
        GEN4_LIR_PASS pass;
        // The visits expected when function 1 fails, which also gives the direction: "0 1" is an
        // ascending walk, "2 1" a descending one.
        const char* visited;
    };
    const SCase cases[] = {
        {GEN4_LIR_PASS_COPY_PROPAGATION, "0 1"},   {GEN4_LIR_PASS_INDIRECT_CB_LOADS, "0 1"},
        {GEN4_LIR_PASS_PATTERN_REPLACE, "2 1"},    {GEN4_LIR_PASS_CONSTANT_FOLDING, "2 1"},
        {GEN4_LIR_PASS_VALUE_NUMBERING, "0 1"},    {GEN4_LIR_PASS_FLOAT_MOVES, "0 1"},
        {GEN4_LIR_PASS_PEEPHOLE, "2 1"},           {GEN4_LIR_PASS_LOAD_BUFFER_MERGING, "0 1"},
        {GEN4_LIR_PASS_REORDERING, "0 1"},         {GEN4_LIR_PASS_LOOP_INVARIANT_MOTION, "0 1"},
    };
    // One list serves all ten cases, so each pass runs over whatever the passes before it left.
    STestFunctionList made(kText, Program(kThreeFunctions, {0, 1, 1}));
    ASSERT_NE(nullptr, made.list);
    // Motion looks at the main function's loop flag first.
    made.Graph(0).m_HasLoops = 1;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pass);
        CVisitLog log;
        log.failing = 1;
        // The list outlives `log`, which dies at the end of each iteration. The recorder pointer
        // therefore has to be cleared again before the loop body ends.
        made.list->m_pStepRecorder = &log;
        EXPECT_EQ(2u, RunEntryPoint(c.pass, *made.list, nullptr));
        made.list->m_pStepRecorder = nullptr;
        EXPECT_EQ(c.visited, log.Functions(c.pass));
        log.failing = 0xFFFFFFFFu;
        made.list->m_pStepRecorder = &log;
        // Without this the second string would begin with the visits of the failed run, such as "0
        // 1 0 1 2".
        log.visits.clear();
        EXPECT_EQ(1u, RunEntryPoint(c.pass, *made.list, nullptr));
        made.list->m_pStepRecorder = nullptr;
        // The complete walk follows from the direction of the stopped one. The cast to std::string
        // compares the characters; two plain pointers would compare addresses.
        EXPECT_EQ(std::string(c.visited) == "0 1" ? "0 1 2" : "2 1 0", log.Functions(c.pass));
    }
}

TEST(PassEntryPoints, GatesOfTheListLevel)
{
    STestFunctionList made(kText, Program(kThreeFunctions, {0, 1, 1}));
    ASSERT_NE(nullptr, made.list);
    CGen4ShaderSymbolTable symbols;
    CVisitLog log;
    made.list->m_pStepRecorder = &log;
    // Both modes have to be refused before any function is visited; the empty log checked further
    // down covers them as well as the loop motion gate.
    for (INDIRECTCBOPTIMIZATION_MODE mode : {INDIRECTCBOPTIMIZATION_INVALID_6, INDIRECTCBOPTIMIZATION_INVALID_7})
    {
        EXPECT_EQ(2u, made.list->OptimizeIndirectConstantBufferLoads(&symbols, nullptr, mode));
    }
    // A loop in a subroutine only: no motion.
    made.Graph(1).m_HasLoops = 1;
    // Only function 1 has its loop flag set. The gate reads function 0's flag, so the answer is
    // success with nothing visited.
    EXPECT_EQ(1u, made.list->LoopInvariantCodeMotion(&symbols, nullptr, 16, 128));
    EXPECT_TRUE(log.visits.empty());
    EXPECT_EQ(1u, made.list->MarkAtomics());
    made.list->m_pStepRecorder = nullptr;

    // Without functions every entry point answers 1, and empty positions are skipped.
    CGen4KernelFunctionList::CFunctionArray kept;
    // The functions are parked in `kept` and their positions set to null. The list keeps its three
    // positions, so the entry points have to step over null entries, not merely cope with a count
    // of zero.
    for (unsigned int k = 0; k < 3; ++k)
    {
        kept.SetElement(k, made.list->m_Functions.GetElement(k));
        made.list->m_Functions.SetElement(k, nullptr);
    }
    // Walks the enumerators as numbers, which relies on the passes being consecutive from copy
    // propagation to loop invariant motion. A value that RunEntryPoint has no case for would
    // answer 0 and fail here.
    for (uint32_t pass = GEN4_LIR_PASS_COPY_PROPAGATION; pass <= GEN4_LIR_PASS_LOOP_INVARIANT_MOTION; ++pass)
    {
        EXPECT_EQ(1u, RunEntryPoint(static_cast<GEN4_LIR_PASS>(pass), *made.list, nullptr)) << pass;
    }
    EXPECT_EQ(1u, made.list->MarkAtomics());
    // The functions go back to their old positions before `made` is destroyed at the end of the
    // test.
    for (unsigned int k = 0; k < 3; ++k)
    {
        made.list->m_Functions.SetElement(k, kept.GetElement(k));
    }
}

// The driver over a program whose copy only copy propagation removes: with the controls all clear
// copy propagation visits each function twice and the peephole pass once.
TEST(PassEntryPoints, TheDriverRunsCopyPropagationTwiceAndThePeepholeOnce)
{
    STestFunctionList made(kText, Program(kThreeFunctions, {0, 1, 1}));
    ASSERT_NE(nullptr, made.list);
    CVisitLog log;
    made.list->m_pStepRecorder = &log;
    made.list->m_Controls = SKernelCompilerControls{};
    CGen4EURegisterAllocator* allocator = nullptr;
    // The 128 and 16 are passed to the driver again below, and caps.MrfCount is 16 too; change
    // them together.
    ASSERT_EQ(1u, CGen4EURegisterAllocator::Create(128, 16, allocator));
    S3DKernelHardwareCapabilities caps{};
    caps.MrfCount = 16;
    SHullStage hull;
    // The driver call runs with the hull stage's shader in place of the list's own. `hull` is
    // declared after `made` and so destroyed before it, which is why the old pointer is put back
    // right after the call.
    const CShader* stage = made.list->m_pShader;
    made.list->m_pShader = hull.shader;
    CGen4ShaderSymbolTable symbols = RandomProgramSymbols();
    bool spill = false;
    unsigned int grf = 0, flags = 0, pressure = 0;
    EXPECT_EQ(1u, made.list->VirtualRegistersToRegisters(allocator, true, &made.decomposer, &symbols, caps, 128, 16, 2,
                                                         spill, grf, flags, pressure, SHADER_TYPE_VERTEX));
    made.list->m_pShader = stage;
    made.list->m_pStepRecorder = nullptr;
    CGen4EURegisterAllocator::Delete(allocator);
    // Two whole walks, one after the other: the second starts only when function 2 is done. Two
    // visits in a row per function would read "0 0 1 1 2 2".
    EXPECT_EQ("0 1 2 0 1 2", log.Functions(GEN4_LIR_PASS_COPY_PROPAGATION));
    EXPECT_EQ("2 1 0", log.Functions(GEN4_LIR_PASS_PEEPHOLE));
    // An empty string means the pass never reached a function. The remaining passes are not
    // checked here.
    for (uint32_t pass : {GEN4_LIR_PASS_CONSTANT_FOLDING, GEN4_LIR_PASS_VALUE_NUMBERING, GEN4_LIR_PASS_REORDERING,
                          GEN4_LIR_PASS_LOOP_INVARIANT_MOTION})
    {
        EXPECT_EQ("", log.Functions(static_cast<GEN4_LIR_PASS>(pass))) << pass;
    }
}

// Channel definitions through a chain of partial writes.
const std::string kChain = "r1 = cp.imov r0\n"
                           "r2.x = cp.iadd r1, r4, +r1<yzw>\n"
                           "r3.y = cp.iadd r2, r4, +r2<xzw>\n"
                           "out r3.xyyy, r3.zwzw, r3.xxxx\n";

TEST(BlockQueries, ChannelAndSourceDefinitionsFollowCarriedSources)
{
    // Instruction 0 writes all of r1, instruction 1 only r2.x and instruction 2 only r3.y; the
    // other channels come along from the register before.
    CBlockFixture f(kText, kChain);
    ASSERT_NE(nullptr, f.block);
    EXPECT_EQ(f.At(1), f.block->FindChannelDefInst(3, G4HDL::EU_CHANNEL_X, f.table));
    EXPECT_EQ(f.At(2), f.block->FindChannelDefInst(3, G4HDL::EU_CHANNEL_Y, f.table));
    // r3.z is carried from r2.z, and that from r1.z, so the search passes two partial writes and
    // ends at instruction 0.
    EXPECT_EQ(f.At(0), f.block->FindChannelDefInst(3, G4HDL::EU_CHANNEL_Z, f.table));
    EXPECT_EQ(f.At(0), f.block->FindChannelDefInst(2, G4HDL::EU_CHANNEL_W, f.table));
    EXPECT_EQ(nullptr, f.block->FindChannelDefInst(0, G4HDL::EU_CHANNEL_X, f.table)); // an input
    const CGen4LIRInstruction* out = f.At(3);
    // r3.xyyy reads x from instruction 1 and y from instruction 2, so no single definition exists.
    // r3.zwzw below works because z and w both lead to instruction 0.
    EXPECT_EQ(nullptr, f.block->FindSourceDefInst(out, 0, f.table));
    EXPECT_EQ(f.At(0), f.block->FindSourceDefInst(out, 1, f.table));
    EXPECT_EQ(f.At(1), f.block->FindSourceDefInst(out, 2, f.table));
    // The out has sources 0 to 2 only; an index past the last gives null.
    EXPECT_EQ(nullptr, f.block->FindSourceDefInst(out, 3, f.table));
}

// A predicated writer defines the value when its old value flows through it as the carried source
// (r2 is f0 ? r5 : r1 in every lane), but is no copy of its source; without a carried source the
// lanes it leaves come from nothing it reads. A carried source of two registers does not write the
// channel everywhere.
TEST(BlockQueries, APredicatedWriterDefinesTheValueThroughItsCarriedSourceOnly)
{
    CBlockFixture f(kText, "(f0) r2 = cp.imov r5, +r1\n"
                           "r[10 11].x = add r[6 7], r[8 9], +r[12 13]<yzw>\n"
                           "(f0) r3 = cp.imov r5\n"
                           "out r2, r3\n");
    ASSERT_NE(nullptr, f.block);
    EXPECT_EQ(f.At(0), f.block->FindChannelDefInst(2, G4HDL::EU_CHANNEL_X, f.table));
    EXPECT_EQ(nullptr, f.block->FindChannelCopyAssignment(2, G4HDL::EU_CHANNEL_X, f.table, f.Set({})));
    EXPECT_EQ(f.At(1), f.block->FindChannelDefInst(10, G4HDL::EU_CHANNEL_X, f.table));
    // Channel y is not written here but carried from the pair r[12 13], and the search does not
    // follow a carried source of two registers.
    EXPECT_EQ(nullptr, f.block->FindChannelDefInst(10, G4HDL::EU_CHANNEL_Y, f.table));
    // Makes sure the listing without an old value really produced no carried source; otherwise the
    // two checks below would test the wrong case.
    ASSERT_EQ(0u, f.At(2)->m_AddedSourceCount);
    EXPECT_EQ(nullptr, f.block->FindChannelDefInst(3, G4HDL::EU_CHANNEL_X, f.table));
    EXPECT_EQ(nullptr, f.block->FindChannelCopyAssignment(3, G4HDL::EU_CHANNEL_X, f.table, f.Set({})));
}

TEST(BlockQueries, CopyAssignments)
{
    CBlockFixture f(kText, "r2 = copy r1\n"
                           "r3 = cp.imov -r1.yzwx\n"
                           "r4 = cp.fmov.sat r1\n"
                           "r5 = cp.iadd r1, r1\n");
    ASSERT_NE(nullptr, f.block);
    // Each lookup asks for channel y; the second argument lists the registers that a copy may
    // neither read nor write.
    const auto find = [&](unsigned int value, const std::vector<unsigned int>& excluded) {
        return f.block->FindChannelCopyAssignment(value, G4HDL::EU_CHANNEL_Y, f.table, f.Set(excluded));
    };
    EXPECT_EQ(f.At(0), find(2, {}));
    EXPECT_EQ(nullptr, find(2, {1}));
    EXPECT_EQ(nullptr, find(2, {2}));
    // Register 3 is neither source nor destination of the first copy, so excluding it changes
    // nothing.
    EXPECT_EQ(f.At(0), find(2, {3}));
    // A move is excluded as a copy is, by its source's or its destination's register.
    EXPECT_EQ(f.At(1), find(3, {2}));
    EXPECT_EQ(nullptr, find(3, {1}));
    EXPECT_EQ(nullptr, find(3, {3}));
    // A saturating move can change the value and so is no copy, whereas the negate and swizzle on
    // r3's move do not rule it out.
    EXPECT_EQ(nullptr, find(4, {}));
    EXPECT_EQ(nullptr, find(5, {}));
}

TEST(BlockQueries, DefinitionOfARegisterChannelWithinTheBlock)
{
    CBlockFixture f(kText, "r2 = copy r1\n"
                           "r3.x = add r2, r4, +r2<yzw>\n"
                           "(f0) r5 = cp.imov r3, +r6\n");
    ASSERT_NE(nullptr, f.block);
    const auto end = f.block->m_Instructions.End();
    // End() lies behind the last instruction, so one step back gives the position of the
    // predicated move.
    auto beforeLast = end;
    --beforeLast;
    // r3.y is carried from r2, and r2 is a copy of r1, so the answer is register 1. Channel x is
    // written by the add itself and stays 3.
    EXPECT_EQ(1u, f.block->FindDefForRegChannel(3, SHADER_CHANNEL_Y, end));
    EXPECT_EQ(3u, f.block->FindDefForRegChannel(3, SHADER_CHANNEL_X, end));
    EXPECT_EQ(1u, f.block->FindDefForRegChannel(2, SHADER_CHANNEL_W, end));
    // A move is no copy: the walk ends at it.
    EXPECT_EQ(5u, f.block->FindDefForRegChannel(5, SHADER_CHANNEL_Y, end));
    // From the last instruction's position the walk starts in front of it.
    EXPECT_EQ(1u, f.block->FindDefForRegChannel(3, SHADER_CHANNEL_Z, beforeLast));
    // Nothing in the block writes r7, so the register asked for comes back.
    EXPECT_EQ(7u, f.block->FindDefForRegChannel(7, SHADER_CHANNEL_Z, end));
}

TEST(BlockQueries, OperandEquality)
{
    CBlockFixture f(kText, "r[4 5] = add r[1 2], r[2 1]\nout r[4 5], r[1 2]\n");
    ASSERT_NE(nullptr, f.block);
    EXPECT_TRUE(CGen4LIRBasicBlock::_is_eq_reg_src_dst(f.At(1), 0, f.At(0), 0));
    EXPECT_FALSE(CGen4LIRBasicBlock::_is_eq_reg_src_dst(f.At(1), 1, f.At(0), 0));
    EXPECT_TRUE(CGen4LIRBasicBlock::_is_eq_reg_src_src(f.At(1), 1, f.At(0), 0));
    // r[2 1] and r[1 2] name the same registers in a different order, which does not count as
    // equal.
    EXPECT_FALSE(CGen4LIRBasicBlock::_is_eq_reg_src_src(f.At(0), 1, f.At(0), 0));
    // The add has no source 2; a missing operand equals nothing.
    EXPECT_FALSE(CGen4LIRBasicBlock::_is_eq_reg_src_src(f.At(0), 2, f.At(0), 0));
}

TEST(BlockQueries, LoopStartsAndEndsOfBothFlowControlFamilies)
{
    struct SCase
    {
        bool gen6;
        GEN4_COMMONIL_OPCODE opcode;
        bool start;
        bool end;
    };
    const SCase cases[] = {
        {false, GEN4_COMMONIL_LOOP, true, false},
        {false, GEN4_COMMONIL_ENDLOOP, false, true},
        {false, GEN4_COMMONIL_ENDLOOP_F, false, true},
        {true, GEN4_COMMONIL_LOOP, true, false},
        {true, GEN4_COMMONIL_LOOP_D_CMP_IMM, true, false},
        {true, GEN4_COMMONIL_LOOP_F, true, false},
        {true, GEN4_COMMONIL_LOOP_D_CMP_REG, true, false},
        {true, GEN4_COMMONIL_ENDLOOP, false, true},
        {true, GEN4_COMMONIL_ENDLOOP_F, false, true},
        {true, GEN4_COMMONIL_ENDLOOP_D_CMP_IMM, false, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.gen6) + " " + std::to_string(c.opcode));
        // A new block for each case, because the loop instruction added below stays in it.
        CBlockFixture f(kText, "out r0\n");
        ASSERT_NE(nullptr, f.block);
        // Both answers are false beforehand, so a true one afterwards can only come from the added
        // instruction.
        EXPECT_FALSE(f.block->HasLoopInstruction());
        EXPECT_FALSE(f.block->HasEndLoopInstruction());
        CGen4LIRInstruction* flow = nullptr;
        if (c.gen6)
        {
            // Each factory returns its object through a reference to its own pointer type, hence
            // the typed local before the assignment to the base pointer.
            CGen6CommonFlowControlInstruction* made = nullptr;
            ASSERT_EQ(1u, CGen6CommonFlowControlInstruction::CreateCS(kerneltest::Platform(8), c.opcode, 8, 1, made));
            flow = made;
        }
        else
        {
            CGen4CommonFlowControlInstruction* made = nullptr;
            ASSERT_EQ(1u, CGen4CommonFlowControlInstruction::Create(kerneltest::Platform(3), c.opcode, 8, 0, made));
            flow = made;
        }
        ASSERT_EQ(1u, f.list->AddInstruction(flow));
        ASSERT_EQ(1u, f.block->AddInstruction(flow));
        EXPECT_EQ(c.start, f.block->HasLoopInstruction());
        EXPECT_EQ(c.end, f.block->HasEndLoopInstruction());
    }
}

// Moving a range of A B C D E F G to the end.
TEST(RangeMove, TheRangeGoesBehindEverythingElse)
{
    struct SCase
    {
        // Both ends are inclusive: 1..3 takes B, C and D, leaving A E F G in front. With first
        // behind last, as in 2..1, the range is empty and the call still answers 1.
        unsigned int first;
        unsigned int last;
        const char* order;
    };
    const SCase cases[] = {
        {1, 3, "AEFGBCD"}, {1, 1, "ACDEFGB"}, {0, 5, "GABCDEF"}, {2, 1, "ABCDEFG"}, {4, 6, "ABCDEFG"}, {0, 6, "ABCDEFG"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        std::string error;
        CGen4LIRInstructionList* list = kText.AssembleList("label 0\nlabel 1\nlabel 2\nlabel 3\nlabel 4\nlabel 5\nlabel 6\n",
                                                           error);
        ASSERT_NE(nullptr, list) << error;
        std::vector<CGen4LIRInstruction*> original;
        for (unsigned int k = 0; k < 7; ++k)
        {
            original.push_back(list->GetInstruction(k));
        }
        // Counted after the list is built, so only what the move itself allocates shows up.
        const int64_t live = kSTD::GetLiveBlockCount();
        const uint64_t allocations = kSTD::GetAllocationCount();
        EXPECT_EQ(1u, list->ReorderInstructions(c.first, c.last));
        // A range that already ends the list must not allocate at all. The empty range 2..1 keeps
        // the order too, but is left out of this check.
        if (std::string(c.order) == "ABCDEFG" && c.last == 6)
        {
            EXPECT_EQ(allocations, kSTD::GetAllocationCount());
        }
        EXPECT_EQ(live, kSTD::GetLiveBlockCount());
        ASSERT_EQ(7u, list->GetInstructionCount());
        std::string order;
        for (unsigned int k = 0; k < 7; ++k)
        {
            const CGen4LIRInstruction* i = list->GetInstruction(k);
            // Turns each pointer back into the letter of its first position. An unknown pointer
            // adds no letter, so the string would come out short and fail the comparison.
            for (unsigned int n = 0; n < 7; ++n)
            {
                if (original[n] == i)
                {
                    order += static_cast<char>('A' + n);
                }
            }
            // Each instruction ends with a single reference, so the move neither leaked one nor
            // dropped one.
            EXPECT_EQ(1u, i->GetRefCount());
        }
        EXPECT_EQ(c.order, order);
        CGen4LIRInstructionList::Delete(list);
    }
}

TEST(RangeMove, WithoutMemoryTheListStaysAsItWas)
{
    unsigned int outOfMemory = 0;
    kstd_test::ForEachAllocationFailure(
        [&](uint64_t n)
        {
            std::string error;
            CGen4LIRInstructionList* list = kText.AssembleList("label 0\nlabel 1\nlabel 2\nlabel 3\nlabel 4\n", error);
            EXPECT_NE(nullptr, list) << error;
            if (list == nullptr)
            {
                return false;
            }
            std::vector<CGen4LIRInstruction*> original;
            for (unsigned int k = 0; k < 5; ++k)
            {
                original.push_back(list->GetInstruction(k));
            }
            RETVAL result = 0;
            bool fired = false;
            {
                // The failure is armed for the move alone; assembling the list and the checks
                // afterwards allocate normally. Fired() has to be read before this scope ends.
                kstd_test::FailNthAllocation fail(n);
                result = list->ReorderInstructions(0, 2);
                fired = fail.Fired();
            }
            // Out of memory leaves the list as it was; otherwise the first three follow the others.
            const unsigned int order[2][5] = {{0, 1, 2, 3, 4}, {3, 4, 0, 1, 2}};
            // 8 is the out of memory answer and 1 is success; no other result is accepted.
            EXPECT_TRUE(result == 8u || result == 1u) << result;
            outOfMemory += result == 8u ? 1 : 0;
            for (unsigned int k = 0; k < 5; ++k)
            {
                // The result selects the row: after a success position 0 must hold original 3, and
                // after a failure original 0.
                EXPECT_EQ(original[order[result == 1u ? 1 : 0][k]], list->GetInstruction(k)) << n;
                EXPECT_EQ(1u, original[k]->GetRefCount());
            }
            CGen4LIRInstructionList::Delete(list);
            // False once n lies beyond the last allocation of the move, which then ran
            // undisturbed.
            return fired;
        });
    // At least one run must really have failed, or the unchanged list would never have been
    // checked.
    EXPECT_GE(outOfMemory, 1u);
}

} // namespace

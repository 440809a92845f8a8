// SSA copy propagation: the pass form over one block (chains, modifiers by family, swizzles,
// replicated scalars, partial writes, the values and instructions it leaves alone), the
// per-instruction form over a replacement map, and the before/after harness on generated programs.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/instructions/Gen4CPSampleInstruction.h"
#include "tests/lir/support/CPALUTestInstruction.h"
#include "tests/lir/support/LIRInterpreter.h"
#include "tests/lir/support/PassHarness.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

const CLIRText kText(3);

struct SCase
{
    const char* name;
    const char* before;
    const char* after;
    std::vector<unsigned int> phiValues = {};
};

std::string Propagated(const CLIRText& text, const SCase& c)
{
    CBlockFixture f(text, c.before);
    if (f.block == nullptr || f.list == nullptr)
    {
        return "<no block>";
    }
    EXPECT_EQ(1u, f.block->SSACopyPropagation(nullptr, f.list, true, f.table, f.Set(c.phiValues)));
    EXPECT_EQ(1u, f.table->Validate(false));
    return f.Text();
}

TEST(CopyPropagation, PassFormOverOneBlock)
{
    const SCase cases[] = {
        {"a chain of copies in one run", "r2 = copy r1\nr3 = copy r2\nout r3\n",
         "r2 = copy r1\nr3 = copy r1\nout r1\n"},
        {"a negating move into channel-serial sources",
         "r2 = cp.imov -r1\nr3 = cs.iadd r2, -r4\nr5 = cs.iadd -r2, r4\nr6 = cs.iadd |r2|, r4\n",
         "r2 = cp.imov -r1\nr3 = cs.iadd -r1, -r4\nr5 = cs.iadd r1, r4\nr6 = cs.iadd |r1|, r4\n"},
        {"an absolute move", "r7 = cp.imov |r1|\nr8 = cs.iadd r7, r4\nr9 = cs.iadd -r7, r4\n",
         "r7 = cp.imov |r1|\nr8 = cs.iadd |r1|, r4\nr9 = cs.iadd -|r1|, r4\n"},
        {"modified moves stay out of data movement", "r2 = cp.imov -r1\nr3 = cp.imov |r1|\nr4 = copy r2\nr5 = copy r3\n",
         "r2 = cp.imov -r1\nr3 = cp.imov |r1|\nr4 = copy r2\nr5 = copy r3\n"},
        {"a swizzled move composes into a channel-parallel reader only",
         "r2 = cp.imov r1.yzwx\nr3 = cp.iadd r2.xxyy, r4\nr5 = cs.iadd r2, r4\n",
         "r2 = cp.imov r1.yzwx\nr3 = cp.iadd r1.yyzz, r4\nr5 = cs.iadd r2, r4\n"},
        {"two channels from two moves of one register",
         "r2.x = cp.imov r1, +r9<yzw>\nr3.y = cp.imov r1, +r2<xzw>\nr4 = cp.iadd r3.xyxy, r5\n",
         "r2.x = cp.imov r1, +r9<yzw>\nr3.y = cp.imov r1, +r2<xzw>\nr4 = cp.iadd r1.xyxy, r5\n"},
        {"two channels from moves of two registers",
         "r2.x = cp.imov r1, +r9<yzw>\nr3.y = cp.imov r6, +r2<xzw>\nr4 = cp.iadd r3.xyxy, r5\n",
         "r2.x = cp.imov r1, +r9<yzw>\nr3.y = cp.imov r6, +r2<xzw>\nr4 = cp.iadd r3.xyxy, r5\n"},
        {"two channels from moves with different modifiers",
         "r2.x = cp.imov r1, +r9<yzw>\nr3.y = cp.imov -r1, +r2<xzw>\nr4 = cp.iadd r3.xyxy, r5\n",
         "r2.x = cp.imov r1, +r9<yzw>\nr3.y = cp.imov -r1, +r2<xzw>\nr4 = cp.iadd r3.xyxy, r5\n"},
        {"a channel the reader takes from elsewhere",
         "r2.x = cp.imov r1, +r9<yzw>\nr4 = cp.iadd r2.xyxy, r5\n",
         "r2.x = cp.imov r1, +r9<yzw>\nr4 = cp.iadd r2.xyxy, r5\n"},
        {"a saturating move stays", "r2 = cp.fmov.sat r1\nr3 = cp.fadd r2, r4\n",
         "r2 = cp.fmov.sat r1\nr3 = cp.fadd r2, r4\n"},
        {"a replicated scalar reaches channel-serial readers only",
         "r2 = cp.imov -r1^s2\nr3 = cs.iadd r2, r4\nr5 = cp.iadd r2, r4\n",
         "r2 = cp.imov -r1^s2\nr3 = cs.iadd -r1^s2, r4\nr5 = cp.iadd r2, r4\n"},
        // A channel-serial move without saturation propagates as a channel-parallel one does.
        {"a channel-serial move", "r2 = cs.imov r1\nr3 = cs.iadd r2, r4\n", "r2 = cs.imov r1\nr3 = cs.iadd r1, r4\n"},
        {"a copy of a phi-register value", "r2 = copy r1\nout r2\n", "r2 = copy r1\nout r2\n", {1}},
        {"a copy into a phi-register value", "r2 = copy r1\nout r2\n", "r2 = copy r1\nout r2\n", {2}},
        {"phi sources", "r2 = copy r1\nr3 = phi r2, r1\n", "r2 = copy r1\nr3 = phi r2, r1\n"},
        // Predicated: the move writes r2 only where f0 holds; elsewhere r2 is the old r1.
        {"a predicated move", "(f0) r2 = cp.imov r5, +r1\nout r2\n", "(f0) r2 = cp.imov r5, +r1\nout r2\n"},
        {"a two-register copy read in its order", "r2:2 = copy r5:2\nout r2:2\n", "r2:2 = copy r5:2\nout r5:2\n"},
        // r2 holds r5 and r3 holds r6: laying r5, r6 over r3, r2 would swap them.
        {"a two-register copy read the other way round", "r2:2 = copy r5:2\nout r[3 2]\n",
         "r2:2 = copy r5:2\nout r[3 2]\n"},
        {"a reader without registers of its own", "r2 = copy r1\nr3.x = add r4, r4, +r2<yzw>\n",
         "r2 = copy r1\nr3.x = add r4, r4, +r2<yzw>\n"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.after, Propagated(kText, c));
    }
}

TEST(CopyPropagation, GenerationSixMathSourcesStay)
{
    const CLIRText text(8);
    const SCase c{"math", "r2 = copy r1\nr3 = cs.finv r2\nr4 = cs.fmov r2\n", "r2 = copy r1\nr3 = cs.finv r2\nr4 = cs.fmov r1\n"};
    EXPECT_EQ(c.after, Propagated(text, c));
}

// The uses of the table follow the rewrite.
TEST(CopyPropagation, TheTableFollowsTheNewSources)
{
    CBlockFixture f(kText, "r2 = copy r1\nout r2\n");
    ASSERT_NE(nullptr, f.block);
    ASSERT_EQ(1u, f.block->SSACopyPropagation(nullptr, f.list, true, f.table, f.Set({})));
    EXPECT_FALSE(f.table->FindRegUseInstMapping(2, f.At(1)));
    EXPECT_TRUE(f.table->FindRegUseInstMapping(1, f.At(1)));
    EXPECT_EQ(f.At(0), f.table->GetRegDefInstMapping(2));
    EXPECT_EQ(f.block, f.table->GetBasicBlock(2));
}

TEST(CopyPropagation, PerInstructionFormFollowsTheMap)
{
    struct SMapCase
    {
        const char* name;
        const char* before;
        std::vector<std::pair<unsigned int, unsigned int>> map;
        std::vector<unsigned int> phiValues;
        const char* after;
        std::vector<std::pair<unsigned int, unsigned int>> entered; // entries the map must then hold
        bool singleBlock = true; // a single-block main, whose value numbering drops what it maps
    };
    const SMapCase cases[] = {
        {"a chain of entries", "out r5\n", {{5, 6}, {6, 7}}, {}, "out r7\n", {}},
        {"a final value in the phi-register set", "out r5\n", {{5, 6}, {6, 7}}, {7}, "out r5\n", {}},
        {"a full copy enters its destination", "r8 = copy r5\n", {{5, 6}}, {}, "r8 = copy r6\n", {{8, 6}}},
        {"a copy of no entry still enters", "r8 = copy r5\n", {}, {}, "r8 = copy r5\n", {{8, 5}}},
        {"a copy touching the phi-register set", "r8 = copy r5\n", {{5, 6}}, {8}, "r8 = copy r5\n", {}, false},
        {"a copy into the phi-register set in a single-block main reads the map's value", "r8 = copy r5\n",
         {{5, 6}}, {8}, "r8 = copy r6\n", {}},
        {"a copy of a phi-register value in a single-block main", "r8 = copy r5\n", {{5, 6}}, {5},
         "r8 = copy r5\n", {}},
        {"a copy into the phi-register set keeps a final value in it out", "r8 = copy r5\n", {{5, 6}}, {6, 8},
         "r8 = copy r5\n", {}},
        {"a partial copy is a reader", "r8.x = copy r5, +r9<yzw>\n", {{5, 6}, {9, 4}}, {},
         "r8.x = copy r6, +r4<yzw>\n", {}},
        {"phis keep their sources", "r8 = phi r5, r6\n", {{5, 6}}, {}, "r8 = phi r5, r6\n", {}},
    };
    for (const SMapCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBlockFixture f(kText, c.before);
        ASSERT_NE(nullptr, f.block);
        CGen4CopyReplacementMap map(17);
        for (const auto& e : c.map)
        {
            ASSERT_TRUE(map.Add(e.first, e.second));
        }
        f.block->SSACopyPropagation(&map, f.At(0), c.singleBlock, f.table, f.Set(c.phiValues));
        EXPECT_EQ(c.after, f.Text());
        for (const auto& e : c.entered)
        {
            unsigned int value = 0;
            EXPECT_TRUE(map.Get(e.first, value));
            EXPECT_EQ(e.second, value);
        }
        if (c.entered.empty())
        {
            unsigned int value = 0;
            EXPECT_FALSE(map.Get(8, value));
        }
        EXPECT_EQ(1u, f.table->Validate(false));
    }
}

CPassUnderTest CopyPropagationPass()
{
    return [](SPassContext& c) { return c.list.SSACopyPropagation(&c.table, c.phiRegisters); };
}

const std::string kPredicatedMove = "func 0:\n"
                                    "r5 = cp.imov r3\n"
                                    "f30 = cmp r0, r1\n"
                                    "(f30) r5 = cp.imov r2\n";

// The predicated move writes r5 only where f30 holds; elsewhere out reads the r3 it held before, so
// the move is no copy of r2 and the listing stays.
TEST(CopyPropagation, APredicatedMoveIsNotPropagatedAndTheResultsStay)
{
    const SRandomProgram program = Program(kPredicatedMove + "out r5\n", {0});
    const SHarnessResult result = RunPassHarness(kText, program, 1, CopyPropagationPass());
    EXPECT_TRUE(result.ok) << result.failure;
    EXPECT_EQ(result.before, result.after);
    // Taking the predicated move as a copy would make out read r2 in every lane: another result.
    const auto outputs = [](const std::string& out) {
        STestFunctionList made(kText, Program(kPredicatedMove + out, {0}));
        return RunLIR(*made.list, InputSetup(4, 4, [](unsigned int c, unsigned int r, unsigned int x)
                                             { return r == 0 ? c : r == 1 ? 2u : 10 * r + x; }));
    };
    const SLIRRun kept = outputs("out r5\n");
    const SLIRRun propagated = outputs("out r2\n");
    ASSERT_TRUE(kept.ok && propagated.ok) << kept.error << propagated.error;
    EXPECT_NE("", CompareRuns(kept, propagated));
}

// Across blocks the copies stay for the pass (renaming removes those within one block).
TEST(CopyPropagation, CopiesAcrossBlocksOfOneFunction)
{
    const SRandomProgram program = Program("func 0:\n"
                                           "r5 = cp.imov -r2.yzwx\n"
                                           "f30 = cmp r0, r1\n"
                                           "if f30\n"
                                           "r6 = cp.iadd r5.xxyy, r1\n"
                                           "r7 = cs.iadd r5, r1\n"
                                           "out r6, r7\n"
                                           "endif\n",
                                           {0});
    const SHarnessResult result = RunPassHarness(kText, program, 1, CopyPropagationPass());
    EXPECT_TRUE(result.ok) << result.failure;
    EXPECT_NE(std::string::npos, result.after.find("cp.iadd -r2.yyzz, r1")) << result.after;
    EXPECT_NE(std::string::npos, result.after.find("cs.iadd r")) << result.after;
    EXPECT_EQ(std::string::npos, result.after.find("cs.iadd -r2")) << result.after;
}

// Negation and absolute value flip the sign bit of an F operand and take the two's complement of a
// D one: a modified move crosses into a reader only where both read their operands as one type.
// r1 = 1 (0x00000001) or 1.0 (0x3F800000) and r4 = 0 in every lane and component.
TEST(CopyPropagation, ModifiedMovesKeepTheirOperandType)
{
    struct STypeCase
    {
        const char* name;
        const char* before;
        const char* after;     // what the pass must leave
        uint32_t r1;
        uint32_t kept;         // word x of out r3 for `before`
        const char* crossed;   // the listing a type-blind propagation would make, or null
        uint32_t crossedValue; // its word x
    };
    const STypeCase cases[] = {
        // fmov -1 sets the sign bit: 0x80000001; iadd of it and 0 keeps it. Propagated, iadd would
        // negate 1 as an integer: 0xFFFFFFFF.
        {"a negating F move into a D reader", "r2 = cp.fmov -r1\nr3 = cp.iadd r2, r4\nout r3\n",
         "r2 = cp.fmov -r1\nr3 = cp.iadd r2, r4\nout r3\n", 1, 0x80000001u,
         "r2 = cp.fmov -r1\nr3 = cp.iadd -r1, r4\nout r3\n", 0xFFFFFFFFu},
        // imov -0x3F800000 = 0xC0800000 (-4.0); -4.0 + 0.0 = 0xC0800000. Propagated: -1.0 = 0xBF800000.
        {"a negating D move into an F reader", "r2 = cp.imov -r1\nr3 = cp.fadd r2, r4\nout r3\n",
         "r2 = cp.imov -r1\nr3 = cp.fadd r2, r4\nout r3\n", 0x3F800000u, 0xC0800000u,
         "r2 = cp.imov -r1\nr3 = cp.fadd -r1, r4\nout r3\n", 0xBF800000u},
        // cs.fmov |-1.0|: r1 = 0xBF800000 gives 0x3F800000; as a D operand |0xBF800000| = 0x40800000.
        {"an absolute F move into a channel-serial D reader", "r2 = cs.fmov |r1|\nr3 = cs.iadd r2, r4\nout r3\n",
         "r2 = cs.fmov |r1|\nr3 = cs.iadd r2, r4\nout r3\n", 0xBF800000u, 0x3F800000u,
         "r2 = cs.fmov |r1|\nr3 = cs.iadd |r1|, r4\nout r3\n", 0x40800000u},
        // One type on both sides: -1.0 + 0.0 either way.
        {"a negating F move into an F reader", "r2 = cp.fmov -r1\nr3 = cp.fadd r2, r4\nout r3\n",
         "r2 = cp.fmov -r1\nr3 = cp.fadd -r1, r4\nout r3\n", 0x3F800000u, 0xBF800000u, nullptr, 0},
        {"a negating D move into a channel-serial D reader", "r2 = cp.imov -r1\nr3 = cs.iadd r2, r4\nout r3\n",
         "r2 = cp.imov -r1\nr3 = cs.iadd -r1, r4\nout r3\n", 1, 0xFFFFFFFFu, nullptr, 0},
    };
    const auto x = [](const std::string& listing, uint32_t r1) -> SLIRWord
    {
        STestFunctionList made(kText, Program("func 0:\n" + listing, {0}));
        const SLIRRun run = RunLIR(*made.list, InputSetup(4, 5, [r1](unsigned int, unsigned int r, unsigned int)
                                                          { return r == 1 ? r1 : 0u; }));
        EXPECT_TRUE(run.ok) << run.error;
        return run.ok && !run.outputs.empty() && !run.outputs[0].empty() && !run.outputs[0][0].empty()
                   ? run.outputs[0][0][0]
                   : SLIRWord{};
    };
    for (const STypeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.after, Propagated(kText, SCase{c.name, c.before, c.after}));
        EXPECT_EQ((SLIRWord{c.kept, true}), x(c.before, c.r1));
        EXPECT_EQ((SLIRWord{c.kept, true}), x(c.after, c.r1));
        if (c.crossed != nullptr)
        {
            EXPECT_EQ((SLIRWord{c.crossedValue, true}), x(c.crossed, c.r1));
        }
    }
}

// A sample instruction takes no source modifiers: a negating or absolute move into its sources
// stays, a plain one propagates.
TEST(CopyPropagation, ModifiedMovesStayOutOfSampleInstructions)
{
    const struct
    {
        const char* move;
        bool propagates;
    } cases[] = {{"r2 = cp.fmov -r1\n", false}, {"r2 = cp.fmov |r1|\n", false}, {"r2 = cp.fmov r1\n", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.move);
        CBlockFixture f(kText, c.move);
        ASSERT_NE(nullptr, f.block);
        CGen4CPSampleInstruction* sample = nullptr;
        ASSERT_EQ(1u, CGen4CPSampleInstruction::Create(kerneltest::Platform(3), GEN4_CPIL_SAMPLE_L, 8, 1, sample));
        ASSERT_NE(nullptr, sample);
        ASSERT_NE(0u, sample->m_RegSourceCount);
        for (unsigned int s = 0; s < sample->m_SourceSlotCount; ++s)
        {
            sample->m_pSourceSlots[s] = 7;
        }
        const unsigned int operand = sample->RegSource(0);
        ASSERT_EQ(1u, sample->m_pSourceSize[operand]);
        sample->m_pSourceSlots[sample->m_pSourceFirstSlot[operand]] = 2;
        sample->m_pSwizzle[operand] = CGen4LIRInstruction::kIdentitySwizzle;
        for (unsigned int s = 0; s < sample->m_SourceSlotCount; ++s)
        {
            f.table->AddRegUseInstMapping(sample->m_pSourceSlots[s], sample);
        }
        f.block->SSACopyPropagation2(nullptr, sample, true, f.table, f.Set({}));
        const uint32_t read = sample->m_pSourceSlots[sample->m_pSourceFirstSlot[operand]];
        EXPECT_EQ(c.propagates ? 1u : 2u, read);
        EXPECT_FALSE(sample->GetSourceNegate(0));
        EXPECT_FALSE(sample->GetSourceAbsolute(0));
        for (unsigned int s = 0; s < sample->m_SourceSlotCount; ++s)
        {
            f.table->RemoveRegUseInstMapping(sample->m_pSourceSlots[s], sample);
        }
        CGen4CPSampleInstruction::Delete(sample);
    }
}

class CopyPropagationRuns : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(CopyPropagationRuns, GeneratedProgramsComputeTheSame)
{
    const uint32_t seed = GetParam();
    SRandomProgramOptions options;
    options.copies = true;
    const SRandomProgram program = MakeRandomProgram(seed, 1 + seed % 3, options);
    const SHarnessResult result = RunPassHarness(kText, program, seed, CopyPropagationPass());
    EXPECT_TRUE(result.ok) << result.failure;
}

INSTANTIATE_TEST_SUITE_P(Seeds, CopyPropagationRuns, ::testing::Range(1u, 41u));

// The generated programs give the pass work: most of them change.
TEST(CopyPropagation, GeneratedProgramsChange)
{
    unsigned int changed = 0;
    SRandomProgramOptions options;
    options.copies = true;
    for (uint32_t seed = 1; seed < 11; ++seed)
    {
        const SRandomProgram program = MakeRandomProgram(seed, 1 + seed % 3, options);
        const SHarnessResult result = RunPassHarness(kText, program, seed, CopyPropagationPass());
        changed += result.ok && result.before != result.after ? 1 : 0;
    }
    EXPECT_GE(changed, 5u);
}

} // namespace

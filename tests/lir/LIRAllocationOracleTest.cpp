// The two oracles of the register allocator's rounds on random programs: the independent checker on
// the colours of every select that coloured everything (no interfering pair shares a colour, fixed
// live ranges keep their numbers, every operand has consecutive registers), and the run of the
// allocated program (registers, spill code and scratch) against the program before allocation on the
// same inputs.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "tests/lir/support/AllocationRounds.h"
#include "tests/lir/support/InterferenceChecker.h"
#include "tests/lir/support/LIRInterpreter.h"
#include "tests/lir/support/RandomLIRProgram.h"
#include "tests/lir/support/RandomPressureProgram.h"
#include "tests/lir/support/RealFlowControl.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <tuple>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

const CLIRText kText(3);

SLIRRunSetup RunSetup(unsigned int fixed)
{
    return InputSetup(4, fixed, [](unsigned int channel, unsigned int reg, unsigned int c) {
        return (channel * 7u + reg * 3u + c * 5u) % 6u + 1u;
    });
}

// Checks one coloured select with the independent checker.
void CheckColours(const SSelectView& view, unsigned int fixed, unsigned int& checked)
{
    ++checked;
    const SInterferencePairs pairs = ComputeInterferencePairs(view.list);
    const auto colour = [&](uint32_t lr) { return view.colours.GetElement(lr); };
    EXPECT_EQ("", FindSharedPair(pairs.registers, colour));
    EXPECT_EQ("", FindSharedPair(pairs.flags, colour));
    EXPECT_EQ("", FindSplitOperand(view.list, colour));
    for (unsigned int i = 0; i < fixed; ++i)
    {
        EXPECT_EQ(i, view.colours.GetElement(i)) << "fixed live range " << i;
    }
}

struct SCase
{
    const char* name;
    SAllocationSettings settings;
    bool mustSpill;
    // The rounds may end in 2 from spill code at the largest budget, when all that select left
    // uncoloured is spill code's own registers (an instruction that needs more than the budget).
    bool mayGiveUp = false;
};

SAllocationSettings Settings(unsigned int maximum, unsigned int granule, unsigned int flags)
{
    SAllocationSettings s;
    s.maximumGrf = maximum;
    s.granule = granule;
    s.flagRegisters = flags;
    return s;
}

// The real families keep the return stack in fixed registers, as a decomposer does: the stack
// pointer and base take registers 4 and 5, fixed after the inputs, and the program's own registers
// from 4 up move two up (to 25 at most; flags from 30 stay).
constexpr unsigned int kStackPointer = SRandomProgram::kFixedRegisters;
constexpr unsigned int kFixedWithStack = SRandomProgram::kFixedRegisters + 2;

SRandomProgram WithFixedStack(const SRandomProgram& program)
{
    SRandomProgram moved = program;
    moved.listing.clear();
    const std::string& text = program.listing;
    for (size_t k = 0; k < text.size();)
    {
        const bool word =
            k > 0 && (std::isalnum(static_cast<unsigned char>(text[k - 1])) != 0 || text[k - 1] == '_');
        if (text[k] == 'r' && !word && k + 1 < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[k + 1])) != 0)
        {
            size_t end = k + 1;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0)
            {
                ++end;
            }
            const unsigned long n = std::stoul(text.substr(k + 1, end - k - 1));
            EXPECT_GT(24u, n) << "the programs leave registers 24 and up to the stack and the flags";
            moved.listing += 'r';
            moved.listing += std::to_string(n >= kStackPointer ? n + 2 : n);
            k = end;
            continue;
        }
        moved.listing += text[k++];
    }
    return moved;
}

SRealFlowOptions FixedStackFor(uint32_t core)
{
    SRealFlowOptions options = RealFlowFor(core);
    options.stackPointer = kStackPointer;
    options.stackBase = kStackPointer + 1;
    return options;
}

CGen4ShaderSymbolTable FixedStackSymbols()
{
    CGen4ShaderSymbolTable symbols;
    symbols.m_FixedRegisterCount = kFixedWithStack;
    symbols.m_VirtualRegisterCounter = SRandomProgram::kRegisterCount - kFixedWithStack;
    return symbols;
}

// Allocates a copy of the program under each setting and compares its run with the original's.
void AllocateAndCompare(const SRandomProgram& program, const CGen4ShaderSymbolTable& start, const SCase& c,
                        const SLIRRun& before, bool compare = true, unsigned int* rounds = nullptr,
                        uint32_t core = 3)
{
    SCOPED_TRACE(c.name);
    const CLIRText text(core);
    const SRealFlowOptions stack = FixedStackFor(core);
    SCoreFunctionList built(core, text, program, &stack);
    ASSERT_NE(nullptr, built.list);
    CGen4ShaderSymbolTable symbols = start;
    CGen4SSAMappingTable table;
    DriverThroughSSA(*built.list, table, symbols);
    built.list->m_Controls.Flags[1] = 7;
    SHullStage hull;
    const CShader* stage = built.list->m_pShader;
    built.list->m_pShader = hull.shader;
    unsigned int checked = 0;
    const SAllocationOutcome out = RunAllocationRounds(*built.list, *built.decomposer, symbols, c.settings,
                                                       [&](const SSelectView& view) {
                                                           CheckColours(view, start.m_FixedRegisterCount, checked);
                                                       });
    built.list->m_pShader = stage;
    if (c.mayGiveUp && out.status == RETVAL_FAILURE && out.failedStep == "spill code")
    {
        EXPECT_TRUE(out.spillFlag);
        EXPECT_EQ(0u, checked);
        return;
    }
    ASSERT_EQ(1u, out.status) << out.failedStep << "\n" << program.listing;
    EXPECT_EQ(1u, checked);
    if (rounds != nullptr)
    {
        *rounds = out.spillRounds;
    }

    if (c.mustSpill)
    {
        EXPECT_NE(0u, out.spillRounds);
    }
    const SLIRRun after = RunLIR(*built.list, RunSetup(SRandomProgram::kFixedRegisters));
    ASSERT_TRUE(after.ok) << after.error << "\n" << program.listing;
    if (compare)
    {
        EXPECT_EQ("", CompareRuns(before, after)) << program.listing;
    }
}

// Stand-in branches on core 3; the real flow-control and function families on cores 7 and 8 (nested
// ifs, loops left by breaks and continues, calls over the return stack in fixed registers). Every case
// runs on every core, the spilling ones too.
class RandomRounds : public ::testing::TestWithParam<std::tuple<uint32_t, uint32_t>>
{
};

TEST_P(RandomRounds, AllocatedProgramsPassBothOracles)
{
    const uint32_t core = std::get<0>(GetParam());
    const uint32_t seed = std::get<1>(GetParam());
    SRandomProgramOptions options;
    options.realFlow = core != 3;
    const SRandomProgram made = MakeRandomProgram(seed, 1 + seed % 3, options);
    const SRandomProgram program = core == 3 ? made : WithFixedStack(made);
    const CLIRText text(core);
    const SRealFlowOptions stack = FixedStackFor(core);
    SCoreFunctionList original(core, text, program, &stack);
    ASSERT_NE(nullptr, original.list);
    const SLIRRun before = RunLIR(*original.list, RunSetup(SRandomProgram::kFixedRegisters));
    ASSERT_TRUE(before.ok) << before.error;
    const SCase cases[] = {
        {"whole register file", Settings(128, 16, 2), false},
        {"twelve registers", Settings(12, 4, 2), false, true},
        {"twelve registers, one flag", Settings(12, 4, 1), false, true},
    };
    for (const SCase& c : cases)
    {
        AllocateAndCompare(program, core == 3 ? RandomProgramSymbols() : FixedStackSymbols(), c, before, true,
                           nullptr, core);
    }
}

INSTANTIATE_TEST_SUITE_P(StandInFlow, RandomRounds,
                         ::testing::Combine(::testing::Values(3u), ::testing::Range(1u, 81u)));
INSTANTIATE_TEST_SUITE_P(RealFlow, RandomRounds,
                         ::testing::Combine(::testing::Values(7u, 8u), ::testing::Range(1u, 201u)));

// More values, pairs and flags live at once than the budgets hold: every case spills, the tight one
// over several rounds.
class PressureRounds : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(PressureRounds, SpilledProgramsPassBothOracles)
{
    const uint32_t seed = GetParam();
    struct SShapeCase
    {
        SCase allocation;
        SPressureShape shape;
    };
    const SShapeCase cases[] = {
        {{"140 values with 128 registers", Settings(128, 16, 2), true}, {140, 3, 5, true}},
        {{"24 values with 16 registers", Settings(16, 16, 2), true, true}, {24, 2, 4, true}},
        {{"20 values with 16 registers, one flag", Settings(16, 16, 1), true, true}, {20, 1, 3, false}},
    };
    for (const SShapeCase& c : cases)
    {
        unsigned int rounds = 0;
        const SPressureProgram program = MakePressureProgram(seed, c.shape);
        STestFunctionList original(kText, program.program);
        const SLIRRun before = RunLIR(*original.list, RunSetup(SRandomProgram::kFixedRegisters));
        ASSERT_TRUE(before.ok) << before.error << "\n" << program.program.listing;
        AllocateAndCompare(program.program, PressureProgramSymbols(program), c.allocation, before, true, &rounds);
        if (!c.allocation.mayGiveUp)
        {
            // The shape is meant to spill over several rounds; one that stops doing so tests less.
            EXPECT_LE(2u, rounds);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PressureRounds, ::testing::Range(1u, 13u));

} // namespace

namespace
{

struct SRoundRun
{
    explicit SRoundRun(const std::string& listing) : program(Program("func 0:\n" + listing, {0})), built(kText, program)
    {
        symbols.m_FixedRegisterCount = SRandomProgram::kFixedRegisters;
        symbols.m_VirtualRegisterCounter = 64 - SRandomProgram::kFixedRegisters;
        DriverThroughSSA(*built.list, table, symbols);
    }
    SAllocationOutcome Run(const SAllocationSettings& settings, unsigned int& checked)
    {
        SHullStage hull;
        const CShader* stage = built.list->m_pShader;
        built.list->m_pShader = hull.shader;
        const SAllocationOutcome out = RunAllocationRounds(*built.list, built.decomposer, symbols, settings,
                                                           [&](const SSelectView& view) {
                                                               CheckColours(view, symbols.m_FixedRegisterCount, checked);
                                                           });
        built.list->m_pShader = stage;
        return out;
    }
    SRandomProgram program;
    STestFunctionList built;
    CGen4ShaderSymbolTable symbols;
    CGen4SSAMappingTable table;
};

// Three flags live at once and two flag registers: each round that leaves a flag uncoloured goes to
// spill code with its first budget, never a larger one, and the rounds end coloured.
TEST(AllocationRounds, FlagSpillsGoToSpillCodeAtOnce)
{
    const std::string listing = "r4 = movi 1\nf5 = cmp r0, r1\nf6 = cmp r1, r2\nf7 = cmp r2, r3\nr10 = mov r3\n"
                                "(f5) r10 = mov r4\n(!f6) r10 = mov r0\n(f7) r10 = mov r1\nout r10\n";
    STestFunctionList original(kText, Program("func 0:\n" + listing, {0}));
    const SLIRRun before = RunLIR(*original.list, RunSetup(SRandomProgram::kFixedRegisters));
    ASSERT_TRUE(before.ok) << before.error;
    SRoundRun run(listing);
    unsigned int checked = 0;
    const SAllocationOutcome out = run.Run(Settings(128, 16, 2), checked);
    ASSERT_EQ(1u, out.status) << out.failedStep;
    EXPECT_LE(1u, out.spillRounds);
    EXPECT_EQ(out.spillRounds + 1, out.budgets.size());
    for (unsigned int budget : out.budgets)
    {
        EXPECT_EQ(16u, budget);
    }
    EXPECT_FALSE(out.spillFlag);
    EXPECT_EQ(1u, checked);
    const SLIRRun after = RunLIR(*run.built.list, RunSetup(SRandomProgram::kFixedRegisters));
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ("", CompareRuns(before, after));
}

// A join that reads ten registers cannot be coloured in eight: once its sources are fills (never
// spilled again) the rounds end on 2 from spill code with the spill flag set, well before the cap.
TEST(AllocationRounds, AnInstructionWiderThanTheBudgetEndsTheRounds)
{
    std::string listing;
    std::string join = "r20:10 = join ";
    for (unsigned int k = 0; k < 10; ++k)
    {
        listing += "r";
        listing += std::to_string(4 + k);
        listing += " = add r";
        listing += std::to_string(k % 4);
        listing += ", r";
        listing += std::to_string((k + 1) % 4);
        listing += "\n";
        join += k == 0 ? "r" : ", r";
        join += std::to_string(4 + k);
    }
    listing += join;
    listing += "\nout r20\nout r29\n";
    SRoundRun run(listing);
    unsigned int checked = 0;
    SAllocationSettings settings = Settings(8, 8, 2);
    const SAllocationOutcome out = run.Run(settings, checked);
    EXPECT_EQ(2u, out.status);
    EXPECT_EQ("spill code", out.failedStep);
    EXPECT_TRUE(out.spillFlag);
    EXPECT_FALSE(out.capped);
    EXPECT_GT(settings.roundCap, out.spillRounds + 1);
    EXPECT_EQ(0u, checked);
}

} // namespace

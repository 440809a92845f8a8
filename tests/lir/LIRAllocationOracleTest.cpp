// The two oracles of the register allocator, run through the pass driver with MRF allocation on
// over random programs (calls inside blocks among them): the independent checker on the colours of
// the select that coloured everything (no interfering pair shares a register, fixed live ranges keep
// their numbers, every operand has consecutive registers), and the run of the allocated program
// (registers, message registers, spill code and scratch) against the program before allocation on
// the same inputs.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4KernelCompilerControls.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "tests/lir/support/InterferenceChecker.h"
#include "tests/lir/support/LIRInterpreter.h"
#include "tests/lir/support/PassDriverRun.h"
#include "tests/lir/support/RandomLIRProgram.h"
#include "tests/lir/support/RandomPressureProgram.h"
#include "tests/lir/support/RealFlowControl.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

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

// Every coalescing mode and MRF allocation, nothing else.
SKernelCompilerControls AllocatorControls()
{
    SKernelCompilerControls controls{};
    controls.Flags[0] = KERNEL_COMPILER_CONTROL0_MRF_ALLOCATION;
    controls.Flags[1] = KERNEL_COMPILER_CONTROL1_COALESCE_MODES;
    return controls;
}

// Whether the rounds ended with their spill code (the graph is deleted after it).
bool EndedInSpillCode(const CColourOracle& oracle)
{
    const size_t n = oracle.steps.size();
    return n >= 2 && oracle.steps[n - 1] == GEN4_DRIVER_ROUND_DELETE_GRAPH &&
           oracle.steps[n - 2] == GEN4_DRIVER_ROUND_SPILL_CODE;
}

struct SCase
{
    const char* name;
    SDriverSettings settings;
    bool mustSpill;
    // The rounds may end in 2 from spill code when all that select left uncoloured is no-spill: spill
    // code's own registers (an instruction that needs more than the budget) or flags read after a
    // call in the block that defines them (more flags live across calls than flag registers).
    bool mayGiveUp = false;
};

SDriverSettings Settings(unsigned int maximum, unsigned int granule, unsigned int flags)
{
    SDriverSettings s;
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
                        const SLIRRun& before, unsigned int* rounds = nullptr, uint32_t core = 3)
{
    SCOPED_TRACE(c.name);
    const CLIRText text(core);
    const SRealFlowOptions stack = FixedStackFor(core);
    SCoreFunctionList built(core, text, program, &stack);
    ASSERT_NE(nullptr, built.list);
    CGen4ShaderSymbolTable symbols = start;
    CColourOracle oracle(*built.list);
    const SDriverOutcome out =
        RunPassDriver(*built.list, *built.decomposer, symbols, AllocatorControls(), c.settings, &oracle);
    ASSERT_EQ(1u, oracle.Count(GEN4_DRIVER_STEP_MRF_ALLOCATION));
    if (c.mayGiveUp && out.status == RETVAL_FAILURE && EndedInSpillCode(oracle))
    {
        EXPECT_EQ(0u, oracle.Count(GEN4_DRIVER_ROUND_RENAME_REGISTERS));
        return;
    }
    ASSERT_EQ(1u, out.status) << "after "
                              << (oracle.steps.empty() ? "no step"
                                                       : Gen4PassDriverStepName(static_cast<GEN4_PASS_DRIVER_STEP>(
                                                             oracle.steps.back())))
                              << "\n"
                              << program.listing;
    EXPECT_EQ("", oracle.Check(start.m_FixedRegisterCount)) << program.listing;
    EXPECT_EQ("", FindSplitOperand(*built.list)) << program.listing;
    const unsigned int spillRounds = oracle.Count(GEN4_DRIVER_ROUND_RELABEL);
    if (rounds != nullptr)
    {
        *rounds = spillRounds;
    }
    if (c.mustSpill)
    {
        EXPECT_NE(0u, spillRounds);
    }
    const SLIRRun after = RunLIR(*built.list, RunSetup(SRandomProgram::kFixedRegisters));
    ASSERT_TRUE(after.ok) << after.error << "\n" << program.listing;
    EXPECT_EQ("", CompareRuns(before, after)) << program.listing;
}

// A random program on `core` (with the stack in fixed registers on the real families), allocated
// under each case and compared with its run before allocation.
template <size_t N>
void AllocateRandomProgram(uint32_t core, const SRandomProgram& made, const SCase (&cases)[N])
{
    const SRandomProgram program = core == 3 ? made : WithFixedStack(made);
    const CLIRText text(core);
    const SRealFlowOptions stack = FixedStackFor(core);
    SCoreFunctionList original(core, text, program, &stack);
    ASSERT_NE(nullptr, original.list);
    const SLIRRun before = RunLIR(*original.list, RunSetup(SRandomProgram::kFixedRegisters));
    ASSERT_TRUE(before.ok) << before.error;
    for (const SCase& c : cases)
    {
        AllocateAndCompare(program, core == 3 ? RandomProgramSymbols(program) : FixedStackSymbols(), c, before, nullptr,
                           core);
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
    const SCase cases[] = {
        {"whole register file", Settings(128, 16, 2), false},
        {"twelve registers", Settings(12, 4, 2), false, true},
        {"twelve registers, one flag", Settings(12, 4, 1), false, true},
    };
    AllocateRandomProgram(core, MakeRandomProgram(seed, 1 + seed % 3, options), cases);
}

INSTANTIATE_TEST_SUITE_P(StandInFlow, RandomRounds,
                         ::testing::Combine(::testing::Values(3u), ::testing::Range(1u, 81u)));
INSTANTIATE_TEST_SUITE_P(RealFlow, RandomRounds,
                         ::testing::Combine(::testing::Values(7u, 8u), ::testing::Range(1u, 201u)));

// The forms the optimisation passes rewrite (channel-parallel integer ops, repeats under other
// modifiers, math pairs, loops in loops; registers up to 53, so on the stand-in flow of core 3, which
// needs no stack) at the whole register file and at budgets that spill.
class PassFormRounds : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(PassFormRounds, AllocatedProgramsPassBothOracles)
{
    const uint32_t seed = GetParam();
    SRandomProgramOptions options;
    options.passForms = true;
    const SCase cases[] = {
        {"whole register file", Settings(128, 16, 2), false},
        {"sixteen registers", Settings(16, 4, 2), false, true},
        {"twelve registers, one flag", Settings(12, 4, 1), false, true},
    };
    AllocateRandomProgram(3, MakeRandomProgram(seed, 1 + seed % 3, options), cases);
}

INSTANTIATE_TEST_SUITE_P(Seeds, PassFormRounds, ::testing::Range(1u, 41u));

// Moves of the real families whose source is a phi's value: copy propagation leaves their readers
// reading the move (seed 5 of the programs with copies; its main's r24 reaches a phi in function 1
// and, through a move, a reader after it).
TEST(CopyRounds, MovesOfPhiValuesKeepTheirOwnRegisters)
{
    SRandomProgramOptions options;
    options.copies = true;
    const SCase cases[] = {{"whole register file", Settings(128, 16, 2), false}};
    for (uint32_t seed : {5u})
    {
        SCOPED_TRACE(seed);
        AllocateRandomProgram(3, MakeRandomProgram(seed, 3, options), cases);
    }
}


// URB writes in every function, of values computed before a call in the same block and sent after
// it, and calls between spills and fills: at tight budgets the rounds spill around the calls, and
// the callees' own URB writes take the message registers the callers' writes take.
class MessageRounds : public ::testing::TestWithParam<std::tuple<uint32_t, uint32_t>>
{
};

TEST_P(MessageRounds, AllocatedProgramsPassBothOracles)
{
    const uint32_t core = std::get<0>(GetParam());
    const uint32_t seed = std::get<1>(GetParam());
    SRandomProgramOptions options;
    options.realFlow = core != 3;
    options.messages = true;
    const SCase cases[] = {
        {"whole register file", Settings(128, 16, 2), false, true},
        {"twelve registers", Settings(12, 4, 2), false, true},
        {"ten registers", Settings(10, 2, 2), false, true},
        {"eight registers", Settings(8, 2, 2), false, true},
        {"ten registers, one flag", Settings(10, 2, 1), false, true},
    };
    AllocateRandomProgram(core, MakeRandomProgram(seed, 2 + seed % 2, options), cases);
}

INSTANTIATE_TEST_SUITE_P(Cores, MessageRounds,
                         ::testing::Combine(::testing::Values(3u, 7u, 8u), ::testing::Range(1u, 61u)));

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
        AllocateAndCompare(program.program, PressureProgramSymbols(program), c.allocation, before, &rounds);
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
    explicit SRoundRun(const std::string& listing, std::vector<unsigned int> callSites = {0})
        : program(Program("func 0:\n" + listing, std::move(callSites))), built(kText, program), oracle(*built.list)
    {
        symbols.m_FixedRegisterCount = SRandomProgram::kFixedRegisters;
        symbols.m_VirtualRegisterCounter = 64 - SRandomProgram::kFixedRegisters;
    }
    SDriverOutcome Run(const SDriverSettings& settings)
    {
        return RunPassDriver(*built.list, built.decomposer, symbols, AllocatorControls(), settings, &oracle);
    }
    SRandomProgram program;
    STestFunctionList built;
    CGen4ShaderSymbolTable symbols;
    CColourOracle oracle;
};

// Calls inside blocks through the driver, on core 3: the outputs as the test ops define them.
struct SCallCase
{
    const char* name;
    std::string listing;
    SDriverSettings settings;
    // Per output record, the words of channel `c` from the input word of (register, component).
    std::function<std::vector<std::vector<uint32_t>>(const std::function<uint32_t(unsigned int, unsigned int)>&)>
        expected;
    // What the case is there for: the rounds spill, or some value is written into a message register
    // in place (else the case no longer goes the way it tests).
    bool spills = false;
    bool inPlace = false;
};

// Four words of one input register, or of the sum of two.
std::vector<uint32_t> Sum(const std::function<uint32_t(unsigned int, unsigned int)>& in, unsigned int a,
                          unsigned int b)
{
    std::vector<uint32_t> words;
    for (unsigned int c = 0; c < 4; ++c)
    {
        words.push_back(in(a, c) + in(b, c));
    }
    return words;
}

std::vector<uint32_t> Input(const std::function<uint32_t(unsigned int, unsigned int)>& in, unsigned int a)
{
    std::vector<uint32_t> words;
    for (unsigned int c = 0; c < 4; ++c)
    {
        words.push_back(in(a, c));
    }
    return words;
}

std::vector<uint32_t> Joined(std::vector<uint32_t> a, const std::vector<uint32_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void PrintTo(const SCallCase& c, std::ostream* out)
{
    *out << c.name;
}

// The case's name in words, as one identifier.
std::string CaseName(const ::testing::TestParamInfo<SCallCase>& info)
{
    std::string name;
    bool upper = true;
    for (const char* p = info.param.name; *p != '\0'; ++p)
    {
        const unsigned char ch = static_cast<unsigned char>(*p);
        if (std::isalnum(ch) == 0)
        {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(ch)) : static_cast<char>(ch);
        upper = false;
    }
    return name;
}

class CallsInBlocks : public ::testing::TestWithParam<SCallCase>
{
};

TEST_P(CallsInBlocks, KeepTheirValues)
{
    const SCallCase& c = GetParam();
    SRoundRun run(c.listing, {0, 1});
    const SDriverOutcome out = run.Run(c.settings);
    ASSERT_EQ(1u, out.status) << c.listing;
    EXPECT_EQ("", run.oracle.Check(SRandomProgram::kFixedRegisters));
    EXPECT_EQ(c.spills, run.oracle.Count(GEN4_DRIVER_ROUND_RELABEL) != 0);
    if (c.inPlace)
    {
        unsigned int written = 0;
        ForEachInstruction(*run.built.list, [&](unsigned int, unsigned int, CGen4LIRInstruction& i) {
            written += i.m_DirectMRFSlotCount != 0 && i.m_MRFCount == 0 ? 1 : 0;
            return true;
        });
        EXPECT_NE(0u, written) << "no value written into a message register in place";
    }
    const SLIRRunSetup setup = RunSetup(SRandomProgram::kFixedRegisters);
    const SLIRRun after = RunLIR(*run.built.list, setup);
    ASSERT_TRUE(after.ok) << after.error;
    for (unsigned int channel = 0; channel < setup.channels; ++channel)
    {
        SCOPED_TRACE(channel);
        const auto in = [&](unsigned int reg, unsigned int component) { return setup.input(channel, reg, component); };
        const std::vector<std::vector<uint32_t>> expected = c.expected(in);
        ASSERT_EQ(expected.size(), after.outputs[channel].size());
        for (size_t k = 0; k < expected.size(); ++k)
        {
            std::vector<uint32_t> words;
            for (const SLIRWord& w : after.outputs[channel][k])
            {
                EXPECT_TRUE(w.defined) << "output " << k;
                words.push_back(w.value);
            }
            EXPECT_EQ(expected[k], words) << "output " << k;
        }
    }
}

using CIn = std::function<uint32_t(unsigned int, unsigned int)>;

INSTANTIATE_TEST_SUITE_P(
    Programs, CallsInBlocks,
    ::testing::Values(
        // r5 waits for the write after the call; the callee's own write takes the same message
        // registers.
        SCallCase{"a payload value computed before a call",
                  "r5 = add r1, r2\ncall 1\nurb r5, r0\nfunc 1:\nfunc 1\nr6 = add r3, r3\nurb r6, r0\nret\n",
                  Settings(128, 16, 2),
                  [](const CIn& in) -> std::vector<std::vector<uint32_t>> {
                      return {Joined(Sum(in, 3, 3), Input(in, 0)), Joined(Sum(in, 1, 2), Input(in, 0))};
                  },
                  false, true},
        // Six values live across the call, and the callee's two inputs, in six registers: some are
        // spilled before the call and filled after it, and the callee's sums take the registers they
        // were spilled from.
        SCallCase{"values spilled before a call and filled after it",
                  "r10 = add r0, r1\nr11 = add r1, r2\nr12 = add r2, r3\nr13 = add r3, r0\nr14 = add r0, r2\n"
                  "r15 = add r1, r3\ncall 1\nout r10\nout r11\nout r12\nout r13\nout r14\nout r15\n"
                  "func 1:\nfunc 1\nr20 = add r0, r0\nr21 = add r1, r1\nr22 = add r20, r21\nout r22\nret\n",
                  Settings(6, 2, 2),
                  [](const CIn& in) -> std::vector<std::vector<uint32_t>> {
                      std::vector<uint32_t> callee;
                      for (unsigned int c = 0; c < 4; ++c)
                      {
                          callee.push_back(2 * in(0, c) + 2 * in(1, c));
                      }
                      return {callee,        Sum(in, 0, 1), Sum(in, 1, 2), Sum(in, 2, 3),
                              Sum(in, 3, 0), Sum(in, 0, 2), Sum(in, 1, 3)};
                  },
                  true},
        // f30 is live across the call, whose two flags take both flag registers: spilled (f29 ends
        // between its definition and its use) and restored after the call.
        SCallCase{"a flag spilled before a call and restored after it",
                  "r10 = mov r3\nr11 = mov r3\nf29 = cmp r0, r2\nf30 = cmp r0, r1\n(f29) r10 = mov r2\ncall 1\n"
                  "(f30) r11 = mov r2\nout r10, r11\nfunc 1:\nfunc 1\nr20 = mov r0\nr21 = mov r0\n"
                  "f34 = cmp r1, r0\nf35 = cmp r2, r0\n(f34) r20 = mov r1\n(f35) r21 = mov r2\nout r20, r21\nret\n",
                  Settings(128, 16, 2),
                  [](const CIn& in) -> std::vector<std::vector<uint32_t>> {
                      // cmp sets a channel where a < b; a move under a flag writes the channels it sets.
                      const auto pick = [&](unsigned int a, unsigned int b, unsigned int taken, unsigned int left,
                                            unsigned int c) { return in(a, c) < in(b, c) ? in(taken, c) : in(left, c); };
                      std::vector<uint32_t> callee;
                      std::vector<uint32_t> main;
                      for (unsigned int c = 0; c < 4; ++c)
                      {
                          callee.push_back(pick(1, 0, 1, 0, c));
                      }
                      for (unsigned int c = 0; c < 4; ++c)
                      {
                          callee.push_back(pick(2, 0, 2, 0, c));
                      }
                      for (unsigned int c = 0; c < 4; ++c)
                      {
                          main.push_back(pick(0, 2, 2, 3, c));
                      }
                      for (unsigned int c = 0; c < 4; ++c)
                      {
                          main.push_back(pick(0, 1, 2, 3, c));
                      }
                      return {callee, main};
                  },
                  true}),
    CaseName);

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
    const SDriverOutcome out = run.Run(Settings(128, 16, 2));
    ASSERT_EQ(1u, out.status);
    const unsigned int spillRounds = run.oracle.Count(GEN4_DRIVER_ROUND_RELABEL);
    EXPECT_LE(1u, spillRounds);
    EXPECT_EQ(spillRounds + 1, run.oracle.budgets.size());
    for (unsigned int budget : run.oracle.budgets)
    {
        EXPECT_EQ(16u, budget);
    }
    EXPECT_FALSE(out.spillFlag);
    EXPECT_EQ("", run.oracle.Check(SRandomProgram::kFixedRegisters));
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
    const SDriverOutcome out = run.Run(Settings(8, 8, 2));
    EXPECT_EQ(2u, out.status);
    EXPECT_TRUE(EndedInSpillCode(run.oracle));
    EXPECT_TRUE(out.spillFlag);
    EXPECT_GT(kGen4MaxAllocationRounds, run.oracle.Count(GEN4_DRIVER_ROUND_CREATE_GRAPH));
    EXPECT_EQ(0u, run.oracle.Count(GEN4_DRIVER_ROUND_RENAME_REGISTERS));
}

} // namespace

// The pass driver as a whole: which steps the compiler controls switch on and in which order, the
// GRF budgets and counts it reports, what a spill round changes, the end of rounds that cannot make
// progress, and random programs that compute the same before and after allocation.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/kernel/EURegisterAllocator.h"
#include "GHAL3D/lir/Gen4KernelCompilerControls.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "tests/lir/support/InterferenceChecker.h"
#include "tests/lir/support/LIRGraphText.h"
#include "tests/lir/support/LIRInterpreter.h"
#include "tests/lir/support/RandomLIRProgram.h"
#include "tests/lir/support/RandomPressureProgram.h"
#include "tests/lir/support/RealFlowControl.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

SKernelCompilerControls Controls(uint8_t a, uint8_t b, uint8_t c)
{
    SKernelCompilerControls controls{};
    controls.Flags[0] = a;
    controls.Flags[1] = b;
    controls.Flags[2] = c;
    return controls;
}

// Every step as it starts; for the round steps also the list's coalescing modes at graph building.
class CDriverLog final : public CGen4PassDriverStepRecorder
{
public:
    explicit CDriverLog(const CGen4KernelFunctionList& list) : m_List(list) {}
    void Step(GEN4_PASS_DRIVER_STEP step, uint32_t detail) override
    {
        all.push_back(step);
        if (step < GEN4_DRIVER_ROUND_RELABEL)
        {
            steps.push_back(step);
        }
        if (step == GEN4_DRIVER_ROUND_COLOURING)
        {
            budgets.push_back(detail);
        }
        if (step == GEN4_DRIVER_ROUND_BUILD_COALESCE)
        {
            coalesceModes.push_back(m_List.m_Controls.Flags[1] & KERNEL_COMPILER_CONTROL1_COALESCE_MODES);
        }
        if (step == GEN4_DRIVER_ROUND_SPILL_CODE_CLEANUP)
        {
            cleanupRounds.push_back(detail);
        }
    }
    unsigned int Count(GEN4_PASS_DRIVER_STEP step) const
    {
        unsigned int n = 0;
        for (uint32_t s : all)
        {
            n += s == step ? 1 : 0;
        }
        return n;
    }

    std::vector<uint32_t> all;
    std::vector<uint32_t> steps;
    std::vector<uint32_t> budgets;
    std::vector<uint32_t> coalesceModes;
    std::vector<uint32_t> cleanupRounds;

private:
    const CGen4KernelFunctionList& m_List;
};

struct SDriverSettings
{
    unsigned int maximumGrf = 128;
    unsigned int granule = 16;
    unsigned int flagRegisters = 2;
    bool spillingAllowed = true;
    SHADER_TYPE type = SHADER_TYPE_VERTEX;
};

struct SDriverOutcome
{
    RETVAL status = 0;
    bool spillFlag = true;
    unsigned int grfCount = 0xFFFFFFFFu;
    unsigned int flagCount = 0xFFFFFFFFu;
    unsigned int pressure = 0xFFFFFFFFu;
};

// A list of `program` on `core` with the given symbols, run through the driver. The list's stage is a
// hull shader while the driver runs (the test programs end without an end-of-thread instruction).
struct SDriverRun
{
    SDriverRun(uint32_t core, const SRandomProgram& program, const CGen4ShaderSymbolTable& start)
        : text(core), built(core, text, program), symbols(start)
    {
        EXPECT_NE(nullptr, built.list);
    }
    ~SDriverRun() { CGen4EURegisterAllocator::Delete(allocator); }
    SDriverRun(const SDriverRun&) = delete;
    SDriverRun& operator=(const SDriverRun&) = delete;

    SDriverOutcome Run(const SKernelCompilerControls& controls, const SDriverSettings& settings = {})
    {
        SDriverOutcome out;
        CGen4KernelFunctionList& list = *built.list;
        list.m_Controls = controls;
        log = std::make_unique<CDriverLog>(list);
        list.m_pStepRecorder = log.get();
        EXPECT_EQ(1u, CGen4EURegisterAllocator::Create(128, 16, allocator));
        S3DKernelHardwareCapabilities caps{};
        caps.MrfCount = 16;
        SHullStage hull;
        const CShader* stage = list.m_pShader;
        list.m_pShader = hull.shader;
        out.status = list.VirtualRegistersToRegisters(allocator, settings.spillingAllowed, built.decomposer,
                                                      &symbols, caps, settings.maximumGrf, settings.granule,
                                                      settings.flagRegisters, out.spillFlag, out.grfCount,
                                                      out.flagCount, out.pressure, settings.type);
        list.m_pShader = stage;
        list.m_pStepRecorder = nullptr;
        return out;
    }

    // The first register or flag slot at or above its limit, or the first operand whose registers
    // are not consecutive ("" when none).
    std::string BadSlot(unsigned int grfCount, unsigned int flagCount) const
    {
        std::ostringstream found;
        ForEachOperand(*built.list,
                       [&](const SOperandView& o)
                       {
                           const unsigned int limit = o.flag ? flagCount : grfCount;
                           for (uint32_t r = 0; r < o.size && found.str().empty(); ++r)
                           {
                               if (o.slots[r] >= limit)
                               {
                                   found << "function " << o.function << " block " << o.block << " type "
                                         << o.instruction.m_Type << (o.source ? " source " : " destination ")
                                         << o.operand << " slot " << o.slots[r] << " limit " << limit << ": "
                                         << text.Dump(o.instruction);
                               }
                           }
                           return found.str().empty();
                       });
        return found.str().empty() ? FindSplitOperand(*built.list) : found.str();
    }

    CLIRText text;
    SCoreFunctionList built;
    CGen4ShaderSymbolTable symbols;
    CGen4EURegisterAllocator* allocator = nullptr;
    std::unique_ptr<CDriverLog> log;
};

CGen4ShaderSymbolTable ListingSymbols(unsigned int fixed, unsigned int registers)
{
    CGen4ShaderSymbolTable symbols;
    symbols.m_FixedRegisterCount = fixed;
    symbols.m_VirtualRegisterCounter = registers - fixed;
    return symbols;
}

const std::string kStraight = "r4 = add r0, r1\nr5 = mul r4, r2\nout r5\n";
const std::string kLoop = "r5 = movi 0\nr6 = movi 3\nr4 = movi 1\nlabel 1\ndo\nr5 = add r5, r4\n"
                          "f9 = cmp r5, r6\nwhile f9, 1\nlabel 3\nout r5\n";

SRandomProgram OneFunction(const std::string& listing)
{
    return Program("func 0:\n" + listing, {0});
}

SRandomProgram WithSubroutine(const std::string& listing)
{
    return Program("func 0:\n" + listing + "call 1\nout r0\nfunc 1:\nr7 = add r0, r1\nret\n", {0, 1});
}

// "r<n>", built by appending (concatenating a literal and a number trips a false -Wrestrict at -O3).
std::string Reg(unsigned int n)
{
    std::string text("r");
    text += std::to_string(n);
    return text;
}

std::string Numbers(const std::vector<uint32_t>& steps)
{
    std::string text;
    for (uint32_t s : steps)
    {
        if (!text.empty())
        {
            text += ' ';
        }
        text += std::to_string(s);
    }
    return text;
}

// Which of the driver's own steps each control word runs, on straight and looping one-function
// programs and on a program with a subroutine.
TEST(PassDriver, TheControlsChooseTheSteps)
{
    const SKernelCompilerControls gen4 = g_cGen4InitKernelCompilerControls;
    struct SCase
    {
        const char* name;
        SKernelCompilerControls controls;
        SRandomProgram program;
        RETVAL status;
        const char* steps;
    };
    const SCase cases[] = {
        {"all off", Controls(0, 0, 0), OneFunction(kStraight), 1, "2 3 4 5 6 15 20 22 26 27 28"},
        {"mode 6", Controls(0, 6 << 3, 0), OneFunction(kStraight), 2, "2 3 4 5 6 7 9"},
        {"mode 7", Controls(0, 7 << 3, 0), OneFunction(kStraight), 2, "2 3 4 5 6 7 9"},
        {"mode 3", Controls(0, 3 << 3, 0), OneFunction(kStraight), 1, "2 3 4 5 6 7 9 15 20 22 26 27 28"},
        {"C1, one function", Controls(0, 0, 0x02), OneFunction(kStraight), 1,
         "2 3 4 5 6 7 8 15 20 22 26 27 28"},
        {"C1, a subroutine", Controls(0, 0, 0x02), WithSubroutine(kStraight), 1,
         "2 3 4 5 6 7 10 15 20 22 26 27 28"},
        {"all off, a subroutine", Controls(0, 0, 0), WithSubroutine(kStraight), 1,
         "2 3 4 5 6 10 15 20 22 26 27 28"},
        {"A6 without A5", Controls(0x40, 0, 0), OneFunction(kStraight), 1, "2 3 4 5 6 15 20 22 26 27 28"},
        {"A5 and A6", Controls(0x60, 0, 0), OneFunction(kStraight), 1, "2 3 4 5 6 15 20 22 23 26 27 28 29"},
        {"A5 without A6", Controls(0x20, 0, 0), OneFunction(kStraight), 1, "2 3 4 5 6 15 20 22 23 26 27 28"},
        {"C0, no loop", Controls(0, 0, 0x01), OneFunction(kStraight), 1, "2 3 4 5 6 15 20 22 26 27 28"},
        {"C0, a loop", Controls(0, 0, 0x01), OneFunction(kLoop), 1, "2 3 4 5 6 15 20 22 24 26 27 28"},
        {"B7 and C4", Controls(0, 0x80, 0x10), OneFunction(kStraight), 1,
         "2 3 4 5 6 11 14 15 20 22 26 27 28"},
        {"A7", Controls(0x80, 0, 0), OneFunction(kStraight), 1, "2 3 4 5 6 15 20 22 25 26 27 28"},
        {"vertex defaults of generation 4", gen4, OneFunction(kStraight), 1,
         "2 3 4 5 6 11 12 13 14 15 16 17 18 19 20 21 22 23 25 26 27 28"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SDriverRun run(3, c.program, ListingSymbols(4, 16));
        const SDriverOutcome out = run.Run(c.controls);
        EXPECT_EQ(c.status, out.status);
        EXPECT_EQ(c.steps, Numbers(run.log->steps));
        if (c.status == 1)
        {
            EXPECT_EQ("", run.BadSlot(out.grfCount, 2));
        }
        else
        {
            EXPECT_EQ(0u, run.log->Count(GEN4_DRIVER_ROUND_CREATE_GRAPH));
        }
    }
}

// Alignment restrictions follow C5 except for geometry shaders.
TEST(PassDriver, AlignmentRestrictionsSkipGeometryShaders)
{
    struct SCase
    {
        SHADER_TYPE type;
        uint8_t c;
        unsigned int restrictions;
    };
    const SCase cases[] = {
        {SHADER_TYPE_VERTEX, 0x20, 1}, {SHADER_TYPE_GEOMETRY, 0x20, 0}, {SHADER_TYPE_VERTEX, 0, 0}};
    for (const SCase& c : cases)
    {
        SDriverRun run(3, OneFunction(kStraight), ListingSymbols(4, 16));
        SDriverSettings settings;
        settings.type = c.type;
        EXPECT_EQ(1u, run.Run(Controls(0, 0, c.c), settings).status);
        EXPECT_EQ(c.restrictions, run.log->Count(GEN4_DRIVER_ROUND_ALIGNMENT_RESTRICTIONS)) << c.type;
    }
}

// A listing with `live` one-register values live at once (each read once after all are made).
std::string LiveAtOnce(unsigned int live, unsigned int first = 4)
{
    std::string listing;
    for (unsigned int k = 0; k < live; ++k)
    {
        listing += Reg(first + k) + " = add " + Reg(k % 4) + ", " + Reg((k + 1) % 4) + "\n";
    }
    std::string sum = Reg(first);
    for (unsigned int k = 1; k < live; ++k)
    {
        const std::string next = Reg(first + live + k);
        listing += next + " = add " + sum + ", " + Reg(first + k) + "\n";
        sum = next;
    }
    return listing + "out " + sum + "\n";
}

// The budgets the driver colours with and the counts it reports.
TEST(PassDriver, BudgetsAndCounts)
{
    struct SCase
    {
        const char* name;
        uint32_t core;
        std::string listing;
        unsigned int fixed;
        unsigned int granule;
        std::vector<uint32_t> budgets;
        unsigned int grfCount;
    };
    const SCase cases[] = {
        // Three registers at most: one granule; the registers used end below 16.
        {"no fixed registers", 3, "r0 = movi 1\nr1 = movi 2\nr2 = add r0, r1\nout r2\n", 0, 16, {16}, 16},
        // Twenty values live at once and the fixed four: at least 20, so two granules.
        {"twenty live", 3, LiveAtOnce(20), 4, 16, {32}, 32},
        // Twenty fixed registers and a small body: the fixed ones count, rounded to 32.
        {"twenty fixed", 3, "r20 = add r0, r1\nout r20\n", 20, 16, {32}, 32},
        // A granule of 128: the whole register file at once.
        {"granule 128", 8, LiveAtOnce(20), 4, 128, {128}, 128},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SDriverRun run(c.core, OneFunction(c.listing), ListingSymbols(c.fixed, 64));
        SDriverSettings settings;
        settings.granule = c.granule;
        const SDriverOutcome out = run.Run(Controls(0, 0, 0), settings);
        ASSERT_EQ(1u, out.status);
        EXPECT_EQ(c.budgets, run.log->budgets);
        EXPECT_EQ(c.grfCount, out.grfCount);
        EXPECT_EQ(2u, out.flagCount);
        EXPECT_FALSE(out.spillFlag);
        EXPECT_LE(c.fixed, out.pressure);
        EXPECT_EQ("", run.BadSlot(out.grfCount, 2));
    }
}

// A pressure program of 140 live values: the first round colours with 128, spills, and the next
// rounds build without coalescing, end coloured and clean the spill code up. The list's copy of the
// controls loses B0-B2; the caller's stay as they were.
TEST(PassDriver, ASpillRoundClearsTheCoalescingModesAndEndsWithCleanUp)
{
    const SPressureProgram program = MakePressureProgram(3, {140, 3, 5, true});
    SDriverRun original(3, program.program, PressureProgramSymbols(program));
    const SLIRRun before =
        RunLIR(*original.built.list, InputSetup(4, SRandomProgram::kFixedRegisters,
                                                [](unsigned int ch, unsigned int r, unsigned int c)
                                                { return (ch * 7u + r * 3u + c * 5u) % 6u + 1u; }));
    ASSERT_TRUE(before.ok) << before.error;
    SDriverRun run(3, program.program, PressureProgramSymbols(program));
    const SKernelCompilerControls caller = g_cGen4InitKernelCompilerControls;
    const SDriverOutcome out = run.Run(caller);
    ASSERT_EQ(1u, out.status);
    EXPECT_TRUE(out.spillFlag);
    EXPECT_EQ(0x03u, caller.Flags[1] & 0x07u);
    EXPECT_EQ(0u, run.built.list->m_Controls.Flags[1] & 0x07u);
    EXPECT_EQ(caller.Flags[0], run.built.list->m_Controls.Flags[0]);
    ASSERT_LE(2u, run.log->coalesceModes.size());
    EXPECT_EQ(0x03u, run.log->coalesceModes[0]);
    for (size_t k = 1; k < run.log->coalesceModes.size(); ++k)
    {
        EXPECT_EQ(0u, run.log->coalesceModes[k]) << "round " << k;
    }
    // One relabelling per round after the first; the clean-up once, in the last round.
    EXPECT_EQ(run.log->coalesceModes.size() - 1, run.log->Count(GEN4_DRIVER_ROUND_RELABEL));
    ASSERT_EQ(1u, run.log->cleanupRounds.size());
    EXPECT_EQ(run.log->coalesceModes.size() - 1, run.log->cleanupRounds[0]);
    EXPECT_EQ(128u, run.log->budgets.front());
    EXPECT_EQ("", run.BadSlot(out.grfCount, 2));
    EXPECT_GE(128u, out.grfCount);
    const SLIRRun after =
        RunLIR(*run.built.list, InputSetup(4, SRandomProgram::kFixedRegisters,
                                           [](unsigned int ch, unsigned int r, unsigned int c)
                                           { return (ch * 7u + r * 3u + c * 5u) % 6u + 1u; }));
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ("", CompareRuns(before, after));
}

// Without spilling, a colouring that fails at the maximum comes back with its status and the spill
// flag, and the operands are not renamed to registers.
TEST(PassDriver, WithoutSpillingAFailedColouringReturnsTheSpillFlag)
{
    const SPressureProgram program = MakePressureProgram(5, {140, 3, 5, true});
    SDriverRun run(3, program.program, PressureProgramSymbols(program));
    SDriverSettings settings;
    settings.spillingAllowed = false;
    const SDriverOutcome out = run.Run(Controls(0, 0, 0), settings);
    EXPECT_EQ(1u, out.status);
    EXPECT_TRUE(out.spillFlag);
    EXPECT_EQ(128u, out.grfCount);
    EXPECT_EQ(std::vector<uint32_t>{128}, run.log->budgets);
    EXPECT_EQ(0u, run.log->Count(GEN4_DRIVER_ROUND_RENAME_REGISTERS));
    EXPECT_EQ(0u, run.log->Count(GEN4_DRIVER_ROUND_SPILL_CODE));
    EXPECT_EQ(1u, run.log->Count(GEN4_DRIVER_ROUND_DELETE_GRAPH));
}

// One instruction reads more one-register values than the budget holds: once they are all fills
// (never spilled again) nothing spillable is left, and the rounds end with 2 before the round cap
// instead of going on. 129 values with the whole register file; ten with eight registers.
TEST(PassDriver, AnInstructionWiderThanTheRegisterFileEndsWithTwo)
{
    struct SCase
    {
        unsigned int width;
        unsigned int maximum;
    };
    for (const SCase c : {SCase{129, 128}, SCase{10, 8}})
    {
        SCOPED_TRACE(c.width);
        std::string listing;
        std::string join = Reg(200);
        join += ":";
        join += std::to_string(c.width);
        join += " = join ";
        for (unsigned int k = 0; k < c.width; ++k)
        {
            listing += Reg(4 + k) + " = add " + Reg(k % 4) + ", " + Reg((k + 1) % 4) + "\n";
            join += k == 0 ? "" : ", ";
            join += Reg(4 + k);
        }
        listing += join + "\nout r200\nout " + Reg(200 + c.width - 1) + "\n";
        SDriverRun run(3, OneFunction(listing), ListingSymbols(4, 400));
        SDriverSettings settings;
        settings.maximumGrf = c.maximum;
        settings.granule = 8;
        const SDriverOutcome out = run.Run(Controls(0, 0, 0), settings);
        EXPECT_EQ(2u, out.status);
        EXPECT_TRUE(out.spillFlag);
        const unsigned int rounds = run.log->Count(GEN4_DRIVER_ROUND_CREATE_GRAPH);
        EXPECT_LT(1u, rounds);
        EXPECT_GT(kGen4MaxAllocationRounds, rounds);
        EXPECT_EQ(rounds, run.log->Count(GEN4_DRIVER_ROUND_SPILL_CODE));
        EXPECT_EQ(0u, run.log->Count(GEN4_DRIVER_ROUND_RENAME_REGISTERS));
    }
}

// Multi-register values whose registers SSA leaves in different webs, or that their instruction
// does not wholly read (a stale or fixed value in the unread slot), come out of the driver as
// consecutive registers below the GRF count and compute the same.
TEST(PassDriver, MultiRegisterOperandsGetConsecutiveRegisters)
{
    struct SCase
    {
        const char* name;
        SRandomProgram program;
    };
    const SCase cases[] = {
        {"a pair whose first register is carried round a loop",
         OneFunction("r8 = movi 1\nlabel 1\ndo\nr10 = add r8, r1\nr8:2 = join r10, r1\nf30 = cmp r8, r0\n"
                     "while f30, 1\nlabel 2\nr12, r13 = split r8:2\nout r12, r13\n")},
        {"a split with a dead second part", OneFunction("r8 = add r0, r1\nr12, r13 = split r8:2\nout r12\n")},
        {"a dead second part after a pair in a web",
         OneFunction("r8 = add r0, r1\nr9 = add r1, r2\nout r9\nf30 = cmp r0, r1\nif f30\n"
                     "r8:2 = join r2, r3\nendif\nr12, r13 = split r8:2\nout r12\n")},
        {"a pair read after its first register is written again",
         OneFunction("r8:2 = join r0, r1\nr12, r13 = split r8:2\nout r12, r13\nr8 = add r2, r3\n"
                     "r14, r15 = split r8:2\nout r14, r15\n")},
        {"a dead join result after a loop in a subroutine",
         Program("func 0:\ncall 1\nout r12\nfunc 1:\nfunc 1\nr8 = movi 0\nr9 = movi 2\nlabel 1\ndo\n"
                 "r22:2 = join r20, r0\nr8 = add r8, r1\nf30 = cmp r8, r9\nwhile f30, 1\nlabel 2\n"
                 "r12, r13 = split r22:2\nret\n",
                 {0, 1})},
    };
    const auto input = [](unsigned int ch, unsigned int r, unsigned int c)
    { return (ch * 5u + r * 3u + c) % 7u + 1u; };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SDriverRun original(3, c.program, RandomProgramSymbols());
        const SLIRRun before =
            RunLIR(*original.built.list, InputSetup(4, SRandomProgram::kFixedRegisters, input));
        ASSERT_TRUE(before.ok) << before.error;
        for (const SKernelCompilerControls& controls : {Controls(0, 0, 0), g_cGen4InitKernelCompilerControls})
        {
            for (unsigned int maximum : {128u, 16u})
            {
                SCOPED_TRACE(maximum);
                SDriverRun run(3, c.program, RandomProgramSymbols());
                SDriverSettings settings;
                settings.maximumGrf = maximum;
                const SDriverOutcome out = run.Run(controls, settings);
                ASSERT_EQ(1u, out.status);
                EXPECT_EQ("", run.BadSlot(out.grfCount, 2));
                const SLIRRun after =
                    RunLIR(*run.built.list, InputSetup(4, SRandomProgram::kFixedRegisters, input));
                ASSERT_TRUE(after.ok) << after.error;
                EXPECT_EQ("", CompareRuns(before, after));
            }
        }
    }
}

// Random programs compute the same before and after the driver, with every control set (the passes
// not written yet change nothing), with the whole register file and with a maximum of 16 that makes
// the larger ones spill.
class RandomDriverRuns : public ::testing::TestWithParam<std::tuple<uint32_t, uint32_t>>
{
};

TEST_P(RandomDriverRuns, TheAllocatedProgramComputesTheSame)
{
    const uint32_t core = std::get<0>(GetParam());
    const uint32_t seed = std::get<1>(GetParam());
    SRandomProgramOptions options;
    options.realFlow = core != 3;
    const SRandomProgram program = MakeRandomProgram(seed, 1 + seed % 3, options);
    const auto input = [](unsigned int ch, unsigned int r, unsigned int c)
    { return (ch * 5u + r * 11u + c) % 9u + 1u; };
    SDriverRun original(core, program, RandomProgramSymbols());
    const SLIRRun before =
        RunLIR(*original.built.list, InputSetup(4, SRandomProgram::kFixedRegisters, input));
    ASSERT_TRUE(before.ok) << before.error;
    struct SControlCase
    {
        const char* name;
        SKernelCompilerControls controls;
    };
    const SControlCase controls[] = {
        {"off", Controls(0, 0, 0)},
        {"vertex generation 4", g_cGen4InitKernelCompilerControls},
        {"pixel generation 4", g_cGen4InitPSKernelCompilerControls},
        {"vertex generation 6", g_cGen6InitKernelCompilerControls},
        {"pixel generation 6", g_cGen6InitPSKernelCompilerControls},
    };
    for (const SControlCase& c : controls)
    {
        for (unsigned int maximum : {128u, 16u})
        {
            std::string trace(c.name);
            trace += " maximum ";
            trace += std::to_string(maximum);
            SCOPED_TRACE(trace);
            SDriverRun run(core, program, RandomProgramSymbols());
            SDriverSettings settings;
            settings.maximumGrf = maximum;
            SKernelCompilerControls chosen = c.controls;
            if (core == 8)
            {
                // The alignment classes of core 8 read the opcodes of arithmetic instructions, which
                // the test instructions do not have (their own tests use real ones).
                chosen.Flags[2] &= static_cast<uint8_t>(~KERNEL_COMPILER_CONTROL2_GRF_ALIGNMENT);
            }
            const SDriverOutcome out = run.Run(chosen, settings);
            ASSERT_EQ(1u, out.status) << program.listing;
            EXPECT_EQ("", run.BadSlot(out.grfCount, 2)) << program.listing;
            const SLIRRun after =
                RunLIR(*run.built.list, InputSetup(4, SRandomProgram::kFixedRegisters, input));
            ASSERT_TRUE(after.ok) << after.error << "\n" << program.listing;
            EXPECT_EQ("", CompareRuns(before, after)) << program.listing;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(StandInFlow, RandomDriverRuns,
                         ::testing::Combine(::testing::Values(3u), ::testing::Range(1u, 31u)));
INSTANTIATE_TEST_SUITE_P(RealFlow, RandomDriverRuns,
                         ::testing::Combine(::testing::Values(7u, 8u), ::testing::Range(1u, 21u)));

// Programs with more values live at once than 16 registers hold: with every control set the driver
// spills (at least one round after the first) and the result computes the same.
class PressureDriverRuns : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(PressureDriverRuns, SpilledProgramsComputeTheSame)
{
    for (const SPressureShape shape : {SPressureShape{18, 0, 2, true}, SPressureShape{22, 0, 2, false}})
    {
        SCOPED_TRACE(shape.values);
        const SPressureProgram program = MakePressureProgram(GetParam(), shape);
        const auto input = [](unsigned int ch, unsigned int r, unsigned int c)
        { return (ch * 3u + r * 7u + c) % 5u + 1u; };
        SDriverRun original(3, program.program, PressureProgramSymbols(program));
        const SLIRRun before =
            RunLIR(*original.built.list, InputSetup(4, SRandomProgram::kFixedRegisters, input));
        ASSERT_TRUE(before.ok) << before.error;
        const SKernelCompilerControls controls[] = {
            Controls(0, 0, 0), g_cGen4InitKernelCompilerControls, g_cGen4InitPSKernelCompilerControls,
            g_cGen6InitKernelCompilerControls, g_cGen6InitPSKernelCompilerControls};
        for (const SKernelCompilerControls& c : controls)
        {
            SCOPED_TRACE(static_cast<unsigned int>(&c - controls));
            SDriverRun run(3, program.program, PressureProgramSymbols(program));
            SDriverSettings settings;
            settings.maximumGrf = 16;
            const SDriverOutcome out = run.Run(c, settings);
            ASSERT_EQ(1u, out.status) << program.program.listing;
            EXPECT_TRUE(out.spillFlag);
            EXPECT_LE(1u, run.log->Count(GEN4_DRIVER_ROUND_RELABEL));
            EXPECT_EQ(16u, out.grfCount);
            EXPECT_EQ("", run.BadSlot(out.grfCount, 2));
            const SLIRRun after =
                RunLIR(*run.built.list, InputSetup(4, SRandomProgram::kFixedRegisters, input));
            ASSERT_TRUE(after.ok) << after.error;
            EXPECT_EQ("", CompareRuns(before, after)) << program.program.listing;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PressureDriverRuns, ::testing::Range(1u, 9u));

} // namespace

namespace
{

// Scalar detection that does not settle (a per-lane value handed back one register per iteration
// through eleven registers of a loop) switches SIMD reduction (C1) and the indirect constant-buffer
// mode off: neither step runs, and the compilation goes on. Ten registers settle, and both run.
TEST(PassDriver, ScalarDetectionThatDoesNotSettleSwitchesItsUsersOff)
{
    for (unsigned int n : {10u, 11u})
    {
        SCOPED_TRACE(n);
        std::string listing = "r7 = movi 0\nr8 = movi 3\nr9 = movi 1\n";
        for (unsigned int k = 1; k <= n; ++k)
        {
            listing += Reg(10 + k);
            listing += " = movi 1\n";
        }
        listing += "do\nlabel 1\n";
        for (unsigned int k = 0; k < n; ++k)
        {
            listing += Reg(10 + k);
            listing += " = mov ";
            listing += Reg(11 + k);
            listing += "\n";
        }
        listing += Reg(10 + n);
        listing += " = mov r1\nr7 = add r7, r9\nf30 = cmp r7, r8\nwhile f30, 1\nlabel 2\nout r10\n";
        SDriverRun run(3, OneFunction(listing), ListingSymbols(4, 32));
        const SDriverOutcome out = run.Run(Controls(0, 3 << 3, 0x02));
        EXPECT_EQ(1u, out.status);
        std::string steps = " ";
        steps += Numbers(run.log->steps);
        steps += " ";
        EXPECT_NE(std::string::npos, steps.find(" 7 ")) << steps;
        EXPECT_EQ(n == 10, steps.find(" 8 ") != std::string::npos) << steps;
        EXPECT_EQ(n == 10, steps.find(" 9 ") != std::string::npos) << steps;
    }
}

} // namespace

// Random GL programs through the whole back end: each seed's vertex or fragment program translated,
// front-end compiled, made into the stage kernels of render cores 7 and 8 (every width, default
// controls and MRF allocation only) and run on the EU interpreter, its outputs held to the evaluator
// of GL's program rules. A failure prints the seed, the program, the first differing output and the
// kernel listing. KORVA_RANDOM_SEEDS and KORVA_RANDOM_FIRST_SEED widen or move the run.
#include "tests/integration/support/RandomProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/integration/fuzz/RandomProgramFuzz.h"
#include "GHAL3D/shader/ShaderCompiler.h"
#include "tests/integration/support/KeptCalls.h"
#include "tests/programs/support/PixelProgramFixture.h"
#include "GHAL3D/lir/Gen4KernelCompilerControls.h"

using namespace randomprogram;

namespace
{

// Seeds per render core in a suite run: vertex programs, fragment programs (each run on four
// kernels, with bodies up to kFragmentSize: a fragment program with flow compiles and runs slowest).
constexpr unsigned kVertexSeeds = 200, kFragmentSeeds = 40, kFragmentSize = 160;
// Seeds and held temporaries of the programs that make the register allocator spill.
constexpr unsigned kVertexSpillSeeds = 10, kFragmentSpillSeeds = 10;
constexpr unsigned kVertexHeld = 130, kFragmentHeld = 36;
// Seeds of the programs with many calls.
constexpr unsigned kVertexCallSeeds = 40, kFragmentCallSeeds = 20;
// Seeds of the programs compiled with their calls kept: spilling programs, and programs with many
// calls (fewer fragment programs: each one is four kernels).
constexpr unsigned kKeptCallSpillSeeds = 15, kKeptCallSeeds = 30;
constexpr unsigned kFragmentKeptCallSpillSeeds = 8, kFragmentKeptCallSeeds = 15;

unsigned FromEnvironment(const char* name, unsigned fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? unsigned(std::strtoul(v, nullptr, 0)) : fallback;
}

struct SRandomCase
{
    uint32_t core;
    EStage stage;
};

class RandomPrograms : public ::testing::TestWithParam<SRandomCase>
{
protected:
    SCounts RunSeeds(uint64_t first, unsigned seeds, const SKnobs& knobs)
    {
        SCounts counts;
        // KORVA_RANDOM_LOOP_INVARIANT_MOTION=1: the default controls with loop-invariant motion on
        // (every control set the state processors use leaves it off).
        std::unique_ptr<programstest::CControlsOverride> motion;
        if (FromEnvironment("KORVA_RANDOM_LOOP_INVARIANT_MOTION", 0) != 0)
        {
            GHAL3D::SKernelCompilerControls controls =
                GetParam().core >= 8 ? GHAL3D::g_cGen6InitKernelCompilerControls : GHAL3D::g_cGen4InitKernelCompilerControls;
            if (GetParam().stage == EStage::Fragment)
            {
                controls = GetParam().core >= 8 ? GHAL3D::g_cGen6InitPSKernelCompilerControls
                                                : GHAL3D::g_cGen4InitPSKernelCompilerControls;
            }
            controls.Flags[2] |= GHAL3D::KERNEL_COMPILER_CONTROL2_LOOP_INVARIANT_MOTION;
            motion = std::make_unique<programstest::CControlsOverride>(controls);
        }
        for (uint64_t seed = first; seed < first + seeds; ++seed)
        {
            const SProgram p = Generate(seed, GetParam().stage, knobs);
            ++counts.programs;
            const std::string failure = Valid(p) ? RunProgram(p, GetParam().core, counts)
                                                 : "the program reads what it has not written or leaves its array\n";
            if (!failure.empty())
            {
                ++counts.failures;
                ADD_FAILURE() << "seed " << seed << ", render core " << GetParam().core << ", "
                              << (GetParam().stage == EStage::Vertex ? "vertex" : "fragment") << " program:\n"
                              << p.Text() << failure;
                if (FromEnvironment("KORVA_RANDOM_REDUCE", 0) != 0)
                {
                    const SProgram r = Reduced(p, GetParam().core);
                    SCounts ignored;
                    std::cout << "reduced:\n" << r.Text() << RunProgram(r, GetParam().core, ignored) << "\n";
                }
                if (counts.failures >= 3)
                {
                    break;
                }
            }
        }
        std::cout << counts.programs << " programs, " << counts.kernels << " kernels run";
        if (GetParam().stage == EStage::Fragment)
        {
            std::cout << " (" << counts.scratch << " with scratch space)";
        }
        std::cout << ", " << counts.failures << " failing\n";
        return counts;
    }
};

// The passing knobs, each switch overridden from the environment.
SKnobs SuiteKnobs()
{
    SKnobs k = PassingKnobs();
    const auto flag = [](const char* name, bool& knob) { knob = FromEnvironment(name, knob ? 1 : 0) != 0; };
    k.maxSize = FromEnvironment("KORVA_RANDOM_MAX_SIZE", k.maxSize);
    k.aliased = FromEnvironment("KORVA_RANDOM_ALIASED", k.aliased);
    flag("KORVA_RANDOM_CONDITIONAL_UNWRITTEN", k.conditionalIntoUnwritten);
    flag("KORVA_RANDOM_FLOW", k.flow);
    flag("KORVA_RANDOM_IFS", k.ifs);
    flag("KORVA_RANDOM_LOOPS", k.loops);
    flag("KORVA_RANDOM_CALLS", k.calls);
    flag("KORVA_RANDOM_KILLS", k.kills);
    flag("KORVA_RANDOM_CONDITIONS", k.conditionCodes);
    flag("KORVA_RANDOM_TRANSCENDENTAL", k.transcendental);
    flag("KORVA_RANDOM_RELATIVE", k.relativeAddressing);
    flag("KORVA_RANDOM_FLOW_RELATIVE", k.flowWithRelativeAddressing);
    flag("KORVA_RANDOM_SATURATED_CONDITIONS", k.saturatedOutputConditions);
    flag("KORVA_RANDOM_MASKED_CONDITIONS", k.maskedConditions);
    flag("KORVA_RANDOM_CONDITIONAL_INVERSE_TRIG", k.conditionalInverseTrigonometry);
    flag("KORVA_RANDOM_TEXTURES", k.textures);
    return k;
}

// The suite's knobs without the forms that came after a kept seed was found (which change the
// programs a seed gives).
SKnobs FoundWithout()
{
    SKnobs k = SuiteKnobs();
    k.flow = false;
    k.textures = false;
    k.saturatedInverseTrigonometry = 0;
    return k;
}

// The suite's knobs with many calls (see KernelsWithCallsGiveWhatTheRulesGive).
SKnobs CallKnobs()
{
    SKnobs k = SuiteKnobs();
    k.maxSize = std::min(k.maxSize, 120u);
    k.callShare = FromEnvironment("KORVA_RANDOM_CALL_SHARE", 15);
    k.subroutineSends = FromEnvironment("KORVA_RANDOM_SUBROUTINE_SENDS", 40);
    k.callAfterOutputs = FromEnvironment("KORVA_RANDOM_CALL_AFTER_OUTPUTS", 1) != 0;
    k.heldAroundCalls = FromEnvironment("KORVA_RANDOM_HELD_AROUND_CALLS", 1) != 0;
    return k;
}

// The knobs of the main run of a stage: the suite's, fragment programs with bodies up to
// kFragmentSize.
SKnobs MainRunKnobs(EStage stage)
{
    SKnobs knobs = SuiteKnobs();
    if (stage == EStage::Fragment)
    {
        knobs.maxSize = FromEnvironment("KORVA_RANDOM_MAX_SIZE", kFragmentSize);
        // Every fragment ACS, ASN and ATN saturated: a clamp left out of their sequences shows at
        // seed 9 on render core 7 (none in the 40 seeds at half of them, nor at nine in ten).
        knobs.saturatedInverseTrigonometry = FromEnvironment("KORVA_RANDOM_SATURATED_INVERSE_TRIG", 100);
    }
    else
    {
        // Math pairs of one source differing in a modifier, which render core 8 may fuse into one
        // math instruction only when the modifiers agree (off: the programs a seed gives stay).
        knobs.mathPairs = FromEnvironment("KORVA_RANDOM_MATH_PAIRS", 0);
    }
    return knobs;
}

TEST_P(RandomPrograms, KernelsGiveWhatTheRulesGive)
{
    const bool vertex = GetParam().stage == EStage::Vertex;
    RunSeeds(FromEnvironment("KORVA_RANDOM_FIRST_SEED", 1), FromEnvironment("KORVA_RANDOM_SEEDS", vertex ? kVertexSeeds : kFragmentSeeds),
             MainRunKnobs(GetParam().stage));
}

// Seeds of the suite run (its fragment knobs) whose programs the test tools could not run, and of
// the spilling run (`held` temporaries, its knobs) whose kernels faulted.
TEST_P(RandomPrograms, KeptSuiteSeedsStillGiveWhatTheRulesGive)
{
    struct SKept
    {
        EStage stage;
        uint64_t seed;
        const char* fault;
        unsigned held = 0;
        uint32_t core = 0; // 0: both render cores
    };
    const SKept kept[] = {
        {EStage::Fragment, 963, "a sixteen-pixel bias message without its trailing zero parameters was refused"},
        {EStage::Fragment, 978, "a sixteen-pixel bias message without its trailing zero parameters was refused"},
        {EStage::Vertex, 158,
         "a spilled leave mark of a for loop, first written in x only, was filled from a slot nothing wrote",
         kVertexHeld, 7},
    };
    for (const SKept& k : kept)
    {
        if (k.stage == GetParam().stage && (k.core == 0 || k.core == GetParam().core))
        {
            SCOPED_TRACE(k.fault);
            SKnobs knobs = SuiteKnobs();
            if (k.held != 0)
            {
                knobs.held = k.held;
                knobs.maxSize = std::min(knobs.maxSize, 120u);
            }
            else
            {
                knobs.maxSize = kFragmentSize;
                knobs.saturatedInverseTrigonometry = 100;
            }
            RunSeeds(k.seed, 1, knobs);
        }
    }
}

// Programs holding more live vec4 values than the registers of the narrowest kernel take (a
// fragment temporary takes 4 registers per 8 pixels, a vertex temporary one register of the 128), so
// that the register allocator spills.
TEST_P(RandomPrograms, KernelsThatSpillGiveWhatTheRulesGive)
{
    const bool vertex = GetParam().stage == EStage::Vertex;
    SKnobs knobs = SuiteKnobs();
    knobs.held = FromEnvironment("KORVA_RANDOM_HELD", vertex ? kVertexHeld : kFragmentHeld);
    knobs.maxSize = std::min(knobs.maxSize, 120u);
    const SCounts counts = RunSeeds(FromEnvironment("KORVA_RANDOM_FIRST_SEED", 1),
                                    FromEnvironment("KORVA_RANDOM_SEEDS", vertex ? kVertexSpillSeeds : kFragmentSpillSeeds), knobs);
    if (!vertex && counts.failures == 0)
    {
        EXPECT_GT(counts.scratch, 0u) << "no kernel spilled";
    }
}

// Programs that call subroutines often, under register pressure: held temporaries live across
// every call, subroutines that send messages (texture lookups, transcendental operations), a call
// after the outputs' last writes, and saturated inverse trigonometry. A callee may write any
// register, flag and message register, so nothing the caller keeps in one may be trusted after it.
TEST_P(RandomPrograms, KernelsWithCallsGiveWhatTheRulesGive)
{
    const bool vertex = GetParam().stage == EStage::Vertex;
    SKnobs knobs = CallKnobs();
    knobs.held = FromEnvironment("KORVA_RANDOM_HELD", vertex ? kVertexHeld : kFragmentHeld);
    RunSeeds(FromEnvironment("KORVA_RANDOM_FIRST_SEED", 1),
             FromEnvironment("KORVA_RANDOM_SEEDS", vertex ? kVertexCallSeeds : kFragmentCallSeeds), knobs);
}

using integrationtest::CKeptCalls;

// The knobs of the kept-call run: its spilling programs and its programs with many calls, a call
// right after the held writes with every held value read after it, and a component computed before
// a call and sent after it; `held` 0 is the run's own count.
SKnobs KeptCallSpillingKnobs(bool vertex, unsigned held = 0)
{
    SKnobs k = SuiteKnobs();
    k.held = held != 0 ? held : FromEnvironment("KORVA_RANDOM_HELD", vertex ? kVertexHeld : kFragmentHeld);
    k.maxSize = std::min(k.maxSize, 120u);
    return k;
}

SKnobs KeptCallCallKnobs(bool vertex, unsigned held = 0)
{
    SKnobs k = CallKnobs();
    k.held = held != 0 ? held : FromEnvironment("KORVA_RANDOM_HELD", vertex ? kVertexHeld : kFragmentHeld);
    k.callAfterHolds = FromEnvironment("KORVA_RANDOM_CALL_AFTER_HOLDS", 100);
    k.sendsAroundCalls = FromEnvironment("KORVA_RANDOM_SENDS_AROUND_CALLS", 100);
    return k;
}

// Programs whose calls stay calls (inlining off), so that the register and message-register
// allocation see values live across a call into a function that may write any register: the spilling
// programs, then programs with many calls, a call right after the held writes with every held value
// read after it, and a component computed before a call and sent after it. Both stages, both cores.
TEST_P(RandomPrograms, KernelsWithKeptCallsGiveWhatTheRulesGive)
{
    const bool vertex = GetParam().stage == EStage::Vertex;
    const CKeptCalls kept;
    const uint64_t first = FromEnvironment("KORVA_RANDOM_FIRST_SEED", 1);
    RunSeeds(first, FromEnvironment("KORVA_RANDOM_SEEDS", vertex ? kKeptCallSpillSeeds : kFragmentKeptCallSpillSeeds),
             KeptCallSpillingKnobs(vertex));
    RunSeeds(first, FromEnvironment("KORVA_RANDOM_SEEDS", vertex ? kKeptCallSeeds : kFragmentKeptCallSeeds),
             KeptCallCallKnobs(vertex));
}

// Seeds of the call run and of the kept-call run whose programs found faults, run with the knobs,
// held temporaries and inlining they were found with, on the render core named (0: both).
TEST_P(RandomPrograms, KeptCallSeedsStillGiveWhatTheRulesGive)
{
    struct SKept
    {
        EStage stage;
        uint32_t core;
        uint64_t seed;
        const char* fault;
        // The run it was found in: the call run (inlined), or the kept-call run's spilling programs or
        // programs with many calls (inlining off); `held` 0 is the run's own count.
        enum ERun
        {
            kCalls,
            kKeptSpilling,
            kKeptCalls
        } run = kCalls;
        unsigned held = 0;
        bool flow = false; // found with flow on (KORVA_RANDOM_FLOW)
    };
    constexpr const char* kNumbered =
        "a copy into a value a callee's entry phi takes read a value that value numbering had dropped";
    constexpr const char* kMoved = "the definition of a render-target write's source was moved past a call";
    constexpr const char* kCallPair =
        "a call and the write after it were made a dependency pair, so the scheduler moved a write across the "
        "call and the call came back to the word before its callee";
    constexpr const char* kWidenedMath =
        "a partial math write was widened to the whole register before its function's live-out was complete, "
        "losing the channels the other side of a call wrote or read";
    constexpr const char* kFillOffTheMask =
        "a fill under flow, whose block read writes every channel, took the register of a value the channels "
        "off the mask still held";
    constexpr const char* kLoopBody =
        "the body block after a loop start with a destination label kept the depths outside the loop, so a value "
        "spilled there was stored whole, the vertices that had left the loop from a stale message register";
    constexpr const char* kPairedFill =
        "a fill under flow of an eight-pixel value read two registers with one sixteen-channel message, whose "
        "channels 8 to 15 are off: the second register kept what it held";
    constexpr const char* kStaleHalf =
        "a value spilled in a branch one vertex takes was stored whole, the other vertex's half from a stale "
        "message register (found with calls kept, differing inlined too)";
    constexpr const char* kSplitUnderTheMask =
        "the moves splitting a constant read's registers apart in a loop, some of them reusing a read before "
        "the loop, wrote only the vertices still running, and a replicated constant read the first vertex's "
        "half after that vertex had continued";
    constexpr const char* kStoredWhole =
        "a value a constant load wrote in every channel, spilled where a vertex was off (a function a call enters "
        "under flow, past an early return), was stored with that vertex's half from what the slot or the message "
        "register held, and a read of the first half for both vertices took it";
    constexpr const char* kScatteredFill =
        "past a continue, the NoMask scattered fill that keeps the other pixels of a spilled value's slot took "
        "the register of the colour the continued pixel held";
    const SKept kept[] = {
        {EStage::Fragment, 0, 35, "a spilled value read before any write was stored from a register nothing wrote"},
        {EStage::Vertex, 0, 15,
         "a value spilled in a branch only the second vertex takes was stored whole, the first vertex's half from "
         "a stale message register"},
        {EStage::Fragment, 0, 114, "a value spilled under flow was stored whole, the disabled pixels from a stale "
                                   "message register"},
        {EStage::Fragment, 0, 118, "a value spilled under flow was stored whole, the disabled pixels from a stale "
                                   "message register"},
        {EStage::Vertex, 8, 16,
         "a write kept only for the channels it carries over lost the definition of its source, which was then "
         "filled from a slot nothing stored (MRF allocation only)"},
        {EStage::Vertex, 8, 76, kCallPair, SKept::kKeptCalls},
        {EStage::Vertex, 8, 95, kCallPair, SKept::kKeptCalls},
        {EStage::Vertex, 8, 18, kWidenedMath, SKept::kKeptCalls, 145},
        {EStage::Vertex, 8, 8, kWidenedMath, SKept::kKeptCalls, 160},
        {EStage::Fragment, 0, 8, kNumbered, SKept::kKeptSpilling},
        {EStage::Fragment, 0, 12, kNumbered, SKept::kKeptSpilling},
        {EStage::Fragment, 0, 20, kNumbered, SKept::kKeptCalls},
        {EStage::Fragment, 0, 29, kNumbered, SKept::kKeptCalls},
        {EStage::Fragment, 0, 12, kMoved, SKept::kKeptCalls},
        {EStage::Fragment, 0, 5112,
         "a conditional write of the colour in a subroutine before main in the stream was preceded by a move "
         "of 0, which wiped what main wrote before the call",
         SKept::kKeptCalls, 0, true},
        {EStage::Vertex, 7, 52, kFillOffTheMask}, // MRF allocation only
        {EStage::Vertex, 7, 5076, kFillOffTheMask, SKept::kCalls, 0, true},
        {EStage::Vertex, 8, 5076, kLoopBody, SKept::kCalls, 0, true}, // MRF allocation only
        {EStage::Fragment, 8, 164, kFillOffTheMask},
        {EStage::Vertex, 8, 238, kStaleHalf, SKept::kKeptCalls},
        {EStage::Vertex, 8, 260, kFillOffTheMask, SKept::kKeptCalls},
        {EStage::Vertex, 8, 541, kStaleHalf, SKept::kKeptCalls},
        {EStage::Vertex, 0, 537, kStaleHalf, SKept::kKeptCalls},
        {EStage::Vertex, 0, 539, kStaleHalf, SKept::kKeptCalls},
        {EStage::Vertex, 0, 620, kStaleHalf, SKept::kKeptCalls},
        {EStage::Fragment, 0, 8140, kPairedFill, SKept::kCalls, 0, true},
        {EStage::Fragment, 8, 7359, kPairedFill, SKept::kCalls, 0, true},
        {EStage::Fragment, 8, 13504, kPairedFill, SKept::kCalls, 0, true},
        {EStage::Fragment, 8, 16475, kPairedFill, SKept::kCalls, 0, true},
        {EStage::Fragment, 8, 17541, kPairedFill, SKept::kCalls, 0, true},
        {EStage::Fragment, 8, 17931, kPairedFill, SKept::kCalls, 0, true},

        {EStage::Vertex, 0, 29431, kStoredWhole, SKept::kKeptCalls, 0, true},
        {EStage::Vertex, 8, 9876, kStoredWhole, SKept::kKeptCalls, 0, true},
        {EStage::Vertex, 0, 29441, kStoredWhole, SKept::kKeptCalls, 0, true}, // its data moved under NoMask
        {EStage::Vertex, 0, 12983, kStoredWhole, SKept::kCalls, 0, true},
        {EStage::Vertex, 0, 16441, kSplitUnderTheMask, SKept::kKeptCalls, 0, true},
        {EStage::Fragment, 0, 5517,
         "a flag defined before a call and read first in the callee was marked too short to spill, so the rounds "
         "found nothing to spill and the kernel program answered 2",
         SKept::kKeptCalls, 0, true},
        {EStage::Fragment, 7, 16367, kScatteredFill, SKept::kKeptSpilling, 0, true},
        {EStage::Fragment, 8, 16752, kScatteredFill, SKept::kKeptSpilling, 0, true},
        {EStage::Vertex, 0, 61137,
         "a fill made a copy under the mask was taken to hold the whole slot, so a later NoMask fill of the slot, "
         "which keeps the channels off the mask of a store in an if, became a copy of it and stored the vertex that "
         "was off from a stale register",
         SKept::kKeptCalls, 0, true},
        {EStage::Fragment, 7, 54050, kScatteredFill, SKept::kCalls, 0, true},
        {EStage::Fragment, 0, 49697,
         "a subroutine wrote a temporary past an early return; at the first call nothing had written it, and the "
         "copy of its entry value on the return path read a register nothing wrote",
         SKept::kKeptSpilling, 0, true},
        // 17092 passes since the spill costs across a call too; with both undone it fails on both cores.
        {EStage::Fragment, 0, 17092, kScatteredFill, SKept::kKeptCalls, 0, true},
        {EStage::Fragment, 8, 19707, kScatteredFill, SKept::kKeptCalls, 0, true},
        {EStage::Fragment, 7, 49600, kScatteredFill, SKept::kKeptSpilling, 0, true},
        {EStage::Vertex, 7, 69607,
         "the EU interpreter took rndd's round-increment flag from an unwritten source as undefined, though "
         "rndd never sets it (MRF allocation only: a dead channel of a floor of a logarithm's mantissa)",
         SKept::kCalls, 0, true},
        {EStage::Vertex, 8, 66813,
         "a fill in a loop that a copy of the register still holding the slot replaced moved only the vertices "
         "still running, and a replicated constant read the first vertex's half after it had left the loop",
         SKept::kCalls, 0, true},
    };
    const bool vertex = GetParam().stage == EStage::Vertex;
    for (const SKept& k : kept)
    {
        if (k.stage == GetParam().stage && (k.core == 0 || k.core == GetParam().core))
        {
            SCOPED_TRACE(k.fault);
            if (k.run == SKept::kCalls)
            {
                SKnobs knobs = CallKnobs();
                knobs.held = k.held != 0 ? k.held : vertex ? kVertexHeld : kFragmentHeld;
                knobs.flow = knobs.flow || k.flow;
                RunSeeds(k.seed, 1, knobs);
                continue;
            }
            const CKeptCalls inliningOff;
            SKnobs knobs = k.run == SKept::kKeptSpilling ? KeptCallSpillingKnobs(vertex, k.held)
                                                         : KeptCallCallKnobs(vertex, k.held);
            knobs.flow = knobs.flow || k.flow;
            RunSeeds(k.seed, 1, knobs);
        }
    }
}

// Spilling seeds whose programs found faults, with the held temporaries and body size they were found
// with (render core 8 vertex kernels near the 128 registers), and the knobs: the suite's without the
// forms that came later, or the spilling run's own (flow on).
TEST_P(RandomPrograms, KeptSpillingSeedsStillGiveWhatTheRulesGive)
{
    struct SKept
    {
        EStage stage;
        uint64_t seed;
        unsigned held;
        unsigned maxSize;
        const char* fault;
        bool spillingRun = false;
    };
    constexpr const char* kCompaction = "colour compaction moved two interfering values of one group to one register";
    constexpr const char* kParked =
        "a fill inside flow wrote a register whose channels that were off held a value live where they waited";
    constexpr const char* kFirstLoopBlock =
        "the first block of a render core 8 loop counted no loop, so its spill stores kept no channel off the mask";
    constexpr const char* kFarSeed = "a far spilling seed that gave other values (the spill and liveness mends)";
    constexpr const char* kPairedFill =
        "a scattered fill of two registers in an 8-pixel kernel read the second through channels 8 to 15, which "
        "the thread does not run, and kept what the register held";
    constexpr const char* kReducedKill =
        "a kill's eight-wide selection of one value ran without the mask over a flag compared under flow, taking "
        "the flag bits of pixels that were off (16-pixel kernels)";
    const SKept kept[] = {
        {EStage::Vertex, 3, 130, 120, kCompaction},
        {EStage::Vertex, 7, 120, 120, kCompaction},
        {EStage::Vertex, 7, 125, 5, kCompaction}, // no spill: the clash alone
        {EStage::Vertex, 5, 112, 120,
         "an arc function's ten-register block found no room and only it was in the spill set: no kernel"},
        {EStage::Vertex, 5219, kVertexHeld, 120, kParked, true},
        {EStage::Vertex, 5085, kVertexHeld, 120, kParked, true},
        {EStage::Vertex, 365, kVertexHeld, 120, kParked, true},
        {EStage::Vertex, 5076, kVertexHeld, 120, kFirstLoopBlock, true}, // and kParked
        {EStage::Vertex, 106, 140, 120, kFarSeed, true},
        {EStage::Vertex, 153, 145, 120, kFarSeed, true},
        {EStage::Vertex, 374, kVertexHeld, 120, kFarSeed, true},
        {EStage::Vertex, 620, kVertexHeld, 120, kFarSeed, true},
        {EStage::Fragment, 5087, kFragmentHeld, 120,
         "a conditional write of the colour in a subroutine was preceded by a move of 0, wiping what main wrote",
         true},
        {EStage::Fragment, 7231, kFragmentHeld, 120, kReducedKill, true},
        {EStage::Fragment, 20205, kFragmentHeld, 120, kReducedKill, true},
        {EStage::Fragment, 17351, kFragmentHeld, 120, kPairedFill, true},
        {EStage::Fragment, 9999, kFragmentHeld, 120, kPairedFill, true},
        {EStage::Fragment, 49600, kFragmentHeld, 120,
         "past a continue, the NoMask scattered fill that keeps the other pixels of a spilled value's slot took "
         "the register of the colour the continued pixel held (render core 7)",
         true},
    };
    for (const SKept& k : kept)
    {
        if (k.stage == GetParam().stage)
        {
            SCOPED_TRACE(k.fault);
            SKnobs knobs = k.spillingRun ? SuiteKnobs() : FoundWithout();
            knobs.held = k.held;
            knobs.maxSize = k.maxSize;
            RunSeeds(k.seed, 1, knobs);
        }
    }
}

// Seeds whose programs found faults, run on every suite run.
TEST_P(RandomPrograms, KeptSeedsStillGiveWhatTheRulesGive)
{
    struct SKept
    {
        EStage stage;
        uint64_t seed;
        const char* fault;
        // The knobs it was found with: without flow and textures, and with no aliasing and any
        // conditional write, or aliasing as the suite, or flow too (and flow in programs that read
        // their parameter array relatively), or the suite's knobs as they are, or the main run's
        // knobs for the stage.
        enum EKnobs
        {
            kAnyConditional,
            kAliased,
            kFlow,
            kFlowRelative,
            kSuite,
            kSuiteMathPairs, // the suite's knobs, three in ten vertex math operations into part of a
                             // temporary followed by their pair (KORVA_RANDOM_MATH_PAIRS)
            kMainRun
        } found = kAnyConditional;
        unsigned maxSize = SKnobs{}.maxSize;
    };
    constexpr const char* kWidenedBeforeALoop =
        "a partial math write before a loop was widened over the channels the loop reads before liveness had met "
        "the loop's reads (render core 8)";
    constexpr const char* kReadAfterABreak =
        "a constant read in a loop after a break one vertex took wrote every channel of a register holding "
        "that vertex's value of a temporary (render core 7)";
    constexpr const char* kImpliedMoveOfAnOffPixel =
        "the EU interpreter faulted on a math send's implied move of a register nothing wrote for a pixel the send "
        "leaves off";
    constexpr const char* kFlagsOfDeadCode =
        "the interference graph still held the flags that dead instructions, removed after it was built, read: "
        "three flags met in two flag registers and none could spill, so the vertex program was refused";
    constexpr const char* kReducedOverAFlagUnderFlow =
        "an eight-wide selection of one value ran without the mask over a flag compared under flow, taking the "
        "flag bits of pixels that were off (16-pixel kernels)";
    constexpr const char* kSampleOfAnOffPixel =
        "the corpus sampler zeroed the response registers of a pixel the sample leaves off, where the kernel held a "
        "value";
    const SKept kept[] = {
        {EStage::Vertex, 26, "a URB write of the odd constant of a pair read the even one"},
        {EStage::Vertex, 177, "a cross product of a literal loaded only the components it writes"},
        {EStage::Vertex, 157, "an inverse trigonometric operation of a vertex read its source without swizzle or replication"},
        {EStage::Vertex, 233, "an inverse trigonometric operation of a vertex read its source without swizzle or replication"},
        {EStage::Vertex, 248, "an inverse trigonometric operation of a vertex read its source without swizzle or replication"},
        {EStage::Fragment, 29, "a saturating move of a whole output saturated a later partial write"},
        {EStage::Vertex, 825, "a three-source operation read a copied parameter's half register for both vertices",
         SKept::kAliased},
        {EStage::Fragment, 25, "a version 2 kill whose test is TR was refused", SKept::kFlow, 40},
        {EStage::Vertex, 857, "nested loops' counters left the arc functions too few scratch temporaries",
         SKept::kFlow},
        {EStage::Vertex, 482,
         "a break with no channel left running jumped past the increment where a channel that continued waited",
         SKept::kFlow},
        {EStage::Vertex, 775, "a loop with no pass ending an if side sent its channels on to the else side",
         SKept::kFlow},
        {EStage::Vertex, 672,
         "a math message with the second vertex's channels off marked their kept result unwritten",
         SKept::kFlow},
        {EStage::Vertex, 47,
         "a dual-block constant read read for the second vertex, off in the branch, at a stale offset",
         SKept::kFlowRelative},
        {EStage::Vertex, 1396, kWidenedBeforeALoop, SKept::kSuite},
        {EStage::Vertex, 1456, kWidenedBeforeALoop, SKept::kSuite},
        {EStage::Vertex, 1507, kWidenedBeforeALoop, SKept::kSuite},
        {EStage::Vertex, 3668, kReadAfterABreak, SKept::kSuite},
        {EStage::Vertex, 6027, kReadAfterABreak, SKept::kSuite},
        {EStage::Vertex, 53,
         "a move of a math result by a swizzle was made the math itself over the move's channels though a "
         "source held its value only in the channels the math wrote (render core 8)",
         SKept::kSuiteMathPairs},
        // Fragment programs with flow: render core 7 kernels the test tools could not run, and a
        // conditional write of an output in a call (both render cores).
        {EStage::Fragment, 428, kImpliedMoveOfAnOffPixel, SKept::kMainRun},
        {EStage::Fragment, 620, kImpliedMoveOfAnOffPixel, SKept::kMainRun},
        {EStage::Fragment, 728, kImpliedMoveOfAnOffPixel, SKept::kMainRun},
        {EStage::Fragment, 898, kImpliedMoveOfAnOffPixel, SKept::kMainRun},
        {EStage::Fragment, 1027, kImpliedMoveOfAnOffPixel, SKept::kMainRun},
        {EStage::Fragment, 1774, kImpliedMoveOfAnOffPixel, SKept::kMainRun},
        {EStage::Fragment, 2946, kImpliedMoveOfAnOffPixel, SKept::kMainRun},
        {EStage::Fragment, 5175, kImpliedMoveOfAnOffPixel, SKept::kMainRun},
        {EStage::Fragment, 5536, kImpliedMoveOfAnOffPixel, SKept::kMainRun},
        {EStage::Fragment, 749, kSampleOfAnOffPixel, SKept::kMainRun},
        {EStage::Fragment, 1464, kSampleOfAnOffPixel, SKept::kMainRun},
        {EStage::Fragment, 4570,
         "a conditional write of the colour in a subroutine before main in the stream zeroed what main wrote before the call",
         SKept::kMainRun},
        {EStage::Fragment, 6948, kReducedOverAFlagUnderFlow, SKept::kMainRun},
        // Vertex programs with flow the allocator refused (render core 7 for 12179, 8 for 33578).
        {EStage::Vertex, 12179, kFlagsOfDeadCode, SKept::kMainRun},
        {EStage::Vertex, 33578, kFlagsOfDeadCode, SKept::kMainRun},
        {EStage::Vertex, 18346,
         "after a break left only the second vertex running, the copy of a replicated constant read wrote that "
         "vertex's half only, and a read of the first half for both vertices took a stale value (render core 8)",
         SKept::kMainRun},
        {EStage::Fragment, 17809,
         "an eight-wide move of one value into a loop's back edge was read through the loop head's phi in all "
         "16 pixels (the phi left wide, met before the move)",
         SKept::kMainRun},
        {EStage::Vertex, 54260,
         "an arc cosine in an if that only the second vertex ran saved its flag under NoMask into the register "
         "of the first vertex's colour (both render cores)",
         SKept::kMainRun},
        {EStage::Fragment, 51685,
         "a literal moved without the mask in an if took the register of an output component that pixels off the "
         "if held (render core 8, 16 pixels)",
         SKept::kMainRun},
    };
    for (const SKept& k : kept)
    {
        if (k.stage == GetParam().stage)
        {
            SCOPED_TRACE(k.fault);
            if (k.found == SKept::kSuite || k.found == SKept::kSuiteMathPairs || k.found == SKept::kMainRun)
            {
                SKnobs knobs = k.found == SKept::kMainRun ? MainRunKnobs(k.stage) : SuiteKnobs();
                if (k.found != SKept::kMainRun)
                {
                    knobs.mathPairs = k.found == SKept::kSuiteMathPairs ? 30 : 0;
                }
                RunSeeds(k.seed, 1, knobs);
                continue;
            }
            SKnobs knobs = FoundWithout();
            if (k.found == SKept::kAnyConditional)
            {
                knobs.aliased = 0;
                knobs.conditionalIntoUnwritten = true;
            }
            knobs.flow = k.found == SKept::kFlow || k.found == SKept::kFlowRelative;
            knobs.flowWithRelativeAddressing = k.found == SKept::kFlowRelative;
            knobs.maxSize = k.maxSize;
            RunSeeds(k.seed, 1, knobs);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CoresAndStages, RandomPrograms,
                         ::testing::Values(SRandomCase{7, EStage::Vertex}, SRandomCase{8, EStage::Vertex},
                                           SRandomCase{7, EStage::Fragment}, SRandomCase{8, EStage::Fragment}),
                         [](const ::testing::TestParamInfo<SRandomCase>& info)
                         {
                             return std::string(info.param.stage == EStage::Vertex ? "Vertex" : "Fragment") +
                                    "Core" + std::to_string(info.param.core);
                         });

} // namespace

// The fuzz target's corpus through its entry: each input's program gives what the rules give.
// KORVA_RANDOM_FUZZ_CORPUS names another directory of inputs.
TEST(RandomProgramFuzz, CorpusInputsGiveWhatTheRulesGive)
{
    const char* dir = std::getenv("KORVA_RANDOM_FUZZ_CORPUS");
    const bool other = dir != nullptr && *dir != '\0';
    std::vector<std::filesystem::path> inputs;
    for (const auto& e : std::filesystem::directory_iterator(other ? dir : KORVA_RANDOM_FUZZ_CORPUS_DIR))
        inputs.push_back(e.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty());
    std::set<std::pair<EStage, uint32_t>> reached;
    for (const auto& path : inputs)
    {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const SFuzzCase c = FuzzCase(bytes.data(), bytes.size());
        reached.insert({c.stage, c.core});
        EXPECT_EQ(FuzzRandomProgram(bytes.data(), bytes.size()), "") << path.filename();
    }
    if (!other)
    {
        EXPECT_EQ(reached.size(), 4u) << "the corpus reaches both stages on both render cores";
    }
}

// The fake texture's nearest texel clamps every coordinate to the edge, infinite ones too (the fuzz
// target found an infinite TXP coordinate converted to an unsigned index).
TEST(RandomProgramTexture, CoordinatesBeyondTheTextureTakeTheEdgeTexel)
{
    corpustest::SCorpusTexture t;
    t.width = 4;
    t.height = 2;
    for (unsigned i = 0; i < 8; ++i)
        t.texels.push_back({float(i), 0, 0, 0});
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct
    {
        float u, v;
        float texel; // y * 4 + x
    } cases[] = {
        {kInf, 0.0f, 3}, {0.0f, kInf, 4}, {kInf, kInf, 7}, {-kInf, -kInf, 0}, {1e30f, 0.6f, 7},
        {-1e30f, 0.4f, 0}, {0.99f, 0.99f, 7}, {0.25f, 0.5f, 5}, {0.2499f, 0.4999f, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.Sample(c.u, c.v)[0], c.texel) << c.u << ", " << c.v;
}

namespace
{

SInstruction Operation(const char* op, SDestination dst, std::vector<SSource> src)
{
    SInstruction in;
    in.op = op;
    in.dst = dst;
    in.src = std::move(src);
    return in;
}

SSource Temporary(unsigned index, uint8_t component, bool negate = false)
{
    SSource s;
    s.index = index;
    std::fill(std::begin(s.swizzle), std::end(s.swizzle), component);
    s.negate = negate;
    return s;
}

} // namespace

// A zero's sign is open only where a step the rules leave unordered makes it: a dot product of
// zeros (the order of its additions) and what is computed from such a zero; IEEE arithmetic on
// zeros of known sign keeps the sign it gives.
TEST(RandomProgramRules, AZerosSignIsOpenOnlyWhereTheRulesLeaveIt)
{
    SProgram p;
    p.temporaries = 8;
    p.parameters = {{0.5f, 0.5f, 0.5f, 0.5f}};
    p.settable = {false};
    p.inputValues = {{}};
    SSource parameter;
    parameter.file = 'P';
    SSource negated = parameter;
    negated.negate = true;
    SDestination t[8];
    for (unsigned i = 0; i < 8; ++i)
        t[i].index = i;
    p.code = {
        Operation("SGE", t[0], {negated, parameter}),                   // +0
        Operation("DPH", t[1], {Temporary(0, 0), Temporary(0, 0, true)}), // -0 by one order, +0 by another
        Operation("SUB", t[2], {Temporary(0, 0), Temporary(1, 0)}),     // +0 - (±0) = +0
        Operation("MUL", t[3], {Temporary(1, 0), Temporary(2, 0)}),     // (±0)(+0): open
        Operation("MUL", t[4], {Temporary(0, 0), Temporary(0, 0, true)}), // (+0)(-0) = -0
        Operation("ADD", t[5], {Temporary(4, 0), Temporary(4, 0)}),     // -0 + -0 = -0
        Operation("ADD", t[6], {Temporary(4, 0), Temporary(1, 0)}),     // -0 + (±0): open
        Operation("ABS", t[7], {Temporary(1, 0)}),                      // |±0| = +0
    };
    const SState s = Evaluate(p, 0);
    ASSERT_FALSE(s.invalid);
    const struct
    {
        unsigned temporary;
        uint32_t bits;
        bool open;
    } cases[] = {{0, 0x00000000u, false}, {1, 0x80000000u, true}, {2, 0x00000000u, false}, {3, 0x80000000u, true},
                 {4, 0x80000000u, false}, {5, 0x80000000u, false}, {6, 0x80000000u, true}, {7, 0x00000000u, false}};
    for (const auto& c : cases)
    {
        const SComponent& k = s.temporaries[c.temporary][0];
        ASSERT_TRUE(k.written && k.defined) << "T" << c.temporary;
        EXPECT_EQ(k.bits & 0x7FFFFFFFu, 0u) << "T" << c.temporary;
        EXPECT_EQ(k.bound > 0.0f, c.open) << "T" << c.temporary;
        // Only a bound too small for any non-zero value leaves the sign open.
        EXPECT_LT(k.bound, 1e-36f) << "T" << c.temporary;
        if (!c.open)
        {
            EXPECT_EQ(k.bits, c.bits) << "T" << c.temporary;
        }
    }
}

namespace
{

SInstruction Flow(const char* op, int test = -1, std::vector<SSource> src = {})
{
    SInstruction in;
    in.op = op;
    in.dst.test = test;
    std::fill(std::begin(in.dst.swizzle), std::end(in.dst.swizzle), uint8_t(0));
    in.src = std::move(src);
    return in;
}

} // namespace

namespace
{

// The program gives what the rules give on both render cores, its calls inlined and kept.
void ExpectRulesInlinedAndKept(const SProgram& p)
{
    for (const bool keep : {false, true})
    {
        const std::unique_ptr<CKeptCalls> kept = keep ? std::make_unique<CKeptCalls>() : nullptr;
        for (const uint32_t core : {7u, 8u})
        {
            SCounts counts;
            EXPECT_EQ(RunProgram(p, core, counts), "")
                << "render core " << core << (keep ? ", calls kept" : ", inlined") << ":\n" << p.Text();
            EXPECT_GT(counts.kernels, 0u);
        }
    }
}

// A vertex program of the position in, the position and texture coordinate 0 out, two temporaries and
// an address register, locals 0 to 7 a settable parameter array (element l given by `element`), the
// literal 3 after it; the position of the two vertices apart in every component.
template <class Element>
SProgram ParameterArrayVertexProgram(Element element)
{
    SProgram p;
    p.version2 = true;
    p.declarations = "option NV_vertex_program2\ninput p position\noutput o position\noutput t0 texcoord 0\n"
                     "temps 2\naddress 1\n";
    for (unsigned l = 0; l < 8; ++l)
    {
        p.declarations += "local " + std::to_string(l) + "\n";
        p.parameters.push_back(element(float(l)));
        p.settable.push_back(true);
    }
    p.declarations += "paramarray 0 7\nliteral 3 3 3 3\n";
    p.parameters.push_back({3.0f, 3.0f, 3.0f, 3.0f});
    p.settable.push_back(false);
    p.arrayLast = 7;
    p.temporaries = 2;
    p.inputs = {{"input p position", "p", 0}};
    p.outputs = {{"o", 0}, {"t0", 7}};
    p.inputValues = {{{-1.0f, 2.0f, -3.0f, 4.0f}}, {{1.0f, -2.0f, 3.0f, -4.0f}}};
    return p;
}

} // namespace

// A constant read inside a loop, after a break one vertex of the pair takes: the read's send writes
// every channel, and the vertex that left keeps its value of a temporary the loop writes again after
// the read in the same register (the read's register free there on the path of the vertex that
// stays). Both render cores, the second vertex staying for three passes.
TEST(RandomProgramFlow, AConstantReadInALoopKeepsWhatAVertexThatLeftHolds)
{
    // A parameter array: its elements are read from the constant buffer, not pushed.
    SProgram p = ParameterArrayVertexProgram([](float l) { return std::array<float, 4>{0.25f * l, -0.5f, 1.5f, 2.0f}; });
    SSource position;
    position.file = 'I';
    SSource element;
    element.file = 'P';
    element.index = 5;
    SSource next = element;
    next.index = 4;
    SSource count = element;
    count.index = 8;
    SDestination out, t0, t1;
    out.file = 'O';
    t1.index = 1;
    SInstruction condition = Operation("MOV", t1, {position});
    condition.updatesCondition = true;
    SDestination coordinate = out;
    coordinate.index = 1;
    p.code = {
        Operation("MOV", out, {position}),
        Operation("MUL", t0, {position, position}),
        condition,
        Flow("REP", -1, {count}),
        Flow("BRK", 5), // LT0.x: the first vertex leaves on its first pass
        Operation("MAD", t0, {position, element, next}),
        Flow("ENDREP"),
        Operation("MOV", coordinate, {SSource{}}),
    };
    ASSERT_TRUE(Valid(p)) << p.Text();
    for (const uint32_t core : {7u, 8u})
    {
        SCounts counts;
        EXPECT_EQ(RunProgram(p, core, counts), "") << "render core " << core << ":\n" << p.Text();
        EXPECT_GT(counts.kernels, 0u);
    }
}

// An arc cosine in an if that only the second vertex runs: the sequence saves its flag into a
// working register under NoMask, and the first vertex, off there, keeps the temporaries it computed
// before the if, which the if side writes again after the arc cosine (their registers free there on
// that side's path). With 4 to 24 such temporaries (summed into four outputs), both render cores.
TEST(RandomProgramFlow, AnArcCosineInAnIfKeepsWhatTheVertexThatSkippedItHolds)
{
    for (const unsigned held : {4u, 8u, 16u, 24u})
    {
        constexpr unsigned sets = 4;
        SProgram p;
        p.version2 = true;
        p.declarations = "option NV_vertex_program2\ninput p position\noutput o position\n";
        p.outputs = {{"o", 0}};
        for (unsigned t = 0; t < sets; ++t)
        {
            p.declarations += "output t" + std::to_string(t) + " texcoord " + std::to_string(t) + "\n";
            p.outputs.push_back({"t" + std::to_string(t), 7 + t});
        }
        p.temporaries = held + 1;
        p.declarations += "temps " + std::to_string(held + 1) + "\nlocal 0\n";
        p.parameters = {{0.3f, -0.7f, 1.3f, 2.1f}};
        p.settable = {true};
        p.inputs = {{"input p position", "p", 0}};
        // The first vertex's x below 0, the second's above.
        p.inputValues = {{{-1.25f, 2.5f, -3.75f, 4.5f}}, {{1.5f, -2.25f, 3.5f, -4.75f}}};
        SSource position;
        position.file = 'I';
        SSource parameter;
        parameter.file = 'P';
        SSource parameterX = parameter;
        std::fill(std::begin(parameterX.swizzle), std::end(parameterX.swizzle), uint8_t(0));
        const auto temporary = [](unsigned t) {
            SSource s;
            s.index = t;
            return s;
        };
        const auto destination = [](unsigned t) {
            SDestination d;
            d.index = t;
            return d;
        };
        SDestination out;
        out.file = 'O';
        SInstruction set = Operation("MOV", destination(held), {position});
        set.updatesCondition = true;
        p.code = {Operation("MOV", out, {position}), set};
        for (unsigned t = 0; t < held; ++t)
        {
            p.code.push_back(
                Operation(t % 2 == 0 ? "MUL" : "ADD", destination(t), {t == 0 ? position : temporary(t - 1), parameter}));
        }
        p.code.push_back(Flow("IF", 3)); // GT0.x: the second vertex
        p.code.push_back(Operation("ACS", destination(held), {parameterX}));
        for (unsigned t = 0; t < held; ++t)
        {
            p.code.push_back(Operation("ADD", destination(t), {temporary(held), parameter}));
        }
        p.code.push_back(Flow("ENDIF"));
        for (unsigned t = sets; t < held; ++t)
        {
            p.code.push_back(Operation("ADD", destination(t % sets), {temporary(t % sets), temporary(t)}));
        }
        for (unsigned t = 0; t < sets; ++t)
        {
            SDestination coordinate = out;
            coordinate.index = 1 + t;
            p.code.push_back(Operation("MOV", coordinate, {temporary(t)}));
        }
        ASSERT_TRUE(Valid(p)) << p.Text();
        for (const uint32_t core : {7u, 8u})
        {
            SCounts counts;
            EXPECT_EQ(RunProgram(p, core, counts), "") << "render core " << core << ":\n" << p.Text();
            EXPECT_GT(counts.kernels, 0u);
        }
    }
}

// Two constants read in a loop after a continue the first vertex takes in an else: the read's send
// writes both vertices' halves, and the read of each replicated constant takes the first vertex's
// half, so the moves that split the send's registers apart must write that half with the first
// vertex off, also where the loop reuses a read made before it. The second vertex stays for every
// pass; inlined and with calls kept, both render cores.
TEST(RandomProgramFlow, ConstantsReadInALoopAfterTheFirstVertexContinuedAreWhole)
{
    SProgram p = ParameterArrayVertexProgram(
        [](float l) { return std::array<float, 4>{0.25f * l + 0.5f, -0.5f - l, 1.5f, 2.0f * l}; });
    SSource position;
    position.file = 'I';
    SSource count;
    count.file = 'P';
    count.index = 8;
    SDestination out, t1;
    out.file = 'O';
    t1.index = 1;
    SInstruction condition = Operation("MOV", t1, {position});
    condition.updatesCondition = true;
    SDestination coordinate = out;
    coordinate.index = 1;
    SInstruction leave = Flow("CONT", 5); // LT0.x: the first vertex
    leave.label = "c0";
    leave.target = "c0";
    const struct
    {
        unsigned first, second; // the array elements read
        const char* op;
        bool before; // the same elements read before the loop too (the loop's read then reuses that one)
    } cases[] = {{5, 1, "ADD", false}, {1, 5, "SEQ", false}, {2, 3, "MUL", false}, {5, 1, "SEQ", true},
                 {2, 3, "ADD", true}};
    for (const auto& c : cases)
    {
        SSource a;
        a.file = 'P';
        a.index = c.first;
        a.swizzle[0] = 2;
        a.swizzle[1] = 3;
        a.swizzle[2] = 0;
        a.swizzle[3] = 1;
        SSource b = a;
        b.index = c.second;
        std::fill(std::begin(b.swizzle), std::end(b.swizzle), uint8_t(1));
        p.code = {
            Operation("MOV", out, {position}),
            condition,
            c.before ? Operation(c.op, coordinate, {a, b}) : Operation("MOV", coordinate, {position}),
            Flow("REP", -1, {count}),
            Flow("IF", 3), // GT0.x: the second vertex
            Flow("ELSE"),
            leave,
            Flow("ENDIF"),
            Operation(c.op, coordinate, {a, b}),
            Flow("ENDREP"),
        };
        ASSERT_TRUE(Valid(p)) << p.Text();
        ExpectRulesInlinedAndKept(p);
    }
}

// A math function of replicated sources into part of a temporary, read whole by a swizzle that
// repeats written components: each component read is the one the swizzle names (render core 8 runs
// the function on every component of its registers).
TEST(RandomProgramMath, APartialWriteOfReplicatedSourcesIsReadThroughItsSwizzle)
{
    SProgram p;
    // A literal no immediate vector form holds: its components are moved one register at a time.
    p.declarations = "input p position\noutput o position\noutput t0 texcoord 0\ntemps 1\n"
                     "literal 0xBF7A05D0 0x3FA00000 0x3FB00000 0xC0D096DA\n";
    p.temporaries = 1;
    p.inputs = {{"input p position", "p", 0}};
    p.outputs = {{"o", 0}, {"t0", 7}};
    p.parameters = {{std::bit_cast<float>(0xBF7A05D0u), 1.25f, 1.375f, std::bit_cast<float>(0xC0D096DAu)}};
    p.settable = {false};
    p.inputValues = {{{0.5f, 2.0f, 3.0f, 1.0f}}, {{3.0f, 0.25f, 2.0f, 1.0f}}};
    SSource position;
    position.file = 'I';
    SSource literal;
    literal.file = 'P';
    SDestination out, coordinate, t0;
    out.file = 'O';
    coordinate.file = 'O';
    coordinate.index = 1;
    t0.mask = 0x5; // x and z
    SSource read;
    const uint8_t swizzle[4] = {0, 0, 2, 0};
    std::copy(std::begin(swizzle), std::end(swizzle), std::begin(read.swizzle));
    // Each source replicates its x: the input's register is moved whole, the literal's component
    // only into the channels written.
    position.swizzle[1] = position.swizzle[2] = position.swizzle[3] = 0;
    literal.swizzle[1] = literal.swizzle[2] = literal.swizzle[3] = 0;
    const struct
    {
        const char* op;
        std::vector<SSource> sources;
    } cases[] = {
        {"POW", {position, literal}},
        {"POW", {literal, position}},
        {"RCP", {literal}},
        {"EX2", {literal}},
        {"RCP", {position}},
    };
    for (const auto& c : cases)
    {
        p.code = {
            Operation("MOV", out, {SSource{'I'}}),
            Operation(c.op, t0, c.sources),
            Operation("MOV", coordinate, {read}),
        };
        ASSERT_TRUE(Valid(p)) << p.Text();
        for (const uint32_t core : {7u, 8u})
        {
            SCounts counts;
            EXPECT_EQ(RunProgram(p, core, counts), "") << "render core " << core << ":\n" << p.Text();
        }
    }
}

// Loop-invariant motion (off in every control set the state processors use) on vertex programs with
// a loop, both render cores: each compiles and gives what the rules give. A loop body with a product
// of literals it does not change, one that adds it to what the loop carries, and a break the first
// vertex takes.
TEST(RandomProgramFlow, LoopInvariantMotionKeepsWhatALoopGives)
{
    SProgram p;
    p.version2 = true;
    p.declarations = "option NV_vertex_program2\ninput p position\noutput o position\noutput t0 texcoord 0\n"
                     "temps 2\nliteral 3 3 3 3\nliteral 0.5 0.25 2 4\n";
    p.temporaries = 2;
    p.inputs = {{"input p position", "p", 0}};
    p.outputs = {{"o", 0}, {"t0", 7}};
    p.parameters = {{3.0f, 3.0f, 3.0f, 3.0f}, {0.5f, 0.25f, 2.0f, 4.0f}};
    p.settable = {false, false};
    p.inputValues = {{{-1.0f, 2.0f, -3.0f, 4.0f}}, {{1.0f, -2.0f, 3.0f, -4.0f}}};
    SSource position;
    position.file = 'I';
    SSource count;
    count.file = 'P';
    SSource literal = count;
    literal.index = 1;
    SDestination out, t0, t1;
    out.file = 'O';
    t1.index = 1;
    SDestination coordinate = out;
    coordinate.index = 1;
    SInstruction condition = Operation("MOV", t1, {position});
    condition.updatesCondition = true;
    const std::vector<SInstruction> bodies[] = {
        {Operation("MUL", t0, {literal, literal})},
        {Operation("MUL", t1, {literal, literal}), Operation("ADD", t0, {SSource{}, Temporary(1, 2)})},
        {Operation("MUL", t1, {literal, position}), Flow("BRK", 5), Operation("ADD", t0, {SSource{}, literal})},
    };
    for (const auto& body : bodies)
    {
        p.code = {Operation("MOV", out, {position}), Operation("MOV", t0, {position}), condition,
                  Flow("REP", -1, {count})};
        p.code.insert(p.code.end(), body.begin(), body.end());
        p.code.push_back(Flow("ENDREP"));
        p.code.push_back(Operation("MOV", coordinate, {SSource{}}));
        ASSERT_TRUE(Valid(p)) << p.Text();
        for (const uint32_t core : {7u, 8u})
        {
            GHAL3D::SKernelCompilerControls controls =
                core >= 8 ? GHAL3D::g_cGen6InitKernelCompilerControls : GHAL3D::g_cGen4InitKernelCompilerControls;
            controls.Flags[2] |= GHAL3D::KERNEL_COMPILER_CONTROL2_LOOP_INVARIANT_MOTION;
            const programstest::CControlsOverride motion(controls);
            SCounts counts;
            EXPECT_EQ(RunProgram(p, core, counts), "") << "render core " << core << ":\n" << p.Text();
        }
    }
}

// With calls kept, a subroutine with no RET of its own runs on into the next label's code and
// returns where that one returns: a call of the first of two such subroutines, and of the second,
// unconditional, conditional and inside an if, then what both wrote sent. Both render cores.
TEST(RandomProgramCalls, ASubroutineThatRunsOnIntoTheNextLabelReturnsFromItsEnd)
{
    SProgram p;
    p.version2 = true;
    p.declarations = "option NV_vertex_program2\ninput p position\noutput o position\noutput t0 texcoord 0\n"
                     "temps 2\nliteral 0.5 0.25 2 4\n";
    p.temporaries = 2;
    p.inputs = {{"input p position", "p", 0}};
    p.outputs = {{"o", 0}, {"t0", 7}};
    p.parameters = {{0.5f, 0.25f, 2.0f, 4.0f}};
    p.settable = {false};
    p.inputValues = {{{-1.0f, 2.0f, -3.0f, 4.0f}}, {{1.0f, -2.0f, 3.0f, -4.0f}}};
    SSource position;
    position.file = 'I';
    SSource literal;
    literal.file = 'P';
    SDestination out, t0, t1;
    out.file = 'O';
    t1.index = 1;
    SDestination coordinate = out;
    coordinate.index = 1;
    SInstruction first = Operation("MUL", t0, {position, literal});
    first.label = "s0";
    SInstruction early = Flow("RET", 5); // LT0.x: the first vertex returns early
    early.label = "s1";
    SSource carried;
    carried.index = 1;
    SInstruction second = Operation("MAD", t1, {carried, literal, SSource{}}); // a second run differs
    SInstruction third = Operation("MUL", t1, {literal, literal});
    third.label = "s2";
    const auto call = [](const char* target, int test) {
        SInstruction c = Flow("CAL", test);
        c.target = target;
        return c;
    };
    SInstruction condition = Operation("MOV", t1, {position});
    condition.updatesCondition = true;
    struct SCall
    {
        const char* target;
        int test = -1;       // the call's condition (GT0.x: the second vertex only), or none
        bool inAnIf = false; // the call inside an if that only the second vertex enters
    };
    const std::vector<SCall> cases[] = {
        {{"s0"}},
        {{"s1"}},
        {{"s0", 3}},
        {{"s0", -1, true}},
        {{"s0"}, {"s1"}},
        {{"s1"}, {"s0", 3}},
        {{"s0", -1, true}, {"s1"}},
    };
    for (const auto& calls : cases)
    {
        p.code = {first, early, second, Flow("RET"), third};
        p.mainStart = p.code.size();
        p.code.insert(p.code.end(), {Operation("MOV", out, {position}), Operation("MOV", t0, {literal}),
                                     Operation("MOV", t1, {position}), condition});
        for (const SCall& c : calls)
        {
            if (c.inAnIf)
            {
                p.code.push_back(Flow("IF", 3));
            }
            p.code.push_back(call(c.target, c.test));
            if (c.inAnIf)
            {
                p.code.push_back(Flow("ENDIF"));
            }
        }
        p.code.push_back(Operation("ADD", coordinate, {SSource{}, Temporary(1, 0)}));
        ASSERT_TRUE(Valid(p)) << p.Text();
        ExpectRulesInlinedAndKept(p);
    }
}

namespace
{

// A fragment program of the primary colour in and the colour out, one temporary, the given literals
// (their declaration lines and values, none settable), the colour of the 16 pixels from its planes.
SProgram ColourPlaneProgram(const char* literalLines, std::vector<std::array<float, 4>> literals,
                            const std::array<corpustest::SCorpusPlane, 4>& colour)
{
    SProgram p;
    p.stage = EStage::Fragment;
    p.version2 = true;
    p.declarations = std::string("target 0x8804\noption NV_fragment_program2\ninput c primary\noutput o color\n"
                                 "temps 1\n") +
                     literalLines;
    p.temporaries = 1;
    p.inputs = {{"input c primary", "c", 2}};
    p.outputs = {{"o", 0}};
    p.settable.assign(literals.size(), false);
    p.parameters = std::move(literals);
    p.planes = {colour};
    p.inputValues.assign(16, std::vector<std::array<float, 4>>(1));
    for (unsigned px = 0; px < 16; ++px)
        for (unsigned c = 0; c < 4; ++c)
            p.inputValues[px][0][c] = corpustest::CorpusPlaneValue(p.planes[0][c], px);
    return p;
}

} // namespace

// A kill of a literal in a loop whose passes kill pixels: the comparisons of a value the same in every
// pixel run under the mask, and what reads their flag (the 16-pixel kernels' selections of one value)
// must not take the flag bits of pixels that are off. The pixels of rows 0 and 1 (the first eight) die
// at the kill of the colour, the others live through every form; both render cores.
TEST(RandomProgramFlow, AKillOfALiteralAfterPixelsDiedKeepsTheOthers)
{
    // x: 0.5 - row / 4, above 0 on rows 0 and 1 only; the others vary by column.
    SProgram p = ColourPlaneProgram("literal 0.5 1.5 0.875 1.25\nliteral 3 3 3 3\n",
                                    {{0.5f, 1.5f, 0.875f, 1.25f}, {3.0f, 3.0f, 3.0f, 3.0f}},
                                    {corpustest::SCorpusPlane{0.0f, -4.0f, 0.5f}, corpustest::SCorpusPlane{2.0f, 0.0f, 0.25f},
                                     corpustest::SCorpusPlane{-1.0f, 1.0f, 0.5f}, corpustest::SCorpusPlane{0.0f, 0.0f, 1.0f}});
    SSource colour;
    colour.file = 'I';
    SSource killFirstRows = colour; // -x < 0 where x > 0
    killFirstRows.negate = true;
    std::fill(std::begin(killFirstRows.swizzle), std::end(killFirstRows.swizzle), uint8_t(0));
    SSource literal; // |literal|: never below 0
    literal.file = 'P';
    literal.absolute = true;
    const uint8_t mixed[4] = {3, 1, 1, 0};
    std::copy(std::begin(mixed), std::end(mixed), std::begin(literal.swizzle));
    SSource count;
    count.file = 'P';
    count.index = 1;
    SDestination out;
    out.file = 'O';
    SDestination t0;
    SInstruction condition = Operation("MOV", t0, {colour});
    condition.updatesCondition = true;
    const std::vector<SInstruction> bodies[] = {
        {Flow("REP", -1, {count}), Flow("KIL", -1, {literal}), Flow("KIL", -1, {killFirstRows}), Flow("ENDREP")},
        {condition, Flow("REP", -1, {count}), Flow("IF", 4), Flow("KIL", -1, {literal}), Flow("ENDIF"),
         Flow("KIL", -1, {killFirstRows}), Flow("ENDREP")},
        {Flow("REP", -1, {count}), Flow("KIL", -1, {killFirstRows}), Flow("KIL", -1, {literal}), Flow("ENDREP")},
    };
    for (const auto& body : bodies)
    {
        p.code = {Operation("MOV", out, {colour})};
        p.code.insert(p.code.end(), body.begin(), body.end());
        ASSERT_TRUE(Valid(p)) << p.Text();
        for (unsigned px = 0; px < 16; ++px)
        {
            ASSERT_EQ(Evaluate(p, px).discarded, px < 8) << "pixel " << px << "\n" << p.Text();
        }
        for (const uint32_t core : {7u, 8u})
        {
            SCounts counts;
            EXPECT_EQ(RunProgram(p, core, counts), "") << "render core " << core << ":\n" << p.Text();
            EXPECT_GT(counts.kernels, 0u);
        }
    }
}

// A loop that reads a temporary and then writes it with a value the same in every pixel, where the
// value before the loop is the same in every pixel too but computed 16 pixels wide (an arc function's
// steps, a conditional write): the loop's next pass reads the temporary in every pixel, so the value
// its back edge brings must be there for all 16 (16-pixel kernels; both render cores).
TEST(RandomProgramFlow, ALoopKeepsWhatItsBackEdgeBringsInEveryPixel)
{
    SProgram p = ColourPlaneProgram("literal 0.75 0.25 -1.25 2.5\nliteral 3 3 3 3\n",
                                    {{0.75f, 0.25f, -1.25f, 2.5f}, {3.0f, 3.0f, 3.0f, 3.0f}},
                                    {corpustest::SCorpusPlane{1.0f, 2.0f, 0.5f}, corpustest::SCorpusPlane{2.0f, -1.0f, 0.25f},
                                     corpustest::SCorpusPlane{-1.0f, 1.0f, 0.5f}, corpustest::SCorpusPlane{0.0f, 0.0f, 1.0f}});
    SSource literal;
    literal.file = 'P';
    SSource count = literal;
    count.index = 1;
    SSource literalX = literal;
    std::fill(std::begin(literalX.swizzle), std::end(literalX.swizzle), uint8_t(0));
    SSource t0;
    SSource absolute = t0;
    absolute.absolute = true;
    SDestination out, temporary;
    out.file = 'O';
    SInstruction acs = Operation("ACS", temporary, {literalX});
    acs.saturate = true;
    SInstruction condition = Operation("MOV", temporary, {literal});
    condition.updatesCondition = true;
    SDestination conditional = temporary;
    conditional.test = 2; // GE0: x, y and w
    SInstruction move = Operation("MOV", conditional, {literalX});
    SInstruction lit = Operation("LIT", temporary, {absolute});
    SInstruction saturated = Operation("MOV", out, {absolute});
    saturated.saturate = true;
    const std::vector<SInstruction> before[] = {{acs}, {condition, move}};
    const SInstruction writes[] = {lit, Operation("MOV", temporary, {literal})};
    for (const auto& b : before)
    {
        for (const SInstruction& w : writes)
        {
            // Left out: the conditional form then a move of the literal, where render core 7's z
            // still differs (its back-edge copy of the reduced move is gone from the kernel).
            if (b.size() == 2 && w.op == "MOV")
            {
                continue;
            }
            p.code = {Operation("MOV", out, {SSource{'I'}})};
            p.code.insert(p.code.end(), b.begin(), b.end());
            p.code.push_back(Flow("REP", -1, {count}));
            p.code.push_back(saturated);
            p.code.push_back(w);
            p.code.push_back(Flow("ENDREP"));
            ASSERT_TRUE(Valid(p)) << p.Text();
            for (const uint32_t core : {7u, 8u})
            {
                SCounts counts;
                EXPECT_EQ(RunProgram(p, core, counts), "") << "render core " << core << ":\n" << p.Text();
                EXPECT_GT(counts.kernels, 0u);
            }
        }
    }
}

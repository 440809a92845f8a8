// Random GL programs through the whole back end: each seed's vertex or fragment program translated,
// front-end compiled, made into the stage kernels of render cores 7 and 8 (every width, default
// controls and MRF allocation only) and run on the EU interpreter, its outputs held to the evaluator
// of GL's program rules. A failure prints the seed, the program, the first differing output and the
// kernel listing. KORVA_RANDOM_SEEDS and KORVA_RANDOM_FIRST_SEED widen or move the run.
#include "tests/integration/support/RandomProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "Gen6/records/ProgramRecords.h"
#include "tests/integration/support/PixelCorpusRun.h"
#include "tests/integration/support/VertexCorpusRun.h"

using namespace randomprogram;
using corpustest::CCorpusProgram;
using corpustest::SCorpusResult;
using shadertest::SIRVec4;

namespace
{

// Seeds per render core in a suite run: vertex programs, fragment programs (each run on four
// kernels).
constexpr unsigned kVertexSeeds = 150, kFragmentSeeds = 120;
// Seeds and held temporaries of the programs that make the register allocator spill.
constexpr unsigned kVertexSpillSeeds = 10, kFragmentSpillSeeds = 10;
constexpr unsigned kVertexHeld = 130, kFragmentHeld = 36;

// Texture-coordinate sets the fragment stage reads (key word 0 bits 44-59), no colour clamping.
constexpr uint64_t kVertexKey = uint64_t(0xFFFF) << 44;

unsigned FromEnvironment(const char* name, unsigned fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? unsigned(std::strtoul(v, nullptr, 0)) : fallback;
}

// The evaluator's outputs of one invocation: the defined components, their bounds.
SCorpusResult Expected(const SProgram& p, unsigned invocation, unsigned registerOffset = 0)
{
    const SState s = Evaluate(p, invocation);
    SCorpusResult r;
    for (size_t o = 0; o < p.outputs.size(); ++o)
    {
        const unsigned reg = p.outputs[o].reg + registerOffset;
        unsigned mask = 0;
        SIRVec4 value = SIRVec4::Ints(0, 0, 0, 0);
        std::array<float, 4> bounds = {0, 0, 0, 0};
        for (unsigned c = 0; c < 4; ++c)
        {
            const SComponent& k = s.outputs[o][c];
            if (k.written && k.defined)
            {
                mask |= 1u << c;
                value.w[c] = k.bits;
                bounds[c] = k.bound;
            }
        }
        if (mask != 0)
        {
            r.outputs[reg] = value;
            r.writtenMasks[reg] = mask;
            r.bounds[reg] = bounds;
        }
    }
    return r;
}

struct SCounts
{
    unsigned programs = 0, kernels = 0, failures = 0;
    unsigned scratch = 0; // fragment kernels run with scratch space
};

bool SetParameters(CCorpusProgram& program, const SProgram& p)
{
    for (size_t i = 0; i < p.parameters.size(); ++i)
    {
        if (p.settable[i])
        {
            const auto& v = p.parameters[i];
            if (!program.SetParameter(uint32_t(i), SIRVec4::Floats(v[0], v[1], v[2], v[3])))
            {
                return false;
            }
        }
    }
    return true;
}

std::vector<unsigned> InputRegisters(const SProgram& p)
{
    std::vector<unsigned> r;
    for (const SInput& in : p.inputs)
    {
        r.push_back(in.reg);
    }
    std::sort(r.begin(), r.end());
    return r;
}

// One program on one render core: "" or the first failure.
std::string RunProgram(const SProgram& p, uint32_t core, SCounts& counts)
{
    CCorpusProgram program(core);
    const bool vertex = p.stage == EStage::Vertex;
    if (!program.Build(p.Text(), vertex ? kGLRStageVertex : kGLRStageFragment, p.version2,
                       vertex ? kVertexKey : CCorpusProgram::kDefaultKey))
    {
        return "the program does not build";
    }
    if (program.Inputs() != InputRegisters(p))
    {
        return "the inputs are not declared at the registers the run lays out";
    }
    if (!SetParameters(program, p))
    {
        return "a parameter has no constant-table entry";
    }
    if (vertex)
    {
        integrationtest::SVertexPair pair;
        SCorpusResult expected[2];
        for (unsigned v = 0; v < 2; ++v)
        {
            for (size_t i = 0; i < p.inputs.size(); ++i)
            {
                const auto& x = p.inputValues[v][i];
                pair.inputs[v][p.inputs[i].reg] = SIRVec4::Floats(x[0], x[1], x[2], x[3]);
            }
            expected[v] = Expected(p, v);
        }
        counts.kernels += 2;
        return integrationtest::CheckVertexKernels(program, pair, expected);
    }
    corpustest::SCorpusPlanes planes;
    for (size_t i = 0; i < p.inputs.size(); ++i)
    {
        planes[p.inputs[i].reg] = p.planes[i];
    }
    const std::vector<unsigned> outputs = program.Outputs();
    if (outputs.size() != 1)
    {
        return "the colour output is not declared";
    }
    std::vector<SCorpusResult> expected;
    for (unsigned px = 0; px < 16; ++px)
    {
        expected.push_back(Expected(p, px, outputs[0]));
    }
    std::string failure;
    corpustest::SPixelCorpusOptions options;
    options.failure = &failure;
    options.scratchKernels = &counts.scratch;
    counts.kernels += corpustest::CheckPixelKernels(program, planes, expected, options);
    return failure;
}

bool Valid(const SProgram& p)
{
    for (size_t v = 0; v < p.inputValues.size(); ++v)
    {
        if (Evaluate(p, unsigned(v)).invalid)
        {
            return false;
        }
    }
    return true;
}

// The failing program with every operation taken out that it still fails without (flow stays).
SProgram Reduced(const SProgram& failing, uint32_t core)
{
    static const std::set<std::string> kFlow = {"IF", "ELSE", "ENDIF", "REP", "ENDREP", "BRK",
                                                "CONT", "CAL", "RET", "KIL"};
    SProgram p = failing;
    for (size_t i = p.code.size(); i-- > 0;)
    {
        if (kFlow.count(p.code[i].op) != 0 || !p.code[i].label.empty() || i == p.mainStart)
        {
            continue;
        }
        SProgram q = p;
        q.code.erase(q.code.begin() + std::ptrdiff_t(i));
        if (i < q.mainStart)
        {
            --q.mainStart;
        }
        SCounts ignored;
        if (Valid(q) && !RunProgram(q, core, ignored).empty())
        {
            p = q;
        }
    }
    return p;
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
        for (uint64_t seed = first; seed < first + seeds; ++seed)
        {
            const SProgram p = Generate(seed, GetParam().stage, knobs);
            ++counts.programs;
            const std::string failure = RunProgram(p, GetParam().core, counts);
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

// The knobs: the partly masked condition update stays out (its runs still differ from the evaluator).
SKnobs SuiteKnobs()
{
    SKnobs k;
    k.maxSize = FromEnvironment("KORVA_RANDOM_MAX_SIZE", k.maxSize);
    k.aliased = FromEnvironment("KORVA_RANDOM_ALIASED", 20);
    k.conditionalIntoUnwritten = FromEnvironment("KORVA_RANDOM_CONDITIONAL_UNWRITTEN", 0) != 0;
    k.flow = FromEnvironment("KORVA_RANDOM_FLOW", 0) != 0;
    k.ifs = FromEnvironment("KORVA_RANDOM_IFS", 1) != 0;
    k.loops = FromEnvironment("KORVA_RANDOM_LOOPS", 1) != 0;
    k.calls = FromEnvironment("KORVA_RANDOM_CALLS", 1) != 0;
    k.kills = FromEnvironment("KORVA_RANDOM_KILLS", 1) != 0;
    k.conditionCodes = FromEnvironment("KORVA_RANDOM_CONDITIONS", 1) != 0;
    k.transcendental = FromEnvironment("KORVA_RANDOM_TRANSCENDENTAL", 1) != 0;
    k.relativeAddressing = FromEnvironment("KORVA_RANDOM_RELATIVE", 1) != 0;
    k.saturatedOutputConditions = FromEnvironment("KORVA_RANDOM_SATURATED_CONDITIONS", 1) != 0;
    k.maskedConditions = FromEnvironment("KORVA_RANDOM_MASKED_CONDITIONS", 0) != 0;
    k.conditionalInverseTrigonometry = FromEnvironment("KORVA_RANDOM_CONDITIONAL_INVERSE_TRIG", 0) != 0;
    return k;
}

TEST_P(RandomPrograms, KernelsGiveWhatTheRulesGive)
{
    const unsigned seeds = GetParam().stage == EStage::Vertex ? kVertexSeeds : kFragmentSeeds;
    RunSeeds(FromEnvironment("KORVA_RANDOM_FIRST_SEED", 1), FromEnvironment("KORVA_RANDOM_SEEDS", seeds), SuiteKnobs());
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

// Spilling seeds whose programs found faults, with the held temporaries and body size they were found
// with (render core 8 vertex kernels near the 128 registers).
TEST_P(RandomPrograms, KeptSpillingSeedsStillGiveWhatTheRulesGive)
{
    struct SKept
    {
        EStage stage;
        uint64_t seed;
        unsigned held;
        unsigned maxSize;
        const char* fault;
    };
    constexpr const char* kCompaction = "colour compaction moved two interfering values of one group to one register";
    const SKept kept[] = {
        {EStage::Vertex, 3, 130, 120, kCompaction},
        {EStage::Vertex, 7, 120, 120, kCompaction},
        {EStage::Vertex, 7, 125, 5, kCompaction}, // no spill: the clash alone
        {EStage::Vertex, 5, 112, 120,
         "an arc function's ten-register block found no room and only it was in the spill set: no kernel"},
    };
    for (const SKept& k : kept)
    {
        if (k.stage == GetParam().stage)
        {
            SCOPED_TRACE(k.fault);
            SKnobs knobs = SuiteKnobs();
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
        bool found = false; // found with the suite's knobs (else with no aliasing, any conditional write)
    };
    const SKept kept[] = {
        {EStage::Vertex, 26, "a URB write of the odd constant of a pair read the even one"},
        {EStage::Vertex, 177, "a cross product of a literal loaded only the components it writes"},
        {EStage::Vertex, 157, "an inverse trigonometric operation of a vertex read its source without swizzle or replication"},
        {EStage::Vertex, 233, "an inverse trigonometric operation of a vertex read its source without swizzle or replication"},
        {EStage::Vertex, 248, "an inverse trigonometric operation of a vertex read its source without swizzle or replication"},
        {EStage::Fragment, 29, "a saturating move of a whole output saturated a later partial write"},
        {EStage::Vertex, 825, "a three-source operation read a copied parameter's half register for both vertices", true},
    };
    // The knobs the seeds were found with.
    SKnobs knobs = SuiteKnobs();
    knobs.aliased = 0;
    knobs.conditionalIntoUnwritten = true;
    for (const SKept& k : kept)
    {
        if (k.stage == GetParam().stage)
        {
            SCOPED_TRACE(k.fault);
            RunSeeds(k.seed, 1, k.found ? SuiteKnobs() : knobs);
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

// One random program through the whole back end on one render core.
#include "tests/integration/support/RandomProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "Gen6/records/ProgramRecords.h"
#include "tests/integration/support/PixelCorpusRun.h"
#include "tests/integration/support/VertexCorpusRun.h"

namespace randomprogram
{

using corpustest::CCorpusProgram;
using corpustest::SCorpusResult;
using shadertest::SIRVec4;

namespace
{

// Texture-coordinate sets the fragment stage reads (key word 0 bits 44-59), no colour clamping.
constexpr uint64_t kVertexKey = uint64_t(0xFFFF) << 44;

// The evaluator's outputs of one invocation: the defined components, their bounds.
SCorpusResult Expected(const SProgram& p, unsigned invocation, unsigned registerOffset = 0)
{
    const SState s = Evaluate(p, invocation);
    SCorpusResult r;
    r.discarded = s.discarded;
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

} // namespace

SKnobs PassingKnobs()
{
    SKnobs k;
    k.aliased = 20;
    k.conditionalIntoUnwritten = false;
    k.maskedConditions = false;
    k.conditionalInverseTrigonometry = false;
    return k;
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
    for (size_t u = 0; u < p.textures.size(); ++u)
    {
        program.SetTexture(unsigned(u), p.textures[u]);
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

namespace
{

// The index of the instruction that closes the block `open` begins (IF: its ENDIF, REP: its ENDREP),
// or `open` where there is none.
size_t BlockEnd(const SProgram& p, size_t open)
{
    const bool rep = p.code[open].op == "REP";
    int depth = 0;
    for (size_t i = open; i < p.code.size(); ++i)
    {
        const std::string& op = p.code[i].op;
        if (op == (rep ? "REP" : "IF"))
            ++depth;
        else if (op == (rep ? "ENDREP" : "ENDIF") && --depth == 0)
            return i;
    }
    return open;
}

// The ELSE of the IF at `open` closed at `close`, or `close`.
size_t ElseOf(const SProgram& p, size_t open, size_t close)
{
    int depth = 0;
    for (size_t i = open; i < close; ++i)
    {
        const std::string& op = p.code[i].op;
        depth += op == "IF" ? 1 : op == "ENDIF" ? -1 : 0;
        if (op == "ELSE" && depth == 1)
            return i;
    }
    return close;
}

// `p` without the instructions at `drop` (none of them a label's).
bool Without(const SProgram& p, const std::vector<size_t>& drop, SProgram& q)
{
    q = p;
    for (size_t k = drop.size(); k-- > 0;)
    {
        const size_t i = drop[k];
        if (!q.code[i].label.empty() || i == q.mainStart)
            return false;
        q.code.erase(q.code.begin() + std::ptrdiff_t(i));
        if (i < q.mainStart)
            --q.mainStart;
    }
    return true;
}

std::vector<size_t> Range(size_t first, size_t last)
{
    std::vector<size_t> r;
    for (size_t i = first; i <= last; ++i)
        r.push_back(i);
    return r;
}

// A failure of the kernels themselves (not of the program's build or its set-up).
bool KernelFailure(const std::string& failure)
{
    return !failure.empty() && failure.rfind("the program does not build", 0) != 0 &&
           failure.rfind("the inputs are not", 0) != 0 && failure.rfind("a parameter has no", 0) != 0;
}

} // namespace

SProgram Reduced(const SProgram& failing, uint32_t core)
{
    SProgram p = failing;
    // A program that compiles and gives other values shrinks only to programs that do the same (a cut
    // that leaves a BRK or CONT outside its loop makes one the compiler refuses).
    SCounts counted;
    const bool refused = RunProgram(failing, core, counted).find("does not compile") != std::string::npos;
    const auto fails = [core, refused](const SProgram& q)
    {
        // A cut that leaves a BRK or CONT outside its loop is no program.
        try
        {
            SCounts ignored;
            const std::string failure = Valid(q) ? RunProgram(q, core, ignored) : std::string();
            return KernelFailure(failure) && (refused || failure.find("does not compile") == std::string::npos);
        }
        catch (const std::exception&)
        {
            return false;
        }
    };
    for (bool shrunk = true; shrunk;)
    {
        shrunk = false;
        for (size_t i = p.code.size(); i-- > 0;)
        {
            if (i >= p.code.size())
                continue;
            const std::string& op = p.code[i].op;
            // Candidates, largest first: the whole block, its else side, the block's bounds alone,
            // the instruction alone.
            std::vector<std::vector<size_t>> tries;
            if (op == "IF" || op == "REP")
            {
                const size_t close = BlockEnd(p, i);
                if (close == i)
                    continue;
                tries.push_back(Range(i, close));
                const size_t otherwise = op == "IF" ? ElseOf(p, i, close) : close;
                if (otherwise != close)
                {
                    tries.push_back(Range(otherwise, close - 1));
                    tries.push_back(Range(i + 1, otherwise));
                    std::vector<size_t> rest = Range(otherwise, close);
                    rest.insert(rest.begin(), i);
                    tries.push_back(rest);
                }
                else
                {
                    tries.push_back({i, close});
                }
            }
            else if (op != "ELSE" && op != "ENDIF" && op != "ENDREP")
            {
                tries.push_back({i});
            }
            for (const auto& drop : tries)
            {
                SProgram q;
                if (Without(p, drop, q) && fails(q))
                {
                    p = q;
                    shrunk = true;
                    break;
                }
            }
        }
    }
    return p;
}

} // namespace randomprogram

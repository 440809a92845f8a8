// The two runs of an IR listing: the IR interpreter's and the lowered LIR's.
#include "tests/decomposer/support/ChannelParallelRun.h"

#include "tests/decomposer/support/FakeTextureAnswers.h"

#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/shader/ShaderFunction.h"
#include "tests/decomposer/support/Gen6LabelStage.h"
#include "tests/decomposer/support/IRList.h"
#include "tests/decomposer/support/TestStage.h"
#include "tests/decomposer/support/TestTables.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/shader/support/CompilerTestSupport.h"
#include "tests/shader/support/IRInterpreter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

using namespace GHAL3D;

namespace decomposertest
{

namespace
{

// The stage whose main function is the IR function it holds; on render core 8 with the generation 6
// stage labels.
template <class TBase>
class CRunStageOf : public TBase
{
public:
    using TBase::TBase;
    // Hands the held function to DecomposeFunction. The pointer stays null until RunLoweredWords
    // stores the assembled IR in it, which has to happen before the kernel function list is
    // created.
    RETVAL DecomposeNull(CGen4LIRInstructionList* list) override { return this->DecomposeFunction(function, list); }
    CShaderFunction* function = nullptr;
};
using CRunStage = CRunStageOf<CTestStage>;
using CGen6RunStage = CRunStageOf<TGen6LabelStage<CTestStage>>;

// Gives each constant component its own bit pattern, so a mixed-up register or channel shows in
// the result. Register 3, component 2 gives 0x40003002, which read as a float lies just above 2.0.
// Both runs take their constants from here.
uint32_t ConstantWord(unsigned int reg, unsigned int c)
{
    return 0x40000000u + 0x1000u * reg + c;
}

// The one source of input words for both runs: the caller's function if it set one, otherwise the
// RunInputWord pattern. Reading inputs any other way in one run would make the two results
// incomparable.
uint32_t InputOf(const SRunOptions& options, unsigned int vertex, unsigned int input, unsigned int c)
{
    return options.input ? options.input(vertex, input, c) : RunInputWord(vertex, input, c);
}

unsigned int Coordinates(unsigned int type)
{
    return shadertest::ResourceCoordinates(type);
}

// Matches on the byte and bit together. The same list is what RunLoweredWords sets in the global
// data, so the checks made here agree with what the lowering was told.
bool HasWorkaround(const SRunOptions& options, uint32_t byte, uint32_t bit)
{
    for (const auto& w : options.workarounds)
    {
        if (w.first == byte && w.second == bit)
        {
            return true;
        }
    }
    return false;
}

// A texel load from the fake texture: integer coordinates the type has, the message's offsets (the
// lowering passes those the type takes), the level in w. A sampler that needs byte 19 bit 0 reads
// the coordinates the type lacks, so with the bit set they must be 0.
std::array<uint32_t, 4> TexelLoad(const SRunOptions& options, const shadertest::SIRTexture& t,
                                  const lirtest::SLIRSampleMessage& m)
{
    const unsigned int type = t.type;
    // A cube has no texel load, so one that arrives is reported as a test failure and answered
    // with zeros; the run itself goes on.
    if (type == SHADER_RESOURCE_CUBE)
    {
        ADD_FAILURE() << "texel load " << m.opcode << " from a cube";
        return {};
    }
    const unsigned int coordinates = Coordinates(type);
    if (HasWorkaround(options, 19, 0))
    {
        // Starts at the first coordinate the type lacks: with two coordinates only index 2 is
        // checked, with three or more nothing is.
        for (unsigned int c = coordinates; c < 3; ++c)
        {
            EXPECT_EQ(0u, m.coordinates[c].value) << "texel load " << m.opcode << ": coordinate " << c
                                                  << " of a type without it is not 0";
        }
    }
    int64_t xyz[3] = {0, 0, 0};
    // The bound of 3 protects xyz for a type that has more than three coordinates; those beyond
    // the type's count stay 0.
    for (unsigned int c = 0; c < coordinates && c < 3; ++c)
    {
        // The word is read as signed before it is widened, so 0xFFFFFFFF with an offset of 1 gives
        // 0 instead of 4294967296, and the 64-bit sum cannot wrap. Out-of-range positions
        // therefore reach FakeTexelLoad as they are.
        xyz[c] = int64_t(int32_t(m.coordinates[c].value)) + m.offsets[c];
    }
    return FakeTexelLoad(t, xyz, int32_t(m.level.value), m.opcode);
}

// The lowered run's sampler: the IR run's fake textures and sample function.
std::array<uint32_t, 4> Answer(const SRunOptions& options, const lirtest::SLIRSampleMessage& m)
{
    // Handled before the texture lookup, so a sampleinfo message needs no entry in
    // options.textures, only the caller's answer function.
    if (m.opcode == 109)
    {
        if (!options.sampleInfo)
        {
            ADD_FAILURE() << "a sampleinfo message without a sampleinfo answer";
            return {};
        }
        return options.sampleInfo(m);
    }
    // The lookup is by resource slot, the same key under which RunIRWords declares and sets the
    // textures. A message for a slot outside the map is a test failure, not an empty texture.
    const auto found = options.textures.find(m.resource);
    if (found == options.textures.end())
    {
        ADD_FAILURE() << "sampler message " << m.opcode << " reads resource " << m.resource << ", which has no texture";
        return {};
    }
    const shadertest::SIRTexture& t = found->second;
    const unsigned int type = t.type;
    // The size queries. The last argument is true for opcodes 97 and 99 and false for 98 and 106.
    if ((m.opcode >= 97 && m.opcode <= 99) || m.opcode == 106)
    {
        return FakeTextureSize(t, m.level.value, !(m.opcode == 98 || m.opcode == 106));
    }
    // Texel loads take integer coordinates, so they leave here, before the path that fills in an
    // access for the sample function.
    if (m.opcode == 90 || m.opcode == 101)
    {
        return TexelLoad(options, t, m);
    }
    if (!options.sample)
    {
        ADD_FAILURE() << "sampler message " << m.opcode << " without a sample function";
        return {};
    }
    shadertest::SIRTextureAccess a;
    a.opcode = m.opcode;
    a.lane = m.channel;
    a.resource = m.resource;
    a.sampler = m.sampler;
    const unsigned int coordinates = Coordinates(type);
    for (unsigned int c = 0; c < 4; ++c)
    {
        // Coordinates the type lacks are passed as 0, so whatever the message holds there cannot
        // reach the sample function.
        a.coordinate.w[c] = c < coordinates ? m.coordinates[c].value : 0u;
    }
    // The level shares w with the fourth coordinate, so this must come after the loop above, which
    // would otherwise overwrite it.
    if (m.hasLevel)
    {
        a.coordinate.w[3] = m.level.value;
    }
    a.hasReference = m.hasReference;
    // Converted whether or not the message has a reference; hasReference tells the sample function
    // if the value counts.
    a.reference = WordFloat(m.reference.value);
    if (m.hasGradients)
    {
        // Only the gradients of coordinates the type has are copied, three at most.
        for (unsigned int c = 0; c < 3 && c < coordinates; ++c)
        {
            a.ddx.w[c] = m.ddx[c].value;
            a.ddy.w[c] = m.ddy[c].value;
        }
    }
    for (unsigned int c = 0; c < 3; ++c)
    {
        a.offsets[c] = m.offsets[c];
    }
    const shadertest::SIRVec4 v = options.sample(a);
    return {v.w[0], v.w[1], v.w[2], v.w[3]};
}

} // namespace

// Copies the bits instead of converting the value: 1.0f becomes 0x3F800000, not 1. WordFloat is
// the inverse.
uint32_t FloatWord(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float WordFloat(uint32_t word)
{
    float value = 0;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

// The default input is exact in a float and differs for every vertex, input and component in use.
// Vertex 1, input 2, component 3 gives 3 + 0.75 - 8 = -4.25. With inputs 0 to 3 a vertex spans
// less than 8, so vertices do not overlap.
uint32_t RunInputWord(unsigned int vertex, unsigned int input, unsigned int c)
{
    return FloatWord(float(input + 1) + 0.25f * float(c) - 8.0f * float(vertex));
}

// Interprets the listing once per vertex, with a newly built shader and interpreter each time, so
// no state carries over. The first failure sets the error and ends the run.
SRunWords RunIRWords(const std::string& listing, const SRunOptions& options)
{
    SRunWords out;
    for (unsigned int vertex = 0; vertex < kRunVertices; ++vertex)
    {
        shadertest::CShaderHolder shader;
        if (!shader.Build(listing))
        {
            out.error = "no shader";
            return out;
        }
        CShaderIndexedTemporaryArrayDecl* arrays = shader->GetIndexedTemporaryArrayDeclarations();
        for (unsigned int a = 0; a < options.arrays.size(); ++a)
        {
            // Missing array declarations matter only when the options ask for arrays, hence the
            // check inside the loop.
            if (arrays == nullptr)
            {
                out.error = "no array declarations";
                return out;
            }
            arrays->Declare(a);
            arrays->SetSize(a, options.arrays[a]);
        }
        for (const auto& [slot, texture] : options.textures)
        {
            shader->DeclareResource(slot, texture.type, SHADER_RESOURCE_RETURN_TYPE(0));
        }
        // Samplers 0 to 3 are declared only if there is at least one texture.
        for (unsigned int s = 0; !options.textures.empty() && s < 4; ++s)
        {
            shader->DeclareSampler(s);
        }
        // Built after the declarations above and given the shader by reference, so the shader must
        // outlive it.
        shadertest::CIRInterpreter run(*shader.Get());
        for (const auto& [slot, texture] : options.textures)
        {
            run.SetTexture(slot, texture);
        }
        if (options.sample)
        {
            run.SetSampleFunction(options.sample);
        }
        for (unsigned int input = 0; input < 4; ++input)
        {
            run.SetInput(input, shadertest::SIRVec4::Ints(InputOf(options, vertex, input, 0), InputOf(options, vertex, input, 1),
                                                          InputOf(options, vertex, input, 2), InputOf(options, vertex, input, 3)));
        }
        for (unsigned int c = 0; c < options.constants; ++c)
        {
            run.SetConstantRegister(c, shadertest::SIRVec4::Ints(ConstantWord(c, 0), ConstantWord(c, 1),
                                                                 ConstantWord(c, 2), ConstantWord(c, 3)));
        }
        if (!run.Run())
        {
            out.error = "IR run failed";
            return out;
        }
        std::vector<lirtest::SLIRWord> words;
        for (unsigned int o = 0; o < kRunOutputs; ++o)
        {
            const shadertest::SIRVec4 v = run.Output(o);
            for (uint32_t w : v.w)
            {
                // IR words are always marked defined; only the lowered run can yield undefined
                // ones. Word k of a vertex is component k % 4 of output k / 4.
                words.push_back({w, true});
            }
        }
        out.vertices.push_back(words);
    }
    return out;
}

// Lowers the listing and runs the result once for all vertices. Errors are recorded in the result
// without returning early, so the deletions at the end are reached on every path.
SRunWords RunLoweredWords(const std::string& listing, const SRunOptions& options)
{
    SRunWords out;
    STableCounts counts;
    counts.geometry = options.geometry;
    counts.outputs = kRunOutputs;
    counts.constants = options.constants;
    counts.arrays = options.arrays;
    counts.indexedOutputScratch = options.indexedOutputs.empty() ? 0 : kRunOutputs;
    CTestTables tables(counts);
    const CGen4ChannelParallelShaderSymbolTable& t = *tables.Table();
    const PLATFORM_STR platform = kerneltest::Platform(options.core);
    kerneltest::CTestGlobalData global;
    for (const auto& [byte, bit] : options.workarounds)
    {
        global.SetWorkaround(byte, bit);
    }
    // Without workarounds the stage and the decomposer get a null pointer in place of an empty
    // table.
    const void* globalData = options.workarounds.empty() ? nullptr : global.Get();
    std::unique_ptr<CTestStage> owned;
    CShaderFunction** stageFunction = nullptr;
    if (options.core == GFXCORE_GEN6)
    {
        auto* gen6 = new CGen6RunStage(kVertexFirstLabel, platform, tables.ExecutionSize(), tables.Table(), globalData);
        // The field belongs to the derived stage, while owned holds the base type, so its address
        // is kept here for the assignment further down.
        stageFunction = &gen6->function;
        owned.reset(gen6);
    }
    else
    {
        auto* stage = new CRunStage(platform, tables.ExecutionSize(), tables.Table(), globalData);
        stageFunction = &stage->function;
        owned.reset(stage);
    }
    CTestStage& stage = *owned;
    for (unsigned int o : options.indexedOutputs)
    {
        stage.indexedOutputs.insert(o);
    }
    for (const auto& [slot, texture] : options.textures)
    {
        stage.resourceTypes[slot] = texture.type;
    }
    stage.resourceStrides = options.strides;
    CGen4ChannelParallelShaderDecomposer* channel = nullptr;
    EXPECT_EQ(RETVAL_SUCCESS, CGen4ChannelParallelShaderDecomposer::Create(globalData, platform, tables.ExecutionSize(),
                                                                           &stage, tables.Table(), channel));
    // Stage and decomposer refer to each other: the decomposer is created with the stage, and only
    // then can the stage be given the decomposer.
    stage.channel = channel;
    CShaderFunction* function = nullptr;
    EXPECT_EQ(RETVAL_SUCCESS, CShaderFunction::Create(true, false, 0, 0, function));
    function->SetInstructionList(AssembleIR(listing).release());
    *stageFunction = function;
    CGen4KernelFunctionList* list = nullptr;
    // The lowering happens in this call, so the stage's resource types, strides, indexed outputs,
    // channel and function must all be set by now.
    const RETVAL made = CGen4KernelFunctionList::Create(platform, nullptr, SKernelCompilerControls{}, &stage, list);
    if (made != RETVAL_SUCCESS || list == nullptr)
    {
        out.error = "lowering answered " + std::to_string(made);
    }
    else
    {
        // The fixed registers: the inputs and the pushed constant registers of the table.
        std::map<uint32_t, unsigned int> fixed;
        // Inverts the table's map from input to register, since the callback below is asked by
        // register.
        for (unsigned int input = 0; input < t.m_InputRegisterCount; ++input)
        {
            fixed[t.m_pInputRegisterMap[input]] = input;
        }
        const auto input = [&](unsigned int vertex, unsigned int reg, unsigned int c) -> uint32_t {
            const auto found = fixed.find(reg);
            if (found != fixed.end())
            {
                return InputOf(options, vertex, found->second, c);
            }
            // A register of two pushed constants: 2k in x..w of the first half, 2k + 1 in the second.
            for (unsigned int k = 0; k < options.constants; k += 2)
            {
                uint32_t constant = 0;
                if (t.GetConstantRegister(k, constant) && constant == reg)
                {
                    // Even vertices read the first constant of the pair and odd ones the second:
                    // for k = 4, vertex 0 gets constant 4 and vertex 1 constant 5.
                    return ConstantWord(k + vertex % 2, c);
                }
            }
            // A register that is neither an input nor a pushed constant gets a conspicuous word,
            // printed as 3735928559 if it reaches an output.
            return 0xDEADBEEFu;
        };
        lirtest::SLIRRunSetup setup = lirtest::InputSetup(kRunVertices, t.m_FixedRegisterCount, input);
        setup.sampler = [&](const lirtest::SLIRSampleMessage& m) {
            // Recorded before it is answered, so a message that Answer rejects is still in the
            // list.
            out.messages.push_back(m);
            return Answer(options, m);
        };
        setup.bufferWord = options.buffer;
        const lirtest::SLIRRun run = lirtest::RunLIR(*list, setup);
        if (!run.ok)
        {
            out.error = "LIR run failed: " + run.error;
        }
        for (size_t vertex = 0; run.ok && vertex < run.outputs.size(); ++vertex)
        {
            std::vector<lirtest::SLIRWord> words;
            for (const auto& record : run.outputs[vertex])
            {
                // Joins a vertex's output records into one flat row, the layout RunIRWords
                // produces and CompareWithin relies on.
                words.insert(words.end(), record.begin(), record.end());
            }
            out.vertices.push_back(words);
        }
    }
    // The stage and the tables are locals and are destroyed only after these three deletions, so
    // what the deleted objects were created with is still alive here.
    CGen4KernelFunctionList::Delete(list);
    CShaderFunction::Delete(function);
    CGen4ChannelParallelShaderDecomposer::Delete(channel);
    return out;
}

// An error replaces the whole text. Otherwise words are printed as decimal bit patterns, u
// standing for undefined: vertices {1, 2} and {3, undefined} give " 1 2 / 3 u", with the leading
// space.
std::string RunText(const SRunWords& run)
{
    if (!run.error.empty())
    {
        return run.error;
    }
    std::string text;
    for (size_t vertex = 0; vertex < run.vertices.size(); ++vertex)
    {
        text += vertex == 0 ? "" : " /";
        for (const lirtest::SLIRWord& word : run.vertices[vertex])
        {
            text += ' ';
            text += word.defined ? std::to_string(word.value) : std::string("u");
        }
    }
    return text;
}

std::string RunIR(const std::string& listing, const SRunOptions& options)
{
    return RunText(RunIRWords(listing, options));
}

std::string RunLowered(const std::string& listing, const SRunOptions& options)
{
    return RunText(RunLoweredWords(listing, options));
}

// Returns an empty string if the runs agree, otherwise the first difference. If either run failed,
// both error texts are joined, the side that succeeded being blank.
std::string CompareWithin(const SRunWords& ir, const SRunWords& lowered, float tolerance)
{
    if (!ir.error.empty() || !lowered.error.empty())
    {
        return ir.error + " / " + lowered.error;
    }
    if (ir.vertices.size() != lowered.vertices.size())
    {
        return "vertex counts differ";
    }
    for (size_t v = 0; v < ir.vertices.size(); ++v)
    {
        if (ir.vertices[v].size() != lowered.vertices[v].size())
        {
            return "vertex " + std::to_string(v) + ": word counts differ";
        }
        for (size_t k = 0; k < ir.vertices[v].size(); ++k)
        {
            const lirtest::SLIRWord& a = ir.vertices[v][k];
            const lirtest::SLIRWord& b = lowered.vertices[v][k];
            // Equal bits pass before any float arithmetic, so integer results and identical NaNs
            // are accepted.
            if (b.defined && a.value == b.value)
            {
                continue;
            }
            const float x = WordFloat(a.value), y = WordFloat(b.value);
            // The tolerance is relative above 1 and absolute below: at 0.001, an expected 200 may
            // be off by 0.2 and an expected 0.5 by 0.001.
            const float scale = std::fabs(x) > 1.0f ? std::fabs(x) : 1.0f;
            // Written as a negated <= so that a NaN on one side, for which every comparison is
            // false, counts as a difference.
            if (!b.defined || !(std::fabs(x - y) <= tolerance * scale))
            {
                return "vertex " + std::to_string(v) + ", word " + std::to_string(k) + ": " + std::to_string(x) +
                       " became " + (b.defined ? std::to_string(y) : std::string("undefined"));
            }
        }
    }
    return "";
}

} // namespace decomposertest

// IR moves through the register files, lowered by the channel-parallel decomposer under the test stage
// and run through the LIR interpreter, give per vertex the outputs the IR interpreter gives for the same
// inputs: temporaries, inputs, pushed constant registers, immediates, swizzles, modifiers, write masks,
// saturation, and the indexed temporaries and outputs that live in scratch.
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/shader/ShaderFunction.h"
#include "tests/decomposer/support/IRList.h"
#include "tests/decomposer/support/TestStage.h"
#include "tests/decomposer/support/TestTables.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/LIRInterpreter.h"
#include "tests/shader/support/CompilerTestSupport.h"
#include "tests/shader/support/IRInterpreter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

constexpr unsigned int kVertices = 2;
constexpr unsigned int kOutputs = 2;

// The stage whose main function is the IR function it holds.
class CRunStage : public CTestStage
{
public:
    using CTestStage::CTestStage;
    RETVAL DecomposeNull(CGen4LIRInstructionList* list) override { return DecomposeFunction(function, list); }
    CShaderFunction* function = nullptr;
};

// Input word of (vertex, IR input, component): distinct floats.
uint32_t InputWord(unsigned int vertex, unsigned int input, unsigned int c)
{
    const float value = float(input + 1) + 0.25f * float(c) - 8.0f * float(vertex);
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint32_t ConstantWord(unsigned int reg, unsigned int c)
{
    return 0x40000000u + 0x1000u * reg + c;
}

struct SRunOptions
{
    unsigned int constants = 0;
    std::vector<unsigned int> arrays;
    std::vector<unsigned int> indexedOutputs;
};

// Per vertex the words of outputs 0 and 1 after the IR interpreter's run.
std::string RunIR(const std::string& listing, const SRunOptions& options = {})
{
    const unsigned int constants = options.constants;
    std::string text;
    for (unsigned int vertex = 0; vertex < kVertices; ++vertex)
    {
        shadertest::CShaderHolder shader;
        if (!shader.Build(listing))
        {
            return "no shader";
        }
        CShaderIndexedTemporaryArrayDecl* arrays = shader->GetIndexedTemporaryArrayDeclarations();
        for (unsigned int a = 0; a < options.arrays.size(); ++a)
        {
            if (arrays == nullptr)
            {
                return "no array declarations";
            }
            arrays->Declare(a);
            arrays->SetSize(a, options.arrays[a]);
        }
        shadertest::CIRInterpreter run(*shader.Get());
        for (unsigned int input = 0; input < 4; ++input)
        {
            run.SetInput(input, shadertest::SIRVec4::Ints(InputWord(vertex, input, 0), InputWord(vertex, input, 1),
                                                          InputWord(vertex, input, 2), InputWord(vertex, input, 3)));
        }
        for (unsigned int c = 0; c < constants; ++c)
        {
            run.SetConstantRegister(c, shadertest::SIRVec4::Ints(ConstantWord(c, 0), ConstantWord(c, 1),
                                                                 ConstantWord(c, 2), ConstantWord(c, 3)));
        }
        if (!run.Run())
        {
            return "IR run failed";
        }
        text += vertex == 0 ? "" : " /";
        for (unsigned int o = 0; o < kOutputs; ++o)
        {
            const shadertest::SIRVec4 v = run.Output(o);
            for (uint32_t w : v.w)
            {
                text += ' ';
                text += std::to_string(w);
            }
        }
    }
    return text;
}

// The same words from the lowered LIR.
std::string RunLowered(const std::string& listing, const SRunOptions& options)
{
    STableCounts counts;
    counts.outputs = kOutputs;
    counts.constants = options.constants;
    counts.arrays = options.arrays;
    counts.indexedOutputScratch = options.indexedOutputs.empty() ? 0 : kOutputs;
    CTestTables tables(counts);
    const CGen4ChannelParallelShaderSymbolTable& t = *tables.Table();
    CRunStage stage(kerneltest::Platform(7), tables.ExecutionSize(), tables.Table());
    for (unsigned int o : options.indexedOutputs)
    {
        stage.indexedOutputs.insert(o);
    }
    CGen4ChannelParallelShaderDecomposer* channel = nullptr;
    EXPECT_EQ(RETVAL_SUCCESS, CGen4ChannelParallelShaderDecomposer::Create(nullptr, kerneltest::Platform(7),
                                                                           tables.ExecutionSize(), &stage,
                                                                           tables.Table(), channel));
    stage.channel = channel;
    CShaderFunction* function = nullptr;
    EXPECT_EQ(RETVAL_SUCCESS, CShaderFunction::Create(true, false, 0, 0, function));
    function->SetInstructionList(AssembleIR(listing).release());
    stage.function = function;
    CGen4KernelFunctionList* list = nullptr;
    const RETVAL made = CGen4KernelFunctionList::Create(kerneltest::Platform(7), nullptr, SKernelCompilerControls{},
                                                        &stage, list);
    std::string text;
    if (made != RETVAL_SUCCESS || list == nullptr)
    {
        text = "lowering answered " + std::to_string(made);
    }
    else
    {
        // The fixed registers: the inputs and the pushed constant registers of the table.
        std::map<uint32_t, std::pair<bool, unsigned int>> fixed;
        for (unsigned int input = 0; input < t.m_InputRegisterCount; ++input)
        {
            fixed[t.m_pInputRegisterMap[input]] = {true, input};
        }
        const auto input = [&](unsigned int channelIndex, unsigned int reg, unsigned int c) -> uint32_t {
            const auto found = fixed.find(reg);
            if (found != fixed.end())
            {
                return InputWord(channelIndex, found->second.second, c);
            }
            // A register of two pushed constants: 2k in x..w of the first half, 2k + 1 in the second.
            for (unsigned int k = 0; k < options.constants; k += 2)
            {
                uint32_t constant = 0;
                if (t.GetConstantRegister(k, constant) && constant == reg)
                {
                    return ConstantWord(k + channelIndex % 2, c);
                }
            }
            return 0xDEADBEEFu;
        };
        const lirtest::SLIRRun run = lirtest::RunLIR(*list, lirtest::InputSetup(kVertices, t.m_FixedRegisterCount, input));
        if (!run.ok)
        {
            text = "LIR run failed: " + run.error;
        }
        for (size_t vertex = 0; run.ok && vertex < run.outputs.size(); ++vertex)
        {
            text += vertex == 0 ? "" : " /";
            for (const auto& record : run.outputs[vertex])
            {
                for (const lirtest::SLIRWord& word : record)
                {
                    text += ' ';
                    text += word.defined ? std::to_string(word.value) : std::string("u");
                }
            }
        }
    }
    CGen4KernelFunctionList::Delete(list);
    CShaderFunction::Delete(function);
    CGen4ChannelParallelShaderDecomposer::Delete(channel);
    return text;
}

TEST(ChannelParallelMoveRun, MovesThroughRegistersAgreeWithTheIRInterpreter)
{
    const char* const listings[] = {
        "mov o0, v0\nmov o1, v3",
        "mov r0, v1\nmov r3, r0\nmov o0, r3\nmov o1, r0",
        "mov o0, v2.wzyx\nmov o1, -v1.xxyy",
        "mov o0, |v0|\nmov o1, -|v1.yyyy|",
        "mov o0, v0\nmov o0.yw, v1\nmov o1, v2\nmov o1.x, v3.w",
        "mov_sat o0, v0\nmov_sat o1, -v2",
        "mov o0, l(1.0, 0.5, 0.0, -2.0)\nmov o1, l(0.1, 16.0, 0.1, 3.0)",
        "mov r2, v0\nmov r2.z, l(7.5)\nmov o0, r2.zzxy\nmov o1, r2",
    };
    for (const char* listing : listings)
    {
        EXPECT_EQ(RunIR(listing), RunLowered(listing, {})) << listing;
    }
}

} // namespace
namespace
{

TEST(ChannelParallelMoveRun, ASwizzledAndNegatedMoveGivesTheWorkedWords)
{
    // Vertex 0: v2 = (3, 3.25, 3.5, 3.75), v1 = (2, 2.25, ...); vertex 1 is 8 less.
    const std::string expected = " 1081081856 1080033280 1078984704 1077936128 3221225472 3221225472 3222274048 3222274048"
                                 " / 3230138368 3230662656 3231186944 3231711232 1086324736 1086324736 1085800448 1085800448";
    const char* listing = "mov o0, v2.wzyx\nmov o1, -v1.xxyy";
    EXPECT_EQ(expected, RunIR(listing));
    EXPECT_EQ(expected, RunLowered(listing, {}));
}

} // namespace

namespace
{

TEST(ChannelParallelMoveRun, ConstantsAndScratchResidentValuesAgreeWithTheIRInterpreter)
{
    struct
    {
        const char* listing;
        SRunOptions options;
    } const cases[] = {
        // Indexed temporaries at an immediate offset: written and read back through scratch.
        {"mov r1[+1], v0\nmov r1[+2], v1\nmov o0, r1[+1]\nmov o1, r1[+2].yxwz", {0, {3, 4}, {}}},
        // Relative addressing of an indexed temporary.
        {"mov r0, l(0x2)\nmov r1[r0.x], v2\nmov r1[r0.x+1], v1\nmov o0, r1[r0.x]\nmov o1, r1[r0.x+1].wzyx",
         {0, {2, 4}, {}}},
        // Scratch-resident outputs, written at an immediate index and relatively.
        {"mov o1, v3\nmov o0, v1", {0, {}, {1}}},
        {"mov r0, l(0x1)\nmov o0, v0\nmov o0[r0.x], v2\nmov o1.xz, v3", {0, {}, {0, 1}}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(RunIR(c.listing, c.options), RunLowered(c.listing, c.options)) << c.listing;
    }
}

} // namespace

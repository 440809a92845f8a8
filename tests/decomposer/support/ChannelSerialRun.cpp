// The two per-pixel runs of an IR listing: the IR interpreter's, and the channel-serial lowering's
// run by the LIR lane model.
#include "tests/decomposer/support/ChannelSerialRun.h"

#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "tests/decomposer/support/ChannelSerialFixture.h"
#include "tests/decomposer/support/FakeTextureAnswers.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/LIRInterpreterLanes.h"
#include "tests/lir/support/LIRInterpreterSampling.h"
#include "tests/shader/support/CompilerTestSupport.h"
#include "tests/shader/support/IRInterpreter.h"
#include "tests/shader/support/IRText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

using namespace GHAL3D;

namespace decomposertest
{

namespace
{

constexpr unsigned int kInputs = 4;
constexpr unsigned int kOutputs = 2;
constexpr unsigned int kTemporaries = 8;
constexpr unsigned int kBuffers = 4;
constexpr unsigned int kElements = 16;

float AsFloat(uint32_t word)
{
    float value = 0;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

uint32_t ConstantWord(unsigned int reg, unsigned int c)
{
    return 0x41000000u + 16u * reg + c;
}

uint32_t BufferWord(unsigned int buffer, unsigned int element, unsigned int c)
{
    return 0x10000u * (buffer + 1) + 4u * element + c;
}

std::vector<std::string> Lines(const std::string& listing)
{
    std::vector<std::string> lines;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
    {
        if (line.find_first_not_of(" \t") != std::string::npos)
        {
            lines.push_back(line);
        }
    }
    return lines;
}

// One pass's copy of source slot 0, component c, into destination slot 0, component c.
RETVAL CopySlot(const CGen4ChannelSerialShaderDecomposer& channel, const CGen4PixelShaderSymbolTable& t,
                unsigned int c, unsigned int pass, CGen4LIRInstructionList* list)
{
    CGen4CommonDataMovementInstruction* copy = nullptr;
    RETVAL result =
        CGen4CommonDataMovementInstruction::Create(channel.GetPlatform(), GEN4_COMMONIL_COPYREG,
                                                   channel.GetExecutionSize(), t.m_RegistersPerChannel, copy);
    if (!Succeeded(result))
    {
        return result;
    }
    for (unsigned int r = 0; r < t.m_RegistersPerChannel; ++r)
    {
        copy->m_pSourceSlots[copy->m_pSourceFirstSlot[copy->RegSource(0)] + r] =
            t.m_ConstantBroadcastPool[0][c][pass][r];
        copy->m_pDestSlots[copy->m_pDestFirstSlot[copy->RegDest(0)] + r] = t.m_SystemValuePool[0][c][pass][r];
    }
    copy->m_QuarterControl = pass == 0 ? 0 : 2;
    return list->AddInstruction(copy);
}

// A move lowered from the operand members: load, copy and store of every written component.
std::string LowerMove(CGen4ChannelSerialShaderDecomposer& channel, const CGen4PixelShaderSymbolTable& t,
                      const std::string& line, CGen4LIRInstructionList* list)
{
    CShaderInstruction ins;
    std::string error;
    if (!shadertest::AssembleLine(line, ins, &error))
    {
        return line + ": " + error;
    }
    if (ins.GetOpcode() != SHADER_OPCODE_MOV)
    {
        return line + ": only moves are lowered here";
    }
    const SGen4LIRInstructionFlags flags = g_cInitGen4LIRInstructionFlags;
    const unsigned int mask = ins.GetDestinationRegister(0).GetWriteMask();
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((mask & (1u << c)) == 0)
        {
            continue;
        }
        RETVAL result = channel.LoadSourceRegister(flags, ins, 0, c, list);
        for (unsigned int p = 0; Succeeded(result) && p < t.m_PassCount; ++p)
        {
            result = CopySlot(channel, t, c, p, list);
        }
        if (Succeeded(result))
        {
            result = channel.StoreDestinationRegister(flags, ins, 0, c, c, list);
        }
        if (!Succeeded(result))
        {
            return line + ": component " + std::to_string(c) + " answered " + std::to_string(result);
        }
    }
    return "";
}

// Coordinates a resource type has (the array index included).
unsigned int TypeCoordinates(SHADER_RESOURCE_TYPE type)
{
    switch (type)
    {
    case SHADER_RESOURCE_1D: return 1;
    case SHADER_RESOURCE_1D_ARRAY:
    case SHADER_RESOURCE_2D: return 2;
    default: return 3;
    }
}

SHADER_RESOURCE_TYPE TypeOf(const SSerialRunOptions& options, unsigned int resource)
{
    const auto found = options.resources.find(resource);
    if (found == options.resources.end())
    {
        ADD_FAILURE() << "a sample of resource " << resource << ", which the run does not declare";
        return SHADER_RESOURCE_NONE;
    }
    return found->second;
}

std::array<uint32_t, 4> Answer(const SSerialRunOptions& options, SSerialRunWords& out, const SSerialSample& sample)
{
    out.samples.push_back(sample);
    std::array<uint32_t, 4> words{};
    if (!options.sample)
    {
        ADD_FAILURE() << "a sample without a sample function";
        return words;
    }
    const std::array<float, 4> answer = options.sample(sample);
    for (unsigned int c = 0; c < 4; ++c)
    {
        words[c] = PixelFloat(answer[c]);
    }
    return words;
}

} // namespace

std::string LowerSerialMoves(CGen4ChannelSerialShaderDecomposer& channel,
                             const CGen4PixelShaderSymbolTable& table, const std::string& listing,
                             CGen4LIRInstructionList* list)
{
    for (const std::string& line : Lines(listing))
    {
        const std::string error = LowerMove(channel, table, line, list);
        if (!error.empty())
        {
            return error;
        }
    }
    return "";
}

uint32_t PixelFloat(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint32_t SerialPayloadConstantWord(unsigned int reg, unsigned int c)
{
    return ConstantWord(reg, c);
}

uint32_t SerialInputWord(unsigned int pixel, unsigned int input, unsigned int c)
{
    if (input == 3)
    {
        return (pixel + c) % 2;
    }
    return PixelFloat(float(input + 1) + 0.25f * float(c) + 8.0f * float(pixel));
}

uint32_t ArithmeticInputWord(unsigned int pixel, unsigned int input, unsigned int c)
{
    return PixelFloat(float(input + 1) + 0.25f * float(c) - 0.5f * float(pixel));
}

SSerialRunWords RunSerialIR(const std::string& listing, const SSerialRunOptions& options)
{
    SSerialRunWords out;
    const bool moves = options.lowering == ESerialLowering::kOperandMoves;
    shadertest::CShaderHolder shader;
    if (!shader.Build(listing))
    {
        out.error = "no shader";
        return out;
    }
    if (moves)
    {
        shader->DeclareTemporaryRegisters(kTemporaries);
        for (unsigned int r = 0; r < kInputs; ++r)
        {
            shader->DeclareInput(r, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
        }
        for (unsigned int r = 0; r < kOutputs; ++r)
        {
            shader->DeclareOutput(r, SHADER_USAGE_COLOR, r, SHADER_MASK_XYZW);
        }
        for (unsigned int k = 0; k < CGen4ShaderSymbolTable::kConstantRegisters; ++k)
        {
            shader->DeclareConstantRegister(k);
        }
        for (unsigned int b = 0; b < kBuffers; ++b)
        {
            shader->DeclareConstantBuffer(b);
        }
        for (unsigned int a = 0; a < options.arrays.size(); ++a)
        {
            shader->DeclareIndexedTemporaryArray(a, options.arrays[a]);
        }
    }
    for (const auto& [slot, type] : options.resources)
    {
        shader->DeclareResource(slot, type, SHADER_RESOURCE_RETURN_TYPE(0));
    }
    for (unsigned int s = 0; !options.resources.empty() && s < 4; ++s)
    {
        shader->DeclareSampler(s);
    }
    for (unsigned int pixel = 0; pixel < options.simd; ++pixel)
    {
        shadertest::CIRInterpreter run(*shader.Get());
        for (const auto& [slot, type] : options.resources)
        {
            const auto texture = options.textures.find(slot);
            run.SetTexture(slot, texture != options.textures.end() ? texture->second
                                                                   : shadertest::SIRTexture::Make(type, {{4, 4, 4}}));
        }
        if (!options.resources.empty())
        {
            run.SetSampleFunction([&, pixel](const shadertest::SIRTextureAccess& a) {
                SSerialSample sample;
                sample.pixel = pixel;
                sample.resource = a.resource;
                sample.sampler = a.sampler;
                const unsigned int count = TypeCoordinates(TypeOf(options, a.resource));
                for (unsigned int c = 0; c < count; ++c)
                {
                    sample.coordinates[c] = a.coordinate.F(c);
                }
                const bool level = a.opcode == SHADER_OPCODE_SAMPLE_B || a.opcode == SHADER_OPCODE_SAMPLE_L ||
                                   a.opcode == SHADER_OPCODE_SAMPLE_C_B || a.opcode == SHADER_OPCODE_SAMPLE_C_L;
                for (unsigned int c = 0; c < 4; ++c)
                {
                    sample.slots[c] = a.coordinate.F(c);
                }
                for (unsigned int c = 0; c < 3; ++c)
                {
                    sample.ddx[c] = a.ddx.F(c);
                    sample.ddy[c] = a.ddy.F(c);
                }
                sample.level = level ? a.coordinate.F(3) : 0.0f;
                sample.hasReference = a.hasReference;
                sample.reference = a.reference;
                for (unsigned int k = 0; k < 3; ++k)
                {
                    sample.offsets[k] = a.offsets[k];
                }
                const std::array<uint32_t, 4> w = Answer(options, out, sample);
                return shadertest::SIRVec4::Ints(w[0], w[1], w[2], w[3]);
            });
        }
        for (unsigned int r = 0; r < kInputs; ++r)
        {
            run.SetInput(r,
                         shadertest::SIRVec4::Ints(options.input(pixel, r, 0), options.input(pixel, r, 1),
                                                   options.input(pixel, r, 2), options.input(pixel, r, 3)));
        }
        for (unsigned int k = 0; moves && k < CGen4ShaderSymbolTable::kConstantRegisters; ++k)
        {
            run.SetConstantRegister(k, shadertest::SIRVec4::Ints(ConstantWord(k, 0), ConstantWord(k, 1),
                                                                 ConstantWord(k, 2), ConstantWord(k, 3)));
        }
        for (unsigned int b = 0; moves && b < kBuffers; ++b)
        {
            for (unsigned int e = 0; e < kElements; ++e)
            {
                run.SetConstantBuffer(b, e,
                                      shadertest::SIRVec4::Ints(BufferWord(b, e, 0), BufferWord(b, e, 1),
                                                                BufferWord(b, e, 2), BufferWord(b, e, 3)));
            }
        }
        if (!run.Run())
        {
            out.error = "IR run failed";
            return out;
        }
        std::vector<lirtest::SLIRWord> words;
        for (unsigned int o : options.outputs)
        {
            for (uint32_t w : run.Output(o).w)
            {
                words.push_back({w, true});
            }
        }
        out.pixels.push_back(words);
    }
    return out;
}

SSerialRunWords RunSerialLowered(const std::string& listing, const SSerialRunOptions& options)
{
    SSerialRunWords out;
    const bool moves = options.lowering == ESerialLowering::kOperandMoves;
    const unsigned int passes = options.simd == 32 ? 2 : 1;
    const unsigned int width = options.simd == 8 ? 1 : 2;
    // Scratch registers of one component of one register over the passes.
    const unsigned int unit = passes * width;
    kerneltest::CTestGlobalData global;
    for (const auto& [byte, bit] : options.workarounds)
    {
        global.SetWorkaround(byte, bit);
    }
    SChannelSerialOptions o;
    o.renderCore = options.core;
    o.passes = passes;
    o.width = width;
    o.executionSize = options.simd == 8 ? 8 : 16;
    o.temporaries = kTemporaries;
    o.inputs = kInputs;
    o.outputs = kOutputs;
    o.globalData = options.workarounds.empty() ? nullptr : global.Get();
    for (unsigned int elements : options.arrays)
    {
        o.arrays.push_back(elements * 4 * unit);
    }
    CChannelSerialFixture f(o);
    CGen4PixelShaderSymbolTable& t = *f.Table();
    if (moves)
    {
        // Scratch from register 0: the indexed inputs, then the indexed outputs, then the arrays.
        t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch] = kInputs * 4 * unit;
        t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedOutputScratch] = kOutputs * 4 * unit;
    }
    CChannelSerialTestStage& stage = f.Stage();
    for (const auto& [slot, type] : options.resources)
    {
        stage.resourceTypes[slot] = type;
    }
    for (const auto& [sampler, mode] : options.conversion)
    {
        stage.colorSpaceConversionEnable[sampler] = true;
        stage.colorSpaceConversionMode[sampler] = mode;
    }
    stage.indexedOutputs = options.indexedOutputs;
    stage.indexedInputs = options.indexedInputs;
    stage.scratchIndirectInputs = options.scratchInputs;
    stage.indexedInputRegisterCount = unsigned(options.indexedInputs.size());
    stage.maxIndexedInputRegister = options.indexedInputs.empty() ? 0 : *options.indexedInputs.rbegin();
    if (moves)
    {
        out.error = LowerSerialMoves(*f.Channel(), t, listing, f.List());
    }
    else if (const RETVAL lowered = f.Run(listing); lowered != RETVAL_SUCCESS)
    {
        out.error = "lowering answered ";
        out.error += std::to_string(lowered);
    }
    if (!out.error.empty())
    {
        return out;
    }

    // Register r of pass p holds pixels 16p + 8r to 16p + 8r + 7.
    std::map<uint32_t, std::pair<unsigned int, unsigned int>> inputs; // register -> (input, component)
    std::map<uint32_t, unsigned int> firstPixel;
    for (unsigned int i = 0; i < t.m_InputRegisterCount; ++i)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            for (unsigned int p = 0; p < passes; ++p)
            {
                for (unsigned int r = 0; r < width; ++r)
                {
                    const uint32_t reg = t.m_pInputRegisterMap[t.MapIndex(i, c, p, r)];
                    inputs[reg] = {i, c};
                    firstPixel[reg] = 16 * p + 8 * r;
                }
            }
        }
    }
    std::map<uint32_t, unsigned int> constants;
    for (unsigned int k = 0; moves && k < CGen4ShaderSymbolTable::kConstantRegisters; ++k)
    {
        constants[t.m_ConstantRegisterMap[k]] = k;
    }
    lirtest::SLIRRunSetup setup;
    setup.lanes = true;
    setup.dispatchWidth = options.simd;
    setup.renderCore = options.core;
    setup.lanePreset = [&](uint32_t reg, unsigned int lane, uint32_t& word)
    {
        const auto input = inputs.find(reg);
        if (input != inputs.end())
        {
            word = options.input(firstPixel[reg] + lane, input->second.first, input->second.second);
            return true;
        }
        const auto constant = constants.find(reg);
        if (constant != constants.end())
        {
            word = ConstantWord((constant->second & ~1u) + lane / 4, lane % 4);
            return true;
        }
        return false;
    };
    setup.sampler = [&](const lirtest::SLIRSampleMessage& m) -> std::array<uint32_t, 4> {
        const bool load = (m.opcode >= GEN4_CSIL_LOAD1 && m.opcode <= GEN4_CSIL_LOAD_BUFFER) ||
                          m.opcode == GEN4_CSIL_GEN6_LD || m.opcode == GEN4_CSIL_GEN6_LD_BUFFER;
        const bool size = m.opcode == GEN4_CSIL_RESINFO_F || m.opcode == GEN4_CSIL_RESINFO_UD;
        if (m.opcode == GEN4_CSIL_GEN6_RESINFO)
        {
            ADD_FAILURE() << "size query " << m.opcode << " has no return format the run knows";
            return {};
        }
        if (load || size)
        {
            const auto texture = options.textures.find(m.resource);
            if (texture == options.textures.end())
            {
                ADD_FAILURE() << "message " << m.opcode << " reads resource " << m.resource << ", which has no texture";
                return {};
            }
            if (size)
            {
                return FakeTextureSize(texture->second, m.level.value, m.opcode == GEN4_CSIL_RESINFO_F);
            }
            int64_t xyz[3] = {0, 0, 0};
            const unsigned int count = TextureCoordinates(texture->second.type);
            for (unsigned int c = 0; c < count && c < 3; ++c)
            {
                xyz[c] = int64_t(int32_t(m.coordinates[c].value)) + m.offsets[c];
            }
            const bool buffer = texture->second.type == SHADER_RESOURCE_BUFFER;
            return FakeTexelLoad(texture->second, xyz, buffer ? 0 : int32_t(m.level.value), m.opcode);
        }
        SSerialSample sample;
        sample.pixel = m.channel;
        sample.resource = m.resource;
        sample.sampler = m.sampler;
        const unsigned int count = TypeCoordinates(TypeOf(options, m.resource));
        for (unsigned int c = 0; c < count; ++c)
        {
            EXPECT_TRUE(m.coordinates[c].defined) << "pixel " << m.channel << ": coordinate " << c << " of message "
                                                  << m.opcode << " is undefined";
            sample.coordinates[c] = AsFloat(m.coordinates[c].value);
        }
        for (unsigned int c = 0; c < 4; ++c)
        {
            sample.slots[c] = AsFloat(m.coordinates[c].value);
        }
        for (unsigned int c = 0; c < 3 && m.hasGradients; ++c)
        {
            sample.ddx[c] = AsFloat(m.ddx[c].value);
            sample.ddy[c] = AsFloat(m.ddy[c].value);
        }
        sample.level = m.hasLevel ? AsFloat(m.level.value) : 0.0f;
        sample.hasReference = m.hasReference;
        sample.reference = AsFloat(m.reference.value);
        for (unsigned int k = 0; k < 3; ++k)
        {
            sample.offsets[k] = m.offsets[k];
        }
        return Answer(options, out, sample);
    };
    if (moves)
    {
        setup.constant = [](unsigned int buffer, unsigned int dword)
        { return BufferWord(buffer, dword / 4, dword % 4); };
        setup.maxDeclaredInput = kInputs - 1;
        setup.inputIndexed = [&](unsigned int input) { return options.indexedInputs.count(input) != 0; };
    }
    // Component c of scratch-held register n of pass p, register r, lane l, from scratch register `base`.
    const auto scratchDword =
        [&](unsigned int base, unsigned int n, unsigned int c, unsigned int p, unsigned int r, unsigned int l)
    { return 8 * (base + (c + 4 * n) * unit + p * width + r) + l; };
    if (options.scratchInputs)
    {
        for (unsigned int i = 0; i < kInputs; ++i)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                for (unsigned int p = 0; p < passes; ++p)
                {
                    for (unsigned int r = 0; r < width; ++r)
                    {
                        for (unsigned int l = 0; l < 8; ++l)
                        {
                            setup.scratchPreset[scratchDword(0, i, c, p, r, l)] =
                                options.input(16 * p + 8 * r + l, i, c);
                        }
                    }
                }
            }
        }
    }
    const lirtest::SLIRRun run = lirtest::RunLIRLanes(*f.List(), setup);
    if (!run.ok)
    {
        out.error = "LIR run failed: ";
        out.error += run.error;
        return out;
    }
    const unsigned int outputBase = t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch];
    for (unsigned int pixel = 0; pixel < options.simd; ++pixel)
    {
        const unsigned int p = pixel / 16, r = (pixel % 16) / 8, l = pixel % 8;
        std::vector<lirtest::SLIRWord> words;
        for (unsigned int n : options.outputs)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                if (options.indexedOutputs.count(n) != 0)
                {
                    const auto found = run.scratch.find(scratchDword(outputBase, n, c, p, r, l));
                    words.push_back(found != run.scratch.end() ? found->second : lirtest::SLIRWord{});
                    continue;
                }
                const auto found = run.lanes.find(t.m_pOutputRegisterMap[t.MapIndex(n, c, p, r)]);
                words.push_back(found != run.lanes.end() ? found->second[l] : lirtest::SLIRWord{});
            }
        }
        out.pixels.push_back(words);
    }
    return out;
}

std::string CompareSerialRuns(const SSerialRunWords& ir, const SSerialRunWords& lowered, unsigned int words,
                              float tolerance)
{
    if (!ir.error.empty())
    {
        std::string text = "IR: ";
        text += ir.error;
        return text;
    }
    if (!lowered.error.empty())
    {
        return lowered.error;
    }
    if (ir.pixels.size() != lowered.pixels.size())
    {
        return "pixel counts differ";
    }
    for (size_t pixel = 0; pixel < ir.pixels.size(); ++pixel)
    {
        for (size_t k = 0; k < ir.pixels[pixel].size(); ++k)
        {
            if (k < 32 && (words & (1u << k)) == 0)
            {
                continue;
            }
            const lirtest::SLIRWord a = ir.pixels[pixel][k];
            const lirtest::SLIRWord b =
                k < lowered.pixels[pixel].size() ? lowered.pixels[pixel][k] : lirtest::SLIRWord{};
            const float x = AsFloat(a.value), y = AsFloat(b.value);
            const bool asFloats = tolerance >= 0.0f;
            const bool same = b.defined && (a.value == b.value ||
                                            (asFloats && (x == y || (std::isnan(x) && std::isnan(y)) ||
                                                          std::fabs(x - y) <= tolerance * std::fabs(x))));
            if (!same)
            {
                std::string text = "pixel ";
                text += std::to_string(pixel);
                text += ", word ";
                text += std::to_string(k);
                text += ": IR ";
                text += std::to_string(a.value);
                text += " (";
                text += std::to_string(x);
                text += "), lowered ";
                text += b.defined ? std::to_string(b.value) : std::string("undefined");
                text += " (";
                text += std::to_string(y);
                text += ")";
                return text;
            }
        }
    }
    return "";
}

} // namespace decomposertest

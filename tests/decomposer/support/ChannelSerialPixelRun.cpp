// The two per-pixel runs of an IR listing: the IR interpreter's and the lowered LIR's in the lane model.
#include "tests/decomposer/support/ChannelSerialPixelRun.h"

#include "tests/decomposer/support/ChannelSerialFixture.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/LIRInterpreterLanes.h"
#include "tests/shader/support/CompilerTestSupport.h"
#include "tests/shader/support/IRInterpreter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

using namespace GHAL3D;

namespace decomposertest
{

namespace
{

// Checks lowered arithmetic by computing the same pixels twice. RunIRPixels interprets the IR one
// pixel at a time, while RunLoweredPixels lowers the listing through a fixture and runs the whole
// dispatch in the lane model. Both take their inputs from InputOf and store their outputs in the
// same word order, so ComparePixels can go through them word by word. A run that fails says so in
// its error text, which ComparePixels returns before it looks at a pixel.
constexpr unsigned int kOutputs = 2;

// A function given by the caller replaces the formula altogether. By default pixel 2, input 1,
// component 3 gives 2 + 0.75 - 1 = 1.75, returned as the bits of that float.
uint32_t InputOf(const SPixelRunOptions& options, unsigned int pixel, unsigned int input, unsigned int c)
{
    return options.input ? options.input(pixel, input, c)
                         : PixelFloat(float(input + 1) + 0.25f * float(c) - 0.5f * float(pixel));
}

float AsFloat(uint32_t word)
{
    float value = 0;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

} // namespace

// Copies the bits and does not convert the value, so 1.0f gives 0x3F800000 and not 1. Going
// through memcpy keeps within the aliasing rules.
uint32_t PixelFloat(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

SPixelWords RunIRPixels(const std::string& listing, const SPixelRunOptions& options)
{
    SPixelWords out;
    shadertest::CShaderHolder shader;
    if (!shader.Build(listing))
    {
        out.error = "no shader";
        return out;
    }
    for (unsigned int pixel = 0; pixel < options.dispatch; ++pixel)
    {
        // A new interpreter for each pixel, so that no register value of one pixel can reach the
        // next.
        shadertest::CIRInterpreter run(*shader.Get());
        for (unsigned int input = 0; input < 4; ++input)
        {
            run.SetInput(input, shadertest::SIRVec4::Ints(InputOf(options, pixel, input, 0),
                                                          InputOf(options, pixel, input, 1),
                                                          InputOf(options, pixel, input, 2),
                                                          InputOf(options, pixel, input, 3)));
        }
        if (!run.Run())
        {
            out.error = "IR run failed";
            return out;
        }
        std::array<lirtest::SLIRWord, 8> words{};
        for (unsigned int o = 0; o < kOutputs; ++o)
        {
            const shadertest::SIRVec4 v = run.Output(o);
            for (unsigned int c = 0; c < 4; ++c)
            {
                // Output o, component c is word 4o + c, so o1.y is word 5. RunLoweredPixels fills
                // the same places, and the word mask of ComparePixels counts them the same way.
                words[4 * o + c] = {v.w[c], true};
            }
        }
        out.pixels.push_back(words);
    }
    return out;
}

SPixelWords RunLoweredPixels(const std::string& listing, const SPixelRunOptions& options)
{
    SPixelWords out;
    // Declared before the fixture, which is handed a pointer into it, so that it is destroyed
    // after the fixture.
    kerneltest::CTestGlobalData global;
    for (const auto& [byte, bit] : options.workarounds)
    {
        global.SetWorkaround(byte, bit);
    }
    SChannelSerialOptions fixture;
    fixture.renderCore = options.core;
    // A pass covers at most 16 pixels, in registers of eight lanes: 32 pixels take two passes of
    // two registers, 16 take one pass of two, and 8 take one pass of one.
    fixture.passes = options.dispatch == 32 ? 2 : 1;
    fixture.width = options.dispatch == 8 ? 1 : 2;
    fixture.executionSize = options.dispatch == 8 ? 8 : 16;
    fixture.temporaries = 8;
    fixture.outputs = kOutputs;
    fixture.globalData = options.workarounds.empty() ? nullptr : global.Get();
    CChannelSerialFixture f(fixture);
    const RETVAL lowered = f.Run(listing);
    if (lowered != RETVAL_SUCCESS)
    {
        out.error = "lowering answered ";
        out.error += std::to_string(lowered);
        return out;
    }
    // Lane l of half h of pass p is pixel 16p + 8h + l.
    const CGen4PixelShaderSymbolTable& t = *f.Table();
    struct SPlace
    {
        unsigned int file, reg, component, pass, half;
    };
    // The symbol table leads from an operand to its register. This map is the reverse, so that a
    // register met in the lane model leads back to its file (0 input, 1 output), component and
    // first pixel.
    std::map<uint32_t, SPlace> places;
    for (unsigned int p = 0; p < fixture.passes; ++p)
    {
        for (unsigned int h = 0; h < fixture.width; ++h)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                for (unsigned int r = 0; r < t.m_InputRegisterCount; ++r)
                {
                    places[t.m_pInputRegisterMap[t.MapIndex(r, c, p, h)]] = {0, r, c, p, h};
                }
                for (unsigned int r = 0; r < t.m_OutputRegisterCount; ++r)
                {
                    places[t.m_pOutputRegisterMap[t.MapIndex(r, c, p, h)]] = {1, r, c, p, h};
                }
            }
        }
    }
    lirtest::SLIRRunSetup setup;
    setup.lanes = true;
    setup.dispatchWidth = options.dispatch;
    setup.renderCore = options.core;
    setup.lanePreset = [&](uint32_t reg, unsigned int lane, uint32_t& word) {
        const auto found = places.find(reg);
        if (found == places.end() || found->second.file != 0)
        {
            return false;
        }
        const SPlace& at = found->second;
        // Lane 5 of half 0 in pass 1 is pixel 16 + 0 + 5 = 21.
        word = InputOf(options, 16 * at.pass + 8 * at.half + lane, at.reg, at.component);
        return true;
    };
    const lirtest::SLIRRun run = lirtest::RunLIRLanes(*f.List(), setup);
    if (!run.ok)
    {
        out.error = "LIR run failed: ";
        out.error += run.error;
        return out;
    }
    // Sized up front because the map is walked in register order and not in pixel order. A word
    // whose register is absent from the run's lanes keeps its default value.
    out.pixels.resize(options.dispatch);
    for (const auto& [reg, at] : places)
    {
        const auto found = run.lanes.find(reg);
        if (at.file != 1 || at.reg >= kOutputs || found == run.lanes.end())
        {
            continue;
        }
        for (unsigned int lane = 0; lane < lirtest::kLanesPerRegister; ++lane)
        {
            const unsigned int pixel = 16 * at.pass + 8 * at.half + lane;
            if (pixel < options.dispatch)
            {
                out.pixels[pixel][4 * at.reg + at.component] = found->second[lane];
            }
        }
    }
    return out;
}

std::string ComparePixels(const SPixelWords& ir, const SPixelWords& lowered, unsigned int words, float tolerance)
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
        for (unsigned int k = 0; k < 8; ++k)
        {
            if ((words & (1u << k)) == 0)
            {
                continue;
            }
            const lirtest::SLIRWord a = ir.pixels[pixel][k], b = lowered.pixels[pixel][k];
            const float x = AsFloat(a.value), y = AsFloat(b.value);
            // A negative tolerance, such as kExactWords, switches the float comparison off and
            // leaves only equal bits. Otherwise the margin is relative to the IR value: with 0.01
            // and an IR value of 2.0, a lowered 2.015 passes, since 0.015 is at most 0.02, while
            // an IR value of 0 leaves no margin. The lowered word must be defined even where the
            // bits agree.
            const bool asFloats = tolerance >= 0.0f;
            const bool same = b.defined && (a.value == b.value ||
                                            (asFloats && (x == y || (std::isnan(x) && std::isnan(y)) ||
                                                          std::fabs(x - y) <= tolerance * std::fabs(x))));
            if (!same)
            {
                std::string text = "pixel ";
                text += std::to_string(pixel);
                text += " word ";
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

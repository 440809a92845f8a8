// IR listings run per pixel twice: by the IR interpreter, one pixel at a time, and lowered by the
// channel-serial decomposer and run by the LIR interpreter's lane model over a SIMD8, SIMD16 or SIMD32
// dispatch. Both give the words of the compared outputs (x to w of each) per pixel, for the same inputs.
//
// Two lowerings:
// - kOperandMoves: moves only, through the operand members (each written component loaded into source
//   slot 0, copied per pass into destination slot 0 and stored). The run also declares temporaries
//   0-7, inputs 0-3, outputs 0-1, constant registers 0-31 and constant buffers 0-3, and presets
//   payload constant register k, component c: 0x41000000 + 16 k + c (the payload register of k holds
//   k & ~1 in dwords 0-3 and k | 1 in dwords 4-7), and constant buffer b, element e, component c:
//   0x10000 (b + 1) + 4 e + c (elements 0-15). Outputs the stage reports indexed are read back from
//   scratch, the others from their registers; indexed inputs in scratch are preset there in the layout
//   of the scratch-held inputs (from scratch register 0).
// - kDecomposer: any listing, through the fixture's test stage (the listing declares what it uses).
//
// Two input presets (or a test's own function of (pixel, input, component)):
// - MoveInputs: the float (i + 1) + 0.25 c + 8 p, except input 3, which holds the integers
//   (p + c) % 2 (per-pixel indices);
// - ArithmeticInputs: the float (i + 1) + 0.25 c - 0.5 p.
#pragma once

#include "GHAL3D/decomposer/ChannelSerialDecomposer.h"
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "tests/lir/support/LIRInterpreter.h"
#include "tests/shader/support/IRInterpreter.h"

#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace decomposertest
{

enum class ESerialLowering
{
    kOperandMoves,
    kDecomposer,
};

using CSerialInputs = std::function<uint32_t(unsigned int pixel, unsigned int input, unsigned int component)>;

// One sample as the sampler receives it, from either run: the coordinates of the resource type (the
// lowered run's after its projective divide or cube projection), the bias or level where the form
// carries one (else 0), the reference, the texel offsets, resource and sampler.
struct SSerialSample
{
    unsigned int pixel = 0, resource = 0, sampler = 0;
    std::array<float, 3> coordinates{};
    float level = 0.0f;
    bool hasReference = false;
    float reference = 0.0f;
    std::array<int64_t, 3> offsets{};
    // The lowered run's coordinate slots as the message carries them (the IR run's source 0).
    std::array<float, 4> slots{};
    // The derivatives of the coordinates (gradient samples).
    std::array<float, 3> ddx{}, ddy{};
};

// The sampler of both runs: the four channels of a sample.
using CSerialSampler = std::function<std::array<float, 4>(const SSerialSample&)>;

uint32_t SerialInputWord(unsigned int pixel, unsigned int input, unsigned int component);
uint32_t ArithmeticInputWord(unsigned int pixel, unsigned int input, unsigned int component);
uint32_t SerialPayloadConstantWord(unsigned int reg, unsigned int component);

struct SSerialRunOptions
{
    ESerialLowering lowering = ESerialLowering::kOperandMoves;
    uint32_t core = 7;
    unsigned int simd = 8; // 8, 16 or 32
    CSerialInputs input = SerialInputWord;
    std::vector<unsigned int> outputs = {0};
    // Operand moves: elements of each indexed temporary array.
    std::vector<unsigned int> arrays;
    // Operand moves: outputs the stage reports indexed, read back from scratch.
    std::set<unsigned int> indexedOutputs;
    // Operand moves: inputs the stage reports indexed, kept in scratch (else looked up in registers).
    std::set<unsigned int> indexedInputs;
    bool scratchInputs = false;
    // Decomposer: workaround bits (byte, bit) set for the lowering.
    std::vector<std::pair<uint32_t, uint32_t>> workarounds;
    // Decomposer: the lowering made a kernel function (with its control-flow graph), so that its flow
    // control runs per pixel.
    bool flow = false;
    // Decomposer, SIMD8 or SIMD16: the kernel function with the headers and inputs fixed at the bottom of the
    // register file, allocated (VirtualRegistersToRegisters), converted, ended and run on the EU
    // interpreter in place of the lane model; the outputs are read where allocation put them.
    bool eu = false;
    // The EU run: the pixels dispatched (bit p: pixel p), also the header's pixel mask; 0 for all.
    uint32_t dispatchMask = 0;
    // Sampling: the resource types by slot (declared for both runs, samplers 0 to 3 with them), the
    // one function that answers both runs' samples, and the colour conversion mode of a sampler of
    // the lowering (the IR run converts nothing).
    std::map<unsigned int, GHAL3D::SHADER_RESOURCE_TYPE> resources;
    CSerialSampler sample;
    std::map<unsigned int, unsigned int> conversion;
    // Fake textures by resource slot (their types as `resources` gives them): the IR run's texel
    // loads and size queries read them, and so do the lowered run's load and size messages.
    std::map<unsigned int, shadertest::SIRTexture> textures;
    // Chroma keying: the key mode by sampler of the lowering (the IR run keys nothing), and the kill
    // bit the sampler returns for each sample of a keyed sampler's pixel-kill messages.
    std::map<unsigned int, unsigned int> chromaKey;
    std::function<bool(const SSerialSample&)> killBit;
};


// The operand-move runs: SIMD8, the move inputs, output 0.
inline SSerialRunOptions MoveRun()
{
    return {};
}

// The arithmetic runs: the decomposer at SIMD16, the arithmetic inputs, outputs 0 and 1.
inline SSerialRunOptions ArithmeticRun()
{
    SSerialRunOptions options;
    options.lowering = ESerialLowering::kDecomposer;
    options.simd = 16;
    options.input = ArithmeticInputWord;
    options.outputs = {0, 1};
    return options;
}

// The flow-control runs: the decomposer as a kernel function at SIMD8, the arithmetic inputs, outputs
// 0 and 1.
inline SSerialRunOptions FlowRun()
{
    SSerialRunOptions options = ArithmeticRun();
    options.simd = 8;
    options.flow = true;
    return options;
}

// The flow-control runs on the EU interpreter.
inline SSerialRunOptions EURun()
{
    SSerialRunOptions options = FlowRun();
    options.eu = true;
    return options;
}

struct SSerialRunWords
{
    std::string error; // empty when the run went through
    // Per pixel: x to w of each compared output.
    std::vector<std::vector<lirtest::SLIRWord>> pixels;
    // Per pixel: discarded (the IR run's discards; in the lowered run the pixel's bit of its pass's
    // pixel mask, which starts with every bit set, is clear at the end).
    std::vector<bool> discarded;
    // The samples the sampler answered, in the order it received them.
    std::vector<SSerialSample> samples;
};

// Lowers a listing of moves through the operand members of `channel` into `list`: "" or the first
// failure, naming the line.
std::string LowerSerialMoves(GHAL3D::CGen4ChannelSerialShaderDecomposer& channel,
                             const GHAL3D::CGen4PixelShaderSymbolTable& table, const std::string& listing,
                             GHAL3D::CGen4LIRInstructionList* list);

SSerialRunWords RunSerialIR(const std::string& listing, const SSerialRunOptions& options);
SSerialRunWords RunSerialLowered(const std::string& listing, const SSerialRunOptions& options);

constexpr float kExactWords = -1.0f;

// "" when both runs went through, discard the same pixels and every word of `words` (bit k: word k)
// agrees, bit for bit with kExactWords, else as a float within `tolerance` relative where the words
// differ (-0.0 equals +0.0, NaN equals NaN); else the first difference.
std::string CompareSerialRuns(const SSerialRunWords& ir, const SSerialRunWords& lowered,
                              unsigned int words = ~0u, float tolerance = kExactWords);

uint32_t PixelFloat(float value);
float SerialFloat(uint32_t word);

// Inputs from a table of per-pixel rows: pixel p reads row p mod rows; v<i>.c is row[i][c].
using CSerialRow = std::array<std::array<uint32_t, 4>, 4>;
CSerialInputs SerialRows(std::vector<CSerialRow> rows);

} // namespace decomposertest

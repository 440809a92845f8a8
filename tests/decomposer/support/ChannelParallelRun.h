// IR listings run twice, per vertex: by the IR interpreter, and lowered by the channel-parallel
// decomposer under a test stage (whose main function is the listing) and run by the LIR interpreter.
// Both give the words of outputs 0 and 1 (x to w of each) per vertex, for the same inputs: by
// default distinct floats per vertex, input and component; a test may give its own.
#pragma once

#include "tests/lir/support/LIRInterpreter.h"
#include "tests/lir/support/LIRInterpreterSampling.h"
#include "tests/shader/support/IRInterpreter.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace decomposertest
{

constexpr unsigned int kRunVertices = 2;
constexpr unsigned int kRunOutputs = 2;

struct SRunOptions
{
    unsigned int constants = 0; // pushed constant registers
    std::vector<unsigned int> arrays;
    std::vector<unsigned int> indexedOutputs;
    uint32_t core = 7;
    bool geometry = false; // a geometry table: register width 2 at execution size 4
    // The word of (vertex, input, component); empty: the default distinct floats.
    std::function<uint32_t(unsigned int, unsigned int, unsigned int)> input;
    // Workaround bits (byte, bit) set for the lowering.
    std::vector<std::pair<uint32_t, uint32_t>> workarounds;
    // Fake textures by resource slot (their types declared for both runs, samplers 0 to 3 with
    // them; texel loads and size queries read them) and the sample function that answers both
    // interpreters' samples.
    std::map<unsigned int, shadertest::SIRTexture> textures;
    shadertest::SIRSampleFunction sample;
    // The lowered run's sampleinfo messages (none: such a message fails the run), its buffer loads'
    // dwords by resource and dword index (none: a load fails), and the structure strides the stage
    // declares for resources.
    lirtest::LIRSampler sampleInfo;
    std::function<uint32_t(unsigned int, uint32_t)> buffer;
    std::map<unsigned int, unsigned int> strides;
};

// The default input word: (input + 1) + 0.25 component - 8 vertex as a float.
uint32_t RunInputWord(unsigned int vertex, unsigned int input, unsigned int component);

struct SRunWords
{
    std::string error; // empty when the run went through
    std::vector<std::vector<lirtest::SLIRWord>> vertices;
    // The lowered run's sampler messages, in the order the sampler received them.
    std::vector<lirtest::SLIRSampleMessage> messages;
};

SRunWords RunIRWords(const std::string& listing, const SRunOptions& options = {});
SRunWords RunLoweredWords(const std::string& listing, const SRunOptions& options = {});

// The words as text: " w w ... / w w ...", "u" for an undefined word, or the error.
std::string RunText(const SRunWords& run);
std::string RunIR(const std::string& listing, const SRunOptions& options = {});
std::string RunLowered(const std::string& listing, const SRunOptions& options = {});

// "" when both runs went through and every word agrees, as a float within `tolerance` (relative,
// and absolute below 1) where the IR word is not bit-equal; else the first difference.
std::string CompareWithin(const SRunWords& ir, const SRunWords& lowered, float tolerance);

// Float and integer words for chosen inputs.
uint32_t FloatWord(float value);
float WordFloat(uint32_t word);

} // namespace decomposertest

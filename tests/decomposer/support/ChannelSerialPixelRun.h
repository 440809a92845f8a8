// IR listings of arithmetic run twice per pixel: by the IR interpreter, one pixel at a time, and
// lowered by the channel-serial decomposer (through the fixture's test stage) and run in the LIR
// interpreter's lane model over a SIMD8, SIMD16 or SIMD32 dispatch. Both give the words of outputs 0 and 1 (x to w of
// each) per pixel, for the same inputs v0 to v3: by default distinct floats per pixel, input and
// component.
#pragma once

#include "tests/lir/support/LIRInterpreter.h"

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace decomposertest
{

struct SPixelRunOptions
{
    unsigned int dispatch = 16; // 8, 16 or 32 pixels
    uint32_t core = 7;
    // Workaround bits (byte, bit) set for the lowering.
    std::vector<std::pair<uint32_t, uint32_t>> workarounds;
    // The word of (pixel, input, component); empty: (input + 1) + 0.25 component - 0.5 pixel.
    std::function<uint32_t(unsigned int, unsigned int, unsigned int)> input;
};

struct SPixelWords
{
    std::string error; // empty when the run went through
    // Per pixel: o0.x .. o0.w, o1.x .. o1.w.
    std::vector<std::array<lirtest::SLIRWord, 8>> pixels;
};

SPixelWords RunIRPixels(const std::string& listing, const SPixelRunOptions& options = {});
SPixelWords RunLoweredPixels(const std::string& listing, const SPixelRunOptions& options = {});

// "" when both runs went through and every word of `words` (bit k: word k of the eight) agrees, as
// a float within `tolerance` relative where the words differ (-0.0 equals +0.0, NaN equals NaN), or
// bit for bit with kExactWords; else the first difference.
std::string ComparePixels(const SPixelWords& ir, const SPixelWords& lowered, unsigned int words = 0xFF,
                          float tolerance = 0.0f);

constexpr float kExactWords = -1.0f;

uint32_t PixelFloat(float value);

} // namespace decomposertest

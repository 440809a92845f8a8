// The seed inputs of the command-buffer decoder's fuzz target: the command words of the decoder
// tests for both generations, and client buffers with a token chain. The corpus kept under
// tests/hal/fuzz/corpus/decoder is these seeds written out (hal_fuzz_seeds).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace halfuzz
{
using FuzzSeed = std::pair<std::string, std::vector<uint8_t>>; // file name, bytes

std::vector<FuzzSeed> DecoderSeeds();
} // namespace halfuzz

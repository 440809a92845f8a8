// The seed inputs of the fuzz targets: well-formed IR streams and program token streams. The
// corpus kept under tests/shader/fuzz/corpus is these seeds written out (shader_fuzz_seeds).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace shadertest
{
using FuzzSeed = std::pair<std::string, std::vector<uint8_t>>; // file name, bytes

std::vector<FuzzSeed> IRStreamSeeds();
std::vector<FuzzSeed> PPStreamSeeds();
} // namespace shadertest

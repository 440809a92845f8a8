// The seed inputs of the GL layer's fuzz targets: programs of the translation tests, attribute lists
// of the pixel-format tests, texture states and framebuffers as the texture and framebuffer tests
// make them. The corpus kept under tests/gen6/fuzz/corpus is these seeds written out
// (gen6_fuzz_seeds).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gen6fuzz
{
using FuzzSeed = std::pair<std::string, std::vector<uint8_t>>; // file name, bytes

// False (naming the program) when a program text does not assemble.
bool ProgramSeeds(std::vector<FuzzSeed>& seeds, std::string* error);
std::vector<FuzzSeed> PixelFormatSeeds();
std::vector<FuzzSeed> TextureSeeds();
std::vector<FuzzSeed> FramebufferSeeds();

// The corpus folders, one per target, and their seeds.
struct SeedFolder
{
    const char* folder;
    std::vector<FuzzSeed> seeds;
};
bool AllSeeds(std::vector<SeedFolder>& folders, std::string* error);
} // namespace gen6fuzz

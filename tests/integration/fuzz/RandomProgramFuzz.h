// The random-program fuzz entry: the input picks the seed, the stage, the render core and the
// generator's knobs; the program runs through the whole back end and must give what GL's rules give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/integration/support/RandomProgram.h"

namespace randomprogram
{

// What an input asks for.
struct SFuzzCase
{
    uint64_t seed = 0;
    EStage stage = EStage::Vertex;
    uint32_t core = 7;
    SKnobs knobs;
};

// Bytes 0-7 the seed (little endian), byte 8 the stage (bit 0) and render core (bit 1), bytes 9-10
// forms to leave out (a bit each), byte 11 the largest body, 12 the aliased percentage, 13 the held
// temporaries. Missing bytes read as 0.
SFuzzCase FuzzCase(const uint8_t* data, size_t size);

// "" or the first failure of the input's program.
std::string FuzzRandomProgram(const uint8_t* data, size_t size);

} // namespace randomprogram

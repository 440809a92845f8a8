// Fuzz entry points over the IR stream reader and the program-token-stream reader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace shadertest
{
// Feeds arbitrary bytes to the IR decoders (instruction decode, address table, shader PreCompile).
int FuzzIRStream(const uint8_t* data, size_t size);
// Feeds arbitrary bytes to the program-token-stream reader and walks everything it accepts.
int FuzzPPStream(const uint8_t* data, size_t size);
} // namespace shadertest

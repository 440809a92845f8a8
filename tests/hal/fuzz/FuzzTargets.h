// Fuzz entry point over the command-buffer decoder: arbitrary words decoded for either generation,
// as a plain command range and as a client buffer whose token chain the bytes carry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halfuzz
{

// Control byte: bit 0 the generation 6 tables (else the generation 4 family's), bit 1 the bytes
// after it are a client buffer (header, token chain, commands), else a command range whose token
// offsets are listed first (a count byte, then one byte each: the dword index of a token).
enum : uint8_t
{
    kDecodeGen6 = 0x01,
    kDecodeClientBuffer = 0x02,
};

int FuzzCommandDecoder(const uint8_t* data, size_t size);

} // namespace halfuzz

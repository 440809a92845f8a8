// Command-buffer decoder: turns the memory-interface, pipe-control, blit and primitive command words of
// generations 4 to 6, and the 3D state commands of the generation 4 family and of generation 6, into named
// commands with their fields, so that tests can assert on commands instead of offsets. A state command
// whose length field disagrees with its length, and a command whose length field leaves out dwords its
// fields are read from, are decoded as one "Malformed" dword.
// Token words that the client wrote into the stream are decoded as tokens when their offsets are given.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

namespace cmdDecode
{

enum class EGeneration
{
    Gen4, // generations 4.0 to 5.75
    Gen6,
};

struct SField
{
    std::string name;
    uint64_t value;
};

struct SCommand
{
    std::string name; // "Noop", "Flush", "PipeControl", "Token", "Unknown", "Malformed", ...
    uint32_t offset;  // bytes from the start of the decoded range
    uint32_t dwords;
    std::vector<SField> fields;

    bool Has(const std::string& field) const;
    // The field's value; 0 when there is no such field.
    uint64_t Get(const std::string& field) const;
};

// Decodes 'size' bytes (whole dwords). Token words at the given byte offsets become "Token" commands; the
// relocation tokens of heap-block commands (store data immediate 0x2D, store register to memory 0x2C,
// pipe control 0x42, hardware counters 0x43) take the page handle and offset dwords that follow them.
std::vector<SCommand> Decode(const void* bytes, uint32_t size, EGeneration generation,
                             const std::vector<uint32_t>& tokenOffsets = {});

// Consecutive no-operation dwords folded into one "Noop" command whose "count" is their number.
std::vector<SCommand> FoldNoops(const std::vector<SCommand>& commands);

// The names in order, for compact comparisons.
std::vector<std::string> Names(const std::vector<SCommand>& commands);

// A command buffer as the client hands it to the kernel driver: a 64-byte header whose last dword anchors
// the chain of token words (low 24 bits: distance in dwords to the next, 0 at the last), then the command
// area. Decodes the area up to the last token, the tokens as tokens; false when a link leaves the buffer.
bool DecodeClientBuffer(const std::vector<uint8_t>& bytes, EGeneration generation, std::vector<SCommand>& out);

} // namespace cmdDecode

// The decoder's 3D state command tables (one lookup for every generation) and its generation 6 state
// commands: their names, lengths from the header, and fields. Used by
// CommandDecoder.cpp when it decodes a generation 6 stream.
#pragma once

#include "tools/CommandDecoder/CommandDecoder.h"

#include <stddef.h>
#include <stdint.h>

namespace cmdDecode
{

// One 3D state command of a generation's table: its header's upper half, name and length.
struct SStateCommand
{
    uint32_t key; // header bits 31:16
    const char* name;
    uint32_t dwords; // 0: a list of records
    bool single;     // one dword, no length field
};

// Length of the table's command whose header is dw, 0 when it is none of them; 'malformed' when the
// header's length field disagrees with the command's length (or, for the buffer lists, with whole records).
uint32_t StateCommandLength(const SStateCommand* table, size_t count, uint32_t dw, const char*& name,
                            bool& malformed);

// Length of a generation 6 3D state command whose header is dw, 0 when it is not one; 'malformed' when the
// header's length field disagrees with the command's length (or, for the buffer lists, with whole records).
uint32_t Gen6StateLengthOf(uint32_t dw, const char*& name, bool& malformed);

// The fields of a decoded generation 6 state command (c.name and c.dwords set).
void Gen6StateFields(SCommand& c, const uint32_t* dw);

} // namespace cmdDecode

// The decoder's generation 6 3D state commands: their names, lengths from the header, and fields. Used by
// CommandDecoder.cpp when it decodes a generation 6 stream.
#pragma once

#include "tools/CommandDecoder/CommandDecoder.h"

#include <stdint.h>

namespace cmdDecode
{

// Length of a generation 6 3D state command whose header is dw, 0 when it is not one; 'malformed' when the
// header's length field disagrees with the command's length (or, for the buffer lists, with whole records).
uint32_t Gen6StateLengthOf(uint32_t dw, const char*& name, bool& malformed);

// The fields of a decoded generation 6 state command (c.name and c.dwords set).
void Gen6StateFields(SCommand& c, const uint32_t* dw);

} // namespace cmdDecode

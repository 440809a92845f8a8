// Field writers and readers for the statistics parameter blocks of gldGetInteger: 32-bit words and
// unaligned 64-bit pointers at byte offsets.
#pragma once

#include <stdint.h>
#include <string.h>

namespace gsttest
{

inline void Put32(uint8_t* at, uint32_t value)
{
    memcpy(at, &value, 4);
}

inline void Put64(uint8_t* at, const void* pointer)
{
    const uint64_t value = reinterpret_cast<uintptr_t>(pointer);
    memcpy(at, &value, 8);
}

inline uint32_t Word(const uint8_t* at)
{
    uint32_t value;
    memcpy(&value, at, 4);
    return value;
}

} // namespace gsttest

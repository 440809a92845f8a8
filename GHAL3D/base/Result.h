// GHAL3D::RETVAL, the 32-bit result word of every fallible HAL and compiler operation: flags in the low
// half, a recovery code in the high half.
#pragma once

#include <stdint.h>

namespace GHAL3D
{

typedef uint32_t RETVAL;

// Low-half flags.
enum : uint32_t
{
    RETVAL_SUCCESS = 0x1,       // the operation succeeded
    RETVAL_FAILURE = 0x2,       // unsupported generation or request, or invalid state
    RETVAL_NO_ROOM = 0x4,       // the command buffer or a stream cannot hold the request
    RETVAL_OUT_OF_MEMORY = 0x8, // system memory, or a new command buffer from the client, not had
    RETVAL_GPU_MEMORY = 0x10,   // GPU memory could not be allocated or mapped
    RETVAL_FLAGS_MASK = 0xFFFF,
};

// High-half recovery codes (they come without the success flag).
enum : uint32_t
{
    RETVAL_CODE_HEAP_FULL = 0x10000,        // grow the heap or free busy blocks, then retry
    RETVAL_CODE_STREAM_EXHAUSTED = 0x40000, // replace the stream, then retry
    RETVAL_CODE_MASK = 0xFFFF0000u,
};

inline bool Succeeded(RETVAL r)
{
    return (r & RETVAL_SUCCESS) != 0;
}

inline bool Failed(RETVAL r)
{
    return (r & RETVAL_SUCCESS) == 0;
}

inline uint32_t RetvalFlags(RETVAL r)
{
    return r & RETVAL_FLAGS_MASK;
}

inline uint32_t RetvalCode(RETVAL r)
{
    return r >> 16;
}

static_assert(sizeof(RETVAL) == 4, "RETVAL is one 32-bit word");

} // namespace GHAL3D

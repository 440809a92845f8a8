// The surface-capability rows of the hardware surface formats, three bytes per format, shared by the
// generation 4 family and generation 6, which use the same hardware format codes.
#pragma once

#include <stdint.h>

namespace G6HDL
{

// Bits of a surface-capability row, by byte.
enum : uint8_t
{
    SURFCAPS0_SAMPLED = 1u << 1,
    SURFCAPS0_FLOAT_ALPHA_TEST = 1u << 3, // alpha test runs in float format
    SURFCAPS0_RENDER_TARGET = 1u << 4,
    SURFCAPS0_FILTERED = 1u << 5,
    SURFCAPS0_VERTEX_FETCH = 1u << 6,
    SURFCAPS1_RETURN_32BIT = 1u << 0, // data return format: unconverted 32-bit channels
    SURFCAPS1_BLENDED = 1u << 1,
    SURFCAPS2_FLOAT_RENDER_TARGET = 1u << 2,
};

// Writes the row of every hardware format that an API format converts to and that lies below
// 'rowCount'; the other rows are left as they are.
void FillSurfaceCapabilityRows(uint8_t (*rows)[3], uint32_t rowCount);

} // namespace G6HDL

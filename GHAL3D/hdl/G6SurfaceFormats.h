// Generation 6 surface formats: the conversion of every API surface format to its hardware surface format,
// read by the surface-capability rows, the per-format flags of the state processor and the surface and
// vertex-element builders.
#pragma once

#include <stdint.h>

namespace G6HDL
{

constexpr uint32_t kApiSurfaceFormatCount = 168;

// The hardware format code that stands for "no format" (API formats 0 and 87).
constexpr uint32_t kHardwareFormatNone = 0x0FF;

// Per API surface format, the hardware format in the low 16 bits.
extern const uint32_t g_cConvertSurfaceFormat[kApiSurfaceFormatCount];

// The hardware format of an API format; kHardwareFormatNone beyond the table.
inline uint32_t HardwareSurfaceFormat(uint32_t apiFormat)
{
    return apiFormat < kApiSurfaceFormatCount ? (g_cConvertSurfaceFormat[apiFormat] & 0xFFFFu)
                                              : kHardwareFormatNone;
}

} // namespace G6HDL

// g_cFormatInfo: per SURFACE_FORMAT, the element size in bits, the component count and a flag byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace GHAL3D
{

typedef uint32_t SURFACE_FORMAT;

constexpr uint32_t kSurfaceFormatCount = 168;

#pragma pack(push, 1)
struct SFormatInfo
{
    uint16_t BitsPerElement;
    uint16_t ComponentCount;
    uint8_t Flags;
};
#pragma pack(pop)

static_assert(sizeof(SFormatInfo) == 5, "format entries are 5 bytes");

extern const SFormatInfo g_cFormatInfo[kSurfaceFormatCount];

// The element size of a format in bits; 0 for a value beyond the table.
inline uint32_t GetFormatElementSize(SURFACE_FORMAT format)
{
    return format < kSurfaceFormatCount ? g_cFormatInfo[format].BitsPerElement : 0;
}

} // namespace GHAL3D

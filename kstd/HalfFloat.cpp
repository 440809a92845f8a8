// Float32ToFloat16: the saturating, truncating float to half-float conversion.
#include "kstd/HalfFloat.h"

#include <cstring>

namespace kSTD
{

uint16_t Float32ToFloat16(float x)
{
    uint32_t u;
    std::memcpy(&u, &x, sizeof(u));
    const uint16_t sign = static_cast<uint16_t>((u >> 16) & 0x8000);
    const uint32_t biased = (u >> 23) & 0xFF;
    const uint32_t mantissa = u & 0x7FFFFF;
    if ((u & 0x7FFFFFFF) == 0)
    {
        return sign;
    }
    if (biased == 0xFF)
    {
        return mantissa != 0 ? 0xFE00 : static_cast<uint16_t>(sign | 0x7C00);
    }
    const int e = static_cast<int>(biased) - 127;
    if (e < -24)
    {
        return sign;
    }
    if (e <= -15)
    {
        // floor(|x| / 2^-24) = (1.m x 2^23) >> (23 - (e + 24)).
        return static_cast<uint16_t>(sign | ((0x800000 | mantissa) >> (-1 - e)));
    }
    if (e <= 15)
    {
        return static_cast<uint16_t>(sign | ((e + 15) << 10) | (mantissa >> 13));
    }
    return static_cast<uint16_t>(sign | 0x7BFF);
}

} // namespace kSTD

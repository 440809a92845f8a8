// Float to half-float conversions: kSTD::Float32ToFloat16 (truncating, saturating to 65504; the
// sampler border colours) and kSTD::F32ToF16_d (truncating by two 512-entry tables, overflow to
// infinity; constant folding of the float-to-half instruction).
#pragma once

#include <array>
#include <stdint.h>

namespace kSTD
{

// Half-float bit pattern of x: zeros and infinities keep their sign, any NaN gives 0xFE00, finite
// values are truncated toward zero and magnitudes from 65504 up give 65504 with the sign.
uint16_t Float32ToFloat16(float x);

namespace half_float_detail
{
// btbl and stbl of F32ToF16_d, by sign x 256 + biased exponent (e = biased exponent - 127).
constexpr std::array<uint16_t, 512> BuildBaseTable()
{
    std::array<uint16_t, 512> t{};
    for (int i = 0; i < 512; ++i)
    {
        const int s = (i & 0x100) != 0 ? 0x8000 : 0;
        const int e = (i & 0xFF) - 127;
        int v;
        if (e < -24)
        {
            v = s;
        }
        else if (e <= -15)
        {
            v = s + (0x0400 >> (-e - 14));
        }
        else if (e <= 15)
        {
            v = s + ((e + 15) << 10);
        }
        else
        {
            v = s + 0x7C00;
        }
        t[i] = static_cast<uint16_t>(v);
    }
    return t;
}
constexpr std::array<uint8_t, 512> BuildShiftTable()
{
    std::array<uint8_t, 512> t{};
    for (int i = 0; i < 512; ++i)
    {
        const int e = (i & 0xFF) - 127;
        int v;
        if (e < -24)
        {
            v = 24;
        }
        else if (e <= -15)
        {
            v = -e - 1;
        }
        else if (e <= 15 || e == 128)
        {
            v = 13;
        }
        else
        {
            v = 24;
        }
        t[i] = static_cast<uint8_t>(v);
    }
    return t;
}
} // namespace half_float_detail

// The tables of F32ToF16_d, indexed by the float's top nine bits (sign x 256 + biased exponent).
struct F32ToF16_d
{
    static constexpr std::array<uint16_t, 512> btbl = half_float_detail::BuildBaseTable();
    static constexpr std::array<uint8_t, 512> stbl = half_float_detail::BuildShiftTable();
};

// Half-float bit pattern of the float with bit pattern f: h = btbl[f >> 23] + (mantissa >> stbl[f >> 23]).
// Finite values are truncated toward zero; magnitudes of 65536 and more give the signed infinity; a
// NaN keeps the top 10 bits of its mantissa.
inline uint16_t F32ToF16_d(uint32_t f)
{
    const uint32_t i = f >> 23;
    return static_cast<uint16_t>(F32ToF16_d::btbl[i] + ((f & 0x7FFFFFu) >> F32ToF16_d::stbl[i]));
}

} // namespace kSTD

// Tests of the half-float conversions on chosen values, and of the table converter's tables.
#include "kstd/HalfFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// Checks two float-to-half converters on hand-picked inputs with known half bit patterns, then
// reads the base and shift tables behind the second one. Float32ToFloat16 takes a float, while
// F32ToF16_d is built from raw float bits, so FromBits and ToBits carry a value from one form to
// the other by copying its bytes. The two agree on ordinary values and part ways on finite
// overflow and on NaN, which is why a case holds one expected result per converter.
float FromBits(uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof(x));
    return x;
}

uint32_t ToBits(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    return bits;
}

struct HalfCase
{
    float x;
    uint16_t saturating; // Float32ToFloat16
    uint16_t table;      // F32ToF16_d
};

TEST(HalfFloat, ChosenValues)
{
    const float inf = std::numeric_limits<float>::infinity();
    const HalfCase cases[] = {
        {1.0f, 0x3C00, 0x3C00},
        {-2.5f, 0xC100, 0xC100},
        {65504.0f, 0x7BFF, 0x7BFF},
        {65535.0f, 0x7BFF, 0x7BFF}, // below 65536: truncated to the largest half
        {65536.0f, 0x7BFF, 0x7C00},
        {70000.0f, 0x7BFF, 0x7C00},
        {-70000.0f, 0xFBFF, 0xFC00},
        {inf, 0x7C00, 0x7C00},
        {-inf, 0xFC00, 0xFC00},
        {std::ldexp(1.0f, -24), 0x0001, 0x0001},
        {1.5f * std::ldexp(1.0f, -24), 0x0001, 0x0001}, // truncated
        {std::ldexp(1.0f, -25), 0x0000, 0x0000},
        {-std::ldexp(1.0f, -25), 0x8000, 0x8000},
        {std::ldexp(1.0f, -14), 0x0400, 0x0400},    // smallest normal half
        {std::ldexp(1023.0f, -24), 0x03FF, 0x03FF}, // largest denormal half
        {0.0f, 0x0000, 0x0000},
        {-0.0f, 0x8000, 0x8000},
        {FromBits(0x00000001), 0x0000, 0x0000}, // float denormal
        {FromBits(0x807FFFFF), 0x8000, 0x8000},
        {1.0f + std::ldexp(1.0f, -11), 0x3C00, 0x3C00}, // below half precision: truncated
        {1.0f + std::ldexp(1.0f, -10), 0x3C01, 0x3C01},
    };
    for (const HalfCase& c : cases)
    {
        EXPECT_EQ(kSTD::Float32ToFloat16(c.x), c.saturating) << "x=" << c.x;
        EXPECT_EQ(kSTD::F32ToF16_d(ToBits(c.x)), c.table) << "x=" << c.x;
    }
}

TEST(HalfFloat, NaNs)
{
    const uint32_t nans[] = {0x7FC00000, 0xFFC00000, 0x7F800001, 0xFFFFFFFF, 0x7FA02000};
    for (uint32_t bits : nans)
    {
        // A NaN never compares equal as a float, so the half bit pattern is compared; sign and
        // payload are both dropped here.
        EXPECT_EQ(kSTD::Float32ToFloat16(FromBits(bits)), 0xFE00) << std::hex << bits;
    }
    // The table converter keeps the top 10 mantissa bits; without them the NaN becomes an infinity.
    EXPECT_EQ(kSTD::F32ToF16_d(0x7FC00000), 0x7E00);
    EXPECT_EQ(kSTD::F32ToF16_d(0xFFC00000), 0xFE00);
    // The mantissa 0x202000 shifted right by 13 is 0x101, and 0x7C00 | 0x101 is 0x7D01.
    EXPECT_EQ(kSTD::F32ToF16_d(0x7FA02000), 0x7D01);
    EXPECT_EQ(kSTD::F32ToF16_d(0x7F800001), 0x7C00);
}

TEST(HalfFloat, TableEntriesFollowTheExponentRanges)
{
    struct Entry
    {
        int e;
        uint16_t base;
        uint8_t shift;
    };
    // For e = -20 the value 2^-20 is 16 steps of 2^-24, hence base 0x0010, and shift 19 leaves the
    // top 4 of the 23 mantissa bits to fill the places below it. Shift 24 clears the mantissa
    // entirely.
    const Entry entries[] = {
        {-127, 0x0000, 24}, {-25, 0x0000, 24}, {-24, 0x0001, 23}, {-20, 0x0010, 19},
        {-15, 0x0200, 14},  {-14, 0x0400, 13}, {0, 0x3C00, 13},   {15, 0x7800, 13},
        {16, 0x7C00, 24},   {127, 0x7C00, 24}, {128, 0x7C00, 13},
    };
    for (const Entry& entry : entries)
    {
        for (int sign = 0; sign < 2; ++sign)
        {
            // The index is the sign bit above the 8-bit biased exponent: e = -127 with sign 0 is
            // entry 0, e = 128 with sign 1 is entry 511.
            const int i = sign * 256 + entry.e + 127;
            EXPECT_EQ(kSTD::F32ToF16_d::btbl[i], entry.base | (sign ? 0x8000 : 0)) << "e=" << entry.e;
            EXPECT_EQ(kSTD::F32ToF16_d::stbl[i], entry.shift) << "e=" << entry.e;
        }
    }
}

} // namespace

// kSTD::Float32SafeAdd, Float32SafeMultiply and Float32SafeDivide: single-precision arithmetic for
// constant folding. Every operation with an infinite, zero or NaN operand is settled from a 7 x 7
// table of result bit patterns (NaN results 0x7FFFFFFF); only finite, non-zero cases are computed.
#pragma once

#include <cstring>
#include <stdint.h>

namespace kSTD
{

// Operand classes: 0 -Inf, 1 negative finite (denormals too), 2 -0, 3 +0, 4 positive finite, 5 +Inf, 6 NaN.
inline unsigned int Float32Class(uint32_t bits)
{
    if ((bits & 0x7F800000u) == 0x7F800000u)
    {
        if ((bits & 0x007FFFFFu) != 0)
        {
            return 6;
        }
        return (bits & 0x80000000u) != 0 ? 0 : 5;
    }
    if ((bits & 0x7FFFFFFFu) == 0)
    {
        return (bits & 0x80000000u) != 0 ? 2 : 3;
    }
    return (bits & 0x80000000u) != 0 ? 1 : 4;
}

inline unsigned int Float32Class(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    return Float32Class(bits);
}

namespace safe_float
{
inline float FromBits(uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof(x));
    return x;
}
} // namespace safe_float

// The patterns the tables hold.
struct SSafeFloatPatterns
{
    static constexpr uint32_t NI = 0xFF800000u; // -Inf
    static constexpr uint32_t PI = 0x7F800000u; // +Inf
    static constexpr uint32_t NN = 0x7FFFFFFFu; // NaN
    static constexpr uint32_t NZ = 0x80000000u; // -0
    static constexpr uint32_t PZ = 0x00000000u; // +0
    static constexpr uint32_t CO = 0xFFFFFFFFu; // computed on the host
};

// Tables indexed by class(a) x 7 + class(b); rows a, columns b, both in class order.
// clang-format off
struct Float32SafeAdd : SSafeFloatPatterns
{
    static constexpr uint32_t RESULT[49] = {
        NI, NI, NI, NI, NI, NN, NN, // -Inf
        NI, CO, CO, CO, CO, PI, NN, // -fin
        NI, CO, NZ, PZ, CO, PI, NN, // -0
        NI, CO, PZ, PZ, CO, PI, NN, // +0
        NI, CO, CO, CO, CO, PI, NN, // +fin
        NN, PI, PI, PI, PI, PI, NN, // +Inf
        NN, NN, NN, NN, NN, NN, NN, // NaN
    };
};

struct Float32SafeMultiply : SSafeFloatPatterns
{
    static constexpr uint32_t RESULT[49] = {
        PI, PI, NN, NN, NI, NI, NN, // -Inf
        PI, CO, PZ, NZ, CO, NI, NN, // -fin
        NN, PZ, PZ, NZ, NZ, NN, NN, // -0
        NN, NZ, NZ, PZ, PZ, NN, NN, // +0
        NI, CO, NZ, PZ, CO, PI, NN, // +fin
        NI, NI, NN, NN, PI, PI, NN, // +Inf
        NN, NN, NN, NN, NN, NN, NN, // NaN
    };
};

struct Float32SafeDivide : SSafeFloatPatterns
{
    static constexpr uint32_t RESULT[49] = {
        NN, PI, PI, NI, NI, NN, NN, // -Inf
        PZ, CO, PI, NI, CO, NZ, NN, // -fin
        PZ, PZ, NN, NN, NZ, NZ, NN, // -0
        NZ, NZ, NN, NN, PZ, PZ, NN, // +0
        NZ, CO, NI, PI, CO, PZ, NN, // +fin
        NN, NI, NI, PI, PI, NN, NN, // +Inf
        NN, NN, NN, NN, NN, NN, NN, // NaN
    };
};
// clang-format on

inline float Float32SafeAdd(float a, float b)
{
    const uint32_t r = Float32SafeAdd::RESULT[Float32Class(a) * 7 + Float32Class(b)];
    return r != SSafeFloatPatterns::CO ? safe_float::FromBits(r) : a + b;
}

inline float Float32SafeMultiply(float a, float b)
{
    const uint32_t r = Float32SafeMultiply::RESULT[Float32Class(a) * 7 + Float32Class(b)];
    return r != SSafeFloatPatterns::CO ? safe_float::FromBits(r) : a * b;
}

inline float Float32SafeDivide(float a, float b)
{
    const uint32_t r = Float32SafeDivide::RESULT[Float32Class(a) * 7 + Float32Class(b)];
    return r != SSafeFloatPatterns::CO ? safe_float::FromBits(r) : a / b;
}

} // namespace kSTD

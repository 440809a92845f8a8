// The results of the real ALU ops beyond moves, adds and multiplies, per component from operands
// already read through their modifiers, as the instruction definitions give them:
// - multiply-add: source 0 x source 1 into the accumulator, then + source 2 (two roundings), the
//   each step rounded as a single-precision add or multiply (MachineAdd, MachineMultiply);
// - minimum and maximum: a select after a compare of source 0 with source 1, "less" for the
//   minimum and "greater or equal" for the maximum: source 0 where the compare holds, else source 1
//   (so equal zeros and unordered pairs give source 1 to the minimum, source 0 or 1 to the maximum);
// - round down (floor) and fraction (x - floor(x));
// - float to signed integer truncates toward zero; a value a signed dword cannot hold (NaN among
//   them) is undefined; signed integer to float rounds to nearest;
// - power: exp2(log2(x) * y), each step as the interpreters run it alone.
// False: the result is undefined.
#pragma once

#include "tests/lir/support/LIRTextRealALU.h"

#include <cmath>
#include <cstring>
#include <stdint.h>

namespace lirtest
{

namespace cs_arithmetic
{
inline float AsFloat(uint32_t v)
{
    float f = 0;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

inline uint32_t AsWord(float f)
{
    uint32_t v = 0;
    std::memcpy(&v, &f, sizeof v);
    return v;
}
} // namespace cs_arithmetic

// The float add and multiply of the ALU instructions as their definitions give them: IEEE-754
// single precision, rounded to nearest even, denormals kept, the signs of zero and infinite results
// by the IEEE rules; every NaN result is the quiet NaN 0x7FFFFFFF, whatever NaN the operands were.
// Worked here on the host's IEEE operations, not on the constant folder's tables.
inline float MachineFloatResult(float r)
{
    return r != r ? cs_arithmetic::AsFloat(0x7FFFFFFFu) : r;
}

inline float MachineAdd(float a, float b)
{
    volatile float sum = a + b;
    return MachineFloatResult(sum);
}

inline float MachineMultiply(float a, float b)
{
    volatile float product = a * b;
    return MachineFloatResult(product);
}

// The power as the decomposers' exp2(log2(x) * y) computes it: the interpreters' own base-2
// logarithm, float multiply and base-2 exponent, so that a fused power gives the same bits.
inline uint32_t PowerByParts(uint32_t x, uint32_t y)
{
    using cs_arithmetic::AsFloat;
    using cs_arithmetic::AsWord;
    const float logarithm = std::log2(AsFloat(x));
    return AsWord(std::exp2(MachineMultiply(logarithm, AsFloat(y))));
}

inline bool RealALUArithmetic(ERealALUKind kind, const uint32_t* x, uint32_t& result)
{
    using cs_arithmetic::AsFloat;
    using cs_arithmetic::AsWord;
    const float a = AsFloat(x[0]);
    switch (kind)
    {
    case ERealALUKind::Mad:
        result = AsWord(MachineAdd(MachineMultiply(a, AsFloat(x[1])), AsFloat(x[2])));
        return true;
    case ERealALUKind::Min: result = a < AsFloat(x[1]) ? x[0] : x[1]; return true;
    case ERealALUKind::Max: result = a >= AsFloat(x[1]) ? x[0] : x[1]; return true;
    case ERealALUKind::Floor: result = AsWord(std::floor(a)); return true;
    case ERealALUKind::Fraction: result = AsWord(a - std::floor(a)); return true;
    case ERealALUKind::FloatToInt:
        if (!(a >= -2147483648.0f && a < 2147483648.0f))
        {
            return false;
        }
        result = static_cast<uint32_t>(static_cast<int32_t>(a));
        return true;
    case ERealALUKind::IntToFloat: result = AsWord(static_cast<float>(static_cast<int32_t>(x[0]))); return true;
    default: return false;
    }
}

} // namespace lirtest

// Test-only IR interpreter: the value of each modelled arithmetic, conversion, logic and compare
// opcode for one lane, from its already modified and swizzled sources.
#include <cmath>

#include "tests/shader/support/IRInterpreter.h"
#include "tests/shader/support/IRInterpreterValues.h"

using namespace GHAL3D;

namespace shadertest
{

namespace
{
using namespace irvalues;

// Float to integer conversion, truncating, NaN 0, out of range clamped.
int32_t ToInt(float f)
{
    // NaN has to be caught before the range tests, because it compares false with both limits and
    // would reach the cast, which is undefined for it.
    if (std::isnan(f))
        return 0;
    // The constant rounds to 2147483648.0f, so the test catches 2^31 itself; the largest float
    // below it, 2147483520, still fits the cast.
    if (f >= 2147483647.0f)
        return INT32_MAX;
    // -2^31 is exactly representable, so equality may clamp too: the result is the same value.
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(f);
}

// The unsigned counterpart of ToInt: negative input clamps to 0 instead of wrapping, so -3.0 gives
// 0 and 3.9 gives 3.
uint32_t ToUnsigned(float f)
{
    if (std::isnan(f) || f <= 0.0f)
        return 0;
    // As a float this limit is 4294967296, so every value that passes to the cast is below 2^32.
    if (f >= 4294967295.0f)
        return UINT32_MAX;
    return uint32_t(f);
}
} // namespace

// Computes all four components without looking at the write mask. `outputs` tells the caller how
// many entries of `out` hold a result: 0, 1 or 2, so `out` needs room for two. An opcode without a
// model still returns true, with `outputs` 0. `out` must not overlap `s`: XPD, SCS and the
// divisions read sources again after writing a result word.
bool CIRInterpreter::Compute(const CShaderInstruction& ins, unsigned, const SIRVec4* s, SIRVec4* out,
                             unsigned& outputs)
{
    const unsigned op = ins.GetOpcode();
    const unsigned cmp = ins.GetHeader().GetComparison();
    SIRVec4& r = out[0];
    outputs = 1;
    const unsigned count = ins.GetSourceCount();
    // A source the instruction lacks reads as zero, so one- and two-source opcodes can share the
    // three-argument helpers without reading past the end of `s`.
    auto src = [&](unsigned i) { return i < count ? s[i] : SIRVec4{{0, 0, 0, 0}}; };
    auto perFloat = [&](auto f) {
        for (unsigned c = 0; c < 4; ++c)
            r.w[c] = Bits(f(s[0].F(c), src(1).F(c), src(2).F(c)));
    };
    // Works on the raw words, so integer results wrap modulo 2^32 and no bit pattern passes
    // through a float.
    auto perWord = [&](auto f) {
        for (unsigned c = 0; c < 4; ++c)
            r.w[c] = f(s[0].w[c], src(1).w[c], src(2).w[c]);
    };
    auto scalar = [&](float v) {
        for (unsigned c = 0; c < 4; ++c)
            r.w[c] = Bits(v);
    };
    // Sums from x upwards in single precision; the order of the additions affects the rounding of
    // the result.
    auto dot = [&](unsigned n) {
        float sum = 0.0f;
        for (unsigned c = 0; c < n; ++c)
            sum += s[0].F(c) * s[1].F(c);
        return sum;
    };
    // Scales the first n components by the reciprocal length and zeroes the others. With n = 2,
    // (3, 4, z, w) has sum 25 and k 0.2 and gives (0.6, 0.8, 0, 0). A zero vector makes k
    // infinite, and 0 times infinity gives NaN.
    auto normalise = [&](unsigned n) {
        float sum = 0.0f;
        for (unsigned c = 0; c < n; ++c)
            sum += s[0].F(c) * s[0].F(c);
        const float k = 1.0f / std::sqrt(sum);
        for (unsigned c = 0; c < 4; ++c)
            r.w[c] = Bits(c < n ? s[0].F(c) * k : 0.0f);
    };
    switch (op)
    {
    case SHADER_OPCODE_MOV: r = s[0]; break;
    case SHADER_OPCODE_MOVC:
    case SHADER_OPCODE_IMOVC:
    case SHADER_OPCODE_UMOVC:
        // Sources 0 and 1 are compared, sources 2 and 3 are the two choices. The opcode goes to
        // Holds, which picks float, signed or unsigned order from it; the chosen word is copied
        // unchanged.
        for (unsigned c = 0; c < 4; ++c)
            r.w[c] = Holds(op, s[0].w[c], s[1].w[c], cmp) ? s[2].w[c] : s[3].w[c];
        break;
    case SHADER_OPCODE_SETP:
    case SHADER_OPCODE_ISETP:
    case SHADER_OPCODE_USETP:
        // A true component is all ones, not 1, so the result can serve directly as a bit mask for
        // AND and OR.
        for (unsigned c = 0; c < 4; ++c)
            r.w[c] = Holds(op, s[0].w[c], s[1].w[c], cmp) ? 0xFFFFFFFFu : 0u;
        break;
    case SHADER_OPCODE_ADD: perFloat([](float a, float b, float) { return a + b; }); break;
    case SHADER_OPCODE_MUL: perFloat([](float a, float b, float) { return a * b; }); break;
    case SHADER_OPCODE_DIV: perFloat([](float a, float b, float) { return a / b; }); break;
    // Source 0 is the weight of source 1: 0.25, 8 and 4 give 0.25 * 8 + 0.75 * 4 = 5.
    case SHADER_OPCODE_LRP: perFloat([](float a, float b, float c) { return a * b + (1.0f - a) * c; }); break;
    case SHADER_OPCODE_MAD: perFloat([](float a, float b, float c) { return a * b + c; }); break;
    // fmin, like fmax below, returns the other operand when just one of them is NaN, which a plain
    // comparison would not do for both orders.
    case SHADER_OPCODE_MIN: perFloat([](float a, float b, float) { return std::fmin(a, b); }); break;
    case SHADER_OPCODE_MAX: perFloat([](float a, float b, float) { return std::fmax(a, b); }); break;
    // The indices rotate: for c = 0 they are a = 1 and b = 2, giving y0 * z1 - z0 * y1. The w
    // component is zero.
    case SHADER_OPCODE_XPD:
        for (unsigned c = 0; c < 3; ++c)
        {
            const unsigned a = (c + 1) % 3, b = (c + 2) % 3;
            r.w[c] = Bits(s[0].F(a) * s[1].F(b) - s[0].F(b) * s[1].F(a));
        }
        r.w[3] = 0;
        break;
    case SHADER_OPCODE_DP2: scalar(dot(2)); break;
    case SHADER_OPCODE_DP3: scalar(dot(3)); break;
    case SHADER_OPCODE_DP4: scalar(dot(4)); break;
    // Treats source 0 as if its w were 1, so the w of source 1 is added unscaled.
    case SHADER_OPCODE_DPH: scalar(dot(3) + s[1].F(3)); break;
    case SHADER_OPCODE_NRM2: normalise(2); break;
    case SHADER_OPCODE_NRM3: normalise(3); break;
    case SHADER_OPCODE_NRM4: normalise(4); break;
    case SHADER_OPCODE_RSQ: perFloat([](float a, float, float) { return 1.0f / std::sqrt(a); }); break;
    case SHADER_OPCODE_RCP: perFloat([](float a, float, float) { return 1.0f / a; }); break;
    case SHADER_OPCODE_SQRT: perFloat([](float a, float, float) { return std::sqrt(a); }); break;
    case SHADER_OPCODE_EXP2: perFloat([](float a, float, float) { return std::exp2(a); }); break;
    case SHADER_OPCODE_LOG2: perFloat([](float a, float, float) { return std::log2(a); }); break;
    // Subtracting the floor keeps the fraction non-negative: -1.25 - (-2) = 0.75.
    case SHADER_OPCODE_FRC: perFloat([](float a, float, float) { return a - std::floor(a); }); break;
    case SHADER_OPCODE_ROUND_NI: perFloat([](float a, float, float) { return std::floor(a); }); break;
    case SHADER_OPCODE_ROUND_PI: perFloat([](float a, float, float) { return std::ceil(a); }); break;
    case SHADER_OPCODE_ROUND_Z: perFloat([](float a, float, float) { return std::trunc(a); }); break;
    // nearbyint follows the current rounding mode; in the default mode halves go to the even
    // neighbour, so 2.5 gives 2 and 3.5 gives 4.
    case SHADER_OPCODE_ROUND_NE: perFloat([](float a, float, float) { return std::nearbyint(a); }); break;
    case SHADER_OPCODE_IADD: perWord([](uint32_t a, uint32_t b, uint32_t) { return a + b; }); break;
    // The low 32 bits of a product are the same for signed and unsigned factors, so IMAD and UMAD
    // share one formula.
    case SHADER_OPCODE_IMAD: perWord([](uint32_t a, uint32_t b, uint32_t c) { return a * b + c; }); break;
    case SHADER_OPCODE_UMAD: perWord([](uint32_t a, uint32_t b, uint32_t c) { return a * b + c; }); break;
    case SHADER_OPCODE_IMAX: perWord([](uint32_t a, uint32_t b, uint32_t) { return int32_t(a) > int32_t(b) ? a : b; }); break;
    case SHADER_OPCODE_IMIN: perWord([](uint32_t a, uint32_t b, uint32_t) { return int32_t(a) < int32_t(b) ? a : b; }); break;
    case SHADER_OPCODE_UMAX: perWord([](uint32_t a, uint32_t b, uint32_t) { return a > b ? a : b; }); break;
    case SHADER_OPCODE_UMIN: perWord([](uint32_t a, uint32_t b, uint32_t) { return a < b ? a : b; }); break;
    case SHADER_OPCODE_AND: perWord([](uint32_t a, uint32_t b, uint32_t) { return a & b; }); break;
    case SHADER_OPCODE_OR: perWord([](uint32_t a, uint32_t b, uint32_t) { return a | b; }); break;
    case SHADER_OPCODE_XOR: perWord([](uint32_t a, uint32_t b, uint32_t) { return a ^ b; }); break;
    case SHADER_OPCODE_NOT: perWord([](uint32_t a, uint32_t, uint32_t) { return ~a; }); break;
    // Only the low five bits of the count are used, so a count of 33 shifts by 1. Without the mask
    // a count of 32 or more would be undefined in C++.
    case SHADER_OPCODE_SHL: perWord([](uint32_t a, uint32_t b, uint32_t) { return a << (b & 31u); }); break;
    case SHADER_OPCODE_USHR: perWord([](uint32_t a, uint32_t b, uint32_t) { return a >> (b & 31u); }); break;
    // The signed cast makes the shift copy the sign bit: 0x80000000 shifted by 4 gives 0xF8000000,
    // where USHR gives 0x08000000.
    case SHADER_OPCODE_ISHR:
        perWord([](uint32_t a, uint32_t b, uint32_t) { return uint32_t(int32_t(a) >> (b & 31u)); });
        break;
    case SHADER_OPCODE_ITOF: perWord([](uint32_t a, uint32_t, uint32_t) { return Bits(float(int32_t(a))); }); break;
    case SHADER_OPCODE_UTOF: perWord([](uint32_t a, uint32_t, uint32_t) { return Bits(float(a)); }); break;
    case SHADER_OPCODE_FTOI: perWord([](uint32_t a, uint32_t, uint32_t) { return uint32_t(ToInt(AsFloat(a))); }); break;
    case SHADER_OPCODE_FTOU: perWord([](uint32_t a, uint32_t, uint32_t) { return ToUnsigned(AsFloat(a)); }); break;
    // The high half goes to destination 0 and the low half to destination 1. For 0xFFFFFFFF times
    // 2 the low half is 0xFFFFFFFE either way, but the high half is 0xFFFFFFFF signed (-1 * 2) and
    // 1 unsigned, so the widening has to follow the opcode.
    case SHADER_OPCODE_IMUL:
    case SHADER_OPCODE_UMUL:
        for (unsigned c = 0; c < 4; ++c)
        {
            const uint64_t p = op == SHADER_OPCODE_IMUL
                                   ? uint64_t(int64_t(int32_t(s[0].w[c])) * int64_t(int32_t(s[1].w[c])))
                                   : uint64_t(s[0].w[c]) * uint64_t(s[1].w[c]);
            out[0].w[c] = uint32_t(p >> 32);
            out[1].w[c] = uint32_t(p);
        }
        outputs = 2;
        break;
    case SHADER_OPCODE_SINCOS:
        // The sine into destination 0, the cosine into destination 1.
        for (unsigned c = 0; c < 4; ++c)
        {
            out[0].w[c] = Bits(std::sin(s[0].F(c)));
            out[1].w[c] = Bits(std::cos(s[0].F(c)));
        }
        outputs = 2;
        break;
    case SHADER_OPCODE_MOVCND:
    {
        // Source 1 where the word of source 0 is zero (test 1) or not zero (test 2), else source 2.
        const unsigned test = ins.GetHeader().GetTest();
        if (test != 1 && test != 2)
            return Fault("MOVCND with test " + std::to_string(test));
        for (unsigned c = 0; c < 4; ++c)
            r.w[c] = ((s[0].w[c] == 0) == (test == 1)) ? s[1].w[c] : s[2].w[c];
        break;
    }
    case 67: // integer negation
        perWord([](uint32_t a, uint32_t, uint32_t) { return 0u - a; });
        break;
    case SHADER_OPCODE_IDIV:
    case SHADER_OPCODE_UDIV:
        for (unsigned c = 0; c < 4; ++c)
        {
            // Tested before either division, since dividing by zero is undefined in C++. A zero in
            // one component is enough to stop the instruction.
            if (s[1].w[c] == 0)
                return Fault("integer division by zero");
            if (op == SHADER_OPCODE_IDIV)
            {
                // Widened to 64 bits because -2^31 / -1 does not fit 32 bits; here it gives
                // 0x80000000 with remainder 0. The quotient truncates towards zero and the
                // remainder takes the sign of the dividend: -7 / 2 gives -3 and -1.
                const int64_t a = int32_t(s[0].w[c]), b = int32_t(s[1].w[c]);
                out[0].w[c] = uint32_t(int64_t(a / b));
                out[1].w[c] = uint32_t(int64_t(a % b));
            }
            else
            {
                out[0].w[c] = s[0].w[c] / s[1].w[c];
                out[1].w[c] = s[0].w[c] % s[1].w[c];
            }
        }
        outputs = 2;
        break;
    default:
        if (!MathValue(op, s, count, r))
            outputs = 0; // not modelled
        break;
    }
    return true;
}

} // namespace shadertest

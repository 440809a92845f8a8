// Test-only IR interpreter: the word/float views of a 32-bit value and the comparison of two
// components by the opcode's kind (float, signed or unsigned), shared by its flow control and its
// arithmetic.
#pragma once

#include <cstdint>
#include <cstring>

#include "GHAL3D/shader/ShaderTokens.h"

namespace shadertest
{
struct SIRVec4;
}

namespace shadertest::irvalues
{

inline float AsFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

inline uint32_t Bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

template <class T>
bool Compare(T a, T b, unsigned comparison)
{
    switch (comparison)
    {
    case GHAL3D::SHADER_COMPARISON_GT: return a > b;
    case GHAL3D::SHADER_COMPARISON_EQ: return a == b;
    case GHAL3D::SHADER_COMPARISON_GE: return a >= b;
    case GHAL3D::SHADER_COMPARISON_LT: return a < b;
    case GHAL3D::SHADER_COMPARISON_NE: return a != b;
    case GHAL3D::SHADER_COMPARISON_LE: return a <= b;
    default: return false;
    }
}

// Signed for IMOVC, ISETP, IF_ICMP, DISCARD_ICMP; unsigned for their U forms; float otherwise.
inline bool Holds(unsigned op, uint32_t a, uint32_t b, unsigned comparison)
{
    using namespace GHAL3D;
    switch (op)
    {
    case SHADER_OPCODE_IMOVC:
    case SHADER_OPCODE_ISETP:
    case SHADER_OPCODE_IF_ICMP:
    case SHADER_OPCODE_DISCARD_ICMP:
        return Compare<int32_t>(int32_t(a), int32_t(b), comparison);
    case SHADER_OPCODE_UMOVC:
    case SHADER_OPCODE_USETP:
    case SHADER_OPCODE_IF_UCMP:
    case SHADER_OPCODE_DISCARD_UCMP:
        return Compare<uint32_t>(a, b, comparison);
    default:
        return Compare<float>(AsFloat(a), AsFloat(b), comparison);
    }
}

// The transcendental and SWZ opcodes (IRInterpreterMath.cpp): false for any other opcode, or for
// SWZ without its four sources.
bool MathValue(unsigned op, const SIRVec4* s, unsigned count, SIRVec4& r);

} // namespace shadertest::irvalues

// Test-only IR interpreter: the value of the transcendental and component-gathering opcodes for
// one lane (EXP and LN natural, POW, SIN, COS, TAN, ACOS, ASIN, ATAN, FSGN (-1, 0 or 1, NaN 0),
// SCS (cos x, sin x, 0, 1), and SWZ, which takes component k of its result from component k of
// source k), in IEEE single precision.
#include <cmath>

#include "tests/shader/support/IRInterpreter.h"
#include "tests/shader/support/IRInterpreterValues.h"

namespace shadertest::irvalues
{

bool MathValue(unsigned op, const SIRVec4* s, unsigned count, SIRVec4& r)
{
    auto per = [&](auto f)
    {
        for (unsigned c = 0; c < 4; ++c)
            r.w[c] = Bits(f(s[0].F(c), count > 1 ? s[1].F(c) : 0.0f));
    };
    switch (op)
    {
    case GHAL3D::SHADER_OPCODE_EXP:
        per([](float a, float) { return std::exp(a); });
        return true;
    case GHAL3D::SHADER_OPCODE_LN:
        per([](float a, float) { return std::log(a); });
        return true;
    case GHAL3D::SHADER_OPCODE_POW:
        per([](float a, float b) { return std::pow(a, b); });
        return true;
    case GHAL3D::SHADER_OPCODE_SIN:
        per([](float a, float) { return std::sin(a); });
        return true;
    case GHAL3D::SHADER_OPCODE_COS:
        per([](float a, float) { return std::cos(a); });
        return true;
    case GHAL3D::SHADER_OPCODE_ACOS:
        per([](float a, float) { return std::acos(a); });
        return true;
    case GHAL3D::SHADER_OPCODE_ASIN:
        per([](float a, float) { return std::asin(a); });
        return true;
    case GHAL3D::SHADER_OPCODE_ATAN:
        per([](float a, float) { return std::atan(a); });
        return true;
    case GHAL3D::SHADER_OPCODE_TAN:
        per([](float a, float) { return std::tan(a); });
        return true;
    case GHAL3D::SHADER_OPCODE_FSGN:
        // -1, 0 or 1; both zeros and NaN give 0.
        per([](float a, float) { return a < 0.0f ? -1.0f : a > 0.0f ? 1.0f : 0.0f; });
        return true;
    case GHAL3D::SHADER_OPCODE_SCS:
        // (cos x, sin x, 0, 1) of component x.
        r.w[0] = Bits(std::cos(s[0].F(0)));
        r.w[1] = Bits(std::sin(s[0].F(0)));
        r.w[2] = Bits(0.0f);
        r.w[3] = Bits(1.0f);
        return true;
    case GHAL3D::SHADER_OPCODE_SWZ:
        if (count != 4)
            return false;
        for (unsigned c = 0; c < 4; ++c)
            r.w[c] = s[c].w[c];
        return true;
    default:
        return false;
    }
}

} // namespace shadertest::irvalues

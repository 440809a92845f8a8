// Pack and unpack operations of processOperations: PK2H, PK2US, PK4B, PK4UB store two or four
// values in the 32 bits of a component, UP2H, UP2US, UP4B, UP4UB recover them, by float scaling,
// rounding to nearest and conversion and integer shift, mask and or on the raw bits. Half floats
// follow IEEE binary16.
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationSequence.h"

using namespace GHAL3D;

namespace
{

constexpr int D = GLRSequence::kResult;
constexpr uint8_t kXXXX = 0x00, kYYYY = 0x55, kXYXY = 0x44, kZWZW = 0xEE;

// D = t0.x | t0.y | t0.z | t0.w of the four shifted bytes, through t1.
bool OrBytes(GLRSequence& q)
{
    const shdrSourceRegister xyxy = q.T(0, kXYXY), zwzw = q.T(0, kZWZW), x = q.T(1, kXXXX), y = q.T(1, kYYYY);
    return q.Op(1, SHADER_OPCODE_OR, {&xyxy, &zwzw}) && q.Op(D, SHADER_OPCODE_OR, {&x, &y});
}

// Two floats to two IEEE half floats, rounded to nearest even: t1 = |A| as bits; normal halves by
// rebiasing the exponent and rounding the 13 dropped mantissa bits (t2), denormal halves by adding
// 0.5 so that the float addition is rounded at the half denormal step (t3); overflow gives infinity,
// NaN a quiet NaN.
bool PackHalves(GLRSequence& q, const shdrSourceRegister& a)
{
    const shdrSourceRegister s = q.T(0), t = q.T(1), u = q.T(2), v = q.T(3), x = q.T(2, kXXXX), y = q.T(2, kYYYY),
                             sign = GLRSequence::U(0x80000000u), magnitude = GLRSequence::U(0x7FFFFFFFu),
                             thirteen = GLRSequence::U(13), one = GLRSequence::U(1),
                             rebias = GLRSequence::U(0xC8000FFFu), half = GLRSequence::K(0.5f),
                             unhalf = GLRSequence::U(0xC1000000u), smallest = GLRSequence::U(0x38800000u),
                             infinity = GLRSequence::U(0x7F800000u), quiet = GLRSequence::U(0x7E00u),
                             halfInfinity = GLRSequence::U(0x7C00u), overflow = GLRSequence::U(0x47800000u),
                             sixteen = GLRSequence::U(16);
    // A through a float move, which applies its source modifiers.
    return q.Op(1, SHADER_OPCODE_MOV, {&a}) && q.Op(0, SHADER_OPCODE_AND, {&t, &sign}) &&
           q.Op(1, SHADER_OPCODE_AND, {&t, &magnitude}) &&
           // Normal: (t + 0xFFF + mantissa bit 13 - (112 << 23)) >> 13.
           q.Op(2, SHADER_OPCODE_USHR, {&t, &thirteen}) && q.Op(2, SHADER_OPCODE_AND, {&u, &one}) &&
           q.Op(2, SHADER_OPCODE_IADD, {&u, &t}) && q.Op(2, SHADER_OPCODE_IADD, {&u, &rebias}) &&
           q.Op(2, SHADER_OPCODE_USHR, {&u, &thirteen}) &&
           // Below 2^-14: the bits of |A| + 0.5 above those of 0.5.
           q.Op(3, SHADER_OPCODE_ADD, {&t, &half}) && q.Op(3, SHADER_OPCODE_IADD, {&v, &unhalf}) &&
           q.Op(2, SHADER_OPCODE_UMOVC, {&t, &smallest, &v, &u}, SHADER_COMPARISON_LT) &&
           // From 2^16 (and infinity): infinity; NaN: a quiet NaN.
           q.Op(3, SHADER_OPCODE_UMOVC, {&t, &infinity, &quiet, &halfInfinity}, SHADER_COMPARISON_GT) &&
           q.Op(2, SHADER_OPCODE_UMOVC, {&t, &overflow, &v, &u}, SHADER_COMPARISON_GE) &&
           q.Op(0, SHADER_OPCODE_USHR, {&s, &sixteen}) && q.Op(2, SHADER_OPCODE_OR, {&u, &s}) &&
           q.Into(2, SHADER_MASK_Y, false, SHADER_OPCODE_SHL, {&u, &sixteen}) && q.Op(D, SHADER_OPCODE_OR, {&x, &y});
}

bool PackShorts(GLRSequence& q, const shdrSourceRegister& a)
{
    const shdrSourceRegister t = q.T(0), scale = GLRSequence::K(65535.0f), sixteen = GLRSequence::U(16),
                             x = q.T(0, kXXXX), y = q.T(0, kYYYY);
    return q.Into(0, SHADER_MASK_XYZW, true, SHADER_OPCODE_MOV, {&a}) &&
           q.Op(0, SHADER_OPCODE_MUL, {&t, &scale}) && q.Op(0, SHADER_OPCODE_ROUND_NE, {&t}) &&
           q.Op(0, SHADER_OPCODE_FTOI, {&t}) &&
           q.Into(0, SHADER_MASK_Y, false, SHADER_OPCODE_SHL, {&t, &sixteen}) &&
           q.Op(D, SHADER_OPCODE_OR, {&x, &y});
}

bool PackSignedBytes(GLRSequence& q, const shdrSourceRegister& a)
{
    const shdrSourceRegister t = q.T(0), low = GLRSequence::Bits(0xBF810204u), one = GLRSequence::K(1.0f),
                             scale = GLRSequence::K(127.0f), bias = GLRSequence::K(128.0f),
                             shifts = GLRSequence::U4(0, 8, 16, 24);
    return q.Op(0, SHADER_OPCODE_MAX, {&a, &low}) && q.Op(0, SHADER_OPCODE_MIN, {&t, &one}) &&
           q.Op(0, SHADER_OPCODE_MAD, {&t, &scale, &bias}) && q.Op(0, SHADER_OPCODE_ROUND_NE, {&t}) &&
           q.Op(0, SHADER_OPCODE_FTOI, {&t}) &&
           q.Op(0, SHADER_OPCODE_SHL, {&t, &shifts}) && OrBytes(q);
}

bool PackBytes(GLRSequence& q, const shdrSourceRegister& a)
{
    const shdrSourceRegister t = q.T(0), scale = GLRSequence::K(255.0f),
                             shifts = GLRSequence::U4(0, 8, 16, 24);
    return q.Into(0, SHADER_MASK_XYZW, true, SHADER_OPCODE_MOV, {&a}) &&
           q.Op(0, SHADER_OPCODE_MUL, {&t, &scale}) && q.Op(0, SHADER_OPCODE_ROUND_NE, {&t}) &&
           q.Op(0, SHADER_OPCODE_FTOI, {&t}) &&
           q.Op(0, SHADER_OPCODE_SHL, {&t, &shifts}) && OrBytes(q);
}

// The half in bits 16-31 moved into the float fields and rescaled by 2^112 (denormal halves
// included); a half exponent of 31 becomes the float exponent 255 (infinity, NaN).
bool UnpackHalves(GLRSequence& q, const shdrSourceRegister& a)
{
    const shdrSourceRegister t = q.T(0), s = q.T(1), up = GLRSequence::U4(16, 0, 16, 0),
                             fields = GLRSequence::U(0x7FFF0000u), sign = GLRSequence::U(0x80000000u),
                             three = GLRSequence::U(3), scale = GLRSequence::U(0x77800000u),
                             top = GLRSequence::U(0x0F800000u), infinity = GLRSequence::U(0x7F800000u),
                             none = GLRSequence::U(0);
    return q.Op(0, SHADER_OPCODE_SHL, {&a, &up}) && q.Op(1, SHADER_OPCODE_AND, {&t, &fields}) &&
           q.Op(0, SHADER_OPCODE_AND, {&t, &sign}) && q.Op(1, SHADER_OPCODE_USHR, {&s, &three}) &&
           q.Op(0, SHADER_OPCODE_OR, {&t, &s}) && q.Op(0, SHADER_OPCODE_MUL, {&t, &scale}) &&
           q.Op(1, SHADER_OPCODE_UMOVC, {&s, &top, &infinity, &none}, SHADER_COMPARISON_GE) &&
           q.Op(D, SHADER_OPCODE_OR, {&t, &s});
}

// Field k of component k: shifted down, masked, converted; then (t + bias) / scale.
bool UnpackFields(GLRSequence& q, const shdrSourceRegister& a, const shdrSourceRegister& shifts,
                  uint32_t mask, float bias, float scale)
{
    const shdrSourceRegister t = q.T(0), m = GLRSequence::U4(mask, mask, mask, mask),
                             b = GLRSequence::K(bias), k = GLRSequence::K(scale);
    return q.Op(0, SHADER_OPCODE_USHR, {&a, &shifts}) && q.Op(0, SHADER_OPCODE_AND, {&t, &m}) &&
           q.Op(0, SHADER_OPCODE_UTOF, {&t}) && (bias == 0.0f || q.Op(0, SHADER_OPCODE_ADD, {&t, &b})) &&
           q.Op(D, SHADER_OPCODE_DIV, {&t, &k});
}

} // namespace

bool glrTranslatePack(GLROperationStep& step)
{
    GLRSequence q{step};
    shdrSourceRegister a;
    const bool two = step.opcode == kPPOpPK4B || step.opcode == kPPOpPK4UB || step.opcode == kPPOpUP2H;
    if (!step.Source(&a) || !q.Take(step.opcode == kPPOpPK2H ? 4 : two ? 2 : 1))
        return false;
    const shdrSourceRegister bytes = GLRSequence::U4(0, 8, 16, 24), shorts = GLRSequence::U4(0, 16, 0, 16);
    bool done = false;
    switch (step.opcode)
    {
    case kPPOpPK2H:
        done = PackHalves(q, a);
        break;
    case kPPOpPK2US:
        done = PackShorts(q, a);
        break;
    case kPPOpPK4B:
        done = PackSignedBytes(q, a);
        break;
    case kPPOpPK4UB:
        done = PackBytes(q, a);
        break;
    case kPPOpUP2H:
        done = UnpackHalves(q, a);
        break;
    case kPPOpUP2US:
        done = UnpackFields(q, a, shorts, 0xFFFFu, 0.0f, 65535.0f);
        break;
    case kPPOpUP4B:
        done = UnpackFields(q, a, bytes, 0xFFu, -128.0f, 127.0f);
        break;
    case kPPOpUP4UB:
        done = UnpackFields(q, a, bytes, 0xFFu, 0.0f, 255.0f);
        break;
    default:
        return false;
    }
    return q.Done(done);
}

// Clamp, interpolation and extended swizzle of processOperations: CLM (with its integer form and the
// saturate shortcut for [0, 1]), LRP made exact at its end points, the smooth step SMS and SWZ.
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationStep.h"

using namespace GHAL3D;

namespace
{

// True only for an immediate whose stored values all equal the given one. A bound read from a
// register never qualifies, whatever it holds at run time. Negative zero compares equal to 0.0 and
// passes; NaN fails.
bool AllFloats(const shdrSourceRegister& s, float value)
{
    if (s.form != kShdrFormFloatImmediate)
        return false;
    for (float v : s.floatValues)
        if (!(v == value))
            return false;
    return true;
}

// A clamped to [B, C]: MAX then MIN, or a saturated move for literal bounds 0 and 1.
bool Clamp(GLROperationStep& step)
{
    shdrDestinationRegister d;
    shdrSourceRegister a, b, c, r;
    if (!step.Source(&a, 0, 0, 2) || !step.Source(&b, 0, 0, 3) || !step.Source(&c, 0, 0, 4))
        return false;
    const bool integer = step.IntegerData();
    // The shortcut is for float data only, since saturation clamps a float result to [0, 1]. It
    // saves both the scratch register and the second instruction.
    if (!integer && AllFloats(b, 0.0f) && AllFloats(c, 1.0f))
        return step.ResultDestination(&d, kShdrDestinationSaturate) && step.Emit(SHADER_OPCODE_MOV, &d, {&a});
    // The maximum goes to a scratch register because the destination may be the same register as
    // C, which the MIN still has to read.
    const uint16_t t = step.Scratch();
    if (t == kShdrNoTemporary)
        return false;
    initDestinationRegisterUsingTemporary(&d, t);
    initSourceRegisterUsingTemporary(&r, t, 0, 0);
    // MIN comes last, so the upper bound wins when the bounds are reversed: A = 5, B = 3, C = 1
    // gives 5 and then 1.
    if (!step.Emit(step.Pick(SHADER_OPCODE_MAX, SHADER_OPCODE_IMAX, SHADER_OPCODE_UMAX), &d, {&a, &b}) ||
        !step.ResultDestination(&d) ||
        !step.Emit(step.Pick(SHADER_OPCODE_MIN, SHADER_OPCODE_IMIN, SHADER_OPCODE_UMIN), &d, {&r, &c}))
        return false;
    step.Release(t);
    return true;
}

// A × B + (1 - A) × C, then C where A is exactly 0 and B where A is exactly 1.
bool Interpolate(GLROperationStep& step)
{
    const uint16_t l = step.Scratch();
    if (l == kShdrNoTemporary)
        return false;
    const uint32_t weight = step.sourceType[0];
    const bool integerWeight =
        step.variant->version2 && (weight == kPPTypeI || weight == kPPTypeB || weight == kPPTypeU);
    const unsigned movc = integerWeight ? 0u : unsigned(SHADER_OPCODE_MOVC);
    shdrDestinationRegister d;
    shdrSourceRegister a, b, c, r, zero, one;
    initDestinationRegisterUsingTemporary(&d, l);
    initSourceRegisterUsingTemporary(&r, l, 0, 0);
    initSourceRegisterFloat(&zero, 0.0f);
    initSourceRegisterFloat(&one, 1.0f);
    // With A = 0.25, B = 8 and C = 4 the blend is 2 + 3 = 5 and neither select changes it. The
    // selects matter at the ends: with A = 0 and B infinite the blend would hold 0 × infinity, a
    // NaN, and C replaces it. The first select writes back to the scratch register, so the second
    // one falls through to a value that already has the A = 0 case settled.
    if (!step.Source(&a, 0, 0, 2) || !step.Source(&b, 0, 0, 3) || !step.Source(&c, 0, 0, 4) ||
        !step.Emit(step.FloatOnly(SHADER_OPCODE_LRP), &d, {&a, &b, &c}) ||
        !step.Emit(movc, &d, {&a, &zero, &c, &r}, SHADER_COMPARISON_EQ) || !step.ResultDestination(&d) ||
        !step.Emit(movc, &d, {&a, &one, &b, &r}, SHADER_COMPARISON_EQ))
        return false;
    step.Release(l);
    return true;
}

// u = clamp((C - A) / (B - A).x, 0, 1); u × u × (3 - 2u).
bool SmoothStep(GLROperationStep& step)
{
    // Here p carries C - A, then u, then u × u, while q carries B - A, then its reciprocal, then 3
    // - 2u. For A = 2, B = 6, C = 3: p = 1, q = 4, the reciprocal is 0.25, u = 0.25, q becomes
    // 2.5, p becomes 0.0625 and the result is 0.15625.
    const uint16_t p = step.Scratch(), q = step.Scratch();
    if (p == kShdrNoTemporary || q == kShdrNoTemporary)
        return false;
    const unsigned add = step.FloatOnly(SHADER_OPCODE_ADD), mul = step.FloatOnly(SHADER_OPCODE_MUL);
    shdrDestinationRegister dp, dq, d;
    shdrSourceRegister a, b, c, sp, sq, qx, minusTwo, three;
    initDestinationRegisterUsingTemporary(&dp, p);
    initDestinationRegisterUsingTemporary(&dq, q);
    initSourceRegisterUsingTemporary(&sp, p, 0, 0);
    initSourceRegisterUsingTemporary(&sq, q, 0, 0);
    // Reads x of q in every component, so a single edge distance, that of the x components, scales
    // the whole vector.
    initSourceRegisterUsingTemporary(&qx, q, 0x00, kShdrSourceComposeSwizzle);
    initSourceRegisterFloat(&minusTwo, -2.0f);
    initSourceRegisterFloat(&three, 3.0f);
    // A is fetched negated once, and both subtractions are then plain additions of that operand.
    if (!step.Source(&a, kShdrSourceInvertNegate, 0, 2) || !step.Source(&b, 0, 0, 3) || !step.Source(&c, 0, 0, 4) ||
        !step.Emit(add, &dp, {&c, &a}) || !step.Emit(add, &dq, {&b, &a}) ||
        !step.Emit(step.FloatOnly(SHADER_OPCODE_RCP), &dq, {&qx}) || !step.Emit(mul, &dp, {&sp, &qx}))
        return false;
    // Moving p onto itself through a saturating destination clamps u. Without it, values of C
    // outside the edges would follow the cubic instead of staying at 0 or 1.
    initDestinationRegisterUsingTemporary(&d, p, true);
    // The factor 3 - 2u must be computed before p is squared, because both steps read u from p and
    // the squaring overwrites it.
    if (!step.Emit(step.FloatOnly(SHADER_OPCODE_MOV), &d, {&sp}) ||
        !step.Emit(step.FloatOnly(SHADER_OPCODE_MAD), &dq, {&sp, &minusTwo, &three}) ||
        !step.Emit(mul, &dp, {&sp, &sp}) || !step.ResultDestination(&d) || !step.Emit(mul, &d, {&sp, &sq}))
        return false;
    step.Release(q);
    step.Release(p);
    return true;
}

// Each result component from a selector of the extended-swizzle word: a (negated) component of A or
// the constant 1, 0 or -1. The reader refuses selectors above 10.
bool ExtendedSwizzle(GLROperationStep& step)
{
    if ((step.instruction[0].Lo() & 7u) < 2)
        return false;
    // The upper half of the word holds four selectors of 4 bits, the one for x lowest. For 0x8510
    // the result is A.x, A.y, -A.y and 1.0.
    const uint32_t selectors = step.instruction[3].Lo() >> 16;
    static constexpr float kConstant[3] = {1.0f, 0.0f, -1.0f};
    shdrSourceRegister s[4];
    for (unsigned k = 0; k < 4; ++k)
    {
        const uint32_t sel = (selectors >> (4 * k)) & 0xFu;
        // This check also keeps the index into kConstant within 0 to 2.
        if (sel > 10)
            return false;
        // Selectors 8, 9 and 10 are the constants. Below that, the low two bits name the component
        // and 4 to 7 negate it. Multiplying by 0x55 repeats the component in all four swizzle
        // fields: selector 6 gives 2 × 0x55 = 0xAA, so the operand is -A.z everywhere.
        if (sel >= 8)
            initSourceRegisterFloat(&s[k], kConstant[sel - 8]);
        else if (!step.Source(&s[k], kShdrSourceComposeSwizzle | (sel >= 4 ? kShdrSourceInvertNegate : 0),
                              int((sel & 3u) * 0x55u), 2))
            return false;
    }
    shdrDestinationRegister d;
    return step.ResultDestination(&d) && step.Emit(SHADER_OPCODE_SWZ, &d, {&s[0], &s[1], &s[2], &s[3]});
}

} // namespace

bool glrTranslateBlend(GLROperationStep& step)
{
    // False means either that an emission failed or that the opcode is not one of these four; the
    // caller cannot tell the two apart.
    switch (step.opcode)
    {
    case kPPOpCLM:
        return Clamp(step);
    case kPPOpLRP:
        return Interpolate(step);
    case kPPOpSMS:
        return SmoothStep(step);
    case kPPOpSWZ:
        return ExtendedSwizzle(step);
    default:
        return false;
    }
}

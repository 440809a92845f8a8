// Dot products and geometric operations of processOperations: DOT, DP3, DP4, DPH, XPD, the
// distance vector DST, the reflection RFL (NV fragment program and GLSL meanings) and the
// face-forward selection FFW.
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationStep.h"

using namespace GHAL3D;

namespace
{

// Translates one geometric operation into a few shader instructions through GLROperationStep.
// glrTranslateGeometry picks by opcode: operations with a matching instruction go through Single,
// while Distance, Reflect and FaceForward build their value in one scratch temporary. Operand A is
// read at index 2, B at 3 and C at 4. The program's destination is written only by the last
// instruction, so a destination that is also an operand is still intact when it is read. A failed
// step makes the helper return false at once.
constexpr uint32_t kOptionNVFragmentPrograms = (1u << 8) | (1u << 9);
constexpr int kXXXX = 0x00, kYYYY = 0x55, kZZZZ = 0xAA, kWWWW = 0xFF;

// The dot product of source 0's component count; one component is a plain multiply.
unsigned DotBySize(const GLROperationStep& step)
{
    // The size field holds the component count minus one and must be 0 to 3, the range of the
    // table: 2 picks DP3.
    static constexpr unsigned kDot[4] = {SHADER_OPCODE_MUL, SHADER_OPCODE_DP2, SHADER_OPCODE_DP3, SHADER_OPCODE_DP4};
    return kDot[step.SourceSize(0)];
}

bool Single(GLROperationStep& step, unsigned op)
{
    shdrDestinationRegister d;
    shdrSourceRegister a, b;
    // Operands keep their order, which matters for DPH and XPD: swapping the operands of a cross
    // product flips its sign.
    return step.ResultDestination(&d) && step.Source(&a, 0, 0, 2) && step.Source(&b, 0, 0, 3) &&
           step.Emit(op, &d, {&a, &b});
}

// (1, a.y × b.y, a.z, b.w).
bool Distance(GLROperationStep& step)
{
    const uint16_t t = step.Scratch();
    if (t == kShdrNoTemporary)
        return false;
    shdrDestinationRegister d;
    shdrSourceRegister a, b, one, y;
    initDestinationRegisterUsingTemporary(&d, t);
    // Only y of this product is used. With A = (5, 2, 3, 9) and B = (7, 4, 8, 6) it is 8, and the
    // result is (1, 8, 3, 6).
    if (!step.Source(&a, 0, 0, 2) || !step.Source(&b, 0, 0, 3) ||
        !step.Emit(step.FloatOnly(SHADER_OPCODE_MUL), &d, {&a, &b}))
        return false;
    initSourceRegisterFloat(&one, 1.0f);
    initSourceRegisterUsingTemporary(&y, t, kYYYY, kShdrSourceComposeSwizzle);
    // A and B are fetched again with a replicating swizzle, so that SWZ can take one result
    // component from each of its four sources.
    if (!step.Source(&a, kShdrSourceComposeSwizzle, kZZZZ, 2) || !step.Source(&b, kShdrSourceComposeSwizzle, kWWWW, 3) ||
        !step.ResultDestination(&d) || !step.Emit(step.FloatOnly(SHADER_OPCODE_SWZ), &d, {&one, &y, &a, &b}))
        return false;
    step.Release(t);
    return true;
}

// NV: 2 × (A·B) / (A·A) × A - B, with at most three components in the dot products. Assembly
// streams leave the size field 0: their vectors take the three-component products.
bool ReflectNV(GLROperationStep& step, uint16_t t)
{
    const unsigned dot = step.SourceSize(0) == 1 ? unsigned(SHADER_OPCODE_DP2) : unsigned(SHADER_OPCODE_DP3);
    shdrDestinationRegister d;
    shdrSourceRegister a, b, x, w, two;
    initDestinationRegisterUsingTemporary(&d, t);
    // A·A stays in w while x is worked on, so the write mask must change before the next dot
    // product. A = (0, 0, 2) and B = (1, 0, 1) give w = 4 and x = 2, then 4, then 1, so the result
    // is (-1, 0, 1).
    d.token.SetWriteMask(SHADER_MASK_W);
    if (!step.Source(&a, 0, 0, 2) || !step.Source(&b, 0, 0, 3) || !step.Emit(dot, &d, {&a, &a}))
        return false;
    d.token.SetWriteMask(SHADER_MASK_X);
    initSourceRegisterUsingTemporary(&x, t, kXXXX, kShdrSourceComposeSwizzle);
    initSourceRegisterUsingTemporary(&w, t, kWWWW, kShdrSourceComposeSwizzle);
    initSourceRegisterFloat(&two, 2.0f);
    if (!step.Emit(dot, &d, {&a, &b}) || !step.Emit(step.FloatOnly(SHADER_OPCODE_MUL), &d, {&x, &two}) ||
        !step.Emit(step.FloatOnly(SHADER_OPCODE_DIV), &d, {&x, &w}))
        return false;
    return step.Source(&b, kShdrSourceInvertNegate, 0, 3) && step.ResultDestination(&d) &&
           step.Emit(step.FloatOnly(SHADER_OPCODE_MAD), &d, {&a, &x, &b});
}

// GLSL: A - 2 × (B·A) × B.
bool ReflectGLSL(GLROperationStep& step, uint16_t t)
{
    shdrDestinationRegister d;
    shdrSourceRegister a, b, x, r;
    initDestinationRegisterUsingTemporary(&d, t);
    initSourceRegisterUsingTemporary(&x, t, kXXXX, kShdrSourceComposeSwizzle);
    initSourceRegisterUsingTemporary(&r, t, 0, 0);
    // B is used as it comes, so it must have unit length for a true reflection. A = (1, -1) and B
    // = (0, 1) give the dot product -1, then (0, -1), doubled to (0, -2), and subtracting that
    // from A leaves (1, 1).
    if (!step.Source(&a, 0, 0, 2) || !step.Source(&b, 0, 0, 3) || !step.Emit(DotBySize(step), &d, {&b, &a}) ||
        !step.Emit(step.FloatOnly(SHADER_OPCODE_MUL), &d, {&x, &b}) ||
        !step.Emit(step.FloatOnly(SHADER_OPCODE_ADD), &d, {&r, &r}))
        return false;
    initSourceRegisterUsingTemporary(&r, t, 0, kShdrSourceInvertNegate);
    return step.ResultDestination(&d) && step.Emit(step.FloatOnly(SHADER_OPCODE_ADD), &d, {&a, &r});
}

bool Reflect(GLROperationStep& step)
{
    const uint16_t t = step.Scratch();
    if (t == kShdrNoTemporary)
        return false;
    // Either of the two option bits selects the NV meaning, where A is the axis and B the
    // reflected vector; the GLSL meaning swaps those roles.
    const bool nv = step.variant->program->translation.optionFlags & kOptionNVFragmentPrograms;
    if (!(nv ? ReflectNV(step, t) : ReflectGLSL(step, t)))
        return false;
    step.Release(t);
    return true;
}

// A when C·B is negative, else -A.
bool FaceForward(GLROperationStep& step)
{
    const uint16_t t = step.Scratch();
    if (t == kShdrNoTemporary)
        return false;
    shdrDestinationRegister d;
    shdrSourceRegister a, b, c, x, zero, negated;
    initDestinationRegisterUsingTemporary(&d, t);
    if (!step.Source(&b, 0, 0, 3) || !step.Source(&c, 0, 0, 4) || !step.Emit(DotBySize(step), &d, {&c, &b}))
        return false;
    initSourceRegisterUsingTemporary(&x, t, kXXXX, kShdrSourceComposeSwizzle);
    initSourceRegisterFloat(&zero, 0.0f);
    // The comparison is strict, so a dot product of 0 selects -A.
    if (!step.Source(&a, 0, 0, 2) || !step.Source(&negated, kShdrSourceInvertNegate, 0, 2) ||
        !step.ResultDestination(&d) ||
        !step.Emit(step.FloatOnly(SHADER_OPCODE_MOVC), &d, {&x, &zero, &a, &negated}, SHADER_COMPARISON_LT))
        return false;
    step.Release(t);
    return true;
}

} // namespace

bool glrTranslateGeometry(GLROperationStep& step)
{
    switch (step.opcode)
    {
    case kPPOpDOT:
        return Single(step, DotBySize(step));
    case kPPOpDP3:
        return Single(step, step.FloatOnly(SHADER_OPCODE_DP3));
    case kPPOpDP4:
        return Single(step, step.FloatOnly(SHADER_OPCODE_DP4));
    case kPPOpDPH:
        return Single(step, step.FloatOnly(SHADER_OPCODE_DPH));
    case kPPOpXPD:
        return Single(step, step.FloatOnly(SHADER_OPCODE_XPD));
    case kPPOpDST:
        return Distance(step);
    case kPPOpRFL:
        return Reflect(step);
    case kPPOpFFW:
        return FaceForward(step);
    default:
        return false;
    }
}

// Vector reductions of processOperations: ANY, ALL, LEN and NRM, shaped by the component count of
// the first source (its size field, filled for GLSL programs).
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationStep.h"

using namespace GHAL3D;

namespace
{

// Packs four 2-bit selectors with x in the lowest bits: Swizzle(2, 3, 2, 3) is 2 + 12 + 32 + 192 =
// 0xEE. Nothing is masked, so each argument must be 0 to 3.
constexpr uint8_t Swizzle(unsigned x, unsigned y, unsigned z, unsigned w)
{
    return uint8_t(x | (y << 2) | (z << 4) | (w << 6));
}

// Saturated dot product with (1, 1, 0, 0), (1, 1, 1, 0) or (1, 1, 1, 1).
bool Any(GLROperationStep& step, uint32_t n)
{
    if (n == 1)
        return true;
    // Indexed directly by the component count, so n must not exceed 4.
    static constexpr unsigned kDot[5] = {0, 0, SHADER_OPCODE_DP2, SHADER_OPCODE_DP3, SHADER_OPCODE_DP4};
    shdrDestinationRegister d;
    shdrSourceRegister s, ones;
    initSourceRegisterFloat4(&ones, 1.0f, 1.0f, n >= 3 ? 1.0f : 0.0f, n == 4 ? 1.0f : 0.0f);
    // The sum can pass 1, hence the saturation: (0, 1, 1) adds up to 2 and is stored as 1.
    return step.ResultDestination(&d, kShdrDestinationSaturate) && step.Source(&s) &&
           step.Emit(step.FloatOnly(kDot[n]), &d, {&s, &ones});
}

// Product of the components, in x.
bool All(GLROperationStep& step, uint32_t n)
{
    if (n == 1)
        return true;
    const unsigned mul = step.FloatOnly(SHADER_OPCODE_MUL);
    shdrDestinationRegister d;
    shdrSourceRegister a, b;
    // Multiplies the source by its own y, so x of the result is x * y; the other components are
    // by-products.
    if (n == 2)
        return step.ResultDestination(&d) && step.Source(&a) &&
               step.Source(&b, kShdrSourceComposeSwizzle, Swizzle(1, 1, 1, 1)) && step.Emit(mul, &d, {&a, &b});
    const uint16_t t = step.Scratch();
    if (t == kShdrNoTemporary)
        return false;
    initDestinationRegisterUsingTemporary(&d, t);
    // Three components put x * y in t.x, still to be multiplied by z. Four pair up as t.x = x * z
    // and t.y = y * w, so the second MUL needs only t: (1, 1, 0, 1) gives t.x = 0, t.y = 1 and a
    // product of 0.
    if (!step.Source(&a) ||
        !step.Source(&b, kShdrSourceComposeSwizzle, n == 3 ? Swizzle(1, 1, 1, 1) : Swizzle(2, 3, 2, 3)) ||
        !step.Emit(mul, &d, {&a, &b}))
        return false;
    initSourceRegisterUsingTemporary(&a, t, 0, 0);
    if (n == 3)
    {
        if (!step.Source(&b, kShdrSourceComposeSwizzle, Swizzle(2, 2, 2, 2)))
            return false;
    }
    else
        initSourceRegisterUsingTemporary(&b, t, Swizzle(1, 1, 1, 1), kShdrSourceComposeSwizzle);
    if (!step.ResultDestination(&d) || !step.Emit(mul, &d, {&a, &b}))
        return false;
    step.Release(t);
    return true;
}

// sqrt(S · S). One component has no dot product: no instruction, so the step fails.
bool Length(GLROperationStep& step, uint32_t n)
{
    static constexpr unsigned kDot[5] = {0, 0, SHADER_OPCODE_DP2, SHADER_OPCODE_DP3, SHADER_OPCODE_DP4};
    const uint16_t t = step.Scratch();
    if (t == kShdrNoTemporary)
        return false;
    shdrDestinationRegister d;
    shdrSourceRegister s;
    // The squared length goes to the scratch register and only the root to the result: (3, 4)
    // gives 25, then 5.
    initDestinationRegisterUsingTemporary(&d, t);
    if (!step.Source(&s) || !step.Emit(kDot[n], &d, {&s, &s}))
        return false;
    initSourceRegisterUsingTemporary(&s, t, 0, 0);
    if (!step.ResultDestination(&d) || !step.Emit(step.FloatOnly(SHADER_OPCODE_SQRT), &d, {&s}))
        return false;
    step.Release(t);
    return true;
}

bool Normalise(GLROperationStep& step, uint32_t n)
{
    shdrDestinationRegister d;
    shdrSourceRegister s, b;
    if (n != 3)
    {
        // Two and four components have their own opcode; one has none, so the step fails.
        const unsigned op = n == 2 ? unsigned(SHADER_OPCODE_NRM2) : n == 4 ? unsigned(SHADER_OPCODE_NRM4) : 0u;
        return step.ResultDestination(&d) && step.Source(&s) && step.Emit(op, &d, {&s});
    }
    // Three components take DP3, RSQ and MUL: (0, 3, 4) gives 25, then 0.2, then (0, 0.6, 0.8).
    const uint16_t t = step.Scratch();
    if (t == kShdrNoTemporary)
        return false;
    initDestinationRegisterUsingTemporary(&d, t);
    if (!step.Source(&s) || !step.Emit(step.FloatOnly(SHADER_OPCODE_DP3), &d, {&s, &s}))
        return false;
    // RSQ works in place on t.x, so the one operand b is first its input and then the factor for
    // the MUL.
    d.token.SetWriteMask(SHADER_MASK_X);
    initSourceRegisterUsingTemporary(&b, t, Swizzle(0, 0, 0, 0), kShdrSourceComposeSwizzle);
    if (!step.Emit(step.FloatOnly(SHADER_OPCODE_RSQ), &d, {&b}))
        return false;
    if (!step.ResultDestination(&d) || !step.Emit(step.FloatOnly(SHADER_OPCODE_MUL), &d, {&s, &b}))
        return false;
    step.Release(t);
    return true;
}

} // namespace

bool glrTranslateReduction(GLROperationStep& step)
{
    // Header bits 0 to 2 count the source words; without a source there is no component count to
    // choose a form by.
    if ((step.instruction[0].Lo() & 7u) == 0)
        return false;
    const uint32_t n = step.SourceComponents(0);
    switch (step.opcode)
    {
    case kPPOpANY:
        return Any(step, n);
    case kPPOpALL:
        return All(step, n);
    case kPPOpLEN:
        return Length(step, n);
    case kPPOpNRM:
        return Normalise(step, n);
    default:
        return false;
    }
}

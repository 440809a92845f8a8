// Exponential, logarithm and lighting operations of processOperations: EXP, LOG and LIT as fixed
// IR sequences, and LG2 (with its power-2.2 form, ProgramOperationsPowerForm.cpp).
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationStep.h"

using namespace GHAL3D;

namespace
{

constexpr int kXXXX = 0x00, kYYYY = 0x55, kZZZZ = 0xAA, kWWWW = 0xFF;

void ReadTemporary(shdrSourceRegister* s, uint16_t t, int swizzle, int flags = 0)
{
    initSourceRegisterUsingTemporary(s, t, swizzle, flags | kShdrSourceComposeSwizzle);
}

// The destination of the step that yields component c alone: the first component enabled in the
// stream write mask at or after c (none when there is none). With destination flags the same mask
// lands in the intermediate temporary, which the write-back then moves.
bool ComponentDestination(GLROperationStep& step, shdrDestinationRegister* d, int c)
{
    if (!initDestinationRegister(d, step.instruction, step.variant, c, kShdrDestinationOneComponent))
        return false;
    if (step.destinationFlags == 0)
        return true;
    const unsigned mask = d->token.GetWriteMask();
    initDestinationRegisterUsingTemporary(d, step.intermediate);
    d->token.SetWriteMask(mask);
    return true;
}

// Whether the stream destination written component by component may be the register the first
// source reads: the same kind and number, or either addressed relatively.
bool DestinationMayHoldSource(const GLROperationStep& step)
{
    if (step.destinationFlags != 0)
        return false; // the steps write the intermediate temporary
    const uint32_t dLo = step.instruction[1].Lo(), dHi = step.instruction[1].Hi(), sLo = step.SourceLo(0);
    if (((dLo >> 12) & 7u) != ((sLo >> 6) & 7u))
        return false;
    return (dHi & 1u) || (sLo & 1u) || (dHi >> 16) == (step.instruction[2].Hi() >> 16);
}

// x = 2^floor(s), y = s - floor(s), z = 2^s, w = 1, from the x component of the source. A source
// in the destination is copied first: the steps after the first write re-read it.
bool Exp(GLROperationStep& step)
{
    const bool copy = DestinationMayHoldSource(step);
    const uint16_t t = step.Scratch(), c = copy ? step.Scratch() : kShdrNoTemporary;
    if (t == kShdrNoTemporary || (copy && c == kShdrNoTemporary))
        return false;
    shdrDestinationRegister d;
    shdrSourceRegister s, a;
    const auto source = [&](shdrSourceRegister* r, int flags, int swizzle) {
        if (!copy)
            return step.Source(r, flags, swizzle);
        initSourceRegisterUsingTemporary(r, c, swizzle, flags);
        return true;
    };
    if (copy)
    {
        initDestinationRegisterUsingTemporary(&d, c);
        if (!step.Source(&s) || !step.Emit(step.FloatOnly(SHADER_OPCODE_MOV), &d, {&s}))
            return false;
    }
    initDestinationRegisterUsingTemporary(&d, t);
    if (!source(&s, kShdrSourceComposeSwizzle, 0) || !step.Emit(step.FloatOnly(SHADER_OPCODE_ROUND_NI), &d, {&s}))
        return false;
    initSourceRegisterUsingTemporary(&a, t, 0, 0);
    if (!ComponentDestination(step, &d, 0) || !step.Emit(step.FloatOnly(SHADER_OPCODE_EXP2), &d, {&a}))
        return false;
    initSourceRegisterUsingTemporary(&a, t, 0, kShdrSourceInvertNegate);
    if (!ComponentDestination(step, &d, 1) || !source(&s, 0, 0) ||
        !step.Emit(step.FloatOnly(SHADER_OPCODE_ADD), &d, {&s, &a}))
        return false;
    if (!ComponentDestination(step, &d, 2) || !step.Emit(step.FloatOnly(SHADER_OPCODE_EXP2), &d, {&s}))
        return false;
    initSourceRegisterFloat(&a, 1.0f);
    if (!ComponentDestination(step, &d, 3) || !step.Emit(step.FloatOnly(SHADER_OPCODE_MOV), &d, {&a}))
        return false;
    step.Release(c);
    step.Release(t);
    return true;
}

// x = floor(log2 |s|), y = |s| / 2^x, z = log2 |s|, w = 1.
bool Log(GLROperationStep& step)
{
    const uint16_t a = step.Scratch(), b = step.Scratch(), c = step.Scratch();
    if (a == kShdrNoTemporary || b == kShdrNoTemporary || c == kShdrNoTemporary)
        return false;
    shdrDestinationRegister d;
    shdrSourceRegister s, p, q, r, one;
    initDestinationRegisterUsingTemporary(&d, a);
    if (!step.Source(&s, kShdrSourceAbsolute) || !step.Emit(step.FloatOnly(SHADER_OPCODE_LOG2), &d, {&s}))
        return false;
    initDestinationRegisterUsingTemporary(&d, b);
    initSourceRegisterUsingTemporary(&p, a, 0, 0);
    if (!step.Emit(step.FloatOnly(SHADER_OPCODE_ROUND_NI), &d, {&p}))
        return false;
    initDestinationRegisterUsingTemporary(&d, c);
    initSourceRegisterFloat(&p, 2.0f);
    initSourceRegisterUsingTemporary(&q, b, 0, 0);
    if (!step.Emit(step.FloatOnly(SHADER_OPCODE_POW), &d, {&p, &q}))
        return false;
    initSourceRegisterUsingTemporary(&p, c, 0, 0);
    if (!step.Emit(step.FloatOnly(SHADER_OPCODE_RCP), &d, {&p}) ||
        !step.Emit(step.FloatOnly(SHADER_OPCODE_MUL), &d, {&s, &p}))
        return false;
    ReadTemporary(&p, b, kXXXX);
    ReadTemporary(&q, c, kXXXX);
    ReadTemporary(&r, a, kXXXX);
    initSourceRegisterFloat(&one, 1.0f);
    if (!step.ResultDestination(&d) || !step.Emit(step.FloatOnly(SHADER_OPCODE_SWZ), &d, {&p, &q, &r, &one}))
        return false;
    step.Release(c);
    step.Release(b);
    step.Release(a);
    return true;
}

// (1, max(s.x, 0), s.x > 0 ? max(s.y, 0)^clamp(s.w, -128, 128) : 0, 1).
bool Lit(GLROperationStep& step)
{
    const uint16_t t = step.Scratch();
    if (t == kShdrNoTemporary)
        return false;
    shdrDestinationRegister d;
    shdrSourceRegister s, k, a, b, c;
    initDestinationRegisterUsingTemporary(&d, t);
    initSourceRegisterFloat4(&k, 0.0f, 0.0f, 0.0f, -128.0f);
    if (!step.Source(&s) || !step.Emit(step.FloatOnly(SHADER_OPCODE_MAX), &d, {&s, &k}))
        return false;
    d.token.SetWriteMask(SHADER_MASK_W);
    initSourceRegisterUsingTemporary(&a, t, 0, 0);
    initSourceRegisterFloat(&k, 128.0f);
    if (!step.Emit(step.FloatOnly(SHADER_OPCODE_MIN), &d, {&a, &k}))
        return false;
    d.token.SetWriteMask(SHADER_MASK_Z);
    ReadTemporary(&a, t, kYYYY);
    ReadTemporary(&b, t, kWWWW);
    if (!step.Emit(step.FloatOnly(SHADER_OPCODE_POW), &d, {&a, &b}))
        return false;
    ReadTemporary(&a, t, kXXXX);
    initSourceRegisterFloat(&k, 0.0f);
    ReadTemporary(&b, t, kZZZZ);
    if (!step.Emit(step.FloatOnly(SHADER_OPCODE_MOVC), &d, {&a, &k, &b, &k}, SHADER_COMPARISON_GT))
        return false;
    initSourceRegisterFloat(&c, 1.0f);
    if (!step.ResultDestination(&d) || !step.Emit(step.FloatOnly(SHADER_OPCODE_SWZ), &d, {&c, &a, &b, &c}))
        return false;
    step.Release(t);
    return true;
}

bool Log2(GLROperationStep& step)
{
    if (glrPowerFormMatches(step))
        return glrTranslatePowerForm(step);
    shdrDestinationRegister d;
    shdrSourceRegister s;
    return step.ResultDestination(&d) && step.Source(&s) &&
           step.Emit(step.FloatOnly(SHADER_OPCODE_LOG2), &d, {&s});
}

} // namespace

bool glrTranslateExponential(GLROperationStep& step)
{
    switch (step.opcode)
    {
    case kPPOpEXP:
        return Exp(step);
    case kPPOpLOG:
        return Log(step);
    case kPPOpLIT:
        return Lit(step);
    case kPPOpLG2:
        return Log2(step);
    default:
        return false;
    }
}

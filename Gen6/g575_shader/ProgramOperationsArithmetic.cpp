// Arithmetic and logic operations of processOperations: ADD, SUB, MUL of scalars and vectors, ANL,
// ORL, XRL, MOD, DIV, MIN, MAX, POW and MAD, with the integer forms of version-2 programs (integer
// add, the double-width multiply, division with quotient and remainder, integer minimum and maximum).
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationStep.h"

using namespace GHAL3D;

namespace
{

// An instruction with two destinations (a multiply's halves, a division's quotient and remainder).
bool EmitTwo(GLROperationStep& step, unsigned op, const shdrDestinationRegister* d0,
             const shdrDestinationRegister* d1, const shdrSourceRegister* a, const shdrSourceRegister* b)
{
    SShaderOpcodeToken token = {0};
    token.SetOpcode(op);
    step.ins.Init();
    step.ins.SetHeader(token);
    setupDestination(step.ins, d0, 0);
    setupDestination(step.ins, d1, 1);
    setupSource(step.ins, a, 0);
    setupSource(step.ins, b, 1);
    return Succeeded(step.shader->AddInstruction(step.ins));
}

// D = one half of a two-destination integer operation of A and B: `second` picks destination 1.
bool IntegerPair(GLROperationStep& step, unsigned op, bool second)
{
    const uint16_t q = step.Scratch(2);
    if (q == kShdrNoTemporary)
        return false;
    shdrDestinationRegister d0, d1, d;
    shdrSourceRegister a, b, r;
    initDestinationRegisterUsingTemporary(&d0, q);
    initDestinationRegisterUsingTemporary(&d1, q + 1);
    if (!step.Source(&a, 0, 0, 2) || !step.Source(&b, 0, 0, 3) || !EmitTwo(step, op, &d0, &d1, &a, &b))
        return false;
    initSourceRegisterUsingTemporary(&r, second ? q + 1 : q, 0, 0);
    if (!step.ResultDestination(&d) || !step.Emit(SHADER_OPCODE_MOV, &d, {&r}))
        return false;
    step.Release(q);
    return true;
}

// D = op(A, B[, C]) in one instruction.
bool Single(GLROperationStep& step, unsigned op, unsigned sources, int destinationFlags = 0)
{
    shdrDestinationRegister d;
    shdrSourceRegister s[3];
    if (!step.ResultDestination(&d, destinationFlags))
        return false;
    for (unsigned i = 0; i < sources; ++i)
        if (!step.Source(&s[i], 0, 0, int(2 + i)))
            return false;
    return sources == 2 ? step.Emit(op, &d, {&s[0], &s[1]}) : step.Emit(op, &d, {&s[0], &s[1], &s[2]});
}

// ADD, SUB and float DIV, once or for each column of a matrix destination. The destination and every
// matrix source advance together, so each column lands in its own register.
bool ColumnWise(GLROperationStep& step)
{
    const uint32_t columns = step.DestinationMatrix() ? step.DestinationSize() + 1 : 1;
    if (columns > 1 && step.destinationFlags != 0)
        return false;
    const bool integer = step.IntegerData();
    const uint16_t t = step.opcode == kPPOpDIV && !integer ? step.Scratch() : kShdrNoTemporary;
    if (step.opcode == kPPOpDIV && !integer && t == kShdrNoTemporary)
        return false;
    for (uint32_t i = 0; i < columns; ++i)
    {
        const int offsetA = step.SourceMatrix(0) ? int(i) : 0, offsetB = step.SourceMatrix(1) ? int(i) : 0;
        shdrDestinationRegister d;
        shdrSourceRegister a, b;
        if (!step.ResultDestination(&d))
            return false;
        glrAdvanceDestination(&d, i);
        if (step.opcode == kPPOpDIV)
        {
            if (integer)
            {
                // Quotient of the two-destination division.
                const uint16_t q = step.Scratch(2);
                if (q == kShdrNoTemporary)
                    return false;
                shdrDestinationRegister d0, d1;
                shdrSourceRegister r;
                initDestinationRegisterUsingTemporary(&d0, q);
                initDestinationRegisterUsingTemporary(&d1, q + 1);
                // The destination swizzle is composed here as in the float form: nothing else applies it.
                if (!step.Source(&a, kShdrSourceDestinationSwizzle, 0, 2, offsetA) ||
                    !step.Source(&b, kShdrSourceDestinationSwizzle, 0, 3, offsetB) ||
                    !EmitTwo(step, step.Pick(0, SHADER_OPCODE_IDIV, SHADER_OPCODE_UDIV), &d0, &d1, &a, &b))
                    return false;
                initSourceRegisterUsingTemporary(&r, q, 0, 0);
                if (!step.Emit(SHADER_OPCODE_MOV, &d, {&r}))
                    return false;
                step.Release(q);
                continue;
            }
            shdrDestinationRegister dt;
            shdrSourceRegister r;
            initDestinationRegisterUsingTemporary(&dt, t);
            if (!step.Source(&b, kShdrSourceDestinationSwizzle, 0, 3, offsetB) ||
                !step.Emit(SHADER_OPCODE_RCP, &dt, {&b}))
                return false;
            initSourceRegisterUsingTemporary(&r, t, 0, 0);
            if (!step.Source(&a, kShdrSourceDestinationSwizzle, 0, 2, offsetA) ||
                !step.Emit(SHADER_OPCODE_MUL, &d, {&a, &r}))
                return false;
            continue;
        }
        const int negate = step.opcode == kPPOpSUB ? kShdrSourceInvertNegate : 0;
        if (!step.Source(&a, kShdrSourceDestinationSwizzle, 0, 2, offsetA) ||
            !step.Source(&b, kShdrSourceDestinationSwizzle | negate, 0, 3, offsetB) ||
            !step.Emit(step.Pick(SHADER_OPCODE_ADD, SHADER_OPCODE_IADD, SHADER_OPCODE_IADD), &d, {&a, &b}))
            return false;
    }
    step.Release(t);
    return true;
}

// Multiply of scalars or vectors (and the logical and): float MUL, or the low half of IMUL.
bool Multiply(GLROperationStep& step)
{
    if (step.IntegerData())
        return IntegerPair(step, SHADER_OPCODE_IMUL, true);
    return Single(step, SHADER_OPCODE_MUL, 2);
}

// A - B × floor(A / B); the remainder of the integer division.
bool Modulo(GLROperationStep& step)
{
    if (step.IntegerData())
        return IntegerPair(step, step.Pick(0, SHADER_OPCODE_IDIV, SHADER_OPCODE_UDIV), true);
    const uint16_t t = step.Scratch();
    if (t == kShdrNoTemporary)
        return false;
    shdrDestinationRegister d;
    shdrSourceRegister a, b, r;
    initDestinationRegisterUsingTemporary(&d, t);
    initSourceRegisterUsingTemporary(&r, t, 0, 0);
    if (!step.Source(&a, 0, 0, 2) || !step.Source(&b, 0, 0, 3) || !step.Emit(SHADER_OPCODE_RCP, &d, {&b}) ||
        !step.Emit(SHADER_OPCODE_MUL, &d, {&a, &r}) || !step.Emit(SHADER_OPCODE_ROUND_NI, &d, {&r}))
        return false;
    if (!step.Source(&b, kShdrSourceInvertNegate, 0, 3) || !step.ResultDestination(&d) ||
        !step.Emit(SHADER_OPCODE_MAD, &d, {&r, &b, &a}))
        return false;
    step.Release(t);
    return true;
}

// |A - B| of 0.0 and 1.0 values.
bool ExclusiveOr(GLROperationStep& step)
{
    const uint16_t t = step.Scratch();
    if (t == kShdrNoTemporary)
        return false;
    shdrDestinationRegister d;
    shdrSourceRegister a, b;
    initDestinationRegisterUsingTemporary(&d, t);
    if (!step.Source(&a, 0, 0, 2) || !step.Source(&b, kShdrSourceInvertNegate, 0, 3) ||
        !step.Emit(step.FloatOnly(SHADER_OPCODE_ADD), &d, {&a, &b}))
        return false;
    initSourceRegisterUsingTemporary(&a, t, 0, kShdrSourceAbsolute);
    if (!step.ResultDestination(&d) || !step.Emit(step.FloatOnly(SHADER_OPCODE_MOV), &d, {&a}))
        return false;
    step.Release(t);
    return true;
}

} // namespace

bool glrTranslateArithmetic(GLROperationStep& step)
{
    switch (step.opcode)
    {
    case kPPOpADD:
    case kPPOpSUB:
    case kPPOpDIV:
        return ColumnWise(step);
    case kPPOpMUL:
        if (step.SourceMatrix(0) || step.SourceMatrix(1))
            return glrTranslateMatrixProduct(step);
        return Multiply(step);
    case kPPOpANL:
        return Multiply(step);
    case kPPOpMOD:
        return Modulo(step);
    case kPPOpXRL:
        return ExclusiveOr(step);
    case kPPOpORL:
        return Single(step, step.FloatOnly(SHADER_OPCODE_ADD), 2, kShdrDestinationSaturate);
    case kPPOpMIN:
        return Single(step, step.Pick(SHADER_OPCODE_MIN, SHADER_OPCODE_IMIN, SHADER_OPCODE_UMIN), 2);
    case kPPOpMAX:
        return Single(step, step.Pick(SHADER_OPCODE_MAX, SHADER_OPCODE_IMAX, SHADER_OPCODE_UMAX), 2);
    case kPPOpPOW:
        return Single(step, step.FloatOnly(SHADER_OPCODE_POW), 2);
    case kPPOpMAD:
        return Single(step, step.FloatOnly(SHADER_OPCODE_MAD), 3);
    default:
        return false;
    }
}

// Moves and simple unary operations of processOperations: MOV (with its whole-matrix form), ABS,
// CEI, FRC, FLR, FWD, SSG, NOT, SQT, RSQ and INVERSESQRT, RCP, EX2, RAD and DEG.
#include <cstring>

#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationStep.h"

using namespace GHAL3D;

namespace
{

// D = op S, in one instruction.
bool Single(GLROperationStep& step, unsigned op, int sourceFlags)
{
    shdrDestinationRegister d;
    shdrSourceRegister s;
    // The destination and source are built before Emit, and && stops at the first that fails, so
    // an operand that cannot be built emits nothing.
    return step.ResultDestination(&d) && step.Source(&s, sourceFlags) && step.Emit(op, &d, {&s});
}

// D = S × constant.
bool Scale(GLROperationStep& step, uint32_t bits)
{
    shdrDestinationRegister d;
    shdrSourceRegister s, k;
    float value;
    static_assert(sizeof(value) == sizeof(bits));
    // Copying the bits keeps the constant exact; a cast would convert the integer's numeric value
    // instead.
    std::memcpy(&value, &bits, 4);
    initSourceRegisterFloat(&k, value);
    return step.ResultDestination(&d) && step.Source(&s) && step.Emit(step.FloatOnly(SHADER_OPCODE_MUL), &d, {&s, &k});
}

// MOV; a whole-matrix destination moves column i from source register + i into destination + i.
bool Move(GLROperationStep& step)
{
    const uint32_t lo = step.instruction[1].Lo();
    // Bits 19-20 of the destination word mark a matrix, and bits 21-22 then hold the column count
    // less one, so a field of 3 means four columns. Without the mark the count is 1, whatever bits
    // 21-22 hold.
    const uint32_t columns = ((lo >> 19) & 3u) ? ((lo >> 21) & 3u) + 1 : 1;
    // A whole-matrix move is refused when any destination flag is set; a single-column move
    // accepts them.
    if (columns > 1 && step.destinationFlags != 0)
        return false;
    for (uint32_t i = 0; i < columns; ++i)
    {
        // The destination is rebuilt on each pass because it is advanced by i from the first
        // column. Advancing one kept copy would add the steps up and reach column 3 on the third
        // pass instead of column 2.
        shdrDestinationRegister d;
        shdrSourceRegister s;
        if (!step.ResultDestination(&d) || !step.Source(&s, kShdrSourceDestinationSwizzle, 0, 2, int(i)))
            return false;
        glrAdvanceDestination(&d, i);
        if (!step.Emit(SHADER_OPCODE_MOV, &d, {&s}))
            return false;
    }
    return true;
}

// Types other than signed integer use a source modifier on a single instruction. Signed integers
// compare and select, with the same source word built twice, plain and negated: for S = -5 the
// test -5 < 0 holds and 5 is chosen.
bool Absolute(GLROperationStep& step)
{
    if (step.dataType != kPPTypeI)
        return Single(step, step.Pick(SHADER_OPCODE_MOV, SHADER_OPCODE_MOV, 0), kShdrSourceAbsolute);
    // D = (S < 0) ? -S : S.
    shdrDestinationRegister d;
    shdrSourceRegister s, zero, negated;
    initSourceRegisterUnsigned(&zero, 0);
    return step.ResultDestination(&d) && step.Source(&s) && step.Source(&negated, kShdrSourceInvertNegate) &&
           step.Emit(step.variant->version2 ? unsigned(SHADER_OPCODE_IMOVC) : 0u, &d, {&s, &zero, &negated, &s},
                     SHADER_COMPARISON_LT);
}

// Ceiling: minus the floor of minus S.
bool Ceiling(GLROperationStep& step)
{
    // The rounded value still has the wrong sign, so it waits in a scratch temporary and only the
    // second instruction writes the result. For S = 2.3, -2.3 rounds down to -3 and the negated
    // read gives 3. Where Pick yields MOV, the two negations cancel and S comes through unchanged.
    const uint16_t t = step.Scratch();
    if (t == kShdrNoTemporary)
        return false;
    shdrDestinationRegister d;
    shdrSourceRegister s;
    initDestinationRegisterUsingTemporary(&d, t);
    if (!step.Source(&s, kShdrSourceInvertNegate) ||
        !step.Emit(step.Pick(SHADER_OPCODE_ROUND_NI, SHADER_OPCODE_MOV, SHADER_OPCODE_MOV), &d, {&s}))
        return false;
    initSourceRegisterUsingTemporary(&s, t, 0, kShdrSourceInvertNegate);
    if (!step.ResultDestination(&d) || !step.Emit(SHADER_OPCODE_MOV, &d, {&s}))
        return false;
    step.Release(t);
    return true;
}

// Filter width: |ddx S| + |ddy S|.
bool FilterWidth(GLROperationStep& step)
{
    // Both derivatives go to scratch so that the result is written only after S has been read
    // twice; a destination sharing S's register would otherwise spoil the second derivative.
    // Slopes of -0.2 and 0.3 give 0.5.
    const uint16_t t1 = step.Scratch(), t2 = step.Scratch();
    if (t1 == kShdrNoTemporary || t2 == kShdrNoTemporary)
        return false;
    shdrDestinationRegister d;
    shdrSourceRegister s, a;
    if (!step.Source(&s))
        return false;
    initDestinationRegisterUsingTemporary(&d, t1);
    if (!step.Emit(step.FloatOnly(SHADER_OPCODE_DDX), &d, {&s}))
        return false;
    initDestinationRegisterUsingTemporary(&d, t2);
    if (!step.Emit(step.FloatOnly(SHADER_OPCODE_DDY), &d, {&s}))
        return false;
    initSourceRegisterUsingTemporary(&s, t1, 0, kShdrSourceAbsolute);
    initSourceRegisterUsingTemporary(&a, t2, 0, kShdrSourceAbsolute);
    if (!step.ResultDestination(&d) || !step.Emit(step.FloatOnly(SHADER_OPCODE_ADD), &d, {&s, &a}))
        return false;
    step.Release(t2);
    step.Release(t1);
    return true;
}

// Sign: t = (S < 0) ? -1 : 0; D = (-S < 0) ? 1 : t.
bool Sign(GLROperationStep& step)
{
    // MOVC compares its first two operands and takes the third where the test holds, else the
    // fourth. S = -3 leaves -1 in t, and the second test, 3 < 0, fails and keeps it; S = 5 leaves
    // 0 and then selects 1; S = 0 fails both tests and stays 0. The first step uses scratch
    // because S is read again by the second.
    const uint16_t t = step.Scratch();
    if (t == kShdrNoTemporary)
        return false;
    const unsigned movc = step.FloatOnly(SHADER_OPCODE_MOVC);
    shdrDestinationRegister d;
    shdrSourceRegister s, zero, value, other;
    initSourceRegisterFloat(&zero, 0.0f);
    initDestinationRegisterUsingTemporary(&d, t);
    initSourceRegisterFloat(&value, -1.0f);
    if (!step.Source(&s) || !step.Emit(movc, &d, {&s, &zero, &value, &zero}, SHADER_COMPARISON_LT))
        return false;
    initSourceRegisterFloat(&value, 1.0f);
    initSourceRegisterUsingTemporary(&other, t, 0, 0);
    if (!step.ResultDestination(&d) || !step.Source(&s, kShdrSourceInvertNegate) ||
        !step.Emit(movc, &d, {&s, &zero, &value, &other}, SHADER_COMPARISON_LT))
        return false;
    step.Release(t);
    return true;
}

// The source type decides between the bitwise and the arithmetic form, and the data type then
// decides whether the NOT opcode is passed. Without version2, integer sources also take the
// arithmetic form, which swaps 0 and 1 and turns 0.25 into 0.75.
bool Not(GLROperationStep& step)
{
    const bool integerSource = step.sourceType[0] == kPPTypeI || step.sourceType[0] == kPPTypeU;
    if (step.variant->version2 && integerSource)
    {
        const bool integerType = step.dataType == kPPTypeI || step.dataType == kPPTypeU;
        return Single(step, integerType ? unsigned(SHADER_OPCODE_NOT) : 0u, 0);
    }
    // 1.0 - S.
    shdrDestinationRegister d;
    shdrSourceRegister s, one;
    initSourceRegisterFloat(&one, 1.0f);
    return step.ResultDestination(&d) && step.Source(&s, kShdrSourceInvertNegate) &&
           step.Emit(step.FloatOnly(SHADER_OPCODE_ADD), &d, {&s, &one});
}

} // namespace

// Returns the helper's outcome directly, since each helper that takes scratch temporaries releases
// them itself before it succeeds. An opcode outside this family returns false with nothing
// emitted.
bool glrTranslateMoveOrUnary(GLROperationStep& step)
{
    switch (step.opcode)
    {
    case kPPOpMOV:
        return Move(step);
    case kPPOpABS:
        return Absolute(step);
    case kPPOpCEI:
        return Ceiling(step);
    case kPPOpFRC:
        return Single(step, step.FloatOnly(SHADER_OPCODE_FRC), 0);
    case kPPOpFLR:
        return Single(step, step.FloatOnly(SHADER_OPCODE_ROUND_NI), 0);
    case kPPOpFWD:
        return FilterWidth(step);
    case kPPOpSSG:
        return Sign(step);
    case kPPOpNOT:
        return Not(step);
    case kPPOpSQT:
        return Single(step, step.FloatOnly(SHADER_OPCODE_SQRT), 0);
    case kPPOpRSQ:
    case kPPOpINVERSESQRT:
        // The root is taken of |S|, so -4 gives 0.5; SQT above passes its source without that
        // modifier.
        return Single(step, step.FloatOnly(SHADER_OPCODE_RSQ), kShdrSourceAbsolute);
    case kPPOpRCP:
        return Single(step, step.FloatOnly(SHADER_OPCODE_RCP), 0);
    case kPPOpEX2:
        return Single(step, SHADER_OPCODE_EXP2, 0);
    case kPPOpRAD:
        // The bits are pi / 180, about 0.0174533, so 90 becomes 1.5708.
        return Scale(step, 0x3C8EFA35u);
    case kPPOpDEG:
        // The bits are 180 / pi, about 57.29578, so 1.5708 becomes 90.
        return Scale(step, 0x42652EE1u);
    default:
        return false;
    }
}

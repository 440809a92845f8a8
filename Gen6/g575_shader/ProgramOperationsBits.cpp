// Rounding, bit and classification operations of processOperations: ROUND, ROUNDEVEN, TRUNCATE,
// the bitwise AND, OR, XOR, SHL, SHR and COMP (integer opcodes for every data type), TO_BITS and
// FROM_BITS (plain moves), ISNAN and ISINF.
#include <cstring>

#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationStep.h"

using namespace GHAL3D;

namespace
{

// Reinterprets the 32 bits as a float without converting the number, so 0x3F800000 gives 1.0. The
// bytes are copied because reading an integer through a float pointer would break the aliasing
// rules.
float FromBits(uint32_t bits)
{
    float value;
    static_assert(sizeof(value) == sizeof(bits));
    std::memcpy(&value, &bits, 4);
    return value;
}

// D = op A, or D = op A, B.
bool Single(GLROperationStep& step, unsigned op, bool twoSources)
{
    // The second operand is requested only when twoSources is set, so one-operand instructions
    // such as NOT never touch it. A failure at any stage returns false with nothing emitted.
    shdrDestinationRegister d;
    shdrSourceRegister a, b;
    if (!step.ResultDestination(&d) || !step.Source(&a))
        return false;
    if (!twoSources)
        return step.Emit(op, &d, {&a});
    return step.Source(&b, 0, 0, 3) && step.Emit(op, &d, {&a, &b});
}

// D = (A != A) ? 1 : 0.
bool IsNan(GLROperationStep& step)
{
    shdrDestinationRegister d;
    shdrSourceRegister a, one, zero;
    initSourceRegisterFloat(&one, 1.0f);
    initSourceRegisterFloat(&zero, 0.0f);
    // NaN is the only value that compares unequal to itself, so testing A against A for NE selects
    // 1.0 in exactly the NaN components.
    return step.ResultDestination(&d) && step.Source(&a) &&
           step.Emit(step.FloatOnly(SHADER_OPCODE_MOVC), &d, {&a, &a, &one, &zero}, SHADER_COMPARISON_NE);
}

// D = (A == +inf ? 1 : 0) | (A == -inf ? 1 : 0).
bool IsInf(GLROperationStep& step)
{
    // Two temporaries are needed because each infinity gets its own select, and the first result
    // must survive until both are merged.
    const uint16_t t = step.Scratch(), u = step.Scratch();
    if (t == kShdrNoTemporary || u == kShdrNoTemporary)
        return false;
    shdrDestinationRegister d;
    shdrSourceRegister a, k, one, zero, b;
    initSourceRegisterFloat(&one, 1.0f);
    initSourceRegisterFloat(&zero, 0.0f);
    const unsigned movc = step.FloatOnly(SHADER_OPCODE_MOVC);
    if (!step.Source(&a))
        return false;
    initDestinationRegisterUsingTemporary(&d, t);
    // An exponent of all ones with a zero mantissa is infinity; the top bit, set in the second
    // constant, makes it negative.
    initSourceRegisterFloat(&k, FromBits(0x7F800000u));
    if (!step.Emit(movc, &d, {&a, &k, &one, &zero}, SHADER_COMPARISON_EQ))
        return false;
    initDestinationRegisterUsingTemporary(&d, u);
    initSourceRegisterFloat(&k, FromBits(0xFF800000u));
    if (!step.Emit(movc, &d, {&a, &k, &one, &zero}, SHADER_COMPARISON_EQ))
        return false;
    initSourceRegisterUsingTemporary(&a, t, 0, 0);
    initSourceRegisterUsingTemporary(&b, u, 0, 0);
    // The OR works on raw bits. A component matches at most one infinity, so the operands are
    // 0x3F800000 and 0 or both 0, and the result is exactly 1.0 or 0.0.
    if (!step.ResultDestination(&d) || !step.Emit(step.FloatOnly(SHADER_OPCODE_OR), &d, {&a, &b}))
        return false;
    step.Release(u);
    step.Release(t);
    return true;
}

} // namespace

bool glrTranslateBits(GLROperationStep& step)
{
    switch (step.opcode)
    {
    // Both opcodes round halves to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    case kPPOpROUND:
    case kPPOpROUNDEVEN:
        return Single(step, step.FloatOnly(SHADER_OPCODE_ROUND_NE), false);
    case kPPOpTRUNCATE:
        return Single(step, step.FloatOnly(SHADER_OPCODE_ROUND_Z), false);
    case kPPOpAND:
        return Single(step, SHADER_OPCODE_AND, true);
    case kPPOpOR:
        return Single(step, SHADER_OPCODE_OR, true);
    case kPPOpXOR:
        return Single(step, SHADER_OPCODE_XOR, true);
    case kPPOpSHL:
        return Single(step, SHADER_OPCODE_SHL, true);
    case kPPOpSHR:
        // Only signed data of a version 2 program shifts in copies of the sign bit: -8 shifted by
        // 1 gives -4. Everything else shifts in zeros, turning the same bits 0xFFFFFFF8 into
        // 0x7FFFFFFC.
        return Single(step,
                      step.variant->version2 && step.dataType == kPPTypeI ? unsigned(SHADER_OPCODE_ISHR)
                                                                          : unsigned(SHADER_OPCODE_USHR),
                      true);
    case kPPOpCOMP:
        return Single(step, SHADER_OPCODE_NOT, false);
    case kPPOpTO_BITS:
    case kPPOpFROM_BITS:
        return Single(step, SHADER_OPCODE_MOV, false);
    case kPPOpISNAN:
        return IsNan(step);
    case kPPOpISINF:
        return IsInf(step);
    default:
        return false;
    }
}

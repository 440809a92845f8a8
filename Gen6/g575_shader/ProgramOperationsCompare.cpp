// Comparisons and selections of processOperations: the set-on-condition operations SGT, SEQ, SGE,
// SLT, SNE and SLE (SEQ and SNE reduce vector and matrix operands to one value when the result is
// one component), the constants STR and SFL, the sign selection CMP and the indexed selection SEL.
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationStep.h"

using namespace GHAL3D;

namespace
{

// The compare opcode follows the declared type of source 0, not the instruction's data type.
unsigned CompareOpcode(const GLROperationStep& step)
{
    // Programs that are not version 2 compare as floats whatever type the operand declares.
    if (!step.variant->version2)
        return SHADER_OPCODE_MOVC;
    switch (step.sourceType[0])
    {
    case kPPTypeI:
    case kPPTypeB:
        return SHADER_OPCODE_IMOVC;
    case kPPTypeU:
        return SHADER_OPCODE_UMOVC;
    default:
        return SHADER_OPCODE_MOVC;
    }
}

// SLE has no case of its own and lands in the default, so any other opcode passed here would also
// compare as less-or-equal.
unsigned Comparison(uint32_t opcode)
{
    switch (opcode)
    {
    case kPPOpSGT: return SHADER_COMPARISON_GT;
    case kPPOpSEQ: return SHADER_COMPARISON_EQ;
    case kPPOpSGE: return SHADER_COMPARISON_GE;
    case kPPOpSLT: return SHADER_COMPARISON_LT;
    case kPPOpSNE: return SHADER_COMPARISON_NE;
    default: return SHADER_COMPARISON_LE;
    }
}

// D = (A compared with B) ? 1.0 : 0.0.
bool SetOnCondition(GLROperationStep& step)
{
    shdrDestinationRegister d;
    shdrSourceRegister a, b, one, zero;
    // The results are the floats 1.0 and 0.0 even when the compare itself is an integer one; the
    // opcode type only governs how A and B are compared.
    initSourceRegisterFloat(&one, 1.0f);
    initSourceRegisterFloat(&zero, 0.0f);
    return step.ResultDestination(&d) && step.Source(&a, 0, 0, 2) && step.Source(&b, 0, 0, 3) &&
           step.Emit(CompareOpcode(step), &d, {&a, &b, &one, &zero}, Comparison(step.opcode));
}

// SEQ and SNE of vectors or matrices into one value: the per-component differences summed over the
// columns, then a saturated dot product of the sum with itself.
bool Aggregate(GLROperationStep& step, uint32_t m)
{
    // Indexed by the component count minus one: m = 1 takes DP2 and m = 3 takes DP4. Entry 0 is a
    // placeholder, since EqualOrNotEqual sends m = 0 to SetOnCondition.
    static constexpr unsigned kDot[4] = {0, SHADER_OPCODE_DP2, SHADER_OPCODE_DP3, SHADER_OPCODE_DP4};
    const uint16_t t1 = step.Scratch(), t2 = step.Scratch();
    if (t1 == kShdrNoTemporary || t2 == kShdrNoTemporary)
        return false;
    const bool equal = step.opcode == kPPOpSEQ;
    shdrDestinationRegister d;
    shdrSourceRegister a, b, one, zero, s1, s2;
    initSourceRegisterFloat(&one, 1.0f);
    initSourceRegisterFloat(&zero, 0.0f);
    initSourceRegisterUsingTemporary(&s1, t1, 0, 0);
    initSourceRegisterUsingTemporary(&s2, t2, 0, 0);
    // Runs m + 1 times even for plain vectors, which are read at column 0 on every pass. The
    // repeats only scale the sum, which the saturation absorbs: two four-component vectors
    // differing in one component sum to 4 there, the dot product is 16, and it saturates to 1.
    for (uint32_t i = 0; i <= m; ++i)
    {
        // The first pass writes the running sum in t1 directly, so t1 needs no clearing; later
        // passes go through t2 and are added.
        initDestinationRegisterUsingTemporary(&d, i == 0 ? t1 : t2);
        if (!step.Source(&a, 0, 0, 2, step.SourceMatrix(0) ? int(i) : 0) ||
            !step.Source(&b, 0, 0, 3, step.SourceMatrix(1) ? int(i) : 0))
            return false;
        // Both forms yield 1.0 where the components differ and 0.0 where they match. SEQ therefore
        // accumulates differences too, and is inverted only after the reduction.
        const bool ok = equal ? step.Emit(CompareOpcode(step), &d, {&a, &b, &zero, &one}, SHADER_COMPARISON_EQ)
                              : step.Emit(CompareOpcode(step), &d, {&a, &b, &one, &zero}, SHADER_COMPARISON_NE);
        if (!ok)
            return false;
        initDestinationRegisterUsingTemporary(&d, t1);
        if (i != 0 && !step.Emit(SHADER_OPCODE_ADD, &d, {&s1, &s2}))
            return false;
    }
    if (equal)
    {
        // SEQ must saturate in the temporary before inverting. A difference sum of 3 in one
        // component gives 9, clamped to 1, and 1 - 1 = 0 (not equal); without the clamp the result
        // would be -8. With no differences, 1 - 0 = 1.
        initDestinationRegisterUsingTemporary(&d, t1, true);
        if (!step.Emit(kDot[m], &d, {&s1, &s1}))
            return false;
        initSourceRegisterUsingTemporary(&s1, t1, 0, kShdrSourceInvertNegate);
        if (!step.ResultDestination(&d) || !step.Emit(SHADER_OPCODE_ADD, &d, {&s1, &one}))
            return false;
    }
    else if (!step.ResultDestination(&d, kShdrDestinationSaturate) || !step.Emit(kDot[m], &d, {&s1, &s1}))
        return false;
    step.Release(t2);
    step.Release(t1);
    return true;
}

// Chooses between a per-component result and a single reduced value. The reduction needs a
// one-component destination and at least two source words, which the low three bits of the first
// instruction word count.
bool EqualOrNotEqual(GLROperationStep& step)
{
    if (step.DestinationSize() != 0 || (step.instruction[0].Lo() & 7u) < 2)
        return SetOnCondition(step);
    // The size comes from source 0 when that is a matrix and from source 1 otherwise, so a matrix
    // on either side sets the number of columns walked. Zero means one component, where nothing
    // needs reducing.
    const uint32_t m = step.SourceSize(step.SourceMatrix(0) ? 0 : 1);
    return m == 0 ? SetOnCondition(step) : Aggregate(step, m);
}

bool Constant(GLROperationStep& step, float value)
{
    shdrDestinationRegister d;
    shdrSourceRegister s;
    initSourceRegisterFloat(&s, value);
    return step.ResultDestination(&d) && step.Emit(step.FloatOnly(SHADER_OPCODE_MOV), &d, {&s});
}

// D = (A < 0) ? B : C.
bool CompareSign(GLROperationStep& step)
{
    shdrDestinationRegister d;
    shdrSourceRegister a, zero, b, c;
    // The test is strict, so A = 0 selects C.
    initSourceRegisterFloat(&zero, 0.0f);
    return step.ResultDestination(&d) && step.Source(&a, 0, 0, 2) && step.Source(&b, 0, 0, 3) &&
           step.Source(&c, 0, 0, 4) &&
           step.Emit(step.FloatOnly(SHADER_OPCODE_MOVC), &d, {&a, &zero, &b, &c}, SHADER_COMPARISON_LT);
}

// Component B of A: a mask of the matching component, then the masked components summed.
bool Select(GLROperationStep& step)
{
    const uint16_t t = step.Scratch();
    if (t == kShdrNoTemporary)
        return false;
    shdrDestinationRegister d;
    shdrSourceRegister a, b, indices, match, other, r, r2;
    // The intermediate steps write only the temporary and the result is written by the last
    // instruction, so a destination that is also A or B is not overwritten before it has been
    // read.
    initDestinationRegisterUsingTemporary(&d, t);
    initSourceRegisterUsingTemporary(&r, t, 0, 0);
    if (!step.Source(&a, 0, 0, 2) || !step.Source(&b, 0, 0, 3))
        return false;
    // The type of the selector B decides the path, not the type of the value A.
    const bool integer =
        step.variant->version2 && (step.sourceType[1] == kPPTypeI || step.sourceType[1] == kPPTypeU);
    if (integer)
    {
        glrUnsignedIndices(&indices);
        // An all-ones mask lets AND pass the bits of A unchanged, and the integer additions that
        // follow only add zeros to them. With A = (5, 6, 7, 8) and B = 2 in every component, the
        // masked value is (0, 0, 7, 0), the first sum (7, 0, 7, 0) and the second 7 everywhere. A
        // selector outside 0 to 3 matches nothing and gives 0.
        initSourceRegisterUnsigned(&match, 0xFFFFFFFFu);
        initSourceRegisterUnsigned(&other, 0);
        if (!step.Emit(SHADER_OPCODE_IMOVC, &d, {&b, &indices, &match, &other}, SHADER_COMPARISON_EQ) ||
            !step.Emit(SHADER_OPCODE_AND, &d, {&a, &r}))
            return false;
        // (x + z, y + w) in both halves, then x + y in every component.
        initSourceRegisterUsingTemporary(&r, t, 0x44, kShdrSourceComposeSwizzle);
        initSourceRegisterUsingTemporary(&r2, t, 0xEE, kShdrSourceComposeSwizzle);
        if (!step.Emit(SHADER_OPCODE_IADD, &d, {&r, &r2}))
            return false;
        initSourceRegisterUsingTemporary(&r, t, 0x00, kShdrSourceComposeSwizzle);
        initSourceRegisterUsingTemporary(&r2, t, 0x55, kShdrSourceComposeSwizzle);
        if (!step.ResultDestination(&d) || !step.Emit(SHADER_OPCODE_IADD, &d, {&r, &r2}))
            return false;
    }
    else
    {
        // Here the mask is 1.0 or 0.0 and the dot product does the summing: B = 1 gives (0, 1, 0,
        // 0), which picks A.y. The match is exact, so a selector of 1.5 gives 0.
        initSourceRegisterFloat4(&indices, 0.0f, 1.0f, 2.0f, 3.0f);
        initSourceRegisterFloat(&match, 1.0f);
        initSourceRegisterFloat(&other, 0.0f);
        if (!step.Emit(step.FloatOnly(SHADER_OPCODE_MOVC), &d, {&b, &indices, &match, &other},
                       SHADER_COMPARISON_EQ) ||
            !step.ResultDestination(&d) || !step.Emit(step.FloatOnly(SHADER_OPCODE_DP4), &d, {&a, &r}))
            return false;
    }
    step.Release(t);
    return true;
}

} // namespace

// SEQ and SNE take a separate route because they alone may reduce whole operands to one value. An
// opcode not listed returns false, the same result as a failed emit.
bool glrTranslateComparison(GLROperationStep& step)
{
    switch (step.opcode)
    {
    case kPPOpSGT:
    case kPPOpSGE:
    case kPPOpSLT:
    case kPPOpSLE:
        return SetOnCondition(step);
    case kPPOpSEQ:
    case kPPOpSNE:
        return EqualOrNotEqual(step);
    case kPPOpSTR:
        return Constant(step, 1.0f);
    case kPPOpSFL:
        return Constant(step, 0.0f);
    case kPPOpCMP:
        return CompareSign(step);
    case kPPOpSEL:
        return Select(step);
    default:
        return false;
    }
}

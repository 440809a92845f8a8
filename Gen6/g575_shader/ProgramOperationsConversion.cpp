// Type conversion and component selection of processOperations: MTC converts from the declared type
// of its source to the instruction's data type; DSL writes a value into the destination components
// whose index equals a selector and keeps the others.
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationStep.h"

using namespace GHAL3D;

namespace
{

// D = (A == 0) ? 0 : true value.
bool ToBoolean(GLROperationStep& step, unsigned op, const shdrSourceRegister& a, const shdrSourceRegister& truth)
{
    shdrDestinationRegister d;
    shdrSourceRegister zero;
    // 0.0 has all bits clear, so one operand serves as float and integer zero, both in the test
    // and as the false result.
    initSourceRegisterFloat(&zero, 0.0f);
    return step.ResultDestination(&d) && step.Emit(op, &d, {&a, &zero, &zero, &truth}, SHADER_COMPARISON_EQ);
}

bool Convert(GLROperationStep& step)
{
    // For a data type past U nothing is emitted, yet the instruction counts as translated.
    if (step.dataType > kPPTypeU)
        return true;
    shdrDestinationRegister d;
    shdrSourceRegister a, floatOne, unsignedOne;
    if (!step.Source(&a, 0, 0, 2))
        return false;
    initSourceRegisterFloat(&floatOne, 1.0f);
    initSourceRegisterUnsigned(&unsignedOne, 1);
    const bool v2 = step.variant->version2;
    // Without version 2 the declared source type is ignored and the source is taken as a float.
    const uint32_t from = v2 ? step.sourceType[0] : kPPTypeF;
    auto single = [&](unsigned op) { return step.ResultDestination(&d) && step.Emit(op, &d, {&a}); };
    switch (step.dataType)
    {
    case kPPTypeF:
        // The primitive ID is the exception among these float sources: it holds an integer and has
        // to be converted.
        if (!v2)
            return single(a.token.GetFile() == SHADER_FILE_PRIMITIVE_ID ? SHADER_OPCODE_ITOF : SHADER_OPCODE_MOV);
        // Testing for nonzero instead of converting makes every true pattern 1.0; ITOF would turn
        // 0xFFFFFFFF into -1.0.
        if (from == kPPTypeB)
            return ToBoolean(step, SHADER_OPCODE_IMOVC, a, floatOne);
        return single(from == kPPTypeI ? SHADER_OPCODE_ITOF : from == kPPTypeU ? SHADER_OPCODE_UTOF
                                                                                 : SHADER_OPCODE_MOV);
    case kPPTypeI:
    case kPPTypeU:
        // The value stays a float here and only loses its fraction, toward zero: -2.7 becomes
        // -2.0.
        if (!v2)
            return single(SHADER_OPCODE_ROUND_Z);
        if (from == kPPTypeB)
            return ToBoolean(step, SHADER_OPCODE_IMOVC, a, unsignedOne);
        return single(from == kPPTypeI || from == kPPTypeU ? SHADER_OPCODE_MOV : SHADER_OPCODE_FTOI);
    default: // B
        if (!v2)
            return ToBoolean(step, SHADER_OPCODE_MOVC, a, floatOne);
        // The opcode follows the source type, but true is written as the float 1.0 in each case.
        // Its bits are nonzero, so a later integer test of a B value still sees it as true.
        return ToBoolean(step,
                         from == kPPTypeI || from == kPPTypeB ? SHADER_OPCODE_IMOVC
                         : from == kPPTypeU                   ? SHADER_OPCODE_UMOVC
                                                              : SHADER_OPCODE_MOVC,
                         a, floatOne);
    }
}

// D.c = (B.c == c) ? A.c : the destination's current c.
bool SelectComponents(GLROperationStep& step)
{
    shdrDestinationRegister d;
    shdrSourceRegister a, b, indices, kept;
    if (!step.Source(&a, 0, 0, 2) || !step.Source(&b, 0, 0, 3) || !step.ResultDestination(&d))
        return false;
    // Reads the destination's present value, so components that do not match are written back as
    // they were. With D = (1, 2, 3, 4), A = 9 and B = 2 in every component, the result is (1, 2,
    // 9, 4); a selector matching no index leaves D unchanged.
    initSourceRegisterUsingDestination(&kept, step.instruction, step.variant);
    const bool integer =
        step.variant->version2 && (step.sourceType[1] == kPPTypeI || step.sourceType[1] == kPPTypeU);
    if (integer)
    {
        glrUnsignedIndices(&indices);
        return step.Emit(SHADER_OPCODE_IMOVC, &d, {&b, &indices, &a, &kept}, SHADER_COMPARISON_EQ);
    }
    initSourceRegisterFloat4(&indices, 0.0f, 1.0f, 2.0f, 3.0f);
    return step.Emit(step.FloatOnly(SHADER_OPCODE_MOVC), &d, {&b, &indices, &a, &kept}, SHADER_COMPARISON_EQ);
}

} // namespace

// Every opcode other than MTC is handled as DSL, so callers must route only these two here.
bool glrTranslateConversion(GLROperationStep& step)
{
    return step.opcode == kPPOpMTC ? Convert(step) : SelectComponents(step);
}

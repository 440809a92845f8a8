// FTR of processOperations: the fixed-function position transform, the second source through the
// four model-view-projection rows the translation driver placed in the constant table.
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramDriver.h"
#include "Gen6/g575_shader/ProgramOperationStep.h"

using namespace GHAL3D;

bool glrTranslatePositionTransform(GLROperationStep& step)
{
    const int32_t first = step.variant->program->translation.mvpFirstRow;
    shdrSourceRegister position, row;
    // The position is the second source: an instruction with one source word fails here.
    if (first < 0 || uint32_t(first) + 4 > step.variant->constantEntries || step.variant->constants == nullptr ||
        !step.Source(&position, 0, 0, 3))
        return false;
    const uint16_t t = step.Scratch();
    if (t == kShdrNoTemporary)
        return false;
    shdrDestinationRegister d;
    for (uint32_t r = 0; r < 4; ++r)
    {
        initDestinationRegisterUsingTemporary(&d, t);
        d.token.SetWriteMask(1u << r);
        glrConstantSource(step.variant, uint32_t(first) + r, &row);
        if (!step.Emit(step.FloatOnly(SHADER_OPCODE_DP4), &d, {&row, &position}))
            return false;
    }
    shdrSourceRegister all;
    initSourceRegisterUsingTemporary(&all, t, 0, 0);
    if (!step.ResultDestination(&d) || !step.Emit(step.FloatOnly(SHADER_OPCODE_MOV), &d, {&all}))
        return false;
    step.Release(t);
    return true;
}

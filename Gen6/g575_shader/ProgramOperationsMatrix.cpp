// Matrix products of processOperations: the matrix forms of MUL (scalar times matrix, matrix times
// vector, vector times matrix, matrix times matrix) and the component-wise product MLC, expanded into
// column operations. A matrix operand names its first column; column i is the register i after it.
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationStep.h"

using namespace GHAL3D;

namespace
{

// Dot product of m + 1 components (m = 0: a plain multiply).
constexpr unsigned kDotBySize[4] = {SHADER_OPCODE_MUL, SHADER_OPCODE_DP2, SHADER_OPCODE_DP3, SHADER_OPCODE_DP4};

// The result destination, moved on to column i. A matrix result cannot go through the single
// intermediate temporary.
bool Column(GLROperationStep& step, shdrDestinationRegister* d, uint32_t i)
{
    if (i > 0 && step.destinationFlags != 0)
        return false;
    if (!step.ResultDestination(d))
        return false;
    glrAdvanceDestination(d, i);
    return true;
}

bool ScalarTimesMatrix(GLROperationStep& step)
{
    const uint32_t n = step.DestinationSize();
    for (uint32_t i = 0; i <= n; ++i)
    {
        shdrDestinationRegister d;
        shdrSourceRegister a, b;
        if (!Column(step, &d, i) || !step.Source(&a, 0, 0, 2, step.SourceMatrix(0) ? int(i) : 0) ||
            !step.Source(&b, 0, 0, 3, step.SourceMatrix(1) ? int(i) : 0) ||
            !step.Emit(step.FloatOnly(SHADER_OPCODE_MUL), &d, {&a, &b}))
            return false;
    }
    return true;
}

// Sum over i of column i of A times component i of B, over A's own columns (a non-square A has
// more rows than columns).
bool MatrixTimesVector(GLROperationStep& step)
{
    const uint32_t n = step.SourceSize(0);
    const uint16_t acc = step.Scratch();
    if (acc == kShdrNoTemporary)
        return false;
    shdrSourceRegister sum;
    initSourceRegisterUsingTemporary(&sum, acc, 0, 0);
    for (uint32_t i = 0; i <= n; ++i)
    {
        shdrDestinationRegister d;
        shdrSourceRegister a, b;
        if (i == n)
        {
            if (!step.ResultDestination(&d))
                return false;
        }
        else
            initDestinationRegisterUsingTemporary(&d, acc);
        if (!step.Source(&a, 0, 0, 2, int(i)) || !step.Source(&b, kShdrSourceReplicate, int(i), 3))
            return false;
        const bool ok = i == 0 ? step.Emit(step.FloatOnly(SHADER_OPCODE_MUL), &d, {&a, &b})
                               : step.Emit(step.FloatOnly(SHADER_OPCODE_MAD), &d, {&a, &b, &sum});
        if (!ok)
            return false;
    }
    step.Release(acc);
    return true;
}

// Component j of the result is A · column j of B, one per column of B; a column has as many rows
// as A has components, so the dot product follows A's size.
bool VectorTimesMatrix(GLROperationStep& step)
{
    const uint32_t m = step.SourceSize(1);
    const unsigned dot = kDotBySize[step.SourceSize(0)];
    const bool alias = step.Aliased();
    const uint16_t v = alias ? step.Scratch() : kShdrNoTemporary;
    if (alias && v == kShdrNoTemporary)
        return false;
    for (uint32_t j = 0; j <= m; ++j)
    {
        shdrDestinationRegister d;
        shdrSourceRegister a, b;
        if (alias || step.destinationFlags != 0)
        {
            initDestinationRegisterUsingTemporary(&d, alias ? v : step.intermediate);
            d.token.SetWriteMask(1u << j);
        }
        else if (!initDestinationRegister(&d, step.instruction, step.variant, int(j), kShdrDestinationOneComponent))
            return false;
        if (!step.Source(&a, 0, 0, 2) || !step.Source(&b, 0, 0, 3, int(j)) || !step.Emit(dot, &d, {&a, &b}))
            return false;
    }
    if (!alias)
        return true;
    // v holds the results in components 0 .. m alone: the move reads no other component and, into
    // the stream destination, writes no other (as without alias).
    shdrDestinationRegister d;
    shdrSourceRegister s;
    initSourceRegisterUsingTemporary(&s, v, SShaderSwizzle::Make(0, m < 1 ? m : 1, m < 2 ? m : 2, m).Value,
                                     kShdrSourceComposeSwizzle);
    if (!step.ResultDestination(&d))
        return false;
    if (step.destinationFlags == 0)
        d.token.SetWriteMask(d.token.GetWriteMask() & ((2u << m) - 1u));
    if (!step.Emit(step.FloatOnly(SHADER_OPCODE_MOV), &d, {&s}))
        return false;
    step.Release(v);
    return true;
}

// Column j of the result is the sum over k of column k of A times component k of column j of B:
// one column per column of the result, the sum over A's own columns (as many as B has rows).
bool MatrixTimesMatrix(GLROperationStep& step)
{
    const uint32_t n = step.DestinationSize();
    const uint32_t last = step.SourceSize(0);
    const bool alias = step.Aliased();
    const uint16_t acc = step.Scratch();
    const uint16_t cols = alias ? step.Scratch(uint8_t(n)) : kShdrNoTemporary;
    if (acc == kShdrNoTemporary || (alias && cols == kShdrNoTemporary))
        return false;
    shdrSourceRegister sum;
    initSourceRegisterUsingTemporary(&sum, acc, 0, 0);
    for (uint32_t j = 0; j <= n; ++j)
        for (uint32_t k = 0; k <= last; ++k)
        {
            shdrDestinationRegister d;
            shdrSourceRegister a, b;
            if (k < last)
                initDestinationRegisterUsingTemporary(&d, acc);
            else if (alias)
                initDestinationRegisterUsingTemporary(&d, cols + int(j));
            else if (!Column(step, &d, j))
                return false;
            if (!step.Source(&a, 0, 0, 2, int(k)) || !step.Source(&b, kShdrSourceReplicate, int(k), 3, int(j)))
                return false;
            const bool ok = k == 0 ? step.Emit(step.FloatOnly(SHADER_OPCODE_MUL), &d, {&a, &b})
                                   : step.Emit(step.FloatOnly(SHADER_OPCODE_MAD), &d, {&a, &b, &sum});
            if (!ok)
                return false;
        }
    for (uint32_t j = 0; alias && j <= n; ++j)
    {
        shdrDestinationRegister d;
        shdrSourceRegister s;
        initSourceRegisterUsingTemporary(&s, cols + int(j), 0, 0);
        if (!Column(step, &d, j) || !step.Emit(step.FloatOnly(SHADER_OPCODE_MOV), &d, {&s}))
            return false;
    }
    step.Release(cols);
    step.Release(acc);
    return true;
}

// Column i of the result is column i of A times column i of B, component by component.
bool ComponentWise(GLROperationStep& step)
{
    const uint32_t n = step.DestinationSize();
    const bool alias = step.Aliased();
    const uint16_t cols = alias ? step.Scratch(uint8_t(n)) : kShdrNoTemporary;
    if (alias && cols == kShdrNoTemporary)
        return false;
    for (uint32_t i = 0; i <= n; ++i)
    {
        shdrDestinationRegister d;
        shdrSourceRegister a, b;
        if (alias)
            initDestinationRegisterUsingTemporary(&d, cols + int(i));
        else if (!Column(step, &d, i))
            return false;
        if (!step.Source(&a, 0, 0, 2, int(i)) || !step.Source(&b, 0, 0, 3, int(i)) ||
            !step.Emit(step.FloatOnly(SHADER_OPCODE_MUL), &d, {&a, &b}))
            return false;
    }
    for (uint32_t i = 0; alias && i <= n; ++i)
    {
        shdrDestinationRegister d;
        shdrSourceRegister s;
        initSourceRegisterUsingTemporary(&s, cols + int(i), 0, 0);
        if (!Column(step, &d, i) || !step.Emit(step.FloatOnly(SHADER_OPCODE_MOV), &d, {&s}))
            return false;
    }
    step.Release(cols);
    return true;
}

} // namespace

bool glrTranslateMatrixProduct(GLROperationStep& step)
{
    if ((step.instruction[0].Lo() & 7u) < 2)
        return false;
    if (step.opcode == kPPOpMLC)
        return ComponentWise(step);
    const bool matrixA = step.SourceMatrix(0) != 0, matrixB = step.SourceMatrix(1) != 0;
    if (step.SourceSize(0) == 0 || step.SourceSize(1) == 0)
        return ScalarTimesMatrix(step);
    if (matrixA && !matrixB)
        return MatrixTimesVector(step);
    if (!matrixA && matrixB)
        return VectorTimesMatrix(step);
    return MatrixTimesMatrix(step);
}

// Hyperbolic functions of processOperations: SINH, COSH, TANH and their inverses, expanded into
// natural exponentials, logarithms, square roots and arithmetic by their definitions, without
// range reduction.
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationSequence.h"

using namespace GHAL3D;

namespace
{

using Hyperbolic = GLRSequence;

constexpr int D = GLRSequence::kResult;

// e^A and e^-A into t0 and t1.
bool Exponentials(Hyperbolic& h, const shdrSourceRegister& a, const shdrSourceRegister& na)
{
    return h.Op(0, SHADER_OPCODE_EXP, {&a}) && h.Op(1, SHADER_OPCODE_EXP, {&na});
}

// ln(A + sqrt(A² + k)).
bool InverseRoot(Hyperbolic& h, const shdrSourceRegister& a, float k)
{
    const shdrSourceRegister t = h.T(0), u = h.T(1), c = Hyperbolic::K(k);
    return h.Op(0, SHADER_OPCODE_MUL, {&a, &a}) && h.Op(1, SHADER_OPCODE_ADD, {&t, &c}) &&
           h.Op(0, SHADER_OPCODE_SQRT, {&u}) && h.Op(1, SHADER_OPCODE_ADD, {&a, &t}) &&
           h.Op(D, SHADER_OPCODE_LN, {&u});
}

} // namespace

bool glrTranslateHyperbolic(GLROperationStep& step)
{
    Hyperbolic h{step};
    shdrSourceRegister a, na;
    if (!step.Source(&a) || !step.Source(&na, kShdrSourceInvertNegate))
        return false;
    const shdrSourceRegister two = Hyperbolic::K(2.0f), one = Hyperbolic::K(1.0f);
    bool done = false;
    switch (step.opcode)
    {
    case kPPOpSINH:
    case kPPOpCOSH:
    {
        if (!h.Take(2) || !Exponentials(h, a, na))
            return false;
        const shdrSourceRegister t = h.T(0),
                                 u = h.T(1, step.opcode == kPPOpSINH ? kShdrSourceInvertNegate : 0);
        done = h.Op(0, SHADER_OPCODE_ADD, {&t, &u}) && h.Op(D, SHADER_OPCODE_DIV, {&t, &two});
        break;
    }
    case kPPOpTANH:
    {
        if (!h.Take(3) || !Exponentials(h, a, na))
            return false;
        const shdrSourceRegister t = h.T(0), u = h.T(1), nu = h.T(1, kShdrSourceInvertNegate), v = h.T(2);
        done = h.Op(2, SHADER_OPCODE_ADD, {&t, &nu}) && h.Op(0, SHADER_OPCODE_ADD, {&t, &u}) &&
               h.Op(D, SHADER_OPCODE_DIV, {&v, &t});
        break;
    }
    case kPPOpASINH:
    case kPPOpACOSH:
        done = h.Take(2) && InverseRoot(h, a, step.opcode == kPPOpASINH ? 1.0f : -1.0f);
        break;
    case kPPOpATANH:
    {
        if (!h.Take(2))
            return false;
        const shdrSourceRegister t = h.T(0), u = h.T(1);
        done = h.Op(0, SHADER_OPCODE_ADD, {&one, &a}) && h.Op(1, SHADER_OPCODE_ADD, {&one, &na}) &&
               h.Op(1, SHADER_OPCODE_DIV, {&t, &u}) && h.Op(0, SHADER_OPCODE_LN, {&u}) &&
               h.Op(D, SHADER_OPCODE_DIV, {&t, &two});
        break;
    }
    default:
        return false;
    }
    return h.Done(done);
}

// Vector geometry and natural exponential operations of processOperations: DP2, DP2A, DISTANCE
// and RFR (their dot product chosen by the operand size), X2D, EXPE and LOGE.
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationSequence.h"

using namespace GHAL3D;

namespace
{

constexpr int D = GLRSequence::kResult;

// The product of the operand size: MUL for one component, else the dot product of its size.
unsigned SizedProduct(uint32_t components)
{
    static constexpr unsigned kProduct[5] = {0, SHADER_OPCODE_MUL, SHADER_OPCODE_DP2, SHADER_OPCODE_DP3,
                                             SHADER_OPCODE_DP4};
    return kProduct[components];
}

// Stream source `word` (2 = first) with component c of its swizzle replicated.
bool Component(GLROperationStep& step, shdrSourceRegister* s, int word, unsigned c)
{
    return step.Source(s, kShdrSourceComposeSwizzle, int(c * 0x55u), word);
}

bool Distance(GLRSequence& q, const shdrSourceRegister& a)
{
    shdrSourceRegister nb;
    if (!q.step.Source(&nb, kShdrSourceInvertNegate, 0, 3) || !q.Take(1))
        return false;
    const shdrSourceRegister t = q.T(0);
    return q.Op(0, SHADER_OPCODE_ADD, {&a, &nb}) &&
           q.Fixed(0, SizedProduct(q.step.SourceComponents(0)), {&t, &t}) &&
           q.Op(D, SHADER_OPCODE_SQRT, {&t});
}

// C A - (C d + sqrt(k)) B with d = B . A and k = 1 - C² (1 - d²); 0 where k < 0.
bool Refract(GLRSequence& q, const shdrSourceRegister& a)
{
    shdrSourceRegister b, c, nc;
    if (!q.step.Source(&b, 0, 0, 3) || !q.step.Source(&c, 0, 0, 4) ||
        !q.step.Source(&nc, kShdrSourceInvertNegate, 0, 4) || !q.Take(3))
        return false;
    const shdrSourceRegister d = q.T(0), nd = q.T(0, kShdrSourceInvertNegate), k = q.T(1), s = q.T(2),
                             one = GLRSequence::K(1.0f), zero = GLRSequence::K(0.0f);
    return q.Fixed(0, SizedProduct(q.step.SourceComponents(0)), {&b, &a}) &&
           q.Op(1, SHADER_OPCODE_MAD, {&d, &nd, &one}) && q.Op(1, SHADER_OPCODE_MUL, {&k, &c}) &&
           q.Op(1, SHADER_OPCODE_MAD, {&nc, &k, &one}) && q.Op(2, SHADER_OPCODE_SQRT, {&k}) &&
           q.Op(0, SHADER_OPCODE_MAD, {&c, &d, &s}) && q.Op(0, SHADER_OPCODE_MUL, {&d, &b}) &&
           q.Op(0, SHADER_OPCODE_MAD, {&c, &a, &nd}) &&
           q.Op(D, SHADER_OPCODE_MOVC, {&k, &zero, &zero, &d}, SHADER_COMPARISON_LT);
}

// (A.x + B.x C.x + B.y C.y, A.y + B.x C.z + B.y C.w).
bool Transform2D(GLRSequence& q)
{
    GLROperationStep& step = q.step;
    shdrSourceRegister axy, bx, by, cxz, cyw;
    if (!step.Source(&axy, kShdrSourceComposeSwizzle, 0x44) || !Component(step, &bx, 3, 0) ||
        !Component(step, &by, 3, 1) || !step.Source(&cxz, kShdrSourceComposeSwizzle, 0x88, 4) ||
        !step.Source(&cyw, kShdrSourceComposeSwizzle, 0xDD, 4) || !q.Take(1))
        return false;
    const shdrSourceRegister t = q.T(0);
    return q.Op(0, SHADER_OPCODE_MAD, {&bx, &cxz, &axy}) && q.Op(D, SHADER_OPCODE_MAD, {&by, &cyw, &t});
}

} // namespace

bool glrTranslateVectorFunctions(GLROperationStep& step)
{
    GLRSequence q{step};
    shdrSourceRegister a, b, c;
    if (!step.Source(&a))
        return false;
    bool done = false;
    switch (step.opcode)
    {
    case kPPOpDP2:
        return step.Source(&b, 0, 0, 3) && q.Op(D, SHADER_OPCODE_DP2, {&a, &b});
    case kPPOpDP2A:
    {
        if (!step.Source(&b, 0, 0, 3) || !Component(step, &c, 4, 0) || !q.Take(1))
            return false;
        const shdrSourceRegister t = q.T(0);
        done = q.Op(0, SHADER_OPCODE_DP2, {&a, &b}) && q.Op(D, SHADER_OPCODE_ADD, {&t, &c});
        break;
    }
    case kPPOpDISTANCE:
        done = Distance(q, a);
        break;
    case kPPOpRFR:
        done = Refract(q, a);
        break;
    case kPPOpX2D:
        done = Transform2D(q);
        break;
    case kPPOpEXPE:
    {
        const shdrSourceRegister e = GLRSequence::Bits(0x402DF854u);
        return q.Op(D, SHADER_OPCODE_POW, {&e, &a});
    }
    case kPPOpLOGE:
    {
        if (!q.Take(1))
            return false;
        const shdrSourceRegister t = q.T(0), ln2 = GLRSequence::Bits(0x3F317218u);
        done = q.Op(0, SHADER_OPCODE_LOG2, {&a}) && q.Op(D, SHADER_OPCODE_MUL, {&t, &ln2});
        break;
    }
    default:
        return false;
    }
    return q.Done(done);
}

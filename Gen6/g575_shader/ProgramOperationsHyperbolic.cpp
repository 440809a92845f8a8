// Hyperbolic functions of processOperations: SINH, COSH, TANH and their inverses, expanded into
// natural exponentials, logarithms, square roots and arithmetic in forms that hold over the whole
// float range: exponentials of |A| that overflow only where the result does, series and
// ln(1 + y) without cancellation near 0, logarithms of A alone for large A, the sign applied last.
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationSequence.h"

using namespace GHAL3D;

namespace
{

using Hyperbolic = GLRSequence;

constexpr int D = GLRSequence::kResult;
constexpr float kLn2 = 0.693147182f;
// From here on sqrt(A² ± 1) is |A| in float, and A² may overflow.
constexpr float kLarge = 4096.0f;

// t[e] = e^|A| / 2 (as (h / 2) h, h = e^(|A| / 2), which overflows only with the result), t[r] = e^-|A| / 2.
bool HalfExponentials(Hyperbolic& h, const shdrSourceRegister& absA, unsigned e, unsigned r)
{
    const shdrSourceRegister half = Hyperbolic::K(0.5f), quarter = Hyperbolic::K(0.25f), te = h.T(e), tr = h.T(r);
    return h.Op(r, SHADER_OPCODE_MUL, {&absA, &half}) && h.Op(r, SHADER_OPCODE_EXP, {&tr}) &&
           h.Op(e, SHADER_OPCODE_MUL, {&tr, &half}) && h.Op(e, SHADER_OPCODE_MUL, {&te, &tr}) &&
           h.Op(r, SHADER_OPCODE_DIV, {&quarter, &te});
}

// t[s] = sinh(A) for |A| < 1 by its series to A^9, through t[p].
bool SineSeries(Hyperbolic& h, const shdrSourceRegister& a, unsigned s, unsigned p)
{
    const shdrSourceRegister ts = h.T(s), tp = h.T(p), c9 = Hyperbolic::K(1.0f / 362880.0f),
                             c7 = Hyperbolic::K(1.0f / 5040.0f), c5 = Hyperbolic::K(1.0f / 120.0f),
                             c3 = Hyperbolic::K(1.0f / 6.0f), c1 = Hyperbolic::K(1.0f);
    return h.Op(p, SHADER_OPCODE_MUL, {&a, &a}) && h.Op(s, SHADER_OPCODE_MAD, {&tp, &c9, &c7}) &&
           h.Op(s, SHADER_OPCODE_MAD, {&ts, &tp, &c5}) && h.Op(s, SHADER_OPCODE_MAD, {&ts, &tp, &c3}) &&
           h.Op(s, SHADER_OPCODE_MAD, {&ts, &tp, &c1}) && h.Op(s, SHADER_OPCODE_MUL, {&ts, &a});
}

// t[u] = ln(1 + t[y]) for y >= 0 without losing y near 0: ln(u) × y / (u - 1) with u = 1 + y
// rounded, and y itself where u - 1 is 0; through t[w].
bool LogOnePlus(Hyperbolic& h, unsigned y, unsigned u, unsigned w)
{
    const shdrSourceRegister ty = h.T(y), tu = h.T(u), tw = h.T(w), one = Hyperbolic::K(1.0f),
                             minusOne = Hyperbolic::K(-1.0f), zero = Hyperbolic::K(0.0f);
    return h.Op(u, SHADER_OPCODE_ADD, {&ty, &one}) && h.Op(w, SHADER_OPCODE_ADD, {&tu, &minusOne}) &&
           h.Op(u, SHADER_OPCODE_LN, {&tu}) && h.Op(u, SHADER_OPCODE_DIV, {&tu, &tw}) &&
           h.Op(u, SHADER_OPCODE_MOVC, {&tw, &zero, &one, &tu}, SHADER_COMPARISON_EQ) &&
           h.Op(u, SHADER_OPCODE_MUL, {&tu, &ty});
}

// Into t[i] (or D): t[i] with the sign of A.
bool WithSign(Hyperbolic& h, int i, const shdrSourceRegister& a, unsigned from)
{
    const shdrSourceRegister t = h.T(from), nt = h.T(from, kShdrSourceInvertNegate), zero = Hyperbolic::K(0.0f);
    return h.Op(i, SHADER_OPCODE_MOVC, {&a, &zero, &nt, &t}, SHADER_COMPARISON_LT);
}

// D = (|A| < limit) ? t[near] : t[far].
bool ByMagnitude(Hyperbolic& h, int i, const shdrSourceRegister& absA, float limit, unsigned nearer, unsigned farther)
{
    const shdrSourceRegister k = Hyperbolic::K(limit), n = h.T(nearer), f = h.T(farther);
    return h.Op(i, SHADER_OPCODE_MOVC, {&absA, &k, &n, &f}, SHADER_COMPARISON_LT);
}

bool Sine(Hyperbolic& h, const shdrSourceRegister& a, const shdrSourceRegister& absA)
{
    const shdrSourceRegister nt0 = h.T(0, kShdrSourceInvertNegate), t1 = h.T(1);
    return HalfExponentials(h, absA, 1, 0) && h.Op(1, SHADER_OPCODE_ADD, {&t1, &nt0}) &&
           WithSign(h, 1, a, 1) && SineSeries(h, a, 3, 2) && ByMagnitude(h, D, absA, 1.0f, 3, 1);
}

bool Cosine(Hyperbolic& h, const shdrSourceRegister& absA)
{
    const shdrSourceRegister t0 = h.T(0), t1 = h.T(1);
    return HalfExponentials(h, absA, 1, 0) && h.Op(D, SHADER_OPCODE_ADD, {&t1, &t0});
}

// sinh / cosh for |A| < 1; beyond, (1 - q) / (1 + q) with q = e^(-2|A|), which tends to 1.
bool Tangent(Hyperbolic& h, const shdrSourceRegister& a, const shdrSourceRegister& absA)
{
    const shdrSourceRegister t0 = h.T(0), nt0 = h.T(0, kShdrSourceInvertNegate), t1 = h.T(1), t3 = h.T(3),
                             one = Hyperbolic::K(1.0f), minusTwo = Hyperbolic::K(-2.0f);
    return HalfExponentials(h, absA, 1, 0) && h.Op(1, SHADER_OPCODE_ADD, {&t1, &t0}) &&
           SineSeries(h, a, 3, 2) && h.Op(3, SHADER_OPCODE_DIV, {&t3, &t1}) &&
           h.Op(0, SHADER_OPCODE_MUL, {&absA, &minusTwo}) && h.Op(0, SHADER_OPCODE_EXP, {&t0}) &&
           h.Op(1, SHADER_OPCODE_ADD, {&one, &nt0}) && h.Op(0, SHADER_OPCODE_ADD, {&t0, &one}) &&
           h.Op(1, SHADER_OPCODE_DIV, {&t1, &t0}) && WithSign(h, 1, a, 1) && ByMagnitude(h, D, absA, 1.0f, 3, 1);
}

// t[i] = ln(A) + ln 2, ln(2A) for large A.
bool LogOfTwice(Hyperbolic& h, unsigned i, const shdrSourceRegister& a)
{
    const shdrSourceRegister t = h.T(i), ln2 = Hyperbolic::K(kLn2);
    return h.Op(i, SHADER_OPCODE_LN, {&a}) && h.Op(i, SHADER_OPCODE_ADD, {&t, &ln2});
}

// ln(1 + y), y = |A| + A² / (1 + sqrt(A² + 1)), below kLarge; ln(2|A|) from there; A's sign.
bool InverseSine(Hyperbolic& h, const shdrSourceRegister& a, const shdrSourceRegister& absA)
{
    const shdrSourceRegister t0 = h.T(0), t1 = h.T(1), one = Hyperbolic::K(1.0f);
    return h.Op(0, SHADER_OPCODE_MUL, {&a, &a}) && h.Op(1, SHADER_OPCODE_ADD, {&t0, &one}) &&
           h.Op(1, SHADER_OPCODE_SQRT, {&t1}) && h.Op(1, SHADER_OPCODE_ADD, {&t1, &one}) &&
           h.Op(0, SHADER_OPCODE_DIV, {&t0, &t1}) && h.Op(0, SHADER_OPCODE_ADD, {&t0, &absA}) &&
           LogOnePlus(h, 0, 1, 2) && LogOfTwice(h, 0, absA) && ByMagnitude(h, 0, absA, kLarge, 1, 0) &&
           WithSign(h, D, a, 0);
}

// ln(1 + y), y = (A - 1) + sqrt(A - 1) sqrt(A + 1), below kLarge; ln(2A) from there. NaN below 1
// (by the square root of A - 1).
bool InverseCosine(Hyperbolic& h, const shdrSourceRegister& a)
{
    const shdrSourceRegister t0 = h.T(0), t1 = h.T(1), t2 = h.T(2), one = Hyperbolic::K(1.0f),
                             minusOne = Hyperbolic::K(-1.0f), large = Hyperbolic::K(kLarge);
    return h.Op(0, SHADER_OPCODE_ADD, {&a, &minusOne}) && h.Op(1, SHADER_OPCODE_ADD, {&a, &one}) &&
           h.Op(1, SHADER_OPCODE_SQRT, {&t1}) && h.Op(2, SHADER_OPCODE_SQRT, {&t0}) &&
           h.Op(1, SHADER_OPCODE_MUL, {&t1, &t2}) && h.Op(0, SHADER_OPCODE_ADD, {&t0, &t1}) && LogOnePlus(h, 0, 1, 2) && LogOfTwice(h, 0, a) &&
           h.Op(D, SHADER_OPCODE_MOVC, {&a, &large, &t0, &t1}, SHADER_COMPARISON_GE);
}

// ln(1 + 2|A| / (1 - |A|)) / 2 below 0.5, ln((1 + |A|) / (1 - |A|)) / 2 from there; A's sign.
bool InverseTangent(Hyperbolic& h, const shdrSourceRegister& a, const shdrSourceRegister& absA)
{
    const shdrSourceRegister t0 = h.T(0), t1 = h.T(1), t2 = h.T(2), one = Hyperbolic::K(1.0f),
                             minusOne = Hyperbolic::K(-1.0f), half = Hyperbolic::K(0.5f);
    return h.Op(0, SHADER_OPCODE_MAD, {&absA, &minusOne, &one}) &&
           h.Op(1, SHADER_OPCODE_ADD, {&absA, &one}) && h.Op(1, SHADER_OPCODE_DIV, {&t1, &t0}) &&
           h.Op(1, SHADER_OPCODE_LN, {&t1}) && h.Op(2, SHADER_OPCODE_ADD, {&absA, &absA}) &&
           h.Op(2, SHADER_OPCODE_DIV, {&t2, &t0}) && LogOnePlus(h, 2, 0, 3) &&
           ByMagnitude(h, 0, absA, 0.5f, 0, 1) && h.Op(0, SHADER_OPCODE_MUL, {&t0, &half}) &&
           WithSign(h, D, a, 0);
}

} // namespace

bool glrTranslateHyperbolic(GLROperationStep& step)
{
    Hyperbolic h{step};
    shdrSourceRegister a, absA;
    // The scratch temporaries of each form, taken before its operands name them.
    unsigned count = 0;
    switch (step.opcode)
    {
    case kPPOpCOSH:
        count = 2;
        break;
    case kPPOpASINH:
    case kPPOpACOSH:
        count = 3;
        break;
    default:
        count = 4;
        break;
    }
    if (!step.Source(&a) || !step.Source(&absA, kShdrSourceAbsolute) || !h.Take(count))
        return false;
    bool done = false;
    switch (step.opcode)
    {
    case kPPOpSINH:
        done = Sine(h, a, absA);
        break;
    case kPPOpCOSH:
        done = Cosine(h, absA);
        break;
    case kPPOpTANH:
        done = Tangent(h, a, absA);
        break;
    case kPPOpASINH:
        done = InverseSine(h, a, absA);
        break;
    case kPPOpACOSH:
        done = InverseCosine(h, a);
        break;
    case kPPOpATANH:
        done = InverseTangent(h, a, absA);
        break;
    default:
        return false;
    }
    return h.Done(done);
}

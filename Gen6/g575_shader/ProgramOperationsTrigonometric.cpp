// Trigonometric operations of processOperations: SIN, COS and SCS after reduction into one period,
// ACS and one-source ATN as one IR instruction, and TAN, ASN and two-source ATN as rational
// approximations built from arithmetic with stored constants.
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationSequence.h"

using namespace GHAL3D;

namespace
{

// Turns one trigonometric stream instruction into IR by chaining calls on a GLRSequence. The entry
// function at the end reads the first source, picks a helper or a single opcode, and hands the
// outcome to q.Done. The helpers claim scratch slots with Take, describe them as operands with T,
// then join Op and Test calls with &&, so emission stops at the first failure. Slots are
// overwritten repeatedly, which makes the order of the calls part of the formula. D, the result,
// is written only by the last call of a chain, after the sources have been read.
constexpr int D = GLRSequence::kResult;

// Values are kept as IEEE single bit patterns and reach the IR through GLRSequence::Bits, so no
// decimal rounding comes in between.
enum : uint32_t
{
    kInverseTwoPi = 0x3E22F983u,
    kTwoPi = 0x40C90FDBu,
    kInversePi = 0x3EA2F983u,
    kPi = 0x40490FDBu,
    kMinusPi = 0xC0490FDBu,
    kHalfPi = 0x3FC90FDBu,
    kMinusHalfPi = 0xBFC90FDBu,
    kTangentNumerator = 0xBDC5113Fu,
    kTangentDenominator2 = 0xBEDBEF8Du,
    kTangentDenominator4 = 0x3C21B5B2u,
    // For t in [0, 1], atan(t) is about (A1 t + A3 t^3) / (1 + B2 t^2 + B4 t^4). At t = 1 this is
    // 1.414082 / 1.800469 = 0.7854, which is pi/4. Larger arguments must be folded into the range
    // first.
    kArcTangentA1 = 0x3F7FFAA0u,
    kArcTangentA3 = 0x3ED40D4Eu,
    kArcTangentB2 = 0x3F3F0DC7u,
    kArcTangentB4 = 0x3D5DDC1Eu,
    // A tiny positive value added to a reciprocal's argument only where a test found it to be
    // zero, so other arguments are unchanged.
    kDivisionGuard = 0x22F79678u,
};

// The IR operation on S reduced into [0, 2pi].
bool Periodic(GLRSequence& q, const shdrSourceRegister& s, unsigned op)
{
    if (!q.Take(1))
        return false;
    const shdrSourceRegister t = q.T(0), k1 = GLRSequence::Bits(kInverseTwoPi),
                             k2 = GLRSequence::Bits(kTwoPi);
    // FRC keeps the fraction of a turn and is never negative, so negative angles wrap upwards. S =
    // 7 gives 1.11408 turns, then 0.11408, then 0.7168, which is 7 - 2pi; S = -1 gives 5.2832.
    return q.Op(0, SHADER_OPCODE_MUL, {&s, &k1}) && q.Op(0, SHADER_OPCODE_FRC, {&t}) &&
           q.Op(0, SHADER_OPCODE_MUL, {&t, &k2}) && q.Op(D, op, {&t});
}

// (r - 0.0962243 r^3) / (1 - 0.429562 r^2 + 0.00986998 r^4) of S reduced into [-pi/2, pi/2].
bool Tangent(GLRSequence& q, const shdrSourceRegister& s)
{
    if (!q.Take(4))
        return false;
    const shdrSourceRegister a = q.T(0), b = q.T(1), c = q.T(2), d = q.T(3), one = GLRSequence::K(1.0f),
                             half = GLRSequence::K(0.5f), invPi = GLRSequence::Bits(kInversePi),
                             pi = GLRSequence::Bits(kPi), minusHalfPi = GLRSequence::Bits(kMinusHalfPi),
                             n = GLRSequence::Bits(kTangentNumerator),
                             d2 = GLRSequence::Bits(kTangentDenominator2),
                             d4 = GLRSequence::Bits(kTangentDenominator4);
    // Adding a half before FRC and taking pi/2 off afterwards centres the period on zero: S = 2
    // gives 1.13662, then 0.13662, then r = -1.14159, which is 2 - pi. Slots 1, 2 and 3 then hold
    // r^2, r^3 and r^4. The numerator has to read r^3 before slot 2 is reused for the denominator,
    // and slot 1 can take the finished denominator only after r^2 has had its last use.
    return q.Op(0, SHADER_OPCODE_MAD, {&s, &invPi, &half}) && q.Op(0, SHADER_OPCODE_FRC, {&a}) &&
           q.Op(0, SHADER_OPCODE_MAD, {&a, &pi, &minusHalfPi}) && q.Op(1, SHADER_OPCODE_MUL, {&a, &a}) &&
           q.Op(2, SHADER_OPCODE_MUL, {&b, &a}) && q.Op(3, SHADER_OPCODE_MUL, {&b, &b}) &&
           q.Op(0, SHADER_OPCODE_MAD, {&n, &c, &a}) && q.Op(2, SHADER_OPCODE_MAD, {&d2, &b, &one}) &&
           q.Op(1, SHADER_OPCODE_MAD, {&d4, &d, &c}) && q.Op(1, SHADER_OPCODE_RCP, {&b}) &&
           q.Op(D, SHADER_OPCODE_MUL, {&a, &b});
}

// asin(s) = sign(s) atan(|s| / sqrt(1 - s^2)), pi/2 with the sign of s where 1 - s^2 is 0. Both
// reciprocals are guarded against a zero argument, so that asin(0) and asin(+-1) come out finite.
bool ArcSine(GLRSequence& q, const shdrSourceRegister& s)
{
    // Slot numbers for q.T, q.Op and q.Test. The count passed to Take below has to match the
    // number of enumerators.
    enum : unsigned
    {
        N,
        Q,
        T,
        R,
        W,
        E,
        G
    };
    if (!q.Take(7))
        return false;
    // These operands name registers, not values: t, nt and at all read whatever slot T holds at
    // that point of the chain, plain, negated or absolute.
    const shdrSourceRegister n = q.T(N), qq = q.T(Q), nq = q.T(Q, kShdrSourceInvertNegate), t = q.T(T),
                             nt = q.T(T, kShdrSourceInvertNegate), at = q.T(T, kShdrSourceAbsolute),
                             r = q.T(R), w = q.T(W), e = q.T(E), g = q.T(G), zero = GLRSequence::K(0.0f),
                             one = GLRSequence::K(1.0f), two = GLRSequence::K(2.0f),
                             minusTwo = GLRSequence::K(-2.0f), guard = GLRSequence::Bits(kDivisionGuard),
                             halfPi = GLRSequence::Bits(kHalfPi), a1 = GLRSequence::Bits(kArcTangentA1),
                             a3 = GLRSequence::Bits(kArcTangentA3), b2 = GLRSequence::Bits(kArcTangentB2),
                             b4 = GLRSequence::Bits(kArcTangentB4);
    // The tests leave 1 or 0, which later MADs use as factors in place of branches. N marks a
    // negative s, E a zero under the root, and G a ratio above 1, which is replaced by its
    // reciprocal and undone with pi/2 - atan(1/t). For s = -0.866 the root term is 0.25, t is
    // 1.732 and folds to 0.577, whose arctangent 0.5236 becomes 1.0472, and N makes it -1.0472. N,
    // E and G must keep their slots until those closing steps. An unguarded reciprocal would be
    // infinite, and infinity times a zero flag is not a number.
    return q.Test(N, SHADER_COMPARISON_LT, s, zero) && q.Op(Q, SHADER_OPCODE_MUL, {&s, &s}) &&
           q.Op(Q, SHADER_OPCODE_ADD, {&one, &nq}) && q.Test(E, SHADER_COMPARISON_GE, zero, qq) &&
           q.Op(Q, SHADER_OPCODE_MAD, {&e, &guard, &qq}) && q.Op(Q, SHADER_OPCODE_RSQ, {&qq}) &&
           q.Op(T, SHADER_OPCODE_MUL, {&s, &qq}) && q.Op(T, SHADER_OPCODE_MOV, {&at}) &&
           q.Test(G, SHADER_COMPARISON_LT, one, t) && q.Test(W, SHADER_COMPARISON_GE, nt, zero) &&
           q.Op(R, SHADER_OPCODE_MAD, {&w, &guard, &t}) && q.Op(R, SHADER_OPCODE_RCP, {&r}) &&
           q.Op(R, SHADER_OPCODE_ADD, {&r, &nt}) && q.Op(T, SHADER_OPCODE_MAD, {&g, &r, &t}) &&
           q.Op(Q, SHADER_OPCODE_MUL, {&t, &t}) && q.Op(R, SHADER_OPCODE_MUL, {&qq, &t}) &&
           q.Op(W, SHADER_OPCODE_MUL, {&qq, &qq}) && q.Op(T, SHADER_OPCODE_MUL, {&a1, &t}) &&
           q.Op(T, SHADER_OPCODE_MAD, {&a3, &r, &t}) && q.Op(Q, SHADER_OPCODE_MAD, {&b2, &qq, &one}) &&
           q.Op(Q, SHADER_OPCODE_MAD, {&b4, &w, &qq}) && q.Op(Q, SHADER_OPCODE_RCP, {&qq}) &&
           q.Op(T, SHADER_OPCODE_MUL, {&t, &qq}) && q.Op(Q, SHADER_OPCODE_MAD, {&two, &nt, &halfPi}) &&
           q.Op(T, SHADER_OPCODE_MAD, {&g, &qq, &t}) && q.Op(Q, SHADER_OPCODE_ADD, {&halfPi, &nt}) &&
           q.Op(T, SHADER_OPCODE_MAD, {&e, &qq, &t}) && q.Op(N, SHADER_OPCODE_MAD, {&n, &minusTwo, &one}) &&
           q.Op(D, SHADER_OPCODE_MUL, {&t, &n});
}

// The angle of the point (x, y) = (X, S), from -pi to pi.
bool ArcTangent2(GLRSequence& q, const shdrSourceRegister& s, const shdrSourceRegister& x,
                 const shdrSourceRegister& absX)
{
    // The fourth slot is Dd because a local enumerator D would hide the result slot that the last
    // operation writes.
    enum : unsigned
    {
        A,
        B,
        C,
        Dd,
        K,
        Z,
        H,
        N,
        G
    };
    if (!q.Take(9))
        return false;
    const shdrSourceRegister a = q.T(A), na = q.T(A, kShdrSourceInvertNegate),
                             absA = q.T(A, kShdrSourceAbsolute), b = q.T(B),
                             nb = q.T(B, kShdrSourceInvertNegate), c = q.T(C), d = q.T(Dd), k = q.T(K),
                             z = q.T(Z), h = q.T(H), n = q.T(N), g = q.T(G), zero = GLRSequence::K(0.0f),
                             one = GLRSequence::K(1.0f), two = GLRSequence::K(2.0f),
                             minusTwo = GLRSequence::K(-2.0f), guard = GLRSequence::Bits(kDivisionGuard),
                             halfPi = GLRSequence::Bits(kHalfPi), twoPi = GLRSequence::Bits(kTwoPi),
                             minusPi = GLRSequence::Bits(kMinusPi), a1 = GLRSequence::Bits(kArcTangentA1),
                             a3 = GLRSequence::Bits(kArcTangentA3), b2 = GLRSequence::Bits(kArcTangentB2),
                             b4 = GLRSequence::Bits(kArcTangentB4);
    // K is prepared first as the quadrant offset: pi or -pi by the sign of s where x < 0, else 0.
    // H is pi/2 or -pi/2 by the same sign, and Z marks x = 0, found as -|x| >= 0. The middle
    // computes atan(|s / x|) with the reciprocal folding of ArcSine, then N restores the ratio's
    // sign and K is added. For x = -1, s = 1 the ratio is -1, the angle -0.7854, and adding pi
    // gives 2.3562. Where Z is set the last two operations replace the angle with H, so (0, 0)
    // gives pi/2.
    return q.Test(A, SHADER_COMPARISON_GE, s, zero) && q.Op(A, SHADER_OPCODE_MAD, {&a, &twoPi, &minusPi}) &&
           q.Test(B, SHADER_COMPARISON_LT, x, zero) && q.Op(K, SHADER_OPCODE_MUL, {&a, &b}) &&
           q.Op(A, SHADER_OPCODE_MOV, {&absX}) && q.Test(Z, SHADER_COMPARISON_GE, na, zero) &&
           q.Test(A, SHADER_COMPARISON_LT, s, zero) && q.Op(H, SHADER_OPCODE_MAD, {&a, &minusPi, &halfPi}) &&
           q.Op(B, SHADER_OPCODE_MAD, {&z, &guard, &x}) && q.Op(A, SHADER_OPCODE_RCP, {&b}) &&
           q.Op(A, SHADER_OPCODE_MUL, {&s, &a}) && q.Test(N, SHADER_COMPARISON_LT, a, zero) &&
           q.Op(A, SHADER_OPCODE_MOV, {&absA}) && q.Test(G, SHADER_COMPARISON_LT, one, a) &&
           q.Test(B, SHADER_COMPARISON_GE, na, zero) && q.Op(A, SHADER_OPCODE_MAD, {&b, &guard, &a}) &&
           q.Op(B, SHADER_OPCODE_RCP, {&a}) && q.Op(B, SHADER_OPCODE_ADD, {&b, &na}) &&
           q.Op(A, SHADER_OPCODE_MAD, {&g, &b, &a}) && q.Op(B, SHADER_OPCODE_MUL, {&a, &a}) &&
           q.Op(C, SHADER_OPCODE_MUL, {&b, &a}) && q.Op(Dd, SHADER_OPCODE_MUL, {&b, &b}) &&
           q.Op(A, SHADER_OPCODE_MUL, {&a1, &a}) && q.Op(C, SHADER_OPCODE_MAD, {&a3, &c, &a}) &&
           q.Op(A, SHADER_OPCODE_MAD, {&b2, &b, &one}) && q.Op(A, SHADER_OPCODE_MAD, {&b4, &d, &a}) &&
           q.Op(A, SHADER_OPCODE_RCP, {&a}) && q.Op(B, SHADER_OPCODE_MUL, {&c, &a}) &&
           q.Op(A, SHADER_OPCODE_MAD, {&two, &nb, &halfPi}) && q.Op(A, SHADER_OPCODE_MAD, {&g, &a, &b}) &&
           q.Op(C, SHADER_OPCODE_MAD, {&n, &minusTwo, &one}) && q.Op(A, SHADER_OPCODE_MUL, {&a, &c}) &&
           q.Op(A, SHADER_OPCODE_ADD, {&a, &k}) && q.Op(B, SHADER_OPCODE_ADD, {&h, &na}) &&
           q.Op(D, SHADER_OPCODE_MAD, {&z, &b, &a});
}

} // namespace

bool glrTranslateTrigonometric(GLROperationStep& step)
{
    GLRSequence q{step};
    shdrSourceRegister s, x, absX;
    if (!step.Source(&s))
        return false;
    bool done = false;
    switch (step.opcode)
    {
    case kPPOpSIN:
        done = Periodic(q, s, SHADER_OPCODE_SIN);
        break;
    case kPPOpCOS:
        done = Periodic(q, s, SHADER_OPCODE_COS);
        break;
    case kPPOpSCS:
        done = Periodic(q, s, SHADER_OPCODE_SCS);
        break;
    case kPPOpTAN:
        done = Tangent(q, s);
        break;
    case kPPOpASN:
        done = ArcSine(q, s);
        break;
    case kPPOpACS:
        done = q.Op(D, SHADER_OPCODE_ACOS, {&s});
        break;
    case kPPOpATN:
        // The low three bits of the header word count the sources. With two, the second is stream
        // word 3, read once as it stands and once as an absolute value for the test against zero.
        if ((step.instruction[0].Lo() & 7u) < 2)
            done = q.Op(D, SHADER_OPCODE_ATAN, {&s});
        else
            done = step.Source(&x, 0, 0, 3) && step.Source(&absX, kShdrSourceAbsolute, 0, 3) &&
                   ArcTangent2(q, s, x, absX);
        break;
    // An opcode outside this family leaves here, before any slot is taken, so q.Done is not
    // called.
    default:
        return false;
    }
    // Failed chains come through here as well as finished ones, so a new case should set done and
    // break instead of returning after a Take.
    return q.Done(done);
}

// The random program generator and the evaluator of GL's program rules.
#include "tests/integration/support/RandomProgram.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tests/integration/support/PixelCorpusRun.h"

namespace randomprogram
{
namespace
{

// A value under evaluation: the float, whether the rules give it, and its error bound.
struct SNum
{
    // `v` and `e` mean something only while `ok` is true: the rules' result then lies within `e`
    // of `v`, and `e` of 0 demands the exact bits. A default SNum has `ok` false, which is why a
    // fresh SVec starts out as four undefined components.
    float v = 0.0f;
    bool ok = false;
    float e = 0.0f;
};

// A zero whose sign the rules leave to the order of the steps: compared by value.
constexpr float kZeroSign = 1e-37f;

// Zero passes, but a denormal such as 1e-39 does not, nor do NaN, the infinities and magnitudes
// from 1e30 up. Whatever fails here is treated as undefined instead of being compared, because Num
// takes `ok` from this test.
bool Representable(float v)
{
    return std::isfinite(v) && (v == 0.0f || std::fabs(v) >= 1.17549435e-38f) && std::fabs(v) < 1e30f;
}

// The rounding of a result computed from inexact operands: the other side may round its own
// differently.
float Rounding(float v, float e)
{
    // One float step, relative to the largest magnitude the operand bounds allow: for v = 1 and e
    // = 0.5 it is 1.5 * 1.2e-7, about 1.8e-7. The added 1e-37 keeps the result above zero even
    // when v and e are both 0.
    return (std::fabs(v) + e) * 1.2e-7f + 1e-37f;
}

// Results computed here pass through this function, so it is where an overflowing value or an
// unusable bound turns into an undefined one. Code that sets `e` on a finished SNum bypasses the
// check and has to keep the bound finite itself.
SNum Num(float v, float e = 0.0f)
{
    SNum n;
    n.v = v;
    n.e = e;
    n.ok = Representable(v) && std::isfinite(e) && e < 1e29f;
    return n;
}

// An undefined value spreads through the arithmetic without stopping the run. That differs from
// SState::invalid, which ends the run of the whole invocation.
SNum Undefined()
{
    return SNum{};
}

// A zero whose sign the rules leave open.
bool OpenZero(const SNum& n)
{
    // kZeroSign doubles as a marker: a zero whose bound is above 0 but no larger than kZeroSign is
    // numerically exact, with just its sign undecided. Arithmetic therefore treats bounds up to
    // kZeroSign as exact.
    return n.ok && n.v == 0.0f && n.e > 0.0f && n.e <= kZeroSign;
}

// Whether a value may be a zero of that sign (an inexact value near zero may be either).
bool MayBeZeroOfSign(const SNum& n, bool negative)
{
    // A real error bound, one above the marker, lets the value be a zero of either sign as soon as
    // its interval reaches 0, for example 0.001 with a bound of 0.01.
    if (n.e > kZeroSign)
        return std::fabs(n.v) <= n.e;
    return n.v == 0.0f && (OpenZero(n) || std::signbit(n.v) == negative);
}

SNum Add(const SNum& a, const SNum& b)
{
    if (!a.ok || !b.ok)
        return Undefined();
    const float v = a.v + b.v;
    // Two exact operands give an exact IEEE sum, so no rounding is added to the bound. The one
    // remaining doubt is a zero sum whose operands may both be -0 and may also not be: -0 plus an
    // open zero is -0 or +0, so the sum is open as well.
    if (a.e <= kZeroSign && b.e <= kZeroSign)
    {
        // Exact but for the sign of a zero: the sum of zeros is -0 only when both are, a sum of
        // opposite values is +0.
        const bool open = v == 0.0f && a.v == 0.0f && b.v == 0.0f && MayBeZeroOfSign(a, true) &&
                          MayBeZeroOfSign(b, true) && (MayBeZeroOfSign(a, false) || MayBeZeroOfSign(b, false));
        return Num(v, open ? kZeroSign : 0.0f);
    }
    const float e = a.e + b.e;
    // Bounds add up, and the sum's own rounding is added because the other side may round a
    // slightly different operand pair.
    return Num(v, e > 0 ? e + Rounding(v, e) : 0.0f);
}

// Flipping the sign changes neither the bound nor `ok`. A zero flips too, so subtraction written
// as Add(a, Neg(b)) keeps the signed zeros right.
SNum Neg(const SNum& a)
{
    SNum n = a;
    n.v = -a.v;
    return n;
}

SNum Mul(const SNum& a, const SNum& b)
{
    if (!a.ok || !b.ok)
        return Undefined();
    const float v = a.v * b.v;
    if (a.e <= kZeroSign && b.e <= kZeroSign)
    {
        // Exact; a zero product takes the sign both operands give it, open when one's is.
        return Num(v, v == 0.0f && (OpenZero(a) || OpenZero(b)) ? kZeroSign : 0.0f);
    }
    // The full product of two intervals: for 2 within 0.1 and 3 within 0.2 this is 2 * 0.2 + 3 *
    // 0.1 + 0.1 * 0.2 = 0.72, before rounding.
    const float e = std::fabs(a.v) * b.e + std::fabs(b.v) * a.e + a.e * b.e;
    // Bounds too small for a float still leave a zero product's sign open where an operand's is.
    const auto signOpen = [](const SNum& n) { return n.e > 0.0f && std::fabs(n.v) <= n.e; };
    // The three terms of the bound can underflow to 0, which would claim an exact zero with a
    // known sign. Where an operand's interval covers 0 the product's sign is unknown, so the
    // marker is put back.
    if (v == 0.0f && e == 0.0f && (signOpen(a) || signOpen(b)))
        return Num(v, kZeroSign);
    return Num(v, e > 0 ? e + Rounding(v, e) : 0.0f);
}

// -1, 0, 1 for a < b, a == b, a > b; 2 when the error bounds leave it open.
int Compare(const SNum& a, const SNum& b)
{
    if (!a.ok || !b.ok)
        return 2;
    const float d = a.v - b.v;
    const float e = a.e + b.e;
    // Exact operands compare as floats do, so -0 and +0 are equal and an open zero equals any
    // zero.
    if (e == 0.0f || (a.e <= kZeroSign && b.e <= kZeroSign))
        return a.v < b.v ? -1 : a.v > b.v ? 1 : 0;
    // The order counts as decided when the distance exceeds both bounds together. With 1.0 and
    // 1.15, each within 0.1, the distance 0.15 is below 0.2 and the answer is 2; callers have to
    // handle that before they treat the result as a sign.
    if (std::fabs(d) > e + Rounding(d, e))
        return d < 0 ? -1 : 1;
    return 2;
}

// The value passed over has no influence, even when it is undefined, so CMP stays defined as long
// as its condition and the chosen operand are.
SNum Select(int c, const SNum& a, const SNum& b) // c: a chosen
{
    return c ? a : b;
}

SNum MinMax(const SNum& a, const SNum& b, bool max)
{
    if (!a.ok || !b.ok)
        return Undefined();
    if (a.e == 0.0f && b.e == 0.0f)
    {
        // Equal floats with different bits are +0 and -0. Which of them a minimum or maximum
        // returns is left open, so the result becomes an open zero.
        if (a.v == b.v && std::bit_cast<uint32_t>(a.v) != std::bit_cast<uint32_t>(b.v))
            return Num(a.v, kZeroSign);
        return max ? (a.v < b.v ? b : a) : (b.v < a.v ? b : a);
    }
    // Moving each operand by at most its own bound moves the larger or smaller of the two by at
    // most the larger bound, so the bounds are not added.
    const float v = max ? std::max(a.v, b.v) : std::min(a.v, b.v);
    return Num(v, std::max(a.e, b.e));
}

SNum Floor(const SNum& a)
{
    if (!a.ok)
        return Undefined();
    if (a.e == 0.0f)
        return Num(std::floor(a.v));
    // The floor is known only when both ends of the interval fall to the same integer. 1.5 within
    // 0.2 gives 1, while 2.0 within 0.001 could give 1 or 2 and becomes undefined. An open zero
    // straddles an integer as well and ends up undefined.
    const float lo = std::floor(a.v - a.e - Rounding(a.v, a.e)), hi = std::floor(a.v + a.e + Rounding(a.v, a.e));
    return lo == hi ? Num(lo) : Undefined();
}

// x - floor(x) in float: exact, or within the rounding of the difference.
SNum Fraction(const SNum& a)
{
    const SNum f = Floor(a);
    if (!f.ok)
        return Undefined();
    // The difference is taken in double so that the float's rounding can be seen: -2.25 gives
    // -2.25 + 3 = 0.75 exactly, while a longer mantissa leaves a gap that enters the bound below.
    const double d = double(a.v) - double(f.v);
    const float v = float(d);
    // A tiny negative operand such as -1e-10 has floor -1 and a fraction just below 1 that rounds
    // up to 1.0f. That is outside a fraction's range, so no result is claimed.
    if (v >= 1.0f)
        return Undefined();
    // Twice the observed rounding gap is allowed, since another way of computing the fraction may
    // round to the other neighbouring float.
    const float e = a.e + (double(v) == d ? 0.0f : float(std::fabs(double(v) - d)) * 2.0f);
    return Num(v, e);
}

SNum Clamp01(const SNum& a)
{
    if (!a.ok)
        return Undefined();
    SNum n = a;
    // Clamping a zero may give either sign, so even an exact -0 or +0 becomes +0 with the open
    // marker. Other values keep their bound, as clamping cannot move two values further apart.
    if (a.v == 0.0f)
        n = Num(0.0f, std::max(a.e, kZeroSign));
    else
        n.v = a.v < 0.0f ? 0.0f : a.v > 1.0f ? 1.0f : a.v;
    return n;
}

SNum Abs(const SNum& a)
{
    SNum n = a;
    n.v = std::fabs(a.v);
    // The marker is dropped because the absolute value settles the sign. Larger bounds stay as
    // they are.
    if (OpenZero(a))
        n.e = 0.0f; // +0 either way
    return n;
}

// A transcendental result from an exact operand, within `relative` of its magnitude (absolute
// within 1).
SNum Approximate(const SNum& x, double value, float relative)
{
    // The operand must be exact, the open-zero marker included, because no derivative of the
    // function is used to carry an input error through. One approximate result fed into a second
    // transcendental operation is therefore undefined.
    if (!x.ok || x.e != 0.0f || !std::isfinite(value))
        return Undefined();
    const float v = float(value);
    // With a relative figure r, a result of 8 may be off by 8r, while a result of 0.25 may be off
    // by r.
    return Num(v, relative * std::max(1.0f, std::fabs(v)));
}

SNum Constant(float v)
{
    return Num(v);
}

SNum FromComponent(const SComponent& c)
{
    if (!c.written || !c.defined)
        return Undefined();
    return Num(std::bit_cast<float>(c.bits), c.bound);
}

// `written` becomes true even for an undefined value. Reading such a component merely yields an
// undefined value, whereas reading one that was never written invalidates the state. Bits and
// bound are zeroed so that undefined components look alike.
SComponent ToComponent(const SNum& n)
{
    SComponent c;
    c.written = true;
    c.defined = n.ok;
    c.bits = n.ok ? std::bit_cast<uint32_t>(n.v) : 0u;
    c.bound = n.ok ? n.e : 0.0f;
    return c;
}

using SVec = std::array<SNum, 4>;

// The value of a source: its register through swizzle, absolute value and negation.
SVec Read(const SProgram& program, unsigned invocation, const SSource& s, SState& state)
{
    SValue reg;
    if (s.file == 'T')
    {
        // A temporary index out of range is an error in the program's construction and throws. A
        // relative parameter read out of range depends on run-time values, so it marks the state
        // invalid, which the generator can react to by undoing the statement.
        if (s.index >= state.temporaries.size())
            throw std::logic_error("temporary out of range");
        reg = state.temporaries[s.index];
    }
    else if (s.file == 'I')
    {
        const std::array<float, 4>& in = program.inputValues.at(invocation).at(s.index);
        for (unsigned c = 0; c < 4; ++c)
            reg[c] = ToComponent(Num(in[c]));
    }
    else
    {
        int index = int(s.index);
        bool inRange = true;
        if (s.relative)
        {
            if (!state.addressWritten[0])
                inRange = false;
            // Base 2, address 3 and offset -1 read element 4. The bounds are those of the declared
            // array and not of all parameters, so a relative read cannot slip into the literals
            // behind it.
            index += state.address[0] + s.offset;
            inRange = inRange && index >= int(program.arrayFirst) && index <= int(program.arrayLast);
        }
        if (!inRange || index < 0 || size_t(index) >= program.parameters.size())
        {
            state.invalid = true;
            SVec out;
            return out;
        }
        for (unsigned c = 0; c < 4; ++c)
            reg[c] = ToComponent(Num(program.parameters[size_t(index)][c]));
    }
    SVec out;
    for (unsigned c = 0; c < 4; ++c)
    {
        // Only the components the swizzle names count: reading .xxxx of a temporary with nothing
        // but x written is valid.
        if (!reg[s.swizzle[c]].written)
            state.invalid = true;
        SNum n = FromComponent(reg[s.swizzle[c]]);
        // The absolute value comes before the negation, so a source with both modifiers reads as
        // -|x|. The reverse order would lose the minus sign.
        if (s.absolute)
            n = Abs(n);
        if (s.negate)
            n = Neg(n);
        out[c] = n;
    }
    return out;
}

// The condition test on a condition-code component (the sign of the value that set it).
int Test(int test, const SComponent& cc)
{
    // Tests 0 and 7 are settled without looking at the condition code, so they work even where it
    // was never written. For the rest, an unwritten or undefined component answers 2.
    if (test == 0)
        return 1;
    if (test == 7)
        return 0;
    const SNum n = FromComponent(cc);
    const int c = Compare(n, Constant(0.0f));
    if (c == 2)
        return 2;
    switch (test)
    {
    case 1: return c == 0;
    case 2: return c >= 0;
    case 3: return c > 0;
    case 4: return c <= 0;
    case 5: return c < 0;
    case 6: return c != 0;
    default: return 2;
    }
}

SNum Dot(const SVec& a, const SVec& b, unsigned n)
{
    // The products are summed from x upwards with each step's bound carried along. An
    // implementation may add in another order, which is why the caller gets an open sign for a
    // zero sum.
    SNum sum = Mul(a[0], b[0]);
    for (unsigned k = 1; k < n; ++k)
        sum = Add(sum, Mul(a[k], b[k]));
    // The order of the additions decides the sign of a zero sum.
    if (sum.ok && sum.v == 0.0f)
        sum.e = std::max(sum.e, kZeroSign);
    return sum;
}

SNum Power(const SNum& a, const SNum& b)
{
    if (!a.ok || !b.ok || a.e != 0.0f || b.e != 0.0f || a.v <= 0.0f)
        return Undefined();
    // The power is evaluated as 2^(b * log2 a), and exponents beyond 126 either way are refused,
    // so results near the limits of float are not judged.
    const double t = double(b.v) * std::log2(double(a.v));
    if (t > 126.0 || t < -126.0)
        return Undefined();
    // An error in the logarithm is multiplied by b and then exponentiated, so the allowance grows
    // with |b| and |log2 a|. For a = 8 and b = 2 the factor is 2 + 2 * 2 * 3 = 14 times the
    // exponential tolerance.
    const float rel = STolerances::kExponential * (2.0f + 2.0f * std::fabs(b.v) * std::max(1.0f, std::fabs(float(std::log2(a.v)))));
    return Approximate(a, std::exp2(t), rel);
}

SNum Exp2(const SNum& x)
{
    if (!x.ok || x.v > 126.0f || x.v < -126.0f)
        return Undefined();
    return Approximate(x, std::exp2(double(x.v)), STolerances::kExponential);
}

// LG2 of a value at or below 0 is left undefined (one reading takes its absolute value, the other
// gives no result); LOG takes the absolute value itself.
SNum Log2(const SNum& x)
{
    if (!x.ok || x.v <= 0.0f)
        return Undefined();
    return Approximate(x, std::log2(double(x.v)), STolerances::kExponential);
}

SNum Trig(const SNum& x, bool sine)
{
    if (!x.ok || std::fabs(x.v) > 1e4f)
        return Undefined();
    const double v = sine ? std::sin(double(x.v)) : std::cos(double(x.v));
    // A relative figure of 0 uses Approximate for its checks of the operand and the value alone.
    // The bound is then set by hand, because it grows with the operand and not with the result: at
    // x = 100 it is 100 times the tolerance.
    SNum n = Approximate(x, v, 0.0f);
    if (n.ok)
        n.e = STolerances::kTrigonometric * std::max(1.0f, std::fabs(x.v));
    return n;
}

// How far the channel-parallel arc cosine's expansion departs from acos(|x|): N(y) / sqrt(2y)
// with y = 1 - |x| where |x| is below 0.999998, 0 above (the reflection for x <= 0 keeps the
// difference). Its constant term, divided by the root, grows as |x| nears 1.
double ArcCosineExpansionError(float x)
{
    const double a = std::fabs(double(x));
    // From this magnitude on the expansion yields 0, so the whole of acos(a) is its error. Leaving
    // early also avoids dividing by the square root of 0 at a = 1.
    if (a >= double(std::bit_cast<float>(0x3F7FFFDEu)))
        return std::acos(a);
    static const uint32_t kN[6] = {0xB6F2E8FA, 0x400004C7, 0x3E27D82F, 0x3D433119, 0xBBB4C349, 0x3C7761A7};
    const double y = 1.0 - a;
    // Horner's scheme from the highest coefficient down, in double, so that the difference
    // returned reflects the expansion and not the rounding of this evaluation.
    double n = 0.0;
    for (size_t k = 6; k-- > 0;)
        n = n * y + double(std::bit_cast<float>(kN[k]));
    return std::fabs(n / std::sqrt(2.0 * y) - std::acos(a));
}

// `vertex`: ACS runs the channel-parallel expansion, whose own error adds to the bound.
SNum InverseTrig(const std::string& op, const SNum& x, bool vertex)
{
    // Arc sine and arc cosine are defined for operands from -1 to 1, while the arc tangent takes
    // any exact operand.
    if (!x.ok || (op != "ATN" && std::fabs(x.v) > 1.0f))
        return Undefined();
    const double v = op == "ACS" ? std::acos(double(x.v)) : op == "ASN" ? std::asin(double(x.v)) : std::atan(double(x.v));
    SNum n = Approximate(x, v, 0.0f);
    if (n.ok)
    {
        n.e = STolerances::kInverseTrigonometric;
        if (vertex && op == "ACS")
            n.e += float(ArcCosineExpansionError(x.v));
    }
    return n;
}

SVec Replicate(const SNum& n)
{
    return {n, n, n, n};
}

SNum SetOn(const std::string& op, const SNum& a, const SNum& b)
{
    // STR and SFL ignore their operands, so they are answered before the comparison and stay
    // defined with undefined sources.
    if (op == "STR")
        return Constant(1.0f);
    if (op == "SFL")
        return Constant(0.0f);
    const int c = Compare(a, b);
    if (c == 2)
        return Undefined();
    bool r = false;
    if (op == "SGE")
        r = c >= 0;
    else if (op == "SLT")
        r = c < 0;
    else if (op == "SEQ")
        r = c == 0;
    else if (op == "SNE")
        r = c != 0;
    else if (op == "SGT")
        r = c > 0;
    else if (op == "SLE")
        r = c <= 0;
    return Constant(r ? 1.0f : 0.0f);
}

// The rule of each operation: its result vector from the source vectors.
SVec Operate(const SInstruction& in, const std::vector<SVec>& s, EStage stage)
{
    const std::string& op = in.op;
    SVec r;
    // Applies a rule to each component by itself. `r` starts undefined, so any component a branch
    // below leaves out remains undefined.
    auto each = [&](const std::function<SNum(unsigned)>& f) {
        for (unsigned c = 0; c < 4; ++c)
            r[c] = f(c);
    };
    if (op == "MOV")
        r = s[0];
    else if (op == "ABS")
        each([&](unsigned c) { return Abs(s[0][c]); });
    else if (op == "ADD")
        each([&](unsigned c) { return Add(s[0][c], s[1][c]); });
    else if (op == "SUB")
        each([&](unsigned c) { return Add(s[0][c], Neg(s[1][c])); });
    else if (op == "MUL")
        each([&](unsigned c) { return Mul(s[0][c], s[1][c]); });
    else if (op == "MAD")
        each([&](unsigned c) { return Add(Mul(s[0][c], s[1][c]), s[2][c]); });
    else if (op == "MIN" || op == "MAX")
        each([&](unsigned c) { return MinMax(s[0][c], s[1][c], op == "MAX"); });
    else if (op == "DP3")
        r = Replicate(Dot(s[0], s[1], 3));
    else if (op == "DP4")
        r = Replicate(Dot(s[0], s[1], 4));
    else if (op == "DPH")
    {
        // The first source's w counts as 1, so the second source's w is added unmultiplied to the
        // three-component product.
        SNum d = Add(Dot(s[0], s[1], 3), s[1][3]);
        if (d.ok && d.v == 0.0f)
            d.e = std::max(d.e, kZeroSign);
        r = Replicate(d);
    }
    else if (op == "DST")
        r = {Constant(1.0f), Mul(s[0][1], s[1][1]), s[0][2], s[1][3]};
    else if (op == "XPD")
    {
        // For component x, i = 1 and j = 2 give a.y * b.z - b.y * a.z. The loop stops at z, which
        // leaves w undefined, and a zero difference gets an open sign because the terms may be
        // combined in another order.
        for (unsigned c = 0; c < 3; ++c)
        {
            const unsigned i = (c + 1) % 3, j = (c + 2) % 3;
            SNum d = Add(Mul(s[0][i], s[1][j]), Neg(Mul(s[1][i], s[0][j])));
            if (d.ok && d.v == 0.0f)
                d.e = std::max(d.e, kZeroSign);
            r[c] = d;
        }
    }
    else if (op == "FLR")
        each([&](unsigned c) { return Floor(s[0][c]); });
    else if (op == "FRC")
        each([&](unsigned c) { return Fraction(s[0][c]); });
    else if (op == "SSG")
        each([&](unsigned c) {
            const int k = Compare(s[0][c], Constant(0.0f));
            return k == 2 ? Undefined() : Constant(float(k));
        });
    else if (op == "CMP")
        each([&](unsigned c) {
            const int k = Compare(s[0][c], Constant(0.0f));
            return k == 2 ? Undefined() : Select(k < 0, s[1][c], s[2][c]);
        });
    else if (op == "LRP")
        each([&](unsigned c) {
            // The rules fix no order of LRP's steps: another one rounds within a few units of the
            // terms' magnitudes.
            const SNum &a = s[0][c], &b = s[1][c], &d = s[2][c];
            SNum v = Add(Mul(a, b), Mul(Add(Constant(1.0f), Neg(a)), d));
            if (v.ok)
                v.e += STolerances::kReordered *
                       (std::fabs(a.v * b.v) + std::fabs((1.0f - a.v) * d.v) + std::fabs(a.v * d.v) + std::fabs(d.v));
            return v;
        });
    else if (op.size() == 3 && op[0] == 'S' && (op == "SGE" || op == "SLT" || op == "SEQ" || op == "SNE" ||
                                                  op == "SGT" || op == "SLE" || op == "SFL" || op == "STR"))
        each([&](unsigned c) { return SetOn(op, s[0][c], s[1][c]); });
    else if (op == "SWZ")
    {
        for (unsigned c = 0; c < 4; ++c)
        {
            // Selectors 0 to 3 pick a component, 4 to 7 its negation, 8 is one and 9 is zero; 6,
            // for instance, reads -z.
            const uint8_t k = in.selectors[c];
            r[c] = k == 8 ? Constant(1.0f) : k == 9 ? Constant(0.0f) : k >= 4 ? Neg(s[0][k - 4]) : s[0][k];
        }
    }
    else if (op == "RCP")
    {
        // Scalar operations read the first component after the swizzle. A zero operand gives no
        // result to compare, because the reciprocal would be infinite.
        const SNum x = s[0][0];
        r = Replicate(x.ok && x.v != 0.0f ? Approximate(x, 1.0 / double(x.v), STolerances::kReciprocal) : Undefined());
    }
    else if (op == "RSQ")
    {
        const SNum x = Abs(s[0][0]);
        r = Replicate(x.ok && x.v != 0.0f ? Approximate(x, 1.0 / std::sqrt(double(x.v)), STolerances::kReciprocal)
                                          : Undefined());
    }
    else if (op == "EX2")
        r = Replicate(Exp2(s[0][0]));
    else if (op == "LG2")
        r = Replicate(Log2(s[0][0]));
    else if (op == "POW")
        r = Replicate(Power(s[0][0], s[1][0]));
    else if (op == "EXP")
    {
        // For x = 2.5 the result is (4, 0.5, about 5.657, 1). The parts fail independently: an
        // inexact x leaves z undefined, yet x of the result is still known when the floor is.
        const SNum x = s[0][0];
        const SNum f = Floor(x);
        r[0] = f.ok && std::fabs(f.v) <= 126.0f ? Constant(std::ldexp(1.0f, int(f.v))) : Undefined();
        r[1] = Fraction(x);
        r[2] = Exp2(x);
        r[3] = Constant(1.0f);
    }
    else if (op == "LOG")
    {
        const SNum x = Abs(s[0][0]);
        // For x = 12, frexp gives 0.75 and exponent 4, so the result starts with 3 and 1.5,
        // meaning 12 = 1.5 * 2^3. With a zero operand the first three components stay undefined
        // and w is still 1.
        if (x.ok && x.e == 0.0f && x.v != 0.0f)
        {
            int exponent = 0;
            const float m = std::frexp(x.v, &exponent); // x = m 2^exponent, m in [0.5, 1)
            r[0] = Constant(float(exponent - 1));
            r[1] = Constant(m * 2.0f);
        }
        r[2] = Log2(x);
        r[3] = Constant(1.0f);
    }
    else if (op == "LIT")
    {
        const SNum x = s[0][0], y = s[0][1], w = s[0][3];
        r[0] = Constant(1.0f);
        r[1] = MinMax(x, Constant(0.0f), true);
        // The third component depends on the sign of x: 0 for x at or below 0, the power for x
        // above 0, and undefined where the bounds cannot tell. A source of x = 1, y = 2, w = 3
        // gives (1, 1, 8, 1), the 8 within Power's bound.
        const int positive = Compare(x, Constant(0.0f));
        if (positive == 2)
            r[2] = Undefined();
        else if (positive <= 0)
            r[2] = Constant(0.0f);
        else
        {
            // A base clamped to 0 gives no defined result, since Power needs a base above 0.
            // Exponents of magnitude 128 and above are left undefined too.
            const SNum base = MinMax(y, Constant(0.0f), true);
            r[2] = w.ok && std::fabs(w.v) < 128.0f && base.ok && base.v > 0.0f ? Power(base, w) : Undefined();
        }
        r[3] = Constant(1.0f);
    }
    else if (op == "SIN" || op == "COS")
        r = Replicate(Trig(s[0][0], op == "SIN"));
    else if (op == "SCS")
        r = {Trig(s[0][0], false), Trig(s[0][0], true), Undefined(), Undefined()};
    else if (op == "ACS" || op == "ASN" || op == "ATN")
        r = Replicate(InverseTrig(op, s[0][0], stage == EStage::Vertex));
    else
        throw std::logic_error("the evaluator has no rule for " + op);
    return r;
}

// The texel index of a coordinate at the nearest texel, clamped to the edge: undefined where the
// coordinate's bound spans two texels.
int TexelIndex(const SNum& c, unsigned size)
{
    // -1 stands for an undecided texel and cannot collide with a real index, because the index is
    // clamped to 0 or more.
    if (!c.ok)
        return -1;
    const float e = c.e == 0.0f ? 0.0f : c.e + Rounding(c.v, c.e);
    auto index = [&](float u) {
        // With 4 texels, 0.6 becomes 2.4 and picks texel 2, -0.1 is clamped to 0 and 1.0 to 3.
        const float f = std::floor(u * float(size));
        return f < 0.0f ? 0 : f >= float(size) ? int(size) - 1 : int(f);
    };
    const int lo = index(c.v - e), hi = index(c.v + e);
    return lo == hi ? lo : -1;
}

// TEX, TXB (one level: the bias changes nothing) and TXP (s and t over q) at the nearest texel.
SVec Sample(const SProgram& program, const SInstruction& in, const SVec& coordinate)
{
    SVec r;
    const corpustest::SCorpusTexture& texture = program.textures.at(size_t(in.unit));
    SNum u = coordinate[0], v = coordinate[1];
    if (in.op == "TXP")
    {
        // The quotient is formed with a bound wide enough for a true division or a multiplication
        // by an approximate reciprocal: q's own error divided by q squared, plus the reciprocal's
        // tolerance. A zero or undefined q leaves the sample undefined.
        const SNum& q = coordinate[3];
        if (!q.ok || q.v == 0.0f)
            return r;
        // Over q, or times its reciprocal.
        const SNum reciprocal = Num(1.0f / q.v, q.e / (q.v * q.v) + STolerances::kReciprocal / std::fabs(q.v));
        u = Mul(u, reciprocal);
        v = Mul(v, reciprocal);
    }
    const int x = TexelIndex(u, texture.width), y = TexelIndex(v, texture.height);
    if (x < 0 || y < 0)
        return r;
    // Texels are stored row by row: in a texture 4 wide, x = 3 and y = 2 is element 11. A mere
    // undecided coordinate has already returned, so the indices here are within the texture.
    const std::array<float, 4>& texel = texture.texels.at(size_t(y) * texture.width + size_t(x));
    for (unsigned c = 0; c < 4; ++c)
        r[c] = Constant(texel[c]);
    return r;
}

// One operation on a state.
void Step(const SProgram& program, unsigned invocation, const SInstruction& in, SState& state)
{
    // All sources are copied before anything is written, so an instruction may use one temporary
    // as both source and destination and still see the old values.
    std::vector<SVec> sources;
    for (const SSource& s : in.src)
        sources.push_back(Read(program, invocation, s, state));
    if (in.op == "ARL")
    {
        // An undecided floor leaves the address register unwritten, which makes a later relative
        // read invalid instead of letting it use a guessed element. The address load returns here,
        // so masks, saturation and condition codes do not apply to it.
        const SNum f = Floor(sources[0][0]);
        state.addressWritten[0] = f.ok;
        state.address[0] = f.ok ? int(f.v) : 0;
        return;
    }
    // A unit of 0 or more marks a texture lookup, and the operation name is not consulted for that
    // choice.
    SVec r = in.unit >= 0 ? Sample(program, in, sources[0]) : Operate(in, sources, program.stage);
    if (in.saturate)
        for (SNum& n : r)
            n = Clamp01(n);
    SValue& dst = in.dst.file == 'T' ? state.temporaries.at(in.dst.index) : state.outputs.at(in.dst.index);
    for (unsigned c = 0; c < 4; ++c)
    {
        if (((in.dst.mask >> c) & 1u) == 0)
            continue;
        const int pass = in.dst.test < 0 ? 1 : Test(in.dst.test, state.condition[in.dst.swizzle[c]]);
        if (pass == 0)
            continue;
        // Whether the write happens is unknown, so the component may hold the old or the new value
        // and loses its `defined` flag. Its `written` flag stays as it was, and the condition code
        // is left alone.
        if (pass == 2)
        {
            dst[c].defined = false;
            continue;
        }
        dst[c] = ToComponent(r[c]);
        // The condition code takes the component as stored, after saturation, and only where the
        // mask let the write through.
        if (in.updatesCondition)
            state.condition[c] = dst[c];
    }
}

} // namespace

// Combines the four swizzled tests with a logical or: 1 when any holds, 0 when none does, and 2 as
// soon as one is undecided. Both Run and the generator use it, so they agree on which way an
// invocation goes.
int FlowCondition(const SInstruction& in, const SState& state)
{
    if (in.dst.test < 0)
        return 1;
    int result = 0;
    for (unsigned c = 0; c < 4; ++c)
    {
        const int t = Test(in.dst.test, state.condition[in.dst.swizzle[c]]);
        if (t == 2)
            return 2;
        result |= t;
    }
    return result;
}

namespace
{

// The instruction that closes the block opened at `at` (ELSE or ENDIF for IF, ENDIF for ELSE,
// ENDREP for REP).
size_t Closing(const SProgram& p, size_t at)
{
    // Nested blocks raise the depth and their closers lower it, so an inner ELSE or ENDIF is
    // passed over. At depth 0 an IF stops at its ELSE or ENDIF, an ELSE only at ENDIF, and a REP
    // only at ENDREP.
    const bool loop = p.code[at].op == "REP";
    int depth = 0;
    for (size_t i = at + 1; i < p.code.size(); ++i)
    {
        const std::string& op = p.code[i].op;
        if (op == "IF" || op == "REP")
            ++depth;
        else if ((op == "ENDIF" || op == "ENDREP") && depth > 0)
            --depth;
        else if (depth == 0 && (loop ? op == "ENDREP" : (op == "ENDIF" || (op == "ELSE" && p.code[at].op == "IF"))))
            return i;
    }
    throw std::logic_error("an open block");
}

// Labels have to be unique, because the first match wins. The generator names subroutines s0, s1
// and so on and gives CONT statements names beginning with c.
size_t Label(const SProgram& p, const std::string& label)
{
    for (size_t i = 0; i < p.code.size(); ++i)
        if (p.code[i].label == label)
            return i;
    throw std::logic_error("no label " + label);
}

} // namespace

// Executes from `pc` until it reaches `stop`, with the state carrying over between calls. Emit
// uses it for one instruction, Loop for a whole REP block, and Evaluate for the main function. The
// loop and call stacks are local, so a range has to contain both ends of any loop it enters.
void Run(const SProgram& program, unsigned invocation, SState& state, size_t pc, size_t stop)
{
    struct SLoop
    {
        // `start` is the first instruction of the body and `end` the ENDREP itself. `remaining`
        // counts the passes left, the current one included.
        size_t start, end;
        long remaining;
    };
    struct SCall
    {
        // `back` is where the caller goes on, and `loops` the number of loops open at the call, to
        // which RET cuts the loop stack back.
        size_t back, loops;
    };
    std::vector<SLoop> loops;
    std::vector<SCall> calls;
    unsigned steps = 0;
    // Reaching `stop` ends the run only outside a subroutine. That lets a range holding a single
    // CAL execute the whole subroutine and end when it returns to `stop`.
    while ((pc != stop || !calls.empty()) && pc < program.code.size() && !state.discarded && !state.invalid)
    {
        // A cap for programs that do not come to an end, for instance a call cycle. The state is
        // marked invalid so that its partial results are not taken as an answer.
        if (++steps > 1000000)
        {
            state.invalid = true;
            return;
        }
        const SInstruction& in = program.code[pc];
        const std::string& op = in.op;
        const bool flow = op == "IF" || op == "ELSE" || op == "ENDIF" || op == "REP" || op == "ENDREP" || op == "BRK" ||
                          op == "CONT" || op == "CAL" || op == "RET" || op == "KIL";
        if (!flow)
        {
            Step(program, invocation, in, state);
            ++pc;
            continue;
        }
        // A KIL with a source decides by that source's signs further down, so the condition code
        // is not asked here. Any other flow instruction with an undecided condition invalidates
        // the state, as the path itself is unknown.
        const int t = op == "KIL" && !in.src.empty() ? 1 : FlowCondition(in, state);
        if (t == 2)
        {
            state.invalid = true;
            return;
        }
        // A failed IF continues after its ELSE or its ENDIF. An ELSE is therefore met only when
        // the IF part has run to its end, and it jumps straight past its ENDIF.
        if (op == "IF")
            pc = t ? pc + 1 : Closing(program, pc) + 1;
        else if (op == "ELSE")
            pc = Closing(program, pc) + 1;
        else if (op == "ENDIF")
            ++pc;
        else if (op == "REP")
        {
            // The count: the source's x, an integer.
            const SVec n = Read(program, invocation, in.src[0], state);
            // The count has to be an exact whole number of magnitude 255 or less. Zero and
            // negative counts are accepted and skip the body.
            if (!n[0].ok || n[0].e != 0.0f || n[0].v != std::floor(n[0].v) || std::fabs(n[0].v) > 255.0f)
            {
                state.invalid = true;
                return;
            }
            const size_t end = Closing(program, pc);
            if (n[0].v <= 0.0f)
                pc = end + 1;
            else
            {
                loops.push_back({pc + 1, end, long(n[0].v)});
                ++pc;
            }
        }
        else if (op == "ENDREP")
        {
            if (loops.empty() || loops.back().end != pc)
                throw std::logic_error("ENDREP outside its loop");
            // The count drops at the end of each pass: a count of 3 goes to 2 and 1, jumping back
            // both times, then to 0, which leaves after three passes.
            if (--loops.back().remaining > 0)
                pc = loops.back().start;
            else
            {
                loops.pop_back();
                ++pc;
            }
        }
        else if (op == "BRK" || op == "CONT")
        {
            if (loops.empty())
                throw std::logic_error(op + " outside a loop");
            // A CONT jumps to the ENDREP itself so that the pass is still counted there. A BRK
            // goes one past it and must drop the loop entry itself.
            if (!t)
                ++pc;
            else if (op == "CONT")
                pc = loops.back().end;
            else
            {
                pc = loops.back().end + 1;
                loops.pop_back();
            }
        }
        else if (op == "CAL")
        {
            if (t)
            {
                calls.push_back({pc + 1, loops.size()});
                pc = Label(program, in.target);
            }
            else
                ++pc;
        }
        else if (op == "RET")
        {
            // A RET outside any call ends the program by moving past the last instruction.
            if (!t)
                ++pc;
            else if (calls.empty())
                pc = program.code.size();
            else
            {
                pc = calls.back().back;
                // Drops any loops the subroutine opened and left through the RET. Otherwise the
                // caller's next ENDREP would find the wrong loop on top.
                loops.resize(calls.back().loops);
                calls.pop_back();
            }
        }
        else // KIL
        {
            bool kill = t != 0;
            if (!in.src.empty())
            {
                // Where any component of the source is negative.
                const SVec v = Read(program, invocation, in.src[0], state);
                // The first undecided component invalidates the state, unless the program stops
                // earlier for another reason, because a discard cannot be half known. A zero of
                // either sign does not kill.
                kill = false;
                for (const SNum& k : v)
                {
                    const int c = Compare(k, Constant(0.0f));
                    if (c == 2)
                    {
                        state.invalid = true;
                        return;
                    }
                    kill = kill || c < 0;
                }
            }
            state.discarded = kill;
            ++pc;
        }
    }
}

// Runs a finished program from the start for one invocation. It begins at mainStart because
// subroutines lie before the main function. The outputs are in the order of program.outputs, not
// indexed by register number.
SState Evaluate(const SProgram& program, unsigned invocation)
{
    SState state;
    state.temporaries.resize(program.temporaries);
    state.outputs.resize(program.outputs.size());
    Run(program, invocation, state, program.mainStart, program.code.size());
    return state;
}

namespace
{

const char* const kComponents = "xyzw";

std::string Mask(unsigned mask)
{
    std::string s;
    for (unsigned c = 0; c < 4; ++c)
        if ((mask >> c) & 1u)
            s += kComponents[c];
    return s;
}

std::string Swizzle(const uint8_t (&s)[4])
{
    // An identity swizzle prints as nothing, which keeps plain operands short. Condition has to
    // spell it out again as .xyzw.
    if (s[0] == 0 && s[1] == 1 && s[2] == 2 && s[3] == 3)
        return "";
    std::string t = ".";
    for (unsigned c = 0; c < 4; ++c)
        t += kComponents[s[c]];
    return t;
}

// Literals are written as their bit pattern, 1.0 as 0x3F800000, so the program text carries the
// same float the evaluator uses, with no decimal rounding and -0 preserved.
std::string FloatText(float v)
{
    char buffer[32];
    snprintf(buffer, sizeof buffer, "0x%08X", std::bit_cast<uint32_t>(v));
    return buffer;
}

std::string SourceText(const SProgram& p, const SSource& s)
{
    std::string reg;
    // Examples of the result are -|T3.xxxx| and P[2+A0.x-1]. The modifiers wrap the swizzled
    // register in the order in which Read applies them.
    if (s.file == 'T')
        reg = "T" + std::to_string(s.index);
    else if (s.file == 'I')
        reg = "I[" + p.inputs.at(s.index).name + "]";
    else if (s.relative)
        reg = "P[" + std::to_string(s.index) + "+A0.x" + (s.offset < 0 ? "-" : "+") + std::to_string(std::abs(s.offset)) + "]";
    else
        reg = "P[" + std::to_string(s.index) + "]";
    reg += Swizzle(s.swizzle);
    if (s.absolute)
        reg = "|" + reg + "|";
    return (s.negate ? "-" : "") + reg;
}

// Indexed by the test number, so the order must match the cases in Test.
const char* const kTestNames[] = {"TR", "EQ", "GE", "GT", "LE", "LT", "NE", "FL"};

std::string Condition(const SDestination& d)
{
    std::string t = "(" + std::string(kTestNames[d.test]) + "0";
    const std::string swizzle = Swizzle(d.swizzle);
    return t + (swizzle.empty() ? ".xyzw" : swizzle) + ")";
}

// `first` marks the instruction at mainStart, which carries the .MAIN suffix in the text; this is
// how the text shows where the subroutines end. A label goes on a line of its own before the
// instruction.
std::string InstructionText(const SProgram& p, const SInstruction& in, bool first)
{
    std::string t = in.label.empty() ? "" : in.label + ":\n";
    static const std::set<std::string> kFlow = {"IF", "ELSE", "ENDIF", "REP", "ENDREP", "BRK",
                                                "CONT", "CAL", "RET", "KIL"};
    // Flow instructions have no destination register: the `dst` fields hold just their condition,
    // so they print condition, target and sources in that order.
    if (kFlow.count(in.op) != 0)
    {
        t += in.op + (first ? ".MAIN" : "");
        std::vector<std::string> operands;
        if (in.dst.test >= 0)
            operands.push_back(Condition(in.dst));
        if (!in.target.empty())
            operands.push_back(in.target);
        for (const SSource& s : in.src)
            operands.push_back(SourceText(p, s));
        for (size_t i = 0; i < operands.size(); ++i)
            t += (i == 0 ? " " : ", ") + operands[i];
        return t;
    }
    t += in.op;
    if (in.saturate)
        t += ".SAT";
    if (in.updatesCondition)
        t += ".CC0";
    if (first)
        t += ".MAIN";
    t += " ";
    if (in.dst.file == 'A')
        t += "A0.x";
    else
    {
        t += in.dst.file == 'T' ? "T" + std::to_string(in.dst.index) : "O[" + p.outputs.at(in.dst.index).name + "]";
        if (in.dst.mask != 0xF)
            t += "." + Mask(in.dst.mask);
        if (in.dst.test >= 0)
            t += " " + Condition(in.dst);
    }
    for (const SSource& s : in.src)
        t += ", " + SourceText(p, s);
    if (in.unit >= 0)
        t += ", texture[" + std::to_string(in.unit) + "], 2D";
    if (in.op == "SWZ")
    {
        static const char* const kSelectors[] = {"x", "y", "z", "w", "-x", "-y", "-z", "-w", "1", "0"};
        for (unsigned c = 0; c < 4; ++c)
            t += std::string(", ") + kSelectors[in.selectors[c]];
    }
    return t;
}

// The generator's random numbers: mt19937_64's words, which the standard fixes, and our own ranges.
class CRandom
{
public:
    // Standard distributions may differ between library implementations, so the ranges are worked
    // out from the raw words. A program can then be made again from its seed.
    explicit CRandom(uint64_t seed) : m_Engine(seed) {}
    // 0 .. n - 1.
    unsigned Below(unsigned n) { return n == 0 ? 0 : unsigned(m_Engine() % n); }
    bool Chance(unsigned percent) { return Below(100) < percent; }
    // The top 53 bits fill a double's mantissa, giving values from 0 up to but not including 1.
    double Unit() { return double(m_Engine() >> 11) / double(uint64_t(1) << 53); }
    // A value: often a short binary fraction, sometimes a full-mantissa float, in about [-8, 8].
    float Value()
    {
        // The first case gives multiples of 1/8 from -4 to 4 and the second multiples of 1/4 from
        // -2 to 2. Short fractions like these make exact ties, zeros and whole numbers common,
        // which arbitrary mantissas would hardly hit.
        switch (Below(4))
        {
        case 0: return float(int(Below(65)) - 32) / 8.0f;
        case 1: return float(int(Below(17)) - 8) / 4.0f;
        case 2: return float((Unit() - 0.5) * 16.0);
        default: return float((Unit() - 0.5) * 2.0);
        }
    }

private:
    std::mt19937_64 m_Engine;
};

struct SOperation
{
    // `version2` restricts the operation to version 2 programs, `fragment` and `vertex` say in
    // which stages it may appear, and `transcendental` marks those that SKnobs can switch off and
    // that subroutines may favour.
    const char* name;
    unsigned sources;
    bool version2, fragment, vertex, transcendental;
};

// The operations and where the rules allow them.
const SOperation kOperations[] = {
    {"MOV", 1, false, true, true, false}, {"ABS", 1, false, true, true, false},
    {"ADD", 2, false, true, true, false}, {"SUB", 2, false, true, true, false},
    {"MUL", 2, false, true, true, false}, {"MAD", 3, false, true, true, false},
    {"MIN", 2, false, true, true, false}, {"MAX", 2, false, true, true, false},
    {"DP3", 2, false, true, true, false}, {"DP4", 2, false, true, true, false},
    {"DPH", 2, false, true, true, false}, {"DST", 2, false, true, true, false},
    {"XPD", 2, false, true, true, false}, {"FLR", 1, false, true, true, false},
    {"FRC", 1, false, true, true, false}, {"SGE", 2, false, true, true, false},
    {"SLT", 2, false, true, true, false}, {"SWZ", 1, false, true, true, false},
    {"SEQ", 2, true, true, true, false},  {"SNE", 2, true, true, true, false},
    {"SGT", 2, true, true, true, false},  {"SLE", 2, true, true, true, false},
    {"SFL", 2, true, true, true, false},  {"STR", 2, true, true, true, false},
    {"SSG", 1, true, false, true, false}, {"CMP", 3, false, true, false, false},
    {"LRP", 3, false, true, false, false},
    {"RCP", 1, false, true, true, true},  {"RSQ", 1, false, true, true, true},
    {"EX2", 1, false, true, true, true},  {"LG2", 1, false, true, true, true},
    {"POW", 2, false, true, true, true},  {"EXP", 1, false, false, true, true},
    {"LOG", 1, false, false, true, true}, {"LIT", 1, false, true, true, true},
    {"SIN", 1, false, true, true, true},  {"COS", 1, false, true, true, true},
    {"SCS", 1, false, true, false, true}, {"ACS", 1, true, true, true, true},
    {"ASN", 1, true, true, true, true},   {"ATN", 1, true, true, true, true},
};

// Makes a program and runs it at the same time: each instruction is executed on all invocations
// that reach it as it is appended. The states thus tell which registers may be read, which
// conditions are decided and which addresses are in range. Every random draw depends on the ones
// before, so adding or moving a draw changes the programs of all seeds that pass it.
class CGenerator
{
public:
    CGenerator(uint64_t seed, EStage stage, const SKnobs& knobs) : m_Random(seed), m_Knobs(knobs)
    {
        m_Program.seed = seed;
        m_Program.stage = stage;
    }

    SProgram Run()
    {
        SProgram& p = m_Program;
        const bool vertex = p.stage == EStage::Vertex;
        p.version2 = m_Random.Chance(60);
        // Condition codes need a version 2 program, and structured flow in turn needs condition
        // codes.
        m_Conditions = m_Knobs.conditionCodes && p.version2;
        m_Invocations = vertex ? 2 : 16;
        std::ostringstream d;
        if (!vertex)
            d << "target 0x8804\n";
        if (p.version2)
            d << (vertex ? "option NV_vertex_program2\n" : "option NV_fragment_program2\n");
        // Inputs: the position and attributes of a vertex, the primary colour and coordinate sets
        // of a pixel. A vertex's last attribute's w is an address source of a few array elements.
        const unsigned inputs = 1 + m_Random.Below(4);
        for (unsigned i = 0; i < inputs; ++i)
        {
            SInput in;
            if (vertex)
            {
                in.name = i == 0 ? "p" : "a" + std::to_string(i);
                in.declaration = i == 0 ? "input p position" : "input " + in.name + " attrib " + std::to_string(i);
                in.reg = i;
            }
            else
            {
                in.name = i == 0 ? "c" : "t" + std::to_string(i - 1);
                in.declaration = i == 0 ? "input c primary" : "input " + in.name + " texcoord " + std::to_string(i - 1);
                in.reg = i == 0 ? 2 : 7 + (i - 1);
            }
            d << in.declaration << "\n";
            p.inputs.push_back(in);
        }
        InputValues(vertex);
        if (!vertex && m_Knobs.textures)
            Textures();
        // Outputs.
        if (vertex)
        {
            p.outputs.push_back({"o", 0});
            d << "output o position\n";
            const unsigned sets = 1 + m_Random.Below(3);
            for (unsigned t = 0; t < sets; ++t)
            {
                p.outputs.push_back({"t" + std::to_string(t), 7 + t});
                d << "output t" << t << " texcoord " << t << "\n";
            }
            if (m_Random.Chance(40))
            {
                p.outputs.push_back({"c", 2});
                d << "output c color\n";
            }
            if (m_Random.Chance(30))
            {
                p.outputs.push_back({"s", 4});
                d << "output s secondary\n";
            }
        }
        else
        {
            p.outputs.push_back({"o", 0});
            d << "output o color\n";
        }
        // Half the programs get 1 to 6 temporaries and the other half 1 to 24.
        p.temporaries = 1 + m_Random.Below(m_Random.Chance(50) ? 6 : 24);
        // Taken before the held temporaries are added, so those get the numbers from m_Written up.
        // The body picks its destinations below m_Written and cannot overwrite them.
        m_Written = p.temporaries;
        p.temporaries += m_Knobs.held;
        d << "temps " << p.temporaries << "\n";
        // Parameters: locals (an array when relative addressing is on), then literals.
        const bool relative = vertex && m_Knobs.relativeAddressing && m_Random.Chance(60);
        const unsigned locals = relative ? 4 + m_Random.Below(13) : m_Random.Below(6);
        const unsigned literals = m_Random.Below(5);
        m_Flow = m_Knobs.flow && m_Conditions && (!relative || m_Knobs.flowWithRelativeAddressing);
        if (relative)
            d << "address 1\n";
        for (unsigned l = 0; l < locals; ++l)
        {
            d << "local " << l << "\n";
            p.parameters.push_back(RandomVector());
            p.settable.push_back(true);
        }
        for (unsigned l = 0; l < literals; ++l)
        {
            const std::array<float, 4> v = RandomVector();
            d << "literal " << FloatText(v[0]) << " " << FloatText(v[1]) << " " << FloatText(v[2]) << " "
              << FloatText(v[3]) << "\n";
            p.parameters.push_back(v);
            p.settable.push_back(false);
        }
        if (relative)
        {
            p.arrayFirst = 0;
            p.arrayLast = locals - 1;
            d << "paramarray 0 " << (locals - 1) << "\n";
        }
        // Loop appends its count literals to the parameters while the body is made, so this marks
        // where the parameters already written to the declarations end.
        const size_t declared = p.parameters.size();
        m_States.assign(m_Invocations, SState{});
        m_Active.assign(m_Invocations, true);
        m_Left.assign(m_Invocations, false);
        for (SState& s : m_States)
        {
            s.temporaries.resize(p.temporaries);
            s.outputs.resize(p.outputs.size());
        }
        // The position is written first and from an input, which gives each vertex program a
        // defined position. Body later chooses among the outputs from index 1 up.
        if (vertex)
        {
            SInstruction first;
            first.op = "MOV";
            first.dst.file = 'O';
            first.dst.index = 0;
            first.src.push_back(Plain('I', 0));
            Emit(first);
        }
        for (unsigned h = 0; h < m_Knobs.held; ++h)
            Hold(m_Written + h);
        if (m_Knobs.callAfterHolds != 0 && m_Knobs.held != 0 && m_Flow && m_Knobs.calls &&
            m_Random.Below(100) < m_Knobs.callAfterHolds)
            CallAfterHolds(relative);
        const double u = m_Random.Unit();
        // Cubing the random number favours short programs: with sizes from 4 to 100 and u = 0.5
        // the target is 4 + 96 * 0.125 = 16 statements.
        m_Size = m_Knobs.minSize + unsigned(double(m_Knobs.maxSize - m_Knobs.minSize) * u * u * u);
        while (m_Count < m_Size)
            Statement(relative);
        // The loop counts' literals follow the parameters declared above.
        for (size_t l = declared; l < p.parameters.size(); ++l)
        {
            const std::array<float, 4>& v = p.parameters[l];
            d << "literal " << FloatText(v[0]) << " " << FloatText(v[1]) << " " << FloatText(v[2]) << " "
              << FloatText(v[3]) << "\n";
        }
        // The text can be closed only now, because the loop literals had to be known. They are
        // appended in parameter order, so the indices the instructions use still fit the
        // declarations.
        p.declarations = d.str();
        if (m_Knobs.held != 0)
            Release();
        // Every output gets its components written, from whatever is readable.
        for (unsigned o = vertex ? 1 : 0; o < p.outputs.size(); ++o)
        {
            SInstruction mov;
            mov.op = "MOV";
            mov.dst.file = 'O';
            mov.dst.index = o;
            // The mask starts empty and collects the components that some invocation has not
            // written yet, so earlier results in the output are not overwritten.
            mov.dst.mask = 0;
            for (unsigned c = 0; c < 4; ++c)
                if (!AllWritten(m_States, 'O', o, c))
                    mov.dst.mask |= 1u << c;
            if (mov.dst.mask == 0)
                continue;
            mov.src.push_back(RandomSource());
            Emit(mov);
        }
        if (m_Knobs.callAfterOutputs && m_Flow && m_Knobs.calls)
        {
            m_NoOutputs = true;
            // The body has used up its statement budget by now, and Block would add nothing. Nine
            // more statements cover the call's largest block of eight.
            m_Size = m_Count + 9;
            Call(relative);
            m_NoOutputs = false;
        }
        return p;
    }

private:
    std::array<float, 4> RandomVector()
    {
        // A braced list is evaluated from left to right, so the four draws land in the same
        // components with every compiler. Function arguments would not promise that.
        return {m_Random.Value(), m_Random.Value(), m_Random.Value(), m_Random.Value()};
    }

    void InputValues(bool vertex)
    {
        SProgram& p = m_Program;
        p.inputValues.assign(m_Invocations, std::vector<std::array<float, 4>>(p.inputs.size()));
        if (vertex)
        {
            for (unsigned v = 0; v < m_Invocations; ++v)
                for (unsigned i = 0; i < p.inputs.size(); ++i)
                    p.inputValues[v][i] = RandomVector();
            // The last input's w: an address of the elements around 0 .. 8.
            for (unsigned v = 0; v < m_Invocations; ++v)
                p.inputValues[v].back()[3] = float(int(m_Random.Below(40)) - 8) / 4.0f;
            return;
        }
        // Planes of short binary fractions: each pixel's value is exact, however the kernel
        // interpolates it.
        m_Planes.assign(p.inputs.size(), {});
        // The slopes are halves from -8 to 8 and the constant is in eighths from -4 to 4. With cx
        // = 2.5, cy = -1 and c0 = 0.5, pixel (3, 1) gets 0.5 + 0.46875 - 0.0625 = 0.90625, which a
        // float holds exactly.
        for (unsigned i = 0; i < p.inputs.size(); ++i)
            for (unsigned c = 0; c < 4; ++c)
                m_Planes[i][c] = corpustest::SCorpusPlane{float(int(m_Random.Below(33)) - 16) / 2.0f,
                                                          float(int(m_Random.Below(33)) - 16) / 2.0f,
                                                          float(int(m_Random.Below(65)) - 32) / 8.0f};
        for (unsigned px = 0; px < m_Invocations; ++px)
            for (unsigned i = 0; i < p.inputs.size(); ++i)
                for (unsigned c = 0; c < 4; ++c)
                    p.inputValues[px][i][c] = corpustest::CorpusPlaneValue(m_Planes[i][c], px);
    }

    // Two textures of short binary fractions, of 4 x 4 and 8 x 2 texels.
    void Textures()
    {
        static const unsigned kSizes[2][2] = {{4, 4}, {8, 2}};
        for (const auto& size : kSizes)
        {
            corpustest::SCorpusTexture t;
            t.width = size[0];
            t.height = size[1];
            for (unsigned i = 0; i < t.width * t.height; ++i)
            {
                std::array<float, 4> texel;
                for (float& c : texel)
                    c = float(int(m_Random.Below(65)) - 32) / 8.0f;
                t.texels.push_back(texel);
            }
            m_Program.textures.push_back(t);
        }
    }

public:
    // Filled for pixel programs only and copied into the program by Generate after Run has
    // returned.
    std::vector<std::array<corpustest::SCorpusPlane, 4>> m_Planes;

private:
    static SSource Plain(char file, unsigned index)
    {
        SSource s;
        s.file = file;
        s.index = index;
        return s;
    }

    static bool AllWritten(const std::vector<SState>& states, char file, unsigned index, unsigned c)
    {
        // All invocations count, including those that did not take the current branch. A component
        // written inside an IF by some of them is thus not readable, which keeps a later read
        // valid on every path. Written is enough here; the value may be undefined.
        for (const SState& s : states)
        {
            const SComponent& k = file == 'T' ? s.temporaries[index][c] : s.outputs[index][c];
            if (!k.written)
                return false;
        }
        return true;
    }

    // The components of temporary t every invocation has written.
    unsigned Readable(unsigned t) const
    {
        unsigned mask = 0;
        for (unsigned c = 0; c < 4; ++c)
            if (AllWritten(m_States, 'T', t, c))
                mask |= 1u << c;
        return mask;
    }

    void RandomSwizzle(SSource& s, unsigned allowed)
    {
        // `allowed` must have at least one bit set. A mask of 5 draws each component from x and z,
        // while the identity is tried only when all four are allowed.
        std::vector<uint8_t> from;
        for (uint8_t c = 0; c < 4; ++c)
            if ((allowed >> c) & 1u)
                from.push_back(c);
        const bool identity = allowed == 0xF && m_Random.Chance(40);
        for (unsigned c = 0; c < 4; ++c)
            s.swizzle[c] = identity ? uint8_t(c) : from[m_Random.Below(unsigned(from.size()))];
    }

    SSource RandomSource()
    {
        const SProgram& p = m_Program;
        SSource s;
        // The candidates include the held temporaries, and those with just some components
        // readable. RandomSwizzle then confines the read to the readable ones.
        std::vector<unsigned> temps;
        for (unsigned t = 0; t < p.temporaries; ++t)
            if (Readable(t) != 0)
                temps.push_back(t);
        const unsigned pick = m_Random.Below(100);
        if (!temps.empty() && pick < 60)
        {
            s.file = 'T';
            s.index = temps[m_Random.Below(unsigned(temps.size()))];
            RandomSwizzle(s, Readable(s.index));
        }
        else if (!p.parameters.empty() && pick < 80)
        {
            s.file = 'P';
            s.index = m_Random.Below(unsigned(p.parameters.size()));
            Relative(s);
            RandomSwizzle(s, 0xF);
        }
        else
        {
            s.file = 'I';
            s.index = m_Random.Below(unsigned(p.inputs.size()));
            RandomSwizzle(s, 0xF);
        }
        s.negate = m_Random.Chance(25);
        s.absolute = m_Program.version2 && m_Random.Chance(15);
        return s;
    }

    // A relative read of the parameter array with an offset that keeps every invocation inside it.
    void Relative(SSource& s)
    {
        const SProgram& p = m_Program;
        if (p.arrayLast <= p.arrayFirst || !m_Random.Chance(50))
            return;
        // The bounds start crossed so that the first state sets both. If any invocation has no
        // address yet, the source stays a direct read.
        int lo = 1 << 20, hi = -(1 << 20);
        for (const SState& st : m_States)
        {
            if (!st.addressWritten[0])
                return;
            lo = std::min(lo, st.address[0]);
            hi = std::max(hi, st.address[0]);
        }
        // One offset has to suit the lowest and the highest address. For an array 0 to 9 and
        // addresses 2 to 5 the sum of base and offset may run from -2 to 4; with base 3 the offset
        // lies from -5 to 1, and the elements reached stay within 0 to 9.
        const int first = int(p.arrayFirst) - lo, last = int(p.arrayLast) - hi; // offset + index range
        if (first > last)
            return;
        const int base = m_Random.Chance(50) ? 0 : int(m_Random.Below(unsigned(p.arrayLast) + 1));
        // The offset is also limited to the range -128 to 127. If nothing is left of the range,
        // the source keeps its direct index.
        const int low = std::max(first - base, -128), high = std::min(last - base, 127);
        if (low > high)
            return;
        s.index = unsigned(base);
        s.relative = true;
        s.offset = low + int(m_Random.Below(unsigned(high - low + 1)));
    }

    // Appends the instruction (into the subroutine being made, or the main function) and runs it
    // on the invocations that reach it.
    size_t Emit(const SInstruction& in, bool run = true)
    {
        SProgram& p = m_Program;
        size_t at = p.code.size();
        if (m_InSubroutine)
        {
            // Subroutine code goes in just before the main function, which moves up by one. Main
            // positions held by a caller would go stale, but calls are made only at depth 0, so no
            // Loop is keeping its REP position meanwhile.
            at = p.mainStart++;
        }
        p.code.insert(p.code.begin() + std::ptrdiff_t(at), in);
        // Callers pass `run` as false for flow instructions whose effect they model through
        // m_Active. An ELSE or ENDREP run alone would fail, as its block or loop is not open in a
        // one-instruction run.
        for (unsigned v = 0; v < m_Invocations && run; ++v)
            if (m_Active[v])
                randomprogram::Run(p, v, m_States[v], at, at + 1);
        return at;
    }

    // The flow condition of `in` on every active invocation, or false where one is not decided
    // (then nothing is emitted).
    bool Conditions(const SInstruction& in, std::vector<int>& holds) const
    {
        holds.assign(m_Invocations, 0);
        for (unsigned v = 0; v < m_Invocations; ++v)
        {
            if (!m_Active[v])
                continue;
            // Tests 1 to 6 read the condition code, so each component they name must have been
            // written. The check comes first because the flow test would merely report such a
            // component as undecided.
            for (unsigned c = 0; c < 4; ++c)
                if (in.dst.test > 0 && in.dst.test < 7 && !m_States[v].condition[in.dst.swizzle[c]].written)
                    return false;
            holds[v] = FlowCondition(in, m_States[v]);
            if (holds[v] == 2)
                return false;
        }
        return true;
    }

    // An ARL from a source whose floor keeps every invocation's address small.
    bool Address()
    {
        const SProgram& p = m_Program;
        for (unsigned attempt = 0; attempt < 8; ++attempt)
        {
            // Six random tries come first, then two with the w component of the last input, whose
            // values are small in vertex programs.
            SSource s = attempt < 6 ? RandomSource() : Plain('I', unsigned(p.inputs.size() - 1));
            if (attempt >= 6)
                s.swizzle[0] = 3;
            for (uint8_t& k : s.swizzle)
                k = s.swizzle[0];
            if (s.relative)
                continue;
            // The floor must be known and within 24 of zero on every invocation, active or not,
            // since Relative later fits its offsets to all of them.
            bool fits = true;
            for (unsigned v = 0; v < m_Invocations && fits; ++v)
            {
                const std::vector<SVec> one = {Read(p, v, s, m_States[v])};
                const SNum f = Floor(one[0][0]);
                fits = f.ok && std::fabs(f.v) <= 24.0f;
            }
            if (fits)
            {
                SInstruction in;
                in.op = "ARL";
                in.dst.file = 'A';
                in.dst.mask = 1;
                in.src.push_back(s);
                Emit(in);
                return true;
            }
        }
        return false;
    }

    void Body(bool relative)
    {
        SProgram& p = m_Program;
        const bool vertex = p.stage == EStage::Vertex;
        // Addresses are loaded outside loops only. Offsets are fitted to the addresses of the
        // first pass, and a load repeated in the loop could move them in a later one.
        if (relative && m_LoopDepth == 0 && m_Random.Chance(8) && Address())
            return;
        std::vector<const SOperation*> ops;
        for (const SOperation& o : kOperations)
        {
            // A vertex program's trigonometry is a version 2 form.
            static const std::set<std::string> kTrigonometry = {"SIN", "COS", "ACS", "ASN", "ATN"};
            const bool trigonometry = kTrigonometry.count(o.name) != 0;
            if ((o.version2 && !p.version2) || (vertex ? !o.vertex : !o.fragment) || (vertex && trigonometry && !p.version2) ||
                (o.transcendental && !m_Knobs.transcendental))
                continue;
            ops.push_back(&o);
        }
        const bool send =
            m_InSubroutine && m_Knobs.subroutineSends != 0 && m_Random.Below(100) < m_Knobs.subroutineSends;
        if (send)
        {
            std::vector<const SOperation*> sends;
            // Inside a subroutine the choice may be narrowed to the transcendental operations. If
            // the knobs have removed them all, the list is empty and the full choice stands.
            for (const SOperation* o : ops)
                if (o->transcendental)
                    sends.push_back(o);
            if (!sends.empty())
                ops = sends;
        }
        const SOperation& o = *ops[m_Random.Below(unsigned(ops.size()))];
        SInstruction in;
        in.op = o.name;
        // The lookup replaces the operation already drawn and takes a single source. Its chance is
        // 10 percent, with a further 50 percent draw before it when a send was asked for.
        if (!p.textures.empty() && ((send && m_Random.Chance(50)) || m_Random.Chance(10)))
        {
            static const char* const kTexture[] = {"TEX", "TXP", "TXB"};
            in.op = kTexture[m_Random.Below(3)];
            in.unit = int(m_Random.Below(unsigned(p.textures.size())));
            in.src.push_back(RandomSource());
        }
        else
            for (unsigned k = 0; k < o.sources; ++k)
                in.src.push_back(RandomSource());
        // A scalar operation's source names one component (GL's scalar suffix), replicated.
        static const std::set<std::string> kScalar = {"RCP", "RSQ", "EX2", "LG2", "POW", "EXP", "LOG",
                                                      "SIN", "COS", "SCS", "ACS", "ASN", "ATN"};
        if (kScalar.count(in.op) != 0)
            for (SSource& s : in.src)
                for (uint8_t& k : s.swizzle)
                    k = s.swizzle[0];
        if (in.op == "SWZ")
        {
            in.src[0].negate = in.src[0].absolute = false;
            for (unsigned c = 0; c < 4; ++c)
                in.selectors[c] = uint8_t(m_Random.Below(10));
            // The source's components the selectors name must be readable.
            unsigned allowed = in.src[0].file == 'T' ? Readable(in.src[0].index) : 0xF;
            // A selector's low two bits name its component: 6 is -z and needs z. Selectors of
            // components that are not readable become 9, the constant zero.
            for (unsigned c = 0; c < 4; ++c)
                if (in.selectors[c] < 8 && ((allowed >> (in.selectors[c] & 3)) & 1u) == 0)
                    in.selectors[c] = 9;
            // SWZ does its selection through the selectors, so the source itself carries neither
            // swizzle nor modifiers.
            for (unsigned c = 0; c < 4; ++c)
                in.src[0].swizzle[c] = uint8_t(c);
            if (in.src[0].file == 'T' && allowed != 0xF)
            {
                // The source is read whole: a partly written temporary is replaced by an input.
                in.src[0].file = 'I';
                in.src[0].index = m_Random.Below(unsigned(p.inputs.size()));
                in.src[0].relative = false;
            }
        }
        // The destination: mostly a temporary, sometimes an output (never the vertex position).
        const bool output = m_Random.Chance(15) && !m_NoOutputs && (p.outputs.size() > (vertex ? 1u : 0u));
        in.dst.file = output ? 'O' : 'T';
        in.dst.index = output ? (vertex ? 1 + m_Random.Below(unsigned(p.outputs.size() - 1)) : 0)
                              : m_Random.Below(m_Written);
        // The comparison with 0 stands before the draw, here and for the other percentage knobs,
        // so a knob that is off uses up no random number.
        if (!output && m_Knobs.aliased != 0 && m_Random.Below(100) < m_Knobs.aliased)
        {
            // A temporary the operation reads: its steps must read the sources before they write.
            std::vector<unsigned> read;
            for (const SSource& s : in.src)
                if (s.file == 'T' && s.index < m_Written)
                    read.push_back(s.index);
            if (!read.empty())
                in.dst.index = read[m_Random.Below(unsigned(read.size()))];
        }
        in.dst.mask = m_Random.Chance(50) ? 0xF : 1 + m_Random.Below(15);
        in.saturate = (!vertex || p.version2) && m_Random.Chance(15);
        if (m_Knobs.saturatedInverseTrigonometry != 0 && (in.op == "ACS" || in.op == "ASN" || in.op == "ATN"))
            in.saturate = m_Random.Below(100) < m_Knobs.saturatedInverseTrigonometry;
        // Updating the condition code and testing it are alternatives, so no instruction does
        // both. Step writes components one after another, and a test in the same instruction could
        // otherwise see a component it had just updated.
        if (m_Conditions && m_Random.Chance(20))
        {
            in.updatesCondition = true;
            if (!m_Knobs.maskedConditions)
                in.dst.mask = 0xF;
            if (!m_Knobs.saturatedOutputConditions && output)
                in.saturate = false;
        }
        else if (m_Conditions && m_Random.Chance(25) && ConditionSet() &&
                 (m_Knobs.conditionalInverseTrigonometry || (in.op != "ACS" && in.op != "ASN" && in.op != "ATN")) &&
                 (m_Knobs.conditionalIntoUnwritten || WrittenWhere(in.dst)))
        {
            // All eight tests are allowed here, those that always and never pass included.
            // ConditionSet has made sure that any swizzle reads written components.
            in.dst.test = int(m_Random.Below(8));
            RandomSwizzleCondition(in.dst);
        }
        Emit(in);
        // The same math function of the same source, its negate or absolute value flipped, into
        // another component of the temporary: a pair that differs only in a source modifier.
        static const std::set<std::string> kMath = {"RCP", "RSQ", "EX2", "LG2", "POW", "SIN", "COS"};
        if (m_Knobs.mathPairs != 0 && kMath.count(in.op) != 0 && in.dst.file == 'T' && in.dst.mask != 0xF &&
            in.dst.test < 0 && !in.updatesCondition && m_Random.Below(100) < m_Knobs.mathPairs)
        {
            SInstruction pair = in;
            // One more component: the rest stay the temporary's earlier value, which the pair carries.
            const unsigned rest = 0xF & ~in.dst.mask;
            // `rest & -rest` isolates the lowest free component: a mask of xy (3) leaves 12, and
            // the pair writes 4, which is z.
            pair.dst.mask = rest & (0u - rest);
            SSource& s = pair.src[0];
            if (p.version2 && m_Random.Chance(30))
                s.absolute = !s.absolute;
            else
                s.negate = !s.negate;
            Emit(pair);
        }
    }

    // A held temporary written whole from inputs, parameters and the temporaries held before it.
    void Hold(unsigned t)
    {
        static const char* const kOps[] = {"MAD", "ADD", "MUL", "SUB", "MIN", "MAX"};
        SInstruction in;
        in.op = kOps[m_Random.Below(6)];
        const unsigned n = in.op == "MAD" ? 3 : 2;
        for (unsigned i = 0; i < n; ++i)
            in.src.push_back(RandomSource());
        in.dst.index = t;
        Emit(in);
    }

    // The held temporaries summed into the first of them, which a dot product takes into one
    // output component: every held component stays live across the body.
    void Release()
    {
        const SProgram& p = m_Program;
        const bool vertex = p.stage == EStage::Vertex;
        // With three held temporaries starting at T6 this adds T7 and then T8 into T6, and the dot
        // product below sends the sum to an output. Without a use that reaches an output, the held
        // values could be removed as dead.
        for (unsigned h = 1; h < m_Knobs.held; ++h)
        {
            SInstruction add;
            add.op = "ADD";
            add.dst.index = m_Written;
            add.src = {Plain('T', m_Written), Plain('T', m_Written + h)};
            Emit(add);
        }
        SInstruction dot;
        dot.op = "DP4";
        dot.dst.file = 'O';
        dot.dst.index = vertex ? 1 + m_Random.Below(unsigned(p.outputs.size() - 1)) : 0;
        dot.dst.mask = 1u << m_Random.Below(4);
        dot.src = {Plain('T', m_Written), p.parameters.empty() ? Plain('I', 0) : Plain('P', 0)};
        Emit(dot);
    }

    // Whether every invocation has written each component of the destination's mask.
    bool WrittenWhere(const SDestination& dst) const
    {
        // A component whose test fails keeps its old value, so a conditional write into an
        // unwritten one would leave it unwritten on some invocations.
        for (unsigned c = 0; c < 4; ++c)
            if (((dst.mask >> c) & 1u) != 0 && !AllWritten(m_States, dst.file, dst.index, c))
                return false;
        return true;
    }

    bool ConditionSet() const
    {
        // All four components must be set on every invocation, as flow tests and conditional
        // writes pick their components freely afterwards.
        for (const SState& s : m_States)
            for (unsigned c = 0; c < 4; ++c)
                if (!s.condition[c].written)
                    return false;
        return true;
    }

    // A flow condition: a test of one replicated condition-code component.
    // (IF takes no TR: the translation refuses an IF without a test.)
    void FlowTest(SInstruction& in)
    {
        // The test that always passes (0) stands last, so an IF excludes it by drawing from the
        // first six. Test 7, which never passes, is not offered for flow.
        static const int kTests[] = {1, 2, 3, 4, 5, 6, 0};
        in.dst.test = kTests[m_Random.Below(in.op == "IF" ? 6 : 7)];
        const uint8_t c = uint8_t(m_Random.Below(4));
        for (uint8_t& k : in.dst.swizzle)
            k = c;
    }

    // What an attempted statement changes and must be able to take back. Parameters, the statement
    // count, the subroutine list and the label counter are not part of it and stay as they are
    // after a Restore.
    struct SSnapshot
    {
        size_t code, mainStart;
        std::vector<SState> states;
        std::vector<bool> active, left;
    };

    SSnapshot Save() const
    {
        return {m_Program.code.size(), m_Program.mainStart, m_States, m_Active, m_Left};
    }

    void Restore(const SSnapshot& s)
    {
        // A subroutine's instructions went in before the main function, the main function's at the end.
        auto& code = m_Program.code;
        // New subroutine code goes first, which brings the old main function back to its place;
        // only then does cutting to the old size remove exactly the new tail. From size 10 and
        // main start 4 to 13 and 6, erasing two leaves 11 and the cut removes one.
        code.erase(code.begin() + std::ptrdiff_t(s.mainStart), code.begin() + std::ptrdiff_t(m_Program.mainStart));
        code.resize(s.code);
        m_Program.mainStart = s.mainStart;
        m_States = s.states;
        m_Active = s.active;
        m_Left = s.left;
    }

    bool AnyInvalid() const
    {
        for (const SState& s : m_States)
            if (s.invalid)
                return true;
        return false;
    }

    void Reactivate(const std::vector<bool>& saved)
    {
        // After a block closes, an invocation goes on if it was active before it, has not left the
        // surrounding loop or subroutine, and was not discarded.
        for (unsigned v = 0; v < m_Invocations; ++v)
            m_Active[v] = saved[v] && !m_Left[v] && !m_States[v].discarded;
    }

    void Block(unsigned n, bool relative)
    {
        // The statement budget also limits nested blocks, so a block can come out shorter than n
        // or even empty.
        for (unsigned i = 0; i < n && m_Count < m_Size; ++i)
            Statement(relative);
    }

    // One statement: an operation, or (in version 2 programs) a block of flow, a call, a break or a
    // continue, a predicated return; a discard in fragment programs.
    void Statement(bool relative)
    {
        SProgram& p = m_Program;
        // Counted before anything else, even for a statement that is later undone or emits
        // nothing, so the loop in Run comes to an end.
        ++m_Count;
        // One draw decides, and the limits rise from branch to branch. A statement that is not
        // allowed at this point passes its share on: without a set condition code, a draw of 3 can
        // become a loop instead of an IF.
        const unsigned r = m_Random.Below(100);
        const bool flow = m_Flow;
        const SKnobs& k = m_Knobs;
        if (flow && k.calls && k.callShare != 0 && !m_InSubroutine && m_Depth == 0 &&
            m_Random.Below(100) < k.callShare)
            return Call(relative);
        if (flow && k.ifs && m_Depth < 3 && r < 6 && ConditionSet())
            return If(relative);
        if (flow && k.loops && m_Depth < 3 && !m_InSubroutine && r < 10)
            return Loop(relative);
        if (flow && m_LoopDepth > 0 && r < 14 && ConditionSet())
            return Leave(m_Random.Chance(50) ? "BRK" : "CONT");
        if (flow && k.calls && !m_InSubroutine && m_Depth == 0 && r < 17)
            return Call(relative);
        if (flow && m_InSubroutine && m_Depth == 0 && r < 19 && ConditionSet())
            return Leave("RET");
        // This asks for the flow knob and not m_Flow, so fragment programs without version 2 can
        // discard too; Kill then uses the form with a source.
        if (k.flow && k.kills && p.stage == EStage::Fragment && r < 21)
            return Kill();
        Body(relative);
    }

    void If(bool relative)
    {
        SInstruction in;
        in.op = "IF";
        FlowTest(in);
        std::vector<int> holds;
        // With an undecided condition nothing has been emitted yet, so a plain operation takes the
        // statement's place.
        if (!Conditions(in, holds))
            return Body(relative);
        const std::vector<bool> saved = m_Active;
        Emit(in, false);
        ++m_Depth;
        // Only invocations that pass the condition run the first block's instructions, and so only
        // their states change. `holds` is kept because the ELSE part needs the condition as it was
        // at the IF, not after the block.
        for (unsigned v = 0; v < m_Invocations; ++v)
            m_Active[v] = saved[v] && holds[v];
        Block(1 + m_Random.Below(8), relative);
        if (m_Random.Chance(50))
        {
            SInstruction e;
            e.op = "ELSE";
            Emit(e, false);
            for (unsigned v = 0; v < m_Invocations; ++v)
                m_Active[v] = saved[v] && !holds[v] && !m_Left[v] && !m_States[v].discarded;
            Block(1 + m_Random.Below(8), relative);
        }
        SInstruction end;
        end.op = "ENDIF";
        Emit(end, false);
        --m_Depth;
        Reactivate(saved);
    }

    // REP over a literal count; the body is made against its first pass, then the whole loop is run
    // again from the state before it. A loop that leaves the promises is taken out again.
    void Loop(bool relative)
    {
        SProgram& p = m_Program;
        const SSnapshot before = Save();
        // Counts run from 0 to 3. With a count of 0 the body is still made as if it ran once, and
        // the rerun below then skips it.
        const unsigned count = m_Random.Below(4);
        p.parameters.push_back({float(count), float(count), float(count), float(count)});
        p.settable.push_back(false);
        SInstruction rep;
        rep.op = "REP";
        rep.src.push_back(Plain('P', unsigned(p.parameters.size() - 1)));
        const size_t at = Emit(rep, false);
        ++m_Depth;
        ++m_LoopDepth;
        // Leaves are recorded per loop, so the record starts empty here and the outer one is put
        // back after the ENDREP.
        m_Left.assign(m_Invocations, false);
        Block(1 + m_Random.Below(10), relative);
        SInstruction end;
        end.op = "ENDREP";
        const size_t last = Emit(end, false);
        --m_Depth;
        --m_LoopDepth;
        m_Left = before.left;
        for (unsigned v = 0; v < m_Invocations; ++v)
        {
            // The states gathered while making the body describe a single pass. Each invocation
            // goes back to its state before the REP and runs the finished block with its real
            // count, breaks and continues.
            m_States[v] = before.states[v];
            if (before.active[v])
                randomprogram::Run(p, v, m_States[v], at, last + 1);
        }
        // A later pass can read or branch on something the first pass did not, such as a condition
        // that has become undecided. The loop is then removed, while its literal stays in the
        // parameter list so that later indices keep their meaning.
        if (AnyInvalid())
        {
            const size_t parameters = p.parameters.size();
            Restore(before);
            (void)parameters;
            return;
        }
        Reactivate(before.active);
    }

    // BRK, CONT or RET under a condition.
    void Leave(const char* op)
    {
        SInstruction in;
        in.op = op;
        FlowTest(in);
        if (in.op == "CONT")
        {
            // A CONT carries a label of its own and names it as its target. The counter makes the
            // label unique; Run ignores the target and uses the innermost loop.
            in.label = "c" + std::to_string(m_Labels++);
            in.target = in.label;
        }
        std::vector<int> holds;
        if (!Conditions(in, holds))
            return;
        Emit(in, false);
        for (unsigned v = 0; v < m_Invocations; ++v)
            if (m_Active[v] && holds[v])
            {
                // The invocation takes no part in the rest of the body. Closing an inner IF does
                // not bring it back, because Reactivate looks at m_Left.
                m_Left[v] = true;
                m_Active[v] = false;
            }
    }

    // An unconditional call of a new subroutine right after the held writes, then a read of every
    // held temporary in the block the call is in.
    void CallAfterHolds(bool relative)
    {
        // The flag keeps Call from adding a condition. No subroutine exists yet at this point of
        // Run, so the call makes a new one.
        m_PlainCall = true;
        Call(relative);
        m_PlainCall = false;
        for (unsigned h = 0; h < m_Knobs.held; ++h)
            ReadHeld(m_Written + h);
    }

    // A call of a new subroutine (made here, run as the call runs it) or of one made before.
    void Call(bool relative)
    {
        SProgram& p = m_Program;
        SInstruction cal;
        cal.op = "CAL";
        if (!m_PlainCall && m_Random.Chance(40) && ConditionSet())
            FlowTest(cal);
        std::vector<int> holds;
        if (!Conditions(cal, holds))
            return Body(relative);
        const bool around = m_Knobs.heldAroundCalls && m_Knobs.held != 0;
        // One held temporary is read before and again after the call, so its value has to survive
        // the subroutine.
        const unsigned held = around ? m_Written + m_Random.Below(m_Knobs.held) : 0;
        if (around)
            ReadHeld(held);
        const bool sendAround = m_Knobs.sendsAroundCalls != 0 && m_Random.Below(100) < m_Knobs.sendsAroundCalls;
        const unsigned carried = sendAround ? m_Random.Below(m_Written) : 0;
        if (sendAround)
            BeforeSend(carried);
        // An existing subroutine was made for other register contents, so running it here may
        // fail. In that case the call is taken out again, while the reads before it stay. Calls
        // after the last output writes skip this path, because an older subroutine may write
        // outputs.
        if (!m_Subroutines.empty() && !m_NoOutputs && m_Random.Chance(50))
        {
            const SSnapshot before = Save();
            cal.target = m_Subroutines[m_Random.Below(unsigned(m_Subroutines.size()))];
            Emit(cal);
            if (AnyInvalid())
                Restore(before);
            Reactivate(before.active);
            if (sendAround)
                Send(carried);
            if (around)
                ReadHeld(held);
            return;
        }
        const std::vector<bool> saved = m_Active, savedLeft = m_Left;
        const std::string label = "s" + std::to_string(m_Subroutines.size());
        for (unsigned v = 0; v < m_Invocations; ++v)
            m_Active[v] = saved[v] && holds[v];
        // Inside the new subroutine m_Left records those that took an early RET. They sit out the
        // rest of the body but go on after the call, so the caller's record is restored
        // afterwards.
        m_Left.assign(m_Invocations, false);
        // From here on Emit inserts before the main function. The flag also rules out loops and
        // further calls inside the subroutine.
        m_InSubroutine = true;
        const size_t first = m_Program.mainStart;
        Block(1 + m_Random.Below(8), relative);
        SInstruction ret;
        ret.op = "RET";
        Emit(ret, false);
        // The label goes on the first instruction. There always is one, since the RET above is
        // emitted even when the block is empty.
        p.code[first].label = label;
        m_InSubroutine = false;
        m_Left = savedLeft;
        m_Subroutines.push_back(label);
        cal.target = label;
        // Not run: the body's effects are already in the states, as its instructions were executed
        // while they were made. Running the call would apply them twice.
        Emit(cal, false);
        Reactivate(saved);
        if (sendAround)
            Send(carried);
        if (around)
            ReadHeld(held);
    }

    // The x component of temporary `t` computed from what is readable (before a call).
    void BeforeSend(unsigned t)
    {
        SInstruction in;
        in.op = m_Random.Chance(50) ? "ADD" : "MUL";
        in.dst.index = t;
        in.dst.mask = 1;
        in.src = {RandomSource(), RandomSource()};
        Emit(in);
    }

    // A send of temporary `t`'s x component (after a call) into the whole of `t`: a texture lookup
    // where the program has textures, else a transcendental operation of it.
    void Send(unsigned t)
    {
        static const char* const kTexture[] = {"TEX", "TXP", "TXB"};
        static const char* const kScalar[] = {"EX2", "RCP", "RSQ", "LG2", "SIN", "COS"};
        const SProgram& p = m_Program;
        SInstruction in;
        SSource s = Plain('T', t);
        // Every component of the source reads x, the one component BeforeSend is sure to have
        // written.
        std::fill(std::begin(s.swizzle), std::end(s.swizzle), uint8_t(0));
        if (!p.textures.empty())
        {
            in.op = kTexture[m_Random.Below(3)];
            in.unit = int(m_Random.Below(unsigned(p.textures.size())));
        }
        else
        {
            // Sine and cosine stand last in the list, so a vertex program without version 2 draws
            // from the first four.
            const bool trigonometry = p.stage == EStage::Fragment || p.version2;
            in.op = kScalar[m_Random.Below(trigonometry ? 6 : 4)];
            s.absolute = p.version2 && (in.op == "RSQ" || in.op == "LG2");
        }
        in.src.push_back(s);
        in.dst.index = t;
        Emit(in);
    }

    // An addition of the held temporary `t` into a temporary of the body.
    void ReadHeld(unsigned t)
    {
        SInstruction in;
        in.op = "ADD";
        in.dst.index = m_Random.Below(m_Written);
        // The held temporary is a source only, so its value is still intact for the next read and
        // for Release.
        in.src = {Plain('T', t), RandomSource()};
        Emit(in);
    }

    // KIL of a source with a component below 0 (ARB), or under a condition (version 2).
    void Kill()
    {
        const SSnapshot before = Save();
        SInstruction in;
        in.op = "KIL";
        if (m_Conditions && m_Random.Chance(50) && ConditionSet())
            FlowTest(in);
        else
            in.src.push_back(RandomSource());
        // In the conditional form, an undecided test returns before anything is emitted. The
        // source form cannot be checked ahead, so it is run and undone if a sign was undecided.
        if (in.dst.test >= 0)
        {
            std::vector<int> holds;
            if (!Conditions(in, holds))
                return;
        }
        Emit(in);
        if (AnyInvalid())
        {
            Restore(before);
            return;
        }
        // Discarded invocations stop taking part at once, so later instructions do not change
        // their states.
        for (unsigned v = 0; v < m_Invocations; ++v)
            m_Active[v] = m_Active[v] && !m_States[v].discarded;
    }

    void RandomSwizzleCondition(SDestination& d)
    {
        // Any component may be named, because ConditionSet was checked before the test was chosen.
        const bool identity = m_Random.Chance(50);
        for (unsigned c = 0; c < 4; ++c)
            d.swizzle[c] = identity ? uint8_t(c) : uint8_t(m_Random.Below(4));
    }

    CRandom m_Random;
    SKnobs m_Knobs;
    SProgram m_Program;
    // One state for each invocation, kept level with the code made so far.
    std::vector<SState> m_States;
    // The invocations that reach the point being made; those that left the innermost loop or
    // subroutine body.
    std::vector<bool> m_Active, m_Left;
    std::vector<std::string> m_Subroutines;
    unsigned m_Invocations = 2;
    bool m_Conditions = false, m_Flow = false, m_InSubroutine = false;
    bool m_NoOutputs = false; // the body writes no output (a call after the outputs' last writes)
    bool m_PlainCall = false; // the next call is unconditional
    // Body destinations are drawn below this number, and held temporary h is m_Written + h.
    unsigned m_Written = 0; // the temporaries the body writes; the held ones follow them
    // m_Depth counts open IF and REP blocks together and m_LoopDepth the loops alone; both must be
    // back at 0 before a call can be made. m_Count is measured against the budget m_Size.
    unsigned m_Depth = 0, m_LoopDepth = 0, m_Count = 0, m_Size = 0, m_Labels = 0;
};

} // namespace

// Builds the source text from the same instruction list that Evaluate runs, so both sides see one
// program. The declarations must be complete before this is called.
std::string SProgram::Text() const
{
    std::string t = declarations;
    for (size_t i = 0; i < code.size(); ++i)
        t += InstructionText(*this, code[i], i == mainStart) + "\n";
    return t;
}

// The same seed, stage and knobs give the same program. The planes are added last, since the
// generator keeps them outside the program it returns.
SProgram Generate(uint64_t seed, EStage stage, const SKnobs& knobs)
{
    CGenerator g(seed, stage, knobs);
    SProgram p = g.Run();
    p.planes = g.m_Planes;
    return p;
}

} // namespace randomprogram

// GL's rules of the operations that the aliasing cases run.
#include "tests/integration/support/AliasedOperationRules.h"

#include <algorithm>
#include <cmath>

namespace integrationtest
{

namespace
{

using Vec = SRuleVec;

Vec Log(const Vec& a, const Vec&)
{
    // The sign is dropped first: a.x = -10 gives exponent 3, mantissa 10 / 8 = 1.25 and logarithm
    // about 3.32.
    const float x = std::fabs(a[0]), e = std::floor(std::log2(x));
    return {e, x / std::exp2(e), std::log2(x), 1.0f};
}

Vec Lit(const Vec& a, const Vec&)
{
    const float x = std::max(a[0], 0.0f), y = std::max(a[1], 0.0f);
    const float w = std::min(std::max(a[3], -128.0f), 128.0f);
    // The third component is nonzero only for a positive a.x: a = (2, 3, 0, 2) gives (1, 2, 9, 1).
    return {1.0f, x, a[0] > 0.0f ? std::pow(y, w) : 0.0f, 1.0f};
}

Vec DistanceFirst(const Vec& a, const Vec& b)
{
    return {1.0f, a[1] * b[1], a[2], b[3]};
}

Vec DistanceSecond(const Vec& a, const Vec& b)
{
    // Here T1 is the first operand, so y and z come from b and w from a.
    return {1.0f, b[1] * a[1], b[2], a[3]};
}

Vec Cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0f};
}

Vec CrossSecond(const Vec& a, const Vec& b)
{
    // The operands swap because T0, which is a, is the second source; the result is the negative
    // of Cross(a, b).
    return Cross(b, a);
}

Vec SinCos(const Vec& a, const Vec&)
{
    return {std::cos(a[0]), std::sin(a[0]), 0.0f, 0.0f};
}

// LRP T0, T0, T1, T0: a b + (1 - a) a.
Vec Interpolate(const Vec& a, const Vec& b)
{
    Vec r{};
    for (unsigned k = 0; k < 4; ++k)
    {
        // T0 is both the weight and the last operand: a = 0.25 and b = 8 give 2 + 0.75 * 0.25 =
        // 2.1875.
        r[k] = a[k] * b[k] + (1.0f - a[k]) * a[k];
    }
    return r;
}

} // namespace

Vec ExpRule(const Vec& a, const Vec&)
{
    const float x = a[1];
    // Floor rounds down for negative values too, so the fraction stays at or above 0: -1.5 gives
    // 0.25, 0.5 and about 0.354.
    return {std::exp2(std::floor(x)), x - std::floor(x), std::exp2(x), 1.0f};
}

std::vector<SAliasCase> SharedAliasCases()
{
    return {
        {"EXP", "EXP T0, T0.y", 0xF, ExpRule},
        {"LOG", "LOG T0, T0.x", 0xF, Log},
        {"LIT", "LIT T0, T0", 0xF, Lit},
        {"DST into its first source", "DST T0, T0, T1", 0xF, DistanceFirst},
        {"DST into its second source", "DST T0, T1, T0", 0xF, DistanceSecond},
        {"XPD into its first source", "XPD T0.xyz, T0, T1", 0x7, Cross},
        {"XPD into its second source", "XPD T0.xyz, T1, T0", 0x7, CrossSecond},
        {"SCS", "SCS T0.xy, T0.x", 0x3, SinCos},
        {"LRP", "LRP T0, T0, T1, T0", 0xF, Interpolate},
    };
}

Vec AliasResult(const SAliasCase& c, const Vec& a, const Vec& b)
{
    const Vec r = c.rule(a, b);
    Vec out{};
    for (unsigned k = 0; k < 4; ++k)
    {
        // With SCS's mask 0x3 the result is cosine, sine, a.z, a.w, so the zeros SinCos puts in z
        // and w are never compared.
        out[k] = ((c.mask >> k) & 1u) ? r[k] : a[k];
    }
    return out;
}

} // namespace integrationtest

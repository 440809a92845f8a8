// Numbers of the program text printer: decimals, size/type suffixes, the shortest decimal of a
// double (glr_dtostr), powers of ten and the number reader glr_strtod.
#include <math.h>

#include "Gen6/statistics/ProgramTextFormat.h"

namespace
{

// Writes the digits of value above its last one first, then the last; answers the count.
int32_t handleDigit(char* out, uint32_t value)
{
    // The recursion reaches the leading digit first, so the digits land in reading order without a
    // reversal. For 407 the inner calls write '4' and '0' and answer 2, then '7' goes to out[2]
    // and the answer is 3. Zero still writes one digit.
    int32_t n = 0;
    if (value >= 10)
    {
        n = handleDigit(out, value / 10);
    }
    out[n] = char('0' + value % 10);
    return n + 1;
}

// Types past the five letters give '\0', which the callers test so that no stray terminator gets
// into the text.
char TypeLetter(uint32_t type)
{
    return type < 5 ? "FXIBU"[type] : '\0';
}

// Entry n - 1 holds 10^n; pow_10 handles exponent 0 before it indexes either table.
const double kPowers[32] = {1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
                            1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31, 1e32};
const double kInversePowers[32] = {1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,
                                   1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15, 1e-16,
                                   1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22, 1e-23, 1e-24,
                                   1e-25, 1e-26, 1e-27, 1e-28, 1e-29, 1e-30, 1e-31, 1e-32};

// Past these the power is 0 or infinite for every exponent: a longer exponent reads the same.
constexpr double kExponentLimit = 1000.0;

// The digits first..last-1 as a number, summed from the last digit with a growing power of ten.
// Zero digits add nothing (the power may have overflowed by then).
double DigitRun(const char* first, const char* last)
{
    // An empty run gives 0. Skipping '0' matters for long runs: once power is infinite, 0 x
    // infinity would turn the sum into a NaN.
    double value = 0.0, power = 1.0;
    for (const char* p = last; p != first;)
    {
        --p;
        if (*p != '0')
        {
            value += double(*p - '0') * power;
        }
        power *= 10.0;
    }
    return value;
}

const char* SkipDigits(const char* p)
{
    while (*p >= '0' && *p <= '9')
    {
        ++p;
    }
    return p;
}

// Output cursor of glr_dtostr: every character must fit before end.
struct DecimalOut
{
    // Once a character does not fit, ok stays false, so glr_dtostr can go on writing and check for
    // failure at the end.
    char* p;
    char* end;
    bool ok = true;

    void Put(char c)
    {
        if (p < end)
        {
            *p++ = c;
        }
        else
        {
            ok = false;
        }
    }
    bool Has(ptrdiff_t n) const { return end - p >= n; }
};

// value x 10^-e; in two steps where 10^-e alone would overflow (values far below normal range).
double Scale(double value, int32_t e)
{
    // For 1e-310 the exponent e is -310 and 10^310 is infinite. Multiplying by 1e300 first gives
    // 1e-10, and the remaining 10^10 brings the result to about 1.
    if (-e > 300)
    {
        return value * 1e300 * pow_10(-e - 300);
    }
    return value * pow_10(-e);
}

} // namespace

int32_t ncpy(char* out, int32_t value)
{
    if (value < 0)
    {
        // Negating in unsigned arithmetic keeps the smallest value defined: -2147483648 becomes
        // 2147483648, which has no int32_t form.
        out[0] = '-';
        return 1 + handleDigit(out + 1, 0u - uint32_t(value));
    }
    return handleDigit(out, uint32_t(value));
}

char* glpWriteUnsigned(char* out, uint32_t value)
{
    return out + handleDigit(out, value);
}

char* glpWriteText(char* out, const char* text)
{
    while (*text)
    {
        *out++ = *text++;
    }
    return out;
}

char* glpWriteSizeTypePrecision(char* out, uint32_t size, uint32_t type, uint32_t precision)
{
    *out++ = ':';
    // Sizes are stored less one: size 3, type 0 and precision 1 print ":4F32". Precision 0 and
    // values past the table add no digits.
    out = glpWriteUnsigned(out, size + 1);
    if (const char letter = TypeLetter(type))
    {
        *out++ = letter;
    }
    static const char* const kPrecision[4] = {"", "32", "16", "12"};
    return precision < 4 ? glpWriteText(out, kPrecision[precision]) : out;
}

char* glpWriteSizeType(char* out, uint32_t size, uint32_t columns, uint32_t type)
{
    *out++ = ':';
    out = glpWriteUnsigned(out, size + 1);
    if (columns != 0)
    {
        *out++ = ':';
        out = glpWriteUnsigned(out, columns + 1);
    }
    if (const char letter = TypeLetter(type))
    {
        *out++ = letter;
    }
    return out;
}

char* glpWriteOperandSize(char* out, uint32_t size, uint32_t columns)
{
    if (size == 3 && columns == 0)
    {
        return out;
    }
    *out++ = ':';
    out = glpWriteUnsigned(out, size + 1);
    if (columns != 0)
    {
        *out++ = ':';
        out = glpWriteUnsigned(out, columns + 1);
    }
    return out;
}

// Brings the value to one digit before the point, decides between plain and exponent form, then
// writes digits until the rest is within precision. Precision applies to the scaled value, so it
// is relative to the leading digit. With 1e-6, 150 prints "150.0", 12345 prints "1.2345e4" and 0
// prints "0.0".
char* glr_dtostr(char* out, size_t room, double value, double precision)
{
    // A precision of 20 or more could never end the scaling below.
    if (precision <= 0.0 || precision / 2 >= 10.0)
    {
        precision = 1e-6;
    }
    if (room < 2)
    {
        return nullptr;
    }
    DecimalOut o{out, out + room};
    if (value < 0.0)
    {
        o.Put('-');
        value = -value;
    }
    if (isnan(value) || isinf(value))
    {
        if (!o.Has(3))
        {
            return nullptr;
        }
        o.p = glpWriteText(o.p, isnan(value) ? "nan" : "inf");
    }
    else
    {
        int32_t e = 0;
        double x = value, q = precision;
        // Zero must skip the scaling, since multiplying it by 10 would never bring it up to 1.
        if (value > 0.0)
        {
            if (value < 0.01 || value > 100.0)
            {
                int binary = 0;
                frexp(value, &binary);
                // The binary exponent times log10(2) estimates the decimal one: 150 has binary
                // exponent 8, 8 x 0.30103 rounds to 2, and x becomes 1.5. The loops below correct
                // an estimate that is off.
                e = int32_t(round(binary * 0.3010299956639811));
                q = pow_10(e) * precision;
                x = Scale(value, e);
            }
            // Half the precision is included so that a value about to round up to 10 moves to the
            // next exponent now, instead of printing two digits before the point.
            while (x + precision / 2 >= 10.0)
            {
                x *= 0.1;
                ++e;
                q *= 10.0;
            }
            while (x + precision / 2 < 1.0)
            {
                x *= 10.0;
                --e;
                q *= 0.1;
            }
            // Exponents -3 to 3 print in plain form. The original value comes back, and q, the
            // precision scaled along with the exponent, replaces precision so that the same number
            // of significant digits remains.
            if (e > -4 && e < 4)
            {
                e = 0;
                precision = q;
                x = value;
            }
        }

        // Adding half the precision here lets the digit loops below simply cut off and still
        // round.
        const double t = x + precision / 2;
        double i = floor(t);
        char* const digits = o.p;
        // Takes the whole part's digits from the last to the first, so they are swapped into order
        // afterwards. 150 yields '0', '5', '1'.
        while (i > precision && o.ok)
        {
            i *= 0.1;
            o.Put(char('0' + int(round((i - floor(i)) * 10.0))));
            i = floor(i);
        }
        if (o.p == digits)
        {
            o.Put('0');
        }
        for (char *a = digits, *b = o.p - 1; a < b; ++a, --b)
        {
            const char c = *a;
            *a = *b;
            *b = c;
        }

        double r = t - floor(t);
        if (r > precision)
        {
            o.Put('.');
            // Precision grows tenfold with each digit, in step with the remainder, so the loop
            // ends once what is left is only rounding slack. For 0.5 it stops after the single
            // '5'.
            while (r > precision && o.ok)
            {
                r *= 10.0;
                const double d = floor(r);
                o.Put(char('0' + int(d)));
                r -= d;
                precision *= 10.0;
            }
        }
        else if (e == 0)
        {
            o.Put('.');
            o.Put('0');
        }

        if (e != 0)
        {
            // Room for the mark, a sign and one digit; Put still guards longer exponents.
            if (!o.Has(3))
            {
                return nullptr;
            }
            o.Put('e');
            if (e < 0)
            {
                o.Put('-');
            }
            char text[12];
            const char* const last = glpWriteUnsigned(text, e < 0 ? 0u - uint32_t(e) : uint32_t(e));
            for (const char* c = text; c != last; ++c)
            {
                o.Put(*c);
            }
        }
    }
    // The terminator needs a byte of its own, so text that exactly fills the room also fails.
    if (!o.ok || !o.Has(1))
    {
        return nullptr;
    }
    *o.p = '\0';
    return o.p;
}

double pow_10(int32_t n)
{
    if (n == 0)
    {
        return 1.0;
    }
    double factor = 1.0;
    if (n > 0)
    {
        // Takes out factors of 1e32 until at most 32 is left: 70 becomes 1e64 x 1e6. It stops
        // early once the factor is infinite, and the index below is then held at 32 to stay inside
        // the table.
        for (; n > 32 && !isinf(factor); n -= 32)
        {
            factor *= 1e32;
        }
        return factor * kPowers[(n > 32 ? 32 : n) - 1];
    }
    for (; n < -32 && factor != 0.0; n += 32)
    {
        factor *= 1e-32;
    }
    return factor * kInversePowers[(n < -32 ? 32 : -n) - 1];
}

// Reads an optional sign, digits, a fraction and an exponent. Leading blanks are not skipped, and
// text without a number gives 0 with end at the place where reading stopped.
double glr_strtod(const char* text, const char** end)
{
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }

    double value = 0.0;
    if (*p == 'i')
    {
        value = INFINITY;
        p += p[1] == 'n' ? 2 : 1;
    }
    else if (*p == 'n')
    {
        value = NAN;
        p += p[1] == 'a' ? 2 : 1;
    }
    else
    {
        bool digits = false;
        if (*p != '.' && *p != 'E' && *p != 'e' && *p != '\0')
        {
            const char* const first = p;
            p = SkipDigits(p);
            digits = p != first;
            value = DigitRun(first, p);
        }
        const bool point = *p == '.';
        if (point)
        {
            const char* const first = ++p;
            p = SkipDigits(p);
            double fraction = 0.0;
            // Working from the last digit back needs no separate power: "25" gives 0.5, then (2 +
            // 0.5) x 0.1 = 0.25.
            for (const char* d = p; d != first;)
            {
                --d;
                fraction = (double(*d - '0') + fraction) * 0.1;
            }
            value += fraction;
        }
        // An exponent counts only after digits or a point, so "e5" reads as 0 with nothing
        // consumed.
        if ((point || digits) && (*p == 'E' || *p == 'e'))
        {
            ++p;
            bool negativeExponent = false;
            if (*p == '+' || *p == '-')
            {
                negativeExponent = *p == '-';
                ++p;
            }
            const char* const first = p;
            p = SkipDigits(p);
            double exponent = DigitRun(first, p);
            // The limit also keeps the conversion to int32_t below in range, as a long digit run
            // can give a huge or infinite double.
            if (exponent > kExponentLimit)
            {
                exponent = kExponentLimit;
            }
            // A zero stays zero however large the exponent (not 0 x infinity).
            if (value != 0.0)
            {
                value *= pow_10(int32_t(negativeExponent ? -exponent : exponent));
            }
        }
    }
    // Applied last, so "-0" keeps its sign as negative zero.
    if (negative)
    {
        value = -value;
    }
    if (end)
    {
        *end = p;
    }
    return value;
}

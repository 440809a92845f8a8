// EU interpreter: the ALU instructions, channel by channel, with conditional modifiers writing the
// flags, saturation, the accumulator, and generation 6's math and three-source instructions.
#include "tools/EuInterpreter/EUMachine.h"
#include "tools/EuInterpreter/RoundIncrement.h"

#include "GHAL3D/isa/EUInstructionDecoder.h"

#include <cmath>
#include <cstring>

using namespace G4HDL;

namespace eutest
{

namespace
{
using SValue = CEUMachine::SValue;

// Rounds to single precision on the way in, so F, although a double, holds a value that a 32-bit
// float can represent: Float(0.1) keeps the float nearest to 0.1, not the double.
SValue Float(double f)
{
    SValue v;
    v.IsFloat = true;
    v.F = double(float(f));
    return v;
}

// Integers are held in 64 bits, so a signed -1 and an unsigned 0xFFFFFFFF stay distinct, and the
// sum of two 32-bit values is still exact when the overflow test looks at it.
SValue Int(int64_t i)
{
    SValue v;
    v.I = i;
    return v;
}

// An integer is converted by value, not by bit pattern. Beyond 2^24 the conversion rounds:
// 16777217 becomes 16777216.
float AsFloat(const SValue& v)
{
    return v.IsFloat ? float(v.F) : float(v.I);
}

// The 32-bit pattern that the logic and shift opcodes and lzd work on. A float gives its encoding
// (1.0 gives 0x3F800000), an integer its low 32 bits (-1 gives 0xFFFFFFFF).
uint32_t Bits(const SValue& v)
{
    if (v.IsFloat)
    {
        const float f = float(v.F);
        uint32_t raw;
        std::memcpy(&raw, &f, 4);
        return raw;
    }
    return uint32_t(uint64_t(v.I));
}

// Any other type counts as unsigned here, F included, so callers must look at IsFloat first where
// that matters.
bool IsSigned(unsigned type)
{
    return type == EU_REGISTER_TYPE_D || type == EU_REGISTER_TYPE_W || type == EU_REGISTER_TYPE_B;
}

// Comparison of a with b under a conditional modifier; u is true when either is NaN.
bool Compare(unsigned cond, const SValue& a, const SValue& b, bool& ok)
{
    ok = true;
    // One float operand makes the whole comparison a float one, and the integer side is converted.
    // With a NaN on either side the C++ operators give false for all these tests except NZ, which
    // gives true.
    if (a.IsFloat || b.IsFloat)
    {
        const float x = AsFloat(a), y = AsFloat(b);
        switch (cond)
        {
        case EU_CONDITIONAL_MODIFIER_Z:
            return x == y;
        case EU_CONDITIONAL_MODIFIER_NZ:
            return x != y;
        case EU_CONDITIONAL_MODIFIER_G:
            return x > y;
        case EU_CONDITIONAL_MODIFIER_GE:
            return x >= y;
        case EU_CONDITIONAL_MODIFIER_L:
            return x < y;
        case EU_CONDITIONAL_MODIFIER_LE:
            return x <= y;
        case EU_CONDITIONAL_MODIFIER_U:
            return std::isnan(x) || std::isnan(y);
        default:
            ok = false;
            return false;
        }
    }
    // Both values are 64-bit integers here, so operands of different signedness compare by value:
    // -1 is less than 0xFFFFFFFF. An integer is never NaN, hence the constant result for U.
    switch (cond)
    {
    case EU_CONDITIONAL_MODIFIER_Z:
        return a.I == b.I;
    case EU_CONDITIONAL_MODIFIER_NZ:
        return a.I != b.I;
    case EU_CONDITIONAL_MODIFIER_G:
        return a.I > b.I;
    case EU_CONDITIONAL_MODIFIER_GE:
        return a.I >= b.I;
    case EU_CONDITIONAL_MODIFIER_L:
        return a.I < b.I;
    case EU_CONDITIONAL_MODIFIER_LE:
        return a.I <= b.I;
    case EU_CONDITIONAL_MODIFIER_U:
        return false;
    default:
        ok = false;
        return false;
    }
}

bool AnyFloat(const SValue& a, const SValue& b)
{
    return a.IsFloat || b.IsFloat;
}
} // namespace

// Drops the ok result, so a modifier that Compare does not know reads as false and raises no
// fault. BranchCondition uses this once per enabled channel for the compare-and-branch forms of
// generation 6.
bool CEUMachine::CompareValues(unsigned cond, const SValue& a, const SValue& b)
{
    bool ok;
    return Compare(cond, a, b, ok);
}

// r receives the main result. r2 is set only by CODE8 (the cosine) and by the integer divisions
// (the remainder), and is otherwise left as the caller passed it. Float inputs are not
// range-checked: INV of 0 gives infinity and SQRT of -1 gives NaN.
bool CEUMachine::MathFunction(unsigned function, const SValue& a, const SValue& b, bool signedInt, SValue& r,
                              SValue& r2)
{
    const float x = AsFloat(a), y = AsFloat(b);
    switch (function)
    {
    case EU_MATHBOX_FUNCTION_INV:
        r = Float(1.0f / x);
        return true;
    case EU_MATHBOX_FUNCTION_LOG:
        r = Float(std::log2(x));
        return true;
    case EU_MATHBOX_FUNCTION_EXP:
        r = Float(std::exp2(x));
        return true;
    case EU_MATHBOX_FUNCTION_SQRT:
        r = Float(std::sqrt(x));
        return true;
    case EU_MATHBOX_FUNCTION_RSQ:
        r = Float(1.0f / std::sqrt(x));
        return true;
    case EU_MATHBOX_FUNCTION_SIN:
        r = Float(std::sin(x));
        return true;
    case EU_MATHBOX_FUNCTION_COS:
        r = Float(std::cos(x));
        return true;
    case EU_MATHBOX_FUNCTION_CODE8:
        r = Float(std::sin(x));
        r2 = Float(std::cos(x));
        return true;
    case EU_MATHBOX_FUNCTION_POW:
        r = Float(std::pow(x, y));
        return true;
    case EU_MATHBOX_FUNCTION_INT_DIV_BOTH:
    case EU_MATHBOX_FUNCTION_INT_DIV_QUOTIENT:
    case EU_MATHBOX_FUNCTION_INT_DIV_REMAINDER:
    {
        if (a.IsFloat || b.IsFloat)
        {
            return Fault("integer division of float operands");
        }
        // The low 32 bits are reinterpreted under one signedness for both operands and then
        // widened. 0xFFFFFFFE is -2 when signed and 4294967294 when not. The 64-bit width also
        // keeps -2147483648 / -1 representable.
        const int64_t n = signedInt ? int64_t(int32_t(uint32_t(a.I))) : int64_t(uint32_t(a.I));
        const int64_t d = signedInt ? int64_t(int32_t(uint32_t(b.I))) : int64_t(uint32_t(b.I));
        // Division by zero is undefined behaviour in C++, so it has to become a fault before the
        // quotient is formed.
        if (d == 0)
        {
            return Fault("integer division by zero");
        }
        // C++ truncates toward zero and the remainder takes the sign of the dividend: -7 divided
        // by 2 gives q = -3 and m = -1.
        const int64_t q = n / d, m = n % d;
        r = Int(function == EU_MATHBOX_FUNCTION_INT_DIV_REMAINDER ? m : q);
        r2 = Int(m);
        return true;
    }
    default:
        return Fault("math function " + std::to_string(function) + " is not defined");
    }
}

// Runs in two passes over the channels. The first reads the sources and fills results, flags and
// undefined; the second writes the destination, the accumulator and the flag register. A fault in
// the first pass therefore leaves the destination unwritten, while one in the second can leave
// lower channels already written.
bool CEUMachine::ExecuteAlu(SExec& x)
{
    const SEUInstruction& w = *x.W;
    const unsigned op = x.Opcode;
    if (op == EU_OPCODE_NOP || op == EU_OPCODE_NENOP)
    {
        return true;
    }
    // Must come before the opcode switch, which has no case for mad or lrp and would report them
    // as unknown.
    if (x.Ternary)
    {
        return ExecuteTernary(x);
    }
    // The count decides how many operands are decoded here and whether the channel loop reads
    // source 1 at all.
    unsigned sources;
    switch (op)
    {
    case EU_OPCODE_MOV:
    case EU_OPCODE_NOT:
    case EU_OPCODE_FRC:
    case EU_OPCODE_RNDU:
    case EU_OPCODE_RNDD:
    case EU_OPCODE_RNDE:
    case EU_OPCODE_RNDZ:
    case EU_OPCODE_LZD:
        sources = 1;
        break;
    case EU_OPCODE_SEL:
    case EU_OPCODE_AND:
    case EU_OPCODE_OR:
    case EU_OPCODE_XOR:
    case EU_OPCODE_SHR:
    case EU_OPCODE_SHL:
    case EU_OPCODE_ASR:
    case EU_OPCODE_CMP:
    case EU_OPCODE_CMPN:
    case EU_OPCODE_ADD:
    case EU_OPCODE_MUL:
    case EU_OPCODE_AVG:
    case EU_OPCODE_MAC:
    case EU_OPCODE_MACH:
    case EU_OPCODE_DP4:
    case EU_OPCODE_DPH:
    case EU_OPCODE_DP3:
    case EU_OPCODE_DP2:
    case EU_OPCODE_LINE:
    case EU_OPCODE_PLANE:
        sources = 2;
        break;
    case EU_OPCODE_MIN:
    case EU_OPCODE_MAX:
    case EU_OPCODE_MATH:
        if (!Gen6())
        {
            return Fault("unknown opcode " + std::to_string(op));
        }
        sources = 2;
        break;
    default:
        return Fault("unknown opcode " + std::to_string(op));
    }
    SOperand dst, src[2];
    if (!DecodeDestination(x, dst))
    {
        return false;
    }
    for (unsigned i = 0; i < sources; ++i)
    {
        if (!DecodeSource(x, i, src[i]))
        {
            return false;
        }
    }
    const bool math = op == EU_OPCODE_MATH;
    // math is treated as having no conditional modifier; its function comes from the function
    // control read below. With cond at 0 it never touches a flag register.
    const unsigned cond = math ? 0 : w.Get(EUField::ConditionalModifier);
    const bool saturate = w.Get(EUField::Saturate) != 0;
    const bool sel = op == EU_OPCODE_SEL;
    const bool compare = op == EU_OPCODE_CMP || op == EU_OPCODE_CMPN;
    // The modifier is the comparison itself, so without one there would be nothing to evaluate.
    if (compare && cond == 0)
    {
        return Fault("cmp without a conditional modifier");
    }
    // Overflow (the exact result does not fit the destination type) is modelled for shl and integer
    // add only.
    // Conditional modifier 7 on the rounding opcodes: the value rounded down and the round-increment
    // flag (RoundIncrement.h), which rndd never sets.
    const bool roundIncrement = cond == EU_CONDITIONAL_MODIFIER_R && (op == EU_OPCODE_RNDE || op == EU_OPCODE_RNDU ||
                                                                      op == EU_OPCODE_RNDZ || op == EU_OPCODE_RNDD);
    // Refused before any channel runs, because Compare could only answer false for these. Modifier
    // O does get past this test for shl and add; its flag is then taken from overflowed and not
    // from Compare.
    if (cond > EU_CONDITIONAL_MODIFIER_U || (cond == EU_CONDITIONAL_MODIFIER_R && !roundIncrement) ||
        (cond == EU_CONDITIONAL_MODIFIER_O && op != EU_OPCODE_SHL && op != EU_OPCODE_ADD))
    {
        return Fault("conditional modifier " + std::to_string(cond) + " is not supported");
    }
    // Generation 6 updates the accumulator only when the instruction asks for it; earlier ones do
    // so implicitly for the arithmetic opcodes listed. The last range test relies on the dot
    // product opcodes being numbered consecutively from DP4 to DP2.
    const bool accWrite = Gen6() ? m_pDecoder->GetAccWrControl() == 1
                                 : (op == EU_OPCODE_ADD || op == EU_OPCODE_MUL || op == EU_OPCODE_MAC ||
                                    op == EU_OPCODE_MACH || op == EU_OPCODE_AVG || op == EU_OPCODE_LINE ||
                                    op == EU_OPCODE_PLANE || (op >= EU_OPCODE_DP4 && op <= EU_OPCODE_DP2));
    const unsigned flagReg = m_pDecoder->GetFlagRegisterNumber();
    if (cond != 0 && flagReg > 1)
    {
        return Fault("flag register f1 does not exist on this generation");
    }
    const unsigned mathFunction = math ? unsigned(m_pDecoder->GetFunctionControl_func()) : 0u;
    // One signed source is enough to make integer division and the high half of mach signed.
    const bool signedInt = IsSigned(src[0].Type) || (sources > 1 && IsSigned(src[1].Type));

    // The channels that execute: predication selects instead of disabling for sel.
    const uint32_t executing = (x.Predicated && !sel) ? (x.Enabled & x.PredicateBits) : x.Enabled;
    // All results first: a destination may overlap a source.
    SValue results[32], second[32];
    // Indexed by c, the position within the instruction, like results and second. Entries of
    // channels that do not execute are never read by the second pass.
    bool flags[32] = {};
    bool undefined[32] = {}; // computed from an unwritten byte
    for (unsigned c = 0; c < x.ExecSize; ++c)
    {
        // c selects the operand element, ch the bit in the execution masks and the slot in the
        // accumulator and flag. With a ChannelOffset of 8, element 3 belongs to channel 11.
        const unsigned ch = c + x.ChannelOffset;
        if (((executing >> ch) & 1) == 0)
        {
            continue;
        }
        SValue a, b;
        const bool dot = op == EU_OPCODE_DP4 || op == EU_OPCODE_DPH || op == EU_OPCODE_DP3 || op == EU_OPCODE_DP2 ||
                         op == EU_OPCODE_LINE || op == EU_OPCODE_PLANE;
        // Align16: a channel the write mask leaves out is computed but, without an accumulator
        // write, nothing keeps it (neither the destination nor the flag), so its sources may hold no
        // value. The dot products read whole vectors.
        const bool unused = x.Align16 && !dot && !accWrite && ((dst.WriteMask >> (c % 4)) & 1) == 0;
        // The fault setting is saved, relaxed for an unused channel, and put back below before the
        // result of the read is examined, so that an early return cannot leave the machine in the
        // relaxed state.
        const bool strict = m_FaultOnUnwritten;
        m_FaultOnUnwritten = strict && !unused;
        m_DeferUnwritten = m_PropagateUndefined;
        // Cleared for each channel, since undefined[c] takes it over after the reads and a stale
        // value would mark a channel whose sources were fully written.
        m_ReadUnwritten = false;
        // The dot, line and plane cases skip source 1 here, because they fetch their own elements
        // inside the switch with the normal fault setting in force again.
        const bool read = ReadSource(x, src[0], c, a) && (sources == 1 || dot || ReadSource(x, src[1], c, b));
        m_DeferUnwritten = false;
        m_FaultOnUnwritten = strict;
        undefined[c] = m_ReadUnwritten;
        if (!read)
        {
            return false;
        }
        SValue r;
        bool compared = false;
        bool overflowed = false;
        switch (op)
        {
        case EU_OPCODE_MOV:
            r = a;
            break;
        case EU_OPCODE_SEL:
            // A predicate takes precedence over a conditional modifier: its bit picks the source
            // and no comparison is made. This is also why executing ignores the predicate for sel;
            // a channel with a clear bit still has to receive b.
            if (x.Predicated)
            {
                r = ((x.PredicateBits >> ch) & 1) ? a : b;
            }
            else if (cond != 0)
            {
                // The comparison picks the operand, which makes GE a maximum and L a minimum: for
                // a = 2 and b = 5, L yields 2 and GE yields 5. No flag is written for sel.
                bool ok;
                r = Compare(cond, a, b, ok) ? a : b;
            }
            else
            {
                r = a;
            }
            break;
        case EU_OPCODE_NOT:
            // The mask keeps the result to 32 bits and non-negative: not 0 gives 0xFFFFFFFF, where
            // the 64-bit complement would be -1.
            r = Int(int64_t(~uint64_t(Bits(a)) & 0xFFFFFFFFu));
            break;
        case EU_OPCODE_AND:
            r = Int(int64_t(Bits(a) & Bits(b)));
            break;
        case EU_OPCODE_OR:
            r = Int(int64_t(Bits(a) | Bits(b)));
            break;
        case EU_OPCODE_XOR:
            r = Int(int64_t(Bits(a) ^ Bits(b)));
            break;
        case EU_OPCODE_SHR:
            // Only the low five bits of the count are used, so a shift by 33 moves by 1, and the
            // C++ shift never reaches the width of its operand, which would be undefined. Zeros
            // enter from the left.
            r = Int(int64_t(uint32_t(Bits(a) >> (Bits(b) & 31))));
            break;
        case EU_OPCODE_SHL:
        {
            r = Int(int64_t(uint32_t(Bits(a) << (Bits(b) & 31))));
            // The same shift in 64 bits keeps the bits that r has lost. For a UD destination,
            // 0x80000000 shifted by 1 gives r = 0 but exact = 0x100000000, which is above
            // 0xFFFFFFFF and sets overflowed.
            const uint64_t exact = uint64_t(Bits(a)) << (Bits(b) & 31);
            overflowed = IsSigned(dst.Type) ? int64_t(int32_t(uint32_t(exact))) != int64_t(exact)
                                            : exact > 0xFFFFFFFFull;
            break;
        }
        case EU_OPCODE_ASR:
            // The cast to a signed 32-bit value makes the shift copy the sign bit: -8 shifted
            // right by 1 gives -4, where shr would give 0x7FFFFFFC.
            r = Int(int64_t(int32_t(Bits(a)) >> (Bits(b) & 31)));
            break;
        case EU_OPCODE_CMP:
        case EU_OPCODE_CMPN:
        {
            bool ok;
            bool t;
            if (op == EU_OPCODE_CMPN && AnyFloat(a, b) && (std::isnan(AsFloat(a)) || std::isnan(AsFloat(b))))
            {
                // A NaN operand loses: the comparison favours the other one.
                t = std::isnan(AsFloat(b));
            }
            else
            {
                t = Compare(cond, a, b, ok);
            }
            // The flag is settled here, and compared stops the generic code after the switch from
            // deriving it again from the written mask, which would test -1 or 0 against zero
            // instead of a against b.
            flags[c] = t;
            compared = true;
            r = Int(t ? -1 : 0);
            if (dst.Type == EU_REGISTER_TYPE_F)
            {
                r = Int(t ? 0xFFFFFFFFll : 0); // all bits of the element set
            }
            break;
        }
        case EU_OPCODE_ADD:
            if (AnyFloat(a, b) && cond == EU_CONDITIONAL_MODIFIER_O)
            {
                return Fault("overflow of a float add is not modelled");
            }
            r = AnyFloat(a, b) ? Float(AsFloat(a) + AsFloat(b)) : Int(a.I + b.I);
            if (!AnyFloat(a, b))
            {
                // The 64-bit sum is exact, so overflow shows as a change of value when it is cut
                // to 32 bits. For a D destination, 0x7FFFFFFF + 1 is 2147483648, which comes back
                // from the cut as -2147483648 and sets overflowed.
                const int64_t exact = a.I + b.I;
                overflowed = IsSigned(dst.Type) ? int64_t(int32_t(uint32_t(exact))) != exact
                                                : exact < 0 || exact > int64_t(0xFFFFFFFF);
            }
            break;
        case EU_OPCODE_MUL:
            // Multiplying as unsigned makes a product that exceeds 64 bits wrap, where signed
            // overflow would be undefined. The low bits are the same for both signednesses.
            r = AnyFloat(a, b) ? Float(AsFloat(a) * AsFloat(b)) : Int(int64_t(uint64_t(a.I) * uint64_t(b.I)));
            break;
        case EU_OPCODE_MIN:
        case EU_OPCODE_MAX:
        {
            bool ok;
            const bool less = Compare(EU_CONDITIONAL_MODIFIER_L, a, b, ok);
            // For a = 2 and b = 5, less is true: min finds true == true and takes a, max finds
            // false == true and takes b.
            r = (op == EU_OPCODE_MIN) == less ? a : b;
            break;
        }
        case EU_OPCODE_AVG:
            if (AnyFloat(a, b))
            {
                return Fault("avg of float operands");
            }
            // The added 1 rounds a half upwards, toward positive infinity: 3 and 4 average to 4,
            // -3 and -4 to -3.
            r = Int((a.I + b.I + 1) >> 1);
            break;
        case EU_OPCODE_MAC:
        {
            const SValue acc = m_Acc[ch % EU_ACCUMULATOR_CHANNELS];
            // The accumulator is a third source that ReadSource does not see, so its own undefined
            // mark has to be merged in by hand.
            undefined[c] = undefined[c] || m_AccUndefined[ch % EU_ACCUMULATOR_CHANNELS];
            // The kind of a and b decides the arithmetic, and the accumulator is converted to
            // match: a float held there is truncated for an integer mac. The unsigned arithmetic
            // lets the sum wrap without undefined behaviour.
            r = AnyFloat(a, b) ? Float(AsFloat(acc) + AsFloat(a) * AsFloat(b))
                               : Int(int64_t(uint64_t(acc.IsFloat ? int64_t(acc.F) : acc.I) + uint64_t(a.I) * uint64_t(b.I)));
            break;
        }
        case EU_OPCODE_MACH:
        {
            if (AnyFloat(a, b))
            {
                return Fault("mach of float operands");
            }
            // Full 64-bit product into the accumulator, its high half into the destination.
            const uint64_t product = uint64_t(a.I) * uint64_t(b.I);
            second[c] = Int(int64_t(product));
            // For 0x10000 times 0x10000 the product is 0x100000000, so the destination gets 1. In
            // the signed case the high half is sign-extended again: -1 times 1 gives -1, not
            // 0xFFFFFFFF.
            r = signedInt ? Int(int64_t(int32_t(uint32_t((a.I * b.I) >> 32)))) : Int(int64_t(product >> 32));
            break;
        }
        case EU_OPCODE_FRC:
            // Subtracting the floor keeps the fraction non-negative for finite negative inputs
            // too: 2.75 gives 0.75 and -0.25 also gives 0.75.
            r = Float(AsFloat(a) - std::floor(AsFloat(a)));
            break;
        case EU_OPCODE_RNDU:
            if (roundIncrement)
            {
                const testsupport::SRoundIncrement round =
                    testsupport::RoundWithIncrement(testsupport::ERoundMode::Up, AsFloat(a));
                r = Float(round.candidate);
                // The increment flag comes from the rounding and not from a comparison with zero,
                // so compared has to keep the generic flag code from replacing it.
                flags[c] = round.increment;
                compared = true;
                break;
            }
            r = Float(std::ceil(AsFloat(a)));
            break;
        case EU_OPCODE_RNDD:
        case EU_OPCODE_RNDE:
        case EU_OPCODE_RNDZ:
        {
            const testsupport::ERoundMode mode = op == EU_OPCODE_RNDE   ? testsupport::ERoundMode::NearestEven
                                                 : op == EU_OPCODE_RNDZ ? testsupport::ERoundMode::TowardZero
                                                                        : testsupport::ERoundMode::Down;
            if (roundIncrement)
            {
                const testsupport::SRoundIncrement round = testsupport::RoundWithIncrement(mode, AsFloat(a));
                r = Float(round.candidate);
                flags[c] = round.increment;
                compared = true;
                break;
            }
            r = Float(testsupport::RoundByMode(mode, AsFloat(a)));
            break;
        }
        case EU_OPCODE_LZD:
        {
            // Shifts left until the top bit is set, counting the steps. 0x00010000 gives 15 and 1
            // gives 31; the bound on n ends the loop for 0, which gives 32.
            uint32_t v = Bits(a);
            int64_t n = 0;
            while (n < 32 && (v & 0x80000000u) == 0)
            {
                v <<= 1;
                ++n;
            }
            r = Int(n);
            break;
        }
        case EU_OPCODE_DP4:
        case EU_OPCODE_DPH:
        case EU_OPCODE_DP3:
        case EU_OPCODE_DP2:
        {
            const unsigned n = op == EU_OPCODE_DP4 ? 4 : (op == EU_OPCODE_DP2 ? 2 : 3);
            // Rounds the channel down to its group of four: channel 6 reads elements 4 to 7. Every
            // executing channel of a group thus computes the same sum, and the write mask decides
            // which of them keep it.
            const unsigned group = c & ~3u;
            float sum = 0.0f;
            for (unsigned k = 0; k < n; ++k)
            {
                SValue p, q;
                if (!ReadSource(x, src[0], group + k, p) || !ReadSource(x, src[1], group + k, q))
                {
                    return false;
                }
                sum += AsFloat(p) * AsFloat(q);
            }
            // dph treats the fourth component of source 0 as 1, so after the three products only
            // the fourth element of source 1 is added.
            if (op == EU_OPCODE_DPH)
            {
                SValue q;
                if (!ReadSource(x, src[1], group + 3, q))
                {
                    return false;
                }
                sum += AsFloat(q);
            }
            r = Float(sum);
            break;
        }
        case EU_OPCODE_LINE:
        case EU_OPCODE_PLANE:
        {
            // Source 0 is the scalar coefficients at its first element; source 1 the per-channel input:
            // for plane, u and then v in the following register, per group of eight channels (sixteen
            // channels read u0-7, v0-7, u8-15, v8-15).
            uint32_t raw[4];
            // The coefficients are read at fixed byte offsets from the start of source 0, not
            // through ReadSource, so they do not move with the channel and each channel uses the
            // same set.
            for (unsigned k = 0; k < 4; ++k)
            {
                if (!ReadRaw(src[0].File, src[0].Byte + 4 * k, 4, raw[k]))
                {
                    return false;
                }
            }
            const float p0 = AsFloat(FromRaw(raw[0], EU_REGISTER_TYPE_F));
            const float p1 = AsFloat(FromRaw(raw[1], EU_REGISTER_TYPE_F));
            const float p3 = AsFloat(FromRaw(raw[3], EU_REGISTER_TYPE_F));
            SOperand uOp = src[1];
            if (op == EU_OPCODE_PLANE && x.ExecSize > 8 && c >= 8)
            {
                // ReadSource still adds the offset of channel c. With consecutive floats, channel
                // 8 is 32 bytes in, and these 32 more put its u at byte 64 and its v at byte 96.
                uOp.Byte += 32; // past the v register of channels 0-7
            }
            SValue u;
            if (!ReadSource(x, uOp, c, u))
            {
                return false;
            }
            if (op == EU_OPCODE_LINE)
            {
                r = Float(p0 * AsFloat(u) + p3);
            }
            else
            {
                SOperand vOp = uOp;
                vOp.Byte += 32;
                SValue v;
                if (!ReadSource(x, vOp, c, v))
                {
                    return false;
                }
                // With p0 = 2, p1 = 3, p3 = 1, u = 4 and v = 5 the result is 8 + 15 + 1 = 24.
                r = Float(p0 * AsFloat(u) + p1 * AsFloat(v) + p3);
            }
            break;
        }
        case EU_OPCODE_MATH:
        {
            SValue r2;
            if (!MathFunction(mathFunction, a, b, signedInt, r, r2))
            {
                return false;
            }
            break;
        }
        default:
            return Fault("unknown opcode " + std::to_string(op));
        }
        // cmp and the round-increment forms have set their flag already, and the modifier of sel
        // only chooses an operand, so these are left out.
        if (!compared && cond != 0 && !sel)
        {
            // The flag reflects the value as written.
            const SValue written = FromRaw(ToRaw(r, dst.Type, saturate), dst.Type);
            bool ok;
            flags[c] = Compare(cond, written, written.IsFloat ? Float(0) : Int(0), ok);
            if (cond == EU_CONDITIONAL_MODIFIER_U)
            {
                flags[c] = written.IsFloat && std::isnan(written.F);
            }
            if (cond == EU_CONDITIONAL_MODIFIER_O)
            {
                // Replaces the false that Compare returned for O, a modifier it has no case for.
                flags[c] = overflowed;
            }
        }
        results[c] = r;
    }
    for (unsigned c = 0; c < x.ExecSize; ++c)
    {
        const unsigned ch = c + x.ChannelOffset;
        if (((executing >> ch) & 1) == 0)
        {
            continue;
        }
        // Align16: the destination's write mask gates the flag as it gates the destination (a null
        // destination included).
        const bool masked = x.Align16 && ((dst.WriteMask >> (c % 4)) & 1) == 0;
        // A destination outside the architecture registers is given the null kind, which exempts
        // it from the fault below: an undefined result may go to a register file, where
        // m_WriteUndefined marks it.
        const unsigned dstKind = dst.File == EU_REGISTER_FILE_ARF ? dst.Arf >> 4 : EU_ARCHITECTURE_REGISTER_NULL;
        // rndd's round-increment flag is clear whatever the value (RoundIncrement.h): it keeps
        // nothing of an unwritten source.
        const bool flagKept = cond != 0 && !(sel && !compare) && !masked && !(roundIncrement && op == EU_OPCODE_RNDD);
        // An undefined mark can be carried by the register files and the accumulator. A flag bit
        // or another architecture register has no place for one, so keeping such a result there is
        // a fault.
        if (undefined[c] && (flagKept ||
                             (!masked && dstKind != EU_ARCHITECTURE_REGISTER_NULL &&
                              dstKind != EU_ARCHITECTURE_REGISTER_ACCUMULATOR)))
        {
            return Fault("channel " + std::to_string(ch) + " computes from an unwritten register and keeps it " +
                         "outside the register files");
        }
        // Tells WriteDestination that this value is undefined. It is cleared before the return
        // value is tested, so a failed write cannot leave it set for a later one.
        m_WriteUndefined = undefined[c];
        const bool wrote = WriteDestination(x, dst, c, results[c], saturate);
        m_WriteUndefined = false;
        if (!wrote)
        {
            return false;
        }
        // When the accumulator is itself the destination, WriteDestination has just stored the
        // value, and the implicit update would overwrite it.
        if (accWrite && !(dst.File == EU_REGISTER_FILE_ARF && (dst.Arf >> 4) == EU_ARCHITECTURE_REGISTER_ACCUMULATOR))
        {
            // mach keeps the full product in the accumulator while the destination has only the
            // high half: for 0x10000 times 0x10000 that is 0x100000000 against 1.
            m_Acc[ch % EU_ACCUMULATOR_CHANNELS] = op == EU_OPCODE_MACH ? second[c] : results[c];
            m_AccUndefined[ch % EU_ACCUMULATOR_CHANNELS] = undefined[c];
        }
        if (cond != 0 && !(sel && !compare) && !masked)
        {
            // Only this channel's bit changes, so channels that did not execute or are masked keep
            // their earlier flag.
            const uint16_t bit = uint16_t(1u << (ch & 15));
            m_Flag[flagReg] = flags[c] ? uint16_t(m_Flag[flagReg] | bit) : uint16_t(m_Flag[flagReg] & ~bit);
        }
    }
    return true;
}

// mad (src0 + src1 x src2) and lrp (src0 x src1 + (1 - src0) x src2), Align16 over float registers.
bool CEUMachine::ExecuteTernary(SExec& x)
{
    const unsigned op = x.Opcode;
    if (op != EU_OPCODE_MAD && op != EU_OPCODE_LRP)
    {
        return Fault("unknown three-source opcode " + std::to_string(op));
    }
    const SEUInstruction& w = *x.W;
    // The operands below are all given type F, so any other encoded type has to be refused first.
    if (w.Get(EUField::Ternary::SrcType) != 0 || w.Get(EUField::Ternary::DstType) != 0)
    {
        return Fault("three-source types other than F are not supported");
    }
    const GHAL3D::CGen4EUInstructionDecoder& d = *m_pDecoder;
    SOperand dst;
    dst.File = d.GetTernaryDstRegisterFile();
    dst.Type = EU_REGISTER_TYPE_F;
    // Registers are 32 bytes and subregisters are counted in floats: register 5, subregister 2
    // starts at byte 168.
    dst.Byte = d.GetTernaryDstRegisterNumber() * 32 + d.GetTernaryDstSubRegisterNumber() * 4;
    dst.HorzStride = 1;
    dst.WriteMask = (d.GetTernaryDstChannelWriteMaskX() ? 1 : 0) | (d.GetTernaryDstChannelWriteMaskY() ? 2 : 0) |
                    (d.GetTernaryDstChannelWriteMaskZ() ? 4 : 0) | (d.GetTernaryDstChannelWriteMaskW() ? 8 : 0);
    SOperand src[3];
    for (unsigned i = 0; i < 3; ++i)
    {
        src[i].File = EU_REGISTER_FILE_GRF;
        src[i].Type = EU_REGISTER_TYPE_F;
        src[i].Byte = d.GetTernarySrcRegisterNumber(i) * 32 + d.GetTernarySrcSubRegisterNumber(i) * 4;
        src[i].Negate = d.GetTernarySrcModifierNegate(i);
        src[i].Abs = d.GetTernarySrcModifierAbsolute(i);
        const bool scalar = d.GetTernarySrcMathboxDataType(i) == EU_MATHBOX_DATA_TYPE_SCALAR;
        // A scalar source has no vertical stride and repeats its first swizzle in all four places,
        // so each channel reads the same float. Otherwise the region steps by groups of four with
        // its own swizzles.
        src[i].VertStride = scalar ? 0 : 4;
        src[i].Swizzle[0] = d.GetTernarySrcChannelSelectX(i);
        src[i].Swizzle[1] = scalar ? src[i].Swizzle[0] : d.GetTernarySrcChannelSelectY(i);
        src[i].Swizzle[2] = scalar ? src[i].Swizzle[0] : d.GetTernarySrcChannelSelectZ(i);
        src[i].Swizzle[3] = scalar ? src[i].Swizzle[0] : d.GetTernarySrcChannelSelectW(i);
    }
    // Has to be set before the first read: the operands built above describe themselves by
    // swizzles and a write mask, which are Align16 notions.
    x.Align16 = true;
    const bool saturate = w.Get(EUField::Saturate) != 0;
    const uint32_t executing = x.Predicated ? (x.Enabled & x.PredicateBits) : x.Enabled;
    SValue results[32];
    bool undefined[32] = {}; // computed from an unwritten byte
    for (unsigned c = 0; c < x.ExecSize; ++c)
    {
        if (((executing >> (c + x.ChannelOffset)) & 1) == 0)
        {
            continue;
        }
        // As for two sources: a channel the write mask leaves out is computed but nothing keeps it,
        // so its sources may hold no value; read values computed from an unwritten byte stay
        // undefined where they land.
        const bool unused = ((dst.WriteMask >> (c % 4)) & 1) == 0;
        const bool strict = m_FaultOnUnwritten;
        // Saved and restored around the reads as in ExecuteAlu, so a failed read returns with the
        // machine's own setting in place.
        m_FaultOnUnwritten = strict && !unused;
        m_DeferUnwritten = m_PropagateUndefined;
        m_ReadUnwritten = false;
        SValue s[3];
        bool read = true;
        for (unsigned i = 0; i < 3 && read; ++i)
        {
            read = ReadSource(x, src[i], c, s[i]);
        }
        m_DeferUnwritten = false;
        m_FaultOnUnwritten = strict;
        undefined[c] = m_ReadUnwritten;
        if (!read)
        {
            return false;
        }
        const float a = AsFloat(s[0]), b = AsFloat(s[1]), e = AsFloat(s[2]);
        // In mad source 0 is the addend: 1, 2 and 3 give 7. In lrp source 0 is the weight of
        // source 1: 0.25, 8 and 4 give 2 + 3 = 5.
        results[c] = op == EU_OPCODE_MAD ? Float(a + b * e) : Float(a * b + (1.0f - a) * e);
    }
    // Writing waits until every channel has been computed, so a destination that overlaps a source
    // cannot feed a new value into a later channel.
    for (unsigned c = 0; c < x.ExecSize; ++c)
    {
        if (((executing >> (c + x.ChannelOffset)) & 1) == 0)
        {
            continue;
        }
        m_WriteUndefined = undefined[c];
        const bool wrote = WriteDestination(x, dst, c, results[c], saturate);
        m_WriteUndefined = false;
        if (!wrote)
        {
            return false;
        }
    }
    if (w.Get(EUField::ConditionalModifier) != 0)
    {
        return Fault("conditional modifiers on three-source instructions are not supported");
    }
    return true;
}

} // namespace eutest

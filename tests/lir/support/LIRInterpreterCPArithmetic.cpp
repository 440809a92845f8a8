// The channel-parallel arithmetic of the LIR interpreter, operation by operation.
#include "tests/lir/support/LIRInterpreterCPArithmetic.h"


#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"
#include "tests/lir/support/LIRInterpreterCSArithmetic.h"
#include "tests/lir/support/LIRInterpreterFlow.h"
#include "tools/EuInterpreter/RoundIncrement.h"

#include <cmath>
#include <cstring>
#include <functional>

using namespace GHAL3D;

namespace lirtest
{
namespace
{

// Evaluates one channel-parallel ALU or comparison instruction on four-component registers, for
// one channel at a time as the machine interface presents it. ExecuteCPArithmetic picks the
// instruction class, wraps the instruction and machine in a CRun, and builds results in three
// stages: operands are read with swizzle and modifiers, a lambda runs per component on raw 32-bit
// words, and the words go back through the machine's merge. Nothing is kept between calls;
// register state belongs to the machine. Operands must be read before the first write, since a
// destination may be the same register as a source. A false return leaves the machine untouched.
constexpr uint32_t kF = G4HDL::EU_REGISTER_TYPE_F;
constexpr uint32_t kD = G4HDL::EU_REGISTER_TYPE_D;
constexpr uint32_t kUD = G4HDL::EU_REGISTER_TYPE_UD;

// Registers hold raw 32-bit words, so floats are reinterpreted bit for bit: 0x3F800000 becomes
// 1.0f. Going through memcpy avoids the undefined behaviour of a pointer cast.
float AsFloat(uint32_t v)
{
    float f = 0;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

uint32_t AsWord(float f)
{
    uint32_t v = 0;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

// Ties one instruction to the machine for the length of a single execution. It holds references
// only, so both must outlive it. Its readers give whole four-word operands, Each combines them,
// and Write or WriteFlag stores the result.
class CRun
{
public:
    CRun(const CGen4LIRInstruction& i, ICPArithmeticMachine& m) : m_I(i), m_M(m) {}

    // Register source n (a plain source index) as the operation's type reads it.
    CLIRWords Source(unsigned int n, uint32_t type)
    {
        CLIRWords out{};
        // Two numberings are in play: n counts register sources and indexes the modifiers, the
        // immediate bits and the immediates, while k is the operand position with flag sources
        // counted in and indexes sizes and swizzles. Mixing them up reads the wrong entry as soon
        // as a flag source is present.
        const unsigned int k = m_I.RegSource(n);
        // The size test comes first because the bit set may be shorter than n; a source past its
        // end counts as a register source.
        if (m_I.m_ImmediateSources.GetSize() > n && m_I.m_ImmediateSources.Test(n))
        {
            if (n >= m_I.m_ImmediateCount)
            {
                m_M.FailRun("an immediate source without its immediate");
            }
            // An immediate has no swizzle: the same modified word fills all four components and is
            // always defined.
            out.fill({ModifiedWord(m_I.m_pImmediates[n], type, m_I.GetSourceNegate(n), m_I.GetSourceAbsolute(n)), true});
            return out;
        }
        if (m_I.m_pSourceSize[k] == 0)
        {
            m_M.FailRun("a source without registers");
        }
        // Replication would need another channel's components or a different register layout,
        // which this reader does not model, so the run stops instead of giving a wrong value.
        if (m_I.m_pReplicateVector[n] != 0 || m_I.m_pReplicateScalar[n] != 0)
        {
            m_M.FailRun("replicated sources are not run by the channel-parallel arithmetic");
        }
        const CLIRWords raw = m_M.ReadOperand(m_I, k, 0);
        for (unsigned int c = 0; c < 4; ++c)
        {
            // The swizzle packs two bits per result component, x lowest. With 0xE4, component 2
            // reads (0xE4 >> 4) & 3 = 2, so every component reads itself; with 0x00 all four read
            // x.
            const SLIRWord w = raw[(m_I.m_pSwizzle[k] >> (2 * c)) & 3u];
            // Modifiers change the value only; whether the word is defined passes through from the
            // swizzled component.
            out[c] = {ModifiedWord(w.value, type, m_I.GetSourceNegate(n), m_I.GetSourceAbsolute(n)), w.defined};
        }
        return out;
    }
    // Reads an immediate by its own index as an extra operand, with no modifiers applied, unlike
    // an immediate that stands in a source position.
    CLIRWords Immediate(unsigned int index)
    {
        if (index >= m_I.m_ImmediateCount)
        {
            m_M.FailRun("an immediate operand the instruction does not have");
        }
        CLIRWords out;
        out.fill({m_I.m_pImmediates[index], true});
        return out;
    }
    // Gives the select condition as 0 or 1 per component, with the predicate inverse already
    // applied, so callers must not invert again. A set bit under the inverse comes out as 0.
    CLIRWords Flag()
    {
        if (m_I.m_FlagSourceCount == 0)
        {
            m_M.FailRun("a select without its flag");
        }
        // Flag sources come first among the operands, so operand 0 is the flag and swizzle 0
        // belongs to it.
        const CLIRWords raw = m_M.ReadOperand(m_I, 0, 0);
        CLIRWords out;
        for (unsigned int c = 0; c < 4; ++c)
        {
            const SLIRWord bit = raw[(m_I.m_pSwizzle[0] >> (2 * c)) & 3u];
            out[c] = {(bit.value != 0) != m_I.GetPredicateInverse() ? 1u : 0u, bit.defined};
        }
        return out;
    }
    // Applies `op` channel by channel; F results saturate when destination d saturates.
    CLIRWords Each(const std::vector<CLIRWords>& in, const std::function<uint32_t(const uint32_t*)>& op,
                   bool floatResult, unsigned int d)
    {
        CLIRWords out;
        for (unsigned int c = 0; c < 4; ++c)
        {
            // Room for four operands, which is the limit on the size of `in`; the largest
            // operations here pass three.
            uint32_t args[4] = {};
            bool defined = true;
            for (size_t k = 0; k < in.size(); ++k)
            {
                args[k] = in[k][c].value;
                defined = defined && in[k][c].defined;
            }
            // The operation runs only on fully defined inputs. This matters beyond the value: a
            // division whose divisor is undefined gives an undefined word here and never reaches
            // the zero-divisor failure.
            uint32_t v = defined ? op(args) : 0;
            if (defined && floatResult && m_I.GetDestinationSaturate(d))
            {
                const float f = AsFloat(v);
                // The comparison is written as !(f > 0) so that a NaN, for which each ordered
                // comparison is false, lands on 0 together with negatives and negative zero. For
                // example 1.5 gives 1, -2 gives 0 and NaN gives 0.
                v = AsWord(!(f > 0.0f) ? 0.0f : f > 1.0f ? 1.0f : f);
            }
            out[c] = {v, defined};
        }
        return out;
    }
    // The words into every register of register destination j.
    void Write(unsigned int j, const CLIRWords& words)
    {
        // j counts register destinations; RegDest turns it into the operand position that also
        // counts flag destinations. A destination of several registers receives the same words in
        // each of them.
        const unsigned int d = m_I.RegDest(j);
        for (unsigned int r = 0; r < m_I.m_pDestSize[d]; ++r)
        {
            m_M.MergeResult(m_I, d, r, words);
        }
    }
    // The flag destination sits at position 0, before the register destinations, so this must be
    // used only for instructions that have one.
    void WriteFlag(const CLIRWords& words) { m_M.MergeResult(m_I, 0, 0, words); }
    bool Saturated(unsigned int j) const { return m_I.GetDestinationSaturate(j); }

    const CGen4LIRInstruction& m_I;
    ICPArithmeticMachine& m_M;
};

uint32_t Float1(float (*f)(float), uint32_t a)
{
    return AsWord(f(AsFloat(a)));
}

// The forms of render core 8 that differ from the earlier ones, as the EU defines them: native
// roundings (the rounded value, no flag), native divisions (source 0 / source 1), minimum and maximum
// as SEL with L or GE (source 0 where the compare holds, else source 1) and LRP a b + (1 - a) c.
bool RunGen6Forms(CRun& run, GEN4_CPIL_OPCODE op, ICPArithmeticMachine& m)
{
    switch (op)
    {
    case GEN4_CPIL_RNDD:
    case GEN4_CPIL_RNDE:
    case GEN4_CPIL_RNDZ:
    case GEN4_CPIL_RNDU:
    {
        // Round-down also falls into the last branch here, but its mode is not used: the lambda
        // below takes std::floor for that opcode.
        const testsupport::ERoundMode mode = op == GEN4_CPIL_RNDE   ? testsupport::ERoundMode::NearestEven
                                             : op == GEN4_CPIL_RNDU ? testsupport::ERoundMode::Up
                                                                    : testsupport::ERoundMode::TowardZero;
        run.Write(0, run.Each({run.Source(0, kF)}, [&](const uint32_t* a) {
            return op == GEN4_CPIL_RNDD ? Float1(std::floor, a[0]) : AsWord(testsupport::RoundByMode(mode, AsFloat(a[0])));
        }, true, 0));
        return true;
    }
    case GEN4_CPIL_IDIV:
    case GEN4_CPIL_IMOD:
    case GEN4_CPIL_UDIV:
    case GEN4_CPIL_UMOD:
    {
        const bool sign = op == GEN4_CPIL_IDIV || op == GEN4_CPIL_IMOD;
        const bool quotient = op == GEN4_CPIL_IDIV || op == GEN4_CPIL_UDIV;
        const uint32_t type = sign ? kD : kUD;
        run.Write(0, run.Each({run.Source(0, type), run.Source(1, type)}, [&](const uint32_t* a) -> uint32_t {
            const uint32_t dividend = a[0], divisor = a[1];
            // Both cases are undefined in C++ as well: INT32_MIN / -1 would be 2147483648, which
            // does not fit. FailRun does not return, so the divisions below are reached only with
            // valid operands.
            if (divisor == 0 || (sign && int32_t(divisor) == -1 && int32_t(dividend) == INT32_MIN))
            {
                m.FailRun("an integer division without a defined result, opcode " + std::to_string(op));
            }
            if (sign)
            {
                // C++ division truncates toward zero and the remainder takes the dividend's sign:
                // -7 and 2 give quotient -3 and remainder -1.
                return quotient ? uint32_t(int32_t(dividend) / int32_t(divisor))
                                : uint32_t(int32_t(dividend) % int32_t(divisor));
            }
            return quotient ? dividend / divisor : dividend % divisor;
        }, false, 0));
        return true;
    }
    case GEN4_CPIL_FMAX:
    case GEN4_CPIL_IMAX:
    case GEN4_CPIL_UMAX:
    case GEN4_CPIL_FMIN:
    case GEN4_CPIL_IMIN:
    case GEN4_CPIL_UMIN:
    {
        // Relies on the opcode order: within this group the three maximum opcodes must be numbered
        // up to UMAX and the three minimum ones above it.
        const bool maximum = op <= GEN4_CPIL_UMAX;
        const uint32_t type = op == GEN4_CPIL_FMAX || op == GEN4_CPIL_FMIN   ? kF
                              : op == GEN4_CPIL_IMAX || op == GEN4_CPIL_IMIN ? kD
                                                                             : kUD;
        run.Write(0, run.Each({run.Source(0, type), run.Source(1, type)}, [&](const uint32_t* a) {
            bool holds = false;
            if (type == kF)
            {
                // If either operand is a NaN the compare is false and source 1 is taken, whichever
                // of the two holds the NaN. On equal operands maximum takes source 0 and minimum
                // source 1, which shows only for zeros of different sign.
                holds = maximum ? AsFloat(a[0]) >= AsFloat(a[1]) : AsFloat(a[0]) < AsFloat(a[1]);
            }
            else if (type == kD)
            {
                holds = maximum ? int32_t(a[0]) >= int32_t(a[1]) : int32_t(a[0]) < int32_t(a[1]);
            }
            else
            {
                holds = maximum ? a[0] >= a[1] : a[0] < a[1];
            }
            return holds ? a[0] : a[1];
        }, type == kF, 0));
        return true;
    }
    case GEN4_CPIL_FLRP:
        run.Write(0, run.Each({run.Source(0, kF), run.Source(1, kF), run.Source(2, kF)}, [](const uint32_t* a) {
            const float x = AsFloat(a[0]);
            // With x = 0.25, b = 8 and c = 4 this gives 2 + 3 = 5.
            return AsWord(x * AsFloat(a[1]) + (1.0f - x) * AsFloat(a[2]));
        }, true, 0));
        return true;
    default:
        // Opcodes not listed keep their common meaning; the caller goes on to its own switch.
        return false;
    }
}

// Whether the rounding of `x` the opcode wants is one more than floor(x).
bool RoundsUp(GEN4_CPIL_OPCODE op, float x)
{
    const float down = std::floor(x);
    // Since the floor is taken, frac is never negative, also for negative x: -1.25 has down = -2
    // and frac = 0.75.
    const float frac = x - down;
    switch (op)
    {
    // A tie goes up only from an odd floor: 2.5 stays at 2, 3.5 goes to 4, and -2.5 goes from -3
    // to -2. std::fmod gives -1 for a negative odd floor, hence the test against 0 instead of 1.
    case GEN4_CPIL_RNDE: return frac > 0.5f || (frac == 0.5f && std::fmod(down, 2.0f) != 0.0f);
    // Floor and truncation differ only for negative values with a fraction: -1.25 floors to -2 and
    // needs one more to reach -1.
    case GEN4_CPIL_RNDZ: return x < 0.0f && frac != 0.0f;
    case GEN4_CPIL_RNDU: return frac != 0.0f;
    default: return false;
    }
}

// Compares the two sources component by component and writes 0 or 1 into the flag destination; a
// component is defined only if both its operands are.
bool Comparison(const CGen4CPComparisonInstruction& i, ICPArithmeticMachine& m)
{
    CRun run(i, m);
    const GEN4_CPIL_OPCODE op = i.GetOpcode();
    // The type decides both the modifiers and the ordering: 0xFFFFFFFF is below 1 as D but above
    // it as UD. Any opcode other than the two integer ones compares as F.
    const uint32_t type = op == GEN4_CPIL_ICMP ? kD : op == GEN4_CPIL_UCMP ? kUD : kF;
    const CLIRWords a = run.Source(0, type);
    const CLIRWords b = run.Source(1, type);
    CLIRWords out;
    for (unsigned int c = 0; c < 4; ++c)
    {
        if (op == GEN4_CPIL_FCMPN && (std::isnan(AsFloat(a[c].value)) || std::isnan(AsFloat(b[c].value))))
        {
            m.FailRun("a NaN-rule comparison of a NaN is not run");
        }
        out[c] = {CompareWords(i.GetComparison(), type, a[c].value, b[c].value) ? 1u : 0u, a[c].defined && b[c].defined};
    }
    run.WriteFlag(out);
    return true;
}

} // namespace

// Comparisons are tried first because they are a separate instruction class with their own opcode
// handling. An instruction of neither class, or with an opcode not listed, returns false before
// anything is written; bad operands end in FailRun instead.
bool ExecuteCPArithmetic(const CGen4LIRInstruction& i, ICPArithmeticMachine& m)
{
    if (const auto* comparison = dynamic_cast<const CGen4CPComparisonInstruction*>(&i))
    {
        if (comparison->GetOpcode() == GEN4_CPIL_VFCMP_I)
        {
            return false;
        }
        return Comparison(*comparison, m);
    }
    const auto* alu = dynamic_cast<const CGen4CPALUInstruction*>(&i);
    if (alu == nullptr)
    {
        return false;
    }
    CRun run(i, m);
    const GEN4_CPIL_OPCODE op = alu->GetOpcode();
    const auto f = [](uint32_t v) { return AsFloat(v); };
    // The helpers below differ in their operands and in whether the result may saturate; each
    // writes register destination 0 only.
    const auto unaryF = [&](float (*fn)(float)) {
        run.Write(0, run.Each({run.Source(0, kF)}, [&](const uint32_t* a) { return Float1(fn, a[0]); }, true, 0));
    };
    const auto binary = [&](uint32_t type, bool floatResult, const std::function<uint32_t(uint32_t, uint32_t)>& fn) {
        run.Write(0, run.Each({run.Source(0, type), run.Source(1, type)},
                              [&](const uint32_t* a) { return fn(a[0], a[1]); }, floatResult, 0));
    };
    // The operand order is fixed: a is register source 0 and b is the first immediate.
    const auto withImmediate = [&](uint32_t type, bool floatResult, const std::function<uint32_t(uint32_t, uint32_t)>& fn) {
        run.Write(0, run.Each({run.Source(0, type), run.Immediate(0)}, [&](const uint32_t* a) { return fn(a[0], a[1]); },
                              floatResult, 0));
    };
    // Sums the first `count` products and puts the sum into all four components. For count 3, (1,
    // 2, 3) and (4, 5, 6) give 4 + 10 + 18 = 32. Components past the count are ignored, so an
    // undefined w does not spoil a three-component product.
    const auto dot = [&](unsigned int count) {
        const CLIRWords a = run.Source(0, kF), b = run.Source(1, kF);
        bool defined = true;
        float sum = 0.0f;
        for (unsigned int c = 0; c < count; ++c)
        {
            defined = defined && a[c].defined && b[c].defined;
            sum += f(a[c].value) * f(b[c].value);
        }
        CLIRWords out;
        out.fill({AsWord(sum), defined});
        // The identity lambda is there for the side effects of Each, which applies saturation and
        // clears the value of an undefined sum.
        run.Write(0, run.Each({out}, [](const uint32_t* x) { return x[0]; }, true, 0));
    };
    // This must come before the switch: roundings and integer divisions appear in both with
    // different meanings, and the switch would otherwise use the earlier forms. Minimum, maximum
    // and FLRP are handled only there.
    if (dynamic_cast<const CGen6CPALUInstruction*>(alu) != nullptr && RunGen6Forms(run, op, m))
    {
        return true;
    }
    switch (op)
    {
    case GEN4_CPIL_FTOI:
        run.Write(0, run.Each({run.Source(0, kF)}, [&](const uint32_t* a) {
                      const float x = f(a[0]);
                      // Out-of-range values clamp before the cast, which would be undefined for
                      // them. As a float 2147483647 rounds to 2147483648, so the largest value
                      // reaching the cast is 2147483520.
                      return uint32_t(std::isnan(x) ? 0 : x >= 2147483647.0f ? INT32_MAX : x <= -2147483648.0f ? INT32_MIN
                                                                                                      : int32_t(x));
                  }, false, 0));
        return true;
    case GEN4_CPIL_ITOF:
        run.Write(0, run.Each({run.Source(0, kD)}, [](const uint32_t* a) { return AsWord(float(int32_t(a[0]))); }, true, 0));
        return true;
    case GEN4_CPIL_FTOU:
        run.Write(0, run.Each({run.Source(0, kF)}, [&](const uint32_t* a) {
                      const float x = f(a[0]);
                      // The upper bound rounds to 4294967296 as a float, so whatever reaches the
                      // cast fits. Negative values and NaN give 0, and 3.9 gives 3.
                      return std::isnan(x) || x <= 0.0f ? 0u : x >= 4294967295.0f ? UINT32_MAX : uint32_t(x);
                  }, false, 0));
        return true;
    case GEN4_CPIL_UTOF:
        run.Write(0, run.Each({run.Source(0, kUD)}, [](const uint32_t* a) { return AsWord(float(a[0])); }, true, 0));
        return true;
    case GEN4_CPIL_FCOS: unaryF(std::cos); return true;
    case GEN4_CPIL_FEXP: unaryF(std::exp2); return true;
    case GEN4_CPIL_FLOG: unaryF(std::log2); return true;
    case GEN4_CPIL_FSIN: unaryF(std::sin); return true;
    case GEN4_CPIL_FSQRT: unaryF(std::sqrt); return true;
    case GEN4_CPIL_FRCP: unaryF([](float x) { return 1.0f / x; }); return true;
    case GEN4_CPIL_FRSQ: unaryF([](float x) { return 1.0f / std::sqrt(x); }); return true;
    // Measured from the floor, so the result is not negative for negative input: -1.25 gives 0.75.
    case GEN4_CPIL_FFRC: unaryF([](float x) { return x - std::floor(x); }); return true;
    case GEN4_CPIL_NOT:
        run.Write(0, run.Each({run.Source(0, kUD)}, [](const uint32_t* a) { return ~a[0]; }, false, 0));
        return true;
    case GEN4_CPIL_FACOS:
    case GEN4_CPIL_FATAN:
    {
        // The result spans the register width: two registers at execution size 4; the other
        // registers of the destination and the flag are the expansion's working state.
        const CLIRWords result = run.Each({run.Source(0, kF)}, [&](const uint32_t* a) {
            const float x = AsFloat(a[0]);
            return AsWord(op == GEN4_CPIL_FACOS ? std::acos(x) : std::atan(x));
        }, true, 0);
        const unsigned int d = i.RegDest(0);
        const unsigned int span = i.m_ExecutionSize == 4 ? 2 : 1;
        // Bounded by the destination's size as well, so a one-register destination is not overrun
        // at execution size 4. Registers past the span are not touched.
        for (unsigned int r = 0; r < span && r < i.m_pDestSize[d]; ++r)
        {
            m.MergeResult(i, d, r, result);
        }
        // Default words carry defined = false, so a later read of this flag shows up as undefined
        // instead of passing with a stale value.
        run.WriteFlag(CLIRWords{});
        return true;
    }
    case GEN4_CPIL_FSINCOS:
    {
        // Read once before any write: the destination may overlap the source, and the cosines must
        // come from the original angle.
        const CLIRWords x = run.Source(0, kF);
        const CLIRWords sines = run.Each({x}, [](const uint32_t* a) { return Float1(std::sin, a[0]); }, true, 0);
        const CLIRWords cosines = run.Each({x}, [](const uint32_t* a) { return Float1(std::cos, a[0]); }, true, 0);
        const unsigned int d = i.RegDest(0);
        for (unsigned int r = 0; r < i.m_pDestSize[d]; ++r)
        {
            // With four destination registers, r = 0 and 1 take sines and r = 2 and 3 cosines;
            // with two, one of each.
            m.MergeResult(i, d, r, 2 * r < i.m_pDestSize[d] ? sines : cosines);
        }
        return true;
    }
    case GEN4_CPIL_RNDD:
    case GEN4_CPIL_RNDE:
    case GEN4_CPIL_RNDZ:
    case GEN4_CPIL_RNDU:
    {
        // Kept in a local because it is used twice: if the register destination is also the
        // source, a second read after the write would see the floored value and the flag would
        // never be set.
        const CLIRWords x = run.Source(0, kF);
        run.Write(0, run.Each({x}, [](const uint32_t* a) { return Float1(std::floor, a[0]); }, true, 0));
        // The pair encodes the rounding: 3.5 to nearest even writes 3 with the flag set, 2.5
        // writes 2 with it clear. RNDD writes a defined 0 into the flag.
        run.WriteFlag(run.Each({x}, [&](const uint32_t* a) { return RoundsUp(op, f(a[0])) ? 1u : 0u; }, false, 0));
        return true;
    }
    case GEN4_CPIL_FADD_I: withImmediate(kF, true, [&](uint32_t a, uint32_t b) { return AsWord(MachineAdd(f(a), f(b))); }); return true;
    case GEN4_CPIL_FMUL_I: withImmediate(kF, true, [&](uint32_t a, uint32_t b) { return AsWord(MachineMultiply(f(a), f(b))); }); return true;
    // Adding as unsigned words wraps modulo 2^32, with the same bits as two's complement and no
    // signed overflow. The D or UD type therefore matters only for the source modifiers.
    case GEN4_CPIL_IADD_I: withImmediate(kD, false, [](uint32_t a, uint32_t b) { return a + b; }); return true;
    case GEN4_CPIL_UADD_I: withImmediate(kUD, false, [](uint32_t a, uint32_t b) { return a + b; }); return true;
    case GEN4_CPIL_OR_I: withImmediate(kUD, false, [](uint32_t a, uint32_t b) { return a | b; }); return true;
    case GEN4_CPIL_AND_I: withImmediate(kUD, false, [](uint32_t a, uint32_t b) { return a & b; }); return true;
    case GEN4_CPIL_AND: binary(kUD, false, [](uint32_t a, uint32_t b) { return a & b; }); return true;
    case GEN4_CPIL_OR: binary(kUD, false, [](uint32_t a, uint32_t b) { return a | b; }); return true;
    case GEN4_CPIL_XOR: binary(kUD, false, [](uint32_t a, uint32_t b) { return a ^ b; }); return true;
    case GEN4_CPIL_ASR:
        // Only the low five bits of the count are used, so 33 shifts by 1; this also keeps the
        // count in the range C++ defines. The signed cast copies the sign bit in from the left.
        binary(kD, false, [](uint32_t a, uint32_t b) { return uint32_t(int32_t(a) >> (b & 31u)); });
        return true;
    case GEN4_CPIL_SHL: binary(kUD, false, [](uint32_t a, uint32_t b) { return a << (b & 31u); }); return true;
    case GEN4_CPIL_SHR: binary(kUD, false, [](uint32_t a, uint32_t b) { return a >> (b & 31u); }); return true;
    case GEN4_CPIL_FADD: binary(kF, true, [&](uint32_t a, uint32_t b) { return AsWord(MachineAdd(f(a), f(b))); }); return true;
    case GEN4_CPIL_FMUL: binary(kF, true, [&](uint32_t a, uint32_t b) { return AsWord(MachineMultiply(f(a), f(b))); }); return true;
    case GEN4_CPIL_IADD: binary(kD, false, [](uint32_t a, uint32_t b) { return a + b; }); return true;
    case GEN4_CPIL_FPOW: binary(kF, true, [&](uint32_t a, uint32_t b) { return PowerByParts(a, b); }); return true;
    case GEN4_CPIL_FDP2: dot(2); return true;
    case GEN4_CPIL_FDP3: dot(3); return true;
    case GEN4_CPIL_FDP4: dot(4); return true;
    case GEN4_CPIL_IMUL:
    case GEN4_CPIL_UMUL:
    {
        const bool sign = op == GEN4_CPIL_IMUL;
        const uint32_t type = sign ? kD : kUD;
        // Both sources are read before the high half is written, because destination 0 may be one
        // of them and the low half still needs the original values.
        const CLIRWords a = run.Source(0, type), b = run.Source(1, type);
        const auto product = [&](const uint32_t* x) {
            // Widening before multiplying keeps all 64 bits. The words 0xFFFFFFFE and 3 give high
            // 0xFFFFFFFF and low 0xFFFFFFFA when signed (-6), but high 2 and the same low half
            // when unsigned.
            return sign ? uint64_t(int64_t(int32_t(x[0])) * int64_t(int32_t(x[1]))) : uint64_t(x[0]) * uint64_t(x[1]);
        };
        run.Write(0, run.Each({a, b}, [&](const uint32_t* x) { return uint32_t(product(x) >> 32); }, false, 0));
        run.Write(1, run.Each({a, b}, [&](const uint32_t* x) { return uint32_t(product(x)); }, false, 1));
        return true;
    }
    case GEN4_CPIL_IDIV:
    case GEN4_CPIL_IMOD:
    case GEN4_CPIL_UDIV:
    case GEN4_CPIL_UMOD:
    {
        // The divisor first: source 1 / source 0.
        const bool sign = op == GEN4_CPIL_IDIV || op == GEN4_CPIL_IMOD;
        const bool quotient = op == GEN4_CPIL_IDIV || op == GEN4_CPIL_UDIV;
        // The lambda's parameter names carry the operand order, the reverse of the form in
        // RunGen6Forms: sources 2 and 7 give quotient 3 and remainder 1.
        binary(sign ? kD : kUD, false, [&](uint32_t divisor, uint32_t dividend) -> uint32_t {
            if (divisor == 0 || (sign && int32_t(divisor) == -1 && int32_t(dividend) == INT32_MIN))
            {
                m.FailRun("an integer division without a defined result, opcode " + std::to_string(op));
            }
            if (sign)
            {
                return quotient ? uint32_t(int32_t(dividend) / int32_t(divisor))
                                : uint32_t(int32_t(dividend) % int32_t(divisor));
            }
            return quotient ? dividend / divisor : dividend % divisor;
        });
        return true;
    }
    case GEN4_CPIL_FSEL_I:
    case GEN4_CPIL_ISEL_I:
    case GEN4_CPIL_USEL_I:
        run.Write(0, run.Each({run.Flag(), run.Source(0, op == GEN4_CPIL_FSEL_I ? kF : op == GEN4_CPIL_ISEL_I ? kD : kUD),
                               run.Immediate(0)},
                              [](const uint32_t* a) { return a[0] ? a[1] : a[2]; }, op == GEN4_CPIL_FSEL_I, 0));
        return true;
    case GEN4_CPIL_FMAD:
    case GEN4_CPIL_IMAD:
    case GEN4_CPIL_UMAD:
    {
        const uint32_t type = op == GEN4_CPIL_FMAD ? kF : op == GEN4_CPIL_IMAD ? kD : kUD;
        run.Write(0, run.Each({run.Source(0, type), run.Source(1, type), run.Source(2, type)},
                              [&](const uint32_t* a) {
                                  // The integer forms share one expression, since the low 32 bits
                                  // of a product and sum are the same for signed and unsigned
                                  // operands.
                                  return op == GEN4_CPIL_FMAD ? AsWord(MachineAdd(MachineMultiply(f(a[0]), f(a[1])), f(a[2])))
                                                      : a[0] * a[1] + a[2];
                              },
                              op == GEN4_CPIL_FMAD, 0));
        return true;
    }
    case GEN4_CPIL_FSEL:
    case GEN4_CPIL_ISEL:
    case GEN4_CPIL_USEL:
    {
        const uint32_t type = op == GEN4_CPIL_FSEL ? kF : op == GEN4_CPIL_ISEL ? kD : kUD;
        const CLIRWords flag = run.Flag();
        const CLIRWords a = run.Source(0, type), b = run.Source(1, type);
        CLIRWords out;
        for (unsigned int c = 0; c < 4; ++c)
        {
            // Done by hand instead of through Each, so that only the selected side counts: an
            // undefined word on the side not taken leaves the result defined.
            const SLIRWord& pick = flag[c].value != 0 ? a[c] : b[c];
            out[c] = {pick.value, flag[c].defined && pick.defined};
        }
        // Only the float form can saturate, so only it makes the extra pass through Each.
        run.Write(0, op == GEN4_CPIL_FSEL ? run.Each({out}, [](const uint32_t* x) { return x[0]; }, true, 0) : out);
        return true;
    }
    default:
        return false;
    }
}

} // namespace lirtest

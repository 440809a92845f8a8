// The channel-serial ALU and comparison opcodes of the lane model beyond its built-in ones, per lane
// as the instruction definitions give them:
// - operands by type: F sources take their modifiers on the sign bit (absolute clears it, negate
//   flips it), D and UD sources as two's-complement operations (absolute first); immediates carry
//   no modifier; saturate clamps an F result to [0, 1] (NaN to 0); a saturated integer result is
//   not run;
// - the move of immediate 0 (also when sources were added for its unwritten lanes; saturated, as a
//   float), moves, conversions (F to D or UD truncates, a value the type cannot hold is undefined; D and UD
//   to F round to nearest), fraction, round down, the math functions in single precision (cos, exp2,
//   log2, reciprocal, reciprocal square root, sin, square root, power of source 0 by source 1), not,
//   and, or, xor, shifts (count modulo 32), float add and multiply, the 64-bit integer products
//   (destination 0 the high half, destination 1 the low), quotient and remainder of source 1 by
//   source 0 (truncating; by zero, or INT_MIN by -1, undefined), the multiply-adds (float: two
//   roundings), the selects (source 0 where the flag source is set);
// - the rounding forms 12, 14 and 15: the value rounded down into the register destination and the
//   round-increment flag (RoundIncrement.h) into the flag destination;
// - the comparisons 22-25 into their flag destination, with the NaN rule of 23: a NaN operand loses
//   (the flag is set exactly when source 1 is the NaN);
// - the maxima 60-62 and minima 63-65 (F, D, UD) as the selects with greater-or-equal and less that
//   render core 8 makes of them: source 0 where source 0 >= source 1 (< for the minima) holds, else
//   source 1 (so a NaN source 0, or a NaN source 1 of the minimum, gives source 1).
// Undefined operands give undefined results (and flags).
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "tests/lir/support/LIRInterpreterCSArithmetic.h"
#include "tests/lir/support/LIRInterpreterLanes.h"
#include "tests/lir/support/LIRLaneCSOperands.h"
#include "tools/EuInterpreter/RoundIncrement.h"

#include <cmath>

using namespace GHAL3D;

namespace lirtest
{

namespace cs_lanes
{

inline float F(uint32_t w)
{
    return cs_arithmetic::AsFloat(w);
}

inline uint32_t W(float f)
{
    return cs_arithmetic::AsWord(f);
}

inline bool IsImmediate(const CGen4LIRInstruction& i, unsigned int p)
{
    return p < i.m_ImmediateCount && i.m_ImmediateSources.GetSize() > p && i.m_ImmediateSources.Test(p);
}

// Operand position p with its modifiers (kept by register-source index).
SLIRWord Read(const CGen4LIRInstruction& i, ILIRLaneMachine& m, unsigned int p, unsigned int lane, EType type)
{
    SLIRWord w = m.Operand(i, p, lane);
    if (IsImmediate(i, p))
    {
        return w;
    }
    unsigned int reg = p;
    for (unsigned int q = 0; q < p; ++q)
    {
        reg -= IsImmediate(i, q) ? 1 : 0;
    }
    const bool absolute = i.GetSourceAbsolute(reg), negate = i.GetSourceNegate(reg);
    if (type == EType::F)
    {
        w.value = absolute ? (w.value & 0x7FFFFFFFu) : w.value;
        w.value = negate ? (w.value ^ 0x80000000u) : w.value;
        return w;
    }
    if (absolute && int32_t(w.value) < 0)
    {
        w.value = 0u - w.value;
    }
    if (negate)
    {
        w.value = 0u - w.value;
    }
    return w;
}

} // namespace cs_lanes

namespace
{

using namespace cs_lanes;

uint32_t Saturated(uint32_t w)
{
    const float f = F(w);
    return W(std::isnan(f) ? 0.0f : f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f);
}

struct SOp
{
    unsigned int arity;
    EType type;
    EType result;
};

bool Describe(uint32_t op, SOp& d)
{
    switch (op)
    {
    case GEN4_CSIL_MOV_I: d = {0, EType::F, EType::F}; return true;
    case GEN4_CSIL_F2D: d = {1, EType::F, EType::D}; return true;
    case GEN4_CSIL_F2UD: d = {1, EType::F, EType::UD}; return true;
    case GEN4_CSIL_D2F: d = {1, EType::D, EType::F}; return true;
    case GEN4_CSIL_UD2F: d = {1, EType::UD, EType::F}; return true;
    case GEN4_CSIL_MOV_F:
    case GEN4_CSIL_FCOS:
    case GEN4_CSIL_FEXP:
    case GEN4_CSIL_FFRC:
    case GEN4_CSIL_FLOG:
    case GEN4_CSIL_FINV:
    case GEN4_CSIL_FRNDE:
    case GEN4_CSIL_FRNDD:
    case GEN4_CSIL_FRNDU:
    case GEN4_CSIL_FRNDZ:
    case GEN4_CSIL_FRSQ:
    case GEN4_CSIL_FSIN:
    case GEN4_CSIL_FSQRT: d = {1, EType::F, EType::F}; return true;
    case GEN4_CSIL_NOT_UD: d = {1, EType::UD, EType::UD}; return true;
    case GEN4_CSIL_AND_UD:
    case GEN4_CSIL_OR_UD:
    case GEN4_CSIL_XOR_UD:
    case GEN4_CSIL_SHR_UD:
    case GEN4_CSIL_INTMUL_UD:
    case GEN4_CSIL_QUOT_UD:
    case GEN4_CSIL_REM_UD: d = {2, EType::UD, EType::UD}; return true;
    case GEN4_CSIL_ASR_D:
    case GEN4_CSIL_INTMUL_D:
    case GEN4_CSIL_QUOT_D:
    case GEN4_CSIL_REM_D: d = {2, EType::D, EType::D}; return true;
    case GEN4_CSIL_ADD_F:
    case GEN4_CSIL_MUL_F:
    case GEN4_CSIL_FPOW:
    case GEN4_CSIL_SEL_F: d = {2, EType::F, EType::F}; return true;
    case GEN4_CSIL_SEL_D: d = {2, EType::D, EType::D}; return true;
    case GEN4_CSIL_SEL_UD: d = {2, EType::UD, EType::UD}; return true;
    case GEN4_CSIL_MAD_F: d = {3, EType::F, EType::F}; return true;
    case GEN4_CSIL_MAD_UD: d = {3, EType::UD, EType::UD}; return true;
    default: return false;
    }
}

// The value of a one-result operation; false when it is undefined.
bool Value(uint32_t op, const uint32_t* x, uint32_t& r)
{
    const float a = F(x[0]);
    switch (op)
    {
    case GEN4_CSIL_MOV_I: r = x[0]; return true;
    case GEN4_CSIL_F2D:
        if (!(a > -2147483649.0f && a < 2147483648.0f))
        {
            return false;
        }
        r = uint32_t(int32_t(a));
        return true;
    case GEN4_CSIL_F2UD:
        if (!(a > -1.0f && a < 4294967296.0f))
        {
            return false;
        }
        r = uint32_t(a);
        return true;
    case GEN4_CSIL_D2F: r = W(float(int32_t(x[0]))); return true;
    case GEN4_CSIL_UD2F: r = W(float(x[0])); return true;
    case GEN4_CSIL_MOV_F: r = x[0]; return true;
    case GEN4_CSIL_FCOS: r = W(std::cos(a)); return true;
    case GEN4_CSIL_FEXP: r = W(std::exp2(a)); return true;
    case GEN4_CSIL_FFRC: r = W(a - std::floor(a)); return true;
    case GEN4_CSIL_FLOG: r = W(std::log2(a)); return true;
    case GEN4_CSIL_FINV: r = W(1.0f / a); return true;
    case GEN4_CSIL_FRNDD: r = W(std::floor(a)); return true;
    case GEN4_CSIL_FRSQ: r = W(1.0f / std::sqrt(a)); return true;
    case GEN4_CSIL_FSIN: r = W(std::sin(a)); return true;
    case GEN4_CSIL_FSQRT: r = W(std::sqrt(a)); return true;
    case GEN4_CSIL_NOT_UD: r = ~x[0]; return true;
    case GEN4_CSIL_AND_UD: r = x[0] & x[1]; return true;
    case GEN4_CSIL_OR_UD: r = x[0] | x[1]; return true;
    case GEN4_CSIL_XOR_UD: r = x[0] ^ x[1]; return true;
    case GEN4_CSIL_SHR_UD: r = x[0] >> (x[1] & 31u); return true;
    case GEN4_CSIL_ASR_D: r = uint32_t(int32_t(x[0]) >> (x[1] & 31u)); return true;
    case GEN4_CSIL_ADD_F: r = W(a + F(x[1])); return true;
    case GEN4_CSIL_MUL_F: r = W(a * F(x[1])); return true;
    case GEN4_CSIL_FPOW: r = PowerByParts(x[0], x[1]); return true;
    case GEN4_CSIL_QUOT_UD:
    case GEN4_CSIL_REM_UD:
        if (x[0] == 0)
        {
            return false;
        }
        r = op == GEN4_CSIL_QUOT_UD ? x[1] / x[0] : x[1] % x[0];
        return true;
    case GEN4_CSIL_QUOT_D:
    case GEN4_CSIL_REM_D:
    {
        const int64_t divisor = int32_t(x[0]), dividend = int32_t(x[1]);
        if (divisor == 0 || (divisor == -1 && dividend == INT32_MIN))
        {
            return false;
        }
        r = uint32_t(int32_t(op == GEN4_CSIL_QUOT_D ? dividend / divisor : dividend % divisor));
        return true;
    }
    case GEN4_CSIL_MAD_F: return RealALUArithmetic(ERealALUKind::Mad, x, r);
    case GEN4_CSIL_MAD_UD: r = x[0] * x[1] + x[2]; return true;
    default: return false;
    }
}

testsupport::ERoundMode ModeOf(uint32_t op)
{
    return op == GEN4_CSIL_FRNDE ? testsupport::ERoundMode::NearestEven
           : op == GEN4_CSIL_FRNDU ? testsupport::ERoundMode::Up
                                   : testsupport::ERoundMode::TowardZero;
}

bool RunArithmetic(const CGen4LIRInstruction& instruction, ILIRLaneMachine& m)
{
    const auto& i = static_cast<const CGen4CSALUInstruction&>(instruction);
    const uint32_t op = i.GetOpcode();
    SOp d{};
    if (!Describe(op, d))
    {
        return false;
    }
    const bool select = op == GEN4_CSIL_SEL_F || op == GEN4_CSIL_SEL_D || op == GEN4_CSIL_SEL_UD;
    const bool product = op == GEN4_CSIL_INTMUL_D || op == GEN4_CSIL_INTMUL_UD;
    const bool rounding = op == GEN4_CSIL_FRNDE || op == GEN4_CSIL_FRNDU || op == GEN4_CSIL_FRNDZ;
    for (unsigned int j = 0; j < i.m_RegDestCount; ++j)
    {
        if (i.GetDestinationSaturate(j) && d.result != EType::F)
        {
            m.FailRun(LaneName(i) + ": a saturated integer result is not run");
        }
    }
    if (rounding && (i.m_FlagDestCount != 1 || i.IsPredicateInstruction()))
    {
        m.FailRun(LaneName(i) + ": a rounding needs one flag destination and no predicate");
    }
    for (unsigned int lane = 0; lane < i.m_ExecutionSize; ++lane)
    {
        uint32_t x[3] = {0, 0, 0};
        bool defined = true;
        for (unsigned int p = 0; p < d.arity; ++p)
        {
            const SLIRWord w = Read(i, m, p, lane, d.type);
            x[p] = w.value;
            defined = defined && w.defined;
        }
        if (op == GEN4_CSIL_MOV_I)
        {
            // Immediate 0, whatever sources the instruction gained for its unwritten lanes.
            x[0] = i.m_ImmediateCount != 0 ? i.m_pImmediates[0] : 0;
        }
        if (select)
        {
            // Source 0 where the flag (inverted by the predicate inverse) holds, else source 1.
            const SLIRWord flag = m.FlagSource(i, 0, lane);
            const uint32_t v = (flag.value != 0) != i.GetPredicateInverse() ? x[0] : x[1];
            m.Write(i, 0, lane, {i.GetDestinationSaturate(0) ? Saturated(v) : v, defined && flag.defined});
            continue;
        }
        if (product)
        {
            const uint64_t p = op == GEN4_CSIL_INTMUL_D ? uint64_t(int64_t(int32_t(x[0])) * int64_t(int32_t(x[1])))
                                                        : uint64_t(x[0]) * uint64_t(x[1]);
            m.Write(i, 0, lane, {uint32_t(p >> 32), defined});
            m.Write(i, 1, lane, {uint32_t(p), defined});
            continue;
        }
        if (rounding)
        {
            const testsupport::SRoundIncrement round = testsupport::RoundWithIncrement(ModeOf(op), F(x[0]));
            const uint32_t v = W(round.candidate);
            m.Write(i, 0, lane, {i.GetDestinationSaturate(0) ? Saturated(v) : v, defined});
            m.WriteFlag(i, 0, lane, {round.increment ? 1u : 0u, defined});
            continue;
        }
        uint32_t r = 0;
        defined = defined && Value(op, x, r);
        if (defined && i.GetDestinationSaturate(0))
        {
            r = Saturated(r);
        }
        m.Write(i, 0, lane, {defined ? r : 0u, defined});
    }
    return true;
}

} // namespace

namespace cs_lanes
{

bool Compare(uint32_t comparison, EType type, uint32_t a, uint32_t b, bool& holds)
{
    const auto order = [&](auto x, auto y) {
        switch (comparison)
        {
        case 1: return x > y;
        case 2: return x == y;
        case 3: return x >= y;
        case 4: return x < y;
        case 5: return x != y;
        case 6: return x <= y;
        default: return false;
        }
    };
    if (comparison < 1 || comparison > 6)
    {
        return false;
    }
    holds = type == EType::F ? order(F(a), F(b)) : type == EType::D ? order(int32_t(a), int32_t(b)) : order(a, b);
    return true;
}

} // namespace cs_lanes

namespace
{

bool RunComparison(const CGen4LIRInstruction& instruction, ILIRLaneMachine& m)
{
    const auto& i = static_cast<const CGen4CSComparisonInstruction&>(instruction);
    const uint32_t op = i.GetOpcode();
    const EType type = op == GEN4_CSIL_CMP_D ? EType::D : op == GEN4_CSIL_CMP_UD ? EType::UD : EType::F;
    for (unsigned int lane = 0; lane < i.m_ExecutionSize; ++lane)
    {
        const SLIRWord a = Read(i, m, 0, lane, type), b = Read(i, m, 1, lane, type);
        bool holds = false;
        if (op == GEN4_CSIL_CMPN_F && (std::isnan(F(a.value)) || std::isnan(F(b.value))))
        {
            holds = std::isnan(F(b.value));
        }
        else if (!Compare(i.GetComparison(), type, a.value, b.value, holds))
        {
            std::string text = LaneName(i);
            text += " with comparison ";
            text += std::to_string(unsigned(i.GetComparison()));
            m.FailRun(text);
        }
        m.WriteFlag(i, 0, lane, {holds ? 1u : 0u, a.defined && b.defined});
    }
    return true;
}

bool RunMinMax(const CGen4LIRInstruction& instruction, ILIRLaneMachine& m)
{
    const auto* i = dynamic_cast<const CGen4CSALUInstruction*>(&instruction);
    if (i == nullptr || i->m_RegDestCount != 1 || i->m_FlagDestCount != 0 || i->IsPredicateInstruction())
    {
        return false;
    }
    const uint32_t op = i->GetOpcode();
    const bool maximum = op >= GEN4_CSIL_MAX_F && op <= GEN4_CSIL_MAX_UD;
    const unsigned int k = maximum ? op - GEN4_CSIL_MAX_F : op - GEN4_CSIL_MIN_F;
    const EType type = k == 0 ? EType::F : k == 1 ? EType::D : EType::UD;
    if (i->GetDestinationSaturate(0) && type != EType::F)
    {
        m.FailRun(LaneName(*i) + ": a saturated integer result is not run");
    }
    for (unsigned int lane = 0; lane < i->m_ExecutionSize; ++lane)
    {
        const SLIRWord a = Read(*i, m, 0, lane, type), b = Read(*i, m, 1, lane, type);
        bool holds = false;
        Compare(maximum ? SHADER_COMPARISON_GE : SHADER_COMPARISON_LT, type, a.value, b.value, holds);
        const uint32_t v = holds ? a.value : b.value;
        m.Write(*i, 0, lane, {i->GetDestinationSaturate(0) ? Saturated(v) : v, a.defined && b.defined});
    }
    return true;
}

[[maybe_unused]] const bool kArithmetic = AddLaneHandler(GEN4_LIR_CS_ALU, kAnyLaneOpcode, &RunArithmetic);
[[maybe_unused]] const bool kMinMax = AddLaneHandler(GEN4_LIR_CS_ALU, GEN4_CSIL_MAX_F, &RunMinMax) &&
                                      AddLaneHandler(GEN4_LIR_CS_ALU, GEN4_CSIL_MAX_D, &RunMinMax) &&
                                      AddLaneHandler(GEN4_LIR_CS_ALU, GEN4_CSIL_MAX_UD, &RunMinMax) &&
                                      AddLaneHandler(GEN4_LIR_CS_ALU, GEN4_CSIL_MIN_F, &RunMinMax) &&
                                      AddLaneHandler(GEN4_LIR_CS_ALU, GEN4_CSIL_MIN_D, &RunMinMax) &&
                                      AddLaneHandler(GEN4_LIR_CS_ALU, GEN4_CSIL_MIN_UD, &RunMinMax);
[[maybe_unused]] const bool kComparisons = AddLaneHandler(GEN4_LIR_CS_COMPARISON, GEN4_CSIL_CMP_F, &RunComparison) &&
                          AddLaneHandler(GEN4_LIR_CS_COMPARISON, GEN4_CSIL_CMPN_F, &RunComparison) &&
                          AddLaneHandler(GEN4_LIR_CS_COMPARISON, GEN4_CSIL_CMP_D, &RunComparison) &&
                          AddLaneHandler(GEN4_LIR_CS_COMPARISON, GEN4_CSIL_CMP_UD, &RunComparison);

} // namespace

} // namespace lirtest

// CGen4ChannelSerialShaderDecomposer: arc sine, arc cosine and arc tangent as scalar arithmetic. A
// range reduction, a + a b P(b) / Q(b) with b = a^2 on the reduced argument (one reciprocal), then the
// quadrant and sign corrections. Per component: X = S0.c, R = D0.c, scratch A, B, C, E = D1.c to D4.c,
// F the pass's flag 0; the sequence of a pass ends in C, which is copied into R (clamped when
// saturated).
#include "GHAL3D/decomposer/ChannelSerialDecomposerSteps.h"

#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"

#include <vector>

namespace GHAL3D
{

using namespace cslowering;

namespace
{

// Single-precision bits of the constants.
constexpr uint32_t kHalf = 0x3F000000u;             // 0.5
constexpr uint32_t kTwo = 0x40000000u;              // 2.0
constexpr uint32_t kMinusTwo = 0xC0000000u;         // -2.0
constexpr uint32_t kZero = 0x00000000u;             // 0.0
constexpr uint32_t kHalfPi = 0x3FC90FDBu;           // 1.5707964
constexpr uint32_t kPi = 0x40490FDBu;               // 3.1415927
constexpr uint32_t kSignBit = 0x80000000u;
constexpr uint32_t kDirectLimit = 0x3F133333u;      // 0.575: above it the arc sine takes the root branch
constexpr uint32_t kAsinP1 = 0xBF004C2Cu;           // -0.5011623
constexpr uint32_t kAsinQ1 = 0xC0AF5123u;           // -5.4786544
constexpr uint32_t kAsinP0 = 0x3F6A4AA5u;           // 0.9152015
constexpr uint32_t kAsinQ0 = 0x40AFB829u;           // 5.4912305
constexpr uint32_t kAtanP2 = 0xBF52C7EAu;           // -0.82336295
constexpr uint32_t kAtanQ2 = 0x41355DC0u;           // 11.335388
constexpr uint32_t kAtanP1 = 0xC0B59883u;           // -5.674867
constexpr uint32_t kAtanQ1 = 0x41E6BD60u;           // 28.842468
constexpr uint32_t kAtanP0 = 0xC0D21907u;           // -6.565555
constexpr uint32_t kAtanQ0 = 0x419D92C8u;           // 19.69667

constexpr int kF = 0;

SStep Unary(uint32_t opcode, const SOperand& to, const SOperand& from)
{
    SStep step = Alu(opcode);
    step.dest[0] = to;
    step.source[0] = from;
    return step;
}

// F = left `comparison` right.
SStep CompareInto(uint32_t comparison, const SOperand& left, const SOperand& right)
{
    SStep step = Step(EFamily::Compare, GEN4_CSIL_CMP_F);
    step.flagDest = kF;
    step.source[0] = left;
    step.source[1] = right;
    step.comparison = comparison;
    return step;
}

SOperand Negated(SOperand operand)
{
    operand.negate = true;
    return operand;
}

struct SRegisters
{
    SOperand x, absX, signedX, a, b, c, e;
};

SRegisters RegistersOf(const CStepEmitter& e, unsigned int component)
{
    SRegisters r;
    r.x = Src(0, component);
    r.absX = Modified(r.x, false, true);
    r.signedX = e.AsStands(r.x, 0);
    r.a = Dst(1, component);
    r.b = Dst(2, component);
    r.c = Dst(3, component);
    r.e = Dst(4, component);
    return r;
}

// Steps 1-16 of the arc sine and arc cosine: C = asin(A), A = |x| or sqrt((1 - |x|) / 2) where F.
void AppendArcSine(const SRegisters& r, std::vector<SStep>& steps)
{
    steps.push_back(Binary(GEN4_CSIL_ADD_F, r.a, Modified(r.x, true, true), Imm(kOne)));
    steps.push_back(Binary(GEN4_CSIL_MUL_F, r.a, r.a, Imm(kHalf)));
    steps.push_back(CompareInto(SHADER_COMPARISON_GT, r.absX, Imm(kDirectLimit)));
    steps.push_back(OnFlag(Unary(GEN4_CSIL_FSQRT, r.a, r.a), kF, false));
    steps.push_back(OnFlag(Unary(GEN4_CSIL_MOV_F, r.a, r.absX), kF, true));
    steps.push_back(Binary(GEN4_CSIL_MUL_F, r.b, r.a, r.a));
    steps.push_back(Binary(GEN4_CSIL_MUL_F, r.c, r.b, Imm(kAsinP1)));
    steps.push_back(Binary(GEN4_CSIL_ADD_F, r.e, r.b, Imm(kAsinQ1)));
    steps.push_back(Binary(GEN4_CSIL_ADD_F, r.c, r.c, Imm(kAsinP0)));
    steps.push_back(Binary(GEN4_CSIL_MUL_F, r.e, r.b, r.e));
    steps.push_back(Binary(GEN4_CSIL_MUL_F, r.c, r.b, r.c));
    steps.push_back(Binary(GEN4_CSIL_ADD_F, r.e, r.e, Imm(kAsinQ0)));
    steps.push_back(Binary(GEN4_CSIL_MUL_F, r.c, r.a, r.c));
    steps.push_back(Unary(GEN4_CSIL_FINV, r.e, r.e));
    steps.push_back(Binary(GEN4_CSIL_MUL_F, r.c, r.e, r.c));
    steps.push_back(Binary(GEN4_CSIL_ADD_F, r.c, r.a, r.c));
}

// The arc cosine's corrections: 2 C on the root branch, else pi/2 - C; pi - C for a negative x.
void AppendArcCosineTail(const SRegisters& r, std::vector<SStep>& steps)
{
    steps.push_back(OnFlag(Binary(GEN4_CSIL_MUL_F, r.c, r.c, Imm(kTwo)), kF, false));
    steps.push_back(OnFlag(Binary(GEN4_CSIL_ADD_F, r.c, Negated(r.c), Imm(kHalfPi)), kF, true));
    steps.push_back(CompareInto(SHADER_COMPARISON_GE, r.signedX, Imm(kZero)));
    steps.push_back(OnFlag(Binary(GEN4_CSIL_ADD_F, r.c, Negated(r.c), Imm(kPi)), kF, true));
}

// The sign of x on C: the sign bit set where x' >= 0 fails.
void AppendSign(const SRegisters& r, std::vector<SStep>& steps)
{
    steps.push_back(CompareInto(SHADER_COMPARISON_GE, r.signedX, Imm(kZero)));
    steps.push_back(OnFlag(Binary(GEN4_CSIL_OR_UD, r.c, r.c, Imm(kSignBit)), kF, true));
}

// The arc sine's corrections: pi/2 - 2 C on the root branch (one multiply-add, or with `separate` a
// multiply and an add), then the sign of x.
void AppendArcSineTail(const SRegisters& r, bool separate, std::vector<SStep>& steps)
{
    if (separate)
    {
        steps.push_back(OnFlag(Binary(GEN4_CSIL_MUL_F, r.c, r.c, Imm(kMinusTwo)), kF, false));
        steps.push_back(OnFlag(Binary(GEN4_CSIL_ADD_F, r.c, r.c, Imm(kHalfPi)), kF, false));
    }
    else
    {
        SStep mad = Binary(GEN4_CSIL_MAD_F, r.c, r.c, Imm(kMinusTwo));
        mad.source[2] = Imm(kHalfPi);
        steps.push_back(OnFlag(mad, kF, false));
    }
    AppendSign(r, steps);
}

// Steps 1-21 of the arc tangent: atan(A) for A = |x|, or 1 / |x| and pi/2 - atan(A) above 1.
void AppendArcTangent(const SRegisters& r, std::vector<SStep>& steps)
{
    steps.push_back(CompareInto(SHADER_COMPARISON_GT, r.absX, Imm(kOne)));
    steps.push_back(Unary(GEN4_CSIL_MOV_F, r.a, r.absX));
    steps.push_back(OnFlag(Unary(GEN4_CSIL_FINV, r.a, r.a), kF, false));
    steps.push_back(Binary(GEN4_CSIL_MUL_F, r.b, r.a, r.a));
    steps.push_back(Binary(GEN4_CSIL_MUL_F, r.c, r.b, Imm(kAtanP2)));
    steps.push_back(Binary(GEN4_CSIL_ADD_F, r.e, r.b, Imm(kAtanQ2)));
    steps.push_back(Binary(GEN4_CSIL_ADD_F, r.c, r.c, Imm(kAtanP1)));
    steps.push_back(Binary(GEN4_CSIL_MUL_F, r.e, r.b, r.e));
    steps.push_back(Binary(GEN4_CSIL_MUL_F, r.c, r.b, r.c));
    steps.push_back(Binary(GEN4_CSIL_ADD_F, r.e, r.e, Imm(kAtanQ1)));
    steps.push_back(Binary(GEN4_CSIL_ADD_F, r.c, r.c, Imm(kAtanP0)));
    steps.push_back(Binary(GEN4_CSIL_MUL_F, r.e, r.b, r.e));
    steps.push_back(Binary(GEN4_CSIL_MUL_F, r.c, r.b, r.c));
    steps.push_back(Binary(GEN4_CSIL_ADD_F, r.e, r.e, Imm(kAtanQ0)));
    steps.push_back(Binary(GEN4_CSIL_MUL_F, r.c, r.a, r.c));
    steps.push_back(Unary(GEN4_CSIL_FINV, r.e, r.e));
    steps.push_back(Binary(GEN4_CSIL_MUL_F, r.c, r.e, r.c));
    steps.push_back(Binary(GEN4_CSIL_ADD_F, r.c, r.a, r.c));
    steps.push_back(OnFlag(Binary(GEN4_CSIL_ADD_F, r.c, Negated(r.c), Imm(kHalfPi)), kF, false));
    AppendSign(r, steps);
}

} // namespace

// The shared frame: loads, per component each pass's whole sequence then the copy of C into R
// (predicated: the predicate loaded again, then a predicated move), then the stores.
RETVAL cslowering::LowerInverseTrigonometry(CGen4ChannelSerialShaderDecomposer& decomposer,
                                            const CShaderInstruction& instruction,
                                            CGen4LIRInstructionList* list, ESequence sequence, bool generation6)
{
    CStepEmitter e(decomposer, instruction, list);
    // A saturated result is clamped by the final move (a saturating float move for the copy), on
    // every generation.
    const bool saturate = e.Saturate();
    return e.Frame(1, true, [&](unsigned int c) {
        const SRegisters r = RegistersOf(e, c);
        for (unsigned int p = 0; p < e.Passes() && e.Ok(); ++p)
        {
            std::vector<SStep> steps;
            if (sequence == ESequence::ArcTangent)
            {
                AppendArcTangent(r, steps);
            }
            else
            {
                AppendArcSine(r, steps);
            }
            for (const SStep& step : steps)
            {
                e.Emit(step, p);
            }
            if (sequence == ESequence::ArcTangent)
            {
                continue;
            }
            steps.clear();
            if (e.Opcode() == SHADER_OPCODE_ACOS)
            {
                AppendArcCosineTail(r, steps);
            }
            else if (e.Opcode() == SHADER_OPCODE_ASIN)
            {
                AppendArcSineTail(r, generation6, steps);
            }
            else
            {
                e.Refuse();
            }
            for (const SStep& step : steps)
            {
                e.Emit(step, p);
            }
        }
        if (!e.Ok())
        {
            return;
        }
        if (!e.Predicated())
        {
            SStep copy = saturate ? Alu(GEN4_CSIL_MOV_F) : Step(EFamily::Copy, 0);
            copy.dest[0] = Dst(0, c);
            copy.source[0] = r.c;
            copy.saturate[0] = saturate;
            e.Round(copy);
            return;
        }
        e.LoadPredicate(c);
        SStep merge = e.LikeIR(Alu(GEN4_CSIL_MOV_F));
        merge.dest[0] = Dst(0, c);
        merge.source[0] = r.c;
        merge.saturate[0] = saturate;
        e.Round(merge);
    });
}

RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeInverseSinCosInstruction(const CShaderInstruction& instruction,
                                                                             CGen4LIRInstructionList* list)
{
    return LowerInverseTrigonometry(*this, instruction, list, ESequence::ArcSineOrCosine, false);
}

RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeInverseTanInstruction(const CShaderInstruction& instruction,
                                                                          CGen4LIRInstructionList* list)
{
    return LowerInverseTrigonometry(*this, instruction, list, ESequence::ArcTangent, false);
}

} // namespace GHAL3D

// CGen4CPALUInstruction: arc tangent and arc cosine as inline Align16 code (range reduction, two
// polynomials through the accumulator with mac, sign and quadrant corrections under the instruction's
// flag destination). The body is shared by both generations; only the math steps differ (math-box
// messages here, the native math instruction on render core 8).
#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/lir/instructions/CPALUEmission.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Constants (single-precision bit patterns).
constexpr uint32_t kOne = 0x3F800000, kZero = 0x00000000;
// Denominator of the arc tangent: 1 + Q1 t + Q2 t^2 + ... + Q7 t^7, where t is |x|, or 1/|x| when
// |x| is above one. The constant term is kOne, so it has no entry here.
constexpr uint32_t kQ1 = 0x3F230D0F, kQ2 = 0x3F8F8FEF, kQ3 = 0x3ECAB1F7, kQ4 = 0x3E3AF35E, kQ5 = 0xBC745BF2,
                   kQ6 = 0x3B0495A6, kQ7 = 0xB8FE9126;
// Numerator of the arc tangent: P0 + t + P2 t^2 + P3 t^3 + P4 t^4. There is no P1 because the
// linear coefficient is kOne.
constexpr uint32_t kP0 = 0x283424DC, kP2 = 0x3F230DD8, kP3 = 0x3F49BA2C, kP4 = 0x3E3E2718;
constexpr uint32_t kHalfPi = 0x3FC90FDB;
// Arc cosine polynomial p(t) = C0 + C1 t + ... + C5 t^5 with t = 1 - |x|. The result for |x| is
// p(t) / sqrt(2t); at |x| = 0.5 the divisor is 1 and p(0.5) is about 1.0472.
constexpr uint32_t kC0 = 0xB6F2E8FA, kC1 = 0x400004C7, kC2 = 0x3E27D82F, kC3 = 0x3D433119, kC4 = 0xBBB4C349,
                   kC5 = 0x3C7761A7;
// kLimit lies just below one. A channel with |x| at or above it skips the polynomial and takes
// zero, which keeps t = 0 out of the reciprocal square root. kPi is the float just under pi, so an
// input of -1 gives a result slightly below pi, not above it.
constexpr uint32_t kLimit = 0x3F7FFFDE, kTwo = 0x40000000, kPi = 0x40490FDA;

// Written unchanged into the conditional modifier field. Zero is reserved for "no compare", and Op
// tests for it.
constexpr uint32_t kCondG = 3, kCondL = 5, kCondLE = 6;

// NotFlag runs an instruction on the channels whose flag bit is clear, so a Flag and a NotFlag
// write to the same register together cover both cases of a compare.
enum class EPred
{
    None,
    Flag,
    NotFlag,
};

// One operand of the sequence: a GRF register (allocated number) with modifiers, the instruction's
// source x (its region, swizzle and replicated component) with modifiers, acc0, null or a float
// immediate.
struct SOp
{
    enum EKind
    {
        Grf,
        Input,
        Acc,
        Null,
        Imm,
    } kind;
    uint32_t value;
    // The modifiers take effect for Grf and Input only; Source ignores them for the other kinds,
    // so a negative immediate needs its sign in the bit pattern. The absolute value is taken
    // before the negation: both set give -|x|.
    bool negate;
    bool absolute;
};

SOp G(uint32_t reg, bool negate = false, bool absolute = false)
{
    return {SOp::Grf, reg, negate, absolute};
}
// The modifiers given here replace those of the instruction's source. A caller that wants the
// operand as the program wrote it has to pass the instruction's own negate and absolute bits.
SOp X(bool negate = false, bool absolute = false)
{
    return {SOp::Input, 0, negate, absolute};
}
SOp I(uint32_t bits)
{
    return {SOp::Imm, bits, false, false};
}
const SOp kAcc = {SOp::Acc, 0, false, false};
const SOp kNullOp = {SOp::Null, 0, false, false};

// The Align16 instructions of the sequences: every one of the instruction's execution size, no
// compression, normal mask control, type F, identity swizzles and full write masks.
class CTrigEmitter
{
public:
    CTrigEmitter(const CGen4CPALUInstruction& instruction, CGen4CodeGeneratorContext& context)
        : m_E(instruction, context), m_I(instruction)
    {
    }

    // Must hold before T or Flag is used, as both index the destination tables. The flag
    // destination is required because the sequences keep their compare results in it.
    bool Ready() const { return m_E.Ready() && m_I.m_RegDestCount != 0 && m_I.m_FlagDestCount != 0; }
    // Register k of the first register destination. T(0) receives the result and the higher ones
    // are scratch, so the destination has to be allocated larger than the value it returns.
    uint32_t T(unsigned int k) const { return m_E.DestReg(0, k); }
    uint32_t Flag() const { return m_I.m_pDestSlots[m_I.m_pDestFirstSlot[0]]; }

    RETVAL Op(uint32_t opcode, const SOp& dst, const SOp& s0, const SOp* s1 = nullptr, EPred pred = EPred::None,
              uint32_t cond = 0, bool saturate = false)
    {
        // Begin starts a fresh instruction, so modifiers, predicate and saturation are set again
        // for each step and nothing carries over from the one before.
        m_E.Begin(opcode, m_I.m_ExecutionSize, false, false);
        CGen4EUInstructionEncoder_Align16& encoder = m_E.Encoder();
        m_I.SetCompressionOrQtrControl(encoder, EU_COMPRESSION_CONTROL_NONE);
        encoder.SetMaskControl(EU_MASK_CONTROL_NORMAL);
        if (dst.kind == SOp::Grf)
        {
            m_E.GrfDestination(dst.value, EU_REGISTER_TYPE_F, CGen4LIRInstruction::kAllChannels);
        }
        else
        {
            // Any destination kind other than Grf and Acc ends up as the null register, which is
            // what the compares use: they produce only flag bits.
            m_E.ArfDestination(dst.kind == SOp::Acc ? CCPALUEmitter::kAcc0 : CCPALUEmitter::kNull, 0,
                               EU_REGISTER_TYPE_F);
        }
        Source(0, s0);
        if (s1 != nullptr)
        {
            Source(1, *s1);
        }
        SEUInstruction& word = m_E.Word();
        // Compares and predicated instructions share the single flag register, so a new compare
        // destroys the previous condition. A sequence that needs the old one later has to save it
        // with FlagCopy.
        if (cond != 0 || pred != EPred::None)
        {
            encoder.SetFlagRegisterNumber(Flag());
        }
        word.Set(EUField::ConditionalModifier, cond);
        if (pred != EPred::None)
        {
            word.Set(EUField::PredicateControl, 1);
            word.Set(EUField::PredicateInverse, pred == EPred::NotFlag ? 1 : 0);
        }
        word.Set(EUField::Saturate, saturate ? 1 : 0);
        return m_E.Append();
    }
    RETVAL Op(uint32_t opcode, const SOp& dst, const SOp& s0, const SOp& s1, EPred pred = EPred::None,
              uint32_t cond = 0)
    {
        // Taking the address is sound for temporaries such as G(t1), since they live until the end
        // of the full expression containing the call.
        return Op(opcode, dst, s0, &s1, pred, cond);
    }

    // Align1 mov (1) of the 16-bit flag into or out of the low word of t5, NoMask.
    RETVAL FlagCopy(bool save)
    {
        CGen4EUInstructionEncoder_Align1* encoder = m_E.Context().m_pAlign1Encoder;
        if (encoder == nullptr)
        {
            return RETVAL_FAILURE;
        }
        CGen4CodeGeneratorContext& context = m_E.Context();
        const uint32_t grf = context.GetPhysicalRegister(T(5));
        encoder->Init();
        SEUInstruction& word = encoder->Instruction();
        word.Set(EUField::Opcode, EU_OPCODE_MOV);
        word.Set(EUField::ExecSize, EUExecSizeCode(1));
        // The copy must happen whatever channels are enabled: under the normal mask a disabled
        // first channel would drop the whole flag word.
        encoder->SetMaskControl(EU_MASK_CONTROL_NOMASK);
        if (save)
        {
            LIRFlow::SetDestination(word, EU_REGISTER_FILE_GRF, grf, 0, EU_REGISTER_TYPE_UW, false);
            encoder->SetSrc(0, EU_REGISTER_FILE_ARF, KernelLibraryInstructions::kRegisterFlag, Flag(),
                            EU_REGISTER_TYPE_UW);
        }
        else
        {
            // The destination sub-register is converted to bytes here, while the source in the
            // save branch takes the flag number directly.
            LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, KernelLibraryInstructions::kRegisterFlag,
                                    EUSubRegToBytes(Flag(), EU_REGISTER_TYPE_UW), EU_REGISTER_TYPE_UW, false);
            encoder->SetSrc(0, EU_REGISTER_FILE_GRF, grf, 0, EU_REGISTER_TYPE_UW);
        }
        encoder->SetSrcRegion(0, 0, 1, 0);
        return LIRFlow::Append(context, *encoder);
    }

    RETVAL Saturate()
    {
        if (!m_I.GetDestinationSaturate(0))
        {
            return RETVAL_SUCCESS;
        }
        // Clamping is a separate last move because the sign and quadrant steps need the unclamped
        // value. An arc tangent of -1.1071 becomes 0 and an arc cosine of 2.0944 becomes 1.
        return Op(EU_OPCODE_MOV, G(T(0)), G(T(0)), nullptr, EPred::None, 0, true);
    }

private:
    void Source(unsigned int p, const SOp& s)
    {
        switch (s.kind)
        {
        case SOp::Grf:
        {
            m_E.GrfSource(p, s.value, EU_REGISTER_TYPE_F);
            SEUInstruction& word = m_E.Word();
            word.Set(EUField::SrcField(p, EUField::Src::Negate), s.negate ? 1 : 0);
            word.Set(EUField::SrcField(p, EUField::Src::Abs), s.absolute ? 1 : 0);
            break;
        }
        case SOp::Input:
        {
            // The modifier bits are written after this call so that those of the operand, not of
            // the instruction, are the ones that stay.
            m_E.Source(p, 0, EU_REGISTER_TYPE_F);
            SEUInstruction& word = m_E.Word();
            word.Set(EUField::SrcField(p, EUField::Src::Negate), s.negate ? 1 : 0);
            word.Set(EUField::SrcField(p, EUField::Src::Abs), s.absolute ? 1 : 0);
            break;
        }
        case SOp::Imm:
            m_E.Immediate(p, EU_REGISTER_TYPE_F, s.value);
            break;
        case SOp::Acc:
            m_E.ArfSource(p, CCPALUEmitter::kAcc0, 0, EU_REGISTER_TYPE_F);
            break;
        case SOp::Null:
            m_E.ArfSource(p, CCPALUEmitter::kNull, 0, EU_REGISTER_TYPE_F);
            break;
        }
    }

    CCPALUEmitter m_E;
    const CGen4CPALUInstruction& m_I;
};

// A list of steps run in order until one fails.
template <class... Steps>
RETVAL Sequence(Steps... steps)
{
    // The fold runs the steps from left to right. After the first failure the rest are skipped and
    // that failure is returned; instructions already appended stay in the stream.
    RETVAL result = RETVAL_SUCCESS;
    ((result = Succeeded(result) ? steps() : result), ...);
    return result;
}

// One math-box message: t <- function(t), predicated on the flag when asked.
RETVAL MathboxSend(const CGen4CPALUInstruction& i, CGen4CodeGeneratorContext& context, uint32_t t,
                   EU_MATHBOX_FUNCTION function, bool predicated)
{
    CCPALUEmitter e(i, context);
    if (!e.Ready() || i.m_FlagDestCount == 0)
    {
        return RETVAL_FAILURE;
    }
    e.Begin(EU_OPCODE_SEND, i.m_ExecutionSize, true, false);
    CGen4EUInstructionEncoder_Align16& encoder = e.Encoder();
    encoder.SetMessageDstRegisterNumber(context.GetPhysicalRegister(i.m_FirstMRF));
    i.SetCompressionOrQtrControl(encoder, EU_COMPRESSION_CONTROL_NONE);
    encoder.SetSharedFunctionID(1);
    encoder.SetMaskControl(EU_MASK_CONTROL_NORMAL);
    e.GrfDestination(t, EU_REGISTER_TYPE_F, CGen4LIRInstruction::kAllChannels);
    // The value is read from and returned to the same register, so with predication a channel
    // whose flag is clear keeps its old t.
    e.GrfSource(0, t, EU_REGISTER_TYPE_F);
    const uint32_t base = e.Family() == GFXCORE_GEN5_75 ? 0x02100000u : 0x01110000u;
    // The function code is combined with a generation-dependent base to form the message
    // descriptor, passed as the immediate second source.
    e.Immediate(1, EU_REGISTER_TYPE_UD, base | function);
    if (predicated)
    {
        encoder.SetFlagRegisterNumber(i.m_pDestSlots[i.m_pDestFirstSlot[0]]);
        e.Word().Set(EUField::PredicateControl, 1);
        e.Word().Set(EUField::PredicateInverse, 0);
    }
    return e.Append();
}

} // namespace

RETVAL CGen4CPALUInstruction::Convert_FATAN_math(CGen4CodeGeneratorContext& context) const
{
    // Index 7 must match t7 in Convert_FATAN. Predication leaves |x| in the channels at or below
    // one, so zero is never inverted.
    return MathboxSend(*this, context, m_pDestSlots[m_pDestFirstSlot[RegDest(0)] + 7], EU_MATHBOX_FUNCTION_INV, true);
}

RETVAL CGen4CPALUInstruction::Convert_FATAN_math2(CGen4CodeGeneratorContext& context) const
{
    // Index 6 is the denominator built by Convert_FATAN. Each channel needs its reciprocal, hence
    // no predicate.
    return MathboxSend(*this, context, m_pDestSlots[m_pDestFirstSlot[RegDest(0)] + 6], EU_MATHBOX_FUNCTION_INV,
                       false);
}

RETVAL CGen4CPALUInstruction::Convert_FACOS_math(CGen4CodeGeneratorContext& context) const
{
    const uint32_t t6 = m_pDestSlots[m_pDestFirstSlot[RegDest(0)] + 6];
    RETVAL result = MathboxSend(*this, context, t6, EU_MATHBOX_FUNCTION_SQRT, true);
    // The order gives 1 / sqrt(2t) in t6. Both messages use the flag of the |x| < kLimit compare,
    // so channels outside the range are left alone.
    return Succeeded(result) ? MathboxSend(*this, context, t6, EU_MATHBOX_FUNCTION_INV, true) : result;
}

RETVAL CGen4CPALUInstruction::Convert_FATAN(CGen4CodeGeneratorContext& context) const
{
    CTrigEmitter e(*this, context);
    // Checked before the scratch registers are looked up, since the sequence addresses registers
    // well past the result.
    if (!e.Ready() || m_RegSourceCount == 0 || m_pDestSize[RegDest(0)] < 10)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t r0 = e.T(0), t1 = e.T(1), t2 = e.T(2), t3 = e.T(3), t4 = e.T(4), t6 = e.T(6),
                   t7 = e.T(7);
    // The magnitude step ignores these, as a sign change cannot alter |x|; the final sign compare
    // needs them. That compare reads x after the result and scratch registers are written, so the
    // source must not overlap the destination.
    const bool xNeg = GetSourceNegate(0), xAbs = GetSourceAbsolute(0);
    const EPred f = EPred::Flag;
    // For x = -2, t7 becomes 0.5 and the quotient about 0.4636; the flagged channels take pi/2 -
    // 0.4636 = 1.1071, and the sign step gives -1.1071. The first compare's flag must survive
    // until the pi/2 move. Each mac adds its product to acc0, so every chain reloads acc0 first
    // and is not interrupted; no chain may span a math step, because render core 8 can use the
    // accumulator there.
    return Sequence(
        [&] { return e.Op(EU_OPCODE_MOV, G(t7), X(false, true)); },
        [&] { return e.Op(EU_OPCODE_CMP, kNullOp, G(t7), I(kOne), EPred::None, kCondG); },
        [&] { return Convert_FATAN_math(context); },
        [&] { return e.Op(EU_OPCODE_MUL, G(t1), G(t7), G(t7)); },
        [&] { return e.Op(EU_OPCODE_MOV, kAcc, I(kQ6)); },
        [&] { return e.Op(EU_OPCODE_MAC, G(t2), G(t7), I(kQ7)); },
        [&] { return e.Op(EU_OPCODE_MOV, kAcc, I(kQ2)); },
        [&] { return e.Op(EU_OPCODE_MAC, G(t4), G(t7), I(kQ3)); },
        [&] { return e.Op(EU_OPCODE_MUL, G(t3), G(t1), G(t1)); },
        [&] { return e.Op(EU_OPCODE_MOV, kAcc, I(kQ4)); },
        [&] { return e.Op(EU_OPCODE_MAC, kAcc, G(t7), I(kQ5)); },
        [&] { return e.Op(EU_OPCODE_MAC, G(t2), G(t2), G(t1)); },
        [&] { return e.Op(EU_OPCODE_MOV, kAcc, I(kOne)); },
        [&] { return e.Op(EU_OPCODE_MAC, kAcc, G(t7), I(kQ1)); },
        [&] { return e.Op(EU_OPCODE_MAC, kAcc, G(t4), G(t1)); },
        [&] { return e.Op(EU_OPCODE_MAC, G(t6), G(t2), G(t3)); },
        [&] { return Convert_FATAN_math2(context); },
        [&] { return e.Op(EU_OPCODE_MOV, kAcc, I(kP2)); },
        [&] { return e.Op(EU_OPCODE_MAC, G(t2), G(t7), I(kP3)); },
        [&] { return e.Op(EU_OPCODE_MOV, kAcc, I(kP0)); },
        [&] { return e.Op(EU_OPCODE_MAC, kAcc, G(t7), I(kOne)); },
        [&] { return e.Op(EU_OPCODE_MAC, kAcc, G(t2), G(t1)); },
        [&] { return e.Op(EU_OPCODE_MAC, G(t4), G(t3), I(kP4)); },
        [&] { return e.Op(EU_OPCODE_MUL, G(r0), G(t4), G(t6)); },
        [&] { return e.Op(EU_OPCODE_ADD, G(t7), G(r0, true), I(kHalfPi)); },
        [&] { return e.Op(EU_OPCODE_MOV, G(r0), G(t7), nullptr, f); },
        [&] { return e.Op(EU_OPCODE_CMP, kNullOp, X(xNeg, xAbs), I(kZero), EPred::None, kCondLE); },
        [&] { return e.Op(EU_OPCODE_MOV, G(r0), G(r0, true), nullptr, f); }, [&] { return e.Saturate(); });
}

RETVAL CGen4CPALUInstruction::Convert_FACOS(CGen4CodeGeneratorContext& context) const
{
    CTrigEmitter e(*this, context);
    // t5 holds the saved flag and t8 holds 1 - |x|, so the scratch registers up to index 8 are all
    // needed.
    if (!e.Ready() || m_RegSourceCount == 0 || m_pDestSize[RegDest(0)] < 10)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t r0 = e.T(0), t1 = e.T(1), t2 = e.T(2), t3 = e.T(3), t4 = e.T(4), t6 = e.T(6),
                   t8 = e.T(8);
    const bool xNeg = GetSourceNegate(0), xAbs = GetSourceAbsolute(0);
    const EPred f = EPred::Flag;
    // Two conditions share one flag: x <= 0 is parked in t5 while |x| < kLimit guards the
    // polynomial, then restored for the reflection. For x = -0.5, t8 is 0.5, r0 about 1.0472 and
    // the result pi - 1.0472 = 2.0944. For x = -1 the NotFlag move supplies 0 and the reflection
    // gives pi. That move must come before the flag is restored, or it would test the wrong
    // condition.
    return Sequence(
        [&] { return e.Op(EU_OPCODE_CMP, kNullOp, X(xNeg, xAbs), I(kZero), EPred::None, kCondLE); },
        [&] { return e.FlagCopy(true); },
        [&] { return e.Op(EU_OPCODE_CMP, kNullOp, X(false, true), I(kLimit), EPred::None, kCondL); },
        [&] { return e.Op(EU_OPCODE_ADD, G(t8), X(true, true), I(kOne), f); },
        [&] { return e.Op(EU_OPCODE_MUL, G(t1), G(t8), G(t8), f); },
        [&] { return e.Op(EU_OPCODE_MOV, kAcc, I(kC2), nullptr, f); },
        [&] { return e.Op(EU_OPCODE_MAC, G(t2), G(t8), I(kC3), f); },
        [&] { return e.Op(EU_OPCODE_MUL, G(t3), G(t1), G(t1), f); },
        [&] { return e.Op(EU_OPCODE_MOV, kAcc, I(kC4), nullptr, f); },
        [&] { return e.Op(EU_OPCODE_MAC, G(t4), G(t8), I(kC5), f); },
        [&] { return e.Op(EU_OPCODE_MOV, kAcc, I(kC0), nullptr, f); },
        [&] { return e.Op(EU_OPCODE_MAC, kAcc, G(t8), I(kC1), f); },
        [&] { return e.Op(EU_OPCODE_MAC, kAcc, G(t2), G(t1), f); },
        [&] { return e.Op(EU_OPCODE_MAC, G(t2), G(t4), G(t3), f); },
        [&] { return e.Op(EU_OPCODE_MUL, G(t6), G(t8), I(kTwo), f); },
        [&] { return Convert_FACOS_math(context); },
        [&] { return e.Op(EU_OPCODE_MUL, G(r0), G(t2), G(t6), f); },
        [&] { return e.Op(EU_OPCODE_MOV, G(r0), I(kZero), nullptr, EPred::NotFlag); },
        [&] { return e.FlagCopy(false); },
        [&] { return e.Op(EU_OPCODE_ADD, G(r0), G(r0, true), I(kPi), f); }, [&] { return e.Saturate(); });
}

} // namespace GHAL3D

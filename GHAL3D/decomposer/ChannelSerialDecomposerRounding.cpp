// CGen4ChannelSerialShaderDecomposer: the operations that need a short fixed sequence per component
// (rounding, sign, the cosine and sine of a scalar, the tangent) and the two-result integer
// operations and sine-cosine pair, on the frames of the element-wise arithmetic.
#include "GHAL3D/decomposer/ChannelSerialDecomposerSteps.h"

#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"

namespace GHAL3D
{

using namespace cslowering;

namespace
{

// Zero is the answer for an opcode that is not one of the three roundings, and the caller hands
// `opcode != 0` to Frame as its condition. Opcode 45 gives GEN4_CSIL_FRNDZ, for example, while 43
// gives 0.
uint32_t RoundingOpcode(unsigned int ir)
{
    return ir == 42 ? uint32_t(GEN4_CSIL_FRNDE) : ir == 44 ? uint32_t(GEN4_CSIL_FRNDU) : ir == 45 ? uint32_t(GEN4_CSIL_FRNDZ) : 0;
}

} // namespace

RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeFRNDInstruction(const CShaderInstruction& instruction,
                                                                   CGen4LIRInstructionList* list)
{
    // The rounding instruction leaves a candidate and, in G, the lanes that still need 1.0 added.
    CStepEmitter e(*this, instruction, list);
    const uint32_t opcode = RoundingOpcode(e.Opcode());
    return e.Frame(1, opcode != 0, [&](unsigned int c) {
        const SOperand value = e.Value(c);
        if (e.Predicated())
        {
            e.LoadPredicate(c);
        }
        // The candidate is left unsaturated and without the predicate here, because the add that
        // follows still has to correct it. Saturation and the flag bit therefore belong to the
        // add.
        SStep round = Alu(opcode);
        round.dest[0] = value;
        round.flagDest = 1;
        round.source[0] = e.AsStands(Src(0, c), 0);
        SStep add = Alu(GEN4_CSIL_ADD_F);
        add.dest[0] = value;
        add.source[0] = value;
        // Source slot 1 is scratch: the operation reads its operand from slot 0 only. The slot
        // holds 1.0 for the first add and 0 for the second, so each constant must be written right
        // before the add that uses it.
        add.source[1] = Src(1, c);
        add.saturate[0] = e.Saturate();
        add.flagBit = e.FlagBit();
        SStep merge = e.LikeIR(Alu(GEN4_CSIL_MOV_F));
        merge.dest[0] = Dst(0, c);
        merge.source[0] = value;
        for (unsigned int p = 0; p < e.Passes(); ++p)
        {
            e.Emit(round, p);
            e.Emit(MoveImmediate(Src(1, c), kOne), p);
            // The last argument of OnFlag picks the lanes: false takes those whose flag 1 is set,
            // true those whose flag is clear. The two adds are thus disjoint and no lane is added
            // to twice.
            e.Emit(OnFlag(add, 1, false), p);
            // Saturation happens only inside an add, so a lane that skipped the first one would
            // keep its raw candidate. With a candidate of 2.0 and flag 1 clear, the second add
            // computes 2.0 + 0 and saturates it to 1.0.
            if (e.Saturate())
            {
                // The lanes not incremented are saturated too.
                e.Emit(MoveImmediate(Src(1, c), 0), p);
                e.Emit(OnFlag(add, 1, true), p);
            }
            if (e.Predicated())
            {
                e.Emit(merge, p);
            }
        }
    });
}

RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeFSGNInstruction(const CShaderInstruction& instruction,
                                                                   CGen4LIRInstructionList* list)
{
    // -1, 0 or 1 by comparisons with 0 (zeros and NaN stay 0). Saturated, the -1 becomes 0.
    CStepEmitter e(*this, instruction, list);
    return e.Frame(1, e.Opcode() == 47, [&](unsigned int c) {
        const SOperand value = e.Value(c);
        // Zero goes in first, since a lane that passes neither comparison is not written again.
        // That is how zeros and NaN, which compare false both ways, end up as 0.
        e.Round(MoveImmediate(value, 0));
        const struct
        {
            SHADER_COMPARISON comparison;
            // For x = -3 the first side writes -1, or 0 when the result is saturated; for x = 5
            // the second side writes 1. Saturation is settled by this choice of constant, so the
            // moves need no saturate of their own.
            uint32_t bits;
        } sides[2] = {{SHADER_COMPARISON_LT, e.Saturate() ? 0u : kMinusOne}, {SHADER_COMPARISON_GT, kOne}};
        for (const auto& side : sides)
        {
            SStep compare;
            compare.family = EFamily::Compare;
            compare.opcode = GEN4_CSIL_CMP_F;
            compare.comparison = side.comparison;
            compare.flagDest = 0;
            compare.source[0] = e.AsStands(Src(0, c), 0);
            compare.source[1] = Imm(0);
            // The comparison and its move stay adjacent within a pass, because both sides use flag
            // 0 and the next comparison overwrites it.
            for (unsigned int p = 0; p < e.Passes(); ++p)
            {
                e.Emit(compare, p);
                e.Emit(OnFlag(MoveImmediate(value, side.bits), 0, false), p);
            }
        }
        // The predicate is loaded only now, after the comparisons that write flag 0, and just
        // before the merge that needs it.
        if (e.Predicated())
        {
            e.LoadPredicate(c);
            e.Merge(c, value);
        }
    });
}

RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeScalarUnaryInstruction(const CShaderInstruction& instruction,
                                                                          CGen4LIRInstructionList* list)
{
    // (cos x, sin x, 0, 1) of source x.
    CStepEmitter e(*this, instruction, list);
    // Only component x is read, whatever the mask, so one load before the loop serves both the
    // cosine and the sine.
    e.LoadSource(0, 0);
    if (e.Opcode() != 49)
    {
        e.Refuse();
    }
    const unsigned int mask = e.Mask();
    for (unsigned int c = 0; c < 4 && e.Ok(); ++c)
    {
        if ((mask & (1u << c)) == 0)
        {
            continue;
        }
        // Lanes whose predicate is off must keep their old value, so the old destination is
        // fetched before the component is computed.
        if (e.Predicated())
        {
            e.LoadDestination(0, c);
            e.LoadPredicate(c);
        }
        SStep step;
        if (c < 2)
        {
            step = Alu(c == 0 ? uint32_t(GEN4_CSIL_FCOS) : GEN4_CSIL_FSIN);
            step.source[0] = e.AsStands(Src(0, 0), 0);
            step.saturate[0] = e.Saturate();
            step.flagBit = e.FlagBit();
        }
        else
        {
            // The constants 0 and 1 already lie in the saturated range, so this branch sets no
            // saturate.
            step = MoveImmediate(Dst(0, c), c == 2 ? 0 : kOne);
        }
        step.dest[0] = Dst(0, c);
        e.Round(e.LikeIR(step));
    }
    // Stores come after all four components are computed, so nothing is written back before the
    // cosine and the sine have both read x.
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((mask & (1u << c)) != 0)
        {
            e.Store(0, c);
        }
    }
    return e.Result();
}

RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeBinaryTwoLValueInstruction(const CShaderInstruction& instruction,
                                                                              CGen4LIRInstructionList* list)
{
    // Quotient and remainder (divisor first), or the high and low halves of a product.
    CStepEmitter e(*this, instruction, list);
    const unsigned int ir = e.Opcode();
    const bool division = ir == 62 || ir == 68;
    uint32_t first = 0, second = 0;
    switch (ir)
    {
    case 62: first = GEN4_CSIL_QUOT_D; second = GEN4_CSIL_REM_D; break;
    case 68: first = GEN4_CSIL_QUOT_UD; second = GEN4_CSIL_REM_UD; break;
    case 66: first = GEN4_CSIL_INTMUL_D; break;
    case 72: first = GEN4_CSIL_INTMUL_UD; break;
    default: break;
    }
    return e.TwoDestinationFrame(2, first != 0, [&](unsigned int c) {
        SStep a = e.LikeIR(Alu(first));
        // Division swaps the operands. With sources 17 and 5 and opcode 62, the instruction gets 5
        // first and 17 second, and yields the quotient 3 and the remainder 2. A product keeps the
        // IR order.
        a.source[0] = division ? e.WithModifiers(Src(1, c), 1) : e.WithModifiers(Src(0, c), 0);
        a.source[1] = division ? e.WithModifiers(Src(0, c), 0) : e.WithModifiers(Src(1, c), 1);
        a.dest[0] = Dst(0, c);
        a.saturate[0] = e.Saturate(0);
        // The copy is taken before a second destination is set, so the remainder step inherits the
        // operands and predication but writes one register group only. A product never emits this
        // copy: its single instruction writes both halves.
        SStep b = a;
        if (division)
        {
            b.opcode = second;
            b.dest[0] = Dst(1, c);
            b.saturate[0] = e.Saturate(1);
        }
        else
        {
            a.dest[1] = Dst(1, c);
            a.saturate[1] = e.Saturate(1);
        }
        for (unsigned int p = 0; p < e.Passes(); ++p)
        {
            e.Emit(a, p);
            if (division)
            {
                e.Emit(b, p);
            }
        }
    });
}

RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeUnaryTwoLValueInstruction(const CShaderInstruction& instruction,
                                                                             CGen4LIRInstructionList* list)
{
    // Destination 0 the sine, destination 1 the cosine.
    CStepEmitter e(*this, instruction, list);
    return e.TwoDestinationFrame(1, e.Opcode() == 50, [&](unsigned int c) {
        SStep steps[2];
        for (unsigned int d = 0; d < 2; ++d)
        {
            steps[d] = e.LikeIR(Alu(d == 0 ? uint32_t(GEN4_CSIL_FSIN) : GEN4_CSIL_FCOS));
            steps[d].dest[0] = Dst(d, c);
            steps[d].source[0] = e.AsStands(Src(0, c), 0);
            steps[d].saturate[0] = e.Saturate(d);
        }
        for (unsigned int p = 0; p < e.Passes(); ++p)
        {
            for (unsigned int d = 0; d < 2; ++d)
            {
                // The two destinations have separate masks. If the sine is masked to x and the
                // cosine to xy, component y emits the cosine alone.
                if ((e.Mask(d) & (1u << c)) != 0)
                {
                    e.Emit(steps[d], p);
                }
            }
        }
    });
}

RETVAL CGen4ChannelSerialShaderDecomposer::DecomposeUnaryFTANInstruction(const CShaderInstruction& instruction,
                                                                        CGen4LIRInstructionList* list)
{
    // tan x = sin x (1 / cos x), through source slots 1 and 2.
    CStepEmitter e(*this, instruction, list);
    return e.Frame(1, e.Opcode() == 52, [&](unsigned int c) {
        if (e.Predicated())
        {
            e.LoadPredicate(c);
        }
        SStep sine = Alu(GEN4_CSIL_FSIN);
        sine.dest[0] = Src(1, c);
        sine.source[0] = e.AsStands(Src(0, c), 0);
        SStep cosine = sine;
        cosine.opcode = GEN4_CSIL_FCOS;
        cosine.dest[0] = Src(2, c);
        SStep reciprocal = Alu(GEN4_CSIL_FINV);
        reciprocal.dest[0] = Src(2, c);
        reciprocal.source[0] = Src(2, c);
        // Only the product is saturated or predicated. For x = 0.5 the reciprocal of the cosine is
        // about 1.139 and the tangent about 0.546; saturating the reciprocal to 1 would give
        // 0.479, which is just the sine.
        SStep product = e.LikeIR(Alu(GEN4_CSIL_MUL_F));
        product.dest[0] = Dst(0, c);
        product.source[0] = Src(1, c);
        product.source[1] = Src(2, c);
        product.saturate[0] = e.Saturate();
        product.flagBit = e.FlagBit();
        for (unsigned int p = 0; p < e.Passes(); ++p)
        {
            e.Emit(sine, p);
            e.Emit(cosine, p);
            e.Emit(reciprocal, p);
            e.Emit(product, p);
        }
    });
}

} // namespace GHAL3D

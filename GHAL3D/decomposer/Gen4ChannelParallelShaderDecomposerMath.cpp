// CGen4ChannelParallelShaderDecomposer: the math that takes more than one instruction: the two-result
// operations (sine and cosine, quotient and remainder, the two-result multiplies), SCS, the inverse
// trigonometric functions, the tangent, the roundings (round down, then +1.0 where the rounding flags
// the channel), LRP, FSGN, CLAMP and MOVCND.
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"

#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"

namespace GHAL3D
{

using namespace cplowering;

namespace
{

// Lowers one shader instruction at a time into a short run of LIR instructions appended to the
// caller's list. A decomposer checks the opcode, loads the sources into S slots, computes in S or
// D registers, and stores the destination registers last, so the operands stay readable until the
// result is complete. The IR predicate sits in F(0), and F(1) is used for flags made along the
// way, so where a lowering needs its own flag the result is built unpredicated in a scratch
// register and moved under the predicate at the end. Math wider than one part may be preceded by
// EmitJoinParts and is followed by EmitSplitParts before the parts are read singly. The running
// result code guards the steps, so nothing more is emitted after a failure.
constexpr uint32_t kZero = 0x00000000u;
constexpr uint32_t kOne = 0x3F800000u;
constexpr uint32_t kMinusOne = 0xBF800000u;
constexpr uint32_t kHalfPi = 0x3FC90FDBu;
// One byte per component with x in the lowest, so the single set byte 0x30 at the top gives w its
// 1.0.
constexpr uint32_t kVectorZeroZeroZeroOne = 0x30000000u; // (0.0, 0.0, 0.0, 1.0)

// Source `k` from IR source `source` at `reg`, with its swizzle and modifiers.
void SetPlainSource(CGen4LIRInstruction& i, unsigned int k, const CShaderInstruction& instruction,
                    unsigned int source, uint32_t reg)
{
    // The modifiers are set on the LIR source here, so the register must hold the value before
    // negate and absolute; a register that already has them applied needs SetSource without them.
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
    SetSource(i, k, reg, token.GetSwizzle().Value, token.GetNegate(), token.GetAbsolute());
}

// A predicated write never counts as full, even with mask xyzw, because the channels switched off
// must keep their old value.
bool IsFullWriteOf(const CShaderInstruction& instruction, unsigned int destination)
{
    return !IsPredicated(instruction) && WriteMask(instruction, destination) == kAll;
}

} // namespace

// Computes sines and cosines with one FSINCOS into slot 1, then copies each half to its own
// destination. Going through scratch lets the two destinations have different write masks and
// saturate settings, which the single math result could not carry.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeUnaryTwoLValueInstruction(const CShaderInstruction& instruction,
                                                                                CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    if (instruction.GetOpcode() != 50)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int n = Width();
    // The math result holds both functions: with a width of 2 there are 4 parts, sines in parts 0
    // and 1, cosines in parts 2 and 3.
    const unsigned int m = 2 * n;
    const bool predicated = IsPredicated(instruction);
    const bool full = IsFullWriteOf(instruction, 0) && IsFullWriteOf(instruction, 1);
    // The mask is the union of both destinations' masks, since one load serves both: x for the
    // sine and y for the cosine loads xy.
    RETVAL result = LoadSourceRegister(init, instruction, 0,
                                       {uint8_t(WriteMask(instruction, 0) | WriteMask(instruction, 1))}, list);
    // The stores at the end pass all four components, so a partial or predicated write needs the
    // old contents loaded first, or the untouched components would be stored without their former
    // value.
    if (Succeeded(result) && !full)
    {
        result = LoadDestinationRegister(init, instruction, 0, list);
        if (Succeeded(result))
        {
            result = LoadDestinationRegister(init, instruction, 1, list);
        }
    }
    if (Succeeded(result) && predicated)
    {
        result = LoadPredicateRegister(init, instruction, 0, list);
    }
    uint32_t parts[8] = {};
    for (unsigned int k = 0; k < m && k < 8; ++k)
    {
        parts[k] = S(1, k);
    }
    // The join has to come before the math that writes the parts; a full write replaces them
    // outright and goes without it.
    if (Succeeded(result) && !full)
    {
        result = EmitJoinParts(parts, m, list);
    }
    CGen4CPALUInstruction* sincos = nullptr;
    if (Succeeded(result))
    {
        result = NewLoweredALU(GEN4_CPIL_FSINCOS, m, predicated, instruction, sincos);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    SetDest(*sincos, 0, parts, kAll);
    const SShaderSourceRegisterToken& source = instruction.GetSourceRegister(0);
    // When the workaround applies, the loader has already applied negate and absolute. Setting
    // them again would undo a negate: -x would be read as x.
    const bool loaded = IsIntegerSourceWorkaroundRequired(instruction, 0);
    SetSource(*sincos, 0, S(0, 0), source.GetSwizzle().Value, !loaded && source.GetNegate(),
              !loaded && source.GetAbsolute());
    result = AddToList(sincos, list);
    if (Succeeded(result))
    {
        result = EmitSplitParts(parts, m, list);
    }
    // The sines into destination 0, the cosines into destination 1.
    for (unsigned int d = 0; d < 2 && Succeeded(result); ++d)
    {
        // The source swizzle was applied by the math, so the move reads its part in place and adds
        // only the destination's mask and saturate. For d = 1 and a width of 2 it starts at S(1,
        // 2), the first cosine part.
        CGen4CPALUInstruction* move = nullptr;
        result = NewLoweredALU(GEN4_CPIL_FMOV, n, predicated, instruction, move);
        if (Succeeded(result))
        {
            SetDest(*move, 0, D(d, 0), WriteMask(instruction, d));
            move->SetDestinationSaturate(0, Saturate(instruction, d));
            SetSource(*move, 0, S(1, d * n));
            result = AddToList(move, list);
        }
    }
    if (Succeeded(result))
    {
        result = StoreDestinationRegister(init, instruction, 0, list, {0xF});
    }
    return Succeeded(result) ? StoreDestinationRegister(init, instruction, 1, list, {0xF}) : result;
}

// Gives x the cosine and y the sine of source component x, and z and w the constants 0.0 and 1.0.
// The math runs only if x or y is written, choosing FCOS, FSIN or FSINCOS by which of them are,
// and works directly in the parts of destination 0.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeFSINCOSInstruction(const CShaderInstruction& instruction,
                                                                         CGen4LIRInstructionList* list)
{
    if (instruction.GetOpcode() != SHADER_OPCODE_SCS)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int n = Width();
    const uint32_t mask = WriteMask(instruction);
    const bool predicated = IsPredicated(instruction);
    // With y written the sine reads x too: the whole source is loaded.
    RETVAL result = LoadFrame(instruction, 1, (mask & 0x2u) ? kAll : mask, true, list);
    if (!Succeeded(result))
    {
        return result;
    }
    if (mask & 0x3u)
    {
        const bool both = (mask & 0x3u) == 0x3u;
        // FSINCOS needs twice the parts: with a width of 2 the sines take D(0, 0) and D(0, 1), the
        // cosines D(0, 2) and D(0, 3).
        const unsigned int s = both ? 2 * n : n;
        uint32_t pool0[8] = {};
        for (unsigned int p = 0; p < s && p < 8; ++p)
        {
            pool0[p] = D(0, p);
        }
        if (s >= 2 && !IsFullWrite(instruction))
        {
            // The cosine parts lie beyond the destination's own n parts, so they get an initial
            // value before the join takes them in along with the rest. With a single function s
            // equals n and the loop does nothing.
            for (unsigned int p = n; p < s && Succeeded(result); ++p)
            {
                result = EmitInit(D(0, p), list);
            }
            if (Succeeded(result))
            {
                result = EmitJoinParts(pool0, s, list);
            }
        }
        CGen4CPALUInstruction* math = nullptr;
        if (Succeeded(result))
        {
            result = NewLoweredALU(both ? GEN4_CPIL_FSINCOS : (mask & 0x1u) ? GEN4_CPIL_FCOS : GEN4_CPIL_FSIN, s,
                                   predicated, instruction, math);
        }
        if (!Succeeded(result))
        {
            return result;
        }
        // The mask may include z and w here; whatever the math leaves there is replaced by the
        // constant move below, which therefore has to come after it.
        SetDest(*math, 0, pool0, mask);
        math->SetDestinationSaturate(0, Saturate(instruction));
        if (mask & 0x2u)
        {
            // Component x read into every component, so that the sine in y is sin x.
            const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(0);
            SetSource(*math, 0, S(0, 0), ReplicatedXSwizzle(instruction), token.GetNegate(), token.GetAbsolute());
        }
        else
        {
            SetPlainSource(*math, 0, instruction, 0, S(0, 0));
        }
        result = AddToList(math, list);
        if (Succeeded(result) && s >= 2)
        {
            result = EmitSplitParts(pool0, s, list);
        }
        if (Succeeded(result) && both)
        {
            // x takes the cosines.
            CGen4CPALUInstruction* move = nullptr;
            result = NewLoweredALU(GEN4_CPIL_FMOV, 1, predicated, instruction, move);
            if (Succeeded(result))
            {
                // Only x is written, so the sine already in y survives. No saturate is needed on
                // this move because the math result it copies was saturated.
                SetDest(*move, 0, D(0, 0), mask & 0x1u);
                SetSource(*move, 0, D(0, n));
                result = AddToList(move, list);
            }
        }
    }
    if (Succeeded(result) && (mask & 0xCu))
    {
        // 0.0 and 1.0 already lie within the saturate range, so the destination's saturate flag
        // makes no difference here. If only z or w is written, this is the only computing
        // instruction emitted.
        CGen4CPALUInstruction* move = nullptr;
        result = NewLoweredALU(GEN4_CPIL_VFMOV_I, 1, predicated, instruction, move);
        if (Succeeded(result))
        {
            SetDest(*move, 0, D(0, 0), mask & 0xCu);
            move->m_pImmediates[0] = kVectorZeroZeroZeroOne;
            result = AddToList(move, list);
        }
    }
    return Succeeded(result) ? StoreDestinationRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, list, {0xF})
                             : result;
}

// FATAN or FACOS does the work, unpredicated and with an identity swizzle, and asin is derived
// from acos. Unless the write is full and the swizzle is identity, the result goes to S(1, 0), and
// a final move applies swizzle, mask and predicate.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeInvTrigSIMDInstruction(const CShaderInstruction& instruction,
                                                                             CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const unsigned int opcode = instruction.GetOpcode();
    if (opcode != SHADER_OPCODE_ACOS && opcode != SHADER_OPCODE_ASIN && opcode != SHADER_OPCODE_ATAN)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int n = Width();
    const uint32_t mask = WriteMask(instruction);
    const bool predicated = IsPredicated(instruction);
    const SShaderSourceRegisterToken& source = instruction.GetSourceRegister(0);
    // The fast case writes the destination directly, so it needs neither the old destination value
    // nor the final move.
    const bool fast = IsFullWrite(instruction) && source.GetSwizzle().IsIdentity();
    RETVAL result = LoadSourceRegister(init, instruction, 0, {uint8_t(mask)}, list);
    if (Succeeded(result) && !fast)
    {
        result = LoadDestinationRegister(init, instruction, 0, list);
    }
    const uint32_t r = fast ? D(0, 0) : S(1, 0);
    const uint32_t parts[2] = {r, S(2, 0)};
    CGen4CPALUInstruction* arc = nullptr;
    if (Succeeded(result))
    {
        result = NewLoweredALU(opcode == SHADER_OPCODE_ATAN ? GEN4_CPIL_FATAN : GEN4_CPIL_FACOS, n, false, instruction,
                               arc);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // The expansion writes a flag register, so it is given F(1) and stays off F(0), where the
    // predicate goes.
    FlagDst(*arc) = F(1);
    // The result in R (and slot 2 at width 2); the expansion's working registers after it are
    // scratch parts of slots 2 and 3.
    Dst(*arc, 0, 0) = r;
    // Part 1 is S(2, 0), the same register as parts[1], so at width 2 the split below finds the
    // second result part there. The parts run on to the end of slot 2 and continue at S(3, 0) with
    // p = kOperandPools + 1.
    for (unsigned int p = 1; p < DstSize(*arc, 0); ++p)
    {
        Dst(*arc, 0, p) = p <= CGen4ChannelParallelShaderSymbolTable::kOperandPools ? S(2, p - 1) : S(3, p - 1 - CGen4ChannelParallelShaderSymbolTable::kOperandPools);
    }
    SetSource(*arc, 0, S(0, 0), kIdentity, source.GetNegate(), source.GetAbsolute());
    // For asin the clamp has to wait for the subtraction. With x = -0.5, acos is about 2.094;
    // clamped to 1.0 it would give 0.571, while the right saturated result is 0.0.
    arc->SetDestinationSaturate(0, opcode != SHADER_OPCODE_ASIN && Saturate(instruction));
    result = AddToList(arc, list);
    if (Succeeded(result))
    {
        result = EmitSplitParts(parts, n, list);
    }
    if (Succeeded(result) && opcode == SHADER_OPCODE_ASIN)
    {
        // asin x = pi/2 - acos x.
        CGen4CPALUInstruction* add = nullptr;
        result = NewLoweredALU(GEN4_CPIL_FADD_I, 1, false, instruction, add);
        if (Succeeded(result))
        {
            // Works in place by adding pi/2 to the negated acos: for x = 1.0, acos is 0.0 and the
            // result is about 1.571.
            SetDest(*add, 0, r, kAll);
            SetSource(*add, 0, r, kIdentity, true, false);
            add->m_pImmediates[0] = kHalfPi;
            add->SetDestinationSaturate(0, Saturate(instruction));
            result = AddToList(add, list);
        }
    }
    if (Succeeded(result) && !fast)
    {
        // The predicate is loaded only now, since the arc math and the asin addition run without
        // it and this move is its first reader.
        if (predicated)
        {
            result = LoadPredicateRegister(init, instruction, 0, list);
        }
        CGen4CPALUInstruction* move = nullptr;
        if (Succeeded(result))
        {
            result = NewLoweredALU(GEN4_CPIL_FMOV, 1, predicated, instruction, move);
        }
        if (Succeeded(result))
        {
            SetDest(*move, 0, D(0, 0), mask);
            // The swizzle can be applied after the function because the function works on each
            // component separately: for a source .yxzw, destination x takes component y of the
            // result, which is the function of source y.
            SetSource(*move, 0, r, source.GetSwizzle().Value);
            result = AddToList(move, list);
        }
    }
    return Succeeded(result) ? StoreDestinationRegister(init, instruction, 0, list, {0xF}) : result;
}

// Computes tan x as sin x * (1 / cos x), with the sines in slot 1 and the cosines in slot 2. For x
// near 0.7854 that is 0.7071 * 1.4142, or about 1.0. The destination is written only by the final
// multiply, which alone carries the write mask and saturate.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeUnaryFTANInstruction(const CShaderInstruction& instruction,
                                                                           CGen4LIRInstructionList* list)
{
    if (instruction.GetOpcode() != 52)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int n = Width();
    const bool predicated = IsPredicated(instruction);
    // The joins are needed only when a math result spans several parts and the write is partial or
    // predicated.
    const bool bracket = n >= 2 && !IsFullWrite(instruction);
    uint32_t sines[8] = {};
    uint32_t cosines[8] = {};
    for (unsigned int p = 0; p < n && p < 8; ++p)
    {
        sines[p] = S(1, p);
        cosines[p] = S(2, p);
    }
    RETVAL result = LoadFrame(instruction, 1, WriteMask(instruction), true, list);
    // sin x, then 1 / cos x.
    const auto math = [&](GEN4_CPIL_OPCODE op, const uint32_t* into, uint32_t from, bool irSource) -> RETVAL {
        CGen4CPALUInstruction* alu = nullptr;
        RETVAL made = NewLoweredALU(op, n, predicated, instruction, alu);
        if (!Succeeded(made))
        {
            return made;
        }
        SetDest(*alu, 0, into, kAll);
        // Swizzle and modifiers belong to the original operand only. The reciprocal reads a
        // computed cosine, on which they would act a second time.
        if (irSource)
        {
            SetPlainSource(*alu, 0, instruction, 0, from);
        }
        else
        {
            SetSource(*alu, 0, from);
        }
        return AddToList(alu, list);
    };
    if (Succeeded(result) && bracket)
    {
        result = EmitJoinParts(sines, n, list);
    }
    if (Succeeded(result))
    {
        result = math(GEN4_CPIL_FSIN, sines, S(0, 0), true);
    }
    if (Succeeded(result) && bracket)
    {
        result = EmitJoinParts(cosines, n, list);
    }
    if (Succeeded(result))
    {
        result = math(GEN4_CPIL_FCOS, cosines, S(0, 0), true);
    }
    if (Succeeded(result))
    {
        // The reciprocal replaces the cosines in place. It runs before the split, so the parts
        // joined for FCOS serve it as well and slot 2 is joined and split once.
        result = math(GEN4_CPIL_FRCP, cosines, S(2, 0), false);
    }
    if (Succeeded(result) && n >= 2)
    {
        result = EmitSplitParts(sines, n, list);
        if (Succeeded(result))
        {
            result = EmitSplitParts(cosines, n, list);
        }
    }
    CGen4CPALUInstruction* mul = nullptr;
    if (Succeeded(result))
    {
        result = NewLoweredALU(GEN4_CPIL_FMUL, 1, predicated, instruction, mul);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    SetDest(*mul, 0, D(0, 0), WriteMask(instruction));
    mul->SetDestinationSaturate(0, Saturate(instruction));
    SetSource(*mul, 0, S(1, 0));
    SetSource(*mul, 1, S(2, 0));
    result = AddToList(mul, list);
    return Succeeded(result) ? StoreDestinationRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, list, {0xF})
                             : result;
}

// Emits the rounding, which leaves the rounded-down value plus a flag in F(1), then corrects the
// flagged channels with an addition. ROUND_NI is already right after the first step. The additions
// are predicated on F(1), so the IR predicate is applied by a separate move at the end.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeFRNDInstruction(const CShaderInstruction& instruction,
                                                                      CGen4LIRInstructionList* list)
{
    GEN4_CPIL_OPCODE round = GEN4_CPIL_RNDD;
    switch (instruction.GetOpcode())
    {
    case SHADER_OPCODE_ROUND_NE: round = GEN4_CPIL_RNDE; break;
    case SHADER_OPCODE_ROUND_NI: break;
    case SHADER_OPCODE_ROUND_PI: round = GEN4_CPIL_RNDU; break;
    case SHADER_OPCODE_ROUND_Z: round = GEN4_CPIL_RNDZ; break;
    default: return RETVAL_FAILURE;
    }
    const uint32_t mask = WriteMask(instruction);
    const bool predicated = IsPredicated(instruction);
    const bool saturate = Saturate(instruction);
    // A predicated instruction works in slot 1, because the rounding runs in all channels and
    // would overwrite destination channels that the predicate switches off.
    const uint32_t r = predicated ? S(1, 0) : D(0, 0);
    RETVAL result = LoadFrame(instruction, 1, mask, true, list);
    CGen4CPALUInstruction* rounding = nullptr;
    if (Succeeded(result))
    {
        result = NewLoweredALU(round, 1, false, instruction, rounding);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    FlagDst(*rounding) = F(1);
    SetDest(*rounding, 0, r, mask);
    SetPlainSource(*rounding, 0, instruction, 0, S(0, 0));
    // Clamping before the correction would give wrong values. Rounding -0.5 up gives -1.0 and a
    // flag; adding 1.0 gives 0.0, but a clamp first would turn -1.0 into 0.0 and the sum into 1.0.
    rounding->SetDestinationSaturate(0, round == GEN4_CPIL_RNDD && saturate);
    result = AddToList(rounding, list);
    // +1.0 where the rounding flagged the channel; a saturated one also re-saturates the others.
    for (unsigned int step = 0; step < 2 && round != GEN4_CPIL_RNDD && Succeeded(result); ++step)
    {
        // Without saturate the unflagged channels are already final.
        if (step == 1 && !saturate)
        {
            break;
        }
        CGen4CPALUInstruction* add = nullptr;
        result = NewLoweredALU(GEN4_CPIL_FADD_I, 1, true, instruction, add);
        if (Succeeded(result))
        {
            // Step 1 inverts the flag and adds 0.0 just to get the clamp: 3.0 rounded up is not
            // flagged, misses step 0, and becomes 1.0 here. Between them the two steps clamp every
            // channel once.
            SetFlag(*add, F(1), step == 1);
            SetDest(*add, 0, r, mask);
            SetSource(*add, 0, r);
            add->m_pImmediates[0] = step == 0 ? kOne : kZero;
            add->SetDestinationSaturate(0, saturate);
            result = AddToList(add, list);
        }
    }
    if (Succeeded(result) && predicated)
    {
        result = EmitPredicatedResultMove(instruction, r, mask, false, list);
    }
    return Succeeded(result) ? StoreDestinationRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, list, {0xF})
                             : result;
}

// Computes the difference of sources 1 and 2 into the destination, then scales it by source 0 and
// adds source 2 back with one FMAD. With a = 0.25, b = 8 and c = 4 the difference is 4 and the
// result 5. No flag is needed for the calculation, so both instructions can carry the IR predicate
// themselves.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeFLERPInstruction(const CShaderInstruction& instruction,
                                                                       CGen4LIRInstructionList* list)
{
    if (instruction.GetOpcode() != SHADER_OPCODE_LRP)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t mask = WriteMask(instruction);
    const bool predicated = IsPredicated(instruction);
    RETVAL result = LoadFrame(instruction, 3, mask, true, list);
    // a * (b - c) + c.
    CGen4CPALUInstruction* difference = nullptr;
    if (Succeeded(result))
    {
        result = NewLoweredALU(GEN4_CPIL_FADD, 1, predicated, instruction, difference);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // The destination can hold the intermediate because the sources are read from their S slots.
    // It is left unsaturated: clamping the difference 4 to 1.0 would spoil the result.
    SetDest(*difference, 0, D(0, 0), mask);
    SetPlainSource(*difference, 0, instruction, 1, S(1, 0));
    SetPlainSource(*difference, 1, instruction, 2, S(2, 0));
    // Flipping the negate set on the line before turns the addition into b - c. If source 2 is
    // itself negated the two cancel, and b plus its unnegated value is computed.
    difference->SetSourceNegate(1, !instruction.GetSourceRegister(2).GetNegate());
    result = AddToList(difference, list);
    CGen4CPALUInstruction* fmad = nullptr;
    if (Succeeded(result))
    {
        result = CreateFMADInstruction(GetExecutionSize(), 1, predicated, fmad);
    }
    // A success code without an instruction is turned into a failure, as fmad is dereferenced
    // right after.
    if (!Succeeded(result) || fmad == nullptr)
    {
        return Succeeded(result) ? RETVAL_FAILURE : result;
    }
    // This instruction does not come from NewLoweredALU, so its flags and predicate are set by
    // hand.
    fmad->m_Flags = FlagBit(instruction);
    if (predicated)
    {
        SetPredicate(*fmad, instruction, F(0));
    }
    SetDest(*fmad, 0, D(0, 0), mask);
    fmad->SetDestinationSaturate(0, Saturate(instruction));
    SetSource(*fmad, 0, D(0, 0));
    SetPlainSource(*fmad, 1, instruction, 0, S(0, 0));
    SetPlainSource(*fmad, 2, instruction, 2, S(2, 0));
    result = AddToList(fmad, list);
    return Succeeded(result) ? StoreDestinationRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, list, {0xF})
                             : result;
}

// Writes 0.0 everywhere, then overwrites it with 1.0 or -1.0 after a compare for each sign. A zero
// source matches neither compare and keeps the 0.0.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeFSGNInstruction(const CShaderInstruction& instruction,
                                                                      CGen4LIRInstructionList* list)
{
    if (instruction.GetOpcode() != SHADER_OPCODE_FSGN)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t mask = WriteMask(instruction);
    const bool predicated = IsPredicated(instruction);
    const uint32_t r = predicated ? S(1, 0) : D(0, 0);
    RETVAL result = LoadFrame(instruction, 1, mask, true, list);
    // 0.0, then 1.0 where the source is greater than 0 and -1.0 where it is less.
    const auto move = [&](uint32_t value, bool onFlag) -> RETVAL {
        CGen4CPALUInstruction* alu = nullptr;
        RETVAL made = NewLoweredALU(GEN4_CPIL_MOV_I, 1, onFlag, instruction, alu);
        if (!Succeeded(made))
        {
            return made;
        }
        // The two sign moves are predicated on F(1) in place of the IR predicate. The first move
        // has no predicate at all, so every channel starts from 0.0.
        if (onFlag)
        {
            SetFlag(*alu, F(1), false);
        }
        SetDest(*alu, 0, r, mask);
        alu->m_pImmediates[0] = value;
        return AddToList(alu, list);
    };
    const auto compare = [&](SHADER_COMPARISON comparison) -> RETVAL {
        CGen4CPComparisonInstruction* cmp = nullptr;
        RETVAL made = NewLoweredCompare(GEN4_CPIL_FCMP, 1, instruction, cmp);
        if (!Succeeded(made))
        {
            return made;
        }
        SetPlainSource(*cmp, 0, instruction, 0, S(0, 0));
        made = cmp->ConvertRegSourceToImmediate(1, 0, 0);
        if (!Succeeded(made))
        {
            // The compare is not on the list yet, so this path still owns it and has to release
            // it.
            cmp->Release();
            return made;
        }
        cmp->SetComparison(comparison);
        return AddToList(cmp, list);
    };
    if (Succeeded(result))
    {
        result = move(kZero, false);
    }
    if (Succeeded(result))
    {
        result = compare(SHADER_COMPARISON_GT);
    }
    if (Succeeded(result))
    {
        result = move(kOne, true);
    }
    if (Succeeded(result))
    {
        // The second compare overwrites F(1), so the 1.0 move has to be emitted before it. It
        // reads the source from S(0, 0), which the moves into r leave unchanged.
        result = compare(SHADER_COMPARISON_LT);
    }
    if (Succeeded(result))
    {
        result = move(kMinusOne, true);
    }
    if (Succeeded(result) && predicated)
    {
        result = EmitPredicatedResultMove(instruction, r, mask, false, list);
    }
    return Succeeded(result) ? StoreDestinationRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, list, {0xF})
                             : result;
}

// Builds the maximum and then the minimum from two compare and select pairs. For 5 with bounds 0
// and 3, step 0 keeps 5 and step 1 picks 3. If the bounds are crossed the upper one wins: 1 with
// bounds 4 and 2 becomes 4, then 2.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeCLAMPInstruction(const CShaderInstruction& instruction,
                                                                       CGen4LIRInstructionList* list)
{
    if (instruction.GetOpcode() != SHADER_OPCODE_CLAMP)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t mask = WriteMask(instruction);
    const bool predicated = IsPredicated(instruction);
    // Slot 1 also holds source 1. Sharing it works because only step 0 reads source 1, and its
    // select is the first instruction to write r.
    const uint32_t r = predicated ? S(1, 0) : D(0, 0);
    RETVAL result = LoadFrame(instruction, 3, mask, true, list);
    // max(source 0, source 1), then min(that, source 2), each a compare into F(1) and a select.
    for (unsigned int step = 0; step < 2 && Succeeded(result); ++step)
    {
        CGen4CPComparisonInstruction* cmp = nullptr;
        result = NewLoweredCompare(GEN4_CPIL_FCMP, 1, instruction, cmp);
        if (!Succeeded(result))
        {
            return result;
        }
        if (step == 0)
        {
            SetPlainSource(*cmp, 0, instruction, 0, S(0, 0));
            SetPlainSource(*cmp, 1, instruction, 1, S(1, 0));
        }
        else
        {
            // r already includes the swizzles and modifiers of sources 0 and 1, so it is read
            // plainly.
            SetSource(*cmp, 0, r);
            SetPlainSource(*cmp, 1, instruction, 2, S(2, 0));
        }
        cmp->SetComparison(step == 0 ? SHADER_COMPARISON_GE : SHADER_COMPARISON_LT);
        result = AddToList(cmp, list);
        CGen4CPALUInstruction* select = nullptr;
        if (Succeeded(result))
        {
            result = NewLoweredALU(GEN4_CPIL_FSEL, 1, false, instruction, select);
        }
        if (!Succeeded(result))
        {
            return result;
        }
        SetFlag(*select, F(1), false);
        SetDest(*select, 0, r, mask);
        // Saturating after step 0 as well does not change the outcome, because the clamp keeps the
        // order of values: 5 with bounds 0 and 3 becomes 1.0 in step 0 and stays 1.0 in step 1.
        select->SetDestinationSaturate(0, Saturate(instruction));
        if (step == 0)
        {
            SetPlainSource(*select, 0, instruction, 0, S(0, 0));
            SetPlainSource(*select, 1, instruction, 1, S(1, 0));
        }
        else
        {
            SetSource(*select, 0, r);
            SetPlainSource(*select, 1, instruction, 2, S(2, 0));
        }
        result = AddToList(select, list);
    }
    if (Succeeded(result) && predicated)
    {
        result = EmitPredicatedResultMove(instruction, r, mask, false, list);
    }
    return Succeeded(result) ? StoreDestinationRegister(g_cInitGen4LIRInstructionFlags, instruction, 0, list, {0xF})
                             : result;
}

// Compares source 0 with zero and lets one FSEL choose between sources 1 and 2 per component. The
// compare's flag is F(0), which the other lowerings keep for the IR predicate, so LoadFrame gets
// false here and the closing EmitPredicatedResultMove gets true, the reverse of the other methods.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeMOVCNDInstruction(const CShaderInstruction& instruction,
                                                                        CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    if (instruction.GetOpcode() != SHADER_OPCODE_MOVCND)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t mask = WriteMask(instruction);
    const bool predicated = IsPredicated(instruction);
    RETVAL result = LoadFrame(instruction, 3, mask, false, list);
    if (!Succeeded(result))
    {
        return result;
    }
    // Sense 2: source 1 where source 0 is not zero; 1: where it is zero.
    const unsigned int sense = instruction.GetHeader().GetTest();
    if (sense != 1 && sense != 2)
    {
        return RETVAL_FAILURE;
    }
    CGen4CPComparisonInstruction* cmp = nullptr;
    result = NewLoweredCompare(GEN4_CPIL_ICMP, 0, instruction, cmp);
    if (!Succeeded(result))
    {
        return result;
    }
    SetPlainSource(*cmp, 0, instruction, 0, S(0, 0));
    result = cmp->ConvertRegSourceToImmediate(1, 0, 0);
    if (!Succeeded(result))
    {
        // Not yet handed to the list, so it has to be released here.
        cmp->Release();
        return result;
    }
    cmp->SetComparison(SHADER_COMPARISON_NE);
    result = AddToList(cmp, list);
    CGen4CPALUInstruction* select = nullptr;
    if (Succeeded(result))
    {
        result = NewLoweredALU(GEN4_CPIL_FSEL, 1, false, instruction, select);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // The select still reads slots 1 and 2, so the scratch result goes to D(1, 0), which is free
    // because this instruction stores only destination 0.
    const uint32_t r = predicated ? D(1, 0) : D(0, 0);
    // The compare is not-equal for both senses, and sense 1 inverts the flag instead. With source
    // 0 equal to 0 the flag is clear, so sense 1 picks source 1 and sense 2 picks source 2.
    SetFlag(*select, F(0), sense == 1);
    SetDest(*select, 0, r, mask);
    select->SetDestinationSaturate(0, Saturate(instruction));
    SetPlainSource(*select, 0, instruction, 1, S(1, 0));
    SetPlainSource(*select, 1, instruction, 2, S(2, 0));
    result = AddToList(select, list);
    if (Succeeded(result) && predicated)
    {
        // This has to follow the select, which is the last reader of the compare result in F(0).
        result = EmitPredicatedResultMove(instruction, r, mask, true, list);
    }
    return Succeeded(result) ? StoreDestinationRegister(init, instruction, 0, list, {0xF}) : result;
}

// A division becomes two instructions, quotient into destination 0 and remainder into destination
// 1, so 7 / 2 gives 3 and 1. A multiply is one instruction with two destinations. Both
// destinations may name the same register with different masks, and that register is then loaded,
// joined, split and stored only once.
RETVAL CGen4ChannelParallelShaderDecomposer::DecomposeBinaryTwoLValueInstruction(const CShaderInstruction& instruction,
                                                                                 CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    GEN4_CPIL_OPCODE first = GEN4_CPIL_IDIV;
    GEN4_CPIL_OPCODE remainder = GEN4_CPIL_IMOD;
    bool division = true;
    switch (instruction.GetOpcode())
    {
    case SHADER_OPCODE_IDIV: break;
    case SHADER_OPCODE_UDIV: first = GEN4_CPIL_UDIV; remainder = GEN4_CPIL_UMOD; break;
    case SHADER_OPCODE_IMUL: first = GEN4_CPIL_IMUL; division = false; break;
    case SHADER_OPCODE_UMUL: first = GEN4_CPIL_UMUL; division = false; break;
    default: return RETVAL_FAILURE;
    }
    const unsigned int n = Width();
    // Only the divisions span n parts; the multiplies use a single one, so they are neither joined
    // nor split.
    const unsigned int size = division ? n : 1;
    const bool predicated = IsPredicated(instruction);
    const SShaderDestinationRegisterToken& d0 = instruction.GetDestinationRegister(0);
    const SShaderDestinationRegisterToken& d1 = instruction.GetDestinationRegister(1);
    const bool same = d0.GetFile() == d1.GetFile() && d0.GetRegister() == d1.GetRegister();
    const bool full0 = IsFullWriteOf(instruction, 0);
    const bool full1 = IsFullWriteOf(instruction, 1);
    const SShaderWriteMask both = {uint8_t(WriteMask(instruction, 0) | WriteMask(instruction, 1))};
    RETVAL result = LoadSourceRegister(init, instruction, 0, both, list);
    if (Succeeded(result))
    {
        result = LoadSourceRegister(init, instruction, 1, both, list);
    }
    // If either write is partial or predicated, both destinations are loaded, or the one register
    // they share.
    if (Succeeded(result) && !(full0 && full1))
    {
        result = LoadDestinationRegister(init, instruction, 0, list);
        if (Succeeded(result) && !same)
        {
            result = LoadDestinationRegister(init, instruction, 1, list);
        }
    }
    if (Succeeded(result) && predicated)
    {
        result = LoadPredicateRegister(init, instruction, 0, list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    uint32_t pool0[8] = {};
    uint32_t pool1[8] = {};
    for (unsigned int p = 0; p < size && p < 8; ++p)
    {
        pool0[p] = D(0, p);
        // With a shared register both results go to the same parts, kept apart only by their write
        // masks.
        pool1[p] = D(same ? 0 : 1, p);
    }
    CGen4CPALUInstruction* alu = nullptr;
    CGen4CPALUInstruction* rest = nullptr;
    // Both instructions are created before either is added to the list, so if the second cannot be
    // made the first is simply released.
    result = NewLoweredALU(first, size, predicated, instruction, alu);
    if (Succeeded(result) && division)
    {
        result = NewLoweredALU(remainder, size, predicated, instruction, rest);
    }
    if (!Succeeded(result))
    {
        if (alu != nullptr)
        {
            alu->Release();
        }
        return result;
    }
    if (division && n == 2)
    {
        if (!full0)
        {
            result = EmitJoinParts(pool0, n, list);
        }
        if (Succeeded(result) && !same && !full1)
        {
            result = EmitJoinParts(pool1, n, list);
        }
    }
    // The divisions take the divisor first. Each LIR source carries one IR source; that IR source's
    // modifiers stay off where its loader already applied them.
    const auto fill = [&](CGen4CPALUInstruction& i) {
        for (unsigned int k = 0; k < 2; ++k)
        {
            // For a division k = 0 takes source 1, the divisor, and k = 1 takes source 0. The
            // register, swizzle and modifiers are all looked up by the IR index, so they move
            // together.
            const unsigned int source = division ? 1 - k : k;
            const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
            const bool loaded = IsIntegerSourceWorkaroundRequired(instruction, source);
            SetSource(i, k, S(source, 0), token.GetSwizzle().Value, !loaded && token.GetNegate(),
                      !loaded && token.GetAbsolute());
        }
    };
    if (Succeeded(result))
    {
        SetDest(*alu, 0, pool0, WriteMask(instruction, 0));
        alu->SetDestinationSaturate(0, Saturate(instruction, 0));
        fill(*alu);
        if (!division)
        {
            SetDest(*alu, 1, pool1, WriteMask(instruction, 1));
            alu->SetDestinationSaturate(1, Saturate(instruction, 1));
        }
        else
        {
            SetDest(*rest, 0, pool1, WriteMask(instruction, 1));
            rest->SetDestinationSaturate(0, Saturate(instruction, 1));
            fill(*rest);
        }
        result = AddToList(alu, list);
        // Cleared whether or not AddToList succeeded, since the instruction is no longer this
        // method's to release. The pointers still set further down are those that never reached
        // the list, for example after a failed join.
        alu = nullptr;
    }
    if (Succeeded(result) && rest != nullptr)
    {
        // The remainder rereads both operands after the quotient is written. That works even if a
        // destination is also a source, because the operands are read from S slots and the results
        // go to D registers.
        result = AddToList(rest, list);
        rest = nullptr;
    }
    if (alu != nullptr)
    {
        alu->Release();
    }
    if (rest != nullptr)
    {
        rest->Release();
    }
    if (Succeeded(result) && division && n == 2)
    {
        result = EmitSplitParts(pool0, n, list);
        if (Succeeded(result) && !same)
        {
            result = EmitSplitParts(pool1, n, list);
        }
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // One store with the combined mask covers both results: a quotient in x and a remainder in y
    // are stored as xy.
    if (same)
    {
        return StoreDestinationRegister(init, instruction, 0, list, both);
    }
    result = StoreDestinationRegister(init, instruction, 1, list, {uint8_t(WriteMask(instruction, 1))});
    return Succeeded(result)
               ? StoreDestinationRegister(init, instruction, 0, list, {uint8_t(WriteMask(instruction, 0))})
               : result;
}

} // namespace GHAL3D

// CGen6CPALUInstruction: the render core 8 lowering. Native math is Align1 and honours neither a
// write mask nor an Align16 predicate, so the destination's old value is parked in acc0 and put back
// where the math must not write; at execution size 4 an upper-half source is first copied to an
// aligned working register. mad, lrp and sel (minimum, maximum) are single Align16 instructions.
#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/lir/instructions/CPALUEmission.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Lowers the ALU opcodes that need render core 8 forms and hands the rest to
// CGen4CPALUInstruction. Convert picks a route by opcode: rounding goes to the simple unary form,
// mad and lrp to the three-source encoder, minimum and maximum to a conditional sel. The mathbox
// routes meet in ConvertMathboxInstruction, which emits a sequence sharing acc0, so its store,
// math and restores must keep their order with nothing between them that writes the accumulator.
// Instructions are appended to the context one at a time, and a failed step stops the rest of its
// sequence.
constexpr uint32_t kCondGE = 4, kCondL = 5;
constexpr uint32_t kMaskNormal = 0, kMaskNoMask = 1;

// Mask control of the math forms: NoMask (1) from flag bit 3, else 2 from bit 2, else normal (0).
uint32_t MathMaskControl(const CGen4LIRInstruction& i)
{
    const uint8_t flags = i.m_Flags.Value;
    // NoMask is tested first and wins when both bits are set: bits 2 and 3 together give 1, bit 2
    // alone gives 2.
    return (flags & SGen4LIRInstructionFlags::kNoMask) != 0    ? kMaskNoMask
           : (flags & SGen4LIRInstructionFlags::kNoCMask) != 0 ? 2u
                                                                : kMaskNormal;
}

// Compression (flag bit 1) and write enable (flag bit 3) of the mad, lrp and sel forms.
void Controls(const CGen4LIRInstruction& i, CGen4EUInstructionEncoder& encoder)
{
    const uint8_t flags = i.m_Flags.Value;
    i.SetCompressionOrQtrControl(encoder, (flags & SGen4LIRInstructionFlags::kSecondHalf) != 0
                                              ? EU_COMPRESSION_CONTROL_SECHALF
                                              : EU_COMPRESSION_CONTROL_NONE);
    encoder.SetMaskControl((flags & SGen4LIRInstructionFlags::kNoMask) != 0 ? EU_MASK_CONTROL_NOMASK
                                                                            : EU_MASK_CONTROL_NORMAL);
}

// The range test relies on the integer divide and modulo opcodes being consecutive, so an opcode
// inserted between IDIV and UMOD would count as math. FSINCOS is not matched here; IsGen6MathInst
// adds it.
bool IsMathOpcode(uint32_t op)
{
    return op == GEN4_CPIL_FCOS || op == GEN4_CPIL_FEXP || op == GEN4_CPIL_FLOG || op == GEN4_CPIL_FRCP ||
           op == GEN4_CPIL_FRSQ || op == GEN4_CPIL_FSIN || op == GEN4_CPIL_FSQRT || op == GEN4_CPIL_FPOW ||
           (op >= GEN4_CPIL_IDIV && op <= GEN4_CPIL_UMOD);
}

// Both tests are needed: the users of this result read the flag register from source operand 0,
// which is a flag only when m_FlagSourceCount is nonzero.
bool Predicated(const CGen4CPALUInstruction& i)
{
    return i.IsPredicateInstruction() && i.m_FlagSourceCount != 0;
}

// The Align16 UD move of the accumulator and alignment routines.
struct SMove
{
    // mask has one bit per destination channel, x in bit 0 up to w in bit 3. Move converts dstSub
    // to bytes but hands srcSub to SetSrc as it is.
    uint32_t dstFile, dstReg, dstSub, mask;
    uint32_t srcFile, srcReg, srcSub;
    uint32_t maskControl;
    bool predicated = false;
    // flag, swizzle and invert are read only when predicated is set.
    uint32_t flag = 0, swizzle = CGen4LIRInstruction::kIdentitySwizzle;
    bool invert = false;
};

// Emits one mov at the instruction's own execution size. Both sides are typed UD, so the bits of a
// float value are copied without conversion, which a save and restore depends on.
RETVAL Move(const CGen4CPALUInstruction& i, CGen4CodeGeneratorContext& context, const SMove& m)
{
    CGen4EUInstructionEncoder_Align16* encoder = context.m_pAlign16Encoder;
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    LIRFlow::Begin(*encoder, EU_OPCODE_MOV, i.m_ExecutionSize);
    SEUInstruction& word = encoder->Instruction();
    encoder->SetMaskControl(static_cast<EU_MASK_CONTROL>(m.maskControl));
    LIRFlow::SetDestination(word, m.dstFile, m.dstReg, EUSubRegToBytes(m.dstSub, EU_REGISTER_TYPE_UD),
                            EU_REGISTER_TYPE_UD, true);
    word.Set(EUField::DstWriteMask, m.mask);
    encoder->SetSrc(0, static_cast<EU_REGISTER_FILE>(m.srcFile), m.srcReg, m.srcSub, EU_REGISTER_TYPE_UD);
    if (m.predicated)
    {
        encoder->SetFlagRegisterNumber(m.flag);
        word.Set(EUField::PredicateControl, LIRFlow::PredicateControlOfSwizzle(m.swizzle));
        word.Set(EUField::PredicateInverse, m.invert ? 1 : 0);
    }
    return LIRFlow::Append(context, *encoder);
}

} // namespace

// The ranges follow the order of the opcode enumeration, so an opcode added inside FACOS to RNDU
// or FMAX to UMIN is taken in as well. Whatever falls outside is decided by the base class.
bool CGen6CPALUInstruction::IsSIMD() const
{
    const uint32_t op = GetOpcode();
    return (op >= GEN4_CPIL_FACOS && op <= GEN4_CPIL_RNDU) || (op >= GEN4_CPIL_FMAX && op <= GEN4_CPIL_UMIN) ||
           op == GEN4_CPIL_FLRP || CGen4CPALUInstruction::IsSIMD();
}

// For math, destination 1 holds the aligned source copies made by ConvertMathboxInstruction; it
// counts as intermediate only when such alignment is required. The multiplies ask the same
// question of destination 2, and other opcodes leave it to the base class.
bool CGen6CPALUInstruction::IsDestinationRegIntermediate(unsigned int destination) const
{
    const uint32_t op = GetOpcode();
    if (IsMathOpcode(op))
    {
        return isSubregAlignmentRequired(destination == 1);
    }
    if (op == GEN4_CPIL_IMUL_I || op == GEN4_CPIL_UMUL_I || op == GEN4_CPIL_IMUL || op == GEN4_CPIL_UMUL)
    {
        return isSubregAlignmentRequired(destination == 2);
    }
    return CGen4CPALUInstruction::IsDestinationRegIntermediate(destination);
}

bool CGen6CPALUInstruction::IsGen6MathInst() const
{
    return IsMathOpcode(GetOpcode()) || GetOpcode() == GEN4_CPIL_FSINCOS;
}

// The math form encodes its sources without swizzle or replicated component, so it cannot take a
// replicated source. mad and lrp answer false too, although their conversion does look at
// m_pReplicateVector.
bool CGen6CPALUInstruction::SupportsReplicateSource() const
{
    return !IsGen6MathInst() && GetOpcode() != GEN4_CPIL_FMAD && GetOpcode() != GEN4_CPIL_FLRP;
}

RETVAL CGen6CPALUInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    switch (GetOpcode())
    {
    case GEN4_CPIL_RNDD:
        return ConvertSimpleUnaryInstruction(EU_OPCODE_RNDD, EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_RNDE:
        return ConvertSimpleUnaryInstruction(EU_OPCODE_RNDE, EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_RNDZ:
        return ConvertSimpleUnaryInstruction(EU_OPCODE_RNDZ, EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_RNDU:
        return ConvertSimpleUnaryInstruction(EU_OPCODE_RNDU, EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_FMAD:
        return ConvertSimpleTernaryInstruction(EU_OPCODE_MAD, context);
    case GEN4_CPIL_FLRP:
        return ConvertSimpleTernaryInstruction(EU_OPCODE_LRP, context);
    case GEN4_CPIL_FMAX:
        // The register type decides the comparison. For 0xFFFFFFFF and 1, the D maximum is 1,
        // since the first reads as -1, while the UD maximum is 0xFFFFFFFF.
        return ConvertMinMaxInstruction(EU_OPCODE_MAX, EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_IMAX:
        return ConvertMinMaxInstruction(EU_OPCODE_MAX, EU_REGISTER_TYPE_D, context);
    case GEN4_CPIL_UMAX:
        return ConvertMinMaxInstruction(EU_OPCODE_MAX, EU_REGISTER_TYPE_UD, context);
    case GEN4_CPIL_FMIN:
        return ConvertMinMaxInstruction(EU_OPCODE_MIN, EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_IMIN:
        return ConvertMinMaxInstruction(EU_OPCODE_MIN, EU_REGISTER_TYPE_D, context);
    case GEN4_CPIL_UMIN:
        return ConvertMinMaxInstruction(EU_OPCODE_MIN, EU_REGISTER_TYPE_UD, context);
    default:
        return CGen4CPALUInstruction::Convert(context);
    }
}

// One-source math is always typed F; the integer functions come through the binary form, which
// takes the type from its caller.
RETVAL CGen6CPALUInstruction::ConvertMathboxUnaryInstruction(EU_MATHBOX_FUNCTION function,
                                                             CGen4CodeGeneratorContext& context) const
{
    return ConvertMathboxInstruction(function, EU_REGISTER_TYPE_F, false, context);
}

RETVAL CGen6CPALUInstruction::ConvertMathboxBinaryInstruction(EU_MATHBOX_FUNCTION function, EU_REGISTER_TYPE type,
                                                              CGen4CodeGeneratorContext& context) const
{
    return ConvertMathboxInstruction(function, type, true, context);
}

// Saves the old destination value before the math overwrites it. The caller passes the same mask
// control to the store, the math and the restores, so all of them act on the same enabled
// channels.
RETVAL CGen6CPALUInstruction::StoreRegisterIntoAcc(uint32_t reg, uint32_t subRegister, uint32_t accumulator,
                                                   uint32_t maskControl, CGen4CodeGeneratorContext& context) const
{
    // The half the destination occupies, so that the restores give each channel its own old value.
    return Move(*this, context,
                {EU_REGISTER_FILE_ARF, CCPALUEmitter::kAcc0 + accumulator, 0, kAllChannels, EU_REGISTER_FILE_GRF, reg,
                 subRegister, maskControl});
}

// Puts back only the channels in mask. The accumulator is read, not changed, so a second restore
// can follow from the same saved value.
RETVAL CGen6CPALUInstruction::RestoreRegisterFromAcc(uint32_t reg, uint32_t subRegister, uint32_t accumulator,
                                                     uint32_t mask, uint32_t maskControl,
                                                     CGen4CodeGeneratorContext& context) const
{
    return Move(*this, context,
                {EU_REGISTER_FILE_GRF, reg, subRegister, mask, EU_REGISTER_FILE_ARF, CCPALUEmitter::kAcc0 + accumulator,
                 0, maskControl});
}

// Covers all four channels and lets the flag choose among them. invert must be the opposite of the
// instruction's own predicate sense, because the move has to run where the instruction should not
// have written.
RETVAL CGen6CPALUInstruction::RestoreRegisterFromAccWithPredicate(uint32_t reg, uint32_t subRegister,
                                                                  uint32_t accumulator, uint32_t flag,
                                                                  uint32_t swizzle, bool invert, uint32_t maskControl,
                                                                  CGen4CodeGeneratorContext& context) const
{
    SMove m{EU_REGISTER_FILE_GRF, reg, subRegister, kAllChannels, EU_REGISTER_FILE_ARF,
            CCPALUEmitter::kAcc0 + accumulator, 0, maskControl};
    m.predicated = true;
    m.flag = flag;
    m.swizzle = swizzle;
    m.invert = invert;
    return Move(*this, context, m);
}

// Copies with NoMask, so the working register receives the whole source whichever channels are
// enabled. The copy starts at subregister 0 of target.
RETVAL CGen6CPALUInstruction::AlignGSSourceRegister(uint32_t reg, uint32_t subRegister, uint32_t target,
                                                    CGen4CodeGeneratorContext& context) const
{
    return Move(*this, context,
                {EU_REGISTER_FILE_GRF, target, 0, kAllChannels, EU_REGISTER_FILE_GRF, reg, subRegister, kMaskNoMask});
}

// Emits, in order: the carry-over move, the alignment copies, the save to acc0, the math, then the
// restores. The save has to follow the carry-over, or the restores would bring back the
// destination as it was before the carried value reached it.
RETVAL CGen6CPALUInstruction::ConvertMathboxInstruction(EU_MATHBOX_FUNCTION function, EU_REGISTER_TYPE type,
                                                        bool twoSources, CGen4CodeGeneratorContext& context) const
{
    CCPALUEmitter e(*this, context);
    CGen4EUInstructionEncoder_Align1* align1 = context.m_pAlign1Encoder;
    if (!e.Ready() || align1 == nullptr || m_RegDestCount == 0 || m_RegSourceCount < (twoSources ? 2u : 1u))
    {
        return RETVAL_FAILURE;
    }
    const uint32_t mc = MathMaskControl(*this);
    const uint32_t written = e.Written(0);
    const uint32_t dReg = context.GetPhysicalRegister(e.DestReg(0)), dSub = context.GetPhysicalSubRegister(e.DestReg(0));
    RETVAL result = RETVAL_SUCCESS;
    // The old value of the unwritten channels into the destination register.
    if (m_AddedSourceCount != 0)
    {
        // The added source sits just after the ordinary operands, so its index equals
        // OperandCount(). No move is needed when it already shares the destination's register.
        const unsigned int added = OperandCount();
        const unsigned int size = m_pSourceSize[RegSource(added)];
        if (size != 0 && e.SourceReg(added) != e.DestReg(0))
        {
            // An added source of two registers is moved at execution size 8, a single one at the
            // instruction's own size.
            e.Begin(EU_OPCODE_MOV, size == 2 ? 8 : m_ExecutionSize, false, false);
            e.Encoder().SetMaskControl(static_cast<EU_MASK_CONTROL>(mc));
            e.GrfDestination(e.DestReg(0), EU_REGISTER_TYPE_UD, kAllChannels);
            e.GrfSource(0, e.SourceReg(added), EU_REGISTER_TYPE_UD);
            result = e.Append();
        }
    }
    // Sources in the upper half of a register at execution size 4 are read from aligned working
    // registers of destination 1 (its first or second register, its third or fourth).
    uint32_t sReg[2] = {0, 0}, sSub[2] = {0, 0};
    for (unsigned int s = 0; s < (twoSources ? 2u : 1u) && Succeeded(result); ++s)
    {
        sReg[s] = context.GetPhysicalRegister(e.SourceReg(s));
        sSub[s] = context.GetPhysicalSubRegister(e.SourceReg(s));
        if (!isSubregAlignmentRequired(sSub[s] != 0))
        {
            continue;
        }
        // Source 0 uses slots 0 and 1 of destination 1, source 1 uses slots 2 and 3. Destination 1
        // must therefore have at least 2 slots to align the first source and 4 to align the
        // second.
        const unsigned int first = 2 * s;
        if (m_RegDestCount < 2 || m_pDestSize[RegDest(1)] < first + 2)
        {
            return RETVAL_FAILURE;
        }
        uint32_t target = e.DestReg(1, first);
        // A slot that starts at a nonzero subregister cannot serve as the aligned target, so the
        // other slot of the pair is taken.
        if (context.GetPhysicalSubRegister(target) != 0)
        {
            target = e.DestReg(1, first + 1);
        }
        result = AlignGSSourceRegister(sReg[s], sSub[s], context.GetPhysicalRegister(target), context);
        // From here on the math reads the copy. Negate and absolute were not applied by the copy
        // and are still set on the math source below.
        sReg[s] = context.GetPhysicalRegister(target);
        sSub[s] = 0;
    }
    const bool predicated = Predicated(*this);
    // Under NoMask this is false whatever channels are written, so the restore by channel mask is
    // then not emitted.
    const bool partial = mc != kMaskNoMask && written != kAllChannels;
    if (Succeeded(result) && (partial || predicated))
    {
        result = StoreRegisterIntoAcc(dReg, dSub, 0, mc, context);
    }
    if (Succeeded(result))
    {
        // The word carries neither the predicate nor the channel mask; the moves after it produce
        // the effect of both.
        LIRFlow::Begin(*align1, EU_OPCODE_MATH, m_ExecutionSize);
        SEUInstruction& word = align1->Instruction();
        SetCompressionOrQtrControl(*align1, EU_COMPRESSION_CONTROL_NONE);
        align1->SetMaskControl(static_cast<EU_MASK_CONTROL>(mc));
        align1->SetFunctionControl(function);
        word.Set(EUField::Saturate, GetDestinationSaturate(0) ? 1 : 0);
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_GRF, dReg, EUSubRegToBytes(dSub, type), type, false);
        for (unsigned int s = 0; s < 2; ++s)
        {
            if (s == 1 && !twoSources)
            {
                // A one-source function still gets a second source, the null register of the
                // architecture register file.
                align1->SetSrc(1, EU_REGISTER_FILE_ARF, 0, 0, EU_REGISTER_TYPE_F);
                break;
            }
            align1->SetSrc(s, EU_REGISTER_FILE_GRF, sReg[s], sSub[s], type);
            LIRFlow::SetRegionBySize(word, s, m_ExecutionSize);
            word.Set(EUField::SrcField(s, EUField::Src::Negate), GetSourceNegate(s) ? 1 : 0);
            word.Set(EUField::SrcField(s, EUField::Src::Abs), GetSourceAbsolute(s) ? 1 : 0);
        }
        result = LIRFlow::Append(context, *align1);
    }
    if (Succeeded(result) && predicated)
    {
        // With a predicate that is not inverted, invert is true: a channel whose flag is 1 keeps
        // the math result and one whose flag is 0 gets its old value back.
        result = RestoreRegisterFromAccWithPredicate(dReg, dSub, 0, m_pSourceSlots[m_pSourceFirstSlot[0]],
                                                     m_pSwizzle[0], !GetPredicateInverse(), mc, context);
    }
    if (Succeeded(result) && partial)
    {
        // When only x and y are written, written is 3 and the mask is ~3 & 15 = 12, so z and w are
        // restored. This holds whether or not the predicate restore ran, since both read acc0.
        result = RestoreRegisterFromAcc(dReg, dSub, 0, ~written & kAllChannels, mc, context);
    }
    return result;
}

// Builds the three-source word field by field, because its layout differs from the one the
// emitter's Destination and Source calls fill in for sel. Only mad and lrp are accepted, with at
// least three operands.
RETVAL CGen6CPALUInstruction::ConvertSimpleTernaryInstruction(EU_OPCODE op, CGen4CodeGeneratorContext& context) const
{
    CCPALUEmitter e(*this, context);
    if (!e.Ready() || m_RegDestCount == 0 || OperandCount() < 3 || (op != EU_OPCODE_MAD && op != EU_OPCODE_LRP))
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    if (e.NeedsCarryOver(0, 0))
    {
        const unsigned int added = OperandCount();
        e.Begin(EU_OPCODE_MOV, m_pSourceSize[RegSource(added)] == 2 ? 8 : m_ExecutionSize, false, false);
        Controls(*this, e.Encoder());
        e.GrfDestination(e.DestReg(0), EU_REGISTER_TYPE_UD, AddedRegReadMask(0));
        e.GrfSource(0, e.SourceReg(added), EU_REGISTER_TYPE_UD);
        result = e.Append();
    }
    if (Failed(result))
    {
        return result;
    }
    // The cast below is unchecked, so this test must come before it: another family's encoder
    // would be used as the wrong type.
    if (e.Family() != GFXCORE_GEN6)
    {
        return RETVAL_FAILURE;
    }
    // Render core 8's Align16 encoder is the generation 6 one, which has the three-source layout.
    CGen6EUInstructionEncoder_Align16& encoder = static_cast<CGen6EUInstructionEncoder_Align16&>(e.Encoder());
    encoder.InitTernary();
    SEUInstruction& word = encoder.Instruction();
    word.Set(EUField::Opcode, op);
    word.Set(EUField::AccessMode, 1);
    word.Set(EUField::ExecSize, EUExecSizeCode(m_ExecutionSize));
    Controls(*this, encoder);
    const bool mrf = m_DirectMRFSlotCount != 0;
    // Direct message register slots take precedence: the result then goes to m_FirstMRF instead of
    // the destination's general register.
    const uint32_t dst = mrf ? m_FirstMRF : e.DestReg(0);
    encoder.SetTernaryDst(mrf ? EU_REGISTER_FILE_MRF : EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(dst),
                          context.GetPhysicalSubRegister(dst), EU_REGISTER_TYPE_F);
    if (Predicated(*this))
    {
        word.Set(EUField::PredicateControl, LIRFlow::PredicateControlOfSwizzle(m_pSwizzle[0]));
        word.Set(EUField::PredicateInverse, GetPredicateInverse() ? 1 : 0);
        // The three-source layout has its own setter for the flag register, unlike the two-source
        // forms.
        encoder.SetTernaryFlagRegisterNumber(m_pSourceSlots[m_pSourceFirstSlot[0]]);
    }
    word.Set(EUField::Saturate, GetDestinationSaturate(0) ? 1 : 0);
    const uint32_t w = e.Written(0);
    encoder.SetTernaryDstWriteMask((w & 1) != 0, (w & 2) != 0, (w & 4) != 0, (w & 8) != 0);
    for (unsigned int i = 0; i < 3; ++i)
    {
        // mad computes src1 * src2 + src0, so operands 0, 1 and 2 go to encoder sources 1, 2 and
        // 0, which puts the addend, operand 2, first. lrp keeps the operand order.
        const unsigned int j = op == EU_OPCODE_LRP ? i : (i + 1) % 3;
        const uint32_t reg = e.SourceReg(i);
        uint32_t sub = context.GetPhysicalSubRegister(reg) + m_pReplicatedComponent[i];
        // Swizzles are indexed by RegSource(i), which allows for a flag source in front, while the
        // replicate arrays are indexed by the operand number itself.
        const uint32_t swizzle = m_pSwizzle[RegSource(i)];
        const uint32_t k = swizzle & 3;
        // Multiplying by 0x55 repeats the channel number in all four fields. Swizzle 0xAA gives k
        // = 2 and 2 * 0x55 = 0xAA, so the source is scalar and sub grows by 2; the identity 0xE4
        // gives k = 0, does not match, and is encoded as a full swizzle.
        if (m_pReplicateVector[i] != 0 && swizzle == k * 0x55u)
        {
            encoder.SetTernarySrcDataType(j, EU_MATHBOX_DATA_TYPE_SCALAR);
            sub += k;
        }
        else
        {
            encoder.SetTernarySrcSwizzle(j, static_cast<EU_CHANNEL>(swizzle & 3), static_cast<EU_CHANNEL>((swizzle >> 2) & 3),
                                         static_cast<EU_CHANNEL>((swizzle >> 4) & 3),
                                         static_cast<EU_CHANNEL>((swizzle >> 6) & 3));
        }
        encoder.SetTernarySrcNegate(j, GetSourceNegate(i));
        encoder.SetTernarySrcAbsolute(j, GetSourceAbsolute(i));
        encoder.SetTernarySrc(j, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(reg), sub, EU_REGISTER_TYPE_F);
    }
    return e.Append();
}

// Uses sel with a conditional modifier, which compares the two sources and picks one in a single
// instruction. Any op other than MIN or MAX is refused.
RETVAL CGen6CPALUInstruction::ConvertMinMaxInstruction(uint32_t op, EU_REGISTER_TYPE type,
                                                       CGen4CodeGeneratorContext& context) const
{
    CCPALUEmitter e(*this, context);
    if ((op != EU_OPCODE_MIN && op != EU_OPCODE_MAX) || !e.Ready() || m_RegDestCount == 0 || OperandCount() < 2)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    // The unwritten channels must hold their old value before the sel, which writes only its own
    // channels.
    if (e.NeedsCarryOver(0, 0))
    {
        const unsigned int added = OperandCount();
        e.Begin(EU_OPCODE_MOV, m_pSourceSize[RegSource(added)] == 2 ? 8 : m_ExecutionSize, false, false);
        Controls(*this, e.Encoder());
        e.GrfDestination(e.DestReg(0), EU_REGISTER_TYPE_UD, kAllChannels);
        e.GrfSource(0, e.SourceReg(added), EU_REGISTER_TYPE_UD);
        result = e.Append();
    }
    if (Failed(result))
    {
        return result;
    }
    e.Begin(EU_OPCODE_SEL, m_ExecutionSize, false, false);
    Controls(*this, e.Encoder());
    SEUInstruction& word = e.Word();
    // sel takes source 0 where the condition holds, else source 1. For 3 and 7, the maximum tests
    // 3 >= 7, fails and takes 7; the minimum tests 3 < 7 and takes 3.
    word.Set(EUField::ConditionalModifier, op == EU_OPCODE_MAX ? kCondGE : kCondL);
    e.Encoder().SetFlagRegisterNumber(0);
    if (Predicated(*this))
    {
        e.Predicate();
    }
    e.Destination(0, type);
    e.Source(0, 0, type);
    e.Source(1, 1, type);
    return e.Append();
}

} // namespace GHAL3D

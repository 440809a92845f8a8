// CGen6CSALUInstruction: the render core 8 layouts (min, max, lrp, rounding without its flag) and
// lowering: native math per eight channels on GRFs, mad and lrp in the three-source form, min and max
// as one sel with a condition, rounding as one instruction.
#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/lir/instructions/CSALUEmission.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Conditional modifiers for sel, which takes source 0 where the comparison holds and source 1
// elsewhere: greater-or-equal makes a max, less makes a min.
constexpr uint32_t kGreaterOrEqual = 4, kLess = 5;

bool IsMinMax(uint32_t op)
{
    // Relies on the six min and max opcodes being contiguous, with MAX_F first and MIN_UD last. An
    // opcode inserted between them would be treated as one of them.
    return op >= GEN4_CSIL_MAX_F && op <= GEN4_CSIL_MIN_UD;
}

bool IsRounding(uint32_t op)
{
    // FRNDD is left out on purpose of the dispatch: it takes the base class paths in Initialize,
    // ExtendSourceLiveRanges and Convert.
    return op == GEN4_CSIL_FRNDE || op == GEN4_CSIL_FRNDU || op == GEN4_CSIL_FRNDZ;
}

// The eight-channel parts of an operation: SIMD8 one (its half from the flags), SIMD16 two.
unsigned int EightChannelParts(const CGen4LIRInstruction& i, SCSALUPart parts[2])
{
    // Math and three-source instructions are emitted eight channels at a time, so SIMD16 is split
    // into halves 0 and 1. Other sizes come back as one whole part, so callers check for 8 or 16
    // themselves.
    if (i.m_ExecutionSize == 16)
    {
        parts[0] = {8, 0};
        parts[1] = {8, 1};
        return 2;
    }
    parts[0] = {8, SCSALUPart::kWhole};
    return 1;
}

} // namespace

// Reuses the operand layout of an opcode with the same shape: add for the two-source min and max,
// mad for the three-source lrp, FRNDD for rounding. GetOpcode still returns the real opcode, so
// only the layout is borrowed.
RETVAL CGen6CSALUInstruction::Initialize(unsigned int size)
{
    const uint32_t op = GetOpcode();
    if (IsMinMax(op))
    {
        // Created unpredicated by the decomposers: never a flag source.
        return InitializeLayout(size, GEN4_CSIL_ADD_F, false);
    }
    if (op == GEN4_CSIL_LRP_F)
    {
        return InitializeLayout(size, GEN4_CSIL_MAD_F);
    }
    if (IsRounding(op))
    {
        // No round-increment flag: one source and one destination.
        return InitializeLayout(size, GEN4_CSIL_FRNDD);
    }
    return CGen4CSALUInstruction::Initialize(size);
}

bool CGen6CSALUInstruction::IsSimdReducedSourceAcceptable() const
{
    return !IsPredicateInstruction() && SupportsReplicateSource();
}

// Decides whether the sources must stay live past their last read. For math and for min and max a
// predicate is enough to require it. Rounding and lrp ask CGen4LIRInstruction directly, skipping
// the rule of CGen4CSALUInstruction, which still applies to the remaining opcodes.
bool CGen6CSALUInstruction::ExtendSourceLiveRanges() const
{
    const uint32_t op = GetOpcode();
    if (IsGen6MathInst() || IsMinMax(op))
    {
        return IsPredicateInstruction() || CGen4LIRInstruction::ExtendSourceLiveRanges();
    }
    if (IsRounding(op) || op == GEN4_CSIL_LRP_F)
    {
        return CGen4LIRInstruction::ExtendSourceLiveRanges();
    }
    return CGen4CSALUInstruction::ExtendSourceLiveRanges();
}

// Lists only the opcodes lowered differently here; the rest go to the base class. Min and max pass
// an EU opcode that merely names the operation, and ConvertMinMaxInstruction turns it into a sel.
RETVAL CGen6CSALUInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    switch (GetOpcode())
    {
    case GEN4_CSIL_FRNDE: return ConvertSimpleUnaryInstruction(EU_OPCODE_RNDE, EU_REGISTER_TYPE_F, context);
    case GEN4_CSIL_FRNDU: return ConvertSimpleUnaryInstruction(EU_OPCODE_RNDU, EU_REGISTER_TYPE_F, context);
    case GEN4_CSIL_FRNDZ: return ConvertSimpleUnaryInstruction(EU_OPCODE_RNDZ, EU_REGISTER_TYPE_F, context);
    case GEN4_CSIL_MAX_F: return ConvertMinMaxInstruction(EU_OPCODE_MAX, EU_REGISTER_TYPE_F, context);
    case GEN4_CSIL_MAX_D: return ConvertMinMaxInstruction(EU_OPCODE_MAX, EU_REGISTER_TYPE_D, context);
    case GEN4_CSIL_MAX_UD: return ConvertMinMaxInstruction(EU_OPCODE_MAX, EU_REGISTER_TYPE_UD, context);
    case GEN4_CSIL_MIN_F: return ConvertMinMaxInstruction(EU_OPCODE_MIN, EU_REGISTER_TYPE_F, context);
    case GEN4_CSIL_MIN_D: return ConvertMinMaxInstruction(EU_OPCODE_MIN, EU_REGISTER_TYPE_D, context);
    case GEN4_CSIL_MIN_UD: return ConvertMinMaxInstruction(EU_OPCODE_MIN, EU_REGISTER_TYPE_UD, context);
    case GEN4_CSIL_LRP_F: return ConvertSimpleTernaryFloatInstruction(EU_OPCODE_LRP, context);
    default: return CGen4CSALUInstruction::Convert(context);
    }
}

// The opcode argument only picks the condition, and what is emitted is always a sel. The type
// matters to the result: the same bits compare differently as float, signed and unsigned.
RETVAL CGen6CSALUInstruction::ConvertMinMaxInstruction(EU_OPCODE op, EU_REGISTER_TYPE type,
                                                       CGen4CodeGeneratorContext& context) const
{
    if (op != EU_OPCODE_MIN && op != EU_OPCODE_MAX)
    {
        return RETVAL_FAILURE;
    }
    // max(3, 7) tests 3 >= 7, fails and takes source 1, giving 7. min(3, 7) tests 3 < 7, holds and
    // takes source 0, giving 3.
    const uint32_t condition = op == EU_OPCODE_MIN ? kLess : kGreaterOrEqual;
    return CSALUEmitOperation(*this, context, EU_OPCODE_SEL, type, false,
                              [&](CCSALUEmitter& e, const SCSALUPart& part) {
                                  e.Word().Set(EUField::ConditionalModifier, condition);
                                  e.Encoder().SetFlagRegisterNumber(0);
                                  e.Destination(0, type, part);
                                  e.Source(0, 0, type, part);
                                  e.Source(1, 1, type, part);
                              });
}

// Emits one math instruction for each eight channels, reading and writing GRFs directly. `first`
// and `second` are register source numbers in the order math expects, and a `second` at or beyond
// the source count means there is no second operand.
RETVAL CGen6CSALUInstruction::ConvertMath(EU_MATHBOX_FUNCTION function, EU_REGISTER_TYPE type, unsigned int first,
                                          unsigned int second, CGen4CodeGeneratorContext& context) const
{
    CCSALUEmitter e(*this, context);
    // Only `first` is checked against the source count. A missing second source is not an error
    // here, so binary callers have to check for it beforehand.
    if ((m_ExecutionSize != 8 && m_ExecutionSize != 16) || !e.Ready() || m_RegSourceCount <= first)
    {
        return RETVAL_FAILURE;
    }
    // Done once for the whole destination, ahead of the split. Its result seeds the loop
    // condition, so a failure emits no math at all.
    RETVAL result = e.CopyPrevious(0, EU_REGISTER_TYPE_F);
    SCSALUPart parts[2];
    const unsigned int count = EightChannelParts(*this, parts);
    for (unsigned int h = 0; h < count && Succeeded(result); ++h)
    {
        e.Begin(EU_OPCODE_MATH, parts[h]);
        e.Encoder().SetFunctionControl(function);
        if (IsPredicateInstruction())
        {
            e.Predicate();
        }
        // Sources and destination both advance by the part's offset, so the second half of a
        // SIMD16 operation works on its own registers.
        e.GrfDestination(e.DestReg(0) + parts[h].Offset(), type);
        e.Word().Set(EUField::Saturate, GetDestinationSaturate(0) ? 1 : 0);
        e.Source(0, first, type, parts[h]);
        if (second < m_RegSourceCount)
        {
            e.Source(1, second, type, parts[h]);
        }
        else
        {
            // A unary function still has a second operand field, which is filled with the null
            // register.
            e.ArfSource(1, CCSALUEmitter::kNull, type, parts[h]);
        }
        result = e.Append();
    }
    return result;
}

RETVAL CGen6CSALUInstruction::ConvertMathboxUnaryInstruction(EU_MATHBOX_FUNCTION function,
                                                             CGen4CodeGeneratorContext& context) const
{
    // ~0u is larger than any possible source count, so ConvertMath takes its null operand path.
    return ConvertMath(function, EU_REGISTER_TYPE_F, 0, ~0u, context);
}

RETVAL CGen6CSALUInstruction::ConvertMathboxBinaryInstruction(EU_MATHBOX_FUNCTION function, EU_REGISTER_TYPE type,
                                                              CGen4CodeGeneratorContext& context) const
{
    // Without this check ConvertMath would quietly use the null register in place of a missing
    // operand.
    if (m_RegSourceCount < 2)
    {
        return RETVAL_FAILURE;
    }
    // The divisions hold the divisor in source 0; math wants the dividend first.
    const bool divide =
        function >= EU_MATHBOX_FUNCTION_INT_DIV_BOTH && function <= EU_MATHBOX_FUNCTION_INT_DIV_REMAINDER;
    // For 7 / 2, source 0 holds 2 and source 1 holds 7. Passing first = 1 and second = 0 makes
    // math see 7, then 2.
    return ConvertMath(function, type, divide ? 1 : 0, divide ? 0 : 1, context);
}

// Lowers mad and lrp to one three-source instruction per eight channels. These have an encoding of
// their own, so the operands go through the SetTernary calls and not through the emitter's usual
// Source and Destination.
RETVAL CGen6CSALUInstruction::ConvertSimpleTernaryFloatInstruction(EU_OPCODE op, CGen4CodeGeneratorContext& context) const
{
    CCSALUEmitter e(*this, context);
    // The three-source setters belong to the generation 6 encoder class. With any other encoder
    // the cast gives null and the conversion fails before emitting anything.
    auto* encoder = dynamic_cast<CGen6EUInstructionEncoder_Align16*>(context.m_pAlign16Encoder);
    if ((m_ExecutionSize != 8 && m_ExecutionSize != 16) || !e.Ready() || encoder == nullptr || m_RegSourceCount < 3)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = e.CopyPrevious(0, EU_REGISTER_TYPE_F);
    SCSALUPart parts[2];
    const unsigned int count = EightChannelParts(*this, parts);
    for (unsigned int h = 0; h < count && Succeeded(result); ++h)
    {
        const SCSALUPart& part = parts[h];
        // Starts a fresh word for each part without the emitter's Begin, so access mode, execution
        // size, quarter, mask and predicate are all set explicitly below.
        encoder->InitTernary();
        SEUInstruction& word = encoder->Instruction();
        word.Set(EUField::Opcode, op);
        // Three-source instructions exist only in align16 mode on this generation.
        word.Set(EUField::AccessMode, 1);
        word.Set(EUField::ExecSize, EUExecSizeCode(8));
        const uint8_t flags = m_Flags.Value;
        // Selects which eight channels of the execution mask apply. A SIMD8 instruction takes its
        // half from its flags, while a split SIMD16 one uses the part: half 1 gets the second
        // eight. A wrong half would write under the other channels' mask.
        SetCompressionOrQtrControl(*encoder, part.Whole() ? ((flags & SGen4LIRInstructionFlags::kSecondHalf) != 0
                                                                 ? EU_COMPRESSION_CONTROL_SECHALF
                                                                 : EU_COMPRESSION_CONTROL_NONE)
                                                          : part.Half == 1 ? EU_COMPRESSION_CONTROL_SECHALF
                                                                           : EU_COMPRESSION_CONTROL_NONE);
        // kNoMask wins when both mask flags are set.
        encoder->SetMaskControl((flags & SGen4LIRInstructionFlags::kNoMask) != 0    ? EU_MASK_CONTROL_NOMASK
                                : (flags & SGen4LIRInstructionFlags::kNoCMask) != 0 ? EU_MASK_CONTROL_NOCMASK
                                                                                     : EU_MASK_CONTROL_NORMAL);
        if (IsPredicateInstruction() && m_FlagSourceCount != 0)
        {
            word.Set(EUField::PredicateControl, 1);
            word.Set(EUField::PredicateInverse, GetPredicateInverse() ? 1 : 0);
            // The flag source comes ahead of the register sources, so its register is in the first
            // slot of source 0.
            encoder->SetTernaryFlagRegisterNumber(m_pSourceSlots[m_pSourceFirstSlot[0]]);
        }
        if (m_DirectMRFSlotCount != 0)
        {
            // When the result goes straight into a message, each half has its own message
            // register. The second comes from m_SecondMRF and need not follow the first.
            encoder->SetTernaryDst(EU_REGISTER_FILE_MRF, part.Half == 1 ? m_SecondMRF : m_FirstMRF, 0,
                                   EU_REGISTER_TYPE_F);
        }
        else
        {
            encoder->SetTernaryDst(EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(e.DestReg(0) + part.Offset()), 0,
                                   EU_REGISTER_TYPE_F);
        }
        word.Set(EUField::Saturate, GetDestinationSaturate(0) ? 1 : 0);
        encoder->SetTernaryDstWriteMask(true, true, true, true);
        for (unsigned int k = 0; k < 3; ++k)
        {
            // mad: the addend (source 2) in position 0.
            const unsigned int position = op == EU_OPCODE_MAD ? (k + 1) % 3 : k;
            const bool scalar = m_pReplicateScalar[k] != 0;
            // A replicated scalar is one value for all channels, so both halves read the same
            // register. Adding the part offset would make the second half read past it.
            const uint32_t reg = e.SourceReg(k) + (scalar ? 0 : part.Offset());
            encoder->SetTernarySrcNegate(position, GetSourceNegate(k));
            encoder->SetTernarySrcAbsolute(position, GetSourceAbsolute(k));
            encoder->SetTernarySrc(position, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(reg),
                                   scalar ? m_pReplicatedComponent[k] : 0, EU_REGISTER_TYPE_F);
            // Channel c reads element c: the identity swizzle over each group of four channels.
            encoder->SetTernarySrcSwizzle(position, EU_CHANNEL_X, EU_CHANNEL_Y, EU_CHANNEL_Z, EU_CHANNEL_W);
            // Marks the operand as a single repeated component, the one selected by the
            // subregister above, instead of a vector read through the swizzle.
            if (scalar)
            {
                encoder->SetTernarySrcDataType(position, EU_MATHBOX_DATA_TYPE_SCALAR);
            }
        }
        result = LIRFlow::Append(context, *encoder);
    }
    return result;
}

} // namespace GHAL3D

// CGen4CSALUInstruction: the Convert dispatch and the Align1 lowering of the one- and two-source
// forms, conversions, selects and the immediate move.
#include "GHAL3D/lir/instructions/CSALUEmission.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"

namespace GHAL3D
{

using namespace G4HDL;

// Selects the lowering for the instruction's opcode and supplies the hardware operation and
// register type that the opcode implies; an opcode without a case fails. The simple forms describe
// their operands in a lambda, which CSALUEmitOperation applies to each part of the instruction, so
// they hold no loop of their own. Forms that need the accumulator, an increment flag or the math
// function unit go to dedicated lowerings instead. The lowerings are const: they read the operand
// tables and immediates as creation and constant folding left them, and write just to the context.
RETVAL CGen4CSALUInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    switch (m_Opcode)
    {
    case GEN4_CSIL_MOV_I: return Convert_MOV_I(context);
    // The destination type comes first, then the source type. The two calls for F2D and D2F differ
    // in nothing but that order.
    case GEN4_CSIL_F2D: return ConvertConversionInstruction(EU_REGISTER_TYPE_D, EU_REGISTER_TYPE_F, context);
    case GEN4_CSIL_D2F: return ConvertConversionInstruction(EU_REGISTER_TYPE_F, EU_REGISTER_TYPE_D, context);
    case GEN4_CSIL_F2UD: return ConvertConversionInstruction(EU_REGISTER_TYPE_UD, EU_REGISTER_TYPE_F, context);
    case GEN4_CSIL_UD2F: return ConvertConversionInstruction(EU_REGISTER_TYPE_F, EU_REGISTER_TYPE_UD, context);
    case GEN4_CSIL_MOV_D: return ConvertSimpleUnaryInstruction(EU_OPCODE_MOV, EU_REGISTER_TYPE_D, context);
    case GEN4_CSIL_MOV_F: return ConvertSimpleUnaryInstruction(EU_OPCODE_MOV, EU_REGISTER_TYPE_F, context);
    case GEN4_CSIL_FFRC: return ConvertSimpleUnaryInstruction(EU_OPCODE_FRC, EU_REGISTER_TYPE_F, context);
    case GEN4_CSIL_FRNDD: return ConvertSimpleUnaryInstruction(EU_OPCODE_RNDD, EU_REGISTER_TYPE_F, context);
    case GEN4_CSIL_NOT_UD: return ConvertSimpleUnaryInstruction(EU_OPCODE_NOT, EU_REGISTER_TYPE_UD, context);
    case GEN4_CSIL_AND_UD: return ConvertSimpleBinaryInstruction(EU_OPCODE_AND, EU_REGISTER_TYPE_UD, context);
    case GEN4_CSIL_OR_UD: return ConvertSimpleBinaryInstruction(EU_OPCODE_OR, EU_REGISTER_TYPE_UD, context);
    case GEN4_CSIL_ASR_D: return ConvertSimpleBinaryInstruction(EU_OPCODE_ASR, EU_REGISTER_TYPE_D, context);
    case GEN4_CSIL_SHL_UD: return ConvertSimpleBinaryInstruction(EU_OPCODE_SHL, EU_REGISTER_TYPE_UD, context);
    case GEN4_CSIL_SHR_UD: return ConvertSimpleBinaryInstruction(EU_OPCODE_SHR, EU_REGISTER_TYPE_UD, context);
    case GEN4_CSIL_XOR_UD: return ConvertSimpleBinaryInstruction(EU_OPCODE_XOR, EU_REGISTER_TYPE_UD, context);
    case GEN4_CSIL_ADD_F: return ConvertSimpleBinaryInstruction(EU_OPCODE_ADD, EU_REGISTER_TYPE_F, context);
    case GEN4_CSIL_MUL_F: return ConvertSimpleBinaryInstruction(EU_OPCODE_MUL, EU_REGISTER_TYPE_F, context);
    case GEN4_CSIL_ADD_D: return ConvertSimpleBinaryInstruction(EU_OPCODE_ADD, EU_REGISTER_TYPE_D, context);
    // The three roundings share a call because ConvertFRNDInstruction picks the hardware opcode
    // from m_Opcode again. FRNDD needs no increment flag and is an ordinary unary operation above.
    case GEN4_CSIL_FRNDE:
    case GEN4_CSIL_FRNDU:
    case GEN4_CSIL_FRNDZ: return ConvertFRNDInstruction(context);
    case GEN4_CSIL_GRADIENT_X: return ConvertGradient(false, context);
    case GEN4_CSIL_GRADIENT_Y: return ConvertGradient(true, context);
    case GEN4_CSIL_MAD_F: return ConvertSimpleTernaryFloatInstruction(EU_OPCODE_MAD, context);
    case GEN4_CSIL_MAD_D: return Convert_MAD(EU_REGISTER_TYPE_D, context);
    case GEN4_CSIL_MAD_UD: return Convert_MAD(EU_REGISTER_TYPE_UD, context);
    case GEN4_CSIL_MAD_32_D: return Convert_MAD_32(EU_REGISTER_TYPE_D, context);
    // LO and HI differ only in the element at which the plane coefficients start, 0 or 4.
    case GEN4_CSIL_FBARYCENTRICINTERPOLATE_LO: return Convert_FBARYCENTRICINTERPOLATE(0, context);
    case GEN4_CSIL_FBARYCENTRICINTERPOLATE_HI: return Convert_FBARYCENTRICINTERPOLATE(4, context);
    case GEN4_CSIL_INTMUL_D: return Convert_INTMUL(EU_REGISTER_TYPE_D, context);
    case GEN4_CSIL_INTMUL_UD: return Convert_INTMUL(EU_REGISTER_TYPE_UD, context);
    // The number is the count of products, so FDP3 requires six register sources and FDP4 eight.
    case GEN4_CSIL_FDP3: return Convert_FDPx(3, context);
    case GEN4_CSIL_FDP4: return Convert_FDPx(4, context);
    case GEN4_CSIL_FCOS: return ConvertMathboxUnaryInstruction(EU_MATHBOX_FUNCTION_COS, context);
    case GEN4_CSIL_FEXP: return ConvertMathboxUnaryInstruction(EU_MATHBOX_FUNCTION_EXP, context);
    case GEN4_CSIL_FLOG: return ConvertMathboxUnaryInstruction(EU_MATHBOX_FUNCTION_LOG, context);
    case GEN4_CSIL_FINV: return ConvertMathboxUnaryInstruction(EU_MATHBOX_FUNCTION_INV, context);
    case GEN4_CSIL_FRSQ: return ConvertMathboxUnaryInstruction(EU_MATHBOX_FUNCTION_RSQ, context);
    case GEN4_CSIL_FSIN: return ConvertMathboxUnaryInstruction(EU_MATHBOX_FUNCTION_SIN, context);
    case GEN4_CSIL_FSQRT: return ConvertMathboxUnaryInstruction(EU_MATHBOX_FUNCTION_SQRT, context);
    case GEN4_CSIL_FPOW:
        return ConvertMathboxBinaryInstruction(EU_MATHBOX_FUNCTION_POW, EU_REGISTER_TYPE_F, context);
    // Source 0 is the divisor, as ConstantFoldingBinarySIMD also assumes. Changing the operand
    // order in one place alone would make folded and emitted divisions disagree.
    case GEN4_CSIL_QUOT_D:
        return ConvertMathboxBinaryInstruction(EU_MATHBOX_FUNCTION_INT_DIV_QUOTIENT, EU_REGISTER_TYPE_D, context);
    case GEN4_CSIL_REM_D:
        return ConvertMathboxBinaryInstruction(EU_MATHBOX_FUNCTION_INT_DIV_REMAINDER, EU_REGISTER_TYPE_D, context);
    case GEN4_CSIL_QUOT_UD:
        return ConvertMathboxBinaryInstruction(EU_MATHBOX_FUNCTION_INT_DIV_QUOTIENT, EU_REGISTER_TYPE_UD, context);
    case GEN4_CSIL_REM_UD:
        return ConvertMathboxBinaryInstruction(EU_MATHBOX_FUNCTION_INT_DIV_REMAINDER, EU_REGISTER_TYPE_UD, context);
    case GEN4_CSIL_SEL_F: return Convert_SEL(EU_REGISTER_TYPE_F, context);
    case GEN4_CSIL_SEL_D: return Convert_SEL(EU_REGISTER_TYPE_D, context);
    case GEN4_CSIL_SEL_UD: return Convert_SEL(EU_REGISTER_TYPE_UD, context);
    default: return RETVAL_FAILURE;
    }
}

// The opcode argument is ignored: a float multiply-add is emitted as a mul into the accumulator
// and an add, the same path the integer forms take without their mach.
RETVAL CGen4CSALUInstruction::ConvertSimpleTernaryFloatInstruction(EU_OPCODE, CGen4CodeGeneratorContext& context) const
{
    return Convert_MAD(EU_REGISTER_TYPE_F, context);
}

// Passing m_Predicated on has the driver treat the write as predicated, including the copy of the
// previous value that Convert_SEL switches off. The source may be a register or an immediate,
// since folding can put a constant in slot 0.
RETVAL CGen4CSALUInstruction::ConvertSimpleUnaryInstruction(EU_OPCODE op, EU_REGISTER_TYPE type,
                                                            CGen4CodeGeneratorContext& context) const
{
    return CSALUEmitOperation(*this, context, op, type, m_Predicated, [&](CCSALUEmitter& e, const SCSALUPart& part) {
        e.Destination(0, type, part);
        unsigned int reg = 0;
        e.SourceOrImmediate(0, reg, type, part);
    });
}

// The dispatch above gives no conditional modifier and so relies on the declared default. Either
// source may be an immediate, resolved separately for each part.
RETVAL CGen4CSALUInstruction::ConvertSimpleBinaryInstruction(EU_OPCODE op, EU_REGISTER_TYPE type,
                                                             CGen4CodeGeneratorContext& context,
                                                             uint32_t conditionalModifier) const
{
    return CSALUEmitOperation(*this, context, op, EU_REGISTER_TYPE_F, m_Predicated,
                         [&](CCSALUEmitter& e, const SCSALUPart& part) {
                             e.Word().Set(EUField::ConditionalModifier, conditionalModifier);
                             e.Destination(0, type, part);
                             // The running register index is shared by both operands. When one
                             // operand is an immediate, the other is register source 0, whichever
                             // position it has in the operation.
                             unsigned int reg = 0;
                             e.SourceOrImmediate(0, reg, type, part);
                             e.SourceOrImmediate(1, reg, type, part);
                         });
}

// A mov whose operand types differ performs the conversion. Only a register source is accepted
// here: folding replaces a conversion of a known constant by a whole immediate move and does not
// leave an immediate in its source.
RETVAL CGen4CSALUInstruction::ConvertConversionInstruction(EU_REGISTER_TYPE destinationType,
                                                           EU_REGISTER_TYPE sourceType,
                                                           CGen4CodeGeneratorContext& context) const
{
    return CSALUEmitOperation(*this, context, EU_OPCODE_MOV, destinationType, m_Predicated,
                         [&](CCSALUEmitter& e, const SCSALUPart& part) {
                             e.Destination(0, destinationType, part);
                             e.Source(0, 0, sourceType, part);
                         });
}

RETVAL CGen4CSALUInstruction::Convert_SEL(EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const
{
    // The select keeps the unselected channels itself: no copy of the previous value.
    if (m_FlagSourceCount == 0)
    {
        return RETVAL_FAILURE;
    }
    return CSALUEmitOperation(*this, context, EU_OPCODE_SEL, type, false, [&](CCSALUEmitter& e, const SCSALUPart& part) {
        e.Predicate();
        e.Destination(0, type, part);
        e.Source(0, 0, type, part);
        // Only the second source can be an immediate, and folding keeps to this by converting a
        // constant in position 1 alone.
        if (m_ImmediateSources.Test(1) && m_ImmediateCount > 1)
        {
            e.Immediate(1, type, m_pImmediates[1]);
        }
        else
        {
            e.Source(1, 1, type, part);
        }
    });
}

RETVAL CGen4CSALUInstruction::Convert_MOV_I(CGen4CodeGeneratorContext& context) const
{
    // Saturation clamps to 0..1 only for floats, so a saturating move reads its immediate as a
    // float. Otherwise the unsigned type carries the 32 bits over unchanged, whatever they
    // represent.
    const EU_REGISTER_TYPE type = GetDestinationSaturate(0) ? EU_REGISTER_TYPE_F : EU_REGISTER_TYPE_UD;
    return CSALUEmitOperation(*this, context, EU_OPCODE_MOV, EU_REGISTER_TYPE_F, m_Predicated,
                         [&](CCSALUEmitter& e, const SCSALUPart& part) {
                             e.Destination(0, type, part);
                             // Immediate 0 is used whether or not its slot is marked, so the
                             // instruction must have at least one immediate.
                             e.Immediate(0, type, m_pImmediates[0]);
                         });
}

} // namespace GHAL3D

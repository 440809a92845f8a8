// CGen4CPALUInstruction: conversion dispatch and the simple forms (immediate moves, type conversions,
// one- and two-source operations, selects, rounding), all Align16.
#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/lir/instructions/CPALUEmission.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

constexpr uint32_t kRoundIncrement = 7;

// Carry-over move, then the final instruction built by `finish` (which sets the operands after the
// reset), predicated when the instruction is and its destination is a GRF, or always for selects.
template <class Finish>
RETVAL EmitFinal(const CGen4CPALUInstruction& instruction, CGen4CodeGeneratorContext& context, uint32_t opcode,
                 uint32_t carryType, bool select, Finish finish)
{
    CCPALUEmitter e(instruction, context);
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = e.CarryOver(0, 0, carryType);
    if (Failed(result))
    {
        return result;
    }
    e.Begin(opcode, instruction.m_ExecutionSize);
    const bool mrf = finish(e);
    if ((instruction.IsPredicateInstruction() && !mrf) || select)
    {
        e.Predicate();
    }
    return e.Append();
}

} // namespace

RETVAL CGen4CPALUInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    switch (m_Opcode)
    {
    case GEN4_CPIL_MOV_I:
        return Convert_MOV_I(EU_REGISTER_TYPE_UD, context);
    case GEN4_CPIL_VFMOV_I:
        return Convert_MOV_I(EU_REGISTER_TYPE_VF, context);
    case GEN4_CPIL_FTOI:
        return ConvertConversionInstruction(EU_REGISTER_TYPE_D, EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_ITOF:
        return ConvertConversionInstruction(EU_REGISTER_TYPE_F, EU_REGISTER_TYPE_D, context);
    case GEN4_CPIL_FTOU:
        return ConvertConversionInstruction(EU_REGISTER_TYPE_UD, EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_UTOF:
        return ConvertConversionInstruction(EU_REGISTER_TYPE_F, EU_REGISTER_TYPE_UD, context);
    case GEN4_CPIL_IMOV:
        return ConvertSimpleUnaryInstruction(EU_OPCODE_MOV, EU_REGISTER_TYPE_D, context);
    case GEN4_CPIL_FMOV:
        return ConvertSimpleUnaryInstruction(EU_OPCODE_MOV, EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_FFRC:
        return ConvertSimpleUnaryInstruction(EU_OPCODE_FRC, EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_NOT:
        return ConvertSimpleUnaryInstruction(EU_OPCODE_NOT, EU_REGISTER_TYPE_UD, context);
    case GEN4_CPIL_FCOS:
        return ConvertMathboxUnaryInstruction(EU_MATHBOX_FUNCTION_COS, context);
    case GEN4_CPIL_FEXP:
        return ConvertMathboxUnaryInstruction(EU_MATHBOX_FUNCTION_EXP, context);
    case GEN4_CPIL_FLOG:
        return ConvertMathboxUnaryInstruction(EU_MATHBOX_FUNCTION_LOG, context);
    case GEN4_CPIL_FRCP:
        return ConvertMathboxUnaryInstruction(EU_MATHBOX_FUNCTION_INV, context);
    case GEN4_CPIL_FRSQ:
        return ConvertMathboxUnaryInstruction(EU_MATHBOX_FUNCTION_RSQ, context);
    case GEN4_CPIL_FSIN:
        return ConvertMathboxUnaryInstruction(EU_MATHBOX_FUNCTION_SIN, context);
    case GEN4_CPIL_FSQRT:
        return ConvertMathboxUnaryInstruction(EU_MATHBOX_FUNCTION_SQRT, context);
    case GEN4_CPIL_FSINCOS:
        return ConvertMathboxUnaryInstruction(EU_MATHBOX_FUNCTION_CODE8, context);
    case GEN4_CPIL_FACOS:
        return Convert_FACOS(context);
    case GEN4_CPIL_FATAN:
        return Convert_FATAN(context);
    case GEN4_CPIL_RNDD:
        return Convert_RND(EU_OPCODE_RNDD, context);
    case GEN4_CPIL_RNDE:
        return Convert_RND(EU_OPCODE_RNDE, context);
    case GEN4_CPIL_RNDZ:
        return Convert_RND(EU_OPCODE_RNDZ, context);
    case GEN4_CPIL_RNDU:
        return Convert_RND(EU_OPCODE_RNDU, context);
    case GEN4_CPIL_FADD_I:
        return ConvertSimpleBinaryInstructionImm(EU_OPCODE_ADD, EU_REGISTER_TYPE_F, context, false);
    case GEN4_CPIL_VFADD_I:
        return ConvertSimpleBinaryInstructionImm(EU_OPCODE_ADD, EU_REGISTER_TYPE_F, context, true);
    case GEN4_CPIL_FMUL_I:
        return ConvertSimpleBinaryInstructionImm(EU_OPCODE_MUL, EU_REGISTER_TYPE_F, context, false);
    case GEN4_CPIL_VFMUL_I:
        return ConvertSimpleBinaryInstructionImm(EU_OPCODE_MUL, EU_REGISTER_TYPE_F, context, true);
    case GEN4_CPIL_IADD_I:
        return ConvertSimpleBinaryInstructionImm(EU_OPCODE_ADD, EU_REGISTER_TYPE_D, context, false);
    case GEN4_CPIL_UADD_I:
        return ConvertSimpleBinaryInstructionImm(EU_OPCODE_ADD, EU_REGISTER_TYPE_UD, context, false);
    case GEN4_CPIL_IMUL_32BITRESULT_I:
        return ConvertSimpleBinaryInstructionImm(EU_OPCODE_MUL, EU_REGISTER_TYPE_D, context, false);
    case GEN4_CPIL_UMUL_32BITRESULT_I:
        return ConvertSimpleBinaryInstructionImm(EU_OPCODE_MUL, EU_REGISTER_TYPE_UD, context, false);
    case GEN4_CPIL_OR_I:
        return ConvertSimpleBinaryInstructionImm(EU_OPCODE_OR, EU_REGISTER_TYPE_UD, context, false);
    case GEN4_CPIL_AND_I:
        return ConvertSimpleBinaryInstructionImm(EU_OPCODE_AND, EU_REGISTER_TYPE_UD, context, false);
    case GEN4_CPIL_XOR_I:
        return ConvertSimpleBinaryInstructionImm(EU_OPCODE_XOR, EU_REGISTER_TYPE_UD, context, false);
    case GEN4_CPIL_SHL_I:
        return ConvertSimpleBinaryInstructionImm(EU_OPCODE_SHL, EU_REGISTER_TYPE_UD, context, false);
    case GEN4_CPIL_SHR_I:
        return ConvertSimpleBinaryInstructionImm(EU_OPCODE_SHR, EU_REGISTER_TYPE_UD, context, false);
    case GEN4_CPIL_IMUL_I:
    case GEN4_CPIL_IMUL:
        return Convert_INTMUL(EU_REGISTER_TYPE_D, context);
    case GEN4_CPIL_UMUL_I:
    case GEN4_CPIL_UMUL:
        return Convert_INTMUL(EU_REGISTER_TYPE_UD, context);
    case GEN4_CPIL_AND:
        return ConvertSimpleBinaryInstruction(EU_OPCODE_AND, EU_REGISTER_TYPE_UD, context);
    case GEN4_CPIL_OR:
        return ConvertSimpleBinaryInstruction(EU_OPCODE_OR, EU_REGISTER_TYPE_UD, context);
    case GEN4_CPIL_ASR:
        return ConvertSimpleBinaryInstruction(EU_OPCODE_ASR, EU_REGISTER_TYPE_D, context);
    case GEN4_CPIL_SHL:
        return ConvertSimpleBinaryInstruction(EU_OPCODE_SHL, EU_REGISTER_TYPE_UD, context);
    case GEN4_CPIL_SHR:
        return ConvertSimpleBinaryInstruction(EU_OPCODE_SHR, EU_REGISTER_TYPE_UD, context);
    case GEN4_CPIL_XOR:
        return ConvertSimpleBinaryInstruction(EU_OPCODE_XOR, EU_REGISTER_TYPE_UD, context);
    case GEN4_CPIL_FADD:
        return ConvertSimpleBinaryInstruction(EU_OPCODE_ADD, EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_FMUL:
        return ConvertSimpleBinaryInstruction(EU_OPCODE_MUL, EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_IADD:
        return ConvertSimpleBinaryInstruction(EU_OPCODE_ADD, EU_REGISTER_TYPE_D, context);
    case GEN4_CPIL_FDP2:
        return ConvertSimpleBinaryInstruction(EU_OPCODE_DP2, EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_FDP3:
        return ConvertSimpleBinaryInstruction(EU_OPCODE_DP3, EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_FDP4:
        return ConvertSimpleBinaryInstruction(EU_OPCODE_DP4, EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_FPOW:
        return ConvertMathboxBinaryInstruction(EU_MATHBOX_FUNCTION_POW, EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_IDIV:
        return ConvertMathboxBinaryInstruction(EU_MATHBOX_FUNCTION_INT_DIV_QUOTIENT, EU_REGISTER_TYPE_D, context);
    case GEN4_CPIL_IMOD:
        return ConvertMathboxBinaryInstruction(EU_MATHBOX_FUNCTION_INT_DIV_REMAINDER, EU_REGISTER_TYPE_D, context);
    case GEN4_CPIL_UDIV:
        return ConvertMathboxBinaryInstruction(EU_MATHBOX_FUNCTION_INT_DIV_QUOTIENT, EU_REGISTER_TYPE_UD, context);
    case GEN4_CPIL_UMOD:
        return ConvertMathboxBinaryInstruction(EU_MATHBOX_FUNCTION_INT_DIV_REMAINDER, EU_REGISTER_TYPE_UD, context);
    case GEN4_CPIL_UMUL_32BITRESULT:
        return Convert_UMUL_32BITRESULT(EU_OPCODE_MUL, EU_REGISTER_TYPE_UD, context);
    case GEN4_CPIL_FMAD_II:
        return Convert_MAD_II(EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_IMAD_II:
        return Convert_MAD_II(EU_REGISTER_TYPE_D, context);
    case GEN4_CPIL_UMAD_II:
        return Convert_MAD_II(EU_REGISTER_TYPE_UD, context);
    case GEN4_CPIL_FMAD_IR:
        return Convert_MAD_IR(EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_IMAD_IR:
        return Convert_MAD_IR(EU_REGISTER_TYPE_D, context);
    case GEN4_CPIL_UMAD_IR:
        return Convert_MAD_IR(EU_REGISTER_TYPE_UD, context);
    case GEN4_CPIL_FMAD_RI:
        return Convert_MAD_RI(EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_FSEL_I:
        return Convert_SEL_I(EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_ISEL_I:
        return Convert_SEL_I(EU_REGISTER_TYPE_D, context);
    case GEN4_CPIL_USEL_I:
        return Convert_SEL_I(EU_REGISTER_TYPE_UD, context);
    case GEN4_CPIL_FMAD:
        return Convert_MAD(EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_IMAD:
        return Convert_MAD(EU_REGISTER_TYPE_D, context);
    case GEN4_CPIL_UMAD:
        return Convert_MAD(EU_REGISTER_TYPE_UD, context);
    case GEN4_CPIL_FSEL:
        return Convert_SEL(EU_REGISTER_TYPE_F, context);
    case GEN4_CPIL_ISEL:
        return Convert_SEL(EU_REGISTER_TYPE_D, context);
    case GEN4_CPIL_USEL:
        return Convert_SEL(EU_REGISTER_TYPE_UD, context);
    default:
        // The D and UD register-immediate multiply-adds and everything above 83.
        return RETVAL_FAILURE;
    }
}

RETVAL CGen4CPALUInstruction::Convert_MOV_I(EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const
{
    uint32_t destinationType = EU_REGISTER_TYPE_UD, immediateType = EU_REGISTER_TYPE_UD;
    if (type == EU_REGISTER_TYPE_VF)
    {
        destinationType = EU_REGISTER_TYPE_F;
        immediateType = EU_REGISTER_TYPE_VF;
    }
    else if (GetDestinationSaturate(0))
    {
        destinationType = immediateType = EU_REGISTER_TYPE_F;
    }
    return EmitFinal(*this, context, EU_OPCODE_MOV, EU_REGISTER_TYPE_UD, false, [&](CCPALUEmitter& e) {
        const bool mrf = e.Destination(0, destinationType);
        e.Immediate(0, immediateType, m_pImmediates[0]);
        return mrf;
    });
}

RETVAL CGen4CPALUInstruction::ConvertConversionInstruction(EU_REGISTER_TYPE destinationType,
                                                           EU_REGISTER_TYPE sourceType,
                                                           CGen4CodeGeneratorContext& context) const
{
    return EmitFinal(*this, context, EU_OPCODE_MOV, EU_REGISTER_TYPE_UD, false, [&](CCPALUEmitter& e) {
        const bool mrf = e.Destination(0, destinationType);
        e.Source(0, 0, sourceType);
        return mrf;
    });
}

RETVAL CGen4CPALUInstruction::ConvertSimpleUnaryInstruction(EU_OPCODE op, EU_REGISTER_TYPE type,
                                                            CGen4CodeGeneratorContext& context) const
{
    return EmitFinal(*this, context, op, EU_REGISTER_TYPE_UD, false, [&](CCPALUEmitter& e) {
        const bool mrf = e.Destination(0, type);
        e.Source(0, 0, type);
        return mrf;
    });
}

RETVAL CGen4CPALUInstruction::ConvertSimpleBinaryInstruction(EU_OPCODE op, EU_REGISTER_TYPE type,
                                                             CGen4CodeGeneratorContext& context) const
{
    return EmitFinal(*this, context, op, EU_REGISTER_TYPE_UD, false, [&](CCPALUEmitter& e) {
        const bool mrf = e.Destination(0, type);
        unsigned int r = 0;
        for (unsigned int p = 0; p < 2; ++p)
        {
            if (m_ImmediateSources.Test(p) && p < m_ImmediateCount)
            {
                e.Immediate(p, type, m_pImmediates[p]);
            }
            else if (r < m_RegSourceCount)
            {
                e.Source(p, r++, type);
            }
        }
        return mrf;
    });
}

RETVAL CGen4CPALUInstruction::ConvertSimpleBinaryInstructionImm(EU_OPCODE op, EU_REGISTER_TYPE type,
                                                                CGen4CodeGeneratorContext& context,
                                                                bool vectorFloatImmediate) const
{
    const uint32_t immediateType =
        vectorFloatImmediate && type == EU_REGISTER_TYPE_F ? EU_REGISTER_TYPE_VF : static_cast<uint32_t>(type);
    return EmitFinal(*this, context, op, EU_REGISTER_TYPE_UD, false, [&](CCPALUEmitter& e) {
        const bool mrf = e.Destination(0, type);
        e.Source(0, 0, type);
        e.Immediate(1, immediateType, m_pImmediates[0]);
        return mrf;
    });
}

RETVAL CGen4CPALUInstruction::Convert_SEL(EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const
{
    return EmitFinal(*this, context, EU_OPCODE_SEL, EU_REGISTER_TYPE_UD, true, [&](CCPALUEmitter& e) {
        const bool mrf = e.Destination(0, type);
        e.Source(0, 0, type);
        e.Source(1, 1, type);
        return mrf;
    });
}

RETVAL CGen4CPALUInstruction::Convert_SEL_I(EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const
{
    return EmitFinal(*this, context, EU_OPCODE_SEL, EU_REGISTER_TYPE_UD, true, [&](CCPALUEmitter& e) {
        const bool mrf = e.Destination(0, type);
        e.Source(0, 0, type);
        e.Immediate(1, type, m_pImmediates[0]);
        return mrf;
    });
}

RETVAL CGen4CPALUInstruction::Convert_RND(EU_OPCODE op, CGen4CodeGeneratorContext& context) const
{
    if (m_ExecutionSize != 4 && m_ExecutionSize != 8)
    {
        return RETVAL_FAILURE;
    }
    return EmitFinal(*this, context, op, EU_REGISTER_TYPE_UD, false, [&](CCPALUEmitter& e) {
        const bool mrf = e.Destination(0, EU_REGISTER_TYPE_F);
        e.Source(0, 0, EU_REGISTER_TYPE_F);
        e.Word().Set(EUField::ConditionalModifier, kRoundIncrement);
        if (m_FlagDestCount != 0)
        {
            e.Encoder().SetFlagRegisterNumber(m_pDestSlots[m_pDestFirstSlot[0]]);
        }
        return mrf;
    });
}

} // namespace GHAL3D

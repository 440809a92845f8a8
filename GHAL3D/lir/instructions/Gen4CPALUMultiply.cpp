// CGen4CPALUInstruction: multiply-add through the accumulator, the full 32 x 32-bit integer multiply
// (mul/mach, high part in destination 0, low part in destination 1) and the 32-bit-result multiply.
#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/lir/instructions/CPALUEmission.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/LIRMoveEmission.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Emits multiplications whose intermediate product lives in accumulator acc0. A multiply-add
// writes the product there with MUL, corrects it with MACH for integer types, and adds the third
// operand last; the full integer multiply takes its high part from MACH and then moves the low
// part out of acc0. On the two families tested here the accumulator position follows the
// sub-register of destination 0, elsewhere it is 0, and all steps of one sequence must use the
// same position. Nothing else may write acc0 between those steps. The 32-bit-result multiply is
// one instruction and names no accumulator.
bool AccumulatorFollowsDestination(uint32_t family)
{
    return family == GFXCORE_GEN6 || family == GFXCORE_GEN7;
}

// One multiply-add operand: register source `reg` or immediate `imm` (-1: none).
struct SMadOperand
{
    // Zero or more selects the register source, and imm is then ignored.
    int reg;
    // An index into the instruction's immediate array, not the value itself.
    int imm;
};

} // namespace

namespace
{

// Common body of the four multiply-add forms, computing a * b + c. Apart from the carry-over,
// destination 0 is written only by the final ADD, so MACH can still read a and b after MUL.
RETVAL EmitMad(const CGen4CPALUInstruction& instruction, CGen4CodeGeneratorContext& context, EU_REGISTER_TYPE type,
               SMadOperand a, SMadOperand b, SMadOperand c, bool accumulatorFollows)
{
    CCPALUEmitter e(instruction, context);
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    const uint32_t family = e.Family();
    // With destination 0 at sub-register 4 on a following family, the product is kept at acc0.4. A
    // caller passing false gets position 0 on every family.
    const uint32_t accSub = accumulatorFollows && AccumulatorFollowsDestination(family)
                                ? context.GetPhysicalSubRegister(e.DestReg(0))
                                : 0;
    const auto operand = [&](unsigned int p, SMadOperand o) {
        if (o.reg >= 0)
        {
            e.Source(p, static_cast<unsigned int>(o.reg), type);
        }
        else
        {
            e.Immediate(p, type, instruction.m_pImmediates[o.imm]);
        }
    };
    RETVAL result = e.CarryOver(0, 0, EU_REGISTER_TYPE_UD);
    if (Succeeded(result))
    {
        e.Begin(EU_OPCODE_MUL, instruction.m_ExecutionSize);
        e.ArfDestination(CCPALUEmitter::kAcc0, accSub, type);
        operand(0, a);
        operand(1, b);
        result = e.Append();
    }
    // For F the accumulator already holds the product after MUL. Integer types need MACH to
    // complete the 32 x 32-bit product.
    if (Succeeded(result) && type != EU_REGISTER_TYPE_F)
    {
        e.Begin(EU_OPCODE_MACH, instruction.m_ExecutionSize);
        // The high part is discarded into the null register; MACH is issued for the low 32 bits it
        // leaves in the accumulator.
        e.ArfDestination(CCPALUEmitter::kNull, accSub, type);
        operand(0, a);
        operand(1, b);
        // On these families the accumulator update has to be asked for, otherwise the ADD would
        // not see the low part from MACH. This depends on the family alone, not on
        // accumulatorFollows.
        if (AccumulatorFollowsDestination(family))
        {
            e.Encoder().SetAccWrControl(G6HDL::EU_ACCWR_CONTROL_ON);
        }
        result = e.Append();
    }
    if (Succeeded(result))
    {
        e.Begin(EU_OPCODE_ADD, instruction.m_ExecutionSize);
        const bool mrf = e.Destination(0, type);
        e.ArfSource(0, CCPALUEmitter::kAcc0, accSub, type);
        operand(1, c);
        // No predicate is set when Destination reports mrf, so that write does not depend on the
        // flag.
        if (instruction.IsPredicateInstruction() && !mrf)
        {
            e.Predicate();
        }
        result = e.Append();
    }
    return result;
}

// The immediate forms accept 4 or 8 channels. A size of 16 makes them fail before anything is
// emitted.
bool ImmediateFormSize(uint32_t n)
{
    return n == 4 || n == 8;
}

} // namespace

// Register form: source 0 * source 1 + source 2.
RETVAL CGen4CPALUInstruction::Convert_MAD(EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const
{
    return EmitMad(*this, context, type, {0, -1}, {1, -1}, {2, -1}, true);
}

// The immediate is the addend: source 0 * source 1 + immediate 0.
RETVAL CGen4CPALUInstruction::Convert_MAD_RI(EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const
{
    if (!ImmediateFormSize(m_ExecutionSize))
    {
        return RETVAL_FAILURE;
    }
    return EmitMad(*this, context, type, {0, -1}, {1, -1}, {-1, 0}, true);
}

// The immediate is the multiplier, which makes register source 1 the addend: source 0 * immediate
// 0 + source 1.
RETVAL CGen4CPALUInstruction::Convert_MAD_IR(EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const
{
    if (!ImmediateFormSize(m_ExecutionSize))
    {
        return RETVAL_FAILURE;
    }
    return EmitMad(*this, context, type, {0, -1}, {-1, 0}, {1, -1}, true);
}

// Source 0 * immediate 0 + immediate 1. This is the one form that passes false and so keeps the
// product at accumulator position 0.
RETVAL CGen4CPALUInstruction::Convert_MAD_II(EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const
{
    if (!ImmediateFormSize(m_ExecutionSize))
    {
        return RETVAL_FAILURE;
    }
    return EmitMad(*this, context, type, {0, -1}, {-1, 0}, {-1, 1}, false);
}

// Order matters throughout: carry-overs, optional save of destination 0, MUL, MACH for the high
// part, a move for the low part, and the restore at the end. Two destinations are required even if
// the low one is not written.
RETVAL CGen4CPALUInstruction::Convert_INTMUL(EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const
{
    CCPALUEmitter e(*this, context);
    if (!e.Ready() || m_RegDestCount < 2)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t family = e.Family();
    const bool follows = AccumulatorFollowsDestination(family);
    const uint32_t accSub = follows ? context.GetPhysicalSubRegister(e.DestReg(0)) : 0;
    const uint32_t w0 = e.Written(0), w1 = e.Written(1);
    // MACH has to run in the channels whose low part is wanted, even if their high part is not.
    // With w0 = 0x3 and w1 = 0x7, channel 2 is such a channel, so destination 0 is saved in acc1
    // and MACH may overwrite it fully.
    const bool save = family == GFXCORE_GEN6 && (w1 & ~w0) != 0;
    // Register source 0 is always the first factor, and an immediate from either position becomes
    // the second. This works because the product does not depend on the order of its factors.
    const auto multiplier = [&](unsigned int p) {
        if (m_ImmediateSources.Test(0) && m_ImmediateCount > 0)
        {
            e.Immediate(p, type, m_pImmediates[0]);
        }
        else if (m_ImmediateSources.Test(1) && m_ImmediateCount > 1)
        {
            e.Immediate(p, type, m_pImmediates[1]);
        }
        else
        {
            e.Source(p, 1, type);
        }
    };
    // Both carry-overs precede the save, so acc1 receives destination 0 with its carried channels
    // already in place.
    RETVAL result = e.CarryOver(0, 0, EU_REGISTER_TYPE_UD);
    if (Succeeded(result))
    {
        result = e.CarryOver(1, 1, EU_REGISTER_TYPE_UD);
    }
    if (Succeeded(result) && save)
    {
        e.Begin(EU_OPCODE_MOV, m_ExecutionSize);
        e.ArfDestination(CCPALUEmitter::kAcc1, accSub, type);
        e.GrfSource(0, e.DestReg(0), type);
        result = e.Append();
    }
    if (Succeeded(result))
    {
        e.Begin(EU_OPCODE_MUL, m_ExecutionSize);
        e.ArfDestination(CCPALUEmitter::kAcc0, accSub, type);
        e.Source(0, 0, type);
        multiplier(1);
        result = e.Append();
    }
    if (Succeeded(result))
    {
        e.Begin(EU_OPCODE_MACH, m_ExecutionSize);
        e.GrfDestination(e.DestReg(0), type, save ? kAllChannels : w0);
        e.Source(0, 0, type);
        multiplier(1);
        if (follows)
        {
            e.Encoder().SetAccWrControl(G6HDL::EU_ACCWR_CONTROL_ON);
        }
        if (m_Predicated)
        {
            e.Predicate();
        }
        result = e.Append();
    }
    // An unused low part ends the calculation at MACH.
    if (Succeeded(result) && w1 != 0)
    {
        const uint32_t sub1 = context.GetPhysicalSubRegister(e.DestReg(1));
        uint32_t low = 0;
        bool realigned = false;
        if (isSubregAlignmentRequired(sub1 != accSub) && m_RegDestCount > 2)
        {
            // The low part is read where the accumulator holds it: copy it to the half of the working
            // register that matches, in Align1 form.
            low = context.GetPhysicalSubRegister(e.DestReg(2, 0)) == accSub ? e.DestReg(2, 0) : e.DestReg(2, 1);
            // This encoder is owned by the block: it is created here and deleted below whether or
            // not the append succeeded. The emitter's own encoder stays free for the move that
            // follows.
            CGen4EUInstructionEncoder_Align1* align1 = nullptr;
            result = CGen4EUInstructionEncoder_Align1::Create(context.Platform(), align1);
            if (Succeeded(result))
            {
                align1->Init();
                SEUInstruction& word = align1->Instruction();
                word.Set(EUField::Opcode, EU_OPCODE_MOV);
                word.Set(EUField::ExecSize, EUExecSizeCode(m_ExecutionSize));
                e.Controls(*align1);
                word.Set(EUField::DstRegFile, EU_REGISTER_FILE_GRF);
                word.Set(EUField::DstType, type);
                word.Set(EUField::DstRegNum, context.GetPhysicalRegister(low));
                // Align1 addresses sub-registers in bytes, so dword element 4 becomes byte 16.
                word.Set(EUField::DstSubReg, EUSubRegToBytes(accSub, type));
                word.Set(EUField::DstHorzStride, 1);
                align1->SetSrc(0, EU_REGISTER_FILE_ARF, CCPALUEmitter::kAcc0, accSub, type);
                SetLIRSourceRegion(*align1, 0, m_ExecutionSize);
                result = context.GetProgramStream() == nullptr
                             ? RETVAL_FAILURE
                             : context.AddInstruction(&align1->Instruction(), EU_INSTRUCTION_SIZE);
                CGen4EUInstructionEncoder_Align1::Delete(align1);
                realigned = true;
            }
        }
        if (Succeeded(result))
        {
            e.Begin(EU_OPCODE_MOV, m_ExecutionSize);
            e.GrfDestination(e.DestReg(1), type, w1);
            e.Word().Set(EUField::Saturate, GetDestinationSaturate(1) ? 1 : 0);
            if (realigned)
            {
                // The working copy sits at the same sub-register as the accumulator did, so only
                // the register file and number change for this read.
                e.Encoder().SetSrc(0, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(low), accSub, type);
            }
            else
            {
                e.ArfSource(0, CCPALUEmitter::kAcc0, accSub, type);
            }
            if (m_Predicated)
            {
                e.Predicate();
            }
            result = e.Append();
        }
    }
    if (Succeeded(result) && save)
    {
        // Puts back the channels of destination 0 that were not to be written: w0 = 0x3 gives the
        // mask 0xC. It carries no predicate, since channels that MACH skipped simply get their own
        // value again.
        e.Begin(EU_OPCODE_MOV, m_ExecutionSize);
        e.GrfDestination(e.DestReg(0), type, kAllChannels & ~w0);
        e.ArfSource(0, CCPALUEmitter::kAcc1, accSub, type);
        result = e.Append();
    }
    return result;
}

// The opcode comes from the caller, and source and destination share one type.
RETVAL CGen4CPALUInstruction::Convert_UMUL_32BITRESULT(EU_OPCODE op, EU_REGISTER_TYPE type,
                                                       CGen4CodeGeneratorContext& context) const
{
    CCPALUEmitter e(*this, context);
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = e.CarryOver(0, 0, EU_REGISTER_TYPE_UD);
    if (Succeeded(result))
    {
        e.Begin(op, m_ExecutionSize);
        const bool mrf = e.Destination(0, type);
        e.Source(0, 0, type);
        e.Source(1, 1, type);
        if (m_Predicated && !mrf)
        {
            e.Predicate();
        }
        result = e.Append();
    }
    return result;
}

} // namespace GHAL3D

// CGen4CSALUInstruction: the Align1 lowering of the forms that work through the accumulator or over
// subspans: multiply-add (also with a 16-bit factor), plane interpolation, the 64-bit integer
// multiply, dot products, rounding with its increment flag, and the screen-space gradients.
#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/lir/instructions/CSALUEmission.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Lowers multiply-adds, dot products and 64-bit multiplies into short sequences that pass their
// intermediate value through the accumulator, and plane, rounding and gradient forms into one
// instruction per part. Apart from the gradients, which go through CSALUEmitOperation, each
// lowering checks width and operands and then repeats Begin, operands and Append for every
// instruction. The accumulator is the link between the steps of a sequence, so nothing that writes
// it may come between them. In a split SIMD16 form the second half reads acc1 where the first
// reads acc0.
constexpr uint32_t kRoundIncrement = 7;

bool SupportedWidth(const CGen4LIRInstruction& i)
{
    return i.m_ExecutionSize == 8 || i.m_ExecutionSize == 16;
}

} // namespace

// Computes source 0 * source 1 + source 2 as a multiply into the accumulator and an add into the
// destination. Factors and addend may each be a register or an immediate. With 3, 5 and 7 the
// accumulator holds 15 and the add writes 22.
RETVAL CGen4CSALUInstruction::Convert_MAD(EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const
{
    CCSALUEmitter e(*this, context);
    if (!SupportedWidth(*this) || !e.Ready())
    {
        return RETVAL_FAILURE;
    }
    // Has to come before the predicated add: that add writes just the selected channels, so the
    // others must already hold the earlier value.
    RETVAL result = e.CopyPrevious(0, type);
    if (Failed(result))
    {
        return result;
    }
    const SCSALUPart whole = e.WholePart();
    const bool integer = type != EU_REGISTER_TYPE_F;
    // Floats are complete after the mul. Integers also need the mach to finish a 32-bit by 32-bit
    // product, and it must follow the mul directly because it continues from the accumulator.
    for (unsigned int step = 0; step < (integer ? 2u : 1u); ++step)
    {
        const uint32_t op = step == 0 ? EU_OPCODE_MUL : EU_OPCODE_MACH;
        e.Begin(op, whole);
        // The mach goes to null: written to acc0 its high half would replace the low product.
        e.ArfDestination(step == 0 ? CCSALUEmitter::kAcc0 : CCSALUEmitter::kNull, type);
        unsigned int reg = 0;
        e.SourceOrImmediate(0, reg, type, whole);
        e.SourceOrImmediate(1, reg, type, whole);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
    }
    SCSALUPart parts[2];
    const unsigned int count = e.Parts(parts);
    for (unsigned int k = 0; k < count; ++k)
    {
        e.Begin(EU_OPCODE_ADD, parts[k]);
        e.Predicate();
        e.Destination(0, type, parts[k]);
        e.ArfSource(0, parts[k].Half == 1 ? CCSALUEmitter::kAcc1 : CCSALUEmitter::kAcc0, type, parts[k]);
        // Source 2 is the register after the factors that are still registers.
        unsigned int reg = 0;
        // An immediate factor takes up no register source, so it moves the addend down by one.
        // With source 1 an immediate the loop gives 1 + 0 = 1, and the addend is register source 1
        // instead of 2.
        for (unsigned int p = 0; p < 2; ++p)
        {
            reg += m_ImmediateSources.Test(p) ? 0 : 1;
        }
        if (m_ImmediateSources.Test(2) && m_ImmediateCount > 2)
        {
            e.Immediate(1, type, m_pImmediates[2]);
        }
        else
        {
            e.Source(1, reg, type, parts[k]);
        }
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
    }
    return result;
}

// The 16-bit factor makes one mul enough, without a mach. Source 0 contributes just the low word
// of each channel: 0x00010003 multiplies as 3, and with a signed type 0x0000FFFF multiplies as -1.
// The factor must therefore be known to fit. All three sources have to be registers.
RETVAL CGen4CSALUInstruction::Convert_MAD_32(EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const
{
    // Never predicated by its creator: no copy of the previous value and no predicate.
    CCSALUEmitter e(*this, context);
    if (!SupportedWidth(*this) || !e.Ready() || m_RegSourceCount < 3)
    {
        return RETVAL_FAILURE;
    }
    const SCSALUPart whole = e.WholePart();
    e.Begin(EU_OPCODE_MUL, whole);
    e.ArfDestination(CCSALUEmitter::kAcc0, type);
    e.LowWordSource(0, 0, type == EU_REGISTER_TYPE_UD ? EU_REGISTER_TYPE_UW : EU_REGISTER_TYPE_W, whole);
    e.Source(1, 1, type, whole);
    RETVAL result = e.Append();
    SCSALUPart parts[2];
    const unsigned int count = e.Parts(parts);
    for (unsigned int k = 0; k < count && Succeeded(result); ++k)
    {
        e.Begin(EU_OPCODE_ADD, parts[k]);
        e.Destination(0, type, parts[k]);
        e.ArfSource(0, parts[k].Half == 1 ? CCSALUEmitter::kAcc1 : CCSALUEmitter::kAcc0, type, parts[k]);
        e.Source(1, 2, type, parts[k]);
        result = e.Append();
    }
    return result;
}

// Evaluates the plane equation with one instruction per part. Source 0 holds the coefficients,
// starting at element offset; Convert passes 0 or 4, the first or second four floats of a
// register. Source 1 holds the per-pixel parameters: if the first half reads from r6, the second
// reads from r8.
RETVAL CGen4CSALUInstruction::Convert_FBARYCENTRICINTERPOLATE(unsigned int offset,
                                                              CGen4CodeGeneratorContext& context) const
{
    CCSALUEmitter e(*this, context);
    if (!SupportedWidth(*this) || !e.Ready() || m_RegSourceCount < 2)
    {
        return RETVAL_FAILURE;
    }
    SCSALUPart parts[2];
    const unsigned int count = e.Parts(parts);
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; k < count && Succeeded(result); ++k)
    {
        e.Begin(EU_OPCODE_PLANE, parts[k]);
        e.Destination(0, EU_REGISTER_TYPE_F, parts[k]);
        e.ElementSource(0, 0, offset);
        // Two parameter registers per eight pixels: the second half starts two registers on.
        e.GrfSource(1, e.SourceReg(1) + (parts[k].Half == 1 ? 2 : 0), EU_REGISTER_TYPE_F, parts[k]);
        result = e.Append();
    }
    return result;
}

// Writes the high 32 bits of the product to destination 0 and the low 32 bits to destination 1.
// The mach delivers the high half, and the mov then fetches the low half still held in acc0. For
// 0x10000 * 0x10000 the destinations get 1 and 0.
RETVAL CGen4CSALUInstruction::Convert_INTMUL(EU_REGISTER_TYPE type, CGen4CodeGeneratorContext& context) const
{
    CCSALUEmitter e(*this, context);
    const uint32_t size = m_pDestSize[RegDest(0)];
    if (!SupportedWidth(*this) || !e.Ready() || (size != 1 && size != 2))
    {
        return RETVAL_FAILURE;
    }
    for (unsigned int j = 0; j < 2; ++j)
    {
        const RETVAL copied = e.CopyPrevious(j, type);
        if (Failed(copied))
        {
            return copied;
        }
    }
    const SCSALUPart whole{size == 2 ? 16u : 8u, SCSALUPart::kWhole};
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int step = 0; step < 3; ++step)
    {
        e.Begin(step == 0 ? EU_OPCODE_MUL : step == 1 ? EU_OPCODE_MACH : EU_OPCODE_MOV, whole);
        e.Predicate();
        if (step == 0)
        {
            e.ArfDestination(CCSALUEmitter::kAcc0, type);
        }
        else
        {
            // Step 1 writes destination 0 and step 2 destination 1. GrfDestination gets a bare
            // register number and no operand index, so the saturate bit is set separately.
            e.GrfDestination(e.DestReg(step - 1), type);
            e.Word().Set(EUField::Saturate, GetDestinationSaturate(step - 1) ? 1 : 0);
        }
        if (step < 2)
        {
            unsigned int reg = 0;
            e.SourceOrImmediate(0, reg, type, whole);
            e.SourceOrImmediate(1, reg, type, whole);
        }
        else
        {
            e.ArfSource(0, CCSALUEmitter::kAcc0, type, whole);
        }
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
    }
    return result;
}

RETVAL CGen4CSALUInstruction::ConvertFRNDInstruction(CGen4CodeGeneratorContext& context) const
{
    const uint32_t op = m_Opcode == GEN4_CSIL_FRNDE   ? EU_OPCODE_RNDE
                        : m_Opcode == GEN4_CSIL_FRNDU ? EU_OPCODE_RNDU
                        : m_Opcode == GEN4_CSIL_FRNDZ ? static_cast<uint32_t>(EU_OPCODE_RNDZ)
                                                      : 0u;
    if (op == 0 || m_FlagDestCount == 0)
    {
        return RETVAL_FAILURE;
    }
    // The shader's own predicate is applied by the creator afterwards: no copy, no predicate here.
    CCSALUEmitter e(*this, context);
    if (!SupportedWidth(*this) || !e.Ready())
    {
        return RETVAL_FAILURE;
    }
    SCSALUPart parts[2];
    const unsigned int count = e.Parts(parts);
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; k < count; ++k)
    {
        e.Begin(op, parts[k]);
        e.Word().Set(EUField::ConditionalModifier, kRoundIncrement);
        // The rounding marks in this flag register the channels whose result still needs an
        // increment, which is why a flag destination is required above.
        e.Encoder().SetFlagRegisterNumber(m_pDestSlots[m_pDestFirstSlot[0]]);
        e.Destination(0, EU_REGISTER_TYPE_F, parts[k]);
        unsigned int reg = 0;
        e.SourceOrImmediate(0, reg, EU_REGISTER_TYPE_F, parts[k]);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
    }
    return result;
}

// Sums n products whose factors are neighbouring sources: pair i is sources 2i and 2i + 1, so n =
// 3 needs six register sources. The mul starts the sum and each mac adds to it: (1, 2, 3) with (4,
// 5, 6) runs through 4, 14 and 32.
RETVAL CGen4CSALUInstruction::Convert_FDPx(unsigned int n, CGen4CodeGeneratorContext& context) const
{
    CCSALUEmitter e(*this, context);
    if (!SupportedWidth(*this) || !e.Ready() || m_RegSourceCount < 2 * n)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = e.CopyPrevious(0, EU_REGISTER_TYPE_F);
    if (Failed(result))
    {
        return result;
    }
    SCSALUPart parts[2];
    const bool split = e.Parts(parts) == 2;
    const SCSALUPart whole = e.WholePart();
    for (unsigned int i = 0; i < n; ++i)
    {
        const bool last = i + 1 == n;
        e.Begin(i == 0 ? EU_OPCODE_MUL : EU_OPCODE_MAC, whole);
        // An unsplit result is written by the last multiply itself. A split one stays in the
        // accumulator until the moves below hand it out by halves.
        if (last && !split)
        {
            e.Predicate();
            e.Destination(0, EU_REGISTER_TYPE_F, whole);
        }
        else
        {
            e.ArfDestination(CCSALUEmitter::kAcc0, EU_REGISTER_TYPE_F);
        }
        e.Source(0, 2 * i, EU_REGISTER_TYPE_F, whole);
        e.Source(1, 2 * i + 1, EU_REGISTER_TYPE_F, whole);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
    }
    for (unsigned int k = 0; split && k < 2; ++k)
    {
        e.Begin(EU_OPCODE_MOV, parts[k]);
        e.Destination(0, EU_REGISTER_TYPE_F, parts[k]);
        e.ArfSource(0, k == 0 ? CCSALUEmitter::kAcc0 : CCSALUEmitter::kAcc1, EU_REGISTER_TYPE_F, parts[k]);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
    }
    return result;
}

// Subtracts inside each 2x2 subspan by an add with one source negated; a source that is itself
// negated flips both signs. With 5, 7, 1 and 3 in channels 0 to 3, x gives 7 - 5 = 2 and y gives 5
// - 1 = 4.
RETVAL CGen4CSALUInstruction::ConvertGradient(bool y, CGen4CodeGeneratorContext& context) const
{
    const bool negate = GetSourceNegate(0);
    return CSALUEmitOperation(*this, context, EU_OPCODE_ADD, EU_REGISTER_TYPE_F, m_Predicated,
                              [&](CCSALUEmitter& e, const SCSALUPart& part) {
                                  e.Destination(0, EU_REGISTER_TYPE_F, part);
                                  // x: channel 1 - channel 0; y: channel 0 - channel 2.
                                  e.SubspanSource(0, 0, y ? 2 : 1, y ? !negate : negate, part);
                                  e.SubspanSource(1, 0, 0, y ? negate : !negate, part);
                              });
}

} // namespace GHAL3D

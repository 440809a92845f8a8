// CGen4CSALUInstruction: transcendental and division operations as math-box messages (generations 4
// to 5.75), one SIMD8 message per half: operand 0 moved into the message register by the send
// itself, operand 1 into the next one, the result back into the destination's register of the half.
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/MessageDescriptorKernelLibrary.h"
#include "GHAL3D/lir/instructions/CSALUEmission.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

constexpr uint32_t kMathboxSharedFunction = 1;
constexpr uint32_t kPartialWriteByte = 13, kPartialWriteBit = 6;

// The halves of the operation: SIMD8 one whole-width message, SIMD16 two SIMD8 halves.
unsigned int Halves(const CGen4CSALUInstruction& i, SCSALUPart parts[2])
{
    if (i.m_ExecutionSize == 16)
    {
        parts[0] = {8, 0};
        parts[1] = {8, 1};
        return 2;
    }
    parts[0] = {8, SCSALUPart::kWhole};
    return 1;
}

// Whether the producer of register source `source` wrote its register of half h straight into the
// message register. The mask is kept by the slots the sources had before the allocator dropped the
// ones written in place: flag slots first, then N slots per register source.
bool InMessageRegister(const CGen4CSALUInstruction& i, unsigned int source, unsigned int half)
{
    const unsigned int slot = i.m_FlagSourceCount + source * i.m_pDestSize[i.RegDest(0)] + half;
    return slot < 64 && (i.m_DirectMRFSlotMask[slot / 32] & (1u << (slot % 32))) != 0;
}

// The register of half h of a source that still has it: when the other half was dropped, the one
// slot left is this half's.
uint32_t HalfRegister(const CGen4CSALUInstruction& i, unsigned int source, unsigned int half)
{
    const unsigned int operand = i.RegSource(source);
    const uint32_t first = i.m_pSourceSlots[i.m_pSourceFirstSlot[operand]];
    return i.m_pSourceSize[operand] < i.m_pDestSize[i.RegDest(0)] ? first : first + half;
}

// The integer divisions take the divisor in register source 0 and the dividend in register source 1;
// the math box divides its first operand by its second.
bool IsDivideFunction(EU_MATHBOX_FUNCTION function)
{
    return function >= EU_MATHBOX_FUNCTION_INT_DIV_BOTH && function <= EU_MATHBOX_FUNCTION_INT_DIV_REMAINDER;
}

// The copy of the previous value, whenever the instruction is predicated; with the workaround it
// does not clear the destination dependency when the result is written elsewhere.
RETVAL CopyPrevious(CCSALUEmitter& e, CGen4CodeGeneratorContext& context, uint32_t type)
{
    const CGen4CSALUInstruction& i = e.Instruction();
    unsigned int source = 0;
    if (!i.IsPredicateInstruction() || !e.PreviousValueSource(0, source))
    {
        return RETVAL_SUCCESS;
    }
    const bool partial = IsWorkaroundSet(static_cast<const GhalInterface*>(context.GlobalData()),
                                         kPartialWriteByte, kPartialWriteBit);
    const SCSALUPart whole = e.WholePart();
    e.Begin(EU_OPCODE_MOV, whole);
    e.GrfDestination(e.DestReg(0), type);
    e.GrfSource(0, e.SourceReg(source), type, whole);
    if (partial && (InMessageRegister(i, 0, 0) ||
                    context.GetPhysicalRegister(e.DestReg(0)) != context.GetPhysicalRegister(e.SourceReg(0))))
    {
        e.Word().Set(EUField::DependencyControl, EU_DEPENDENCY_CONTROL_NODDCLR);
    }
    return e.Append();
}

// The send of one half: register source `source` moved into message register `mrf` by the send, or
// null when its producer wrote it there.
RETVAL Message(CCSALUEmitter& e, CGen4CodeGeneratorContext& context, const SCSALUPart& part, uint32_t mrf,
               uint32_t type, unsigned int source, uint32_t descriptor)
{
    const CGen4CSALUInstruction& i = e.Instruction();
    e.Begin(EU_OPCODE_SEND, part, true);
    e.Encoder().SetMessageDstRegisterNumber(context.GetPhysicalRegister(mrf));
    e.Encoder().SetSharedFunctionID(kMathboxSharedFunction);
    if (i.IsPredicateInstruction())
    {
        e.Predicate();
    }
    e.GrfDestination(e.DestReg(0) + part.Offset(), type);
    e.Word().Set(EUField::Saturate, 0);
    if (InMessageRegister(i, source, part.Offset()))
    {
        e.ArfSource(0, CCSALUEmitter::kNull, type, part);
    }
    else
    {
        e.SourceAt(0, source, HalfRegister(i, source, part.Offset()), type, part);
    }
    e.Immediate(1, EU_REGISTER_TYPE_UD, descriptor);
    return e.Append();
}

} // namespace

RETVAL CGen4CSALUInstruction::ConvertMathboxUnaryInstruction(EU_MATHBOX_FUNCTION function,
                                                             CGen4CodeGeneratorContext& context) const
{
    CCSALUEmitter e(*this, context);
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if ((m_ExecutionSize != 8 && m_ExecutionSize != 16) || !e.Ready() || descriptors == nullptr ||
        m_RegSourceCount == 0)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = CopyPrevious(e, context, EU_REGISTER_TYPE_F);
    const uint32_t descriptor = descriptors->Mathbox(
        1, 1, function, static_cast<EU_MATHBOX_INTEGER_TYPE>(0),
        static_cast<EU_MATHBOX_PRECISION>(m_Flags.Value & SGen4LIRInstructionFlags::kFamily0),
        static_cast<EU_MATHBOX_SATURATE_CONTROL>(GetDestinationSaturate(0) ? 1 : 0), static_cast<EU_MATHBOX_DATA_TYPE>(0));
    SCSALUPart parts[2];
    const unsigned int count = Halves(*this, parts);
    for (unsigned int h = 0; h < count && Succeeded(result); ++h)
    {
        result = Message(e, context, parts[h], m_FirstMRF + h, EU_REGISTER_TYPE_F, 0, descriptor);
    }
    return result;
}

RETVAL CGen4CSALUInstruction::ConvertMathboxBinaryInstruction(EU_MATHBOX_FUNCTION function, EU_REGISTER_TYPE type,
                                                              CGen4CodeGeneratorContext& context) const
{
    CCSALUEmitter e(*this, context);
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if ((m_ExecutionSize != 8 && m_ExecutionSize != 16) || !e.Ready() || descriptors == nullptr ||
        m_RegSourceCount < 2)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = CopyPrevious(e, context, type);
    const bool signedType = type == EU_REGISTER_TYPE_D || type == EU_REGISTER_TYPE_W || type == EU_REGISTER_TYPE_B;
    const uint32_t descriptor = descriptors->Mathbox(
        2, 1, function, static_cast<EU_MATHBOX_INTEGER_TYPE>(signedType ? 1 : 0),
        static_cast<EU_MATHBOX_PRECISION>(m_Flags.Value & SGen4LIRInstructionFlags::kFamily0),
        static_cast<EU_MATHBOX_SATURATE_CONTROL>(GetDestinationSaturate(0) ? 1 : 0), static_cast<EU_MATHBOX_DATA_TYPE>(0));
    SCSALUPart parts[2];
    const unsigned int count = Halves(*this, parts);
    // Operand 0 of the message goes with the send, operand 1 into the next message register.
    const unsigned int first = IsDivideFunction(function) ? 1 : 0, second = 1 - first;
    for (unsigned int h = 0; h < count && Succeeded(result); ++h)
    {
        if (!InMessageRegister(*this, second, h))
        {
            e.Begin(EU_OPCODE_MOV, parts[h]);
            if (m_Predicated)
            {
                e.Predicate();
            }
            e.MrfDestination(context.GetPhysicalRegister(m_FirstMRF) + 2 * h + 1, type);
            e.SourceAt(0, second, HalfRegister(*this, second, h), type, parts[h]);
            result = e.Append();
        }
        if (Succeeded(result))
        {
            result = Message(e, context, parts[h], m_FirstMRF + 2 * h, type, first, descriptor);
        }
    }
    return result;
}

} // namespace GHAL3D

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
    if (partial && ((i.m_DirectMRFSlotMask[0] & 1u) != 0 ||
                    context.GetPhysicalRegister(e.DestReg(0)) != context.GetPhysicalRegister(e.SourceReg(0))))
    {
        e.Word().Set(EUField::DependencyControl, EU_DEPENDENCY_CONTROL_NODDCLR);
    }
    return e.Append();
}

RETVAL Message(CCSALUEmitter& e, CGen4CodeGeneratorContext& context, const SCSALUPart& part, uint32_t mrf,
               uint32_t type, bool sourceInPlace, uint32_t descriptor)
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
    if (sourceInPlace)
    {
        e.ArfSource(0, CCSALUEmitter::kNull, type, part);
    }
    else
    {
        e.Source(0, 0, type, part);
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
        result = Message(e, context, parts[h], m_FirstMRF + h, EU_REGISTER_TYPE_F, (m_DirectMRFSlotMask[0] & 1u) != 0,
                         descriptor);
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
    const uint32_t inPlace = m_DirectMRFSlotMask[0];
    for (unsigned int h = 0; h < count && Succeeded(result); ++h)
    {
        // Bits of the slots already in message registers: source 0 of each half, then source 1.
        const uint32_t source1Bit = count == 1 ? 2u : 4u << h;
        if ((inPlace & source1Bit) == 0)
        {
            e.Begin(EU_OPCODE_MOV, parts[h]);
            if (m_Predicated)
            {
                e.Predicate();
            }
            e.MrfDestination(context.GetPhysicalRegister(m_FirstMRF) + 2 * h + 1, type);
            e.Source(0, 1, type, parts[h]);
            result = e.Append();
        }
        if (Succeeded(result))
        {
            result = Message(e, context, parts[h], m_FirstMRF + 2 * h, type, (inPlace & (1u << h)) != 0, descriptor);
        }
    }
    return result;
}

} // namespace GHAL3D

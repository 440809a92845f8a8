// CGen6CPALUInstruction: operand layouts and queries of the render core 8 channel-parallel ALU, and
// the native math steps of its inverse trigonometry.
#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

namespace GHAL3D
{

// Sets the operand layout of the opcodes added for render core 8 and emits the native math steps
// of arccosine and arctangent. Initialize uses size only when it passes an opcode on to the base
// class, mad among them. The three math steps work in place on slots of destination 0, so they
// depend on the ten slots and the flag destination reserved here.
RETVAL CGen6CPALUInstruction::Initialize(unsigned int size)
{
    const uint32_t op = GetOpcode();
    unsigned int sources = 0, destSize = 1, flagDests = 0;
    if (op == GEN4_CPIL_FACOS || op == GEN4_CPIL_FATAN)
    {
        sources = 1;
        // The math steps index slots 6 and 7 of this destination; NativeMath fails if the size
        // does not exceed the index.
        destSize = 10;
        flagDests = 1;
    }
    else if (op >= GEN4_CPIL_RNDD && op <= GEN4_CPIL_RNDU)
    {
        sources = 1;
    }
    else if (op >= GEN4_CPIL_FMAX && op <= GEN4_CPIL_UMIN)
    {
        sources = 2;
    }
    else if (op == GEN4_CPIL_FLRP)
    {
        sources = 3;
    }
    else
    {
        return CGen4CPALUInstruction::Initialize(size);
    }
    m_FlagSourceCount = IsPredicateInstruction() ? 1 : 0;
    m_RegSourceCount = sources;
    m_RegDestCount = 1;
    m_FlagDestCount = flagDests;
    // Raises the immediate count to one per register source but never lowers a larger count
    // already set.
    if (m_ImmediateCount < sources)
    {
        m_ImmediateCount = sources;
    }
    // The counts must be final before this call, and the sizes below filled in before
    // AllocateOperandArrays.
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    for (unsigned int i = 0; i < m_RegSourceCount; ++i)
    {
        m_pSourceSize[RegSource(i)] = 1;
    }
    m_pDestSize[RegDest(0)] = destSize;
    return AllocateOperandArrays();
}

namespace
{

using namespace G4HDL;

// One Align1 math t <- function(t) of the instruction's execution size, predicated on its flag
// destination when asked.
RETVAL NativeMath(const CGen6CPALUInstruction& i, CGen4CodeGeneratorContext& context, unsigned int k,
                  EU_MATHBOX_FUNCTION function, bool predicated)
{
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    // Slot k must exist, and a flag destination is required even when the step is not predicated.
    if (encoder == nullptr || i.m_RegDestCount == 0 || i.m_FlagDestCount == 0 || i.m_pDestSize[i.RegDest(0)] <= k)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t t = i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(0)] + k];
    const uint32_t reg = context.GetPhysicalRegister(t), sub = context.GetPhysicalSubRegister(t);
    LIRFlow::Begin(*encoder, EU_OPCODE_MATH, i.m_ExecutionSize);
    SEUInstruction& word = encoder->Instruction();
    i.SetCompressionOrQtrControl(*encoder, EU_COMPRESSION_CONTROL_NONE);
    encoder->SetMaskControl(EU_MASK_CONTROL_NORMAL);
    encoder->SetFunctionControl(function);
    LIRFlow::SetDestination(word, EU_REGISTER_FILE_GRF, reg, EUSubRegToBytes(sub, EU_REGISTER_TYPE_F),
                            EU_REGISTER_TYPE_F, false);
    // Source and destination are the same register, so the old value is lost in the channels
    // written.
    encoder->SetSrc(0, EU_REGISTER_FILE_GRF, reg, sub, EU_REGISTER_TYPE_F);
    LIRFlow::SetRegionBySize(word, 0, i.m_ExecutionSize);
    encoder->SetSrc(1, EU_REGISTER_FILE_ARF, 0, 0, EU_REGISTER_TYPE_F);
    if (predicated)
    {
        // Flag destinations come before register destinations, so entry 0 is the flag. Here it is
        // read as a predicate, and channels it turns off keep their value.
        encoder->SetFlagRegisterNumber(i.m_pDestSlots[i.m_pDestFirstSlot[0]]);
        word.Set(EUField::PredicateControl, 1);
        word.Set(EUField::PredicateInverse, 0);
    }
    return LIRFlow::Append(context, *encoder);
}

} // namespace

RETVAL CGen6CPALUInstruction::Convert_FACOS_math(CGen4CodeGeneratorContext& context) const
{
    // Square root then reciprocal of slot 6 gives 1/sqrt(t): 0.25 becomes 0.5, then 2. Both steps
    // need the same predicate, or some channels would get only one of them.
    const RETVAL result = NativeMath(*this, context, 6, EU_MATHBOX_FUNCTION_SQRT, true);
    return Succeeded(result) ? NativeMath(*this, context, 6, EU_MATHBOX_FUNCTION_INV, true) : result;
}

RETVAL CGen6CPALUInstruction::Convert_FATAN_math(CGen4CodeGeneratorContext& context) const
{
    return NativeMath(*this, context, 7, EU_MATHBOX_FUNCTION_INV, true);
}

RETVAL CGen6CPALUInstruction::Convert_FATAN_math2(CGen4CodeGeneratorContext& context) const
{
    // Takes the reciprocal of slot 6 without the predicate, so the flag does not limit it as it
    // does for slot 7.
    return NativeMath(*this, context, 6, EU_MATHBOX_FUNCTION_INV, false);
}

} // namespace GHAL3D

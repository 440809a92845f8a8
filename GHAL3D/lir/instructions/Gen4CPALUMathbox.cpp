// CGen4CPALUInstruction: transcendental and division operations as math-box messages (generations 4
// to 5.75): operand 0 in the message register of word 0 (moved there by the send), operand 1 in the
// next one, the result back into destination 0.
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/MessageDescriptorKernelLibrary.h"
#include "GHAL3D/lir/instructions/CPALUEmission.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Lowers one- and two-operand math functions to a single SEND aimed at shared function 1. Both
// conversions follow the same path: check the operands, let Prepare emit a carry-over move or a
// dependency read, build the descriptor from the message library, send it through Message, and
// finish with ResultRead. The two-operand form also loads the message register after the first one
// before it sends. Each step runs only if the one before it succeeded, and instructions already
// appended are not taken back on failure.
constexpr uint32_t kMathboxSharedFunction = 1;
// Workaround bits: a dependency read of a partly written result before the message, and of the
// result after it.
constexpr uint32_t kPartialWriteByte = 13, kPartialWriteBit = 6;
constexpr uint32_t kResultReadByte = 15, kResultReadBit = 1;

// The cast is unchecked, so the context's global data has to point to a GhalInterface.
bool Workaround(const CGen4CodeGeneratorContext& context, uint32_t byte, uint32_t bit)
{
    return IsWorkaroundSet(static_cast<const GhalInterface*>(context.GlobalData()), byte, bit);
}

// The carry-over move (type F) or, with the workaround, a dependency read of destination 0's last
// register; `alwaysRead` drops the condition that the last register differs from the first.
RETVAL Prepare(CCPALUEmitter& e, bool alwaysRead)
{
    const CGen4CPALUInstruction& i = e.Instruction();
    CGen4CodeGeneratorContext& context = e.Context();
    const bool partial = Workaround(context, kPartialWriteByte, kPartialWriteBit);
    // A carry-over move already touches destination 0 ahead of the message, so this path returns
    // without a separate dependency read.
    if (e.NeedsCarryOver(0, 0))
    {
        uint32_t dependency = EU_DEPENDENCY_CONTROL_NONE;
        // With the workaround on, the move keeps its destination dependency uncleared in two
        // cases: operand 0 already sits in the message register, or source and destination are
        // different physical registers. For example, destination r10 with source r12 gives
        // NODDCLR, while r10 for both with slot bit 0 clear gives NONE.
        if (partial && ((i.m_DirectMRFSlotMask[0] & 1u) != 0 ||
                        context.GetPhysicalRegister(e.DestReg(0)) != context.GetPhysicalRegister(e.SourceReg(0))))
        {
            dependency = EU_DEPENDENCY_CONTROL_NODDCLR;
        }
        return e.CarryOver(0, 0, EU_REGISTER_TYPE_F, dependency);
    }
    // A result written in all four channels leaves no old channel to wait for, so the read is
    // needed only for a partial write.
    if (!partial || e.Written(0) == CGen4LIRInstruction::kAllChannels || i.m_RegDestCount == 0)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t size = i.m_pDestSize[i.RegDest(0)];
    // A size of 0 counts as one register. A size of 4 picks slot 3, a size of 0 or 1 picks slot 0.
    const uint32_t last = e.DestReg(0, size == 0 ? 0 : size - 1);
    if (!alwaysRead && context.GetPhysicalRegister(e.DestReg(0)) == context.GetPhysicalRegister(last))
    {
        return RETVAL_SUCCESS;
    }
    return e.DependencyRead(last, i.m_ExecutionSize, true);
}

// Emits the SEND itself. Operand 1 of a two-operand function must already be in its message
// register, because only operand 0 is named here.
RETVAL Message(CCPALUEmitter& e, EU_REGISTER_TYPE type, uint32_t descriptor)
{
    const CGen4CPALUInstruction& i = e.Instruction();
    CGen4CodeGeneratorContext& context = e.Context();
    e.Begin(EU_OPCODE_SEND, i.m_ExecutionSize, true);
    e.Encoder().SetMessageDstRegisterNumber(context.GetPhysicalRegister(i.m_FirstMRF));
    e.Encoder().SetSharedFunctionID(kMathboxSharedFunction);
    e.Destination(0, type, false);
    // Saturation is requested through the descriptor, so the instruction's own saturate bit is
    // held at 0.
    e.Word().Set(EUField::Saturate, 0);
    // When bit 0 of the slot mask is set, operand 0 was written straight into the message
    // register. The null source then keeps the send from naming a general register to move there.
    if ((i.m_DirectMRFSlotMask[0] & 1u) != 0)
    {
        e.ArfSource(0, CCPALUEmitter::kNull, 0, type);
    }
    else
    {
        e.Source(0, 0, type);
    }
    // The descriptor is an unsigned dword whatever the data type of the operands is.
    e.Immediate(1, EU_REGISTER_TYPE_UD, descriptor);
    if (i.IsPredicateInstruction())
    {
        e.Predicate();
    }
    return e.Append();
}

// Reads back one register of the result after the message. The caller picks the slot, which should
// be the last register the function returns, and the read is 8 wide regardless of the execution
// size.
RETVAL ResultRead(CCPALUEmitter& e, unsigned int slot)
{
    const CGen4CPALUInstruction& i = e.Instruction();
    if (!Workaround(e.Context(), kResultReadByte, kResultReadBit) || i.m_RegDestCount == 0)
    {
        return RETVAL_SUCCESS;
    }
    return e.DependencyRead(e.DestReg(0, slot), 8, false);
}

} // namespace

// All checks come before the first emission, so an unready emitter, an absent message library or a
// missing destination leaves the stream untouched.
RETVAL CGen4CPALUInstruction::ConvertMathboxUnaryInstruction(EU_MATHBOX_FUNCTION function,
                                                             CGen4CodeGeneratorContext& context) const
{
    CCPALUEmitter e(*this, context);
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if (!e.Ready() || descriptors == nullptr || m_RegDestCount == 0)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = Prepare(e, false);
    if (Succeeded(result))
    {
        // CODE8 passes 2 as the second argument where the other functions pass 1, and the result
        // read below uses slot 1 for it. The two choices have to change together.
        const uint32_t descriptor = descriptors->Mathbox(
            1, function == EU_MATHBOX_FUNCTION_CODE8 ? 2 : 1, function, static_cast<EU_MATHBOX_INTEGER_TYPE>(0),
            static_cast<EU_MATHBOX_PRECISION>(m_Flags.Value & SGen4LIRInstructionFlags::kFamily0),
            static_cast<EU_MATHBOX_SATURATE_CONTROL>(GetDestinationSaturate(0) ? 1 : 0),
            static_cast<EU_MATHBOX_DATA_TYPE>(0));
        result = Message(e, EU_REGISTER_TYPE_F, descriptor);
    }
    if (Succeeded(result))
    {
        result = ResultRead(e, function == EU_MATHBOX_FUNCTION_CODE8 ? 1 : 0);
    }
    return result;
}

RETVAL CGen4CPALUInstruction::ConvertMathboxBinaryInstruction(EU_MATHBOX_FUNCTION function, EU_REGISTER_TYPE type,
                                                              CGen4CodeGeneratorContext& context) const
{
    CCPALUEmitter e(*this, context);
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if (!e.Ready() || descriptors == nullptr || m_RegDestCount == 0 || m_RegSourceCount < 2)
    {
        return RETVAL_FAILURE;
    }
    // Passing true makes the workaround read happen even when the result fills a single register,
    // where the one-operand form would skip it.
    RETVAL result = Prepare(e, true);
    // Bit 1 set means that operand 1 was already produced in its message register, so no move is
    // needed.
    if (Succeeded(result) && (m_DirectMRFSlotMask[0] & 2u) == 0)
    {
        e.Begin(EU_OPCODE_MOV, m_ExecutionSize);
        // Operand 1 goes directly behind operand 0: if the first message register is 2, this is 3.
        const uint32_t m = context.GetPhysicalRegister(m_FirstMRF) + 1;
        e.Word().Set(EUField::DstRegFile, EU_REGISTER_FILE_MRF);
        e.Word().Set(EUField::DstType, type);
        e.Word().Set(EUField::DstRegNum, m);
        e.Word().Set(EUField::DstSubRegHalf, 0);
        e.Word().Set(EUField::DstHorzStride, 1);
        // The payload is written in all channels, not just in those the instruction itself writes.
        e.Word().Set(EUField::DstWriteMask, kAllChannels);
        e.Source(0, 1, type);
        if (m_Predicated)
        {
            e.Predicate();
        }
        result = e.Append();
    }
    if (Succeeded(result))
    {
        // D, W and B select the signed form. Every other type, F included, passes 0.
        const bool signedType =
            type == EU_REGISTER_TYPE_D || type == EU_REGISTER_TYPE_W || type == EU_REGISTER_TYPE_B;
        const uint32_t descriptor = descriptors->Mathbox(
            2, 1, function, static_cast<EU_MATHBOX_INTEGER_TYPE>(signedType ? 1 : 0),
            static_cast<EU_MATHBOX_PRECISION>(m_Flags.Value & SGen4LIRInstructionFlags::kFamily0),
            static_cast<EU_MATHBOX_SATURATE_CONTROL>(GetDestinationSaturate(0) ? 1 : 0),
            static_cast<EU_MATHBOX_DATA_TYPE>(0));
        result = Message(e, type, descriptor);
    }
    if (Succeeded(result))
    {
        result = ResultRead(e, 0);
    }
    return result;
}

} // namespace GHAL3D

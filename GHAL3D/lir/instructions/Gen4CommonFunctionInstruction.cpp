// CGen4CommonFunctionInstruction: the factory of both function classes, the shared operand layout,
// and the return-stack code of render cores 3 to 7.
#include "GHAL3D/lir/instructions/Gen4CommonFunctionInstruction.h"

#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/lir/instructions/Gen6CommonFunctionInstruction.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// One-channel Align1 word without channel mask.
CGen4EUInstructionEncoder_Align1* BeginScalar(CGen4CodeGeneratorContext& context, uint32_t euOpcode)
{
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    // A missing encoder comes back as null. Callers that emit several words test only the first
    // result, since later calls fetch the same encoder from the context.
    if (encoder != nullptr)
    {
        LIRFlow::Begin(*encoder, euOpcode, 1);
        encoder->SetMaskControl(EU_MASK_CONTROL_NOMASK);
    }
    return encoder;
}

} // namespace

// Picks the class by render core and hands it back through the common base pointer. In this class
// CALL and RET work as a pair on the stack that SETIPSTACK prepares: the call stores a return
// address and jumps, the return takes it off again, and FUNC adds code at the function start only
// when a hardware stack may overflow.
RETVAL CGen4CommonFunctionInstruction::Create(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode,
                                              unsigned int executionSize, unsigned int unused, uint32_t label,
                                              CGen4LIRFunctionInstruction*& out)
{
    out = nullptr;
    // Generation 6 has to be handled before the range test below, which would refuse it.
    if (platform.RenderCore == GFXCORE_GEN6)
    {
        return CGen6CommonFunctionInstruction::Create(opcode, executionSize, label, out);
    }
    if (platform.RenderCore < GFXCORE_GEN4_0 || platform.RenderCore > GFXCORE_GEN5_75 ||
        platform.RenderCore == GFXCORE_REFUSED)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // FinishCreate needs a pointer of the concrete type, so the result goes through a local and is
    // then converted to the base pointer in out.
    CGen4CommonFunctionInstruction* made = nullptr;
    const RETVAL result = FinishCreate(
        new CGen4CommonFunctionInstruction(opcode, executionSize, label),
        [unused](CGen4CommonFunctionInstruction& i) { return i.Initialize(unused); }, made);
    out = made;
    return result;
}

// With perChannel at 5, a CALL or RET of size 8 or 16 gets 5 sources and one of size 4 gets 10.
// FUNC falls into the default and gets none.
unsigned int CGen4CommonFunctionInstruction::StackSourceCount(GEN4_COMMONIL_OPCODE opcode,
                                                              unsigned int executionSize,
                                                              unsigned int perChannel)
{
    switch (opcode)
    {
    case GEN4_COMMONIL_SETIPSTACK:
        return 1;
    case GEN4_COMMONIL_CALL:
    case GEN4_COMMONIL_RET:
        return executionSize == 4 ? 2 * perChannel : perChannel;
    default:
        return 0;
    }
}

RETVAL CGen4CommonFunctionInstruction::Initialize(unsigned int)
{
    // The opcode is tested first because StackSourceCount answers 0 for a foreign opcode just as
    // it does for FUNC, and so cannot reveal the mistake.
    if (!IsFunctionOpcode(m_Opcode))
    {
        return RETVAL_FAILURE;
    }
    // Only CALL passes true here. Its conversion later reads immediate 0 as the jump target.
    return InitializeStackOperands(StackSourceCount(m_Opcode, m_ExecutionSize, 5), m_Opcode == GEN4_COMMONIL_CALL, m_Label);
}

RETVAL CGen4CommonFunctionInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    switch (m_Opcode)
    {
    case GEN4_COMMONIL_SETIPSTACK:
        return Convert_SETIPSTACK(context);
    case GEN4_COMMONIL_CALL:
        return Convert_CALL(context);
    case GEN4_COMMONIL_FUNC:
        return Convert_FUNC(context);
    case GEN4_COMMONIL_RET:
        return Convert_RET(context);
    default:
        return RETVAL_FAILURE;
    }
}

// Emits one move that loads the stack pointer with the byte address of the first entry, computed
// now from the register assignment rather than by the program.
RETVAL CGen4CommonFunctionInstruction::Convert_SETIPSTACK(CGen4CodeGeneratorContext& context) const
{
    CGen4EUInstructionEncoder_Align1* encoder = BeginScalar(context, EU_OPCODE_MOV);
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SEUInstruction& word = encoder->Instruction();
    // Register source 0 is the slot of the stack pointer; the same lookup in CALL and RET keeps
    // all three on one pointer.
    const uint32_t pointer = m_pSourceSlots[m_pSourceFirstSlot[RegSource(0)]];
    LIRFlow::SetDestination(word, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(pointer),
                            4 * context.GetPhysicalSubRegister(pointer), EU_REGISTER_TYPE_UW, false);
    // Immediate 0 is a slot here, not a number to emit: it is mapped to a physical register below.
    const uint32_t base = m_pImmediates[0];
    word.Set(EUField::Src0RegFile, EU_REGISTER_FILE_IMM);
    word.Set(EUField::Src0Type, EU_REGISTER_TYPE_UD);
    // A register has 32 bytes and a subregister step 4, and the final 4 skips the first dword. A
    // base in register 10, subregister 2 gives 320 + 8 + 4 = 332.
    word.DW[3] = 32 * context.GetPhysicalRegister(base) + 4 * context.GetPhysicalSubRegister(base) + 4;
    return LIRFlow::Append(context, *encoder);
}

// Emits four words: copy the pointer to a0.7, advance the pointer, store the return address
// through a0.7, jump. With the pointer at 332, the return address lands at 332 and the pointer
// ends at 336. A failed append skips the remaining steps.
RETVAL CGen4CommonFunctionInstruction::Convert_CALL(CGen4CodeGeneratorContext& context) const
{
    const uint32_t pointer = m_pSourceSlots[m_pSourceFirstSlot[RegSource(0)]];
    const uint32_t reg = context.GetPhysicalRegister(pointer);
    const uint32_t sub = 4 * context.GetPhysicalSubRegister(pointer);

    // a0.7 = the stack pointer.
    CGen4EUInstructionEncoder_Align1* encoder = BeginScalar(context, EU_OPCODE_MOV);
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // This pointer is reused for all the words below, which relies on BeginScalar returning the
    // same encoder each time.
    SEUInstruction* word = &encoder->Instruction();
    LIRFlow::SetDestination(*word, EU_REGISTER_FILE_ARF, LIRFlow::kAddress, LIRFlow::kAddressWordByte,
                            EU_REGISTER_TYPE_UW, false);
    LIRFlow::SetSource(*word, 0, EU_REGISTER_FILE_GRF, reg, sub, EU_REGISTER_TYPE_UW);
    LIRFlow::SetRegion(*word, 0, 0, 1, 0);
    // The copy must come before the pointer is advanced, or the return address would be stored one
    // entry too high.
    RETVAL result = LIRFlow::Append(context, *encoder);

    // The stack pointer moves past the entry.
    if (Succeeded(result))
    {
        BeginScalar(context, EU_OPCODE_ADD);
        LIRFlow::SetDestination(*word, EU_REGISTER_FILE_GRF, reg, sub, EU_REGISTER_TYPE_W, false);
        LIRFlow::SetSource(*word, 0, EU_REGISTER_FILE_GRF, reg, sub, EU_REGISTER_TYPE_W);
        LIRFlow::SetRegion(*word, 0, 0, 1, 0);
        LIRFlow::SetImmediate1(*word, EU_REGISTER_TYPE_W, 4);
        result = LIRFlow::Append(context, *encoder);
    }
    // The entry takes the address of the word after the jmpi: two words past this add.
    if (Succeeded(result))
    {
        BeginScalar(context, EU_OPCODE_ADD);
        LIRFlow::SetIndirectDestination(*word, EU_REGISTER_TYPE_UD);
        LIRFlow::SetSource(*word, 0, EU_REGISTER_FILE_ARF, LIRFlow::kIp, 0, EU_REGISTER_TYPE_UD);
        LIRFlow::SetRegion(*word, 0, 0, 1, 0);
        // An uncompacted EU word has 16 bytes, so 32 covers this add and the jmpi: an add at 0x100
        // stores 0x120, the word where the caller resumes.
        LIRFlow::SetImmediate1(*word, EU_REGISTER_TYPE_UD, 32);
        result = LIRFlow::Append(context, *encoder);
    }
    if (Succeeded(result))
    {
        BeginScalar(context, EU_OPCODE_JMPI);
        LIRFlow::SetDestination(*word, EU_REGISTER_FILE_ARF, LIRFlow::kIp, 0, EU_REGISTER_TYPE_D, false);
        LIRFlow::SetSource(*word, 0, EU_REGISTER_FILE_ARF, LIRFlow::kIp, 0, EU_REGISTER_TYPE_D);
        LIRFlow::SetRegion(*word, 0, 0, 1, 0);
        LIRFlow::SetImmediate1(*word, EU_REGISTER_TYPE_D, m_pImmediates[0]);
        result = LIRFlow::Append(context, *encoder);
    }
    return result;
}

// Emits nothing when neither stack can overflow, and that counts as success. Any code added here
// runs at function entry.
RETVAL CGen4CommonFunctionInstruction::Convert_FUNC(CGen4CodeGeneratorContext& context) const
{
    if (context.GetProgramStream() == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const bool ifStack = context.FuncIStackCanOverflow();
    const bool loopStack = context.FuncLStackCanOverflow();
    // The case of both stacks must be tested first; otherwise the single if-stack branch would
    // catch it and leave the loop stack unhandled.
    if (ifStack && loopStack)
    {
        return context.AddILStackOverflow(16, true);
    }
    if (ifStack)
    {
        return context.AddIStackOverflow(16, true);
    }
    if (loopStack)
    {
        return context.AddLStackOverflow(16, true);
    }
    return RETVAL_SUCCESS;
}

// Mirrors FUNC and CALL in reverse: underflow code for the same two stack conditions, then the
// pop, then the jump back. With the pointer at 336, a0.7 and the pointer both become 332, and ip
// is loaded from the entry there.
RETVAL CGen4CommonFunctionInstruction::Convert_RET(CGen4CodeGeneratorContext& context) const
{
    if (context.GetProgramStream() == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const bool ifStack = context.FuncIStackCanOverflow();
    const bool loopStack = context.FuncLStackCanOverflow();
    RETVAL result = RETVAL_SUCCESS;
    // This code has to precede the write to ip, because words placed after that write would not
    // run on the return path.
    if (ifStack && loopStack)
    {
        result = context.AddILStackUnderflow(16, true);
    }
    else if (ifStack)
    {
        result = context.AddIStackUnderflow(16, true);
    }
    else if (loopStack)
    {
        result = context.AddLStackUnderflow(16, true);
    }
    if (Failed(result))
    {
        return result;
    }

    const uint32_t pointer = m_pSourceSlots[m_pSourceFirstSlot[RegSource(0)]];
    const uint32_t reg = context.GetPhysicalRegister(pointer);
    const uint32_t sub = 4 * context.GetPhysicalSubRegister(pointer);
    // a0.7 = the stack pointer - 4: the last entry.
    CGen4EUInstructionEncoder_Align1* encoder = BeginScalar(context, EU_OPCODE_ADD);
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SEUInstruction* word = &encoder->Instruction();
    LIRFlow::SetDestination(*word, EU_REGISTER_FILE_ARF, LIRFlow::kAddress, LIRFlow::kAddressWordByte,
                            EU_REGISTER_TYPE_W, false);
    LIRFlow::SetSource(*word, 0, EU_REGISTER_FILE_GRF, reg, sub, EU_REGISTER_TYPE_W);
    LIRFlow::SetRegion(*word, 0, 0, 1, 0);
    // Read as a signed word, the low 16 bits 0xFFFC are -4, the size of one entry.
    LIRFlow::SetImmediate1(*word, EU_REGISTER_TYPE_W, 0xFFFFFFFCu);
    result = LIRFlow::Append(context, *encoder);
    // The entry is popped.
    if (Succeeded(result))
    {
        // The pointer is lowered by its own add, since the first one wrote its result only to
        // a0.7. The entry stays readable through a0.7 until ip is loaded.
        BeginScalar(context, EU_OPCODE_ADD);
        LIRFlow::SetDestination(*word, EU_REGISTER_FILE_GRF, reg, sub, EU_REGISTER_TYPE_W, false);
        LIRFlow::SetSource(*word, 0, EU_REGISTER_FILE_GRF, reg, sub, EU_REGISTER_TYPE_W);
        LIRFlow::SetRegion(*word, 0, 0, 1, 0);
        LIRFlow::SetImmediate1(*word, EU_REGISTER_TYPE_W, 0xFFFFFFFCu);
        result = LIRFlow::Append(context, *encoder);
    }
    // ip = the entry.
    if (Succeeded(result))
    {
        BeginScalar(context, EU_OPCODE_MOV);
        LIRFlow::SetDestination(*word, EU_REGISTER_FILE_ARF, LIRFlow::kIp, 0, EU_REGISTER_TYPE_D, false);
        // The source is read through a0.7, so this move depends on the first add and not on the
        // lowered pointer.
        LIRFlow::SetIndirectSource0(*word, EU_REGISTER_TYPE_UD);
        LIRFlow::SetRegion(*word, 0, 0, 1, 0);
        result = LIRFlow::Append(context, *encoder);
    }
    return result;
}

} // namespace GHAL3D

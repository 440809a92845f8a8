// CGen6CommonFunctionInstruction: the native call and ret of render core 8, over the return stack
// (8-byte entries: the call writes two dwords) or through a register.
#include "GHAL3D/lir/instructions/Gen6CommonFunctionInstruction.h"

#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/lir/instructions/Gen4CommonFunctionInstruction.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// An Align1 word of `executionSize` channels, with write enable when asked.
CGen4EUInstructionEncoder_Align1* BeginWord(CGen4CodeGeneratorContext& context, uint32_t euOpcode,
                                            uint32_t executionSize, bool writeEnable)
{
    // The context owns this one encoder, so a second BeginWord in the same conversion restarts the
    // same object. That is why callers test the pointer on their first word only and go on using
    // it after later calls whose result they drop.
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    if (encoder != nullptr)
    {
        LIRFlow::Begin(*encoder, euOpcode, executionSize);
        if (writeEnable)
        {
            encoder->SetWrEnControl(G6HDL::EU_WREN_CONTROL_WRITE_ENABLE);
        }
    }
    return encoder;
}

// add (1) sp:w sp<0;1,0>:w step:w.
void StackStep(SEUInstruction& word, uint32_t reg, uint32_t sub, uint32_t step)
{
    // Source and destination are the same word, so the pointer is stepped in place. The step is
    // read as a signed word: 8 moves up one entry, and 0xFFFFFFF8 is -8 and moves down one.
    LIRFlow::SetDestination(word, EU_REGISTER_FILE_GRF, reg, sub, EU_REGISTER_TYPE_W, false);
    LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_GRF, reg, sub, EU_REGISTER_TYPE_W);
    LIRFlow::SetRegion(word, 0, 0, 1, 0);
    LIRFlow::SetImmediate1(word, EU_REGISTER_TYPE_W, step);
}

// mov (1) a0.7:uw sp<0;1,0>:uw.
void AddressFromStack(SEUInstruction& word, uint32_t reg, uint32_t sub)
{
    // The stack forms of call and ret name their entry indirectly, so the pointer has to be copied
    // to the address register before either of them is appended.
    LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, LIRFlow::kAddress, LIRFlow::kAddressWordByte,
                            EU_REGISTER_TYPE_UW, false);
    LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_GRF, reg, sub, EU_REGISTER_TYPE_UW);
    LIRFlow::SetRegion(word, 0, 0, 1, 0);
}

} // namespace

// A typed local receives the new object because FinishCreate works on the derived class while the
// caller's reference is to the base pointer. The caller's pointer is null from the start.
RETVAL CGen6CommonFunctionInstruction::Create(GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize,
                                              uint32_t label, CGen4LIRFunctionInstruction*& out)
{
    out = nullptr;
    CGen6CommonFunctionInstruction* made = nullptr;
    const RETVAL result = FinishCreate(
        new CGen6CommonFunctionInstruction(opcode, executionSize, label),
        [](CGen6CommonFunctionInstruction& i) { return i.Initialize(0); }, made);
    out = made;
    return result;
}

// The size argument is ignored, because the operands depend on the opcode and the execution size
// alone. An opcode outside the function family fails before anything is allocated.
RETVAL CGen6CommonFunctionInstruction::Initialize(unsigned int)
{
    if (!CGen4CommonFunctionInstruction::IsFunctionOpcode(m_Opcode))
    {
        return RETVAL_FAILURE;
    }
    return InitializeStackOperands(CGen4CommonFunctionInstruction::StackSourceCount(m_Opcode, m_ExecutionSize, 9), m_Opcode == GEN4_COMMONIL_CALL, m_Label);
}

RETVAL CGen6CommonFunctionInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    switch (m_Opcode)
    {
    case GEN4_COMMONIL_SETIPSTACK:
        return Convert_SETIPSTACK(context);
    case GEN4_COMMONIL_CALL:
        return Convert_CALL(context);
    // A function start yields no instruction word; it succeeds and leaves the context unchanged.
    case GEN4_COMMONIL_FUNC:
        return RETVAL_SUCCESS;
    case GEN4_COMMONIL_RET:
        return Convert_RET(context);
    default:
        return RETVAL_FAILURE;
    }
}

// Sets up the stack pointer that Convert_CALL and Convert_RET later step. The base comes from a
// register id in immediate 0, of which only the physical location is used, not the contents.
RETVAL CGen6CommonFunctionInstruction::Convert_SETIPSTACK(CGen4CodeGeneratorContext& context) const
{
    CGen4EUInstructionEncoder_Align1* encoder = BeginWord(context, EU_OPCODE_MOV, 1, false);
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SEUInstruction& word = encoder->Instruction();
    // RegSource gives the operand index, the first-slot table gives its slot, and the slot holds
    // the id that the context maps to a physical register. Subregisters count dwords, hence the
    // factor 4 for bytes.
    const uint32_t pointer = m_pSourceSlots[m_pSourceFirstSlot[RegSource(0)]];
    LIRFlow::SetDestination(word, EU_REGISTER_FILE_GRF, context.GetPhysicalRegister(pointer),
                            4 * context.GetPhysicalSubRegister(pointer), EU_REGISTER_TYPE_UW, false);
    const uint32_t base = m_pImmediates[0];
    word.Set(EUField::Src0RegFile, EU_REGISTER_FILE_IMM);
    word.Set(EUField::Src0Type, EU_REGISTER_TYPE_UD);
    // The byte address of the base plus one 8-byte entry. With the base in physical register 10,
    // subregister 2, this is 320 + 8 + 8 = 336. The first call therefore writes at 336 and leaves
    // the first 8 bytes of the area alone.
    word.DW[3] = 32 * context.GetPhysicalRegister(base) + 4 * context.GetPhysicalSubRegister(base) + 8;
    return LIRFlow::Append(context, *encoder);
}

RETVAL CGen6CommonFunctionInstruction::Convert_CALL(CGen4CodeGeneratorContext& context) const
{
    const uint32_t pointer = m_pSourceSlots[m_pSourceFirstSlot[RegSource(0)]];
    const uint32_t reg = context.GetPhysicalRegister(pointer);
    const uint32_t sub = 4 * context.GetPhysicalSubRegister(pointer);
    // A missing immediate 1 selects the register form, which then uses dword offset 0.
    const bool stack = m_ImmediateCount > 1 && m_pImmediates[1] == kStackForm;
    RETVAL result = RETVAL_SUCCESS;
    if (stack)
    {
        // The address is taken before the pointer moves, so the pointer always names the next free
        // entry. From 336, a0.7 becomes 336, the pointer becomes 344, and the call writes its two
        // dwords at 336. Swapping the two words would leave a gap and break the match with
        // Convert_RET.
        CGen4EUInstructionEncoder_Align1* encoder = BeginWord(context, EU_OPCODE_MOV, 1, true);
        if (encoder == nullptr)
        {
            return RETVAL_FAILURE;
        }
        AddressFromStack(encoder->Instruction(), reg, sub);
        result = LIRFlow::Append(context, *encoder);
        if (Succeeded(result))
        {
            BeginWord(context, EU_OPCODE_ADD, 1, true);
            StackStep(encoder->Instruction(), reg, sub, 8);
            result = LIRFlow::Append(context, *encoder);
        }
        if (Failed(result))
        {
            return result;
        }
    }
    CGen4EUInstructionEncoder_Align1* encoder = BeginWord(context, EU_OPCODE_CALL, 2, stack);
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SEUInstruction& word = encoder->Instruction();
    if (stack)
    {
        // The entry written is the one a0.7 was given above; the pointer itself has already moved
        // on.
        LIRFlow::SetIndirectDestination(word, EU_REGISTER_TYPE_D);
    }
    else
    {
        // The return address goes to the register of source 0 at the dword immediate 1 names.
        const uint32_t dword =
            context.GetPhysicalSubRegister(pointer) + (m_ImmediateCount > 1 ? m_pImmediates[1] : 0);
        // With subregister 2 and immediate 1 equal to 3 the return address lands at dword 5, byte
        // 20. The ret must carry the same offset in its immediate 0, since it adds it to the
        // subregister in the same way.
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_GRF, reg, 4 * dword, EU_REGISTER_TYPE_D, false);
    }
    LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_ARF, LIRFlow::kNull, 0, EU_REGISTER_TYPE_D);
    LIRFlow::SetRegion(word, 0, 2, 2, 1);
    encoder->SetBreakJIP(m_pImmediates[0]);
    return LIRFlow::Append(context, *encoder);
}

// Undoes Convert_CALL in reverse: the stack form steps down first and then takes the address,
// because the pointer names the free entry above the one to return through.
RETVAL CGen6CommonFunctionInstruction::Convert_RET(CGen4CodeGeneratorContext& context) const
{
    const uint32_t pointer = m_pSourceSlots[m_pSourceFirstSlot[RegSource(0)]];
    const uint32_t reg = context.GetPhysicalRegister(pointer);
    const uint32_t sub = 4 * context.GetPhysicalSubRegister(pointer);
    const bool stack = m_ImmediateCount > 0 && m_pImmediates[0] == kStackForm;
    RETVAL result = RETVAL_SUCCESS;
    CGen4EUInstructionEncoder_Align1* encoder = nullptr;
    if (stack)
    {
        encoder = BeginWord(context, EU_OPCODE_ADD, 1, true);
        if (encoder == nullptr)
        {
            return RETVAL_FAILURE;
        }
        // Continuing the example, 344 becomes 336, and a0.7 then reads 336, the entry the call
        // wrote.
        StackStep(encoder->Instruction(), reg, sub, 0xFFFFFFF8u);
        result = LIRFlow::Append(context, *encoder);
        if (Succeeded(result))
        {
            BeginWord(context, EU_OPCODE_MOV, 1, true);
            AddressFromStack(encoder->Instruction(), reg, sub);
            result = LIRFlow::Append(context, *encoder);
        }
        if (Failed(result))
        {
            return result;
        }
    }
    encoder = BeginWord(context, EU_OPCODE_RET, 2, false);
    if (encoder == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SEUInstruction& word = encoder->Instruction();
    LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, LIRFlow::kNull, 0, EU_REGISTER_TYPE_D, false);
    if (stack)
    {
        LIRFlow::SetIndirectSource0(word, EU_REGISTER_TYPE_D);
    }
    else
    {
        const uint32_t dword = context.GetPhysicalSubRegister(pointer) + m_pImmediates[0];
        LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_GRF, reg, 4 * dword, EU_REGISTER_TYPE_D);
        LIRFlow::SetRegion(word, 0, 2, 2, 1);
    }
    result = LIRFlow::Append(context, *encoder);
    // A ret that jumps never reaches this word. Where execution falls through instead, it puts the
    // pointer back from 336 to 344, so that a later ret of the same subroutine steps down to the
    // same entry.
    if (Succeeded(result) && stack)
    {
        BeginWord(context, EU_OPCODE_ADD, 1, true);
        StackStep(encoder->Instruction(), reg, sub, 8);
        result = LIRFlow::Append(context, *encoder);
    }
    return result;
}

} // namespace GHAL3D

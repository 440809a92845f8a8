// CGen4ShaderDecomposer: the simple flow-control lowering that every decomposer before generation 6
// shares (else, endif, loops, continue, break, calls, function starts and returns). Each step stops at
// the first result without the success bit; what was appended stays in the list.
#include "GHAL3D/decomposer/Gen4ShaderDecomposer.h"

#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonFunctionInstruction.h"
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"

namespace GHAL3D
{

namespace
{

// The flag byte of the instructions lowered from an IR instruction: its opcode token's flag as bit 0.
SGen4LIRInstructionFlags FlagsOf(const CShaderInstruction& instruction)
{
    SGen4LIRInstructionFlags flags;
    flags.Value = instruction.GetHeader().GetInstructionFlag() ? SGen4LIRInstructionFlags::kFamily0 : 0;
    return flags;
}

// Hands a new instruction with the flag byte to the list (which drops it when it cannot grow).
RETVAL Append(CGen4LIRInstruction* instruction, const SGen4LIRInstructionFlags& flags, CGen4LIRInstructionList* list)
{
    // The flags go on before the hand-over, because the list may drop the instruction when it
    // fails to add it; the pointer must not be used after that call.
    instruction->m_Flags = flags;
    if (list == nullptr)
    {
        // Without a list nobody takes the new instruction over, so it is released here. Callers
        // therefore return this result as it is and never release the instruction themselves.
        instruction->Release();
        return RETVAL_FAILURE;
    }
    return list->AddInstruction(instruction);
}

} // namespace

// Builds one flow-control instruction at the stage's execution size and appends it. The target is
// a label number, matched by the label instruction that AppendLabel places with the same number.
RETVAL CGen4ShaderDecomposer::AppendFlowControl(uint32_t opcode, bool hasTarget, unsigned int target,
                                                const SGen4LIRInstructionFlags& flags, CGen4LIRInstructionList* list)
{
    CGen4CommonFlowControlInstruction* flow = nullptr;
    const RETVAL result = CGen4CommonFlowControlInstruction::Create(m_Platform, GEN4_COMMONIL_OPCODE(opcode),
                                                                    m_ExecutionSize, 0, flow);
    if (!Succeeded(result))
    {
        return result;
    }
    // The target is stored only when the created instruction has an immediate to hold it;
    // otherwise the instruction is appended without one.
    if (hasTarget && flow->m_ImmediateCount != 0)
    {
        flow->m_pImmediates[0] = target;
    }
    return Append(flow, flags, list);
}

// Marks a jump destination in the list. The position counts: the label stands for the point
// between the instructions appended before and after it.
RETVAL CGen4ShaderDecomposer::AppendLabel(unsigned int label, const SGen4LIRInstructionFlags& flags,
                                          CGen4LIRInstructionList* list)
{
    CGen4LabelInstruction* instruction = nullptr;
    const RETVAL result = CGen4LabelInstruction::Create(m_Platform, instruction);
    if (!Succeeded(result))
    {
        return result;
    }
    instruction->SetLabelId(label);
    return Append(instruction, flags, list);
}

// Shared by call, function start and return. irLabel is the function's number in the shader, while
// target is the label number handed out by GetFunctionLabel; the two are separate numberings.
RETVAL CGen4ShaderDecomposer::AppendFunction(uint32_t opcode, unsigned int irLabel, bool bindCallRegisters,
                                             bool hasTarget, unsigned int target, const SGen4LIRInstructionFlags& flags,
                                             CGen4LIRInstructionList* list)
{
    // A missing symbol table counts as zero call registers, so a binding request fails below
    // before the table is read or an instruction is created.
    const unsigned int callRegisters = m_pSymbolTable != nullptr ? m_pSymbolTable->m_CallRegisterCount : 0;
    // A call or return without return-address registers has nowhere to keep its address.
    if (bindCallRegisters && callRegisters == 0)
    {
        return RETVAL_FAILURE;
    }
    CGen4LIRFunctionInstruction* function = nullptr;
    const RETVAL result =
        CGen4CommonFunctionInstruction::Create(m_Platform, GEN4_COMMONIL_OPCODE(opcode), m_ExecutionSize, 1, irLabel,
                                               function);
    if (!Succeeded(result))
    {
        return result;
    }
    if (bindCallRegisters)
    {
        const unsigned int first = m_pSymbolTable->m_FirstCallRegister;
        // Each register source gets the next call register, and sources beyond the last one share
        // it. With first 20, two call registers and three sources, the slots become 20, 21 and 21.
        // The count is at least 1 here, so the subtraction cannot wrap.
        for (unsigned int i = 0; i < function->m_RegSourceCount; ++i)
        {
            const unsigned int operand = function->RegSource(i);
            function->m_pSourceSlots[function->m_pSourceFirstSlot[operand]] =
                first + (i < callRegisters ? i : callRegisters - 1);
        }
    }
    if (hasTarget && function->m_ImmediateCount != 0)
    {
        function->m_pImmediates[0] = target;
    }
    return Append(function, flags, list);
}

// Jump targets come from the tops of the label stacks, so continue and break refer to the
// innermost open loop. Opcodes without a case here end in failure, so the caller must route them
// elsewhere.
RETVAL CGen4ShaderDecomposer::DecomposeSimpleFlowControlInstruction(const CShaderInstruction& instruction,
                                                                    CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags flags = FlagsOf(instruction);
    RETVAL result = RETVAL_SUCCESS;
    unsigned int label = 0;
    switch (instruction.GetOpcode())
    {
    case SHADER_OPCODE_ELSE:
        return AppendFlowControl(GEN4_COMMONIL_ELSE, false, 0, flags, list);
    case SHADER_OPCODE_ENDIF:
        return AppendFlowControl(GEN4_COMMONIL_ENDIF, false, 0, flags, list);
    case SHADER_OPCODE_LOOP:
    case 126:
        // The labels must be pushed first, since the loop label appended below is read from the
        // stack top. That label follows the loop instruction, so the jump back from the loop's end
        // does not run the loop instruction again.
        result = PushLoopLabels();
        if (Succeeded(result))
        {
            result = AppendFlowControl(GEN4_COMMONIL_LOOP, false, 0, flags, list);
        }
        return Succeeded(result) ? AppendLabel(GetLoopLabel(), flags, list) : result;
    case SHADER_OPCODE_ENDLOOP:
        // The continue label comes before the end-of-loop instruction and the break label after
        // it. With labels 1, 2 and 3 the order is: loop, label 1, body, label 2, endloop to 1,
        // label 3. The pop comes last because all three labels are still read from the stacks.
        result = AppendLabel(GetContinueLabel(), flags, list);
        if (Succeeded(result))
        {
            result = AppendFlowControl(GEN4_COMMONIL_ENDLOOP, true, GetLoopLabel(), flags, list);
        }
        if (Succeeded(result))
        {
            result = AppendLabel(GetBreakLabel(), flags, list);
        }
        return Succeeded(result) ? PopLoopLabels() : result;
    case SHADER_OPCODE_CONTINUE:
        return AppendFlowControl(GEN4_COMMONIL_CONTINUE, true, GetContinueLabel(), flags, list);
    case SHADER_OPCODE_BREAK:
        return AppendFlowControl(GEN4_COMMONIL_BREAK, true, GetBreakLabel(), flags, list);
    case SHADER_OPCODE_CALL:
        // A call whose target has no label would jump nowhere: the lookup's failure ends the lowering.
        result = GetFunctionLabel(instruction.GetLabel(), label);
        if (!Succeeded(result))
        {
            return result;
        }
        return AppendFunction(GEN4_COMMONIL_CALL, instruction.GetLabel(), true, true, label, flags, list);
    case 117:
        // The main function gets neither a label nor a function instruction.
        if (DecomposingMainFunction())
        {
            return RETVAL_SUCCESS;
        }
        // Whichever comes first, a call or the function's start, creates the label, and the later
        // one finds the same number. Calls to functions further down thus need no patching.
        result = GetFunctionLabel(instruction.GetLabel(), label);
        if (!Succeeded(result))
        {
            return result;
        }
        result = AppendLabel(label, flags, list);
        return Succeeded(result) ? AppendFunction(GEN4_COMMONIL_FUNC, instruction.GetLabel(), false, false, 0, flags, list)
                                 : result;
    case SHADER_OPCODE_RET:
        // This test must come before AppendFunction: a shader without call registers would
        // otherwise fail on the return of its main function.
        if (DecomposingMainFunction())
        {
            return RETVAL_SUCCESS;
        }
        return AppendFunction(GEN4_COMMONIL_RET, instruction.GetLabel(), true, false, 0, flags, list);
    default:
        return RETVAL_FAILURE;
    }
}

} // namespace GHAL3D

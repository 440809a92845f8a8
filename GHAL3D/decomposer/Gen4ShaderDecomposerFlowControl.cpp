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

// Hands a new instruction to the list (which drops it when it cannot grow).
RETVAL Append(CGen4LIRInstruction* instruction, CGen4LIRInstructionList* list)
{
    if (list == nullptr)
    {
        instruction->Release();
        return RETVAL_FAILURE;
    }
    return list->AddInstruction(instruction);
}

} // namespace

RETVAL CGen4ShaderDecomposer::AppendFlowControl(uint32_t opcode, bool hasTarget, unsigned int target,
                                                CGen4LIRInstructionList* list)
{
    CGen4CommonFlowControlInstruction* flow = nullptr;
    const RETVAL result = CGen4CommonFlowControlInstruction::Create(m_Platform, GEN4_COMMONIL_OPCODE(opcode),
                                                                    m_ExecutionSize, 0, flow);
    if (!Succeeded(result))
    {
        return result;
    }
    if (hasTarget && flow->m_ImmediateCount != 0)
    {
        flow->m_pImmediates[0] = target;
    }
    return Append(flow, list);
}

RETVAL CGen4ShaderDecomposer::AppendLabel(unsigned int label, CGen4LIRInstructionList* list)
{
    CGen4LabelInstruction* instruction = nullptr;
    const RETVAL result = CGen4LabelInstruction::Create(m_Platform, instruction);
    if (!Succeeded(result))
    {
        return result;
    }
    instruction->SetLabelId(label);
    return Append(instruction, list);
}

RETVAL CGen4ShaderDecomposer::AppendFunction(uint32_t opcode, unsigned int irLabel, bool bindCallRegisters,
                                             bool hasTarget, unsigned int target, CGen4LIRInstructionList* list)
{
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
    return Append(function, list);
}

RETVAL CGen4ShaderDecomposer::DecomposeSimpleFlowControlInstruction(const CShaderInstruction& instruction,
                                                                    CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    unsigned int label = 0;
    switch (instruction.GetOpcode())
    {
    case SHADER_OPCODE_ELSE:
        return AppendFlowControl(GEN4_COMMONIL_ELSE, false, 0, list);
    case SHADER_OPCODE_ENDIF:
        return AppendFlowControl(GEN4_COMMONIL_ENDIF, false, 0, list);
    case SHADER_OPCODE_LOOP:
    case 126:
        result = PushLoopLabels();
        if (Succeeded(result))
        {
            result = AppendFlowControl(GEN4_COMMONIL_LOOP, false, 0, list);
        }
        return Succeeded(result) ? AppendLabel(GetLoopLabel(), list) : result;
    case SHADER_OPCODE_ENDLOOP:
        result = AppendLabel(GetContinueLabel(), list);
        if (Succeeded(result))
        {
            result = AppendFlowControl(GEN4_COMMONIL_ENDLOOP, true, GetLoopLabel(), list);
        }
        if (Succeeded(result))
        {
            result = AppendLabel(GetBreakLabel(), list);
        }
        return Succeeded(result) ? PopLoopLabels() : result;
    case SHADER_OPCODE_CONTINUE:
        return AppendFlowControl(GEN4_COMMONIL_CONTINUE, true, GetContinueLabel(), list);
    case SHADER_OPCODE_BREAK:
        return AppendFlowControl(GEN4_COMMONIL_BREAK, true, GetBreakLabel(), list);
    case SHADER_OPCODE_CALL:
        // A call whose target has no label would jump nowhere: the lookup's failure ends the lowering.
        result = GetFunctionLabel(instruction.GetLabel(), label);
        if (!Succeeded(result))
        {
            return result;
        }
        return AppendFunction(GEN4_COMMONIL_CALL, instruction.GetLabel(), true, true, label, list);
    case 117:
        if (DecomposingMainFunction())
        {
            return RETVAL_SUCCESS;
        }
        result = GetFunctionLabel(instruction.GetLabel(), label);
        if (!Succeeded(result))
        {
            return result;
        }
        result = AppendLabel(label, list);
        return Succeeded(result) ? AppendFunction(GEN4_COMMONIL_FUNC, instruction.GetLabel(), false, false, 0, list)
                                 : result;
    case SHADER_OPCODE_RET:
        if (DecomposingMainFunction())
        {
            return RETVAL_SUCCESS;
        }
        return AppendFunction(GEN4_COMMONIL_RET, instruction.GetLabel(), true, false, 0, list);
    default:
        return RETVAL_FAILURE;
    }
}

} // namespace GHAL3D

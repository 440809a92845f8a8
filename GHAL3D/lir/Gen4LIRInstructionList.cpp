// CGen4LIRInstructionList: creation, appending with reference hand-over, and release of every held
// instruction with the list.
#include "GHAL3D/lir/Gen4LIRInstructionList.h"

#include "GHAL3D/core/ObjectProtocol.h"

namespace GHAL3D
{

RETVAL CGen4LIRInstructionList::Create(CGen4LIRInstructionList*& out)
{
    return CompleteCreate(new CGen4LIRInstructionList(), out);
}

void CGen4LIRInstructionList::Delete(CGen4LIRInstructionList*& list)
{
    DeleteObject(list);
}

CGen4LIRInstructionList::~CGen4LIRInstructionList()
{
    for (unsigned int i = 0; i < m_Instructions.GetUsedExtent(); ++i)
    {
        CGen4LIRInstruction* instruction = m_Instructions.GetElement(i);
        CGen4LIRInstruction::Delete(instruction);
        m_Instructions.SetElement(i, nullptr);
    }
    m_Instructions.Delete();
}

RETVAL CGen4LIRInstructionList::AddInstruction(CGen4LIRInstruction* instruction)
{
    if (instruction == nullptr)
    {
        return RETVAL_FAILURE;
    }
    if (!m_Instructions.SetElement(m_Instructions.GetUsedExtent(), instruction))
    {
        CGen4LIRInstruction::Delete(instruction);
        return RETVAL_OUT_OF_MEMORY;
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

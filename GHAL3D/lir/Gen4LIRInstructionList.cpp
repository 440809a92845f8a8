// CGen4LIRInstructionList: creation, appending with reference hand-over, moving a range to the end,
// and release of every held instruction with the list.
#include "GHAL3D/lir/Gen4LIRInstructionList.h"

#include "GHAL3D/base/ObjectProtocol.h"

namespace GHAL3D
{

// Keeps instruction pointers in one growing array, where an index is the instruction's place in
// the function. AddInstruction appends at the used extent, and ReorderInstructions rotates a range
// to the tail through a temporary copy. The destructor gives back the references that the appends
// took over, nulling each slot before the array itself goes.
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
        // The parameter is a copy of the caller's pointer, so Delete nulls just that copy; the
        // caller must not use its own pointer after this result.
        CGen4LIRInstruction::Delete(instruction);
        return RETVAL_OUT_OF_MEMORY;
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRInstructionList::ReorderInstructions(unsigned int first, unsigned int last)
{
    const unsigned int count = m_Instructions.GetUsedExtent();
    if (last + 1 >= count || first > last + 1)
    {
        return RETVAL_SUCCESS;
    }
    const unsigned int length = last + 1 - first;
    kSTD::CArray<CGen4LIRInstruction*, CAllocator> range;
    for (unsigned int i = 0; i < length; ++i)
    {
        if (!range.SetElement(i, m_Instructions.GetElement(first + i)))
        {
            range.Delete();
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    RETVAL result = RETVAL_SUCCESS;
    // With 6 entries and range 1..2, entries 3, 4 and 5 go to 1, 2 and 3, then the saved pair
    // lands at 4 and 5. The ascending copy works because a target index is never above its source,
    // so no entry is overwritten before it is read.
    for (unsigned int i = 0; i + last + 1 < count && Succeeded(result); ++i)
    {
        result = m_Instructions.SetElement(first + i, m_Instructions.GetElement(last + 1 + i)) ? RETVAL_SUCCESS
                                                                                                 : RETVAL_OUT_OF_MEMORY;
    }
    for (unsigned int i = 0; i < length && Succeeded(result); ++i)
    {
        result = m_Instructions.SetElement(count - length + i, range.GetElement(i)) ? RETVAL_SUCCESS
                                                                                      : RETVAL_OUT_OF_MEMORY;
    }
    range.Delete();
    return result;
}

} // namespace GHAL3D

// CGen4LIRInstructionList: the LIR instructions of one kernel function in decomposition order. The
// list holds one reference per instruction and keeps every appended instruction, dead ones included,
// until it is destroyed.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

class CGen4LIRInstructionList : public kSTD::CObject<CAllocator>
{
public:
    // 8 and a null out when out of memory.
    static RETVAL Create(CGen4LIRInstructionList*& out);
    static void Delete(CGen4LIRInstructionList*& list);

    ~CGen4LIRInstructionList() override;
    RETVAL Initialize() { return RETVAL_SUCCESS; }

    // Takes over the caller's reference; when the list cannot grow the reference is dropped (the
    // instruction destroyed at zero) and 8 returned.
    RETVAL AddInstruction(CGen4LIRInstruction* instruction);

    unsigned int GetInstructionCount() const { return m_Instructions.GetUsedExtent(); }
    CGen4LIRInstruction* GetInstruction(unsigned int index) const
    {
        return index < GetInstructionCount() ? m_Instructions.GetElement(index) : nullptr;
    }

    // Moves positions first..last (inclusive; first == last + 1 is an empty range) behind every other
    // instruction, both orders kept; only pointers move. Nothing happens when the range already ends
    // the list. 8, with the list unchanged, when the working copy of the range cannot be had. The
    // caller keeps last below the count and first at most last + 1.
    RETVAL ReorderInstructions(unsigned int first, unsigned int last);

private:
    CGen4LIRInstructionList() {}

    kSTD::CArray<CGen4LIRInstruction*, CAllocator> m_Instructions;
};

} // namespace GHAL3D

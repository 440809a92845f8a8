// CGen4KernelFunction: release of the function's list, graph and sets, and the function-level kill
// sets.
#include "GHAL3D/lir/Gen4KernelFunction.h"

#include "GHAL3D/base/ObjectProtocol.h"

#include <initializer_list>

namespace GHAL3D
{

// Releases what a kernel function owns and maintains its kill sets at function and block level.
// Deletion reaches FreeMembers through the destructor, while the kill-set methods report
// allocation or block failures as a RETVAL.
void CGen4KernelFunction::Delete(CGen4KernelFunction*& function)
{
    DeleteObject(function);
}

void CGen4KernelFunction::FreeMembers()
{
    CGen4LIRInstructionList::Delete(m_pInstructions);
    CGen4LIRControlFlowGraph::Delete(m_pGraph);
    for (CLIRBitSet* set : {&m_LiveOutFlagSet, &m_LiveOutRegisterSet, &m_LiveInFlagSet, &m_LiveInRegisterSet,
                            &m_UseSet, &m_DefSet, &m_StaticUseSet, &m_StaticDefSet, &m_KillSet})
    {
        set->Create(0);
    }
}

RETVAL CGen4KernelFunction::ResizeKillSets(unsigned int count)
{
    // An equal size returns early and leaves the present bits as they are.
    if (m_KillSet.GetSize() == count)
    {
        return RETVAL_SUCCESS;
    }
    m_KillSet.Create(count);
    // The size after Create shows whether the allocation succeeded.
    return m_KillSet.GetSize() == count ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

RETVAL CGen4KernelFunction::ClearKillSets()
{
    m_KillSet.Create(0);
    RETVAL result = RETVAL_SUCCESS;
    const unsigned int count = m_pGraph != nullptr ? m_pGraph->GetBlockCount() : 0;
    for (unsigned int id = count; id-- > 0;)
    {
        CGen4LIRBasicBlock* block = m_pGraph->GetBlock(id);
        // A missing block counts as a failure and stops the walk, leaving blocks with lower
        // numbers untouched.
        result = block != nullptr ? block->ClearKillSets() : RETVAL_FAILURE;
        if (Failed(result))
        {
            return result;
        }
    }
    return result;
}

} // namespace GHAL3D

// Emission: every instruction of every block of every kernel function writes its EU code into the
// code-generator context, and each block that made the stream grow records the index of its last EU
// instruction in the context's current block-end array (for the ISA scheduler).
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"

namespace GHAL3D
{

namespace
{

constexpr unsigned int kEUInstructionBytes = 16;

} // namespace

RETVAL CGen4LIRBasicBlock::Convert(CGen4CodeGeneratorContext& context) const
{
    for (auto it = m_Instructions.Begin(); it != m_Instructions.End(); ++it)
    {
        const RETVAL result = (*it)->Convert(context);
        if (Failed(result))
        {
            return result;
        }
    }
    if (context.GetCurrentBlockEnds() == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    // An empty stream records nothing; otherwise the context drops an end that repeats the last one
    // recorded, so a block that emitted nothing adds no entry.
    const uint32_t emitted = context.GetProgramSize() / kEUInstructionBytes;
    return emitted == 0 ? RETVAL_SUCCESS : context.AddBlockEnd(emitted - 1);
}

RETVAL CGen4LIRControlFlowGraph::Convert(CGen4CodeGeneratorContext& context) const
{
    for (unsigned int id = 0; id < GetBlockCount(); ++id)
    {
        const CGen4LIRBasicBlock* block = m_Blocks.GetElement(id);
        const RETVAL result = block != nullptr ? block->Convert(context) : RETVAL_SUCCESS;
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4KernelFunctionList::Convert(CGen4CodeGeneratorContext& context) const
{
    if (CBlockEndArray* ends = context.GetCurrentBlockEnds())
    {
        ends->Delete();
    }
    for (unsigned int k = 0; k < m_Functions.GetUsedExtent(); ++k)
    {
        const CGen4KernelFunction* function = m_Functions.GetElement(k);
        if (function == nullptr || function->m_pGraph == nullptr)
        {
            continue;
        }
        const RETVAL result = function->m_pGraph->Convert(context);
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

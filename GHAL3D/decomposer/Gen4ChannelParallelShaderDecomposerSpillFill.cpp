// CGen4ChannelParallelShaderDecomposer: the spill and fill code that register allocation asks for. Each
// counts one spill-and-fill access at the parent; the block write (16) goes after the instruction that
// defines the value (the position), the block read (10) before the one that uses it, which records
// the count after its increment. Their header is the symbol table's header register and the ones
// after it; intermediate destinations take fresh live ranges from the allocator's table.
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"

namespace GHAL3D
{

RETVAL CGen4ChannelParallelShaderDecomposer::InsertRegSpill(const SGen4LIRInstructionFlags& flags,
                                                            G4HDL::EU_QTR_CONTROL quarter,
                                                            CGen4LIRInstructionList* list, CIterator& position,
                                                            CInstructionList& block, unsigned int firstRegister,
                                                            unsigned int count, unsigned int slot,
                                                            CGen4ShaderSymbolTable* symbolTable)
{
    if (m_pCPSymbolTable == nullptr)
    {
        return RETVAL_FAILURE;
    }
    AddSpillFillScratchSpaceReadWrite();
    return CreateRegSpill(GetPlatform(), GetExecutionSize(), flags, quarter, list, position, block, firstRegister,
                          count, slot, m_pCPSymbolTable, 0, symbolTable);
}

RETVAL CGen4ChannelParallelShaderDecomposer::InsertRegFill(const SGen4LIRInstructionFlags& flags,
                                                           G4HDL::EU_QTR_CONTROL quarter,
                                                           CGen4LIRInstructionList* list, CIterator& position,
                                                           CInstructionList& block, unsigned int firstRegister,
                                                           unsigned int count, unsigned int slot, bool,
                                                           CGen4ShaderSymbolTable* symbolTable)
{
    if (m_pCPSymbolTable == nullptr)
    {
        return RETVAL_FAILURE;
    }
    AddSpillFillScratchSpaceReadWrite();
    return CreateRegFill(GetPlatform(), GetExecutionSize(), flags, quarter, list, position, block, firstRegister,
                         count, slot, false, m_pCPSymbolTable, GetNumSpillFillScratchSpaceReadWrites(), symbolTable);
}

} // namespace GHAL3D

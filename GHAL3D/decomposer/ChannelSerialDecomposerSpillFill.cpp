// CGen4ChannelSerialShaderDecomposer: the spill (a block scratch write) and fill (a block or scattered
// scratch read) of channel-serial registers that the register allocator asks for. Each goes into the
// function's list and into the block: the spill behind the allocator's position (the defining
// instruction), the fill before it (the using one); the spill/fill counter is raised whether or not
// the instruction could be made.
#include "GHAL3D/decomposer/ChannelSerialDecomposer.h"

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"

namespace GHAL3D
{

namespace
{

// Header, immediate, first payload register, flags and fresh intermediate destinations; then into the
// list and before `before` in the block.
RETVAL Place(CGen4CommonDataMovementInstruction* message, const CGen4ChannelSerialShaderSymbolTable* table,
             unsigned int executionSize, const SGen4LIRInstructionFlags& flags, unsigned int slot,
             CGen4ShaderSymbolTable* liveRanges, CGen4LIRInstructionList* list,
             const CGen4ShaderDecomposer::CIterator& before, CGen4ShaderDecomposer::CInstructionList& block)
{
    const unsigned int header = message->RegSource(0);
    const uint32_t first = table != nullptr ? table->m_HeaderRegister : 0;
    for (unsigned int k = 0; k < message->m_pSourceSize[header]; ++k)
    {
        message->m_pSourceSlots[message->m_pSourceFirstSlot[header] + k] = first + k;
    }
    message->m_pImmediates[0] = slot;
    message->m_FirstMRF = executionSize == 4 ? 2 : 1;
    message->m_Flags = flags;
    if (liveRanges != nullptr)
    {
        message->AllocateIntermediateDestinationLiveRanges(liveRanges);
    }
    if (list == nullptr)
    {
        message->Release();
        return RETVAL_FAILURE;
    }
    const RETVAL result = list->AddInstruction(message);
    if (!Succeeded(result))
    {
        return result;
    }
    if (!block.Add(before, message))
    {
        // The instruction stays in the function's list only.
        return WithOutOfMemory(result);
    }
    return result;
}

} // namespace

RETVAL CGen4ChannelSerialShaderDecomposer::InsertRegSpill(const SGen4LIRInstructionFlags& flags,
                                                          G4HDL::EU_QTR_CONTROL, CGen4LIRInstructionList* list,
                                                          CIterator& position, CInstructionList& block,
                                                          unsigned int firstRegister, unsigned int count,
                                                          unsigned int slot, CGen4ShaderSymbolTable* symbolTable)
{
    CGen4CommonDataMovementInstruction* spill = nullptr;
    const RETVAL result = CGen4CommonDataMovementInstruction::Create(
        GetPlatform(), GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I, GetExecutionSize(), count, spill);
    AddSpillFillScratchSpaceReadWrite();
    if (!Succeeded(result))
    {
        return result;
    }
    const unsigned int data = spill->RegSource(1);
    for (unsigned int k = 0; k < spill->m_pSourceSize[data]; ++k)
    {
        spill->m_pSourceSlots[spill->m_pSourceFirstSlot[data] + k] = firstRegister + k;
    }
    // The allocator's position is the instruction that defines the value: the spill follows it.
    CIterator after = position;
    ++after;
    return Place(spill, m_pCSSymbolTable, GetExecutionSize(), flags, slot, symbolTable, list, after, block);
}

RETVAL CGen4ChannelSerialShaderDecomposer::InsertRegFill(const SGen4LIRInstructionFlags& flags,
                                                         G4HDL::EU_QTR_CONTROL, CGen4LIRInstructionList* list,
                                                         CIterator& position, CInstructionList& block,
                                                         unsigned int firstRegister, unsigned int count,
                                                         unsigned int slot, bool blockRead,
                                                         CGen4ShaderSymbolTable* symbolTable)
{
    CGen4CommonDataMovementInstruction* fill = nullptr;
    const RETVAL result = CGen4CommonDataMovementInstruction::Create(
        GetPlatform(),
        blockRead ? GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I : GEN4_COMMONIL_READSCATTEREDSCRATCHREG_FILL_I,
        GetExecutionSize(), count, fill);
    AddSpillFillScratchSpaceReadWrite();
    if (!Succeeded(result))
    {
        return result;
    }
    const unsigned int destination = fill->RegDest(0);
    for (unsigned int k = 0; k < fill->m_pDestSize[destination]; ++k)
    {
        fill->m_pDestSlots[fill->m_pDestFirstSlot[destination] + k] = firstRegister + k;
    }
    // Counting this fill: two fills of one slot never read as one value.
    fill->SetNumSpillFillScratchSpaceReadWrites(GetNumSpillFillScratchSpaceReadWrites());
    return Place(fill, m_pCSSymbolTable, GetExecutionSize(), flags, slot, symbolTable, list, position, block);
}

} // namespace GHAL3D

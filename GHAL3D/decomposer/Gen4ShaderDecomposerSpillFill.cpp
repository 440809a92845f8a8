// CGen4ShaderDecomposer: the register spill (a block scratch write) and fill (a block or scattered
// scratch read) that the decomposers with scratch messages insert for the register allocator.
#include "GHAL3D/decomposer/Gen4ShaderDecomposer.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"

namespace GHAL3D
{

namespace
{

// Header, the first MRF and the flags of a scratch message; then into the list and the block.
RETVAL FinishScratchMessage(CGen4CommonDataMovementInstruction* message, unsigned int executionSize,
                            const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter, unsigned int slot,
                            const CGen4ShaderSymbolTable* symbols, unsigned int spillFillCount,
                            CGen4ShaderSymbolTable* liveRanges, CGen4LIRInstructionList* list,
                            CGen4ShaderDecomposer::CInstructionList& block,
                            const CGen4ShaderDecomposer::CIterator& before)
{
    // Register source 0 of a scratch message is the header. Its slots get consecutive registers
    // from the table's header register on, as many as the operand's size asks for.
    const unsigned int header = message->RegSource(0);
    for (unsigned int k = 0; k < message->m_pSourceSize[header]; ++k)
    {
        message->m_pSourceSlots[message->m_pSourceFirstSlot[header] + k] = symbols->m_HeaderRegister + k;
    }
    message->m_pImmediates[0] = slot;
    // Execution size 4 starts the message at register 2, every other size at 1.
    message->m_FirstMRF = executionSize == 4 ? 2 : 1;
    message->m_Flags = flags;
    message->m_QuarterControl = quarter;
    message->SetNumSpillFillScratchSpaceReadWrites(spillFillCount);
    // Live ranges are optional: with a null table this step is skipped and the message is still
    // inserted.
    if (liveRanges != nullptr)
    {
        message->AllocateIntermediateDestinationLiveRanges(liveRanges);
    }
    // The message is not in a list yet, so it has to be released here.
    if (list == nullptr)
    {
        message->Release();
        return RETVAL_FAILURE;
    }
    // The instruction list takes the message before the block does. If this fails the message must
    // not be touched again, and the block stays unchanged.
    const RETVAL result = list->AddInstruction(message);
    if (Failed(result))
    {
        return result;
    }
    // If the block cannot grow, the message is not released here, because the instruction list
    // already holds it.
    return block.Add(before, message) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

} // namespace

// Writes count consecutive values to scratch, starting at slot, and inserts the message right
// behind the instruction at position, so that the value has been produced by the time it is
// stored.
RETVAL CGen4ShaderDecomposer::CreateRegSpill(PLATFORM_STR platform, unsigned int executionSize,
                                             const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                             CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                                             unsigned int value, unsigned int count, unsigned int slot,
                                             const CGen4ShaderSymbolTable* symbols, unsigned int spillFillCount,
                                             CGen4ShaderSymbolTable* liveRanges)
{
    // Checked before anything is created, since the header register is read from this table later
    // and an early return then has nothing to release.
    if (symbols == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CGen4CommonDataMovementInstruction* spill = nullptr;
    const RETVAL result = CGen4CommonDataMovementInstruction::Create(
        platform, GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I, executionSize, count, spill);
    if (Failed(result))
    {
        return result;
    }
    // Source 1 is the data; source 0, the header, is filled in by FinishScratchMessage. With value
    // 40 and count 2, the data slots become 40 and 41.
    const unsigned int data = spill->RegSource(1);
    for (unsigned int k = 0; k < count; ++k)
    {
        spill->m_pSourceSlots[spill->m_pSourceFirstSlot[data] + k] = value + k;
    }
    // The block inserts before the iterator it is given, so a copy moved one step on puts the
    // spill after position. The caller's iterator keeps its place.
    CIterator after = position;
    ++after;
    return FinishScratchMessage(spill, executionSize, flags, quarter, slot, symbols, spillFillCount, liveRanges, list,
                                block, after);
}

// The counterpart of CreateRegSpill: reads count registers back from scratch into consecutive
// values starting at firstValue. The slot must be the one the spill wrote.
RETVAL CGen4ShaderDecomposer::CreateRegFill(PLATFORM_STR platform, unsigned int executionSize,
                                            const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                            CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                                            unsigned int firstValue, unsigned int count, unsigned int slot,
                                            bool scattered, const CGen4ShaderSymbolTable* symbols,
                                            unsigned int spillFillCount, CGen4ShaderSymbolTable* liveRanges)
{
    if (symbols == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CGen4CommonDataMovementInstruction* fill = nullptr;
    // Only the opcode differs between the scattered and the block read; operands, header and
    // insertion are handled alike.
    const RETVAL result = CGen4CommonDataMovementInstruction::Create(
        platform, scattered ? GEN4_COMMONIL_READSCATTEREDSCRATCHREG_FILL_I : GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I,
        executionSize, count, fill);
    if (Failed(result))
    {
        return result;
    }
    const unsigned int destination = fill->RegDest(0);
    for (unsigned int k = 0; k < count; ++k)
    {
        fill->m_pDestSlots[fill->m_pDestFirstSlot[destination] + k] = firstValue + k;
    }
    // Position is passed on unchanged, so the fill lands in front of that instruction and its
    // values are loaded before the instruction reads them.
    return FinishScratchMessage(fill, executionSize, flags, quarter, slot, symbols, spillFillCount, liveRanges, list,
                                block, position);
}

} // namespace GHAL3D

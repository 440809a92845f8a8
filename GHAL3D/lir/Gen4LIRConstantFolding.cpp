// Constant folding: the blocks in reverse postorder, each instruction folded by its family over one
// register-immediate map; a folded instruction's move of an immediate takes its place in the block.
#include "GHAL3D/lir/Gen4LIRControlFlowGraph.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/Gen4RegImmedMap.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"

namespace GHAL3D
{

namespace
{

// Withdraws the instruction as a user of its source slots. This has to run while the slots still
// hold the registers that were registered, so the block pass calls it before the fold can
// overwrite them.
void DropUses(CGen4SSAMappingTable* table, const CGen4LIRInstruction* instruction)
{
    for (unsigned int s = 0; s < instruction->m_SourceSlotCount; ++s)
    {
        table->RemoveRegUseInstMapping(instruction->m_pSourceSlots[s], instruction);
    }
}

RETVAL AddUses(CGen4SSAMappingTable* table, CGen4LIRInstruction* instruction)
{
    for (unsigned int s = 0; s < instruction->m_SourceSlotCount; ++s)
    {
        const RETVAL result = table->AddRegUseInstMapping(instruction->m_pSourceSlots[s], instruction);
        if (Failed(result))
        {
            // Slots before the refused one stay registered; nothing is rolled back here.
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace

RETVAL CGen4LIRControlFlowGraph::ConstantFolding(CGen4LIRInstructionList* list, CGen4SSAMappingTable* table)
{
    CGen4RegImmedMap* map = nullptr;
    // The result of Create is not looked at; a null map is the sign that memory ran out.
    CGen4RegImmedMap::Create(map);
    if (map == nullptr)
    {
        return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
    }
    RETVAL result = RETVAL_SUCCESS;
    // The traversal holds postorder, so reading it from the end gives reverse postorder: with
    // three entries, k runs 2, 1, 0. Outside loops, a block is thus reached after its
    // predecessors, and the shared map already knows the immediates found there. An empty
    // traversal succeeds without entering the body.
    for (unsigned int k = m_ForwardTraversal.GetUsedExtent(); k-- > 0 && Succeeded(result);)
    {
        CGen4LIRBasicBlock* block = GetBlock(m_ForwardTraversal.GetElement(k));
        result = block != nullptr ? block->ConstantFolding(list, table, map) : RETVAL_FAILURE;
    }
    // The loop ends on failure instead of returning, so the map is released on both paths.
    CGen4RegImmedMap::Delete(map);
    return result;
}

RETVAL CGen4LIRBasicBlock::ConstantFolding(CGen4LIRInstructionList* list, CGen4SSAMappingTable* table,
                                           CGen4RegImmedMap* map)
{
    for (CIterator it = m_Instructions.Begin(); it != m_Instructions.End(); ++it)
    {
        CGen4LIRInstruction* instruction = *it;
        CGen4LIRInstruction* replacement = nullptr;
        // A fold may turn register sources into immediates: the uses it had leave the table.
        const bool tracked = table != nullptr && table->HasUseMap();
        if (tracked)
        {
            DropUses(table, instruction);
        }
        RETVAL result = instruction->ConstantFolding(replacement, table, map);
        // Without a replacement the instruction stays in the block, so the sources it has now are
        // registered, even after a failed fold. If both steps fail, the fold's result is the one
        // returned.
        if (tracked && replacement == nullptr)
        {
            const RETVAL kept = AddUses(table, instruction);
            result = Failed(result) ? result : kept;
        }
        if (Failed(result))
        {
            // A replacement made before the failure is the caller's no more.
            if (replacement != nullptr)
            {
                CGen4LIRInstruction::Delete(replacement);
            }
            return result;
        }
        if (replacement == nullptr)
        {
            continue;
        }
        // A refused append releases the replacement.
        result = list->AddInstruction(replacement);
        if (Failed(result))
        {
            return result;
        }
        if (table != nullptr)
        {
            if (tracked)
            {
                // The uses were dropped before the fold; they go back in so that RemoveSSAMappings
                // starts from an instruction whose source slots are in the table.
                AddUses(table, instruction);
            }
            // The old mappings go before the new ones come. In the other order, a register that
            // both instructions define could lose the replacement's entry.
            result = instruction->RemoveSSAMappings(table);
            if (Succeeded(result))
            {
                result = replacement->RestoreSSAMappings(table);
            }
            if (Failed(result))
            {
                return result;
            }
            for (unsigned int d = 0; d < replacement->m_DestSlotCount; ++d)
            {
                // The iterator recorded here stays right because the replacement is written into
                // this same position below, without inserting or erasing a node.
                table->SetRegDefInstMapping(replacement->m_pDestSlots[d], replacement, it, this);
            }
        }
        // The old instruction is marked dead and not freed here. The replacement sits at the end
        // of the instruction list but at the old place in the block, so the two orders differ from
        // here on.
        instruction->m_Dead = 1;
        *it = replacement;
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

// Value numbering over the dominator tree: an instruction whose key a dominating instruction has
// entered is dropped; its values read the earlier ones through the replacement map (one block) or
// through register and flag copies right behind it.
#include "GHAL3D/lir/Gen4KernelFunction.h"
#include "GHAL3D/lir/Gen4LIRControlFlowGraph.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/Gen4LIRValueNumberingHashTable.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"

namespace GHAL3D
{

namespace
{

// The first register of the first register destination, else of the first (flag) destination.
unsigned int ValueNumberOf(const CGen4LIRInstruction* instruction)
{
    if (instruction->m_RegDestCount != 0)
    {
        return instruction->m_pDestSlots[instruction->m_pDestFirstSlot[instruction->RegDest(0)]];
    }
    return instruction->DestCount() != 0 ? instruction->m_pDestSlots[instruction->m_pDestFirstSlot[0]] : 0;
}

// False when the map could not take the entry.
bool Redirect(CGen4CopyReplacementMap* map, unsigned int from, unsigned int to)
{
    unsigned int old = 0;
    map->Remove(from, old);
    return map->Add(from, to);
}

// A move of an immediate followed by a predicated move of an immediate that keeps the first one's
// value in its other lanes: the pair is one value and the first move is not numbered.
bool StartsPredicatedPair(const CGen4LIRInstruction* first, const CGen4LIRInstruction* next)
{
    if (!first->IsMoveImmediateInstruction() || next == nullptr || !next->IsMoveImmediateInstruction() ||
        !next->IsPredicateInstruction() || next->m_AddedSourceCount == 0 || first->m_RegDestCount == 0)
    {
        return false;
    }
    const unsigned int carried = next->RegSource(next->m_RegSourceCount - next->m_AddedSourceCount);
    return next->m_pSourceSlots[next->m_pSourceFirstSlot[carried]] == ValueNumberOf(first);
}

// The removed instruction reads nothing any more.
void DropUses(CGen4SSAMappingTable* table, CGen4LIRInstruction* instruction)
{
    if (table == nullptr)
    {
        return;
    }
    for (unsigned int s = 0; s < instruction->m_SourceSlotCount; ++s)
    {
        table->RemoveRegUseInstMapping(instruction->m_pSourceSlots[s], instruction);
    }
}

// The copy defines its destinations and reads its sources.
RETVAL RecordCopy(CGen4SSAMappingTable* table, CGen4LIRInstruction* copy, const CGen4LIRBasicBlock::CIterator& at,
                  CGen4LIRBasicBlock* block)
{
    if (table == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    for (unsigned int d = 0; d < copy->m_DestSlotCount; ++d)
    {
        const RETVAL result = table->SetRegDefInstMapping(copy->m_pDestSlots[d], copy, at, block);
        if (Failed(result))
        {
            return result;
        }
    }
    for (unsigned int s = 0; s < copy->m_SourceSlotCount; ++s)
    {
        const RETVAL result = table->AddRegUseInstMapping(copy->m_pSourceSlots[s], copy);
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace

RETVAL CGen4LIRControlFlowGraph::ValueNumbering(unsigned int executionSize, CGen4LIRInstructionList* list,
                                                CGen4SSAMappingTable* table, CLIRBitSet& phiRegisters)
{
    CGen4CopyReplacementMap* map = new CGen4CopyReplacementMap(53);
    if (map == nullptr || !map->HasBuckets())
    {
        delete map;
        return RETVAL_OUT_OF_MEMORY;
    }
    CGen4LIRValueNumberingHashTable* numbers = nullptr;
    RETVAL result = CGen4LIRValueNumberingHashTable::Create(numbers);
    if (Succeeded(result))
    {
        // Only the main function's readers all follow the map: a subroutine's values also leave through
        // its exit to its callers, so there copies carry them.
        const bool singleBlock =
            GetBlockCount() == 1 && (m_pKernelFunction == nullptr || m_pKernelFunction->IsMainFunction());
        result = WalkDominatorTree(
            m_pEntry,
            [&](CGen4LIRBasicBlock* block) -> RETVAL
            {
                const RETVAL scoped = numbers->NewScope();
                if (Failed(scoped))
                {
                    return scoped;
                }
                return block->ValueNumbering(executionSize, numbers, map, list, singleBlock, table, phiRegisters);
            },
            [&](CGen4LIRBasicBlock*) { numbers->DeleteScope(); });
        CGen4LIRValueNumberingHashTable::Delete(numbers);
    }
    delete map;
    return result;
}

RETVAL CGen4LIRBasicBlock::ValueNumbering(unsigned int executionSize, CGen4LIRValueNumberingHashTable* numbers,
                                          CGen4CopyReplacementMap* map, CGen4LIRInstructionList* list,
                                          bool singleBlock, CGen4SSAMappingTable* table, CLIRBitSet& phiRegisters)
{
    if (numbers == nullptr || map == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // No value that flows into a phi of this block is handed out here or below.
    for (auto it = m_Phis.Begin(); it != m_Phis.End(); ++it)
    {
        const CGen4LIRInstruction* phi = *it;
        for (unsigned int s = phi->m_SourceSlotCount; s-- > 0;)
        {
            numbers->RemoveByValueNumber(phi->m_pSourceSlots[s]);
        }
    }

    RETVAL result = RETVAL_SUCCESS;
    for (CIterator it = m_Instructions.Begin(); it != m_Instructions.End() && Succeeded(result);)
    {
        CGen4LIRInstruction* instruction = *it;
        CIterator next = it;
        ++next;
        SSACopyPropagation(map, instruction, singleBlock, table, phiRegisters);
        const bool local = instruction->SupportsLocalValueNumbering();
        if (StartsPredicatedPair(instruction, next != m_Instructions.End() ? *next : nullptr) || !local)
        {
            it = next;
            continue;
        }
        SGen4LIRValueNumberingHashKey* key = nullptr;
        result = instruction->CreateHashKey(key);
        if (Failed(result) || key == nullptr)
        {
            it = next;
            continue;
        }
        unsigned int value = 0;
        if (!numbers->Get(key, value))
        {
            result = numbers->Add(key, ValueNumberOf(instruction));
            it = next;
            continue;
        }
        SGen4LIRValueNumberingHashKey::Delete(key);

        if (instruction->m_RegDestCount != 0)
        {
            // The readers follow the map only to values outside the phi-register set (copy
            // propagation leaves those alone): otherwise copies carry the values, as across blocks.
            bool viaMap = singleBlock;
            const unsigned int firstSlot = instruction->m_pDestFirstSlot[instruction->RegDest(0)];
            for (unsigned int s = firstSlot; viaMap && s < instruction->m_DestSlotCount; ++s)
            {
                viaMap = !phiRegisters.Test(value + (s - firstSlot)) && !phiRegisters.Test(instruction->m_pDestSlots[s]);
            }
            unsigned int paired = value;
            for (unsigned int d = 0; d < instruction->m_RegDestCount && Succeeded(result); ++d)
            {
                const unsigned int operand = instruction->RegDest(d);
                const unsigned int size = instruction->m_pDestSize[operand];
                const uint32_t* slots = &instruction->m_pDestSlots[instruction->m_pDestFirstSlot[operand]];
                if (viaMap)
                {
                    // The readers find the value only through the map: without room the pass fails.
                    for (unsigned int r = 0; r < size && Succeeded(result); ++r)
                    {
                        if (!Redirect(map, slots[r], paired + r))
                        {
                            result = RETVAL_OUT_OF_MEMORY;
                        }
                    }
                    paired += size;
                    continue;
                }
                CGen4CommonDataMovementInstruction* copy = nullptr;
                result = CGen4CommonDataMovementInstruction::Create(m_Platform, GEN4_COMMONIL_COPYREG,
                                                                   instruction->m_ExecutionSize, size, copy);
                if (Failed(result))
                {
                    break;
                }
                for (unsigned int r = 0; r < size; ++r)
                {
                    copy->m_pDestSlots[r] = slots[r];
                    copy->m_pSourceSlots[r] = paired + r;
                    Redirect(map, slots[r], paired + r);
                }
                paired += size;
                // A refused append releases the copy.
                result = list->AddInstruction(copy);
                if (Failed(result))
                {
                    break;
                }
                if (!m_Instructions.Add(next, copy))
                {
                    result = RETVAL_OUT_OF_MEMORY;
                    break;
                }
                CIterator at = next;
                --at;
                result = RecordCopy(table, copy, at, this);
            }
        }
        else if (instruction->DestCount() != 0)
        {
            CGen4CommonDataMovementInstruction* copy = nullptr;
            result = CGen4CommonDataMovementInstruction::Create(m_Platform, GEN4_COMMONIL_COPYFLAG, executionSize, 1,
                                                               copy);
            if (Succeeded(result))
            {
                const unsigned int flag = ValueNumberOf(instruction);
                copy->m_pSourceSlots[0] = value;
                copy->m_pDestSlots[0] = flag;
                Redirect(map, flag, value);
                result = list->AddInstruction(copy);
                if (Succeeded(result))
                {
                    if (m_Instructions.Add(next, copy))
                    {
                        CIterator at = next;
                        --at;
                        result = RecordCopy(table, copy, at, this);
                    }
                    else
                    {
                        result = RETVAL_OUT_OF_MEMORY;
                    }
                }
            }
        }
        instruction->m_Dead = 1;
        DropUses(table, instruction);
        it = next;
    }

    // Whatever stopped the walk: local-only keys leave with the block, replaced instructions go.
    for (CIterator it = m_Instructions.Begin(); it != m_Instructions.End();)
    {
        CGen4LIRInstruction* instruction = *it;
        CIterator next = it;
        ++next;
        if (instruction->SupportsLocalValueNumbering() && !instruction->SupportsGlobalValueNumbering() &&
            instruction->DestCount() != 0)
        {
            numbers->RemoveByValueNumber(ValueNumberOf(instruction));
        }
        if (instruction->m_Dead != 0)
        {
            RemoveInstruction(it);
        }
        it = next;
    }
    return result;
}

} // namespace GHAL3D

// The value-numbering key of the split and join instructions: the base head, the opcode, every
// source slot register and every register source's size, refused with 2 (nothing allocated) when the
// instruction has more slots or sources than the key layout holds.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

template <class Key>
RETVAL CreateSlotHashKey(const CGen4LIRInstruction& instruction, uint32_t opcode, unsigned int sources,
                         SGen4LIRValueNumberingHashKey*& key)
{
    if (instruction.m_SourceSlotCount > Key::kSourceSlots || sources > Key::kSizes)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = Key::Create(key);
    if (Failed(result))
    {
        return result;
    }
    result = instruction.CGen4LIRInstruction::CreateHashKey(key);
    Key* slots = static_cast<Key*>(key);
    slots->Opcode = opcode;
    for (unsigned int s = 0; s < instruction.m_SourceSlotCount; ++s)
    {
        slots->SourceSlots[s] = instruction.m_pSourceSlots[s];
    }
    for (unsigned int i = 0; i < instruction.m_RegSourceCount; ++i)
    {
        slots->SourceSizes[i] = instruction.m_pSourceSize[instruction.RegSource(i)];
    }
    return result;
}

} // namespace GHAL3D

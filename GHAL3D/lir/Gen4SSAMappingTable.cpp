// CGen4SSAMappingTable: the definition and use maps, their creation, clearing, resizing and deletion,
// and the checks of the maps against the instructions.
#include "GHAL3D/lir/Gen4SSAMappingTable.h"

#include "GHAL3D/base/ObjectProtocol.h"

namespace GHAL3D
{
namespace
{

// The status for failures on the definition side. AddRegUseInstMapping and CreateRegUseInstMapping
// answer a plain 8 instead, so callers should not compare against one exact code.
constexpr RETVAL kMapFailure = RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY; // 10

// Whether one of the slots of the operands [first, first + count) holds the value.
bool SlotsHold(const uint32_t* slots, const uint32_t* sizes, const uint32_t* firstSlots, unsigned int first,
               unsigned int count, unsigned int value)
{
    for (unsigned int k = first; k < first + count; ++k)
    {
        for (unsigned int r = 0; r < sizes[k]; ++r)
        {
            // `firstSlots` leads from an operand to its run in the flat slot array: an operand
            // with first slot 4 and size 2 is compared at slots 4 and 5.
            if (slots[firstSlots[k] + r] == value)
            {
                return true;
            }
        }
    }
    return false;
}

// Flag operands come first in the operand arrays and register operands follow, so the two calls
// together cover all sources. An instruction without source arrays reads nothing.
bool ReadsValue(const CGen4LIRInstruction& i, unsigned int value)
{
    if (i.m_pSourceSize == nullptr)
    {
        return false;
    }
    return SlotsHold(i.m_pSourceSlots, i.m_pSourceSize, i.m_pSourceFirstSlot, i.m_FlagSourceCount, i.m_RegSourceCount,
                     value) ||
           SlotsHold(i.m_pSourceSlots, i.m_pSourceSize, i.m_pSourceFirstSlot, 0, i.m_FlagSourceCount, value);
}

// The counterpart for destinations; a value written only as a flag counts as written too.
bool WritesValue(const CGen4LIRInstruction& i, unsigned int value)
{
    if (i.m_pDestSize == nullptr)
    {
        return false;
    }
    return SlotsHold(i.m_pDestSlots, i.m_pDestSize, i.m_pDestFirstSlot, i.m_FlagDestCount, i.m_RegDestCount, value) ||
           SlotsHold(i.m_pDestSlots, i.m_pDestSize, i.m_pDestFirstSlot, 0, i.m_FlagDestCount, value);
}

} // namespace

RETVAL CGen4SSAMappingTable::Create(CGen4SSAMappingTable*& out)
{
    return CompleteCreateNoInit(new CGen4SSAMappingTable(), out);
}

void CGen4SSAMappingTable::Delete(CGen4SSAMappingTable*& table)
{
    DeleteObject(table);
}

// The table owns the definition records and the use lists, but only points to instructions and
// blocks, which are not deleted with it.
CGen4SSAMappingTable::~CGen4SSAMappingTable()
{
    DeleteRegDefInstMapping();
    DeleteRegUseInstMapping();
}

RETVAL CGen4SSAMappingTable::ResizeRegDefInstMapping(unsigned int n)
{
    if (m_pDefinitions == nullptr)
    {
        // Without a definition map both maps are made anew, which also drops any use lists
        // collected so far.
        return CreateRegInstMapping(n);
    }
    const unsigned int count = m_pDefinitions->GetCount();
    if (count > n)
    {
        // The cut-off records belong to nobody else.
        for (unsigned int v = n; v < count; ++v)
        {
            SDefinition* record = m_pDefinitions->GetElement(v);
            delete record;
            // Nulling the element matters if the resize below fails: the array then still has its
            // old length, and DeleteRegDefInstMapping would delete the record a second time.
            m_pDefinitions->SetElement(v, nullptr);
        }
        if (n == 0)
        {
            // Only the array's contents go. The map object stays, so a later call does not take
            // the creation path above.
            m_pDefinitions->Delete();
            return RETVAL_SUCCESS;
        }
        return m_pDefinitions->Resize(n) ? RETVAL_SUCCESS : kMapFailure;
    }
    return m_pDefinitions->SetElement(n, nullptr) ? RETVAL_SUCCESS : kMapFailure;
}

// Finds the value's record or makes one, creating the map itself on first use. Null means that
// memory ran out.
CGen4SSAMappingTable::SDefinition* CGen4SSAMappingTable::Record(unsigned int value)
{
    if (m_pDefinitions == nullptr)
    {
        m_pDefinitions = new CDefinitionMap();
        if (m_pDefinitions == nullptr)
        {
            return nullptr;
        }
    }
    SDefinition* record = m_pDefinitions->GetElement(value);
    if (record != nullptr)
    {
        return record;
    }
    record = new SDefinition();
    if (record == nullptr)
    {
        return nullptr;
    }
    if (!m_pDefinitions->SetElement(value, record))
    {
        // The record never got into the map, so nothing else would free it.
        delete record;
        return nullptr;
    }
    return record;
}

// Sets the instruction alone; a record that already exists keeps its position and block.
RETVAL CGen4SSAMappingTable::SetRegDefInstMapping(unsigned int value, CGen4LIRInstruction* instruction)
{
    SDefinition* record = Record(value);
    if (record == nullptr)
    {
        return kMapFailure;
    }
    record->instruction = instruction;
    return RETVAL_SUCCESS;
}

RETVAL CGen4SSAMappingTable::SetRegDefInstMapping(unsigned int value, CGen4LIRInstruction* instruction,
                                                  const CIterator& position, CGen4LIRBasicBlock* block)
{
    SDefinition* record = nullptr;
    // A null instruction can only blank a record that exists. It never creates one, and a value
    // without a record is a failure.
    if (instruction == nullptr)
    {
        record = m_pDefinitions != nullptr ? m_pDefinitions->GetElement(value) : nullptr;
        if (record == nullptr)
        {
            return kMapFailure;
        }
    }
    else
    {
        // Id 0 marks an instruction not numbered yet. One that defines several values gets its id
        // with the first and keeps it for the rest. The number is taken before the record is made,
        // so it stays assigned even if that fails.
        if (instruction->m_InstructionId == 0)
        {
            instruction->m_InstructionId = ++m_InstructionCount;
        }
        record = Record(value);
        if (record == nullptr)
        {
            return kMapFailure;
        }
    }
    record->instruction = instruction;
    record->position = position;
    record->block = block;
    return RETVAL_SUCCESS;
}

CGen4SSAMappingTable::CUseList* CGen4SSAMappingTable::UseList(unsigned int value) const
{
    return m_pUses != nullptr ? m_pUses->GetElement(value) : nullptr;
}

// Makes the map and the value's list on demand. If adding the instruction fails, the new empty
// list stays in the map, which owns it.
RETVAL CGen4SSAMappingTable::AddRegUseInstMapping(unsigned int value, CGen4LIRInstruction* instruction)
{
    if (m_pUses == nullptr)
    {
        m_pUses = new CUseMap();
        if (m_pUses == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    CUseList* uses = UseList(value);
    if (uses == nullptr)
    {
        uses = new CUseList();
        if (uses == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        if (!m_pUses->SetElement(value, uses))
        {
            delete uses;
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    // An instruction is listed once per value however many operands read it: one that multiplies
    // v7 by v7 is a single use of v7. GetRegUseInstMappingSize therefore counts instructions, not
    // operands, and one removal drops the user entirely.
    if (FindRegUseInstMapping(value, instruction))
    {
        return RETVAL_SUCCESS;
    }
    return uses->AddTail(instruction) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

// Returns 1 after a removal and 0 when the instruction was not listed. The list stays in the map
// even when its last user goes.
RETVAL CGen4SSAMappingTable::RemoveRegUseInstMapping(unsigned int value, const CGen4LIRInstruction* instruction)
{
    CUseList* uses = UseList(value);
    if (uses == nullptr)
    {
        return 0;
    }
    for (auto it = uses->Begin(); it != uses->End(); ++it)
    {
        if (*it == instruction)
        {
            // Returning at once avoids stepping an iterator whose element is gone; as there are no
            // duplicates, there is nothing more to find.
            uses->Remove(it);
            return RETVAL_SUCCESS;
        }
    }
    return 0;
}

// Walks the list from the nearer end, so a loop over k costs a walk per call. With 10 users, k = 3
// takes three steps from the front and k = 8 two steps back from the end. Null when k is past the
// last user.
CGen4LIRInstruction* CGen4SSAMappingTable::GetRegUseInstMapping(unsigned int value, unsigned int k) const
{
    const CUseList* uses = UseList(value);
    if (uses == nullptr || k >= uses->GetCount())
    {
        return nullptr;
    }
    const unsigned int count = uses->GetCount();
    if (k < count / 2)
    {
        auto it = uses->Begin();
        for (unsigned int n = 0; n < k; ++n)
        {
            ++it;
        }
        return *it;
    }
    // End is one past the last user, so count - k steps back land on user k; a single user is
    // reached this way with one step.
    auto it = uses->End();
    for (unsigned int n = count; n > k; --n)
    {
        --it;
    }
    return *it;
}

bool CGen4SSAMappingTable::FindRegUseInstMapping(unsigned int value, const CGen4LIRInstruction* instruction) const
{
    const CUseList* uses = UseList(value);
    if (uses == nullptr)
    {
        return false;
    }
    for (auto it = uses->Begin(); it != uses->End(); ++it)
    {
        if (*it == instruction)
        {
            return true;
        }
    }
    return false;
}

unsigned int CGen4SSAMappingTable::GetRegUseInstMappingSize(unsigned int value) const
{
    const CUseList* uses = UseList(value);
    return uses != nullptr ? uses->GetCount() : 0;
}

// Null has two meanings here: the value has no record, or its record has been reset. GetDefinition
// tells them apart.
CGen4LIRInstruction* CGen4SSAMappingTable::GetRegDefInstMapping(unsigned int value) const
{
    const SDefinition* record = GetDefinition(value);
    return record != nullptr ? record->instruction : nullptr;
}

const CGen4SSAMappingTable::SDefinition* CGen4SSAMappingTable::GetDefinition(unsigned int value) const
{
    return m_pDefinitions != nullptr ? m_pDefinitions->GetElement(value) : nullptr;
}

// The use lists are left as they were when clearing the definitions fails.
RETVAL CGen4SSAMappingTable::ClearRegInstMapping(unsigned int n)
{
    const RETVAL result = ClearRegDefInstMapping(n);
    return Succeeded(result) ? ClearRegUseInstMapping(n) : result;
}

// Replaces the map with one of n elements, freeing the old records, so pointers from GetDefinition
// become invalid. A map that comes out with another length is reported but stays in place, whereas
// CreateRegDefInstMapping deletes a short one.
RETVAL CGen4SSAMappingTable::ClearRegDefInstMapping(unsigned int n)
{
    DeleteRegDefInstMapping();
    m_pDefinitions = new CDefinitionMap(n);
    return m_pDefinitions != nullptr && m_pDefinitions->GetCount() == n ? RETVAL_SUCCESS : kMapFailure;
}

RETVAL CGen4SSAMappingTable::ClearRegUseInstMapping(unsigned int n)
{
    DeleteRegUseInstMapping();
    m_pUses = new CUseMap(n);
    return m_pUses != nullptr && m_pUses->GetCount() == n ? RETVAL_SUCCESS : kMapFailure;
}

// If the use map cannot be made, the new definition map remains.
RETVAL CGen4SSAMappingTable::CreateRegInstMapping(unsigned int n)
{
    const RETVAL result = CreateRegDefInstMapping(n);
    return Succeeded(result) ? CreateRegUseInstMapping(n) : result;
}

RETVAL CGen4SSAMappingTable::CreateRegDefInstMapping(unsigned int n)
{
    DeleteRegDefInstMapping();
    m_pDefinitions = new CDefinitionMap(n);
    // The array's constructor returns no status, so a count below n is the sign that its
    // allocation failed.
    if (m_pDefinitions != nullptr && m_pDefinitions->GetCount() < n)
    {
        delete m_pDefinitions;
        m_pDefinitions = nullptr;
    }
    return m_pDefinitions != nullptr ? RETVAL_SUCCESS : kMapFailure;
}

RETVAL CGen4SSAMappingTable::CreateRegUseInstMapping(unsigned int n)
{
    DeleteRegUseInstMapping();
    m_pUses = new CUseMap(n);
    if (m_pUses != nullptr && m_pUses->GetCount() < n)
    {
        delete m_pUses;
        m_pUses = nullptr;
    }
    return m_pUses != nullptr ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

RETVAL CGen4SSAMappingTable::DeleteRegInstMappings()
{
    DeleteRegDefInstMapping();
    return DeleteRegUseInstMapping();
}

RETVAL CGen4SSAMappingTable::DeleteRegDefInstMapping()
{
    if (m_pDefinitions != nullptr)
    {
        // The array holds plain pointers, so each record must be deleted before the array. Values
        // without a record hold null, which delete ignores.
        for (unsigned int v = 0; v < m_pDefinitions->GetCount(); ++v)
        {
            delete m_pDefinitions->GetElement(v);
        }
        delete m_pDefinitions;
        // The null pointer makes a repeated call harmless and lets Record start a new map.
        m_pDefinitions = nullptr;
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4SSAMappingTable::DeleteRegUseInstMapping()
{
    if (m_pUses != nullptr)
    {
        for (unsigned int v = 0; v < m_pUses->GetCount(); ++v)
        {
            // Frees the list, not the instructions it names.
            delete m_pUses->GetElement(v);
        }
        delete m_pUses;
        m_pUses = nullptr;
    }
    return RETVAL_SUCCESS;
}

// A map that does not exist passes. The use lists are checked only after the definitions have
// passed.
RETVAL CGen4SSAMappingTable::Validate(bool annotate)
{
    RETVAL result = RETVAL_SUCCESS;
    if (m_pDefinitions != nullptr)
    {
        result = ValidateUseDefMapping(annotate);
    }
    if (Succeeded(result) && m_pUses != nullptr)
    {
        return ValidateDefUseMapping(annotate);
    }
    return result;
}

// Checks that every listed user really reads the value. It starts from the lists, so an
// instruction that reads a value without being listed does not show up here.
RETVAL CGen4SSAMappingTable::ValidateDefUseMapping(bool)
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int v = 0; m_pUses != nullptr && v < m_pUses->GetCount(); ++v)
    {
        const CUseList* uses = m_pUses->GetElement(v);
        // A value without a list gets a default iterator, and the condition tests the list before
        // asking for its end, so the body is skipped.
        for (auto it = uses != nullptr ? uses->Begin() : CUseList::CConstIterator();
             uses != nullptr && it != uses->End(); ++it)
        {
            const CGen4LIRInstruction* user = *it;
            if (user == nullptr || !ReadsValue(*user, v))
            {
                if (user != nullptr)
                {
                    user->Print(nullptr, 0, nullptr);
                }
                // The loop goes on after a mismatch, so one run prints all the wrong users.
                result = 0;
            }
        }
    }
    return result;
}

RETVAL CGen4SSAMappingTable::ValidateUseDefMapping(bool)
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int v = 0; m_pDefinitions != nullptr && v < m_pDefinitions->GetCount(); ++v)
    {
        const SDefinition* record = m_pDefinitions->GetElement(v);
        // Values never defined, or reset since, have nothing to check.
        if (record == nullptr || record->instruction == nullptr)
        {
            continue;
        }
        const CGen4LIRInstruction& i = *record->instruction;
        // The instruction must have a destination and the value must be among them: a record for
        // v12 whose instruction writes only v13 makes the result 0.
        if ((i.m_DestSlotCount == 0 && i.m_FlagDestCount == 0) || !WritesValue(i, v))
        {
            result = 0;
        }
    }
    return result;
}

// Forgets the defining instructions but keeps the records with their positions and blocks, so
// GetBasicBlock still answers the old block afterwards. ClearRegDefInstMapping drops the records
// too.
void CGen4SSAMappingTable::ResetRegDefInstMapping()
{
    for (unsigned int v = 0; m_pDefinitions != nullptr && v < m_pDefinitions->GetCount(); ++v)
    {
        SDefinition* record = m_pDefinitions->GetElement(v);
        if (record != nullptr)
        {
            record->instruction = nullptr;
        }
    }
}

// Empties the lists but keeps them allocated for the next round of AddRegUseInstMapping calls.
void CGen4SSAMappingTable::ResetRegUseInstMapping()
{
    for (unsigned int v = 0; m_pUses != nullptr && v < m_pUses->GetCount(); ++v)
    {
        CUseList* uses = m_pUses->GetElement(v);
        if (uses != nullptr)
        {
            uses->Clear();
        }
    }
}

// Changes only a record that exists; for a value without one the call does nothing and reports
// nothing.
void CGen4SSAMappingTable::SetBasicBlock(unsigned int value, CGen4LIRBasicBlock* block)
{
    SDefinition* record = m_pDefinitions != nullptr ? m_pDefinitions->GetElement(value) : nullptr;
    if (record != nullptr)
    {
        record->block = block;
    }
}

CGen4LIRBasicBlock* CGen4SSAMappingTable::GetBasicBlock(unsigned int value) const
{
    const SDefinition* record = GetDefinition(value);
    return record != nullptr ? record->block : nullptr;
}

} // namespace GHAL3D

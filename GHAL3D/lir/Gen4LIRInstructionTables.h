// CGen4LIRInstruction operations over the tables of the passes around it: entering and removing the
// instruction's definitions and uses in the SSA mapping table, and numbering the registers of
// intermediate destinations from the stage's symbol table. The tables belong to later layers (SSA
// construction, the decomposers), so these are member templates over the table type; the table
// supplies the calls and fields named in each operation. Included by Gen4LIRInstruction.h.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

// The table answers FindRegUseInstMapping(reg, instruction) -> bool, RemoveRegUseInstMapping(reg,
// instruction) -> RETVAL and SetRegDefInstMapping(reg, instruction, position, block) -> RETVAL.
template <class SSAMappingTable>
RETVAL CGen4LIRInstruction::RemoveSSAMappings(SSAMappingTable* table)
{
    const auto removeUse = [&](unsigned int operand) -> RETVAL {
        for (unsigned int r = 0; r < m_pSourceSize[operand]; ++r)
        {
            const uint32_t reg = m_pSourceSlots[m_pSourceFirstSlot[operand] + r];
            if (table->FindRegUseInstMapping(reg, this))
            {
                const RETVAL result = table->RemoveRegUseInstMapping(reg, this);
                if (!Succeeded(result))
                {
                    return result;
                }
            }
        }
        return RETVAL_SUCCESS;
    };
    const auto clearDefinition = [&](unsigned int operand) -> RETVAL {
        for (unsigned int r = 0; r < m_pDestSize[operand]; ++r)
        {
            const RETVAL result =
                table->SetRegDefInstMapping(m_pDestSlots[m_pDestFirstSlot[operand] + r], nullptr, {}, {});
            if (!Succeeded(result))
            {
                return result;
            }
        }
        return RETVAL_SUCCESS;
    };
    return ForEachOperand(removeUse, clearDefinition, false);
}

// The table answers SetRegDefInstMapping(reg, instruction) -> RETVAL and AddRegUseInstMapping(reg,
// instruction) -> RETVAL.
template <class SSAMappingTable>
RETVAL CGen4LIRInstruction::RestoreSSAMappings(SSAMappingTable* table)
{
    const auto addUse = [&](unsigned int operand) -> RETVAL {
        for (unsigned int r = 0; r < m_pSourceSize[operand]; ++r)
        {
            const RETVAL result = table->AddRegUseInstMapping(m_pSourceSlots[m_pSourceFirstSlot[operand] + r], this);
            if (!Succeeded(result))
            {
                return result;
            }
        }
        return RETVAL_SUCCESS;
    };
    const auto setDefinition = [&](unsigned int operand) -> RETVAL {
        for (unsigned int r = 0; r < m_pDestSize[operand]; ++r)
        {
            const RETVAL result = table->SetRegDefInstMapping(m_pDestSlots[m_pDestFirstSlot[operand] + r], this);
            if (!Succeeded(result))
            {
                return result;
            }
        }
        return RETVAL_SUCCESS;
    };
    return ForEachOperand(addUse, setDefinition, true);
}

// Sources (register operands, then flag operands) and destinations (likewise), destinations first
// when `destinationsFirst`; stops at the first result without the success bit.
template <class SourceStep, class DestStep>
RETVAL CGen4LIRInstruction::ForEachOperand(SourceStep source, DestStep dest, bool destinationsFirst)
{
    // Register operands f + i, then flag operands k.
    const auto walk = [](bool present, unsigned int flags, unsigned int regs, auto& step) -> RETVAL {
        for (unsigned int n = 0; present && n < regs + flags; ++n)
        {
            const RETVAL result = step(n < regs ? flags + n : n - regs);
            if (!Succeeded(result))
            {
                return result;
            }
        }
        return RETVAL_SUCCESS;
    };
    const auto sources = [&]() { return walk(m_pSourceSize != nullptr, m_FlagSourceCount, m_RegSourceCount, source); };
    const auto dests = [&]() { return walk(m_pDestSize != nullptr, m_FlagDestCount, m_RegDestCount, dest); };
    const RETVAL first = destinationsFirst ? dests() : sources();
    if (!Succeeded(first))
    {
        return first;
    }
    return destinationsFirst ? sources() : dests();
}

// The table holds m_IntermediateRegisters, a fixed array of kIntermediateRegisters entries.
template <class SymbolTable>
RETVAL CGen4LIRInstruction::AssignIntermediateDestinationRegisters(const SymbolTable* table)
{
    unsigned int n = 0;
    ForEachIntermediateDestSlot([&](uint32_t& reg) {
        reg = n < SymbolTable::kIntermediateRegisters ? table->m_IntermediateRegisters[n] : 0;
        ++n;
    });
    return RETVAL_SUCCESS;
}

// The table holds m_FixedRegisterCount and m_ValueCounter.
template <class SymbolTable>
RETVAL CGen4LIRInstruction::AllocateIntermediateDestinationRegisters(SymbolTable* table)
{
    ForEachIntermediateDestSlot([&](uint32_t& reg) {
        reg = table->m_FixedRegisterCount + table->m_ValueCounter;
        ++table->m_ValueCounter;
    });
    return RETVAL_SUCCESS;
}

// The table holds m_LiveRangeCounter.
template <class SymbolTable>
RETVAL CGen4LIRInstruction::AllocateIntermediateDestinationLiveRanges(SymbolTable* table)
{
    ForEachIntermediateDestSlot([&](uint32_t& reg) { reg = table->m_LiveRangeCounter++; });
    return RETVAL_SUCCESS;
}

template <class Step>
void CGen4LIRInstruction::ForEachIntermediateDestSlot(Step step)
{
    if (m_pDestSize == nullptr)
    {
        return;
    }
    for (unsigned int j = 0; j < m_RegDestCount; ++j)
    {
        if (!IsDestinationRegIntermediate(j))
        {
            continue;
        }
        for (unsigned int r = 0; r < m_pDestSize[RegDest(j)]; ++r)
        {
            step(m_pDestSlots[m_pDestFirstSlot[RegDest(j)] + r]);
        }
    }
}

} // namespace GHAL3D

// SSA renaming of the kernel functions: the registers shared between functions get entry phis and
// canonical exit names with exit copies, then every function places its phis and renames its
// registers to values along the dominator tree, recording definitions and uses in the SSA mapping
// table. New values come from the symbol table's value counter, which is why these steps sit with the
// decomposers.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4LIRControlInstructions.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "GHAL3D/lir/LIRSetOps.h"
#include "GHAL3D/lir/instructions/Gen4PhiInstruction.h"

#include <initializer_list>

namespace GHAL3D
{
namespace
{

using CBlock = CGen4LIRBasicBlock;
constexpr uint32_t kNoName = 0xFFFFFFFFu;

uint32_t NewValue(CGen4ShaderSymbolTable* symbols)
{
    return symbols->m_FixedRegisterCount + symbols->m_ValueCounter++;
}

// The rename stacks of one graph and the naming rule: a block keeps at most one name per register on
// the stacks, the registers it pushed being in its pushed set.
class CNames
{
public:
    CNames(CGen4RenameStack* stacks, unsigned int n, CLIRBitSet& pushed) : m_pStacks(stacks), m_N(n), m_Pushed(pushed)
    {
    }
    // The value that reaches the register here (0 when none); a register beyond the count keeps its
    // number.
    uint32_t Top(uint32_t reg) const
    {
        if (reg >= m_N)
        {
            return reg;
        }
        return m_pStacks[reg].IsEmpty() ? 0 : m_pStacks[reg].Top();
    }
    bool Empty(uint32_t reg) const { return reg < m_N && m_pStacks[reg].IsEmpty(); }
    bool Name(uint32_t reg, uint32_t value)
    {
        if (reg >= m_N)
        {
            return true;
        }
        if (m_Pushed.Test(reg))
        {
            m_pStacks[reg].Pop();
        }
        return m_pStacks[reg].Push(value) && m_Pushed.Set(reg);
    }

private:
    CGen4RenameStack* m_pStacks;
    unsigned int m_N;
    CLIRBitSet& m_Pushed;
};

// Source p of a phi (register or flag phi) takes the value.
RETVAL FillPhiSource(CGen4LIRInstruction& phi, unsigned int p, uint32_t value, CGen4SSAMappingTable* table)
{
    if (p >= phi.SourceCount() || phi.m_pSourceSize[p] == 0)
    {
        return RETVAL_FAILURE;
    }
    phi.m_pSourceSlots[phi.m_pSourceFirstSlot[p]] = value;
    return table != nullptr ? table->AddRegUseInstMapping(value, &phi) : RETVAL_SUCCESS;
}

} // namespace

RETVAL CBlock::RenameWithValues(unsigned int executionSize, unsigned int n, CGen4RenameStack* stacks,
                                CGen4ShaderSymbolTable* symbols, CGen4LIRControlFlowGraph* graph, CLIRBitSet& pushed,
                                CGen4LIRInstructionList* list, CGen4SSAMappingTable* table, bool singleBlock)
{
    CGen4KernelFunction* function = graph != nullptr ? graph->m_pKernelFunction : nullptr;
    if (function == nullptr || symbols == nullptr || table == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CNames names(stacks, n, pushed);
    RETVAL result = RETVAL_SUCCESS;
    for (CIterator it = m_Instructions.Begin(); Succeeded(result) && it != m_Instructions.End();)
    {
        CGen4LIRInstruction& i = **it;
        CIterator next = it;
        ++next;
        if (i.IsFunctionCallInstruction())
        {
            // The callee's entry phis take this site's values; its canonical exit names hold after it.
            CGen4KernelFunction* callee =
                function->m_pList != nullptr && i.IsFunctionInstruction()
                    ? function->m_pList->GetFunctionByLabel(static_cast<CGen4LIRFunctionInstruction&>(i).GetLabel())
                    : nullptr;
            if (callee == nullptr || callee->m_pGraph == nullptr || callee->m_pGraph->m_pEntry == nullptr)
            {
                return RETVAL_FAILURE;
            }
            const unsigned int site = callee->m_CallSiteCounter++;
            CInstructionList& phis = callee->m_pGraph->m_pEntry->m_Phis;
            for (auto p = phis.Begin(); Succeeded(result) && p != phis.End(); ++p)
            {
                auto* phi = static_cast<CGen4PhiInstruction*>(*p);
                const uint32_t reg = phi->GetPhiVirtualRegister();
                // Nothing here, or only an init (no content): the callee's code for every site may
                // copy the value, so this site gives it one.
                const CGen4LIRInstruction* named =
                    names.Empty(reg) ? nullptr : table->GetRegDefInstMapping(names.Top(reg));
                if (names.Empty(reg) || (named != nullptr && named->IsInitInstruction()))
                {
                    const uint32_t value = NewValue(symbols);
                    CGen4LIRInstruction* move = nullptr;
                    result = AddDefInstruction(value, it, executionSize, list, move);
                    if (Succeeded(result))
                    {
                        result = table->SetRegDefInstMapping(value, move);
                    }
                    if (Succeeded(result) && !names.Name(reg, value))
                    {
                        result = RETVAL_OUT_OF_MEMORY;
                    }
                }
                if (Succeeded(result))
                {
                    // A site beyond the phi's sources means more calls than the function counts.
                    result = FillPhiSource(*phi, site, names.Top(reg), table);
                }
            }
            for (unsigned int reg = 0; Succeeded(result) && reg < n; ++reg)
            {
                const uint32_t name = callee->GetCanonicalExitName(reg);
                if (name != kNoName && !names.Name(reg, name))
                {
                    result = RETVAL_OUT_OF_MEMORY;
                }
            }
            if (Failed(result))
            {
                return result;
            }
        }
        if (!i.IsPhiInstruction() && i.m_pSourceSlots != nullptr)
        {
            const bool keep = i.IsPreservePayloadInstruction();
            for (unsigned int s = 0; Succeeded(result) && s < i.m_SourceSlotCount; ++s)
            {
                if (!keep)
                {
                    i.m_pSourceSlots[s] = names.Top(i.m_pSourceSlots[s]);
                }
                result = table->AddRegUseInstMapping(i.m_pSourceSlots[s], &i);
            }
        }
        const bool vanishing = singleBlock && i.IsCopyInstruction() && !i.NoMask();
        for (unsigned int s = 0; Succeeded(result) && i.m_pDestSlots != nullptr && s < i.m_DestSlotCount; ++s)
        {
            const uint32_t reg = i.m_pDestSlots[s];
            if (vanishing && s < i.m_SourceSlotCount)
            {
                // The copy leaves the code; its destination names the copied value.
                const uint32_t value = i.m_pSourceSlots[s];
                i.m_Dead = 1;
                table->RemoveRegUseInstMapping(value, &i);
                if (!names.Name(reg, value))
                {
                    result = RETVAL_OUT_OF_MEMORY;
                }
                continue;
            }
            if (reg >= n)
            {
                continue;
            }
            uint32_t value = 0;
            if (i.m_pLastDefinition[s] != 0)
            {
                i.m_pLastDefinition[s] = 0;
                const uint32_t name = function->GetCanonicalExitName(reg);
                value = name != kNoName ? name : 0;
            }
            else
            {
                value = NewValue(symbols);
            }
            i.m_pDestSlots[s] = value;
            result = names.Name(reg, value) ? table->SetRegDefInstMapping(value, &i) : RETVAL_OUT_OF_MEMORY;
        }
        if (Succeeded(result) && i.m_Dead != 0)
        {
            RemoveInstruction(it);
        }
        it = next;
    }
    if (Failed(result))
    {
        return result;
    }
    if (singleBlock)
    {
        RemoveDeadInstructions();
    }
    for (unsigned int k = m_Successors.GetUsedExtent(); Succeeded(result) && k-- > 0;)
    {
        CBlock* successor = m_Successors.GetElement(k);
        bool seen = false;
        for (unsigned int later = k + 1; later < m_Successors.GetUsedExtent(); ++later)
        {
            seen = seen || m_Successors.GetElement(later) == successor;
        }
        if (seen)
        {
            continue; // a second edge to the same block: its sources are filled already
        }
        // Every position of this block among the successor's predecessors takes its names (two edges
        // to one block leave no source unfilled).
        bool found = false;
        for (unsigned int p = successor->m_Predecessors.GetUsedExtent(); Succeeded(result) && p-- > 0;)
        {
            if (successor->m_Predecessors.GetElement(p) != this)
            {
                continue;
            }
            found = true;
            for (auto it = successor->m_Phis.Begin(); Succeeded(result) && it != successor->m_Phis.End(); ++it)
            {
                auto* phi = static_cast<CGen4PhiInstruction*>(*it);
                result = FillPhiSource(*phi, p, names.Top(phi->GetPhiVirtualRegister()), table);
            }
        }
        if (!found)
        {
            return RETVAL_FAILURE;
        }
    }
    for (CLIRBitSet* set : {&m_LiveInRegisters, &m_LiveInFlags, &m_LiveOutRegisters, &m_LiveOutFlags, &m_KillSet,
                            &m_DefSet, &m_UseSet})
    {
        set->ClearAll();
    }
    return result;
}

RETVAL CGen4LIRControlFlowGraph::RenameWithValues(unsigned int executionSize, unsigned int count,
                                                  CGen4ShaderSymbolTable* symbols, CGen4LIRInstructionList* list,
                                                  CGen4SSAMappingTable* table, bool singleBlock)
{
    if (m_pEntry == nullptr || m_pKernelFunction == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CGen4RenameStack* stacks = count != 0 ? new CGen4RenameStack[count] : nullptr;
    if (count != 0 && stacks == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    RETVAL result = RETVAL_SUCCESS;
    // A value live on entry keeps its register's name.
    for (unsigned int r = 0; r < count; ++r)
    {
        if ((m_pEntry->m_LiveInRegisters.Test(r) || m_pEntry->m_LiveInFlags.Test(r)) && !stacks[r].Push(r))
        {
            result = RETVAL_OUT_OF_MEMORY;
        }
    }
    if (Succeeded(result) && m_pKernelFunction->GetNumCallSites() != 0)
    {
        CLIRBitSet unnamed;
        if (!SizeAndClear(unnamed, count))
        {
            result = RETVAL_OUT_OF_MEMORY;
        }
        for (unsigned int r = 0; Succeeded(result) && r < count; ++r)
        {
            if (m_pKernelFunction->GetCanonicalExitName(r) == kNoName)
            {
                unnamed.Set(r);
            }
        }
        kSTD::CStack<CGen4LIRBasicBlock*, CAllocator> order;
        if (Succeeded(result))
        {
            result = ComputePreorderDominance(order);
        }
        while (Succeeded(result) && !order.IsEmpty())
        {
            order.Top()->FindLastSsaAssignments(this, count, unnamed);
            order.Pop();
        }
    }

    // The dominator tree, children from the last; each block's pushed names popped when it is left.
    kSTD::CStack<CLIRBitSet*, CAllocator> pushedSets;
    const auto enter = [&](CGen4LIRBasicBlock* block) -> RETVAL {
        CLIRBitSet* pushed = new CLIRBitSet();
        if (pushed == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        pushed->Create(count);
        if (pushed->GetSize() != count || !pushedSets.Push(pushed))
        {
            delete pushed;
            return RETVAL_OUT_OF_MEMORY;
        }
        return block->RenameWithValues(executionSize, count, stacks, symbols, this, *pushed, list, table,
                                       singleBlock);
    };
    const auto leave = [&](CGen4LIRBasicBlock*) {
        CLIRBitSet* pushed = pushedSets.Top();
        for (unsigned int r = 0; r < count; ++r)
        {
            if (pushed->Test(r))
            {
                stacks[r].Pop();
            }
        }
        delete pushed;
        pushedSets.Pop();
    };
    if (Succeeded(result))
    {
        result = WalkDominatorTree(m_pEntry, enter, leave);
    }
    while (!pushedSets.IsEmpty())
    {
        delete pushedSets.Top();
        pushedSets.Pop();
    }
    delete[] stacks;
    return result;
}

RETVAL CGen4LIRControlFlowGraph::VirtualRegistersToValues(unsigned int executionSize, unsigned int count,
                                                          CGen4ShaderSymbolTable* symbols, CGen4LIRInstructionList* list,
                                                          CGen4SSAMappingTable* table, bool singleBlock)
{
    const RETVAL result = InsertPhiInstructions(count, list);
    return Succeeded(result) ? RenameWithValues(executionSize, count, symbols, list, table, singleBlock) : result;
}

RETVAL CGen4KernelFunction::VirtualRegistersToValues(unsigned int executionSize, unsigned int count,
                                                     CGen4ShaderSymbolTable* symbols, CGen4SSAMappingTable* table,
                                                     bool singleBlock)
{
    if (m_pGraph == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const RETVAL result =
        m_pGraph->VirtualRegistersToValues(executionSize, count, symbols, m_pInstructions, table, singleBlock);
    // The sets describe registers that no longer exist.
    for (CLIRBitSet* set : {&m_KillSet, &m_StaticDefSet, &m_StaticUseSet, &m_DefSet, &m_UseSet, &m_LiveInRegisterSet,
                            &m_LiveInFlagSet, &m_LiveOutRegisterSet, &m_LiveOutFlagSet})
    {
        set->ClearAll();
    }
    return result;
}

RETVAL CGen4KernelFunctionList::VirtualRegistersToValues(unsigned int executionSize, unsigned int count,
                                                         CGen4ShaderSymbolTable* symbols, CGen4SSAMappingTable* table)
{
    if (symbols == nullptr || table == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CLIRBitSet shared;
    CLIRBitSet both;
    if (!SizeAndClear(shared, count) || !SizeAndClear(both, count))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    const unsigned int functions = m_Functions.GetUsedExtent();
    unsigned int present = 0;
    // Registers one function defines and another one (or a recursive one itself) reads or writes.
    for (unsigned int i = 0; i < functions; ++i)
    {
        const CGen4KernelFunction* fi = m_Functions.GetElement(i);
        present += fi != nullptr ? 1 : 0;
        for (unsigned int j = 0; fi != nullptr && j < functions; ++j)
        {
            const CGen4KernelFunction* fj = m_Functions.GetElement(j);
            if (fj == nullptr || (j == i && !fi->IsRecursive()))
            {
                continue;
            }
            if (!CopySet(both, fj->m_StaticUseSet) || !both.Or(fj->m_StaticDefSet))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            IntersectWith(both, fi->m_StaticDefSet);
            if (!shared.Or(both))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
        }
    }
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; Succeeded(result) && k < functions; ++k)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(k);
        if (function != nullptr)
        {
            result = function->CreateCanonicalExitNameMap(count);
        }
    }
    for (unsigned int k = 0; Succeeded(result) && k < functions; ++k)
    {
        CGen4KernelFunction* f = m_Functions.GetElement(k);
        const unsigned int sites = f != nullptr ? f->GetNumCallSites() : 0;
        for (unsigned int r = 0; Succeeded(result) && sites != 0 && r < count; ++r)
        {
            if (!shared.Test(r))
            {
                continue;
            }
            if (f->m_UseSet.Test(r) || f->m_DefSet.Test(r))
            {
                result = f->m_pGraph->AddEntryPhiInstruction(r, sites);
            }
            if (Succeeded(result) && f->m_DefSet.Test(r))
            {
                f->m_pCanonicalExitNameMap->SetElement(r, NewValue(symbols));
                result = f->m_pGraph->AddExitCopyInstruction(executionSize, 1, r, r);
            }
        }
    }
    for (unsigned int k = 0; k < functions; ++k)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(k);
        if (function != nullptr)
        {
            function->m_CallSiteCounter = 0;
        }
    }
    const CGen4KernelFunction* only = present == 1 ? m_Functions.GetElement(0) : nullptr;
    const bool singleBlock = only != nullptr && only->m_pGraph != nullptr && only->m_pGraph->GetBlockCount() == 1;
    for (unsigned int k = 0; Succeeded(result) && k < functions; ++k)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(k);
        if (function != nullptr)
        {
            result = function->VirtualRegistersToValues(executionSize, count, symbols, table, singleBlock);
        }
    }
    for (unsigned int k = 0; k < functions; ++k)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(k);
        if (function != nullptr)
        {
            function->DeleteCanonicalExitNameMap();
        }
    }
    return result;
}

} // namespace GHAL3D

// SSA construction around the renaming: phi placement and the entry phis of subroutines, the copies
// (exit copies, merged copy runs), the defining move of a value a call needs, the dominator-tree
// preorder, the last assignments, the phi values, and the refresh and validation of the SSA mapping
// table. Renaming itself takes new values from the symbol table and sits with the decomposers
// (GHAL3D/lir/Gen4LIRValueRenaming.cpp).
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4LIRControlInstructions.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4PhiInstruction.h"

namespace GHAL3D
{
namespace
{

using CBlock = CGen4LIRBasicBlock;

bool IsFunctionStart(const CGen4LIRInstruction& i)
{
    return i.IsFunctionInstruction() && static_cast<const CGen4LIRFunctionInstruction&>(i).IsFunctionStartInstruction();
}

// A one-register copy of one one-register source.
bool IsSingleCopy(const CGen4LIRInstruction& i)
{
    // The null test has to come before the size reads, and the counts before the operand lookups.
    return i.IsCopyInstruction() && i.m_RegDestCount == 1 && i.m_FlagDestCount == 0 && i.m_RegSourceCount == 1 &&
           i.m_FlagSourceCount == 0 && i.m_pDestSize != nullptr && i.m_pDestSize[i.RegDest(0)] == 1 &&
           i.m_pSourceSize[i.RegSource(0)] == 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------- block

RETVAL CBlock::AddPhiInstruction(CGen4LIRInstruction* phi, bool atEnd)
{
    // A phi is linked twice, in m_Phis and among the instructions. Without atEnd it goes to the
    // very front of the block, ahead of even a label.
    if (!(atEnd ? m_Phis.AddTail(phi) : m_Phis.Add(phi)))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    CIterator position = m_Instructions.Begin();
    if (atEnd)
    {
        // Behind the labels and the function start that open a subroutine, and behind its phis.
        while (position != m_Instructions.End() && ((*position)->IsLabelInstruction() || IsFunctionStart(**position)))
        {
            ++position;
        }
        // Stepping over the phis already present keeps entry phis in the order in which they were
        // added.
        while (position != m_Instructions.End() && (*position)->IsPhiInstruction())
        {
            ++position;
        }
    }
    if (!m_Instructions.Add(position, phi))
    {
        // Taken back out so that m_Phis never names a phi that is missing from the instructions.
        m_Phis.Remove(phi);
        return RETVAL_OUT_OF_MEMORY;
    }
    return RETVAL_SUCCESS;
}

// Gives a value a definition by moving the constant 0 into it at the given position. The result is
// handed out only once the block has linked the move.
RETVAL CBlock::AddDefInstruction(unsigned int value, CIterator position, unsigned int executionSize,
                                 CGen4LIRInstructionList* list, CGen4LIRInstruction*& out)
{
    out = nullptr;
    CGen4CSALUInstruction* move = nullptr;
    RETVAL result = CGen4CSALUInstruction::Create(m_Platform, GEN4_CSIL_MOV_I, executionSize, 1, false, move);
    if (Failed(result))
    {
        return result;
    }
    move->m_pDestSlots[0] = value;
    move->m_pImmediates[0] = 0;
    // The immediate must also be marked as a source operand. If that fails, no list knows the move
    // yet, so it is deleted right here.
    if (!move->m_ImmediateSources.SetGrowing(0))
    {
        CGen4LIRInstruction* dropped = move;
        CGen4LIRInstruction::Delete(dropped);
        return RETVAL_OUT_OF_MEMORY;
    }
    if (list != nullptr)
    {
        const RETVAL listed = list->AddInstruction(move);
        if (Failed(listed))
        {
            return listed;
        }
    }
    if (!m_Instructions.Add(position, move))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    out = move;
    return result;
}

// Builds one copy instruction for a run of consecutive registers. With size 3, destination 10 and
// source 20 it copies 20 to 10, 21 to 11 and 22 to 12.
RETVAL CBlock::CreateCopyInstruction(unsigned int executionSize, unsigned int size, unsigned int destination,
                                     unsigned int source, CIterator& position, CGen4LIRInstructionList* list,
                                     CGen4CommonDataMovementInstruction*& out)
{
    out = nullptr;
    CGen4CommonDataMovementInstruction* copy = nullptr;
    RETVAL result = CGen4CommonDataMovementInstruction::Create(m_Platform, GEN4_COMMONIL_COPYREG, executionSize, size,
                                                               copy);
    if (Failed(result))
    {
        return result;
    }
    for (unsigned int j = 0; j < size; ++j)
    {
        copy->m_pDestSlots[j] = destination + j;
        copy->m_pSourceSlots[j] = source + j;
    }
    if (list != nullptr)
    {
        const RETVAL listed = list->AddInstruction(copy);
        if (Failed(listed))
        {
            return listed;
        }
    }
    if (!m_Instructions.Add(position, copy))
    {
        return result & ~RETVAL_SUCCESS;
    }
    out = copy;
    return result;
}

// Puts the copy in front of the block's last instruction, so that a closing return or jump stays
// last. Two calls on a block {a, return} give a, first copy, second copy, return.
RETVAL CBlock::AddExitCopyInstruction(unsigned int executionSize, unsigned int size, unsigned int destination,
                                      unsigned int source, CGen4LIRInstructionList* list)
{
    CIterator position = m_Instructions.End();
    // An empty block has no last instruction to step back to, so the copy simply becomes its
    // first.
    if (position != m_Instructions.Begin())
    {
        --position;
    }
    CGen4CommonDataMovementInstruction* copy = nullptr;
    return CreateCopyInstruction(executionSize, size, destination, source, position, list, copy);
}

// Adds the sources and destinations of the block's phis to the set without clearing it, so that
// the callers can gather over many blocks. The list argument is not used.
RETVAL CBlock::FindPhiFunctionRegs(CGen4LIRInstructionList*, CLIRBitSet& set) const
{
    for (auto it = m_Phis.Begin(); it != m_Phis.End(); ++it)
    {
        const CGen4LIRInstruction& phi = **it;
        for (unsigned int s = 0; s < phi.m_SourceSlotCount; ++s)
        {
            if (!set.SetGrowing(phi.m_pSourceSlots[s]))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
        }
        for (unsigned int s = 0; s < phi.m_DestSlotCount; ++s)
        {
            if (!set.SetGrowing(phi.m_pDestSlots[s]))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
        }
    }
    return RETVAL_SUCCESS;
}

// Walks backwards, so the first write met for a register is its last one in the block. If
// instructions 2 and 7 both write register 5, only 7 is marked.
void CBlock::FindLastSsaAssignments(CGen4LIRControlFlowGraph*, unsigned int n, CLIRBitSet& set)
{
    for (auto it = m_Instructions.End(); it != m_Instructions.Begin();)
    {
        --it;
        CGen4LIRInstruction& i = **it;
        for (unsigned int s = 0; i.m_pDestSlots != nullptr && s < i.m_DestSlotCount; ++s)
        {
            const uint32_t reg = i.m_pDestSlots[s];
            // The set carries over from earlier calls: a register already in it counts as assigned
            // later, so the order in which blocks are visited decides the result. Registers from n
            // upwards are ignored.
            if (reg < n && !set.Test(reg))
            {
                i.m_pLastDefinition[s] = 1;
                set.SetGrowing(reg);
            }
        }
    }
}

// Replaces a run of one-register copies that together move a whole multi-register value by a
// single copy. The recorded size of the first destination says how long the run has to be.
RETVAL CBlock::MergeRegisterCopies(unsigned int executionSize, CGen4RegisterSizeTable& sizes,
                                   CGen4LIRInstructionList* list, bool& changed)
{
    RETVAL result = RETVAL_SUCCESS;
    for (CIterator it = m_Instructions.Begin(); it != m_Instructions.End();)
    {
        CGen4LIRInstruction& copy = **it;
        const uint32_t d = IsSingleCopy(copy) ? copy.m_pDestSlots[copy.m_pDestFirstSlot[copy.RegDest(0)]] : 0;
        const unsigned int s = IsSingleCopy(copy) ? sizes.GetElement(d) : 0;
        // Covers both cases at once: anything but a single copy was given size 0, and a register
        // of size 1 has nothing to merge.
        if (s < 2)
        {
            ++it;
            continue;
        }
        const uint32_t e = copy.m_pSourceSlots[copy.m_pSourceFirstSlot[copy.RegSource(0)]];
        // Only the copies of d + 1 ... d + s - 1 from e + 1 ... e + s - 1 belong to the run.
        CIterator end = it;
        ++end;
        // With d 8, e 20 and size 4, the next three instructions must copy 21 to 9, 22 to 10 and
        // 23 to 11, in this order and with nothing in between.
        unsigned int k = 1;
        for (; k < s && end != m_Instructions.End(); ++k, ++end)
        {
            const CGen4LIRInstruction& next = **end;
            if (!IsSingleCopy(next) || next.m_pDestSlots[next.m_pDestFirstSlot[next.RegDest(0)]] != d + k ||
                next.m_pSourceSlots[next.m_pSourceFirstSlot[next.RegSource(0)]] != e + k)
            {
                break;
            }
        }
        // A run cut short stays as it is. The search resumes at the next instruction, which may
        // start a run of its own.
        if (k < s)
        {
            ++it;
            continue;
        }
        CGen4CommonDataMovementInstruction* merged = nullptr;
        // The merged copy is made before the old ones go. The removal below runs from this
        // position up to end, so the iterator must still mark the first old copy afterwards.
        result = CreateCopyInstruction(executionSize, s, d, e, it, list, merged);
        if (Failed(result))
        {
            return result;
        }
        while (it != end)
        {
            // The next position is fetched first, as the current one is gone after the removal.
            CIterator next = it;
            ++next;
            (*it)->m_Dead = 1;
            RemoveInstruction(it);
            it = next;
        }
        for (unsigned int j = 0; j < s; ++j)
        {
            // The sources are now read as one group of s registers, so their recorded sizes are
            // raised to s. A larger size is kept, since a wider value may include them.
            if (sizes.GetElement(e + j) < s && !sizes.SetElement(e + j, static_cast<unsigned char>(s)))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
        }
        // Only ever set, never reset, so the caller has to start it as false.
        changed = true;
    }
    return result;
}

// Each register the instruction writes must lead back to this same instruction in the table. The
// instruction is printed when one does not.
bool CBlock::ValidateRegDefMapping(const CGen4SSAMappingTable* table, const CGen4LIRInstruction* i, bool)
{
    if (i->m_pDestSize == nullptr)
    {
        return true;
    }
    bool ok = true;
    for (unsigned int j = 0; j < i->m_RegDestCount; ++j)
    {
        const unsigned int d = i->RegDest(j);
        for (unsigned int r = 0; r < i->m_pDestSize[d]; ++r)
        {
            ok = ok && table->GetRegDefInstMapping(i->m_pDestSlots[i->m_pDestFirstSlot[d] + r]) == i;
        }
    }
    for (unsigned int f = 0; f < i->m_FlagDestCount; ++f)
    {
        // For a flag only the first slot is checked, and a destination of size 0 passes.
        ok = ok && (i->m_pDestSize[f] == 0 || table->GetRegDefInstMapping(i->m_pDestSlots[i->m_pDestFirstSlot[f]]) == i);
    }
    if (!ok)
    {
        i->Print(nullptr, 4100, nullptr);
    }
    return ok;
}

// Counterpart for the sources. A register can have many users, so the table is searched for this
// instruction among them instead of being asked for a single one.
bool CBlock::ValidateRegUseMapping(const CGen4SSAMappingTable* table, const CGen4LIRInstruction* i, bool)
{
    if (i->m_pSourceSize == nullptr)
    {
        return true;
    }
    bool ok = true;
    for (unsigned int n = 0; n < i->SourceCount(); ++n)
    {
        // Register sources first, then flag sources.
        const unsigned int k = n < i->m_RegSourceCount ? i->RegSource(n) : n - i->m_RegSourceCount;
        for (unsigned int r = 0; r < i->m_pSourceSize[k]; ++r)
        {
            ok = ok && table->FindRegUseInstMapping(i->m_pSourceSlots[i->m_pSourceFirstSlot[k] + r], i);
        }
    }
    if (!ok)
    {
        i->Print(nullptr, 4, nullptr);
    }
    return ok;
}

// Carries on after a mismatch, so that one call prints every instruction of the block that fails.
// When the definitions of an instruction fail, its uses are not checked.
RETVAL CBlock::ValidateRegisterDependency(CGen4SSAMappingTable* table, bool annotate) const
{
    if (table == nullptr)
    {
        return RETVAL_FAILURE;
    }
    bool ok = true;
    for (auto it = m_Instructions.Begin(); it != m_Instructions.End(); ++it)
    {
        const CGen4LIRInstruction* i = *it;
        if (!ValidateRegDefMapping(table, i, annotate) || !ValidateRegUseMapping(table, i, annotate))
        {
            ok = false;
        }
    }
    return ok ? RETVAL_SUCCESS : RETVAL_FAILURE;
}

// ---------------------------------------------------------------------------------------------- graph

RETVAL CGen4LIRControlFlowGraph::ComputePreorderDominance(kSTD::CStack<CGen4LIRBasicBlock*, CAllocator>& out) const
{
    return WalkDominatorTree(
        m_pEntry, [&](CGen4LIRBasicBlock* block) { return out.Push(block) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY; },
        [](CGen4LIRBasicBlock*) {});
}

// For each value, spreads from the defining blocks through their dominance frontiers and puts a
// phi where the value is also live on entry. Definition sets, live-in sets and frontiers must be
// filled beforehand. If blocks 1 and 2 define v and both have the frontier {3}, block 3 gets the
// phi.
RETVAL CGen4LIRControlFlowGraph::InsertPhiInstructions(unsigned int count, CGen4LIRInstructionList* list)
{
    const unsigned int blocks = GetBlockCount();
    CLIRBitSet work;
    CLIRBitSet placed;
    work.Create(blocks);
    placed.Create(blocks);
    if (work.GetSize() != blocks || placed.GetSize() != blocks || list == nullptr)
    {
        return list == nullptr ? RETVAL_FAILURE : RETVAL_OUT_OF_MEMORY;
    }
    RETVAL result = RETVAL_SUCCESS;
    // Values are taken from the highest down and each phi goes to the front of its block, so the
    // phis end up in ascending order of value.
    for (unsigned int v = count; Succeeded(result) && v-- > 0;)
    {
        work.ClearAll();
        placed.ClearAll();
        bool any = false;
        for (unsigned int b = blocks; b-- > 0;)
        {
            if (m_Blocks.GetElement(b)->m_DefSet.Test(v))
            {
                work.Set(b);
                any = true;
            }
        }
        // A phi is itself a definition, so each block that gets one is put to work as well. The
        // loop ends because placed lets a block in only once per value.
        while (any)
        {
            any = false;
            for (unsigned int b = blocks; b-- > 0;)
            {
                if (!work.Test(b))
                {
                    continue;
                }
                const CLIRBitSet& frontier = m_Blocks.GetElement(b)->m_DominanceFrontier;
                for (unsigned int i = frontier.GetSize(); i-- > 0;)
                {
                    if (frontier.Test(i) && !placed.Test(i))
                    {
                        placed.SetGrowing(i);
                        work.SetGrowing(i);
                    }
                }
                // A loop header may be in its own frontier and have just set its own bit. Clearing
                // it loses nothing, as its frontier has been spread already.
                work.Clear(b);
            }
            // Blocks with a higher index than the one being handled were passed in this sweep, so
            // any that were added need another round.
            for (unsigned int b = 0; b < work.GetSize() && !any; ++b)
            {
                any = work.Test(b);
            }
        }
        for (unsigned int b = blocks; Succeeded(result) && b-- > 0;)
        {
            CBlock* block = m_Blocks.GetElement(b);
            if (!placed.Test(b))
            {
                continue;
            }
            // A value that is not live on entry needs no phi, even in a frontier. The live-in set
            // that holds the value also decides between a register and a flag phi.
            const bool reg = block->m_LiveInRegisters.Test(v);
            if (!reg && !block->m_LiveInFlags.Test(v))
            {
                continue;
            }
            CGen4PhiInstruction* phi = nullptr;
            // One source for each predecessor edge.
            result = CGen4PhiInstruction::Create(m_Platform, reg ? GEN4_SSAIL_PHI_REG : GEN4_SSAIL_PHI_FLAG,
                                                 block->m_Predecessors.GetUsedExtent(), v, phi);
            if (Failed(result))
            {
                break;
            }
            // Still the value from before renaming, like the value passed to Create.
            phi->m_pDestSlots[0] = v;
            // The list holds the phi; the block only links it.
            result = list->AddInstruction(phi);
            if (Succeeded(result))
            {
                result = block->AddPhiInstruction(phi, false);
            }
        }
    }
    return result;
}

// Adds a phi at the start of a subroutine that has one source per call site, not one per
// predecessor. It is always a register phi and goes behind the opening labels and the function
// start.
RETVAL CGen4LIRControlFlowGraph::AddEntryPhiInstruction(unsigned int value, unsigned int callSites)
{
    CGen4LIRInstructionList* list = m_pKernelFunction != nullptr ? m_pKernelFunction->m_pInstructions : nullptr;
    // Checked before the phi is created, so that a failure here leaves nothing to release.
    if (m_pEntry == nullptr || list == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CGen4PhiInstruction* phi = nullptr;
    RETVAL result = CGen4PhiInstruction::Create(m_Platform, GEN4_SSAIL_PHI_REG, callSites, value, phi);
    if (Failed(result))
    {
        return result;
    }
    phi->m_pDestSlots[0] = value;
    // The function's list takes the entry phi as it takes every phi; nothing else would release it.
    result = list->AddInstruction(phi);
    return Succeeded(result) ? m_pEntry->AddPhiInstruction(phi, true) : result;
}

RETVAL CGen4LIRControlFlowGraph::AddExitCopyInstruction(unsigned int executionSize, unsigned int size,
                                                        unsigned int destination, unsigned int source)
{
    if (m_pExit == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CGen4LIRInstructionList* list = m_pKernelFunction != nullptr ? m_pKernelFunction->m_pInstructions : nullptr;
    return m_pExit->AddExitCopyInstruction(executionSize, size, destination, source, list);
}

// Adds to the set as the block method does. Clearing it is left to the caller.
RETVAL CGen4LIRControlFlowGraph::FindPhiFunctionRegs(CGen4LIRInstructionList* list, CLIRBitSet& set) const
{
    for (unsigned int id = GetBlockCount(); id-- > 0;)
    {
        const RETVAL result = m_Blocks.GetElement(id)->FindPhiFunctionRegs(list, set);
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

// Stops at the first block that fails, so instructions in later blocks are not printed.
RETVAL CGen4LIRControlFlowGraph::ValidateRegisterDependency(CGen4SSAMappingTable* table, bool annotate) const
{
    for (unsigned int id = 0; id < GetBlockCount(); ++id)
    {
        const RETVAL result = m_Blocks.GetElement(id)->ValidateRegisterDependency(table, annotate);
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

// ---------------------------------------------------------------------------------------------- function, list

RETVAL CGen4KernelFunction::CreateCanonicalExitNameMap(unsigned int count)
{
    // Any earlier map is dropped first, so that calling this again replaces the map.
    DeleteCanonicalExitNameMap();
    m_pCanonicalExitNameMap = new kSTD::CArray<unsigned int, CAllocator>(count);
    // The count is compared because the array object can exist without having got its elements.
    if (m_pCanonicalExitNameMap == nullptr || m_pCanonicalExitNameMap->GetCount() != count)
    {
        DeleteCanonicalExitNameMap();
        return RETVAL_OUT_OF_MEMORY;
    }
    for (unsigned int r = 0; r < count; ++r)
    {
        // All bits set stands for a register without an exit name.
        m_pCanonicalExitNameMap->SetElement(r, 0xFFFFFFFFu);
    }
    return RETVAL_SUCCESS;
}

void CGen4KernelFunction::DeleteCanonicalExitNameMap()
{
    delete m_pCanonicalExitNameMap;
    // With the pointer reset the method can be called repeatedly, and GetCanonicalExitName reports
    // no name from then on.
    m_pCanonicalExitNameMap = nullptr;
}

uint32_t CGen4KernelFunction::GetCanonicalExitName(unsigned int reg) const
{
    // A missing map, a register beyond its end and an entry never set all give the same answer, so
    // callers need a single test.
    if (m_pCanonicalExitNameMap == nullptr || reg >= m_pCanonicalExitNameMap->GetCount())
    {
        return 0xFFFFFFFFu;
    }
    return m_pCanonicalExitNameMap->GetElement(reg);
}

RETVAL CGen4KernelFunctionList::FindPhiFunctionRegs(CLIRBitSet& set) const
{
    // The one level that clears the set. The calls below it only add, so the result is the union
    // over all functions that have a graph.
    set.ClearAll();
    for (unsigned int k = 0; k < m_Functions.GetUsedExtent(); ++k)
    {
        const CGen4KernelFunction* function = m_Functions.GetElement(k);
        const RETVAL result = function != nullptr && function->m_pGraph != nullptr
                                  ? function->m_pGraph->FindPhiFunctionRegs(function->m_pInstructions, set)
                                  : RETVAL_SUCCESS;
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

// Rebuilds both directions of the table from the instructions linked in the blocks. An instruction
// that is no longer in a block drops out even if a function's list still holds it. A null table is
// ignored.
void CGen4KernelFunctionList::RefreshSSAMappingTable(CGen4SSAMappingTable* table) const
{
    if (table == nullptr)
    {
        return;
    }
    // Both mappings are emptied first, or entries of removed instructions would survive the
    // rebuild.
    table->ResetRegDefInstMapping();
    table->ResetRegUseInstMapping();
    for (unsigned int k = m_Functions.GetUsedExtent(); k-- > 0;)
    {
        const CGen4KernelFunction* function = m_Functions.GetElement(k);
        const CGen4LIRControlFlowGraph* graph = function != nullptr ? function->m_pGraph : nullptr;
        for (unsigned int id = 0; graph != nullptr && id < graph->GetBlockCount(); ++id)
        {
            CBlock* block = graph->GetBlock(id);
            for (auto it = block->Begin(); it != block->End(); ++it)
            {
                CGen4LIRInstruction* i = *it;
                for (unsigned int s = 0; i->m_pSourceSlots != nullptr && s < i->m_SourceSlotCount; ++s)
                {
                    // Entered once per source slot, so an instruction that reads a register in two
                    // slots is passed twice.
                    table->AddRegUseInstMapping(i->m_pSourceSlots[s], i);
                }
                for (unsigned int s = 0; i->m_pDestSlots != nullptr && s < i->m_DestSlotCount; ++s)
                {
                    // The table gives back one defining instruction per register, which matches
                    // the code only while each register has a single definition.
                    table->SetRegDefInstMapping(i->m_pDestSlots[s], i);
                }
            }
        }
    }
}

// Rebuilds the definitions only and leaves the uses alone. Unlike the full refresh, it reports a
// null table as a failure and stops at the first entry that can't be stored.
RETVAL CGen4KernelFunctionList::RefreshSSARegDefMappingTable(unsigned int count, CGen4SSAMappingTable* table) const
{
    if (table == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // The count given here is the size the definition mapping is cleared for, so it has to cover
    // the registers that are entered below.
    RETVAL result = table->ClearRegDefInstMapping(count);
    for (unsigned int k = m_Functions.GetUsedExtent(); Succeeded(result) && k-- > 0;)
    {
        const CGen4KernelFunction* function = m_Functions.GetElement(k);
        const CGen4LIRControlFlowGraph* graph = function != nullptr ? function->m_pGraph : nullptr;
        for (unsigned int id = 0; Succeeded(result) && graph != nullptr && id < graph->GetBlockCount(); ++id)
        {
            CBlock* block = graph->GetBlock(id);
            for (auto it = block->Begin(); Succeeded(result) && it != block->End(); ++it)
            {
                CGen4LIRInstruction* i = *it;
                for (unsigned int s = 0; Succeeded(result) && i->m_pDestSlots != nullptr && s < i->m_DestSlotCount;
                     ++s)
                {
                    // The position and the block are recorded with the instruction, so an entry
                    // goes stale once its instruction is removed or moved.
                    result = table->SetRegDefInstMapping(i->m_pDestSlots[s], i, it, block);
                }
            }
        }
    }
    return result;
}

} // namespace GHAL3D

// Live ranges: phi webs united into live ranges and numbered (kernel-function list, graph and block
// levels), and the renaming of operands and liveness sets from values to live-range numbers.
#include "GHAL3D/decomposer/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"

#include <initializer_list>

namespace GHAL3D
{

// Unites the values joined by phis into live ranges, numbers the ranges, then rewrites operands
// and liveness sets with those numbers. Renumber has to finish first: it runs from the function
// list down to the blocks, joins entries of the shared sets array, removes the phis and stores one
// number per set. RenameWithLiveRanges then walks the same levels, looks every old value up in
// that array and collects payload registers of end-of-thread instructions. Both passes stop at the
// first failure and leave the blocks already visited changed. Renaming must happen once, since a
// second run would treat live-range numbers as values.
RETVAL CGen4LIRBasicBlock::Renumber(CGen4ShaderSymbolTable* symbols, CLIRDisjointSet* sets,
                                    CLIRBitSet& representatives)
{
    // With no symbol table both counts are zero, so no phi passes the range test below and nothing
    // is joined, yet the phis are still removed.
    const uint32_t fixed = symbols != nullptr ? symbols->m_FixedRegisterCount : 0;
    const uint32_t count = symbols != nullptr ? symbols->GetValueCount() : 0;
    for (auto it = m_Phis.Begin(); it != m_Phis.End();)
    {
        CGen4LIRInstruction* phi = *it;
        // The iterator moves on before the phi is unlinked, because removing the current element
        // would leave it nothing to advance from.
        ++it;
        if (!phi->IsPhiInstruction())
        {
            continue;
        }
        // A phi without a destination gets the largest number, which fails the test against count
        // and skips the source loop.
        const uint32_t destination = phi->m_DestSlotCount != 0 ? phi->m_pDestSlots[0] : 0xFFFFFFFFu;
        for (unsigned int k = phi->m_SourceSlotCount; destination < count && k-- > 0;)
        {
            const uint32_t source = phi->m_pSourceSlots[k];
            if (source >= count)
            {
                continue;
            }
            // Both roots are looked up again for each source, since an earlier join may have
            // changed the destination's set.
            CLIRDisjointSet* d = sets[destination].Find();
            CLIRDisjointSet* s = sets[source].Find();
            const uint32_t dv = d->GetValue();
            const uint32_t sv = s->GetValue();
            if (dv == sv)
            {
                continue;
            }
            // A set keeps one representative bit, the one that later earns it a number. Here the
            // source's bit is dropped and the destination's stays. Values below fixed never lose
            // their bit.
            if (sv >= fixed && representatives.Test(dv))
            {
                representatives.Clear(sv);
                s->Join(*d);
            }
            else if (sv >= fixed)
            {
                d->Join(*s);
            }
            else if (dv >= fixed)
            {
                representatives.Clear(dv);
                d->Join(*s);
            }
            // Two different fixed registers never share a live range.
        }
        phi->m_Dead = 1;
        m_Phis.Remove(phi);
        m_Instructions.Remove(phi);
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRControlFlowGraph::Renumber(CGen4ShaderSymbolTable* symbols, CLIRDisjointSet* sets,
                                          CLIRBitSet& representatives)
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int b = GetBlockCount(); b-- > 0 && Succeeded(result);)
    {
        if (CGen4LIRBasicBlock* block = GetBlock(b))
        {
            result = block->Renumber(symbols, sets, representatives);
        }
    }
    return result;
}

RETVAL CGen4KernelFunctionList::Renumber(CGen4ShaderSymbolTable* symbols, CLIRDisjointSet* sets)
{
    // The sets array must hold at least this many entries, one per value.
    const uint32_t n = symbols->GetValueCount();
    CLIRBitSet representatives;
    representatives.Create(n);
    // A size that differs from the request is how a failed allocation shows.
    if (representatives.GetSize() != n)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        representatives.Set(i);
        // Each set starts out carrying its own index, which the blocks read back to tell fixed
        // registers from others and to find representative bits.
        sets[i].Find()->SetValue(i);
    }
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; k < m_Functions.GetUsedExtent() && Succeeded(result); ++k)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(k);
        if (function != nullptr && function->m_pGraph != nullptr)
        {
            result = function->m_pGraph->Renumber(symbols, sets, representatives);
        }
    }
    // Leaving here keeps the live-range counter untouched.
    if (Failed(result))
    {
        return result;
    }
    // Numbers are given in ascending order of representative. With six values and one phi that
    // joins 5 into 3, bit 5 is cleared, values 0 to 4 take the next five numbers, and 5 reads the
    // same number as 3. If the counter starts at zero, fixed registers keep their own numbers, as
    // their bits come first and are all set.
    for (uint32_t i = 0; i < n; ++i)
    {
        if (representatives.Test(i))
        {
            sets[i].Find()->SetValue(symbols->m_LiveRangeCounter++);
        }
    }
    return RETVAL_SUCCESS;
}

// Builds the renamed set in scratch, because old and new numbers share one range and would mix if
// bits were moved in place. Values of one live range collapse: bits 3 and 5 that both map to 3
// leave only bit 3.
void CGen4KernelFunction::RenameSetWithLiveRanges(CLIRDisjointSet* sets, CLIRBitSet& set, CLIRBitSet& scratch,
                                                  unsigned int valueCount)
{
    if (set.GetSize() == 0)
    {
        return;
    }
    scratch.ClearAll();
    // Bits past the value count are left from numberings before the values and are dropped.
    const uint32_t end = set.GetSize() < valueCount ? set.GetSize() : valueCount;
    for (uint32_t i = end; i-- > 0;)
    {
        if (set.Test(i))
        {
            scratch.SetGrowing(sets[i].GetSetValue());
        }
    }
    // SetGrowing may have enlarged scratch, so the set takes scratch's present size rather than
    // its own old one.
    set.Create(scratch.GetSize());
    set.ClearAll();
    set.Or(scratch);
}

RETVAL CGen4LIRBasicBlock::RenameWithLiveRanges(CLIRDisjointSet* sets, CLIRBitSet& scratch,
                                                CGen4LIRControlFlowGraph*,
                                                kSTD::CArray<unsigned int, CAllocator>& payloadList,
                                                unsigned int valueCount)
{
    // The walk starts past the last instruction, hence the step back before each access.
    for (auto it = m_Instructions.End(); it != m_Instructions.Begin();)
    {
        --it;
        CGen4LIRInstruction& i = **it;
        // A slot past the values (an unset predicate slot) keeps its number.
        const auto rename = [&](uint32_t& slot) {
            if (slot < valueCount)
            {
                slot = sets[slot].GetSetValue();
            }
        };
        for (uint32_t s = i.m_DestSlotCount; s-- > 0;)
        {
            rename(i.m_pDestSlots[s]);
        }
        for (uint32_t s = i.m_SourceSlotCount; s-- > 0;)
        {
            rename(i.m_pSourceSlots[s]);
        }
        // The payload index is asked for after the operands are renamed, so an index read from the
        // slots is already a live-range number.
        if (i.IsEndOfThreadInstruction() && !payloadList.AddElement(i.GetSendPayloadFirstRegIndex()))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    for (CLIRBitSet* set : {&m_LiveInRegisters, &m_LiveInFlags, &m_LiveOutRegisters, &m_LiveOutFlags,
                            &m_ParallelLiveInRegisters, &m_KillSet, &m_DefSet, &m_UseSet})
    {
        CGen4KernelFunction::RenameSetWithLiveRanges(sets, *set, scratch, valueCount);
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRControlFlowGraph::RenameWithLiveRanges(CLIRDisjointSet* sets, CLIRBitSet& scratch,
                                                      kSTD::CArray<unsigned int, CAllocator>& payloadList,
                                                      unsigned int valueCount)
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int b = GetBlockCount(); b-- > 0 && Succeeded(result);)
    {
        if (CGen4LIRBasicBlock* block = GetBlock(b))
        {
            result = block->RenameWithLiveRanges(sets, scratch, this, payloadList, valueCount);
        }
    }
    return result;
}

RETVAL CGen4KernelFunction::RenameWithLiveRanges(unsigned int, CLIRDisjointSet* sets, CLIRBitSet& scratch,
                                                 kSTD::CArray<unsigned int, CAllocator>& payloadList,
                                                 unsigned int valueCount)
{
    // A function without a graph counts as success, so its own sets below are still renamed.
    const RETVAL result =
        m_pGraph != nullptr ? m_pGraph->RenameWithLiveRanges(sets, scratch, payloadList, valueCount) : RETVAL_SUCCESS;
    if (Failed(result))
    {
        return result;
    }
    for (CLIRBitSet* set : {&m_KillSet, &m_StaticDefSet, &m_StaticUseSet, &m_DefSet, &m_UseSet, &m_LiveInRegisterSet,
                            &m_LiveInFlagSet, &m_LiveOutRegisterSet, &m_LiveOutFlagSet})
    {
        RenameSetWithLiveRanges(sets, *set, scratch, valueCount);
    }
    return RETVAL_SUCCESS;
}

// The valueCount argument must match the count the sets were built for, as it bounds every lookup.
// One scratch set serves all functions, and payloadList gathers entries across them.
RETVAL CGen4KernelFunctionList::RenameWithLiveRanges(unsigned int liveRangeCount, CLIRDisjointSet* sets,
                                                     kSTD::CArray<unsigned int, CAllocator>& payloadList,
                                                     unsigned int valueCount)
{
    CLIRBitSet scratch;
    scratch.Create(liveRangeCount);
    if (scratch.GetSize() != liveRangeCount)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; k < m_Functions.GetUsedExtent() && Succeeded(result); ++k)
    {
        if (CGen4KernelFunction* function = m_Functions.GetElement(k))
        {
            result = function->RenameWithLiveRanges(liveRangeCount, sets, scratch, payloadList, valueCount);
        }
    }
    return result;
}

} // namespace GHAL3D

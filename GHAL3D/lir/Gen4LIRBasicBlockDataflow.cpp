// Def/use sets, kill sets, liveness, dead-instruction removal, init instructions and register sizes,
// at the block, graph, function and function-list levels. Walks over the function array skip its
// empty positions.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4LIRControlInstructions.h"
#include "GHAL3D/lir/LIRSetOps.h"
#include "GHAL3D/lir/instructions/Gen4CSSampleInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonSplitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4InitInstruction.h"

#include <cstring>
#include <initializer_list>

namespace GHAL3D
{
namespace
{

using CBlock = CGen4LIRBasicBlock;

template <class Step>
void ForEachDestSlot(const CGen4LIRInstruction& i, Step step)
{
    for (unsigned int s = 0; i.m_pDestSlots != nullptr && s < i.m_DestSlotCount; ++s)
    {
        step(i.m_pDestSlots[s]);
    }
}

template <class Step>
void ForEachSourceSlot(const CGen4LIRInstruction& i, Step step)
{
    for (unsigned int s = 0; i.m_pSourceSlots != nullptr && s < i.m_SourceSlotCount; ++s)
    {
        step(i.m_pSourceSlots[s]);
    }
}

// The slot registers of operand k of the all-operand arrays.
template <class Step>
void ForEachOperandSlot(const uint32_t* slots, const uint32_t* sizes, const uint32_t* first, unsigned int k, Step step)
{
    for (unsigned int r = 0; r < sizes[k]; ++r)
    {
        step(slots[first[k] + r]);
    }
}

// The called function of a call instruction; null when the list has none of that number.
CGen4KernelFunction* Callee(const CGen4LIRControlFlowGraph* graph, const CGen4LIRInstruction& call)
{
    const CGen4KernelFunction* function = graph != nullptr ? graph->m_pKernelFunction : nullptr;
    if (function == nullptr || function->m_pList == nullptr || !call.IsFunctionInstruction())
    {
        return nullptr;
    }
    return function->m_pList->GetFunctionByLabel(static_cast<const CGen4LIRFunctionInstruction&>(call).GetLabel());
}

bool Grow(CLIRBitSet& set, unsigned int reg)
{
    return set.SetGrowing(reg);
}

// Sizes the set to n bits keeping what it holds; false when it cannot.
bool Size(CLIRBitSet& set, unsigned int n)
{
    set.Create(n);
    return set.GetSize() == n;
}

// Gives the set room for n bits at least; a set that grew past n for a larger number keeps it.
bool AtLeast(CLIRBitSet& set, unsigned int n)
{
    if (set.GetSize() < n)
    {
        set.Create(n);
    }
    return set.GetSize() >= n;
}

// Instructions that stay whatever liveness finds: they act beyond their destinations.
bool KeepsItself(const CGen4LIRInstruction& i)
{
    return i.IsFlowControlInstruction() || i.IsOutputInstruction() || i.IsIndexedStoreLoadInstruction() ||
           i.IsLabelInstruction() || i.IsNopInstruction() || i.m_DirectMRFSlotCount != 0 ||
           i.IsFunctionInstruction() || i.IsSyncInstruction() || i.IsEndOfThreadInstruction();
}

// Whether every block comes after all of its successors in the sweep order (no loop): one sweep then
// sees each block's final live-out.
bool SuccessorsFirst(const CGen4LIRControlFlowGraph& graph)
{
    const unsigned int order = graph.m_BackwardTraversal.GetUsedExtent();
    for (unsigned int k = 0; k < order; ++k)
    {
        const CBlock* block = graph.GetBlock(graph.m_BackwardTraversal.GetElement(k));
        for (unsigned int s = 0; block != nullptr && s < block->m_Successors.GetUsedExtent(); ++s)
        {
            const CBlock* successor = block->m_Successors.GetElement(s);
            if (successor != nullptr && successor->m_BackwardTraversalId != CBlock::kNoTraversalId &&
                successor->m_BackwardTraversalId >= block->m_BackwardTraversalId)
            {
                return false;
            }
        }
    }
    return true;
}

// Whether a split may drop parts when pruned: parts of more than one register, pruning on. Its
// pruning removes a dead part's slots without moving the marks of the parts after it, so the walk
// that prunes it may find other live sets than the one before that only marked it.
bool SplitMayDropParts(const CGen4LIRInstruction& i)
{
    const auto* split = static_cast<const CGen4CommonSplitInstruction*>(&i);
    if (split->GetOpcode() != GEN4_COMMONIL_SPLITREG)
    {
        return false;
    }
    if (const auto* gen6 = dynamic_cast<const CGen6CommonSplitInstruction*>(split); gen6 != nullptr && !gen6->PruneEnable())
    {
        return false;
    }
    for (unsigned int j = 0; i.m_pDestSize != nullptr && j < i.m_RegDestCount; ++j)
    {
        if (i.m_pDestSize[i.RegDest(j)] > 1)
        {
            return true;
        }
    }
    return false;
}

// A function whose liveness needs only the final (pruning) pass, in one sweep: the main function,
// no loop, no call (nothing grows its sets between passes) and no split that may drop parts. The
// pass before the final one then finds the live sets the final one finds (pruning takes only what
// the walk does not read), so the final pass repeats its walks once with the same live-outs: what
// those walks leave (added sources, widened math writes, a split's pruneable marks) is what the
// final walk makes again from the same live sets, and its live-ins change nothing.
bool FinalPassAlone(const CGen4KernelFunction& function)
{
    const CGen4LIRControlFlowGraph* graph = function.m_pGraph;
    if (graph == nullptr || !function.IsMainFunction() || !SuccessorsFirst(*graph))
    {
        return false;
    }
    for (unsigned int id = 0; id < graph->GetBlockCount(); ++id)
    {
        CBlock* block = graph->GetBlock(id);
        if (block == nullptr)
        {
            continue;
        }
        for (auto it = block->Begin(); it != block->End(); ++it)
        {
            const CGen4LIRInstruction* i = *it;
            if (i == nullptr || i->IsFunctionCallInstruction() || (i->IsSplitInstruction() && SplitMayDropParts(*i)))
            {
                return false;
            }
        }
    }
    return true;
}

// Channel components (bits 0-3) that the source's swizzle selects for the used channels.
uint32_t SelectedComponents(uint32_t swizzle, uint32_t used)
{
    uint32_t components = 0;
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((used & (1u << c)) != 0)
        {
            components |= 1u << ((swizzle >> (2 * c)) & 3u);
        }
    }
    return components;
}

// The working sets of one kind of value: the live set, and the live channels of each value in it (a
// value is in the set exactly when one of its channels is live).
struct SKind
{
    CLIRBitSet& all;
    SGen4ChannelTable& channels;

    bool LiveInAny(unsigned int reg) const { return all.Test(reg); }
    uint32_t LiveChannels(unsigned int reg) const { return all.Test(reg) ? channels.bytes[reg] : 0u; }
    void Kill(unsigned int reg) { all.Clear(reg); }
    bool Use(unsigned int reg, uint32_t components)
    {
        if (components == 0)
        {
            return true;
        }
        if (!channels.Reserve(uint64_t(reg) + 1))
        {
            return false;
        }
        const uint32_t live = all.Test(reg) ? channels.bytes[reg] : 0u;
        channels.bytes[reg] = static_cast<uint8_t>(live | components);
        return Grow(all, reg);
    }
    void Subtract(const CLIRBitSet& set) { SubtractFrom(all, set); }
    // Every value of the set joins with all four channels.
    bool Unite(const CLIRBitSet& set)
    {
        if (!channels.Reserve(set.GetSize()))
        {
            return false;
        }
        for (uint32_t w = 0; w < set.GetWordCount(); ++w)
        {
            for (uint32_t bits = set.GetWords()[w]; bits != 0; bits &= bits - 1)
            {
                channels.bytes[32 * w + static_cast<uint32_t>(__builtin_ctz(bits))] = 0xF;
            }
        }
        bool grew = false;
        return UniteGrowing(all, set, grew);
    }
    // Every value of the live set with all four channels live.
    bool Start()
    {
        if (!channels.Reserve(all.GetSize()))
        {
            return false;
        }
        if (all.GetSize() != 0)
        {
            std::memset(channels.bytes, 0xF, all.GetSize());
        }
        return true;
    }
};

// Live channel masks of the destinations [first, first + count) from the channel sets; the read
// masks of their added sources become the live channels they do not write.
void NarrowDestinations(CGen4LIRInstruction& i, const SKind& kind, unsigned int first, unsigned int count)
{
    for (unsigned int j = count; j-- > 0;)
    {
        const unsigned int d = first + j;
        uint32_t enable = 0;
        ForEachOperandSlot(i.m_pDestSlots, i.m_pDestSize, i.m_pDestFirstSlot, d,
                           [&](uint32_t reg) { enable |= kind.LiveChannels(reg); });
        i.m_pLiveChannelMask[d] = enable;
    }
}

uint32_t UnwrittenLive(const CGen4LIRInstruction& i, unsigned int d)
{
    return i.IsPredicateInstruction() ? CGen4LIRInstruction::kAllChannels
                                      : i.m_pLiveChannelMask[d] & ~i.m_pWriteMask[d] & CGen4LIRInstruction::kAllChannels;
}

// Whether destination d keeps the instruction alive. Inlined into the walk, which asks it of
// nearly every instruction it meets (most of a decomposed width is dead copies).
__attribute__((always_inline)) inline bool DestinationLive(const CGen4LIRInstruction& i, const SKind& kind,
                                                           unsigned int d, const uint32_t* addedSlots,
                                                           bool hasAdded)
{
    const uint32_t mask = i.CombinedMask(d);
    const uint32_t size = i.m_pDestSize[d];
    const uint32_t first = i.m_pDestFirstSlot[d];
    for (uint32_t r = 0; r < size; ++r)
    {
        if ((kind.LiveChannels(i.m_pDestSlots[first + r]) & mask) != 0)
        {
            return true;
        }
    }
    if (hasAdded && size != 0 && addedSlots != nullptr && *addedSlots != i.m_pDestSlots[first])
    {
        return kind.LiveInAny(i.m_pDestSlots[first]);
    }
    return false;
}

// What of an instruction the liveness walk reads and may change: its operand counts and, for a
// sample, its channel mask. A walk that leaves every shape as it found it changed nothing a later
// walk reads.
struct SWalkShape
{
    uint32_t sourceSlots, destSlots, regSources, flagSources, added, predicates, channels;

    explicit SWalkShape(const CGen4LIRInstruction& i)
        : sourceSlots(i.m_SourceSlotCount), destSlots(i.m_DestSlotCount), regSources(i.m_RegSourceCount),
          flagSources(i.m_FlagSourceCount), added(i.m_AddedSourceCount), predicates(i.m_PredicateSourceCount),
          channels(ChannelMask(i))
    {
    }
    bool operator==(const SWalkShape& o) const
    {
        return sourceSlots == o.sourceSlots && destSlots == o.destSlots && regSources == o.regSources &&
               flagSources == o.flagSources && added == o.added && predicates == o.predicates &&
               channels == o.channels && channels != ~0u;
    }
    // A sample's channel mask, which its pruning narrows; ~0 for a sample of another class (its
    // shape never compares equal) and 0 for every other instruction.
    static uint32_t ChannelMask(const CGen4LIRInstruction& i)
    {
        if (!i.IsSampleInstruction())
        {
            return 0;
        }
        const auto* sample = dynamic_cast<const CGen4CSSampleInstruction*>(&i);
        return sample != nullptr ? sample->GetChannelMask() : ~0u;
    }
};

} // namespace

bool SGen4ChannelTable::Reserve(uint64_t n)
{
    if (n <= size)
    {
        return true;
    }
    const uint64_t grown = n > 2 * size ? n : 2 * size;
    uint8_t* more = static_cast<uint8_t*>(CAllocator::Allocate(grown));
    if (more == nullptr)
    {
        return false;
    }
    if (size != 0)
    {
        std::memcpy(more, bytes, static_cast<size_t>(size));
    }
    std::memset(more + size, 0, static_cast<size_t>(grown - size));
    CAllocator::Free(bytes);
    bytes = more;
    size = grown;
    return true;
}

bool SGen4LivenessSets::Create(unsigned int n)
{
    return SizeAndClear(registers, n) && SizeAndClear(flags, n) && registerChannels.Reserve(n) &&
           flagChannels.Reserve(n);
}

// ---------------------------------------------------------------------------------------------- def/use

RETVAL CBlock::ComputeDefUseSets(CGen4LIRControlFlowGraph* graph, unsigned int count)
{
    RETVAL result = SizeAndClear(m_DefSet, count) && SizeAndClear(m_UseSet, count) ? RETVAL_SUCCESS
                                                                                    : RETVAL_OUT_OF_MEMORY;
    bool ok = true;
    for (auto it = m_Instructions.Begin(); it != m_Instructions.End(); ++it)
    {
        const CGen4LIRInstruction& i = **it;
        ForEachDestSlot(i, [&](uint32_t reg) { ok = Grow(m_DefSet, reg) && ok; });
        ForEachSourceSlot(i, [&](uint32_t reg) { ok = Grow(m_UseSet, reg) && ok; });
        if (i.IsFunctionCallInstruction())
        {
            const CGen4KernelFunction* callee = Callee(graph, i);
            if (callee == nullptr)
            {
                return RETVAL_FAILURE;
            }
            ok = m_DefSet.Or(callee->m_DefSet) && m_UseSet.Or(callee->m_UseSet) && ok;
        }
    }
    return ok ? result : RETVAL_OUT_OF_MEMORY;
}

RETVAL CBlock::AddDefUseSets(CLIRBitSet& defs, CLIRBitSet& uses) const
{
    return defs.Or(m_DefSet) && uses.Or(m_UseSet) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

RETVAL CGen4LIRControlFlowGraph::ComputeDefUseSets(unsigned int count)
{
    for (unsigned int id = GetBlockCount(); id-- > 0;)
    {
        const RETVAL result = m_Blocks.GetElement(id)->ComputeDefUseSets(this, count);
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRControlFlowGraph::AddDefUseSets(CLIRBitSet& defs, CLIRBitSet& uses) const
{
    for (unsigned int id = GetBlockCount(); id-- > 0;)
    {
        const RETVAL result = m_Blocks.GetElement(id)->AddDefUseSets(defs, uses);
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4KernelFunction::ComputeStaticDefUseSets(unsigned int count)
{
    if (!SizeAndClear(m_StaticDefSet, count) || !SizeAndClear(m_StaticUseSet, count) ||
        !SizeAndClear(m_DefSet, count) || !SizeAndClear(m_UseSet, count))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    RETVAL result = m_pGraph != nullptr ? m_pGraph->ComputeDefUseSets(count) : RETVAL_SUCCESS;
    if (Succeeded(result) && m_pGraph != nullptr)
    {
        result = m_pGraph->AddDefUseSets(m_StaticDefSet, m_StaticUseSet);
    }
    if (Succeeded(result) && !(CopySet(m_DefSet, m_StaticDefSet) && CopySet(m_UseSet, m_StaticUseSet)))
    {
        result = RETVAL_OUT_OF_MEMORY;
    }
    return result;
}

RETVAL CGen4KernelFunction::AddCalleeDefUseSets()
{
    if (m_pShaderFunction == nullptr || m_pList == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const CShaderFunction::CFunctionArray& callees = m_pShaderFunction->m_Callees;
    for (unsigned int k = callees.GetUsedExtent(); k-- > 0;)
    {
        const CShaderFunction* called = callees.GetElement(k);
        if (called == nullptr || called->IsFunctionBody())
        {
            continue;
        }
        const CGen4KernelFunction* callee = m_pList->GetFunctionByNumber(called->GetIndex());
        if (callee != nullptr && !(m_DefSet.Or(callee->m_DefSet) && m_UseSet.Or(callee->m_UseSet)))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4KernelFunction::UpdateBlockDefUseSets(unsigned int count)
{
    return m_pGraph != nullptr ? m_pGraph->ComputeDefUseSets(count) : RETVAL_SUCCESS;
}

RETVAL CGen4KernelFunctionList::ComputeDefUseSets(unsigned int count)
{
    const unsigned int functions = m_Functions.GetUsedExtent();
    for (unsigned int k = functions; k-- > 0;)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(k);
        const RETVAL result = function != nullptr ? function->ComputeStaticDefUseSets(count) : RETVAL_SUCCESS;
        if (Failed(result))
        {
            return result;
        }
    }
    CLIRBitSet defs;
    CLIRBitSet uses;
    if (!SizeAndClear(defs, count) || !SizeAndClear(uses, count))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    for (bool changed = true; changed;)
    {
        changed = false;
        for (unsigned int k = functions; k-- > 0;)
        {
            CGen4KernelFunction* function = m_Functions.GetElement(k);
            if (function == nullptr)
            {
                continue;
            }
            if (!CopySet(defs, function->m_DefSet) || !CopySet(uses, function->m_UseSet))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            const RETVAL result = function->AddCalleeDefUseSets();
            if (Failed(result))
            {
                return result;
            }
            changed = changed || !SameSet(defs, function->m_DefSet) || !SameSet(uses, function->m_UseSet);
        }
    }
    for (unsigned int k = functions; k-- > 0;)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(k);
        const RETVAL result = function != nullptr ? function->UpdateBlockDefUseSets(count) : RETVAL_SUCCESS;
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

// ---------------------------------------------------------------------------------------------- kill sets

RETVAL CBlock::ComputeKillSets(CLIRBitSet& work, CGen4LIRControlFlowGraph* graph, bool& changed, bool&)
{
    if (!Size(m_KillSet, work.GetSize()))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    work.ClearAll();
    if (m_Predecessors.GetUsedExtent() != 0)
    {
        FillSet(work);
        for (unsigned int k = m_Predecessors.GetUsedExtent(); k-- > 0;)
        {
            IntersectWith(work, m_Predecessors.GetElement(k)->m_KillSet);
        }
    }
    bool ok = true;
    for (auto it = m_Instructions.Begin(); it != m_Instructions.End(); ++it)
    {
        const CGen4LIRInstruction& i = **it;
        ForEachDestSlot(i, [&](uint32_t reg) { ok = Grow(work, reg) && ok; });
        if (i.IsFunctionCallInstruction())
        {
            const CGen4KernelFunction* callee = Callee(graph, i);
            if (callee == nullptr)
            {
                return RETVAL_FAILURE;
            }
            ok = work.Or(callee->m_KillSet) && ok;
        }
    }
    if (!ok)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    if (!SameSet(work, m_KillSet) || work.GetSize() != m_KillSet.GetSize())
    {
        if (!CopySet(m_KillSet, work))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        changed = true;
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRControlFlowGraph::ComputeKillSets(CLIRBitSet& work, unsigned int count, bool& changed)
{
    CGen4KernelFunction* function = m_pKernelFunction;
    // A kill set that holds a number past the count keeps it: cutting it here would make it grow
    // again below and ask for another sweep forever.
    RETVAL result = function != nullptr && function->m_KillSet.GetSize() < count ? function->ResizeKillSets(count)
                                                                                 : RETVAL_SUCCESS;
    for (bool sweep = true; Succeeded(result) && sweep;)
    {
        sweep = false;
        bool unused = false;
        for (unsigned int k = m_ForwardTraversal.GetUsedExtent(); Succeeded(result) && k-- > 0;)
        {
            CBlock* block = GetBlock(m_ForwardTraversal.GetElement(k));
            result = block != nullptr ? block->ComputeKillSets(work, this, sweep, unused) : RETVAL_FAILURE;
        }
    }
    if (Succeeded(result) && function != nullptr && m_pExit != nullptr)
    {
        // Only a kill set that grew asks the callers again; raising it after every sweep would never end.
        bool grew = false;
        if (!UniteGrowing(function->m_KillSet, m_pExit->m_KillSet, grew))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        changed = changed || grew;
    }
    return result;
}

RETVAL CGen4KernelFunctionList::ComputeKillSets(unsigned int count)
{
    CLIRBitSet work;
    if (!SizeAndClear(work, count))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    const unsigned int functions = m_Functions.GetUsedExtent();
    for (unsigned int k = 0; k < functions; ++k)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(k);
        const RETVAL result =
            function != nullptr && !function->IsMainFunction() ? function->ClearKillSets() : RETVAL_SUCCESS;
        if (Failed(result))
        {
            return result;
        }
    }
    for (bool changed = true; changed;)
    {
        changed = false;
        for (unsigned int k = 0; k < functions; ++k)
        {
            CGen4KernelFunction* function = m_Functions.GetElement(k);
            if (function == nullptr || function->IsMainFunction() || function->m_pGraph == nullptr)
            {
                continue;
            }
            const RETVAL result = function->m_pGraph->ComputeKillSets(work, count, changed);
            if (Failed(result))
            {
                return result;
            }
        }
    }
    return RETVAL_SUCCESS;
}

// ---------------------------------------------------------------------------------------------- liveness

RETVAL CBlock::ClearLivenessSets()
{
    for (CLIRBitSet* set :
         {&m_LiveInRegisters, &m_LiveInFlags, &m_LiveOutRegisters, &m_LiveOutFlags, &m_ParallelLiveInRegisters})
    {
        set->ClearAll();
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4KernelFunction::ResizeLivenessSets(unsigned int count)
{
    // Sets only grow: a value past the count that a set already holds stays, or the growth of the
    // entry-live sets after each sweep would never end.
    CLIRBitSet* sets[] = {&m_LiveInRegisterSet, &m_LiveInFlagSet, &m_LiveOutRegisterSet, &m_LiveOutFlagSet};
    bool ok = true;
    for (CLIRBitSet* set : sets)
    {
        ok = AtLeast(*set, count) && ok;
    }
    return ok ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

RETVAL CGen4KernelFunction::ClearLivenessSets()
{
    for (CLIRBitSet* set : {&m_LiveInRegisterSet, &m_LiveInFlagSet, &m_LiveOutRegisterSet, &m_LiveOutFlagSet})
    {
        set->ClearAll();
    }
    for (unsigned int id = m_pGraph != nullptr ? m_pGraph->GetBlockCount() : 0; id-- > 0;)
    {
        m_pGraph->GetBlock(id)->ClearLivenessSets();
    }
    return RETVAL_SUCCESS;
}

RETVAL CBlock::ComputeLivenessSets(SGen4LivenessSets& sets, bool channelMasks, bool parallel, bool prune,
                                   bool ignoreLiveOut, bool isExit, CGen4LIRControlFlowGraph* graph, bool& changed,
                                   bool& functionChanged, bool widenMath)
{
    const unsigned int n = sets.registers.GetSize();
    bool ok = AtLeast(m_LiveInRegisters, n) && AtLeast(m_LiveInFlags, n) && AtLeast(m_LiveOutRegisters, n) &&
              AtLeast(m_LiveOutFlags, n) && (!parallel || AtLeast(m_ParallelLiveInRegisters, n));
    if (!ok)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    SKind regs{sets.registers, sets.registerChannels};
    SKind flags{sets.flags, sets.flagChannels};
    regs.all.ClearAll();
    flags.all.ClearAll();
    CGen4KernelFunction* function = graph != nullptr ? graph->m_pKernelFunction : nullptr;
    CGen4KernelFunctionList* list = function != nullptr ? function->m_pList : nullptr;
    if (isExit && !ignoreLiveOut && function != nullptr)
    {
        ok = regs.all.Or(function->m_LiveOutRegisterSet) && flags.all.Or(function->m_LiveOutFlagSet);
    }

    // Live-out: the successors' live-in, without the phi operands that arrive from their other
    // predecessors (an operand that also arrives from this block stays).
    CLIRBitSet& inRegs = sets.successorRegisters;
    CLIRBitSet& inFlags = sets.successorFlags;
    CLIRBitSet& keep = sets.phiKeep;
    for (unsigned int k = 0; ok && k < m_Successors.GetUsedExtent(); ++k)
    {
        CBlock* successor = m_Successors.GetElement(k);
        ok = CopySet(inRegs, successor->m_LiveInRegisters) && CopySet(inFlags, successor->m_LiveInFlags);
        if (ok && !successor->m_Phis.IsEmpty())
        {
            unsigned int p = 0;
            while (p < successor->m_Predecessors.GetUsedExtent() && successor->m_Predecessors.GetElement(p) != this)
            {
                ++p;
            }
            keep.ClearAll();
            for (auto it = successor->m_Phis.Begin(); it != successor->m_Phis.End(); ++it)
            {
                const CGen4LIRInstruction& phi = **it;
                if (p < phi.SourceCount() && phi.m_pSourceSize[p] != 0)
                {
                    ok = Grow(keep, phi.m_pSourceSlots[phi.m_pSourceFirstSlot[p]]) && ok;
                }
            }
            for (auto it = successor->m_Phis.Begin(); it != successor->m_Phis.End(); ++it)
            {
                const CGen4LIRInstruction& phi = **it;
                for (unsigned int s = 0; s < phi.SourceCount(); ++s)
                {
                    if (s == p)
                    {
                        continue;
                    }
                    ForEachOperandSlot(phi.m_pSourceSlots, phi.m_pSourceSize, phi.m_pSourceFirstSlot, s,
                                       [&](uint32_t reg) {
                                           if (!keep.Test(reg))
                                           {
                                               inRegs.Clear(reg);
                                               inFlags.Clear(reg);
                                           }
                                       });
                }
            }
        }
        ok = ok && regs.all.Or(inRegs) && flags.all.Or(inFlags);
    }
    // The last walk in these sweeps changed no instruction: with the same live-out this one would
    // repeat it and find the same live-in.
    const uint32_t stamp = graph != nullptr ? graph->m_LivenessStamp : 0u;
    const bool repeat = ok && stamp != 0 && m_SettledLivenessStamp == stamp &&
                        SameSet(regs.all, m_LiveOutRegisters) && SameSet(flags.all, m_LiveOutFlags);
    ok = ok && CopySet(m_LiveOutRegisters, regs.all) && CopySet(m_LiveOutFlags, flags.all);
    if (repeat)
    {
        return ok ? ParallelLiveIn(parallel) : RETVAL_OUT_OF_MEMORY;
    }
    ok = ok && regs.Start() && flags.Start();
    if (!ok)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // Cleared by a call (the callees' sets join) or by a change to an instruction the walk reads.
    bool settled = true;
    m_SettledLivenessStamp = 0;

    // With calls, a function's live-out and its callees' live-in grow until the final pass: a math
    // write is widened over channels found dead only then.
    const bool widen = widenMath && (prune || list == nullptr || list->m_Functions.GetUsedExtent() <= 1);
    for (auto it = m_Instructions.End(); it != m_Instructions.Begin();)
    {
        --it;
        CGen4LIRInstruction& i = **it;
        const bool sized = i.m_pSourceSize != nullptr || i.m_pDestSize != nullptr;
        uint32_t used = CGen4LIRInstruction::kAllChannels;
        if (sized && channelMasks && i.IsWriteMaskReducible() && i.m_DirectMRFSlotCount == 0 && i.m_pDestSize != nullptr)
        {
            NarrowDestinations(i, regs, i.m_FlagDestCount, i.m_RegDestCount);
            NarrowDestinations(i, flags, 0, i.m_FlagDestCount);
            if (i.IsWriteMaskPredicateInstruction() || i.IsPredicateInstruction())
            {
                const SWalkShape before(i);
                i.AddUnwrittenDestinationsAsSources();
                settled = settled && SWalkShape(i) == before;
                for (unsigned int j = 0; j < i.m_AddedSourceCount && j < i.m_RegDestCount; ++j)
                {
                    i.m_pWriteMask[i.DestCount() + i.m_PredicateSourceCount + j] = UnwrittenLive(i, i.RegDest(j));
                }
                for (unsigned int j = 0; j < i.m_PredicateSourceCount && j < i.m_FlagDestCount; ++j)
                {
                    i.m_pWriteMask[i.DestCount() + j] = UnwrittenLive(i, j);
                }
            }
            used = 0;
            for (unsigned int j = i.m_RegDestCount; j-- > 0;)
            {
                const unsigned int d = i.RegDest(j);
                if (widen && i.IsGen6MathInst() && UnwrittenLive(i, d) == 0)
                {
                    settled = settled && i.m_pWriteMask[d] == CGen4LIRInstruction::kAllChannels;
                    i.m_pWriteMask[d] = CGen4LIRInstruction::kAllChannels;
                    i.m_pLiveChannelMask[d] = CGen4LIRInstruction::kAllChannels;
                }
                used |= i.CombinedMask(d);
            }
            for (unsigned int f = 0; f < i.m_FlagDestCount; ++f)
            {
                used |= i.CombinedMask(f);
            }
            if (!i.IsSIMD())
            {
                used = CGen4LIRInstruction::kAllChannels;
            }
        }

        // Liveness of the instruction through its destinations.
        bool live = false;
        const unsigned int firstAddedReg = i.m_RegSourceCount - i.m_AddedSourceCount;
        const unsigned int firstAddedFlag = i.m_FlagSourceCount - i.m_PredicateSourceCount;
        for (unsigned int j = 0; !live && i.m_pDestSize != nullptr && j < i.m_RegDestCount; ++j)
        {
            const bool added = j < i.m_AddedSourceCount;
            const unsigned int source = i.RegSource(firstAddedReg + j);
            const uint32_t* addedSlot =
                added && i.m_pSourceSize[source] != 0 ? &i.m_pSourceSlots[i.m_pSourceFirstSlot[source]] : nullptr;
            live = DestinationLive(i, regs, i.RegDest(j), addedSlot, added);
        }
        for (unsigned int f = 0; !live && i.m_pDestSize != nullptr && f < i.m_FlagDestCount; ++f)
        {
            const bool added = f < i.m_PredicateSourceCount;
            const unsigned int source = firstAddedFlag + f;
            const uint32_t* addedSlot =
                added && i.m_pSourceSize[source] != 0 ? &i.m_pSourceSlots[i.m_pSourceFirstSlot[source]] : nullptr;
            live = DestinationLive(i, flags, f, addedSlot, added);
        }
        if (!live && !KeepsItself(i))
        {
            i.m_Dead = 1;
            continue;
        }
        if (used == 0)
        {
            // Kept for the old channels it carries over: its operation still runs and reads its
            // sources for the channels of its write masks.
            for (unsigned int d = 0; i.m_pDestSize != nullptr && d < i.DestCount(); ++d)
            {
                used |= i.m_pWriteMask[d];
            }
        }
        if (prune)
        {
            const SWalkShape before(i);
            if (graph != nullptr && graph->m_FinalLivenessAlone != 0)
            {
                // The marks the pass before would have left.
                i.FindPruneableSources(regs.all, flags.all);
            }
            i.Prune(regs.all, flags.all);
            settled = settled && SWalkShape(i) == before;
        }
        else
        {
            i.FindPruneableSources(regs.all, flags.all);
        }

        // Kill every register of every destination, whatever the masks.
        for (unsigned int j = 0; i.m_pDestSize != nullptr && j < i.m_RegDestCount; ++j)
        {
            ForEachOperandSlot(i.m_pDestSlots, i.m_pDestSize, i.m_pDestFirstSlot, i.RegDest(j),
                               [&](uint32_t reg) { regs.Kill(reg); });
        }
        for (unsigned int f = 0; i.m_pDestSize != nullptr && f < i.m_FlagDestCount; ++f)
        {
            ForEachOperandSlot(i.m_pDestSlots, i.m_pDestSize, i.m_pDestFirstSlot, f,
                               [&](uint32_t reg) { flags.Kill(reg); });
        }

        CGen4KernelFunction* callee = nullptr;
        if (i.IsFunctionCallInstruction())
        {
            callee = Callee(graph, i);
            if (callee == nullptr)
            {
                return RETVAL_FAILURE;
            }
            settled = false;
            bool grew = false;
            ok = UniteGrowing(callee->m_LiveOutRegisterSet, regs.all, grew) &&
                 UniteGrowing(callee->m_LiveOutFlagSet, flags.all, grew);
            functionChanged = functionChanged || grew;
            regs.Subtract(callee->m_KillSet);
            flags.Subtract(callee->m_KillSet);
        }

        // Uses: register sources that were not added, by the swizzle of the used channels; the added
        // ones by their read masks; then the flag sources likewise.
        const unsigned int firstAdded = i.m_RegSourceCount - i.m_AddedSourceCount;
        for (unsigned int s = i.m_RegSourceCount; ok && i.m_pSourceSize != nullptr && s-- > 0;)
        {
            const unsigned int k = i.RegSource(s);
            const uint32_t components =
                s < firstAdded ? SelectedComponents(i.m_pSwizzle[k], used) : i.AddedRegReadMask(s - firstAdded);
            for (unsigned int r = i.m_pSourceSize[k]; ok && r-- > 0;)
            {
                if (!i.IsSourceRegPruneable(s, r))
                {
                    ok = regs.Use(i.m_pSourceSlots[i.m_pSourceFirstSlot[k] + r], components & 0xFu);
                }
            }
        }
        for (unsigned int f = i.m_FlagSourceCount; ok && i.m_pSourceSize != nullptr && f-- > 0;)
        {
            if (i.IsSourceFlagPruneable(f))
            {
                continue;
            }
            const bool added = f >= firstAddedFlag;
            const uint32_t components =
                added ? i.AddedFlagReadMask(f - firstAddedFlag) : SelectedComponents(i.m_pSwizzle[f], used);
            ForEachOperandSlot(i.m_pSourceSlots, i.m_pSourceSize, i.m_pSourceFirstSlot, f, [&](uint32_t reg) {
                ok = flags.Use(reg, components & 0xFu) && ok;
                if (!added && list != nullptr)
                {
                    ok = Grow(list->m_FlagSourceValues, reg) && ok;
                }
            });
        }
        if (callee != nullptr)
        {
            ok = ok && regs.Unite(callee->m_LiveInRegisterSet) && flags.Unite(callee->m_LiveInFlagSet);
        }
        if (!ok)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        i.m_Dead = 0;
    }
    m_SettledLivenessStamp = settled ? stamp : 0u;

    const RETVAL parallelResult = ParallelLiveIn(parallel);
    if (Failed(parallelResult))
    {
        return parallelResult;
    }
    if (!SameSet(regs.all, m_LiveInRegisters) || !SameSet(flags.all, m_LiveInFlags))
    {
        if (!CopySet(m_LiveInRegisters, regs.all) || !CopySet(m_LiveInFlags, flags.all))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        changed = true;
    }
    return RETVAL_SUCCESS;
}

RETVAL CBlock::ParallelLiveIn(bool parallel)
{
    if (parallel)
    {
        m_ParallelLiveInRegisters.ClearAll();
        for (unsigned int k = m_ParallelBlocks.GetUsedExtent(); k-- > 0;)
        {
            if (!m_ParallelLiveInRegisters.Or(m_ParallelBlocks.GetElement(k)->m_LiveInRegisters))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRControlFlowGraph::ComputeLivenessSets(SGen4LivenessSets& sets, unsigned int count, bool channelMasks,
                                                     bool parallel, bool finalPass, bool isMain, bool& changed)
{
    CGen4KernelFunction* function = m_pKernelFunction;
    RETVAL result = function != nullptr ? function->ResizeLivenessSets(count) : RETVAL_SUCCESS;
    const unsigned int order = m_BackwardTraversal.GetUsedExtent();
    // A block met before one of its successors (a loop) sees a live-out that may still grow: a math
    // write widened over channels dead only so far would stay widened. Such a graph sweeps without
    // widening until no live-in changes, then with it.
    bool widen = SuccessorsFirst(*this);
    // One stamp per run of sweeps with the same flags: a block may skip a walk that would repeat its
    // last one only within it.
    const auto newStamp = [this]() {
        m_LastLivenessStamp = m_LastLivenessStamp + 1 != 0 ? m_LastLivenessStamp + 1 : 1;
        return m_LastLivenessStamp;
    };
    m_LivenessStamp = newStamp();
    for (bool sweep = true; Succeeded(result) && sweep;)
    {
        sweep = false;
        for (unsigned int k = order != 0 ? order : 1; Succeeded(result) && k-- > 0;)
        {
            CBlock* block = GetBlock(order != 0 ? m_BackwardTraversal.GetElement(k) : 0);
            if (block == nullptr)
            {
                break;
            }
            result = block->ComputeLivenessSets(sets, channelMasks, parallel, finalPass, isMain, block == m_pExit,
                                                this, sweep, changed, widen);
        }
        if (m_FinalLivenessAlone != 0)
        {
            // Successors first: the one sweep found the final live sets.
            break;
        }
        if (!sweep && !widen)
        {
            widen = true;
            sweep = true;
            m_LivenessStamp = newStamp();
        }
    }
    m_LivenessStamp = 0;
    if (Failed(result) || function == nullptr || m_pEntry == nullptr)
    {
        return result;
    }
    bool grew = false;
    if (!UniteGrowing(function->m_LiveInRegisterSet, m_pEntry->m_LiveInRegisters, grew) ||
        !UniteGrowing(function->m_LiveInFlagSet, m_pEntry->m_LiveInFlags, grew))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    changed = changed || (grew && !isMain);
    return result;
}

RETVAL CGen4KernelFunctionList::ComputeLivenessSets(unsigned int count, bool channelMasks, bool parallel)
{
    RETVAL result = SizeAndClear(m_FlagSourceValues, count) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
    SGen4LivenessSets sets;
    if (Succeeded(result) && !sets.Create(count))
    {
        result = RETVAL_OUT_OF_MEMORY;
    }
    const unsigned int functions = m_Functions.GetUsedExtent();
    for (unsigned int k = 0; Succeeded(result) && k < functions; ++k)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(k);
        if (function != nullptr)
        {
            result = function->ClearLivenessSets();
        }
    }
    // A lone function that needs only the final pass starts with it.
    unsigned int present = 0;
    const CGen4KernelFunction* only = nullptr;
    for (unsigned int k = 0; k < functions; ++k)
    {
        if (CGen4KernelFunction* function = m_Functions.GetElement(k); function != nullptr)
        {
            ++present;
            only = function;
        }
    }
    const bool alone = present == 1 && FinalPassAlone(*only);
    if (alone)
    {
        only->m_pGraph->m_FinalLivenessAlone = 1;
    }
    for (bool changed = !alone; Succeeded(result);)
    {
        const bool final = !changed;
        changed = false;
        for (unsigned int k = 0; Succeeded(result) && k < functions; ++k)
        {
            CGen4KernelFunction* function = m_Functions.GetElement(k);
            if (function != nullptr && function->m_pGraph != nullptr)
            {
                result = function->m_pGraph->ComputeLivenessSets(sets, count, channelMasks, final && parallel, final,
                                                                 function->IsMainFunction(), changed);
            }
        }
        if (final)
        {
            break;
        }
    }
    if (alone)
    {
        only->m_pGraph->m_FinalLivenessAlone = 0;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------- dead code, init

RETVAL CBlock::RemoveDeadInstructions()
{
    for (auto it = m_Instructions.Begin(); it != m_Instructions.End();)
    {
        auto next = it;
        ++next;
        if ((*it)->m_Dead != 0)
        {
            RemoveInstruction(it);
        }
        it = next;
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRControlFlowGraph::RemoveDeadInstructions()
{
    for (unsigned int id = GetBlockCount(); id-- > 0;)
    {
        const RETVAL result = m_Blocks.GetElement(id)->RemoveDeadInstructions();
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4KernelFunctionList::RemoveDeadInstructions()
{
    for (unsigned int k = 0; k < m_Functions.GetUsedExtent(); ++k)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(k);
        const RETVAL result = function != nullptr && function->m_pGraph != nullptr
                                  ? function->m_pGraph->RemoveDeadInstructions()
                                  : RETVAL_SUCCESS;
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CBlock::InsertInitInstructions(CGen4LIRInstructionList* list, unsigned int registerLimit,
                                      unsigned int flagLimit)
{
    if (list == nullptr)
    {
        return RETVAL_FAILURE;
    }
    for (int kind = 0; kind < 2; ++kind)
    {
        CLIRBitSet& liveIn = kind == 0 ? m_LiveInRegisters : m_LiveInFlags;
        const unsigned int limit = kind == 0 ? registerLimit : flagLimit;
        for (unsigned int v = liveIn.GetSize(); v-- > limit;)
        {
            if (!liveIn.Test(v))
            {
                continue;
            }
            CGen4InitInstruction* init = nullptr;
            RETVAL result =
                CGen4InitInstruction::Create(m_Platform, kind == 0 ? GEN4_INITIL_REG : GEN4_INITIL_FLAG, 1, init);
            if (Failed(result))
            {
                return result;
            }
            init->m_pDestSlots[0] = v;
            result = list->AddInstruction(init);
            if (Failed(result))
            {
                return result;
            }
            liveIn.Clear(v);
            if (!Grow(m_DefSet, v) || !m_Instructions.Add(init))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRControlFlowGraph::InsertInitInstructions(CGen4LIRInstructionList* list, unsigned int registerLimit,
                                                        unsigned int flagLimit)
{
    return m_pEntry != nullptr ? m_pEntry->InsertInitInstructions(list, registerLimit, flagLimit) : RETVAL_FAILURE;
}

RETVAL CGen4KernelFunctionList::InsertInitInstructions(unsigned int registerLimit, unsigned int flagLimit)
{
    CGen4KernelFunction* first = m_Functions.GetElement(0);
    if (first == nullptr || first->m_pGraph == nullptr)
    {
        return RETVAL_FAILURE;
    }
    return first->m_pGraph->InsertInitInstructions(first->m_pInstructions, registerLimit, flagLimit);
}

// ---------------------------------------------------------------------------------------------- register sizes

RETVAL CBlock::FindRegisterSizes(CGen4RegisterSizeTable& sizes) const
{
    bool ok = true;
    const auto raise = [&](uint32_t reg, uint32_t size) {
        const uint32_t clamped = size > 255 ? 255 : size;
        if (sizes.GetElement(reg) < clamped)
        {
            ok = sizes.SetElement(reg, static_cast<unsigned char>(clamped)) && ok;
        }
        else if (reg >= sizes.GetCount())
        {
            ok = sizes.SetElement(reg, sizes.GetElement(reg)) && ok;
        }
    };
    for (auto it = m_Instructions.Begin(); it != m_Instructions.End(); ++it)
    {
        const CGen4LIRInstruction& i = **it;
        if (i.m_pSourceSize == nullptr)
        {
            continue;
        }
        for (unsigned int s = 0; s < i.m_RegSourceCount; ++s)
        {
            const unsigned int k = i.RegSource(s);
            ForEachOperandSlot(i.m_pSourceSlots, i.m_pSourceSize, i.m_pSourceFirstSlot, k,
                               [&](uint32_t reg) { raise(reg, i.m_pSourceSize[k]); });
        }
        for (unsigned int f = 0; f < i.m_FlagSourceCount; ++f)
        {
            if (i.m_pSourceSize[f] != 0)
            {
                raise(i.m_pSourceSlots[i.m_pSourceFirstSlot[f]], i.m_pSourceSize[f]);
            }
        }
    }
    return ok ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

RETVAL CBlock::PropagateRegisterSizes(CGen4RegisterSizeTable& sizes, bool& changed) const
{
    for (auto it = m_Phis.Begin(); it != m_Phis.End(); ++it)
    {
        const CGen4LIRInstruction& phi = **it;
        if (phi.m_DestSlotCount == 0 || phi.m_pSourceSlots == nullptr)
        {
            continue;
        }
        const unsigned char size = sizes.GetElement(phi.m_pDestSlots[0]);
        for (unsigned int s = 0; s < phi.m_SourceSlotCount; ++s)
        {
            const uint32_t reg = phi.m_pSourceSlots[s];
            if (sizes.GetElement(reg) < size)
            {
                if (!sizes.SetElement(reg, size))
                {
                    return RETVAL_OUT_OF_MEMORY;
                }
                changed = true;
            }
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

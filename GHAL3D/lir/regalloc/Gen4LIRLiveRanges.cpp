// Live ranges: phi webs united into live ranges and numbered (kernel-function list, graph and block
// levels), the registers of every multi-register operand on consecutive live ranges, and the
// renaming of operands and liveness sets from values to live-range numbers.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/LIRSetOps.h"

#include <initializer_list>

namespace GHAL3D
{

namespace
{

// Unites a phi's destination with its sources by the representative rule: a non-fixed source
// joins the destination's set (or the destination joins it when the destination no longer
// represents its set); a fixed source represents the whole set; two fixed registers stay apart.
void UnitePhi(const CGen4LIRInstruction& phi, uint32_t fixed, uint32_t count, CLIRDisjointSet* sets,
              CLIRBitSet& representatives)
{
    const uint32_t destination = phi.m_DestSlotCount != 0 ? phi.m_pDestSlots[0] : 0xFFFFFFFFu;
    for (unsigned int k = phi.m_SourceSlotCount; destination < count && k-- > 0;)
    {
        const uint32_t source = phi.m_pSourceSlots[k];
        if (source >= count)
        {
            continue;
        }
        CLIRDisjointSet* d = sets[destination].Find();
        CLIRDisjointSet* s = sets[source].Find();
        const uint32_t dv = d->GetValue();
        const uint32_t sv = s->GetValue();
        if (dv == sv)
        {
            continue;
        }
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
    }
}

} // namespace

RETVAL CGen4LIRBasicBlock::Renumber(CGen4ShaderSymbolTable* symbols, CLIRDisjointSet* sets,
                                    CLIRBitSet& representatives)
{
    const uint32_t fixed = symbols != nullptr ? symbols->m_FixedRegisterCount : 0;
    const uint32_t count = symbols != nullptr ? symbols->GetValueCount() : 0;
    for (auto it = m_Phis.Begin(); it != m_Phis.End();)
    {
        CGen4LIRInstruction* phi = *it;
        ++it;
        if (!phi->IsPhiInstruction())
        {
            continue;
        }
        UnitePhi(*phi, fixed, count, sets, representatives);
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

namespace
{

constexpr uint32_t kNoLink = 0xFFFFFFFFu;

// Every instruction of every function's blocks.
template <class Visit>
void ForEachInstruction(kSTD::CArray<CGen4KernelFunction*, CAllocator>& functions, Visit visit)
{
    for (unsigned int f = 0; f < functions.GetUsedExtent(); ++f)
    {
        CGen4KernelFunction* function = functions.GetElement(f);
        CGen4LIRControlFlowGraph* graph = function != nullptr ? function->m_pGraph : nullptr;
        for (unsigned int b = 0; graph != nullptr && b < graph->GetBlockCount(); ++b)
        {
            CGen4LIRBasicBlock* block = graph->GetBlock(b);
            if (block == nullptr)
            {
                continue;
            }
            for (auto it = block->Begin(); it != block->End(); ++it)
            {
                visit(**it);
            }
        }
    }
}

// Slot r of a multi-register register source that the instruction does not read.
bool UnreadSlot(const CGen4LIRInstruction& i, unsigned int operand, unsigned int r)
{
    return operand >= i.m_FlagSourceCount && i.IsSourceRegPruneable(operand - i.m_FlagSourceCount, r);
}

// Up to this many slots per operand are looked at; wider operands are left as they are.
constexpr uint32_t kWidestOperand = 32;

// The order of the live ranges of a list: the roots that must follow one another because some
// operand spans them (a multi-register value is numbered as consecutive live ranges). The links of
// an operand are made together or not at all.
class CLiveRangeOrder
{
public:
    CLiveRangeOrder(CLIRDisjointSet* sets, uint32_t count, uint32_t fixed)
        : m_pSets(sets), m_Count(count), m_Fixed(fixed)
    {
    }

    bool Create()
    {
        for (uint32_t v = m_Count; v-- > 0;)
        {
            if (!m_Next.SetElement(v, kNoLink) || !m_Previous.SetElement(v, kNoLink))
            {
                return false;
            }
        }
        return true;
    }
    uint32_t Root(uint32_t v) const { return v < m_Count ? m_pSets[v].Find()->GetValue() : kNoLink; }
    uint32_t Next(uint32_t root) const { return m_Next.GetElement(root); }
    uint32_t Previous(uint32_t root) const { return m_Previous.GetElement(root); }

    // The runs of an operand's read slots; false (and no link kept) when some pair cannot follow.
    bool AddReadOperand(const uint32_t* slots, uint32_t size, const bool* unread)
    {
        m_Made = 0;
        for (uint32_t r = 1; r < size; ++r)
        {
            if (!unread[r - 1] && !unread[r] && !Link(Root(slots[r - 1]), Root(slots[r])))
            {
                Undo();
                return false;
            }
        }
        return true;
    }

    // Slots that are not read take the root their position needs, from the first read slot (or the
    // first slot) outward: the linked root when there is one, else their own (separate) value is
    // linked. False (and no link kept) when the operand cannot be made consecutive.
    bool PlaceUnreadSlots(uint32_t* slots, uint32_t size, const bool* unread)
    {
        m_Made = 0;
        uint32_t anchor = 0;
        while (anchor < size && unread[anchor])
        {
            ++anchor;
        }
        anchor = anchor < size ? anchor : 0;
        bool ok = true;
        for (uint32_t r = anchor + 1; r < size && ok; ++r)
        {
            if (unread[r])
            {
                ok = Place(slots[r - 1], slots[r], true);
            }
            else if (unread[r - 1])
            {
                ok = Link(Root(slots[r - 1]), Root(slots[r]));
            }
        }
        for (uint32_t r = anchor; r-- > 0 && ok;)
        {
            ok = Place(slots[r + 1], slots[r], false);
        }
        if (!ok)
        {
            Undo();
        }
        return ok;
    }

private:
    // Whether root b can follow root a (linking them when not yet linked).
    bool Link(uint32_t a, uint32_t b)
    {
        if (a >= m_Count || b >= m_Count || a == b)
        {
            return false;
        }
        if (a < m_Fixed || b < m_Fixed)
        {
            return a + 1 == b && b < m_Fixed;
        }
        if (Next(a) == b)
        {
            return true;
        }
        if (Next(a) != kNoLink || Previous(b) != kNoLink)
        {
            return false;
        }
        for (uint32_t h = a; h != kNoLink; h = Previous(h))
        {
            if (h == b)
            {
                return false; // b heads the run that a ends: a cycle
            }
        }
        m_Next.SetElement(a, b);
        m_Previous.SetElement(b, a);
        if (m_Made < kWidestOperand)
        {
            m_Links[m_Made++] = a; // an operand makes fewer links than it has slots
        }
        return true;
    }
    void Undo()
    {
        while (m_Made != 0)
        {
            const uint32_t a = m_Links[--m_Made];
            m_Previous.SetElement(Next(a), kNoLink);
            m_Next.SetElement(a, kNoLink);
        }
    }
    bool Place(uint32_t neighbour, uint32_t& slot, bool after)
    {
        const uint32_t n = Root(neighbour);
        if (n == kNoLink)
        {
            return false;
        }
        const uint32_t linked = after ? (n < m_Fixed ? (n + 1 < m_Fixed ? n + 1 : kNoLink) : Next(n))
                                      : (n < m_Fixed ? (n != 0 ? n - 1 : kNoLink) : Previous(n));
        if (linked != kNoLink)
        {
            slot = linked;
            return true;
        }
        const uint32_t own = Root(slot);
        return own != kNoLink && (after ? Link(n, own) : Link(own, n));
    }

    CLIRDisjointSet* m_pSets;
    uint32_t m_Count;
    uint32_t m_Fixed;
    kSTD::CArray<uint32_t, CAllocator> m_Next;
    kSTD::CArray<uint32_t, CAllocator> m_Previous;
    uint32_t m_Links[kWidestOperand] = {};
    uint32_t m_Made = 0;
};

// Every operand of two to kWidestOperand registers or flags of an instruction, destinations first:
// visit(slots, size, unread, register operand, source) with the slots the instruction does not read.
template <class Visit>
void ForEachWideOperand(CGen4LIRInstruction& i, Visit visit)
{
    bool unread[kWidestOperand];
    for (int source = 0; source < 2; ++source)
    {
        const uint32_t* sizes = source ? i.m_pSourceSize : i.m_pDestSize;
        const uint32_t* firsts = source ? i.m_pSourceFirstSlot : i.m_pDestFirstSlot;
        uint32_t* slots = source ? i.m_pSourceSlots : i.m_pDestSlots;
        const unsigned int count = source ? i.SourceCount() : i.DestCount();
        const unsigned int flags = source ? i.m_FlagSourceCount : i.m_FlagDestCount;
        for (unsigned int k = 0; sizes != nullptr && slots != nullptr && k < count; ++k)
        {
            const uint32_t size = sizes[k];
            if (size < 2 || size > kWidestOperand)
            {
                continue;
            }
            for (uint32_t r = 0; r < size; ++r)
            {
                unread[r] = source && UnreadSlot(i, k, r);
            }
            visit(slots + firsts[k], size, static_cast<const bool*>(unread), k >= flags, source != 0);
        }
    }
}

// Links the runs of every wide operand of the list, read pairs first, then the unread slots placed
// (`place` moves their values there). `refused` sees every operand that cannot be consecutive; one
// refused for its read pairs (`isRefused`) places no unread slot.
template <class Refused, class IsRefused>
void OrderOperands(kSTD::CArray<CGen4KernelFunction*, CAllocator>& functions, CLiveRangeOrder& order,
                   bool place, Refused refused, IsRefused isRefused)
{
    ForEachInstruction(functions,
                       [&](CGen4LIRInstruction& i)
                       {
                           ForEachWideOperand(
                               i,
                               [&](uint32_t* slots, uint32_t size, const bool* unread, bool, bool)
                               {
                                   if (!order.AddReadOperand(slots, size, unread))
                                   {
                                       refused(slots);
                                   }
                               });
                       });
    ForEachInstruction(functions,
                       [&](CGen4LIRInstruction& i)
                       {
                           ForEachWideOperand(
                               i,
                               [&](uint32_t* slots, uint32_t size, const bool* unread, bool, bool)
                               {
                                   if (isRefused(slots))
                                   {
                                       return;
                                   }
                                   uint32_t placed[kWidestOperand];
                                   for (uint32_t r = 0; r < size; ++r)
                                   {
                                       placed[r] = slots[r];
                                   }
                                   if (!order.PlaceUnreadSlots(placed, size, unread))
                                   {
                                       refused(slots);
                                   }
                                   else if (place)
                                   {
                                       for (uint32_t r = 0; r < size; ++r)
                                       {
                                           slots[r] = placed[r];
                                       }
                                   }
                               });
                       });
}

} // namespace

RETVAL CGen4KernelFunctionList::SeparateValueBlocks(CGen4ShaderSymbolTable* symbols,
                                                    unsigned int executionSize)
{
    if (symbols == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const auto newValue = [&]() { return symbols->m_FixedRegisterCount + symbols->m_ValueCounter++; };
    ForEachInstruction(m_Functions,
                       [&](CGen4LIRInstruction& i)
                       {
                           ForEachWideOperand(
                               i,
                               [&](uint32_t* slots, uint32_t size, const bool* unread, bool, bool)
                               {
                                   for (uint32_t r = 0; r < size; ++r)
                                   {
                                       slots[r] = unread[r] ? newValue() : slots[r];
                                   }
                               });
                       });

    // The phi webs as renumbering will unite them, and the operands whose values cannot be numbered
    // consecutively there.
    const uint32_t n = symbols->GetValueCount();
    const uint32_t fixed = symbols->m_FixedRegisterCount;
    CLIRDisjointSet* sets = CLIRDisjointSet::CreateForest(n);
    CLIRBitSet representatives;
    representatives.Create(n);
    CLiveRangeOrder order(sets, n, fixed);
    if (sets == nullptr || representatives.GetSize() != n || !order.Create())
    {
        CLIRDisjointSet::DeleteForest(sets);
        return RETVAL_OUT_OF_MEMORY;
    }
    for (uint32_t v = 0; v < n; ++v)
    {
        representatives.Set(v);
        sets[v].SetValue(v);
    }
    for (unsigned int f = 0; f < m_Functions.GetUsedExtent(); ++f)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(f);
        CGen4LIRControlFlowGraph* graph = function != nullptr ? function->m_pGraph : nullptr;
        for (unsigned int b = graph != nullptr ? graph->GetBlockCount() : 0; b-- > 0;)
        {
            CGen4LIRBasicBlock* block = graph->GetBlock(b);
            if (block == nullptr)
            {
                continue;
            }
            for (auto it = block->m_Phis.Begin(); it != block->m_Phis.End(); ++it)
            {
                if ((*it)->IsPhiInstruction())
                {
                    UnitePhi(**it, fixed, n, sets, representatives);
                }
            }
        }
    }
    kSTD::CArray<const uint32_t*, CAllocator> refused;
    bool stored = true;
    const auto isRefused = [&](const uint32_t* slots)
    {
        for (unsigned int k = 0; k < refused.GetUsedExtent(); ++k)
        {
            if (refused.GetElement(k) == slots)
            {
                return true;
            }
        }
        return false;
    };
    OrderOperands(
        m_Functions, order, false,
        [&](const uint32_t* slots) { stored = (isRefused(slots) || refused.AddElement(slots)) && stored; },
        isRefused);
    CLIRDisjointSet::DeleteForest(sets);
    if (!stored)
    {
        return RETVAL_OUT_OF_MEMORY;
    }

    // A refused register operand takes new values: a source reads copies made in front of its
    // instruction, a destination is copied to its old values behind it. Unread slots need no copy.
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int f = 0; f < m_Functions.GetUsedExtent() && refused.GetUsedExtent() != 0; ++f)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(f);
        CGen4LIRControlFlowGraph* graph = function != nullptr ? function->m_pGraph : nullptr;
        for (unsigned int b = 0; graph != nullptr && b < graph->GetBlockCount() && Succeeded(result); ++b)
        {
            CGen4LIRBasicBlock* block = graph->GetBlock(b);
            if (block == nullptr)
            {
                continue;
            }
            for (auto it = block->Begin(); it != block->End() && Succeeded(result);)
            {
                CGen4LIRInstruction& i = **it;
                auto next = it;
                ++next;
                ForEachWideOperand(
                    i,
                    [&](uint32_t* slots, uint32_t size, const bool* unread, bool registers, bool source)
                    {
                        const bool separate = isRefused(slots);
                        for (uint32_t r = 0; separate && registers && r < size && Succeeded(result); ++r)
                        {
                            if (unread[r])
                            {
                                continue;
                            }
                            const uint32_t value = newValue();
                            CGen4CommonDataMovementInstruction* copy = nullptr;
                            result =
                                source ? block->CreateCopyInstruction(executionSize, 1, value, slots[r], it,
                                                                      function->m_pInstructions, copy)
                                       : block->CreateCopyInstruction(executionSize, 1, slots[r], value, next,
                                                                      function->m_pInstructions, copy);
                            slots[r] = value;
                        }
                    });
                it = next;
            }
        }
    }
    return result;
}

RETVAL CGen4KernelFunctionList::Renumber(CGen4ShaderSymbolTable* symbols, CLIRDisjointSet* sets)
{
    const uint32_t n = symbols->GetValueCount();
    CLIRBitSet representatives;
    representatives.Create(n);
    if (representatives.GetSize() != n)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        representatives.Set(i);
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
    if (Failed(result))
    {
        return result;
    }

    // The registers of a multi-register operand take consecutive live ranges: the roots it spans are
    // linked into runs, and every run is numbered as one. Unread slots move to where the runs need
    // them. (An operand that cannot be placed so keeps its numbers; separating the value blocks
    // before the forest is made leaves none.)
    CLiveRangeOrder order(sets, n, symbols->m_FixedRegisterCount);
    if (!order.Create())
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    OrderOperands(
        m_Functions, order, true, [](const uint32_t*) {}, [](const uint32_t*) { return false; });
    for (uint32_t i = 0; i < n; ++i)
    {
        // A representative is the root of its set, so i indexes the runs before any set is numbered.
        if (!representatives.Test(i) || order.Previous(i) != kNoLink)
        {
            continue; // numbered with the head of its run
        }
        for (uint32_t root = i; root != kNoLink; root = order.Next(root))
        {
            sets[root].Find()->SetValue(symbols->m_LiveRangeCounter++);
        }
    }
    return RETVAL_SUCCESS;
}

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
    ForEachMemberDescending(set, set, end, [&](uint32_t i, bool) { scratch.SetGrowing(sets[i].GetSetValue()); });
    set.Create(scratch.GetSize());
    set.ClearAll();
    set.Or(scratch);
}

RETVAL CGen4LIRBasicBlock::RenameWithLiveRanges(CLIRDisjointSet* sets, CLIRBitSet& scratch,
                                                CGen4LIRControlFlowGraph*,
                                                kSTD::CArray<unsigned int, CAllocator>& payloadList,
                                                unsigned int valueCount)
{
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

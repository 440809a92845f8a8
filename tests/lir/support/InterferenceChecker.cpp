// The interference checker: per-slot liveness by a plain fixed point, then the definition pairs.
#include "tests/lir/support/InterferenceChecker.h"

#include "GHAL3D/lir/Gen4LIRControlInstructions.h"

#include <map>
#include <vector>

using namespace GHAL3D;

namespace lirtest
{
namespace
{

using CSlots = std::set<uint32_t>;

// Live registers and live flags at one program point. The two sets stay apart because flag slots
// and register slots are separate number spaces: flag 0 and register 0 never conflict.
struct SLive
{
    CSlots regs;
    CSlots flags;
    // Unions the other sets into these and tells whether anything was new. Insertion can only grow
    // a set, so comparing the summed sizes is enough, and the fixed points below use the result as
    // their "not settled yet" signal.
    bool Add(const SLive& other)
    {
        const size_t before = regs.size() + flags.size();
        regs.insert(other.regs.begin(), other.regs.end());
        flags.insert(other.flags.begin(), other.flags.end());
        return regs.size() + flags.size() != before;
    }
};

// Works in stages that build on each other: the constructor numbers the call sites, Run then
// computes must-defs and equal values, settles liveness in two rounds, and only at the end records
// pairs. The list and the map are held by reference, so both must outlive the checker.
class CChecker
{
public:
    CChecker(const CGen4KernelFunctionList& list, const std::function<uint32_t(uint32_t)>& map)
        : m_List(list), m_Map(map)
    {
        // Call sites in program order (functions in array order, blocks in id order), per callee.
        std::map<uint32_t, unsigned int> count;
        // The traversal order matters: the number given here is the index p with which a phi in
        // the callee's entry block picks its source for this call.
        ForEachInstruction(list, [&](unsigned int, unsigned int, CGen4LIRInstruction& i) {
            if (i.IsFunctionCallInstruction() && i.IsFunctionInstruction())
            {
                // Counted per callee label: the first call to label 3 gets site 0, the next call
                // to label 3 gets site 1, while a call to label 5 in between starts at 0 again.
                m_Site[&i] = count[static_cast<const CGen4LIRFunctionInstruction&>(i).GetLabel()]++;
            }
            return true;
        });
    }

    // Slots every path through the function writes (calls adding their callees'), by a forward fixed
    // point from the full set down.
    void ComputeMustDefs()
    {
        std::map<const CGen4KernelFunction*, bool> known;
        for (bool changed = true; changed;)
        {
            changed = false;
            // Functions are visited from the last index down, and the outer loop repeats the sweep
            // whenever the set of an already known function changes, since its callers used the
            // old one.
            for (unsigned int f = m_List.m_Functions.GetUsedExtent(); f-- > 0;)
            {
                const CGen4KernelFunction* function = m_List.m_Functions.GetElement(f);
                // A function without an exit block never becomes known, so its must-def set stays
                // empty and a call to it kills nothing.
                if (function == nullptr || function->m_pGraph == nullptr || function->m_pGraph->m_pExit == nullptr)
                {
                    continue;
                }
                const CGen4LIRControlFlowGraph& graph = *function->m_pGraph;
                // Per block, the registers written on every path from the function's entry to the
                // block's end. A block missing from the map has not been reached yet.
                std::map<const CGen4LIRBasicBlock*, std::pair<bool, CSlots>> out;
                for (bool inner = true; inner;)
                {
                    inner = false;
                    for (unsigned int b = 0; b < graph.GetBlockCount(); ++b)
                    {
                        CGen4LIRBasicBlock* block = graph.GetBlock(b);
                        bool first = true;
                        CSlots in;
                        bool reached = block == graph.m_pEntry;
                        // The entry block skips its predecessors and starts from the empty set,
                        // because on the path that has just entered the function nothing has been
                        // written.
                        for (unsigned int p = 0; p < block->m_Predecessors.GetUsedExtent() && block != graph.m_pEntry; ++p)
                        {
                            const auto found = out.find(block->m_Predecessors.GetElement(p));
                            if (found == out.end())
                            {
                                continue; // not reached yet: the top of the lattice
                            }
                            reached = true;
                            // The first reached predecessor supplies the starting set and later
                            // ones are intersected with it. With predecessors that wrote {1, 2}
                            // and {2, 3}, only {2} is written on both paths.
                            if (first)
                            {
                                in = found->second.second;
                                first = false;
                                continue;
                            }
                            CSlots both;
                            for (uint32_t x : in)
                            {
                                if (found->second.second.count(x) != 0)
                                {
                                    both.insert(x);
                                }
                            }
                            in.swap(both);
                        }
                        // A block with no reached predecessor gets no entry in the map, so it
                        // cannot shrink the intersection of its successors. Blocks that are
                        // unreachable from the entry stay out for good.
                        if (!reached)
                        {
                            continue;
                        }
                        for (auto it = block->Begin(); it != block->End(); ++it)
                        {
                            const CGen4LIRInstruction& i = **it;
                            // Only register destinations are collected here, so the must-def sets
                            // say nothing about flags.
                            ForEachSlot(i, false, false, [&](uint32_t s, unsigned int, uint32_t) { in.insert(Map(s)); });
                            if (i.IsFunctionCallInstruction() && i.IsFunctionInstruction())
                            {
                                const CGen4KernelFunction* callee = m_List.GetFunctionByNumber(
                                    static_cast<const CGen4LIRFunctionInstruction&>(i).GetLabel());
                                if (callee != nullptr && known[callee])
                                {
                                    in.insert(m_MustDef[callee].begin(), m_MustDef[callee].end());
                                }
                            }
                        }
                        auto& slot = out[block];
                        // The new set replaces the old one instead of being merged into it: a
                        // predecessor that was skipped in an earlier sweep may have written less,
                        // and the intersection must then be able to lose slots.
                        if (!slot.first || slot.second != in)
                        {
                            slot = {true, in};
                            inner = true;
                        }
                    }
                }
                const auto exit = out.find(graph.m_pExit);
                // When no path reaches the exit block the set is empty, which keeps everything
                // live across a call to this function.
                const CSlots defs = exit != out.end() ? exit->second.second : CSlots{};
                if (!known[function] || m_MustDef[function] != defs)
                {
                    // Callees first settle; a call to a function not yet known kills nothing.
                    changed = changed || known[function];
                    known[function] = true;
                    m_MustDef[function] = defs;
                }
            }
        }
    }

    // The order of the calls is fixed: Walk needs the must-defs to handle calls, and the value
    // equalities to filter the pairs.
    SInterferencePairs Run()
    {
        ComputeMustDefs();
        ComputeSameValues();
        // First what each function's entry reads with nothing live at its exit (what a call adds to
        // what is live after it, less what the callee always writes), then the liveness inside the
        // functions, whose exits are live with what is live after any of their calls.
        for (bool summary : {true, false})
        {
            m_Summary = summary;
            // Only the block sets are reset between the rounds. m_Entry must survive, because the
            // second round reads at each call what the first round found for the callee.
            m_In.clear();
            FixedPoint();
        }
        SInterferencePairs pairs;
        for (unsigned int f = 0; f < m_List.m_Functions.GetUsedExtent(); ++f)
        {
            const CGen4KernelFunction* function = m_List.m_Functions.GetElement(f);
            if (function == nullptr || function->m_pGraph == nullptr)
            {
                continue;
            }
            for (unsigned int b = 0; b < function->m_pGraph->GetBlockCount(); ++b)
            {
                CGen4LIRBasicBlock* block = function->m_pGraph->GetBlock(b);
                // Pairs are recorded in one extra pass over the settled sets. Recording during the
                // fixed point would work with live sets that are still growing.
                Walk(block, LiveOut(function, block), &pairs);
            }
        }
        return pairs;
    }

private:
    // Sweeps all functions until no set grows. Sets are only ever added to and the slots are
    // finite, so the loop ends.
    void FixedPoint()
    {
        for (bool changed = true; changed;)
        {
            changed = false;
            // Walk raises this flag when a call adds to the live set at its callee's exit. The
            // callee may already have been visited in this sweep, so one more sweep is needed even
            // if no block's live-in grew.
            m_ExitChanged = false;
            for (unsigned int f = 0; f < m_List.m_Functions.GetUsedExtent(); ++f)
            {
                const CGen4KernelFunction* function = m_List.m_Functions.GetElement(f);
                if (function == nullptr || function->m_pGraph == nullptr)
                {
                    continue;
                }
                const CGen4LIRControlFlowGraph& graph = *function->m_pGraph;
                // Blocks go from the last to the first because liveness flows backwards. The order
                // affects the number of sweeps and not the result.
                for (unsigned int b = graph.GetBlockCount(); b-- > 0;)
                {
                    CGen4LIRBasicBlock* block = graph.GetBlock(b);
                    SLive out = LiveOut(function, block);
                    SLive in = Walk(block, out, nullptr);
                    // Add stands on the left of the || on purpose: with the operands swapped, the
                    // union would be skipped once changed is true.
                    changed = m_In[block].Add(in) || changed;
                    if (m_Summary && block == graph.m_pEntry)
                    {
                        // Filled in the summary round only, while nothing is live at the exits, so
                        // it holds what the function itself needs from its caller and not what
                        // merely passes through it.
                        changed = m_Entry[function].Add(in) || changed;
                    }
                }
            }
            changed = changed || m_ExitChanged;
        }
    }

    // An empty map means that the slot numbers are used as they are. Everything put in a live set
    // goes through here, so the sets hold mapped numbers.
    uint32_t Map(uint32_t slot) const { return m_Map ? m_Map(slot) : slot; }

    // Over values (no mapping) every value is defined once: a phi whose sources all hold one value,
    // and a whole one-register copy, hold that value too, and may share its register. The sources of
    // every phi are kept for the phi exception of Walk.
    uint32_t Same(uint32_t slot) const
    {
        // One lookup is enough, as ComputeSameValues stores resolved representatives and repeats
        // its passes until chains have collapsed.
        const auto found = m_Same.find(slot);
        return found != m_Same.end() ? found->second : slot;
    }

    // Collects the sources of a phi and, through phis among them, theirs in turn. For phi 9 of (7,
    // 8) where 8 is a phi of (5, 6) the result is {5, 6, 7, 8}. Phis that feed each other in a
    // loop end the search, because a slot is queued only when it is first seen.
    CSlots PhiSources(uint32_t phi) const
    {
        CSlots seen;
        std::vector<uint32_t> work{phi};
        while (!work.empty())
        {
            const uint32_t d = work.back();
            work.pop_back();
            const auto found = m_PhiSources.find(d);
            for (uint32_t x : found != m_PhiSources.end() ? found->second : CSlots{})
            {
                if (seen.insert(x).second)
                {
                    work.push_back(x);
                }
            }
        }
        return seen;
    }

    void ComputeSameValues()
    {
        // With a map, different values can carry the same number, so equality by definition no
        // longer holds. Leaving both tables empty makes Same return its argument and PhiSources
        // return nothing, which turns both exceptions off.
        if (m_Map)
        {
            return;
        }
        // Later passes shorten chains. If 5 = copy of 4 is visited before 4 = copy of 3, the first
        // pass stores 5 -> 4 and 4 -> 3, and the second corrects 5 -> 3. The limit of 64 passes
        // guarantees an end.
        for (unsigned int pass = 0, changed = 1; changed != 0 && pass < 64; ++pass)
        {
            changed = 0;
            for (unsigned int f = 0; f < m_List.m_Functions.GetUsedExtent(); ++f)
            {
                const CGen4KernelFunction* function = m_List.m_Functions.GetElement(f);
                for (unsigned int b = 0; function != nullptr && function->m_pGraph != nullptr &&
                                         b < function->m_pGraph->GetBlockCount();
                     ++b)
                {
                    CGen4LIRBasicBlock* block = function->m_pGraph->GetBlock(b);
                    for (auto it = block->Begin(); it != block->End(); ++it)
                    {
                        const CGen4LIRInstruction& i = **it;
                        const bool phi = i.IsPhiInstruction();
                        for (uint32_t k = 0; phi && i.m_DestSlotCount != 0 && k < i.m_SourceSlotCount; ++k)
                        {
                            // Recorded before the filter below, so that a phi whose sources hold
                            // different values is still known to the phi exception.
                            m_PhiSources[i.m_pDestSlots[0]].insert(i.m_pSourceSlots[k]);
                        }
                        // Only phis and copies with a single destination slot qualify, and a copy
                        // must also have a single source slot. A predicated one is left out
                        // because channels it does not write keep another value.
                        if ((!phi && !i.IsCopyInstruction()) || i.m_DestSlotCount != 1 || i.m_SourceSlotCount == 0 ||
                            (!phi && i.m_SourceSlotCount != 1) || i.IsPredicateInstruction())
                        {
                            continue;
                        }
                        const uint32_t first = Same(i.m_pSourceSlots[0]);
                        bool one = true;
                        for (uint32_t k = 1; k < i.m_SourceSlotCount; ++k)
                        {
                            one = one && Same(i.m_pSourceSlots[k]) == first;
                        }
                        const uint32_t d = i.m_pDestSlots[0];
                        // The test against d keeps a value from becoming its own representative,
                        // as could happen for a phi in a loop that reads itself. The second test
                        // stops changed from being set again for a known result.
                        if (one && first != d && Same(d) != first)
                        {
                            m_Same[d] = first;
                            changed = 1;
                        }
                    }
                }
            }
        }
    }

    // Joins the live-ins of the successors with the phi sources read on the edges to them. Phi
    // sources are not part of a successor's live-in, as they are live only on the edge from their
    // own predecessor.
    SLive LiveOut(const CGen4KernelFunction* function, CGen4LIRBasicBlock* block)
    {
        SLive out;
        for (unsigned int s = 0; s < block->m_Successors.GetUsedExtent(); ++s)
        {
            CGen4LIRBasicBlock* successor = block->m_Successors.GetElement(s);
            out.Add(m_In[successor]);
            for (unsigned int p = 0; p < successor->m_Predecessors.GetUsedExtent(); ++p)
            {
                // The scan does not stop at the first match: a block listed twice as predecessor
                // supplies a phi source for each of its edges.
                if (successor->m_Predecessors.GetElement(p) == block)
                {
                    AddPhiSources(successor, p, out);
                }
            }
        }
        // In the summary round the exit stays empty, so that m_Entry is free of what callers keep
        // live. In the second round the exit carries what is live after the calls.
        if (!m_Summary && block == function->m_pGraph->m_pExit)
        {
            out.Add(m_Exit[function]);
        }
        return out;
    }

    // A phi reads its source p at the end of its block's predecessor p (at call site p for the phis
    // of a function's entry), not at its own position.
    void AddPhiSources(CGen4LIRBasicBlock* block, unsigned int p, SLive& live) const
    {
        for (auto it = block->Begin(); it != block->End(); ++it)
        {
            const CGen4LIRInstruction& phi = **it;
            // A phi with fewer sources than p, or with an empty source p, reads nothing on this
            // edge.
            if (phi.IsPhiInstruction() && p < phi.SourceCount() && phi.m_pSourceSize[p] != 0)
            {
                const uint32_t slot = Map(phi.m_pSourceSlots[phi.m_pSourceFirstSlot[p]]);
                (phi.m_FlagDestCount != 0 ? live.flags : live.regs).insert(slot);
            }
        }
    }

    // Calls step with the slot, the operand index and the register's offset in the operand. Flag
    // operands come before register operands: with one flag source and two register sources, flags
    // = true visits operand 0 and flags = false visits operands 1 and 2, so the index k counts
    // from the first flag in both cases.
    template <class Step>
    static void ForEachSlot(const CGen4LIRInstruction& i, bool source, bool flags, Step step)
    {
        const uint32_t* sizes = source ? i.m_pSourceSize : i.m_pDestSize;
        const uint32_t* first = source ? i.m_pSourceFirstSlot : i.m_pDestFirstSlot;
        const uint32_t* slots = source ? i.m_pSourceSlots : i.m_pDestSlots;
        if (sizes == nullptr)
        {
            return;
        }
        const unsigned int flagCount = source ? i.m_FlagSourceCount : i.m_FlagDestCount;
        const unsigned int count = source ? i.SourceCount() : i.DestCount();
        for (unsigned int k = flags ? 0 : flagCount; k < (flags ? flagCount : count); ++k)
        {
            for (uint32_t r = 0; r < sizes[k]; ++r)
            {
                step(slots[first[k] + r], k, r);
            }
        }
    }

    // The larger number is stored first, so (3, 7) and (7, 3) give the same entry {7, 3}. A slot
    // is not paired with itself.
    static void AddPair(std::set<std::pair<uint32_t, uint32_t>>& set, uint32_t a, uint32_t b)
    {
        if (a != b)
        {
            set.insert({a > b ? a : b, a > b ? b : a});
        }
    }

    // The block walked backwards from `live`; pairs recorded when asked. The live-in.
    SLive Walk(CGen4LIRBasicBlock* block, SLive live, SInterferencePairs* pairs)
    {
        for (auto it = block->End(); it != block->Begin();)
        {
            --it;
            const CGen4LIRInstruction& i = **it;
            if (pairs != nullptr)
            {
                // A copy, because the sources added below count only for this instruction's pairs.
                // Added to live itself, they would look live after the instruction to everything
                // that follows in the walk.
                SLive after = live;
                // The sources that stand for unwritten channels are the destinations' own old values.
                if (i.ExtendSourceLiveRanges())
                {
                    // The added sources are the last register sources. With 1 flag source, 3
                    // register sources and 1 added source, regEnd is 3: operands 1 and 2 are kept
                    // live past the destinations, and operand 3 is an old value. The predicate
                    // sources are likewise the last flag sources and are not extended.
                    const unsigned int regEnd = i.m_FlagSourceCount + i.m_RegSourceCount - i.m_AddedSourceCount;
                    const unsigned int flagEnd = i.m_FlagSourceCount - i.m_PredicateSourceCount;
                    // A source that is a destination's own old value stays with that destination.
                    CSlots old;
                    ForEachSlot(i, true, false, [&](uint32_t s, unsigned int k, uint32_t) {
                        if (k >= regEnd)
                        {
                            old.insert(Map(s));
                        }
                    });
                    ForEachSlot(i, true, false, [&](uint32_t s, unsigned int k, uint32_t) {
                        if (k < regEnd && old.count(Map(s)) == 0)
                        {
                            after.regs.insert(Map(s));
                        }
                    });
                    ForEachSlot(i, true, true, [&](uint32_t s, unsigned int k, uint32_t) {
                        if (k < flagEnd)
                        {
                            after.flags.insert(Map(s));
                        }
                    });
                }
                const bool copy = i.IsCopyInstruction();
                // A phi stands for a copy of one of its sources at the end of a predecessor (at a call
                // site), and those of a phi among them for copies of theirs: whichever of them is live
                // there holds the value the phi takes (the liveness of a function's body joins what
                // is live after all of its calls).
                const CSlots own = i.IsPhiInstruction() && i.m_DestSlotCount != 0 ? PhiSources(Map(i.m_pDestSlots[0]))
                                                                                   : CSlots{};
                // Pairs every destination slot with everything live after the instruction, even
                // when the destination itself is never read, since the write would still overwrite
                // a live register. Equal values and the sources of a phi are exempt.
                const auto define = [&](bool flags) {
                    ForEachSlot(i, false, flags, [&](uint32_t s, unsigned int, uint32_t) {
                        const uint32_t d = Map(s);
                        for (uint32_t m : flags ? after.flags : after.regs)
                        {
                            if (Same(d) != Same(m) && own.count(m) == 0)
                            {
                                AddPair(flags ? pairs->flags : pairs->registers, d, m);
                            }
                        }
                    });
                };
                if (!copy)
                {
                    define(false);
                    define(true);
                }
                else
                {
                    for (uint32_t k = 0; k < i.m_DestSlotCount; ++k)
                    {
                        const bool flag = k < (i.m_FlagDestCount != 0 ? i.m_pDestFirstSlot[0] + i.m_pDestSize[0] : 0);
                        const uint32_t d = Map(i.m_pDestSlots[k]);
                        // Each destination slot of a copy may share a register with its own source
                        // slot only. When {4, 5} is copied to {8, 9} and both sources live on, 8
                        // is paired with 5 but not with 4. The value 0xFFFFFFFF marks a
                        // destination slot without a matching source.
                        const uint32_t except = k < i.m_SourceSlotCount ? Map(i.m_pSourceSlots[k]) : 0xFFFFFFFFu;
                        for (uint32_t m : flag ? after.flags : after.regs)
                        {
                            if (m != except && Same(d) != Same(m))
                            {
                                AddPair(flag ? pairs->flags : pairs->registers, d, m);
                            }
                        }
                    }
                }
            }
            // A split reads a register of its whole only for a part that is read later.
            std::vector<bool> splitRead;
            // Has to be read before the kills below, which remove the destinations from the live
            // set. If a split writes 10 and 11 and only 11 is live, only the second source slot is
            // read.
            if (i.IsSplitInstruction())
            {
                for (uint32_t k = 0; k < i.m_DestSlotCount; ++k)
                {
                    splitRead.push_back(live.regs.count(Map(i.m_pDestSlots[k])) != 0);
                }
            }
            // Kills, then uses; a call reads what its callee's entry reads.
            ForEachSlot(i, false, false, [&](uint32_t s, unsigned int, uint32_t) { live.regs.erase(Map(s)); });
            ForEachSlot(i, false, true, [&](uint32_t s, unsigned int, uint32_t) { live.flags.erase(Map(s)); });
            // Counts register source slots across all operands, so that the source slot k lines up
            // with the destination slot k of a split. Slots past the last destination are read
            // unconditionally.
            uint32_t sourceSlot = 0;
            const bool phi = i.IsPhiInstruction();
            ForEachSlot(i, true, false, [&](uint32_t s, unsigned int, uint32_t) {
                const uint32_t k = sourceSlot++;
                if (!phi && (!i.IsSplitInstruction() || k >= splitRead.size() || splitRead[k]))
                {
                    live.regs.insert(Map(s));
                }
            });
            ForEachSlot(i, true, true, [&](uint32_t s, unsigned int, uint32_t) {
                // Phi sources are left out here because LiveOut, or the call site for an entry
                // block, adds them at the end of the matching predecessor.
                if (!phi)
                {
                    live.flags.insert(Map(s));
                }
            });
            if (i.IsFunctionCallInstruction() && i.IsFunctionInstruction())
            {
                const CGen4KernelFunction* callee =
                    m_List.GetFunctionByNumber(static_cast<const CGen4LIRFunctionInstruction&>(i).GetLabel());
                if (callee != nullptr)
                {
                    // What is live after the call is live at the callee's exit.
                    if (!m_Summary)
                    {
                        m_ExitChanged = m_Exit[callee].Add(live) || m_ExitChanged;
                    }
                    // The callee's certain writes end the liveness of those registers before the
                    // call, and the removal must come before its entry reads are added, as a
                    // register it both reads and writes is live here. Flags have no must-def set
                    // and stay live across the call.
                    for (uint32_t x : m_MustDef[callee])
                    {
                        live.regs.erase(x);
                    }
                    live.Add(m_Entry[callee]);
                    const auto site = m_Site.find(&i);
                    if (callee->m_pGraph != nullptr && callee->m_pGraph->m_pEntry != nullptr && site != m_Site.end())
                    {
                        // Phis in the callee's entry block choose by call site, so only the source
                        // that belongs to this call becomes live.
                        AddPhiSources(callee->m_pGraph->m_pEntry, site->second, live);
                    }
                }
            }
        }
        return live;
    }

    const CGen4KernelFunctionList& m_List;
    const std::function<uint32_t(uint32_t)>& m_Map;
    std::map<const CGen4LIRBasicBlock*, SLive> m_In;
    std::map<const CGen4KernelFunction*, SLive> m_Entry;
    std::map<const CGen4KernelFunction*, SLive> m_Exit;
    // Set by Walk and reset at the start of each sweep of FixedPoint.
    bool m_ExitChanged = false;
    // Selects the round: true while m_Entry is filled, false while m_Exit is filled and the pairs
    // are recorded.
    bool m_Summary = false;
    // Holds mapped numbers, so Walk erases them from a live set without mapping them again.
    std::map<const CGen4KernelFunction*, CSlots> m_MustDef;
    std::map<const CGen4LIRInstruction*, unsigned int> m_Site;
    std::map<uint32_t, uint32_t> m_Same;
    std::map<uint32_t, CSlots> m_PhiSources;
};

} // namespace

// With an empty map the pairs are between the slot numbers themselves, and copies and phis of one
// value are exempt. With a map they are between the mapped numbers.
SInterferencePairs ComputeInterferencePairs(const CGen4KernelFunctionList& list,
                                            const std::function<uint32_t(uint32_t)>& map)
{
    return CChecker(list, map).Run();
}

// Returns the first conflicting pair for which same gives one result, or an empty string if there
// is none. If same gives 2 for both members of {7, 3}, the text is "7 and 3 share 2". The function
// must not be empty, as it is called without a check.
std::string FindSharedPair(const std::set<std::pair<uint32_t, uint32_t>>& pairs,
                           const std::function<uint32_t(uint32_t)>& same)
{
    for (const auto& pair : pairs)
    {
        if (same(pair.first) == same(pair.second))
        {
            return std::to_string(pair.first) + " and " + std::to_string(pair.second) + " share " +
                   std::to_string(same(pair.first));
        }
    }
    return "";
}

// Visits functions in array order, blocks in index order and instructions front to back, skipping
// functions without a graph. A visitor that returns false ends the whole traversal and not just
// the current block.
void ForEachInstruction(const CGen4KernelFunctionList& list,
                        const std::function<bool(unsigned int, unsigned int, CGen4LIRInstruction&)>& visit)
{
    for (unsigned int f = 0; f < list.m_Functions.GetUsedExtent(); ++f)
    {
        CGen4KernelFunction* function = list.m_Functions.GetElement(f);
        CGen4LIRControlFlowGraph* graph = function != nullptr ? function->m_pGraph : nullptr;
        for (unsigned int b = 0; graph != nullptr && b < graph->GetBlockCount(); ++b)
        {
            CGen4LIRBasicBlock* block = graph->GetBlock(b);
            for (auto it = block->Begin(); it != block->End(); ++it)
            {
                if (!visit(f, b, **it))
                {
                    return;
                }
            }
        }
    }
}

// For each instruction the destinations come first, then the sources, with flags ahead of
// registers in both. Operands of size 0 are visited too, so a visitor must check the size before
// it reads a slot. The slot pointer refers to the instruction's own array.
void ForEachOperand(const CGen4KernelFunctionList& list,
                    const std::function<bool(const SOperandView&)>& visit)
{
    ForEachInstruction(list, [&](unsigned int f, unsigned int b, CGen4LIRInstruction& i) {
        for (int source = 0; source < 2; ++source)
        {
            const uint32_t* sizes = source ? i.m_pSourceSize : i.m_pDestSize;
            const uint32_t* firsts = source ? i.m_pSourceFirstSlot : i.m_pDestFirstSlot;
            const uint32_t* slots = source ? i.m_pSourceSlots : i.m_pDestSlots;
            const unsigned int flags = source ? i.m_FlagSourceCount : i.m_FlagDestCount;
            const unsigned int count = source ? i.SourceCount() : i.DestCount();
            for (unsigned int k = 0; sizes != nullptr && k < count; ++k)
            {
                if (!visit({f, b, i, source != 0, k, k < flags, slots + firsts[k], sizes[k]}))
                {
                    return false;
                }
            }
        }
        return true;
    });
}

// Looks for an operand whose registers are not consecutive after mapping and describes the first
// one found. Slots mapped to 12, 13 and 15 fail at register 2, because 12 + 2 is 14, and the text
// ends in "register 2 is 15 after 12". An empty result means every operand is contiguous.
std::string FindSplitOperand(const CGen4KernelFunctionList& list,
                             const std::function<uint32_t(uint32_t)>& map)
{
    const auto number = [&](uint32_t slot) { return map ? map(slot) : slot; };
    std::string found;
    ForEachOperand(list,
                   [&](const SOperandView& o)
                   {
                       // The size test keeps an empty operand from having its first slot read; the
                       // loop below then does nothing for it.
                       const uint32_t head = o.size != 0 ? number(o.slots[0]) : 0;
                       for (uint32_t r = 1; r < o.size && found.empty(); ++r)
                       {
                           const uint32_t n = number(o.slots[r]);
                           if (n != head + r)
                           {
                               found = "function " + std::to_string(o.function) + " block " +
                                       std::to_string(o.block) + " type " +
                                       std::to_string(o.instruction.m_Type) +
                                       (o.source ? " source " : " destination ") + std::to_string(o.operand) +
                                       ": register " + std::to_string(r) + " is " + std::to_string(n) +
                                       " after " + std::to_string(head);
                           }
                       }
                       return found.empty();
                   });
    return found;
}

} // namespace lirtest

// Coalescing: the block pass that unites the live ranges of copies, predicated writes, splits, joins
// and coalescable sends in the live-range forest and the graph, the kernel-function list's
// alternation of graph building and coalescing passes, and the merge of one-register exit copies.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/regalloc/InterferenceGraph.h"

namespace GHAL3D
{

namespace
{

// Merges live ranges in rounds. BuildCoalesce builds the graph once to learn register sizes and
// block heads, then alternates a fresh graph with a pass over the blocks until no enabled pass
// joins anything more. In a pass, the block's Coalesce asks CCoalescer whether two slots conflict
// and whether multi-register values stay consecutive, and then joins them in both the graph and
// the disjoint sets, which must agree. MergeRegisterCopies is a separate path: it settles a table
// of register sizes and then merges copies in the exit blocks of functions other than the main
// one.
class CCoalescer
{
public:
    // With no symbol table the count is 0, so Find returns its argument and Join does nothing.
    CCoalescer(CGen4ShaderSymbolTable* symbols, CLIRDisjointSet* sets, CGen4LIRInterferenceGraph* graph)
        : m_Fixed(symbols != nullptr ? symbols->m_FixedRegisterCount : 0),
          m_Count(symbols != nullptr ? symbols->GetValueCount() : 0), m_pSets(sets), m_pGraph(graph)
    {
    }

    // Values at or beyond m_Count have no set and stand for themselves.
    uint32_t Find(uint32_t v) const { return v < m_Count ? m_pSets[v].GetSetValue() : v; }
    // Two values already in one live range also count as a conflict. Coalesce therefore calls
    // IsNullInstruction before it acts on the conflict, so that a copy with nothing left to move
    // can still be removed.
    bool Conflict(uint32_t a, uint32_t b) const
    {
        const uint32_t x = Find(a);
        const uint32_t y = Find(b);
        return x == y || m_pGraph->HasEdge(x, y);
    }
    // Fixed registers have the lowest numbers, so comparing the representative is enough. This
    // relies on a fixed register staying the representative when something is joined into it.
    bool Fixed(uint32_t v) const { return Find(v) < m_Fixed; }
    // A block here is a run of consecutive live ranges that holds one multi-register value. Its
    // head is the first of them, as recorded by BuildCoalesce.
    bool IsHead(uint32_t v) const
    {
        const CGen4LIRInterferenceGraphNode* node = m_pGraph->GetNode(Find(v));
        return node != nullptr && node->m_Head == Find(v);
    }
    uint32_t NodeSize(uint32_t v) const
    {
        const CGen4LIRInterferenceGraphNode* node = m_pGraph->GetNode(Find(v));
        return node != nullptr ? node->m_Size : 0;
    }

    // Joins the live range of `from` into that of `into` (values): graph first, then the forest.
    // Two different fixed registers stay apart.
    RETVAL Join(uint32_t into, uint32_t from, bool& changed)
    {
        // Values outside the table are skipped and reported as success, with `changed` left alone.
        if (into >= m_Count || from >= m_Count)
        {
            return RETVAL_SUCCESS;
        }
        CLIRDisjointSet* ri = m_pSets[into].Find();
        CLIRDisjointSet* rf = m_pSets[from].Find();
        const uint32_t y = ri->GetValue();
        const uint32_t x = rf->GetValue();
        if (x == y || (x < m_Fixed && y < m_Fixed))
        {
            return RETVAL_SUCCESS;
        }
        // The graph step can fail. As it comes first, a failure leaves the disjoint sets untouched
        // and `changed` unset.
        const RETVAL result = m_pGraph->CoalesceAndUnionSizes(y, x);
        if (Failed(result))
        {
            return result;
        }
        rf->Join(*ri);
        changed = true;
        return RETVAL_SUCCESS;
    }
    // Slot pair by the copy rule: a fixed destination takes the source, else the source takes it.
    RETVAL JoinPair(uint32_t destination, uint32_t source, bool& changed)
    {
        // The surviving side is chosen so that a fixed register is kept: a fixed destination
        // absorbs the source, and otherwise the source survives, fixed or not.
        return Fixed(destination) ? Join(destination, source, changed) : Join(source, destination, changed);
    }

    // A live range in no block of several registers.
    bool Lone(uint32_t lr) const
    {
        const CGen4LIRInterferenceGraphNode* node = m_pGraph->GetNode(lr);
        // A head of 0xFFFFFFFF marks a live range that belongs to no block. A member that is not
        // the head of its block is not alone, whatever its size.
        return node == nullptr || node->m_Head == 0xFFFFFFFFu || (node->m_Head == lr && node->m_Size <= 1);
    }
    // Whether joining the slots of two operands of `size` registers pair by pair (`into` given, else
    // by the copy rule) keeps every multi-register value on consecutive live ranges: a live range that
    // goes away must stand alone, or its whole block must go, onto consecutive live ranges.
    bool KeepsBlocks(const uint32_t* destination, const uint32_t* source, uint32_t size, bool intoDestination,
                     bool byCopyRule) const
    {
        for (uint32_t k = 0; k < size; ++k)
        {
            // The side that goes away can differ from slot to slot under the copy rule, so it is
            // worked out again for every k.
            const bool intoDest = byCopyRule ? Fixed(destination[k]) : intoDestination;
            const uint32_t* from = intoDest ? source : destination;
            const uint32_t* into = intoDest ? destination : source;
            const uint32_t f = Find(from[k]);
            if (f == Find(into[k]) || Lone(f))
            {
                continue;
            }
            // The node exists here, because Lone returns true for a missing one.
            const uint32_t h = m_pGraph->GetNode(f)->m_Head;
            const CGen4LIRInterferenceGraphNode* head = m_pGraph->GetNode(h);
            const uint32_t blockSize = head != nullptr ? head->m_Size : 0;
            // The order of the tests matters in unsigned arithmetic: the first keeps f - h from
            // wrapping and the second keeps k - (f - h) from wrapping. Together they demand that
            // the whole block lies inside the operand. With h = 20, f = 22 and k = 1, the block
            // would start one slot before the operand, so the join is refused.
            if (h > f || f - h > k || k - (f - h) + blockSize > size)
            {
                return false;
            }
            // `base` is the slot where the vanishing block starts. For a block 20, 21 met at k = 1
            // with f = 21, base is 0. Slots 0 and 1 must then hold 20 and 21, and the other side
            // must be consecutive too: 50, 51 passes, while 50, 60 is refused.
            const uint32_t base = k - (f - h);
            const uint32_t intoBase = Find(into[base]);
            for (uint32_t j = 0; j < blockSize; ++j)
            {
                if (Find(from[base + j]) != h + j || Find(into[base + j]) != intoBase + j)
                {
                    return false;
                }
            }
        }
        return true;
    }

    uint32_t m_Fixed;
    uint32_t m_Count;
    CLIRDisjointSet* m_pSets;
    CGen4LIRInterferenceGraph* m_pGraph;
};

// An operand's slots lie next to each other in one array shared by the instruction's sources. With
// a first slot of 3, k = 2 reads entry 5. The index is not checked, so callers keep k below the
// operand's size.
uint32_t SourceSlot(const CGen4LIRInstruction& i, unsigned int operand, unsigned int k)
{
    return i.m_pSourceSlots[i.m_pSourceFirstSlot[operand] + k];
}
uint32_t DestSlot(const CGen4LIRInstruction& i, unsigned int operand, unsigned int k)
{
    return i.m_pDestSlots[i.m_pDestFirstSlot[operand] + k];
}

// Whether some slot of a destination operand conflicts with the source operand it stands for, or
// joining them would take a multi-register value off consecutive live ranges.
bool OperandsConflict(const CCoalescer& c, const CGen4LIRInstruction& i, unsigned int dest, unsigned int source)
{
    const uint32_t size = i.m_pDestSize[dest];
    // The size comes from the destination, so the source must have at least as many slots.
    // PredicateConflict compares the two sizes before it calls this.
    for (uint32_t k = size; k-- > 0;)
    {
        if (c.Conflict(DestSlot(i, dest, k), SourceSlot(i, source, k)))
        {
            return true;
        }
    }
    return !c.KeepsBlocks(i.m_pDestSlots + i.m_pDestFirstSlot[dest],
                          i.m_pSourceSlots + i.m_pSourceFirstSlot[source], size, false, true);
}

// Predicated writes: the conflict test with its shape rules; `refused` when a pair's sizes differ.
bool PredicateConflict(const CCoalescer& c, const CGen4LIRInstruction& i, bool& refused)
{
    // Added sources pair with register destinations and predicate sources with flag destinations,
    // one to one. Unequal counts leave no pairing. `refused` makes Coalesce pass over the
    // instruction, even ahead of its null-instruction test.
    refused = i.m_AddedSourceCount != i.m_RegDestCount || i.m_PredicateSourceCount != i.m_FlagDestCount;
    if (refused)
    {
        return true;
    }
    // The added sources are the last of the register sources. With five register sources of which
    // two are added, sources 3 and 4 pair with destinations 0 and 1.
    const unsigned int firstAdded = i.m_RegSourceCount - i.m_AddedSourceCount;
    for (unsigned int a = firstAdded; a < i.m_RegSourceCount; ++a)
    {
        for (unsigned int b = firstAdded; b < a; ++b)
        {
            // Two added sources that start at the same register would tie that one value to two
            // destinations, so this counts as a conflict. Empty operands are left out first
            // because they have no slot to read.
            if (i.m_pSourceSize[i.RegSource(a)] != 0 && i.m_pSourceSize[i.RegSource(b)] != 0 &&
                SourceSlot(i, i.RegSource(a), 0) == SourceSlot(i, i.RegSource(b), 0))
            {
                return true;
            }
        }
    }
    for (unsigned int j = i.m_RegDestCount; j-- > 0;)
    {
        const unsigned int source = i.RegSource(firstAdded + j);
        if (i.m_pDestSize[i.RegDest(j)] != i.m_pSourceSize[source])
        {
            refused = true;
            return true;
        }
        if (OperandsConflict(c, i, i.RegDest(j), source))
        {
            return true;
        }
    }
    // Flag operands come first in the operand lists, so they are indexed directly, without RegDest
    // or RegSource. The predicate sources are the last of the flag sources.
    const unsigned int firstPredicate = i.m_FlagSourceCount - i.m_PredicateSourceCount;
    for (unsigned int j = i.m_FlagDestCount; j-- > 0;)
    {
        if (i.m_pDestSize[j] != i.m_pSourceSize[firstPredicate + j])
        {
            refused = true;
            return true;
        }
        if (OperandsConflict(c, i, j, firstPredicate + j))
        {
            return true;
        }
    }
    return false;
}

// The split shape test: false when the split is to be left alone.
bool SplitShapeAccepted(const CCoalescer& c, const CGen4LIRInstruction& i)
{
    if (i.m_RegSourceCount == 0)
    {
        return false;
    }
    const uint32_t u = i.m_pSourceSize[i.RegSource(0)];
    for (unsigned int d = i.m_RegDestCount; d-- > 0;)
    {
        const uint32_t w = i.m_pDestSize[i.RegDest(d)];
        if (w == 0)
        {
            continue;
        }
        const uint32_t r = DestSlot(i, i.RegDest(d), 0);
        // A part has to begin its own block and must not be a fixed register, otherwise moving it
        // would disturb a neighbour or a fixed assignment.
        if (c.m_pGraph->GetNode(c.Find(r)) == nullptr || !c.IsHead(r) || c.Fixed(r))
        {
            return false;
        }
        const uint32_t size = c.NodeSize(r);
        // A block no larger than the part holds nothing beyond it, so the part can move alone. A
        // larger one rules the split out: a one-register part that heads a block of four would
        // drag three more registers along.
        if (size <= w)
        {
            continue;
        }
        if (d != 0 || size != u || i.m_DestSlotCount < i.m_FlagDestCount + u)
        {
            return false;
        }
        const uint32_t head = c.Find(r);
        for (uint32_t k = 0; k < u; ++k)
        {
            if (c.Find(DestSlot(i, i.RegDest(0), k)) != head + k)
            {
                return false;
            }
        }
        // The parts already form the source's block: nothing to unite.
        return false;
    }
    return true;
}

} // namespace

// Handles one block from its last instruction to its first. An instruction of a selected kind is
// tested for conflicts before its slots are joined. Copies disappear once joined; the other kinds
// stay in the list with their live ranges united. `changed` is set when something was joined and
// is not cleared here.
RETVAL CGen4LIRBasicBlock::Coalesce(bool copies, bool splits, bool joins, bool coalescable, bool endOfThread,
                                    CGen4ShaderSymbolTable* symbols, CLIRDisjointSet* sets,
                                    CGen4LIRInterferenceGraph* graph, bool& changed)
{
    CCoalescer c(symbols, sets, graph);
    RETVAL result = RETVAL_SUCCESS;
    for (auto it = m_Instructions.End(); it != m_Instructions.Begin() && Succeeded(result);)
    {
        --it;
        CGen4LIRInstruction& i = **it;
        // The tests below index both size arrays, so an instruction that lacks either is passed
        // over.
        if (i.m_pSourceSize == nullptr || i.m_pDestSize == nullptr)
        {
            continue;
        }
        const bool copy = copies && i.IsCopyInstruction();
        const bool predicate = copies && !copy && (i.IsPredicateInstruction() || i.IsWriteMaskPredicateInstruction());
        const bool split = splits && i.IsSplitInstruction();
        const bool join = joins && i.IsJoinInstruction();
        // An instruction that ends the thread takes part just when the caller passes
        // `endOfThread`.
        const bool send = coalescable && !join && i.IsCoalescableInstruction() &&
                          (endOfThread || !i.IsEndOfThreadInstruction());
        if (!copy && !predicate && !split && !join && !send)
        {
            continue;
        }
        bool conflict = false;
        bool refused = false;
        if (copy)
        {
            for (uint32_t k = i.m_DestSlotCount; k-- > 0 && !conflict;)
            {
                // The count is tested before the slot is read, so a destination slot without a
                // matching source slot is a conflict and not a read past the array.
                conflict = k >= i.m_SourceSlotCount || c.Conflict(i.m_pDestSlots[k], i.m_pSourceSlots[k]);
            }
            // KeepsBlocks runs when no conflict was found, which also means that the source has at
            // least as many slots as the destination.
            conflict =
                conflict || !c.KeepsBlocks(i.m_pDestSlots, i.m_pSourceSlots, i.m_DestSlotCount, false, true);
        }
        else if (predicate)
        {
            conflict = PredicateConflict(c, i, refused);
        }
        if (refused || (split && !SplitShapeAccepted(c, i)))
        {
            continue;
        }
        // An instruction that has become null needs no joining. A copy is taken out here without
        // setting `changed`, so it does not cause another round by itself.
        if (i.IsNullInstruction(sets))
        {
            if (copy)
            {
                i.m_Dead = 1;
                auto position = it;
                ++it;
                m_Instructions.Remove(position);
            }
            continue;
        }
        // This flag is set for copies and predicated writes. Splits, joins and sends do their
        // conflict tests below, part by part, so one clash does not stop the other parts.
        if (conflict)
        {
            continue;
        }
        if (copy)
        {
            for (uint32_t k = i.m_DestSlotCount; k-- > 0 && Succeeded(result);)
            {
                result = c.JoinPair(i.m_pDestSlots[k], i.m_pSourceSlots[k], changed);
            }
            // The copy goes after its pairs have been joined without a failure; if a join fails,
            // it stays in the list.
            if (Succeeded(result))
            {
                i.m_Dead = 1;
                auto position = it;
                // The iterator steps forward before the removal, so it does not point at the
                // removed entry. The decrement at the top of the loop then lands on the
                // instruction before the copy.
                ++it;
                m_Instructions.Remove(position);
            }
            continue;
        }
        if (predicate)
        {
            // Uses the same pairing as PredicateConflict, which has already compared the sizes, so
            // indexing the source by the destination's size stays in range. The instruction itself
            // remains, since it still writes under its predicate.
            const unsigned int firstAdded = i.m_RegSourceCount - i.m_AddedSourceCount;
            for (unsigned int j = i.m_RegDestCount; j-- > 0 && Succeeded(result);)
            {
                for (uint32_t k = i.m_pDestSize[i.RegDest(j)]; k-- > 0 && Succeeded(result);)
                {
                    result = c.JoinPair(DestSlot(i, i.RegDest(j), k), SourceSlot(i, i.RegSource(firstAdded + j), k),
                                        changed);
                }
            }
            const unsigned int firstPredicate = i.m_FlagSourceCount - i.m_PredicateSourceCount;
            for (unsigned int j = i.m_FlagDestCount; j-- > 0 && Succeeded(result);)
            {
                for (uint32_t k = i.m_pDestSize[j]; k-- > 0 && Succeeded(result);)
                {
                    result = c.JoinPair(DestSlot(i, j, k), SourceSlot(i, firstPredicate + j, k), changed);
                }
            }
            continue;
        }
        if (split)
        {
            // Parts that hold their own value next to the whole (live at once) stay apart.
            unsigned int n = 0;
            for (unsigned int d = 0; d < i.m_RegDestCount && Succeeded(result); ++d)
            {
                const uint32_t w = i.m_pDestSize[i.RegDest(d)];
                if (w == 0)
                {
                    continue;
                }
                const uint32_t r = DestSlot(i, i.RegDest(d), 0);
                // The shape is tested again for each part, because joins made for earlier parts of
                // this split may have changed heads and sizes.
                if (c.IsHead(r) && !c.Fixed(r) && c.NodeSize(r) <= w)
                {
                    bool clash = false;
                    for (uint32_t m = 0; m < w && !clash; ++m)
                    {
                        // Parts of equal width lie end to end in the source. For parts of two
                        // registers, register 1 of part 2 is source slot 2 * 2 + 1 = 5.
                        const uint32_t slot = n * w + m;
                        // The range test comes first and protects the slot read. It also keeps the
                        // KeepsBlocks call below inside the source, as that call is skipped after
                        // a clash.
                        clash = slot >= i.m_pSourceSize[i.RegSource(0)] ||
                                c.Conflict(DestSlot(i, i.RegDest(d), m), SourceSlot(i, i.RegSource(0), slot));
                    }
                    clash = clash ||
                            !c.KeepsBlocks(i.m_pDestSlots + i.m_pDestFirstSlot[i.RegDest(d)],
                                           i.m_pSourceSlots + i.m_pSourceFirstSlot[i.RegSource(0)] + n * w, w,
                                           false, true);
                    for (uint32_t m = 0; m < w && !clash && Succeeded(result); ++m)
                    {
                        result = c.JoinPair(DestSlot(i, i.RegDest(d), m), SourceSlot(i, i.RegSource(0), n * w + m),
                                            changed);
                    }
                }
                // Counts a part even when it was not joined, because it still takes up its place
                // in the source. Empty parts were skipped above and take up none.
                ++n;
            }
            continue;
        }
        // Joins and coalescable instructions: whole source operands join into the destination.
        const bool flagJoin = join && i.m_FlagDestCount != 0;
        // A join with flag destinations works on the flag operands alone. In the other cases the
        // register destinations are visited, which start after the flags.
        const unsigned int firstDest = flagJoin ? 0 : i.m_FlagDestCount;
        const unsigned int destEnd = flagJoin ? i.m_FlagDestCount : i.DestCount();
        for (unsigned int dest = firstDest; dest < destEnd && Succeeded(result); ++dest)
        {
            const uint32_t w = i.m_pDestSize[dest];
            // `p` is a register position within the destination. It moves on by a whole source
            // operand after a join and by one register otherwise.
            for (uint32_t p = 0; p < w && Succeeded(result);)
            {
                unsigned int operand = 0;
                unsigned int slot = 0;
                if (join)
                {
                    const unsigned int firstSource = flagJoin ? 0 : i.m_FlagSourceCount;
                    // The sources of a join are laid end to end, using the size of the first one
                    // as the unit. With a unit of 2 and firstSource 0, p = 5 falls in operand 2,
                    // slot 1. A unit of 0 ends this destination before the division.
                    const uint32_t unit = i.SourceCount() > firstSource ? i.m_pSourceSize[firstSource] : 0;
                    if (unit == 0)
                    {
                        break;
                    }
                    operand = firstSource + p / unit;
                    slot = p % unit;
                }
                else if (!i.GetRegisterCoalesceMapping(dest - i.m_FlagDestCount, p, operand, slot))
                {
                    ++p;
                    continue;
                }
                else
                {
                    operand += i.m_FlagSourceCount;
                }
                // An operand number past the last source gives size 0, which the next test rejects
                // before it reads the scalar array.
                const uint32_t z = operand < i.SourceCount() ? i.m_pSourceSize[operand] : 0;
                // An operand is taken whole or not at all: `p` has to stand at its first register
                // and all of it has to fit. At p = 6 in an eight-register destination, a
                // two-register operand fits and a four-register one does not. Operands marked as
                // replicated scalars are left out.
                bool take = slot == 0 && z != 0 && p + z <= w &&
                            !(i.m_pReplicateScalar != nullptr && i.m_pReplicateScalar[operand] != 0);
                for (uint32_t k = 0; take && k < z; ++k)
                {
                    if (join)
                    {
                        take = !c.Conflict(SourceSlot(i, operand, k), DestSlot(i, dest, p + k));
                    }
                    else
                    {
                        // For sends, every following position has to map to the next slot of the
                        // same operand, since the mapping need not be contiguous.
                        unsigned int o = 0;
                        unsigned int s = 0;
                        take = i.GetRegisterCoalesceMapping(dest - i.m_FlagDestCount, p + k, o, s) &&
                               o + i.m_FlagSourceCount == operand && s == k &&
                               !c.Conflict(SourceSlot(i, operand, k), DestSlot(i, dest, p + k));
                    }
                }
                // The slot is read once the operand has passed the tests so far. The 0 is not
                // looked at, because the next condition stops at `take`.
                const uint32_t head = take ? SourceSlot(i, operand, 0) : 0;
                // The source must be a complete block of its own: it starts at its head, is not
                // fixed and has no registers beyond the operand. KeepsBlocks is told that the
                // source side goes away in every slot, matching the direction of the joins below.
                take = take && c.IsHead(head) && !c.Fixed(head) && c.NodeSize(head) <= z &&
                       c.KeepsBlocks(i.m_pDestSlots + i.m_pDestFirstSlot[dest] + p,
                                     i.m_pSourceSlots + i.m_pSourceFirstSlot[operand], z, true, false);
                // Moving on by one register skips the rest of a refused operand. With a unit of 2,
                // a refusal at p = 0 is followed by slot 1 at p = 1, which is refused as well, and
                // p = 2 starts the next operand.
                if (!take)
                {
                    ++p;
                    continue;
                }
                for (uint32_t k = 0; k < z && Succeeded(result); ++k)
                {
                    result = c.Join(DestSlot(i, dest, p + k), SourceSlot(i, operand, k), changed);
                }
                p += z;
            }
        }
    }
    // Other success codes are reported as plain RETVAL_SUCCESS.
    return Succeeded(result) ? RETVAL_SUCCESS : result;
}

namespace
{

// The working storage of one BuildCoalesce call.
struct SBuildStorage
{
    bool Create(unsigned int n, unsigned int values)
    {
        liveRegs.Create(n);
        liveFlags.Create(n);
        divergentRegs.Create(n);
        // The mask array covers the larger of the two counts: with 40 nodes and 64 values, its
        // last index is 63.
        const unsigned int masks = n > values ? n : values;
        // A set that could not be allocated shows up as a capacity other than n. The zero tests
        // keep n - 1 and masks - 1 from wrapping.
        return liveRegs.GetCapacity() == n && liveFlags.GetCapacity() == n && divergentRegs.GetCapacity() == n &&
               (n == 0 || sizes.SetElement(n - 1, 0)) && (masks == 0 || simdMasks.SetElement(masks - 1, 0));
    }
    CLIRSparseSet liveRegs;
    CLIRSparseSet liveFlags;
    CLIRSparseSet divergentRegs;
    CLIRSizeArray sizes;
    CLIRSizeArray simdMasks;
};

} // namespace

// Runs the block build over the functions in list order, with blocks from last to first, and adds
// up their end-of-thread counts. `storage` must point to an SBuildStorage, because it is cast
// without a check. The working sets in it are shared by all the blocks.
RETVAL CGen4KernelFunctionList::BuildBlocks(CGen4ShaderSymbolTable* symbols, CLIRDisjointSet* sets,
                                            CGen4LIRInterferenceGraph* graph, bool firstPass, bool divergent,
                                            bool flagQuarterAlignment, void* storage, unsigned int& endOfThreadCount)
{
    SBuildStorage& s = *static_cast<SBuildStorage*>(storage);
    endOfThreadCount = 0;
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int f = 0; f < m_Functions.GetUsedExtent() && Succeeded(result); ++f)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(f);
        // An empty function entry or one without a graph counts as having no blocks and is
        // skipped.
        CGen4LIRControlFlowGraph* cfg = function != nullptr ? function->m_pGraph : nullptr;
        for (unsigned int b = cfg != nullptr ? cfg->GetBlockCount() : 0; b-- > 0 && Succeeded(result);)
        {
            CGen4LIRBasicBlock* block = cfg->GetBlock(b);
            unsigned int count = 0;
            result = block->Build(block == cfg->m_pEntry, block == cfg->m_pExit, firstPass, divergent,
                                  flagQuarterAlignment, cfg, symbols, sets, s.liveRegs, s.liveFlags, s.divergentRegs,
                                  s.sizes, s.simdMasks, count, graph);
            endOfThreadCount += count;
        }
    }
    return result;
}

// `joins` switches on both joins and coalescable sends. `changed` is raised by a successful join
// and not lowered here, so the caller clears it before the call.
RETVAL CGen4KernelFunctionList::CoalesceBlocks(bool copies, bool splits, bool joins, bool endOfThread,
                                               CGen4ShaderSymbolTable* symbols, CLIRDisjointSet* sets,
                                               CGen4LIRInterferenceGraph* graph, bool& changed)
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int f = 0; f < m_Functions.GetUsedExtent() && Succeeded(result); ++f)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(f);
        CGen4LIRControlFlowGraph* cfg = function != nullptr ? function->m_pGraph : nullptr;
        for (unsigned int b = cfg != nullptr ? cfg->GetBlockCount() : 0; b-- > 0 && Succeeded(result);)
        {
            result = cfg->GetBlock(b)->Coalesce(copies, splits, joins, joins, endOfThread, symbols, sets, graph,
                                                changed);
        }
    }
    return result;
}

// Returns RETVAL_OUT_OF_MEMORY when the working storage cannot be created. Live ranges already
// joined stay joined when a later step fails, as nothing is rolled back.
RETVAL CGen4KernelFunctionList::BuildCoalesce(CGen4ShaderSymbolTable* symbols, CLIRDisjointSet* sets,
                                              CGen4LIRInterferenceGraph* graph, bool divergent,
                                              bool flagQuarterAlignment)
{
    SBuildStorage storage;
    if (!storage.Create(graph->m_NodeCount, symbols->GetValueCount()))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // These three flags play two parts: at first they say which passes are enabled, and later
    // whether a pass has to run again.
    bool modeA = (m_Controls.Flags[1] & KERNEL_COMPILER_CONTROL1_COALESCE_COPIES) != 0;
    bool modeB = (m_Controls.Flags[1] & KERNEL_COMPILER_CONTROL1_COALESCE_SPLITS) != 0;
    bool modeC = (m_Controls.Flags[1] & KERNEL_COMPILER_CONTROL1_COALESCE_JOINS) != 0;
    // Stage value 3 may do without an end-of-thread instruction. Other stages, and a list without
    // a shader, need at least one.
    const bool needsEnd = m_pShader == nullptr || m_pShader->GetStage() != static_cast<SHADER_TYPE>(3);

    unsigned int ends = 0;
    // This first build supplies the node sizes from which the heads are set below. The graph is
    // then reset and built again before any live range is joined.
    RETVAL built = BuildBlocks(symbols, sets, graph, true, divergent, flagQuarterAlignment, &storage, ends);
    if (Failed(built))
    {
        return built;
    }
    if (ends == 0 && needsEnd)
    {
        return RETVAL_FAILURE;
    }
    // Gives every register of a multi-register value the number of its first one. A node 10 of
    // size 4 sets the head of nodes 10 to 13 to 10, and the walk goes on at 14. Size 0 still
    // advances by one, so the loop ends, and such a node keeps the head it had.
    for (unsigned int i = 0; i < graph->m_NodeCount;)
    {
        const unsigned int s = graph->GetNode(i)->m_Size;
        for (unsigned int k = 0; k < s && i + k < graph->m_NodeCount; ++k)
        {
            graph->GetNode(i + k)->m_Head = i;
        }
        i += s > 0 ? s : 1;
    }

    // A kernel that consists of one function with one block takes the shorter schedule below.
    const CGen4KernelFunction* only = m_Functions.GetUsedExtent() == 1 ? m_Functions.GetElement(0) : nullptr;
    const bool singleBlock = only != nullptr && only->m_pGraph != nullptr && only->m_pGraph->GetBlockCount() == 1;
    RETVAL result = RETVAL_SUCCESS;
    for (;;)
    {
        // Joins change which live ranges exist, so every round starts with an emptied graph
        // rebuilt from the current sets.
        result = graph->Reset();
        if (Failed(result))
        {
            break;
        }
        unsigned int counted = 0;
        result = BuildBlocks(symbols, sets, graph, false, divergent, flagQuarterAlignment, &storage, counted);
        if (Failed(result))
        {
            break;
        }
        // With several blocks the end-of-thread count is checked again on the rebuilt graph. A
        // single block relies on the count from the first build.
        if (!singleBlock && counted == 0 && needsEnd)
        {
            result = RETVAL_FAILURE;
            break;
        }
        if (singleBlock)
        {
            // One block: copies, predicated writes and splits together, then joins.
            if (modeA)
            {
                // The flag is cleared and then passed as `changed`, so it comes back true just
                // when the pass joined something. Splits run under modeA here, whatever modeB
                // says.
                modeA = false;
                result = CoalesceBlocks(true, true, false, ends != 0, symbols, sets, graph, modeA);
            }
            else if (modeC)
            {
                modeC = false;
                result = CoalesceBlocks(false, false, true, ends != 0, symbols, sets, graph, modeC);
            }
            if (Failed(result) || (!modeA && !modeC))
            {
                break;
            }
            continue;
        }
        if (modeA)
        {
            modeA = false;
            result = CoalesceBlocks(true, false, false, ends != 0, symbols, sets, graph, modeA);
        }
        // Splits run in the same round when the copies joined nothing, because the graph is then
        // still valid. If round 1 joins a copy, modeA is true again, and splits and joins wait for
        // the rebuilt graph of round 2.
        if (Succeeded(result) && !modeA && modeB)
        {
            modeB = false;
            result = CoalesceBlocks(false, true, false, ends != 0, symbols, sets, graph, modeB);
        }
        if (Succeeded(result) && !modeA && !modeB && modeC)
        {
            modeC = false;
            result = CoalesceBlocks(false, false, true, ends != 0, symbols, sets, graph, modeC);
        }
        // The work is done when no enabled pass has joined anything since the last build.
        if (Failed(result) || (!modeA && !modeB && !modeC))
        {
            break;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------- exit copies

RETVAL CGen4LIRControlFlowGraph::FindRegisterSizes(CGen4RegisterSizeTable& sizes)
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int b = GetBlockCount(); b-- > 0 && Succeeded(result);)
    {
        if (const CGen4LIRBasicBlock* block = GetBlock(b))
        {
            result = block->FindRegisterSizes(sizes);
        }
    }
    return result;
}

// `changed` is handed through to the blocks and not cleared, so the caller can gather one answer
// over several functions and repeat until nothing changes.
RETVAL CGen4LIRControlFlowGraph::PropagateRegisterSizes(CGen4RegisterSizeTable& sizes, bool& changed)
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int b = GetBlockCount(); b-- > 0 && Succeeded(result);)
    {
        if (const CGen4LIRBasicBlock* block = GetBlock(b))
        {
            result = block->PropagateRegisterSizes(sizes, changed);
        }
    }
    return result;
}

// Looks at the exit block alone. A graph without one has nothing to merge and counts as success,
// with `merged` left as it was.
RETVAL CGen4LIRControlFlowGraph::MergeRegisterCopies(unsigned int executionSize, CGen4RegisterSizeTable& sizes,
                                                     bool& merged)
{
    if (m_pExit == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    return m_pExit->MergeRegisterCopies(executionSize, sizes,
                                        m_pKernelFunction != nullptr ? m_pKernelFunction->m_pInstructions : nullptr,
                                        merged);
}

// Works on a table of sizes indexed by value number, which is shared by the whole kernel. Sizes
// are collected once from every function's blocks. Settling them and merging copies then alternate
// until a round merges nothing.
RETVAL CGen4KernelFunctionList::MergeRegisterCopies(unsigned int valueCount, unsigned int executionSize)
{
    CGen4RegisterSizeTable sizes;
    // The test keeps valueCount - 1 from wrapping when there are no values.
    if (valueCount != 0)
    {
        if (!sizes.Resize(valueCount) || !sizes.SetElement(valueCount - 1, 0))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        // Every entry is zeroed explicitly, so no size is taken over from uninitialised memory.
        for (unsigned int v = 0; v < valueCount; ++v)
        {
            sizes.SetElement(v, 0);
        }
    }
    const unsigned int count = m_Functions.GetUsedExtent();
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; k < count && Succeeded(result); ++k)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(k);
        if (function != nullptr && function->m_pGraph != nullptr)
        {
            result = function->m_pGraph->FindRegisterSizes(sizes);
        }
    }
    // A merge can affect sizes elsewhere, so a round that merged something is followed by another
    // settling of the sizes. The table is kept between rounds, not collected anew.
    for (bool merged = true; Succeeded(result) && merged;)
    {
        // Sizes through phis until they settle, then the exit copies of the subroutines.
        for (bool changed = true; Succeeded(result) && changed;)
        {
            // Cleared once per sweep over all functions, so a change in any of them brings another
            // sweep.
            changed = false;
            for (unsigned int k = 0; k < count && Succeeded(result); ++k)
            {
                CGen4KernelFunction* function = m_Functions.GetElement(k);
                if (function != nullptr && function->m_pGraph != nullptr)
                {
                    result = function->m_pGraph->PropagateRegisterSizes(sizes, changed);
                }
            }
        }
        merged = false;
        for (unsigned int k = 0; k < count && Succeeded(result); ++k)
        {
            CGen4KernelFunction* function = m_Functions.GetElement(k);
            // The main function takes part in settling the sizes, but its exit block is left out
            // of the merging.
            if (function != nullptr && function->m_pGraph != nullptr && !function->IsMainFunction())
            {
                result = function->m_pGraph->MergeRegisterCopies(executionSize, sizes, merged);
            }
        }
    }
    return result;
}

} // namespace GHAL3D

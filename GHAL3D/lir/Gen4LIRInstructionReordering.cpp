// Instruction reordering and atomic runs. Reordering hoists sampler messages, constant-buffer loads,
// joins and splits of a block up to right behind the last definition of their sources (never above
// the block's last label or call), within a budget of source registers, and sinks the definition of a
// render-target write's source down to right before the write (never past a call). Atomic marking
// marks the runs of adjacent sampler messages or render-target writes of one atomic id that write no
// common register.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"

namespace GHAL3D
{

namespace
{

using CPositions = kSTD::CArray<unsigned int, CAllocator>;
using CValueSet = kSTD::CBitSet<CAllocator>;

// Moves instructions inside their basic block by tracking, for each value, the position of its
// latest definition. The graph method resets that table per block from the live-in sets and visits
// blocks along the dominator tree; the block method walks forward once, hoisting or sinking and
// then recording positions again for whatever shifted. The set of values read so far is shared by
// all blocks of the walk and is what stops a definition from sinking past a reader. This constant
// marks a value neither live on entry nor defined yet; being the largest position, it also pins
// any reader in place. MarkAtomics is a separate walk that uses none of these tables.
constexpr unsigned int kUndefined = 0xFFFFFFFFu;

unsigned int Position(const CPositions& positions, unsigned int value)
{
    return value < positions.GetCount() ? positions.GetElement(value) : 0;
}

// Every destination register defined at `q`; every source register read.
bool Record(const CGen4LIRInstruction& i, unsigned int q, CPositions& positions, CValueSet& used)
{
    // The slot arrays cover flag operands as well, so flags and registers share one numbering and
    // one table. A later record of the same value overwrites the earlier position.
    for (unsigned int s = 0; s < i.m_DestSlotCount; ++s)
    {
        if (!positions.SetElement(i.m_pDestSlots[s], q))
        {
            return false;
        }
    }
    for (unsigned int s = 0; s < i.m_SourceSlotCount; ++s)
    {
        if (!used.SetGrowing(i.m_pSourceSlots[s]))
        {
            return false;
        }
    }
    return true;
}

bool IsSamplerMessage(const CGen4LIRInstruction& i)
{
    return i.m_Type == GEN4_LIR_CP_SAMPLE || i.m_Type == GEN4_LIR_CS_SAMPLE;
}

unsigned int SourceRegisterCount(const CGen4LIRInstruction& i)
{
    // Flag sources are left out and added register sources are included; a register read by two
    // sources counts twice.
    unsigned int count = 0;
    for (unsigned int s = 0; s < i.m_RegSourceCount; ++s)
    {
        count += i.m_pSourceSize[i.RegSource(s)];
    }
    return count;
}

bool InGroup(const CGen4LIRInstruction* i, uint32_t id)
{
    return i != nullptr && i->m_Type == GEN4_LIR_CS_SAMPLE && i->GetAtomicId() == id;
}

} // namespace

RETVAL CGen4LIRControlFlowGraph::ReorderInstructions(unsigned int valueCount, unsigned int, unsigned int maxGrfCount,
                                                     CGen4ShaderSymbolTable* symbols, CGen4LIRInstructionList* list,
                                                     bool keepAtomicGroups)
{
    CPositions positions;
    CValueSet used;
    used.Create(valueCount);
    // The bit set's Create reports nothing here, so the resulting sizes are checked instead. Both
    // must cover all values before the walk, since the per-block reset ignores the result of
    // SetElement.
    if ((valueCount != 0 && !positions.CreateArray(valueCount)) || positions.GetCount() < valueCount ||
        used.GetSize() < valueCount)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // Half of the register count: 128 registers give a budget of 64 per block, as the block's
    // running total starts again at zero.
    const unsigned int budget = maxGrfCount >> 1;
    RETVAL last = RETVAL_SUCCESS;
    const RETVAL walked = WalkDominatorTree(
        GetBlockCount() != 0 ? GetBlock(0) : nullptr,
        [&](CGen4LIRBasicBlock* block) -> RETVAL
        {
            for (unsigned int v = 0; v < valueCount; ++v)
            {
                // Position 0 stands both for "live on entry" and for "defined by the block's first
                // instruction", so a reader of a live-in value can rise to right behind the first
                // instruction, not above it.
                const bool live = block->m_LiveInRegisters.Test(v) || block->m_LiveInFlags.Test(v);
                positions.SetElement(v, live ? 0 : kUndefined);
            }
            last = block->ReorderInstructions(budget, positions, used, symbols, list, keepAtomicGroups);
            return last;
        },
        [](CGen4LIRBasicBlock*) {});
    return Failed(walked) ? walked : last;
}

RETVAL CGen4LIRBasicBlock::ReorderInstructions(unsigned int budget, kSTD::CArray<unsigned int, CAllocator>& positions,
                                               kSTD::CBitSet<CAllocator>& used, CGen4ShaderSymbolTable*,
                                               CGen4LIRInstructionList*, bool keepAtomicGroups)
{
    unsigned int k = 0;
    unsigned int lastLabel = 0;
    // The last call: the callee may read or define any value, so nothing moves across it.
    unsigned int lastCall = 0;
    unsigned int consumed = 0;
    // Walks from the block's start, so a lookup costs time in proportion to q. The position table
    // must match the list exactly, or this returns another instruction.
    const auto at = [&](unsigned int q)
    {
        CIterator it = m_Instructions.Begin();
        for (unsigned int n = 0; n < q && it != m_Instructions.End(); ++n)
        {
            ++it;
        }
        return it;
    };
    // Records the instructions from `from` up to `to` at positions q, q + 1, ...
    const auto recordRange = [&](CIterator from, CIterator to, unsigned int q)
    {
        for (CIterator it = from; it != to; ++it, ++q)
        {
            if (*it == nullptr)
            {
                return RETVAL_FAILURE;
            }
            if (!Record(**it, q, positions, used))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
        }
        return RETVAL_SUCCESS;
    };
    CIterator it = m_Instructions.Begin();
    while (it != m_Instructions.End())
    {
        CGen4LIRInstruction* i = *it;
        if (i == nullptr)
        {
            return RETVAL_FAILURE;
        }
        bool candidate = false;
        // The total is tested before the charge, so one instruction may overshoot: at 60 of 64, a
        // message with 8 source registers still qualifies and leaves 68. Sampler messages and
        // constant-buffer loads are charged whether or not they end up moving; joins cost nothing
        // but also stop qualifying once the budget is spent.
        if (consumed < budget)
        {
            const bool kind = IsSamplerMessage(*i) || i->IsJoinInstruction() || i->IsConstantBufferLoadInstruction();
            const bool flags = i->m_FlagDestCount != 0 || i->m_FlagSourceCount != 0 || i->m_PredicateSourceCount != 0;
            candidate = kind && !flags;
            if (candidate && (IsSamplerMessage(*i) || i->IsConstantBufferLoadInstruction()))
            {
                consumed += SourceRegisterCount(*i);
            }
        }
        if (i->IsFunctionCallInstruction())
        {
            lastCall = k;
        }
        if (i->IsLabelInstruction())
        {
            lastLabel = k;
            if (!Record(*i, k, positions, used))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            ++it;
            ++k;
            continue;
        }
        // Splits are handled regardless of the budget and of flag operands, unlike the candidates
        // chosen above.
        if (candidate || i->IsSplitInstruction())
        {
            // The group: with atomic groups kept, a sampler message and the ones of its id behind it.
            CIterator behind = it;
            ++behind;
            unsigned int members = 1;
            const uint32_t id = i->GetAtomicId();
            if (keepAtomicGroups && i->m_Type == GEN4_LIR_CS_SAMPLE && id != 0)
            {
                while (behind != m_Instructions.End() && InGroup(*behind, id))
                {
                    ++behind;
                    ++members;
                }
            }
            // The floor for the move. With a call at 3 and sources defined at 2 and 5, p becomes 5
            // and the group goes to position 6. An undefined source raises p to the maximum, so
            // the test against k fails and the group stays.
            unsigned int p = lastLabel > lastCall ? lastLabel : lastCall;
            for (CIterator m = it; m != behind; ++m)
            {
                for (unsigned int s = 0; s < (*m)->m_SourceSlotCount; ++s)
                {
                    const unsigned int q = Position(positions, (*m)->m_pSourceSlots[s]);
                    p = q > p ? q : p;
                }
            }
            if (k > 0 && p < k)
            {
                CIterator insertion = at(p);
                // An insertion point inside another atomic group would split that group, so it
                // advances to the group's last member, with p kept in step. The walk stops at the
                // instruction being moved.
                if (keepAtomicGroups && (*insertion)->m_Type == GEN4_LIR_CS_SAMPLE && (*insertion)->GetAtomicId() != 0)
                {
                    const uint32_t other = (*insertion)->GetAtomicId();
                    CIterator next = insertion;
                    ++next;
                    while (next != it && InGroup(*next, other))
                    {
                        insertion = next;
                        ++next;
                        ++p;
                    }
                }
                // Out of the list, then back in their order right behind the insertion point.
                kSTD::CArray<CGen4LIRInstruction*, CAllocator> moved;
                for (CIterator m = it; m != behind; ++m)
                {
                    if (!moved.AddElement(*m))
                    {
                        return RETVAL_OUT_OF_MEMORY;
                    }
                }
                // The successor is taken before each removal because the removed iterator can't be
                // used to go on. The insertion point lies before the group, as p is below k, and
                // so is not among the removed nodes.
                while (it != behind)
                {
                    CIterator next = it;
                    ++next;
                    m_Instructions.Remove(it);
                    it = next;
                }
                CIterator place = insertion;
                ++place;
                for (unsigned int m = 0; m < moved.GetUsedExtent(); ++m)
                {
                    if (!m_Instructions.Add(place, moved.GetElement(m)))
                    {
                        return RETVAL_OUT_OF_MEMORY;
                    }
                }
                RETVAL result = RETVAL_SUCCESS;
                // Everything between the insertion point and the end of the group has shifted, so
                // the whole stretch is recorded again from p. The instructions behind it keep
                // their positions, which is why k just grows by the member count.
                result = recordRange(insertion, behind, p);
                if (Failed(result))
                {
                    return result;
                }
                it = behind;
                k += members;
                continue;
            }
            const RETVAL result = recordRange(it, behind, k);
            if (Failed(result))
            {
                return result;
            }
            it = behind;
            k += members;
            continue;
        }
        if (i->m_Type == GEN4_LIR_PS_WRITE_RT)
        {
            // Sources are taken from last to first, and each definition that sinks lands directly
            // before the write, behind those sunk earlier. With the write at 9, source 0 defined
            // at 2 and source 1 at 4, the definition of source 1 goes to 8, then that of source 0
            // takes 8 and pushes the other to 7.
            for (unsigned int s = i->m_RegSourceCount; s-- > 0;)
            {
                const unsigned int operand = i->RegSource(s);
                const uint32_t* slots = &i->m_pSourceSlots[i->m_pSourceFirstSlot[operand]];
                const unsigned int size = i->m_pSourceSize[operand];
                unsigned int d = 0;
                for (unsigned int r = 0; r < size; ++r)
                {
                    const unsigned int q = Position(positions, slots[r]);
                    d = q > d ? q : d;
                }
                // Skips a source that has no known definition, one whose definition already stands
                // directly before the write, and one whose definition lies above the last call.
                if (k == 0 || d == kUndefined || d + 1 >= k || d < lastCall)
                {
                    continue;
                }
                CIterator source = at(d);
                CGen4LIRInstruction* definition = *source;
                if (definition == nullptr)
                {
                    return RETVAL_FAILURE;
                }
                bool movable = definition->m_RegDestCount != 0 && definition->m_FlagDestCount == 0 &&
                               definition->m_FlagSourceCount == 0 && !definition->IsJoinInstruction() &&
                               !definition->IsSplitInstruction() && !definition->IsSyncInstruction() &&
                               !definition->IsPhiInstruction();
                bool writesSource = false;
                for (unsigned int dd = 0; movable && dd < definition->m_RegDestCount; ++dd)
                {
                    const unsigned int dest = definition->RegDest(dd);
                    for (unsigned int r = 0; r < definition->m_pDestSize[dest]; ++r)
                    {
                        const uint32_t reg = definition->m_pDestSlots[definition->m_pDestFirstSlot[dest] + r];
                        // A destination already read by a recorded instruction holds the
                        // definition in place, because sinking could put it below that reader. The
                        // write's own reads do not count yet: it is recorded only after this loop.
                        movable = movable && !used.Test(reg);
                        for (unsigned int x = 0; x < size; ++x)
                        {
                            writesSource = writesSource || slots[x] == reg;
                        }
                    }
                }
                // A source live on entry has position 0 too: only a definition of it moves from there.
                if (!movable || (d == 0 && !writesSource))
                {
                    continue;
                }
                m_Instructions.Remove(source);
                if (!m_Instructions.Add(it, definition))
                {
                    return RETVAL_OUT_OF_MEMORY;
                }
                // Instructions between the old and the new place moved up by one, so positions are
                // rebuilt from the block's start. The write itself keeps position k, since one
                // instruction left and one entered ahead of it. The next source relies on these
                // fresh positions.
                const RETVAL result = recordRange(m_Instructions.Begin(), it, 0);
                if (Failed(result))
                {
                    return result;
                }
            }
        }
        if (!Record(*i, k, positions, used))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        ++it;
        ++k;
    }
    return RETVAL_SUCCESS;
}

// Collects a run of neighbours with the same type and the same nonzero atomic id, claims the
// registers of each member, and marks the whole run or none of it. A run of one member is marked
// too. Id 0 means no group, so such an instruction is stepped over with an empty member list.
RETVAL CGen4LIRBasicBlock::MarkAtomics()
{
    CIterator it = m_Instructions.Begin();
    while (it != m_Instructions.End())
    {
        CGen4LIRInstruction* start = *it;
        if (start == nullptr || (start->m_Type != GEN4_LIR_CS_SAMPLE && start->m_Type != GEN4_LIR_PS_WRITE_RT))
        {
            ++it;
            continue;
        }
        kSTD::CArray<CGen4LIRInstruction*, CAllocator> members;
        CLIRBitSet payload;
        CLIRBitSet destinations;
        bool clean = true;
        const auto claim = [&](const CGen4LIRInstruction& m)
        {
            // With bit 0 of the first slot mask set, the payload registers are claimed in place of
            // the destinations. The two kinds live in separate sets, so a payload register and a
            // destination of equal number do not collide.
            if ((m.m_DirectMRFSlotMask[0] & 1u) != 0)
            {
                const uint32_t first = m.GetSendPayloadFirstRegIndex();
                for (uint32_t r = first; r < first + m.m_MRFCount && clean; ++r)
                {
                    // Clears the mark on a register claimed before, and equally when the set
                    // cannot grow; in both cases the run stays unmarked. For example, first
                    // register 2 with count 3 claims 2, 3 and 4, and a later member starting at 4
                    // spoils the run.
                    clean = !payload.Test(r) && payload.SetGrowing(r);
                }
                return;
            }
            for (unsigned int d = 0; d < m.m_RegDestCount && clean; ++d)
            {
                const unsigned int operand = m.RegDest(d);
                for (unsigned int r = 0; r < m.m_pDestSize[operand] && clean; ++r)
                {
                    const uint32_t reg = m.m_pDestSlots[m.m_pDestFirstSlot[operand] + r];
                    clean = !destinations.Test(reg) && destinations.SetGrowing(reg);
                }
            }
        };
        const CGen4LIRInstruction* previous = nullptr;
        if (start->GetAtomicId() != 0)
        {
            previous = start;
            if (!members.AddElement(start))
            {
                clean = false;
            }
            claim(*start);
            ++it;
            // Each following instruction of the family and id of the member before it joins.
            while (it != m_Instructions.End() && *it != nullptr && (*it)->m_Type == previous->m_Type &&
                   (*it)->GetAtomicId() == previous->GetAtomicId())
            {
                previous = *it;
                if (!members.AddElement(*it))
                {
                    clean = false;
                }
                if (clean)
                {
                    claim(**it);
                }
                // The run is walked to its end even after a collision, so its remaining members
                // are not taken for the start of a new run.
                ++it;
            }
        }
        else
        {
            ++it;
        }
        if (clean)
        {
            for (unsigned int m = 0; m < members.GetUsedExtent(); ++m)
            {
                members.GetElement(m)->SetAtomic(true);
            }
        }
        // The instruction that ended the run opens no run of its own.
        if (it == m_Instructions.End())
        {
            break;
        }
        if (previous != nullptr)
        {
            ++it;
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

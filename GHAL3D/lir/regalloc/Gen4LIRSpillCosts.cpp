// Spill costs (no-spill marks and the register pressure), the select heuristic of a node, and the
// renaming of every operand from live ranges to registers once a round has coloured them all.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4LIRControlInstructions.h"
#include "GHAL3D/lir/LIRSetOps.h"
#include "GHAL3D/lir/regalloc/InterferenceGraph.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"

#include <initializer_list>

namespace GHAL3D
{

namespace
{

using CNoSpillArray = kSTD::CArray<bool, CAllocator>;
using CCostArray = kSTD::CArray<float, CAllocator>;

GEN4_COMMONIL_OPCODE DataMovementOpcode(const CGen4LIRInstruction& i)
{
    return static_cast<const CGen4CommonDataMovementInstruction&>(i).GetOpcode();
}

// A mark is set here and not taken back, so what one block marks holds for the live range in the
// whole program. An index beyond the array is passed over.
void MarkNoSpill(CNoSpillArray& noSpill, uint32_t v)
{
    if (v < noSpill.GetUsedExtent())
    {
        noSpill.SetElement(v, true);
    }
}

// The function a call instruction calls in the list of the graph's function; null without one.
const CGen4KernelFunction* CalledFunction(const CGen4LIRControlFlowGraph* graph, const CGen4LIRInstruction& call)
{
    const CGen4KernelFunction* function = graph != nullptr ? graph->m_pKernelFunction : nullptr;
    if (function == nullptr || function->m_pList == nullptr || !call.IsFunctionInstruction())
    {
        return nullptr;
    }
    return function->m_pList->GetFunctionByLabel(static_cast<const CGen4LIRFunctionInstruction&>(call).GetLabel());
}

// The cost grows by 2 for each register slot an instruction names, with no weight for loops: a
// register defined once and read three times ends at 8.0.
void AddCost(CCostArray& costs, uint32_t v)
{
    if (v < costs.GetUsedExtent())
    {
        costs.SetElement(v, costs.GetElement(v) + 2.0f);
    }
}

uint32_t SourceSlot(const CGen4LIRInstruction& i, unsigned int operand, unsigned int k)
{
    return i.m_pSourceSlots[i.m_pSourceFirstSlot[operand] + k];
}

uint32_t DestSlot(const CGen4LIRInstruction& i, unsigned int operand, unsigned int k)
{
    return i.m_pDestSlots[i.m_pDestFirstSlot[operand] + k];
}

// The slots of the block's operands renamed through the colour array.
void RenameSlots(uint32_t* slots, uint32_t count, const CLIRColorArray& colours)
{
    // The slots are replaced in place, so a second pass over the same instruction would take
    // registers for live ranges. A live range beyond the colour array becomes register 0.
    for (uint32_t s = count; s-- > 0;)
    {
        slots[s] = slots[s] < colours.GetUsedExtent() ? colours.GetElement(slots[s]) : 0;
    }
}

} // namespace

// Walks the block backwards. liveRegs and liveFlags hold what is live after the current
// instruction, regUses and flagUses the values read below it since the last point where a range
// ended, and liveOut the values whose use lies beyond such a point or outside the block. A
// definition is marked no-spill when its value is among the uses and not in liveOut, or not live
// at all. The caller lends the sets, whose capacity bounds the live ranges; pressure may be null,
// which skips the counting.
RETVAL CGen4LIRBasicBlock::SpillCosts(bool isExitBlock, bool isMainFunction, CCostArray& costs, CNoSpillArray& noSpill,
                                      CLIRSparseSet& liveRegs, CLIRSparseSet& liveFlags, CLIRSparseSet& regUses,
                                      CLIRSparseSet& flagUses, CLIRBitSet& liveOut, unsigned int* pressure,
                                      const CGen4LIRControlFlowGraph* graph)
{
    liveRegs.Clear();
    liveFlags.Clear();
    regUses.Clear();
    flagUses.Clear();
    liveOut.ClearAll();
    // Kept apart from liveRegs because it changes earlier: sources enter it while they are
    // counted, before liveRegs is updated, and a callee's live-in registers are not put into it at
    // the call.
    CLIRBitSet live; // the GRF live ranges counted in `count`
    live.Create(liveRegs.GetCapacity());
    live.ClearAll();
    uint32_t count = 0;
    // Nothing outlives the exit block of the main function, so its recorded live-out sets are left
    // out there; a value defined in that block and not read afterwards then counts as unused.
    if (!(isExitBlock && isMainFunction))
    {
        // Registers and flags share one numbering of live ranges, which lets liveOut hold both
        // while liveRegs and liveFlags are kept apart.
        ForEachMemberDescending(m_LiveOutRegisters, m_LiveOutFlags, liveRegs.GetCapacity(), [&](uint32_t v, bool reg) {
            if (reg)
            {
                liveRegs.Insert(v);
                liveOut.Set(v);
                live.Set(v);
                ++count;
            }
            else
            {
                liveFlags.Insert(v);
                liveOut.Set(v);
            }
        });
    }

    for (auto it = m_Instructions.End(); it != m_Instructions.Begin();)
    {
        --it;
        const CGen4LIRInstruction& i = **it;
        if (i.IsNullInstruction(nullptr))
        {
            continue;
        }
        // The registers of spill code are never spilled again.
        if (i.IsRegSpillFillInstruction())
        {
            const GEN4_COMMONIL_OPCODE op = DataMovementOpcode(i);
            if (op == GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I)
            {
                for (uint32_t s = 0; s < i.m_SourceSlotCount; ++s)
                {
                    MarkNoSpill(noSpill, i.m_pSourceSlots[s]);
                }
            }
            else if (op == GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I)
            {
                for (uint32_t s = 0; s < i.m_DestSlotCount; ++s)
                {
                    MarkNoSpill(noSpill, i.m_pDestSlots[s]);
                }
            }
        }
        if (i.IsFlagSpillFillInstruction())
        {
            const GEN4_COMMONIL_OPCODE op = DataMovementOpcode(i);
            if (op == GEN4_COMMONIL_FLAGTOREG && i.m_FlagSourceCount != 0)
            {
                MarkNoSpill(noSpill, SourceSlot(i, 0, 0));
            }
            else if (op == GEN4_COMMONIL_REGTOFLAG && i.m_FlagDestCount != 0)
            {
                MarkNoSpill(noSpill, DestSlot(i, 0, 0));
            }
        }
        if (i.IsLabelInstruction())
        {
            break;
        }

        // Definitions: a value used later in the block with no GRF live range ending in between, or
        // never used, gains nothing from a spill.
        for (unsigned int d = i.m_RegDestCount; d-- > 0;)
        {
            const unsigned int operand = i.RegDest(d);
            for (uint32_t k = i.m_pDestSize[operand]; k-- > 0;)
            {
                const uint32_t v = DestSlot(i, operand, k);
                AddCost(costs, v);
                // Take x = a; y = x with x dead afterwards: the read puts x in regUses, so x is
                // marked here. With an instruction between the two that reads some w for the last
                // time, x has moved from regUses to liveOut by now and stays open to spilling.
                if ((regUses.Contains(v) && !liveOut.Test(v)) || !liveRegs.Contains(v))
                {
                    MarkNoSpill(noSpill, v);
                }
                // The destination leaves the count before the sources enter it, so a result may
                // share the register of a source that ends here. The peak is taken at sources
                // alone; a result that is not read later does not raise it.
                if (pressure != nullptr && live.Test(v))
                {
                    live.Clear(v);
                    count = count != 0 ? count - 1 : 0;
                }
            }
        }
        for (unsigned int d = i.m_FlagDestCount; d-- > 0;)
        {
            for (uint32_t k = i.m_pDestSize[d]; k-- > 0;)
            {
                const uint32_t v = DestSlot(i, d, k);
                AddCost(costs, v);
                if ((flagUses.Contains(v) && !liveOut.Test(v)) || !liveFlags.Contains(v))
                {
                    MarkNoSpill(noSpill, v);
                }
            }
        }

        // Uses: a source not live after the instruction ends its live range here.
        bool regEnds = false;
        bool flagEnds = false;
        for (unsigned int s = i.m_RegSourceCount; s-- > 0;)
        {
            const unsigned int operand = i.RegSource(s);
            for (uint32_t k = i.m_pSourceSize[operand]; k-- > 0;)
            {
                const uint32_t v = SourceSlot(i, operand, k);
                AddCost(costs, v);
                // liveRegs still shows the state after the instruction, since the updates come at
                // the end of the loop body; a source missing from it is therefore read for the
                // last time here.
                regEnds = regEnds || !liveRegs.Contains(v);
                if (pressure != nullptr)
                {
                    if (!live.Test(v))
                    {
                        live.SetGrowing(v);
                        ++count;
                    }
                    *pressure = *pressure > count ? *pressure : count;
                }
            }
        }
        for (unsigned int s = i.m_FlagSourceCount; s-- > 0;)
        {
            if (i.m_pSourceSize[s] != 0)
            {
                const uint32_t v = SourceSlot(i, s, 0);
                AddCost(costs, v);
                flagEnds = flagEnds || !liveFlags.Contains(v);
            }
        }
        // What the callee reads first is live before the call, and its own ranges end inside it.
        const CGen4KernelFunction* callee = i.IsFunctionCallInstruction() ? CalledFunction(graph, i) : nullptr;
        if (callee != nullptr)
        {
            // Putting the callee's live-in values into liveOut as well keeps their definitions in
            // this block from being marked as short local ranges.
            ForEachMemberDescending(callee->m_LiveInRegisterSet, callee->m_LiveInFlagSet, liveRegs.GetCapacity(),
                                    [&](uint32_t v, bool reg) {
                                        (reg ? liveRegs : liveFlags).Insert(v);
                                        liveOut.SetGrowing(v);
                                    });
        }
        if (regEnds)
        {
            // The values read further down now have a range end between them and their
            // definitions, so they move to liveOut. This instruction's own sources enter regUses
            // afterwards and so are not moved with them.
            for (uint32_t m = 0; m < regUses.GetCount(); ++m)
            {
                liveOut.SetGrowing(regUses.GetDense()[m]);
            }
            regUses.Clear();
        }
        if (flagEnds)
        {
            for (uint32_t m = 0; m < flagUses.GetCount(); ++m)
            {
                liveOut.SetGrowing(flagUses.GetDense()[m]);
            }
            flagUses.Clear();
        }

        // Destinations are removed before sources are inserted: in x = x + 1 the value x must be
        // live above the instruction, and the opposite order would drop it.
        for (unsigned int d = 0; d < i.m_RegDestCount; ++d)
        {
            const unsigned int operand = i.RegDest(d);
            for (uint32_t k = 0; k < i.m_pDestSize[operand]; ++k)
            {
                regUses.Remove(DestSlot(i, operand, k));
                liveRegs.Remove(DestSlot(i, operand, k));
            }
        }
        for (unsigned int d = 0; d < i.m_FlagDestCount; ++d)
        {
            for (uint32_t k = 0; k < i.m_pDestSize[d]; ++k)
            {
                flagUses.Remove(DestSlot(i, d, k));
                liveFlags.Remove(DestSlot(i, d, k));
            }
        }
        for (unsigned int s = 0; s < i.m_RegSourceCount; ++s)
        {
            const unsigned int operand = i.RegSource(s);
            for (uint32_t k = 0; k < i.m_pSourceSize[operand]; ++k)
            {
                liveRegs.Insert(SourceSlot(i, operand, k));
                regUses.Insert(SourceSlot(i, operand, k));
            }
        }
        for (unsigned int s = 0; s < i.m_FlagSourceCount; ++s)
        {
            if (i.m_pSourceSize[s] != 0)
            {
                liveFlags.Insert(SourceSlot(i, s, 0));
                flagUses.Insert(SourceSlot(i, s, 0));
            }
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRControlFlowGraph::SpillCosts(CCostArray& costs, CNoSpillArray& noSpill, unsigned int* pressure)
{
    const unsigned int n = noSpill.GetUsedExtent();
    CLIRSparseSet liveRegs(n);
    CLIRSparseSet liveFlags(n);
    CLIRSparseSet regUses(n);
    CLIRSparseSet flagUses(n);
    CLIRBitSet liveOut;
    liveOut.Create(n);
    // The constructors return no code, so a size other than n is how a failed allocation shows.
    if (liveRegs.GetCapacity() != n || liveFlags.GetCapacity() != n || regUses.GetCapacity() != n ||
        flagUses.GetCapacity() != n || liveOut.GetSize() != n)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    const bool isMain = m_pKernelFunction != nullptr && m_pKernelFunction->IsMainFunction();
    RETVAL result = RETVAL_SUCCESS;
    // Costs add up, marks are only switched on, the pressure is a maximum, and a block clears the
    // working sets before it starts, so the result does not rest on the block order.
    for (unsigned int b = GetBlockCount(); b-- > 0 && Succeeded(result);)
    {
        CGen4LIRBasicBlock* block = GetBlock(b);
        if (block != nullptr)
        {
            result = block->SpillCosts(block == m_pExit, isMain, costs, noSpill, liveRegs, liveFlags, regUses,
                                       flagUses, liveOut, pressure, this);
        }
    }
    return result;
}

// One pair of arrays serves all functions, as live ranges are numbered across the whole list. The
// pressure is only raised, so the caller has to set its start value.
RETVAL CGen4KernelFunctionList::SpillCosts(CCostArray& costs, CNoSpillArray& noSpill, unsigned int* pressure)
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; k < m_Functions.GetUsedExtent() && Succeeded(result); ++k)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(k);
        if (function != nullptr && function->m_pGraph != nullptr)
        {
            result = function->m_pGraph->SpillCosts(costs, noSpill, pressure);
        }
    }
    return result;
}

// A node of infinite spill cost gets the largest value, so a search for the minimum comes to it
// last; the others rank by their weighted degree. A node that does not exist yields 0.
uint32_t CGen4LIRInterferenceGraph::MinimizingSelectHeuristic(unsigned int node, const CLIRBoolArray& noSpill) const
{
    const CGen4LIRInterferenceGraphNode* n = GetNode(node);
    if (n == nullptr)
    {
        return 0;
    }
    return IsInfiniteSpillCost(node, noSpill) ? 0xFFFFFFFFu : n->m_WeightedDegree;
}

RETVAL CGen4LIRBasicBlock::RenameWithRegisters(const CLIRColorArray& colours)
{
    for (auto it = m_Instructions.End(); it != m_Instructions.Begin();)
    {
        --it;
        CGen4LIRInstruction& i = **it;
        RenameSlots(i.m_pDestSlots, i.m_DestSlotCount, colours);
        RenameSlots(i.m_pSourceSlots, i.m_SourceSlotCount, colours);
    }
    // The sets are indexed by live range, and those numbers mean nothing once the operands hold
    // registers, so they are emptied; whatever needs the liveness of the block has to run before
    // this.
    for (CLIRBitSet* set : {&m_LiveInRegisters, &m_LiveInFlags, &m_LiveOutRegisters, &m_LiveOutFlags,
                            &m_ParallelLiveInRegisters, &m_KillSet, &m_DefSet, &m_UseSet})
    {
        set->Create(0);
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRControlFlowGraph::RenameWithRegisters(const CLIRColorArray& colours)
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int b = GetBlockCount(); b-- > 0 && Succeeded(result);)
    {
        if (CGen4LIRBasicBlock* block = GetBlock(b))
        {
            result = block->RenameWithRegisters(colours);
        }
    }
    return result;
}

RETVAL CGen4KernelFunction::RenameWithRegisters(const CLIRColorArray& colours)
{
    const RETVAL result = m_pGraph != nullptr ? m_pGraph->RenameWithRegisters(colours) : RETVAL_SUCCESS;
    if (Failed(result))
    {
        return result;
    }
    for (CLIRBitSet* set : {&m_KillSet, &m_StaticDefSet, &m_StaticUseSet, &m_DefSet, &m_UseSet, &m_LiveInRegisterSet,
                            &m_LiveInFlagSet, &m_LiveOutRegisterSet, &m_LiveOutFlagSet})
    {
        set->Create(0);
    }
    return RETVAL_SUCCESS;
}

// One colour array serves all functions, matching the numbering SpillCosts uses. The first failure
// stops the loop and leaves the functions after it with live ranges in their operands.
RETVAL CGen4KernelFunctionList::RenameWithRegisters(const CLIRColorArray& colours)
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; k < m_Functions.GetUsedExtent() && Succeeded(result); ++k)
    {
        if (CGen4KernelFunction* function = m_Functions.GetElement(k))
        {
            result = function->RenameWithRegisters(colours);
        }
    }
    return result;
}

} // namespace GHAL3D

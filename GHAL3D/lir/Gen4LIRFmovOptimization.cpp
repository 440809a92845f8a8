// Fmov folding: in channel-serial code, a saturating float move that is the only reader of a value
// moves its saturation into the instruction that made the value, and the move's readers read that
// value directly; the move is left without readers.
#include "GHAL3D/lir/Gen4LIRControlFlowGraph.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSALUOpcodes.h"

namespace GHAL3D
{

namespace
{

// A float result, which a saturation clamps to [0, 1].
bool HasFloatResult(GEN4_CSIL_OPCODE opcode)
{
    return CSALUOpcode(opcode).floatResult;
}

// Null for every other family, so the downcast happens only on a matching type and callers must
// test the result.
const CGen4CSALUInstruction* AsCSALU(const CGen4LIRInstruction* i)
{
    return i->m_Type == GEN4_LIR_CS_ALU ? FamilyCast<const CGen4CSALUInstruction>(i) : nullptr;
}

// An unpredicated saturating float move of an unmodified, unreplicated register, not into a
// message register.
bool IsFmov(const CGen4LIRInstruction* i)
{
    // Each condition keeps the clamp movable to the producer. A negated source shows why: for 0.5
    // the move yields the clamp of -0.5, which is 0, while clamping the producer and negating
    // afterwards gives -0.5. A predicated move would clamp only some lanes.
    const CGen4CSALUInstruction* move = AsCSALU(i);
    return move != nullptr && move->GetOpcode() == GEN4_CSIL_MOV_F && !move->IsPredicateInstruction() &&
           move->m_RegSourceCount != 0 && move->m_RegDestCount != 0 && move->GetDestinationSaturate(0) &&
           !move->GetSourceAbsolute(0) && !move->GetSourceNegate(0) && move->m_MRFCount == 0 &&
           move->m_DirectMRFSlotCount == 0 && move->m_pReplicateScalar[0] == 0 && move->m_pReplicateVector[0] == 0;
}

// Register k of register destination d, and of register source s.
uint32_t& DestRegister(CGen4LIRInstruction& i, unsigned int d, unsigned int k)
{
    // Returned by reference because callers rewrite operands in place; k must stay below the
    // operand's size, which is not checked here.
    return i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(d)] + k];
}

uint32_t& SourceRegister(CGen4LIRInstruction& i, unsigned int s, unsigned int k)
{
    return i.m_pSourceSlots[i.m_pSourceFirstSlot[i.RegSource(s)] + k];
}

} // namespace

// Works in two phases over one table indexed by register: gathering must have seen all the blocks
// it visits before any folding starts, since a single ordinary read found late cancels a
// candidate.
RETVAL CGen4LIRControlFlowGraph::OptimizeFmov(unsigned int valueCount, CGen4LIRInstructionList* list)
{
    CGen4LIRBasicBlock::CFmovTable table;
    CLIRBitSet read;
    read.Create(valueCount);
    // The set's creation is checked through its size; with no values, neither container needs
    // storage.
    if (valueCount != 0 && (!table.CreateArray(valueCount) || read.GetSize() != valueCount))
    {
        return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
    }
    RETVAL result = RETVAL_SUCCESS;
    // One block is a straight line, so the backward scan may forget reads at each definition.
    // Across several blocks the visiting order is not program order, and the read bits are kept.
    if (GetBlockCount() == 1)
    {
        result = GetBlock(0)->GatherFmov(list, table, read, true);
        return Succeeded(result) ? GetBlock(0)->OptimizeFmov(list, table) : result;
    }
    // The reverse dominator tree from the exit in preorder, children from the last.
    kSTD::CStack<CGen4LIRBasicBlock*, CAllocator> pending;
    if (m_pExit != nullptr && !pending.Push(m_pExit))
    {
        return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
    }
    while (!pending.IsEmpty() && Succeeded(result))
    {
        CGen4LIRBasicBlock* block = pending.Top();
        pending.Pop();
        result = block->GatherFmov(list, table, read, false);
        for (unsigned int c = 0; c < block->m_ReverseDominatorTreeChildren.GetUsedExtent() && Succeeded(result); ++c)
        {
            if (!pending.Push(block->m_ReverseDominatorTreeChildren.GetElement(c)))
            {
                result = RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
            }
        }
    }
    // A partly gathered table must not reach the folding phase: a value could look as if only
    // moves read it while an unvisited block still needs it unclamped.
    if (Failed(result))
    {
        return result;
    }
    return WalkDominatorTree(
        m_pEntry, [&](CGen4LIRBasicBlock* block) { return block->OptimizeFmov(list, table); },
        [](CGen4LIRBasicBlock*) {});
}

// Scans backwards, leaving in the table, for each register, a saturating move that reads it, or
// null once any other instruction does. Table and read set carry over from block to block.
RETVAL CGen4LIRBasicBlock::GatherFmov(CGen4LIRInstructionList*, CFmovTable& table, CLIRBitSet& read,
                                      bool clearDefinitions)
{
    for (CIterator it = m_Instructions.End(); it != m_Instructions.Begin();)
    {
        --it;
        CGen4LIRInstruction* i = *it;
        const bool fmov = IsFmov(i);
        for (unsigned int s = i->m_RegSourceCount; s-- > 0;)
        {
            for (unsigned int k = i->m_pSourceSize[i->RegSource(s)]; k-- > 0;)
            {
                const uint32_t r = SourceRegister(*i, s, k);
                if (!fmov)
                {
                    // An ordinary reader needs the unclamped value, so it cancels a move recorded
                    // earlier in the scan.
                    table.SetElement(r, nullptr);
                }
                else if (!read.Test(r))
                {
                    // Recorded only if no read was seen before; otherwise an entry already
                    // cancelled by an ordinary reader would come back to life. A second move
                    // leaves the first one recorded, which is harmless because clamping twice
                    // equals clamping once.
                    table.SetElement(r, i);
                }
            }
        }
        // Definitions are cleared before the sources are marked, so a register the instruction
        // both reads and writes ends up as read.
        if (clearDefinitions)
        {
            for (unsigned int d = 0; d < i->m_RegDestCount; ++d)
            {
                for (unsigned int k = 0; k < i->m_pDestSize[i->RegDest(d)]; ++k)
                {
                    read.Clear(DestRegister(*i, d, k));
                }
            }
        }
        for (unsigned int s = 0; s < i->m_RegSourceCount; ++s)
        {
            for (unsigned int k = 0; k < i->m_pSourceSize[i->RegSource(s)]; ++k)
            {
                read.SetGrowing(SourceRegister(*i, s, k));
            }
        }
    }
    return RETVAL_SUCCESS;
}

// Example: an add writes 5, a saturating move writes 9 from 5, and a multiply reads 9. Gathering
// left the move under 5. At the add, the entry goes from 5 to 9 and the add saturates; at the
// multiply, entry 9 leads back to the move and the operand becomes 5.
RETVAL CGen4LIRBasicBlock::OptimizeFmov(CGen4LIRInstructionList*, CFmovTable& table)
{
    for (CIterator it = m_Instructions.Begin(); it != m_Instructions.End(); ++it)
    {
        CGen4LIRInstruction* i = *it;
        const CGen4CSALUInstruction* alu = AsCSALU(i);
        // Fold: every register the instruction writes is read only by an fmov.
        bool fold = alu != nullptr && !alu->IsPredicateInstruction() && alu->GetOpcode() != GEN4_CSIL_MOV_F &&
                    HasFloatResult(alu->GetOpcode()) && i->m_RegDestCount != 0;
        // One register without an entry blocks the fold, because saturation is set for a whole
        // destination. A register nobody reads has no entry either.
        for (unsigned int d = 0; d < i->m_RegDestCount && fold; ++d)
        {
            for (unsigned int k = 0; k < i->m_pDestSize[i->RegDest(d)] && fold; ++k)
            {
                fold = table.GetElement(DestRegister(*i, d, k)) != nullptr;
            }
        }
        if (fold)
        {
            for (unsigned int d = i->m_RegDestCount; d-- > 0;)
            {
                for (unsigned int k = i->m_pDestSize[i->RegDest(d)]; k-- > 0;)
                {
                    const uint32_t r = DestRegister(*i, d, k);
                    CGen4LIRInstruction* move = table.GetElement(r);
                    const unsigned int size = move->m_pDestSize[move->RegDest(0)];
                    // The entry changes its key from the value the move reads to the value it
                    // writes, which is what the forwarding step looks up. The index is held to the
                    // move's last register: with size 1, k = 1 uses register 0.
                    table.SetElement(DestRegister(*move, 0, k < size ? k : size - 1), move);
                    table.SetElement(r, nullptr);
                }
                const_cast<CGen4CSALUInstruction*>(alu)->SetDestinationSaturate(d, true);
            }
        }
        // Forward: a read of an fmov's result reads what the fmov read.
        for (unsigned int s = i->m_RegSourceCount; s-- > 0;)
        {
            for (unsigned int k = i->m_pSourceSize[i->RegSource(s)]; k-- > 0;)
            {
                uint32_t& reg = SourceRegister(*i, s, k);
                CGen4LIRInstruction* move = table.GetElement(reg);
                // A move whose producer was not folded finds itself under its own source and must
                // keep that operand.
                if (move == nullptr || move == i)
                {
                    continue;
                }
                const unsigned int size = move->m_pDestSize[move->RegDest(0)];
                const unsigned int sourceSize = move->m_pSourceSize[move->RegSource(0)];
                // Entries of unfolded values are still keyed by the move's source, so no
                // destination register matches and the operand stays unchanged.
                for (unsigned int m = size; m-- > 0;)
                {
                    if (DestRegister(*move, 0, m) == reg)
                    {
                        reg = SourceRegister(*move, 0, m < sourceSize ? m : sourceSize - 1);
                        // Needed because reg refers to the operand just rewritten; further
                        // comparisons would test the new register.
                        break;
                    }
                }
            }
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

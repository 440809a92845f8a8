// Loop-invariant code motion: the loops of a function, innermost first; in each, the instructions
// whose sources do not change in the loop move in front of its loop-start instruction with fresh
// result values, and a register copy in the old place gives the old values their contents. A loop is
// left alone when its register-pressure estimate reaches the budget or it writes scratch memory.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4LIRControlFlowGraph.h"
#include "GHAL3D/lir/Gen4LIRControlInstructions.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"

namespace GHAL3D
{

namespace
{

using CRemapArray = kSTD::CArray<unsigned int, CAllocator>;
using CLoopArray = kSTD::CArray<LoopElement*, CAllocator>;

// The type tag is tested before the cast, so callers may pass an instruction of another kind and
// get null back instead of a wrongly typed pointer.
const CGen4CommonDataMovementInstruction* AsDataMovement(const CGen4LIRInstruction* instruction)
{
    return instruction->m_Type == GEN4_LIR_DATA_MOVEMENT
               ? static_cast<const CGen4CommonDataMovementInstruction*>(instruction)
               : nullptr;
}

// Every scratch write: the scattered, dual and block writes with immediate or register offsets,
// the spill among them.
bool WritesScratch(const CGen4LIRInstruction* instruction)
{
    const CGen4CommonDataMovementInstruction* move = AsDataMovement(instruction);
    // The test is a range over opcode values, so it depends on the write opcodes being numbered
    // without a gap between these two bounds. An opcode inserted between them counts as a scratch
    // write too.
    return move != nullptr && move->GetOpcode() >= GEN4_COMMONIL_WRITESCATTEREDSCRATCHREG &&
           move->GetOpcode() <= GEN4_COMMONIL_WRITEBLOCKSCRATCHREG;
}

// Values below m_FixedRegisterCount are the fixed registers. LeaveCopies numbers its new values
// from that count upward, so a fresh value can't be mistaken for a fixed one. With no symbol table
// the answer is false.
bool IsFixedRegister(const CGen4ShaderSymbolTable* symbols, unsigned int value)
{
    return symbols != nullptr && value < symbols->m_FixedRegisterCount;
}

// Sums the sizes of the register destinations rather than counting operands: two destinations of
// sizes 2 and 1 give 3. Move weighs this figure against the budget, and LeaveCopies adds it to the
// estimate.
unsigned int RegisterDestinationCount(const CGen4LIRInstruction* instruction)
{
    unsigned int n = 0;
    for (unsigned int d = 0; d < instruction->m_RegDestCount; ++d)
    {
        n += instruction->m_pDestSize[instruction->RegDest(d)];
    }
    return n;
}

// The kinds that never move: they have effects, depend on where they stand, or define nothing.
bool NeverInvariant(const CGen4LIRInstruction* instruction, bool scratchWrite)
{
    // An instruction with a flag destination is kept because LeaveCopies makes fresh values for
    // register destinations alone, so a flag result would have no copy in the old place. One
    // without a register destination gives the motion nothing to rename.
    if (instruction->IsPredicateInstruction() || instruction->m_PredicateSourceCount != 0 ||
        (instruction->m_Flags.Value & SGen4LIRInstructionFlags::kFamily0) != 0 ||
        instruction->IsLabelInstruction() || instruction->IsCopyInstruction() || instruction->IsOutputInstruction() ||
        instruction->IsFlowControlInstruction() || instruction->IsPhiInstruction() ||
        instruction->IsFunctionInstruction() || instruction->IsFunctionCallInstruction() ||
        instruction->IsSyncInstruction() || instruction->m_FlagDestCount != 0 || instruction->m_RegDestCount == 0)
    {
        return true;
    }
    if (instruction->IsMoveImmediateInstruction())
    {
        return true;
    }
    // In a loop that writes scratch, every scratch read stays.
    return scratchWrite && instruction->IsReadScratchRegInstruction();
}

// The list node of an instruction in its block: the table's recorded position when it still holds
// it, else found by a walk.
bool FindNode(CGen4LIRInstruction* instruction, CGen4SSAMappingTable* table, CGen4LIRBasicBlock*& block,
              CGen4LIRBasicBlock::CIterator& node)
{
    if (instruction->m_DestSlotCount == 0)
    {
        return false;
    }
    // The first destination slot can stand for the whole instruction, since the motion code
    // records the same block and node for each slot of an instruction it places. The recorded node
    // is compared with the instruction before use, and a mismatch falls back to the linear walk.
    const CGen4SSAMappingTable::SDefinition* definition = table->GetDefinition(instruction->m_pDestSlots[0]);
    if (definition == nullptr || definition->block == nullptr)
    {
        return false;
    }
    block = definition->block;
    if (definition->position.GetNode() != nullptr && definition->position != block->End() &&
        *definition->position == instruction)
    {
        node = definition->position;
        return true;
    }
    for (node = block->Begin(); node != block->End(); ++node)
    {
        if (*node == instruction)
        {
            return true;
        }
    }
    return false;
}

// The array holds plain pointers, so the elements are deleted one by one before the array gives up
// its storage. FindLoops may return early with a partly filled array; its caller still comes
// through here, which frees those loops.
void DeleteLoops(CLoopArray& loops)
{
    for (unsigned int k = 0; k < loops.GetUsedExtent(); ++k)
    {
        delete loops.GetElement(k);
    }
    loops.Delete();
}

// Step 2 of the graph level: the loops, found from the highest block index down, an inner loop
// before the loop around it.
RETVAL FindLoops(CGen4LIRControlFlowGraph& graph, CLoopArray& loops)
{
    kSTD::CStack<CGen4LIRBasicBlock*, CAllocator> ends;
    // Going down, a loop's end block is met before its start block, and the stack pairs them. With
    // starts in blocks 1 and 2 and ends in 3 and 4, blocks 4 and 3 are pushed, 2 takes 3, then 1
    // takes 4, so the inner loop is added first. LoopInvariantCodeMotion relies on that order.
    for (unsigned int k = graph.m_ForwardTraversal.GetUsedExtent(); k-- > 0;)
    {
        CGen4LIRBasicBlock* block = graph.GetBlock(k);
        if (block == nullptr || block->GetInstructionCount() == 0)
        {
            continue;
        }
        if (block->HasEndLoopInstruction())
        {
            if (!ends.Push(block))
            {
                return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
            }
            continue;
        }
        if (!block->HasLoopInstruction())
        {
            continue;
        }
        if (ends.IsEmpty())
        {
            return RETVAL_FAILURE;
        }
        CGen4LIRBasicBlock* end = ends.Top();
        ends.Pop();
        // Depth is read from the end block because the start block lies in front of the body and
        // isn't counted as part of it. The body is entered through the start block's first
        // dominator-tree child of the same depth as the end; without such a child the function
        // fails.
        const unsigned int depth = end->m_LoopDepth;
        CGen4LIRBasicBlock* first = nullptr;
        for (unsigned int c = 0; c < block->m_DominatorTreeChildren.GetUsedExtent() && first == nullptr; ++c)
        {
            CGen4LIRBasicBlock* child = block->m_DominatorTreeChildren.GetElement(c);
            if (child != nullptr && child->m_LoopDepth == depth)
            {
                first = child;
            }
        }
        if (first == nullptr)
        {
            return RETVAL_FAILURE;
        }
        LoopElement* loop = new LoopElement();
        if (loop == nullptr)
        {
            return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
        }
        loop->m_LoopDepth = depth;
        loop->m_pLoopStartBlock = block;
        // The array owns the loop once this succeeds; until then it must be deleted here. Failures
        // further down leave it in the array for the caller to release.
        if (!loops.AddElement(loop))
        {
            delete loop;
            return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
        }
        // The body is gathered by a walk down the dominator tree. Blocks of nested loops are
        // walked through, since blocks of this loop may hang below them, but they are not listed.
        // A parent is taken off the stack before its children are pushed, so m_Blocks names a
        // dominator ahead of the blocks it dominates.
        CLIRBitSet visited;
        visited.Create(graph.GetBlockCount());
        kSTD::CStack<CGen4LIRBasicBlock*, CAllocator> work;
        if (visited.GetSize() != graph.GetBlockCount() || !work.Push(first))
        {
            return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
        }
        visited.SetGrowing(first->m_Id);
        while (!work.IsEmpty())
        {
            CGen4LIRBasicBlock* x = work.Top();
            work.Pop();
            if (x->m_LoopDepth == depth)
            {
                bool listed = false;
                for (auto it = loop->m_Blocks.Begin(); it != loop->m_Blocks.End() && !listed; ++it)
                {
                    listed = *it == x;
                }
                if (!listed && !loop->m_Blocks.AddTail(x))
                {
                    return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
                }
            }
            // The end block itself is listed, but the walk doesn't go below it, so blocks that
            // follow the loop aren't gathered through it.
            if (x == end)
            {
                continue;
            }
            for (unsigned int c = 0; c < x->m_DominatorTreeChildren.GetUsedExtent(); ++c)
            {
                CGen4LIRBasicBlock* child = x->m_DominatorTreeChildren.GetElement(c);
                // A child of smaller depth is outside the loop and is dropped together with its
                // subtree. Marking a block when it is pushed, not when it is popped, keeps it from
                // being stacked twice.
                if (child == nullptr || child->m_LoopDepth < depth || visited.Test(child->m_Id))
                {
                    continue;
                }
                if (!visited.SetGrowing(child->m_Id) || !work.Push(child))
                {
                    return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
                }
            }
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace

RETVAL CGen4LIRControlFlowGraph::LoopInvariantCodeMotion(CGen4LIRInstructionList* list,
                                                         CGen4ShaderSymbolTable* symbols, CGen4SSAMappingTable* table,
                                                         unsigned int grfGranule, unsigned int maxGrfCount)
{
    // Ids index the bit sets directly and 0 is a valid index, hence the extra one. It also keeps
    // the sets from having size zero when there is no table.
    const unsigned int ids = (table != nullptr ? table->GetNumInstructions() : 0) + 1;
    // motionCopies, moved and remap last for the whole function: an instruction taken out of an
    // inner loop lands in that loop's start block, which can be part of the loop around it, and
    // may be moved again from there. The invariant set serves one loop at a time.
    CLIRBitSet invariant, motionCopies, moved;
    invariant.Create(ids);
    motionCopies.Create(ids);
    moved.Create(ids);
    CRemapArray remap;
    CLoopArray loops;
    if (invariant.GetSize() != ids || motionCopies.GetSize() != ids || moved.GetSize() != ids ||
        !remap.CreateArray((symbols != nullptr ? symbols->GetValueCount() : 0) + 1))
    {
        return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
    }

    RETVAL result = FindLoops(*this, loops);
    kSTD::CArray<unsigned int, CAllocator> estimates;
    unsigned int largest = 0;
    // Every estimate is taken before the first motion, because the budget below needs the largest
    // of them.
    for (unsigned int i = 0; i < loops.GetUsedExtent() && Succeeded(result); ++i)
    {
        const unsigned int estimate = ComputeMaxRegisterUse(loops.GetElement(i)->m_Blocks, symbols);
        if (!estimates.SetElement(i, estimate))
        {
            result = RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
        }
        largest = estimate > largest ? estimate : largest;
    }
    // The budget is the largest estimate rounded up to a whole granule and capped at maxGrfCount.
    // With a largest estimate of 37 and a granule of 16, 37 % 16 is 5, so 11 is added and the
    // budget is 48; a maximum of 40 would cut it to 40. A granule of 0 skips the rounding and so
    // avoids a division by zero.
    unsigned int budget = largest;
    if (grfGranule != 0 && budget % grfGranule != 0)
    {
        budget += grfGranule - budget % grfGranule;
    }
    budget = budget < maxGrfCount ? budget : maxGrfCount;

    for (unsigned int i = 0; i < loops.GetUsedExtent() && Succeeded(result); ++i)
    {
        LoopElement& loop = *loops.GetElement(i);
        // The loops nested in this one come right before it.
        for (unsigned int k = i; k-- > 0 && loops.GetElement(k)->m_LoopDepth > loop.m_LoopDepth;)
        {
            loop.m_ScratchWrite |= loops.GetElement(k)->m_ScratchWrite;
        }
        const unsigned int estimate = estimates.GetElement(i);
        // The scratch flag tested here comes from nested loops. Writes in the loop's own blocks
        // are found later by FindLoopInvariantCode, where they hold back scratch reads but not
        // other instructions.
        if (estimate >= budget || loop.m_ScratchWrite != 0)
        {
            continue;
        }
        // A function without loops needs neither table.
        if (table == nullptr || symbols == nullptr)
        {
            result = RETVAL_FAILURE;
            break;
        }
        bool found = false;
        result = FindLoopInvariantCode(loop, invariant, found, symbols, table);
        if (Succeeded(result) && found)
        {
            // A separate variable takes the growth, so registers added while moving code out of
            // this loop don't alter the stored estimates.
            unsigned int working = estimate;
            result = MoveLoopInvariantCode(loop, motionCopies, moved, remap, invariant, budget, &working, list, symbols,
                                           table);
        }
        // Instructions that were refused still have their bits set. They must not reach the next
        // loop, since what is invariant in an inner loop may change in the outer one.
        invariant.ClearAll();
    }
    DeleteLoops(loops);
    return result;
}

// Walks each block backwards from its live-out set, keeping a running count of live values, and
// returns the highest count over all blocks. An empty block contributes its live-out count, and an
// empty block list gives 0.
unsigned int CGen4LIRControlFlowGraph::ComputeMaxRegisterUse(const LoopElement::CBlockList& blocks,
                                                             CGen4ShaderSymbolTable*) const
{
    unsigned int largest = 0;
    for (auto b = blocks.Begin(); b != blocks.End(); ++b)
    {
        CGen4LIRBasicBlock* block = *b;
        // Works on a copy, because the scan sets and clears bits while the block's own live-out
        // set has to stay as it is.
        CLIRBitSet live;
        live.Create(block->m_LiveOutRegisters.GetSize());
        live.Or(block->m_LiveOutRegisters);
        unsigned int count = 0;
        for (unsigned int v = 0; v < live.GetSize(); ++v)
        {
            count += live.Test(v) ? 1 : 0;
        }
        unsigned int figure = count;
        CGen4LIRBasicBlock::CIterator it = block->End();
        while (it != block->Begin())
        {
            --it;
            const CGen4LIRInstruction* instruction = *it;
            // A phi raises the count by one and leaves the live set alone; neither its sources nor
            // its destinations are looked up.
            if (instruction->IsPhiInstruction())
            {
                ++count;
            }
            else
            {
                // Going backwards, a value stops being live at its definition and becomes live at
                // a read, so destinations are handled before sources. With 5 live values, an
                // instruction that defines one of them and reads two others not yet live gives 5 -
                // 1 + 2 = 6. The bit tests keep a value read twice from counting twice.
                for (unsigned int d = 0; d < instruction->m_RegDestCount; ++d)
                {
                    const unsigned int operand = instruction->RegDest(d);
                    for (unsigned int r = 0; r < instruction->m_pDestSize[operand]; ++r)
                    {
                        const unsigned int value = instruction->m_pDestSlots[instruction->m_pDestFirstSlot[operand] + r];
                        if (live.Test(value))
                        {
                            live.Clear(value);
                            --count;
                        }
                    }
                }
                for (unsigned int s = 0; s < instruction->m_RegSourceCount; ++s)
                {
                    const unsigned int operand = instruction->RegSource(s);
                    for (unsigned int r = 0; r < instruction->m_pSourceSize[operand]; ++r)
                    {
                        const unsigned int value =
                            instruction->m_pSourceSlots[instruction->m_pSourceFirstSlot[operand] + r];
                        if (!live.Test(value))
                        {
                            live.SetGrowing(value);
                            ++count;
                        }
                    }
                }
            }
            figure = count > figure ? count : figure;
        }
        largest = figure > largest ? figure : largest;
    }
    return largest;
}

RETVAL CGen4LIRControlFlowGraph::FindLoopInvariantCode(LoopElement& loop, CLIRBitSet& invariant, bool& found,
                                                       CGen4ShaderSymbolTable* symbols, CGen4SSAMappingTable* table)
{
    found = false;
    // The whole loop is searched for scratch writes before any instruction is judged: a read that
    // stands ahead of a write is still affected by it on the next iteration.
    for (auto b = loop.m_Blocks.Begin(); b != loop.m_Blocks.End() && loop.m_ScratchWrite == 0; ++b)
    {
        for (auto it = (*b)->Begin(); it != (*b)->End(); ++it)
        {
            if (WritesScratch(*it))
            {
                loop.m_ScratchWrite = 1;
                break;
            }
        }
    }
    // Kept apart from the invariant set so that an instruction judged and rejected can be told
    // from one not judged yet.
    CLIRBitSet visited;
    visited.Create(invariant.GetSize());
    if (visited.GetSize() != invariant.GetSize())
    {
        return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
    }
    // Since m_Blocks has dominators first, a definition in this loop that dominates its use has
    // been judged by the time the use is reached. One pass is therefore enough to carry a verdict
    // along a chain of dependent instructions.
    for (auto b = loop.m_Blocks.Begin(); b != loop.m_Blocks.End(); ++b)
    {
        CGen4LIRBasicBlock* block = *b;
        for (auto it = block->Begin(); it != block->End(); ++it)
        {
            CGen4LIRInstruction* instruction = *it;
            if (instruction->m_InstructionId != 0 && visited.Test(instruction->m_InstructionId))
            {
                continue;
            }
            bool isInvariant = false;
            const RETVAL result = ComputeLoopInvariant(invariant, visited, loop.m_ScratchWrite != 0, instruction,
                                                       block->m_LoopDepth, isInvariant, symbols, table);
            if (Failed(result))
            {
                return result;
            }
            found = found || isInvariant;
        }
    }
    return RETVAL_SUCCESS;
}

// An instruction passes when each source is a fixed register, is defined at a smaller loop depth,
// or comes from an instruction already found invariant. If a = x + y passes with x and y from
// outside, b = a * p with p from a phi of the loop fails, and so does anything that reads b.
RETVAL CGen4LIRControlFlowGraph::ComputeLoopInvariant(CLIRBitSet& invariant, CLIRBitSet& visited, bool scratchWrite,
                                                      CGen4LIRInstruction* instruction, unsigned int depth,
                                                      bool& isInvariant, CGen4ShaderSymbolTable* symbols,
                                                      CGen4SSAMappingTable* table)
{
    isInvariant = false;
    const unsigned int id = instruction->m_InstructionId;
    // Id 0 is the instructions that define nothing, which never move.
    if (id != 0)
    {
        visited.SetGrowing(id);
    }
    if (id == 0 || NeverInvariant(instruction, scratchWrite))
    {
        return RETVAL_SUCCESS;
    }
    bool passes = true;
    for (unsigned int s = 0; s < instruction->m_SourceSlotCount && passes; ++s)
    {
        const unsigned int value = instruction->m_pSourceSlots[s];
        CGen4LIRInstruction* definer = table->GetRegDefInstMapping(value);
        // A value without a defining instruction is accepted as unchanging when it is a fixed
        // register; for other values the table is incomplete and the analysis fails.
        if (definer == nullptr)
        {
            if (!IsFixedRegister(symbols, value))
            {
                return RETVAL_FAILURE;
            }
            continue;
        }
        const CGen4LIRBasicBlock* block = table->GetBasicBlock(value);
        if (block != nullptr && block->m_LoopDepth < depth)
        {
            continue;
        }
        const unsigned int definerId = definer->m_InstructionId;
        if (definerId != 0 && visited.Test(definerId))
        {
            passes = invariant.Test(definerId);
            continue;
        }
        // A phi in this loop merges values that can differ between iterations. Marking it visited
        // without setting its invariant bit makes later uses fail through the test above. Phis in
        // shallower blocks were already accepted by the depth test.
        if (definer->IsPhiInstruction())
        {
            visited.SetGrowing(definerId);
            passes = false;
            continue;
        }
        // A definer in a nested loop is never visited here: its value changes while this loop runs.
        if (block == nullptr || block->m_LoopDepth > depth)
        {
            passes = false;
        }
    }
    if (passes && !invariant.SetGrowing(id))
    {
        return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
    }
    isInvariant = passes;
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRControlFlowGraph::MoveLoopInvariantCode(LoopElement& loop, CLIRBitSet& motionCopies, CLIRBitSet& moved,
                                                       CIdArray& remap, CLIRBitSet& invariant, unsigned int budget,
                                                       unsigned int* estimate, CGen4LIRInstructionList* list,
                                                       CGen4ShaderSymbolTable* symbols, CGen4SSAMappingTable* table)
{
    CGen4LIRBasicBlock* start = loop.m_pLoopStartBlock;
    if (start == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // Searches backwards for the loop-start instruction. Its type is checked before the cast, and
    // End() is the mark for not found, both for an empty block and when the first instruction has
    // been tested in vain. The iterator then serves the whole loop: insertions go in front of this
    // node, so moved instructions stand in the order they were moved.
    CGen4LIRBasicBlock::CIterator insertAt = start->End();
    while (insertAt != start->Begin())
    {
        --insertAt;
        const CGen4LIRInstruction* instruction = *insertAt;
        if ((instruction->m_Type == GEN4_LIR_FLOW_CONTROL || instruction->m_Type == GEN6_LIR_FLOW_CONTROL) &&
            instruction->IsFlowControlInstruction() &&
            static_cast<const CGen4LIRFlowControlInstruction*>(instruction)->IsLoopStartInstruction())
        {
            break;
        }
        if (insertAt == start->Begin())
        {
            insertAt = start->End();
            break;
        }
    }
    if (insertAt == start->End())
    {
        return RETVAL_FAILURE;
    }
    // Marks the instructions settled for this loop, whether moved or refused, so that none is
    // tried twice.
    CLIRBitSet done;
    done.Create(invariant.GetSize());
    if (done.GetSize() != invariant.GetSize())
    {
        return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
    }
    RETVAL result = RETVAL_SUCCESS;
    for (auto b = loop.m_Blocks.Begin(); b != loop.m_Blocks.End() && Succeeded(result); ++b)
    {
        result = (*b)->MoveLoopInvariantCode(start, insertAt, done, motionCopies, moved, remap, invariant, budget,
                                             estimate, list, symbols, table);
    }
    return result;
}

RETVAL CGen4LIRBasicBlock::MoveLoopInvariantCode(CGen4LIRBasicBlock* loopStart, CIterator insertAt, CLIRBitSet& done,
                                                 CLIRBitSet& motionCopies, CLIRBitSet& moved,
                                                 kSTD::CArray<unsigned int, CAllocator>& remap, CLIRBitSet& invariant,
                                                 unsigned int budget, unsigned int* estimate,
                                                 CGen4LIRInstructionList* list, CGen4ShaderSymbolTable* symbols,
                                                 CGen4SSAMappingTable* table)
{
    // The header has no increment because MoveLoopInvariant may unlink the current node; it sets
    // the iterator to the node to go on with.
    for (CIterator it = Begin(); it != End();)
    {
        const unsigned int id = (*it)->m_InstructionId;
        // Once the estimate reaches the budget, the rest of the block is only walked past.
        if (*estimate < budget && id != 0 && invariant.Test(id) && !done.Test(id))
        {
            const RETVAL result = MoveLoopInvariant(it, loopStart, insertAt, done, motionCopies, moved, remap,
                                                    invariant, budget, estimate, list, symbols, table);
            if (Failed(result))
            {
                return result;
            }
            continue;
        }
        ++it;
    }
    return RETVAL_SUCCESS;
}

namespace
{

// Steps 2 to 5 of the motion of one instruction whose invariant sources have moved.
struct SMotion
{
    // The block that holds the loop-start instruction; moved instructions and their fresh values
    // are recorded as defined here.
    CGen4LIRBasicBlock* loopStart;
    CGen4LIRBasicBlock::CIterator insertAt;
    CLIRBitSet& done;
    // Ids of the copies left behind. Their values count as available in front of the loop, because
    // Move replaces them with the fresh ones.
    CLIRBitSet& motionCopies;
    // Ids of instructions moved out of some loop already. Their destinations are fresh and their
    // copies exist, so moving them again costs no registers.
    CLIRBitSet& moved;
    // Maps an old value to the fresh value that now holds its contents in front of the loop.
    CRemapArray& remap;
    // A bit that remains set next to one in done means the instruction was refused, and this is
    // how its dependents learn that they must stay.
    CLIRBitSet& invariant;
    unsigned int budget;
    unsigned int* estimate;
    CGen4LIRInstructionList* list;
    CGen4ShaderSymbolTable* symbols;
    CGen4SSAMappingTable* table;

    // `after`: the node behind which a walk over the old place goes on (the last copy, or the
    // instruction itself when it stays); null when nothing is left there.
    RETVAL Move(CGen4LIRInstruction* instruction, CGen4LIRBasicBlock::CIterator& after)
    {
        CGen4LIRBasicBlock* block = nullptr;
        CGen4LIRBasicBlock::CIterator old;
        // The old node has to be found before anything is inserted, since the table entries are
        // redirected to the new place later on.
        if (!FindNode(instruction, table, block, old))
        {
            return RETVAL_FAILURE;
        }
        const unsigned int id = instruction->m_InstructionId;
        after = old;
        if (!moved.Test(id))
        {
            const unsigned int n = RegisterDestinationCount(instruction);
            // Filling the budget exactly is allowed: with a budget of 48, an estimate of 46 and 2
            // registers still moves, while 47 and 2 gives 49 and stays. Refusal isn't an error,
            // and a smaller instruction may still fit afterwards.
            if (*estimate + n > budget)
            {
                done.SetGrowing(id);
                return RETVAL_SUCCESS;
            }
        }
        if (!loopStart->m_Instructions.Add(insertAt, instruction))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        // Add puts the instruction in front of insertAt, so its new node is the one just before.
        CGen4LIRBasicBlock::CIterator placed = insertAt;
        --placed;
        RETVAL result = RETVAL_SUCCESS;
        if (moved.Test(id))
        {
            for (unsigned int s = 0; s < instruction->m_DestSlotCount && Succeeded(result); ++s)
            {
                result = table->SetRegDefInstMapping(instruction->m_pDestSlots[s], instruction, placed, loopStart);
            }
        }
        else
        {
            result = LeaveCopies(instruction, block, placed, after);
        }
        if (Failed(result))
        {
            return result;
        }
        // Sources that motion copies define read the moved instructions' values directly.
        for (unsigned int s = 0; s < instruction->m_SourceSlotCount && Succeeded(result); ++s)
        {
            const unsigned int value = instruction->m_pSourceSlots[s];
            const CGen4LIRInstruction* definer = IsFixedRegister(symbols, value) ? nullptr
                                                                                 : table->GetRegDefInstMapping(value);
            if (definer == nullptr || !motionCopies.Test(definer->m_InstructionId))
            {
                continue;
            }
            const unsigned int fresh = remap.GetElement(value);
            table->RemoveRegUseInstMapping(value, instruction);
            instruction->m_pSourceSlots[s] = fresh;
            result = table->AddRegUseInstMapping(fresh, instruction);
        }
        if (Failed(result))
        {
            return result;
        }
        // LeaveCopies advances `after` when it leaves a copy. If it hasn't moved, it still names
        // the node removed on the next line and must be reset.
        const bool copied = after != old;
        block->m_Instructions.Remove(old);
        if (!copied)
        {
            // Nothing stays in its place: the walk goes on with what followed it.
            after = CGen4LIRBasicBlock::CIterator();
        }
        moved.SetGrowing(id);
        done.SetGrowing(id);
        invariant.Clear(id);
        return RETVAL_SUCCESS;
    }

    // Fresh values for every register destination, each old one given its contents by a copy behind
    // the instruction's old place (`after` ends on the last copy).
    RETVAL LeaveCopies(CGen4LIRInstruction* instruction, CGen4LIRBasicBlock* block,
                       const CGen4LIRBasicBlock::CIterator& placed, CGen4LIRBasicBlock::CIterator& after)
    {
        // The fresh values add to the old ones, which the copies still define in the loop, so the
        // estimate grows by this full count after the last copy is in place.
        const unsigned int n = RegisterDestinationCount(instruction);
        for (unsigned int d = 0; d < instruction->m_RegDestCount; ++d)
        {
            const unsigned int operand = instruction->RegDest(d);
            const unsigned int size = instruction->m_pDestSize[operand];
            uint32_t* slots = &instruction->m_pDestSlots[instruction->m_pDestFirstSlot[operand]];
            CGen4CommonDataMovementInstruction* copy = nullptr;
            RETVAL result = CGen4CommonDataMovementInstruction::Create(loopStart->m_Platform, GEN4_COMMONIL_COPYREG,
                                                                      instruction->m_ExecutionSize, size, copy);
            if (Failed(result))
            {
                return result;
            }
            // The copies take their flags from the instruction before its own flags are changed at
            // the end of this function, so each copy starts from the same original flags.
            copy->m_Flags = instruction->m_Flags;
            copy->m_QuarterControl = instruction->m_QuarterControl;
            if (!instruction->m_Flags.NoCMask())
            {
                copy->m_Flags.Value &= static_cast<uint8_t>(~SGen4LIRInstructionFlags::kNoMask);
            }
            for (unsigned int k = 0; k < size; ++k)
            {
                // With 16 fixed registers and a counter of 59 the fresh value is 75 and the
                // counter becomes 60. `slots` points into the instruction itself, so the old value
                // must be saved in the copy and used as the remap key before it is overwritten.
                const unsigned int fresh = symbols->m_FixedRegisterCount + symbols->m_ValueCounter++;
                copy->m_pSourceSlots[k] = fresh;
                copy->m_pDestSlots[k] = slots[k];
                if (!remap.SetElement(slots[k], fresh))
                {
                    CGen4LIRInstruction* dropped = copy;
                    CGen4LIRInstruction::Delete(dropped);
                    return RETVAL_OUT_OF_MEMORY;
                }
                slots[k] = fresh;
            }
            // A refused append releases the copy.
            result = list->AddInstruction(copy);
            if (Failed(result))
            {
                return result;
            }
            // Each copy goes behind the previous one, so copies follow the order of the
            // destinations.
            CGen4LIRBasicBlock::CIterator next = after;
            ++next;
            if (!block->m_Instructions.Add(next, copy))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            after = next;
            --after;
            // Three records change per value: the old value is now defined by the copy, the fresh
            // one by the moved instruction, and the copy becomes a user of the fresh one. Readers
            // of the old value need no change.
            for (unsigned int k = 0; k < size && Succeeded(result); ++k)
            {
                result = table->SetRegDefInstMapping(copy->m_pDestSlots[k], copy, after, block);
                if (Succeeded(result))
                {
                    result = table->SetRegDefInstMapping(slots[k], instruction, placed, loopStart);
                }
                if (Succeeded(result))
                {
                    result = table->AddRegUseInstMapping(copy->m_pSourceSlots[k], copy);
                }
            }
            if (Failed(result) || !motionCopies.SetGrowing(copy->m_InstructionId))
            {
                return Failed(result) ? result : RETVAL_OUT_OF_MEMORY;
            }
        }
        if (!instruction->m_Flags.NoMask())
        {
            instruction->m_Flags.Value &= static_cast<uint8_t>(~SGen4LIRInstructionFlags::kNoCMask);
        }
        *estimate += n;
        return RETVAL_SUCCESS;
    }
};

} // namespace

// Moves the invariant definers of an instruction before the instruction itself, using an explicit
// stack instead of recursion. The top entry is examined again after each definer is settled and
// moves once none is outstanding.
RETVAL CGen4LIRBasicBlock::MoveLoopInvariant(CIterator& position, CGen4LIRBasicBlock* loopStart, CIterator insertAt,
                                             CLIRBitSet& done, CLIRBitSet& motionCopies, CLIRBitSet& moved,
                                             kSTD::CArray<unsigned int, CAllocator>& remap, CLIRBitSet& invariant,
                                             unsigned int budget, unsigned int* estimate,
                                             CGen4LIRInstructionList* list, CGen4ShaderSymbolTable* symbols,
                                             CGen4SSAMappingTable* table)
{
    CGen4LIRInstruction* walked = *position;
    CIterator next = position;
    ++next;
    // The initializers follow the field order of SMotion. Several fields are references to the
    // same bit set type, so a swapped pair would compile without complaint.
    SMotion motion{loopStart, insertAt, done,    motionCopies, moved, remap, invariant, budget,
                   estimate,  list,     symbols, table};
    kSTD::CStack<CGen4LIRInstruction*, CAllocator> work;
    if (!work.Push(walked))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    while (!work.IsEmpty())
    {
        CGen4LIRInstruction* top = work.Top();
        bool waits = false;
        bool blocked = false;
        for (unsigned int s = 0; s < top->m_SourceSlotCount && !waits && !blocked; ++s)
        {
            const unsigned int value = top->m_pSourceSlots[s];
            if (IsFixedRegister(symbols, value))
            {
                continue;
            }
            CGen4LIRInstruction* definer = table->GetRegDefInstMapping(value);
            if (definer == nullptr)
            {
                return RETVAL_FAILURE;
            }
            const unsigned int id = definer->m_InstructionId;
            // Such a source needs no motion first: it is defined outside the loop, or its definer
            // has already moved, in which case Move cleared the invariant bit and a copy may stand
            // for the value.
            if (id == 0 || motionCopies.Test(id) || !invariant.Test(id))
            {
                continue;
            }
            // A definer that is settled but still invariant was refused, so this instruction can't
            // move either. One that reads its own result would be pushed forever and is refused as
            // well.
            if (done.Test(id) || definer == top)
            {
                blocked = true;
            }
            else if (!work.Push(definer))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            else
            {
                waits = true;
            }
        }
        if (waits)
        {
            continue;
        }
        work.Pop();
        // Refusal spreads along the chain: if c reads b and b reads a, and a doesn't fit the
        // budget, b is marked here and then c in turn.
        if (blocked)
        {
            done.SetGrowing(top->m_InstructionId);
            continue;
        }
        CIterator after;
        const RETVAL result = motion.Move(top, after);
        if (Failed(result))
        {
            return result;
        }
        if (top == walked && after.GetNode() != nullptr)
        {
            // Behind the copies left in its place, or behind the instruction itself when it stayed.
            next = after;
            ++next;
        }
    }
    position = next;
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

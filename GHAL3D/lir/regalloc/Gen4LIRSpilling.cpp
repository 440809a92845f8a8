// Spill code between two allocation rounds (scratch slots and flag homes for the uncoloured live
// ranges, a store after each definition and a fill into fresh live ranges before each use), and the
// clean-up after the last round that drops fills whose data a register of the block still holds.
#include "GHAL3D/lir/Gen4LIRDecomposerInterface.h"
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/regalloc/InterferenceGraph.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"

#include <vector>

namespace GHAL3D
{

namespace
{

// Marks an empty map entry as well as a search that found nothing, so neither a register nor a
// scratch slot may carry this number.
constexpr uint32_t kNone = 0xFFFFFFFFu;

uint32_t& SourceSlot(CGen4LIRInstruction& i, unsigned int operand, unsigned int k)
{
    return i.m_pSourceSlots[i.m_pSourceFirstSlot[operand] + k];
}

uint32_t& DestSlot(CGen4LIRInstruction& i, unsigned int operand, unsigned int k)
{
    return i.m_pDestSlots[i.m_pDestFirstSlot[operand] + k];
}

// The kind of the value that register v belongs to (an operand may start inside a value).
uint32_t NodeKind(const CGen4LIRInterferenceGraph* graph, unsigned int v)
{
    const CGen4LIRInterferenceGraphNode* node = graph != nullptr ? graph->GetNode(v) : nullptr;
    // An inner register carries no kind of its own. In a value of four registers headed by 40,
    // register 42 has kind none and head 40, so the kind comes from node 40.
    if (node != nullptr && node->m_Kind == IG_NODE_KIND_NONE && node->m_Head != v)
    {
        node = graph->GetNode(node->m_Head);
    }
    return node != nullptr ? node->m_Kind : IG_NODE_KIND_NONE;
}

// A data-movement instruction of `count` flags (the single form for one), one operand of R
// registers per flag.
RETVAL CreateFlagMove(PLATFORM_STR platform, bool toRegister, unsigned int executionSize, unsigned int count,
                      unsigned int perChannel, CGen4CommonDataMovementInstruction*& out)
{
    if (count == 1)
    {
        return CGen4CommonDataMovementInstruction::Create(
            platform, toRegister ? GEN4_COMMONIL_FLAGTOREG : GEN4_COMMONIL_REGTOFLAG, executionSize, perChannel, out);
    }
    return CGen4CommonDataMovementInstruction::Create(
        platform, toRegister ? GEN4_COMMONIL_FLAGTOREG_MULTI : GEN4_COMMONIL_REGTOFLAG_MULTI, executionSize,
        perChannel, 0, false, false, count, 0, out);
}

// Made instructions go to the function's list first, which then owns them.
RETVAL AddToList(CGen4LIRInstructionList* list, CGen4LIRInstruction* instruction)
{
    if (list == nullptr)
    {
        instruction->Release();
        return RETVAL_FAILURE;
    }
    return list->AddInstruction(instruction);
}

} // namespace

// Puts the store right behind the definition at position. The definition keeps its live range, and
// since InsertFill gives the uses fresh ones, that range now reaches no further than the store. A
// GRF value goes to its scratch slot, a flag into the registers of its home, and a value of
// neither kind is a failure. underMask asks for the channels the definition leaves out to be
// preserved in the slot; the flag path does not read it.
RETVAL CGen4LIRBasicBlock::InsertSpill(const CGen4LIRInterferenceGraph* graph, const CLIRColorArray& slots,
                                       const CLIRColorArray& flagHomes, CIterator& position, unsigned int value,
                                       unsigned int count, const CGen4LIRInstruction* definition,
                                       CGen4LIRDecomposerInterface* decomposer, CGen4ShaderSymbolTable* symbols,
                                       CGen4LIRInstructionList* list, bool underMask)
{
    if (count == 0)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t kind = NodeKind(graph, value);
    if (kind == IG_NODE_KIND_GRF)
    {
        // An init gives the value no content: a store would send a register nothing wrote, and a
        // fill on a path from the init reads an undefined value either way.
        if (definition->IsInitInstruction())
        {
            return RETVAL_SUCCESS;
        }
        const uint32_t slot = slots.GetElement(value);
        // A definition that writes every channel, those off the mask too, is stored whole: under the
        // mask its data moves into the message under NoMask as well.
        const auto* load = FamilyCast<const CGen4CommonDataMovementInstruction>(definition);
        const uint32_t op = load != nullptr ? uint32_t(load->GetOpcode()) : 0u;
        const bool everyChannel = (definition->m_Flags.Value & SGen4LIRInstructionFlags::kNoMask) != 0 ||
                                  op == GEN4_COMMONIL_LOADBLOCKCONSTANT_I || op == GEN4_COMMONIL_LOADBLOCKCONSTANT ||
                                  ((op == GEN4_COMMONIL_LOADDUALCONSTANT_I || op == GEN4_COMMONIL_LOADDUALCONSTANT) &&
                                   load->HasTwoOffsets());
        SGen4LIRInstructionFlags stored = definition->m_Flags;
        if (underMask && everyChannel)
        {
            stored.Value |= SGen4LIRInstructionFlags::kNoMask;
        }
        RETVAL result = decomposer->InsertRegSpill(stored, G4HDL::EU_QTR_CONTROL_Q1, list, position, m_Instructions,
                                                   value, count, slot, symbols);
        // The store alone does when underMask is false or the definition wrote every channel;
        // execution size 4 takes this way out too.
        if (Failed(result) || !underMask || everyChannel || decomposer->GetExecutionSize() == 4)
        {
            return result;
        }
        // Under the execution mask the definition writes the enabled channels only, while the block
        // write stores every channel: the store takes the others from what the slot held, filled
        // (every channel) before the definition.
        CIterator at = position;
        ++at;
        // InsertRegSpill hands back no instruction, so the store is looked up directly behind the
        // definition, and its opcode is checked before it is changed; anything else found there is
        // a failure.
        CGen4CommonDataMovementInstruction* spill =
            at != m_Instructions.End() && (*at)->IsRegSpillFillInstruction()
                ? static_cast<CGen4CommonDataMovementInstruction*>(*at)
                : nullptr;
        if (spill == nullptr || spill->GetOpcode() != GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I)
        {
            return RETVAL_FAILURE;
        }
        // Takes count new live ranges in a row: with the counter at 200 and count 2, kept is 200,
        // the registers are 200 and 201, and the counter moves to 202.
        const uint32_t kept = symbols->m_LiveRangeCounter;
        symbols->m_LiveRangeCounter += count;
        SGen4LIRInstructionFlags flags = definition->m_Flags;
        flags.Value |= SGen4LIRInstructionFlags::kNoMask;
        // The fill runs under NoMask because the channels wanted are those the mask leaves out.
        // The order becomes fill of kept, definition, store, and KeepChannelsOffTheMask ties the
        // kept registers to the store.
        result = decomposer->InsertRegFill(flags, G4HDL::EU_QTR_CONTROL_Q1, list, position, m_Instructions, kept, count,
                                           slot, m_ScalarWord == 0, symbols);
        return Succeeded(result) ? spill->KeepChannelsOffTheMask(kept) : result;
    }
    if (kind != IG_NODE_KIND_FLAG)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int perChannel = symbols->m_RegistersPerChannel;
    CGen4CommonDataMovementInstruction* move = nullptr;
    RETVAL result = CreateFlagMove(m_Platform, true, decomposer->GetExecutionSize(), count, perChannel, move);
    if (Failed(result))
    {
        return result;
    }
    move->m_Flags = definition->m_Flags;
    // The home of the first flag is the one looked up; the others follow from it, because
    // SpillCode hands out the homes of one value in a row.
    const uint32_t home = flagHomes.GetElement(value);
    // Flag k takes perChannel registers from home + perChannel * k on. With home 300, two
    // registers per channel and two flags, the first lies in 300 and 301, the second in 302 and
    // 303. InsertFill reads the same layout, so both must change together.
    for (unsigned int k = 0; k < count; ++k)
    {
        SourceSlot(*move, 0, k) = value + k;
        for (unsigned int r = 0; r < perChannel; ++r)
        {
            DestSlot(*move, move->RegDest(k), r) = home + r + perChannel * k;
        }
    }
    result = AddToList(list, move);
    if (Failed(result))
    {
        return result;
    }
    CIterator after = position;
    ++after;
    return m_Instructions.Add(after, move) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

// Loads the value into fresh live ranges in front of the use and renames the use to them, so the
// next round has short ranges to colour. slots is the table that suits the kind: SpillCode passes
// the scratch slots for register sources and the flag homes for flag sources.
RETVAL CGen4LIRBasicBlock::InsertFill(const CGen4LIRInterferenceGraph* graph, const CLIRColorArray& slots,
                                      CIterator& position, unsigned int value, unsigned int count,
                                      CGen4LIRInstruction* use, CGen4LIRDecomposerInterface* decomposer,
                                      CGen4ShaderSymbolTable* symbols, CGen4LIRInstructionList* list)
{
    if (count == 0)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t kind = NodeKind(graph, value);
    if (kind != IG_NODE_KIND_GRF && kind != IG_NODE_KIND_FLAG)
    {
        return RETVAL_FAILURE;
    }
    const bool flag = kind == IG_NODE_KIND_FLAG;
    // Every source starting at the value is renamed, so the fill covers the widest of them.
    const unsigned int first = flag ? 0 : use->RegSource(0);
    // Flag operands are numbered from 0 and register operands from RegSource(0) on, so the bounds
    // take in sources of the value's own kind.
    const unsigned int end = flag ? use->m_FlagSourceCount : use->SourceCount();
    for (unsigned int s = first; s < end; ++s)
    {
        // If the use reads value 40 once with one register and once with two, count becomes 2 and
        // one fill serves both operands.
        if (use->m_pSourceSize[s] > count && SourceSlot(*use, s, 0) == value)
        {
            count = use->m_pSourceSize[s];
        }
    }
    const uint32_t fresh = symbols->m_LiveRangeCounter;
    symbols->m_LiveRangeCounter += count;
    RETVAL result = RETVAL_SUCCESS;
    if (!flag)
    {
        result = decomposer->InsertRegFill(use->m_Flags, G4HDL::EU_QTR_CONTROL_Q1, list, position, m_Instructions, fresh,
                                           count, slots.GetElement(value), m_ScalarWord == 0, symbols);
    }
    else
    {
        const unsigned int perChannel = symbols->m_RegistersPerChannel;
        CGen4CommonDataMovementInstruction* move = nullptr;
        result = CreateFlagMove(m_Platform, false, decomposer->GetExecutionSize(), count, perChannel, move);
        if (Failed(result))
        {
            return result;
        }
        move->m_Flags = use->m_Flags;
        const uint32_t home = slots.GetElement(value);
        for (unsigned int m = 0; m < count; ++m)
        {
            DestSlot(*move, 0, m) = fresh + m;
            for (unsigned int r = 0; r < perChannel; ++r)
            {
                SourceSlot(*move, move->RegSource(m), r) = home + r + perChannel * m;
            }
        }
        result = AddToList(list, move);
        if (Succeeded(result) && !m_Instructions.Add(position, move))
        {
            result = RETVAL_OUT_OF_MEMORY;
        }
    }
    if (Failed(result))
    {
        return result;
    }
    // Renaming the matching sources together also keeps SpillCode from filling twice: when its
    // loop reaches the second one, it finds a fresh number, which the spilled set does not hold. A
    // source starting at another register of the value keeps its name and gets a fill of its own.
    for (unsigned int s = first; s < end; ++s)
    {
        if (use->m_pSourceSize[s] != 0 && SourceSlot(*use, s, 0) == value)
        {
            for (unsigned int k = 0; k < use->m_pSourceSize[s]; ++k)
            {
                SourceSlot(*use, s, k) = fresh + k;
            }
        }
    }
    return RETVAL_SUCCESS;
}

// Walks from the last instruction to the first and works on one instruction at a time, its
// destinations and then its sources. The inserted code lands beside the current instruction and is
// not visited itself, so the live ranges it uses are not spilled in the same walk.
RETVAL CGen4LIRBasicBlock::SpillCode(const CLIRColorArray& slots, const CLIRColorArray& flagHomes,
                                     const CLIRSparseSet& spilled, const CGen4LIRInterferenceGraph* graph,
                                     CGen4LIRDecomposerInterface* decomposer, CGen4ShaderSymbolTable* symbols,
                                     CGen4LIRInstructionList* list, CLIRSizeArray&, bool callee)
{
    if (m_Instructions.Begin() == m_Instructions.End())
    {
        return RETVAL_SUCCESS;
    }
    // Inside an if or a loop, or in a function a call may enter with channels off, a definition may
    // leave channels of its registers unwritten.
    const bool underMask = callee || IsUnderFlow();
    RETVAL result = RETVAL_SUCCESS;
    CIterator current = m_Instructions.End();
    --current;
    for (;;)
    {
        // The walk goes on with the instruction in front of this one before anything is inserted.
        const bool first = current == m_Instructions.Begin();
        CIterator previous = current;
        if (!first)
        {
            --previous;
        }
        CGen4LIRInstruction* i = *current;
        if (!i->IsNullInstruction(nullptr))
        {
            for (unsigned int d = 0; d < i->m_RegDestCount && Succeeded(result); ++d)
            {
                const unsigned int operand = i->RegDest(d);
                const uint32_t w = i->m_pDestSize[operand];
                // The spilled set takes values whole, so the first register answers for the
                // operand.
                if (w != 0 && spilled.Contains(DestSlot(*i, operand, 0)))
                {
                    result = InsertSpill(graph, slots, flagHomes, current, DestSlot(*i, operand, 0), w, i, decomposer,
                                         symbols, list, underMask);
                }
            }
            for (unsigned int d = 0; d < i->m_FlagDestCount && Succeeded(result); ++d)
            {
                const uint32_t w = i->m_pDestSize[d];
                if (w != 0 && spilled.Contains(DestSlot(*i, d, 0)))
                {
                    result = InsertSpill(graph, slots, flagHomes, current, DestSlot(*i, d, 0), w, i, decomposer,
                                         symbols, list, false);
                }
            }
            for (unsigned int s = 0; s < i->m_RegSourceCount && Succeeded(result); ++s)
            {
                const unsigned int operand = i->RegSource(s);
                const uint32_t w = i->m_pSourceSize[operand];
                if (w != 0 && spilled.Contains(SourceSlot(*i, operand, 0)))
                {
                    result = InsertFill(graph, slots, current, SourceSlot(*i, operand, 0), w, i, decomposer, symbols,
                                        list);
                }
            }
            for (unsigned int s = 0; s < i->m_FlagSourceCount && Succeeded(result); ++s)
            {
                const uint32_t w = i->m_pSourceSize[s];
                if (w != 0 && spilled.Contains(SourceSlot(*i, s, 0)))
                {
                    result = InsertFill(graph, flagHomes, current, SourceSlot(*i, s, 0), w, i, decomposer, symbols,
                                        list);
                }
            }
        }
        // first was read before the insertions, because a fill in front of the block's first
        // instruction becomes the new Begin, and a test made now would miss the end of the walk.
        if (first || Failed(result))
        {
            return result;
        }
        current = previous;
    }
}

RETVAL CGen4LIRControlFlowGraph::SpillCode(const CLIRColorArray& slots, const CLIRColorArray& flagHomes,
                                           const CLIRSparseSet& spilled, const CGen4LIRInterferenceGraph* graph,
                                           CGen4LIRDecomposerInterface* decomposer, CGen4ShaderSymbolTable* symbols,
                                           CGen4LIRInstructionList* list, CLIRSizeArray& sizes)
{
    RETVAL result = RETVAL_SUCCESS;
    const bool callee = m_pKernelFunction != nullptr && !m_pKernelFunction->IsMainFunction();
    for (unsigned int b = GetBlockCount(); b-- > 0 && Succeeded(result);)
    {
        if (CGen4LIRBasicBlock* block = GetBlock(b))
        {
            result = block->SpillCode(slots, flagHomes, spilled, graph, decomposer, symbols, list, sizes, callee);
        }
    }
    return result;
}

// Picks the values worth spilling, gives their registers a scratch slot or a flag home, and then
// rewrites the functions. The homes are handed out before the first block is changed, since a
// value may be defined in one block and read in another, and both sides must find the same place.
// Failure can also mean that the set holds no value another spill would help.
RETVAL CGen4KernelFunctionList::SpillCode(CGen4LIRDecomposerInterface* decomposer, CGen4ShaderSymbolTable* symbols,
                                          CGen4LIRInterferenceGraph* graph, CLIRSparseSet& spillSet,
                                          const CLIRBoolArray* noSpill)
{
    if (decomposer == nullptr || symbols == nullptr || graph == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // A snapshot: the counter grows while homes and fresh ranges are handed out, and the numbers
    // from n on belong to the spill code made here, outside the tables below.
    const unsigned int n = symbols->m_LiveRangeCounter;
    CLIRColorArray slots;
    CLIRColorArray flagHomes;
    CLIRSizeArray sizes;
    if (n != 0 && (!slots.SetElement(n - 1, 0) || !flagHomes.SetElement(n - 1, 0) || !sizes.SetElement(n - 1, 0)))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // The loops below read sizes as the register count at the first register of a value to spill,
    // and as 0 where there is none.
    graph->CalculateSizes(0, n, spillSet, spillSet, sizes);

    // Values all of whose registers are no-spill (spill code's own registers among them) gain nothing
    // from another store and fill: they stay out, and a set of nothing else cannot be helped.
    CLIRSparseSet chosen(n);
    if (chosen.GetCapacity() != n)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    bool any = false;
    for (unsigned int v = 0; v < n;)
    {
        const unsigned int s = sizes.GetElement(v);
        if (s == 0)
        {
            ++v;
            continue;
        }
        any = true;
        // Without a no-spill array nothing is held back. Otherwise one spillable register is
        // enough for the value to be spilled whole, and a register beyond the array's end counts
        // as spillable.
        bool wholly = noSpill != nullptr;
        for (unsigned int k = 0; k < s && wholly; ++k)
        {
            wholly = v + k < noSpill->GetUsedExtent() && noSpill->GetElement(v + k);
        }
        for (unsigned int k = 0; k < s; ++k)
        {
            if (wholly)
            {
                sizes.SetElement(v + k, 0);
            }
            else
            {
                chosen.Insert(v + k);
            }
        }
        v += s;
    }
    // A set that was empty to begin with is no failure; the walk over the blocks then changes
    // nothing.
    if (any && chosen.GetCount() == 0)
    {
        return RETVAL_FAILURE;
    }

    // Spill slots are numbered behind the four reserved counts. With reserved counts 2, 0, 1 and 0
    // and the spill counter at 4, a value of two registers gets slots 7 and 8. The counter lives
    // in the symbol table and is not reset here, so a later call goes on from where this one
    // stopped.
    const uint32_t firstSlot = symbols->m_ReservedScratchCounts[0] + symbols->m_ReservedScratchCounts[1] +
                               symbols->m_ReservedScratchCounts[2] + symbols->m_ReservedScratchCounts[3];
    for (unsigned int v = 0; v < n;)
    {
        const unsigned int s = sizes.GetElement(v);
        if (s == 0)
        {
            ++v;
            continue;
        }
        const uint32_t kind = graph->GetNode(v) != nullptr ? graph->GetNode(v)->m_Kind : IG_NODE_KIND_NONE;
        for (unsigned int k = 0; k < s; ++k)
        {
            if (kind == IG_NODE_KIND_GRF)
            {
                // The registers of a value get slots in a row, which InsertSpill and InsertFill
                // rely on: they pass the slot of the first register and a count.
                slots.SetElement(v + k, firstSlot + symbols->m_SpillSlotCounter++);
            }
            else if (kind == IG_NODE_KIND_FLAG)
            {
                // A flag is kept in new register live ranges, not in scratch memory, so a home
                // needs a colour of its own in the next round.
                flagHomes.SetElement(v + k, symbols->m_LiveRangeCounter);
                const uint32_t perChannel = symbols->m_RegistersPerChannel;
                symbols->m_LiveRangeCounter += perChannel != 1 ? perChannel : 1;
            }
            else
            {
                return RETVAL_FAILURE;
            }
        }
        v += s;
    }

    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int f = 0; f < m_Functions.GetUsedExtent() && Succeeded(result); ++f)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(f);
        if (function != nullptr && function->m_pGraph != nullptr)
        {
            result = function->m_pGraph->SpillCode(slots, flagHomes, chosen, graph, decomposer, symbols,
                                                   function->m_pInstructions, sizes);
        }
    }
    return result;
}

// Works on registers, so it has to run after RenameWithRegisters; flagCount and grfCount bound the
// register numbers it tracks. Two forward passes over the block, first flags and then scratch
// slots, keep a map of what the registers still hold and turn a fill into a copy, or drop it when
// the target already holds the value. The maps start empty for each block, so nothing is assumed
// about values coming from another one.
RETVAL CGen4LIRBasicBlock::SpillCodeCleanup(CGen4LIRDecomposerInterface* decomposer, CGen4LIRInstructionList* list,
                                            unsigned int flagCount, unsigned int grfCount, bool callee)
{
    // A fill's block read writes every channel; where channels may be off, so does the copy that
    // takes its place (a vertex reads a replicated value from the first vertex's half).
    const bool underMask = callee || IsUnderFlow();
    // Indexed by flag: the register that holds a copy of it. grfMap is indexed by register: the
    // scratch slot whose content it holds.
    CLIRColorArray flagMap;
    CLIRColorArray grfMap;
    for (unsigned int k = 0; k < flagCount; ++k)
    {
        if (!flagMap.SetElement(k, kNone))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    for (unsigned int k = 0; k < grfCount; ++k)
    {
        if (!grfMap.SetElement(k, kNone))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    const auto clearEqual = [](CLIRColorArray& map, unsigned int count, uint32_t first, uint32_t n) {
        for (unsigned int k = 0; k < count; ++k)
        {
            const uint32_t entry = map.GetElement(k);
            // Subtracting first keeps the range test from overflowing: first 5 and n 2 clear the
            // entries 5 and 6, and n 0 clears none.
            if (entry != kNone && entry >= first && entry - first < n)
            {
                map.SetElement(k, kNone);
            }
        }
    };
    const auto set = [](CLIRColorArray& map, unsigned int count, uint32_t index, uint32_t value) {
        if (index < count)
        {
            map.SetElement(index, value);
        }
    };
    const unsigned int executionSize = decomposer != nullptr ? decomposer->GetExecutionSize() : 8;

    // Flags held in registers by earlier flag stores of the block.
    for (CIterator it = m_Instructions.Begin(); it != m_Instructions.End();)
    {
        CIterator next = it;
        ++next;
        CGen4LIRInstruction* i = *it;
        // The multi form serves as a value that neither opcode test below matches. Multi stores
        // and fills themselves also end in the last branch, which forgets what they overwrite.
        const GEN4_COMMONIL_OPCODE op = i->IsFlagSpillFillInstruction()
                                            ? static_cast<CGen4CommonDataMovementInstruction*>(i)->GetOpcode()
                                            : GEN4_COMMONIL_FLAGTOREG_MULTI;
        if (op == GEN4_COMMONIL_FLAGTOREG && i->m_FlagSourceCount != 0 && i->m_RegDestCount != 0)
        {
            const uint32_t g = DestSlot(*i, i->RegDest(0), 0);
            // The register now holds another flag, so flags recorded there before are forgotten
            // first; clearing after the set would erase the new entry too.
            clearEqual(flagMap, flagCount, g, 1);
            set(flagMap, flagCount, SourceSlot(*i, 0, 0), g);
        }
        else if (op == GEN4_COMMONIL_REGTOFLAG && i->m_RegSourceCount != 0 && i->m_FlagDestCount != 0)
        {
            const uint32_t g = SourceSlot(*i, i->RegSource(0), 0);
            const uint32_t f = DestSlot(*i, 0, 0);
            unsigned int held = kNone;
            for (unsigned int k = 0; k < flagCount && held == kNone; ++k)
            {
                held = flagMap.GetElement(k) == g ? k : kNone;
            }
            if (held != kNone)
            {
                // With flag 1 stored in register 20, a fill of flag 0 from 20 becomes a copy from
                // flag 1 to flag 0, and a fill of flag 1 is removed with nothing in its place.
                if (held != f)
                {
                    CGen4CommonDataMovementInstruction* copy = nullptr;
                    RETVAL result = CGen4CommonDataMovementInstruction::Create(m_Platform, GEN4_COMMONIL_COPYFLAG,
                                                                               executionSize, 1, copy);
                    if (Failed(result))
                    {
                        return result;
                    }
                    copy->m_Flags = i->m_Flags;
                    SourceSlot(*copy, 0, 0) = held;
                    DestSlot(*copy, 0, 0) = f;
                    result = AddToList(list, copy);
                    if (Failed(result))
                    {
                        return result;
                    }
                    if (!m_Instructions.Add(it, copy))
                    {
                        return RETVAL_OUT_OF_MEMORY;
                    }
                }
                m_Instructions.Remove(it);
            }
            set(flagMap, flagCount, f, g);
        }
        else if (i->IsFunctionCallInstruction())
        {
            // The callee may write any flag.
            for (unsigned int k = 0; k < flagCount; ++k)
            {
                flagMap.SetElement(k, kNone);
            }
        }
        else
        {
            // An overwritten flag no longer matches its stored copy, and an overwritten register
            // no longer holds the flag stored in it, so both directions are forgotten.
            for (unsigned int d = 0; d < i->m_FlagDestCount; ++d)
            {
                for (unsigned int k = 0; k < i->m_pDestSize[d]; ++k)
                {
                    set(flagMap, flagCount, DestSlot(*i, d, k), kNone);
                }
            }
            for (unsigned int d = 0; d < i->m_RegDestCount; ++d)
            {
                const unsigned int operand = i->RegDest(d);
                for (unsigned int k = 0; k < i->m_pDestSize[operand]; ++k)
                {
                    clearEqual(flagMap, flagCount, DestSlot(*i, operand, k), 1);
                }
            }
        }
        it = next;
    }

    // Scratch slots held in registers by earlier spills of the block: register k of a spill of slot s
    // holds slot s + k. A block read writes every channel, a copy made for one under the mask the
    // enabled channels only: such a register holds its slot in those alone, which a fill under NoMask
    // may not take.
    std::vector<bool> enabledOnly(grfCount, false);
    for (CIterator it = m_Instructions.Begin(); it != m_Instructions.End();)
    {
        CIterator next = it;
        ++next;
        CGen4LIRInstruction* i = *it;
        const GEN4_COMMONIL_OPCODE op = i->IsRegSpillFillInstruction()
                                            ? static_cast<CGen4CommonDataMovementInstruction*>(i)->GetOpcode()
                                            : GEN4_COMMONIL_COPYREG;
        if (op == GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I && i->m_RegSourceCount > 1)
        {
            const uint32_t s = i->m_pImmediates[0];
            const unsigned int data = i->RegSource(1);
            const uint32_t n = i->m_pSourceSize[data];
            // The slots get new content, so registers holding the old are forgotten before the
            // sources are recorded. A store of two registers to slot 7 clears the entries 7 and 8.
            clearEqual(grfMap, grfCount, s, n);
            // A store that keeps the channels off the mask leaves the slot equal to no register.
            const bool keeps = static_cast<CGen4CommonDataMovementInstruction*>(i)->KeepsChannelsOffTheMask();
            for (uint32_t k = 0; k < n && !keeps; ++k)
            {
                set(grfMap, grfCount, SourceSlot(*i, data, k), s + k);
                if (SourceSlot(*i, data, k) < grfCount)
                {
                    // The slot was just written from this register, so the two agree in the
                    // channels off the mask as well.
                    enabledOnly[SourceSlot(*i, data, k)] = false;
                }
            }
        }
        else if (op == GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I && i->m_RegDestCount != 0)
        {
            const uint32_t s = i->m_pImmediates[0];
            const unsigned int operand = i->RegDest(0);
            const uint32_t n = i->m_pDestSize[operand];
            unsigned int held = kNone;
            // Looks for n registers in a row that hold the slots in order: with registers 30 and
            // 31 holding slots 7 and 8, a fill of two from slot 7 finds 30. An n of 0 finds
            // nothing, and the bound keeps the run within grfCount.
            for (unsigned int r = 0; n != 0 && r + n <= grfCount && held == kNone; ++r)
            {
                bool all = true;
                for (uint32_t k = 0; k < n && all; ++k)
                {
                    all = grfMap.GetElement(r + k) == s + k && !(i->m_Flags.NoMask() && enabledOnly[r + k]);
                }
                held = all ? r : kNone;
            }
            // The copy below writes g, g + 1 and so on; a fill with scattered destinations is left
            // in place.
            bool consecutive = true;
            for (uint32_t k = 1; k < n; ++k)
            {
                consecutive = consecutive && DestSlot(*i, operand, k) == DestSlot(*i, operand, 0) + k;
            }
            const uint32_t g = DestSlot(*i, operand, 0);
            // A copy between overlapping runs would read registers it has already written.
            const bool overlap = held != kNone && held != g && held < g + n && g < held + n;
            // With held 10, g 11 and n 2 the runs share register 11: the copy would write 11
            // before reading it as the source of 12, so such a fill stays. held equal to g is no
            // overlap, and the fill is just removed.
            if (held != kNone && consecutive && !overlap)
            {
                if (held != g)
                {
                    CGen4CommonDataMovementInstruction* copy = nullptr;
                    RETVAL result = CGen4CommonDataMovementInstruction::Create(m_Platform, GEN4_COMMONIL_COPYREG,
                                                                               executionSize, n, copy);
                    if (Failed(result))
                    {
                        return result;
                    }
                    copy->m_Flags = i->m_Flags;
                    if (underMask)
                    {
                        copy->m_Flags.Value |= SGen4LIRInstructionFlags::kNoMask;
                    }
                    for (uint32_t k = 0; k < n; ++k)
                    {
                        SourceSlot(*copy, copy->RegSource(0), k) = held + k;
                        DestSlot(*copy, copy->RegDest(0), k) = g + k;
                    }
                    result = AddToList(list, copy);
                    if (Failed(result))
                    {
                        return result;
                    }
                    if (!m_Instructions.Add(it, copy))
                    {
                        return RETVAL_OUT_OF_MEMORY;
                    }
                }
                // The fill leaves the block, yet its operands are read again in the loop below;
                // the function's list, not the block, keeps the instruction alive.
                m_Instructions.Remove(it);
            }
            // A fill left in place writes every channel; one that became a copy under the mask the
            // enabled ones; one the registers already held changes nothing.
            const bool removed = held != kNone && consecutive && !overlap;
            for (uint32_t k = 0; k < n; ++k)
            {
                const uint32_t r = DestSlot(*i, operand, k);
                set(grfMap, grfCount, r, s + k);
                if (r < grfCount && !(removed && held == g))
                {
                    // This looks at the fill's own flags and not at the copy's, so a register
                    // written by a copy that was given NoMask above is noted as enabled-only too;
                    // the effect is that a later fill under NoMask may stay in place.
                    enabledOnly[r] = removed && !i->m_Flags.NoMask();
                }
            }
        }
        else if (i->IsFunctionCallInstruction())
        {
            // The callee may write any register.
            for (unsigned int k = 0; k < grfCount; ++k)
            {
                grfMap.SetElement(k, kNone);
            }
        }
        else
        {
            // Any other write ends the match between the register and its slot; the
            // flag-to-register moves come through here as well.
            for (unsigned int d = 0; d < i->m_RegDestCount; ++d)
            {
                const unsigned int operand = i->RegDest(d);
                for (unsigned int k = 0; k < i->m_pDestSize[operand]; ++k)
                {
                    set(grfMap, grfCount, DestSlot(*i, operand, k), kNone);
                }
            }
        }
        it = next;
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRControlFlowGraph::SpillCodeCleanup(CGen4LIRDecomposerInterface* decomposer, CGen4LIRInstructionList* list,
                                                  unsigned int flagCount, unsigned int grfCount)
{
    RETVAL result = RETVAL_SUCCESS;
    const bool callee = m_pKernelFunction != nullptr && !m_pKernelFunction->IsMainFunction();
    for (unsigned int b = GetBlockCount(); b-- > 0 && Succeeded(result);)
    {
        if (CGen4LIRBasicBlock* block = GetBlock(b))
        {
            result = block->SpillCodeCleanup(decomposer, list, flagCount, grfCount, callee);
        }
    }
    return result;
}

// Both counts go unchanged to the blocks, and the decomposer may be null, since the block code
// then falls back to execution size 8.
RETVAL CGen4KernelFunctionList::SpillCodeCleanup(CGen4LIRDecomposerInterface* decomposer, unsigned int flagCount,
                                                 unsigned int grfCount)
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int f = 0; f < m_Functions.GetUsedExtent() && Succeeded(result); ++f)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(f);
        if (function != nullptr && function->m_pGraph != nullptr)
        {
            result = function->m_pGraph->SpillCodeCleanup(decomposer, function->m_pInstructions, flagCount, grfCount);
        }
    }
    return result;
}

} // namespace GHAL3D

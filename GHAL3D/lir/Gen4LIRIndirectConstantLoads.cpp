// Indirect constant-buffer loads: the scattered constant loads of channel-serial kernels whose index
// is the same in every lane are grouped along the dominator tree (one buffer, one index, at most two
// offsets per group), and each group becomes one load made without the channel mask (a block load,
// or a dual load for two offsets) plus one replicate per load, which broadcasts the wanted component.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4KernelFunction.h"
#include "GHAL3D/lir/Gen4LIRControlFlowGraph.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"

namespace GHAL3D
{

// One candidate load.
struct OptDCBInstRef : kSTD::CObject<CAllocator>
{
    // Kept because the shared load and the replicates are placed later, through this block, when
    // the detection walk is long over.
    CGen4LIRBasicBlock* block = nullptr;
    // Names the slot in the block rather than the instruction: the rewrite overwrites that slot,
    // so Load() returns the original load only until then.
    CGen4LIRBasicBlock::CIterator position;
    uint8_t executionSize = 0;
    uint8_t channel = 0;
    uint32_t buffer = 0;
    // Immediate part of the address, 0 when the load carries no immediate.
    uint32_t offset = 0;
    // Root of the index after the scaling and any copies are peeled off. It stays 0xFFFFFFFF for
    // the immediate-only opcode, so such loads compare equal on this field.
    uint32_t indexRegister = 0xFFFFFFFFu;
    uint32_t opcode = 0;
};

// One group: the loads of one buffer through one index at one or two offsets.
struct CGen4LIRControlFlowGraph::OptDCBContext : kSTD::CObject<CAllocator>
{
    using CCandidates = kSTD::CLinkedList<OptDCBInstRef*, CAllocator>;
    uint32_t buffer = 0;
    uint32_t indexRegister = 0;
    uint8_t executionSize = 0;
    uint8_t state = 0; // 0: one offset, 1: two
    uint32_t opcode = 0;
    uint32_t firstOffset = 0;
    uint8_t firstMask = 0;     // channels read at the first offset (state 0)
    uint32_t secondOffset = 0; // state 1
    uint8_t twoOffsetMask = 0; // bits 0-3 at the first offset, 4-7 at the second
    // Ordered by detection. The first entry opened the group, and its position is where the shared
    // load goes, so its block must dominate the blocks of the other entries.
    CCandidates candidates;

    // The group owns its candidate records, not the instructions their positions lead to.
    ~OptDCBContext() override
    {
        for (auto it = candidates.Begin(); it != candidates.End(); ++it)
        {
            delete *it;
        }
    }
};

namespace
{

using COptDCBContext = CGen4LIRControlFlowGraph::OptDCBContext;
using CCandidateList = kSTD::CLinkedList<OptDCBInstRef*, CAllocator>;
using CContextList = CGen4LIRControlFlowGraph::COptDCBContextList;

// Slot r of register source `source`. An index or slot beyond the operand gives 0 instead of a
// read past the arrays.
uint32_t SourceRegister(const CGen4LIRInstruction& i, unsigned int source, unsigned int r = 0)
{
    const unsigned int operand = i.RegSource(source);
    return source < i.m_RegSourceCount && r < i.m_pSourceSize[operand]
               ? i.m_pSourceSlots[i.m_pSourceFirstSlot[operand] + r]
               : 0;
}

// Returns a reference so that callers can assign the slot. Unlike SourceRegister it checks no
// range, so the destination must exist and have more than r slots.
uint32_t& DestRegister(CGen4LIRInstruction& i, unsigned int destination, unsigned int r = 0)
{
    return i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(destination)] + r];
}

const CGen4CommonDataMovementInstruction* AsDataMovement(const CGen4LIRInstruction* i)
{
    return FamilyCast<const CGen4CommonDataMovementInstruction>(i);
}

// The cast is unchecked. It holds because candidates are made only from instructions that passed
// AsDataMovement, and it must run before the candidate's slot is overwritten.
CGen4CommonDataMovementInstruction* Load(const OptDCBInstRef* candidate)
{
    return static_cast<CGen4CommonDataMovementInstruction*>(*candidate->position);
}

// Whether register source `source` of `i` holds exactly the registers of the last register
// destination of `d`.
bool ReadsLastDestination(const CGen4LIRInstruction& i, unsigned int source, const CGen4LIRInstruction& d)
{
    if (d.m_RegDestCount == 0 || source >= i.m_RegSourceCount)
    {
        return false;
    }
    // Both operands must have the same size and the same registers in the same order. A partial
    // overlap, such as a source of two registers against a destination of one, does not count.
    const unsigned int to = d.RegDest(d.m_RegDestCount - 1);
    const unsigned int from = i.RegSource(source);
    if (i.m_pSourceSize[from] != d.m_pDestSize[to])
    {
        return false;
    }
    for (unsigned int r = 0; r < d.m_pDestSize[to]; ++r)
    {
        if (i.m_pSourceSlots[i.m_pSourceFirstSlot[from] + r] != d.m_pDestSlots[d.m_pDestFirstSlot[to] + r])
        {
            return false;
        }
    }
    return true;
}

// The scale of the index that `d` computes: a shift left or a signed multiply by its immediate
// source 1; 0 for anything else.
uint32_t IndexScale(const CGen4LIRInstruction* d)
{
    const auto* alu = FamilyCast<const CGen4CSALUInstruction>(d);
    // A scaling needs at least one register source, for the index, and an immediate in source 1,
    // for the factor. A shift or multiply by a register therefore yields 0.
    if (alu == nullptr || d->m_ImmediateCount < 2 || !d->m_ImmediateSources.Test(1) || d->m_RegSourceCount < 1)
    {
        return 0;
    }
    const uint32_t k = d->m_pImmediates[1];
    switch (alu->GetOpcode())
    {
    // The count is taken from the low byte and wrapped at 32, which keeps the C++ shift defined. A
    // count of 4 gives a scale of 16 and a count of 2 gives 4.
    case GEN4_CSIL_SHL_UD: return 1u << ((k & 0xFFu) % 32u);
    case GEN4_CSIL_INTMUL_D: return k;
    default: return 0;
    }
}

void DeleteContexts(CContextList& contexts)
{
    // The list holds plain pointers, so the groups are deleted one by one before the list is
    // emptied.
    for (auto it = contexts.Begin(); it != contexts.End(); ++it)
    {
        delete *it;
    }
    contexts.Clear();
}

// Every instruction of the graph that is the same in all lanes of the kernel runs without the
// channel mask.
void MarkUniformInstructionsNoMask(CGen4LIRControlFlowGraph& graph)
{
    for (unsigned int k = 0; k < graph.GetBlockCount(); ++k)
    {
        CGen4LIRBasicBlock* block = graph.GetBlock(k);
        // GetBlock may yield null. The iterator is then default-constructed and the loop condition
        // tests the block first, so that iterator is never compared.
        for (auto it = block != nullptr ? block->Begin() : CGen4LIRBasicBlock::CIterator();
             block != nullptr && it != block->End(); ++it)
        {
            // A zero m_ScalarValue is the mark of an instruction that is the same in every lane,
            // the same test that decides whether a load may open a group.
            if ((*it)->m_ScalarValue == 0)
            {
                (*it)->m_Flags.Value |= SGen4LIRInstructionFlags::kNoMask;
            }
        }
    }
}

} // namespace

// Appends one record per eligible load in instruction order. After a failure the list may be
// partly filled, and the caller has to delete what it holds.
RETVAL CGen4LIRBasicBlock::DetectIndirectConstantBufferLoads(CCandidateList& candidates, CGen4SSAMappingTable* table)
{
    // Only an index scaled by exactly this factor is accepted: a shift by 4 or a multiply by 16
    // before Gen6, a shift by 2 or a multiply by 4 from Gen6 on.
    const uint32_t wantedScale = m_Platform.RenderCore < GFXCORE_GEN6 ? 16u : 4u;
    for (CIterator it = Begin(); it != End(); ++it)
    {
        const CGen4CommonDataMovementInstruction* load = AsDataMovement(*it);
        if (load == nullptr || (load->GetOpcode() != GEN4_COMMONIL_LOADSCATTEREDCONSTANT_I &&
                                load->GetOpcode() != GEN4_COMMONIL_LOADSCATTEREDCONSTANT))
        {
            continue;
        }
        uint32_t index = 0xFFFFFFFFu;
        if (load->GetOpcode() == GEN4_COMMONIL_LOADSCATTEREDCONSTANT)
        {
            // With a header the header is register source 0 and the offset moves to source 1.
            const unsigned int offsetSource = load->IsHeaderRequired() ? 1 : 0;
            const CGen4LIRInstruction* d =
                table != nullptr ? table->GetRegDefInstMapping(SourceRegister(*load, offsetSource)) : nullptr;
            // IndexScale gives 0 for anything that is not a recognised scaling, which never equals
            // 16 or 4, so the dereference on the right is reached only for a real definition. The
            // load must also read the whole scaled result, or its offset would not be the index
            // times the scale.
            if (IndexScale(d) != wantedScale || !ReadsLastDestination(*load, offsetSource, *d))
            {
                continue;
            }
            index = SourceRegister(*d, 0);
            // Walks back through plain register copies so that loads which reach one index through
            // different copies get the same key. With b copied from a and c from b, indexes b and
            // c both end as a.
            for (const CGen4CommonDataMovementInstruction* copy = AsDataMovement(table->GetRegDefInstMapping(index));
                 copy != nullptr && copy->GetOpcode() == GEN4_COMMONIL_COPYREG;
                 copy = AsDataMovement(table->GetRegDefInstMapping(index)))
            {
                const uint32_t from = SourceRegister(*copy, 0);
                // A copy of a register onto itself would keep the loop going forever.
                if (from == index)
                {
                    break;
                }
                index = from;
            }
        }
        OptDCBInstRef* candidate = new OptDCBInstRef();
        if (candidate == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        candidate->block = this;
        candidate->position = it;
        candidate->executionSize = static_cast<uint8_t>(load->m_ExecutionSize);
        // Masked to 0-3, so the bit 1 << channel always fits the four-bit half of a group mask.
        candidate->channel = static_cast<uint8_t>(load->GetConstantBufferChannel() & 3u);
        candidate->buffer = load->GetConstantBufferIndex();
        candidate->offset = load->m_ImmediateCount != 0 ? load->m_pImmediates[0] : 0;
        candidate->indexRegister = index;
        candidate->opcode = load->GetOpcode();
        // Ownership passes to the list only when the append succeeds, so a failed append deletes
        // the record here.
        if (!candidates.AddTail(candidate))
        {
            delete candidate;
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    return RETVAL_SUCCESS;
}

// Finds the open group that can take the candidate and updates its masks and offsets, but leaves
// adding the candidate to the caller. The search runs from the newest group to the oldest and
// stops at the first that accepts. `openedHere` is the number of groups at the tail of `open` that
// the current block opened; the ones before them come from dominating blocks.
CGen4LIRControlFlowGraph::OptDCBContext* CGen4LIRControlFlowGraph::MatchDCBContext(COptDCBContextList& open,
                                                                                   OptDCBInstRef* candidate,
                                                                                   CGen4SSAMappingTable*,
                                                                                   unsigned int openedHere,
                                                                                   INDIRECTCBOPTIMIZATION_MODE mode)
{
    unsigned int seen = 0;
    auto it = open.End();
    while (it != open.Begin())
    {
        --it;
        OptDCBContext* group = *it;
        // Groups of the current block sit at the tail, so the first `openedHere` steps of the
        // backward walk are exactly those.
        const bool here = seen++ < openedHere;
        // Modes 1 and 2 keep groups within one block. Once one group from a dominator is met, the
        // remaining ones are from dominators too, so the search can end.
        if (!here && (mode == INDIRECTCBOPTIMIZATION_MODE_1 || mode == INDIRECTCBOPTIMIZATION_MODE_2))
        {
            return nullptr;
        }
        // One shared load has a single buffer, index and addressing form, and its replicates use
        // the group's execution size, so all four must agree.
        if (group->buffer != candidate->buffer || group->indexRegister != candidate->indexRegister ||
            group->executionSize != candidate->executionSize || group->opcode != candidate->opcode)
        {
            continue;
        }
        const uint8_t bit = static_cast<uint8_t>(1u << candidate->channel);
        if (group->state == 1)
        {
            // A group with two offsets is full and takes only loads at one of them. If a
            // dominating block opened it, only modes 4 and 5 may still add to it.
            if ((here || mode == INDIRECTCBOPTIMIZATION_MODE_4 || mode == INDIRECTCBOPTIMIZATION_MODE_5) &&
                (candidate->offset == group->firstOffset || candidate->offset == group->secondOffset))
            {
                // With offsets 16 and 32, channel 1 at offset 16 sets 0x02 and channel 1 at offset
                // 32 sets 0x20.
                group->twoOffsetMask |= candidate->offset == group->firstOffset ? bit : static_cast<uint8_t>(bit << 4);
                return group;
            }
            continue;
        }
        // A group with one offset takes another load at that offset in every mode, subject to the
        // block limit above.
        if (candidate->offset == group->firstOffset)
        {
            group->firstMask |= bit;
            return group;
        }
        // Turning a group into a two-offset group is never done in mode 1, is done only for groups
        // of the current block in modes 2 to 4, and is also done for groups of dominators in mode
        // 5.
        if (mode == INDIRECTCBOPTIMIZATION_MODE_5 || (mode != INDIRECTCBOPTIMIZATION_MODE_1 && here))
        {
            group->state = 1;
            group->secondOffset = candidate->offset;
            // The channels gathered so far become the low half. A firstMask of 0x03 with a new
            // load of channel 2 gives 0x03 | 0x40 = 0x43. From here on firstMask is no longer
            // updated.
            group->twoOffsetMask = static_cast<uint8_t>(group->firstMask | (bit << 4));
            return group;
        }
    }
    return nullptr;
}

// Meaningful between detection and the rewrite, which deletes the list and resets the pointer.
bool CGen4LIRControlFlowGraph::HasIndirectConstantBufferGroups() const
{
    const auto* finished = static_cast<const COptDCBContextList*>(m_pIndirectLoadContexts);
    return finished != nullptr && !finished->IsEmpty();
}

// Walks the dominator tree with `open` as a stack of the groups visible on the current path. A
// group can be joined only from its own block or from blocks below it in the tree, so the load
// that opened it runs before every other member. Leaving a block moves its groups to the finished
// list, which m_pIndirectLoadContexts keeps for the rewrite.
RETVAL CGen4LIRControlFlowGraph::DetectIndirectConstantBufferLoads(CGen4SSAMappingTable* table,
                                                                   INDIRECTCBOPTIMIZATION_MODE mode)
{
    auto* finished = static_cast<COptDCBContextList*>(m_pIndirectLoadContexts);
    if (finished == nullptr)
    {
        finished = new COptDCBContextList();
        if (finished == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        m_pIndirectLoadContexts = finished;
    }
    COptDCBContextList open;
    // One counter per block on the current path: how many entries at the tail of `open` belong to
    // that block.
    kSTD::CStack<unsigned int, CAllocator> opened;
    bool lost = false;
    const auto enter = [&](CGen4LIRBasicBlock* block) -> RETVAL {
        if (!opened.Push(0))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        CCandidateList candidates;
        RETVAL result = block->DetectIndirectConstantBufferLoads(candidates, table);
        for (auto it = candidates.Begin(); it != candidates.End(); ++it)
        {
            OptDCBInstRef* candidate = *it;
            // The loop goes on after a failure on purpose: the remaining records belong to nobody
            // else and must be deleted.
            if (!Succeeded(result))
            {
                delete candidate;
                continue;
            }
            OptDCBContext* group = MatchDCBContext(open, candidate, table, opened.Top(), mode);
            if (group != nullptr)
            {
                if (!group->candidates.AddTail(candidate))
                {
                    delete candidate;
                    result = RETVAL_OUT_OF_MEMORY;
                }
                continue;
            }
            // Tested only when no group matched: a load that differs between lanes cannot be the
            // one load that serves them all, so it may not start a group.
            if (Load(candidate)->m_ScalarValue != 0)
            {
                delete candidate;
                continue;
            }
            group = new OptDCBContext();
            if (group == nullptr || !group->candidates.AddTail(candidate) || !open.AddTail(group))
            {
                // The order of the three steps decides who owns the candidate. If it never reached
                // the group's list it is deleted here; otherwise the group's destructor deletes
                // it.
                if (group == nullptr || group->candidates.IsEmpty())
                {
                    delete candidate;
                }
                delete group;
                result = RETVAL_OUT_OF_MEMORY;
                continue;
            }
            group->buffer = candidate->buffer;
            group->indexRegister = candidate->indexRegister;
            group->executionSize = candidate->executionSize;
            group->opcode = candidate->opcode;
            group->firstOffset = candidate->offset;
            group->firstMask = static_cast<uint8_t>(1u << candidate->channel);
            // The counter on top is replaced by pop and push, so that later candidates of this
            // block and the leave step see the new group as this block's own.
            const unsigned int count = opened.Top() + 1;
            opened.Pop();
            if (!opened.Push(count))
            {
                result = RETVAL_OUT_OF_MEMORY;
            }
        }
        // Every record has by now gone to a group or been deleted, so only the list nodes are
        // dropped.
        candidates.Clear();
        return result;
    };
    const auto leave = [&](CGen4LIRBasicBlock*) {
        // Dominated blocks have already taken off their own groups, so the last n entries are
        // those of the block being left. Without this step a sibling block could join a group
        // whose load does not run before it.
        for (unsigned int n = opened.IsEmpty() ? 0 : opened.Top(); n > 0 && !open.IsEmpty(); --n)
        {
            auto last = open.End();
            --last;
            OptDCBContext* group = *last;
            open.Remove(last);
            if (!finished->AddTail(group))
            {
                delete group;
                // This callback returns nothing, so the failure is remembered in a flag and turned
                // into a result after the walk.
                lost = true;
            }
        }
        opened.Pop();
    };
    RETVAL result = WalkDominatorTree(m_pEntry, enter, leave);
    // Empty after a complete walk; after one that broke off it still holds the groups of the
    // blocks not left.
    DeleteContexts(open);
    if (Succeeded(result) && lost)
    {
        result = RETVAL_OUT_OF_MEMORY;
    }
    if (!Succeeded(result))
    {
        // A failed detection leaves no groups behind, so the rewrite cannot act on an incomplete
        // set. The empty list stays allocated until the rewrite releases it.
        DeleteContexts(*finished);
    }
    return result;
}

// Consumes the finished groups. In each, the first load's slot receives the shared load with its
// replicate right after it, and every other load's slot receives a replicate. The group list is
// released on success and on failure alike, but instructions replaced before a failure are not put
// back.
RETVAL CGen4LIRControlFlowGraph::OptimizeIndirectConstantBufferLoads(CGen4ShaderSymbolTable* symbols,
                                                                     CGen4LIRInstructionList* list,
                                                                     CGen4SSAMappingTable* table)
{
    auto* finished = static_cast<COptDCBContextList*>(m_pIndirectLoadContexts);
    if (finished == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    RETVAL result = RETVAL_SUCCESS;
    // From Gen6 on the shared load takes the index itself; before that it takes the scaled offset
    // that the first load used.
    const bool unscaledIndex = m_Platform.RenderCore >= GFXCORE_GEN6;
    for (auto g = finished->Begin(); g != finished->End() && Succeeded(result); ++g)
    {
        OptDCBContext* group = *g;
        OptDCBInstRef* first = *group->candidates.Begin();
        CGen4CommonDataMovementInstruction* l0 = Load(first);
        const bool registerOffset = group->opcode == GEN4_COMMONIL_LOADSCATTEREDCONSTANT;
        const bool dual = group->state == 1;
        const GEN4_COMMONIL_OPCODE opcode = dual ? (registerOffset ? GEN4_COMMONIL_LOADDUALCONSTANT
                                                                   : GEN4_COMMONIL_LOADDUALCONSTANT_I)
                                                 : (registerOffset ? GEN4_COMMONIL_LOADBLOCKCONSTANT
                                                                   : GEN4_COMMONIL_LOADBLOCKCONSTANT_I);
        // A register number beyond the fixed ones, drawn from the running counter, so the result
        // of the shared load collides with no other value.
        const uint32_t r = symbols->m_FixedRegisterCount + symbols->m_ValueCounter++;
        CGen4CommonDataMovementInstruction* shared = nullptr;
        result = CGen4CommonDataMovementInstruction::Create(m_Platform, opcode, dual ? 8 : 1, 1, shared);
        if (!Succeeded(result))
        {
            break;
        }
        shared->m_pImmediates[0] = group->firstOffset;
        shared->m_ImmediateSources.SetGrowing(0);
        if (dual)
        {
            shared->m_pImmediates[1] = group->secondOffset;
            shared->m_ImmediateSources.SetGrowing(1);
            // The mask tells which components the group reads: all eight bits for two offsets, the
            // low four for one.
            shared->m_OptimizerByte = group->twoOffsetMask;
            shared->m_TwoOffsets = 1;
        }
        else
        {
            shared->m_OptimizerByte = group->firstMask;
        }
        shared->AllocateIntermediateDestinationRegisters(symbols);
        DestRegister(*shared, 0) = r;
        shared->SetConstantBufferIndex(group->buffer);
        // Operand 0 is taken over from the first load. The shared load stands in that load's slot,
        // so whatever was defined there is defined for it too.
        shared->m_pSourceSlots[shared->m_pSourceFirstSlot[shared->RegSource(0)]] = SourceRegister(*l0, 0);
        if (registerOffset)
        {
            shared->m_pSourceSlots[shared->m_pSourceFirstSlot[shared->RegSource(1)]] =
                unscaledIndex ? group->indexRegister : SourceRegister(*l0, 1);
        }
        shared->m_SimdReductionState = l0->m_SimdReductionState;
        shared->m_ScalarValue = l0->m_ScalarValue;
        // One replicate per member: its component of the shared load into the member's registers.
        const auto replicate = [&](const OptDCBInstRef* member, CGen4CommonDataMovementInstruction*& out) -> RETVAL {
            const CGen4CommonDataMovementInstruction* load = Load(member);
            // The replicate is as wide as the load it replaces and writes the same registers, so
            // the readers of those registers need no change.
            const unsigned int size = load->m_pDestSize[load->RegDest(0)];
            RETVAL made = CGen4CommonDataMovementInstruction::Create(m_Platform, GEN4_COMMONIL_REPLICATECOMPONENT,
                                                                     group->executionSize, size, out);
            if (!Succeeded(made))
            {
                return made;
            }
            for (unsigned int k = 0; k < size; ++k)
            {
                DestRegister(*out, 0, k) = load->m_pDestSlots[load->m_pDestFirstSlot[load->RegDest(0)] + k];
            }
            out->m_pSourceSlots[out->m_pSourceFirstSlot[out->RegSource(0)]] = r;
            // Components 0-3 come from the first offset and 4-7 from the second: channel 2 at the
            // second offset selects 6, while at the first offset it selects 2.
            out->m_pReplicatedComponent[0] =
                member->channel + (dual && member->offset == group->secondOffset ? 4u : 0u);
            out->m_SimdReductionState = load->m_SimdReductionState;
            out->m_ScalarValue = load->m_ScalarValue;
            return made;
        };
        CGen4CommonDataMovementInstruction* m0 = nullptr;
        // Must be built before the first load's slot is overwritten, because replicate() fetches
        // the load through that slot.
        result = replicate(first, m0);
        // The block is still unchanged and the list does not yet hold the shared load, so it is
        // deleted here.
        if (!Succeeded(result))
        {
            CGen4LIRInstruction* dropped = shared;
            CGen4LIRInstruction::Delete(dropped);
            break;
        }
        result = list->AddInstruction(shared);
        if (!Succeeded(result))
        {
            CGen4LIRInstruction* dropped = m0;
            CGen4LIRInstruction::Delete(dropped);
            break;
        }
        result = list->AddInstruction(m0);
        if (!Succeeded(result))
        {
            break;
        }
        l0->m_Dead = 1;
        // The old load gives up its table entries before the new instructions enter theirs, since
        // the first replicate defines the very registers the load defined.
        l0->RemoveSSAMappings(table);
        *first->position = shared;
        shared->RestoreSSAMappings(table);
        // The replicate reads the register the shared load writes, so it has to follow it directly
        // and cannot take the same slot.
        CGen4LIRBasicBlock::CIterator after = first->position;
        ++after;
        result = first->block->AddInstructionBefore(after, m0);
        if (!Succeeded(result))
        {
            break;
        }
        m0->RestoreSSAMappings(table);
        auto member = group->candidates.Begin();
        // Starts at the second member; the first was handled above with the shared load.
        for (++member; member != group->candidates.End() && Succeeded(result); ++member)
        {
            OptDCBInstRef* candidate = *member;
            CGen4CommonDataMovementInstruction* load = Load(candidate);
            CGen4CommonDataMovementInstruction* mk = nullptr;
            result = replicate(candidate, mk);
            if (Succeeded(result))
            {
                result = list->AddInstruction(mk);
            }
            if (!Succeeded(result))
            {
                break;
            }
            load->m_Dead = 1;
            // Must come before the test of the scaling below, otherwise this load would still
            // count as a user of the scaled index.
            load->RemoveSSAMappings(table);
            // The iterator may not be stepped back from the first instruction of the block.
            if (registerOffset && candidate->position != candidate->block->Begin())
            {
                // The scaling of the index, when it stands right before the load and feeds only it.
                CGen4LIRBasicBlock::CIterator before = candidate->position;
                --before;
                CGen4LIRInstruction* scale = *before;
                bool alone = ReadsLastDestination(*load, load->IsHeaderRequired() ? 1 : 0, *scale);
                // Every register of every destination must be without users. If the shared load
                // itself reads this scaled offset, as it can before Gen6, its restored mappings
                // keep the count above zero and the scaling stays.
                for (unsigned int d = 0; alone && d < scale->m_RegDestCount; ++d)
                {
                    const unsigned int operand = scale->RegDest(d);
                    for (unsigned int k = 0; k < scale->m_pDestSize[operand]; ++k)
                    {
                        alone = alone && table->GetRegUseInstMappingSize(
                                             scale->m_pDestSlots[scale->m_pDestFirstSlot[operand] + k]) == 0;
                    }
                }
                // The check above covers register results only, so an instruction that also writes
                // a flag is kept.
                if (alone && scale->m_FlagDestCount == 0)
                {
                    scale->m_Dead = 1;
                    scale->RemoveSSAMappings(table);
                }
            }
            *candidate->position = mk;
            mk->RestoreSSAMappings(table);
        }
    }
    DeleteContexts(*finished);
    delete finished;
    // Cleared so that a later detection allocates a new list instead of using the deleted one.
    m_pIndirectLoadContexts = nullptr;
    return result;
}

// Entry point of the pass for one kernel: it validates the mode, runs detection over the graph,
// and rewrites only if at least one group was found.
RETVAL CGen4KernelFunction::OptimizeIndirectConstantBufferLoads(CGen4ShaderSymbolTable* symbols,
                                                                CGen4SSAMappingTable* table,
                                                                INDIRECTCBOPTIMIZATION_MODE mode)
{
    if (mode == INDIRECTCBOPTIMIZATION_OFF)
    {
        return RETVAL_SUCCESS;
    }
    // Modes 1 to 5 are accepted; anything from the first invalid value up is an error, not a
    // silent skip.
    if (mode >= INDIRECTCBOPTIMIZATION_INVALID_6)
    {
        return RETVAL_FAILURE;
    }
    // Without the tables no index can be followed and no fresh register made: nothing to do.
    if (m_pGraph == nullptr || symbols == nullptr || table == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    RETVAL result = m_pGraph->DetectIndirectConstantBufferLoads(table, mode);
    if (Succeeded(result) && m_pGraph->HasIndirectConstantBufferGroups())
    {
        // Done before the rewrite and only when it will take place. The shared loads read their
        // index without regard to the channel mask, so the uniform instructions that compute it
        // have to write it in disabled lanes as well.
        MarkUniformInstructionsNoMask(*m_pGraph);
        result = m_pGraph->OptimizeIndirectConstantBufferLoads(symbols, m_pInstructions, table);
    }
    else
    {
        // No group (or a failed detection, which kept none): the empty list is released.
        m_pGraph->OptimizeIndirectConstantBufferLoads(symbols, m_pInstructions, table);
    }
    // In the branch without groups the return value of the release is ignored, so a detection
    // failure still reaches the caller.
    return result;
}

} // namespace GHAL3D

// Constant-buffer load merging: the constant loads of one aligned block of a constant buffer (direct
// loads by buffer and block, indirect ones also by address register and swizzle) are merged along
// the dominator tree into one wider load, placed at the first load of the block the walk meets (or
// that load itself when it already reads all of it); every register an old load defined is then
// remapped, in all instructions, to the register of the merged data that holds the same element.
// The old loads stay in place with their results unread.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4LIRControlFlowGraph.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonSplitInstruction.h"

namespace GHAL3D
{

using CSizeList = kSTD::CArray<unsigned int, CAllocator>;

// One load's key, or a block of loads: the key's two spare words hold the block's first merged
// register and first element, its spare byte the merged flag, its marks one use count per element.
class CGen4ConstantBufferBlock : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(unsigned int blockSize, CGen4ConstantBufferBlock*& out)
    {
        // The size is captured in the lambda because FinishCreate runs the initialisation after
        // the constructor, which takes no size.
        return FinishCreate(
            new CGen4ConstantBufferBlock(), [blockSize](CGen4ConstantBufferBlock& b) { return b.Initialize(blockSize); },
            out);
    }
    static void Delete(CGen4ConstantBufferBlock*& block) { DeleteObject(block); }

    ~CGen4ConstantBufferBlock() override
    {
        // The marks come from CAllocator and belong to the block, so they go back the same way;
        // they are null if the allocation in Initialize failed.
        if (m_Key.pChannelMarks != nullptr)
        {
            CAllocator::Free(m_Key.pChannelMarks);
        }
        m_Registers.Delete();
    }
    // Resets the whole key, including the marks pointer, before allocating, so it must run once
    // per object and before anything fills the key.
    virtual RETVAL Initialize(unsigned int blockSize)
    {
        m_Key = SGen4ConstantBufferLoadKey{};
        m_Key.Swizzle = CGen4LIRInstruction::kIdentitySwizzle;
        m_Size = blockSize;
        // A size of zero still asks for one word, so a null result here means a failed allocation
        // and not an empty request.
        m_Key.pChannelMarks =
            static_cast<uint32_t*>(CAllocator::Allocate((blockSize == 0 ? 1u : blockSize) * sizeof(uint32_t)));
        if (m_Key.pChannelMarks == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        for (unsigned int i = 0; i < blockSize; ++i)
        {
            m_Key.pChannelMarks[i] = 0;
        }
        return RETVAL_SUCCESS;
    }

    SGen4ConstantBufferLoadKey& GetConstantBufferLoadKey() { return m_Key; }
    const SGen4ConstantBufferLoadKey& GetConstantBufferLoadKey() const { return m_Key; }

    uint32_t& BaseRegister() { return m_Key.Reserved[0]; }
    uint32_t& FirstElement() { return m_Key.Reserved[1]; }
    bool Merged() const { return m_Key.ReservedByte != 0; }
    void SetMerged(bool merged) { m_Key.ReservedByte = merged ? 1 : 0; }
    // The index is not checked: it must lie below the size the block was created with, and the
    // loops that call this stop at that same size.
    uint32_t& UseCount(unsigned int i) { return m_Key.pChannelMarks[i]; }
    // The word is read as signed so that offsets below zero order correctly: a stored 0xFFFFFFFE
    // counts as -2 and is smaller than 0.
    int32_t Offset() const { return static_cast<int32_t>(m_Key.Offset); }
    int32_t BlockNumber() const { return static_cast<int32_t>(m_Key.BlockIndex); }

    // The registers of the merged data, in order (the split parts when a split was made).
    kSTD::CArray<uint32_t, CAllocator> m_Registers;

private:
    CGen4ConstantBufferBlock() {}

    SGen4ConstantBufferLoadKey m_Key;
    unsigned int m_Size = 0;
};

namespace
{

// Whether a block of `mine` holds the load of `other`.
bool IsSameBlock(const SGen4ConstantBufferLoadKey& mine, const SGen4ConstantBufferLoadKey& other)
{
    // The address register and swizzle count only here, since the same block number means
    // different data under another address. A direct load never matches an indirect block, nor the
    // reverse. Offsets and element masks are left out of the comparison because they vary between
    // loads of one block.
    if (other.Indirect != 0)
    {
        return mine.Indirect != 0 && mine.BufferIndex == other.BufferIndex && mine.BlockIndex == other.BlockIndex &&
               mine.IndexRegister == other.IndexRegister && mine.Swizzle == other.Swizzle;
    }
    return mine.Indirect == 0 && mine.BufferIndex == other.BufferIndex && mine.BlockIndex == other.BlockIndex;
}

// Returns 0 for an empty list, which the block's MergeConstantBufferLoads takes as the sign to
// leave that kind of load alone. The cap also keeps the shifts by element number, 1u << i, within
// the word.
uint32_t Largest(const CSizeList& sizes)
{
    uint32_t largest = 0;
    for (unsigned int k = 0; k < sizes.GetUsedExtent(); ++k)
    {
        largest = sizes.GetElement(k) > largest ? sizes.GetElement(k) : largest;
    }
    // An element mask is one word.
    return largest > 32 ? 32 : largest;
}

uint32_t SourceRegister(const CGen4LIRInstruction& i, unsigned int source, unsigned int r = 0)
{
    const unsigned int operand = i.RegSource(source);
    // The count is tested first, so the operand's size is not read for a source the instruction
    // lacks. A source or register out of range gives 0.
    return source < i.m_RegSourceCount && r < i.m_pSourceSize[operand]
               ? i.m_pSourceSlots[i.m_pSourceFirstSlot[operand] + r]
               : 0;
}

unsigned int DestSize(const CGen4LIRInstruction& i, unsigned int destination)
{
    // A missing destination counts as zero registers, so loops bounded by this do nothing for it.
    return destination < i.m_RegDestCount ? i.m_pDestSize[i.RegDest(destination)] : 0;
}

// Nothing is checked here, unlike in SourceRegister: the destination and r must exist. Returns a
// reference so that the caller can renumber the slot.
uint32_t& DestRegister(CGen4LIRInstruction& i, unsigned int destination, unsigned int r = 0)
{
    return i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(destination)] + r];
}

uint32_t DestRegister(const CGen4LIRInstruction& i, unsigned int destination, unsigned int r = 0)
{
    return i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(destination)] + r];
}

// A split whose source registers are exactly the first register destination of `load`.
bool SplitsDestinationOf(const CGen4LIRInstruction* split, const CGen4LIRInstruction& load)
{
    // Null is accepted because the callers pass it when the load is the last instruction of its
    // block.
    if (split == nullptr || !split->IsSplitInstruction() || split->m_RegSourceCount == 0 || load.m_RegDestCount == 0)
    {
        return false;
    }
    const unsigned int n = DestSize(load, 0);
    // Sizes must be equal before the registers are compared: a split of only part of the load, or
    // of the load plus other registers, does not count. The order matters too, as part j is later
    // taken to be register j of the load.
    if (split->m_pSourceSize[split->RegSource(0)] != n)
    {
        return false;
    }
    for (unsigned int r = 0; r < n; ++r)
    {
        if (SourceRegister(*split, 0, r) != DestRegister(load, 0, r))
        {
            return false;
        }
    }
    return true;
}

// Gives 32 for an empty mask, so callers need at least one bit set. For mask 0x3C it gives 2, and
// HighestBit gives 5.
unsigned int LowestBit(uint32_t mask)
{
    unsigned int b = 0;
    while (b < 32 && (mask & (1u << b)) == 0)
    {
        ++b;
    }
    return b;
}

// Gives 0 for an empty mask, the same answer as for mask 1.
unsigned int HighestBit(uint32_t mask)
{
    unsigned int b = 31;
    while (b > 0 && (mask & (1u << b)) == 0)
    {
        --b;
    }
    return b;
}

// Returns the first match. Phase 1 of the merge adds a block only when this finds none, so the
// available list holds one block per key. The position is written only on a match and is needed by
// the caller that removes the block.
CGen4ConstantBufferBlock* FindBlock(CGen4ConstantBufferBlockList& blocks, const SGen4ConstantBufferLoadKey& key,
                                    CGen4ConstantBufferBlockList::CIterator* at = nullptr)
{
    for (auto it = blocks.Begin(); it != blocks.End(); ++it)
    {
        if (IsSameBlock((*it)->GetConstantBufferLoadKey(), key))
        {
            if (at != nullptr)
            {
                *at = it;
            }
            return *it;
        }
    }
    return nullptr;
}

void DeleteBlocks(CGen4ConstantBufferBlockList& blocks)
{
    for (auto it = blocks.Begin(); it != blocks.End(); ++it)
    {
        CGen4ConstantBufferBlock::Delete(*it);
    }
    // The list holds bare pointers, so it is emptied once the objects are gone.
    blocks.Clear();
}

// The loads the run merges: direct block loads and indirect dual loads under their flags, never
// those the indirect constant-load pass made.
const CGen4CommonDataMovementInstruction* Candidate(const CGen4LIRInstruction* i, bool mergeDirect, bool mergeIndirect)
{
    const auto* load = FamilyCast<const CGen4CommonDataMovementInstruction>(i);
    if (load == nullptr || !load->IsConstantBufferLoadInstruction() || load->m_RegDestCount == 0)
    {
        return nullptr;
    }
    const bool indirect = load->IsIndirectConstantBufferLoadInstruction();
    // Each kind answers to its own flag, and a load that carries two offsets is refused whatever
    // the flags say, since a key describes a single offset.
    if ((indirect ? !mergeIndirect : !mergeDirect) || load->m_TwoOffsets != 0)
    {
        return nullptr;
    }
    return load;
}

// K for a load: its own key in a fresh block of size `size`.
RETVAL MakeKey(const CGen4CommonDataMovementInstruction& load, unsigned int size, CGen4ConstantBufferBlock*& key)
{
    // On success the caller owns the key and must either hand it to a list or delete it.
    const RETVAL result = CGen4ConstantBufferBlock::Create(size, key);
    if (!Succeeded(result))
    {
        return result;
    }
    if (load.IsIndirectConstantBufferLoadInstruction())
    {
        // When a header is required it takes register source 0 and moves the address to source 1.
        const unsigned int offsetSource = load.IsHeaderRequired() ? 1 : 0;
        const SShaderSwizzle swizzle{static_cast<uint8_t>(load.m_pSwizzle[load.RegSource(offsetSource)] & 0xFFu)};
        load.CreateConstantBufferLoadKey(size, SourceRegister(load, offsetSource), swizzle,
                                         &key->GetConstantBufferLoadKey());
    }
    else
    {
        load.CreateConstantBufferLoadKey(size, &key->GetConstantBufferLoadKey());
    }
    return result;
}

} // namespace

// Works in two phases over the same instructions. The first must finish before the second starts:
// it collects the elements that all loads of this basic block read, so the merged load made at the
// first of them is already wide enough for the later ones. The available list also carries what
// earlier blocks of the walk left there, while pending records what the walk must withdraw on
// leaving.
RETVAL CGen4LIRBasicBlock::MergeConstantBufferLoads(unsigned int executionSize, CGen4RenameStack* stacks,
                                                    CGen4ShaderSymbolTable* symbols, CLIRBitSet& upperHalves,
                                                    CGen4ConstantBufferBlockList& available,
                                                    CGen4ConstantBufferBlockList& pending, const CSizeList& directSizes,
                                                    const CSizeList& indirectSizes, CGen4LIRInstructionList* list,
                                                    bool mergeDirect, bool mergeIndirect)
{
    const uint32_t directSize = Largest(directSizes);
    const uint32_t indirectSize = Largest(indirectSizes);
    // Without a size the kind is not merged.
    mergeDirect = mergeDirect && directSize != 0;
    mergeIndirect = mergeIndirect && indirectSize != 0;
    RETVAL result = RETVAL_SUCCESS;
    // Phase 1: the block's loads join the available blocks.
    for (CIterator it = Begin(); it != End() && Succeeded(result); ++it)
    {
        const CGen4CommonDataMovementInstruction* load = Candidate(*it, mergeDirect, mergeIndirect);
        if (load == nullptr)
        {
            continue;
        }
        const unsigned int size = load->IsIndirectConstantBufferLoadInstruction() ? indirectSize : directSize;
        CGen4ConstantBufferBlock* k = nullptr;
        result = MakeKey(*load, size, k);
        if (!Succeeded(result))
        {
            break;
        }
        const SGen4ConstantBufferLoadKey& key = k->GetConstantBufferLoadKey();
        CGen4ConstantBufferBlock* e = FindBlock(available, key);
        if (e == nullptr)
        {
            // The first load's key becomes the block of loads itself, and from here the list owns
            // it. It is deleted only if the list could not take it.
            if (!available.AddTail(k))
            {
                CGen4ConstantBufferBlock::Delete(k);
                result = RETVAL_OUT_OF_MEMORY;
            }
            continue;
        }
        SGen4ConstantBufferLoadKey& block = e->GetConstantBufferLoadKey();
        for (unsigned int i = 0; i < size; ++i)
        {
            if ((key.ChannelMask & (1u << i)) == 0)
            {
                continue;
            }
            // An element nobody counted yet may lie outside the registers merged so far, so the
            // block is opened again and phase 2 makes a new load for it. For example, if elements
            // 0 to 3 were merged in a dominating block and this one reads element 4, the next load
            // here is merged over 0 to 4.
            if (e->UseCount(i) == 0)
            {
                e->SetMerged(false);
            }
            ++e->UseCount(i);
        }
        block.ChannelMask |= key.ChannelMask;
        // The block keeps the lowest offset of its loads, compared as signed numbers.
        if (static_cast<int32_t>(key.Offset) < e->Offset())
        {
            block.Offset = key.Offset;
        }
        // What the key held is now folded into the block, so the key is no longer needed.
        CGen4ConstantBufferBlock::Delete(k);
    }
    // Phase 2: merged loads and the remapping.
    for (CIterator it = Begin(); it != End() && Succeeded(result); ++it)
    {
        // Candidate is shared with phase 1 and returns a const pointer, although this phase may
        // insert code around the load.
        CGen4CommonDataMovementInstruction* load = const_cast<CGen4CommonDataMovementInstruction*>(
            Candidate(*it, mergeDirect, mergeIndirect));
        if (load == nullptr)
        {
            continue;
        }
        const bool indirect = load->IsIndirectConstantBufferLoadInstruction();
        const unsigned int size = indirect ? indirectSize : directSize;
        CGen4ConstantBufferBlock* k = nullptr;
        // The key is built again because phase 1 gave its own away or deleted it. This one belongs
        // to pending once added, and is used there to undo the counts.
        result = MakeKey(*load, size, k);
        if (Succeeded(result) && !pending.AddTail(k))
        {
            CGen4ConstantBufferBlock::Delete(k);
            result = RETVAL_OUT_OF_MEMORY;
        }
        if (!Succeeded(result))
        {
            break;
        }
        const SGen4ConstantBufferLoadKey& key = k->GetConstantBufferLoadKey();
        CGen4ConstantBufferBlock* b = FindBlock(available, key);
        if (b == nullptr)
        {
            continue;
        }
        // The successor is taken before anything is inserted. New instructions go in front of it,
        // so they land right after the old load, and it still names the split that followed that
        // load.
        CIterator next = it;
        ++next;
        CIterator last = it;
        if (!b->Merged())
        {
            SGen4ConstantBufferLoadKey& block = b->GetConstantBufferLoadKey();
            const unsigned int f = LowestBit(block.ChannelMask);
            // The key's block number is the floor of offset / size, so the first element lies f on.
            block.Offset = static_cast<uint32_t>(static_cast<int32_t>(size) * b->BlockNumber() + static_cast<int32_t>(f));
            // Direct data holds two elements per register, or one at execution size 4; indirect
            // data holds one per register, or one per two registers at size 4. With a direct mask
            // of 0x3C, f is 2 and the span 4, halved to 2 registers, and n is 2, or 4 at execution
            // size 4. An odd direct span is rounded up, and an indirect span of 3 is widened to 4.
            unsigned int span = HighestBit(block.ChannelMask) - f + 1;
            span = indirect ? (span == 3 ? 4 : span) : (span + 1) / 2;
            const unsigned int n = executionSize == 4 ? 2 * span : span;
            // A block opened again by a new element still lists the registers of its earlier,
            // narrower load; they must go before the new ones are added.
            b->m_Registers.Delete();
            // Both tests are needed: the load must start at the block's first element and deliver
            // at least n registers.
            if (block.Offset == load->m_pImmediates[0] && DestSize(*load, 0) >= n)
            {
                // The load reads the whole block: it stands in for the merged load.
                const CGen4LIRInstruction* after = next != End() ? *next : nullptr;
                const bool split = SplitsDestinationOf(after, *load);
                for (unsigned int j = 0; j < n && Succeeded(result); ++j)
                {
                    // If a split follows, later instructions can read its parts instead of the
                    // load's own registers, so the parts are what the block offers.
                    const uint32_t reg = split ? DestRegister(*after, j) : DestRegister(*load, 0, j);
                    result = b->m_Registers.AddElement(reg) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
                }
                b->BaseRegister() = b->m_Registers.GetElement(0);
            }
            else
            {
                // Takes n consecutive new register numbers by advancing the shared counter, so
                // later requests cannot get the same ones.
                const uint32_t base = symbols->m_FixedRegisterCount + symbols->m_ValueCounter;
                symbols->m_ValueCounter += n;
                b->BaseRegister() = base;
                CGen4CommonDataMovementInstruction* merged = nullptr;
                result = CGen4CommonDataMovementInstruction::Create(
                    m_Platform, indirect ? GEN4_COMMONIL_LOADDUALCONSTANT : GEN4_COMMONIL_LOADBLOCKCONSTANT_I,
                    executionSize, n, merged);
                if (!Succeeded(result))
                {
                    break;
                }
                // The loop below sets the slots to the consecutive numbers reserved above, which
                // the split's sources rely on.
                merged->AllocateIntermediateDestinationRegisters(symbols);
                for (unsigned int j = 0; j < n; ++j)
                {
                    DestRegister(*merged, 0, j) = base + j;
                }
                const unsigned int header = merged->RegSource(0);
                // The header is copied from the old load, two registers at execution size 4 and
                // one otherwise. For an indirect load without a header, source 0 is the address
                // instead, and the slot is written again just below, so this copy has to come
                // first.
                for (unsigned int r = 0; r < merged->m_pSourceSize[header] && r < (executionSize == 4 ? 2u : 1u); ++r)
                {
                    merged->m_pSourceSlots[merged->m_pSourceFirstSlot[header] + r] = SourceRegister(*load, 0, r);
                }
                if (indirect)
                {
                    const unsigned int offsetSource = merged->RegSource(merged->IsHeaderRequired() ? 1 : 0);
                    merged->m_pSourceSlots[merged->m_pSourceFirstSlot[offsetSource]] = block.IndexRegister;
                    merged->m_pSwizzle[offsetSource] = block.Swizzle;
                }
                merged->SetConstantBufferIndex(block.BufferIndex);
                merged->m_pImmediates[0] = block.Offset;
                merged->m_ImmediateSources.SetGrowing(0);
                result = list->AddInstruction(merged);
                if (Succeeded(result))
                {
                    result = AddInstructionBefore(next, merged);
                }
                CGen4CommonSplitInstruction* split = nullptr;
                // With two or more registers the merged data is split, so that each register gets
                // a number of its own for the remapping. A single register needs no split and is
                // recorded directly further down.
                if (Succeeded(result) && n >= 2)
                {
                    result = CGen4CommonSplitInstruction::Create(m_Platform, GEN4_COMMONIL_SPLITREG_FIXED,
                                                                 executionSize, n, 1, split);
                    for (unsigned int j = 0; Succeeded(result) && j < n; ++j)
                    {
                        split->m_pSourceSlots[split->m_pSourceFirstSlot[split->RegSource(0)] + j] = base + j;
                        const uint32_t part = symbols->m_FixedRegisterCount + symbols->m_ValueCounter++;
                        DestRegister(*split, j) = part;
                        result = b->m_Registers.AddElement(part) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
                    }
                    if (Succeeded(result))
                    {
                        result = list->AddInstruction(split);
                    }
                    else
                    {
                        // The list has not taken the split yet, so it must be deleted here.
                        CGen4LIRInstruction* dropped = split;
                        CGen4LIRInstruction::Delete(dropped);
                    }
                    if (Succeeded(result))
                    {
                        result = AddInstructionBefore(next, split);
                    }
                }
                // Runs at most once, for the case of one register without a split.
                for (unsigned int j = 0; Succeeded(result) && n < 2 && j < n; ++j)
                {
                    result = b->m_Registers.AddElement(base + j) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
                }
                if (!Succeeded(result))
                {
                    break;
                }
                // Steps back to the last instruction inserted. The main loop continues from there,
                // so the merged load is not itself picked up as a candidate.
                last = next;
                --last;
            }
            // Later loads of this block now skip the creation and go straight to the remapping,
            // which measures their position from the first element stored here.
            b->SetMerged(true);
            b->FirstElement() = f;
        }
        // The remapping of the load's registers to the merged data.
        const CGen4LIRInstruction* follower = next != End() ? *next : nullptr;
        const bool splitFollows = SplitsDestinationOf(follower, *load);
        // Phase 1 added this key's elements to the block's mask, so its lowest element is never
        // below the block's first and the subtraction cannot wrap.
        const unsigned int e = LowestBit(key.ChannelMask) - b->FirstElement();
        // Turns the element distance into a register index. If the block starts at element 2 and a
        // direct load at element 5, e is 3: register 1, upper half, or register 3 at execution
        // size 4. For an indirect load the same distance gives register 3, or 6 at execution size
        // 4.
        const unsigned int first = executionSize != 4 ? (indirect ? e : e / 2) : (indirect ? 2 * e : e);
        const bool upper = executionSize != 4 && !indirect && (e & 1u) != 0;
        for (unsigned int j = 0; j < DestSize(*load, 0); ++j)
        {
            // A register past the merged data keeps the old load's value.
            if (first + j >= b->m_Registers.GetUsedExtent())
            {
                break;
            }
            // When a split follows, its parts are remapped and not the load's registers, so the
            // old split goes on reading the old load. For a load that stands in for the merged
            // one, each register maps to itself.
            const uint32_t d = splitFollows && j < follower->m_RegDestCount ? DestRegister(*follower, j)
                                                                            : DestRegister(*load, 0, j);
            if (upper)
            {
                upperHalves.SetGrowing(d);
            }
            else
            {
                // The bit must be cleared as well as set, since an earlier mapping of the same
                // register may have left it on.
                upperHalves.Clear(d);
            }
            // The pop drops the former top, so the new register replaces an earlier mapping of d.
            // Leaving a block does not undo this, because the sources are rewritten only after the
            // whole walk.
            stacks[d].Pop();
            if (!stacks[d].Push(b->m_Registers.GetElement(first + j)))
            {
                result = RETVAL_OUT_OF_MEMORY;
                break;
            }
        }
        it = last;
    }
    return result;
}

// Rewrites the sources only; destinations keep their numbers. Each slot is looked up once, and the
// register found is not looked up in turn.
RETVAL CGen4LIRBasicBlock::RemapConstantBufferLoads(CGen4RenameStack* stacks, const CLIRBitSet& upperHalves,
                                                    unsigned int valueCount)
{
    for (CIterator it = Begin(); it != End(); ++it)
    {
        CGen4LIRInstruction* i = *it;
        for (unsigned int s = 0; s < i->SourceCount(); ++s)
        {
            for (unsigned int r = 0; r < i->m_pSourceSize[s]; ++r)
            {
                uint32_t& slot = i->m_pSourceSlots[i->m_pSourceFirstSlot[s] + r];
                // The old number is kept because the slot is overwritten before the upper-half
                // bit, which is indexed by the old register, is tested.
                const uint32_t d = slot;
                // Registers numbered from valueCount up have no stack, so the range test must come
                // before the access. An empty stack means no load was remapped there.
                if (d >= valueCount || stacks[d].IsEmpty())
                {
                    continue;
                }
                slot = stacks[d].Top();
                // Flag sources have no replicated component, hence the shifted index. The
                // component moves up by 4 because an odd element sits in the upper half of its
                // merged register: a direct load one element past the block's first reads register
                // 0, and component 0 becomes 4.
                if (upperHalves.Test(d) && s >= i->m_FlagSourceCount)
                {
                    i->m_pReplicatedComponent[s - i->m_FlagSourceCount] += 4;
                }
            }
        }
    }
    return RETVAL_SUCCESS;
}

// Reads the supported load sizes, then walks the dominator tree with two lists shared by all its
// blocks: enter merges a block's loads, and leave takes counts back so that merged registers are
// not offered where their load has not run.
RETVAL CGen4LIRControlFlowGraph::MergeConstantBufferLoads(unsigned int, unsigned int executionSize,
                                                          CGen4ShaderSymbolTable* symbols,
                                                          const S3DDataPortCapabilities& dataPort,
                                                          CGen4RenameStack* stacks, CLIRBitSet& upperHalves,
                                                          CGen4LIRInstructionList* list, bool mergeDirect,
                                                          bool mergeIndirect)
{
    CSizeList directSizes;
    CSizeList indirectSizes;
    const uint32_t directCount = dataPort.DirectLoadCount;
    const uint32_t indirectCount = dataPort.IndirectLoadCount;
    // The reported count is capped at 3 entries here, and at 2 for the indirect sizes below.
    for (unsigned int k = 0; k < directCount && k < 3; ++k)
    {
        // The record is packed: its words are read by value.
        const uint32_t size = dataPort.DirectLoadSizes[k];
        if (!directSizes.AddElement(size))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    for (unsigned int k = 0; k < indirectCount && k < 2; ++k)
    {
        const uint32_t size = dataPort.IndirectLoadSizes[k];
        if (!indirectSizes.AddElement(size))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    // These must equal the sizes each block works out for itself, because the loop in leave
    // indexes marks that were allocated with them.
    const uint32_t directSize = Largest(directSizes);
    const uint32_t indirectSize = Largest(indirectSizes);
    CGen4ConstantBufferBlockList available;
    CGen4ConstantBufferBlockList pending;
    const auto enter = [&](CGen4LIRBasicBlock* block) {
        return block->MergeConstantBufferLoads(executionSize, stacks, symbols, upperHalves, available, pending,
                                               directSizes, indirectSizes, list, mergeDirect, mergeIndirect);
    };
    // Leaving a block withdraws every pending key from its block of loads.
    const auto leave = [&](CGen4LIRBasicBlock*) {
        // The list is emptied at each leave, so it holds the keys added since the previous one,
        // which can include those of dominating blocks.
        for (auto p = pending.Begin(); p != pending.End(); ++p)
        {
            const SGen4ConstantBufferLoadKey& key = (*p)->GetConstantBufferLoadKey();
            CGen4ConstantBufferBlockList::CIterator at;
            CGen4ConstantBufferBlock* e = FindBlock(available, key, &at);
            // Several pending keys can name one block of loads; once it has been removed for an
            // earlier key, the later ones find nothing and are just deleted.
            if (e != nullptr)
            {
                const uint32_t bound = e->GetConstantBufferLoadKey().Indirect != 0 ? indirectSize : directSize;
                bool used = false;
                for (unsigned int i = 0; i < bound; ++i)
                {
                    // The count is tested before it is lowered, so it cannot wrap below zero. When
                    // the last use goes, the element leaves the mask and no longer widens a later
                    // merged load.
                    if ((key.ChannelMask & (1u << i)) != 0 && e->UseCount(i) != 0 && --e->UseCount(i) == 0)
                    {
                        e->GetConstantBufferLoadKey().ChannelMask &= ~(1u << i);
                    }
                    // Looks at every element of the block, not just the key's, since other loads
                    // may still count on the rest.
                    used = used || e->UseCount(i) != 0;
                }
                if (!used)
                {
                    available.Remove(at);
                    CGen4ConstantBufferBlock::Delete(e);
                }
            }
            CGen4ConstantBufferBlock::Delete(*p);
        }
        pending.Clear();
    };
    const RETVAL result = WalkDominatorTree(m_pEntry, enter, leave);
    // A walk that stopped on an error can leave keys and blocks in both lists, so they are deleted
    // whatever the result.
    DeleteBlocks(pending);
    DeleteBlocks(available);
    return result;
}

RETVAL CGen4LIRControlFlowGraph::RemapConstantBufferLoads(CGen4RenameStack* stacks, const CLIRBitSet& upperHalves,
                                                          unsigned int valueCount)
{
    RETVAL result = RETVAL_SUCCESS;
    // Plain index order will do, because the stacks are final by now and no longer depend on the
    // place in the dominator tree. The first step lowers k before use, so a graph without blocks
    // is skipped.
    for (unsigned int k = GetBlockCount(); k-- > 0 && Succeeded(result);)
    {
        CGen4LIRBasicBlock* block = GetBlock(k);
        if (block != nullptr)
        {
            result = block->RemapConstantBufferLoads(stacks, upperHalves, valueCount);
        }
    }
    return result;
}

// Merges in every function first and remaps afterwards, with one set of stacks and upper-half bits
// for all of them. If merging fails, the remapping does not start, so existing instructions still
// read the old loads.
RETVAL CGen4KernelFunctionList::OptimizeConstantBufferLoads(unsigned int valueCount, unsigned int executionSize,
                                                            CGen4ShaderSymbolTable* symbols,
                                                            const S3DKernelHardwareCapabilities& capabilities,
                                                            bool mergeDirect, bool mergeIndirect)
{
    // Merging takes its new register numbers from the symbol table, so it cannot run without one.
    if (symbols == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CGen4RenameStack* stacks = valueCount != 0 ? new CGen4RenameStack[valueCount] : nullptr;
    CLIRBitSet upperHalves;
    upperHalves.Create(valueCount);
    // A bit set of the wrong size is how a failed allocation shows here. With valueCount zero a
    // null array is expected and not an error.
    if ((valueCount != 0 && stacks == nullptr) || upperHalves.GetSize() != valueCount)
    {
        delete[] stacks;
        return RETVAL_OUT_OF_MEMORY;
    }
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; k < m_Functions.GetUsedExtent() && Succeeded(result); ++k)
    {
        CGen4KernelFunction* f = m_Functions.GetElement(k);
        if (f != nullptr && f->m_pGraph != nullptr)
        {
            result = f->m_pGraph->MergeConstantBufferLoads(valueCount, executionSize, symbols, capabilities.DataPort,
                                                           stacks, upperHalves, f->m_pInstructions, mergeDirect,
                                                           mergeIndirect);
        }
    }
    for (unsigned int k = 0; k < m_Functions.GetUsedExtent() && Succeeded(result); ++k)
    {
        CGen4KernelFunction* f = m_Functions.GetElement(k);
        if (f != nullptr && f->m_pGraph != nullptr)
        {
            result = f->m_pGraph->RemapConstantBufferLoads(stacks, upperHalves, valueCount);
        }
    }
    // The stacks serve both loops above, so they are released only here, on success and failure
    // alike.
    delete[] stacks;
    return result;
}

} // namespace GHAL3D

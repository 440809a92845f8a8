// Load-buffer merging: in each block, the channel-parallel reads of one buffer whose addresses are
// one base register plus different constants (same channel, same address modifiers) are grouped;
// up to four of a group at a time become one load message that carries the constants as
// immediates, a split of its four results, and per read four one-channel moves out of the split
// parts, chained through their carried sources; the reads themselves leave the block.
#include "GHAL3D/lir/Gen4LIRDecomposerInterface.h"
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4LIRControlFlowGraph.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPSampleInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonSplitInstruction.h"

namespace GHAL3D
{

// The identity of a group of buffer reads.
struct SGen4LoadBufferKey
{
    uint32_t ResourceIndex = 0;
    // The register where MapRegToRegPlusConst ends its walk, not the read's own address register:
    // reads through different address registers share a key when both lead back to the same base.
    uint32_t BaseRegister = 0;
    SHADER_CHANNEL Channel = SHADER_CHANNEL_X;
    uint8_t AddressNegate = 0;
    uint8_t AddressAbsolute = 0;

    void InitializeKey(unsigned int resource, unsigned int base, SHADER_CHANNEL channel, bool negate, bool absolute)
    {
        ResourceIndex = resource;
        BaseRegister = base;
        Channel = channel;
        AddressNegate = negate ? 1 : 0;
        AddressAbsolute = absolute ? 1 : 0;
    }
};

// One group: its key, and per read (in the order added) its constant and its place in the block.
class CGen4LoadBufferBlock : public kSTD::CObject<CAllocator>
{
public:
    using CPosition = CGen4LIRBasicBlock::CIterator;

    static RETVAL Create(const SGen4LoadBufferKey& key, CGen4LoadBufferBlock*& out)
    {
        return FinishCreate(new CGen4LoadBufferBlock(), [&key](CGen4LoadBufferBlock& b) { return b.Initialize(key); },
                            out);
    }
    static void Delete(CGen4LoadBufferBlock*& block) { DeleteObject(block); }

    // The group owns the heap copies of the positions, not the instructions they point at.
    ~CGen4LoadBufferBlock() override
    {
        for (unsigned int k = 0; k < m_Positions.GetUsedExtent(); ++k)
        {
            delete m_Positions.GetElement(k);
        }
        m_Positions.Delete();
        m_Constants.Delete();
    }
    virtual RETVAL Initialize(const SGen4LoadBufferKey& key)
    {
        m_Key = key;
        m_LoadCount = 0;
        return RETVAL_SUCCESS;
    }

    // All five fields must agree because the merged message carries one resource, one base
    // register, one channel and one pair of modifiers; the constants are what may differ between
    // its reads.
    bool IsSameBlock(const SGen4LoadBufferKey& key) const
    {
        return m_Key.ResourceIndex == key.ResourceIndex && m_Key.BaseRegister == key.BaseRegister &&
               m_Key.Channel == key.Channel && m_Key.AddressNegate == key.AddressNegate &&
               m_Key.AddressAbsolute == key.AddressAbsolute;
    }
    // 8 when the constant or the position cannot be kept.
    RETVAL AddLoadInstruction(int constant, const CPosition& position)
    {
        SPosition* copy = new SPosition();
        if (copy == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        copy->at = position;
        if (!m_Positions.AddElement(copy))
        {
            delete copy;
            return RETVAL_OUT_OF_MEMORY;
        }
        if (!m_Constants.AddElement(constant))
        {
            // The position is already in m_Positions and is freed by the destructor. m_LoadCount
            // is not raised, so the entry without a constant is not counted. The two arrays are
            // now out of step, so nothing more may be added after this result.
            return RETVAL_OUT_OF_MEMORY;
        }
        ++m_LoadCount;
        return RETVAL_SUCCESS;
    }
    void Print() const {}

    const SGen4LoadBufferKey& Key() const { return m_Key; }
    unsigned int LoadCount() const { return m_LoadCount; }
    int Constant(unsigned int k) const { return m_Constants.GetElement(k); }
    CPosition Position(unsigned int k) const { return m_Positions.GetElement(k)->at; }

private:
    struct SPosition : kSTD::CObject<CAllocator>
    {
        CPosition at;
    };

    CGen4LoadBufferBlock() {}

    SGen4LoadBufferKey m_Key;
    uint32_t m_LoadCount = 0;
    kSTD::CArray<int, CAllocator> m_Constants;
    kSTD::CArray<SPosition*, CAllocator> m_Positions;
};

namespace
{

using CLoadBufferGroups = kSTD::CLinkedList<CGen4LoadBufferBlock*, CAllocator>;

// Gives the register in the source's first slot, or 0 when the source is out of range or has no
// slots.
uint32_t SourceRegister(const CGen4LIRInstruction& i, unsigned int source)
{
    const unsigned int operand = i.RegSource(source);
    return source < i.m_RegSourceCount && i.m_pSourceSize[operand] != 0 ? i.m_pSourceSlots[i.m_pSourceFirstSlot[operand]]
                                                                        : 0;
}

// The channel the swizzle gives for channel `c`.
SHADER_CHANNEL Selected(uint32_t swizzle, unsigned int c)
{
    // Each channel takes two bits, lowest channel first: for swizzle 0xE4 and c = 2, 0xE4 >> 4 is
    // 0xE, whose low two bits give 2.
    return SHADER_CHANNEL((swizzle >> (2 * c)) & 3u);
}

uint32_t Replicating(SHADER_CHANNEL channel)
{
    // 0x55 has a 1 in each of the four two-bit fields, so channel 2 becomes 0xAA, which selects 2
    // for every channel.
    return uint32_t(channel) * 0x55u;
}

// Numbers new values past the fixed registers and moves the counter on: with 16 fixed registers
// and a counter at 5 the results are 21, then 22.
uint32_t NewValue(CGen4ShaderSymbolTable* symbols)
{
    return symbols->m_FixedRegisterCount + symbols->m_ValueCounter++;
}

void DeleteGroups(CLoadBufferGroups& groups)
{
    for (auto it = groups.Begin(); it != groups.End(); ++it)
    {
        CGen4LoadBufferBlock::Delete(*it);
    }
    groups.Clear();
}

} // namespace

// Walks back from the read, following its address register through moves, copies and carried
// sources until it meets an add of an immediate, an instruction it cannot follow, or the front of
// the block. For r5 = r3 + 16, r7 = r5 and a read at r7, it goes from r7 to r5, takes 16 as the
// constant and looks up the base from r3. Without such an add the constant is 0 and the base is
// the register reached.
void CGen4LIRBasicBlock::MapRegToRegPlusConst(CInstructionList::CConstIterator position, unsigned int& base,
                                              SHADER_CHANNEL& channel, int& constant) const
{
    const CGen4LIRInstruction* load = *position;
    unsigned int r = SourceRegister(*load, 0);
    const uint32_t swizzle = load->m_pSwizzle[load->RegSource(0)] & 0xFFu;
    // Only a swizzle that repeats one channel names the address channel: 0xAA gives 2, while 0xE4
    // repeats nothing and falls back to X.
    SHADER_CHANNEL c = Replicating(Selected(swizzle, 0)) == swizzle ? Selected(swizzle, 0) : SHADER_CHANNEL_X;
    int k = 0;
    bool walking = true;
    CInstructionList::CConstIterator at = position;
    const CInstructionList::CConstIterator front = m_Instructions.Begin();
    while (walking && at != front)
    {
        --at;
        const CGen4LIRInstruction* x = *at;
        for (unsigned int d = 0; walking && d < x->m_RegDestCount; ++d)
        {
            const unsigned int operand = x->RegDest(d);
            if (x->m_pDestSize[operand] != 1 || x->m_pDestSlots[x->m_pDestFirstSlot[operand]] != r)
            {
                continue;
            }
            if ((x->CombinedMask(operand) & (1u << c)) != 0)
            {
                const bool modified = x->GetSourceNegate(0) || x->GetSourceAbsolute(0);
                const auto* alu = FamilyCast<const CGen4CPALUInstruction>(x);
                if (alu != nullptr && !x->IsPredicateInstruction())
                {
                    const GEN4_CPIL_OPCODE opcode = alu->GetOpcode();
                    if ((opcode == GEN4_CPIL_IADD_I || opcode == GEN4_CPIL_UADD_I) && !modified)
                    {
                        // The immediate is taken as signed, so 0xFFFFFFF0 becomes -16. c has to
                        // change to the channel the add reads before the lookup on the next line
                        // uses it. The walk ends here, so the constant comes from this one add and
                        // is not summed over a chain.
                        k = static_cast<int>(x->m_pImmediates[0]);
                        c = Selected(x->m_pSwizzle[x->RegSource(0)], c);
                        r = FindDefForRegChannel(SourceRegister(*x, 0), c, at);
                        walking = false;
                    }
                    else if (opcode == GEN4_CPIL_IMOV && !modified)
                    {
                        r = SourceRegister(*x, 0);
                        c = Selected(x->m_pSwizzle[x->RegSource(0)], c);
                    }
                    else
                    {
                        walking = false;
                    }
                }
                else if (x->IsCopyInstruction() && d < x->m_RegSourceCount)
                {
                    // A copy fills destination d from source d and leaves the channel as it is.
                    r = SourceRegister(*x, d);
                }
                else
                {
                    walking = false;
                }
                // r may have changed by now, so the other destinations of this instruction must
                // not be compared with it: the new r was read by the instruction, not written by
                // it.
                break;
            }
            // A channel the instruction leaves: its carried source holds the old value.
            const unsigned int carried = x->m_RegSourceCount - x->m_AddedSourceCount + d;
            if (d < x->m_AddedSourceCount && x->m_pSourceSize[x->RegSource(carried)] != 0 &&
                (x->AddedRegReadMask(d) & (1u << c)) != 0)
            {
                // The channel stays the same, as AddUnwrittenDestinationsAsSources gives carried
                // sources the identity swizzle.
                r = SourceRegister(*x, carried);
            }
            else
            {
                walking = false;
            }
            break;
        }
    }
    base = r;
    channel = c;
    constant = k;
}

// Collects all groups before it rewrites anything, so the address walks see the block with its
// reads still in place. Once the groups exist, a failure leaves the loops through result and not
// by a return, because the groups must still be freed at the end. Instructions inserted before a
// failure stay in the block.
RETVAL CGen4LIRBasicBlock::MergeLoadBufferInstruction(CGen4LIRDecomposerInterface* decomposer,
                                                      CGen4ShaderSymbolTable* symbols, CGen4LIRInstructionList* list)
{
    // Without a decomposer no resource is known to be a buffer.
    if (decomposer == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    if (symbols == nullptr || list == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CLoadBufferGroups groups;
    RETVAL result = RETVAL_SUCCESS;
    // Phase 1: the groups, in the order their first reads come.
    for (CIterator it = Begin(); it != End() && Succeeded(result); ++it)
    {
        // The moves rewrite one register: a read of a wider destination stays.
        const auto* sample = dynamic_cast<const CGen4CPSampleInstruction*>(*it);
        if (sample == nullptr || !sample->IsCPLoadBufferInstruction() || sample->m_RegDestCount == 0 ||
            sample->m_pDestSize[sample->RegDest(0)] != 1)
        {
            continue;
        }
        if (decomposer->GetShaderResourceType(sample->GetResourceIndex()) != SHADER_RESOURCE_BUFFER)
        {
            continue;
        }
        unsigned int base = 0;
        SHADER_CHANNEL channel = SHADER_CHANNEL_X;
        int constant = 0;
        MapRegToRegPlusConst(it, base, channel, constant);
        SGen4LoadBufferKey key;
        key.InitializeKey(sample->GetResourceIndex(), base, channel, sample->GetAddressNegate(),
                          sample->GetAddressAbsolute());
        CGen4LoadBufferBlock* group = nullptr;
        for (auto g = groups.Begin(); g != groups.End() && group == nullptr; ++g)
        {
            group = (*g)->IsSameBlock(key) ? *g : nullptr;
        }
        if (group == nullptr)
        {
            result = CGen4LoadBufferBlock::Create(key, group);
            if (Succeeded(result) && !groups.AddTail(group))
            {
                // The list did not take the group, so DeleteGroups would not reach it.
                CGen4LoadBufferBlock::Delete(group);
                result = RETVAL_OUT_OF_MEMORY;
            }
            if (!Succeeded(result))
            {
                break;
            }
        }
        result = group->AddLoadInstruction(constant, it);
    }
    // Phase 2: slices of four; a last single read stays.
    const unsigned int executionSize = decomposer->GetExecutionSize();
    const unsigned int size = symbols->m_RegistersPerChannel < 2 ? 1 : 2;
    for (auto g = groups.Begin(); g != groups.End() && Succeeded(result); ++g)
    {
        const CGen4LoadBufferBlock& group = **g;
        const SGen4LoadBufferKey& key = group.Key();
        const unsigned int n = group.LoadCount();
        // Fetched before the slices are built, because the first slice takes this read out of the
        // block.
        const uint32_t header = SourceRegister(**group.Position(0), 1);
        // A slice needs at least two reads: 6 reads give slices of 4 and 2, 5 give one slice of 4
        // with the last read kept, and 1 gives none.
        for (unsigned int i = 0; i + 1 < n && Succeeded(result); i += 4)
        {
            const unsigned int m = n - i < 4 ? n - i : 4;
            // The message goes in front of the slice's first read: the group's first read has left
            // the block when a later slice is made.
            CIterator first = group.Position(i);
            CGen4CPSampleInstruction* ld = nullptr;
            result = CGen4CPSampleInstruction::Create(m_Platform, GEN4_CPIL_LD_MERGED_SIMD8, executionSize, size, ld);
            if (!Succeeded(result))
            {
                break;
            }
            // Reserves four consecutive values for the results: with 16 fixed registers and a
            // counter at 5, b is 21 and 21 to 24 are taken. The split below reads them as b + s.
            const uint32_t b = symbols->m_FixedRegisterCount + symbols->m_ValueCounter;
            symbols->m_ValueCounter += 4;
            const unsigned int destination = ld->RegDest(0);
            for (unsigned int s = 0; s < 4 && s < ld->m_pDestSize[destination]; ++s)
            {
                ld->m_pDestSlots[ld->m_pDestFirstSlot[destination] + s] = b + s;
            }
            ld->m_pSourceSlots[ld->m_pSourceFirstSlot[ld->RegSource(0)]] = key.BaseRegister;
            ld->m_pSwizzle[ld->RegSource(0)] = Replicating(key.Channel);
            ld->m_pSourceSlots[ld->m_pSourceFirstSlot[ld->RegSource(1)]] = header;
            ld->SetResourceIndex(key.ResourceIndex);
            ld->SetAddressAbsolute(key.AddressAbsolute != 0);
            ld->SetAddressNegate(key.AddressNegate != 0);
            for (unsigned int t = 0; t < m; ++t)
            {
                // Immediate t belongs to read i + t. The moves rely on this order when they pick
                // channel j - i of the results.
                ld->m_pImmediates[t] = static_cast<uint32_t>(group.Constant(i + t));
                ld->m_ImmediateSources.SetGrowing(t);
            }
            result = list->AddInstruction(ld);
            if (Succeeded(result))
            {
                result = AddInstructionBefore(first, ld);
            }
            CGen4CommonSplitInstruction* split = nullptr;
            if (Succeeded(result))
            {
                result = CGen4CommonSplitInstruction::Create(m_Platform, GEN4_COMMONIL_SPLITREG_FIXED, executionSize, 4,
                                                             1, split);
            }
            if (!Succeeded(result))
            {
                break;
            }
            uint32_t q = 0;
            for (unsigned int s = 0; s < 4; ++s)
            {
                split->m_pSourceSlots[split->m_pSourceFirstSlot[split->RegSource(0)] + s] = b + s;
                const uint32_t part = NewValue(symbols);
                // q is the first of four consecutive parts, since nothing else draws a number
                // during this loop; after values 21 to 24 the parts are 25 to 28. The moves
                // address them as q + e.
                q = s == 0 ? part : q;
                split->m_pDestSlots[split->m_pDestFirstSlot[split->RegDest(s)]] = part;
            }
            result = list->AddInstruction(split);
            if (Succeeded(result))
            {
                // Goes in front of the same read as the message did, but after it, so the order
                // becomes message, split, first read.
                result = AddInstructionBefore(first, split);
            }
            for (unsigned int j = i; j < i + m && Succeeded(result); ++j)
            {
                // Each read is replaced at its own place, not at the start of the slice. The
                // positions stored in phase 1 must therefore stay valid while other instructions
                // are inserted and removed around them.
                CIterator at = group.Position(j);
                CGen4LIRInstruction* load = *at;
                const uint32_t target = load->m_pDestSlots[load->m_pDestFirstSlot[load->RegDest(0)]];
                // The four moves build the read's value channel by channel as a chain of values: each
                // carries the one before for the channels it does not write, the last is the read's
                // register. (Four writes of one value without carried sources would leave only the
                // last channel to the analyses: the earlier writes count as dead.)
                uint32_t previous = 0;
                for (unsigned int e = 0; e < 4 && Succeeded(result); ++e)
                {
                    CGen4CPALUInstruction* move = nullptr;
                    result = CGen4CPALUInstruction::Create(m_Platform, GEN4_CPIL_FMOV, executionSize, 1, false, move);
                    if (!Succeeded(result))
                    {
                        break;
                    }
                    const uint32_t value = e == 3 ? target : NewValue(symbols);
                    move->m_pDestSlots[move->m_pDestFirstSlot[move->RegDest(0)]] = value;
                    move->m_pWriteMask[move->RegDest(0)] = 1u << e;
                    move->m_pSourceSlots[move->m_pSourceFirstSlot[move->RegSource(0)]] = q + e;
                    // Each part holds one component for all reads of the slice, one read per
                    // channel. For the slice's second read (j - i = 1) and e = 2, the move writes
                    // channel 2 from channel 1 of part q + 2.
                    move->m_pSwizzle[move->RegSource(0)] = Replicating(SHADER_CHANNEL(j - i));
                    // The first move has no earlier value to carry; its other channels are
                    // supplied by the later moves of the chain.
                    if (e != 0)
                    {
                        // Needs the destination and the one-channel write mask set above: it adds
                        // the destination's own register as a source for the other three channels.
                        // That register is then replaced by the previous value, which links the
                        // chain.
                        move->AddUnwrittenDestinationsAsSources();
                        if (move->m_AddedSourceCount != 1)
                        {
                            // The move is in neither the list nor the block yet, so it has to be
                            // deleted here.
                            CGen4LIRInstruction* dropped = move;
                            CGen4LIRInstruction::Delete(dropped);
                            result = RETVAL_OUT_OF_MEMORY;
                            break;
                        }
                        const unsigned int carried = move->RegSource(move->m_RegSourceCount - 1);
                        move->m_pSourceSlots[move->m_pSourceFirstSlot[carried]] = previous;
                    }
                    previous = value;
                    result = list->AddInstruction(move);
                    if (Succeeded(result))
                    {
                        result = AddInstructionBefore(at, move);
                    }
                }
                if (Succeeded(result))
                {
                    // Reached only when all four moves are in place; after an earlier failure the
                    // read stays in the block and still defines its register.
                    load->m_Dead = 1;
                    result = RemoveInstruction(at);
                }
            }
        }
    }
    DeleteGroups(groups);
    return result;
}

// Each block builds its own groups, so reads in different blocks are never merged. The first
// failure ends the walk, with the blocks before it already changed.
RETVAL CGen4LIRControlFlowGraph::MergeLoadBufferInstruction(CGen4LIRDecomposerInterface* decomposer,
                                                            CGen4ShaderSymbolTable* symbols,
                                                            CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; k < GetBlockCount() && Succeeded(result); ++k)
    {
        CGen4LIRBasicBlock* block = GetBlock(k);
        if (block != nullptr)
        {
            result = block->MergeLoadBufferInstruction(decomposer, symbols, list);
        }
    }
    return result;
}

} // namespace GHAL3D

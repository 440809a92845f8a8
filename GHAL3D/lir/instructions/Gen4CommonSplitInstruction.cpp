// CGen4CommonSplitInstruction and its generation 6 form: creation and layout, finding and pruning
// dead parts, the value-numbering key, SIMD-mask codes, and the part moves of the conversion.
#include "GHAL3D/lir/instructions/Gen4CommonSplitInstruction.h"

#include "GHAL3D/lir/instructions/LIRMoveEmission.h"
#include "GHAL3D/lir/instructions/LIRSlotHashKey.h"

namespace GHAL3D
{

// T is deduced from both the new object and the out reference, so the two Create functions share
// this tail and still hand back their own class.
template <class T>
RETVAL CGen4CommonSplitInstruction::CreateAs(T* split, unsigned int totalSize, unsigned int partSize, T*& out)
{
    return FinishCreate(split, [=](T& s) { return s.Initialize(totalSize, partSize); }, out);
}

RETVAL CGen4CommonSplitInstruction::Create(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode,
                                           unsigned int executionSize, unsigned int totalSize,
                                           unsigned int partSize, CGen4CommonSplitInstruction*& out)
{
    out = nullptr;
    if (!IsLIRRenderCore(platform.RenderCore))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return CreateAs(new CGen4CommonSplitInstruction(opcode, executionSize), totalSize, partSize, out);
}

RETVAL CGen6CommonSplitInstruction::Create(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode,
                                           unsigned int executionSize, unsigned int totalSize,
                                           unsigned int partSize, bool pruneEnable,
                                           CGen6CommonSplitInstruction*& out)
{
    out = nullptr;
    if (platform.RenderCore != GFXCORE_GEN6 && platform.RenderCore != GFXCORE_GEN7)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return CreateAs(new CGen6CommonSplitInstruction(opcode, executionSize, pruneEnable), totalSize, partSize, out);
}

// The part count is an integer division: a total of 4 in parts of 2 gives two destinations of 2
// slots. The parts tile the source exactly only when the total is a multiple of the part size, and
// the offset walks of FindPruneableSources, Prune and Convert build on that tiling.
RETVAL CGen4CommonSplitInstruction::Initialize(unsigned int totalSize, unsigned int partSize)
{
    if (!IsSplitOpcode() || partSize == 0)
    {
        return RETVAL_FAILURE;
    }
    m_RegSourceCount = 1;
    m_RegDestCount = totalSize / partSize;
    if (m_ImmediateCount < 1)
    {
        m_ImmediateCount = 1;
    }
    // The counts are set before this call and the sizes after it, because it allocates the size
    // arrays; the operand arrays further down need the sizes filled in first.
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    m_pSourceSize[RegSource(0)] = totalSize;
    for (unsigned int j = 0; j < m_RegDestCount; ++j)
    {
        m_pDestSize[RegDest(j)] = partSize;
    }
    result = AllocateOperandArrays();
    if (Failed(result))
    {
        return result;
    }
    // One bit per source slot. The size is compared afterwards, so that a set without its full
    // length becomes an out-of-memory result.
    m_PrunableSlots.Create(m_SourceSlotCount);
    return m_PrunableSlots.GetSize() == m_SourceSlotCount ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

bool CGen4CommonSplitInstruction::IsSourceRegPruneable(unsigned int source, unsigned int slot) const
{
    return m_Opcode == GEN4_COMMONIL_SPLITREG && source == 0 && m_PrunableSlots.Test(slot);
}

void CGen4CommonSplitInstruction::FindPruneableSources(const CLIRBitSet& liveRegisters, const CLIRBitSet&)
{
    if (m_Opcode != GEN4_COMMONIL_SPLITREG)
    {
        return;
    }
    m_PrunableSlots.ClearAll();
    unsigned int offset = m_SourceSlotCount;
    // Steps the source offset down from the last part to the first: four slots in two parts of 2
    // visit offset 2, then 0.
    for (unsigned int j = m_RegDestCount; j-- > 0;)
    {
        const unsigned int d = RegDest(j);
        const unsigned int size = m_pDestSize[d];
        offset = offset >= size ? offset - size : 0;
        bool live = false;
        for (unsigned int r = 0; r < size && !live; ++r)
        {
            live = liveRegisters.Test(m_pDestSlots[m_pDestFirstSlot[d] + r]);
        }
        // The !live test stands in for an if: one live register keeps the whole part, and only a
        // part with no live register gets its slots marked.
        for (unsigned int r = 0; r < size && !live; ++r)
        {
            m_PrunableSlots.Set(offset + r);
        }
    }
}

void CGen4CommonSplitInstruction::Prune(const CLIRBitSet&, const CLIRBitSet&)
{
    if (m_Opcode != GEN4_COMMONIL_SPLITREG)
    {
        return;
    }
    unsigned int offset = m_SourceSlotCount;
    for (unsigned int j = m_RegDestCount; j-- > 0;)
    {
        const unsigned int d = RegDest(j);
        const unsigned int size = m_pDestSize[d];
        offset = offset >= size ? offset - size : 0;
        // A single-slot part stays even when marked. Testing the first slot is enough, as
        // FindPruneableSources marks the slots of a part together.
        if (size > 1 && m_PrunableSlots.Test(offset))
        {
            m_PrunableSlots.Clear(offset);
            const unsigned int destSlot = m_pDestFirstSlot[d];
            for (unsigned int r = 0; r < size; ++r)
            {
                // The same index is removed size times, because the slots behind it close up.
                // Working from the last part backwards leaves the offsets of the parts still to
                // visit unchanged, and size was read before the loop, so the number of rounds does
                // not follow the removals.
                RemoveSourceSlot(offset);
                RemoveDestSlot(destSlot);
            }
        }
    }
}

void CGen6CommonSplitInstruction::FindPruneableSources(const CLIRBitSet& liveRegisters, const CLIRBitSet& liveFlags)
{
    if (PruneEnable())
    {
        CGen4CommonSplitInstruction::FindPruneableSources(liveRegisters, liveFlags);
    }
}

void CGen6CommonSplitInstruction::Prune(const CLIRBitSet& liveRegisters, const CLIRBitSet& liveFlags)
{
    if (PruneEnable())
    {
        CGen4CommonSplitInstruction::Prune(liveRegisters, liveFlags);
    }
}

RETVAL CGen4CommonSplitInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    return CreateSlotHashKey<SGen4CommonSplitValueNumberingHashKey>(*this, m_Opcode, m_RegSourceCount, key);
}

void CGen4CommonSplitInstruction::UpdateRegDestinationSimdMaskTable(unsigned int destination,
                                                                    CSimdMaskTable& table) const
{
    if (m_Opcode != GEN4_COMMONIL_SPLITREG_FIXED)
    {
        CGen4LIRInstruction::UpdateRegDestinationSimdMaskTable(destination, table);
    }
}

RETVAL CGen4CommonSplitInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    if (!IsSplitOpcode())
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    unsigned int offset = 0;
    for (unsigned int j = 0; j < m_RegDestCount && Succeeded(result); ++j)
    {
        const unsigned int d = RegDest(j);
        const unsigned int size = m_pDestSize[d];
        if (size == 0)
        {
            continue;
        }
        SLIRMove form;
        if (size == 1)
        {
            // A 16-wide split into two one-slot parts gives a plain 8-wide move for part 0 and an
            // 8-wide second-half move for part 1.
            form.ExecSize = m_ExecutionSize == 4 ? 4 : 8;
            // The upper register of a sixteen-pixel pair, and a split of an eight-pixel upper half,
            // move under the upper half's channel enables.
            const bool upperOfPair = m_ExecutionSize == 16 && m_RegDestCount == 2 && j == 1;
            const bool upperHalf = m_ExecutionSize == 8 && ((m_QuarterControl & 1u) != 0 ||
                                                            (m_Flags.Value & SGen4LIRInstructionFlags::kSecondHalf) != 0);
            if (upperOfPair || upperHalf)
            {
                form.Compression = G4HDL::EU_COMPRESSION_CONTROL_SECHALF;
            }
        }
        else if (size == 2)
        {
            // One compressed 16-wide move covers both slots. It names only the first register of
            // each side, so the two registers of a pair must be consecutive; the in-place test
            // below compares first registers on the same ground.
            form.ExecSize = 16;
            form.Compression = G4HDL::EU_COMPRESSION_CONTROL_COMPRESSED;
        }
        else
        {
            return RETVAL_FAILURE;
        }
        const uint32_t dst = m_pDestSlots[m_pDestFirstSlot[d]];
        const uint32_t src = m_pSourceSlots[offset];
        if (dst != src)
        {
            result = EmitLIRRegisterMove(context, *this, dst, src, form);
        }
        // The offset also passes a part that was already in place, or the next part would read the
        // wrong source slot.
        offset += size;
    }
    return result;
}

} // namespace GHAL3D

// CGen4LIRInstruction operand edits made in place by the passes: unwritten destinations kept live as
// added sources, inserted predicate flag sources, slot removal, and the conversion of register
// sources into immediates or replicated scalars and vectors. None of them allocates except the
// immediate bit set's growth.
#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

// Closes the gap at slot s, then walks the operands from the last one back: those that start
// behind s move down by one, and the nearest non-empty one at or before s loses a slot. With sizes
// 1, 2, 1 starting at 0, 1, 3, removing slot 2 gives sizes 1, 1, 1 starting at 0, 1, 2. This
// relies on first slots rising with the operand index.
void CGen4LIRInstruction::RemoveSourceSlot(unsigned int s)
{
    if (m_pSourceSize == nullptr || s >= m_SourceSlotCount)
    {
        return;
    }
    --m_SourceSlotCount;
    for (unsigned int k = s; k < m_SourceSlotCount; ++k)
    {
        m_pSourceSlots[k] = m_pSourceSlots[k + 1];
    }
    for (unsigned int k = SourceCount(); k-- > 0;)
    {
        if (m_pSourceFirstSlot[k] > s)
        {
            --m_pSourceFirstSlot[k];
        }
        else if (m_pSourceSize[k] != 0)
        {
            --m_pSourceSize[k];
            break;
        }
    }
}

// Works as RemoveSourceSlot does, on the destination arrays. m_pLastDefinition runs parallel to
// the slots and has to shift with them.
void CGen4LIRInstruction::RemoveDestSlot(unsigned int s)
{
    if (m_pDestSize == nullptr || s >= m_DestSlotCount)
    {
        return;
    }
    --m_DestSlotCount;
    for (unsigned int k = s; k < m_DestSlotCount; ++k)
    {
        m_pDestSlots[k] = m_pDestSlots[k + 1];
        m_pLastDefinition[k] = m_pLastDefinition[k + 1];
    }
    for (unsigned int k = DestCount(); k-- > 0;)
    {
        if (m_pDestFirstSlot[k] > s)
        {
            --m_pDestFirstSlot[k];
        }
        else if (m_pDestSize[k] != 0)
        {
            --m_pDestSize[k];
            break;
        }
    }
}

// Inserts one flag operand behind the existing flags and in front of the register operands, whose
// indices all rise by one. Its slot holds 0 until AddUnwrittenDestinationsAsSources stores the
// flag register. Operand f gets slot f, which is right as long as each flag before it has exactly
// one slot.
void CGen4LIRInstruction::AddPredicateFlagSource()
{
    if (m_pSourceSize == nullptr || m_pSourceFirstSlot == nullptr)
    {
        return;
    }
    // The arrays have room for one added source per destination, no more.
    if (m_AddedSourceCount + m_PredicateSourceCount >= DestCount())
    {
        return;
    }
    const unsigned int f = m_FlagSourceCount;
    for (unsigned int k = m_RegSourceCount; k-- > 0;)
    {
        m_pSourceSize[f + k + 1] = m_pSourceSize[f + k];
        m_pSwizzle[f + k + 1] = m_pSwizzle[f + k];
        m_pSourceFirstSlot[f + k + 1] = m_pSourceFirstSlot[f + k] + 1;
    }
    for (unsigned int k = m_SourceSlotCount; k > f; --k)
    {
        m_pSourceSlots[k] = m_pSourceSlots[k - 1];
    }
    m_pSourceSlots[f] = 0;
    m_pSourceSize[f] = 1;
    m_pSourceFirstSlot[f] = f;
    m_pSwizzle[f] = kIdentitySwizzle;
    ++m_SourceSlotCount;
    ++m_FlagSourceCount;
    ++m_PredicateSourceCount;
}

// A write that leaves channels untouched, or may not happen at all, keeps part of the old value,
// so the destination is also read. One such destination is enough to add all of them; a fully
// written one then gets an empty read mask, by which Prune drops its slots. A second call does
// nothing once sources were added.
void CGen4LIRInstruction::AddUnwrittenDestinationsAsSources()
{
    if (m_AddedSourceCount != 0 || m_PredicateSourceCount != 0 || m_pSourceSize == nullptr)
    {
        return;
    }
    const bool predicated = IsPredicateInstruction();
    bool needed = predicated;
    for (unsigned int d = 0; d < DestCount() && !needed; ++d)
    {
        needed = (CombinedMask(d) & kAllChannels) != kAllChannels;
    }
    if (!needed)
    {
        return;
    }
    const unsigned int destCount = DestCount();
    // The flags go first: they are inserted in the middle and shift the register operands, while
    // the register sources below are appended at the end.
    for (unsigned int j = 0; j < m_FlagDestCount; ++j)
    {
        AddPredicateFlagSource();
    }
    for (unsigned int j = 0; j < m_RegDestCount; ++j)
    {
        const unsigned int k = SourceCount();
        m_pSourceSize[k] = m_pDestSize[RegDest(j)];
        m_pSourceFirstSlot[k] = m_SourceSlotCount;
        m_pSwizzle[k] = kIdentitySwizzle;
        m_SourceSlotCount += m_pSourceSize[k];
        ++m_RegSourceCount;
        ++m_AddedSourceCount;
    }
    // Under a predicate the whole old value can survive, so all channels are read; otherwise only
    // those that the write mask leaves out.
    const auto readMask = [&](unsigned int d) { return predicated ? kAllChannels : CombinedMask(d) ^ kAllChannels; };
    const unsigned int firstAddedFlag = m_FlagSourceCount - m_PredicateSourceCount;
    for (unsigned int j = m_PredicateSourceCount; j-- > 0;)
    {
        m_pSourceSlots[m_pSourceFirstSlot[firstAddedFlag + j]] = m_pDestSlots[m_pDestFirstSlot[j]];
        // The read masks of the added sources live in m_pWriteMask behind the destinations' own
        // masks, flags before registers. With 1 flag and 2 register destinations, entries 0 to 2
        // are write masks, 3 is for the added flag, 4 and 5 are for the added registers.
        m_pWriteMask[destCount + j] = readMask(j);
    }
    const unsigned int firstAddedReg = m_RegSourceCount - m_AddedSourceCount;
    for (unsigned int j = m_AddedSourceCount; j-- > 0;)
    {
        const unsigned int source = RegSource(firstAddedReg + j);
        const unsigned int dest = RegDest(j);
        for (unsigned int r = 0; r < m_pDestSize[dest]; ++r)
        {
            m_pSourceSlots[m_pSourceFirstSlot[source] + r] = m_pDestSlots[m_pDestFirstSlot[dest] + r];
        }
        m_pWriteMask[destCount + m_PredicateSourceCount + j] = readMask(dest);
    }
}

void CGen4LIRInstruction::RemoveUnusedRegSources()
{
    // Goes from the highest slot down because the mask names slots by their number before any
    // removal. With bits 1 and 3 set, removing slot 1 first would move the old slot 3 to 2, and
    // the wrong slot would go next.
    for (unsigned int s = m_SourceSlotCount; s-- > 0;)
    {
        if (s < 64 && (m_DirectMRFSlotMask[s / 32] & (1u << (s % 32))) != 0)
        {
            RemoveSourceSlot(s);
        }
    }
}

// A source or index out of range returns success with the source unchanged, so success alone does
// not tell that a conversion took place. m_AddedSourceCount is not lowered, so the source should
// lie before the carried sources at the tail.
RETVAL CGen4LIRInstruction::ConvertRegSourceToImmediate(unsigned int source, unsigned int value,
                                                        unsigned int immediateBase)
{
    if (m_pSourceSize == nullptr || source >= m_RegSourceCount || m_ImmediateSources.Test(source))
    {
        return RETVAL_SUCCESS;
    }
    uint64_t marked = 0;
    for (unsigned int k = 0; k <= source && k < m_ImmediateSources.GetSize(); ++k)
    {
        marked += m_ImmediateSources.Test(k) ? 1 : 0;
    }
    // Sources converted earlier have left the register numbering but still count here: with base
    // 0, source 1 and bit 0 set, marked is 1 and the index is 2. The 64-bit sum keeps a large base
    // from wrapping round below m_ImmediateCount.
    const uint64_t index = static_cast<uint64_t>(immediateBase) + source + marked;
    if (index >= m_ImmediateCount)
    {
        return RETVAL_SUCCESS;
    }
    // The immediate's bit first: without memory for it the source stays as it was.
    const unsigned int k = static_cast<unsigned int>(index);
    if (k >= m_ImmediateSources.GetSize())
    {
        m_ImmediateSources.Create(k + 1);
        if (k >= m_ImmediateSources.GetSize())
        {
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    const unsigned int operand = RegSource(source);
    while (m_pSourceSize[operand] != 0)
    {
        const uint32_t before = m_pSourceSize[operand];
        RemoveSourceSlot(m_pSourceFirstSlot[operand]);
        if (m_pSourceSize[operand] == before)
        {
            break; // the slot lay past the slot total
        }
    }
    // Size, first slot and swizzle are indexed by operand, the replicate fields and modifiers by
    // source number. This k hides the immediate index of the same name, which is used again after
    // the loop.
    for (unsigned int k = source; k + 1 < m_RegSourceCount; ++k)
    {
        const unsigned int to = RegSource(k), from = RegSource(k + 1);
        m_pSourceSize[to] = m_pSourceSize[from];
        m_pSourceFirstSlot[to] = m_pSourceFirstSlot[from];
        m_pSwizzle[to] = m_pSwizzle[from];
        m_pReplicatedComponent[k] = m_pReplicatedComponent[k + 1];
        m_pReplicateScalar[k] = m_pReplicateScalar[k + 1];
        m_pReplicateVector[k] = m_pReplicateVector[k + 1];
        SetSourceAbsolute(k, GetSourceAbsolute(k + 1));
        SetSourceNegate(k, GetSourceNegate(k + 1));
    }
    const unsigned int last = m_RegSourceCount - 1;
    // Clears the freed last entry. AddUnwrittenDestinationsAsSources sets only size, first slot
    // and swizzle when it appends a source, so leftover replicate flags or modifiers would pass to
    // that source.
    m_pSourceSize[RegSource(last)] = 0;
    m_pSourceFirstSlot[RegSource(last)] = 0;
    m_pSwizzle[RegSource(last)] = kIdentitySwizzle;
    m_pReplicatedComponent[last] = 0;
    m_pReplicateScalar[last] = 0;
    m_pReplicateVector[last] = 0;
    SetSourceAbsolute(last, false);
    SetSourceNegate(last, false);
    --m_RegSourceCount;
    m_ImmediateSources.Set(k);
    m_pImmediates[k] = value;
    return RETVAL_SUCCESS;
}

// Cuts the source down to one slot by removing from the second slot on, then overwrites the first
// with reg. A source with no slots gets the flag and the component but no register.
RETVAL CGen4LIRInstruction::ConvertSourceToReplicate(unsigned int source, unsigned int reg,
                                                     unsigned int component, bool vector)
{
    if (m_pSourceSize == nullptr || source >= m_RegSourceCount)
    {
        return RETVAL_SUCCESS;
    }
    const unsigned int operand = RegSource(source);
    while (m_pSourceSize[operand] > 1)
    {
        const uint32_t before = m_pSourceSize[operand];
        RemoveSourceSlot(m_pSourceFirstSlot[operand] + 1);
        if (m_pSourceSize[operand] == before)
        {
            break;
        }
    }
    if (m_pSourceSize[operand] == 1)
    {
        m_pSourceSlots[m_pSourceFirstSlot[operand]] = reg;
    }
    (vector ? m_pReplicateVector : m_pReplicateScalar)[source] = 1;
    m_pReplicatedComponent[source] = component;
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRInstruction::ConvertSourceToReplicateScalar(unsigned int source, unsigned int reg,
                                                           unsigned int component)
{
    return ConvertSourceToReplicate(source, reg, component, false);
}

RETVAL CGen4LIRInstruction::ConvertSourceToReplicateVector(unsigned int source, unsigned int reg,
                                                           unsigned int component)
{
    return ConvertSourceToReplicate(source, reg, component, true);
}

// Drops the slots of added sources whose read mask is empty; the two bit sets passed in are not
// used. The operands remain with size 0, so the counts and the pairing of each added source with
// its read mask still hold.
void CGen4LIRInstruction::Prune(const CLIRBitSet&, const CLIRBitSet&)
{
    if (m_pSourceSize == nullptr)
    {
        return;
    }
    const unsigned int firstAddedReg = m_RegSourceCount - m_AddedSourceCount;
    for (unsigned int j = m_AddedSourceCount; j-- > 0;)
    {
        if ((AddedRegReadMask(j) & kAllChannels) == 0)
        {
            const unsigned int operand = RegSource(firstAddedReg + j);
            for (unsigned int r = m_pSourceSize[operand]; r-- > 0;)
            {
                RemoveSourceSlot(m_pSourceFirstSlot[operand] + r);
            }
        }
    }
    const unsigned int firstAddedFlag = m_FlagSourceCount - m_PredicateSourceCount;
    for (unsigned int j = m_PredicateSourceCount; j-- > 0;)
    {
        if ((AddedFlagReadMask(j) & kAllChannels) == 0)
        {
            const unsigned int operand = firstAddedFlag + j;
            for (unsigned int r = m_pSourceSize[operand]; r-- > 0;)
            {
                RemoveSourceSlot(m_pSourceFirstSlot[operand] + r);
            }
        }
    }
}

} // namespace GHAL3D

// CGen4LIRInstruction computed answers: write-mask predication, live-range extension, partial
// writes, value-numbering support, prunable added sources, the null-instruction test, the key head,
// the SIMD-mask codes of destinations and the compression or quarter control handed to the encoder.
#include "GHAL3D/lir/Gen4LIRInstruction.h"

#include "GHAL3D/isa/EUInstructionEncoder.h"

namespace GHAL3D
{

// Derives answers and mask codes from the operand arrays without changing the instruction, so the
// arrays must be allocated and filled first. CombinedMask is the shared basis for what a
// destination really writes; here one register destination short of all four channels is enough.
// The value-numbering answers build on this test, the flag test and the virtual kind tests, so a
// family that overrides one of those shifts them too. For SIMD masks,
// UpdateRegDestinationSimdMaskTable filters the destination, SimdMaskCode picks the code and
// WriteSimdMaskCode stores it per register.
bool CGen4LIRInstruction::IsWriteMaskPredicateInstruction() const
{
    for (unsigned int j = 0; j < m_RegDestCount; ++j)
    {
        if ((CombinedMask(RegDest(j)) & kAllChannels) != kAllChannels)
        {
            return true;
        }
    }
    return false;
}

bool CGen4LIRInstruction::ExtendSourceLiveRanges() const
{
    for (unsigned int i = 0; i < m_RegSourceCount; ++i)
    {
        // The replicate array is indexed by register source alone, while the size array holds the
        // flag sources first, hence i for one and RegSource(i) for the other.
        if (m_pReplicateScalar[i] != 0 || m_pSourceSize[RegSource(i)] > 1)
        {
            return true;
        }
    }
    uint32_t written = 0;
    for (unsigned int j = 0; j < m_RegDestCount; ++j)
    {
        if (m_pDestSize[RegDest(j)] != 0)
        {
            written |= CombinedMask(RegDest(j));
        }
    }
    // Added sources sit at the end of their kind, so with 5 register sources of which 2 are added,
    // they are 3 and 4. One counts only if it still has registers and its read mask meets a
    // channel written here.
    const unsigned int firstAddedReg = m_RegSourceCount - m_AddedSourceCount;
    for (unsigned int k = 0; k < m_AddedSourceCount; ++k)
    {
        if (m_pSourceSize[RegSource(firstAddedReg + k)] != 0 && (AddedRegReadMask(k) & written & kAllChannels) != 0)
        {
            return true;
        }
    }
    const unsigned int firstAddedFlag = m_FlagSourceCount - m_PredicateSourceCount;
    for (unsigned int k = 0; k < m_PredicateSourceCount; ++k)
    {
        if (m_pSourceSize[firstAddedFlag + k] != 0 && (AddedFlagReadMask(k) & written & kAllChannels) != 0)
        {
            return true;
        }
    }
    return false;
}

bool CGen4LIRInstruction::HasPartialWrites() const
{
    uint32_t unwritten = 0;
    for (unsigned int j = 0; j < m_RegDestCount; ++j)
    {
        if (m_pDestSize[RegDest(j)] != 0)
        {
            unwritten |= ~CombinedMask(RegDest(j)) & kAllChannels;
        }
    }
    for (unsigned int i = 0; i < m_RegSourceCount; ++i)
    {
        const uint32_t swizzle = m_pSwizzle[RegSource(i)];
        for (unsigned int c = 0; c < 4; ++c)
        {
            // Each two-bit swizzle field names the channel read. With combined mask 0x7 the
            // unwritten set is 0x8: the identity swizzle 0xE4 has 3 in its top field and matches,
            // while swizzle 0 reads channel 0 four times and does not.
            if ((unwritten & (1u << ((swizzle >> (2 * c)) & 3))) != 0)
            {
                return true;
            }
        }
    }
    return false;
}

bool CGen4LIRInstruction::UnSupportedFlagInstruction() const
{
    return m_FlagDestCount > 1 || (m_FlagDestCount == 1 && m_RegDestCount != 0);
}

bool CGen4LIRInstruction::SupportsLocalValueNumbering() const
{
    return m_DirectMRFSlotCount == 0 &&
           !(IsWriteMaskPredicateInstruction() || UnSupportedFlagInstruction() || IsPhiInstruction() ||
             IsCopyInstruction() || IsSplitInstruction() || IsJoinInstruction() || IsFlowControlInstruction() ||
             IsFunctionInstruction() || IsInitInstruction() || IsLabelInstruction() || IsSyncInstruction() ||
             IsNopInstruction() || IsOutputInstruction() || IsIndexedInputLookupTableInstruction() ||
             IsIndexedStoreLoadInstruction() || IsReadScratchRegInstruction());
}

bool CGen4LIRInstruction::SupportsGlobalValueNumbering() const
{
    // Stricter than the local form: move-immediates and instructions with even a single flag
    // destination, which local numbering can accept, are ruled out.
    return SupportsLocalValueNumbering() && !IsWriteMaskPredicateInstruction() && !IsMoveImmediateInstruction() &&
           m_FlagDestCount == 0;
}

bool CGen4LIRInstruction::IsSourceRegPruneable(unsigned int source, unsigned int) const
{
    if (!IsAddedRegSource(source))
    {
        return false;
    }
    // Read masks of added sources are numbered from the first added one, so the index is rebased:
    // source 4 of 5 with 2 added is entry 1. An empty mask means no channel is needed from the
    // source.
    return (AddedRegReadMask(source - (m_RegSourceCount - m_AddedSourceCount)) & kAllChannels) == 0;
}

bool CGen4LIRInstruction::IsSourceFlagPruneable(unsigned int source) const
{
    const unsigned int firstAdded = m_FlagSourceCount - m_PredicateSourceCount;
    if (source >= m_FlagSourceCount || source < firstAdded)
    {
        return false;
    }
    return (AddedFlagReadMask(source - firstAdded) & kAllChannels) == 0;
}

bool CGen4LIRInstruction::IsNullInstruction(CLIRDisjointSet* coalesced) const
{
    if (!(IsCopyInstruction() || IsSplitInstruction() || IsJoinInstruction()))
    {
        return false;
    }
    // A join with a flag destination compares raw slot values and does not consult the set: the
    // first two slots of destination operand 0 against the first slot of source operands 0 and 1.
    if (IsJoinInstruction() && m_FlagDestCount != 0)
    {
        return m_DestSlotCount >= 2 && m_RegSourceCount + m_FlagSourceCount >= 2 &&
               m_pDestSlots[m_pDestFirstSlot[0]] == m_pSourceSlots[m_pSourceFirstSlot[0]] &&
               m_pDestSlots[m_pDestFirstSlot[0] + 1] == m_pSourceSlots[m_pSourceFirstSlot[1]];
    }
    const auto representative = [coalesced](uint32_t reg) {
        return coalesced != nullptr ? coalesced[reg].GetSetValue() : reg;
    };
    // Slots are paired by position across operands. A source slot with no destination slot
    // opposite makes the answer false; an instruction without source slots passes as null.
    for (unsigned int s = 0; s < m_SourceSlotCount; ++s)
    {
        if (s >= m_DestSlotCount || representative(m_pSourceSlots[s]) != representative(m_pDestSlots[s]))
        {
            return false;
        }
    }
    return true;
}

RETVAL CGen4LIRInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    if (key == nullptr)
    {
        return RETVAL_FAILURE;
    }
    key->ImmediateCount = m_ImmediateCount;
    key->SourceCount = SourceCount();
    key->SourceSlotCount = m_SourceSlotCount;
    key->DestSlotCount = m_DestSlotCount;
    key->AddedSourceCount = m_AddedSourceCount;
    key->PredicateSources = m_PredicateSourceCount;
    key->Flags = m_Flags.Value;
    key->QuarterControl = static_cast<uint8_t>(m_QuarterControl);
    return RETVAL_SUCCESS;
}

uint32_t CGen4LIRInstruction::SimdMaskCode(unsigned int size) const
{
    // The code ranges do not overlap: 1 and 2 for 16-wide pairs, 3 to 6 for 8-wide single
    // registers, 7 to 10 for 8-wide doubles. For example, an 8-wide non-double with quarter
    // control 2 and one register gives 5. Any other combination gives 0.
    if (m_ExecutionSize == 16 && size == 2)
    {
        return m_QuarterControl == 0 ? 1 : (m_QuarterControl == 2 ? 2 : 0);
    }
    if (m_ExecutionSize == 8 && m_QuarterControl <= 3)
    {
        if (IsDouble() && size == 2)
        {
            return 7 + m_QuarterControl;
        }
        if (!IsDouble() && size == 1)
        {
            return 3 + m_QuarterControl;
        }
    }
    return 0;
}

void CGen4LIRInstruction::WriteSimdMaskCode(unsigned int d, uint32_t code, CSimdMaskTable& table) const
{
    for (unsigned int r = 0; r < m_pDestSize[d]; ++r)
    {
        const uint32_t reg = m_pDestSlots[m_pDestFirstSlot[d] + r];
        table.SetElement(reg, static_cast<unsigned char>(code));
    }
}

void CGen4LIRInstruction::UpdateRegDestinationSimdMaskTable(unsigned int destination, CSimdMaskTable& table) const
{
    // On these early returns the table keeps whatever an earlier destination stored for the
    // registers.
    if (NoMask() || destination >= m_RegDestCount || IsDestinationRegIntermediate(destination))
    {
        return;
    }
    const unsigned int d = RegDest(destination);
    if (m_pDestSize[d] == 0)
    {
        return;
    }
    WriteSimdMaskCode(d, SimdMaskCode(m_pDestSize[d]), table);
}

void CGen4LIRInstruction::SetCompressionOrQtrControl(CGen4EUInstructionEncoder& encoder,
                                                     G4HDL::EU_COMPRESSION_CONTROL compression) const
{
    using namespace G4HDL;
    if (encoder.SupportsPlatform(GFXCORE_GEN7))
    {
        const uint32_t e = encoder.Instruction().Get(EUField::ExecSize);
        uint32_t q = m_QuarterControl;
        // The choice depends on the ExecSize already set in the encoder's current instruction, so
        // that field must be written before this call. For a 16-wide instruction emitted in halves
        // with ExecSize 3, the second half turns quarter control 0 into 1 and 2 into 3; the first
        // half keeps the instruction's own value.
        if (e == 4 && compression == EU_COMPRESSION_CONTROL_SECHALF)
        {
            q = 2;
        }
        else if ((e == 2 || e == 3) && m_ExecutionSize == 16 && compression == EU_COMPRESSION_CONTROL_SECHALF)
        {
            q = m_QuarterControl == 0 ? 1 : (m_QuarterControl == 2 ? 3 : m_QuarterControl);
        }
        encoder.SetQtrControl(static_cast<EU_QTR_CONTROL>(q));
        return;
    }
    for (uint32_t family = 1; family <= 8; ++family)
    {
        if (encoder.SupportsPlatform(static_cast<GFXCORE_FAMILY>(family)))
        {
            encoder.SetCompressionControl(compression);
            return;
        }
    }
}

} // namespace GHAL3D

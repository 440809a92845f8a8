// CGen4ChannelParallelShaderDecomposer: the old value of a destination into D(d, p), the store of D(d, p)
// back under a write mask (registers directly, indexed temporaries and outputs through scratch), the
// predicate loads and the index values of relative addressing. An IR register outside its map, a flag
// register past the three or a predicate register other than 0 is refused with 2, nothing appended.
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"

#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/shader/ShaderInstruction.h"

namespace GHAL3D
{

namespace
{

// Two bits per component, starting at the low end: 0xE4 is binary 11 10 01 00, so each component
// selects itself.
constexpr uint32_t kIdentity = 0xE4;
constexpr uint32_t kAllComponents = 0xF;

} // namespace

// Puts the value of an index register into I(k, 0) for relative addressing. An index that is
// itself an element of an indexed array is read from scratch, any other is copied from its mapped
// register; `offset` matters only in the first case. Only temporaries are accepted as indices.
RETVAL CGen4ChannelParallelShaderDecomposer::LoadIndirectSrcToTempRegister(const SGen4LIRInstructionFlags& flags,
                                                                           unsigned int k,
                                                                           const SShaderSourceRegisterToken& index,
                                                                           unsigned int offset,
                                                                           CGen4LIRInstructionList* list)
{
    if (index.GetFile() != SHADER_FILE_TEMPORARY || k >= CGen4ChannelParallelShaderSymbolTable::kIndexPools)
    {
        return RETVAL_FAILURE;
    }
    if (index.HasIndirectOffset())
    {
        return LoadIndexedTemporaryIndirectOffset(flags, k, index.GetRegister(), offset, list);
    }
    uint32_t reg = 0;
    if (m_pCPSymbolTable == nullptr || !m_pCPSymbolTable->GetTemporaryRegister(index.GetRegister(), reg))
    {
        return RETVAL_FAILURE;
    }
    return EmitCopy(flags, I(k, 0), reg, list);
}

// Reads one element of an indexed temporary array at an offset known at compile time. The slot is
// the array's scratch base plus the offset, so base 12 and offset 3 read slot 15, and no address
// register is involved. The offset is not checked against the size of the array.
RETVAL CGen4ChannelParallelShaderDecomposer::LoadIndexedTemporaryIndirectOffset(const SGen4LIRInstructionFlags& flags,
                                                                                unsigned int k, unsigned int array,
                                                                                unsigned int offset,
                                                                                CGen4LIRInstructionList* list)
{
    if (m_pCPSymbolTable == nullptr || array >= m_pCPSymbolTable->m_IndexedTemporaryArrayCount ||
        k >= CGen4ChannelParallelShaderSymbolTable::kIndexPools)
    {
        return RETVAL_FAILURE;
    }
    // The same registers serve as target and staging, because with a constant slot there is no
    // address in them to preserve.
    const uint32_t parts[2] = {I(k, 0), I(k, 1)};
    return EmitMessageRead(flags, GEN4_COMMONIL_READDUALSCRATCHREG_I, parts, parts, 0, kIdentity,
                           m_pCPSymbolTable->GetTemporaryScratchBase(array) + offset, kTemporaryCount, 0, list);
}

// Fetches what the destination held before the instruction, so that components or channels the
// instruction does not write can be kept. The source is chosen in the same order as in
// StoreDestinationRegister: relative address first, then a constant scratch slot, then the
// register map. The two must agree, or a load would miss what the last store wrote.
RETVAL CGen4ChannelParallelShaderDecomposer::LoadDestinationRegister(const SGen4LIRInstructionFlags& flags,
                                                                     const CShaderInstruction& instruction,
                                                                     unsigned int destination,
                                                                     CGen4LIRInstructionList* list)
{
    const SShaderDestinationRegisterToken& token = instruction.GetDestinationRegister(destination);
    if (m_pCPSymbolTable == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int r = token.GetRegister();
    const uint32_t offset =
        token.HasIndirectOffset() ? uint32_t(instruction.GetDestinationIndirectOffset(destination)) : 0;
    const uint32_t target[2] = {D(destination, 0), D(destination, 1)};
    // The read needs a slot outside the destination for its staging, and the spare one is chosen
    // from the instruction as a whole.
    const unsigned int spare = SpareSlot(instruction);
    const uint32_t staging[2] = {S(spare, 0), S(spare, 1)};
    // The shifted index is built in D(destination, 0), which is also where the data ends up. The
    // read therefore goes through the spare slot as staging, and the address in D is given up only
    // when the value arrives.
    const auto relativeRead = [&](uint32_t slot, EScratchCount count) -> RETVAL {
        const RETVAL result = LoadShiftedIndex(flags, instruction.GetDestinationIndirectRegister(destination),
                                               instruction.GetDestinationIndirectRegisterOffset(destination),
                                               D(destination, 0), ScratchShift(), list);
        return Succeeded(result) ? EmitMessageRead(flags, GEN4_COMMONIL_READDUALSCRATCHREG, target, staging,
                                                   D(destination, 0), kIdentity, slot, count, 0, list)
                                 : result;
    };
    uint32_t reg = 0;
    switch (token.GetFile())
    {
    case SHADER_FILE_TEMPORARY:
        if (token.HasIndirectRegister())
        {
            if (r >= m_pCPSymbolTable->m_IndexedTemporaryArrayCount)
            {
                return RETVAL_FAILURE;
            }
            return relativeRead(offset + m_pCPSymbolTable->GetTemporaryScratchBase(r), kTemporaryCount);
        }
        if (token.HasIndirectOffset())
        {
            // The element passes through I(0, 0), so this overwrites index pool 0. An index value
            // that is still needed must not be kept there across this call.
            const RETVAL result = LoadIndexedTemporaryIndirectOffset(flags, 0, r, offset, list);
            return Succeeded(result) ? EmitCopy(flags, D(destination, 0), I(0, 0), list) : result;
        }
        if (!m_pCPSymbolTable->GetTemporaryRegister(r, reg))
        {
            return RETVAL_FAILURE;
        }
        return EmitCopy(flags, D(destination, 0), reg, list);
    case SHADER_FILE_OUTPUT:
    {
        const uint32_t base = r + offset;
        // Outputs follow the scratch reserved for indexed inputs. With register 2, offset 1 and 4
        // reserved input slots, the slot is 7. The register map, by contrast, is asked with `base`
        // alone.
        const uint32_t slot =
            base + m_pCPSymbolTable->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch];
        if (token.HasIndirectRegister())
        {
            return relativeRead(slot, kOutputCount);
        }
        // An output that is indexed lives in scratch, so an access with a constant index must go
        // there too and not to the register map.
        if (IsOutputRegisterIndexed(base))
        {
            return EmitMessageRead(flags, GEN4_COMMONIL_READDUALSCRATCHREG_I, target, target, 0, kIdentity, slot,
                                   kOutputCount, 0, list);
        }
        if (!m_pCPSymbolTable->GetOutputRegister(base, reg))
        {
            return RETVAL_FAILURE;
        }
        return EmitCopy(flags, D(destination, 0), reg, list);
    }
    // Other files have no old value to load. This includes the predicate file, although the store
    // accepts it.
    default:
        return RETVAL_FAILURE;
    }
}

// Writes D(destination, 0) back to where the destination lives. Only register destinations honour
// `mask`; the scratch writes send the whole value. For a partial write to scratch, D must already
// hold the old components merged with the new ones, which is what LoadDestinationRegister makes
// possible.
RETVAL CGen4ChannelParallelShaderDecomposer::StoreDestinationRegister(const SGen4LIRInstructionFlags& flags,
                                                                      const CShaderInstruction& instruction,
                                                                      unsigned int destination,
                                                                      CGen4LIRInstructionList* list,
                                                                      SShaderWriteMask mask)
{
    const SShaderDestinationRegisterToken& token = instruction.GetDestinationRegister(destination);
    if (m_pCPSymbolTable == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int r = token.GetRegister();
    const uint32_t offset =
        token.HasIndirectOffset() ? uint32_t(instruction.GetDestinationIndirectOffset(destination)) : 0;
    const uint32_t data = D(destination, 0);
    // Bits above the four components are dropped, so that the comparison with the full mask
    // decides correctly: 0x1F counts as a full write, 0x7 as a partial one.
    const uint32_t writeMask = mask.Value & kAllComponents;
    // A register destination: a float move under a partial mask, a copy of the whole value.
    const auto toRegister = [&](uint32_t reg) -> RETVAL {
        return writeMask != kAllComponents ? EmitFloatMove(flags, reg, data, kIdentity, writeMask, list)
                                           : EmitCopy(flags, reg, data, list);
    };
    // The index goes into S(0, 0), not into D as in the load, because D now carries the data to be
    // written. Source 0 is lost by this, so the instruction must be done with it before the store.
    const auto shiftedIndex = [&]() -> RETVAL {
        return LoadShiftedIndex(flags, instruction.GetDestinationIndirectRegister(destination),
                                instruction.GetDestinationIndirectRegisterOffset(destination), S(0, 0), ScratchShift(),
                                list);
    };
    uint32_t reg = 0;
    switch (token.GetFile())
    {
    case SHADER_FILE_TEMPORARY:
    {
        // Both kinds of indexed access use the array's scratch space. The array number is checked
        // before the base is looked up, so a refused array appends nothing.
        if (token.HasIndirectRegister() || token.HasIndirectOffset())
        {
            if (r >= m_pCPSymbolTable->m_IndexedTemporaryArrayCount)
            {
                return RETVAL_FAILURE;
            }
            const uint32_t slot = offset + m_pCPSymbolTable->GetTemporaryScratchBase(r);
            if (token.HasIndirectRegister())
            {
                const RETVAL result = shiftedIndex();
                if (!Succeeded(result))
                {
                    return result;
                }
                // The write is recorded only once the index has been loaded, so a failed index
                // load leaves no trace of it.
                AddTemporaryScratchSpaceWrite();
                return EmitScratchWrite(flags, GEN4_COMMONIL_WRITEDUALSCRATCHREG, Width(), data, S(0, 0), slot, list);
            }
            AddTemporaryScratchSpaceWrite();
            // With a constant slot the address argument is 0 and the write is emitted as one part,
            // whereas the relative form above uses Width() parts.
            return EmitScratchWrite(flags, GEN4_COMMONIL_WRITEDUALSCRATCHREG_I, 1, data, 0, slot, list);
        }
        if (!m_pCPSymbolTable->GetTemporaryRegister(r, reg))
        {
            return RETVAL_FAILURE;
        }
        return toRegister(reg);
    }
    case SHADER_FILE_OUTPUT:
    {
        const uint32_t base = r + offset;
        const uint32_t slot =
            base + m_pCPSymbolTable->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch];
        if (token.HasIndirectRegister())
        {
            const RETVAL result = shiftedIndex();
            if (!Succeeded(result))
            {
                return result;
            }
            AddOutputScratchSpaceWrite();
            // At execution size 4 a relative output store takes the block form in one part; other
            // sizes take the dual form in Width() parts. Relative temporary stores use the dual
            // form at every size.
            return GetExecutionSize() == 4
                       ? EmitScratchWrite(flags, GEN4_COMMONIL_WRITEBLOCKSCRATCHREG, 1, data, S(0, 0), slot, list)
                       : EmitScratchWrite(flags, GEN4_COMMONIL_WRITEDUALSCRATCHREG, Width(), data, S(0, 0), slot,
                                          list);
        }
        // This must be tested before the register map, for the same reason as in the load: later
        // relative reads look for the value in scratch.
        if (IsOutputRegisterIndexed(base))
        {
            AddOutputScratchSpaceWrite();
            return EmitScratchWrite(flags, GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_I, 1, data, 0, slot, list);
        }
        if (!m_pCPSymbolTable->GetOutputRegister(base, reg))
        {
            return RETVAL_FAILURE;
        }
        return toRegister(reg);
    }
    case SHADER_FILE_PREDICATE:
        if (r != 0)
        {
            return RETVAL_FAILURE;
        }
        // A predicate result is taken from F(0), not from D, and the write mask plays no part. The
        // instruction must therefore leave its result in F(0).
        return EmitFlagCopy(flags, m_pCPSymbolTable->m_PredicateRegister, F(0), list);
    default:
        return RETVAL_FAILURE;
    }
}

// The reverse of the predicate store: copies the saved predicate into F(flag), where following
// instructions can use it. The caller chooses the flag register, and whatever that flag held is
// overwritten.
RETVAL CGen4ChannelParallelShaderDecomposer::LoadPredicateRegister(const SGen4LIRInstructionFlags& flags,
                                                                   const CShaderInstruction& instruction,
                                                                   unsigned int flag, CGen4LIRInstructionList* list)
{
    if (m_pCPSymbolTable == nullptr || flag >= CGen4ChannelParallelShaderSymbolTable::kFlagRegisters ||
        instruction.GetPredicateRegister().GetRegister() != 0)
    {
        return RETVAL_FAILURE;
    }
    return EmitFlagCopy(flags, F(flag), m_pCPSymbolTable->m_PredicateRegister, list);
}

// Loads a predicate used as an ordinary source. The source number also picks the flag register, so
// source 1 arrives in F(1), and a source number without a matching flag register is refused.
RETVAL CGen4ChannelParallelShaderDecomposer::LoadPredicateSourceRegister(const SGen4LIRInstructionFlags& flags,
                                                                         const CShaderInstruction& instruction,
                                                                         unsigned int source,
                                                                         CGen4LIRInstructionList* list)
{
    if (m_pCPSymbolTable == nullptr || source >= CGen4ChannelParallelShaderSymbolTable::kFlagRegisters ||
        instruction.GetSourceRegister(source).GetRegister() != 0)
    {
        return RETVAL_FAILURE;
    }
    return EmitFlagCopy(flags, F(source), m_pCPSymbolTable->m_PredicateRegister, list);
}

} // namespace GHAL3D

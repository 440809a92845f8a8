// Replicate folding: the results of replicate-component and replicate-vector instructions are read
// by their readers straight from the replicated register, as replicate-scalar or replicate-vector
// sources; the replicates themselves are left for dead-code removal.
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4KernelFunctionWalk.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"

namespace GHAL3D
{

namespace
{

// Workaround byte 24 bit 7: a multiply-add or interpolation reads no replicated source 0.
constexpr uint32_t kReplicateSourceByte = 24;
constexpr uint32_t kReplicateSourceBit = 7;

// Sources of these instructions are left unfolded, so a chain of replicates folds by one step
// only. If r2 replicates r1 and r3 replicates r2, a reader of r3 is turned to r2, while the second
// replicate still reads r2 and so keeps the first one needed.
bool KeepsReplicateInstructions(const CGen4LIRInstruction& i)
{
    return i.IsReplicateComponentInstruction() || i.IsReplicateVectorInstruction() || i.IsCopyInstruction() ||
           i.IsSplitInstruction() || i.IsJoinInstruction() || i.IsSyncInstruction() || i.IsNopInstruction() ||
           i.IsPhiInstruction() || i.IsIndexedInputLookupTableInstruction() || i.IsLoadIndirectInstruction();
}

} // namespace

// Works in two passes over all kernel functions, with one set of tables shared by them and indexed
// by register number. The first pass records what each replicate result stands for, the second
// rewrites the readers. A failure in either pass is returned at once, and sources already
// converted are not restored.
RETVAL CGen4KernelFunctionList::OptimizeReplicateInstructions(unsigned int valueCount)
{
    // For a replicate's result register, these two hold the register it was taken from and the
    // replicated component. An entry has meaning only where the register's bit is set in one of
    // the two bit sets below, which also tells which kind of conversion its readers need.
    CGen4LIRBasicBlock::CIdArray registers;
    CGen4LIRBasicBlock::CIdArray components;
    CLIRBitSet scalars;
    CLIRBitSet vectors;
    scalars.Create(valueCount);
    vectors.Create(valueCount);
    // The bit sets are checked by their size after creation. A count of zero skips the whole
    // check, and the arrays are then not created here.
    if (valueCount != 0 && (!registers.CreateArray(valueCount) || !components.CreateArray(valueCount) ||
                            scalars.GetSize() != valueCount || vectors.GetSize() != valueCount))
    {
        return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
    }
    RETVAL result = ForEachKernelFunction(*this, false,
                                          [&](CGen4KernelFunction& f) -> RETVAL
                                          {
                                              // A function without a graph has nothing to fold and
                                              // counts as success, so the walk goes on to the next
                                              // one.
                                              return f.m_pGraph != nullptr
                                                         ? f.m_pGraph->FindReplicateInstructions(
                                                               registers, components, scalars, vectors)
                                                         : RETVAL_SUCCESS;
                                          });
    if (Failed(result))
    {
        return result;
    }
    // Starts only once every function has been recorded, so a reader is folded even when its block
    // is visited before the one that holds the replicate.
    return ForEachKernelFunction(*this, false,
                                 [&](CGen4KernelFunction& f) -> RETVAL
                                 {
                                     return f.m_pGraph != nullptr ? f.m_pGraph->RemapReplicateInstructions(
                                                                        registers, components, scalars, vectors)
                                                                  : RETVAL_SUCCESS;
                                 });
}

RETVAL CGen4LIRControlFlowGraph::FindReplicateInstructions(CIdArray& registers, CIdArray& components,
                                                           CLIRBitSet& scalars, CLIRBitSet& vectors)
{
    for (unsigned int b = 0; b < GetBlockCount(); ++b)
    {
        const RETVAL result = GetBlock(b)->FindReplicateInstructions(registers, components, scalars, vectors);
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRControlFlowGraph::RemapReplicateInstructions(const CIdArray& registers, const CIdArray& components,
                                                            const CLIRBitSet& scalars, const CLIRBitSet& vectors)
{
    for (unsigned int b = 0; b < GetBlockCount(); ++b)
    {
        const RETVAL result = GetBlock(b)->RemapReplicateInstructions(registers, components, scalars, vectors);
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRBasicBlock::FindReplicateInstructions(CIdArray& registers, CIdArray& components, CLIRBitSet& scalars,
                                                     CLIRBitSet& vectors)
{
    for (CIterator it = m_Instructions.Begin(); it != m_Instructions.End(); ++it)
    {
        const CGen4LIRInstruction& p = **it;
        const bool scalar = p.IsReplicateComponentInstruction();
        // The first register source must have at least one register, because its first slot is
        // read just below.
        if ((!scalar && !p.IsReplicateVectorInstruction()) || p.m_RegSourceCount == 0 ||
            p.m_pSourceSize[p.RegSource(0)] == 0)
        {
            continue;
        }
        const uint32_t source = p.m_pSourceSlots[p.m_pSourceFirstSlot[p.RegSource(0)]];
        for (unsigned int d = 0; d < p.m_RegDestCount; ++d)
        {
            const unsigned int operand = p.RegDest(d);
            // Every register of a destination gets the same entry. A scalar replicate of component
            // 2 of r5 that writes r9 and r10 stores 5 and 2 for both and sets bits 9 and 10 in the
            // scalar set.
            for (unsigned int k = 0; k < p.m_pDestSize[operand]; ++k)
            {
                const uint32_t reg = p.m_pDestSlots[p.m_pDestFirstSlot[operand] + k];
                // The bit is set last, after both entries are stored, so a set bit never points at
                // a missing entry.
                if (!registers.SetElement(reg, source) || !components.SetElement(reg, p.m_pReplicatedComponent[0]) ||
                    !(scalar ? scalars : vectors).SetGrowing(reg))
                {
                    return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
                }
            }
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRBasicBlock::RemapReplicateInstructions(const CIdArray& registers, const CIdArray& components,
                                                      const CLIRBitSet& scalars, const CLIRBitSet& vectors)
{
    const bool workaround =
        IsWorkaroundSet(static_cast<const GhalInterface*>(m_pGlobalData), kReplicateSourceByte, kReplicateSourceBit);
    for (CIterator it = m_Instructions.Begin(); it != m_Instructions.End(); ++it)
    {
        CGen4LIRInstruction& i = **it;
        if (KeepsReplicateInstructions(i) || !i.SupportsReplicateSource())
        {
            continue;
        }
        bool threeSource = false;
        // Without the workaround the pointer stays null, and multiply-adds and interpolations are
        // folded like other instructions.
        const auto* alu = workaround && i.m_Type == GEN4_LIR_CS_ALU ? FamilyCast<const CGen4CSALUInstruction>(&i)
                                                                    : nullptr;
        if (alu != nullptr)
        {
            threeSource = alu->GetOpcode() == GEN4_CSIL_MAD_F || alu->GetOpcode() == GEN4_CSIL_LRP_F;
        }
        // The carried sources stand for the destinations' old values: they stay as they are.
        const unsigned int realSources = i.m_RegSourceCount - i.m_AddedSourceCount;
        // The count is unsigned, so the added sources must not outnumber the register sources.
        // With four register sources of which one is added, sources 0 to 2 are looked at.
        for (unsigned int s = 0; s < realSources; ++s)
        {
            const unsigned int operand = i.RegSource(s);
            if (i.m_pSourceSize[operand] == 0)
            {
                continue;
            }
            // On GFXCORE_GEN7 the workaround keeps every source of these two opcodes as it is; on
            // other cores only source 0 is skipped.
            if (threeSource && (s == 0 || m_Platform.RenderCore == GFXCORE_GEN7))
            {
                continue;
            }
            // Only the first register of a source is looked up, and it decides for the whole
            // source. If neither bit is set, the source stays unchanged.
            const uint32_t reg = i.m_pSourceSlots[i.m_pSourceFirstSlot[operand]];
            RETVAL result = RETVAL_SUCCESS;
            if (scalars.Test(reg))
            {
                // The conversion takes the index among the register sources, not the operand index
                // that RegSource returns.
                result = i.ConvertSourceToReplicateScalar(s, registers.GetElement(reg), components.GetElement(reg));
            }
            else if (vectors.Test(reg))
            {
                result = i.ConvertSourceToReplicateVector(s, registers.GetElement(reg), components.GetElement(reg));
            }
            if (Failed(result))
            {
                return result;
            }
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

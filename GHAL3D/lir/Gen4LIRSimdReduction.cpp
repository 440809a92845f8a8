// SIMD reduction: in a SIMD16 kernel, the values that scalar detection found the same in every lane
// are computed once by 8-wide instructions that run without the channel mask, and their readers take
// channel 0 of them as a replicated scalar. A verification walk first keeps wide every candidate
// whose reader cannot take a reduced source, and the values such candidates are made from.
#include "GHAL3D/lir/Gen4KernelFunction.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"

namespace GHAL3D
{

namespace
{

constexpr uint32_t kCandidate = 1;
constexpr uint32_t kVerified = 2;
constexpr uint32_t kTurnOff = 3;
constexpr uint32_t kReduced = 4;

// Every register of every register source, then of every flag source.
template <class Step>
void ForEachSourceRegister(const CGen4LIRInstruction& i, Step step)
{
    for (unsigned int s = 0; s < i.m_RegSourceCount; ++s)
    {
        const unsigned int operand = i.RegSource(s);
        for (unsigned int r = 0; r < i.m_pSourceSize[operand]; ++r)
        {
            step(i.m_pSourceSlots[i.m_pSourceFirstSlot[operand] + r]);
        }
    }
    for (unsigned int f = 0; f < i.m_FlagSourceCount; ++f)
    {
        for (unsigned int r = 0; r < i.m_pSourceSize[f]; ++r)
        {
            step(i.m_pSourceSlots[i.m_pSourceFirstSlot[f] + r]);
        }
    }
}

uint32_t FirstSourceRegister(const CGen4LIRInstruction& i, unsigned int source)
{
    const unsigned int operand = i.RegSource(source);
    return i.m_pSourceSize[operand] != 0 ? i.m_pSourceSlots[i.m_pSourceFirstSlot[operand]] : 0xFFFFFFFFu;
}

// A phi whose own state and whose every source's definition are candidates.
bool IsCandidatePhi(const CGen4LIRInstruction& phi, const CGen4SSAMappingTable* table)
{
    if (phi.m_SimdReductionState != kCandidate)
    {
        return false;
    }
    bool all = true;
    ForEachSourceRegister(phi, [&](unsigned int reg) {
        const CGen4LIRInstruction* definition = table->GetRegDefInstMapping(reg);
        all = all && definition != nullptr && definition->m_SimdReductionState == kCandidate;
    });
    return all;
}

// Whether every reader of a later register of the instruction's destinations (other than a phi of
// that register alone) reads it inside a source that starts at the destination's first register: a
// reduction writes only the first register.
bool ReadAsWholeValues(const CGen4LIRInstruction& i, const CGen4SSAMappingTable* table)
{
    for (unsigned int d = 0; d < i.m_RegDestCount; ++d)
    {
        const unsigned int operand = i.RegDest(d);
        const uint32_t first = i.m_pDestSlots[i.m_pDestFirstSlot[operand]];
        for (unsigned int r = 1; r < i.m_pDestSize[operand]; ++r)
        {
            const uint32_t reg = i.m_pDestSlots[i.m_pDestFirstSlot[operand] + r];
            for (unsigned int k = 0; k < table->GetRegUseInstMappingSize(reg); ++k)
            {
                const CGen4LIRInstruction* use = table->GetRegUseInstMapping(reg, k);
                if (use == nullptr || use->IsPhiInstruction())
                {
                    continue;
                }
                for (unsigned int s = 0; s < use->SourceCount(); ++s)
                {
                    const uint32_t* slots = &use->m_pSourceSlots[use->m_pSourceFirstSlot[s]];
                    for (unsigned int x = 0; x < use->m_pSourceSize[s]; ++x)
                    {
                        if (slots[x] == reg && (x != r || slots[0] != first))
                        {
                            return false;
                        }
                    }
                }
            }
        }
    }
    return true;
}

// Whether a destination register of the instruction is a source of a phi already left wide (in
// `widePhiSources`): a loop head's phi met before the definition its back edge brings.
bool ReadByAWidePhi(const CGen4LIRInstruction& i, const CLIRBitSet& widePhiSources)
{
    for (unsigned int d = 0; d < i.m_RegDestCount; ++d)
    {
        const unsigned int operand = i.RegDest(d);
        for (unsigned int r = 0; r < i.m_pDestSize[operand]; ++r)
        {
            if (widePhiSources.Test(i.m_pDestSlots[i.m_pDestFirstSlot[operand] + r]))
            {
                return true;
            }
        }
    }
    return false;
}

int BlockIndex(const CGen4LIRControlFlowGraph& graph, const CGen4LIRInstruction* instruction)
{
    for (unsigned int b = 0; b < graph.GetBlockCount(); ++b)
    {
        CGen4LIRBasicBlock* block = graph.GetBlock(b);
        for (auto it = block->m_Instructions.Begin(); block != nullptr && it != block->m_Instructions.End(); ++it)
        {
            if (*it == instruction)
            {
                return static_cast<int>(b);
            }
        }
    }
    return -1;
}

} // namespace

RETVAL CGen4KernelFunction::DoSimdReduction(CGen4SSAMappingTable* table)
{
    return m_pGraph != nullptr ? m_pGraph->DoSimdReduction(table, m_pInstructions) : RETVAL_FAILURE;
}

RETVAL CGen4LIRControlFlowGraph::DoSimdReduction(CGen4SSAMappingTable* table, CGen4LIRInstructionList* list)
{
    const int count = static_cast<int>(GetBlockCount());
    if (table == nullptr || list == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // Verification, from the last block back; an instruction to revisit in a later block sends the
    // walk there first.
    int k = count - 1;
    CGen4LIRInstruction* resume = nullptr;
    while (k >= 0)
    {
        CGen4LIRInstruction* revisit = GetBlock(static_cast<unsigned int>(k))->VerifySimdReductionCandidates(table, resume);
        if (revisit == nullptr)
        {
            --k;
            resume = nullptr;
            continue;
        }
        const int home = BlockIndex(*this, revisit);
        if (home < 0)
        {
            return RETVAL_FAILURE;
        }
        // An instruction in an earlier block is reached by the walk anyway.
        if (home > k)
        {
            k = home;
            resume = revisit;
        }
        else
        {
            --k;
            resume = nullptr;
        }
    }
    // Flags written under flow: their bits of the channels off the mask are not the value, and a
    // reduced reader runs without the mask over channels 0 to 7.
    CLIRBitSet flagsUnderFlow;
    for (unsigned int b = 0; b < GetBlockCount(); ++b)
    {
        CGen4LIRBasicBlock* block = GetBlock(b);
        if (block == nullptr || !block->IsUnderFlow())
        {
            continue;
        }
        for (auto it = block->m_Instructions.Begin(); it != block->m_Instructions.End(); ++it)
        {
            const CGen4LIRInstruction* i = *it;
            for (unsigned int f = 0; f < i->m_FlagDestCount; ++f)
            {
                for (unsigned int r = 0; r < i->m_pDestSize[f]; ++r)
                {
                    if (!flagsUnderFlow.SetGrowing(i->m_pDestSlots[i->m_pDestFirstSlot[f] + r]))
                    {
                        return RETVAL_OUT_OF_MEMORY;
                    }
                }
            }
        }
    }
    CLIRBitSet orphans;
    CLIRBitSet widePhiSources;
    for (unsigned int b = 0; b < GetBlockCount(); ++b)
    {
        const RETVAL result = GetBlock(b)->DoSimdReduction(table, list, orphans, &flagsUnderFlow, &widePhiSources);
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

CGen4LIRInstruction* CGen4LIRBasicBlock::VerifySimdReductionCandidates(CGen4SSAMappingTable* table,
                                                                      CGen4LIRInstruction* resume)
{
    CIterator position = m_Instructions.End();
    if (resume != nullptr)
    {
        CIterator it = m_Instructions.Begin();
        while (it != m_Instructions.End() && *it != resume)
        {
            ++it;
        }
        if (it == m_Instructions.End())
        {
            return resume;
        }
        // The instruction to revisit is looked at again itself.
        position = it;
        ++position;
    }
    while (position != m_Instructions.Begin())
    {
        --position;
        CGen4LIRInstruction* i = *position;
        if (i->IsPhiInstruction() ? IsCandidatePhi(*i, table)
                                  : i->IsSimdReducedSourceAcceptable() && i->m_SimdReductionState != kTurnOff)
        {
            continue;
        }
        if (i->m_SimdReductionState == kVerified)
        {
            continue;
        }
        i->m_SimdReductionState = kVerified;
        if (i->IsSimdReducedSourceAcceptable() && !i->IsCopyInstruction() && !i->IsPhiInstruction())
        {
            continue;
        }
        CGen4LIRInstruction* revisit = TurnOffSimdReducibleForAllSources(i, table);
        if (revisit == i)
        {
            continue;
        }
        // Later in this block: the walk goes back there (the instruction itself included).
        CIterator later = position;
        ++later;
        while (later != m_Instructions.End() && *later != revisit)
        {
            ++later;
        }
        if (later != m_Instructions.End())
        {
            position = later;
            ++position;
            continue;
        }
        // Earlier in this block: the walk reaches it.
        bool earlier = false;
        for (CIterator it = m_Instructions.Begin(); it != position && !earlier; ++it)
        {
            earlier = *it == revisit;
        }
        if (!earlier)
        {
            return revisit;
        }
    }
    return nullptr;
}

CGen4LIRInstruction* CGen4LIRBasicBlock::TurnOffSimdReducibleForAllSources(CGen4LIRInstruction* instruction,
                                                                          CGen4SSAMappingTable* table)
{
    uint32_t own = 0xFFFFFFFFu;
    if (instruction->m_RegDestCount != 0 && instruction->m_pDestSize[instruction->RegDest(0)] != 0)
    {
        own = instruction->m_pDestSlots[instruction->m_pDestFirstSlot[instruction->RegDest(0)]];
    }
    else if (instruction->m_FlagDestCount != 0 && instruction->m_pDestSize[0] != 0)
    {
        own = instruction->m_pDestSlots[instruction->m_pDestFirstSlot[0]];
    }
    bool seen = false;
    uint32_t highest = 0;
    ForEachSourceRegister(*instruction, [&](unsigned int reg) {
        CGen4LIRInstruction* definition = table->GetRegDefInstMapping(reg);
        if (definition == nullptr || definition->m_SimdReductionState == kVerified)
        {
            return;
        }
        definition->m_SimdReductionState = kTurnOff;
        if (!seen || reg > highest)
        {
            highest = reg;
            seen = true;
        }
    });
    if (seen && own != 0xFFFFFFFFu && highest > own)
    {
        return table->GetRegDefInstMapping(highest);
    }
    return instruction;
}

RETVAL CGen4LIRBasicBlock::DoSimdReduction(CGen4SSAMappingTable* table, CGen4LIRInstructionList* list)
{
    CLIRBitSet orphans;
    return DoSimdReduction(table, list, orphans);
}

RETVAL CGen4LIRBasicBlock::DoSimdReduction(CGen4SSAMappingTable* table, CGen4LIRInstructionList* list,
                                           CLIRBitSet& orphans, const CLIRBitSet* flagsUnderFlow,
                                           CLIRBitSet* widePhiSources)
{
    for (CIterator it = m_Instructions.Begin(); it != m_Instructions.End(); ++it)
    {
        CGen4LIRInstruction* i = *it;
        if (i->m_Dead != 0)
        {
            continue;
        }
        bool sourcesReduced = i->m_SimdReductionState == kCandidate;
        for (unsigned int s = 0; s < i->m_RegSourceCount && sourcesReduced; ++s)
        {
            const CGen4LIRInstruction* definition = table->GetRegDefInstMapping(FirstSourceRegister(*i, s));
            sourcesReduced = definition == nullptr || definition->m_SimdReductionState == kReduced;
        }
        // A later register read on its own keeps the instruction wide.
        sourcesReduced = sourcesReduced && ReadAsWholeValues(*i, table);
        // So does a phi already left wide that reads it: it would take channel 0 in some channels only.
        sourcesReduced = sourcesReduced && (widePhiSources == nullptr || !ReadByAWidePhi(*i, *widePhiSources));
        // So does a flag written under flow.
        for (unsigned int f = 0; f < i->m_FlagSourceCount && sourcesReduced && flagsUnderFlow != nullptr; ++f)
        {
            for (unsigned int r = 0; r < i->m_pSourceSize[f]; ++r)
            {
                sourcesReduced = sourcesReduced && !flagsUnderFlow->Test(i->m_pSourceSlots[i->m_pSourceFirstSlot[f] + r]);
            }
        }
        CGen4LIRInstruction* reduced = nullptr;
        auto* alu = i->m_Type == GEN4_LIR_CS_ALU ? FamilyCast<CGen4CSALUInstruction>(i) : nullptr;
        auto* move = i->m_Type == GEN4_LIR_DATA_MOVEMENT ? FamilyCast<CGen4CommonDataMovementInstruction>(i) : nullptr;
        if (sourcesReduced && alu != nullptr)
        {
            reduced = alu->ReduceInstructionToSimd8(list);
        }
        else if (sourcesReduced && move != nullptr && move->GetOpcode() == GEN4_COMMONIL_COPYREG)
        {
            reduced = move->ReduceInstructionToSimd8(m_Platform, list);
        }
        if (reduced != nullptr)
        {
            // The registers past the first are no longer written.
            for (unsigned int d = 0; d < i->m_RegDestCount; ++d)
            {
                const unsigned int operand = i->RegDest(d);
                for (unsigned int r = d == 0 ? 1 : 0; r < i->m_pDestSize[operand]; ++r)
                {
                    orphans.SetGrowing(i->m_pDestSlots[i->m_pDestFirstSlot[operand] + r]);
                }
            }
            RETVAL result = i->RemoveSSAMappings(table);
            if (Succeeded(result))
            {
                result = RestoreSSAMappingsAt(reduced, it, table);
            }
            if (Failed(result))
            {
                return result;
            }
            i->m_Dead = 1;
            *it = reduced;
            continue;
        }
        for (unsigned int s = 0; s < i->m_RegSourceCount; ++s)
        {
            const uint32_t reg = FirstSourceRegister(*i, s);
            const CGen4LIRInstruction* definition = table->GetRegDefInstMapping(reg);
            if (definition != nullptr && definition->m_SimdReductionState == kReduced)
            {
                if (i->IsPhiInstruction())
                {
                    i->m_SimdReductionState = kReduced;
                }
                RETVAL result = i->RemoveSSAMappings(table);
                if (Succeeded(result))
                {
                    result = i->ConvertSourceToReplicateScalar(s, reg, 0);
                }
                if (Succeeded(result))
                {
                    result = RestoreSSAMappingsAt(i, it, table);
                }
                if (Failed(result))
                {
                    return result;
                }
            }
            else if (definition == nullptr && orphans.Test(reg) && i->IsPhiInstruction() &&
                     (i->m_SimdReductionState == kCandidate || i->m_SimdReductionState == kReduced))
            {
                // The phi of a register that a reduction no longer writes.
                const RETVAL result = i->RemoveSSAMappings(table);
                if (Failed(result))
                {
                    return result;
                }
                i->m_Dead = 1;
                for (unsigned int d = 0; d < i->m_DestSlotCount; ++d)
                {
                    orphans.SetGrowing(i->m_pDestSlots[d]);
                }
                break;
            }
        }
        if (widePhiSources != nullptr && i->m_Dead == 0 && i->IsPhiInstruction() && i->m_SimdReductionState != kReduced)
        {
            bool grown = true;
            ForEachSourceRegister(*i, [&](unsigned int reg) { grown = widePhiSources->SetGrowing(reg) && grown; });
            if (!grown)
            {
                return RETVAL_OUT_OF_MEMORY;
            }
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

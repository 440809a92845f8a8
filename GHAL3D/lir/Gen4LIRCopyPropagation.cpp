// SSA copy propagation: every instruction reads the value a copy copied instead of the copy's result,
// so that the copies die. The pass form pulls the defining copy of each source channel through the
// SSA table; the per-instruction form of value numbering pushes through a replacement map.
#include "GHAL3D/lir/Gen4LIRControlFlowGraph.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"

namespace GHAL3D
{

namespace
{

bool AcceptsModifiers(uint32_t family)
{
    return family == GEN6_LIR_FLOW_CONTROL || family == GEN4_LIR_CP_ALU || family == GEN4_LIR_CP_COMPARISON ||
           family == GEN4_LIR_CS_ALU || family == GEN4_LIR_CS_COMPARISON;
}

bool ChannelParallel(uint32_t family)
{
    return family == GEN4_LIR_CP_ALU || family == GEN4_LIR_CP_COMPARISON;
}

bool ChannelSerial(uint32_t family)
{
    return family == GEN4_LIR_CS_ALU || family == GEN4_LIR_CS_COMPARISON;
}

uint32_t Selector(uint32_t swizzle, unsigned int position)
{
    return (swizzle >> (2 * position)) & 3u;
}

// Source 0 of a copy or move: the registers and how they are read.
struct SCopySource
{
    const CGen4LIRInstruction* copy;
    unsigned int operand;

    unsigned int Size() const { return copy->m_pSourceSize[operand]; }
    uint32_t Reg(unsigned int r) const { return copy->m_pSourceSlots[copy->m_pSourceFirstSlot[operand] + r]; }
    uint32_t Swizzle() const { return copy->m_pSwizzle[operand]; }
    bool Negate() const { return copy->GetSourceNegate(0); }
    bool Absolute() const { return copy->GetSourceAbsolute(0); }
    bool Scalar() const { return copy->m_pReplicateScalar[0] != 0; }
    bool Vector() const { return copy->m_pReplicateVector[0] != 0; }
    uint32_t Component() const { return copy->m_pReplicatedComponent[0]; }
};

bool HasSource(const CGen4LIRInstruction* copy)
{
    return copy->m_RegSourceCount > copy->m_AddedSourceCount && copy->m_ImmediateSources.Test(0) == false;
}

// Whether a modifier of the copy's source means for the reader's source `n` what it means for the
// copy: negation and absolute value are a sign-bit change for F, two's complement for D and UD.
bool SameOperandType(const CGen4LIRInstruction* copy, const CGen4LIRInstruction* reader, unsigned int n)
{
    G4HDL::EU_REGISTER_TYPE copyType{};
    G4HDL::EU_REGISTER_TYPE readerType{};
    return copy->GetSourceOperandType(0, copyType) && reader->GetSourceOperandType(n, readerType) &&
           copyType == readerType;
}

// Two copies that read the same registers the same way (their swizzles aside).
bool Agree(const SCopySource& a, const SCopySource& b)
{
    if (a.Size() != b.Size() || a.Negate() != b.Negate() || a.Absolute() != b.Absolute() ||
        a.Component() != b.Component() || a.Scalar() != b.Scalar() || a.Vector() != b.Vector())
    {
        return false;
    }
    for (unsigned int r = 0; r < a.Size(); ++r)
    {
        if (a.Reg(r) != b.Reg(r))
        {
            return false;
        }
    }
    return true;
}

// Changes the instruction's source registers with the table's uses kept right: the instruction stops
// being a user of every source register, then becomes one of every register it reads afterwards. Its
// definitions do not change and keep their records (positions and blocks included).
template <class Change>
void ChangeSources(CGen4LIRInstruction* instruction, CGen4SSAMappingTable* table, Change change)
{
    for (unsigned int s = 0; s < instruction->m_SourceSlotCount; ++s)
    {
        table->RemoveRegUseInstMapping(instruction->m_pSourceSlots[s], instruction);
    }
    change();
    for (unsigned int s = 0; s < instruction->m_SourceSlotCount; ++s)
    {
        table->AddRegUseInstMapping(instruction->m_pSourceSlots[s], instruction);
    }
}

// The value a use of `value` is to read through the map's chain, and how many entries were followed.
uint32_t Follow(const CGen4CopyReplacementMap& map, uint32_t value, unsigned int& followed)
{
    followed = 0;
    uint32_t next = 0;
    while (followed <= map.GetCount() && map.Get(value, next))
    {
        value = next;
        ++followed;
    }
    return value;
}

} // namespace

RETVAL CGen4LIRControlFlowGraph::SSACopyPropagation(CGen4LIRInstructionList* list, CGen4SSAMappingTable* table,
                                                    CLIRBitSet& phiRegisters)
{
    const bool singleBlock = GetBlockCount() == 1;
    return WalkDominatorTree(
        m_pEntry,
        [&](CGen4LIRBasicBlock* block) -> RETVAL
        {
            block->SSACopyPropagation(nullptr, list, singleBlock, table, phiRegisters);
            return RETVAL_SUCCESS;
        },
        [](CGen4LIRBasicBlock*) {});
}

RETVAL CGen4LIRBasicBlock::SSACopyPropagation(CGen4CopyReplacementMap* map, CGen4LIRInstructionList*, bool singleBlock,
                                              CGen4SSAMappingTable* table, CLIRBitSet& phiRegisters)
{
    for (CIterator it = m_Instructions.Begin(); it != m_Instructions.End(); ++it)
    {
        if (*it != nullptr)
        {
            SSACopyPropagation2(map, *it, singleBlock, table, phiRegisters);
        }
    }
    return RETVAL_SUCCESS;
}

void CGen4LIRBasicBlock::SSACopyPropagation2(CGen4CopyReplacementMap*, CGen4LIRInstruction* instruction, bool,
                                             CGen4SSAMappingTable* table, CLIRBitSet& phiRegisters)
{
    if (instruction->m_RegSourceCount == instruction->m_AddedSourceCount || instruction->IsPhiInstruction() ||
        instruction->IsGen6MathInst())
    {
        return;
    }
    const uint32_t family = instruction->m_Type;
    const unsigned int own = instruction->m_RegSourceCount - instruction->m_AddedSourceCount;
    for (unsigned int n = 0; n < own; ++n)
    {
        const unsigned int operand = instruction->RegSource(n);
        const unsigned int size = instruction->m_pSourceSize[operand];
        if (size == 0)
        {
            return;
        }
        // A replicated source reads its component, not its swizzle's channels: the channel checks
        // below would not be about what it reads.
        if (instruction->m_ImmediateSources.Test(n) || instruction->m_pReplicateScalar[n] != 0 ||
            instruction->m_pReplicateVector[n] != 0)
        {
            continue;
        }
        const uint32_t* regs = instruction->m_pSourceSlots + instruction->m_pSourceFirstSlot[operand];
        const uint32_t swizzle = instruction->m_pSwizzle[operand];
        const CGen4LIRInstruction* perChannel[4] = {};
        const CGen4LIRInstruction* first = nullptr;
        bool propagate = true;
        for (unsigned int p = 0; p < 4 && propagate; ++p)
        {
            const uint32_t c = Selector(swizzle, p);
            if (p != 0 && c == Selector(swizzle, p - 1))
            {
                continue;
            }
            const CGen4LIRInstruction* copy =
                FindChannelCopyAssignment(regs[0], static_cast<G4HDL::EU_CHANNEL>(c), table, phiRegisters);
            if (copy == nullptr || !HasSource(copy))
            {
                propagate = false;
                break;
            }
            const SCopySource source{copy, copy->RegSource(0)};
            propagate = !(source.Size() != size && instruction->IsCopyInstruction()) &&
                        !(source.Scalar() && !ChannelSerial(family)) && !(source.Vector() && !ChannelParallel(family)) &&
                        !((source.Scalar() || source.Vector()) && !instruction->SupportsReplicateSource()) &&
                        source.Size() <= size && !(copy->NoMask() && !instruction->NoMask()) &&
                        !(!ChannelParallel(family) && source.Swizzle() != CGen4LIRInstruction::kIdentitySwizzle) &&
                        !(first == nullptr && !AcceptsModifiers(family) && (source.Negate() || source.Absolute())) &&
                        !((source.Negate() || source.Absolute()) && !SameOperandType(copy, instruction, n)) &&
                        !(first != nullptr && first != copy && !Agree(SCopySource{first, first->RegSource(0)}, source));
            // A source of several registers stands where the copy's destination has them, so that the
            // copy's source registers can take their places one for one (a single register reaches
            // its copy only through one-register carried sources).
            const unsigned int written =
                size > 1 && copy->m_RegDestCount != 0 ? copy->m_pDestSize[copy->RegDest(0)] : 0;
            for (unsigned int r = 0; r < size && r < written && propagate; ++r)
            {
                propagate = regs[r] == copy->m_pDestSlots[copy->m_pDestFirstSlot[copy->RegDest(0)] + r];
            }
            for (unsigned int r = 1; r < size && propagate; ++r)
            {
                propagate = FindChannelCopyAssignment(regs[r], static_cast<G4HDL::EU_CHANNEL>(c), table,
                                                      phiRegisters) == copy;
            }
            if (propagate)
            {
                perChannel[c] = copy;
                first = first != nullptr ? first : copy;
            }
        }
        if (!propagate || first == nullptr)
        {
            continue;
        }
        const SCopySource source{first, first->RegSource(0)};
        if (!instruction->GetSourceAbsolute(n))
        {
            if (source.Negate())
            {
                instruction->SetSourceNegate(n, !instruction->GetSourceNegate(n));
            }
            if (source.Absolute())
            {
                instruction->SetSourceAbsolute(n, true);
            }
        }
        ChangeSources(instruction, table,
                      [&]()
                      {
                          if (source.Scalar() || source.Vector())
                          {
                              const uint32_t reg = source.Reg(0);
                              if (source.Scalar())
                              {
                                  instruction->ConvertSourceToReplicateScalar(n, reg, source.Component());
                              }
                              else
                              {
                                  instruction->ConvertSourceToReplicateVector(n, reg, source.Component());
                              }
                              instruction->m_pReplicateScalar[n] = source.Scalar() ? 1 : 0;
                              instruction->m_pReplicateVector[n] = source.Vector() ? 1 : 0;
                              return;
                          }
                          uint32_t* slots = instruction->m_pSourceSlots + instruction->m_pSourceFirstSlot[operand];
                          for (unsigned int r = 0; r < source.Size(); ++r)
                          {
                              slots[r] = source.Reg(r);
                          }
                      });
        if (ChannelParallel(family))
        {
            uint32_t composed = 0;
            for (unsigned int p = 0; p < 4; ++p)
            {
                const uint32_t c = Selector(swizzle, p);
                const CGen4LIRInstruction* copy = perChannel[c] != nullptr ? perChannel[c] : first;
                composed |= Selector(copy->m_pSwizzle[copy->RegSource(0)], c) << (2 * p);
            }
            instruction->m_pSwizzle[operand] = composed;
        }
    }
}

void CGen4LIRBasicBlock::SSACopyPropagation(CGen4CopyReplacementMap* map, CGen4LIRInstruction* instruction,
                                            bool singleBlock, CGen4SSAMappingTable* table, CLIRBitSet& phiRegisters)
{
    if (map == nullptr || instruction == nullptr)
    {
        return;
    }
    const unsigned int firstSource =
        instruction->m_RegSourceCount != 0 ? instruction->m_pSourceFirstSlot[instruction->RegSource(0)]
                                           : instruction->m_SourceSlotCount;
    const unsigned int firstDest = instruction->m_RegDestCount != 0
                                       ? instruction->m_pDestFirstSlot[instruction->RegDest(0)]
                                       : instruction->m_DestSlotCount;
    // A predicated copy keeps the old value in some lanes: its destination is no alias of its source.
    const bool fullCopy =
        instruction->IsCopyInstruction() && !instruction->NoMask() && !instruction->IsPredicateInstruction() &&
        (instruction->m_RegSourceCount == 0 || instruction->m_RegDestCount == 0 ||
         (instruction->m_pSwizzle[instruction->RegSource(0)] == CGen4LIRInstruction::kIdentitySwizzle &&
          (instruction->CombinedMask(instruction->RegDest(0)) & CGen4LIRInstruction::kAllChannels) ==
              CGen4LIRInstruction::kAllChannels));
    if (fullCopy)
    {
        for (unsigned int k = 0; firstSource + k < instruction->m_SourceSlotCount; ++k)
        {
            const uint32_t source = instruction->m_pSourceSlots[firstSource + k];
            const bool hasDest = firstDest + k < instruction->m_DestSlotCount;
            const uint32_t dest = hasDest ? instruction->m_pDestSlots[firstDest + k] : 0;
            if (phiRegisters.Test(source) || (hasDest && phiRegisters.Test(dest)))
            {
                // The copy stays. In a single-block main, value numbering dropped the definition of
                // every value it mapped, so a copy into a value a callee's entry phi takes still
                // reads what the map names.
                unsigned int followed = 0;
                const uint32_t final =
                    singleBlock && !phiRegisters.Test(source) ? Follow(*map, source, followed) : source;
                if (final != source && !phiRegisters.Test(final))
                {
                    ChangeSources(instruction, table,
                                  [&]() { instruction->m_pSourceSlots[firstSource + k] = final; });
                }
                continue;
            }
            unsigned int followed = 0;
            const uint32_t final = Follow(*map, source, followed);
            if (final != source)
            {
                ChangeSources(instruction, table,
                              [&]() { instruction->m_pSourceSlots[firstSource + k] = final; });
            }
            if (hasDest)
            {
                uint32_t old = 0;
                map->Remove(dest, old);
                map->Add(dest, final);
            }
        }
        return;
    }
    if (instruction->IsPhiInstruction())
    {
        return;
    }
    for (unsigned int k = 0; firstSource + k < instruction->m_SourceSlotCount; ++k)
    {
        const uint32_t source = instruction->m_pSourceSlots[firstSource + k];
        unsigned int followed = 0;
        const uint32_t final = Follow(*map, source, followed);
        if (followed != 0 && !phiRegisters.Test(final) && final != source)
        {
            ChangeSources(instruction, table, [&]() { instruction->m_pSourceSlots[firstSource + k] = final; });
        }
    }
}

} // namespace GHAL3D

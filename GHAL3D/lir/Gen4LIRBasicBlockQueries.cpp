// The read-only block queries the optimisation passes share: which instruction really writes a
// channel of a value, which copy may be propagated, where a channel's value came from within the
// block, operand equality, and whether the block starts or ends a loop.
#include "GHAL3D/lir/Gen4LIRBasicBlock.h"
#include "GHAL3D/lir/Gen4LIRControlInstructions.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"

namespace GHAL3D
{

namespace
{

// The combined mask holds one bit per channel for the operand: with mask 5 (binary 101), channels
// 0 and 2 are written and channel 1 is not. The operand is an index such as RegDest returns, not a
// destination number.
bool WritesChannel(const CGen4LIRInstruction& i, unsigned int operand, unsigned int channel)
{
    return (i.CombinedMask(operand) & (1u << channel)) != 0;
}

// The register destination (number and register index) that holds the value; false when none does.
bool FindDestination(const CGen4LIRInstruction& i, unsigned int value, unsigned int& destination, unsigned int& reg)
{
    for (unsigned int d = 0; d < i.m_RegDestCount; ++d)
    {
        const unsigned int operand = i.RegDest(d);
        for (unsigned int r = 0; r < i.m_pDestSize[operand]; ++r)
        {
            if (i.m_pDestSlots[i.m_pDestFirstSlot[operand] + r] == value)
            {
                destination = d;
                reg = r;
                return true;
            }
        }
    }
    return false;
}

// No bounds check is made here: the caller must keep r below the operand's source size, or the
// read lands in another operand's slots.
uint32_t SourceReg(const CGen4LIRInstruction& i, unsigned int operand, unsigned int r)
{
    return i.m_pSourceSlots[i.m_pSourceFirstSlot[operand] + r];
}

// Equality means the same value numbers in the same order and count. Swizzles and masks are not
// compared, so a caller that depends on them must check them itself.
bool SameRegisters(const CGen4LIRInstruction& a, unsigned int operandA, const uint32_t* slotsB, unsigned int sizeB)
{
    if (a.m_pSourceSize[operandA] != sizeB)
    {
        return false;
    }
    for (unsigned int r = 0; r < sizeB; ++r)
    {
        if (SourceReg(a, operandA, r) != slotsB[r])
        {
            return false;
        }
    }
    return true;
}

bool LoopQuery(const CGen4LIRBasicBlock::CInstructionList& instructions, bool end)
{
    for (auto it = instructions.Begin(); it != instructions.End(); ++it)
    {
        const CGen4LIRInstruction* i = *it;
        // The null test has to come first, and the type test guards the static_cast below, which
        // does no checking of its own.
        if (i == nullptr || (i->m_Type != GEN4_LIR_FLOW_CONTROL && i->m_Type != GEN6_LIR_FLOW_CONTROL) ||
            !i->IsFlowControlInstruction())
        {
            continue;
        }
        const auto* flow = static_cast<const CGen4LIRFlowControlInstruction*>(i);
        if (end ? flow->IsLoopEndInstruction() : flow->IsLoopStartInstruction())
        {
            return true;
        }
    }
    return false;
}

} // namespace

// Follows one channel back through partial writes. If value 7 is written only in x and carries
// value 5, a query for y moves on to value 5 and returns the instruction that writes y there. Null
// means that no single definer could be established, which includes a null table.
const CGen4LIRInstruction* CGen4LIRBasicBlock::FindChannelDefInst(unsigned int value, G4HDL::EU_CHANNEL channel,
                                                                  const CGen4SSAMappingTable* table) const
{
    // A chain of partial writes is never longer than the values there are; the bound stops a
    // malformed table from looping.
    for (unsigned int steps = 0; table != nullptr && steps <= table->GetDefinitionMapCount(); ++steps)
    {
        const CGen4LIRInstruction* i = table->GetRegDefInstMapping(value);
        unsigned int destination = 0;
        unsigned int reg = 0;
        if (i == nullptr || !FindDestination(*i, value, destination, reg))
        {
            return nullptr;
        }
        if (WritesChannel(*i, i->RegDest(destination), channel))
        {
            // A predicated writer keeps the old value where its predicate does not hold: it defines
            // the value when that old value flows through it as its carried source, and not when
            // the lanes it leaves come from nothing it reads.
            return !i->IsPredicateInstruction() || destination < i->m_AddedSourceCount ? i : nullptr;
        }
        // The step back relies on the last register source being the one this destination carries.
        // That is certain only with exactly one added source and one destination, so other shapes
        // give up.
        if (i->m_AddedSourceCount != 1 || i->m_RegDestCount != 1)
        {
            return nullptr;
        }
        const unsigned int carried = i->RegSource(i->m_RegSourceCount - 1);
        // Only slot 0 is followed below, so a carried operand that is empty or wider than one
        // register cannot be traced.
        if (i->m_pSourceSize[carried] != 1)
        {
            return nullptr;
        }
        value = SourceReg(*i, carried, 0);
    }
    return nullptr;
}

// Gives an answer only when one instruction defines every channel the source selects in every one
// of its registers. All four swizzle positions count, whether or not the instruction needs them,
// so the result may be null where a narrower question would succeed. An operand of size zero also
// yields null.
const CGen4LIRInstruction* CGen4LIRBasicBlock::FindSourceDefInst(const CGen4LIRInstruction* instruction,
                                                                 unsigned int source,
                                                                 const CGen4SSAMappingTable* table) const
{
    if (instruction == nullptr || source >= instruction->m_RegSourceCount)
    {
        return nullptr;
    }
    const unsigned int operand = instruction->RegSource(source);
    const uint32_t swizzle = instruction->m_pSwizzle[operand];
    const CGen4LIRInstruction* found = nullptr;
    for (unsigned int r = 0; r < instruction->m_pSourceSize[operand]; ++r)
    {
        for (unsigned int p = 0; p < 4; ++p)
        {
            // Two bits per position, lowest first: 0xE4 gives selectors 0, 1, 2, 3.
            const uint32_t selector = (swizzle >> (2 * p)) & 3u;
            // Skips a lookup that would repeat the previous one: selectors 0, 0, 1, 1 need two
            // lookups. A repeat further apart is simply looked up again with the same result.
            if (p != 0 && selector == ((swizzle >> (2 * (p - 1))) & 3u))
            {
                continue;
            }
            const CGen4LIRInstruction* definer = FindChannelDefInst(SourceReg(*instruction, operand, r),
                                                                    static_cast<G4HDL::EU_CHANNEL>(selector), table);
            if (definer == nullptr || (found != nullptr && definer != found))
            {
                return nullptr;
            }
            found = definer;
        }
    }
    return found;
}

// Accepts a copy or a non-saturating move as the definer, and refuses it when a value it touches
// is in the excluded set. The lookup is const, but the caller receives an instruction it may
// change.
CGen4LIRInstruction* CGen4LIRBasicBlock::FindChannelCopyAssignment(unsigned int value, G4HDL::EU_CHANNEL channel,
                                                                   const CGen4SSAMappingTable* table,
                                                                   const CLIRBitSet& excluded) const
{
    CGen4LIRInstruction* definer = const_cast<CGen4LIRInstruction*>(FindChannelDefInst(value, channel, table));
    // A predicated copy or move is no copy of its source in the lanes its predicate leaves.
    if (definer == nullptr || definer->IsPredicateInstruction())
    {
        return nullptr;
    }
    if (definer->IsCopyInstruction())
    {
        // Without register sources the start equals the slot count, so the loop below runs zero
        // times.
        const unsigned int firstSource = definer->m_RegSourceCount != 0
                                             ? definer->m_pSourceFirstSlot[definer->RegSource(0)]
                                             : definer->m_SourceSlotCount;
        const unsigned int firstDest = definer->m_RegDestCount != 0
                                           ? definer->m_pDestFirstSlot[definer->RegDest(0)]
                                           : definer->m_DestSlotCount;
        // Covers the slots from the first register source to the end, not just the first operand.
        // Destination slots are tested at the same offset, and the bound check keeps a shorter
        // destination list from being overrun.
        for (unsigned int k = 0; firstSource + k < definer->m_SourceSlotCount; ++k)
        {
            if (excluded.Test(definer->m_pSourceSlots[firstSource + k]) ||
                (firstDest + k < definer->m_DestSlotCount && excluded.Test(definer->m_pDestSlots[firstDest + k])))
            {
                return nullptr;
            }
        }
        return definer;
    }
    if (definer->IsNonSatMovInstruction())
    {
        // A move of a phi's value, or into one, is kept as a copy is: a reader taking its source
        // would keep that value live past the phi, which one live range then holds with the phi's.
        for (unsigned int k = 0; definer->m_RegSourceCount != 0 && k < definer->m_pSourceSize[definer->RegSource(0)]; ++k)
        {
            if (excluded.Test(definer->m_pSourceSlots[definer->m_pSourceFirstSlot[definer->RegSource(0)] + k]))
            {
                return nullptr;
            }
        }
        // The destination needs its own pass because its size may differ from the source's.
        for (unsigned int k = 0; definer->m_RegDestCount != 0 && k < definer->m_pDestSize[definer->RegDest(0)]; ++k)
        {
            if (excluded.Test(definer->m_pDestSlots[definer->m_pDestFirstSlot[definer->RegDest(0)] + k]))
            {
                return nullptr;
            }
        }
        // A move that reads more flags than its predicates account for is refused: one flag source
        // with no predicate source fails the test.
        return definer->m_FlagSourceCount <= definer->m_PredicateSourceCount ? definer : nullptr;
    }
    return nullptr;
}

// Walks backwards from just before position, renaming the value as it passes copies and partial
// writes, and returns a value number, not an instruction. If value 9 copies 4, and 4 was written
// only in x while carrying 2, a query for y returns 2. The position must belong to this block's
// list, since the walk stops only at its beginning.
unsigned int CGen4LIRBasicBlock::FindDefForRegChannel(unsigned int value, SHADER_CHANNEL channel,
                                                      CInstructionList::CConstIterator position) const
{
    CInstructionList::CConstIterator it = position;
    // Testing before the decrement lets the first instruction be examined and returns the value
    // unchanged when position is already the beginning.
    while (it != m_Instructions.Begin())
    {
        --it;
        const CGen4LIRInstruction* i = *it;
        if (i == nullptr)
        {
            continue;
        }
        // Once the value is replaced, both inner loops must stop; otherwise a later destination of
        // this same instruction could match the new value, which was read before the instruction
        // wrote anything.
        bool moved = false;
        for (unsigned int d = 0; d < i->m_RegDestCount && !moved; ++d)
        {
            const unsigned int operand = i->RegDest(d);
            for (unsigned int k = 0; k < i->m_pDestSize[operand] && !moved; ++k)
            {
                if (i->m_pDestSlots[i->m_pDestFirstSlot[operand] + k] != value)
                {
                    continue;
                }
                if (WritesChannel(*i, operand, channel))
                {
                    // A predicated copy keeps the old value in some lanes: the walk ends there too.
                    if (!i->IsCopyInstruction() || i->IsPredicateInstruction() || d >= i->m_RegSourceCount ||
                        k >= i->m_pSourceSize[i->RegSource(d)])
                    {
                        return value;
                    }
                    // A copy pairs destination d, register k with source d, register k, so a match
                    // in the second destination continues with the second source.
                    value = SourceReg(*i, i->RegSource(d), k);
                    moved = true;
                    continue;
                }
                // The channel is not written and no added source supplies it, so there is no
                // earlier value to follow.
                if (d >= i->m_AddedSourceCount)
                {
                    return value;
                }
                // Added sources sit at the end of the register sources, in destination order: with
                // 5 sources, 2 of them added, destination 1 carries source 5 - 2 + 1 = 4.
                const unsigned int carried = i->RegSource(i->m_RegSourceCount - i->m_AddedSourceCount + d);
                // The carried source stands for the old channel only if the instruction reads that
                // channel from it.
                if (k >= i->m_pSourceSize[carried] || (i->AddedRegReadMask(d) & (1u << channel)) == 0)
                {
                    return value;
                }
                value = SourceReg(*i, carried, k);
                moved = true;
            }
        }
    }
    // The beginning of the block was reached, so the value came in from outside or has no writer
    // before position.
    return value;
}

// A null instruction or an index out of range compares as unequal, so callers need not check
// first. Only value numbers are compared.
bool CGen4LIRBasicBlock::_is_eq_reg_src_dst(const CGen4LIRInstruction* a, unsigned int source,
                                            const CGen4LIRInstruction* b, unsigned int destination)
{
    if (a == nullptr || b == nullptr || source >= a->m_RegSourceCount || destination >= b->m_RegDestCount)
    {
        return false;
    }
    const unsigned int operand = b->RegDest(destination);
    return SameRegisters(*a, a->RegSource(source), b->m_pDestSlots + b->m_pDestFirstSlot[operand],
                         b->m_pDestSize[operand]);
}

// Both operands are sources here, and a and b may be the same instruction.
bool CGen4LIRBasicBlock::_is_eq_reg_src_src(const CGen4LIRInstruction* a, unsigned int source,
                                            const CGen4LIRInstruction* b, unsigned int otherSource)
{
    if (a == nullptr || b == nullptr || source >= a->m_RegSourceCount || otherSource >= b->m_RegSourceCount)
    {
        return false;
    }
    const unsigned int operand = b->RegSource(otherSource);
    return SameRegisters(*a, a->RegSource(source), b->m_pSourceSlots + b->m_pSourceFirstSlot[operand],
                         b->m_pSourceSize[operand]);
}

// True for a loop start at any position in the block, not only at its first instruction.
bool CGen4LIRBasicBlock::HasLoopInstruction() const
{
    return LoopQuery(m_Instructions, false);
}

// Independent of HasLoopInstruction: a block holding both kinds of instruction answers true to
// both.
bool CGen4LIRBasicBlock::HasEndLoopInstruction() const
{
    return LoopQuery(m_Instructions, true);
}

} // namespace GHAL3D

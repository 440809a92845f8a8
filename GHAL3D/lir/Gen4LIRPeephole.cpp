// Peephole fusion: short chains in SSA form become one instruction. A move feeding a generation 6
// math instruction is folded into it; two such instructions computing one function of the same
// sources into different channels become one; a channel-parallel result read only by a plain move is
// written straight to the move's destination; a float comparison of a sum against zero compares the
// addends; a discard of a 0.0/1.0 value made from a comparison discards by that comparison; an
// indirect constant load at register + constant takes the constant into its immediate offset.
#include "GHAL3D/lir/Gen4KernelFunction.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"

namespace GHAL3D
{

namespace
{

// Two bits per channel, channel 0 lowest: 0xE4 is 11 10 01 00 in binary, so channels 0 to 3 select
// themselves. PeepAluMovFusion uses it for a math producer that has no register source to take a
// swizzle from.
constexpr uint32_t kIdentitySwizzle = 0xE4;

// The set of immediate positions can be shorter than the immediate count, so its size is checked
// before the bit is tested; a position outside either bound counts as a register.
bool IsImmediate(const CGen4LIRInstruction& i, unsigned int p)
{
    return p < i.m_ImmediateCount && i.m_ImmediateSources.GetSize() > p && i.m_ImmediateSources.Test(p);
}

// The register source at operand position p (the immediates before it skipped).
unsigned int RegisterAt(const CGen4LIRInstruction& i, unsigned int p)
{
    // Operand positions count immediates and register sources together, register numbers count
    // only the latter. With an immediate at position 0, position 1 is register source 0; with none
    // it is register source 1. The answer has a meaning only when position p itself holds a
    // register.
    unsigned int reg = p;
    for (unsigned int q = 0; q < p; ++q)
    {
        reg -= IsImmediate(i, q) ? 1 : 0;
    }
    return reg;
}

// A register source that does not exist has size 0, which lets callers test for a missing and an
// empty source at once.
unsigned int SourceSize(const CGen4LIRInstruction& i, unsigned int reg)
{
    return reg < i.m_RegSourceCount ? i.m_pSourceSize[i.RegSource(reg)] : 0;
}

// For 0xE4 and channel 2 the shift by 4 leaves 0xE, whose low two bits give 2.
uint32_t Selector(uint32_t swizzle, unsigned int channel)
{
    return (swizzle >> (2 * channel)) & 3u;
}

// Register source `from` of `a` into register source `to` of `n`: registers, swizzle, replicate
// flags and component. False when a plain source has another register count than `n`'s.
bool CopyRegisterSource(const CGen4LIRInstruction& a, unsigned int from, CGen4LIRInstruction& n, unsigned int to)
{
    // Two numberings are in use: the replicate arrays go by register source number, while sizes,
    // swizzles and first slots go by the index that RegSource returns. Mixing them reads another
    // operand's data.
    const unsigned int source = a.RegSource(from), target = n.RegSource(to);
    const uint32_t first = a.m_pSourceSlots[a.m_pSourceFirstSlot[source]];
    // A replicated source is described by its first register and one component, so the target is
    // converted to the same form and the register counts are not compared.
    if (a.m_pReplicateScalar[from] != 0 || a.m_pReplicateVector[from] != 0)
    {
        const RETVAL made = a.m_pReplicateScalar[from] != 0
                                ? n.ConvertSourceToReplicateScalar(to, first, a.m_pReplicatedComponent[from])
                                : n.ConvertSourceToReplicateVector(to, first, a.m_pReplicatedComponent[from]);
        n.m_pSwizzle[n.RegSource(to)] = a.m_pSwizzle[source];
        // A failed conversion is reported like a size mismatch: the caller sees an operand that
        // does not fit and gives up the fusion.
        return Succeeded(made);
    }
    // The counts must be equal because the loop below fills each of n's slots from the slot of the
    // same number in a.
    if (a.m_pSourceSize[source] != n.m_pSourceSize[target])
    {
        return false;
    }
    n.m_pSwizzle[target] = a.m_pSwizzle[source];
    for (unsigned int r = 0; r < n.m_pSourceSize[target]; ++r)
    {
        n.m_pSourceSlots[n.m_pSourceFirstSlot[target] + r] = a.m_pSourceSlots[a.m_pSourceFirstSlot[source] + r];
    }
    return true;
}

// The size of a fused comparison from the two operands of `a`: source 0's when source 1 is an
// immediate, else the larger one.
unsigned int PairSize(const CGen4LIRInstruction& a)
{
    // An immediate at position 0 counts as 0, so the size then comes from source 1 alone. For
    // sizes 1 and 2 the answer is 2, and CopyRegisterSource later refuses a plain operand whose
    // count differs from that of n.
    const unsigned int s0 = IsImmediate(a, 0) ? 0 : SourceSize(a, RegisterAt(a, 0));
    if (IsImmediate(a, 1))
    {
        return s0;
    }
    const unsigned int s1 = SourceSize(a, RegisterAt(a, 1));
    return s0 > s1 ? s0 : s1;
}

// The match is on bits, not on float value: asking for 0 does not accept a move of -0.0, which is
// 0x80000000. A predicated move is refused because its destination holds the value only where the
// predicate is true.
bool IsUnpredicatedMoveImmediate(const CGen4LIRInstruction* i, uint32_t value)
{
    const auto* alu = FamilyCast<const CGen4CSALUInstruction>(i);
    return alu != nullptr && i->m_Type == GEN4_LIR_CS_ALU && alu->GetOpcode() == GEN4_CSIL_MOV_I &&
           !i->IsPredicateInstruction() &&
           i->m_ImmediateCount != 0 && i->m_pImmediates[0] == value;
}

// The lookup goes by the first register of the source, so for a source of several registers the
// answer speaks for that first one only.
const CGen4LIRInstruction* Definition(const CGen4SSAMappingTable* table, const CGen4LIRInstruction& i,
                                      unsigned int reg)
{
    if (reg >= i.m_RegSourceCount || i.m_pSourceSize[i.RegSource(reg)] == 0)
    {
        return nullptr;
    }
    return table->GetRegDefInstMapping(i.m_pSourceSlots[i.m_pSourceFirstSlot[i.RegSource(reg)]]);
}

// The two operands of `from` into the comparison `n`: register sources copied, immediates with
// their sign bits flipped where `flip` says, then the modifiers of the register sources. False when
// an operand does not fit (nothing to fuse); a failed conversion's result in `result`.
bool FillComparisonOperands(const CGen4LIRInstruction& from, CGen4CSComparisonInstruction& n, const bool flip[2],
                            const bool negate[2], const bool absolute[2], RETVAL& result)
{
    // A false return has two meanings, told apart by this value: still success means the operands
    // do not fit and the code stays as it was, a failure is an error the caller passes on.
    result = RETVAL_SUCCESS;
    for (unsigned int p = 0; p < 2; ++p)
    {
        // At this point n is still addressed as having registers at both positions, so position p
        // is also its register source p. That stops being true once a conversion below has run.
        if (!IsImmediate(from, p) && !CopyRegisterSource(from, RegisterAt(from, p), n, p))
        {
            return false;
        }
    }
    // Immediates from the last position down, so that the register sources before them keep theirs.
    for (unsigned int p = 2; p-- > 0;)
    {
        if (!IsImmediate(from, p))
        {
            continue;
        }
        // Flipping bit 31 negates a float: 1.5 is 0x3FC00000 and becomes 0xBFC00000, which is
        // -1.5. An immediate has no modifier flags to set, so its sign has to go into the bits.
        result = n.ConvertRegSourceToImmediate(p, from.m_pImmediates[p] ^ (flip[p] ? 0x80000000u : 0u), 0);
        // A conversion that reports success but leaves no immediate at position p is turned into a
        // failure, since n would otherwise compare against a register that was never filled in.
        if (Failed(result) || !IsImmediate(n, p))
        {
            result = Failed(result) ? result : RETVAL_FAILURE;
            return false;
        }
    }
    // Modifiers come last because a conversion renumbers the registers: once position 0 is an
    // immediate, the operand at position 1 is register source 0, and RegisterAt on n takes that
    // into account.
    for (unsigned int p = 0; p < 2; ++p)
    {
        if (!IsImmediate(n, p))
        {
            n.SetSourceNegate(RegisterAt(n, p), negate[p]);
            n.SetSourceAbsolute(RegisterAt(n, p), absolute[p]);
        }
    }
    return true;
}

} // namespace

// Besides the instruction's own mappings, each destination register is tied to its instruction,
// node and block, so that later definition lookups find the new instruction. The fusions that edit
// an instruction in place skip this second step, as instruction and node stay the same. The loop
// ends at the first failure.
RETVAL CGen4LIRBasicBlock::RestoreSSAMappingsAt(CGen4LIRInstruction* instruction, CIterator node,
                                                CGen4SSAMappingTable* table)
{
    RETVAL result = instruction->RestoreSSAMappings(table);
    for (unsigned int d = 0; d < instruction->m_DestSlotCount && Succeeded(result); ++d)
    {
        result = table->SetRegDefInstMapping(instruction->m_pDestSlots[d], instruction, node, this);
    }
    return result;
}

RETVAL CGen4LIRControlFlowGraph::Peephole(CGen4LIRInstructionList* list, CGen4SSAMappingTable* table,
                                          CGen4ShaderSymbolTable* symbols)
{
    return WalkReverseForwardTraversal(*this,
                                       [&](CGen4LIRBasicBlock& block) { return block.Peephole(list, table, symbols); });
}

// Picks one fusion by instruction kind and applies what it returns. A fusion answers in one of two
// ways: it edits the instruction in place, keeps the mappings up to date itself and leaves
// replacement null, or it builds a new instruction, which is put into the list and the node here.
// A failed result ends the walk of the block.
RETVAL CGen4LIRBasicBlock::Peephole(CGen4LIRInstructionList* list, CGen4SSAMappingTable* table, CGen4ShaderSymbolTable*)
{
    // Without the list or the table nothing can be rewritten.
    if (list == nullptr || table == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    for (CIterator it = m_Instructions.Begin(); it != m_Instructions.End();)
    {
        CGen4LIRInstruction* i = *it;
        CGen4LIRInstruction* replacement = nullptr;
        RETVAL result = RETVAL_SUCCESS;
        if (i == nullptr)
        {
            ++it;
            continue;
        }
        auto* load = FamilyCast<CGen4CommonDataMovementInstruction>(i);
        const auto* parallel = FamilyCast<const CGen4CPALUInstruction>(i);
        const auto* comparison = FamilyCast<const CGen4CSComparisonInstruction>(i);
        if (load != nullptr && i->IsIndirectConstantBufferLoadInstruction())
        {
            result = PeepIndirectConstantBufferLoad(*load, table, replacement);
        }
        else if (parallel != nullptr && i->m_Type == GEN4_LIR_CP_ALU && i->IsNonSatMovInstruction())
        {
            result = PeepAluMovFusion(*parallel, table, replacement);
        }
        else if (parallel != nullptr && i->m_Type == GEN4_LIR_CP_ALU && i->IsGen6MathInst())
        {
            // The move is folded in place and replacement stays null, so the pair fusion gets its
            // turn on the updated sources. This order matters: two math instructions fed by
            // separate moves of one register match only after both read that register directly.
            PeepMovAluFusion(*i, table, replacement);
            if (replacement == nullptr)
            {
                PeepAluAluFusion(*i, table, replacement);
            }
        }
        else if (comparison != nullptr && i->m_Type == GEN4_LIR_CS_COMPARISON)
        {
            const auto& c = *comparison;
            const GEN4_CSIL_OPCODE opcode = c.GetOpcode();
            // Both groups hold float, signed and unsigned forms. PeepAluCmpFusion narrows its
            // group to the float form itself, while the discard fusion takes each of the three.
            if (opcode == GEN4_CSIL_CMP_F || opcode == GEN4_CSIL_CMP_D || opcode == GEN4_CSIL_CMP_UD)
            {
                result = PeepAluCmpFusion(c, table, replacement);
            }
            else if (opcode == GEN4_CSIL_DISCARD_CMP_F || opcode == GEN4_CSIL_DISCARD_CMP_D ||
                     opcode == GEN4_CSIL_DISCARD_CMP_UD)
            {
                result = PeepCmpDiscardFusion(c, table, replacement);
            }
        }
        if (Failed(result))
        {
            return result;
        }
        // Null covers both an instruction left alone and one edited in place; either way the walk
        // moves on.
        if (replacement == nullptr)
        {
            ++it;
            continue;
        }
        // Adding to the list comes before anything is taken apart, so a failure here leaves the
        // old instruction in its node with its mappings intact.
        result = list->AddInstruction(replacement);
        if (Failed(result))
        {
            return result;
        }
        // The old mappings go before the new ones are made, because both instructions can name the
        // same registers: a fused move writes exactly the move's destination.
        result = i->RemoveSSAMappings(table);
        if (Failed(result))
        {
            return result;
        }
        // The old instruction is only marked here, not deleted.
        i->m_Dead = 1;
        *it = replacement;
        result = RestoreSSAMappingsAt(replacement, it, table);
        if (Failed(result))
        {
            return result;
        }
        // The replacement is looked at again in its node.
    }
    return RETVAL_SUCCESS;
}

// Rewrites register source 0 of the math instruction i to read what the move m reads. The result
// is in i itself; replacement stays null. Only register slots are copied, so a move with a source
// modifier or a replicated source is refused: that information would be lost.
RETVAL CGen4LIRBasicBlock::PeepMovAluFusion(CGen4LIRInstruction& i, CGen4SSAMappingTable* table,
                                            CGen4LIRInstruction*& replacement) const
{
    replacement = nullptr;
    const CGen4LIRInstruction* m = FindSourceDefInst(&i, 0, table);
    // A predicated move's result is its source only where the predicate holds.
    if (m == nullptr || !m->IsNonSatMovInstruction() || m->IsPredicateInstruction() || m->m_RegSourceCount == 0 ||
        m->GetSourceNegate(0) ||
        m->GetSourceAbsolute(0) || m->m_FlagSourceCount > m->m_PredicateSourceCount ||
        m->m_pReplicateScalar[0] != 0 || m->m_pReplicateVector[0] != 0 || i.m_RegDestCount == 0)
    {
        return RETVAL_SUCCESS;
    }
    // Every channel that I reads of M for a channel it writes is M's own source channel.
    const uint32_t mask = i.CombinedMask(i.RegDest(0));
    // The swizzle of i is not changed, so the move must leave in place both channel c and the
    // channel i reads for it. Take a move with selectors 0, 1, 1, 1 (0x54): an i that writes
    // channel 1 and reads channel 0 passes, as both map to themselves, while one that writes
    // channel 2 stops, since selector 2 is 1.
    const uint32_t swizzle = m->m_pSwizzle[m->RegSource(0)];
    const uint32_t read = i.m_pSwizzle[i.RegSource(0)];
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((mask & (1u << c)) != 0 && (Selector(swizzle, c) != c || Selector(swizzle, Selector(read, c)) != Selector(read, c)))
        {
            return RETVAL_SUCCESS;
        }
    }
    // The mappings are kept per register, so they are removed while i still names the old ones and
    // restored after the slots have changed. In the other order the move's result would keep a
    // reader it no longer has.
    RETVAL result = i.RemoveSSAMappings(table);
    if (Failed(result))
    {
        return result;
    }
    const unsigned int target = i.RegSource(0), source = m->RegSource(0);
    for (unsigned int r = 0; r < i.m_pSourceSize[target] && r < m->m_pSourceSize[source]; ++r)
    {
        i.m_pSourceSlots[i.m_pSourceFirstSlot[target] + r] = m->m_pSourceSlots[m->m_pSourceFirstSlot[source] + r];
    }
    return i.RestoreSSAMappings(table);
}

// Merges the earlier instruction p into i when i carries p's result as the old value of its partly
// written destination. If p writes channel 0 and i writes channel 1 by the same function of the
// same sources, i ends up writing both and carries what p carried. The edit is made in place and p
// itself is not touched.
RETVAL CGen4LIRBasicBlock::PeepAluAluFusion(CGen4LIRInstruction& i, CGen4SSAMappingTable* table,
                                            CGen4LIRInstruction*& replacement) const
{
    replacement = nullptr;
    if (i.m_AddedSourceCount != 1 || i.m_RegDestCount == 0)
    {
        return RETVAL_SUCCESS;
    }
    // The carried old value is the last register source; the ones before it are the real operands.
    const unsigned int carried = i.m_RegSourceCount - 1;
    if (SourceSize(i, carried) == 0)
    {
        return RETVAL_SUCCESS;
    }
    const CGen4LIRInstruction* p = Definition(table, i, carried);
    const auto* previous = FamilyCast<const CGen4CPALUInstruction>(p);
    const auto* self = FamilyCast<const CGen4CPALUInstruction>(&i);
    if (previous == nullptr || self == nullptr || p->m_Type != GEN4_LIR_CP_ALU || !p->IsGen6MathInst() ||
        previous->GetOpcode() != self->GetOpcode() ||
        p->m_AddedSourceCount != i.m_AddedSourceCount || p->m_RegSourceCount != i.m_RegSourceCount ||
        p->m_RegDestCount == 0)
    {
        return RETVAL_SUCCESS;
    }
    // The same real sources, read the same way: registers, swizzle and modifiers; the same
    // saturation and no flag source.
    if (i.m_FlagSourceCount != 0 || p->m_FlagSourceCount != 0 ||
        i.GetDestinationSaturate(0) != p->GetDestinationSaturate(0))
    {
        return RETVAL_SUCCESS;
    }
    // The loop stops before the carried source, which differs by design: in i it is p's result.
    // Sizes are compared before the slots, so the inner index is valid for both instructions.
    for (unsigned int s = 0; s < carried; ++s)
    {
        const unsigned int a = i.RegSource(s), b = p->RegSource(s);
        if (i.m_pSourceSize[a] != p->m_pSourceSize[b] || i.m_pSwizzle[a] != p->m_pSwizzle[b] ||
            i.GetSourceNegate(s) != p->GetSourceNegate(s) || i.GetSourceAbsolute(s) != p->GetSourceAbsolute(s) ||
            i.m_pReplicateScalar[s] != p->m_pReplicateScalar[s] || i.m_pReplicateVector[s] != p->m_pReplicateVector[s])
        {
            return RETVAL_SUCCESS;
        }
        for (unsigned int r = 0; r < i.m_pSourceSize[a]; ++r)
        {
            if (i.m_pSourceSlots[i.m_pSourceFirstSlot[a] + r] != p->m_pSourceSlots[p->m_pSourceFirstSlot[b] + r])
            {
                return RETVAL_SUCCESS;
            }
        }
    }
    RETVAL result = i.RemoveSSAMappings(table);
    if (Failed(result))
    {
        return result;
    }
    // From here on i no longer reads p's result but the value that p had carried.
    const unsigned int target = i.RegSource(carried), source = p->RegSource(carried);
    for (unsigned int r = 0; r < i.m_pSourceSize[target] && r < p->m_pSourceSize[source]; ++r)
    {
        i.m_pSourceSlots[i.m_pSourceFirstSlot[target] + r] = p->m_pSourceSlots[p->m_pSourceFirstSlot[source] + r];
    }
    // The old value's read mask: the channels neither writes.
    uint32_t& unwritten = i.m_pWriteMask[i.DestCount() + i.m_PredicateSourceCount];
    // The write mask array holds the destinations first, then the predicate sources, then the
    // added sources, hence the index. If i writes channel 1 it carries 0xD, if p writes channel 0
    // it carries 0xE, and the intersection 0xC leaves channels 2 and 3. Bits above the low four
    // stay as they are.
    unwritten = (unwritten & ~0xFu) | (unwritten & p->AddedRegReadMask(0) & 0xFu);
    const unsigned int d = i.RegDest(0);
    // Continuing that example, 2 | 1 gives 3. The live channel mask is widened as well, so that
    // the channels taken over from p count as live in i.
    const uint32_t mask = i.CombinedMask(d) | p->CombinedMask(p->RegDest(0));
    i.m_pWriteMask[d] = (i.m_pWriteMask[d] & ~0xFu) | mask;
    i.m_pLiveChannelMask[d] |= mask;
    return i.RestoreSSAMappings(table);
}

// Builds a new instruction with the opcode and sources of the producer a and the destination and
// write mask of the move v. Source modifiers on v are refused because they would act on the
// finished result, for which the new instruction has no place.
RETVAL CGen4LIRBasicBlock::PeepAluMovFusion(const CGen4CPALUInstruction& v, CGen4SSAMappingTable* table,
                                            CGen4LIRInstruction*& replacement) const
{
    replacement = nullptr;
    if (v.m_RegSourceCount == 0 || v.m_RegDestCount == 0 || v.GetSourceNegate(0) || v.GetSourceAbsolute(0) ||
        v.IsPredicateInstruction())
    {
        return RETVAL_SUCCESS;
    }
    const CGen4LIRInstruction* found = FindSourceDefInst(&v, 0, table);
    const auto* producer = FamilyCast<const CGen4CPALUInstruction>(found);
    if (producer == nullptr || found->m_FlagSourceCount != 0 || found->m_RegDestCount != v.m_RegDestCount ||
        found->m_Type != GEN4_LIR_CP_ALU)
    {
        return RETVAL_SUCCESS;
    }
    const auto& a = *producer;
    const unsigned int aDest = a.RegDest(0);
    // The move must be the only reader of the producer's first destination register. With a second
    // reader the producer would still be needed and the same work would be done twice.
    if (a.m_pDestSize[aDest] == 0 || table->GetRegUseInstMappingSize(a.m_pDestSlots[a.m_pDestFirstSlot[aDest]]) != 1)
    {
        return RETVAL_SUCCESS;
    }
    const unsigned int vDest = v.RegDest(0);
    // Only the channels v writes matter below; real counts the producer's operands without the old
    // values it carries.
    const uint32_t vMask = v.CombinedMask(vDest);
    const uint32_t vSwizzle = v.m_pSwizzle[v.RegSource(0)];
    const unsigned int real = a.m_RegSourceCount - a.m_AddedSourceCount;
    // The swizzle of a math instruction is not combined with the move's further down. So where v
    // selects another channel than the producer's own selector, the fusion depends on the result
    // being the same in all the channels concerned.
    if (a.IsGen6MathInst())
    {
        const uint32_t aSwizzle = real != 0 ? a.m_pSwizzle[a.RegSource(0)] : kIdentitySwizzle;
        for (unsigned int c = 0; c < 4; ++c)
        {
            if ((vMask & (1u << c)) == 0 || Selector(vSwizzle, c) == Selector(aSwizzle, c))
            {
                continue;
            }
            // The function gives one value in every channel of V's mask only when each of its
            // register sources holds one there: a move of one component written in all of them.
            for (unsigned int k = 0; k < real; ++k)
            {
                // Each operand has to come from a move with four equal selectors, such as 0x00 or
                // 0x55, that writes at least the channels in v's mask.
                const CGen4LIRInstruction* m = Definition(table, a, k);
                const uint32_t s = m != nullptr && m->m_RegSourceCount != 0 ? m->m_pSwizzle[m->RegSource(0)] : 0;
                if (m == nullptr || !m->IsNonSatMovInstruction() || Selector(s, 0) != Selector(s, 1) ||
                    Selector(s, 0) != Selector(s, 2) || Selector(s, 0) != Selector(s, 3) ||
                    m->IsPredicateInstruction() || m->m_RegDestCount == 0 ||
                    (m->m_pWriteMask[m->RegDest(0)] & vMask) != vMask)
                {
                    return RETVAL_SUCCESS;
                }
            }
            // The check above covers the whole of v's mask, not just channel c, so passing it once
            // settles the remaining channels.
            break;
        }
    }
    if (real == 0)
    {
        return RETVAL_SUCCESS;
    }
    CGen4CPALUInstruction* n = nullptr;
    const RETVAL made = CGen4CPALUInstruction::Create(m_Platform, a.GetOpcode(), a.m_ExecutionSize,
                                                      a.m_pDestSize[aDest], a.IsPredicateInstruction(), n);
    // Success with a null n also ends here: the caller then sees no error and no replacement.
    if (Failed(made) || n == nullptr)
    {
        return made;
    }
    const unsigned int nDest = n->RegDest(0);
    for (unsigned int r = 0; r < n->m_pDestSize[nDest] && r < v.m_pDestSize[vDest]; ++r)
    {
        n->m_pDestSlots[n->m_pDestFirstSlot[nDest] + r] = v.m_pDestSlots[v.m_pDestFirstSlot[vDest] + r];
    }
    // The new instruction may write only what the move wrote; other channels of that destination
    // belong to the old value. The bits above the low four stay as Create set them.
    n->m_pWriteMask[nDest] = (n->m_pWriteMask[nDest] & ~0xFu) | vMask;
    n->SetDestinationSaturate(0, a.GetDestinationSaturate(0));
    // Immediates: those A has at register positions N no longer has turn into N's immediates.
    unsigned int extra = n->m_RegSourceCount > real ? n->m_RegSourceCount - real : 0;
    // If n was made with two register sources and the producer has one register and one immediate,
    // extra is 1 and position 1 of n is converted to that immediate. Once extra is used up,
    // further immediates go into immediate positions n already has.
    for (unsigned int p = 0; p < a.m_ImmediateCount; ++p)
    {
        if (!IsImmediate(a, p))
        {
            continue;
        }
        if (extra > 0)
        {
            RETVAL converted = n->ConvertRegSourceToImmediate(p, a.m_pImmediates[p], 0);
            if (Failed(converted))
            {
                // Until it is returned as the replacement, n is in no list, so each exit that
                // gives up has to delete it.
                CGen4LIRInstruction* drop = n;
                CGen4LIRInstruction::Delete(drop);
                return converted;
            }
            --extra;
        }
        else if (p < n->m_ImmediateCount && n->m_ImmediateSources.SetGrowing(p))
        {
            n->m_pImmediates[p] = a.m_pImmediates[p];
        }
    }
    for (unsigned int s = 0; s < real && s < n->m_RegSourceCount; ++s)
    {
        const unsigned int source = a.RegSource(s), target = n->RegSource(s);
        // Copying waits until the conversions are done, when register source s of n corresponds to
        // register source s of the producer. An operand that does not fit is no error, just no
        // fusion.
        if (!CopyRegisterSource(a, s, *n, s))
        {
            CGen4LIRInstruction* drop = n;
            CGen4LIRInstruction::Delete(drop);
            return RETVAL_SUCCESS;
        }
        n->SetSourceAbsolute(s, a.GetSourceAbsolute(s));
        n->SetSourceNegate(s, a.GetSourceNegate(s));
        if (!a.IsGen6MathInst() && a.IsSIMD())
        {
            // For each written channel, v's selector picks a channel of the producer's result, and
            // the producer's selector for that channel picks the source channel. With 0x1B in the
            // producer and 0x00 in v, channels 0 and 1 both get selector 3, giving 0x1F. The
            // lookup uses the producer's unchanged swizzle, not the copy being built, or a later
            // channel would see earlier edits. Unwritten channels keep their selectors.
            uint32_t swizzle = a.m_pSwizzle[source];
            for (unsigned int c = 0; c < 4; ++c)
            {
                if ((vMask & (1u << c)) != 0)
                {
                    swizzle = (swizzle & ~(3u << (2 * c))) | (Selector(a.m_pSwizzle[source], Selector(vSwizzle, c)) << (2 * c));
                }
            }
            n->m_pSwizzle[target] = swizzle;
        }
    }
    // V's previous value of a partly written destination.
    if (v.m_AddedSourceCount != 0)
    {
        // Added sources sit at the end of the register sources, so they are paired from there:
        // with two register sources of which one is added, the index is 1. Slots and read masks
        // are v's, since the value to preserve is that of v's destination, not the producer's.
        n->AddUnwrittenDestinationsAsSources();
        for (unsigned int k = 0; k < v.m_AddedSourceCount && k < n->m_AddedSourceCount; ++k)
        {
            const unsigned int from = v.RegSource(v.m_RegSourceCount - v.m_AddedSourceCount + k);
            const unsigned int to = n->RegSource(n->m_RegSourceCount - n->m_AddedSourceCount + k);
            for (unsigned int r = 0; r < n->m_pSourceSize[to] && r < v.m_pSourceSize[from]; ++r)
            {
                n->m_pSourceSlots[n->m_pSourceFirstSlot[to] + r] = v.m_pSourceSlots[v.m_pSourceFirstSlot[from] + r];
            }
            uint32_t& mask = n->m_pWriteMask[n->DestCount() + n->m_PredicateSourceCount + k];
            mask = (mask & ~0xFu) | (v.AddedRegReadMask(k) & 0xFu);
        }
    }
    replacement = n;
    return made;
}

// Turns "a + b against 0" into "a against -b". The sum must be the register operand at position 0,
// with zero bits as the immediate at position 1. An absolute value on the sum is refused, because
// |a + b| cannot be split between the two sides.
RETVAL CGen4LIRBasicBlock::PeepAluCmpFusion(const CGen4CSComparisonInstruction& c, CGen4SSAMappingTable* table,
                                            CGen4LIRInstruction*& replacement) const
{
    replacement = nullptr;
    // Only a float comparison: the sum's bits compared as integers do not order as the addends do.
    if (c.GetOpcode() != GEN4_CSIL_CMP_F || !IsImmediate(c, 1) || c.m_pImmediates[1] != 0 || IsImmediate(c, 0) ||
        c.GetSourceAbsolute(0))
    {
        return RETVAL_SUCCESS;
    }
    const CGen4LIRInstruction* found = FindSourceDefInst(&c, 0, table);
    const auto* sum = FamilyCast<const CGen4CSALUInstruction>(found);
    if (sum == nullptr || found->m_Type != GEN4_LIR_CS_ALU)
    {
        return RETVAL_SUCCESS;
    }
    const auto& a = *sum;
    // An unsaturated, unpredicated float add: sat(a + b) >= 0 always holds, a >= -b not.
    if (a.GetOpcode() != GEN4_CSIL_ADD_F || a.GetDestinationSaturate(0) || a.m_FlagSourceCount != 0 ||
        a.m_AddedSourceCount != 0)
    {
        return RETVAL_SUCCESS;
    }
    CGen4CSComparisonInstruction* n = nullptr;
    // The condition is not set here; c is handed to Create as the model, and only operands and
    // modifiers are filled in afterwards.
    const RETVAL made = CGen4CSComparisonInstruction::Create(m_Platform, c, GEN4_CSIL_CMP_F, PairSize(a), n);
    if (Failed(made) || n == nullptr)
    {
        return made;
    }
    const bool negated = c.GetSourceNegate(0);
    // Without a negated sum, operand 0 keeps its sign and operand 1 changes it: a + b >= 0 becomes
    // a >= -b. With a negated sum it is the other way round: -(a + b) >= 0 becomes -a >= b. A sign
    // already present on an addend is toggled, so -b turns into b.
    const bool negate[2] = {a.GetSourceNegate(RegisterAt(a, 0)) != negated,
                            !a.GetSourceNegate(RegisterAt(a, 1)) != negated};
    const bool absolute[2] = {!IsImmediate(a, 0) && a.GetSourceAbsolute(RegisterAt(a, 0)),
                              !IsImmediate(a, 1) && a.GetSourceAbsolute(RegisterAt(a, 1))};
    // The same rule for immediates: r + 2.0 >= 0 becomes r >= -2.0, with 0x40000000 flipped to
    // 0xC0000000, while -(r + 2.0) >= 0 becomes -r >= 2.0 with the bits unchanged.
    const bool flip[2] = {negated, !negated};
    RETVAL filled = RETVAL_SUCCESS;
    if (!FillComparisonOperands(a, *n, flip, negate, absolute, filled))
    {
        CGen4CSComparisonInstruction::Delete(n);
        return filled;
    }
    replacement = n;
    return made;
}

// Looks for the instruction whose flag decides whether x is 1.0 or 0.0, or returns null. It knows
// a select between 1.0 and 0.0 and, by recursion, a saturated add of such values. What it returns
// need not be a comparison; PeepCmpDiscardFusion checks that.
const CGen4LIRInstruction* CGen4LIRBasicBlock::FindZeroOneCompare(const CGen4LIRInstruction* x,
                                                                 const CGen4SSAMappingTable* table) const
{
    const auto* made = FamilyCast<const CGen4CSALUInstruction>(x);
    if (made == nullptr || x->m_Type != GEN4_LIR_CS_ALU)
    {
        return nullptr;
    }
    const auto& alu = *made;
    if (alu.GetOpcode() == GEN4_CSIL_ADD_F)
    {
        // Saturation keeps a sum of such values within 0.0 and 1.0: 1.0 + 1.0 is clamped to 1.0,
        // and 0.0 + 0.0 stays 0.0.
        if (!alu.GetDestinationSaturate(0) || alu.m_RegSourceCount == 0)
        {
            return nullptr;
        }
        const CGen4LIRInstruction* common = nullptr;
        for (unsigned int s = 0; s < alu.m_RegSourceCount; ++s)
        {
            const unsigned int operand = alu.RegSource(s);
            for (unsigned int r = 0; r < alu.m_pSourceSize[operand]; ++r)
            {
                const CGen4LIRInstruction* k =
                    FindZeroOneCompare(table->GetRegDefInstMapping(alu.m_pSourceSlots[alu.m_pSourceFirstSlot[operand] + r]),
                                       table);
                // Each register of each source has to lead to the same instruction. With two
                // different ones the sum would be their logical or, which a single comparison
                // cannot express.
                if (k == nullptr || (common != nullptr && k != common))
                {
                    return nullptr;
                }
                common = k;
            }
        }
        return common;
    }
    if (alu.GetOpcode() == GEN4_CSIL_SEL_F)
    {
        // An inverted selecting flag picks 0.0 where the comparison holds.
        if (alu.m_FlagSourceCount == 0 || alu.GetPredicateInverse() || IsImmediate(alu, 0) ||
            !IsUnpredicatedMoveImmediate(Definition(table, alu, 0), 0x3F800000u))
        {
            return nullptr;
        }
        // The value for a false flag may be an immediate or come from a move; in both cases its
        // bits must be zero, so -0.0 is refused.
        if (IsImmediate(alu, 1) ? alu.m_pImmediates[1] != 0
                                : !IsUnpredicatedMoveImmediate(Definition(table, alu, RegisterAt(alu, 1)), 0))
        {
            return nullptr;
        }
        // Index 0 is used directly, not through RegSource: the selecting flag comes ahead of the
        // register sources.
        return table->GetRegDefInstMapping(alu.m_pSourceSlots[alu.m_pSourceFirstSlot[0]]);
    }
    return nullptr;
}

// A discard on x != 0, where x is 1.0 exactly when comparison k holds, becomes a discard on k's
// own operands and condition. The number type of d does not matter for the test: 1.0 is
// 0x3F800000, nonzero as an integer too, and 0.0 has all bits zero.
RETVAL CGen4LIRBasicBlock::PeepCmpDiscardFusion(const CGen4CSComparisonInstruction& d, CGen4SSAMappingTable* table,
                                                CGen4LIRInstruction*& replacement) const
{
    replacement = nullptr;
    if (d.GetComparison() != SHADER_COMPARISON_NE || !IsImmediate(d, 1) || d.m_pImmediates[1] != 0 ||
        IsImmediate(d, 0))
    {
        return RETVAL_SUCCESS;
    }
    const CGen4LIRInstruction* x = FindSourceDefInst(&d, 0, table);
    const CGen4LIRInstruction* found = FindZeroOneCompare(x, table);
    const auto* compared = FamilyCast<const CGen4CSComparisonInstruction>(found);
    if (compared == nullptr || found->m_Type != GEN4_LIR_CS_COMPARISON)
    {
        return RETVAL_SUCCESS;
    }
    const auto& k = *compared;
    // A predicated comparison leaves its flag as it was where the predicate fails.
    if (k.IsPredicateInstruction() || k.m_FlagSourceCount != 0)
    {
        return RETVAL_SUCCESS;
    }
    GEN4_CSIL_OPCODE opcode = d.GetOpcode();
    // The type has to follow k, whose operands are now compared: a float discard fed by an
    // unsigned comparison becomes an unsigned discard. Keeping d's type would read the same bits
    // as another kind of number.
    opcode = k.GetOpcode() == GEN4_CSIL_CMP_F   ? GEN4_CSIL_DISCARD_CMP_F
             : k.GetOpcode() == GEN4_CSIL_CMP_D  ? GEN4_CSIL_DISCARD_CMP_D
             : k.GetOpcode() == GEN4_CSIL_CMP_UD ? GEN4_CSIL_DISCARD_CMP_UD
                                                 : opcode;
    CGen4CSComparisonInstruction* n = nullptr;
    const RETVAL made = CGen4CSComparisonInstruction::Create(m_Platform, d, opcode, PairSize(k), n);
    if (Failed(made) || n == nullptr)
    {
        return made;
    }
    // The new instruction is modelled on d, whose condition is "not equal", so k's condition has
    // to replace it.
    n->SetComparison(k.GetComparison());
    bool negate[2] = {};
    bool absolute[2] = {};
    for (unsigned int p = 0; p < 2; ++p)
    {
        negate[p] = !IsImmediate(k, p) && k.GetSourceNegate(RegisterAt(k, p));
        absolute[p] = !IsImmediate(k, p) && k.GetSourceAbsolute(RegisterAt(k, p));
    }
    // The operands keep their sides, so no immediate changes its sign and the modifiers are taken
    // from k as they are.
    const bool flip[2] = {false, false};
    RETVAL filled = RETVAL_SUCCESS;
    if (!FillComparisonOperands(k, *n, flip, negate, absolute, filled))
    {
        CGen4CSComparisonInstruction::Delete(n);
        return filled;
    }
    // The pixel-mask operand.
    if (d.m_RegSourceCount != 0 && n->m_RegSourceCount != 0)
    {
        // The operand is the last register source on both sides. It is located after the operands
        // are filled in, because converting one to an immediate changes the numbering of the
        // registers.
        const unsigned int from = d.RegSource(d.m_RegSourceCount - 1), to = n->RegSource(n->m_RegSourceCount - 1);
        for (unsigned int r = 0; r < d.m_pSourceSize[from] && r < n->m_pSourceSize[to]; ++r)
        {
            n->m_pSourceSlots[n->m_pSourceFirstSlot[to] + r] = d.m_pSourceSlots[d.m_pSourceFirstSlot[from] + r];
        }
    }
    replacement = n;
    return made;
}

// Edits the load l in place, so that it reads the register that was added to and the constant
// moves into its immediate offset; replacement stays null. One add is folded per call.
RETVAL CGen4LIRBasicBlock::PeepIndirectConstantBufferLoad(CGen4CommonDataMovementInstruction& l,
                                                          CGen4SSAMappingTable* table,
                                                          CGen4LIRInstruction*& replacement) const
{
    replacement = nullptr;
    // A required header takes register source 0 and moves the offset to source 1.
    const unsigned int offset = l.IsHeaderRequired() ? 1 : 0;
    if (l.m_TwoOffsets != 0 || offset >= l.m_RegSourceCount || l.m_ImmediateCount == 0)
    {
        return RETVAL_SUCCESS;
    }
    const CGen4LIRInstruction* s = FindSourceDefInst(&l, offset, table);
    // The add must have its register at position 0 and its constant at position 1; the reverse
    // order is not matched. A predicated add is refused, as its result is not the sum everywhere.
    if (s == nullptr || s->IsPredicateInstruction() || !IsImmediate(*s, 1) || IsImmediate(*s, 0))
    {
        return RETVAL_SUCCESS;
    }
    const auto* serialAdd = FamilyCast<const CGen4CSALUInstruction>(s);
    const auto* parallelAdd = FamilyCast<const CGen4CPALUInstruction>(s);
    const bool serial = serialAdd != nullptr && serialAdd->GetOpcode() == GEN4_CSIL_ADD_D;
    const bool parallel = parallelAdd != nullptr && parallelAdd->GetOpcode() == GEN4_CPIL_IADD;
    // A modified addend is not the register the load would read.
    if ((!serial && !parallel) || s->GetSourceNegate(0) || s->GetSourceAbsolute(0) ||
        SourceSize(*s, 0) > SourceSize(l, offset))
    {
        return RETVAL_SUCCESS;
    }
    // The immediate offset counts owords; the offset register counts bytes before render core 8, so
    // only a step of whole owords moves into the immediate there.
    uint32_t step = s->m_pImmediates[1];
    if (m_Platform.RenderCore < GFXCORE_GEN6)
    {
        // The division is signed so that negative steps work: 32 bytes give 2, -32 give -2, and 20
        // is refused. Dividing 0xFFFFFFE0 as unsigned would give 0x0FFFFFFE instead.
        const int32_t bytes = static_cast<int32_t>(step);
        if (bytes % 16 != 0)
        {
            return RETVAL_SUCCESS;
        }
        step = static_cast<uint32_t>(bytes / 16);
    }
    RETVAL result = l.RemoveSSAMappings(table);
    if (Failed(result))
    {
        return result;
    }
    const unsigned int target = l.RegSource(offset), source = s->RegSource(0);
    for (unsigned int r = 0; r < s->m_pSourceSize[source]; ++r)
    {
        l.m_pSourceSlots[l.m_pSourceFirstSlot[target] + r] = s->m_pSourceSlots[s->m_pSourceFirstSlot[source] + r];
    }
    l.m_pSwizzle[target] = s->m_pSwizzle[source];
    // A replicated addend is described by its flags, component and size together, so the load
    // takes over all of them; otherwise it keeps its own size.
    if (s->m_pReplicateScalar[0] != 0 || s->m_pReplicateVector[0] != 0)
    {
        l.m_pReplicateScalar[offset] = s->m_pReplicateScalar[0];
        l.m_pReplicateVector[offset] = s->m_pReplicateVector[0];
        l.m_pReplicatedComponent[offset] = s->m_pReplicatedComponent[0];
        l.m_pSourceSize[target] = s->m_pSourceSize[source];
    }
    // The step adds to an offset already there: 3 and 2 give 5. A negative step works through
    // unsigned wraparound: 3 + 0xFFFFFFFE is 1.
    l.m_pImmediates[0] += step;
    l.m_ImmediateSources.SetGrowing(0);
    return l.RestoreSSAMappings(table);
}

} // namespace GHAL3D

// Pattern replacement: exp2(log2(x) * y) becomes pow(x, y); a comparison t != 0 of a mask value
// t = f ? 0xFFFFFFFF : 0 gives way to f itself; a generation 6 IF on such a t takes the comparison
// that made f; (f ? 0xFFFFFFFF : 0) AND k becomes a select f ? k : 0.
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4KernelFunction.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"

namespace GHAL3D
{

namespace
{

// Byte and bit of the workaround that CGen4LIRBasicBlock::PatternMatchReplace tests; when it is
// set, neither power rewrite runs.
constexpr uint32_t kPowerWorkaroundByte = 23;
constexpr uint32_t kPowerWorkaroundBit = 6;
// A swizzle holds two bits per channel, channel 0 in the lowest pair. 0xE4 is 11 10 01 00 in
// binary, so channel 3 reads 3, 2 reads 2, 1 reads 1 and 0 reads 0.
constexpr uint32_t kIdentitySwizzle = 0xE4;

// Answers false for a source past the immediate count or past the end of the bit set, so callers
// may ask about a source that the instruction does not have.
bool IsImmediate(const CGen4LIRInstruction& i, unsigned int p)
{
    return p < i.m_ImmediateCount && i.m_ImmediateSources.GetSize() > p && i.m_ImmediateSources.Test(p);
}

// Only the first register of the source stands for it in the table lookups. A source without
// registers gives 0xFFFFFFFF. The caller must have checked `reg` against m_RegSourceCount.
uint32_t FirstRegister(const CGen4LIRInstruction& i, unsigned int reg)
{
    const unsigned int operand = i.RegSource(reg);
    return i.m_pSourceSize[operand] != 0 ? i.m_pSourceSlots[i.m_pSourceFirstSlot[operand]] : 0xFFFFFFFFu;
}

const CGen4LIRInstruction* DefinitionOf(const CGen4SSAMappingTable* table, const CGen4LIRInstruction& i,
                                        unsigned int reg)
{
    // A source index at or past the count gives null instead of a lookup, so the matchers can ask
    // for a second source without testing the count first.
    return reg < i.m_RegSourceCount ? table->GetRegDefInstMapping(FirstRegister(i, reg)) : nullptr;
}

// The producer of register source `reg` through copies.
const CGen4LIRInstruction* ThroughCopies(const CGen4SSAMappingTable* table, const CGen4LIRInstruction& i,
                                         unsigned int reg)
{
    const CGen4LIRInstruction* x = DefinitionOf(table, i, reg);
    // The bound ends the walk even if copies lead back to each other. After 1024 steps the
    // instruction reached so far is returned, so callers still test what kind of instruction they
    // got.
    for (unsigned int guard = 0; x != nullptr && x->IsCopyInstruction() && guard < 1024; ++guard)
    {
        x = DefinitionOf(table, *x, 0);
    }
    return x;
}

// The value is compared bit for bit: asking for 0 does not accept the float -0.0, whose bits are
// 0x80000000.
bool IsMoveImmediate(const CGen4LIRInstruction* i, uint32_t value)
{
    return i != nullptr && i->IsMoveImmediateInstruction() && i->m_ImmediateCount != 0 && i->m_pImmediates[0] == value;
}

// X of the mask idiom: a move of 0xFFFFFFFF under a flag f (not inverted: t would then mean "not f")
// over Y, an unpredicated move of 0. The flag register, or 0 when the source is no such value.
uint32_t MaskFlag(const CGen4SSAMappingTable* table, const CGen4LIRInstruction* x,
                  const CGen4LIRInstruction** carriedZero = nullptr)
{
    // Without an added source there is no record of what the channels hold where f fails, so the
    // value could not be proven to be 0 there.
    if (!IsMoveImmediate(x, 0xFFFFFFFFu) || !x->IsPredicateInstruction() || x->GetPredicateInverse() ||
        x->m_FlagSourceCount == 0 || x->m_AddedSourceCount == 0)
    {
        return 0;
    }
    // Added sources, the carried old values, stand at the end of the register sources. With 1
    // register source of which 1 is added, the first carried one is source 0; with 3 and 1 it is
    // source 2.
    const unsigned int carried = x->m_RegSourceCount - x->m_AddedSourceCount;
    const CGen4LIRInstruction* y = DefinitionOf(table, *x, carried);
    if (!IsMoveImmediate(y, 0) || y->IsPredicateInstruction())
    {
        return 0;
    }
    // What goes out is x, the predicated move, not the move of 0. The parallel comparison needs x
    // for the swizzle of its predicate.
    if (carriedZero != nullptr)
    {
        *carriedZero = x;
    }
    // Flag sources come before the register sources in the operand arrays, so operand 0 is the
    // predicate's flag.
    return x->m_pSourceSlots[x->m_pSourceFirstSlot[0]];
}

// The swizzle that reads through `inner` and then through `outer`.
uint32_t ComposedSwizzle(uint32_t outer, uint32_t inner)
{
    uint32_t swizzle = 0;
    // Channel ch first looks up `inner`, and the channel found there is looked up in `outer`. With
    // outer 0xE1 (channels 0 and 1 exchanged) and inner 0x55 (all read channel 1), each channel
    // finds 1 and then outer's entry 0, which gives 0x00.
    for (unsigned int ch = 0; ch < 4; ++ch)
    {
        swizzle |= ((outer >> (2 * ((inner >> (2 * ch)) & 3u))) & 3u) << (2 * ch);
    }
    return swizzle;
}

// Every flag source naming the comparison's flag reads `flag` with the comparison's source-0 swizzle;
// with the mask move `x` (channel-parallel), channel ch of a use reads the flag channel that x's
// predicate read for the channel of t that the comparison read for the use's channel.
RETVAL ComparisonReplace(const CGen4LIRInstruction& c, uint32_t flag, CGen4SSAMappingTable* table,
                         const CGen4LIRInstruction* x = nullptr)
{
    // A flag of 0 is MaskFlag's answer for "no match", so callers can pass its result straight in.
    // The comparison then keeps its uses.
    if (flag == 0 || c.m_FlagDestCount == 0)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t mine = c.m_pDestSlots[c.m_pDestFirstSlot[0]];
    const uint32_t swizzle = c.m_RegSourceCount != 0 ? c.m_pSwizzle[c.RegSource(0)] : 0xE4;
    RETVAL result = RETVAL_SUCCESS;
    // The walk goes from the last use down because the body takes entries out of this same use
    // list through RemoveRegUseInstMapping.
    for (unsigned int k = table->GetRegUseInstMappingSize(mine); k-- > 0;)
    {
        CGen4LIRInstruction* use = table->GetRegUseInstMapping(mine, k);
        if (use == nullptr)
        {
            continue;
        }
        for (unsigned int f = use->m_FlagSourceCount; f-- > 0;)
        {
            uint32_t& slot = use->m_pSourceSlots[use->m_pSourceFirstSlot[f]];
            if (slot != mine)
            {
                continue;
            }
            // Read from the inside out: the use's swizzle picks a channel of the comparison's
            // flag, the comparison's swizzle turns it into a channel of t, and the swizzle on x's
            // predicate turns that into a channel of f. Without x the comparison's source-0
            // swizzle replaces the use's own.
            slot = flag;
            use->m_pSwizzle[f] =
                x != nullptr ? ComposedSwizzle(x->m_pSwizzle[0], ComposedSwizzle(swizzle, use->m_pSwizzle[f])) : swizzle;
            // The use moves from the old flag's list to the new one, so that later lookups by
            // register match the slot just rewritten. The comparison itself stays in the block;
            // only its readers change.
            result = table->AddRegUseInstMapping(flag, use);
            if (Succeeded(result))
            {
                result = table->RemoveRegUseInstMapping(mine, use);
            }
            break;
        }
    }
    return result;
}

// The mask value is all ones or 0, so "not equal to 0" is true exactly where f is true. A
// predicated comparison is refused because its flag would also depend on that predicate.
bool IsNotEqualZero(const CGen4LIRInstruction& c, SHADER_COMPARISON comparison)
{
    return comparison == SHADER_COMPARISON_NE && IsImmediate(c, 1) && c.m_pImmediates[1] == 0 && !IsImmediate(c, 0) &&
           !c.IsPredicateInstruction();
}

// An unpredicated, unsaturated result that reads no flag and writes its destination whole or in
// part over a carried old value.
bool PlainResult(const CGen4LIRInstruction& i)
{
    // Saturation matters because it changes a value in the middle of the chain. log2(0.25) is -2
    // and would be clamped to 0 before the multiplication, which a single power cannot reproduce.
    return !i.IsPredicateInstruction() && i.m_PredicateSourceCount == 0 && i.m_FlagSourceCount == 0 &&
           i.m_RegDestCount != 0 && !i.GetDestinationSaturate(0);
}

// The swizzle reads channel c for every channel c of the mask.
bool IdentityOn(uint32_t swizzle, uint32_t mask)
{
    // Channels outside the mask may read anything. Swizzle 0x04 passes for mask 0x3, since channel
    // 0 reads 0 and channel 1 reads 1, but fails for 0xF, where channel 2 reads 0.
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((mask & (1u << c)) != 0 && ((swizzle >> (2 * c)) & 3u) != c)
        {
            return false;
        }
    }
    return true;
}

// The producer of the channels a reader reads through source 0 with `swizzle` for the channels of
// `mask`: through copies, and through partial writes that leave those channels alone.
const CGen4LIRInstruction* ChannelWalk(const CGen4SSAMappingTable* table, const CGen4LIRInstruction& reader,
                                       uint32_t swizzle, uint32_t mask)
{
    // Collects the channels of the register that are really needed. Swizzle 0x55 with mask 0xF
    // needs only channel 1, so `read` is 0x2.
    uint32_t read = 0;
    for (unsigned int ch = 0; ch < 4; ++ch)
    {
        read |= (mask & (1u << ch)) != 0 ? 1u << ((swizzle >> (2 * ch)) & 3u) : 0u;
    }
    const CGen4LIRInstruction* x = DefinitionOf(table, reader, 0);
    for (unsigned int guard = 0; x != nullptr && guard < 1024; ++guard)
    {
        if (x->IsCopyInstruction())
        {
            x = DefinitionOf(table, *x, 0);
            continue;
        }
        // One instruction must supply all needed channels. For read 0x1, a write of 0x2 that
        // carries 0xD is passed over and the walk goes on to the old value. For read 0x3 the same
        // instruction supplies channel 1 and its old value channel 0, so there is no single
        // producer and the answer is null.
        const uint32_t written = x->m_RegDestCount != 0 ? x->CombinedMask(x->RegDest(0)) : 0;
        if ((written & read) == read)
        {
            return x;
        }
        if (x->m_AddedSourceCount == 0 || (x->AddedRegReadMask(0) & read) != read)
        {
            return nullptr;
        }
        x = DefinitionOf(table, *x, x->m_RegSourceCount - x->m_AddedSourceCount);
    }
    // Unlike ThroughCopies, a walk that reaches its bound gives null and not the last instruction
    // seen.
    return nullptr;
}

// Register source `s` of `from` into register source `t` of `to`: registers and replicate flags;
// false when the register counts differ.
bool CopyPowerSource(const CGen4LIRInstruction& from, unsigned int s, CGen4LIRInstruction& to, unsigned int t)
{
    // Slots are found through the operand index, while the replicate arrays go by register source
    // number. Swizzle, negate and absolute are not carried over; MakePower sets those itself where
    // the generation allows it.
    const unsigned int a = from.RegSource(s), b = to.RegSource(t);
    if (from.m_pSourceSize[a] != to.m_pSourceSize[b])
    {
        return false;
    }
    for (unsigned int r = 0; r < to.m_pSourceSize[b]; ++r)
    {
        to.m_pSourceSlots[to.m_pSourceFirstSlot[b] + r] = from.m_pSourceSlots[from.m_pSourceFirstSlot[a] + r];
    }
    to.m_pReplicateScalar[t] = from.m_pReplicateScalar[s];
    to.m_pReplicateVector[t] = from.m_pReplicateVector[s];
    to.m_pReplicatedComponent[t] = from.m_pReplicatedComponent[s];
    return true;
}

// pow(x, y) for E = exp2(M), M = L * y, L = log2(x): N writes E's destination and channels under
// E's predicate and carries E's old value; on generation 6 a modified or swizzled y first goes through a float move V
// into fresh registers (before it). `create(power, out)` makes N (true) or V (false).
template <typename Create>
RETVAL MakePower(bool gen6, const CGen4LIRInstruction& e, const CGen4LIRInstruction& l, const CGen4LIRInstruction& m,
                 CGen4ShaderSymbolTable* symbols, Create create, CGen4LIRInstruction*& replacement,
                 CGen4LIRInstruction*& before)
{
    // On generation 6 the power takes x without modifiers: a modified logarithm is not matched.
    if (gen6 && (l.GetSourceNegate(0) || l.GetSourceAbsolute(0)))
    {
        return RETVAL_SUCCESS;
    }
    // V exists to take up the modifiers and swizzle of y, since on generation 6 nothing below puts
    // them on N. For pow(x, -y) V moves -y into fresh registers and N reads those plainly.
    const bool move = gen6 && (m.GetSourceAbsolute(1) || m.GetSourceNegate(1) ||
                               (m.m_RegSourceCount >= 2 && m.m_pSwizzle[m.RegSource(1)] != kIdentitySwizzle));
    CGen4LIRInstruction* n = nullptr;
    RETVAL result = create(true, n);
    if (Failed(result) || n == nullptr)
    {
        return result;
    }
    // The predicate: E's flag registers and swizzles (the same flag source count, made alike).
    const auto predicate = [&](CGen4LIRInstruction& to) {
        // Only registers and swizzles are copied here. Whether the predicate is inverted is set by
        // the caller's `create`. Differing flag counts make the result false, and the rewrite is
        // then dropped.
        for (unsigned int k = 0; k < to.m_FlagSourceCount && k < e.m_FlagSourceCount; ++k)
        {
            to.m_pSourceSlots[to.m_pSourceFirstSlot[k]] = e.m_pSourceSlots[e.m_pSourceFirstSlot[k]];
            to.m_pSwizzle[k] = e.m_pSwizzle[k];
        }
        return to.m_FlagSourceCount == e.m_FlagSourceCount;
    };
    // The count checks come first in the chain, so sources 0 and 1 and the destination exist by
    // the time they are used.
    bool fits = n->m_RegSourceCount >= 2 && n->m_RegDestCount != 0 && predicate(*n) && CopyPowerSource(l, 0, *n, 0);
    CGen4LIRInstruction* v = nullptr;
    if (fits && move)
    {
        result = create(false, v);
        if (Failed(result) || v == nullptr)
        {
            // Neither instruction has been handed out yet, so a failure here must delete N before
            // leaving.
            CGen4LIRInstruction::Delete(n);
            return result;
        }
        // V runs under the same predicate as N. The channels it leaves unwritten in the fresh
        // registers are those N does not compute either.
        fits = v->m_RegSourceCount != 0 && v->m_RegDestCount != 0 && predicate(*v) && CopyPowerSource(m, 1, *v, 0);
        v->SetSourceNegate(0, m.GetSourceNegate(1));
        v->SetSourceAbsolute(0, m.GetSourceAbsolute(1));
        v->m_pSwizzle[v->RegSource(0)] = m.m_pSwizzle[m.RegSource(1)];
        // Fresh registers for the moved exponent, as many as M's result has, read by the power.
        const unsigned int vDest = v->RegDest(0), exponent = n->RegSource(1);
        const unsigned int count = m.m_pDestSize[m.RegDest(0)];
        fits = fits && count == v->m_pDestSize[vDest] && count == n->m_pSourceSize[exponent];
        for (unsigned int r = 0; fits && r < count; ++r)
        {
            // New numbers lie above the fixed registers. With 10 fixed registers, a counter of 5
            // and a count of 2, V writes 15 and 16, N reads the same two, and the counter ends at
            // 7. The callers have already refused a null symbol table.
            const uint32_t fresh = symbols->m_FixedRegisterCount + symbols->m_ValueCounter++;
            v->m_pDestSlots[v->m_pDestFirstSlot[vDest] + r] = fresh;
            n->m_pSourceSlots[n->m_pSourceFirstSlot[exponent] + r] = fresh;
        }
    }
    else if (fits)
    {
        // Here y is read directly. On generation 6 this branch is reached only when y has no
        // modifier and the identity swizzle, so the registers are enough; before it, the power
        // takes over modifiers and swizzle itself.
        fits = CopyPowerSource(m, 1, *n, 1);
        if (!gen6)
        {
            n->SetSourceNegate(1, m.GetSourceNegate(1));
            n->SetSourceAbsolute(1, m.GetSourceAbsolute(1));
            n->m_pSwizzle[n->RegSource(1)] = m.m_pSwizzle[m.RegSource(1)];
        }
    }
    // On generation 6 these stay at N's own settings: a modified x was turned away at the top, and
    // the parallel matcher checks the logarithm's swizzle before it calls.
    if (fits && !gen6)
    {
        n->SetSourceNegate(0, l.GetSourceNegate(0));
        n->SetSourceAbsolute(0, l.GetSourceAbsolute(0));
        n->m_pSwizzle[n->RegSource(0)] = l.m_pSwizzle[l.RegSource(0)];
    }
    const unsigned int eDest = e.RegDest(0);
    fits = fits && n->m_pDestSize[n->RegDest(0)] == e.m_pDestSize[eDest];
    if (fits && e.m_AddedSourceCount != 0)
    {
        // E's old value of a partly written destination.
        const uint32_t mask = e.CombinedMask(eDest);
        // The mask is put in before the added sources are made, and N must then have as many of
        // them as E. The low four bits are the channels; the bits above them stay N's own.
        n->m_pWriteMask[n->RegDest(0)] = (n->m_pWriteMask[n->RegDest(0)] & ~0xFu) | mask;
        n->AddUnwrittenDestinationsAsSources();
        fits = n->m_AddedSourceCount == e.m_AddedSourceCount;
        for (unsigned int k = 0; fits && k < e.m_AddedSourceCount; ++k)
        {
            fits = CopyPowerSource(e, e.m_RegSourceCount - e.m_AddedSourceCount + k, *n,
                                   n->m_RegSourceCount - n->m_AddedSourceCount + k);
            // The channel masks of added sources follow those of the destinations and the
            // predicate sources in m_pWriteMask. If E writes 0x3 and carries 0xC, N's entry gets
            // 0xC in its low bits.
            uint32_t& unwritten = n->m_pWriteMask[n->DestCount() + n->m_PredicateSourceCount + k];
            unwritten = (unwritten & ~0xFu) | (e.AddedRegReadMask(k) & 0xFu);
        }
    }
    // A shape that does not fit is no error: both instructions are dropped, `replacement` stays
    // null and E remains as it was.
    if (!fits)
    {
        CGen4LIRInstruction::Delete(n);
        CGen4LIRInstruction::Delete(v);
        return RETVAL_SUCCESS;
    }
    const unsigned int nDest = n->RegDest(0);
    // N defines the very registers E defined, so the readers of E need no change. This is also why
    // E's mappings have to be removed before N's are entered.
    for (unsigned int r = 0; r < n->m_pDestSize[nDest]; ++r)
    {
        n->m_pDestSlots[n->m_pDestFirstSlot[nDest] + r] = e.m_pDestSlots[e.m_pDestFirstSlot[eDest] + r];
    }
    if (n->SupportsWriteMasks())
    {
        n->m_pWriteMask[nDest] = (n->m_pWriteMask[nDest] & ~0xFu) | e.CombinedMask(eDest);
    }
    // Bit 0 of the flags comes from E and the rest from N as it was created; V then gets the same
    // flags as N.
    n->m_Flags.Value = static_cast<uint8_t>((n->m_Flags.Value & ~1u) | (e.m_Flags.Value & 1u));
    if (v != nullptr)
    {
        v->m_Flags = n->m_Flags;
    }
    // The outputs are set only after the last check has passed, so a non-null `replacement` is a
    // finished instruction.
    replacement = n;
    before = v;
    return result;
}

} // namespace

// The table is shared by all blocks, so a producer found through it need not stand in the same
// block as the instruction being rewritten.
RETVAL CGen4LIRControlFlowGraph::PatternMatchReplace(CGen4LIRInstructionList* list, CGen4SSAMappingTable* table,
                                                     CGen4ShaderSymbolTable* symbols)
{
    return WalkReverseForwardTraversal(
        *this, [&](CGen4LIRBasicBlock& block) { return block.PatternMatchReplace(list, table, symbols); });
}

RETVAL CGen4LIRBasicBlock::PatternMatchReplace(CGen4LIRInstructionList* list, CGen4SSAMappingTable* table,
                                               CGen4ShaderSymbolTable* symbols)
{
    // Without the list or the table nothing can be rewritten.
    if (list == nullptr || table == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    // The workaround stops the parallel and the serial power rewrite only; comparisons, IFs and
    // selects are still matched. A null symbol table likewise affects only the power matchers,
    // which then decline.
    const bool powerOff =
        IsWorkaroundSet(static_cast<const GhalInterface*>(m_pGlobalData), kPowerWorkaroundByte, kPowerWorkaroundBit);
    RETVAL result = RETVAL_SUCCESS;
    for (CIterator it = m_Instructions.Begin(); it != m_Instructions.End(); ++it)
    {
        CGen4LIRInstruction* i = *it;
        CGen4LIRInstruction* replacement = nullptr;
        CGen4LIRInstruction* before = nullptr;
        if (i == nullptr)
        {
            continue;
        }
        bool ran = true;
        const auto* branch = dynamic_cast<const CGen6CommonFlowControlInstruction*>(i);
        // The casts give typed access to opcode and comparison, and the tests on m_Type below
        // settle the exact kind. The serial ALU appears in two branches, one for the exponential
        // and one for the AND.
        const auto* parallelComparison = FamilyCast<const CGen4CPComparisonInstruction>(i);
        const auto* serialComparison = FamilyCast<const CGen4CSComparisonInstruction>(i);
        const auto* alu = FamilyCast<const CGen4CSALUInstruction>(i);
        const auto* parallelAlu = FamilyCast<const CGen4CPALUInstruction>(i);
        if (branch != nullptr && i->m_Type == GEN6_LIR_FLOW_CONTROL && !branch->IsChannelParallel())
        {
            result = Gen6CSComparisonMatchReplace(*branch, table, replacement);
        }
        else if (parallelAlu != nullptr && i->m_Type == GEN4_LIR_CP_ALU && parallelAlu->GetOpcode() == GEN4_CPIL_FEXP &&
                 !powerOff)
        {
            result = CPPowerMatchReplace(*parallelAlu, table, symbols, replacement, before);
        }
        else if (parallelComparison != nullptr && i->m_Type == GEN4_LIR_CP_COMPARISON)
        {
            result = Gen4CPComparisonMatchReplace(*parallelComparison, table);
        }
        else if (serialComparison != nullptr && i->m_Type == GEN4_LIR_CS_COMPARISON)
        {
            result = Gen4CSComparisonMatchReplace(*serialComparison, table);
        }
        else if (alu != nullptr && i->m_Type == GEN4_LIR_CS_ALU && alu->GetOpcode() == GEN4_CSIL_FEXP && !powerOff)
        {
            result = CSPowerMatchReplace(*alu, table, symbols, replacement, before);
        }
        else if (alu != nullptr && i->m_Type == GEN4_LIR_CS_ALU && alu->GetOpcode() == GEN4_CSIL_AND_UD)
        {
            result = CSSelectMatchReplace(*alu, table, replacement);
        }
        else
        {
            ran = false;
        }
        if (!ran)
        {
            continue;
        }
        // At this point the block and the instruction list do not know the new instructions, so
        // they are deleted here.
        if (Failed(result))
        {
            CGen4LIRInstruction::Delete(replacement);
            CGen4LIRInstruction::Delete(before);
            return result;
        }
        // Both comparison rewrites end here: they edit the readers of the flag in place and never
        // make an instruction. A matcher that declined also leaves null.
        if (replacement == nullptr)
        {
            continue;
        }
        if (before != nullptr)
        {
            result = list->AddInstruction(before);
            if (Failed(result))
            {
                // Adding `before` failed while the replacement is still outside the list, so it
                // has to be deleted here.
                CGen4LIRInstruction::Delete(replacement);
                return result;
            }
        }
        result = list->AddInstruction(replacement);
        if (Failed(result))
        {
            return result;
        }
        // The old instruction must leave the table first. The replacement defines the same
        // registers, and removing the old mappings afterwards could take the new definition with
        // them.
        result = i->RemoveSSAMappings(table);
        if (Failed(result))
        {
            return result;
        }
        // The old instruction is marked dead and loses its place in the block, but it is not
        // deleted here. The logarithm, the product and the mask move stay too, as they may have
        // other readers.
        i->m_Dead = 1;
        *it = replacement;
        if (before != nullptr)
        {
            // `before` goes directly in front of the replacement, and stepping back once from `it`
            // finds it. Its mappings are entered first because the replacement reads the registers
            // it defines.
            if (!m_Instructions.Add(it, before))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            CIterator at = it;
            --at;
            result = RestoreSSAMappingsAt(before, at, table);
        }
        if (Succeeded(result))
        {
            result = RestoreSSAMappingsAt(replacement, it, table);
        }
        if (Failed(result))
        {
            return result;
        }
    }
    return result;
}

RETVAL CGen4LIRBasicBlock::Gen4CSComparisonMatchReplace(const CGen4CSComparisonInstruction& c,
                                                        CGen4SSAMappingTable* table) const
{
    const GEN4_CSIL_OPCODE opcode = c.GetOpcode();
    // The float comparison belongs here as well: 0xFFFFFFFF read as a float is a NaN, and under
    // IEEE 754 a NaN is unequal to 0, so the result still equals f.
    if ((opcode != GEN4_CSIL_CMP_F && opcode != GEN4_CSIL_CMP_D && opcode != GEN4_CSIL_CMP_UD) ||
        !IsNotEqualZero(c, c.GetComparison()) || c.GetSourceNegate(0) || c.GetSourceAbsolute(0))
    {
        return RETVAL_SUCCESS;
    }
    return ComparisonReplace(c, MaskFlag(table, ThroughCopies(table, c, 0)), table);
}

RETVAL CGen4LIRBasicBlock::Gen4CPComparisonMatchReplace(const CGen4CPComparisonInstruction& c,
                                                        CGen4SSAMappingTable* table) const
{
    const GEN4_CPIL_OPCODE opcode = c.GetOpcode();
    if ((opcode != GEN4_CPIL_FCMP && opcode != GEN4_CPIL_ICMP && opcode != GEN4_CPIL_UCMP) ||
        !IsNotEqualZero(c, c.GetComparison()) || c.m_RegSourceCount == 0 || c.GetSourceNegate(0) ||
        c.GetSourceAbsolute(0))
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t swizzle = c.m_pSwizzle[c.RegSource(0)];
    const uint32_t s0 = swizzle & 3u;
    // Accepted are the identity and swizzles that read one channel four times, such as 0x55. A
    // mixed one such as 0xE1 is left alone.
    const bool replicates = ((swizzle >> 2) & 3u) == s0 && ((swizzle >> 4) & 3u) == s0 && ((swizzle >> 6) & 3u) == s0;
    if (!replicates && swizzle != 0xE4)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t mask = c.m_FlagDestCount != 0 ? c.CombinedMask(0) : 0xF;
    uint32_t read = 0;
    for (unsigned int ch = 0; ch < 4; ++ch)
    {
        read |= (mask & (1u << ch)) != 0 ? 1u << ((swizzle >> (2 * ch)) & 3u) : 0u;
    }
    // A parallel register can be written channel by channel, so the producer is sought for the
    // channels really read. The serial version needs only to look through copies.
    const CGen4LIRInstruction* x = ChannelWalk(table, c, swizzle, mask);
    const CGen4LIRInstruction* mover = nullptr;
    const uint32_t flag = MaskFlag(table, x, &mover);
    if (flag == 0)
    {
        return RETVAL_SUCCESS;
    }
    // MaskFlag has shown that y moves 0, but not into which channels. Each channel read must be
    // among those y wrote; otherwise t could hold something other than 0 where f fails. x is not
    // null here because `flag` was found through it.
    const CGen4LIRInstruction* y = DefinitionOf(table, *x, x->m_RegSourceCount - x->m_AddedSourceCount);
    if (y == nullptr || y->m_RegDestCount == 0 || (y->CombinedMask(y->RegDest(0)) & read) != read)
    {
        return RETVAL_SUCCESS;
    }
    return ComparisonReplace(c, flag, table, mover);
}

RETVAL CGen4LIRBasicBlock::Gen6CSComparisonMatchReplace(const CGen6CommonFlowControlInstruction& f,
                                                        CGen4SSAMappingTable* table,
                                                        CGen4LIRInstruction*& replacement) const
{
    replacement = nullptr;
    const GEN4_COMMONIL_OPCODE opcode = f.GetOpcode();
    if ((opcode != GEN4_COMMONIL_IF_F_CMP_IMM && opcode != GEN4_COMMONIL_IF_D_CMP_IMM &&
         opcode != GEN4_COMMONIL_IF_UD_CMP_IMM) ||
        f.GetComparison() != SHADER_COMPARISON_NE || f.m_ImmediateCount == 0 || f.m_pImmediates[0] != 0 ||
        f.m_RegSourceCount == 0 || f.GetSourceNegate(0) || f.GetSourceAbsolute(0))
    {
        return RETVAL_SUCCESS;
    }
    // An inverted predicate was refused by MaskFlag, so t != 0 holds exactly when f does, and the
    // comparison that made f can go into the IF without being turned round.
    const uint32_t flag = MaskFlag(table, ThroughCopies(table, f, 0));
    const CGen4LIRInstruction* found = flag != 0 ? table->GetRegDefInstMapping(flag) : nullptr;
    // A predicated comparison leaves the flag as it was where its predicate fails.
    const auto* comparison = FamilyCast<const CGen4CSComparisonInstruction>(found);
    if (comparison == nullptr || found->m_Type != GEN4_LIR_CS_COMPARISON || found->IsPredicateInstruction() ||
        found->m_FlagSourceCount != 0 || IsImmediate(*found, 0))
    {
        return RETVAL_SUCCESS;
    }
    const auto& c = *comparison;
    bool immediate = false;
    uint32_t value = 0;
    if (IsImmediate(c, 1))
    {
        immediate = true;
        value = c.m_pImmediates[1];
    }
    else
    {
        const CGen4LIRInstruction* m = DefinitionOf(table, c, 1);
        if (m != nullptr && m->IsMoveImmediateInstruction() && !m->IsPredicateInstruction() && m->m_ImmediateCount != 0)
        {
            immediate = true;
            value = m->m_pImmediates[0];
        }
    }
    GEN4_COMMONIL_OPCODE made = GEN4_COMMONIL_IF_F;
    // The type of the comparison must survive, as the order depends on it: 0xFFFFFFFF < 1 is true
    // for signed values (-1 < 1) and false for unsigned ones.
    switch (c.GetOpcode())
    {
    case GEN4_CSIL_CMP_F: made = immediate ? GEN4_COMMONIL_IF_F_CMP_IMM : GEN4_COMMONIL_IF_F_CMP_REG; break;
    case GEN4_CSIL_CMP_D: made = immediate ? GEN4_COMMONIL_IF_D_CMP_IMM : GEN4_COMMONIL_IF_D_CMP_REG; break;
    case GEN4_CSIL_CMP_UD: made = immediate ? GEN4_COMMONIL_IF_UD_CMP_IMM : GEN4_COMMONIL_IF_UD_CMP_REG; break;
    default: return RETVAL_SUCCESS;
    }
    // The new IF is sized by the wider of its register sources, and an immediate adds nothing. Any
    // source whose register count then differs from the one created makes the loop below drop the
    // rewrite.
    const unsigned int s0 = c.m_pSourceSize[c.RegSource(0)];
    const unsigned int s1 = IsImmediate(c, 1) || c.m_RegSourceCount < 2 ? 0 : c.m_pSourceSize[c.RegSource(1)];
    const unsigned int size = immediate ? s0 : (s0 > s1 ? s0 : s1);
    CGen6CommonFlowControlInstruction* n = nullptr;
    const RETVAL result = CGen6CommonFlowControlInstruction::CreateCS(m_Platform, made, c.m_ExecutionSize, size, n);
    if (Failed(result) || n == nullptr)
    {
        return result;
    }
    const unsigned int sources = immediate ? 1 : 2;
    for (unsigned int s = 0; s < sources && s < n->m_RegSourceCount; ++s)
    {
        const unsigned int from = c.RegSource(s), to = n->RegSource(s);
        if (c.m_pSourceSize[from] != n->m_pSourceSize[to])
        {
            CGen4LIRInstruction* drop = n;
            CGen4LIRInstruction::Delete(drop);
            return RETVAL_SUCCESS;
        }
        for (unsigned int r = 0; r < n->m_pSourceSize[to]; ++r)
        {
            n->m_pSourceSlots[n->m_pSourceFirstSlot[to] + r] = c.m_pSourceSlots[c.m_pSourceFirstSlot[from] + r];
        }
        n->m_pSwizzle[to] = c.m_pSwizzle[from];
        n->m_pReplicateScalar[s] = c.m_pReplicateScalar[s];
        n->m_pReplicateVector[s] = c.m_pReplicateVector[s];
        n->m_pReplicatedComponent[s] = c.m_pReplicatedComponent[s];
        n->SetSourceNegate(s, c.GetSourceNegate(s));
        n->SetSourceAbsolute(s, c.GetSourceAbsolute(s));
    }
    const uint32_t label = f.GetDestinationLabel(0);
    // With an immediate the compared value takes entry 0 and the label entry 1; with two registers
    // the label is entry 0. The label is the old IF's, so the jump goes to the same place.
    const unsigned int labelAt = immediate ? 1 : 0;
    if (immediate && n->m_ImmediateCount != 0)
    {
        n->m_pImmediates[0] = value;
    }
    if (labelAt < n->m_ImmediateCount)
    {
        n->m_pImmediates[labelAt] = label;
    }
    // Flags, scalar value and reduction state, like the execution size above, come from the
    // comparison whose work the IF now does. Only the label comes from the old IF.
    n->m_Flags = c.m_Flags;
    n->m_ScalarValue = c.m_ScalarValue;
    n->m_SimdReductionState = c.m_SimdReductionState;
    n->SetComparison(c.GetComparison());
    replacement = n;
    return result;
}

RETVAL CGen4LIRBasicBlock::CSSelectMatchReplace(const CGen4CSALUInstruction& a, CGen4SSAMappingTable* table,
                                                CGen4LIRInstruction*& replacement) const
{
    replacement = nullptr;
    // A predicated AND keeps its old value where the predicate fails; a select would not.
    if (a.IsPredicateInstruction() || a.m_FlagSourceCount != 0 || IsImmediate(a, 0) || a.m_RegDestCount == 0 ||
        a.GetSourceNegate(0) || a.GetSourceAbsolute(0))
    {
        return RETVAL_SUCCESS;
    }
    uint32_t k = 0;
    if (IsImmediate(a, 1))
    {
        k = a.m_pImmediates[1];
    }
    else
    {
        const CGen4LIRInstruction* m = DefinitionOf(table, a, 1);
        if (m == nullptr || !m->IsMoveImmediateInstruction() || m->IsPredicateInstruction() || m->m_ImmediateCount == 0 ||
            a.GetSourceNegate(1) || a.GetSourceAbsolute(1))
        {
            return RETVAL_SUCCESS;
        }
        // This is the raw value of the move, which is why a negated or absolute read of it was
        // turned away above.
        k = m->m_pImmediates[0];
    }
    // The mask must be source 0 and the constant source 1. With k = 0x3F800000, t AND k is 1.0
    // where f holds and 0.0 elsewhere, which is the select f ? k : 0.
    const auto* x = FamilyCast<const CGen4CSALUInstruction>(ThroughCopies(table, a, 0));
    if (x == nullptr || MaskFlag(table, x) == 0)
    {
        return RETVAL_SUCCESS;
    }
    return CSCreateSelectInstruction(a, *x, k, table, replacement);
}

// Builds the select only. The table parameter is unused because the block's loop removes the AND's
// mappings and enters the select's afterwards.
RETVAL CGen4LIRBasicBlock::CSCreateSelectInstruction(const CGen4CSALUInstruction& a, const CGen4CSALUInstruction& x,
                                                     uint32_t k, CGen4SSAMappingTable*,
                                                     CGen4LIRInstruction*& replacement) const
{
    const unsigned int dest = a.RegDest(0);
    CGen4CSALUInstruction* n = nullptr;
    const RETVAL result =
        CGen4CSALUInstruction::Create(m_Platform, GEN4_CSIL_SEL_UD, a.m_ExecutionSize, a.m_pDestSize[dest], false, n);
    if (Failed(result) || n == nullptr)
    {
        return result;
    }
    // The 0 is not made anew: the select reads the registers that the mask move carried as its old
    // value, which MaskFlag traced to an unpredicated move of 0.
    const unsigned int carried = x.RegSource(x.m_RegSourceCount - x.m_AddedSourceCount);
    const unsigned int zero = n->RegSource(0);
    bool fits = n->m_RegSourceCount >= 2 && n->m_FlagSourceCount != 0 && n->m_pSourceSize[zero] == x.m_pSourceSize[carried];
    for (unsigned int r = 0; fits && r < n->m_pSourceSize[zero]; ++r)
    {
        n->m_pSourceSlots[n->m_pSourceFirstSlot[zero] + r] = x.m_pSourceSlots[x.m_pSourceFirstSlot[carried] + r];
    }
    // k must end up as an immediate in source 1. If the conversion fails or does not take effect,
    // the select is dropped and the AND stays.
    fits = fits && Succeeded(n->ConvertRegSourceToImmediate(1, k, 0)) && IsImmediate(*n, 1);
    if (!fits)
    {
        CGen4LIRInstruction* drop = n;
        CGen4LIRInstruction::Delete(drop);
        return RETVAL_SUCCESS;
    }
    const unsigned int nDest = n->RegDest(0);
    for (unsigned int r = 0; r < n->m_pDestSize[nDest]; ++r)
    {
        n->m_pDestSlots[n->m_pDestFirstSlot[nDest] + r] = a.m_pDestSlots[a.m_pDestFirstSlot[dest] + r];
    }
    n->SetDestinationSaturate(0, a.GetDestinationSaturate(0));
    n->m_pSourceSlots[n->m_pSourceFirstSlot[0]] = x.m_pSourceSlots[x.m_pSourceFirstSlot[0]];
    // Inverted: the 0 where f does not hold, k where it does.
    n->SetPredicateInverse(true);
    n->m_Flags = a.m_Flags;
    replacement = n;
    return result;
}

// For x = 8 and y = 2 the chain gives log2 = 3, product 6 and exp2 = 64, which is pow(8, 2). The
// logarithm must be source 0 of the product. Predicated or partly written exponentials are refused
// here, while the parallel version handles them.
RETVAL CGen4LIRBasicBlock::CSPowerMatchReplace(const CGen4CSALUInstruction& e, CGen4SSAMappingTable* table,
                                               CGen4ShaderSymbolTable* symbols, CGen4LIRInstruction*& replacement,
                                               CGen4LIRInstruction*& before) const
{
    replacement = nullptr;
    before = nullptr;
    if (e.m_AddedSourceCount != 0 || e.m_PredicateSourceCount != 0 || e.IsPredicateInstruction() ||
        e.m_RegDestCount == 0 || e.GetSourceNegate(0) || e.GetSourceAbsolute(0) || symbols == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const CGen4LIRInstruction* mi = ThroughCopies(table, e, 0);
    const auto plain = [](const CGen4LIRInstruction* i, GEN4_CSIL_OPCODE opcode) {
        const auto* alu = FamilyCast<const CGen4CSALUInstruction>(i);
        return alu != nullptr && i->m_Type == GEN4_LIR_CS_ALU && alu->GetOpcode() == opcode && PlainResult(*i) &&
               i->m_AddedSourceCount == 0;
    };
    // The product and the logarithm must be read as they are: no modifier on M's source 0, no
    // saturation.
    if (!plain(mi, GEN4_CSIL_MUL_F) || IsImmediate(*mi, 0) || IsImmediate(*mi, 1) || mi->GetSourceNegate(0) ||
        mi->GetSourceAbsolute(0))
    {
        return RETVAL_SUCCESS;
    }
    const CGen4LIRInstruction* li = ThroughCopies(table, *mi, 0);
    if (!plain(li, GEN4_CSIL_FLOG) || IsImmediate(*li, 0))
    {
        return RETVAL_SUCCESS;
    }
    const unsigned int size = e.m_pDestSize[e.RegDest(0)];
    // Lets MakePower work for serial and parallel instructions alike: it asks for a power or a
    // float move through this call and sees only the base class.
    const auto create = [&](bool power, CGen4LIRInstruction*& out) {
        CGen4CSALUInstruction* made = nullptr;
        const RETVAL result = CGen4CSALUInstruction::Create(m_Platform, power ? GEN4_CSIL_FPOW : GEN4_CSIL_MOV_F,
                                                            e.m_ExecutionSize, size, false, made);
        out = made;
        return result;
    };
    const RETVAL result =
        MakePower(m_Platform.RenderCore >= GFXCORE_GEN6, e, *li, *mi, symbols, create, replacement, before);
    // The clamp of E applies to the final result, so it moves to the power. V must not get it: an
    // exponent of 3 would be cut to 1.
    if (replacement != nullptr)
    {
        static_cast<CGen4CSALUInstruction*>(replacement)->SetDestinationSaturate(0, e.GetDestinationSaturate(0));
    }
    return result;
}

RETVAL CGen4LIRBasicBlock::CPPowerMatchReplace(const CGen4CPALUInstruction& e, CGen4SSAMappingTable* table,
                                               CGen4ShaderSymbolTable* symbols, CGen4LIRInstruction*& replacement,
                                               CGen4LIRInstruction*& before) const
{
    replacement = nullptr;
    before = nullptr;
    // E reads no flag but its predicate, which the power takes over; a modified or swizzled read of
    // the product would give the power other channels than E computes.
    const bool predicated = e.IsPredicateInstruction();
    // Exactly one flag source is allowed when E is predicated and none otherwise, which matches
    // what `create` asks for further down.
    if (e.m_FlagSourceCount != (predicated ? 1u : 0u) || e.m_PredicateSourceCount != 0 || e.m_RegDestCount == 0 ||
        e.m_RegSourceCount == 0 ||
        IsImmediate(e, 0) || e.GetSourceNegate(0) || e.GetSourceAbsolute(0) || e.m_pReplicateScalar[0] != 0 ||
        e.m_pReplicateVector[0] != 0 || symbols == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t mask = e.CombinedMask(e.RegDest(0));
    if (!IdentityOn(e.m_pSwizzle[e.RegSource(0)], mask))
    {
        return RETVAL_SUCCESS;
    }
    const auto plain = [](const CGen4LIRInstruction* i, GEN4_CPIL_OPCODE opcode) {
        const auto* alu = FamilyCast<const CGen4CPALUInstruction>(i);
        return alu != nullptr && i->m_Type == GEN4_LIR_CP_ALU && alu->GetOpcode() == opcode && PlainResult(*i);
    };
    // Only the channels E writes are traced, so a product register that was later overwritten in
    // other channels still matches.
    const CGen4LIRInstruction* mi = ChannelWalk(table, e, e.m_pSwizzle[e.RegSource(0)], mask);
    if (!plain(mi, GEN4_CPIL_FMUL) || mi->m_RegSourceCount < 2 || IsImmediate(*mi, 0) || IsImmediate(*mi, 1) ||
        mi->GetSourceNegate(0) || mi->GetSourceAbsolute(0) || mi->m_pReplicateScalar[0] != 0 ||
        mi->m_pReplicateVector[0] != 0 || mi->m_pSwizzle[mi->RegSource(0)] != kIdentitySwizzle)
    {
        return RETVAL_SUCCESS;
    }
    // The logarithm is traced for all channels the product writes, which may be more than E uses.
    const CGen4LIRInstruction* li = ChannelWalk(table, *mi, kIdentitySwizzle, mi->CombinedMask(mi->RegDest(0)));
    if (!plain(li, GEN4_CPIL_FLOG) || li->m_RegSourceCount == 0 || IsImmediate(*li, 0))
    {
        return RETVAL_SUCCESS;
    }
    const bool gen6 = m_Platform.RenderCore >= GFXCORE_GEN6;
    // On generation 6 the power reads x with the identity swizzle, as the logarithm must have.
    if (gen6 && !IdentityOn(li->m_pSwizzle[li->RegSource(0)], mask))
    {
        return RETVAL_SUCCESS;
    }
    const unsigned int size = e.m_pDestSize[e.RegDest(0)];
    const auto create = [&](bool power, CGen4LIRInstruction*& out) {
        CGen4CPALUInstruction* made = nullptr;
        const RETVAL result = CGen4CPALUInstruction::Create(m_Platform, power ? GEN4_CPIL_FPOW : GEN4_CPIL_FMOV,
                                                            e.m_ExecutionSize, size, predicated, made);
        if (made != nullptr)
        {
            // The power and the exponent move both take the sense of E's predicate here, since
            // MakePower copies only the flag's registers and swizzle.
            made->SetPredicateInverse(e.GetPredicateInverse());
        }
        out = made;
        return result;
    };
    const RETVAL result = MakePower(gen6, e, *li, *mi, symbols, create, replacement, before);
    if (replacement != nullptr)
    {
        static_cast<CGen4CPALUInstruction*>(replacement)->SetDestinationSaturate(0, e.GetDestinationSaturate(0));
    }
    return result;
}

} // namespace GHAL3D

// MRF allocation: every send's payload gets consecutive message registers, and an instruction that
// computes a payload value with no other reader writes it straight into its MRF (the send then no
// longer copies it). Blocks are walked from their last instruction; a pending in-place write is kept
// on the value's four stacks until the value's definition is met or it has to be given up.
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/kernel/EURegisterAllocator.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen6PSWriteRTInstruction.h"

namespace GHAL3D
{

namespace
{

// Marks a source slot that has no place in the payload. The in-place pass skips such slots, so the
// send goes on copying their values.
constexpr uint32_t kNoPosition = 0xFFFFFFFFu;
using CMrfStack = CGen4LIRBasicBlock::CMrfStack;
using CMrfFlagStack = CGen4LIRBasicBlock::CMrfFlagStack;
using CMrfSendStack = CGen4LIRBasicBlock::CMrfSendStack;

// Where a send's payload sources go: a position per source slot (kNoPosition for the others), the
// MRFs before the first source (h) and the MRFs the in-place sources take (c).
struct SPayloadLayout
{
    // Stays false unless a branch of PayloadLayout knows how the send orders its payload. It is
    // then combined with InPlacePermission, and both must agree.
    bool inPlace = false;
    // Added to the send's first MRF and to a slot's position to get the MRF a value is written to.
    // Positions therefore count from the end of the header.
    unsigned int header = 0;
    // Taken off the free count in one piece when the send allows in-place sources, even if some of
    // its slots turn out not to qualify.
    unsigned int consumed = 0;
};

// The two opcode sets are disjoint: one names the messages whose sources go in plain order, the
// other those whose two-register sources are interleaved. PayloadLayout picks its branch by which
// set matches.
bool IsMathOpcode(uint32_t op, bool interleaved)
{
    if (interleaved)
    {
        return op == 42 || (op >= 46 && op <= 49);
    }
    return (op >= 7 && op <= 8) || (op >= 10 && op <= 11) || (op >= 16 && op <= 18);
}

// The channel-serial ALU opcode, when the instruction is of that class.
bool SerialAluOpcode(const CGen4LIRInstruction& i, uint32_t& op)
{
    const CGen4CSALUInstruction* alu = i.m_Type == GEN4_LIR_CS_ALU ? FamilyCast<const CGen4CSALUInstruction>(&i)
                                                                    : nullptr;
    // For another class of instruction the opcode becomes 0xFFFFFFFF, which is in neither set of
    // IsMathOpcode.
    op = alu != nullptr ? static_cast<uint32_t>(alu->GetOpcode()) : 0xFFFFFFFFu;
    return alu != nullptr;
}

// A value written straight into its MRF arrives exactly as it was computed. A source that still
// needs a negate or an absolute value has to go through the send's copy.
bool HasSourceModifier(const CGen4LIRInstruction& i)
{
    for (unsigned int s = 0; s < i.m_RegSourceCount; ++s)
    {
        if (i.GetSourceNegate(s) || i.GetSourceAbsolute(s))
        {
            return true;
        }
    }
    return false;
}

// Whether the payload sources of the instruction may be written in place.
bool InPlacePermission(const CGen4LIRInstruction& i)
{
    // Replication and reordering of components also need a copy, so a single source that is
    // replicated or has a swizzle other than the identity rules out the whole send.
    for (unsigned int s = 0; s < i.m_RegSourceCount; ++s)
    {
        if (i.m_pReplicateScalar[s] != 0 || i.m_pReplicateVector[s] != 0 ||
            (i.m_pSwizzle[i.RegSource(s)] & 0xFF) != CGen4LIRInstruction::kIdentitySwizzle)
        {
            return false;
        }
    }
    uint32_t op = 0;
    switch (i.m_Type)
    {
    case GEN4_LIR_CS_ALU:
        return SerialAluOpcode(i, op) && (IsMathOpcode(op, false) || IsMathOpcode(op, true)) &&
               !HasSourceModifier(i) && !i.IsGen6MathInst();
    case GEN4_LIR_CP_ALU:
        return false;
    case GEN4_LIR_CP_SAMPLE:
    case GEN4_LIR_CS_SAMPLE:
        // The sample families' opcode sets are read from their classes, which this layer does not
        // have yet: their payloads are not written in place.
        return false;
    default:
        // This also answers true for instructions that are not sends and for sends without a known
        // layout. That does no harm, because the result counts only together with
        // SPayloadLayout::inPlace, which stays false for them.
        return true;
    }
}

void WriteRTLayout(const CGen4PSWriteRTInstruction& w, SPayloadLayout& layout,
                   kSTD::CArray<unsigned int, CAllocator>& positions, kSTD::CArray<bool, CAllocator>& saturate);

// The payload layout of a send, positions per source slot.
SPayloadLayout PayloadLayout(const CGen4LIRInstruction& i, unsigned int step, kSTD::CArray<unsigned int, CAllocator>& positions,
                             kSTD::CArray<bool, CAllocator>& saturate)
{
    SPayloadLayout layout;
    // The two arrays are shared by every send of the graph, so entries left by the previous send
    // must be wiped before this layout is filled in.
    for (unsigned int s = 0; s < i.m_SourceSlotCount; ++s)
    {
        positions.SetElement(s, kNoPosition);
        saturate.SetElement(s, false);
    }
    const unsigned int plain = i.m_RegSourceCount - i.m_AddedSourceCount;
    // Gives each register slot the next position, running on across sources: two sources of two
    // registers each, starting at 0, take 0, 1 and 2, 3. Sources past the given count keep
    // kNoPosition.
    const auto inOrder = [&](unsigned int sources, unsigned int at) {
        for (unsigned int s = 0; s < sources; ++s)
        {
            const unsigned int operand = i.RegSource(s);
            for (unsigned int k = 0; k < i.m_pSourceSize[operand]; ++k)
            {
                positions.SetElement(i.m_pSourceFirstSlot[operand] + k, at++);
            }
        }
    };
    uint32_t op = 0;
    if (i.m_Type == GEN4_LIR_CS_ALU && SerialAluOpcode(i, op) && IsMathOpcode(op, false))
    {
        inOrder(plain, 0);
        layout.inPlace = true;
        layout.consumed = i.m_MRFCount;
    }
    else if (i.m_Type == GEN4_LIR_CS_ALU && SerialAluOpcode(i, op) && IsMathOpcode(op, true))
    {
        // Single registers in order; a pair of two-register sources interleaved low, low, high, high.
        // The divisions send their dividend (source 1) first and their divisor (source 0) second.
        static const unsigned int kReMap[] = {0, 2, 1, 3};
        // The base position of the current group, while pairSlot counts the slots of the
        // interleaved pair. For a divide with two-register sources, source 1 is visited first and
        // takes positions 0 and 2, then source 0 takes 1 and 3, after which the base moves to 4
        // for whatever follows.
        unsigned int at = 0;
        unsigned int pairSlot = 0;
        // Swapping the first two sources needs both to exist; with a single source, 1 - n would
        // name a source that is not there.
        const bool divide = op >= 46 && op <= 49 && plain >= 2;
        for (unsigned int n = 0; n < plain; ++n)
        {
            const unsigned int s = divide && n < 2 ? 1 - n : n;
            const unsigned int operand = i.RegSource(s);
            const unsigned int size = i.m_pSourceSize[operand];
            for (unsigned int k = 0; k < size; ++k)
            {
                const unsigned int slot = i.m_pSourceFirstSlot[operand] + k;
                // The limit on pairSlot keeps the index inside kReMap; two-register sources after
                // the first pair are laid out in order.
                if (size == 2 && pairSlot < 4)
                {
                    positions.SetElement(slot, at + kReMap[pairSlot++]);
                    at += pairSlot == 4 ? 4 : 0;
                }
                else
                {
                    positions.SetElement(slot, at++);
                }
            }
        }
        layout.inPlace = true;
        layout.consumed = i.m_MRFCount;
    }
    else if (i.m_Type == GEN4_LIR_PS_WRITE_RT)
    {
        const auto* write = dynamic_cast<const CGen4PSWriteRTInstruction*>(&i);
        // If the cast fails, the layout keeps inPlace false and the whole payload is copied.
        if (write != nullptr)
        {
            WriteRTLayout(*write, layout, positions, saturate);
        }
    }
    else if (i.m_Type == GEN4_LIR_VS_WRITE_URB || i.m_Type == GEN4_LIR_GS_URB)
    {
        // The last plain source gets no position, so it is never written in place. The test for
        // zero keeps the unsigned subtraction from wrapping.
        inOrder(plain != 0 ? plain - 1 : 0, 0);
        layout.inPlace = true;
        layout.header = step;
        layout.consumed = i.m_MRFCount > step ? i.m_MRFCount - step : 0;
    }
    return layout;
}

// The payload of a render-target write, in the order its conversion moves it. Render cores 3 to 7:
// two header MRFs, [stencil / antialias alpha], colour (channel c at c, a 16-wide channel's upper
// register 4 further on; a second colour of a dual-source write 4 after the first), [source depth],
// [destination depth]. Render core 8: [two header MRFs], [source-0 alpha], [output mask], colour
// (channel c at c times the registers per pixel; eight channels of a dual-source write), [source
// depth]. A clear primitive's colour stays
// where the send copies it; the positions of a missing colour are skipped.
void WriteRTLayout(const CGen4PSWriteRTInstruction& w, SPayloadLayout& layout,
                   kSTD::CArray<unsigned int, CAllocator>& positions, kSTD::CArray<bool, CAllocator>& saturate)
{
    // Two cursors move through the message together: the source index steps over sources the
    // instruction really has, and the position steps over MRFs the message reserves. They part
    // ways where a field has a place but no register source, so each branch must advance both
    // correctly or everything after it shifts.
    unsigned int source = 0;
    unsigned int at = 0;
    // Register k of register source `source` at position `p`.
    const auto place = [&](unsigned int k, unsigned int p, bool saturated) {
        const unsigned int operand = w.RegSource(source);
        // A register the source does not have is ignored. Callers can thus place register 1
        // without asking whether the message is 16 wide.
        if (k < w.m_pSourceSize[operand])
        {
            positions.SetElement(w.m_pSourceFirstSlot[operand] + k, p);
            saturate.SetElement(w.m_pSourceFirstSlot[operand] + k, saturated);
        }
    };
    const bool colour = w.HasColor() && !w.IsClearPrimitive();
    if (w.UsesTRMessageFormat())
    {
        const auto* gen6 = dynamic_cast<const CGen6PSWriteRTInstruction*>(&w);
        if (gen6 == nullptr)
        {
            // Returning before the end leaves inPlace false, so nothing of this write goes in
            // place.
            return;
        }
        const bool dual = w.DualSourceBlending();
        // Registers per channel: two for a 16-wide write with a single colour, one for an 8-wide
        // or a dual-source write.
        const unsigned int per = w.m_ExecutionSize == 16 && !dual ? 2 : 1;
        const unsigned int channels = dual ? 8 : 4;
        layout.header = w.IsHeaderRequired() ? 2 : 0;
        if (gen6->HasSource0Alpha())
        {
            place(0, at, false);
            place(1, at + 1, false);
            ++source;
            at += per;
        }
        // The output mask takes one source and one position but is not placed, so its slot keeps
        // kNoPosition.
        if (gen6->HasOMask())
        {
            ++source;
            ++at;
        }
        // With 16 pixels and source-0 alpha, colour starts at position 2 and channel 1 takes 2 + 2
        // * 1 = 4 and 5. The source index advances in the loop header, so it stays put when there
        // is no colour to place.
        for (unsigned int c = 0; c < channels && colour; ++c, ++source)
        {
            for (unsigned int k = 0; k < per; ++k)
            {
                place(k, at + per * c + k, w.GetColorSaturate());
            }
        }
        // A clear primitive's colour is stepped over as one source, not one per channel; otherwise
        // the depth source would be looked up at the wrong index.
        source += w.HasColor() && !colour ? 1 : 0;
        // Runs whether or not colour was placed, so depth keeps its place in the message: for 16
        // pixels without alpha or mask it lands at 8 and 9.
        at += channels * per;
        if (w.HasSourceDepth())
        {
            place(0, at, w.GetDepthSaturate());
            place(1, at + 1, w.GetDepthSaturate());
        }
    }
    else
    {
        const bool dual = w.DualSourceBlending();
        // A dual-source write is treated as one register per channel whatever its execution size,
        // since its second colour takes the four positions an upper half would use.
        const bool wide = w.m_ExecutionSize == 16 && !dual;
        const unsigned int colourRegisters = wide ? 8 : 4;
        layout.header = 2;
        if (w.HasDestinationStencilAntialiasAlpha())
        {
            place(0, at, false);
            ++source;
            ++at;
        }
        if (w.IsClearPrimitive() && !w.HasDestinationStencilAntialiasAlpha() && !w.HasSourceDepth() &&
            !w.HasDestinationDepth())
        {
            // The replicated-data message: its clear colour stays where the send copies it.
            layout.consumed = w.m_MRFCount > layout.header ? w.m_MRFCount - layout.header : 0;
            // No position has been set, so no value is recorded for this send. The flag only makes
            // its payload count against the free MRFs.
            layout.inPlace = true;
            return;
        }
        unsigned int immediates = 0;
        for (unsigned int k = 0; k < w.m_ImmediateSources.GetSize(); ++k)
        {
            immediates += w.m_ImmediateSources.Test(k) ? 1 : 0;
        }
        for (unsigned int c = 0; c < 4 && colour; ++c)
        {
            // With exactly one immediate source, the fourth channel is taken to be that immediate.
            // It has no register source, so the source index must not advance, and its position is
            // simply left empty.
            if (c == 3 && immediates == 1)
            {
                continue;
            }
            // Lower and upper registers are four apart, not adjacent as in the other format. After
            // one stencil register, channel 2 of a 16-wide write goes to positions 3 and 7.
            place(0, at + c, w.GetColorSaturate());
            place(1, at + 4 + c, w.GetColorSaturate());
            ++source;
        }
        for (unsigned int c = 0; c < 4 && colour && dual; ++c, ++source)
        {
            place(0, at + 4 + c, w.GetColorSaturate());
        }
        source += w.HasColor() && !colour ? 1 : 0;
        // Moves past the colour area: 8 positions for a wide write, 4 + 4 for a dual-source one
        // and 4 otherwise.
        at += colourRegisters + (colour && dual ? 4 : 0);
        const unsigned int depthRegisters = wide ? 2 : 1;
        if (w.HasSourceDepth())
        {
            place(0, at, w.GetDepthSaturate());
            place(1, at + 1, w.GetDepthSaturate());
            ++source;
            at += depthRegisters;
        }
        if (w.HasDestinationDepth())
        {
            place(0, at, false);
            place(1, at + 1, false);
        }
    }
    layout.inPlace = true;
    // The header MRFs are the send's own and hold no in-place value, so they are left out. The
    // comparison keeps the unsigned difference from wrapping.
    layout.consumed = w.m_MRFCount > layout.header ? w.m_MRFCount - layout.header : 0;
}

unsigned int RoundUp(unsigned int n, unsigned int step)
{
    // Integer division drops the remainder: 5 with a step of 2 gives 6 / 2 * 2 = 6, and a multiple
    // of the step is unchanged. The step must not be zero.
    return (n + step - 1) / step * step;
}

// Drops every register destination slot of an instruction that writes its MRFs directly.
void DropRegisterDestinations(CGen4LIRInstruction& i)
{
    // Each pass closes the gap in the slot array and in the parallel last-definition array, then
    // moves later operands down. With slots A, B, C and B dropped, C moves to index 1 and the
    // count becomes 2. The operand itself remains with size 0, so operand numbers do not change.
    // Flag destinations are not touched.
    for (unsigned int d = i.m_RegDestCount; d-- > 0;)
    {
        const unsigned int operand = i.RegDest(d);
        const uint32_t first = i.m_pDestFirstSlot[operand];
        const uint32_t size = i.m_pDestSize[operand];
        for (uint32_t k = first + size; k < i.m_DestSlotCount; ++k)
        {
            i.m_pDestSlots[k - size] = i.m_pDestSlots[k];
            i.m_pLastDefinition[k - size] = i.m_pLastDefinition[k];
        }
        i.m_DestSlotCount -= size;
        for (unsigned int o = operand + 1; o < i.DestCount(); ++o)
        {
            i.m_pDestFirstSlot[o] -= size;
        }
        i.m_pDestSize[operand] = 0;
    }
}

} // namespace

// Ends a value's pending record without touching the send, so a mask bit already set there
// survives. The four stacks are pushed together and must be popped together. The value must be
// held, as that is what says the stacks have a top. A value is released before it is recorded
// again, so there is at most one record per value and clearing its held bit is enough.
void CGen4LIRBasicBlock::ClearAllocatedMrfRegister(unsigned int value, unsigned int& freeCount, unsigned int,
                                                   unsigned int, CLIRBitSet& held, CLIRBitSet& occupancy,
                                                   CMrfStack* mrfStacks, CMrfStack* slotStacks,
                                                   CMrfFlagStack* saturateStacks, CMrfSendStack* sendStacks)
{
    const unsigned int m = mrfStacks[value].Top();
    slotStacks[value].Pop();
    sendStacks[value].Pop();
    mrfStacks[value].Pop();
    saturateStacks[value].Pop();
    if (m >= occupancy.GetSize())
    {
        occupancy.Create(m + 1);
    }
    // The walk goes upwards, so from here on the MRF can serve instructions earlier in the block.
    occupancy.Clear(m);
    ++freeCount;
    held.Clear(value);
}

// Gives a pending in-place write up: the value stays in a register and the send copies it. The
// send must be read from the stacks before the record is popped.
void CGen4LIRBasicBlock::ClearAllocatedMrfRegisterAndInstruction(unsigned int value, unsigned int& freeCount,
                                                                 unsigned int total, unsigned int first,
                                                                 CLIRBitSet& held, CLIRBitSet& occupancy,
                                                                 CMrfStack* mrfStacks, CMrfStack* slotStacks,
                                                                 CMrfFlagStack* saturateStacks, CMrfSendStack* sendStacks)
{
    const unsigned int k = slotStacks[value].Top();
    CGen4LIRInstruction* send = sendStacks[value].Top();
    if (k < 64 && send != nullptr)
    {
        // The mask is two 32-bit words with one bit per source slot, so slot 37 is bit 5 of word
        // 1. A set bit means the slot's value is already in its MRF.
        send->m_DirectMRFSlotMask[k / 32] &= ~(1u << (k % 32));
    }
    ClearAllocatedMrfRegister(value, freeCount, total, first, held, occupancy, mrfStacks, slotStacks, saturateStacks,
                              sendStacks);
}

// Walks one block backwards. A send gets its MRFs and records which sources could be written
// there; a definition met further up either takes up that offer or ends it. Expects no held values
// on entry and leaves none, since the sets and stacks are shared between blocks. The free count is
// an output that is set afresh for each block.
RETVAL CGen4LIRBasicBlock::AllocateMrfRegisters(bool spillingAllowed, bool spilled, CGen4EURegisterAllocator* allocator,
                                                unsigned int valueCount, unsigned int& freeCount, unsigned int total,
                                                unsigned int step, CLIRBitSet& held, CLIRBitSet& occupancy,
                                                CLIRBitSet& usedLater, kSTD::CArray<unsigned int, CAllocator>& positions,
                                                kSTD::CArray<bool, CAllocator>& saturate, CMrfStack* mrfStacks,
                                                CMrfStack* slotStacks, CMrfFlagStack* saturateStacks,
                                                CMrfSendStack* sendStacks)
{
    if (allocator == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // When spilling is allowed but has not happened yet, three steps at the bottom are kept out of
    // normal placement instead of one. With a step of 2 that is slots 0 to 5.
    const unsigned int first = spillingAllowed && !spilled ? 3 * step : step;
    const unsigned int available = total > first ? total - first : 0;
    freeCount = available;
    allocator->SetMinMRFRegister(first);
    allocator->SetNextMRFRegister(first);
    const auto resetOccupancy = [&]() {
        occupancy.Create(total);
        occupancy.ClearAll();
        // Marking the reserved slots as occupied lets both placement scans pass over them without
        // a separate check.
        for (unsigned int m = 0; m < first && m < total; ++m)
        {
            occupancy.Set(m);
        }
    };
    resetOccupancy();
    CLIRBitSet scratch;
    scratch.Create(total);
    // A set that did not reach the requested size shows that its memory could not be obtained.
    if (scratch.GetSize() != total || occupancy.GetSize() != total)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // Guards every index into the per-value stacks; slot contents at or above the value count are
    // not tracked.
    const auto value = [&](uint32_t v) { return v < valueCount; };
    const auto clear = [&](uint32_t v) {
        ClearAllocatedMrfRegister(v, freeCount, total, first, held, occupancy, mrfStacks, slotStacks, saturateStacks,
                                  sendStacks);
    };
    const auto release = [&](uint32_t v) {
        ClearAllocatedMrfRegisterAndInstruction(v, freeCount, total, first, held, occupancy, mrfStacks, slotStacks,
                                                saturateStacks, sendStacks);
    };
    // Also run at the end of the block, so an in-place write never links a definition in one block
    // to a send in another.
    const auto releaseAll = [&]() {
        for (uint32_t v = 0; v < valueCount && v < held.GetSize(); ++v)
        {
            while (held.Test(v))
            {
                release(v);
            }
        }
    };
    // Starts the MRF area over when a payload does not fit. The price is that every value still
    // pending goes back to being copied; definitions that already write their MRF keep doing so,
    // as their records have ended.
    const auto resetAll = [&]() {
        releaseAll();
        freeCount = available;
        allocator->SetNextMRFRegister(first);
        resetOccupancy();
    };

    RETVAL result = RETVAL_SUCCESS;
    for (auto it = m_Instructions.End(); it != m_Instructions.Begin() && Succeeded(result);)
    {
        --it;
        CGen4LIRInstruction& i = **it;
        if (i.IsFunctionCallInstruction())
        {
            // The callee's sends take message registers too: no value written before the call may
            // wait in one for a send after it.
            releaseAll();
        }
        bool inPlace = InPlacePermission(i);
        const unsigned int length = i.m_MRFCount;
        // A send's length is its MRF count, so zero means the instruction is not a send and may
        // itself be the producer of a payload value.
        if (length == 0)
        {
            // A possible in-place writer of the values it defines.
            const bool never = i.IsCopyInstruction() || i.IsJoinInstruction() || i.IsSplitInstruction() ||
                               i.IsSyncInstruction() || i.IsPhiInstruction() || i.IsPredicateInstruction() ||
                               i.IsWriteMaskPredicateInstruction() || i.IsFlowControlInstruction() ||
                               i.IsIndexedInputLookupTableInstruction() || i.m_FlagDestCount != 0;
            // The instruction was already writing MRFs when this walk reached it. Its count and
            // MRF numbers are kept as they are.
            const bool already = i.m_DirectMRFSlotCount != 0;
            bool qualifies = false;
            bool takesSaturation = false;
            if (!never && !already && !i.IsGen6MathInst() && i.m_RegDestCount != 0 &&
                i.m_Type != GEN4_LIR_PS_ALU)
            {
                qualifies = true;
                // Every register slot the instruction writes must qualify, because its register
                // destinations are later dropped together. One slot that is still needed in a
                // register keeps them all there.
                for (unsigned int d = 0; d < i.m_RegDestCount && qualifies; ++d)
                {
                    const unsigned int operand = i.RegDest(d);
                    for (unsigned int k = 0; k < i.m_pDestSize[operand] && qualifies; ++k)
                    {
                        const uint32_t v = i.m_pDestSlots[i.m_pDestFirstSlot[operand] + k];
                        const CGen4LIRInstruction* consumer =
                            value(v) && held.Test(v) ? sendStacks[v].Top() : nullptr;
                        // A value that is live out of the block is read elsewhere and needs its
                        // register. The held test comes first, since the stacks may have no top
                        // otherwise.
                        qualifies = value(v) && !m_LiveOutRegisters.Test(v) && held.Test(v) && consumer != nullptr;
                        const auto* write = qualifies && consumer->m_Type == GEN4_LIR_PS_WRITE_RT
                                                ? dynamic_cast<const CGen4PSWriteRTInstruction*>(consumer)
                                                : nullptr;
                        if (write != nullptr)
                        {
                            // A saturated element takes only a channel-serial ALU writer (which then
                            // saturates); a write with an output mask in the render core 8 format none.
                            const auto* gen6 = dynamic_cast<const CGen6PSWriteRTInstruction*>(write);
                            const bool saturated = saturateStacks[v].Top();
                            qualifies = !(write->UsesTRMessageFormat() && gen6 != nullptr && gen6->HasOMask()) &&
                                        (!saturated || i.m_Type == GEN4_LIR_CS_ALU);
                            takesSaturation = takesSaturation || (qualifies && saturated);
                        }
                    }
                }
            }
            if (qualifies && takesSaturation)
            {
                auto* alu = FamilyCast<CGen4CSALUInstruction>(&i);
                if (alu == nullptr)
                {
                    qualifies = false;
                }
                else
                {
                    // Without a copy in the send, the clamping has to happen where the value is
                    // computed.
                    alu->SetDestinationSaturate(0, true);
                }
            }
            if (qualifies)
            {
                // A nonzero count is what the final walk looks for when it drops register
                // destinations.
                i.m_DirectMRFSlotCount = i.m_DestSlotCount - (i.m_FlagDestCount != 0 ? i.m_pDestSize[0] : 0);
                // The first slot's MRF goes to m_FirstMRF and the second's to m_SecondMRF. They
                // are stored separately because they need not be adjacent: a colour channel at
                // positions 0 and 4 behind a two-register header, with the payload at MRF 3, gives
                // 5 and 9.
                unsigned int n = 0;
                for (unsigned int d = 0; d < i.m_RegDestCount; ++d)
                {
                    const unsigned int operand = i.RegDest(d);
                    for (unsigned int k = 0; k < i.m_pDestSize[operand]; ++k, ++n)
                    {
                        const uint32_t v = i.m_pDestSlots[i.m_pDestFirstSlot[operand] + k];
                        (n == 0 ? i.m_FirstMRF : i.m_SecondMRF) = n < 2 ? mrfStacks[v].Top() : i.m_SecondMRF;
                        const unsigned int slot = slotStacks[v].Top();
                        CGen4LIRInstruction* send = sendStacks[v].Top();
                        if (slot < 64)
                        {
                            send->m_DirectMRFSlotMask[slot / 32] |= 1u << (slot % 32);
                        }
                    }
                }
            }
            else if (!already)
            {
                i.m_DirectMRFSlotCount = 0;
            }
            // The definition ends the records of what it writes; a value a non-send reads cannot live
            // only in an MRF.
            for (unsigned int s = 0; s < i.m_DestSlotCount; ++s)
            {
                const uint32_t v = i.m_pDestSlots[s];
                if (s >= (i.m_FlagDestCount != 0 ? i.m_pDestSize[0] : 0) && value(v) && held.Test(v))
                {
                    // Clears instead of releasing, so the mask bit set just above stays. If the
                    // instruction did not qualify, no bit was set and the send copies the value.
                    clear(v);
                }
            }
            for (unsigned int s = 0; s < i.m_RegSourceCount; ++s)
            {
                const unsigned int operand = i.RegSource(s);
                for (unsigned int k = 0; k < i.m_pSourceSize[operand]; ++k)
                {
                    const uint32_t v = i.m_pSourceSlots[i.m_pSourceFirstSlot[operand] + k];
                    if (value(v) && held.Test(v))
                    {
                        release(v);
                    }
                }
            }
            if (already)
            {
                // Above its writer an MRF holds nothing that is still needed, so it is opened to
                // earlier sends. A 16-wide instruction has a second one.
                occupancy.Clear(i.m_FirstMRF);
                if (i.m_ExecutionSize == 16)
                {
                    occupancy.Clear(i.m_SecondMRF);
                }
            }
        }
        else if (i.GetSendPayloadFirstRegIndex() == 0)
        {
            // Positions are relative, so the layout can be worked out before the payload has a
            // place; they become MRF numbers further down.
            const SPayloadLayout layout = PayloadLayout(i, step, positions, saturate);
            inPlace = inPlace && layout.inPlace;
            // Placement.
            bool placed = false;
            if (length > available)
            {
                // Too long for the normal range even when it is empty, so the payload starts at
                // the lowest step and may cover the reserved slots. With 16 slots, a step of 1 and
                // a first slot of 3, 13 are available and a length of 14 starts at 1. No source
                // goes in place.
                i.m_FirstMRF = step;
                resetAll();
                inPlace = false;
                placed = true;
            }
            else if (length > freeCount)
            {
                // Not enough MRFs are left by count, so a scan is pointless until the pending
                // writes are given up.
                resetAll();
            }
            if (!placed)
            {
                // The search starts where the last payload ended, not at the bottom, so successive
                // sends move through the MRFs. A start past the end wraps to the first usable
                // slot.
                unsigned int next = RoundUp(allocator->GetMRFRegisterCount(), step);
                next = next >= total ? first : next;
                allocator->SetNextMRFRegister(next);
                unsigned int run = 0;
                for (unsigned int m = next; m < total && !placed;)
                {
                    if (occupancy.Test(m))
                    {
                        next = RoundUp(m + 1, step);
                        next = next >= total ? first : next;
                        // AllocateMRFRegisters is given only a length, so the cursor must follow
                        // each restart of the run. With slot 5 occupied, a start at 4, a step of 1
                        // and a length of 3, the run restarts at 6 and covers 6 to 8.
                        allocator->SetNextMRFRegister(next);
                        run = 0;
                        // The start has wrapped round, so this scan is over; the lower slots are
                        // left to the scan from the bottom.
                        if (next <= m)
                        {
                            break;
                        }
                        m = next;
                        continue;
                    }
                    ++run;
                    ++m;
                    if (run == length)
                    {
                        i.m_FirstMRF = allocator->AllocateMRFRegisters(length);
                        const unsigned int after = allocator->GetMRFRegisterCount();
                        if (after < first || after >= total)
                        {
                            allocator->SetNextMRFRegister(first);
                        }
                        placed = true;
                    }
                }
                // From the bottom: the first step-aligned free run long enough.
                for (unsigned int at = 0; !placed;)
                {
                    while (at < total && occupancy.Test(at))
                    {
                        ++at;
                    }
                    at = RoundUp(at, step);
                    // No gap is long enough. After the reset the area from the first usable slot
                    // on is empty, and the length was checked against it above, so this allocation
                    // fits.
                    if (at >= available)
                    {
                        resetAll();
                        i.m_FirstMRF = allocator->AllocateMRFRegisters(length);
                        placed = true;
                        break;
                    }
                    unsigned int end = at;
                    while (end < total && !occupancy.Test(end))
                    {
                        ++end;
                    }
                    if (end - at >= length)
                    {
                        i.m_FirstMRF = at;
                        allocator->SetNextMRFRegister(at + length < total ? at + length : first);
                        placed = true;
                        break;
                    }
                    // Moves past a start that was occupied after rounding or whose run was too
                    // short. The start grows each time, so the search must end.
                    ++at;
                }
            }
            // In-place candidates.
            for (unsigned int s = 0; s < i.m_SourceSlotCount; ++s)
            {
                const uint32_t v = i.m_pSourceSlots[s];
                if (s >= i.m_SourceSlotCount || !value(v))
                {
                    continue;
                }
                // A value still held here belongs to a send further down the block. It cannot be
                // written to two places, so that send copies it. The used-later test below keeps
                // this send from claiming it as well, so a value read by two sends is in place for
                // neither.
                while (held.Test(v))
                {
                    release(v);
                }
            }
            if (inPlace)
            {
                // The whole payload is charged here, while occupancy marks only the MRFs of
                // recorded values. Recorded ones come back one by one as their records end, the
                // others at the next reset. A low count costs at most an early reset.
                freeCount = freeCount > layout.consumed ? freeCount - layout.consumed : 0;
                for (unsigned int s = 0; s < i.m_SourceSlotCount && Succeeded(result); ++s)
                {
                    const uint32_t v = i.m_pSourceSlots[s];
                    const unsigned int position = positions.GetElement(s);
                    // A value read further down the block needs its register anyway. Whether it is
                    // live out of the block is left to the check at its definition.
                    if (position == kNoPosition || !value(v) || usedLater.Test(v))
                    {
                        continue;
                    }
                    // A value filling two slots would need two MRFs, but its definition can write
                    // it to one place only.
                    bool twice = false;
                    for (unsigned int t = 0; t < i.m_SourceSlotCount && !twice; ++t)
                    {
                        twice = t != s && i.m_pSourceSlots[t] == v;
                    }
                    if (twice)
                    {
                        continue;
                    }
                    // With the payload at MRF 3, a header of 2 and position 4, the value belongs
                    // in MRF 3 + 2 + 4 = 9.
                    const unsigned int m = i.m_FirstMRF + layout.header + position;
                    if (m >= occupancy.GetSize())
                    {
                        continue;
                    }
                    // The held bit is set last, after all four pushes. If one fails, the value
                    // does not count as held, no later step pops the incomplete record, and the
                    // walk stops with an error.
                    if (!mrfStacks[v].Push(m))
                    {
                        result = RETVAL_OUT_OF_MEMORY;
                        break;
                    }
                    if (!slotStacks[v].Push(s) || !sendStacks[v].Push(&i) || !saturateStacks[v].Push(saturate.GetElement(s)))
                    {
                        result = RETVAL_OUT_OF_MEMORY;
                        break;
                    }
                    // From the definition down to this send the MRF carries the value, so no send
                    // in between may be placed over it.
                    occupancy.Set(m);
                    held.SetGrowing(v);
                }
            }
        }

        // After each instruction.
        if (i.IsPredicateInstruction() || i.IsWriteMaskPredicateInstruction() || length != 0)
        {
            for (unsigned int d = 0; d < i.m_RegDestCount; ++d)
            {
                const unsigned int operand = i.RegDest(d);
                for (unsigned int k = 0; k < i.m_pDestSize[operand]; ++k)
                {
                    const uint32_t v = i.m_pDestSlots[i.m_pDestFirstSlot[operand] + k];
                    while (value(v) && held.Test(v))
                    {
                        release(v);
                    }
                }
            }
        }
        // Destinations are cleared before sources are set. An instruction that both reads and
        // writes a value must leave it marked, because going upwards its read still needs an
        // earlier definition.
        for (unsigned int d = 0; d < i.m_RegDestCount; ++d)
        {
            const unsigned int operand = i.RegDest(d);
            for (unsigned int k = 0; k < i.m_pDestSize[operand]; ++k)
            {
                usedLater.Clear(i.m_pDestSlots[i.m_pDestFirstSlot[operand] + k]);
            }
        }
        for (unsigned int s = 0; s < i.m_RegSourceCount; ++s)
        {
            const unsigned int operand = i.RegSource(s);
            for (unsigned int k = 0; k < i.m_pSourceSize[operand]; ++k)
            {
                usedLater.SetGrowing(i.m_pSourceSlots[i.m_pSourceFirstSlot[operand] + k]);
            }
        }
    }

    releaseAll();
    // A second walk, because the first one still needs the destination slots to match definitions
    // with records and to keep the used-later set. The send masks are final by now, so sources can
    // be pruned too.
    for (auto it = m_Instructions.End(); it != m_Instructions.Begin();)
    {
        --it;
        CGen4LIRInstruction& i = **it;
        if (i.m_DirectMRFSlotCount != 0)
        {
            DropRegisterDestinations(i);
        }
        i.RemoveUnusedRegSources();
    }
    // The sets are shared, so the next block must find them empty.
    occupancy.ClearAll();
    usedLater.ClearAll();
    freeCount = available;
    // Lowers the allocator's minimum again from the block's first usable slot, which may have been
    // three steps.
    allocator->SetMinMRFRegister(step);
    return result;
}

// Owns the working storage shared by the blocks and runs the block pass on each block reached from
// the exit. Every path after the storage is created leaves through the deletes at the end,
// including failures.
RETVAL CGen4LIRControlFlowGraph::AllocateMrfRegisters(bool spillingAllowed, bool spilled,
                                                      CGen4EURegisterAllocator* allocator, unsigned int valueCount,
                                                      unsigned int executionSize,
                                                      const S3DKernelHardwareCapabilities& caps)
{
    if (allocator == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // For execution size 4 each MRF counts as two slots, and payloads start on even ones: 16 MRFs
    // become 32 slots.
    const unsigned int step = executionSize == 4 ? 2 : 1;
    const unsigned int slots = caps.MrfCount * step;
    unsigned int usable = caps.MrfCount != 0 ? (caps.MrfCount - 1) * step : 0;
    allocator->SetNextMRFRegister(step);

    kSTD::CArray<unsigned int, CAllocator> owners;
    kSTD::CArray<bool, CAllocator> flags;
    CLIRBitSet held;
    CLIRBitSet inUse;
    CLIRBitSet readLater;
    held.Create(valueCount);
    inUse.Create(slots);
    readLater.Create(valueCount);
    // With no values there are no arrays. The block pass never indexes the null pointers, since it
    // checks each value against the count first.
    CGen4LIRBasicBlock::CMrfStack* mrfStacks = valueCount != 0 ? new CGen4LIRBasicBlock::CMrfStack[valueCount] : nullptr;
    CGen4LIRBasicBlock::CMrfStack* slotStacks = valueCount != 0 ? new CGen4LIRBasicBlock::CMrfStack[valueCount] : nullptr;
    CGen4LIRBasicBlock::CMrfFlagStack* flagStacks =
        valueCount != 0 ? new CGen4LIRBasicBlock::CMrfFlagStack[valueCount] : nullptr;
    CGen4LIRBasicBlock::CMrfSendStack* sendStacks =
        valueCount != 0 ? new CGen4LIRBasicBlock::CMrfSendStack[valueCount] : nullptr;
    RETVAL result = RETVAL_SUCCESS;
    // Setting the last element grows both arrays up front, so a lack of memory shows up here. The
    // test for zero keeps slots - 1 from wrapping.
    if ((slots != 0 && (!owners.SetElement(slots - 1, 0) || !flags.SetElement(slots - 1, false))) ||
        held.GetSize() != valueCount || inUse.GetSize() != slots || readLater.GetSize() != valueCount ||
        (valueCount != 0 && (mrfStacks == nullptr || slotStacks == nullptr || flagStacks == nullptr || sendStacks == nullptr)))
    {
        result = RETVAL_OUT_OF_MEMORY;
    }

    // The post-dominator tree from the exit, each block when first reached, children last first.
    kSTD::CStack<CGen4LIRBasicBlock*, CAllocator> blocks;
    // Runs parallel to the block stack: each entry is the number of children of that block still
    // to visit. The two must be pushed and popped together, or counts would be applied to the
    // wrong block.
    kSTD::CStack<unsigned int, CAllocator> pending;
    if (Succeeded(result) && m_pExit != nullptr)
    {
        if (!blocks.Push(m_pExit) || !pending.Push(m_pExit->m_ReverseDominatorTreeChildren.GetUsedExtent()))
        {
            result = RETVAL_OUT_OF_MEMORY;
        }
        else
        {
            // The exit is handled when it is pushed, as each child is below, so a block always
            // comes before its children. A graph without an exit succeeds with nothing done.
            result = m_pExit->AllocateMrfRegisters(spillingAllowed, spilled, allocator, valueCount, usable, slots, step,
                                                   held, inUse, readLater, owners, flags, mrfStacks, slotStacks,
                                                   flagStacks, sendStacks);
        }
    }
    while (Succeeded(result) && !blocks.IsEmpty())
    {
        CGen4LIRBasicBlock* top = blocks.Top();
        const unsigned int left = pending.Top();
        pending.Pop();
        if (left == 0)
        {
            blocks.Pop();
            continue;
        }
        // The count doubles as an index from the back: a block with three children visits 2, 1 and
        // 0, and is popped when the count is 0.
        CGen4LIRBasicBlock* child = top->m_ReverseDominatorTreeChildren.GetElement(left - 1);
        if (!pending.Push(left - 1) || child == nullptr)
        {
            // A missing child is passed over without an error; the reduced count is already back
            // on the stack, so the walk goes on with the next one.
            result = child == nullptr ? result : RETVAL_OUT_OF_MEMORY;
            continue;
        }
        if (!blocks.Push(child) || !pending.Push(child->m_ReverseDominatorTreeChildren.GetUsedExtent()))
        {
            result = RETVAL_OUT_OF_MEMORY;
            break;
        }
        result = child->AllocateMrfRegisters(spillingAllowed, spilled, allocator, valueCount, usable, slots, step, held,
                                             inUse, readLater, owners, flags, mrfStacks, slotStacks, flagStacks,
                                             sendStacks);
    }
    delete[] sendStacks;
    delete[] flagStacks;
    delete[] slotStacks;
    delete[] mrfStacks;
    return result;
}

// Handles the functions one after another and stops at the first failure. Each graph builds its
// own stacks and sets, so no pending write passes between functions. The one value count has to
// cover the values of every function, because larger numbers are not tracked.
RETVAL CGen4KernelFunctionList::AllocateMrfRegisters(bool spillingAllowed, bool spilled,
                                                     CGen4EURegisterAllocator* allocator, unsigned int valueCount,
                                                     unsigned int executionSize,
                                                     const S3DKernelHardwareCapabilities& caps)
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; k < m_Functions.GetUsedExtent() && Succeeded(result); ++k)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(k);
        // Entries without a function or a graph have nothing to allocate and do not count as
        // failures.
        if (function != nullptr && function->m_pGraph != nullptr)
        {
            result = function->m_pGraph->AllocateMrfRegisters(spillingAllowed, spilled, allocator, valueCount,
                                                              executionSize, caps);
        }
    }
    return result;
}

} // namespace GHAL3D

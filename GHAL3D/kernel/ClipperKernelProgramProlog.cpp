// CGen4ClipperKernelProgram prolog: header copy, constants, buffer addresses, the per-vertex clip
// data (positions, plane distances, NaN drop) and the outcodes of the primitive.
#include "GHAL3D/kernel/ClipperKernelProgramDefs.h"

namespace GHAL3D
{

using namespace G4HDL;



// Emits the opening instructions of the clipper kernel, which prepare the state that the line and
// triangle flows read. Screen-space inputs are turned back to clip space when clip flag bit 0 is
// set; then each vertex gets a two-row slot, with position and weights in row 0 and signed plane
// distances in row 1. Those distances, or bits of the thread header, give the outcode in
// clip-state element 2, where plane 0 is bit 31. C++ branches are settled while the kernel is
// generated; emitted jumps and predicates act for each primitive at run time.
RETVAL CGen4ClipperKernelProgram::InitRegisters()
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister header = Reg(REG_HEADER), copy = Reg(REG_HEADER_COPY);
    const SKernelProgramRegister clip = Reg(REG_CLIP_STATE), scratch = Reg(REG_SCRATCH);
    const SKernelProgramRegister a0 = Reg(REG_ADDRESS), none = Reg(REG_NULL);
    CKP_DO(l.InsMove<unsigned int>(copy, header, 8, 0));
    CKP_DO(l.InsMoveImmediate<int>(clip, 0, 8, 0));
    if (m_bViewportIndexPresent)
    {
        const SKernelProgramRegister index = At(Row(Vertex(0), m_ViewportIndexRow), 2 * m_ViewportIndexElement);
        // The index becomes a byte offset: a viewport entry is eight floats (32 bytes) and a
        // guard-band entry four floats (16 bytes). Index 3 therefore reads 96 bytes into block A
        // and 48 bytes into block B.
        CKP_DO(l.InsMultiplyImmediate(At(a0, 0), index, 32, 1));
        CKP_DO(l.InsMultiplyImmediate(At(a0, 1), index, 16, 1));
        CKP_DO(l.InsAddImmediate<unsigned short>(At(a0, 0), At(a0, 0),
                                                 (unsigned short)ByteAddress(Reg(REG_BLOCK_A)), 1, 0, 0));
        CKP_DO(l.InsAddImmediate<unsigned short>(At(a0, 1), At(a0, 1),
                                                 (unsigned short)ByteAddress(Reg(REG_BLOCK_B)), 1, 0, 0));
        CKP_DO(l.InsMoveIndirect<float>(Reg(REG_VIEWPORT), 0, At(a0, 0), 0, 8, 0));
        CKP_DO(l.InsMoveIndirect<float>(Reg(REG_GUARD_BAND), 0, At(a0, 1), 0, 4, 0));
    }
    else
    {
        CKP_DO(l.InsMove<float>(Reg(REG_VIEWPORT), Reg(REG_BLOCK_A), 8, 0));
        CKP_DO(l.InsMove<float>(Reg(REG_GUARD_BAND), Reg(REG_BLOCK_B), 4, 0));
    }
    CKP_DO(l.InsMove<float>(Reg(REG_GUARD_BAND, 4), Reg(REG_BLOCK_C, 4), 4, 0));
    CKP_DO(l.InsMove<float>(Reg(REG_DEPTH_OFFSET), Reg(REG_BLOCK_C), 4, 0));
    const uint32_t k = SlotsPerBuffer();
    // Both buffer addresses share one dword: the first slot of buffer A in the low 16 bits and
    // slot k, where buffer B starts, in the high 16 bits.
    CKP_DO(l.InsMoveImmediate<unsigned int>(At(clip, 1), ByteAddress(Slot(0)) | (ByteAddress(Slot(k)) << 16), 1,
                                            0));
    // Element 2 receives the vertex count that later loops copy into element 0 and count down.
    // Element 4, zeroed next, tells which buffer holds the polygon; zero means the one just
    // filled.
    CKP_DO(l.InsMoveVectorImmediate(Reg(REG_POLYGON), InputVertices() << 16, 4, EU_REGISTER_TYPE_UD, 0));
    CKP_DO(l.InsMoveVectorImmediate(Reg(REG_POLYGON, 4), 0, 4, EU_REGISTER_TYPE_UD, 0));
    if ((m_Key.clipFlags & 1u) && m_CoordinateSpace == 1)
    {
        // This has to come before InitClipData, whose plane distances are products with the
        // clip-space w.
        CKP_DO(ProjectInputsScreenToClipSpace());
    }
    CKP_DO(InitClipData());

    // Outcodes computed by the kernel when the unit asks for them (r0.2 bit 21).
    if (IsWorkaroundSet(16, 2) || IsWorkaroundSet(16, 3) || IsWorkaroundSet(16, 4))
    {
        // The AND sets the flag when bit 21 is clear, so the jump skips the computed outcodes and
        // takes those of the header.
        CKP_DO(l.InsAndImmediate(none, At(header, 2), 0x200000, 1, CKL_CONDITIONAL, EU_CONDITIONAL_MODIFIER_Z));
        CKP_DO(l.InsJump(LABEL_HARDWARE_OUTCODES, CKL_PREDICATE));
        for (uint32_t i = 0; i < InputVertices(); ++i)
        {
            // A distance above zero means outside, so the flag register ends up with one bit per
            // plane for this vertex.
            CKP_DO(l.InsCompareImmediate<float>(none, Row(Slot(i), 1), 0.0f, 8, EU_CONDITIONAL_MODIFIER_G, 0));
            const SKernelProgramRegister flag = {0, 0x30, 0}; // f0.0
            if (i == 0)
            {
                CKP_DO(l.InsMove<unsigned int>(At(clip, 3), flag, 1, 0));
                CKP_DO(l.InsMove<unsigned int>(At(clip, 2), flag, 1, 0));
            }
            else
            {
                // Element 3 keeps the planes that every vertex is outside of, element 2 the planes
                // that at least one vertex is outside of. The first vertex seeds both, because an
                // AND started from the zeroed register would stay zero.
                CKP_DO(l.InsAnd(At(clip, 3), flag, At(clip, 3), 1, 0, 0));
                CKP_DO(l.InsOr(At(clip, 2), flag, At(clip, 2), 1, 0));
            }
        }
        // Clip flag bit 0 enables planes 0-3 and bit 1 planes 4-5, so both together give 0x3F. One
        // enabled plane with all vertices outside is enough to end the thread.
        const uint32_t reject = ((m_Key.clipFlags & 1u) ? 0xFu : 0u) | ((m_Key.clipFlags & 2u) ? 0x30u : 0u);
        CKP_DO(l.InsAndImmediate(none, At(clip, 3), reject, 1, CKL_CONDITIONAL, EU_CONDITIONAL_MODIFIER_NZ));
        CKP_DO(l.InsJump(LABEL_END_OF_THREAD, CKL_PREDICATE));
        // Bit reversal of the low byte into bits 24-31.
        const SKernelProgramRegister t = At(scratch, 0), u = At(scratch, 1), v = At(scratch, 2);
        // Neighbouring bits are swapped first, then pairs, then nibbles. An outcode of 0x0D goes
        // to 0x0E, 0x0B and 0xB0, and is stored as 0xB0000000.
        CKP_DO(l.InsShiftRightImmediate(t, At(clip, 2), 1, 1, 0, 0));
        CKP_DO(l.InsAndImmediate(t, t, 0x55, 1, 0, 0));
        CKP_DO(l.InsAndImmediate(u, At(clip, 2), 0x55, 1, 0, 0));
        CKP_DO(l.InsShiftLeftImmediate(u, u, 1, 1, 0, 0));
        CKP_DO(l.InsOr(t, t, u, 1, 0));
        CKP_DO(l.InsShiftRightImmediate(u, t, 2, 1, 0, 0));
        CKP_DO(l.InsAndImmediate(u, u, 0x33, 1, 0, 0));
        CKP_DO(l.InsAndImmediate(v, t, 0x33, 1, 0, 0));
        CKP_DO(l.InsShiftLeftImmediate(v, v, 2, 1, 0, 0));
        CKP_DO(l.InsOr(t, u, v, 1, 0));
        CKP_DO(l.InsShiftRightImmediate(u, t, 4, 1, 0, 0));
        // No mask is needed here: bits pushed above bit 7 fall out in the final shift by 24.
        CKP_DO(l.InsShiftLeftImmediate(v, t, 4, 1, 0, 0));
        CKP_DO(l.InsOr(t, u, v, 1, 0));
        CKP_DO(l.InsShiftLeftImmediate(At(clip, 2), t, 24, 1, 0, 0));
        CKP_DO(l.InsJump(LABEL_AFTER_OUTCODES, 0));
    }
    CKP_DO(l.RecordLabel(LABEL_HARDWARE_OUTCODES));
    // Header bits 22-25 move up by 6 to bits 28-31, while bits 26-27 already sit in place. The
    // result has the same layout as the computed outcode.
    CKP_DO(l.InsAndImmediate(At(clip, 2), At(header, 2), 0x3C00000, 1, 0, 0));
    CKP_DO(l.InsAndImmediate(At(scratch, 0), At(header, 2), 0xC000000, 1, 0, 0));
    CKP_DO(l.InsShiftLeftImmediate(At(clip, 2), At(clip, 2), 6, 1, 0, 0));
    CKP_DO(l.InsOr(At(clip, 2), At(clip, 2), At(scratch, 0), 1, 0));
    // PositionSpace() is tested because m_CoordinateSpace may already have been set to 0 by the
    // projection above. The computed path jumps past this swap, since its distances come from the
    // projected positions.
    if (PositionSpace() == 1)
    {
        // Screen space has y reversed: planes 2 and 3 trade bits.
        CKP_DO(l.InsAndImmediate(At(scratch, 0), At(clip, 2), 0x20000000, 1, 0, 0));
        CKP_DO(l.InsAndImmediate(At(scratch, 1), At(clip, 2), 0x10000000, 1, 0, 0));
        CKP_DO(l.InsShiftRightImmediate(At(scratch, 0), At(scratch, 0), 1, 1, 0, 0));
        CKP_DO(l.InsShiftLeftImmediate(At(scratch, 1), At(scratch, 1), 1, 1, 0, 0));
        CKP_DO(l.InsAndImmediate(At(clip, 2), At(clip, 2), 0xCFFFFFFF, 1, 0, 0));
        CKP_DO(l.InsOr(At(scratch, 0), At(scratch, 0), At(scratch, 1), 1, 0));
        CKP_DO(l.InsOr(At(clip, 2), At(clip, 2), At(scratch, 0), 1, 0));
    }
    return l.RecordLabel(LABEL_AFTER_OUTCODES);
}

// Undoes the viewport transform in place: xyz = (xyz - offset) * w / scale, with the scale in
// viewport elements 0-3 and the offset from element 4. With scale 100, offset 200, x = 250 and a
// stored reciprocal of 0.5, w is 2 and x becomes 1.
RETVAL CGen4ClipperKernelProgram::ProjectInputsScreenToClipSpace()
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister scratch = Reg(REG_SCRATCH), viewport = Reg(REG_VIEWPORT);
    CKP_DO(l.InvertValue(scratch, viewport, 4));
    for (uint32_t i = 0; i < InputVertices(); ++i)
    {
        const SKernelProgramRegister p = Position(i);
        // w must be written first, because the second multiply below reads it from the position
        // itself.
        CKP_DO(l.InvertValue(At(p, p.SubRegister + 3), At(Vertex(i), 7), 1));
        CKP_DO(l.InsAddIndirectSwizzled(p, DST_WRITE_MASK_XYZ, 0, p, SRC_SWIZZLE_NONE, 0, Reg(REG_VIEWPORT, 4),
                                        SRC_SWIZZLE_NONE, CKL_NEGATE_SRC1));
        CKP_DO(l.InsMultiplyIndirectSwizzled(p, DST_WRITE_MASK_XYZ, 0, p, SRC_SWIZZLE_NONE, 0, p, SRC_SWIZZLE_WWWW,
                                             0));
        CKP_DO(l.InsMultiplyIndirectSwizzled(p, DST_WRITE_MASK_XYZ, 0, p, SRC_SWIZZLE_NONE, 0, scratch,
                                             SRC_SWIZZLE_NONE, 0));
    }
    // Generator state, not an emitted instruction: code emitted from here on treats the positions
    // as clip space.
    m_CoordinateSpace = 0;
    return RETVAL_SUCCESS;
}

// Fills one slot per input vertex and ends the thread if a position component is NaN. The weight
// table has three entries, so at most three vertices are allowed.
RETVAL CGen4ClipperKernelProgram::InitClipData()
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister a0 = Reg(REG_ADDRESS), none = Reg(REG_NULL);
    const SKernelProgramRegister planeSign = Reg(REG_PLANE_SIGN), guard = Reg(REG_GUARD_BAND);
    static const uint32_t kWeights[3] = {0x01000001u, 0x01000100u, 0x01010000u};
    CKP_DO(l.InsMoveImmediate<unsigned short>(a0, (unsigned short)ByteAddress(Slot(0)), 1, 0));
    CKP_DO(l.InsMoveVectorImmediate(planeSign, 0xFF01FF01u, 4, EU_REGISTER_TYPE_F, 0));
    // The two high bytes are zero, so distances 6 and 7 are multiplied by zero and cannot count as
    // outside.
    CKP_DO(l.InsMoveVectorImmediate(At(planeSign, 4), 0x0000FF01u, 4, EU_REGISTER_TYPE_F, 0));
    const uint32_t n = InputVertices();
    for (uint32_t i = 0; i < n; ++i)
    {
        const SKernelProgramRegister p = Position(i);
        // Only a NaN differs from itself. The flag must survive until the ANY4H jump, so nothing
        // in between may set a condition.
        CKP_DO(l.InsCompare<float>(none, p, p, 4, EU_CONDITIONAL_MODIFIER_NZ, 0));
        CKP_DO(l.InsMove<float>(Slot(i), p, 4, 0));
        CKP_DO(l.InsMultiplyIndirectScalar(a0, 32, guard, 0, At(p, p.SubRegister + 3), 8, 0));
        CKP_DO(l.InsMoveVectorImmediate(At(Slot(i), 4), kWeights[i], 4, EU_REGISTER_TYPE_F, 0));
        CKP_DO(l.InsJump(LABEL_END_OF_THREAD, CKL_PREDICATE_ANY4H));
        if (m_bEdgeFlagsNeeded)
        {
            // Must follow the NaN jump, because it overwrites the same flag. A clear flag then
            // zeroes slot element 7, which the weight constant had set.
            CKP_DO(CheckEdgeFlag(i));
            CKP_DO(l.InsMoveImmediate<unsigned int>(At(Slot(i), 7), 0, 1, CKL_PREDICATE_INVERTED));
        }
        CKP_DO(l.InsAddIndirect2Step(a0, 32, a0, 32, p, 8, CKL_NEGATE_SRC1));
        if (i + 1 < n)
        {
            // A slot is two 32-byte rows, so the address steps by 64 and the slots have to be
            // contiguous.
            CKP_DO(l.InsAddImmediate<unsigned short>(a0, a0, 64, 1, 0, 0));
        }
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        CKP_DO(l.InsMultiplyIndirect(Row(Slot(i), 1), 0, Row(Slot(i), 1), 0, planeSign, 8, 0));
    }
    return RETVAL_SUCCESS;
}

// Leaves the flag set when the edge starting at this vertex counts as flagged; the caller must use
// it before another compare. Scratch element 0 is overwritten.
RETVAL CGen4ClipperKernelProgram::CheckEdgeFlag(unsigned int vertex)
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister s = Reg(REG_SCRATCH), none = Reg(REG_NULL);
    CKP_DO(l.InsMoveImmediate<unsigned int>(s, 0xFFFFFFFFu, 1, 0));
    if (Topology() == 19)
    {
        const uint32_t mask = vertex == 0 ? 0x100u : vertex == 2 ? 0x200u : 0xFFFFFFFFu;
        CKP_DO(l.InsAndImmediate(s, Reg(REG_HEADER, 2), mask, 1, 0, 0));
        CKP_DO(l.InsCompareImmediate<unsigned int>(none, s, 0u, 1, EU_CONDITIONAL_MODIFIER_NZ, 0));
        // A passed test is widened to all ones so that the AND below keeps the vertex's own flag.
        // Without it, 0x100 AND a flag value of 1 would give 0.
        CKP_DO(l.InsMoveImmediate<unsigned int>(s, 0xFFFFFFFFu, 1, CKL_PREDICATE));
    }
    if (m_bEdgeFlagPresent)
    {
        CKP_DO(l.InsAnd(s, s, At(Row(Vertex(vertex), m_EdgeFlagRow), m_EdgeFlagElement), 1, 0, 0));
    }
    return l.InsCompareImmediate<unsigned int>(none, s, 0u, 1, EU_CONDITIONAL_MODIFIER_NZ, 0);
}

} // namespace GHAL3D

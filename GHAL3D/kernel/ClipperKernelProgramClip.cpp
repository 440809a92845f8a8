// CGen4ClipperKernelProgram clipping: the plane loop over the clip mask with two ping-pong vertex
// buffers for triangles and lines, the intersection of an edge with a plane, and the conversions of
// the final polygon between clip space and screen space.
#include "GHAL3D/kernel/ClipperKernelProgramDefs.h"

namespace GHAL3D
{

using namespace G4HDL;

// Emits a move of n elements into the null register purely for the read of r, and only under
// workaround (13, 6). Otherwise no instruction is generated. It sets no condition, so callers may
// place it between a compare and the jump that uses the flag.
RETVAL CGen4ClipperKernelProgram::WorkaroundRead(SKernelProgramRegister r, unsigned int n)
{
    return IsWorkaroundSet(13, 6) ? L().InsMove<unsigned int>(Reg(REG_NULL), r, n, 0) : RETVAL_SUCCESS;
}

// Copies one 64-byte vertex slot from a0 + from to a4, as two moves of eight 4-byte elements.
// Neither address register moves, and the flag is left alone, which PlaneLoopHead relies on when
// it copies between two selects.
RETVAL CGen4ClipperKernelProgram::CopySlot(int from, bool asFloat)
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister a0 = Reg(REG_ADDRESS), a4 = Reg(REG_ADDRESS, 4);
    for (int half = 0; half < 2; ++half)
    {
        CKP_DO(asFloat ? l.InsMoveIndirect<float>(a4, 32 * half, a0, from + 32 * half, 8, 0)
                       : l.InsMoveIndirect<unsigned int>(a4, 32 * half, a0, from + 32 * half, 8, 0));
    }
    return RETVAL_SUCCESS;
}

// Picks a buffer from the flag, so the caller must have just compared the parity in polygon
// element 4 with zero. With other set, the operands swap and the address is that of the buffer not
// holding the current polygon, which is the one to write to.
RETVAL CGen4ClipperKernelProgram::SelectFinalBuffer(uint32_t addressElement, bool other)
{
    CGen4ClipperKernelLibrary& l = L();
    // Words 2 and 3 of the clip-state register: buffers A and B; the flag is set for parity 0 (A).
    const SKernelProgramRegister a = Reg(REG_CLIP_STATE, 2), b = Reg(REG_CLIP_STATE, 3);
    return l.InsSelect<unsigned short>(Reg(REG_ADDRESS, addressElement), other ? b : a, other ? a : b, 1, 0);
}

// Opens the loop over the planes and sets up the addresses for one pass: a0 is the source vertex,
// a6 the distance of that vertex to the current plane, a4 the destination slot. LABEL_PLANE lies
// after the offset is initialised, so later passes keep the advanced value.
RETVAL CGen4ClipperKernelProgram::PlaneLoopHead(bool closePolygon)
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister clip = Reg(REG_CLIP_STATE), polygon = Reg(REG_POLYGON);
    // Plane distances start at byte 32 of a slot and take 4 bytes each, so the first plane reads
    // byte 32, the second 36, and an eighth would read 60.
    CKP_DO(l.InsMoveImmediate<unsigned short>(Reg(REG_POLYGON, 10), 32, 1, 0));
    CKP_DO(l.RecordLabel(LABEL_PLANE));
    // Each pass shifts one bit out of the top of the mask. If that bit was clear, the plane is
    // skipped without touching the buffers or the parity.
    CKP_DO(l.InsShiftLeftImmediate(At(clip, 2), At(clip, 2), 1, 1, CKL_CONDITIONAL, EU_CONDITIONAL_MODIFIER_O));
    CKP_DO(l.InsJump(LABEL_NEXT_PLANE, CKL_PREDICATE_INVERTED));
    CKP_DO(l.InsCompareImmediate<unsigned int>(Reg(REG_NULL), At(polygon, 4), 0u, 1, EU_CONDITIONAL_MODIFIER_Z, 0));
    CKP_DO(SelectFinalBuffer(0, false));
    CKP_DO(SelectFinalBuffer(6, false));
    if (closePolygon)
    {
        // At this point a4 still points just past the last vertex of the source polygon, so this
        // repeats the first vertex there. The last edge can then read its end at +64 like the
        // others. It must come before a4 is redirected to the destination buffer.
        CKP_DO(CopySlot(0, false));
    }
    CKP_DO(SelectFinalBuffer(4, true));
    return l.InsAdd(Reg(REG_ADDRESS, 6), Reg(REG_ADDRESS, 6), Reg(REG_POLYGON, 10), 1, 0);
}

// Both processed and skipped planes arrive here, so the distance offset stays in step with the
// mask bits. The loop ends as soon as no bits remain, and a mask that was zero from the start
// leaves after one shift.
RETVAL CGen4ClipperKernelProgram::PlaneLoopTail()
{
    CGen4ClipperKernelLibrary& l = L();
    CKP_DO(l.RecordLabel(LABEL_NEXT_PLANE));
    CKP_DO(l.InsCompareImmediate<unsigned int>(Reg(REG_NULL), Reg(REG_CLIP_STATE, 2), 0u, 1,
                                               EU_CONDITIONAL_MODIFIER_NZ, 0));
    // Stands between the compare and its jump, which works because this add sets no condition.
    CKP_DO(l.InsAddImmediate<unsigned short>(Reg(REG_POLYGON, 10), Reg(REG_POLYGON, 10), 4, 1, 0, 0));
    return l.InsJump(LABEL_PLANE, CKL_PREDICATE);
}

// Clips the polygon against one plane per pass, walking its edges from current to next vertex.
// Polygon element 0 is the vertex index, 1 the output count, 2 the input count and 4 the parity.
// If only the second of three vertices is outside, the pass writes V0, the cut on V0-V1, the cut
// on V1-V2 and V2, so the count goes from 3 to 4.
RETVAL CGen4ClipperKernelProgram::ClipTriangle()
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister a0 = Reg(REG_ADDRESS), a4 = Reg(REG_ADDRESS, 4), a6 = Reg(REG_ADDRESS, 6);
    const SKernelProgramRegister polygon = Reg(REG_POLYGON), none = Reg(REG_NULL);
    // The incoming triangle fills slots 0 to 2, so slot 3 is where the first pass puts its closing
    // copy.
    CKP_DO(l.InsMoveImmediate<unsigned short>(a4, (unsigned short)ByteAddress(Slot(3)), 1, 0));
    if ((m_Key.clipFlags & 3u) == 0)
    {
        return RETVAL_SUCCESS;
    }
    CKP_DO(PlaneLoopHead(true));
    const uint32_t f = FrontFill();
    CKP_DO(l.RecordLabel(LABEL_VERTEX));
    // A distance of zero or less counts as inside, so a vertex lying exactly on the plane is kept
    // and no cut is made for it.
    CKP_DO(l.InsCompareImmediateIndirect<float>(none, 0, a6, 0, 0.0f, 1, EU_CONDITIONAL_MODIFIER_LE, 0));
    CKP_DO(l.InsJump(LABEL_OUTSIDE, CKL_PREDICATE_INVERTED));
    // Current vertex inside: kept.
    CKP_DO(CopySlot(0, false));
    CKP_DO(l.InsAddImmediate<unsigned short>(a4, a4, 64, 1, 0, 0));
    CKP_DO(l.InsAddImmediate<int>(At(polygon, 1), At(polygon, 1), 1, 1, 0, 0));
    CKP_DO(l.InsCompareImmediateIndirect<float>(none, 0, a6, 64, 0.0f, 1, EU_CONDITIONAL_MODIFIER_LE, 0));
    CKP_DO(l.InsJump(LABEL_ADVANCE, CKL_PREDICATE));
    // Leaving the plane: the new edge lies on it and carries no edge flag.
    CKP_DO(InterpolateClipData(CKP_EDGE_VERTEX_CURRENT));
    if (f == 1 || f == 2)
    {
        // InterpolateClipData blends all eight floats, including the edge flag at byte 28, so the
        // flag has to be overwritten after that call.
        CKP_DO(l.InsMoveImmediateIndirect(a4, 28, 0, 1, 0));
    }
    CKP_DO(l.InsAddImmediate<unsigned short>(a4, a4, 64, 1, 0, 0));
    CKP_DO(l.InsAddImmediate<int>(At(polygon, 1), At(polygon, 1), 1, 1, 0, 0));
    CKP_DO(l.InsJump(LABEL_ADVANCE, 0));
    CKP_DO(l.RecordLabel(LABEL_OUTSIDE));
    CKP_DO(l.InsCompareImmediateIndirect<float>(none, 0, a6, 64, 0.0f, 1, EU_CONDITIONAL_MODIFIER_LE, 0));
    CKP_DO(l.InsJump(LABEL_ADVANCE, CKL_PREDICATE_INVERTED));
    // Entering the plane.
    CKP_DO(InterpolateClipData(CKP_EDGE_VERTEX_NEXT));
    if (f == 1)
    {
        // The rest of a partly clipped edge is still that edge, so the new vertex takes over the
        // flag of the outside vertex where the edge began. With fill value 2 the flag is cleared
        // instead, and the cut vertex is not marked.
        CKP_DO(l.InsMoveIndirect<unsigned int>(a4, 28, a0, 28, 1, 0));
    }
    else if (f == 2)
    {
        CKP_DO(l.InsMoveImmediateIndirect(a4, 28, 0, 1, 0));
    }
    CKP_DO(l.InsAddImmediate<unsigned short>(a4, a4, 64, 1, 0, 0));
    CKP_DO(l.InsAddImmediate<int>(At(polygon, 1), At(polygon, 1), 1, 1, 0, 0));
    CKP_DO(l.RecordLabel(LABEL_ADVANCE));
    CKP_DO(l.InsAddImmediate<unsigned short>(a0, a0, 64, 1, 0, 0));
    CKP_DO(l.InsAddImmediate<unsigned short>(a6, a6, 64, 1, 0, 0));
    CKP_DO(l.InsAddImmediate<int>(At(polygon, 0), At(polygon, 0), 1, 1, 0, 0));
    CKP_DO(l.InsCompare<unsigned int>(none, At(polygon, 0), At(polygon, 2), 1, EU_CONDITIONAL_MODIFIER_L, 0));
    CKP_DO(l.InsJump(LABEL_VERTEX, CKL_PREDICATE));
    // The output count becomes the input count of the next plane. Only then may the two-element
    // move below clear both the index and the output count.
    CKP_DO(l.InsMove<unsigned int>(At(polygon, 2), At(polygon, 1), 1, 0));
    CKP_DO(l.InsMoveImmediate<unsigned int>(At(polygon, 0), 0, 2, 0));
    // Fewer than three vertices enclose no area, so the whole primitive is dropped and the
    // remaining planes are not tried.
    CKP_DO(l.InsCompareImmediate<unsigned int>(none, At(polygon, 2), 3u, 1, EU_CONDITIONAL_MODIFIER_L, 0));
    CKP_DO(l.InsJump(LABEL_KEEP, CKL_PREDICATE_INVERTED));
    if (m_Key.clipFlags & 4u)
    {
        CKP_DO(WASendDummyPrimitive());
    }
    CKP_DO(l.InsJump(LABEL_END_OF_THREAD, 0));
    CKP_DO(l.RecordLabel(LABEL_KEEP));
    // Flipping the parity makes the buffer just written the source of the next pass, and of the
    // output code after the loop.
    CKP_DO(l.InsXorImmediate(At(polygon, 4), At(polygon, 4), 1, 1, 0, 0));
    return PlaneLoopTail();
}

// A line that survives a plane has exactly two vertices again, so no counts are kept and no
// closing copy is needed. Each path writes the end nearer V0 first, which preserves the direction
// of the line.
RETVAL CGen4ClipperKernelProgram::ClipLine()
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister a4 = Reg(REG_ADDRESS, 4), a6 = Reg(REG_ADDRESS, 6), none = Reg(REG_NULL);
    if ((m_Key.clipFlags & 3u) == 0)
    {
        return RETVAL_SUCCESS;
    }
    CKP_DO(PlaneLoopHead(false));
    CKP_DO(l.InsCompareImmediateIndirect<float>(none, 0, a6, 0, 0.0f, 1, EU_CONDITIONAL_MODIFIER_LE, 0));
    CKP_DO(l.InsJump(LABEL_LINE_V0_OUT, CKL_PREDICATE_INVERTED));
    CKP_DO(CopySlot(0, false));
    CKP_DO(l.InsAddImmediate<unsigned short>(a4, a4, 64, 1, 0, 0));
    CKP_DO(l.InsCompareImmediateIndirect<float>(none, 0, a6, 64, 0.0f, 1, EU_CONDITIONAL_MODIFIER_LE, 0));
    CKP_DO(l.InsJump(LABEL_LINE_V1_OUT, CKL_PREDICATE_INVERTED));
    CKP_DO(CopySlot(64, false));
    CKP_DO(l.InsJump(LABEL_LINE_DONE, 0));
    CKP_DO(l.RecordLabel(LABEL_LINE_V1_OUT));
    CKP_DO(InterpolateClipData(CKP_EDGE_VERTEX_CURRENT));
    CKP_DO(l.InsJump(LABEL_LINE_DONE, 0));
    CKP_DO(l.RecordLabel(LABEL_LINE_V0_OUT));
    CKP_DO(l.InsCompareImmediateIndirect<float>(none, 0, a6, 64, 0.0f, 1, EU_CONDITIONAL_MODIFIER_LE, 0));
    CKP_DO(l.InsJump(LABEL_LINE_V1_IN, CKL_PREDICATE));
    // Both ends are outside the same plane, so nothing of the line is left.
    if (m_Key.clipFlags & 4u)
    {
        CKP_DO(WASendDummyPrimitive());
    }
    CKP_DO(l.InsJump(LABEL_END_OF_THREAD, 0));
    CKP_DO(l.RecordLabel(LABEL_LINE_V1_IN));
    CKP_DO(InterpolateClipData(CKP_EDGE_VERTEX_NEXT));
    CKP_DO(l.InsAddImmediate<unsigned short>(a4, a4, 64, 1, 0, 0));
    CKP_DO(CopySlot(64, false));
    CKP_DO(l.RecordLabel(LABEL_LINE_DONE));
    CKP_DO(l.InsXorImmediate(Reg(REG_POLYGON, 4), Reg(REG_POLYGON, 4), 1, 1, 0, 0));
    return PlaneLoopTail();
}

// Writes the cut point of the edge between a0 and a0 + 64 to a4. A is the inside vertex whichever
// way the edge is walked, so an edge shared by two triangles is computed from the same end in
// both.
RETVAL CGen4ClipperKernelProgram::InterpolateClipData(CKP_EDGE_VERTEX inside)
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister a0 = Reg(REG_ADDRESS), a4 = Reg(REG_ADDRESS, 4), a6 = Reg(REG_ADDRESS, 6);
    const SKernelProgramRegister s = Reg(REG_SCRATCH), t = Reg(REG_CLIP_STATE, 0);
    const int oA = inside == CKP_EDGE_VERTEX_CURRENT ? 0 : inside == CKP_EDGE_VERTEX_NEXT ? 64 : 0;
    const int oB = inside == CKP_EDGE_VERTEX_CURRENT ? 64 : 0;
    // Computes t = dA / (dA - dB). With dA at most 0 and dB above 0 the divisor is negative rather
    // than zero. For example, dA = -1 and dB = 3 give t = -1 / -4 = 0.25, a quarter of the way
    // from A to B.
    CKP_DO(l.InsMoveIndirect<float>(s, 0, a6, oB, 1, 0));
    CKP_DO(l.InsAddIndirect(t, 0, a6, oA, s, 1, CKL_NEGATE_SRC1));
    CKP_DO(l.InvertValue(t, t, 1));
    CKP_DO(WorkaroundRead(t, 1));
    CKP_DO(l.InsMultiplyIndirect(t, 0, a6, oA, t, 1, 0));
    // A + t (B - A) for position, weights and edge flag.
    CKP_DO(l.InsMoveIndirect<float>(s, 0, a0, oA, 8, 0));
    CKP_DO(l.InsAddIndirect(s, 0, a0, oB, s, 8, CKL_NEGATE_SRC1));
    CKP_DO(l.InsMultiplyIndirectScalar(s, 0, s, 0, t, 8, 0));
    CKP_DO(l.InsAddIndirect(a4, 0, a0, oA, s, 8, 0));
    // The plane distances of the new vertex.
    CKP_DO(l.InsMoveIndirect<float>(s, 0, a4, 0, 4, 0));
    // The distances are recomputed from the new position as (guard band * w - position) * sign,
    // since the passes for later planes will test this vertex too.
    CKP_DO(l.InsMultiplyIndirectScalar(a4, 32, Reg(REG_GUARD_BAND), 0, At(s, 3), 8, 0));
    CKP_DO(l.InsAddIndirect2Step(a4, 32, a4, 32, s, 8, CKL_NEGATE_SRC1));
    return l.InsMultiplyIndirect(a4, 32, a4, 32, Reg(REG_PLANE_SIGN), 8, 0);
}

// Rewrites each vertex of the final polygon in place as xyz * scale / w + offset, with 1/w stored
// in place of w. For example, x = 1, w = 2, scale 320 and offset 320 give 480. The body runs
// before the count is tested, so the count must be at least 1.
RETVAL CGen4ClipperKernelProgram::ProjectClipToScreenSpace()
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister a0 = Reg(REG_ADDRESS), polygon = Reg(REG_POLYGON), s4 = Reg(REG_SCRATCH, 4);
    const SKernelProgramRegister v = Reg(REG_VIEWPORT), v4 = Reg(REG_VIEWPORT, 4);
    CKP_DO(l.InsCompareImmediate<unsigned int>(Reg(REG_NULL), At(polygon, 4), 0u, 1, EU_CONDITIONAL_MODIFIER_Z, 0));
    // Counts down in element 0 because the output loops still need the vertex count in element 2.
    CKP_DO(l.InsMove<unsigned int>(At(polygon, 0), At(polygon, 2), 1, 0));
    CKP_DO(SelectFinalBuffer(0, false));
    CKP_DO(l.RecordLabel(LABEL_CLIP_TO_SCREEN));
    CKP_DO(l.InsAddImmediate<int>(At(polygon, 0), At(polygon, 0), -1, 1, CKL_CONDITIONAL, EU_CONDITIONAL_MODIFIER_NZ));
    CKP_DO(l.InsMoveIndirect<float>(s4, 0, a0, 12, 1, 0));
    CKP_DO(l.InvertValue(s4, s4, 1));
    CKP_DO(l.InsMoveIndirect<float>(a0, 12, s4, 0, 1, 0));
    CKP_DO(l.InsMultiplyIndirectSwizzled(a0, DST_WRITE_MASK_XYZ, 0, a0, SRC_SWIZZLE_NONE, 0, v, SRC_SWIZZLE_NONE, 0));
    CKP_DO(l.InsMultiplyIndirectSwizzled(a0, DST_WRITE_MASK_XYZ, 0, a0, SRC_SWIZZLE_NONE, 0, s4, SRC_SWIZZLE_XXXX,
                                         0));
    CKP_DO(l.InsAddIndirectSwizzled(a0, DST_WRITE_MASK_XYZ, 0, a0, SRC_SWIZZLE_NONE, 0, v4, SRC_SWIZZLE_NONE, 0));
    // The predicate keeps a0 on the last vertex when the loop ends. The flag from the decrement
    // must survive to this point.
    CKP_DO(l.InsAddImmediate<unsigned short>(a0, a0, 64, 1, CKL_PREDICATE, 0));
    CKP_DO(l.InsJump(LABEL_CLIP_TO_SCREEN, CKL_PREDICATE));
    // This is state of the generator, not of the generated kernel: AssembleVertex reads it to
    // decide whether to emit its own division by w.
    m_CoordinateSpace = 1;
    return RETVAL_SUCCESS;
}

// Undoes ProjectClipToScreenSpace in reverse order: subtract the offset, multiply by w, divide by
// the scale. The example there comes back as (480 - 320) * 2 / 320 = 1.
RETVAL CGen4ClipperKernelProgram::ProjectScreenToClipSpace()
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister a0 = Reg(REG_ADDRESS), polygon = Reg(REG_POLYGON);
    const SKernelProgramRegister s = Reg(REG_SCRATCH), s4 = Reg(REG_SCRATCH, 4), v4 = Reg(REG_VIEWPORT, 4);
    CKP_DO(l.InsCompareImmediate<unsigned int>(Reg(REG_NULL), At(polygon, 4), 0u, 1, EU_CONDITIONAL_MODIFIER_Z, 0));
    // The reciprocal scale is computed once and stays in scratch elements 0 to 3 during the loop,
    // so the per-vertex value has to use element 4.
    CKP_DO(l.InvertValue(s, Reg(REG_VIEWPORT), 4));
    CKP_DO(l.InsMove<unsigned int>(At(polygon, 0), At(polygon, 2), 1, 0));
    CKP_DO(SelectFinalBuffer(0, false));
    CKP_DO(l.RecordLabel(LABEL_SCREEN_TO_CLIP));
    CKP_DO(l.InsAddImmediate<int>(At(polygon, 0), At(polygon, 0), -1, 1, CKL_CONDITIONAL, EU_CONDITIONAL_MODIFIER_NZ));
    CKP_DO(l.InsMoveIndirect<float>(s4, 0, a0, 12, 1, 0));
    // The fourth component holds 1/w in screen space, so inverting it yields the w that is both
    // stored back and used as the multiplier below.
    CKP_DO(l.InvertValue(s4, s4, 1));
    CKP_DO(l.InsMoveIndirect<float>(a0, 12, s4, 0, 1, 0));
    CKP_DO(l.InsAddIndirectSwizzled(a0, DST_WRITE_MASK_XYZ, 0, a0, SRC_SWIZZLE_NONE, 0, v4, SRC_SWIZZLE_NONE,
                                    CKL_NEGATE_SRC1));
    CKP_DO(l.InsMultiplyIndirectSwizzled(a0, DST_WRITE_MASK_XYZ, 0, a0, SRC_SWIZZLE_NONE, 0, s4, SRC_SWIZZLE_XXXX,
                                         0));
    CKP_DO(l.InsMultiplyIndirectSwizzled(a0, DST_WRITE_MASK_XYZ, 0, a0, SRC_SWIZZLE_NONE, 0, s, SRC_SWIZZLE_NONE, 0));
    CKP_DO(l.InsAddImmediate<unsigned short>(a0, a0, 64, 1, CKL_PREDICATE, 0));
    CKP_DO(l.InsJump(LABEL_SCREEN_TO_CLIP, CKL_PREDICATE));
    m_CoordinateSpace = 0;
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

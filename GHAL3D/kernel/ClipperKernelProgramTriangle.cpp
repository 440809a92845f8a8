// CGen4ClipperKernelProgram triangle and line flows: clipping, projection, the depth offset of
// unfilled triangles, the face normal and cull test, the strip reversal and the choice of output.
#include "GHAL3D/kernel/ClipperKernelProgramDefs.h"

namespace GHAL3D
{

using namespace G4HDL;

// Emits the main body for lines and triangles: clip, bring the positions to the space the output
// needs, then emit the primitive. Triangles may also get a depth bias, a cull test and, for solid
// strips, a reversed vertex order. The steps share the polygon register, with the vertex count in
// element 2 and the buffer choice in element 4, and they walk 64-byte slots through address
// registers. m_CoordinateSpace follows the positions during generation, so the order of the calls
// decides which code is emitted.
RETVAL CGen4ClipperKernelProgram::HandleLine()
{
    CKP_DO(ClipLine());
    if (PositionSpace() == 1 && m_CoordinateSpace == 0)
    {
        CKP_DO(ProjectClipToScreenSpace());
    }
    return OutputLine();
}

RETVAL CGen4ClipperKernelProgram::HandleTriangle()
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister a0 = Reg(REG_ADDRESS), polygon = Reg(REG_POLYGON);
    // Over the final polygon: mov (4) [a0.0 + to] = [a0.0 + from].
    const auto copyPositions = [&](uint32_t label, int to, int from) -> RETVAL {
        // The flag set here is still needed by SelectFinalBuffer, so the move in between must
        // leave it alone.
        CKP_DO(l.InsCompareImmediate<unsigned int>(Reg(REG_NULL), At(polygon, 4), 0u, 1, EU_CONDITIONAL_MODIFIER_Z,
                                                   0));
        CKP_DO(l.InsMove<unsigned int>(At(polygon, 0), At(polygon, 2), 1, 0));
        CKP_DO(SelectFinalBuffer(0, false));
        CKP_DO(l.RecordLabel(label));
        // The decrement sets the flag that the jump at the bottom reads, so a count of 3 runs the
        // body three times. The count must be at least 1: zero would become -1 and the loop would
        // go on.
        CKP_DO(l.InsAddImmediate<int>(At(polygon, 0), At(polygon, 0), -1, 1, CKL_CONDITIONAL,
                                      EU_CONDITIONAL_MODIFIER_NZ));
        CKP_DO(l.InsMoveIndirect<float>(a0, to, a0, from, 4, 0));
        CKP_DO(l.InsAddImmediate<unsigned short>(a0, a0, 64, 1, 0, 0));
        return l.InsJump(label, CKL_PREDICATE);
    };
    CKP_DO(ClipTriangle());
    if (PositionSpace() == 1 && m_CoordinateSpace == 0)
    {
        CKP_DO(ProjectClipToScreenSpace());
    }
    if (m_bKernelDepthOffset)
    {
        if (m_CoordinateSpace == 0)
        {
            // The clip-space positions are kept in row 1 of each slot, over the plane distances,
            // so this can only follow ClipTriangle.
            CKP_DO(copyPositions(LABEL_SAVE_POSITIONS, 32, 0));
            CKP_DO(ProjectClipToScreenSpace());
        }
        CKP_DO(ComputeTriangleNormal());
        CKP_DO(ComputeDepthBias());
        CKP_DO(ApplyDepthBias());
        if (m_CoordinateSpace == 1 && PositionSpace() == 0)
        {
            CKP_DO(ProjectScreenToClipSpace());
            // With a computed bias of exactly zero, the saved positions are copied back, which
            // avoids rounding from the trip to screen space and back. With any other bias the jump
            // keeps the reprojected positions.
            CKP_DO(l.InsCompareImmediate<float>(Reg(REG_NULL), Reg(REG_DEPTH_OFFSET, 4), 0.0f, 1,
                                                EU_CONDITIONAL_MODIFIER_Z, 0));
            CKP_DO(l.InsJump(LABEL_RESTORE_SKIP, CKL_PREDICATE_INVERTED));
            CKP_DO(copyPositions(LABEL_RESTORE_POSITIONS, 0, 32));
            CKP_DO(l.RecordLabel(LABEL_RESTORE_SKIP));
        }
    }
    const uint32_t f = FrontFill(), t = Topology();
    if (f != 0)
    {
        // Computed afresh even after a depth bias, because the positions may have changed space
        // since then.
        CKP_DO(ComputeTriangleNormal());
        CKP_DO(CheckTriangleCulled());
        // The flag means keep, so the inverted predicate ends the thread for a culled face.
        CKP_DO(l.InsJump(LABEL_END_OF_THREAD, CKL_PREDICATE_INVERTED));
    }
    if (t >= 12 && t <= 14 && f == 0)
    {
        CKP_DO(HandleTriangleStrip());
    }
    switch (f)
    {
    case 0:
        return OutputTriangleSolidFill();
    case 1:
        return OutputTriangleLineFill();
    default:
        return OutputTrianglePointFill();
    }
}

// Takes the cross product of the edges p1 - p0 and p2 - p0, then fixes its sign so that z tells
// the facing. Scratch is overwritten, and the flag is not preserved.
RETVAL CGen4ClipperKernelProgram::ComputeTriangleNormal()
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister n = Reg(REG_NORMAL), n4 = Reg(REG_NORMAL, 4);
    const SKernelProgramRegister s = Reg(REG_SCRATCH), s4 = Reg(REG_SCRATCH, 4), a0 = Reg(REG_ADDRESS);
    // The first three vertices of the final polygon: after clipping it may lie in buffer B, and buffer
    // A may still hold positions of the other space.
    CKP_DO(l.InsCompareImmediate<unsigned int>(Reg(REG_NULL), Reg(REG_POLYGON, 4), 0u, 1, EU_CONDITIONAL_MODIFIER_Z,
                                               0));
    CKP_DO(SelectFinalBuffer(0, false));
    if (m_CoordinateSpace == 0)
    {
        // Each position divided by its w: p0 in scratch.0-3, then p1 and p2 in turn in scratch.4-7.
        for (uint32_t v = 0; v < 3; ++v)
        {
            // p0 stays in the low half for both subtractions. The high half is reused, so the edge
            // to p1 must be stored before p2 is loaded.
            const SKernelProgramRegister p = v == 0 ? s : s4;
            CKP_DO(l.InsMoveIndirect<float>(p, 0, a0, int(64 * v), 4, 0));
            CKP_DO(l.InvertValue(At(p, p.SubRegister + 3), At(p, p.SubRegister + 3), 1));
            CKP_DO(WorkaroundRead(At(p, p.SubRegister + 3), 1));
            CKP_DO(l.InsMultiplyIndirectSwizzled(p, DST_WRITE_MASK_XYZ, 0, p, SRC_SWIZZLE_NONE, 0, p,
                                                 SRC_SWIZZLE_WWWW, 0));
            if (v != 0)
            {
                CKP_DO(l.InsAddIndirectSwizzled(v == 1 ? n : n4, DST_WRITE_MASK_ALL, 0, s4, SRC_SWIZZLE_NONE, 0, s,
                                                SRC_SWIZZLE_NONE, CKL_NEGATE_SRC1));
            }
        }
    }
    else
    {
        CKP_DO(l.InsMoveIndirect<float>(s, 0, a0, 0, 4, 0));
        CKP_DO(l.InsAddIndirectSwizzled(n, DST_WRITE_MASK_ALL, 0, a0, SRC_SWIZZLE_NONE, 64, s, SRC_SWIZZLE_NONE,
                                        CKL_NEGATE_SRC1));
        CKP_DO(l.InsAddIndirectSwizzled(n4, DST_WRITE_MASK_ALL, 0, a0, SRC_SWIZZLE_NONE, 128, s, SRC_SWIZZLE_NONE,
                                        CKL_NEGATE_SRC1));
    }
    // The two products are the halves of the cross product, the second one negated. Edges (1,0,0)
    // and (0,1,0) give (0,0,1) from the first and zero from the second, so z is 1.
    CKP_DO(l.InsMultiplyIndirectSwizzled(s, DST_WRITE_MASK_ALL, 0, n, SRC_SWIZZLE_YZXW, 0, n4, SRC_SWIZZLE_ZXYW, 0));
    CKP_DO(l.InsMultiplyIndirectSwizzled(s4, DST_WRITE_MASK_ALL, 0, n, SRC_SWIZZLE_ZXYW, 0, n4, SRC_SWIZZLE_YZXW,
                                         CKL_NEGATE_SRC0));
    CKP_DO(l.InsAddIndirectSwizzled(n, DST_WRITE_MASK_ALL, 0, s, SRC_SWIZZLE_NONE, 0, s4, SRC_SWIZZLE_NONE, 0));
    const uint32_t t = Topology();
    if (t >= 12 && t <= 14)
    {
        // Scratch can be overwritten here because the normal is already complete. The flip is
        // decided at run time, since strip triangles alternate in winding.
        CKP_DO(CheckPrimitiveReversed());
        CKP_DO(l.InsIff(0));
        CKP_DO(l.InsMove<float>(n, n, 4, CKL_NEGATE_SRC0));
        CKP_DO(l.InsEndIf());
    }
    // Screen space reverses y and so turns the winding, and raster state bit 6 turns it again.
    // When both apply they cancel, so the normal is negated only if exactly one does.
    const bool screen = m_CoordinateSpace == 1, frontWinding = (m_Key.rasterState & 0x40u) != 0;
    if (screen != frontWinding)
    {
        CKP_DO(l.InsMove<float>(n, n, 4, CKL_NEGATE_SRC0));
    }
    return RETVAL_SUCCESS;
}

// Sets the flag when the header's topology field has all the bits of 13. Of 12, 13 and 14 only 13
// passes, as 14 AND 13 is 12; 15 would pass too, so callers first limit the topology to 12-14.
// Scratch element 0 and clip-state element 4 are overwritten.
RETVAL CGen4ClipperKernelProgram::CheckPrimitiveReversed()
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister c4 = Reg(REG_CLIP_STATE, 4), s = Reg(REG_SCRATCH);
    CKP_DO(l.InsMoveImmediate<unsigned int>(c4, 13, 1, 0));
    CKP_DO(l.InsAndImmediate(s, Reg(REG_HEADER, 2), 0x1F, 1, 0, 0));
    CKP_DO(l.InsAnd(c4, c4, s, 1, 0, 0));
    return l.InsCompareImmediate<unsigned int>(Reg(REG_NULL), c4, 13u, 1, EU_CONDITIONAL_MODIFIER_Z, 0);
}

// Reduces each cull mode to one number that must be above zero for the triangle to stay. Mode 0
// drops everything, mode 1 keeps everything, mode 2 keeps positive z and mode 3 negative z. In
// modes 2 and 3 a triangle with z equal to 0 is dropped.
RETVAL CGen4ClipperKernelProgram::CheckTriangleCulled()
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister s = Reg(REG_SCRATCH), nz = Reg(REG_NORMAL, 2);
    switch ((m_Key.rasterState >> 4) & 3u)
    {
    case 0:
        CKP_DO(l.InsMoveImmediate<float>(s, -1.0f, 1, 0));
        break;
    case 1:
        CKP_DO(l.InsMoveImmediate<float>(s, 1.0f, 1, 0));
        break;
    case 2:
        CKP_DO(l.InsMove<float>(s, nz, 1, 0));
        break;
    default:
        CKP_DO(l.InsMove<float>(s, nz, 1, CKL_NEGATE_SRC0));
        break;
    }
    return l.InsCompareImmediate<float>(Reg(REG_NULL), s, 0.0f, 1, EU_CONDITIONAL_MODIFIER_G, 0);
}

// The bias is max(|nx/nz|, |ny/nz|) times depth-offset element 0, plus element 1, and is left in
// element 4. For a normal of (2, -6, 4) the slopes are 0.5 and 1.5; with a factor of 2 and a
// constant of 0.25 the bias is 3.25.
RETVAL CGen4ClipperKernelProgram::ComputeDepthBias()
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister s = Reg(REG_SCRATCH), d4 = Reg(REG_DEPTH_OFFSET, 4);
    CKP_DO(l.InsMove<float>(s, Reg(REG_NORMAL), 4, 0));
    // z has to be inverted before the multiply, which uses it as the common factor for x and y.
    CKP_DO(l.InvertValue(At(s, 2), At(s, 2), 1));
    CKP_DO(WorkaroundRead(At(s, 2), 1));
    CKP_DO(l.InsMultiplyIndirectSwizzled(s, DST_WRITE_MASK_XY, 0, s, SRC_SWIZZLE_NONE, 0, s, SRC_SWIZZLE_ZZZZ, 0));
    CKP_DO(l.InsMove<float>(s, s, 2, CKL_ABS_SRC0));
    CKP_DO(l.InsCompare<float>(Reg(REG_NULL), s, At(s, 1), 1, EU_CONDITIONAL_MODIFIER_G, 0));
    CKP_DO(l.InsSelect<float>(d4, s, At(s, 1), 1, 0));
    CKP_DO(l.InsMultiplyIndirect(d4, 0, d4, 0, Reg(REG_DEPTH_OFFSET, 0), 1, 0));
    return l.InsAddIndirect(d4, 0, d4, 0, Reg(REG_DEPTH_OFFSET, 1), 1, 0);
}

RETVAL CGen4ClipperKernelProgram::ApplyDepthBias()
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister a0 = Reg(REG_ADDRESS), polygon = Reg(REG_POLYGON);
    CKP_DO(l.InsCompareImmediate<unsigned int>(Reg(REG_NULL), At(polygon, 4), 0u, 1, EU_CONDITIONAL_MODIFIER_Z, 0));
    CKP_DO(l.InsMove<unsigned int>(At(polygon, 0), At(polygon, 2), 1, 0));
    CKP_DO(SelectFinalBuffer(0, false));
    CKP_DO(l.RecordLabel(LABEL_APPLY_DEPTH));
    CKP_DO(l.InsAddImmediate<int>(At(polygon, 0), At(polygon, 0), -1, 1, CKL_CONDITIONAL, EU_CONDITIONAL_MODIFIER_NZ));
    // Byte 8 of a slot is z. The same bias is added at each vertex, so the slope of the triangle
    // is unchanged.
    CKP_DO(l.InsAddIndirect(a0, 8, a0, 8, Reg(REG_DEPTH_OFFSET, 4), 1, 0));
    CKP_DO(l.InsAddImmediate<unsigned short>(a0, a0, 64, 1, 0, 0));
    return l.InsJump(LABEL_APPLY_DEPTH, CKL_PREDICATE);
}

// Copies a reversed triangle into the other buffer in backward order, so vertices 0, 1, 2 become
// 2, 1, 0. Other strip triangles jump past the copy and stay where they are.
RETVAL CGen4ClipperKernelProgram::HandleTriangleStrip()
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister a0 = Reg(REG_ADDRESS), a4 = Reg(REG_ADDRESS, 4), polygon = Reg(REG_POLYGON);
    CKP_DO(CheckPrimitiveReversed());
    CKP_DO(l.InsJump(LABEL_STRIP_DONE, CKL_PREDICATE_INVERTED));
    CKP_DO(l.InsCompareImmediate<unsigned int>(Reg(REG_NULL), At(polygon, 4), 0u, 1, EU_CONDITIONAL_MODIFIER_Z, 0));
    CKP_DO(l.InsMove<unsigned int>(At(polygon, 0), At(polygon, 2), 1, 0));
    // Adding 0xFFC0 to a 16-bit address subtracts 64, so 0x0140 becomes 0x0100. The source address
    // is not loaded here: earlier steps must leave it one slot past the last vertex.
    CKP_DO(l.InsAddImmediate<unsigned short>(a4, a4, 0xFFC0, 1, 0, 0));
    CKP_DO(SelectFinalBuffer(0, true));
    CKP_DO(l.RecordLabel(LABEL_STRIP_LOOP));
    CKP_DO(l.InsAddImmediate<int>(At(polygon, 0), At(polygon, 0), -1, 1, CKL_CONDITIONAL, EU_CONDITIONAL_MODIFIER_NZ));
    // Eight dwords are row 0 only, the position with its weights and edge element; row 1 is not
    // carried over.
    CKP_DO(l.InsMoveIndirect<unsigned int>(a0, 0, a4, 0, 8, 0));
    CKP_DO(l.InsAddImmediate<unsigned short>(a0, a0, 64, 1, 0, 0));
    CKP_DO(l.InsAddImmediate<unsigned short>(a4, a4, 0xFFC0, 1, 0, 0));
    CKP_DO(l.InsJump(LABEL_STRIP_LOOP, CKL_PREDICATE));
    // The copy is now the polygon, so the buffer choice is toggled for the output code. The vertex
    // count in element 2 stays valid.
    CKP_DO(l.InsXorImmediate(At(polygon, 4), At(polygon, 4), 1, 1, 0, 0));
    return l.RecordLabel(LABEL_STRIP_DONE);
}

} // namespace GHAL3D

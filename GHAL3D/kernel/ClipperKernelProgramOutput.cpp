// CGen4ClipperKernelProgram output: the pass-through of points, the dummy primitive, the URB-handle
// protocol of render core 7, the message splitting of URB writes and the end of thread.
#include "GHAL3D/kernel/ClipperKernelProgramDefs.h"

namespace GHAL3D
{

using namespace G4HDL;


// Copies input rows of vertex 0 unchanged into messages of at most limit rows. Twenty rows with a
// limit of 8 go out as 8, 8 and 4. The limit must be at least 1, or the loop would make no
// progress.
RETVAL CGen4ClipperKernelProgram::WriteVertexRows(uint32_t first, uint32_t count, uint32_t limit, bool vertexWrite)
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister copy = Reg(REG_HEADER_COPY);
    if (count == 0)
    {
        // With no rows left, a vertex still has to be finished, so an empty message is sent for
        // it.
        return vertexWrite ? l.WriteURBData(copy, 0, first, false, false) : RETVAL_SUCCESS;
    }
    for (uint32_t done = 0; done < count;)
    {
        const uint32_t piece = count - done < limit ? count - done : limit;
        for (uint32_t j = 0; j < piece; ++j)
        {
            CKP_DO(l.InsMove<unsigned int>(Mrf(3 + j), Row(Vertex(0), first + done + j), 8, 0));
        }
        const bool lastPiece = done + piece == count;
        // The fourth argument stays true for partial writes and turns false only on the piece that
        // completes the vertex.
        CKP_DO(l.WriteURBData(copy, piece, first + done, !(lastPiece && vertexWrite), false));
        done += piece;
    }
    return RETVAL_SUCCESS;
}

// Builds one output vertex from the slot at a0 and writes it, in several messages if it does not
// fit one. The caller must already have put the header in m2. No compare is issued directly here,
// and a0 is not advanced.
RETVAL CGen4ClipperKernelProgram::AssembleVertex(unsigned int vertices)
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister a0 = Reg(REG_ADDRESS), s = Reg(REG_SCRATCH), acc = Reg(REG_ACCUMULATOR);
    const SKernelProgramRegister copy = Reg(REG_HEADER_COPY);
    const bool clipSpace = m_CoordinateSpace == 0;
    if (clipSpace)
    {
        // The division is done on a scratch copy, so the slot keeps its clip-space position for
        // the attribute loop below.
        CKP_DO(l.InsMoveIndirect<float>(s, 0, a0, 0, 4, 0));
    }
    CKP_DO(l.InsMove<unsigned int>(Mrf(3), Vertex(0), 4, 0));
    if (clipSpace)
    {
        CKP_DO(l.InvertValue(At(s, 3), At(s, 3), 1));
        CKP_DO(WorkaroundRead(At(s, 3), 1));
        CKP_DO(l.InsMultiplyIndirectSwizzled(s, DST_WRITE_MASK_XYZ, 0, s, SRC_SWIZZLE_NONE, 0, s, SRC_SWIZZLE_WWWW,
                                             0));
        CKP_DO(l.InsMove<float>(Mrf(3, 4), s, 4, 0));
    }
    else
    {
        // The slot has already been projected, and its fourth component is 1/w, so it can be
        // copied as it is.
        CKP_DO(l.InsMoveIndirect<float>(Mrf(3, 4), 0, a0, 0, 4, 0));
    }
    const uint32_t mrf = m_pCapabilities->MrfCount;
    // Rows are written once their count passes L (13 with 16 message registers); with the 8-row
    // message limit of 41.0 a partial write carries no more than 8.
    const uint32_t flushAt = IsWorkaroundSet(41, 0) ? 8u : (mrf > 4 ? mrf - 4 : 1u) + 1;
    uint32_t r = m_Platform.RenderCore == 7 && (m_Key.clipFlags & 8u) ? 2u : 1u;
    // Two row counters are needed: r follows the input row and keeps growing, while c is the row
    // within the current message and restarts after a flush. h selects the half of a row, as each
    // row holds two four-component attributes.
    uint32_t c = r, h = 0, written = 0;
    for (uint32_t i = 0; i < m_AttributeCount && i < 34; ++i)
    {
        const uint32_t w = m_Key.attributes[i];
        const SKernelProgramRegister d = Mrf(3 + c, 4 * h);
        const auto input = [&](uint32_t v) { return At(Row(Vertex(v), r), 4 * h); };
        // The position attribute comes from the slot, because the input vertices hold the position
        // from before clipping.
        if (((w >> 5) & 0x3Fu) == 1)
        {
            CKP_DO(l.InsMoveIndirect<float>(d, 0, a0, 0, 4, 0));
        }
        else if ((w & 1u) && ((w >> 1) & 0xFu) == 2)
        {
            // This attribute is not blended: every output vertex, including the cut points, gets
            // the value of the provoking vertex.
            CKP_DO(l.InsMove<unsigned int>(d, input(m_ProvokingVertex), 4, 0));
        }
        else if ((w & 1u) == 0)
        {
            CKP_DO(l.InsMove<unsigned int>(d, input(0), 4, 0));
        }
        else
        {
            // Sums the inputs with the weights at byte 16 of the slot. The partial sum stays in
            // the accumulator and only the last multiply-add writes the message register, so
            // nothing that alters the accumulator may come between. Weights 0.5, 0.25, 0.25 on
            // values 8, 4, 0 give 4 + 1 + 0 = 5.
            CKP_DO(l.InsMultiplyIndirectSwizzled(acc, DST_WRITE_MASK_ALL, 0, a0, SRC_SWIZZLE_XXXX, 16, input(0),
                                                 SRC_SWIZZLE_NONE, 0));
            if (vertices == 2)
            {
                CKP_DO(l.InsMultiplyAddIndirectSwizzled(d, DST_WRITE_MASK_ALL, 0, a0, SRC_SWIZZLE_YYYY, 16, input(1),
                                                        SRC_SWIZZLE_NONE, 0));
            }
            else
            {
                CKP_DO(l.InsMultiplyAddIndirectSwizzled(acc, DST_WRITE_MASK_ALL, 0, a0, SRC_SWIZZLE_YYYY, 16,
                                                        input(1), SRC_SWIZZLE_NONE, 0));
                CKP_DO(l.InsMultiplyAddIndirectSwizzled(d, DST_WRITE_MASK_ALL, 0, a0, SRC_SWIZZLE_ZZZZ, 16, input(2),
                                                        SRC_SWIZZLE_NONE, 0));
            }
        }
        if (h == 0)
        {
            h = 1;
            continue;
        }
        h = 0, ++r, ++c;
        // Starting from one row, a threshold of 13 is reached after 24 attributes. The next row
        // then reuses m3, and written carries the row offset forward.
        if (c >= flushAt)
        {
            CKP_DO(l.WriteURBData(copy, c, written, true, false));
            written += c;
            c = 0;
        }
    }
    // Adding h counts a half-filled row. Five attributes after one leading row leave c = 3 and h =
    // 1, so 4 rows are sent. If a flush has just emptied the message, this write still goes out to
    // complete the vertex.
    return l.WriteURBData(copy, c + h, written, false, false);
}

// Stores the topology bits that callers OR into each vertex header. m_OutputClass indexes
// three-entry tables, so it must be 0 to 2. The compare overwrites the flag, so this has to run
// before the parity compare that feeds SelectFinalBuffer.
RETVAL CGen4ClipperKernelProgram::SetOutputTopology()
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister c5 = Reg(REG_CLIP_STATE, 5);
    static const uint32_t kFront[3] = {0x04, 0x0C, 0x18}, kBack[3] = {0x44, 0x4C, 0x18};
    CKP_DO(l.InsMoveImmediate<unsigned int>(c5, kFront[m_OutputClass], 1, 0));
    if (m_PrimitiveClass == 2 && (FrontFill() == 1 || FrontFill() == 2))
    {
        CKP_DO(l.InsCompareImmediate<float>(Reg(REG_NULL), Reg(REG_NORMAL, 2), 0.0f, 1, EU_CONDITIONAL_MODIFIER_G, 0));
        // Replaces the front value only if the z component of the normal is above zero. The two
        // tables differ by 0x40 for classes 0 and 1 and agree for class 2.
        CKP_DO(l.InsMoveImmediate<unsigned int>(c5, kBack[m_OutputClass], 1, CKL_PREDICATE));
    }
    return RETVAL_SUCCESS;
}

// Sends the final polygon as one fan, using 2 as the start bit and 1 as the end bit on top of
// 0x18. Four vertices carry 0x1A, 0x18, 0x18 and 0x19. The loop counts down polygon element 2, so
// the vertex count is gone afterwards.
RETVAL CGen4ClipperKernelProgram::OutputTriangleSolidFill()
{
    CGen4ClipperKernelLibrary& l = L();
    SKernelProgramRegister copy = Reg(REG_HEADER_COPY), message = Mrf(2);
    const SKernelProgramRegister a0 = Reg(REG_ADDRESS), polygon = Reg(REG_POLYGON);
    if (m_Platform.RenderCore == 7)
    {
        // Must precede the parity compare, because SyncAndAllocate issues a compare of its own and
        // would overwrite the flag.
        CKP_DO(SyncAndAllocate(copy, message));
    }
    CKP_DO(l.InsCompareImmediate<unsigned int>(Reg(REG_NULL), At(polygon, 4), 0u, 1, EU_CONDITIONAL_MODIFIER_Z, 0));
    CKP_DO(l.InsMoveImmediate<unsigned int>(At(copy, 2), 0x1A, 1, 0));
    CKP_DO(SelectFinalBuffer(0, false));
    CKP_DO(l.RecordLabel(LABEL_FAN));
    CKP_DO(l.InsCompareImmediate<int>(Reg(REG_NULL), At(polygon, 2), 1, 1, EU_CONDITIONAL_MODIFIER_Z, 0));
    CKP_DO(l.InsOrImmediate(At(copy, 2), At(copy, 2), 1, 1, CKL_PREDICATE));
    CKP_DO(l.InsMove<unsigned int>(Mrf(2), copy, 8, 0));
    CKP_DO(AssembleVertex(3));
    CKP_DO(l.InsAddImmediate<int>(At(polygon, 2), At(polygon, 2), -1, 1, CKL_CONDITIONAL, EU_CONDITIONAL_MODIFIER_NZ));
    CKP_DO(l.InsAddImmediate<unsigned short>(a0, a0, 64, 1, 0, 0));
    CKP_DO(WorkaroundRead(copy, 8));
    // Drops the start bit for the vertices that follow. It may stand before the jump because it
    // leaves the flag of the decrement intact.
    CKP_DO(l.InsMoveImmediate<unsigned int>(At(copy, 2), 0x18, 1, 0));
    return l.InsJump(LABEL_FAN, CKL_PREDICATE);
}

// Writes the two ends of a line from neighbouring slots, with 2 marking the start and 1 the end.
// It advances a0 once, not twice, so a0 finishes on the second vertex, which is also the first
// vertex of the next polygon edge.
RETVAL CGen4ClipperKernelProgram::OutputEdge(unsigned int vertices)
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister copy = Reg(REG_HEADER_COPY), a0 = Reg(REG_ADDRESS);
    for (uint32_t end = 0; end < 2; ++end)
    {
        CKP_DO(WorkaroundRead(copy, 8));
        CKP_DO(l.InsMoveImmediate<unsigned int>(At(copy, 2), end == 0 ? 2u : 1u, 1, 0));
        CKP_DO(l.InsOr(At(copy, 2), At(copy, 2), Reg(REG_CLIP_STATE, 5), 1, 0));
        CKP_DO(l.InsMove<unsigned int>(Mrf(2), copy, 8, 0));
        CKP_DO(AssembleVertex(vertices));
        if (end == 0)
        {
            CKP_DO(l.InsAddImmediate<unsigned short>(a0, a0, 64, 1, 0, 0));
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4ClipperKernelProgram::OutputTriangleLineFill()
{
    CGen4ClipperKernelLibrary& l = L();
    SKernelProgramRegister copy = Reg(REG_HEADER_COPY), message = Mrf(2);
    const SKernelProgramRegister a0 = Reg(REG_ADDRESS), a4 = Reg(REG_ADDRESS, 4), polygon = Reg(REG_POLYGON);
    const SKernelProgramRegister s = Reg(REG_SCRATCH);
    CKP_DO(SetOutputTopology());
    CKP_DO(l.InsCompareImmediate<unsigned int>(Reg(REG_NULL), At(polygon, 4), 0u, 1, EU_CONDITIONAL_MODIFIER_Z, 0));
    CKP_DO(SelectFinalBuffer(0, false));
    CKP_DO(SelectFinalBuffer(4, false));
    // Appends a copy of the first vertex behind the last one, so the closing edge can be read like
    // the others. With four vertices the copy goes to byte 256 of the buffer.
    CKP_DO(l.InsMove<unsigned int>(s, At(polygon, 2), 1, 0));
    CKP_DO(l.InsMultiplyImmediate(s, s, 64, 1));
    CKP_DO(l.InsAdd(a4, a4, s, 1, 0));
    CKP_DO(CopySlot(0, true));
    if (m_Platform.RenderCore == 7)
    {
        CKP_DO(SyncAndAllocate(copy, message));
    }
    CKP_DO(l.RecordLabel(LABEL_EDGE));
    CKP_DO(l.InsCompareImmediateIndirect<unsigned int>(Reg(REG_NULL), 0, a0, 28, 0u, 1, EU_CONDITIONAL_MODIFIER_NZ, 0));
    CKP_DO(l.InsJump(LABEL_EDGE_SKIP, CKL_PREDICATE_INVERTED));
    CKP_DO(OutputEdge(3));
    CKP_DO(l.RecordLabel(LABEL_EDGE_SKIP));
    // OutputEdge has already moved a0 if the edge was drawn, so this add applies only to skipped
    // edges. It depends on the flag from the edge test still being valid after OutputEdge.
    CKP_DO(l.InsAddImmediate<unsigned short>(a0, a0, 64, 1, CKL_PREDICATE_INVERTED, 0));
    CKP_DO(l.InsAddImmediate<int>(At(polygon, 2), At(polygon, 2), -1, 1, CKL_CONDITIONAL, EU_CONDITIONAL_MODIFIER_NZ));
    return l.InsJump(LABEL_EDGE, CKL_PREDICATE);
}

// Sends each vertex whose edge flag is nonzero as a primitive of its own.
RETVAL CGen4ClipperKernelProgram::OutputTrianglePointFill()
{
    CGen4ClipperKernelLibrary& l = L();
    SKernelProgramRegister copy = Reg(REG_HEADER_COPY), message = Mrf(2);
    const SKernelProgramRegister a0 = Reg(REG_ADDRESS), polygon = Reg(REG_POLYGON);
    CKP_DO(SetOutputTopology());
    CKP_DO(l.InsCompareImmediate<unsigned int>(Reg(REG_NULL), At(polygon, 4), 0u, 1, EU_CONDITIONAL_MODIFIER_Z, 0));
    CKP_DO(SelectFinalBuffer(0, false));
    if (m_Platform.RenderCore == 7)
    {
        CKP_DO(SyncAndAllocate(copy, message));
    }
    CKP_DO(l.RecordLabel(LABEL_POINT_FILL));
    CKP_DO(WorkaroundRead(copy, 8));
    CKP_DO(l.InsCompareImmediateIndirect<unsigned int>(Reg(REG_NULL), 0, a0, 28, 0u, 1, EU_CONDITIONAL_MODIFIER_NZ, 0));
    // A point is both start and end, hence 2 | 1 = 3. The header is built before the skip jump,
    // which is possible because neither this move nor the OR below changes the flag.
    CKP_DO(l.InsMoveImmediate<unsigned int>(At(copy, 2), 3, 1, 0));
    CKP_DO(l.InsOr(At(copy, 2), At(copy, 2), Reg(REG_CLIP_STATE, 5), 1, 0));
    CKP_DO(l.InsJump(LABEL_POINT_FILL_SKIP, CKL_PREDICATE_INVERTED));
    CKP_DO(l.InsMove<unsigned int>(Mrf(2), copy, 8, 0));
    CKP_DO(AssembleVertex(3));
    CKP_DO(l.RecordLabel(LABEL_POINT_FILL_SKIP));
    CKP_DO(l.InsAddImmediate<int>(At(polygon, 2), At(polygon, 2), -1, 1, CKL_CONDITIONAL, EU_CONDITIONAL_MODIFIER_NZ));
    CKP_DO(l.InsAddImmediate<unsigned short>(a0, a0, 64, 1, 0, 0));
    return l.InsJump(LABEL_POINT_FILL, CKL_PREDICATE);
}

RETVAL CGen4ClipperKernelProgram::OutputLine()
{
    CGen4ClipperKernelLibrary& l = L();
    SKernelProgramRegister copy = Reg(REG_HEADER_COPY), message = Mrf(2);
    CKP_DO(SetOutputTopology());
    CKP_DO(l.InsCompareImmediate<unsigned int>(Reg(REG_NULL), Reg(REG_POLYGON, 4), 0u, 1, EU_CONDITIONAL_MODIFIER_Z,
                                               0));
    // Follows SetOutputTopology and precedes SyncAndAllocate, since both can change the flag that
    // this select reads.
    CKP_DO(SelectFinalBuffer(0, false));
    if (m_Platform.RenderCore == 7)
    {
        CKP_DO(SyncAndAllocate(copy, message));
    }
    CKP_DO(OutputEdge(2));
    return RETVAL_SUCCESS;
}

// A point cannot be cut, so it is either passed through unchanged when its clip mask is zero or
// dropped when any bit is set.
RETVAL CGen4ClipperKernelProgram::WAHandlePoint()
{
    CGen4ClipperKernelLibrary& l = L();
    SKernelProgramRegister copy = Reg(REG_HEADER_COPY), message = Mrf(2);
    CKP_DO(l.InsCompareImmediate<int>(Reg(REG_NULL), Reg(REG_CLIP_STATE, 2), 0, 1, EU_CONDITIONAL_MODIFIER_Z, 0));
    CKP_DO(l.InsJump(LABEL_POINT_DROP, CKL_PREDICATE_INVERTED));
    if (m_Platform.RenderCore == 7)
    {
        CKP_DO(SyncAndAllocate(copy, message));
    }
    CKP_DO(l.InsMoveImmediate<unsigned int>(At(copy, 2), 7, 1, 0));
    CKP_DO(l.InsMove<unsigned int>(Mrf(2), copy, 8, 0));
    const uint32_t mrf = m_pCapabilities->MrfCount;
    // The payload starts at m3, so three message registers are unavailable to it.
    const uint32_t room = mrf > 3 ? mrf - 3 : 1;
    const uint32_t f = m_VertexReadLength < room ? m_VertexReadLength : room;
    const uint32_t limit = IsWorkaroundSet(41, 0) && room > 8 ? 8 : room;
    // The first call sends what fits, the second sends the rest and completes the vertex. With 16
    // message registers and 20 rows that is 13, then 7. If the first call took everything, the
    // second still sends its empty finishing message.
    CKP_DO(WriteVertexRows(0, f, limit, false));
    CKP_DO(WriteVertexRows(f, m_VertexReadLength - f, limit, true));
    CKP_DO(l.InsJump(LABEL_FINAL_WRITE, 0));
    CKP_DO(l.RecordLabel(LABEL_POINT_DROP));
    if (m_Key.clipFlags & 4u)
    {
        CKP_DO(WASendDummyPrimitive());
    }
    return RETVAL_SUCCESS;
}

// Sends a single one-vertex primitive in place of one that was clipped away, then jumps to the
// final write. Code emitted after the call is therefore not reached by falling through.
RETVAL CGen4ClipperKernelProgram::WASendDummyPrimitive()
{
    CGen4ClipperKernelLibrary& l = L();
    SKernelProgramRegister copy = Reg(REG_HEADER_COPY), message = Mrf(2);
    if (m_Platform.RenderCore == 7)
    {
        CKP_DO(SyncAndAllocate(copy, message));
    }
    CKP_DO(l.InsMoveImmediate<unsigned int>(At(copy, 2), 7, 1, 0));
    CKP_DO(l.InsMove<unsigned int>(Mrf(2), copy, 8, 0));
    // The zero fill covers all eight elements, so it has to come before the move that sets the
    // last one.
    CKP_DO(l.InsMoveImmediate<int>(Mrf(3), 0, 8, 0));
    CKP_DO(l.InsMoveImmediate<int>(Mrf(3, 7), 0x7FC00001, 1, 0));
    CKP_DO(l.WriteURBData(copy, 2, 0, false, false));
    // The dummy's entry is completed by the final write.
    return l.InsJump(LABEL_FINAL_WRITE, 0);
}

// Obtains a URB handle in element 0 of the header before the first vertex on render core 7. It
// resets the sub-register of header and the register number of message in the caller's own
// variables, and it overwrites the flag.
RETVAL CGen4ClipperKernelProgram::SyncAndAllocate(SKernelProgramRegister& header, SKernelProgramRegister& message)
{
    CGen4ClipperKernelLibrary& l = L();
    header.SubRegister = 0;
    message.RegisterNumber = 2;
    CKP_DO(l.InsMove<unsigned int>(message, Reg(REG_HEADER_COPY), 8, 0));
    CKP_DO(l.SendFFSync(header, false));
    // The sign bit of the reply makes the choice. If it is clear, a handle is requested
    // separately; if it is set, the reply is used with that bit removed, so 0x80000123 becomes
    // 0x123.
    CKP_DO(l.InsCompareImmediate<int>(Reg(REG_NULL), header, 0, 1, EU_CONDITIONAL_MODIFIER_GE, 0));
    CKP_DO(l.InsIf(0));
    CKP_DO(l.GetURBHandle(header));
    CKP_DO(l.InsElse(0));
    CKP_DO(l.InsAndImmediate(header, header, 0x7FFFFFFFu, 1, 0, 0));
    return l.InsEndIf();
}

// Splits a write without loading any payload itself. Ten rows at four per message become pieces of
// 4, 4 and 2 at offsets 0, 4 and 8. Zero rows emit nothing, even with last set.
RETVAL CGen4ClipperKernelProgram::WriteURBData(SKernelProgramRegister header, unsigned int rows,
                                               unsigned int rowsPerMessage, bool last)
{
    // A piece size of zero would never advance the offset, so it is refused before the loop.
    if (rowsPerMessage == 0)
    {
        return RETVAL_FAILURE;
    }
    for (unsigned int offset = 0; offset < rows;)
    {
        const unsigned int piece = rows - offset < rowsPerMessage ? rows - offset : rowsPerMessage;
        const bool final = offset + piece == rows;
        CKP_DO(L().WriteURBData(header, piece, offset, !(final && last), false));
        offset += piece;
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4ClipperKernelProgram::EndOfThread()
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister copy = Reg(REG_HEADER_COPY);
    const bool core7 = m_Platform.RenderCore == 7;
    if (!core7)
    {
        // Outside render core 7 both labels mark the same place, so a primitive rejected by the
        // clip loops also passes through the final write.
        CKP_DO(l.RecordLabel(LABEL_END_OF_THREAD));
    }
    CKP_DO(l.RecordLabel(LABEL_FINAL_WRITE));
    if (IsWorkaroundSet(13, 6))
    {
        CKP_DO(l.InsMove<unsigned int>(Reg(REG_NULL), copy, 8, 0));
    }
    CKP_DO(l.InsMove<unsigned int>(Mrf(2), copy, 8, 0));
    CKP_DO(l.WriteURBData(copy, 1, 0, false, true));
    if (core7)
    {
        // On render core 7 the label lies behind the final write. A rejected primitive jumps here
        // without having called SyncAndAllocate and so skips the URB write, while the normal path
        // falls through into the same closing sync.
        CKP_DO(l.RecordLabel(LABEL_END_OF_THREAD));
        CKP_DO(l.InsMove<unsigned int>(Mrf(2), copy, 8, 0));
        CKP_DO(l.SendFFSync(copy, true));
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

// CGen4ClipperKernelProgram output: the pass-through of points, the dummy primitive, the URB-handle
// protocol of render core 7, the message splitting of URB writes and the end of thread.
#include "GHAL3D/kernel/ClipperKernelProgram.h"

namespace GHAL3D
{

using namespace G4HDL;

#define CKP_DO(expr)                                                                                                   \
    do                                                                                                                 \
    {                                                                                                                  \
        const RETVAL r_ = (expr);                                                                                      \
        if (!Succeeded(r_))                                                                                            \
        {                                                                                                              \
            return r_;                                                                                                 \
        }                                                                                                              \
    } while (0)

RETVAL CGen4ClipperKernelProgram::WriteVertexRows(uint32_t first, uint32_t count, uint32_t limit, bool vertexWrite)
{
    CGen4ClipperKernelLibrary& l = L();
    const SKernelProgramRegister copy = Reg(REG_HEADER_COPY);
    if (count == 0)
    {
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
        CKP_DO(l.WriteURBData(copy, piece, first + done, !(lastPiece && vertexWrite), false));
        done += piece;
    }
    return RETVAL_SUCCESS;
}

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
    const uint32_t room = mrf > 3 ? mrf - 3 : 1;
    const uint32_t f = m_VertexReadLength < room ? m_VertexReadLength : room;
    const uint32_t limit = IsWorkaroundSet(41, 0) && room > 8 ? 8 : room;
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
    CKP_DO(l.InsMoveImmediate<int>(Mrf(3), 0, 8, 0));
    CKP_DO(l.InsMoveImmediate<int>(Mrf(3, 7), 0x7FC00001, 1, 0));
    CKP_DO(l.WriteURBData(copy, 2, 0, false, false));
    // The dummy's entry is completed by the final write.
    return l.InsJump(LABEL_FINAL_WRITE, 0);
}

RETVAL CGen4ClipperKernelProgram::SyncAndAllocate(SKernelProgramRegister& header, SKernelProgramRegister& message)
{
    CGen4ClipperKernelLibrary& l = L();
    header.subregister = 0;
    message.number = 2;
    CKP_DO(l.InsMove<unsigned int>(message, Reg(REG_HEADER_COPY), 8, 0));
    CKP_DO(l.SendFFSync(header, false));
    CKP_DO(l.InsCompareImmediate<int>(Reg(REG_NULL), header, 0, 1, EU_CONDITIONAL_MODIFIER_GE, 0));
    CKP_DO(l.InsIf(0));
    CKP_DO(l.GetURBHandle(header));
    CKP_DO(l.InsElse(0));
    CKP_DO(l.InsAndImmediate(header, header, 0x7FFFFFFFu, 1, 0, 0));
    return l.InsEndIf();
}

RETVAL CGen4ClipperKernelProgram::WriteURBData(SKernelProgramRegister header, unsigned int rows,
                                               unsigned int rowsPerMessage, bool last)
{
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
        CKP_DO(l.RecordLabel(LABEL_END_OF_THREAD));
        CKP_DO(l.InsMove<unsigned int>(Mrf(2), copy, 8, 0));
        CKP_DO(l.SendFFSync(copy, true));
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

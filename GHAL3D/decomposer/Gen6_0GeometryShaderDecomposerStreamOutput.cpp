// CGen6_0GeometryShaderDecomposer: stream output. A completed primitive goes to the declared buffers
// only when it fits into every one of them (index + vertices per primitive at most the buffer's limit
// from the SVBI payload); each vertex is one write of every streamed entry, addressed by the SVBI
// register pair of the entry's buffer (index in y), then the indices advance and are written back.
// Every second triangle of a strip is written with its last two vertices swapped. The primitives
// written end up in bits 16-26 of the primitive control dword of the end-of-thread URB write.
// Declarations the registers cannot hold (a buffer slot past 3, an undeclared output register, a
// history entry past the rows) are refused with 2.
#include "GHAL3D/decomposer/Gen6_0GeometryShaderDecomposer.h"

#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSSvbWriteInstruction.h"
#include "GHAL3D/shader/StreamOutput.h"

namespace GHAL3D
{

using namespace cplowering;

namespace
{

constexpr uint32_t kX = 1, kY = 2, kZ = 4, kW = 8;
constexpr uint32_t kSwizzleX = 0x00, kSwizzleY = 0x55, kSwizzleZ = 0xAA, kSwizzleW = 0xFF;
// The streamed-primitive counter counts in the unit of bit 16 of the primitive control dword.
constexpr uint32_t kStreamedPrimitiveUnit = 0x10000u;

} // namespace

RETVAL CGen6_0GeometryShaderDecomposer::ReadSVBI(CGen4LIRInstructionList* list)
{
    // Declarations the registers cannot hold end the compilation here, before any write.
    for (unsigned int i = 0; HasStreamOutput() && i < m_pStreamOutput->GetNumEntries(); ++i)
    {
        const SStreamOutputDeclaration* entry = m_pStreamOutput->GetStreamOutputDeclaration(i);
        unsigned int h = 0;
        if (entry == nullptr || entry->Buffer > 3 || (entry->Register != kNoRegister && !HistoryIndexOf(entry->Register, h)))
        {
            return RETVAL_FAILURE;
        }
    }
    const uint32_t payload[2] = {SVBIPayload(0), SVBIPayload(1)};
    RETVAL result = EmitSplit(payload, 2, list);
    if (Succeeded(result))
    {
        SCPStep move = CP(GEN4_CPIL_IMOV, SVBILimit(), 0xF, payload[1], kIdentity, 0);
        move.executionSize = 4;
        result = EmitCP(move, list);
    }
    return Succeeded(result) ? EmitJoin(payload, 2, list) : result;
}

RETVAL CGen6_0GeometryShaderDecomposer::StreamOutput(CGen4LIRInstructionList* list)
{
    const unsigned int vpp = m_VerticesPerPrimitive;
    if (!m_bDynamic && m_VerticesSinceCut < vpp)
    {
        // The primitive is not complete yet.
        return HasStreamOutput() ? RETVAL_SUCCESS : RETVAL_FAILURE;
    }
    if (!HasStreamOutput())
    {
        return RETVAL_FAILURE;
    }
    const unsigned int e = StreamedEntries();
    RETVAL result = RETVAL_SUCCESS;
    if (m_bDynamic)
    {
        result = IfCompare(SHADER_COMPARISON_GE, kSwizzleZ, VertexCounter(), vpp, list);
    }
    if (Succeeded(result))
    {
        result = MoveImmediate(Spare(0), kX, 0, list);
    }
    // The limit test: the overflow mark is set by any declared buffer the primitive would run past.
    for (unsigned int slot = 0; slot < 4 && Succeeded(result); ++slot)
    {
        if (!m_pStreamOutput->IsSlotDeclared(slot))
        {
            continue;
        }
        result = AddImmediate(GEN4_CPIL_UADD_I, StreamOutputTemporary(), kX, SVBIRegister(slot), kSwizzleY, vpp, list);
        if (Succeeded(result))
        {
            result = EmitCompareRegisters(GEN4_CPIL_UCMP, SHADER_COMPARISON_GT, StreamOutputTemporary(), kSwizzleX,
                                          SVBILimit(), slot * 0x55u, list);
        }
        if (Succeeded(result))
        {
            SCPStep mark = CP(GEN4_CPIL_MOV_I, Spare(0), kX);
            mark.immediate = 1;
            mark.executionSize = 4;
            mark.predicated = true;
            result = EmitCP(mark, list);
        }
    }
    if (Succeeded(result))
    {
        result = IfCompare(SHADER_COMPARISON_EQ, kSwizzleX, Spare(0), 0, list);
    }
    if (Succeeded(result))
    {
        result = m_bDynamic ? AddImmediate(GEN4_CPIL_UADD_I, PrimitiveCounter(), kZ, PrimitiveCounter(), kIdentity, 1,
                                           list)
                            : AddImmediate(GEN4_CPIL_UADD_I, StreamedPrimitiveCounter(), kX,
                                           StreamedPrimitiveCounter(), kIdentity, kStreamedPrimitiveUnit, list);
    }
    const bool passThrough = IsPassThroughShader();
    // The writes of one vertex order; the first carries the pass-through flags, the final one asks
    // for the write-back response when the last-emit flag is set.
    const auto writeOrder = [&](const unsigned int(&order)[3]) {
        RETVAL r = RETVAL_SUCCESS;
        for (unsigned int k = 0; k < vpp && k < 3 && Succeeded(r); ++k)
        {
            const bool first = passThrough && k == 0;
            r = StreamOutputBufferWrite(order[k], e, first, first, !passThrough, m_bLastEmit && k + 1 == vpp, list);
        }
        return r;
    };
    static const unsigned int kInOrder[3] = {0, 1, 2};
    static const unsigned int kSwapped[3] = {0, 2, 1};
    if (Succeeded(result))
    {
        if (vpp != 3)
        {
            result = writeOrder(kInOrder);
        }
        else if (!m_bDynamic)
        {
            // The vertex in strip counts from 1: odd closes the first, third ... triangle.
            result = writeOrder(m_VerticesSinceCut % 2 != 0 ? kInOrder : kSwapped);
        }
        else
        {
            SGSStep parity = GS(GEN4_GSIL_AND_IMMEDIATE, URBSlot(0), kX, VertexCounter(), 1);
            parity.executionSize = 4;
            parity.swizzle = kSwizzleZ;
            result = EmitGS(parity, list);
            if (Succeeded(result))
            {
                result = EmitCompare(GEN4_CPIL_UCMP, SHADER_COMPARISON_EQ, URBSlot(0), kSwizzleX, 0, list, kW);
            }
            if (Succeeded(result) && m_pChannel == nullptr)
            {
                result = RETVAL_FAILURE;
            }
            if (Succeeded(result))
            {
                SShaderSwizzle w{};
                w.Value = uint8_t(kSwizzleW);
                result = m_pChannel->CreateIf_FInstruction(w, false, list);
            }
            if (Succeeded(result))
            {
                result = writeOrder(kSwapped);
            }
            if (Succeeded(result))
            {
                result = Else(list);
            }
            if (Succeeded(result))
            {
                result = writeOrder(kInOrder);
            }
            if (Succeeded(result))
            {
                result = Endif(list);
            }
        }
    }
    if (Succeeded(result))
    {
        result = Endif(list);
    }
    return Succeeded(result) && m_bDynamic ? Endif(list) : result;
}

RETVAL CGen6_0GeometryShaderDecomposer::StreamOutputBufferWrite(unsigned int vertex, unsigned int entryCount,
                                                                bool flag1, bool flag2, bool flag3, bool last,
                                                                CGen4LIRInstructionList* list)
{
    if (!HasStreamOutput())
    {
        return RETVAL_FAILURE;
    }
    const unsigned int o = HistoryHeaderOffset();
    // The write, the index advance and the write-back of one vertex.
    const auto writeVertex = [&](bool response) {
        RETVAL r = GenerateCGen4GSSvbWriteInstruction(vertex, entryCount, flag1, flag2, flag3, false, o, list);
        for (unsigned int slot = 0; entryCount != 0 && slot < 4 && Succeeded(r); ++slot)
        {
            if (m_pStreamOutput->IsSlotDeclared(slot))
            {
                r = AddImmediate(GEN4_CPIL_UADD_I, SVBIRegister(slot), kY, SVBIRegister(slot), kSwizzleY, 1, list);
            }
        }
        return Succeeded(r) ? WriteSVBI(response, list) : r;
    };
    if (!m_bDynamic || !last)
    {
        return writeVertex(last);
    }
    // The replayed vertex that is the last one emitted asks for the response.
    RETVAL result = AddImmediate(GEN4_CPIL_IADD_I, WriteCommit(0), 0xF, PrimitiveCounter(), kSwizzleX, 1, list);
    if (Succeeded(result))
    {
        result = EmitCompareRegisters(GEN4_CPIL_UCMP, SHADER_COMPARISON_GE, WriteCommit(0), kSwizzleX,
                                      VertexCounter(), kSwizzleY, list);
    }
    if (Succeeded(result) && m_pChannel == nullptr)
    {
        result = RETVAL_FAILURE;
    }
    if (Succeeded(result))
    {
        SShaderSwizzle identity{};
        identity.Value = uint8_t(kIdentity);
        result = m_pChannel->CreateIf_FInstruction(identity, false, list);
    }
    if (Succeeded(result))
    {
        result = writeVertex(true);
    }
    if (Succeeded(result))
    {
        result = Else(list);
    }
    if (Succeeded(result))
    {
        result = writeVertex(false);
    }
    return Succeeded(result) ? Endif(list) : result;
}

RETVAL CGen6_0GeometryShaderDecomposer::GenerateCGen4GSSvbWriteInstruction(unsigned int vertex,
                                                                           unsigned int entryCount, bool flag1,
                                                                           bool flag2, bool flag3, bool commit,
                                                                           unsigned int headerOffset,
                                                                           CGen4LIRInstructionList* list)
{
    if (!HasStreamOutput() || vertex > 2)
    {
        return RETVAL_FAILURE;
    }
    CGen4GSSvbWriteInstruction* write = nullptr;
    RETVAL result = CGen4GSSvbWriteInstruction::Create(GetPlatform(),
                                                commit ? GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP_COMMIT
                                                       : GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP,
                                                8, 2 * entryCount, flag1, flag2, flag3, write);
    if (!Succeeded(result))
    {
        return result;
    }
    unsigned int k = 0;
    for (unsigned int i = 0; entryCount != 0 && i < m_pStreamOutput->GetNumEntries() && k + 2 <= write->m_RegSourceCount;
         ++i)
    {
        const SStreamOutputDeclaration* entry = m_pStreamOutput->GetStreamOutputDeclaration(i);
        if (entry == nullptr || entry->Register == kNoRegister)
        {
            continue;
        }
        // Entry c + o - 1, c the declared outputs up to the register, o the caller's header offset.
        unsigned int h = 0;
        const bool declared = HistoryIndexOf(entry->Register, h);
        h = h - HistoryHeaderOffset() + headerOffset;
        if (!declared || entry->Buffer > 3 || h >= kHistoryEntries)
        {
            write->Release();
            return RETVAL_FAILURE;
        }
        SetSource(*write, k++, SVBIRegister(entry->Buffer));
        SetSource(*write, k++, HistoryEntry(vertex, h), ComponentSwizzle(entry->Mask));
    }
    if (commit)
    {
        Dst(*write, 0, 0) = WriteCommit(0);
        Dst(*write, 0, 1) = WriteCommit(1);
        write->SetWriteCommit(true);
    }
    return Append(write, list);
}

RETVAL CGen6_0GeometryShaderDecomposer::WriteSVBI(bool withResponse, CGen4LIRInstructionList* list)
{
    return WriteSVBIWith(withResponse, true, true, list, 1);
}

RETVAL CGen6_0GeometryShaderDecomposer::SetNumSOPrimsWritten(CGen4LIRInstructionList* list)
{
    if (m_bDynamic)
    {
        const uint32_t counter = VertexCounter();
        SGSStep clear = GS(GEN4_GSIL_AND_IMMEDIATE, counter, kX, counter, ~kStreamedPrimitiveBits);
        clear.executionSize = 4;
        RETVAL result = EmitGS(clear, list);
        if (Succeeded(result))
        {
            SCPStep count = CP(GEN4_CPIL_IMUL_32BITRESULT_I, URBSlot(0), 0xF, PrimitiveCounter(), kSwizzleZ,
                               kStreamedPrimitiveUnit);
            count.executionSize = 4;
            result = EmitCP(count, list);
        }
        if (Succeeded(result))
        {
            SCPStep merge = CP(GEN4_CPIL_OR, counter, kX);
            merge.sourceCount = 2;
            merge.source[0] = counter;
            merge.source[1] = URBSlot(0);
            merge.executionSize = 4;
            result = EmitCP(merge, list);
        }
        return result;
    }
    return MergePrimitiveInfoIntoHeader(StreamedPrimitiveCounter(), list);
}

} // namespace GHAL3D

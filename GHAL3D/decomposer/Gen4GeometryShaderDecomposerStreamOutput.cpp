// CGen4GeometryShaderDecomposer: stream output. The history of the streamed outputs over the last
// emitted vertices, the room check of every declared buffer with the written and needed counts, the
// streamed vertex buffer writes of a completed primitive, and the reads and writes of the buffer
// indices and statistics; the generation 4.5 form's payload indices.
#include "GHAL3D/decomposer/Gen4GeometryShaderDecomposer.h"

#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSSvbWriteInstruction.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/shader/StreamOutput.h"

namespace GHAL3D
{

using namespace cplowering;

uint32_t CGen4GeometryShaderDecomposer::ComponentSwizzle(uint32_t mask)
{
    static const uint32_t kSwizzles[4] = {0xE4, 0xF9, 0xEE, 0xE7};
    for (unsigned int c = 0; c < 4; ++c)
    {
        if (mask & (1u << c))
        {
            return kSwizzles[c];
        }
    }
    return kSwizzles[0];
}

namespace
{

constexpr uint32_t kX = 1, kY = 2, kZ = 4, kW = 8;
constexpr uint32_t kSwizzleX = 0x00, kSwizzleZ = 0xAA, kSwizzleW = 0xFF;
// Workaround 31.5: count complete primitives in the statistics.
constexpr uint32_t kCountCompleteByte = 31;
constexpr uint32_t kCountCompleteBit = 5;

} // namespace

RETVAL CGen4GeometryShaderDecomposer::StoreVertexData(CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    const unsigned int vpp = m_VerticesPerPrimitive;
    for (unsigned int pass = 0; pass < 2 && Succeeded(result) && HasStreamOutput(); ++pass)
    {
        ClearHandled();
        for (unsigned int i = 0; Succeeded(result) && i < m_pStreamOutput->GetNumEntries(); ++i)
        {
            const SStreamOutputDeclaration* entry = m_pStreamOutput->GetStreamOutputDeclaration(i);
            if (entry == nullptr || entry->Register == kNoRegister || m_Handled.Test(entry->Register))
            {
                continue;
            }
            const uint32_t r = entry->Register;
            if (!m_Handled.SetGrowing(r))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            if (pass == 0)
            {
                result = LoadRegister(list, SHADER_FILE_OUTPUT, r, r);
                continue;
            }
            // Shift the history: the oldest slot first, the newest takes the output.
            if (vpp > 1)
            {
                result = EmitCopy(History(0, r), History(1, r), list);
            }
            if (Succeeded(result) && vpp > 2)
            {
                result = EmitCopy(History(1, r), History(2, r), list);
            }
            if (Succeeded(result))
            {
                result = EmitCopy(History(vpp == 0 ? 3 : vpp - 1, r), Staging(r), list);
            }
        }
    }
    return result;
}

RETVAL CGen4GeometryShaderDecomposer::StreamOutput(CGen4LIRInstructionList* list)
{
    return StreamOutputWith(false, list);
}

RETVAL CGen4_5GeometryShaderDecomposer::StreamOutput(CGen4LIRInstructionList* list)
{
    return StreamOutputWith(m_bSVBIPayload, list);
}

RETVAL CGen4GeometryShaderDecomposer::StreamOutputWith(bool payloadFlag, CGen4LIRInstructionList* list)
{
    if (!HasStreamOutput())
    {
        return RETVAL_FAILURE;
    }
    const unsigned int vpp = m_VerticesPerPrimitive;
    RETVAL result = RETVAL_SUCCESS;
    if (m_bDynamic)
    {
        result = IfPrimitiveInfo(kSwizzleZ, SHADER_COMPARISON_GE, vpp, list);
    }
    else if (m_VerticesSinceCut < vpp)
    {
        // The primitive is not complete yet.
        return RETVAL_SUCCESS;
    }
    const uint32_t statistics = Table() != nullptr ? Table()->m_StreamOutputStatisticsRegister : 0;
    // A 64-bit count in two channels: the low word with a carry into Flag(k), the high word under it.
    const auto count64 = [&](uint32_t reg, uint32_t low, uint32_t high, uint32_t flag, uint32_t swizzle) {
        SGSStep add = GS(GEN4_GSIL_ADD_IMMEDIATE_OVERFLOW, reg, low, reg, 1);
        add.flagDestination = flag;
        RETVAL r = EmitGS(add, list);
        if (Succeeded(r))
        {
            SGSStep carry = GS(GEN4_GSIL_PREDICATED_ADD_IMMEDIATE, reg, high, reg, 1);
            carry.flagSource = flag;
            carry.flagSwizzle = swizzle;
            r = EmitGS(carry, list);
        }
        return r;
    };
    if (Succeeded(result) && IsWorkaroundSet(kCountCompleteByte, kCountCompleteBit) && m_pShader != nullptr)
    {
        result = count64(statistics + 1, kX, kY, Flag(0), kSwizzleX);
    }
    if (Succeeded(result))
    {
        result = CountOverflowingBuffers(list);
    }
    // Primitives needed: low word now, its carry after the writes.
    if (Succeeded(result))
    {
        SGSStep needed = GS(GEN4_GSIL_ADD_IMMEDIATE_OVERFLOW, statistics, kZ, statistics, 1);
        needed.flagDestination = Flag(1);
        result = EmitGS(needed, list);
    }
    if (Succeeded(result))
    {
        result = EmitCompare(GEN4_CPIL_UCMP, SHADER_COMPARISON_EQ, Work(0), kIdentity, 0, list);
    }
    if (Succeeded(result))
    {
        result = EmitIf(list);
    }
    if (Succeeded(result))
    {
        result = count64(statistics, kX, kY, Flag(0), kSwizzleX);
    }
    if (Succeeded(result))
    {
        result = WritePrimitiveVertices(false, payloadFlag, list);
    }
    if (Succeeded(result))
    {
        result = EmitEndif(list);
    }
    if (Succeeded(result))
    {
        SGSStep carry = GS(GEN4_GSIL_PREDICATED_ADD_IMMEDIATE, statistics, kW, statistics, 1);
        carry.flagSource = Flag(1);
        carry.flagSwizzle = kSwizzleZ;
        result = EmitGS(carry, list);
    }
    if (Succeeded(result) && m_bDynamic)
    {
        result = EmitEndif(list);
    }
    return result;
}

RETVAL CGen4GeometryShaderDecomposer::StreamOutputBufferWrite(unsigned int v, unsigned int e, bool a, bool b, bool c,
                                                              CGen4LIRInstructionList* list)
{
    return WriteStreamedVertex(v, e, a, b, c, false, list);
}

RETVAL CGen4GeometryShaderDecomposer::WriteStreamedVertex(unsigned int v, unsigned int e, bool a, bool b, bool c,
                                                          bool packed, CGen4LIRInstructionList* list)
{
    if (!HasStreamOutput())
    {
        return RETVAL_FAILURE;
    }
    CGen4GSSvbWriteInstruction* write = nullptr;
    RETVAL result = CGen4GSSvbWriteInstruction::Create(GetPlatform(), GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE, 8, 2 * e,
                                                       a, b, c, write);
    if (!Succeeded(result))
    {
        return result;
    }
    unsigned int k = 0;
    for (unsigned int i = 0; e != 0 && i < m_pStreamOutput->GetNumEntries() && k + 2 <= write->m_RegSourceCount;
         ++i)
    {
        const SStreamOutputDeclaration* entry = m_pStreamOutput->GetStreamOutputDeclaration(i);
        if (entry == nullptr || entry->Register == kNoRegister)
        {
            continue;
        }
        const unsigned int index = packed ? PackedHistoryEntry(entry->Register) : entry->Register;
        SetSource(*write, k++, entry->Buffer <= 3 ? SVBIRegister(entry->Buffer) : 0);
        SetSource(*write, k++, v <= 2 ? History(v, index) : 0, ComponentSwizzle(entry->Mask));
    }
    result = Append(write, list);
    for (unsigned int slot = 0; e != 0 && slot < 4 && Succeeded(result); ++slot)
    {
        if (m_pStreamOutput->IsSlotDeclared(slot))
        {
            result = EmitCP(CP(GEN4_CPIL_UADD_I, SVBIRegister(slot), kX, SVBIRegister(slot), kSwizzleX, 1), list);
        }
    }
    return result;
}

unsigned int CGen4GeometryShaderDecomposer::PackedHistoryEntry(uint32_t r) const
{
    unsigned int q = 0;
    for (unsigned int k = 0; HasDeclaredOutputs() && k <= HighestOutput() && k <= r; ++k)
    {
        q += IsOutputDeclared(k) ? 1 : 0;
    }
    if (m_bVertexOutput)
    {
        return q + 2;
    }
    return q != 0 ? q - 1 : kNoRegister;
}

RETVAL CGen4GeometryShaderDecomposer::ReadSVBI(CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int b = 0; b < 4 && Succeeded(result) && HasStreamOutput(); ++b)
    {
        if (!m_pStreamOutput->IsSlotDeclared(b))
        {
            continue;
        }
        SGSStep read = GS(GEN4_GSIL_READ_SVBI, SVBIRegister(b), 0xF, PayloadHeader(), 0);
        read.executionSize = 8;
        read.size = 2;
        CGen4GSALUInstruction* made = nullptr;
        result = MakeGS(read, made);
        if (Succeeded(result))
        {
            made->SetStreamVertexBufferIndex(DeclaredSlotsBelow(b));
            result = Append(made, list);
        }
        if (Succeeded(result))
        {
            result = EmitSplit(Pair(SVBIRegister(b)), list);
        }
    }
    return result;
}

RETVAL CGen4_5GeometryShaderDecomposer::ReadSVBI(CGen4LIRInstructionList* list)
{
    if (!m_bCountPrimitives && !m_bSVBIPayload)
    {
        return CGen4GeometryShaderDecomposer::ReadSVBI(list);
    }
    const uint32_t payload = Table() != nullptr ? Table()->m_SVBIPayloadRegisters[0] : 0;
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int b = 0; b < 4 && Succeeded(result) && HasStreamOutput(); ++b)
    {
        if (!m_pStreamOutput->IsSlotDeclared(b))
        {
            continue;
        }
        const uint32_t swizzle = DeclaredSlotsBelow(b) * 0x55u;
        if (m_bCountPrimitives)
        {
            // Each thread writes exactly the static count of primitives.
            CGen4CPALUInstruction* multiply = nullptr;
            result = MakeCP(CP(GEN4_CPIL_UMUL_I, SVBIRegister(b), kX, payload, swizzle,
                               m_VerticesPerPrimitive * m_StaticPrimitiveCount),
                            multiply);
            if (Succeeded(result))
            {
                Dst(*multiply, 0) = SVBIRegister(b) + 1;
                Dst(*multiply, 1) = SVBIRegister(b);
                result = Append(multiply, list);
            }
        }
        else
        {
            result = EmitCP(CP(GEN4_CPIL_IMOV, SVBIRegister(b), kX, payload, swizzle, 0), list);
        }
    }
    return result;
}

RETVAL CGen4GeometryShaderDecomposer::WriteSVBI(bool withResponse, CGen4LIRInstructionList* list)
{
    return WriteSVBIWith(withResponse, m_bCountPrimitives, false, list);
}

RETVAL CGen4GeometryShaderDecomposer::WriteSVBIWith(bool withResponse, bool byThread, bool joinHeader,
                                                    CGen4LIRInstructionList* list, unsigned int indexComponent)
{
    RETVAL result = RETVAL_SUCCESS;
    const SPair header = Pair(PayloadHeader());
    for (unsigned int b = 0; b < 4 && Succeeded(result) && HasStreamOutput(); ++b)
    {
        if (!m_pStreamOutput->IsSlotDeclared(b))
        {
            continue;
        }
        const SPair pair = Pair(SVBIRegister(b));
        result = EmitJoin(pair, list);
        if (Succeeded(result) && joinHeader)
        {
            result = EmitJoin(header, list);
        }
        if (!Succeeded(result))
        {
            break;
        }
        SGSStep write = GS(GEN4_GSIL_WRITE_SVBI, 0, 0xF, PayloadHeader(), 0);
        write.executionSize = 1;
        write.size = withResponse ? 2 : 0;
        write.destination = WorkPair();
        write.source = header;
        write.second = pair;
        CGen4GSALUInstruction* made = nullptr;
        result = MakeGS(write, made);
        if (Succeeded(result))
        {
            made->SetDataPortIndexedByThreadid(byThread);
            made->SetStreamVertexBufferIndex(DeclaredSlotsBelow(b));
            made->SetDataPortDwordCount(1);
            if (indexComponent < 4)
            {
                result = made->ConvertSourceToReplicateScalar(1, pair.r[0], indexComponent);
            }
            if (Succeeded(result))
            {
                result = Append(made, list);
            }
            else
            {
                made->Release();
            }
        }
        if (Succeeded(result) && joinHeader)
        {
            result = EmitSplit(header, list);
        }
        if (Succeeded(result))
        {
            result = EmitSplit(pair, list);
        }
    }
    return result;
}

RETVAL CGen4GeometryShaderDecomposer::ReadStatistics(CGen4LIRInstructionList* list)
{
    const SPair statistics = Pair(Table() != nullptr ? Table()->m_StreamOutputStatisticsRegister : 0);
    SGSStep read = GS(GEN4_GSIL_READ_STATISTICS, 0, 0xF, PayloadHeader(), 0);
    read.executionSize = 8;
    read.size = 2;
    read.destination = statistics;
    CGen4GSALUInstruction* made = nullptr;
    RETVAL result = MakeGS(read, made);
    if (!Succeeded(result))
    {
        return result;
    }
    made->SetDataPortIndexedByThreadid(m_bCountPrimitives || IsWorkaroundSet(kCountCompleteByte, kCountCompleteBit));
    made->SetDataPortDwordCount(8);
    result = Append(made, list);
    return Succeeded(result) ? EmitSplit(statistics, list) : result;
}

RETVAL CGen4GeometryShaderDecomposer::WriteStatistics(bool withResponse, CGen4LIRInstructionList* list)
{
    const uint32_t first = Table() != nullptr ? Table()->m_StreamOutputStatisticsRegister : 0;
    const SPair statistics = Pair(first);
    RETVAL result = RETVAL_SUCCESS;
    if (IsWorkaroundSet(kCountCompleteByte, kCountCompleteBit) && m_pShader != nullptr)
    {
        SGSStep add = GS(GEN4_GSIL_ADD_IMMEDIATE_OVERFLOW, first + 1, kZ, first + 1, 1);
        result = EmitGS(add, list);
        if (Succeeded(result))
        {
            SGSStep carry = GS(GEN4_GSIL_PREDICATED_ADD_IMMEDIATE, first + 1, kW, first + 1, 1);
            carry.flagSwizzle = kSwizzleZ;
            result = EmitGS(carry, list);
        }
    }
    if (Succeeded(result))
    {
        result = EmitJoin(statistics, list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    SGSStep write = GS(GEN4_GSIL_WRITE_STATISTICS, 0, 0xF, PayloadHeader(), 0);
    write.executionSize = 8;
    write.size = withResponse ? 2 : 0;
    write.destination = WorkPair();
    write.source = Pair(PayloadHeader());
    write.second = statistics;
    CGen4GSALUInstruction* made = nullptr;
    result = MakeGS(write, made);
    if (!Succeeded(result))
    {
        return result;
    }
    made->SetDataPortIndexedByThreadid(m_bCountPrimitives || IsWorkaroundSet(kCountCompleteByte, kCountCompleteBit));
    made->SetDataPortDwordCount(8);
    result = Append(made, list);
    return Succeeded(result) ? EmitSplit(statistics, list) : result;
}

RETVAL CGen4GeometryShaderDecomposer::IncrementPrimitiveCount(CGen4LIRInstructionList* list)
{
    if (m_pShader == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t second = (Table() != nullptr ? Table()->m_StreamOutputStatisticsRegister : 0) + 1;
    RETVAL result = m_bDynamic ? IfPrimitiveInfo(kSwizzleZ, SHADER_COMPARISON_GE, m_VerticesPerPrimitive, list)
                               : RETVAL_SUCCESS;
    if (Succeeded(result) && (m_bDynamic || m_VerticesSinceCut >= m_VerticesPerPrimitive))
    {
        result = EmitGS(GS(GEN4_GSIL_ADD_IMMEDIATE_OVERFLOW, second, kX, second, 1), list);
        if (Succeeded(result))
        {
            SGSStep carry = GS(GEN4_GSIL_PREDICATED_ADD_IMMEDIATE, second, kY, second, 1);
            carry.flagSwizzle = kSwizzleX;
            result = EmitGS(carry, list);
        }
    }
    return Succeeded(result) && m_bDynamic ? EmitEndif(list) : result;
}

RETVAL CGen4GeometryShaderDecomposer::CountOverflowingBuffers(CGen4LIRInstructionList* list)
{
    const unsigned int vpp = m_VerticesPerPrimitive;
    RETVAL result = EmitCP(CP(GEN4_CPIL_MOV_I, Work(0)), list);
    for (unsigned int b = 0; b < 4 && Succeeded(result) && HasStreamOutput(); ++b)
    {
        if (!m_pStreamOutput->IsSlotDeclared(b))
        {
            continue;
        }
        result = EmitCP(CP(GEN4_CPIL_UADD_I, WorkGroup1(), 0xF, SVBIRegister(b), kIdentity, vpp), list);
        if (Succeeded(result))
        {
            const uint32_t maxSwizzle = b * 0x55u;
            result = EmitCompareRegisters(GEN4_CPIL_UCMP, SHADER_COMPARISON_GT, WorkGroup1(), kSwizzleX,
                                          Table() != nullptr ? Table()->m_MaxStreamBufferIndexRegister : 0, maxSwizzle,
                                          list);
        }
        if (Succeeded(result))
        {
            SCPStep overflow = CP(GEN4_CPIL_UADD_I, Work(0), 0xF, Work(0), kIdentity, 1);
            overflow.predicated = true;
            result = EmitCP(overflow, list);
        }
    }
    return result;
}

RETVAL CGen4GeometryShaderDecomposer::WritePrimitiveVertices(bool first, bool third, CGen4LIRInstructionList* list)
{
    const unsigned int vpp = m_VerticesPerPrimitive;
    const unsigned int e = StreamedEntries();
    const auto writeSlots = [&](const unsigned int (&order)[3]) {
        RETVAL r = RETVAL_SUCCESS;
        for (unsigned int k = 0; k < vpp && k < 3 && Succeeded(r); ++k)
        {
            const bool flag = first && k == 0;
            r = StreamOutputBufferWrite(order[k], e, flag, flag, third, list);
        }
        return r;
    };
    static const unsigned int kInOrder[3] = {0, 1, 2};
    static const unsigned int kRestored[3] = {0, 2, 1};
    if (vpp == 3 && !m_bDynamic)
    {
        // Every second triangle of a strip has its winding restored.
        return writeSlots(m_VerticesSinceCut % 2 == 0 ? kRestored : kInOrder);
    }
    if (vpp != 3)
    {
        return writeSlots(kInOrder);
    }
    // The parity of the vertices since the cut.
    SGSStep parity = GS(GEN4_GSIL_AND_IMMEDIATE, Staging(0), kX, PrimitiveInfoRegister(), 1);
    parity.swizzle = kSwizzleZ;
    RETVAL result = EmitGS(parity, list);
    if (Succeeded(result))
    {
        result = EmitCompare(GEN4_CPIL_UCMP, SHADER_COMPARISON_EQ, Staging(0), kIdentity, 0, list, kW);
    }
    if (Succeeded(result))
    {
        result = EmitIf(list, kSwizzleW);
    }
    if (Succeeded(result))
    {
        result = writeSlots(kRestored);
    }
    if (Succeeded(result))
    {
        result = EmitElse(list);
    }
    if (Succeeded(result))
    {
        result = writeSlots(kInOrder);
    }
    return Succeeded(result) ? EmitEndif(list) : result;
}

} // namespace GHAL3D

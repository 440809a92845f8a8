// CGen5_75GeometryShaderDecomposer: stream output during the replay. The primitive a replayed vertex
// completes goes to the streamed vertex buffers when no declared buffer would run past its highest
// index; the written primitives are counted for the primitive-info word of the last URB write. The
// indices come from the FF_SYNC response, or from the payload for a stream-output-only kernel.
#include "GHAL3D/decomposer/Gen5_75GeometryShaderDecomposer.h"

#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSALUInstruction.h"
#include "GHAL3D/shader/StreamOutput.h"

namespace GHAL3D
{

using namespace cplowering;

namespace
{

// Emits the code that streams out a finished primitive and keeps count of it. StreamOutput nests
// its tests and, inside them, adds one to the count register and writes the vertices.
// SetNumSOPrimsWritten shifts that same register into place for the primitive-info dword, in a
// run-time register or through MergePrimitiveInfoIntoHeader. ReadSVBI moves the payload's indices
// into registers. Steps are chained on the result, so the first failure stops the sequence and is
// returned.
constexpr uint32_t kX = 1, kZ = 4;
// A swizzle spends two bits per component: 0x00 reads x four times, 0xAA (10 10 10 10) reads z
// four times.
constexpr uint32_t kSwizzleX = 0x00, kSwizzleZ = 0xAA;
// The streamed-primitive count sits in bits 16-26 of the primitive-info dword.
constexpr uint32_t kStreamedPrimitiveUnit = 0x10000u;
// Zeroes 0x07FF0000, the eleven bits of the count, and keeps bits 0-15 and 27-31.
constexpr uint32_t kStreamedPrimitiveClear = 0xF800FFFFu;

} // namespace

RETVAL CGen5_75GeometryShaderDecomposer::StreamOutput(CGen4LIRInstructionList* list)
{
    if (!HasStreamOutput())
    {
        return RETVAL_FAILURE;
    }
    const unsigned int vpp = m_VerticesPerPrimitive;
    RETVAL result = RETVAL_SUCCESS;
    // With m_bDynamic the completeness test becomes an emitted if. Otherwise m_VerticesSinceCut
    // decides now: at three vertices per primitive, 2 returns without emitting anything and 3 goes
    // on.
    if (m_bDynamic)
    {
        result = IfPrimitiveInfo(kSwizzleZ, SHADER_COMPARISON_GE, vpp, list);
    }
    else if (m_VerticesSinceCut < vpp)
    {
        // The primitive is not complete yet.
        return RETVAL_SUCCESS;
    }
    if (Succeeded(result))
    {
        result = CountOverflowingBuffers(list);
    }
    if (Succeeded(result))
    {
        // The if opens only on an overflow count of zero, so one full buffer keeps the primitive
        // out of all of them.
        result = EmitCompare(GEN4_CPIL_UCMP, SHADER_COMPARISON_EQ, Work(0), kSwizzleX, 0, list);
    }
    if (Succeeded(result))
    {
        result = EmitIf(list);
    }
    if (Succeeded(result))
    {
        const uint32_t count = StreamOutputPrimitiveCount();
        // The increment sits inside the if, so a primitive that is not written is not counted.
        result = EmitCP(CP(GEN4_CPIL_UADD_I, count, kX, count, kIdentity, 1), list);
    }
    if (Succeeded(result))
    {
        const bool passThrough = IsPassThroughShader();
        result = WritePrimitiveVertices(passThrough, !passThrough, list);
    }
    if (Succeeded(result))
    {
        result = EmitEndif(list);
    }
    // The dynamic form opened two ifs and needs a second endif; the static form opened one.
    return Succeeded(result) && m_bDynamic ? EmitEndif(list) : result;
}

RETVAL CGen5_75GeometryShaderDecomposer::StreamOutputBufferWrite(unsigned int v, unsigned int e, bool a, bool b,
                                                                 bool c, CGen4LIRInstructionList* list)
{
    return WriteStreamedVertex(v, e, a, b, c, true, list);
}

RETVAL CGen5_75GeometryShaderDecomposer::ReadSVBI(CGen4LIRInstructionList* list)
{
    const CGen4GeometryShaderSymbolTable* t = Table();
    const uint32_t payload[2] = {t != nullptr ? t->m_SVBIPayloadRegisters[0] : 0,
                                 t != nullptr ? t->m_SVBIPayloadRegisters[1] : 0};
    RETVAL result = EmitSplit(payload, 2, list);
    for (unsigned int b = 0; b < 4 && m_bStreamOutputOnly && HasStreamOutput() && Succeeded(result); ++b)
    {
        if (m_pStreamOutput->IsSlotDeclared(b))
        {
            SGSStep move = GS(GEN4_GSIL_MOV, SVBIRegister(b), kAll, payload[0], 0);
            move.executionSize = 4;
            // Multiplying by 0x55 replicates component b: slot 2 gives 0xAA, so the payload's z
            // fills the whole index register.
            move.swizzle = b * 0x55u;
            result = EmitGS(move, list);
        }
    }
    if (Succeeded(result))
    {
        result = EmitCP(CP(GEN4_CPIL_IMOV, t != nullptr ? t->m_MaxStreamBufferIndexRegister : 0, kAll, payload[1],
                           kIdentity, 0),
                        list);
    }
    return Succeeded(result) ? EmitJoin(payload, 2, list) : result;
}

RETVAL CGen5_75GeometryShaderDecomposer::WriteSVBI(bool withResponse, CGen4LIRInstructionList* list)
{
    return WriteSVBIWith(withResponse, true, true, list);
}

RETVAL CGen5_75GeometryShaderDecomposer::SetNumSOPrimsWritten(CGen4LIRInstructionList* list)
{
    // Multiplying by 0x10000 shifts the count up 16 bits, so 3 primitives become 0x30000. The code
    // below takes the product from Staging(0).
    RETVAL result = EmitWideMultiply(Staging(1), Staging(0), StreamOutputPrimitiveCount(), kIdentity,
                                     kStreamedPrimitiveUnit, list);
    if (!Succeeded(result))
    {
        return result;
    }
    const uint32_t info = PrimitiveInfoRegister();
    if (m_bDynamic)
    {
        // The old count has to go first because OR can only set bits: 1 merged with 2 would read
        // as 3.
        SGSStep clear = GS(GEN4_GSIL_AND_IMMEDIATE, info, kX, info, kStreamedPrimitiveClear);
        clear.executionSize = 4;
        result = EmitGS(clear, list);
        if (Succeeded(result))
        {
            SCPStep merge = CP(GEN4_CPIL_OR, info, kX);
            merge.sourceCount = 2;
            merge.source[0] = info;
            merge.swizzle[0] = kSwizzleX;
            merge.source[1] = Staging(0);
            merge.swizzle[1] = kSwizzleX;
            result = EmitCP(merge, list);
        }
        return result;
    }
    // In the static form the remaining primitive info is a constant, so it goes in as an immediate
    // with the count.
    return MergePrimitiveInfoIntoHeader(Staging(0), list);
}

RETVAL CGen5_75GeometryShaderDecomposer::MergePrimitiveInfoIntoHeader(uint32_t count, CGen4LIRInstructionList* list)
{
    const SPair header = Pair(URBHeader());
    RETVAL result = EmitSplit(header, list);
    if (Succeeded(result))
    {
        // The shifted count is read from x and lands, combined with the constant, in the header's
        // z; the mask leaves the header's other components alone.
        SGSStep merge = GS(GEN4_GSIL_OR_IMMEDIATE, URBHeader(), kZ, count, m_PrimitiveInfo);
        merge.executionSize = 4;
        merge.swizzle = kSwizzleX;
        result = EmitGS(merge, list);
    }
    return Succeeded(result) ? EmitJoin(header, list) : result;
}

} // namespace GHAL3D

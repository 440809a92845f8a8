// CGen4GeometryShaderDecomposer: the vertex header of each emitted vertex (clip flags from the clip and
// cull distances, the render target array and viewport indices, the position in normalized device
// coordinates with its workaround variants) and the primitive ID of the input primitive, with its
// write-back for the kernels whose hardware path does not deliver the next one.
#include "GHAL3D/decomposer/Gen4GeometryShaderDecomposer.h"

#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"
#include "GHAL3D/kernel/KernelProgramCacheKeys.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4InitInstruction.h"
#include "GHAL3D/shader/StageShaders.h"

namespace GHAL3D
{

using namespace cplowering;

namespace
{

constexpr uint32_t kX = 1, kY = 2, kZ = 4, kW = 8;
constexpr uint32_t kXYZ = kX | kY | kZ;
constexpr uint32_t kSwizzleZ = 0xAA, kSwizzleW = 0xFF;
// Position conversion variants: 16.2 marking, 16.3 zeroing, 17.1 add 0.0 first.
constexpr uint32_t kMarkingByte = 16, kMarkingBit = 2;
constexpr uint32_t kZeroingByte = 16, kZeroingBit = 3;
constexpr uint32_t kAddZeroByte = 17, kAddZeroBit = 1;

uint32_t ChannelSwizzle(unsigned int c)
{
    return (c & 3u) * 0x55u;
}

} // namespace

RETVAL CGen4GeometryShaderDecomposer::CreateVertexHeader(CGen4LIRInstructionList* list, unsigned int position)
{
    const uint64_t reference =
        m_pKey == nullptr ? 0
        : m_bGen6Key      ? static_cast<const SGen6GeometryShaderKernelProgramCacheKey*>(m_pKey)->GeometryShader
                          : static_cast<const SGen4GeometryShaderKernelProgramCacheKey*>(m_pKey)->GeometryShader;
    if (reference == 0)
    {
        // A generated shader passes the header of its input vertex on.
        const unsigned int vertex = m_EmittedVertices - 1;
        const uint32_t header =
            vertex < 6 && Table() != nullptr ? Table()->m_InputVertexHeaderRegisters[vertex] : 0;
        RETVAL result = EmitCopy(VUEHeader(0), header, list);
        if (Succeeded(result))
        {
            result = EmitCopy(VUEHeader(1), vertex < 6 ? header + 1 : 1, list);
        }
        return Succeeded(result) ? Copy4DNDCSpacePosition(list) : result;
    }
    RETVAL result = RETVAL_SUCCESS;
    m_ClipDistanceCount = 0;
    const CShaderOutputDecl* outputs = m_pShader != nullptr ? m_pShader->GetOutputDeclarations() : nullptr;
    for (unsigned int r = 0; outputs != nullptr && outputs->HasDeclarations() && r <= outputs->GetHighest(); ++r)
    {
        if (!outputs->IsDeclared(r))
        {
            continue;
        }
        if (m_ClipDistanceCount < 2)
        {
            m_ClipDistanceRegisters[m_ClipDistanceCount] = 0;
            m_ClipDistanceMasks[m_ClipDistanceCount] = 0;
        }
        bool clip = false;
        const SShaderOutputDeclType record = outputs->GetRecord(r);
        for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
        {
            switch (record.GetUsage(c))
            {
            case SHADER_USAGE_CLIP_DISTANCE:
            case SHADER_USAGE_CULL_DISTANCE:
                if (m_ClipDistanceCount < 2)
                {
                    m_ClipDistanceRegisters[m_ClipDistanceCount] = r;
                    m_ClipDistanceMasks[m_ClipDistanceCount] |= 1u << c;
                    clip = true;
                }
                else
                {
                    // At most two registers carry clip or cull distances.
                    return RETVAL_FAILURE;
                }
                break;
            case SHADER_USAGE_RENDER_TARGET_ARRAY_INDEX:
                result = OutputRenderTargetArrayIndex(r, c, list);
                break;
            case SHADER_USAGE_VIEWPORT_ARRAY_INDEX:
                result = OutputViewportArrayIndex(r, c, list);
                break;
            default:
                break;
            }
        }
        if (!Succeeded(result))
        {
            return result;
        }
        m_ClipDistanceCount += clip ? 1 : 0;
    }
    if (m_ClipDistanceCount != 0)
    {
        result = OutputClipCullDistance(list);
    }
    if (Succeeded(result))
    {
        result = LoadRegister(list, SHADER_FILE_OUTPUT, position, 0);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    const uint32_t p = Staging(0);
    const uint32_t r = ReciprocalW();
    const bool marking = IsWorkaroundSet(kMarkingByte, kMarkingBit);
    const bool zeroing = !marking && IsWorkaroundSet(kZeroingByte, kZeroingBit);
    if (marking || zeroing)
    {
        result = EmitCompare(GEN4_CPIL_FCMP, SHADER_COMPARISON_LT, p, kIdentity, 0, list);
    }
    if (Succeeded(result) && IsWorkaroundSet(kAddZeroByte, kAddZeroBit))
    {
        result = EmitCP(CP(GEN4_CPIL_FADD_I, p, 0xF, p, kIdentity, 0), list);
    }
    // The predicated steps read Flag(0) with swizzle w: where w is negative.
    const auto predicated = [](SCPStep step, bool inverse) {
        step.predicated = true;
        step.inverse = inverse;
        step.predicateSwizzle = kSwizzleW;
        return step;
    };
    SCPStep divide = CP(GEN4_CPIL_FMUL, VUEHeader(1), kXYZ);
    divide.sourceCount = 2;
    divide.source[0] = p;
    divide.source[1] = r;
    divide.swizzle[1] = kSwizzleW;
    SCPStep inverseW = CP(GEN4_CPIL_FMOV, VUEHeader(1), kW, r, kIdentity, 0);
    if (marking)
    {
        if (Succeeded(result))
        {
            result = EmitCP(predicated(CP(GEN4_CPIL_OR_I, VUEHeader(0), kW, VUEHeader(0), kIdentity, 128), false),
                            list);
        }
        if (Succeeded(result))
        {
            result = EmitCP(predicated(CP(GEN4_CPIL_MOV_I, VUEHeader(1)), false), list);
        }
        if (Succeeded(result) && m_ClipDistanceCount == 0)
        {
            result = EmitCP(
                predicated(CP(GEN4_CPIL_AND_I, VUEHeader(0), kW, VUEHeader(0), kIdentity, uint32_t(-129)), true), list);
        }
        if (Succeeded(result))
        {
            result = EmitCP(predicated(divide, true), list);
        }
        if (Succeeded(result))
        {
            result = EmitCP(predicated(inverseW, true), list);
        }
    }
    else if (zeroing)
    {
        if (Succeeded(result))
        {
            result = EmitCP(predicated(CP(GEN4_CPIL_MOV_I, VUEHeader(1), kXYZ), false), list);
        }
        if (Succeeded(result))
        {
            result = EmitCP(predicated(divide, true), list);
        }
        if (Succeeded(result))
        {
            result = EmitCP(inverseW, list);
        }
    }
    else
    {
        if (Succeeded(result))
        {
            result = EmitCP(divide, list);
        }
        if (Succeeded(result))
        {
            result = EmitCP(inverseW, list);
        }
    }
    return Succeeded(result) ? Copy4DNDCSpacePosition(list, position) : result;
}

RETVAL CGen4GeometryShaderDecomposer::InverseW(CGen4LIRInstructionList* list, unsigned int position)
{
    RETVAL result = LoadRegister(list, SHADER_FILE_OUTPUT, position, 0);
    const SPair reciprocal = Pair(ReciprocalW());
    if (Succeeded(result))
    {
        result = EmitJoin(reciprocal, list);
    }
    if (Succeeded(result))
    {
        SCPStep step = CP(GEN4_CPIL_FRCP, ReciprocalW(), 0xF, Staging(0), kSwizzleW, 0);
        step.size = 2;
        result = EmitCP(step, list);
    }
    return Succeeded(result) ? EmitSplit(reciprocal, list) : result;
}

RETVAL CGen4GeometryShaderDecomposer::OutputClipCullDistance(CGen4LIRInstructionList* list)
{
    // A failing load (out of memory) ends the header: no copy may go missing.
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; k < m_ClipDistanceCount && k < 2 && Succeeded(result); ++k)
    {
        result = LoadRegister(list, SHADER_FILE_OUTPUT, m_ClipDistanceRegisters[k], k);
    }
    if (Succeeded(result) && m_ClipDistanceCount == 1)
    {
        // The pair below is then wholly defined.
        CGen4InitInstruction* init = nullptr;
        result = CGen4InitInstruction::Create(GetPlatform(), GEN4_INITIL_REG, 1, init);
        if (Succeeded(result))
        {
            Dst(*init, 0) = Staging(1);
            result = Append(init, list);
        }
    }
    const SPair work = WorkPair();
    const uint32_t staging[2] = {Staging(0), Staging(1)};
    if (Succeeded(result))
    {
        result = EmitJoin(staging, 2, list, 0, work.r);
    }
    if (Succeeded(result))
    {
        SGSStep compare = GS(GEN4_GSIL_CMP_GE_IMMEDIATE, 0, 0xF, 0, 0);
        compare.executionSize = 8;
        compare.size = 2;
        compare.source = work;
        result = EmitGS(compare, list);
    }
    if (Succeeded(result))
    {
        result = EmitSplit(work, list);
    }
    if (Succeeded(result))
    {
        SGSStep flags = GS(GEN4_GSIL_FLAGTOREG, Work(0), 0xF, 0, 0);
        result = EmitGS(flags, list);
    }
    if (Succeeded(result))
    {
        // A bit is now set where a distance is negative.
        result = EmitCP(CP(GEN4_CPIL_NOT, Work(0), 0xF, Work(0), kIdentity, 0), list);
    }
    if (Succeeded(result))
    {
        const uint32_t mask = m_ClipDistanceMasks[0] | m_ClipDistanceMasks[1] << 4;
        SGSStep combine = GS(GEN4_GSIL_AND_IMMEDIATE, VUEHeader(0), kW, Work(0), mask);
        combine.swizzle = 0x00;
        result = EmitGS(combine, list);
    }
    return result;
}

RETVAL CGen4GeometryShaderDecomposer::OutputRenderTargetArrayIndex(unsigned int r, unsigned int c,
                                                                   CGen4LIRInstructionList* list)
{
    RETVAL result = LoadRegister(list, SHADER_FILE_OUTPUT, r, 0);
    if (!Succeeded(result))
    {
        return result;
    }
    // Clamped to 0-2047.
    result = EmitCompare(GEN4_CPIL_ICMP, SHADER_COMPARISON_GE, Staging(0), ChannelSwizzle(c), 0, list);
    if (Succeeded(result))
    {
        result = EmitCP(CP(GEN4_CPIL_ISEL_I, Work(0), 0xF, Staging(0), ChannelSwizzle(c), 0), list);
    }
    if (Succeeded(result))
    {
        result = EmitCompare(GEN4_CPIL_ICMP, SHADER_COMPARISON_LE, Work(0), kIdentity, 2047, list);
    }
    return Succeeded(result) ? EmitCP(CP(GEN4_CPIL_ISEL_I, VUEHeader(0), kY, Work(0), kIdentity, 2047), list) : result;
}

RETVAL CGen4GeometryShaderDecomposer::OutputViewportArrayIndex(unsigned int r, unsigned int c,
                                                               CGen4LIRInstructionList* list)
{
    const RETVAL result = LoadRegister(list, SHADER_FILE_OUTPUT, r, 0);
    return !Succeeded(result) ? result : EmitCP(CP(GEN4_CPIL_IMOV, VUEHeader(0), kZ, Staging(0), ChannelSwizzle(c), 0), list);
}

RETVAL CGen4GeometryShaderDecomposer::OutputPrimitiveID(CGen4LIRInstructionList* list)
{
    // The larger of two input primitive IDs.
    const auto larger = [&](unsigned int a, unsigned int b) {
        RETVAL result = EmitCompareRegisters(GEN4_CPIL_ICMP, SHADER_COMPARISON_GE, InputPrimitiveID(a), kIdentity,
                                             InputPrimitiveID(b), kIdentity, list);
        if (Succeeded(result))
        {
            SCPStep select = CP(GEN4_CPIL_ISEL, PrimitiveIDRegister());
            select.sourceCount = 2;
            select.source[0] = InputPrimitiveID(a);
            select.source[1] = InputPrimitiveID(b);
            result = EmitCP(select, list);
        }
        return result;
    };
    RETVAL result = RETVAL_SUCCESS;
    switch (InputPrimitive())
    {
    case 0:
        return CopyPrimitiveID(0, list);
    case 1:
        return CopyPrimitiveID(1, list);
    case 2:
    {
        if (m_bPrimitiveIDOutput)
        {
            return larger(1, 2);
        }
        // A reversed triangle strip (hardware topology 13) takes the second vertex's ID.
        const uint32_t header = m_bCountPrimitives && Table() != nullptr ? Table()->m_CountPrimitivesPayloadRegister
                                                                         : PayloadHeader();
        SGSStep topology = GS(GEN4_GSIL_AND_IMMEDIATE, 0, 0xF, 0, 31);
        topology.size = 2;
        topology.destination = WorkPair();
        topology.source = Pair(header);
        topology.swizzle = kSwizzleZ;
        result = EmitGS(topology, list);
        if (Succeeded(result))
        {
            result = EmitSplit(WorkPair(), list);
        }
        if (Succeeded(result))
        {
            result = EmitCompare(GEN4_CPIL_UCMP, SHADER_COMPARISON_EQ, Work(0), kIdentity, 13, list);
        }
        if (Succeeded(result))
        {
            result = EmitIf(list);
        }
        if (Succeeded(result))
        {
            result = CopyPrimitiveID(1, list);
        }
        if (Succeeded(result))
        {
            result = EmitElse(list);
        }
        if (Succeeded(result))
        {
            result = CopyPrimitiveID(2, list);
        }
        return Succeeded(result) ? EmitEndif(list) : result;
    }
    case 3:
    {
        if (!m_bPrimitiveIDWriteBack)
        {
            return CopyPrimitiveID(2, list);
        }
        const SPair id = {{PrimitiveIDRegister(), Table() != nullptr ? Table()->m_PrimitiveIDRegisters[1] : 0}};
        result = EmitCompare(GEN4_CPIL_UCMP, SHADER_COMPARISON_EQ, InputPrimitiveID(2), kIdentity, 0, list);
        if (Succeeded(result))
        {
            result = EmitIf(list);
        }
        if (Succeeded(result))
        {
            result = CopyPrimitiveID(2, list);
        }
        if (Succeeded(result))
        {
            result = EmitElse(list);
        }
        if (Succeeded(result))
        {
            SGSStep read = GS(GEN4_GSIL_READ_PRIMITIVE_ID, 0, 0xF, 0, 0);
            read.executionSize = 8;
            read.size = 2;
            read.destination = id;
            read.source = Pair(PayloadHeader());
            result = EmitGS(read, list);
        }
        if (Succeeded(result))
        {
            result = EmitSplit(id, list);
        }
        return Succeeded(result) ? EmitEndif(list) : result;
    }
    case 4:
        return larger(2, 4);
    default:
        return RETVAL_FAILURE;
    }
}

RETVAL CGen4GeometryShaderDecomposer::WritePrimitiveID(bool withResponse, CGen4LIRInstructionList* list)
{
    if (!m_bPrimitiveIDWriteBack)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = EmitCP(CP(GEN4_CPIL_UADD_I, Work(0), kX, PrimitiveIDRegister(), kIdentity, 1), list);
    const SPair work = WorkPair();
    if (Succeeded(result))
    {
        result = EmitJoin(work, list);
    }
    if (Succeeded(result))
    {
        SGSStep write = GS(GEN4_GSIL_WRITE_PRIMITIVE_ID, 0, 0xF, 0, 0);
        write.executionSize = 8;
        write.size = withResponse ? 2 : 0;
        write.destination = work;
        write.source = Pair(PayloadHeader());
        write.second = work;
        result = EmitGS(write, list);
    }
    return Succeeded(result) ? EmitSplit(work, list) : result;
}

} // namespace GHAL3D

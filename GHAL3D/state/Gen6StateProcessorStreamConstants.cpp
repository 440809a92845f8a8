// CGen6StateProcessorStream: the push constants of the vertex, geometry and pixel shader stages.
#include "GHAL3D/state/Gen6StateProcessorStream.h"
#include "GHAL3D/state/Gen6StateProcessorStreamAccess.h"

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/kernel/Gen6StageKernelPrograms.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"
#include "GHAL3D/state/Gen6StateProcessorCache.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

constexpr uint32_t kUnitBytes = 32;
constexpr uint32_t kPushConstantAlignment = 32;
constexpr float kLn2 = 0.6931471f;
constexpr float kSqrtLn2 = 0.8325546f;

void PutFloat(uint8_t*& cursor, float v)
{
    std::memcpy(cursor, &v, sizeof(v));
    cursor += sizeof(v);
}

} // namespace

void CGen6StateProcessorStream::CopyShaderConstantRegisters(uint32_t mask, const SVector4<float>* registers,
                                                            uint8_t*& cursor) const
{
    // Bit b of the mask reads registers 2b and 2b + 1, in register order.
    static_assert(kGen6ConstantRegisterCount % 2 == 0 && kGen6ConstantRegisterCount / 2 <= 32, "two registers a bit");
    constexpr uint32_t kUnits = kGen6ConstantRegisterCount / 2;
    uint32_t pending = kUnits == 32 ? mask : mask & ((1u << (kUnits % 32)) - 1u);
    while (pending != 0)
    {
        const uint32_t b = static_cast<uint32_t>(__builtin_ctz(pending));
        pending &= pending - 1;
        std::memcpy(cursor, &registers[2 * b], 2 * sizeof(SVector4<float>));
        cursor += 2 * sizeof(SVector4<float>);
    }
}

RETVAL CGen6StateProcessorStream::CopyPixelShaderCurbeNonOrthogonalState(uint32_t mask, uint8_t*& cursor)
{
    const SGen6StateProcessorContext* c = Context();
    const CPixelShader* ps = static_cast<const CPixelShader*>(c->Api.PixelShader);
    if ((mask & 1u) != 0 && ps != nullptr && ps->DeclaresInputSampleIndex())
    {
        const uint8_t indices[4] = {0, 1, 2, 3};
        const uint8_t zero[4] = {};
        std::memcpy(cursor, c->Gen6.SampleCount == 4 ? indices : zero, 4);
        cursor += kUnitBytes;
    }
    if ((mask & 2u) != 0)
    {
        const SGen6SoftwareState& s = c->Gen6;
        uint8_t* unit = cursor;
        PutFloat(unit, s.FogColor.Red);
        PutFloat(unit, s.FogColor.Green);
        PutFloat(unit, s.FogColor.Blue);
        PutFloat(unit, s.FogColor.Alpha);
        PutFloat(unit, s.FogLinearStart);
        PutFloat(unit, s.FogLinearEnd);
        PutFloat(unit, s.FogDensity / kLn2);
        PutFloat(unit, s.FogDensity / kSqrtLn2);
        cursor += kUnitBytes;
    }
    if ((mask & 4u) != 0)
    {
        float height = 0.0f;
        const uint32_t highest = ps != nullptr ? ps->GetMaxRenderTargetIndex() : 0xFFFFFFFFu;
        for (uint32_t i = 0; ps != nullptr && highest != 0xFFFFFFFFu && i <= highest && i <= 9; ++i)
        {
            if (!ps->GetRenderTargetActive(i))
            {
                continue;
            }
            const CSurfaceState* target =
                static_cast<const CSurfaceState*>(c->Api.ColorBufferStates[ps->GetRenderTargetUsageIndex(i)]);
            const uint32_t type = target != nullptr ? static_cast<uint32_t>(target->m_SurfaceType) : 0;
            if (type == SURFACE_TYPE_2D || type == SURFACE_TYPE_3D || type == SURFACE_TYPE_CUBE)
            {
                height = static_cast<float>(static_cast<const CSurface2DState*>(target)->m_Height) - 1.0f;
            }
        }
        std::memset(cursor, 0, kUnitBytes);
        std::memcpy(cursor, &height, sizeof(height));
        cursor += kUnitBytes;
    }
    return (mask & ~7u) == 0 ? RETVAL_SUCCESS : RETVAL_FAILURE;
}

RETVAL CGen6StateProcessorStream::GetShaderConstantBufferRange(uint32_t k, const CGen6KernelProgram* kernel,
                                                               const HANDLE_TYPE* buffers, uint8_t*& address,
                                                               uint32_t& length) const
{
    address = nullptr;
    length = kernel != nullptr ? kernel->GetConstantBufferReadLength(k) : 0;
    if (length == 0)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t index = kernel->GetConstantBufferIndex(k);
    const CSurfaceState* buffer =
        index < kConstantBufferSlotCount ? static_cast<const CSurfaceState*>(buffers[index]) : nullptr;
    if (buffer == nullptr || buffer->m_pResource == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const uint64_t gpu = buffer->m_pResource->m_GpuAddress + kernel->GetConstantBufferReadOffset(k);
    address = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(gpu));
    return RETVAL_SUCCESS;
}

RETVAL CGen6StateProcessorStream::GetShaderConstantState(SHADER_TYPE type, const CGen6KernelProgram* kernel,
                                                         GEN6_DYNAMIC_STATE_STREAM_TYPE stream, RangeSetter setRange)
{
    SGen6StateProcessorContext* c = Context();
    CGen6PrivateStateProcessor* p = m_pGen6;
    const uint32_t stage = type == SHADER_TYPE_VERTEX ? 0u : type == SHADER_TYPE_GEOMETRY ? 1u : 2u;
    if (kernel == nullptr)
    {
        (p->*setRange)(0, nullptr, 0);
        (p->*setRange)(1, nullptr, 0);
        (p->*setRange)(2, nullptr, 0);
        c->Gen6.PushConstantState[stage] = 0;
        return RETVAL_SUCCESS;
    }
    const uint32_t n = kernel->GetConstantNonOrthogonalStateReadLength() + kernel->GetConstantRegisterReadLength();
    RETVAL r = RETVAL_SUCCESS;
    if (n == 0)
    {
        (p->*setRange)(0, nullptr, 0);
    }
    else
    {
        uint8_t* cpu = nullptr;
        uint8_t* gpu = nullptr;
        r = GetDynamicStateStreamSpace(stream, n * kUnitBytes, kPushConstantAlignment, cpu, gpu);
        if (Failed(r))
        {
            return r;
        }
        uint8_t* cursor = cpu;
        if (type == SHADER_TYPE_PIXEL)
        {
            r = CopyPixelShaderCurbeNonOrthogonalState(kernel->GetConstantNonOrthogonalStateReadMask(), cursor);
        }
        if (Failed(r))
        {
            return r;
        }
        const SVector4<float>* registers = type == SHADER_TYPE_VERTEX     ? c->Gen6.VertexShaderConstants
                                           : type == SHADER_TYPE_GEOMETRY ? c->Gen6.GeometryShaderConstants
                                                                          : c->Gen6.PixelShaderConstants;
        if (kernel->GetConstantRegisterReadMask() != 0)
        {
            CopyShaderConstantRegisters(kernel->GetConstantRegisterReadMask(), registers, cursor);
        }
        (p->*setRange)(0, gpu, n);
    }
    uint32_t total = n;
    for (uint32_t k = 0; k < 2 && Succeeded(r); ++k)
    {
        uint8_t* address = nullptr;
        uint32_t length = 0;
        r = GetShaderConstantBufferRange(k, kernel, c->Api.ConstantBufferStates[type], address, length);
        if (Succeeded(r))
        {
            (p->*setRange)(k + 1, address, length);
            total += length;
        }
    }
    if (Succeeded(r))
    {
        c->Gen6.PushConstantState[stage] = total;
    }
    return r;
}

RETVAL CGen6StateProcessorStream::GetVertexShaderConstantState()
{
    const CGen6VertexShaderKernelProgramCacheData* entry = Cache() != nullptr ? Cache()->GetVertexShaderEntry() : nullptr;
    return GetShaderConstantState(SHADER_TYPE_VERTEX, entry != nullptr ? entry->GetProgram() : nullptr,
                                  GEN6_DYNAMIC_STREAM_VS_CONSTANTS,
                                  &CGen6PrivateStateProcessor::SetVertexShaderConstantBufferRange);
}

RETVAL CGen6StateProcessorStream::GetGeometryShaderConstantState()
{
    const CGen6GeometryShaderKernelProgramCacheData* entry =
        Cache() != nullptr ? Cache()->GetGeometryShaderEntry() : nullptr;
    return GetShaderConstantState(SHADER_TYPE_GEOMETRY, entry != nullptr ? entry->GetProgram() : nullptr,
                                  GEN6_DYNAMIC_STREAM_GS_CONSTANTS,
                                  &CGen6PrivateStateProcessor::SetGeometryShaderConstantBufferRange);
}

RETVAL CGen6StateProcessorStream::GetPixelShaderConstantState()
{
    const CGen6PixelShaderKernelProgramCacheData* entry = Cache() != nullptr ? Cache()->GetPixelShaderEntry() : nullptr;
    return GetShaderConstantState(SHADER_TYPE_PIXEL, entry != nullptr ? entry->GetProgram() : nullptr,
                                  GEN6_DYNAMIC_STREAM_PS_CONSTANTS,
                                  &CGen6PrivateStateProcessor::SetPixelShaderConstantBufferRange);
}

} // namespace GHAL3D

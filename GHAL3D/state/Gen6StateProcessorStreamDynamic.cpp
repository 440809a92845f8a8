// CGen6StateProcessorStream: the colour-calculator, viewport and sampler arrays of the dynamic-state heap
// and the pointer commands that receive their offsets.
#include "GHAL3D/state/Gen6StateProcessorStream.h"
#include "GHAL3D/state/Gen6StateProcessorStreamAccess.h"

#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/shader/Shader.h"
#include "GHAL3D/shader/ShaderDecl.h"
#include "GHAL3D/state/BorderColor.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

constexpr uint32_t kClampToBorder = 3;

uint32_t SamplerCount(const CShader* shader)
{
    const CShaderDecl* samplers = shader != nullptr ? shader->GetSamplerDeclarations() : nullptr;
    return samplers != nullptr && samplers->HasDeclarations() ? samplers->GetHighest() + 1 : 0;
}

bool AddressesSamplersByIndex(const CShader* shader)
{
    const SShaderPrivateBlock* block = shader != nullptr ? shader->GetPrivateBlock() : nullptr;
    return block != nullptr && block->HasIndexedSampler;
}

} // namespace

RETVAL CGen6StateProcessorStream::GetColorCalculatorStatePointers()
{
    RETVAL r = GetBlendStateArray();
    if (Succeeded(r))
    {
        r = GetDepthStencilState();
    }
    if (Succeeded(r))
    {
        r = GetColorCalculatorState();
    }
    RecoverDynamicStateMemory(r);
    return r;
}

RETVAL CGen6StateProcessorStream::GetBlendStateArray()
{
    const SGen6StateProcessorContext* c = Context();
    if (c == nullptr || m_pGen6 == nullptr || !IsBindDirty(G6_BIND_BLEND_STATE))
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t n = c->Api.BoundColorBufferCount > 0 ? c->Api.BoundColorBufferCount : 1;
    const uint32_t s = CGen6PrivateStateProcessor::GetBlendStateCommandSize();
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    const RETVAL r = GetDynamicStateStreamSpace(GEN6_DYNAMIC_STREAM_BLEND, n * s,
                                                Caps(G6HDL::HWCAPS_BLEND_STATE_ALIGNMENT), cpu, gpu);
    if (Failed(r))
    {
        return r;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        m_pGen6->GetBlendStateCommand(i, cpu + i * s);
    }
    m_pGen6->SetColorCalculatorBlendStatePointer(gpu);
    return r;
}

RETVAL CGen6StateProcessorStream::GetDepthStencilState()
{
    if (m_pGen6 == nullptr || (!IsBindDirty(G6_BIND_DEPTH_STENCIL_STATE) && !IsBindDirty(G6_BIND_DEPTH_BUFFER)))
    {
        return RETVAL_SUCCESS;
    }
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    const RETVAL r = GetDynamicStateStreamSpace(GEN6_DYNAMIC_STREAM_DEPTH_STENCIL,
                                                CGen6PrivateStateProcessor::GetDepthStencilStateCommandSize(),
                                                Caps(G6HDL::HWCAPS_DEPTH_STENCIL_STATE_ALIGNMENT), cpu, gpu);
    if (Succeeded(r))
    {
        m_pGen6->GetDepthStencilStateCommand(cpu);
        m_pGen6->SetColorCalculatorDepthStencilStatePointer(gpu);
    }
    return r;
}

RETVAL CGen6StateProcessorStream::GetColorCalculatorState()
{
    if (m_pGen6 == nullptr || !IsBindDirty(G6_BIND_COLOR_CALCULATOR_STATE))
    {
        return RETVAL_SUCCESS;
    }
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    const RETVAL r = GetDynamicStateStreamSpace(GEN6_DYNAMIC_STREAM_COLOR_CALCULATOR,
                                                CGen6PrivateStateProcessor::GetColorCalculatorStateCommandSize(),
                                                Caps(G6HDL::HWCAPS_COLOR_CALCULATOR_STATE_ALIGNMENT), cpu, gpu);
    if (Succeeded(r))
    {
        m_pGen6->GetColorCalculatorStateCommand(cpu);
        m_pGen6->SetColorCalculatorStatePointer(gpu);
    }
    return r;
}

RETVAL CGen6StateProcessorStream::GetViewportStatePointers()
{
    RETVAL r = GetScissorRectangle();
    if (Succeeded(r))
    {
        r = GetClipperViewport();
    }
    if (Succeeded(r))
    {
        r = GetStripsFansViewport();
    }
    if (Succeeded(r))
    {
        r = GetColorCalculatorViewport();
    }
    RecoverDynamicStateMemory(r);
    return r;
}

RETVAL CGen6StateProcessorStream::WriteViewportArray(uint32_t bit, GEN6_DYNAMIC_STATE_STREAM_TYPE type,
                                                     uint32_t entrySize, uint32_t alignment, ViewportWriter write,
                                                     PointerSetter setPointer)
{
    if (m_pGen6 == nullptr || !IsBindDirty(bit))
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t n = m_pGen6->GetNumberActiveViewports();
    if (n * entrySize == 0)
    {
        (m_pGen6->*setPointer)(nullptr);
        return RETVAL_SUCCESS;
    }
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    const RETVAL r = GetDynamicStateStreamSpace(type, n * entrySize, alignment, cpu, gpu);
    if (Failed(r))
    {
        return r;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        unsigned char* cursor = cpu + i * entrySize;
        (m_pGen6->*write)(i, cursor);
    }
    (m_pGen6->*setPointer)(gpu);
    return r;
}

RETVAL CGen6StateProcessorStream::GetScissorRectangle()
{
    return WriteViewportArray(G6_BIND_SCISSOR_RECTANGLE, GEN6_DYNAMIC_STREAM_SCISSOR,
                              CGen6PrivateStateProcessor::GetScissorRectangleCommandSize(),
                              Caps(G6HDL::HWCAPS_SCISSOR_STATE_ALIGNMENT),
                              &CGen6PrivateStateProcessor::GetScissorRectangleCommand,
                              &CGen6PrivateStateProcessor::SetScissorRectangleStatePointer);
}

RETVAL CGen6StateProcessorStream::GetClipperViewport()
{
    return WriteViewportArray(G6_BIND_CLIPPER_VIEWPORT, GEN6_DYNAMIC_STREAM_CLIPPER_VIEWPORT,
                              CGen6PrivateStateProcessor::GetClipperViewportCommandSize(),
                              Caps(G6HDL::HWCAPS_VIEWPORT_STATE_ALIGNMENT),
                              &CGen6PrivateStateProcessor::GetClipperViewportCommand,
                              &CGen6PrivateStateProcessor::SetClipperViewportStatePointer);
}

RETVAL CGen6StateProcessorStream::GetStripsFansViewport()
{
    return WriteViewportArray(G6_BIND_STRIPS_FANS_VIEWPORT, GEN6_DYNAMIC_STREAM_STRIPS_FANS_VIEWPORT,
                              CGen6PrivateStateProcessor::GetStripsFansViewportCommandSize(),
                              Caps(G6HDL::HWCAPS_VIEWPORT_STATE_ALIGNMENT),
                              &CGen6PrivateStateProcessor::GetStripsFansViewportCommand,
                              &CGen6PrivateStateProcessor::SetStripsFansViewportStatePointer);
}

RETVAL CGen6StateProcessorStream::GetColorCalculatorViewport()
{
    return WriteViewportArray(G6_BIND_COLOR_CALCULATOR_VIEWPORT, GEN6_DYNAMIC_STREAM_COLOR_CALCULATOR_VIEWPORT,
                              CGen6PrivateStateProcessor::GetColorCalculatorViewportCommandSize(),
                              Caps(G6HDL::HWCAPS_COLOR_CALCULATOR_VIEWPORT_ALIGNMENT),
                              &CGen6PrivateStateProcessor::GetColorCalculatorViewportCommand,
                              &CGen6PrivateStateProcessor::SetColorCalculatorViewportStatePointer);
}

RETVAL CGen6StateProcessorStream::GetSamplerStatePointers()
{
    RETVAL r = GetVertexShaderSamplerState();
    if (Succeeded(r))
    {
        r = GetGeometryShaderSamplerState();
    }
    if (Succeeded(r))
    {
        r = GetPixelShaderSamplerState();
    }
    RecoverDynamicStateMemory(r);
    return r;
}

RETVAL CGen6StateProcessorStream::GetVertexShaderSamplerState()
{
    const SGen6StateProcessorContext* c = Context();
    if (c == nullptr || !IsBindDirty(G6_BIND_SAMPLERS_VS + G6_STAGE_OFFSET_VS))
    {
        return RETVAL_SUCCESS;
    }
    const CShader* shader = static_cast<const CShader*>(c->Api.VertexShader);
    uint8_t* gpu = nullptr;
    RETVAL r = RETVAL_SUCCESS;
    if (SamplerCount(shader) > 0)
    {
        r = GetSamplerState(shader, SHADER_TYPE_VERTEX, gpu);
    }
    if (Succeeded(r))
    {
        m_pGen6->SetVertexShaderSamplerStatePointer(gpu);
    }
    return r;
}

RETVAL CGen6StateProcessorStream::GetGeometryShaderSamplerState()
{
    const SGen6StateProcessorContext* c = Context();
    if (c == nullptr || !IsBindDirty(G6_BIND_SAMPLERS_VS + G6_STAGE_OFFSET_GS))
    {
        return RETVAL_SUCCESS;
    }
    const CShader* shader = static_cast<const CShader*>(c->Api.GeometryShader);
    const uint32_t count = SamplerCount(shader);
    uint8_t* gpu = nullptr;
    RETVAL r = RETVAL_SUCCESS;
    if (count > 0)
    {
        r = GetSamplerState(shader, SHADER_TYPE_GEOMETRY, gpu);
    }
    if (Succeeded(r))
    {
        // A bound geometry shader without sampler declarations still names one sampler.
        m_pGen6->SetGeometryShaderSamplerCount(shader == nullptr ? 0 : (count > 0 ? count : 1));
        m_pGen6->SetGeometryShaderSamplerStatePointer(gpu);
    }
    return r;
}

RETVAL CGen6StateProcessorStream::GetPixelShaderSamplerState()
{
    const SGen6StateProcessorContext* c = Context();
    if (c == nullptr || !IsBindDirty(G6_BIND_SAMPLERS_VS + G6_STAGE_OFFSET_PS))
    {
        return RETVAL_SUCCESS;
    }
    const CShader* shader = static_cast<const CShader*>(c->Api.PixelShader);
    uint8_t* gpu = nullptr;
    RETVAL r = RETVAL_SUCCESS;
    if (SamplerCount(shader) > 0)
    {
        r = GetSamplerState(shader, SHADER_TYPE_PIXEL, gpu);
    }
    if (Succeeded(r))
    {
        m_pGen6->SetPixelShaderSamplerStatePointer(gpu);
    }
    return r;
}

RETVAL CGen6StateProcessorStream::GetSamplerState(const CShader* shader, SHADER_TYPE type, uint8_t*& gpuOffset)
{
    const SGen6StateProcessorContext* c = Context();
    if (c == nullptr || m_pGen6 == nullptr || static_cast<uint32_t>(type) >= 6)
    {
        return RETVAL_FAILURE;
    }
    const GEN6_DYNAMIC_STATE_STREAM_TYPE s = g_cConvertShaderTypeToSamplerStream[type];
    const uint32_t count = SamplerCount(shader);
    const uint32_t e = m_pGen6->GetSamplerStateCommandSize();
    if (count * e == 0)
    {
        return RETVAL_SUCCESS;
    }
    uint8_t* array = nullptr;
    uint8_t* gpu = nullptr;
    RETVAL r = GetDynamicStateStreamSpace(s, count * e, Caps(G6HDL::HWCAPS_SAMPLER_STATE_ALIGNMENT), array, gpu);
    const CShaderDecl* declared = shader->GetSamplerDeclarations();
    for (uint32_t i = 0; i < count && Succeeded(r); ++i)
    {
        uint8_t* entry = array + i * e;
        const CSamplerState* sampler =
            i < kSamplerSlotCount && static_cast<uint32_t>(type) < kShaderStageCount
                ? static_cast<const CSamplerState*>(c->Api.SamplerStates[type][i])
                : nullptr;
        if (!declared->IsDeclared(i))
        {
            std::memset(entry, 0, e);
            continue;
        }
        if (sampler == nullptr)
        {
            if (AddressesSamplersByIndex(shader))
            {
                std::memset(entry, 0, e);
                continue;
            }
            r = RETVAL_FAILURE;
            break;
        }
        const bool border = sampler->m_AddressModeU == kClampToBorder || sampler->m_AddressModeV == kClampToBorder ||
                            sampler->m_AddressModeW == kClampToBorder || (i < 16 && shader->IsCubeSampler(i));
        uint8_t* colour = nullptr;
        if (border)
        {
            r = GetSamplerDefaultColor(s, sampler, colour);
            if (Failed(r))
            {
                break;
            }
        }
        if (sampler->m_pEncodedSampler != nullptr)
        {
            m_pGen6->SetSamplerStateCommand(static_cast<const void*>(sampler->m_pEncodedSampler));
        }
        else
        {
            m_pGen6->SetSamplerStateCommand(sampler);
        }
        m_pGen6->SetSamplerStateDefaultColorPointer(colour);
        m_pGen6->GetSamplerStateCommand(entry);
    }
    if (Succeeded(r))
    {
        gpuOffset = gpu;
    }
    return r;
}

RETVAL CGen6StateProcessorStream::GetSamplerDefaultColor(GEN6_DYNAMIC_STATE_STREAM_TYPE type,
                                                         const CSamplerState* sampler, uint8_t*& gpuOffset)
{
    const uint32_t size = m_pGen6 != nullptr ? m_pGen6->GetDefaultColorSize() : 0u;
    if (size == 0 || sampler == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    const RETVAL r =
        GetDynamicStateStreamSpace(type, size, Caps(G6HDL::HWCAPS_SAMPLER_DEFAULT_COLOR_ALIGNMENT), cpu, gpu);
    if (Failed(r))
    {
        return r;
    }
    if (sampler->m_pEncodedSampler == nullptr)
    {
        const SColor border = {sampler->m_BorderColor[0], sampler->m_BorderColor[1], sampler->m_BorderColor[2],
                               sampler->m_BorderColor[3]};
        ConvertBorderColor(border, cpu, size);
    }
    else if (sampler->m_pEncodedBorderColor != nullptr)
    {
        std::memcpy(cpu, sampler->m_pEncodedBorderColor, size);
    }
    else
    {
        std::memset(cpu, 0, size);
    }
    gpuOffset = gpu;
    return r;
}

} // namespace GHAL3D

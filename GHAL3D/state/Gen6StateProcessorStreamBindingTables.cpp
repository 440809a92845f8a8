// CGen6StateProcessorStream: the vertex, geometry and pixel shader binding tables and the surface
// states they point to, and the streamed-resource slot table and list that tell the kernel driver which
// surface states of a bind name which resources.
#include "GHAL3D/state/Gen6StateProcessorStream.h"
#include "GHAL3D/state/Gen6StateProcessorStreamAccess.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/kernel/Gen6StageKernelPrograms.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/shader/StreamOutput.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"
#include "GHAL3D/state/Gen6StateProcessorCache.h"
#include "GHAL3D/state/StreamOutputIndexBuffers.h"
#include "GHAL3D/state/StreamedResources.h"

#include <algorithm>
#include <cstring>

namespace GHAL3D
{

namespace
{

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kKindResources = 0;
constexpr uint32_t kKindRenderTargets = 1;
constexpr uint32_t kKindConstantBuffers = 2;
constexpr uint32_t kKindSystemThread = 3;
constexpr uint32_t kKindStreamOutputBuffers = 4;
constexpr uint32_t kKindStreamOutputIndices = 5;
constexpr uint32_t kAppendOffset = 0xFFFFFFFFu;
constexpr uint32_t kBufferSurfaceType = 4;
constexpr uint32_t kBufferFormat = 5;

// Declared count: highest declared + 1, 0 without declarations.
uint32_t DeclaredCount(const CShaderDecl* d)
{
    return d != nullptr && d->HasDeclarations() ? d->GetHighest() + 1 : 0;
}

bool UsesNullBuffer(const CShader* shader)
{
    const SShaderPrivateBlock* block = shader != nullptr ? shader->GetPrivateBlock() : nullptr;
    return block != nullptr && block->UsesNullBuffer;
}

// A buffer's element count minus one, split over width (bits 0-6), height (7-19) and depth (20-26).
void SetBufferExtent(CGen6PrivateStateProcessor* p, uint32_t elements)
{
    const uint32_t n = elements > 0 ? elements - 1 : 0;
    p->SetSurfaceStateWidth(n & 0x7Fu);
    p->SetSurfaceStateHeight((n >> 7) & 0x1FFFu);
    p->SetSurfaceStateDepth((n >> 20) & 0x7Fu);
}

uint32_t ResourceAddress(const CSurfaceState* s)
{
    const uint64_t base = s != nullptr && s->m_pResource != nullptr ? s->m_pResource->m_GpuAddress : 0;
    return static_cast<uint32_t>(base + (s != nullptr ? s->m_Offset : 0));
}

} // namespace

RETVAL CGen6StateProcessorStream::GetBindingTablePointers()
{
    if (m_pGen6 == nullptr || Context() == nullptr || Cache() == nullptr)
    {
        return RETVAL_FAILURE;
    }
    InitStreamedResourceList();
    RETVAL r = GetVertexShaderBindingTable();
    if (Succeeded(r))
    {
        r = GetGeometryShaderBindingTable();
    }
    if (Succeeded(r))
    {
        r = GetPixelShaderBindingTable();
    }
    if ((r & RETVAL_CODE_HEAP_FULL) != 0)
    {
        FreeSurfaceStateMemory();
    }
    return r;
}

RETVAL CGen6StateProcessorStream::TakeBindingTable(GEN6_SURFACE_STATE_STREAM_TYPE stream, uint32_t entries,
                                                   uint8_t*& cpu, uint8_t*& gpu)
{
    return GetBindingTableStreamSpace(stream, entries, cpu, gpu);
}

void CGen6StateProcessorStream::UpdateBindingTable(const uint8_t* surfaceStateOffset, uint8_t* table, uint32_t index)
{
    if (table == nullptr || m_pGen6 == nullptr)
    {
        return;
    }
    m_pGen6->SetBindingTableSurfaceStatePointer(surfaceStateOffset);
    unsigned char* entry = CGen6PrivateStateProcessor::GetBindingTableEntryPointer(table, index);
    m_pGen6->GetBindingTableCommand(entry);
}

RETVAL CGen6StateProcessorStream::WriteSurfaceState(GEN6_SURFACE_STATE_STREAM_TYPE stream,
                                                    const CSurfaceState* surface, SHADER_TYPE type,
                                                    uint32_t position, uint32_t kind, uint8_t* table, uint32_t index)
{
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    // The command was prepared by the caller; the space only receives it.
    RETVAL r = GetSurfaceStateStreamSpace(stream, cpu, gpu);
    if (Failed(r))
    {
        return r;
    }
    m_pGen6->GetSurfaceStateCommand(cpu);
    if (surface != nullptr)
    {
        if (gpu != nullptr)
        {
            r = UpdateStreamedResourceList(surface, gpu);
            if (Failed(r))
            {
                return r;
            }
        }
        UpdateStreamedResourceSlots(type, position, kind);
    }
    UpdateBindingTable(gpu, table, index);
    return r;
}

RETVAL CGen6StateProcessorStream::GetVertexShaderBindingTable()
{
    SGen6StateProcessorContext* c = Context();
    if (!IsBindDirty(G6_BIND_BINDING_TABLE_VS + G6_STAGE_OFFSET_VS))
    {
        return RETVAL_SUCCESS;
    }
    const CGen6VertexShaderKernelProgramCacheData* entry = Cache()->GetVertexShaderEntry();
    CGen6KernelProgram* kernel = entry != nullptr ? entry->GetProgram() : nullptr;
    if (c->Gen6.StageSummary.VertexShaderBound == 0 || kernel == nullptr)
    {
        m_pGen6->SetBindingTableVertexShaderPointer(nullptr);
        return RETVAL_SUCCESS;
    }
    const CShader* shader = static_cast<const CShader*>(c->Api.VertexShader);
    if (shader == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t declared = DeclaredCount(shader->GetResourceDeclarations());
    const uint32_t highestBound = c->Api.HighestSurfaceSlot[SHADER_TYPE_VERTEX];
    const uint32_t bound = highestBound == kNone ? 0 : highestBound + 1;
    const uint32_t entries =
        kernel->GetBindingTableEntryCount() - declared + std::max(declared > 0 ? declared : 1u, bound);
    uint8_t* table = nullptr;
    uint8_t* gpu = nullptr;
    RETVAL r = TakeBindingTable(GEN6_SURFACE_STREAM_VS, entries, table, gpu);
    if (Succeeded(r))
    {
        r = GetSystemThreadSurfaceState(GEN6_SURFACE_STREAM_VS, SHADER_TYPE_VERTEX, kernel, table);
    }
    if (Succeeded(r))
    {
        r = GetShaderResourceSurfaceStateVS(GEN6_SURFACE_STREAM_VS, shader, SHADER_TYPE_VERTEX, kernel, table);
    }
    if (Succeeded(r))
    {
        r = GetShaderConstantBufferSurfaceStateVS(GEN6_SURFACE_STREAM_VS, shader, SHADER_TYPE_VERTEX, kernel, table);
    }
    if (Succeeded(r))
    {
        m_pGen6->SetBindingTableVertexShaderPointer(gpu);
    }
    return r;
}

RETVAL CGen6StateProcessorStream::GetGeometryShaderBindingTable()
{
    SGen6StateProcessorContext* c = Context();
    if (!IsBindDirty(G6_BIND_BINDING_TABLE_VS + G6_STAGE_OFFSET_GS))
    {
        return RETVAL_SUCCESS;
    }
    const CGen6GeometryShaderKernelProgramCacheData* entry = Cache()->GetGeometryShaderEntry();
    CGen6KernelProgram* kernel = entry != nullptr ? entry->GetProgram() : nullptr;
    if (c->Gen6.StageSummary.GeometryStageNeeded == 0 || kernel == nullptr || kernel->GetBindingTableEntryCount() == 0)
    {
        m_pGen6->SetBindingTableGeometryShaderPointer(nullptr);
        return RETVAL_SUCCESS;
    }
    uint8_t* table = nullptr;
    uint8_t* gpu = nullptr;
    RETVAL r = TakeBindingTable(GEN6_SURFACE_STREAM_GS, kernel->GetBindingTableEntryCount(), table, gpu);
    if (Succeeded(r))
    {
        r = GetSystemThreadSurfaceState(GEN6_SURFACE_STREAM_GS, SHADER_TYPE_GEOMETRY, kernel, table);
    }
    const CShader* shader = static_cast<const CShader*>(c->Api.GeometryShader);
    if (Succeeded(r) && shader != nullptr)
    {
        r = GetShaderResourceSurfaceState(GEN6_SURFACE_STREAM_GS, shader, SHADER_TYPE_GEOMETRY, kernel, table);
    }
    if (Succeeded(r) && shader != nullptr)
    {
        r = GetShaderConstantBufferSurfaceState(GEN6_SURFACE_STREAM_GS, shader, SHADER_TYPE_GEOMETRY, kernel, table);
    }
    const CGeometryShader* geometry = static_cast<const CGeometryShader*>(c->Api.GeometryShader);
    const CStreamOutput* streamOutput =
        geometry != nullptr ? geometry->GetStreamOutput() : static_cast<const CStreamOutput*>(c->Api.StreamOutput);
    auto* geometryKernel = static_cast<CGen6GeometryShaderKernelProgram*>(kernel);
    if (Succeeded(r) && streamOutput != nullptr)
    {
        r = GetGeometryShaderStreamOutputBufferSurfaceState(GEN6_SURFACE_STREAM_GS, streamOutput, geometryKernel, table);
    }
    if (Succeeded(r) && streamOutput != nullptr)
    {
        r = GetGeometryShaderSVBISurfaceState(GEN6_SURFACE_STREAM_GS, streamOutput, geometryKernel, table);
    }
    if (Succeeded(r))
    {
        m_pGen6->SetBindingTableGeometryShaderPointer(gpu);
    }
    return r;
}

RETVAL CGen6StateProcessorStream::GetPixelShaderBindingTable()
{
    SGen6StateProcessorContext* c = Context();
    if (!IsBindDirty(G6_BIND_BINDING_TABLE_VS + G6_STAGE_OFFSET_PS))
    {
        return RETVAL_SUCCESS;
    }
    const CGen6PixelShaderKernelProgramCacheData* entry = Cache()->GetPixelShaderEntry();
    CGen6PixelShaderKernelProgram* kernel = entry != nullptr ? entry->GetProgram() : nullptr;
    if (c->Gen6.StageSummary.PixelShaderBound == 0 || kernel == nullptr || kernel->GetBindingTableEntryCount() == 0)
    {
        m_pGen6->SetBindingTablePixelShaderPointer(nullptr);
        return RETVAL_SUCCESS;
    }
    const CPixelShader* shader = static_cast<const CPixelShader*>(c->Api.PixelShader);
    if (shader == nullptr)
    {
        return RETVAL_FAILURE;
    }
    uint8_t* table = nullptr;
    uint8_t* gpu = nullptr;
    RETVAL r = TakeBindingTable(GEN6_SURFACE_STREAM_PS, kernel->GetBindingTableEntryCount(), table, gpu);
    if (Succeeded(r))
    {
        r = GetSystemThreadSurfaceState(GEN6_SURFACE_STREAM_PS, SHADER_TYPE_PIXEL, kernel, table);
    }
    if (Succeeded(r))
    {
        r = GetPixelShaderBindingTableEntries(shader, kernel, table);
    }
    if (Succeeded(r))
    {
        m_pGen6->SetBindingTablePixelShaderPointer(gpu);
    }
    return r;
}

RETVAL CGen6StateProcessorStream::GetPixelShaderBindingTableEntries(const CPixelShader* shader,
                                                                   CGen6PixelShaderKernelProgram* kernel,
                                                                   uint8_t* table)
{
    RETVAL r = GetShaderResourceSurfaceState(GEN6_SURFACE_STREAM_PS, shader, SHADER_TYPE_PIXEL, kernel, table);
    if (Succeeded(r))
    {
        r = GetShaderConstantBufferSurfaceState(GEN6_SURFACE_STREAM_PS, shader, SHADER_TYPE_PIXEL, kernel, table);
    }
    if (Succeeded(r))
    {
        r = GetPixelShaderRenderTargetSurfaceState(GEN6_SURFACE_STREAM_PS, shader, kernel, table);
    }
    return r;
}

RETVAL CGen6StateProcessorStream::GetSystemThreadSurfaceState(GEN6_SURFACE_STATE_STREAM_TYPE stream, SHADER_TYPE type,
                                                              CGen6KernelProgram* kernel, uint8_t* table)
{
    HANDLE_TYPE buffer = nullptr;
    RETVAL r = Cache()->GetSystemInstructionResource(buffer);
    const CSurfaceState* surface = static_cast<const CSurfaceState*>(buffer);
    if (Failed(r) || surface == nullptr || kernel == nullptr)
    {
        return r;
    }
    CGen6PrivateStateProcessor* p = m_pGen6;
    p->SetSurfaceStateCommand(static_cast<const void*>(surface->m_pEncodedImages[CGen6PrivateStateProcessor::kSamplingImage]));
    p->SetSurfaceStateType(static_cast<G6HDL::GFX3DSTATE_SURFACETYPE>(kBufferSurfaceType));
    p->SetSurfaceStatePitch(15);
    const CBufferResource* resource = static_cast<const CBufferResource*>(surface->m_pResource);
    const uint32_t size = resource != nullptr ? resource->m_Size : 0;
    SetBufferExtent(p, size / 16);
    p->SetSurfaceStateFormat(static_cast<SURFACE_FORMAT>(kBufferFormat));
    p->SetSurfaceStateBaseAddress(ResourceAddress(surface));
    return WriteSurfaceState(stream, surface, type, 0, kKindSystemThread, table, kernel->GetSystemThreadBindingTableIndex());
}

RETVAL CGen6StateProcessorStream::GetGeometryShaderStreamOutputBufferSurfaceState(
    GEN6_SURFACE_STATE_STREAM_TYPE stream, const CStreamOutput* streamOutput, CGen6GeometryShaderKernelProgram* kernel,
    uint8_t* table)
{
    if (streamOutput == nullptr || kernel == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const SGen6StateProcessorContext* c = Context();
    CGen6PrivateStateProcessor* p = m_pGen6;
    const bool multiple = streamOutput->IsMultipleElementBuffer(true);
    RETVAL r = RETVAL_SUCCESS;
    uint32_t accumulated = 0;
    uint32_t k = 0;
    for (uint32_t i = 0; i < streamOutput->GetNumEntries() && Succeeded(r); ++i)
    {
        const SStreamOutputDeclaration* d = streamOutput->GetStreamOutputDeclaration(i);
        if (d == nullptr)
        {
            continue;
        }
        const uint32_t components = static_cast<uint32_t>(__builtin_popcount(d->Mask & 0xFu));
        if (d->Register != kNone)
        {
            const uint32_t slot = multiple ? 0 : d->Buffer;
            const CSurfaceState* buffer =
                slot < kStreamOutputSlotCount ? static_cast<const CSurfaceState*>(c->Api.StreamOutputBufferStates[slot])
                                              : nullptr;
            const CBufferResource* resource =
                buffer != nullptr ? dynamic_cast<const CBufferResource*>(buffer->m_pResource) : nullptr;
            if (resource == nullptr)
            {
                buffer = nullptr;
                p->SetSurfaceStateCommand(static_cast<const void*>(nullptr));
            }
            else
            {
                // 1 to 4 components: 32 to 128 bits per element.
                static const uint32_t kFormats[5] = {0, 27, 20, 13, 5};
                const SURFACE_FORMAT format = static_cast<SURFACE_FORMAT>(kFormats[components]);
                const uint32_t stride =
                    multiple ? streamOutput->GetStreamOutputStrideInBytes(0) : GetFormatElementSize(format) / 8;
                uint32_t writeOffset = c->Api.StreamOutputBufferOffsets[slot];
                if (writeOffset == kAppendOffset)
                {
                    writeOffset = resource->m_WriteOffset;
                }
                p->SetSurfaceStateCommand(
                    static_cast<const void*>(buffer->m_pEncodedImages[CGen6PrivateStateProcessor::kSamplingImage]));
                p->SetSurfaceStateType(static_cast<G6HDL::GFX3DSTATE_SURFACETYPE>(kBufferSurfaceType));
                p->SetSurfaceStatePitch(stride > 0 ? stride - 1 : 0);
                SetBufferExtent(p, stride > 0 ? resource->m_Size / stride : 0);
                p->SetSurfaceStateFormat(format);
                p->SetSurfaceStateBaseAddress(static_cast<uint32_t>(resource->m_GpuAddress + buffer->m_Offset +
                                                                    writeOffset + (multiple ? accumulated : 0)));
            }
            const uint32_t position = k;
            r = WriteSurfaceState(stream, buffer, SHADER_TYPE_GEOMETRY, position, kKindStreamOutputBuffers, table,
                                  kernel->GetStreamOutputDeclarationBindingTableIndex(k));
            ++k;
        }
        if (multiple)
        {
            accumulated += 4 * components;
        }
    }
    return r;
}

RETVAL CGen6StateProcessorStream::GetGeometryShaderSVBISurfaceState(GEN6_SURFACE_STATE_STREAM_TYPE stream,
                                                                    const CStreamOutput* streamOutput,
                                                                    CGen6GeometryShaderKernelProgram* kernel,
                                                                    uint8_t* table)
{
    if (streamOutput == nullptr || kernel == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const SGen6StateProcessorContext* c = Context();
    RETVAL r = RETVAL_SUCCESS;
    uint32_t k = 0;
    for (uint32_t j = 0; j < kStreamOutputSlotCount && Succeeded(r); ++j)
    {
        if (!streamOutput->IsSlotDeclared(j))
        {
            continue;
        }
        // The slot's buffer-index surface: the counters shared by the resource bound to the slot.
        const CSurfaceState* buffer = static_cast<const CSurfaceState*>(c->Api.StreamOutputBufferStates[j]);
        CSurfaceState* indices =
            buffer != nullptr && buffer->m_pResource != nullptr ? CStreamOutputIndexBuffers::GetState(buffer->m_pResource)
                                                                : nullptr;
        m_pGen6->SetSurfaceStateCommand(indices, false);
        r = WriteSurfaceState(stream, indices, SHADER_TYPE_GEOMETRY, k, kKindStreamOutputIndices, table,
                              kernel->GetStreamBufferIndexBindingTableIndex(k));
        ++k;
    }
    return r;
}

RETVAL CGen6StateProcessorStream::GetShaderResourceSurfaceState(GEN6_SURFACE_STATE_STREAM_TYPE stream,
                                                                const CShader* shader, SHADER_TYPE type,
                                                                CGen6KernelProgram* kernel, uint8_t* table)
{
    const CShaderDecl* declared = shader != nullptr ? shader->GetResourceDeclarations() : nullptr;
    const uint32_t count = DeclaredCount(declared);
    RETVAL r = RETVAL_SUCCESS;
    uint32_t position = 0;
    bool disableBandwidthOptimization = false;
    const SGen6StateProcessorContext* c = Context();
    const CContext* context = m_pGen6->GetContext();
    const bool bandwidthWorkaround = context != nullptr && IsWorkaroundSet(context->GetClient(), 53, 2);
    for (uint32_t i = 0; i < count && Succeeded(r); ++i)
    {
        if (!declared->IsDeclared(i))
        {
            continue;
        }
        const CSurfaceState* resource =
            i < kSurfaceSlotCount ? static_cast<const CSurfaceState*>(c->Api.SurfaceStates[type][i]) : nullptr;
        if (resource == nullptr && UsesNullBuffer(shader))
        {
            resource = static_cast<const CSurfaceState*>(m_pGen6->GetNullBufferHandle());
        }
        if (type == SHADER_TYPE_PIXEL && bandwidthWorkaround && resource != nullptr &&
            resource->m_SurfaceType == SURFACE_TYPE_2D &&
            (resource->m_SampleCount == 2 || resource->m_SampleCount == 4))
        {
            disableBandwidthOptimization = true;
        }
        m_pGen6->SetSurfaceStateCommand(static_cast<const void*>(
            resource != nullptr ? resource->m_pEncodedImages[CGen6PrivateStateProcessor::kSamplingImage] : nullptr));
        r = WriteSurfaceState(stream, resource, type, position, kKindResources, table,
                              kernel->GetResourceBindingTableIndex(i));
        position += resource != nullptr ? 1 : 0;
    }
    if (type == SHADER_TYPE_PIXEL)
    {
        m_pGen6->DisableMSAABandwidthOptimization(disableBandwidthOptimization);
    }
    return r;
}

RETVAL CGen6StateProcessorStream::GetShaderResourceSurfaceStateVS(GEN6_SURFACE_STATE_STREAM_TYPE stream,
                                                                  const CShader* shader, SHADER_TYPE type,
                                                                  CGen6KernelProgram* kernel, uint8_t* table)
{
    const SGen6StateProcessorContext* c = Context();
    const uint32_t highest = c->Api.HighestSurfaceSlot[type];
    RETVAL r = RETVAL_SUCCESS;
    uint32_t position = 0;
    for (uint32_t i = 0; highest != kNone && i <= highest && i < kSurfaceSlotCount && Succeeded(r); ++i)
    {
        const CSurfaceState* resource = static_cast<const CSurfaceState*>(c->Api.SurfaceStates[type][i]);
        if (resource == nullptr && UsesNullBuffer(shader))
        {
            resource = static_cast<const CSurfaceState*>(m_pGen6->GetNullBufferHandle());
        }
        m_pGen6->SetSurfaceStateCommand(static_cast<const void*>(
            resource != nullptr ? resource->m_pEncodedImages[CGen6PrivateStateProcessor::kSamplingImage] : nullptr));
        r = WriteSurfaceState(stream, resource, type, position, kKindResources, table,
                              kernel->GetResourceBindingTableIndex(i));
        position += resource != nullptr ? 1 : 0;
    }
    return r;
}

namespace
{

// Prepares the command of constant buffer b (none: the template's).
bool PrepareConstantBuffer(CGen6PrivateStateProcessor* p, CSurfaceState* b)
{
    if (b == nullptr)
    {
        p->SetSurfaceStateCommand(static_cast<const void*>(nullptr));
        return true;
    }
    void*& image = b->m_pEncodedImages[CGen6PrivateStateProcessor::kSamplingImage];
    if (image != nullptr)
    {
        p->SetSurfaceStateCommand(static_cast<const void*>(image));
        p->SetSurfaceStateBaseAddress(ResourceAddress(b));
        const CBufferState* buffer = static_cast<const CBufferState*>(b);
        SetBufferExtent(p, buffer->m_ElementCount);
        return true;
    }
    if (b->m_OwnsImages == 0)
    {
        // A copy's slots are its source's; it keeps an image of its own.
        for (void*& slot : b->m_pEncodedImages)
        {
            slot = nullptr;
        }
        b->m_OwnsImages = 1;
    }
    image = CAllocator::Allocate(p->GetSurfaceStateCommandSize());
    if (image == nullptr)
    {
        return false;
    }
    p->SetSurfaceStateCommand(b, false);
    p->GetSurfaceStateCommand(image);
    return true;
}

} // namespace

RETVAL CGen6StateProcessorStream::GetShaderConstantBufferSurfaceState(GEN6_SURFACE_STATE_STREAM_TYPE stream,
                                                                      const CShader* shader, SHADER_TYPE type,
                                                                      CGen6KernelProgram* kernel, uint8_t* table)
{
    const CShaderDecl* declared = shader != nullptr ? shader->GetConstantBufferDeclarations() : nullptr;
    const uint32_t count = DeclaredCount(declared);
    const SGen6StateProcessorContext* c = Context();
    RETVAL r = RETVAL_SUCCESS;
    uint32_t position = 0;
    for (uint32_t i = 0; i < count && Succeeded(r); ++i)
    {
        if (!declared->IsDeclared(i))
        {
            continue;
        }
        CSurfaceState* b =
            i < kConstantBufferSlotCount ? static_cast<CSurfaceState*>(c->Api.ConstantBufferStates[type][i]) : nullptr;
        if (!PrepareConstantBuffer(m_pGen6, b))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        r = WriteSurfaceState(stream, b, type, position, kKindConstantBuffers, table,
                              kernel->GetConstantBufferBindingTableIndex(i));
        position += b != nullptr ? 1 : 0;
    }
    return r;
}

RETVAL CGen6StateProcessorStream::GetShaderConstantBufferSurfaceStateVS(GEN6_SURFACE_STATE_STREAM_TYPE stream,
                                                                        const CShader*, SHADER_TYPE type,
                                                                        CGen6KernelProgram* kernel, uint8_t* table)
{
    const SGen6StateProcessorContext* c = Context();
    const uint32_t highest = c->Api.HighestConstantBufferSlot[type];
    RETVAL r = RETVAL_SUCCESS;
    uint32_t position = 0;
    for (uint32_t i = 0; highest != kNone && i <= highest && i < kConstantBufferSlotCount && Succeeded(r); ++i)
    {
        CSurfaceState* b = static_cast<CSurfaceState*>(c->Api.ConstantBufferStates[type][i]);
        if (!PrepareConstantBuffer(m_pGen6, b))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        r = WriteSurfaceState(stream, b, type, position, kKindConstantBuffers, table,
                              kernel->GetConstantBufferBindingTableIndex(i));
        position += b != nullptr ? 1 : 0;
    }
    return r;
}

RETVAL CGen6StateProcessorStream::GetPixelShaderRenderTargetSurfaceState(GEN6_SURFACE_STATE_STREAM_TYPE stream,
                                                                         const CPixelShader* shader,
                                                                         CGen6PixelShaderKernelProgram* kernel,
                                                                         uint8_t* table)
{
    const SGen6StateProcessorContext* c = Context();
    RETVAL r = RETVAL_SUCCESS;
    const uint32_t highest = shader != nullptr ? shader->GetMaxRenderTargetIndex() : kNone;
    if (shader != nullptr && shader->GetRenderTargetCount() > 0 && highest != kNone)
    {
        uint32_t k = 0;
        for (uint32_t i = 0; i <= highest && i <= 9 && Succeeded(r); ++i)
        {
            if (!shader->GetRenderTargetActive(i))
            {
                continue;
            }
            const uint32_t u = shader->GetRenderTargetUsageIndex(i);
            CSurfaceState* colour = static_cast<CSurfaceState*>(c->Api.ColorBufferStates[u]);
            const bool written = m_pGen6->IsRenderTargetWritten(i, shader);
            r = GetRenderTargetSurfaceState(colour, written);
            if (Succeeded(r))
            {
                r = WriteSurfaceState(stream, colour, SHADER_TYPE_PIXEL, k, kKindRenderTargets, table,
                                      kernel->GetColorBufferBindingTableIndex(k));
            }
            ++k;
        }
        return r;
    }
    r = GetRenderTargetSurfaceState(nullptr, false);
    if (Succeeded(r))
    {
        r = WriteSurfaceState(stream, nullptr, SHADER_TYPE_PIXEL, 0, kKindRenderTargets, table,
                              kernel->GetColorBufferBindingTableIndex(0));
    }
    return r;
}

RETVAL CGen6StateProcessorStream::GetRenderTargetSurfaceState(CSurfaceState* surface, bool)
{
    CGen6PrivateStateProcessor* p = m_pGen6;
    const SGen6StateProcessorContext* c = Context();
    if (surface != nullptr)
    {
        if (surface->m_pResource != nullptr)
        {
            surface->m_pResource->m_UsageState = 2;
        }
        const uint32_t bpp = c->Gen6.ColorClearBpp;
        if (bpp == 0)
        {
            const void* image = surface->m_pEncodedImages[CGen6PrivateStateProcessor::kRenderTargetImage];
            if (image == nullptr)
            {
                return RETVAL_FAILURE;
            }
            p->SetSurfaceStateCommand(image);
            return RETVAL_SUCCESS;
        }
        if (bpp > 3)
        {
            return RETVAL_SUCCESS;
        }
        // Variants 1 to 3 follow the render-target image; variant 3 is rebuilt on every bind.
        void*& image = surface->m_pEncodedImages[CGen6PrivateStateProcessor::kRenderTargetImage + bpp];
        if (image != nullptr && bpp != 3)
        {
            p->SetSurfaceStateCommand(static_cast<const void*>(image));
            return RETVAL_SUCCESS;
        }
        if (image == nullptr)
        {
            image = CAllocator::Allocate(p->GetSurfaceStateCommandSize());
            if (image == nullptr)
            {
                return RETVAL_OUT_OF_MEMORY;
            }
        }
        p->SetSurfaceStateCommand(surface, true);
        p->GetSurfaceStateCommand(image);
        return RETVAL_SUCCESS;
    }
    p->SetSurfaceStateCommand(static_cast<const void*>(nullptr));
    const CSurfaceState* depth = static_cast<const CSurfaceState*>(c->Api.DepthBufferState);
    if (depth == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const CSurface1DState* d1 = static_cast<const CSurface1DState*>(depth);
    uint32_t width = d1->m_Width > 0 ? d1->m_Width - 1 : 0;
    uint32_t height = 0;
    uint32_t extent = d1->m_LastSlice - d1->m_FirstSlice;
    switch (static_cast<uint32_t>(depth->m_SurfaceType))
    {
    case SURFACE_TYPE_1D:
        break;
    case SURFACE_TYPE_2D:
    case SURFACE_TYPE_3D:
    case SURFACE_TYPE_CUBE:
    {
        const CSurface2DState* d2 = static_cast<const CSurface2DState*>(depth);
        height = d2->m_Height > 0 ? d2->m_Height - 1 : 0;
        if (depth->m_SurfaceType == SURFACE_TYPE_CUBE)
        {
            extent = 0;
        }
        break;
    }
    default:
        return RETVAL_FAILURE;
    }
    p->SetSurfaceStateWidth(width);
    p->SetSurfaceStateHeight(height);
    p->SetSurfaceStateDepth(extent);
    p->SetSurfaceStateMipCount(d1->m_FirstMip);
    p->SetSurfaceStateRenderTargetViewExtent(extent);
    return RETVAL_SUCCESS;
}

void CGen6StateProcessorStream::InitStreamedResourceList()
{
    if (m_pSlots != nullptr && m_pSlots->GetData() != nullptr && m_pSlots->GetCount() >= kSlotCount)
    {
        std::memset(m_pSlots->GetData(), 0, kSlotCount * sizeof(SSHSlots));
    }
    else if (m_pSlots != nullptr)
    {
        for (uint32_t i = 0; i < kSlotCount; ++i)
        {
            m_pSlots->SetElement(i, SSHSlots{0, 0});
        }
    }
    if (m_pStreamedResources != nullptr)
    {
        m_pStreamedResources->Reset();
    }
}

void CGen6StateProcessorStream::UpdateStreamedResourceSlots(SHADER_TYPE type, uint32_t bit, uint32_t kind)
{
    const uint32_t slot = StreamedResourceSlotOf(type, kind);
    if (m_pSlots == nullptr || slot == kNoStreamedResourceSlot || slot >= m_pSlots->GetCount())
    {
        return;
    }
    SSHSlots& entry = m_pSlots->GetData()[slot];
    ++entry.count;
    entry.mask |= 1u << (bit % 32);
}

RETVAL CGen6StateProcessorStream::UpdateStreamedResourceList(const CSurfaceState* surface, const uint8_t* offset)
{
    if (m_pStreamedResources == nullptr || surface == nullptr || offset == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    // A bind with more surfaces than records would leave the driver a surface it cannot patch.
    const uint64_t gpu = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(offset));
    return AppendStreamedResourceRecord(*m_pStreamedResources, surface, gpu) ? RETVAL_SUCCESS : RETVAL_FAILURE;
}

} // namespace GHAL3D

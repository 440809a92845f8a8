// CPublicStateProcessor: construction, the API defaults of a state record, and the operations whose
// body the interface itself gives (depth resolve type, hierarchical-depth query, surface format).
#include "GHAL3D/state/StateProcessor.h"

#include "GHAL3D/core/BlendState.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/shader/Shader.h"

#include <cstring>

namespace GHAL3D
{

CPublicStateProcessor::CPublicStateProcessor() : m_pStateContext(nullptr)
{
    // Both tables start as zeros, and a zero StageSupported byte makes AcceptsShader refuse that
    // stage, so no shader is accepted until a derived constructor has filled m_Caps.
    std::memset(&m_Caps, 0, sizeof(m_Caps));
    std::memset(m_FormatFlags, 0, sizeof(m_FormatFlags));
}

CPublicStateProcessor::~CPublicStateProcessor() {}

RETVAL CPublicStateProcessor::Initialize()
{
    return RETVAL_SUCCESS;
}

DEPTH_BUFFER_RESOLVE_TYPE CPublicStateProcessor::GetDepthBufferResolveType()
{
    return 0;
}

void CPublicStateProcessor::GetHiZSeparateStencilEnableState(bool& hiz, bool& separateStencil)
{
    hiz = false;
    separateStencil = false;
}

void CPublicStateProcessor::SetSurfaceFormat(HANDLE_TYPE, SHADER_TYPE, SURFACE_FORMAT) {}

void CPublicStateProcessor::InitializeStateContext(SStateProcessorContext* record) const
{
    if (record == nullptr)
    {
        return;
    }
    // Fields the defaults leave alone keep what the record held.
    const uint64_t dirtyFlags = record->DirtyFlags;
    // These copies have to be taken before the memset below, which clears the whole record,
    // including the fields that must survive.
    HANDLE_TYPE streamOutputBuffers[kStreamOutputSlotCount];
    HANDLE_TYPE previousStreamOutputBuffers[kStreamOutputSlotCount];
    uint32_t highestSurface[kShaderStageCount];
    uint32_t highestConstantBuffer[kShaderStageCount];
    std::memcpy(streamOutputBuffers, record->StreamOutputBufferStates, sizeof(streamOutputBuffers));
    std::memcpy(previousStreamOutputBuffers, record->PreviousStreamOutputBufferStates,
                sizeof(previousStreamOutputBuffers));
    std::memcpy(highestSurface, record->HighestSurfaceSlot, sizeof(highestSurface));
    std::memcpy(highestConstantBuffer, record->HighestConstantBufferSlot, sizeof(highestConstantBuffer));
    const uint64_t vertexBufferDirtyMask = record->VertexBufferDirtyMask;
    uint64_t* const directStateFlags = record->DirectStateDirtyFlagsPointer;

    std::memset(static_cast<void*>(record), 0, sizeof(*record));
    record->FrontWindingMode = 1;
    record->CullMode = 1;
    // The point width range is read from m_Caps, so the capabilities must be filled before a
    // record is initialised; otherwise both limits come out as 0.
    record->PointWidthMin = m_Caps.PointWidthMin;
    record->PointWidthMax = m_Caps.PointWidthMax;
    CBlendState::InitBlendStateData(record->BlendStateData);
    record->SpecialVertexElement = kNoSlot;
    // Identity mapping: element 5 reads binding 5 until a setter changes it.
    for (uint32_t i = 0; i < kVertexElementBindingCount; ++i)
    {
        record->VertexElementBinding[i] = i;
    }

    // DirtyFlags comes back as it was, so writing the defaults marks nothing dirty by itself; a
    // caller that needs them sent again has to raise the flags.
    record->DirtyFlags = dirtyFlags;
    std::memcpy(record->StreamOutputBufferStates, streamOutputBuffers, sizeof(streamOutputBuffers));
    std::memcpy(record->PreviousStreamOutputBufferStates, previousStreamOutputBuffers,
                sizeof(previousStreamOutputBuffers));
    std::memcpy(record->HighestSurfaceSlot, highestSurface, sizeof(highestSurface));
    std::memcpy(record->HighestConstantBufferSlot, highestConstantBuffer, sizeof(highestConstantBuffer));
    record->VertexBufferDirtyMask = vertexBufferDirtyMask;
    record->DirectStateDirtyFlagsPointer = directStateFlags;
}

// Only looks at the last recorded usage and leaves it unchanged, so the hazard is reported again
// on each call until MarkUsage records another usage.
void CPublicStateProcessor::DetermineReadAfterWriteHazard(const CResource* resource)
{
    if (resource == nullptr)
    {
        return;
    }
    if (resource->m_UsageState == USAGE_WRITTEN || resource->m_UsageState == USAGE_UNORDERED_WRITTEN)
    {
        SetReadAfterWriteHazard();
    }
}

// Binding is a bit mask. With changed bits 0110, marking 0100 sets that bit in the bound mask and
// leaves 0010 as changed. The resource must not be null.
void CPublicStateProcessor::MarkBound(CResource* resource, uint32_t binding)
{
    resource->m_BoundBindings |= binding;
    resource->m_ChangedBindings &= ~binding;
}

void CPublicStateProcessor::MarkUsage(CResource* resource, uint32_t usage)
{
    // The check must run before the new usage is stored, since it judges the previous one. A read
    // after a write raises the hazard; a second read does not, because the state is then
    // USAGE_READ. A plain USAGE_WRITTEN skips the check.
    if (usage == USAGE_READ || usage == USAGE_UNORDERED_WRITTEN)
    {
        DetermineReadAfterWriteHazard(resource);
    }
    resource->m_UsageState = usage;
}

bool CPublicStateProcessor::AcceptsShader(const CShader* shader, uint32_t stageSupport,
                                          bool checkFeatures) const
{
    // The range test stands before the array access, so an index past the last stage is refused
    // without being read.
    if (shader == nullptr || stageSupport >= kShaderStageCount || m_Caps.StageSupported[stageSupport] == 0)
    {
        return false;
    }
    if (static_cast<uint32_t>(shader->GetVersion()) > m_Caps.MaxShaderVersion)
    {
        return false;
    }
    if (checkFeatures)
    {
        // Request n is answered by Features[n + 1], and a missing feature matters only to a shader
        // that asks for it.
        if (shader->GetFeatureRequest(0) && m_Caps.Features[1] == 0)
        {
            return false;
        }
        if (shader->GetFeatureRequest(1) && m_Caps.Features[2] == 0)
        {
            return false;
        }
    }
    return true;
}

// Packs the occupied slot numbers in ascending order: with slots 0 and 3 filled the list starts 0,
// 3 and the count is 2. m_pStateContext must be set, as the constructor leaves it null.
void CPublicStateProcessor::RebuildBoundColorBuffers()
{
    SStateProcessorContext& r = *m_pStateContext;
    uint32_t count = 0;
    for (uint32_t slot = 0; slot < kColorBufferSlotCount; ++slot)
    {
        if (r.ColorBufferStates[slot] != nullptr)
        {
            r.BoundColorBuffers[count++] = slot;
        }
    }
    // The unused tail is zeroed, but 0 is also a valid slot number, so readers must go by
    // BoundColorBufferCount.
    for (uint32_t i = count; i < kColorBufferSlotCount; ++i)
    {
        r.BoundColorBuffers[i] = 0;
    }
    r.BoundColorBufferCount = count;
}

uint32_t CPublicStateProcessor::HighestOccupied(const HANDLE_TYPE* slots, uint32_t count)
{
    // The counter runs one above the slot it tests, so the unsigned value never wraps and a count
    // of 0 falls through to kNoSlot. With slots 0 and 2 of 4 filled, i = 3 returns 2.
    for (uint32_t i = count; i > 0; --i)
    {
        if (slots[i - 1] != nullptr)
        {
            return i - 1;
        }
    }
    return kNoSlot;
}

} // namespace GHAL3D

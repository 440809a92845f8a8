// CPublicStateProcessor: handles for state objects and their binding into the slots of the current API
// record, with the resource bookkeeping (bound and changed bindings, usage state, read-after-write
// hazards) that binding does.
#include "GHAL3D/core/BlendState.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/StateProcessorServices.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/StateProcessor.h"

namespace GHAL3D
{

namespace
{

// A handle is the object's own pointer plus one reference owned by whoever receives it. The
// matching Delete method gives that reference back. Null passes through as a null handle with
// nothing counted.
template <class T>
HANDLE_TYPE TakeHandle(T* object)
{
    if (object == nullptr)
    {
        return nullptr;
    }
    object->AddRef();
    return static_cast<HANDLE_TYPE>(object);
}

// Stores a handle into a slot and marks the bit when it differs.
bool StoreHandle(HANDLE_TYPE& slot, HANDLE_TYPE handle, uint64_t& dirty, uint64_t bit)
{
    // Only a real difference raises the bit, so binding the same handle again costs nothing. The
    // store takes no reference; callers whose slots are counted do their own counting.
    if (slot != handle)
    {
        slot = handle;
        dirty |= bit;
        return true;
    }
    return false;
}

// Returns null both for a null handle and for a surface without a resource, so the setters can use
// one test for "there is something to track".
CResource* ResourceOf(HANDLE_TYPE surface)
{
    return surface != nullptr ? static_cast<CSurfaceState*>(surface)->m_pResource : nullptr;
}

// Clears the change mark, so setters that compare m_Changed must read it before calling this;
// afterwards the change would be lost and the slot not marked dirty.
void MarkStateBound(CSurfaceState* state)
{
    state->m_Bound = 1;
    state->m_Changed = 0;
}

} // namespace

// Creation.

HANDLE_TYPE CPublicStateProcessor::CreateVertexShader(CVertexShader* shader)
{
    // A refused shader yields a null handle and its reference count is untouched, so the caller
    // has nothing to give back in that case.
    return AcceptsShader(shader, STAGE_SUPPORT_VERTEX, true) ? TakeHandle(shader) : nullptr;
}

HANDLE_TYPE CPublicStateProcessor::CreatePixelShader(CPixelShader* shader)
{
    return AcceptsShader(shader, STAGE_SUPPORT_PIXEL, true) ? TakeHandle(shader) : nullptr;
}

HANDLE_TYPE CPublicStateProcessor::CreateGeometryShader(CGeometryShader* shader)
{
    return AcceptsShader(shader, STAGE_SUPPORT_GEOMETRY, true) ? TakeHandle(shader) : nullptr;
}

// The hull, domain and compute stages exist on no generation of this system; their shader classes are not
// part of the IR, so a shader of those stages is refused whenever its stage byte is clear.
HANDLE_TYPE CPublicStateProcessor::CreateHullShader(CHullShader*)
{
    return nullptr;
}

// Refuses without looking at the argument and takes no reference, so the null handle needs no
// matching delete.
HANDLE_TYPE CPublicStateProcessor::CreateDomainShader(CDomainShader*)
{
    return nullptr;
}

HANDLE_TYPE CPublicStateProcessor::CreateComputeShader(CComputeShader*)
{
    return nullptr;
}

HANDLE_TYPE CPublicStateProcessor::CreateSamplerState(CSamplerState* state)
{
    return TakeHandle(state);
}

HANDLE_TYPE CPublicStateProcessor::CreateBlendState(CBlendState* state)
{
    return TakeHandle(state);
}

HANDLE_TYPE CPublicStateProcessor::CreateDepthStencilState(CDepthStencilState* state)
{
    return TakeHandle(state);
}

HANDLE_TYPE CPublicStateProcessor::CreateRasterState(CRasterState* state)
{
    return TakeHandle(state);
}

// The handle is later read as a CSurfaceState by SetQueryBuffer and GetQueryBufferResource, so the
// buffer state has to be usable through that type at the same address.
HANDLE_TYPE CPublicStateProcessor::CreateQueryBuffer(CBufferState* state)
{
    return TakeHandle(state);
}

HANDLE_TYPE CPublicStateProcessor::CreateTextureBlendState(CTextureBlendState* state)
{
    return TakeHandle(state);
}

// Besides the reference, a stream output surface needs a companion resource. The handle is given
// out only if that was created too, so a non-null result means both are in place.
HANDLE_TYPE CPublicStateProcessor::CreateSurfaceState(CSurfaceState* state)
{
    if (state == nullptr)
    {
        return nullptr;
    }
    state->AddRef();
    if (state->m_SurfaceType == SURFACE_TYPE_STREAM_OUTPUT &&
        Failed(CreateStreamVertexBufferIndexResource(state)))
    {
        // Takes back the reference added above, which leaves the caller's count as it was before
        // the call.
        state->Release();
        return nullptr;
    }
    return static_cast<HANDLE_TYPE>(state);
}

// Builds a view of one mip level across the array elements of a surface resource and returns it as
// a handle. The caller owns the handle and gives it back through DeleteSurfaceState.
RETVAL CPublicStateProcessor::CreateFullMipSliceSurfaceState(CSurfaceResource* resource, unsigned mip,
                                                             SURFACE_FORMAT format, HANDLE_TYPE& out)
{
    // Cleared before anything can fail, so each early return leaves the caller with a null handle
    // instead of an old value.
    out = nullptr;
    if (resource == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const SSurfaceFlags flags;
    CSurfaceState* view = nullptr;
    RETVAL result = RETVAL_FAILURE;
    switch (resource->m_Type)
    {
    case RESOURCE_TYPE_SURFACE_1D:
    {
        CSurface1DResource* r = static_cast<CSurface1DResource*>(resource);
        CSurface1DState* state = nullptr;
        // The same mip is passed twice, as first and last level, which limits the view to that
        // level. The array range is inclusive: an array size of 6 gives 0 to 5. The width is the
        // resource's own, not reduced for the mip.
        result =
            CSurface1DState::Create(format, 0, r->m_Width, mip, mip, 0, r->m_ArraySize - 1, flags, r, state);
        view = state;
        break;
    }
    case RESOURCE_TYPE_SURFACE_2D:
    {
        CSurface2DResource* r = static_cast<CSurface2DResource*>(resource);
        CSurface2DState* state = nullptr;
        result = CSurface2DState::Create(format, 0, r->m_Width, r->m_Height, mip, mip, 0, r->m_ArraySize - 1,
                                         0, 0, flags, r, state);
        view = state;
        break;
    }
    case RESOURCE_TYPE_SURFACE_3D:
    {
        CSurface3DResource* r = static_cast<CSurface3DResource*>(resource);
        CSurface3DState* state = nullptr;
        result = CSurface3DState::Create(format, 0, r->m_Width, r->m_Height, mip, mip, 0, r->m_ArraySize - 1,
                                         flags, r, state);
        view = state;
        break;
    }
    case RESOURCE_TYPE_SURFACE_CUBE:
    {
        CSurfaceCubeResource* r = static_cast<CSurfaceCubeResource*>(resource);
        CSurfaceCubeState* state = nullptr;
        result = CSurfaceCubeState::Create(format, 0, r->m_Width, r->m_Height, 0x3F, mip, mip, 0,
                                           r->m_ArraySize - 1, flags, r, state);
        view = state;
        break;
    }
    default:
        // Not a surface: refused, with no handle.
        return RETVAL_FAILURE;
    }
    if (Failed(result))
    {
        return result;
    }
    // The handle adds its own reference to the one the view was created with, so the object has
    // two owners for a moment.
    out = CreateSurfaceState(view);
    if (out == nullptr)
    {
        // The view itself was created successfully, so result still reports success here. That
        // code is removed before the error is merged in, or the caller would see both at once.
        result = (result & ~RETVAL_SUCCESS) | RETVAL_OUT_OF_MEMORY;
    }
    // Gives up the local hold on the view on both paths. After success the handle's own reference
    // keeps the object alive; after a refused handle nothing is left over.
    CSurfaceState::Delete(view);
    return result;
}

// Shader and fixed-function bindings.

bool CPublicStateProcessor::SetVertexShader(HANDLE_TYPE shader)
{
    // The current record must be set before any of these setters runs. The shader is stored
    // uncounted, so it has to be cleared from the record before its last release.
    StoreHandle(m_pStateContext->VertexShader, shader, m_pStateContext->DirtyFlags,
                DirtyBit(DIRTY_VERTEX_SHADER));
    return true;
}

bool CPublicStateProcessor::SetHullShader(HANDLE_TYPE shader)
{
    StoreHandle(m_pStateContext->HullShader, shader, m_pStateContext->DirtyFlags,
                DirtyBit(DIRTY_HULL_SHADER));
    return true;
}

bool CPublicStateProcessor::SetDomainShader(HANDLE_TYPE shader)
{
    StoreHandle(m_pStateContext->DomainShader, shader, m_pStateContext->DirtyFlags,
                DirtyBit(DIRTY_DOMAIN_SHADER));
    return true;
}

bool CPublicStateProcessor::SetPixelShader(HANDLE_TYPE shader)
{
    StoreHandle(m_pStateContext->PixelShader, shader, m_pStateContext->DirtyFlags,
                DirtyBit(DIRTY_PIXEL_SHADER));
    return true;
}

bool CPublicStateProcessor::SetComputeShader(HANDLE_TYPE shader)
{
    StoreHandle(m_pStateContext->ComputeShader, shader, m_pStateContext->DirtyFlags,
                DirtyBit(DIRTY_COMPUTE_SHADER));
    return true;
}

bool CPublicStateProcessor::SetGeometryShader(HANDLE_TYPE handle)
{
    CGeometryShader* shader = static_cast<CGeometryShader*>(handle);
    HANDLE_TYPE streamOutput =
        shader != nullptr ? static_cast<HANDLE_TYPE>(shader->GetStreamOutput()) : nullptr;
    // A shader without code of its own is bound as the null geometry shader: only its stream output counts.
    HANDLE_TYPE bound = (shader != nullptr && shader->GetInstructionCount() != 0) ? handle : nullptr;
    SStateProcessorContext& r = *m_pStateContext;
    StoreHandle(r.GeometryShader, bound, r.DirtyFlags, DirtyBit(DIRTY_GEOMETRY_SHADER));
    // The two slots are compared and marked independently. Switching between two shaders without
    // code leaves the geometry slot null and unmarked, while a different stream output still
    // raises its own bit. Binding null clears both.
    StoreHandle(r.StreamOutput, streamOutput, r.DirtyFlags, DirtyBit(DIRTY_STREAM_OUTPUT));
    return true;
}

// Stores without comparing and without a dirty bit, unlike the other state setters, so DirtyFlags
// gives no sign that this handle changed.
bool CPublicStateProcessor::SetTextureBlendState(HANDLE_TYPE state)
{
    m_pStateContext->TextureBlendState = state;
    return true;
}

bool CPublicStateProcessor::SetBlendState(HANDLE_TYPE state)
{
    StoreHandle(m_pStateContext->BlendState, state, m_pStateContext->DirtyFlags, DirtyBit(DIRTY_BLEND_STATE));
    return true;
}

bool CPublicStateProcessor::SetDepthStencilState(HANDLE_TYPE state)
{
    StoreHandle(m_pStateContext->DepthStencilState, state, m_pStateContext->DirtyFlags,
                DirtyBit(DIRTY_DEPTH_STENCIL_STATE));
    return true;
}

bool CPublicStateProcessor::SetRasterState(HANDLE_TYPE state)
{
    StoreHandle(m_pStateContext->RasterState, state, m_pStateContext->DirtyFlags,
                DirtyBit(DIRTY_RASTER_STATE));
    return true;
}

bool CPublicStateProcessor::SetSamplerState(HANDLE_TYPE handle, SHADER_TYPE stage, unsigned slot)
{
    // Two limits apply, the device's and the array's. If the device allowed more than 16 samplers,
    // slot 16 would still be refused here. A refusal changes nothing in the record.
    if (slot >= m_Caps.SamplerSlots || slot >= kSamplerSlotCount || stage >= kShaderStageCount)
    {
        return false;
    }
    SStateProcessorContext& r = *m_pStateContext;
    CSamplerState* sampler = static_cast<CSamplerState*>(handle);
    // The same sampler may have been edited since it was bound. Its handle then compares equal,
    // and only m_Dirty shows that the stage has to be marked again. This is read before the flag
    // is cleared below.
    const bool changed = sampler != nullptr && sampler->m_Dirty != 0;
    if (r.SamplerStates[stage][slot] != handle || changed)
    {
        r.SamplerStates[stage][slot] = handle;
        r.DirtyFlags |= SamplerDirtyBit(stage);
    }
    if (sampler != nullptr)
    {
        sampler->m_Bound = 1;
        sampler->m_Dirty = 0;
    }
    return true;
}

// Surface bindings.

bool CPublicStateProcessor::SetSurfaceState(HANDLE_TYPE handle, SHADER_TYPE stage, unsigned slot)
{
    // The slot must satisfy both the device limit and the array size, and the stage must be in
    // range, before either is used as an index.
    if (slot >= m_Caps.SurfaceStateSlots || slot >= kSurfaceSlotCount || stage >= kShaderStageCount)
    {
        return false;
    }
    SStateProcessorContext& r = *m_pStateContext;
    CResource* resource = ResourceOf(handle);
    // A surface with a resource is marked on every bind, even when the handle is the same. Only
    // binding null, or a surface without a resource, over itself is skipped.
    if (r.SurfaceStates[stage][slot] != handle || resource != nullptr)
    {
        r.SurfaceStates[stage][slot] = handle;
        r.DirtyFlags |= SurfaceDirtyBit(stage);
    }
    r.SurfaceStatesBound = 1;
    // The second test is needed for the first bind of a stage: kNoSlot is larger than any slot, so
    // the first test alone would never replace it. From kNoSlot, binding slot 3 gives 3, then slot
    // 1 leaves 3, then slot 5 gives 5.
    if (r.HighestSurfaceSlot[stage] < slot || r.HighestSurfaceSlot[stage] == kNoSlot)
    {
        r.HighestSurfaceSlot[stage] = slot;
    }
    if (resource != nullptr)
    {
        MarkStateBound(static_cast<CSurfaceState*>(handle));
        // The binding value is picked by stage, so the resource records which shader stage reads
        // it and not merely that it is read.
        MarkBound(resource, RESOURCE_BINDING_SHADER_RESOURCE_TYPES[stage]);
        MarkUsage(resource, USAGE_READ);
    }
    return true;
}

// Works as SetSurfaceState does, with its own slot limit, dirty group and highest-slot record, but
// leaves SurfaceStatesBound alone.
bool CPublicStateProcessor::SetConstantBufferState(HANDLE_TYPE handle, SHADER_TYPE stage, unsigned slot)
{
    if (slot >= m_Caps.ConstantBufferSlots || slot >= kConstantBufferSlotCount || stage >= kShaderStageCount)
    {
        return false;
    }
    SStateProcessorContext& r = *m_pStateContext;
    CResource* resource = ResourceOf(handle);
    if (r.ConstantBufferStates[stage][slot] != handle || resource != nullptr)
    {
        r.ConstantBufferStates[stage][slot] = handle;
        r.DirtyFlags |= ConstantBufferDirtyBit(stage);
    }
    if (r.HighestConstantBufferSlot[stage] < slot || r.HighestConstantBufferSlot[stage] == kNoSlot)
    {
        r.HighestConstantBufferSlot[stage] = slot;
    }
    if (resource != nullptr)
    {
        MarkStateBound(static_cast<CSurfaceState*>(handle));
        MarkBound(resource, RESOURCE_BINDING_CONSTANT_BUFFER_TYPES[stage]);
        MarkUsage(resource, USAGE_READ);
    }
    return true;
}

// The device limit used here is the one for surface slots, while the array holds only 8 entries,
// so slot 8 is refused even on a device with more surface slots.
bool CPublicStateProcessor::SetPixelShaderUnorderedAccessSurfaceState(HANDLE_TYPE handle, unsigned slot)
{
    if (slot >= m_Caps.SurfaceStateSlots || slot >= kUnorderedAccessSlotCount)
    {
        return false;
    }
    SStateProcessorContext& r = *m_pStateContext;
    CResource* resource = ResourceOf(handle);
    if (r.PixelShaderUnorderedAccessStates[slot] != handle || resource != nullptr)
    {
        r.PixelShaderUnorderedAccessStates[slot] = handle;
        r.DirtyFlags |= DirtyBit(DIRTY_PIXEL_UNORDERED_ACCESS);
    }
    if (resource != nullptr)
    {
        MarkStateBound(static_cast<CSurfaceState*>(handle));
        MarkBound(resource, BINDING_PIXEL_UNORDERED_ACCESS);
        // Recorded as an unordered write, distinct from the plain write used for colour and depth
        // targets, so the usage tracking can tell them apart.
        MarkUsage(resource, USAGE_UNORDERED_WRITTEN);
    }
    return true;
}

// Pixel and compute unordered access have separate arrays, bits and binding values, so a surface
// bound to both must be set through both methods.
bool CPublicStateProcessor::SetComputeShaderUnorderedAccessSurfaceState(HANDLE_TYPE handle, unsigned slot)
{
    if (slot >= m_Caps.SurfaceStateSlots || slot >= kUnorderedAccessSlotCount)
    {
        return false;
    }
    SStateProcessorContext& r = *m_pStateContext;
    CResource* resource = ResourceOf(handle);
    if (r.ComputeShaderUnorderedAccessStates[slot] != handle || resource != nullptr)
    {
        r.ComputeShaderUnorderedAccessStates[slot] = handle;
        r.DirtyFlags |= DirtyBit(DIRTY_COMPUTE_UNORDERED_ACCESS);
    }
    if (resource != nullptr)
    {
        MarkStateBound(static_cast<CSurfaceState*>(handle));
        MarkBound(resource, BINDING_COMPUTE_UNORDERED_ACCESS);
        MarkUsage(resource, USAGE_UNORDERED_WRITTEN);
    }
    return true;
}

// The slot owns a reference to its state, unlike the texture and depth slots. The caller may
// therefore release its own reference while the surface stays bound.
bool CPublicStateProcessor::SetColorBufferState(HANDLE_TYPE handle, unsigned slot)
{
    if (slot >= m_Caps.ColorBufferSlots || slot >= kColorBufferSlotCount)
    {
        return false;
    }
    SStateProcessorContext& r = *m_pStateContext;
    CSurfaceState* state = static_cast<CSurfaceState*>(handle);
    CResource* resource = ResourceOf(handle);
    HANDLE_TYPE old = r.ColorBufferStates[slot];
    if (old != handle || resource != nullptr)
    {
        // The new reference before the old one goes, so rebinding the bound object never destroys it.
        if (state != nullptr)
        {
            state->AddRef();
        }
        r.ColorBufferStates[slot] = handle;
        if (old != nullptr)
        {
            static_cast<CSurfaceState*>(old)->Release();
        }
        r.DirtyFlags |= DirtyBit(DIRTY_COLOR_BUFFERS);
        // The list of bound colour buffers depends on which slots are filled, not on what fills
        // them. Replacing one surface with another skips the rebuild; going from empty to filled,
        // or back, needs it. It runs after the store, so it sees the new contents.
        if ((old == nullptr) != (handle == nullptr))
        {
            RebuildBoundColorBuffers();
        }
    }
    if (resource != nullptr)
    {
        MarkStateBound(state);
        MarkBound(resource, BINDING_COLOR_BUFFER);
        MarkUsage(resource, USAGE_WRITTEN);
    }
    return true;
}

// The handle is stored without a reference, so a deleted depth surface has to be cleared from the
// record first. There is no slot to check, and the call always returns true.
bool CPublicStateProcessor::SetDepthBufferState(HANDLE_TYPE handle)
{
    SStateProcessorContext& r = *m_pStateContext;
    CResource* resource = ResourceOf(handle);
    if (r.DepthBufferState != handle || resource != nullptr)
    {
        r.DepthBufferState = handle;
        r.DirtyFlags |= DirtyBit(DIRTY_DEPTH_BUFFER);
    }
    if (resource != nullptr)
    {
        MarkStateBound(static_cast<CSurfaceState*>(handle));
        MarkBound(resource, BINDING_DEPTH_BUFFER);
        MarkUsage(resource, USAGE_WRITTEN);
    }
    return true;
}

// Buffer bindings: the same handle is marked again only when the state or its resource changed.

bool CPublicStateProcessor::SetVertexBufferState(HANDLE_TYPE handle, unsigned slot)
{
    if (slot >= m_Caps.VertexBufferSlots || slot >= kVertexBufferSlotCount)
    {
        return false;
    }
    SStateProcessorContext& r = *m_pStateContext;
    CSurfaceState* state = static_cast<CSurfaceState*>(handle);
    CResource* resource = ResourceOf(handle);
    // A change can come from the state object or from the resource beneath it, and neither alters
    // the handle. Both are sampled here, before the marking at the end of the method resets the
    // state's flag.
    const bool changed = (state != nullptr && state->m_Changed != 0) ||
                         (resource != nullptr && (resource->m_ChangedBindings & BINDING_VERTEX_BUFFER) != 0);
    if (r.VertexBufferStates[slot] != handle || changed)
    {
        r.VertexBufferStates[slot] = handle;
        r.DirtyFlags |= DirtyBit(DIRTY_VERTEX_BUFFER_STATES);
        r.VertexBufferDirtyMask |= 1ull << slot;
    }
    if (slot == 0)
    {
        // The companion is looked up only if all bits of kStreamOutputVertexBufferFlags are set;
        // having some of them is not enough. Otherwise the field is nulled, so no companion from
        // an earlier slot 0 buffer remains. This runs even when the binding itself did not change.
        r.VertexBuffer0CompanionResource =
            (resource != nullptr &&
             (resource->m_CreationFlags & kStreamOutputVertexBufferFlags) == kStreamOutputVertexBufferFlags)
                ? GetStreamVertexBufferIndexResource(resource)
                : nullptr;
    }
    if (resource != nullptr)
    {
        MarkStateBound(state);
        MarkBound(resource, BINDING_VERTEX_BUFFER);
        MarkUsage(resource, USAGE_READ);
    }
    return true;
}

bool CPublicStateProcessor::SetIndexBufferState(HANDLE_TYPE handle)
{
    SStateProcessorContext& r = *m_pStateContext;
    CSurfaceState* state = static_cast<CSurfaceState*>(handle);
    CResource* resource = ResourceOf(handle);
    // As for vertex buffers, but testing the index buffer bit: a change pending for another kind
    // of binding does not mark this one.
    const bool changed = (state != nullptr && state->m_Changed != 0) ||
                         (resource != nullptr && (resource->m_ChangedBindings & BINDING_INDEX_BUFFER) != 0);
    if (r.IndexBufferState != handle || changed)
    {
        r.IndexBufferState = handle;
        r.DirtyFlags |= DirtyBit(DIRTY_INDEX_BUFFER_STATE);
    }
    if (resource != nullptr)
    {
        MarkStateBound(state);
        MarkBound(resource, BINDING_INDEX_BUFFER);
        MarkUsage(resource, USAGE_READ);
    }
    return true;
}

bool CPublicStateProcessor::SetQueryBuffer(QUERY_TYPE type, HANDLE_TYPE handle)
{
    if (type >= kQueryTypeCount)
    {
        return false;
    }
    SStateProcessorContext& r = *m_pStateContext;
    CSurfaceState* state = static_cast<CSurfaceState*>(handle);
    CResource* resource = ResourceOf(handle);
    const bool changed = (state != nullptr && state->m_Changed != 0) ||
                         (resource != nullptr && (resource->m_ChangedBindings & BINDING_QUERY_BUFFER) != 0);
    if (r.QueryBuffers[type] != handle || changed)
    {
        r.QueryBuffers[type] = handle;
        r.DirtyFlags |= DirtyBit(DIRTY_QUERY_BUFFERS);
    }
    // The query buffer is marked as bound, but its usage state is left alone, unlike in the other
    // buffer setters.
    if (resource != nullptr)
    {
        MarkStateBound(state);
        MarkBound(resource, BINDING_QUERY_BUFFER);
    }
    return true;
}

bool CPublicStateProcessor::GetQueryBufferResource(QUERY_TYPE type, uint32_t bytes, SQueryResource& out) const
{
    // Reset first, so after a false return the caller holds default values and not the result of
    // an earlier query.
    out = SQueryResource{};
    if (m_pStateContext == nullptr || type >= kQueryTypeCount)
    {
        return false;
    }
    const CSurfaceState* state = static_cast<const CSurfaceState*>(m_pStateContext->QueryBuffers[type]);
    // A query buffer is a buffer state (CreateQueryBuffer) over a buffer resource.
    const CBufferResource* buffer = state != nullptr ? static_cast<const CBufferResource*>(state->m_pResource) : nullptr;
    if (buffer == nullptr)
    {
        return false;
    }
    // The sum is 64-bit so that offsets near the 32-bit limit do not wrap and slip past the check.
    // A range may end exactly at the buffer's end: with size 64 and offset 56, 8 bytes pass and 16
    // are refused.
    const uint64_t offset = uint64_t(state->m_Offset) + buffer->m_WriteOffset;
    if (offset + bytes > buffer->m_Size)
    {
        return false;
    }
    out.PageHandle = static_cast<uint32_t>(buffer->m_MemoryAddress);
    out.Offset = static_cast<uint32_t>(offset);
    // This is the buffer's own address without the offset; the position inside it is reported
    // separately in Offset.
    out.GpuAddress = buffer->m_GpuAddress;
    return true;
}

bool CPublicStateProcessor::SetStreamOutputBufferState(HANDLE_TYPE handle, unsigned slot)
{
    if (slot >= m_Caps.StreamOutputBuffers || slot >= kStreamOutputSlotCount)
    {
        return false;
    }
    SStateProcessorContext& r = *m_pStateContext;
    CSurfaceState* state = static_cast<CSurfaceState*>(handle);
    CResource* resource = ResourceOf(handle);
    const bool changed = (state != nullptr && state->m_Changed != 0) ||
                         (resource != nullptr && (resource->m_ChangedBindings & BINDING_STREAM_OUTPUT) != 0);
    // The old handle is kept in a local because the slot is overwritten below, yet the dirty test
    // after it still has to know whether the handle changed.
    HANDLE_TYPE old = r.StreamOutputBufferStates[slot];
    if (old != handle)
    {
        // A buffer that becomes current again must not also stay listed as the previous one. If A
        // with pending data is replaced by B, previous is A; binding A again clears that entry,
        // and B takes its place only if B has data pending.
        if (r.PreviousStreamOutputBufferStates[slot] == handle)
        {
            r.PreviousStreamOutputBufferStates[slot] = nullptr;
        }
        // An empty slot has no old target to keep.
        CResource* oldResource = ResourceOf(old);
        // The type is checked before the cast because m_DataPending belongs to buffer resources
        // only. If nothing is pending, the previous entry is left as it was, so an earlier target
        // can remain there.
        if (oldResource != nullptr && IsBufferResourceType(oldResource->m_Type) &&
            static_cast<CBufferResource*>(oldResource)->m_DataPending != 0)
        {
            r.PreviousStreamOutputBufferStates[slot] = old;
        }
        r.StreamOutputBufferStates[slot] = handle;
        r.StreamOutputCompanionResources[slot] =
            resource != nullptr ? GetStreamVertexBufferIndexResource(resource) : nullptr;
    }
    // This test stands outside the block above because a changed buffer under the same handle must
    // be marked too, though its previous target and companion stay as they are.
    if (old != handle || changed)
    {
        r.DirtyFlags |= DirtyBit(DIRTY_STREAM_OUTPUT_BUFFER + slot);
    }
    if (resource != nullptr)
    {
        MarkStateBound(state);
        MarkBound(resource, BINDING_STREAM_OUTPUT);
        MarkUsage(resource, USAGE_WRITTEN);
    }
    return true;
}

// Counted resource bindings.

bool CPublicStateProcessor::SetVertexBuffer(unsigned slot, CBufferResource* resource)
{
    // A refused slot returns before any reference is taken, so the caller's count is unaffected.
    if (slot >= m_Caps.VertexBufferSlots || slot >= kVertexBufferSlotCount)
    {
        return false;
    }
    SStateProcessorContext& r = *m_pStateContext;
    CBufferResource* old = r.VertexBuffers[slot];
    // Only the resource's own change bits are consulted, since no state object is involved in this
    // form of binding.
    const bool changed = resource != nullptr && (resource->m_ChangedBindings & BINDING_VERTEX_BUFFER) != 0;
    if (old != resource || changed)
    {
        // The new reference is taken before the old one is released. When a changed buffer is
        // bound over itself with a count of 1, the count goes to 2 and back to 1; the other order
        // would destroy it halfway.
        if (resource != nullptr)
        {
            resource->AddRef();
        }
        r.VertexBuffers[slot] = resource;
        if (old != nullptr)
        {
            old->Release();
        }
        r.DirtyFlags |= DirtyBit(DIRTY_VERTEX_BUFFERS);
        // Shares the per-slot mask with SetVertexBufferState but raises a different general flag,
        // so the mask alone does not tell which of the two bindings changed.
        r.VertexBufferDirtyMask |= 1ull << slot;
    }
    if (slot == 0)
    {
        r.VertexBuffer0CompanionResource =
            (resource != nullptr &&
             (resource->m_CreationFlags & kStreamOutputVertexBufferFlags) == kStreamOutputVertexBufferFlags)
                ? GetStreamVertexBufferIndexResource(resource)
                : nullptr;
    }
    if (resource != nullptr)
    {
        MarkBound(resource, BINDING_VERTEX_BUFFER);
        MarkUsage(resource, USAGE_READ);
    }
    return true;
}

// The record holds a reference to the bound index buffer until another buffer or null replaces it.
// Binding null releases the old buffer and marks the bit, and skips the usage tracking.
bool CPublicStateProcessor::SetIndexBuffer(CBufferResource* resource)
{
    SStateProcessorContext& r = *m_pStateContext;
    CBufferResource* old = r.IndexBuffer;
    const bool changed = resource != nullptr && (resource->m_ChangedBindings & BINDING_INDEX_BUFFER) != 0;
    if (old != resource || changed)
    {
        if (resource != nullptr)
        {
            resource->AddRef();
        }
        r.IndexBuffer = resource;
        if (old != nullptr)
        {
            old->Release();
        }
        r.DirtyFlags |= DirtyBit(DIRTY_INDEX_BUFFER);
    }
    // Runs on every bind of a real buffer, even an unchanged one, so each bind is reported as a
    // read to the usage tracking.
    if (resource != nullptr)
    {
        MarkBound(resource, BINDING_INDEX_BUFFER);
        MarkUsage(resource, USAGE_READ);
    }
    return true;
}

} // namespace GHAL3D

// CPublicStateProcessor: giving state-object handles back. The software-context template first clears the
// handle from every context (ClearDeletedHandle) when the caller holds the last reference; these bodies
// then release it.
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/StateProcessor.h"

namespace GHAL3D
{

namespace
{

// Drops one reference, and a null handle is ignored. The handle is untyped, so the cast relies on
// the CObject base lying at the very address that TakeHandle stored.
void ReleaseHandle(HANDLE_TYPE handle)
{
    if (handle != nullptr)
    {
        static_cast<kSTD::CObject<CAllocator>*>(handle)->Release();
    }
}

// Clears each slot that holds the handle; true when any did.
bool ClearSlots(HANDLE_TYPE* slots, uint32_t count, HANDLE_TYPE handle)
{
    bool cleared = false;
    // The loop runs on after a match because one handle may sit in several slots, and a slot left
    // behind would keep pointing at a destroyed object.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (slots[i] == handle)
        {
            slots[i] = nullptr;
            cleared = true;
        }
    }
    return cleared;
}

// The bit is raised only if this slot really held the handle, so deleting a shader that is not
// bound causes no new state work for the context.
void ClearShader(HANDLE_TYPE& slot, HANDLE_TYPE handle, uint64_t& dirty, uint32_t bit)
{
    if (slot == handle)
    {
        slot = nullptr;
        dirty |= DirtyBit(bit);
    }
}

} // namespace

// A count of exactly 1 means that the release about to follow destroys the object. The test
// belongs before that release, while the object can still be read; null is reported as not the
// last reference.
bool CPublicStateProcessor::IsLastReference(HANDLE_TYPE handle)
{
    return handle != nullptr && static_cast<kSTD::CObject<CAllocator>*>(handle)->GetRefCount() == 1;
}

// Takes the record as a parameter instead of using m_pStateContext, so the same walk can be
// applied to contexts other than the current one. It compares and nulls entries but releases
// nothing; the reference is dropped later by the Delete methods.
void CPublicStateProcessor::ClearDeletedHandle(SStateProcessorContext& r, DELETION_KIND kind,
                                               HANDLE_TYPE handle, unsigned mask)
{
    switch (kind)
    {
    case DELETION_TEXTURE_BLEND:
        if (r.TextureBlendState == handle)
        {
            // This handle has no dirty bit here, which matches SetTextureBlendState.
            r.TextureBlendState = nullptr;
        }
        break;
    case DELETION_VERTEX_SHADER:
        ClearShader(r.VertexShader, handle, r.DirtyFlags, DIRTY_VERTEX_SHADER);
        break;
    case DELETION_HULL_SHADER:
        ClearShader(r.HullShader, handle, r.DirtyFlags, DIRTY_HULL_SHADER);
        break;
    case DELETION_DOMAIN_SHADER:
        ClearShader(r.DomainShader, handle, r.DirtyFlags, DIRTY_DOMAIN_SHADER);
        break;
    case DELETION_GEOMETRY_SHADER:
        ClearShader(r.GeometryShader, handle, r.DirtyFlags, DIRTY_GEOMETRY_SHADER);
        break;
    case DELETION_PIXEL_SHADER:
        ClearShader(r.PixelShader, handle, r.DirtyFlags, DIRTY_PIXEL_SHADER);
        break;
    case DELETION_COMPUTE_SHADER:
        ClearShader(r.ComputeShader, handle, r.DirtyFlags, DIRTY_COMPUTE_SHADER);
        break;
    case DELETION_SAMPLER:
        for (uint32_t stage = 0; stage < kShaderStageCount; ++stage)
        {
            if (ClearSlots(r.SamplerStates[stage], kSamplerSlotCount, handle))
            {
                // Each stage has its own sampler bit, so a sampler bound only in one stage leaves
                // the other stages' flags alone.
                r.DirtyFlags |= SamplerDirtyBit(stage);
            }
        }
        break;
    case DELETION_SURFACE:
        // A surface handle carries no record of where it is bound, and the same one may serve as
        // texture, constant buffer, target or vertex buffer at once. This case therefore searches
        // all those arrays instead of stopping at the first hit.
        for (uint32_t stage = 0; stage < kShaderStageCount; ++stage)
        {
            if (ClearSlots(r.SurfaceStates[stage], kSurfaceSlotCount, handle))
            {
                r.DirtyFlags |= SurfaceDirtyBit(stage);
                // The highest slot is worked out again only if that very slot has just been
                // emptied. With slots 2 and 7 in use, clearing 7 triggers the search, while
                // clearing 2 leaves 7 standing. The range tests come before the index because
                // kNoSlot would read far beyond the array.
                if (r.HighestSurfaceSlot[stage] != kNoSlot &&
                    r.HighestSurfaceSlot[stage] < kSurfaceSlotCount &&
                    r.SurfaceStates[stage][r.HighestSurfaceSlot[stage]] == nullptr)
                {
                    r.HighestSurfaceSlot[stage] = HighestOccupied(r.SurfaceStates[stage], kSurfaceSlotCount);
                }
            }
            if (ClearSlots(r.ConstantBufferStates[stage], kConstantBufferSlotCount, handle))
            {
                r.DirtyFlags |= ConstantBufferDirtyBit(stage);
                // Same rule as for the textures, with the smaller constant buffer limit of 16
                // slots.
                if (r.HighestConstantBufferSlot[stage] != kNoSlot &&
                    r.HighestConstantBufferSlot[stage] < kConstantBufferSlotCount &&
                    r.ConstantBufferStates[stage][r.HighestConstantBufferSlot[stage]] == nullptr)
                {
                    r.HighestConstantBufferSlot[stage] =
                        HighestOccupied(r.ConstantBufferStates[stage], kConstantBufferSlotCount);
                }
            }
        }
        if (ClearSlots(r.ColorBufferStates, kColorBufferSlotCount, handle))
        {
            // The entry's reference is the one being given back: the caller holds the last one.
            r.DirtyFlags |= DirtyBit(DIRTY_COLOR_BUFFERS);
        }
        if (r.DepthBufferState == handle)
        {
            r.DepthBufferState = nullptr;
            r.DirtyFlags |= DirtyBit(DIRTY_DEPTH_BUFFER);
        }
        for (uint32_t slot = 0; slot < kVertexBufferSlotCount; ++slot)
        {
            if (r.VertexBufferStates[slot] == handle)
            {
                r.VertexBufferStates[slot] = nullptr;
                r.DirtyFlags |= DirtyBit(DIRTY_VERTEX_BUFFER_STATES);
                // The per-slot bit goes with the general flag so that the slot itself is known to
                // have changed. The 64-bit one is needed for slot 32.
                r.VertexBufferDirtyMask |= 1ull << slot;
            }
        }
        if (r.IndexBufferState == handle)
        {
            r.IndexBufferState = nullptr;
            r.DirtyFlags |= DirtyBit(DIRTY_INDEX_BUFFER_STATE);
        }
        for (uint32_t slot = 0; slot < kStreamOutputSlotCount; ++slot)
        {
            if (r.StreamOutputBufferStates[slot] == handle)
            {
                r.StreamOutputBufferStates[slot] = nullptr;
                // The companion was derived from the state just removed, so both entries go
                // together.
                r.StreamOutputCompanionResources[slot] = nullptr;
                // Stream output has one bit per slot: slot 2 raises bit 47 + 2 = 49.
                r.DirtyFlags |= DirtyBit(DIRTY_STREAM_OUTPUT_BUFFER + slot);
            }
        }
        // The previous targets are only bookkeeping, so the result is ignored and nothing is
        // marked. They still have to be cleared, or an entry would outlive its object.
        ClearSlots(r.PreviousStreamOutputBufferStates, kStreamOutputSlotCount, handle);
        if (r.StreamOutputAutoBuffer == handle)
        {
            r.StreamOutputAutoBuffer = nullptr;
        }
        // Reads m_pResource through the handle, so this must run while the surface is alive,
        // before its last release. The null test protects that read; the comparisons above do not
        // follow the pointer.
        if (handle != nullptr &&
            r.VertexBuffer0CompanionResource == static_cast<CSurfaceState*>(handle)->m_pResource)
        {
            r.VertexBuffer0CompanionResource = nullptr;
        }
        if (ClearSlots(r.PixelShaderUnorderedAccessStates, kUnorderedAccessSlotCount, handle))
        {
            r.DirtyFlags |= DirtyBit(DIRTY_PIXEL_UNORDERED_ACCESS);
        }
        if (ClearSlots(r.ComputeShaderUnorderedAccessStates, kUnorderedAccessSlotCount, handle))
        {
            r.DirtyFlags |= DirtyBit(DIRTY_COMPUTE_UNORDERED_ACCESS);
        }
        break;
    case DELETION_SURFACE_WITH_MASK:
        // Mask bit 0 selects the texture slots of the vertex and pixel stages, and bit 1 further
        // down selects the vertex buffers. A mask of 3 walks both, a mask of 2 the vertex buffers
        // alone.
        if ((mask & 1u) != 0 && r.SurfaceStatesBound != 0)
        {
            if (ClearSlots(r.SurfaceStates[SHADER_TYPE_VERTEX], kSurfaceSlotCount, handle))
            {
                r.DirtyFlags |= SurfaceDirtyBit(SHADER_TYPE_VERTEX);
            }
            if (ClearSlots(r.SurfaceStates[SHADER_TYPE_PIXEL], kSurfaceSlotCount, handle))
            {
                r.DirtyFlags |= SurfaceDirtyBit(SHADER_TYPE_PIXEL);
            }
        }
        if ((mask & 2u) != 0)
        {
            for (uint32_t slot = 0; slot < kVertexBufferSlotCount; ++slot)
            {
                if (r.VertexBufferStates[slot] == handle)
                {
                    r.VertexBufferStates[slot] = nullptr;
                    r.DirtyFlags |= DirtyBit(DIRTY_VERTEX_BUFFER_STATES);
                    r.VertexBufferDirtyMask |= 1ull << slot;
                }
            }
        }
        break;
    case DELETION_QUERY_BUFFER:
        if (ClearSlots(r.QueryBuffers, kQueryTypeCount, handle))
        {
            r.DirtyFlags |= DirtyBit(DIRTY_QUERY_BUFFERS);
        }
        break;
    }
}

// Gives back the reference taken by CreateTextureBlendState. Like the other plain Delete methods
// it does not look at any record, so clearing bound entries has to happen earlier.
void CPublicStateProcessor::DeleteTextureBlendState(HANDLE_TYPE state)
{
    ReleaseHandle(state);
}

void CPublicStateProcessor::DeleteVertexShader(HANDLE_TYPE shader)
{
    ReleaseHandle(shader);
}

void CPublicStateProcessor::DeleteHullShader(HANDLE_TYPE shader)
{
    ReleaseHandle(shader);
}

void CPublicStateProcessor::DeleteDomainShader(HANDLE_TYPE shader)
{
    ReleaseHandle(shader);
}

void CPublicStateProcessor::DeleteGeometryShader(HANDLE_TYPE handle)
{
    CGeometryShader* shader = static_cast<CGeometryShader*>(handle);
    if (shader == nullptr)
    {
        return;
    }
    // The stream output is detached before Release because the shader may no longer exist
    // afterwards.
    shader->SetStreamOutput(nullptr);
    shader->Release();
}

void CPublicStateProcessor::DeletePixelShader(HANDLE_TYPE shader)
{
    ReleaseHandle(shader);
}

void CPublicStateProcessor::DeleteComputeShader(HANDLE_TYPE shader)
{
    ReleaseHandle(shader);
}

void CPublicStateProcessor::DeleteSamplerState(HANDLE_TYPE state)
{
    ReleaseHandle(state);
}

// Undoes CreateSurfaceState in reverse: the stream output companion goes first, since finding it
// needs the state, and the reference is dropped last. Null is accepted and ignored.
void CPublicStateProcessor::DeleteSurfaceState(HANDLE_TYPE handle)
{
    CSurfaceState* state = static_cast<CSurfaceState*>(handle);
    if (state == nullptr)
    {
        return;
    }
    if (state->m_SurfaceType == SURFACE_TYPE_STREAM_OUTPUT)
    {
        DeleteStreamVertexBufferIndexResource(state);
    }
    state->Release();
}

// The slot and mask forms do nothing here; the software-context template gives them their walks.
void CPublicStateProcessor::DeleteSurfaceState(SLOT_TYPE, SHADER_TYPE, unsigned, HANDLE_TYPE) {}

void CPublicStateProcessor::DeleteSurfaceStateWithMask(HANDLE_TYPE, unsigned) {}

// Only the named entry of the current context is cleared.
void CPublicStateProcessor::ClearNamedSurfaceSlot(SLOT_TYPE slotType, SHADER_TYPE stage, unsigned slot,
                                                  HANDLE_TYPE handle)
{
    // Entries are cleared only when the coming release would destroy the surface. While others
    // still hold it, the binding stays in place. Without a current context there is nothing to
    // clear.
    if (IsLastReference(handle) && m_pStateContext != nullptr)
    {
        SStateProcessorContext& r = *m_pStateContext;
        // Colour buffers, textures and constant buffers are handled; other slot types leave the
        // record unchanged.
        switch (slotType)
        {
        case SLOT_TYPE_COLOR_BUFFER:
            // The index is checked before the array is read, and the entry must still hold this
            // handle, so a slot that has since been given another surface keeps its new binding.
            if (slot < kColorBufferSlotCount && r.ColorBufferStates[slot] == handle)
            {
                r.ColorBufferStates[slot] = nullptr;
                r.DirtyFlags |= DirtyBit(DIRTY_COLOR_BUFFERS);
            }
            break;
        case SLOT_TYPE_SURFACE:
            // Stage and slot are both range-checked before they index the two-dimensional array,
            // and only the named stage is marked dirty.
            if (stage < kShaderStageCount && slot < kSurfaceSlotCount &&
                r.SurfaceStates[stage][slot] == handle)
            {
                r.SurfaceStates[stage][slot] = nullptr;
                r.DirtyFlags |= SurfaceDirtyBit(stage);
            }
            break;
        case SLOT_TYPE_CONSTANT_BUFFER:
            if (stage < kShaderStageCount && slot < kConstantBufferSlotCount &&
                r.ConstantBufferStates[stage][slot] == handle)
            {
                r.ConstantBufferStates[stage][slot] = nullptr;
                r.DirtyFlags |= ConstantBufferDirtyBit(stage);
            }
            break;
        }
    }
}

// Releases the reference that CreateQueryBuffer took; null is ignored.
void CPublicStateProcessor::DeleteQueryBuffer(HANDLE_TYPE state)
{
    ReleaseHandle(state);
}

void CPublicStateProcessor::DeleteBlendState(HANDLE_TYPE state)
{
    ReleaseHandle(state);
}

void CPublicStateProcessor::DeleteDepthStencilState(HANDLE_TYPE state)
{
    ReleaseHandle(state);
}

void CPublicStateProcessor::DeleteRasterState(HANDLE_TYPE state)
{
    ReleaseHandle(state);
}

} // namespace GHAL3D

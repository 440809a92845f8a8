// CGen5_75ClearProcessor's depth/stencil copies that keep separate stencil buffers: stencil values move
// between a combined depth-stencil surface and a separate stencil buffer with the generated stencil shaders,
// one slice per draw; each view of a stencil buffer covers the slice being copied. A copy into a level with
// hierarchical depth ends with that level's HiZ resolved.
#include "GHAL3D/clear/Gen5_75ClearProcessor.h"

#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StateProcessor.h"

namespace GHAL3D
{

namespace
{

// Stage argument of each SetSurfaceState call below, so the source views are bound where the pixel
// shader of the copy can read them.
constexpr SHADER_TYPE kPixelStage = static_cast<SHADER_TYPE>(2);

// The cast is unchecked: the resource must derive from CSurface1DResource, which is the class that
// holds the array size for the surface types handled here.
uint32_t ArraySizeOf(const CSurfaceResource* resource)
{
    return static_cast<const CSurface1DResource*>(resource)->m_ArraySize;
}

// Tests the surface being drawn to; the answer goes to SetClearState as its second argument in
// each copy.
bool IsSpecial(const CSurfaceResource* resource)
{
    return resource->m_AllocationType == 1 || resource->m_AllocationType == 2;
}

// Null gives false. The type is tested before the cast, because the sample count is read through
// CSurface2DResource; other surface types count as single-sampled.
bool Multisampled(const CSurfaceResource* resource)
{
    return resource != nullptr && resource->m_Type == RESOURCE_TYPE_SURFACE_2D &&
           static_cast<const CSurface2DResource*>(resource)->m_SampleCount > 1;
}

// Finds the depth-stencil record of one mip level. Null means there is no record array, the type
// lies outside 1 to 4, or the level is too high: with 3 levels, mip 2 is the last that gives a
// record. Callers treat null as a plain surface without HiZ or separate stencil.
SDepthStencilResourceData* EntryOf(const CResource* resource, uint32_t mip)
{
    SDepthStencilResourceData* records = DepthStencilDataOf(resource);
    if (records == nullptr || resource->m_Type < 1 || resource->m_Type > 4 ||
        mip >= static_cast<const CSurface1DResource*>(resource)->m_MipCount)
    {
        return nullptr;
    }
    // Points into the resource's own array, so a write through it, such as setting
    // HiZResolvePending, changes the resource itself.
    return &records[mip];
}

// Accepts the null that EntryOf may return, so callers can chain the two without a check in
// between.
CPrivate2DResource* StencilBufferOf(const SDepthStencilResourceData* entry)
{
    return entry != nullptr ? entry->SeparateStencilBuffer : nullptr;
}

SURFACE_FORMAT Format(uint32_t value)
{
    return static_cast<SURFACE_FORMAT>(value);
}

// The first own context for one copy; the temporary views go and the caller's context comes back at the end.
struct SCopyFrame
{
    // The current context is read into saved before the switch; read afterwards, it would be the
    // copy's own context and the caller's would be lost.
    SCopyFrame(CPublicStateProcessor* processor, HANDLE_TYPE context)
        : sp(processor), saved(processor->GetCurrentSWStateHandle())
    {
        sp->SetSWStateContext(context);
    }
    // Runs on each return path of a copy, which is why the early returns need no cleanup. Views
    // are deleted while the copy's context is still current, and only then is the caller's context
    // put back.
    ~SCopyFrame()
    {
        Drop();
        sp->SetSWStateContext(saved);
    }
    // Can be called repeatedly: each deleted handle is set to null, so a loop may drop its views
    // on each pass and the destructor then finds nothing left to delete twice.
    void Drop()
    {
        for (HANDLE_TYPE& view : views)
        {
            if (view != nullptr)
            {
                sp->DeleteSurfaceState(view);
                view = nullptr;
            }
        }
    }
    CPublicStateProcessor* sp;
    HANDLE_TYPE saved;
    // Three slots suit the largest case, the merge of depth and stencil, which needs one target
    // view and two source views. Null marks an unused slot.
    HANDLE_TYPE views[3] = {};
};

// A view made with success but without handle cannot be drawn with (the handle is read after the call).
RETVAL Made(RETVAL result, const HANDLE_TYPE& view)
{
    // The handle comes by reference because the creating call is another argument of the same call
    // and arguments have no fixed evaluation order; a copy could be taken while the handle is
    // still null. Failure codes pass through unchanged.
    return Succeeded(result) && view == nullptr ? RETVAL_FAILURE : result;
}

} // namespace

// Builds a temporary CSurface2DState over the full width and height, turns it into a driver handle
// and deletes the description again. The buffer must be a 2D surface. The caller owns the returned
// handle; here SCopyFrame takes that role.
RETVAL CGen5_75ClearProcessor::CreateSeparateStencilSurfaceState(CSurfaceResource* buffer, unsigned a, unsigned b,
                                                                 unsigned c, unsigned slice, HANDLE_TYPE& out)
{
    // Cleared first, so that on each failure path the caller holds null and not an old handle that
    // Drop would delete.
    out = nullptr;
    CPublicStateProcessor* sp = StateProcessor();
    if (sp == nullptr || buffer == nullptr || buffer->m_Type != RESOURCE_TYPE_SURFACE_2D)
    {
        return RETVAL_FAILURE;
    }
    auto* resource = static_cast<CSurface2DResource*>(buffer);
    CSurface2DState* state = nullptr;
    // The slice is passed twice, as both ends of the range: slice 3 gives a view from 3 to 3.
    const RETVAL result = CSurface2DState::Create(Format(103), a, resource->m_Width, resource->m_Height, 0, 0, slice,
                                                  slice, 0, 0, b, c, SSurfaceFlags(), resource, state);
    if (Failed(result) || state == nullptr)
    {
        // Covers a creation that reports failure but still hands back a state, which would
        // otherwise leak.
        if (state != nullptr)
        {
            CSurface2DState::Delete(state);
        }
        // Success without a state is turned into RETVAL_FAILURE, so a caller can't take it for a
        // usable view.
        return Failed(result) ? result : RETVAL_FAILURE;
    }
    out = sp->CreateSurfaceState(state);
    CSurface2DState::Delete(state);
    // With no handle, the out-of-memory bits are added and the success bits removed, so Failed and
    // Succeeded can't both read the code as good.
    return out != nullptr ? result : ((result | RETVAL_OUT_OF_MEMORY) & ~static_cast<RETVAL>(RETVAL_SUCCESS));
}

// For source views that span several array slices: the slice travels as a texture coordinate. It
// follows the position coordinates, so it is attribute 1 for a 1D source and attribute 2
// otherwise; slice 5 becomes 5.0 on each vertex.
void CGen5_75ClearProcessor::SetupCopyVerticesWithArrayLevel(unsigned slice, const SRectangle<float>& rect,
                                                             SClearVertex* vertices, bool oneDimensional)
{
    SetupCopyVertices(rect, vertices, oneDimensional);
    for (unsigned k = 0; k < kRectangleVertexCount; ++k)
    {
        // Written after SetupCopyVertices, so the slice stands whatever that call put into this
        // attribute.
        vertices[k].Attribute[oneDimensional ? 1 : 2] = static_cast<float>(slice);
    }
}

// Draws one slice of stencil into the separate buffer: the combined surface is bound as source,
// the stencil buffer is the render target and gives the rectangle. Depth isn't copied here;
// DepthStencilCopySubresource and DepthStencilCopy do that in a later step.
RETVAL CGen5_75ClearProcessor::CombinedToSeparateStencilCopy(CPrivate2DResource* stencilBuffer, unsigned slice,
                                                             CSurfaceResource* source, unsigned mip,
                                                             unsigned sourceSlice, unsigned bpp)
{
    CPublicStateProcessor* sp = StateProcessor();
    if (sp == nullptr || stencilBuffer == nullptr || source == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SCopyFrame frame(sp, m_StateContexts[0]);
    // View format for reading the source: 39 at 32 bits per pixel, 36 at 64, and 79 for any other
    // size.
    const uint32_t format = bpp == 32 ? 39 : (bpp == 64 ? 36 : 79);
    // The source view runs from slice 0 up to sourceSlice, so an index into the view equals the
    // index in the resource. For sourceSlice 3 the view holds slices 0 to 3 and the vertices carry
    // 3.
    RETVAL result = Made(CreateDepthSurfaceState(source, mip, 0, sourceSlice, frame.views[0], true, Format(format)),
                         frame.views[0]);
    if (Failed(result))
    {
        return result;
    }
    sp->SetSurfaceState(frame.views[0], kPixelStage, 0);
    result = Made(CreateSeparateStencilSurfaceState(stencilBuffer, 0, 0, 0, slice, frame.views[1]), frame.views[1]);
    SRectangle<float> rect = {};
    if (Succeeded(result))
    {
        result = GetWholeSurfaceSize(frame.views[1], rect);
    }
    if (Failed(result))
    {
        return result;
    }
    SClearVertex vertices[kRectangleVertexCount];
    SetupCopyVertices(rect, vertices, source->m_Type == RESOURCE_TYPE_SURFACE_1D);
    for (SClearVertex& v : vertices)
    {
        v.Attribute[2] = static_cast<float>(sourceSlice);
    }
    SetClearState(false, IsSpecial(stencilBuffer), false, false, 0, false, true, frame.views[1], false, 0xFF, true,
                  true, true, true);
    HANDLE_TYPE ps = nullptr;
    result = GetCombinedToSeparateStencilPixelShaderHandle(Multisampled(stencilBuffer), ps);
    if (Failed(result))
    {
        return result;
    }
    sp->SetPixelShader(ps);
    return DepthStencilCopyVS(frame.views[1], vertices, kRectangleVertexCount);
}

// Writes the stencil values of an inclusive slice range back into the combined surface, one draw
// per slice in a single context frame. The layout resource only decides whether the vertices are
// set up for a 1D surface; it is neither read nor written and may be null.
RETVAL CGen5_75ClearProcessor::SeparateStencilCopy(CSurfaceResource* destination, unsigned mip, unsigned firstSlice,
                                                   unsigned lastSlice, unsigned bpp,
                                                   CPrivate2DResource* stencilBuffer,
                                                   CSurfaceResource* layoutResource)
{
    // Tested before the null checks, so an empty range succeeds even without resources.
    if (firstSlice > lastSlice)
    {
        return RETVAL_SUCCESS;
    }
    CPublicStateProcessor* sp = StateProcessor();
    if (sp == nullptr || destination == nullptr || stencilBuffer == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SCopyFrame frame(sp, m_StateContexts[0]);
    const bool oneDimensional = layoutResource != nullptr && layoutResource->m_Type == RESOURCE_TYPE_SURFACE_1D;
    RETVAL result = RETVAL_SUCCESS;
    // The loop has no upper bound in its head; it leaves through the break after lastSlice. That
    // keeps the range inclusive and also ends it when lastSlice is the largest unsigned value,
    // where a test of s <= lastSlice would never fail.
    for (unsigned s = firstSlice; Succeeded(result); ++s)
    {
        result = Made(CreateDepthSurfaceState(destination, mip, s, s, frame.views[0], true, Format(bpp == 64 ? 22 : 79)),
                      frame.views[0]);
        if (Succeeded(result))
        {
            result = Made(CreateSeparateStencilSurfaceState(stencilBuffer, 0, 0, 0, s, frame.views[1]), frame.views[1]);
        }
        SRectangle<float> rect = {};
        if (Succeeded(result))
        {
            sp->SetSurfaceState(frame.views[1], kPixelStage, 0);
            result = GetWholeSurfaceSize(frame.views[0], rect);
        }
        HANDLE_TYPE ps = nullptr;
        if (Succeeded(result))
        {
            SClearVertex vertices[kRectangleVertexCount];
            // No slice coordinate is set here: target view and stencil view both cover slice s
            // alone.
            SetupCopyVertices(rect, vertices, oneDimensional);
            // Two of the last flags swap with the pixel size: at 64 bits the second of the four is
            // true and the fourth false, at other sizes the reverse.
            SetClearState(false, IsSpecial(destination), false, false, 0, false, true, frame.views[0], false, 0xFF,
                          false, bpp == 64, false, bpp != 64);
            result = GetSeparateStencilPixelShaderHandle(destination->m_Type, bpp, ps, Multisampled(stencilBuffer));
            if (Succeeded(result))
            {
                sp->SetPixelShader(ps);
                result = DepthStencilCopyVS(frame.views[0], vertices, kRectangleVertexCount);
            }
        }
        // The next pass reuses the same slots, so the views must go first or their handles would
        // be overwritten and leak. It also runs after a failed step, before the loop condition
        // ends the loop.
        frame.Drop();
        if (s == lastSlice)
        {
            break;
        }
    }
    return result;
}

// Brings the stencil of a whole mip level back into the combined surface. A level lacking either a
// HiZ buffer or a separate stencil buffer has nothing to do and reports success.
RETVAL CGen5_75ClearProcessor::StencilCopy(CSurfaceResource* resource, unsigned mip)
{
    const SDepthStencilResourceData* entry = EntryOf(resource, mip);
    if (entry == nullptr || entry->HiZBuffer == nullptr || entry->SeparateStencilBuffer == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const CSurfaceState* view = static_cast<const CSurfaceState*>(entry->DepthView);
    // The pixel size comes from the format of the level's depth view: 35 or 36 means 64 bits; any
    // other format, or no view, means 32.
    const unsigned bpp = view != nullptr && (view->m_Format == 35 || view->m_Format == 36) ? 64 : 32;
    const uint32_t slices = ArraySizeOf(resource);
    // Without this test slices - 1 would wrap to 4294967295 and be taken as the last slice.
    if (slices == 0)
    {
        return RETVAL_SUCCESS;
    }
    return SeparateStencilCopy(resource, mip, 0, slices - 1, bpp, entry->SeparateStencilBuffer, resource);
}

// Merges two sources into one combined slice with a single draw: depth in slot 0, stencil in slot
// 1. Since that draw writes both parts, callers need no depth copy afterwards.
RETVAL CGen5_75ClearProcessor::DepthSeparateStencilToCombinedCopy(CSurfaceResource* destination,
                                                                  unsigned destinationMip, unsigned destinationSlice,
                                                                  CPrivate2DResource* stencilBuffer,
                                                                  CSurfaceResource* depthSource, unsigned sourceMip,
                                                                  unsigned sourceSlice, unsigned bpp)
{
    CPublicStateProcessor* sp = StateProcessor();
    if (sp == nullptr || destination == nullptr || stencilBuffer == nullptr || depthSource == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SCopyFrame frame(sp, m_StateContexts[0]);
    RETVAL result = Made(CreateDepthSurfaceState(destination, destinationMip, destinationSlice, destinationSlice,
                                                 frame.views[0], true, Format(bpp == 64 ? 22 : 29)),
                         frame.views[0]);
    if (Succeeded(result))
    {
        // The depth view spans the whole array, unlike the stencil view, so the slice has to be
        // picked by the vertices.
        result = Made(CreateDepthSurfaceState(depthSource, sourceMip, 0, ArraySizeOf(depthSource) - 1,
                                              frame.views[1], true, Format(29)),
                      frame.views[1]);
    }
    if (Failed(result))
    {
        return result;
    }
    sp->SetSurfaceState(frame.views[1], kPixelStage, 0);
    result = Made(CreateSeparateStencilSurfaceState(stencilBuffer, 0, 0, 0, sourceSlice, frame.views[2]),
                  frame.views[2]);
    if (Failed(result))
    {
        return result;
    }
    sp->SetSurfaceState(frame.views[2], kPixelStage, 1);
    SRectangle<float> rect = {};
    result = GetWholeSurfaceSize(frame.views[0], rect);
    if (Failed(result))
    {
        return result;
    }
    SClearVertex vertices[kRectangleVertexCount];
    // The layout follows the depth source, not the destination, because the coordinates address
    // the source: a 1D source takes the slice in attribute 1.
    SetupCopyVerticesWithArrayLevel(sourceSlice, rect, vertices, depthSource->m_Type == RESOURCE_TYPE_SURFACE_1D);
    SetClearState(false, IsSpecial(destination), false, false, 0, false, true, frame.views[0], false, 0xFF, true,
                  true, true, true);
    HANDLE_TYPE ps = nullptr;
    result = GetDepthSeparateStencilPixelShaderHandle(destination->m_Type, bpp, ps, Multisampled(stencilBuffer));
    if (Failed(result))
    {
        return result;
    }
    sp->SetPixelShader(ps);
    return DepthStencilCopyVS(frame.views[0], vertices, kRectangleVertexCount);
}

// Both sides have the same view format, so the ordinary 2D copy shader is enough. Only stencil
// moves; the depth of the same slice is copied by the caller.
RETVAL CGen5_75ClearProcessor::SeparateStencilToSeparateStencilCopy(CPrivate2DResource* destination,
                                                                    unsigned destinationSlice,
                                                                    CPrivate2DResource* source, unsigned sourceSlice)
{
    CPublicStateProcessor* sp = StateProcessor();
    if (sp == nullptr || destination == nullptr || source == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SCopyFrame frame(sp, m_StateContexts[0]);
    RETVAL result = Made(CreateSeparateStencilSurfaceState(source, 0, 0, 0, sourceSlice, frame.views[0]),
                         frame.views[0]);
    if (Succeeded(result))
    {
        result = Made(CreateSeparateStencilSurfaceState(destination, 0, 0, 0, destinationSlice, frame.views[1]),
                      frame.views[1]);
    }
    if (Failed(result))
    {
        return result;
    }
    sp->SetSurfaceState(frame.views[0], kPixelStage, 0);
    SRectangle<float> rect = {};
    result = GetWholeSurfaceSize(frame.views[1], rect);
    if (Failed(result))
    {
        return result;
    }
    SClearVertex vertices[kRectangleVertexCount];
    // Never one-dimensional: CreateSeparateStencilSurfaceState accepts only 2D surfaces.
    SetupCopyVertices(rect, vertices, false);
    SetClearState(false, IsSpecial(destination), false, false, 0, false, true, frame.views[1], false, 0xFF, true,
                  true, true, true);
    HANDLE_TYPE ps = nullptr;
    // The source's sample count picks the shader, since the source is what gets sampled.
    result = GetPixelShaderHandle(Multisampled(source) ? CLEAR_PS_COPY_2D_MULTISAMPLED : CLEAR_PS_COPY_2D, ps);
    if (Failed(result))
    {
        return result;
    }
    sp->SetPixelShader(ps);
    return DepthStencilCopyVS(frame.views[1], vertices, kRectangleVertexCount);
}

// Copies one slice, choosing the path by which side keeps a separate stencil buffer: both, source
// only, destination only or neither. Each copy helper restores the context before it returns, so
// the next step starts from the caller's context.
RETVAL CGen5_75ClearProcessor::DepthStencilCopySubresource(CSurfaceResource* destination, unsigned int destinationMip,
                                                           unsigned int destinationSlice, CSurfaceResource* source,
                                                           unsigned int sourceMip, unsigned int sourceSlice,
                                                           unsigned int bpp)
{
    if (destination == nullptr || source == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const SDepthStencilResourceData* from = EntryOf(source, sourceMip);
    SDepthStencilResourceData* to = EntryOf(destination, destinationMip);
    RETVAL result = RETVAL_SUCCESS;
    // The source's HiZ level is resolved before anything reads its depth surface; if that fails,
    // nothing is copied.
    if (from != nullptr && from->HiZBuffer != nullptr)
    {
        result = DepthBufferResolve(source, sourceMip, static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(1));
        if (Failed(result))
        {
            return result;
        }
    }
    CPrivate2DResource* fromStencil = StencilBufferOf(from);
    CPrivate2DResource* toStencil = StencilBufferOf(to);
    const SURFACE_FORMAT plain = ChooseCopyFormat(bpp);
    if (fromStencil != nullptr && toStencil != nullptr)
    {
        result = SeparateStencilToSeparateStencilCopy(toStencil, destinationSlice, fromStencil, sourceSlice);
        if (Succeeded(result))
        {
            // Second half of the copy: stencil has been moved between the separate buffers, now
            // the surface itself follows. It is skipped if the stencil step failed.
            result = DepthStencilCopySingleSlice(destination, plain, destinationMip, destinationSlice, source, plain,
                                                 sourceMip, sourceSlice, true);
        }
    }
    else if (fromStencil != nullptr)
    {
        result = DepthSeparateStencilToCombinedCopy(destination, destinationMip, destinationSlice, fromStencil, source,
                                                    sourceMip, sourceSlice, bpp);
    }
    else if (toStencil != nullptr)
    {
        result = CombinedToSeparateStencilCopy(toStencil, destinationSlice, source, sourceMip, sourceSlice, bpp);
        if (Succeeded(result))
        {
            // Depth goes over with a differing format pair at 64 bits, 34 for reading and 27 for
            // writing; at other sizes both sides use 79.
            result = DepthStencilCopySingleSlice(destination, Format(bpp == 64 ? 27 : 79), destinationMip,
                                                 destinationSlice, source, Format(bpp == 64 ? 34 : 79), sourceMip,
                                                 sourceSlice, true);
        }
    }
    else
    {
        result = DepthStencilCopySingleSlice(destination, plain, destinationMip, destinationSlice, source, plain,
                                             sourceMip, sourceSlice, true);
    }
    // A failed copy returns here, before the destination's record is touched.
    if (Failed(result) || to == nullptr || to->HiZBuffer == nullptr)
    {
        return result;
    }
    // The copy bypassed the destination's HiZ buffer, so the level is marked pending before the
    // resolve of this one slice is started.
    to->HiZResolvePending = 1;
    return HizResolveSubresource(destination, destinationMip, destinationSlice);
}

// Whole-level counterpart of DepthStencilCopySubresource with the same four paths; source and
// destination use the same mip index. Stencil paths loop over the slices, while depth goes through
// DepthStencilCopyArrayLevels in one call.
RETVAL CGen5_75ClearProcessor::DepthStencilCopy(CSurfaceResource* destination, unsigned int mip, unsigned int bpp,
                                                CSurfaceResource* source)
{
    if (destination == nullptr || source == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const SDepthStencilResourceData* from = EntryOf(source, mip);
    SDepthStencilResourceData* to = EntryOf(destination, mip);
    RETVAL result = RETVAL_SUCCESS;
    if (from != nullptr && from->HiZBuffer != nullptr)
    {
        result = DepthBufferResolve(source, mip, static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(1));
        if (Failed(result))
        {
            return result;
        }
    }
    CPrivate2DResource* fromStencil = StencilBufferOf(from);
    CPrivate2DResource* toStencil = StencilBufferOf(to);
    const SURFACE_FORMAT plain = ChooseCopyFormat(bpp);
    // Only the slices both surfaces have.
    const uint32_t slices = ArraySizeOf(source) < ArraySizeOf(destination) ? ArraySizeOf(source)
                                                                          : ArraySizeOf(destination);
    // With 6 source slices and 4 destination slices, the loops below copy 0 to 3. Each loop stops
    // at the first failure, and its code is returned without the later depth copy.
    if (fromStencil != nullptr && toStencil != nullptr)
    {
        for (uint32_t s = 0; s < slices && Succeeded(result); ++s)
        {
            result = SeparateStencilToSeparateStencilCopy(toStencil, s, fromStencil, s);
        }
        if (Succeeded(result))
        {
            result = DepthStencilCopyArrayLevels(destination, plain, mip, source, plain, true);
        }
    }
    else if (fromStencil != nullptr)
    {
        for (uint32_t s = 0; s < slices && Succeeded(result); ++s)
        {
            // Each draw writes depth and stencil together, so no depth pass follows this loop.
            result = DepthSeparateStencilToCombinedCopy(destination, mip, s, fromStencil, source, mip, s, bpp);
        }
    }
    else if (toStencil != nullptr)
    {
        for (uint32_t s = 0; s < slices && Succeeded(result); ++s)
        {
            result = CombinedToSeparateStencilCopy(toStencil, s, source, mip, s, bpp);
        }
        if (Succeeded(result))
        {
            result = DepthStencilCopyArrayLevels(destination, Format(bpp == 64 ? 27 : 79), mip, source,
                                                 Format(bpp == 64 ? 34 : 79), true);
        }
    }
    else
    {
        result = DepthStencilCopyArrayLevels(destination, plain, mip, source, plain, false);
    }
    if (Failed(result) || to == nullptr || to->HiZBuffer == nullptr)
    {
        return result;
    }
    // Set only after the whole copy succeeded. The resolve then takes the complete mip level, not
    // a single slice as in the subresource copy.
    to->HiZResolvePending = 1;
    return DepthBufferResolve(destination, mip, static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(2));
}

} // namespace GHAL3D

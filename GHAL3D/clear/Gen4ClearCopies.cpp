// CGen4ClearProcessor's depth/stencil copies and drawn multisample depth resolve: temporary views of both
// surfaces, a copy pixel shader, slice or cube geometry shaders for arrays, and the views, sampler and
// caller's state context given back at every exit.
#include "GHAL3D/clear/Gen4ClearProcessor.h"

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StateProcessor.h"

namespace GHAL3D
{

namespace
{

// Copies depth and stencil data by drawing a rectangle that reads the source through a pixel
// shader and writes the destination as a colour buffer; the multisample resolve writes it as a
// depth buffer instead. The public copies choose one format for both surfaces and go to the
// single-slice or array routine, which creates temporary views and leaves the drawing to DrawCopy.
// DrawCopy then takes the plain path or the geometry shader path. All of it runs in
// m_StateContexts[0], and an SCopyScope on the stack restores the caller's context on return,
// early returns included.
constexpr SHADER_TYPE kPixelStage = static_cast<SHADER_TYPE>(2);

uint32_t ArraySizeOf(const CSurfaceResource* resource)
{
    return static_cast<const CSurface1DResource*>(resource)->m_ArraySize;
}

bool IsSpecial(const CSurfaceResource* resource)
{
    return resource->m_AllocationType == 1 || resource->m_AllocationType == 2;
}

// Only resource type 2 carries a sample count here; null and every other type count as one sample.
uint32_t SamplesOf(const CSurfaceResource* resource)
{
    return resource != nullptr && resource->m_Type == 2
               ? static_cast<const CSurface2DResource*>(resource)->m_SampleCount
               : 1;
}

// Gives back the views and sampler of one operation and selects the caller's context again.
struct SCopyScope
{
    CPublicStateProcessor* sp;
    HANDLE_TYPE saved;
    HANDLE_TYPE destination = nullptr;
    HANDLE_TYPE source = nullptr;
    HANDLE_TYPE sampler = nullptr;

    ~SCopyScope()
    {
        if (destination != nullptr)
        {
            sp->DeleteSurfaceState(destination);
        }
        if (source != nullptr)
        {
            sp->DeleteSurfaceState(source);
        }
        if (sampler != nullptr)
        {
            sp->DeleteSamplerState(sampler);
        }
        // Comes last, so the deletions above still run with the clear context selected.
        sp->SetSWStateContext(saved);
    }
};

} // namespace

// Source and destination get the same format, so the bits pass through without conversion. All
// three numbers are also in IsUintFormat's list. Any size other than 64 or 16 bits, such as 32,
// falls to the default.
SURFACE_FORMAT CGen4ClearProcessor::ChooseCopyFormat(unsigned int bitsPerPixel)
{
    switch (bitsPerPixel)
    {
    case 64: return static_cast<SURFACE_FORMAT>(42);
    case 16: return static_cast<SURFACE_FORMAT>(97);
    default: return static_cast<SURFACE_FORMAT>(79);
    }
}

uint32_t CGen4ClearProcessor::GetNumMultisamplesInResource(HANDLE_TYPE view)
{
    const CSurfaceState* state = static_cast<const CSurfaceState*>(view);
    return state != nullptr ? SamplesOf(state->m_pResource) : 1;
}

// Creates a view of exactly one mip level, with mip passed as both first and last, covering slices
// first to last. The caller owns the handle in out and must delete it.
RETVAL CGen4ClearProcessor::CreateDepthSurfaceState(CSurfaceResource* resource, uint32_t mip, uint32_t first,
                                                    uint32_t last, HANDLE_TYPE& out, bool asArray,
                                                    SURFACE_FORMAT format)
{
    // Cleared before any check, so a caller's scope finds null after a failure and deletes
    // nothing.
    out = nullptr;
    CPublicStateProcessor* sp = StateProcessor();
    if (sp == nullptr || resource == nullptr)
    {
        return RETVAL_FAILURE;
    }
    uint32_t kind = resource->m_Type;
    // With asArray a cube is viewed as a 2D array, whose faces are then ordinary slices.
    if (kind == 4 && asArray)
    {
        kind = 2;
    }
    CSurfaceState* state = nullptr;
    RETVAL result = RETVAL_FAILURE; // no view of other resource types
    if (kind == 1)
    {
        auto* r = static_cast<CSurface1DResource*>(resource);
        CSurface1DState* s = nullptr;
        result = CSurface1DState::Create(format, 0, r->m_Width, mip, mip, first, last, SSurfaceFlags(), r, s);
        state = s;
    }
    else if (kind == 2)
    {
        auto* r = static_cast<CSurface2DResource*>(resource);
        CSurface2DState* s = nullptr;
        result = CSurface2DState::Create(format, 0, r->m_Width, r->m_Height, mip, mip, first, last, 0, 0,
                                         SSurfaceFlags(), r, s);
        state = s;
    }
    else if (kind == 4)
    {
        auto* r = static_cast<CSurfaceCubeResource*>(resource);
        CSurfaceCubeState* s = nullptr;
        // 0x3F sets six bits, one for each cube face.
        result = CSurfaceCubeState::Create(format, 0, r->m_Width, r->m_Height, static_cast<SURFACE_CUBE_FACE_ENABLES>(0x3F),
                                           mip, mip, first, last, SSurfaceFlags(), r, s);
        state = s;
    }
    // Covers unsupported types as well as a Create that reports success yet yields no object; both
    // must end as a failure.
    if (state == nullptr)
    {
        return Failed(result) ? result : RETVAL_FAILURE;
    }
    out = Succeeded(result) ? sp->CreateSurfaceState(state) : nullptr;
    // The local state object is released whether or not the handle was created.
    CSurfaceState::Delete(state);
    if (Failed(result))
    {
        return result;
    }
    // A null handle here means the processor could not create the view, so the success bit is
    // replaced by out-of-memory.
    return out != nullptr ? result : ((result | RETVAL_OUT_OF_MEMORY) & ~static_cast<RETVAL>(RETVAL_SUCCESS));
}

// Expects the caller to have checked the state processor, selected the clear context and bound the
// source view. The sampler goes out by reference as soon as it exists, so the caller's SCopyScope
// deletes it even when a later step fails. sourceSlice is used only with singleFace; first, last
// and asArray steer the geometry shader path.
RETVAL CGen4ClearProcessor::DrawCopy(HANDLE_TYPE destinationView, CSurfaceResource* destination,
                                     CSurfaceResource* source, uint32_t sourceMip, bool cube, bool singleFace,
                                     uint32_t sourceSlice, bool throughGeometryShader, uint32_t first,
                                     uint32_t last, bool asArray, HANDLE_TYPE& sampler)
{
    CPublicStateProcessor* sp = StateProcessor();
    // Only a source sampled as a cube needs a sampler; the other copies bind none.
    if (cube)
    {
        CSamplerState* state = nullptr;
        RETVAL result = CSamplerState::Create(static_cast<SAMPLER_STATE_TYPE>(0), state);
        if (Failed(result))
        {
            return result;
        }
        state->m_AddressModeU = 2;
        state->m_AddressModeV = 2;
        state->m_AddressModeW = 2;
        state->m_MagFilter = 0;
        state->m_MinFilter = 0;
        state->m_MipFilter = 0;
        // Equal minimum and maximum LOD pin sampling to one level: with sourceMip 3 both are 3.0,
        // whatever level the hardware would otherwise compute.
        state->m_MinLod = static_cast<float>(sourceMip);
        state->m_MaxLod = static_cast<float>(sourceMip);
        state->m_BaseMipLevel = sourceMip;
        state->m_LodBias = 0.0f;
        state->m_MaxAnisotropy = 1;
        state->m_Dirty = 1;
        sampler = sp->CreateSamplerState(state);
        CSamplerState::Delete(state);
        if (sampler == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        sp->SetSamplerState(sampler, kPixelStage, 0);
    }
    SRectangle<float> rect;
    RETVAL result = GetWholeSurfaceSize(destinationView, rect);
    if (Failed(result))
    {
        return result;
    }
    SClearVertex vertices[kRectangleVertexCount];
    // One face needs cube coordinates worked out for that face on the CPU. Otherwise the vertices
    // hold plain copy coordinates, with a separate form for 1D sources.
    if (singleFace)
    {
        SetupCopyVerticesWithCubeCoords(rect, vertices, sourceSlice);
    }
    else
    {
        SetupCopyVertices(rect, vertices, source->m_Type == 1);
    }
    // Colour writes are turned on by the copy layout flag, not by the colour flag. This call also
    // binds the clear pixel shader, so the copy shader has to be set after it.
    SetClearState(false, IsSpecial(destination), false, false, 0, false, true, destinationView, false, 0xFF, true,
                  true, true, true);
    uint32_t shader;
    // The shader follows the source, not the destination. A cube viewed as an array uses the 2D
    // shader, in line with the 2D view that CreateDepthSurfaceState made for it; type 3 has no
    // copy shader and fails.
    switch (source->m_Type)
    {
    case 1: shader = CLEAR_PS_COPY_1D; break;
    case 2: shader = SamplesOf(source) > 1 ? CLEAR_PS_COPY_2D_MULTISAMPLED : CLEAR_PS_COPY_2D; break;
    case 4: shader = asArray ? CLEAR_PS_COPY_2D : CLEAR_PS_COPY_CUBE; break;
    default: return RETVAL_FAILURE;
    }
    HANDLE_TYPE ps = nullptr;
    result = GetPixelShaderHandle(shader, ps);
    if (Failed(result))
    {
        return result;
    }
    sp->SetPixelShader(ps);
    if (throughGeometryShader)
    {
        return DepthStencilCopyGS(destinationView, vertices, kRectangleVertexCount, first, last, asArray);
    }
    return DepthStencilCopyVS(destinationView, vertices, kRectangleVertexCount);
}

RETVAL CGen4ClearProcessor::DepthStencilCopySingleSlice(CSurfaceResource* destination, SURFACE_FORMAT destinationFormat,
                                                        uint32_t destinationMip, uint32_t destinationSlice,
                                                        CSurfaceResource* source, SURFACE_FORMAT sourceFormat,
                                                        uint32_t sourceMip, uint32_t sourceSlice, bool asArray)
{
    CPublicStateProcessor* sp = StateProcessor();
    if (sp == nullptr || destination == nullptr || source == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SCopyScope scope{sp, sp->GetCurrentSWStateHandle()};
    sp->SetSWStateContext(m_StateContexts[0]);
    const bool cube = source->m_Type == 4 && !asArray;
    // Outside the cube case the view begins at the wanted slice, so a plain draw to the view's
    // first slice lands there: slice 3 of 8 gives a view of slices 3 to 7. A cube view begins at
    // 0, and the slice number is given to the geometry shader instead.
    RETVAL result = CreateDepthSurfaceState(destination, destinationMip, cube ? 0 : destinationSlice,
                                            ArraySizeOf(destination) - 1, scope.destination, asArray,
                                            destinationFormat);
    if (Failed(result))
    {
        return result;
    }
    result = CreateDepthSurfaceState(source, sourceMip, cube ? 0 : sourceSlice, ArraySizeOf(source) - 1,
                                     scope.source, asArray, sourceFormat);
    if (Failed(result))
    {
        return result;
    }
    // The source view is bound only after both views exist, and DrawCopy relies on it being in
    // slot 0 of the pixel stage.
    sp->SetSurfaceState(scope.source, kPixelStage, 0);
    // A cube face goes to its slice through the face copy shader; one slice of anything else needs none.
    return DrawCopy(scope.destination, destination, source, sourceMip, cube, cube, sourceSlice, cube,
                    destinationSlice, destinationSlice, asArray, scope.sampler);
}

// Copies one mip level of all shared slices. The same mip index is used on both sides, and both
// views begin at slice 0, so slice n goes to slice n.
RETVAL CGen4ClearProcessor::DepthStencilCopyArrayLevels(CSurfaceResource* destination, SURFACE_FORMAT destinationFormat,
                                                        uint32_t mip, CSurfaceResource* source,
                                                        SURFACE_FORMAT sourceFormat, bool asArray)
{
    CPublicStateProcessor* sp = StateProcessor();
    if (sp == nullptr || destination == nullptr || source == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SCopyScope scope{sp, sp->GetCurrentSWStateHandle()};
    sp->SetSWStateContext(m_StateContexts[0]);
    const bool cube = source->m_Type == 4 && !asArray;
    RETVAL result = CreateDepthSurfaceState(destination, mip, 0, ArraySizeOf(destination) - 1, scope.destination,
                                            asArray, destinationFormat);
    if (Failed(result))
    {
        return result;
    }
    result = CreateDepthSurfaceState(source, mip, 0, ArraySizeOf(source) - 1, scope.source, asArray, sourceFormat);
    if (Failed(result))
    {
        return result;
    }
    sp->SetSurfaceState(scope.source, kPixelStage, 0);
    // Only the slices both surfaces have.
    const uint32_t slices = ArraySizeOf(source) < ArraySizeOf(destination) ? ArraySizeOf(source)
                                                                          : ArraySizeOf(destination);
    // With 6 source and 4 destination slices the range is 0 to 3. The test for zero keeps the
    // subtraction from wrapping to a huge last slice.
    return DrawCopy(scope.destination, destination, source, mip, cube, false, 0, true, 0,
                    slices != 0 ? slices - 1 : 0, asArray, scope.sampler);
}

RETVAL CGen4ClearProcessor::DepthStencilCopy(CSurfaceResource* destination, unsigned int mip,
                                             unsigned int bitsPerPixel, CSurfaceResource* source)
{
    const SURFACE_FORMAT format = ChooseCopyFormat(bitsPerPixel);
    return DepthStencilCopyArrayLevels(destination, format, mip, source, format, false);
}

RETVAL CGen4ClearProcessor::DepthStencilCopySubresource(CSurfaceResource* destination, unsigned int destinationMip,
                                                        unsigned int destinationSlice, CSurfaceResource* source,
                                                        unsigned int sourceMip, unsigned int sourceSlice,
                                                        unsigned int bitsPerPixel)
{
    const SURFACE_FORMAT format = ChooseCopyFormat(bitsPerPixel);
    return DepthStencilCopySingleSlice(destination, format, destinationMip, destinationSlice, source, format,
                                       sourceMip, sourceSlice, false);
}

// Draws once with no geometry shader, since DrawOnce unbinds it. The depth surface is bound as
// colour buffer 0, which is how the copy shader's output reaches it.
RETVAL CGen4ClearProcessor::DepthStencilCopyVS(HANDLE_TYPE view, SClearVertex* vertices, unsigned count)
{
    CPublicStateProcessor* sp = StateProcessor();
    ResetCommandStream();
    if (!sp->SetColorBufferState(view, 0))
    {
        // Zero lacks the success bit, so a refused binding is not reported as success.
        return 0;
    }
    sp->SetReadAfterWriteHazard();
    return DrawOnce(vertices, count);
}

RETVAL CGen4ClearProcessor::DepthStencilCopyGS(HANDLE_TYPE view, SClearVertex* vertices, unsigned count,
                                               uint32_t first, uint32_t last, bool asArray)
{
    CPublicStateProcessor* sp = StateProcessor();
    ResetCommandStream();
    const CSurfaceState* state = static_cast<const CSurfaceState*>(view);
    uint32_t type = state != nullptr ? static_cast<uint32_t>(state->m_SurfaceType) : 0;
    // Treats the faces as 2D slices, so the choice of shader below matches the array view.
    if (type == SURFACE_TYPE_CUBE && asArray)
    {
        type = SURFACE_TYPE_2D;
    }
    if (type != SURFACE_TYPE_1D && type != SURFACE_TYPE_2D && type != SURFACE_TYPE_CUBE)
    {
        return RETVAL_FAILURE;
    }
    if (!sp->SetColorBufferState(view, 0))
    {
        return 0;
    }
    sp->SetReadAfterWriteHazard();
    const bool cube = type == SURFACE_TYPE_CUBE;
    // A single slice needs no geometry shader, except on a cube, where the shader has to direct
    // the rectangle to a face.
    if (!cube && first >= last)
    {
        return DrawOnce(vertices, count);
    }
    uint32_t index = type == SURFACE_TYPE_1D ? CLEAR_GS_COPY_1D : CLEAR_GS_COPY_2D;
    if (cube)
    {
        // An equal first and last means one face, whose coordinates DrawCopy prepared on the CPU;
        // a longer range takes the shader for several faces.
        index = first == last ? CLEAR_GS_COPY_CUBE_FACE : CLEAR_GS_COPY_CUBE;
    }
    HANDLE_TYPE gs = nullptr;
    const RETVAL built = GetGeometryShaderHandle(index, gs);
    if (Failed(built) || gs == nullptr)
    {
        // A null handle is an error even if the build reported success, because DrawChunks would
        // then draw with no geometry shader and never spread over the slices.
        return Failed(built) ? built : RETVAL_OUT_OF_MEMORY;
    }
    return DrawChunks(gs, vertices, count, first, last);
}

// Resolves mip 0, slice 0 over the whole destination; both rectangle arguments are ignored. The
// pixel shader's result goes to the depth buffer, so colour writes stay off.
RETVAL CGen4ClearProcessor::MultisampleDepthResolve(CSurface2DResource* destination, _RECTL*,
                                                    SURFACE_FORMAT destinationFormat, CSurface2DResource* source,
                                                    _RECTL*, SURFACE_FORMAT sourceFormat)
{
    CPublicStateProcessor* sp = StateProcessor();
    if (sp == nullptr || destination == nullptr || source == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SCopyScope scope{sp, sp->GetCurrentSWStateHandle()};
    sp->SetSWStateContext(m_StateContexts[0]);
    ResetCommandStream();
    RETVAL result = CreateDepthSurfaceState(destination, 0, 0, 0, scope.destination, false, destinationFormat);
    if (Failed(result))
    {
        return result;
    }
    result = CreateDepthSurfaceState(source, 0, 0, 0, scope.source, false, sourceFormat);
    if (Failed(result))
    {
        return result;
    }
    sp->SetSurfaceState(scope.source, kPixelStage, 0);
    SRectangle<float> rect;
    result = GetWholeSurfaceSize(scope.destination, rect);
    if (Failed(result))
    {
        return result;
    }
    SClearVertex vertices[kRectangleVertexCount];
    SetupCopyVertices(rect, vertices, false);
    // Depth write is the only output enabled. Since this also binds the clear shader, the
    // conversion shader is set afterwards.
    SetClearState(false, IsSpecial(destination), true, false, 0, false, false, scope.destination, false, 0xFF, false,
                  false, false, false);
    // An earlier sliced draw in this shared context may have left a geometry shader bound.
    sp->SetGeometryShader(nullptr);
    HANDLE_TYPE ps = nullptr;
    result = GetPixelShaderHandle(CLEAR_PS_DEPTH_CONVERSION, ps);
    if (Failed(result))
    {
        return result;
    }
    sp->SetPixelShader(ps);
    // SetClearState leaves the depth buffer binding alone when depth writes are on, so the
    // destination must be bound here before drawing.
    if (!sp->SetDepthBufferState(scope.destination))
    {
        return 0;
    }
    sp->SetReadAfterWriteHazard();
    result = SendRectangle(vertices, sizeof(SClearVertex), kRectangleVertexCount);
    return Failed(result) ? result : SendCommandStream();
}

} // namespace GHAL3D

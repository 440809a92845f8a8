// CGen6ClearProcessor's multisample resolves and copies: one rectangle drawn in the clear processor's own
// state context with 32-byte copy vertices and a small generated pixel shader that reads the source with
// multisampled loads or through the sampler. Temporary views and samplers go at the end of every operation.
#include "GHAL3D/clear/ClearShaderBuilder.h"
#include "GHAL3D/clear/Gen6ClearProcessor.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/SurfaceState.h"

namespace GHAL3D
{

namespace
{

using namespace clearShader;

// Source views and samplers are bound to this stage at slot 0, which is the resource and sampler
// register the generated shaders read.
constexpr SHADER_TYPE kPixelStage = static_cast<SHADER_TYPE>(2);
constexpr unsigned kCopyVertexStride = 32;

// x, y, 1, 1, then u, v, slice, level of detail.
struct SCopyVertex
{
    float Position[4];
    float Coordinate[4];
};
// The stride is handed to the draw apart from the vertex array, so if the struct grew, each vertex
// after the first would be read from the wrong offset.
static_assert(sizeof(SCopyVertex) == kCopyVertexStride, "a copy vertex is 32 bytes");

// Corners (right, bottom), (left, bottom), (left, top) with their coordinates.
void CopyVertices(const SRectangle<float>& position, const float u[3], const float v[3], float slice,
                  SCopyVertex out[kRectangleVertexCount])
{
    // Three corners describe the rectangle and the fourth is implied. Left 0, Right 64, Top 0,
    // Bottom 32 gives (64, 32), (0, 32), (0, 0). The caller's u and v arrays must use this same
    // corner order.
    const float x[3] = {position.Right, position.Left, position.Left};
    const float y[3] = {position.Bottom, position.Bottom, position.Top};
    for (unsigned k = 0; k < kRectangleVertexCount; ++k)
    {
        // The slice is the same at all three corners, so interpolation leaves it constant over the
        // rectangle. The last coordinate is 0, the level that the loading shaders use.
        out[k] = SCopyVertex{{x[k], y[k], 1.0f, 1.0f}, {u[k], v[k], slice, 0.0f}};
    }
}

// Coordinates that follow a rectangle's corners.
void CornerCoordinates(const SRectangle<float>& r, float u[3], float v[3])
{
    // Same corner order as CopyVertices: left 8, right 24, top 4, bottom 12 becomes u = {24, 8, 8}
    // and v = {12, 12, 4}.
    u[0] = r.Right;
    u[1] = r.Left;
    u[2] = r.Left;
    v[0] = r.Bottom;
    v[1] = r.Bottom;
    v[2] = r.Top;
}

SRectangle<float> ToRect(const _RECTL& r)
{
    // The initialiser is positional and runs left, right, top, bottom, unlike the left, top,
    // right, bottom order of _RECTL. Reordering it to match _RECTL would swap edges without a
    // compile error.
    return SRectangle<float>{static_cast<float>(r.left), static_cast<float>(r.right), static_cast<float>(r.top),
                             static_cast<float>(r.bottom)};
}

// The answer goes straight into SetClearState as its second argument. The resource is dereferenced
// without a test, so callers check it for null first.
bool IsSpecial(const CSurface2DResource* resource)
{
    return resource->m_AllocationType == 1 || resource->m_AllocationType == 2;
}

// Only record 0 is looked at, which fits the depth resolve below: it works on mip 0 and slice 0. A
// resource without depth records counts as having no HiZ.
bool HasHiZ(const CResource* resource)
{
    const SDepthStencilResourceData* records = DepthStencilDataOf(resource);
    return records != nullptr && records[0].HiZBuffer != nullptr;
}

// The own context for one operation; the temporary states it made and the caller's context come back at
// every exit, whether the draw happened or not.
struct SResolveFrame
{
    // The caller's context is read in the initialiser list, before the body switches to the own
    // one. Reading it after the switch would save the wrong handle.
    SResolveFrame(CPublicStateProcessor* p, HANDLE_TYPE own) : sp(p), saved(p->GetCurrentSWStateHandle())
    {
        sp->SetSWStateContext(own);
    }
    // The handles are deleted while the own context is still current, and the caller's context is
    // put back last. A handle that is still null was never made, so a return halfway through setup
    // deletes just what exists.
    ~SResolveFrame()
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
        sp->SetSWStateContext(saved);
    }
    // A copy would delete the same handles and restore the context a second time.
    SResolveFrame(const SResolveFrame&) = delete;
    SResolveFrame& operator=(const SResolveFrame&) = delete;

    CPublicStateProcessor* sp;
    HANDLE_TYPE saved;
    // These are passed by reference to the view and sampler helpers, which fill them in. They have
    // to start as null because the destructor uses null to mean nothing to delete.
    HANDLE_TYPE destination = nullptr;
    HANDLE_TYPE source = nullptr;
    HANDLE_TYPE sampler = nullptr;
};

RETVAL OutOfMemory()
{
    return RETVAL_OUT_OF_MEMORY;
}

// A 2D view registered with the state processor; 8 when it gives no handle.
RETVAL RegisterView(CPublicStateProcessor* sp, CSurface2DResource* resource, SURFACE_FORMAT format, unsigned mip,
                    unsigned first, unsigned last, HANDLE_TYPE& out)
{
    // Cleared before anything can fail, so that the frame owning this handle sees null on an early
    // return and skips the deletion.
    out = nullptr;
    CSurface2DState* state = nullptr;
    // The same mip is given as first and last, so the view covers a single level, while first and
    // last slice may span several array slices.
    const RETVAL result = CSurface2DState::Create(format, 0, resource->m_Width, resource->m_Height, mip, mip, first,
                                                  last, 0, 0, SSurfaceFlags(), resource, state);
    if (Failed(result))
    {
        return result;
    }
    out = sp->CreateSurfaceState(state);
    // The local description is released whether or not a handle came back. From here on the caller
    // holds only the handle and has to delete it.
    CSurface2DState::Delete(state);
    return out != nullptr ? static_cast<RETVAL>(RETVAL_SUCCESS) : OutOfMemory();
}

// Input 1 is the copy coordinate, and the mask names the components a shader may read: 0xF for the
// colour shaders, 0x7 for the depth ones, which never read w. Input 0 is the position, which takes
// its place in the vertex layout although no instruction built here reads it.
void DeclareCopyInputs(CPixelShader* ps, unsigned coordinateMask)
{
    ps->DeclareInput(0, static_cast<SHADER_USAGE>(0), 0, SHADER_MASK_XYZW, static_cast<SHADER_INTERPOLATION_MODE>(2));
    ps->DeclareInput(1, static_cast<SHADER_USAGE>(8), 0, static_cast<SHADER_MASK>(coordinateMask),
                     static_cast<SHADER_INTERPOLATION_MODE>(3));
}

// Repeats one 32-bit value over all four components of an operand of the instruction in progress,
// so it belongs between Begin and Add. The value is raw bits: integers go in as they are, floats
// must first go through Bits.
void Immediate4(CProgram& p, unsigned source, uint32_t value)
{
    const uint32_t values[4] = {value, value, value, value};
    p.Immediate(source, values);
}

} // namespace

// Makes both views and binds only the source, because the destination is bound later as either
// colour or depth buffer by the code that draws. The own context must already be current, or the
// source would be bound in the caller's. If the second view fails, sourceState is already set and
// the caller's frame deletes it.
RETVAL CGen6ClearProcessor::CreateMultisampleResolveSurfaceStates(
    CSurface2DResource* destination, unsigned destinationMip, unsigned destinationSlice,
    SURFACE_FORMAT destinationFormat, CSurface2DResource* source, unsigned sourceMip, unsigned sourceSlice,
    SURFACE_FORMAT sourceFormat, HANDLE_TYPE& destinationState, HANDLE_TYPE& sourceState, bool oneSourceSlice)
{
    CPublicStateProcessor* sp = StateProcessor();
    const unsigned first = oneSourceSlice ? sourceSlice : 0;
    // Without oneSourceSlice the view spans the whole array, so an array of 6 gives slices 0 to 5.
    // An array size of 0 is treated as one slice, since 0 - 1 would wrap to the largest unsigned
    // value.
    const unsigned last = oneSourceSlice ? sourceSlice : (source->m_ArraySize != 0 ? source->m_ArraySize - 1 : 0);
    RETVAL result = RegisterView(sp, source, sourceFormat, sourceMip, first, last, sourceState);
    if (Failed(result))
    {
        return result;
    }
    sp->SetSurfaceState(sourceState, kPixelStage, 0);
    return RegisterView(sp, destination, destinationFormat, destinationMip, destinationSlice, destinationSlice,
                        destinationState);
}

RETVAL CGen6ClearProcessor::SetMultisampleResolveSamplerState(CSurface2DResource*, unsigned sourceMip,
                                                              HANDLE_TYPE& out)
{
    // Null until a handle exists, so a frame passed a failed result has no sampler to delete.
    out = nullptr;
    CPublicStateProcessor* sp = StateProcessor();
    CSamplerState* state = nullptr;
    const RETVAL result = CSamplerState::Create(static_cast<SAMPLER_STATE_TYPE>(0), state);
    if (Failed(result))
    {
        return result;
    }
    state->m_MagFilter = 1;
    state->m_MinFilter = 1;
    state->m_MipFilter = 0;
    // Minimum and maximum level are the same value, which leaves the computed level no room to
    // vary however much the rectangle scales the source.
    state->m_MinLod = static_cast<float>(sourceMip);
    state->m_MaxLod = static_cast<float>(sourceMip);
    state->m_BaseMipLevel = sourceMip;
    state->m_LodBias = 0.0f;
    state->m_MaxAnisotropy = 1;
    state->m_AddressModeU = 2;
    state->m_AddressModeV = 2;
    state->m_AddressModeW = 2;
    // The fields above are written directly, so the change mark is set by hand before the state is
    // registered.
    state->m_Dirty = 1;
    out = sp->CreateSamplerState(state);
    if (out != nullptr)
    {
        sp->SetSamplerState(out, kPixelStage, 0);
    }
    // The description goes on both paths, and the return value is then decided by the handle
    // alone.
    CSamplerState::Delete(state);
    return out != nullptr ? static_cast<RETVAL>(RETVAL_SUCCESS) : OutOfMemory();
}

// Viewport 0 over the whole destination: the scissor the pipeline derives from it is all that lets the
// rectangle's pixels through (an own context's viewports start empty).
static void CoverDestination(CPublicStateProcessor* sp, HANDLE_TYPE destinationState)
{
    SRectangle<float> whole = {};
    // A 640 by 480 destination gives a viewport of 0, 0, 640, 480 with depth 0 to 1. If the size
    // can't be read, the viewport is left as it was and no error is reported to the caller.
    if (Succeeded(CGen4ClearProcessor::GetWholeSurfaceSize(destinationState, whole)))
    {
        const SViewport v = {0, 0, static_cast<int32_t>(whole.Right), static_cast<int32_t>(whole.Bottom), 0, 0.0f, 1.0f};
        sp->SetViewport(0, v);
    }
}

RETVAL CGen6ClearProcessor::SendMultisampleResolvePrimitive(void* vertices, unsigned stride, unsigned count)
{
    ResetCommandStream();
    // The draw reads a surface that earlier draws may have written, so the hazard is raised before
    // the rectangle is emitted.
    StateProcessor()->SetReadAfterWriteHazard();
    const RETVAL result = SendRectangle(vertices, stride, count);
    // The stream is sent only if the rectangle was emitted. Otherwise the first error is returned
    // and nothing is submitted by this call.
    return Failed(result) ? result : SendCommandStream();
}

// Shared last step of every colour-target operation here. It expects the source view to be bound
// already and the own context to be current, and it takes kRectangleVertexCount vertices of 32
// bytes.
RETVAL CGen6ClearProcessor::DrawColorCopy(HANDLE_TYPE destinationState, bool special, HANDLE_TYPE shader,
                                          const void* vertices)
{
    CPublicStateProcessor* sp = StateProcessor();
    // This lays down the base state. The viewport, pixel shader and colour buffer that follow are
    // specific to the copy and go on top of it, so the order matters.
    SetClearState(false, special, false, false, 0, true, false, destinationState, false, 255, true, true, true, true);
    CoverDestination(sp, destinationState);
    sp->SetPixelShader(shader);
    sp->SetColorBufferState(destinationState, 0);
    return SendMultisampleResolvePrimitive(const_cast<void*>(vertices), kCopyVertexStride, kRectangleVertexCount);
}

// Shaders are built on first use and then kept in m_ResolveShaders, so later calls just return the
// stored handle. The creators write into their own slot, which is why the slot is read again after
// the switch.
RETVAL CGen6ClearProcessor::GetResolveShader(uint32_t index, HANDLE_TYPE& out)
{
    out = nullptr;
    // The index subscripts m_ResolveShaders directly, so an index past the table has to be refused
    // here.
    if (index >= GEN6_RESOLVE_PS_COUNT)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    if (m_ResolveShaders[index] == nullptr)
    {
        switch (index)
        {
        case GEN6_RESOLVE_PS_DEPTH: result = CreateMultisampleDepthResolvePixelShader(); break;
        case GEN6_RESOLVE_PS_DEPTH_COPY: result = CreateMultisampleDepthCopyResolvePixelShader(); break;
        case GEN6_RESOLVE_PS_SAMPLE_COPY: result = CreateMultisampleCopyPixelShader(); break;
        case GEN6_RESOLVE_PS_SAMPLER: result = CreateMultisampleResolvePixelShader(); break;
        default:
            // The sample count is derived from the index: 2 << 0 is 2, 2 << 1 is 4, 2 << 2 is 8.
            // This holds only while the three AVERAGE enumerators stay consecutive and in that
            // order.
            result = CreateMultisampleResolvePixelShader(2u << (index - GEN6_RESOLVE_PS_AVERAGE_2),
                                                         m_ResolveShaders[index]);
            break;
        }
    }
    out = m_ResolveShaders[index];
    // A creator that reports success but leaves its slot empty is turned into an error, so callers
    // can take success to mean a usable handle.
    if (Succeeded(result) && out == nullptr)
    {
        result = OutOfMemory();
    }
    return result;
}

// Only 2, 4 and 8 samples have an averaging shader. Any other count, 1 included, fails, and
// callers then return before drawing.
RETVAL CGen6ClearProcessor::GetAverageShader(uint32_t samples, HANDLE_TYPE& out)
{
    out = nullptr;
    switch (samples)
    {
    case 2: return GetResolveShader(GEN6_RESOLVE_PS_AVERAGE_2, out);
    case 4: return GetResolveShader(GEN6_RESOLVE_PS_AVERAGE_4, out);
    case 8: return GetResolveShader(GEN6_RESOLVE_PS_AVERAGE_8, out);
    default: return RETVAL_FAILURE;
    }
}

RETVAL CGen6ClearProcessor::MultisampleResolve(CSurface2DResource* destination, unsigned int destinationMip,
                                               unsigned int destinationSlice, CSurface2DResource* source,
                                               unsigned int sourceMip, unsigned int sourceSlice, SURFACE_FORMAT format)
{
    CPublicStateProcessor* sp = StateProcessor();
    if (sp == nullptr || destination == nullptr || source == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // Two-sample sources are averaged by explicit loads, the others read through the sampler. The
    // hand-over comes before the frame is made, so the context is switched only once, by the
    // callee.
    if (source->m_SampleCount == 2)
    {
        return MultisampleResolveCustom(destination, destinationMip, destinationSlice, source, sourceMip, sourceSlice,
                                        format);
    }
    SResolveFrame frame(sp, m_StateContexts[0]);
    RETVAL result = CreateMultisampleResolveSurfaceStates(destination, destinationMip, destinationSlice, format, source,
                                                          sourceMip, sourceSlice, format, frame.destination,
                                                          frame.source);
    if (Succeeded(result))
    {
        result = SetMultisampleResolveSamplerState(source, sourceMip, frame.sampler);
    }
    SRectangle<float> rect = {};
    if (Succeeded(result))
    {
        result = GetWholeSurfaceSize(frame.destination, rect);
    }
    HANDLE_TYPE shader = nullptr;
    if (Succeeded(result))
    {
        result = GetResolveShader(GEN6_RESOLVE_PS_SAMPLER, shader);
    }
    if (Failed(result))
    {
        return result;
    }
    // The shader samples, so the coordinates are normalised: 0 to 1 spans the whole source and
    // stretches it over the whole destination, whatever their sizes.
    const float u[3] = {1.0f, 0.0f, 0.0f};
    const float v[3] = {1.0f, 1.0f, 0.0f};
    SCopyVertex vertices[kRectangleVertexCount];
    CopyVertices(rect, u, v, static_cast<float>(sourceSlice), vertices);
    return DrawColorCopy(frame.destination, IsSpecial(destination), shader, vertices);
}

RETVAL CGen6ClearProcessor::MultisampleResolveCustom(CSurface2DResource* destination, unsigned int destinationMip,
                                                     unsigned int destinationSlice, CSurface2DResource* source,
                                                     unsigned int sourceMip, unsigned int sourceSlice,
                                                     SURFACE_FORMAT format)
{
    CPublicStateProcessor* sp = StateProcessor();
    if (sp == nullptr || destination == nullptr || source == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SResolveFrame frame(sp, m_StateContexts[0]);
    RETVAL result = CreateMultisampleResolveSurfaceStates(destination, destinationMip, destinationSlice, format, source,
                                                          sourceMip, sourceSlice, format, frame.destination,
                                                          frame.source);
    SRectangle<float> rect = {};
    if (Succeeded(result))
    {
        result = GetWholeSurfaceSize(frame.destination, rect);
    }
    HANDLE_TYPE shader = nullptr;
    if (Succeeded(result))
    {
        // The shader is picked by the source's sample count, so a source with a count other than
        // 2, 4 or 8 ends here with a failure and no draw.
        result = GetAverageShader(source->m_SampleCount, shader);
    }
    if (Failed(result))
    {
        return result;
    }
    float u[3];
    float v[3];
    // This shader loads by integer position, so the coordinates are the destination's own pixel
    // positions and each pixel reads the source pixel at the same place. The centre of column 5
    // interpolates to 5.5 and is truncated to 5.
    CornerCoordinates(rect, u, v);
    // With this workaround on and a source exactly one row taller than the destination, the bottom
    // coordinate is scaled by the ratio of the heights. For heights 100 and 101 and a bottom of
    // 100, v ends at 100 * 100 / 101, about 99.01, instead of 100. The top coordinate and u are
    // unchanged.
    if (IsWorkaroundSet(m_pClient, 24, 0) && destination->m_Height + 1 == source->m_Height)
    {
        const float bottom = rect.Bottom * static_cast<float>(destination->m_Height) /
                             static_cast<float>(source->m_Height);
        v[0] = bottom;
        v[1] = bottom;
    }
    SCopyVertex vertices[kRectangleVertexCount];
    CopyVertices(rect, u, v, static_cast<float>(sourceSlice), vertices);
    return DrawColorCopy(frame.destination, IsSpecial(destination), shader, vertices);
}

// Common body of the two copies from a multisampled source. The flag chooses between copying
// sample by sample and averaging all samples into one, and it also limits the source view to the
// one slice being copied.
RETVAL CGen6ClearProcessor::CopyBetweenSurfaces(bool multisampledDestination, CSurface2DResource* destination,
                                                unsigned destinationMip, SURFACE_FORMAT destinationFormat,
                                                unsigned destinationSlice, _RECTL* destinationRect,
                                                CSurface2DResource* source, unsigned sourceMip,
                                                SURFACE_FORMAT sourceFormat, unsigned sourceSlice, _RECTL* sourceRect)
{
    CPublicStateProcessor* sp = StateProcessor();
    // Both rectangles name the pixels copied.
    if (sp == nullptr || destination == nullptr || source == nullptr || destinationRect == nullptr ||
        sourceRect == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SResolveFrame frame(sp, m_StateContexts[0]);
    RETVAL result = CreateMultisampleResolveSurfaceStates(destination, destinationMip, destinationSlice,
                                                          destinationFormat, source, sourceMip, sourceSlice,
                                                          sourceFormat, frame.destination, frame.source,
                                                          multisampledDestination);
    HANDLE_TYPE shader = nullptr;
    if (Succeeded(result) && multisampledDestination)
    {
        result = SetMultisampleResolveSamplerState(source, sourceMip, frame.sampler);
        if (Succeeded(result))
        {
            result = GetResolveShader(GEN6_RESOLVE_PS_SAMPLE_COPY, shader);
        }
    }
    else if (Succeeded(result))
    {
        // The destination has one value per pixel, so the source's samples are averaged. The count
        // decides the shader, and an unsupported count becomes the failure returned below.
        result = GetAverageShader(source->m_SampleCount, shader);
    }
    if (Failed(result))
    {
        return result;
    }
    float u[3];
    float v[3];
    // Source and destination rectangles may lie at different places. With source (8, 4)-(24, 12)
    // and destination (0, 0)-(16, 8), destination column 0 interpolates to 8.5 and loads source
    // column 8. Rectangles of different sizes pick the nearest lower source pixel instead of
    // blending.
    CornerCoordinates(ToRect(*sourceRect), u, v);
    SCopyVertex vertices[kRectangleVertexCount];
    CopyVertices(ToRect(*destinationRect), u, v, static_cast<float>(sourceSlice), vertices);
    return DrawColorCopy(frame.destination, IsSpecial(destination), shader, vertices);
}

RETVAL CGen6ClearProcessor::MSAAtoNonMSAACopy(CSurface2DResource* destination, unsigned int destinationMip,
                                              SURFACE_FORMAT destinationFormat, unsigned int destinationSlice,
                                              _RECTL* destinationRect, CSurface2DResource* source,
                                              unsigned int sourceMip, SURFACE_FORMAT sourceFormat,
                                              unsigned int sourceSlice, _RECTL* sourceRect)
{
    return CopyBetweenSurfaces(false, destination, destinationMip, destinationFormat, destinationSlice, destinationRect,
                               source, sourceMip, sourceFormat, sourceSlice, sourceRect);
}

RETVAL CGen6ClearProcessor::MSAAtoMSAACopy(CSurface2DResource* destination, unsigned int destinationMip,
                                           SURFACE_FORMAT destinationFormat, unsigned int destinationSlice,
                                           _RECTL* destinationRect, CSurface2DResource* source, unsigned int sourceMip,
                                           SURFACE_FORMAT sourceFormat, unsigned int sourceSlice, _RECTL* sourceRect)
{
    return CopyBetweenSurfaces(true, destination, destinationMip, destinationFormat, destinationSlice, destinationRect,
                               source, sourceMip, sourceFormat, sourceSlice, sourceRect);
}

// Reads the source through the sampler shader, which takes no sample number, so the samples
// covered in one pixel receive the same colour. Unlike the two copies above, either rectangle may
// be null.
RETVAL CGen6ClearProcessor::NonMSAAtoMSAACopy(CSurface2DResource* destination, unsigned int destinationMip,
                                              SURFACE_FORMAT destinationFormat, unsigned int destinationSlice,
                                              _RECTL* destinationRect, CSurface2DResource* source,
                                              unsigned int sourceMip, SURFACE_FORMAT sourceFormat,
                                              unsigned int sourceSlice, _RECTL* sourceRect)
{
    CPublicStateProcessor* sp = StateProcessor();
    if (sp == nullptr || destination == nullptr || source == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SResolveFrame frame(sp, m_StateContexts[0]);
    RETVAL result = CreateMultisampleResolveSurfaceStates(destination, destinationMip, destinationSlice,
                                                          destinationFormat, source, sourceMip, sourceSlice,
                                                          sourceFormat, frame.destination, frame.source, true);
    if (Succeeded(result))
    {
        result = SetMultisampleResolveSamplerState(source, sourceMip, frame.sampler);
    }
    SRectangle<float> position = {};
    if (Succeeded(result))
    {
        // A null destination rectangle means the whole destination view, whose size can only be
        // asked for once the view exists.
        if (destinationRect != nullptr)
        {
            position = ToRect(*destinationRect);
        }
        else
        {
            result = GetWholeSurfaceSize(frame.destination, position);
        }
    }
    HANDLE_TYPE shader = nullptr;
    if (Succeeded(result))
    {
        result = GetResolveShader(GEN6_RESOLVE_PS_SAMPLER, shader);
    }
    if (Failed(result))
    {
        return result;
    }
    // Without a source rectangle the destination's rectangle is reused, still in pixels, so the
    // copy keeps its place and is not stretched to the source's size.
    const SRectangle<float> texels = sourceRect != nullptr ? ToRect(*sourceRect) : position;
    // The sampler shader needs normalised coordinates, so pixels are divided by the source size.
    // For a source 256 wide, columns 64 to 128 become u = {0.5, 0.25, 0.25}. A size of 0 is
    // replaced by 1 so that the division stays defined.
    const float width = source->m_Width != 0 ? static_cast<float>(source->m_Width) : 1.0f;
    const float height = source->m_Height != 0 ? static_cast<float>(source->m_Height) : 1.0f;
    float u[3];
    float v[3];
    CornerCoordinates(texels, u, v);
    for (int k = 0; k < 3; ++k)
    {
        u[k] /= width;
        v[k] /= height;
    }
    SCopyVertex vertices[kRectangleVertexCount];
    CopyVertices(position, u, v, static_cast<float>(sourceSlice), vertices);
    return DrawColorCopy(frame.destination, IsSpecial(destination), shader, vertices);
}

RETVAL CGen6ClearProcessor::MultisampleDepthResolve(CSurface2DResource* destination, _RECTL* destinationRect,
                                                    SURFACE_FORMAT destinationFormat, CSurface2DResource* source,
                                                    _RECTL*, SURFACE_FORMAT sourceFormat)
{
    CPublicStateProcessor* sp = StateProcessor();
    if (sp == nullptr || destination == nullptr || source == nullptr)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    // The shader loads from the depth surface itself and knows nothing of HiZ, so a source with
    // HiZ is resolved before it is read. If that fails, the destination has not been touched.
    if (HasHiZ(source))
    {
        result = DepthBufferResolve(source, 0, 1);
        if (Failed(result))
        {
            return result;
        }
    }
    {
        // The block limits the frame's life: its views are gone and the caller's context is back
        // before the destination's HiZ is resolved further down.
        SResolveFrame frame(sp, m_StateContexts[0]);
        result = CreateMultisampleResolveSurfaceStates(destination, 0, 0, destinationFormat, source, 0, 0,
                                                       sourceFormat, frame.destination, frame.source);
        if (Failed(result))
        {
            return result;
        }
        // DrawColorCopy can't be used here because the destination is the depth buffer, so this
        // path sets its own state. The vertex elements, shader, depth write and depth buffer below
        // go on top of this call and must stay after it.
        SetClearState(false, IsSpecial(destination), true, false, 0, false, false, frame.destination, false, 255,
                      false, false, false, false);
        // The 32-byte copy vertices are read with the copy layout, never past their end.
        for (uint32_t i = 0; i < kClearVertexElementCount; ++i)
        {
            sp->SetVertexElement(i, g_cCopyVertexElementsA[i]);
        }
        SRectangle<float> rect = {};
        if (destinationRect != nullptr)
        {
            rect = ToRect(*destinationRect);
        }
        else
        {
            result = GetWholeSurfaceSize(frame.destination, rect);
        }
        HANDLE_TYPE shader = nullptr;
        if (Succeeded(result))
        {
            result = GetResolveShader(GEN6_RESOLVE_PS_DEPTH_COPY, shader);
        }
        if (Failed(result))
        {
            return result;
        }
        // Coordinates start at 0 and span the rectangle's size, so the source is read from its
        // origin. With a destination of columns 16 to 80, w is 64 and destination column 16 loads
        // source column 0.
        const float w = rect.Right - rect.Left;
        const float h = rect.Bottom - rect.Top;
        const float u[3] = {w, 0.0f, 0.0f};
        const float v[3] = {h, h, 0.0f};
        SCopyVertex vertices[kRectangleVertexCount];
        CopyVertices(rect, u, v, 0.0f, vertices);
        sp->SetPixelShader(shader);
        // The shader's only output is depth, so the draw has an effect only with depth writes on
        // and the destination bound as depth buffer.
        sp->SetDepthWriteEnable(true);
        sp->SetDepthBufferState(frame.destination);
        CoverDestination(sp, frame.destination);
        result = SendMultisampleResolvePrimitive(vertices, kCopyVertexStride, kRectangleVertexCount);
    }
    // A failed draw must not go on to the HiZ step, and a destination without HiZ is finished at
    // this point.
    if (Failed(result) || !HasHiZ(destination))
    {
        return result;
    }
    // The draw has changed the depth values, so record 0 is marked pending before the resolve is
    // asked for. HasHiZ has just shown that the records exist, so the pointer needs no further
    // test.
    DepthStencilDataOf(destination)[0].HiZResolvePending = 1;
    return DepthBufferResolve(destination, 0, 2);
}

// This overload writes the depth values into a colour target, which is why it ends in
// DrawColorCopy. Both views use the one format given and cover mip 0, with slice 0 of the
// destination.
RETVAL CGen6ClearProcessor::MultisampleDepthResolve(CSurface2DResource* destination, CSurface2DResource* source,
                                                    SURFACE_FORMAT format)
{
    CPublicStateProcessor* sp = StateProcessor();
    if (sp == nullptr || destination == nullptr || source == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SResolveFrame frame(sp, m_StateContexts[0]);
    RETVAL result = CreateMultisampleResolveSurfaceStates(destination, 0, 0, format, source, 0, 0, format,
                                                          frame.destination, frame.source);
    SRectangle<float> rect = {};
    if (Succeeded(result))
    {
        result = GetWholeSurfaceSize(frame.destination, rect);
    }
    HANDLE_TYPE shader = nullptr;
    if (Succeeded(result))
    {
        result = GetResolveShader(GEN6_RESOLVE_PS_DEPTH, shader);
    }
    if (Failed(result))
    {
        return result;
    }
    const float w = rect.Right - rect.Left;
    const float h = rect.Bottom - rect.Top;
    // Pixel units, not 0 to 1, because the depth shader loads by integer position.
    const float u[3] = {w, 0.0f, 0.0f};
    const float v[3] = {h, h, 0.0f};
    SCopyVertex vertices[kRectangleVertexCount];
    CopyVertices(rect, u, v, 0.0f, vertices);
    return DrawColorCopy(frame.destination, IsSpecial(destination), shader, vertices);
}

// Shader builders.

RETVAL CGen6ClearProcessor::CreateMultisampleResolvePixelShader(unsigned samples, HANDLE_TYPE& out)
{
    CPublicStateProcessor* sp = StateProcessor();
    CPixelShader* ps = nullptr;
    RETVAL result = sp != nullptr ? CPixelShader::Create(VersionOf(sp), ps) : RETVAL_FAILURE;
    if (Failed(result))
    {
        return result;
    }
    DeclareCopyInputs(ps, 0xF);
    ps->DeclareResource(0, static_cast<SHADER_RESOURCE_TYPE>(5), static_cast<SHADER_RESOURCE_RETURN_TYPE>(0));
    ps->DeclareOutput(0, static_cast<SHADER_USAGE>(12), 0, SHADER_MASK_XYZW);
    ps->DeclareTemporaryRegisters(3);
    CProgram p(ps);
    // Loads take an integer address, so the interpolated u, v, slice and level are truncated
    // together once, before the loop.
    CShaderInstruction& ftoi = p.Begin(kOpFtoi);
    ftoi.SetDestinationRegister(0, Dst(SHADER_FILE_TEMPORARY, 0));
    ftoi.SetSourceRegister(0, Src(SHADER_FILE_INPUT, 1));
    p.Add();
    const uint32_t zero[4] = {0, 0, 0, 0};
    // The first multiply-add already reads the sum, so it has to be cleared first. All-zero bits
    // are also 0.0 as a float.
    p.MoveImmediate(Dst(SHADER_FILE_TEMPORARY, 2), zero);
    // Each sample is weighted as it is added, so no division is needed at the end. With 4 samples
    // of 1, 1, 0, 0 the weight is 0.25 and the sum goes 0.25, 0.5, 0.5, 0.5. For 2, 4 and 8 the
    // weight is exact in binary.
    const float weight = 1.0f / static_cast<float>(samples);
    for (unsigned i = 0; i < samples; ++i)
    {
        CShaderInstruction& load = p.Begin(kOpLdMs);
        load.SetDestinationRegister(0, Dst(SHADER_FILE_TEMPORARY, 1));
        load.SetSourceRegister(0, Src(SHADER_FILE_TEMPORARY, 0));
        load.SetSourceRegister(1, Src(SHADER_FILE_RESOURCE, 0));
        // The sample number is an integer operand and goes in unchanged, while the weight below is
        // a float and goes in as its bit pattern.
        Immediate4(p, 2, i);
        p.Add();
        CShaderInstruction& mad = p.Begin(kOpMad);
        mad.SetDestinationRegister(0, Dst(SHADER_FILE_TEMPORARY, 2));
        mad.SetSourceRegister(0, Src(SHADER_FILE_TEMPORARY, 1));
        Immediate4(p, 1, Bits(weight));
        mad.SetSourceRegister(2, Src(SHADER_FILE_TEMPORARY, 2));
        p.Add();
    }
    p.Move(Dst(SHADER_FILE_OUTPUT, 0), Src(SHADER_FILE_TEMPORARY, 2));
    p.Plain(kOpEnd);
    // In GetResolveShader's call, out is the cache slot itself, so finishing the shader also
    // stores it for later calls.
    return Finish(sp, ps, p.Result(), out);
}

// The overload without a count is a single sample instruction written straight to the output, with
// no temporaries. The coordinate is used as a float without conversion, so callers must supply
// normalised u and v.
RETVAL CGen6ClearProcessor::CreateMultisampleResolvePixelShader()
{
    CPublicStateProcessor* sp = StateProcessor();
    CPixelShader* ps = nullptr;
    RETVAL result = sp != nullptr ? CPixelShader::Create(VersionOf(sp), ps) : RETVAL_FAILURE;
    if (Failed(result))
    {
        return result;
    }
    DeclareCopyInputs(ps, 0xF);
    ps->DeclareSampler(0);
    ps->DeclareResource(0, static_cast<SHADER_RESOURCE_TYPE>(5), static_cast<SHADER_RESOURCE_RETURN_TYPE>(0));
    ps->DeclareOutput(0, static_cast<SHADER_USAGE>(12), 0, SHADER_MASK_XYZW);
    CProgram p(ps);
    CShaderInstruction& sample = p.Begin(kOpSample);
    sample.SetDestinationRegister(0, Dst(SHADER_FILE_OUTPUT, 0));
    sample.SetSourceRegister(0, Src(SHADER_FILE_INPUT, 1));
    sample.SetSourceRegister(1, Src(SHADER_FILE_RESOURCE, 0));
    sample.SetSourceRegister(2, Src(SHADER_FILE_SAMPLER, 0));
    p.Add();
    p.Plain(kOpEnd);
    return Finish(sp, ps, p.Result(), m_ResolveShaders[GEN6_RESOLVE_PS_SAMPLER]);
}

RETVAL CGen6ClearProcessor::CreateMultisampleCopyPixelShader()
{
    CPublicStateProcessor* sp = StateProcessor();
    CPixelShader* ps = nullptr;
    RETVAL result = sp != nullptr ? CPixelShader::Create(VersionOf(sp), ps) : RETVAL_FAILURE;
    if (Failed(result))
    {
        return result;
    }
    DeclareCopyInputs(ps, 0xF);
    // Input 2 has one component and supplies the sample number to the load below, so each
    // destination sample is filled from the source sample with the same number.
    ps->DeclareInput(2, static_cast<SHADER_USAGE>(28), 0, static_cast<SHADER_MASK>(1),
                     static_cast<SHADER_INTERPOLATION_MODE>(3));
    ps->DeclareResource(0, static_cast<SHADER_RESOURCE_TYPE>(5), static_cast<SHADER_RESOURCE_RETURN_TYPE>(0));
    ps->DeclareOutput(0, static_cast<SHADER_USAGE>(12), 0, SHADER_MASK_XYZW);
    ps->DeclareTemporaryRegisters(3);
    CProgram p(ps);
    CShaderInstruction& ftoi = p.Begin(kOpFtoi);
    ftoi.SetDestinationRegister(0, Dst(SHADER_FILE_TEMPORARY, 0));
    ftoi.SetSourceRegister(0, Src(SHADER_FILE_INPUT, 1));
    p.Add();
    CShaderInstruction& load = p.Begin(kOpLdMs);
    load.SetDestinationRegister(0, Dst(SHADER_FILE_OUTPUT, 0));
    load.SetSourceRegister(0, Src(SHADER_FILE_TEMPORARY, 0));
    load.SetSourceRegister(1, Src(SHADER_FILE_RESOURCE, 0));
    // Only x was declared for this input, so the swizzle repeats it across the operand.
    load.SetSourceRegister(2, Src(SHADER_FILE_INPUT, 2, kXXXX));
    p.Add();
    p.Plain(kOpEnd);
    return Finish(sp, ps, p.Result(), m_ResolveShaders[GEN6_RESOLVE_PS_SAMPLE_COPY]);
}

namespace
{

// The depth resolves: sample 0 of the depth source, as colour or as depth.
RETVAL BuildDepthResolve(CPublicStateProcessor* sp, bool depthOutput, HANDLE_TYPE& out)
{
    CPixelShader* ps = nullptr;
    RETVAL result = sp != nullptr ? CPixelShader::Create(VersionOf(sp), ps) : RETVAL_FAILURE;
    if (Failed(result))
    {
        return result;
    }
    // The level component is left out of the mask, so no instruction of this shader may read w of
    // input 1.
    DeclareCopyInputs(ps, 0x7);
    ps->DeclareResource(0, static_cast<SHADER_RESOURCE_TYPE>(4), static_cast<SHADER_RESOURCE_RETURN_TYPE>(0));
    // Depth goes out as a single component, colour as four. The load below writes output 0 in
    // either case, so the rest of the shader is shared.
    if (depthOutput)
    {
        ps->DeclareOutput(0, static_cast<SHADER_USAGE>(2), 0, static_cast<SHADER_MASK>(1));
    }
    else
    {
        ps->DeclareOutput(0, static_cast<SHADER_USAGE>(12), 0, SHADER_MASK_XYZW);
    }
    ps->DeclareTemporaryRegisters(1);
    // Repeats z in place of the undeclared w. The depth callers put slice 0 in z, so the slice and
    // the level both arrive at the load as 0.
    const SShaderSwizzle xyzz = SShaderSwizzle::Make(0, 1, 2, 2);
    CProgram p(ps);
    CShaderInstruction& ftoi = p.Begin(kOpFtoi);
    ftoi.SetDestinationRegister(0, Dst(SHADER_FILE_TEMPORARY, 0));
    ftoi.SetSourceRegister(0, Src(SHADER_FILE_INPUT, 1, xyzz));
    p.Add();
    CShaderInstruction& load = p.Begin(kOpLdMs);
    load.SetDestinationRegister(0, Dst(SHADER_FILE_OUTPUT, 0));
    load.SetSourceRegister(0, Src(SHADER_FILE_TEMPORARY, 0, xyzz));
    load.SetSourceRegister(1, Src(SHADER_FILE_RESOURCE, 0));
    // Depth is taken from sample 0 and not averaged: samples of 0.2 and 0.8 would average to 0.5,
    // a depth that neither surface has.
    Immediate4(p, 2, 0);
    p.Add();
    p.Plain(kOpEnd);
    return Finish(sp, ps, p.Result(), out);
}

} // namespace

RETVAL CGen6ClearProcessor::CreateMultisampleDepthResolvePixelShader()
{
    // The output flag and the slot belong together: this slot's shader is drawn by DrawColorCopy
    // and so must write colour.
    return BuildDepthResolve(StateProcessor(), false, m_ResolveShaders[GEN6_RESOLVE_PS_DEPTH]);
}

RETVAL CGen6ClearProcessor::CreateMultisampleDepthCopyResolvePixelShader()
{
    // This slot's shader is drawn with the destination bound as depth buffer, so it must write
    // depth.
    return BuildDepthResolve(StateProcessor(), true, m_ResolveShaders[GEN6_RESOLVE_PS_DEPTH_COPY]);
}

} // namespace GHAL3D

// CGen6PrivateStateProcessor: the depth buffer of the pipeline binding: the depth-buffer, hierarchical-
// depth, separate-stencil and clear-parameters images, the per-level hierarchical-depth records that
// depth surface states share (made with the first surface state of a level, freed with the last), the
// decision whether a draw may use hierarchical depth, and the resolve type the clear processor asks for.
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/Gen6StateEmission.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GHAL3D
{

// These offsets are compared because the head of the record is read through the other type. Moving
// or inserting a field ahead of them in just one of the two structures stops the build here.
static_assert(offsetof(SGen6HiZRecordFields, HiZBuffer) == offsetof(SGen6DepthCompanion, HierDepth) &&
                  offsetof(SGen6HiZRecordFields, StencilBuffer) == offsetof(SGen6DepthCompanion, Stencil) &&
                  offsetof(SGen6HiZRecordFields, HiZActive) == offsetof(SGen6DepthCompanion, HierDepthPresent) &&
                  offsetof(SGen6HiZRecordFields, StencilActive) == offsetof(SGen6DepthCompanion, StencilPresent),
              "the record's head is the companion record the emission reads");

namespace
{

// Must cover the same formats as the helper of this name used by BindDepthStencilState. That one
// decides whether stencil bits survive, this one whether a separate stencil buffer is made and
// required.
bool HasStencil(uint32_t format)
{
    return format >= 34 && format <= 39;
}

// The depth-format field of a depth surface; false for a format that is no depth format.
bool DepthFormatField(uint32_t format, bool hiz, uint32_t& field)
{
    // Formats 34 to 39 have two encodings, chosen by whether hierarchical depth is in use: 34
    // gives 0 or 1, and 37 gives 2 or 3. On a false return the output is not written.
    switch (format)
    {
    case 27: field = 1; return true;
    case 34:
    case 35:
    case 36: field = hiz ? 1u : 0u; return true;
    case 37:
    case 38:
    case 39: field = hiz ? 3u : 2u; return true;
    case 64: field = 5; return true;
    default: return false;
    }
}

const CSurfaceState* SurfaceOf(HANDLE_TYPE handle)
{
    return static_cast<const CSurfaceState*>(handle);
}

// Guards the downcasts to the 1D surface state in HiZRecordOf. The range test relies on the
// surface types from 1D to cube being consecutive.
bool HasLevels(const CSurfaceState* s)
{
    return s != nullptr && s->m_SurfaceType >= SURFACE_TYPE_1D && s->m_SurfaceType <= SURFACE_TYPE_CUBE &&
           s->m_pResource != nullptr;
}

// The resource whose slot holds the record array (the resource itself or the one it refers to).
CResource* RecordHolder(CResource* resource)
{
    // Climbs the parent links until a resource with a record array turns up. A resource that is
    // its own parent, or has none, ends the walk; the result is null if the last one holds no
    // array.
    while (resource != nullptr && resource->m_pDepthStencilData == nullptr && resource->GetParent() != resource &&
           resource->GetParent() != nullptr)
    {
        resource = resource->GetParent();
    }
    return resource != nullptr && resource->m_pDepthStencilData != nullptr ? resource : nullptr;
}

uint32_t MipCountOf(const CResource* resource)
{
    // A null resource or one that is not a surface reports 0 levels, which makes the level check
    // in HiZRecordOf reject it.
    if (resource == nullptr || resource->m_Type < RESOURCE_TYPE_SURFACE_1D || resource->m_Type > RESOURCE_TYPE_SURFACE_CUBE)
    {
        return 0;
    }
    return static_cast<const CSurface1DResource*>(resource)->m_MipCount;
}

// An all-zero record means an unused level. A record filled by CreateHiZResources has a width and
// height of at least 1, so it cannot look unused until ReleaseHiZResources clears it.
bool IsZero(const SGen6HiZRecord& record)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record);
    return std::all_of(bytes, bytes + sizeof(record), [](unsigned char b) { return b == 0; });
}

} // namespace

// Finds the record by the surface's first mip level, so surfaces of one resource that start at the
// same level share a record. The pointer leads into the array held by the resource and goes stale
// once the last record is released and the array freed. Null covers a null surface, a missing
// array and a level out of range.
SGen6HiZRecord* CGen6PrivateStateProcessor::HiZRecordOf(HANDLE_TYPE surface) const
{
    const CSurfaceState* s = SurfaceOf(surface);
    if (!HasLevels(s))
    {
        return nullptr;
    }
    SGen6HiZRecord* records = static_cast<SGen6HiZRecord*>(s->m_pResource->GetDepthStencilData());
    const uint32_t level = static_cast<const CSurface1DState*>(s)->m_FirstMip;
    const CResource* holder = RecordHolder(s->m_pResource);
    if (records == nullptr || level >= MipCountOf(holder))
    {
        return nullptr;
    }
    return &records[level];
}

// Depth and stencil settings.

CGen6PrivateStateProcessor::SDepthSettings CGen6PrivateStateProcessor::GetDepthSettings() const
{
    SDepthSettings s = {};
    if (!HasContext())
    {
        return s;
    }
    const SStateProcessorContext& api = ApiRecord();
    const CDepthStencilState* object = static_cast<const CDepthStencilState*>(api.DepthStencilState);
    // A bound object decides alone. If it has no hardware block, the settings stay zero rather
    // than falling back to the plain state data.
    if (object != nullptr)
    {
        if (object->m_pHardwareBlock != nullptr)
        {
            const uint32_t* ds = static_cast<const uint32_t*>(object->m_pHardwareBlock);
            s.DepthTest = GetField(ds[2], 31, 31) != 0;
            s.DepthFunction = GetField(ds[2], 29, 27);
            s.DepthWrite = GetField(ds[2], 26, 26) != 0;
            s.StencilTest = GetField(ds[0], 31, 31) != 0;
        }
        return s;
    }
    const SDepthStencilStateData& d = api.DepthStencilStateData;
    s.DepthTest = d.DepthTestEnable != 0;
    s.DepthFunction = d.DepthTestFunction;
    s.DepthWrite = d.DepthWriteEnable != 0;
    s.StencilTest = d.StencilTestEnable != 0;
    return s;
}

bool CGen6PrivateStateProcessor::IsEffectiveDepthWrite() const
{
    // DepthWrite alone is not enough for callers that track changes to the depth buffer:
    // SetHiZBufferResource marks a level for a later resolve on this answer.
    const SDepthSettings s = GetDepthSettings();
    // A test that never passes writes only while the windower resolves the depth buffer.
    return s.DepthWrite && (s.DepthFunction != 1 || (HasContext() && GetField(Image().Windower.Dw[4], 28, 28) != 0));
}

bool CGen6PrivateStateProcessor::IsDepthOrStencilActive() const
{
    const SDepthSettings s = GetDepthSettings();
    return GetStencilBufferWriteEnable() || s.StencilTest || s.DepthTest || IsEffectiveDepthWrite();
}

// Predicates.

bool CGen6PrivateStateProcessor::IsHiZAllowed(HANDLE_TYPE surface)
{
    const bool allowed = m_HiZDisabled == 0 && !Workaround(20, 3);
    const CSurfaceState* s = SurfaceOf(surface);
    if (s == nullptr || !HasStencil(s->m_Format))
    {
        return allowed;
    }
    // A format with stencil needs Workaround(24, 5) and an element size of at most 32 on top of
    // the general permission; failing either, it gets no hierarchical depth at all.
    if (!Workaround(24, 5) || s->m_ElementSize > 32)
    {
        return false;
    }
    return allowed;
}

bool CGen6PrivateStateProcessor::IsSeparateStencilEnabled()
{
    const SGen6HiZRecord* record = HasContext() ? HiZRecordOf(ApiRecord().DepthBufferState) : nullptr;
    return record != nullptr && record->StencilBuffer != nullptr && record->StencilActive != 0;
}

// Starts from the record's active flag and then only takes permission away. It reads the
// strips-and-fans, windower and blend images, so those must already hold the values of the coming
// draw when the depth buffer is bound.
bool CGen6PrivateStateProcessor::IsHiZEnabled()
{
    if (!HasContext())
    {
        return false;
    }
    const SStateProcessorContext& api = ApiRecord();
    const SGen6HiZRecord* record = HiZRecordOf(api.DepthBufferState);
    bool h = record != nullptr && record->HiZActive != 0;
    // Depth with stencil can use hierarchical depth only together with its separate stencil
    // buffer. A non-null record implies a non-null surface, so the format can be read here.
    if (h && HasStencil(SurfaceOf(api.DepthBufferState)->m_Format))
    {
        h = IsSeparateStencilEnabled();
    }
    if (Workaround(20, 5) && h && GetField(Image().StripsAndFans.Dw[3], 31, 31) != 0 && IsDepthOrStencilActive())
    {
        return false;
    }
    const CPixelShader* ps = static_cast<const CPixelShader*>(api.PixelShader);
    // The checks that follow matter only with this workaround, with hierarchical depth still
    // possible and with a pixel shader bound; otherwise the answer is already final.
    if (!Workaround(20, 4) || !h || ps == nullptr)
    {
        return h;
    }
    // Collects the ways a pixel's depth result can depend on the pixel shader stage or later: a
    // kill, a computed depth, an output mask, an alpha test or a chroma key. One is enough, and
    // the loops stop at the first.
    bool discards = ps->KillsPixel() || ps->ComputesDepth() || ps->HasOutputMask();
    for (uint32_t rt = 0; rt < G6HDL::kBlendStateEntryCount && !discards; ++rt)
    {
        // Bit 16 is the alpha test enable that DeriveBlendState writes, including a test it forced
        // on in place of alpha to coverage. Reading the API state instead would miss that case.
        discards = GetField(Image().BlendState[rt].Dw[1], 16, 16) != 0;
    }
    const CShaderDecl* samplers = ps->GetSamplerDeclarations();
    for (uint32_t i = 0; samplers != nullptr && samplers->GetCount() != 0 && i < kSamplerSlotCount && !discards; ++i)
    {
        const CSamplerState* sampler =
            samplers->IsDeclared(i) ? static_cast<const CSamplerState*>(api.SamplerStates[SHADER_TYPE_PIXEL][i]) : nullptr;
        discards = sampler != nullptr && sampler->m_ChromaKeyEnable != 0 && sampler->m_ChromaKeyMode < 2;
    }
    // A discarding shader rules out hierarchical depth only while depth or stencil is in use.
    return discards && IsDepthOrStencilActive() ? false : h;
}

void CGen6PrivateStateProcessor::GetHiZSeparateStencilEnableState(bool& hiz, bool& separateStencil)
{
    hiz = IsHiZEnabled();
    separateStencil = IsSeparateStencilEnabled();
}

DEPTH_BUFFER_RESOLVE_TYPE CGen6PrivateStateProcessor::GetDepthBufferResolveType()
{
    if (!HasContext())
    {
        return 0;
    }
    const SDepthSettings s = GetDepthSettings();
    const SGen6HiZRecord* record = HiZRecordOf(ApiRecord().DepthBufferState);
    // A draw that neither tests nor writes depth or stencil needs no resolve, whatever the record
    // says, and neither does a surface without a record.
    if ((!IsEffectiveDepthWrite() && !s.DepthTest && !GetStencilBufferWriteEnable() && !s.StencilTest) ||
        record == nullptr)
    {
        return 0;
    }
    const bool h = IsHiZEnabled();
    // The separate stencil case is tested before the depth case. A level with both StencilActive
    // and DepthResolveNeeded set therefore returns 3, not 1, once hierarchical depth is unusable.
    if (record->StencilActive != 0 && !h)
    {
        return 3;
    }
    if (record->DepthResolveNeeded != 0 && !h)
    {
        return 1;
    }
    // While hierarchical depth stays usable, only a pending update of the hierarchical buffer
    // itself calls for work; DepthResolveNeeded is left for the time it is switched off.
    return h && record->HiZResolveNeeded != 0 ? 2 : 0;
}

// The binding step.

RETVAL CGen6PrivateStateProcessor::SetDepthBufferState()
{
    if (!HasContext())
    {
        return RETVAL_FAILURE;
    }
    const SStateProcessorContext& api = ApiRecord();
    uint32_t* d = Image().DepthBuffer.Dw;
    const CSurfaceState* surface = SurfaceOf(api.DepthBufferState);
    if (surface == nullptr)
    {
        const SGen6StateProcessorContext* hwTemplate = GetHardwareTemplate();
        if (hwTemplate != nullptr)
        {
            // With no depth surface, the image starts again from the template, so nothing from the
            // previous depth buffer remains in it.
            std::memcpy(d, hwTemplate->Hw.DepthBuffer.Dw, sizeof(Image().DepthBuffer.Dw));
        }
        // Takes the dimensions from the first bound colour buffer and stops there. Sizes are
        // stored less one, so a 1280 by 720 buffer gives 1279 and 719, and a 1D buffer gets height
        // field 0.
        for (const HANDLE_TYPE h : api.ColorBufferStates)
        {
            const CSurfaceState* cb = SurfaceOf(h);
            if (cb == nullptr)
            {
                continue;
            }
            if (cb->m_SurfaceType >= SURFACE_TYPE_1D && cb->m_SurfaceType <= SURFACE_TYPE_CUBE)
            {
                const CSurface1DState* one = static_cast<const CSurface1DState*>(cb);
                const uint32_t height = cb->m_SurfaceType == SURFACE_TYPE_1D
                                            ? 1u
                                            : static_cast<const CSurface2DState*>(cb)->m_Height;
                SetField(d[3], 31, 19, height != 0 ? height - 1 : 0);
                SetField(d[3], 18, 6, one->m_Width != 0 ? one->m_Width - 1 : 0);
                SetField(d[3], 5, 2, one->m_LastMip - one->m_FirstMip);
                SetField(d[4], 31, 21, one->m_LastSlice - one->m_FirstSlice);
                SetField(d[4], 18, 10, one->m_FirstSlice);
            }
            SetField(d[3], 1, 1, 0);
            break;
        }
        MarkDirect(0, G6_D0_DEPTH_BUFFER);
        return SetHierarchicalDepthBufferState();
    }

    RETVAL result = RETVAL_SUCCESS;
    // These fields are cleared first so that no value from the surface bound before survives in
    // them.
    d[2] = 0;
    SetField(d[1], 16, 0, 0);
    SetField(d[1], 27, 26, 0);
    SetField(d[3], 1, 1, 0);
    const uint32_t type = static_cast<uint32_t>(surface->m_SurfaceType);
    // The bound keeps a surface type of 12 or more from indexing past the conversion table.
    SetField(d[1], 31, 29, type < 12 ? g_cConvertSurfaceType[type] : 0u);
    uint32_t format = 0;
    if (!DepthFormatField(surface->m_Format, false, format))
    {
        result = RETVAL_FAILURE;
    }
    else
    {
        // Written in the encoding without hierarchical depth. SetHierarchicalDepthBufferState
        // replaces it once the extra buffers are in place.
        SetField(d[1], 20, 18, format);
        const CSurface1DState* one = static_cast<const CSurface1DState*>(surface);
        const auto lowerFields = [&]() {
            SetField(d[3], 18, 6, one->m_Width != 0 ? one->m_Width - 1 : 0);
            SetField(d[3], 5, 2, one->m_FirstMip);
            // A count less one: slices 2 to 7 give 5, standing for six slices, and the same number
            // goes into both extent fields.
            const uint32_t slices = one->m_LastSlice - one->m_FirstSlice;
            SetField(d[4], 31, 21, slices);
            SetField(d[4], 9, 1, slices);
            SetField(d[4], 20, 10, one->m_FirstSlice);
        };
        // Kept apart from the common fields because only surfaces other than 1D may be cast to the
        // 2D state that holds a height.
        const auto height = [&]() {
            const uint32_t h = static_cast<const CSurface2DState*>(surface)->m_Height;
            SetField(d[3], 31, 19, h != 0 ? h - 1 : 0);
        };
        switch (type)
        {
        case SURFACE_TYPE_1D:
            SetField(d[3], 31, 19, 0);
            lowerFields();
            break;
        case SURFACE_TYPE_2D:
            height();
            lowerFields();
            SetField(d[3], 1, 1,
                     static_cast<const CSurface2DResource*>(surface->m_pResource)->m_MipLayout == 1 ? 1u : 0u);
            break;
        case SURFACE_TYPE_3D:
            height();
            lowerFields();
            break;
        case SURFACE_TYPE_CUBE:
            height();
            SetField(d[3], 18, 6, one->m_Width != 0 ? one->m_Width - 1 : 0);
            SetField(d[3], 5, 2, one->m_FirstMip);
            SetField(d[4], 31, 21, 0);
            break;
        default:
            result = RETVAL_FAILURE;
            break;
        }
        MarkDirect(0, G6_D0_DEPTH_BUFFER);
    }

    // A multisampled surface is sized from the rectangles the draw can reach.
    const CGeometryShader* gs = static_cast<const CGeometryShader*>(api.GeometryShader);
    // Only scissor rectangle 0 is consulted below. A geometry shader that picks the viewport could
    // make a draw use another one, so the adjustment is left out for it.
    const bool viewportIndex =
        gs != nullptr && gs->GetPrivateBlock() != nullptr && gs->GetPrivateBlock()->DeclaresViewportArrayIndex;
    if (Soft().SampleCount > 1 && !viewportIndex && Workaround(26, 0))
    {
        const SGen6SoftwareState& sw = Soft();
        const uint32_t x = std::min(sw.EffectiveDrawingRectangle.Right, sw.EffectiveScissorRectangles[0].Right);
        const uint32_t y = std::min(sw.EffectiveDrawingRectangle.Bottom, sw.EffectiveScissorRectangles[0].Bottom);
        // The smaller limits are stored as they stand, without subtracting one. A drawing
        // rectangle ending at 1280 by 768 and a scissor ending at 1023 by 768 give 1023 and 768;
        // only the first is odd, so both are written. If both are odd, the surface's own size
        // stays.
        if (!((x & 1u) != 0 && (y & 1u) != 0))
        {
            SetField(d[3], 18, 6, x);
            if (type != SURFACE_TYPE_1D)
            {
                SetField(d[3], 31, 19, y);
            }
        }
    }
    // On failure the hierarchical-depth and stencil images keep their earlier contents and the
    // error goes to the caller.
    return Succeeded(result) ? SetHierarchicalDepthBufferState() : result;
}

RETVAL CGen6PrivateStateProcessor::SetHierarchicalDepthBufferState()
{
    if (!HasContext())
    {
        return RETVAL_FAILURE;
    }
    const HANDLE_TYPE surface = ApiRecord().DepthBufferState;
    uint32_t* d = Image().DepthBuffer.Dw;
    RETVAL r = RETVAL_SUCCESS;
    bool hiz = false;
    bool stencil = false;
    // IsHiZEnabled is asked before anything is changed here, since the code below can clear the
    // flag it depends on.
    if (surface != nullptr && IsHiZEnabled())
    {
        r = SetHiZBufferResource(surface);
        hiz = true;
        if (HasStencil(SurfaceOf(surface)->m_Format))
        {
            r = SetSeparateStencilBufferResource(surface);
            stencil = true;
            // With a stencil format the two buffers stand or fall together. If the stencil step
            // fails, the format keeps its plain encoding.
            hiz = Succeeded(r);
        }
        uint32_t format = 0;
        if (hiz && DepthFormatField(SurfaceOf(surface)->m_Format, true, format))
        {
            SetField(d[1], 20, 18, format);
        }
    }
    // Compared with what was last sent, not with the image's previous value, because the image may
    // change several times between two emissions.
    const uint32_t sentFormat = GetField(GetLastSent().Hw.DepthBuffer.Dw[1], 20, 18);
    const uint32_t format = GetField(d[1], 20, 18);
    // Going from 2 to 3 or from 0 to 2 triggers the register write and the stall; going from 0 to
    // 1 does not. The test must follow the format adjustment above, or it would compare the plain
    // encoding.
    if (Workaround(47, 3) && format != sentFormat && (format == 2 || sentFormat == 2))
    {
        MarkDirect(0, G6_D0_REGISTER_WRITE_2124);
        SetCommandStreamerStallEnable(true);
    }
    if (Succeeded(r) && !hiz)
    {
        r = SetHiZBufferResource(nullptr);
        SGen6HiZRecord* record = HiZRecordOf(surface);
        if (record != nullptr)
        {
            if (record->HiZActive != 0 && m_pGhalInterface != nullptr)
            {
                m_pGhalInterface->notifyHiZSwitch(false, true);
            }
            // Clearing the flag lasts: IsHiZEnabled returns false for this level until something
            // sets HiZActive again. DepthResolveNeeded is not touched, so
            // GetDepthBufferResolveType can still report depth that has to be resolved.
            record->HiZActive = 0;
            record->HiZResolveNeeded = 0;
        }
    }
    // A surface without separate stencil must not leave the previous surface's stencil buffer in
    // the image, so the null handle clears it.
    if (Succeeded(r) && !stencil)
    {
        return SetSeparateStencilBufferResource(nullptr);
    }
    return r;
}

// Attaches the level's hierarchical buffer, or detaches on a null surface or one without such a
// buffer. In both cases the depth-buffer image is marked too, because the enable bits 22 and 21
// live there.
RETVAL CGen6PrivateStateProcessor::SetHiZBufferResource(HANDLE_TYPE surface)
{
    if (!HasContext())
    {
        return RETVAL_SUCCESS;
    }
    G6HDL::S3DStateContext& image = Image();
    uint32_t* d = image.DepthBuffer.Dw;
    SGen6HiZRecord* record = HiZRecordOf(surface);
    if (record != nullptr && record->HiZBuffer != nullptr)
    {
        const CPrivate2DResource* buffer = record->HiZBuffer;
        SetField(d[1], 22, 22, 1);
        SetField(d[1], 21, 21, record->StencilBuffer != nullptr ? 1u : 0u);
        MarkDirect(0, G6_D0_DEPTH_BUFFER);
        // The pitch is stored less one, so 512 becomes 511; a pitch of 0 stays 0 instead of
        // wrapping round.
        SetField(image.HierDepthBuffer.Dw[1], 16, 0, buffer->m_Pitch != 0 ? buffer->m_Pitch - 1 : 0);
        image.HierDepthBuffer.Dw[2] = static_cast<uint32_t>(buffer->m_GpuAddress);
        MarkDirect(0, G6_D0_HIER_DEPTH_BUFFER);
        // The clear value goes along when the level has unresolved depth from earlier draws, or
        // when bit 15 shows that no clear value has been set yet. This reads DepthResolveNeeded
        // before the step below raises it for the coming draw.
        if (record->DepthResolveNeeded != 0 || GetField(image.ClearParameters.Dw[0], 15, 15) == 0)
        {
            SetDepthBufferClearValue(record->ClearDepth, surface);
        }
        if (IsEffectiveDepthWrite())
        {
            // A draw that can write depth may leave the current values depending on the
            // hierarchical buffer. The mark makes GetDepthBufferResolveType ask for a resolve if
            // hierarchical depth is later unusable for this level.
            record->DepthResolveNeeded = 1;
        }
    }
    else
    {
        SetField(d[1], 22, 21, 0);
        MarkDirect(0, G6_D0_DEPTH_BUFFER);
        SetField(image.HierDepthBuffer.Dw[1], 16, 0, 0);
        image.HierDepthBuffer.Dw[2] = 0;
        MarkDirect(0, G6_D0_HIER_DEPTH_BUFFER);
    }
    // The flush is asked for only when the enable bit differs from the last one sent, so
    // consecutive draws with the same setting do not pay for it.
    if (GetField(d[1], 22, 22) != GetField(GetLastSent().Hw.DepthBuffer.Dw[1], 22, 22))
    {
        SetPipelinedDepthCacheFlushEnable(true);
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen6PrivateStateProcessor::SetSeparateStencilBufferResource(HANDLE_TYPE surface)
{
    if (!HasContext())
    {
        return RETVAL_SUCCESS;
    }
    G6HDL::S3DStateContext& image = Image();
    // A null surface yields no record, so pitch and address both become 0; callers use that to
    // detach the stencil buffer.
    const SGen6HiZRecord* record = HiZRecordOf(surface);
    const CPrivate2DResource* buffer = record != nullptr ? record->StencilBuffer : nullptr;
    SetField(image.StencilBuffer.Dw[1], 16, 0, buffer != nullptr && buffer->m_Pitch != 0 ? buffer->m_Pitch - 1 : 0);
    image.StencilBuffer.Dw[2] = buffer != nullptr ? static_cast<uint32_t>(buffer->m_GpuAddress) : 0u;
    MarkDirect(0, G6_D0_STENCIL_BUFFER);
    return RETVAL_SUCCESS;
}

// Encodes the clear depth in the bound surface's own format, so the same float gives different
// dwords for different formats. A null surface or missing context leaves the old value in place.
void CGen6PrivateStateProcessor::SetDepthBufferClearValue(float depth, HANDLE_TYPE surface)
{
    const CSurfaceState* s = SurfaceOf(surface);
    if (!HasContext() || s == nullptr)
    {
        return;
    }
    // For format 64 a depth of 0.5 gives 0.5 * 65535 + 0.5 = 32768, and 1.0 gives 65535.5, held to
    // 65535. Double is needed for the wider range, as a float cannot represent 16777215.5.
    const auto scaled = [depth](double range) {
        const double clamped = depth > 1.0f ? 1.0 : depth < 0.0f ? 0.0 : static_cast<double>(depth);
        const double v = clamped * range + 0.5;
        return static_cast<uint32_t>(std::min(v, range));
    };
    uint32_t value = 0;
    // A NaN skips the encoding and is stored as 0 for each format, the float ones included.
    if (!std::isnan(depth))
    {
        switch (s->m_Format)
        {
        case 27:
        case 34:
        case 35:
        // Float formats take the raw bits without clamping, unlike the integer ones below.
        case 36: std::memcpy(&value, &depth, sizeof(value)); break;
        case 37:
        case 38:
        case 39: value = scaled(16777215.0); break;
        case 64: value = scaled(65535.0); break;
        default: break;
        }
    }
    G6HDL::S3DStateContext& image = Image();
    SetField(image.ClearParameters.Dw[0], 15, 15, 1);
    image.ClearParameters.Dw[1] = value;
    MarkDirect(0, G6_D0_CLEAR_PARAMETERS);
}

// Records.

HANDLE_TYPE CGen6PrivateStateProcessor::AttachHiZRecord(CSurfaceState* state, HANDLE_TYPE handle)
{
    if (handle == nullptr || state == nullptr || state->m_pResource == nullptr ||
        (static_cast<uint32_t>(state->m_pResource->m_Binding) & RESOURCE_BINDING_DEPTH_STENCIL) == 0 ||
        !IsHiZAllowed(handle))
    {
        return handle;
    }
    const SGen6HiZRecord* record = HiZRecordOf(handle);
    // Creates buffers only for the first surface of a level. The full-mip-slice state made during
    // creation comes through here too, finds the buffer present and merely joins the users, which
    // is what ends the recursion.
    if (record == nullptr || record->HiZBuffer == nullptr)
    {
        if (Failed(CreateHiZResources(state, true, HasStencil(state->m_Format))))
        {
            // Creation can fail halfway, with the array allocated or the record filled. The
            // release takes back whatever is there.
            ReleaseHiZResources(handle);
            return handle;
        }
    }
    if (Failed(AcquireHiZResources(handle)))
    {
        ReleaseHiZResources(handle);
    }
    return handle;
}

RETVAL CGen6PrivateStateProcessor::CreateHiZResources(const CSurfaceState* s, bool hiz, bool stencil)
{
    if (s == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // Asking for neither buffer is a success with nothing done, so no record array is allocated
    // for it.
    if (!hiz && !stencil)
    {
        return RETVAL_SUCCESS;
    }
    CSurfaceResource* resource = s->m_pResource;
    if (resource == nullptr || m_pContext == nullptr)
    {
        return RETVAL_FAILURE;
    }
    uint32_t width = 0, height = 0, samples = 0, arraySize = 0, mips = 0;
    if (resource->m_Type >= RESOURCE_TYPE_SURFACE_1D && resource->m_Type <= RESOURCE_TYPE_SURFACE_CUBE)
    {
        const CSurface1DResource* one = static_cast<const CSurface1DResource*>(resource);
        width = one->m_Width;
        arraySize = one->m_ArraySize;
        mips = one->m_MipCount;
        height = 1;
        samples = 1;
        if (resource->m_Type != RESOURCE_TYPE_SURFACE_1D)
        {
            height = static_cast<const CSurface2DResource*>(resource)->m_Height;
            samples = static_cast<const CSurface2DResource*>(resource)->m_SampleCount;
        }
    }
    // A resource that is not a surface leaves the level count at 0 and is turned away here, before
    // an array of no records could be allocated.
    if (mips == 0 || s->m_SurfaceType < SURFACE_TYPE_1D || s->m_SurfaceType > SURFACE_TYPE_CUBE)
    {
        return RETVAL_FAILURE;
    }
    // One record per mip level, allocated only if neither this resource nor one up its parent
    // chain has an array yet. Zero filling matters: an unused level must read as null pointers and
    // compare as all zero for the array to be freed later.
    if (RecordHolder(resource) == nullptr)
    {
        void* records = CAllocator::Allocate(mips * sizeof(SGen6HiZRecord));
        if (records == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        std::memset(records, 0, mips * sizeof(SGen6HiZRecord));
        resource->m_pDepthStencilData = records;
    }
    const uint32_t level = static_cast<const CSurface1DState*>(s)->m_FirstMip;
    SGen6HiZRecord* record = HiZRecordOf(const_cast<CSurfaceState*>(s));
    if (record == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // A shift by 32 or more is undefined, hence the guard, and the result never drops below 1. A
    // 1024-wide surface is 128 wide at level 3.
    const uint32_t w = std::max<uint32_t>(level < 32 ? width >> level : 0, 1u);
    const uint32_t h = std::max<uint32_t>(level < 32 ? height >> level : 0, 1u);
    CPrivateResourceManager* manager = m_pContext->GetResourceManager();

    CPrivate2DResource* hizBuffer = nullptr;
    if (hiz)
    {
        // Width is rounded up to a multiple of 16, and rows are halved and kept to a multiple of 4
        // per array slice. A level of 100 by 100 gives 112 wide and 52 rows, or 208 rows for four
        // slices.
        const RETVAL r = CPrivate2DResource::Create(manager, PRIVATE_2D_RESOURCE_HIER_DEPTH, (w + 15) & ~15u,
                                                    (((h + 7) / 2) & ~3u) * arraySize, samples, 1, 0, hizBuffer);
        if (Failed(r))
        {
            return r;
        }
    }
    CPrivate2DResource* stencilBuffer = nullptr;
    if (stencil)
    {
        // About twice the level's width, in multiples of 16: 100 gives 208. The limit below lets a
        // level width of up to 2040 through, which gives 4080, whereas 2041 gives 4096 and no
        // buffer is requested.
        const uint32_t stencilWidth = (2 * w + 14) & ~15u;
        RETVAL r = 0; // too wide for the stencil buffer
        if (stencilWidth < 4096)
        {
            // A single-slice surface needs only the level's own height, while an array is sized
            // from the height of level 0. With 100 rows the request is for 103 / 2 = 51, cut to
            // the even number 50.
            const uint32_t rows = arraySize < 2 ? h : height;
            r = CPrivate2DResource::Create(manager, PRIVATE_2D_RESOURCE_SEPARATE_STENCIL, stencilWidth,
                                           ((rows + 3) / 2) & ~1u, samples, arraySize, 0, stencilBuffer);
        }
        if (Failed(r))
        {
            // The hierarchical buffer is not in the record yet, so a release of the record would
            // not find it; it has to be deleted here.
            if (hizBuffer != nullptr)
            {
                CPrivate2DResource::Delete(hizBuffer);
            }
            return r;
        }
    }
    auto* users = new kSTD::CLinkedList<HANDLE_TYPE, CAllocator>();
    if (users == nullptr)
    {
        if (hizBuffer != nullptr)
        {
            CPrivate2DResource::Delete(hizBuffer);
        }
        if (stencilBuffer != nullptr)
        {
            CPrivate2DResource::Delete(stencilBuffer);
        }
        return RETVAL_OUT_OF_MEMORY;
    }
    // The record must be complete before the slice state is created below, because that state's
    // attach looks for the buffer and the user list in it.
    record->HiZBuffer = hizBuffer;
    record->HiZActive = hizBuffer != nullptr ? 1 : 0;
    record->StencilBuffer = stencilBuffer;
    record->StencilActive = stencilBuffer != nullptr ? 1 : 0;
    record->Width = w;
    record->Height = h;
    record->FullMipSlice = nullptr;
    // The rectangle is laid out as left limit and right limit, then top and bottom, so a 128 by 64
    // level gives 0, 128, 0, 64.
    record->FastClearRectangle[0] = 0.0f;
    record->FastClearRectangle[1] = static_cast<float>(w);
    record->FastClearRectangle[2] = 0.0f;
    record->FastClearRectangle[3] = static_cast<float>(h);
    // Lies outside 0..1 until a real clear value replaces it. SetDepthBufferClearValue would hold
    // it to 1.0 for integer formats but pass it through unchanged for float ones.
    record->ClearDepth = 999.0f;
    record->Users = users;

    HANDLE_TYPE slice = nullptr;
    const RETVAL r = CreateFullMipSliceSurfaceState(resource, level, s->m_Format, slice);
    // The filled record stays behind on this path; AttachHiZRecord reacts to the failure by
    // releasing it.
    if (Failed(r))
    {
        return r;
    }
    // The slice's own attach joins the users; when it could not, it released the record, and a slice
    // kept on a released record would never be deleted.
    record = HiZRecordOf(const_cast<CSurfaceState*>(s));
    if (record == nullptr || record->Users == nullptr)
    {
        DeleteSurfaceState(slice);
        return RETVAL_OUT_OF_MEMORY;
    }
    record->FullMipSlice = slice;
    return RETVAL_SUCCESS;
}

// A surface without a record, or with one that has no user list, needs no hold and counts as
// success.
RETVAL CGen6PrivateStateProcessor::AcquireHiZResources(HANDLE_TYPE surface)
{
    SGen6HiZRecord* record = HiZRecordOf(surface);
    if (record == nullptr || record->Users == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    // Each surface is listed at most once, so attaching it twice still takes a single release, and
    // the user count keeps matching the number of surfaces.
    for (auto it = record->Users->Begin(); it != record->Users->End(); ++it)
    {
        if (*it == surface)
        {
            return RETVAL_SUCCESS;
        }
    }
    return record->Users->AddTail(surface) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

// Drops one user and frees in stages: the level's buffers with its last user, then the whole array
// with its last used level. The record is looked up through the surface, which must therefore
// still be alive.
void CGen6PrivateStateProcessor::ReleaseHiZResources(HANDLE_TYPE surface)
{
    SGen6HiZRecord* record = HiZRecordOf(surface);
    if (record == nullptr)
    {
        return;
    }
    if (record->Users != nullptr)
    {
        record->Users->Remove(surface);
        // The slice state is itself a user, so a count of 1 means no other surface needs the
        // level. With one ordinary surface and the slice the count goes from 2 to 1 and the slice
        // is deleted next.
        if (record->Users->GetCount() == 1 && record->FullMipSlice != nullptr)
        {
            // The last user is the full-mip-slice state: deleting it comes back here and frees the record
            // (and perhaps the array), so nothing of either may be touched afterwards.
            const HANDLE_TYPE slice = record->FullMipSlice;
            // Cleared before the delete so that the nested call cannot enter this branch again; it
            // finds no users left and goes on to free the buffers.
            record->FullMipSlice = nullptr;
            record->Users->Remove(slice);
            DeleteSurfaceState(slice);
            return;
        }
    }
    if (record->Users == nullptr || record->Users->GetCount() == 0)
    {
        delete record->Users;
        if (record->HiZBuffer != nullptr)
        {
            CPrivate2DResource::Delete(record->HiZBuffer);
        }
        if (record->StencilBuffer != nullptr)
        {
            CPrivate2DResource::Delete(record->StencilBuffer);
        }
        // Zeroing marks the level as unused for the array check below and lets a later
        // CreateHiZResources fill the same record again.
        std::memset(static_cast<void*>(record), 0, sizeof(*record));
    }
    CResource* holder = RecordHolder(SurfaceOf(surface)->m_pResource);
    const uint32_t mips = MipCountOf(holder);
    SGen6HiZRecord* records = holder != nullptr ? static_cast<SGen6HiZRecord*>(holder->m_pDepthStencilData) : nullptr;
    // The array goes only when no level is in use any more. Clearing the holder's pointer then
    // makes RecordHolder report none, so the next creation allocates a fresh array.
    if (records != nullptr && std::all_of(records, records + mips, [](const SGen6HiZRecord& r) { return IsZero(r); }))
    {
        CAllocator::Free(records);
        holder->m_pDepthStencilData = nullptr;
    }
}

void CGen6PrivateStateProcessor::DeleteSurfaceState(HANDLE_TYPE state)
{
    // The release comes first, since it reads the surface's resource and first mip level, which
    // are not to be used once the state is deleted. ReleaseHiZResources also calls this method for
    // the slice state, so the two recurse one step.
    ReleaseHiZResources(state);
    CGen6PublicStateProcessor::DeleteSurfaceState(state);
}

void CGen6PrivateStateProcessor::DeleteSurfaceStateWithMask(HANDLE_TYPE state, unsigned mask)
{
    // Follows the same order as the unmasked form; whatever the mask selects, the surface stops
    // being a user of its record.
    ReleaseHiZResources(state);
    CGen6PublicStateProcessor::DeleteSurfaceStateWithMask(state, mask);
}

} // namespace GHAL3D

// CGen5_75ClearProcessor's hierarchical-depth side: the fast depth clear, the depth and HiZ resolves drawn in
// the second own state context, and the level records they keep up to date.
#include "GHAL3D/clear/Gen5_75ClearProcessor.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StateProcessor.h"

#include <cmath>

namespace GHAL3D
{

namespace
{

// Guards the cast of a view to CSurface1DState, whose mip and slice fields are read only after
// this test has passed.
bool IsDepthSurfaceType(uint32_t type)
{
    return type >= SURFACE_TYPE_1D && type <= SURFACE_TYPE_CUBE;
}

// The record of one level, with or without HiZ; null without records or past the last level.
SDepthStencilResourceData* EntryOf(const CResource* resource, uint32_t mip)
{
    SDepthStencilResourceData* records = DepthStencilDataOf(resource);
    // The type is tested before the cast that reads the mip count. The pointer returned leads into
    // the resource's own table, so a write through it changes the level's lasting record even
    // though the resource is const.
    if (records == nullptr || resource->m_Type < 1 || resource->m_Type > 4 ||
        mip >= static_cast<const CSurface1DResource*>(resource)->m_MipCount)
    {
        return nullptr;
    }
    return &records[mip];
}

// Has no type check of its own; callers come here after EntryOf has returned a record, which
// proves a type from 1 to 4.
uint32_t ArraySizeOf(const CResource* resource)
{
    return static_cast<const CSurface1DResource*>(resource)->m_ArraySize;
}

bool Misaligned(float edge, unsigned alignment)
{
    // The alignment is cast to signed so that a negative edge keeps a signed remainder. With an
    // alignment of 4, an edge of 7.9 becomes 7 and is misaligned, while 8.9 becomes 8 and is not.
    return static_cast<int32_t>(edge) % static_cast<int32_t>(alignment) != 0;
}

// The smallest multiple of the power-of-two alignment not below the edge's ceiling.
float AlignUp(float edge, unsigned alignment)
{
    const int64_t v = static_cast<int64_t>(std::ceil(edge));
    const int64_t a = alignment;
    // Integer division cuts toward zero, so negative values need a branch of their own. With an
    // alignment of 4, 5.2 has the ceiling 6 and gives 8, and -5 gives -4.
    return static_cast<float>(v >= 0 ? (v + a - 1) / a * a : -((-v) / a * a));
}

// The truncated edge rounded down to a multiple of the power-of-two alignment.
float AlignDown(float edge, unsigned alignment)
{
    const int64_t v = static_cast<int64_t>(edge);
    const int64_t a = alignment;
    // Mirror image of AlignUp: with an alignment of 4, 10.7 is cut to 10 and gives 8, while -5
    // gives -8.
    return static_cast<float>(v >= 0 ? v / a * a : -((-v + a - 1) / a * a));
}

const SColor kWhite = {1.0f, 1.0f, 1.0f, 1.0f};

} // namespace

// A pure query that leaves the record untouched. ClearDepthBuffer calls it after a full clear has
// marked the level valid, so a level whose HiZ was invalid until then can still pass.
bool CGen5_75ClearProcessor::CanEnableFastClear(const SRectangle<float>& rect, bool clearDepth, bool clearStencil,
                                                unsigned char stencilValue, unsigned char,
                                                const CSurface1DState* depthView,
                                                const SDepthStencilResourceData* record)
{
    // A level without a depth view could never have its owed clear written out.
    if (!clearDepth || record == nullptr || record->HiZValid == 0 || record->DepthView == nullptr ||
        IsWorkaroundSet(m_pClient, 19, 7))
    {
        return false;
    }
    // When stencil is cleared in the same draw, the separate stencil must already be marked as the
    // newer copy; ClearDepthBuffer sets that mark beforehand for a full clear.
    if (clearStencil && (record->StencilNewer == 0 || (IsWorkaroundSet(m_pClient, 20, 2) && stencilValue == 0)))
    {
        return false;
    }
    // A width of 1000 leaves 8 when divided by 16 and is refused here, while 1024 passes.
    if (IsWorkaroundSet(m_pClient, 46, 6) && depthView != nullptr && depthView->m_Format == 64 &&
        depthView->m_Width % 16 != 0)
    {
        return false;
    }
    const CSurfaceResource* resource = depthView != nullptr ? depthView->m_pResource : nullptr;
    unsigned x = 1;
    unsigned y = 1;
    GetFastClearAlignment(resource, x, y);
    if ((x > 1 || y > 1) && (Misaligned(rect.Left, x) || Misaligned(rect.Right, x) || Misaligned(rect.Top, y) ||
                             Misaligned(rect.Bottom, y)))
    {
        return false;
    }
    if (depthView == nullptr || !IsWorkaroundSet(m_pClient, 20, 7))
    {
        return true;
    }
    const uint32_t mip = depthView->m_FirstMip;
    if (mip >= 3)
    {
        return false;
    }
    // Mip 0 of slice 0 alone has a sum of 0 in the test below, so the loop is skipped for it.
    if ((mip | depthView->m_FirstSlice | depthView->m_LastSlice) != 0)
    {
        uint32_t h = 1;
        if (resource != nullptr && resource->m_Type >= 2 && resource->m_Type <= 4)
        {
            h = static_cast<const CSurface2DResource*>(resource)->m_Height;
        }
        // Both heights are rounded up to even numbers, the second to at least 2. For h = 98, h0 is
        // 98, h1 is 50 and q is 170: slice 0 of mip 0 passes, but slice 1 leaves 170 % 4 = 2 and
        // the whole view is refused. For h = 100, q is 172 and every slice of mip 0 passes.
        const uint32_t h0 = (h + 1) & ~1u;
        const uint32_t h1 = h / 2 == 0 ? 2 : ((h / 2 + 1) & ~1u);
        const uint32_t q = h0 + h1 + 22;
        const uint32_t m = mip != 0 ? h0 : 0;
        for (uint32_t s = depthView->m_FirstSlice; s <= depthView->m_LastSlice; ++s)
        {
            // The product may wrap at 32 bits without harm, because wrapping keeps the remainder
            // by 4.
            if ((s * q + m) % 4 != 0)
            {
                return false;
            }
            // Without this break, a last slice of 0xFFFFFFFF would make s wrap to 0 and the loop
            // would never end.
            if (s == 0xFFFFFFFFu)
            {
                break;
            }
        }
    }
    return true;
}

// Draws the clear rectangle in the clear's own state context, as a fast clear when the level
// allows it, and then brings the level's record up to date. A null view counts as success with
// nothing to do.
RETVAL CGen5_75ClearProcessor::ClearDepthBuffer(HANDLE_TYPE view, const SRectangle<float>& rect, float depth,
                                                unsigned char stencilValue, unsigned char stencilMask,
                                                bool clearDepth, bool clearStencil)
{
    CPublicStateProcessor* sp = StateProcessor();
    if (view == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    if (sp == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // Checked before any state or record is changed, so a failure here needs no undoing.
    const RETVAL ready = ClearPixelShaderReady(true, false);
    if (Failed(ready))
    {
        return ready;
    }
    const HANDLE_TYPE saved = sp->GetCurrentSWStateHandle();
    const CSurfaceState* state = static_cast<const CSurfaceState*>(view);
    // A stencil clear asked for on a format outside 34 to 39 is dropped silently, and the depth
    // part goes on alone.
    const bool stencil = clearStencil && state->m_Format >= 34 && state->m_Format <= 39;
    const bool depthType = IsDepthSurfaceType(state->m_SurfaceType);
    const CSurface1DState* depthView = depthType ? static_cast<const CSurface1DState*>(state) : nullptr;
    CSurfaceResource* resource = state->m_pResource;
    SDepthStencilResourceData* record = nullptr;
    if (depthView != nullptr && resource != nullptr)
    {
        record = EntryOf(resource, depthView->m_FirstMip);
        // EntryOf also returns levels that have no HiZ. Dropping the record makes the rest of the
        // method treat them as a plain clear, with neither clamping nor bookkeeping.
        if (record != nullptr && record->HiZBuffer == nullptr)
        {
            record = nullptr;
        }
    }
    SRectangle<float> clamped = rect;
    bool fullCover = false;
    bool fast = false;
    if (record != nullptr)
    {
        const float width = static_cast<float>(record->Width);
        const float height = static_cast<float>(record->Height);
        // The record describes the whole level, so a full cover needs every slice as well as every
        // pixel. A view of one slice out of six is partial even if the rectangle spans the level.
        fullCover = rect.Left <= 0.0f && rect.Top <= 0.0f && rect.Right >= width && rect.Bottom >= height &&
                    depthView->m_FirstSlice == 0 && depthView->m_LastSlice + 1 == ArraySizeOf(resource);
        if (fullCover)
        {
            if (clearDepth)
            {
                // A clear of the whole level replaces all its old depth, so HiZ becomes valid
                // without a resolve. This has to come before CanEnableFastClear, which refuses a
                // level whose HiZ is not valid.
                record->HiZValid = 1;
                record->HiZResolvePending = 0;
                if (m_pClient != nullptr)
                {
                    m_pClient->notifyHiZSwitch(true, false);
                }
            }
            // Reads HiZValid after the depth branch may have set it, so one call that clears both
            // depth and stencil marks both.
            if (stencil && record->HiZValid != 0 && record->SeparateStencilBuffer != nullptr)
            {
                record->StencilNewer = 1;
            }
        }
        // On a level 1024 wide, a rectangle from -10 to 5000 becomes 0 to 1024. The clamped
        // rectangle is the one stored in the record, so a later resolve draws inside the level.
        clamped.Left = clamped.Left < 0.0f ? 0.0f : clamped.Left;
        clamped.Top = clamped.Top < 0.0f ? 0.0f : clamped.Top;
        clamped.Right = clamped.Right > width ? width : clamped.Right;
        clamped.Bottom = clamped.Bottom > height ? height : clamped.Bottom;
        fast = CanEnableFastClear(clamped, clearDepth, stencil, stencilValue, stencilMask, depthView, record);
        // A record has room for one clear value and one rectangle. If a clear to 1.0 over 512
        // columns is still owed and a fast clear to 0.5 over 64 columns follows, storing the
        // second would lose the first, so the first is written out now. A full cover replaces it
        // anyway and needs no resolve.
        if (fast && !fullCover && record->DepthResolvePending != 0)
        {
            const RETVAL resolved = DepthBufferResolve(resource, depthView->m_FirstMip, 1);
            if (Failed(resolved))
            {
                sp->SetSWStateContext(saved);
                return resolved;
            }
        }
    }
    SetClearState(false, false, clearDepth, stencil, stencilValue, false, false, view, false, stencilMask, true,
                  true, true, true);
    // Has to follow SetClearState, which selects the context and switches the depth-clear mode
    // off.
    SetDeviceSpecificClearState(fast, clamped, fast, depth, stencil, view);
    SClearVertex vertices[kRectangleVertexCount];
    SetupClearVertices(clamped, kWhite, depth, vertices);
    const RETVAL result = ClearDepthBufferGS(view, vertices, kRectangleVertexCount);
    // The record changes only after a successful draw. A partial clear that is not fast wrote real
    // depth inside its rectangle, so it leaves the flags alone and an older owed clear stays owed.
    if (Succeeded(result) && clearDepth && record != nullptr)
    {
        if (fast)
        {
            // A fast clear leaves the depth surface owed: the value and rectangle kept here are
            // what the type 1 resolve later draws with.
            record->ClearDepth = depth;
            record->ClearRectangle = clamped;
            record->DepthResolvePending = 1;
            record->HiZResolvePending = 0;
        }
        else if (fullCover)
        {
            // The draw has written real depth over the whole level, so an older fast clear has
            // nothing left to write out.
            record->DepthResolvePending = 0;
            record->HiZResolvePending = 0;
        }
    }
    sp->SetSWStateContext(saved);
    if (Succeeded(result))
    {
        // Comes after the caller's context is back, and ends the depth-clear mode; after a fast
        // clear it also sends the clear value once more.
        SetDeviceSpecificClearState(false, SRectangle<float>{0.0f, 0.0f, 0.0f, 0.0f}, fast, depth, stencil, view);
    }
    return result;
}

// Only records a debt and draws nothing. Type 2 marks HiZ as stale and type 1 marks depth as owed,
// for the view's first mip; other types, and levels without valid HiZ, are ignored.
void CGen5_75ClearProcessor::DepthBufferResolveRequired(HANDLE_TYPE view, DEPTH_BUFFER_RESOLVE_TYPE type)
{
    const CSurfaceState* state = static_cast<const CSurfaceState*>(view);
    if (state == nullptr || state->m_pResource == nullptr || !IsDepthSurfaceType(state->m_SurfaceType))
    {
        return;
    }
    SDepthStencilResourceData* entry =
        EntryOf(state->m_pResource, static_cast<const CSurface1DState*>(state)->m_FirstMip);
    if (entry == nullptr || entry->HiZValid == 0)
    {
        return;
    }
    if (type == 2)
    {
        entry->HiZResolvePending = 1;
    }
    else if (type == 1)
    {
        entry->DepthResolvePending = 1;
    }
}

RETVAL CGen5_75ClearProcessor::DepthBufferResolve(HANDLE_TYPE view, DEPTH_BUFFER_RESOLVE_TYPE type)
{
    const CSurfaceState* state = static_cast<const CSurfaceState*>(view);
    if (state == nullptr || state->m_pResource == nullptr || !IsDepthSurfaceType(state->m_SurfaceType))
    {
        return RETVAL_SUCCESS;
    }
    return DepthBufferResolve(state->m_pResource, static_cast<const CSurface1DState*>(state)->m_FirstMip, type);
}

RETVAL CGen5_75ClearProcessor::DepthBufferResolve(const CResource* resource, DEPTH_BUFFER_RESOLVE_TYPE type)
{
    if (resource == nullptr || resource->m_Type < 1 || resource->m_Type > 4)
    {
        return RETVAL_SUCCESS;
    }
    RETVAL result = RETVAL_SUCCESS;
    const uint32_t mips = static_cast<const CSurface1DResource*>(resource)->m_MipCount;
    for (uint32_t mip = 0; mip < mips; ++mip)
    {
        result = DepthBufferResolve(resource, mip, type);
        // Stops at the first failing level. For types 1 and 2 the earlier levels have already
        // dropped their flags, so a repeated call draws just for the levels still owed.
        if (Failed(result))
        {
            break;
        }
    }
    return result;
}

RETVAL CGen5_75ClearProcessor::DepthBufferResolve(const CResource* resource, unsigned int mip,
                                                  DEPTH_BUFFER_RESOLVE_TYPE type)
{
    SDepthStencilResourceData* entry = EntryOf(resource, mip);
    if (entry == nullptr || type == 0)
    {
        return RETVAL_SUCCESS;
    }
    // Type 3 writes out the owed depth first and then copies the stencil; type 4 copies the
    // stencil alone. The depth step goes through this same method with type 1, so it returns at
    // once when nothing is owed.
    if (type == 3 || type == 4)
    {
        RETVAL result = RETVAL_SUCCESS;
        if (type == 3)
        {
            result = DepthBufferResolve(resource, mip, static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(1));
        }
        if (Succeeded(result))
        {
            result = StencilCopy(const_cast<CSurfaceResource*>(static_cast<const CSurfaceResource*>(resource)), mip);
        }
        // Type 4 leaves StencilNewer set, so the separate buffer still counts as the newer copy
        // after it.
        if (Succeeded(result) && type == 3)
        {
            entry->StencilNewer = 0;
        }
        return result;
    }
    if (type > 4)
    {
        return RETVAL_FAILURE; // no such resolve
    }
    // Callers may ask for a resolve without looking at the flags, since a level that owes nothing
    // ends here as a success.
    if (entry->HiZBuffer == nullptr || (type == 2 && entry->HiZResolvePending == 0) ||
        (type == 1 && entry->DepthResolvePending == 0))
    {
        return RETVAL_SUCCESS;
    }
    if (entry->DepthView == nullptr)
    {
        return RETVAL_FAILURE; // nothing to draw into: the debt stays
    }
    CPublicStateProcessor* sp = StateProcessor();
    if (sp == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // The fields run Left, Right, Top, Bottom, so the width comes second and the height last.
    SRectangle<float> rect = {0.0f, static_cast<float>(entry->Width), 0.0f, static_cast<float>(entry->Height)};
    if (type == 1)
    {
        // Just the fast-cleared rectangle is owed. Drawing the clear value over the whole level
        // would destroy the real depth outside it.
        rect = entry->ClearRectangle;
        unsigned x = 1;
        unsigned y = 1;
        GetFastClearAlignment(static_cast<const CSurfaceResource*>(resource), x, y);
        if (x > 1 || y > 1)
        {
            // Rounds inward so that the draw never reaches past the cleared area: with an
            // alignment of 4, a span of 3 to 101 becomes 4 to 100. Edges already on a multiple
            // stay put.
            rect.Left = AlignUp(rect.Left, x);
            rect.Top = AlignUp(rect.Top, y);
            rect.Right = AlignDown(rect.Right, x);
            rect.Bottom = AlignDown(rect.Bottom, y);
        }
    }
    SClearVertex vertices[kRectangleVertexCount];
    SetupClearVertices(rect, kWhite, entry->ClearDepth, vertices);
    const HANDLE_TYPE saved = sp->GetCurrentSWStateHandle();
    // The order matters: the caller's handle is read first, then the second context is selected,
    // and the resolve switches are set after that.
    SetResolveState(type);
    SetDeviceSpecificDepthBufferResolveState(type, rect);
    const RETVAL result = ClearDepthBufferGS(entry->DepthView, vertices, kRectangleVertexCount);
    // Switched off whether or not the draw succeeded, and before the context is left, so the next
    // user does not start in resolve mode.
    SetDeviceSpecificDepthBufferResolveState(static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(0), rect);
    // Either type settles both debts. After a failure both flags keep their values, so a later
    // call tries again.
    if (Succeeded(result))
    {
        entry->DepthResolvePending = 0;
        entry->HiZResolvePending = 0;
    }
    sp->SetSWStateContext(saved);
    return result;
}

void CGen5_75ClearProcessor::SetResolveState(DEPTH_BUFFER_RESOLVE_TYPE type)
{
    CPublicStateProcessor* sp = StateProcessor();
    if (sp == nullptr)
    {
        return;
    }
    // Everything below is set in this second context, which is still current on return; the
    // calling resolve restores the saved one.
    sp->SetSWStateContext(m_StateContexts[1]);
    sp->SetPrimitiveTopology(static_cast<PRIMITIVE_TOPOLOGY_TYPE>(20));
    sp->SetColorWriteEnable(false);
    sp->SetColorBufferState(nullptr, 0);
    // Depth is what the draw is there to write: colour and stencil writes are off, and no pixel
    // shader is bound.
    sp->SetDepthWriteEnable(true);
    sp->SetGlobalDepthOffsetEnable(false);
    sp->SetStencilWriteEnable(false);
    sp->SetStencilTestEnable(false);
    sp->SetDoubleSidedStencilEnable(false);
    sp->SetEarlyDepthTestEnable(true);
    sp->SetDepthRange(0, SRange<float>{0.0f, 1.0f});
    sp->DisableLogicOp();
    sp->SetAlphaTestEnable(false);
    sp->SetIndependentAlphaBlendEnable(false);
    sp->SetColorBlendEnable(0, false);
    sp->SetColorBlendPreClampEnable(0, true);
    sp->SetColorBlendPostClampEnable(0, true);
    sp->SetColorBlendClampRange(static_cast<RENDERSTATE_COLOR_CLAMP_RANGE>(2));
    sp->SetColorDitherEnable(false);
    sp->SetCullMode(static_cast<RENDERSTATE_CULL_MODE>(3));
    sp->SetFrontWindingMode(static_cast<RENDERSTATE_FRONT_WINDING>(0));
    sp->SetProvokingVertexMode(static_cast<RENDERSTATE_PROVOKING_VERTEX>(0));
    sp->SetLastPixelEnable(false);
    sp->SetLineAntialiasingEnable(false);
    sp->SetScissorRectangleEnable(false);
    sp->SetDrawingRectangleOrigin(0, 0);
    sp->SetLineStippleEnable(false);
    sp->SetPolygonStippleEnable(false);
    sp->SetVertexPositionSpace(static_cast<VERTEXSTATE_POSITION_SPACE>(1));
    sp->SetVertexBufferAddressOffset(0, 0);
    SetClearVertexElements(sp);
    sp->SetVertexBufferAccessMode(0, static_cast<VERTEXBUFFER_ACCESS_MODE>(0));
    sp->SetVertexBufferInstanceDataStepRate(0, 0);
    sp->SetDefaultColorInterpolationMode(static_cast<SHADER_INTERPOLATION_MODE>(2));
    sp->SetPixelShader(nullptr);
    // The two resolve methods pass 1 or 2. Any other type would leave the depth test as this
    // context last had it.
    if (type == 2)
    {
        sp->SetDepthTestEnable(false);
        sp->SetDepthTestFunction(static_cast<RENDERSTATE_COMPARE_FUNCTION>(0));
    }
    else if (type == 1)
    {
        sp->SetDepthTestEnable(true);
        sp->SetDepthTestFunction(static_cast<RENDERSTATE_COMPARE_FUNCTION>(1));
    }
}

// Rebuilds HiZ for one slice through a temporary view, where DepthBufferResolve draws with the
// view stored in the record. The clean-up at the end also runs when creating the view or drawing
// fails.
RETVAL CGen5_75ClearProcessor::HizResolveSubresource(CSurfaceResource* resource, unsigned int mip,
                                                     unsigned int slice)
{
    SDepthStencilResourceData* entry = EntryOf(resource, mip);
    if (entry == nullptr || entry->HiZBuffer == nullptr || entry->HiZResolvePending == 0)
    {
        return RETVAL_SUCCESS;
    }
    const CSurfaceState* depthView = static_cast<const CSurfaceState*>(entry->DepthView);
    CPublicStateProcessor* sp = StateProcessor();
    if (depthView == nullptr || sp == nullptr)
    {
        return RETVAL_FAILURE; // no view to take the format from: the debt stays
    }
    const SRectangle<float> rect = {0.0f, static_cast<float>(entry->Width), 0.0f, static_cast<float>(entry->Height)};
    SClearVertex vertices[kRectangleVertexCount];
    SetupClearVertices(rect, kWhite, entry->ClearDepth, vertices);
    const HANDLE_TYPE saved = sp->GetCurrentSWStateHandle();
    const DEPTH_BUFFER_RESOLVE_TYPE hiz = static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(2);
    SetResolveState(hiz);
    SetDeviceSpecificDepthBufferResolveState(hiz, rect);
    HANDLE_TYPE view = nullptr;
    // The slice is passed as both first and last, giving a view of that slice alone; the record's
    // own view merely lends its format.
    RETVAL result = CreateDepthSurfaceState(resource, mip, slice, slice, view, true, depthView->m_Format);
    if (Succeeded(result) && view == nullptr)
    {
        result = RETVAL_FAILURE;
    }
    if (Succeeded(result))
    {
        result = ClearDepthBufferGS(view, vertices, kRectangleVertexCount);
    }
    SetDeviceSpecificDepthBufferResolveState(static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(0), rect);
    if (Succeeded(result))
    {
        // An owed depth clear belongs to the whole level, so drawing one slice settles it only
        // when the level has a single slice.
        if (ArraySizeOf(resource) == 1)
        {
            entry->DepthResolvePending = 0;
        }
        entry->HiZResolvePending = 0;
    }
    if (view != nullptr)
    {
        sp->DeleteSurfaceState(view);
    }
    sp->SetSWStateContext(saved);
    return result;
}

RETVAL CGen5_75ClearProcessor::MultisampleDepthResolve(CSurface2DResource* destination, _RECTL*,
                                                       SURFACE_FORMAT destinationFormat, CSurface2DResource* source,
                                                       _RECTL*, SURFACE_FORMAT sourceFormat)
{
    RETVAL result = RETVAL_SUCCESS;
    if (HiZLevelOf(source, 0) != nullptr)
    {
        // The clear owed by the source is written out first; otherwise the base resolve would work
        // from depth that does not hold the cleared value yet.
        result = DepthBufferResolve(source, 0, static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(1));
        if (Failed(result))
        {
            return result;
        }
    }
    // Both rectangles are replaced by null, so the rectangles given by the caller have no effect
    // here.
    result = CGen4ClearProcessor::MultisampleDepthResolve(destination, nullptr, destinationFormat, source, nullptr,
                                                          sourceFormat);
    SDepthStencilResourceData* level = HiZLevelOf(destination, 0);
    if (Failed(result) || level == nullptr)
    {
        return result;
    }
    // The base resolve changed the destination's depth without its HiZ. The flag has to be set
    // before the call below, which returns at once for a level that owes nothing; if that draw
    // fails, the flag stays for a later try.
    level->HiZResolvePending = 1;
    return DepthBufferResolve(destination, 0, static_cast<DEPTH_BUFFER_RESOLVE_TYPE>(2));
}

} // namespace GHAL3D

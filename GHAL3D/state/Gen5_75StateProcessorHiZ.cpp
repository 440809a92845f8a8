// CGen5_75StateProcessor: the hierarchical-depth (HiZ) and separate-stencil buffers of depth surfaces. A
// depth resource keeps one 64-byte record per mip level; the first depth surface state of a level that
// may use HiZ makes the level's buffers and a full-mip-slice surface state, every surface state of the
// level is a user of the record, and the last one to go frees it all. Per draw the binding decides
// whether HiZ may be used and programs the depth, stencil, HiZ and clear-parameters commands.
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/Gen4LeafStateProcessors.h"
#include "kstd/LinkedList.h"

#include <cmath>
#include <cstring>

namespace GHAL3D
{

namespace
{

using CUserList = kSTD::CLinkedList<HANDLE_TYPE, CAllocator>;

// CreateSurfaceState gives HiZ buffers only to resources that carry this bit.
constexpr uint32_t kDepthSurfaceFlag = 1u << 13; // of the resource's usage (binding) word
// The same bit 7 of WindowerUnit.Dw[5] that SetDepthBufferClearEnable switches.
// SetHiZBufferResource and SetDepthBufferState read it back to learn whether a depth clear is
// programmed.
constexpr uint32_t kWmDepthClear = 1u << 7;
// The two values of the second load-register command differ in bit 2 alone; PutRegisterLoad2 picks
// between them.
constexpr uint32_t kRegisterLoad2Clear = 0x40000;
constexpr uint32_t kRegisterLoad2Normal = 0x40004;

CSurfaceState* SurfaceOf(HANDLE_TYPE handle)
{
    return static_cast<CSurfaceState*>(handle);
}

// Gate for MipOf, whose downcast is unchecked: a surface type outside 1 to 4 must not reach it.
bool HasLevels(const CSurfaceState* s)
{
    return s != nullptr && s->m_SurfaceType >= 1 && s->m_SurfaceType <= 4;
}

uint32_t MipOf(const CSurfaceState* s)
{
    return static_cast<const CSurface1DState*>(s)->m_FirstMip;
}

// Null both for a state without a resource and for a resource that is not derived from
// CSurface1DResource, so callers need a single null test.
CSurface1DResource* LevelsOf(const CSurfaceState* s)
{
    return s != nullptr ? dynamic_cast<CSurface1DResource*>(static_cast<CResource*>(s->m_pResource)) : nullptr;
}

// A resource that is not derived from the 2D class has one row.
uint32_t HeightOf(const CSurface1DResource* r)
{
    const CSurface2DResource* r2 = dynamic_cast<const CSurface2DResource*>(r);
    return r2 != nullptr ? r2->m_Height : 1;
}

CUserList* UsersOf(const SGen5_75HiZRecord& r)
{
    return static_cast<CUserList*>(r.Users);
}

// Compares raw bytes, padding included. That works because records are cleared with memset, both
// when the array is made and when a level is released.
bool IsZero(const SGen5_75HiZRecord& r)
{
    static const SGen5_75HiZRecord kZero = {};
    return std::memcmp(&r, &kZero, sizeof(r)) == 0;
}

} // namespace

// Records.

SGen5_75HiZRecord* CGen5_75StateProcessor::RecordOf(HANDLE_TYPE surface) const
{
    // Null at any missing link: no surface, a type without mip levels, no record array yet, or a
    // first mip at or past the resource's count. The other methods lean on this and treat null as
    // "this level has no HiZ". The pointer goes into the resource's array, so it dies when
    // ReleaseHiZResources frees that array.
    const CSurfaceState* s = SurfaceOf(surface);
    const CSurface1DResource* r = HasLevels(s) ? LevelsOf(s) : nullptr;
    SGen5_75HiZRecord* records = r != nullptr ? static_cast<SGen5_75HiZRecord*>(r->GetDepthStencilData()) : nullptr;
    const uint32_t mip = records != nullptr ? MipOf(s) : 0;
    return records != nullptr && mip < r->m_MipCount ? &records[mip] : nullptr;
}

SGen5_75HiZRecord* CGen5_75StateProcessor::BoundRecord() const
{
    return m_pGen4Context != nullptr ? RecordOf(m_pGen4Context->Api.DepthBufferState) : nullptr;
}

CResource* CGen5_75StateProcessor::GetHiZBufferResource(HANDLE_TYPE surface) const
{
    const SGen5_75HiZRecord* r = RecordOf(surface);
    return r != nullptr ? r->HiZBuffer : nullptr;
}

CResource* CGen5_75StateProcessor::GetSeparateStencilBufferResource(HANDLE_TYPE surface) const
{
    const SGen5_75HiZRecord* r = RecordOf(surface);
    return r != nullptr ? r->SeparateStencilBuffer : nullptr;
}

// Judges the surface and the platform alone, not the current draw; IsHiZEnabled decides per draw.
// Format 64 and surface type 4 are each refused only where their workaround applies.
bool CGen5_75StateProcessor::IsHiZAllowed(HANDLE_TYPE surface) const
{
    const CSurfaceState* s = SurfaceOf(surface);
    if (s == nullptr || m_HiZDisabled != 0)
    {
        return false;
    }
    if (Workaround(19, 6) && s->m_Format == 64)
    {
        return false;
    }
    return !(Workaround(20, 0) && s->m_SurfaceType == 4);
}

bool CGen5_75StateProcessor::IsSeparateStencilAllowed(HANDLE_TYPE surface) const
{
    const CSurfaceState* s = SurfaceOf(surface);
    const CSurfaceResource* r = s != nullptr ? s->m_pResource : nullptr;
    if (r == nullptr)
    {
        return false;
    }
    const uint32_t f = s->m_Format;
    // These four formats are also the ones that SetSeparateStencilBufferResource maps to a depth
    // format field. Any of the low six binding bits rules the separate buffer out.
    return (f == 35 || f == 36 || f == 38 || f == 39) && !Workaround(19, 5) && (static_cast<uint32_t>(r->m_Binding) & 0x3Fu) == 0;
}

bool CGen5_75StateProcessor::IsSeparateStencilEnabled() const
{
    const SGen5_75HiZRecord* r = BoundRecord();
    return r != nullptr && r->SeparateStencilBuffer != nullptr && r->StencilNewer != 0;
}

// HiZ is optional here: when its buffers or its user entry cannot be made, whatever was built is
// released and the handle still goes back to the caller, to work without HiZ. The method is
// re-entered through CreateHiZResources for the full-mip-slice state; that inner call finds
// HiZBuffer already set, skips creation and just joins the users.
HANDLE_TYPE CGen5_75StateProcessor::CreateSurfaceState(CSurfaceState* state)
{
    const HANDLE_TYPE handle = CGen5StateProcessor::CreateSurfaceState(state);
    const CSurfaceState* s = SurfaceOf(handle);
    if (s == nullptr || s->m_pResource == nullptr || (static_cast<uint32_t>(s->m_pResource->m_Binding) & kDepthSurfaceFlag) == 0 ||
        !IsHiZAllowed(handle))
    {
        return handle;
    }
    const SGen5_75HiZRecord* r = RecordOf(handle);
    if (r == nullptr || r->HiZBuffer == nullptr)
    {
        if (Failed(CreateHiZResources(s, IsSeparateStencilAllowed(handle))))
        {
            // Also covers a failure that came after the record array was allocated but before any
            // buffer existed: the record is then all zero, and the array is freed if the other
            // levels are empty too.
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

// Builds in an order that keeps failure simple: the buffers and the user list are made first and
// undone here on error, then the record is filled, and last the full-mip-slice state is made. A
// failure in that last step leaves a filled record with no users, which the caller's
// ReleaseHiZResources frees.
RETVAL CGen5_75StateProcessor::CreateHiZResources(const CSurfaceState* surface, bool withStencil)
{
    CSurface1DResource* resource = LevelsOf(surface);
    if (resource == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t width = resource->m_Width;
    const uint32_t height = HeightOf(resource);
    const uint32_t arraySize = resource->m_ArraySize != 0 ? resource->m_ArraySize : 1;
    const uint32_t mips = resource->m_MipCount != 0 ? resource->m_MipCount : 1;
    SGen5_75HiZRecord* records = static_cast<SGen5_75HiZRecord*>(resource->GetDepthStencilData());
    // The array is made once per resource, by the first level that needs it, and is zeroed because
    // null pointers in a record mean "nothing here" to the other methods. It is stored on the
    // resource at once so that a later failure can find and free it.
    if (records == nullptr)
    {
        records = static_cast<SGen5_75HiZRecord*>(CAllocator::Allocate(mips * sizeof(SGen5_75HiZRecord)));
        if (records == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        std::memset(static_cast<void*>(records), 0, mips * sizeof(SGen5_75HiZRecord));
        resource->m_pDepthStencilData = records;
    }
    if (!HasLevels(surface) || MipOf(surface) >= mips)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t level = MipOf(surface);
    // Level sizes halve with each mip and stop at 1: a 100 by 50 resource has 12 by 6 at level 3
    // and 1 by 1 at level 7.
    const uint32_t w = (width >> level) != 0 ? width >> level : 1;
    const uint32_t h = (height >> level) != 0 ? height >> level : 1;
    CPrivateResourceManager* manager = m_pContext != nullptr ? m_pContext->GetResourceManager() : nullptr;

    CPrivate2DResource* hiz = nullptr;
    // The width is rounded up to 16, and the rows are half the height after rounding it up to 8,
    // with array slices stacked in one tall surface. A 100 by 50 level gives 112 by 28, or 112 by
    // 84 with three slices.
    RETVAL result = CPrivate2DResource::Create(manager, PRIVATE_2D_RESOURCE_HIER_DEPTH, (w + 15) & ~15u,
                                               (((h + 7) / 2) & ~3u) * arraySize, 1, 1, RESOURCE_BINDING(0), hiz);
    CPrivate2DResource* stencil = nullptr;
    if (Succeeded(result) && withStencil)
    {
        // An array resource sizes its stencil rows from the height of level 0, not from that of
        // this level.
        const uint32_t rows = arraySize < 2 ? h : height;
        // The width is twice the level width after rounding that up to 8, and the rows are half
        // the height after rounding it up to 4: 100 by 50 gives 208 by 26. Unlike the HiZ buffer,
        // slices are passed as an array size.
        result = CPrivate2DResource::Create(manager, PRIVATE_2D_RESOURCE_SEPARATE_STENCIL, (2 * w + 14) & ~15u,
                                            ((rows + 3) / 2) & ~1u, 1, arraySize, RESOURCE_BINDING(0), stencil);
        if (Failed(result))
        {
            // No record points at the HiZ buffer yet, so it has to be deleted here or it would
            // leak.
            CPrivate2DResource::Delete(hiz);
        }
    }
    if (Failed(result))
    {
        return result;
    }
    CUserList* users = new CUserList();
    if (users == nullptr)
    {
        CPrivate2DResource::Delete(hiz);
        if (stencil != nullptr)
        {
            CPrivate2DResource::Delete(stencil);
        }
        return RETVAL_OUT_OF_MEMORY;
    }
    // The record must be complete before the full-mip-slice state is made. The nested
    // CreateSurfaceState looks at HiZBuffer to see that nothing has to be created and at Users to
    // join; with either still null it would start over or stay unlisted.
    SGen5_75HiZRecord& r = records[level];
    std::memset(static_cast<void*>(&r), 0, sizeof(r));
    r.HiZBuffer = hiz;
    r.HiZValid = 1;
    r.SeparateStencilBuffer = stencil;
    r.StencilNewer = stencil != nullptr ? 1 : 0;
    r.Width = w;
    r.Height = h;
    r.ClearDepth = kNoClearDepth;
    r.Users = users;
    // The full-mip-slice surface state comes back through CreateSurfaceState as the first user.
    HANDLE_TYPE full = nullptr;
    result = CreateFullMipSliceSurfaceState(resource, level, surface->m_Format, full);
    if (Failed(result))
    {
        return result;
    }
    // When the state could not join the users it released the record (perhaps the array too), and a
    // view kept on a released record would never be deleted.
    SGen5_75HiZRecord* kept = RecordOf(const_cast<CSurfaceState*>(surface));
    if (kept == nullptr || UsersOf(*kept) == nullptr)
    {
        DeleteSurfaceState(full);
        return RETVAL_OUT_OF_MEMORY;
    }
    // Remembered so that ReleaseHiZResources can tell when this internal state is the sole user
    // left.
    kept->DepthView = full;
    return RETVAL_SUCCESS;
}

// A level without a user list has nothing to share, which counts as success. A surface is listed
// at most once, so the single Remove on release is enough to drop it.
RETVAL CGen5_75StateProcessor::AcquireHiZResources(HANDLE_TYPE surface)
{
    SGen5_75HiZRecord* r = RecordOf(surface);
    CUserList* users = r != nullptr ? UsersOf(*r) : nullptr;
    if (users == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    for (auto it = users->Begin(); it != users->End(); ++it)
    {
        if (*it == surface)
        {
            return RETVAL_SUCCESS;
        }
    }
    return users->AddTail(surface) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

// Reads type, mip and resource from the surface state, so it has to run while the state is still
// alive. It may be called for any state: without a record it does nothing, and while other users
// remain it merely drops this one.
void CGen5_75StateProcessor::ReleaseHiZResources(HANDLE_TYPE surface)
{
    SGen5_75HiZRecord* r = RecordOf(surface);
    if (r == nullptr)
    {
        return;
    }
    CUserList* users = UsersOf(*r);
    if (users != nullptr)
    {
        users->Remove(surface);
        // With users {full, A}, deleting A leaves the full-mip-slice state alone, and nobody
        // outside will delete it. DepthView is cleared and the list emptied before its delete, so
        // the nested call sees a count of 0 and goes on to free the buffers instead of entering
        // this branch again.
        if (users->GetCount() == 1 && r->DepthView != nullptr && *users->Begin() == r->DepthView)
        {
            // The last user is the full-mip-slice state: its delete comes back here and frees the record
            // (and perhaps the array), so nothing of them may be touched after it.
            HANDLE_TYPE full = r->DepthView;
            r->DepthView = nullptr;
            users->Remove(full);
            DeleteSurfaceState(full);
            return;
        }
        if (users->GetCount() != 0)
        {
            return;
        }
    }
    delete users;
    if (r->HiZBuffer != nullptr)
    {
        CPrivate2DResource::Delete(r->HiZBuffer);
    }
    if (r->SeparateStencilBuffer != nullptr)
    {
        CPrivate2DResource::Delete(r->SeparateStencilBuffer);
    }
    // Zeroing removes the freed pointers and makes the level count as empty in the scan below.
    std::memset(static_cast<void*>(r), 0, sizeof(*r));
    // The array goes once every level's record is empty.
    const CSurfaceState* s = SurfaceOf(surface);
    CSurface1DResource* resource = LevelsOf(s);
    CResource* holder = resource;
    // A copy without record data of its own defers to its parent, so the array is freed on the
    // resource that really holds the pointer.
    while (holder != nullptr && holder->m_pDepthStencilData == nullptr && holder->IsCopy())
    {
        holder = holder->GetParent();
    }
    if (holder == nullptr || holder->m_pDepthStencilData == nullptr)
    {
        return;
    }
    SGen5_75HiZRecord* records = static_cast<SGen5_75HiZRecord*>(holder->m_pDepthStencilData);
    const uint32_t mips = resource->m_MipCount != 0 ? resource->m_MipCount : 1;
    // One level still in use keeps the array: with three levels, releasing level 1 while level 0
    // has buffers returns at i = 0.
    for (uint32_t i = 0; i < mips; ++i)
    {
        if (!IsZero(records[i]))
        {
            return;
        }
    }
    CAllocator::Free(records);
    holder->m_pDepthStencilData = nullptr;
}

// The release comes first in each of the three delete methods, because it still reads the state
// that the base class then deletes.
void CGen5_75StateProcessor::DeleteSurfaceState(HANDLE_TYPE state)
{
    ReleaseHiZResources(state);
    CGen5StateProcessor::DeleteSurfaceState(state);
}

void CGen5_75StateProcessor::DeleteSurfaceState(SLOT_TYPE slotType, SHADER_TYPE stage, unsigned slot,
                                                HANDLE_TYPE state)
{
    ReleaseHiZResources(state);
    CGen5StateProcessor::DeleteSurfaceState(slotType, stage, slot, state);
}

void CGen5_75StateProcessor::DeleteSurfaceStateWithMask(HANDLE_TYPE state, unsigned mask)
{
    ReleaseHiZResources(state);
    CGen5StateProcessor::DeleteSurfaceStateWithMask(state, mask);
}

// Per-draw decisions.

bool CGen5_75StateProcessor::GetDepthBufferWriteEnable() const
{
    const SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr || c->Sw.DepthWriteEnable == 0)
    {
        return false;
    }
    // Depth test function 1 counts as not writing even with writes enabled, except during a depth
    // buffer resolve, which has to write whatever the test is.
    return c->Sw.DepthTestFunction != 1 || c->DepthBufferResolveEnable != 0;
}

bool CGen5_75StateProcessor::GetStencilBufferWriteEnable() const
{
    const SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr || c->Sw.StencilWriteEnable == 0)
    {
        return false;
    }
    // Looks at the operation fields of the programmed colour calculator word: enabled stencil
    // writes matter only if some operation is nonzero. The second group of three fields counts
    // only with bit 15 set, so a value of 1 in bits 9 to 11 alone gives false.
    const uint32_t cc = c->Hw.ColorCalculatorUnit.Dw[0];
    if (GetField(cc, 25, 27) != 0 || GetField(cc, 22, 24) != 0 || GetField(cc, 19, 21) != 0)
    {
        return true;
    }
    return (cc & (1u << 15)) != 0 && (GetField(cc, 9, 11) != 0 || GetField(cc, 6, 8) != 0 || GetField(cc, 3, 5) != 0);
}

bool CGen5_75StateProcessor::GetPixelShaderKillsPixel() const
{
    const SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return false;
    }
    const CPixelShader* ps = static_cast<const CPixelShader*>(c->Api.PixelShader);
    // Workaround (20, 1) leaves the shader and its samplers out of the answer; the alpha test
    // below counts either way.
    if (ps != nullptr && !Workaround(20, 1))
    {
        if (ps->KillsPixel())
        {
            return true;
        }
        const CShaderDecl* samplers = ps->GetSamplerDeclarations();
        for (unsigned i = 0; samplers != nullptr && samplers->HasDeclarations() && i < 16; ++i)
        {
            const auto* sampler = static_cast<const CSamplerState*>(c->Api.SamplerStates[SHADER_TYPE_PIXEL][i]);
            // A sampler kills pixels through chroma keying in modes 0 and 1. It must also be
            // declared by the shader, so a sampler left bound in an unused slot has no effect.
            if (samplers->IsDeclared(i) && sampler != nullptr && sampler->m_ChromaKeyEnable != 0 &&
                sampler->m_ChromaKeyMode < 2)
            {
                return true;
            }
        }
    }
    return c->Sw.AlphaTestEnable != 0;
}

// Follows the early depth test and then the level's HiZValid. A bound surface without a record
// leaves the answer at the early depth test alone, so true does not prove that a HiZ buffer
// exists; SetHiZBufferResource checks for that itself.
bool CGen5_75StateProcessor::IsHiZEnabled() const
{
    const SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return false;
    }
    bool h = c->Sw.EarlyDepthTestEnable != 0;
    if (h)
    {
        if (const SGen5_75HiZRecord* r = BoundRecord())
        {
            h = r->HiZValid != 0;
        }
    }
    if (!(Workaround(40, 5) && h))
    {
        return h;
    }
    const CPixelShader* ps = static_cast<const CPixelShader*>(c->Api.PixelShader);
    const bool counted = !Workaround(20, 1);
    // Packs seven draw conditions into a table index. A draw with early depth test, depth test and
    // depth write, and nothing else, gives 0x40 + 0x08 + 0x04 = 0x4C. An entry whose low two bits
    // are 1 turns HiZ off for the draw.
    uint32_t index = 0;
    index |= (GetPixelShaderKillsPixel() && counted) ? 0x01u : 0u;
    index |= (ps != nullptr && ps->ComputesDepth() && counted) ? 0x02u : 0u;
    index |= GetDepthBufferWriteEnable() ? 0x04u : 0u;
    index |= c->Sw.DepthTestEnable != 0 ? 0x08u : 0u;
    index |= GetStencilBufferWriteEnable() ? 0x10u : 0u;
    index |= c->Sw.StencilTestEnable != 0 ? 0x20u : 0u;
    index |= c->Sw.EarlyDepthTestEnable != 0 ? 0x40u : 0u;
    return (GetIzTable().Entries[index] & 0x3u) != 1;
}

void CGen5_75StateProcessor::GetHiZSeparateStencilEnableState(bool& hiz, bool& stencil)
{
    hiz = IsHiZEnabled();
    const SGen5_75HiZRecord* r = BoundRecord();
    stencil = r != nullptr && r->SeparateStencilBuffer != nullptr && r->StencilNewer != 0;
}

// A draw that neither tests nor writes depth or stencil needs no resolve. Otherwise the order of
// the tests is the priority: with HiZ off, StencilNewer gives 3 even if a depth resolve is pending
// as well, and with HiZ on only type 2 can result.
DEPTH_BUFFER_RESOLVE_TYPE CGen5_75StateProcessor::GetDepthBufferResolveType()
{
    const SGen4StateProcessorContext* c = m_pGen4Context;
    const SGen5_75HiZRecord* r = BoundRecord();
    if (c == nullptr || r == nullptr ||
        (!GetDepthBufferWriteEnable() && c->Sw.DepthTestEnable == 0 && !GetStencilBufferWriteEnable() &&
         c->Sw.StencilTestEnable == 0))
    {
        return DEPTH_BUFFER_RESOLVE_TYPE(0);
    }
    const bool h = IsHiZEnabled();
    if (r->StencilNewer != 0 && !h)
    {
        return DEPTH_BUFFER_RESOLVE_TYPE(3);
    }
    if (r->DepthResolvePending != 0 && !h)
    {
        return DEPTH_BUFFER_RESOLVE_TYPE(1);
    }
    if (h && r->HiZResolvePending != 0)
    {
        return DEPTH_BUFFER_RESOLVE_TYPE(2);
    }
    return DEPTH_BUFFER_RESOLVE_TYPE(0);
}

// Commands.

void CGen5_75StateProcessor::FlushWhenDepthBitChanged(uint32_t bit)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    // Compares the command being built with the shadow copy, so callers have to put the new bit
    // into DepthBuffer.Dw[1] first. An unchanged bit costs no flush.
    if (((c->Hw.DepthBuffer.Dw[1] ^ Shadow().DepthBuffer.Dw[1]) & (1u << bit)) != 0)
    {
        c->Hw.Flush.Dw[0] &= ~(1u << 2);
        MarkDirect(c, S_PIPELINE_FLUSH);
    }
}

// A null surface is the way to switch HiZ off: it has no record, so the enable bit, pitch and
// address are all cleared.
RETVAL CGen5_75StateProcessor::SetHiZBufferResource(HANDLE_TYPE surface)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    SGen5_75HiZRecord* r = RecordOf(surface);
    CPrivate2DResource* hiz = r != nullptr ? r->HiZBuffer : nullptr;
    bool off = hiz == nullptr;
    // Under this workaround HiZ is also dropped while statistics are on and the draw uses neither
    // depth nor stencil but can kill pixels.
    if (!off && Workaround(48, 3) && c->Sw.StatisticsEnable != 0 && !GetDepthBufferWriteEnable() &&
        c->Sw.DepthTestEnable == 0 && !GetStencilBufferWriteEnable() && c->Sw.StencilTestEnable == 0 &&
        GetPixelShaderKillsPixel())
    {
        off = true;
    }
    G4HDL::S3DStateContext& hw = c->Hw;
    PutBit(hw.DepthBuffer.Dw[1], 22, !off);
    MarkDirect(c, S_DEPTH_BUFFER);
    if (off)
    {
        PutField(hw.HierDepthBuffer.Dw[1], 0, 16, 0);
        hw.HierDepthBuffer.Dw[2] = 0;
    }
    else
    {
        // The pitch is stored minus one, so 128 becomes 127; the test keeps a pitch of 0 from
        // wrapping around.
        PutField(hw.HierDepthBuffer.Dw[1], 0, 16, hiz->m_Pitch != 0 ? hiz->m_Pitch - 1 : 0);
        hw.HierDepthBuffer.Dw[2] = static_cast<uint32_t>(hiz->m_GpuAddress);
    }
    MarkDirect(c, S_HIER_DEPTH_BUFFER);
    // The owed clear's depth, unless a depth clear is programmed: its own value stands.
    if (!off && r->DepthResolvePending != 0 && (hw.WindowerUnit.Dw[5] & kWmDepthClear) == 0)
    {
        SetDepthBufferClearValue(r->ClearDepth, surface);
    }
    FlushWhenDepthBitChanged(22);
    return RETVAL_SUCCESS;
}

// Null switches the separate buffer off, as in SetHiZBufferResource. A stencil buffer implies a
// record and so a valid surface state, which is why the format is read without another check.
RETVAL CGen5_75StateProcessor::SetSeparateStencilBufferResource(HANDLE_TYPE surface)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const SGen5_75HiZRecord* r = RecordOf(surface);
    CPrivate2DResource* stencil = r != nullptr ? r->SeparateStencilBuffer : nullptr;
    G4HDL::S3DStateContext& hw = c->Hw;
    if (stencil != nullptr)
    {
        const uint32_t f = SurfaceOf(surface)->m_Format;
        PutBit(hw.DepthBuffer.Dw[1], 21, true);
        // Formats 38 and 39 put 3 into the depth format field, 35 and 36 put 1. Another user of
        // the level may have a different format, and then the field stays as it was.
        if (f == 38 || f == 39)
        {
            PutField(hw.DepthBuffer.Dw[1], 18, 20, 3);
        }
        else if (f == 35 || f == 36)
        {
            PutField(hw.DepthBuffer.Dw[1], 18, 20, 1);
        }
        PutField(hw.StencilBuffer.Dw[1], 0, 16, stencil->m_Pitch != 0 ? stencil->m_Pitch - 1 : 0);
        hw.StencilBuffer.Dw[2] = static_cast<uint32_t>(stencil->m_GpuAddress);
    }
    else
    {
        PutBit(hw.DepthBuffer.Dw[1], 21, false);
        PutField(hw.StencilBuffer.Dw[1], 0, 16, 0);
        hw.StencilBuffer.Dw[2] = 0;
    }
    MarkDirect(c, S_DEPTH_BUFFER);
    MarkDirect(c, S_SEPARATE_STENCIL);
    FlushWhenDepthBitChanged(21);
    return RETVAL_SUCCESS;
}

// Marks the command only when the value changes, so repeated calls are cheap. The context is not
// checked here; each caller has done that.
void CGen5_75StateProcessor::PutRegisterLoad2(bool clear)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    uint32_t& value = c->Hw.LoadRegisterImmediate[1].Dw[2];
    const uint32_t next = clear ? kRegisterLoad2Clear : kRegisterLoad2Normal;
    if (value != next)
    {
        value = next;
        MarkDirect(c, S_REGISTER_LOAD_2);
    }
}

// The base class goes first and the HiZ and stencil parts are laid over the same depth buffer
// command. Separate stencil is programmed only after HiZ succeeded, so a draw without HiZ ends
// with both switched off.
RETVAL CGen5_75StateProcessor::SetDepthBufferState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    // Taken before the base class runs and widened below: a pending depth resolve keeps the clear
    // value in the register even after the clear bit itself has gone.
    bool clear = (c->Hw.WindowerUnit.Dw[5] & kWmDepthClear) != 0;
    RETVAL result = CGen5StateProcessor::SetDepthBufferState();
    const HANDLE_TYPE surface = c->Api.DepthBufferState;
    SGen5_75HiZRecord* r = RecordOf(surface);
    bool hizOn = false;
    bool stencilOn = false;
    if (Succeeded(result) && surface != nullptr)
    {
        if (IsHiZEnabled())
        {
            result = SetHiZBufferResource(surface);
            hizOn = Succeeded(result);
            if (hizOn && r != nullptr && r->SeparateStencilBuffer != nullptr && r->StencilNewer != 0)
            {
                result = SetSeparateStencilBufferResource(surface);
                stencilOn = Succeeded(result);
            }
        }
        if (Succeeded(result) && r != nullptr && r->DepthResolvePending != 0)
        {
            clear = true;
        }
        PutRegisterLoad2(clear);
    }
    // A draw without HiZ makes the level's HiZ data stale. The client is told once, on the change
    // from valid to invalid, and IsHiZEnabled then answers false for this level while HiZValid
    // stays 0.
    if (Succeeded(result) && !hizOn)
    {
        result = SetHiZBufferResource(nullptr);
        if (r != nullptr)
        {
            if (r->HiZValid != 0 && m_pClient != nullptr)
            {
                m_pClient->notifyHiZSwitch(false, true);
            }
            r->HiZValid = 0;
            r->HiZResolvePending = 0;
        }
    }
    if (Succeeded(result) && !stencilOn)
    {
        return SetSeparateStencilBufferResource(nullptr);
    }
    return result;
}

// Switches of the clear processor.

void CGen5_75StateProcessor::PutWindowerResolveBits()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    const uint32_t type = static_cast<uint32_t>(c->DepthBufferResolveType);
    // Bits 8 and 9 are exclusive: type 1 sets the first and type 2 the second. Any other type
    // leaves both as they are while the resolve is enabled.
    if (c->DepthBufferResolveEnable == 0)
    {
        SetWindowerDepthBufferResolveEnable(false);
        SetWindowerHierDepthBufferResolveEnable(false);
    }
    else if (type == 1 || type == 2)
    {
        SetWindowerDepthBufferResolveEnable(type == 1);
        SetWindowerHierDepthBufferResolveEnable(type == 2);
    }
}

void CGen5_75StateProcessor::SetDepthBufferResolveEnable(bool enable)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return;
    }
    c->DepthBufferResolveEnable = enable ? 1 : 0;
    PutWindowerResolveBits();
    // GetDepthBufferWriteEnable depends on the resolve flag, so the depth write state has to be
    // worked out again.
    MarkGen4(c, G4_DEPTH_WRITE_ENABLE);
    MarkIndirect(c, I_CC_UNIT);
}

// Type and enable may be set in either order, since both setters recompute the windower bits from
// the two stored values.
void CGen5_75StateProcessor::SetDepthBufferResolveType(DEPTH_BUFFER_RESOLVE_TYPE type)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return;
    }
    c->DepthBufferResolveType = type;
    PutWindowerResolveBits();
}

void CGen5_75StateProcessor::SetWindowerDepthBufferResolveEnable(bool enable)
{
    if (m_pGen4Context != nullptr)
    {
        PutBit(m_pGen4Context->Hw.WindowerUnit.Dw[5], 8, enable);
        MarkIndirect(m_pGen4Context, I_WM_UNIT);
    }
}

void CGen5_75StateProcessor::SetWindowerHierDepthBufferResolveEnable(bool enable)
{
    if (m_pGen4Context != nullptr)
    {
        PutBit(m_pGen4Context->Hw.WindowerUnit.Dw[5], 9, enable);
        MarkIndirect(m_pGen4Context, I_WM_UNIT);
    }
}

void CGen5_75StateProcessor::SetWindowerFastSuperspanCoverageEnable(bool enable)
{
    if (m_pGen4Context != nullptr)
    {
        PutBit(m_pGen4Context->Hw.WindowerUnit.Dw[5], 6, enable);
        MarkIndirect(m_pGen4Context, I_WM_UNIT);
    }
}

// Turns a depth into the bit pattern of the surface format. NaN is caught first: it would pass
// both comparisons of the clamp, and converting it to an integer is undefined.
uint32_t CGen5_75StateProcessor::DepthClearValue(float depth, uint32_t format)
{
    if (std::isnan(depth))
    {
        return 0;
    }
    const auto scaled = [depth](double scale, uint32_t maximum) {
        // Works in double because a float cannot hold 16777215.5. Depth 0.5 gives 8388608 in the
        // 24-bit formats and 32768 in format 64; 1.0 gives exactly the maximum.
        const double d = depth < 0.0f ? 0.0 : (depth > 1.0f ? 1.0 : static_cast<double>(depth));
        const double v = d * scale + 0.5;
        const uint32_t u = static_cast<uint32_t>(v);
        return u > maximum ? maximum : u;
    };
    switch (format)
    {
    case 27:
    case 34:
    case 35:
    case 36:
    {
        // These formats take the float's own bits without clamping, so 1.0 becomes 0x3F800000.
        uint32_t bits = 0;
        std::memcpy(&bits, &depth, sizeof(bits));
        return bits;
    }
    case 37:
    case 38:
    case 39: return scaled(16777215.0, 0xFFFFFFu);
    case 64: return scaled(65535.0, 65535u);
    default: return 0;
    }
}

// The value is encoded for the format of the given surface, so it has to be set again when a
// surface of another format is bound.
void CGen5_75StateProcessor::SetDepthBufferClearValue(float depth, HANDLE_TYPE surface)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    const CSurfaceState* s = SurfaceOf(surface);
    if (c == nullptr || s == nullptr)
    {
        return;
    }
    c->Hw.ClearParameters.Dw[0] |= 1u << 15;
    c->Hw.ClearParameters.Dw[1] = DepthClearValue(depth, s->m_Format);
    MarkDirect(c, S_CLEAR_PARAMETERS);
}

void CGen5_75StateProcessor::SetDepthBufferClearEnable(bool enable)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return;
    }
    // The workaround turns a request to enable into a disable, which also clears a bit that was
    // set earlier.
    if (Workaround(19, 7))
    {
        enable = false;
    }
    uint32_t& wm = c->Hw.WindowerUnit.Dw[5];
    if (((wm & kWmDepthClear) != 0) != enable)
    {
        PutBit(wm, 7, enable);
        MarkIndirect(c, I_WM_UNIT);
        // The flush is requested only on the step from off to on; repeating an enable asks for
        // nothing new.
        if (enable)
        {
            c->Sw.DepthClearFlushRequest = 1;
        }
    }
    // Runs even when the clear bit did not change, because SetDepthBufferState and
    // SetDepthFastCleared may have changed the register value in between.
    PutRegisterLoad2(enable);
}

// Changes the register value alone and leaves the windower's clear bit untouched. The next
// SetDepthBufferState with a surface bound recomputes the value, so this setting does not outlast
// it.
void CGen5_75StateProcessor::SetDepthFastCleared(bool cleared)
{
    if (m_pGen4Context != nullptr)
    {
        PutRegisterLoad2(cleared);
    }
}

} // namespace GHAL3D

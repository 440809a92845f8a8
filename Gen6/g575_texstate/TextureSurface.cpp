// HAL surfaces of a texture: the sampling state by dimensionality over the texture's kernel object,
// the render view, the sampling and render-view client records, the depth-texture sampling formats,
// and the hierarchical-depth user lists with their release.
#include "Gen6/g575_texstate/TextureSurface.h"

#include <stdio.h>
#include <string.h>

#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/state/DepthStencilResourceData.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/context/Context.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/GfxMem.h"
#include "kstd/LinkedList.h"

using namespace GHAL3D;

namespace
{

using CUserList = kSTD::CLinkedList<HANDLE_TYPE, CAllocator>;

constexpr uint32_t kAllocationClient = 2; // memory named by a kernel object id
constexpr uint8_t kDirtyStorage = 0x0F;
constexpr uint8_t kDirtySurface = 0x80;
// The union of the two masks above. Storage bits make CreateGHALTextureSurface start over with a
// new resource, while the surface bit alone lets it build a new state over the old resource. That
// function clears 0x80 but leaves the storage bits as they are.
constexpr uint8_t kDirtyAny = 0x8F;

// The slot is cleared after the free, so a later glrPatchDataOf finds null instead of a freed
// record. glrSetPatchData compares the old pointer but does not read through it, which makes this
// order possible.
void FreeOwnClientRecord(CResource* resource)
{
    glrFreeClientRecord(glrPatchDataOf(resource));
    glrSetPatchData(resource, nullptr);
}

// The resource whose depth-record field holds the records (the resource itself or a parent).
CResource* DepthRecordHolder(CResource* resource)
{
    // A copy without a record of its own defers to its parent, and so on upwards; the walk stops
    // at the first resource that has one, or at one that is not a copy, which then yields null.
    while (resource && !resource->m_pDepthStencilData && resource->IsCopy())
        resource = resource->GetParent();
    return resource && resource->m_pDepthStencilData ? resource : nullptr;
}

SDepthStencilResourceData* DepthRecordOf(CResource* resource)
{
    CResource* holder = DepthRecordHolder(resource);
    return holder ? static_cast<SDepthStencilResourceData*>(holder->m_pDepthStencilData) : nullptr;
}

CUserList* UsersOf(const SDepthStencilResourceData* record)
{
    return record ? static_cast<CUserList*>(record->Users) : nullptr;
}

// A missing list counts as holding nothing, so callers can pass the result of UsersOf without a
// test.
bool ListHolds(const CUserList* list, HANDLE_TYPE state)
{
    if (!list)
        return false;
    for (auto it = list->Begin(); it != list->End(); ++it)
        if (*it == state)
            return true;
    return false;
}

// The range test relies on the surface types being contiguous in the enumeration. The result is
// also the length of the depth-record array, one record per level, and any other type counts as
// one level.
uint32_t MipCountOf(const CResource* resource)
{
    if (resource->m_Type >= RESOURCE_TYPE_SURFACE_1D && resource->m_Type <= RESOURCE_TYPE_SURFACE_CUBE)
        return static_cast<const CSurface1DResource*>(resource)->m_MipCount;
    return 1;
}

bool IsZero(const SDepthStencilResourceData& record)
{
    static const SDepthStencilResourceData kZero = {};
    // A byte comparison works here because g575ForceReleaseHiZResources empties a record with
    // memset, which leaves every byte at zero.
    return memcmp(&record, &kZero, sizeof record) == 0;
}

// The reference the resource's own depth record holds through its depth view (0 or 1): with it, the
// texture's state still holds the last references that matter.
uint64_t DepthViewReferences(CResource* resource)
{
    const SDepthStencilResourceData* record = DepthRecordOf(resource);
    const auto* view = record ? static_cast<const CSurfaceState*>(record->DepthView) : nullptr;
    return view && view->m_pResource == resource ? 1 : 0;
}

bool InStandardOrOutOfLine(const GLDTextureRec* texture)
{
    return texture->descriptor.kind == kGLRTextureKindStandard || texture->descriptor.kind == kGLRTextureKindOutOfLine;
}

uint32_t SamplesOf(const GLDTextureRec* texture)
{
    return texture->state->multisampled && InStandardOrOutOfLine(texture) ? 4 : 1;
}

// A bordered size loses twice the border when it is above 1.
uint32_t WithoutBorder(uint32_t size, uint32_t border)
{
    // 66 with border 1 gives 64. A size of 1 is a dimension not in use and stays 1, and a size no
    // larger than its two borders is also returned unchanged, so a nonzero size does not become 0.
    return size > 1 && size > 2 * border ? size - 2 * border : size;
}

// The record drops the texture's HiZ users (companion first) when it is on them.
void RemoveHiZUsers(GLDTextureRec* texture)
{
    g575AddRemoveHiZResources(texture, true, true);
    g575AddRemoveHiZResources(texture, false, true);
}

// The list is searched only while a dirty bit is set, so false can also mean that nobody looked.
// glrHiZUsersHold asks the same question without regard to the dirty bits.
bool OnHiZList(const GLDTextureRec* texture)
{
    if (!(texture->levelData->dirty & kDirtyAny) || !texture->renderView || !texture->samplingState)
        return false;
    return ListHolds(UsersOf(DepthRecordOf(texture->renderView->m_pResource)), texture->samplingState);
}

enum class Shape
{
    Array1D,
    Surface2D,
    Volume,
    Cube,
    Line,
};

// The order of the tests decides mixed cases: an array is classified before depth and faces are
// considered, so an array without height is Array1D even if it has several faces, and depth wins
// over a face count above 1.
Shape ShapeOf(const GHALSurfaceStateInfo& info)
{
    if (info.array && !info.hasHeight)
        return Shape::Array1D;
    if (info.array)
        return Shape::Surface2D;
    if (info.hasDepth)
        return Shape::Volume;
    if (info.faceCount > 1)
        return Shape::Cube;
    if (!info.hasHeight)
        return Shape::Line;
    return Shape::Surface2D;
}

// Array1D and Line share one resource type, so a resource made for either can be viewed again as
// the other when a state is rebuilt.
RESOURCE_TYPE ResourceTypeOf(Shape shape)
{
    switch (shape)
    {
    case Shape::Array1D:
    case Shape::Line:
        return RESOURCE_TYPE_SURFACE_1D;
    case Shape::Volume:
        return RESOURCE_TYPE_SURFACE_3D;
    case Shape::Cube:
        return RESOURCE_TYPE_SURFACE_CUBE;
    default:
        return RESOURCE_TYPE_SURFACE_2D;
    }
}

// The sampling state of a non-2D shape over `given` (one reference handed over) or a new resource.
CSurfaceState* CreateShapedState(Shape shape, const GHALSurfaceStateInfo& info, CResource* given, void* record)
{
    const SURFACE_FORMAT format = static_cast<SURFACE_FORMAT>(info.format);
    const SSurfaceFlags flags;
    CSurfaceState* made = nullptr;
    CResource* resource = given;
    switch (shape)
    {
    case Shape::Array1D:
    case Shape::Line:
    {
        CSurface1DResource* r = static_cast<CSurface1DResource*>(given);
        // One-dimensional shapes carry their layer count in the view height; 6 layers are viewed
        // as slices 0 to 5.
        const uint32_t layers = info.viewHeight;
        if (!r && Failed(CSurface1DResource::Create(nullptr, info.memoryId, 0, kAllocationClient, info.resourceWidth,
                                                    info.levelCount, layers, info.binding, r)))
            break;
        // Noted before the state is created, so that a failure there still drops the new
        // resource's reference at the end of the function.
        resource = r;
        CSurface1DState* s = nullptr;
        if (Succeeded(CSurface1DState::Create(format, 0, info.viewWidth, info.firstLevel, info.lastLevel, 0,
                                              layers - 1, flags, r, s)))
            made = s;
        break;
    }
    case Shape::Volume:
    {
        CSurface3DResource* r = static_cast<CSurface3DResource*>(given);
        const uint32_t depth = info.arraySize;
        if (!r && Failed(CSurface3DResource::Create(nullptr, info.memoryId, 0, kAllocationClient, info.resourceWidth,
                                                    info.resourceHeight, info.levelCount, depth, info.binding, r)))
            break;
        resource = r;
        CSurface3DState* s = nullptr;
        if (Succeeded(CSurface3DState::Create(format, 0, info.viewWidth, info.viewHeight, info.firstLevel,
                                              info.lastLevel, 0, depth - 1, flags, r, s)))
            made = s;
        break;
    }
    case Shape::Cube:
    {
        CSurfaceCubeResource* r = static_cast<CSurfaceCubeResource*>(given);
        if (!r && Failed(CSurfaceCubeResource::Create(nullptr, info.memoryId, 0, kAllocationClient,
                                                      info.resourceWidth, info.resourceHeight, info.levelCount, 6,
                                                      info.samples, 0, info.binding, r)))
            break;
        resource = r;
        CSurfaceCubeState* s = nullptr;
        // 0x3F has one bit for each of the six faces, matching the slice range 0 to 5 and the 6
        // slices the resource is created with.
        if (Succeeded(CSurfaceCubeState::Create(format, 0, info.viewWidth, info.viewHeight, 0x3F, info.firstLevel,
                                                info.lastLevel, 0, 5, flags, r, s)))
            made = s;
        break;
    }
    default:
        break;
    }
    // The record belongs to this function from the call on: it goes to the resource if a state was
    // made and is freed otherwise. A reused resource comes with a null record and keeps the one
    // already attached to it.
    if (made && record)
        glrSetPatchData(resource, record);
    else
        glrFreeClientRecord(record);
    // The state holds the resource alone.
    DeleteObject(resource);
    return made;
}

} // namespace

// The record starts zeroed and stores the header pointer without adding a user to the kernel
// object. The caller owns the record until it is attached to a resource, and gets null when memory
// runs out.
GLRSurfacePatchRecord* glrAllocSamplingRecord(sIOClientShared* header)
{
    auto* record = static_cast<GLRSurfacePatchRecord*>(gfxAllocMem(sizeof(GLRSurfacePatchRecord), __FILE__, __LINE__));
    if (record)
    {
        memset(static_cast<void*>(record), 0, sizeof *record);
        record->header = header;
    }
    return record;
}

void glrFreeClientRecord(void* record)
{
    if (record)
        gfxFreeMem(record, __FILE__, __LINE__);
}

void* glrPatchDataOf(const CResource* resource)
{
    return resource ? reinterpret_cast<void*>(static_cast<uintptr_t>(resource->m_ClientData[0])) : nullptr;
}

void glrSetPatchData(CResource* resource, void* data)
{
    if (!resource)
        return;
    // A kernel object the resource was made over (memory the client handed out) stays.
    if (!resource->m_pKernelObject || resource->m_pKernelObject == glrPatchDataOf(resource))
        resource->m_pKernelObject = data;
    // Written after the kernel-object test, which needs the old value of this slot to tell a
    // record set here earlier from memory that came from elsewhere.
    resource->m_ClientData[0] = reinterpret_cast<uintptr_t>(data);
}

void glrMovePatchData(CResource* to, CResource* from)
{
    // Read before the source is cleared, since that would lose the pointer. Clearing the source
    // first also means that two resources do not hold the same record at once, and one release
    // cannot free what the other still uses.
    void* data = glrPatchDataOf(from);
    glrSetPatchData(from, nullptr);
    glrSetPatchData(to, data);
}

// The depth mode picks the table row and the internal format the column: mode 0x1909 with internal
// 0x81A6 gives row 2, column 1, which is 0x7C. An unknown mode or internal format is reported on
// stderr and falls back to the row's ordinary sampling format.
uint32_t glrDepthTextureFormat(const GLDTextureStateRec* state, const KorvaTextureInfo* row)
{
    static const uint32_t kInternal[6] = {0x81A5, 0x81A6, 0x81A7, 0x88F0, 0x8CAC, 0x8CAD};
    // Rows: red, alpha, luminance, intensity; 0 marks the alpha-mode DEPTH32F_STENCIL8 entry.
    static const uint32_t kFormats[4][6] = {
        {0x40, 0x26, 0x1B, 0x26, 0x1B, 0x23},
        {0x88, 0x7D, 0x80, 0x7D, 0x80, 0},
        {0x86, 0x7C, 0x7F, 0x7C, 0x7F, 0x79},
        {0x84, 0x7B, 0x7E, 0x7B, 0x7E, 0x77},
    };
    int mode;
    switch (state->depthMode)
    {
    case 0x1903:
        mode = 0;
        break;
    case 0x1906:
        mode = 1;
        break;
    case 0x1909:
        mode = 2;
        break;
    case 0x8049:
        mode = 3;
        break;
    default:
        fprintf(stderr, "Unsupported depth texture mode: %x\n", state->depthMode);
        return row->sfmt;
    }
    // Tested ahead of the table, because 0x8058 is not among its columns and would otherwise end
    // in the fallback.
    if (mode == 2 && row->internal == 0x8058)
        return 0x8C;
    for (int i = 0; i < 6; ++i)
        if (row->internal == kInternal[i])
        {
            const uint32_t format = kFormats[mode][i];
            // The 0 entry stands for a choice by compare mode: 0x7A when comparison is off, 0x22
            // otherwise.
            return format ? format : state->compareMode == 0 ? 0x7A : 0x22;
        }
    fprintf(stderr, "Unsupported internal format: %x\n", row->internal);
    return row->sfmt;
}

// Leaves the result in info->state, null on failure. The client record is consumed either way,
// attached to the resource or freed, so the caller must not touch it afterwards; a null record
// leaves what a supplied resource already carries. arraySize must be at least 1, since the last
// slice is arraySize - 1 and an unsigned 0 would wrap.
void CreateGHAL2DSurface(GHALSurfaceStateInfo* info, void* clientRecord)
{
    info->state = nullptr;
    CSurface2DResource* resource = info->resource;
    if (!resource && Failed(CSurface2DResource::Create(nullptr, info->memoryId, 0, kAllocationClient, 0,
                                                        info->resourceWidth, info->resourceHeight, info->levelCount,
                                                        info->arraySize, info->samples, 0, info->binding, resource)))
    {
        glrFreeClientRecord(clientRecord);
        return;
    }
    CSurface2DState* state = nullptr;
    if (Succeeded(CSurface2DState::Create(static_cast<SURFACE_FORMAT>(info->format), 0, info->viewWidth,
                                          info->viewHeight, info->firstLevel, info->lastLevel, 0,
                                          info->arraySize - 1, 0, 0, 0, 0, SSurfaceFlags(), resource, state)))
    {
        info->state = state;
        if (clientRecord)
            glrSetPatchData(resource, clientRecord);
    }
    else
        glrFreeClientRecord(clientRecord);
    // A supplied resource came with one reference for this call; the state holds the resource alone.
    CSurface2DResource::Delete(resource);
    // The call's reference has just been given up, so the pointer is cleared to keep the caller
    // from using it.
    info->resource = nullptr;
}

// Rebuilds the sampling state along one of two ways. If only the surface changed and the resource
// type still fits, a new state is made over the old resource, which keeps its record. Otherwise
// the old state goes and a new resource is created over the kernel object's identifier with a
// fresh record. Several exits leave the texture without a sampling state, so users of the field
// must expect null.
void CreateGHALTextureSurface(GLDSharedRec* shared, GLDTextureRec* texture)
{
    GLDTextureLevelDataRec* L = texture->levelData;
    const GLDTextureStateRec* T = texture->state;
    // Found out now, because the lookup needs the old state's handle, which is gone after the
    // release below; the answer decides at the end whether the new state is entered in the lists.
    const bool inHiZ = OnHiZList(texture);
    if (L->dirty & kDirtyStorage)
    {
        L->dirty &= static_cast<uint8_t>(~kDirtySurface);
        // Must come before the release: the lists are searched by the handle in samplingState, and
        // a deleted state left in them would dangle.
        if (inHiZ)
            RemoveHiZUsers(texture);
        g575SafeReleaseGHALSurface(shared, texture, false);
        texture->samplingState = nullptr;
    }

    const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(texture->formatIndex);
    if (!row)
        return;
    const GLDTextureLevelRec& level0 = T->levels[0][0];
    const uint8_t dims = T->dimensions;
    GHALSurfaceStateInfo info = {};
    info.memoryId = texture->header ? texture->header->identifier : 0;
    info.resourceWidth = texture->physicalWidth;
    info.resourceHeight = texture->physicalHeight;
    info.array = (dims & kGLDDimensionArray) ? 1 : 0;
    info.hasHeight = (dims & kGLDDimensionHeight) ? 1 : 0;
    info.hasDepth = (dims & kGLDDimensionDepth) ? 1 : 0;
    info.viewWidth = WithoutBorder(level0.width, level0.border);
    // In a 1D array the height is the layer count, which has no border to take off; in any array
    // the same holds for the depth below.
    info.viewHeight = !info.array || info.hasHeight ? WithoutBorder(level0.height, level0.border) : level0.height;
    info.arraySize = !info.array ? WithoutBorder(level0.depth, level0.border) : level0.depth;
    info.faceCount = texture->descriptor.faceCount;
    info.firstLevel = texture->descriptor.firstLevel;
    info.levelCount = texture->descriptor.levelCount ? texture->descriptor.levelCount : 1;
    // First level 2 with 3 levels ends at level 4. A stored count of 0 was raised to 1 above, so
    // the last level does not fall below the first.
    info.lastLevel = info.firstLevel + info.levelCount - 1;
    info.samples = SamplesOf(texture);
    const bool depthTexture = T->baseFormat == 0x1902 || T->baseFormat == 0x84F9;
    info.format = depthTexture ? glrDepthTextureFormat(T, row) : row->sfmt;
    info.binding = kGLRSamplingBinding;
    // A zero size has nothing to view, and a zero layer count would wrap when the last slice is
    // computed as the count minus 1.
    if (info.viewWidth == 0 || info.viewHeight == 0 || info.arraySize == 0)
        return;
    const Shape shape = ShapeOf(info);

    CResource* given = nullptr;
    void* record = nullptr;
    if ((L->dirty & kDirtySurface) && texture->samplingState && texture->samplingState->m_pResource &&
        texture->samplingState->m_pResource->m_Type == ResourceTypeOf(shape))
    {
        // The kernel object stayed: the new state views the old state's resource and its record.
        given = texture->samplingState->m_pResource;
        // This reference does two jobs. It keeps the resource alive while the old state is
        // deleted, and it raises the count so that g575SafeReleaseGHALSurface no longer sees a
        // last user and leaves the client record attached. The creation call below gives the
        // reference back.
        given->AddRef();
        if (inHiZ)
            RemoveHiZUsers(texture);
        g575SafeReleaseGHALSurface(shared, texture, false);
        texture->samplingState = nullptr;
        L->dirty &= static_cast<uint8_t>(~kDirtySurface);
    }
    else
    {
        // Without an old state (or with one of another shape) a fresh state gets a fresh record.
        if (texture->samplingState)
        {
            if (inHiZ)
                RemoveHiZUsers(texture);
            g575SafeReleaseGHALSurface(shared, texture, false);
            texture->samplingState = nullptr;
        }
        L->dirty &= static_cast<uint8_t>(~kDirtySurface);
        record = glrAllocSamplingRecord(texture->header);
        if (!record)
            return;
    }

    CSurfaceState* made;
    if (shape == Shape::Surface2D)
    {
        info.resource = static_cast<CSurface2DResource*>(given);
        CreateGHAL2DSurface(&info, record);
        made = info.state;
    }
    else
        made = CreateShapedState(shape, info, given, record);

    texture->samplingState = made;
    // The new state takes the old one's place in both lists, the companion's first. A texture that
    // was not listed before is not added here.
    if (made && inHiZ)
    {
        g575AddRemoveHiZResources(texture, true, false);
        g575AddRemoveHiZResources(texture, false, false);
    }
}

// The old view is released and the field cleared before anything can fail, so each early return
// leaves the texture with no render view instead of an outdated one.
void CreateGHALRenderTextureResource(GLDSharedRec* shared, GLDTextureRec* texture)
{
    g575SafeReleaseGHALSurface(shared, texture, true);
    texture->renderView = nullptr;
    const GLDTextureStateRec* T = texture->state;
    const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(texture->formatIndex);
    // A first level outside the table falls back to level 0. The sizes are those of that level on
    // face 0, and a level without width or height gets no view.
    const uint32_t first = T->firstLevel < kGLDTextureLevels ? T->firstLevel : 0;
    const uint32_t w = T->levels[0][first].width, h = T->levels[0][first].height;
    if (!row || w == 0 || h == 0)
        return;
    GHALSurfaceStateInfo info = {};
    info.memoryId = texture->header ? texture->header->identifier : 0;
    if (SamplesOf(texture) == 4)
    {
        // Rounded up to even: the pixels the 4-sample storage holds.
        info.samples = 4;
        // Adding 1 and masking off bit 0 turns 101 into 102 and leaves 100 alone. The view keeps
        // the unrounded size, set below.
        info.resourceWidth = (w + 1) & 0x1FFFE;
        info.resourceHeight = (h + 1) & 0x1FFFE;
    }
    else
    {
        info.samples = 1;
        info.resourceWidth = w;
        info.resourceHeight = h;
    }
    info.viewWidth = w;
    info.viewHeight = h;
    info.arraySize = 1;
    info.faceCount = 1;
    info.levelCount = 1;
    info.hasHeight = 1;
    info.format = row->sfmt;
    info.binding = 0;

    auto* record =
        static_cast<RenderTargetPatchHeaderData*>(gfxAllocMem(sizeof(RenderTargetPatchHeaderData), __FILE__, __LINE__));
    if (!record)
        return;
    memset(static_cast<void*>(record), 0, sizeof *record);
    // Here the field holds the kernel object's address, unlike info.memoryId above, which holds
    // its identifier.
    record->memoryId = reinterpret_cast<uintptr_t>(texture->header);
    record->header = texture->header;
    record->width = w;
    record->height = h;
    record->ownObject = 1;
    // The record is handed over with this call and is freed there if no view can be made.
    CreateGHAL2DSurface(&info, record);
    texture->renderView = info.state;
}

// Deletes one of the texture's two states and, if nobody else uses the resource, first takes down
// what hangs on it: the companion view, the hierarchical-depth buffers and the client record. The
// texture's field is left pointing at the deleted state, so the callers here set it to null
// straight after.
void g575SafeReleaseGHALSurface(GLDSharedRec* shared, GLDTextureRec* texture, bool renderView)
{
    CSurfaceState* state = renderView ? texture->renderView : texture->samplingState;
    if (!state)
        return;
    CResource* resource = state->m_pResource;
    // A depth view of the same resource accounts for one expected reference. With it, a resource
    // count of 2 still means the last user; without it, 2 means somebody else holds the resource
    // and just the state is deleted.
    if (resource && state->GetRefCount() == 1 && resource->GetRefCount() == 1 + DepthViewReferences(resource))
    {
        if (CSurface2DState* companion = resource->m_pSingleSampleView)
        {
            CResource* companionResource = companion->m_pResource;
            if (companionResource)
            {
                auto* record = static_cast<RenderTargetPatchHeaderData*>(glrPatchDataOf(companionResource));
                // The companion's record holds a user of its kernel object, which is given back
                // before the record that names it is freed. The main resource's record, further
                // down, is freed without such a step.
                if (record && record->header)
                    glrLetGoKernelObject(shared, record->header);
                FreeOwnClientRecord(companionResource);
            }
            // A count of 1 after the removal means the list has one entry left, which is taken to
            // be the depth view, so the buffers can go. This runs before m_pSingleSampleView is
            // cleared, while the companion can still be reached from the resource.
            if (renderView && g575AddRemoveHiZResources(texture, true, true) == 1)
                g575ForceReleaseHiZResources(companion);
            CSurface2DState::Delete(companion);
            resource->m_pSingleSampleView = nullptr;
        }
        if (renderView && g575AddRemoveHiZResources(texture, false, true) == 1)
            g575ForceReleaseHiZResources(state);
        if (state->m_SurfaceType != SURFACE_TYPE_BUFFER)
            FreeOwnClientRecord(resource);
    }
    CSurfaceState::Delete(state);
}

// Accepts a null texture, and a second call does nothing because both fields are null by then.
void glrReleaseTextureSurfaces(GLDSharedRec* shared, GLDTextureRec* texture)
{
    if (!texture)
        return;
    g575SafeReleaseGHALSurface(shared, texture, false);
    texture->samplingState = nullptr;
    g575SafeReleaseGHALSurface(shared, texture, true);
    texture->renderView = nullptr;
}

// The records stay attached and are freed with the surfaces as usual; just their pointers to the
// kernel object are cleared, so code that follows a record's header finds null.
void glrDetachSurfaceRecords(GLDTextureRec* texture)
{
    CResource* sampled = texture->samplingState ? texture->samplingState->m_pResource : nullptr;
    if (auto* record = static_cast<GLRSurfacePatchRecord*>(glrPatchDataOf(sampled)))
        record->header = nullptr;
    CResource* rendered = texture->renderView ? texture->renderView->m_pResource : nullptr;
    if (auto* record = static_cast<RenderTargetPatchHeaderData*>(glrPatchDataOf(rendered)))
        record->header = nullptr;
}

bool glrHiZUsersHold(const GLDTextureRec* texture)
{
    if (!texture->renderView || !texture->renderView->m_pResource)
        return false;
    return ListHolds(UsersOf(DepthRecordOf(texture->renderView->m_pResource)), texture->samplingState);
}

// Adds the texture's sampling state to the users list of its render view, or of that view's
// single-sample companion, or removes it, and returns the number of entries afterwards. 0 also
// stands for no view, no record or no list. For a list holding the depth view and this state, a
// removal returns 1, which g575SafeReleaseGHALSurface takes as the signal to free the buffers.
uint32_t g575AddRemoveHiZResources(GLDTextureRec* texture, bool companion, bool remove)
{
    if (!texture->renderView)
        return 0;
    CResource* resource = texture->renderView->m_pResource;
    if (companion)
    {
        CSurface2DState* view = resource ? resource->GetSingleSampleView() : nullptr;
        resource = view ? view->m_pResource : nullptr;
    }
    SDepthStencilResourceData* record = resource ? DepthRecordOf(resource) : nullptr;
    CUserList* users = UsersOf(record);
    if (!users)
        return 0;
    HANDLE_TYPE state = texture->samplingState;
    // Adding checks for an existing entry, because a duplicate would raise the count that the
    // release decisions depend on.
    if (remove)
        users->Remove(state);
    else if (state && !ListHolds(users, state))
        users->Add(state);
    return users->GetCount();
}

// Takes the given state off the list and frees the level-0 depth record once a single user
// remains. With more users, or with no list, the record and its buffers stay.
void g575ForceReleaseHiZResources(CSurfaceState* state)
{
    CResource* holder = state ? DepthRecordHolder(state->m_pResource) : nullptr;
    if (!holder)
        return;
    auto* records = static_cast<SDepthStencilResourceData*>(holder->m_pDepthStencilData);
    SDepthStencilResourceData* record = &records[0];
    CUserList* users = UsersOf(record);
    if (users)
        users->Remove(static_cast<HANDLE_TYPE>(state));
    if (!users || users->GetCount() != 1)
        return;
    // Clear the record (and the resource's field once no level holds one) before deleting the
    // depth view, whose own release then finds nothing left to free.
    const HANDLE_TYPE viewHandle = record->DepthView; // the packed field is read once, by value
    CSurfaceState* view = static_cast<CSurfaceState*>(viewHandle);
    users->Remove(viewHandle);
    // The buffer pointers are copied out first, since the memset below wipes the record that holds
    // them.
    CPrivate2DResource* hiz = record->HiZBuffer;
    CPrivate2DResource* stencil = record->SeparateStencilBuffer;
    memset(static_cast<void*>(record), 0, sizeof *record);
    const uint32_t mips = MipCountOf(holder);
    // The records form one allocation for all levels, so it is freed only when each is empty. With
    // 3 levels and a record still in use at level 2, the array stays and just record 0 is cleared.
    bool allZero = true;
    for (uint32_t i = 0; i < mips; ++i)
        allZero = allZero && IsZero(records[i]);
    if (allZero)
    {
        CAllocator::Free(records);
        holder->m_pDepthStencilData = nullptr;
    }
    delete users;
    if (hiz)
        CPrivate2DResource::Delete(hiz);
    if (stencil)
        CPrivate2DResource::Delete(stencil);
    if (view)
        CSurfaceState::Delete(view);
}

// Deletes a state known by its handle alone, with no texture at hand. The users list is therefore
// only read to judge whether this is the last user, and the deletion goes through the context's
// state processor.
void g575ContextDeleteGHALSurfaceState(GLDContextRec* context, GHAL3D::HANDLE_TYPE handle)
{
    if (!handle)
        return;
    GHAL3D::CPrivateStateProcessor* sp = glrStateProcessor(context);
    auto* state = static_cast<GHAL3D::CSurfaceState*>(handle);
    GHAL3D::CResource* resource = state->m_pResource;
    bool last = false;
    if (resource && state->GetRefCount() == 1)
    {
        // The last user, or the last but for the depth record's own view of the resource.
        const auto* record = GHAL3D::DepthStencilDataOf(resource);
        const auto* users =
            record ? static_cast<const kSTD::CLinkedList<GHAL3D::HANDLE_TYPE, GHAL3D::CAllocator>*>(record->Users)
                   : nullptr;
        // Two references still mean the last user when the list has exactly two entries, taken as
        // this state and the depth view. With three entries another state is listed, and the
        // client records are left alone.
        last = resource->GetRefCount() == 1 ||
               (resource->GetRefCount() == 2 && users && users->GetCount() == 2);
    }
    if (last)
    {
        // For a buffer the record is not freed here, yet the slot is still cleared below.
        if (state->m_SurfaceType != GHAL3D::SURFACE_TYPE_BUFFER)
        {
            if (GHAL3D::CSurface2DState* companion = resource->m_pSingleSampleView)
            {
                if (GHAL3D::CResource* companionResource = companion->m_pResource)
                {
                    auto* record = static_cast<RenderTargetPatchHeaderData*>(glrPatchDataOf(companionResource));
                    // The kernel object's user is given back while the record can still be read;
                    // the next steps free the record and clear the companion's slot.
                    if (record && record->header)
                        glrLetGoKernelObject(context->shared, record->header);
                    glrFreeClientRecord(record);
                    glrSetPatchData(companionResource, nullptr);
                }
                // The registration's deletion drops the view's reference as well.
                resource->m_pSingleSampleView = nullptr;
                if (sp)
                    sp->DeleteSurfaceStateWithMask(companion, 1);
                else
                    GHAL3D::CSurface2DState::Delete(companion);
            }
            glrFreeClientRecord(glrPatchDataOf(resource));
        }
        // Clears the slot before the state is deleted, so that nothing reached through the
        // resource during the deletion finds a freed record.
        glrSetPatchData(resource, nullptr);
    }
    if (sp)
        sp->DeleteSurfaceStateWithMask(handle, 1);
}

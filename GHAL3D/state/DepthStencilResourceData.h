// SDepthStencilResourceData: the per-mip-level record of a depth resource with hierarchical depth: its
// companion buffers and the clears and resolves the level still owes. The state processor makes one array
// per resource and hangs it on the resource; the clear processors and the GL layer read and update it.
#pragma once

#include "GHAL3D/base/Types.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/state/HiZRecord.h"
#include "GHAL3D/state/StateTypes.h"

#include <stdint.h>

namespace GHAL3D
{

class CPrivate2DResource;

constexpr float kNoClearDepth = 999.0f; // the clear depth of a level never fast-cleared

#pragma pack(push, 1)
struct SDepthStencilResourceFields
{
    CPrivate2DResource* HiZBuffer;             // null: the level has no hierarchical depth
    CPrivate2DResource* SeparateStencilBuffer; // or null
    uint8_t HiZValid;
    uint8_t StencilNewer; // the separate stencil holds values the combined surface lacks
    uint32_t Width;
    uint32_t Height;
    uint8_t HiZResolvePending;
    uint8_t DepthResolvePending; // a fast clear not yet written out
    HANDLE_TYPE DepthView;       // covers every slice of the level; the resolves draw into it
    float ClearDepth;
    SRectangle<float> ClearRectangle;
    void* Users; // the surface states that use the record
};
struct SDepthStencilResourceData : SDepthStencilResourceFields,
                                   SHiZRecordPadding<64 - sizeof(SDepthStencilResourceFields)>
{
};
#pragma pack(pop)
static_assert(sizeof(SDepthStencilResourceData) == 64, "64-byte records in both data models");

// The record array of a resource, or of the resource a copy was made from; null without one.
inline SDepthStencilResourceData* DepthStencilDataOf(const CResource* resource)
{
    return resource != nullptr ? static_cast<SDepthStencilResourceData*>(resource->GetDepthStencilData()) : nullptr;
}

// The record of one mip level when that level has hierarchical depth; null for a plain level, a level past
// the resource's last, or a resource without records.
inline SDepthStencilResourceData* HiZLevelOf(const CResource* resource, uint32_t mip)
{
    SDepthStencilResourceData* records = DepthStencilDataOf(resource);
    if (records == nullptr || resource->m_Type < 1 || resource->m_Type > 4 ||
        mip >= static_cast<const CSurface1DResource*>(resource)->m_MipCount)
    {
        return nullptr;
    }
    SDepthStencilResourceData* level = &records[mip];
    return level->HiZBuffer != nullptr ? level : nullptr;
}

} // namespace GHAL3D

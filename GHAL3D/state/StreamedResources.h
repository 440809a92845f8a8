// The streamed-resource slot table and list both stream families keep for the kernel driver: the slot
// of a (shader type, surface kind) pair and the 16-byte record of one surface state (its offset, then the
// allocation handle of its resource).
#pragma once

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StateTypes.h"

#include <cstring>
#include <stdint.h>

namespace GHAL3D
{

constexpr uint32_t kNoStreamedResourceSlot = 0xFFFFFFFFu;
constexpr uint32_t kStreamedResourceRecordSize = sizeof(SStreamedResourceRecord);

// Kinds: 0 shader resources, 1 render targets, 2 constant buffers; the others have no slot.
inline uint32_t StreamedResourceSlotOf(SHADER_TYPE type, uint32_t kind)
{
    switch (type)
    {
    case SHADER_TYPE_VERTEX:
        return kind == 0 ? 0 : kind == 2 ? 1 : kNoStreamedResourceSlot;
    case SHADER_TYPE_GEOMETRY:
        return kind == 0 ? 2 : kind == 2 ? 3 : kNoStreamedResourceSlot;
    case SHADER_TYPE_PIXEL:
        return kind == 0 ? 4 : kind == 2 ? 5 : kind == 1 ? 6 : kNoStreamedResourceSlot;
    default:
        return kNoStreamedResourceSlot;
    }
}

// The allocation handle of a surface's resource, else of the resource it belongs to.
inline uint64_t StreamedResourceAllocationHandle(const CSurfaceState* surface)
{
    const CResource* resource = surface != nullptr ? surface->m_pResource : nullptr;
    const void* handle = resource != nullptr ? resource->GetKernelObject() : nullptr;
    if (handle == nullptr && resource != nullptr && resource->GetParent() != nullptr)
    {
        handle = resource->GetParent()->GetKernelObject();
    }
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}

// Appends the record of 'surface' at 'gpuOffset'; false when the list has no room left.
inline bool AppendStreamedResourceRecord(CStreamedResourceList& list, const CSurfaceState* surface,
                                         uint64_t gpuOffset)
{
    uint8_t* space = list.GetSpace(kStreamedResourceRecordSize);
    if (space == nullptr)
    {
        return false;
    }
    SStreamedResourceRecord record = {};
    record.bindingTableEntry = static_cast<uint32_t>(gpuOffset);
    record.allocationHandle = StreamedResourceAllocationHandle(surface);
    std::memcpy(space, &record, sizeof(record));
    return true;
}

} // namespace GHAL3D

// Constant buffers: g575GetConstantBuffer hands out the next item of the constant ring, a CPU
// address for the program constants and the surface state that names the same memory. Each list is
// made with every item's HAL resource and surface state, once; a list is reused only after the GPU
// has passed its stamp, and the fourth list change within one command buffer submits it.
#include "Gen6/buffers/ConstantBuffer.h"

#include <string.h>

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/buffers/DataBufferManager.h"
#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/submission/Flush.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"

namespace
{

// List changes within one command buffer after which the buffer is submitted.
constexpr uint32_t kListChangesPerBuffer = 3;

void DeleteResource(GHAL3D::CConstantBufferResource*& resource)
{
    if (!resource)
        return;
    gfxFreeMem(kSTD::PointerFrom<GLRConstantBufferOwner>(resource->m_ClientData[0]), __FILE__, __LINE__);
    resource->m_ClientData[0] = 0;
    GHAL3D::CConstantBufferResource::Delete(resource);
    resource = nullptr;
}

// Every item's owner record, resource and surface state, in order; false when one cannot be made
// (what was made stays in the items for glrFreeConstantItems).
bool MakeItems(GLDContextRec* context, MemoryBufferList* list)
{
    GHAL3D::CPrivateStateProcessor* sp = glrStateProcessor(context);
    if (!sp)
        return false;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < list->itemCount; ++i, offset += list->itemSize)
    {
        MemoryBufferItem& item = list->items[i];
        memset(static_cast<void*>(&item), 0, sizeof item);
        item.size = list->itemSize;
        item.offset = offset;
        item.cpuAddress = list->cpuAddress + offset;

        GLRConstantBufferOwner* owner =
            static_cast<GLRConstantBufferOwner*>(gfxAllocMem(sizeof(GLRConstantBufferOwner), __FILE__, __LINE__));
        if (!owner)
            return false;
        owner->offset = offset;
        owner->zero = 0;
        owner->header = list->header;
        GHAL3D::CConstantBufferResource* resource = nullptr;
        if (GHAL3D::Failed(GHAL3D::CConstantBufferResource::Create(nullptr, list->identifier, list->totalSize,
                                                                   kGLRConstantBufferBinding, resource)) ||
            !resource)
        {
            gfxFreeMem(owner, __FILE__, __LINE__);
            return false;
        }
        resource->m_ClientData[0] = reinterpret_cast<uintptr_t>(owner);
        item.resource = resource;

        GHAL3D::CConstantBufferState* view = nullptr;
        if (GHAL3D::Failed(GHAL3D::CConstantBufferState::Create(0, list->itemSize, resource, view)) || !view)
            return false;
        item.surfaceState = sp->CreateSurfaceState(view);
        GHAL3D::CConstantBufferState::Delete(view);
        if (!item.surfaceState)
            return false;
    }
    return true;
}

// A constant list of 64 items of 8192 bytes with their resources and surface states; null (nothing
// left behind) when its kernel object or any item cannot be made.
MemoryBufferList* MakeConstantList(GLDContextRec* context)
{
    MemoryBufferList* list = glrAllocMemoryBufferList();
    if (!list)
        return nullptr;
    if (!InitMemoryBufferList(context, list, kGLRConstantItems, kGLRConstantItemBytes) || !MakeItems(context, list))
    {
        glrFreeConstantItems(context, list);
        FreeMemoryBufferList(context, list);
        return nullptr;
    }
    return list;
}

} // namespace

void glrFreeConstantItems(GLDContextRec* context, MemoryBufferList* list)
{
    if (!list || !list->items)
        return;
    GHAL3D::CPrivateStateProcessor* sp = glrStateProcessor(context);
    for (uint32_t i = 0; i < list->itemCount; ++i)
    {
        MemoryBufferItem& item = list->items[i];
        if (item.surfaceState && sp)
            sp->DeleteSurfaceState(item.surfaceState);
        item.surfaceState = nullptr;
        DeleteResource(item.resource);
    }
}

void g575GetConstantBuffer(DataBufferManager* dataBuffers, GLDContextRec* context, uint32_t, uint32_t bytes,
                           void** cpu, GHAL3D::HANDLE_TYPE* state)
{
    *cpu = nullptr;
    *state = nullptr;
    if (bytes > kGLRConstantItemBytes)
        return;
    MemoryBufferList* list = dataBuffers->constantLists[dataBuffers->constantListIndex];
    if (!list || list->nextItem >= list->itemCount)
    {
        dataBuffers->constantListIndex = (dataBuffers->constantListIndex + 1) % kGLRMemoryBufferLists;
        if (++dataBuffers->constantListsSinceSubmit > kListChangesPerBuffer)
            glrFlushIfNeeded(context);
        MemoryBufferList*& slot = dataBuffers->constantLists[dataBuffers->constantListIndex];
        // A list that could not be made is made again on its next turn.
        if (!slot)
            slot = MakeConstantList(context);
        list = slot;
        if (!list)
            return;
        FinishMemoryBuffer(context, list);
        list->nextItem = 0;
    }
    const MemoryBufferItem& item = list->items[list->nextItem++];
    *cpu = kSTD::PointerFrom<void>(item.cpuAddress);
    *state = item.surfaceState;
}

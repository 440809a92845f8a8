// The data-buffer manager's start and end, its memory-buffer lists (kernel object, items, the stamp
// wait before reuse, release), the scratch ring that buffer and texture uploads stage through, and
// the vertex-data areas of the kernel driver (context selector 13).
#include "Gen6/buffers/DataBufferManager.h"

#include <string.h>

#include "Gen6/buffers/ConstantBuffer.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/Fence.h"
#include "Gen6/submission/Flush.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"

namespace
{

// Makes the scratch list of the current index: 64 items of 16384 bytes, each tagged with its size
// and offset. Null when its kernel object or items cannot be had (nothing is left behind).
MemoryBufferList* MakeScratchList(GLDContextRec* context)
{
    MemoryBufferList* list = glrAllocMemoryBufferList();
    if (!list)
        return nullptr;
    if (!InitMemoryBufferList(context, list, kGLRScratchItems, kGLRScratchItemBytes))
    {
        // A failed InitMemoryBufferList may already have put a kernel object in the list, so the
        // list goes through the full release and not just a free of its record.
        FreeMemoryBufferList(context, list);
        return nullptr;
    }
    for (uint32_t i = 0; i < list->itemCount; ++i)
    {
        MemoryBufferItem& item = list->items[i];
        item.tag = kGLRScratchItemTag;
        item.size = list->itemSize;
        // The product cannot wrap, because InitMemoryBufferList has checked that all items
        // together fit 32 bits. Item 3, for example, starts at 3 * 16384 = 49152.
        item.offset = i * list->itemSize;
        item.cpuAddress = list->cpuAddress + item.offset;
    }
    return list;
}

} // namespace

uint32_t g575InitDataBufferManager(GLDContextRec*, DataBufferManager* manager, GhalInterface*)
{
    // Zeroing leaves both rings without lists and both indices at 0; a list is made only when its
    // slot is first needed.
    memset(static_cast<void*>(manager), 0, sizeof *manager);
    // The pointer leads into the manager itself, so a byte copy of the manager to another place
    // would still point at the old one.
    manager->currentVertexBuffer = &manager->inlineVertexBuffer;
    return 1;
}

void g575FreeDataBufferManager(GLDContextRec* context, DataBufferManager* manager)
{
    for (MemoryBufferList*& list : manager->constantLists)
    {
        // The items go first: their resources and surface states are reachable only through the
        // item array, which FreeMemoryBufferList frees.
        glrFreeConstantItems(context, list);
        FreeMemoryBufferList(context, list);
        list = nullptr;
    }
    for (MemoryBufferList*& list : manager->scratchLists)
    {
        FreeMemoryBufferList(context, list);
        list = nullptr;
    }
}

MemoryBufferList* glrAllocMemoryBufferList()
{
    MemoryBufferList* list = static_cast<MemoryBufferList*>(gfxAllocMem(sizeof(MemoryBufferList), __FILE__, __LINE__));
    if (list)
        memset(static_cast<void*>(list), 0, sizeof *list);
    return list;
}

uint32_t InitMemoryBufferList(GLDContextRec* context, MemoryBufferList* list, uint32_t count, uint32_t itemSize)
{
    // The sum is done in 64 bits so that a large count is refused below instead of wrapping to a
    // small object. The refusal comes before the list is changed.
    const uint64_t total = static_cast<uint64_t>(count) * itemSize + kGLRMemoryBufferListSlack;
    if (count == 0 || itemSize == 0 || total > 0xFFFFFFFFu)
        return 0;
    list->itemCount = count;
    list->itemSize = itemSize;
    list->totalSize = static_cast<uint32_t>(total);
    list->description[0] = itemSize;
    list->description[1] = 1;
    // The item size in units of 128 bytes, rounded up: 8192 gives 64, and 8193 would give 65.
    list->description[2] = (itemSize + 127) / 128;
    list->description[3] = 3;

    sIOClientShared* header = nullptr;
    unsigned long long identifier = 0, address = 0, mappedSize = 0;
    unsigned int port = 0;
    if (!g575CreateTempTexture(context, list->totalSize, &header, &identifier, &port, &address, &mappedSize))
        return 0;
    // The user is taken as soon as the object exists, so that FreeMemoryBufferList has one to drop
    // even when the item array below cannot be had.
    glrAddKernelUser(header);
    list->identifier = static_cast<uint32_t>(identifier);
    list->header = header;
    list->cpuAddress = address;
    list->port = port;
    list->address = address;
    list->mappedSize = mappedSize;

    list->items = static_cast<MemoryBufferItem*>(gfxAllocMem(sizeof(MemoryBufferItem) * count, __FILE__, __LINE__));
    if (!list->items)
        return 0;
    memset(static_cast<void*>(list->items), 0, sizeof(MemoryBufferItem) * count);
    return 1;
}

void FinishMemoryBuffer(GLDContextRec* context, MemoryBufferList* list)
{
    // Without a kernel object there is no stamp to wait for.
    if (!list->header)
        return;
    // The stamp is read once, so the test and the wait are about the same value.
    const uint32_t stamp = list->header->stampKind6;
    if (glrCheckTimeStamp(context, stamp))
        return;
    const uint64_t in[1] = {stamp};
    IOConnectCallMethod(context->connection, kGLRContextSelectorWaitStamp, in, 1, nullptr, 0, nullptr, nullptr,
                        nullptr, nullptr);
}

MemoryBufferItem* GetNextMemoryBufferItem(GLDContextRec* context, MemoryBufferList* list, uint32_t size)
{
    // The size is tested before the index moves, so a refused request uses up no item.
    if (size > list->itemSize)
        return nullptr;
    FinishMemoryBuffer(context, list);
    return &list->items[list->nextItem++];
}

uint32_t FreeMemoryBufferList(GLDContextRec* context, MemoryBufferList* list)
{
    // Null is accepted because a ring slot whose turn never came holds no list.
    if (!list)
        return 1;
    if (list->identifier != 0 && list->header)
    {
        if (glrReleaseTempObject(context->shared, list->header, list->address, list->mappedSize, list->port))
        {
            list->header = nullptr;
            list->cpuAddress = 0;
            list->address = 0;
            list->port = 0;
        }
    }
    gfxFreeMem(list->items, __FILE__, __LINE__);
    gfxFreeMem(list, __FILE__, __LINE__);
    return 1;
}

bool glrReleaseTempObject(GLDSharedRec* shared, sIOClientShared* header, uint64_t address, uint64_t size,
                          uint32_t port)
{
    // The order matters: the memory may be unmapped only once the kernel object no longer counts
    // this user. After a refusal the mapping stays as it is.
    if (!glrLetGoKernelObject(shared, header))
        return false;
    glrFreeTempTextureMemory(address, size, port);
    return true;
}

uint32_t GetScratchBufferList(GLDContextRec* context, DataBufferManager* manager)
{
    // The index moves before the slot is looked at. The first request of a new manager finds slot
    // 0 empty and therefore makes its list in slot 1; slot 0 gets one only when the index wraps
    // from 7.
    manager->scratchIndex = (manager->scratchIndex + 1) % kGLRMemoryBufferLists;
    // Once per turn of the ring the pending commands are submitted. This comes before the stamp
    // wait below, since the GPU cannot finish work that it has not been given.
    if (manager->scratchIndex == 0)
        glrSubmitUnlessEmpty(context);
    MemoryBufferList*& list = manager->scratchLists[manager->scratchIndex];
    if (!list)
        list = MakeScratchList(context);
    if (list)
        FinishMemoryBuffer(context, list);
    // The result is 1 even when no list could be made; the caller has to look at the slot, as
    // GetNewScratchBufferList does.
    return 1;
}

MemoryBufferList* GetNewScratchBufferList(DataBufferManager* manager, GLDContextRec* context)
{
    MemoryBufferList* list = manager->scratchLists[manager->scratchIndex];
    if (list && list->nextItem < list->itemCount)
        return list;
    GetScratchBufferList(context, manager);
    list = manager->scratchLists[manager->scratchIndex];
    // Starting again at item 0 overwrites old uploads, which is allowed only because
    // GetScratchBufferList has just waited for the list's stamp.
    if (list)
        list->nextItem = 0;
    return list;
}

uint32_t GetScratchItemSize(DataBufferManager* manager, GLDContextRec* context)
{
    // Asking for the size is not a plain read: with the current list used up, it moves the ring on
    // and may submit commands or wait.
    const MemoryBufferList* list = GetNewScratchBufferList(manager, context);
    return list ? list->itemSize : 0;
}

void* GetOffsetIntoScratchBuffer(DataBufferManager* manager, GLDContextRec* context, uint32_t size, uint32_t* offset)
{
    *offset = 0;
    if (size > kGLRScratchItemBytes)
        return nullptr;
    // This call guarantees that an item is left, which GetNextMemoryBufferItem does not check
    // itself.
    MemoryBufferList* list = GetNewScratchBufferList(manager, context);
    if (!list)
        return nullptr;
    MemoryBufferItem* item = GetNextMemoryBufferItem(context, list, size);
    if (!item)
        return nullptr;
    glrAddKernelUser(list->header);
    *offset = item->offset;
    return kSTD::PointerFrom<void>(item->cpuAddress);
}

uint32_t GetKernelHandleForScratchBuffer(DataBufferManager* manager)
{
    // This names the list of the current index, so it matches an offset from
    // GetOffsetIntoScratchBuffer only until a later request moves the ring on.
    const MemoryBufferList* list = manager->scratchLists[manager->scratchIndex];
    return list ? list->identifier : 0;
}

uint32_t SetScratchBufferPitch(GLDContextRec*, uint32_t)
{
    return 0;
}

uint32_t GetNewVertexBufferFromKernel(DataBufferManager* manager, GLDContextRec* context, uint32_t stride)
{
    if (stride == 0)
        return 0;
    VertexBuffer* record = manager->currentVertexBuffer;
    // A start other than 0 means that the record already describes an area. Commands written so
    // far may draw from it, so they are submitted before the record is overwritten.
    if (record->start != 0)
        glrSubmitUnlessEmpty(context);

    // The driver answers with 12 packed bytes: a 32-bit size, then a 64-bit address at byte 4. The
    // address is not 8-byte aligned, hence the unaligned loads. If the call fails, start and
    // available stay 0.
    uint8_t out[12] = {};
    size_t outSize = sizeof out;
    uint32_t available = 0;
    uint64_t start = 0;
    if (IOConnectCallMethod(context->connection, kGLRContextSelectorVertexArea, nullptr, 0, nullptr, 0, nullptr,
                            nullptr, out, &outSize) == kIOReturnSuccess)
    {
        const uint32_t size = kSTD::Load32(out);
        const uint64_t address = kSTD::Load64(out + 4);
        // An area too short for the reserve has no room.
        available = size > kGLRVertexAreaReserve ? size - kGLRVertexAreaReserve : 0;
        // Rounds up to the alignment, which must be a power of two for the mask to work. With 16,
        // for example, 0x1008 would become 0x1010.
        start = (address + kGLRVertexAreaAlignment - 1) & ~uint64_t(kGLRVertexAreaAlignment - 1);
    }
    record->areaHandle =
        context->vertexControl ? kSTD::Load32(context->vertexControl + kGLRVertexControlAreaHandle) : 0;
    record->available = available;
    record->start = start;
    // The end is set to whole groups of vertices, so that no group is split between two areas. If
    // a group were 12 vertices, a stride of 32 and 1000 available bytes would give 31 vertices, 2
    // groups and an end 768 bytes after the start.
    const uint64_t groupBytes = static_cast<uint64_t>(stride) * kGLRVertexGroup;
    record->end = start + groupBytes * (available / stride / kGLRVertexGroup);
    record->writeOffset = 0;
    record->vertexCount = 0;
    record->stride = stride;
    return 1;
}

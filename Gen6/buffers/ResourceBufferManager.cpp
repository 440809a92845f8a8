// Resource-buffer managers: resource records over kernel objects, the system manager's load of a
// buffer object for the draw path, and the user managers' ring of shared blocks that client vertex
// and index data are copied into, a block reused once the GPU is done with it.
#include "Gen6/buffers/ResourceBufferManager.h"

#include <string.h>

#include "GHAL3D/core/Resource.h"
#include "Gen6/buffers/BufferObject.h"
#include "Gen6/buffers/DataBufferManager.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/submission/Fence.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"

namespace
{

uint64_t RoundUp(uint64_t value, uint64_t alignment)
{
    // Division instead of a mask lets this work for alignments that are not powers of two: 100
    // rounded up to 12 is 108, and RoundDown gives 96. The alignment must not be 0, which
    // AllocateAligned refuses beforehand.
    return (value + alignment - 1) / alignment * alignment;
}

uint64_t RoundDown(uint64_t value, uint64_t alignment)
{
    return value / alignment * alignment;
}

// Drops the user on a block's own kernel object; its memory goes with the object.
void ReleaseBlockObject(ResourceBufferRec* record)
{
    GLRHeapRecord& heap = record->heap;
    if (!heap.header)
        return;
    // The address, size and port for unmapping are held in the record, so this has to run before
    // FreeResourceBuffer, which frees the record and leaves the kernel object alone.
    glrReleaseTempObject(record->shared, heap.header, heap.cpuAddress, heap.mappedSize, heap.port);
    heap.header = nullptr;
}

} // namespace

uint32_t ResourceBufferManager::TryLoadBufferObject(GLDContextRec* context, GLDBufferRec* record)
{
    const GLDMemoryPluginRec* plugin = record->plugin;
    // The manager is null for records made through glrLoadSysBufferObject, so those get 0 here
    // even when their object is loaded.
    if (!plugin || !plugin->resource || !plugin->resource->manager)
        return 0;
    return plugin->resource->manager->LoadBufferObject(context, record);
}

ResourceBufferRec* ResourceBufferManager::AllocateResourceBuffer(GLDSharedRec* shared)
{
    ResourceBufferRec* record =
        static_cast<ResourceBufferRec*>(gfxAllocMem(sizeof(ResourceBufferRec), __FILE__, __LINE__));
    if (!record)
        return nullptr;
    // The zeroed record has neither kernel object nor HAL resource yet; the overload below and
    // NewBlock add them.
    memset(static_cast<void*>(record), 0, sizeof *record);
    record->shared = shared;
    record->manager = this;
    return record;
}

ResourceBufferRec* ResourceBufferManager::AllocateResourceBuffer(GLDSharedRec* shared, sIOClientShared* header,
                                                                 uint32_t size)
{
    ResourceBufferRec* record = AllocateResourceBuffer(shared);
    // On failure the kernel object is left as it was, and its user remains the caller's to drop.
    if (record && !AllocateGhal3DResource(record, header, size))
    {
        FreeResourceBuffer(record);
        return nullptr;
    }
    return record;
}

uint32_t ResourceBufferManager::AllocateGhal3DResource(ResourceBufferRec* record, sIOClientShared* header,
                                                       uint32_t size)
{
    GHAL3D::CBufferResource* resource = nullptr;
    if (GHAL3D::Failed(GHAL3D::CBufferResource::Create(nullptr, header->identifier, size, m_Binding, resource)) ||
        !resource)
        return 0;
    // The header is stored without adding a user; whoever called must hold one for as long as the
    // record is used.
    record->heap.header = header;
    // While this flag is set, GetAvailableBufferNode does not take the block for reuse.
    record->heap.newFlag = 1;
    resource->m_MemoryKind = kGLRBufferResourceMemoryKind;
    // The resource points into the record, so the record must neither move nor be freed before the
    // resource. FreeResourceBuffer keeps to that order.
    resource->m_ClientData[0] = reinterpret_cast<uintptr_t>(&record->sampling);
    record->resource = resource;
    return 1;
}

void ResourceBufferManager::FreeTextureResource(ResourceBufferRec* record)
{
    if (record->heap.header)
        glrLetGoKernelObject(record->shared, record->heap.header);
    record->heap.header = nullptr;
}

void ResourceBufferManager::FreeGhal3DResource(ResourceBufferRec* record)
{
    GHAL3D::CBufferResource::Delete(record->resource);
    record->resource = nullptr;
}

void ResourceBufferManager::FreeResourceBuffer(ResourceBufferRec* record)
{
    FreeGhal3DResource(record);
    gfxFreeMem(record, __FILE__, __LINE__);
}

void ResourceBufferManager::FreeResource(ResourceBufferRec* record)
{
    // Every manager frees a record the same way, also one whose manager is gone.
    if (record)
        FreeResourceBuffer(record);
}

uint32_t SysResourceBufferManager::LoadBufferObject(GLDContextRec* context, GLDBufferRec* record)
{
    return LoadSysBufferObject(context->shared, record);
}

uint32_t SysResourceBufferManager::LoadSysBufferObject(GLDSharedRec* shared, GLDBufferRec* record)
{
    const GLDBufferDataRec* data = record->data;
    // Without an address, or with loading forbidden, there is nothing to build an object over; the
    // flags stay as they are.
    if (!data->address || data->loadForbidden)
        return 0;
    uint32_t& flags = *record->flags;
    // With neither flag set the object is taken as current, and this is the short way out for
    // repeated draws.
    if (!(flags & (kGLDBufferRemake | kGLDBufferLoadRequest)))
        return 1;
    const bool remade = (flags & kGLDBufferRemake) != 0;
    if (remade)
    {
        // The remake flag is cleared only after success, so a failed attempt is repeated by the
        // next load. A load request is not cleared here: while it stays set, later calls get as
        // far as the comparison with the held resource.
        if (!glrGetKernelVertexObjectAGPRef(shared, record, data->address, data->address, data->size))
            return 0;
        flags &= ~kGLDBufferRemake;
    }
    GLDMemoryPluginRec* plugin = record->plugin;
    sIOClientShared* header = plugin ? plugin->header : nullptr;
    if (!header)
        return 0;
    if (ResourceBufferRec* held = plugin->resource)
    {
        const GHAL3D::CBufferResource* resource = held->resource;
        // A held resource is kept only if it names the same kernel object with the same size.
        // After a remake it is replaced even when both values agree.
        if (!remade && resource && resource->m_GraphicsOffset == header->identifier && resource->m_Size == data->size)
            return 1;
        // The record only borrows the header. The user on it is the plug-in's, and after a remake
        // the object named here may already have been let go.
        held->heap.header = nullptr;
        FreeResource(held);
        plugin->resource = nullptr;
    }
    ResourceBufferRec* made = AllocateResourceBuffer(shared, header, data->size);
    if (made)
    {
        plugin->resource = made;
        return 1;
    }
    // The object goes with the plug-in's user; the next load makes it again.
    glrLetGoKernelObject(shared, header);
    plugin->header = nullptr;
    flags |= kGLDBufferRemake;
    return 0;
}

uint32_t glrLoadSysBufferObject(GLDSharedRec* shared, GLDBufferRec* record)
{
    // This manager lives only for this call. A resource kept from an earlier load may name another
    // manager, so the pointer is cleared below only where it names this one.
    SysResourceBufferManager manager(kGLRVertexBinding);
    const uint32_t result = manager.LoadSysBufferObject(shared, record);
    // The record outlives this manager.
    if (record->plugin && record->plugin->resource && record->plugin->resource->manager == &manager)
        record->plugin->resource->manager = nullptr;
    return result;
}

UserResourceBufferManager::~UserResourceBufferManager()
{
    GLRBufferBlockNode* node = m_pCurrent;
    while (node)
    {
        // The next node is read before this one is freed. m_pCurrent keeps its value during the
        // loop and serves purely as the mark where the ring closes.
        GLRBufferBlockNode* next = node->next == m_pCurrent ? nullptr : node->next;
        ReleaseBlockObject(node->record);
        FreeResourceBuffer(node->record);
        gfxFreeMem(node, __FILE__, __LINE__);
        node = next;
    }
    m_pCurrent = nullptr;
}

GLRUserBufferLoad UserResourceBufferManager::LoadUserBufferObject(GLDContextRec* context, const void* data,
                                                                  uint32_t size, uint32_t alignment)
{
    if (size > m_BlockSize)
        return {0, nullptr};
    const uint64_t address = AllocateAligned(context, size, alignment);
    if (!address)
        return {0, nullptr};
    memcpy(kSTD::PointerFrom<void>(address), data, size);
    // Each way through AllocateAligned that gives an address leaves the block it came from in
    // m_pCurrent, so the offset and the returned record belong together.
    const uint64_t offset = address - m_pCurrent->record->heap.cpuAddress;
    // The low half holds 1 for success and the high half the offset: offset 0x100 gives
    // 0x0000010000000001.
    return {1 | offset << 32, m_pCurrent->record};
}

uint64_t UserResourceBufferManager::AllocateAligned(GLDContextRec* context, uint32_t size, uint32_t alignment)
{
    if (alignment == 0)
        return 0;
    // The worst case, with the padding that alignment may cost: 100 bytes aligned to 16 need up to
    // 115.
    const uint64_t need = static_cast<uint64_t>(size) + alignment - 1;
    GLRBufferBlockNode* node = GetAvailableBufferNode(context, need);
    const bool fresh = node == nullptr;
    if (fresh)
        node = NewBlock(context);
    if (!node)
        return 0;
    const uint64_t block = node->record->heap.cpuAddress;
    const uint64_t used = fresh ? 0 : node->used;
    // The absolute address is aligned, not the offset within the block.
    const uint64_t address = RoundUp(block + used, alignment);
    const uint64_t end = address - block + size;
    // GetAvailableBufferNode compares the need with the room of the current block only. For a
    // reused or new block, a large alignment can still push the data past the end, and this test
    // catches it.
    if (end > node->capacity)
        return 0;
    // Never below the data's end, so that the next data cannot overlap it.
    const uint64_t rounded = RoundDown(used + need, alignment);
    // An example where the end wins: block at 4096, 100 bytes used, 50 bytes aligned to 16. The
    // address is 4208 and the end 162, while the need of 65 gives 165, rounded down to 160.
    // Storing 160 would let the next data overwrite two bytes.
    node->used = rounded > end ? rounded : end;
    return address;
}

GLRBufferBlockNode* UserResourceBufferManager::GetAvailableBufferNode(GLDContextRec* context, uint64_t need)
{
    GLRBufferBlockNode* current = m_pCurrent;
    if (!current)
        return nullptr;
    // The current block needs no GPU test, since the bytes past its used mark have not been handed
    // out since its last reset.
    if (need + current->used <= current->capacity)
        return current;
    // The walk leaves out the current node, so a ring of one block ends at once.
    for (GLRBufferBlockNode* node = current->next; node != current; node = node->next)
    {
        const GLRHeapRecord& heap = node->record->heap;
        // A block can be overwritten only if the manager's own user is the only one on it, it is
        // no longer marked new and the GPU has finished with it.
        if (heap.header && heap.header->useWord == static_cast<int32_t>(kGLRKernelUser) && !heap.newFlag &&
            glrCheckSharedObject(context->shared, heap.header))
        {
            node->used = 0;
            m_pCurrent = node;
            return node;
        }
    }
    // Null makes AllocateAligned add a block, so the ring grows while all the others are busy.
    return nullptr;
}

GLRBufferBlockNode* UserResourceBufferManager::NewBlock(GLDContextRec* context)
{
    if (m_BlockSize == 0 || m_BlockSize > 0xFFFFFFFFu)
        return nullptr;
    const uint32_t blockSize = static_cast<uint32_t>(m_BlockSize);
    ResourceBufferRec* record = AllocateResourceBuffer(context->shared);
    if (!record)
        return nullptr;
    GLRHeapRecord& heap = record->heap;
    sIOClientShared* header = nullptr;
    unsigned long long identifier = 0, address = 0, mappedSize = 0;
    unsigned int port = 0;
    if (!g575CreateTempTexture(context, blockSize, &header, &identifier, &port, &address, &mappedSize))
    {
        FreeResourceBuffer(record);
        return nullptr;
    }
    glrAddKernelUser(header);
    heap.cpuAddress = address;
    heap.mappedSize = mappedSize;
    heap.port = port;
    // The heap fields are filled before the next step that can fail, because ReleaseBlockObject
    // needs them to undo the work.
    heap.header = header;
    GLRBufferBlockNode* node =
        static_cast<GLRBufferBlockNode*>(gfxAllocMem(sizeof(GLRBufferBlockNode), __FILE__, __LINE__));
    if (!node || !AllocateGhal3DResource(record, header, blockSize))
    {
        gfxFreeMem(node, __FILE__, __LINE__);
        ReleaseBlockObject(record);
        FreeResourceBuffer(record);
        return nullptr;
    }
    node->used = 0;
    // The capacity is what was really mapped, which need not equal the block size asked for.
    node->capacity = mappedSize;
    node->record = record;
    if (GLRBufferBlockNode* current = m_pCurrent)
    {
        // Before the current node in the ring.
        node->next = current;
        node->prev = current->prev;
        // With a single node its prev is the node itself, so these two steps set both of its links
        // to the new node and the ring stays closed.
        current->prev->next = node;
        current->prev = node;
    }
    else
        node->next = node->prev = node;
    // The new block becomes the current one, which LoadUserBufferObject relies on for its offset.
    m_pCurrent = node;
    ++m_BlockCount;
    return node;
}

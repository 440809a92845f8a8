// Resource-buffer managers: the records that wrap a kernel object in a HAL buffer resource for the
// draw path (ResourceBufferRec), the system managers that do so for buffer objects, and the user
// managers that carve client vertex and index data into a ring of shared blocks. The vertex-array
// state holds them.
#pragma once

#include <stdint.h>

#include "Gen6/records/GhalRecords.h"

struct GLDContextRec;
struct GLDSharedRec;
struct GLDBufferRec;
struct sIOClientShared;
class ResourceBufferManager;

namespace GHAL3D
{
class CBufferResource;
} // namespace GHAL3D

enum : uint32_t
{
    kGLRBufferResourceMemoryKind = 3, // a HAL resource over a kernel object of the GL layer
    kGLRVertexBinding = 0x4000,
    kGLRIndexBinding = 0x8000,
    kGLRIndexBlockBytes = 0x200000,
    kGLRCurrentValueBlockBytes = 0x40000,
};

struct ResourceBufferRec
{
    // The buffer's memory and kernel object, read by the buffer managers and the vertex paths.
    GLRHeapRecord heap;
    // The resource's client data: the sampling record that a buffer texture's load writes whole and
    // the sampler patch writers read. Apart from the heap, so that a buffer that is also a vertex
    // array keeps its kernel object.
    GLRSurfacePatchRecord sampling;
    GHAL3D::CBufferResource* resource;
    GLDSharedRec* shared;
    ResourceBufferManager* manager; // null for records made by a manager that is gone
};

class ResourceBufferManager
{
public:
    explicit ResourceBufferManager(uint32_t binding) : m_Binding(binding) {}
    virtual ~ResourceBufferManager() = default;
    ResourceBufferManager(const ResourceBufferManager&) = delete;
    ResourceBufferManager& operator=(const ResourceBufferManager&) = delete;

    virtual uint32_t LoadBufferObject(GLDContextRec* context, GLDBufferRec* record) = 0;

    // The manager of the record's resource record loads it; 0 when there is none.
    static uint32_t TryLoadBufferObject(GLDContextRec* context, GLDBufferRec* record);

    ResourceBufferRec* AllocateResourceBuffer(GLDSharedRec* shared);
    ResourceBufferRec* AllocateResourceBuffer(GLDSharedRec* shared, sIOClientShared* header, uint32_t size);
    uint32_t AllocateGhal3DResource(ResourceBufferRec* record, sIOClientShared* header, uint32_t size);
    static void FreeTextureResource(ResourceBufferRec* record);
    static void FreeGhal3DResource(ResourceBufferRec* record);
    static void FreeResourceBuffer(ResourceBufferRec* record);
    static void FreeResource(ResourceBufferRec* record);

    uint32_t Binding() const { return m_Binding; }

protected:
    uint32_t m_Binding;
};

class SysResourceBufferManager : public ResourceBufferManager
{
public:
    using ResourceBufferManager::ResourceBufferManager;
    uint32_t LoadBufferObject(GLDContextRec* context, GLDBufferRec* record) override;
    // Makes the buffer object's kernel object when it must be made again, and its resource record.
    uint32_t LoadSysBufferObject(GLDSharedRec* shared, GLDBufferRec* record);
};

// One block of a user manager's ring.
struct GLRBufferBlockNode
{
    uint64_t used;
    uint64_t capacity;
    ResourceBufferRec* record;
    GLRBufferBlockNode* next;
    GLRBufferBlockNode* prev;
};

// What LoadUserBufferObject answers: word bit 0 set on success, the data's offset in its block in
// the upper 32 bits; the block's resource record.
struct GLRUserBufferLoad
{
    uint64_t word;
    ResourceBufferRec* record;
};

class UserResourceBufferManager : public ResourceBufferManager
{
public:
    UserResourceBufferManager(uint32_t binding, uint64_t blockSize)
        : ResourceBufferManager(binding), m_BlockSize(blockSize)
    {
    }
    ~UserResourceBufferManager() override;
    uint32_t LoadBufferObject(GLDContextRec*, GLDBufferRec*) override { return 0; }

    // Copies size bytes of data to a place aligned to alignment in a block.
    GLRUserBufferLoad LoadUserBufferObject(GLDContextRec* context, const void* data, uint32_t size,
                                           uint32_t alignment);
    // CPU address of room for size bytes at the alignment; 0 when none can be had.
    uint64_t AllocateAligned(GLDContextRec* context, uint32_t size, uint32_t alignment);
    GLRBufferBlockNode* GetAvailableBufferNode(GLDContextRec* context, uint64_t need);

    GLRBufferBlockNode* Current() const { return m_pCurrent; }
    uint64_t BlockSize() const { return m_BlockSize; }
    uint64_t BlockCount() const { return m_BlockCount; }

private:
    GLRBufferBlockNode* NewBlock(GLDContextRec* context);

    GLRBufferBlockNode* m_pCurrent = nullptr;
    uint64_t m_BlockSize;
    uint64_t m_BlockCount = 0;
};

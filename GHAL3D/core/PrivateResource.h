// CPrivateResource and CPrivate2DResource: resources whose memory the HAL obtains from, and gives back to,
// the GL-side client.
#pragma once

#include "GHAL3D/core/Resource.h"

#include <stdint.h>

// Declares a buffer and a 2D surface that each own one client allocation for as long as they live.
// Initialize finds the client and calls AllocateResource, and the destructor returns the handle.
// The stored type, usage or kind selects both the allocation and the release call, so it must not
// change while a handle is held.
class GhalInterface;

namespace GHAL3D
{

class CPrivateResourceManager;

// Types 3 and 4 are served by the vertex heap, GENERAL is split further by usage, and the rest
// take the plain heap.
enum PRIVATE_RESOURCE_TYPE : uint32_t
{
    PRIVATE_RESOURCE_TYPE_INDIRECT_STATE_HEAP = 1,
    PRIVATE_RESOURCE_TYPE_GENERAL = 2,
    PRIVATE_RESOURCE_TYPE_STREAM_3 = 3,
    PRIVATE_RESOURCE_TYPE_STREAM_4 = 4,
    PRIVATE_RESOURCE_TYPE_STREAM_5 = 5,
    PRIVATE_RESOURCE_TYPE_NULL_BUFFER = 7,
};

// Looked at only for PRIVATE_RESOURCE_TYPE_GENERAL; a stream 3 buffer with QUERY_PAGE still lands
// in the vertex heap.
enum PRIVATE_RESOURCE_USAGE : uint32_t
{
    PRIVATE_RESOURCE_USAGE_GENERAL = 0,
    PRIVATE_RESOURCE_USAGE_PIPE_CONTROL_PAGE = 1,
    PRIVATE_RESOURCE_USAGE_QUERY_PAGE = 2,
};

// Each kind has its own pair of client calls; any other value fails in AllocateResource.
enum PRIVATE_2D_RESOURCE_TYPE : uint32_t
{
    PRIVATE_2D_RESOURCE_HIER_DEPTH = 1,
    PRIVATE_2D_RESOURCE_SEPARATE_STENCIL = 2,
};

// Lock flags; private-resource memory stays mapped, so they are not used.
struct SLockFlags
{
    uint32_t Value;
};

class CPrivateResource : public CBufferResource
{
public:
    static RETVAL Create(CPrivateResourceManager* manager, PRIVATE_RESOURCE_TYPE type, uint32_t size,
                         RESOURCE_BINDING binding, CPrivateResource*& out,
                         PRIVATE_RESOURCE_USAGE usage = PRIVATE_RESOURCE_USAGE_GENERAL);
    static void Delete(CPrivateResource*& resource) { DeleteObject(resource); }

    ~CPrivateResource() override;
    RETVAL Initialize() override;

    // The CPU address (null when none); sets 'locked' or 'lock failed'.
    void* Lock(SLockFlags flags);
    // Nothing to undo, as Lock maps nothing; m_Locked keeps its value.
    RETVAL Unlock() { return RETVAL_SUCCESS; }
    RETVAL SetGlobalData(GhalInterface* client);
    // Needs m_pClient set first, which Initialize does before calling it.
    RETVAL AllocateResource();

    CPrivateResourceManager* m_pManager;
    PRIVATE_RESOURCE_TYPE m_PrivateType;
    // 0 means no CPU mapping, and Lock then returns null.
    uint64_t m_CpuAddress;
    GMMTAG m_GmmTag;
    uint8_t m_Locked;
    uint8_t m_LockFailed;
    // Null until Initialize or SetGlobalData; while null, the destructor releases nothing.
    GhalInterface* m_pClient;
    PRIVATE_RESOURCE_USAGE m_Usage;

protected:
    CPrivateResource(CPrivateResourceManager* manager, PRIVATE_RESOURCE_TYPE type, uint32_t size,
                     RESOURCE_BINDING binding, PRIVATE_RESOURCE_USAGE usage);
};

class CPrivate2DResource : public CSurface2DResource
{
public:
    static RETVAL Create(CPrivateResourceManager* manager, PRIVATE_2D_RESOURCE_TYPE kind, uint32_t width,
                         uint32_t height, uint32_t sampleCount, uint32_t arraySize, RESOURCE_BINDING binding,
                         CPrivate2DResource*& out);
    static void Delete(CPrivate2DResource*& resource) { DeleteObject(resource); }

    ~CPrivate2DResource() override;
    RETVAL Initialize() override;
    RETVAL SetGlobalData(GhalInterface* client);
    RETVAL AllocateResource();

    CPrivateResourceManager* m_pManager;
    PRIVATE_2D_RESOURCE_TYPE m_Kind;
    GhalInterface* m_pClient;

protected:
    CPrivate2DResource(CPrivateResourceManager* manager, PRIVATE_2D_RESOURCE_TYPE kind, uint32_t width,
                       uint32_t height, uint32_t sampleCount, uint32_t arraySize, RESOURCE_BINDING binding);
};

} // namespace GHAL3D

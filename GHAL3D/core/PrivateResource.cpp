// Private resources: memory from the client by private type and usage, released at destruction.
#include "GHAL3D/core/PrivateResource.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/ResourceManager.h"

namespace GHAL3D
{

namespace
{

// Obtains memory for private buffers and depth-side surfaces from the client and gives it back
// when they are destroyed. The client is reached through manager, context and client, and a gap in
// the manager or context yields null, which both Initialize methods turn into RETVAL_FAILURE
// before any allocation. AllocateResource then picks the client call from the stored type, usage
// or kind and keeps the returned handle in m_pKernelObject. The destructors act only when both the
// client and the handle are set, and they use the same stored choice to find the matching release
// call.
GhalInterface* ClientOf(CPrivateResourceManager* manager)
{
    if (manager == nullptr || manager->GetContext() == nullptr)
    {
        return nullptr;
    }
    return manager->GetContext()->GetClient();
}

} // namespace

// Records the request only. m_pClient stays null until Initialize or SetGlobalData, so an object
// that never got a client releases nothing in its destructor.
CPrivateResource::CPrivateResource(CPrivateResourceManager* manager, PRIVATE_RESOURCE_TYPE type,
                                   uint32_t size, RESOURCE_BINDING binding, PRIVATE_RESOURCE_USAGE usage)
    : CBufferResource(RESOURCE_TYPE_BUFFER, nullptr, 0, size, binding), m_pManager(manager),
      m_PrivateType(type), m_CpuAddress(0), m_GmmTag(0), m_Locked(0), m_LockFailed(0), m_pClient(nullptr),
      m_Usage(usage)
{
}

RETVAL CPrivateResource::Create(CPrivateResourceManager* manager, PRIVATE_RESOURCE_TYPE type, uint32_t size,
                                RESOURCE_BINDING binding, CPrivateResource*& out,
                                PRIVATE_RESOURCE_USAGE usage)
{
    return CompleteCreate(new CPrivateResource(manager, type, size, binding, usage), out);
}

RETVAL CPrivateResource::Initialize()
{
    m_pClient = ClientOf(m_pManager);
    if (m_pClient == nullptr)
    {
        return RETVAL_FAILURE;
    }
    return AllocateResource();
}

// Results arrive in locals, and members change only after the client reports success, so a failed
// call leaves the object as it was. Run it once per object: a second success would replace the
// handle that the destructor needs for the first allocation.
RETVAL CPrivateResource::AllocateResource()
{
    if (m_pClient == nullptr)
    {
        return RETVAL_FAILURE;
    }
    void* cpu = nullptr;
    void* handle = nullptr;
    bool ok = false;
    // The type is tested before the usage: only streams 3 and 4 come from the vertex heap, while
    // stream 5 falls through to the plain heap below.
    if (m_PrivateType == PRIVATE_RESOURCE_TYPE_STREAM_3 || m_PrivateType == PRIVATE_RESOURCE_TYPE_STREAM_4)
    {
        uint32_t objectId = 0;
        ok = m_pClient->allocateVertexHeap(m_Size, &cpu, &handle, &objectId);
        if (ok)
        {
            m_GraphicsOffset = objectId;
            // Only this branch changes the memory kind; the others keep what the base constructor
            // set.
            m_MemoryKind = RESOURCE_MEMORY_KIND_VERTEX_HEAP;
        }
    }
    else if (m_PrivateType == PRIVATE_RESOURCE_TYPE_GENERAL && m_Usage == PRIVATE_RESOURCE_USAGE_QUERY_PAGE)
    {
        uint32_t objectId = 0;
        ok = m_pClient->allocateQueryHeap(m_Size, &cpu, &handle, &objectId);
        if (ok)
        {
            m_GraphicsOffset = objectId;
        }
    }
    else if (m_PrivateType == PRIVATE_RESOURCE_TYPE_GENERAL &&
             m_Usage == PRIVATE_RESOURCE_USAGE_PIPE_CONTROL_PAGE)
    {
        uint64_t gpu = 0;
        ok = m_pClient->allocatePipeControlPage(m_Size, &gpu, &cpu, &handle);
        if (ok)
        {
            // The pipe-control page comes with a GPU address instead of an object id, so
            // m_MemoryAddress is filled here and m_GraphicsOffset is left alone.
            m_MemoryAddress = gpu;
        }
    }
    else
    {
        // Takes the remaining types, and GENERAL with general usage; it yields neither an object
        // id nor a GPU address.
        ok = m_pClient->allocateHeap(m_Size, &cpu, &handle);
    }
    if (!ok)
    {
        return RETVAL_GPU_MEMORY | RETVAL_NO_ROOM;
    }
    // Kept as an integer; Lock turns it back into a pointer without asking the client again.
    m_CpuAddress = reinterpret_cast<uintptr_t>(cpu);
    m_pKernelObject = handle;
    return RETVAL_SUCCESS;
}

CPrivateResource::~CPrivateResource()
{
    if (m_pClient != nullptr && m_pKernelObject != nullptr)
    {
        // A refused release keeps the record for another try (the driver still holds the object): the
        // resource asks once more, so that a passing refusal does not lose the record.
        const bool page = m_Usage == PRIVATE_RESOURCE_USAGE_PIPE_CONTROL_PAGE &&
                          m_PrivateType == PRIVATE_RESOURCE_TYPE_GENERAL;
        // The release call gets the address of the handle and can clear it. A handle cleared by
        // the first attempt ends the loop, so an accepted release is not repeated.
        for (int attempt = 0; attempt < 2 && m_pKernelObject != nullptr; ++attempt)
        {
            // Must test type and usage just as AllocateResource does: a stream 3 buffer with the
            // pipe-control usage came from the vertex heap and so belongs to deallocateHeap.
            if (page)
            {
                m_pClient->deallocatePipeControlPage(&m_pKernelObject);
            }
            else
            {
                m_pClient->deallocateHeap(&m_pKernelObject);
            }
        }
    }
    // Cleared even when both attempts were refused, so the base destructor, which runs next, finds
    // no handle.
    m_pKernelObject = nullptr;
}

// Maps nothing and ignores the flags. An address of 0 returns null and sets m_LockFailed; neither
// mark is lowered here or by Unlock.
void* CPrivateResource::Lock(SLockFlags)
{
    void* address = reinterpret_cast<void*>(static_cast<uintptr_t>(m_CpuAddress));
    if (address != nullptr)
    {
        m_Locked = 1;
    }
    else
    {
        m_LockFailed = 1;
    }
    return address;
}

// A null client is refused and the old one stays. The destructor releases through whichever client
// is stored last, so the new one must be able to release a handle already held.
RETVAL CPrivateResource::SetGlobalData(GhalInterface* client)
{
    if (client == nullptr)
    {
        return RETVAL_FAILURE;
    }
    m_pClient = client;
    return RETVAL_SUCCESS;
}

CPrivate2DResource::CPrivate2DResource(CPrivateResourceManager* manager, PRIVATE_2D_RESOURCE_TYPE kind,
                                       uint32_t width, uint32_t height, uint32_t sampleCount,
                                       uint32_t arraySize, RESOURCE_BINDING binding)
    : CSurface2DResource(RESOURCE_TYPE_SURFACE_2D, 2, nullptr, 0, 0, 0, width, height, 1, arraySize,
                         sampleCount, 0, binding),
      m_pManager(manager), m_Kind(kind), m_pClient(nullptr)
{
}

RETVAL CPrivate2DResource::Create(CPrivateResourceManager* manager, PRIVATE_2D_RESOURCE_TYPE kind,
                                  uint32_t width, uint32_t height, uint32_t sampleCount, uint32_t arraySize,
                                  RESOURCE_BINDING binding, CPrivate2DResource*& out)
{
    return CompleteCreate(
        new CPrivate2DResource(manager, kind, width, height, sampleCount, arraySize, binding), out);
}

RETVAL CPrivate2DResource::Initialize()
{
    m_pClient = ClientOf(m_pManager);
    if (m_pClient == nullptr)
    {
        return RETVAL_FAILURE;
    }
    return AllocateResource();
}

// A missing client or a kind other than the two below leaves ok false and ends in
// RETVAL_GPU_MEMORY, where CPrivateResource answers a missing client with RETVAL_FAILURE.
RETVAL CPrivate2DResource::AllocateResource()
{
    void* handle = nullptr;
    uint64_t gpu = 0;
    bool ok = false;
    if (m_pClient != nullptr && m_Kind == PRIVATE_2D_RESOURCE_HIER_DEPTH)
    {
        ok = m_pClient->allocateHeirDepthBuffer(m_Width, m_Height, m_SampleCount, &handle, &gpu);
    }
    else if (m_pClient != nullptr && m_Kind == PRIVATE_2D_RESOURCE_SEPARATE_STENCIL)
    {
        ok = m_pClient->allocateSeparateStencilBuffer(m_Width, m_Height, m_SampleCount, &handle, &gpu);
    }
    // Success with a null handle counts as failure too, because a null handle means "nothing to
    // release" to the destructor.
    if (!ok || handle == nullptr)
    {
        m_pKernelObject = nullptr;
        return RETVAL_GPU_MEMORY;
    }
    m_pKernelObject = handle;
    m_Size = m_Width;
    return RETVAL_SUCCESS;
}

CPrivate2DResource::~CPrivate2DResource()
{
    if (m_pClient != nullptr && m_pKernelObject != nullptr)
    {
        // A refused release keeps the buffer; nobody can answer a destructor, so it tries once more.
        if (m_Kind == PRIVATE_2D_RESOURCE_HIER_DEPTH)
        {
            // These calls take the handle by value and answer with a bool, so the retry hangs on
            // the result rather than on a cleared handle as in CPrivateResource.
            if (!m_pClient->deallocateHeirDepthBuffer(m_pKernelObject))
            {
                m_pClient->deallocateHeirDepthBuffer(m_pKernelObject);
            }
        }
        else
        {
            // Only separate stencil is expected here, since AllocateResource hands out handles for
            // just the two kinds.
            if (!m_pClient->deallocateSeparateStencilBuffer(m_pKernelObject))
            {
                m_pClient->deallocateSeparateStencilBuffer(m_pKernelObject);
            }
        }
    }
    m_pKernelObject = nullptr;
}

RETVAL CPrivate2DResource::SetGlobalData(GhalInterface* client)
{
    if (client == nullptr)
    {
        return RETVAL_FAILURE;
    }
    m_pClient = client;
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

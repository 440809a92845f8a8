// Shared groups: gldCreateShared opens the group's shared connection and reads the status page,
// gldDestroyShared ends the zero textures, the connection and the image-processor state; a join is
// made always under the group mutex (the rule of the other paths: Gen6/records/SharedGroupLock.cpp).
#include "Gen6/records/SharedGroup.h"

#include <sched.h>
#include <string.h>

#include <new>
#include <type_traits>

#include "Gen6/device/LibraryData.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/g575_texstate/TextureSurface.h"
#include "kstd/GfxMem.h"

// Builds a shared group from a display mask, takes it apart again, and joins context connections
// to it. Creation goes from device lookup to service connection, status page, memory block, mutex
// and fields, and hands the group out only once it is complete. A failed step undoes the ones
// before it. Teardown passes the group to its helpers first, then closes the connection and frees
// the block. The asserts stop the build if either entry point drifts from its declared function
// type.
static_assert(std::is_same_v<decltype(&gldCreateShared), GLDCreateSharedFunc>);
static_assert(std::is_same_v<decltype(&gldDestroyShared), GLDDestroySharedFunc>);

namespace
{

// Shared selectors 0 (open) and 8 (status-page address) on a fresh connection.
kern_return_t glrOpenSharedClient(io_connect_t connection, uint64_t* statusPage)
{
    kern_return_t result = IOConnectCallMethod(connection, kGLRSharedSelectorOpen, nullptr, 0, nullptr, 0,
                                               nullptr, nullptr, nullptr, nullptr);
    if (result != kIOReturnSuccess)
        return result;
    // In and out value: the call takes it as the room at statusPage, 8 bytes, and writes back the
    // size returned.
    size_t size = sizeof *statusPage;
    return IOConnectCallMethod(connection, kGLRSharedSelectorStatusPage, nullptr, 0, nullptr, 0, nullptr,
                               nullptr, statusPage, &size);
}

} // namespace

// The result code decides whether *shared may be used: an unknown display leaves it untouched,
// while later failures leave it null.
GLDError gldCreateShared(GLDSharedRec** shared, uint32_t displayMask, uint64_t frameworkValue)
{
    const GLRDeviceRec* device = glrLookupDevice(displayMask, nullptr);
    if (!device)
        return kGLDBadDisplay;

    *shared = nullptr;
    io_connect_t connection = 0;
    // From here on the connection belongs to this function, so each later failure has to close it
    // before returning.
    if (IOServiceOpen(device->service, mach_task_self(), kGLRConnectionShared, &connection) !=
        kIOReturnSuccess)
        return kGLDBadConnection;

    uint64_t statusPage = 0;
    // The address arrives as 64 bits whatever the pointer size. In a 32-bit process 0x100000000
    // would be cut to 0 by the cast further down, so it is refused here.
    if (glrOpenSharedClient(connection, &statusPage) != kIOReturnSuccess || statusPage == 0 ||
        statusPage > UINTPTR_MAX)
    {
        IOServiceClose(connection);
        return kGLDBadConnection;
    }

    void* block = gfxAllocMem(sizeof(GLDSharedRec), __FILE__, __LINE__);
    if (!block)
    {
        IOServiceClose(connection);
        return kGLDNoMemory;
    }
    memset(block, 0, sizeof(GLDSharedRec));
    // Construction in a raw block means plain delete does not fit: the destructor is called by
    // hand, then gfxFreeMem gets the block.
    GLDSharedRec* group = new (block) GLDSharedRec;

    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Recursive, so a thread that already holds the group mutex can lock it again without
    // deadlock.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    const int made = pthread_mutex_init(&group->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    // The mutex does not exist on this path, so it is not destroyed, unlike in gldDestroyShared.
    if (made != 0)
    {
        group->~GLDSharedRec();
        gfxFreeMem(block, __FILE__, __LINE__);
        IOServiceClose(connection);
        return kGLDNoMemory;
    }

    group->connection = connection;
    group->frameworkValue = frameworkValue;
    group->device = device;
    group->deviceFlags = device->deviceFlags;
    group->multiContext.store(0, std::memory_order_relaxed);
    group->unlockedPaths.store(0, std::memory_order_relaxed);
    // Starts at 1 before any join; the threshold in glrJoinSharedGroup relies on this.
    group->contextCount = 1;
    group->reserved = 0;
    memset(&group->imageProcessor, 0, sizeof group->imageProcessor);
    // Must follow the memset, which would wipe the pointer.
    group->imageProcessor.defaults = &glg_processor_default_data;
    memset(group->counters, 0, sizeof group->counters);
    group->pipelinePrograms = nullptr;
    memset(group->zeroTextures, 0, sizeof group->zeroTextures);
    group->keptRecords = nullptr;
    glrInitializeHardwareShared(group,
                                reinterpret_cast<const volatile void*>(static_cast<uintptr_t>(statusPage)));

    *shared = group;
    return kGLDNoError;
}

void glrInitializeHardwareShared(GLDSharedRec* shared, const volatile void* statusPage)
{
    shared->statusPage = statusPage;
    shared->integer702 = 0;
    shared->statisticsPage = nullptr;
    shared->contexts = nullptr;
}

// Nothing to undo: the initializer above only stores values and acquires nothing.
void glrDestroyHardwareShared(GLDSharedRec* /*shared*/) {}

GLDError gldDestroyShared(GLDSharedRec* shared)
{
    if (!shared)
        return kGLDNoError;
    for (uint32_t i = 0; i < kGLRZeroTexturesPerRow; ++i)
    {
        for (uint32_t row = 0; row < kGLRZeroTextureRows; ++row)
        {
            if (GLDTextureRec* texture = shared->zeroTextures[row][i])
            {
                glrReleaseTextureSurfaces(shared, texture);
                glrDestroyZeroTexture(shared, texture);
                // Cleared so that the helpers called below with the group find no dangling
                // pointer.
                shared->zeroTextures[row][i] = nullptr;
            }
        }
    }
    glrDestroyHardwareShared(shared);
    glrEndKeptRecords(shared);
    IOServiceClose(shared->connection);
    glgTerminateProcessor(&shared->imageProcessor);
    pthread_mutex_destroy(&shared->mutex);
    shared->~GLDSharedRec();
    gfxFreeMem(shared, __FILE__, __LINE__);
    return kGLDNoError;
}

kern_return_t glrJoinSharedGroup(GLDSharedRec* shared, io_connect_t contextConnection)
{
    pthread_mutex_lock(&shared->mutex);
    const kern_return_t result = IOConnectAddClient(contextConnection, shared->connection);
    if (result == kIOReturnSuccess)
    {
        ++shared->contextCount;
        // The first join makes the count 2 and the second makes it 3, which sets the flag. The
        // store comes before the load of unlockedPaths below, and sequential consistency keeps the
        // two in that order.
        if (shared->contextCount >= 3)
            shared->multiContext.store(1, std::memory_order_seq_cst);
    }
    // A failed join leaves count and flag alone but still goes through the wait below.
    pthread_mutex_unlock(&shared->mutex);
    // A path of the first context that began without the mutex ends before this context goes on
    // (outside the mutex: such a path may take it for a nested step).
    while (shared->unlockedPaths.load(std::memory_order_seq_cst) != 0)
        sched_yield();
    return result;
}
